#pragma once
// The back office's main window: the main menu (rights applied), the header of shortcuts, the
// tabbed area whose fixed first tab is the home panel, the side menu when the company uses it,
// the status bar, the NFC-e retransmission queue and the background timers. Screens open
// through TAbridorTelas; each screen class the program has is registered in RegistroTelas().

#include "apps/orvalen/principal/AberturaTelas.h"
#include "apps/orvalen/principal/CadeiaTimers.h"
#include "apps/orvalen/principal/PainelInicio.h"

#include <QDate>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

class QLabel;
class QMenuBar;
class QToolButton;
class TBarraStatus;
class TCabecalhoLateral;
class TTrilhoLateral;
class TFundoModal;
class TDados;
class TSidebar;
class TTDI;
class TCardInicioWidget;
class TfrmAcesso;
namespace db {
class Connection;
}
namespace nfce {
class TComponenteNFCe;
class TServiceNFCe;
class TRetransmissaoDaFila;
class TFilaTransmissaoNFCe;
}

struct TPastilhaMenu;
namespace notificacoes {
struct TNotificacao;
}

// Badges of the side menu from the notices: each notice counts on its menu item and on every
// menu above it; the colour follows the highest level counted there (warning #B98900, critical
// #DC3545, otherwise #0D6EFD). Items are matched by name without regard to case.
std::vector<TPastilhaMenu> PastilhasDasNotificacoes(QWidget *Menu, const QList<notificacoes::TNotificacao> &Avisos);

class TfrmPrincipal : public QMainWindow {
    Q_OBJECT
public:
    // The creation: settings, the retransmission service and its queue (every 5 minutes), the
    // home panel and the internet check every 5 s.
    explicit TfrmPrincipal(TDados &Dados, QWidget *parent = nullptr);
    ~TfrmPrincipal() override;

    // What the loading sequence does once the user is logged in: caption and company, status
    // entries, screen registration and rights, menus, side menu, updater clean-up, notices,
    // home cards. The window is then shown and the timer chain starts.
    void CarregarDepoisDoLogin();
    void Mostrar(TfrmAcesso *Carregando);
    // "Trocar de Usuário": login again, then the loading steps, the side menu and the tail of
    // the timer chain.
    void TrocarUsuario();

    // Home panel.
    void carrega_painel();
    void AplicarConfigCards();
    void ArrumarAreaInicial();
    void CarregaImagem();
    void MostrarInternet(bool Online);
    // Shows a form in a tab (one tab per screen).
    void AbrirEmAba(QWidget *Form, const QString &Item);
    void MontarMenuLateral();
    void AtualizarPastilhasSidebar();

    QMenuBar *Menu() const { return FMenu; }
    QAction *Item(const QString &Nome) const;
    TAbridorTelas &Abridor() { return *FAbridor; }
    TTDI *Abas() const { return FTDI; }
    TBarraStatus *Status() const { return FStatus; }
    TCadeiaTimers &Timers() { return FTimers; }
    nfce::TFilaTransmissaoNFCe *Fila() const { return FFilaNFCe.get(); }
    TPainelInicio &Painel() { return *FPainel; }
    QWidget *AreaInicial() const { return FPanelFilho; }
    TCardInicioWidget *Card(const QString &Painel) const;

    // --- Hooks the program binds (defaults do the "not installed" behaviour) ---
    // Fills the fiscal component of a company before the queue retransmits one of its receipts;
    // unbound, the attempt is counted as a configuration failure and retried at the next sweep.
    static std::function<void(int Empresa, nfce::TComponenteNFCe &Componente)> OnConfigurarNFCe;
    // Routines of other parts of the program, registered with the window's own (the program's
    // joining code sets it).
    static std::function<void(TAbridorTelas &Abridor)> OnRegistrarRotinas;
    // Opens the sale screen in a mode ("VUK", "DELIVERY", "RESTAURANTE") and returns when it
    // closes; unbound, the sale screen is not part of this build.
    static std::function<void(const QString &Modo)> OnAbrirVuk;
    // Undoes the card-terminal transactions a power loss left pending (the card payments
    // provide it); unbound, nothing to undo.
    static std::function<void()> OnDesfazerPendentesTEF;
    // The internet test (a pool thread runs it).
    static std::function<bool()> OnTestarInternet;
    // The program's build date (the program sets it from its build); invalid: the file's date.
    static QDate DataDoPrograma;

    // The side-menu layout's header (home target and shortcuts); null in the classic layout.
    TCabecalhoLateral *CabecalhoLateral() const { return FCabecalhoSb; }
    QWidget *CabecalhoClassico() const { return FPanel1; }
    TFundoModal *FundoModal() const { return FFundoModal; }
    TTrilhoLateral *TrilhoLateral() const { return FTrilhoSb; }
    // A shortcut of the side-menu header by its table row (the last row closes the window).
    void AtalhoCabecalhoClick(int Linha);

protected:
    void closeEvent(QCloseEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void MontarJanela();
    void MontarPainel();
    void MontarAbaInicio();
    void RegistrarRotinas();
    void MontarTitulo();
    void AplicarDireitosAosAtalhos();
    void AbrirVuk(const QString &Modo, bool ChecarTerminal);
    void AvisarVersaoPronta();
    void AbrirTreinamento();
    void IniciarServidor();
    void TrocarImagem();
    bool RetransmitirDaFila(int Venda, int Nfce);
    // The notices and home panel counters of the receipts read again from the database.
    void AtualizarSituacaoNFCe();
    void DefinirStatus(const QString &Id, const QString &Texto, const QString &Dica);
    int Empresa() const;

    TDados &FDados;
    QMenuBar *FMenu = nullptr;
    QWidget *FPanel1 = nullptr; // classic header
    QList<QToolButton *> FAtalhos;
    QWidget *FPnlFormularios = nullptr;
    TTDI *FTDI = nullptr;
    QWidget *FPanelFilho = nullptr;
    QWidget *FPanel2 = nullptr;
    QLabel *FImage1 = nullptr;
    QList<TCardInicioWidget *> FCards;
    TBarraStatus *FStatus = nullptr;
    QPointer<TSidebar> FSidebar;
    QWidget *FCorpo = nullptr;
    std::unique_ptr<TAbridorTelas> FAbridor;
    std::unique_ptr<TPainelInicio> FPainel;
    // Connections of the home cards' side lanes (opened at the first refresh).
    std::vector<std::unique_ptr<db::Connection>> FConexoesPainel;
    bool FConexoesPainelTentadas = false;
    bool FNoInicioAntes = true; // the home tab was the active one at the last tab change
    TCadeiaTimers FTimers;
    QTimer FRelogio;
    std::unique_ptr<nfce::TComponenteNFCe> FComponente;
    std::unique_ptr<nfce::TServiceNFCe> FServiceNFCe;
    std::unique_ptr<nfce::TRetransmissaoDaFila> FRetransmissao;
    std::unique_ptr<nfce::TFilaTransmissaoNFCe> FFilaNFCe;
    bool FFechando = false;
    void MontarCabecalhoLateral();
    void DesmontarCabecalhoLateral();
    TCabecalhoLateral *FCabecalhoSb = nullptr;
    TTrilhoLateral *FTrilhoSb = nullptr;
    TFundoModal *FFundoModal = nullptr;
};

// One card of the home panel: title, accent bar, icon and its captioned values.
class TCardInicioWidget : public QWidget {
    Q_OBJECT
public:
    TCardInicioWidget(const TCardInicio &Card, QWidget *parent);
    void DefinirValor(const QString &Rotulo, const TValorCard &v);
    QString Valor(const QString &Rotulo) const;
    // Shows or hides a caption with its value.
    void MostrarValor(const QString &Rotulo, bool Visivel);
    const TCardInicio &Card() const { return FCard; }
    int AlturaNatural() const;
    std::function<void()> AoClicar;

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;

private:
    const TCardInicio &FCard;
    QHash<QString, QLabel *> FValores;
    QHash<QString, QLabel *> FRotulos;
    QList<QLabel *> FTextos;
    bool FQuente = false;
};
