/*
 * Gives the dashboards their common groundwork: it resolves a preset into a period and its
 * comparison period, encodes values as JSON, reads JSON messages, assembles an HTML page from
 * embedded resources and saves it, and runs database reads in parallel. The encoders yield
 * literals that MontarPagina can insert unchanged into a page, whose text GravarPagina then
 * writes. Executar shares a queue of reads between the calling thread and side threads, one
 * connection per thread, and a running read may queue more through Acrescentar. The Faixas
 * functions cut a range into adjoining runs that can be read separately.
 */
#include "reports/dashboards/PainelDados.h"

#include "base/log/Log.h"
#include "platform/db/Database.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSaveFile>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace paineis {

// Falls back to "mes" for a preset that is not offered, for "livre" without two valid dates, and
// for an offered name that has no branch here. The Preset returned is the one applied, so it may
// differ from the one asked for.
TPeriodoPainel AplicarPreset(const QStringList &Oferecidos, const QString &Preset, const QDate &Ini,
                             const QDate &Fim, const QDate &Hoje)
{
    TPeriodoPainel p;
    QString nome = Preset;
    if (!Oferecidos.contains(nome))
        nome = QStringLiteral("mes");
    if (nome == QLatin1String("livre") && !(Ini.isValid() && Fim.isValid()))
        nome = QStringLiteral("mes");
    const QDate inicioMes(Hoje.year(), Hoje.month(), 1);
    if (nome == QLatin1String("hoje")) {
        p.Ini = p.Fim = Hoje;
    } else if (nome == QLatin1String("ontem")) {
        p.Ini = p.Fim = Hoje.addDays(-1);
    } else if (nome == QLatin1String("7d")) {
        // Both ends count, so seven days ending today start six days back.
        p.Ini = Hoje.addDays(-6);
        p.Fim = Hoje;
    } else if (nome == QLatin1String("30d")) {
        p.Ini = Hoje.addDays(-29);
        p.Fim = Hoje;
    } else if (nome == QLatin1String("mesant")) {
        p.Ini = inicioMes.addMonths(-1);
        p.Fim = inicioMes.addDays(-1);
    } else if (nome == QLatin1String("trim")) {
        p.Ini = inicioMes.addMonths(-2);
        p.Fim = Hoje;
    } else if (nome == QLatin1String("sem")) {
        p.Ini = inicioMes.addMonths(-5);
        p.Fim = Hoje;
    } else if (nome == QLatin1String("ano")) {
        p.Ini = QDate(Hoje.year(), 1, 1);
        p.Fim = Hoje;
    } else if (nome == QLatin1String("anoant")) {
        p.Ini = QDate(Hoje.year() - 1, 1, 1);
        p.Fim = QDate(Hoje.year() - 1, 12, 31);
    } else if (nome == QLatin1String("livre")) {
        p.Ini = Ini;
        p.Fim = Fim;
    } else {
        nome = QStringLiteral("mes");
        p.Ini = inicioMes;
        p.Fim = Hoje;
    }
    // Only the "livre" dates can arrive reversed; the day count below needs them in order.
    if (p.Ini > p.Fim)
        std::swap(p.Ini, p.Fim);
    p.Preset = nome;
    // The comparison period has the same number of days and ends the day before Ini. For 10 to 16
    // March, dias is 7, FimAnt is 9 March and IniAnt is 3 March.
    const qint64 dias = p.Ini.daysTo(p.Fim) + 1;
    p.FimAnt = p.Ini.addDays(-1);
    p.IniAnt = p.FimAnt.addDays(-dias + 1);
    return p;
}

QString TextoJson(const QString &Texto)
{
    QString s;
    s.reserve(Texto.size() + 2);
    s += QLatin1Char('"');
    for (const QChar c : Texto) {
        const ushort u = c.unicode();
        switch (u) {
        case '\b': s += QLatin1String("\\b"); break;
        case '\t': s += QLatin1String("\\t"); break;
        case '\n': s += QLatin1String("\\n"); break;
        case '\f': s += QLatin1String("\\f"); break;
        case '\r': s += QLatin1String("\\r"); break;
        case '"': s += QLatin1String("\\\""); break;
        case '/': s += QLatin1String("\\/"); break;
        case '\\': s += QLatin1String("\\\\"); break;
        default:
            if (u < 32 || u > 126)
                s += QLatin1String("\\u") + QString::number(u, 16).rightJustified(4, QLatin1Char('0')).toUpper();
            else
                s += c;
        }
    }
    s += QLatin1Char('"');
    return s;
}

QString NumeroJson(const db::Decimal &Valor, int Casas)
{
    // Casas is a maximum: a value with fewer decimals is not padded, and one with more is rounded
    // first.
    db::Decimal v = Valor.scale() > Casas ? Valor.rounded(Casas) : Valor;
    v = v.normalized();
    QString s = v.toString();
    if (s == QLatin1String("-0"))
        s = QStringLiteral("0");
    return s;
}

QString NumeroJson(qint64 Valor)
{
    return QString::number(Valor);
}

// An invalid date becomes an empty JSON string, not null.
QString DataJson(const QDate &Data)
{
    return QLatin1Char('"') + (Data.isValid() ? Data.toString(QStringLiteral("yyyy-MM-dd")) : QString()) + QLatin1Char('"');
}

QString LerCampo(const QJsonObject &Objeto, const QString &Nome)
{
    const QJsonValue v = Objeto.value(Nome);
    switch (v.type()) {
    case QJsonValue::String: return v.toString();
    case QJsonValue::Bool: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // Whole numbers go through qint64 to keep all their digits: 1234567890123456 would
        // otherwise come out as 1.23456789012346e+15.
        if (d == static_cast<double>(static_cast<qint64>(d)))
            return QString::number(static_cast<qint64>(d));
        return QString::number(d, 'g', 15);
    }
    case QJsonValue::Array:
    case QJsonValue::Object: {
        const QJsonDocument doc = v.isArray() ? QJsonDocument(v.toArray()) : QJsonDocument(v.toObject());
        return QString::fromUtf8(doc.toJson(QJsonDocument::Compact));
    }
    // Null and an absent field both end here, so the caller cannot tell them from an empty string.
    default: return QString();
    }
}

std::optional<QJsonObject> LerMensagem(const QString &Texto)
{
    QJsonParseError erro{};
    const QJsonDocument doc = QJsonDocument::fromJson(Texto.toUtf8(), &erro);
    if (erro.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

QDate LerDataIso(const QString &Texto)
{
    return QDate::fromString(Texto.trimmed(), Qt::ISODate);
}

// Reads year, month and day at fixed positions and ignores whatever follows the tenth character,
// so "2024-03-15T08:30" gives 15 March 2024. Short text, non-numeric parts or an impossible day
// give an invalid date.
QDate LerDataEstrita(const QString &Texto)
{
    if (Texto.size() < 10)
        return {};
    bool a = false, m = false, d = false;
    const int ano = Texto.mid(0, 4).toInt(&a);
    const int mes = Texto.mid(5, 2).toInt(&m);
    const int dia = Texto.mid(8, 2).toInt(&d);
    if (!a || !m || !d || !QDate::isValid(ano, mes, dia))
        return {};
    return QDate(ano, mes, dia);
}

namespace {

QString Recurso(const QString &Nome)
{
    QFile f(QStringLiteral(":/paineis/") + Nome);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(("página interna ausente: " + Nome).toStdString());
    return QString::fromUtf8(f.readAll());
}

} // namespace

QString MontarPagina(const QString &Pagina, const QString &Titulo, const QString &Dados)
{
    // The shared pieces are read once per process, the page's own on each call. A missing resource
    // throws, and a failed static is tried again on the next call.
    static const QString esqueleto = Recurso(QStringLiteral("esqueleto.html"));
    static const QString comumCss = Recurso(QStringLiteral("comum.css"));
    static const QString comumJs = Recurso(QStringLiteral("comum.js"));
    QString corpo = Recurso(Pagina + QStringLiteral(".html"));
    const QString css = Recurso(Pagina + QStringLiteral(".css"));
    const QString js = Recurso(Pagina + QStringLiteral(".js"));
    QString t = esqueleto;
    // The data goes in last, so that nothing in it is taken for a marker.
    t.replace(QLatin1String("@TITULO@"), Titulo.toHtmlEscaped());
    t.replace(QLatin1String("/*@ESTILO@*/"), comumCss + QLatin1Char('\n') + css);
    t.replace(QLatin1String("<!--@CORPO@-->"), corpo);
    t.replace(QLatin1String("/*@SCRIPT@*/"), comumJs + QLatin1Char('\n') + js);
    // Replaces one occurrence by position; 11 is the marker's length. Dados goes in unescaped, so
    // it must already be a valid script literal, and empty data becomes null to keep the script
    // parseable.
    const int i = t.indexOf(QLatin1String("/*@DADOS@*/"));
    if (i >= 0)
        t.replace(i, 11, Dados.isEmpty() ? QStringLiteral("null") : Dados);
    return t;
}

QString PastaPaginas(const QString &PastaPrograma)
{
    const QString pasta = QDir(PastaPrograma).filePath(QStringLiteral("Relatorio/html"));
    QDir().mkpath(pasta);
    return pasta;
}

QString GravarPagina(const QString &PastaPrograma, const QString &Arquivo, const QString &Texto)
{
    const QString caminho = QDir(PastaPaginas(PastaPrograma)).filePath(Arquivo);
    // QSaveFile writes to a temporary file and renames it on commit, so a failure leaves an
    // earlier page intact. Write errors are not tested one by one because they make commit fail.
    QSaveFile f(caminho);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error(("não foi possível gravar " + caminho + ": " + f.errorString()).toStdString());
    f.write("\xEF\xBB\xBF");
    f.write(Texto.toUtf8());
    if (!f.commit())
        throw std::runtime_error(("não foi possível gravar " + caminho + ": " + f.errorString()).toStdString());
    return caminho;
}


TLeiturasParalelas::TLeiturasParalelas(int Maximo, const QString &Categoria) : FMaximo(std::max(1, Maximo)), FCategoria(Categoria) {}
// Copies take only the settings. Connections and a running round stay with their owner, and the
// copy opens its own when it first needs them.
TLeiturasParalelas::TLeiturasParalelas(const TLeiturasParalelas &Outra) : FMaximo(Outra.FMaximo), FCategoria(Outra.FCategoria) {}
TLeiturasParalelas &TLeiturasParalelas::operator=(const TLeiturasParalelas &Outra)
{
    FMaximo = Outra.FMaximo;
    FCategoria = Outra.FCategoria;
    return *this;
}
// The side connections close at once, each on a thread of its own: one after the other, their
// detaches would add up in the caller's wait.
TLeiturasParalelas::~TLeiturasParalelas()
{
    std::vector<std::thread> fios;
    for (std::unique_ptr<db::Connection> &c : FLaterais)
        if (c) {
            try {
                fios.emplace_back([&c] { c.reset(); });
            } catch (...) {
                // If no thread can be started, the connection closes on this one.
                c.reset();
            }
        }
    for (std::thread &f : fios)
        f.join();
}

// The count includes the caller's own connection: with a maximum of 8 on four cores it is 4, that
// is, three side ones. A result of 1 keeps every read on Propria.
int TLeiturasParalelas::Leitores(db::Connection &Propria) const
{
    if (!Propria.isOpen() || Propria.sharedHasWrites())
        return 1;
    return std::clamp(QThread::idealThreadCount(), 1, FMaximo);
}

// The reads waiting and those running, shared by the readers of one Executar.
struct TLeiturasParalelas::TRodada {
    // Guards the queue, the count and the failure below.
    std::mutex Guarda;
    std::condition_variable Mudou;
    std::deque<TTarefa> Fila;
    size_t Ativas = 0;
    std::exception_ptr Falha;
};

// Blocks until the queue is empty and no read runs, then rethrows the first failure. Acrescidas is
// how many reads are expected through Acrescentar; it only helps size the group of readers. With 3
// reads, 2 expected and 8 readers allowed, total is 5 and four side threads start.
void TLeiturasParalelas::Executar(db::Connection &Propria, const std::vector<TTarefa> &Tarefas, size_t Acrescidas)
{
    if (FRodada)
        throw std::logic_error("TLeiturasParalelas::Executar já em curso");
    const size_t total = Tarefas.size() + Acrescidas;
    // The calling thread is a reader too, hence the minus ones; the zero test keeps total - 1 from
    // wrapping around.
    const size_t outras = total == 0 ? 0 : std::min(size_t(Leitores(Propria) - 1), total - 1);
    // Must grow before any thread starts, since each holds a reference to its slot. Slots are
    // never shrunk here, so open connections serve later rounds.
    if (FLaterais.size() < outras)
        FLaterais.resize(outras);
    TRodada rodada;
    rodada.Fila.assign(Tarefas.begin(), Tarefas.end());
    FRodada = &rodada;
    // A reader takes the next read while there is one; it stops when none waits and none runs
    // (a running read may still hand one in).
    const auto trabalhar = [&](db::Connection &c) {
        for (;;) {
            TTarefa t;
            {
                std::unique_lock<std::mutex> g(rodada.Guarda);
                rodada.Mudou.wait(g, [&] { return !rodada.Fila.empty() || rodada.Ativas == 0; });
                if (rodada.Fila.empty())
                    return;
                t = std::move(rodada.Fila.front());
                rodada.Fila.pop_front();
                ++rodada.Ativas;
            }
            std::exception_ptr falha;
            try {
                // Runs without the lock, so that reads overlap and a read can call Acrescentar,
                // which takes the same mutex.
                t(c);
            } catch (...) {
                falha = std::current_exception();
            }
            {
                const std::lock_guard<std::mutex> g(rodada.Guarda);
                if (falha) {
                    if (!rodada.Falha)
                        rodada.Falha = falha;
                    // Drops the waiting reads; those already running finish normally.
                    rodada.Fila.clear();
                }
                // Lowered only after the read returns, so anything it queued is visible before the
                // count can reach zero and let readers leave.
                --rodada.Ativas;
            }
            // Wakes all of them, because the end of the last read must release every idle reader.
            rodada.Mudou.notify_all();
        }
    };
    std::vector<std::thread> fios;
    fios.reserve(outras);
    for (size_t i = 0; i < outras; ++i)
        fios.emplace_back([&, i] {
            std::unique_ptr<db::Connection> &c = FLaterais[i];
            if (!c) {
                try {
                    auto nova = std::make_unique<db::Connection>();
                    nova->open(Propria.params());
                    c = std::move(nova);
                } catch (const std::exception &e) {
                    // A failed opening costs just one reader: the others drain the queue, and the
                    // empty slot is tried again next round.
                    TLog::Aviso(FCategoria, QStringLiteral("leitura em paralelo"), QString::fromUtf8(e.what()));
                    return;
                }
            }
            trabalhar(*c);
        });
    trabalhar(Propria);
    // The threads use rodada, a local, so they must end before it goes out of scope.
    for (std::thread &f : fios)
        f.join();
    FRodada = nullptr;
    if (rodada.Falha) {
        // A side connection may be what failed.
        FLaterais.clear();
        std::rethrow_exception(rodada.Falha);
    }
}

// Valid only while Executar runs. Adiante puts the read ahead of those waiting instead of behind
// them.
void TLeiturasParalelas::Acrescentar(TTarefa Tarefa, bool Adiante)
{
    if (!FRodada)
        throw std::logic_error("TLeiturasParalelas::Acrescentar fora de Executar");
    {
        const std::lock_guard<std::mutex> g(FRodada->Guarda);
        if (FRodada->Falha)
            return; // the computation is failing: nothing more starts
        if (Adiante)
            FRodada->Fila.push_front(std::move(Tarefa));
        else
            FRodada->Fila.push_back(std::move(Tarefa));
    }
    FRodada->Mudou.notify_one();
}

// Runs are inclusive, adjoining and in order, their lengths differing by at most one day: 1 to 10
// March in 3 gives 1-4, 5-7 and 8-10. There are never more runs than days, and a reversed range
// comes back as one run, unchanged.
std::vector<std::pair<QDate, QDate>> FaixasDeDias(const QDate &Ini, const QDate &Fim, int n)
{
    const qint64 dias = Ini.daysTo(Fim) + 1;
    const qint64 k = std::clamp<qint64>(n, 1, std::max<qint64>(dias, 1));
    std::vector<std::pair<QDate, QDate>> f;
    QDate d = Ini;
    for (qint64 i = 0; i < k; ++i) {
        const qint64 tamanho = dias / k + (i < dias % k ? 1 : 0);
        const QDate fim = i + 1 == k ? Fim : d.addDays(tamanho - 1);
        f.emplace_back(d, fim);
        d = fim.addDays(1);
    }
    return f;
}

// Same division over codes, except that a reversed range gives no runs. Codes 1 to 10 in 4 give
// 1-3, 4-6, 7-8 and 9-10. Runs are even in codes, not in rows, where the numbering has gaps.
std::vector<std::pair<qint64, qint64>> FaixasDeCodigos(qint64 Ini, qint64 Fim, int n)
{
    std::vector<std::pair<qint64, qint64>> f;
    if (Fim < Ini)
        return f;
    const qint64 total = Fim - Ini + 1;
    const qint64 k = std::clamp<qint64>(n, 1, total);
    qint64 c = Ini;
    for (qint64 i = 0; i < k; ++i) {
        const qint64 tamanho = total / k + (i < total % k ? 1 : 0);
        f.emplace_back(c, c + tamanho - 1);
        c += tamanho;
    }
    return f;
}

} // namespace paineis
