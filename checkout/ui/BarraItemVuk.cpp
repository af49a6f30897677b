/*
 * Builds the widgets of the sale's entry row, keeps the item bar in step with one sale item, and
 * paints grid cells that carry a note. An entry row is assembled in order: CriarCelula makes the
 * cell with its caption, then HospedarCampo or CriarVisorValor fills the space below through the
 * cell's layout. TBarraItemVuk places its children by hand, so Limpar and Mostrar both end in
 * Arrumar, which measures the new texts. Clicks go out through the bar's std::function members.
 * The delegate works out note, zero state and colours, and leaves the text drawing to
 * DesenharItemComObservacao.
 */
#include "checkout/ui/BarraItemVuk.h"

#include "checkout/ui/TemaVuk.h"
#include "ui/Campos.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

namespace vuk {

namespace {

// Sets the colour through the label's palette, changing only WindowText. A style sheet on the
// label that sets a colour would win over it, which is why CriarVisorValor clears the sheet first.
void vestir(QLabel *l, const QFont &f, TCor cor)
{
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, QCor(cor));
    l->setPalette(pal);
}

QLabel *rotulo(QWidget *pai, const QString &nome, const QString &texto, const QFont &f, TCor cor)
{
    auto *l = new QLabel(texto, pai);
    l->setObjectName(nome);
    vestir(l, f, cor);
    return l;
}

// Alignment group of a cell: left cells first, then the centre, then the right ones.
int grupo(Qt::Alignment a)
{
    // An alignment with neither the left nor the right flag, such as a purely vertical one, counts
    // as centre.
    return a & Qt::AlignLeft ? 0 : a & Qt::AlignRight ? 2 : 1;
}

// Name of the dynamic property that holds a cell's sort key. Widgets in the row without it are
// passed over when a new cell looks for its place.
const char *ORDEM = "vukOrdemCelula";

} // namespace

// The order must stay below 100 for the groups to remain apart, because the key is group x 100000
// + order x 1000. A left cell of order 3 gets 3000 and a right cell of order 2 gets 202000, so the
// left one comes first.
QWidget *CriarCelula(QWidget *pai, const QString &nome, const QString &legenda, int ordem, int largura, Qt::Alignment alinhamento)
{
    auto *cel = new QWidget(pai);
    cel->setObjectName(nome);
    // A plain child widget does not paint its palette's Window colour by itself; without this the
    // white set below would not show.
    cel->setAutoFillBackground(true);
    QPalette pal = cel->palette();
    pal.setColor(QPalette::Window, Qt::white);
    cel->setPalette(pal);
    auto *l = new QVBoxLayout(cel);
    const int g = grupo(alinhamento);
    l->setContentsMargins(g == 2 ? 12 : 0, 0, g == 0 ? 12 : 0, 0);
    l->setSpacing(8);
    auto *rot = rotulo(cel, QStringLiteral("rot") + nome, legenda, FonteDaFamilia(QStringLiteral("Segoe UI"), 12, true), 0x6C757D);
    rot->setFixedHeight(20);
    rot->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    l->addWidget(rot);
    // The 12 added here is the inner margin set above, so the field keeps the full requested
    // width: 120 gives a cell of 132. A centre cell gets no fixed width and grows by the stretch
    // factor 1 given at insertion.
    if (g != 1)
        cel->setFixedWidth(largura + 12);
    // Cells of the same alignment line up by order (left = order x 1000).
    const int chave = g * 100000 + ordem * 1000;
    cel->setProperty(ORDEM, chave);
    // Without a parent that has a box layout, the cell is still created and returned, but placing
    // it is left to the caller.
    if (auto *linha = pai ? qobject_cast<QBoxLayout *>(pai->layout()) : nullptr) {
        int pos = 0;
        for (int i = 0; i < linha->count(); ++i) {
            // The new cell goes right after the last one with a smaller key, so the creation order
            // of cells with different keys does not matter. With equal keys the newer cell lands
            // in front of the older one.
            QWidget *w = linha->itemAt(i)->widget();
            if (w && w->property(ORDEM).isValid() && w->property(ORDEM).toInt() < chave)
                pos = i + 1;
        }
        linha->insertWidget(pos, cel, g == 1 ? 1 : 0);
    }
    return cel;
}

// Finds the caption by the name CriarCelula derived from the cell's own, so renaming the cell
// afterwards makes this return null, as a null cell does.
QLabel *LegendaDaCelula(QWidget *celula)
{
    return celula ? celula->findChild<QLabel *>(QStringLiteral("rot") + celula->objectName(), Qt::FindDirectChildrenOnly) : nullptr;
}

// The edit needs its object name before this call, because the box's name is taken from it once.
// With size 20 the edit is 30 high and the box at least 46.
TCaixaCampo *HospedarCampo(QWidget *celula, QLineEdit *edit, int tamanho)
{
    auto *caixa = new TCaixaCampo(celula);
    caixa->setObjectName(QStringLiteral("caixa") + edit->objectName());
    edit->setFont(FonteDaFamilia(QStringLiteral("Segoe UI"), tamanho, false));
    edit->setFrame(false);
    edit->setFixedHeight(tamanho + 10);
    QPalette pal = edit->palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Text, QCor(0x212529));
    edit->setPalette(pal);
    caixa->Hospedar(edit);
    caixa->setMinimumHeight(tamanho + 10 + 16);
    if (auto *l = qobject_cast<QBoxLayout *>(celula->layout()))
        l->addWidget(caixa, 1);
    return caixa;
}

// Takes over a label that already exists: it is moved into the viewer and loses its earlier style
// sheet and width limits, so the layout can stretch it.
TPainelBS *CriarVisorValor(QWidget *celula, QLabel *rotulo, int tamanho, const QString &sufixo)
{
    auto *visor = new TPainelBS(celula);
    visor->setObjectName(QStringLiteral("pnlVisor") + sufixo);
    visor->PorCartao(true);
    visor->PorRaio(5);
    visor->PorCorFundo(0xD1E7DD);
    visor->PorCorBorda(Sombrear(0x198754, -45));
    auto *l = new QHBoxLayout(visor);
    l->setContentsMargins(10, 0, 10, 0);
    l->setSpacing(0);
    // The parameter hides the helper function of the same name, so this label is built with new
    // and vestir.
    auto *rs = new QLabel(QStringLiteral("R$"), visor);
    rs->setObjectName(QStringLiteral("rotRS") + sufixo);
    vestir(rs, FonteDaFamilia(QStringLiteral("Segoe UI"), 14, true), Sombrear(0x198754, 40));
    rs->setFixedWidth(26);
    l->addWidget(rs);
    rotulo->setParent(visor);
    rotulo->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    rotulo->setStyleSheet(QString());
    rotulo->setMinimumWidth(0);
    rotulo->setMaximumWidth(QWIDGETSIZE_MAX);
    rotulo->setAttribute(Qt::WA_TranslucentBackground);
    vestir(rotulo, FonteDaFamilia(QStringLiteral("Segoe UI Semibold"), tamanho, false), Sombrear(0x198754, 25));
    l->addWidget(rotulo, 1);
    // Changing a widget's parent hides it in Qt, so the label has to be shown again.
    rotulo->show();
    if (auto *cl = qobject_cast<QBoxLayout *>(celula->layout())) {
        cl->addSpacing(-4); // 4 pixels below the caption instead of the field's 8
        cl->addWidget(visor, 1);
    }
    return visor;
}

// Works out texts and colours only and touches no widget. A typed text without a product gives the
// empty caption and a dash as price but leaves ZerarTotal false; only a blank entry asks for the
// total to be reset.
TPreviaEntradaVuk TextoDoCandidato(const QString &entrada, bool temProduto, const QString &descricao, const QString &unidade,
                                   const db::Decimal &qtdAtual, const db::Decimal &preco, bool exibeEstoque)
{
    TPreviaEntradaVuk r;
    // A blank entry wins over temProduto, so a product left from an earlier look-up is not
    // previewed.
    const bool produto = !entrada.trimmed().isEmpty() && temProduto;
    r.ZerarTotal = entrada.trimmed().isEmpty();
    if (produto) {
        r.Legenda = descricao.trimmed();
        r.CorLegenda = 0x212529;
        r.Info = unidade.trimmed();
        if (exibeEstoque)
            r.Info += QString::fromUtf8("  ·  ") + FormatarQuantidadeVuk(qtdAtual) + QStringLiteral(" em estoque");
        r.Preco = QStringLiteral("R$ ") + preco.toBrazilian(2);
        r.CorPreco = 0x212529;
    } else {
        r.Legenda = LegendaProdutoVazia;
        r.Preco = QString::fromUtf8("—");
    }
    return r;
}

// ---------------------------------------------------------------- item bar

TBotaoVuk *BotaoDaBarra(QWidget *pai, const QString &nome, std::function<void()> aoClicar, const QString &dica, TCor cor,
                        const QString &texto, const QString &glifo)
{
    auto *b = new TBotaoVuk(pai);
    b->setObjectName(nome);
    b->PorTom(tmContorno);
    b->PorCorCheia(cor);
    // The background colour is read once, here, so a panel must have its own colour set before its
    // buttons are made.
    auto *painel = qobject_cast<TPainelBS *>(pai);
    b->PorCorFundo(painel ? painel->CorFundo() : clWhite);
    b->setToolTip(dica);
    if (TemFonteIcone() && !glifo.isEmpty() && GlifoExiste(glifo)) {
        b->setFont(FonteIconePx(15));
        b->setText(GlifoNaFonte(glifo));
    } else {
        b->setFont(FonteDaFamilia(QStringLiteral("Segoe UI"), 14, true));
        b->setText(texto);
    }
    b->PorLarguraMinima(32);
    b->setFixedSize(40, 40);
    // Without focus on click, the keyboard stays with the widget that had it, such as the entry
    // field.
    b->setFocusPolicy(Qt::NoFocus);
    // An empty function is not connected. The button is also the connection's context, so the
    // handler goes away with it.
    if (aoClicar)
        QObject::connect(b, &TBotaoBS::clicked, b, std::move(aoClicar));
    return b;
}

// Colours come before the buttons, which copy the panel's background. The button lambdas look at
// AoMais and the others at click time, so the handlers may be assigned after construction, and an
// unset one does nothing. Limpar comes last because it uses the labels and buttons created above
// it.
TBarraItemVuk::TBarraItemVuk(QWidget *parent) : TPainelBS(parent)
{
    setObjectName(QStringLiteral("pnlBarraItem"));
    setFixedHeight(64);
    PorCartao(true);
    PorCorAtras(clWhite);
    PorRaio(10);
    PorCorFundo(0xFFF8E1);
    PorCorBorda(Sombrear(0xB98900, -55));
    FItemNumero = rotulo(this, QStringLiteral("rotItemNumero"), QStringLiteral("ITEM"), FonteDaFamilia(QStringLiteral("Segoe UI"), 12, true), 0x6C757D);
    FItemNumero->setGeometry(16, 8, 160, 18);
    FItemDescricao = rotulo(this, QStringLiteral("rotItemDescricao"), QStringLiteral("Nenhum item na venda"),
                            FonteDaFamilia(QStringLiteral("Segoe UI"), 20, true), 0x212529);
    FItemDescricao->setGeometry(16, 26, 600, 30);
    FItemConta = rotulo(this, QStringLiteral("rotItemConta"), QString(), FonteDaFamilia(QStringLiteral("Segoe UI"), 13, false), 0x6C757D);
    FItemConta->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    FItemTotal = rotulo(this, QStringLiteral("rotItemTotal"), QString(), FonteDaFamilia(QStringLiteral("Segoe UI"), 24, true), Sombrear(0x198754, 10));
    FItemTotal->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    FBtMaisItem = BotaoDaBarra(this, QStringLiteral("btnMaisItem"), [this] { if (AoMais) AoMais(); },
                               QStringLiteral("Mais uma unidade deste item (segure para somar)"), 0x198754, QStringLiteral("+"),
                               QString(QChar(0xE710)));
    FBtMenosItem = BotaoDaBarra(this, QStringLiteral("btnMenosItem"), [this] { if (AoMenos) AoMenos(); },
                                QStringLiteral("Menos uma unidade deste item (segure para tirar)"), 0x6C757D, QStringLiteral("-"),
                                QString(QChar(0xE738)));
    FBtExcluirItem = BotaoDaBarra(this, QStringLiteral("btnExcluirItem"), [this] { if (AoExcluir) AoExcluir(); },
                                  QStringLiteral("Excluir este item da venda (DEL)"), 0xDC3545, QStringLiteral("X"), QString(QChar(0xE74D)));
    FBtDescontoItem = BotaoDaBarra(this, QStringLiteral("btnDescontoItem"), [this] { if (AoDesconto) AoDesconto(); },
                                   QStringLiteral("Desconto neste item (Ctrl+D)"), 0x9553DB, QStringLiteral("%"), QString(QChar(0xE8EC)));
    // Gives the plus and minus buttons the hold-down that their tooltips promise.
    FBtMaisItem->PorRepetir(true);
    FBtMenosItem->PorRepetir(true);
    Limpar();
}

void TBarraItemVuk::Limpar()
{
    FItemNumero->setText(QStringLiteral("ITEM"));
    FItemDescricao->setText(QStringLiteral("Nenhum item na venda"));
    FItemConta->clear();
    FItemTotal->clear();
    for (TBotaoVuk *b : {FBtMaisItem, FBtMenosItem, FBtExcluirItem, FBtDescontoItem})
        b->hide();
    Arrumar();
}

// An item that is not valid clears the bar and none of its other fields are read. Plus and minus
// are shown only when TPassoUnidadeVuk accepts unit steps for the item.
void TBarraItemVuk::Mostrar(const TItemVendaVuk &item, bool descontoVisivel)
{
    if (!item.Valido) {
        Limpar();
        return;
    }
    FBtExcluirItem->show();
    FBtDescontoItem->setVisible(descontoVisivel);
    const bool passo = TPassoUnidadeVuk::ItemAceitaPassoUnidade(item);
    FBtMaisItem->setVisible(passo);
    FBtMenosItem->setVisible(passo);
    // At quantity 1 the minus button is disabled, so a step from here cannot take the line to
    // zero; at 2 it is enabled.
    FBtMenosItem->setEnabled(item.Qtd > db::Decimal(1, 0));
    FItemNumero->setText(item.TextoNumero());
    FItemDescricao->setText(item.Descricao);
    FItemConta->setText(item.TextoConta());
    FItemTotal->setText(item.TextoTotal());
    Arrumar();
}

// Works from right to left: values, then buttons, then the description in what remains. With width
// 900 and w 160, x is 724, the buttons start at 680, 638, 596 and 554, and the description is 554
// - 26 = 528 wide, ending 10 pixels before the plus button. Hidden buttons keep their place.
void TBarraItemVuk::Arrumar()
{
    int w = std::max(MedirTexto(FItemTotal->font(), FItemTotal->text()), MedirTexto(FItemConta->font(), FItemConta->text()));
    w = std::clamp(w, 120, 240);
    // Rounds up to a multiple of 40, so 130 becomes 160 while 120 and 240 stay. Small changes in
    // the texts therefore do not shift the buttons.
    w = (w + 39) / 40 * 40;
    // The floor of 200 keeps the leftmost button at x = 30 on a narrow bar; the values may then
    // run past the right edge.
    const int x = std::max(width() - w - 16, 200);
    FItemConta->setGeometry(x, 10, w, 20);
    FItemTotal->setGeometry(x, 26, w, 32);
    int bx = x - 44;
    for (TBotaoVuk *b : {FBtDescontoItem, FBtExcluirItem, FBtMenosItem, FBtMaisItem}) {
        b->setGeometry(bx, 12, 40, 40);
        bx -= 42;
    }
    FItemDescricao->resize(std::max(0, FBtMaisItem->x() - 26), FItemDescricao->height());
}

void TBarraItemVuk::resizeEvent(QResizeEvent *e)
{
    TPainelBS::resizeEvent(e);
    Arrumar();
}

// ---------------------------------------------------------------- item cell with its note

void DesenharItemComObservacao(QPainter &p, const QRect &celula, const QString &texto, Qt::Alignment alinhamento,
                               bool numeroZerado, const QString &nota, bool colunaDescricao, bool linhaCorrente,
                               const QColor &corTexto)
{
    // A note of blanks only counts as none. The text is raised in every column of a row with a
    // note, so the row's values stay level with the description.
    const QString n = nota.trimmed();
    QRect area = celula.adjusted(4, 1, -4, -1);
    if (!n.isEmpty())
        area.setBottom(area.bottom() - 16);
    const Qt::Alignment h = alinhamento & (Qt::AlignRight | Qt::AlignHCenter) ? (alinhamento & Qt::AlignHorizontal_Mask) : Qt::AlignLeft;
    p.save();
    p.setPen(numeroZerado ? QColor(0xB4, 0xB4, 0xB4) : corTexto);
    const QFontMetrics fm(p.font());
    p.drawText(area, int(h | Qt::AlignVCenter | Qt::TextSingleLine), fm.elidedText(texto, Qt::ElideRight, area.width()));
    if (!n.isEmpty() && colunaDescricao) {
        QFont menor = p.font();
        // pixelSize is -1 for a font set in points, so that case shrinks the point size instead;
        // 1.5 points are 2 pixels at 96 dpi.
        if (menor.pixelSize() > 0)
            menor.setPixelSize(menor.pixelSize() - 2);
        else
            menor.setPointSizeF(menor.pointSizeF() - 1.5);
        p.setFont(menor);
        p.setPen(linhaCorrente ? corTexto : QColor(0x6C, 0x75, 0x7D));
        // Takes the strip freed above. For a cell 40 high starting at 0, the text area ends at 22
        // and the note covers 23 to 38, 16 pixels.
        const QRect segunda(area.left(), area.bottom() + 1, area.width(), celula.bottom() - 1 - area.bottom());
        p.drawText(segunda, int(h | Qt::AlignVCenter | Qt::TextSingleLine), QFontMetrics(menor).elidedText(n, Qt::ElideRight, segunda.width()));
    }
    p.restore();
}

TDelegadoItemObservacao::TDelegadoItemObservacao(int colunaDescricao, QList<int> colunasValor, QObject *parent)
    : QStyledItemDelegate(parent), colunaDescricao_(colunaDescricao), colunasValor_(std::move(colunasValor))
{
}

void TDelegadoItemObservacao::paint(QPainter *p, const QStyleOptionViewItem &opcao, const QModelIndex &indice) const
{
    // An invalid index or a model without rows gets the standard painting, since there is no row
    // to read a note from.
    if (!indice.isValid() || !indice.model() || indice.model()->rowCount() == 0) {
        QStyledItemDelegate::paint(p, opcao, indice);
        return;
    }
    // The background (selection, alternate rows) as the grid paints it, the text drawn here.
    QStyleOptionViewItem fundo = opcao;
    // Fills the copy from the model; clearing its text afterwards lets the style paint the
    // background without writing the text a second time.
    initStyleOption(&fundo, indice);
    fundo.text.clear();
    QStyle *estilo = opcao.widget ? opcao.widget->style() : QApplication::style();
    estilo->drawControl(QStyle::CE_ItemViewItem, &fundo, p, opcao.widget);
    const QString texto = indice.data(Qt::DisplayRole).toString();
    // Read from column 0 whichever column is being painted, so all cells of the row agree on
    // whether there is a note.
    const QString nota = indice.sibling(indice.row(), 0).data(PapelNota).toString();
    bool zerado = false;
    if (colunasValor_.contains(indice.column())) {
        // Dots are removed as thousands separators, so "1.234,50" is parsed as "1234,50". A text
        // that yields no value is greyed like a zero.
        QString t = texto.trimmed();
        t.remove(QLatin1Char('.'));
        const auto v = db::Decimal::parse(t);
        zerado = !v || v->isZero();
    }
    const bool corrente = opcao.state & QStyle::State_Selected;
    QVariant alin = indice.data(Qt::TextAlignmentRole);
    const Qt::Alignment a = alin.isValid() ? Qt::Alignment(alin.toInt()) : Qt::AlignLeft;
    p->save();
    // The drawing function measures with the painter's font, so it must be set first. Font and
    // colours come from the view's option, not from the copy filled by the model.
    p->setFont(opcao.font);
    DesenharItemComObservacao(*p, opcao.rect, texto, a, zerado, nota, indice.column() == colunaDescricao_, corrente,
                              corrente ? opcao.palette.color(QPalette::HighlightedText) : opcao.palette.color(QPalette::Text));
    p->restore();
}

} // namespace vuk
