/*
 * Drives the dialog that packs a period's purchase XML into a zip and passes it to the accountant.
 * The zip on disk links the actions: generating comes first, and both sends then take the file
 * from the path that Pacote() works out again on each call. The send buttons follow that file's
 * presence, so a zip left by an earlier run enables them as soon as the window opens. Packing,
 * stored contacts and the WhatsApp queue belong to TRemessaContador, while e-mail goes out through
 * TEnvioSMTP. Typed contacts are stored only once an e-mail send has returned or a WhatsApp
 * message has been queued.
 */
#include "purchases/ui/FrmFecharMes.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "platform/mail/EmailSMTP.h"
#include "platform/mail/EnvioSMTP.h"
#include "fiscal/nfce/RemessaContador.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

// The period is copied at construction and has no field here, so another month needs a new dialog.
// d_ is kept as a reference, so dados must outlive the window.
TfrmFecharMes::TfrmFecharMes(TDados &dados, const QDate &inicio, const QDate &fim, QWidget *parent)
    : QDialog(parent), d_(dados), inicio_(inicio), fim_(fim)
{
    setObjectName(QStringLiteral("TfrmFecharMes"));
    setWindowTitle(QStringLiteral("Fechar o mês"));
    auto *v = new QVBoxLayout(this);
    auto *titulo = new QLabel(QStringLiteral("Fechar o mês"), this);
    titulo->setStyleSheet(QStringLiteral("font-size: 15pt; font-weight: bold;"));
    v->addWidget(titulo);
    v->addWidget(new QLabel(QStringLiteral("Remessa dos XML de compra para a contabilidade."), this));
    auto *info = new QLabel(QStringLiteral("• Junta num arquivo .zip os XML das compras finalizadas do período e envia ao contador.\n"
                                           "• Não fecha nem bloqueia nada: nenhuma compra é alterada, marcada ou impedida de mudar depois.\n"
                                           "• Entram só as compras FINALIZADAS que vieram de XML — compra digitada à mão fica de fora.\n"
                                           "• O período é o do filtro da tela, e as duas datas precisam ser do mesmo mês."),
                            this);
    info->setWordWrap(true);
    info->setStyleSheet(QStringLiteral("background: #CFF4FC; border: 1px solid #0B7CA8; padding: 6px;"));
    v->addWidget(info);
    v->addWidget(new QLabel(QStringLiteral("E-MAIL DO CONTADOR"), this));
    edtEmail = new QLineEdit(this);
    edtEmail->setObjectName(QStringLiteral("edtEmail"));
    v->addWidget(edtEmail);
    v->addWidget(new QLabel(QStringLiteral("WHATSAPP DO CONTADOR"), this));
    edtFone = new QLineEdit(this);
    edtFone->setObjectName(QStringLiteral("edtFone"));
    // The placeholder's format takes 15 characters, so 20 leaves room for five more.
    edtFone->setMaxLength(20);
    edtFone->setPlaceholderText(QStringLiteral("(00) 00000-0000"));
    v->addWidget(edtFone);
    v->addWidget(new QLabel(QStringLiteral("ARQUIVO QUE SERÁ GERADO"), this));
    lblArquivo = new QLabel(this);
    lblArquivo->setTextInteractionFlags(Qt::TextSelectableByMouse);
    v->addWidget(lblArquivo);
    barra = new QProgressBar(this);
    v->addWidget(barra);
    lblStatus = new QLabel(this);
    v->addWidget(lblStatus);
    auto *h = new QHBoxLayout;
    btnGerar = new QPushButton(QStringLiteral("Gerar arquivo"), this);
    btnGerar->setToolTip(QStringLiteral("Junta num .zip os XML das compras finalizadas do período"));
    btnEmail = new QPushButton(QStringLiteral("E-mail"), this);
    btnEmail->setToolTip(QStringLiteral("Manda o .zip por e-mail para o contador"));
    btnWhatsApp = new QPushButton(QStringLiteral("WhatsApp"), this);
    btnWhatsApp->setToolTip(QStringLiteral("Manda o .zip pelo Falcira para o contador"));
    btnFechar = new QPushButton(QStringLiteral("Fechar"), this);
    btnFechar->setToolTip(QStringLiteral("Fecha este quadro (Esc)"));
    for (QPushButton *b : {btnGerar, btnEmail, btnWhatsApp})
        h->addWidget(b);
    h->addStretch();
    h->addWidget(btnFechar);
    v->addLayout(h);
    connect(btnGerar, &QPushButton::clicked, this, &TfrmFecharMes::GerarZip);
    connect(btnEmail, &QPushButton::clicked, this, &TfrmFecharMes::EnviarContador);
    connect(btnWhatsApp, &QPushButton::clicked, this, &TfrmFecharMes::MandarWhatsApp);
    connect(btnFechar, &QPushButton::clicked, this, &QDialog::reject);
    edtEmail->setText(TRemessaContador::Email(d_));
    edtFone->setText(TRemessaContador::Fone(d_));
    // Shows where the zip will go even before it exists; the text is set once because neither the
    // folder nor the start date changes in this class.
    lblArquivo->setText(QDir::toNativeSeparators(Pacote()));
    atualizarBotoes();
    resize(620, 460);
}

// Only the start date goes into the path. Two periods with the same start therefore share one file
// name, whatever their end dates.
QString TfrmFecharMes::Pacote() const { return TRemessaContador::CaminhoPacote(d_.PastaPrograma(), inicio_); }

// Tests only that the file exists, not what is in it or which period end it was made with. Call it
// after anything that may create or remove the zip.
void TfrmFecharMes::atualizarBotoes()
{
    const bool existe = QFileInfo::exists(Pacote());
    btnEmail->setEnabled(existe);
    btnWhatsApp->setEnabled(existe);
}

// Checks the period before touching any widget, so a refused period leaves the bar, the status and
// an existing zip as they were.
void TfrmFecharMes::GerarZip()
{
    if (!TRemessaContador::PeriodoValido(inicio_, fim_)) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Período Inválido"));
        return;
    }
    btnGerar->setEnabled(false);
    // The destructor runs on normal return and on an exception alike, so a failed packing still
    // gives the button back. It also rechecks the file, which is what enables the send buttons
    // after the first zip.
    struct Volta {
        TfrmFecharMes *f;
        ~Volta() { f->btnGerar->setEnabled(true); f->atualizarBotoes(); }
    } volta{this};
    // Equal minimum and maximum put a QProgressBar in its busy state, used here because the
    // packing call reports no progress. The 0 to 1 range set afterwards shows it as full.
    barra->setRange(0, 0);
    lblStatus->setText(QStringLiteral("Compactando..."));
    // Lets the bar and the label repaint before the packing call blocks this thread. btnGerar is
    // already disabled, so a click handled here cannot start a second packing.
    QApplication::processEvents();
    const int n = TRemessaContador::GerarPacoteCompras(d_, inicio_, fim_, d_.PastaPrograma());
    barra->setRange(0, 1);
    barra->setValue(1);
    TDialogo::Informar(QStringLiteral("Informação"), QStringLiteral("Compactação concluída!"));
    lblStatus->setText(QStringLiteral("%1 arquivo(s) no zip.").arg(n));
}

// Checks run from cheap to costly: address, file, confirmation for an empty package, then reading.
// Nothing is sent or stored when one of them stops the method.
void TfrmFecharMes::EnviarContador()
{
    btnEmail->setEnabled(false);
    // Covers the early returns and the exceptions below. It asks atualizarBotoes() instead of
    // simply enabling the button, so btnEmail stays disabled if the zip has disappeared.
    struct Volta {
        TfrmFecharMes *f;
        ~Volta() { f->atualizarBotoes(); }
    } volta{this};
    if (edtEmail->text().trimmed().isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Informe E-mail do Contador!"));
        return;
    }
    if (!QFileInfo::exists(Pacote())) {
        TDialogo::Informar(QStringLiteral("Nada encontrado"), QStringLiteral("Arquivo não existe"));
        return;
    }
    if (!TRemessaContador::ConfirmarSeVazio(Pacote()))
        return;
    // The whole zip is read into memory for the attachment. A file that exists but cannot be
    // opened, for example one locked by another program, raises an exception that the caller must
    // handle.
    QFile f(Pacote());
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Não foi possível ler %1.").arg(Pacote()).toStdString());
    TMensagemEmail m;
    m.NomeRemetente = d_.Conexao.scalar(QStringLiteral("SELECT FANTASIA FROM EMPRESA WHERE CODIGO = :E"),
                                        {{QStringLiteral("E"), d_.idEmpresa}}).toString().trimmed();
    m.Para = {edtEmail->text().trimmed().toLower()};
    // The month comes from the start date: a period starting in March 2025 gives "XML de compras
    // REF. 03/2025".
    m.Assunto = QStringLiteral("XML de compras REF. ") + inicio_.toString(QStringLiteral("MM/yyyy"));
    m.Corpo = QStringLiteral("Segue em anexo o arquivo com os XML das notas de compra do período.");
    m.ConfirmacaoLeitura = true;
    m.Anexos.push_back({QFileInfo(Pacote()).fileName(), f.readAll(), QStringLiteral("application/zip")});
    int etapa = 0;
    // The bar's maximum is the last stage's number, so each stage value can be used directly as
    // the position and Fim fills the bar.
    barra->setRange(0, int(TEtapaEmail::Fim));
    // The callback holds a reference to the local etapa, so it must not be called after this
    // method ends. It processes events at each stage to keep the window painting during the send.
    TEnvioSMTP::Enviar(TEmailSMTP::Ler(d_.Conexao, d_.idEmpresa), m, [this, &etapa](TEtapaEmail e) {
        etapa = int(e);
        barra->setValue(etapa);
        QApplication::processEvents();
    });
    TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("E-mail Enviado Com Sucesso!"));
    // Reached only when Enviar did not throw, so an address that failed is not stored. The phone
    // field is saved along with it, even if unused.
    TRemessaContador::GuardarContato(d_, edtEmail->text(), edtFone->text(), QStringLiteral("Compras"));
}

void TfrmFecharMes::MandarWhatsApp()
{
    // Works on a local copy. The field is overwritten from it only when the message was queued, so
    // any other result leaves the typed number, the status and the stored contact untouched.
    QString fone = edtFone->text();
    const TEnvioContador r = TRemessaContador::MandarPeloWhatsApp(
        d_, QStringLiteral("Fechar o mês pelo WhatsApp"), Pacote(),
        QStringLiteral("Segue em anexo o arquivo com os XML das notas de compra do período ") + inicio_.toString(QStringLiteral("MM/yyyy")) +
            QStringLiteral("."),
        QStringLiteral("COMPRAS"), QStringLiteral("Compras"), fone);
    if (r == TEnvioContador::ecEnfileirado) {
        edtFone->setText(fone);
        TRemessaContador::GuardarContato(d_, edtEmail->text(), fone, QStringLiteral("Compras"));
        lblStatus->setText(QStringLiteral("Fechamento na fila do Falcira para ") + fone + QStringLiteral("."));
    }
}
