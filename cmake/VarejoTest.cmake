# varejo_add_test(NAME name SOURCES ... LIBS ... [GUI])
# One GoogleTest executable per call, registered with ctest. GUI tests run offscreen.
function(varejo_add_test)
  cmake_parse_arguments(T "GUI" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  if(TARGET varejo_testsupport)
    target_link_libraries(${T_NAME} PRIVATE varejo_testsupport)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set_tests_properties(${T_NAME} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VAREJO_TEST_TMP=${CMAKE_BINARY_DIR}/testtmp"
    TIMEOUT 600)
endfunction()
