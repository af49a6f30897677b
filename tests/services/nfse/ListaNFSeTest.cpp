// The NFS-e list's rules on a migrated database: the statement per tab and search, the counters,
// the summary and totals, and the checks of the actions.
#include "services/nfse/ListaNFSe.h"

#include "base/log/Log.h"
#include "platform/db/Database.h"
#include "tests/support/BancoTeste.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

// GoogleTest finds this overload by argument-dependent lookup, so it has to sit in the global
// namespace, where QString is declared, and not in the anonymous one below. Without it a failed
// comparison would show a QString as a container of characters instead of readable text.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

using nfse::TFiltroListaNFSe;

// GoogleTest builds a new fixture object for each test, so both tests start from their own
// migrated database and the same seven rows. The cancellation written by the second test therefore
// can't disturb the counts of the first.
class ListaNFSe : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log is pointed at the test's own folder before anything can fail, because the first
        // test later opens the NFSe.log written below it.
        pasta = teste::PastaPrograma(QStringLiteral("nfse_lista"));
        TLog::DefinirPastaPrograma(pasta);
        c = banco.conectar();
        teste::InserirMinimo(*c, QStringLiteral("PESSOA"), {{QStringLiteral("CODIGO"), 10}, {QStringLiteral("RAZAO"), QStringLiteral("MARIA DA SILVA")}},
                             QStringLiteral("X"));
        teste::InserirMinimo(*c, QStringLiteral("PESSOA"), {{QStringLiteral("CODIGO"), 11}, {QStringLiteral("RAZAO"), QStringLiteral("JOAO PEREIRA")}},
                             QStringLiteral("X"));
        const QDate hoje = QDate::currentDate();
        int cod = 0;
        // Inserts one invoice whose CODIGO and NUMERO_RPS are both the running count of calls, so
        // the order of the calls below fixes the codes the tests expect. An omitted date is an
        // invalid QDate, which is replaced by today.
        auto linha = [&](const char *s, int cliente, const char *valor, int empresa = 1, QDate data = QDate()) {
            ++cod;
            teste::InserirMinimo(*c, QStringLiteral("NFSE_MASTER"),
                                 {{QStringLiteral("CODIGO"), cod}, {QStringLiteral("FKEMPRESA"), empresa}, {QStringLiteral("FK_CLIENTE"), cliente},
                                  {QStringLiteral("SITUACAO"), QString::fromLatin1(s)}, {QStringLiteral("NUMERO_RPS"), cod},
                                  {QStringLiteral("DATA_EMISSAO"), data.isValid() ? data : hoje},
                                  {QStringLiteral("VALOR_SERVICOS"), QVariant::fromValue(db::Decimal::fromString(QString::fromLatin1(valor)))}},
                                 QStringLiteral("X"));
        };
        // Rows 1 to 5 are the ones the filter lets through: one in state 1, two in state 2 worth
        // 100.50 + 200 = 300.50, one in state 3 worth 30 and one in state 4 worth 40.
        linha("1", 10, "10");
        linha("2", 10, "100.50");
        linha("2", 11, "200");
        linha("3", 10, "30");
        linha("4", 11, "40");
        // Rows 6 and 7 carry 999 in state 2, so a filter that let either through would show at
        // once: the authorised sum would be 1299.50 instead of 300.50.
        linha("2", 10, "999", 2);                      // another company
        linha("2", 10, "999", 1, hoje.addYears(-1));   // outside the period
        c->commit();
    }
    // Builds a filter for company 1 over six days, from five days ago to today. Rows dated today
    // must be found, so the end date counts as inside the period. Tab 0 stands for all states, and
    // 1 to 4 for the state of that number.
    TFiltroListaNFSe filtro(int aba, const QString &busca = {})
    {
        TFiltroListaNFSe f;
        f.empresa = 1;
        f.inicio = QDate::currentDate().addDays(-5);
        f.fim = QDate::currentDate();
        f.aba = aba;
        f.busca = busca;
        return f;
    }
    // Runs the list statement and flattens the result to "code:customer" pairs in row order, so
    // one string comparison checks filter, order and joined name together. SqlListaNFSe fills p
    // with the values that the query then binds.
    QString codigos(const TFiltroListaNFSe &f)
    {
        QVariantHash p;
        db::Query q(*c);
        q.exec(nfse::SqlListaNFSe(f, p), p);
        QStringList r;
        // Columns are read by position: 0 is the invoice code and 16 the customer's name. Adding
        // or moving a column before 16 in the statement breaks these expectations.
        while (q.next())
            r << q.field(0).asString() + u':' + q.field(16).asString();
        return r.join(u' ');
    }

    // The database is declared before the connection because members are destroyed in reverse
    // order: the connection is released first, while its database still exists.
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("nfse_lista"));
    std::unique_ptr<db::Connection> c;
    QString pasta;
};

TEST_F(ListaNFSe, AbasBuscaTotaisEResumo)
{
    // All five rows have the same issue date, so the falling codes also pin down how ties are
    // ordered.
    EXPECT_EQ(codigos(filtro(0)), QStringLiteral("5:JOAO PEREIRA 4:MARIA DA SILVA 3:JOAO PEREIRA 2:MARIA DA SILVA 1:MARIA DA SILVA"));
    EXPECT_EQ(codigos(filtro(2)), QStringLiteral("3:JOAO PEREIRA 2:MARIA DA SILVA"));
    EXPECT_EQ(codigos(filtro(4)), QStringLiteral("5:JOAO PEREIRA"));
    // A lower-case search finds the names stored in upper case; bound, not joined to the text.
    EXPECT_EQ(codigos(filtro(0, QStringLiteral("maria"))), QStringLiteral("4:MARIA DA SILVA 2:MARIA DA SILVA 1:MARIA DA SILVA"));
    QVariantHash p;
    const QString sql = nfse::SqlListaNFSe(filtro(0, QStringLiteral("o'hara")), p);
    EXPECT_FALSE(sql.contains(QStringLiteral("HARA")));
    // The search is upper-cased and wrapped in percent signs before binding. The apostrophe stays
    // single, as a bound value needs no escaping.
    EXPECT_EQ(p.value(QStringLiteral("BUSCA")).toString(), QStringLiteral("%O'HARA%"));
    EXPECT_EQ(codigos(filtro(0, QStringLiteral("o'hara"))), QString());

    // The filter names tab 2, yet all five invoices are counted: the totals disregard the tab, so
    // the other tabs' counters stay filled while one is selected.
    const auto t = nfse::TotaisListaNFSe(*c, filtro(2));
    EXPECT_TRUE(t.lido);
    EXPECT_EQ(t.quantidade, 5);
    EXPECT_EQ(t.porSituacao[1], 1);
    EXPECT_EQ(t.porSituacao[2], 2);
    EXPECT_EQ(t.porSituacao[3], 1);
    EXPECT_EQ(t.porSituacao[4], 1);
    EXPECT_EQ(t.autorizadas, db::Decimal::fromString(QStringLiteral("300.50")));
    // The summary takes the counter of the tab's state, and the overall quantity for tab 0, from
    // the same totals without another query.
    EXPECT_EQ(nfse::ResumoListaNFSe(t, 2), QStringLiteral("2 NFS-e no período"));
    EXPECT_EQ(nfse::ResumoListaNFSe(t, 1), QStringLiteral("1 NFS-e no período"));
    EXPECT_EQ(nfse::ResumoListaNFSe(t, 0), QStringLiteral("5 NFS-e no período"));
    // Each sum appears only where it belongs: tab 2 shows the authorised amount and a zero
    // cancelled one, tab 3 has no authorised amount, and tab 0 still shows the cancelled 30.
    EXPECT_EQ(nfse::TotalAutorizadasDaAba(t, 2), t.autorizadas);
    EXPECT_TRUE(nfse::TotalCanceladasDaAba(t, 2).isZero());
    EXPECT_TRUE(nfse::TotalAutorizadasDaAba(t, 3).isZero());
    EXPECT_EQ(nfse::TotalCanceladasDaAba(t, 0), db::Decimal::fromString(QStringLiteral("30")));
    const auto tm = nfse::TotaisListaNFSe(*c, filtro(0, QStringLiteral("joao")));
    EXPECT_EQ(tm.quantidade, 2);
    // A search counts and sums only the period's invoices of the company whose customer matches
    // (MARIA's invoices of the other company and of last year stay out), and none for no match.
    const auto tmaria = nfse::TotaisListaNFSe(*c, filtro(3, QStringLiteral("maria")));
    EXPECT_TRUE(tmaria.lido);
    EXPECT_EQ(tmaria.quantidade, 3);
    EXPECT_EQ(tmaria.porSituacao[1], 1);
    EXPECT_EQ(tmaria.porSituacao[2], 1);
    EXPECT_EQ(tmaria.porSituacao[3], 1);
    // A state without matching rows still has its entry, holding zero. JOAO's invoice in state 4
    // is excluded by the search.
    EXPECT_EQ(tmaria.porSituacao[4], 0);
    EXPECT_EQ(tmaria.autorizadas, db::Decimal::fromString(QStringLiteral("100.50")));
    EXPECT_EQ(tmaria.canceladas, db::Decimal::fromString(QStringLiteral("30")));
    const auto tnada = nfse::TotaisListaNFSe(*c, filtro(0, QStringLiteral("ninguem")));
    // An empty result is still a successful read. lido is what separates "nothing found" here from
    // the failed query below, since both give a quantity of zero.
    EXPECT_TRUE(tnada.lido);
    EXPECT_EQ(tnada.quantidade, 0);
    EXPECT_TRUE(tnada.autorizadas.isZero());

    // A failing query: zeros and the log line.
    db::Connection fechada;
    const auto z = nfse::TotaisListaNFSe(fechada, filtro(0));
    EXPECT_FALSE(z.lido);
    EXPECT_EQ(z.quantidade, 0);
    QFile log(QDir(pasta).filePath(QStringLiteral("logs/%1/NFSe.log").arg(QDate::currentDate().toString(Qt::ISODate))));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << log.fileName().toStdString();
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(QStringLiteral("contadores da lista")));

    QString titulo, msg;
    EXPECT_FALSE(nfse::PeriodoListaValido(QDate(2026, 12, 20), QDate(2026, 12, 19), titulo, msg));
    EXPECT_EQ(titulo, QStringLiteral("Período inválido"));
    EXPECT_EQ(msg, QStringLiteral("A data inicial está depois da final. Corrija o período e filtre de novo."));
    // An incomplete period is refused with an empty message. msg still holds the text of the
    // previous call, so this also shows that the function clears it.
    EXPECT_FALSE(nfse::PeriodoListaValido(QDate(), QDate(2026, 12, 19), titulo, msg));
    EXPECT_TRUE(msg.isEmpty());
    // Start and end on the same day form a valid one-day period.
    EXPECT_TRUE(nfse::PeriodoListaValido(QDate(2026, 12, 19), QDate(2026, 12, 19), titulo, msg));
}

TEST_F(ListaNFSe, AcoesExcluirLinkXmlECancelamento)
{
    QString t;
    // A pending record that has a protocol was received by the city hall, so the question warns
    // about a duplicate RPS. The next case has no protocol and gets the milder text.
    ASSERT_TRUE(nfse::PerguntaExcluirNFSe(QStringLiteral("1"), 7, 12, QStringLiteral("P123"), t));
    EXPECT_TRUE(t.startsWith(QStringLiteral("Excluir DEFINITIVAMENTE o registro 7 (RPS 12)?\r\n\r\nATENÇÃO: este lote FOI recebido pela prefeitura (protocolo P123)")));
    EXPECT_TRUE(t.endsWith(QStringLiteral("o RPS pode sair em duplicidade.")));
    ASSERT_TRUE(nfse::PerguntaExcluirNFSe(QStringLiteral("4"), 8, 13, QString(), t));
    EXPECT_TRUE(t.contains(QStringLiteral("Ele nunca foi aceito pela prefeitura e sairá da lista.\r\n\r\nO número do RPS não volta para a sequência.")));
    // For authorised and cancelled notes the function returns false, and the output text then
    // carries the reason for the refusal instead of a question.
    for (const char *s : {"2", "3"}) {
        EXPECT_FALSE(nfse::PerguntaExcluirNFSe(QString::fromLatin1(s), 9, 14, QString(), t));
        EXPECT_EQ(t, QStringLiteral("Só registro PENDENTE ou com ERRO pode ser excluído.\r\nNota autorizada: use F4 · Cancelar. Cancelada fica no histórico."));
    }

    EXPECT_TRUE(nfse::LinkVerificacaoAbrivel(QStringLiteral("https://www.nfse.gov.br/consulta?x=1")));
    // Surrounding blanks and the case of the scheme don't matter. The refusals below cover text
    // without a scheme, other schemes, and a scheme without a host.
    EXPECT_TRUE(nfse::LinkVerificacaoAbrivel(QStringLiteral(" HTTP://prefeitura.sc.gov.br/n")));
    EXPECT_FALSE(nfse::LinkVerificacaoAbrivel(QStringLiteral("35503082211222333000181000000000012261212345678901")));
    EXPECT_FALSE(nfse::LinkVerificacaoAbrivel(QStringLiteral("file:///etc/passwd")));
    EXPECT_FALSE(nfse::LinkVerificacaoAbrivel(QStringLiteral("javascript:alert(1)")));
    EXPECT_FALSE(nfse::LinkVerificacaoAbrivel(QStringLiteral("https://")));

    // The extension comes from the first character that isn't white space: a brace gives .json, an
    // angle bracket .xml, anything else .txt.
    EXPECT_EQ(nfse::ExtensaoCopiaXml(QStringLiteral("  {\"a\":1}")), QStringLiteral(".json"));
    EXPECT_EQ(nfse::ExtensaoCopiaXml(QStringLiteral("\n<NFSe/>")), QStringLiteral(".xml"));
    EXPECT_EQ(nfse::ExtensaoCopiaXml(QStringLiteral("texto")), QStringLiteral(".txt"));
    // The accents and the en dash make the comparison fail if the copy is written in an encoding
    // other than UTF-8.
    const QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><x>Serviço – manutenção</x>");
    const QString arq = nfse::GravarCopiaXml(pasta + QStringLiteral("/NFSe"), 5, xml);
    EXPECT_TRUE(arq.endsWith(QStringLiteral("/NFSe/Consulta/nfse_5.xml"))) << arq.toStdString();
    QFile f(arq);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), xml);

    // The reason is 900 characters plus two leading blanks. The blanks are trimmed and "CANCELADA:
    // " takes 11 characters, so 789 of the reason fit in the 800 that are stored.
    const QString motivo = QString(900, u'm');
    nfse::GravarCancelamentoNFSe(*c, 2, QStringLiteral("  ") + motivo);
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT SITUACAO FROM NFSE_MASTER WHERE CODIGO = 2")).toString(), QStringLiteral("3"));
    const QString gravado = c->scalar(QStringLiteral("SELECT MOTIVO FROM NFSE_MASTER WHERE CODIGO = 2")).toString();
    EXPECT_EQ(gravado.size(), 800);
    EXPECT_TRUE(gravado.startsWith(QStringLiteral("CANCELADA: mmm")));
    // The event text cuts the reason much shorter than MOTIVO does, to 150 characters, not
    // counting the prefix with the note's number.
    EXPECT_EQ(nfse::EventoCancelamentoNFSe(QStringLiteral("77"), motivo), QStringLiteral("NFS-e 77 CANCELADA: ") + QString(150, u'm'));
    EXPECT_EQ(nfse::CorSituacaoNFSe(QStringLiteral("4")), QStringLiteral("#DC3545"));
    // A state outside 1 to 4 still gets a colour instead of an empty string.
    EXPECT_EQ(nfse::CorSituacaoNFSe(QStringLiteral("9")), QStringLiteral("#0D6EFD"));
}

} // namespace
