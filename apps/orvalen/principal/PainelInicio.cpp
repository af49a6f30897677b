/*
 * Computes the figures shown on the cards of the start panel and works out where the cards go.
 * Carregar splits the card routines into lanes and runs them on the main connection and any extra
 * ones. Each lane works on its own TPainelInicio, whose FValores is merged into the caller's after
 * the threads are joined. The routines read aggregates in SQL and store the formatted text through
 * Texto, under a key made of panel and label. Within a lane the order matters, because the ticket
 * reuses the month total left by the sales. The remaining functions are pure helpers for
 * formatting, colours and geometry.
 */
#include "apps/orvalen/principal/PainelInicio.h"

#include "base/log/Log.h"
#include "platform/db/Database.h"
#include "platform/db/Decimal.h"

#include <QElapsedTimer>
#include <thread>
#include <sched.h>
#include <algorithm>
#include <functional>

namespace {

const TCor corValor = 0x212529;
const TCor corVermelho = 0xDC3545;

// The labels here are half of the key under which Texto stores a value, so a label changed here
// must be changed in the routine that fills it too, accents included. No routine below fills
// pnl_vuk.
const std::vector<TCardInicio> cards = {
    {"pnl_os", "Ordem de Serviços", 0xFD7E14, 0xF7D9, "MnServicos", {"ABERTAS", "CONCLUÍDAS", "FATURADO (R$)", "EM ABERTO (R$)"}},
    {"pnl_vendas", "Vendas", 0x198754, 0xF290, "MnListadeVendas",
     {"TOTAL (R$)", "FISCAIS (R$)", "NÃO FISCAIS (R$)", "DESCONTOS (R$)", "CANCELADAS"}},
    {"pnl_ticket", "Ticket Médio", 0x9553DB, 0xF201, "NovoDashboard1",
     {"NO MÊS (R$)", "MÊS ANTERIOR (R$)", "ATENDIMENTOS", "TOTAL VENDIDO (R$)"}},
    {"pnl_contatos", "Pessoas", 0x795548, 0xF0C0, "MnContatos", {"ATIVOS", "INATIVOS"}},
    {"pnl_produtos", "Produtos", 0xD39E00, 0xF468, "MnProdutos", {"ATIVOS", "INATIVOS"}},
    {"pnl_vuk", "V.U.K", 0x4682B4, 0xF788, "MnVuk", {"USUÁRIO", "INTERNET"}},
    {"pnl_orcamento", "Orçamentos", 0x0D6EFD, 0xF56C, "MnOrcamento", {"ABERTOS", "FECHADOS", "VENCIDOS"}},
    {"pnl_contas_pagar", "Contas a Pagar", 0xDC3545, 0xE097, "MnContasPagar", {"HOJE (R$)", "NO MÊS (R$)", "VENCIDOS (R$)"}},
    {"pnl_contas_receber", "Contas a Receber", 0x12827D, 0xE098, "MnContasReceber",
     {"REC. HOJE (R$)", "NO MÊS (R$)", "VENCIDOS (R$)"}},
    {"pnl_nfse", "NFS-e", 0x0BACCE, 0xF1AD, "MnNFSeEmitidas", {"EMITIDAS", "VALOR (R$)", "ISS (R$)", "PENDENTES/ERRO"}},
    {"pnl_nfe", "NF-e", 0x6610F2, 0xF570, "MnNFe", {"EMITIDAS", "VALOR (R$)", "CONTING.", "PENDENTES/ERRO", "CERTIFICADO VENCE"}},
    {"pnl_nfce", "NFC-e", 0xE83E8C, 0xF543, "MnNFCe", {"EMITIDAS", "VALOR (R$)", "CONTING.", "PENDENTES/ERRO", "CERTIFICADO VENCE"}},
};

// Source literals hold accents in UTF-8, so labels and names go through here; fromLatin1 would
// split each accented letter in two.
QString u8(const char *s)
{
    return QString::fromUtf8(s);
}

// One row of aggregates.
struct Linha {
    // Holds the query so that the fields can still be read after exec. Columns are read by
    // zero-based position in the SELECT, so reordering the SQL means renumbering the n() and d()
    // calls.
    db::Query q;
    explicit Linha(db::Connection &c) : q(c) {}
    void exec(const QString &sql, const QVariantHash &p)
    {
        q.exec(sql, p);
        // An aggregate without GROUP BY returns one row even when nothing matches, so having no
        // row is treated as a failure and not as zeros.
        if (!q.next())
            throw std::runtime_error("sem linha");
    }
    qint64 n(int i) const { return q.field(i).asInt(); }
    db::Decimal d(int i) const { return q.field(i).asDecimal(); }
};

} // namespace

// Gives the number of extra connections worth opening: with the main one, 2 extras give each of
// the three lanes its own. With one or two cores it gives 0 and Carregar runs the lanes one after
// another on the calling thread.
int ConexoesExtrasDoPainel()
{
    // The cores this process may run on (its affinity), not the machine's.
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    // If the affinity can't be read, the machine's count is used; hardware_concurrency may return
    // 0 when it doesn't know, which ends up as no extra connections.
    const int nucleos = sched_getaffinity(0, sizeof(cpus), &cpus) == 0 ? CPU_COUNT(&cpus) : int(std::thread::hardware_concurrency());
    return nucleos >= 3 ? 2 : 0;
}

// The reference stays valid for the whole run. The list is built during static initialisation, so
// static initialisers in other source files must not rely on it.
const std::vector<TCardInicio> &CardsInicio()
{
    return cards;
}

// Pads to at least four digits: 7 gives "0007" and 12345 stays whole. The sign is added apart
// because the width would otherwise count it: -7 gives "-0007", not "-007".
QString FormatoContagem(qint64 n)
{
    return n < 0 ? QStringLiteral("-") + QStringLiteral("%1").arg(-n, 4, 10, QLatin1Char('0'))
                 : QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0'));
}

// Two decimals with a decimal comma and no thousands separator added: 1234.5 becomes "1234,50".
QString FormatoValor(const db::Decimal &v)
{
    return v.toString(2).replace(QLatin1Char('.'), QLatin1Char(','));
}

// Joins the non-zero counts only: 2 and 1 give "2 aguardando transmissão · 1 com erro", while 0
// and 1 give just the second part with no separator. With both at zero the tooltip says that
// nothing is pending.
QString DicaPendencias(qint64 a, const QString &RotuloA, qint64 b, const QString &RotuloB)
{
    QString r;
    if (a > 0)
        r = QString::number(a) + u' ' + RotuloA;
    if (b > 0) {
        if (!r.isEmpty())
            r += QStringLiteral(" · ");
        r += QString::number(b) + u' ' + RotuloB;
    }
    return r.isEmpty() ? QStringLiteral("Nada pendente no mês") : r;
}

// One pending document is enough to turn the figure red; zero keeps the normal text colour.
TCor CorPendencia(qint64 n)
{
    return n >= 1 ? corVermelho : corValor;
}

// Leaves 16 below the text but never goes under 93. The two branches meet at 77, where 77 + 16 =
// 93, so the height doesn't jump: 76 gives 93 and 100 gives 116.
int AlturaNaturalCard(int FundoDoTexto)
{
    return FundoDoTexto >= 77 ? FundoDoTexto + 16 : 93;
}

// Lays the cards out three to a row, each 290 wide with gaps of 16, hence the step of 306,
// starting at 24,24. Each card takes the height of the tallest in its row. Heights 93, 116, 93, 93
// give a first row at 24 with height 116 (bottom 140), and a second at 156 with height 93 (bottom
// 249), so the area is 273 high.
TDisposicaoCards DisporCards(const std::vector<int> &AlturasNaturais, int LarguraFigura)
{
    TDisposicaoCards r;
    const int n = int(AlturasNaturais.size());
    const int colunas = std::min(n, 3);
    int topo = 24, fundo = 0;
    for (int linha = 0; linha * 3 < n; ++linha) {
        int altura = 0;
        // The inner min stops a last row of one or two cards from reading past the end of the
        // heights.
        for (int i = linha * 3; i < std::min(n, linha * 3 + 3); ++i)
            altura = std::max(altura, AlturasNaturais[i]);
        for (int i = linha * 3; i < std::min(n, linha * 3 + 3); ++i)
            r.Cards.push_back(QRect((i % 3) * 306 + 24, topo, 290, altura));
        fundo = topo + altura;
        topo = fundo + 16;
    }
    // colunas * 306 + 8 is the right edge of the last column: 3 * 306 + 8 = 926, which equals 24 +
    // 3 * 290 + 2 * 16. The figure's width and a gap of 16 are added to that. With no cards only
    // the left margin of 24 remains.
    const int largura = (n > 0 ? colunas * 306 + 8 : 24) + LarguraFigura + 16;
    const int altura = n > 0 ? std::max(200, fundo + 24) : 200;
    r.Area = QSize(largura, altura);
    return r;
}

// Halves the free space on each axis. When the area is larger than the parent the offset would be
// negative, so it stops at 0 and the top left corner remains visible.
QPoint CentrarArea(const QSize &Pai, const QSize &Area)
{
    return QPoint(std::max(0, (Pai.width() - Area.width()) / 2), std::max(0, (Pai.height() - Area.height()) / 2));
}

// Storing the same panel and label again replaces the earlier value. The panel name is plain
// ASCII, but the label carries accents and must be read as UTF-8 to match the card's label.
void TPainelInicio::Texto(const char *painel, const char *rotulo, const QString &t, TCor cor, const QString &dica)
{
    FValores.insert(QString::fromLatin1(painel) + u'|' + u8(rotulo), TValorCard{t, cor, dica});
}

namespace {

// One card's work: its name in the timings and logs, whether its failure reaches the caller
// (the top counters) and the routine.
struct TTrabalhoCard {
    const char *Painel, *Nome;
    bool Topo;
    // One signature for all the routines, so that a lane can call them through the pointer; a
    // routine that doesn't need a date leaves that parameter unnamed.
    void (TPainelInicio::*Rotina)(const QDate &hoje, const QDate &di, const QDate &df);
};

// Lanes that may run side by side, of about the same cost each: the sales and the ticket (which
// share the month they read); the receivables (each open title's row is wide, read in full);
// the products, the payables and the small cards.
const std::vector<std::vector<TTrabalhoCard>> &Faixas()
{
    // Vendas must stay before Ticket Medio and in the same lane: the month total passes between
    // them in the lane's own object. Carregar looks the names up again for the timings, so they
    // must match its two lists exactly.
    static const std::vector<std::vector<TTrabalhoCard>> f = {
        {{"pnl_vendas", "Vendas", false, &TPainelInicio::IndicadorVendas},
         {"pnl_ticket", "Ticket Medio", false, &TPainelInicio::IndicadorTicket}},
        {{"pnl_contas_receber", "Contas a Receber", true, &TPainelInicio::CardReceber}},
        {{"pnl_produtos", "Produtos", true, &TPainelInicio::CardProdutos},
         {"pnl_orcamento", "Orçamentos", true, &TPainelInicio::CardOrcamentos},
         {"pnl_contas_pagar", "Contas a Pagar", true, &TPainelInicio::CardPagar},
         {"pnl_nfce", "NFC-e", false, &TPainelInicio::IndicadorNFCe},
         {"pnl_contatos", "Pessoas", true, &TPainelInicio::CardPessoas},
         {"pnl_os", "O.S", false, &TPainelInicio::IndicadorOS},
         {"pnl_nfse", "NFS-e", false, &TPainelInicio::IndicadorNFSe},
         {"pnl_nfe", "NF-e", false, &TPainelInicio::IndicadorNFe}},
    };
    return f;
}

// Prefers the database error's own message; other exceptions only offer what(), read as UTF-8.
QString mensagem(const std::exception &e)
{
    if (auto *d = dynamic_cast<const db::Error *>(&e))
        return d->message();
    return QString::fromUtf8(e.what());
}

} // namespace

// Runs the cards for the month of Hoje and fills FValores and FTempos. FValores is not cleared, so
// a hidden or failed card keeps what an earlier load left there. A failing month indicator is only
// logged, whereas the first failure of a top counter is thrown to the caller, after everything
// else has been merged.
void TPainelInicio::Carregar(const QSet<QString> &Visiveis, const QDate &Hoje)
{
    FTempos.clear();
    FMesLido = false;
    const QDate di(Hoje.year(), Hoje.month(), 1);
    // The last day of the month is the day before the first of the next one, which handles months
    // of 28 to 31 days and the turn of the year.
    const QDate df = di.addMonths(1).addDays(-1);

    // What each lane brings back, merged on this thread.
    struct Resultado {
        QHash<QString, TValorCard> Valores;
        QHash<QString, qint64> Tempos;
        QList<QPair<QString, QString>> Falhas; // card, message
        std::exception_ptr FalhaTopo;
    };
    const auto &faixas = Faixas();
    std::vector<Resultado> resultados(faixas.size());
    auto rodar = [&](size_t i, db::Connection &conexao) {
        // Each lane fills a panel object of its own, so the threads don't write to a shared
        // FValores or month total and no lock is needed. CertificadoVence has to be copied because
        // the NFC-e and NF-e cards show it.
        TPainelInicio w(conexao, FEmpresa);
        w.CertificadoVence = CertificadoVence;
        Resultado &r = resultados[i];
        QElapsedTimer t;
        for (const TTrabalhoCard &c : faixas[i]) {
            // The top counters always run (their cards are always enabled); the month
            // indicators only for the cards shown.
            if (!c.Topo && !Visiveis.contains(QString::fromLatin1(c.Painel)))
                continue;
            t.start();
            // Failures are caught card by card, so the rest of the lane still runs; an exception
            // escaping a std::thread would also end the program.
            try {
                (w.*c.Rotina)(Hoje, di, df);
            } catch (const std::exception &e) {
                if (c.Topo) {
                    // Keeps the first failure of the lane; later ones don't replace it.
                    if (!r.FalhaTopo)
                        r.FalhaTopo = std::current_exception();
                } else {
                    r.Falhas << qMakePair(QString::fromUtf8(c.Nome), mensagem(e));
                }
            } catch (...) {
                if (c.Topo && !r.FalhaTopo)
                    r.FalhaTopo = std::current_exception();
            }
            // Recorded after a failure too, so a card that timed out still shows in the timings
            // and in the slow card warning.
            r.Tempos.insert(QString::fromUtf8(c.Nome), t.elapsed());
        }
        r.Valores = w.FValores;
        try {
            // Ends the read transaction on an extra connection, while the main connection's is
            // left to the caller. The routines only run SELECTs, so a failed commit loses no data,
            // and the exception must not leave the thread.
            if (&conexao != &FConexao)
                conexao.commit();
        } catch (...) {
        }
    };

    // Lane 0 on this connection; the others on the extra connections when there are any.
    std::vector<std::thread> fios;
    // Deals the lanes out in turn. With two extras each connection gets one lane; with one extra
    // the main connection gets lanes 0 and 2 and the extra gets lane 1; with none, all three go to
    // the main one. A connection is therefore used by a single thread.
    std::vector<std::vector<size_t>> porConexao(std::max<size_t>(1, FExtras.size() + 1));
    for (size_t i = 0; i < faixas.size(); ++i)
        porConexao[i % porConexao.size()].push_back(i);
    // The extra threads start before this thread takes its own lanes, otherwise nothing would
    // overlap. k is captured by value because the loop goes on changing it; the rest is captured
    // by reference and lives until the join.
    for (size_t k = 1; k < porConexao.size(); ++k)
        fios.emplace_back([&, k] {
            for (size_t i : porConexao[k])
                rodar(i, *FExtras[k - 1]);
        });
    for (size_t i : porConexao[0])
        rodar(i, FConexao);
    // resultados must not be read before this point, since the threads are still writing to it.
    for (std::thread &f : fios)
        f.join();

    std::exception_ptr falhaTopo;
    QHash<QString, qint64> tempos;
    // Merged in lane order, so when several lanes had a top failure the one from the lowest lane
    // is the one thrown. Logging also waits until here, on the calling thread.
    for (Resultado &r : resultados) {
        for (auto it = r.Valores.cbegin(); it != r.Valores.cend(); ++it)
            FValores.insert(it.key(), it.value());
        tempos.insert(r.Tempos);
        for (const auto &[card, msg] : r.Falhas)
            TLog::Erro(QStringLiteral("Principal"), QStringLiteral("card ") + card, msg);
        if (r.FalhaTopo && !falhaTopo)
            falhaTopo = r.FalhaTopo;
    }
    // Timings in the cards' order: the five top cards, their sum, then the month indicators.
    qint64 topo = 0;
    // The sum adds the time of each card, not the time waited, since lanes may have overlapped:
    // 400 ms and 700 ms in different lanes give 1100 and trigger the warning.
    for (const char *n : {"Pessoas", "Produtos", "Orçamentos", "Contas a Pagar", "Contas a Receber"}) {
        const qint64 ms = tempos.value(QString::fromUtf8(n));
        topo += ms;
        FTempos.push_back({QString::fromUtf8(n), ms});
    }
    FTempos.push_back({QStringLiteral("contadores do topo"), topo});
    if (topo > 999)
        TLog::Aviso(QStringLiteral("Principal"), QStringLiteral("card lento"), QStringLiteral("contadores do topo | %1 ms").arg(topo));
    for (const char *n : {"O.S", "Vendas", "Ticket Medio", "NFS-e", "NFC-e", "NF-e"}) {
        const QString nome = QString::fromUtf8(n);
        // Cards that weren't visible have no timing and are left out, instead of appearing with 0
        // ms.
        if (!tempos.contains(nome))
            continue;
        const qint64 ms = tempos.value(nome);
        FTempos.push_back({nome, ms});
        if (ms > 999)
            TLog::Aviso(QStringLiteral("Principal"), QStringLiteral("card lento"), nome + QStringLiteral(" | %1 ms").arg(ms));
    }
    // Thrown last, so the caller already has the values and timings of the cards that worked when
    // it handles the error.
    if (falhaTopo)
        std::rethrow_exception(falhaTopo);
}

// People are counted without a company filter, unlike the other cards.
void TPainelInicio::CardPessoas(const QDate &, const QDate &, const QDate &)
{
    // As the products: the rows counted without being read, only the inactive ones and any
    // neither active nor inactive read, through the situation; one snapshot.
    auto tx = FConexao.newTransaction(db::TxOptions::readOnlySnapshot());
    tx->start();
    db::Query q(FConexao, tx.get());
    // RDB$DATABASE is Firebird's one-row system table, so the three counts come back as one row.
    // The plans name their index, so the statement fails if IDX_PESSOA_ATIVO is dropped or
    // renamed.
    q.exec(QStringLiteral("SELECT (SELECT COUNT(*) FROM PESSOA T PLAN (T NATURAL)), "
                          "(SELECT COUNT(*) FROM PESSOA N WHERE N.ATIVO = 'N' PLAN (N INDEX (IDX_PESSOA_ATIVO))), "
                          "(SELECT COUNT(*) FROM PESSOA X WHERE X.ATIVO IS NULL OR X.ATIVO < 'N' "
                          "OR (X.ATIVO > 'N' AND X.ATIVO < 'S') OR X.ATIVO > 'S' "
                          "PLAN (X INDEX (IDX_PESSOA_ATIVO, IDX_PESSOA_ATIVO, IDX_PESSOA_ATIVO, IDX_PESSOA_ATIVO, "
                          "IDX_PESSOA_ATIVO))) "
                          "FROM RDB$DATABASE"));
    if (!q.next())
        throw std::runtime_error("sem linha");
    // The active ones are found by subtraction: 1000 people, 30 inactive and 2 with neither mark
    // leave 968.
    const qint64 todas = q.field(0).asInt(), inativas = q.field(1).asInt(), nenhum = q.field(2).asInt();
    q.close();
    tx->commit();
    Texto("pnl_contatos", "ATIVOS", QString::number(todas - inativas - nenhum));
    Texto("pnl_contatos", "INATIVOS", FormatoContagem(inativas));
}

void TPainelInicio::CardProdutos(const QDate &, const QDate &, const QDate &)
{
    // Reading a product's row costs far more than counting it (the row is wide): the rows are
    // counted without being read, and only those of other companies, the inactive ones and any
    // neither active nor inactive are read, through (company, situation). The active ones are
    // what is left. One snapshot, so that the parts add up.
    auto tx = FConexao.newTransaction(db::TxOptions::readOnlySnapshot());
    tx->start();
    db::Query q(FConexao, tx.get());
    // The parts must cover the table without overlapping for the subtraction to hold. That is why
    // NULL is tested by name, both for the company and for the situation: a comparison with NULL
    // is never true, and such rows would end up among the active ones.
    q.exec(QStringLiteral(
               "SELECT (SELECT COUNT(*) FROM PRODUTO T PLAN (T NATURAL)), "
               "(SELECT COUNT(*) FROM PRODUTO O WHERE O.EMPRESA < :EMPRESA OR O.EMPRESA > :EMPRESA OR O.EMPRESA IS NULL "
               "PLAN (O INDEX (IDX_PRODUTO_EMPRESA_ATIVO, IDX_PRODUTO_EMPRESA_ATIVO, IDX_PRODUTO_EMPRESA_ATIVO))), "
               "(SELECT COUNT(*) FROM PRODUTO N WHERE N.EMPRESA = :EMPRESA AND N.ATIVO = 'N' "
               "PLAN (N INDEX (IDX_PRODUTO_EMPRESA_ATIVO))), "
               "(SELECT COUNT(*) FROM PRODUTO X WHERE X.EMPRESA = :EMPRESA AND (X.ATIVO IS NULL OR X.ATIVO < 'N' "
               "OR (X.ATIVO > 'N' AND X.ATIVO < 'S') OR X.ATIVO > 'S') "
               "PLAN (X INDEX (IDX_PRODUTO_EMPRESA_ATIVO, IDX_PRODUTO_EMPRESA_ATIVO, IDX_PRODUTO_EMPRESA_ATIVO, "
               "IDX_PRODUTO_EMPRESA_ATIVO, IDX_PRODUTO_EMPRESA_ATIVO))) "
               "FROM RDB$DATABASE"),
           {{QStringLiteral("EMPRESA"), FEmpresa}});
    if (!q.next())
        throw std::runtime_error("sem linha");
    const qint64 todos = q.field(0).asInt(), outras = q.field(1).asInt(), inativos = q.field(2).asInt(),
                 nenhum = q.field(3).asInt();
    q.close();
    tx->commit();
    // With 5000 rows, 1200 of other companies, 300 inactive and 5 with neither mark, 3495 are
    // active.
    Texto("pnl_produtos", "ATIVOS", FormatoContagem(todos - outras - inativos - nenhum));
    Texto("pnl_produtos", "INATIVOS", FormatoContagem(inativos));
}

void TPainelInicio::CardOrcamentos(const QDate &Hoje, const QDate &, const QDate &)
{
    Linha l(FConexao);
    // A quotation is overdue from the day after its validity ends: dated the 10th with 5 days, it
    // is still good on the 15th and counts as overdue on the 16th. It keeps situation 'A', so it
    // counts under ABERTOS as well. If DATA or VALIDADE is NULL the comparison isn't true and it
    // is not overdue.
    l.exec(QStringLiteral("SELECT COUNT(CASE WHEN SITUACAO = 'A' THEN 1 END), COUNT(CASE WHEN SITUACAO = 'F' THEN 1 END), "
                          "COUNT(CASE WHEN SITUACAO = 'A' AND DATA + VALIDADE < :HOJE THEN 1 END) "
                          "FROM ORCAMENTO WHERE FKEMPRESA = :EMPRESA"),
           {{QStringLiteral("EMPRESA"), FEmpresa}, {QStringLiteral("HOJE"), Hoje}});
    Texto("pnl_orcamento", "ABERTOS", FormatoContagem(l.n(0)));
    Texto("pnl_orcamento", "FECHADOS", FormatoContagem(l.n(1)));
    Texto("pnl_orcamento", "VENCIDOS", FormatoContagem(l.n(2)));
}

// Shared by the payables and the receivables, whose tables have the same column names. Tabela,
// Filtro and Plano are pasted into the SQL as they stand, so they must be fixed text from the
// code; values go in as parameters.
void TPainelInicio::SomasEmAberto(const QString &Tabela, const QString &Filtro, const QString &Plano, const char *Painel,
                                  const char *RotuloHoje, const QDate &Hoje, const QDate &di, const QDate &df)
{
    // Sums of what is still open (Filtro: the open titles due up to the month's end, :DATA2): today,
    // this month, overdue.
    Linha l(FConexao);
    // The three sums overlap. With today the 10th, a title due on the 5th of this month counts in
    // the month and as overdue, and one due today counts in today and in the month. The amount is
    // what remains, or the full value when VL_RESTANTE is NULL; a remainder of zero stays zero.
    l.exec(QStringLiteral("SELECT "
                          "SUM(CASE WHEN DTVENCIMENTO = :HOJE THEN COALESCE(VL_RESTANTE, VALOR) END), "
                          "SUM(CASE WHEN DTVENCIMENTO BETWEEN :DATA1 AND :DATA2 THEN COALESCE(VL_RESTANTE, VALOR) END), "
                          "SUM(CASE WHEN DTVENCIMENTO < :HOJE THEN COALESCE(VL_RESTANTE, VALOR) END) "
                          "FROM ")
               + Tabela + QStringLiteral(" WHERE FKEMPRESA = :EMPRESA AND ") + Filtro + (Plano.isEmpty() ? QString() : u' ' + Plano),
           {{QStringLiteral("EMPRESA"), FEmpresa},
            {QStringLiteral("HOJE"), Hoje},
            {QStringLiteral("DATA1"), di},
            {QStringLiteral("DATA2"), df}});
    Texto(Painel, RotuloHoje, FormatoValor(l.d(0)));
    Texto(Painel, "NO MÊS (R$)", FormatoValor(l.d(1)));
    Texto(Painel, "VENCIDOS (R$)", FormatoValor(l.d(2)), corVermelho);
}

// Only situation 'A' counts as open here, so a bill with a NULL situation is left out, whereas the
// receivables include it.
void TPainelInicio::CardPagar(const QDate &Hoje, const QDate &di, const QDate &df)
{
    // Read through the index (company, situation, due date): the paid bills are not read.
    SomasEmAberto(QStringLiteral("CPAGAR"), QStringLiteral("SITUACAO = 'A' AND DTVENCIMENTO <= :DATA2"), QString(), "pnl_contas_pagar",
                  "HOJE (R$)", Hoje, di, df);
}

// For a settled title the IIF gives NULL, which is never <= :DATA2, so the row drops out. The
// expression and the index definition have to change together, because the plan allows no other
// index.
void TPainelInicio::CardReceber(const QDate &Hoje, const QDate &di, const QDate &df)
{
    // Every title not settled ('T') due up to the month's end, written as the expression of the
    // index IDX_CRECEBER_VENCIMENTO_ABERTO (the due date of an open title, NULL for a settled one), so
    // that the settled titles are not read. That index alone: the optimizer would otherwise also
    // walk every entry of the company in (company, due date), whose bound the expression hides.
    SomasEmAberto(QStringLiteral("CRECEBER"), QStringLiteral("IIF(COALESCE(SITUACAO, '') <> 'T', DTVENCIMENTO, NULL) <= :DATA2"),
                  QStringLiteral("PLAN (CRECEBER INDEX (IDX_CRECEBER_VENCIMENTO_ABERTO))"), "pnl_contas_receber", "REC. HOJE (R$)",
                  Hoje, di, df);
}

namespace {
// Parameters shared by the month indicators, whose SQL must use exactly the names EMP, DI and DF.
QVariantHash mes(int emp, const QDate &di, const QDate &df)
{
    return {{QStringLiteral("EMP"), emp}, {QStringLiteral("DI"), di}, {QStringLiteral("DF"), df}};
}
} // namespace

void TPainelInicio::IndicadorOS(const QDate &, const QDate &di, const QDate &df)
{
    Linha l(FConexao);
    // NULL is tested apart because IN never matches it; such orders count as open. 'F' is finished
    // and 'I' invoiced, so an order moves from one figure to the other and isn't counted in both.
    l.exec(QStringLiteral("SELECT COUNT(CASE WHEN SITUACAO IS NULL OR SITUACAO IN ('A', 'O') THEN 1 END), "
                          "COUNT(CASE WHEN SITUACAO = 'F' THEN 1 END), "
                          "SUM(CASE WHEN SITUACAO = 'I' THEN TOTAL_GERAL END), COUNT(CASE WHEN SITUACAO = 'I' THEN 1 END), "
                          "SUM(CASE WHEN SITUACAO IS NULL OR SITUACAO IN ('A', 'O') THEN TOTAL_GERAL END) "
                          "FROM OS_MASTER WHERE FK_EMPRESA = :EMP AND DATA_EMISSAO BETWEEN :DI AND :DF"),
           mes(FEmpresa, di, df));
    Texto("pnl_os", "ABERTAS", FormatoContagem(l.n(0)));
    Texto("pnl_os", "CONCLUÍDAS", FormatoContagem(l.n(1)));
    Texto("pnl_os", "FATURADO (R$)", FormatoValor(l.d(2)), 0x198754, QString::number(l.n(3)) + QStringLiteral(" O.S faturada(s) no mês"));
    Texto("pnl_os", "EM ABERTO (R$)", FormatoValor(l.d(4)));
}

void TPainelInicio::IndicadorVendas(const QDate &, const QDate &di, const QDate &df)
{
    Linha l(FConexao);
    // The total, discounts and count cover finished sales ('F') only; cancelled ones are just
    // counted. The last column isn't shown on this card but kept for the ticket.
    l.exec(QStringLiteral("SELECT SUM(CASE WHEN SITUACAO = 'F' THEN TOTAL END), "
                          "SUM(CASE WHEN SITUACAO = 'F' THEN COALESCE(DESCONTO, 0) END), "
                          "COUNT(CASE WHEN SITUACAO = 'C' THEN 1 END), COUNT(CASE WHEN SITUACAO = 'F' THEN 1 END) "
                          "FROM VENDAS_MASTER WHERE FKEMPRESA = :EMP AND DATA_SAIDA BETWEEN :DI AND :DF"),
           mes(FEmpresa, di, df));
    const db::Decimal total = l.d(0), descontos = l.d(1);
    const qint64 canceladas = l.n(2);
    // Each finished sale of the month counted once when an authorised receipt or invoice issued
    // since the first of the month carries it (the union keeps a sale with both once).
    Linha f(FConexao);
    // With UNION ALL, a sale carried by both a receipt and an invoice would be added twice. The
    // documents have no upper date limit, so one issued after the month's end still marks a sale
    // of the month. Company, situation and date are checked on the sale itself.
    f.exec(QStringLiteral("SELECT SUM(V.TOTAL) FROM ("
                          "SELECT N.FK_VENDA AS VENDA FROM NFCE_MASTER N WHERE N.SITUACAO = 'T' AND N.DATA_EMISSAO >= :DI "
                          "UNION SELECT E.FKVENDA FROM NFE_MASTER E WHERE E.SITUACAO = '2' AND E.DATA_EMISSAO >= :DI) F "
                          "JOIN VENDAS_MASTER V ON V.CODIGO = F.VENDA "
                          "WHERE V.FKEMPRESA = :EMP AND V.SITUACAO = 'F' AND V.DATA_SAIDA BETWEEN :DI AND :DF"),
           mes(FEmpresa, di, df));
    const db::Decimal fiscal = f.d(0);
    Texto("pnl_vendas", "TOTAL (R$)", FormatoValor(total));
    Texto("pnl_vendas", "FISCAIS (R$)", FormatoValor(fiscal), 0x198754);
    // The fiscal sales are picked from the same finished sales as the total, so the rest is the
    // difference: 10000.00 less 6500.00 gives 3500,00.
    Texto("pnl_vendas", "NÃO FISCAIS (R$)", FormatoValor(total - fiscal), 0x0D6EFD);
    Texto("pnl_vendas", "DESCONTOS (R$)", FormatoValor(descontos));
    Texto("pnl_vendas", "CANCELADAS", FormatoContagem(canceladas));
    // The ticket of the month reads the same rows: kept for it.
    FMesLido = true;
    // Reached only after both queries have succeeded, so a failure doesn't leave the ticket a
    // half-read month.
    FTotalMes = total;
    FVendasMes = l.n(3);
}

// Average value per finished sale, this month and the previous one. When the sales card ran before
// in this lane its month figures are reused and only the previous month is read; when it was
// hidden, one query reads both.
void TPainelInicio::IndicadorTicket(const QDate &, const QDate &di, const QDate &df)
{
    db::Decimal totalMes, totalAnterior;
    qint64 vendasMes = 0, vendasAnterior = 0;
    Linha l(FConexao);
    // The previous month runs from the first of that month to the day before di, whatever its
    // length.
    QVariantHash p{{QStringLiteral("EMP"), FEmpresa}, {QStringLiteral("DIANT"), di.addMonths(-1)},
                   {QStringLiteral("DFANT"), di.addDays(-1)}};
    if (FMesLido) {
        l.exec(QStringLiteral("SELECT SUM(TOTAL), COUNT(*) FROM VENDAS_MASTER WHERE FKEMPRESA = :EMP AND SITUACAO = 'F' "
                              "AND DATA_SAIDA BETWEEN :DIANT AND :DFANT"),
               p);
        totalMes = FTotalMes;
        vendasMes = FVendasMes;
        totalAnterior = l.d(0);
        vendasAnterior = l.n(1);
    } else {
        p.insert(QStringLiteral("DI"), di);
        p.insert(QStringLiteral("DF"), df);
        // One pass over both months. DFANT is the day before DI, so the two conditions never take
        // the same sale twice.
        l.exec(QStringLiteral("SELECT SUM(CASE WHEN DATA_SAIDA >= :DI THEN TOTAL END), COUNT(CASE WHEN DATA_SAIDA >= :DI THEN 1 END), "
                              "SUM(CASE WHEN DATA_SAIDA <= :DFANT THEN TOTAL END), COUNT(CASE WHEN DATA_SAIDA <= :DFANT THEN 1 END) "
                              "FROM VENDAS_MASTER WHERE FKEMPRESA = :EMP AND SITUACAO = 'F' "
                              "AND DATA_SAIDA BETWEEN :DIANT AND :DF"),
               p);
        totalMes = l.d(0);
        vendasMes = l.n(1);
        totalAnterior = l.d(2);
        vendasAnterior = l.n(3);
    }
    auto media = [](const db::Decimal &t, qint64 n) {
        // A month without sales shows "0,00" instead of dividing by zero; 1000.00 over 8 sales
        // gives "125,00".
        return n == 0 ? QStringLiteral("0,00") : FormatoValor(t.divided(db::Decimal::fromInt(n), 2));
    };
    Texto("pnl_ticket", "NO MÊS (R$)", media(totalMes, vendasMes));
    Texto("pnl_ticket", "MÊS ANTERIOR (R$)", media(totalAnterior, vendasAnterior), 0x6C757D);
    Texto("pnl_ticket", "ATENDIMENTOS", FormatoContagem(vendasMes));
    Texto("pnl_ticket", "TOTAL VENDIDO (R$)", FormatoValor(totalMes));
}

void TPainelInicio::IndicadorNFSe(const QDate &, const QDate &di, const QDate &df)
{
    Linha l(FConexao);
    // Only '2' counts as issued. NULL joins '1' as waiting for transmission, and '4' is an error.
    l.exec(QStringLiteral("SELECT COUNT(CASE WHEN SITUACAO = '2' THEN 1 END), SUM(CASE WHEN SITUACAO = '2' THEN VALOR_SERVICOS END), "
                          "SUM(CASE WHEN SITUACAO = '2' THEN VALOR_ISS END), "
                          "COUNT(CASE WHEN SITUACAO IS NULL OR SITUACAO = '1' THEN 1 END), COUNT(CASE WHEN SITUACAO = '4' THEN 1 END) "
                          "FROM NFSE_MASTER WHERE FKEMPRESA = :EMP AND DATA_EMISSAO BETWEEN :DI AND :DF"),
           mes(FEmpresa, di, df));
    Texto("pnl_nfse", "EMITIDAS", FormatoContagem(l.n(0)));
    Texto("pnl_nfse", "VALOR (R$)", FormatoValor(l.d(1)));
    Texto("pnl_nfse", "ISS (R$)", FormatoValor(l.d(2)));
    // Waiting and failed notes are added for the figure but kept apart in the tooltip: 3 and 1
    // show "0004" in red with "3 aguardando transmissão · 1 com erro".
    Texto("pnl_nfse", "PENDENTES/ERRO", FormatoContagem(l.n(3) + l.n(4)), CorPendencia(l.n(3) + l.n(4)),
          DicaPendencias(l.n(3), QStringLiteral("aguardando transmissão"), l.n(4), QStringLiteral("com erro")));
}

void TPainelInicio::IndicadorNFCe(const QDate &, const QDate &di, const QDate &df)
{
    Linha l(FConexao);
    // 'T' is issued, 'O' issued off-line, 'G' saved but not sent and 'R' rejected. An off-line
    // receipt counts under CONTING. and not under EMITIDAS or its value.
    l.exec(QStringLiteral("SELECT COUNT(CASE WHEN SITUACAO = 'T' THEN 1 END), SUM(CASE WHEN SITUACAO = 'T' THEN TOTAL END), "
                          "COUNT(CASE WHEN SITUACAO = 'O' THEN 1 END), COUNT(CASE WHEN SITUACAO = 'G' THEN 1 END), "
                          "COUNT(CASE WHEN SITUACAO = 'R' THEN 1 END) "
                          "FROM NFCE_MASTER WHERE FKEMPRESA = :EMP AND MODELO = '65' AND DATA_EMISSAO BETWEEN :DI AND :DF"),
           mes(FEmpresa, di, df));
    Texto("pnl_nfce", "EMITIDAS", FormatoContagem(l.n(0)));
    Texto("pnl_nfce", "VALOR (R$)", FormatoValor(l.d(1)));
    // The second count is fixed at zero, so the tooltip has one part at most, or the text for
    // nothing pending.
    Texto("pnl_nfce", "CONTING.", FormatoContagem(l.n(2)), CorPendencia(l.n(2)),
          DicaPendencias(l.n(2), QStringLiteral("emitida(s) off-line"), 0, QString()));
    Texto("pnl_nfce", "PENDENTES/ERRO", FormatoContagem(l.n(3) + l.n(4)), CorPendencia(l.n(3) + l.n(4)),
          DicaPendencias(l.n(3), QStringLiteral("gravada(s) sem transmitir"), l.n(4), QStringLiteral("rejeitada(s)")));
    Texto("pnl_nfce", "CERTIFICADO VENCE", CertificadoVence, 0x6C757D);
}

void TPainelInicio::IndicadorNFe(const QDate &, const QDate &di, const QDate &df)
{
    Linha l(FConexao);
    // The codes differ from those of the NFC-e: '2' is issued, '7' contingency, '1' open, and '4'
    // and '6' are counted together as denied or duplicate. An invoice with another code, or NULL,
    // enters none of the figures.
    l.exec(QStringLiteral("SELECT COUNT(CASE WHEN SITUACAO = '2' THEN 1 END), SUM(CASE WHEN SITUACAO = '2' THEN TOTAL END), "
                          "COUNT(CASE WHEN SITUACAO = '7' THEN 1 END), COUNT(CASE WHEN SITUACAO = '1' THEN 1 END), "
                          "COUNT(CASE WHEN SITUACAO IN ('4', '6') THEN 1 END) "
                          "FROM NFE_MASTER WHERE FKEMPRESA = :EMP AND DATA_EMISSAO BETWEEN :DI AND :DF"),
           mes(FEmpresa, di, df));
    Texto("pnl_nfe", "EMITIDAS", FormatoContagem(l.n(0)));
    Texto("pnl_nfe", "VALOR (R$)", FormatoValor(l.d(1)));
    Texto("pnl_nfe", "CONTING.", FormatoContagem(l.n(2)), CorPendencia(l.n(2)),
          DicaPendencias(l.n(2), QStringLiteral("emitida(s) em contingência"), 0, QString()));
    Texto("pnl_nfe", "PENDENTES/ERRO", FormatoContagem(l.n(3) + l.n(4)), CorPendencia(l.n(3) + l.n(4)),
          DicaPendencias(l.n(3), QStringLiteral("aberta(s) sem transmitir"), l.n(4), QStringLiteral("denegada(s)/duplicidade")));
    Texto("pnl_nfe", "CERTIFICADO VENCE", CertificadoVence, 0x6C757D);
}
