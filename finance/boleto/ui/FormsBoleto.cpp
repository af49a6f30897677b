/*
 * Builds the slip dialogs on two bases: an edit form and a list form. The edit form binds widgets
 * to column names, fills them from a row hash, reads them back on confirm and passes the result to
 * Gravar. The list form joins SQL fragments, runs them on its first show and after each filter
 * change, and keeps the raw values beside the formatted text so that keys can be read from the
 * grid. The settings form and the issued-slips list fill in these bases. In the list, the SQL and
 * its parameters must be ready before the search runs.
 */
#include "finance/boleto/ui/FormsBoleto.h"
#include "finance/boleto/Gerenciador.h"

#include "base/dialogo/Dialogo.h"
#include "platform/crypt/Segredo.h"
#include "core/data/Dados.h"
#include "platform/boleto/Bancos.h"
#include "platform/boleto/Cnab.h"
#include "platform/db/Database.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QDateEdit>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>
#include <QCheckBox>
#include <QDir>
#include <QComboBox>
#include <QStandardItemModel>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QHeaderView>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace financeiro::boleto {

TfrmDefault::TfrmDefault(QWidget *parent) : QDialog(parent) {}

// Enter without Ctrl moves the focus on, as Tab does, and stops here, so QDialog never gets to
// press a default button with it. A multi-line QPlainTextEdit takes Enter itself, so line breaks
// can still be typed there.
void TfrmDefault::keyPressEvent(QKeyEvent *e)
{
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !(e->modifiers() & Qt::ControlModifier)) {
        focusNextChild();
        return;
    }
    QDialog::keyPressEvent(e);
}

// Derived forms put their content into corpo_, which takes all the spare height; the button bar is
// added after it and so stays at the bottom.
TfrmDefaultClean::TfrmDefaultClean(QWidget *parent) : TfrmDefault(parent)
{
    auto *raiz = new QVBoxLayout(this);
    corpo_ = new QVBoxLayout;
    raiz->addLayout(corpo_, 1);
    pnlComandos = new QWidget(this);
    auto *h = new QHBoxLayout(pnlComandos);
    h->addStretch();
    btnConfirmar = new QPushButton(QStringLiteral("F5 | Gravar"), pnlComandos);
    btnCancelar = new QPushButton(QStringLiteral("F11 | Cancelar"), pnlComandos);
    // With auto-default on, a focused QPushButton treats Enter as a click. Switched off, Enter
    // goes on to the dialog and only moves the focus, so a form isn't confirmed by accident while
    // the user steps through its fields.
    btnConfirmar->setAutoDefault(false);
    btnCancelar->setAutoDefault(false);
    h->addWidget(btnConfirmar);
    h->addWidget(btnCancelar);
    raiz->addWidget(pnlComandos);
    connect(btnConfirmar, &QPushButton::clicked, this, [this] { Confirmar(); });
    connect(btnCancelar, &QPushButton::clicked, this, [this] { Cancelar(); });
}

// Escape is taken here together with F11, so that it passes through Cancelar and resets FAlterado;
// left to QDialog it would reject the form directly.
void TfrmDefaultClean::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_F5) {
        Confirmar();
        return;
    }
    if (e->key() == Qt::Key_F11 || e->key() == Qt::Key_Escape) {
        Cancelar();
        return;
    }
    TfrmDefault::keyPressEvent(e);
}

// FAlterado is set before accept, because accept emits its signals at once and a receiver may
// already look at the flag.
void TfrmDefaultClean::Confirmar()
{
    FAlterado = true;
    accept();
}

void TfrmDefaultClean::Cancelar()
{
    FAlterado = false;
    reject();
}

// For a deletion the whole tab widget is disabled: the record can be read but not edited. The
// confirm and cancel buttons sit outside it and keep working.
TfrmDefaultCadastro::TfrmDefaultCadastro(TOperacao operacao, QWidget *parent)
    : TfrmDefaultClean(parent), FOperacao(operacao)
{
    pageDefault = new QTabWidget(this);
    corpo_->addWidget(pageDefault);
    if (operacao == TOperacao::TExcluir)
        pageDefault->setEnabled(false);
}

QWidget *TfrmDefaultCadastro::aba(const QString &titulo)
{
    auto *w = new QWidget(pageDefault);
    pageDefault->addTab(w, titulo);
    return w;
}

// Binds a widget to the column it shows and edits. Bind only line edits, plain text edits, combo
// boxes and check boxes: MostrarLinha skips other kinds, and LinhaEditada would put an invalid
// value into the row for them.
void TfrmDefaultCadastro::Vincular(const QString &coluna, QWidget *w)
{
    campos_.insert(coluna, w);
}

// Keeps the row in linha_ before filling the widgets. That copy is the base on which LinhaEditada
// builds and the state to which Cancelar returns.
void TfrmDefaultCadastro::MostrarLinha(const QVariantHash &linha)
{
    linha_ = linha;
    for (auto it = campos_.begin(); it != campos_.end(); ++it) {
        const QVariant v = linha.value(it.key());
        QString texto = v.userType() == qMetaTypeId<db::Decimal>() ? v.value<db::Decimal>().toString() : v.toString();
        if (auto *e = qobject_cast<QLineEdit *>(it.value())) {
            e->setText(texto);
        } else if (auto *p = qobject_cast<QPlainTextEdit *>(it.value())) {
            p->setPlainText(texto);
        } else if (auto *c = qobject_cast<QComboBox *>(it.value())) {
            const int i = c->findData(texto.trimmed());
            // A value absent from the list is treated in two ways. An editable combo gets index -1
            // and shows the value as typed text, so it survives a save. A fixed combo falls back
            // to its first entry, and that entry is what LinhaEditada then returns.
            c->setCurrentIndex(i >= 0 ? i : (c->isEditable() ? -1 : 0));
            if (i < 0 && c->isEditable())
                c->setEditText(texto);
        } else if (auto *k = qobject_cast<QCheckBox *>(it.value())) {
            k->setChecked(texto.trimmed() == QLatin1String("S"));
        }
    }
}

// Starts from the row last shown and overwrites only the bound columns, so columns without a
// widget go on to Gravar with the value they came with. Line edits and plain text edits give text,
// check boxes "S" or "N".
QVariantHash TfrmDefaultCadastro::LinhaEditada() const
{
    QVariantHash l = linha_;
    for (auto it = campos_.begin(); it != campos_.end(); ++it) {
        QVariant v;
        // The combo branch below can't rely on the index alone: typing over an entry of an
        // editable combo may leave the index on the old one. If entry "01 - X" is chosen and "05"
        // typed over it, the texts differ, so "05" is returned and not the data of the old entry.
        if (auto *e = qobject_cast<QLineEdit *>(it.value()))
            v = e->text();
        else if (auto *p = qobject_cast<QPlainTextEdit *>(it.value()))
            v = p->toPlainText();
        else if (auto *c = qobject_cast<QComboBox *>(it.value()))
            v = c->currentIndex() >= 0 && c->currentData().isValid()
                    && (!c->isEditable() || c->currentText() == c->itemText(c->currentIndex()))
                ? c->currentData()
                : QVariant(c->currentText());
        else if (auto *k = qobject_cast<QCheckBox *>(it.value()))
            v = k->isChecked() ? QStringLiteral("S") : QStringLiteral("N");
        l[it.key()] = v;
    }
    return l;
}

// Saves through Gravar and closes only when that succeeds. An exception is shown and the form
// stays open with the entries intact, so the user can correct them and confirm again. In a
// TConsulta form nothing is saved and confirming just closes it.
void TfrmDefaultCadastro::Confirmar()
{
    try {
        if (FOperacao != TOperacao::TConsulta)
            Gravar(LinhaEditada());
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Erro"), QStringLiteral("Ocorreu o erro abaixo no processo, favor contactar suporte!\r\n\r\n")
                                                    + QString::fromUtf8(e.what()));
        return;
    }
    TfrmDefaultClean::Confirmar();
}

void TfrmDefaultCadastro::Cancelar()
{
    // nothing of this form reached the database before confirm: no other screen's work is undone
    MostrarLinha(linha_);
    TfrmDefaultClean::Cancelar();
}

TfrmDefaultConsulta::TfrmDefaultConsulta(db::Connection &conexao, QWidget *parent) : TfrmDefault(parent), c_(conexao)
{
    auto *v = new QVBoxLayout(this);
    DBGrid = new QTableWidget(this);
    DBGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->addWidget(DBGrid, 1);
    BoxPesquisa = new QGroupBox(QStringLiteral("Àrea de Pesquisa"), this);
    auto *hb = new QHBoxLayout(BoxPesquisa);
    edtTextoPesquisa = new QLineEdit(BoxPesquisa);
    hb->addWidget(edtTextoPesquisa);
    v->addWidget(BoxPesquisa);
    auto *painel = new QWidget(this);
    auto *h = new QHBoxLayout(painel);
    btnNovo = new QPushButton(QStringLiteral("F2 | Novo"), painel);
    btnAlterar = new QPushButton(QStringLiteral("F3 | Alterar"), painel);
    btnDeletar = new QPushButton(QStringLiteral("F4 | Cancelar"), painel);
    btnAtualizar = new QPushButton(QStringLiteral("F5 | Atualizar"), painel);
    for (QPushButton *b : {btnNovo, btnAlterar, btnDeletar, btnAtualizar}) {
        b->setAutoDefault(false);
        h->addWidget(b);
    }
    h->addStretch();
    v->addWidget(painel);
    // textEdited is emitted for the user's typing but not for setText, so putting the text into
    // upper case here doesn't call this handler again. The search runs after each change of the
    // text.
    connect(edtTextoPesquisa, &QLineEdit::textEdited, this, [this](const QString &t) {
        if (t != t.toUpper())
            edtTextoPesquisa->setText(t.toUpper());
        Pesquisar();
    });
    connect(btnNovo, &QPushButton::clicked, this, [this] { operar(TOperacao::TIncluir); });
    connect(btnAlterar, &QPushButton::clicked, this, [this] { operar(TOperacao::TEditar); });
    connect(btnDeletar, &QPushButton::clicked, this, [this] { operar(TOperacao::TExcluir); });
    // The button is hidden while the search runs, and since F5 only clicks a visible button, a
    // second F5 has no effect meanwhile. The catch-all lets the line after it run in every case;
    // otherwise an exception would leave the button hidden for good.
    connect(btnAtualizar, &QPushButton::clicked, this, [this] {
        btnAtualizar->setVisible(false);
        try {
            Pesquisar();
        } catch (...) {
        }
        btnAtualizar->setVisible(true);
    });
    // Double-clicking means editing only where the edit button is visible. A list that hides the
    // button can attach its own action to the same signal, as TfrmGERENCIADORconsulta does.
    connect(DBGrid, &QTableWidget::cellDoubleClicked, this, [this] {
        if (btnAlterar->isVisible())
            btnAlterar->click();
    });
    ajustarBotoes();
}

// Qt sends a show event each time the window is shown, so mostrado_ limits the preparation and
// first search to the first one. It is set before PosOnShow so that a further show event arriving
// during the search doesn't start it again.
void TfrmDefaultConsulta::showEvent(QShowEvent *e)
{
    TfrmDefault::showEvent(e);
    if (!mostrado_) {
        mostrado_ = true;
        PosOnShow();
    }
}

// Runs at first show and not in the constructor, because by then the constructors of derived forms
// have finished. PrepararTela has to come first: it is where a form can set FSQLPadrao, and
// Pesquisar does nothing while that is empty.
void TfrmDefaultConsulta::PosOnShow()
{
    PrepararTela();
    AntesDePesquisar();
    if (FAbrirQuery)
        Pesquisar();
}

// Finds the caption of a query field, ignoring letter case and outer blanks: "valor_pago" gives
// "Valor Pago". A field missing from the table keeps its own name, so a new query column still
// gets a heading.
QString TituloDaColuna(const QString &campo)
{
    static const QHash<QString, QString> t{
        {"ID_CBR_REMESSA", "Remessa"}, {"DATA", "Data"}, {"IDBANCO", "Banco"}, {"AGENCIA", "Agência"}, {"CONTA", "Conta"},
        {"CODIGO_CEDENTE", "Código do Beneficiário"}, {"CONVENIO", "Convênio"}, {"MODALIDADE", "Modalidade"},
        {"LOCAL_DE_PAGAMENTO", "Local de Pagamento"}, {"LOCAL_ARQUIVO", "Arquivo"}, {"DATA_GERACAO", "Gerada em"},
        {"DATA_PROC_BANCO", "Processada pelo Banco"}, {"ID_CBR_RETORNO", "Retorno"}, {"DTHORA_CADASTRO", "Importado em"},
        {"ARQUIVO_DATA", "Data do Arquivo"}, {"ARQUIVO_NOME", "Arquivo"}, {"SITUACAO_DESCRICAO", "Situação"},
        {"DTHORA_PROCESSAMENTO", "Processado em"}, {"DTHORA_ARQUIVAMENTO", "Arquivado em"}, {"ARQUIVO_LOCAL", "Pasta"},
        {"ARQUIVO_MD5", "MD5"}, {"SITUACAO", "Cód. Situação"}, {"NOSSO_NUMERO", "Nosso Número"},
        {"VALOR_DOCUMENTO", "Valor do Documento"}, {"VALOR_PAGO", "Valor Pago"}, {"VALOR_RECEBIDO", "Valor Recebido"},
        {"VALOR_JUROS", "Juros"}, {"VALOR_DESCONTO", "Desconto"}, {"VALOR_DESPESA", "Despesas"},
        {"TITULO_LOCALIZADO", "Localizado"}, {"TITULO_JALIQUIDADO", "Já Liquidado"}, {"TITULO_LIQUIDADO_LIMITEP", "Baixa por Prazo"},
        {"TITULO_RECUSADO", "Recusado"}, {"TITULO_SEMREGISTRO", "Sem Registro"}, {"TIPO_OCORRENCIA_DESC", "Ocorrência"},
        {"HISTORICO", "Histórico"}, {"RAZAO", "Pagador"}, {"CNPJ", "CNPJ/CPF"}, {"CODIGO", "Código"}, {"VALOR", "Valor"},
        {"DTVENCIMENTO", "Vencimento"}, {"REMESSA_REENVIO", "Reenvio"}};
    return t.value(campo.trimmed().toUpper(), campo);
}

// Formats a value for display by its type, so the result isn't fit for reading back;
// PreencherGrade stores the raw value separately for that. Null gives an empty text, and decimals
// are shown with two places.
QString TextoDaCelula(const QVariant &v)
{
    if (v.isNull())
        return {};
    if (v.userType() == qMetaTypeId<db::Decimal>())
        return v.value<db::Decimal>().toBrazilian(2);
    if (v.userType() == QMetaType::QDate)
        return v.toDate().toString(QStringLiteral("dd/MM/yyyy"));
    if (v.userType() == QMetaType::QDateTime) {
        const QDateTime d = v.toDateTime();
        // A time of exactly midnight is taken as a pure date and left out; 14:30 is shown after
        // the date as 14:30:00.
        return d.time() == QTime(0, 0) ? d.date().toString(QStringLiteral("dd/MM/yyyy")) : d.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"));
    }
    return v.toString().trimmed();
}

// Replaces the whole content of the grid with the rows of an executed query. Sorting must stay off
// while this runs: a sorted QTableWidget moves a row as soon as its sort cell is set, and the
// remaining cells would land in another row.
void PreencherGrade(QTableWidget *g, db::Query &q)
{
    g->clear();
    // clear() removes items and headings but keeps the dimensions, so the row count has to be set
    // to zero separately, or new rows would be added below empty ones.
    g->setRowCount(0);
    g->setColumnCount(q.fieldCount());
    for (int i = 0; i < q.fieldCount(); ++i) {
        auto *h = new QTableWidgetItem(TituloDaColuna(q.fieldName(i)));
        // The field name is kept beside the caption because captions don't identify a column:
        // LOCAL_ARQUIVO and ARQUIVO_NOME both read "Arquivo". CampoDaColuna reads it back.
        h->setData(Qt::UserRole, q.fieldName(i));
        g->setHorizontalHeaderItem(i, h);
    }
    while (q.next()) {
        const int r = g->rowCount();
        g->insertRow(r);
        for (int i = 0; i < q.fieldCount(); ++i) {
            const QVariant v = q.field(i).value();
            auto *item = new QTableWidgetItem(TextoDaCelula(v));
            // the raw value stays beside the text (keys and states are read from it)
            item->setData(Qt::UserRole, v.userType() == qMetaTypeId<db::Decimal>() ? v.value<db::Decimal>().toString() : v.toString().trimmed());
            if (v.userType() == qMetaTypeId<db::Decimal>())
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            g->setItem(r, i, item);
        }
    }
    g->resizeColumnsToContents();
}

// Prefers the raw value to the formatted text, so a decimal comes back without its display format.
// A cell created without a raw value gives its text, and a missing cell gives an empty string.
QString ValorDaCelula(const QTableWidgetItem *item)
{
    if (!item)
        return {};
    const QVariant v = item->data(Qt::UserRole);
    return v.isValid() ? v.toString() : item->text();
}

// Gives the query field behind a column, or the heading text when no field name was stored.
// Changing captions with setHorizontalHeaderLabels alters only the text of existing heading items,
// so the field name survives it.
QString CampoDaColuna(const QTableWidget *g, int coluna)
{
    const QTableWidgetItem *h = g->horizontalHeaderItem(coluna);
    if (!h)
        return {};
    const QString campo = h->data(Qt::UserRole).toString();
    return campo.isEmpty() ? h->text() : campo;
}

// Reloads the grid from the SQL fragments and FParametros; with no base SQL it leaves the grid as
// it is. Errors derived from std::exception are reported here and not passed on, so callers can't
// tell a failed search from a good one.
void TfrmDefaultConsulta::Pesquisar()
{
    if (FSQLPadrao.trimmed().isEmpty())
        return;
    // The fragments are joined with nothing between them, so each must bring its own blanks, and
    // FSQLPadrao must end where a condition may follow.
    sql_ = FSQLPadrao + GetCondicaoSQL() + FSQLOrdem;
    try {
        db::Query q(c_, &c_.reading());
        q.exec(sql_, FParametros);
        // The grid is emptied only here, after the statement has run, so one that fails in exec
        // leaves the earlier rows on screen.
        PreencherGrade(DBGrid, q);
        // selectRow also makes the row current, which is what ChaveAtual and the detail panels go
        // by.
        if (DBGrid->rowCount() > 0)
            DBGrid->selectRow(0);
    } catch (const std::exception &e) {
        // The buttons are adjusted before the message opens, because the grid may have been left
        // partly filled.
        ajustarBotoes();
        TDialogo::Erro(QStringLiteral("Erro"), QStringLiteral("Ocorreu o erro abaixo ao executar o processo escolhido.\r\n")
                                                    + QString::fromUtf8(e.what()));
        return;
    }
    ajustarBotoes();
}

// Reads the key of the current row by looking for the column named FTabelaCpChave, ignoring letter
// case. Without a current row or such a column the result is an invalid QVariant, which operar
// takes as "nothing to work on".
QVariant TfrmDefaultConsulta::ChaveAtual() const
{
    const int linha = DBGrid->currentRow();
    for (int i = 0; linha >= 0 && i < DBGrid->columnCount(); ++i)
        if (CampoDaColuna(DBGrid, i).compare(FTabelaCpChave, Qt::CaseInsensitive) == 0)
            return ValorDaCelula(DBGrid->item(linha, i));
    return {};
}

// Opens the record form and refreshes the list afterwards. Inserting needs no row; the other
// operations stop when there is no key. After an edit the same record is selected again, while
// after an insert the key is invalid and the first row stays selected. A deletion refreshes the
// list even when AbrirCadastro returns false.
void TfrmDefaultConsulta::operar(TOperacao op)
{
    const QVariant chave = op == TOperacao::TIncluir ? QVariant() : ChaveAtual();
    if (op != TOperacao::TIncluir && !chave.isValid())
        return;
    if (AbrirCadastro(op, chave) || op == TOperacao::TExcluir) {
        Pesquisar();
        if (op != TOperacao::TExcluir)
            irPara(chave);
    }
}

// Selects the row whose raw key equals the given one; if several match, the last one stays
// selected. A record that no longer meets the filter isn't found, and the first row chosen by
// Pesquisar remains.
void TfrmDefaultConsulta::irPara(const QVariant &chave)
{
    if (!chave.isValid())
        return;
    for (int i = 0; i < DBGrid->columnCount(); ++i)
        if (CampoDaColuna(DBGrid, i).compare(FTabelaCpChave, Qt::CaseInsensitive) == 0)
            for (int r = 0; r < DBGrid->rowCount(); ++r)
                if (ValorDaCelula(DBGrid->item(r, i)) == chave.toString())
                    DBGrid->selectRow(r);
}

// Editing and deleting need a row, so both are disabled on an empty list; creating and refreshing
// stay possible.
void TfrmDefaultConsulta::ajustarBotoes()
{
    const bool linhas = DBGrid->rowCount() > 0;
    btnAlterar->setEnabled(linhas);
    btnDeletar->setEnabled(linhas);
}

// Function keys act through their buttons and so obey the same limits. The visibility test is
// needed because click() checks only whether a button is enabled: without it F2 to F4 would work
// in lists that hide those buttons. The keys are consumed even when nothing happens.
void TfrmDefaultConsulta::keyPressEvent(QKeyEvent *e)
{
    QPushButton *b = nullptr;
    switch (e->key()) {
    case Qt::Key_F2: b = btnNovo; break;
    case Qt::Key_F3: b = btnAlterar; break;
    case Qt::Key_F4:
    case Qt::Key_Delete: b = btnDeletar; break;
    case Qt::Key_F5: b = btnAtualizar; break;
    default: break;
    }
    if (b) {
        if (b->isVisible() && b->isEnabled())
            b->click();
        return;
    }
    TfrmDefault::keyPressEvent(e);
}

namespace {
// Makes a combo of captions with the stored value as item data. The callers here give that value
// as text, the form in which MostrarLinha searches for it.
QComboBox *Escolha(QWidget *dono, const QList<QPair<QString, QVariant>> &itens)
{
    auto *c = new QComboBox(dono);
    for (const auto &[t, v] : itens)
        c->addItem(t, v);
    return c;
}
} // namespace

// Builds the widgets first, then connects the bank change, and loads the company's row last. That
// order matters because TIPOCOBRANCAChange uses widgets from both tabs and MostrarLinha fills only
// what is already bound.
TfrmCBRconfig::TfrmCBRconfig(TDados &dados, QWidget *parent)
    : TfrmDefaultCadastro(TOperacao::TRegistroDefault, parent), dados_(dados)
{
    setWindowTitle(QStringLiteral("Configurações da Cobrança - Registro Default"));
    CriaPastasBoleto(dados.PastaPrograma());

    // Tab "Cobrança"
    QWidget *t1 = aba(QStringLiteral("Cobrança"));
    auto *v1 = new QVBoxLayout(t1);
    auto *gDir = new QGroupBox(QStringLiteral("Diretórios"), t1);
    auto *fDir = new QFormLayout(gDir);
    // pasta returns the line edit, but the form row has to take its parent, which holds the edit
    // together with its "..." button.
    fDir->addRow(QStringLiteral("Remessa"), pasta(QStringLiteral("DIRENVIA"), QStringLiteral("Remessa"))->parentWidget());
    fDir->addRow(QStringLiteral("Retorno"), pasta(QStringLiteral("DIRRECEBE"), QStringLiteral("Retorno"))->parentWidget());
    fDir->addRow(QStringLiteral("Diretório de backup do recebimento"),
                 pasta(QStringLiteral("DIRRECEBEBKP"), QStringLiteral("Backup"))->parentWidget());
    auto *edtNumero = new QLineEdit(gDir);
    Vincular(QStringLiteral("NUMERO_BOLETO"), edtNumero);
    fDir->addRow(QStringLiteral("Numeração Inicial"), edtNumero);
    // The item data is the stored text, and TIPOCOBRANCAChange compares it with "CNAB 400" to know
    // the layout, so these texts and that comparison must change together.
    cbCnab = Escolha(gDir, {{QStringLiteral("CNAB 240"), QStringLiteral("CNAB 240")}, {QStringLiteral("CNAB 400"), QStringLiteral("CNAB 400")}});
    Vincular(QStringLiteral("CNAB"), cbCnab);
    fDir->addRow(QStringLiteral("Layout"), cbCnab);
    v1->addWidget(gDir);

    auto *gCob = new QGroupBox(QStringLiteral("Cobrança"), t1);
    auto *fCob = new QFormLayout(gCob);
    cbTipoCobranca = new QComboBox(gCob);
    for (const ::boleto::Instituicao &i : ::boleto::Instituicoes())
        cbTipoCobranca->addItem(::boleto::LegendaInstituicao(i), i.id);
    cbTipoCobranca->view()->setMinimumWidth(420);
    Vincular(QStringLiteral("TIPOCOBRANCA"), cbTipoCobranca);
    fCob->addRow(QStringLiteral("Tipo"), cbTipoCobranca);
    edtCodBanco = new QLineEdit(gCob);
    Vincular(QStringLiteral("CODBANCO"), edtCodBanco);
    fCob->addRow(QStringLiteral("Banco"), edtCodBanco);
    // Adds one form row with a line edit for each given column, bound under the column's name.
    // With two columns they share the row, as AGENCIA and AGENCIAD do.
    auto linha = [&](const QString &rotulo, const QStringList &cols) {
        auto *w = new QWidget(gCob);
        auto *h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        for (const QString &c : cols) {
            auto *e = new QLineEdit(w);
            e->setObjectName(c);
            Vincular(c, e);
            // Columns ending in "D" or "DIG" get no stretch, so in a pair the main number takes
            // the extra width: CONTA grows and CONTADIG doesn't.
            h->addWidget(e, c.endsWith(QLatin1String("D")) || c.endsWith(QLatin1String("DIG")) ? 0 : 1);
        }
        fCob->addRow(rotulo, w);
    };
    linha(QStringLiteral("Agência"), {QStringLiteral("AGENCIA"), QStringLiteral("AGENCIAD")});
    linha(QStringLiteral("Conta"), {QStringLiteral("CONTA"), QStringLiteral("CONTADIG")});
    for (const auto &[rot, col] : QList<QPair<QString, QString>>{
             {"Código Cedente", "CODCEDENTE"}, {"Convenio", "CONVENIO"}, {"Espécie", "ESPECIEDOC"}, {"Moeda", "COBMOEDA"},
             {"Aceite", "COBACEITE"}, {"Carteira", "CARTEIRA"}, {"Modalidade", "MODALIDADE"}, {"Local de Pagamento", "LOCALPAGTO"}})
        linha(rot, {col});
    auto *instrucao = new QPlainTextEdit(gCob);
    instrucao->setMaximumHeight(60);
    Vincular(QStringLiteral("INSTRUCAO1"), instrucao);
    fCob->addRow(QStringLiteral("Instrução 1 (Texto de responsabilidade do beneficiário.)  286 Caracteres"), instrucao);
    // the remittance's instruction codes (CNAB 400), from the bank's list or typed (2 digits)
    for (auto [combo, col, rot] : {std::tuple{&cbInstrucao1, "CNAB_INSTRUCAO1", "Instrução 1 da remessa (código)"},
                                   std::tuple{&cbInstrucao2, "CNAB_INSTRUCAO2", "Instrução 2 da remessa (código)"}}) {
        *combo = new QComboBox(gCob);
        (*combo)->setEditable(true);
        (*combo)->setInsertPolicy(QComboBox::NoInsert);
        (*combo)->setObjectName(QString::fromLatin1(col));
        (*combo)->setToolTip(QStringLiteral("Código de instrução do layout CNAB 400 do banco (2 dígitos)"));
        // The combo has no entries yet. MostrarLinha therefore leaves a stored code as typed text,
        // and the call of TIPOCOBRANCAChange that ends this constructor loads the bank's list and
        // finds the code in it.
        Vincular(QString::fromLatin1(col), *combo);
        fCob->addRow(QString::fromUtf8(rot), *combo);
    }
    v1->addWidget(gCob);

    // Tab "Registro Online / PIX"
    QWidget *t2 = aba(QStringLiteral("Registro Online / PIX"));
    auto *v2 = new QVBoxLayout(t2);
    auto *gForma = new QGroupBox(QStringLiteral(" Forma de registro da cobrança "), t2);
    auto *fForma = new QFormLayout(gForma);
    cbForma = Escolha(gForma, {{QStringLiteral("CNAB - Remessa/Retorno"), QStringLiteral("C")},
                               {QStringLiteral("API - Registro Online"), QStringLiteral("A")}});
    Vincular(QStringLiteral("FORMA_REGISTRO"), cbForma);
    fForma->addRow(QStringLiteral("Forma de registro"), cbForma);
    cbAmbiente = Escolha(gForma, {{QStringLiteral("Produção"), QStringLiteral("0")}, {QStringLiteral("Homologação"), QStringLiteral("1")}});
    Vincular(QStringLiteral("WS_AMBIENTE"), cbAmbiente);
    fForma->addRow(QStringLiteral("Ambiente"), cbAmbiente);
    auto *versao = new QLineEdit(gForma);
    Vincular(QStringLiteral("WS_VERSAO_DF"), versao);
    fForma->addRow(QStringLiteral("Versão API"), versao);
    lblDicaApi = new QLabel(QStringLiteral("Versão API: vazio = automático (Itaú/Sicredi=V2, Sicoob=V3, Santander=V1)."), gForma);
    lblDicaApi->setWordWrap(true);
    fForma->addRow(lblDicaApi);
    v2->addWidget(gForma);

    auto *gCred = new QGroupBox(QStringLiteral(" Credenciais da API (registro online) "), t2);
    auto *fCred = new QFormLayout(gCred);
    for (const auto &[rot, col] : QList<QPair<QString, QString>>{{"Client ID", "WS_CLIENT_ID"},
                                                                {"Client Secret", "WS_CLIENT_SECRET"},
                                                                {"Key User / Developer Application Key", "WS_KEY_USER"},
                                                                {"Scope (quando exigido pelo banco)", "WS_SCOPE"}}) {
        auto *e = new QLineEdit(gCred);
        e->setObjectName(col);
        if (col == QLatin1String("WS_CLIENT_SECRET"))
            e->setEchoMode(QLineEdit::Password);
        Vincular(col, e);
        fCred->addRow(rot, e);
    }
    fCred->addRow(QStringLiteral("Certificado público (.crt/.pem)"),
                  arquivo(QStringLiteral("WS_ARQ_CRT"), QStringLiteral("Certificado público da API"),
                          QStringLiteral("Certificado (*.crt *.pem *.cer);;Todos (*.*)"))->parentWidget());
    fCred->addRow(QStringLiteral("Chave privada (.key/.pem)"),
                  arquivo(QStringLiteral("WS_ARQ_KEY"), QStringLiteral("Chave privada da API"),
                          QStringLiteral("Chave privada (*.key *.pem);;Todos (*.*)"))->parentWidget());
    fCred->addRow(QStringLiteral("Certificado PFX (.pfx/.p12)"),
                  arquivo(QStringLiteral("WS_ARQ_PFX"), QStringLiteral("Certificado PFX da API"),
                          QStringLiteral("Certificado PFX (*.pfx *.p12);;Todos (*.*)"))->parentWidget());
    auto *senhaPfx = new QLineEdit(gCred);
    senhaPfx->setObjectName(QStringLiteral("WS_SENHA_PFX"));
    senhaPfx->setEchoMode(QLineEdit::Password);
    Vincular(QStringLiteral("WS_SENHA_PFX"), senhaPfx);
    fCred->addRow(QStringLiteral("Senha do PFX"), senhaPfx);
    v2->addWidget(gCred);

    auto *gPix = new QGroupBox(QStringLiteral(" PIX híbrido e encargos padrão "), t2);
    auto *fPix = new QFormLayout(gPix);
    auto *chkPix = new QCheckBox(QStringLiteral("Gerar PIX no boleto (API)"), gPix);
    Vincular(QStringLiteral("PIX_INDICADOR"), chkPix);
    fPix->addRow(chkPix);
    QList<QPair<QString, QVariant>> chaves, layouts;
    // The position in the caption list, as text, is the stored value: the first caption is "0",
    // the third "2". Reordering the captions or inserting one in the middle would change the
    // meaning of rows already saved. The layout list below works the same way.
    for (int i = 0; i < LegendasTipoChave().size(); ++i)
        chaves.append({LegendasTipoChave().at(i), QString::number(i)});
    for (int i = 0; i < LegendasLayout().size(); ++i)
        layouts.append({LegendasLayout().at(i), QString::number(i)});
    cbTipoChave = Escolha(gPix, chaves);
    Vincular(QStringLiteral("PIX_TIPO_CHAVE"), cbTipoChave);
    fPix->addRow(QStringLiteral("Tipo da chave"), cbTipoChave);
    for (const auto &[rot, col] : QList<QPair<QString, QString>>{
             {"Chave PIX", "PIX_CHAVE"}, {"Multa %:", "PERC_MULTA"}, {"Juros % mês:", "PERC_JUROS_MES"}, {"Protesto (dias):", "DIAS_PROTESTO"}}) {
        auto *e = new QLineEdit(gPix);
        e->setObjectName(col);
        Vincular(col, e);
        fPix->addRow(rot, e);
    }
    cbLayout = Escolha(gPix, layouts);
    Vincular(QStringLiteral("LAYOUT_IMPRESSAO"), cbLayout);
    fPix->addRow(QStringLiteral("Layout:"), cbLayout);
    v2->addWidget(gPix);

    // Connected only after the widgets exist: adding the first entry to an empty combo already
    // changes its index, and the handler uses fields that are created later than this combo.
    connect(cbTipoCobranca, &QComboBox::currentIndexChanged, this, [this] { TIPOCOBRANCAChange(); });

    // the company's row, or a new one with the defaults; credentials shown in plain in their fields
    auto lida = CarregaConfiguracao(dados.Conexao, dados.idEmpresa);
    QVariantHash l = lida ? *lida : NovaConfiguracao(dados.idEmpresa, dados.PastaPrograma());
    // Has to come before MostrarLinha, because the row given to it is both what the fields show
    // and what LinhaEditada starts from.
    for (const QString &col : ColunasSecretas())
        l[col] = Credencial(l, col);
    MostrarLinha(l);
    // Called explicitly because filling the form may not signal a change, for example when the
    // stored type is the entry already selected, and because a signal during the filling may come
    // before the other fields have their values.
    TIPOCOBRANCAChange();
}

// Null when the column isn't bound or its widget isn't a line edit.
QLineEdit *TfrmCBRconfig::campo(const QString &coluna) const { return qobject_cast<QLineEdit *>(campos_.value(coluna)); }

// Builds a line edit with a "..." button that picks a folder, binds it to the column and returns
// the edit. Cancelling the picker gives an empty path, which is ignored so that the present text
// stays.
QLineEdit *TfrmCBRconfig::pasta(const QString &coluna, const QString &titulo)
{
    auto *w = new QWidget(this);
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    auto *e = new QLineEdit(w);
    e->setObjectName(coluna);
    auto *b = new QToolButton(w);
    b->setText(QStringLiteral("..."));
    h->addWidget(e, 1);
    h->addWidget(b);
    Vincular(coluna, e);
    connect(b, &QToolButton::clicked, this, [this, e, titulo] {
        const QString p = QFileDialog::getExistingDirectory(this, titulo, dados_.PastaPrograma());
        if (!p.isEmpty())
            e->setText(QDir::toNativeSeparators(p));
    });
    return e;
}

// Reuses the row made by pasta, binding included, and exchanges only what the button does, so that
// it picks a file of the given filter.
QLineEdit *TfrmCBRconfig::arquivo(const QString &coluna, const QString &titulo, const QString &filtro)
{
    QLineEdit *e = pasta(coluna, titulo);
    auto *b = e->parentWidget()->findChild<QToolButton *>();
    // Removes the folder handler, which was connected with this form as its context. Without this
    // line a click would open the folder picker as well as the file picker.
    b->disconnect(this);
    connect(b, &QToolButton::clicked, this, [this, e, titulo, filtro] {
        const QString p = QFileDialog::getOpenFileName(this, titulo, dados_.PastaPrograma(), filtro);
        if (!p.isEmpty())
            e->setText(QDir::toNativeSeparators(p));
    });
    return e;
}

// Adapts the fields that depend on the chosen institution: the bank number, the API version hint,
// the CNAB layouts and the instruction codes. An id that isn't found leaves them all as they are.
void TfrmCBRconfig::TIPOCOBRANCAChange()
{
    const ::boleto::Instituicao *i = ::boleto::InstituicaoPorId(cbTipoCobranca->currentData().toString());
    if (!i)
        return;
    // The entry "cobNenhum" keeps whatever bank number is in the field; any other choice replaces
    // it with the institution's number.
    if (i->id != QLatin1String("cobNenhum"))
        edtCodBanco->setText(QString::number(i->numero));
    lblDicaApi->setText(DicaVersaoApi(i->id));
    // only the layouts written for the bank can be chosen
    if (auto *m = qobject_cast<QStandardItemModel *>(cbCnab->model())) {
        int primeiro = -1;
        for (int k = 0; k < cbCnab->count(); ++k) {
            const auto lay = cbCnab->itemData(k).toString() == QLatin1String("CNAB 400") ? ::boleto::LayoutCnab::C400
                                                                                         : ::boleto::LayoutCnab::C240;
            // An institution without a bank number restricts nothing, so both layouts stay open.
            const bool ok = i->numero <= 0 || ::boleto::CnabDisponivel(i->numero, lay);
            m->item(k)->setEnabled(ok);
            if (ok && primeiro < 0)
                primeiro = k;
        }
        // Disabling an entry doesn't deselect it, so a layout that is no longer allowed has to be
        // left explicitly. With CNAB 240 selected (index 0) and only CNAB 400 available, primeiro
        // is 1 and the combo moves there. If neither is available the selection stays.
        if (primeiro >= 0 && !m->item(cbCnab->currentIndex() < 0 ? 0 : cbCnab->currentIndex())->isEnabled())
            cbCnab->setCurrentIndex(primeiro);
    }
    // the bank's instruction codes, keeping what was chosen or typed
    for (QComboBox *c : {cbInstrucao1, cbInstrucao2}) {
        // Must be read before clear() empties the combo. An untouched entry gives its code; typed
        // text is cut at the first blank, so "07 abc" gives "07".
        const QString atual = (c->currentIndex() >= 0 && c->currentText() == c->itemText(c->currentIndex())
                                   ? c->currentData().toString()
                                   : c->currentText())
                                  .section(u' ', 0, 0)
                                  .trimmed();
        c->clear();
        for (const ::boleto::InstrucaoCnab &x : ::boleto::InstrucoesCnab(i->numero))
            c->addItem(x.codigo + QStringLiteral(" - ") + x.descricao, x.codigo);
        const int k = atual.isEmpty() ? -1 : c->findData(atual);
        // Filling an empty combo selects its first entry by itself, so the index is set even when
        // it is -1; otherwise a code nobody chose would be saved. A code unknown to the new bank
        // goes back in as typed text.
        c->setCurrentIndex(k);
        if (k < 0)
            c->setEditText(atual);
    }
}

// Turns the texts of the form into the types to be stored and writes the row under the current
// company. A percentage that can't be read raises ErroCobranca before anything is written;
// Confirmar shows the message and keeps the form open.
void TfrmCBRconfig::Gravar(const QVariantHash &linha)
{
    QVariantHash l = linha;
    l["ID_EMPRESA"] = dados_.idEmpresa;
    // empty numbers are stored as NULL / 0 as the columns expect
    for (const char *col : {"NUMERO_BOLETO", "CODBANCO", "AGENCIA", "DIAS_PROTESTO", "WS_AMBIENTE", "PIX_TIPO_CHAVE", "LAYOUT_IMPRESSAO"}) {
        const QString t = l.value(col).toString().trimmed();
        // These columns are stored as integers, so leading zeros are lost: "0123" becomes 123.
        l[col] = t.isEmpty() ? QVariant() : QVariant(t.toInt());
    }
    for (const char *col : {"PERC_MULTA", "PERC_JUROS_MES", "VLRTARIFABOLETA"}) {
        // Accepts a decimal comma as well as a point: "2,5" is parsed as 2.5. An empty percentage
        // counts as 0.
        const QString t = l.value(col).toString().trimmed().replace(u',', u'.');
        const auto d = db::Decimal::parse(t.isEmpty() ? QStringLiteral("0") : t);
        if (!d)
            throw ErroCobranca(QStringLiteral("Valor inválido em %1: %2").arg(QLatin1String(col), t));
        l[col] = QVariant::fromValue(*d);
    }
    GravaConfiguracao(dados_.Conexao, l);
}

// The function is static, so replacing it changes how every window of this class opens a PDF. It
// may also be left empty; AbrirPDF then opens nothing.
std::function<void(const QString &)> TfrmGERENCIADORconsulta::AbrirArquivo = [](const QString &arquivo) {
    // the system's PDF viewer; without one the user is told where the file is
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(arquivo)))
        TDialogo::Avisar(QStringLiteral("Abrir PDF"),
                        QStringLiteral("Nenhum programa para abrir PDF foi encontrado neste computador.\r\nArquivo: ") + arquivo);
};

// Rearranges the widgets made by the base constructor and connects the filters after they have
// their initial values, so building the window starts no search. The first one comes with the
// first show.
TfrmGERENCIADORconsulta::TfrmGERENCIADORconsulta(TDados &dados, QWidget *parent)
    : TfrmDefaultConsulta(dados.Conexao, parent), dados_(dados)
{
    setObjectName(QStringLiteral("frmGERENCIADORconsulta"));
    setWindowTitle(QStringLiteral("Boletos Emitidos (Gerenciador)"));
    FTabelaCpChave = QStringLiteral("CODIGO");
    FSQLOrdem = OrdemGerenciador();
    auto *filtros = new QGroupBox(QStringLiteral(" Filtros "), this);
    auto *f = new QHBoxLayout(filtros);
    f->addWidget(new QLabel(QStringLiteral("Pesquisar (sacado, CNPJ/CPF, documento, nosso número)"), filtros));
    BoxPesquisa->setTitle(QString());
    // Adding the base's search box to this layout takes it out of the form's own layout, and the
    // positions used further down count on that.
    f->addWidget(BoxPesquisa, 1);
    f->addWidget(new QLabel(QStringLiteral("Período (processamento)"), filtros));
    dtpDataIni = new QDateEdit(QDate::currentDate().addDays(-30), filtros);
    dtpDataFim = new QDateEdit(QDate::currentDate(), filtros);
    for (QDateEdit *d : {dtpDataIni, dtpDataFim}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    }
    f->addWidget(dtpDataIni);
    f->addWidget(new QLabel(QStringLiteral("a"), filtros));
    f->addWidget(dtpDataFim);
    f->addWidget(new QLabel(QStringLiteral("Status"), filtros));
    cbStatus = new QComboBox(filtros);
    // The order is fixed: the index of the selected entry is cast straight to StatusGerenciador.
    cbStatus->addItems({QStringLiteral("Todos"), QStringLiteral("Registrado online"), QStringLiteral("Sem status (CNAB/NFe)")});
    f->addWidget(cbStatus);
    auto *v = static_cast<QVBoxLayout *>(layout());
    v->insertWidget(0, filtros);
    auto *painel = new QGroupBox(QStringLiteral(" Retorno do banco (registro online) do boleto selecionado:"), this);
    auto *pv = new QVBoxLayout(painel);
    memRetorno = new QPlainTextEdit(painel);
    memRetorno->setReadOnly(true);
    memRetorno->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memRetorno->setMaximumHeight(110);
    pv->addWidget(memRetorno);
    // The layout now holds the filters, the grid and the button bar. Its count is 3, so index 2
    // places the panel between the grid and the buttons.
    v->insertWidget(v->count() - 1, painel);
    btnAbrirPDF = new QPushButton(QStringLiteral("Abrir PDF"), this);
    btnCopiarLinha = new QPushButton(QStringLiteral("Copiar Linha"), this);
    btnFechar = new QPushButton(QStringLiteral("Fechar"), this);
    auto *comandos = static_cast<QHBoxLayout *>(btnAtualizar->parentWidget()->layout());
    for (QPushButton *b : {btnAbrirPDF, btnCopiarLinha, btnFechar}) {
        b->setAutoDefault(false);
        comandos->addWidget(b);
    }
    // This list only shows slips. Hiding the buttons also switches off F2 to F4 and the base's
    // double-click editing, since both check visibility.
    for (QPushButton *b : {btnNovo, btnAlterar, btnDeletar})
        b->setVisible(false);
    connect(btnAbrirPDF, &QPushButton::clicked, this, &TfrmGERENCIADORconsulta::AbrirPDF);
    connect(btnCopiarLinha, &QPushButton::clicked, this, &TfrmGERENCIADORconsulta::CopiarLinha);
    connect(btnFechar, &QPushButton::clicked, this, [this] {
        close();
        // As a child embedded in another widget the form has to delete itself after closing. As a
        // window of its own it is left to whoever created it.
        if (parentWidget() && !isWindow())
            deleteLater();
    });
    connect(dtpDataIni, &QDateEdit::dateChanged, this, [this] { Pesquisar(); });
    connect(dtpDataFim, &QDateEdit::dateChanged, this, [this] { Pesquisar(); });
    connect(cbStatus, &QComboBox::currentIndexChanged, this, [this] { Pesquisar(); });
    connect(DBGrid, &QTableWidget::currentCellChanged, this, [this] { mostrarAtual(); });
    connect(DBGrid, &QTableWidget::cellDoubleClicked, this, [this] { AbrirPDF(); });
    resize(1100, 600);
}

// Supplies only the SQL text; the parameters collected in p are dropped here. Pesquisar calls
// CondicaoGerenciador with the same filter values to fill FParametros, so both calls must keep
// identical arguments or the placeholders and values would no longer match.
QString TfrmGERENCIADORconsulta::GetCondicaoSQL(const QString &texto) const
{
    QVariantHash p;
    return TfrmDefaultConsulta::GetCondicaoSQL(texto)
        + CondicaoGerenciador(dtpDataIni->date(), dtpDataFim->date(), StatusGerenciador(cbStatus->currentIndex()),
                              edtTextoPesquisa->text(), p);
}

void TfrmGERENCIADORconsulta::PrepararTela()
{
    FSQLPadrao = SQLGerenciador();
}

// Rebuilds the parameters before the base search uses them, then reworks the displayed text of the
// loaded rows. Only the text changes; the raw values stored by PreencherGrade stay as read.
void TfrmGERENCIADORconsulta::Pesquisar()
{
    FParametros.clear();
    CondicaoGerenciador(dtpDataIni->date(), dtpDataFim->date(), StatusGerenciador(cbStatus->currentIndex()),
                        edtTextoPesquisa->text(), FParametros);
    TfrmDefaultConsulta::Pesquisar();
    // captions, the value with two decimals, the bank's answer only in the panel
    const int valor = 7, retorno = 12;
    // Columns are addressed by position here and in celula, so a change in the column order of
    // SQLGerenciador must be carried into the numbers, the headings and the list in celula.
    for (int r = 0; r < DBGrid->rowCount(); ++r) {
        if (auto *it = DBGrid->item(r, valor); it && !it->text().isEmpty())
            if (const auto v = db::Decimal::parse(it->text()))
                it->setText(v->toBrazilian(2));
        // Emission and due date are read as ISO text; taking the first 10 characters cuts off a
        // time part.
        for (int data : {1, 6})
            if (auto *it = DBGrid->item(r, data); it && !it->text().isEmpty())
                it->setText(QDate::fromString(it->text().left(10), Qt::ISODate).toString(QStringLiteral("dd/MM/yyyy")));
    }
    // Before the first successful query the grid has no columns, and the captions would have
    // nothing to go to.
    if (DBGrid->columnCount() > retorno) {
        DBGrid->setHorizontalHeaderLabels({QStringLiteral("Código"), QStringLiteral("Emissão"), QStringLiteral("Origem"),
                                           QStringLiteral("Documento"), QStringLiteral("Sacado"), QStringLiteral("CNPJ/CPF"),
                                           QStringLiteral("Vencimento"), QStringLiteral("Valor"), QStringLiteral("Status"),
                                           QStringLiteral("Nosso Número"), QStringLiteral("Linha Digitável"),
                                           QStringLiteral("Arquivo PDF"), QStringLiteral("Retorno")});
        // Hidden but still filled, because mostrarAtual takes the bank's answer for the panel from
        // this column.
        DBGrid->setColumnHidden(retorno, true);
    }
    // Needed besides the currentCellChanged signal, which came while the rows were still being
    // loaded or, with an empty result, may not come at all.
    mostrarAtual();
}

// Gives the displayed text of the current row for a query column. The place in the list is the
// grid column: PATH_PDF_BOLETO is 11, for example. An unknown name, or no current row, gives an
// empty string.
QString TfrmGERENCIADORconsulta::celula(const QString &coluna) const
{
    static const QStringList colunas{"CODIGO", "DATA_PROCESSAMENTO", "ORIGEM", "NUMERO_DOCUMENTO", "SACADO_NOME_SACADO",
                                     "SACADO_CNPJCPF", "VENCIMENTO", "VALOR_DOCUMENTO", "STATUS", "NOSSO_NUMERO",
                                     "LINHA_DIGITAVEL", "PATH_PDF_BOLETO", "RETORNO_WEB_SERVICE"};
    const int r = DBGrid->currentRow(), c = int(colunas.indexOf(coluna));
    const QTableWidgetItem *it = r >= 0 && c >= 0 ? DBGrid->item(r, c) : nullptr;
    return it ? it->text() : QString();
}

// Brings the panel and the two row buttons into line with the selection; without a row the buttons
// disappear and the panel is emptied.
void TfrmGERENCIADORconsulta::mostrarAtual()
{
    const bool linha = DBGrid->currentRow() >= 0 && DBGrid->rowCount() > 0;
    btnAbrirPDF->setVisible(linha);
    btnCopiarLinha->setVisible(linha);
    memRetorno->setPlainText(linha ? celula(QStringLiteral("RETORNO_WEB_SERVICE")) : QString());
}

// PdfDoGerenciador receives the stored path and the program's "Boleto" folder and gives the
// document to open. An empty result means there is none: msg then holds the reason, and aviso
// decides between a warning and a plain notice.
void TfrmGERENCIADORconsulta::AbrirPDF()
{
    if (DBGrid->currentRow() < 0 || DBGrid->rowCount() == 0)
        return;
    QString msg;
    bool aviso = false;
    const QString arquivo = PdfDoGerenciador(celula(QStringLiteral("PATH_PDF_BOLETO")),
                                             QDir(dados_.PastaPrograma()).filePath(QStringLiteral("Boleto")), msg, aviso);
    if (arquivo.isEmpty()) {
        if (aviso)
            TDialogo::Avisar(QStringLiteral("Aviso"), msg);
        else
            TDialogo::Informar(QStringLiteral("Aviso"), msg);
        return;
    }
    if (AbrirArquivo)
        AbrirArquivo(arquivo);
}

void TfrmGERENCIADORconsulta::CopiarLinha()
{
    if (DBGrid->currentRow() < 0 || DBGrid->rowCount() == 0)
        return;
    const QString linha = celula(QStringLiteral("LINHA_DIGITAVEL")).trimmed();
    // Tested before the clipboard is touched, so a slip without a line doesn't wipe what the user
    // had copied earlier.
    if (linha.isEmpty()) {
        TDialogo::Informar(QStringLiteral("Aviso"), QStringLiteral("Este boleto não possui linha digitável gravada."));
        return;
    }
    QGuiApplication::clipboard()->setText(linha);
    TDialogo::Informar(QStringLiteral("Aviso"), QStringLiteral("Linha digitável copiada para a área de transferência."));
}

} // namespace financeiro::boleto
