/*
 * Three dialogs for one manifest: the editor, its complements and the import of documents. The
 * editor copies a MDFE_MASTER row into its fields, hands them back as a hash of column values, and
 * leaves saving, sending and printing to em_, whose flags decide which buttons are on. Insurers,
 * endorsements and route states are written at once and read back. The complements dialog
 * describes its grids as data and passes edits to comp_. Both share one habit: carregando_ is on
 * while code fills widgets, so that their change signals are not taken for the user's typing.
 */
#include "FrmCadMDFe.h"

#include "base/dialogo/Dialogo.h"
#include "core/data/Dados.h"
#include "dfe/DamdfeMDFe.h"
#include "dfe/MDFe.h"
#include "fiscal/transport/mdfe/DmMDFe.h"
#include "fiscal/transport/mdfe/EditorMDFe.h"
#include "fiscal/transport/mdfe/EmissaoMDFe.h"
#include "fiscal/transport/mdfe/TransmissaoMDFe.h"
#include "platform/db/Database.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QStyledItemDelegate>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QEvent>
#include <QRegularExpressionValidator>
#include <QShortcut>

// Empty unless it is set from outside; pastaRelatorios then falls back to the Relatorio folder
// beside the executable.
QString TfrmCadMDFe::PastaRelatorios;

namespace {

// The two UF lists are filled in this order and carregarCabecalho selects by position in it, so
// both must come from this same list. The route page also checks typed states against it.
const QStringList kUFs{"AC", "AL", "AM", "AP", "BA", "CE", "DF", "ES", "GO", "MA", "MG", "MS", "MT", "PA", "PB", "PE", "PI", "PR", "RJ", "RN",
                       "RO", "RR", "RS", "SC", "SE", "SP", "TO"};

// The select must give the value first and the text second. The current value is read before
// clear() and chosen again if it is still in the list; if it is gone, the first row stays
// selected, as a combo does when it is filled. Clearing and filling raise currentIndexChanged, so
// a caller that must not count as an edit sets carregando_ first.
void encheCombo(QComboBox *c, db::Connection &con, const QString &sql, const QVariantHash &p = {})
{
    const QVariant atual = c->currentData();
    c->clear();
    db::Query q(con);
    q.exec(sql, p);
    while (q.next())
        c->addItem(q.field(1).asString().trimmed(), q.field(0).value());
    q.close();
    con.commit();
    const int i = c->findData(atual);
    if (i >= 0)
        c->setCurrentIndex(i);
}

// A value that is not in the list gives -1, which leaves the combo blank instead of on a wrong
// row.
void escolhe(QComboBox *c, const QVariant &v)
{
    const int i = c->findData(v);
    c->setCurrentIndex(i);
}

QString pastaRelatorios()
{
    return TfrmCadMDFe::PastaRelatorios.isEmpty() ? QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Relatorio"))
                                                  : TfrmCadMDFe::PastaRelatorios;
}

// The title decides the kind of dialog, so "Falha" and "Nada encontrado" work as codes: a changed
// title falls through to the plain warning.
void mostra(const TAvisoMDFe &a)
{
    if (a.Titulo == u"Falha")
        TDialogo::Erro(a.Titulo, a.Texto);
    else if (a.Titulo == u"Nada encontrado")
        TDialogo::Informar(a.Titulo, a.Texto);
    else
        TDialogo::Avisar(a.Titulo, a.Texto);
}

} // namespace

// ---------------------------------------------------------------- the editor

TfrmCadMDFe::TfrmCadMDFe(TDados &dados, TDmMDFe &dm, int codigo, QWidget *pai) : QDialog(pai), d_(dados), dm_(dm), codigo_(codigo)
{
    setWindowTitle(QStringLiteral("Emissão de MDFe"));
    dm_.ConfiguraMDFe();
    // Holds the code and the button flags for this window. codigo_ is a copy and has to be taken
    // from it again after a save, since a new manifest gets its code there.
    em_ = std::make_unique<TEmissaoMDFe>(d_, dm_, codigo_);
    auto *v = new QVBoxLayout(this);
    auto *g = new QGridLayout;
    auto rotulo = [&](const QString &t, int l, int c) { g->addWidget(new QLabel(t, this), l, c); };
    numero_ = new QLineEdit(this);
    numero_->setReadOnly(true);
    transp_ = new QComboBox(this);
    motorista_ = new QComboBox(this);
    placa_ = new QComboBox(this);
    ufIni_ = new QComboBox(this);
    ufFim_ = new QComboBox(this);
    ufIni_->addItems(kUFs);
    ufFim_->addItems(kUFs);
    cidIni_ = new QComboBox(this);
    cidFim_ = new QComboBox(this);
    tipo_ = new QComboBox(this);
    tipo_->addItems({QStringLiteral("NENHUM"), QStringLiteral("TAC"), QStringLiteral("CTC"), QStringLiteral("ETC")});
    docOrigem_ = new QComboBox(this);
    docOrigem_->addItems({QStringLiteral("NFE"), QStringLiteral("CTE")});
    cargaPropria_ = new QCheckBox(QStringLiteral("Carga Própria"), this);
    rotulo(QStringLiteral("Nº MDFe"), 0, 0);
    g->addWidget(numero_, 0, 1);
    // Each list with its code field: a typed code picks its row, a picked row shows its code.
    auto codigoELista = [this](QComboBox *lista) {
        // Both directions are wired: the list writes its code here, and this field moves the list
        // when editing ends. Nine digits at most, so the number fits an int.
        auto *cod = new QLineEdit(this);
        cod->setFixedWidth(60);
        cod->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}")), cod));
        connect(lista, &QComboBox::currentIndexChanged, cod, [cod, lista] {
            cod->setText(lista->currentIndex() >= 0 ? lista->currentData().toString() : QString());
        });
        connect(cod, &QLineEdit::editingFinished, lista, [cod, lista] {
            // The modified flag is set by typing and cleared by setText, so passing through the
            // field without typing leaves the list alone.
            if (!cod->isModified())
                return;
            cod->setModified(false);
            // A code without a row clears the list, and an emptied field looks for an empty value
            // and not for code 0.
            escolhe(lista, cod->text().isEmpty() ? QVariant() : QVariant(cod->text().toInt()));
            // Written here as well because the list signals a change of index and nothing else. An
            // unknown code typed while the list was already blank would otherwise stay on show,
            // and "007" would not become "7".
            cod->setText(lista->currentIndex() >= 0 ? lista->currentData().toString() : QString());
        });
        return cod;
    };
    transpCod_ = codigoELista(transp_);
    transpCod_->setObjectName(QStringLiteral("edCodTransportadora"));
    motoristaCod_ = codigoELista(motorista_);
    motoristaCod_->setObjectName(QStringLiteral("edCodMotorista"));
    auto ladoALado = [](QWidget *a, QWidget *b) {
        auto *h = new QHBoxLayout;
        h->addWidget(a);
        h->addWidget(b, 1);
        return h;
    };
    rotulo(QStringLiteral("Transportadora"), 0, 2);
    g->addLayout(ladoALado(transpCod_, transp_), 0, 3);
    rotulo(QStringLiteral("Motorista"), 0, 4);
    g->addLayout(ladoALado(motoristaCod_, motorista_), 0, 5);
    rotulo(QStringLiteral("Placa Principal"), 1, 0);
    g->addWidget(placa_, 1, 1);
    rotulo(QStringLiteral("Origem do Carregamento"), 1, 2);
    auto *o = new QHBoxLayout;
    o->addWidget(ufIni_);
    o->addWidget(cidIni_, 1);
    g->addLayout(o, 1, 3);
    rotulo(QStringLiteral("Destino Final do Carregamento"), 1, 4);
    auto *dl = new QHBoxLayout;
    dl->addWidget(ufFim_);
    dl->addWidget(cidFim_, 1);
    g->addLayout(dl, 1, 5);
    rotulo(QStringLiteral("Tipo"), 2, 0);
    g->addWidget(tipo_, 2, 1);
    rotulo(QStringLiteral("Doc.Origem"), 2, 2);
    g->addWidget(docOrigem_, 2, 3);
    g->addWidget(cargaPropria_, 2, 4);
    const QString fantasia = d_.Conexao.scalar(QStringLiteral("SELECT FANTASIA FROM EMPRESA WHERE CODIGO = :E"),
                                               {{QStringLiteral("E"), d_.idEmpresa}}).toString();
    d_.Conexao.commit();
    g->addWidget(new QLabel(QStringLiteral("Emitente: ") + fantasia, this), 2, 5);
    v->addLayout(g);

    abas_ = new QTabWidget(this);
    docs_ = new QTableWidget(0, 5, this);
    docs_->setHorizontalHeaderLabels({QStringLiteral("Número"), QStringLiteral("Chave"), QStringLiteral("Destinatário"), QStringLiteral("Valor"),
                                      QStringLiteral("Peso")});
    docs_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    docs_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    docs_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Ctrl+Delete and Enter on the documents are handled in eventFilter, ahead of the grid's own
    // handling.
    docs_->installEventFilter(this);
    auto *itens = new QWidget(this);
    auto *vi = new QVBoxLayout(itens);
    vi->setContentsMargins(0, 0, 0, 0);
    vi->addWidget(docs_, 1);
    vi->addWidget(new QLabel(QStringLiteral("     Clique nas teclas [CTRL + Delete] para excluir ITEM"), itens));
    abas_->addTab(itens, QStringLiteral("Itens"));
    auto *tot = new QWidget(this);
    auto *ft = new QFormLayout(tot);
    qtdCarga_ = new QLineEdit(tot);
    unidade_ = new QComboBox(tot);
    for (const auto &[r, val] : UnidadesCargaMDFe())
        unidade_->addItem(r, val);
    valorCarga_ = new QLineEdit(tot);
    qtdDoc_ = new QLineEdit(tot);
    qtdDoc_->setReadOnly(true);
    ft->addRow(QStringLiteral("Quantidade Carga"), qtdCarga_);
    ft->addRow(QStringLiteral("Unidade Carga"), unidade_);
    ft->addRow(QStringLiteral("Valor da Carga"), valorCarga_);
    ft->addRow(QStringLiteral("Qtd. Documento"), qtdDoc_);
    abas_->addTab(tot, QStringLiteral("Totais"));
    auto *prod = new QWidget(this);
    auto *fp = new QFormLayout(prod);
    tipoCarga_ = new QComboBox(prod);
    // The position in this list is what TIPO_CARGA stores and what carregarCabecalho selects by.
    // Reordering or inserting a kind would change the meaning of saved manifests.
    tipoCarga_->addItems({"GranelSolido", "GranelLiquido", "Frigorificada", "Conteinerizada", "cargaGeral", "Neogranel", "PerigosaGranelSolido",
                          "PerigosaGranelLiquido", "PerigosaCargaFrigorificada", "PerigosaConteinerizada", "PerigosaCargaGeral"});
    produto_ = new QLineEdit(prod);
    codBarra_ = new QLineEdit(prod);
    codBarra_->setMaxLength(13);
    ncm_ = new QLineEdit(prod);
    ncm_->setMaxLength(8);
    fp->addRow(QStringLiteral("Tipo de Carga"), tipoCarga_);
    fp->addRow(QStringLiteral("Produto"), produto_);
    fp->addRow(QStringLiteral("Código de Barra"), codBarra_);
    fp->addRow(QStringLiteral("NCM"), ncm_);
    abas_->addTab(prod, QStringLiteral("Produto Predominante"));
    auto *adic = new QWidget(this);
    auto *fa = new QFormLayout(adic);
    categoria_ = new QComboBox(adic);
    // The blank first entry carries an empty value, so a manifest can go back to having no
    // category.
    categoria_->addItem(QString(), QVariant());
    for (const auto &cat : dfe::mdfe::categoriasVeiculo())
        categoria_->addItem(cat.rotulo, cat.valor);
    codAgPg_ = new QLineEdit(adic);
    codAgPg_->setMaxLength(60);
    fa->addRow(QStringLiteral("Cód. Ag. Pagamento"), codAgPg_);
    iniViagem_ = new QDateTimeEdit(adic);
    iniViagem_->setDisplayFormat(QStringLiteral("dd/MM/yyyy HH:mm"));
    iniViagem_->setCalendarPopup(true);
    fa->addRow(QStringLiteral("Início da Viagem"), iniViagem_);
    fa->addRow(QStringLiteral("Categoria Combustível"), categoria_);
    respVp_ = new QComboBox(adic);
    // Blank is a third answer here: 0 already means the issuer, so "not informed" needs an empty
    // value of its own.
    respVp_->addItem(QString(), QVariant());
    respVp_->addItem(QStringLiteral("Emitente do MDFe"), 0);
    respVp_->addItem(QStringLiteral("Responsável pelo Pagamento"), 1);
    fa->addRow(QStringLiteral("Responsável pelo Vale-Pedágio"), respVp_);
    auto *indicadores = new QGroupBox(QStringLiteral("Indicadores (NT 2022.001 / NT 2024.001)"), adic);
    auto *fi = new QVBoxLayout(indicadores);
    canalVerde_ = new QCheckBox(QStringLiteral("Canal Verde"), indicadores);
    carregaPosterior_ = new QCheckBox(QStringLiteral("Permite Inclusão de DFe após emissão (Carrega Posterior)"), indicadores);
    altoDesemp_ = new QCheckBox(QStringLiteral("Alto Desempenho (ANTT)"), indicadores);
    for (QCheckBox *c : {canalVerde_, carregaPosterior_, altoDesemp_}) {
        fi->addWidget(c);
        connect(c, &QCheckBox::toggled, this, [this] { mudou(); });
    }
    fa->addRow(indicadores);
    abas_->addTab(adic, QStringLiteral("Adicionais"));
    // abaDetalhe creates the grid and stores it in the member passed to it. The two actions read
    // seg_ when a button is clicked, by which time it is set.
    abas_->addTab(abaDetalhe(seg_, {QStringLiteral("Responsável"), QStringLiteral("CNPJ/CPF"), QStringLiteral("Nome"), QStringLiteral("Apolice")},
                             [this] { detalhe([&] { IncluirSeguradoraMDFe(d_, codigo_); }); },
                             [this] {
                                 // Column 0 holds a combo widget and no item, so the row's code is
                                 // taken from column 1.
                                 const int r = seg_->currentRow();
                                 if (r >= 0 && seg_->item(r, 1))
                                     detalhe([&] { ExcluirDetalheMDFe(d_, QStringLiteral("MDFE_SEGURADORA"), seg_->item(r, 1)->data(Qt::UserRole).toInt()); });
                             }),
                  QStringLiteral("Seguradora"));
    // Must exist before the next call, which receives the pointer itself and puts the label above
    // the endorsements. carregarAverbacoes writes the insurer's name in it.
    segNome_ = new QLabel(this);
    abas_->addTab(abaDetalhe(averb_, {QStringLiteral("Averbação")},
                             [this] {
                                 // An endorsement belongs to an insurer's row, not to the
                                 // manifest, so the row chosen on the other tab decides where it
                                 // goes. Without one, nothing is asked.
                                 const int r = seg_->currentRow();
                                 if (r < 0 || !seg_->item(r, 1)) {
                                     TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Escolha a seguradora na aba Seguradora."));
                                     return;
                                 }
                                 QString a;
                                 if (TDialogo::PedirTexto(QStringLiteral("Averbação"), QStringLiteral("Número da averbação"),
                                                          QStringLiteral("A averbação da seguradora ") + seg_->item(r, 2)->text() + u'.', a, 40) &&
                                     !a.trimmed().isEmpty())
                                     detalhe([&] { IncluirAverbacaoMDFe(d_, seg_->item(r, 1)->data(Qt::UserRole).toInt(), a); });
                             },
                             [this] {
                                 const int r = averb_->currentRow();
                                 if (r >= 0 && averb_->item(r, 0))
                                     detalhe([&] { ExcluirDetalheMDFe(d_, QStringLiteral("MDFE_AVERBACAO"), averb_->item(r, 0)->data(Qt::UserRole).toInt()); });
                             },
                             segNome_),
                  QStringLiteral("Averbação"));
    abas_->addTab(abaDetalhe(perc_, {QStringLiteral("UF")},
                             [this] {
                                 QString uf;
                                 // Gives the prompt its hint for the text typed. The same
                                 // membership test runs again on the returned text before the
                                 // insert, so the insert does not depend on how the prompt was
                                 // left.
                                 const TValidarCampo valida = [](const QString &t) {
                                     return kUFs.contains(t.trimmed().toUpper())
                                                ? TEstadoCampo{QStringLiteral("UF %1.").arg(t.trimmed().toUpper()), tdSucesso, true}
                                                : TEstadoCampo{QStringLiteral("Digite a sigla de uma UF."), tdInfo, false};
                                 };
                                 if (TDialogo::PedirTexto(QStringLiteral("Percurso"), QStringLiteral("UF do percurso"),
                                                          QStringLiteral("A sigla da UF por onde o manifesto passa."), uf, 2, QString(), false, valida,
                                                          QStringLiteral("Incluir")) &&
                                     kUFs.contains(uf.trimmed().toUpper()))
                                     detalhe([&] { IncluirPercursoMDFe(d_, codigo_, uf); });
                             },
                             [this] {
                                 const int r = perc_->currentRow();
                                 if (r >= 0 && perc_->item(r, 0))
                                     detalhe([&] { ExcluirDetalheMDFe(d_, QStringLiteral("MDFE_PERCURSO"), perc_->item(r, 0)->data(Qt::UserRole).toInt()); });
                             }),
                  QStringLiteral("Percurso"));
    // The endorsements shown belong to the current insurer, so they are read again when the
    // current cell moves.
    connect(seg_, &QTableWidget::currentCellChanged, this, [this] { carregarAverbacoes(); });
    // The list gives the database column for each grid column. The first name is empty because the
    // responsible party is a combo that saves itself in carregarDetalhes.
    connect(seg_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *it) {
        alterarDetalhe(QStringLiteral("MDFE_SEGURADORA"), it,
                       {QString(), QStringLiteral("CNPJ"), QStringLiteral("NOME"), QStringLiteral("APOLICE")});
    });
    connect(averb_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *it) {
        alterarDetalhe(QStringLiteral("MDFE_AVERBACAO"), it, {QStringLiteral("AVERBACAO")});
    });
    fisco_ = new QPlainTextEdit(this);
    contribuinte_ = new QPlainTextEdit(this);
    abas_->addTab(fisco_, QStringLiteral("Informações do Fisco"));
    abas_->addTab(contribuinte_, QStringLiteral("Informações do Contribuinte"));
    v->addWidget(abas_, 1);

    auto *b = new QHBoxLayout;
    // autoDefault is off so that Enter in a field does not press a button; keyPressEvent uses
    // Enter to move to the next field.
    auto botao = [&](const QString &t, auto f) {
        auto *x = new QPushButton(t, this);
        x->setAutoDefault(false);
        b->addWidget(x);
        connect(x, &QPushButton::clicked, this, f);
        return x;
    };
    bGravar_ = botao(QStringLiteral("F2 | Gravar"), [this] { Gravar(); });
    bTransmitir_ = botao(QStringLiteral("F3 | Transmitir"), [this] { Transmitir(); });
    bImprimir_ = botao(QStringLiteral("F4 | Imprimir"), [this] { Imprimir(); });
    bImportar_ = botao(QStringLiteral("F5 | Importar"), [this] { Importar(); });
    botao(QStringLiteral("F6 | Destinat."), [this] { AbrirCadastro(TCadastro::Destinatario); });
    botao(QStringLiteral("F7 | Transp."), [this] { AbrirCadastro(TCadastro::Transportadora); });
    botao(QStringLiteral("F8 | Veículos"), [this] { AbrirCadastro(TCadastro::Veiculos); });
    bComplementos_ = botao(QStringLiteral("F9 | Complement."), [this] { Complementos(); });
    botao(QStringLiteral("F12 | Sair"), [this] {
        if (TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Tem Certeza de que deseja sair da tela?")))
            reject();
    });
    v->addLayout(b);
    resize(1180, 640);

    // The lists are filled before the signals below are connected, so this first load reaches
    // neither mudou nor the dependent reloads.
    carregarListas();
    // The drivers shown belong to the chosen carrier, so their list is filled before the change is
    // reported. The two UF lists do the same for their cities.
    connect(transp_, &QComboBox::currentIndexChanged, this, [this] { carregarMotoristas(); mudou(); });
    connect(ufIni_, &QComboBox::currentIndexChanged, this, [this] { carregarCidades(ufIni_, cidIni_); mudou(); });
    connect(ufFim_, &QComboBox::currentIndexChanged, this, [this] { carregarCidades(ufFim_, cidFim_); mudou(); });
    for (QComboBox *c : {motorista_, placa_, cidIni_, cidFim_, tipo_, docOrigem_, unidade_, tipoCarga_, categoria_, respVp_})
        connect(c, &QComboBox::currentIndexChanged, this, [this] { mudou(); });
    for (QLineEdit *l : {produto_, codBarra_, ncm_, qtdCarga_, valorCarga_, codAgPg_})
        connect(l, &QLineEdit::textEdited, this, [this] { mudou(); });
    // The field cannot show "no date", so iniViagemVazio_ remembers it. The first change by the
    // user ends that; the value set while loading does not, thanks to carregando_.
    connect(iniViagem_, &QDateTimeEdit::dateTimeChanged, this, [this] {
        if (!carregando_)
            iniViagemVazio_ = false;
        mudou();
    });
    for (QPlainTextEdit *t : {fisco_, contribuinte_})
        connect(t, &QPlainTextEdit::textChanged, this, [this] { mudou(); });
    connect(cargaPropria_, &QCheckBox::toggled, this, [this] { mudou(); });
    // The signals are connected by now, so the fill relies on carregando_ to stay out of mudou.
    // botoes comes last and settles the save and transmit buttons.
    carregarCabecalho();
    botoes();
}

TfrmCadMDFe::~TfrmCadMDFe() = default;

// The drivers come last because their select uses the carrier that is selected by then.
void TfrmCadMDFe::carregarListas()
{
    db::Connection &c = d_.Conexao;
    encheCombo(transp_, c, QStringLiteral("SELECT CODIGO, NOME FROM TRANSPORTADORA ORDER BY NOME"));
    encheCombo(placa_, c, QStringLiteral("SELECT PLACA, PLACA || ' - ' || COALESCE(DESCRICAO, '') FROM VEICULOS_CAVALO ORDER BY PLACA"));
    carregarMotoristas();
}

// With no carrier chosen the parameter is 0. A driver who also belongs to the new carrier's list
// stays selected.
void TfrmCadMDFe::carregarMotoristas()
{
    encheCombo(motorista_, d_.Conexao, QStringLiteral("SELECT CODIGO, NOME FROM TRANSPORTADORA_MOTORISTA WHERE FK_TRANSPORTADORA = :T ORDER BY NOME"),
               {{QStringLiteral("T"), transp_->currentData().toInt()}});
}

void TfrmCadMDFe::carregarCidades(QComboBox *uf, QComboBox *cidade)
{
    encheCombo(cidade, d_.Conexao, QStringLiteral("SELECT CODIGO, DESCRICAO FROM CIDADE WHERE UF = :UF ORDER BY DESCRICAO"),
               {{QStringLiteral("UF"), uf->currentText()}});
}

// Starts from the defaults of a new manifest and lays the stored row over them, so new and saved
// manifests fill the fields by the same path. Each list has to be loaded before its value is
// chosen: drivers after the carrier, cities after the UF.
void TfrmCadMDFe::carregarCabecalho()
{
    carregando_ = true;
    QVariantHash h = em_->Novo();
    if (codigo_ > 0) {
        db::Query q(d_.Conexao);
        q.exec(QStringLiteral("SELECT * FROM MDFE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo_}});
        if (q.next())
            for (int i = 0; i < q.fieldCount(); ++i)
                h.insert(q.fieldName(i), q.field(i).value());
        q.close();
        d_.Conexao.commit();
    }
    auto s = [&](const char *k) { return h.value(QString::fromLatin1(k)).toString().trimmed(); };
    // A blank state counts as A, the editable one; the button and edit rules of the window start
    // from this value.
    situacao_ = s("SITUACAO").isEmpty() ? QStringLiteral("A") : s("SITUACAO");
    numero_->setText(s("NUMERO_MDFE"));
    escolhe(transp_, h.value(QStringLiteral("FK_TRANSPORTADOR")).toInt());
    // Called outright because the carrier's signal is raised only if the index changed. The right
    // drivers must be in the list before the next line looks one up.
    carregarMotoristas();
    escolhe(motorista_, h.value(QStringLiteral("FK_MOTORISTA")).toInt());
    escolhe(placa_, s("PLACA"));
    // A UF outside the list gives -1 and leaves the combo blank; the cities are then read for an
    // empty UF.
    ufIni_->setCurrentIndex(std::max<qsizetype>(kUFs.indexOf(s("UF_INICIO")), -1));
    carregarCidades(ufIni_, cidIni_);
    escolhe(cidIni_, h.value(QStringLiteral("ID_ORIGEM")).toInt());
    ufFim_->setCurrentIndex(std::max<qsizetype>(kUFs.indexOf(s("UF_FIM")), -1));
    carregarCidades(ufFim_, cidFim_);
    escolhe(cidFim_, h.value(QStringLiteral("ID_DESTINO")).toInt());
    // On a fixed list setCurrentText picks a matching entry and otherwise leaves the current one,
    // so a blank column is turned into the default first.
    tipo_->setCurrentText(s("TIPO").isEmpty() ? QStringLiteral("NENHUM") : s("TIPO"));
    docOrigem_->setCurrentText(s("TIPO_MDFE").isEmpty() ? QStringLiteral("NFE") : s("TIPO_MDFE"));
    cargaPropria_->setChecked(s("CARGA_PROPRIA") == u"S");
    qtdCarga_->setText(s("QTD_CARGA"));
    escolhe(unidade_, s("UNIDADE_CARGA"));
    valorCarga_->setText(s("VALOR_CARGA"));
    qtdDoc_->setText(s("QTD_CTE"));
    tipoCarga_->setCurrentIndex(h.value(QStringLiteral("TIPO_CARGA")).toInt());
    produto_->setText(s("PRODUTO_PREDOMINANTE"));
    codBarra_->setText(s("COD_BARRA"));
    ncm_->setText(s("NCM"));
    escolhe(categoria_, h.value(QStringLiteral("CATEG_COMB_VEIC")).isNull() ? QVariant() : QVariant(h.value(QStringLiteral("CATEG_COMB_VEIC")).toInt()));
    codAgPg_->setText(s("COD_AG_PG"));
    // a manifest without the trip's start keeps it empty until one is chosen
    iniViagemVazio_ = h.value(QStringLiteral("DH_INI_VIAGEM")).isNull();
    // For an empty start the field shows the current time, but iniViagemVazio_ stays on and
    // valores() writes NULL until the user changes it.
    iniViagem_->setDateTime(iniViagemVazio_ ? QDateTime::currentDateTime() : h.value(QStringLiteral("DH_INI_VIAGEM")).toDateTime());
    // toInt would turn NULL into 0, which is the issuer here, so NULL is tested first and looked
    // up as the empty value.
    escolhe(respVp_, h.value(QStringLiteral("RESP_VP")).isNull() ? QVariant() : QVariant(h.value(QStringLiteral("RESP_VP")).toInt()));
    fisco_->setPlainText(s("INFADFISCO"));
    contribuinte_->setPlainText(s("INFCPL"));
    canalVerde_->setChecked(s("IND_CANAL_VERDE") == u"S");
    carregaPosterior_->setChecked(s("IND_CARREGA_POSTERIOR") == u"S");
    altoDesemp_->setChecked(s("IND_ALTO_DESEMP") == u"S");
    carregarDocumentos();
    carregarDetalhes();
    // Released after the grids are filled too. carregarDetalhes restores the flag as it found it,
    // so it does not reopen the signals halfway.
    carregando_ = false;
    AjustarTelaMDFe();
}

// Builds one page with a grid and its two buttons. The grid is handed back through the grade
// reference, and the page joins abasDetalhe_ so that AjustarTelaMDFe can lock grid and buttons
// together. Deleting asks first; including runs its action at once.
QWidget *TfrmCadMDFe::abaDetalhe(QTableWidget *&grade, const QStringList &rotulos, const std::function<void()> &incluir,
                                 const std::function<void()> &excluir, QLabel *cabecalho)
{
    auto *w = new QWidget(this);
    auto *v = new QVBoxLayout(w);
    if (cabecalho)
        v->addWidget(cabecalho);
    grade = new QTableWidget(0, int(rotulos.size()), w);
    grade->setHorizontalHeaderLabels(rotulos);
    grade->horizontalHeader()->setStretchLastSection(true);
    grade->setSelectionBehavior(QAbstractItemView::SelectRows);
    grade->setSelectionMode(QAbstractItemView::SingleSelection);
    v->addWidget(grade, 1);
    auto *b = new QHBoxLayout;
    auto *inc = new QPushButton(QStringLiteral("Incluir"), w);
    auto *exc = new QPushButton(QStringLiteral("Excluir"), w);
    for (QPushButton *x : {inc, exc}) {
        x->setAutoDefault(false);
        b->addWidget(x);
    }
    b->addStretch();
    v->addLayout(b);
    connect(inc, &QPushButton::clicked, this, incluir);
    connect(exc, &QPushButton::clicked, this, [excluir] {
        if (TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Excluir o registro escolhido?")))
            excluir();
    });
    abasDetalhe_ << w;
    return w;
}

// Runs one change and turns its failure into a message, so no exception leaves a button's handler.
// The reload comes after success and failure alike: the grids then show what the database holds.
template <typename F> void TfrmCadMDFe::detalhe(F &&f)
{
    try {
        f();
    } catch (const TAvisoMDFe &a) {
        mostra(a);
    } catch (const std::exception &e) {
        TGanchoErro::AoFalhar(this, e);
    }
    carregarDetalhes();
}

void TfrmCadMDFe::alterarDetalhe(const QString &tabela, QTableWidgetItem *it, const QStringList &colunas)
{
    // itemChanged is also raised when code fills a cell, hence carregando_. A column without a
    // name in the list is not saved from here.
    if (carregando_ || !it || it->column() >= colunas.size() || colunas[it->column()].isEmpty())
        return;
    QTableWidget *g = it->tableWidget();
    // The row's code sits in the first column that has an item: 0 for endorsements, 1 for
    // insurers.
    const QTableWidgetItem *chave = g->item(it->row(), tabela == u"MDFE_AVERBACAO" ? 0 : 1);
    if (!chave)
        return;
    const int codigo = chave->data(Qt::UserRole).toInt();
    try {
        AlterarDetalheMDFe(d_, tabela, codigo, colunas[it->column()], it->text());
    } catch (const TAvisoMDFe &a) {
        mostra(a);
        // Puts the stored text back over the refused one. The reload destroys the grid's items, so
        // it must not be used after this call.
        carregarDetalhes();
    } catch (const std::exception &e) {
        TGanchoErro::AoFalhar(this, e);
    }
}

void TfrmCadMDFe::carregarDetalhes()
{
    // The flag is saved and restored, not simply cleared, because carregarCabecalho calls this
    // with it already on.
    const bool antes = carregando_;
    carregando_ = true;
    // Remembered before the grid is emptied, so the same insurer can be current again after the
    // reload.
    const int linhaSeg = seg_->currentRow();
    seg_->setRowCount(0);
    perc_->setRowCount(0);
    if (codigo_ > 0) {
        db::Query q(d_.Conexao);
        q.exec(QStringLiteral("SELECT CODIGO, RESPONSAVEL, CNPJ, NOME, APOLICE FROM MDFE_SEGURADORA WHERE FK_MDFE = :C ORDER BY CODIGO"),
               {{QStringLiteral("C"), codigo_}});
        while (q.next()) {
            const int r = seg_->rowCount();
            const int codigo = int(q.field(0).asInt());
            seg_->insertRow(r);
            auto *resp = new QComboBox(seg_);
            resp->addItems({QStringLiteral("Emitente"), QStringLiteral("Tomador")});
            // Anything other than "Tomador", in upper or lower case, shows as "Emitente".
            resp->setCurrentIndex(q.field(1).asString().trimmed().compare(u"Tomador", Qt::CaseInsensitive) == 0 ? 1 : 0);
            resp->setEnabled(situacao_ == u"A");
            // Connected after the stored choice is set, so filling the row writes nothing. The
            // code is captured by value because the row may have moved, or been rebuilt, by the
            // time the user changes it.
            connect(resp, &QComboBox::currentTextChanged, this, [this, codigo](const QString &t) {
                detalhe([&] { AlterarDetalheMDFe(d_, QStringLiteral("MDFE_SEGURADORA"), codigo, QStringLiteral("RESPONSAVEL"), t); });
            });
            seg_->setCellWidget(r, 0, resp);
            // Grid columns 1 to 3 take fields 2 to 4 of the select: column 1 shows CNPJ, field 2.
            // Each cell carries the row's code.
            for (int c = 1; c <= 3; ++c) {
                auto *it = new QTableWidgetItem(q.field(c + 1).asString().trimmed());
                it->setData(Qt::UserRole, codigo);
                seg_->setItem(r, c, it);
            }
        }
        q.close();
        db::Query p(d_.Conexao);
        p.exec(QStringLiteral("SELECT CODIGO, UF FROM MDFE_PERCURSO WHERE FK_MDFE_MASTER = :C ORDER BY CODIGO"), {{QStringLiteral("C"), codigo_}});
        while (p.next()) {
            const int r = perc_->rowCount();
            perc_->insertRow(r);
            auto *it = new QTableWidgetItem(p.field(1).asString().trimmed().toUpper());
            it->setData(Qt::UserRole, int(p.field(0).asInt()));
            // The route states are read-only in the grid: they are changed by deleting and
            // including, and no handler saves an edit there.
            it->setFlags(it->flags() & ~Qt::ItemIsEditable);
            perc_->setItem(r, 0, it);
        }
        p.close();
        d_.Conexao.commit();
    }
    // Keeps the position within the rows that are left. With row 2 current out of three, deleting
    // it leaves two, and the clamp gives row 1; when none was current, -1 becomes 0.
    if (seg_->rowCount() > 0)
        seg_->setCurrentCell(std::clamp(linhaSeg, 0, seg_->rowCount() - 1), 1);
    carregando_ = antes;
    // Called outright because with no insurers left no row is selected, and the endorsements of
    // the last one would stay on show.
    carregarAverbacoes();
}

// Empties the grid first, so an absent insurer leaves it empty with a label asking for one. It can
// run inside another load, so the flag is restored as found.
void TfrmCadMDFe::carregarAverbacoes()
{
    const bool antes = carregando_;
    carregando_ = true;
    averb_->setRowCount(0);
    const int r = seg_->currentRow();
    const QTableWidgetItem *s = r >= 0 ? seg_->item(r, 1) : nullptr;
    segNome_->setText(s ? QStringLiteral("Seguradora: ") + seg_->item(r, 2)->text() : QStringLiteral("Seguradora: (escolha na aba Seguradora)"));
    if (s) {
        db::Query q(d_.Conexao);
        q.exec(QStringLiteral("SELECT CODIGO, AVERBACAO FROM MDFE_AVERBACAO WHERE FK_MDFE_SEGURADORA = :S ORDER BY CODIGO"),
               {{QStringLiteral("S"), s->data(Qt::UserRole).toInt()}});
        while (q.next()) {
            const int i = averb_->rowCount();
            averb_->insertRow(i);
            auto *it = new QTableWidgetItem(q.field(1).asString().trimmed());
            it->setData(Qt::UserRole, int(q.field(0).asInt()));
            averb_->setItem(i, 0, it);
        }
        q.close();
        d_.Conexao.commit();
    }
    carregando_ = antes;
}

// The left join keeps documents whose recipient is not registered. The sixth field is not shown:
// it is the row's code, kept in each cell for ExcluirDocumento. A manifest not saved yet has no
// rows to read.
void TfrmCadMDFe::carregarDocumentos()
{
    docs_->setRowCount(0);
    if (codigo_ <= 0)
        return;
    db::Query q(d_.Conexao);
    q.exec(QStringLiteral("SELECT MD.NUMERO, MD.CHAVE, DE.NOME, MD.VALOR, MD.PESO, MD.CODIGO FROM MDFE_DETALHE MD "
                          "LEFT JOIN CTE_DESTINATARIO DE ON DE.CODIGO = MD.FK_DESTINATARIO WHERE MD.FK_MDFE_MASTER = :C ORDER BY MD.CODIGO"),
           {{QStringLiteral("C"), codigo_}});
    while (q.next()) {
        const int r = docs_->rowCount();
        docs_->insertRow(r);
        for (int i = 0; i < 5; ++i) {
            auto *it = new QTableWidgetItem(q.field(i).asString());
            it->setData(Qt::UserRole, q.field(5).asInt());
            docs_->setItem(r, i, it);
        }
    }
    q.close();
    d_.Conexao.commit();
}

void TfrmCadMDFe::AjustarTelaMDFe()
{
    // The leading :: calls the free function of the same name, which turns the state letter into
    // what may be done; without it the method would be looked up.
    const TEstadoTelaMDFe e = ::AjustarTelaMDFe(situacao_);
    // Here the save button is turned off and not on; turning it on is left to botoes, which also
    // looks at whether there is something to save.
    if (!e.Gravar)
        bGravar_->setEnabled(false);
    bImprimir_->setEnabled(e.Imprimir);
    bImportar_->setEnabled(e.Editar);
    for (QWidget *w : std::initializer_list<QWidget *>{transp_, transpCod_, motorista_, motoristaCod_, placa_, ufIni_, cidIni_, ufFim_, cidFim_, tipo_, docOrigem_,
                                                       cargaPropria_, qtdCarga_, unidade_, valorCarga_, fisco_, contribuinte_,
                                                       canalVerde_, carregaPosterior_, altoDesemp_, codAgPg_, iniViagem_, categoria_,
                                                       respVp_, tipoCarga_, produto_, codBarra_, ncm_})
        w->setEnabled(e.Editar);
    // The detail pages are locked whole, which covers their grids and buttons at once.
    for (QWidget *w : std::as_const(abasDetalhe_))
        w->setEnabled(e.Editar);
}

// The common end of the field signals. em_ takes note of the change first, because botoes then
// reads the flags it keeps.
void TfrmCadMDFe::mudou()
{
    if (carregando_)
        return;
    em_->Mudou();
    botoes();
}

// Two conditions have to agree for each button: the flag em_ keeps and the state of the manifest.
// Saving is off in T, and transmitting is open in A alone.
void TfrmCadMDFe::botoes()
{
    bGravar_->setEnabled(em_->GravarLiberado && situacao_ != u"T");
    bTransmitir_->setEnabled(em_->TransmitirLiberado && situacao_ == u"A");
}

// Keys are the column names of MDFE_MASTER, the same ones carregarCabecalho reads, so a new field
// has to be added in both. A list with nothing chosen gives an empty value, except the carrier,
// which gives 0.
QVariantHash TfrmCadMDFe::valores() const
{
    QVariantHash v{{QStringLiteral("FK_TRANSPORTADOR"), transp_->currentData().isValid() ? transp_->currentData().toInt() : 0},
                   {QStringLiteral("FK_MOTORISTA"), motorista_->currentData()},
                   {QStringLiteral("PLACA"), placa_->currentData().toString()},
                   {QStringLiteral("UF_INICIO"), ufIni_->currentText()},
                   {QStringLiteral("ID_ORIGEM"), cidIni_->currentData()},
                   {QStringLiteral("UF_FIM"), ufFim_->currentText()},
                   {QStringLiteral("ID_DESTINO"), cidFim_->currentData()},
                   {QStringLiteral("TIPO"), tipo_->currentText()},
                   {QStringLiteral("TIPO_MDFE"), docOrigem_->currentText()},
                   {QStringLiteral("CARGA_PROPRIA"), cargaPropria_->isChecked() ? QStringLiteral("S") : QStringLiteral("N")},
                   {QStringLiteral("UNIDADE_CARGA"), unidade_->currentData().toString()},
                   {QStringLiteral("TIPO_CARGA"), tipoCarga_->currentIndex()},
                   {QStringLiteral("PRODUTO_PREDOMINANTE"), produto_->text().trimmed()},
                   {QStringLiteral("COD_BARRA"), codBarra_->text().trimmed()},
                   {QStringLiteral("NCM"), ncm_->text().trimmed()},
                   {QStringLiteral("CATEG_COMB_VEIC"), categoria_->currentData()},
                   {QStringLiteral("INFADFISCO"), fisco_->toPlainText()},
                   {QStringLiteral("INFCPL"), contribuinte_->toPlainText()},
                   {QStringLiteral("IND_CANAL_VERDE"), canalVerde_->isChecked() ? QStringLiteral("S") : QStringLiteral("N")},
                   {QStringLiteral("IND_CARREGA_POSTERIOR"), carregaPosterior_->isChecked() ? QStringLiteral("S") : QStringLiteral("N")},
                   {QStringLiteral("IND_ALTO_DESEMP"), altoDesemp_->isChecked() ? QStringLiteral("S") : QStringLiteral("N")},
                   {QStringLiteral("COD_AG_PG"), codAgPg_->text().trimmed()},
                   {QStringLiteral("DH_INI_VIAGEM"), iniViagemVazio_ ? QVariant() : QVariant(iniViagem_->dateTime())},
                   {QStringLiteral("RESP_VP"), respVp_->currentData()}};
    // Text that cannot be read as an amount leaves the column out of the hash, so it is absent and
    // not zero. The value of the load below follows the same rule.
    if (const auto q = TDialogo::LerValor(qtdCarga_->text()))
        v.insert(QStringLiteral("QTD_CARGA"), QVariant::fromValue(*q));
    if (const auto q = TDialogo::LerValor(valorCarga_->text()))
        v.insert(QStringLiteral("VALOR_CARGA"), QVariant::fromValue(*q));
    return v;
}

bool TfrmCadMDFe::Gravar()
{
    // Outside state A the screen's values are not sent; em_ gets an empty hash.
    const bool ok = em_->Gravar(situacao_ == u"A" ? valores() : QVariantHash());
    // A first save gives the manifest its code, and carregarCabecalho reads the row by codigo_, so
    // this line has to come before it.
    codigo_ = em_->Codigo();
    carregarCabecalho();
    botoes();
    return ok;
}

void TfrmCadMDFe::Transmitir()
{
    // A manifest without a code has no row to send, so it must be saved first.
    if (codigo_ <= 0)
        return;
    bTransmitir_->setEnabled(false);   // off while the questions and the sending run
    try {
        em_->Transmitir();
    } catch (const std::exception &e) {
        // the build's refusals: transmit stays off, the manifest stays A
        carregarCabecalho();
        botoes();
        TGanchoErro::AoFalhar(this, e);
        return;
    }
    // Read again because sending writes the key, the protocol and the state to the row; the
    // buttons then follow the new state.
    carregarCabecalho();
    botoes();
}

void TfrmCadMDFe::Imprimir()
{
    try {
        // An empty result means there is nothing to show, and the preview is skipped without a
        // message.
        if (const auto rel = em_->Imprimir(pastaRelatorios()))
            rel->visualizar(this, QStringLiteral("DAMDFE"));
    } catch (const std::exception &e) {
        TGanchoErro::AoFalhar(this, e);
    }
}

void TfrmCadMDFe::Importar()
{
    if (situacao_ != u"A")
        return;
    // what the screen holds goes with the import (a new manifest is saved first, with its number)
    if (!em_->GravarCabecalho(valores()))
        return;
    // The import adds its rows under this code, so it has to be taken after the save and before
    // the dialog opens.
    codigo_ = em_->Codigo();
    try {
        TfrmImportarMDFe f(d_, codigo_, this);
        f.exec();
    } catch (const std::exception &e) {
        TGanchoErro::AoFalhar(this, e);
    }
    carregarCabecalho();
    // Comes after the reload, when carregando_ is off again; before that the call would be
    // ignored. It marks the manifest as changed by the import.
    mudou();
}

void TfrmCadMDFe::Complementos()
{
    // Outside state A an empty hash goes along, as in Gravar, and the answer decides whether the
    // dialog opens.
    if (!em_->PodeAbrirComplementos(situacao_ == u"A" ? valores() : QVariantHash()))
        return;
    try {
        TfrmCadMDFeComplementos::Editar(d_, codigo_, this);
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Falha ao abrir os complementos do MDFe.\nDetalhe: ") + QString::fromUtf8(e.what()));
    }
}

void TfrmCadMDFe::ExcluirDocumento()
{
    const int r = docs_->currentRow();
    if (r < 0 || !docs_->item(r, 0))
        return;
    // After a deletion the whole header is read again and not just the grid, since the document
    // count on the totals page comes from the manifest's row.
    if (em_->ExcluirDocumento(docs_->item(r, 0)->data(Qt::UserRole).toInt())) {
        carregarCabecalho();
        botoes();
    }
}

// Returning true stops the key there. That is why Enter is swallowed even in the last column,
// where the cell does not move: the grid and the dialog do not get it.
bool TfrmCadMDFe::eventFilter(QObject *o, QEvent *e)
{
    if (o == docs_ && e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        if (k->key() == Qt::Key_Delete && (k->modifiers() & Qt::ControlModifier)) {
            ExcluirDocumento();
            return true;
        }
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            // Enter in the documents grid moves to the next column
            if (docs_->currentColumn() + 1 < docs_->columnCount())
                docs_->setCurrentCell(docs_->currentRow(), docs_->currentColumn() + 1);
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

void TfrmCadMDFe::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    // The shortcut looks at the button first, so a key cannot do what the screen has disabled. F3,
    // F4 and F5 follow the same rule.
    case Qt::Key_F2: if (bGravar_->isEnabled()) Gravar(); return;
    case Qt::Key_F3: if (bTransmitir_->isEnabled()) Transmitir(); return;
    case Qt::Key_F4: if (bImprimir_->isEnabled()) Imprimir(); return;
    case Qt::Key_F6: AbrirCadastro(TCadastro::Destinatario); return;
    case Qt::Key_F7: AbrirCadastro(TCadastro::Transportadora); return;
    case Qt::Key_F8: AbrirCadastro(TCadastro::Veiculos); return;
    case Qt::Key_F5: if (bImportar_->isEnabled()) Importar(); return;
    case Qt::Key_F9: Complementos(); return;
    case Qt::Key_F12: reject(); return;
    case Qt::Key_Escape:
        // Esc does not drop what is being typed: it asks as "F12 | Sair" does
        if (TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Tem Certeza de que deseja sair da tela?")))
            reject();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // Enter moves to the next field, except in multi-line texts and grids. When it arrives
        // from one of those the break ends the event here, and QDialog does not get to press a
        // default button.
        QWidget *f = focusWidget();
        if (f && !qobject_cast<QPlainTextEdit *>(f) && !qobject_cast<QAbstractItemView *>(f)) {
            focusNextChild();
            return;
        }
        break;
    }
    default: QDialog::keyPressEvent(e);
    }
}

// ---------------------------------------------------------------- the complements

void TfrmCadMDFeComplementos::Editar(TDados &dados, int ACodMDFeMaster, QWidget *pai)
{
    // The screen is built by CarregarComplementos and not by the constructor, so a notice raised
    // on the way is shown and the dialog does not open. Other exceptions go up to the caller,
    // which reports them.
    TfrmCadMDFeComplementos f(dados, ACodMDFeMaster, pai);
    try {
        f.CarregarComplementos();
    } catch (const TAvisoMDFe &a) {
        mostra(a);
        return;
    }
    f.exec();
}

TfrmCadMDFeComplementos::TfrmCadMDFeComplementos(TDados &dados, int codigo, QWidget *pai)
    : QDialog(pai), d_(dados), codigo_(codigo), comp_(std::make_unique<TComplementosMDFe>(dados, codigo))
{
    setWindowTitle(QStringLiteral("Complementos MDFe (Vale-Pedágio / Lacres / Lotação / Pagamento)"));
    resize(900, 520);
}

TfrmCadMDFeComplementos::~TfrmCadMDFeComplementos() = default;

namespace {
// A pick list in a grid cell: the label shown, the value kept in the item's Qt::UserRole + 1.
class TDelegadoLista : public QStyledItemDelegate {
public:
    TDelegadoLista(const QList<QPair<QString, QVariant>> &opcoes, QObject *pai) : QStyledItemDelegate(pai), opcoes_(opcoes) {}
    QWidget *createEditor(QWidget *pai, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        auto *c = new QComboBox(pai);
        for (const auto &[rotulo, valor] : opcoes_)
            c->addItem(rotulo, valor);
        return c;
    }
    void setEditorData(QWidget *e, const QModelIndex &i) const override
    {
        auto *c = static_cast<QComboBox *>(e);
        // A stored value missing from the options gives -1; the editor then opens on the first
        // option.
        c->setCurrentIndex(std::max(0, c->findData(i.data(Qt::UserRole + 1))));
    }
    void setModelData(QWidget *e, QAbstractItemModel *m, const QModelIndex &i) const override
    {
        auto *c = static_cast<QComboBox *>(e);
        // The value goes in before the text. Each setData can raise itemChanged, whose handler in
        // tabela saves the value role; with the text first it would save the previous choice.
        m->setData(i, c->currentData(), Qt::UserRole + 1);
        m->setData(i, c->currentText(), Qt::DisplayRole);
    }

private:
    QList<QPair<QString, QVariant>> opcoes_;
};

// Widens the integer values to QVariant, the type a column's options use.
QList<QPair<QString, QVariant>> comoOpcoes(const QList<QPair<QString, int>> &l)
{
    QList<QPair<QString, QVariant>> r;
    for (const auto &[rotulo, v] : l)
        r.append({rotulo, v});
    return r;
}
} // namespace

// Field 0 of the query is the row's code and field i + 1 belongs to column i, so a select must
// list its columns in the grid's order. The callers have carregando_ on, otherwise filling would
// be saved back as edits.
void TfrmCadMDFeComplementos::encher(QTableWidget *g, const QList<TColuna> &colunas, db::Query &q)
{
    g->setRowCount(0);
    while (q.next()) {
        const int r = g->rowCount();
        g->insertRow(r);
        for (int i = 0; i < colunas.size(); ++i) {
            const db::Field f = q.field(i + 1);
            auto *it = new QTableWidgetItem(f.asString());
            it->setData(Qt::UserRole, q.field(0).asInt());
            if (!colunas[i].opcoes.isEmpty()) {
                const QString v = f.asString().trimmed();
                // A value that matches no option stays as stored, text included. The comparison is
                // made on text, so a seal type stored as 1 finds the option 1 and shows "Unidade
                // Transp.".
                it->setData(Qt::UserRole + 1, v);
                for (const auto &[rotulo, valor] : colunas[i].opcoes)
                    if (valor.toString() == v) {
                        it->setText(rotulo);
                        it->setData(Qt::UserRole + 1, valor);
                    }
            }
            g->setItem(r, i, it);
        }
    }
}

// Builds one page from a description: the columns, the table they are saved to, the button texts
// and the action that adds a row. The grid is also entered in listas_, from which the reloads
// work. An empty sql marks a list that follows the current payment and is read by
// recarregarPagamento.
QTableWidget *TfrmCadMDFeComplementos::tabela(QTabWidget *onde, const QString &titulo, const QString &sql, const QList<TColuna> &colunas,
                                              const QString &tabelaBanco, const QString &textoMais, const QString &textoMenos,
                                              const std::function<int()> &adicionar, const QString &pergunta)
{
    auto *w = new QWidget(this);
    auto *v = new QVBoxLayout(w);
    auto *g = new QTableWidget(0, colunas.size(), w);
    QStringList rotulos;
    for (int i = 0; i < colunas.size(); ++i) {
        rotulos << colunas[i].rotulo;
        if (!colunas[i].opcoes.isEmpty())
            g->setItemDelegateForColumn(i, new TDelegadoLista(colunas[i].opcoes, g));
    }
    g->setHorizontalHeaderLabels(rotulos);
    g->horizontalHeader()->setStretchLastSection(true);
    g->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    g->setObjectName(tabelaBanco);
    v->addWidget(g);
    auto *b = new QHBoxLayout;
    auto *mais = new QPushButton(textoMais, w);
    auto *menos = new QPushButton(textoMenos, w);
    mais->setAutoDefault(false);
    menos->setAutoDefault(false);
    mais->setEnabled(!comp_->SomenteLeitura());
    menos->setEnabled(!comp_->SomenteLeitura());
    b->addWidget(mais);
    b->addWidget(menos);
    b->addStretch();
    v->addLayout(b);
    onde->addTab(w, titulo);
    // The column description is kept with the grid because encher and the payment select need it
    // on each reload.
    listas_.append({g, sql, tabelaBanco, colunas});
    connect(mais, &QPushButton::clicked, this, [this, g, adicionar] {
        // Stays 0 when the action raises a notice; the lists are still read again, but no row is
        // then looked for as the new one.
        int novo = 0;
        try {
            novo = adicionar();
            d_.Conexao.commit();
        } catch (const TAvisoMDFe &a) {
            mostra(a);
        }
        // Code 0, or a row added to the payments, goes straight to the full reload. pagto_ is read
        // at the click and not when the page is built, since it is assigned after this method
        // returns.
        if (g == pagto_ || novo <= 0) {
            recarregar();
        } else {
            recarregarPagamento();
            recarregar();
        }
        // the new row is the current one, ready to be typed
        for (int r = 0; r < g->rowCount(); ++r)
            if (g->item(r, 0) && g->item(r, 0)->data(Qt::UserRole).toInt() == novo) {
                // In the payments grid this change of row also makes the components and bank data
                // follow the new payment, which has none yet.
                g->setCurrentCell(r, 0);
                g->setFocus();
            }
    });
    connect(menos, &QPushButton::clicked, this, [this, g, tabelaBanco, pergunta] {
        const int r = g->currentRow();
        if (r < 0 || !g->item(r, 0) || !TDialogo::Confirmar(QStringLiteral("Confirmação"), pergunta))
            return;
        const int cod = g->item(r, 0)->data(Qt::UserRole).toInt();
        try {
            // A payment has a deletion of its own because components and bank data hang on it, as
            // its question tells the user.
            if (tabelaBanco == u"MDFE_PAGTO")
                comp_->ExcluirPagamento(cod);
            else
                comp_->Excluir(tabelaBanco, cod);
        } catch (const TAvisoMDFe &a) {
            mostra(a);
        }
        recarregar();
    });
    connect(g, &QTableWidget::itemChanged, this, [this, g, tabelaBanco, colunas](QTableWidgetItem *it) {
        // Filling a grid raises this signal too; without the test each reload would send the rows
        // back as edits.
        if (carregando_ || comp_->SomenteLeitura())
            return;
        const int c = it->column();
        const int cod = it->data(Qt::UserRole).toInt();
        if (cod <= 0 || c < 0 || c >= colunas.size())
            return;
        // A pick-list column saves the value behind the label: choosing "A Prazo" sends 1 and not
        // the text.
        QVariant v = colunas[c].opcoes.isEmpty() ? QVariant(it->text().trimmed()) : it->data(Qt::UserRole + 1);
        if (colunas[c].nome.startsWith(u"V_")) {
            // amounts as the shop types them (1.234,56)
            const auto d = TDialogo::LerValor(it->text());
            // An amount that cannot be read is sent as empty, so clearing the cell clears the
            // column.
            v = d ? QVariant::fromValue(*d) : QVariant();
        }
        // The edit is handed to comp_; the reloads call GravarPendentes before they empty the
        // grids, so that it is not lost.
        comp_->Alterar(tabelaBanco, cod, colunas[c].nome, v);
    });
    if (comp_->SomenteLeitura())
        g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return g;
}

void TfrmCadMDFeComplementos::CarregarComplementos()
{
    // Comes first because the pages below ask SomenteLeitura while they are built, to decide on
    // buttons and editing.
    comp_->CarregarComplementos();
    auto *v = new QVBoxLayout(this);
    if (comp_->SomenteLeitura())
        v->addWidget(new QLabel(QStringLiteral("MDFe já transmitido: os complementos são mostrados somente para consulta."), this));
    abas_ = new QTabWidget(this);
    v->addWidget(abas_);
    // The code is an int turned into digits, so it can be joined to the selects, which recarregar
    // runs without parameters.
    const QString m = QString::number(codigo_);
    const TOpcoes simNao{{QStringLiteral("S"), QStringLiteral("S")}, {QStringLiteral("N"), QStringLiteral("N")}};
    tabela(abas_, QStringLiteral("CIOT"), QStringLiteral("SELECT CODIGO, CIOT, CNPJCPF FROM MDFE_CIOT WHERE FK_MDFE_MASTER = ") + m + QStringLiteral(" ORDER BY CODIGO"),
           {{QStringLiteral("CIOT"), QStringLiteral("CIOT (12 dígitos)"), {}}, {QStringLiteral("CNPJCPF"), QStringLiteral("CNPJ / CPF do Contratante"), {}}},
           QStringLiteral("MDFE_CIOT"), QStringLiteral("+ Adicionar"), QStringLiteral("- Excluir"), [this] { return comp_->AdicionarCIOT(); },
           QStringLiteral("Excluir este CIOT?"));
    tabela(abas_, QStringLiteral("Vale-Pedágio"),
           QStringLiteral("SELECT CODIGO, CNPJ_FORN, CNPJ_PG, N_COMPRA, V_VALE_PED, TP_VALE_PED FROM MDFE_VALE_PEDAGIO WHERE FK_MDFE_MASTER = ") + m +
               QStringLiteral(" ORDER BY CODIGO"),
           {{QStringLiteral("CNPJ_FORN"), QStringLiteral("CNPJ Fornecedor"), {}},
            {QStringLiteral("CNPJ_PG"), QStringLiteral("CNPJ Pagador"), {}},
            {QStringLiteral("N_COMPRA"), QStringLiteral("Nº Compra"), {}},
            {QStringLiteral("V_VALE_PED"), QStringLiteral("Valor"), {}},
            {QStringLiteral("TP_VALE_PED"), QStringLiteral("Tipo"), comoOpcoes(TComplementosMDFe::TiposValePedagio())}},
           QStringLiteral("MDFE_VALE_PEDAGIO"), QStringLiteral("+ Adicionar"), QStringLiteral("- Excluir"),
           [this] { return comp_->AdicionarValePedagio(); }, QStringLiteral("Excluir este vale-pedágio?"));
    tabela(abas_, QStringLiteral("Lacres"), QStringLiteral("SELECT CODIGO, TIPO, N_LACRE FROM MDFE_LACRES WHERE FK_MDFE_MASTER = ") + m + QStringLiteral(" ORDER BY CODIGO"),
           {{QStringLiteral("TIPO"), QStringLiteral("Tipo"),
             {{QStringLiteral("Rodoviário"), 0}, {QStringLiteral("Unidade Transp."), 1}, {QStringLiteral("Unidade Carga"), 2}}},
            {QStringLiteral("N_LACRE"), QStringLiteral("Nº Lacre"), {}}},
           QStringLiteral("MDFE_LACRES"), QStringLiteral("+ Adicionar"), QStringLiteral("- Excluir"), [this] { return comp_->AdicionarLacre(); },
           QStringLiteral("Excluir este lacre?"));
    auto *lot = new QWidget(this);
    auto *vl = new QVBoxLayout(lot);
    // A _CNPJ_CPF column opens a new group and the columns after it join that group. The list must
    // therefore start each place with that column; otherwise grupo is still null, or the field
    // lands in the group before.
    QFormLayout *grupo = nullptr;
    for (const auto &[col, rot] : {std::pair{"ORIG_CNPJ_CPF", "CNPJ / CPF"}, std::pair{"ORIG_CEP", "CEP"}, std::pair{"ORIG_UF", "UF"},
                                   std::pair{"DEST_CNPJ_CPF", "CNPJ / CPF"}, std::pair{"DEST_CEP", "CEP"}, std::pair{"DEST_UF", "UF"}}) {
        const QString c = QString::fromLatin1(col);
        if (c.endsWith(u"_CNPJ_CPF")) {
            auto *gb = new QGroupBox(c.startsWith(u"ORIG") ? QStringLiteral("Local de Carregamento") : QStringLiteral("Local de Descarga"), lot);
            grupo = new QFormLayout(gb);
            vl->addWidget(gb);
        }
        auto *e = new QLineEdit(lot);
        e->setEnabled(!comp_->SomenteLeitura());
        if (c.endsWith(u"_UF")) {
            e->setMaxLength(2);
            // setText does not raise textEdited, so rewriting the text in capitals does not call
            // this handler again.
            connect(e, &QLineEdit::textEdited, e, [e](const QString &t) {
                if (t != t.toUpper())
                    e->setText(t.toUpper());
            });
        }
        // The column name comes from the fixed list above. A manifest without a MDFE_LOTACAO row
        // shows blank fields, and setting the text here is not reported as an edit.
        e->setText(d_.Conexao.scalar(QStringLiteral("SELECT %1 FROM MDFE_LOTACAO WHERE FK_MDFE_MASTER = :M").arg(c),
                                     {{QStringLiteral("M"), codigo_}}).toString());
        connect(e, &QLineEdit::textEdited, this, [this, c](const QString &t) {
            if (comp_->SomenteLeitura())
                return;
            // The postal code is handed over as a number: "12345-678" becomes 12345678, and a
            // field without digits becomes an empty value and not 0.
            comp_->AlterarLotacao(c, c.endsWith(u"_CEP") ? (dfe::mdfe::soDigitos(t).isEmpty() ? QVariant() : QVariant(dfe::mdfe::soDigitos(t).toInt()))
                                                         : QVariant(t.trimmed()));
        });
        grupo->addRow(QString::fromUtf8(rot), e);
        lotacao_.insert(c, e);
    }
    d_.Conexao.commit();
    auto *salvar = new QPushButton(QStringLiteral("Salvar Lotação"), lot);
    salvar->setAutoDefault(false);
    salvar->setEnabled(!comp_->SomenteLeitura());
    connect(salvar, &QPushButton::clicked, this, [this] {
        comp_->SalvarLotacao();
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Lotação salva."));
    });
    vl->addWidget(salvar, 0, Qt::AlignLeft);
    vl->addStretch();
    abas_->addTab(lot, QStringLiteral("Lotação"));

    // the payments above the two lists that follow the current one
    auto *pag = new QWidget(this);
    auto *vp = new QVBoxLayout(pag);
    auto *topo = new QTabWidget(pag);
    // tabela needs a tab widget to put its page in. The payments have one page, so the bar is
    // hidden and just the grid shows.
    topo->tabBar()->hide();
    vp->addWidget(topo, 1);
    // Assigned before the two lists below are built; the reloads and the row actions find the
    // current payment through pagto_.
    pagto_ = tabela(topo, QStringLiteral("Pagamento"),
                    QStringLiteral("SELECT CODIGO, X_NOME, CPF_CNPJ, V_CONTRATO, IND_PAG, IND_ALTO_DESEMP, IND_ANTECIPA_ADIANT FROM MDFE_PAGTO "
                                   "WHERE FK_MDFE_MASTER = ") + m + QStringLiteral(" ORDER BY CODIGO"),
                    {{QStringLiteral("X_NOME"), QStringLiteral("Nome Responsável"), {}},
                     {QStringLiteral("CPF_CNPJ"), QStringLiteral("CPF / CNPJ"), {}},
                     {QStringLiteral("V_CONTRATO"), QStringLiteral("V. Contrato"), {}},
                     {QStringLiteral("IND_PAG"), QStringLiteral("Ind.Pag"), {{QStringLiteral("A Vista"), 0}, {QStringLiteral("A Prazo"), 1}}},
                     {QStringLiteral("IND_ALTO_DESEMP"), QStringLiteral("Alto Des."), simNao},
                     {QStringLiteral("IND_ANTECIPA_ADIANT"), QStringLiteral("Antecipa"), simNao}},
                    QStringLiteral("MDFE_PAGTO"), QStringLiteral("+ Pagamento"), QStringLiteral("- Excluir Pagto"),
                    [this] { return comp_->AdicionarPagamento(); }, QStringLiteral("Excluir este pagamento (e seus componentes/banco)?"));
    auto *sub = new QTabWidget(pag);
    vp->addWidget(sub, 1);
    // Read at the click, so the row goes to the payment selected at that moment. It gives 0 when
    // there is none.
    auto pagamentoAtual = [this] {
        const int r = pagto_->currentRow();
        return r >= 0 && pagto_->item(r, 0) ? pagto_->item(r, 0)->data(Qt::UserRole).toInt() : 0;
    };
    // The empty sql makes this list follow the payment. The values run from 0 to 4, the same
    // ordinals OrdinalComponenteMDFe gives for the layout's codes, with "Outros" as 4.
    tabela(sub, QStringLiteral("Componentes do Valor"), QString(),
           {{QStringLiteral("TP_COMP"), QStringLiteral("Tipo"),
             {{QStringLiteral("Vale Pedágio"), 0}, {QStringLiteral("Impostos"), 1}, {QStringLiteral("Despesas"), 2}, {QStringLiteral("Frete"), 3},
              {QStringLiteral("Outros"), 4}}},
            {QStringLiteral("V_COMP"), QStringLiteral("Valor"), {}},
            {QStringLiteral("X_COMP"), QStringLiteral("Descrição"), {}}},
           QStringLiteral("MDFE_PAGTO_COMP"), QStringLiteral("+ Componente"), QStringLiteral("- Excluir"),
           [this, pagamentoAtual] { return comp_->AdicionarComponente(pagamentoAtual()); }, QStringLiteral("Excluir este componente?"));
    tabela(sub, QStringLiteral("Dados Bancários"), QString(),
           {{QStringLiteral("COD_BANCO"), QStringLiteral("Cód. Banco"), {}},
            {QStringLiteral("COD_AGENCIA"), QStringLiteral("Agência"), {}},
            {QStringLiteral("CNPJ_IPEF"), QStringLiteral("CNPJ IPEF"), {}},
            {QStringLiteral("PIX"), QStringLiteral("PIX"), {}}},
           QStringLiteral("MDFE_PAGTO_BANCO"), QStringLiteral("+ Banco"), QStringLiteral("- Excluir"),
           [this, pagamentoAtual] { return comp_->AdicionarBanco(pagamentoAtual()); }, QStringLiteral("Excluir dados bancários?"));
    abas_->addTab(pag, QStringLiteral("Pagamento"));
    // Moving between columns of the same payment keeps the lists as they are; another row loads
    // that payment's components and bank data.
    connect(pagto_, &QTableWidget::currentCellChanged, this, [this](int r, int, int anterior, int) {
        if (r != anterior)
            recarregarPagamento();
    });
    auto *fechar = new QPushButton(QStringLiteral("Fechar"), this);
    fechar->setDefault(true);
    connect(fechar, &QPushButton::clicked, this, &QDialog::accept);
    v->addWidget(fechar, 0, Qt::AlignRight);
    // Last, when all the grids are registered in listas_ and pagto_ is set.
    recarregar();
}

void TfrmCadMDFeComplementos::recarregar()
{
    // what is being typed is written before the lists are read again
    if (!comp_->SomenteLeitura())
        comp_->GravarPendentes();
    carregando_ = true;
    // Taken before the grids are emptied. The clamp below then keeps the same position, or the
    // last row if fewer are left.
    const int pagAtual = pagto_ ? pagto_->currentRow() : -1;
    for (const Lista &l : std::as_const(listas_)) {
        if (l.sql.isEmpty())
            continue;
        db::Query q(d_.Conexao);
        q.exec(l.sql);
        encher(l.grade, l.colunas, q);
        q.close();
    }
    d_.Conexao.commit();
    if (pagto_ && pagto_->rowCount() > 0)
        pagto_->setCurrentCell(std::clamp(pagAtual, 0, pagto_->rowCount() - 1), 0);
    carregando_ = false;
    // Called outright, since selecting the row above may not raise a change, and with no payments
    // at all the two lists still have to be emptied and closed.
    recarregarPagamento();
}

void TfrmCadMDFeComplementos::recarregarPagamento()
{
    // Runs before the lists are emptied: moving to another payment must not drop a component or
    // bank field still waiting to be written.
    if (!comp_->SomenteLeitura())
        comp_->GravarPendentes();
    const int r = pagto_ ? pagto_->currentRow() : -1;
    const int pag = r >= 0 && pagto_->item(r, 0) ? pagto_->item(r, 0)->data(Qt::UserRole).toInt() : 0;
    const bool antes = carregando_;
    carregando_ = true;
    for (const Lista &l : std::as_const(listas_)) {
        if (!l.sql.isEmpty())
            continue;
        // Emptied before the payment is tested, so rows of the previous one do not remain when
        // none is selected.
        l.grade->setRowCount(0);
        // with no payment both lists are closed
        l.grade->setEnabled(pag > 0);
        if (pag <= 0)
            continue;
        // The select is built from the grid's own columns with CODIGO in front, which is the order
        // encher expects. Table and column names come from the definitions in
        // CarregarComplementos, and the payment's code is bound.
        QStringList nomes;
        for (const TColuna &c : l.colunas)
            nomes << c.nome;
        db::Query q(d_.Conexao);
        q.exec(QStringLiteral("SELECT CODIGO, %1 FROM %2 WHERE FK_MDFE_PAGTO = :P ORDER BY CODIGO").arg(nomes.join(u','), l.tabela),
               {{QStringLiteral("P"), pag}});
        encher(l.grade, l.colunas, q);
        q.close();
    }
    d_.Conexao.commit();
    carregando_ = antes;
}

// accept, reject and the window's close button all end here, so comp_ is closed whichever way the
// user leaves. A failure is shown and the dialog still closes.
void TfrmCadMDFeComplementos::done(int r)
{
    try {
        comp_->Fechar();
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Falha"), QString::fromUtf8(e.what()));
    }
    QDialog::done(r);
}

// ---------------------------------------------------------------- the import

TfrmImportarMDFe::TfrmImportarMDFe(TDados &dados, int codigoMDFe, QWidget *pai) : QDialog(pai), d_(dados), codigo_(codigoMDFe)
{
    setWindowTitle(QStringLiteral("MDFe - Importar"));
    auto *f = new QGridLayout(this);
    tipo_ = new QComboBox(this);
    tipo_->addItems({QStringLiteral("CTE"), QStringLiteral("NFE")});
    tipo_->setCurrentText(QStringLiteral("NFE"));
    lerXml_ = new QCheckBox(QStringLiteral("Ler XML"), this);
    empresa_ = new QComboBox(this);
    encheCombo(empresa_, d_.Conexao, QStringLiteral("SELECT CODIGO, RAZAO FROM EMPRESA ORDER BY RAZAO"));
    escolhe(empresa_, d_.idEmpresa);
    numero_ = new QLineEdit(this);
    // Nine digits at most, so the later toInt cannot overflow.
    numero_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}")), numero_));
    caminho_ = new QLineEdit(this);
    procurar_ = new QPushButton(QStringLiteral("..."), this);
    rotulo_ = new QLabel(QStringLiteral("Empresa"), this);
    f->addWidget(new QLabel(QStringLiteral("Tipo"), this), 0, 0);
    f->addWidget(tipo_, 0, 1);
    f->addWidget(lerXml_, 0, 2);
    f->addWidget(rotulo_, 1, 0);
    f->addWidget(empresa_, 1, 1);
    // Shares its cell with the company list; AjustarModo shows one and hides the other.
    f->addWidget(caminho_, 1, 1);
    f->addWidget(procurar_, 1, 2);
    auto *rn = new QLabel(QStringLiteral("Número"), this);
    f->addWidget(rn, 2, 0);
    f->addWidget(numero_, 2, 1);
    auto *imp = new QPushButton(QStringLiteral("F2 Importar"), this);
    auto *sair = new QPushButton(QStringLiteral("Esc Sair"), this);
    f->addWidget(imp, 3, 1);
    f->addWidget(sair, 3, 2);
    // The number's label is a local and not a member, so AjustarModo cannot reach it and it is
    // hidden here, together with its field.
    connect(lerXml_, &QCheckBox::toggled, this, [this, rn] { AjustarModo(); rn->setVisible(!lerXml_->isChecked()); });
    connect(procurar_, &QPushButton::clicked, this, [this] {
        try {
            const QString a = QFileDialog::getOpenFileName(this, QStringLiteral("Abrir"), QString(), QStringLiteral("XML (*.xml)"));
            if (!a.isEmpty())
                caminho_->setText(a);
        } catch (const std::exception &) {
            TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Erro ao carregar arquivo XML!"));
        }
    });
    imp->setAutoDefault(false);
    sair->setAutoDefault(false);
    // Importar shows its own messages, and the dialog closes after it in either case; the editor
    // then reads the manifest again.
    connect(imp, &QPushButton::clicked, this, [this] { Importar(); accept(); });
    // The shortcut clicks the button, so key and mouse go the same way.
    auto *f2 = new QShortcut(QKeySequence(Qt::Key_F2), this);
    connect(f2, &QShortcut::activated, imp, &QPushButton::click);
    connect(tipo_, &QComboBox::currentIndexChanged, this, [this] { AjustarModo(); });
    connect(sair, &QPushButton::clicked, this, &QDialog::reject);
    // No signal has been raised yet, so the opening state is set by hand; until then both widgets
    // in the shared cell would be visible.
    AjustarModo();
}

// Each time this window becomes the active one it records itself in d_.vForm. The change event
// also comes on losing focus, hence the second test.
void TfrmImportarMDFe::changeEvent(QEvent *e)
{
    QDialog::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && isActiveWindow())
        d_.vForm = this;
}

// Switches between the two sources: a file path with its browse button, or a company and a number.
// It changes visibility and not content, so switching back finds what was typed.
void TfrmImportarMDFe::AjustarModo()
{
    const bool xml = lerXml_->isChecked();
    procurar_->setEnabled(xml);
    caminho_->setVisible(xml);
    empresa_->setVisible(!xml);
    numero_->setVisible(!xml);
    rotulo_->setText(xml ? QStringLiteral("Caminho") : QStringLiteral("Empresa"));
}

// A file is imported for the company in use, while the database search takes the company chosen in
// the list. A blank number is passed as 0. Both kinds of failure are shown here and come back as
// false.
bool TfrmImportarMDFe::Importar()
{
    TImportacaoMDFe imp(d_, codigo_);
    try {
        if (lerXml_->isChecked())
            imp.ImportarDoXml(tipo_->currentText(), caminho_->text(), d_.idEmpresa);
        else
            imp.ImportarDoBanco(tipo_->currentText(), empresa_->currentData().toInt(), numero_->text().toInt());
        return true;
    } catch (const TAvisoMDFe &a) {
        mostra(a);
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Falha"), QString::fromUtf8(e.what()));
    }
    return false;
}

// The registration screens are opened through this function, supplied from outside, so the editor
// does not depend on them. It is shared by all editors.
std::function<void(TDados &, TfrmCadMDFe::TCadastro, QWidget *)> TfrmCadMDFe::OnAbrirCadastro;

// Opens a registration screen and then reads the lists again, so a record just added can be
// picked. Without an opener the user is told and nothing is reloaded.
void TfrmCadMDFe::AbrirCadastro(TCadastro qual)
{
    if (!OnAbrirCadastro) {
        TDialogo::Informar(QStringLiteral("Atenção"), QStringLiteral("Esta tela ainda não está disponível nesta versão."));
        return;
    }
    // what is chosen now stays chosen once the lists are read again
    const QVariant transp = transp_->currentData(), motorista = motorista_->currentData(), placa = placa_->currentData();
    try {
        OnAbrirCadastro(d_, qual, this);
    } catch (const std::exception &e) {
        TGanchoErro::AoFalhar(this, e);
    }
    // The reload changes the lists several times, and none of that is an edit by the user. A
    // failure in the screen was already shown, and the lists are read again all the same.
    const bool antes = carregando_;
    carregando_ = true;
    carregarListas();
    escolhe(transp_, transp);
    // Same order as in carregarCabecalho: the carrier, then its drivers, then the driver. A record
    // deleted in the meantime leaves its list blank.
    carregarMotoristas();
    escolhe(motorista_, motorista);
    escolhe(placa_, placa);
    carregando_ = antes;
}
