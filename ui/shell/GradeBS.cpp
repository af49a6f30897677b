/*
 * Shows an item model as a themed table whose columns are objects matched to model fields by name.
 * setModel leads to Reconstruir, which gives each model column its object and records the position
 * in FIndice; headers and delegate then find the object through ColunaDoIndice to paint, edit and
 * translate values. A column can be configured before or after the model arrives, because setters
 * store the setting and reach the view just when there is a grid. Clicks and keys go through
 * Alternar and Inserir, which apply the read-only rules before touching the model.
 */
#include "GradeBS.h"

#include "platform/db/QueryModel.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

// ---------------------------------------------------------------- column

void TColunaBS::Mudou() {
    // FGrade is null until a grid takes the column, so settings made on a free-standing column are
    // stored without a repaint.
    if (FGrade) FGrade->viewport()->update();
}

void TColunaBS::PorTitulo(const QString &t) {
    FTitulo = t;
    // Titles are painted in the header's own viewport, which Mudou does not refresh.
    if (FGrade) FGrade->horizontalHeader()->viewport()->update();
}
void TColunaBS::PorAlinhamento(TAlinhamento a) { FAlinhamento = a; Mudou(); }
void TColunaBS::PorAlinhamentoTitulo(TAlinhamento a) {
    FAlinhamentoTitulo = a;
    if (FGrade) FGrade->horizontalHeader()->viewport()->update();
}
void TColunaBS::PorFormato(const QString &f) { FFormato = f; Mudou(); }
void TColunaBS::PorCheckbox(bool v) { if (FCheckbox != v) { FCheckbox = v; Mudou(); } }
void TColunaBS::PorQuebra(bool v) { if (FQuebra != v) { FQuebra = v; Mudou(); } }
void TColunaBS::PorKeyList(const QStringList &l) { FKeyList = l; Mudou(); }
void TColunaBS::PorListaFonte(QAbstractItemModel *m) {
    if (FListaFonte == m) return;
    FListaFonte = m; // QPointer: a destroyed source leaves the column without a map
    Mudou();
}

Qt::Alignment TColunaBS::AlinhamentoEfetivo() const {
    switch (FAlinhamento) {
    case taEsquerda: return Qt::AlignLeft;
    case taDireita: return Qt::AlignRight;
    case taCentro: return Qt::AlignHCenter;
    default: break;
    }
    // In automatic mode the field type decides, so a column with no recognised value yet is
    // aligned left and moves right once a numeric value is found.
    const TTipoCampo t = TipoDoCampo();
    return (t == TTipoCampo::Valor || t == TTipoCampo::Inteiro) ? Qt::AlignRight : Qt::AlignLeft;
}

bool TColunaBS::Visivel() const {
    // A bound column answers from the view, which holds the real state. An unbound one can answer
    // just with the designed value.
    if (!FGrade || FIndice < 0) return FVisivelProjeto;
    return !FGrade->isColumnHidden(FIndice);
}

void TColunaBS::PorVisivel(bool v) {
    // The wish is stored even while the column is unbound, because Reconstruir applies it when the
    // field appears in a model.
    FVisivelProjeto = v;
    if (FGrade && FIndice >= 0) FGrade->setColumnHidden(FIndice, !v);
}

int TColunaBS::Largura() const {
    if (!FGrade || FIndice < 0) return FLarguraProjeto;
    return FGrade->columnWidth(FIndice);
}

void TColunaBS::PorLargura(int px) {
    // Reconstruir sets this width again after a model reset, so it replaces a width the user
    // dragged. Zero stands for no designed width and leaves the view's own.
    FLarguraProjeto = px;
    if (FGrade && FIndice >= 0) FGrade->setColumnWidth(FIndice, px);
}

// Copies look, check-box values and key lists, but not the field name, binding, visibility, width
// or detected type. The target therefore stays tied to its own field and can take the settings of
// a column on another field.
void TColunaBS::Atribuir(const TColunaBS &o) {
    FTitulo = o.FTitulo;
    FAlinhamento = o.FAlinhamento;
    FAlinhamentoTitulo = o.FAlinhamentoTitulo;
    FSomenteLeitura = o.FSomenteLeitura;
    FFormato = o.FFormato;
    FCheckbox = o.FCheckbox;
    FValorMarcado = o.FValorMarcado;
    FValorDesmarcado = o.FValorDesmarcado;
    FKeyList = o.FKeyList;
    FPickList = o.FPickList;
    FQuebra = o.FQuebra;
    FListaFonte = o.FListaFonte;
    FListaChave = o.FListaChave;
    FListaTexto = o.FListaTexto;
    Mudou();
}

bool TColunaBS::EhLookup() const {
    return FListaFonte && !FListaChave.isEmpty() && !FListaTexto.isEmpty();
}

// Finds a model column by field name, or gives -1. The query model's own lookup goes first; other
// models are searched by header text in either role, ignoring case, and the first match wins.
static int ColunaPorNome(const QAbstractItemModel *m, const QString &nome) {
    if (auto q = qobject_cast<const db::QueryModel *>(m)) {
        const int c = q->columnOf(nome);
        if (c >= 0) return c;
    }
    for (int c = 0; c < m->columnCount(); ++c)
        if (m->headerData(c, Qt::Horizontal, Qt::EditRole).toString().compare(nome, Qt::CaseInsensitive) == 0 ||
            m->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().compare(nome, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

// Loads the two parallel lists from the source model: entry n of FKeyList belongs to entry n of
// FPickList. Both columns are resolved before anything is replaced, so a wrong field name leaves
// the former lists as they were.
void TColunaBS::EncherDaLista() {
    if (!EhLookup()) return;
    QAbstractItemModel *m = FListaFonte;
    const int cc = ColunaPorNome(m, FListaChave), ct = ColunaPorNome(m, FListaTexto);
    if (cc < 0 || ct < 0) return;
    // The source may deliver its rows in pages. All pages are fetched first, otherwise keys beyond
    // the loaded rows would show as raw keys instead of text.
    QStringList chaves, textos;
    while (m->canFetchMore(QModelIndex())) m->fetchMore(QModelIndex());
    for (int r = 0; r < m->rowCount(); ++r) {
        textos << m->data(m->index(r, ct), Qt::EditRole).toString();
        chaves << m->data(m->index(r, cc), Qt::EditRole).toString();
    }
    FKeyList = chaves;
    FPickList = textos;
}

bool TColunaBS::TemMapa() {
    // The list is loaded on first need, which may be during painting. While the source gives no
    // rows the list stays empty, and the next call tries again.
    if (FKeyList.isEmpty() && EhLookup()) EncherDaLista();
    return !FKeyList.isEmpty();
}

// Translates a stored key to its text by position. With keys 1, 2 and texts Open, Closed, key 2 is
// found at index 1 and gives Closed; key 9 is not found and is returned unchanged, as is a key
// whose position has no text.
QString TColunaBS::TextoDe(const QString &chave) {
    if (!TemMapa()) return chave;
    const int i = FKeyList.indexOf(chave);
    return (i >= 0 && i < FPickList.size()) ? FPickList[i] : chave;
}

// Reverse of TextoDe, used when an edit is stored. Where two keys share a text, the first one is
// returned; text outside the list is passed on as typed.
QString TColunaBS::ChaveDe(const QString &texto) {
    if (!TemMapa()) return texto;
    const int i = FPickList.indexOf(texto);
    return (i >= 0 && i < FKeyList.size()) ? FKeyList[i] : texto;
}

TCampoGrade TColunaBS::CampoNaLinha(int linha) const {
    TCampoGrade c;
    c.Nome = Chave();
    c.Formato = FFormato;
    // An unbound column or one without a field name returns with its name and format but without
    // Existe being set here, which tells callers there is no value to use.
    if (!FGrade || FIndice < 0 || !FGrade->model() || FCampo.trimmed().isEmpty()) return c;
    c.Existe = true;
    QAbstractItemModel *m = FGrade->model();
    c.Valor = m->data(m->index(linha, FIndice), Qt::EditRole);
    const TTipoCampo t = TipoDoValor(c.Valor);
    // The first recognised type is kept for the column, so a later row whose value has no
    // recognisable type is still presented like its neighbours. Reconstruir clears it.
    if (t != TTipoCampo::Desconhecido && FTipo == TTipoCampo::Desconhecido) FTipo = t;
    c.Tipo = FTipo == TTipoCampo::Desconhecido ? t : FTipo;
    return c;
}

TTipoCampo TColunaBS::TipoDoCampo() const {
    if (FTipo == TTipoCampo::Desconhecido && FGrade && FIndice >= 0 && FGrade->model()) {
        QAbstractItemModel *m = FGrade->model();
        // Looks at no more than 20 rows and stops at the first recognised type: if rows 0 to 2
        // give none and row 3 does, row 3 decides. If none is found, nothing is cached and the
        // next call looks again.
        const int n = std::min(m->rowCount(), 20);
        for (int r = 0; r < n && FTipo == TTipoCampo::Desconhecido; ++r)
            FTipo = TipoDoValor(m->data(m->index(r, FIndice), Qt::EditRole));
    }
    return FTipo;
}

bool TColunaBS::Marcado(int linha) const {
    const TCampoGrade c = CampoNaLinha(linha);
    if (!c.Existe) return false;
    // A real boolean is taken as it is; other values are compared as text with the marked value,
    // ignoring case. With the default S, both S and s are ticked, while N and an empty value are
    // not.
    if (c.Valor.metaType().id() == QMetaType::Bool) return c.Valor.toBool();
    return c.Valor.toString().compare(FValorMarcado, Qt::CaseInsensitive) == 0;
}

// ---------------------------------------------------------------- corner "+"

namespace {
// Widget laid over the grid's corner that draws the "+" and starts an insert on a left click. It
// asks the grid again at each paint, move and click, because BotaoIncluir and PodeInserir can
// change while the widget exists.
class TCantoMais : public QWidget {
public:
    // Without mouse tracking, move events would arrive just while a button is held, and the cursor
    // could not follow a change made while the mouse rests here.
    explicit TCantoMais(TGradeBS *g) : QWidget(g), FGrade(g) { setMouseTracking(true); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.fillRect(rect(), QCor(GR_FIXO));
        p.setPen(QCor(BS_BORDA));
        p.drawLine(rect().bottomLeft(), rect().bottomRight());
        p.drawLine(rect().topRight(), rect().bottomRight());
        if (FGrade->BotaoIncluir() && FGrade->PodeInserir()) {
            p.setFont(FontePx(17, true));
            p.setPen(QCor(GR_BARRA));
            p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, QStringLiteral("+"));
        }
    }
    void enterEvent(QEnterEvent *) override { Atualizar(); }
    void mouseMoveEvent(QMouseEvent *) override { Atualizar(); }
    void leaveEvent(QEvent *) override { Restaurar(); }
    void mousePressEvent(QMouseEvent *e) override {
        if (e->button() == Qt::LeftButton && FGrade->BotaoIncluir() && FGrade->PodeInserir()) {
            FGrade->Inserir();
            e->accept();
            return;
        }
        QWidget::mousePressEvent(e);
    }

private:
    void Atualizar() {
        // FSobre remembers whether the hand cursor and hint are set, so they are touched just on a
        // change. If inserting becomes impossible under the mouse, the next move takes them away.
        const bool ativo = FGrade->BotaoIncluir() && FGrade->PodeInserir();
        if (ativo && !FSobre) {
            FSobre = true;
            setCursor(Qt::PointingHandCursor);
            setToolTip(QStringLiteral("Incluir um item (Insert)"));
        } else if (!ativo && FSobre) {
            Restaurar();
        }
    }
    void Restaurar() {
        if (!FSobre) return;
        FSobre = false;
        unsetCursor();
        setToolTip(QString());
    }
    TGradeBS *FGrade;
    bool FSobre = false;
};
} // namespace

// ---------------------------------------------------------------- headers

TCabecalhoGrade::TCabecalhoGrade(TGradeBS *g) : QHeaderView(Qt::Horizontal, g), FGrade(g) {
    setSectionsClickable(true);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void TCabecalhoGrade::paintSection(QPainter *p, const QRect &r, int secao) const {
    p->save();
    p->fillRect(r, QCor(GR_FIXO));
    p->setPen(QCor(BS_BORDA));
    p->drawLine(r.bottomLeft(), r.bottomRight());
    p->drawLine(r.topRight(), r.bottomRight());
    QString t;
    Qt::Alignment a = Qt::AlignLeft;
    // The column's own title and alignment come first; automatic alignment means left here, even
    // over numeric cells. A column object missing or without a title falls back to the model's
    // header text.
    if (TColunaBS *c = FGrade->ColunaDoIndice(secao)) {
        t = c->Titulo();
        if (c->AlinhamentoTitulo() == taDireita) a = Qt::AlignRight;
        else if (c->AlinhamentoTitulo() == taCentro) a = Qt::AlignHCenter;
    }
    if (t.isEmpty() && model()) t = model()->headerData(secao, Qt::Horizontal).toString();
    p->setFont(FontePx(13, true));
    p->setPen(QCor(GR_TEXTO));
    if (t.contains(u'\n'))
        p->drawText(r.adjusted(4, 0, -4, 0), int(a | Qt::AlignVCenter), t);  // a title of two lines
    else
        PintarTextoPadrao(*p, r.adjusted(4, 0, -4, 0), t, a);
    p->restore();
}

TIndicadorGrade::TIndicadorGrade(TGradeBS *g) : QHeaderView(Qt::Vertical, g), FGrade(g) {
    setSectionResizeMode(QHeaderView::Fixed);
    setFixedWidth(12);
}

// QTableView takes the indicator's width from this hint, so it must agree with the fixed width of
// 12 set in the constructor.
QSize TIndicadorGrade::sizeHint() const { return QSize(12, QHeaderView::sizeHint().height()); }

void TIndicadorGrade::paintSection(QPainter *p, const QRect &r, int secao) const {
    p->save();
    p->fillRect(r, QCor(GR_FIXO));
    p->setPen(QCor(BS_BORDA));
    p->drawLine(r.topRight(), r.bottomRight());
    if (FGrade->currentIndex().isValid() && FGrade->currentIndex().row() == secao) {
        p->setRenderHint(QPainter::Antialiasing, true);
        // The marker is a triangle pointing right. For a section starting at x 0 with its centre
        // at y 10, the corners are (3, 6), (8, 10) and (3, 14), which fits the 12-pixel column.
        const int cy = r.center().y(), x = r.left() + 3;
        QPolygonF tri;
        tri << QPointF(x, cy - 4) << QPointF(x + 5, cy) << QPointF(x, cy + 4);
        p->setBrush(QCor(GR_TEXTO));
        p->setPen(Qt::NoPen);
        p->drawPolygon(tri);
    }
    p->restore();
}

// ---------------------------------------------------------------- delegate

TDelegadoGrade::TDelegadoGrade(TGradeBS *grade) : QStyledItemDelegate(grade), FGrade(grade) {}

// Paints in layers: background, row line, content, then the screen's own drawing. For the content
// a check box wins over wrapping and key lists, and those win over the two grid models.
void TDelegadoGrade::paint(QPainter *p, const QStyleOptionViewItem &o, const QModelIndex &i) const {
    p->save();
    p->setFont(FGrade->font());
    TColunaBS *col = FGrade->ColunaDoIndice(i.column());
    const QRect cel = o.rect;
    const bool corrente = LinhaCorrente(FGrade, cel, o.state);
    // Painting uses the position among the visible columns, not the model column, so hiding or
    // moving columns keeps the look consistent on screen.
    const int dc = FGrade->ColunaDeDados(i.column());
    const bool vazia = GradeVazia(FGrade);
    PintarFundoModeloNoCanvas(*p, cel, dc, vazia, corrente, false, i.row() + 1, true);
    // row line under every row (no column lines)
    p->save();
    p->setPen(QCor(GR_LINHA));
    p->drawLine(cel.bottomLeft(), cel.bottomRight());
    p->restore();
    if (!col) {
        PintarTextoPadrao(*p, cel.adjusted(2, 2, -2, -2), i.data().toString(), Qt::AlignLeft);
    } else {
        const TCampoGrade c = col->CampoNaLinha(i.row());
        const bool mapa = !col->KeyList().isEmpty() || col->EhLookup();
        if (col->Checkbox()) {
            // The check box is drawn, so it shows the same with or without an icon font.
            const bool m = col->Marcado(i.row());
            // Seven pixels either side of the centre plus the centre itself make 15: with the
            // centre at x 50, the box covers 43 to 57.
            const QRect cx(cel.center().x() - 7, cel.center().y() - 7, 15, 15);
            p->save();
            p->setRenderHint(QPainter::Antialiasing, true);
            if (m) {
                p->setPen(QPen(QCor(GR_BARRA), 1));
                p->setBrush(QCor(GR_BARRA));
                p->drawRoundedRect(QRectF(cx).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
                QPen pen(QCor(clWhite), 2);
                pen.setCapStyle(Qt::RoundCap);
                pen.setJoinStyle(Qt::RoundJoin);
                p->setPen(pen);
                QPolygonF tick;
                tick << QPointF(cx.left() + 3.5, cx.top() + 7.5) << QPointF(cx.left() + 6.5, cx.top() + 10.5)
                     << QPointF(cx.left() + 11.5, cx.top() + 4.5);
                p->drawPolyline(tick);
            } else {
                p->setPen(QPen(QCor(GR_VAZIO), 1.2));
                p->setBrush(Qt::NoBrush);
                p->drawRoundedRect(QRectF(cx).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
            }
            p->restore();
        } else if (col->Quebra() || mapa) {
            if (c.Existe) {
                // If a lookup column cannot load its list, the value is shown in its normal
                // formatted form instead.
                const QString t = mapa && col->TemMapa() ? col->TextoDe(c.Valor.toString()) : c.TextoExibido();
                const QRect r = cel.adjusted(2, 2, -2, -2);
                const Qt::Alignment a = col->AlinhamentoEfetivo();
                if (col->Quebra()) {
                    p->drawText(r, int(a | Qt::AlignTop | Qt::TextWordWrap), t);
                } else {
                    PintarTextoPadrao(*p, r, t, a);
                }
            }
        } else if (FGrade->Modelo() == gmCadastro) {
            PintarCelulaDeValor(*p, cel, dc, c, col->AlinhamentoEfetivo(), corrente);
        } else {
            PintarConteudoLista(*p, cel, dc, c, col->AlinhamentoEfetivo(), corrente);
        }
    }
    // The state saved on entry is restored before the hook runs, so a screen's drawing does not
    // inherit the font, pen or brush used for the cell.
    p->restore();
    if (FGrade->OnDesenharCelula) FGrade->OnDesenharCelula(*p, cel, i, col, o.state);
}

QWidget *TDelegadoGrade::createEditor(QWidget *pai, const QStyleOptionViewItem &o, const QModelIndex &i) const {
    TColunaBS *col = FGrade->ColunaDoIndice(i.column());
    // Check boxes are changed through TGradeBS::Alternar, by click or space key, so they have no
    // editor.
    if (col && col->Checkbox()) return nullptr;
    if (col && col->EhLookup()) col->EncherDaLista(); // the drop-down shows the source's current rows
    if (col && !col->PickList().isEmpty()) {
        auto *cb = new QComboBox(pai);
        cb->addItems(col->PickList());
        // Being editable, the box can show and accept a value outside the list, which ChaveDe then
        // passes on unchanged.
        cb->setEditable(true);
        return cb;
    }
    return QStyledItemDelegate::createEditor(pai, o, i);
}

void TDelegadoGrade::setEditorData(QWidget *editor, const QModelIndex &i) const {
    TColunaBS *col = FGrade->ColunaDoIndice(i.column());
    if (auto *cb = qobject_cast<QComboBox *>(editor); cb && col) {
        // The editor works with texts while the model holds keys: TextoDe translates on the way in
        // and ChaveDe in setModelData on the way out. Changing one without the other would store
        // texts in a key field.
        cb->setCurrentText(col->TextoDe(i.data(Qt::EditRole).toString()));
        return;
    }
    QStyledItemDelegate::setEditorData(editor, i);
}

void TDelegadoGrade::setModelData(QWidget *editor, QAbstractItemModel *m, const QModelIndex &i) const {
    TColunaBS *col = FGrade->ColunaDoIndice(i.column());
    if (auto *cb = qobject_cast<QComboBox *>(editor); cb && col) {
        m->setData(i, col->ChaveDe(cb->currentText()), Qt::EditRole);
        return;
    }
    QStyledItemDelegate::setModelData(editor, m, i);
}

// ---------------------------------------------------------------- grid

TGradeBS::TGradeBS(QWidget *parent) : QTableView(parent) {
    setHorizontalHeader(new TCabecalhoGrade(this));
    setVerticalHeader(new TIndicadorGrade(this));
    setItemDelegate(new TDelegadoGrade(this));
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setCornerButtonEnabled(false);
    setWordWrap(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    // Tracking lets mouseMoveEvent follow the row under the mouse with no button pressed.
    viewport()->setMouseTracking(true);
    setMouseTracking(true);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setMinimumSectionSize(20);
    verticalHeader()->setMinimumSectionSize(8);
    setFrameShape(QFrame::StyledPanel);
    FCanto = new TCantoMais(this);
    AplicarGradeModelo(this);
    AplicarAltura();
}

TGradeBS::~TGradeBS() { FDestruindo = true; }

void TGradeBS::setModel(QAbstractItemModel *m) {
    // Cuts the links from the former model to this grid, so that its later resets no longer
    // rebuild columns that belong to the new one.
    if (model()) disconnect(model(), nullptr, this, nullptr);
    QTableView::setModel(m);
    // The base setModel installs a new selection model, so this link has to be made after that
    // call and again for each model.
    if (selectionModel())
        connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
                [this](const QModelIndex &novo, const QModelIndex &antigo) {
                    // the current row is painted whole, with its marker in the indicator column
                    for (const QModelIndex &i : {antigo, novo})
                        if (i.isValid())
                            viewport()->update(QRect(0, rowViewportPosition(i.row()), viewport()->width(),
                                                     rowHeight(i.row())));
                    verticalHeader()->viewport()->update();
                });
    if (m) {
        // A reset or a change of columns can shift positions or fields, so the bindings are
        // rebuilt. Row changes leave the bindings valid and need just a repaint.
        connect(m, &QAbstractItemModel::modelReset, this, [this] { Reconstruir(); });
        connect(m, &QAbstractItemModel::columnsInserted, this, [this] { Reconstruir(); });
        connect(m, &QAbstractItemModel::columnsRemoved, this, [this] { Reconstruir(); });
        connect(m, &QAbstractItemModel::rowsInserted, this, [this] { FCanto->update(); viewport()->update(); });
        connect(m, &QAbstractItemModel::rowsRemoved, this, [this] { viewport()->update(); });
    }
    Reconstruir();
}

// Pairs column objects with model columns while keeping their settings. If A, B and C are
// configured and the model has C and A, the result is C at 0, A at 1, and B kept at the end with
// index -1. With no model, all columns end up unbound.
void TGradeBS::Reconstruir() {
    // A nested call returns at once, because FColunas is only partly filled until the end.
    if (FReconstruindo) return;
    FReconstruindo = true;
    QAbstractItemModel *m = model();
    std::vector<std::unique_ptr<TColunaBS>> antigas;
    antigas.swap(FColunas);
    // Hands over the existing object with this field name, or a new one. A taken slot becomes null
    // and is skipped, so when two model columns share a name the second gets a fresh object.
    auto tomar = [&](const QString &campo) -> std::unique_ptr<TColunaBS> {
        for (auto &c : antigas)
            if (c && c->Chave() == campo.trimmed().toUpper()) return std::move(c);
        auto c = std::make_unique<TColunaBS>();
        c->FCampo = campo;
        return c;
    };
    if (m) {
        for (int i = 0; i < m->columnCount(); ++i) {
            QString campo;
            if (auto q = qobject_cast<db::QueryModel *>(m)) campo = q->fieldName(i);
            if (campo.isEmpty()) campo = m->headerData(i, Qt::Horizontal, Qt::EditRole).toString();
            auto c = tomar(campo);
            c->FGrade = this;
            c->FIndice = i;
            // The same field may have another type in the new model, so the detected type is
            // dropped.
            c->FTipo = TTipoCampo::Desconhecido;
            // Just an empty title is filled from the model. Once filled it counts as configured
            // and survives a later change of model.
            if (c->FTitulo.isEmpty()) c->FTitulo = m->headerData(i, Qt::Horizontal).toString();
            setColumnHidden(i, !c->FVisivelProjeto);
            if (c->FLarguraProjeto > 0) setColumnWidth(i, c->FLarguraProjeto);
            FColunas.push_back(std::move(c));
        }
    }
    // Columns configured for fields the model does not have stay, unbound.
    for (auto &c : antigas)
        if (c) {
            c->FIndice = -1;
            FColunas.push_back(std::move(c));
        }
    FReconstruindo = false;
    AplicarAltura();
    if (FModelo == gmLista) CentralizarTitulosDaLista(this);
    FCanto->update();
    viewport()->update();
}

TColunaBS *TGradeBS::ColunaEm(int i) const {
    return (i >= 0 && i < int(FColunas.size())) ? FColunas[size_t(i)].get() : nullptr;
}

// Returns the column for a field, creating it when absent, so the result is not null even for a
// name the model lacks. The pointer stays valid until the grid is destroyed: Reconstruir moves the
// owning pointers and discards no column.
TColunaBS *TGradeBS::Coluna(const QString &campo) {
    const QString k = campo.trimmed().toUpper();
    for (auto &c : FColunas)
        if (c->Chave() == k) return c.get();
    auto c = std::make_unique<TColunaBS>();
    c->FCampo = campo;
    c->FGrade = this;
    if (model()) {
        const int i = ColunaPorNome(model(), campo);
        // Binds just when no other object holds that model column. Two objects with one index
        // would make ColunaDoIndice depend on their order.
        if (i >= 0 && !ColunaDoIndice(i)) c->FIndice = i;
    }
    FColunas.push_back(std::move(c));
    return FColunas.back().get();
}

TColunaBS *TGradeBS::ColunaDoIndice(int colunaModelo) const {
    // Unbound columns have index -1, so without the second test an invalid model index would match
    // one of them.
    for (auto &c : FColunas)
        if (c->FIndice == colunaModelo && colunaModelo >= 0) return c.get();
    return nullptr;
}

int TGradeBS::ColunaDeDados(int colunaModelo) const {
    const QHeaderView *h = horizontalHeader();
    const int v = h->visualIndex(colunaModelo);
    int n = 0;
    // Counts the visible sections to the left on screen. With columns 0, 1 and 2 in order and
    // column 1 hidden, model column 2 gives 1.
    for (int k = 0; k < v; ++k)
        if (!h->isSectionHidden(h->logicalIndex(k))) ++n;
    return n;
}

TCampoGrade TGradeBS::CampoEm(int linha, int colunaModelo) const {
    if (TColunaBS *c = ColunaDoIndice(colunaModelo)) return c->CampoNaLinha(linha);
    return {};
}

void TGradeBS::PorModelo(TModeloGrade m) {
    if (FModelo == m) return;
    FModelo = m;
    if (m == gmLista) CentralizarTitulosDaLista(this);
    viewport()->update();
}

void TGradeBS::AplicarAltura() {
    // Without a fixed height the row follows the font: a font 16 pixels high gives rows of 24. A
    // height above zero set through PorAlturaLinha replaces this.
    const int base = QFontMetrics(font()).height() + 8;
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(FAlturaLinha > 0 ? FAlturaLinha : base);
}

void TGradeBS::PorAlturaLinha(int a) {
    FAlturaLinha = a;
    AplicarAltura();
}

void TGradeBS::PorBotaoIncluir(bool v) {
    if (FBotaoIncluir == v) return;
    FBotaoIncluir = v;
    FCanto->update();
    viewport()->update();
}

void TGradeBS::PorTextoVazio(const QString &t) {
    if (FTextoVazio == t) return;
    FTextoVazio = t;
    viewport()->update();
}

void TGradeBS::PorSomenteLeitura(bool v) {
    FSomenteLeitura = v;
    // Both the "+" and the default text of the empty grid depend on PodeInserir, so both areas are
    // repainted.
    FCanto->update();
    viewport()->update();
}

bool TGradeBS::PodeInserir() const {
    if (FSomenteLeitura || editTriggers() == QAbstractItemView::NoEditTriggers || !model()) return false;
    // A screen routine is accepted before the model's kind is examined, which allows inserting
    // over a query model that cannot take rows itself.
    if (OnIncluir) return true;
    return !qobject_cast<const db::QueryModel *>(model()); // the query model is read-only
}

bool TGradeBS::ExibeMais() const {
    return horizontalHeader()->isVisible() && verticalHeader()->isVisible() && FBotaoIncluir && PodeInserir();
}

void TGradeBS::Inserir() {
    if (!PodeInserir()) return;
    if (focusPolicy() != Qt::NoFocus && isEnabled()) setFocus();
    QAbstractItemModel *m = model();
    // The row count before the insert tells whether a record was really added. A screen routine
    // that adds nothing leaves the current cell where it was.
    const int antes = m->rowCount();
    if (OnIncluir) OnIncluir(this);
    else m->insertRow(m->rowCount());
    if (m->rowCount() <= antes) return;
    // The new record is taken to be the last row, so a routine given in OnIncluir has to append it
    // there for the right row to be edited.
    const int linha = m->rowCount() - 1;
    const QHeaderView *h = horizontalHeader();
    // Goes through the columns in screen order and opens the first one that is visible and not
    // read-only. If that is a check-box column, the cell becomes current but edit opens no editor.
    for (int v = 0; v < h->count(); ++v) {
        const int li = h->logicalIndex(v);
        if (isColumnHidden(li)) continue;
        TColunaBS *c = ColunaDoIndice(li);
        if (c && c->SomenteLeitura()) continue;
        const QModelIndex idx = m->index(linha, li);
        setCurrentIndex(idx);
        scrollTo(idx);
        // The class name is needed because the three-argument edit declared here hides the base's
        // one-argument form.
        QTableView::edit(idx);
        break;
    }
}

// Flips a check box in the model and reports whether the model accepted it. It refuses columns
// without check box or field, a read-only grid or column, and cells the model does not flag as
// editable.
bool TGradeBS::Alternar(const QModelIndex &i) {
    TColunaBS *c = ColunaDoIndice(i.column());
    if (!c || !c->Checkbox() || c->Campo().trimmed().isEmpty()) return false;
    if (FSomenteLeitura || c->SomenteLeitura() || !model()) return false;
    if (!(model()->flags(i) & Qt::ItemIsEditable)) return false;
    const QVariant v = model()->data(i, Qt::EditRole);
    QVariant novo;
    // The new value keeps the kind of the old: a boolean is negated, other values switch between
    // the two texts. With the defaults, S becomes N, and N or an empty value becomes S.
    if (v.metaType().id() == QMetaType::Bool) novo = !v.toBool();
    else novo = c->Marcado(i.row()) ? c->ValorDesmarcado() : c->ValorMarcado();
    const bool ok = model()->setData(i, novo, Qt::EditRole);
    viewport()->update(visualRect(i));
    return ok;
}

bool TGradeBS::edit(const QModelIndex &i, EditTrigger t, QEvent *e) {
    TColunaBS *c = ColunaDoIndice(i.column());
    if (c && c->Checkbox()) return false; // no in-place editor on a check-box column
    if (FSomenteLeitura || (c && c->SomenteLeitura())) return false;
    return QTableView::edit(i, t, e);
}

QString TGradeBS::TextoDoVazio() const {
    if (!FTextoVazio.isEmpty()) return FTextoVazio;
    return PodeInserir() ? QStringLiteral("Nenhum item: clique no + ou pressione Insert")
                         : QStringLiteral("Nenhum registro encontrado");
}

void TGradeBS::paintEvent(QPaintEvent *e) {
    QTableView::paintEvent(e);
    if (FDestruindo || !GradeVazia(this)) return;
    const QRect r = viewport()->rect();
    // A viewport 19 pixels high or less has no room for the text.
    if (r.height() <= 19) return;
    QPainter p(viewport());
    p.setFont(font());
    p.setPen(QCor(GR_VAZIO));
    PintarTextoPadrao(p, r, TextoDoVazio(), Qt::AlignHCenter);
}

void TGradeBS::mousePressEvent(QMouseEvent *e) {
    QTableView::mousePressEvent(e);
}

void TGradeBS::mouseReleaseEvent(QMouseEvent *e) {
    QTableView::mouseReleaseEvent(e);
    if (e->button() != Qt::LeftButton) return;
    const QModelIndex i = indexAt(e->position().toPoint());
    // A click on any valid cell can be passed on, since Alternar itself turns down columns without
    // a check box.
    if (i.isValid()) Alternar(i);
}

void TGradeBS::MarcarLinhaSobre(int linha) {
    if (linha == FLinhaSobre) return;
    const int antes = FLinhaSobre;
    // The new row is stored before the repaints are requested. Just two strips are refreshed:
    // going from row 3 to row 5 updates those two, and -1, meaning no row, updates nothing.
    FLinhaSobre = linha;
    auto faixa = [this](int l) {
        if (l < 0 || !model()) return;
        const int y = rowViewportPosition(l);
        viewport()->update(QRect(0, y, viewport()->width(), rowHeight(l)));
    };
    faixa(antes);
    faixa(linha);
}

void TGradeBS::mouseMoveEvent(QMouseEvent *e) {
    QTableView::mouseMoveEvent(e);
    MarcarLinhaSobre(GradeVazia(this) ? -1 : rowAt(e->position().toPoint().y()));
}

void TGradeBS::leaveEvent(QEvent *e) {
    QTableView::leaveEvent(e);
    MarcarLinhaSobre(-1);
}

void TGradeBS::keyPressEvent(QKeyEvent *e) {
    // Space on a check-box column is consumed even when Alternar refuses the change, so the base
    // view does not handle it as well.
    if (e->key() == Qt::Key_Space && e->modifiers() == Qt::NoModifier) {
        const QModelIndex i = currentIndex();
        TColunaBS *c = i.isValid() ? ColunaDoIndice(i.column()) : nullptr;
        if (c && c->Checkbox()) {
            Alternar(i);
            e->accept();
            return;
        }
    }
    if (e->key() == Qt::Key_Insert && e->modifiers() == Qt::NoModifier && PodeInserir()) {
        Inserir();
        e->accept();
        return;
    }
    // The marker of the current row sits in the vertical header's own viewport, which has to be
    // refreshed when a key moves to another row.
    const int antes = currentIndex().row();
    QTableView::keyPressEvent(e);
    if (currentIndex().row() != antes) verticalHeader()->viewport()->update();
}

void TGradeBS::updateGeometries() {
    QTableView::updateGeometries();
    // The base class can call this during the constructor, before FCanto has been created.
    if (!FCanto) return;
    const bool mostra = horizontalHeader()->isVisible() && verticalHeader()->isVisible();
    FCanto->setVisible(mostra);
    if (mostra) {
        // The base call has already sized the headers, so their dimensions can be read here. With
        // a frame of 1, the corner starts at (1, 1) and is 12 wide; raising it keeps it above the
        // view's own corner widget.
        const int fw = frameWidth();
        FCanto->setGeometry(fw, fw, verticalHeader()->width(), horizontalHeader()->height());
        FCanto->raise();
    }
}
