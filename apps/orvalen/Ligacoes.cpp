#include "apps/orvalen/Ligacoes.h"
#include "payment/NFeVenda.h"
#include "ui/Botoes.h"
#include "sales/returns/ui/TelasDevolucao.h"
#include "sales/returns/ui/TelasDevolucaoCompra.h"
#include "fiscal/nfe/ui/FrmImportarNFe.h"
#include "finance/boleto/ConfigCobranca.h"
#include "finance/boleto/ui/EmissaoBoletos.h"
#include "finance/boleto/ui/FormsBoleto.h"
#include "finance/boleto/ui/TelasCnab.h"
#include "base/dialogo/Dialogo.h"
#include "reports/dashboards/ui/FrmDashboard.h"
#include "reports/dashboards/ui/FrmRelDRE.h"
#include "reports/dashboards/ui/FrmRelCurvaABC.h"
#include "reports/dashboards/ui/FrmAuditoriaDRE.h"

#include "apps/orvalen/principal/AberturaTelas.h"
#include "apps/orvalen/principal/FrmPrincipal.h"
#include "apps/vuk/Ligacoes.h"
#include "catalogue/DMEstoque.h"
#include "catalogue/ui/FrmCadastrosCatalogo.h"
#include "catalogue/ui/FrmProdutos.h"
#include "catalogue/AcoesProdutos.h"
#include "catalogue/ui/AcoesListaProdutosUI.h"
#include "catalogue/ui/FrmEtiquetasProdutos.h"
#include "catalogue/ui/TelasPromocoes.h"
#include "catalogue/EtiquetasProduto.h"
#include "catalogue/ui/FrmTabelaPreco.h"
#include "catalogue/ui/MovimentoCardex.h"
#include "catalogue/ui/TelasEstoque.h"
#include "catalogue/ui/TelasIntegridade.h"
#include "core/access/Usuarios.h"
#include "core/access/ui/TelasUsuarios.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "finance/ui/TelasFinanceiro.h"
#include "finance/ui/FormsFinanceiro.h"
#include "finance/ui/TelasFicha.h"
#include "finance/ui/TelasRecibo.h"
#include "finance/ui/TelaFormas.h"
#include "fiscal/nfce/DmNFe.h"
#include "fiscal/nfce/ServiceNFCe.h"
#include "fiscal/nfce/TransmissorNFCe.h"
#include "fiscal/nfce/ui/FrmImportaXML.h"
#include "fiscal/nfce/ui/FrmNFCe.h"
#include "fiscal/nfe/ui/FrmConsNFe.h"
#include "payment/CartoesVenda.h"
#include "payment/econf/ui/ConcFinanceira.h"
#include "finance/pix/DmPix.h"
#include "payment/pix/ui/TelasPix.h"
#include "payment/tef/DesfazimentoEnergia.h"
#include "products/ui/FrmRepasseNCM.h"
#include "products/ui/FrmTribNCM.h"
#include "products/ui/FrmCFOP.h"
#include "purchases/ui/FrmCompra.h"
#include "purchases/ui/FrmManifesto.h"
#include "purchases/ui/FrmXml.h"
#include "purchases/ui/FrmImportaCompra.h"
#include "fiscal/nfe/ui/FrmImportaXMLNFe.h"
#include "purchases/ui/FrmCadCompra.h"
#include "products/ui/FrmPesquisaProduto.h"
#include "products/ui/FrmIBPT.h"
#include "products/ui/FrmICMS.h"
#include "products/ui/Frmibs.h"
#include "registers/appsync/ui/FrmSincronizar.h"
#include "registers/auxiliares/ui/FrmCadastrosAuxiliares.h"
#include "registers/config/ui/FrmBackup.h"
#include "registers/config/ui/FrmConfig.h"
#include "services/nfse/DmNFSe.h"
#include "services/nfse/ui/FrmConfigNFSe.h"
#include "services/nfse/ui/FrmConsNFSe.h"
#include "registers/config/ui/FrmRespTecnico.h"
#include "registers/empresa/ui/FrmEmpresa.h"

#include <QCoreApplication>
#include <QDir>
#include <QApplication>
#include "products/ncm/ServicosNCM.h"
#include "products/ui/FrmCadProduto.h"
#include "fiscal/taxfiles/ui/FrmTerminais.h"
#include "fiscal/taxfiles/ui/FrmContador.h"
#include "fiscal/taxfiles/ui/FrmSpedSf.h"
#include "fiscal/taxfiles/sped/DadosSped.h"
#include "fiscal/taxfiles/ui/FrmSpedSP.h"
#include "fiscal/taxfiles/sintegra/ui/FrmSintegra.h"
#include "fiscal/taxfiles/sat/ui/FrmSat.h"
#include "payment/sat/CupomSatLista.h"
#include "core/access/ui/Supervisor.h"
#include "payment/tef/Tef.h"
#include "core/data/ServicosVizinhos.h"
#include "registers/ui/TelasPessoas.h"
#include "core/access/DireitosTela.h"
#include "sales/quotes/ui/CadOrcamento.h"
#include "sales/quotes/ui/FrmOrcamento.h"
#include "sales/quotes/ui/FrmPedidoVenda.h"
#include "fiscal/nfe/ui/FrmCadNFe.h"
#include "fiscal/nfe/ui/FrmTransportadora.h"
#include "fiscal/transport/cadastros/ui/FrmCadastrosTransporte.h"
#include "fiscal/nfe/ImpressaoNFe.h"
#include "fiscal/nfe/NotaNFe.h"
#include "fiscal/nfe/EditorNFe.h"
#include "fiscal/nfe/ui/PainelFaturaNFe.h"
#include <QDialog>
#include <QEventLoop>
#include <QScopeGuard>
#include <QTimer>
#include <QVBoxLayout>
#include "fiscal/nfce/EmailDocumento.h"
#include "ui/pessoas/ConsCliForNFe.h"
#include "platform/reports/Relatorio.h"
#include "catalogue/ui/FrmBalanca.h"
#include "catalogue/ui/FrmEtiquetas.h"
#include "catalogue/ui/FrmFabricar.h"
#include "sales/ui/FrmCadvenda.h"
#include "checkout/ui/DialogosCaixa.h"
#include "payment/ui/FechaVenda.h"
#include "apps/orvalen/notificacoes/Notificacoes.h"
#include "services/orders/OSController.h"
#include "services/orders/ui/FrmConsOS.h"
#include "services/orders/ui/FrmCadOS.h"
#include "services/orders/ui/FrmAgendaOS.h"
#include "services/orders/ui/FrmCadTipoOS.h"
#include "services/orders/ui/FrmRecorrenciaOS.h"
#include "services/orders/ui/FrmRelOS.h"
#include "services/orders/ui/FaturarOS.h"
#include "services/orders/ui/FrmReceberOS.h"
#include "services/orders/ui/FrmWhatsOS.h"
#ifdef VAREJO_OS_COBRANCAS
#include "services/orders/ui/CobrancasReceberOS.h"
#endif
#include "reports/forms/ui/TelasParametros.h"
#include "reports/forms/ui/TelasFinanceiras.h"
#include "reports/forms/ui/TelasHistoricos.h"
#include "services/nfse/ui/FrmLCP.h"
#include "fiscal/transport/cte/ui/FrmConsCTeRodo.h"
#include "fiscal/transport/cte/ui/FrmConsCTe.h"
#include "fiscal/transport/mdfe/DmMDFe.h"
#include "fiscal/transport/mdfe/ui/FrmCadMDFe.h"
#include "fiscal/transport/mdfe/ui/FrmConsMDFe.h"

void LigarPartesDoOrvalen(TDados &dados, TdmNFe &dmNFe, TDMEstoque &estoque)
{
    TRegistroTelas &telas = RegistroTelas();
    telas.Registrar(QStringLiteral("TfrmNFCe"), [&](const TPedidoTela &p) -> QWidget * {
        // A company that issues SAT coupons (VENDAS_PARAMETROS.TIPO_APLICATIVO "S") gets the SAT screen.
        const QString tipo = dados.Conexao.scalar(QStringLiteral("SELECT TIPO_APLICATIVO FROM VENDAS_PARAMETROS WHERE EMPRESA = :E"),
                                                  {{QStringLiteral("E"), dados.idEmpresa}}).toString().trimmed();
        dados.Conexao.commit();
        if (tipo == QLatin1String("S"))
            return new TfrmSat(dados, p.Dono);
        return new TfrmNFCe(dados, dmNFe, estoque, p.Dono);
    });
    telas.Registrar(QStringLiteral("TfrmSat"), [&](const TPedidoTela &p) -> QWidget * { return new TfrmSat(dados, p.Dono); });
    TfrmSat::OnAutorizar = [](const QString &motivo) { return TFrmSupervisor::Autorizar(motivo); };
    // The SAT list sends, cancels and reprints a sale's coupon through the checkout's coupon.
    sat::LigarCupomSatNaLista();
    // Stock: the adjustment (Tag 1 real, Tag 2 fiscal) with the rights of the item that opens it,
    // the adjustment by group or brand, and the product history.
    telas.Registrar(QStringLiteral("TfrmAcerta"), [&](const TPedidoTela &p) -> QWidget * {
        return new TfrmAcerta(dados, estoque, p.Tag, p.AMenu, p.Dono);
    });
    telas.Registrar(QStringLiteral("TFrmAcertaGrupo"), [&](const TPedidoTela &p) -> QWidget * {
        return new TFrmAcertaGrupo(dados, estoque, p.Dono);
    });
    telas.Registrar(QStringLiteral("TfrmHistoricoProduto"), [&](const TPedidoTela &p) -> QWidget * {
        return new TfrmHistoricoProduto(dados, p.Dono);
    });
    // Stock integrity: the recomputation (Tag 1 real, Tag 2 fiscal), the negative balances, the
    // damaged stock (a tab); the divergence report and the regularisation are commands.
    telas.Registrar(QStringLiteral("TfrmAcertaSaldo"), [&](const TPedidoTela &p) -> QWidget * {
        return new TfrmAcertaSaldo(dados, estoque, p.Tag, p.Dono);
    });
    telas.Registrar(QStringLiteral("TfrmZeraNegativo"), [&](const TPedidoTela &p) -> QWidget * {
        return new TfrmZeraNegativo(dados, estoque, p.Dono);
    });
    telas.Registrar(QStringLiteral("TfrmEstoqueAvariado"), [&](const TPedidoTela &p) -> QWidget * {
        return new TfrmEstoqueAvariado(dados, estoque, p.Dono);
    });
    telas.Registrar(QStringLiteral("TfrmRelValidade"), [&](const TPedidoTela &p) -> QWidget * {
        return new TfrmRelValidade(dados, p.Dono);
    });
    telas.Registrar(QStringLiteral("TFrmInventario"), [&](const TPedidoTela &p) -> QWidget * {
        return new TFrmInventario(dados, p.Dono);
    });
    // Sale returns: the list (a tab) and the reports (modal); the list and the entry open the
    // return NF-e in the NF-e editor through the registry (unavailable until registered).
    telas.Registrar(QStringLiteral("TfrmDevolucao"), [&](const TPedidoTela &p) -> QWidget * { return new devolucao::TfrmDevolucao(dados, p.Dono); });
    telas.Registrar(QStringLiteral("TfrmDevolucaoCompra"), [&](const TPedidoTela &p) -> QWidget * { return new devolucao::TfrmDevolucaoCompra(dados, p.Dono); });
    telas.Registrar(QStringLiteral("TfrmRelDevolucao"), [&](const TPedidoTela &p) -> QWidget * { return new devolucao::TfrmRelDevolucao(dados, p.Dono); });
    // The management panels, each shown as a tab.
    telas.Registrar(QStringLiteral("Tfrmdashboard"), [&](const TPedidoTela &p) -> QWidget * { return new paineis::Tfrmdashboard(dados, p.Dono); });
    telas.Registrar(QStringLiteral("TfrmRelDRE"), [&](const TPedidoTela &p) -> QWidget * { return new paineis::TfrmRelDRE(dados, p.Dono); });
    telas.Registrar(QStringLiteral("TfrmRelCurvaABC"), [&](const TPedidoTela &p) -> QWidget * { return new paineis::TfrmRelCurvaABC(dados, p.Dono); });
    paineis::TfrmRelCurvaABC::OnAbrirCadastro = [&estoque](TDados &d, int produto, QWidget *) {
        TFrmCadProduto f(d, estoque, QApplication::activeWindow());
        f.AbrirProduto(produto);
        f.exec();
    };
    paineis::TfrmRelCurvaABC::OnAbrirRazao = [](TDados &d, int produto, QWidget *) {
        AbrirRazaoProduto(d, produto, QString(), QApplication::activeWindow());
    };
    telas.Registrar(QStringLiteral("TfrmAuditoriaDRE"), [&](const TPedidoTela &p) -> QWidget * { return new paineis::TfrmAuditoriaDRE(dados, p.Dono); });
    // The report parameter forms and the service list.
    telas.Registrar(QStringLiteral("TfrmParOrcamento"), [&](const TPedidoTela &p) -> QWidget * { return new relatorios::TfrmParOrcamento(dados, p.Dono); });
    telas.Registrar(QStringLiteral("TfrmParProduto"),
                    [&](const TPedidoTela &p) -> QWidget * { return new relatorios::TfrmParProduto(dados, p.Tag, p.Ajuste, p.Dono); });
    telas.Registrar(QStringLiteral("TfrmParComissao"), [&](const TPedidoTela &p) -> QWidget * { return new relatorios::TfrmParComissao(dados, p.Dono); });
    telas.Registrar(QStringLiteral("TfrmParFPG"), [&](const TPedidoTela &p) -> QWidget * { return new relatorios::TfrmParFPG(dados, p.Dono); });
    telas.Registrar(QStringLiteral("TfrmParDiario"), [&](const TPedidoTela &p) -> QWidget * { return new relatorios::TfrmParDiario(dados, p.Dono); });
    telas.Registrar(QStringLiteral("TfrmPrecoAlterado"), [&](const TPedidoTela &p) -> QWidget * { return new relatorios::TfrmPrecoAlterado(dados, p.Dono); });
    telas.Registrar(QStringLiteral("TfrmHistoricoVendaProduto"),
                    [&](const TPedidoTela &p) -> QWidget * { return new relatorios::TfrmHistoricoVendaProduto(dados, p.Dono); });
    telas.Registrar(QStringLiteral("TfrmHistoricoVendaProduto_Cliente"),
                    [&](const TPedidoTela &p) -> QWidget * { return new relatorios::TfrmHistoricoVendaProduto_Cliente(dados, p.Dono); });
    telas.Registrar(QStringLiteral("TfrmHistoricoVendaProduto_VDD"),
                    [&](const TPedidoTela &p) -> QWidget * { return new relatorios::TfrmHistoricoVendaProduto_VDD(dados, p.Dono); });
    telas.Registrar(QStringLiteral("TfrmParCurvaABC"), [&](const TPedidoTela &p) -> QWidget * { return new relatorios::TfrmParCurvaABC(dados, p.Dono); });
    telas.Registrar(QStringLiteral("TFrmAniversariante"), [&](const TPedidoTela &p) -> QWidget * { return new relatorios::TFrmAniversariante(dados, p.Dono); });
    telas.Registrar(QStringLiteral("TfrmParReceber"), [&](const TPedidoTela &p) -> QWidget * { return new relatorios::TfrmParReceber(dados, p.Dono); });
    telas.Registrar(QStringLiteral("TfrmParPagar"), [&](const TPedidoTela &p) -> QWidget * { return new relatorios::TfrmParPagar(dados, p.Dono); });
    telas.Registrar(QStringLiteral("TfrmParFinanceiro"), [&](const TPedidoTela &p) -> QWidget * { return new relatorios::TfrmParFinanceiro(dados, p.Dono); });
    telas.Registrar(QStringLiteral("TfrmParBalanco"), [&](const TPedidoTela &p) -> QWidget * { return new relatorios::TfrmParBalanco(dados, p.Dono); });
    telas.Registrar(QStringLiteral("TfrmParFinanceiroCartao"), [&](const TPedidoTela &p) -> QWidget * { return new relatorios::TfrmParFinanceiroCartao(dados, p.Dono); });
    telas.Registrar(QStringLiteral("TfrmParPlanoConta"), [&](const TPedidoTela &p) -> QWidget * { return new relatorios::TfrmParPlanoConta(dados, p.Dono); });
    telas.Registrar(QStringLiteral("TfrmParCSOSNCST"), [&](const TPedidoTela &p) -> QWidget * { return new relatorios::TfrmParCSOSNCST(dados, p.Dono); });
    telas.Registrar(QStringLiteral("TfrmParEstoqueFI"), [&](const TPedidoTela &p) -> QWidget * { return new relatorios::TfrmParEstoqueFI(dados, p.Dono); });
    telas.Registrar(QStringLiteral("TfrmParCSOSN_CFOP"), [&](const TPedidoTela &p) -> QWidget * { return new relatorios::TfrmParCSOSN_CFOP(dados, p.Dono); });
    telas.Registrar(QStringLiteral("TfrmParProdutoMono"), [&](const TPedidoTela &p) -> QWidget * { return new relatorios::TfrmParProdutoMono(dados, p.Dono); });
    telas.Registrar(QStringLiteral("TfrmParResumoCaixa"), [&](const TPedidoTela &p) -> QWidget * { return new relatorios::TfrmParResumoCaixa(dados, p.Dono); });
    telas.Registrar(QStringLiteral("TFrmParametros"),
                    [&](const TPedidoTela &p) -> QWidget * { return new relatorios::TFrmParametros(dados, p.Ajuste, p.CodigoInicial, p.Dono); });
    telas.Registrar(QStringLiteral("TfrmParCaixa"), [&](const TPedidoTela &p) -> QWidget * { return new relatorios::TfrmParCaixa(dados, p.Dono); });
    telas.Registrar(QStringLiteral("TfrmRelProdutosVendidos"),
                    [&](const TPedidoTela &p) -> QWidget * { return new relatorios::TfrmRelProdutosVendidos(dados, p.Dono); });
    telas.Registrar(QStringLiteral("TfrmHistorico_usuario"),
                    [&](const TPedidoTela &p) -> QWidget * { return new relatorios::TfrmHistorico_usuario(dados, p.Dono); });
    telas.Registrar(QStringLiteral("TFrmdfe"), [&](const TPedidoTela &p) -> QWidget * { return new relatorios::TFrmdfe(dados, p.Dono); });
    telas.Registrar(QStringLiteral("TfrmLCP"), [&](const TPedidoTela &p) -> QWidget * { return new nfse::TfrmLCP(dados, p.Dono); });
    // Service orders: the list (a tab). It opens the editor "TfrmCadOS" by its registration
    // (Tag = 1 new, 2 change, 3 view; CodigoInicial = the order), once the editor is in the build.
    telas.Registrar(QStringLiteral("TfrmConsOS"), [&](const TPedidoTela &p) -> QWidget * { return new TfrmConsOS(dados, p.Dono); });
    TfrmConsOS::EditorDisponivel = [] { return RegistroTelas().Tem(QStringLiteral("TfrmCadOS")); };
    TfrmPrincipal::OnRegistrarRotinas = [&dados, &estoque](TAbridorTelas &a) {
        devolucao::OnAbrirNFe = [&a](TDados &d, int nfe, QWidget *dono) {
            TPedidoTela p;
            p.AMenu = d.aMenu;
            p.CodigoInicial = nfe;
            p.Dono = dono ? dono : QApplication::activeWindow();
            return a.AbrirModal(QStringLiteral("TfrmCadNFe"), p, QStringLiteral("NF-e de Devolução"));
        };
        // The purchases list opens the manifest screen by its menu item and the XML goods entry
        // by its class.
        TfrmCompra::OnAbrirItem = [&a, &dados](const QString &item) {
            if (item == QLatin1String("MnNotasFornecedorLerXML#CHAVE")) {
                QString chave;
                if (!TfrmChaveAcesso::Pedir(chave))
                    return;
                a.Abrir(QStringLiteral("MnNotasFornecedorLerXML"));
                if (TFrmManifesto *m = TFrmManifesto::Instancia())
                    m->LocalizarPorChave(chave);
                return;
            }
            if (item.startsWith(QLatin1String("Mn"))) {
                a.Abrir(item);
                return;
            }
            TPedidoTela p;
            p.AMenu = dados.aMenu;
            p.Dono = QApplication::activeWindow();
            a.AbrirModal(item, p, QStringLiteral("Compras"));
        };
        TFrmXml::OnCadastroGrupo = [&a, &dados](TDados &) {
            TPedidoTela p;
            p.AMenu = dados.aMenu;
            p.Dono = QApplication::activeWindow();
            a.AbrirModal(QStringLiteral("TfrmGrupo"), p, QStringLiteral("Grupo"));
        };
        a.RegistrarRotina(QStringLiteral("MnDivergenciaEstoque"), [&dados] { MostrarDivergenciaEstoque(dados); });
        a.RegistrarRotina(QStringLiteral("MnRegularizaSaldo"), [&dados, &estoque] { RegularizarSaldoEstoque(dados, estoque); });
        // F8 on the person list: the report form of the customer's sales, the person preselected.
        TfrmPessoas::OnVendasDoCliente = [&a](TDados &d, int pessoa) {
            TPedidoTela p;
            p.AMenu = d.aMenu;
            p.Ajuste = QStringLiteral("1");
            p.CodigoInicial = pessoa;
            p.Dono = QApplication::activeWindow();
            a.AbrirModal(QStringLiteral("TFrmParametros"), p, QStringLiteral("Histórico de Vendas p/ Cliente"));
        };
    };
    // The stock ledger prints the selected fiscal document through the fiscal module.
    // Purchases: the list (a tab).
    telas.Registrar(QStringLiteral("TfrmCompra"), [&](const TPedidoTela &p) -> QWidget * { return new TfrmCompra(dados, estoque, p.Dono); });
    // The goods entry from a supplier's XML (modal), its product search and register.
    telas.Registrar(QStringLiteral("TFrmManifesto"), [&](const TPedidoTela &p) -> QWidget * { return new TFrmManifesto(dados, estoque, p.Dono); });
    telas.Registrar(QStringLiteral("TFrmXml"), [&](const TPedidoTela &p) -> QWidget * { return new TFrmXml(dados, estoque, p.Dono); });
    // The folder imports of NF-e XML files: the company's issued notes and the suppliers' notes (modal).
    telas.Registrar(QStringLiteral("TfrmImportaXMLNFe"), [&](const TPedidoTela &p) -> QWidget * { return new TfrmImportaXMLNFe(dados, estoque, p.Dono); });
    telas.Registrar(QStringLiteral("TfrmImportaCompra"), [&](const TPedidoTela &p) -> QWidget * { return new TfrmImportaCompra(dados, estoque, p.Dono); });
    TFrmXml::OnPesquisarProduto = [](TDados &d, const QString &texto, int &grupo, db::Decimal &preco) {
        TfrmPesquisaProduto f(d, QApplication::activeWindow());
        f.idx = 2;
        f.DefinirTexto(texto);
        f.exec();
        grupo = f.vCodGrupo;
        preco = f.vPrecoProduto;
        return f.vCodProduto;
    };
    TFrmXml::OnCadastroProduto = [](TDados &d, TDMEstoque &e, const QVariantHash &valores, int codigo) {
        TFrmCadProduto f(d, e, QApplication::activeWindow());
        if (codigo > 0)
            f.AbrirProduto(codigo);
        else
            f.Inserir(valores);
        f.exec();
        return f.CodigoGravado();
    };
    // The purchase form: the product search on a typed text, the product form (F4, double
    // click) and the person form on a new supplier (F5).
    TfrmCadCompra::OnPesquisarProduto = [](TDados &d, const QString &texto) {
        TfrmPesquisaProduto f(d, QApplication::activeWindow());
        f.idx = 2;
        f.DefinirTexto(texto);
        f.exec();
        return f.vCodProduto;
    };
    TfrmCadCompra::OnCadastroProduto = [](TDados &d, TDMEstoque &e, int codigo) {
        TFrmCadProduto f(d, e, QApplication::activeWindow());
        if (codigo > 0)
            f.AbrirProduto(codigo);
        else
            f.Inserir({});
        f.exec();
        return f.CodigoGravado();
    };
    TfrmCadCompra::OnCadastroPessoa = [](TDados &d) {
        return AbrirCadastroPessoa(d, 0, {{QStringLiteral("FORN"), QStringLiteral("S")}}, QApplication::activeWindow());
    };
    TFrmCardex::OnImprimirDocumento = [&dmNFe](const QString &xml, const QString &situacao, const QString &tipo) {
        dmNFe.ImprimirNFe(xml, situacao, tipo, db::Decimal(), db::Decimal(), db::Decimal());
    };
    // The product list (a tab), the catalogue's small registers and the price tables. The
    // active-ingredient register has no menu item: the product form opens it.
    telas.Registrar(QStringLiteral("TfrmProdutos"), [&](const TPedidoTela &p) -> QWidget * { return new TfrmProdutos(dados, p.Dono); });
    // The product list's actions on the product form and the stock screens.
    const auto abrirFormulario = [&dados, &estoque](const TContextoAcaoProduto &c, int codigo) {
        TFrmCadProduto f(dados, estoque, QApplication::activeWindow());
        f.AbrirProduto(codigo);
        f.exec();
        if (c.Lista && f.CodigoGravado() > 0)
            c.Lista->Reapresentar();
    };
    TAcoesListaProdutos::Registrar(TAcaoProduto::Novo, [abrirFormulario](const TContextoAcaoProduto &c) { abrirFormulario(c, -1); });
    TAcoesListaProdutos::Registrar(TAcaoProduto::Alterar, [abrirFormulario](const TContextoAcaoProduto &c) {
        if (c.Produto > 0)
            abrirFormulario(c, c.Produto);
    });
    TAcoesListaProdutos::Registrar(TAcaoProduto::AjustarSaldo, [&dados, &estoque](const TContextoAcaoProduto &c) {
        if (c.Produto <= 0)
            return;
        AbrirMovimentoManual(dados, estoque, c.Produto, QApplication::activeWindow());
        if (c.Lista)
            c.Lista->AtualizarProdutoAtual();
    });
    TAcoesListaProdutos::Registrar(TAcaoProduto::Historico, [&dados](const TContextoAcaoProduto &c) {
        if (c.Produto > 0)
            AbrirRazaoProduto(dados, c.Produto, c.Descricao, QApplication::activeWindow());
    });
    // Promotions, price adjustment, the label screens and the product list's other actions.
    telas.Registrar(QStringLiteral("TFrmPromocoes"), [&](const TPedidoTela &p) -> QWidget * { return new TFrmPromocoes(dados, p.Dono); });
    telas.Registrar(QStringLiteral("TFrmAjustaPreco"), [&](const TPedidoTela &p) -> QWidget * { return new TFrmAjustaPreco(dados, p.Dono); });
    telas.Registrar(QStringLiteral("TfrmEtiquetasFast"), [&](const TPedidoTela &p) -> QWidget * { return new TfrmEtiquetasFast(dados, p.Dono); });
    telas.Registrar(QStringLiteral("TfrmEtiquetasForts"), [&](const TPedidoTela &p) -> QWidget * { return new TfrmEtiquetasForts(dados, p.Dono); });
    RegistrarAcoesListaProdutos(dados, [&dados, &estoque](const TContextoAcaoProduto &c, int codigo, const QVariantHash &valores) {
        TFrmCadProduto f(dados, estoque, QApplication::activeWindow());
        if (codigo > 0)
            f.AbrirProduto(codigo);
        else
            f.Inserir(valores);
        f.exec();
        if (c.Lista && f.CodigoGravado() > 0)
            c.Lista->Reapresentar();
    });
    TFrmCadProduto::OnEtiquetas = [&dados, &estoque](TFrmCadProduto &f) {
        const int codigo = f.Cadastro().Codigo();
        if (codigo <= 0 || f.Cadastro().Inserindo()) {
            TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Selecione um Item para Gerar Etiqueta."), {},
                             QStringLiteral("Grave o produto (F5) antes de gerar as etiquetas."));
            return;
        }
        const bool ok = IncluirEtiquetas(dados, codigo, f.Cadastro().Texto(QStringLiteral("DESCRICAO")), [&dados, &estoque, &f, codigo] {
            produtos::TEtiquetasProduto(dados, estoque).ImplantarSaldo(codigo);
            f.AbrirProduto(codigo);
        });
        if (ok)
            AbrirTelaEtiquetas(dados, &f);
    };
    TFrmCadProduto::OnEtiquetasGrade = [&dados](TFrmCadProduto &f, const QVector<QPair<QString, db::Decimal>> &grade, int inicio, bool gondola) {
        std::vector<acoes_produtos::TVarianteEtiqueta> variantes;
        for (const auto &[barras, qtd] : grade)
            variantes.push_back({barras, qtd});
        const auto linhas = acoes_produtos::LinhasEtiquetaGrade(dados, f.Cadastro().Codigo(), variantes, inicio, gondola);
        dados.cdsProduto.Abrir();
        for (const QVariantHash &l : linhas)
            dados.cdsProduto.Adicionar(l);
        AbrirTelaEtiquetas(dados, &f);
    };
    // The person look-up of the finance screens.
    OnProcurarCliente = [&dados](QWidget *dono, const QString &) { return EscolherPessoa(dados, pessoas::TipoPessoa::Cliente, dono); };
    for (auto tipo : {cadastros_catalogo::TTipoCadastro::Grupo, cadastros_catalogo::TTipoCadastro::Unidade, cadastros_catalogo::TTipoCadastro::Marca,
                      cadastros_catalogo::TTipoCadastro::Principio})
        telas.Registrar(cadastros_catalogo::Definicao(tipo).Classe,
                        [&dados, tipo](const TPedidoTela &p) -> QWidget * { return new TfrmCadastroCatalogo(dados, tipo, p.Dono); });
    telas.Registrar(QStringLiteral("TfrmTabelaPreco"), [&](const TPedidoTela &p) -> QWidget * { return new TfrmTabelaPreco(dados, p.Dono); });
    telas.Registrar(QStringLiteral("TfrmImportaXML"), [&](const TPedidoTela &p) -> QWidget * {
        return new TfrmImportaXML(dados, dmNFe, p.Dono);
    });
    telas.Registrar(QStringLiteral("TfrmPixConciliacao"), [&](const TPedidoTela &p) -> QWidget * {
        return new pix::TfrmPixConciliacao(dados, p.Dono);
    });
    telas.Registrar(QStringLiteral("TfrmConcFinanceira"), [&](const TPedidoTela &p) -> QWidget * {
        return new econf::TfrmConcFinanceira(dados, p.Dono);
    });
    telas.Registrar(QStringLiteral("TFrmICMS"), [&](const TPedidoTela &p) -> QWidget * {
        return new TFrmICMS(dados, p.Dono);
    });
    telas.Registrar(QStringLiteral("TfrmIBPT"), [&](const TPedidoTela &p) -> QWidget * {
        return new TfrmIBPT(dados, p.Dono);
    });
    telas.Registrar(QStringLiteral("TfrmCFOP"), [&](const TPedidoTela &p) -> QWidget * {
        return new TfrmCFOP(dados, p.Dono);
    });
    telas.Registrar(QStringLiteral("Tfrmibs"), [&](const TPedidoTela &p) -> QWidget * {
        return new Tfrmibs(dados, p.Dono);
    });
    // Taxation of many products at once and the tax rules per NCM.
    telas.Registrar(QStringLiteral("TFrmRepasseNCM"), [&](const TPedidoTela &p) -> QWidget * { return new TFrmRepasseNCM(dados, p.Dono); });
    telas.Registrar(QStringLiteral("TfrmBuscaTribNCM"), [&](const TPedidoTela &p) -> QWidget * { return new TfrmBuscaTribNCM(dados, p.Dono); });
    // Finance: the receivables list (a tab), the chart of accounts and the accounts.
    telas.Registrar(QStringLiteral("TfrmConsReceber"), [&](const TPedidoTela &p) -> QWidget * {
        return new TfrmConsReceber(dados, p.Dono);
    });
    telas.Registrar(QStringLiteral("TfrmPlano"), [&](const TPedidoTela &p) -> QWidget * { return new TfrmPlano(dados, p.Dono); });
    telas.Registrar(QStringLiteral("TfrmConsPagar"), [&](const TPedidoTela &p) -> QWidget * { return new TfrmConsPagar(dados, p.Dono); });
    telas.Registrar(QStringLiteral("TfrmCaixa"), [&](const TPedidoTela &p) -> QWidget * { return new TfrmCaixa(dados, p.Dono); });
    telas.Registrar(QStringLiteral("TfrmTransferencia"), [&](const TPedidoTela &p) -> QWidget * { return new TfrmTransferencia(dados, p.Dono); });
    TListaTitulos::OnProcurarFornecedor = [&dados](QWidget *dono, const QString &) {
        return EscolherPessoa(dados, pessoas::TipoPessoa::Fornecedor, dono);
    };
    telas.Registrar(QStringLiteral("TfrmContas"), [&](const TPedidoTela &p) -> QWidget * { return new TfrmContas(dados, p.Dono); });
    // The customer running account and receipts (tabs) and the payment-method register (modal).
    telas.Registrar(QStringLiteral("TfrmFichaCliente"), [&](const TPedidoTela &p) -> QWidget * { return new TfrmFichaCliente(dados, p.Dono); });
    telas.Registrar(QStringLiteral("TfrmRecibo"), [&](const TPedidoTela &p) -> QWidget * { return new TfrmRecibo(dados, p.Dono); });
    telas.Registrar(QStringLiteral("TfrmFPG"), [&](const TPedidoTela &p) -> QWidget * { return new TfrmFPG(dados, p.Dono); });
    telas.Registrar(QStringLiteral("TfrmCBRconfig"), [&](const TPedidoTela &p) -> QWidget * {
        return new financeiro::boleto::TfrmCBRconfig(dados, p.Dono);
    });
    telas.Registrar(QStringLiteral("TfrmGERENCIADORconsulta"), [&](const TPedidoTela &p) -> QWidget * {
        return new financeiro::boleto::TfrmGERENCIADORconsulta(dados, p.Dono);
    });
    telas.Registrar(QStringLiteral("TfrmREMESSAmanutencao"), [&](const TPedidoTela &p) -> QWidget * {
        return new financeiro::boleto::TfrmREMESSAmanutencao(dados, p.Dono);
    });
    telas.Registrar(QStringLiteral("TfrmRETORNOmanutencao"), [&](const TPedidoTela &p) -> QWidget * {
        return new financeiro::boleto::TfrmRETORNOmanutencao(dados, p.Dono);
    });
    // "F7 | Boleto" of the receivables list.
    TfrmConsReceber::OnBoleto = [](const QList<int> &codigos, QWidget *pai) {
        try {
            QString msg;
            if (!financeiro::boleto::GerarBoletosNaTela(codigos, pai, msg))
                TDialogo::Erro(QStringLiteral("Registro Online"), msg);
        } catch (const std::exception &e) {
            TDialogo::Erro(QStringLiteral("Boleto"), QString::fromUtf8(e.what()));
        }
    };

    // The NCM suggestion for the items of a rejected receipt: the service's summary when its
    // answer is worth showing. Settings and the official nomenclature are read at start-up.
    try {
        ncm::PrepararNCM(dados.Conexao, dados.PastaPrograma());
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Produtos"), QStringLiteral("serviços de NCM"), QString::fromUtf8(e.what()));
    }
    // The product form on an item's product of the NFC-e screen.
    TfrmNFCe::OnAbrirProduto = [&dados, &estoque](int produto) {
        TFrmCadProduto f(dados, estoque, QApplication::activeWindow());
        f.AbrirProduto(produto);
        f.exec();
    };
    TfrmSat::OnAbrirProduto = [&dados, &estoque](int produto, QWidget *pai) {
        TFrmCadProduto f(dados, estoque, pai);
        f.AbrirProduto(produto);
        f.exec();
    };
    TfrmSat::PodeProdutos = [](TDados &d) {
        const QString menu = d.aMenu;
        const bool pode = LerDireitosTela(d, QStringLiteral("MnProdutos"), QStringLiteral("TfrmProdutos")).visualizar;
        d.aMenu = menu;
        return pode;
    };
    TfrmNFCe::OnSugerirNCM = [](const QString &descricao) {
        const ncm::TNCMResultado r = ncm::NCMResolver().ResolverDetalhado(descricao);
        return r.Sucesso && r.Decisao() != ncm::TNCMDecisao::ndDescartar ? r.Resumo() : QString();
    };
    // Settings: "Config. Fiscais", "SoftHouse" and "Backup".
    telas.Registrar(QStringLiteral("TfrmConfig"), [&](const TPedidoTela &p) -> QWidget * {
        return new TfrmConfig(dados, p.Dono);
    });
    // "Config. NFS-e" (Fiscal > NFS-e), over the one NFS-e service object.
    telas.Registrar(QStringLiteral("TfrmConfigNFSe"), [&](const TPedidoTela &p) -> QWidget * {
        return new TfrmConfigNFSe(dados, DmNFSe(), p.Dono);
    });
    telas.Registrar(QStringLiteral("TfrmConsNFSe"), [&](const TPedidoTela &p) -> QWidget * {
        return new TfrmConsNFSe(dados, OperacoesDoServico(DmNFSe()), p.Dono);
    });
    telas.Registrar(QStringLiteral("TfrmRespTecnico"), [&](const TPedidoTela &p) -> QWidget * {
        return new TfrmRespTecnico(dados, p.Dono);
    });
    telas.Registrar(QStringLiteral("TfrmBackup"), [&](const TPedidoTela &p) -> QWidget * {
        return new TfrmBackup(dados, p.Dono);
    });
    // The small registers the checkout reads.
    telas.Registrar(QStringLiteral("TfrmVendedor"), [&](const TPedidoTela &p) -> QWidget * {
        return new TfrmVendedor(dados, p.Dono);
    });
    telas.Registrar(QStringLiteral("TfrmMesas"), [&](const TPedidoTela &p) -> QWidget * {
        return new TfrmMesas(dados, p.Dono);
    });
    telas.Registrar(QStringLiteral("TfrmMaquinaCartao"), [&](const TPedidoTela &p) -> QWidget * {
        return new TfrmMaquinaCartao(dados, p.Dono);
    });
    telas.Registrar(QStringLiteral("TfrmEntregador"), [&](const TPedidoTela &p) -> QWidget * {
        return new TfrmEntregador(dados, p.Dono);
    });
    // The sales app's database: push and the orders waiting there.
    telas.Registrar(QStringLiteral("TFrmSincronizar"), [&](const TPedidoTela &p) -> QWidget * {
        return new TFrmSincronizar(dados, p.Dono);
    });
    telas.Registrar(QStringLiteral("TFrmPedidoWeb"), [&](const TPedidoTela &p) -> QWidget * {
        return new TFrmPedidoWeb(dados, p.Dono);
    });
    telas.Registrar(QStringLiteral("TfrmTerminais"), [&](const TPedidoTela &p) -> QWidget * {
        return new TfrmTerminais(dados, p.Dono);
    });
    telas.Registrar(QStringLiteral("TfrmContador"), [&](const TPedidoTela &p) -> QWidget * {
        return new TfrmContador(dados, p.Dono);
    });
    telas.Registrar(QStringLiteral("TFrmSpedSP"), [&](const TPedidoTela &p) -> QWidget * {
        return new TFrmSpedSP(dados, sped::TDadosSped::Instancia(), p.Dono);
    });
    telas.Registrar(QStringLiteral("TfrmSintegra"), [&](const TPedidoTela &p) -> QWidget * {
        return new TfrmSintegra(dados, p.Dono);
    });
    telas.Registrar(QStringLiteral("TFrmSpedSf"), [&](const TPedidoTela &p) -> QWidget * {
        return new TFrmSpedSf(dados, nullptr, p.Dono);
    });
    // "Testar TEF" opens the card terminal's administrative menu once the layer is up (the
    // back office makes its card terminal layer for it).
    tef::InstalarTef(dados);
    TfrmTerminais::OnAdministrativoTef = []() -> QString {
        auto *tef = dynamic_cast<tef::TTef *>(servicos::Tef());
        if (!tef)
            return QStringLiteral("O TEF não foi iniciado.");
        // The terminal's window shows the menu, and its refusal when it refuses.
        tef->Administrativo();
        return QString();
    };
    // Users and rights open only for a supervisor (or with a supervisor's authorisation); anyone
    // changes their own password.
    telas.Registrar(QStringLiteral("TFrmUsuarios"), [&](const TPedidoTela &p) -> QWidget * {
        if (!permissoes::PodeAbrir(dados, QStringLiteral("Abrir o cadastro de usuários.")))
            return nullptr;
        return new TFrmUsuarios(dados, false, p.Dono);
    });
    telas.Registrar(QStringLiteral("TfrmPermissoes"), [&](const TPedidoTela &p) -> QWidget * {
        if (!permissoes::PodeAbrir(dados, QStringLiteral("Abrir o controle de permissões.")))
            return nullptr;
        return new TfrmPermissoes(dados, p.Dono);
    });
    telas.Registrar(QStringLiteral("TFrmTrocaSenha"), [&](const TPedidoTela &p) -> QWidget * {
        return new TFrmTrocaSenha(dados, p.Dono);
    });
    // Companies: the list opens the register of one company (and its PIX credentials).
    telas.Registrar(QStringLiteral("TfrmConsEmpresa"), [&](const TPedidoTela &p) -> QWidget * {
        return new TfrmConsEmpresa(dados, p.Dono);
    });
    // People: the list (a tab) opens the register, the credit statement and the sales report.
    telas.Registrar(QStringLiteral("TfrmPessoas"), [&](const TPedidoTela &p) -> QWidget * {
        return new TfrmPessoas(dados, p.Dono);
    });

    // The queue sends each receipt with the settings of the receipt's own company: the fiscal
    // module reads the active company, so it is pointed at that company for the reading only.
    TfrmPrincipal::OnConfigurarNFCe = [&dados](int empresa, nfce::TComponenteNFCe &comp) {
        const int ativa = dados.idEmpresa;
        struct Volta {
            TDados &d;
            int e;
            ~Volta() { d.idEmpresa = e; }
        } volta{dados, ativa};
        dados.idEmpresa = empresa;
        TdmNFe(dados).ConfigurarComponenteNFCe(comp);
    };
    // A receipt the checkout issued in contingency leaves the fiscal stock when the back office
    // gets it authorised (queue, transmit or rebuild), once, as the checkout does for its own.
    nfce::TServiceNFCe::OnNotaAutorizada = [&dados, &estoque](int master) {
        const QString fiscal = dados.Conexao
                                   .scalar(QStringLiteral("SELECT E.EXIBE_ESTOQUE_FISCAL FROM NFCE_MASTER M JOIN EMPRESA E "
                                                          "ON E.CODIGO = M.FKEMPRESA WHERE M.CODIGO = :M"),
                                           {{QStringLiteral("M"), master}})
                                   .toString()
                                   .trimmed();
        dados.Conexao.commit();
        estoque.AtualizaEstoqueFiscal(QStringLiteral("NFCE"), master, QStringLiteral("S"), fiscal);
    };
    // Card sales a power loss left approved and unconfirmed are undone, their rows cleared.
    TfrmPrincipal::OnDesfazerPendentesTEF = [&dados] {
        tef::DesfazerPendentesPorQuedaDeEnergia(QString(), [&dados](const QString &nsu) { dados.LimpaTEF(nsu); });
    };

    // The sale screen the menu opens is the checkout's: its closing form gets the same parts
    // (money, customer, the receipt's outcome, cards, PIX), or a sale would end without its receipt.
    LigarPartesDoVuk(dados);
    // Settings secrets stored by older versions (scrambled or plain) are sealed now, once.
    try {
        config::SelarSegredosAntigos(dados.Conexao);
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Configuracao"), QStringLiteral("selagem dos segredos"), QString::fromUtf8(e.what()));
    }
    // Provider secrets still in the clear (older rows or company columns) are sealed now.
    try {
        pix::SelarSegredosPix(dados.Conexao);
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("PIX"), QStringLiteral("selagem dos segredos"), QString::fromUtf8(e.what()));
    }
    // Bank-slip API credentials still in the clear (older rows, the old parameters' copy).
    try {
        financeiro::boleto::SelaCredenciaisCobranca(dados.Conexao);
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Boleto"), QStringLiteral("selagem dos segredos"), QString::fromUtf8(e.what()));
    }

    // Quotations: the list as a tab; its entry opens the product and person registers when the
    // user may open them from the menu.
    telas.Registrar(QStringLiteral("TfrmOrcamento"), [&](const TPedidoTela &p) -> QWidget * { return new TfrmOrcamento(dados, p.Dono); });
    // The sales list and its documents.
    telas.Registrar(QStringLiteral("TfrmPedidoVenda"), [&](const TPedidoTela &p) -> QWidget * { return new TfrmPedidoVenda(dados, p.Dono); });
    TfrmCadOrcamento::OnAbrirProduto = [&estoque](TDados &d, int produto, QWidget *pai) {
        TFrmCadProduto f(d, estoque, pai);
        if (produto > 0)
            f.AbrirProduto(produto);
        f.exec();
    };
    TfrmCadOrcamento::OnNovaPessoa = [](TDados &d, QWidget *pai) { AbrirCadastroPessoa(d, 0, {}, pai); };
    TfrmCadOrcamento::PodeProdutos = [](TDados &d) {
        const QString menu = d.aMenu;
        const bool pode = LerDireitosTela(d, QStringLiteral("MnProdutos"), QStringLiteral("TfrmProdutos")).visualizar;
        d.aMenu = menu;
        return pode;
    };
    TfrmCadOrcamento::PodePessoas = [](TDados &d) {
        const QString menu = d.aMenu;
        const bool pode = LerDireitosTela(d, QStringLiteral("MnContatos"), QStringLiteral("TfrmPessoas")).visualizar;
        d.aMenu = menu;
        return pode;
    };

    // The service-order editor: CodigoInicial 0 enters a new order, above 0 changes that one, or
    // views it when Tag is 3 (the list's F2 new, F3 change, F11 view).
    telas.Registrar(QStringLiteral("TfrmCadOS"), [&](const TPedidoTela &p) -> QWidget * {
        const os::TModoOS modo = p.CodigoInicial <= 0 ? os::TModoOS::Novo : p.Tag == 3 ? os::TModoOS::Visualizar : os::TModoOS::Alterar;
        return new TfrmCadOS(dados, modo, p.CodigoInicial, p.Dono);
    });
    TfrmCadOS::OnNovoProduto = [&estoque](TDados &d, QWidget *pai) {
        TFrmCadProduto f(d, estoque, pai);
        f.Inserir({});
        f.exec();
    };
    TfrmCadOS::OnNovaPessoa = [](TDados &d, QWidget *pai) { AbrirCadastroPessoa(d, 0, {}, pai); };
    TfrmCadOS::PodeProdutos = TfrmCadOrcamento::PodeProdutos;
    TfrmCadOS::PodePessoas = TfrmCadOrcamento::PodePessoas;
    os::OnAutorizarSupervisorOS = [](const QString &motivo) { return TFrmSupervisor::Autorizar(motivo); };
    // The customer messages: the editor's Ctrl+W and questions, the list's pop-up item and
    // budget print, and the templates screen of OS > Configurações.
    TfrmCadOS::OnAbrirWhats = [](int os, const QString &evento, const QString &anexo, QWidget *pai) { os::AbrirWhatsOS(os, evento, anexo, pai); };
    TfrmConsOS::OnAbrirWhats = [](int os, const QString &evento, QWidget *pai) { os::AbrirWhatsOS(os, evento, QString(), pai); };
    telas.Registrar(QStringLiteral("TfrmCadMsgOS"), [&](const TPedidoTela &p) -> QWidget * { return new os::TfrmCadMsgOS(dados, p.Dono); });
    // The receive dialog opens the till through the sub-till form (TDados::tela is "OS").
    os::TfrmReceberOS::OnAbrirCaixa = [](TDados &d, QWidget *pai) {
        TfrmAbreCaixa abertura(d, pai);
        abertura.Preparar();
        abertura.exec();
    };
#ifdef VAREJO_OS_COBRANCAS
    os::InstalarCobrancasReceberOS();
#endif

    // NF-e: the editor (callers pass the note's code in CodigoInicial; 0 opens a new note) and the
    // carriers' list.
    telas.Registrar(QStringLiteral("TfrmCadNFe"), [&](const TPedidoTela &p) -> QWidget * {
        auto *f = new TfrmCadNFe(dados, dmNFe, estoque, p.Dono);
        f->Abrir(p.CodigoInicial);
        if (p.Tag == 10) {
            // The draft of a sale's NF-e, for review: saved and left here, transmitted later.
            f->cxGravar->setEnabled(true);
            f->cxSair->setEnabled(true);
            f->cxTransmitir->setEnabled(false);
        }
        return f;
    });
    // The closing form's "NF-e" of a sale hands its draft to the editor above.
    auto rotinasNFeVenda = TfrmPrincipal::OnRegistrarRotinas;
    TfrmPrincipal::OnRegistrarRotinas = [rotinasNFeVenda](TAbridorTelas &a) {
        if (rotinasNFeVenda)
            rotinasNFeVenda(a);
        fechamento::TNFeVenda::OnAbrirEditor = [&a](TDados &d, int nota, QWidget *pai) {
            TPedidoTela p;
            p.AMenu = d.aMenu;
            p.Tag = 10;
            p.CodigoInicial = nota;
            p.Dono = pai;
            a.AbrirModal(QStringLiteral("TfrmCadNFe"), p, QStringLiteral("NF-e"));
        };
    };
    telas.Registrar(QStringLiteral("TfrmTransportadora"), [&](const TPedidoTela &p) -> QWidget * {
        return new TfrmTransportadora(dados, p.Dono);
    });
    // The transport registers (modal, from Fiscal > Transportadora).
    telas.Registrar(QStringLiteral("TfrmTomador"), [&](const TPedidoTela &p) -> QWidget * { return new TfrmTomador(dados, p.Dono); });
    telas.Registrar(QStringLiteral("TfrmVeiculos"), [&](const TPedidoTela &p) -> QWidget * { return new TfrmVeiculos(dados, p.Dono); });
    telas.Registrar(QStringLiteral("TfrmRemetente"), [&](const TPedidoTela &p) -> QWidget * { return new TfrmRemetente(dados, p.Dono); });
    telas.Registrar(QStringLiteral("TfrmDestinatario"), [&](const TPedidoTela &p) -> QWidget * { return new TfrmDestinatario(dados, p.Dono); });
    TfrmCadNFe::OnCadastroPessoa = [](TDados &d, int pessoa) { AbrirCadastroPessoa(d, pessoa); };
    TfrmCadNFe::OnMostrarDanfe = [](const relatorio::TRelatorio &rel, int copias, const QString &titulo, QWidget *pai) {
        const_cast<relatorio::TRelatorio &>(rel).CopiasNaVisualizacao = copias;
        rel.visualizar(pai, titulo);
    };

    // The NF-e list (a tab): the editor on a note through the screen registry; the DANFE print and
    // the customer picker stay unset until those parts are in this build.
    telas.Registrar(QStringLiteral("TfrmConsNFe"), [&](const TPedidoTela &p) -> QWidget * { return new TfrmConsNFe(dados, dmNFe, estoque, p.Dono); });
    // The MDF-e editor's registers, modal: recipients, a new carrier, a new vehicle.
    TfrmCadMDFe::OnAbrirCadastro = [](TDados &d, TfrmCadMDFe::TCadastro qual, QWidget *pai) {
        const QString menuAntes = d.aMenu;
        const auto volta = qScopeGuard([&] { d.aMenu = menuAntes; });
        if (qual == TfrmCadMDFe::TCadastro::Transportadora) {
            d.aMenu = QStringLiteral("MnTransportadoras");
            TfrmTransportadora t(d, pai);
            t.hide();
            t.Novo();   // the carrier record on a new carrier, modal
            return;
        }
        // shown as its own modal window, as the main menu shows these registers
        std::unique_ptr<TfrmCadastroTransporte> c;
        if (qual == TfrmCadMDFe::TCadastro::Veiculos) {
            d.aMenu = QStringLiteral("MnVeiculos");
            c = std::make_unique<TfrmVeiculos>(d, nullptr);
        } else {
            d.aMenu = QStringLiteral("MnDestinatario");
            c = std::make_unique<TfrmDestinatario>(d, nullptr);
        }
        Q_UNUSED(pai);
        c->setWindowModality(Qt::ApplicationModal);
        c->setAttribute(Qt::WA_DeleteOnClose, false);
        c->show();
        if (qual == TfrmCadMDFe::TCadastro::Veiculos)
            c->Novo();
        QEventLoop laco;
        while (c->isVisible())
            laco.processEvents(QEventLoop::WaitForMoreEvents);
    };

    // The road CT-e list (a tab), on the program's CT-e data module; the CT-e goes to the authority
    // with the NF-e's certificate and trust list, at the CT-e addresses of the company's state.
    telas.Registrar(QStringLiteral("TfrmConsCTe_Rodo"), [&](const TPedidoTela &p) -> QWidget * {
        return cte::dmCTe ? new TfrmConsCTe_Rodo(dados, *cte::dmCTe, p.Dono) : nullptr;
    });
    cte::InstalarDacteNoEmail(dados, QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Relatorio")));
    cte::ConexaoSefazCTe().Cliente = [&dados, &dmNFe]() {
        dmNFe.ConfiguraNFe(QStringLiteral("NFe"));
        dfe::ConfigSefaz s = dmNFe.Cliente().config();
        s.modelo = dfe::Modelo::CTe;
        TdmNFe::AplicarEnderecosHomologacao(dados.PastaPrograma(), s.uf, dfe::Modelo::CTe, s.ambiente);
        return dfe::ClienteSefaz(s);
    };
    cte::ConexaoSefazCTe().Assinador = [&dmNFe]() -> const dfe::Assinador & {
        static std::unique_ptr<dfe::Assinador> assinador;
        static QString marca;
        dmNFe.ConfiguraNFe(QStringLiteral("NFe"));
        const dfe::Certificado c = dmNFe.Certificado();
        if (!c)
            throw std::runtime_error("Certificado digital não configurado");
        const QString m = QString::fromLatin1(c->certificadoPem().toBase64().right(64));
        if (!assinador || m != marca) {
            assinador = std::make_unique<dfe::Assinador>(c);
            marca = m;
        }
        return *assinador;
    };
    // The CT-e OS list (a tab), on the same data module; its client is of model 67 (the CT-e OS
    // reception), the certificate and addresses the road CT-e's.
    telas.Registrar(QStringLiteral("TfrmConsCTe"), [&](const TPedidoTela &p) -> QWidget * {
        return cte::dmCTe ? new TfrmConsCTe(dados, *cte::dmCTe, p.Dono) : nullptr;
    });
    cte::ConexaoSefazCTeOS().Cliente = [&dados, &dmNFe]() {
        dmNFe.ConfiguraNFe(QStringLiteral("NFe"));
        dfe::ConfigSefaz s = dmNFe.Cliente().config();
        s.modelo = dfe::Modelo::CTeOS;
        TdmNFe::AplicarEnderecosHomologacao(dados.PastaPrograma(), s.uf, dfe::Modelo::CTeOS, s.ambiente);
        return dfe::ClienteSefaz(s);
    };
    cte::ConexaoSefazCTeOS().Assinador = cte::ConexaoSefazCTe().Assinador;
    // The MDF-e list (a tab), on the program's MDF-e data module.
    telas.Registrar(QStringLiteral("TfrmConsMDFe"), [&](const TPedidoTela &p) -> QWidget * {
        return TDmMDFe::Atual() ? new TfrmConsMDFe(dados, *TDmMDFe::Atual(), p.Dono) : nullptr;
    });
    auto rotinasAnteriores = TfrmPrincipal::OnRegistrarRotinas;
    TfrmPrincipal::OnRegistrarRotinas = [rotinasAnteriores, &dados](TAbridorTelas &a) {
        if (rotinasAnteriores)
            rotinasAnteriores(a);
        // Until the editor is in the build, the list says so before writing a new note.
        if (!RegistroTelas().Tem(QStringLiteral("TfrmCadNFe"))) {
            TfrmConsNFe::OnAbrirEditor = nullptr;
            return;
        }
        TfrmConsNFe::OnAbrirEditor = [&a, &dados](int codigo, int tag, QWidget *pai) {
            TPedidoTela p;
            p.AMenu = dados.aMenu;
            p.Tag = tag;
            p.CodigoInicial = codigo;
            p.Dono = pai;
            a.AbrirModal(QStringLiteral("TfrmCadNFe"), p, QStringLiteral("NF-e"));
        };
    };
    // The NF-e list shows the DANFE in the report preview, the e-mail form attaches it, and the
    // customer filter uses the one customer and supplier picker.
    TfrmConsNFe::OnMostrarDanfe = [](const relatorio::TRelatorio &rel, int copias, const QString &titulo, QWidget *pai) {
        const_cast<relatorio::TRelatorio &>(rel).CopiasNaVisualizacao = copias;
        rel.visualizar(pai, titulo);
    };
    TEnvioEmailDocumento::OnDanfeNFe = [](const QString &xml) { return nfe::DanfeNFePdfDoXml(xml); };
    TfrmConsNFe::OnEscolherCliente = [&dados](QWidget *pai) { return EscolherClienteFornecedor(dados.Conexao, pai); };
    // The editor's "Gerar parcelas" and "Boletos" open the note's instalment panel once the note is saved.
    auto painelFatura = [&dados](TfrmCadNFe &f) {
        if (!f.Gravar() || f.CodigoNota() <= 0)
            return;
        QDialog janela(&f);
        janela.setWindowTitle(QStringLiteral("Parcelas da NF-e"));
        auto *v = new QVBoxLayout(&janela);
        auto *painel = new TPainelFaturaNFe(dados, &janela);
        v->addWidget(painel);
        painel->DefinirNota(f.CodigoNota(), nfe::NotaEditavel(f.Situacao()));
        painel->Recarregar();
        janela.resize(760, 420);
        janela.exec();
    };
    // F6 of the editor: the import of a recorded document's items.
    TfrmCadNFe::OnImportar = [&dados](TfrmCadNFe &f) { TfrmImportarNFe::Executar(dados, f); };
    TfrmCadNFe::OnGerarParcelas = painelFatura;
    TfrmCadNFe::OnBoletos = painelFatura;
    // Label print queue, scale load files and production of composed products.
    telas.Registrar(QStringLiteral("TfrmEtiquetas"), [&](const TPedidoTela &p) -> QWidget * { return new TfrmEtiquetas(dados, p.Dono); });
    telas.Registrar(QStringLiteral("TfrmBalanca"), [&](const TPedidoTela &p) -> QWidget * { return new TfrmBalanca(dados, p.Dono); });
    telas.Registrar(QStringLiteral("TfrmFabricar"), [&](const TPedidoTela &p) -> QWidget * {
        return new TfrmFabricar(dados, estoque, p.AMenu, p.Dono);
    });
    // The sale order screen: from the sales list's "F2 · Nova" and "F3 · Alterar"; it finishes
    // through the closing form, opens the cash and the product and person registers.
    const auto abrirPedido = [&estoque](TDados &d, int codigo, const QString &cliente, QWidget *pai) {
        TfrmCadvenda f(d, estoque, pai);
        if (codigo > 0) {
            f.Tag = 1;
            f.vpessoa = cliente;
            if (!f.AbreVenda(codigo))
                return;
        }
        if (f.Preparar())
            f.exec();
    };
    TfrmPedidoVenda::OnNovaVenda = [abrirPedido](TDados &d, QWidget *pai) { abrirPedido(d, 0, QString(), pai); };
    TfrmPedidoVenda::OnAlterarVenda = [abrirPedido](TDados &d, int venda, const QString &cliente, QWidget *pai) {
        abrirPedido(d, venda, cliente, pai);
    };
    TfrmCadvenda::OnFechamento = [](TDados &d, int venda, QWidget *pai) { return FecharVenda(d, venda, true, pai); };
    TfrmCadvenda::OnAbrirCaixa = [](TDados &d, QWidget *pai) {
        const QString tela = d.tela;
        d.tela = QStringLiteral("TOLVEX");
        TfrmAbreCaixa abertura(d, pai);
        abertura.Preparar();
        abertura.exec();
        d.tela = tela;
        return true;
    };
    TfrmCadvenda::OnNovoProduto = [&estoque](TDados &d, QWidget *pai) {
        TFrmCadProduto f(d, estoque, pai);
        f.exec();
    };
    TfrmCadvenda::OnNovaPessoa = [](TDados &d, QWidget *pai) { AbrirCadastroPessoa(d, 0, {}, pai); };
    // The notification centre generates the due orders of the recurring service contracts.
    notificacoes::DefinirGeradorDeRecorrencia([](int &oGeradas, QString &oMsg) { return os::TOSController::GerarOSRecorrentes(oGeradas, oMsg); });
    // The service-order list opens the editor through the main window's opener.
    auto rotinasOS = TfrmPrincipal::OnRegistrarRotinas;
    TfrmPrincipal::OnRegistrarRotinas = [rotinasOS](TAbridorTelas &a) {
        if (rotinasOS)
            rotinasOS(a);
        TfrmConsOS::OnAbrirEditor = [&a](TModoEditorOS modo, int os, const QString &, QWidget *pai) {
            TPedidoTela p;
            p.AMenu = QStringLiteral("MnServicos");
            p.Tag = int(modo);
            p.CodigoInicial = os;
            p.Dono = pai ? pai : QApplication::activeWindow();
            a.AbrirModal(QStringLiteral("TfrmCadOS"), p, QStringLiteral("Ordem de Serviço"));
        };
        // Billing from the list (F9) and from the editor; the NF-e draft is reviewed in the
        // invoice editor with transmit off.
        TfrmConsOS::OnFaturar = [](int os, QWidget *pai) { os::FaturarOrdemServico(os, os::TOrigemFaturamento::Lista, pai); };
        os::OnRevisarNFeOS = [&a](int nfe, QWidget *pai) {
            TPedidoTela p;
            p.AMenu = QStringLiteral("MnServicos");
            p.Tag = 10;
            p.CodigoInicial = nfe;
            p.Dono = pai ? pai : QApplication::activeWindow();
            a.AbrirModal(QStringLiteral("TfrmCadNFe"), p, QStringLiteral("NF-e"));
            return os::NFeEmitida(nfe);
        };
    };
    // Service orders: types register, recurring contracts, technicians' agenda and reports (modal).
    telas.Registrar(QStringLiteral("TfrmCadTipoOS"), [&](const TPedidoTela &p) -> QWidget * { return new TfrmCadTipoOS(dados, p.Dono); });
    telas.Registrar(QStringLiteral("TfrmRecorrenciaOS"), [&](const TPedidoTela &p) -> QWidget * { return new TfrmRecorrenciaOS(dados, p.Dono); });
    telas.Registrar(QStringLiteral("TfrmAgendaOS"), [&](const TPedidoTela &p) -> QWidget * { return new TfrmAgendaOS(dados, p.Dono); });
    telas.Registrar(QStringLiteral("TfrmRelOS"), [&](const TPedidoTela &p) -> QWidget * { return new TfrmRelOS(dados, p.Dono); });
    // The agenda opens an order read-only in the editor "TfrmCadOS" (Tag 3), once it is in the build.
    auto rotinasAgenda = TfrmPrincipal::OnRegistrarRotinas;
    TfrmPrincipal::OnRegistrarRotinas = [rotinasAgenda](TAbridorTelas &a) {
        if (rotinasAgenda)
            rotinasAgenda(a);
        TfrmAgendaOS::OnAbrirOS = [&a](int os, QWidget *pai) {
            if (!RegistroTelas().Tem(QStringLiteral("TfrmCadOS"))) {
                TDialogo::Informar(QString::fromUtf8("Agenda de Técnicos"), TextoTelaIndisponivel());
                return;
            }
            TPedidoTela p;
            p.AMenu = QStringLiteral("MnServicos");
            p.Tag = int(TModoEditorOS::Visualizar);
            p.CodigoInicial = os;
            p.Dono = pai ? pai : QApplication::activeWindow();
            a.AbrirModal(QStringLiteral("TfrmCadOS"), p, QString::fromUtf8("Ordem de Serviço"));
        };
    };
}
