/*
 * Shows and edits the settings in a tabbed dialog. montar builds the pages and ties widgets to
 * columns: plain fields through a Vinculo in vinculos_, secrets through segredos_. carregar fills
 * the widgets from the datasets of regras_, descarregar copies the bound ones back, and tela
 * gathers the values that have no Vinculo. Saving, validating the certificate and querying the
 * service each run descarregar first and tela next, so they work on what is on screen. A second
 * dialog at the end works out a scale label's layout from one printed label and returns it for the
 * user to apply.
 */
#include "registers/config/ui/FrmConfig.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "checkout/EtiquetaBalanca.h"
#include "core/data/Dados.h"
#include "platform/db/DataSet.h"
#include "registers/config/ConexaoApp.h"
#include "registers/config/ui/PaginaEtiquetas.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

using db::DataSet;

namespace {

// Each code serves as both key and caption of the UF list. carregar compares the key with the
// stored text, so a code must be spelled exactly as the column holds it.
const char *const kUFs[] = {"AC", "AL", "AP", "AM", "BA", "CE", "DF", "ES", "GO", "MA", "MT", "MS", "MG", "PA",
                            "PB", "PR", "PE", "PI", "RJ", "RN", "RS", "RO", "RR", "SC", "SP", "SE", "TO"};

// Gives each name its position as key, so the order of the names is part of the stored data: in
// {"ve200", "ve300", "ve310", "ve400"}, ve400 is stored as 3. A new name belongs at the end; one
// put in the middle would shift the meaning of values already saved. With chaveTexto the key is
// the text "3" instead of the number.
std::vector<std::pair<QVariant, QString>> numerados(std::initializer_list<const char *> nomes, bool chaveTexto = false)
{
    std::vector<std::pair<QVariant, QString>> r;
    int i = 0;
    for (const char *n : nomes) {
        r.push_back({chaveTexto ? QVariant(QString::number(i)) : QVariant(i), QString::fromUtf8(n)});
        ++i;
    }
    return r;
}

// The preview of the scale label: the sample code in 13 cells, the value's cells in green.
class TPreviaEtiqueta : public QWidget {
public:
    // Keeps pointers to the two edits and reads their text at every paint, so it holds no copy of
    // the layout. It does not watch them itself: montar connects their textChanged to update().
    TPreviaEtiqueta(QLineEdit *pos, QLineEdit *tam, QWidget *pai) : QWidget(pai), pos_(pos), tam_(tam) { setMinimumHeight(60); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QString codigo = QStringLiteral("2001100664593");
        // Whole-pixel cells: a width of 400 gives 30 per cell and leaves 10 pixels blank at the
        // right. Below 13 pixels the cell width is 0 and nothing is drawn.
        const int largura = width() / 13;
        if (largura == 0)
            return;
        // Keeps 14 pixels under the cells for the position numbers. When that would leave less
        // than 6 for the cells (a height under 20), they take the whole height and the numbers get
        // a rectangle of height 0.
        int altura = height() - 14;
        if (altura < 6)
            altura = height();
        const int p = config::NumeroDoLayout(pos_->text(), 8), t = config::NumeroDoLayout(tam_->text(), 5);
        QPainter g(this);
        QFont fixa = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        for (int i = 1; i <= 13; ++i) {
            const QRect r((i - 1) * largura, 0, largura, altura);
            // The ends are tested first, so cells 1 and 13 stay grey even if the value's range
            // reaches them. With position 8 and size 5 the green cells are 8 to 8 + 5 - 1 = 12,
            // which hold 66459 of the sample code, and cells 2 to 7 are left light as the product
            // code.
            const QColor cor = i == 1 || i == 13 ? QColor(0xC8, 0xC8, 0xC8) : i >= p && i <= p + t - 1 ? QColor(0x7C, 0xD9, 0x7C) : QColor(0xF4, 0xF4, 0xF4);
            g.fillRect(r, cor);
            g.setPen(Qt::gray);
            g.drawRect(r.adjusted(0, 0, -1, -1));
            fixa.setBold(true);
            fixa.setPointSize(11);
            g.setFont(fixa);
            g.setPen(Qt::black);
            g.drawText(r, Qt::AlignHCenter | Qt::AlignTop, codigo.mid(i - 1, 1));
            fixa.setBold(false);
            fixa.setPointSize(6);
            g.setFont(fixa);
            g.drawText(QRect(r.left(), altura, largura, height() - altura), Qt::AlignHCenter | Qt::AlignTop, QString::number(i));
        }
    }

private:
    QLineEdit *pos_, *tam_;
};

} // namespace

// Ties one widget to one column. carregar and descarregar static_cast w according to tipo, so tipo
// must match the widget's real class: Texto a QLineEdit, Lista a QComboBox, SimNao a QCheckBox.
// The widget belongs to its Qt parent, not to this struct.
struct TfrmConfig::Vinculo {
    enum Tipo { Texto, Lista, SimNao };
    Tipo tipo;
    QString coluna;
    QWidget *w;
    // Chooses the dataset: false for regras_.Config(), true for regras_.Sped(). simNao takes it as
    // an argument; for lists, montar sets it on the binding after lista has added it.
    bool sped = false;
};

// The order matters: carregar walks the bindings that montar creates and reads the datasets that
// Abrir opens. montar runs while those datasets are not yet open, so it may touch them only inside
// handlers that run later.
TfrmConfig::TfrmConfig(TDados &dados, QWidget *parent) : QDialog(parent), d_(dados), regras_(dados)
{
    setWindowTitle(QStringLiteral("Configurações"));
    resize(980, 640);
    montar();
    regras_.Abrir();
    carregar();
}

// Defined here, where Vinculo is a complete type: vinculos_ owns the bindings through unique_ptr,
// and deleting them needs the full definition.
TfrmConfig::~TfrmConfig() = default;

// Adds a tab and returns the widget inside its scroll area. The field helpers cast that widget's
// layout to QFormLayout, so a page passed to them must come from here. The tab itself is the
// scroll area, which is why focar climbs the parents to find it.
QWidget *TfrmConfig::pagina(const QString &titulo)
{
    auto *area = new QScrollArea(abas);
    area->setWidgetResizable(true);
    auto *w = new QWidget(area);
    new QFormLayout(w);
    area->setWidget(w);
    abas->addTab(area, titulo);
    return w;
}

// Adds a text field bound to a Config column; the column also becomes the object name, by which
// eventFilter recognizes its field. A tamanho of 0 or less leaves Qt's default length limit. With
// pasta the field gets a "..." button that picks a folder.
QLineEdit *TfrmConfig::texto(QWidget *pag, const QString &rotulo, const QString &coluna, int tamanho, bool pasta)
{
    auto *e = new QLineEdit(pag);
    if (tamanho > 0)
        e->setMaxLength(tamanho);
    e->setObjectName(coluna);
    auto *form = static_cast<QFormLayout *>(pag->layout());
    if (pasta) {
        auto *linha = new QHBoxLayout;
        linha->addWidget(e);
        auto *b = new QToolButton(pag);
        b->setText(QStringLiteral("..."));
        linha->addWidget(b);
        connect(b, &QToolButton::clicked, this, [this, e] {
            // The chooser starts in the typed folder, or in the program's when the field is blank.
            // Cancelling returns an empty string, and the field then keeps its text.
            const QString inicio = e->text().trimmed().isEmpty() ? d_.PastaPrograma() : e->text().trimmed();
            const QString p = QFileDialog::getExistingDirectory(this, QStringLiteral("Selecione a pasta"), inicio);
            if (!p.isEmpty())
                e->setText(QDir::toNativeSeparators(p));
        });
        form->addRow(rotulo, linha);
    } else {
        form->addRow(rotulo, e);
    }
    vinculos_.push_back(std::make_unique<Vinculo>(Vinculo{Vinculo::Texto, coluna, e}));
    return e;
}

// Adds a masked field that goes into segredos_ and not into vinculos_, so descarregar does not
// copy its raw text into the dataset. carregar fills it with TextoInicialSegredo, and tela passes
// the text on to regras_, which can tell the marker for a stored secret from a typed one.
QLineEdit *TfrmConfig::segredo(QWidget *pag, const QString &rotulo, const QString &coluna, int tamanho)
{
    auto *e = new QLineEdit(pag);
    e->setObjectName(coluna);
    e->setEchoMode(QLineEdit::Password);
    // The field must hold the whole marker: setText would cut it at a shorter limit, and the cut
    // text would no longer equal MarcadorSegredo() and would pass for a typed secret.
    if (tamanho > 0)
        e->setMaxLength(qMax(tamanho, config::MarcadorSegredo().size()));
    static_cast<QFormLayout *>(pag->layout())->addRow(rotulo, e);
    segredos_.insert(coluna, e);
    return e;
}

// Shows the name and keeps the key as the item's data. carregar selects by key and descarregar
// writes the key with the type given here, so a number stays a number and a text a text. The combo
// is returned for callers that must connect or enable it.
QComboBox *TfrmConfig::lista(QWidget *pag, const QString &rotulo, const QString &coluna,
                             const std::vector<std::pair<QVariant, QString>> &itens)
{
    auto *c = new QComboBox(pag);
    c->setObjectName(coluna);
    for (const auto &[chave, nome] : itens)
        c->addItem(nome, chave);
    static_cast<QFormLayout *>(pag->layout())->addRow(rotulo, c);
    vinculos_.push_back(std::make_unique<Vinculo>(Vinculo{Vinculo::Lista, coluna, c}));
    return c;
}

// Adds a box bound to an S/N column; sped sends the binding to the SPED dataset instead of Config.
QCheckBox *TfrmConfig::simNao(QWidget *pag, const QString &rotulo, const QString &coluna, bool sped)
{
    auto *c = new QCheckBox(rotulo, pag);
    c->setObjectName(coluna);
    static_cast<QFormLayout *>(pag->layout())->addRow(QString(), c);
    vinculos_.push_back(std::make_unique<Vinculo>(Vinculo{Vinculo::SimNao, coluna, c, sped}));
    return c;
}

// Builds every page and the footer once, before any value is loaded. abas must exist before the
// first call to pagina, and p is reassigned for each page, so handlers capture the single widgets
// they need and not p.
void TfrmConfig::montar()
{
    auto *raiz = new QVBoxLayout(this);
    auto *cab = new QHBoxLayout;
    cab->addWidget(new QLabel(QStringLiteral("Empresa:"), this));
    lblEmpresa = new QLabel(this);
    QFont f = lblEmpresa->font();
    f.setBold(true);
    lblEmpresa->setFont(f);
    cab->addWidget(lblEmpresa, 1);
    raiz->addLayout(cab);
    abas = new QTabWidget(this);
    raiz->addWidget(abas, 1);

    // "WebService"
    QWidget *p = pagina(QStringLiteral("WebService"));
    lista(p, QStringLiteral("Ambiente"), QStringLiteral("AMBIENTE"), {{0, QStringLiteral("Produção")}, {1, QStringLiteral("Homologação")}});
    {
        std::vector<std::pair<QVariant, QString>> ufs;
        for (const char *uf : kUFs)
            ufs.push_back({QString::fromLatin1(uf), QString::fromLatin1(uf)});
        lista(p, QStringLiteral("Selecione UF de Destino:"), QStringLiteral("UF"), ufs);
    }
    texto(p, QStringLiteral("Tentativas"), QStringLiteral("TENTATIVAS"), 5);
    texto(p, QStringLiteral("Intervalo"), QStringLiteral("INTERVALO"), 5);
    texto(p, QStringLiteral("Aguardar"), QStringLiteral("AGUARDAR"), 5)
        ->setToolTip(QStringLiteral("Aguardar quantos segundos para primeira consulta de retorno de envio"));
    lista(p, QStringLiteral("Tipo de Aplicativo"), QStringLiteral("TIPO_APLICATIVO"),
          {{QStringLiteral("N"), QStringLiteral("NFC-e")}, {QStringLiteral("S"), QStringLiteral("SAT")}});
    texto(p, QStringLiteral("Proxy - Host"), QStringLiteral("PROXY_HOST"), 100);
    texto(p, QStringLiteral("Proxy - Porta"), QStringLiteral("PROXY_PORTA"), 50);
    texto(p, QStringLiteral("Proxy - Usuário"), QStringLiteral("PROXY_USUARIO"), 50);
    segredo(p, QStringLiteral("Proxy - Senha"), QStringLiteral("PROXY_SENHA"), 50);

    // "Certificado"
    p = pagina(QStringLiteral("Certificado"));
    {
        // The signature always uses the A1 certificate file (PFX); the library choices stored in the
        // settings row are kept as they are and not shown.
        auto *assinatura = new QLabel(QStringLiteral("Assinatura com o certificado A1 (arquivo PFX)."), p);
        static_cast<QFormLayout *>(p->layout())->addRow(QStringLiteral("Certificado digital"), assinatura);
        lista(p, QStringLiteral("SSL Type"), QStringLiteral("SSL_TIPO"),
              numerados({"LT_all", "LT_SSLv2", "LT_SSLv3", "LT_TLSv1", "LT_TLSv1_1", "LT_TLSv1_2", "LT_SSHv2"}));
        QLineEdit *cert = texto(p, QStringLiteral("Caminho do Certificado"), QStringLiteral("CAMINHO_CERTIFICADO"), 200);
        auto *bCert = new QPushButton(QStringLiteral("Selecionar certificado..."), p);
        static_cast<QFormLayout *>(p->layout())->addRow(QString(), bCert);
        connect(bCert, &QPushButton::clicked, this, [this, cert] {
            const QString a = QFileDialog::getOpenFileName(this, QStringLiteral("Selecione o Certificado"), d_.PastaPrograma(),
                                                           QStringLiteral("Arquivos PFX (*.pfx);;Todos os Arquivos (*.*)"));
            if (!a.isEmpty())
                cert->setText(a);
        });
        // Read-only stops typing, not the binding: the number is loaded and goes back through
        // descarregar like any other text.
        QLineEdit *serie = texto(p, QStringLiteral("Número de Série"), QStringLiteral("NUMEROSERIECERTFICADO"), 100);
        serie->setReadOnly(true);
        segredo(p, QStringLiteral("Senha"), QStringLiteral("SENHACERTIFICADO"), 35);
        QLineEdit *id = texto(p, QStringLiteral("IdToken/IdCSC"), QStringLiteral("IDTOKEN"), 40);
        id->setToolTip(QStringLiteral("Somente o número do CSC no portal da SEFAZ (1, 2, ...). A chave de 32 ou 36 caracteres vai no campo Token/CSC."));
        // The filter sees each key before the field does. eventFilter recognizes this field by its
        // object name, IDTOKEN, which texto has set.
        id->installEventFilter(this);
        segredo(p, QStringLiteral("Token/CSC"), QStringLiteral("TOKEN"), 40)
            ->setToolTip(QStringLiteral("Chave do CSC gerada no portal da SEFAZ (32 ou 36 caracteres), do mesmo ambiente e da mesma Inscrição Estadual."));
        // Despite its name, the column holds the certificate's expiry date: ValidarCertificado
        // puts the date here as dd/MM/yyyy, and the next descarregar copies it into the dataset.
        texto(p, QStringLiteral("Validade Certificado"), QStringLiteral("VERSAO_BROWSER"), 30)->setReadOnly(true);
        grpStatus = new QGroupBox(QStringLiteral("Status do Serviço Sefaz"), p);
        auto *ls = new QVBoxLayout(grpStatus);
        lblStatus = new QLabel(grpStatus);
        lblStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
        ls->addWidget(lblStatus);
        // Stays hidden until StatusServico has an answer to show; Gravar and Sair hide it again.
        grpStatus->setVisible(false);
        static_cast<QFormLayout *>(p->layout())->addRow(grpStatus);
    }

    // "NF-e"
    p = pagina(QStringLiteral("NF-e"));
    lista(p, QStringLiteral("Versão"), QStringLiteral("VERSAONFE"), numerados({"ve200", "ve300", "ve310", "ve400"}));
    // With a single item, a stored value other than 0 matches nothing and the list shows blank.
    // descarregar skips a list without a selection, so that value survives a save unless the user
    // picks Normal.
    lista(p, QStringLiteral("Forma de Emissão"), QStringLiteral("FORMAEMISSAO"), {{0, QStringLiteral("Normal")}});
    texto(p, QStringLiteral("Serie"), QStringLiteral("SERIE_NFE"), 5);
    // The captions carry accents and go through fromUtf8; the column names are plain ASCII. Each
    // pair becomes a folder field, with the picker button, of up to 100 characters.
    for (auto [rotulo, coluna] : std::initializer_list<std::pair<const char *, const char *>>{
             {"Diretórios com os arquivos XSD(Schemas)", "PATHSCHEMAS_NFE"},
             {"Salvar Arquivos de Envio e Resposta", "PATHSALVARNFE"},
             {"Pasta Enviadas", "PATHENVIADA_NFE"},
             {"Pasta Arquivos Cancelamento", "PATHCAN_NFE"},
             {"Pasta Arquivos CC-e - Carta de Correção", "PATHCCE_NFE"},
             {"Pasta Arquivos Inutilização", "PATHINUTI_NFE"},
             {"Pasta Arquivos DPEC", "PATHDPEC_NFE"},
             {"Pasta Arquivos Evento", "PATHEVENTO_NFE"},
             {"Pasta PDF", "PATHPDF_NFE"}})
        texto(p, QString::fromUtf8(rotulo), QString::fromLatin1(coluna), 100, true);

    // "NFC-e"
    p = pagina(QStringLiteral("NFC-e"));
    texto(p, QStringLiteral("Formato Alerta"), QStringLiteral("FORMATOALERTA"), 100);
    lista(p, QStringLiteral("Versão NFC-e"), QStringLiteral("VERSAODF"), numerados({"ve200", "ve300", "ve310", "ve400"}));
    lista(p, QStringLiteral("Versão QrCode"), QStringLiteral("VERSAOQRCODE"), numerados({"veqr000", "veqr100", "veqr200"}));
    simNao(p, QStringLiteral("Atualizar XML"), QStringLiteral("ATUALIZARXML"));
    simNao(p, QStringLiteral("Exibir Erro Schema"), QStringLiteral("VISUALIZAERROSCHEMA"));
    simNao(p, QStringLiteral("Retirar Acentos dos XMLs enviados"), QStringLiteral("RETIRARACENTOS"));
    simNao(p, QStringLiteral("Salvar Arquivos de Envio e Resposta"), QStringLiteral("SALVARARQUIVO"));
    for (auto [rotulo, coluna] : std::initializer_list<std::pair<const char *, const char *>>{
             {"Salvar Arquivos de Envio e Resposta", "PATHSALVAR"},
             {"Diretórios com os arquivos XSD(Schemas)", "PATHSCHEMAS"},
             {"Pasta Arquivos NFe", "PATHNFE"},
             {"Pasta Arquivos Cancelamento", "PATHCAN"},
             {"Pasta Arquivos CC-e - Carta de Correção", "PATHCCE"},
             {"Pasta Arquivos Inutilização", "PATHINUTI"},
             {"Pasta Arquivos DPEC", "PATHDPEC"},
             {"Pasta Arquivos Evento", "PATHEVENTO"},
             {"Pasta PDF", "PATHPDF"}})
        texto(p, QString::fromUtf8(rotulo), QString::fromLatin1(coluna), 100, true);

    // "CT-e"
    p = pagina(QStringLiteral("CT-e"));
    texto(p, QStringLiteral("Série"), QStringLiteral("CTE_SERIE"), 2);
    lista(p, QStringLiteral("Versão"), QStringLiteral("VERSAO_CTE"), numerados({"ve200", "ve300", "ve400"}));
    // The keys here are the texts "0" and "1", not numbers as in the lists made by numerados.
    // Loading compares texts and works with both, but the key's type is what gets written.
    lista(p, QStringLiteral("Modelo"), QStringLiteral("MODELO_CTE"), {{QStringLiteral("0"), QStringLiteral("CTE")}, {QStringLiteral("1"), QStringLiteral("CTE OS")}});
    lista(p, QStringLiteral("Processo Emissão"), QStringLiteral("PROCESSO_EMISSAO_CTE"),
          numerados({"AplicativoContribuinte", "AvulsaFisco", "AvulsaContribuinte", "ContribuinteAplicativoFisco"}));
    lista(p, QStringLiteral("Tipo Dacte"), QStringLiteral("TIPO_DACTE"), {{QStringLiteral("0"), QStringLiteral("Fast")}, {QStringLiteral("1"), QStringLiteral("Fortes")}});
    lista(p, QStringLiteral("Tipo Contribuinte"), QStringLiteral("TIPO_CONTRIBUINTE_CTE"), numerados({"Contribuinte", "Isento", "NaoContribuinte"}));
    texto(p, QStringLiteral("Número Inicial"), QStringLiteral("CTE_NUMERO"), 9);
    for (auto [rotulo, coluna] : std::initializer_list<std::pair<const char *, const char *>>{{"% PIS", "CTE_PIS"}, {"% COFINS", "CTE_COFINS"}}) {
        // Percentages with two places; the decimal comma is stored as the point the column takes.
        QLineEdit *perc = texto(p, QString::fromUtf8(rotulo), QString::fromLatin1(coluna), 6);
        // Accepts up to three digits, then optionally a point or comma and up to two more: "7.6",
        // "12," and "100,00" pass, "1.655" does not. The longest form has 6 characters, the
        // field's length limit. An empty field is also accepted.
        perc->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,3}([.,]\\d{0,2})?")), perc));
        // textEdited fires for the user's edits and not for setText, so rewriting the text here
        // does not call this handler again.
        connect(perc, &QLineEdit::textEdited, perc, [perc](const QString &t) {
            if (t.contains(u','))
                perc->setText(QString(t).replace(u',', u'.'));
        });
    }
    for (auto [rotulo, coluna] : std::initializer_list<std::pair<const char *, const char *>>{
             {"Pasta Arquivos CTe", "PATH_ENVIADAS_CTE"},
             {"Pasta Arquivos CC-e - Carta de Correção", "PATH_CCE_CTE"},
             {"Pasta Arquivos Inutilização", "PATH_INU_CTE"},
             {"Pasta Arquivos Evento", "PATH_EVENTO_CTE"},
             {"Pasta PDF", "PATH_PDF_CTE"},
             {"Pasta Salvar", "PATH_SALVAR_CTE"},
             {"Diretórios com os arquivos XSD(Schemas)", "PATH_SCHEMA_CTE"}})
        texto(p, QString::fromUtf8(rotulo), QString::fromLatin1(coluna), 100, true);

    // "MDF-e"
    p = pagina(QStringLiteral("MDF-e"));
    for (auto [rotulo, coluna] : std::initializer_list<std::pair<const char *, const char *>>{
             {"Pasta Arquivos MDFe", "MDFE_PATH_MDFE"},
             {"Pasta Arquivos Evento", "MDFE_PATH_EVENTO"},
             {"Pasta Arquivos Salvar", "MDFE_PATH_SALVAR"},
             {"Pasta Arquivos PDF", "MDFE_PATH_PDF"},
             {"Diretórios com os arquivos XSD(Schemas)", "MDFE_PATH_SCHEMA"}})
        texto(p, QString::fromUtf8(rotulo), QString::fromLatin1(coluna), 100, true);
    lista(p, QStringLiteral("Versão"), QStringLiteral("MDFE_VERSAO"), numerados({"ve100", "ve300"}));
    texto(p, QStringLiteral("Série"), QStringLiteral("MDFE_SERIE"), 5);

    // "SAT"
    p = pagina(QStringLiteral("SAT"));
    segredo(p, QStringLiteral("Código de Ativação"), QStringLiteral("CODIGO_ATIVACAO"), 32);
    segredo(p, QStringLiteral("Assinatura AC"), QStringLiteral("CODIGO_VINCULACAO"), 350);
    for (auto [rotulo, coluna] : std::initializer_list<std::pair<const char *, const char *>>{
             {"Pasta CFe Venda", "PASTA_CFE_VENDA"},
             {"Pasta CFe Envio", "PASTA_CFE_ENVIO"},
             {"Pasta CFe PDF", "PASTA_CFE_PDF"},
             {"Pasta CFe Cancelamento", "PASTA_CFE_CANCELAMENTO"},
             {"Pasta CFe Schemas", "PASTA_CFE_SCHEMA"}})
        texto(p, QString::fromUtf8(rotulo), QString::fromLatin1(coluna), 200, true);
    // The keys are texts with a decimal comma and are compared as written: a stored "0,08" selects
    // the second item, a stored "0.08" none.
    lista(p, QStringLiteral("Versão Layout SAT"), QStringLiteral("CFE_VERSAO"),
          {{QStringLiteral("0,07"), QStringLiteral("0,07")}, {QStringLiteral("0,08"), QStringLiteral("0,08")}, {QStringLiteral("0,09"), QStringLiteral("0,09")}});

    // "MFe"
    p = pagina(QStringLiteral("MFe"));
    segredo(p, QStringLiteral("Chave de Acesso MFe"), QStringLiteral("CHAVE_ACESSO_MFE"), 100);
    texto(p, QStringLiteral("MFe Entrada"), QStringLiteral("MFE_INPUT"), 200, true);
    texto(p, QStringLiteral("MFe Saída"), QStringLiteral("MFE_OUTPUT"), 200, true);

    // "Balança"
    p = pagina(QStringLiteral("Balança"));
    {
        auto *form = static_cast<QFormLayout *>(p->layout());
        auto *titulo = new QLabel(QStringLiteral("Como configurar a leitura da etiqueta de balanca (EAN-13) - balanca de SEÇÃO"), p);
        QFont tf = titulo->font();
        tf.setBold(true);
        titulo->setFont(tf);
        form->addRow(titulo);
        auto *expl = new QLabel(QStringLiteral("A balanca imprime um codigo de barras de 13 digitos que comeca com 2. Voce so precisa dizer ONDE fica o "
                                               "VALOR (peso ou preco) dentro do codigo: a POSICAO inicial e o TAMANHO (quantos digitos) do valor."),
                                p);
        expl->setWordWrap(true);
        form->addRow(expl);
        form->addRow(new QLabel(QStringLiteral("Não sabe o layout do cliente?\n1) Pegue uma etiqueta impressa pela balança dele.\n2) Clique em "
                                               "\"Identificar etiqueta\", cole o código e digite o valor R$ e o peso impressos.\n3) Clique Identificar "
                                               "e depois Aplicar esta configuração.\n4) Grave (F2) e reabra o VUK."),
                                p));
        form->addRow(new QLabel(QStringLiteral("O valor na etiqueta é:"), p));
        rbPrecoTotal = new QRadioButton(QStringLiteral("Preco total"), p);
        rbPeso = new QRadioButton(QStringLiteral("Peso"), p);
        auto *modos = new QHBoxLayout;
        modos->addWidget(rbPrecoTotal);
        modos->addWidget(rbPeso);
        modos->addStretch();
        form->addRow(modos);
        form->addRow(new QLabel(QStringLiteral("Onde fica o valor (peso ou preco)"), p));
        // These two fields and the radio buttons have no Vinculo. CarregarLayoutBalanca fills them
        // and tela hands them to regras_; the starting 8 and 5 stand until carregar runs.
        edtPosicao = new QLineEdit(QStringLiteral("8"), p);
        edtTamanho = new QLineEdit(QStringLiteral("5"), p);
        form->addRow(QStringLiteral("Posição Valor"), edtPosicao);
        form->addRow(QStringLiteral("Tamanho Valor"), edtTamanho);
        form->addRow(new QLabel(QStringLiteral("Previa da configuracao atual (mude Pos./Tam. abaixo e veja a celula verde se mover):"), p));
        auto *previa = new TPreviaEtiqueta(edtPosicao, edtTamanho, p);
        form->addRow(previa);
        // QWidget::update has several overloads; qOverload<>() picks the one without arguments, so
        // the text sent by textChanged is dropped and the preview reads both fields again when it
        // paints.
        connect(edtPosicao, &QLineEdit::textChanged, previa, qOverload<>(&QWidget::update));
        connect(edtTamanho, &QLineEdit::textChanged, previa, qOverload<>(&QWidget::update));
        form->addRow(new QLabel(QStringLiteral("Verde = VALOR lido   |   Cinza = prefixo e digito verificador   |   Claro = codigo do produto"), p));
        auto *bId = new QPushButton(QStringLiteral("Identificar etiqueta..."), p);
        connect(bId, &QPushButton::clicked, this, &TfrmConfig::IdentificarEtiqueta);
        form->addRow(bId);
        auto *avancado = new QPushButton(QStringLiteral("+ Avancado (raramente muda)"), p);
        avancado->setFlat(true);
        form->addRow(avancado);
        QLineEdit *prefixo = texto(p, QStringLiteral("Prefixo Cód.Barra"), QStringLiteral("PREFIXO_BALANCA"), 1);
        QLineEdit *digitos = texto(p, QStringLiteral("Digitos"), QStringLiteral("ZERO_BALANCA"), 6);
        // A form row's caption is a separate widget, so it must be hidden together with its field.
        // Hidden fields remain bound: they are still loaded and still written back.
        for (QLineEdit *e : {prefixo, digitos}) {
            e->setVisible(false);
            form->labelForField(e)->setVisible(false);
        }
        connect(avancado, &QPushButton::clicked, this, [avancado, prefixo, digitos, form] {
            // The button can be clicked only while its page is on screen, so isVisible() here
            // tells whether the fields were hidden, not whether the tab is in front. One field
            // answers for both, as they change together.
            const bool mostrar = !prefixo->isVisible();
            for (QLineEdit *e : {prefixo, digitos}) {
                e->setVisible(mostrar);
                form->labelForField(e)->setVisible(mostrar);
            }
            avancado->setText(mostrar ? QStringLiteral("- Avancado (raramente muda)") : QStringLiteral("+ Avancado (raramente muda)"));
        });
        form->addRow(new QLabel(QStringLiteral("Esta tela trata da balança da SEÇÃO (açougue/hortifrúti), que imprime a etiqueta lida no caixa.\n"
                                               "- Enviar produtos PARA a balança (carga): Estoque > Balança.\n"
                                               "- Peso lido direto no caixa (sem etiqueta): Configurações > Terminais > aba Balanças."),
                                p));
    }

    // "Etiquetas": the label-printer layouts, their fields, preview and test sheet.
    pgEtiquetas = new TPaginaEtiquetas(d_, abas);
    {
        // Scrolled like the other pages: the window fits a 1280 x 800 screen.
        auto *rolagem = new QScrollArea(abas);
        rolagem->setWidgetResizable(true);
        rolagem->setWidget(pgEtiquetas);
        abas->addTab(rolagem, QStringLiteral("Etiquetas"));
    }

    // "Email"
    p = pagina(QStringLiteral("Email"));
    {
        QLineEdit *host = texto(p, QStringLiteral("Servidor SMTP"), QStringLiteral("EMAILHOST"), 100);
        host->setPlaceholderText(QStringLiteral("smtp.seuprovedor.com.br"));
        QLineEdit *porta = texto(p, QStringLiteral("Porta"), QStringLiteral("EMAILPORTA"), 10);
        texto(p, QStringLiteral("Usuário"), QStringLiteral("EMAILUSER"), 100);
        QLineEdit *senha = segredo(p, QStringLiteral("Senha"), QStringLiteral("EMAILSENHA"), 100);
        auto *form = static_cast<QFormLayout *>(p->layout());
        form->addRow(QString(), new QLabel(QStringLiteral("A senha gravada não é mostrada. Para trocar, apague o campo e digite a nova."), p));
        ckMostrarSenha = new QCheckBox(QStringLiteral("Mostrar?"), p);
        form->addRow(QString(), ckMostrarSenha);
        // Ticking the box while the marker is in the field leaves it masked, since the marker is
        // not the password and reading it would mislead.
        connect(ckMostrarSenha, &QCheckBox::toggled, this, [senha](bool v) {
            // Only a typed password is ever shown: the marker stands for the stored one.
            senha->setEchoMode(v && senha->text() != config::MarcadorSegredo() ? QLineEdit::Normal : QLineEdit::Password);
        });
        // Covers the box ticked while the marker was still there: the first edit applies the box's
        // state again, so the new password shows as it is typed. The setText in carregar does not
        // fire textEdited and leaves the mask alone.
        connect(senha, &QLineEdit::textEdited, this, [this, senha] {
            senha->setEchoMode(ckMostrarSenha->isChecked() ? QLineEdit::Normal : QLineEdit::Password);
        });
        cbSegurancaEmail = new QComboBox(p);
        cbSegurancaEmail->addItems(config::ItensSegurancaEmail());
        form->addRow(QStringLiteral("Segurança da conexão"), cbSegurancaEmail);
        lblDicaEmail = new QLabel(p);
        form->addRow(QString(), lblDicaEmail);
        connect(cbSegurancaEmail, &QComboBox::currentIndexChanged, this, [this] { mostrarDicaEmail(); });
        Q_UNUSED(porta);
        auto *bTeste = new QPushButton(QStringLiteral("Testar envio"), p);
        connect(bTeste, &QPushButton::clicked, this, &TfrmConfig::TestarEnvio);
        form->addRow(QString(), bTeste);
        form->addRow(new QLabel(QStringLiteral("Exemplos de configuração (confira no painel do seu provedor)"), p));
        auto *ex = new QPlainTextEdit(config::ExemplosEmail(), p);
        ex->setReadOnly(true);
        ex->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        ex->setMinimumHeight(170);
        form->addRow(ex);
    }

    // "Conexão" (CONFIG, loaded and saved by code)
    p = pagina(QStringLiteral("Conexão"));
    {
        auto *form = static_cast<QFormLayout *>(p->layout());
        edtServidorApp = new QLineEdit(p);
        edtServidorApp->setMaxLength(100);
        form->addRow(QStringLiteral("Servidor (ex.: 192.168.0.10 ou 192.168.0.10:3306)"), edtServidorApp);
        edtUsuarioApp = new QLineEdit(p);
        edtSenhaApp = new QLineEdit(p);
        edtSenhaApp->setEchoMode(QLineEdit::Password);
        edtBancoApp = new QLineEdit(p);
        form->addRow(QStringLiteral("Usuario"), edtUsuarioApp);
        form->addRow(QStringLiteral("Senha"), edtSenhaApp);
        form->addRow(QStringLiteral("Database"), edtBancoApp);
        // These edits are made by hand, without segredo, and join segredos_ under the keys that
        // TestarConexao and regras_ use. From here on carregar fills them and tela collects them
        // like the other secrets, although only the password is masked.
        segredos_.insert(QStringLiteral("USUARIO_APP"), edtUsuarioApp);
        segredos_.insert(QStringLiteral("SENHA_APP"), edtSenhaApp);
        segredos_.insert(QStringLiteral("DATABASE_APP"), edtBancoApp);
        auto *bTeste = new QPushButton(QStringLiteral("Testar Conexao"), p);
        connect(bTeste, &QPushButton::clicked, this, &TfrmConfig::TestarConexao);
        form->addRow(QString(), bTeste);
        edtEnderecoAtualizacao = new QLineEdit(p);
        edtEnderecoAtualizacao->setMaxLength(200);
        form->addRow(QStringLiteral("Caminho HTTP do arquivo p/ Download"), edtEnderecoAtualizacao);
        // The address is still loaded and shown for everyone; only typing into it is reserved for
        // supervisors.
        if (!d_.eSupervisor) {
            edtEnderecoAtualizacao->setReadOnly(true);
            edtEnderecoAtualizacao->setToolTip(QStringLiteral("Só um supervisor altera o endereço de atualização."));
        }
    }

    // "Padroes"
    p = pagina(QStringLiteral("Padroes"));
    texto(p, QStringLiteral("Cliente Padrão"), QStringLiteral("CLIENTE_PADRAO"), 9);
    texto(p, QStringLiteral("Vendedor Padrão"), QStringLiteral("VENDEDOR_PADRAO"), 9);
    texto(p, QStringLiteral("Transportador Padrão"), QStringLiteral("TRANSPORTADOR_PADRAO"), 9);
    {
        QLineEdit *logo = texto(p, QStringLiteral("Logo Marca Notas Fiscais"), QStringLiteral("LOGOMARCA"), 100);
        auto *b = new QPushButton(QStringLiteral("Selecione o Logo..."), p);
        static_cast<QFormLayout *>(p->layout())->addRow(QString(), b);
        connect(b, &QPushButton::clicked, this, [this, logo] {
            const QString a = QFileDialog::getOpenFileName(this, QStringLiteral("Selecione o Logo"), d_.PastaPrograma(),
                                                           QStringLiteral("Arquivos BMP (*.bmp);;Todos os Arquivos (*.*)"));
            if (!a.isEmpty())
                logo->setText(a);
        });
    }

    // "Sped" (SPED_CONFIG)
    p = pagina(QStringLiteral("Sped"));
    {
        // Depends on lista having just added its binding at the end of vinculos_: the flag goes on
        // back(), so nothing may be added between the two lines. Without the flag the list would
        // look for its column in Config.
        auto spedLista = [&](const QString &rotulo, const QString &coluna, const std::vector<std::pair<QVariant, QString>> &itens) {
            QComboBox *c = lista(p, rotulo, coluna, itens);
            vinculos_.back()->sped = true;
            return c;
        };
        auto sl = [](std::initializer_list<std::pair<const char *, const char *>> l) {
            std::vector<std::pair<QVariant, QString>> r;
            for (const auto &[k, v] : l)
                r.push_back({QString::fromLatin1(k), QString::fromUtf8(v)});
            return r;
        };
        spedLista(QStringLiteral("Perfil:"), QStringLiteral("IND_PERFIL"), sl({{"A", "A"}, {"B", "B"}, {"C", "C"}}));
        spedLista(QStringLiteral("Atividade"), QStringLiteral("IND_ATIV"),
                  sl({{"O", "OUTROS"}, {"I", "INDUSTRIAL"}, {"C", "COMÉRCIO"}, {"P", "SERVIÇOS"}}));
        QComboBox *regime = spedLista(QStringLiteral("Regime Tributário"), QStringLiteral("COD_REGIME_TRIBUTARIO"),
                                      sl({{"R", "LUCRO REAL"}, {"P", "LUCRO PRESUMIDO"}}));
        spedLista(QStringLiteral("Incidência Tributária"), QStringLiteral("COD_INC_TRIB"),
                  sl({{"1", "REGIME NÃO CUMULATIVO"}, {"2", "REGIME CUMULATIVO"}, {"3", "REGIME CUMULATIVO E NÃO CUMULATIVO"}}));
        // Key "0" has an empty caption, so a row can say that no method was chosen and still hold
        // a real key. It differs from having no selection, which descarregar leaves unwritten.
        spedLista(QStringLiteral("Método de Apropriação"), QStringLiteral("IND_APRO_CRED"),
                  sl({{"0", ""}, {"1", "APROPRIAÇÃO DIRETA"}, {"2", "RECEITA BRUTA"}}));
        spedLista(QStringLiteral("Regime Cumulativo"), QStringLiteral("IND_REG_CUM"),
                  sl({{"1", "CAIXA"}, {"2", "COMPETÊNCIA"}, {"9", "COMPETÊNCIA DETALHADA"}}));
        spedLista(QStringLiteral("Tipo de Contribuição"), QStringLiteral("COD_TIPO_CONT"),
                  sl({{"1", "ALÍQUOTA BÁSICA"}, {"2", "ALÍQUOTA ESPECÍFICA"}}));
        {
            std::vector<std::pair<QVariant, QString>> codigos;
            // Takes the state from the company query when that is open, on a record and has the
            // column; otherwise reads it from the database by idEmpresa. The state decides which
            // revenue codes are offered below, so a stored code outside that state's list shows as
            // blank.
            const QString uf = d_.qryEmpresa.Ativa() && !d_.qryEmpresa.Fim() && d_.qryEmpresa.TemCampo(QStringLiteral("UF"))
                ? d_.qryEmpresa.Texto(QStringLiteral("UF")).trimmed().toUpper()
                : d_.Conexao.scalar(QStringLiteral("SELECT UF FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), d_.idEmpresa}}).toString();
            for (const config::TCodigoReceita &c : config::CodigosReceitaDaUF(uf))
                codigos.push_back({c.Codigo, config::DescricaoCodigoReceita(c.Codigo, c.Descricao)});
            cbCodigoReceita = spedLista(QStringLiteral("Código de Receita ICMS (saldo devedor) - SEFAZ do estado"), QStringLiteral("COD_REC_DEB_ICMS"), codigos);
        }
        for (auto [rotulo, coluna] : std::initializer_list<std::pair<const char *, const char *>>{
                 {"Ocorreu averbação de exportação no período", "IND_EXP"},
                 {"Existem informações acerca de créditos de ICMS a serem controlados", "IND_CCRF"},
                 {"Usinas de açúcar e/álcool ", "IND_USINA"},
                 {"É comercio varejista de combustíveis com movimentação e/ou estoque no período", "IND_COMB"},
                 {"Realizou vendas com Cartão de Crédito ou de débito", "IND_CART"},
                 {"A empresa é distribuidora de energia ", "IND_EE"},
                 {"Existem informações de Valor Agregado", "IND_VA"},
                 {"Foram emitidos documentos fiscais em papel", "IND_FORM"},
                 {"A empresa prestou serviços de transporte aéreo", "IND_AER"}})
            simNao(p, QString::fromUtf8(rotulo), QString::fromLatin1(coluna), true);
        // Register 1601 (card and payment-institution sales): how its rows are obtained and the
        // default administrators of mode "C", typed while the company reports card sales.
        {
            QList<QComboBox *> de1601;
            de1601 << spedLista(QStringLiteral("Registro 1601"), QStringLiteral("CONFIG_1601"),
                                sl({{"M", "DIGITADO NA GERAÇÃO"}, {"A", "PELAS TRANSAÇÕES DE CARTÃO"}, {"C", "POR TIPO DE PAGAMENTO"}}));
            // The first entry has a null key and no caption. The text of a null value is empty, so
            // carregar selects this entry for a NULL column, and choosing it clears the default
            // administrator.
            std::vector<std::pair<QVariant, QString>> adms{{QVariant(), QString()}};
            // A failed query leaves just the blank entry and the window still opens. A stored
            // administrator then matches no item, the list has no selection, and descarregar keeps
            // the stored value.
            try {
                db::Query q(d_.Conexao);
                q.exec(QStringLiteral("SELECT CODIGO, RAZAO FROM PESSOA WHERE ADM = 'S' ORDER BY RAZAO, CODIGO"));
                while (q.next())
                    adms.push_back({QVariant(q.field(0).asInt()), q.field(1).asString()});
            } catch (const std::exception &) {
            }
            for (auto [rotulo, coluna] : std::initializer_list<std::pair<const char *, const char *>>{
                     {"Adm. padrão cartão de débito", "ADM_PADRAO_CARTAO_DEB"},
                     {"Adm. padrão cartão de crédito", "ADM_PADRAO_CARTAO_CRE"},
                     {"Adm. padrão PIX", "ADM_PADRAO_PIX"},
                     {"Adm. padrão vale-alimentação", "ADM_PADRAO_VALE_ALI"}})
                de1601 << spedLista(QString::fromUtf8(rotulo), QString::fromLatin1(coluna), adms);
            // Finds the box by the object name simNao gave it, so the loop that creates the S/N
            // boxes must come before this.
            if (auto *cartao = p->findChild<QCheckBox *>(QStringLiteral("IND_CART"))) {
                // The list of combos is captured by value because de1601 ends with this block
                // while the handler lives as long as the box. Disabling has an effect on saving
                // too: descarregar skips disabled lists, so with IND_CART unticked the 1601
                // columns keep what they had.
                auto habilitar = [de1601, cartao] {
                    for (QComboBox *c : de1601)
                        c->setEnabled(cartao->isChecked());
                };
                connect(cartao, &QCheckBox::toggled, this, habilitar);
                // Sets the starting state, since toggled fires only on a change: if carregar finds
                // the box already in the stored state, no signal comes.
                habilitar();
            }
        }
        // activated fires for the user's choice and not for setCurrentIndex, so the carregar
        // called here does not start the handler again. The reload is needed because
        // AplicarRegimeSped works on the SPED dataset, not on the widgets.
        connect(regime, &QComboBox::activated, this, [this, regime] {
            config::AplicarRegimeSped(regras_.Sped(), regime->currentData().toString());
            carregar();
        });
    }

    // Footer
    auto *rodape = new QHBoxLayout;
    btnGravar = new QPushButton(QStringLiteral("F2 | Gravar"), this);
    btnValidar = new QPushButton(QStringLiteral("Valid. Certificado"), this);
    btnValidar->setToolTip(QStringLiteral("Verificar a Data Validade Certificado"));
    btnStatus = new QPushButton(QStringLiteral("Status Serviço "), this);
    btnStatus->setToolTip(QStringLiteral("Verificar a Data Validade Certificado"));
    btnSair = new QPushButton(QStringLiteral("ESC | Sair"), this);
    for (QPushButton *b : {btnGravar, btnValidar, btnStatus, btnSair}) {
        // Without this, Enter in a text field would press one of the dialog's buttons.
        b->setAutoDefault(false);
        rodape->addWidget(b);
    }
    rodape->insertStretch(0);
    raiz->addLayout(rodape);
    // The window closes only when Gravar reports success; otherwise it stays open with the failing
    // field focused or the error shown.
    connect(btnGravar, &QPushButton::clicked, this, [this] {
        if (Gravar())
            accept();
    });
    connect(btnValidar, &QPushButton::clicked, this, &TfrmConfig::ValidarCertificado);
    connect(btnStatus, &QPushButton::clicked, this, &TfrmConfig::StatusServico);
    connect(btnSair, &QPushButton::clicked, this, &TfrmConfig::Sair);
}

// Puts the datasets' values into the widgets, overwriting what is there. It runs from the
// constructor and again after a change of tax regime, so it must stay repeatable: handlers that
// react to its changes may not call it.
void TfrmConfig::carregar()
{
    lblEmpresa->setText(d_.Conexao.scalar(QStringLiteral("SELECT FANTASIA FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), d_.idEmpresa}}).toString());
    for (const auto &v : vinculos_) {
        DataSet &ds = v->sped ? regras_.Sped() : regras_.Config();
        // A database without the column disables the field instead of failing; descarregar makes
        // the same test and skips it.
        if (!ds.temCampo(v->coluna)) {
            v->w->setEnabled(false);
            continue;
        }
        const QVariant valor = ds.valor(v->coluna);
        switch (v->tipo) {
        case Vinculo::Texto:
            static_cast<QLineEdit *>(v->w)->setText(valor.toString());
            break;
        case Vinculo::Lista: {
            auto *c = static_cast<QComboBox *>(v->w);
            // Compares texts, so the number 3 and the text "3" select the same item; trimming
            // drops the padding of fixed-length columns. A value outside the list leaves -1, a
            // blank list, and descarregar then does not touch the column.
            int i = -1;
            for (int k = 0; k < c->count(); ++k)
                if (c->itemData(k).toString() == valor.toString().trimmed())
                    i = k;
            c->setCurrentIndex(i);
            break;
        }
        case Vinculo::SimNao:
            // NULL, blank and every value other than S, in either case, show as unticked, and
            // descarregar will write N for them.
            static_cast<QCheckBox *>(v->w)->setChecked(valor.toString().trimmed().toUpper() == u"S");
            break;
        }
    }
    for (auto it = segredos_.begin(); it != segredos_.end(); ++it)
        it.value()->setText(regras_.TextoInicialSegredo(it.key()));
    const auto app = regras_.CredenciaisApp();
    edtServidorApp->setText(app.Servidor);
    edtEnderecoAtualizacao->setText(app.EnderecoAtualizacao);
    // The signal is held back so the hint is not worked out halfway through loading. The explicit
    // mostrarDicaEmail below is needed anyway: an index that stays the same emits nothing, while
    // the port may have changed. The item is derived from three columns, EMAILSSL, EMAILTLS and
    // EMAILPORTA.
    cbSegurancaEmail->blockSignals(true);
    cbSegurancaEmail->setCurrentIndex(config::ItemSegurancaEmail(regras_.Config().texto(QStringLiteral("EMAILSSL")),
                                                                 regras_.Config().texto(QStringLiteral("EMAILTLS")),
                                                                 regras_.Config().texto(QStringLiteral("EMAILPORTA"))));
    cbSegurancaEmail->blockSignals(false);
    // Unticking masks the password field again after a reload.
    ckMostrarSenha->setChecked(false);
    mostrarDicaEmail();
    CarregarLayoutBalanca();
}

// A MODELO_BALANCA of 3 means the label carries the total price; any other value selects weight.
// Position and size come from LerLayoutEtiqueta over the connection, not from the Config dataset.
// Setting the two texts also repaints the preview.
void TfrmConfig::CarregarLayoutBalanca()
{
    (regras_.Config().inteiro(QStringLiteral("MODELO_BALANCA")) == 3 ? rbPrecoTotal : rbPeso)->setChecked(true);
    const config::TLayoutEtiqueta l = config::LerLayoutEtiqueta(d_.Conexao);
    edtPosicao->setText(QString::number(l.Posicao));
    edtTamanho->setText(QString::number(l.Tamanho));
}

// Copies the bound widgets into their datasets and stores nothing in the database itself. A
// dataset that is not in edit mode is skipped, as is a missing column. Secrets, the scale layout
// and the mail security travel through tela instead, so a caller that needs everything on screen
// calls both.
void TfrmConfig::descarregar()
{
    for (const auto &v : vinculos_) {
        DataSet &ds = v->sped ? regras_.Sped() : regras_.Config();
        if (!ds.temCampo(v->coluna) || !ds.emEdicao())
            continue;
        switch (v->tipo) {
        case Vinculo::Texto: {
            const QString t = static_cast<QLineEdit *>(v->w)->text();
            // An untouched empty column stays NULL; typed text (even emptied) is written.
            if (!(t.isEmpty() && ds.nulo(v->coluna)))
                ds.definir(v->coluna, t);
            break;
        }
        case Vinculo::Lista: {
            // Without a selection the stored value was unknown to the list, and a disabled list is
            // one that does not apply now; in both cases the column keeps its value.
            auto *c = static_cast<QComboBox *>(v->w);
            if (c->currentIndex() >= 0 && c->isEnabled())
                ds.definir(v->coluna, c->currentData());
            break;
        }
        case Vinculo::SimNao:
            // Writes one of the two letters whatever was there, so a NULL column becomes N on the
            // first save.
            ds.definir(v->coluna, static_cast<QCheckBox *>(v->w)->isChecked() ? QStringLiteral("S") : QStringLiteral("N"));
            break;
        }
    }
}

// Collects the fields descarregar does not handle, exactly as they stand on screen. A secret may
// therefore be the marker and not the real value, and whoever uses it must resolve it through
// regras_. SegurancaEmail is the item's index, so it depends on the order of
// ItensSegurancaEmail().
config::TTelaConfig TfrmConfig::tela() const
{
    config::TTelaConfig t;
    for (auto it = segredos_.begin(); it != segredos_.end(); ++it)
        t.Segredos.insert(it.key(), it.value()->text());
    t.ServidorApp = edtServidorApp->text();
    t.EnderecoAtualizacao = edtEnderecoAtualizacao->text();
    t.PrecoTotal = rbPrecoTotal->isChecked();
    t.PosicaoEtiqueta = edtPosicao->text();
    t.TamanhoEtiqueta = edtTamanho->text();
    t.SegurancaEmail = cbSegurancaEmail->currentIndex();
    return t;
}

// Finds a column's widget, first among the bindings and then among the secrets, and returns null
// when neither has it. The result may be a line edit, a combo or a check box, so callers must cast
// by what montar created for that column.
QWidget *TfrmConfig::Edicao(const QString &coluna) const
{
    for (const auto &v : vinculos_)
        if (v->coluna == coluna)
            return v->w;
    return segredos_.value(coluna);
}

QLineEdit *TfrmConfig::EdicaoSegredo(const QString &coluna) const { return segredos_.value(coluna); }

// Climbs from the field to the scroll area that is its tab and brings that tab forward before
// giving focus, as a field on a hidden tab could not show it. A column with no widget does
// nothing.
void TfrmConfig::focar(const QString &coluna)
{
    if (QWidget *w = Edicao(coluna)) {
        for (QWidget *p = w->parentWidget(); p; p = p->parentWidget())
            if (const int i = abas->indexOf(p); i >= 0)
                abas->setCurrentIndex(i);
        w->setFocus();
    }
}

// Returns true only when everything was accepted, and the callers close the window on that. When
// regras_.Gravar refuses, campo names the column to focus; an exception is shown as a message.
// Either way the window stays open with the typed values.
bool TfrmConfig::Gravar()
{
    descarregar();
    const config::TTelaConfig t = tela();
    QString campo;
    try {
        // A label layout still being edited is saved first and inside the try: if that throws, the
        // settings are not saved either and the user sees why.
        pgEtiquetas->GravarSeEditando();
        if (!regras_.Gravar(t, &campo)) {
            focar(campo);
            return false;
        }
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Falha"), QString::fromUtf8(e.what()));
        return false;
    }
    grpStatus->setVisible(false);
    return true;
}

// Checks the CSC number and key before the certificate is used, and focuses the field at fault.
// The number is read from the dataset, so descarregar must have run. The key comes from the
// screen, and the marker is replaced by an empty text because it is not the key and would fail a
// check of its length.
bool TfrmConfig::conferirCSC(const config::TTelaConfig &t)
{
    QString campo;
    const QString token = t.Segredos.value(QStringLiteral("TOKEN"));
    if (config::ConferirCSC(regras_.Config().texto(QStringLiteral("IDTOKEN")), token == config::MarcadorSegredo() ? QString() : token, &campo))
        return true;
    focar(campo);
    return false;
}

// Leaves without saving, after a confirmation. descarregar may already have copied typed values
// into the datasets, as validating or querying the status does, so each one in edit mode is
// cancelled before the dialog is rejected.
void TfrmConfig::Sair()
{
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Tem Certeza de que deseja sair da tela?"), {}, QString(),
                             QStringLiteral("Sim"), QStringLiteral("Não")))
        return;
    for (DataSet *ds : {&regras_.Config(), &regras_.Sped(), &regras_.Parametro()})
        if (ds->emEdicao())
            ds->cancelar();
    grpStatus->setVisible(false);
    reject();
}

// Reads the certificate with the path and password on screen, saved or not. The expiry is shown in
// local time and placed in the VERSAO_BROWSER field; it reaches the database only if the user then
// saves.
void TfrmConfig::ValidarCertificado()
{
    descarregar();
    const config::TTelaConfig t = tela();
    if (!conferirCSC(t))
        return;
    try {
        const QDateTime v = regras_.ValidarCertificado(t);
        const QString data = v.toLocalTime().toString(QStringLiteral("dd/MM/yyyy"));
        if (auto *e = qobject_cast<QLineEdit *>(Edicao(QStringLiteral("VERSAO_BROWSER"))))
            e->setText(data);
        TDialogo::Avisar(QStringLiteral("Atenção"), data);
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Certificado"), QString::fromUtf8(e.what()));
    }
}

// Queries the tax authority's service with the values on screen and shows the answer on the
// certificate page. The call blocks the window until it returns, hence the wait cursor.
void TfrmConfig::StatusServico()
{
    descarregar();
    const config::TTelaConfig t = tela();
    if (!conferirCSC(t))
        return;
    try {
        // Override cursors stack, so this one needs exactly one restore on each path: right after
        // the call when it succeeds, or in the catch when it throws. A message box opened before
        // the restore would appear under the wait cursor.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const auto s = regras_.StatusServico(t);
        QApplication::restoreOverrideCursor();
        lblStatus->setText(QStringLiteral("Ambiente : %1\nVer Aplic : %2\nCod. Serviço: %3\nStatus  Serviço: %4\nCodigo UF : %5\n"
                                          "Data Consulta : %6\nObs: %7")
                               .arg(s.Ambiente, s.VerAplic, s.CStat, s.Motivo, s.CUF, s.DataConsulta, s.Obs));
        grpStatus->setVisible(true);
        // Brings forward the tab that holds grpStatus; the button sits in the footer and can be
        // pressed from any page.
        focar(QStringLiteral("CAMINHO_CERTIFICADO"));
    } catch (const std::exception &e) {
        QApplication::restoreOverrideCursor();
        TDialogo::Erro(QStringLiteral("Status Serviço"), QString::fromUtf8(e.what()));
    }
}

// Sends a test message with the mail settings on screen, without saving them. SmtpDaTela receives
// the password field's text, marker or typed, and may throw, in which case nothing is sent.
// Incomplete settings stop the test before a recipient is asked for.
void TfrmConfig::TestarEnvio()
{
    // The cast holds because these three columns were created with texto, which makes line edits,
    // and Edicao finds each of them.
    auto txt = [this](const char *c) { return static_cast<QLineEdit *>(Edicao(QString::fromLatin1(c)))->text(); };
    TConfigSMTP smtp;
    try {
        smtp = regras_.SmtpDaTela(txt("EMAILHOST"), txt("EMAILPORTA"), txt("EMAILUSER"), segredos_.value(QStringLiteral("EMAILSENHA"))->text(),
                                  cbSegurancaEmail->currentIndex());
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Teste de envio"), QString::fromUtf8(e.what()));
        return;
    }
    if (!smtp.Completa()) {
        TDialogo::Avisar(QStringLiteral("Teste de envio"), QStringLiteral("Preencha servidor, porta, usuário e senha antes de testar."));
        return;
    }
    // The mail user is the suggested recipient, as it is often an address itself; the user can
    // change it, and cancelling the question ends the test.
    QString destino = smtp.Usuario;
    if (!TDialogo::PedirTexto(QStringLiteral("Teste de envio"), QStringLiteral("Enviar o e-mail de teste para:"), QString(), destino, 100))
        return;
    QString relatorio;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = TEmailSMTP::EnviarTeste(smtp, destino.trimmed(), relatorio);
    QApplication::restoreOverrideCursor();
    if (ok)
        TDialogo::Informar(QStringLiteral("Teste de envio"), relatorio);
    else
        TDialogo::Avisar(QStringLiteral("Teste de envio"), relatorio);
}

// Tries the app's connection with the fields on screen, without saving. SegredoParaUso turns each
// secret field's text into the value to use, and its failure is shown and ends the test.
void TfrmConfig::TestarConexao()
{
    config::TParametrosApp p;
    try {
        p.Servidor = edtServidorApp->text();
        p.Usuario = regras_.SegredoParaUso(QStringLiteral("USUARIO_APP"), edtUsuarioApp->text());
        p.Senha = regras_.SegredoParaUso(QStringLiteral("SENHA_APP"), edtSenhaApp->text());
        p.Banco = regras_.SegredoParaUso(QStringLiteral("DATABASE_APP"), edtBancoApp->text());
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Falha"), QString::fromUtf8(e.what()));
        return;
    }
    // With user, password and database all empty there is nothing to test, and the method returns
    // without a message. The server field does not count here.
    if (p.Usuario.isEmpty() && p.Senha.isEmpty() && p.Banco.isEmpty())
        return;
    QString erro;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = config::TestarConexaoApp(p, &erro);
    QApplication::restoreOverrideCursor();
    if (ok)
        TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("Conexão APP ok!"));
    else
        TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Erro Conexão APP!"), erro.isEmpty() ? QStringList() : QStringList{erro});
}

// Works the hint out from the chosen security item and the port text as typed, not from the
// dataset. Resetting the style to an empty string is needed to drop the red of an earlier warning.
void TfrmConfig::mostrarDicaEmail()
{
    const config::TDicaEmail d = config::DicaSegurancaEmail(cbSegurancaEmail->currentIndex(),
                                                            static_cast<QLineEdit *>(Edicao(QStringLiteral("EMAILPORTA")))->text());
    lblDicaEmail->setText(d.Texto);
    lblDicaEmail->setStyleSheet(d.Alerta ? QStringLiteral("color: red;") : QString());
}

// Lets the user work out the layout from a printed label and puts the result in the fields; it is
// stored only by a later save. Closing the identifier without applying changes nothing. The new
// texts move the green cells of the preview through textChanged.
void TfrmConfig::IdentificarEtiqueta()
{
    const TAplicacaoEtiqueta r = TFormSimuladorEtiqueta::Executar(this);
    if (!r.Aplicar)
        return;
    (r.EhPreco ? rbPrecoTotal : rbPeso)->setChecked(true);
    edtPosicao->setText(QString::number(r.PosicaoValor));
    edtTamanho->setText(QString::number(r.TamanhoValor));
    // The prefix is a bound Config column, which descarregar writes only in edit mode, so it is
    // filled only then. Position and size go through tela and do not depend on it.
    if (regras_.Config().emEdicao())
        if (auto *e = qobject_cast<QLineEdit *>(Edicao(QStringLiteral("PREFIXO_BALANCA"))))
            e->setText(QString(r.Prefixo));
    TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Configuracao aplicada na aba Balanca. Confira a previa e clique F2 | Gravar."));
}

// Escape is taken here because QDialog would reject at once, without the question and without
// cancelling the datasets' edits. F2 does the same as the save button.
void TfrmConfig::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_F2) {
        if (Gravar())
            accept();
        return;
    }
    if (e->key() == Qt::Key_Escape) {
        Sair();
        return;
    }
    QDialog::keyPressEvent(e);
}

// Runs each time the window is shown, so it starts on the first tab and the label layouts are
// opened anew. A failure there is logged and not shown, which leaves the other pages usable.
void TfrmConfig::showEvent(QShowEvent *e)
{
    abas->setCurrentIndex(0);
    try {
        pgEtiquetas->Abrir();
    } catch (const std::exception &ex) {
        TLog::Erro(QStringLiteral("Configuracoes"), QStringLiteral("layouts de etiquetas nao abertos"), QString::fromUtf8(ex.what()));
    }
    QDialog::showEvent(e);
}

// Returning true swallows the key before the field sees it. Keys without text, such as the arrows,
// pass straight through; the others are judged by AceitaTeclaIdToken, which also gets the current
// text and whether part of it is selected, because a typed character replaces the selection.
bool TfrmConfig::eventFilter(QObject *o, QEvent *e)
{
    if (e->type() == QEvent::KeyPress && o->objectName() == u"IDTOKEN") {
        auto *k = static_cast<QKeyEvent *>(e);
        auto *ed = static_cast<QLineEdit *>(o);
        const QString t = k->text();
        if (!t.isEmpty() && !config::AceitaTeclaIdToken(t.at(0), ed->text(), ed->hasSelectedText()))
            return true;
    }
    return QDialog::eventFilter(o, e);
}

// ---------------------------------------------------------------------------------------------------
// The label identifier

TFormSimuladorEtiqueta::TFormSimuladorEtiqueta(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Identificador de Etiqueta de Balanca"));
    auto *l = new QVBoxLayout(this);
    auto *titulo = new QLabel(QStringLiteral("Identificador de etiqueta de balanca"), this);
    QFont f = titulo->font();
    f.setBold(true);
    titulo->setFont(f);
    l->addWidget(titulo);
    l->addWidget(new QLabel(QStringLiteral("Pegue uma etiqueta REAL e digite o que esta impresso nela -- o sistema descobre o layout."), this));
    auto *form = new QFormLayout;
    edtCodigo = new QLineEdit(this);
    // An EAN-13 code has 13 digits, so a longer paste is cut here.
    edtCodigo->setMaxLength(13);
    form->addRow(QStringLiteral("Codigo da etiqueta (13 digitos):"), edtCodigo);
    auto *lado = new QHBoxLayout;
    edtValor = new QLineEdit(this);
    edtPeso = new QLineEdit(this);
    lado->addWidget(new QLabel(QStringLiteral("Valor R$ na etiqueta:"), this));
    lado->addWidget(edtValor);
    lado->addWidget(new QLabel(QStringLiteral("Peso (kg) na etiqueta:"), this));
    lado->addWidget(edtPeso);
    form->addRow(lado);
    l->addLayout(form);
    btnIdentificar = new QPushButton(QStringLiteral("Identificar"), this);
    l->addWidget(btnIdentificar);
    memo = new QPlainTextEdit(this);
    memo->setReadOnly(true);
    QFont fixa = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixa.setPointSize(9);
    memo->setFont(fixa);
    memo->setPlainText(QStringLiteral("Preencha os 3 campos com o que esta impresso na MESMA\netiqueta e clique em Identificar."));
    l->addWidget(memo);
    btnAplicar = new QPushButton(QStringLiteral("Aplicar esta configuracao"), this);
    // Disabled until Identificar finds a layout, and disabled again if a later attempt fails.
    btnAplicar->setEnabled(false);
    l->addWidget(btnAplicar);
    connect(btnIdentificar, &QPushButton::clicked, this, &TFormSimuladorEtiqueta::Identificar);
    // The one place that fills Resposta: closing the dialog in another way returns it as it was
    // built, and the caller goes by Aplicar. temLayout_ makes sure achado_ comes from the latest
    // attempt, since a failed one leaves the old result in it.
    connect(btnAplicar, &QPushButton::clicked, this, [this] {
        if (!temLayout_)
            return;
        Resposta = achado_;
        Resposta.Aplicar = true;
        accept();
    });
    resize(560, 420);
}

// Reads a number typed with a decimal comma or point and drops the spaces: "1 234,50" becomes
// "1234.50". Text that does not parse gives a default Decimal instead of an error, so Identificar
// can pass on blank fields.
db::Decimal TFormSimuladorEtiqueta::LerNumero(const QString &texto)
{
    QString t = texto.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    t.remove(QLatin1Char(' '));
    return db::Decimal::parse(t).value_or(db::Decimal());
}

// Looks for the layout in which the code agrees with the printed price or weight, keeps it in
// achado_ for the apply button and explains it in the memo. It can be run again with other values;
// each run replaces the previous text and state.
void TFormSimuladorEtiqueta::Identificar()
{
    const vuk::TResultadoIdentificacao r = vuk::IdentificarLayoutBalanca(edtCodigo->text(), LerNumero(edtValor->text()), LerNumero(edtPeso->text()));
    QStringList linhas;
    // The negative width pads the caption on the right to 15 characters, so the colons line up in
    // the memo's fixed-width font.
    auto det = [&linhas](const QString &rotulo, const QString &valor) { linhas << QStringLiteral("  %1 : %2").arg(rotulo, -15).arg(valor); };
    if (!r.Ok) {
        temLayout_ = false;
        btnAplicar->setEnabled(false);
        memo->setPlainText(QStringLiteral("NAO IDENTIFICADO\n\n  ") + r.Motivo);
        return;
    }
    temLayout_ = true;
    achado_ = {};
    achado_.EhPreco = r.Modo == vuk::mvbPreco;
    achado_.PosicaoValor = r.PosicaoValor;
    achado_.TamanhoValor = r.TamanhoValor;
    achado_.Prefixo = r.Prefixo;
    btnAplicar->setEnabled(true);
    linhas << QStringLiteral("IDENTIFICADO") << QString();
    // The mode also tells the scale of the digits: 01250 would be 12.50 as a price and 1.250 kg as
    // a weight.
    det(QStringLiteral("Modo do valor"), achado_.EhPreco ? QStringLiteral("PRECO  (divide por 100)") : QStringLiteral("PESO  (divide por 1000)"));
    // The last position is start + size - 1: position 8 with 5 digits ends at 12, just before the
    // check digit.
    det(QStringLiteral("Bloco do valor"),
        QStringLiteral("posicao %1 a %2  (%3 digitos)").arg(r.PosicaoValor).arg(r.PosicaoValor + r.TamanhoValor - 1).arg(r.TamanhoValor));
    det(QStringLiteral("Prefixo"), QString(r.Prefixo));
    // Reads the same label back with the layout found, so the user can compare the result with the
    // print. The product code is taken as what lies between the prefix and the value: for a value
    // at position 8 it starts at 2 and has 8 - 2 = 6 digits. qMax keeps at least one digit when
    // the value starts at 2.
    vuk::TConfigLayoutBalanca layout;
    layout.Prefixo = r.Prefixo;
    layout.TamanhoTotal = 13;
    layout.PosicaoPLU = 2;
    layout.TamanhoPLU = qMax(1, r.PosicaoValor - 2);
    layout.PosicaoValor = r.PosicaoValor;
    layout.TamanhoValor = r.TamanhoValor;
    layout.Modo = r.Modo;
    // A wrong check digit must not stop this reading; it is reported through DvOk in the line
    // below instead.
    layout.ValidarDV = false;
    const vuk::TResultadoEtiqueta e = vuk::LerEtiquetaBalanca(edtCodigo->text().trimmed(), layout);
    if (e.Reconhecida)
        det(QStringLiteral("Nesta etiqueta"), QStringLiteral("PLU %1  |  valor %2  |  DV %3").arg(e.PLU, e.ValorParaExibicao(), e.DvOk ? QStringLiteral("OK") : QStringLiteral("NAO confere")));
    // Price and weight both fit the code, so the mode shown is one of two possible ones. It can
    // still be applied; the warning leaves the decision to the user.
    if (r.Ambiguo)
        linhas << QString() << QStringLiteral("  ATENCAO: preco e peso batem no mesmo codigo -- confira o modo.");
    if (!r.Aviso.isEmpty())
        linhas << QString() << QStringLiteral("  DICA: ") + r.Aviso;
    linhas << QString() << QStringLiteral("  Clique em \"Aplicar esta configuracao\".");
    memo->setPlainText(linhas.join(QLatin1Char('\n')));
}

// Runs the dialog modally and returns its answer by value, since the dialog itself ends with this
// call. The result of exec() is not needed: Aplicar already tells whether the user accepted.
TAplicacaoEtiqueta TFormSimuladorEtiqueta::Executar(QWidget *parent)
{
    TFormSimuladorEtiqueta f(parent);
    f.exec();
    return f.Resposta;
}
