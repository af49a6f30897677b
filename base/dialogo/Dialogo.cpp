/*
 * Turns messages, choices and input prompts into one request record, gets an answer for it and
 * logs the outcome. The public helpers fill a TPedidoDialogo and pass it to Perguntar, which hands
 * it to the responder if one is set, else to the installed window, else throws. Responder, window,
 * system name and request history are globals of the process, so what one caller sets holds for
 * all later dialogs until it is replaced or cleared. The exception hook at the end uses the same
 * helpers: it logs a failure, then shows it as an error or as a refused action.
 */
#include "base/dialogo/Dialogo.h"

#include "base/util/Diagnostico.h"
#include "base/util/Excecoes.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <deque>
#include <memory>

namespace {
QString GNomeSistema;
TRespondedor GRespondedor;
TJanelaDoDialogo GJanela;
std::shared_ptr<std::deque<TRespostaDialogo>> GFila;
// Filled only on the responder's road; it grows until LimparPedidos, as changing or removing the
// responder leaves it alone.
QList<TPedidoDialogo> GPedidos;

// The text an input holds after it was given `texto`: cut to the input's limit.
QString NoCampo(const TPedidoDialogo &pedido, const QString &texto) {
    // Zero means no limit. The kind comes first: a value keeps 9 characters whatever Tamanho says,
    // so "1234567,891" is held as "1234567,8".
    const int limite = pedido.Especie == TPedidoDialogo::peValor ? 9 : pedido.Senha ? 64 : pedido.Tamanho;
    return limite > 0 ? texto.left(limite) : texto;
}

// A responder answers in place of a person: the input's checks run on what it "typed" as they
// would on what a person typed, and a refused answer asks again (at most 100 times).
TRespostaDialogo PerguntarAoRespondedor(TPedidoDialogo &pedido) {
    // A message has no text to check, so it is answered on the first pass of the loop; only inputs
    // can be asked again.
    const bool campo = pedido.Especie != TPedidoDialogo::peMensagem;
    QString atual = campo ? NoCampo(pedido, pedido.Atual) : QString();
    QString estado;
    bool pode = true;
    auto validar = [&] {
        if (!pedido.Validar) return;
        const TEstadoCampo s = pedido.Validar(atual);
        estado = s.Texto;
        pode = s.Libera;
    };
    // The starting text is checked before the first question, so a field that may not stay blank
    // already reaches the responder with PodeConfirmar false.
    validar();
    // The limit ends a responder that keeps giving the same refused answer; after the hundredth
    // question the dialog counts as left.
    for (int tentativa = 0; tentativa < 100; ++tentativa) {
        pedido.Tentativa = tentativa;
        if (campo) pedido.Atual = atual;
        pedido.Estado = estado;
        pedido.PodeConfirmar = pode;
        // Recorded before the responder runs: each repeated question becomes an entry of its own,
        // with the attempt number, text and state that the responder saw.
        GPedidos.append(pedido);
        const TRespostaDialogo r = GRespondedor(pedido);
        if (campo && r.Opcao == 1) {
            const QString novo = NoCampo(pedido, r.Texto);
            // The check runs again only when the text changed; confirming the same text keeps the
            // earlier verdict and its message.
            if (novo != atual) {
                atual = novo;
                validar();
            }
            if (!pode) continue;  // the confirming button is off: Enter does nothing
            // The number is tested apart from Validar, and pode stays true here, so the next
            // answer is judged on its text alone.
            if (pedido.Especie == TPedidoDialogo::peValor && !TDialogo::LerValor(atual)) {
                estado = TDialogo::ValorInvalido();
                continue;
            }
            return {1, atual};
        }
        // Reached by messages and by inputs that were not confirmed. An index outside the options
        // becomes -1: answering 1 to a message whose only option is "Entendi" gives -1. Text typed
        // into an input that was not confirmed is dropped.
        return {r.Opcao >= 0 && r.Opcao < pedido.Opcoes.size() ? r.Opcao : -1, QString()};
    }
    return TRespostaDialogo::Sair();
}

// Builds the exception's text from the filled parts only, for example "Diálogo sem janela nem
// respondedor: PIX | Falhou" for a request without a label.
QString TextoDoPedido(const TPedidoDialogo &p) {
    QString t = QStringLiteral("Diálogo sem janela nem respondedor: ") + p.Titulo;
    if (!p.Rotulo.isEmpty()) t += QStringLiteral(" | ") + p.Rotulo;
    if (!p.Texto.isEmpty()) t += QStringLiteral(" | ") + p.Texto;
    return t;
}
}  // namespace

EDialogoSemResposta::EDialogoSemResposta(const TPedidoDialogo &pedido)
    : std::runtime_error(TextoDoPedido(pedido).toStdString()), FPedido(pedido) {}

// Success and question have no level of their own and are logged as information.
TNivelDoTema NivelDoTipo(TTipoDialogo t) {
    return t == tdAviso ? ntAviso : t == tdErro ? ntErro : ntInfo;
}

// Works the name out on first use and keeps it, so a later change of the application's name is not
// seen unless DefinirNomeDoSistema is called.
QString TDialogo::NomeSistema() {
    if (GNomeSistema.isEmpty()) {
        // Read as a property by name, which needs no GUI class here; a plain QCoreApplication has
        // no such property and yields an empty text, and the next line then falls back to the
        // application name.
        QString t = QCoreApplication::instance() ? QCoreApplication::instance()->property("applicationDisplayName").toString()
                                                 : QString();
        if (t.isEmpty()) t = QCoreApplication::applicationName();
        // A name that is really a path or an .exe is cut to its base: "C:\App\loja.exe" gives
        // "loja". Backslashes are turned first because QFileInfo takes them as separators only on
        // Windows.
        if (t.contains(QLatin1Char('\\')) || t.contains(QLatin1Char('/')) || t.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive))
            t = QFileInfo(QString(t).replace(QLatin1Char('\\'), QLatin1Char('/'))).completeBaseName();
        GNomeSistema = t;
    }
    return GNomeSistema;
}

// An empty name drops the kept one, and the next NomeSistema works it out again.
void TDialogo::DefinirNomeDoSistema(const QString &nome) { GNomeSistema = nome; }

QStringList TDialogo::Linhas(const QString &texto) {
    QString t = texto;
    // The pair must go first: replacing the lone carriage return before it would turn each "\r\n"
    // into two line ends and add blank lines. An empty text still gives one empty line.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t.split(QLatin1Char('\n'));
}

void TDialogo::InstalarJanela(TJanelaDoDialogo janela) { GJanela = std::move(janela); }
bool TDialogo::TemJanela() { return bool(GJanela); }

void TDialogo::DefinirRespondedor(TRespondedor r) {
    GFila.reset();
    GRespondedor = std::move(r);
}

void TDialogo::ResponderEmOrdem(const QList<TRespostaDialogo> &respostas) {
    // The queue is shared, not copied, by the copies of the function, so each answer is given once
    // whichever copy runs.
    auto fila = std::make_shared<std::deque<TRespostaDialogo>>(respostas.begin(), respostas.end());
    // Every question takes one answer, repeated ones included: if "abc" is refused for a value,
    // the next answer in the list goes to the same prompt. An exhausted list leaves the dialog.
    GRespondedor = [fila](const TPedidoDialogo &) {
        if (fila->empty()) return TRespostaDialogo::Sair();
        TRespostaDialogo r = fila->front();
        fila->pop_front();
        return r;
    };
    GFila = fila;
}

void TDialogo::RemoverRespondedor() {
    GRespondedor = nullptr;
    GFila.reset();
}

bool TDialogo::TemRespondedor() { return bool(GRespondedor); }
QList<TPedidoDialogo> TDialogo::Pedidos() { return GPedidos; }
void TDialogo::LimparPedidos() { GPedidos.clear(); }

// Reads a typed number, or gives no value when the text is not one. "-1.234,56" becomes
// "-1234,56", ",5" is accepted, and an empty text or "1,234.56" is refused.
std::optional<db::Decimal> TDialogo::LerValor(const QString &texto) {
    QString t = texto.trimmed();
    // With both a dot and a comma the dots group the thousands ("1.234,56"); a dot alone is
    // the decimal separator ("12.5").
    static const QRegularExpression milhares(QStringLiteral("^[+-]?\\d{1,3}(\\.\\d{3})+,\\d*$"));
    if (t.contains(QLatin1Char(',')) && t.contains(QLatin1Char('.'))) {
        if (!milhares.match(t).hasMatch()) return std::nullopt;
        t.remove(QLatin1Char('.'));
    }
    // From here the comma is the only separator, so a lone dot is always a decimal one: "1.234"
    // reads as one and 234 thousandths, and "1.2.3" fails the pattern below.
    t.replace(QLatin1Char('.'), QLatin1Char(','));
    static const QRegularExpression re(QStringLiteral("^[+-]?(\\d+(,\\d*)?|,\\d+)$"));
    if (!re.match(t).hasMatch()) return std::nullopt;
    // "12," is allowed while typing and is read as "12".
    if (t.endsWith(QLatin1Char(','))) t.chop(1);
    return db::Decimal::parse(t);
}

QString TDialogo::FormatarValor(const db::Decimal &v) {
    QString s = v.rounded(4).normalized().toString();
    // A tiny negative such as -0.00001 rounds to zero and must not show a sign; the zero test
    // keeps -0.5 as "-0,5".
    if (s.startsWith(QStringLiteral("-0")) && v.rounded(4).isZero()) s = QStringLiteral("0");
    return s.replace(QLatin1Char('.'), QLatin1Char(','));
}

QString TDialogo::ValorInvalido() { return QStringLiteral("Valor inválido: digite um número, por exemplo 12,5."); }

TRespostaDialogo TDialogo::Perguntar(TPedidoDialogo &pedido) {
    // The responder goes before the window, so setting one silences an installed window. Without
    // either, throwing keeps the caller from taking silence for an answer.
    if (GRespondedor) return PerguntarAoRespondedor(pedido);
    if (GJanela) return GJanela(pedido);
    throw EDialogoSemResposta(pedido);
}

void TDialogo::RegistrarNoLog(TTipoDialogo tipo, const QString &titulo, const QString &texto,
                              const QStringList &opcoes, int resposta) {
    QString t = texto;
    // With a single option the answer tells nothing, so only the text is logged; with more, an
    // index outside the list is logged as leaving without an answer.
    if (opcoes.size() > 1) {
        if (resposta >= 0 && resposta < opcoes.size()) t += QStringLiteral(" | respondeu: ") + opcoes[resposta];
        else t += QStringLiteral(" | saiu sem responder");
    }
    RegistrarNoTema(NivelDoTipo(tipo), QStringLiteral("Tela"), titulo, t);
}

// What a message, confirmation or choice asks.
static TPedidoDialogo PedidoDeMensagem(TTipoDialogo tipo, const QString &titulo, const QString &texto,
                                       const QStringList &opcoes, const QStringList &detalhes, const QString &nota,
                                       int padrao, bool perigo) {
    TPedidoDialogo pedido;
    pedido.Especie = TPedidoDialogo::peMensagem;
    pedido.Tipo = tipo;
    pedido.Titulo = titulo;
    pedido.Texto = texto;
    pedido.Opcoes = opcoes;
    pedido.Padrao = padrao;
    pedido.Perigo = perigo;
    pedido.Detalhes = detalhes;
    pedido.Nota = nota;
    return pedido;
}

// Asks and logs the answer.
static int PerguntarERegistrar(TPedidoDialogo &pedido) {
    const int r = TDialogo::Perguntar(pedido).Opcao;
    TDialogo::RegistrarNoLog(pedido.Tipo, pedido.Titulo, pedido.Texto, pedido.Opcoes, r);
    return r;
}

// Common road of the messages and choices: returns the index of the chosen option, and an
// exception from Perguntar passes through before anything is logged.
int TDialogo::Montar(TTipoDialogo tipo, const QString &titulo, const QString &texto, const QStringList &opcoes,
                     const QStringList &detalhes, const QString &nota, int padrao, bool perigo,
                     const QString &arranjo) {
    TPedidoDialogo pedido = PedidoDeMensagem(tipo, titulo, texto, opcoes, detalhes, nota, padrao, perigo);
    pedido.Arranjo = arranjo;
    return PerguntarERegistrar(pedido);
}

void TDialogo::Informar(const QString &titulo, const QString &texto, const QStringList &detalhes, const QString &nota) {
    Montar(tdInfo, titulo, texto, {QStringLiteral("Entendi")}, detalhes, nota, 0, false);
}

void TDialogo::Avisar(const QString &titulo, const QString &texto, const QStringList &detalhes, const QString &nota) {
    Montar(tdAviso, titulo, texto, {QStringLiteral("Entendi")}, detalhes, nota, 0, false);
}

void TDialogo::Erro(const QString &titulo, const QString &texto, const QStringList &detalhes) {
    Montar(tdErro, titulo, texto, {QStringLiteral("Fechar")}, detalhes, QString(), 0, false);
}

void TDialogo::Sucesso(const QString &titulo, const QString &texto, const QStringList &detalhes, const QString &nota) {
    Montar(tdSucesso, titulo, texto, {QStringLiteral("Entendi")}, detalhes, nota, 0, false);
}

bool TDialogo::Confirmar(const QString &titulo, const QString &texto, const QStringList &detalhes,
                         const QString &nota, const QString &textoSim, const QString &textoNao, bool perigo) {
    // "No" is option 0 and "yes" option 1, also the default. Comparing with 1 makes leaving the
    // dialog count as "no"; swapping the list's order would invert every confirmation.
    return Montar(tdPergunta, titulo, texto, {textoNao, textoSim}, detalhes, nota, 1, perigo) == 1;
}

int TDialogo::Escolher(const QString &titulo, const QString &texto, const QStringList &opcoes,
                       const QStringList &detalhes, const QString &nota, int padrao) {
    return Montar(tdPergunta, titulo, texto, opcoes, detalhes, nota, padrao, false);
}

int TDialogo::MensagemPorTempo(const QString &titulo, const QString &texto, int esperaMs) {
    TPedidoDialogo pedido = PedidoDeMensagem(tdInfo, titulo, texto, {QStringLiteral("OK")}, {}, QString(), 0, false);
    // A negative wait is raised to zero. The wait is only handed on in the request; nothing here
    // counts the time.
    pedido.EsperaMs = std::max(0, esperaMs);
    return PerguntarERegistrar(pedido);
}

// What the text and password prompts ask.
static TPedidoDialogo PedidoDeTexto(const QString &titulo, const QString &rotulo, const QString &texto,
                                    const QString &nota, const QString &textoOk) {
    TPedidoDialogo pedido;
    pedido.Especie = TPedidoDialogo::peTexto;
    pedido.Tipo = tdPergunta;
    pedido.Titulo = titulo;
    pedido.Texto = texto;
    pedido.Rotulo = rotulo;
    pedido.Opcoes = {QStringLiteral("Esc · Cancelar"),
                     QStringLiteral("Enter · ") + (textoOk.isEmpty() ? QStringLiteral("Confirmar") : textoOk)};
    pedido.Padrao = 1;
    pedido.Nota = nota;
    return pedido;
}

// resposta is both the starting text and the result, and it changes only on confirmation. The
// result is trimmed after the prompt closes, so with a responder Validar judges the text with its
// outer blanks.
bool TDialogo::PedirTexto(const QString &titulo, const QString &rotulo, const QString &texto, QString &resposta,
                          int tamanho, const QString &nota, bool soNumeros, TValidarCampo validar,
                          const QString &textoOk) {
    TPedidoDialogo pedido = PedidoDeTexto(titulo, rotulo, texto, nota, textoOk);
    pedido.Tamanho = std::max(0, tamanho);
    pedido.SoNumeros = soNumeros;
    pedido.Validar = std::move(validar);
    pedido.Atual = NoCampo(pedido, resposta);
    const TRespostaDialogo r = Perguntar(pedido);
    const bool ok1 = r.Opcao == 1;
    if (ok1) resposta = r.Texto.trimmed();
    // Only the first 80 characters of the answer go to the log, while the caller gets all of it.
    RegistrarNoTema(ntInfo, QStringLiteral("Tela"),
                    ok1 ? titulo + QStringLiteral(" | resposta: ") + resposta.left(80)
                        : titulo + QStringLiteral(" | cancelado"),
                    QString());
    return ok1;
}

bool TDialogo::PedirSenha(const QString &titulo, const QString &rotulo, const QString &texto, QString &resposta,
                          const QString &nota, const QString &textoOk) {
    TPedidoDialogo pedido = PedidoDeTexto(titulo, rotulo, texto, nota, textoOk);
    pedido.Senha = true;
    // The request starts without the caller's text, unlike PedirTexto, and the log below tells
    // only that a password was entered, never its content.
    const TRespostaDialogo r = Perguntar(pedido);
    const bool ok1 = r.Opcao == 1;
    if (ok1) resposta = r.Texto;  // kept as typed: blanks and case are part of a password
    RegistrarNoTema(ntInfo, QStringLiteral("Tela"),
                    ok1 ? titulo + QStringLiteral(" | senha informada") : titulo + QStringLiteral(" | cancelado"),
                    QString());
    return ok1;
}

bool TDialogo::PedirValor(const QString &titulo, const QString &rotulo, const QString &texto, db::Decimal &valor,
                          const QString &unidade, const QString &nota) {
    TPedidoDialogo pedido;
    pedido.Especie = TPedidoDialogo::peValor;
    pedido.Tipo = tdPergunta;
    pedido.Titulo = titulo;
    pedido.Texto = texto;
    pedido.Rotulo = rotulo;
    pedido.Unidade = unidade;
    pedido.Opcoes = {QStringLiteral("Esc · Cancelar"), QStringLiteral("Enter · Aplicar")};
    pedido.Padrao = 1;
    pedido.Nota = nota;
    const TRespostaDialogo r = Perguntar(pedido);
    std::optional<db::Decimal> v;
    // Parsed here again because the answer may come from the window as plain text. A text that is
    // no number ends like a cancel, with valor untouched.
    if (r.Opcao == 1) v = LerValor(r.Texto);
    // Tests whether a number was read, not its size: zero and negative numbers return true, so a
    // caller with a range must check it.
    if (v) {
        valor = *v;
        RegistrarNoTema(ntInfo, QStringLiteral("Tela"), titulo,
                        QStringLiteral("%1 | digitou: %2 %3").arg(texto, FormatarValor(valor), unidade));
        return true;
    }
    RegistrarNoTema(ntInfo, QStringLiteral("Tela"), titulo, texto + QStringLiteral(" | saiu sem informar valor"));
    return false;
}

// ---------------------------------------------------------------- exception hook

bool TGanchoErro::EhFalhaTecnicaPeloNome(const QString &classe) {
    const QString c = classe.toLower();
    // Matched anywhere in the lower-cased class name, so entries here must be lower case: "access"
    // catches EAccessViolation.
    static const char *termos[] = {"database", "access", "convert", "stream", "outofmemory", "oserror",
                                   "inout", "intf", "externa", "privilege", "variant", "bad_alloc"};
    for (const char *t : termos)
        if (c.contains(QLatin1String(t))) return true;
    // the database layer's exceptions: db::Error and its family
    if (c.startsWith(QStringLiteral("db::"))) return true;
    // Skips the first letter, whatever it is, and looks for "fd" right after it, as in
    // "EFDException".
    return c.size() > 1 && c.mid(1).startsWith(QStringLiteral("fd"));
}

bool TGanchoErro::EhFalhaTecnica(const std::exception &e) { return EhFalhaTecnicaPeloNome(NomeDaClasse(e)); }

bool TGanchoErro::EhRegraDeNegocio(const QString &texto) {
    QString t = texto;
    for (QChar &c : t)
        if (c.unicode() >= 'A' && c.unicode() <= 'Z') c = QChar(c.unicode() + 32);  // ASCII letters only
    // Matched anywhere in the text, with accented and plain spellings listed side by side. New
    // terms must be in lower case, since only the message is lowered.
    static const char *termos[] = {"não pode", "nao pode", "não é poss", "nao e poss", "não permit", "nao permit",
                                   "já foi", "ja foi", "já está", "ja esta", "já existe", "ja existe", "somente",
                                   "apenas", "informe", "selecione", "digite", "preencha", "obrigat",
                                   "necessário", "necessario", "existe parcela", "existem "};
    // The terms are UTF-8 bytes; read as Latin-1, "não" would never match.
    for (const char *x : termos)
        if (t.contains(QString::fromUtf8(x))) return true;
    return false;
}

void TGanchoErro::AoFalhar(QObject *, const std::exception &e) {
    // EAbort ends an operation silently: neither logged nor shown.
    if (dynamic_cast<const EAbort *>(&e)) return;
    const QString classe = NomeDaClasse(e);
    QString texto = QString::fromUtf8(e.what()).trimmed();
    if (texto.isEmpty()) texto = QStringLiteral("Ocorreu uma falha sem descrição (") + classe + QStringLiteral(").");
    // A failure while logging is swallowed so that the user still gets the dialog below.
    try {
        RegistrarNoTema(ntErro, QStringLiteral("Sistema"), QStringLiteral("excecao nao tratada"),
                        classe + QStringLiteral(": ") + texto);
        FalhaNoTema(QStringLiteral("gancho"), e);
    } catch (...) {
    }
    // The class is judged before the words: a db::Error saying "já existe" is still shown as
    // "Falha", while a std::runtime_error saying "Informe o cliente" becomes the "Não permitido"
    // warning. Texts matching no term are treated as failures.
    if (EhFalhaTecnica(e) || !EhRegraDeNegocio(texto))
        TDialogo::Erro(QStringLiteral("Falha"), texto);
    else
        TDialogo::Avisar(QStringLiteral("Não permitido"), texto);
}

bool ConfirmarSimNao(const QString &titulo, const QString &texto) {
    // A blank title falls back to "Confirmar"; otherwise its outer blanks are removed.
    const QString t = titulo.trimmed().isEmpty() ? QStringLiteral("Confirmar") : titulo.trimmed();
    return TDialogo::Confirmar(t, texto, {}, QString(), QStringLiteral("Sim"), QStringLiteral("Não"));
}
