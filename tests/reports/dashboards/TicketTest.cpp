// The average-ticket figures on a small database of two companies, the data literal read back
// by the page itself, and the page's drawing offscreen.
#include "reports/dashboards/TicketMedio.h"
#include "tests/reports/dashboards/Apoio.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "platform/db/Database.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>

using namespace apoio_paineis;
using paineis::TPeriodoPainel;
using paineis::TTicketMedio;

namespace {

// Fixture for the ticket tests. SetUp stores the registers that sales point to, the small helpers
// add rows on the fixture's connection without committing, and ler passes a data literal through a
// loaded page. GoogleTest builds a new Ticket for each test, so a row added in one test body has
// to be added again in another that needs it.
class Ticket : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder is kept in the member because the tests also write their page files there.
        // The log folder is set from it before the connection is opened.
        pasta = teste::PastaPrograma(QStringLiteral("ticket"));
        TLog::DefinirPastaPrograma(pasta);
        c = banco.conectar();
        // Code 101 has type D and 102 has type T, but the figures follow the TIPO of the payment
        // row as well: a row on method 101 with no type is left out in the first test.
        inserir(*c, QStringLiteral("FORMA_PAGAMENTO"), {{"CODIGO", 101}, {"DESCRICAO", "DINHEIRO"}, {"TIPO", "D"}});
        inserir(*c, QStringLiteral("FORMA_PAGAMENTO"), {{"CODIGO", 102}, {"DESCRICAO", "CREDITO LOJA"}, {"TIPO", "T"}});
        inserir(*c, QStringLiteral("VENDEDORES"), {{"CODIGO", 1}, {"NOME", "ANA"}});
        // The markup characters in this description are deliberate test data. They must come back
        // unchanged after the literal has been embedded in a page and read by its script, which
        // the first test checks on the product name.
        inserir(*c, QStringLiteral("PRODUTO"), {{"CODIGO", 1}, {"DESCRICAO", "CAFE <500g> & CIA"}});
        inserir(*c, QStringLiteral("PRODUTO"), {{"CODIGO", 2}, {"DESCRICAO", "PAO"}});
        c->commit();
    }
    // A sale; hora empty for none.
    void venda(int codigo, const char *data, const char *hora, const char *total, const char *tela = "",
               const char *situacao = "F", int empresa = 1, QVariant vendedor = QVariant())
    {
        // SUBTOTAL repeats the total and DESCONTO is zero, so no sale made here contributes a
        // discount and the summary's desc stays 0. The default vendedor is a null QVariant, which
        // stores a sale without a seller. Nothing is committed here; the calling test does that
        // once its rows are in.
        QVariantHash v{{"CODIGO", codigo}, {"DATA_SAIDA", QDate::fromString(QString::fromLatin1(data), Qt::ISODate)},
                       {"TOTAL", QVariant::fromValue(D(total))}, {"SUBTOTAL", QVariant::fromValue(D(total))},
                       {"DESCONTO", QVariant::fromValue(D("0"))}, {"SITUACAO", QString::fromLatin1(situacao)},
                       {"FKEMPRESA", empresa}, {"TELA", QString::fromLatin1(tela)}, {"FK_VENDEDOR", vendedor}};
        // The first character decides between a time and NULL, so hora must point to a string,
        // even an empty one, and never be a null pointer. A time has to be written as HH:mm, for
        // example 09:05, because any other form gives an invalid QTime.
        v.insert(QStringLiteral("HORA"), *hora ? QVariant(QTime::fromString(QString::fromLatin1(hora), QStringLiteral("HH:mm"))) : QVariant());
        teste::InserirMinimo(*c, QStringLiteral("VENDAS_MASTER"), v, QStringLiteral("X"));
    }
    void item(int codigo, int venda, int produto, const char *qtd, const char *total)
    {
        // The item's own SITUACAO is fixed at F. Whether an item counts is therefore decided in
        // these tests by its sale: an item of a cancelled sale must be left out although its own
        // row looks finished.
        inserir(*c, QStringLiteral("VENDAS_DETALHE"), {{"CODIGO", codigo}, {"FKVENDA", venda}, {"ID_PRODUTO", produto},
                                                       {"QTD", D(qtd)}, {"TOTAL", D(total)}, {"SITUACAO", "F"}});
    }
    void pagamento(int codigo, int venda, int forma, const char *valor, QVariant troco, QVariant tipo)
    {
        // Change and type arrive as QVariant so that a test can store NULL in either. A NULL
        // change and a zero change are both accepted as nothing given back, while a NULL type
        // excludes the row.
        teste::InserirMinimo(*c, QStringLiteral("VENDAS_FPG"),
                             {{"CODIGO", codigo}, {"VENDAS_MASTER", venda}, {"ID_FORMA", forma},
                              {"VALOR", QVariant::fromValue(D(valor))}, {"TROCO", troco}, {"TIPO", tipo}, {"SITUACAO", "F"}},
                             QStringLiteral("X"));
    }
    // 1 to 3 December 2026 against 28 to 30 November.
    static TPeriodoPainel periodo()
    {
        // The comparison run has the same length as the period and ends the day before it starts:
        // three days from 1 December give 28 to 30 November. A sale on 27 November thus falls
        // outside both, which the comparison test relies on.
        return paineis::AplicarPreset({QStringLiteral("livre")}, QStringLiteral("livre"), QDate(2026, 12, 1),
                                      QDate(2026, 12, 3), QDate(2026, 12, 16));
    }
    QJsonObject ler(const QString &literal)
    {
        // The literal read by the page's own engine, not by our code.
        const QString arq = paineis::GravarPagina(pasta, QStringLiteral("dashboard_ticket.html"),
                                                  paineis::MontarPagina(QStringLiteral("ticket"), QStringLiteral("Ticket Médio"), literal));
        // The literal has unquoted keys, so QJsonDocument could not parse it directly. The page
        // evaluates it as JavaScript and JSON.stringify turns the result into strict JSON. The
        // check on ok is an EXPECT because GoogleTest's ASSERT macros cannot be used in a function
        // that returns a value.
        PaginaCarregada p(arq);
        EXPECT_TRUE(p.ok);
        const QString json = p.Avaliar(QStringLiteral("JSON.stringify(window.__DADOS__)")).toString();
        // QJsonObject does not keep the order in which keys were written, so the order is taken
        // from the script engine before the conversion. The member then holds the top-level keys,
        // a bar, and the keys of resumo, and is overwritten by each call.
        ordem = p.Avaliar(QStringLiteral("Object.keys(window.__DADOS__).join(',') + '|' + Object.keys(window.__DADOS__.resumo).join(',')")).toString();
        return QJsonDocument::fromJson(json.toUtf8()).object();
    }
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("ticket"));
    // Declared after banco so that it is destroyed first: members go in reverse order, and the
    // connection must be closed before the database object it came from.
    std::unique_ptr<db::Connection> c;
    QString pasta;
    QString ordem;
};

TEST_F(Ticket, FiguresOfThePeriodAgainstThePreviousRunOfDays)
{
    // Hour 9: three sales; hour 14: two; one without a time; one cancelled, one open, one of
    // another company, one in the comparison period.
    venda(1, "2026-12-01", "09:05", "10.00", "", "F", 1, 1);
    venda(2, "2026-12-01", "09:40", "20.00", "VUK", "F", 1, 1);
    venda(3, "2026-12-01", "09:59", "30.00", "TOLVEX");
    venda(4, "2026-12-02", "14:10", "50.00", "", "F", 1, 1);
    venda(5, "2026-12-02", "14:20", "70.00", "VUK");
    venda(6, "2026-12-03", "", "40.00", "DELIVERY");
    venda(7, "2026-12-03", "10:00", "99.00", "", "C");
    venda(8, "2026-12-03", "10:00", "88.00", "", "A");
    venda(9, "2026-12-02", "10:00", "77.00", "", "F", 2);
    venda(10, "2026-11-29", "11:00", "100.00");
    // The venda helper can only write a text into TELA, so the NULL channel is made by an update.
    // Sale 4 is then the NULL case beside the empty text of sale 1 and the code of sales 2 and 5.
    c->execute(QStringLiteral("UPDATE VENDAS_MASTER SET TELA = NULL WHERE CODIGO = 4"));
    item(1, 1, 1, "2", "8.00");
    item(2, 2, 2, "1.5", "20.00");
    // This item belongs to the sale of 29 November. It must show up as itensAnt 4 and stay out of
    // the period's products, where PAO keeps only the 1.5 of sale 2.
    item(3, 10, 2, "4", "100.00");
    // Received: 20 - 10 change, 20 with an empty change; left out: change equal to the value,
    // type 'T', no type.
    pagamento(1, 1, 101, "20.00", QVariant::fromValue(D("10.00")), "D");
    pagamento(2, 2, 101, "20.00", QVariant(), "D");
    pagamento(3, 3, 101, "30.00", QVariant::fromValue(D("30.00")), "D");
    pagamento(4, 4, 102, "50.00", QVariant::fromValue(D("0")), "T");
    pagamento(5, 5, 101, "70.00", QVariant::fromValue(D("0")), QVariant());
    c->commit();

    // The name carries outer blanks and inner quotes: the literal must hold it trimmed and with
    // the quotes escaped, or the script text would end early.
    TTicketMedio t(*c, 1, QStringLiteral("  MERCADO \"BOA\" VISTA  "));
    const QString literal = t.MontarDados(periodo(), QDateTime(QDate(2026, 12, 16), QTime(8, 30)));
    // Sales 1 to 6 count: 10 + 20 + 30 + 50 + 70 + 40 = 220 over three days, with sale 6 lacking a
    // time. Items are 2 + 1.5 = 3.5. The cancelled sale only raises canc, while the open one and
    // the other company's appear nowhere. The slashes in geradoEm are written escaped, which
    // JavaScript reads as plain slashes.
    EXPECT_TRUE(literal.startsWith(QStringLiteral("{empresa:\"MERCADO \\\"BOA\\\" VISTA\",ini:\"2026-12-01\",fim:\"2026-12-03\","
                                                  "iniAnt:\"2026-11-28\",fimAnt:\"2026-11-30\",preset:\"livre\",geradoEm:\"16\\/12\\/2026 08:30\","
                                                  "resumo:{qtd:6,vl:220,desc:0,dias:3,semHora:1,qtdAnt:1,vlAnt:100,itens:3.5,itensAnt:4,canc:1}")))
        << literal.toStdString();

    const QJsonObject d = ler(literal);
    // Depends on the call to ler just above, which fills ordem. A key added, renamed or moved in
    // the literal fails here.
    EXPECT_EQ(ordem, QStringLiteral("empresa,ini,fim,iniAnt,fimAnt,preset,geradoEm,resumo,horas,mapa,semana,dias,tickets,formas,canais,"
                                    "produtos,vendedores|qtd,vl,desc,dias,semHora,qtdAnt,vlAnt,itens,itensAnt,canc"));
    const QJsonArray horas = d[QStringLiteral("horas")].toArray();
    ASSERT_EQ(horas.size(), 2);
    EXPECT_EQ(horas[0].toObject()[QStringLiteral("h")].toInt(), 9);
    EXPECT_EQ(horas[0].toObject()[QStringLiteral("q")].toInt(), 3);
    // Hour 14 holds sales 4 and 5, 50 + 70 = 120. The sale without a time belongs to no hour, so
    // there are two hour entries but three day entries and six tickets.
    EXPECT_EQ(horas[1].toObject()[QStringLiteral("v")].toDouble(), 120.0);
    EXPECT_EQ(d[QStringLiteral("mapa")].toArray().size(), 2);
    EXPECT_EQ(d[QStringLiteral("dias")].toArray().size(), 3);
    EXPECT_EQ(d[QStringLiteral("tickets")].toArray().size(), 6);
    EXPECT_EQ(d[QStringLiteral("tickets")].toArray().first().toDouble(), 10.0);

    const QJsonArray formas = d[QStringLiteral("formas")].toArray();
    // One group is left because the credit row has type T and the other excluded rows fall on
    // method 101 itself. Those would not add a group but would change its count or value, so the
    // next checks catch them.
    ASSERT_EQ(formas.size(), 1);
    EXPECT_EQ(formas[0].toObject()[QStringLiteral("n")].toString(), QStringLiteral("DINHEIRO"));
    EXPECT_EQ(formas[0].toObject()[QStringLiteral("q")].toInt(), 2);
    EXPECT_EQ(formas[0].toObject()[QStringLiteral("v")].toDouble(), 30.0); // 10 + 20 with the empty change

    // Empty, NULL and "VUK" are one channel.
    QHash<QString, int> canais;
    for (const auto &x : d[QStringLiteral("canais")].toArray())
        canais.insert(x.toObject()[QStringLiteral("n")].toString(), x.toObject()[QStringLiteral("q")].toInt());
    // The four are sales 1 (empty), 2 and 5 (the code) and 4 (NULL). Sales 3 and 6 each bring a
    // channel of their own, which makes three in all.
    EXPECT_EQ(canais.value(QStringLiteral("Vuk")), 4);
    EXPECT_EQ(canais.value(QStringLiteral("TOLVEX")), 1);
    EXPECT_EQ(canais.size(), 3);

    const QJsonArray prod = d[QStringLiteral("produtos")].toArray();
    ASSERT_EQ(prod.size(), 2);
    // Products come by falling value, not by quantity: PAO with 20.00 for 1.5 units stands before
    // the coffee with 8.00 for 2 units.
    EXPECT_EQ(prod[0].toObject()[QStringLiteral("n")].toString(), QStringLiteral("PAO"));
    EXPECT_EQ(prod[0].toObject()[QStringLiteral("q")].toDouble(), 1.5);
    EXPECT_EQ(prod[1].toObject()[QStringLiteral("n")].toString(), QStringLiteral("CAFE <500g> & CIA"));
    QHash<QString, int> vend;
    for (const auto &x : d[QStringLiteral("vendedores")].toArray())
        vend.insert(x.toObject()[QStringLiteral("n")].toString(), x.toObject()[QStringLiteral("q")].toInt());
    // Sales 1, 2 and 4 name seller 1. Sales 3, 5 and 6 have none and are gathered under the
    // fallback name rather than dropped, so the two groups add up to the six sales.
    EXPECT_EQ(vend.value(QStringLiteral("ANA")), 3);
    EXPECT_EQ(vend.value(QStringLiteral("Sem vendedor")), 3);
}

TEST_F(Ticket, PageDrawsOneBarPerHourAndDayWithSalesAndHollowPointsUnderThreeSales)
{
    venda(1, "2026-12-01", "09:05", "10.00");
    venda(2, "2026-12-01", "09:40", "20.00");
    venda(3, "2026-12-01", "09:59", "30.00");
    venda(4, "2026-12-02", "14:10", "50.00", "TOLVEX");
    venda(5, "2026-12-02", "14:20", "70.00");
    venda(6, "2026-12-03", "", "40.00");
    c->commit();
    TTicketMedio t(*c, 1, QStringLiteral("LOJA"));
    const QString literal = t.MontarDados(periodo(), QDateTime::currentDateTime());
    // The page is first written with null in place of the data, so it opens in its loading state.
    // The literal is then handed to aplicarDados in the running page, the second way of delivering
    // data besides embedding it as ler does.
    const QString arq = paineis::GravarPagina(pasta, QStringLiteral("dashboard_ticket.html"),
                                              paineis::MontarPagina(QStringLiteral("ticket"), QStringLiteral("Ticket Médio"), QStringLiteral("null")));
    PaginaCarregada p(arq);
    ASSERT_TRUE(p.ok);
    EXPECT_FALSE(p.Avaliar(QStringLiteral("document.getElementById('carregando').classList.contains('off')")).toBool());
    // The trailing 1 makes the script end in a plain number, so the evaluation does not have to
    // convert whatever aplicarDados returns.
    p.Avaliar(QStringLiteral("aplicarDados(") + literal + QStringLiteral("); 1"));
    EXPECT_TRUE(p.Avaliar(QStringLiteral("document.getElementById('carregando').classList.contains('off')")).toBool());
    // Hours 9 and 14 have sales, so two bars; the sale of 3 December has no time but does have a
    // day, so the day chart has three.
    EXPECT_EQ(p.Avaliar(QStringLiteral("document.querySelectorAll('#g-hora rect.barra').length")).toInt(), 2);
    EXPECT_EQ(p.Avaliar(QStringLiteral("document.querySelectorAll('#g-dia rect.barra').length")).toInt(), 3);
    // Hour 14 has two sales and gets the hollow point; hour 9 has exactly three and gets a filled
    // one. Three is therefore the first count that is not hollow.
    EXPECT_EQ(p.Avaliar(QStringLiteral("document.querySelectorAll('#g-hora circle.oco').length")).toInt(), 1);
    EXPECT_EQ(p.Avaliar(QStringLiteral("document.querySelectorAll('#g-hora circle').length")).toInt(), 2);
    // A node list has no map of its own, so the array method is borrowed. The values are the sale
    // counts of hours 9 and 14, in hour order.
    EXPECT_EQ(p.Avaliar(QStringLiteral("[].map.call(document.querySelectorAll('#g-hora rect.barra'), function(r){return r.getAttribute('data-v')}).join(',')")).toString(),
              QStringLiteral("3,2"));
    EXPECT_GE(p.Avaliar(QStringLiteral("window.__desenhoMs")).toDouble(), 0.0);
    // The hour with two sales is not the highest ticket while another has three.
    EXPECT_TRUE(p.Avaliar(QStringLiteral("document.getElementById('picos-hora').textContent")).toString().contains(QStringLiteral("Hora de maior ticket9h")));
    // The literal carries the stored channel code and the page turns it into a display name, so
    // the chart must contain the name and not the code. A change to that mapping belongs with both
    // checks.
    EXPECT_TRUE(p.Avaliar(QStringLiteral("document.getElementById('g-canais').textContent")).toString().contains(QStringLiteral("Tolvisa")));
    EXPECT_FALSE(p.Avaliar(QStringLiteral("document.getElementById('g-canais').textContent")).toString().contains(QStringLiteral("TOLVEX")));
    EXPECT_TRUE(p.Avaliar(QStringLiteral("document.getElementById('rod-esq').textContent")).toString().contains(QStringLiteral("1 sem horário gravado")));
    // Seven weekdays by the six hours from 9 to 14. The hours between the first and the last sale
    // get cells too, though only two weekday and hour pairs have sales.
    EXPECT_EQ(p.Avaliar(QStringLiteral("document.querySelectorAll('#g-mapa rect.celula').length")).toInt(), 7 * 6);
    EXPECT_GE(p.Avaliar(QStringLiteral("document.querySelectorAll('#g-formas path.fatia').length")).toInt(), 0);
}

TEST_F(Ticket, ThePagesAlertIsADialogOfTheProgram)
{
    // The answer has to be queued before the script runs, because alert holds the script until the
    // dialog is answered. Clearing the recorded requests makes the count of one below refer to
    // this alert alone.
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});
    TDialogo::LimparPedidos();
    const QString arq = paineis::GravarPagina(pasta, QStringLiteral("dashboard_ticket.html"),
                                              paineis::MontarPagina(QStringLiteral("ticket"), QStringLiteral("Ticket Médio"), QStringLiteral("null")));
    PaginaCarregada p(arq);
    ASSERT_TRUE(p.ok);
    p.nav.DefinirTituloAlertas(QStringLiteral("Ticket Médio"));
    p.Avaliar(QStringLiteral("alert('Não foi possível montar o painel: <b>x</b>'); 1"));
    const auto pedidos = TDialogo::Pedidos();
    ASSERT_EQ(pedidos.size(), 1);
    EXPECT_EQ(pedidos[0].Titulo, QStringLiteral("Ticket Médio"));
    // The markup in the message must reach the dialog as the same characters, neither stripped nor
    // escaped.
    EXPECT_EQ(pedidos[0].Texto, QStringLiteral("Não foi possível montar o painel: <b>x</b>"));
    // The responder is set through static calls and outlives the fixture, so it is removed for the
    // tests that follow.
    TDialogo::RemoverRespondedor();
}

TEST_F(Ticket, PeriodWithoutSalesShowsEveryEmptyText)
{
    TTicketMedio t(*c, 1, QStringLiteral("LOJA"));
    const QString literal = t.MontarDados(periodo(), QDateTime::currentDateTime());
    // With no sales the averages have nothing to divide by, and each figure must still be written
    // as a plain 0. The lists are present and empty rather than omitted, so the page can read each
    // key without first checking for it.
    EXPECT_TRUE(literal.contains(QStringLiteral("resumo:{qtd:0,vl:0,desc:0,dias:0,semHora:0,qtdAnt:0,vlAnt:0,itens:0,itensAnt:0,canc:0}")));
    EXPECT_TRUE(literal.contains(QStringLiteral(",horas:[],mapa:[],semana:[],dias:[],tickets:[],formas:[],canais:[],produtos:[],vendedores:[]}")));
    const QString arq = paineis::GravarPagina(pasta, QStringLiteral("dashboard_ticket.html"),
                                              paineis::MontarPagina(QStringLiteral("ticket"), QStringLiteral("Ticket Médio"), literal));
    PaginaCarregada p(arq);
    ASSERT_TRUE(p.ok);
    const QString texto = p.Avaliar(QStringLiteral("document.body.textContent")).toString();
    for (const char *vazio : {"Nenhuma venda com horário registrado no período.", "Vendas insuficientes para a curva.",
                              "Sem pagamentos lançados no período.", "Nenhum item vendido no período.",
                              "Sem vendedor identificado nas vendas.", "sem base anterior"})
        EXPECT_TRUE(texto.contains(QString::fromUtf8(vazio))) << vazio;
}

TEST_F(Ticket, TwelveThousandSalesAreSampledEveryThirdTicket)
{
    const QHash<QString, int> req = teste::ColunasObrigatorias(*c, QStringLiteral("VENDAS_MASTER"));
    QStringList cols{QStringLiteral("CODIGO"), QStringLiteral("DATA_SAIDA"), QStringLiteral("TOTAL"), QStringLiteral("SITUACAO"),
                     QStringLiteral("FKEMPRESA")};
    QVariantHash fixos;
    // Required columns that the test does not set itself get a filler value. Those already in cols
    // are skipped, since a column named twice would make the INSERT invalid.
    for (auto it = req.constBegin(); it != req.constEnd(); ++it)
        if (!cols.contains(it.key()))
            fixos.insert(it.key(), teste::ValorDeEnchimento(it.value(), QStringLiteral("X")));
    QStringList todas = cols + fixos.keys();
    QStringList params;
    // Each parameter carries its column's name, so the values are bound by name and the unordered
    // keys of fixos do no harm.
    for (const QString &n : todas)
        params << QLatin1Char(':') + n;
    db::Query q(*c);
    // Prepared once and run 12000 times with new values, instead of building a statement for each
    // row.
    q.prepare(QStringLiteral("INSERT INTO VENDAS_MASTER (%1) VALUES (%2)").arg(todas.join(QLatin1Char(',')), params.join(QLatin1Char(','))));
    for (int i = 1; i <= 12000; ++i) {
        q.bind(QStringLiteral("CODIGO"), i);
        // The remainder spreads the sales evenly, 4000 a day: i = 3 falls on 1 December, i = 1 on
        // the 2nd and i = 2 on the 3rd.
        q.bind(QStringLiteral("DATA_SAIDA"), QDate(2026, 12, 1 + i % 3));
        // The total is i hundredths, so sale 3 is 0.03 and sale 12000 is 120.00. All totals differ
        // and rise with the code, which lets the sampled values below be worked out by hand.
        q.bind(QStringLiteral("TOTAL"), QVariant::fromValue(db::Decimal(i, 2)));
        q.bind(QStringLiteral("SITUACAO"), QStringLiteral("F"));
        q.bind(QStringLiteral("FKEMPRESA"), 1);
        for (auto it = fixos.constBegin(); it != fixos.constEnd(); ++it)
            q.bind(it.key(), it.value());
        q.exec();
    }
    // With this many sales the product register is read in parts beside the items: products of
    // one description still make one group wherever their codes fall.
    inserir(*c, QStringLiteral("PRODUTO"), {{"CODIGO", 3}, {"DESCRICAO", "PAO "}});
    item(1, 1, 2, "1", "4.00");
    item(2, 2, 3, "2", "6.00");
    item(3, 1, 3, "1", "3.00");
    item(4, 2, 99, "5", "25.00"); // not in the register
    c->commit();
    // The three values fit a step of n / 5000 rounded up: 12000 gives 2.4 and so 3, 5000 gives 1,
    // and a single sale more already gives 2.
    EXPECT_EQ(TTicketMedio::PassoTickets(12000), 3);
    EXPECT_EQ(TTicketMedio::PassoTickets(5000), 1);
    EXPECT_EQ(TTicketMedio::PassoTickets(5001), 2);
    TTicketMedio t(*c, 1, QStringLiteral("LOJA"));
    const QString literal = t.MontarDados(periodo(), QDateTime::currentDateTime());
    // Ten is the length of the searched key with its bracket, so a points at the first number. The
    // text up to the closing bracket can be split at commas because the decimals use a point.
    const int a = literal.indexOf(QStringLiteral(",tickets:[")) + 10;
    const QStringList tickets = literal.mid(a, literal.indexOf(QLatin1Char(']'), a) - a).split(QLatin1Char(','));
    ASSERT_EQ(tickets.size(), 4000);
    // Every third of 12000 ascending tickets leaves 4000, beginning with the third (0.03) and
    // ending with the last (120). A sample starting at the first ticket would give 0.01 here.
    EXPECT_EQ(tickets.first(), QStringLiteral("0.03"));
    EXPECT_EQ(tickets.last(), QStringLiteral("120"));
    // PAO joins codes 2 and 3: quantity 1 + 2 + 1 = 4, value 4 + 6 + 3 = 13, and two sales, as
    // sale 1 holds both codes. The unregistered product has an empty name and leads with 25.
    EXPECT_TRUE(literal.contains(QStringLiteral(",produtos:[{n:\"\",q:5,v:25,nv:1},{n:\"PAO\",q:4,v:13,nv:2}],"))) << literal.right(300).toStdString();
}

} // namespace

// Products, sellers and channels are grouped by their stored text as the database compares it:
// two products of one description are one group that counts a sale holding both once, a product
// missing from the register is a group of its own, sellers of one name are one, a seller without
// a name counts as none, and blanks around a channel code do not count.
TEST_F(Ticket, GroupsFollowTheStoredTexts)
{
    // The trailing blank is the point of this row: it must not separate product 3 from product 2.
    inserir(*c, QStringLiteral("PRODUTO"), {{"CODIGO", 3}, {"DESCRICAO", "PAO "}});
    inserir(*c, QStringLiteral("VENDEDORES"), {{"CODIGO", 2}, {"NOME", "BIA"}});
    inserir(*c, QStringLiteral("VENDEDORES"), {{"CODIGO", 3}, {"NOME", "BIA"}});
    inserir(*c, QStringLiteral("VENDEDORES"), {{"CODIGO", 4}, {"NOME", QVariant()}});
    venda(1, "2026-12-01", "09:00", "10.00", " TOLVEX ", "F", 1, 2);
    venda(2, "2026-12-01", "10:00", "20.00", "TOLVEX", "F", 1, 3);
    venda(3, "2026-12-02", "11:00", "30.00", "", "F", 1, 4);
    item(1, 1, 2, "1", "4.00");
    item(2, 1, 3, "2", "6.00"); // the same sale, the other "PAO"
    item(3, 2, 3, "1", "3.00");
    item(4, 3, 99, "5", "25.00"); // not in the register
    c->commit();
    TTicketMedio t(*c, 1, QStringLiteral("LOJA"));
    const QJsonObject d = ler(t.MontarDados(periodo(), QDateTime(QDate(2026, 12, 16), QTime(10, 0))));

    const QJsonArray prod = d[QStringLiteral("produtos")].toArray();
    ASSERT_EQ(prod.size(), 2);
    EXPECT_EQ(prod[0].toObject()[QStringLiteral("n")].toString(), QString()); // the missing product
    EXPECT_EQ(prod[0].toObject()[QStringLiteral("v")].toDouble(), 25.0);
    EXPECT_EQ(prod[1].toObject()[QStringLiteral("n")].toString(), QStringLiteral("PAO"));
    EXPECT_EQ(prod[1].toObject()[QStringLiteral("q")].toDouble(), 4.0);
    EXPECT_EQ(prod[1].toObject()[QStringLiteral("v")].toDouble(), 13.0);
    EXPECT_EQ(prod[1].toObject()[QStringLiteral("nv")].toInt(), 2);
    // Quantities 1 + 2 + 1 + 5 = 9. The item whose product is not registered still counts in the
    // total.
    EXPECT_EQ(d[QStringLiteral("resumo")].toObject()[QStringLiteral("itens")].toDouble(), 9.0);

    QHash<QString, int> vend;
    for (const auto &x : d[QStringLiteral("vendedores")].toArray())
        vend.insert(x.toObject()[QStringLiteral("n")].toString(), x.toObject()[QStringLiteral("q")].toInt());
    // Sales 1 and 2 name sellers 2 and 3, different codes with one name. Sale 3 names seller 4,
    // who is registered without a name, and so joins the sales without a seller.
    EXPECT_EQ(vend.value(QStringLiteral("BIA")), 2);
    EXPECT_EQ(vend.value(QStringLiteral("Sem vendedor")), 1);
    EXPECT_EQ(vend.size(), 2);

    QHash<QString, int> canais;
    for (const auto &x : d[QStringLiteral("canais")].toArray())
        canais.insert(x.toObject()[QStringLiteral("n")].toString(), x.toObject()[QStringLiteral("q")].toInt());
    EXPECT_EQ(canais.value(QStringLiteral("TOLVEX")), 2);
    EXPECT_EQ(canais.value(QStringLiteral("Vuk")), 1);
    EXPECT_EQ(canais.size(), 2);
}

// The period's items and payment rows give the same figures whether the period's sale codes lie
// together (read as one range of codes, with a cancelled sale and another company's sale inside
// it) or far apart: methods of one stored description are one group that counts a sale once, a
// missing method and an empty one are the group without a description.
TEST_F(Ticket, ItemsAndPaymentsAlikeWhetherTheSaleCodesLieTogetherOrApart)
{
    inserir(*c, QStringLiteral("FORMA_PAGAMENTO"), {{"CODIGO", 103}, {"DESCRICAO", "DINHEIRO "}, {"TIPO", "D"}});
    c->commit();
    struct Caso {
        const char *nome;
        int a, b, c; // the finished sales' codes
    };
    QStringList literais;
    // Codes 2 and 4 are taken by the unwanted sales in both cases. With 1, 3, 5 they lie between
    // the wanted codes, so a read by range alone would pick them up; with 1, 3000, 5000 the wanted
    // codes are sparse.
    for (const Caso &k : {Caso{"together", 1, 3, 5}, Caso{"apart", 1, 3000, 5000}}) {
        // The second pass uses the same item and payment codes again, so the rows of the first are
        // removed before new ones go in.
        c->execute(QStringLiteral("DELETE FROM VENDAS_FPG"));
        c->execute(QStringLiteral("DELETE FROM VENDAS_DETALHE"));
        c->execute(QStringLiteral("DELETE FROM VENDAS_MASTER"));
        venda(k.a, "2026-12-01", "09:00", "30.00");
        venda(2, "2026-12-01", "09:30", "100.00", "", "C");
        venda(k.b, "2026-12-02", "10:00", "30.00");
        venda(4, "2026-12-02", "10:30", "50.00", "", "F", 2);
        venda(k.c, "2026-12-03", "11:00", "20.00");
        item(1, k.a, 1, "1", "5.00");
        item(2, 2, 1, "9", "90.00");
        item(3, k.b, 2, "2", "8.00");
        item(4, 4, 2, "7", "70.00");
        pagamento(1, k.a, 101, "20.00", QVariant::fromValue(D("5.00")), "D");
        pagamento(2, k.a, 103, "10.00", QVariant(), "D");
        pagamento(3, k.b, 101, "30.00", QVariant::fromValue(D("0")), "D");
        pagamento(4, k.c, 999, "12.00", QVariant(), "D");
        pagamento(5, k.c, 101, "8.00", QVariant(), "D");
        pagamento(6, 2, 101, "100.00", QVariant(), "D");
        pagamento(7, 4, 101, "50.00", QVariant(), "D");
        // The helper takes the method as an int and cannot store NULL, so payment 5 is changed
        // afterwards. Payment 4 keeps 999, a code that is not registered.
        c->execute(QStringLiteral("UPDATE VENDAS_FPG SET ID_FORMA = NULL WHERE CODIGO = 5"));
        c->commit();
        TTicketMedio t(*c, 1, QStringLiteral("LOJA"));
        const QString literal = t.MontarDados(periodo(), QDateTime(QDate(2026, 12, 16), QTime(10, 0)));
        // DINHEIRO is 20 - 5 change, plus 10, plus 30 = 55 over two sales, the first paying with
        // both codes. The group without a name is 12 + 8 = 20 in one sale. The 100 of the
        // cancelled sale and the 50 of the other company must not appear.
        EXPECT_TRUE(literal.contains(QStringLiteral(",formas:[{n:\"DINHEIRO\",q:2,v:55},{n:\"\",q:1,v:20}],"))) << k.nome << literal.toStdString();
        EXPECT_TRUE(literal.contains(QStringLiteral("itens:3,"))) << k.nome;
        EXPECT_TRUE(literal.contains(QStringLiteral(",produtos:[{n:\"PAO\",q:2,v:8,nv:1},{n:"))) << k.nome << literal.toStdString();
        literais << literal;
    }
    // The whole texts can be compared because the generation time is fixed and the sales differ
    // between passes only in their codes, which must not influence the result.
    EXPECT_EQ(literais[0], literais[1]);
}

// The comparison run counts each of its finished sales once whatever its code and day: the
// lowest and the highest code of the run, codes out of the order of their days, and around them
// sales just outside the run, a cancelled one and another company's one.
TEST_F(Ticket, TheComparisonRunCountsItsSalesWhateverTheirCodes)
{
    venda(20, "2026-11-28", "09:00", "5.00");
    venda(900, "2026-11-30", "09:00", "10.00");
    venda(4000, "2026-11-28", "09:00", "2.50");
    venda(5000, "2026-11-29", "09:00", "7.50");
    // This sale and the next lie one day before the run, with codes below and above those inside
    // it. A range of codes taken without the date would not reach them, but a wrong first day
    // would add 100 for each.
    venda(10, "2026-11-27", "09:00", "100.00");
    venda(6000, "2026-11-27", "09:00", "100.00");
    venda(950, "2026-11-29", "09:00", "50.00", "", "C");
    venda(960, "2026-11-29", "09:00", "50.00", "", "F", 2);
    venda(1, "2026-12-01", "09:00", "1.00");
    item(1, 20, 1, "1", "5.00");
    item(2, 900, 2, "2", "10.00");
    item(3, 5000, 1, "1", "5.00");
    item(4, 5000, 2, "0.5", "2.50");
    item(5, 950, 1, "9", "50.00");
    item(6, 960, 1, "9", "50.00");
    item(7, 10, 1, "9", "100.00");
    c->commit();
    TTicketMedio t(*c, 1, QStringLiteral("LOJA"));
    const QString literal = t.MontarDados(periodo(), QDateTime(QDate(2026, 12, 16), QTime(10, 0)));
    // Sales 20, 900, 4000 and 5000 give 5 + 10 + 2.5 + 7.5 = 25. Their items give 1 + 2 + 1 + 0.5
    // = 4.5, sale 4000 having none. The sale of 1 December has no items either, hence itens 0.
    EXPECT_TRUE(literal.contains(QStringLiteral("qtdAnt:4,vlAnt:25,itens:0,itensAnt:4.5,"))) << literal.toStdString();
}

// Products group alike whether their codes lie close together or far apart: a product of a
// description already met joins its group, one missing from the register is the group without a
// description, and a group counts a sale once.
TEST_F(Ticket, ProductsGroupAlikeWhetherTheirCodesLieCloseOrFar)
{
    // The offset moves three product codes from 10 to 12 up to 10000010 to 10000012, which still
    // fit the int that item takes. Code 2 stays low, so in the second pass the PAO group spans
    // both ends.
    for (const qint64 longe : {qint64(0), qint64(10000000)}) {
        c->execute(QStringLiteral("DELETE FROM VENDAS_DETALHE"));
        c->execute(QStringLiteral("DELETE FROM VENDAS_MASTER"));
        // Keeps the two products of SetUp and removes those added by the previous pass.
        c->execute(QStringLiteral("DELETE FROM PRODUTO WHERE CODIGO > 2"));
        inserir(*c, QStringLiteral("PRODUTO"), {{"CODIGO", 10 + longe}, {"DESCRICAO", "PAO"}});
        inserir(*c, QStringLiteral("PRODUTO"), {{"CODIGO", 11 + longe}, {"DESCRICAO", "LEITE"}});
        venda(1, "2026-12-01", "09:00", "12.00");
        venda(2, "2026-12-02", "09:00", "14.00");
        item(1, 1, 2, "1", "4.00");
        item(2, 1, int(10 + longe), "2", "8.00");
        item(3, 2, int(10 + longe), "1", "4.00");
        item(4, 2, int(11 + longe), "3", "9.00");
        item(5, 2, int(12 + longe), "1", "1.00");
        c->commit();
        TTicketMedio t(*c, 1, QStringLiteral("LOJA"));
        const QString literal = t.MontarDados(periodo(), QDateTime(QDate(2026, 12, 16), QTime(10, 0)));
        // PAO is 4 + 8 + 4 = 16 from codes 2 and 10 plus the offset, in two sales although sale 1
        // holds it twice. The last code was never registered and forms the group without a name.
        EXPECT_TRUE(literal.contains(QStringLiteral(
            ",produtos:[{n:\"PAO\",q:4,v:16,nv:2},{n:\"LEITE\",q:3,v:9,nv:1},{n:\"\",q:1,v:1,nv:1}],")))
            << longe << literal.toStdString();
    }
}

// Reads handed in by reads run before Executar returns: on the side connections, or all on the
// own one while it holds work not committed (which only it sees). With one reader a failure is
// thrown and the reads handed in before it do not start; outside a run nothing is handed in.
TEST_F(Ticket, ParallelReadsHandInFurtherReads)
{
    // Tells which connection a read ran on: seller 77 is inserted below but not committed, so
    // another connection counts 0 and the one that inserted it counts 1.
    auto novos = [](db::Connection &cx) {
        db::Query q(cx);
        q.exec(QStringLiteral("SELECT COUNT(*) FROM VENDEDORES WHERE CODIGO = 77"));
        q.next();
        return int(q.field(0).asInt());
    };
    paineis::TLeiturasParalelas leitores(4, QStringLiteral("Teste"));
    for (const bool pendente : {false, true}) {
        if (pendente)
            c->execute(QStringLiteral("INSERT INTO VENDEDORES (CODIGO, NOME) VALUES (77, 'NOVO')"));
        // Reads may run at the same time on several threads, so the shared set is guarded. The
        // query itself runs before the lock is taken and does not hold up the others.
        std::mutex guarda;
        std::multiset<int> vistos; // depth * 10 + what the read saw
        // A std::function rather than auto, because the body has to name itself to hand in the
        // next level. It captures itself by reference and must outlive the queued reads, which
        // holds since Executar returns only after they have run. It hides the fixture's ler in
        // this block.
        std::function<void(db::Connection &, int)> ler = [&](db::Connection &cx, int nivel) {
            const int n = novos(cx);
            {
                const std::lock_guard<std::mutex> g(guarda);
                vistos.insert(nivel * 10 + n);
            }
            // Level 1 hands in two reads, level 2 one and level 3 none, which ends the recursion.
            // The level is captured by value because the parameter is gone by the time a queued
            // read runs.
            for (int i = 0; i < 3 - nivel; ++i)
                leitores.Acrescentar([&, nivel](db::Connection &x) { ler(x, nivel + 1); });
        };
        std::vector<paineis::TLeiturasParalelas::TTarefa> tarefas;
        for (int i = 0; i < 3; ++i)
            tarefas.push_back([&](db::Connection &x) { ler(x, 1); });
        leitores.Executar(*c, tarefas, 9);
        // 3 reads, each handing in 2, each of those 1.
        const int n = pendente ? 1 : 0;
        // Three reads at level 1, six at level 2 and six at level 3, fifteen in all. A multiset is
        // compared because the order of parallel reads is not fixed. In the second pass each entry
        // must end in 1, so a single read on a side connection would show as 10, 20 or 30.
        EXPECT_EQ(vistos, (std::multiset<int>{10 + n, 10 + n, 10 + n, 20 + n, 20 + n, 20 + n, 20 + n, 20 + n, 20 + n,
                                              30 + n, 30 + n, 30 + n, 30 + n, 30 + n, 30 + n}))
            << pendente;
    }
    // Drops seller 77, which was never committed.
    c->rollback();

    paineis::TLeiturasParalelas um(1, QStringLiteral("Teste"));
    int feitas = 0;
    const std::vector<paineis::TLeiturasParalelas::TTarefa> falha{
        [&](db::Connection &) {
            ++feitas;
            um.Acrescentar([&](db::Connection &) { ++feitas; });
            throw std::runtime_error("primeira");
        },
        [&](db::Connection &) { ++feitas; }};
    try {
        um.Executar(*c, falha, 1);
        ADD_FAILURE() << "no failure thrown";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "primeira");
    }
    // Only the first read got to run: the one it handed in and the second of the list would each
    // have raised the count. The variable is not locked, as this object has one reader.
    EXPECT_EQ(feitas, 1);
    // A read handed in that fails is thrown too, and the computation after it runs again.
    const std::vector<paineis::TLeiturasParalelas::TTarefa> depois{
        [&](db::Connection &) { um.Acrescentar([](db::Connection &) { throw std::runtime_error("acrescida"); }); }};
    // The same object is used again after a failed run, so a failure must leave neither a stored
    // exception nor waiting reads behind for the next call.
    EXPECT_THROW(um.Executar(*c, depois, 1), std::runtime_error);
    // A read handed in ahead runs before those waiting, the others after them.
    QString ordem;
    um.Executar(*c,
                {[&](db::Connection &) {
                     ordem += QLatin1Char('a');
                     um.Acrescentar([&](db::Connection &) { ordem += QLatin1Char('x'); });
                     um.Acrescentar([&](db::Connection &) { ordem += QLatin1Char('y'); }, true);
                 },
                 [&](db::Connection &) { ordem += QLatin1Char('b'); }},
                2);
    // After a the queue holds b; x goes to its end, and y, handed in with true, goes to its front,
    // giving y, b, x. The fixed order can be checked only because there is a single reader. The
    // local ordem hides the fixture's member.
    EXPECT_EQ(ordem, QStringLiteral("aybx"));
    // Called after the run has ended, so there is nothing to take the read and a logic_error
    // reports the misuse instead of keeping it for a later run.
    EXPECT_THROW(um.Acrescentar([](db::Connection &) {}), std::logic_error);
}
