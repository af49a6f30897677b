# varejo_add_test(NAME name SOURCES ... LIBS ... [BANCO])
# One GoogleTest executable per call, registered with ctest; every test runs offscreen.
# QT_MAIN gives the test a main() with a QApplication and the programs' dialog and wait windows
# (screen tests); REGRAS_MAIN a QCoreApplication and GUI_MAIN a QGuiApplication, with no widgets
# (the rules' tests); otherwise write your own, or link GTest::gtest_main.
# BANCO links the test databases of tests/support (migrated template, server databases).
function(varejo_add_test)
  cmake_parse_arguments(T "GUI;BANCO;QT_MAIN;REGRAS_MAIN;GUI_MAIN" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  if(T_BANCO)
    target_link_libraries(${T_NAME} PRIVATE varejo_testsupport)
  endif()
  if(T_QT_MAIN)
    target_link_libraries(${T_NAME} PRIVATE varejo_testmain)
  endif()
  if(T_REGRAS_MAIN)
    target_link_libraries(${T_NAME} PRIVATE varejo_testmain_regras)
  endif()
  if(T_GUI_MAIN)
    target_link_libraries(${T_NAME} PRIVATE varejo_testmain_gui)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set_tests_properties(${T_NAME} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VAREJO_TEST_TMP=${CMAKE_BINARY_DIR}/testtmp"
    TIMEOUT 600)
endfunction()
