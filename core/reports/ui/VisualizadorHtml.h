#pragma once
// The HTML viewer: shows an HTML file written by the program (reports, service documents)
// in the embedded browser inside a modal window, and serves the page's two requests: print
// on the terminal's thermal printer without a dialog ("termica80"), and send the page as a
// PDF through the messaging program ("whatsapp"). GerarPdf turns an HTML file into a PDF
// without anyone's help. When the embedded browser cannot run on the computer, the file
// opens in the default web browser instead.

#include <QDialog>
#include <QElapsedTimer>
#include <QString>
#include <QVariant>

#include <functional>

class QLabel;
class QTimer;
class QWidget;
namespace reporting {
class TNavegadorWeb;
}

class TfrmVisualizadorHtml : public QDialog {
    Q_OBJECT
public:
    static QString MotivoIndisponivel();
    static bool WebViewDisponivel() { return MotivoIndisponivel().isEmpty(); }
    static void Exibir(const QString &aArquivo, const QString &aTitulo, std::function<void()> aAoTermica80,
                       const QString &aFoneSugestao, const QString &aNomeCliente);
    static bool GerarPdf(const QString &aArquivoHtml, const QString &aTitulo, QString &oArquivoPdf, QString &oMotivo);

    // The terminal's thermal printer: PORTA of this computer's VENDAS_TERMINAIS row without a
    // leading "RAW:", when a printer of that name is installed; empty otherwise.
    static QString ImpressoraTermicaTerminal();
    // Page height of silent thermal printing, in inches, from the measured height in pixels
    // (1200 when the result is not a positive integer): px / 96 + 0.6, at least 3.
    static double AlturaDaPagina(const QVariant &resultadoScript);
    static constexpr double LARGURA_80MM_POL = 3.1496;

    // Tests: called once the window is shown (drive it, then close it); the PDF time limit.
    static std::function<void(TfrmVisualizadorHtml *)> AoMostrar;
    static int TempoLimitePdfMs;
    // The page asked for the print dialog (window.print()); tests replace the dialog.
    static std::function<void(TfrmVisualizadorHtml *)> AoPedirDialogo;

    // A request from the page ("termica80", "whatsapp"; others ignored).
    void ReceberMensagem(const QString &aMensagem);

    reporting::TNavegadorWeb *Navegador() const { return FNavegador; }
    bool Carregado() const { return FCarregado; }
    bool Medindo() const { return FMedindo; }
    bool Falhou() const { return FFalhou; }
    const QString &Motivo() const { return FMotivo; }
    const QString &TituloBase() const { return FTituloBase; }
    const QString &ImpressoraUsada() const { return FImpressoraUsada; }
    // Scripts the viewer ran on the page, in order (tests).
    const QStringList &ScriptsExecutados() const { return FScripts; }

protected:
    void showEvent(QShowEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    explicit TfrmVisualizadorHtml(QWidget *parent, bool soPdf);
    ~TfrmVisualizadorHtml() override;

    void MontarEspera();
    void TirarEspera();
    void AoNavegar(bool ok, int status);
    void Desistir(const QString &aMotivo);
    void GerarPdfEEnviar();
    void PdfConcluido(const QString &arquivo, bool ok);
    void DispararImpressaoSilenciosa(double alturaPol);
    void ImpressaoConcluida(int status);
    void RestaurarTitulo();
    void Script(const QString &s, std::function<void(const QVariant &)> retorno = {});
    void TempoEsgotado();

    reporting::TNavegadorWeb *FNavegador = nullptr;
    QString FArquivo;
    QString FTituloBase;
    std::function<void()> FAoTermica80;
    QString FFoneSugestao;
    QString FNomeCliente;
    bool FSoPdf = false;
    QString FPdfDestino;
    bool FPdfOk = false;
    QString FImpressoraUsada;
    bool FMedindo = false;
    bool FFalhou = false;
    QString FMotivo;
    QElapsedTimer FTique;
    qint64 FMsCriacao = -1;
    QTimer *FTempoLimite = nullptr;
    QString FTextoEspera;
    QWidget *FEspera = nullptr;
    QWidget *FCaixaEspera = nullptr;
    bool FIniciado = false;
    bool FCarregado = false;
    QStringList FScripts;
};

// Installs the viewer as the opening of the rules' HTML reports (TRelatorios, base/dialogo).
void InstalarVisualizadorDeRelatorios();
