// The camera: failure texts, the dialog over a fake source (take, repeat, take, use returns the
// second frame; a busy camera; no frame in time), and the real back end where there is no camera.
#include "registers/webcam/Webcam.h"
#include "registers/webcam/ui/FrmCapturaFoto.h"

#include "base/dialogo/Dialogo.h"

#include <QCameraDevice>
#include <QComboBox>
#include <QLabel>
#include <QMediaDevices>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// A camera that paints numbered frames: frame k is filled with gray level 10 k.
class FonteFalsa : public TFonteVideo {
public:
    // Building the source paints nothing: the timer starts in Ligar, so the three arguments settle
    // beforehand how the start will end.
    FonteFalsa(int cameras, TFalhaWebcam falha, bool semQuadros) : cameras_(cameras), falha_(falha), semQuadros_(semQuadros)
    {
        connect(&relogio_, &QTimer::timeout, this, [this] {
            QImage i(32, 24, QImage::Format_RGB32);
            i.fill(QColor(10 * n_, 10 * n_, 10 * n_));
            ++n_;
            emit quadro(i);
        });
    }
    QStringList Cameras() override
    {
        QStringList r;
        for (int i = 0; i < cameras_; ++i)
            r << QStringLiteral("Falsa %1").arg(i);
        return r;
    }
    // The index is checked before the planned failure, so with 0 cameras Ligar(0) gives
    // fwSemDispositivo whatever falha_ holds.
    TFalhaWebcam Ligar(int n) override
    {
        if (n >= cameras_)
            return fwSemDispositivo;
        if (falha_ != fwNenhuma)
            return falha_;
        // With semQuadros_ the start still reports success but no frame follows, the case only a
        // time limit can detect.
        if (!semQuadros_)
            relogio_.start(10);
        return fwNenhuma;
    }
    void Desligar() override { relogio_.stop(); }
    // Static, so numbering runs on across sources: a camera built later does not begin again at
    // gray 10, and two frames taken apart keep different grays.
    static inline int n_ = 1;

private:
    int cameras_;
    TFalhaWebcam falha_;
    bool semQuadros_;
    QTimer relogio_;
};

// Installs a factory, not a camera. The lambda copies the arguments because it is called after
// this function has returned.
void fonte(int cameras, TFalhaWebcam falha = fwNenhuma, bool semQuadros = false)
{
    TWebcam::DefinirFonte([=] { return std::make_unique<FonteFalsa>(cameras, falha, semQuadros); });
}

// Undoes the global hooks in a destructor, so that a failed ASSERT, which returns early, still
// cleans up. Declared first in a test, it is destroyed last, after the dialogs.
struct Limpa {
    ~Limpa()
    {
        TWebcam::DefinirFonte({});
        TDialogo::RemoverRespondedor();
    }
};

} // namespace

TEST(Webcam, TextosDasFalhas)
{
    const std::pair<TFalhaWebcam, const char *> casos[] = {
        {fwNenhuma, ""},
        {fwSemDispositivo, "Nenhuma câmera foi encontrada neste computador."},
        {fwEmUso, "A câmera está sendo usada por outro programa. Feche o programa que está com ela (chamada de vídeo, por exemplo) e tente de novo."},
        {fwSemPreview, "A câmera foi encontrada, mas o sistema não conseguiu exibir a imagem dela."},
        {fwFalhaGeral, "Não foi possível ligar a câmera."},
    };
    for (const auto &[f, t] : casos)
        EXPECT_EQ(TWebcam::TextoDaFalha(f), QString::fromUtf8(t)) << int(f);
}

TEST(Webcam, TirarRepetirTirarUsarDevolveOSegundoQuadro)
{
    Limpa limpa;
    fonte(1);
    TfrmCapturaFoto f;
    f.show();
    EXPECT_FALSE(f.listaCameras->isVisible());
    ASSERT_TRUE(f.btnTirar->isVisible());
    // No wait comes before this call, so the test also requires a frame to be there once show()
    // has returned.
    f.Tirar();
    ASSERT_TRUE(f.Congelado());
    const QRgb primeiro = f.Foto().pixel(0, 0);
    EXPECT_TRUE(f.btnUsar->isVisible() && f.btnRepetir->isVisible() && !f.btnTirar->isVisible());
    f.Repetir();
    EXPECT_FALSE(f.Congelado());
    // The wait runs the event loop, which the 10 ms timer needs in order to fire; some six ticks
    // fit in, so the next photo has another gray.
    QTest::qWait(60);   // later frames
    f.Tirar();
    const QRgb segundo = f.Foto().pixel(0, 0);
    EXPECT_NE(primeiro, segundo);
    f.Usar();
    EXPECT_EQ(f.result(), QDialog::Accepted);
    // The photo must survive the closing of the dialog, and a running camera must not replace it.
    EXPECT_EQ(f.Foto().pixel(0, 0), segundo);
}

TEST(Webcam, SemCameraEmUsoESemImagem)
{
    Limpa limpa;
    fonte(0);
    EXPECT_FALSE(TWebcam::Disponivel());
    {
        TfrmCapturaFoto f;
        f.show();
        EXPECT_EQ(f.mensagem->text(), QStringLiteral("Nenhuma câmera foi encontrada neste computador."));
        EXPECT_FALSE(f.btnTirar->isVisible());
        EXPECT_FALSE(f.btnUsar->isVisible());
        EXPECT_FALSE(f.btnRepetir->isVisible());
        EXPECT_TRUE(f.btnCancelar->isVisible());
    }
    fonte(1, fwEmUso);
    {
        TfrmCapturaFoto f;
        f.show();
        EXPECT_EQ(f.mensagem->text(), TWebcam::TextoDaFalha(fwEmUso));
    }
    fonte(1, fwNenhuma, true);
    // Static and shared by the tests: shortened so the silent camera fails after about 100 ms,
    // then put back by hand below, since Limpa does not restore it.
    TWebcam::TempoPrimeiroQuadroMs = 100;
    TWebcam w;
    EXPECT_FALSE(w.Iniciar(0));
    EXPECT_EQ(w.Falha(), fwSemPreview);
    TWebcam::TempoPrimeiroQuadroMs = 5000;
    // Two cameras: the list is shown.
    fonte(2);
    TfrmCapturaFoto dois;
    dois.show();
    EXPECT_TRUE(dois.listaCameras->isVisible());
}

// The real back end (Qt Multimedia): where the machine has no camera, nothing to start.
TEST(Webcam, BackEndRealSemCamera)
{
    // A machine with a camera skips the test, because the expectations below hold only for an
    // empty device list.
    if (!QMediaDevices::videoInputs().isEmpty())
        GTEST_SKIP() << "este computador tem câmera";
    EXPECT_FALSE(TWebcam::Disponivel());
    QStringList l;
    TWebcam::Listar(l);
    EXPECT_TRUE(l.isEmpty());
    TWebcam w;
    EXPECT_FALSE(w.Iniciar(0));
    EXPECT_EQ(w.Falha(), fwSemDispositivo);
}
