/*
 * Runs the dialog that previews a camera, freezes one frame and hands it to the caller. Frames
 * come in through the quadro signal and are drawn while congelado_ is false. iniciar sets up the
 * live state and Tirar the frozen one; both finish in botoes, which derives the visible buttons
 * from that state. Usar accepts the dialog, and TirarFoto then copies the photo out.
 */
#include "registers/webcam/ui/FrmCapturaFoto.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TfrmCapturaFoto::TfrmCapturaFoto(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Foto pela câmera"));
    auto *raiz = new QVBoxLayout(this);
    auto *sub = new QLabel(QStringLiteral("Enquadre o cliente e clique em Tirar a foto. Você confere o resultado antes de aproveitá-la."), this);
    raiz->addWidget(sub);
    QStringList nomes;
    TWebcam::Listar(nomes);
    cameras_ = int(nomes.size());
    listaCameras = new QComboBox(this);
    listaCameras->addItems(nomes);
    listaCameras->setToolTip(QStringLiteral("Qual câmera usar"));
    listaCameras->setVisible(cameras_ >= 2);
    raiz->addWidget(listaCameras);
    // The preview: 640 x 480, black; the frame in the same place, the message over it.
    imagem = new QLabel(this);
    imagem->setFixedSize(640, 480);
    imagem->setAlignment(Qt::AlignCenter);
    imagem->setStyleSheet(QStringLiteral("background: black; color: white;"));
    mensagem = new QLabel(imagem);
    // Centres a 40-pixel strip in the 480-pixel preview: (480 - 40) / 2 = 220.
    mensagem->setGeometry(0, 220, 640, 40);
    mensagem->setAlignment(Qt::AlignCenter);
    mensagem->setWordWrap(true);
    mensagem->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    raiz->addWidget(imagem);
    auto *rodape = new QHBoxLayout;
    btnTirar = new QPushButton(QStringLiteral("F2 · Tirar a foto"), this);
    btnTirar->setToolTip(QStringLiteral("Congela o quadro atual para você conferir"));
    btnUsar = new QPushButton(QStringLiteral("F2 · Usar esta foto"), this);
    btnUsar->setToolTip(QStringLiteral("Aproveita a foto congelada no cadastro"));
    btnRepetir = new QPushButton(QStringLiteral("F5 · Repetir"), this);
    btnRepetir->setToolTip(QStringLiteral("Volta a exibir a câmera para tirar outra"));
    btnCancelar = new QPushButton(QStringLiteral("ESC · Cancelar"), this);
    btnCancelar->setToolTip(QStringLiteral("Fecha sem alterar a foto"));
    QFont negrito = btnTirar->font();
    negrito.setBold(true);
    btnTirar->setFont(negrito);
    btnUsar->setFont(negrito);
    rodape->addStretch();
    for (QPushButton *b : {btnTirar, btnUsar, btnRepetir, btnCancelar}) {
        // Push buttons in a QDialog are auto-default, so without this Enter could press one of
        // them.
        b->setAutoDefault(false);
        rodape->addWidget(b);
    }
    raiz->addLayout(rodape);
    connect(btnTirar, &QPushButton::clicked, this, &TfrmCapturaFoto::Tirar);
    connect(btnUsar, &QPushButton::clicked, this, &TfrmCapturaFoto::Usar);
    connect(btnRepetir, &QPushButton::clicked, this, &TfrmCapturaFoto::Repetir);
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    // activated fires on the user's choice only, so filling the list starts no camera. Choosing
    // while frozen drops the photo and goes back to live.
    connect(listaCameras, &QComboBox::activated, this, [this](int i) { iniciar(i); });
    connect(&cam_, &TWebcam::quadro, this, [this](const QImage &i) {
        if (!congelado_)
            imagem->setPixmap(QPixmap::fromImage(i.scaled(imagem->size(), Qt::KeepAspectRatio)));
    });
    if (cameras_ > 0) {
        iniciar(0);
    } else {
        mensagem->setText(TWebcam::TextoDaFalha(fwSemDispositivo));
        // iniciar did not run on this path, so the buttons are set here; only Cancelar stays.
        botoes();
    }
}

TfrmCapturaFoto::~TfrmCapturaFoto() { cam_.Parar(); }

void TfrmCapturaFoto::iniciar(int n)
{
    // Cleared before the start, because the frame handler ignores frames while this is true.
    congelado_ = false;
    foto_ = QImage();
    imagem->clear();
    mensagem->clear();
    if (!cam_.Iniciar(n))
        mensagem->setText(TWebcam::TextoDaFalha(cam_.Falha()));
    botoes();
}

void TfrmCapturaFoto::botoes()
{
    // Live shows Tirar, frozen shows Usar and Repetir, and a failed start shows neither group.
    btnTirar->setVisible(cam_.Ativa() && !congelado_);
    btnUsar->setVisible(congelado_);
    btnRepetir->setVisible(congelado_ && cameras_ > 0);
}

void TfrmCapturaFoto::Tirar()
{
    if (!cam_.Ativa() || congelado_)
        return;
    QImage q;
    // The frame is taken before Parar, since Capturar gives nothing once the camera is not
    // running.
    if (!cam_.Capturar(q)) {
        TDialogo::Avisar(QStringLiteral("Não deu certo"), QStringLiteral("Não foi possível capturar a imagem da câmera. Tente de novo."));
        return;
    }
    cam_.Parar();
    foto_ = q;
    congelado_ = true;
    // Only the preview is scaled; foto_ keeps the full frame. A 1280x720 frame is shown as
    // 640x360.
    imagem->setPixmap(QPixmap::fromImage(q.scaled(imagem->size(), Qt::KeepAspectRatio)));
    TLog::Info(QStringLiteral("Foto"), QStringLiteral("quadro capturado"), QStringLiteral("%1x%2").arg(q.width()).arg(q.height()));
    botoes();
}

void TfrmCapturaFoto::Usar()
{
    if (congelado_ && !foto_.isNull())
        accept();
}

void TfrmCapturaFoto::Repetir()
{
    if (!congelado_)
        return;
    iniciar(listaCameras->isVisible() ? listaCameras->currentIndex() : 0);
}

void TfrmCapturaFoto::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_F2) {
        // The same key takes the photo and then confirms it, depending on the state.
        congelado_ ? Usar() : Tirar();
        return;
    }
    if (e->key() == Qt::Key_F5) {
        Repetir();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TfrmCapturaFoto::done(int r)
{
    // Accepting, cancelling and ESC all end here, so the camera is off before exec returns.
    cam_.Parar();
    QDialog::done(r);
}

bool TfrmCapturaFoto::TirarFoto(QImage &destino, QWidget *parent)
{
    TfrmCapturaFoto f(parent);
    if (f.exec() != QDialog::Accepted)
        return false;
    // Reached only on acceptance, so a cancelled dialog leaves destino as it was.
    destino = f.Foto();
    return !destino.isNull();
}
