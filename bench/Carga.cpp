/*
 * Prepares benchmark databases and turns measurements into figures. A load opens the fast
 * connection, sends the text made by insercao() through laco(), refreshes the index statistics and
 * ends with fimDaCarga(), which restores forced writes before anything is timed. The timing
 * helpers work on plain numbers, and Contador adds up differences between two readings of the
 * engine's counters.
 */
#include "bench/Carga.h"

#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

#include "base/log/Log.h"

#include <QStringList>

#include <algorithm>
#include <time.h>

namespace carga {

// Columns and expressions grow in pairs, so their positions match in the INSERT. A given column
// wins over the constant; the comparison is case-sensitive, so names must be written as
// ColunasObrigatorias() returns them.
QString insercao(db::Connection &c, const QString &tabela, const QList<QPair<QString, QString>> &valores)
{
    QStringList cols, exprs;
    for (const auto &v : valores) {
        cols << v.first;
        exprs << v.second;
    }
    const QHash<QString, int> req = teste::ColunasObrigatorias(c, tabela);
    for (auto it = req.constBegin(); it != req.constEnd(); ++it) {
        if (cols.contains(it.key()))
            continue;
        cols << it.key();
        switch (it.value()) {
        case 12: exprs << QStringLiteral("CURRENT_DATE"); break;
        case 13: exprs << QStringLiteral("CURRENT_TIME"); break;
        case 35: exprs << QStringLiteral("CURRENT_TIMESTAMP"); break;
        case 23: exprs << QStringLiteral("FALSE"); break;
        case 14: case 37: exprs << QStringLiteral("'N'"); break;
        default: exprs << QStringLiteral("0"); break;
        }
    }
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(tabela, cols.join(u','), exprs.join(u','));
}

// From 1 to 120000 this runs 1-50000, 50001-100000 and 100001-120000; nothing runs when de is
// above ate. The text adds the semicolon after corpo, which is put in last so that a percent
// marker inside it stays as it is.
void laco(db::Connection &c, int de, int ate, const QString &corpo)
{
    const int bloco = 50000;
    for (int inicio = de; inicio <= ate; inicio += bloco) {
        const int fim = std::min(ate, inicio + bloco - 1);
        c.execute(QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER; BEGIN I = %1; WHILE (I <= %2) DO BEGIN %3; I = I + 1; END END")
                      .arg(inicio)
                      .arg(fim)
                      .arg(corpo));
        c.commit();
    }
}

void estatisticas(db::Connection &c, const QStringList &tabelas)
{
    QStringList indices;
    db::Query q(c);
    QVariantHash p;
    QStringList marcas;
    for (int i = 0; i < tabelas.size(); ++i) {
        marcas << QStringLiteral(":T%1").arg(i);
        p.insert(QStringLiteral("T%1").arg(i), tabelas[i]);
    }
    q.exec(QStringLiteral("SELECT TRIM(RDB$INDEX_NAME) FROM RDB$INDICES WHERE RDB$RELATION_NAME IN (%1)").arg(marcas.join(QStringLiteral(", "))), p);
    while (q.next())
        indices << q.field(0).asString();
    // The names are collected and the cursor closed before the statistics statements run.
    q.close();
    for (const QString &i : indices)
        c.execute(QStringLiteral("SET STATISTICS INDEX %1").arg(i));
    c.commit();
}

std::unique_ptr<db::Connection> conexaoDeCarga(const teste::Banco &banco)
{
    // Forced writes are a setting of the database itself, so they stay off for later connections
    // until fimDaCarga() runs.
    db::Services(banco.params()).setForcedWrites(banco.arquivo(), false);
    db::ConnectionParams p = banco.params();
    p.embeddedConfig += QStringLiteral("\nDefaultDbCachePages = 32768");
    auto c = std::make_unique<db::Connection>();
    c->open(p);
    return c;
}

void fimDaCarga(const teste::Banco &banco, db::Connection &c)
{
    c.close();
    db::Services(banco.params()).setForcedWrites(banco.arquivo(), true);
}

double mediana(const std::function<void()> &f)
{
    std::vector<double> t;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer e;
        e.start();
        f();
        t.push_back(e.nsecsElapsed() / 1e6);
    }
    return percentil(t, 0.5);
}

db::Decimal soma(db::Connection &c, const QString &sql)
{
    const QVariant r = c.scalar(sql);
    c.commit();
    return r.isNull() ? db::Decimal() : r.value<db::Decimal>().rounded(2);
}

double percentil(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    // Three times at 0.5 give index 1, the middle one; four give index 2, the upper of the middle
    // two. The min keeps p = 1 inside the vector.
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

teste::Banco bancoDoBench(const QString &nome)
{
    TLog::DefinirPastaPrograma(teste::PastaPrograma(nome));
    return teste::ServidorDisponivel() ? teste::BancoServidor(nome, true) : teste::BancoMigrado(nome);
}

bool bancoAnterior(const teste::Banco &banco, const char *variavel)
{
    const QString anterior = qEnvironmentVariable(variavel);
    if (anterior.isEmpty())
        return false;
    // QFile::copy() refuses to overwrite, so the benchmark's own file goes first. Call this before
    // a connection opens it.
    QFile::remove(banco.arquivo());
    if (!QFile::copy(anterior, banco.arquivo()))
        throw std::runtime_error(std::string(variavel) + ": the file could not be copied");
    // The copy takes the permissions of its source, which may be read-only.
    QFile::setPermissions(banco.arquivo(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The first argument is the reading before the operation, the second the one after. One call
// counts as one operation in n; cpu is left to the caller.
void Contador::somar(const db::Connection::Counters &a, const db::Connection::Counters &d)
{
    escritas += double(d.pageWrites - a.pageWrites);
    leituras += double(d.pageReads - a.pageReads);
    transacoes += double(d.nextTransaction - a.nextTransaction);
    comandos += double(d.statements - a.statements);
    linhasLidas += double(d.sequentialReads - a.sequentialReads + d.indexedReads - a.indexedReads);
    linhasGravadas += double(d.inserts - a.inserts + d.updates - a.updates + d.deletes - a.deletes);
    ++n;
}

// A time equal to the goal already prints "ACIMA".
void linha(const char *nome, double ms, double meta)
{
    std::printf("%-12s %9.1f ms   (meta < %.0f) %s\n", nome, ms, meta, ms < meta ? "ok" : "ACIMA");
}

QString Contador::porOperacao() const
{
    // With no operations the divisor is 1, so the line shows zeros.
    const double k = n > 0 ? n : 1;
    return QString::asprintf("%.2f escritas e %.2f leituras de pagina, %.2f transacoes, %.1f comandos, %.1f linhas lidas, %.1f gravadas",
                             escritas / k, leituras / k, transacoes / k, comandos / k, linhasLidas / k, linhasGravadas / k);
}

} // namespace carga
