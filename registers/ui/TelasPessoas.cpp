/*
 * Shows and edits the rows of PESSOA through a filtered list, a register dialog, a credit
 * statement and a modal look-up that hands one person back. The list and the look-up turn filter
 * state into SQL and show the result in a query model; the register works on the dataset shared
 * through TDados, which AbrirCadastroPessoa must position and put in edit or insert state before
 * the dialog is built. In the register, escrever carries controls to the row and carregar carries
 * the row back, with carregando_ keeping one from setting off the other. Contacts and sizes bypass
 * that dataset and are committed at once.
 */
#include "registers/ui/TelasPessoas.h"

#include "base/dialogo/Autorizacao.h"
#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "checkout/CadPessoaRapidoVuk.h"
#include "checkout/ui/FrmVuk.h"
#include "core/access/DireitosTela.h"
#include "core/access/Inicio.h"
#include "core/data/Dados.h"
#include "core/data/FotoCadastro.h"
#include "core/data/ServicosVizinhos.h"
#include "core/reports/RelatorioHtml.h"
#include "platform/db/DataSet.h"
#include "platform/db/QueryModel.h"
#include "registers/ConsultaCNPJ.h"
#include "registers/Documentos.h"
#include "ui/shell/GradeBS.h"
#include "ui/shell/GridElastico.h"
#ifdef VAREJO_COM_WEBCAM
#include "registers/webcam/ui/FrmCapturaFoto.h"
#endif

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>

// A hook shared by all instances of the list. It starts empty, and Vendas tests it before the call
// and shows a message when nothing has been assigned.
std::function<void(TDados &, int)> TfrmPessoas::OnVendasDoCliente;

namespace {

const QString kSim = QStringLiteral("S");
const QString kNao = QStringLiteral("N");

QPushButton *botao(const QString &texto, const QString &dica, QWidget *pai)
{
    // The button takes no focus, so a click leaves the caret in the field being edited, and Enter,
    // which moves to the next control, passes over the buttons.
    auto *b = new QPushButton(texto, pai);
    b->setToolTip(dica);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

QLabel *titulo(const QString &texto, const QString &sub, QWidget *pai)
{
    // Both texts are escaped because the label renders HTML. The look-up passes a company name
    // from the database here, and a name such as "A & B <C>" would otherwise be read as markup.
    auto *l = new QLabel(QStringLiteral("<b style='font-size:15pt'>%1</b><br><span style='color:#555'>%2</span>")
                             .arg(texto.toHtmlEscaped(), sub.toHtmlEscaped()),
                         pai);
    l->setWordWrap(true);
    return l;
}

struct Lista {
    const char *coluna;
    QList<QPair<QString, QString>> itens;  // (key, text); an empty key stores the text
};

// Up and Down in a search box move the selection of its list.
bool moverComSetas(QKeyEvent *k, TGradeBS *grade, db::QueryModel *modelo)
{
    if (k->key() != Qt::Key_Up && k->key() != Qt::Key_Down)
        return false;
    // With no current row the index is -1, so Down goes to row 0 and Up computes -2, which the
    // clamp lifts to 0. The inner max keeps the upper bound at 0 for an empty list, since clamp
    // needs a range that is not reversed.
    grade->selectRow(std::clamp(grade->currentIndex().row() + (k->key() == Qt::Key_Up ? -1 : 1), 0, std::max(0, modelo->rowCount() - 1)));
    return true;
}

// "0.##": up to two decimals, none when whole.
QString textoPercentual(const db::Decimal &d)
{
    QString t = d.toBrazilian(2);
    // Trailing zeros go only while a comma is left: "5,00" becomes "5,0", "5," and then "5", while
    // "2,50" stops at "2,5". For "10,00" the loop ends once the comma is cut, so the zero of 10
    // survives.
    while (t.contains(QLatin1Char(',')) && (t.endsWith(QLatin1Char('0')) || t.endsWith(QLatin1Char(','))))
        t.chop(1);
    return t;
}

// The list's free width, shared by weight.
const QString kPesosLista = QStringLiteral("RAZAO=35;FANTASIA=24;ENDERECO=27;MUNICIPIO=14");

// The names offered in the CEP service menu of the register, in this order. The array size is
// fixed at 16, so adding a name means changing it too.
const char *const kServicosCep[16] = {"wsBase4you", "wsBrasilAPI",  "wsBuscarCep",        "wsByjg",       "wsCepAberto", "wsCeplivre",
                                      "wsCorreios", "wsCorrreiosSigep", "wsDevMedia",   "wsKingHost",   "wsNenhum",    "WsOpenCep",
                                      "wsRepublicaVirtual", "wsRNSolucoes", "wsViaCEP", "wsWSCep"};

// A null or invalid date becomes empty text, so columns without a date show as blank cells or
// fields.
QString textoData(const QVariant &v) { return v.toDate().isValid() ? v.toDate().toString(QStringLiteral("dd/MM/yyyy")) : QString(); }

// The CNPJ look-up and the postal-code client of this computer's settings.
struct Consultas {
    std::unique_ptr<TDMRotinas> rotinas;
    // Stays null when the settings hold no address for the postal-code service. BuscarCNPJ then
    // hands a null pointer to the rules.
    std::unique_ptr<cep::ClienteCep> cep;
};

} // namespace

// ---------------------------------------------------------------- register

int AbrirCadastroPessoa(TDados &dados, int codigo, const QVariantHash &presets, QWidget *pai)
{
    // The dataset belongs to TDados and is reused on each call, so an edit left pending is
    // cancelled before its SQL and parameters are replaced.
    db::DataSet &p = *dados.qryPessoas;
    if (p.emEdicao())
        p.cancelar();
    p.definirSQL(QStringLiteral("SELECT * FROM PESSOA WHERE CODIGO = :C"));
    // For a new person the query still runs, with -1 as the code: it opens the dataset with the
    // columns of PESSOA, which inserir and the presets below work on.
    p.Parametros = {{QStringLiteral("C"), codigo > 0 ? codigo : -1}};
    p.abrir();
    if (codigo > 0) {
        // The row can be gone by now, for instance when it was deleted after the list was read.
        // The dialog is then not opened and the caller gets 0.
        if (p.vazio()) {
            TDialogo::Informar(QStringLiteral("Nada encontrado"), QStringLiteral("Cliente não encontrado no cadastro."));
            return 0;
        }
        p.editar();
    } else {
        p.inserir();
        // Presets apply to new persons only and are set before the dialog exists, so its first
        // carregar already shows them.
        for (auto it = presets.cbegin(); it != presets.cend(); ++it)
            p.definir(it.key(), it.value());
    }
    TfrmCadPessoa f(dados, pai);
    f.exec();
    // The code is returned only when the dataset is back in browsing state and stands on a row;
    // otherwise the result is 0. An edit still open at this point is cancelled below, so that the
    // next user of the shared dataset does not inherit it.
    const int salvo = p.estado() == db::DataSet::Estado::Navegando && !p.vazio() ? int(p.inteiro(QStringLiteral("CODIGO"))) : 0;
    if (p.emEdicao())
        p.cancelar();
    return salvo;
}

// Keeps references to the shared dataset and to dados, so both must outlive the dialog. It expects
// the row to be open and in edit or insert state already: the controls only write while the
// dataset is being edited, and the caller reads the result from the same dataset after the dialog
// is gone.
TfrmCadPessoa::TfrmCadPessoa(TDados &dados, QWidget *parent)
    : QDialog(parent), dados_(dados), p_(*dados.qryPessoas), regras_(std::make_unique<pessoas::TCadPessoa>(dados, *dados.qryPessoas))
{
    setObjectName(QStringLiteral("TfrmCadPessoa"));
    setWindowTitle(QStringLiteral("Cadastro de Pessoa"));
    // The global hook is optional; without it the rules get no taxpayer look-up from here. When it
    // is set, an exception from it ends as a warning in the log, so the rule that asked for the
    // data goes on instead of being broken off.
    if (ConsultaContribuintePessoa)
        regras_->ConsultarContribuinte = [&dados](const QString &doc, const QString &uf, db::DataSet &ds) {
            try {
                ConsultaContribuintePessoa(dados, doc, uf, ds);
            } catch (const std::exception &e) {
                TLog::Aviso(QStringLiteral("Pessoas"), QStringLiteral("consulta do contribuinte"), QString::fromUtf8(e.what()));
            }
        };
    montar();
    resize(980, 680);
}

// Defined here, where the type held by regras_ is complete, because unique_ptr needs the full type
// to destroy its object.
TfrmCadPessoa::~TfrmCadPessoa() = default;

// Tabs appear in the order of the calls, and paginas must exist before the first one. Index 0 has
// to remain the basic data: showEvent opens there, and Gravar returns there to show the field that
// was refused.
QWidget *TfrmCadPessoa::pagina(const QString &t)
{
    auto *w = new QWidget(paginas);
    paginas->addTab(w, t);
    return w;
}

// Builds all the controls without loading the person; the values arrive in showEvent. A control
// bound to a column is stored in campos under the column's name, and that map is all that carregar
// and escrever go by, so a new field needs only its column name and a place in a layout.
void TfrmCadPessoa::montar()
{
    auto *raiz = new QVBoxLayout(this);
    raiz->addWidget(titulo(QStringLiteral("Cadastro de Pessoa"),
                           QStringLiteral("Cliente, fornecedor, funcionário, administradora e parceiro no mesmo cadastro — os Parâmetros "
                                          "decidem onde ele aparece; CPF/CNPJ e CEP preenchem o resto com F2."),
                           this));
    paginas = new QTabWidget(this);
    raiz->addWidget(paginas, 1);

    // Binds a text field to a column. The signal used is textEdited, which fires for typing but
    // not for setText, so values put in by the program are not written back. A max of 0 leaves the
    // default length of QLineEdit.
    auto edit = [this](const char *coluna, QWidget *pai, int max = 0) {
        auto *e = new QLineEdit(pai);
        e->setObjectName(QLatin1String(coluna));
        if (max > 0)
            e->setMaxLength(max);
        campos.insert(QLatin1String(coluna), e);
        const QString c = QLatin1String(coluna);
        connect(e, &QLineEdit::textEdited, this, [this, c] { escrever(c); });
        return e;
    };
    auto lista = [this](const char *coluna, QWidget *pai, const QList<QPair<QString, QString>> &itens) {
        auto *cb = new QComboBox(pai);
        cb->setObjectName(QLatin1String(coluna));
        // The blank first entry stands for "no value", and carregar falls back to it for unknown
        // contents. The items go in before the signal is connected, because adding the first one
        // changes the current index and a connected slot would write a blank into the row being
        // edited.
        cb->addItem(QString(), QString());
        for (const auto &[chave, texto] : itens)
            cb->addItem(texto, chave.isEmpty() ? texto : chave);
        campos.insert(QLatin1String(coluna), cb);
        const QString c = QLatin1String(coluna);
        connect(cb, &QComboBox::currentIndexChanged, this, [this, c] { escrever(c); });
        return cb;
    };
    auto marca = [this](const char *coluna, const QString &texto, QWidget *pai) {
        auto *ck = new QCheckBox(texto, pai);
        ck->setObjectName(QLatin1String(coluna));
        campos.insert(QLatin1String(coluna), ck);
        const QString c = QLatin1String(coluna);
        // The toggled signal also fires when carregar sets the box, and it is the carregando_ test
        // in escrever that stops that from writing back.
        connect(ck, &QCheckBox::toggled, this, [this, c] { escrever(c); });
        return ck;
    };
    auto textos = [](std::initializer_list<const char *> l) {
        QList<QPair<QString, QString>> r;
        for (const char *t : l)
            r.append({QString(), QString::fromUtf8(t)});
        return r;
    };

    // Dados Básicos
    QWidget *basicos = pagina(QStringLiteral("Dados Básicos"));
    auto *g = new QGridLayout(basicos);
    int l = 0;
    // Each field uses two grid columns, label and control: col 0 takes columns 0 and 1, col 1
    // takes 2 and 3. A span of 3 stretches the control over columns 1 to 3, so nothing else may
    // share that row there. The row counter l is captured by reference and is advanced by hand
    // after each row.
    auto linha = [&](const QString &rotulo, QWidget *w, int col = 0, int span = 1) {
        g->addWidget(new QLabel(rotulo, basicos), l, col * 2);
        g->addWidget(w, l, col * 2 + 1, 1, span);
    };
    QComboBox *cbTipo = lista("TIPO", basicos, textos({"FÍSICA", "JURÍDICA"}));
    linha(QStringLiteral("Pessoa"), cbTipo);
    // This slot is connected after the one made inside lista, and Qt runs direct connections in
    // that order. TIPO is therefore already in the row when tipoMudou reads it from there.
    connect(cbTipo, &QComboBox::currentIndexChanged, this, [this] {
        if (!carregando_)
            tipoMudou();
    });
    QLineEdit *edtDoc = edit("CNPJ", basicos);
    auto *btDoc = botao(QStringLiteral("Buscar"), QStringLiteral("Busca o cadastro na Receita pelo CNPJ (ou F2 no campo)"), basicos);
    connect(btDoc, &QPushButton::clicked, this, &TfrmCadPessoa::BuscarCNPJ);
    linha(QStringLiteral("CPF/CNPJ"), edtDoc, 1);
    g->addWidget(btDoc, l, 4);
    ++l;
    QLineEdit *edtIE = edit("IE", basicos, 20);
    connect(edtIE, &QLineEdit::editingFinished, this, &TfrmCadPessoa::CorrigeIE);
    linha(QStringLiteral("RG/IE"), edtIE);
    QList<QPair<QString, QString>> tabelas{{QStringLiteral("0"), QStringLiteral("Não usa Tab. preço")}};
    // The price tables are an extra: if the query fails, the failure is logged and the register
    // still opens, with "Não usa Tab. preço" and whatever rows had been read.
    try {
        db::Query q(dados_.Conexao);
        q.exec(QStringLiteral("SELECT CODIGO, DESCRICAO FROM TABELA_PRECO WHERE ATIVO = 'S' ORDER BY CODIGO"));
        while (q.next())
            tabelas.append({QString::number(q.field(0).asInt()), q.field(1).asString().trimmed()});
    } catch (const std::exception &e) {
        TLog::Aviso(QStringLiteral("Pessoas"), QStringLiteral("tabelas de preco"), QString::fromUtf8(e.what()));
    }
    linha(QStringLiteral("Tabela de Preço"), lista("TABELA_PRECO_PESSOA", basicos, tabelas), 1);
    ++l;
    linha(QStringLiteral("Nome"), edit("RAZAO", basicos, 60), 0, 3);
    ++l;
    QLineEdit *edtApelido = edit("FANTASIA", basicos, 50);
    // The nickname rule works on the row, not on the control, so carregar has to follow to show
    // what it changed. The signal comes on Enter and on loss of focus, even when the text was not
    // touched.
    connect(edtApelido, &QLineEdit::editingFinished, this, [this] {
        regras_->SaiuDoApelido();
        carregar();
    });
    linha(QStringLiteral("Apelido"), edtApelido, 0, 3);
    ++l;
    QLineEdit *edtCep = edit("CEP", basicos, 8);
    auto *btCep = botao(QStringLiteral("Buscar"), QStringLiteral("Busca o endereço pelo CEP (ou F2 no campo)"), basicos);
    connect(btCep, &QPushButton::clicked, this, &TfrmCadPessoa::BuscarCep);
    linha(QStringLiteral("CEP"), edtCep);
    // The CEP service, chosen behind a small icon for as long as the screen is open.
    auto *btServicoCep = new QToolButton(basicos);
    btServicoCep->setObjectName(QStringLiteral("btServicoCep"));
    btServicoCep->setText(QStringLiteral("⚙"));
    btServicoCep->setFocusPolicy(Qt::NoFocus);
    btServicoCep->setPopupMode(QToolButton::InstantPopup);
    auto *menuCep = new QMenu(btServicoCep);
    auto dicaCep = [btServicoCep, this] {
        btServicoCep->setToolTip(QStringLiteral("Serviço de busca de CEP: %1. Clique para trocar.").arg(servicoCep_));
    };
    // Each action keeps its own copy of the name and of dicaCep, because both locals are gone when
    // the menu is used. A choice changes only servicoCep_ and the tooltip; the request itself
    // waits for BuscarCep.
    for (const char *nome : kServicosCep) {
        const QString n = QLatin1String(nome);
        menuCep->addAction(n, this, [this, n, dicaCep] {
            servicoCep_ = n;
            dicaCep();
        });
    }
    btServicoCep->setMenu(menuCep);
    dicaCep();
    auto *caixaCep = new QWidget(basicos);
    auto *hCep = new QHBoxLayout(caixaCep);
    hCep->setContentsMargins(0, 0, 0, 0);
    hCep->addWidget(btCep);
    hCep->addWidget(btServicoCep);
    hCep->addStretch();
    g->addWidget(caixaCep, l, 2);
    ++l;
    linha(QStringLiteral("Endereço"), edit("ENDERECO", basicos, 50), 0, 3);
    ++l;
    linha(QStringLiteral("Número"), edit("NUMERO", basicos, 10));
    linha(QStringLiteral("Complemento"), edit("COMPLEMENTO", basicos, 50), 1);
    ++l;
    linha(QStringLiteral("Bairro"), edit("BAIRRO", basicos, 35));
    linha(QStringLiteral("Cód. IBGE"), edit("CODMUN", basicos, 7), 1);
    ++l;
    cbCidade = new QComboBox(basicos);
    cbCidade->setObjectName(QStringLiteral("CIDADE"));
    cbCidade->setMaxVisibleItems(16);
    cbCidade->view()->setMinimumWidth(420);
    // The activated signal comes only from a choice by the user, so filling the list or selecting
    // the city in carregar does not run the rule. The item data is the CIDADE code; carregar then
    // shows the fields the rule changed.
    connect(cbCidade, &QComboBox::activated, this, [this](int i) {
        regras_->SaiuDaCidade(cbCidade->itemData(i).toInt());
        carregar();
    });
    linha(QStringLiteral("Cidade"), cbCidade);
    QList<QPair<QString, QString>> ufs;
    for (const char *u : pessoas::kUFs)
        ufs.append({QString(), QLatin1String(u)});
    linha(QStringLiteral("UF"), lista("UF", basicos, ufs), 1);
    ++l;
    auto *email = edit("EMAIL1", basicos, 60);
    email->setToolTip(QStringLiteral("Informe E-mail para Envio da DANFE e XML"));
    linha(QStringLiteral("E-mail"), email, 0, 3);
    ++l;
    linha(QStringLiteral("Fone 1"), edit("FONE1", basicos, 14));
    linha(QStringLiteral("Fone 2"), edit("FONE2", basicos, 14), 1);
    ++l;
    linha(QStringLiteral("Celular 1"), edit("CELULAR1", basicos, 14));
    linha(QStringLiteral("Celular 2"), edit("CELULAR2", basicos, 14), 1);
    ++l;
    linha(QStringLiteral("WhatsApp"), edit("WHATSAPP", basicos, 14));
    QLineEdit *edtLimite = edit("LIMITE", basicos, 20);
    // The limit goes through the rules when the field is left, not on each key. If DefinirLimite
    // returns false, the focus goes back to the field. In both cases carregar puts the value held
    // by the row back on screen, so a refused text does not stay visible.
    connect(edtLimite, &QLineEdit::editingFinished, this, [this, edtLimite] {
        if (regras_->EmEdicao() && !regras_->DefinirLimite(edtLimite->text()))
            edtLimite->setFocus();
        carregar();
    });
    linha(QStringLiteral("Limite Crédito"), edtLimite, 1);
    ++l;
    linha(QStringLiteral("Tipo de Recebimento"), lista("TIPO_RECEBIMENTO", basicos, textos({"MENSALIDADE", "ANUIDADE"})));
    // A list with its help button beside it.
    auto comAjuda = [&](QComboBox *cb, const QString &pergunta, const QString &dica, const char *nome) {
        auto *caixa = new QWidget(basicos);
        auto *h = new QHBoxLayout(caixa);
        h->setContentsMargins(0, 0, 0, 0);
        auto *bt = botao(QStringLiteral("?"), dica, caixa);
        bt->setObjectName(QLatin1String(nome));
        bt->setFixedWidth(28);
        connect(bt, &QPushButton::clicked, this, [this, pergunta] { regras_->Ajuda(pergunta); });
        h->addWidget(cb, 1);
        h->addWidget(bt);
        return caixa;
    };
    linha(QStringLiteral("Regime Tributário"),
          comAjuda(lista("REGIME_TRIBUTARIO", basicos, textos({"SIMPLES", "NORMAL"})), QStringLiteral("REGIME TRIBUTARIO"),
                   QStringLiteral("Ajuda sobre o Regime Tributário"), "btAjudaRegime"),
          1);
    ++l;
    QComboBox *cbIsento = lista("ISENTO", basicos,
                                {{QStringLiteral("0"), QStringLiteral("CONTRIBUINTE")},
                                 {QStringLiteral("1"), QStringLiteral("ISENTO")},
                                 {QStringLiteral("2"), QStringLiteral("NÃO CONTRIBUINTE")}});
    // For a choice by the user, currentIndexChanged comes before activated. The new ISENTO value
    // is thus already in the row when CorrigeIE applies the rules to it.
    connect(cbIsento, &QComboBox::activated, this, &TfrmCadPessoa::CorrigeIE);
    linha(QStringLiteral("Tipo de Contribuinte"),
          comAjuda(cbIsento, QStringLiteral("TIPO DE CONTRIBUINTE"), QStringLiteral("Ajuda sobre o Tipo de Contribuinte"),
                   "btAjudaContribuinte"));
    // The code is shown but not typed: the field is read-only, and escrever leaves CODIGO out as
    // well.
    auto *edtCodigo = edit("CODIGO", basicos);
    edtCodigo->setReadOnly(true);
    linha(QStringLiteral("Código"), edtCodigo, 1);
    ++l;
    QComboBox *cbEnte = lista("TIPO_ENTE_GOV", basicos,
                              {{QStringLiteral("1"), QStringLiteral("UNIÃO")},
                               {QStringLiteral("2"), QStringLiteral("ESTADO")},
                               {QStringLiteral("3"), QStringLiteral("DISTRITO FEDERAL")},
                               {QStringLiteral("4"), QStringLiteral("MUNICÍPIO")},
                               {QStringLiteral("5"), QStringLiteral("CONSÓRCIO PÚBLICO")},
                               {QStringLiteral("6"), QStringLiteral("COMITÊ GESTOR DO IBS")}});
    cbEnte->setToolTip(QStringLiteral("Tipo de ente do cliente Governamental (vai no gCompraGov da NF-e com a Reforma ligada). "
                                      "Prefeitura, secretaria e fundo municipal sao MUNICÍPIO."));
    linha(QStringLiteral("Ente Governamental"), cbEnte);
    QLineEdit *edtComissao = edit("COMISSAO_PADRAO", basicos, 6);
    edtComissao->setToolTip(QStringLiteral("Percentual pago ao técnico sobre os serviços que ele executa na O.S. (aplicado na "
                                           "conclusão). Só vale p/ pessoas com Técnico marcado."));
    linha(QStringLiteral("% Comissão do técnico"), edtComissao, 1);
    ++l;
    auto *parametros = new QWidget(basicos);
    auto *pg = new QGridLayout(parametros);
    int n = 0;
    for (const auto &[c, t] : std::initializer_list<std::pair<const char *, const char *>>{
             {"CLI", "Clientes"}, {"FUN", "Funcionários"}, {"FORN", "Fornecedores"}, {"ADM", "Administradoras"}, {"ATIVO", "Ativo"},
             {"CCF", "CCF/SPC"}, {"PARC", "Produtor Rural"}, {"ATENDENTE", "Atendente"}, {"TECNICO", "Técnico"},
             {"RETEM_ISS", "Retém ISS"}, {"GOVERNAMENTAL", "Governamental"}}) {
        QCheckBox *ck = marca(c, QString::fromUtf8(t), parametros);
        pg->addWidget(ck, n / 6, n % 6);
        ++n;
        // The clicked signal is sent only for the user's action and comes after toggled, so PARC
        // has reached the row before CorrigeIE reads it, and loading the row does not run the
        // rule.
        if (QLatin1String(c) == QLatin1String("PARC"))
            connect(ck, &QCheckBox::clicked, this, &TfrmCadPessoa::CorrigeIE);
        if (QLatin1String(c) == QLatin1String("ATENDENTE") || QLatin1String(c) == QLatin1String("TECNICO"))
            ck->setToolTip(QStringLiteral("Para O.S."));
        if (QLatin1String(c) == QLatin1String("RETEM_ISS"))
            ck->setToolTip(QStringLiteral("Marque quando ESTE cliente retem o ISS na fonte. A NFS-e sai com o imposto retido pelo "
                                          "tomador, e todo servico lancado para ele ja vem marcado na O.S."));
    }
    g->addWidget(new QLabel(QStringLiteral("<b>Parâmetros</b>"), basicos), l, 0);
    g->addWidget(parametros, l, 1, 1, 4);

    // Adicionais
    QWidget *adicionais = pagina(QStringLiteral("Adicionais"));
    auto *fa = new QGridLayout(adicionais);
    auto *form = new QFormLayout();
    fa->addLayout(form, 0, 0);
    form->addRow(QStringLiteral("Nome da Mãe"), edit("MAE", adicionais, 50));
    form->addRow(QStringLiteral("Nome do Pai"), edit("PAI", adicionais, 50));
    QLineEdit *nasc = edit("DT_NASC", adicionais);
    nasc->setInputMask(QStringLiteral("99/99/9999;_"));
    lbNascimento = new QLabel(QStringLiteral("DT.Nascimento"), adicionais);
    form->addRow(lbNascimento, nasc);
    form->addRow(QStringLiteral("Estado Civil"), lista("ECIVIL", adicionais, textos({"CASADO", "SOLTEIRO", "DIVORCIADO", "VIÚVO"})));
    form->addRow(QStringLiteral("Sexo"), lista("SEXO", adicionais, textos({"MASCULINO", "FEMININO"})));
    form->addRow(QStringLiteral("Salário"), edit("SALARIO", adicionais));
    for (const auto &[c, t] : {std::pair{"DT_ADMISSAO", "Dt. Admissão"}, std::pair{"DT_DEMISSAO", "Dt.Demissão"}}) {
        QLineEdit *d = edit(c, adicionais);
        d->setInputMask(QStringLiteral("99/99/9999;_"));
        form->addRow(QString::fromUtf8(t), d);
    }
    // This field is bound by hand, as it is no QLineEdit. Its textChanged signal also fires for
    // setPlainText, so the guard in escrever matters here.
    auto *obs = new QPlainTextEdit(adicionais);
    obs->setObjectName(QStringLiteral("OBS"));
    campos.insert(QStringLiteral("OBS"), obs);
    connect(obs, &QPlainTextEdit::textChanged, this, [this] { escrever(QStringLiteral("OBS")); });
    form->addRow(QStringLiteral("Observações"), obs);
    auto *foto = new QVBoxLayout();
    fa->addLayout(foto, 0, 1);
    lbFoto = new QLabel(adicionais);
    lbFoto->setFixedSize(240, 240);
    lbFoto->setFrameShape(QFrame::Box);
    lbFoto->setAlignment(Qt::AlignCenter);
    lbFoto->setToolTip(QStringLiteral("Clique para escolher a foto"));
    foto->addWidget(new QLabel(QStringLiteral("<b>Foto</b> — Clique para trocar"), adicionais));
    foto->addWidget(lbFoto);
    auto *btArquivo = botao(QStringLiteral("Arquivo"), QStringLiteral("Escolher uma imagem gravada no computador"), adicionais);
    auto *btRemover = botao(QStringLiteral("Remover"), QStringLiteral("Remover a foto"), adicionais);
    connect(btArquivo, &QPushButton::clicked, this, [this] {
        // Tested before the file dialog opens, so that nobody picks a picture that cannot be
        // stored. EscolherFoto repeats the test for callers that come with a file name.
        if (!regras_->EmEdicao()) {
            TDialogo::Informar(QStringLiteral("Falta preencher"), QStringLiteral("Clique em Incluir ou em Editar antes de trocar a foto."));
            return;
        }
        // The filter is built from the formats the image plugins can read here, giving a text such
        // as "*.png *.jpg", so the offered files match what this installation supports.
        QStringList formatos;
        for (const QByteArray &f : QImageReader::supportedImageFormats())
            formatos << QStringLiteral("*.") + QString::fromLatin1(f);
        const QString arq = QFileDialog::getOpenFileName(this, QStringLiteral("Foto"), QString(),
                                                         QStringLiteral("Imagens (%1)").arg(formatos.join(QLatin1Char(' '))));
        if (!arq.isEmpty())
            EscolherFoto(arq);
    });
    connect(btRemover, &QPushButton::clicked, this, &TfrmCadPessoa::RemoverFoto);
#ifdef VAREJO_COM_WEBCAM
    // The camera button exists only in builds with webcam support and only if a camera is reported
    // when the dialog is built; one plugged in later needs the register to be opened again.
    if (TWebcam::Disponivel()) {
        auto *btCamera = botao(QStringLiteral("Câmera"), QStringLiteral("Tirar a foto pela câmera do computador"), adicionais);
        btCamera->setObjectName(QStringLiteral("btCamera"));
        connect(btCamera, &QPushButton::clicked, this, [this] {
            if (!regras_->EmEdicao()) {
                TDialogo::Informar(QStringLiteral("Falta preencher"), QStringLiteral("Clique em Incluir ou em Editar antes de trocar a foto."));
                return;
            }
            QImage img;
            if (TfrmCapturaFoto::TirarFoto(img, this))
                GuardarFoto(img);
        });
        foto->addWidget(btCamera);
    }
#endif
    foto->addWidget(btArquivo);
    foto->addWidget(btRemover);
    foto->addStretch();

    // Autorizados
    QWidget *autorizados = pagina(QStringLiteral("Autorizados"));
    auto *fz = new QFormLayout(autorizados);
    fz->addRow(QStringLiteral("Autorizado 1"), edit("AUTORIZ1", autorizados, 30));
    fz->addRow(QStringLiteral("Autorizado 2"), edit("AUTORIZ2", autorizados, 30));
    fz->addRow(QStringLiteral("Autorizado 3"), edit("AUTORIZ3", autorizados, 30));
    auto *nota = new QLabel(QStringLiteral("(*) Autorizados a comprar na ficha do cliente desde que o titular assine o termo de confissão de divida. "
                                           "Nome do Autorizado aparecera no Portador caso seja selecionado."),
                            autorizados);
    nota->setWordWrap(true);
    fz->addRow(nota);

    // Contatos
    QWidget *contatos = pagina(QStringLiteral("Contatos"));
    auto *vc = new QVBoxLayout(contatos);
    gradeContatos = new QTableWidget(0, 3, contatos);
    gradeContatos->setHorizontalHeaderLabels({QStringLiteral("Data/Hora"), QStringLiteral("Data Retorno"), QStringLiteral("Motivo do Contato")});
    gradeContatos->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gradeContatos->setSelectionBehavior(QAbstractItemView::SelectRows);
    gradeContatos->horizontalHeader()->setStretchLastSection(true);
    vc->addWidget(gradeContatos, 1);
    auto *fc = new QFormLayout();
    edtRetorno = new QLineEdit(contatos);
    edtRetorno->setInputMask(QStringLiteral("99/99/9999;_"));
    edtTituloContato = new QLineEdit(contatos);
    edtTituloContato->setMaxLength(200);
    edtMotivo = new QPlainTextEdit(contatos);
    fc->addRow(QStringLiteral("Data do Retorno"), edtRetorno);
    fc->addRow(QStringLiteral("Motivo do Contato"), edtTituloContato);
    fc->addRow(QStringLiteral("Descrição do Contato"), edtMotivo);
    vc->addLayout(fc);
    auto *bc = new QHBoxLayout();
    auto *btNovoC = botao(QStringLiteral("Novo contato"), QStringLiteral("Lança um contato novo"), contatos);
    auto *btGravarC = botao(QStringLiteral("Gravar"), QStringLiteral("Grava o contato"), contatos);
    auto *btCancelarC = botao(QStringLiteral("Cancelar"), QStringLiteral("Descarta a digitação"), contatos);
    // Clears the typing only. Nothing reaches PESSOA_CONTATO before "Gravar", so there is no
    // database change to undo.
    connect(btCancelarC, &QPushButton::clicked, this, [this] {
        edtRetorno->clear();
        edtTituloContato->clear();
        edtMotivo->clear();
    });
    auto *btExcluirC = botao(QStringLiteral("Excluir"), QStringLiteral("Remove o contato selecionado"), contatos);
    connect(btNovoC, &QPushButton::clicked, this, &TfrmCadPessoa::NovoContato);
    connect(btGravarC, &QPushButton::clicked, this, &TfrmCadPessoa::GravarContato);
    connect(btExcluirC, &QPushButton::clicked, this, [this] {
        const int r = gradeContatos->currentRow();
        // The row test comes first, so without a selected contact no question is asked.
        if (r < 0 || !TDialogo::Confirmar(QStringLiteral("Excluir contato"), QStringLiteral("Excluir este contato do histórico?"), {}, QString(),
                                          QStringLiteral("Excluir"), QStringLiteral("Cancelar"), true))
            return;
        // The key is the hidden code that lerContatos left in the first cell. The deletion is
        // committed at once, apart from the person's own record, so leaving the register with Esc
        // does not bring the contact back.
        dados_.Conexao.execute(QStringLiteral("DELETE FROM PESSOA_CONTATO WHERE CODIGO = :C"),
                               {{QStringLiteral("C"), gradeContatos->item(r, 0)->data(Qt::UserRole)}});
        dados_.Conexao.commit();
        lerContatos();
    });
    for (auto *b : {btNovoC, btGravarC, btCancelarC, btExcluirC})
        bc->addWidget(b);
    bc->addStretch();
    vc->addLayout(bc);

    // Especial
    QWidget *especial = pagina(QStringLiteral("Especial"));
    auto *ve = new QVBoxLayout(especial);
    ve->addWidget(new QLabel(QStringLiteral("Tamanho, cor e modelo que este cliente costuma levar — o vendedor consulta na hora de atender."), especial));
    gradeTamanhos = new QTableWidget(0, 4, especial);
    gradeTamanhos->setHorizontalHeaderLabels({QStringLiteral("Tamanho"), QStringLiteral("Cor"), QStringLiteral("Modelo"), QStringLiteral("Observações")});
    gradeTamanhos->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gradeTamanhos->setSelectionBehavior(QAbstractItemView::SelectRows);
    gradeTamanhos->setColumnWidth(0, 90);
    gradeTamanhos->setColumnWidth(1, 180);
    gradeTamanhos->setColumnWidth(2, 180);
    gradeTamanhos->horizontalHeader()->setStretchLastSection(true);
    ve->addWidget(new QLabel(QStringLiteral("<b>Cadastrados</b>"), especial));
    ve->addWidget(gradeTamanhos, 1);
    auto *ft = new QHBoxLayout();
    cbTamanho = new QComboBox(especial);
    cbTamanho->addItem(QString());
    // Offers the sizes 44 to 53, both included, after a blank entry that GravarTamanho reads as
    // "not chosen".
    for (int t = 44; t <= 53; ++t)
        cbTamanho->addItem(QString::number(t));
    cbCor = new QComboBox(especial);
    cbCor->addItem(QString());
    cbCor->addItems({QStringLiteral("AMARELO"), QStringLiteral("AZUL"), QStringLiteral("BRANCO"), QStringLiteral("CAMUFLADO"), QStringLiteral("CINZA"),
                     QStringLiteral("ESTAMPADO"), QStringLiteral("LARANJA"), QStringLiteral("LILAS"), QStringLiteral("MARROM"), QStringLiteral("PRETO"),
                     QStringLiteral("ROSA"), QStringLiteral("ROXO"), QStringLiteral("VERDE"), QStringLiteral("VERMELHO")});
    cbModelo = new QComboBox(especial);
    cbModelo->addItem(QString());
    cbModelo->addItems({QStringLiteral("BLUSA"), QStringLiteral("BOTA"), QStringLiteral("CAMISETA"), QStringLiteral("CHINELO"), QStringLiteral("CINTO"),
                        QStringLiteral("COTURNO"), QStringLiteral("JARDINEIRA"), QStringLiteral("LINGERIE"), QStringLiteral("SAPATO"), QStringLiteral("SHORT"),
                        QStringLiteral("TENIS"), QStringLiteral("VESTIDO")});
    edtObsTamanho = new QLineEdit(especial);
    edtObsTamanho->setMaxLength(200);
    for (auto *w : std::initializer_list<QWidget *>{cbTamanho, cbCor, cbModelo, edtObsTamanho})
        ft->addWidget(w);
    ve->addLayout(ft);
    auto *bt = new QHBoxLayout();
    auto *btIncluirT = botao(QStringLiteral("Incluir"), QStringLiteral("Lança um tamanho novo"), especial);
    auto *btGravarT = botao(QStringLiteral("Gravar"), QStringLiteral("Grava o tamanho"), especial);
    auto *btAlterarT = botao(QStringLiteral("Alterar"), QStringLiteral("Edita o tamanho selecionado"), especial);
    connect(btAlterarT, &QPushButton::clicked, this, [this] {
        // the selected size in the edit fields; "Gravar" writes it back over the same size
        const int r = gradeTamanhos->currentRow();
        if (r < 0)
            return;
        // A stored text that is not in the list gives -1, which max turns into 0, the blank entry.
        // A size of "60", for example, comes up blank and has to be chosen again before it can be
        // saved.
        cbTamanho->setCurrentIndex(std::max(0, cbTamanho->findText(gradeTamanhos->item(r, 0)->text())));
        cbCor->setCurrentIndex(std::max(0, cbCor->findText(gradeTamanhos->item(r, 1)->text())));
        cbModelo->setCurrentIndex(std::max(0, cbModelo->findText(gradeTamanhos->item(r, 2)->text())));
        edtObsTamanho->setText(gradeTamanhos->item(r, 3)->text());
        cbCor->setFocus();
    });
    auto *btExcluirT = botao(QStringLiteral("Excluir"), QStringLiteral("Remove o tamanho selecionado"), especial);
    connect(btIncluirT, &QPushButton::clicked, this, &TfrmCadPessoa::NovoTamanho);
    connect(btGravarT, &QPushButton::clicked, this, &TfrmCadPessoa::GravarTamanho);
    connect(btExcluirT, &QPushButton::clicked, this, [this] {
        const int r = gradeTamanhos->currentRow();
        // Confirmation comes before the supervisor's authorisation, so nobody is called for a
        // deletion the user then drops. Either refusal leaves the table untouched.
        if (r < 0 || !TDialogo::Confirmar(QStringLiteral("Excluir tamanho"), QStringLiteral("Esta exclusão não tem volta."), {}, QString(),
                                          QStringLiteral("Excluir"), QStringLiteral("Cancelar"), true))
            return;
        if (!TAutorizacaoSupervisor::Autorizar(QStringLiteral("Excluir um tamanho especial do cliente.")))
            return;
        // A size is identified by client and size together, the same pair that GravarTamanho
        // matches on, so the text of the first cell is enough to find the row.
        dados_.Conexao.execute(QStringLiteral("DELETE FROM TAM_ESPECIAL WHERE FKCLIENTE = :P AND TAMANHO = :T"),
                               {{QStringLiteral("P"), p_.inteiro(QStringLiteral("CODIGO"))}, {QStringLiteral("T"), gradeTamanhos->item(r, 0)->text()}});
        dados_.Conexao.commit();
        lerTamanhos();
    });
    for (auto *b : {btIncluirT, btGravarT, btAlterarT, btExcluirT})
        bt->addWidget(b);
    bt->addStretch();
    ve->addLayout(bt);

    auto *rodape = new QHBoxLayout();
    auto *btGravar = botao(QStringLiteral("F5 · Gravar"), QStringLiteral("Valida e grava o cadastro"), this);
    QFont f = btGravar->font();
    f.setBold(true);
    btGravar->setFont(f);
    auto *btSair = botao(QStringLiteral("ESC · Sair"), QStringLiteral("Fecha sem gravar"), this);
    connect(btGravar, &QPushButton::clicked, this, &TfrmCadPessoa::Gravar);
    connect(btSair, &QPushButton::clicked, this, &TfrmCadPessoa::reject);
    rodape->addStretch();
    rodape->addWidget(btGravar);
    rodape->addWidget(btSair);
    raiz->addLayout(rodape);
}

void TfrmCadPessoa::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // The cities are read on the first show and stay in the list afterwards. The visible text is
    // name and state, as in "NAME - UF", and the code goes in as item data, which carregar
    // searches and SaiuDaCidade receives.
    if (cbCidade->count() == 0) {
        carregando_ = true;
        db::Query q(dados_.Conexao);
        q.exec(QStringLiteral("SELECT CODIGO, DESCRICAO, UF FROM CIDADE ORDER BY DESCRICAO"));
        while (q.next())
            cbCidade->addItem(q.field(1).asString().trimmed() + QStringLiteral(" - ") + q.field(2).asString().trimmed(), int(q.field(0).asInt()));
        carregando_ = false;
    }
    // The order matters: tipoMudou first sets the mask that fits the person's type and lets the
    // rules correct the IE, and carregar then fills the controls from the resulting row.
    tipoMudou();
    carregar();
    lerContatos();
    lerTamanhos();
    paginas->setCurrentIndex(0);
}

void TfrmCadPessoa::tipoMudou()
{
    auto *doc = qobject_cast<QLineEdit *>(campos.value(QStringLiteral("CNPJ")));
    // The number is taken from the row before the mask changes, because the text of the control is
    // reshaped by the new mask and could lose characters.
    const QString atual = p_.texto(QStringLiteral("CNPJ"));
    const bool juridica = p_.texto(QStringLiteral("TIPO")).trimmed() == QStringLiteral("JURÍDICA");
    carregando_ = true;
    // The company mask takes twelve letters or digits, raised to capitals by ">", and two final
    // digits. The mask for natural persons takes eleven digits. Changing the type therefore
    // changes what can be typed, not just the punctuation.
    doc->setInputMask(juridica ? QStringLiteral(">NN.NNN.NNN/NNNN-99;_") : QStringLiteral("999.999.999-99;_"));
    doc->setText(atual);
    carregando_ = false;
    mostrarPorTipo();
    regras_->CorrigeIE();
}

void TfrmCadPessoa::mostrarPorTipo()
{
    const bool juridica = p_.texto(QStringLiteral("TIPO")).trimmed() == QStringLiteral("JURÍDICA");
    // A company cannot be marked as an employee here. Only the enabled state changes: a FUN value
    // already in the row stays as it is.
    if (auto *fun = campos.value(QStringLiteral("FUN")))
        fun->setEnabled(!juridica);
    lbNascimento->setText(juridica ? QStringLiteral("DT.Abertura") : QStringLiteral("DT.Nascimento"));
}

void TfrmCadPessoa::carregar()
{
    // Copies the whole row to the controls. Setting lists, boxes and the memo emits the same
    // signals as a user's change, so carregando_ must be true until the last control is filled, or
    // each of them would be written back to the row.
    carregando_ = true;
    for (auto it = campos.cbegin(); it != campos.cend(); ++it) {
        // A bound column that the dataset does not have is shown as empty instead of being read.
        const QVariant v = p_.temCampo(it.key()) ? p_.valor(it.key()) : QVariant();
        if (auto *e = qobject_cast<QLineEdit *>(it.value())) {
            QString t;
            if (it.key().startsWith(QLatin1String("DT_")))
                t = textoData(v);
            else if (it.key() == QLatin1String("LIMITE") || it.key() == QLatin1String("SALARIO"))
                t = v.isNull() ? QString() : p_.decimal(it.key()).toBrazilian(2);
            else if (it.key() == QLatin1String("COMISSAO_PADRAO"))
                t = v.isNull() ? QString() : textoPercentual(p_.decimal(it.key()));
            else
                t = v.toString().trimmed();
            // The text is replaced only if it really differs, since setText moves the cursor. A
            // complete masked field is compared without punctuation, so "123.456.789-01" on screen
            // stays when the row holds 12345678901. An incomplete one fails hasAcceptableInput and
            // is set again from the row.
            if (e->text() != t && !(e->hasAcceptableInput() && documentos::SemPontuacao(e->text()) == documentos::SemPontuacao(t)))
                e->setText(t);
        } else if (auto *cb = qobject_cast<QComboBox *>(it.value())) {
            // A value with no matching item, null included, selects the blank entry at index 0.
            const int i = cb->findData(v.toString().trimmed());
            cb->setCurrentIndex(i < 0 ? 0 : i);
        } else if (auto *ck = qobject_cast<QCheckBox *>(it.value())) {
            // Only S counts as checked; N, null and anything else leave the box clear.
            ck->setChecked(v.toString().trimmed() == kSim);
        } else if (auto *pt = qobject_cast<QPlainTextEdit *>(it.value())) {
            // The comparison avoids setPlainText on unchanged notes, which would reset the cursor
            // and the undo history.
            if (pt->toPlainText() != v.toString())
                pt->setPlainText(v.toString());
        }
    }
    // The city follows CODMUN. A code that is not in the list gives -1, which leaves the box with
    // no selection.
    const int cidade = cbCidade->findData(int(p_.inteiro(QStringLiteral("CODMUN"))));
    cbCidade->setCurrentIndex(cidade);
    carregando_ = false;
    mostrarPorTipo();
    mostrarFoto();
}

void TfrmCadPessoa::escrever(const QString &c)
{
    // Does nothing while carregar or tipoMudou is filling controls, and nothing when the dataset
    // is not being edited, so controls can be touched at any time without failing on a browsing
    // dataset.
    if (carregando_ || !p_.emEdicao())
        return;
    QWidget *w = campos.value(c);
    if (auto *e = qobject_cast<QLineEdit *>(w)) {
        if (c == QLatin1String("LIMITE") || c == QLatin1String("CODIGO"))
            return;  // the limit is read when the field is left
        if (c.startsWith(QLatin1String("DT_"))) {
            // The date is stored only once it is complete and real: "05/03/2024" is written, while
            // "05/03/2", an empty mask or 31/02 sets the column to null.
            const QDate d = QDate::fromString(e->text(), QStringLiteral("dd/MM/yyyy"));
            p_.definir(c, d.isValid() ? QVariant(d) : QVariant());
        } else if (c == QLatin1String("CODMUN")) {
            // Empty or non-numeric text becomes 0, not null.
            p_.definir(c, e->text().trimmed().toInt());
        } else if (c == QLatin1String("SALARIO") || c == QLatin1String("COMISSAO_PADRAO")) {
            QString v;
            // While the typed text cannot be read as an amount, the row keeps its previous value,
            // so passing through an unfinished number does no harm.
            if (pessoas::LerLimite(e->text(), v, nullptr))
                p_.definir(c, QVariant::fromValue(db::Decimal::fromString(v)));
        } else if (c == QLatin1String("CNPJ")) {
            // A cleared masked field still returns its fixed punctuation. Testing the text without
            // it stores an empty string in that case instead of bare dots and dashes.
            p_.definir(c, documentos::SemPontuacao(e->text()).isEmpty() ? QString() : e->text().toUpper());
        } else if (c == QLatin1String("EMAIL1")) {
            // The e-mail is the one free text field kept in the case it was typed in.
            p_.definir(c, e->text());
        } else {
            // Text is stored in capitals. The control is rewritten only if that changes it, and
            // the cursor is put back because setText sends it to the end; otherwise a letter typed
            // in the middle of a name would make the next one land at the end. The rewriting does
            // not emit textEdited, so this method is not entered again.
            const int pos = e->cursorPosition();
            const QString up = e->text().toUpper();
            if (up != e->text()) {
                e->setText(up);
                e->setCursorPosition(pos);
            }
            p_.definir(c, up);
        }
    } else if (auto *cb = qobject_cast<QComboBox *>(w)) {
        const QString v = cb->currentData().toString();
        // These two columns take integers. A blank price table becomes 0, the same as "Não usa
        // Tab. preço", while a blank government body falls to the branch below and becomes null.
        if (c == QLatin1String("TABELA_PRECO_PESSOA") || (c == QLatin1String("TIPO_ENTE_GOV") && !v.isEmpty()))
            p_.definir(c, v.toInt());
        else
            p_.definir(c, v.isEmpty() ? QVariant() : QVariant(v));
        // Runs after the new type has been stored, because tipoMudou reads it from the row.
        if (c == QLatin1String("TIPO"))
            tipoMudou();
    } else if (auto *ck = qobject_cast<QCheckBox *>(w)) {
        p_.definir(c, ck->isChecked() ? kSim : kNao);
    } else if (auto *pt = qobject_cast<QPlainTextEdit *>(w)) {
        p_.definir(c, pt->toPlainText());
    }
}

void TfrmCadPessoa::CorrigeIE()
{
    // The rule corrects the row, and carregar then brings the correction to the screen.
    regras_->CorrigeIE();
    carregar();
}

bool TfrmCadPessoa::Gravar()
{
    // With no edit pending there is nothing to write, so the dialog closes as if saved.
    if (!p_.emEdicao()) {
        accept();
        return true;
    }
    QString foco;
    bool ok = false;
    // The rules validate and save, and name in foco the column to be corrected. An exception is
    // shown and the dialog stays open with the typed data still in the row.
    try {
        ok = regras_->Gravar(&foco);
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Não permitido"), QString::fromUtf8(e.what()));
        return false;
    }
    if (!ok) {
        // The first tab comes forward before the focus is set, because a field on a hidden page
        // would not be seen. CIDADE needs its own case, as the city list is not in campos. A name
        // that is not known yields nullptr and leaves the focus alone.
        paginas->setCurrentIndex(0);
        QWidget *w = foco == QLatin1String("CIDADE") ? cbCidade : campos.value(foco);
        if (w)
            w->setFocus();
        return false;
    }
    accept();
    return true;
}

void TfrmCadPessoa::BuscarCNPJ()
{
    try {
        Consultas c;
        c.rotinas = std::make_unique<TDMRotinas>(ConfigConsultaCNPJDoSistema(dados_));
        const cep::ConfigCep cfg = vuk::ConfigCepDoSistema(dados_);
        // Without an address for the postal-code service no client is made, and the look-up goes
        // ahead with a null pointer in its place.
        if (!cfg.endereco.isEmpty())
            c.cep = std::make_unique<cep::ClienteCep>(cfg);
        regras_->BuscarCNPJ(*c.rotinas, c.cep.get());
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Falha"), QString::fromUtf8(e.what()));
    }
    // Also runs after a failure, since the look-up may have filled part of the row before it
    // threw.
    carregar();
}

void TfrmCadPessoa::BuscarCep()
{
    try {
        const cep::ConfigCep cfg = vuk::ConfigCepDoSistema(dados_);
        // the system's postal-code client answers for the default service; the others are not in this version
        if (cfg.endereco.isEmpty() || servicoCep_ != QLatin1String("wsViaCEP")) {
            // This path leaves at once: the row was not touched, so there is nothing to reload and
            // the focus stays where it is.
            TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Serviço de CEP não disponível nesta versão."));
            return;
        }
        if (!regras_->BuscarCep(cep::ClienteCep(cfg)))
            TDialogo::Informar(QStringLiteral("Nada encontrado"), QStringLiteral("Nenhum Endereço encontrado"));
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Falha"), QString::fromUtf8(e.what()));
    }
    // Reached after a hit, a miss and a failure alike. The focus goes on to the street, where the
    // user checks what came or types it by hand.
    carregar();
    if (auto *w = campos.value(QStringLiteral("ENDERECO")))
        w->setFocus();
}

void TfrmCadPessoa::lerContatos()
{
    gradeContatos->setRowCount(0);
    const int codigo = int(p_.inteiro(QStringLiteral("CODIGO")));
    db::Query q(dados_.Conexao);
    // The newest contact comes first, and CODIGO settles the order among equal times.
    q.exec(QStringLiteral("SELECT CODIGO, DATA_HORA, DATA_RETORNO, TITULO FROM PESSOA_CONTATO WHERE FK_PESSOA = :P "
                          "ORDER BY DATA_HORA DESC, CODIGO"),
           {{QStringLiteral("P"), codigo}});
    while (q.next()) {
        const int r = gradeContatos->rowCount();
        gradeContatos->insertRow(r);
        auto *i = new QTableWidgetItem(q.field(1).asDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm")));
        // The contact's code travels hidden in the first cell, where the "Excluir" button finds
        // it.
        i->setData(Qt::UserRole, int(q.field(0).asInt()));
        gradeContatos->setItem(r, 0, i);
        gradeContatos->setItem(r, 1, new QTableWidgetItem(textoData(q.field(2).value())));
        gradeContatos->setItem(r, 2, new QTableWidgetItem(q.field(3).asString()));
    }
}

void TfrmCadPessoa::NovoContato()
{
    // A contact refers to its person by code, so the person must be stored first. If that does not
    // succeed, nothing is cleared and the user remains where he was; if it does, carregar shows
    // the row as saving left it.
    if (!regras_->GravarAntesDeDetalhe(QStringLiteral("um contato")))
        return;
    carregar();
    edtRetorno->clear();
    edtTituloContato->clear();
    edtMotivo->clear();
    edtRetorno->setFocus();
}

void TfrmCadPessoa::GravarContato()
{
    const int pessoa = int(p_.inteiro(QStringLiteral("CODIGO")));
    // Returns without a message when the title is blank or the person is not in the table yet. The
    // count runs against the database because the code in the row says nothing about whether the
    // person has been saved.
    if (edtTituloContato->text().trimmed().isEmpty() || !p_.temCampo(QStringLiteral("CODIGO"))
        || dados_.Conexao.scalar(QStringLiteral("SELECT COUNT(*) FROM PESSOA WHERE CODIGO = :C"), {{QStringLiteral("C"), pessoa}}).toInt() == 0)
        return;
    // The return date is optional: an incomplete or impossible one is stored as null and does not
    // stop the contact.
    const QDate retorno = QDate::fromString(edtRetorno->text(), QStringLiteral("dd/MM/yyyy"));
    const int codigo = dados_.ProximoCodigoGerador(QStringLiteral("PESSOA_CONTATO"), QStringLiteral("CODIGO"), QStringLiteral("GEN_PESSOA_CONTATO_ID"));
    // The time of the contact is taken from the database server, not from this computer, and the
    // user and company come from the session data.
    dados_.Conexao.execute(QStringLiteral("INSERT INTO PESSOA_CONTATO (CODIGO, FK_PESSOA, DATA_HORA, DATA_RETORNO, TITULO, MOTIVO, FK_USUARIO, "
                                          "FK_EMPRESA) VALUES (:C, :P, CURRENT_TIMESTAMP, :R, :T, :M, :U, :E)"),
                           {{QStringLiteral("C"), codigo}, {QStringLiteral("P"), pessoa},
                            {QStringLiteral("R"), retorno.isValid() ? QVariant(retorno) : QVariant()},
                            {QStringLiteral("T"), edtTituloContato->text().trimmed().toUpper()}, {QStringLiteral("M"), edtMotivo->toPlainText()},
                            {QStringLiteral("U"), dados_.idUsuario}, {QStringLiteral("E"), dados_.idEmpresa}});
    // Committed on its own, so the contact stays even if the register is then left without saving.
    // The fields are emptied for the next one and the list is read again.
    dados_.Conexao.commit();
    edtTituloContato->clear();
    edtMotivo->clear();
    edtRetorno->clear();
    lerContatos();
}

void TfrmCadPessoa::lerTamanhos()
{
    gradeTamanhos->setRowCount(0);
    db::Query q(dados_.Conexao);
    q.exec(QStringLiteral("SELECT TAMANHO, COR_PREF, MODELO_PREF, OBSERVACAO FROM TAM_ESPECIAL WHERE FKCLIENTE = :P ORDER BY TAMANHO"),
           {{QStringLiteral("P"), p_.inteiro(QStringLiteral("CODIGO"))}});
    while (q.next()) {
        const int r = gradeTamanhos->rowCount();
        gradeTamanhos->insertRow(r);
        // The four grid columns follow the order of the SELECT, and "Alterar" reads the cells back
        // by these same positions.
        for (int c = 0; c < 4; ++c)
            gradeTamanhos->setItem(r, c, new QTableWidgetItem(q.field(c).asString().trimmed()));
    }
}

void TfrmCadPessoa::NovoTamanho()
{
    // A size belongs to a client, so the same rule as for contacts applies: the person is saved
    // first, and a refusal ends here with the fields untouched.
    if (!regras_->GravarAntesDeDetalhe(QStringLiteral("um tamanho")))
        return;
    carregar();
    cbTamanho->setCurrentIndex(0);
    cbCor->setCurrentIndex(0);
    cbModelo->setCurrentIndex(0);
    edtObsTamanho->clear();
    cbTamanho->setFocus();
}

void TfrmCadPessoa::GravarTamanho()
{
    // Size and model are required. Colour and notes may stay blank and are stored that way.
    if (cbTamanho->currentText().isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Escolha o tamanho."));
        cbTamanho->setFocus();
        return;
    }
    if (cbModelo->currentText().isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Escolha o modelo."));
        cbModelo->setFocus();
        return;
    }
    const int pessoa = int(p_.inteiro(QStringLiteral("CODIGO")));
    // If the person is not in the table yet, the call turns into NovoTamanho, which has the person
    // saved and then clears the fields. Nothing is written to TAM_ESPECIAL on this path.
    if (dados_.Conexao.scalar(QStringLiteral("SELECT COUNT(*) FROM PESSOA WHERE CODIGO = :C"), {{QStringLiteral("C"), pessoa}}).toInt() == 0) {
        NovoTamanho();
        return;
    }
    // There is one row per client and size: saving 48 in AZUL over an existing 48 in PRETO
    // replaces that row. Choosing another size after "Alterar" matches nothing, so it adds a row
    // and leaves the old one.
    dados_.Conexao.execute(QStringLiteral("UPDATE OR INSERT INTO TAM_ESPECIAL (FKCLIENTE, TAMANHO, COR_PREF, MODELO_PREF, OBSERVACAO) "
                                          "VALUES (:P, :T, :C, :M, :O) MATCHING (FKCLIENTE, TAMANHO)"),
                           {{QStringLiteral("P"), pessoa}, {QStringLiteral("T"), cbTamanho->currentText()}, {QStringLiteral("C"), cbCor->currentText()},
                            {QStringLiteral("M"), cbModelo->currentText()}, {QStringLiteral("O"), edtObsTamanho->text().toUpper()}});
    dados_.Conexao.commit();
    lerTamanhos();
}

void TfrmCadPessoa::EscolherFoto(const QString &arquivo)
{
    if (!regras_->EmEdicao()) {
        TDialogo::Informar(QStringLiteral("Falta preencher"), QStringLiteral("Clique em Incluir ou em Editar antes de trocar a foto."));
        return;
    }
    QImage img;
    // The file is decoded first, and an unreadable one ends in a notice with the current photo
    // still in place.
    if (!TFotoCadastro::CarregarArquivo(arquivo, img)) {
        TDialogo::Avisar(QStringLiteral("Não deu certo"), QStringLiteral("Não foi possível ler esta imagem. O arquivo pode estar danificado ou num "
                                                                          "formato que o Windows não reconhece."));
        return;
    }
    GuardarFoto(img);
}

void TfrmCadPessoa::GuardarFoto(const QImage &img)
{
    QByteArray foto;
    if (!TFotoCadastro::Gravar(img, foto)) {
        TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Não foi possível gravar a foto no cadastro."));
        return;
    }
    // The encoded picture goes only into the dataset row. It reaches the database when the
    // register is saved and is dropped with the rest when the edit is cancelled.
    p_.definir(QStringLiteral("FOTO"), foto);
    mostrarFoto();
}

void TfrmCadPessoa::RemoverFoto()
{
    if (p_.emEdicao())
        p_.definir(QStringLiteral("FOTO"), QVariant());
    mostrarFoto();
}

void TfrmCadPessoa::mostrarFoto()
{
    QImage img;
    // A missing column, a null value and bytes that do not decode all end in "sem foto". A picture
    // is fitted into the 240 by 240 label with its proportions kept: one of 480 by 240 is drawn at
    // 240 by 120.
    if (p_.temCampo(QStringLiteral("FOTO")) && !p_.nulo(QStringLiteral("FOTO")) && img.loadFromData(p_.valor(QStringLiteral("FOTO")).toByteArray()))
        lbFoto->setPixmap(QPixmap::fromImage(img.scaled(lbFoto->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    else
        lbFoto->setText(QStringLiteral("sem foto"));
}

void TfrmCadPessoa::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_F5) {
        Gravar();
        return;
    }
    if (e->key() == Qt::Key_F2) {
        // F2 goes by the field that has the focus: the document starts the company look-up and CEP
        // the address look-up. On other fields the key is swallowed and does nothing.
        QWidget *f = focusWidget();
        if (f == campos.value(QStringLiteral("CNPJ")))
            BuscarCNPJ();
        else if (f == campos.value(QStringLiteral("CEP")))
            BuscarCep();
        return;
    }
    // Enter goes to the next control, as in a form filled by keyboard, and is kept from QDialog,
    // which would press a default button. The notes are left out because there Enter belongs to
    // the text.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !qobject_cast<QPlainTextEdit *>(focusWidget())) {
        focusNextChild();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TfrmCadPessoa::reject()
{
    // Esc, the "Sair" button and closing the window all arrive here. Refusing the question keeps
    // the dialog open; accepting it cancels the edit before closing, so the caller finds the
    // dataset out of edit state.
    if (p_.emEdicao()) {
        if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Tem Certeza de que deseja sair da tela?")))
            return;
        p_.cancelar();
    }
    QDialog::reject();
}

// ---------------------------------------------------------------- list

TfrmPessoas::TfrmPessoas(TDados &dados, QWidget *parent) : QWidget(parent), dados_(dados)
{
    setObjectName(QStringLiteral("TfrmPessoas"));
    setWindowTitle(QStringLiteral("Contatos"));
    dados_.aMenu = QStringLiteral("MnPessoas");
    auto *raiz = new QVBoxLayout(this);
    raiz->addWidget(titulo(QStringLiteral("Contatos"), QStringLiteral("Clientes, fornecedores, funcionários e parceiros"), this));
    auto *topo = new QHBoxLayout();
    edtPesquisa = new QLineEdit(this);
    edtPesquisa->setPlaceholderText(QStringLiteral("Clique aqui (ou F6) para digitar a pesquisa"));
    edtPesquisa->installEventFilter(this);
    // The list and its counts are read again on each change of the text, so OrdenarPor has to
    // block this signal when it clears the field.
    connect(edtPesquisa, &QLineEdit::textChanged, this, [this](const QString &t) {
        filtro.pesquisa = t;
        Recarregar();
    });
    topo->addWidget(edtPesquisa, 1);
    // The position in this array, in pessoas::kSituacoes and in filtro.situacao is the same
    // number: 0 for active, 1 for inactive, 2 for both. A change of order must be made in all of
    // them.
    const char *dicas[3] = {"Mostra só as pessoas ativas", "Mostra só as pessoas inativas", "Mostra ativas e inativas juntas"};
    for (int i = 0; i < 3; ++i) {
        cards[i] = new QPushButton(QLatin1String(pessoas::kSituacoes[i]), this);
        cards[i]->setCheckable(true);
        cards[i]->setToolTip(QString::fromUtf8(dicas[i]));
        cards[i]->setFocusPolicy(Qt::NoFocus);
        connect(cards[i], &QPushButton::clicked, this, [this, i] {
            filtro.situacao = i;
            Recarregar();
        });
        topo->addWidget(cards[i]);
    }
    raiz->addLayout(topo);
    abas_ = new QTabBar(this);
    for (const char *a : pessoas::kAbas)
        abas_->addTab(QString::fromUtf8(a));
    abas_->setFocusPolicy(Qt::NoFocus);
    // Connected after the tabs are in place: the first addTab changes the current tab, and
    // Recarregar would then reach for the grid and the model, which are created further down.
    connect(abas_, &QTabBar::currentChanged, this, [this](int i) {
        filtro.aba = i;
        Recarregar();
    });
    raiz->addWidget(abas_);
    grade = new TGradeBS(this);
    modelo = new db::QueryModel(dados_.Conexao, this);
    grade->setModel(modelo);
    grade->setSelectionBehavior(QAbstractItemView::SelectRows);
    grade->setSelectionMode(QAbstractItemView::SingleSelection);
    grade->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(grade->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { OrdenarPor(c); });
    connect(grade, &QAbstractItemView::doubleClicked, this, [this] { Alterar(); });
    raiz->addWidget(grade, 1);
    auto *baixo = new QHBoxLayout();
    lbQuantidade = new QLabel(this);
    lbOrdem = new QLabel(this);
    baixo->addWidget(lbQuantidade);
    baixo->addStretch();
    baixo->addWidget(lbOrdem);
    raiz->addLayout(baixo);
    auto *rodape = new QHBoxLayout();
    btNovo = botao(QStringLiteral("F2 · Novo"), QStringLiteral("Cadastra uma pessoa nova"), this);
    btAlterar = botao(QStringLiteral("F3 · Alterar"), QStringLiteral("Abre o cadastro da pessoa selecionada"), this);
    btCreditos = botao(QStringLiteral("F7 · Créditos"), QStringLiteral("Saldo e extrato de crédito do cliente selecionado"), this);
    btVendas = botao(QStringLiteral("F8 · Vendas"), QStringLiteral("Relatório de vendas do cliente selecionado"), this);
    btImprimir = botao(QStringLiteral("F4 · Imprimir"), QStringLiteral("F4 · Imprimir -- imprime a lista como ela está na tela"), this);
    btAtualizar = botao(QStringLiteral("F5 · Atualizar"), QStringLiteral("F5 · Atualizar -- recarrega a lista"), this);
    btFechar = botao(QStringLiteral("ESC · Fechar"), QStringLiteral("Fecha a tela"), this);
    connect(btNovo, &QPushButton::clicked, this, &TfrmPessoas::Novo);
    connect(btAlterar, &QPushButton::clicked, this, &TfrmPessoas::Alterar);
    connect(btCreditos, &QPushButton::clicked, this, &TfrmPessoas::Creditos);
    connect(btVendas, &QPushButton::clicked, this, &TfrmPessoas::Vendas);
    connect(btImprimir, &QPushButton::clicked, this, &TfrmPessoas::Imprimir);
    connect(btAtualizar, &QPushButton::clicked, this, &TfrmPessoas::Recarregar);
    connect(btFechar, &QPushButton::clicked, this, &QWidget::close);
    for (auto *b : {btNovo, btAlterar, btCreditos, btVendas, btImprimir, btAtualizar})
        rodape->addWidget(b);
    rodape->addStretch();
    rodape->addWidget(btFechar);
    raiz->addLayout(rodape);

    // Rights of the screen: new and edit only with INCLUIR and EDITAR.
    try {
        // If the rights cannot be read, both buttons are hidden, so the doubt counts against the
        // user. Hiding also governs the keyboard and the double click, because Novo and Alterar
        // test whether their button is visible.
        const TDireitosTela direitos = LerDireitosTela(dados_, QStringLiteral("MnPessoas"), objectName());
        btNovo->setVisible(direitos.incluir);
        btAlterar->setVisible(direitos.editar);
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Pessoas"), QStringLiteral("direitos da tela"), QString::fromUtf8(e.what()));
        btNovo->setVisible(false);
        btAlterar->setVisible(false);
    }
    filtro.porParte = pessoas::PesquisaPorParte(dados_);
}

TfrmPessoas::~TfrmPessoas() = default;

void TfrmPessoas::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // The set-up below belongs to the first show only. Hiding and showing the screen again keeps
    // the filter, the order and the selection the user left.
    if (aberto_)
        return;
    aberto_ = true;
    // An empty person table gets the final consumer.
    GarantirConsumidorFinal(dados_);
    // Resetting the filter also drops porParte, which is why it is read again here although the
    // constructor had set it.
    filtro = {};
    filtro.porParte = pessoas::PesquisaPorParte(dados_);
    // With -1 as the current column, OrdenarPor(1) sees a change of column and starts ascending.
    // Were it 1 already, the call would flip the direction. That call also does the first loading
    // of the list.
    filtro.coluna = -1;  // by name, ascending
    OrdenarPor(1);
}

void TfrmPessoas::Recarregar()
{
    // The code, not the row number, is noted before the query runs, because the new result can
    // hold the same person at another position.
    const int antes = Selecionado();
    const pessoas::SelecaoSql s = pessoas::MontarSelecao(filtro);
    QStringList colunas;
    for (const auto &c : pessoas::kColunasLista)
        colunas << QLatin1String(c.campo);
    try {
        modelo->setQuery(pessoas::SqlLista(s, colunas.join(QStringLiteral(", "))), s.parametros);
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Pessoas"), QStringLiteral("lista"), QString::fromUtf8(e.what()));
    }
    // The titles are set again after each query, with ">>" in front of the column that is ordered
    // and searched.
    for (int i = 0; i < 9; ++i) {
        const QString t = QString::fromUtf8(pessoas::kColunasLista[i].titulo);
        TColunaBS *col = grade->Coluna(QLatin1String(pessoas::kColunasLista[i].campo));
        col->PorTitulo(i == filtro.coluna ? QStringLiteral(">>") + t : t);
        col->PorAlinhamentoTitulo(taCentro);
    }
    AjustaColunasGrid(grade, kPesosLista);
    // The counts use the same selection as the list, so they follow the search and the tab. If
    // counting fails, the cards show "-" and the quantity stays empty, while the list remains
    // usable.
    const pessoas::Contagens n = pessoas::Contar(dados_, s);
    const int valores[3] = {n.ativos, n.inativos, n.total};
    for (int i = 0; i < 3; ++i) {
        cards[i]->setText(QLatin1String(pessoas::kSituacoes[i]) + QLatin1Char('\n') + (n.ok ? pessoas::FormatarContagem(valores[i]) : QStringLiteral("-")));
        cards[i]->setChecked(i == filtro.situacao);
    }
    lbQuantidade->setText(n.ok ? pessoas::TextoQuantidade(valores[filtro.situacao]) : QString());
    if (modelo->rowCount() > 0) {
        // Goes back to the person selected before: if code 57 now stands on row 4, row 4 is
        // selected. If that person no longer passes the filter, or none was selected, the first
        // row is taken.
        int linha = 0;
        for (int r = 0; r < modelo->rowCount() && antes > 0; ++r)
            if (modelo->value(r, QStringLiteral("CODIGO")).toInt() == antes) {
                linha = r;
                break;
            }
        grade->selectRow(linha);
    }
}

void TfrmPessoas::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    // Before the first query the model has no columns to share the width among.
    if (modelo->columnCount() > 0)
        AjustaColunasGrid(grade, kPesosLista);
}

void TfrmPessoas::OrdenarPor(int coluna)
{
    // Accepts only the nine columns of the list, 0 to 8; anything else changes nothing.
    if (coluna < 0 || coluna > 8)
        return;
    // A second click on the same title reverses the order, and another title starts ascending.
    // From column 1 ascending, a click on 1 gives descending, and a click on 3 then gives 3
    // ascending.
    filtro.crescente = coluna == filtro.coluna ? !filtro.crescente : true;
    filtro.coluna = coluna;
    const QString titulo = QString::fromUtf8(pessoas::kColunasLista[coluna].titulo);
    {
        // The search text applied to the former column, so it is dropped. With the signal blocked
        // the clearing does not start a reading of its own, and filtro.pesquisa has to be emptied
        // by hand; the one reload comes below.
        const QSignalBlocker b(edtPesquisa);
        edtPesquisa->clear();
        filtro.pesquisa.clear();
    }
    edtPesquisa->setToolTip(QStringLiteral("Localizar por ") + titulo + QStringLiteral(" -- clique no titulo de outra coluna para trocar"));
    lbOrdem->setText(QStringLiteral("ordenado por ") + titulo + (filtro.crescente ? QStringLiteral(", crescente") : QStringLiteral(", decrescente")));
    Recarregar();
    edtPesquisa->setFocus();
}

int TfrmPessoas::Selecionado() const
{
    const QModelIndex i = grade->currentIndex();
    // 0 means that no row is selected, and the callers treat codes of 0 or less as nothing to do.
    if (!i.isValid())
        return 0;
    return modelo->value(i.row(), QStringLiteral("CODIGO")).toInt();
}

void TfrmPessoas::Novo()
{
    // F2 arrives here without passing the button, so the visibility set from the rights is tested
    // again.
    if (!btNovo->isVisible())
        return;
    btNovo->setEnabled(false);
    try {
        const int c = AbrirCadastroPessoa(dados_, 0,
                                          {{QStringLiteral("TECNICO"), kNao}, {QStringLiteral("ATENDENTE"), kNao},
                                           {QStringLiteral("REGIME_TRIBUTARIO"), QStringLiteral("SIMPLES")}},
                                          this);
        Recarregar();
        // After the reload the new person is looked up by code. If the current filter leaves the
        // person out, no row matches and the selection made by Recarregar stands.
        if (c > 0)
            for (int r = 0; r < modelo->rowCount(); ++r)
                if (modelo->value(r, QStringLiteral("CODIGO")).toInt() == c)
                    grade->selectRow(r);
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Falha"), QString::fromUtf8(e.what()));
    }
    btNovo->setEnabled(true);
    edtPesquisa->setFocus();
}

void TfrmPessoas::Alterar()
{
    const int c = Selecionado();
    if (!btAlterar->isVisible() || c <= 0)
        return;
    btAlterar->setEnabled(false);
    try {
        AbrirCadastroPessoa(dados_, c, {}, this);
        // The result of the dialog is not needed: the list is read again in any case, and
        // Recarregar finds the same person by code.
        Recarregar();
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Falha"), QString::fromUtf8(e.what()));
    }
    btAlterar->setEnabled(true);
    edtPesquisa->setFocus();
}

void TfrmPessoas::Creditos()
{
    const int c = Selecionado();
    if (c <= 0)
        return;
    // Counting first spares the user an empty statement: a client without any credit movement gets
    // a notice and the dialog is not opened.
    const int n = dados_.Conexao.scalar(QStringLiteral("SELECT COUNT(*) FROM CLIENTE_CREDITO WHERE FK_CLIENTE = :C"), {{QStringLiteral("C"), c}}).toInt();
    dados_.Conexao.commit();
    if (n == 0) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Cliente sem movimentação de crédito."));
        return;
    }
    TfrmCreditoCliente f(dados_, this);
    // Must be set before exec, because the statement reads it as soon as it is shown and closes
    // itself when it is 0 or less.
    f.ClienteFiltro = c;
    f.exec();
}

void TfrmPessoas::Vendas()
{
    const int c = Selecionado();
    if (c <= 0)
        return;
    if (!OnVendasDoCliente) {
        TDialogo::Informar(QStringLiteral("Vendas"), QStringLiteral("Esta tela ainda não está disponível nesta versão."));
        return;
    }
    OnVendasDoCliente(dados_, c);
}

void TfrmPessoas::Imprimir()
{
    btImprimir->setEnabled(false);
    // A local object whose destructor enables the button again, so the early returns below and an
    // exception cannot leave it disabled.
    struct Volta {
        QPushButton *b;
        ~Volta() { b->setEnabled(true); }
    } volta{btImprimir};
    if (modelo->rowCount() == 0) {
        TDialogo::Informar(QStringLiteral("Nada encontrado"), QStringLiteral("A lista está vazia: não há o que imprimir."));
        return;
    }
    const char *nomes[3] = {"Ativos", "Inativos", "Todos"};
    const QString aba = QString::fromUtf8(pessoas::kAbas[filtro.aba]);
    const QString situacao = QLatin1String(nomes[filtro.situacao]);
    TLog::Passo(QStringLiteral("Pessoas"), QStringLiteral("imprimir lista"), aba + QStringLiteral(" / ") + situacao);
    try {
        TRelatorioHtml rel(QStringLiteral("Contatos - ") + aba, QStringLiteral("Situação: ") + situacao + QStringLiteral("  ·  ") + lbOrdem->text());
        // The search is mentioned in the heading only when there is one, together with the column
        // it applies to.
        if (!filtro.pesquisa.trimmed().isEmpty())
            rel.AddInfo(QStringLiteral("Pesquisa em ") + QString::fromUtf8(pessoas::kColunasLista[filtro.coluna].titulo) + QStringLiteral(": ")
                        + filtro.pesquisa.trimmed());
        rel.AddColuna(QStringLiteral("Cód."), QStringLiteral("CODIGO"), raCentro, QStringLiteral("inteiro"));
        rel.AddColuna(QStringLiteral("Nome / Razão Social"), QStringLiteral("RAZAO"));
        rel.AddColuna(QStringLiteral("CPF / CNPJ"), QStringLiteral("CNPJ"), raCentro);
        rel.AddColuna(QStringLiteral("Telefone"), QStringLiteral("TELEFONE"), raCentro);
        rel.AddColuna(QStringLiteral("Cidade"), QStringLiteral("MUNICIPIO"));
        rel.AddColuna(QStringLiteral("UF"), QStringLiteral("UF"), raCentro);
        rel.RotuloAssinatura = QStringLiteral("Conferido por");
        // The report runs its own query with the filter in force, because it needs a phone column
        // that the list's column set does not supply in this form. Search, tab, situation and
        // order come out as on screen.
        const pessoas::SelecaoSql s = pessoas::MontarSelecao(filtro);
        TTabelaMemoria t({QStringLiteral("CODIGO"), QStringLiteral("RAZAO"), QStringLiteral("CNPJ"), QStringLiteral("TELEFONE"),
                          QStringLiteral("MUNICIPIO"), QStringLiteral("UF")});
        db::Query q(dados_.Conexao);
        // One phone per person: the first that is not blank among CELULAR1, FONE1, CELULAR2 and
        // FONE2, or an empty text. NULLIF turns a blank into null so that COALESCE moves on to the
        // next one.
        q.exec(pessoas::SqlLista(s, QStringLiteral("CODIGO, RAZAO, CNPJ, MUNICIPIO, UF, COALESCE(NULLIF(TRIM(CELULAR1), ''), NULLIF(TRIM(FONE1), ''), "
                                                   "NULLIF(TRIM(CELULAR2), ''), NULLIF(TRIM(FONE2), ''), '')")),
               s.parametros);
        // The phone is the last column of the query but the fourth of the report table, hence
        // field 5 before fields 3 and 4.
        while (q.next())
            t.Adicionar({int(q.field(0).asInt()), q.field(1).asString(), q.field(2).asString(), q.field(5).asString(), q.field(3).asString(),
                         q.field(4).asString()});
        q.close();
        dados_.Conexao.commit();
        // Other users may have changed the data since the list was drawn, so the fresh result is
        // tested too.
        if (t.Quantidade() == 0) {
            TDialogo::Informar(QStringLiteral("Nada encontrado"), QStringLiteral("A consulta do relatório não trouxe nenhuma pessoa."));
            return;
        }
        rel.CarregarDataset(t);
        rel.Abrir();
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Pessoas"), QStringLiteral("imprimir lista"), QString::fromUtf8(e.what()));
        TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Não foi possível gerar a lista: ") + QString::fromUtf8(e.what()));
    }
    edtPesquisa->setFocus();
}

void TfrmPessoas::Excluir()
{
    const int c = Selecionado();
    if (c <= 0)
        return;
    // Any question or refusal is left to pessoas::Excluir; the list is read again only when it
    // returns true.
    if (pessoas::Excluir(dados_, c))
        Recarregar();
}

bool TfrmPessoas::eventFilter(QObject *o, QEvent *e)
{
    if (o == edtPesquisa && e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        // Taken here because the search box has the focus: the arrows move the selection in the
        // grid while the user goes on typing.
        if (moverComSetas(k, grade, modelo))
            return true;
        // A code search takes digits only.
        if (filtro.coluna == 0 && !k->text().isEmpty() && k->text().at(0).isPrint() && !k->text().at(0).isDigit())
            return true;
    }
    return QWidget::eventFilter(o, e);
}

void TfrmPessoas::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_F2: Novo(); return;
    case Qt::Key_F3: Alterar(); return;
    case Qt::Key_F4: Imprimir(); return;
    case Qt::Key_F5: Recarregar(); return;
    case Qt::Key_F6: edtPesquisa->setFocus(); return;
    case Qt::Key_F7: Creditos(); return;
    case Qt::Key_F8: Vendas(); return;
    case Qt::Key_Delete: Excluir(); return;
    case Qt::Key_Escape: close(); return;
    case Qt::Key_Return:
    case Qt::Key_Enter: focusNextChild(); return;
    default: QWidget::keyPressEvent(e);
    }
}

// ---------------------------------------------------------------- credit statement

TfrmCreditoCliente::TfrmCreditoCliente(TDados &dados, QWidget *parent) : QDialog(parent), dados_(dados)
{
    setObjectName(QStringLiteral("TfrmCreditoCliente"));
    setWindowTitle(QStringLiteral("Créditos de Clientes"));
    auto *raiz = new QVBoxLayout(this);
    auto *topo = new QHBoxLayout();
    topo->addWidget(titulo(QStringLiteral("Créditos de Clientes"),
                           QStringLiteral("Saldo e extrato do haver do cliente: gerado por devolução, utilizado em venda ou estornado."), this),
                    1);
    lbSaldo = new QLabel(this);
    lbSaldo->setAlignment(Qt::AlignCenter);
    lbSaldo->setMinimumWidth(160);
    topo->addWidget(lbSaldo);
    raiz->addLayout(topo);
    lbNome = new QLabel(this);
    raiz->addWidget(lbNome);
    // The eight columns are filled by position in Atualizar, so headings and cells have to change
    // together.
    grade = new QTableWidget(0, 8, this);
    grade->setHorizontalHeaderLabels({QStringLiteral("Lanç."), QStringLiteral("Movimento"), QStringLiteral("Data"), QStringLiteral("Hora"),
                                      QStringLiteral("Valor R$"), QStringLiteral("Devolução Nº"), QStringLiteral("Venda Nº"), QStringLiteral("Histórico")});
    grade->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grade->setSelectionBehavior(QAbstractItemView::SelectRows);
    grade->setSelectionMode(QAbstractItemView::SingleSelection);
    grade->horizontalHeader()->setStretchLastSection(true);
    raiz->addWidget(grade, 1);
    auto *baixo = new QHBoxLayout();
    lbQtd = new QLabel(this);
    baixo->addWidget(lbQtd);
    baixo->addStretch();
    baixo->addWidget(new QLabel(QStringLiteral("do lançamento mais recente para o mais antigo"), this));
    raiz->addLayout(baixo);
    auto *rodape = new QHBoxLayout();
    auto *btEstornar = botao(QStringLiteral("F8 · Estornar"), QStringLiteral("Cancela o crédito GERADO que estiver selecionado no extrato (exige supervisor)"), this);
    auto *btImprimir = botao(QStringLiteral("F4 · Imprimir"), QStringLiteral("Comprovante de crédito para entregar ao cliente"), this);
    auto *btAtualizar = botao(QStringLiteral("F5 · Atualizar"), QStringLiteral("Recarrega o extrato"), this);
    auto *btFechar = botao(QStringLiteral("ESC · Fechar"), QStringLiteral("Fecha a tela"), this);
    connect(btEstornar, &QPushButton::clicked, this, &TfrmCreditoCliente::Estornar);
    connect(btImprimir, &QPushButton::clicked, this, &TfrmCreditoCliente::Imprimir);
    connect(btAtualizar, &QPushButton::clicked, this, &TfrmCreditoCliente::Atualizar);
    connect(btFechar, &QPushButton::clicked, this, &QDialog::reject);
    for (auto *b : {btEstornar, btImprimir, btAtualizar})
        rodape->addWidget(b);
    rodape->addStretch();
    rodape->addWidget(btFechar);
    raiz->addLayout(rodape);
    resize(900, 560);
}

void TfrmCreditoCliente::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (ClienteFiltro <= 0) {
        TLog::Erro(QStringLiteral("Credito"), QStringLiteral("aberta sem cliente"), QStringLiteral("ClienteFiltro nao foi informado"));
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Abra os créditos pela ficha do cliente (F7 na tela de Contatos)."));
        // The closing is queued because the dialog is still being shown at this point; the call
        // runs once its event loop is going.
        QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
        return;
    }
    Atualizar();
    grade->setFocus();
}

void TfrmCreditoCliente::Atualizar()
{
    credito::TCreditoCliente c(dados_, ClienteFiltro);
    resumo_ = c.Carregar();
    // The movements are read only if the summary found the client; otherwise the list is emptied,
    // so that no movements of an earlier reading remain.
    extrato_ = resumo_.existe ? c.Extrato() : std::vector<credito::Movimento>{};
    dados_.Conexao.commit();
    // Half a cent is the limit: 0.004, which rounds to 0.00, gets the grey box of an empty
    // balance, while 0.01 gets the green one.
    const bool positivo = resumo_.existe && resumo_.saldo > db::Decimal::fromString(QStringLiteral("0.005"));
    lbSaldo->setText(QStringLiteral("<b style='font-size:16pt'>%1</b><br>SALDO R$").arg(credito::FormatarValor(resumo_.saldo)));
    lbSaldo->setStyleSheet(positivo ? QStringLiteral("background:#2e7d32;color:white;padding:6px") : QStringLiteral("background:#9e9e9e;color:white;padding:6px"));
    if (!resumo_.existe) {
        lbNome->setText(QStringLiteral("Cliente sem movimentação de crédito — código %1").arg(ClienteFiltro));
        lbQtd->setText(QStringLiteral("nenhum lançamento"));
    } else {
        lbNome->setText(QStringLiteral("<b>%1</b> — código %2").arg(resumo_.razao.toHtmlEscaped()).arg(ClienteFiltro));
        lbQtd->setText(resumo_.quantidade == 1 ? QStringLiteral("1 lançamento") : QStringLiteral("%1 lançamentos").arg(resumo_.quantidade));
    }
    grade->setRowCount(0);
    // Grid row r shows extrato_[r]. Estornar relies on this, so the rows may not be sorted or
    // filtered on their own.
    for (const auto &m : extrato_) {
        const int r = grade->rowCount();
        grade->insertRow(r);
        auto *tipo = new QTableWidgetItem(credito::TextoTipo(m.tipo));
        // G is shown in green, U in blue and any other type in grey.
        tipo->setForeground(m.tipo == QLatin1String("G") ? QColor(0x2e7d32) : m.tipo == QLatin1String("U") ? QColor(0x1565c0) : QColor(0x757575));
        grade->setItem(r, 0, new QTableWidgetItem(QString::number(m.codigo)));
        grade->setItem(r, 1, tipo);
        grade->setItem(r, 2, new QTableWidgetItem(textoData(m.data)));
        grade->setItem(r, 3, new QTableWidgetItem(m.hora.toString(QStringLiteral("hh:mm:ss"))));
        grade->setItem(r, 4, new QTableWidgetItem(credito::FormatarValor(m.valor)));
        // A 0 means that the movement has no return or sale behind it, so the cell is left blank.
        grade->setItem(r, 5, new QTableWidgetItem(m.devolucao ? QString::number(m.devolucao) : QString()));
        grade->setItem(r, 6, new QTableWidgetItem(m.venda ? QString::number(m.venda) : QString()));
        grade->setItem(r, 7, new QTableWidgetItem(m.historico));
    }
    if (!extrato_.empty())
        grade->selectRow(0);
}

void TfrmCreditoCliente::Imprimir()
{
    if (!resumo_.existe)
        return;
    credito::TCreditoCliente c(dados_, ClienteFiltro);
    // The balance is read again for the receipt, so a sale made elsewhere since the screen was
    // loaded is taken into account. The movements below still come from the last Atualizar.
    const db::Decimal saldo = c.Saldo();
    TLog::Passo(QStringLiteral("Credito"), QStringLiteral("imprimindo o comprovante"), QStringLiteral("cliente %1").arg(ClienteFiltro));
    TRelatorioHtml rel(QStringLiteral("Comprovante de Crédito do Cliente"),
                       QStringLiteral("Cliente: %1 (cód. %2)").arg(resumo_.razao).arg(ClienteFiltro));
    rel.AddInfo(QStringLiteral("Saldo de crédito disponível: R$ ") + credito::FormatarValor(saldo));
    rel.AddInfo(QStringLiteral("Crédito válido para abatimento em compras nesta loja (forma de pagamento CRÉDITO CLIENTE no caixa)."));
    rel.RotuloAssinatura = QStringLiteral("Assinatura do cliente");
    rel.AddColuna(QStringLiteral("Lanç."), QStringLiteral("CODIGO"), raCentro, QStringLiteral("inteiro"));
    rel.AddColuna(QStringLiteral("Data"), QStringLiteral("DATA"), raCentro, QStringLiteral("data"));
    rel.AddColuna(QStringLiteral("Movimento"), QStringLiteral("TIPO"), raCentro);
    rel.AddColuna(QStringLiteral("Devolução Nº"), QStringLiteral("FK_DEVOLUCAO"), raCentro, QStringLiteral("inteiro"));
    rel.AddColuna(QStringLiteral("Venda Nº"), QStringLiteral("FK_VENDA"), raCentro, QStringLiteral("inteiro"));
    rel.AddColuna(QStringLiteral("Histórico"), QStringLiteral("HISTORICO"));
    rel.AddColuna(QStringLiteral("Valor R$"), QStringLiteral("VALOR"), raDireita, QStringLiteral("moeda"), true);
    TTabelaMemoria t({QStringLiteral("CODIGO"), QStringLiteral("DATA"), QStringLiteral("TIPO"), QStringLiteral("FK_DEVOLUCAO"), QStringLiteral("FK_VENDA"),
                      QStringLiteral("HISTORICO"), QStringLiteral("VALOR")});
    // The screen lists the newest movement first; going backwards prints them from the oldest on.
    for (auto it = extrato_.crbegin(); it != extrato_.crend(); ++it) {
        // Only G counts as an entry, and the other types are printed as negative. A G of 50 and a
        // U of 20 come out as 50 and -20, adding up to 30.
        const db::Decimal v = it->tipo == QLatin1String("G") ? it->valor : db::Decimal() - it->valor;
        t.Adicionar({it->codigo, it->data, credito::TextoTipo(it->tipo), it->devolucao ? QVariant(it->devolucao) : QVariant(),
                     it->venda ? QVariant(it->venda) : QVariant(), it->historico, QVariant::fromValue(v)});
    }
    rel.CarregarDataset(t);
    rel.Abrir();
}

void TfrmCreditoCliente::Estornar()
{
    const int r = grade->currentRow();
    // Covers both an empty grid, where the row is -1, and an index beyond the movements loaded.
    if (r < 0 || r >= int(extrato_.size()))
        return;
    credito::TCreditoCliente c(dados_, ClienteFiltro);
    // The rules decide whether this movement can be reversed. The statement is read again only if
    // they report success, so a refusal leaves screen and selection alone.
    if (c.Estornar(extrato_[std::size_t(r)]))
        Atualizar();
}

void TfrmCreditoCliente::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_F4: Imprimir(); return;
    case Qt::Key_F5: Atualizar(); return;
    case Qt::Key_F8: Estornar(); return;
    default: QDialog::keyPressEvent(e);
    }
}

// ---------------------------------------------------------------- look-up

TfrmConsCliente::TfrmConsCliente(TDados &dados, pessoas::TipoPessoa tipo, QWidget *parent) : QDialog(parent), dados_(dados), tipo_(tipo)
{
    setObjectName(QStringLiteral("TfrmConsCliente"));
    const bool fornecedor = tipo == pessoas::TipoPessoa::Fornecedor;
    setWindowTitle(fornecedor ? QStringLiteral("Consulta Fornecedor") : QStringLiteral("Consulta Cliente"));
    auto *raiz = new QVBoxLayout(this);
    QString empresa;
    // The company name is only part of the heading. If it cannot be read, the heading goes without
    // it and the look-up works all the same.
    try {
        empresa = dados_.Conexao.scalar(QStringLiteral("SELECT RAZAO FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), dados_.idEmpresa}}).toString().trimmed();
        dados_.Conexao.commit();
    } catch (const std::exception &) {
    }
    raiz->addWidget(titulo(fornecedor ? QStringLiteral("TOLVISA - CONSULTA DE FORNECEDORES") : QStringLiteral("TOLVISA - CONSULTA DE CLIENTES"),
                           QStringLiteral(" Empresa: ") + empresa, this));
    edtPesquisa = new QLineEdit(this);
    edtPesquisa->installEventFilter(this);
    connect(edtPesquisa, &QLineEdit::textChanged, this, &TfrmConsCliente::Recarregar);
    raiz->addWidget(edtPesquisa);
    grade = new TGradeBS(this);
    modelo = new db::QueryModel(dados_.Conexao, this);
    grade->setModel(modelo);
    grade->setSelectionBehavior(QAbstractItemView::SelectRows);
    grade->setSelectionMode(QAbstractItemView::SingleSelection);
    grade->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(grade->horizontalHeader(), &QHeaderView::sectionClicked, this, &TfrmConsCliente::EscolherColuna);
    // A double click closes the dialog only on a row with a positive code.
    connect(grade, &QAbstractItemView::doubleClicked, this, [this] {
        const QModelIndex i = grade->currentIndex();
        if (i.isValid() && modelo->value(i.row(), QStringLiteral("CODIGO")).toInt() > 0)
            accept();
    });
    raiz->addWidget(grade, 1);
    raiz->addWidget(new QLabel(QStringLiteral("Sair [ESC]"), this));
    resize(900, 520);
    // Does the first loading, so it has to come after the search box, the model and the grid have
    // been created.
    EscolherColuna(0);
}

void TfrmConsCliente::EscolherColuna(int coluna)
{
    // The clamp keeps the index inside the eight entries of kColunasConsulta, which are read just
    // below.
    coluna_ = std::clamp(coluna, 0, 7);
    {
        // The blocked signal keeps the clearing from reloading the list, which is done once at the
        // end.
        const QSignalBlocker b(edtPesquisa);
        edtPesquisa->clear();
    }
    edtPesquisa->setPlaceholderText(QStringLiteral("F6 | Localizar <<%1>>").arg(QString::fromUtf8(pessoas::kColunasConsulta[coluna_][1])));
    Recarregar();
    edtPesquisa->setFocus();
}

void TfrmConsCliente::Recarregar()
{
    QVariantHash p;
    // Builds the SQL for the chosen column and the typed text and fills p, passed by reference,
    // with its parameters, so both must go to setQuery together.
    const QString sql = pessoas::SqlConsultaCliente(coluna_, edtPesquisa->text(), p, dados_.idEmpresa, tipo_);
    try {
        modelo->setQuery(sql, p);
        for (int i = 0; i < 8; ++i) {
            const QString t = QString::fromUtf8(pessoas::kColunasConsulta[i][1]);
            grade->Coluna(QLatin1String(pessoas::kColunasConsulta[i][0]))->PorTitulo(i == coluna_ ? QStringLiteral(">>") + t : t);
        }
        // The first hit is always highlighted, so Enter right after typing takes it.
        if (modelo->rowCount() > 0)
            grade->selectRow(0);
    } catch (const std::exception &e) {
        TLog::Aviso(QStringLiteral("Pessoas"), QStringLiteral("consulta de clientes"), QString::fromUtf8(e.what()));
        // After a failure the grid gets the same columns without any row. No hit of the former
        // search stays highlighted, so done has nothing to pick up by mistake.
        modelo->setQuery(QStringLiteral("SELECT CODIGO, RAZAO, FANTASIA, CNPJ, IE, ENDERECO, MUNICIPIO, UF FROM PESSOA WHERE 1 = 0"));
    }
}

bool TfrmConsCliente::eventFilter(QObject *o, QEvent *e)
{
    if (o == edtPesquisa && e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        if (moverComSetas(k, grade, modelo))
            return true;
    }
    return QDialog::eventFilter(o, e);
}

void TfrmConsCliente::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_F6) {
        edtPesquisa->setFocus();
        return;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        const QModelIndex i = grade->currentIndex();
        // Without a valid row Enter is swallowed and the dialog stays open.
        if (i.isValid() && modelo->value(i.row(), QStringLiteral("CODIGO")).toInt() > 0)
            accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TfrmConsCliente::done(int r)
{
    // Closing in any way takes the highlighted row.
    const QModelIndex i = grade->currentIndex();
    // With an empty list the three result fields are left as they were. As accept and reject both
    // end in done, Esc on a highlighted row fills them too.
    if (i.isValid() && modelo->rowCount() > 0) {
        iCodCliente = modelo->value(i.row(), QStringLiteral("CODIGO")).toInt();
        sRazao = modelo->value(i.row(), QStringLiteral("RAZAO")).toString().trimmed();
        sFantasia = modelo->value(i.row(), QStringLiteral("FANTASIA")).toString().trimmed();
    }
    QDialog::done(r);
}

int EscolherPessoa(TDados &dados, pessoas::TipoPessoa tipo, QWidget *pai)
{
    TfrmConsCliente f(dados, tipo, pai);
    f.exec();
    // The result of exec is not looked at: the code set in done counts, whichever way the dialog
    // was closed.
    return f.iCodCliente;
}

// Read by the constructor of TfrmCadPessoa, so an assignment takes effect for registers opened
// afterwards.
std::function<void(TDados &dados, const QString &documento, const QString &uf, db::DataSet &pessoa)> ConsultaContribuintePessoa;

void InstalarCadastroDePessoas(TDados &dados)
{
    // The hook keeps a reference to dados, which must therefore live as long as the hook can be
    // called. Each call opens a new dialog, and the returned value tells whether a person came
    // back, since the code stays 0 without one.
    servicos::OnConsultarCliente = [&dados](int &codigo, QString &razao, QString &fantasia) {
        TfrmConsCliente f(dados);
        f.exec();
        codigo = f.iCodCliente;
        razao = f.sRazao;
        fantasia = f.sFantasia;
        return codigo != 0;
    };
    // The quick-sale screen gets the register by the person's code; with 0 or less it opens on a
    // new person, without presets. The code of the saved person is not passed back through this
    // hook.
    vuk::TFrmVuk::OnCadastroPessoa = [](TDados &d, int pessoa) { AbrirCadastroPessoa(d, pessoa); };
}
