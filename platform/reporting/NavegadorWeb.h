#pragma once
// The embedded web browser of the programs: shows an HTML file written by the program,
// receives the page's requests ("termica80", "whatsapp"), runs scripts and reads their
// result, prints the page to a PDF and prints it without a dialog on a named printer.
//
// The page reaches the program through window.varejo.postMessage(text); the program acts
// only on the fixed requests it knows, so a page cannot make it do anything else.
//
// The browser engine stays inside NavegadorWeb.cpp: including this header costs no more
// than QWidget.

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>

namespace reporting {

// Page of a PDF, in inches. The default is A4 portrait without margins, backgrounds
// printed, no header or footer.
struct TPaginaPdf {
    double LarguraPol = 8.2677;
    double AlturaPol = 11.6929;
    bool Retrato = true;
    double MargemPol = 0.0;
};

class TNavegadorWeb : public QWidget {
    Q_OBJECT
public:
    explicit TNavegadorWeb(QWidget *parent = nullptr);
    ~TNavegadorWeb() override;

    // Empty when the embedded browser can run on this computer; otherwise the reason, in
    // Portuguese, for the log and for the user.
    static QString MotivoIndisponivel();
    // Chromium's flags: without the sandbox when running as root, without the GPU when
    // running as root or offscreen. Called by the constructor; harmless to call again.
    static void PrepararAmbiente();
    // The file's URL, every character that needs it encoded ("#", "%", blanks...).
    static QString EnderecoDoArquivo(const QString &caminho);
    // Where the browser profile keeps its storage (the page's local storage survives a
    // restart): under the user's data folder, shared by every browser of the program.
    static QString PastaDoPerfil();
    // Opens a file in the computer's default browser (tests replace AbridorExterno).
    static bool AbrirNoNavegadorPadrao(const QString &arquivo);
    static std::function<bool(const QUrl &)> AbridorExterno;

    // Printers installed on this computer.
    static QStringList Impressoras();
    // Physical page width, in inches, that the printer's driver reports; 0 when it reports
    // nothing.
    static double LarguraFormularioDriver(const QString &impressora);

    void Navegar(const QString &endereco);
    // Runs a script in the page; the callback gets its result on the GUI thread.
    void ExecutarScript(const QString &script, std::function<void(const QVariant &)> retorno = {});
    // Starts printing the page to a PDF; false when refused at once, else PdfConcluido follows.
    bool ImprimirPdf(const QString &arquivo, const TPaginaPdf &pagina = {});
    // Starts printing the page without a dialog on the named printer, page of the given size
    // in inches with no margins; false when refused at once, else ImpressaoConcluida follows.
    bool ImprimirNaImpressora(const QString &impressora, double larguraPol, double alturaPol);
    // The standard print dialog, then printing on the printer chosen there; aoTerminar runs
    // once it is over (printed, failed or cancelled).
    void DialogoImpressao(std::function<void()> aoTerminar = {});

    // The page's address as loaded last.
    QString Endereco() const;
    // Title of the dialog that shows the page's alert() (through the dialog service).
    void DefinirTituloAlertas(const QString &titulo);

signals:
    // Navigation finished; status is the HTTP-like status of the load (0 when unknown).
    void Navegou(bool ok, int status);
    // window.varejo.postMessage(text) in the page.
    void MensagemDaPagina(const QString &mensagem);
    void PdfConcluido(const QString &arquivo, bool ok);
    // 0 printed, 1 printer unavailable, 2 printing failed.
    void ImpressaoConcluida(int status);
    // window.print() in the page.
    void PedidoDeImpressao();
    // The page's render process ended abnormally (crashed, killed, failed to start).
    void ProcessoEncerrado(int codigo);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace reporting
