// The financial-conciliation event against the fake tax authority: what is sent (checked against the
// official schemas), what is recorded, and how attempts are reused, answered and cancelled.
#include "payment/econf/ui/ConcFinanceira.h"
#include "payment/econf/DmECONF.h"
#include "ui/Dialogo.h"

#include "platform/crypt/Segredo.h"
#include "dfe/EventoConciliacao.h"
#include "dfe/GeradorNFe.h"
#include "dfe/ValidadorSchema.h"
#include "fakes/AmostraNFCe.h"
#include "fakes/CertificadosTeste.h"
#include "fakes/FakeSefaz.h"
#include "fiscal/nfce/DmNFe.h"
#include "tests/core/data/ApoioCodigos.h"

#include <gtest/gtest.h>

using fakes::FakeSefaz;

namespace {

// This pair goes to the parameters row, to the fake authority and into the generated note, so a
// new code reaches them together. The id is the exception: the row writes IDTOKEN as the literal
// '1', which has to be changed by hand along with kCsc.id.
const dfe::Csc kCsc{1, QStringLiteral("123456789012345678901234567890123456")};

// Each test starts with one closed sale, 50, whose note the fake has already authorised and whose
// three payments cover the cases of the event: two that belong in it and one that does not.
class EconfTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dfe::defineDiretorioSchemas(QStringLiteral(VAREJO_SCHEMAS_NFE));
        const auto &t = fakes::certificadosTeste();
        m = std::make_unique<apoio::Modulo>(QStringLiteral("econf"));
        m->d().idEmpresa = 1;
        // The company takes the CNPJ of the test certificate, so the issuer in the database and
        // the holder of the signing certificate are the same.
        apoio::inserirMinimo(*m, QStringLiteral("EMPRESA"),
                             {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("CNPJ"), t.cnpj},
                              {QStringLiteral("RAZAO"), QStringLiteral("EMPRESA TESTE LTDA")}, {QStringLiteral("UF"), QStringLiteral("SP")}});
        // MATCHING (EMPRESA) overwrites a row that company 1 may already have instead of adding a
        // second one. The certificate password and the token are stored in their protected form,
        // as the program expects to read them.
        m->sql(QStringLiteral("UPDATE OR INSERT INTO VENDAS_PARAMETROS (EMPRESA, UF, AMBIENTE, CAMINHO_CERTIFICADO, SENHACERTIFICADO, "
                              "IDTOKEN, TOKEN, AGUARDAR, TENTATIVAS, INTERVALO, SSL_TIPO, VERSAOQRCODE) VALUES "
                              "(1, 'SP', 1, :CERT, :SENHA, '1', :TOKEN, 0, 1, 0, 5, 2) MATCHING (EMPRESA)"),
               {{QStringLiteral("CERT"), t.clientePfx}, {QStringLiteral("SENHA"), cripto::protegerSegredo(t.senhaPfx)},
                {QStringLiteral("TOKEN"), cripto::protegerSegredo(kCsc.codigo)}});
        fake = std::make_unique<FakeSefaz>();
        fake->defineCsc(kCsc.id, kCsc.codigo);
        // The state, model and environment served here have to match the note sent by autorizada
        // and the UF written in the rows above.
        fake->atende(QStringLiteral("SP"), dfe::Modelo::NFCe, dfe::Ambiente::Homologacao);
        nfe = std::make_unique<TdmNFe>(m->d());
        nfe->CadeiaCertificados = t.caPem;
        nfe->TempoLimiteMs = 5000;
        dm = std::make_unique<econf::TDmECONF>(m->d());
        // A plain pointer: nfe keeps the ownership and has to outlive dm.
        dm->NFe = nfe.get();

        // Runs after nfe is configured, because it sends a real request to the fake. The returned
        // key is the one the events refer to.
        chave = autorizada(1, 501);
        apoio::inserirMinimo(*m, QStringLiteral("VENDAS_MASTER"), {{QStringLiteral("CODIGO"), 50}, {QStringLiteral("SITUACAO"), QStringLiteral("F")}});
        // With TP_INTEGRA 2, payments 1 and 2 enter the event, 60.00 as T_PAG 03 (type C) and
        // 25.00 as 04 (type E). The third one, with TP_INTEGRA 1, is left out, so an event has two
        // detail rows.
        pagamento(1, "C", "60.00", "2", "VISA", "16501555000157", "");
        pagamento(2, "E", "25.00", "2", "MASTERCARD", "01425787000104", "");
        pagamento(3, "C", "15.00", "1", "VISA", "", "");   // paid through TEF: not in the event
    }

    // Generates, signs and authorises a note at the fake, then records it as the note of sale 50.
    // ConfiguraNFe comes first, since the certificate and the client are taken from nfe
    // afterwards.
    QString autorizada(int codigo, qint64 numero)
    {
        nfe->ConfiguraNFe(QStringLiteral("NFCe"));
        dfe::Assinador a(nfe->Certificado());
        dfe::Documento d = fakes::amostraNFCe(2, numero);
        const dfe::NFeGerada g = dfe::geraNFe(d, a, kCsc);
        const dfe::RespostaSefaz r = nfe->Cliente().autoriza(g.xml, g.chave, 1);
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        // On a refusal the row is still written and the test goes on with a failure recorded.
        EXPECT_EQ(r.cStat, 100);
        // EnviarECONF receives just the sale code; this row is where the set-up ties sale 50 to
        // the key of its note.
        apoio::inserirMinimo(*m, QStringLiteral("NFCE_MASTER"),
                             {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("NUMERO"), numero}, {QStringLiteral("FK_VENDA"), 50},
                              {QStringLiteral("SITUACAO"), QStringLiteral("T")}, {QStringLiteral("CHAVE"), g.chave},
                              {QStringLiteral("MODELO"), QStringLiteral("65")}});
        return g.chave;
    }
    // Adds a payment row to sale 50. The amount goes from text to Decimal, with no floating point
    // between, and the authorisation code comes from the row's code: 1 gives AUT1.
    void pagamento(int codigo, const char *tipo, const char *valor, const char *integra, const char *bandeira, const char *cnpjIf,
                   const char *cnpjPag)
    {
        apoio::inserirMinimo(*m, QStringLiteral("VENDAS_FPG"),
                             {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("VENDAS_MASTER"), 50}, {QStringLiteral("ID_FORMA"), 0},
                              {QStringLiteral("TIPO"), QString::fromLatin1(tipo)},
                              {QStringLiteral("VALOR"), QVariant::fromValue(db::Decimal::fromString(QString::fromLatin1(valor)))},
                              {QStringLiteral("TP_INTEGRA"), QString::fromLatin1(integra)},
                              {QStringLiteral("BANDEIRA"), QString::fromLatin1(bandeira)},
                              {QStringLiteral("CNPJ_ADQUIRENTE"), QString::fromLatin1(cnpjIf)},
                              {QStringLiteral("CNPJ_PAG"), QString::fromLatin1(cnpjPag)},
                              {QStringLiteral("CODIGOAUTORIZACAO"), QStringLiteral("AUT%1").arg(codigo)},
                              {QStringLiteral("FEZ_TEF"), QString::fromLatin1(*integra == '1' ? "S" : "N")}});
    }
    // Reads the first value of the query as an integer, so it serves for counts and for a single
    // numeric column alike.
    int linhas(const QString &sql) { return m->valor(sql).toInt(); }
    // Trimmed so that blanks padding the column do not break the comparison with the plain status
    // text.
    QString status(int codigo)
    {
        return m->valor(QStringLiteral("SELECT STATUS FROM CONC_FINANCEIRA WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}}).toString().trimmed();
    }

    // The order of these members matters: they are destroyed from the last to the first, so dm
    // goes before the nfe it points to, and both go before the database module they were built on.
    std::unique_ptr<apoio::Modulo> m;
    std::unique_ptr<FakeSefaz> fake;
    std::unique_ptr<TdmNFe> nfe;
    std::unique_ptr<econf::TDmECONF> dm;
    QString chave;
};

} // namespace

// Builds the messages directly and validates them without sending anything; from the fixture it
// needs the certificate and the key.
TEST_F(EconfTest, TheEventsValidateAgainstTheOfficialSchemas)
{
    dfe::Assinador a(nfe->Certificado());
    dfe::PagamentoConciliado completo{QStringLiteral("03"), db::Decimal::fromString(QStringLiteral("60.00")), QDate(2026, 12, 17),
                                      QStringLiteral("11222333000181"), QStringLiteral("CE"), QStringLiteral("16501555000157"),
                                      QStringLiteral("01"), QStringLiteral("AUT1")};
    // Just the form of payment, the amount and the date are filled. Next to the complete one, it
    // checks that the optional fields can be missing without breaking the schema.
    dfe::PagamentoConciliado simples{QStringLiteral("04"), db::Decimal::fromString(QStringLiteral("25.00")), QDate(2026, 12, 17),
                                     {}, {}, {}, {}, {}};
    const dfe::EventoNFe ev = dfe::eventoConciliacao(chave, QStringLiteral("11222333000181"), dfe::Ambiente::Homologacao,
                                                     QDateTime::currentDateTime(), 1, QStringLiteral("1.00"), {completo, simples});
    const QByteArray env = dfe::mensagemEnvEvento(dfe::eventoAssinado(ev, a), 1);
    // The schema is named literally here and compared with schemaEnvio() below, so a wrong name
    // returned by the event cannot hide behind a validation that used it.
    const auto f1 = dfe::validaXml(env, QStringLiteral("envEventoEConf_v1.00.xsd"));
    EXPECT_TRUE(f1.empty()) << (f1.empty() ? "" : f1.front().mensagem.toStdString());
    EXPECT_EQ(ev.schemaEnvio(), QStringLiteral("envEventoEConf_v1.00.xsd"));

    const dfe::EventoNFe canc = dfe::eventoCancConciliacao(chave, QStringLiteral("11222333000181"), dfe::Ambiente::Homologacao,
                                                           QDateTime::currentDateTime(), 1, QStringLiteral("1.00"),
                                                           QStringLiteral("135260000000001"));
    const auto f2 = dfe::validaXml(dfe::mensagemEnvEvento(dfe::eventoAssinado(canc, a), 1), canc.schemaEnvio());
    EXPECT_TRUE(f2.empty()) << (f2.empty() ? "" : f2.front().mensagem.toStdString());
}

TEST_F(EconfTest, AnEventRegistersOnceWithTheDetailsOfTheCardRowsNotIntegrated)
{
    const econf::TResultadoECONF r = dm->EnviarECONF(50);
    // An ASSERT, since the checks below look up rows by r.FkConc, which means nothing after a
    // failed send.
    ASSERT_TRUE(r.Ok) << r.Erro.toStdString() << r.Mensagem.toStdString();
    EXPECT_EQ(r.CodStatus, 135);
    EXPECT_FALSE(r.Protocolo.isEmpty());
    EXPECT_EQ(status(r.FkConc), QStringLiteral("REGISTRADO"));
    EXPECT_EQ(linhas(QStringLiteral("SELECT COUNT(*) FROM CONC_FINANCEIRA_DET WHERE FK_CONC = %1").arg(r.FkConc)), 2);
    // T_PAG tells the two details apart: 04 is payment 2, with its acquirer's CNPJ, and 03 is
    // payment 1, whose VISA became 01.
    EXPECT_EQ(m->valor(QStringLiteral("SELECT CNPJ_IF FROM CONC_FINANCEIRA_DET WHERE T_PAG = '04'")).toString().trimmed(),
              QStringLiteral("01425787000104"));
    EXPECT_EQ(m->valor(QStringLiteral("SELECT T_BAND FROM CONC_FINANCEIRA_DET WHERE T_PAG = '03'")).toString(), QStringLiteral("01"));

    const int antes = fake->requisicoes();
    const econf::TResultadoECONF de_novo = dm->EnviarECONF(50);
    EXPECT_TRUE(de_novo.Ok);
    EXPECT_EQ(de_novo.Mensagem, QStringLiteral("ECONF ja registrado para esta nota"));
    EXPECT_EQ(fake->requisicoes(), antes) << "nothing sent again";
}

TEST_F(EconfTest, AnswersThatCountAsRegisteredAndARejectedRowReused)
{
    struct Caso { int cStat; const char *status; bool ok; };
    // The order matters: the rejections come first so that the last attempt finds a rejected row
    // to reuse. After a 135 the sale counts as registered and nothing more would be sent.
    const Caso casos[] = {{999, "REJEITADO", false}, {215, "REJEITADO", false}, {135, "REGISTRADO", true}};
    int primeiro = 0;
    for (const Caso &k : casos) {
        // 135 is what the fake answers by itself, so no answer is scripted for it. Getting it also
        // shows that each scripted answer served one request.
        if (k.cStat != 135)
            fake->proximaFalha(FakeSefaz::Falha::Rejeita, k.cStat, QStringLiteral("resposta %1").arg(k.cStat));
        const econf::TResultadoECONF r = dm->EnviarECONF(50);
        EXPECT_EQ(r.Ok, k.ok) << k.cStat;
        EXPECT_EQ(r.CodStatus, k.cStat);
        EXPECT_EQ(status(r.FkConc), QString::fromLatin1(k.status)) << k.cStat;
        if (!primeiro)
            primeiro = r.FkConc;
        EXPECT_EQ(r.FkConc, primeiro) << "the rejected row is reused";
    }
    // Three attempts leave one event with two details; had they been added at each attempt, there
    // would be six.
    EXPECT_EQ(linhas(QStringLiteral("SELECT COUNT(*) FROM CONC_FINANCEIRA")), 1);
    EXPECT_EQ(linhas(QStringLiteral("SELECT COUNT(*) FROM CONC_FINANCEIRA_DET")), 2) << "details rewritten, not added";
    // The rejected attempts did not use up a sequence number.
    EXPECT_EQ(linhas(QStringLiteral("SELECT N_SEQ_EVENTO FROM CONC_FINANCEIRA")), 1);

    // a cancellation: the next event of the key takes the next sequence
    const econf::TResultadoECONF c = dm->CancelarECONF(primeiro);
    ASSERT_TRUE(c.Ok) << c.Erro.toStdString() << c.Mensagem.toStdString();
    EXPECT_EQ(status(primeiro), QStringLiteral("CANCELADO"));
    int seq = 2;
    // Rejeita is here just the means of choosing the answer's code: 136 and 573 count as
    // registered. The first takes sequence 2 and the second 3, each in a new row, as a cancelled
    // one is not reused.
    for (int cStat : {136, 573}) {
        fake->proximaFalha(FakeSefaz::Falha::Rejeita, cStat, QStringLiteral("resposta %1").arg(cStat));
        const econf::TResultadoECONF novo = dm->EnviarECONF(50);
        EXPECT_TRUE(novo.Ok) << cStat;
        EXPECT_NE(novo.FkConc, primeiro);
        EXPECT_EQ(status(novo.FkConc), QStringLiteral("REGISTRADO")) << cStat;
        EXPECT_EQ(m->valor(QStringLiteral("SELECT N_SEQ_EVENTO FROM CONC_FINANCEIRA WHERE CODIGO = %1").arg(novo.FkConc)).toInt(), seq++);
        // Cancelled directly in the table to free the sale for the next turn. Left REGISTRADO, the
        // next EnviarECONF would answer that the note is already registered, without a request or
        // a new sequence.
        m->sql(QStringLiteral("UPDATE CONC_FINANCEIRA SET STATUS = 'CANCELADO' WHERE CODIGO = %1").arg(novo.FkConc));
    }
}

TEST_F(EconfTest, NothingToSendOrToCancel)
{
    m->sql(QStringLiteral("UPDATE VENDAS_FPG SET TP_INTEGRA = '1' WHERE CODIGO IN (1, 2)"));
    const int antes = fake->requisicoes();
    const econf::TResultadoECONF r = dm->EnviarECONF(50);
    // Having nothing to send is not Ok, yet Erro stays empty, which lets a caller tell it from a
    // failure. No request is made and no row is left.
    EXPECT_FALSE(r.Ok);
    EXPECT_TRUE(r.Erro.isEmpty());
    EXPECT_EQ(fake->requisicoes(), antes);
    EXPECT_EQ(linhas(QStringLiteral("SELECT COUNT(*) FROM CONC_FINANCEIRA")), 0);

    // A rejected event without a protocol: the cancellation is refused with a message and the row
    // keeps its status.
    m->sql(QStringLiteral("INSERT INTO CONC_FINANCEIRA (CODIGO, FK_VENDA, CHAVE_NFE, N_SEQ_EVENTO, TP_EVENTO, STATUS) "
                          "VALUES (77, 50, :K, 1, '110750', 'REJEITADO')"), {{QStringLiteral("K"), chave}});
    const econf::TResultadoECONF c = dm->CancelarECONF(77);
    EXPECT_FALSE(c.Ok);
    EXPECT_EQ(c.Erro, QStringLiteral("ECONF original sem protocolo - nada a cancelar."));
    EXPECT_EQ(status(77), QStringLiteral("REJEITADO"));
}

TEST_F(EconfTest, TheScreenListsTheEventsOfThePeriodAndStatus)
{
    const econf::TResultadoECONF r = dm->EnviarECONF(50);
    ASSERT_TRUE(r.Ok);
    EXPECT_EQ(econf::NomeTipoEvento(QStringLiteral("110750")), QStringLiteral("ECONF"));
    EXPECT_EQ(econf::NomeTipoEvento(QStringLiteral("110751")), QStringLiteral("Cancelamento ECONF"));
    const QDate hoje = QDate::currentDate();
    // Both ends of the period are included: from today to today finds the event just sent, while a
    // period starting tomorrow does not.
    EXPECT_EQ(econf::CarregarEventos(m->d(), hoje, hoje, QStringLiteral("Todos")).size(), 1u);
    EXPECT_EQ(econf::CarregarEventos(m->d(), hoje, hoje, QStringLiteral("ERRO")).size(), 0u);
    EXPECT_EQ(econf::CarregarEventos(m->d(), hoje.addDays(1), hoje.addDays(2), QStringLiteral("Todos")).size(), 0u);
    // Changed before the form is built, so what it loads is already a status that cannot be
    // cancelled.
    m->sql(QStringLiteral("UPDATE CONC_FINANCEIRA SET STATUS = 'REJEITADO'"));
    TDialogo::ResponderEmOrdem({});
    // Clears the dialogs recorded so far, so the count of one below refers to Cancelar alone.
    TDialogo::LimparPedidos();
    econf::TfrmConcFinanceira tela(m->d());
    tela.Cancelar();
    ASSERT_EQ(TDialogo::Pedidos().size(), 1);
    EXPECT_EQ(TDialogo::Pedidos().first().Texto, QStringLiteral("So e possivel cancelar um ECONF com status REGISTRADO."));
    TDialogo::RemoverRespondedor();
}
