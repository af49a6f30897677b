#include "apps/orvalen/Ligacoes.h"

#include "apps/orvalen/principal/AberturaTelas.h"
#include "apps/orvalen/principal/FrmPrincipal.h"
#include "apps/vuk/Ligacoes.h"
#include "catalogue/DMEstoque.h"
#include "core/data/Dados.h"
#include "core/log/Log.h"
#include "fiscal/nfce/DmNFe.h"
#include "fiscal/nfce/TransmissorNFCe.h"
#include "fiscal/nfce/ui/FrmNFCe.h"
#include "payment/econf/ConcFinanceira.h"
#include "payment/pix/DmPix.h"
#include "payment/pix/ui/TelasPix.h"
#include "payment/tef/DesfazimentoEnergia.h"

void LigarPartesDoOrvalen(TDados &dados, TdmNFe &dmNFe, TDMEstoque &estoque)
{
    TRegistroTelas &telas = RegistroTelas();
    telas.Registrar(QStringLiteral("TfrmNFCe"), [&](const TPedidoTela &p) -> QWidget * {
        return new TfrmNFCe(dados, dmNFe, estoque, p.Dono);
    });
    telas.Registrar(QStringLiteral("TfrmPixConciliacao"), [&](const TPedidoTela &p) -> QWidget * {
        return new pix::TfrmPixConciliacao(dados, p.Dono);
    });
    telas.Registrar(QStringLiteral("TfrmConcFinanceira"), [&](const TPedidoTela &p) -> QWidget * {
        return new econf::TfrmConcFinanceira(dados, p.Dono);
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
    // Card sales a power loss left approved and unconfirmed are undone, their rows cleared.
    TfrmPrincipal::OnDesfazerPendentesTEF = [&dados] {
        tef::DesfazerPendentesPorQuedaDeEnergia(QString(), [&dados](const QString &nsu) { dados.LimpaTEF(nsu); });
    };

    // The sale screen the menu opens closes its sales as the checkout does: money records, customer,
    // the outcome road, cards, PIX and the cancellation's neighbours.
    LigarPartesDoVuk(dados);
    // Provider secrets still in the clear (older rows or company columns) are sealed now.
    try {
        pix::SelarSegredosPix(dados.Conexao);
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("PIX"), QStringLiteral("selagem dos segredos"), QString::fromUtf8(e.what()));
    }
}
