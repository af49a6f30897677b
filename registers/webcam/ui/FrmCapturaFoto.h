#pragma once
// "Foto pela câmera": live preview, freeze a frame, look at it, use it or try again.

#include "registers/webcam/Webcam.h"

#include <QDialog>
#include <QImage>

class QComboBox;
class QLabel;
class QPushButton;

class TfrmCapturaFoto : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCapturaFoto(QWidget *parent = nullptr);
    ~TfrmCapturaFoto() override;
    // What the person register calls: true when the user took a photo (`destino` then holds it).
    static bool TirarFoto(QImage &destino, QWidget *parent = nullptr);

    void Tirar();    // F2 while previewing
    void Usar();     // F2 while frozen
    void Repetir();  // F5 while frozen
    bool Congelado() const { return congelado_; }
    const QImage &Foto() const { return foto_; }

    QLabel *imagem = nullptr, *mensagem = nullptr;
    QComboBox *listaCameras = nullptr;
    QPushButton *btnTirar = nullptr, *btnUsar = nullptr, *btnRepetir = nullptr, *btnCancelar = nullptr;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void done(int r) override;

private:
    void iniciar(int n);
    void botoes();
    TWebcam cam_;
    QImage foto_;
    bool congelado_ = false;
    int cameras_ = 0;
};
