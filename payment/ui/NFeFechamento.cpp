/*
 * Turns the sale of a closing window into a model 55 note that the user reviews before the sale
 * counts as finished. The handler put on the window asks for confirmation, lets TNFeVenda check
 * the sale, then prepares the note and opens it in the editor. The sale is marked and the window
 * closed after the editor answers true; a refused check leaves the window open.
 */
#include "payment/ui/NFeFechamento.h"

#include "base/dialogo/Dialogo.h"
#include "checkout/ui/TemaVuk.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "payment/NFeVenda.h"
#include "payment/ui/ClienteFechamento.h"
#include "payment/ui/FechaVenda.h"

#include <QCoreApplication>

namespace fechamento {

namespace {

const QString kFiscal = QStringLiteral("Fiscal");

QString mensagemDe(const std::exception &e)
{
    if (auto *d = dynamic_cast<const db::Error *>(&e))
        return d->message();
    return QString::fromUtf8(e.what());
}

} // namespace

void EmitirNFeDaVenda(TDados &dados, TfrmFechaVenda &f)
{
    const int venda = f.Venda();
    if (!dados.TerminalCaixa) {
        TLog::Info(kFiscal, QStringLiteral("NF-e 55 fora de um caixa"), QStringLiteral("venda %1").arg(venda));
        return;
    }
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Emitir a NF-e (modelo 55) desta venda?")))
        return;
    TNFeVenda nfe(dados, venda);
    const TNFeVenda::TConferencia c = nfe.Conferir();
    switch (c.Recusa) {
    case TNFeVenda::TRecusa::Nenhuma:
        break;
    case TNFeVenda::TRecusa::CadastroIncompleto:
        if (ConfirmarSimNao(c.Titulo, c.Texto) && TClienteFechamento::OnAbrirCadastroPessoa)
            TClienteFechamento::OnAbrirCadastroPessoa(dados, c.Cliente);
        return;
    default:
        TDialogo::Avisar(c.Titulo, c.Texto);
        return;
    }

    // processEvents in passo lets queued clicks run in the middle of the preparation, so the
    // button stays disabled until the end; otherwise a second click could start another note for
    // the same sale.
    f.cxNFe->setEnabled(false);
    auto passo = [&f](const QString &t, int p) {
        f.MostrarProgresso(t, p);
        QCoreApplication::processEvents();
    };
    bool emitida = false;
    try {
        passo(QStringLiteral("Conferindo a venda"), 10);
        passo(QStringLiteral("Preparando a NF-e"), 25);
        passo(QStringLiteral("Levando a venda para a nota"), 40);
        const int nota = nfe.PrepararNFe();
        passo(QStringLiteral("Levando os itens para a nota"), 55);
        passo(QStringLiteral("Abrindo a nota para revisão"), 90);
        emitida = nfe.AbrirNFeParaRevisao(nota, &f);
        if (emitida) {
            nfe.MarcarVendaComNFe(nota);
            f.vFinalizou = true;
            f.Regras().MarcarVendaFinalizada(QStringLiteral("S"));
        }
    } catch (const std::exception &e) {
        // The rollback has its own try because it can fail too; its error is just logged, and the
        // user still gets the message of the first one.
        try {
            dados.Conexao.rollback();
        } catch (const std::exception &r) {
            TLog::Erro(kFiscal, QStringLiteral("rollback falhou apos erro ao preparar a NFe"), mensagemDe(r));
        }
        TLog::Erro(kFiscal, QStringLiteral("falha ao preparar a NF-e 55 a partir da venda"),
                   QStringLiteral("venda %1 | %2").arg(venda).arg(mensagemDe(e)));
        TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Erro ao preparar NFe: ") + mensagemDe(e));
    }
    f.EsconderProgresso();
    f.cxNFe->setEnabled(true);
    if (emitida)
        f.FecharFinalizada();
}

void InstalarNFeNoFechamento(TDados &dados)
{
    // OnNFe is static and outlives this call, so dados must live as long as the handler stays set.
    TDados *d = &dados;
    TfrmFechaVenda::OnNFe = [d](TfrmFechaVenda &f) { EmitirNFeDaVenda(*d, f); };
}

} // namespace fechamento
