#pragma once
// The window of the dialog service (base/dialogo/Dialogo.h): the owner-drawn modal window that
// shows every message, question, choice and text or value prompt to a person, installed by each
// program at start-up together with the global exception hook.

#include "Aplicacao.h"
#include "Tema.h"
#include "base/dialogo/Dialogo.h"
#include "base/util/Diagnostico.h"

#include <QDialog>
#include <QList>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class TBotaoBS;

class TFormDialogo : public QDialog {
    Q_OBJECT
public:
    explicit TFormDialogo(TTipoDialogo tipo);
    int Resultado() const { return FResultado; }
    TTipoDialogo Tipo() const { return FTipo; }
    QLineEdit *Campo() const { return FCampo; }
    QLabel *Estado() const { return FEstado; }
    TBotaoBS *BotaoOk() const { return FBotaoOk; }
    const QList<TBotaoBS *> &Botoes() const { return FBotoes; }
    int TagPadrao() const { return FTagPadrao; }
    QWidget *Mensagem() const { return FMensagem; }
    QWidget *DetalheWidget() const { return FDetalhe; }
    void Escolher(int opcao);
    void reject() override;

protected:
    void paintEvent(QPaintEvent *) override;
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;

private:
    friend class TJanelaDialogo;
    bool AoTeclar(QKeyEvent *e);
    void MoverFoco(int passo);
    void AoMudarCampo();

    int FResultado = -1;
    TTipoDialogo FTipo;
    int FTopoDetalhe = 0;
    int FAltDetalhe = 0;
    QRect FCaixaCampo;
    QString FGlifo;
    int FTagPadrao = -1;
    TValidarCampo FValidar;
    QLineEdit *FCampo = nullptr;
    QLabel *FEstado = nullptr;
    TBotaoBS *FBotaoOk = nullptr;
    QList<TBotaoBS *> FBotoes;  // creation order: right to left
    QWidget *FMensagem = nullptr;
    QWidget *FDetalhe = nullptr;
    // A value prompt refuses to confirm text that is not a number.
    std::function<bool()> FPodeConfirmar;
    QPoint FArrasto;
    bool FArrastando = false;
};

// The owner-drawn window of the dialog service: each program installs it at start-up
// (InstalarGanchoDeErro); the rules reach it only through TDialogo.
class TJanelaDialogo {
public:
    TJanelaDialogo() = delete;
    static void Instalar();
    // Shows the request modally; answers the option chosen and the text typed.
    static TRespostaDialogo Mostrar(const TPedidoDialogo &pedido);
    // The window of a request, built and not shown (tests look at what it would show).
    static std::unique_ptr<TFormDialogo> Construir(const TPedidoDialogo &pedido);
    // A way of laying a message's options out, chosen by the request's Arranjo.
    using TArranjo = std::function<void(TFormDialogo *, const TPedidoDialogo &)>;
    static void RegistrarArranjo(const QString &nome, TArranjo arranjo);
    // Where a dialog of that size goes: centred on `centro`, kept inside `tela` (its top-left
    // corner wins when the dialog is larger than the screen).
    static QPoint PosicaoNaTela(const QRect &centro, const QSize &tamanho, const QRect &tela);
    // Milliseconds of one counted second of a message that closes itself (tests shorten it).
    static int MsPorSegundoDaContagem;
    static bool Backdrop;

private:
    static TFormDialogo *MontarMensagem(const TPedidoDialogo &pedido);
    static TFormDialogo *MontarTexto(const TPedidoDialogo &pedido);
    static TFormDialogo *MontarValor(const TPedidoDialogo &pedido);
};

// The countdown of a message that closes itself: "OK (3)", "OK (2)", "OK (1)" on its button; a
// click on the window or the message, or a key on the button, stops it.
void ContarAteFechar(TFormDialogo *form, int esperaMs);

TCor CorDoTipo(TTipoDialogo t);
TCor CorSuaveDoTipo(TTipoDialogo t);
QString GlifoDoTipo(TTipoDialogo t);
QString FallbackDoTipo(TTipoDialogo t);
TEstiloBotao EstiloDaOpcao(int indice, int padrao, TTipoDialogo tipo, bool perigo);

// Installs the window of the dialog service and the global exception hook (and binds the kit's
// log hooks when unbound).
void InstalarGanchoDeErro();
// Binds the kit's hooks to the operation log, the exception diagnostics and the screen context.
void LigarTemaAoLog();
