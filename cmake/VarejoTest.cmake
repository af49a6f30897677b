# varejo_add_test(NAME name SOURCES ... LIBS ... [BANCO])
# One GoogleTest program per call, registered with ctest under its name; every test runs offscreen.
# With VAREJO_TESTES_JUNTOS the programs of an area (a folder of tests/ with its subfolders) that
# share a main are compiled and linked as one executable, and each name runs that executable on
# its own test suites (--gtest_filter).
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
  # Registered with ctest at the end of the configure (varejo_registra_testes), once it is known
  # whether the program is compiled on its own or together with the others of its area.
  set_property(GLOBAL APPEND PROPERTY VAREJO_TESTES ${T_NAME})
endfunction()

option(VAREJO_TESTES_JUNTOS "Compile the test programs of an area as one executable" ON)
set(VAREJO_TESTES_JUNTOS_LOTE 16 CACHE STRING "Sources per unity file of an area's joined test executable")
# Programs kept apart from the joined executable of their area.
set(VAREJO_TESTES_SEPARADOS "" CACHE STRING "Test programs compiled on their own")

# Sources of a joined executable compiled outside its unity files: their helpers in anonymous
# namespaces (D(), V(), file-wide using-directives) clash with those of another source.
set_property(GLOBAL PROPERTY VAREJO_TESTES_FORA_DA_UNIDADE
  tests/core/data/RegrasTest.cpp
  tests/core/data/NumeroFiscalQuedaTest.cpp
  tests/payment/pix/DmPixTest.cpp
  tests/payment/pix/CobrancaPixTest.cpp
  tests/payment/pix/TelasPixTest.cpp
  tests/fiscal/nfce/ReenvioNFCeTest.cpp
  tests/fiscal/nfe/TelasNFeTest.cpp
  tests/fiscal/nfe/ImportarNFeTest.cpp
  tests/fiscal/transport/CTeTelasTest.cpp
  tests/fiscal/transport/CTeOSTest.cpp
  tests/fiscal/taxfiles/sped/ApuracaoTest.cpp
  tests/fiscal/taxfiles/sped/PreValidacaoTest.cpp
  tests/fiscal/taxfiles/sped/GeraSpedTest.cpp
  tests/fiscal/taxfiles/sped/EfdContribTest.cpp
  tests/catalogue/CargaBalancaTest.cpp
  tests/purchases/EntradaXmlTest.cpp
  tests/purchases/ImportaCompraTest.cpp
  tests/finance/boleto/ModuloBoletoTest.cpp
  tests/services/nfse/ListaNFSeTest.cpp
  tests/services/orders/Editor_regras.cpp
  tests/services/orders/Editor_nucleo.cpp
  tests/reports/dashboards/DRETest.cpp
  tests/reports/dashboards/TicketTest.cpp
  tests/reports/forms/FinanceiroTest.cpp
  tests/reports/forms/HistoricosTest.cpp
  tests/payment/FechamentoTest.cpp
  tests/payment/DinheiroVendaTest.cpp
  tests/payment/FinanceiroVendaTest.cpp
  tests/payment/DescontoVendaTest.cpp
  tests/payment/PlanoParcelasVendaTest.cpp
  tests/payment/tef/TefTest.cpp
  tests/payment/cardservice/CartoesTest.cpp
  tests/payment/PaginaPagamentoTest.cpp
  tests/payment/NFCeVendaTest.cpp
  tests/payment/NFCeRegrasTest.cpp
  tests/apps/orvalen/notificacoes/NotificacoesTest.cpp
  tests/apps/orvalen/notificacoes/NotificacaoUITest.cpp
  tests/fiscal/taxfiles/sat/SatAcoesTest.cpp
  tests/fiscal/transport/mdfe/ui/FrmCadMDFeTest.cpp
  tests/fiscal/nfe/ImportaXMLNFeTest.cpp
  tests/fiscal/taxfiles/sped/StagingTest.cpp
  tests/registers/config/ConexaoAppTest.cpp
  tests/fiscal/transport/CTeTest.cpp
  tests/services/nfse/DmNFSeTest.cpp
  tests/sales/pedido/FrmCadvendaTest.cpp
  tests/sales/pedido/VendaPedidoTest.cpp
  tests/reports/dashboards/AuditorDRETest.cpp
  tests/fiscal/taxfiles/sped/EfdContribTelaTest.cpp
)

# The main a test program takes from the test support (empty: its own main, or none found).
function(_varejo_teste_main alvo saida)
  get_target_property(ligados ${alvo} LINK_LIBRARIES)
  set(achados "")
  foreach(item IN LISTS ligados)
    if(item MATCHES "^(varejo_testmain|varejo_testmain_regras|varejo_testmain_gui|GTest::gtest_main|GTest::Main)$")
      list(APPEND achados ${item})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES achados)
  list(LENGTH achados n)
  if(n EQUAL 1)
    set(${saida} ${achados} PARENT_SCOPE)
  else()
    set(${saida} "" PARENT_SCOPE)
  endif()
endfunction()

# The sources of a test program as absolute paths, and the GoogleTest suites they define
# (empty when a source has a main of its own or holds no suite).
function(_varejo_teste_fontes alvo saida_fontes saida_suites)
  get_target_property(fontes ${alvo} SOURCES)
  get_target_property(pasta ${alvo} SOURCE_DIR)
  set(absolutas "")
  set(suites "")
  foreach(f IN LISTS fontes)
    if(f MATCHES "\\$<")
      set(${saida_suites} "" PARENT_SCOPE)
      return()
    endif()
    if(NOT IS_ABSOLUTE ${f})
      set(f ${pasta}/${f})
    endif()
    get_filename_component(f ${f} ABSOLUTE)
    list(APPEND absolutas ${f})
    if(f MATCHES "\\.(cpp|cc|cxx)$")
      file(STRINGS ${f} linhas REGEX "^[ \t]*(int[ \t]+main[ \t]*\\(|TEST(_F|_P)?[ \t]*\\()")
      foreach(l IN LISTS linhas)
        if(l MATCHES "main[ \t]*\\(")
          set(${saida_suites} "" PARENT_SCOPE)
          return()
        endif()
        if(l MATCHES "TEST(_F|_P)?[ \t]*\\([ \t]*([A-Za-z_][A-Za-z0-9_]*)")
          list(APPEND suites ${CMAKE_MATCH_2})
        endif()
      endforeach()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES suites)
  set(${saida_fontes} ${absolutas} PARENT_SCOPE)
  set(${saida_suites} ${suites} PARENT_SCOPE)
endfunction()

# "NAME=value" definitions of two programs agree when no name has two values.
function(_varejo_definicoes_conflitam a b saida)
  foreach(x IN LISTS a)
    string(REGEX REPLACE "=.*" "" nx "${x}")
    foreach(y IN LISTS b)
      string(REGEX REPLACE "=.*" "" ny "${y}")
      if(nx STREQUAL ny AND NOT x STREQUAL y)
        set(${saida} TRUE PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endforeach()
  set(${saida} FALSE PARENT_SCOPE)
endfunction()

function(_varejo_adiciona_teste nome comando)
  get_target_property(pasta ${nome} BINARY_DIR)
  add_test(NAME ${nome} COMMAND ${comando} ${ARGN} WORKING_DIRECTORY ${pasta})
  set_tests_properties(${nome} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VAREJO_TEST_TMP=${CMAKE_BINARY_DIR}/testtmp;VAREJO_TEST_SEM_ESCRITA_FORCADA=1"
    TIMEOUT 600)
endfunction()

# The test programs of an area that share a main, compile definitions that agree and no suite
# name become one executable: the shared headers and the code every test instantiates are
# compiled once for the area instead of once per program. The programs stay as targets of
# their own outside "all", and each keeps its ctest name.
function(varejo_registra_testes)
  get_property(testes GLOBAL PROPERTY VAREJO_TESTES)
  set(grupos "")
  foreach(t IN LISTS testes)
    set(junta ${VAREJO_TESTES_JUNTOS})
    if(t IN_LIST VAREJO_TESTES_SEPARADOS)
      set(junta OFF)
    endif()
    get_target_property(unity ${t} UNITY_BUILD)
    if(unity STREQUAL "OFF")
      set(junta OFF)
    endif()
    if(junta)
      _varejo_teste_main(${t} principal)
      _varejo_teste_fontes(${t} fontes suites)
      if(NOT principal OR NOT suites)
        set(junta OFF)
      endif()
      # A target only its own folder sees (an imported one of pkg-config) cannot be linked from here.
      get_target_property(ligados ${t} LINK_LIBRARIES)
      foreach(item IN LISTS ligados)
        if(item MATCHES "::" AND NOT TARGET ${item})
          set(junta OFF)
        endif()
      endforeach()
    endif()
    if(NOT junta)
      _varejo_adiciona_teste(${t} ${t})
      continue()
    endif()
    get_target_property(pasta ${t} SOURCE_DIR)
    get_target_property(defs ${t} COMPILE_DEFINITIONS)
    if(NOT defs)
      set(defs "")
    endif()
    # The area's folder under tests/ (fiscal, payment, platform...): its subfolders join it.
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${pasta})
    string(REGEX REPLACE "/.*" "" rel "${rel}")
    string(REGEX REPLACE "[^A-Za-z0-9]" "_" rel "${rel}")
    if(principal STREQUAL "varejo_testmain")
      set(tipo qt)
    elseif(principal STREQUAL "varejo_testmain_regras")
      set(tipo regras)
    elseif(principal STREQUAL "varejo_testmain_gui")
      set(tipo gui)
    else()
      set(tipo gtest)
    endif()
    set(chave ${rel}_${tipo})
    # The first group of the area and main that takes the program.
    set(k 0)
    while(TRUE)
      set(g ${chave}_${k})
      if(NOT g IN_LIST grupos)
        list(APPEND grupos ${g})
        set(_${g}_membros "")
        set(_${g}_suites "")
        set(_${g}_defs "")
        set(_${g}_nome ${chave}_${k})
        break()
      endif()
      set(comum ${suites})
      list(REMOVE_ITEM comum ${_${g}_suites})
      list(LENGTH comum nlivres)
      list(LENGTH suites nsuites)
      _varejo_definicoes_conflitam("${defs}" "${_${g}_defs}" conflito)
      if(nlivres EQUAL nsuites AND NOT conflito)
        break()
      endif()
      math(EXPR k "${k} + 1")
    endwhile()
    list(APPEND _${g}_membros ${t})
    list(APPEND _${g}_suites ${suites})
    list(APPEND _${g}_defs ${defs})
    list(REMOVE_DUPLICATES _${g}_defs)
    set(_${t}_suites ${suites})
    set(_${t}_fontes ${fontes})
  endforeach()

  foreach(g IN LISTS grupos)
    list(LENGTH _${g}_membros n)
    if(n LESS 2)
      foreach(t IN LISTS _${g}_membros)
        _varejo_adiciona_teste(${t} ${t})
      endforeach()
      continue()
    endif()
    set(alvo testes_${_${g}_nome})
    set(fontes "")
    set(ligados "")
    set(inclui "")
    set(opcoes "")
    set(deps "")
    foreach(t IN LISTS _${g}_membros)
      list(APPEND fontes ${_${t}_fontes})
      # Each member's property into its list.
      foreach(par LINK_LIBRARIES:ligados INCLUDE_DIRECTORIES:inclui COMPILE_OPTIONS:opcoes MANUALLY_ADDED_DEPENDENCIES:deps)
        string(REPLACE ":" ";" par ${par})
        list(GET par 0 propriedade)
        list(GET par 1 lista)
        get_target_property(valor ${t} ${propriedade})
        if(valor)
          list(APPEND ${lista} ${valor})
        endif()
      endforeach()
    endforeach()
    foreach(v fontes ligados inclui opcoes deps)
      list(REMOVE_DUPLICATES ${v})
    endforeach()
    add_executable(${alvo} ${fontes})
    get_property(fora GLOBAL PROPERTY VAREJO_TESTES_FORA_DA_UNIDADE)
    foreach(f IN LISTS fontes)
      file(RELATIVE_PATH r ${CMAKE_SOURCE_DIR} ${f})
      if(r IN_LIST fora)
        set_source_files_properties(${f} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
    target_link_libraries(${alvo} PRIVATE ${ligados})
    if(inclui)
      target_include_directories(${alvo} PRIVATE ${inclui})
    endif()
    if(_${g}_defs)
      target_compile_definitions(${alvo} PRIVATE ${_${g}_defs})
    endif()
    if(opcoes)
      target_compile_options(${alvo} PRIVATE ${opcoes})
    endif()
    if(deps)
      add_dependencies(${alvo} ${deps})
    endif()
    set_target_properties(${alvo} PROPERTIES VAREJO_TESTES_JUNTOS ON UNITY_BUILD_BATCH_SIZE ${VAREJO_TESTES_JUNTOS_LOTE})
    foreach(t IN LISTS _${g}_membros)
      set_target_properties(${t} PROPERTIES EXCLUDE_FROM_ALL ON VAREJO_TESTE_JUNTADO ON)
      set(filtro "")
      foreach(s IN LISTS _${t}_suites)
        list(APPEND filtro "${s}.*" "*/${s}.*")
      endforeach()
      list(JOIN filtro ":" filtro)
      _varejo_adiciona_teste(${t} ${alvo} "--gtest_filter=${filtro}")
    endforeach()
  endforeach()
endfunction()
