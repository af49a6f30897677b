/*
 * Turns a camera into a stream of QImage frames and keeps the latest one for a still picture.
 * TWebcam drives a TFonteVideo, which is either the Qt Multimedia source defined here or one built
 * by the factory set through DefinirFonte. Iniciar opens the source and waits for a first frame;
 * from then on each frame is stored and passed on by the quadro signal, and Capturar copies the
 * stored one. Failures end as a TFalhaWebcam value, and TextoDaFalha gives the text to show for
 * it.
 */
#include "registers/webcam/Webcam.h"

#include "base/log/Log.h"

#include <QCamera>
#include <QCameraDevice>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>

namespace {

// Qt Multimedia's cameras: a capture session into a video sink whose frames become images.
class TFonteQt : public TFonteVideo {
public:
    QStringList Cameras() override
    {
        QStringList r;
        const auto lista = QMediaDevices::videoInputs();
        for (int i = 0; i < lista.size(); ++i) {
            const QString nome = lista[i].description().trimmed();
            // The position in this list is the number Ligar takes, so a nameless camera still gets
            // an entry: at index 1 it reads "Câmera 2".
            r << (nome.isEmpty() ? QStringLiteral("Câmera %1").arg(i + 1) : nome);
        }
        return r;
    }
    TFalhaWebcam Ligar(int n) override
    {
        // Closing first lets the same object be started again, on this or another camera.
        Desligar();
        const auto lista = QMediaDevices::videoInputs();
        // With no cameras the size is 0, so any n ends here.
        if (n < 0 || n >= lista.size())
            return fwSemDispositivo;
        camera_ = std::make_unique<QCamera>(lista[n]);
        sessao_ = std::make_unique<QMediaCaptureSession>();
        sink_ = std::make_unique<QVideoSink>();
        sessao_->setCamera(camera_.get());
        sessao_->setVideoSink(sink_.get());
        bool erro = false;
        QObject::connect(camera_.get(), &QCamera::errorOccurred, camera_.get(), [&erro](QCamera::Error e, const QString &) {
            if (e != QCamera::NoError)
                erro = true;
        });
        QObject::connect(sink_.get(), &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &f) {
            const QImage i = f.toImage();
            // A frame that can't be converted gives a null image and is dropped, so listeners get
            // only usable pictures.
            if (!i.isNull())
                emit quadro(i);
        });
        camera_->start();
        // An open error or a device held by another program.
        if (erro || camera_->error() != QCamera::NoError || !camera_->isActive()) {
            Desligar();
            return fwEmUso;
        }
        return fwNenhuma;
    }
    void Desligar() override
    {
        if (camera_)
            camera_->stop();
        // The session holds plain pointers to the sink and the camera, so it is destroyed before
        // them.
        sessao_.reset();
        sink_.reset();
        camera_.reset();
    }
    ~TFonteQt() override { Desligar(); }

private:
    std::unique_ptr<QCamera> camera_;
    std::unique_ptr<QMediaCaptureSession> sessao_;
    std::unique_ptr<QVideoSink> sink_;
};

TWebcam::TFabricaFonte &fabrica()
{
    // Shared by all TWebcam objects and built on first use.
    static TWebcam::TFabricaFonte f;
    return f;
}

std::unique_ptr<TFonteVideo> novaFonte()
{
    // An empty factory means the Qt source, so passing an empty function to DefinirFonte brings it
    // back.
    if (fabrica())
        return fabrica()();
    return std::make_unique<TFonteQt>();
}

} // namespace

// In milliseconds: Iniciar waits up to 5 seconds for the first frame.
int TWebcam::TempoPrimeiroQuadroMs = 5000;

TWebcam::TWebcam(QObject *parent) : QObject(parent) {}

TWebcam::~TWebcam()
{
    if (fonte_)
        fonte_->Desligar();
}

void TWebcam::DefinirFonte(TFabricaFonte f) { fabrica() = std::move(f); }

bool TWebcam::Disponivel()
{
    try {
        // The source exists only for this query; a running camera's fonte_ is not touched.
        return !novaFonte()->Cameras().isEmpty();
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Webcam"), QStringLiteral("verificar disponibilidade"), QString::fromUtf8(e.what()));
        return false;
    }
}

void TWebcam::Listar(QStringList &lista)
{
    // Cleared first, so a failed listing leaves the list empty rather than stale.
    lista.clear();
    try {
        lista = novaFonte()->Cameras();
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Webcam"), QStringLiteral("listar dispositivos"), QString::fromUtf8(e.what()));
    }
}

QString TWebcam::TextoDaFalha(TFalhaWebcam f)
{
    switch (f) {
    case fwNenhuma:
        return QString();
    case fwSemDispositivo:
        return QStringLiteral("Nenhuma câmera foi encontrada neste computador.");
    case fwEmUso:
        return QStringLiteral("A câmera está sendo usada por outro programa. Feche o programa que está com ela (chamada de vídeo, por "
                              "exemplo) e tente de novo.");
    case fwSemPreview:
        return QStringLiteral("A câmera foi encontrada, mas o sistema não conseguiu exibir a imagem dela.");
    case fwFalhaGeral:
        return QStringLiteral("Não foi possível ligar a câmera.");
    }
    return QString();
}

bool TWebcam::Iniciar(int n)
{
    falha_ = fwFalhaGeral;
    Parar();
    try {
        fonte_ = novaFonte();
        // Forgets the previous camera's picture; otherwise the null tests below would take it for
        // a first frame.
        ultimo_ = QImage();
        // Connected before Ligar, so a frame sent during the opening counts and the wait is
        // skipped.
        connect(fonte_.get(), &TFonteVideo::quadro, this, [this](const QImage &i) {
            ultimo_ = i;
            emit quadro(i);
        });
        falha_ = fonte_->Ligar(n);
        if (falha_ == fwNenhuma && ultimo_.isNull()) {
            // The first frame must come within the time-out, or there is no image to show.
            QEventLoop espera;
            QTimer limite;
            limite.setSingleShot(true);
            connect(&limite, &QTimer::timeout, &espera, &QEventLoop::quit);
            connect(fonte_.get(), &TFonteVideo::quadro, &espera, &QEventLoop::quit);
            limite.start(TempoPrimeiroQuadroMs);
            // Blocks the caller while events still run, until a frame or the time-out ends the
            // loop; ultimo_ tells which.
            espera.exec();
            if (ultimo_.isNull())
                falha_ = fwSemPreview;
        }
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Webcam"), QStringLiteral("ligar câmera"), QString::fromUtf8(e.what()));
        falha_ = fwFalhaGeral;
    }
    if (falha_ != fwNenhuma) {
        if (fonte_)
            fonte_->Desligar();
        fonte_.reset();
        TLog::Aviso(QStringLiteral("Webcam"), QStringLiteral("câmera não ligou"), TextoDaFalha(falha_));
        return false;
    }
    dispositivo_ = n;
    ativa_ = true;
    TLog::Info(QStringLiteral("Webcam"), QStringLiteral("câmera ligada"), QStringLiteral("dispositivo %1").arg(n));
    return true;
}

bool TWebcam::Capturar(QImage &destino) const
{
    if (!ativa_ || ultimo_.isNull())
        return false;
    // A deep copy, so the caller's picture doesn't share pixels with the stored frame.
    destino = ultimo_.copy();
    return !destino.isNull();
}

void TWebcam::Parar()
{
    if (ativa_)
        TLog::Info(QStringLiteral("Webcam"), QStringLiteral("câmera desligada"), QString());
    if (fonte_) {
        fonte_->Desligar();
        fonte_->disconnect(this);
        fonte_.reset();
    }
    // ultimo_ keeps its last frame, but Capturar refuses it once this is false.
    ativa_ = false;
}
