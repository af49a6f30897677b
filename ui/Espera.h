#pragma once
// Wait windows (the shared status window frmStatus and the lighter loading
// window) and the checkout's opening picture.

#include "Tema.h"
#include "base/dialogo/Espera.h"

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <functional>

// Paints the eight-dot spinner of the wait windows.
void PintarSpinner(QPainter &p, int alturaCliente, int fase);
// Opacity of dot i at a phase: one opaque dot, the others fading behind it.
int OpacidadeDoPonto(int i, int fase);

class TfrmStatus : public QDialog, public TEsperaTela {
    Q_OBJECT
public:
    explicit TfrmStatus(QWidget *parent = nullptr);
    ~TfrmStatus() override;

    void ShowStatus(const QString &mensagem, int maximo = 0, bool modal = false) override;
    void UpdateProgress(int posicao) override;
    void UpdateMessage(const QString &mensagem, bool animar = true) override;
    void CloseStatus() override;

    QString Texto() const { return FBaseMessage; }
    bool EmProgresso() const { return FMaximo > 0; }
    int Maximo() const { return FMaximo; }
    int Posicao() const { return FPosicao; }
    int Fase() const { return FFase; }
    // Filled width of the progress track, in pixels.
    int LarguraPreenchida() const;
    QRect Trilho() const;
    void AjustarLargura();
    static QString CleanDots(const QString &s);

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    void Centralizar();
    QTimer FTimer;
    QString FBaseMessage = QStringLiteral("Aguarde");
    QString FUltimoTexto;
    bool FIsModal = false;
    bool FAnimate = true;
    int FFase = 0;
    int FMaximo = 0;
    int FPosicao = 0;
    QWidget *FFundo = nullptr;
};

// The shared status window, created on first use.
TfrmStatus *frmStatus();
// Installs the status windows as the wait windows the rules call (base/dialogo/Espera.h).
void InstalarEspera();

class TFrmLoading : public QWidget {
    Q_OBJECT
public:
    explicit TFrmLoading(QWidget *parent = nullptr);
    ~TFrmLoading() override;
    void Definir(const QString &titulo, const QString &detalhe);
    QString Titulo() const { return FTitulo; }
    QString Detalhe() const { return FDetalhe; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QTimer FTimer;
    int FFase = 0;
    QString FTitulo = QStringLiteral("Aguarde");
    QString FDetalhe;
    QWidget *FFundo = nullptr;
};

void MostrarLoading(const QString &titulo, const QString &detalhe = QString());
void AtualizarLoading(const QString &titulo, const QString &detalhe = QString());
void FecharLoading();
TFrmLoading *LoadingAtual();

// The opening picture of the checkout: shown for three seconds. The picture
// path is a setting (CONFIG.TELA_ABERTURA) read and written by the caller.
class TfrmSplash : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSplash(QWidget *parent = nullptr);
    std::function<QString()> LerCaminho;
    std::function<void(const QString &)> GravarCaminho;
    std::function<bool()> PersonalizacaoBloqueada;
    // Picks a picture file (a file dialog by default; tests replace it).
    std::function<QString()> EscolherArquivo;
    void CarregaImagem();
    bool TemImagemPropria() const { return !FImagem.isNull(); }
    QTimer &Timer() { return FTimer; }

protected:
    void showEvent(QShowEvent *) override;
    void paintEvent(QPaintEvent *) override;
    void mouseDoubleClickEvent(QMouseEvent *) override;

private:
    QImage FImagem;
    QTimer FTimer;
};
