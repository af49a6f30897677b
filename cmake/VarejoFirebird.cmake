# The embedded engine's settings beside the programs, in bin/firebird: the installed package's
# firebird.conf (its settings kept) with ServerMode = SuperClassic, so that the programs of one
# computer (back office, checkout, pre-sale, the installer, the tests) share its embedded
# database, the package's message file, and its plugins, character sets and libraries by link.
# Our database layer points the engine at this folder (FIREBIRD) before its first call; isql-fb
# and gbak on an embedded file take FIREBIRD=build/bin/firebird too. ServerMode cannot be set per
# attachment, so it has to be the engine's own setting.
find_path(VAREJO_FIREBIRD_RAIZ firebird.msg
  PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/firebird/3.0 /usr/lib/firebird/3.0 /opt/firebird
  NO_DEFAULT_PATH)
if(VAREJO_FIREBIRD_RAIZ AND EXISTS ${VAREJO_FIREBIRD_RAIZ}/firebird.conf)
  set(_fb ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/firebird)
  file(MAKE_DIRECTORY ${_fb})
  file(READ ${VAREJO_FIREBIRD_RAIZ}/firebird.conf _conf)
  # A ServerMode the package may set is replaced; its other settings stay as they are.
  string(REGEX REPLACE "\n[ \t]*ServerMode[^\n]*" "\n" _conf "${_conf}")
  string(APPEND _conf "\n# Set by the build: the programs of one computer share its embedded database.\nServerMode = SuperClassic\n")
  file(WRITE ${CMAKE_BINARY_DIR}/firebird.conf.gerado "${_conf}")
  configure_file(${CMAKE_BINARY_DIR}/firebird.conf.gerado ${_fb}/firebird.conf COPYONLY)
  foreach(arquivo firebird.msg plugins.conf databases.conf)
    if(EXISTS ${VAREJO_FIREBIRD_RAIZ}/${arquivo})
      configure_file(${VAREJO_FIREBIRD_RAIZ}/${arquivo} ${_fb}/${arquivo} COPYONLY)
    endif()
  endforeach()
  foreach(pasta plugins intl lib UDF)
    if(EXISTS ${VAREJO_FIREBIRD_RAIZ}/${pasta} AND NOT EXISTS ${_fb}/${pasta})
      file(CREATE_LINK ${VAREJO_FIREBIRD_RAIZ}/${pasta} ${_fb}/${pasta} SYMBOLIC)
    endif()
  endforeach()
else()
  message(WARNING "Firebird 3 package not found: the programs of one computer will not share its embedded database")
endif()
