#pragma once
// The frame of the management panels: a form filled by the embedded browser that shows the
// panel's page. It writes the page at once with its loader, computes the figures on a one-shot
// timer once the page has loaded, hands them to the page with aplicarDados(...), answers the
// page's messages ("periodo" and the panel's own), and falls back to a failure panel with
// "Abrir no navegador" when the browser cannot run. Each panel gives its settings (log category,
// page, presets, texts, how failures and closing behave) and its MontarDados.

#include "reports/dashboards/PainelDados.h"

#include <QDate>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QTimer;
namespace reporting {
class TNavegadorWeb;
}

namespace paineis {

struct TConfigPainel {
    QString Titulo;              // form caption and title of the dialogs
    QString TituloAlertas;       // title of the page's alerts (the caption when empty)
    QString Categoria;           // log category
    QString Arquivo;             // page file under Relatorio/html
    QString Pagina;              // page resources ("ticket" -> ticket.html, .css, .js)
    QStringList Presets;         // presets offered
    bool MantemAnterior = true;  // keeps the comparison period
    bool DatasEstritas = false;  // "periodo" dates: strict reading (else ISO, both or none)
    bool MostraCarregando = false; // "periodo" runs mostrarCarregando() before recomputing
    bool LogaMensagemInvalida = false; // a message that is not a JSON object is logged
    // Failed navigation: error "navegacao" "status X em <file>" (true) or warning
    // "navegacao falhou" with the status (false); the reason shown (%1 the status).
    bool NavegacaoComoErro = true;
    QString TextoNavegacao;
    // Failure panel: its text around the reason, and the layout (true: fixed boxes and a
    // "Fechar" button; false: label at the top with margins, the button below it).
    std::function<QString(const QString &)> TextoFalha;
    bool LayoutFixo = true;
    // Load failures: a warning dialog (true) or the page's alert when it is ready (false).
    bool FalhaComoDialogo = true;
    QString TextoFalhaCarga;     // prefix of the first load's failure
    QString TextoFalhaRecarga;   // prefix of a recompute's failure
    QString OperacaoRecarga = QStringLiteral("trocar periodo");
    bool CronometraRecarga = true; // timing pair and the "periodo" information line
    bool OcultarAoFechar = true;   // closing only hides the form (else it is freed)
};

class TfrmPainelWeb : public QWidget {
    Q_OBJECT
public:
    TfrmPainelWeb(TConfigPainel Config, const QString &PastaPrograma, QWidget *Parent = nullptr);
    ~TfrmPainelWeb() override;

    const TConfigPainel &Config() const { return FConfig; }
    reporting::TNavegadorWeb *Navegador() const { return FNavegador; }

    // The open sequence (first showing only).
    void FormShow();
    void AplicarPreset(const QString &Preset, const QDate &Ini, const QDate &Fim);
    virtual QString MontarDados() = 0;
    QString GravarPagina(const QString &Dados);
    void CarregarDados();
    void Recarregar();
    void TratarMensagem(const QString &Mensagem);
    void MostrarFalha(const QString &Motivo);
    void AbrirNoNavegador();
    // The browser's events.
    void NavegacaoConcluida(bool Ok, int Status);
    void ProcessoEncerrado(int Codigo);

    // State (the same names in every panel).
    QDate FIni, FFim, FIniAnt, FFimAnt;
    QString FPreset;
    bool FIniciado = false;
    bool FCarregou = false;
    bool FPronta = false;
    QString FArquivo;
    QPointer<QWidget> FPainelFalha;
    QTimer *FTimerDados = nullptr;

    // Scripts run in the page, in order (tests read them).
    QStringList ScriptsExecutados;
    // Tests replace these: the availability check, today, the opener of the default browser.
    static std::function<QString()> MotivoIndisponivel;
    static std::function<QDate()> Hoje;

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    // The panel's own actions; true when handled.
    virtual bool TratarAcao(const QString &Acao, const QJsonObject &Mensagem);
    void ExecutarNaPagina(const QString &Script);
    void FalhaDeCarga(const QString &Prefixo, const QString &Mensagem, bool Recarga);
    QString PastaPrograma() const { return FPasta; }

private:
    TConfigPainel FConfig;
    QString FPasta;
    reporting::TNavegadorWeb *FNavegador = nullptr;
};

} // namespace paineis
