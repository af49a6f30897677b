# varejo_copia_ao_lado(ALVO PASTA ARQUIVO...): a target, built by default, that copies the files
# into PASTA beside the programs at build time (each again when it changes), and installs them there.
function(varejo_copia_ao_lado alvo pasta)
  set(_copias)
  foreach(arquivo ${ARGN})
    get_filename_component(nome ${arquivo} NAME)
    set(destino ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${pasta}/${nome})
    add_custom_command(OUTPUT ${destino}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${arquivo} ${destino}
      DEPENDS ${arquivo} VERBATIM)
    list(APPEND _copias ${destino})
  endforeach()
  add_custom_target(${alvo} ALL DEPENDS ${_copias})
  install(FILES ${ARGN} DESTINATION bin/${pasta})
endfunction()
