/*
 * Carries out what happens to a sale once its payments are entered: conclusion, receipt
 * transmission, printed or sent order, or finish without a document. InstalarDesfechoNoFechamento
 * fills the window's static hooks. The conclude, transmit and order hooks each build a short-lived
 * TDesfechoVenda for the window's sale, then turn its answer into visible buttons, a page change
 * or a closed window. Those objects share the one fiscal component, and their callbacks refer back
 * to the window. The hooks keep the address of the TDados given at installation, so it must
 * outlive them.
 */
#include "payment/ui/DesfechoFechamento.h"

#include "checkout/ui/TemaVuk.h"
#include "core/cash/ImpressoraTerminal.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "payment/DesfechoVenda.h"
#include "payment/EstoqueFiscalVenda.h"
#include "finance/ImpressaoFechamento.h"
#include "finance/PedidoVenda.h"
#include "payment/ui/DinheiroFechamento.h"
#include "payment/ui/FechaVenda.h"
#include "payment/saleorder/ui/DialogosDinheiro.h"
#include "ui/Dialogo.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>

namespace fechamento {

// Replaceable. pedido() tests it before calling: when empty, a warning is logged, nothing is
// printed and the sale still ends.
std::function<void(TDados &, int, bool, bool)> OnImprimirPedido = [](TDados &d, int venda, bool a4, bool entrega) {
    a4 ? ImprimirPedidoA4(d, venda, entrega) : ImprimirPedido80mm(d, venda, entrega);
};
std::function<QString(TDados &, int, bool)> OnGerarPdfPedido = [](TDados &d, int venda, bool entrega) {
    return GerarPdfPedido(d, venda, entrega);
};
std::function<void(nfce::TComponenteNFCe &)> OnConfigurarComponente;

nfce::TComponenteNFCe &ComponenteDoFechamento()
{
    // Built on the first call and kept until the program ends, so settings put into it for one
    // sale are still there for the next.
    static nfce::TComponenteNFCe componente;
    return componente;
}

namespace {

const QString kFechamento = QStringLiteral("Fechamento");

QString pastaPrograma(TDados &d) { return d.Sispath.isEmpty() ? QDir::currentPath() : d.Sispath; }

// Configures the printer only when it is not active yet. A printer that stays inactive is reported
// to the operator, but the function returns normally, so the caller goes on and ends the sale.
void imprimirNaBobina(const QString &texto, bool logo)
{
    impressao::TDMImpressao &m = DMImpressao();
    if (!m.Ativo())
        m.ConfiguraImpressora();
    if (!m.Ativo()) {
        TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Erro ao imprimir!"));
        return;
    }
    if (logo)
        m.ImprimeLogo();
    m.ImprimeTexto(texto);
}

// The callbacks hold the window by reference, so the returned object must not outlive it. Callers
// keep it as a local of the hook that is running.
std::unique_ptr<TDesfechoVenda> desfecho(TDados &d, TfrmFechaVenda &f)
{
    auto dv = std::make_unique<TDesfechoVenda>(d, f.Venda(), ComponenteDoFechamento());
    dv->vTelaPEDIDO = f.vTelaPEDIDO;
    if (OnConfigurarComponente)
        dv->ConfigurarComponente = OnConfigurarComponente;
    dv->Progresso = [&f](const QString &t, int p) { f.MostrarProgresso(t, p); };
    TNFCeVenda &n = dv->NFCe();
    n.AbrirGaveta = [] {
        impressao::TDMImpressao &m = DMImpressao();
        m.ConfiguraImpressora();
        m.PosPrinter().AbrirGaveta(0);
    };
    n.EnviarPorWhatsApp = [&d, &f](const QString &anexo, const QString &palavra) { EnviarPorWhatsApp(d, f.Venda(), anexo, palavra); };
    return dv;
}

// The destination is asked first: cancelling there leaves the sale untouched. After that, every
// path that does not throw reaches EncerrarVendaSemNota, even when nothing was printed.
void pedido(TDados &d, TfrmFechaVenda &f)
{
    auto dv = desfecho(d, f);
    if (!dv->PerguntarDestinoCupom(QStringLiteral("Pedido"), QStringLiteral("Finalizar esta venda sem nota fiscal. O que fazer com o pedido?")))
        return;
    f.cxPedido->setEnabled(false);
    // Re-enables the order button on any exit, including an exception from printing or from ending
    // the sale, so the operator can try again.
    struct Reabilita {
        TfrmFechaVenda &f;
        ~Reabilita() { f.cxPedido->setEnabled(true); }
    } reabilita{f};
    f.MostrarProgresso(QStringLiteral("Preparando a impressora"), 15);
    const TTerminalVenda t = LerTerminal(d);
    const bool entrega = f.chkEntrega && f.chkEntrega->isChecked();
    // The drawer opens before the destination is looked at, so an order sent by WhatsApp opens it
    // too. A drawer failure is only logged, as it must not hold back the order.
    if (t.UsaGaveta == u"S") {
        try {
            impressao::TDMImpressao &m = DMImpressao();
            m.ConfiguraImpressora();
            m.PosPrinter().AbrirGaveta(0);
        } catch (const std::exception &e) {
            TLog::Erro(kFechamento, QStringLiteral("pedido: nao abriu a gaveta"), QString::fromUtf8(e.what()));
        }
    }
    f.MostrarProgresso(QStringLiteral("Imprimindo o pedido"), 45);
    // When the PDF cannot be made, sending still goes ahead with an empty attachment name.
    if (dv->Destino == ddWhatsApp) {
        QString pdf;
        try {
            if (OnGerarPdfPedido)
                pdf = OnGerarPdfPedido(d, f.Venda(), entrega);
        } catch (...) {
            pdf.clear();
        }
        EnviarPorWhatsApp(d, f.Venda(), pdf, QStringLiteral("pedido"));
    } else if (dv->Destino == ddImprimir) {
        // Types 1 and 3 use the report hook, with A4 only for type 1. Type 2 prints text on the
        // roll. Any other type prints nothing.
        if (t.TipoImpressora == u"1" || t.TipoImpressora == u"3") {
            // The payment summary is stored and committed before the hook runs, so a report that
            // reads the sale finds it there.
            d.Conexao.execute(QStringLiteral("UPDATE VENDAS_MASTER SET FORMA_PAGAMENTO = :F WHERE CODIGO = :V"),
                              {{QStringLiteral("F"), ResumoFormasPagamento(LerDadosVenda(d, f.Venda()))}, {QStringLiteral("V"), f.Venda()}});
            d.Conexao.commit();
            if (OnImprimirPedido)
                OnImprimirPedido(d, f.Venda(), t.TipoImpressora == u"1", entrega);
            else
                TLog::Aviso(kFechamento, QStringLiteral("pedido sem modelo de relatorio"), QStringLiteral("venda %1").arg(f.Venda()));
        } else if (t.TipoImpressora == u"2") {
            ImprimirDAV(d, f.Venda(), pastaPrograma(d), entrega, [](const QString &x) { imprimirNaBobina(x, true); });
            const QString segunda =
                d.Conexao.scalar(QStringLiteral("SELECT SEGUNDA_VIA_NFCE FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), d.idEmpresa}})
                    .toString()
                    .trimmed();
            // The second copy is offered only when the terminal is set to exactly one copy and the
            // company's flag is S.
            if (t.NVias == 1 && segunda == u"S"
                && TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Deseja Imprimir Segunda Via NFC-e?")))
                ImprimirDAV(d, f.Venda(), pastaPrograma(d), entrega, [](const QString &x) { imprimirNaBobina(x, true); });
            // An inactive printer skips the ticket silently here, unlike imprimirNaBobina, which
            // shows an error.
            ImprimirTickets(d, f.Venda(), pastaPrograma(d), [](const QString &x) {
                impressao::TDMImpressao &m = DMImpressao();
                m.ConfiguraImpressora();
                if (m.Ativo())
                    m.ImprimeTexto(x);
            });
        }
    }
    f.MostrarProgresso(QStringLiteral("Gravando a venda"), 85);
    f.EncerrarVendaSemNota(true);
}

} // namespace

void MostrarItensSemSaldoFiscal(TDados &dados, int venda, QWidget *pai)
{
    TfrmEstoque_FI_Insuficiente f(dados, pai);
    // Abrir has to load the list first, because its result decides whether the dialog appears at
    // all.
    if (f.Abrir(venda) > 0)
        f.exec();
}

void InstalarDesfechoNoFechamento(TDados &dados)
{
    TDados *d = &dados;
    // Items short of fiscal stock are listed before the receipt is refused.
    TEstoqueFiscalVenda::OnListarItensSemSaldo = [](TDados &dd, int venda) {
        // The hook receives no window, so the modal one on screen becomes the parent of the list.
        MostrarItensSemSaldoFiscal(dd, venda, QApplication::activeModalWidget());
    };
    // Assigned without a test, while InstalarDinheiroNoFechamento only fills an empty hook. This
    // conclusion therefore wins whichever installer runs first.
    TfrmFechaVenda::OnConcluir = [d](TfrmFechaVenda &f) {
        auto dv = desfecho(*d, f);
        dv->Dinheiro = [d, &f] { return ConcluirDinheiro(*d, f.Venda()); };
        const TFimConclusao fim = dv->Concluir();
        switch (fim) {
        case TFimConclusao::Parou:
            // A card approved before the stop shows as approved.
            f.AtualizarValoresDosCartoes();
            return;
        case TFimConclusao::Finalizada:
            f.FecharFinalizada();
            return;
        default:
            break;
        }
        // With MantemTransmitir set, the transmit button keeps the visibility it already had.
        if (!dv->Botoes.MantemTransmitir)
            f.cxTransmitir->setVisible(dv->Botoes.Transmitir);
        f.cxPedido->setVisible(dv->Botoes.Pedido);
        f.cxFinalizar->setVisible(dv->Botoes.Finalizar);
        f.cxNFe->setVisible(dv->Botoes.NFe);
        if (f.chkEntrega) {
            // A delivery sale always prints the customer's address: the box is ticked and locked.
            const bool delivery = d->FTIpoVuk == u"DELIVERY";
            f.chkEntrega->setEnabled(!delivery);
            if (delivery)
                f.chkEntrega->setChecked(true);
        }
        // The outcome page comes up before an automatic order or finish, because the progress
        // strip those steps write to is on that page.
        f.MostrarDesfecho();
        if (fim == TFimConclusao::Pedido)
            pedido(*d, f);
        else if (fim == TFimConclusao::Finalizar)
            f.EncerrarVendaSemNota(false);
    };
    TfrmFechaVenda::OnTransmitir = [d](TfrmFechaVenda &f) {
        auto dv = desfecho(*d, f);
        // Disabled during the transmission so that F4 or a click cannot start a second one.
        f.cxTransmitir->setEnabled(false);
        bool fim = false;
        try {
            fim = dv->Transmitir();
        } catch (const std::exception &) {
            // shown by the action; the form stays open with the money records
        }
        f.cxTransmitir->setEnabled(true);
        if (fim)
            f.FecharFinalizada();
    };
    TfrmFechaVenda::OnPedido = [d](TfrmFechaVenda &f) { pedido(*d, f); };
    TfrmFechaVenda::OnFinalizar = [](TfrmFechaVenda &f) {
        if (TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Finalizar esta venda sem emitir nota fiscal?")))
            f.EncerrarVendaSemNota(false);
        else
            TLog::Info(kFechamento, QStringLiteral("desfecho recusado na confirmacao"),
                       QStringLiteral("venda %1 | Finalizar esta venda sem emitir nota fiscal?").arg(f.Venda()));
    };
}

} // namespace fechamento
