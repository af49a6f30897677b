#include "apps/orvalen/Ligacoes.h"

#include "apps/orvalen/principal/AberturaTelas.h"
#include "apps/orvalen/principal/FrmPrincipal.h"
#include "apps/vuk/Ligacoes.h"
#include "catalogue/DMEstoque.h"
#include "catalogue/ui/MovimentoCardex.h"
#include "catalogue/ui/TelasEstoque.h"
#include "core/access/Usuarios.h"
#include "core/access/ui/TelasUsuarios.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "fiscal/nfce/DmNFe.h"
#include "fiscal/nfce/ServiceNFCe.h"
#include "fiscal/nfce/TransmissorNFCe.h"
#include "fiscal/nfce/ui/FrmImportaXML.h"
#include "fiscal/nfce/ui/FrmNFCe.h"
#include "payment/CartoesVenda.h"
#include "payment/econf/ui/ConcFinanceira.h"
#include "payment/pix/DmPix.h"
#include "payment/pix/ui/TelasPix.h"
#include "payment/tef/DesfazimentoEnergia.h"
#include "products/ui/FrmCFOP.h"
#include "products/ui/FrmIBPT.h"
#include "products/ui/FrmICMS.h"
#include "products/ui/Frmibs.h"
#include "registers/ui/TelasPessoas.h"

void LigarPartesDoOrvalen(TDados &dados, TdmNFe &dmNFe, TDMEstoque &estoque)
{
    TRegistroTelas &telas = RegistroTelas();
    telas.Registrar(QStringLiteral("TfrmNFCe"), [&](const TPedidoTela &p) -> QWidget * {
        return new TfrmNFCe(dados, dmNFe, estoque, p.Dono);
    });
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
    // The stock ledger prints the selected fiscal document through the fiscal module.
    TFrmCardex::OnImprimirDocumento = [&dmNFe](const QString &xml, const QString &situacao, const QString &tipo) {
        dmNFe.ImprimirNFe(xml, situacao, tipo, db::Decimal(), db::Decimal(), db::Decimal());
    };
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
    // Provider secrets still in the clear (older rows or company columns) are sealed now.
    try {
        pix::SelarSegredosPix(dados.Conexao);
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("PIX"), QStringLiteral("selagem dos segredos"), QString::fromUtf8(e.what()));
    }
}
