#pragma once
// The dialog service: every message, question, choice and text or value
// prompt of the programs goes through TDialogo, in one owner-drawn modal
// window, and every answer is logged. Tests answer it in place of a person by
// installing a responder. The same unit holds the global exception hook.

#include "Aplicacao.h"
#include "Tema.h"
#include "core/util/Diagnostico.h"
#include "core/util/EstadoCampo.h"
#include "platform/db/Decimal.h"

#include <QDialog>
#include <QList>
#include <QStringList>
#include <deque>
#include <exception>
#include <functional>

class QLabel;
class QLineEdit;
class TBotaoBS;

// What a dialog asks, as a responder sees it.
struct TPedidoDialogo {
    enum TEspecie { peMensagem, peTexto, peValor };
    TEspecie Especie = peMensagem;
    TTipoDialogo Tipo = tdInfo;
    QString Titulo;
    QString Texto;
    QStringList Opcoes;     // button captions, left to right
    int Padrao = 0;         // option that Enter chooses
    bool Perigo = false;
    QStringList Detalhes;
    QString Nota;
    QString Rotulo;         // text and value prompts
    QString Unidade;        // value prompt
    QString Atual;          // current text of the input
    QString Estado;         // status line under the input (validator or refusal)
    bool PodeConfirmar = true;
    int Tentativa = 0;      // 0 on the first ask, then 1, 2 ... while the answer is refused
    int EsperaMs = 0;       // a message that closes itself after this time (0: waits for the operator)
};

// The answer: the option index (-1 = closed with Esc or the close icon) and,
// for prompts, the text typed before choosing (option 1 confirms, 0 cancels).
struct TRespostaDialogo {
    int Opcao = -1;
    QString Texto;
    static TRespostaDialogo Botao(int opcao) { return {opcao, QString()}; }
    static TRespostaDialogo Digitar(const QString &texto) { return {1, texto}; }
    static TRespostaDialogo Sair() { return {-1, QString()}; }
};

using TRespondedor = std::function<TRespostaDialogo(const TPedidoDialogo &)>;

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
    friend class TDialogo;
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

class TDialogo {
public:
    TDialogo() = delete;
    // Where a dialog of that size goes: centred on `centro`, kept inside `tela` (its top-left
    // corner wins when the dialog is larger than the screen).
    static QPoint PosicaoNaTela(const QRect &centro, const QSize &tamanho, const QRect &tela);

    static void Informar(const QString &titulo, const QString &texto, const QStringList &detalhes = {},
                         const QString &nota = QString());
    static void Avisar(const QString &titulo, const QString &texto, const QStringList &detalhes = {},
                       const QString &nota = QString());
    static void Erro(const QString &titulo, const QString &texto, const QStringList &detalhes = {});
    static void Sucesso(const QString &titulo, const QString &texto, const QStringList &detalhes = {},
                        const QString &nota = QString());
    static bool Confirmar(const QString &titulo, const QString &texto, const QStringList &detalhes = {},
                          const QString &nota = QString(), const QString &textoSim = QStringLiteral("Sim"),
                          const QString &textoNao = QStringLiteral("Não"), bool perigo = false);
    static int Escolher(const QString &titulo, const QString &texto, const QStringList &opcoes,
                        const QStringList &detalhes = {}, const QString &nota = QString(), int padrao = 0);
    static bool PedirTexto(const QString &titulo, const QString &rotulo, const QString &texto,
                           QString &resposta, int tamanho = 0, const QString &nota = QString(),
                           bool soNumeros = false, TValidarCampo validar = nullptr,
                           const QString &textoOk = QString());
    // A password prompt: the typed text is hidden on screen and never logged.
    static bool PedirSenha(const QString &titulo, const QString &rotulo, const QString &texto,
                           QString &resposta, const QString &nota = QString(),
                           const QString &textoOk = QString());
    static bool PedirValor(const QString &titulo, const QString &rotulo, const QString &texto,
                           db::Decimal &valor, const QString &unidade = QString(),
                           const QString &nota = QString());
    // A message with one "OK" that closes itself after `esperaMs` (below 1: waits for the
    // operator). The button counts the whole seconds left, "OK (3)", "OK (2)", "OK (1)"; a click
    // on the window or the message, or a key on the button, stops the count and it reads "OK"
    // again. Answers the option chosen (0 also when the time ran out).
    static int MensagemPorTempo(const QString &titulo, const QString &texto, int esperaMs);
    // Milliseconds of one counted second (tests shorten it).
    static int MsPorSegundoDaContagem;

    // Lines of a multi-line text, for the details argument.
    static QStringList Linhas(const QString &texto);
    // Installs the global exception hook (and binds the kit's log hooks when unbound).
    static void InstalarGanchoDeErro();

    static QString NomeSistema();
    static void DefinirNomeDoSistema(const QString &nome);
    static bool Backdrop;

    // Answering in place of a person (tests). A responder stays until removed.
    static void DefinirRespondedor(TRespondedor r);
    // Answers taken in order; when they run out, the dialog closes unanswered.
    static void ResponderEmOrdem(const QList<TRespostaDialogo> &respostas);
    static void RemoverRespondedor();
    static bool TemRespondedor();
    // Every request seen since the last call (tests look at titles and texts).
    static QList<TPedidoDialogo> Pedidos();
    static void LimparPedidos();

    // Parses a value as the value prompt does: "." reads as the decimal comma.
    static std::optional<db::Decimal> LerValor(const QString &texto);
    // "0.####" with the decimal comma.
    static QString FormatarValor(const db::Decimal &v);

    static int Montar(TTipoDialogo tipo, const QString &titulo, const QString &texto,
                      const QStringList &opcoes, const QStringList &detalhes, const QString &nota,
                      int padrao, bool perigo,
                      const std::function<void(TFormDialogo *, TPedidoDialogo &)> &antesDeMostrar = {});

    static int Executar(TFormDialogo *form, TPedidoDialogo &pedido);
    static void RegistrarNoLog(TTipoDialogo tipo, const QString &titulo, const QString &texto,
                               const QStringList &opcoes, int resposta);
};

TCor CorDoTipo(TTipoDialogo t);
TCor CorSuaveDoTipo(TTipoDialogo t);
QString GlifoDoTipo(TTipoDialogo t);
QString FallbackDoTipo(TTipoDialogo t);
TNivelDoTema NivelDoTipo(TTipoDialogo t);
TEstiloBotao EstiloDaOpcao(int indice, int padrao, TTipoDialogo tipo, bool perigo);

// The global exception hook: logs an unhandled failure and shows it as a
// technical failure ("Falha") or as a refused business rule ("Não permitido").
class TGanchoErro {
public:
    static void AoFalhar(QObject *sender, const std::exception &e);
    static bool EhFalhaTecnica(const std::exception &e);
    static bool EhFalhaTecnicaPeloNome(const QString &classe);
    static bool EhRegraDeNegocio(const QString &texto);
};

// Binds the kit's hooks to the operation log and the exception diagnostics.
void LigarTemaAoLog();
// Yes/no question with "Sim" and "Não" (title "Confirmar" when blank).
bool ConfirmarSimNao(const QString &titulo, const QString &texto);
