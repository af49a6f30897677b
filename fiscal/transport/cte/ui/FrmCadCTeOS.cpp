/*
 * Builds the CT-e OS form by hand and moves values between its widgets and the row held by
 * TEditorCTeOS. Widgets are found through campos_ under their CTE_MASTER column name, so the same
 * name links layout, loading, reading and focus. The order is fixed: montar creates the widgets,
 * carregarListas fills the look-ups, the editor opens the row, carregarTela shows it. On the way
 * back lerTela copies the screen into the row before the editor works on it, both when a town is
 * chosen and on saving. gravado_ tells the destructor whether the edit still has to be abandoned.
 */
#include "FrmCadCTeOS.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "platform/db/Database.h"

#include <QComboBox>
#include <QCompleter>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Fills both UF boxes in montar after a blank first item. These codes are a constant, so
// carregarListas does not touch those two boxes.
const char *const kUFsOS[] = {"AC", "AL", "AM", "AP", "BA", "CE", "DF", "ES", "GO", "MA", "MG", "MS", "MT", "PA",
                              "PB", "PE", "PI", "PR", "RJ", "RN", "RO", "RR", "RS", "SC", "SE", "SP", "TO"};

// The amounts of the row with their decimals.
const std::pair<const char *, int> kDecimaisOS[] = {{"QTD", 3},     {"TOTAL", 2}, {"RECEBIDO", 2}, {"VPIS", 2}, {"VCOFINS", 2},
                                                    {"VINSS", 2},   {"VIR", 2},   {"VCLSS", 2},    {"VTOTTIRB", 2}};

// Expects the query to give the code in column 0 and the text to show in column 1. The blank item
// added first, with null data, makes index 0 mean nothing chosen; escolherOS falls back to it and
// lerTela tests for an index above 0.
void preencherOS(QComboBox *c, db::Connection &cn, const QString &sql)
{
    // Signals stay off while the items are replaced, so that clearing and refilling are not taken
    // for a change of choice.
    c->blockSignals(true);
    c->clear();
    c->addItem(QString(), QVariant());
    db::Query q(cn);
    q.exec(sql);
    while (q.next())
        c->addItem(q.field(1).asString().trimmed(), q.field(0).asString().trimmed());
    q.close();
    // Ends the transaction the read ran in, so that nothing is left open while the user types.
    cn.commit();
    c->setCurrentIndex(0);
    c->blockSignals(false);
}

// Selects the item whose data equals the trimmed value, the same trimming preencherOS gives the
// codes. A null or a code missing from the list selects index 0: the blank item in the look-ups
// and UF boxes, but the first real choice in TIPOSERVICO and RESPSEG, which have no blank.
void escolherOS(QComboBox *c, const QVariant &v)
{
    c->blockSignals(true);
    const int i = v.isNull() ? 0 : c->findData(v.toString().trimmed());
    c->setCurrentIndex(i >= 0 ? i : 0);
    c->blockSignals(false);
}

// Text that LerValor cannot read becomes a default Decimal, so the column receives a number and
// not a null.
QVariant decimalOS(const QString &t)
{
    const std::optional<db::Decimal> v = TDialogo::LerValor(t);
    return QVariant::fromValue(v ? *v : db::Decimal());
}

} // namespace

// The steps depend on each other: carregarListas needs the boxes that montar registers, and
// carregarTela needs both the filled lists, to find the codes in, and the row that AbrirNovo or
// Abrir puts in ed_->Cte. A codigo of 0 or less starts a new row.
TfrmCadCTeOS::TfrmCadCTeOS(TDados &dados, cte::TdmCTe &dm, int codigo, QWidget *pai)
    : QDialog(pai), d_(dados), dm_(dm), ed_(std::make_unique<cte::TEditorCTeOS>(dados, dm))
{
    setObjectName(QStringLiteral("frmCadCTeOS"));
    setWindowTitle(QStringLiteral("Cadastro de CTe OS"));
    montar();
    // The look-ups again before the row: a register changed meanwhile is seen.
    carregarListas();
    if (codigo <= 0)
        ed_->AbrirNovo();
    else
        ed_->Abrir(codigo);
    carregarTela();
    resize(900, 520);
    Campo(QStringLiteral("NUMERO"))->setFocus();
}

// Abandons the edit unless Gravar succeeded. Sair() leaves gravado_ false, so after a normal exit
// the editor's Sair is called a second time here and has to accept that.
TfrmCadCTeOS::~TfrmCadCTeOS()
{
    if (!gravado_)
        ed_->Sair();
}

// Creates a look-up that filters by what is typed, matching anywhere in the item text. It has to
// be editable before completer() is used, because a combo box without a line edit has none.
// NoInsert keeps typed text from becoming a new item without a code behind it.
QComboBox *TfrmCadCTeOS::lista(const QString &coluna)
{
    auto *c = new QComboBox(this);
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    c->completer()->setFilterMode(Qt::MatchContains);
    c->completer()->setCompletionMode(QCompleter::PopupCompletion);
    c->setObjectName(coluna);
    c->installEventFilter(this);
    campos_.insert(coluna, c);
    return c;
}

// A maximo of 0 leaves Qt's own length limit in place. Registering the widget in campos_ is what
// lets carregarTela and lerTela reach it.
QLineEdit *TfrmCadCTeOS::texto(const QString &coluna, int maximo)
{
    auto *e = new QLineEdit(this);
    e->setObjectName(coluna);
    if (maximo > 0)
        e->setMaxLength(maximo);
    e->installEventFilter(this);
    // textEdited reports typing but not setText, so the handler does not call itself. setText
    // moves the cursor to the end; putting it back lets the user type in the middle of a word.
    connect(e, &QLineEdit::textEdited, e, [e](const QString &t) {
        if (t != t.toUpper()) {
            const int p = e->cursorPosition();
            e->setText(t.toUpper());
            e->setCursorPosition(p);
        }
    });
    campos_.insert(coluna, e);
    return e;
}

// Lays out the header fields, the three pages and the buttons. A column used by carregarTela or
// lerTela must be created here through lista or texto, because those methods use the result of
// Campo without testing it for null.
void TfrmCadCTeOS::montar()
{
    auto *v = new QVBoxLayout(this);
    auto *g = new QGridLayout;
    auto rot = [&](const QString &t, int l, int c) { g->addWidget(new QLabel(t, this), l, c); };
    rot(QStringLiteral("Número CTe"), 0, 0);
    g->addWidget(texto(QStringLiteral("NUMERO"), 9), 1, 0);
    rot(QStringLiteral("Tomador do Serviço"), 0, 1);
    g->addWidget(lista(QStringLiteral("FKTOMADOR")), 1, 1, 1, 2);
    rot(QStringLiteral("Transportadora"), 0, 3);
    g->addWidget(lista(QStringLiteral("FKTRANSPORTADOR")), 1, 3, 1, 2);
    rot(QStringLiteral("CFOP"), 2, 0);
    g->addWidget(lista(QStringLiteral("CFOP")), 3, 0, 1, 5);
    rot(QStringLiteral("Municípo de Origem "), 4, 0);
    g->addWidget(lista(QStringLiteral("CODMUNINI")), 5, 0, 1, 3);
    rot(QStringLiteral("UF Origem"), 4, 3);
    g->addWidget(lista(QStringLiteral("UFINI")), 5, 3);
    rot(QStringLiteral("Municípo de Destino"), 6, 0);
    g->addWidget(lista(QStringLiteral("CODMUNFIM")), 7, 0, 1, 3);
    rot(QStringLiteral("UF Destino"), 6, 3);
    g->addWidget(lista(QStringLiteral("UFFIM")), 7, 3);
    // lista makes an editable box; the UF boxes are turned back into plain drop-downs, so lerTela
    // takes their current item as it stands.
    for (const char *uf : {"UFINI", "UFFIM"}) {
        auto *c = static_cast<QComboBox *>(Campo(QLatin1String(uf)));
        c->setEditable(false);
        c->addItem(QString(), QVariant());
        for (const char *s : kUFsOS)
            c->addItem(QLatin1String(s), QLatin1String(s));
    }
    // activated is sent for a choice made by the user and not for setCurrentIndex, so loading the
    // row does not recalculate the UF. Towns typed without picking an item are handled in
    // eventFilter.
    connect(static_cast<QComboBox *>(Campo(QStringLiteral("CODMUNINI"))), &QComboBox::activated, this, [this] { OrigemEscolhida(); });
    connect(static_cast<QComboBox *>(Campo(QStringLiteral("CODMUNFIM"))), &QComboBox::activated, this, [this] { DestinoEscolhido(); });
    auto *numero = static_cast<QLineEdit *>(Campo(QStringLiteral("NUMERO")));
    numero->setMaximumWidth(160);
    numero->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}")), numero));
    g->setColumnStretch(1, 2);
    g->setColumnStretch(3, 2);
    v->addLayout(g);

    paginas = new QTabWidget(this);
    auto *pServ = new QWidget(paginas);
    auto *fs = new QFormLayout(pServ);
    fs->addRow(QStringLiteral("Descrição do Serviço"), texto(QStringLiteral("DESCRICAOSERVICO"), 30));
    fs->addRow(QStringLiteral("Quantidade"), texto(QStringLiteral("QTD")));
    auto *tipo = lista(QStringLiteral("TIPOSERVICO"));
    tipo->setEditable(false);
    // The stored code is the position plus 5: the first text is saved as "5", the second as "6",
    // the third as "7". Reordering the texts would change what is written.
    for (int i = 0; i < 3; ++i)
        tipo->addItem(cte::TiposServicoCTeOS()[std::size_t(i)], QString::number(5 + i));
    fs->addRow(QStringLiteral("Tipo de Serviço"), tipo);
    paginas->addTab(pServ, QStringLiteral("Descrição do Serviço"));
    auto *pTot = new QWidget(paginas);
    auto *ft = new QFormLayout(pTot);
    const std::pair<const char *, const char *> totais[] = {{"Total Serviço:", "TOTAL"}, {"Valor à Receber:", "RECEBIDO"}, {"Valor Pis:", "VPIS"},
                                                            {"Valor Cofins:", "VCOFINS"}, {"Valor INSS:", "VINSS"},       {"Valor IR:", "VIR"},
                                                            {"Valor CLSS", "VCLSS"},     {"Totais de Tributo:", "VTOTTIRB"}};
    for (const auto &[r, c] : totais)
        ft->addRow(QString::fromUtf8(r), texto(QLatin1String(c)));
    paginas->addTab(pTot, QStringLiteral("Totais"));
    auto *pAd = new QWidget(paginas);
    auto *fa = new QFormLayout(pAd);
    auto *resp = lista(QStringLiteral("RESPSEG"));
    resp->setEditable(false);
    // The position in this array is the code saved in RESPSEG: Remetente is "0", Destinatario "3",
    // TomadorServico "5". New entries therefore belong at the end, with the loop limit raised.
    const char *const responsaveis[] = {"Remetente", "Expedidor", "Recebedor", "Destinatario", "EmitenteCTe", "TomadorServico"};
    for (int i = 0; i < 6; ++i)
        resp->addItem(QLatin1String(responsaveis[i]), QString::number(i));
    fa->addRow(QStringLiteral("Responsavel Seguro"), resp);
    fa->addRow(QStringLiteral("Nº Apólice"), texto(QStringLiteral("NAPOLICE"), 20));
    fa->addRow(QStringLiteral("Seguradora"), texto(QStringLiteral("XSEG"), 30));
    auto *taf = texto(QStringLiteral("TAF"), 12);
    taf->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,12}")), taf));
    fa->addRow(QStringLiteral("TAF"), taf);
    auto *reg = texto(QStringLiteral("NROREGESTADUAL"), 25);
    reg->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,25}")), reg));
    fa->addRow(QStringLiteral("Nº Registro Estadual"), reg);
    paginas->addTab(pAd, QStringLiteral("Adicionais"));
    v->addWidget(paginas, 1);

    auto *b = new QHBoxLayout;
    cxGravar = new QPushButton(QStringLiteral("F5 | Salvar"), this);
    cxGravar->setObjectName(QStringLiteral("cxGravar"));
    bSair = new QPushButton(QStringLiteral("ESC | Sair"), this);
    connect(cxGravar, &QPushButton::clicked, this, [this] { Gravar(); });
    connect(bSair, &QPushButton::clicked, this, [this] { Sair(); });
    // In a dialog, push buttons are auto-default and may be pressed by Enter; here Enter moves to
    // the next field, so both buttons opt out.
    cxGravar->setAutoDefault(false);
    bSair->setAutoDefault(false);
    b->addStretch();
    b->addWidget(cxGravar);
    b->addWidget(bSair);
    v->addLayout(b);
}

// The queries put COALESCE around the nullable texts because joining a null with || makes the
// whole label null. The CFOP list holds active codes of TIPO 'S'; a row with another code opens
// with that field blank, and lerTela then reads it as null.
void TfrmCadCTeOS::carregarListas()
{
    db::Connection &c = d_.Conexao;
    preencherOS(static_cast<QComboBox *>(Campo(QStringLiteral("CFOP"))), c,
                QStringLiteral("SELECT CODIGO, CAST(CODIGO AS VARCHAR(10)) || ' - ' || COALESCE(DESCRICAO, '') FROM CFOP WHERE ATIVO = 'S' AND TIPO = 'S' "
                               "ORDER BY CODIGO"));
    preencherOS(static_cast<QComboBox *>(Campo(QStringLiteral("FKTRANSPORTADOR"))), c,
                QStringLiteral("SELECT CODIGO, NOME FROM TRANSPORTADORA ORDER BY NOME"));
    preencherOS(static_cast<QComboBox *>(Campo(QStringLiteral("FKTOMADOR"))), c, QStringLiteral("SELECT CODIGO, RAZAO FROM TOMADOR ORDER BY RAZAO"));
    // The UF is part of the label so that towns of the same name can be told apart.
    const QString cidades = QStringLiteral("SELECT CODIGO, COALESCE(DESCRICAO, '') || ' - ' || COALESCE(UF, '') FROM CIDADE ORDER BY DESCRICAO");
    preencherOS(static_cast<QComboBox *>(Campo(QStringLiteral("CODMUNINI"))), c, cidades);
    preencherOS(static_cast<QComboBox *>(Campo(QStringLiteral("CODMUNFIM"))), c, cidades);
}

// Shows ed_->Cte on the screen. Amounts are formatted with the places given in kDecimaisOS, three
// for QTD and two for the others. The column groups must stay equal to those in lerTela: a column
// missing there would be shown but its edits lost.
void TfrmCadCTeOS::carregarTela()
{
    const db::DataSet &q = ed_->Cte;
    for (const char *c : {"FKTOMADOR", "FKTRANSPORTADOR", "CFOP", "CODMUNINI", "CODMUNFIM", "UFINI", "UFFIM", "TIPOSERVICO", "RESPSEG"})
        escolherOS(static_cast<QComboBox *>(Campo(QLatin1String(c))), q.valor(QLatin1String(c)));
    for (const char *c : {"NUMERO", "DESCRICAOSERVICO", "NAPOLICE", "XSEG", "TAF", "NROREGESTADUAL"})
        static_cast<QLineEdit *>(Campo(QLatin1String(c)))->setText(q.texto(QLatin1String(c)).trimmed());
    for (const auto &[c, casas] : kDecimaisOS)
        static_cast<QLineEdit *>(Campo(QLatin1String(c)))->setText(q.decimal(QLatin1String(c)).toBrazilian(casas));
}

// Copies the whole screen into ed_->Cte, overwriting what the row held in these columns. A value
// the editor changes in the row must therefore be shown again before the next call, or the old
// screen value comes back.
void TfrmCadCTeOS::lerTela()
{
    db::DataSet &q = ed_->Cte;
    for (const char *c : {"FKTOMADOR", "FKTRANSPORTADOR", "CFOP", "CODMUNINI", "CODMUNFIM", "UFINI", "UFFIM", "TIPOSERVICO", "RESPSEG"}) {
        // Editing the text of a look-up leaves its current index alone, so the index by itself
        // proves nothing. With item 4 selected and its text then altered, the index is still 4,
        // but the texts differ and the column gets null.
        auto *cb = static_cast<QComboBox *>(Campo(QLatin1String(c)));
        // A drop-down gives its item; in a look-up a typed text that matches no item is nothing chosen.
        const QVariant v = !cb->isEditable() ? cb->currentData()
                           : cb->currentIndex() > 0 && cb->currentText() == cb->itemText(cb->currentIndex()) ? cb->currentData()
                                                                                                              : QVariant();
        q.definir(QLatin1String(c), v);
    }
    for (const char *c : {"NUMERO", "DESCRICAOSERVICO", "NAPOLICE", "XSEG", "TAF", "NROREGESTADUAL"})
        q.definir(QLatin1String(c), static_cast<QLineEdit *>(Campo(QLatin1String(c)))->text().trimmed());
    for (const auto &[c, casas] : kDecimaisOS) {
        // The places matter for display; reading takes the number as typed.
        Q_UNUSED(casas);
        q.definir(QLatin1String(c), decimalOS(static_cast<QLineEdit *>(Campo(QLatin1String(c)))->text()));
    }
}

// The screen goes into the row first, so that the editor works with the town just chosen. UFINI is
// then shown from the row, otherwise the next lerTela would write the previous UF back. One Enter
// can run this twice, from the key and from the focus leaving the field, so repeating it has to be
// harmless.
void TfrmCadCTeOS::OrigemEscolhida()
{
    lerTela();
    ed_->MunicipioOrigem(ed_->Cte.valor(QStringLiteral("CODMUNINI")));
    escolherOS(static_cast<QComboBox *>(Campo(QStringLiteral("UFINI"))), ed_->Cte.valor(QStringLiteral("UFINI")));
}

// The same exchange as OrigemEscolhida, for CODMUNFIM and UFFIM.
void TfrmCadCTeOS::DestinoEscolhido()
{
    lerTela();
    ed_->MunicipioDestino(ed_->Cte.valor(QStringLiteral("CODMUNFIM")));
    escolherOS(static_cast<QComboBox *>(Campo(QStringLiteral("UFFIM"))), ed_->Cte.valor(QStringLiteral("UFFIM")));
}

// The test on the button also stops F5, which reaches this method without a click. The editor
// checks and saves, and answers with the first field to correct or Nenhum.
bool TfrmCadCTeOS::Gravar()
{
    if (!cxGravar->isEnabled())
        return false;
    lerTela();
    const cte::TCampoCTeOS f = ed_->Gravar();
    const char *coluna = nullptr;
    switch (f) {
    case cte::TCampoCTeOS::Nenhum:
        // Set before closing, so that the destructor does not abandon the row just saved.
        gravado_ = true;
        accept();
        return true;
    case cte::TCampoCTeOS::Numero: coluna = "NUMERO"; break;
    case cte::TCampoCTeOS::Tomador: coluna = "FKTOMADOR"; break;
    case cte::TCampoCTeOS::Transportador: coluna = "FKTRANSPORTADOR"; break;
    case cte::TCampoCTeOS::Cfop: coluna = "CFOP"; break;
    case cte::TCampoCTeOS::MunicipioOrigem: coluna = "CODMUNINI"; break;
    case cte::TCampoCTeOS::MunicipioDestino: coluna = "CODMUNFIM"; break;
    }
    // An answer outside the cases leaves coluna null; Campo then finds no widget and the focus
    // stays where it was.
    if (QWidget *w = Campo(QLatin1String(coluna)))
        w->setFocus();
    return false;
}

// Calls QDialog::reject by its full name: the override in this class calls Sair, and going through
// it would recurse without end.
void TfrmCadCTeOS::Sair()
{
    ed_->Sair();
    QDialog::reject();
}

// Qt calls reject when the window is closed by its title bar, so that way out also abandons the
// edit through the editor.
void TfrmCadCTeOS::reject() { Sair(); }

// Installed on the fields made by lista and texto. A town is resolved before the focus moves on,
// and the key is consumed so that neither the box nor the dialog acts on Enter as well.
bool TfrmCadCTeOS::eventFilter(QObject *o, QEvent *e)
{
    // Enter moves on, also from inside a look-up.
    if (e->type() == QEvent::KeyPress) {
        const auto *k = static_cast<QKeyEvent *>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            if (o == Campo(QStringLiteral("CODMUNINI")))
                OrigemEscolhida();
            if (o == Campo(QStringLiteral("CODMUNFIM")))
                DestinoEscolhido();
            focusNextChild();
            return true;
        }
    }
    // Covers leaving a town field by Tab or mouse. The event is passed on, since the widget needs
    // it for its own state.
    if (e->type() == QEvent::FocusOut) {
        if (o == Campo(QStringLiteral("CODMUNINI")))
            OrigemEscolhida();
        else if (o == Campo(QStringLiteral("CODMUNFIM")))
            DestinoEscolhido();
    }
    return QDialog::eventFilter(o, e);
}

// Receives the keys the focused field did not use. Esc gives the same result as the button and as
// reject.
void TfrmCadCTeOS::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_F5) {
        Gravar();
        return;
    }
    if (e->key() == Qt::Key_Escape) {
        Sair();
        return;
    }
    QDialog::keyPressEvent(e);
}
