# How the targets are compiled: debug information, precompiled headers and unity builds.
# Included by the top-level CMakeLists.txt before the areas; varejo_ajusta_alvos() runs after
# them and sets every target of the tree, so the areas' own CMakeLists.txt stay as they are.
#
#   VAREJO_DEBUG_INFO  (ON)  debug information; the test command builds without it (-g0)
#   VAREJO_PCH         (ON)  the Qt and standard headers precompiled once per kind of target
#   VAREJO_UNITY       (ON)  libraries compiled as unity files of VAREJO_UNITY_BATCH sources

option(VAREJO_DEBUG_INFO "Compile with debug information (off for CI and the test command)" ON)
option(VAREJO_PCH "Precompile the Qt and standard headers" ON)
option(VAREJO_UNITY "Compile the libraries as unity builds" OFF)
set(VAREJO_UNITY_BATCH 8 CACHE STRING "Sources per unity file of a library")

if(NOT VAREJO_DEBUG_INFO)
  # Comes after the build type's -g on the command line, so it wins.
  add_compile_options(-g0)
endif()

# The headers of each kind of target. A kind only holds headers its targets can reach: a rule
# library that links no widgets does not see QtWidgets. QtTest stays out (its headers depend on
# which Qt modules the test links).
set(VAREJO_PCH_CORE
  <algorithm> <atomic> <functional> <map> <memory> <mutex> <optional> <set> <stdexcept> <string>
  <utility> <vector>
  <QByteArray> <QCoreApplication> <QDate> <QDateTime> <QDebug> <QDir> <QElapsedTimer> <QFile>
  <QFileInfo> <QHash> <QJsonArray> <QJsonDocument> <QJsonObject> <QList> <QLocale> <QMap>
  <QObject> <QPointer> <QProcess> <QRegularExpression> <QSet> <QSettings> <QString>
  <QStringList> <QTemporaryDir> <QTextStream> <QThread> <QTime> <QTimer> <QUrl> <QVariant>
  <QVariantHash> <QVector>)
set(VAREJO_PCH_GUI ${VAREJO_PCH_CORE}
  <QColor> <QFont> <QFontMetrics> <QGuiApplication> <QImage> <QKeyEvent> <QPainter> <QPixmap>
  <QScreen>)
set(VAREJO_PCH_WIDGETS ${VAREJO_PCH_GUI}
  <QAction> <QApplication> <QCheckBox> <QComboBox> <QDateEdit> <QDialog> <QFormLayout>
  <QGridLayout> <QHBoxLayout> <QHeaderView> <QLabel> <QLineEdit> <QListWidget> <QPlainTextEdit>
  <QPushButton> <QStackedWidget> <QTabWidget> <QTableWidget> <QVBoxLayout> <QWidget>)

# Qt modules by the headers they bring: 1 core, 2 gui, 3 widgets.
set(_VAREJO_QT_NIVEL_Core 1)
set(_VAREJO_QT_NIVEL_Network 1)
set(_VAREJO_QT_NIVEL_Sql 1)
set(_VAREJO_QT_NIVEL_Test 1)
set(_VAREJO_QT_NIVEL_Gui 2)
set(_VAREJO_QT_NIVEL_PrintSupport 3)
set(_VAREJO_QT_NIVEL_Widgets 3)
set(_VAREJO_QT_NIVEL_WebEngineWidgets 3)

# The Qt level and the use of GoogleTest of a target, through what it links (transitively).
function(_varejo_nivel alvo saida_nivel saida_gtest)
  get_property(feito GLOBAL PROPERTY _VAREJO_NIVEL_${alvo} SET)
  if(feito)
    get_property(nivel GLOBAL PROPERTY _VAREJO_NIVEL_${alvo})
    get_property(gtest GLOBAL PROPERTY _VAREJO_GTEST_${alvo})
    set(${saida_nivel} ${nivel} PARENT_SCOPE)
    set(${saida_gtest} ${gtest} PARENT_SCOPE)
    return()
  endif()
  # Marked before the walk, so a cycle of static libraries ends.
  set_property(GLOBAL PROPERTY _VAREJO_NIVEL_${alvo} 0)
  set_property(GLOBAL PROPERTY _VAREJO_GTEST_${alvo} FALSE)
  set(nivel 0)
  set(gtest FALSE)
  get_target_property(ligados ${alvo} LINK_LIBRARIES)
  get_target_property(interface ${alvo} INTERFACE_LINK_LIBRARIES)
  foreach(item IN LISTS ligados interface)
    if(item MATCHES "^::@" OR item STREQUAL "" OR item MATCHES "-NOTFOUND$")
      continue()
    endif()
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
    if(item MATCHES "^Qt6?::(.+)$")
      set(modulo ${CMAKE_MATCH_1})
      if(DEFINED _VAREJO_QT_NIVEL_${modulo} AND _VAREJO_QT_NIVEL_${modulo} GREATER nivel)
        set(nivel ${_VAREJO_QT_NIVEL_${modulo}})
      endif()
    elseif(item MATCHES "^GTest::")
      set(gtest TRUE)
    elseif(TARGET ${item})
      get_target_property(importado ${item} IMPORTED)
      if(NOT importado)
        get_target_property(real ${item} ALIASED_TARGET)
        if(real)
          set(item ${real})
        endif()
        _varejo_nivel(${item} n g)
        if(n GREATER nivel)
          set(nivel ${n})
        endif()
        if(g)
          set(gtest TRUE)
        endif()
      endif()
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY _VAREJO_NIVEL_${alvo} ${nivel})
  set_property(GLOBAL PROPERTY _VAREJO_GTEST_${alvo} ${gtest})
  set(${saida_nivel} ${nivel} PARENT_SCOPE)
  set(${saida_gtest} ${gtest} PARENT_SCOPE)
endfunction()

# The targets of a folder and of the folders below it.
function(_varejo_alvos pasta saida)
  get_property(alvos DIRECTORY ${pasta} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subpastas DIRECTORY ${pasta} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subpastas)
    _varejo_alvos(${sub} mais)
    list(APPEND alvos ${mais})
  endforeach()
  set(${saida} ${alvos} PARENT_SCOPE)
endfunction()

# One target per kind that compiles the kind's precompiled header; the others reuse it (their
# compile flags are the same: one build type, one standard, -fPIC from Qt).
set(_VAREJO_PCH_KINDS core gui widgets core_gtest gui_gtest widgets_gtest)
function(_varejo_pch_alvo kind)
  set(alvo varejo_pch_${kind})
  if(TARGET ${alvo})
    return()
  endif()
  set(fonte ${CMAKE_BINARY_DIR}/varejo_pch/${kind}.cpp)
  if(NOT EXISTS ${fonte})
    file(WRITE ${fonte} "// The precompiled header of the ${kind} targets is built with this file.\n")
  endif()
  add_library(${alvo} OBJECT ${fonte})
  set_target_properties(${alvo} PROPERTIES AUTOMOC OFF UNITY_BUILD OFF)
  string(REPLACE "_gtest" "" base ${kind})
  if(base STREQUAL "core")
    target_link_libraries(${alvo} PRIVATE Qt6::Core)
    set(cabecalhos ${VAREJO_PCH_CORE})
  elseif(base STREQUAL "gui")
    target_link_libraries(${alvo} PRIVATE Qt6::Gui)
    set(cabecalhos ${VAREJO_PCH_GUI})
  else()
    target_link_libraries(${alvo} PRIVATE Qt6::Widgets)
    set(cabecalhos ${VAREJO_PCH_WIDGETS})
  endif()
  if(kind MATCHES "_gtest$")
    target_link_libraries(${alvo} PRIVATE GTest::gtest)
    list(APPEND cabecalhos <gtest/gtest.h>)
  endif()
  target_precompile_headers(${alvo} PRIVATE ${cabecalhos})
endfunction()

function(varejo_ajusta_alvos)
  _varejo_alvos(${CMAKE_SOURCE_DIR} alvos)
  set(nomes_kind "" core gui widgets)
  foreach(alvo IN LISTS alvos)
    get_target_property(tipo ${alvo} TYPE)
    if(NOT tipo MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    if(alvo MATCHES "^varejo_pch_")
      continue()
    endif()
    if(VAREJO_UNITY AND tipo MATCHES "LIBRARY$")
      get_target_property(unity ${alvo} UNITY_BUILD)
      # A library that set UNITY_BUILD OFF itself keeps it off.
      if(NOT unity STREQUAL "OFF")
        set_target_properties(${alvo} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VAREJO_UNITY_BATCH})
      endif()
    endif()
    if(VAREJO_PCH)
      get_target_property(proprio ${alvo} PRECOMPILE_HEADERS)
      get_target_property(reusa ${alvo} PRECOMPILE_HEADERS_REUSE_FROM)
      if(proprio OR reusa)
        continue()
      endif()
      _varejo_nivel(${alvo} nivel gtest)
      if(nivel EQUAL 0)
        continue()
      endif()
      list(GET nomes_kind ${nivel} kind)
      if(gtest)
        string(APPEND kind "_gtest")
      endif()
      _varejo_pch_alvo(${kind})
      target_precompile_headers(${alvo} REUSE_FROM varejo_pch_${kind})
    endif()
  endforeach()
endfunction()
