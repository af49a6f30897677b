/*
 * Edits the device settings of the terminal rows held by regras_, showing one row at a time. The
 * constructor builds the tabs with small builders that tie a control to a column name: each adds a
 * reader to leitores_ and connects a change signal that writes back to regras_. mostrarLinha runs
 * the readers whenever the current row changes, with carregando_ raised so that loading is not
 * mistaken for editing. Salvar and Sair hand the storing over to regras_ and close the dialog. The
 * function keys are caught in eventFilter before the focused control sees them.
 */
#include "fiscal/taxfiles/ui/FrmTerminais.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "base/util/ERPUtils.h"
#include "core/data/Dados.h"
#include "core/data/ServicosVizinhos.h"
#include "fiscal/taxfiles/sat/DMSat.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace terminais;

// Empty until a program assigns it. TestarTef tests it before the call, because calling an empty
// std::function throws std::bad_function_call.
std::function<QString()> TfrmTerminais::OnAdministrativoTef;

namespace {

const QString kS = QStringLiteral("S"), kN = QStringLiteral("N");

// A tab whose page scrolls when the screen is smaller than the form (1024 x 768).
QWidget *pagina(QTabWidget *abas, const QString &titulo, QFormLayout *&form)
{
    auto *rolagem = new QScrollArea(abas);
    // Makes the page follow the width of the viewport, so that its fields stretch with the window.
    // Scroll bars appear only once the page cannot shrink any further.
    rolagem->setWidgetResizable(true);
    rolagem->setFrameShape(QFrame::NoFrame);
    auto *w = new QWidget(rolagem);
    form = new QFormLayout(w);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    rolagem->setWidget(w);
    abas->addTab(rolagem, titulo);
    return w;
}

} // namespace

// The order counts. The bound controls are all created first, so leitores_ is complete before
// regras_.Abrir loads the rows and mostrarLinha runs the readers. The builders only capture the
// column name and read no value, which is why they can run while regras_ has not been opened yet.
TfrmTerminais::TfrmTerminais(TDados &dados, QWidget *parent) : QDialog(parent), dados_(dados), regras_(dados)
{
    setWindowTitle(QStringLiteral("Configurações de Terminais"));
    auto *raiz = new QVBoxLayout(this);
    auto *meio = new QHBoxLayout;
    raiz->addLayout(meio, 1);
    lista = new QListWidget(this);
    lista->setMaximumWidth(170);
    meio->addWidget(lista);
    abas = new QTabWidget(this);
    meio->addWidget(abas, 1);

    // "Configurações"
    QFormLayout *f = nullptr;
    QWidget *p = pagina(abas, QStringLiteral("Configurações"), f);
    f->addRow(QStringLiteral("Tip de Impressora"), lista_(QStringLiteral("TIPOIMPRESSORA"), TiposImpressora(), p));
    f->addRow(QStringLiteral("Nº Inicial"), linha(QStringLiteral("NUMERACAO_INICIAL"), 10, p));
    f->addRow(QStringLiteral("Nº Vias"), linha(QStringLiteral("NVIAS"), 4, p));
    QLineEdit *serie = linha(QStringLiteral("SERIE"), 3, p);
    serie->setToolTip(QStringLiteral("Série da NFC-e deste terminal. Emitente CNPJ: 0 a 889. Produtor rural (CPF): 920 a 969. "
                                     "Não usar 890-919 (nota avulsa) nem 970-989 (PAA)."));
    f->addRow(QStringLiteral("Série"), serie);
    f->addRow(QString(), marca(QStringLiteral("USAR_NUMERO_INICIAL"), QStringLiteral("Usar Nº Inicial"), p));
    auto *escpos = new QGroupBox(QStringLiteral("Configurações ESC/POS"), p);
    auto *fe = new QFormLayout(escpos);
    fe->addRow(QStringLiteral("Modelo da Impressora"), livre(QStringLiteral("MODELO"), ModelosImpressora(), escpos));
    cbPorta = livre(QStringLiteral("PORTA"), {}, escpos);
    cbCozinha = livre(QStringLiteral("CAMINHO_COZINHA"), {}, escpos);
    cbBar = livre(QStringLiteral("CAMINHO_BAR"), {}, escpos);
    btnPortas = new QPushButton(QStringLiteral("Listar portas"), escpos);
    auto *portas = new QHBoxLayout;
    portas->addWidget(cbPorta, 1);
    portas->addWidget(btnPortas);
    fe->addRow(QStringLiteral("Caminho Padrão"), portas);
    fe->addRow(QStringLiteral("Caminho Cozinha"), cbCozinha);
    fe->addRow(QStringLiteral("Caminho Bar"), cbBar);
    fe->addRow(QStringLiteral("Caminho Impressora Gráfico"), linha(QStringLiteral("IMPRESSORA_FORTESREPORT"), 100, escpos));
    cbFechamento = lista_(QStringLiteral("TIPOFECHAMENTO"), TiposFechamento(), escpos);
    fe->addRow(QStringLiteral("Tipo de Fechamento Caixa"), cbFechamento);
    ckMeiaFolha = marca(QStringLiteral("MEIAFOLHA"), QStringLiteral("Modo Economia - Meia Folha"), escpos);
    fe->addRow(QString(), ckMeiaFolha);
    f->addRow(escpos);
    auto *vuk = new QGroupBox(QStringLiteral("Configurações do VUK"), p);
    auto *fv = new QVBoxLayout(vuk);
    fv->addWidget(marca(QStringLiteral("USAGAVETA"), QStringLiteral("Usa Gaveta"), vuk));
    fv->addWidget(marca(QStringLiteral("EH_CAIXA"), QStringLiteral("Usa controle de Caixa"), vuk));
    QCheckBox *imprime = marca(QStringLiteral("IMPRIME"), QStringLiteral("Perguntar o que fazer com o cupom"), vuk);
    imprime->setToolTip(QStringLiteral("Marcado: ao fechar a venda o caixa pergunta Imprimir, WhatsApp ou Sem imprimir.  "
                                       "Desmarcado: imprime direto, sem perguntar."));
    fv->addWidget(imprime);
    fv->addWidget(marca(QStringLiteral("IMPRIME_PREVIEW"), QStringLiteral("Preview da Impressão (Modo Gráfico)"), vuk));
    f->addRow(vuk);
    auto *paginas = new QGroupBox(QStringLiteral("Quais abas exibir no VUK ?"), p);
    auto *fp = new QHBoxLayout(paginas);
    fp->addWidget(marca(QStringLiteral("VUK"), QStringLiteral("Exibe - VUK"), paginas));
    fp->addWidget(marca(QStringLiteral("DELIVERY"), QStringLiteral("Exibe - Delivery"), paginas));
    fp->addWidget(marca(QStringLiteral("RESTAURANTE"), QStringLiteral("Exibe - Mesas"), paginas));
    f->addRow(paginas);
    auto *operacao = new QGroupBox(QStringLiteral("Tipo de Operação padrão."), p);
    auto *fo = new QFormLayout(operacao);
    cbOperacao = lista_(QStringLiteral("FLAG"), TiposOperacao(), operacao);
    fo->addRow(QStringLiteral("Selecione o tipo"), cbOperacao);
    // Two by two, so the form fits a 1024-pixel screen.
    auto *botoes = new QGridLayout;
    botoes->addWidget(marca(QStringLiteral("EXIBE_F4"), QStringLiteral("Botão F4 - Transmitir (NFCe) "), operacao), 0, 0);
    botoes->addWidget(marca(QStringLiteral("EXIBE_F5"), QStringLiteral("Botão F5 - Pedido "), operacao), 0, 1);
    botoes->addWidget(marca(QStringLiteral("EXIBE_F6"), QStringLiteral("Botão F6 - Finalizar"), operacao), 1, 0);
    botoes->addWidget(marca(QStringLiteral("EXIBE_F7"), QStringLiteral("Botão F7 - NFe Online"), operacao), 1, 1);
    fo->addRow(botoes);
    f->addRow(operacao);

    // "Balanças"
    p = pagina(abas, QStringLiteral("Balanças"), f);
    auto *explica = new QLabel(QStringLiteral("Esta balança envia o peso na hora da venda, para os produtos marcados como pesados. "
                                              "A balança de seção, que imprime etiquetas, é configurada em outro lugar."),
                               p);
    explica->setWordWrap(true);
    f->addRow(explica);
    f->addRow(QStringLiteral("Balança"), indice(QStringLiteral("BALANCA_MARCA"), MarcasBalanca(), p));
    f->addRow(QStringLiteral("Porta"), livre(QStringLiteral("BALANCA_PORTA"), PortasBalanca(), p));
    f->addRow(QStringLiteral("Velocidade"), livre(QStringLiteral("BALANCA_VELOCIDADE"), VelocidadesBalanca(), p));
    f->addRow(QStringLiteral("Data Bits"), livre(QStringLiteral("BALANCA_DATABITS"), DataBitsBalanca(), p));
    f->addRow(QStringLiteral("Paridade"), lista_(QStringLiteral("BALANCA_PARIDADE"), ParidadesBalanca(), p));
    f->addRow(QStringLiteral("Stop Bits"), lista_(QStringLiteral("BALANCA_STOPBITS"), StopBitsBalanca(), p));
    f->addRow(QStringLiteral("Handshaking"), lista_(QStringLiteral("BALANCA_HANDSHAKING"), HandshakesBalanca(), p));
    QCheckBox *peso = marca(QStringLiteral("LER_PESO"), QStringLiteral("Ler peso da balança neste caixa"), p);
    peso->setToolTip(QStringLiteral("Liga a balança serial deste caixa: ao lançar um produto marcado como \"Produto Pesado\", o VUK "
                                    "consulta a balança e usa o peso como quantidade."));
    f->addRow(peso);

    // "SAT"
    p = pagina(abas, QStringLiteral("SAT"), f);
    f->addRow(QStringLiteral("Tipo"), livre(QStringLiteral("TIPO_SAT_DLL"), TiposSat(), p));
    QLineEdit *dll = linha(QStringLiteral("CAMINHO_SAT_DLL"), 200, p);
    auto *btnDll = new QPushButton(QStringLiteral("..."), p);
    auto *ld = new QHBoxLayout;
    ld->addWidget(dll, 1);
    ld->addWidget(btnDll);
    f->addRow(QStringLiteral("Caminho da DLL SAT"), ld);
    f->addRow(QString(), marca(QStringLiteral("MODELO_SAT_DLL"), QStringLiteral("Emulador"), p));
    cbVersaoSat = new QComboBox(p);
    cbVersaoSat->addItems(VersoesSat());
    f->addRow(QStringLiteral(" Versão"), cbVersaoSat);
    btnTestarSat = new QPushButton(QStringLiteral("Testar SAT"), p);
    f->addRow(btnTestarSat);
    connect(btnDll, &QPushButton::clicked, this, [this, dll] {
        const QString arquivo = QFileDialog::getOpenFileName(this, QStringLiteral("Selecione DLL"), dados_.PastaPrograma(),
                                                             QStringLiteral("Biblioteca SAT (*.so *.dll *.DLL);;Todos (*)"));
        if (!arquivo.isEmpty())
            dll->setText(arquivo);
    });

    // "ECF"
    p = pagina(abas, QStringLiteral("ECF"), f);
    auto *ecf = new QGroupBox(QStringLiteral("Configurações da ECF Fiscal"), p);
    auto *fc = new QFormLayout(ecf);
    cbVelocidade = livre(QStringLiteral("VELOCIDADE"), VelocidadesImpressora(), ecf);
    fc->addRow(QStringLiteral("Velocidade"), cbVelocidade);
    fc->addRow(QStringLiteral("Página Código"), livre(QStringLiteral("PAGINA_CODIGO"), PaginasCodigo(), ecf));
    fc->addRow(QStringLiteral("Colunas"), linha(QStringLiteral("COLUNAS"), 6, ecf));
    fc->addRow(QStringLiteral("Largura Bobina"), linha(QStringLiteral("LARGURA_BOBINA"), 6, ecf));
    fc->addRow(QStringLiteral("Tamanho Fonte"), linha(QStringLiteral("TAMANHO_FONTE"), 6, ecf));
    fc->addRow(QStringLiteral("Marg. Esquerda"), linha(QStringLiteral("MARGEM_ESQUERDA"), 12, ecf));
    fc->addRow(QStringLiteral("Marg. Direita"), linha(QStringLiteral("MARGEM_DIREITA"), 12, ecf));
    edtMargemInferior = linha(QStringLiteral("MARGEM_INFERIOR"), 12, ecf);
    fc->addRow(QStringLiteral("Marg. Inferior"), edtMargemInferior);
    edtMargemSuperior = linha(QStringLiteral("MARGEM_SUPERIOR"), 12, ecf);
    fc->addRow(QStringLiteral("Marg. Superior"), edtMargemSuperior);
    fc->addRow(QStringLiteral("Linhas Entre Cupons"), linha(QStringLiteral("LINHAS_ENTRE_CUPOM"), 1, ecf));
    fc->addRow(QStringLiteral("Espaço Entre Linhas"), linha(QStringLiteral("ESPACO_ENTRE_LINHAS"), 1, ecf));
    auto *logo = new QGroupBox(QStringLiteral("Logo Marca"), ecf);
    auto *fl = new QHBoxLayout(logo);
    // Only the first element names std::pair; the others take its type. The literals decay to
    // const char*, so captions of different lengths fit one list. Column names are plain Latin-1,
    // while the captions go through fromUtf8 so that accents survive; the same pattern serves the
    // loops of the TEF tab.
    for (const auto &[col, rot] : {std::pair{"L1", "KC1"}, {"L2", "KC2"}, {"L3", "Fator X"}, {"L4", "Fator Y"}}) {
        fl->addWidget(new QLabel(QString::fromUtf8(rot), logo));
        fl->addWidget(linha(QString::fromLatin1(col), 6, logo));
    }
    fc->addRow(logo);
    fc->addRow(marca(QStringLiteral("QRCODE_LATERAL"), QStringLiteral("Imprimir QrCOde/Logo Lateral"), ecf));
    f->addRow(ecf);

    // "TEF/POS"
    p = pagina(abas, QStringLiteral("TEF/POS"), f);
    cbTef = indice(QStringLiteral("TEF_GERENCIADOR"), GerenciadoresTef(), p);
    f->addRow(QStringLiteral("Gerenciador TEF"), cbTef);
    f->addRow(QStringLiteral("Arq.Log:"), linha(QStringLiteral("TEF_LOG"), 200, p));
    for (const auto &[col, rot] : {std::pair{"TEF_SOFT_HOUSE", "Razão Social"}, {"TEF_APLICACAO", "Nome Aplicação"}, {"TEF_VERSAO", "Versão"}}) {
        QLineEdit *e = linha(QString::fromLatin1(col), 100, p);
        // A read-only line never emits textEdited, so these three fields display the row's values
        // and cannot change them.
        e->setReadOnly(true);
        f->addRow(QString::fromUtf8(rot), e);
    }
    f->addRow(QStringLiteral("Nº Lógico do Estabelecimento (PDC)"), linha(QStringLiteral("NUMERO_LOJA"), 10, p));
    auto *param = new QGroupBox(QStringLiteral("Parâmetros TEF"), p);
    auto *ft = new QFormLayout(param);
    ft->addRow(QStringLiteral("QRCode"), lista_(QStringLiteral("TEF_QRCODE"), QrCodeTef(), param));
    ft->addRow(QStringLiteral("Imprime Via Cliente"), lista_(QStringLiteral("TEF_VIA_CLIENTE"), ViaClienteTef(), param));
    ft->addRow(QStringLiteral("Transação Pendente"), lista_(QStringLiteral("TEF_TRANSACAO_PENDENTE"), PendenteTef(), param));
    ft->addRow(QStringLiteral("Pendência na Inicialização"), lista_(QStringLiteral("TEF_PENDENCIA_INICIALIZACAO"), PendenciaInicioTef(), param));
    for (const auto &[col, rot] : {std::pair{"TEF_TERMINAL_AUTOATENDIMENTO", "Terminal de Auto Atendimento"},
                                   {"TEF_CONFIRMA_TRANS_AUTO", "Confirma Transação Auto"},
                                   {"TEF_VIA_REDUZIDA", "Imprimir Via Reduzida"},
                                   {"TEF_SUPORTA_DESCONTO", "Suporta Desconto"},
                                   {"TEF_SUPORTA_SAQUE", "Suporta Saque"}})
        ft->addRow(marca(QString::fromLatin1(col), QString::fromUtf8(rot), param));
    f->addRow(param);
    f->addRow(marca(QStringLiteral("USA_TEF"), QStringLiteral("Usa TEF"), p));
    btnTestarTef = new QPushButton(QStringLiteral("Testar TEF"), p);
    f->addRow(btnTestarTef);

    auto *rodape = new QHBoxLayout;
    btnExcluir = new QPushButton(QStringLiteral("F4 | Excluir Terminal"), this);
    btnSalvar = new QPushButton(QStringLiteral("F10 | Salvar"), this);
    btnSair = new QPushButton(QStringLiteral("ESC | Sair"), this);
    rodape->addWidget(btnExcluir);
    rodape->addStretch();
    rodape->addWidget(btnSalvar);
    rodape->addWidget(btnSair);
    raiz->addLayout(rodape);

    connect(btnExcluir, &QPushButton::clicked, this, &TfrmTerminais::Excluir);
    connect(btnSalvar, &QPushButton::clicked, this, &TfrmTerminais::Salvar);
    connect(btnSair, &QPushButton::clicked, this, &TfrmTerminais::Sair);
    connect(btnTestarTef, &QPushButton::clicked, this, &TfrmTerminais::TestarTef);
    connect(btnTestarSat, &QPushButton::clicked, this, &TfrmTerminais::TestarSat);
    connect(btnPortas, &QPushButton::clicked, this, &TfrmTerminais::ListarPortas);
    // This connection has to come after the one made inside lista_. Qt calls slots in the order
    // they were connected, so the new TIPOFECHAMENTO is already in regras_ when MeiaFolhaVisivel
    // is asked; the other way round it would answer for the previous choice.
    connect(cbFechamento, &QComboBox::currentIndexChanged, this, [this] { ckMeiaFolha->setVisible(regras_.MeiaFolhaVisivel()); });
    connect(lista, &QListWidget::currentRowChanged, this, &TfrmTerminais::trocarLinha);

    // The form sees the keys before its controls (a list would take F4 to open itself).
    installEventFilter(this);
    // Has to run after the last control is created, since findChildren sees only the widgets that
    // exist at this moment. A control added below this loop would handle F4 itself before the
    // dialog got the key.
    for (QWidget *w : findChildren<QWidget *>())
        w->installEventFilter(this);
    resize(900, 640);

    regras_.Abrir(TDados::Getcomputer());
    for (int i = 0; i < regras_.Quantidade(); ++i)
        lista->addItem(regras_.Nome(i));
    const QString versao = regras_.VersaoSat();
    // This combo is not tied to a column: it has no reader in leitores_, it is filled once here,
    // and its text is passed to regras_.Salvar as an argument. A version that is not in
    // VersoesSat() gives indexOf -1, which leaves the combo without a selection, and Salvar then
    // passes an empty text.
    cbVersaoSat->setCurrentIndex(VersoesSat().indexOf(versao));
    mostrarLinha();
}

// Only the exact text "S" ticks the box; a null or any other value shows as unticked. Showing a
// row does not normalise it: "N" is written only when the user toggles the box, so a null column
// stays null until then.
QCheckBox *TfrmTerminais::marca(const QString &coluna, const QString &texto, QWidget *pai)
{
    auto *c = new QCheckBox(texto, pai);
    controles_.insert(coluna, c);
    leitores_ << [this, c, coluna] { c->setChecked(regras_.Texto(coluna) == kS); };
    connect(c, &QCheckBox::toggled, this, [this, coluna](bool v) {
        if (!carregando_)
            regras_.Definir(coluna, v ? kS : kN);
    });
    return c;
}

// Shows o.Rotulo but stores o.Valor, kept as the item's data. The items are added before the
// signal is connected because the first addItem on an empty combo selects index 0, and carregando_
// is still false during construction, so an earlier connection would write that default into
// regras_.
QComboBox *TfrmTerminais::lista_(const QString &coluna, const QVector<TOpcao> &opcoes, QWidget *pai)
{
    auto *c = new QComboBox(pai);
    for (const TOpcao &o : opcoes)
        c->addItem(o.Rotulo, o.Valor);
    controles_.insert(coluna, c);
    // findData gives -1 for a value outside the options, which shows a blank combo. The i >= 0
    // test below keeps that blank from being written, so the unknown value stays in the row until
    // the user picks an option.
    leitores_ << [this, c, coluna] { c->setCurrentIndex(c->findData(regras_.Texto(coluna))); };
    connect(c, &QComboBox::currentIndexChanged, this, [this, c, coluna](int i) {
        if (!carregando_ && i >= 0)
            regras_.Definir(coluna, c->itemData(i).toString());
    });
    return c;
}

// Binds a combo by position instead of by key. An ordinary column keeps the position as text:
// picking the third item stores "2". TEF_GERENCIADOR is the exception, written as an integer and
// read through IndiceTef, so reading and writing must be changed together. The order of the items
// is part of the stored data; inserting one in the middle would change the meaning of rows already
// saved.
QComboBox *TfrmTerminais::indice(const QString &coluna, const QStringList &itens, QWidget *pai)
{
    auto *c = new QComboBox(pai);
    c->addItems(itens);
    controles_.insert(coluna, c);
    const bool tef = coluna == QLatin1String("TEF_GERENCIADOR");
    leitores_ << [this, c, coluna, tef] {
        if (tef) {
            c->setCurrentIndex(regras_.IndiceTef());
            return;
        }
        bool ok = false;
        const int i = regras_.Texto(coluna).toInt(&ok);
        // An empty or non-numeric text selects nothing. Without the ok test, toInt would return 0
        // and the first item would look chosen.
        c->setCurrentIndex(ok ? i : -1);
    };
    connect(c, &QComboBox::currentIndexChanged, this, [this, coluna, tef](int i) {
        if (!carregando_ && i >= 0)
            regras_.Definir(coluna, tef ? QVariant(i) : QVariant(QString::number(i)));
    });
    return c;
}

// The items are only suggestions: a stored text that is not among them is still shown and kept.
// currentTextChanged fires both for typing and for picking, and also for setCurrentText, hence the
// carregando_ test. Blank text is stored as a null value, not as an empty string.
QComboBox *TfrmTerminais::livre(const QString &coluna, const QStringList &itens, QWidget *pai)
{
    auto *c = new QComboBox(pai);
    c->setEditable(true);
    c->addItems(itens);
    controles_.insert(coluna, c);
    leitores_ << [this, c, coluna] { c->setCurrentText(regras_.Texto(coluna)); };
    connect(c, &QComboBox::currentTextChanged, this, [this, coluna](const QString &t) {
        if (!carregando_)
            regras_.Definir(coluna, t.trimmed().isEmpty() ? QVariant() : QVariant(t.trimmed()));
    });
    return c;
}

// The column's type is not declared anywhere here. It is taken from the value the row holds: a
// db::Decimal is shown in Brazilian format with two decimals, anything else as trimmed text. The
// text is not reformatted while the user types; that waits for the next mostrarLinha.
QLineEdit *TfrmTerminais::linha(const QString &coluna, int tamanho, QWidget *pai)
{
    auto *e = new QLineEdit(pai);
    e->setMaxLength(tamanho);
    controles_.insert(coluna, e);
    leitores_ << [this, e, coluna] {
        const QVariant v = regras_.Valor(coluna);
        e->setText(v.canConvert<db::Decimal>() && v.userType() == qMetaTypeId<db::Decimal>() ? v.value<db::Decimal>().toBrazilian(2)
                                                                                             : v.toString().trimmed());
    };
    connect(e, &QLineEdit::textEdited, this, [this, coluna](const QString &t) {
        if (carregando_)
            return;
        const QVariant atual = regras_.Valor(coluna);
        // The name test covers margins that are still null: they carry no Decimal type yet, and by
        // type alone the typed number would be stored as text.
        if (atual.userType() == qMetaTypeId<db::Decimal>() || coluna.startsWith(QLatin1String("MARGEM_"))) {
            QString n = t.trimmed();
            // Turns Brazilian notation into the dotted form that Decimal::fromString receives.
            // Dots go first, as thousands marks, then the comma becomes the decimal point:
            // "1.234,50" becomes "1234,50" and then "1234.50". In the opposite order the new
            // decimal point would be removed too, giving "123450".
            n.remove(QLatin1Char('.')).replace(QLatin1Char(','), QLatin1Char('.'));
            regras_.Definir(coluna, n.isEmpty() ? QVariant() : QVariant::fromValue(db::Decimal::fromString(n)));
            return;
        }
        regras_.Definir(coluna, t.trimmed().isEmpty() ? QVariant() : QVariant(t.trimmed()));
    });
    return e;
}

// Copies the current row of regras_ into the screen. carregando_ must be up before setCurrentRow,
// which emits currentRowChanged and would otherwise re-enter trocarLinha, and must stay up through
// the readers, whose setters emit the same signals as a user's choice. With no current row
// (Atual() below 0) the tabs and the delete button are disabled, so nothing can be edited without
// a row behind it.
void TfrmTerminais::mostrarLinha()
{
    carregando_ = true;
    lista->setCurrentRow(regras_.Atual());
    for (const auto &ler : leitores_)
        ler();
    ckMeiaFolha->setVisible(regras_.MeiaFolhaVisivel());
    const bool tem = regras_.Atual() >= 0;
    abas->setEnabled(tem);
    btnExcluir->setEnabled(tem);
    carregando_ = false;
}

// Runs when the user selects another terminal. The test against Atual() skips a reload when the
// list merely reports the row already shown. IrPara has to come before mostrarLinha, because the
// readers take their values from the current row.
void TfrmTerminais::trocarLinha(int i)
{
    if (carregando_ || i == regras_.Atual())
        return;
    regras_.IrPara(i);
    mostrarLinha();
}

// The identification is done at the first display only; mostrado_ keeps a hide and show from
// repeating it and from jumping back to the first tab. The company name stays empty when the
// company query is closed or has no record. mostrarLinha runs again at the end because the fields
// were filled by the constructor, before IdentificarTef was called.
void TfrmTerminais::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (mostrado_)
        return;
    mostrado_ = true;
    abas->setCurrentIndex(0);
    if (regras_.Atual() < 0)
        return;
    // What the card terminal tells the acquirer, stored with the row.
    const QString razao = dados_.qryEmpresa.Ativa() && !dados_.qryEmpresa.Vazia() ? dados_.qryEmpresa.Texto(QStringLiteral("RAZAO")) : QString();
    QString titulo = dados_.NomeDoSistema();
    regras_.IdentificarTef(razao.trimmed(), titulo, GetExeVersao(QCoreApplication::applicationFilePath(), true, false),
                           dados_.PastaPrograma());
    mostrarLinha();
}

// Only TResultadoSalvar::Salvo leaves the switch and closes the dialog with accept. The two
// missing-field results return after their message, so the dialog stays open with what was typed.
void TfrmTerminais::Salvar()
{
    const QString versao = cbVersaoSat->currentIndex() >= 0 ? cbVersaoSat->currentText() : QStringLiteral("");
    switch (regras_.Salvar(versao)) {
    case TResultadoSalvar::FaltaVelocidade:
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Selecione o campo velocidade de impressão!"));
        return;
    case TResultadoSalvar::FaltaVersao:
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Selecione uma Versão ! "));
        return;
    case TResultadoSalvar::Salvo:
        break;
    }
    TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("Dados gravados com sucesso! Reinicie o sistema para aplicar as configurações."));
    accept();
}

// Leaves through reject after asking regras_ to save. The result is not examined, so a missing
// field that would hold Salvar back does not keep the user in the dialog.
void TfrmTerminais::Sair()
{
    regras_.Salvar(QString(), false);
    reject();
}

void TfrmTerminais::Excluir()
{
    if (regras_.Atual() < 0)
        return;
    if (TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Deseja realmente excluir terminal?"))) {
        // Taken before regras_.Excluir so that the list item removed below is the one that matches
        // the deleted row, wherever the current position ends up afterwards.
        const int i = regras_.Atual();
        regras_.Excluir();
        carregando_ = true;
        // takeItem hands the item over to the caller, hence the delete. Removing the selected item
        // makes the list choose another and emit currentRowChanged; carregando_ stops trocarLinha
        // from moving regras_ in response, and mostrarLinha then selects the row that regras_ says
        // is current.
        delete lista->takeItem(i);
        carregando_ = false;
        mostrarLinha();
    }
}

// Works in two stages, and the second needs the first: the TEF layer is started with values read
// from regras_ through a callback that receives column names, and only if that succeeds is the
// administrative menu opened.
void TfrmTerminais::TestarTef()
{
    // The settings as the screen shows them (saved or not), the layer started again with them.
    const bool iniciado = dados_.InicializaTefCom([this](const char *campo) { return regras_.Valor(QString::fromLatin1(campo)); });
    if (!iniciado) {
        TDialogo::Erro(QStringLiteral("Falha"),
                       QStringLiteral("Não foi possível inicializar o TEF com as configurações desta tela. Verifique os dados."));
        return;
    }
    if (!OnAdministrativoTef) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Este programa não abre o menu administrativo do TEF."));
        return;
    }
    // The terminal's administrative menu; a refusal is shown with the terminal's text.
    try {
        // An empty answer means the operation went through and shows no message. The call sits in
        // a try block because this runs as a slot, and Qt does not support exceptions escaping
        // from a slot into its event loop.
        const QString recusa = OnAdministrativoTef();
        if (!recusa.isEmpty())
            TDialogo::Avisar(QStringLiteral("TEF"), QStringLiteral("O terminal recusou a operação administrativa:\r\n") + recusa);
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Falha na operação administrativa do TEF:\r\n") + QString::fromUtf8(e.what()));
    }
}

// Unlike TestarTef, this does not pass the values on screen: ConfiguraSAT receives a terminal
// name, which is the session's nometerminal or, when that is empty, the computer's name. The row
// selected in the list therefore plays no part in the choice. Only the response code 8000 is
// reported as initialised; any other shows the message of the response, and exceptions end in the
// error dialog.
void TfrmTerminais::TestarSat()
{
    try {
        sat::TDMSat dm(dados_);
        dm.ConfiguraSAT(dados_.nometerminal.isEmpty() ? TDados::Getcomputer() : dados_.nometerminal);
        // Declared after dm, so it is destroyed first, also when an exception leaves the block.
        const std::unique_ptr<sat::DispositivoSat> d = dm.Dispositivo();
        const sat::RespostaSat r = sat::lerResposta(d->consultarSat(1));
        if (r.codigo == 8000) {
            TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("SAT/MFE Inicializado"));
            return;
        }
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("SAT/MFE não Inicializado. Motivo: \r\n") + r.mensagem);
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Erro ao tentar inicializar o SAT/MFE: \r\n") + QString::fromUtf8(e.what()));
    }
}

void TfrmTerminais::ListarPortas()
{
    const QStringList portas = PortasImpressora(QStringLiteral("/dev"), FilasCupsDoComputador());
    for (QComboBox *c : {cbPorta, cbCozinha, cbBar}) {
        // The text has to be saved first, because clear and addItems both change what the combo
        // shows: empty, then the first port found. carregando_ keeps those passing values out of
        // the row. Restoring the text works even when it is not among the ports, so a printer that
        // is switched off at the moment does not lose its configured path.
        const QString atual = c->currentText();
        carregando_ = true;
        c->clear();
        c->addItems(portas);
        c->setCurrentText(atual);
        carregando_ = false;
    }
}

// Handles the shortcuts for the dialog and its controls alike; returning true ends the event
// there. Esc is taken here because QDialog's own handling would call reject directly and skip the
// save done by Sair.
bool TfrmTerminais::eventFilter(QObject *o, QEvent *e)
{
    if (e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        // A key held down acts once: the repeats of F4 and F10 are swallowed, so they neither ask
        // for another deletion nor save again.
        if (k->isAutoRepeat() && (k->key() == Qt::Key_F4 || k->key() == Qt::Key_F10))
            return true;
        switch (k->key()) {
        case Qt::Key_Escape:
            Sair();
            return true;
        case Qt::Key_F4:
            Excluir();
            return true;
        case Qt::Key_F10:
            Salvar();
            return true;
        case Qt::Key_F5:
            // F5 saves only when the key reaches the operation list itself; from other controls it
            // goes on to its normal handling.
            if (o == cbOperacao) {
                Salvar();
                return true;
            }
            break;
        default:
            break;
        }
    }
    return QDialog::eventFilter(o, e);
}
