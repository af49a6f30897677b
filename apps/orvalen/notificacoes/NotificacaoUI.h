#pragma once
// The notices of the notification centre on screen: the bell with its unread counter, toasts
// that slide in at the top right of the main window, and the centre window under the bell
// with every notice as a card and a settings mode.

#include "Notificacoes.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QTimer;
class TBotaoIcone;
class TPainelBS;

namespace notificacoes {

struct TCoresNivel {
    quint32 Acento;
    quint32 Tinta;
    QString Glifo;
    QString Letra;
};
TCoresNivel CoresDoNivel(TNivelNotificacao aNivel);

using TEventoNotificacao = std::function<void(QWidget *Sender, const TNotificacao &aNotif)>;

// One notice drawn as a card. It keeps its own copy of the notice.
class TCardNotificacao : public QWidget {
    Q_OBJECT
public:
    explicit TCardNotificacao(QWidget *parent = nullptr);
    const TNotificacao &Notif() const { return FNotif; }
    bool TemNotif() const { return FTemNotif; }
    void PorNotif(const TNotificacao &aNotif);
    bool NaLista() const { return FNaLista; }
    void PorNaLista(bool v) { FNaLista = v; }
    int AlturaIdeal() const;
    bool TemAcao() const { return FTemNotif && FNotif.TemAcao(); }
    QRect RetFechar() const;
    QString DicaEm(const QPoint &p) const;

    TEventoNotificacao AoAgir;
    TEventoNotificacao AoFechar;

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void leaveEvent(QEvent *) override;
    void wheelEvent(QWheelEvent *e) override;

private:
    TNotificacao FNotif;
    bool FTemNotif = false;
    QRect FRetAcao;
    bool FSobreAcao = false, FSobreFechar = false, FSobreCard = false;
    bool FNaLista = false;
};

// The bell: 46 x 46, counter of unread notices in the colour of the most serious level.
class TSinoNotificacoes : public QWidget {
    Q_OBJECT
public:
    explicit TSinoNotificacoes(QWidget *parent = nullptr);
    void Pulsar() { update(); }
    // The counter's text ("" when none unread, "99+" from 100 on) and whether it is a pill.
    QString TextoContador() const;
    bool ContadorEmPastilha() const;
    // Its place: the right end of the bar it sits in, also after the bar changes width.
    void Posicionar();

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;
    bool event(QEvent *e) override;

private:
    bool FSobre = false;
};

// One toast: a borderless tool window that never takes the focus.
class TFormToast : public QWidget {
    Q_OBJECT
public:
    static TFormToast *CriarPara(const TNotificacao &aNotif, QWidget *aDono, TEventoNotificacao aAoAgir,
                                 TEventoNotificacao aAoFechar);
    void Mostrar();
    void Sair();
    TCardNotificacao *Card() const { return FCard; }
    QDateTime Expira() const { return FExpira; }
    bool Saindo() const { return FSaindo; }
    bool Entrando() const { return FEntrando; }
    bool MouseDentro() const { return FMouseDentro; }
    int AlvoTop() const { return FAlvoTop; }
    bool Posicionado() const { return FPosicionado; }

protected:
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;

private:
    explicit TFormToast(QWidget *aDono);
    friend class TNotificacaoUI;
    TCardNotificacao *FCard = nullptr;
    int FAlvoTop = 0;
    QDateTime FExpira; // null: never
    bool FSaindo = false;
    bool FEntrando = true;
    bool FPosicionado = false;
    bool FMouseDentro = false;
    double FOpacidade = 0;
};

// The centre window under the bell.
class TFormCentralNotif : public QWidget {
    Q_OBJECT
public:
    static TFormCentralNotif *CriarPara(QWidget *aDono, TEventoNotificacao aAoAgir);
    void Rolar(int aDelta);
    void Recarregar();
    void PosicionarSob(QWidget *aControle);
    bool ModoConfig() const { return FModoConfig; }
    void AlternarConfig();
    void MarcarLidas();
    void AtualizarAgora();
    QString Resumo() const;
    QWidget *ListaWidget() const { return FLista; }
    QList<TCardNotificacao *> Cards() const;
    QList<QCheckBox *> Caixas() const;
    int AlturaConteudo() const { return FAlturaConteudo; }
    int Desloc() const { return FDesloc; }
    void DefinirDesloc(int v);
    int MaiorDesloc() const;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void wheelEvent(QWheelEvent *e) override;
    bool event(QEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;
    // While shown it watches the whole program: a click outside it (the bell aside, which toggles
    // it) or Esc closes it, also on a plain X server where no window manager deactivates it.
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;

private:
    explicit TFormCentralNotif(QWidget *aDono);
    void MontarLista();
    void MontarConfig();
    TPainelBS *FMoldura = nullptr;
    QWidget *FCabecalho = nullptr;
    QLabel *FResumo = nullptr;
    TBotaoIcone *FBotConfig = nullptr;
    QWidget *FLista = nullptr;
    int FAlturaConteudo = 0;
    int FDesloc = 0;
    bool FModoConfig = false;
    TEventoNotificacao FAoAgir;
};

// The column the toasts may stand in: the part of `aArea` right of every rectangle of
// `aOcupados` (with `aMargem` around), empty when that part is narrower than a toast can be.
QRect AreaLivreADireita(const QRect &aArea, const QList<QRect> &aOcupados, int aMargem = 12);
// Narrowest toast: a free column narrower than this holds none.
constexpr int LarguraMinimaToast = 280;

// Entry point: class-level operations over the program's bell, toasts and centre window.
class TNotificacaoUI {
public:
    TNotificacaoUI() = delete;

    static void Instalar(QWidget *aDono, QWidget *aBarra);
    static bool Instalada();
    static void MoverPara(QWidget *aNovaCasa);
    static void Apresentar();
    static void ApresentarDepois();
    static void Reavaliar();
    // The receipts' notices follow the database again (after the queue or a screen changed
    // them): a toast whose notice is gone leaves, one whose title changed shows the new one.
    static void RecontarNFCe();
    static void Destacar(const QString &aId);
    static void AbrirCentral();
    static void Repintar();
    static void Encerrar();

    // The centre shown (the program's one by default; tests give their own).
    static TCentralNotificacoes &Central();
    static void DefinirCentral(TCentralNotificacoes *aCentral);
    // The clock of the toasts' expiry (tests move it).
    static QDateTime Agora();
    static void DefinirRelogio(std::function<QDateTime()> aRelogio);
    // Where toasts may stand, in screen coordinates, so that they cover no control of the window
    // (unset: a column at the owner's right). An empty answer makes the toasts leave and lets
    // none enter: the bell keeps the count.
    static void DefinirAreaLivre(std::function<QRect()> aArea);

    // Internals the tests drive: one animation tick, the entrance timer's event, the action of
    // a notice, the live toasts, the timers and the centre window.
    static void Tique();
    static void AoEntrar();
    static void Agir(QWidget *aSender, const TNotificacao &aNotif);
    static QList<TFormToast *> Toasts();
    static int ParaEntrar();
    static QTimer *TimerAnimacao();
    static QTimer *TimerEntrada();
    static TFormCentralNotif *JanelaCentral();
    static TSinoNotificacoes *Sino();
    static QWidget *Dono();
    static int Passo(int aAtual, int aAlvo);
};

} // namespace notificacoes
