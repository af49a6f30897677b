#pragma once
// The computer's camera for the person's photo: the cameras listed, one started with its frames
// arriving for a live preview, the current frame taken, and why a start failed. The frames come
// from a video source: Qt Multimedia's cameras (QMediaDevices, QCamera, QMediaCaptureSession,
// a QVideoSink) in the programs, or one a test installs.

#include <QImage>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

enum TFalhaWebcam { fwNenhuma, fwSemDispositivo, fwEmUso, fwSemPreview, fwFalhaGeral };

// Where the frames come from.
class TFonteVideo : public QObject {
    Q_OBJECT
public:
    virtual QStringList Cameras() = 0;
    // Starts camera n; fwNenhuma when it opened (frames then arrive by `quadro`).
    virtual TFalhaWebcam Ligar(int n) = 0;
    virtual void Desligar() = 0;
signals:
    void quadro(const QImage &imagem);
};

class TWebcam : public QObject {
    Q_OBJECT
public:
    explicit TWebcam(QObject *parent = nullptr);
    ~TWebcam() override;

    static bool Disponivel();
    static void Listar(QStringList &lista);
    static QString TextoDaFalha(TFalhaWebcam f);
    // The source of every new camera (tests); empty: Qt Multimedia's.
    using TFabricaFonte = std::function<std::unique_ptr<TFonteVideo>()>;
    static void DefinirFonte(TFabricaFonte fabrica);
    // How long a started camera may take to give its first frame before fwSemPreview.
    static int TempoPrimeiroQuadroMs;

    // Starts camera n and waits for its first frame; true when the preview runs.
    bool Iniciar(int n);
    // The current frame; false when none (not running).
    bool Capturar(QImage &destino) const;
    void Parar();
    bool Ativa() const { return ativa_; }
    int Dispositivo() const { return dispositivo_; }
    TFalhaWebcam Falha() const { return falha_; }

signals:
    // Every frame while running (the preview draws it).
    void quadro(const QImage &imagem);

private:
    std::unique_ptr<TFonteVideo> fonte_;
    QImage ultimo_;
    bool ativa_ = false;
    int dispositivo_ = -1;
    TFalhaWebcam falha_ = fwNenhuma;
};
