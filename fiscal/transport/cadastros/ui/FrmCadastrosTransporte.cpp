/*
 * Builds and runs the dialogs that search, list, edit and print the transport registers. The base
 * class owns a list page and a record page; each register adds its fields, its statement, its
 * presets and its checks through virtual methods. Adding a field also records a binding, and
 * carregarCampos and recolherCampos follow these bindings to carry values from the record to the
 * widgets and back. Opening a row fills the fields; saving collects them, checks the record, posts
 * it and reads the list again. The vehicle register adds a grid of trailers whose rows are saved
 * one by one.
 */
#include "fiscal/transport/cadastros/ui/FrmCadastrosTransporte.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "checkout/CadPessoaRapidoVuk.h"
#include "core/access/DireitosTela.h"
#include "core/data/Dados.h"
#include "platform/cep/ClienteCep.h"
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/Decimal.h"
#include "platform/db/QueryModel.h"
#include "platform/reports/Relatorio.h"
#include "registers/ConsultaCNPJ.h"
#include "registers/Documentos.h"
#include "ui/Botoes.h"
#include "ui/Paineis.h"
#include "ui/shell/GradeBS.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace transporte;

namespace {
const QString CAD = QStringLiteral("Cadastros");
const QString FISICA = QStringLiteral("FÍSICA");
const QString JURIDICA = QStringLiteral("JURÍDICA");

QLabel *rotulo(const QString &t, QWidget *pai)
{
    auto *l = new QLabel(t, pai);
    l->setStyleSheet(QStringLiteral("color:#495057; font-size:11px;"));
    return l;
}

// Every edit of these registers turns what is typed into upper case.
void maiusculas(QLineEdit *e)
{
    // textEdited comes from the user's typing and not from setText, so the correction does not
    // call itself. setText sends the caret to the end, hence the saved position.
    QObject::connect(e, &QLineEdit::textEdited, e, [e](const QString &t) {
        if (t != t.toUpper()) {
            const int p = e->cursorPosition();
            e->setText(t.toUpper());
            e->setCursorPosition(p);
        }
    });
}

QString valorDoEdit(QLineEdit *e)
{
    QString s = e->text();
    if (!e->inputMask().isEmpty()) {
        // A masked edit answers its separators even when nothing was typed: an empty CEP reads
        // ".-". Such a text counts as empty, so the separators are not taken for a value.
        if (documentos::SemPontuacao(s).remove(u'_').trimmed().isEmpty())
            return QString();
        s.remove(u'_');
    }
    return s.trimmed();
}
} // namespace

// ============================================================================ base

TfrmCadastroTransporte::TfrmCadastroTransporte(TDados &dados, const QString &nomeForm, const QString &titulo, const QString &tabela,
                                               const QString &menuPadrao, std::vector<TColunaLista> colunas, QWidget *parent)
    : QDialog(parent), d_(dados), tabela_(tabela), colunas_(std::move(colunas))
{
    // The object name also serves as the screen's key for the access rights and in the log, so it
    // has to be set before the rights are read below.
    setObjectName(nomeForm);
    setWindowTitle(titulo);
    resize(960, 600);
    registro_ = std::make_unique<db::DataSet>(d_.Conexao, tabela_);
    auto *raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->addWidget(CriarCabecalhoBS(this, titulo, QString()));
    paginas = new QStackedWidget(this);
    raiz->addWidget(paginas, 1);

    // List page.
    auto *lista = new QWidget(paginas);
    auto *vl = new QVBoxLayout(lista);
    lblLocalizar = new QLabel(QStringLiteral("F6 | Localizar "), lista);
    vl->addWidget(lblLocalizar);
    edtLocalizar = new QLineEdit(lista);
    edtLocalizar->setObjectName(QStringLiteral("edtLocalizar"));
    edtLocalizar->setMaxLength(35);
    // The dialog watches the search edit and the grid, because the arrows and Ctrl+Delete would
    // otherwise be used up by the focused widget.
    edtLocalizar->installEventFilter(this);
    maiusculas(edtLocalizar);
    vl->addWidget(edtLocalizar);
    grade = new TGradeBS(lista);
    grade->setSelectionBehavior(QAbstractItemView::SelectRows);
    grade->setSelectionMode(QAbstractItemView::SingleSelection);
    grade->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grade->horizontalHeader()->setStretchLastSection(true);   // the name, last, reads whole
    grade->installEventFilter(this);
    modelo_ = new db::QueryModel(d_.Conexao, this);
    vl->addWidget(grade, 1);
    auto *rodLista = CriarRodapeBS(lista);
    bbNovo = BotaoNoRodape(rodLista, QStringLiteral("F2 | Novo"), QStringLiteral("Cadastra um registro novo"), fnNovo, [this] { Novo(); });
    bbAlterar = BotaoNoRodape(rodLista, QStringLiteral("F3 | Alterar"), QStringLiteral("Altera o registro da linha"), fnEditar, [this] { Alterar(); });
    bbImprimir = BotaoNoRodape(rodLista, QStringLiteral("F4 | Imprimir"), QStringLiteral("Imprime a lista"), fnImprimir, [this] { Imprimir(); });
    bbSair = BotaoNoRodape(rodLista, QStringLiteral("Esc | Sair"), QStringLiteral("Fecha o cadastro"), fnSair, [this] { close(); });
    vl->addWidget(rodLista);
    paginas->addWidget(lista);

    // Record page.
    paginaRegistro_ = new QWidget(paginas);
    auto *vr = new QVBoxLayout(paginaRegistro_);
    auto *card = new QFrame(paginaRegistro_);
    card->setObjectName(QStringLiteral("pnlCadastro"));
    formulario_ = new QGridLayout(card);
    vr->addWidget(card);
    vr->addStretch(1);
    auto *rodReg = CriarRodapeBS(paginaRegistro_);
    // The footer button of the record page cancels at once, while the Esc key and closing the
    // window ask first.
    bbGravar = BotaoNoRodape(rodReg, QStringLiteral("F5 | Gravar"), QStringLiteral("Confere e grava"), fnGravar, [this] { Gravar(); });
    bbCancelar = BotaoNoRodape(rodReg, QStringLiteral("Esc | Cancelar"), QStringLiteral("Desfaz o que não foi gravado"), fnCancelar,
                               [this] { Cancelar(false); });
    vr->addWidget(rodReg);
    paginas->addWidget(paginaRegistro_);

    // The rights are looked up under the menu entry that opened the screen, or under the
    // register's own entry when none is set. A failure is logged and the dialog still opens, with
    // the flags at their initial values.
    try {
        const QString menu = d_.aMenu.isEmpty() ? menuPadrao : d_.aMenu;
        const TDireitosTela r = LerDireitosTela(d_, menu, objectName());
        PodeIncluir = r.incluir;
        PodeEditar = r.editar;
        PodeExcluir = r.excluir;
    } catch (const std::exception &e) {
        TLog::Erro(CAD, QStringLiteral("direitos de ") + objectName(), QString::fromUtf8(e.what()));
    }
    bbNovo->setVisible(PodeIncluir);
    bbAlterar->setVisible(PodeEditar);
    bbSair->setVisible(false);   // the vehicle register shows it
    ArrumarRodape(rodLista);

    // textChanged reacts to program changes too, so code that clears the search without wanting a
    // query has to block the signal, as ClicarTitulo does.
    connect(edtLocalizar, &QLineEdit::textChanged, this, [this] { localiza(); });
    // The clicked section is the model's column number, which differs from the position in
    // colunas_ because the query brings further columns. The field name translates one into the
    // other, and a column outside colunas_ is ignored.
    connect(grade->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int s) {
        const QString nome = modelo_->fieldName(s);
        for (int k = 0; k < int(colunas_.size()); ++k)
            if (nome == QLatin1String(colunas_[k].campo))
                ClicarTitulo(k);
    });
    connect(grade, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &i) {
        if (i.isValid())
            Alterar();
    });
}

TfrmCadastroTransporte::~TfrmCadastroTransporte() = default;

QStringList TfrmCadastroTransporte::UFs()
{
    return {QStringLiteral("AC"), QStringLiteral("AL"), QStringLiteral("AM"), QStringLiteral("AP"), QStringLiteral("BA"), QStringLiteral("CE"),
            QStringLiteral("DF"), QStringLiteral("ES"), QStringLiteral("GO"), QStringLiteral("MA"), QStringLiteral("MG"), QStringLiteral("MS"),
            QStringLiteral("MT"), QStringLiteral("PA"), QStringLiteral("PB"), QStringLiteral("PE"), QStringLiteral("PI"), QStringLiteral("PR"),
            QStringLiteral("RJ"), QStringLiteral("RN"), QStringLiteral("RO"), QStringLiteral("RR"), QStringLiteral("RS"), QStringLiteral("SC"),
            QStringLiteral("SE"), QStringLiteral("SP"), QStringLiteral("TO")};
}

QLineEdit *TfrmCadastroTransporte::texto(const QString &campo, const QString &rot, int l, int c, int w, int max, bool leitura)
{
    auto *e = new QLineEdit(paginaRegistro_);
    e->setObjectName(QStringLiteral("edt") + campo);
    if (max > 0)
        e->setMaxLength(max);
    e->setReadOnly(leitura);
    if (leitura)
        e->setStyleSheet(QStringLiteral("background:#E9ECEF;"));
    maiusculas(e);
    formulario_->addWidget(rotulo(rot, paginaRegistro_), l * 2, c, 1, w);
    formulario_->addWidget(e, l * 2 + 1, c, 1, w);
    widgets_.insert(campo, e);
    // The number in a binding chooses the conversion on loading and collecting: 0 plain text, 1 a
    // list matched by its text, 2 a list matched by its code, 3 a list matched by a name, 4 a
    // check box kept as S or N, 5 a decimal.
    ligacoes_.push_back({campo, e, 0, {}});
    return e;
}

QComboBox *TfrmCadastroTransporte::lista(const QString &campo, const QString &rot, int l, int c, int w, const QStringList &itens)
{
    auto *b = new QComboBox(paginaRegistro_);
    b->setObjectName(QStringLiteral("cb") + campo);
    b->addItems(itens);
    b->setCurrentIndex(-1);
    b->setMaxVisibleItems(14);
    formulario_->addWidget(rotulo(rot, paginaRegistro_), l * 2, c, 1, w);
    formulario_->addWidget(b, l * 2 + 1, c, 1, w);
    widgets_.insert(campo, b);
    ligacoes_.push_back({campo, b, 1, {}});
    return b;
}

// Creates the city list empty; lerCidades fills it later and recognises it by the object name set
// here. With porNome the field stores the city's name, otherwise its code, and campoNome names a
// second field that receives the name.
QComboBox *TfrmCadastroTransporte::cidade(const QString &campo, const QString &campoNome, const QString &rot, int l, int c, int w, bool porNome)
{
    auto *b = new QComboBox(paginaRegistro_);
    b->setObjectName(QStringLiteral("cbCidade"));
    b->setMaxVisibleItems(16);
    b->setEditable(false);
    formulario_->addWidget(rotulo(rot, paginaRegistro_), l * 2, c, 1, w);
    formulario_->addWidget(b, l * 2 + 1, c, 1, w);
    widgets_.insert(campo, b);
    ligacoes_.push_back({campo, b, porNome ? 3 : 2, campoNome});
    return b;
}

QCheckBox *TfrmCadastroTransporte::marca(const QString &campo, const QString &rot, int l, int c)
{
    auto *b = new QCheckBox(rot, paginaRegistro_);
    b->setObjectName(QStringLiteral("ck") + campo);
    // The check box carries its own caption, so it goes straight to the field row and the caption
    // row above stays empty.
    formulario_->addWidget(b, l * 2 + 1, c);
    widgets_.insert(campo, b);
    ligacoes_.push_back({campo, b, 4, {}});
    return b;
}

QLineEdit *TfrmCadastroTransporte::decimal(const QString &campo, const QString &rot, int l, int c, int w)
{
    auto *e = new QLineEdit(paginaRegistro_);
    e->setObjectName(QStringLiteral("edt") + campo);
    e->setAlignment(Qt::AlignRight);
    formulario_->addWidget(rotulo(rot, paginaRegistro_), l * 2, c, 1, w);
    formulario_->addWidget(e, l * 2 + 1, c, 1, w);
    widgets_.insert(campo, e);
    ligacoes_.push_back({campo, e, 5, {}});
    return e;
}

void TfrmCadastroTransporte::lerCidades()
{
    for (const TLigacao &l : ligacoes_) {
        // The vehicle's type and body lists are also of kind 2 but come from their own tables; the
        // name test keeps them from being cleared and filled with cities.
        if ((l.tipo != 2 && l.tipo != 3) || l.w->objectName() != u"cbCidade")
            continue;
        auto *b = static_cast<QComboBox *>(l.w);
        const QSignalBlocker bl(b);
        b->clear();
        try {
            db::Query q(d_.Conexao);
            q.exec(QStringLiteral("SELECT CODIGO, DESCRICAO, UF FROM CIDADE ORDER BY DESCRICAO"));
            while (q.next()) {
                const QString nome = q.field(1).asString().trimmed();
                // The UF in the shown text tells apart cities of the same name. The item's data is
                // what gets stored: the code as an int for kind 2, the bare name for kind 3.
                b->addItem(nome + QStringLiteral(" - ") + q.field(2).asString().trimmed(),
                           l.tipo == 2 ? QVariant(int(q.field(0).asInt())) : QVariant(nome));
            }
            q.close();
        } catch (const std::exception &e) {
            TLog::Erro(CAD, QStringLiteral("lista de cidades"), QString::fromUtf8(e.what()));
        }
    }
}

void TfrmCadastroTransporte::carregarCampos()
{
    // The trailer grid's change handler looks at this flag, so that cells filled by the program
    // are not taken for typing.
    carregando_ = true;
    const db::DataSet &r = *registro_;
    for (const TLigacao &l : ligacoes_) {
        // With the dataset closed or without a current row, each field gets an invalid value and
        // is shown empty.
        const QVariant v = r.ativo() && !r.fim() ? r.valor(l.campo) : QVariant();
        switch (l.tipo) {
        case 0: static_cast<QLineEdit *>(l.w)->setText(v.toString().trimmed()); break;
        // Shown with a decimal comma, 12.5 as "12,5"; recolherCampos turns it back.
        case 5: static_cast<QLineEdit *>(l.w)->setText(v.isNull() ? QString() : r.decimal(l.campo).toString().replace(u'.', u',')); break;
        case 1: {
            auto *b = static_cast<QComboBox *>(l.w);
            b->setCurrentIndex(b->findText(v.toString().trimmed()));
            break;
        }
        case 2:
        case 3: {
            auto *b = static_cast<QComboBox *>(l.w);
            int i = l.tipo == 2 ? b->findData(v.isNull() ? QVariant() : QVariant(v.toInt())) : b->findData(v.toString().trimmed());
            // A stored value missing from the list is added to it, so the record shows it and a
            // save writes it back. For a code, the item takes the name kept in campoNome, or the
            // code itself when there is no such field.
            if (i < 0 && !v.isNull() && !v.toString().trimmed().isEmpty()) {
                const QString nome = l.tipo == 3 || l.campoNome.isEmpty() ? v.toString().trimmed() : r.texto(l.campoNome).trimmed();
                b->addItem(nome, l.tipo == 2 ? QVariant(v.toInt()) : QVariant(nome));
                i = b->count() - 1;
            }
            b->setCurrentIndex(i);
            break;
        }
        case 4: static_cast<QCheckBox *>(l.w)->setChecked(v.toString().trimmed() == u"S"); break;
        }
    }
    carregando_ = false;
}

void TfrmCadastroTransporte::recolherCampos()
{
    db::DataSet &r = *registro_;
    // Values are written only while the record is being inserted or edited; otherwise the call
    // does nothing.
    if (!r.emEdicao())
        return;
    for (const TLigacao &l : ligacoes_) {
        switch (l.tipo) {
        case 0: {
            auto *e = static_cast<QLineEdit *>(l.w);
            // Read-only edits such as CODIGO are shown but not collected, so the number set by
            // prepararNovo stays as it is.
            if (e->isReadOnly())
                break;
            const QString v = valorDoEdit(e);
            if (l.campo == u"CEP")
                r.definir(l.campo, documentos::SemPontuacao(v).left(8));
            else if (l.campo == u"CODMUN" || l.campo == u"ID_CIDADE")
                r.definir(l.campo, v.toInt() > 0 ? QVariant(v.toInt()) : QVariant());
            else if (l.campo == u"PLACA")
                r.definir(l.campo, NormalizaPlaca(v));
            else
                r.definir(l.campo, v);
            break;
        }
        case 5: {
            const QString t = static_cast<QLineEdit *>(l.w)->text().trimmed().replace(u',', u'.');
            // "12,5" arrives here as "12.5". An empty text and one that does not parse both store
            // null.
            const auto d = t.isEmpty() ? std::optional<db::Decimal>() : db::Decimal::parse(t);
            r.definir(l.campo, d ? QVariant::fromValue(*d) : QVariant());
            break;
        }
        case 1: r.definir(l.campo, static_cast<QComboBox *>(l.w)->currentText()); break;
        case 2:
        case 3: {
            auto *b = static_cast<QComboBox *>(l.w);
            // Without a selection the field keeps its value, which matters where a code edit is
            // bound to the same field and has already written it.
            if (b->currentIndex() < 0)
                break;
            r.definir(l.campo, b->currentData());
            // Takes the part before the first separator: "CAMPINAS - SP" stores "CAMPINAS". An
            // item added by carregarCampos without the UF is taken whole.
            if (!l.campoNome.isEmpty())
                r.definir(l.campoNome, b->currentText().section(QStringLiteral(" - "), 0, 0).trimmed());
            break;
        }
        case 4: r.definir(l.campo, static_cast<QCheckBox *>(l.w)->isChecked() ? QStringLiteral("S") : QStringLiteral("N")); break;
        }
    }
}

void TfrmCadastroTransporte::focar(const QString &campo)
{
    // An unknown field name gives a null pointer, and the focus stays where it is.
    if (QWidget *w = widgets_.value(campo))
        w->setFocus();
}

void TfrmCadastroTransporte::mostrarFalha(const TFalhaCadastro &f)
{
    if (f.erro)
        TDialogo::Erro(f.titulo, f.texto);
    else
        TDialogo::Avisar(f.titulo, f.texto);
    focar(f.campo);
}

int TfrmCadastroTransporte::Linhas() const { return modelo_->rowCount(); }

bool TfrmCadastroTransporte::NaLista() const { return paginas->currentIndex() == 0; }

void TfrmCadastroTransporte::ajustarTitulos()
{
    for (int k = 0; k < int(colunas_.size()); ++k) {
        const int col = modelo_->columnOf(QLatin1String(colunas_[k].campo));
        if (col < 0)
            continue;
        // The ">>" marks the column that is searched and sorted. The title goes both to the model
        // and to the grid's column.
        const QString titulo = (k == idx ? QStringLiteral(">>") : QString()) + colunas_[k].titulo;
        modelo_->setHeader(col, titulo);
        if (TColunaBS *c = grade->Coluna(QLatin1String(colunas_[k].campo)))
            c->PorTitulo(titulo);
    }
}

void TfrmCadastroTransporte::localiza()
{
    try {
        const TConsultaCadastro c = consulta();
        // Each call runs the register's statement afresh with the present search text, column and
        // order.
        modelo_->setQuery(c.sql, c.parametros);
        if (grade->model() != modelo_)
            grade->setModel(modelo_);
        QStringList visiveis;
        for (const auto &c2 : colunas_)
            visiveis << QLatin1String(c2.campo);
        // The statements select whole rows, so the fields that colunas_ does not name are hidden
        // here; they stay in the model.
        for (int i = 0; i < modelo_->columnCount(); ++i)
            grade->setColumnHidden(i, !visiveis.contains(modelo_->fieldName(i)));
        // Columns are placed from left to right: the one for place k comes from its present
        // position, while those already placed keep theirs.
        for (int k = 0; k < int(colunas_.size()); ++k) {
            const int col = modelo_->columnOf(QLatin1String(colunas_[k].campo));
            if (col >= 0)
                grade->horizontalHeader()->moveSection(grade->horizontalHeader()->visualIndex(col), k);
        }
        ajustarTitulos();
        // Selecting a row gives Alterar and the arrow keys a current row right after a search.
        if (modelo_->rowCount() > 0)
            grade->selectRow(0);
    } catch (const std::exception &e) {
        TLog::Erro(CAD, QStringLiteral("lista de ") + objectName(), QString::fromUtf8(e.what()));
        TDialogo::Erro(QStringLiteral("Falha"), QString::fromUtf8(e.what()));
    }
}

void TfrmCadastroTransporte::ClicarTitulo(int coluna)
{
    if (coluna < 0 || coluna >= int(colunas_.size()))
        return;
    // A second click on the same column turns the order round; another column starts ascending.
    if (coluna == idx)
        vOrdem = vOrdem == u"ASC" ? QStringLiteral("DESC") : QStringLiteral("ASC");
    else
        vOrdem = QStringLiteral("ASC");
    idx = coluna;
    lblLocalizar->setText(QStringLiteral("F6 | Localizar <<") + colunas_[idx].titulo + QStringLiteral(">>"));
    {
        // Without the blocker, clearing the search would run the query through textChanged and the
        // call below would run it again.
        const QSignalBlocker b(edtLocalizar);
        edtLocalizar->clear();
    }
    localiza();
    edtLocalizar->setFocus();
}

QVariant TfrmCadastroTransporte::chaveAtual() const
{
    const QModelIndex i = grade->currentIndex();
    // Without a current row the answer is an invalid QVariant, which abrirRegistro takes as
    // nothing to open.
    return i.isValid() ? modelo_->value(i.row(), chaveDaLinha()) : QVariant();
}

void TfrmCadastroTransporte::abrirRegistro(bool novo)
{
    db::DataSet &r = *registro_;
    if (r.emEdicao())
        r.cancelar();
    if (novo) {
        // A key column holds no nulls, so this opens the table's columns without rows.
        // prepararNovo then finds the dataset active and inserts into it.
        r.definirSQL(QStringLiteral("SELECT * FROM %1 WHERE %2 IS NULL").arg(tabela_, chaveDaLinha()));
        r.Parametros.clear();
        r.abrir();
        prepararNovo();
    } else {
        const QVariant chave = chaveAtual();
        // With no row chosen the dialog stays on the list, because the page is changed further
        // down.
        if (!chave.isValid() || chave.isNull())
            return;
        r.definirSQL(QStringLiteral("SELECT * FROM %1 WHERE %2 = :CHAVE").arg(tabela_, chaveDaLinha()));
        r.Parametros.insert(QStringLiteral("CHAVE"), chave);
        r.abrir();
        // The row may have been deleted elsewhere since the list was read; in that case the list
        // simply stays.
        if (r.vazio())
            return;
        r.editar();
    }
    // The page has to change before aoMudarRegistro: the vehicle register asks NaLista to decide
    // whether to load trailers, and on the list page it would load none.
    paginas->setCurrentIndex(1);
    carregarCampos();
    aoMudarRegistro();
    focusNextChild();
    // The caret goes to the first field that accepts typing, passing over a read-only CODIGO: a
    // service taker starts at RAZAO.
    if (!ligacoes_.empty())
        for (const TLigacao &l : ligacoes_)
            if (l.w->isEnabled() && !(qobject_cast<QLineEdit *>(l.w) && static_cast<QLineEdit *>(l.w)->isReadOnly())) {
                l.w->setFocus();
                break;
            }
}

void TfrmCadastroTransporte::Novo()
{
    if (!PodeIncluir || !NaLista())
        return;
    try {
        abrirRegistro(true);
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Falha"), QString::fromUtf8(e.what()));
    }
}

void TfrmCadastroTransporte::Alterar()
{
    if (!PodeEditar || !NaLista() || modelo_->rowCount() == 0)
        return;
    try {
        abrirRegistro(false);
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Falha"), QString::fromUtf8(e.what()));
    }
}

void TfrmCadastroTransporte::gravarRegistro()
{
    // The plain save: post, then commit. The vehicle register replaces it, because its plate also
    // has to reach the trailers.
    registro_->gravar();
    d_.Conexao.commit();
    TLog::Info(CAD, objectName() + QStringLiteral(": registro gravado"), chaveDaLinha() + u'=' + registro_->texto(chaveDaLinha()));
}

bool TfrmCadastroTransporte::Gravar()
{
    if (NaLista())
        return false;
    db::DataSet &r = *registro_;
    if (r.emEdicao()) {
        // The checks read the record and not the widgets, so the fields have to be collected
        // first.
        recolherCampos();
        if (const auto f = conferir()) {
            mostrarFalha(*f);
            return false;
        }
        // A failed save leaves the record page open with what was typed, so the user can correct
        // it and try again.
        try {
            gravarRegistro();
        } catch (const std::exception &e) {
            TLog::Erro(CAD, objectName() + QStringLiteral(": gravar"), QString::fromUtf8(e.what()));
            TDialogo::Erro(QStringLiteral("Falha"), QString::fromUtf8(e.what()));
            return false;
        }
    }
    // Read after the post, because a new row's code may be drawn again at that moment.
    const QVariant chave = r.ativo() && !r.fim() ? r.valor(chaveDaLinha()) : QVariant();
    paginas->setCurrentIndex(0);
    localiza();
    // localiza has selected the first row; this moves the selection to the saved record, if the
    // present search still lists it.
    for (int i = 0; i < modelo_->rowCount(); ++i)
        if (modelo_->value(i, chaveDaLinha()).toString() == chave.toString()) {
            grade->selectRow(i);
            break;
        }
    edtLocalizar->setFocus();
    return true;
}

void TfrmCadastroTransporte::Cancelar(bool perguntar)
{
    if (NaLista())
        return;
    if (perguntar && !TDialogo::Confirmar(QStringLiteral("Confirmação"), perguntaSair(), {}, {}, QStringLiteral("Sim"), QStringLiteral("Não")))
        return;
    if (registro_->emEdicao())
        registro_->cancelar();
    // Back to the list before aoMudarRegistro, so that the vehicle register empties its trailer
    // grid instead of reading it again.
    paginas->setCurrentIndex(0);
    aoMudarRegistro();
    edtLocalizar->setFocus();
}

void TfrmCadastroTransporte::Imprimir()
{
    if (modelo_->rowCount() == 0) {
        TDialogo::Informar(QStringLiteral("Nada encontrado"), QStringLiteral("Informações não encontradas!"));
        return;
    }
    // The button is off while the report is built and shown, and the line after the catch turns it
    // on again even when the report fails.
    bbImprimir->setEnabled(false);
    try {
        relatorio::TRelatorio rel;
        rel.carregar(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Relatorio/") + relatorio()));
        // The report takes the list's own statement, so it prints the same search and order as the
        // screen. antesDeImprimir lets a register add to it, as the vehicles do with the
        // descriptions of type and body.
        TConsultaCadastro c = consulta();
        antesDeImprimir(c.sql, c.parametros);
        rel.definirDados(dadosRelatorio(), relatorio::TTabela::daConsulta(d_.Conexao, c.sql, c.parametros));
        rel.definirDados(QStringLiteral("frxDBEmpresa"), relatorio::TTabela::daConsulta(d_.Conexao, QStringLiteral("SELECT * FROM EMPRESA WHERE CODIGO = :E"),
                                                                                       {{QStringLiteral("E"), d_.idEmpresa}}));
        const QVariant logo = d_.Conexao.scalar(QStringLiteral("SELECT LOGOMARCA FROM VENDAS_PARAMETROS WHERE EMPRESA = :E"),
                                                {{QStringLiteral("E"), d_.idEmpresa}});
        rel.definirVariavel(QStringLiteral("LOGO"), logo.isNull() ? QString() : logo.toString().trimmed());
        rel.definirVariavel(QStringLiteral("DATA_EMISSAO"), QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy- HH:mm:ss")));
        rel.visualizar(this, windowTitle());
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Imprimir"), QString::fromUtf8(e.what()));
    }
    bbImprimir->setEnabled(true);
}

void TfrmCadastroTransporte::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // The preparation runs at the first show only; hiding and showing the dialog again keeps the
    // search and the page.
    if (mostrado_)
        return;
    mostrado_ = true;
    // The show step: the list page, the first column in ascending order (a prepared new row goes).
    if (registro_->emEdicao())
        registro_->cancelar();
    paginas->setCurrentIndex(0);
    // The cities wait for the show because the base constructor runs before the derived one has
    // created its lists.
    lerCidades();
    // With -1 no column counts as the present one, so ClicarTitulo(0) treats the first as newly
    // chosen and sets it ascending instead of turning the order round.
    idx = -1;
    vOrdem = QStringLiteral("DESC");
    ClicarTitulo(0);
    vOrdem = QStringLiteral("ASC");
    if (idx != 0)
        idx = 0;
    localiza();
    d_.vForm = this;
}

bool TfrmCadastroTransporte::eventFilter(QObject *o, QEvent *e)
{
    if (o == edtLocalizar && e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        // Where the search takes digits only, other printable characters are swallowed. Keys such
        // as Backspace and the arrows have no printable text and pass.
        if (digitosNaBusca() && !k->text().isEmpty() && k->text().at(0).isPrint() && !k->text().at(0).isDigit())
            return true;
        if ((k->key() == Qt::Key_Down || k->key() == Qt::Key_Up) && modelo_->rowCount() > 0) {
            // The arrows move the grid's selection while the caret stays in the search. The clamp
            // stops at the ends: with 10 rows, Down on row 9 stays on 9.
            const int r = std::clamp((grade->currentIndex().isValid() ? grade->currentIndex().row() : 0) + (k->key() == Qt::Key_Down ? 1 : -1), 0,
                                     modelo_->rowCount() - 1);
            grade->selectRow(r);
            return true;
        }
    }
    if (e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        // Caught before the focused widget uses it, since in an edit Ctrl+Delete removes the next
        // word. keyPressEvent is virtual, so the sender and recipient registers turn the key into
        // their deletion.
        if (k->key() == Qt::Key_Delete && (k->modifiers() & Qt::ControlModifier)) {
            keyPressEvent(k);
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

void TfrmCadastroTransporte::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Delete && (e->modifiers() & Qt::ControlModifier))
        return;   // no deletion from the grid
    if (NaLista()) {
        switch (e->key()) {
        case Qt::Key_F2: Novo(); return;
        case Qt::Key_F3: Alterar(); return;
        case Qt::Key_F4: Imprimir(); return;
        case Qt::Key_F6: edtLocalizar->setFocus(); return;
        case Qt::Key_Escape: close(); return;
        // Other keys end here on the list page; in particular Enter does not reach QDialog, which
        // would press its default button.
        default: return;
        }
    }
    switch (e->key()) {
    case Qt::Key_F5: Gravar(); return;
    case Qt::Key_Escape: Cancelar(true); return;
    case Qt::Key_Return:
    // Enter walks to the next field, as Tab does, instead of pressing a button.
    case Qt::Key_Enter: focusNextChild(); return;
    default: QDialog::keyPressEvent(e);
    }
}

// QDialog also calls reject when its window is closed. On the record page this becomes the
// question of Cancelar, and the dialog stays open on whichever page results.
void TfrmCadastroTransporte::reject()
{
    if (NaLista())
        QDialog::reject();
    else
        Cancelar(true);
}

// ============================================================================ service takers

TfrmTomador::TfrmTomador(TDados &dados, QWidget *parent)
    : TfrmCadastroTransporte(dados, QStringLiteral("TfrmTomador"), QStringLiteral("Tomador de Serviço"), QStringLiteral("TOMADOR"),
                             QLatin1String(kMenuTomador), {{"CODIGO", QStringLiteral("Código")}, {"RAZAO", QStringLiteral("Tomador")}}, parent)
{
    texto(QStringLiteral("CODIGO"), QStringLiteral("Código"), 0, 0, 1, 0, true);
    texto(QStringLiteral("RAZAO"), QStringLiteral("Razão"), 0, 1, 3, 50);
    texto(QStringLiteral("FANTASIA"), QStringLiteral("Fantasia"), 0, 4, 2, 50);
    texto(QStringLiteral("ENDERECO"), QStringLiteral("Endereço"), 1, 0, 3, 50);
    texto(QStringLiteral("NUMERO"), QStringLiteral("Número"), 1, 3, 1, 10);
    texto(QStringLiteral("BAIRRO"), QStringLiteral("Bairro"), 1, 4, 2, 35);
    // No length is given for the CEP because the input mask fixes it.
    auto *cep = texto(QStringLiteral("CEP"), QStringLiteral("F2 | CEP"), 2, 0, 1, 0);
    cep->setInputMask(QStringLiteral("99.999-999;_"));
    texto(QStringLiteral("CODMUN"), QStringLiteral("Cidade"), 2, 1, 1, 7);
    auto *cbCid = cidade(QStringLiteral("CODMUN_LISTA"), QString(), QString(), 2, 2, 2, false);
    lista(QStringLiteral("UF"), QStringLiteral("UF"), 2, 4, 1, UFs());
    auto *pessoa = lista(QStringLiteral("TIPO"), QStringLiteral("Pessoa"), 3, 0, 1, {FISICA, JURIDICA});
    auto *doc = texto(QStringLiteral("CNPJ"), QStringLiteral("F2 | CPF/CNPJ"), 3, 1, 2, 20);
    texto(QStringLiteral("IE"), QStringLiteral("RG/IE"), 3, 3, 1, 20);
    auto *btCep = new QPushButton(QStringLiteral("Pesquisar CEP"), paginaRegistro_);
    auto *btCnpj = new QPushButton(QStringLiteral("Pesquisar Pessoa Jurídica"), paginaRegistro_);
    // The look-up buttons take no focus, so a click leaves the caret in its field and Enter does
    // not stop at them.
    btCep->setFocusPolicy(Qt::NoFocus);
    btCnpj->setFocusPolicy(Qt::NoFocus);
    formulario_->addWidget(btCep, 9, 0, 1, 2);
    formulario_->addWidget(btCnpj, 9, 2, 1, 2);
    connect(btCep, &QPushButton::clicked, this, [this, btCep] {
        // Off during the look-up, so a second click does not start another one meanwhile.
        btCep->setEnabled(false);
        PesquisarCep();
        btCep->setEnabled(true);
    });
    connect(btCnpj, &QPushButton::clicked, this, &TfrmTomador::PesquisarPessoaJuridica);
    // The city list is a look-up of CODMUN: the code edit and the list follow each other.
    ligacoes_.erase(std::remove_if(ligacoes_.begin(), ligacoes_.end(), [](const TLigacao &l) { return l.campo == u"CODMUN_LISTA"; }),
                    ligacoes_.end());
    // The order counts: bindings are followed from first to last, so at the save the edit writes
    // CODMUN first and a city selected in the list then overwrites it.
    ligacoes_.push_back({QStringLiteral("CODMUN"), cbCid, 2, {}});
    auto *edtCod = static_cast<QLineEdit *>(widgets_.value(QStringLiteral("CODMUN")));
    // activated answers the user's choice only, so loading a record does not write into the edit.
    connect(cbCid, &QComboBox::activated, this, [cbCid, edtCod] { edtCod->setText(cbCid->currentData().toString()); });
    // A code that is not in the list gives index -1 and clears the selection, which leaves the
    // typed code to be saved.
    connect(edtCod, &QLineEdit::editingFinished, this, [cbCid, edtCod] { cbCid->setCurrentIndex(cbCid->findData(edtCod->text().trimmed().toInt())); });
    // The text is taken out before the mask changes and put back through the new one. The CNPJ
    // mask accepts letters and digits in the first twelve places and digits in the last two; the
    // CPF mask takes digits only. Pessoa is bound before CNPJ, so on loading a record the fitting
    // mask is already there when the number arrives.
    auto mascara = [pessoa, doc] {
        const QString atual = doc->text();
        doc->setInputMask(pessoa->currentText() == JURIDICA ? QStringLiteral(">NN.NNN.NNN/NNNN-99;_") : QStringLiteral("999.999.999-99;_"));
        doc->setText(atual);
    };
    connect(pessoa, &QComboBox::currentTextChanged, this, mascara);
}

TConsultaCadastro TfrmTomador::consulta() const { return MontaListaTomador(idx, edtLocalizar->text(), vOrdem); }

void TfrmTomador::prepararNovo() { PreparaNovoTomador(d_, *registro_); }

std::optional<TFalhaCadastro> TfrmTomador::conferir()
{
    // The code edit and the city list: the list's choice wins when the code was not typed.
    return ConfereTomador(*registro_);
}

QString TfrmTomador::perguntaSair() const { return QStringLiteral("Tem Certeza de que deseja sair do cadastro de Tomador?"); }

void TfrmTomador::PesquisarPessoaJuridica()
{
    if (NaLista())
        return;
    // The look-up ends by filling the fields from the record again, so whatever was typed has to
    // be in the record first or it would be lost.
    recolherCampos();
    db::DataSet &t = *registro_;
    if (!PessoaJuridica(t.texto(QStringLiteral("TIPO")))) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Não é possivel buscar informações de pessoas físicas!"));
        return;
    }
    const QString digitos = documentos::SemPontuacao(t.texto(QStringLiteral("CNPJ"))).toUpper();
    try {
        TDMRotinas r(ConfigConsultaCNPJDoSistema(d_));
        r.Pessoa.Clear();
        // Without a result neither the record nor the fields change.
        if (!r.BuscaCNPJ(digitos))
            return;
        // The 0 stands in the place of the city code: this look-up passes none, so the code comes
        // from the local city table. The first true lets the names and the number be written, the
        // last one chooses the taker's field names.
        AplicaEnderecoBuscado(d_, t, {r.Pessoa.razao, r.Pessoa.fantasia, r.Pessoa.logradouro, r.Pessoa.numero, r.Pessoa.bairro, r.Pessoa.municipio,
                                      r.Pessoa.uf, r.Pessoa.cep, 0, true},
                              true);
        carregarCampos();
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Falha"), QString::fromUtf8(e.what()));
    }
}

void TfrmTomador::PesquisarCep()
{
    if (NaLista())
        return;
    recolherCampos();
    try {
        const cep::ClienteCep cliente(vuk::ConfigCepDoSistema(d_));
        // The CEP is taken from the edit itself, in the form that NormalizarCep gives it.
        const auto r = cliente.Buscar(cep::NormalizarCep(static_cast<QLineEdit *>(widgets_.value(QStringLiteral("CEP")))->text()));
        if (r.isEmpty()) {
            TDialogo::Informar(QStringLiteral("Nada encontrado"), QStringLiteral("Nenhum Endereço encontrado"));
            return;
        }
        // Several addresses may come back for one CEP; the first is used.
        const cep::EnderecoCep &a = r.front();
        // Names, number and CEP are passed empty, so the row keeps its own. An IBGE text that is
        // not a number becomes 0, and the local city table then decides.
        AplicaEnderecoBuscado(d_, *registro_, {{}, {}, (a.tipoLogradouro + u' ' + a.logradouro).trimmed(), {}, a.bairro, a.cidade, a.uf, {}, a.ibge.toInt(), false},
                              true);
        carregarCampos();
    } catch (const std::exception &e) {
        TLog::Erro(CAD, QStringLiteral("tomador: busca de CEP"), QString::fromUtf8(e.what()));
        TDialogo::Erro(QStringLiteral("Falha"), QString::fromUtf8(e.what()));
    }
}

void TfrmTomador::keyPressEvent(QKeyEvent *e)
{
    // On the record page F2 looks up by the field that has the focus and does nothing elsewhere.
    // On the list it goes on to the base class, where it opens a new record.
    if (!NaLista() && e->key() == Qt::Key_F2) {
        if (widgets_.value(QStringLiteral("CEP"))->hasFocus())
            PesquisarCep();
        else if (widgets_.value(QStringLiteral("CNPJ"))->hasFocus())
            PesquisarPessoaJuridica();
        return;
    }
    TfrmCadastroTransporte::keyPressEvent(e);
}

// ============================================================================ senders and recipients

TfrmParteCTe::TfrmParteCTe(TDados &dados, TTipoParte tipo, QWidget *parent)
    : TfrmCadastroTransporte(dados, tipo == TTipoParte::Remetente ? QStringLiteral("TfrmRemetente") : QStringLiteral("TfrmDestinatario"),
                             tipo == TTipoParte::Remetente ? QStringLiteral("Remetente") : QStringLiteral("Destinatário"), TabelaDaParte(tipo),
                             QLatin1String(tipo == TTipoParte::Remetente ? kMenuRemetente : kMenuDestinatario),
                             {{"CODIGO", QStringLiteral("Código")}, {"NOME", QStringLiteral("Nome")}}, parent),
      tipo_(tipo)
{
    bbImprimir->setVisible(false);   // F4 still prints
    texto(QStringLiteral("CODIGO"), QStringLiteral("Código"), 0, 0, 1, 0, true);
    auto *pessoa = lista(QStringLiteral("PESSOA"), QStringLiteral("Pessoa"), 0, 1, 1, {FISICA, JURIDICA});
    auto *doc = texto(QStringLiteral("CNPJ"), QStringLiteral("F2 | CPF/CNPJ"), 0, 2, 2, 20);
    texto(QStringLiteral("IE"), QStringLiteral("RG/IE"), 0, 4, 2, 20);
    texto(QStringLiteral("NOME"), QStringLiteral("Nome / Proprietário"), 1, 0, 6, 50);
    texto(QStringLiteral("ENDERECO"), QStringLiteral("Endereço"), 2, 0, 4, 50);
    texto(QStringLiteral("NUMERO"), QStringLiteral("Número"), 2, 4, 1, 10);
    texto(QStringLiteral("BAIRRO"), QStringLiteral("Bairro"), 2, 5, 1, 35);
    auto *cep = texto(QStringLiteral("CEP"), QStringLiteral("F2 | CEP"), 3, 0, 1, 0);
    cep->setInputMask(QStringLiteral("99.999-999;_"));
    auto *edtCod = texto(QStringLiteral("ID_CIDADE"), QStringLiteral("Cidade"), 3, 1, 1, 7);
    auto *cbCid = cidade(QStringLiteral("ID_CIDADE_LISTA"), QString(), QString(), 3, 2, 2, false);
    lista(QStringLiteral("UF"), QStringLiteral("UF"), 3, 4, 1, UFs());
    // Only senders have this field on the form, in step with PreparaNovaParte, which presets it to
    // N for them alone.
    if (tipo == TTipoParte::Remetente)
        marca(QStringLiteral("CONTRIBUINTE"), QStringLiteral("Contribuinte"), 3, 5);
    ligacoes_.erase(std::remove_if(ligacoes_.begin(), ligacoes_.end(), [](const TLigacao &l) { return l.campo == u"ID_CIDADE_LISTA"; }),
                    ligacoes_.end());
    // Unlike the taker's list, this one names CIDADE as well, so a chosen city stores its code and
    // its name together. As the last binding it also has the final word over the code edit.
    ligacoes_.push_back({QStringLiteral("ID_CIDADE"), cbCid, 2, QStringLiteral("CIDADE")});
    auto *btCep = new QPushButton(QStringLiteral("Pesquisar CEP"), paginaRegistro_);
    auto *btCnpj = new QPushButton(QStringLiteral("Pesquisar Pessoa Jurídica"), paginaRegistro_);
    btCep->setFocusPolicy(Qt::NoFocus);
    btCnpj->setFocusPolicy(Qt::NoFocus);
    formulario_->addWidget(btCep, 9, 0, 1, 2);
    formulario_->addWidget(btCnpj, 9, 2, 1, 2);
    connect(btCep, &QPushButton::clicked, this, [this, btCep] {
        btCep->setEnabled(false);
        PesquisarCep();
        btCep->setEnabled(true);
    });
    connect(btCnpj, &QPushButton::clicked, this, &TfrmParteCTe::PesquisarPessoaJuridica);
    // Choosing a city copies its name into CIDADE (at the save, through the list's binding).
    connect(cbCid, &QComboBox::activated, this, [cbCid, edtCod] { edtCod->setText(cbCid->currentData().toString()); });
    // A typed code selects its city when the edit is left, and through that selection CIDADE
    // follows the code at the save.
    connect(edtCod, &QLineEdit::editingFinished, this, [cbCid, edtCod] { cbCid->setCurrentIndex(cbCid->findData(edtCod->text().trimmed().toInt())); });
    auto mascara = [pessoa, doc] {
        const QString atual = doc->text();
        doc->setInputMask(pessoa->currentText() == JURIDICA ? QStringLiteral(">NN.NNN.NNN/NNNN-99;_") : QStringLiteral("999.999.999-99;_"));
        doc->setText(atual);
    };
    connect(pessoa, &QComboBox::currentTextChanged, this, mascara);
}

TConsultaCadastro TfrmParteCTe::consulta() const
{
    // The setting is read at each query, so a change applies from the next search on. If it cannot
    // be read, the names are searched by their beginning.
    bool porParte = false;
    try {
        porParte = d_.Conexao.scalar(QStringLiteral("SELECT PESQUISA_POR_PARTE FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), d_.idEmpresa}})
                       .toString()
                       .trimmed() == u"S";
    } catch (const std::exception &) {
    }
    return MontaListaParte(tipo_, idx, edtLocalizar->text(), vOrdem, d_.idEmpresa, porParte);
}

void TfrmParteCTe::prepararNovo() { PreparaNovaParte(d_, *registro_, tipo_); }

std::optional<TFalhaCadastro> TfrmParteCTe::conferir()
{
    // A city chosen in the list without a typed code: the list's city.
    return ConfereParte(*registro_, tipo_);
}

QString TfrmParteCTe::perguntaSair() const
{
    return tipo_ == TTipoParte::Remetente ? QStringLiteral("Tem Certeza de que deseja sair do cadastro de Remetente?")
                                          : QStringLiteral("Tem Certeza de que deseja sair do cadastro de Destinatário?");
}

QString TfrmParteCTe::relatorio() const { return tipo_ == TTipoParte::Remetente ? QStringLiteral("RelRemetente.xml") : QStringLiteral("RelDestinatario.xml"); }

QString TfrmParteCTe::dadosRelatorio() const { return tipo_ == TTipoParte::Remetente ? QStringLiteral("frxDBRemetente") : QStringLiteral("frxDBDestinatario"); }

void TfrmParteCTe::Excluir()
{
    // A deletion needs the list page, the right to delete and a current row; otherwise the key has
    // no effect.
    if (!NaLista() || !PodeExcluir || modelo_->rowCount() == 0 || !grade->currentIndex().isValid())
        return;
    const int codigo = modelo_->value(grade->currentIndex().row(), QStringLiteral("CODIGO")).toInt();
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Excluir o registro?"), {}, {}, QStringLiteral("Sim"), QStringLiteral("Não"), true))
        return;
    try {
        // A refusal, such as a row used by a CT-e, comes back as text and is shown as a warning,
        // while database failures arrive as exceptions. In both cases the list is not read again.
        if (const auto recusa = ExcluiParte(d_, tipo_, codigo, PodeExcluir)) {
            TDialogo::Avisar(QStringLiteral("Atenção"), *recusa);
            return;
        }
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Falha"), QString::fromUtf8(e.what()));
        return;
    }
    localiza();
}

void TfrmParteCTe::PesquisarPessoaJuridica()
{
    if (NaLista())
        return;
    // Typed values go into the record before the look-up, because carregarCampos refills the
    // fields from it afterwards.
    recolherCampos();
    db::DataSet &t = *registro_;
    if (!PessoaJuridica(t.texto(QStringLiteral("PESSOA")))) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Não é possivel buscar informações de pessoas físicas!"));
        return;
    }
    const QString digitos = documentos::SemPontuacao(t.texto(QStringLiteral("CNPJ"))).toUpper();
    try {
        TDMRotinas r(ConfigConsultaCNPJDoSistema(d_));
        r.Pessoa.Clear();
        if (!r.BuscaCNPJ(digitos))
            return;
        // These tables get no trade name, so that place is empty. The final false chooses NOME,
        // CIDADE and ID_CIDADE as the fields to write.
        AplicaEnderecoBuscado(d_, t, {r.Pessoa.razao, {}, r.Pessoa.logradouro, r.Pessoa.numero, r.Pessoa.bairro, r.Pessoa.municipio, r.Pessoa.uf,
                                      r.Pessoa.cep, 0, true},
                              false);
        carregarCampos();
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Falha"), QString::fromUtf8(e.what()));
    }
}

void TfrmParteCTe::PesquisarCep()
{
    if (NaLista())
        return;
    recolherCampos();
    try {
        const cep::ClienteCep cliente(vuk::ConfigCepDoSistema(d_));
        const auto r = cliente.Buscar(cep::NormalizarCep(static_cast<QLineEdit *>(widgets_.value(QStringLiteral("CEP")))->text()));
        if (r.isEmpty()) {
            TDialogo::Informar(QStringLiteral("Nada encontrado"), QStringLiteral("Nenhum Endereço encontrado"));
            return;
        }
        const cep::EnderecoCep &a = r.front();
        // Street type and name are joined into ENDERECO, and the trim removes the blank left over
        // when one of them is missing.
        AplicaEnderecoBuscado(d_, *registro_, {{}, {}, (a.tipoLogradouro + u' ' + a.logradouro).trimmed(), {}, a.bairro, a.cidade, a.uf, {}, a.ibge.toInt(), false},
                              false);
        carregarCampos();
    } catch (const std::exception &e) {
        TLog::Erro(CAD, QStringLiteral("busca de CEP"), QString::fromUtf8(e.what()));
        TDialogo::Erro(QStringLiteral("Falha"), QString::fromUtf8(e.what()));
    }
}

void TfrmParteCTe::keyPressEvent(QKeyEvent *e)
{
    // This has to come before the base class, which discards Ctrl+Delete.
    if (NaLista() && e->key() == Qt::Key_Delete && (e->modifiers() & Qt::ControlModifier)) {
        Excluir();
        return;
    }
    if (!NaLista() && e->key() == Qt::Key_F2) {
        if (widgets_.value(QStringLiteral("CEP"))->hasFocus())
            PesquisarCep();
        else if (widgets_.value(QStringLiteral("CNPJ"))->hasFocus())
            PesquisarPessoaJuridica();
        return;
    }
    TfrmCadastroTransporte::keyPressEvent(e);
}

TfrmRemetente::TfrmRemetente(TDados &dados, QWidget *parent) : TfrmParteCTe(dados, TTipoParte::Remetente, parent) {}

TfrmDestinatario::TfrmDestinatario(TDados &dados, QWidget *parent) : TfrmParteCTe(dados, TTipoParte::Destinatario, parent) {}

// ============================================================================ vehicles

TfrmVeiculos::TfrmVeiculos(TDados &dados, QWidget *parent)
    : TfrmCadastroTransporte(dados, QStringLiteral("TfrmVeiculos"), QStringLiteral("Cadastro de Veículos"), QStringLiteral("VEICULOS_CAVALO"),
                             QLatin1String(kMenuVeiculos),
                             {{"PLACA", QStringLiteral("Placa")}, {"DESCRICAO", QStringLiteral("Descrição")}, {"RENAVAM", QStringLiteral("RENAVAM")},
                              {"RNTC", QStringLiteral("RNTC")}},
                             parent)
{
    // The trailers have a dataset of their own, so saving one does not depend on the state of the
    // vehicle's record.
    reboques_ = std::make_unique<db::DataSet>(d_.Conexao, QStringLiteral("VEICULOS_REBOQUE"));
    bbSair->setVisible(true);
    texto(QStringLiteral("DESCRICAO"), QStringLiteral("Descrição"), 0, 0, 4, 30);
    marca(QStringLiteral("ATIVO"), QStringLiteral("Ativo"), 0, 4);
    auto *placa = texto(QStringLiteral("PLACA"), QStringLiteral("Placa"), 1, 0, 1, 8);
    placa->setPlaceholderText(QStringLiteral("AAA9A99"));
    texto(QStringLiteral("RENAVAM"), QStringLiteral("RENAVAM"), 1, 1, 1, 20);
    texto(QStringLiteral("RNTC"), QStringLiteral("RNTC"), 1, 2, 1, 8);
    decimal(QStringLiteral("TARA"), QStringLiteral("Tara"), 1, 3, 1);
    decimal(QStringLiteral("PESO"), QStringLiteral("Peso"), 1, 4, 1);
    // Vehicles keep the city's name and not its code, hence the list matched by name.
    cidade(QStringLiteral("MUNICIPIO"), QString(), QStringLiteral("Cidade"), 2, 0, 3, true);
    lista(QStringLiteral("UF"), QStringLiteral("UF"), 2, 3, 1, UFs());
    auto *tipo = new QComboBox(paginaRegistro_);
    tipo->setObjectName(QStringLiteral("cbTipo"));
    auto *carroc = new QComboBox(paginaRegistro_);
    carroc->setObjectName(QStringLiteral("cbCarroceria"));
    formulario_->addWidget(rotulo(QStringLiteral("Tipo"), paginaRegistro_), 6, 0, 1, 2);
    formulario_->addWidget(tipo, 7, 0, 1, 2);
    formulario_->addWidget(rotulo(QStringLiteral("Carroceria"), paginaRegistro_), 6, 2, 1, 2);
    formulario_->addWidget(carroc, 7, 2, 1, 2);
    widgets_.insert(QStringLiteral("TIPO"), tipo);
    widgets_.insert(QStringLiteral("CARROCERIA"), carroc);
    // The second member is the widget, the third the kind: 2 stores the item's code, as for a
    // city.
    ligacoes_.push_back({QStringLiteral("TIPO"), tipo, 2, {}});
    ligacoes_.push_back({QStringLiteral("CARROCERIA"), carroc, 2, {}});
    try {
        db::Query q(d_.Conexao);
        q.exec(QStringLiteral("SELECT CODIGO, DESCRICAO FROM VEICULO_TIPO ORDER BY CODIGO"));
        while (q.next())
            tipo->addItem(q.field(1).asString().trimmed(), int(q.field(0).asInt()));
        q.close();
        q.exec(QStringLiteral("SELECT CODIGO, DESCRICAO FROM VEICULO_CARROCERIA ORDER BY DESCRICAO"));
        while (q.next()) {
            carroc->addItem(q.field(1).asString().trimmed(), int(q.field(0).asInt()));
            // The bodies are kept aside as well, because carregarReboques builds a list of them
            // for each trailer row.
            carrocerias_.append({int(q.field(0).asInt()), q.field(1).asString().trimmed()});
        }
        q.close();
    } catch (const std::exception &e) {
        TLog::Erro(CAD, QStringLiteral("tipos de veiculo"), QString::fromUtf8(e.what()));
    }
    // A QComboBox selects its first item when it stops being empty; -1 takes back that choice.
    tipo->setCurrentIndex(-1);
    carroc->setCurrentIndex(-1);

    auto *abas = new QTabWidget(paginaRegistro_);
    auto *pg = new QWidget(abas);
    auto *vp = new QVBoxLayout(pg);
    vp->addWidget(rotulo(QStringLiteral("Digite os reboques direto na grade; a última linha abre outro."), pg));
    grdReboques = new QTableWidget(0, 8, pg);
    grdReboques->setObjectName(QStringLiteral("grdReboques"));
    grdReboques->setHorizontalHeaderLabels({QStringLiteral("Placa"), QStringLiteral("Município"), QStringLiteral("UF"), QStringLiteral("RNTC"),
                                            QStringLiteral("RENAVAM"), QStringLiteral("Peso"), QStringLiteral("Tara"), QStringLiteral("Carroceria")});
    grdReboques->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    vp->addWidget(grdReboques);
    abas->addTab(pg, QStringLiteral("Reboques"));
    formulario_->addWidget(abas, 8, 0, 1, 6);
    // Columns 0 to 6 are text cells and column 7 holds a list. Changes made while carregarReboques
    // fills the grid are ignored, or each filled cell would trigger a save.
    connect(grdReboques, &QTableWidget::cellChanged, this, [this](int r, int) {
        if (carregando_)
            return;
        // The texts are copied now, so the postponed save works with the row as it was when the
        // cell was left.
        QStringList v;
        for (int c = 0; c < 7; ++c)
            v << (grdReboques->item(r, c) ? grdReboques->item(r, c)->text().trimmed() : QString());
        auto *cb = qobject_cast<QComboBox *>(grdReboques->cellWidget(r, 7));
        // -1 says that no body was chosen, and GravarReboque then leaves the stored one alone.
        const int carroceria = cb && cb->currentIndex() >= 0 ? cb->currentData().toInt() : -1;
        // After the grid has closed its editor: the save reads the trailers again into the grid.
        QTimer::singleShot(0, this, [this, r, v, carroceria] { GravarReboque(r, v, carroceria); });
    });
}

TfrmVeiculos::~TfrmVeiculos() = default;

TConsultaCadastro TfrmVeiculos::consulta() const { return MontaListaVeiculos(idx, edtLocalizar->text(), vOrdem); }

void TfrmVeiculos::prepararNovo() { PreparaNovoVeiculo(*registro_); }

std::optional<TFalhaCadastro> TfrmVeiculos::conferir() { return ConfereVeiculo(*registro_); }

void TfrmVeiculos::gravarRegistro()
{
    std::optional<TFalhaCadastro> f;
    // Gravar has just run the same checks through conferir, so f stays empty here. What this call
    // adds is the normalised plate and the trailers that follow it.
    GravaVeiculo(d_, *registro_, f);
}

QString TfrmVeiculos::perguntaSair() const { return QStringLiteral("Tem Certeza de que deseja sair do cadastro de Veículos?"); }

// Rewrites the text made by MontaListaVeiculos, so the two have to change together. The joined
// tables also have a DESCRICAO, which makes the bare name ambiguous: " ORDER BY DESCRICAO ASC"
// becomes " ORDER BY V.DESCRICAO ASC", and the WHERE is treated alike.
void TfrmVeiculos::antesDeImprimir(QString &sql, QVariantHash &) const
{
    sql.replace(QStringLiteral("SELECT * FROM VEICULOS_CAVALO"),
                QStringLiteral("SELECT V.*, T.DESCRICAO AS TIPO_DESCRICAO, C.DESCRICAO AS CARROCERIA_DESCRICAO FROM VEICULOS_CAVALO V "
                               "LEFT JOIN VEICULO_TIPO T ON T.CODIGO = V.TIPO LEFT JOIN VEICULO_CARROCERIA C ON C.CODIGO = V.CARROCERIA"));
    sql.replace(QStringLiteral(" WHERE "), QStringLiteral(" WHERE V."));
    sql.replace(QStringLiteral(" ORDER BY "), QStringLiteral(" ORDER BY V."));
}

void TfrmVeiculos::aoMudarRegistro() { carregarReboques(); }

void TfrmVeiculos::carregarReboques()
{
    carregando_ = true;
    grdReboques->setRowCount(0);
    const db::DataSet &v = *registro_;
    // On the list page, or without a vehicle row, the plate stays empty; the trailer dataset is
    // then closed and no trailers are shown.
    const QString placa = !NaLista() && v.ativo() && !v.fim() ? NormalizaPlaca(v.texto(QStringLiteral("PLACA"))) : QString();
    auto combo = [this](int linha, const QVariant &valor) {
        auto *cb = new QComboBox(grdReboques);
        for (const auto &c : carrocerias_)
            cb->addItem(c.second, c.first);
        cb->setCurrentIndex(valor.isNull() ? -1 : cb->findData(valor.toInt()));
        grdReboques->setCellWidget(linha, 7, cb);
        connect(cb, &QComboBox::activated, this, [this, cb] {
            // The list looks for its own row at the moment of the choice instead of remembering a
            // number.
            for (int r = 0; r < grdReboques->rowCount(); ++r)
                if (grdReboques->cellWidget(r, 7) == cb) {
                    QStringList vals;
                    for (int c = 0; c < 7; ++c)
                        vals << (grdReboques->item(r, c) ? grdReboques->item(r, c)->text().trimmed() : QString());
                    GravarReboque(r, vals, cb->currentData().toInt());
                }
        });
    };
    try {
        if (!placa.isEmpty()) {
            LerReboques(*reboques_, placa);
            // One grid row for each dataset row, in the same order, so a grid row's number is also
            // the trailer's position in the dataset. GravarReboque relies on this.
            grdReboques->setRowCount(reboques_->quantidade());
            static const char *const campos[] = {"PLACA", "MUNICIPIO", "UF", "RNTC", "RENAVAM", "PESO", "TARA"};
            for (int r = 0; r < reboques_->quantidade(); ++r) {
                reboques_->irPara(r);
                for (int c = 0; c < 7; ++c)
                    grdReboques->setItem(r, c, new QTableWidgetItem(reboques_->texto(QLatin1String(campos[c])).trimmed()));
                combo(r, reboques_->valor(QStringLiteral("CARROCERIA")));
            }
        } else if (reboques_->ativo()) {
            reboques_->fechar();
        }
    } catch (const std::exception &e) {
        TLog::Erro(CAD, QStringLiteral("reboques"), QString::fromUtf8(e.what()));
    }
    if (!NaLista()) {
        grdReboques->insertRow(grdReboques->rowCount());   // the row for a new trailer
        combo(grdReboques->rowCount() - 1, QVariant());
    }
    carregando_ = false;
}

bool TfrmVeiculos::GravarReboque(int linha, const QStringList &valores, int carroceria)
{
    // A new trailer takes the vehicle's plate from the record, so a plate that has been typed but
    // not saved must be collected first.
    recolherCampos();
    db::DataSet &rb = *reboques_;
    try {
        // With two trailers, rows 0 and 1 edit them and row 2 is the blank one that inserts a
        // third.
        const bool novo = !rb.ativo() || linha >= rb.quantidade();
        if (novo) {
            // A new row is not saved until it has a plate. Until then nothing is reloaded, so a
            // city typed first stays in the grid.
            if (NormalizaPlaca(valores.value(0)).isEmpty())
                return false;
            // A vehicle without a plate cannot have trailers yet: the user is told so and sent to
            // the plate field.
            if (!NovoReboque(d_, *registro_, rb)) {
                TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Digite a Placa!"));
                focar(QStringLiteral("PLACA"));
                return false;
            }
        } else {
            rb.irPara(linha);
            rb.editar();
        }
        rb.definir(QStringLiteral("PLACA"), NormalizaPlaca(valores.value(0)));
        rb.definir(QStringLiteral("MUNICIPIO"), valores.value(1).toUpper().left(40));
        rb.definir(QStringLiteral("UF"), valores.value(2).toUpper().left(2));
        rb.definir(QStringLiteral("RNTC"), valores.value(3).left(8));
        rb.definir(QStringLiteral("RENAVAM"), valores.value(4).left(10));
        for (int k = 5; k <= 6; ++k) {
            // A decimal comma is accepted as in the vehicle's own fields, and an empty or
            // unreadable text stores null.
            const QString t = valores.value(k).trimmed().replace(u',', u'.');
            const auto d = t.isEmpty() ? std::optional<db::Decimal>() : db::Decimal::parse(t);
            rb.definir(k == 5 ? QStringLiteral("PESO") : QStringLiteral("TARA"), d ? QVariant::fromValue(*d) : QVariant());
        }
        if (carroceria >= 0)
            rb.definir(QStringLiteral("CARROCERIA"), carroceria);
        rb.gravar();
        // Each trailer is committed on its own, so cancelling the vehicle's record afterwards does
        // not take it back.
        d_.Conexao.commit();
    } catch (const std::exception &e) {
        // Drops the half-written row, so that the next change does not find the dataset still in
        // edit.
        if (rb.emEdicao())
            rb.cancelar();
        TDialogo::Erro(QStringLiteral("Reboque"), QString::fromUtf8(e.what()));
        return false;
    }
    // Reading again turns the new trailer into an ordinary row, shows the values as stored and
    // adds a fresh blank row below.
    carregarReboques();
    return true;
}
