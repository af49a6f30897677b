/*
 * Holds the main menu as one table and builds the menu bar from it. Each row gives an item's name,
 * its parent, how it opens and the key of its access rights; the builder walks the rows once and
 * turns them into menus or actions that carry the row name as object name. Nothing is connected to
 * the actions here, so a caller gets from an action back to its row by looking that name up in the
 * index. The row pointers handed out lead into the table, which is constant and lives as long as
 * the program.
 */
#include "apps/orvalen/principal/MenuPrincipal.h"

#include <QAction>
#include <QHash>
#include <QMenu>
#include <QMenuBar>
#include <QSet>

namespace {

// Columns: name, caption, parent name, form class, opening mode, rights key, then a number and a
// text. Only Aba and Modal rows carry a class. The number and the text can tell apart rows that
// share a class: TfrmAcerta stands in MnAcerta with 1 and in MnAjustaEstoqueFiscal with 2, and
// TfrmParProduto serves five rows numbered 1 to 5. Items are appended as they are read, so row
// order is the order on screen, and a new row goes where it should appear, below the row of its
// parent.
const std::vector<TItemMenu> tabela = {
    {"MnPessoas", "Pessoas", "", "", TModoAbertura::Submenu, "", 0, ""},
    {"MnContatos", "Contatos", "MnPessoas", "TfrmPessoas", TModoAbertura::Aba, "MnPessoas", 0, ""},
    {"MnVendedores", "Vendedores", "MnPessoas", "TfrmVendedor", TModoAbertura::Modal, "=", 0, ""},
    {"MnEntregador", "Entregador", "MnPessoas", "TfrmEntregador", TModoAbertura::Modal, "=", 0, ""},
    {"MnContador", "Contador", "MnPessoas", "TfrmContador", TModoAbertura::Modal, "=", 0, ""},
    {"MnEstoque", "Estoque", "", "", TModoAbertura::Submenu, "", 0, ""},
    {"MnProdutos", "Produtos", "MnEstoque", "TfrmProdutos", TModoAbertura::Aba, "=", 0, ""},
    {"MnGrupo", "Grupo", "MnEstoque", "TfrmGrupo", TModoAbertura::Modal, "=", 0, ""},
    {"MnUnidades", "Unidades", "MnEstoque", "TfrmUnidade", TModoAbertura::Modal, "=", 0, ""},
    {"MnMarca", "Marcas", "MnEstoque", "TfrmMarca", TModoAbertura::Modal, "=", 0, ""},
    {"RepasseNCmPorGrupo1", "Repasse NCm Por Grupo", "MnEstoque", "TFrmRepasseNCM", TModoAbertura::Aba, "MnRepasseNCM", 0, ""},
    {"MnEstEtiquetas", "Etiquetas", "MnEstoque", "", TModoAbertura::Submenu, "", 0, ""},
    {"MnEtiquetaFast", "Impressão Etiquetas PDF", "MnEstEtiquetas", "TfrmEtiquetasFast", TModoAbertura::Modal, "=", 0, ""},
    {"ImpressoEtiquetasFortes1", "Impressão Etiqueta Padrão", "MnEstEtiquetas", "TfrmEtiquetasForts", TModoAbertura::Modal, "MnEtiquetaForts", 0, ""},
    {"MnImpressaoEtiquetas", "Impressão Etiquetas POS", "MnEstEtiquetas", "TfrmEtiquetas", TModoAbertura::Modal, "=", 0, ""},
    {"MnBalanca", "Balança", "MnEstoque", "TfrmBalanca", TModoAbertura::Modal, "", 0, ""},
    {"MnAcerta", "Lançar Ajuste de Estoque", "MnEstoque", "TfrmAcerta", TModoAbertura::Modal, "=", 1, ""},
    {"MnAjustaEstGrupo", "Ajustar Estoque por Grupo/Marca", "MnEstoque", "TFrmAcertaGrupo", TModoAbertura::Modal, "=", 0, ""},
    {"MnFabricarProduto", "Fabricar Produto", "MnEstoque", "TfrmFabricar", TModoAbertura::Modal, "=", 0, ""},
    {"MnEstoqueAvariado", "Estoque Avariado", "MnEstoque", "TfrmEstoqueAvariado", TModoAbertura::Aba, "=", 0, ""},
    {"MnEstManutencao", "Manutenção de Saldo", "MnEstoque", "", TModoAbertura::Submenu, "", 0, ""},
    {"MnDivergenciaEstoque", "Conferir Divergência de Estoque", "MnEstManutencao", "", TModoAbertura::Comando, "=", 0, ""},
    {"MnRegularizaSaldo", "Regularizar Saldo (lança ajuste)", "MnEstManutencao", "", TModoAbertura::Comando, "=", 0, ""},
    {"MnZeraEstoqueNegativo", "Zerar Negativos (lança ajuste)", "MnEstManutencao", "TfrmZeraNegativo", TModoAbertura::Modal, "", 0, ""},
    {"MnSaldo", "Reconstruir Saldo pela Movimentação", "MnEstManutencao", "TfrmAcertaSaldo", TModoAbertura::Modal, "", 1, ""},
    {"MnEstFiscal", "Estoque Fiscal", "MnEstoque", "", TModoAbertura::Submenu, "", 0, ""},
    {"MnAjustaEstoqueFiscal", "Lançar Ajuste de Estoque Fiscal", "MnEstFiscal", "TfrmAcerta", TModoAbertura::Modal, "=", 2, ""},
    {"MnAjustaSaldodeEstoqueFiscal", "Reconstruir Saldo Fiscal pela Movimentação", "MnEstFiscal", "TfrmAcertaSaldo", TModoAbertura::Modal, "=", 2, ""},
    {"MnInventario", "Inventário de Produtos Fiscal", "MnEstFiscal", "TFrmInventario", TModoAbertura::Modal, "=", 0, ""},
    {"MnInventarioporCSOSN", "Inventário por CSOSN / CST", "MnEstFiscal", "TfrmParCSOSNCST", TModoAbertura::Modal, "=", 0, ""},
    {"MnCompras", "Compras", "", "", TModoAbertura::Submenu, "", 0, ""},
    {"MnCompra", "Compras", "MnCompras", "TfrmCompra", TModoAbertura::Aba, "=", 0, ""},
    {"MnNotasFornecedorLerXML", "Notas recebidas da SEFAZ", "MnCompras", "TFrmManifesto", TModoAbertura::Aba, "=", 0, ""},
    {"MnDevolucaodeCompra", "Devolução de Compra", "MnCompras", "TfrmDevolucaoCompra", TModoAbertura::Aba, "=", 0, ""},
    {"MnVendas", "Vendas", "", "", TModoAbertura::Submenu, "", 0, ""},
    {"MnVuk", "Vuk", "MnVendas", "", TModoAbertura::Especial, "", 0, ""},
    {"MnOrcamento", "Orçamento", "MnVendas", "TfrmOrcamento", TModoAbertura::Aba, "=", 0, ""},
    {"MnDelivery", "Delivery", "MnVendas", "", TModoAbertura::Especial, "", 0, ""},
    {"MnRestaurante", "Restaurante", "MnVendas", "", TModoAbertura::Especial, "", 0, ""},
    {"MnMesas", "Mesas", "MnVendas", "TfrmMesas", TModoAbertura::Modal, "=", 0, ""},
    {"MnListadeVendas", "Lista de Vendas", "MnVendas", "TfrmPedidoVenda", TModoAbertura::Aba, "=", 0, ""},
    {"MnDevolucaodeVenda", "Devolução de Venda", "MnVendas", "TfrmDevolucao", TModoAbertura::Aba, "=", 0, ""},
    {"MnVendaPrecos", "Preços e Promoções", "MnVendas", "", TModoAbertura::Submenu, "", 0, ""},
    {"MnTabelaPreco", "Tabela de Preço", "MnVendaPrecos", "TfrmTabelaPreco", TModoAbertura::Modal, "=", 0, ""},
    {"MnAjustaPreco", "Ajusta Preço", "MnVendaPrecos", "TFrmAjustaPreco", TModoAbertura::Modal, "=", 0, ""},
    {"Promoes1", "Promoções", "MnVendaPrecos", "TFrmPromocoes", TModoAbertura::Aba, "", 0, ""},
    {"MnForcaVenda", "Força de Venda", "MnVendas", "", TModoAbertura::Submenu, "", 0, ""},
    {"MnPedidosWeb", "Pedidos", "MnForcaVenda", "TFrmPedidoWeb", TModoAbertura::Modal, "", 0, ""},
    {"MnSincronizar", "Sincronizar", "MnForcaVenda", "TFrmSincronizar", TModoAbertura::Modal, "", 0, ""},
    {"MnOS", "OS", "", "", TModoAbertura::Submenu, "", 0, ""},
    {"MnServicos", "Ordem de Serviço", "MnOS", "TfrmConsOS", TModoAbertura::Aba, "=", 0, ""},
    {"MnRecorrenciaOS", "Contratos de Recorrência", "MnOS", "TfrmRecorrenciaOS", TModoAbertura::Modal, "", 0, ""},
    {"MnAgendaOS", "Agenda de Técnicos", "MnOS", "TfrmAgendaOS", TModoAbertura::Modal, "", 0, ""},
    {"MnOSConfig", "Configurações", "MnOS", "", TModoAbertura::Submenu, "", 0, ""},
    {"MnTiposOS", "Tipos de OS", "MnOSConfig", "TfrmCadTipoOS", TModoAbertura::Modal, "", 0, ""},
    {"MnMsgOS", "Mensagens de OS (WhatsApp)", "MnOSConfig", "TfrmCadMsgOS", TModoAbertura::Modal, "", 0, ""},
    {"MnFinanceiro", "Financeiro", "", "", TModoAbertura::Submenu, "", 0, ""},
    {"MnContasPagar", "Contas à Pagar", "MnFinanceiro", "TfrmConsPagar", TModoAbertura::Aba, "=", 0, ""},
    {"MnContasReceber", "Contas à Receber", "MnFinanceiro", "TfrmConsReceber", TModoAbertura::Aba, "=", 0, ""},
    {"MnLivroCaixa", "Livro Caixa", "MnFinanceiro", "TfrmCaixa", TModoAbertura::Aba, "=", 0, ""},
    {"MnFichadeCliente", "Ficha de Clientes", "MnFinanceiro", "TfrmFichaCliente", TModoAbertura::Aba, "=", 0, ""},
    {"MnTransfConta", "Transferência de Contas", "MnFinanceiro", "TfrmTransferencia", TModoAbertura::Modal, "", 0, ""},
    {"MnRecibo", "Impressão de Recibo", "MnFinanceiro", "TfrmRecibo", TModoAbertura::Aba, "", 0, ""},
    {"MnBoleto", "Boleto", "MnFinanceiro", "", TModoAbertura::Submenu, "", 0, ""},
    {"MnBoletoConfig", "Configuração", "MnBoleto", "TfrmCBRconfig", TModoAbertura::Modal, "", 0, ""},
    {"MnBoletoRemessa", "Remessa", "MnBoleto", "TfrmREMESSAmanutencao", TModoAbertura::Aba, "=", 0, ""},
    {"MnBoletoRetorno", "Retorno", "MnBoleto", "TfrmRETORNOmanutencao", TModoAbertura::Aba, "=", 0, ""},
    {"MnBoletoGerenciador", "Boletos Emitidos", "MnBoleto", "TfrmGERENCIADORconsulta", TModoAbertura::Aba, "=", 0, ""},
    {"MnPixConciliacao", "PIX - Conciliação e Devolução", "MnFinanceiro", "TfrmPixConciliacao", TModoAbertura::Aba, "=", 0, ""},
    {"MnConcFinanceira", "Conciliação Financeira (ECONF)", "MnFinanceiro", "TfrmConcFinanceira", TModoAbertura::Aba, "=", 0, ""},
    {"MnFinCadastros", "Cadastros", "MnFinanceiro", "", TModoAbertura::Submenu, "", 0, ""},
    {"MnPlanoContas", "Plano de Contas", "MnFinCadastros", "TfrmPlano", TModoAbertura::Modal, "=", 0, ""},
    {"MnContas", "Contas", "MnFinCadastros", "TfrmContas", TModoAbertura::Modal, "=", 0, ""},
    {"MnFormadePagamento", "Forma de Pagamentos", "MnFinCadastros", "TfrmFPG", TModoAbertura::Modal, "=", 0, ""},
    {"MnMaquinaCartao", "Máquinas de Cartão", "MnFinCadastros", "TfrmMaquinaCartao", TModoAbertura::Modal, "=", 0, ""},
    {"MnFiscal", "Fiscal", "", "", TModoAbertura::Submenu, "", 0, ""},
    {"MnNFCe", "NFC-e", "MnFiscal", "TfrmNFCe", TModoAbertura::Aba, "=", 0, ""},
    {"MnNFe", "NF-e", "MnFiscal", "TfrmConsNFe", TModoAbertura::Aba, "=", 0, ""},
    {"MnOSNFSe", "NFS-e", "MnFiscal", "", TModoAbertura::Submenu, "", 0, ""},
    {"MnNFSeEmitidas", "NFS-e Emitidas", "MnOSNFSe", "TfrmConsNFSe", TModoAbertura::Aba, "=", 0, ""},
    {"MnConfigNFSe", "Config. NFS-e", "MnOSNFSe", "TfrmConfigNFSe", TModoAbertura::Modal, "", 0, ""},
    {"MnLCP", "Lista de Serviços", "MnOSNFSe", "TfrmLCP", TModoAbertura::Modal, "", 0, ""},
    {"MnCTE", "CTe", "MnFiscal", "TfrmConsCTe_Rodo", TModoAbertura::Aba, "=", 0, ""},
    {"MnCTEOS", "CTe-OS", "MnFiscal", "TfrmConsCTe", TModoAbertura::Aba, "=", 0, ""},
    {"MnMDFe", "MDFe", "MnFiscal", "TfrmConsMDFe", TModoAbertura::Aba, "=", 0, ""},
    {"DocumentosFiscaisEmitidos1", "Documentos Fiscais Emitidos", "MnFiscal", "TFrmdfe", TModoAbertura::Aba, "MnNFe", 0, ""},
    {"MnTransportadora", "Transportadora", "MnFiscal", "", TModoAbertura::Submenu, "", 0, ""},
    {"MnMotorista", "Motorista / Transportador", "MnTransportadora", "TfrmTransportadora", TModoAbertura::Aba, "=", 0, ""},
    {"MnTransportadoras", "Transportadoras", "MnTransportadora", "TfrmTransportadora", TModoAbertura::Aba, "=", 0, ""},
    {"MnVeiculos", "Veículos", "MnTransportadora", "TfrmVeiculos", TModoAbertura::Modal, "=", 0, ""},
    {"MnTomador", "Tomador de Serviço", "MnTransportadora", "TfrmTomador", TModoAbertura::Modal, "=", 0, ""},
    {"MnDestinatario", "Destinatário", "MnTransportadora", "TfrmDestinatario", TModoAbertura::Modal, "=", 0, ""},
    {"MnRemetente", "Remetente", "MnTransportadora", "TfrmRemetente", TModoAbertura::Modal, "=", 0, ""},
    {"MnFiscalXML", "Importar XML", "MnFiscal", "", TModoAbertura::Submenu, "", 0, ""},
    {"MnImportarNFCe", "Lote XML NFC-e", "MnFiscalXML", "TfrmImportaXML", TModoAbertura::Modal, "=", 0, ""},
    {"MnImportaXMLCo", "Lote XML NF-e (Compra)", "MnFiscalXML", "TfrmImportaCompra", TModoAbertura::Modal, "=", 0, ""},
    {"MnImportarNFeVenda", "Lote XML NF-e (Venda)", "MnFiscalXML", "TfrmImportaXMLNFe", TModoAbertura::Modal, "=", 0, ""},
    {"MnFiscalTabelas", "Tabelas Fiscais", "MnFiscal", "", TModoAbertura::Submenu, "", 0, ""},
    {"MnCFOP", "CFOP", "MnFiscalTabelas", "TfrmCFOP", TModoAbertura::Modal, "=", 0, ""},
    {"MnIBPT", "IBPT", "MnFiscalTabelas", "TfrmIBPT", TModoAbertura::Modal, "=", 0, ""},
    {"MnTabelaICMS", "Tabela ICMS", "MnFiscalTabelas", "TFrmICMS", TModoAbertura::Modal, "=", 0, ""},
    {"abelaClassificacaoFiscal1", "Tabela Classificacao Fiscal", "MnFiscalTabelas", "Tfrmibs", TModoAbertura::Modal, "Mnclasstrib", 0, ""},
    {"MnTribNCM", "Tributação por NCM", "MnFiscalTabelas", "TfrmBuscaTribNCM", TModoAbertura::Aba, "=", 0, ""},
    {"MnFiscalSped", "SPED e Obrigações", "MnFiscal", "", TModoAbertura::Submenu, "", 0, ""},
    {"MnSpedFiscal", "Sped Fiscal", "MnFiscalSped", "TFrmSpedSf", TModoAbertura::Modal, "", 0, ""},
    {"MnSpedContribuicoes", "Sped Contribuições", "MnFiscalSped", "TFrmSpedSP", TModoAbertura::Modal, "", 0, ""},
    {"MnSintegra", "Sintegra", "MnFiscalSped", "TfrmSintegra", TModoAbertura::Modal, "", 0, ""},
    {"MnEnviarSped", "Enviar Sped", "MnFiscalSped", "TFrmEmail", TModoAbertura::Modal, "=", 0, ""},
    {"MnConfigFiscais", "Config. Fiscais", "MnFiscal", "TfrmConfig", TModoAbertura::Modal, "=", 0, ""},
    {"MnRelatorios", "Relatórios", "", "", TModoAbertura::Submenu, "", 0, ""},
    {"Produtos1", "Produtos", "MnRelatorios", "", TModoAbertura::Submenu, "", 0, ""},
    {"MnCurvaABC", "Curva ABC", "Produtos1", "TfrmParCurvaABC", TModoAbertura::Modal, "", 0, ""},
    {"MnCurvaABCPainel", "Curva ABC - Giro, Margem e Estoque", "Produtos1", "TfrmRelCurvaABC", TModoAbertura::Aba, "=", 0, ""},
    {"MnHistoricoProdutos", "Histórico de Produtos", "Produtos1", "TfrmHistoricoProduto", TModoAbertura::Modal, "", 0, ""},
    {"ProdutosLucratividades1", "Produtos Lucratividade", "Produtos1", "TfrmParProduto", TModoAbertura::Modal, "", 5, "Produtos - Lucratividade"},
    {"MnProdutosmenoslucrativos", "Produtos menos lucrativos", "Produtos1", "TfrmParProduto", TModoAbertura::Modal, "", 4, "Produtos - Menos Lucrativos"},
    {"MnProdutosmaislucrativos", "Produtos mais lucrativos", "Produtos1", "TfrmParProduto", TModoAbertura::Modal, "", 3, "Produtos - Mais Lucrativo"},
    {"MnProdutosmenosvendidos", "Produtos menos vendidos", "Produtos1", "TfrmParProduto", TModoAbertura::Modal, "", 2, "Produtos - Menos Vendidos"},
    {"MnProdutosMaisVendidos", "Produtos mais vendidos", "Produtos1", "TfrmParProduto", TModoAbertura::Modal, "", 1, "Produtos - Mais Vendidos"},
    {"MnRelProdPrecoAlterados", "Relatório de Produtos com Preço Alterado", "Produtos1", "TfrmPrecoAlterado", TModoAbertura::Modal, "", 0, ""},
    {"MnRelatoriodeEstoqueComposicao", "Relatório de Estoque - Composição", "Produtos1", "", TModoAbertura::Relatorio, "", 0, ""},
    {"MnRelatoriodeEstoqueGrade", "Relatório de Estoque - Grade", "Produtos1", "", TModoAbertura::Relatorio, "", 0, ""},
    {"MnEstoqueMinimo", "Relatório de Estoque - Mínimo", "Produtos1", "", TModoAbertura::Relatorio, "", 0, ""},
    {"MnEstoqueNegativo", "Relatório de Estoque  - Negativo", "Produtos1", "", TModoAbertura::Relatorio, "", 0, ""},
    {"MnRelEstoqueFiscal", "Relatório de Estoque Fiscal", "Produtos1", "TfrmParEstoqueFI", TModoAbertura::Modal, "", 0, ""},
    {"MnRelLoteValidade", "Relatório de Lote / Validade", "Produtos1", "TfrmRelValidade", TModoAbertura::Modal, "=", 0, ""},
    {"MnListaConfEstoque", "Listagem - Conferência de Estoque", "Produtos1", "", TModoAbertura::Relatorio, "", 0, ""},
    {"Vendas1", "Vendas", "MnRelatorios", "", TModoAbertura::Submenu, "", 0, ""},
    {"MnListagemdeVendas", "Histórico de Vendas", "Vendas1", "TFrmParametros", TModoAbertura::Modal, "", 0, "4"},
    {"MnListadeOrcamento", "Histórico de Orçamentos", "Vendas1", "TfrmParOrcamento", TModoAbertura::Modal, "", 0, ""},
    {"MnHistoricodeVendas", "Histórico de Vendas p/ Cliente", "Vendas1", "TFrmParametros", TModoAbertura::Modal, "", 0, "1"},
    {"MnHistoricodeVendas2", "Histórico de Vendas p/ Vendedor", "Vendas1", "TFrmParametros", TModoAbertura::Modal, "", 0, "2"},
    {"MnDiariodeCaixa", "Relatório de Vendas por Vuk", "Vendas1", "TfrmParDiario", TModoAbertura::Modal, "=", 0, ""},
    {"MnComissaodeVendedores", "Relatório Comissão de  Vendedores  ", "Vendas1", "TfrmParComissao", TModoAbertura::Modal, "", 0, ""},
    {"MnMapadeAnaliseFinanceira", "Relatório Vendas por Forma de Pagamento", "Vendas1", "TfrmParFPG", TModoAbertura::Modal, "", 0, ""},
    {"MnRelvendaProd", "Relatório de Vendas por Produtos - Geral", "Vendas1", "TfrmHistoricoVendaProduto", TModoAbertura::Modal, "", 0, ""},
    {"MnRelVendasProdClie", "Relatório de Vendas de Produtos - Clientes", "Vendas1", "TfrmHistoricoVendaProduto_Cliente", TModoAbertura::Modal, "", 0, ""},
    {"MnRelVendasProdVdd", "Relatório de Vendas de Produtos - Vendedores", "Vendas1", "TfrmHistoricoVendaProduto_VDD", TModoAbertura::Modal, "", 0, ""},
    {"MnRelVendasCFOPCSOSN1", "Relatório de Vendas Por CFOP/CSOSN", "Vendas1", "TfrmParCSOSN_CFOP", TModoAbertura::Modal, "", 0, ""},
    {"MnRelProdVendNcm", "Relatório Sintético de Produtos Vendidos (NCM)", "Vendas1", "TfrmRelProdutosVendidos", TModoAbertura::Modal, "=", 0, ""},
    {"MnRelaVdProdMono", "Relatório de Vendas de Produtos c/ Trib.Monofásica", "Vendas1", "TfrmParProdutoMono", TModoAbertura::Modal, "", 0, ""},
    {"MnRelDevolucao", "Relatórios de Devolução", "Vendas1", "TfrmRelDevolucao", TModoAbertura::Modal, "=", 0, ""},
    {"NovoDashboard1", "Ticket Médio c/ Horários", "Vendas1", "Tfrmdashboard", TModoAbertura::Aba, "", 0, ""},
    {"MnAuditoriaCancelamentos", "Auditoria de Cancelamentos (Vuk)", "Vendas1", "TfrmAuditoriaCancelamentos", TModoAbertura::Modal, "", 0, ""},
    {"MnRelCompras", "Compras", "MnRelatorios", "", TModoAbertura::Submenu, "", 0, ""},
    {"MnListagemdeCompras", "Histórico de Compras", "MnRelCompras", "TFrmParametros", TModoAbertura::Modal, "", 0, "3"},
    {"MnHistoricodeCompras", "Histórico de Compras p/ Fornecedor", "MnRelCompras", "TFrmParametros", TModoAbertura::Modal, "", 0, "3"},
    {"Financeiro1", "Financeiro", "MnRelatorios", "", TModoAbertura::Submenu, "", 0, ""},
    {"MnRelatoriodeContasReceber", "Relatório de Contas à Receber", "Financeiro1", "TfrmParReceber", TModoAbertura::Modal, "", 0, ""},
    {"MnRelatoriodeContasPagar", "Relatório de Contas à Pagar", "Financeiro1", "TfrmParPagar", TModoAbertura::Modal, "", 0, ""},
    {"MnResumoCaixa", "Relatório Resumo Caixa", "Financeiro1", "TfrmParResumoCaixa", TModoAbertura::Modal, "", 0, ""},
    {"MnRelatoriodeLivroCaixa", "Relatório de Movimento Caixa", "Financeiro1", "TfrmParCaixa", TModoAbertura::Modal, "", 0, ""},
    {"MnBalancoFinanceiro", "Relatório Balanço Financeiro", "Financeiro1", "TfrmParBalanco", TModoAbertura::Modal, "", 0, ""},
    {"MnFluxodeCaixa", "Relatório Resumo Financeiro p/ Conta", "Financeiro1", "TfrmParFinanceiro", TModoAbertura::Modal, "=", 0, ""},
    {"MnRelatoriodeCartao", "Relatório Financeiro  - Cartão", "Financeiro1", "TfrmParFinanceiroCartao", TModoAbertura::Modal, "", 0, ""},
    {"MnRelatorioporPlanodeContas", "Relatório por Plano de Contas", "Financeiro1", "TfrmParPlanoConta", TModoAbertura::Modal, "", 0, ""},
    {"MnRelDRE", "DRE - Demonstração do Resultado", "Financeiro1", "TfrmRelDRE", TModoAbertura::Aba, "=", 0, ""},
    {"MnAuditoriaDRE", "DRE - Auditoria dos Dados", "Financeiro1", "TfrmAuditoriaDRE", TModoAbertura::Modal, "=", 0, ""},
    {"MnOSRel", "Ordem de Serviço", "MnRelatorios", "", TModoAbertura::Submenu, "", 0, ""},
    {"MnRelOS", "Relatórios de Ordem de Serviço", "MnOSRel", "TfrmRelOS", TModoAbertura::Modal, "", 0, ""},
    {"MnRelPessoas", "Pessoas", "MnRelatorios", "", TModoAbertura::Submenu, "", 0, ""},
    {"MnListaSPCCCF", "Lista SPC/CCF", "MnRelPessoas", "", TModoAbertura::Relatorio, "=", 0, ""},
    {"MnListaAniver", "Lista Aniversariantes", "MnRelPessoas", "TFrmAniversariante", TModoAbertura::Modal, "=", 1, ""},
    {"MnAcesso", "Acesso", "", "", TModoAbertura::Submenu, "", 0, ""},
    {"MnUsuarios", "Usuários", "MnAcesso", "TFrmUsuarios", TModoAbertura::Modal, "=", 0, ""},
    {"MnPermissoes", "Permissões", "MnAcesso", "TfrmPermissoes", TModoAbertura::Modal, "", 0, ""},
    {"MnAlterarSenha", "Alterar Senha", "MnAcesso", "TFrmTrocaSenha", TModoAbertura::Modal, "", 0, ""},
    {"MnHistoricodeUsurios", "Histórico de Usuários", "MnAcesso", "TfrmHistorico_usuario", TModoAbertura::Modal, "", 0, ""},
    {"MnTroca", "Trocar de Usuário", "MnAcesso", "", TModoAbertura::Comando, "", 0, ""},
    {"MnConfigurações", "Configurações", "", "", TModoAbertura::Submenu, "", 0, ""},
    {"MnEmpresa", "Empresa", "MnConfigurações", "TfrmConsEmpresa", TModoAbertura::Modal, "=", 0, ""},
    {"MnTerminais", "Terminais", "MnConfigurações", "TfrmTerminais", TModoAbertura::Modal, "=", 0, ""},
    {"MnConfigVisual", "Configurações Visuais", "MnConfigurações", "TfrmConfigVisual", TModoAbertura::Modal, "=", 0, ""},
    {"MnWhatsApp", "Abrir WhatsApp", "MnConfigurações", "", TModoAbertura::Programa, "", 0, ""},
    {"MnSoftHouse", "SoftHouse", "MnConfigurações", "TfrmRespTecnico", TModoAbertura::Modal, "=", 0, ""},
    {"MnBackup", "Backup", "MnConfigurações", "TfrmBackup", TModoAbertura::Modal, "", 0, ""},
    {"Comandos1", "Comandos", "MnConfigurações", "", TModoAbertura::Submenu, "", 0, ""},
    {"MnAjustaMenu", "Ajusta Menu", "Comandos1", "", TModoAbertura::Comando, "", 0, ""},
    {"MnAjustaCampos", "Ajusta Campos", "Comandos1", "", TModoAbertura::Comando, "=", 0, ""},
    {"MnTabelasCampos", "Atualiza Tabelas e Campos", "Comandos1", "", TModoAbertura::Comando, "", 0, ""},
    {"MnEstadoBanco", "Estado do Banco (Migrações)", "Comandos1", "", TModoAbertura::Comando, "=", 0, ""},
    {"MnCompactarBanco", "Compactar o Banco", "Comandos1", "", TModoAbertura::Comando, "=", 0, ""},
    {"MnExecuteScript", "Execute Script", "Comandos1", "TfrmScript", TModoAbertura::Modal, "=", 0, ""},
    {"MnAjuda", "Ajuda", "", "", TModoAbertura::Submenu, "", 0, ""},
    {"MnTeinamentos", "Vídeos de Treinamento", "MnAjuda", "", TModoAbertura::Programa, "", 0, ""},
    {"MnNovidadesVersao", "Novidades desta versão", "MnAjuda", "", TModoAbertura::Comando, "=", 0, ""},
    {"MnListaCorrecoes", "Lista de Updates", "MnAjuda", "TfrmCorrecoes", TModoAbertura::Modal, "", 0, ""},
    {"MnAtualiza", "Atualizar Sistema", "MnAjuda", "", TModoAbertura::Comando, "=", 0, ""},
};

// Items after which the design draws a separator line in their menu.
const char *const separadoresDepois[] = {
    "MnContatos", "MnMarca", "RepasseNCmPorGrupo1", "MnEstoqueAvariado", "MnCompra", "MnRestaurante", "MnDevolucaodeVenda",
    "MnAgendaOS", "MnFichadeCliente", "MnRecibo", "MnConcFinanceira", "MnMDFe", "DocumentosFiscaisEmitidos1",
    "MnFiscalTabelas", "MnPermissoes", "MnTerminais", "MnSoftHouse", "MnTeinamentos", "MnListaCorrecoes", "MnFiscalSped"};

} // namespace

// An empty rights column and "=" both fall back to the item's own name; any other text is the key
// itself. MnVendedores has "=" and gives MnVendedores, MnBalanca has an empty column and gives
// MnBalanca, while MnContatos gives MnPessoas. Two items can share a key:
// DocumentosFiscaisEmitidos1 gives MnNFe, which is also what the MnNFe row gives through its "=".
QString TItemMenu::ChaveDireitos() const
{
    const QString a = QString::fromUtf8(AMenu);
    // Renaming a row that ends here also changes the key it returns. To rename an item and keep
    // its key, write the old name in the rights column.
    if (a.isEmpty() || a == QLatin1String("="))
        return NomeQ();
    // The text is not checked against the table: RepasseNCmPorGrupo1 returns MnRepasseNCM and
    // ImpressoEtiquetasFortes1 returns MnEtiquetaForts, and neither is the name of a row here. A
    // misspelt key would be returned just as it stands.
    return a;
}

// Returns the table by reference, without a copy, so the addresses of its rows agree with the
// pointers that ItemDoMenu and MenusDoTopo return. Parents come before their children, which lets
// a caller build a tree in one pass. The vector is filled during static initialisation, and C++
// does not fix that order between source files, so the static initialiser of another file must not
// call this.
const std::vector<TItemMenu> &TabelaMenuPrincipal()
{
    return tabela;
}

// Finds a row by its exact name, case included, and returns null when no row has it, so the caller
// has to test the result. "MnCompra" gives the item that opens TfrmCompra, "MnCompras" the submenu
// around it, and "mncompra" gives null.
const TItemMenu *ItemDoMenu(const QString &Nome)
{
    // The first call builds the index and later calls only read it; C++ guarantees that a local
    // static is initialised once even if two threads arrive together. It stores addresses instead
    // of copies, which holds because the constant vector never grows or moves its rows. If the
    // table were made changeable at run time, a reallocation would leave these pointers dangling
    // and new rows would be missing from the index.
    static const QHash<QString, const TItemMenu *> indice = [] {
        QHash<QString, const TItemMenu *> h;
        // The loop variable has to be a reference: with a copy, its address would be that of a
        // temporary loop object and not of the row. Names must be unique, since QHash keeps one
        // value per key and a later row with the same name would replace the earlier one.
        for (const TItemMenu &i : tabela)
            h.insert(i.NomeQ(), &i);
        return h;
    }();
    return indice.value(Nome, nullptr);
}

// Collects the rows with no parent in table order: eleven at present, from MnPessoas to MnAjuda,
// all of them submenus. The vector belongs to the caller, but the rows it points at belong to the
// table and must not be deleted. The scan is repeated at each call, with nothing cached.
std::vector<const TItemMenu *> MenusDoTopo()
{
    std::vector<const TItemMenu *> r;
    // Empty text is recognised by its first character being 0, so the parent column must point at
    // a string even when there is no parent; a null pointer would be dereferenced here.
    for (const TItemMenu &i : tabela)
        if (*i.Pai == 0)
            r.push_back(&i);
    return r;
}

// Builds the whole bar in one pass: a submenu row creates a menu and records it, and later rows
// look their parent up among those recorded. For example, MnEstoque puts a menu on the bar and
// MnUnidades then becomes an action inside it. Dono is the Qt parent and deletes the bar with
// itself; with a null Dono the caller owns it. No item is hidden or disabled here, so the full
// menu comes back whatever the user's rights, and applying them is left to the caller.
QMenuBar *MontarMenuPrincipal(QWidget *Dono)
{
    auto *barra = new QMenuBar(Dono);
    barra->setObjectName(QStringLiteral("MmPrincipal"));
    // Holds the submenus only, keyed by row name. Captions would not do as keys because they
    // repeat: "Compras" is the caption of the top menu MnCompras, of its item MnCompra and of the
    // report submenu MnRelCompras.
    QHash<QString, QMenu *> menus;
    QSet<QString> separar;
    // The names are decoded as Latin-1, which is right while the list is plain ASCII; an accented
    // name such as MnConfigurações, written in UTF-8, would come out as different text and match
    // nothing. A name that matches no row raises no error, its line is simply not drawn, so
    // renaming a row means changing this list too.
    for (const char *s : separadoresDepois)
        separar.insert(QString::fromLatin1(s));
    for (const TItemMenu &i : tabela) {
        const QString nome = i.NomeQ();
        // Submenu is the only mode that matters here. Rows of the other modes, such as Aba, Modal,
        // Comando or Especial, become plain actions that look alike in the menu, and their mode
        // has to be read from the table when the item is opened.
        if (i.Modo == TModoAbertura::Submenu) {
            // An empty parent hangs the menu on the bar, any other name puts it inside the menu
            // recorded under that name. MnFiscal goes on the bar, MnFiscalXML is then added inside
            // it, and MnImportarNFCe later finds MnFiscalXML as its own parent. The lookup gives
            // null for a name not recorded yet and the call through it would crash, so the parent
            // must be an earlier row in Submenu mode.
            QMenu *m = *i.Pai == 0 ? barra->addMenu(i.LegendaQ()) : menus.value(i.PaiQ())->addMenu(i.LegendaQ());
            // A submenu is two Qt objects, the menu and the action that opens it. The action takes
            // the plain row name, so a search for an action by name works alike for submenus and
            // items; the menu takes the suffix so that the two stay distinct, as in MnPessoas_menu
            // and MnPessoas.
            m->setObjectName(nome + QStringLiteral("_menu"));
            m->menuAction()->setObjectName(nome);
            // QMenu does not show the tooltips of its actions unless this is on. The setting
            // belongs to one menu and is not inherited, so it is made on each submenu as it is
            // created.
            m->setToolTipsVisible(true);
            menus.insert(nome, m);
        } else {
            // An item needs an earlier submenu as well. With an empty parent the lookup would give
            // null and the next line would crash, so a clickable item cannot sit directly on the
            // bar: a row without a parent has to be in Submenu mode.
            QMenu *pai = menus.value(i.PaiQ());
            QAction *a = pai->addAction(i.LegendaQ());
            // The action keeps no class, mode or rights key of its own, so this name must stay as
            // set here. The caption can be changed freely.
            a->setObjectName(nome);
        }
        // The item has just been added, so the line falls between it and its next sibling. This
        // holds for submenus too, because their children go into their own menu: the line after
        // MnFiscalTabelas stands in MnFiscal, before MnFiscalSped. DocumentosFiscaisEmitidos1 gets
        // a line on both sides, as MnMDFe just above it is also in the list. Rows without a parent
        // are left out, since no menu is recorded under an empty name and the lookup would give
        // null.
        if (separar.contains(nome) && *i.Pai != 0)
            menus.value(i.PaiQ())->addSeparator();
    }
    return barra;
}
