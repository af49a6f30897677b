// The counter page's entry row (product, quantity, unit price, item total and the preview of the
// product about to go in) and the item bar under the item grid, with its one-unit steps.
#include "checkout/ui/FrmVuk.h"

#include "checkout/EmpresaVuk.h"
#include "checkout/PassoUnidadeVuk.h"
#include "checkout/ui/BarraItemVuk.h"
#include "checkout/ui/TemaVuk.h"
#include "core/data/Dados.h"
#include "ui/Campos.h"
#include "ui/Dialogo.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTimer>

namespace vuk {

namespace {

// Builds the counter's entry row out of cells and the item bar below the grid, and keeps both in
// step with the sale. Typing and the product search lead to AtualizarCandidato, which shows the
// product held in venda_->Produto; moving through the grid leads to AtualizarBarraItem, which
// reads the current item through passo_. The plus and minus buttons change the stored item,
// refresh the screen and return to the same row. iniciarLinhaEBarra sets all this up and needs
// venda_, busca_ and the plain controls to exist already.
QString S(const char *t)
{
    return QString::fromUtf8(t);
}

// Only the palette is changed; a colour given by a style sheet would win over it.
void corDoTexto(QLabel *l, TCor cor)
{
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, QCor(cor));
    l->setPalette(pal);
}

// A cell shows while its field is shown (the note field of tables and delivery comes and goes
// with the page).
class TCelulaSegueCampo : public QObject {
public:
    // The field is the parent, so the filter lives as long as the field it watches. The cell is
    // only pointed to, not owned.
    TCelulaSegueCampo(QWidget *campo, QWidget *celula) : QObject(campo), celula_(celula) { campo->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *e) override
    {
        // The ToParent events tell that the field itself was shown or hidden. Plain Show and Hide
        // also arrive when a whole page changes, and hiding the cell would then feed back through
        // the field inside it.
        if (e->type() == QEvent::ShowToParent)
            celula_->show();
        else if (e->type() == QEvent::HideToParent)
            celula_->hide();
        return false;
    }

private:
    QWidget *celula_;
};

// A caption that ends in an ellipsis when it does not fit, its whole text in the hint.
void elidirRotulo(QLabel *l)
{
    // Always cuts from the whole text in the hint, never from the text on show, so a label that
    // grows gets its lost letters back. Set the hint before calling this.
    l->setText(QFontMetrics(l->font()).elidedText(l->toolTip(), Qt::ElideRight, std::max(0, l->width())));
}

class TRotuloElidido : public QObject {
public:
    explicit TRotuloElidido(QLabel *l) : QObject(l), l_(l) { l->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *e) override
    {
        // The label already has its new width when this event arrives.
        if (e->type() == QEvent::Resize)
            elidirRotulo(l_);
        return false;
    }

private:
    QLabel *l_;
};

// Undoes a fixed width, so that the cell decides how wide its field is.
void soltarTamanho(QWidget *w)
{
    w->setMinimumWidth(0);
    w->setMaximumWidth(QWIDGETSIZE_MAX);
}

} // namespace

void TFrmVuk::iniciarLinhaEBarra(TDMEstoque &estoque)
{
    // Created before the bar, which stays empty while passo_ is missing.
    passo_ = std::make_unique<TPassoUnidadeVuk>(dados_, *venda_, estoque);
    MontarLinhaEntrada();
    MontarBarraItem();
    // The preview follows the product the typing resolves to.
    auto previa = busca_->Previa;
    // The handler already installed is kept and runs first; replacing it outright would cut off
    // whoever set it.
    busca_->Previa = [this, previa](const QString &t) {
        if (previa)
            previa(t);
        AtualizarCandidato();
    };
    // The caption also depends on the typed text itself, so it follows each change even when the
    // search reports no product.
    connect(EdtProdutoP, &QLineEdit::textChanged, this, [this] { AtualizarCandidato(); });
}

void TFrmVuk::MontarLinhaEntrada()
{
    // The design-time fields move from their plain row into the cells.
    delete PanelVuk->layout();
    PanelVuk->setObjectName(QStringLiteral("pn_prod"));
    PanelVuk->setAutoFillBackground(true);
    QPalette pal = PanelVuk->palette();
    pal.setColor(QPalette::Window, Qt::white);
    PanelVuk->setPalette(pal);
    PanelVuk->setFixedHeight(116);
    // A widget holds one layout only, so the old one had to be deleted above. Deleting a layout
    // does not delete the fields it arranged.
    auto *linha = new QHBoxLayout(PanelVuk);
    linha->setContentsMargins(8, 10, 8, 10);
    linha->setSpacing(0);

    FCampoCandidato = CriarCelula(PanelVuk, QStringLiteral("pnlCelCandidato"), QStringLiteral("Antes de entrar"), 4, 300, Qt::AlignRight);
    FCampoTotalItem = CriarCelula(PanelVuk, QStringLiteral("pnlCelTotalItem"), QStringLiteral("Total do item"), 3, 176, Qt::AlignRight);
    FCampoPreco = CriarCelula(PanelVuk, QStringLiteral("pnlCelPreco"), S("Preço unitário"), 2, 148, Qt::AlignRight);
    FCampoQtd = CriarCelula(PanelVuk, QStringLiteral("pnlCelQtd"), QStringLiteral("Quantidade"), 1, 116, Qt::AlignRight);
    FCampoObs = CriarCelula(PanelVuk, QStringLiteral("pnlCelObs"), S("Observação do item"), 0, 180, Qt::AlignRight);
    FCampoProduto = CriarCelula(PanelVuk, QStringLiteral("pnlCelProduto"), LegendaProdutoVazia, 0, 0, Qt::AlignHCenter);
    FRotProduto = LegendaDaCelula(FCampoProduto);
    FRotProduto->setMinimumWidth(0);
    // The caption's text must not claim width: with the usual size policy a long product name
    // would widen the cell and squeeze its neighbours. TRotuloElidido shortens it to the room
    // there is.
    FRotProduto->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    new TRotuloElidido(FRotProduto);

    // Hosting shows a field: the note keeps the page's choice.
    const bool obsOculta = edtObs->isHidden();
    for (QLineEdit *e : {EdtProdutoP, edtQtdP, edtPrecoP, edtObs})
        soltarTamanho(e);
    HospedarCampo(FCampoProduto, EdtProdutoP, 28);
    HospedarCampo(FCampoQtd, edtQtdP, 26);
    HospedarCampo(FCampoPreco, edtPrecoP, 26);
    HospedarCampo(FCampoObs, edtObs, 18);
    FVisorTotalItem = CriarVisorValor(FCampoTotalItem, lblTotalP, 28, QStringLiteral("TotalItem"));
    // obsOculta comes from isHidden(), which tells the field's own state even before the screen is
    // shown; isVisible() would be false for every field then.
    edtObs->setVisible(!obsOculta);
    FCampoObs->setVisible(!obsOculta);
    // Installed after the two lines above, so the cell's first state is set by hand and only later
    // changes come through the filter.
    new TCelulaSegueCampo(edtObs, FCampoObs);

    // The preview of the product about to go in (fast mode).
    FVisorCandidato = new TPainelBS(FCampoCandidato);
    FVisorCandidato->setObjectName(QStringLiteral("pnlVisorCandidato"));
    FVisorCandidato->PorCartao(true);
    FVisorCandidato->PorRaio(5);
    FVisorCandidato->PorCorFundo(0xF4F6F9);
    FVisorCandidato->PorCorBorda(0xDEE5E6);
    auto *lv = new QHBoxLayout(FVisorCandidato);
    lv->setContentsMargins(12, 0, 12, 0);
    FCandidatoInfo = new QLabel(FVisorCandidato);
    FCandidatoInfo->setObjectName(QStringLiteral("rotCandidatoInfo"));
    FCandidatoInfo->setFont(FonteDaFamilia(QStringLiteral("Segoe UI"), 12, false));
    corDoTexto(FCandidatoInfo, 0x6C757D);
    FCandidatoInfo->setFixedWidth(116);
    // "UN  ·  1.234,5 em estoque" is wider than the strip: it goes on two lines, never cut
    FCandidatoInfo->setWordWrap(true);
    FCandidatoInfo->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    FCandidatoPreco = new QLabel(FVisorCandidato);
    FCandidatoPreco->setObjectName(QStringLiteral("rotCandidatoPreco"));
    FCandidatoPreco->setFont(FonteDaFamilia(QStringLiteral("Segoe UI"), 24, true));
    FCandidatoPreco->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lv->addWidget(FCandidatoInfo);
    lv->addWidget(FCandidatoPreco, 1);
    if (auto *l = qobject_cast<QBoxLayout *>(FCampoCandidato->layout())) {
        // The negative spacing draws the strip 4 pixels closer to the caption above it.
        l->addSpacing(-4);
        l->addWidget(FVisorCandidato, 1);
    }
    AtualizarCamposModoRapido();
    AtualizarCandidato();
}

// In fast mode the preview takes the place of quantity, price and item total. AtualizarBarraItem
// calls this each time, so a change of mode reaches the cells with the next refresh.
void TFrmVuk::AtualizarCamposModoRapido()
{
    if (!FCampoCandidato)
        return;
    const bool rapido = venda_->ehCaixaRapido == QLatin1String("S");
    FCampoQtd->setVisible(!rapido);
    FCampoPreco->setVisible(!rapido);
    FCampoTotalItem->setVisible(!rapido);
    FCampoCandidato->setVisible(rapido);
}

void TFrmVuk::AtualizarCandidato()
{
    if (!FRotProduto)
        return;
    const TProdutoVuk &p = venda_->Produto;
    // Stock is shown unless the parameter is "N", so an empty parameter shows it.
    const bool exibeEstoque = ColunaEmpresa(dados_, QStringLiteral("EXIBE_ESTOQUE_BUSCA")) != QLatin1String("N");
    const TPreviaEntradaVuk t =
        TextoDoCandidato(EdtProdutoP->text(), p.Valido && p.Codigo > 0, p.Descricao, p.Unidade, p.QtdAtual, p.VirtualPreco, exibeEstoque);
    // The hint goes first because elidirRotulo takes its text from there.
    FRotProduto->setToolTip(t.Legenda);
    elidirRotulo(FRotProduto);
    corDoTexto(FRotProduto, t.CorLegenda);
    // Otherwise the total stays, so the last item's total can remain on show.
    if (t.ZerarTotal)
        lblTotalP->setText(QStringLiteral("0,00"));
    if (!FCandidatoInfo)
        return;
    FCandidatoInfo->setText(t.Info);
    FCandidatoPreco->setText(t.Preco);
    corDoTexto(FCandidatoPreco, t.CorPreco);
}

void TFrmVuk::MontarBarraItem()
{
    FBarraItem = new TBarraItemVuk(this);
    FBarraItem->AoMais = [this] { MaisUmaUnidadeClick(); };
    FBarraItem->AoMenos = [this] { MenosUmaUnidadeClick(); };
    FBarraItem->AoExcluir = [this] { btnDelItemClick(); };
    // Goes through ExecutarComando because the discount handler does not catch its own exceptions;
    // the unit steps do.
    FBarraItem->AoDesconto = [this] { ExecutarComando(TComandoVuk::Desconto); };
    // The bar sits under the item grid, 8 pixels below it.
    auto *bloco = new QWidget(this);
    bloco->setObjectName(QStringLiteral("pnlItensBalcao"));
    // The block takes the grid's place wherever it sits in the nested layouts. replaceWidget hands
    // back the old layout item, which the caller must delete; the grid itself lives on and enters
    // the block below.
    delete layout()->replaceWidget(DBGridP, bloco, Qt::FindChildrenRecursively);
    auto *l = new QVBoxLayout(bloco);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(8);
    l->addWidget(DBGridP, 1);
    l->addWidget(FBarraItem);
    // Moving through the grid refreshes the bar once the move is over.
    timerBarra_ = new QTimer(this);
    // With an interval of 0 the refresh waits for the event loop, so a run of cell changes, as
    // when the grid is refilled, costs one refresh.
    timerBarra_->setSingleShot(true);
    timerBarra_->setInterval(0);
    connect(timerBarra_, &QTimer::timeout, this, [this] { AtualizarBarraItem(); });
    connect(DBGridP, &QTableWidget::currentCellChanged, timerBarra_, qOverload<>(&QTimer::start));
}

// Follows the same row rule as linhaSelecionada, so the bar and the commands act on the same item.
int TFrmVuk::ItemCorrente() const
{
    QTableWidget *const DBGridP = LinhaAtiva().Itens;
    if (!DBGridP || DBGridP->rowCount() == 0)
        return 0;
    const int r = DBGridP->currentRow() >= 0 ? DBGridP->currentRow() : DBGridP->rowCount() - 1;
    const auto *it = DBGridP->item(r, 0);
    return it ? it->data(Qt::UserRole).toInt() : 0;
}

void TFrmVuk::AtualizarBarraItem()
{
    AtualizarCamposModoRapido();
    if (!FBarraItem)
        return;
    // This call does the work of a pending refresh, which would only repeat it.
    if (timerBarra_)
        timerBarra_->stop();
    const int codigo = ItemCorrente();
    if (codigo < 1 || !passo_) {
        FBarraItem->Limpar();
        return;
    }
    // The "%" button follows the key bar's discount button (shown when the company gives item
    // discounts at the checkout).
    bool desconto = Situacao.CamposVenda && ColunaEmpresa(dados_, QStringLiteral("DESCONTO_ITEM_VUK")) == QLatin1String("S");
    // isHidden() reads the button's own setting, which holds even while the screen is not on show.
    // Before the button exists, the value worked out above stands.
    if (QWidget *b = Rodape.value(int(TComandoVuk::Desconto)))
        desconto = !b->isHidden();
    FBarraItem->Mostrar(passo_->LerItem(codigo), desconto);
}

void TFrmVuk::MaisUmaUnidadeClick()
{
    passoUnidade(true);
}

void TFrmVuk::MenosUmaUnidadeClick()
{
    passoUnidade(false);
}

void TFrmVuk::passoUnidade(bool mais)
{
    if (!Situacao.CamposVenda || !passo_)
        return;
    const int codigo = ItemCorrente();
    const TItemVendaVuk item = passo_->LerItem(codigo);
    bool mudou = false;
    // The bar calls the steps directly and not through ExecutarComando, so the same three kinds of
    // failure are reported here.
    try {
        mudou = mais ? passo_->MaisUmaUnidade(item) : passo_->MenosUmaUnidade(item);
    } catch (const TErroVuk &e) {
        TDialogo::Avisar(S("Atenção"), e.Texto);
    } catch (const db::Error &e) {
        TDialogo::Erro(QStringLiteral("Falha"), e.message());
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Falha"), QString::fromUtf8(e.what()));
    }
    QTableWidget *const DBGridP = LinhaAtiva().Itens;
    if (mudou) {
        // The refresh may move the cursor, so the item is sought again by its code and not by its
        // row number. If it is no longer in the grid, the cursor stays where the refresh left it.
        AtualizarTela();
        // Back on the same item.
        for (int r = 0; r < DBGridP->rowCount(); ++r)
            if (DBGridP->item(r, 0) && DBGridP->item(r, 0)->data(Qt::UserRole).toInt() == codigo) {
                DBGridP->setCurrentCell(r, 0);
                DBGridP->selectRow(r);
                break;
            }
        // Called directly because selecting the row that is already current emits no signal, and
        // the bar would keep the old quantity.
        AtualizarBarraItem();
    }
    // While the button repeats the focus stays on it.
    const TBotaoVuk *b = FBarraItem ? (mais ? FBarraItem->FBtMaisItem : FBarraItem->FBtMenosItem) : nullptr;
    // A disabled product field is not given the focus. Without a bar, b is null and counts as not
    // pressed.
    if (LinhaAtiva().Produto->isEnabled() && !(b && b->PressionadoVuk()))
        FocarEntrada();
}

} // namespace vuk
