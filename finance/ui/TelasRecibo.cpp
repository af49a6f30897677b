/*
 * Lists the receipts of the current company for a period and lets the user create, change, preview
 * or print one. The list widget runs the search, fills the grid and hands a receipt to the modal
 * dialog, which validates and stores it and reports the stored code back. After the dialog closes,
 * the grid is filled again and the row is found by that code, because row positions change with
 * order and filter. The sort column, its direction, the period and the search text together decide
 * what a search returns. Rights are read again before a receipt is created or changed, and both
 * print paths work on the row that is current in the grid.
 */
#include "finance/ui/TelasRecibo.h"

#include "base/dialogo/Autorizacao.h"
#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/cash/ImpressoraTerminal.h"
#include "core/data/Dados.h"
#include "finance/ui/ApoioTelasFicha.h"
#include "ui/Paineis.h"

#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QShortcut>
#include <QTextStream>
#include <QVBoxLayout>

using namespace financeiro;
using namespace financeiro::telas;

namespace {

// The same key goes into the shared data object and into the rights look-up, so both must change
// together.
const QString kMenuTelasRecibo = QStringLiteral("MnRecibo");

// Fixes the value at two decimals before formatting, so 7.5 reads 7,50 in the value field, the
// grid and the total alike.
QString txtTelasRecibo(const Decimal &v) { return v.rescaled(2).toBrazilian(2); }

} // namespace

// ---------------- dialog ----------------

TfrmCadRecibo::TfrmCadRecibo(TDados &dados, const Recibo &r, QWidget *parent) : QDialog(parent), d_(dados), r_(r)
{
    setObjectName(QStringLiteral("TfrmCadRecibo"));
    setWindowTitle(QStringLiteral("Cadastro de Recibo"));
    auto *f = new QFormLayout;
    // A code of 0 means a receipt not stored yet: the field stays empty and its placeholder shows
    // instead.
    edtCodigo = new QLineEdit(r.codigo > 0 ? QString::number(r.codigo) : QString(), this);
    edtCodigo->setPlaceholderText(QStringLiteral("(novo)"));
    edtCodigo->setReadOnly(true);
    edtCodigo->setFocusPolicy(Qt::NoFocus);
    // An emission date that is missing or invalid opens as today, so the date field starts with a
    // usable value.
    dtEmissao = campoData(this, r.emissao.isValid() ? r.emissao : QDate::currentDate());
    edtNominal = campoMaiusculo(this, 200);
    edtNominal->setText(r.nominal);
    edtReferente1 = campoMaiusculo(this, 150);
    edtReferente1->setText(r.referente1);
    edtReferente2 = campoMaiusculo(this, 150);
    edtReferente2->setText(r.referente2);
    edtValor = campoValor(this);
    // A receipt without a value opens as 0,00. This runs before the textChanged connection below,
    // so it does not update the amount in words.
    edtValor->setText(txtTelasRecibo(r.valor.value_or(Decimal())));
    edtExtenso = new QLineEdit(this);
    edtExtenso->setReadOnly(true);
    edtExtenso->setFocusPolicy(Qt::NoFocus);
    edtExtenso->setMinimumWidth(520);
    // Rebuilds the amount in words from the typed value. Text that lerValor cannot read clears the
    // words, so they do not keep describing an earlier number.
    auto extenso = [this] {
        const auto v = lerValor(edtValor);
        edtExtenso->setText(v ? ExtensoRecibo(*v) : QString());
    };
    connect(edtValor, &QLineEdit::textChanged, this, extenso);
    // Called once by hand because the value was set before the signal was connected; without it an
    // existing receipt would open with no words.
    extenso();
    f->addRow(QStringLiteral("Código"), edtCodigo);
    f->addRow(QStringLiteral("Emissão"), dtEmissao);
    f->addRow(QStringLiteral("Recebi de"), edtNominal);
    f->addRow(QStringLiteral("Referente a"), edtReferente1);
    f->addRow(QString(), edtReferente2);
    f->addRow(QStringLiteral("Valor"), edtValor);
    f->addRow(QStringLiteral("Extenso"), edtExtenso);
    cxGravar = botao(QStringLiteral("F5 | Salvar"), QStringLiteral("Grava o recibo"), this);
    cxSair = botao(QStringLiteral("ESC | Sair"), QStringLiteral("Sai sem gravar"), this);
    auto *h = new QHBoxLayout;
    h->addStretch();
    h->addWidget(cxGravar);
    h->addWidget(cxSair);
    auto *v = new QVBoxLayout(this);
    v->addLayout(f);
    v->addLayout(h);
    connect(cxGravar, &QPushButton::clicked, this, &TfrmCadRecibo::Gravar);
    connect(cxSair, &QPushButton::clicked, this, &QDialog::reject);
    dtEmissao->setFocus();
}

// Starts from a copy of the receipt given to the constructor, so what the dialog does not show,
// such as the code and the company, reaches the store unchanged. r_ itself is not touched, and a
// refused receipt leaves the dialog open with the typed text in place.
bool TfrmCadRecibo::Gravar()
{
    Recibo r = r_;
    r.emissao = dtEmissao->date();
    r.nominal = edtNominal->text();
    r.referente1 = edtReferente1->text();
    r.referente2 = edtReferente2->text();
    r.valor = lerValor(edtValor);
    // The refusal names the field at fault and the message is tied to that input. A refusal for
    // anything other than the payer or the reference falls to the value field.
    if (const auto recusa = ValidarRecibo(r)) {
        mostrarRecusa(*recusa, recusa->campo == u"nominal" ? static_cast<QWidget *>(edtNominal)
                               : recusa->campo == u"referente" ? static_cast<QWidget *>(edtReferente1)
                                                              : static_cast<QWidget *>(edtValor));
        return false;
    }
    // The code is kept before accept() ends the modal loop, because the list reads Gravado() right
    // after. If the dialog is left without saving, or the store throws, it stays 0.
    gravado_ = TRecibos(d_).Gravar(r);
    accept();
    return true;
}

// The keys are taken here before QDialog sees them: its own handling would close on Escape without
// a question and could press a default button on Enter.
void TfrmCadRecibo::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_F5) {
        Gravar();
        return;
    }
    if (e->key() == Qt::Key_Escape) {
        if (TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Tem Certeza de que deseja sair do cadastro de recibo?")))
            reject();
        return;
    }
    if (enterComoTab(this, e))
        return;
    QDialog::keyPressEvent(e);
}

// ---------------- list ----------------

TfrmRecibo::TfrmRecibo(TDados &dados, QWidget *parent) : QWidget(parent), d_(dados)
{
    setObjectName(QStringLiteral("TfrmRecibo"));
    setWindowTitle(QStringLiteral("Recibo"));
    d_.aMenu = kMenuTelasRecibo;
    auto *cab = new TCabecalhoBS(this);
    cab->PorTitulo(QStringLiteral("Recibo"));
    cab->PorSubtitulo(QStringLiteral("Recibos de pagamento com o valor por extenso, no A4 ou na bobina."));
    cab->setMinimumHeight(64);
    auto *filtro = new QGroupBox(QStringLiteral("F12 Filtro"), this);
    const QDate hoje = QDate::currentDate();
    // The period opens from the first day of the current month up to today, for example 1 May to
    // 17 May on the 17th.
    edtDe = campoData(filtro, QDate(hoje.year(), hoje.month(), 1));
    edtAte = campoData(filtro, hoje);
    btnFiltrar = botao(QStringLiteral("Filtrar Período"), QStringLiteral("F9 · lista os recibos do período"), filtro);
    lblLoc = new QLabel(QStringLiteral("Localizar"), filtro);
    edtLoc = campoMaiusculo(filtro, 35);
    edtLoc->setPlaceholderText(QStringLiteral("Digite aqui sua pesquisa"));
    // Lets eventFilter below see the arrows and Enter before the search field does.
    edtLoc->installEventFilter(this);
    auto *hf = new QHBoxLayout(filtro);
    hf->addWidget(edtDe);
    hf->addWidget(new QLabel(QStringLiteral("até"), filtro));
    hf->addWidget(edtAte);
    hf->addWidget(btnFiltrar);
    hf->addSpacing(16);
    hf->addWidget(lblLoc);
    hf->addWidget(edtLoc, 1);
    // The column positions matter: Pesquisar fills 0 to 3 as code, date, payer and value, and a
    // clicked header's position is compared directly with the cr constants.
    DBGrid1 = novaGrade(this, TitulosRecibo());
    DBGrid1->setColumnWidth(0, 90);
    DBGrid1->setColumnWidth(1, 100);
    DBGrid1->setColumnWidth(3, 130);
    DBGrid1->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    DBGrid1->setStyleSheet(QStringLiteral("QTableWidget { alternate-background-color: #E7ECF1; background: #F5F8FA; }"
                                          "QTableWidget::item:selected { background: #C0C0C0; color: black; font-weight: bold; }"));
    lblTotal = new QLabel(QStringLiteral("TOTAL  |  0,00"), this);
    lblTotal->setStyleSheet(QStringLiteral("font-weight: bold;"));
    painelImpressao = new QGroupBox(QStringLiteral("Impressão | Recibo"), this);
    btnVisualizar = botao(QStringLiteral("Visualizar"), QStringLiteral("Mostra o recibo no A4"), painelImpressao);
    btnBobina = botao(QStringLiteral("Bobina"), QStringLiteral("Imprime o recibo na impressora de cupom"), painelImpressao);
    btnSairImp = botao(QStringLiteral("Sair"), QStringLiteral("Fecha o painel de impressão"), painelImpressao);
    auto *hi = new QHBoxLayout(painelImpressao);
    hi->addWidget(btnVisualizar);
    hi->addWidget(btnBobina);
    hi->addWidget(btnSairImp);
    painelImpressao->hide();
    cxNovo = botao(QStringLiteral("F2 | Novo"), QStringLiteral("Emite um recibo novo"), this);
    cxAlterar = botao(QStringLiteral("F3 | Alterar"), QStringLiteral("Abre o recibo selecionado"), this);
    cxAtualizar = botao(QStringLiteral("F5 | Atualizar"), QStringLiteral("Recarrega a lista"), this);
    cxImp = botao(QStringLiteral("F6 | Imprimir"), QStringLiteral("Imprime o recibo selecionado"), this);
    cxFechar = botao(QStringLiteral("Fechar"), QStringLiteral("Fecha a tela"), this);
    auto *rod = new QHBoxLayout;
    for (QPushButton *b : {cxNovo, cxAlterar, cxAtualizar, cxImp})
        rod->addWidget(b);
    rod->addWidget(painelImpressao);
    rod->addStretch();
    rod->addWidget(lblTotal);
    rod->addSpacing(16);
    rod->addWidget(cxFechar);
    auto *v = new QVBoxLayout(this);
    v->addWidget(cab);
    v->addWidget(filtro);
    v->addWidget(DBGrid1, 1);
    v->addLayout(rod);

    // Each change of the text runs the query again, so code that alters this field without wanting
    // a search has to block its signals.
    connect(edtLoc, &QLineEdit::textChanged, this, &TfrmRecibo::Pesquisar);
    connect(btnFiltrar, &QPushButton::clicked, this, &TfrmRecibo::Pesquisar);
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this, &TfrmRecibo::TituloClicado);
    // A double click follows the button's visibility, which lerDireitos sets from the edit right.
    // The F2 and F3 shortcuts below apply the same test.
    connect(DBGrid1, &QTableWidget::cellDoubleClicked, this, [this] {
        if (cxAlterar->isVisible())
            Alterar();
    });
    connect(cxNovo, &QPushButton::clicked, this, &TfrmRecibo::Novo);
    connect(cxAlterar, &QPushButton::clicked, this, &TfrmRecibo::Alterar);
    connect(cxAtualizar, &QPushButton::clicked, this, &TfrmRecibo::Atualizar);
    connect(cxImp, &QPushButton::clicked, painelImpressao, &QWidget::show);
    connect(cxFechar, &QPushButton::clicked, this, &QWidget::close);
    connect(btnVisualizar, &QPushButton::clicked, this, &TfrmRecibo::Visualizar);
    connect(btnBobina, &QPushButton::clicked, this, &TfrmRecibo::ImprimirBobina);
    connect(btnSairImp, &QPushButton::clicked, painelImpressao, &QWidget::hide);
    // The shortcut context limits a key to the time when focus is inside this widget, so the same
    // function keys can serve other screens in the same window.
    auto tecla = [this](QKeySequence k, std::function<void()> f) {
        auto *s = new QShortcut(k, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        connect(s, &QShortcut::activated, this, f);
    };
    tecla(Qt::Key_F2, [this] { if (cxNovo->isVisible()) Novo(); });
    tecla(Qt::Key_F3, [this] { if (cxAlterar->isVisible()) Alterar(); });
    tecla(Qt::Key_F4, [this] { painelImpressao->show(); });
    tecla(Qt::Key_F6, [this] { painelImpressao->show(); });
    tecla(Qt::Key_F5, [this] { Atualizar(); });
    tecla(Qt::Key_F9, [this] { Pesquisar(); });
    tecla(Qt::Key_F12, [this] { edtDe->setFocus(); });
    lerDireitos();
    resize(1000, 600);
}

// Sets the current menu again before reading, since the data object is shared and does not belong
// to this screen. Hiding the buttons also disables the double click and the shortcuts that test
// their visibility.
void TfrmRecibo::lerDireitos()
{
    d_.aMenu = kMenuTelasRecibo;
    Direitos = LerDireitosTela(d_, kMenuTelasRecibo, objectName());
    cxNovo->setVisible(Direitos.incluir);
    cxAlterar->setVisible(Direitos.editar);
}

// Showing the screen puts the period back to the current month and searches again through
// TituloClicado, which also clears the search text.
void TfrmRecibo::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    const QDate hoje = QDate::currentDate();
    edtDe->setDate(QDate(hoje.year(), hoje.month(), 1));
    edtAte->setDate(hoje);
    if (!mostrado_) {
        mostrado_ = true;
        // With idx already at crNumero and crescente true, the call below would count as a second
        // click and turn the order to descending. The value -1 makes the column differ, so the
        // first list is ascending.
        idx = -1;
    }
    TituloClicado(crNumero);
}

bool TfrmRecibo::eventFilter(QObject *o, QEvent *e)
{
    if (o == edtLoc && e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        if (k->key() == Qt::Key_Up || k->key() == Qt::Key_Down) {
            // Moves the grid's row while the typing focus stays in the search field. With 5 rows
            // and row 4 current, Down gives 5 and is held at 4; with no current row (-1), Up gives
            // -2 and is held at 0. The upper limit is kept at 0 or more because clamp needs
            // ordered bounds even for an empty grid.
            const int l = std::clamp(DBGrid1->currentRow() + (k->key() == Qt::Key_Up ? -1 : 1), 0, std::max(0, DBGrid1->rowCount() - 1));
            if (DBGrid1->rowCount() > 0)
                DBGrid1->selectRow(l);
            return true;
        }
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            focusNextChild();
            return true;
        }
    }
    return QWidget::eventFilter(o, e);
}

void TfrmRecibo::TituloClicado(int coluna)
{
    // Must run before idx changes, as it compares the clicked column with the previous one. A new
    // column starts ascending; the same column again reverses, so clicking column 2 twice gives
    // ascending, then descending.
    crescente = coluna != idx || !crescente;
    idx = coluna;
    const QStringList titulos = TitulosRecibo();
    for (int i = 0; i < titulos.size(); ++i)
        DBGrid1->horizontalHeaderItem(i)->setText(i == idx ? QStringLiteral(">>") + titulos[i] : titulos[i]);
    lblLoc->setText(QStringLiteral("Localizar <<") + titulos.value(idx) + QStringLiteral(">>"));
    // Signals are blocked because clearing the text would start a search of its own, before the
    // validator of the new column is in place. The single search comes further down.
    edtLoc->blockSignals(true);
    edtLoc->clear();
    edtLoc->blockSignals(false);
    // The typed characters are limited to what the column can match: digits for code and date,
    // digits and comma for the value, free text for the payer. The patterns also accept an empty
    // field.
    if (idx == crNumero || idx == crData)
        edtLoc->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edtLoc));
    else if (idx == crValor)
        edtLoc->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9,]*")), edtLoc));
    else
        edtLoc->setValidator(nullptr);
    Pesquisar();
    // For the date column the period is what the user is likely to change, so focus goes there
    // instead of to the search text.
    if (idx == crData)
        edtDe->setFocus();
    else
        edtLoc->setFocus();
}

// Builds the filter from the fields as they stand, then empties and refills the grid. The previous
// selection is lost, so callers that need it keep the code and call selecionar afterwards.
void TfrmRecibo::Pesquisar()
{
    FiltroRecibo f;
    f.empresa = d_.idEmpresa;
    f.coluna = idx < 0 ? crNumero : idx;
    f.crescente = crescente;
    f.texto = edtLoc->text();
    f.inicio = edtDe->date();
    f.fim = edtAte->date();
    const ConsultaLista cl = ConsultaRecibos(f);
    DBGrid1->setRowCount(0);
    Decimal total(0, 2);
    db::Query q(d_.Conexao, &d_.Conexao.reading());
    q.exec(cl.sql, cl.params);
    int l = 0;
    while (q.next()) {
        DBGrid1->insertRow(l);
        // A null value is shown as 0,00 and adds nothing to the total.
        const Decimal v = q.field(3).isNull() ? Decimal(0, 2) : q.field(3).asDecimal();
        total += v;
        DBGrid1->setItem(l, 0, item(QString::number(q.field(0).asInt()), Qt::AlignCenter));
        DBGrid1->setItem(l, 1, item(q.field(1).asDate().toString(QStringLiteral("dd/MM/yyyy")), Qt::AlignCenter));
        DBGrid1->setItem(l, 2, item(q.field(2).asString().trimmed()));
        DBGrid1->setItem(l, 3, item(txtTelasRecibo(v), Qt::AlignRight | Qt::AlignVCenter));
        ++l;
    }
    // The first row becomes current so that the arrows, the edit and the print have a receipt to
    // work on. An empty list leaves no current row and CodigoAtual gives 0.
    if (l > 0)
        DBGrid1->setCurrentCell(0, 0);
    lblTotal->setText(QStringLiteral("TOTAL  |  ") + txtTelasRecibo(total));
}

// Reads the code back from the first column's text, which therefore has to stay a plain number. 0
// stands for no selection, and callers stop on it.
int TfrmRecibo::CodigoAtual() const
{
    const int l = DBGrid1->currentRow();
    return l >= 0 && DBGrid1->item(l, 0) ? DBGrid1->item(l, 0)->text().toInt() : 0;
}

// When the code is not in the list, for example 0 after a cancelled dialog or a receipt dated
// outside the period, the row chosen by Pesquisar stays current.
void TfrmRecibo::selecionar(int codigo)
{
    for (int i = 0; i < DBGrid1->rowCount(); ++i)
        if (DBGrid1->item(i, 0)->text().toInt() == codigo) {
            DBGrid1->setCurrentCell(i, 0);
            return;
        }
}

void TfrmRecibo::Atualizar()
{
    cxAtualizar->setEnabled(false);
    // Taken before the search, because the search rebuilds the rows and moves the selection to the
    // first one.
    const int c = CodigoAtual();
    Pesquisar();
    selecionar(c);
    cxAtualizar->setEnabled(true);
}

void TfrmRecibo::Novo()
{
    lerDireitos();
    if (!Direitos.incluir)
        return;
    cxNovo->setEnabled(false);
    Recibo r;
    r.empresa = d_.idEmpresa;
    r.emissao = QDate::currentDate();
    r.valor = Decimal(0, 2);
    int gravado = 0;
    try {
        TfrmCadRecibo f(d_, r, this);
        executarDevolvendoFoco(f, DBGrid1);
        gravado = f.Gravado();
    } catch (...) {
        cxNovo->setEnabled(true);
        Pesquisar();
        throw;
    }
    cxNovo->setEnabled(true);
    Pesquisar();
    selecionar(gravado);
}

void TfrmRecibo::Alterar()
{
    lerDireitos();
    if (!Direitos.editar)
        return;
    // The receipt is read again from the database rather than taken from the grid, which may be
    // old. If it no longer exists, nothing opens.
    const auto r = CodigoAtual() > 0 ? LerRecibo(d_.Conexao, CodigoAtual()) : std::nullopt;
    if (!r)
        return;
    // A closed receipt needs a supervisor's authorisation unless the user is one. An error in the
    // authorisation is shown and counts as a refusal, since ok is still false.
    if (ReciboFechado(*r) && !d_.eSupervisor) {
        cxAlterar->setEnabled(false);
        bool ok = false;
        try {
            ok = TAutorizacaoSupervisor::Autorizar(QStringLiteral("Alterar um recibo já fechado ou cancelado."));
        } catch (const std::exception &e) {
            TDialogo::Avisar(QStringLiteral("Atenção"), QString::fromUtf8(e.what()));
        }
        cxAlterar->setEnabled(true);
        if (!ok)
            return;
    }
    {
        // The inner block destroys the dialog before the list is loaded again. The reload happens
        // whether or not the receipt was saved.
        TfrmCadRecibo f(d_, *r, this);
        executarDevolvendoFoco(f, DBGrid1);
    }
    Pesquisar();
    selecionar(r->codigo);
}

void TfrmRecibo::Visualizar()
{
    const int c = CodigoAtual();
    if (c <= 0)
        return;
    btnVisualizar->setEnabled(false);
    // The destructor enables the button on every way out, including an exception while the report
    // is built or shown.
    struct Volta {
        QPushButton *b;
        ~Volta() { b->setEnabled(true); }
    } volta{btnVisualizar};
    relatorio::TRelatorio rel = TRecibos(d_).MontarA4(c, QDir(d_.PastaPrograma()).filePath(QStringLiteral("Relatorio")));
    rel.visualizar(this, windowTitle());
}

// The name is appended without a separator, so the folder text has to end with one.
QString TfrmRecibo::ArquivoBobina() { return TLog::PastaPrograma() + QStringLiteral("Recibo.txt"); }

void TfrmRecibo::ImprimirBobina()
{
    const int c = CodigoAtual();
    if (c <= 0)
        return;
    // Shows the print panel again when the method ends, also when the printer throws, so the user
    // can try again from it.
    struct Volta {
        QGroupBox *p;
        ~Volta() { p->show(); }
    } volta{painelImpressao};
    // The lines are built once and used for both the file and the printer, so the two carry the
    // same text. The printer does not read the file.
    const QStringList linhas = TRecibos(d_).LinhasBobina(c, QDate::currentDate());
    QFile f(ArquivoBobina());
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        QTextStream s(&f);
        s << linhas.join(QLatin1Char('\n')) << '\n';
    }
    // The printer is configured before anything is sent, and the logo goes first so that it stands
    // above the text.
    impressao::TDMImpressao &imp = DMImpressao();
    imp.ConfiguraImpressora();
    imp.ImprimeLogo();
    imp.ImprimeTexto(linhas.join(QLatin1Char('\n')));
}
