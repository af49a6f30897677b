// The technicians' agenda: rows, classes and colours, summary, periods and printout.
#include "Apoio.h"
#include "core/reports/RelatorioHtml.h"
#include "services/orders/OSAgenda.h"

using namespace apoio_os;
using namespace os;

namespace {

class Agenda : public FixtureOS {
protected:
    // One date serves to place the orders, build the filter and classify the rows, so the expected
    // classes do not depend on the real day.
    QDate hoje = QDate::currentDate();
    // Puts an existing order on the agenda. A technician of 0 or less is stored as NULL, which the
    // agenda shows as "SEM TECNICO". The empty brand leaves the two spaces in "CELULAR  X10".
    void agendar(int os, const QDate &d, int tecnico, const char *hora = "09:30:00")
    {
        c().execute(QStringLiteral("UPDATE OS_MASTER SET DATA_AGENDADA = :D, HORA_AGENDADA = :H, FK_TECNICO_AGENDA = :T,"
                                   " DESCRICAO = 'CELULAR', MARCA = NULL, MODELO = 'X10' WHERE CODIGO = :C"),
                    {{"D", d}, {"H", QTime::fromString(QLatin1String(hora))}, {"T", tecnico > 0 ? QVariant(tecnico) : QVariant()}, {"C", os}});
        c().commit();
    }
    // The window starts yesterday so that late orders are inside it. Technician 0 means all of
    // them.
    TFiltroAgenda filtro(int tecnico = 0, bool soAbertas = false)
    {
        TFiltroAgenda f;
        f.Empresa = 1;
        f.De = hoje.addDays(-1);
        f.Ate = hoje.addDays(6);
        f.Tecnico = tecnico;
        f.SomenteNaoConcluidas = soAbertas;
        return f;
    }
};

// Six orders cover the cases: late, today, finished, cancelled, without technician and not
// scheduled. The cancelled order 4 and the unscheduled order 6 must not appear.
TEST_F(Agenda, LinhasClassesEResumo)
{
    ordem(1, "A", "100");
    agendar(1, hoje.addDays(-1), 70, "08:00:00");
    ordem(2, "A", "20");
    agendar(2, hoje, 71);
    ordem(3, "F", "30");
    agendar(3, hoje.addDays(-1), 70, "10:00:00");
    ordem(4, "C", "40");
    agendar(4, hoje, 70);
    ordem(5, "O", "5");
    agendar(5, hoje.addDays(2), 0);
    ordem(6, "A", "1"); // not scheduled
    const auto l = CarregarAgenda(filtro());
    // The four rows come by date and then time: orders 1 and 3 from yesterday at 08:00 and 10:00,
    // order 2 today, and order 5 in two days.
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l[0].OS, 1);
    EXPECT_EQ(l[0].Hora, QStringLiteral("08:00"));
    EXPECT_EQ(l[0].Tecnico, QStringLiteral("JOAO"));
    EXPECT_EQ(l[0].Objeto, QStringLiteral("CELULAR  X10"));
    EXPECT_EQ(l[0].Status, QString());
    EXPECT_EQ(l[0].SituacaoTxt, QStringLiteral("ABERTA"));
    EXPECT_EQ(l[1].OS, 3);
    EXPECT_EQ(l[2].OS, 2);
    EXPECT_EQ(l[3].OS, 5);
    EXPECT_EQ(l[3].Tecnico, QStringLiteral("SEM TECNICO"));
    EXPECT_EQ(l[3].SituacaoTxt, QStringLiteral("ORCAMENTO"));
    EXPECT_EQ(ClassificarAgenda(l[0], hoje), TClasseAgenda::Atrasada);
    // Order 3 was also scheduled for yesterday, but being finished outweighs the date, so it is
    // not late.
    EXPECT_EQ(ClassificarAgenda(l[1], hoje), TClasseAgenda::Concluida);
    EXPECT_EQ(ClassificarAgenda(l[2], hoje), TClasseAgenda::Hoje);
    EXPECT_EQ(ClassificarAgenda(l[3], hoje), TClasseAgenda::Futura);
    const auto atrasada = CoresAgenda(TClasseAgenda::Atrasada);
    EXPECT_EQ(atrasada.Fundo, 0xFFE6E6u);
    EXPECT_EQ(atrasada.Texto, 0xDB4444u);
    EXPECT_TRUE(atrasada.Negrito);
    EXPECT_EQ(CoresAgenda(TClasseAgenda::Hoje).Fundo, 0xE6F2FCu);
    EXPECT_EQ(CoresAgenda(TClasseAgenda::Concluida).Texto, 0x909090u);
    // A future row asks for the default colours, so a caller should look at Padrao before using
    // Fundo or Texto.
    EXPECT_TRUE(CoresAgenda(TClasseAgenda::Futura).Padrao);
    const auto r = ResumirAgenda(l, hoje);
    // The amount adds all four rows, the finished one included: 100 + 20 + 30 + 5 = 155. Only
    // order 1 is late and only order 2 is for today.
    EXPECT_EQ(r.Texto(), QStringLiteral("4 agendamento(s)   |   1 atrasado(s)   |   1 para hoje   |   R$ 155,00"));
    EXPECT_TRUE(r.Vermelho());
    // One technician: the order without one is out; only open ones drop the finished.
    EXPECT_EQ(CarregarAgenda(filtro(70)).size(), 2u);
    // Technician 70 has orders 1 and 3 in the list, and asking for open ones drops order 3.
    EXPECT_EQ(CarregarAgenda(filtro(70, true)).size(), 1u);
    // Technician 71 has only today's order; with nothing late the summary is not red.
    EXPECT_FALSE(ResumirAgenda(CarregarAgenda(filtro(71)), hoje).Vermelho());
}

TEST_F(Agenda, PeriodosTecnicosESubtitulo)
{
    QDate de, ate;
    const QDate d(2026, 2, 10);
    PeriodoAgenda(TPeriodoAgenda::Hoje, d, de, ate);
    EXPECT_EQ(de, d);
    EXPECT_EQ(ate, d);
    // The week runs for seven days counted from the given date, 10 to 16 February, and is not a
    // calendar week.
    PeriodoAgenda(TPeriodoAgenda::Semana, d, de, ate);
    EXPECT_EQ(ate, QDate(2026, 2, 16));
    // The month is the whole calendar month, so it also goes back to days before the given date.
    PeriodoAgenda(TPeriodoAgenda::Mes, d, de, ate);
    EXPECT_EQ(de, QDate(2026, 2, 1));
    EXPECT_EQ(ate, QDate(2026, 2, 28));
    c().execute(QStringLiteral("UPDATE PESSOA SET TECNICO = 'S' WHERE CODIGO IN (70, 71)"));
    c().commit();
    const auto t = TecnicosAgenda();
    // The two technicians come after an entry for all of them, and are sorted by name: ANA, code
    // 71, comes before JOAO, code 70.
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].Nome, QStringLiteral("Todos os tecnicos"));
    EXPECT_EQ(t[1].Nome, QStringLiteral("ANA"));
    TFiltroAgenda f;
    f.De = QDate(2026, 12, 1);
    f.Ate = QDate(2026, 12, 7);
    EXPECT_EQ(SubtituloAgenda(f), QStringLiteral("01/12/2026 a 07/12/2026  |  todos os tecnicos"));
    f.Tecnico = 71;
    // The subtitle takes the name from the filter, so whoever sets Tecnico must fill in
    // NomeTecnico too.
    f.NomeTecnico = QStringLiteral("ANA");
    f.SomenteNaoConcluidas = true;
    EXPECT_EQ(SubtituloAgenda(f), QStringLiteral("01/12/2026 a 07/12/2026  |  ANA  |  somente nao concluidas"));
}

TEST_F(Agenda, ImpressaoComEsemLinhas)
{
    TRelatorioHtml vazio(TituloImpressaoAgenda(), QString());
    // No order exists yet, so loading must cope with an empty agenda and add no row.
    CarregarImpressaoAgenda(filtro(), vazio);
    EXPECT_EQ(vazio.QtdLinhas(), 0);
    ordem(1, "A", "100");
    agendar(1, hoje, 71);
    ordem(2, "A", "50");
    agendar(2, hoje, 70);
    TRelatorioHtml r(TituloImpressaoAgenda(), QString());
    CarregarImpressaoAgenda(filtro(), r);
    EXPECT_EQ(r.QtdLinhas(), 2);
    const QString html = r.MontaHtml();
    EXPECT_LT(html.indexOf(QStringLiteral("ANA")), html.indexOf(QStringLiteral("JOAO"))); // by technician
}

} // namespace
