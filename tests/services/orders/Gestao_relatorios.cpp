// The six management reports: their statements over a small set of orders.
#include "Apoio.h"
#include "services/orders/OSRelatorios.h"

using namespace apoio_os;
using namespace os;

namespace {

// The helpers run a report's own SQL directly and return rows by field name, so the tests check
// the figures without going through the HTML.
class Relatorios : public FixtureOS {
protected:
    QDate hoje = QDate::currentDate();
    // Dates left out become today, the day most of these tests work in. The spaces around the
    // company name are there to be trimmed by the subtitles.
    TPedidoRelatorioOS pedido(TRelatorioOS r, QDate ini = {}, QDate fim = {}, int situacao = 0)
    {
        TPedidoRelatorioOS p;
        p.Relatorio = r;
        p.Empresa = 1;
        p.Razao = QStringLiteral(" OFICINA BOA VISTA LTDA ");
        p.Ini = ini.isValid() ? ini : hoje;
        p.Fim = fim.isValid() ? fim : hoje;
        p.Situacao = situacao;
        return p;
    }
    // Rows as field maps.
    std::vector<QVariantHash> linhas(const TPedidoRelatorioOS &p)
    {
        std::vector<QVariantHash> r;
        const QString sql = SqlRelatorioOS(p);
        const QVariantList par = ParametrosRelatorioOS(p);
        db::Query q(c());
        q.prepare(sql);
        // The parameters come as a plain list and are matched to the names by position, so the SQL
        // and ParametrosRelatorioOS must keep the same order.
        const QStringList nomes = q.paramNames();
        // This cannot be an ASSERT, which needs a function returning void. The loop goes on after
        // a mismatch, and value(i) then gives an empty value instead of reading past the list.
        EXPECT_EQ(nomes.size(), par.size());
        for (int i = 0; i < nomes.size(); ++i)
            q.bind(nomes[i], par.value(i));
        q.exec();
        while (q.next()) {
            QVariantHash h;
            for (int k = 0; k < q.fieldCount(); ++k)
                h.insert(q.fieldName(k), q.field(k).value());
            r.push_back(h);
        }
        return r;
    }
    void situacao(int os, const char *letra) { c().execute(QStringLiteral("UPDATE OS_MASTER SET SITUACAO = :S WHERE CODIGO = :C"), {{"S", letra}, {"C", os}}); }
    // Each call adds a row under the next free code, so the same person can have several entries
    // on one order.
    void horas(int os, int pessoa, const char *h)
    {
        const int cod = conta(QStringLiteral("SELECT COALESCE(MAX(CODIGO), 0) + 1 FROM OS_TECNICO"));
        inserir(c(), QStringLiteral("OS_TECNICO"), {{"CODIGO", cod}, {"FK_OS", os}, {"FK_PESSOA", pessoa}, {"HORAS", D(h)}});
        c().commit();
    }
};

TEST_F(Relatorios, PeriodoEStatusDoRelatorioDoPeriodo)
{
    EXPECT_TRUE(PeriodoValido(hoje, hoje));
    EXPECT_FALSE(PeriodoValido(hoje, hoje.addDays(-1)));
    EXPECT_EQ(SubtituloPeriodo(QDate(2026, 12, 1), QDate(2026, 12, 19), QStringLiteral(" LOJA ")),
              QStringLiteral("Periodo: 01/12/2026 a 19/12/2026  |  Empresa: LOJA"));
    ordem(1, "A");
    ordem(2, "");
    // A NULL letter is set by hand because it must count as open, just like "A".
    c().execute(QStringLiteral("UPDATE OS_MASTER SET SITUACAO = NULL WHERE CODIGO = 2"));
    ordem(3, "F");
    ordem(4, "I");
    ordem(5, "C");
    ordem(6, "O");
    ordem(7, "A");
    // Order 7 moves to yesterday: it is outside the one-day period and comes in only when the
    // period starts a day earlier, which gives 7 rows.
    c().execute(QStringLiteral("UPDATE OS_MASTER SET DATA_EMISSAO = :D WHERE CODIGO = 7"), {{"D", hoje.addDays(-1)}});
    c().commit();
    auto codigos = [&](int sit) {
        QList<int> r;
        for (const auto &l : linhas(pedido(TRelatorioOS::Periodo, hoje, hoje, sit)))
            r << l.value("CODIGO").toInt();
        return r;
    };
    EXPECT_EQ(codigos(0), (QList<int>{1, 2, 3, 4, 5, 6})); // a single day holds its orders
    EXPECT_EQ(codigos(1), (QList<int>{1, 2}));             // the empty letter is open
    EXPECT_EQ(codigos(2), (QList<int>{3}));                // invoiced are not concluded
    EXPECT_EQ(codigos(3), (QList<int>{4}));
    EXPECT_EQ(codigos(4), (QList<int>{5}));
    EXPECT_EQ(codigos(5), (QList<int>{6}));
    EXPECT_EQ(linhas(pedido(TRelatorioOS::Periodo, hoje.addDays(-1), hoje)).size(), 7u);
    // Row 1 is order 2, whose letter is NULL, and the report still calls it ABERTA.
    EXPECT_EQ(linhas(pedido(TRelatorioOS::Periodo))[1].value("SITUACAO").toString(), QStringLiteral("ABERTA"));
    // The section skips the period and the company and leaves only the status part of the
    // subtitle.
    EXPECT_EQ(SubtituloRelatorioOS(pedido(TRelatorioOS::Periodo, hoje, hoje, 2)).section(QStringLiteral("  |  "), 2),
              QStringLiteral("Somente CONCLUIDAS"));
}

TEST_F(Relatorios, TipoApagadoFicaSemNomeESemTipoContaComoUm)
{
    ordem(1, "A", "10", 1);
    // No type 999 exists, so this order stands for one whose type was deleted. It must stay in the
    // report with a blank name, which an inner join to the types would not allow.
    ordem(2, "A", "20", 999);
    // An order with no type at all is treated as type 1 and so shows GERAL, unlike the deleted
    // type.
    c().execute(QStringLiteral("UPDATE OS_MASTER SET FK_OS_TIPO = NULL WHERE CODIGO = 1"));
    c().commit();
    const auto r = linhas(pedido(TRelatorioOS::Periodo));
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].value("TIPO_OS").toString().trimmed(), QStringLiteral("GERAL"));
    EXPECT_EQ(r[1].value("TIPO_OS").toString().trimmed(), QString());
    const auto t = linhas(pedido(TRelatorioOS::Tipo));
    // The two cases stay in separate groups, so a missing type and a deleted one are not added
    // together.
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].value("TIPO_OS").toString().trimmed(), QString());
    EXPECT_EQ(t[1].value("TIPO_OS").toString().trimmed(), QStringLiteral("GERAL"));
}

// Services and hours have different numbers of rows per order, so each has to be added up by
// itself before they meet. Joined directly, the two hour entries of order 1 would count its
// service of 100 twice.
TEST_F(Relatorios, TecnicoSomaItensEHorasCadaUmNaSuaParte)
{
    produto(900, "0", "N", "S");
    ordem(1, "A");
    ordem(2, "F");
    ordem(3, "C");
    item(1, "S", 900, "1", "100", 70);
    item(2, "S", 900, "1", "50", 70);
    horas(1, 70, "1.5");
    horas(1, 70, "2");
    horas(2, 70, "0.5");
    item(3, "S", 900, "1", "999", 70); // cancelled: out, also its hours
    horas(3, 70, "9");
    item(1, "S", 900, "1", "30", 0);
    item(1, "P", 900, "1", "40", 71);  // a part is not a service
    const auto r = linhas(pedido(TRelatorioOS::Tecnico));
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].value("TECNICO").toString(), QStringLiteral("JOAO"));
    EXPECT_EQ(r[0].value("QTD_OS").toInt(), 2);
    EXPECT_EQ(r[0].value("QTD_SERV").toInt(), 2);
    // The hours are 1.5 + 2 + 0.5 = 4; the 9 hours on the cancelled order 3 stay out.
    EXPECT_EQ(r[0].value("HORAS").value<Decimal>(), D("4"));
    // The value is 100 from order 1 plus 50 from order 2, each counted once.
    EXPECT_EQ(r[0].value("VALOR").value<Decimal>(), D("150"));
    // The service of 30 has no technician and gets its own row. ANA has none, because her only
    // item is a part.
    EXPECT_EQ(r[1].value("TECNICO").toString(), QStringLiteral("SEM TECNICO"));
    EXPECT_EQ(r[1].value("HORAS").value<Decimal>(), D("0"));
    // Services ranking: the cancelled order stays out; TOTAL empty counts QTD x PRECO.
    c().execute(QStringLiteral("UPDATE OS_DETALHE SET TOTAL = NULL, QTD = 2 WHERE FK_OS_MASTER = 2"));
    c().commit();
    const auto s = linhas(pedido(TRelatorioOS::Servicos));
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].value("SERVICO").toString(), QStringLiteral("PRODUTO 900"));
    // The three entries are 100, 50 and 30. The part of 40 is left out although it uses the same
    // product.
    EXPECT_EQ(s[0].value("QTD_LANC").toInt(), 3);
    EXPECT_EQ(s[0].value("QTD_TOTAL").value<Decimal>(), D("4"));
    // Order 2 now has quantity 2 and no TOTAL, so it counts 2 x 50 = 100, and the sum is 100 + 100
    // + 30 = 230.
    EXPECT_EQ(s[0].value("VALOR").value<Decimal>(), D("230"));
}

TEST_F(Relatorios, DiasMediosSoComAsDuasDatas)
{
    ordem(1, "F", "100");
    ordem(2, "F", "300");
    ordem(3, "A", "0", 2);
    c().execute(QStringLiteral("UPDATE OS_MASTER SET DATA_INICIO = :I, DATA_TERMINO = :F WHERE CODIGO = 1"), {{"I", hoje.addDays(-3)}, {"F", hoje}});
    // Order 2 gets only an end date, so it counts in the quantity and the totals but not in the
    // average of days.
    c().execute(QStringLiteral("UPDATE OS_MASTER SET DATA_TERMINO = :F WHERE CODIGO = 2"), {{"F", hoje}});
    c().commit();
    const auto t = linhas(pedido(TRelatorioOS::Tipo));
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].value("QTD").toInt(), 2);
    EXPECT_EQ(t[0].value("CONCLUIDAS").toInt(), 2);
    // Only order 1 has both dates, 3 days apart. Counting order 2 as zero days would bring the
    // average down to 1.5.
    EXPECT_EQ(t[0].value("DIAS_MEDIOS").value<Decimal>(), D("3"));
    // The ticket is the average per order, 400 / 2 = 200.
    EXPECT_EQ(t[0].value("TICKET").value<Decimal>(), D("200"));
    EXPECT_EQ(t[0].value("TOTAL").value<Decimal>(), D("400"));
    // With no order to average the field is NULL rather than 0, since 0 would read as finished on
    // the same day.
    EXPECT_TRUE(t[1].value("DIAS_MEDIOS").isNull());
}

TEST_F(Relatorios, AbertasIgnoramOPeriodo)
{
    ordem(1, "A");
    ordem(2, "F");
    c().execute(QStringLiteral("UPDATE OS_MASTER SET DATA_EMISSAO = :D WHERE CODIGO = 1"), {{"D", hoje.addDays(-10)}});
    c().commit();
    auto p = pedido(TRelatorioOS::Aging, hoje, hoje.addDays(-5)); // invalid period: not looked at
    EXPECT_FALSE(UsaPeriodo(p.Relatorio));
    // A single parameter is left, so the dates never reach the SQL and the reversed period cannot
    // empty the report.
    EXPECT_EQ(ParametrosRelatorioOS(p).size(), 1);
    const auto r = linhas(p);
    ASSERT_EQ(r.size(), 1u);
    // The age counts from the issue date to today, and the finished order 2 is not listed.
    EXPECT_EQ(r[0].value("DIAS_ABERTA").toInt(), 10);
    EXPECT_EQ(SubtituloRelatorioOS(p), QStringLiteral("Posicao atual  |  Empresa: OFICINA BOA VISTA LTDA"));
}

TEST_F(Relatorios, ComissaoContaTitulosAteDeOSCancelada)
{
    // Only order 1 exists, and it is cancelled. Order 2 is never created, yet its title still
    // counts, because the report goes by the titles to pay and not by the state of the order.
    ordem(1, "C");
    auto titulo = [&](int cod, int os, const char *valor, const char *pago, const char *doc = "OSCOM1") {
        inserir(c(), QStringLiteral("CPAGAR"), {{"CODIGO", cod}, {"FKEMPRESA", 1}, {"FKFORNECE", 71}, {"FK_OS", os}, {"DOC", doc},
                                               {"DATA", hoje}, {"VALOR", D(valor)}, {"VLPAGO", D(pago)}});
    };
    titulo(1, 1, "10", "4");
    titulo(2, 2, "5", "0");
    // The document number decides what is a commission: this title has the same technician and
    // order but stays out.
    titulo(3, 2, "7", "0", "NF123");
    c().execute(QStringLiteral("UPDATE CPAGAR SET VL_RESTANTE = 6 WHERE CODIGO = 1"));
    c().commit();
    const auto r = linhas(pedido(TRelatorioOS::Comissao));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].value("TECNICO").toString(), QStringLiteral("ANA"));
    EXPECT_EQ(r[0].value("QTD_OS").toInt(), 2);
    EXPECT_EQ(r[0].value("COMISSAO").value<Decimal>(), D("15"));
    EXPECT_EQ(r[0].value("PAGO").value<Decimal>(), D("4"));
    // What is open is 6 from the stored balance of title 1 plus 5 for title 2, which has no
    // balance set and nothing paid. The total paid and the total open add up to the commission, 4
    // + 11 = 15.
    EXPECT_EQ(r[0].value("ABERTO").value<Decimal>(), D("11"));
}

// Each report also has to load with no data at all, and then has its own sentence to show instead
// of an empty table.
TEST_F(Relatorios, RelatoriosVaziosDizemSuaMensagem)
{
    const std::pair<TRelatorioOS, const char *> casos[] = {
        {TRelatorioOS::Periodo, "Nenhuma OS no periodo informado."},
        {TRelatorioOS::Tecnico, "Nenhum servico no periodo informado."},
        {TRelatorioOS::Tipo, "Nenhuma OS no periodo informado."},
        {TRelatorioOS::Servicos, "Nenhum servico no periodo informado."},
        {TRelatorioOS::Aging, "Nenhuma OS em aberto. Parabens!"},
        {TRelatorioOS::Comissao, "Nenhuma comissao lancada no periodo informado."},
    };
    for (const auto &[rel, msg] : casos) {
        TRelatorioHtml r(TituloRelatorioOS(rel), SubtituloRelatorioOS(pedido(rel)));
        CarregarRelatorioOS(pedido(rel), c(), r);
        EXPECT_EQ(r.QtdLinhas(), 0) << msg;
        EXPECT_EQ(MensagemVaziaRelatorioOS(rel), QLatin1String(msg));
    }
    // One order is added so that the loader is also seen filling a row, with the customer's name
    // reaching the HTML.
    ordem(1, "A", "12.5");
    TRelatorioHtml r(TituloRelatorioOS(TRelatorioOS::Periodo), QString());
    CarregarRelatorioOS(pedido(TRelatorioOS::Periodo), c(), r);
    EXPECT_EQ(r.QtdLinhas(), 1);
    EXPECT_TRUE(r.MontaHtml().contains(QStringLiteral("MARIA DA SILVA")));
}

} // namespace
