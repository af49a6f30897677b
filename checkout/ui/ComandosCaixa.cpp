/*
 * Runs the cash forms modally for the sale screen and reports back what they decided. Closing
 * gives TFechamentoCaixaVuk a callback that shows the summary form and copies its answer into the
 * closing's own summary, while the plain summary command runs the same form and returns nothing.
 * Importing first makes sure a till is open, offering the opening dialog when there is none, and
 * then shows the import menu.
 */
#include "checkout/ui/ComandosCaixa.h"

#include "checkout/FechamentoCaixaVuk.h"
#include "checkout/VendaVuk.h"
#include "checkout/ui/DialogosCaixa.h"
#include "checkout/ui/FrmImportar.h"
#include "checkout/ui/FrmResumoCaixa.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "ui/Dialogo.h"

namespace vuk {

namespace {

QString titulo(TDados &dados)
{
    return QString::fromUtf8("Resumo Caixa - Usuário:") + dados.vUsuario;
}

} // namespace

bool FecharCaixaDaTela(TDados &dados, TVendaVuk &venda, QWidget *pai)
{
    TFechamentoCaixaVuk fechamento(dados, venda);
    // The form posts the closing on its own summary; what it allows is handed back to the
    // closing, which releases the till only then.
    fechamento.MostrarResumo = [&](TResumoCaixa &resumo) {
        TfrmResumoCaixa form(dados, dados.Lote, dados.idUsuario, 1, false, pai);
        form.setWindowTitle(titulo(dados));
        form.Preparar();
        form.exec();
        resumo.PodeFecharCaixa = form.PodeFecharCaixa();
        return resumo.PodeFecharCaixa;
    };
    return fechamento.Fechar();
}

void MostrarResumoDaTela(TDados &dados, QWidget *pai)
{
    TfrmResumoCaixa form(dados, dados.Lote, dados.idUsuario, 1, true, pai);
    form.setWindowTitle(titulo(dados));
    form.Preparar();
    form.exec();
}

bool ImportarNaTela(TDados &dados, TVendaVuk &venda, QWidget *pai)
{
    TLog::Passo(QStringLiteral("VUK"), QStringLiteral("abrindo a importacao de pedido/orcamento"));
    // An idCaixa below 1 counts as no open till.
    if (dados.idCaixa < 1) {
        const int r = TDialogo::Escolher(QStringLiteral("Caixa fechado"), QStringLiteral("O caixa precisa estar aberto para importar um pedido."),
                                         {QStringLiteral("Abrir o caixa"), QString::fromUtf8("Agora não")});
        // Anything but index 0, the first button, gives up the import.
        if (r != 0)
            return false;
        dados.tela = QStringLiteral("VUK");
        TfrmAbreCaixa abertura(dados, pai);
        abertura.Preparar();
        abertura.exec();
        // The result of exec is not used. The till is checked again, so leaving the dialog without
        // opening one ends the import here.
        if (!venda.VerificaCaixaAberto())
            return false;
        venda.VendaExiste();
    }
    TfrmImportarVuk menu(dados, venda, pai);
    return menu.exec() == QDialog::Accepted;
}

} // namespace vuk
