/*
 * Writes receipt log rows either at once, in a short transaction of their own, or later, through a
 * group kept per connection in thread-local storage. TLogNFCe fills a row and hands it to
 * GravarLogNFCe, which offers it to the open group and starts a transaction only when there is
 * none. The destructor of the outermost guard takes the group off the list and calls grava, which
 * runs the queued statements, then inserts the rows, and commits. Both paths insert through
 * InserirLogNFCe, which lets its exceptions out, while GravarLogNFCe turns them into a false
 * result.
 */
#include "LogNFCe.h"

#include "base/log/Log.h"

#include <QSysInfo>
#include <atomic>

namespace nfce {

namespace {
// Read and set in one step by exchange, so when several threads fail together just one of them
// reports. It is not cleared again.
std::atomic_bool falhaJaRelatada{false};

QVariant codigoOuNulo(int v) { return v >= 1 ? QVariant(v) : QVariant(); }
} // namespace

QString NomeDoComputador()
{
    const QString nome = qEnvironmentVariable("COMPUTERNAME");
    // Windows sets the variable; where it is absent or empty the host name from Qt takes its
    // place.
    return nome.isEmpty() ? QSysInfo::machineHostName() : nome;
}

bool GravarLogNFCe(db::Connection &conexao, const TLinhaLogNFCe &l) noexcept
{
    // The vector type must be spelled out: a bare {l} would match this same overload better and
    // the function would call itself without end.
    return GravarLogNFCe(conexao, std::vector<TLinhaLogNFCe>{l});
}

void InserirLogNFCe(db::Connection &conexao, db::Transaction *tx, const std::vector<TLinhaLogNFCe> &linhas)
{
    if (linhas.empty())
        return;
    db::Query q(conexao, tx);
    q.prepare(QStringLiteral(
        "INSERT INTO LOG_NFCE (CODIGO, FK_NFCE_MASTER, FK_VENDA, DATAHORA, EVENTO, CSTAT, XMOTIVO, MENSAGEM, "
        "ID_USUARIO, ID_TERMINAL, TIPO_EMISSAO, CHAVE, XML_RECEBIDO) VALUES (GEN_ID(GEN_LOG_NFCE, 1), "
        ":FK_NFCE_MASTER, :FK_VENDA, CURRENT_TIMESTAMP, :EVENTO, :CSTAT, :XMOTIVO, :MENSAGEM, :ID_USUARIO, "
        ":ID_TERMINAL, :TIPO_EMISSAO, :CHAVE, :XML_RECEBIDO)"));
    for (const TLinhaLogNFCe &l : linhas) {
        // One prepared statement serves all the rows, so the previous row's values are dropped
        // before the next ones are bound.
        q.clearBindings();
        q.bind(QStringLiteral("FK_NFCE_MASTER"), codigoOuNulo(l.FkNfceMaster));
        q.bind(QStringLiteral("FK_VENDA"), codigoOuNulo(l.FkVenda));
        q.bind(QStringLiteral("EVENTO"), l.Evento.left(20));
        q.bind(QStringLiteral("CSTAT"), l.CStat != 0 ? QVariant(l.CStat) : QVariant());
        q.bind(QStringLiteral("XMOTIVO"), l.XMotivo.left(1024));
        q.bind(QStringLiteral("MENSAGEM"), l.Mensagem.left(4000));
        // Bound as it stands: a user of 0 is stored as 0, unlike the two codes above, which become
        // NULL.
        q.bind(QStringLiteral("ID_USUARIO"), l.IdUsuario);
        q.bind(QStringLiteral("ID_TERMINAL"), l.IdTerminal.left(60));
        q.bind(QStringLiteral("TIPO_EMISSAO"), l.TipoEmissao.left(2));
        q.bind(QStringLiteral("CHAVE"), l.Chave.left(50));
        q.bind(QStringLiteral("XML_RECEBIDO"), l.XmlRecebido.isEmpty() ? QVariant() : QVariant(l.XmlRecebido));
        q.exec();
    }
}

void RelatarFalhaLogNFCe(const std::exception &e)
{
    if (!falhaJaRelatada.exchange(true))
        TLog::Erro(QStringLiteral("Fiscal"), QStringLiteral("LOG_NFCE"),
                   QStringLiteral("Falha ao gravar o log da NFC-e (avisado uma vez): ") + QString::fromUtf8(e.what()));
}

namespace {

// What one connection has waiting. The owned transaction makes the struct move-only, so it is
// moved out of the list, never copied.
struct Grupo {
    db::Connection *conexao;
    // Number of guards alive on the connection: 1 when the group is created, and the write happens
    // when it falls to 0.
    int nivel;
    std::vector<TGrupoGravacaoNFCe::Trabalho> trabalhos;
    std::vector<TLinhaLogNFCe> linhas;
    std::unique_ptr<db::Transaction> tx;   // started by a statement run at once in the group
};

// The groups open on this thread (a connection is used by one thread at a time).
std::vector<Grupo> &grupos()
{
    // Each thread has its own list, so no lock is needed, and a group opened on one thread is not
    // found from another.
    thread_local std::vector<Grupo> g;
    return g;
}

// The pointer leads into the vector, so it holds only until a group is added or erased; callers
// use it at once and do not keep it.
Grupo *grupoDe(db::Connection &c)
{
    for (Grupo &g : grupos())
        if (g.conexao == &c)
            return &g;
    return nullptr;
}

void grava(db::Connection &c, Grupo g)
{
    try {
        // A transaction is already here when Transacao started one; what ran in it is committed
        // together with the queued work below.
        if (!g.tx) {
            g.tx = c.newTransaction();
            g.tx->start();
        }
        // A failing statement is undone alone and the rest goes on.
        for (const auto &t : g.trabalhos) {
            try {
                t(c, g.tx.get());
            } catch (...) {
            }
        }
        for (const TLinhaLogNFCe &l : g.linhas) {
            try {
                // One row per call, so a failing row loses only itself; a single call with the
                // whole list would stop at the first exception.
                InserirLogNFCe(c, g.tx.get(), {l});
            } catch (const std::exception &e) {
                RelatarFalhaLogNFCe(e);
            }
        }
        g.tx->commit();
        return;
    } catch (...) {
    }
    // The transaction itself failed: each part on its own.
    for (const auto &t : g.trabalhos) {
        // Also reached when the commit failed after the jobs had run, so a Trabalho can be called
        // twice and must bear it.
        try {
            auto tx = c.newTransaction();
            tx->start();
            t(c, tx.get());
            tx->commit();
        } catch (...) {
        }
    }
    // The group has left the list by now, so this call writes the rows instead of queueing them
    // again.
    GravarLogNFCe(c, g.linhas);
}

} // namespace

TGrupoGravacaoNFCe::TGrupoGravacaoNFCe(db::Connection &conexao) : conexao_(conexao)
{
    if (Grupo *g = grupoDe(conexao))
        ++g->nivel;
    else
        grupos().push_back({&conexao, 1, {}, {}, {}});
}

TGrupoGravacaoNFCe::~TGrupoGravacaoNFCe()
{
    std::vector<Grupo> &todos = grupos();
    for (auto it = todos.begin(); it != todos.end(); ++it) {
        if (it->conexao != &conexao_)
            continue;
        // With two nested guards nivel is 2: the inner destructor leaves 1 and returns, the outer
        // one reaches 0 and writes.
        if (--it->nivel > 0)
            return;
        Grupo g = std::move(*it);
        // Erased before grava runs, because its fallback logs through GravarLogNFCe, which would
        // otherwise find this group and queue into it.
        todos.erase(it);
        grava(conexao_, std::move(g));
        return;
    }
}

bool TGrupoGravacaoNFCe::Depois(db::Connection &conexao, Trabalho trabalho)
{
    Grupo *g = grupoDe(conexao);
    if (!g)
        return false;
    g->trabalhos.push_back(std::move(trabalho));
    return true;
}

bool TGrupoGravacaoNFCe::Linhas(db::Connection &conexao, const std::vector<TLinhaLogNFCe> &linhas)
{
    Grupo *g = grupoDe(conexao);
    if (!g)
        return false;
    g->linhas.insert(g->linhas.end(), linhas.begin(), linhas.end());
    return true;
}

// The group keeps ownership and commits when the outermost guard ends, so the caller must neither
// commit nor keep the pointer beyond that.
db::Transaction *TGrupoGravacaoNFCe::Transacao(db::Connection &conexao)
{
    Grupo *g = grupoDe(conexao);
    if (!g)
        return nullptr;
    if (!g->tx) {
        g->tx = conexao.newTransaction();
        g->tx->start();
    }
    return g->tx.get();
}

bool GravarLogNFCe(db::Connection &conexao, const std::vector<TLinhaLogNFCe> &linhas) noexcept
{
    if (linhas.empty())
        return true;
    try {
        // True here means the group took the rows, not that they are in the database yet.
        if (TGrupoGravacaoNFCe::Linhas(conexao, linhas))
            return true;
        auto tx = conexao.newTransaction();
        tx->start();
        InserirLogNFCe(conexao, tx.get(), linhas);
        tx->commit();
        return true;
    } catch (const std::exception &e) {
        RelatarFalhaLogNFCe(e);
        return false;
    } catch (...) {
        return false;
    }
}

TLogNFCe::TLogNFCe(db::Connection &conexao, int idUsuario, const QString &terminal)
    : conexao_(conexao), idUsuario_(idUsuario), terminal_(terminal)
{
}

// The longest names have 12 letters, within the 20 that InserirLogNFCe keeps. A code outside the
// enum gives OUTRO.
QString TLogNFCe::NomeDoEvento(int evento)
{
    switch (evento) {
    case elEnvio: return QStringLiteral("ENVIO");
    case elRetorno: return QStringLiteral("RETORNO");
    case elExcecao: return QStringLiteral("EXCECAO");
    case elConsulta: return QStringLiteral("CONSULTA");
    case elCancelamento: return QStringLiteral("CANCELAMENTO");
    case elInutilizacao: return QStringLiteral("INUTILIZACAO");
    case elContingencia: return QStringLiteral("CONTINGENCIA");
    case elCCE: return QStringLiteral("CCE");
    case elAlerta: return QStringLiteral("ALERTA");
    case elRetry: return QStringLiteral("RETRY");
    default: return QStringLiteral("OUTRO");
    }
}

// Common end of the Registrar methods: what an event does not have is passed as 0 or empty, and
// the insert turns such codes, cStat and XML into NULL.
void TLogNFCe::Gravar(int master, int venda, int evento, int cStat, const QString &xMotivo, const QString &mensagem,
                      const QString &tipoEmissao, const QString &chave, const QString &xml)
{
    TLinhaLogNFCe l;
    l.FkNfceMaster = master;
    l.FkVenda = venda;
    l.Evento = NomeDoEvento(evento);
    l.CStat = cStat;
    l.XMotivo = xMotivo;
    l.Mensagem = mensagem;
    l.IdUsuario = idUsuario_;
    l.IdTerminal = terminal_;
    l.TipoEmissao = tipoEmissao;
    l.Chave = chave;
    l.XmlRecebido = xml;
    // The accumulation list comes before both the group and the database. It belongs to the caller
    // and must outlive its use here.
    if (acumular_)
        acumular_->push_back(l);
    else
        GravarLogNFCe(conexao_, l);
}

void TLogNFCe::RegistrarEnvio(int m, int v, const QString &tipo, const QString &msg)
{
    Gravar(m, v, elEnvio, 0, {}, msg, tipo, {}, {});
}
void TLogNFCe::RegistrarRetorno(int m, int v, int cStat, const QString &xMotivo, const QString &chave, const QString &xml)
{
    Gravar(m, v, elRetorno, cStat, xMotivo, {}, {}, chave, xml);
}
void TLogNFCe::RegistrarExcecao(int m, int v, const QString &msg) { Gravar(m, v, elExcecao, 0, {}, msg, {}, {}, {}); }
void TLogNFCe::RegistrarConsulta(int m, int cStat, const QString &xMotivo)
{
    Gravar(m, 0, elConsulta, cStat, xMotivo, {}, {}, {}, {});
}
void TLogNFCe::RegistrarCancelamento(int m, int v, int cStat, const QString &xMotivo, const QString &justif)
{
    Gravar(m, v, elCancelamento, cStat, xMotivo, justif, {}, {}, {});
}
void TLogNFCe::RegistrarInutilizacao(int cStat, const QString &xMotivo, const QString &justif)
{
    // Neither a receipt nor a sale goes with this event; both zeros end as NULL.
    Gravar(0, 0, elInutilizacao, cStat, xMotivo, justif, {}, {}, {});
}
void TLogNFCe::RegistrarContingencia(int m, int v, const QString &motivo)
{
    Gravar(m, v, elContingencia, 0, {}, motivo, QStringLiteral("CT"), {}, {});
}
void TLogNFCe::RegistrarAlerta(int m, const QString &msg) { Gravar(m, 0, elAlerta, 0, {}, msg, {}, {}, {}); }
void TLogNFCe::RegistrarRetry(int m, int v, int tentativa)
{
    Gravar(m, v, elRetry, 0, {}, QStringLiteral("Tentativa #") + QString::number(tentativa), {}, {}, {});
}

} // namespace nfce
