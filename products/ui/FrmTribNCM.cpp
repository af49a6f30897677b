/*
 * Provides two windows for tax rules keyed by NCM, origin, destination and CFOP: a list and a
 * modal editor. TfrmBuscaTribNCM lists the rules, shows the products of the current rule's NCM,
 * prints, and searches again after each use of the editor. In TfrmCadTribNcm a complete key makes
 * ConferirChave look for a stored rule; if the user agrees to change it, the rule is loaded and
 * its key kept in chaveConfirmada_. Gravar compares the key on screen with that one and tells
 * regras_ whether the change was agreed. Typed, looked-up and loaded tax codes pass through
 * resolver(), which sets their description.
 */
#include "products/ui/FrmTribNCM.h"

#include "base/dialogo/Dialogo.h"
#include "core/data/Dados.h"
#include "platform/reports/Relatorio.h"
#include "products/ncm/ServicosNCM.h"
#include "products/ui/ConsultasFiscaisUI.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <memory>

using namespace produtos;

namespace {

// Builds the text box used across both windows: at most 35 characters, upper case as typed ("sp"
// becomes "SP") and limited by a pattern if one is given. The box is owned by pai and the
// validator by the box.
QLineEdit *campo(QWidget *pai, const QString &dica, const char *filtro = nullptr)
{
    auto *e = new QLineEdit(pai);
    e->setPlaceholderText(dica);
    e->setMaxLength(35);
    if (filtro)
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(QLatin1String(filtro)), e));
    // The text is written back only if it changes, since setText sends the cursor to the end;
    // digits typed in the middle therefore keep their place. setText does not emit textEdited, so
    // this does not call itself.
    QObject::connect(e, &QLineEdit::textEdited, e, [e](const QString &t) {
        if (t != t.toUpper())
            e->setText(t.toUpper());
    });
    return e;
}

// Accepts a comma as the decimal separator and no dot: "12,5" can be typed, "12.5" cannot. An
// empty field is accepted too.
const char *kNumero = "[0-9]*,?[0-9]*";
const char *kDigitos = "[0-9]*";

} // namespace

// Builds the editor, connects the checks and fills in the key it was given. Empty strings open it
// for a new rule; a given NCM and CFOP make it look for the stored rule as soon as it is running.
TfrmCadTribNcm::TfrmCadTribNcm(TDados &dados, const QString &ncm, const QString &origem, const QString &destino, const QString &cfop, QWidget *parent)
    : QDialog(parent), d_(dados), regras_(dados)
{
    setWindowTitle(QStringLiteral("Cadastro Tributação Por NCM"));
    auto *raiz = new QVBoxLayout(this);
    auto *topo = new QHBoxLayout;
    topo->addWidget(new QLabel(QStringLiteral("F4| Localizar "), this));
    edtNcm = campo(this, QStringLiteral("NCM"), kDigitos);
    edtOrigem = campo(this, QStringLiteral("Origem"));
    edtDestino = campo(this, QStringLiteral("Destino"));
    edtCfop = campo(this, QStringLiteral("CFOP"), kDigitos);
    for (auto *e : {edtNcm, edtOrigem, edtDestino, edtCfop})
        topo->addWidget(e);
    raiz->addLayout(topo);
    auto *sit = new QGridLayout;
    edtCst = campo(this, QStringLiteral("CST ICMS"));
    edtCsosn = campo(this, QStringLiteral("CSOSN"));
    lblCst = new QLabel(this);
    lblCsosn = new QLabel(this);
    ckVendaVuk = new QCheckBox(QStringLiteral("Utilizar como venda no VUK"), this);
    lblCst->setWordWrap(true);
    lblCsosn->setWordWrap(true);
    // Stays off until ConferirChave finds it permitted for the key or a loaded rule already has it
    // set.
    ckVendaVuk->setEnabled(false);
    sit->addWidget(new QLabel(QStringLiteral("Situação tributária"), this), 0, 0);
    sit->addWidget(edtCst, 1, 0);
    sit->addWidget(lblCst, 1, 1);
    sit->addWidget(edtCsosn, 2, 0);
    sit->addWidget(lblCsosn, 2, 1);
    sit->addWidget(ckVendaVuk, 3, 0, 1, 2);
    raiz->addLayout(sit);

    auto *abas = new QTabWidget(this);
    auto *pIcms = new QWidget(abas);
    auto *gi = new QGridLayout(pIcms);
    edtAliqIcms = campo(pIcms, QStringLiteral("% Aliquota "), kNumero);
    edtAliqIcms->setToolTip(QStringLiteral("Aliquota de ICMS"));
    edtReducao = campo(pIcms, QStringLiteral("% Redução"), kNumero);
    edtAliqReduzida = campo(pIcms, QStringLiteral("% Aliquota Reduzida"), kNumero);
    edtFcp = campo(pIcms, QStringLiteral("% fundo de combate a pobreza"), kNumero);
    edtDiferido = campo(pIcms, QStringLiteral("% ICMS DIFERENCIADO"), kNumero);
    ckMonofasico = new QCheckBox(QStringLiteral("Produto Monofasico"), pIcms);
    edtMvaNormal = campo(pIcms, QStringLiteral("% MVA NORMAL"), kNumero);
    edtMva = campo(pIcms, QStringLiteral("% MVA SIMPLES"), kNumero);
    // Both reduction fields start disabled and are opened by the CST handler further down.
    edtReducao->setEnabled(false);
    edtAliqReduzida->setEnabled(false);
    int i = 0;
    // Places three widgets per row: the fifth, with i = 4, lands in row 1, column 1. The comma
    // operator finishes addWidget before i is increased.
    for (QWidget *w : std::initializer_list<QWidget *>{edtAliqIcms, edtReducao, edtAliqReduzida, edtFcp, edtDiferido, ckMonofasico, edtMvaNormal, edtMva})
        gi->addWidget(w, i / 3, i % 3), ++i;
    abas->addTab(pIcms, QStringLiteral("ICMS"));
    auto *pPis = new QWidget(abas);
    auto *gp = new QGridLayout(pPis);
    edtCste = campo(pPis, QStringLiteral("cst de pis e cofins entrada"));
    edtCsts = campo(pPis, QStringLiteral("cst de pis e cofins saída"));
    lblCste = new QLabel(pPis);
    lblCsts = new QLabel(pPis);
    lblCste->setWordWrap(true);
    lblCsts->setWordWrap(true);
    edtPis = campo(pPis, QStringLiteral("Aliquota de pis"), kNumero);
    edtCofins = campo(pPis, QStringLiteral("Aliquota de cofins"), kNumero);
    gp->addWidget(edtCste, 0, 0);
    gp->addWidget(lblCste, 0, 1);
    gp->addWidget(edtCsts, 1, 0);
    gp->addWidget(lblCsts, 1, 1);
    gp->addWidget(edtPis, 2, 0);
    gp->addWidget(edtCofins, 2, 1);
    abas->addTab(pPis, QStringLiteral("PIS/COFINS"));
    auto *pIpi = new QWidget(abas);
    auto *gp2 = new QGridLayout(pIpi);
    edtCstIpi = campo(pIpi, QStringLiteral("CODIGO IPI"));
    lblCstIpi = new QLabel(pIpi);
    edtAliqIpi = campo(pIpi, QStringLiteral("% aliquota de ipi"));
    edtAnp = campo(pIpi, QStringLiteral("codigo anp"), kDigitos);
    edtGlp = campo(pIpi, QStringLiteral("% glp"), kNumero);
    edtGnn = campo(pIpi, QStringLiteral("% GNN"), kNumero);
    edtGni = campo(pIpi, QStringLiteral("% GNI"), kNumero);
    gp2->addWidget(edtCstIpi, 0, 0);
    gp2->addWidget(lblCstIpi, 0, 1);
    gp2->addWidget(edtAliqIpi, 0, 2);
    gp2->addWidget(edtAnp, 1, 0);
    gp2->addWidget(edtGlp, 1, 1);
    gp2->addWidget(edtGnn, 1, 2);
    gp2->addWidget(edtGni, 1, 3);
    abas->addTab(pIpi, QStringLiteral("IPI"));
    raiz->addWidget(abas);
    auto *rodape = new QHBoxLayout;
    auto *btnGravar = new QPushButton(QStringLiteral("F5  | Gravar"), this);
    auto *btnSair = new QPushButton(QStringLiteral("Esc | Sair"), this);
    rodape->addStretch();
    rodape->addWidget(btnGravar);
    rodape->addWidget(btnSair);
    raiz->addLayout(rodape);
    // Enter moves along the fields: no button of the editor is pressed by it (F5 saves).
    for (auto *b : {btnGravar, btnSair}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    connect(btnGravar, &QPushButton::clicked, this, &TfrmCadTribNcm::Gravar);
    connect(btnSair, &QPushButton::clicked, this, &QDialog::reject);
    // The CFOP is the last part of the key, so leaving it is the moment to look for the rule. An
    // empty CFOP passes conferirCfop, but ConferirChave then stops at the incomplete key.
    connect(edtCfop, &QLineEdit::editingFinished, this, [this] {
        if (conferirCfop())
            ConferirChave();
    });
    // QLineEdit has no signal for gaining focus, so eventFilter watches for it.
    edtOrigem->installEventFilter(this);
    // resolver() runs first because it may replace the typed text with the code found, and the
    // ending has to be tested on that code. "020" opens the two reduction fields and "000" closes
    // them.
    connect(edtCst, &QLineEdit::editingFinished, this, [this] {
        resolver(edtCst, lblCst, QStringLiteral("CST"));
        const bool reduz = edtCst->text().trimmed().endsWith(QLatin1String("20"));
        edtReducao->setEnabled(reduz);
        edtAliqReduzida->setEnabled(reduz);
    });
    connect(edtCsosn, &QLineEdit::editingFinished, this, [this] { resolver(edtCsosn, lblCsosn, QStringLiteral("CSOSN")); });
    connect(edtCste, &QLineEdit::editingFinished, this, [this] { resolver(edtCste, lblCste, QStringLiteral("PISE")); });
    connect(edtCsts, &QLineEdit::editingFinished, this, [this] { resolver(edtCsts, lblCsts, QStringLiteral("PISS")); });
    connect(edtCstIpi, &QLineEdit::editingFinished, this, [this] { resolver(edtCstIpi, lblCstIpi, QStringLiteral("IPI")); });
    // Typing the reduced rate fills in the reduction, and the next handler does the opposite. They
    // do not set each other off, because setText emits neither textEdited nor editingFinished. An
    // empty result leaves the other field alone.
    connect(edtAliqReduzida, &QLineEdit::textEdited, this, [this] {
        const QString r = TRegrasNcm::ReducaoDe(edtAliqIcms->text().trimmed(), edtAliqReduzida->text().trimmed());
        if (!r.isEmpty())
            edtReducao->setText(r);
    });
    // red is a variable of its own and is written back after the call, so a change made to it by
    // AliqReduzidaDe shows in the field.
    connect(edtReducao, &QLineEdit::editingFinished, this, [this] {
        QString red = edtReducao->text().trimmed();
        const QString r = TRegrasNcm::AliqReduzidaDe(edtAliqIcms->text().trimmed(), red);
        edtReducao->setText(red);
        if (!r.isEmpty())
            edtAliqReduzida->setText(r);
    });
    // Setting these texts fires none of the checks above, so an existing key needs the explicit
    // call below.
    edtNcm->setText(ncm);
    edtOrigem->setText(origem);
    edtDestino->setText(destino);
    edtCfop->setText(cfop);
    // Queued, so it runs once the event loop of exec() has started and its messages appear over an
    // open editor, not during construction.
    if (!ncm.isEmpty() && !cfop.isEmpty())
        QMetaObject::invokeMethod(this, &TfrmCadTribNcm::ConferirChave, Qt::QueuedConnection);
}

// Enter moves to the next field instead of accepting the dialog, so data can be entered without
// the mouse. F4 opens the look-up of the focused text box and does nothing on other widgets.
void TfrmCadTribNcm::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_F5: Gravar(); return;
    case Qt::Key_F4:
        if (auto *campo = qobject_cast<QLineEdit *>(focusWidget()))
            Localizar(campo);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        focusNextChild();
        return;
    default: QDialog::keyPressEvent(e);
    }
}

// The check is queued so the focus change can finish first: conferirNcm may show a message and
// send the focus back to the NCM. The event itself is passed on, so the origin field takes the
// focus as usual.
bool TfrmCadTribNcm::eventFilter(QObject *o, QEvent *e)
{
    // Entering the origin checks the NCM typed before it.
    if (o == edtOrigem && e->type() == QEvent::FocusIn && !edtNcm->text().trimmed().isEmpty())
        QMetaObject::invokeMethod(this, [this] { conferirNcm(); }, Qt::QueuedConnection);
    return QDialog::eventFilter(o, e);
}

// Returns true for an empty or known NCM; otherwise it tells the user, returns the focus to the
// field and gives false.
bool TfrmCadTribNcm::conferirNcm()
{
    const QString ncm = edtNcm->text().trimmed();
    // The callback lets regras_ ask the nomenclature as well. While that is not loaded it answers
    // false, so it cannot confirm a code.
    if (ncm.isEmpty() || regras_.NcmConhecido(ncm, [](const QString &n) { return ncm::Nomenclatura().Carregado() && ncm::Nomenclatura().Existe(n); }))
        return true;
    TDialogo::Informar(QStringLiteral("Nada encontrado"), QStringLiteral("NCM não encontrado!"));
    edtNcm->setFocus();
    return false;
}

// Same pattern for the CFOP, checked against regras_. A false result keeps the caller from going
// on to ConferirChave.
bool TfrmCadTribNcm::conferirCfop()
{
    const QString cfop = edtCfop->text().trimmed();
    if (cfop.isEmpty() || regras_.CfopExiste(cfop))
        return true;
    TDialogo::Informar(QStringLiteral("Nada encontrado"), QStringLiteral("CFOP NÃO ENCONTRADO!"));
    edtCfop->setFocus();
    return false;
}

// Opens the look-up that fits the field, copies the chosen code into it and then behaves as if the
// user had typed the code. The dialogs share the base TfrmConsultaCodigo, so only their creation
// differs.
void TfrmCadTribNcm::Localizar(QLineEdit *campo)
{
    std::unique_ptr<TfrmConsultaCodigo> f;
    if (campo == edtNcm)
        f = std::make_unique<TfrmBuscaNCM>(d_, this);
    else if (campo == edtOrigem || campo == edtDestino)
        f = std::make_unique<TfrmConsEstado>(d_, QString(), this);
    else if (campo == edtCfop) {
        // Equal, non-empty origin and destination narrow the CFOP look-up: SP and SP pass "ES" and
        // "I", while SP and RJ pass two empty strings.
        const bool interna = !edtOrigem->text().trimmed().isEmpty() && edtOrigem->text().trimmed() == edtDestino->text().trimmed();
        f = std::make_unique<TfrmConsultaCFOP>(d_, interna ? QStringLiteral("ES") : QString(), interna ? QStringLiteral("I") : QString(), this);
    } else if (campo == edtCst)
        f = std::make_unique<TfrmConsultaCST>(d_, QStringLiteral("CST"), this);
    else if (campo == edtCsosn)
        f = std::make_unique<TfrmConsultaCST>(d_, QStringLiteral("CSOSN"), this);
    else if (campo == edtCste)
        f = std::make_unique<TfrmConsultaPisCofins>(d_, QStringLiteral("E"), this);
    else if (campo == edtCsts)
        f = std::make_unique<TfrmConsultaPisCofins>(d_, QStringLiteral("S"), this);
    else if (campo == edtCstIpi) {
        // The TIPO of the typed CFOP selects the IPI look-up. An empty CFOP converts to 0, and if
        // no type comes back "S" is used.
        const QString tipo = d_.Conexao.scalar(QStringLiteral("SELECT TIPO FROM CFOP WHERE CODIGO = :C"),
                                               {{QStringLiteral("C"), edtCfop->text().trimmed().toInt()}})
                                 .toString()
                                 .trimmed();
        d_.Conexao.commit();
        f = std::make_unique<TfrmConsultaIPI>(d_, tipo.isEmpty() ? QStringLiteral("S") : tipo, this);
    }
    // Fields without a look-up, such as the rates, end here.
    if (!f)
        return;
    f->exec();
    // The result of exec() is not used: an empty code, or "0" for the fields other than NCM,
    // counts as nothing chosen. The code is copied before reset() destroys the dialog.
    const QString codigo = f->Codigo().trimmed();
    f.reset();
    // The NCM gives its own messages for no code and for eight zeros. It returns without emitting
    // editingFinished, since no handler is connected to that signal on this field.
    if (campo == edtNcm) {
        if (codigo.isEmpty())
            TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("NCM Não informado!"));
        else if (codigo == QLatin1String("00000000"))
            TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("NCM Inválido"));
        else
            edtNcm->setText(codigo);
        return;
    }
    if (codigo.isEmpty() || codigo == QLatin1String("0"))
        return;
    campo->setText(codigo);
    campo->setFocus();
    // setText does not emit this signal, so it is sent by hand to run the CFOP check or the
    // resolver of the field.
    emit campo->editingFinished();
}

// Looks the typed code up in the table named by tabela and shows its description in the label. If
// found, the field takes the code returned by the lookup; if not, the typed text stays, the label
// is cleared and a warning appears. An empty field just clears the label.
void TfrmCadTribNcm::resolver(QLineEdit *e, QLabel *l, const QString &tabela)
{
    if (e->text().trimmed().isEmpty()) {
        l->clear();
        return;
    }
    const auto [codigo, texto] = regras_.ResolverCodigo(tabela, e->text());
    if (codigo.isEmpty()) {
        // Holds one message per table name used in this class; a name added elsewhere needs an
        // entry here, or its warning has no text.
        static const QHash<QString, QString> msg{{QStringLiteral("CST"), QStringLiteral("CST de ICMS não Cadastrado")},
                                                 {QStringLiteral("CSOSN"), QStringLiteral("CSOSN não Cadastrado!")},
                                                 {QStringLiteral("PISE"), QStringLiteral("CST DE PIS/COFINS de Entrada não Cadastrado!")},
                                                 {QStringLiteral("PISS"), QStringLiteral("CST DE PIS/COFINS de saída não Cadastrado!")},
                                                 {QStringLiteral("IPI"), QStringLiteral("CST DE IPI Não Cadastrado!")}};
        l->clear();
        TDialogo::Avisar(QStringLiteral("Atenção"), msg.value(tabela));
        return;
    }
    e->setText(codigo);
    l->setText(texto);
}

// Fills the editor from a stored rule. The key fields are not touched, since they are what the
// rule was found by.
void TfrmCadTribNcm::carregar(const TRegraNcm &r)
{
    const std::pair<QLineEdit *, QString> v[] = {
        {edtCst, r.CstIcms},         {edtCsosn, r.Csosn},         {edtCste, r.Cste},   {edtCsts, r.Csts},     {edtCstIpi, r.CstIpi},
        {edtAnp, r.Anp},             {edtAliqIcms, r.AliqIcms},   {edtReducao, r.ReducaoBase}, {edtAliqReduzida, r.AliqReduzida},
        {edtFcp, r.Fcp},             {edtDiferido, r.IcmsDiferido}, {edtMvaNormal, r.MvaNormal}, {edtMva, r.Mva},
        {edtPis, r.AliqPis},         {edtCofins, r.AliqCof},      {edtAliqIpi, r.AliqIpi}, {edtGlp, r.Glp}, {edtGnn, r.Gnn}, {edtGni, r.Gni}};
    for (const auto &[e, t] : v)
        e->setText(t);
    // Setting the texts emits no editingFinished, so the five codes are resolved here to fill
    // their labels. A stored code that is not in its table gives the usual warning.
    resolver(edtCst, lblCst, QStringLiteral("CST"));
    resolver(edtCsosn, lblCsosn, QStringLiteral("CSOSN"));
    resolver(edtCste, lblCste, QStringLiteral("PISE"));
    resolver(edtCsts, lblCsts, QStringLiteral("PISS"));
    resolver(edtCstIpi, lblCstIpi, QStringLiteral("IPI"));
    ckMonofasico->setChecked(r.Monofasica);
    // A rule already marked opens the box even if ConferirChave has just closed it, so the user
    // can still remove the mark. For other rules the box stays as ConferirChave left it.
    if (r.VendaVuk)
        ckVendaVuk->setEnabled(true);
    ckVendaVuk->setChecked(r.VendaVuk);
}

// Looks for a stored rule once all four key parts are filled in. Nothing happens for a key already
// confirmed, so leaving the CFOP again does not load the stored values over the user's edits.
void TfrmCadTribNcm::ConferirChave()
{
    // The trimmed parts are joined with a bar, for example "22030000|SP|RJ|6102". Gravar builds
    // the same string for its comparison, so order and trimming must match in both places.
    const QString chave = edtNcm->text().trimmed() + QLatin1Char('|') + edtOrigem->text().trimmed() + QLatin1Char('|') + edtDestino->text().trimmed() +
                          QLatin1Char('|') + edtCfop->text().trimmed();
    if (edtNcm->text().trimmed().isEmpty() || edtOrigem->text().trimmed().isEmpty() || edtDestino->text().trimmed().isEmpty() ||
        edtCfop->text().trimmed().isEmpty() || chave == chaveConfirmada_)
        return;
    // The VUK box follows the key: if not permitted for it, the box is disabled and unticked.
    const bool vuk = regras_.VendaVukPermitida(edtNcm->text(), edtOrigem->text(), edtDestino->text(), edtCfop->text());
    ckVendaVuk->setEnabled(vuk);
    if (!vuk)
        ckVendaVuk->setChecked(false);
    const auto r = regras_.Buscar(edtNcm->text(), edtOrigem->text(), edtDestino->text(), edtCfop->text());
    if (!r) {
        // For a new key chaveConfirmada_ is not set, so Gravar reports that no change to an
        // existing rule was agreed.
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Registro Novo!"));
        return;
    }
    if (TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Tributação já está cadastrada. Deseja Alterar dados da tributação?"))) {
        // Remembered only when the user agrees. After a refusal the fields stay as typed, and
        // finishing the CFOP again asks the same question.
        chaveConfirmada_ = chave;
        carregar(*r);
    }
}

// Collects the screen into a TRegraNcm and hands it to regras_, which decides whether it can be
// stored. The dialog closes unless the answer is Recusada; then it stays open with the data
// intact.
bool TfrmCadTribNcm::Gravar()
{
    // The values are matched to the members of TRegraNcm by position, so their order must follow
    // the struct. Many neighbours are strings, and a swap would compile without complaint.
    TRegraNcm r{edtNcm->text(), edtOrigem->text(), edtDestino->text(), edtCfop->text(), edtCst->text(), edtCsosn->text(), edtCste->text(),
                edtCsts->text(), edtCstIpi->text(), edtAnp->text(), edtAliqIcms->text(), edtDiferido->text(), edtReducao->text(),
                edtAliqReduzida->text(), edtFcp->text(), edtMva->text(), edtMvaNormal->text(), edtPis->text(), edtCofins->text(),
                edtAliqIpi->text(), edtGlp->text(), edtGnn->text(), edtGni->text(), ckMonofasico->isChecked(), ckVendaVuk->isChecked()};
    const QString chave = r.Ncm.trimmed() + QLatin1Char('|') + r.Origem.trimmed() + QLatin1Char('|') + r.Destino.trimmed() + QLatin1Char('|') + r.Cfop.trimmed();
    QString foco;
    // The second argument is true only if the key on screen is still the confirmed one; editing
    // any of its parts after agreeing makes it false.
    if (regras_.Gravar(r, chave == chaveConfirmada_, foco) == TResultadoRegra::Recusada) {
        // Translates the field name left in foco into the widget to correct. A name not listed
        // gives a null pointer, and the focus stays where it is.
        const QHash<QString, QLineEdit *> campos{{QStringLiteral("ncm"), edtNcm},     {QStringLiteral("origem"), edtOrigem}, {QStringLiteral("destino"), edtDestino},
                                                {QStringLiteral("cfop"), edtCfop},   {QStringLiteral("csticms"), edtCst},  {QStringLiteral("csosn"), edtCsosn},
                                                {QStringLiteral("cste"), edtCste},   {QStringLiteral("csts"), edtCsts}};
        if (auto *e = campos.value(foco))
            e->setFocus();
        return false;
    }
    accept();
    return true;
}

// Builds the filter row, the two grids and the buttons, and searches once at the end, so the
// window opens with the rules already listed.
TfrmBuscaTribNCM::TfrmBuscaTribNCM(TDados &dados, QWidget *parent) : QWidget(parent), d_(dados), regras_(dados)
{
    setWindowTitle(QStringLiteral("Tributação Por NCM"));
    auto *raiz = new QVBoxLayout(this);
    auto *filtros = new QHBoxLayout;
    edtNcm = campo(this, QStringLiteral("NCM"), kDigitos);
    edtOrigem = campo(this, QStringLiteral("Origem"));
    edtDestino = campo(this, QStringLiteral("Destino"));
    edtCfop = campo(this, QStringLiteral("CFOP"), kDigitos);
    ckVendaVuk = new QCheckBox(QStringLiteral("Venda VUK"), this);
    auto *btnPesquisar = new QPushButton(QStringLiteral("&Pesquisar"), this);
    for (QWidget *w : std::initializer_list<QWidget *>{edtNcm, edtOrigem, edtDestino, edtCfop, ckVendaVuk, btnPesquisar})
        filtros->addWidget(w);
    raiz->addLayout(filtros);
    abas = new QTabWidget(this);
    grade = new QTableWidget(0, 13, abas);
    // The titles follow the order of the texts in Pesquisar, where the CSOSN comes before the CST.
    grade->setHorizontalHeaderLabels({QStringLiteral("NCM"), QStringLiteral("ORIGEM"), QStringLiteral("DESTINO"), QStringLiteral("CFOP"),
                                      QStringLiteral("CSOSN"), QStringLiteral("CST.ICMS"), QStringLiteral("ALIQ.ICMS"), QStringLiteral("PIS/COFINS ENTRADA"),
                                      QStringLiteral("PIS/COFINS SAIDA"), QStringLiteral("ALIQ.PIS"), QStringLiteral("ALIQ.COFINS"), QStringLiteral("CST.IPI"),
                                      QStringLiteral("ALIQ.IPI")});
    gradeProdutos = new QTableWidget(0, 4, abas);
    gradeProdutos->setHorizontalHeaderLabels({QStringLiteral("EMPRESA"), QStringLiteral("CODIGO"), QStringLiteral("COD.BARRAS"), QStringLiteral("DESCRIÇÃO")});
    for (auto *g : {grade, gradeProdutos}) {
        g->setEditTriggers(QAbstractItemView::NoEditTriggers);
        g->setSelectionBehavior(QAbstractItemView::SelectRows);
        g->setSelectionMode(QAbstractItemView::SingleSelection);
        g->verticalHeader()->hide();
    }
    // Each title whole: the columns are at least as wide as their titles.
    grade->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    gradeProdutos->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Has to come after the call for the whole header, which would otherwise set this column back
    // to its contents.
    gradeProdutos->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    abas->addTab(grade, QStringLiteral("Tributações"));
    abas->addTab(gradeProdutos, QStringLiteral("Produtos Com NCM"));
    raiz->addWidget(abas, 1);
    auto *rodape = new QHBoxLayout;
    auto *btnNovo = new QPushButton(QStringLiteral("F2 | Novo"), this);
    auto *btnAlterar = new QPushButton(QStringLiteral("F3 | Alterar"), this);
    auto *btnImprimir = new QPushButton(QStringLiteral("F4 | Imprimir"), this);
    auto *btnAtualizar = new QPushButton(QStringLiteral("F5 | Atualizar"), this);
    for (auto *b : {btnNovo, btnAlterar, btnImprimir, btnAtualizar})
        rodape->addWidget(b);
    rodape->addStretch();
    raiz->addLayout(rodape);
    connect(btnPesquisar, &QPushButton::clicked, this, &TfrmBuscaTribNCM::Pesquisar);
    connect(btnAtualizar, &QPushButton::clicked, this, &TfrmBuscaTribNCM::Pesquisar);
    connect(btnNovo, &QPushButton::clicked, this, &TfrmBuscaTribNCM::Novo);
    connect(btnAlterar, &QPushButton::clicked, this, &TfrmBuscaTribNCM::Alterar);
    connect(btnImprimir, &QPushButton::clicked, this, &TfrmBuscaTribNCM::Imprimir);
    connect(grade, &QTableWidget::cellDoubleClicked, this, &TfrmBuscaTribNCM::Alterar);
    // Moving through the rules, by mouse or by keyboard, reloads the product tab for the new row.
    connect(grade, &QTableWidget::itemSelectionChanged, this, &TfrmBuscaTribNCM::mostrarProdutos);
    Pesquisar();
}

// Fills the NCM or CFOP filter from its look-up. Any field other than edtNcm is treated as the
// CFOP, and keyPressEvent calls it with just these two. An empty code or "0" keeps the old filter,
// and the search is left to the user.
void TfrmBuscaTribNCM::localizar(QLineEdit *campo)
{
    std::unique_ptr<TfrmConsultaCodigo> f;
    if (campo == edtNcm)
        f = std::make_unique<TfrmBuscaNCM>(d_, this);
    else
        f = std::make_unique<TfrmConsultaCFOP>(d_, QString(), QString(), this);
    f->exec();
    const QString codigo = f->Codigo().trimmed();
    if (!codigo.isEmpty() && codigo != QLatin1String("0"))
        campo->setText(codigo);
    campo->setFocus();
}

void TfrmBuscaTribNCM::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_F2: Novo(); return;
    case Qt::Key_F3: Alterar(); return;
    case Qt::Key_F4:
        // In the NCM or CFOP filter F4 opens its look-up; elsewhere it prints.
        if (focusWidget() == edtNcm || focusWidget() == edtCfop)
            localizar(static_cast<QLineEdit *>(focusWidget()));
        else
            Imprimir();
        return;
    case Qt::Key_F5: Pesquisar(); return;
    default: QWidget::keyPressEvent(e);
    }
}

// Reads the rules that match the filter row into lista_ and draws them, row i for entry i. The
// other methods find the current rule through that match.
void TfrmBuscaTribNCM::Pesquisar()
{
    lista_ = regras_.Listar({edtNcm->text(), edtOrigem->text(), edtDestino->text(), edtCfop->text(), ckVendaVuk->isChecked()});
    grade->setRowCount(0);
    grade->setRowCount(int(lista_.size()));
    for (int i = 0; i < lista_.size(); ++i) {
        const auto &r = lista_[i];
        const QStringList v{r.Ncm, r.Origem, r.Destino, r.Cfop, r.Csosn, r.CstIcms, r.AliqIcms, r.Cste, r.Csts, r.AliqPis, r.AliqCof, r.CstIpi, r.AliqIpi};
        for (int c = 0; c < v.size(); ++c)
            grade->setItem(i, c, new QTableWidgetItem(v[c]));
    }
    // Selecting the first row gives F3 and the product tab a rule to work on without a click.
    if (!lista_.isEmpty())
        grade->selectRow(0);
    // Called directly as well, because an empty result selects no row and the products of the
    // previous rule still have to be cleared.
    mostrarProdutos();
}

// Lists the products that have the NCM of the current rule. Without a valid current row the list
// is empty, which clears the grid.
void TfrmBuscaTribNCM::mostrarProdutos()
{
    const int i = grade->currentRow();
    const auto l = i >= 0 && i < lista_.size() ? regras_.ProdutosDoNcm(lista_[i].Ncm) : QVector<QStringList>{};
    gradeProdutos->setRowCount(0);
    gradeProdutos->setRowCount(int(l.size()));
    // value(c) gives an empty text where a row has fewer than four entries, so a short row leaves
    // blank cells instead of reading past its end.
    for (int r = 0; r < l.size(); ++r)
        for (int c = 0; c < 4; ++c)
            gradeProdutos->setItem(r, c, new QTableWidgetItem(l[r].value(c)));
}

// Opens the editor with an empty key and searches again afterwards, whether or not something was
// saved.
void TfrmBuscaTribNCM::Novo()
{
    TfrmCadTribNcm f(d_, {}, {}, {}, {}, this);
    f.exec();
    Pesquisar();
}

// Passes only the key of the current rule. The editor reads the rule again from regras_ and asks
// before loading it, so it works on stored values and not on those in the grid. Without a current
// row nothing happens.
void TfrmBuscaTribNCM::Alterar()
{
    const int i = grade->currentRow();
    if (i < 0 || i >= lista_.size())
        return;
    TfrmCadTribNcm f(d_, lista_[i].Ncm, lista_[i].Origem, lista_[i].Destino, lista_[i].Cfop, this);
    f.exec();
    Pesquisar();
}

// Prints the report of the tab in front: tab 1 gives the products of the current rule's NCM and
// needs a current row, tab 0 gives the rules.
void TfrmBuscaTribNCM::Imprimir()
{
    const bool produtos = abas->currentIndex() == 1;
    const int i = grade->currentRow();
    if (produtos && (i < 0 || i >= lista_.size()))
        return;
    // The rules report uses the filters as they stand now, not lista_, so a filter changed after
    // the last search already affects the print.
    const auto [sql, p] = produtos ? regras_.ConsultaRelatorioProdutos(lista_[i].Ncm, ckVendaVuk->isChecked())
                                   : regras_.ConsultaRelatorio({edtNcm->text(), edtOrigem->text(), edtDestino->text(), edtCfop->text(), ckVendaVuk->isChecked()});
    try {
        relatorio::TTabela t = relatorio::TTabela::daConsulta(d_.Conexao, sql, p);
        d_.Conexao.commit();
        // An empty result ends with a message before any layout is loaded.
        if (t.linhas() == 0) {
            TDialogo::Informar(QStringLiteral("Nada encontrado"), QStringLiteral("Informações não encontradas!"));
            return;
        }
        relatorio::TRelatorio rel;
        // Layout file and data set name are chosen by the same flag and belong together, so a
        // change to one tab's report has to keep the pair matched.
        rel.carregar(d_.PastaPrograma() + (produtos ? QStringLiteral("/Relatorio/RelTribNCMProdutos.xml") : QStringLiteral("/Relatorio/RelTribNCM.xml")));
        rel.definirDados(produtos ? QStringLiteral("frxDBProdutosNCM") : QStringLiteral("frxDBTribNCM"), t);
        rel.visualizar(this, windowTitle());
    } catch (const relatorio::ERelatorio &e) {
        TDialogo::Erro(QStringLiteral("Falha"), e.mensagem());
    }
    // Reached after the preview and after a report error alike, so the user is back at the first
    // filter.
    edtNcm->setFocus();
}
