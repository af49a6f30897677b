/*
 * Shows and edits the service-invoice settings, leaving loading, checking and storing to regras_.
 * The constructor only builds the widgets; the values arrive with the first show event, through
 * carregar. On saving, GravarConfigNFSe gathers the fields into one TDadosConfigNFSe and, if that
 * is refused, shows the message and moves the focus to the field concerned. Testar goes through
 * the same saving before it tests. Blank folder fields show their default path as a grey
 * placeholder, which is display only and is not saved.
 */
#include "services/nfse/ui/FrmConfigNFSe.h"

#include "base/dialogo/Dialogo.h"
#include "services/nfse/DmNFSe.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kTitulo = QStringLiteral("Configuração NFS-e");

} // namespace

TfrmConfigNFSe::TfrmConfigNFSe(TDados &dados, TDmNFSe &dm, QWidget *parent)
    : QDialog(parent), d_(dados), dm_(dm), regras_(dados)
{
    setWindowTitle(kTitulo);
    setMinimumWidth(820);
    auto *raiz = new QVBoxLayout(this);
    lblMunicipio = new QLabel(QStringLiteral("Empresa / Municipio"), this);
    raiz->addWidget(lblMunicipio);

    auto *form = new QFormLayout;
    raiz->addLayout(form);
    cbProvedor = new QComboBox(this);
    form->addRow(QStringLiteral("Provedor / Padrão de emissão"), cbProvedor);
    auto *dica = new QLabel(QStringLiteral("AUTOMÁTICO detecta pelo município. Escolha manualmente se a sua prefeitura aderiu ao Padrão Nacional."), this);
    dica->setWordWrap(true);
    dica->setStyleSheet(QStringLiteral("color: gray;"));
    // Reserves two lines plus 4 pixels for the wrapped hint: with a line spacing of 15 that is 34
    // pixels.
    dica->setMinimumHeight(dica->fontMetrics().lineSpacing() * 2 + 4);
    form->addRow(dica);

    // The secret boxes: masked, shown only while "mostrar" is held.
    auto secreto = [&](const QString &rotulo, QLineEdit *&campo, const QString &dicaCampo) {
        // campo is a reference to the member pointer, so this one helper creates and assigns each
        // of the four secret fields.
        campo = new QLineEdit(this);
        campo->setEchoMode(QLineEdit::Password);
        campo->setToolTip(dicaCampo);
        auto *linha = new QHBoxLayout;
        linha->addWidget(campo);
        auto *mostrar = new QToolButton(this);
        mostrar->setText(QStringLiteral("mostrar"));
        // Without focus on the button, the cursor stays in the field while the secret is shown.
        mostrar->setFocusPolicy(Qt::NoFocus);
        // The handlers run long after this helper has returned, so they capture a copy of the
        // pointer and not the reference parameter.
        QLineEdit *alvo = campo;
        connect(mostrar, &QToolButton::pressed, this, [alvo] { alvo->setEchoMode(QLineEdit::Normal); });
        connect(mostrar, &QToolButton::released, this, [alvo] { alvo->setEchoMode(QLineEdit::Password); });
        linha->addWidget(mostrar);
        form->addRow(rotulo, linha);
    };
    edtUser = new QLineEdit(this);
    edtUser->setToolTip(QStringLiteral("O Padrão Nacional não usa usuário: a empresa se identifica pelo certificado digital. "
                                       "Preencha só se a prefeitura pedir."));
    form->addRow(QStringLiteral("Usuário do provedor"), edtUser);
    secreto(QStringLiteral("Senha"), edtSenha,
            QStringLiteral("O Padrão Nacional não usa senha de webservice: o acesso é pelo certificado digital A1."));
    secreto(QStringLiteral("Chave de acesso / Token"), edtChave, QString());
    secreto(QStringLiteral("Frase secreta"), edtFrase, QString());
    secreto(QStringLiteral("Chave de autorização"), edtChaveAut, QString());
    edtSerie = new QLineEdit(QStringLiteral("1"), this);
    edtSerie->setMaxLength(5);
    form->addRow(QStringLiteral("Série do RPS"), edtSerie);
    cbAmbiente = new QComboBox(this);
    // The order matters: the index is the stored value, 0 for production and 1 for homologation,
    // and GravarConfigNFSe saves it directly.
    cbAmbiente->addItems({QStringLiteral("Produção"), QStringLiteral("Homologação")});
    cbAmbiente->setToolTip(QStringLiteral("Homologação = produção restrita do ambiente nacional: a nota é validada, mas sai como TESTE, "
                                          "sem valor fiscal."));
    form->addRow(QStringLiteral("Ambiente"), cbAmbiente);
    edtCindOp = new QComboBox(this);
    // Widens only the opened list, so that the long descriptions can be read while the box itself
    // keeps its size.
    edtCindOp->view()->setMinimumWidth(430);
    edtCindOp->setToolTip(QStringLiteral("Anexo VII da NFS-e Nacional (reforma tributária). Padrão 050101 = serviço físico sobre bem móvel "
                                         "no estabelecimento do prestador (OS de bancada). Só é enviado com a Reforma ativada em Config. "
                                         "Fiscais. Pode ser sobrescrito por Tipo de O.S. (coluna CIND_OP)."));
    form->addRow(QStringLiteral("Cód. operação IBS/CBS (cIndOp)"), edtCindOp);

    auto *trib = new QGroupBox(QStringLiteral("Tributos aproximados na nota (Lei 12.741)"), this);
    auto *ft = new QFormLayout(trib);
    edtAliqSN = new QLineEdit(trib);
    edtAliqSN->setToolTip(QStringLiteral("Percentual efetivo do DAS, informado pelo contador. Vai na nota como tributo aproximado "
                                         "(Lei 12.741). Em branco o sistema nao declara percentual nenhum."));
    ft->addRow(QStringLiteral("Alíquota efetiva do Simples Nacional (%)"), edtAliqSN);
    lblAliqSNInfo = new QLabel(trib);
    ft->addRow(QString(), lblAliqSNInfo);
    raiz->addWidget(trib);
    // A null date means that no revision date goes with the typed rate; carregar passes the stored
    // date instead.
    connect(edtAliqSN, &QLineEdit::editingFinished, this, [this] { mostrarInfoAliquota(QDate()); });

    raiz->addWidget(new QLabel(QStringLiteral("Certificado digital: usa o MESMO da NF-e (Fiscal > Config. Fiscais)."), this));

    auto *pastas = new QGroupBox(QStringLiteral("Pastas dos arquivos da NFS-e"), this);
    auto *fp = new QFormLayout(pastas);
    // Builds one folder row: a field with its length limit and a button that opens the folder
    // chooser for that same field.
    auto pasta = [&](const QString &rotulo, QLineEdit *&campo, int tamanho, const QString &dicaCampo) {
        campo = new QLineEdit(pastas);
        campo->setMaxLength(tamanho);
        campo->setToolTip(dicaCampo);
        auto *linha = new QHBoxLayout;
        linha->addWidget(campo);
        auto *b = new QToolButton(pastas);
        b->setText(QStringLiteral("..."));
        b->setToolTip(QStringLiteral("Escolher a pasta"));
        b->setFocusPolicy(Qt::NoFocus);
        QLineEdit *alvo = campo;
        connect(b, &QToolButton::clicked, this, [this, alvo] { escolherPasta(alvo); });
        linha->addWidget(b);
        fp->addRow(rotulo, linha);
    };
    pasta(QStringLiteral("Pasta da NFS-e (XML gerados, autorizados e cancelados)"), edtPastaNFSe, 250,
          QStringLiteral("Onde o sistema guarda os XML da NFS-e. Dentro dela ficam as subpastas RPS (gerados), Enviadas (autorizados) e "
                         "Canceladas."));
    pasta(QStringLiteral("PDF do DANFSE"), edtPastaPDF, 250,
          QStringLiteral("Onde o PDF do DANFSE é gravado. Em branco, fica na subpasta PDF da pasta da NFS-e."));
    pasta(QStringLiteral("Schemas (XSD)"), edtPastaSchemas, 200,
          QStringLiteral("Pasta com os schemas da NFS-e, usados para conferir o XML antes do envio. O sistema os instala na pasta "
                         "Schemas/NFSe do sistema."));
    auto *info = new QLabel(QStringLiteral("Em branco, vale o caminho mostrado em cinza dentro do campo. As subpastas RPS, Enviadas e "
                                           "Canceladas ficam dentro da pasta da NFS-e."),
                            pastas);
    info->setWordWrap(true);
    fp->addRow(info);
    raiz->addWidget(pastas);
    // Connected only after the three folder fields exist, since the handler writes to the other
    // two as well. The PDF default follows the NFS-e folder while it is being typed.
    connect(edtPastaNFSe, &QLineEdit::textChanged, this, [this] { atualizarPastasPadrao(); });

    auto *barra = new QHBoxLayout;
    btnTestar = new QPushButton(QStringLiteral("F4 · Testar"), this);
    btnTestar->setToolTip(QStringLiteral("Testa o certificado e a comunicação com o ambiente nacional (F4)"));
    btnSalvar = new QPushButton(QStringLiteral("F2 · Salvar"), this);
    btnFechar = new QPushButton(QStringLiteral("ESC · Fechar"), this);
    // Push buttons in a QDialog are auto-default, so Enter in a text field would press one of
    // them. Switched off, Enter neither tests, saves nor closes.
    for (QPushButton *b : {btnTestar, btnSalvar, btnFechar})
        b->setAutoDefault(false);
    barra->addWidget(btnTestar);
    barra->addStretch();
    barra->addWidget(btnSalvar);
    barra->addWidget(btnFechar);
    raiz->addLayout(barra);
    connect(btnTestar, &QPushButton::clicked, this, &TfrmConfigNFSe::Testar);
    connect(btnSalvar, &QPushButton::clicked, this, &TfrmConfigNFSe::Salvar);
    connect(btnFechar, &QPushButton::clicked, this, &QDialog::reject);
    // The form's keys as shortcuts: F4 in a list box would open the list instead of testing.
    auto *salvar = new QShortcut(QKeySequence(Qt::Key_F2), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(salvar, &QShortcut::activated, this, &TfrmConfigNFSe::Salvar);
    // The context covers the dialog and its child widgets, so the key works whichever field has
    // the focus.
    auto *testar = new QShortcut(QKeySequence(Qt::Key_F4), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(testar, &QShortcut::activated, this, &TfrmConfigNFSe::Testar);
}

// Loads on the first show only; hiding and showing the dialog again keeps what was typed. The flag
// is set before the call, so a show event that arrives during loading does not start a second one.
void TfrmConfigNFSe::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (!carregado_) {
        carregado_ = true;
        carregar();
    }
}

void TfrmConfigNFSe::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_Escape:
        reject();
        return;
    default:
        QDialog::keyPressEvent(e);
    }
}

// Fills the lists before selecting in them, since a value can be selected only once its item
// exists. Setting the NFS-e folder may already trigger atualizarPastasPadrao through textChanged.
void TfrmConfigNFSe::carregar()
{
    lblMunicipio->setText(regras_.Cabecalho());
    QStringList provedores;
    TDmNFSe::ListarProvedores(provedores);
    cbProvedor->clear();
    cbProvedor->addItems(provedores);
    // The first item stands for no manual choice; GravarConfigNFSe stores it as an empty provider.
    cbProvedor->setCurrentIndex(0);
    const TDadosConfigNFSe c = regras_.Carregar();
    edtUser->setText(c.Usuario);
    edtSenha->setText(c.Senha);
    edtChave->setText(c.Chave);
    edtFrase->setText(c.Frase);
    edtChaveAut->setText(c.ChaveAut);
    edtSerie->setText(c.Serie);
    if (edtCindOp->count() == 0)
        edtCindOp->addItems(TConfigNFSe::ItensCIndOp());
    const QString item = TConfigNFSe::ItemCIndOp(c.CIndOp);
    // A stored indicator that is not in the list gets an item of its own. Otherwise the box would
    // show another code, and the next save would overwrite the stored one.
    if (edtCindOp->findText(item) < 0)
        edtCindOp->addItem(item);
    edtCindOp->setCurrentIndex(edtCindOp->findText(item));
    edtAliqSN->setText(c.Aliquota);
    revisao_ = c.AliquotaData;
    mostrarInfoAliquota(revisao_);
    // Any value other than 0 selects homologation, so an unexpected one, say 7, does not end up as
    // production.
    cbAmbiente->setCurrentIndex(c.Ambiente == 0 ? 0 : 1);
    // findText gives -1 for an unknown provider; that and index 0 both keep the first item
    // selected above.
    if (const int i = cbProvedor->findText(c.Provedor); i > 0)
        cbProvedor->setCurrentIndex(i);
    edtPastaNFSe->setText(c.PastaNFSe);
    edtPastaPDF->setText(c.PastaPDF);
    edtPastaSchemas->setText(c.PastaSchemas);
    // Called explicitly because textChanged stays silent when the loaded folder equals the current
    // text, as with a blank folder in a new dialog.
    atualizarPastasPadrao();
}

// Works from the text now in the field, saved or not, together with the given revision date and
// the value of regras_.Crt(). An alert turns the line orange; otherwise it is grey.
void TfrmConfigNFSe::mostrarInfoAliquota(const QDate &revisao)
{
    const TInfoAliquota i = TConfigNFSe::InfoAliquota(edtAliqSN->text(), revisao, regras_.Crt());
    lblAliqSNInfo->setText(i.Texto);
    lblAliqSNInfo->setStyleSheet(i.Alerta ? QStringLiteral("color: rgb(200,120,0);") : QStringLiteral("color: gray;"));
}

void TfrmConfigNFSe::atualizarPastasPadrao()
{
    edtPastaNFSe->setPlaceholderText(QDir::toNativeSeparators(dm_.RaizNFSePadrao()));
    QString raiz = edtPastaNFSe->text().trimmed();
    // Trailing separators go first: "D:/NFSe//" becomes "D:/NFSe" and the PDF placeholder shows
    // D:/NFSe/PDF in the platform's notation. If nothing remains, the default root is used.
    while (raiz.endsWith(u'/') || raiz.endsWith(u'\\'))
        raiz.chop(1);
    if (raiz.isEmpty())
        raiz = dm_.RaizNFSePadrao();
    edtPastaPDF->setPlaceholderText(QDir::toNativeSeparators(QDir(raiz).filePath(QStringLiteral("PDF"))));
    // The schemas folder has its own default and does not depend on the NFS-e folder typed.
    edtPastaSchemas->setPlaceholderText(QDir::toNativeSeparators(dm_.PastaSchemasPadrao()));
}

void TfrmConfigNFSe::escolherPasta(QLineEdit *campo)
{
    // A blank field opens the chooser at the default path it shows as placeholder.
    const QString inicio = campo->text().trimmed().isEmpty() ? campo->placeholderText() : campo->text().trimmed();
    const QString p = QFileDialog::getExistingDirectory(this, QStringLiteral("Escolha a pasta"), inicio);
    // The chooser returns an empty text when cancelled, and the field then keeps its content.
    if (!p.isEmpty())
        campo->setText(QDir::toNativeSeparators(p));
}

// Returns true only when regras_ has stored the settings. On false the user has already been told
// why, so Salvar and Testar add no message of their own.
bool TfrmConfigNFSe::GravarConfigNFSe()
{
    TDadosConfigNFSe c;
    c.Usuario = edtUser->text();
    c.Senha = edtSenha->text();
    c.Chave = edtChave->text();
    c.Frase = edtFrase->text();
    c.ChaveAut = edtChaveAut->text();
    c.Serie = edtSerie->text();
    c.Ambiente = cbAmbiente->currentIndex();
    c.Provedor = cbProvedor->currentIndex() > 0 ? cbProvedor->currentText() : QString();
    // The items begin with the six-digit code, so "050101 - ..." is stored as "050101".
    c.CIndOp = edtCindOp->currentText().left(6);
    c.Aliquota = edtAliqSN->text();
    c.PastaNFSe = edtPastaNFSe->text();
    c.PastaPDF = edtPastaPDF->text();
    c.PastaSchemas = edtPastaSchemas->text();
    QString msg;
    // campo and erro have no initial value. They are read only after Gravar returns false, so
    // Gravar must set both on every such return.
    TCampoConfigNFSe campo;
    bool erro;
    if (regras_.Gravar(c, dm_, msg, campo, erro))
        return true;
    // An error gets the error box and leaves the focus alone; a refused value gets a notice and
    // the focus goes to its field.
    if (erro) {
        TDialogo::Erro(kTitulo, msg);
        return false;
    }
    TDialogo::Avisar(kTitulo, msg);
    // The cast gives the chain a common type, since a QComboBox pointer and a QLineEdit pointer do
    // not convert to each other. A field not named here yields null and the focus stays put.
    QWidget *foco = campo == TCampoConfigNFSe::Provedor       ? static_cast<QWidget *>(cbProvedor)
                    : campo == TCampoConfigNFSe::Serie        ? edtSerie
                    : campo == TCampoConfigNFSe::PastaSchemas ? edtPastaSchemas
                    : campo == TCampoConfigNFSe::PastaNFSe    ? edtPastaNFSe
                    : campo == TCampoConfigNFSe::PastaPDF     ? edtPastaPDF
                                                              : nullptr;
    if (foco)
        foco->setFocus();
    return false;
}

// The dialog stays open after saving, so the user can go on to test or change more.
void TfrmConfigNFSe::Salvar()
{
    if (GravarConfigNFSe())
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Configuracao NFS-e gravada."));
}

// The test receives only dm_ and the environment's name, not the typed fields, so these are saved
// first and a refused save stops it. The changes therefore remain stored whatever the test
// reports.
void TfrmConfigNFSe::Testar()
{
    if (!GravarConfigNFSe())
        return;
    TDialogo::Avisar(QStringLiteral("Atenção"), TConfigNFSe::Testar(dm_, cbAmbiente->currentText()));
}
