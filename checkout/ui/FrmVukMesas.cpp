// The sale screen's tables and delivery pages: opening and refreshing tables, the delivery
// customer card and Ctrl+C, the customer of the sale.
#include "checkout/ui/FrmVuk.h"

#include "checkout/ComandosVuk.h"
#include "checkout/DeliveryVuk.h"
#include "checkout/ui/PaineisModoVuk.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "ui/Dialogo.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QTableWidget>

namespace vuk {

namespace {

QString SFrmVukMesas(const char *t)
{
    return QString::fromUtf8(t);
}

} // namespace

std::function<void(TDados &, int)> TFrmVuk::OnCadastroPessoa;

void TFrmVuk::montarPaginasModo()
{
    // Each page launches items on its own entry row and shows them in its own grid (F12 goes to
    // its product field); the item cells draw the item's note under its description.
    montarLinhasModo();
    // The automatic refresh of the tables keeps the entry panel with the selected table.
    pnRestaurante->AoRecarregar = [this] { ajustarPainelEntrada(); };
    // A customer taken in the delivery page: its order, its card and the entry line.
    pnDelivery->AoMudarVenda = [this] {
        AtualizarTela();
        pnDelivery->MostrarCartao();
    };
}

void TFrmVuk::ajustarPaginasModo()
{
    // The counter's entry row, search list and items with its item bar show on the counter page
    // only; the counter has no item note.
    const bool balcao = venda_->Modo == TModoVuk::Balcao;
    PanelVuk->setVisible(balcao);
    if (!balcao)
        DBGridBuscaP->hide();
    if (auto *itens = findChild<QWidget *>(QStringLiteral("pnlItensBalcao")))
        itens->setVisible(balcao);
    else
        DBGridP->setVisible(balcao);
    edtObs->hide();
    // Whatever still puts the focus on the counter's product field lands on the page's own.
    EdtProdutoP->setFocusProxy(balcao ? nullptr : LinhaAtiva().Produto);
    if (venda_->Modo == TModoVuk::Delivery)
        pnDelivery->MostrarCartao();
}

void TFrmVuk::btnAbrirMesaClick()
{
    if (venda_->Modo != TModoVuk::Restaurante || !Situacao.CamposVenda)
        return;
    QString numero;
    if (!TDialogo::PedirTexto(QStringLiteral("Abrir mesa"), SFrmVukMesas("Número da mesa"), SFrmVukMesas("Digite o número da mesa que vai ser aberta."), numero, 5,
                              QString(), true))
        return;
    TComandosTelaVuk cmd(dados_, *venda_);
    if (cmd.AbrirMesaPorNumero(*mesas_, numero)) {
        pnRestaurante->AtualizarMesas();
        ajustarPainelEntrada();
        AtualizarTela();
        if (PanelVuk->isEnabled() && edtProdutoR)
            edtProdutoR->setFocus();
    }
}

void TFrmVuk::btnAtualizaMesaClick()
{
    if (venda_->Modo != TModoVuk::Restaurante)
        return;
    pnRestaurante->AtualizarMesas();
    ajustarPainelEntrada();
    AtualizarTela();
}

void TFrmVuk::CtrlCClienteClick()
{
    // Only while the customer command shows in the footer (an open till on a selling page).
    if (!vuk::habilitacampos(Situacao.CamposVenda, TelaDoModo(venda_->Modo)).Comandos)
        return;
    dados_.vAutorizar = true;
    if (!dados_.eSupervisor && !(Autorizar && Autorizar(QStringLiteral("Trocar o cliente da venda."))))
        return;
    if (venda_->Modo != TModoVuk::Delivery) {
        if (!OnCadastroPessoa) {
            TDialogo::Avisar(SFrmVukMesas("Atenção"), SFrmVukMesas("O cadastro de pessoas não está instalado neste programa."));
            return;
        }
        TLog::Passo(QStringLiteral("VUK"), QStringLiteral("cadastro de pessoa pela tela de venda"));
        try {
            OnCadastroPessoa(dados_, 0);
        } catch (...) {
            AtualizarTela();
            throw;
        }
        AtualizarTela();
        return;
    }
    auto focarFone = [this] {
        if (pnDelivery->isEnabled() && pnDelivery->edtFone->isVisible())
            pnDelivery->edtFone->setFocus();
    };
    const QString fone = pnDelivery->edtFone->text();
    const int codigo = delivery_->ClienteParaCadastro(fone);
    if (codigo < 0) {
        TDialogo::Avisar(QStringLiteral("Cliente do delivery"), SFrmVukMesas("Digite o celular do cliente (nove dígitos, sem DDD) antes de abrir o cadastro."));
        focarFone();
        return;
    }
    try {
        delivery_->CadastrarCliente(codigo, fone);
    } catch (const TErroVuk &e) {
        focarFone();
        TDialogo::Avisar(SFrmVukMesas("Atenção"), e.Texto);
        return;
    } catch (...) {
        // the card and the phone field come back also when the register failed
        pnDelivery->MostrarCartao();
        focarFone();
        throw;
    }
    // The register may have changed the customer: the card reads it again.
    pnDelivery->MostrarCartao();
    focarFone();
}

} // namespace vuk
