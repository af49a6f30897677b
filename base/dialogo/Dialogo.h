#pragma once
// The dialog service as the rules see it: every message, question, choice and text or value
// prompt of the programs goes through TDialogo, and every answer is logged. The service holds no
// window: each program installs the owner-drawn window (ui/Dialogo.h) at start-up, and tests
// answer in place of a person by installing a responder. With neither, a question fails at once
// with its text (EDialogoSemResposta) instead of waiting for nobody.

#include "base/dialogo/RegistroTela.h"
#include "base/util/EstadoCampo.h"
#include "base/util/Decimal.h"

#include <QList>
#include <QStringList>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>

// What a dialog asks, as a responder or the window sees it.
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
    // Text prompts: the input's limit (0: none), digits only, hidden (a password), the validator.
    int Tamanho = 0;
    bool SoNumeros = false;
    bool Senha = false;
    TValidarCampo Validar;
    // How the window lays the options out (the card terminal's numbered menu); empty: the usual row.
    QString Arranjo;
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
// The window that shows a request to a person and answers what was chosen (and typed).
using TJanelaDoDialogo = std::function<TRespostaDialogo(const TPedidoDialogo &)>;

// A question asked where nobody can answer it (no window, no responder).
class EDialogoSemResposta : public std::runtime_error {
public:
    explicit EDialogoSemResposta(const TPedidoDialogo &pedido);
    const TPedidoDialogo &Pedido() const { return FPedido; }

private:
    TPedidoDialogo FPedido;
};

class TDialogo {
public:
    TDialogo() = delete;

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
    // operator); the window counts the seconds left on the button. Answers the option chosen
    // (0 also when the time ran out).
    static int MensagemPorTempo(const QString &titulo, const QString &texto, int esperaMs);

    // The common builder of the messages, confirmations and choices: asks, logs the answer and
    // returns the option chosen (-1: closed unanswered).
    static int Montar(TTipoDialogo tipo, const QString &titulo, const QString &texto,
                      const QStringList &opcoes, const QStringList &detalhes, const QString &nota,
                      int padrao, bool perigo, const QString &arranjo = QString());

    // Lines of a multi-line text, for the details argument.
    static QStringList Linhas(const QString &texto);

    static QString NomeSistema();
    static void DefinirNomeDoSistema(const QString &nome);

    // The window of the program (installed at start-up; an empty function removes it).
    static void InstalarJanela(TJanelaDoDialogo janela);
    static bool TemJanela();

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
    // The refusal of a value prompt whose text is not a number.
    static QString ValorInvalido();

    // Asks: the responder when there is one, else the window; neither: EDialogoSemResposta.
    static TRespostaDialogo Perguntar(TPedidoDialogo &pedido);
    static void RegistrarNoLog(TTipoDialogo tipo, const QString &titulo, const QString &texto,
                               const QStringList &opcoes, int resposta);
};

TNivelDoTema NivelDoTipo(TTipoDialogo t);

// The global exception hook: logs an unhandled failure and shows it as a
// technical failure ("Falha") or as a refused business rule ("Não permitido").
class TGanchoErro {
public:
    static void AoFalhar(QObject *sender, const std::exception &e);
    static bool EhFalhaTecnica(const std::exception &e);
    static bool EhFalhaTecnicaPeloNome(const QString &classe);
    static bool EhRegraDeNegocio(const QString &texto);
};

// Yes/no question with "Sim" and "Não" (title "Confirmar" when blank).
bool ConfirmarSimNao(const QString &titulo, const QString &texto);
