/*
 * Edits the credentials of the one provider whose code is in CodigoPSP. The constructor builds the
 * same form for any provider; Carregar then fills it from the stored row and enables the boxes
 * that CamposPSP marks for that provider. Credenciais gathers the boxes into one struct, which
 * Salvar and Testar hand to pixcred, and both reload afterwards so that the window shows what is
 * stored. CodigoPSP and Empresa have to be set between construction and showing, because the load
 * runs in showEvent.
 */
#include "registers/empresa/ui/FrmConfigPixPSP.h"

#include "base/dialogo/Dialogo.h"
#include "finance/pix/DmPix.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

TfrmConfigPixPSP::TfrmConfigPixPSP(TDados &dados, QWidget *parent) : QDialog(parent), d_(dados)
{
    setObjectName(QStringLiteral("frmConfigPixPSP"));
    setWindowTitle(QStringLiteral("Credenciais PIX"));
    resize(640, 520);
    auto *raiz = new QVBoxLayout(this);
    lblTitulo = new QLabel(this);
    lblTitulo->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold;"));
    lblDica = new QLabel(this);
    lblDica->setWordWrap(true);
    raiz->addWidget(lblTitulo);
    raiz->addWidget(lblDica);
    auto *f = form_ = new QFormLayout;
    raiz->addLayout(f);
    // Adds one labelled row. The label is handed back through lbl when Carregar has to rename it
    // for the provider; nullptr marks a label that stays fixed.
    auto linha = [&](const QString &rotulo, QLabel **lbl, bool segredo = false) {
        auto *e = new QLineEdit(this);
        if (segredo)
            e->setEchoMode(QLineEdit::Password);
        auto *l = new QLabel(rotulo, this);
        l->setBuddy(e);
        f->addRow(l, e);
        if (lbl)
            *lbl = l;
        return e;
    };
    // Adds a row whose box shares a wrapper widget with its "..." button. The box is therefore a
    // child of the wrapper and not of the dialog, which is how Carregar tells these rows from the
    // plain ones.
    auto comArquivo = [&](const QString &rotulo, QPushButton **bt, const QString &filtro) {
        auto *w = new QWidget(this);
        auto *h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        auto *e = new QLineEdit(w);
        *bt = new QPushButton(QStringLiteral("..."), w);
        h->addWidget(e, 1);
        h->addWidget(*bt);
        auto *l = new QLabel(rotulo, this);
        l->setBuddy(e);
        f->addRow(l, w);
        // The box and the filter are captured by value, since the locals of this lambda are gone
        // by the time the button is clicked.
        connect(*bt, &QPushButton::clicked, this, [this, e, filtro] { escolherArquivo(e, filtro); });
        return e;
    };
    edtChave = linha(QStringLiteral("Chave PIX:"), nullptr);
    edtClientId = linha(QStringLiteral("Client ID:"), &lblClientId);
    edtSecret = linha(QStringLiteral("Client Secret:"), &lblSecret, true);
    edtToken = linha(QStringLiteral("Access Token (sandbox/homologacao):"), &lblToken, true);
    edtDevKey = linha(QStringLiteral("Developer/Application Key (se exigido):"), nullptr, true);
    edtPfx = comArquivo(QStringLiteral("Certificado PFX (.p12):"), &btPfx, QStringLiteral("Certificado PFX/P12 (*.pfx *.p12);;Todos os arquivos (*.*)"));
    edtSenhaPfx = linha(QStringLiteral("Senha PFX:"), nullptr, true);
    edtCert = comArquivo(QStringLiteral("Certificado PEM (alternativa):"), &btCert,
                         QStringLiteral("Certificado PEM/CRT (*.pem *.crt *.cer);;Todos os arquivos (*.*)"));
    edtChavePriv = comArquivo(QStringLiteral("Chave privada (PEM):"), &btChavePriv, QStringLiteral("Chave privada (*.key *.pem);;Todos os arquivos (*.*)"));
    edtExpiracao = linha(QStringLiteral("Expiracao do QR (seg):"), nullptr);
    // Keeps letters out and stops at 999999999. An emptied box is still possible, and Credenciais
    // passes its text on as it is.
    edtExpiracao->setValidator(new QIntValidator(0, 999999999, edtExpiracao));

    auto *botoes = new QHBoxLayout;
    auto *btTestar = new QPushButton(QStringLiteral("Testar configuracao"), this);
    auto *btSalvar = new QPushButton(QStringLiteral("Salvar"), this);
    auto *btFechar = new QPushButton(QStringLiteral("Fechar (ESC)"), this);
    btTestar->setObjectName(QStringLiteral("btTestar"));
    btSalvar->setObjectName(QStringLiteral("btSalvar"));
    botoes->addWidget(btTestar);
    botoes->addStretch();
    botoes->addWidget(btSalvar);
    botoes->addWidget(btFechar);
    raiz->addStretch();
    raiz->addLayout(botoes);
    connect(btTestar, &QPushButton::clicked, this, &TfrmConfigPixPSP::Testar);
    connect(btSalvar, &QPushButton::clicked, this, &TfrmConfigPixPSP::Salvar);
    connect(btFechar, &QPushButton::clicked, this, &QDialog::reject);
}

// The load waits until here because CodigoPSP is still 0 while the constructor runs.
void TfrmConfigPixPSP::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    Carregar();
}

// Every box gets its stored text, even those disabled below, so Credenciais hands the values of
// unused fields back unchanged on a save.
void TfrmConfigPixPSP::Carregar()
{
    lblTitulo->setText(QStringLiteral("Credenciais PIX - ") + pix::TDmPix::NomePSP(CodigoPSP));
    lblDica->setText(pixcred::DicaPSP(CodigoPSP));
    const pixcred::TCredenciais c = pixcred::Carregar(d_, CodigoPSP);
    edtChave->setText(c.Chave);
    edtClientId->setText(c.ClientId);
    edtSecret->setText(c.ClientSecret);
    edtToken->setText(c.AccessToken);
    edtDevKey->setText(c.DeveloperKey);
    edtCert->setText(c.ArqCertificado);
    edtChavePriv->setText(c.ArqChavePrivada);
    edtPfx->setText(c.ArqPfx);
    edtSenhaPfx->setText(c.SenhaPfx);
    edtExpiracao->setText(c.Expiracao);

    const pixcred::TCamposPSP campos = pixcred::CamposPSP(CodigoPSP);
    // labelForField only knows the widget that was given to addRow: the box itself in a plain row,
    // the wrapper in a file row. Switching the wrapper as well takes the "..." button along with
    // its box.
    auto ligar = [this](QLineEdit *e, bool on) {
        e->setEnabled(on);
        if (QWidget *l = form_->labelForField(e->parentWidget() != this ? e->parentWidget() : e))
            l->setEnabled(on);
        if (e->parentWidget() != this)
            e->parentWidget()->setEnabled(on);
    };
    ligar(edtChave, campos.Chave);
    ligar(edtClientId, campos.ClientId);
    // The secret follows the ClientId switch, as TCamposPSP has a label for it but no switch of
    // its own.
    ligar(edtSecret, campos.ClientId);
    ligar(edtToken, campos.Token);
    ligar(edtDevKey, campos.DeveloperKey);
    for (QLineEdit *e : {edtPfx, edtSenhaPfx, edtCert, edtChavePriv})
        ligar(e, campos.Certificados);
    ligar(edtExpiracao, campos.Expiracao);
    lblClientId->setText(campos.RotuloClientId);
    lblSecret->setText(campos.RotuloSecret);
    lblToken->setText(campos.RotuloToken);
    // Focus goes to the first box the provider uses, since a disabled one could not take it.
    if (campos.Chave)
        edtChave->setFocus();
    else if (campos.ClientId)
        edtClientId->setFocus();
    else
        edtToken->setFocus();
}

// Returns the raw text of the boxes. A secret nobody touched still holds its marker here, and
// pixcred::Gravar relies on that to keep the stored value.
pixcred::TCredenciais TfrmConfigPixPSP::Credenciais() const
{
    pixcred::TCredenciais c;
    c.Chave = edtChave->text();
    c.ClientId = edtClientId->text();
    c.ClientSecret = edtSecret->text();
    c.AccessToken = edtToken->text();
    c.DeveloperKey = edtDevKey->text();
    c.ArqCertificado = edtCert->text();
    c.ArqChavePrivada = edtChavePriv->text();
    c.ArqPfx = edtPfx->text();
    c.SenhaPfx = edtSenhaPfx->text();
    c.Expiracao = edtExpiracao->text();
    return c;
}

// The reload turns a secret just typed back into its marker, so a second save keeps it instead of
// sealing the same text again. If Gravar raises, neither the reload nor the message is reached.
void TfrmConfigPixPSP::Salvar()
{
    pixcred::Gravar(d_, CodigoPSP, Credenciais());
    Carregar();
    TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("Credenciais salvas."));
}

// Testing also saves, because pixcred::Testar writes the row before it checks it. An exception
// leaves ok false and its text in msg, so it ends in the same warning as a failed check, and the
// boxes are reloaded in both cases.
void TfrmConfigPixPSP::Testar()
{
    QString msg;
    bool ok = false;
    try {
        ok = pixcred::Testar(d_, CodigoPSP, Credenciais(), Empresa, msg);
    } catch (const std::exception &e) {
        msg = QString::fromUtf8(e.what());
    }
    Carregar();
    if (ok)
        TDialogo::Informar(QStringLiteral("PIX"), QStringLiteral("Configuracao OK: credenciais minimas presentes. A validacao final ocorre "
                                                                 "na primeira cobranca (autenticacao no PSP)."));
    else
        TDialogo::Avisar(QStringLiteral("Configuracao incompleta"), msg);
}

// Opens in the folder of the path already in the box: with /certs/a.p12 the search starts in
// /certs. An empty box gives no folder, and a cancelled choice returns an empty name and leaves
// the box alone.
void TfrmConfigPixPSP::escolherArquivo(QLineEdit *edit, const QString &filtro)
{
    const QString atual = edit->text().trimmed();
    const QString pasta = atual.isEmpty() ? QString() : QFileInfo(atual).absolutePath();
    const QString a = QFileDialog::getOpenFileName(this, QString(), pasta, filtro);
    if (!a.isEmpty())
        edit->setText(a);
}
