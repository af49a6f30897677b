// The themed grid over a large product list: opens a 100,000-row list in the grid (offscreen),
// scrolls to the end page by page as a user holding Page Down would, and prints the time of
// the first screen, of the whole scroll and the peak memory.
//   grid_bench [rows]

#include "platform/db/Database.h"
#include "platform/db/QueryModel.h"
#include "ui/shell/GradeBS.h"
#include "ui/shell/GridElastico.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QStandardPaths>
#include <sys/resource.h>

// The peak resident size of the process so far, in KB on Linux. It never goes down, so a later
// reading includes everything before it.
static long PicoKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

int main(int argc, char **argv) {
    // Has to be set before QApplication is constructed, which is when Qt picks its platform
    // plugin. A value already in the environment wins.
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int linhas = argc > 1 ? std::atoi(argv[1]) : 100000;
    // The process id keeps simultaneous runs apart; a leftover file of the same name is removed
    // before the database is created.
    const QString arquivo = QDir::tempPath() + QStringLiteral("/grid_bench_%1.fdb").arg(QCoreApplication::applicationPid());
    QFile::remove(arquivo);
    db::ConnectionParams p;
    p.database = arquivo;
    db::Connection c;
    c.create(p);
    c.execute(QStringLiteral("create table PRODUTO (CODIGO integer not null primary key, DESCRICAO varchar(80), "
                             "REFERENCIA varchar(30), UNIDADE varchar(6), PRECO_VENDA numeric(15,2), "
                             "PR_CUSTO numeric(15,4), ESTOQUE numeric(15,3), ATIVO char(1), CADASTRO date)"));
    // Firebird needs the new table committed before statements can insert into it.
    c.commit();
    QElapsedTimer t;
    t.start();
    // The rows are generated inside the engine by a single statement. Row 7, for example, gets
    // price 8.75, cost 5.6875, stock 7, ATIVO 'N' and the date 2015-01-08.
    c.execute(QStringLiteral(
        "execute block as declare i integer = 1; begin while (i <= %1) do begin "
        "insert into PRODUTO values (:i, 'PRODUTO DE TESTE NUMERO ' || :i, 'REF' || :i, 'UN', "
        "mod(:i, 997) * 1.25, mod(:i, 991) * 0.8125, mod(:i, 50), iif(mod(:i, 7) = 0, 'N', 'S'), "
        "dateadd(mod(:i, 3000) day to date '2015-01-01')); i = i + 1; end end").arg(linhas));
    c.commit();
    const qint64 msCarga = t.elapsed();
    // Taken after the load, so the difference from the final peak comes from the list and not from
    // the inserts.
    const long kbAntes = PicoKb();

    db::QueryModel modelo(c);
    TGradeBS grade;
    grade.resize(1200, 700);
    t.restart();
    modelo.setQuery(QStringLiteral("select CODIGO, DESCRICAO, REFERENCIA, UNIDADE, PRECO_VENDA, PR_CUSTO, ESTOQUE, "
                                   "ATIVO, CADASTRO from PRODUTO order by CODIGO"));
    grade.setModel(&modelo);
    grade.Coluna(QStringLiteral("ATIVO"))->PorCheckbox(true);
    grade.show();
    AjustaColunasGrid(&grade, QStringLiteral("DESCRICAO=1"));
    (void)grade.grab();
    const qint64 msPrimeira = t.elapsed();
    // Counts just the rows fetched so far, so it has to be read before the scroll brings in more.
    const int linhasNaPrimeira = modelo.rowCount();

    // Scroll to the end: one screen at a time, painting each screen.
    t.restart();
    QScrollBar *sb = grade.verticalScrollBar();
    int telas = 0;
    qint64 piorTela = 0;
    QElapsedTimer tt;
    while (true) {
        tt.restart();
        sb->setValue(sb->value() + sb->pageStep());
        QCoreApplication::processEvents();
        // Paints at once rather than queueing an update, so the painting falls within this
        // screen's time.
        grade.viewport()->repaint();
        piorTela = std::max(piorTela, tt.elapsed());
        ++telas;
        // The bottom of the scroll bar is not enough to stop: its maximum grows as the model
        // fetches more rows, so the model must be exhausted too.
        if (sb->value() >= sb->maximum() && !modelo.canFetchMore()) break;
    }
    (void)grade.grab();
    const qint64 msRolagem = t.elapsed();

    printf("grid_bench: %d rows (load %lld ms)\n", linhas, (long long)msCarga);
    printf("  first screen: %lld ms, %d rows fetched\n", (long long)msPrimeira, linhasNaPrimeira);
    printf("  scroll to end: %lld ms over %d screens (%.2f ms/screen, worst %lld ms), %d rows fetched\n",
           (long long)msRolagem, telas, telas ? double(msRolagem) / telas : 0.0, (long long)piorTela,
           modelo.rowCount());
    printf("  peak memory: %ld KB (%ld KB before opening the list)\n", PicoKb(), kbAntes);
    c.close();
    QFile::remove(arquivo);
    // Succeeds only if the scroll really brought in every requested row.
    return modelo.rowCount() == linhas ? 0 : 1;
}
