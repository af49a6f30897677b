/*
 * Client for card payments through a TEF server, with a journal on disk for approvals that still
 * need confirmation. Messages travel as one JSON object per line over TCP, and each operation
 * opens its own connection. An approved payment that is not confirmed automatically is written to
 * the journal before it is handed back; later calls read the journal, ask the server to confirm or
 * undo, and remove a record only after the server accepts. Inicializar must succeed before
 * payments, administrative operations and pin pad reads. Callbacks run inside the calling method,
 * so the exchange waits for them.
 */
#include "platform/payment/TefApi.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTcpSocket>

#include <fcntl.h>
#include <unistd.h>

namespace pagamento {

QString NomeTipoTef(int tipo)
{
    static const char *nomes[] = {"tefApiNenhum", "tefApiPayGoWeb", "tefApiCliSiTEF", "tefApiElgin", "tefStoneAutoTEF",
                                  "tefAditumAPI", "tefScopeAPI", "tefDestaxaAPI", "tefTPag", "tefEquals",
                                  "tefDirectPin", "tefTXT", "tefAuttar"};
    // The bound must follow the table: 13 names, indexes 0 to 12. Any other value comes out as its
    // number, so 13 gives "13".
    if (tipo < 0 || tipo > 12)
        return QString::number(tipo);
    return QString::fromLatin1(nomes[tipo]);
}

QString NomeStatusTransacao(TStatusTransacao s)
{
    switch (s) {
    case TStatusTransacao::SucessoAutomatico: return QStringLiteral("tefstsSucessoAutomatico");
    case TStatusTransacao::SucessoManual: return QStringLiteral("tefstsSucessoManual");
    case TStatusTransacao::ErroDiverso: return QStringLiteral("tefstsErroDiverso");
    case TStatusTransacao::ErroEnergia: return QStringLiteral("tefstsErroEnergia");
    }
    return {};
}

static QString codigoStatus(TStatusTransacao s)
{
    switch (s) {
    case TStatusTransacao::SucessoAutomatico: return QStringLiteral("CNF_AUT");
    case TStatusTransacao::SucessoManual: return QStringLiteral("CNF_MANU_AUT");
    case TStatusTransacao::ErroDiverso: return QStringLiteral("REV_MANU_AUT");
    case TStatusTransacao::ErroEnergia: return QStringLiteral("REV_PWR_AUT");
    }
    return {};
}

// Splits the four states in two: both Sucesso values confirm, both Erro values undo.
// ResolverTransacao picks the operation by it, and FinalizarTransacoesPendentes decides by it
// whether a refusal is an exception.
static bool confirma(TStatusTransacao s)
{
    return s == TStatusTransacao::SucessoAutomatico || s == TStatusTransacao::SucessoManual;
}

// --- answer <-> JSON ---

static QJsonArray lista(const QStringList &l)
{
    return QJsonArray::fromStringList(l);
}
static QStringList lista(const QJsonValue &v)
{
    QStringList l;
    for (const QJsonValue &x : v.toArray())
        l << x.toString();
    return l;
}

// The same keys serve the journal and the server's answers, so a key renamed here must change in
// deJson too, and records already on disk would no longer match it. Batch number and amount go as
// text, because a JSON number read as a double loses digits in whole numbers above 2^53.
QJsonObject TRespostaTef::paraJson() const
{
    return QJsonObject{{"header", Header}, {"sucesso", Sucesso}, {"aprovada", TransacaoAprovada},
                       {"confirmar", Confirmar}, {"confirmada", Confirmada}, {"nsu", NSU}, {"rede", Rede},
                       {"redeCnpj", RedeCNPJ}, {"codigoRede", CodigoRede}, {"autorizacao", CodigoAutorizacao},
                       {"psp", CodigoPSP}, {"bandeira", Bandeira}, {"banco", Banco}, {"status", StatusTransacao},
                       {"bin", BIN}, {"estabelecimento", Estabelecimento}, {"finalizacao", Finalizacao},
                       {"textoOperador", TextoOperador}, {"recnum", RecNum}, {"lote", QString::number(NumeroLote)},
                       {"credito", Credito}, {"debito", Debito}, {"parcelas", Parcelas},
                       {"valor", ValorTotal.toString()},
                       {"dataHora", DataHoraTransacao.toString(Qt::ISODateWithMs)},
                       {"dataHoraRecebimento", DataHoraRecebimento.toString(Qt::ISODateWithMs)},
                       {"viaCliente", lista(ViaCliente)}, {"viaEstabelecimento", lista(ViaEstabelecimento)},
                       {"servidor", Servidor}, {"identificador", Identificador}};
}

// Missing keys leave empty, false or zero values and raise no error. A text field sent as a JSON
// number also reads as empty, since toString does not convert; for lote that means 0.
TRespostaTef TRespostaTef::deJson(const QJsonObject &o)
{
    TRespostaTef r;
    r.Header = o.value("header").toString();
    r.Sucesso = o.value("sucesso").toBool();
    r.TransacaoAprovada = o.value("aprovada").toBool();
    r.Confirmar = o.value("confirmar").toBool();
    r.Confirmada = o.value("confirmada").toBool();
    r.NSU = o.value("nsu").toString();
    r.Rede = o.value("rede").toString();
    r.RedeCNPJ = o.value("redeCnpj").toString();
    r.CodigoRede = o.value("codigoRede").toString();
    r.CodigoAutorizacao = o.value("autorizacao").toString();
    r.CodigoPSP = o.value("psp").toString();
    r.Bandeira = o.value("bandeira").toString();
    r.Banco = o.value("banco").toString();
    r.StatusTransacao = o.value("status").toString();
    r.BIN = o.value("bin").toString();
    r.Estabelecimento = o.value("estabelecimento").toString();
    r.Finalizacao = o.value("finalizacao").toString();
    r.TextoOperador = o.value("textoOperador").toString();
    r.RecNum = o.value("recnum").toString();
    r.NumeroLote = o.value("lote").toString().toLongLong();
    r.Credito = o.value("credito").toBool();
    r.Debito = o.value("debito").toBool();
    r.Parcelas = o.value("parcelas").toInt();
    const QString v = o.value("valor").toString();
    r.ValorTotal = v.isEmpty() ? db::Decimal() : db::Decimal::fromString(v);
    r.DataHoraTransacao = QDateTime::fromString(o.value("dataHora").toString(), Qt::ISODateWithMs);
    r.DataHoraRecebimento = QDateTime::fromString(o.value("dataHoraRecebimento").toString(), Qt::ISODateWithMs);
    r.ViaCliente = lista(o.value("viaCliente"));
    r.ViaEstabelecimento = lista(o.value("viaEstabelecimento"));
    r.Servidor = o.value("servidor").toString();
    r.Identificador = o.value("identificador").toInt();
    return r;
}

// --- journal ---

TDiarioTef::TDiarioTef(QString pasta) : pasta_(std::move(pasta)) {}

// Leaves only ASCII letters and digits, so separators and dots cannot reach the file path:
// "../12-3" becomes "123".
static QString nomeSeguro(const QString &nsu)
{
    QString s;
    for (QChar c : nsu)
        if (c.isLetterOrNumber() && c.unicode() < 128)
            s += c;
    return s;
}

QString TDiarioTef::arquivo(const QString &nsu) const
{
    const QString n = nomeSeguro(nsu);
    if (n.isEmpty())
        throw ErroTef("NSU sem caracteres validos para o diario do TEF");
    return QDir(pasta_).filePath(n + QStringLiteral(".tef"));
}

// A rename or a removal is sure to survive a power cut only once the folder itself is synced. This
// is best effort: a failure raises nothing.
static void sincronizarPasta(const QString &pasta)
{
    const int fd = ::open(QFile::encodeName(pasta).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Writes one record to one file named after the NSU, so the same NSU replaces its earlier record.
// An exception means the new record is not in place; a previous file stays as it was.
void TDiarioTef::gravar(const TRespostaTef &r)
{
    if (!QDir().mkpath(pasta_))
        throw ErroTef(QStringLiteral("Nao foi possivel criar a pasta do TEF: %1").arg(pasta_).toStdString());
    QSaveFile f(arquivo(r.NSU));
    if (!f.open(QIODevice::WriteOnly))
        throw ErroTef(QStringLiteral("Nao foi possivel gravar o diario do TEF: %1").arg(f.errorString()).toStdString());
    f.write(QJsonDocument(r.paraJson()).toJson(QJsonDocument::Compact));
    // The order matters: Qt's buffer goes to the system, fsync puts the data on disk, commit
    // renames the temporary file into place, and the folder sync makes the rename last. Renaming
    // first could leave an empty or partial record after a power cut.
    f.flush();
    ::fsync(f.handle());
    if (!f.commit())
        throw ErroTef(QStringLiteral("Nao foi possivel gravar o diario do TEF: %1").arg(f.errorString()).toStdString());
    sincronizarPasta(pasta_);
}

void TDiarioTef::remover(const QString &nsu)
{
    QFile::remove(arquivo(nsu));
    sincronizarPasta(pasta_);
}

std::vector<TRespostaTef> TDiarioTef::respostas() const
{
    std::vector<std::pair<QDateTime, TRespostaTef>> lidas;
    const QDir d(pasta_);
    for (const QFileInfo &fi : d.entryInfoList({QStringLiteral("*.tef")}, QDir::Files, QDir::Name)) {
        QFile f(fi.absoluteFilePath());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
        if (!doc.isObject())
            continue;
        lidas.emplace_back(fi.lastModified(), TRespostaTef::deJson(doc.object()));
    }
    // Oldest receipt first; equal times keep the file-name order of the listing, which needs a
    // stable sort.
    std::stable_sort(lidas.begin(), lidas.end(), [](const auto &a, const auto &b) {
        return a.second.DataHoraRecebimento < b.second.DataHoraRecebimento;
    });
    std::vector<TRespostaTef> r;
    for (auto &[_, x] : lidas)
        r.push_back(std::move(x));
    return r;
}

// A payment counts as open when it carries the "CRT" set by EfetuarPagamento, needs confirmation
// and has none yet. Administrative answers carry "ADM" and do not match.
bool TDiarioTef::PendenteDeTerceiraPerna(const TRespostaTef &r)
{
    return r.Header == u"CRT" && r.Confirmar && !r.Confirmada;
}

// --- wire ---

namespace {

// One blocking connection to the server, open for the object's lifetime. The constructor throws
// when it cannot connect, so callers need no separate test; failures while receiving also leave as
// ErroTef.
class Canal {
public:
    Canal(const QString &servidor, int tempoLimiteMs) : tempo_(tempoLimiteMs)
    {
        // Splits at the last colon: "tef:4096" gives p = 3, host "tef" and port 4096. Without a
        // colon, or with one in first place, the host stays empty and is refused.
        const int p = servidor.lastIndexOf(u':');
        const QString host = p > 0 ? servidor.left(p).trimmed() : QString();
        bool ok = false;
        const int porta = p > 0 ? servidor.mid(p + 1).trimmed().toInt(&ok) : 0;
        if (host.isEmpty() || !ok || porta <= 0 || porta > 65535)
            throw ErroTef(QStringLiteral("Servidor TEF invalido: \"%1\" (informe endereco:porta)").arg(servidor).toStdString());
        s_.connectToHost(host, quint16(porta));
        if (!s_.waitForConnected(qMin(tempo_, 10000)))
            throw ErroTef(QStringLiteral("Sem comunicacao com o servidor TEF %1: %2").arg(servidor, s_.errorString()).toStdString());
    }
    void envia(const QJsonObject &o)
    {
        // Compact JSON holds no raw line break, so the newline marks the end of the message.
        s_.write(QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n');
        s_.waitForBytesWritten(tempo_);
    }
    QJsonObject recebe()
    {
        // A message may arrive in pieces, so this waits for a full line. The limit applies to each
        // wait and starts again whenever data comes in.
        while (!s_.canReadLine()) {
            if (!s_.waitForReadyRead(tempo_)) {
                if (s_.state() != QAbstractSocket::ConnectedState)
                    throw ErroTef("O servidor TEF encerrou a comunicacao");
                throw ErroTef("Tempo esgotado aguardando o servidor TEF");
            }
        }
        const QJsonDocument d = QJsonDocument::fromJson(s_.readLine());
        if (!d.isObject())
            throw ErroTef("Resposta invalida do servidor TEF");
        return d.object();
    }

private:
    QTcpSocket s_;
    int tempo_;
};

} // namespace

// Returns false when the server answers with a refusal and throws when it cannot be reached or
// does not answer, so a caller can tell the two apart. It does not touch the journal: removing the
// record is the caller's task.
bool ResolverTransacao(const QString &servidor, const TRespostaTef &r, TStatusTransacao status, int tempoLimiteMs,
                       QString *mensagem)
{
    Canal c(servidor, tempoLimiteMs);
    c.envia({{"op", confirma(status) ? "confirmar" : "desfazer"}, {"nsu", r.NSU}, {"rede", r.Rede},
             {"lote", QString::number(r.NumeroLote)}, {"status", codigoStatus(status)}});
    const QJsonObject o = c.recebe();
    if (mensagem)
        *mensagem = o.value("mensagem").toString();
    return o.value("sucesso").toBool();
}

// --- the client ---

TTefApi::TTefApi() = default;
TTefApi::~TTefApi() = default;

void TTefApi::log(const QString &linha)
{
    if (QuandoGravarLog)
        QuandoGravarLog(linha);
    if (!Config.ArqLog.trimmed().isEmpty()) {
        QFile f(Config.ArqLog.trimmed());
        if (f.open(QIODevice::Append | QIODevice::Text))
            f.write((QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz ")) + linha + u'\n').toUtf8());
    }
}

// Sets inicializado_ only after the server has answered; an exception before that leaves the flag
// as it was. The pending work comes last because it needs the folder and the server.
void TTefApi::Inicializar()
{
    if (Modelo == TTipoTef::Nenhum)
        throw ErroTef("Nenhum gerenciador TEF configurado para este terminal");
    if (DiretorioTrabalho.isEmpty())
        throw ErroTef("Pasta de trabalho do TEF nao informada");
    QDir().mkpath(DiretorioTrabalho);
    {
        // The inner block closes this connection before the pending work opens its own.
        Canal c(Config.TermServidor, Config.TempoLimiteMs);   // the acquirer must answer
        c.envia({{"op", "ola"}, {"terminal", Config.TermCodTerminal}, {"aplicacao", Config.AplicacaoNome}});
        c.recebe();
    }
    inicializado_ = true;
    log(QStringLiteral("TEF inicializado: ") + NomeTipoTef(int(Modelo)));
    switch (Config.TratamentoInicializacao) {
    case TPendenteInicio::Nenhum: break;
    case TPendenteInicio::ProcessarPendentes: processarPendentes(true); break;
    case TPendenteInicio::CancelarOuEstornar: CancelarOuEstornarPendentes(); break;
    }
}

void TTefApi::DesInicializar()
{
    inicializado_ = false;
}

void TTefApi::LimparRespostas()
{
    respostas_.clear();
    ultima_ = TRespostaTef();
}

QJsonObject TTefApi::operar(const QJsonObject &pedido)
{
    Canal c(Config.TermServidor, Config.TempoLimiteMs);
    c.envia(pedido);
    // The server leads the dialogue until it sends "fim", the only way out besides an exception.
    // Just "campo" and "menu" send something back, and unknown events are skipped. The time limit
    // covers the waits for the server, not the time an operator spends in a callback.
    for (;;) {
        const QJsonObject ev = c.recebe();
        const QString tipo = ev.value("ev").toString();
        if (tipo == u"fim")
            return ev;
        if (tipo == u"mensagem") {
            const QString t = ev.value("tela").toString();
            const TTela tela = t == u"operador" ? TTela::Operador : t == u"cliente" ? TTela::Cliente : TTela::Todas;
            if (QuandoExibirMensagem)
                QuandoExibirMensagem(ev.value("texto").toString(), tela, ev.value("tempo").toInt(-1));
        } else if (tipo == u"campo") {
            TDefinicaoCampo d;
            d.Titulo = ev.value("titulo").toString();
            d.MascaraDeCaptura = ev.value("mascara").toString();
            d.ValorInicial = ev.value("inicial").toString();
            d.TamanhoMinimo = ev.value("min").toInt();
            d.TamanhoMaximo = ev.value("max").toInt();
            d.OcultarDadosDigitados = ev.value("ocultar").toBool();
            const QString te = ev.value("tipo").toString();
            d.TipoDeEntrada = te == u"numerico"     ? TDefinicaoCampo::Numerico
                              : te == u"alfabetico" ? TDefinicaoCampo::Alfabetico
                              : te == u"alfanum"    ? TDefinicaoCampo::AlfaNum
                              : te == u"leitura"    ? TDefinicaoCampo::ApenasLeitura
                                                    : TDefinicaoCampo::Todos;
            QString resposta;
            // Starts as cancelled, so a missing handler, or one that leaves the flag alone, sends
            // ":-1" and not an empty answer.
            bool cancelado = true;
            if (QuandoPerguntarCampo)
                QuandoPerguntarCampo(d, resposta, cancelado);
            c.envia({{"resposta", cancelado ? QStringLiteral(":-1") : resposta}});
        } else if (tipo == u"menu") {
            const QStringList opcoes = lista(ev.value("opcoes"));
            // An index of -1 stands for no choice, sent without a handler or when the list is
            // empty.
            const int i = QuandoPerguntarMenu && !opcoes.isEmpty()
                              ? QuandoPerguntarMenu(ev.value("titulo").toString(), opcoes, ev.value("inicial").toInt())
                              : -1;
            c.envia({{"indice", i}});
        } else if (tipo == u"qrcode") {
            if (QuandoExibirQRCode)
                QuandoExibirQRCode(ev.value("dados").toString());
        } else if (tipo == u"espera") {
            if (QuandoEsperarOperacao)
                QuandoEsperarOperacao(ev.value("etapa").toString());
        } else if (tipo == u"log") {
            log(ev.value("texto").toString());
        }
    }
}

static QString texto(TCartoesAceitos c)
{
    switch (c) {
    case TCartoesAceitos::Credito: return QStringLiteral("credito");
    case TCartoesAceitos::Debito: return QStringLiteral("debito");
    case TCartoesAceitos::Voucher: return QStringLiteral("voucher");
    case TCartoesAceitos::Todos: break;
    }
    return QStringLiteral("todos");
}

bool TTefApi::EfetuarPagamento(const QString &identificador, const db::Decimal &valor, TModalidade modalidade,
                               TCartoesAceitos cartoes, TFinanciamento financiamento, int parcelas)
{
    if (!inicializado_)
        throw ErroTef("O TEF nao esta inicializado");
    const QJsonObject fim = operar({{"op", "pagar"}, {"id", identificador}, {"valor", valor.toString()},
                                    {"modalidade", modalidade == TModalidade::Cartao ? "cartao" : "carteira"},
                                    {"cartoes", texto(cartoes)}, {"financiamento", int(financiamento)},
                                    {"parcelas", parcelas}});
    TRespostaTef r = TRespostaTef::deJson(fim.value("resposta").toObject());
    // These values are set here whatever the answer held: the header makes the journal treat this
    // as a payment, and the address kept in Servidor sends a later confirmation to the same server
    // even if Config changes.
    r.Header = QStringLiteral("CRT");
    r.Sucesso = fim.value("sucesso").toBool();
    r.Servidor = Config.TermServidor;
    r.Identificador = identificador.toInt();
    // The journal is sorted by this time, so a missing one is filled from the local clock.
    if (!r.DataHoraRecebimento.isValid())
        r.DataHoraRecebimento = QDateTime::currentDateTime();
    // Both flags are needed: the exchange must have succeeded and the transaction been approved.
    // With ConfirmarAutomaticamente on, Confirmar is false and nothing is journalled.
    if (r.Sucesso && r.TransacaoAprovada) {
        r.Confirmar = !Config.ConfirmarAutomaticamente;
        if (r.Confirmar)
            diario().gravar(r);   // on disk before the approval is handed back
    }
    ultima_ = r;
    respostas_.push_back(r);
    if (QuandoFinalizarOperacao)
        QuandoFinalizarOperacao(r);
    return r.Sucesso && r.TransacaoAprovada;
}

// Follows the path of a payment but writes no journal record, so its answer is not later confirmed
// or undone from there.
bool TTefApi::EfetuarAdministrativa(const QString &operacao)
{
    if (!inicializado_)
        throw ErroTef("O TEF nao esta inicializado");
    const QJsonObject fim = operar({{"op", operacao}});
    TRespostaTef r = TRespostaTef::deJson(fim.value("resposta").toObject());
    r.Header = QStringLiteral("ADM");
    r.Sucesso = fim.value("sucesso").toBool();
    if (r.TextoOperador.isEmpty())
        r.TextoOperador = fim.value("mensagem").toString();
    r.Servidor = Config.TermServidor;
    ultima_ = r;
    respostas_.push_back(r);
    if (QuandoFinalizarOperacao)
        QuandoFinalizarOperacao(r);
    return r.Sucesso;
}

QString TTefApi::ObterDadoPinPad(const QString &tipo, int tempoLimiteMs)
{
    if (!inicializado_)
        throw ErroTef("O TEF nao esta inicializado");
    Canal c(Config.TermServidor, tempoLimiteMs);
    c.envia({{"op", "lerpinpad"}, {"tipo", tipo}});
    const QJsonObject o = c.recebe();
    return o.value("sucesso").toBool() ? o.value("valor").toString() : QString();
}

void TTefApi::ExibirMensagemPinPad(const QString &texto)
{
    Canal c(Config.TermServidor, Config.TempoLimiteMs);
    c.envia({{"op", "pinpad"}, {"texto", texto}});
    c.recebe();
}

// Settles the open payments, oldest first, with one status. A refused confirmation throws and ends
// the run; a refused undo is only logged. With A, B and C open and B refused, a confirming status
// leaves B and C in the journal, an undoing one leaves only B.
void TTefApi::FinalizarTransacoesPendentes(TStatusTransacao status)
{
    TDiarioTef d = diario();
    for (const TRespostaTef &r : d.respostas()) {
        if (!TDiarioTef::PendenteDeTerceiraPerna(r))
            continue;
        QString msg;
        if (ResolverTransacao(r.Servidor.isEmpty() ? Config.TermServidor : r.Servidor, r, status, Config.TempoLimiteMs, &msg)) {
            // Removed only after the server accepts. A stop between the two steps leaves the
            // record, and the next run asks the server again.
            d.remover(r.NSU);
            if (QuandoFinalizarTransacao)
                QuandoFinalizarTransacao(r, status);
        } else {
            log(QStringLiteral("Transacao NSU %1 nao resolvida: %2").arg(r.NSU, msg));
            if (confirma(status))
                throw ErroTef(QStringLiteral("A confirmacao da transacao NSU %1 foi recusada: %2").arg(r.NSU, msg).toStdString());
        }
    }
}

// Undoes in reverse order of receipt, newest first, each record the journal returns, without
// asking PendenteDeTerceiraPerna. A refusal is logged and keeps the record; a lost connection
// throws and ends the run.
void TTefApi::CancelarOuEstornarPendentes()
{
    TDiarioTef d = diario();
    const auto rs = d.respostas();
    for (auto it = rs.rbegin(); it != rs.rend(); ++it) {
        const TRespostaTef &r = *it;
        QString msg;
        if (ResolverTransacao(r.Servidor.isEmpty() ? Config.TermServidor : r.Servidor, r, TStatusTransacao::ErroDiverso,
                              Config.TempoLimiteMs, &msg)) {
            d.remover(r.NSU);
            if (QuandoFinalizarTransacao)
                QuandoFinalizarTransacao(r, TStatusTransacao::ErroDiverso);
        } else {
            log(QStringLiteral("Desfazimento da transacao NSU %1 recusado: %2").arg(r.NSU, msg));
        }
    }
}

// Lets the handler choose the status for each open payment and tells it whether this happens at
// start-up. Unlike in FinalizarTransacoesPendentes, a refused confirmation is only logged, so the
// remaining records still get their turn.
void TTefApi::processarPendentes(bool naInicializacao)
{
    TDiarioTef d = diario();
    for (const TRespostaTef &r : d.respostas()) {
        if (!TDiarioTef::PendenteDeTerceiraPerna(r))
            continue;
        // Without a handler the payment is undone as a power failure, with the code "REV_PWR_AUT".
        TStatusTransacao s = TStatusTransacao::ErroEnergia;
        if (QuandoDetectarTransacaoPendente)
            s = QuandoDetectarTransacaoPendente(r, naInicializacao);
        QString msg;
        if (ResolverTransacao(r.Servidor.isEmpty() ? Config.TermServidor : r.Servidor, r, s, Config.TempoLimiteMs, &msg)) {
            d.remover(r.NSU);
            if (QuandoFinalizarTransacao)
                QuandoFinalizarTransacao(r, s);
        } else {
            log(QStringLiteral("Transacao pendente NSU %1 nao resolvida: %2").arg(r.NSU, msg));
        }
    }
}

} // namespace pagamento
