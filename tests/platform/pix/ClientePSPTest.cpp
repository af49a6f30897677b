/*
 * Drives the Pix client against a fake PSP owned by the fixture and checks both ends of each
 * exchange: what the client hands back and what the fake recorded. The fixture supplies endpoints
 * and credentials that the fake accepts, and a test that wants a refusal spoils one field in its
 * own copy. Any special answer has to be set on the fake before the client call that should
 * receive it. Calls report success as a bool, and the reason for a failure travels in the Problema
 * argument.
 */
#include "platform/pix/BrCode.h"
#include "platform/pix/ClientePSP.h"
#include "tests/fakes/CertificadosTeste.h"
#include "tests/fakes/FakePsp.h"

#include <gtest/gtest.h>

using namespace pix;
using db::Decimal;

namespace {

// GoogleTest builds a new fixture for each test, so the token count, charges and refunds recorded
// by psp start afresh. The exact counts below depend on that.
struct ClientePSPTest : ::testing::Test {
    fakes::FakePsp psp;
    CredenciaisPSP cred() const
    {
        CredenciaisPSP c;
        c.clientId = fakes::FakePsp::clientId();
        c.clientSecret = fakes::FakePsp::clientSecret();
        c.arqPfx = fakes::certificadosTeste().clientePfx;
        c.senhaPfx = fakes::certificadosTeste().senhaPfx;
        c.caConfiavel = fakes::certificadosTeste().caPem;
        c.timeoutMs = 5000;
        return c;
    }
    EnderecosPSP end() const { return {psp.base(), psp.urlToken(), QStringLiteral("cob.write cob.read")}; }
};

} // namespace

TEST_F(ClientePSPTest, CobrancaConsultaEPagamentoComUmSoToken)
{
    ClientePSP c(end(), cred());
    PedidoCobranca p;
    p.chave = QStringLiteral("loja@exemplo.com.br");
    p.expiracaoSeg = 600;
    p.valor = Decimal::fromString(QStringLiteral("60"));
    p.solicitacao = QStringLiteral("Venda 7");
    p.cpf = QStringLiteral("12345678909");
    p.nome = QStringLiteral("Maria");
    Cobranca cob;
    Problema prob;
    ASSERT_TRUE(c.criarCobranca(p, cob, prob)) << prob.texto().toStdString();
    EXPECT_EQ(cob.status, QStringLiteral("ATIVA"));
    // the copy-and-paste text is a dynamic BR Code pointing at the charge's location
    EXPECT_TRUE(crcConfere(cob.pixCopiaECola)) << cob.pixCopiaECola.toStdString();
    EXPECT_TRUE(cob.pixCopiaECola.startsWith(QStringLiteral("000201010212"))) << cob.pixCopiaECola.toStdString();
    ASSERT_FALSE(cob.location.isEmpty());
    // Field 00 holds the 14 characters of br.gov.bcb.pix, and field 25 follows with its length and
    // the location. The size is inserted without padding, so it matches the two-digit length field
    // only for locations of 10 to 99 characters.
    EXPECT_TRUE(cob.pixCopiaECola.contains(QStringLiteral("0014br.gov.bcb.pix25%1%2").arg(cob.location.size()).arg(cob.location)));
    // Field 62 is 7 characters long and holds subfield 05 with the 3 characters ***. 6304
    // announces the four CRC digits.
    EXPECT_TRUE(cob.pixCopiaECola.contains(QStringLiteral("62070503***6304")));
    const auto f = psp.cobranca(cob.txid);
    // The amount was given as "60" but has to travel with two decimals.
    EXPECT_EQ(f.valor, QStringLiteral("60.00"));
    EXPECT_EQ(f.expiracao, 600);
    EXPECT_EQ(f.cpf, QStringLiteral("12345678909"));

    psp.pagar(cob.txid, QStringLiteral("E0000000020261217PAGO0001"));
    Cobranca lida;
    ASSERT_TRUE(c.consultarCobranca(cob.txid, lida, prob));
    EXPECT_EQ(lida.status, QStringLiteral("CONCLUIDA"));
    EXPECT_EQ(lida.e2eid, QStringLiteral("E0000000020261217PAGO0001"));
    EXPECT_EQ(psp.tokensEmitidos(), 1);   // the token is kept until it expires
    EXPECT_TRUE(c.temToken());
}

TEST_F(ClientePSPTest, RecusasChegamComoTituloEDetalhe)
{
    ClientePSP c(end(), cred());
    psp.recusarProximaCobranca(QStringLiteral("Cobranca invalida."), QStringLiteral("Chave nao pertence ao recebedor."));
    PedidoCobranca p;
    p.valor = Decimal::fromString(QStringLiteral("1"));
    Cobranca cob;
    Problema prob;
    EXPECT_FALSE(c.criarCobranca(p, cob, prob));
    EXPECT_EQ(prob.texto(), QStringLiteral("Cobranca invalida. Chave nao pertence ao recebedor."));

    CredenciaisPSP errada = cred();
    errada.clientSecret = QStringLiteral("outro");
    ClientePSP c2(end(), errada);
    // prob still holds the first refusal, so this call must replace both its status and its text.
    EXPECT_FALSE(c2.criarCobranca(p, cob, prob));
    EXPECT_EQ(prob.status, 401);
    EXPECT_EQ(prob.texto(), QStringLiteral("invalid_client Credenciais invalidas"));
}

TEST_F(ClientePSPTest, ClienteSemCertificadoERecusado)
{
    CredenciaisPSP semCert = cred();
    // Id and secret stay correct, which leaves the missing certificate as the only cause of the
    // failure.
    semCert.arqPfx.clear();
    ClientePSP c(end(), semCert);
    PedidoCobranca p;
    p.valor = Decimal::fromString(QStringLiteral("1"));
    Cobranca cob;
    Problema prob;
    EXPECT_FALSE(c.criarCobranca(p, cob, prob));
    // Status 0 sets this apart from the 401 above: no HTTP answer arrived, and the fake issued
    // neither token nor charge.
    EXPECT_EQ(prob.status, 0);
    EXPECT_TRUE(psp.txids().isEmpty());
    EXPECT_EQ(psp.tokensEmitidos(), 0);
}

TEST_F(ClientePSPTest, DevolucaoPeloE2eidEIdEPixRecebidosDoPeriodo)
{
    ClientePSP c(end(), cred());
    QString status;
    Problema prob;
    psp.respostaDevolucao(fakes::FakePsp::Devolucao::EmProcessamento);
    ASSERT_TRUE(c.devolver(QStringLiteral("E123"), QStringLiteral("DEV5"), Decimal::fromString(QStringLiteral("40")), status, prob));
    EXPECT_EQ(status, QStringLiteral("EM_PROCESSAMENTO"));
    // The fake logs a refund as end-to-end id, refund id and amount, the 40 again gaining its two
    // decimals.
    EXPECT_EQ(psp.devolucoesPedidas(), QStringList{QStringLiteral("E123/DEV5/40.00")});

    psp.definirRecebidos(3);
    std::vector<PixRecebido> lista;
    const QDateTime ini(QDate(2026, 12, 10), QTime(0, 0)), fim(QDate(2026, 12, 17), QTime(23, 59, 59));
    ASSERT_TRUE(c.pixRecebidos(ini, fim, 0, 100, lista, prob));
    ASSERT_EQ(lista.size(), 3u);
    EXPECT_EQ(lista[1].valor, Decimal::fromString(QStringLiteral("1.01")));
    EXPECT_EQ(lista[2].infoPagador, QStringLiteral("Pagador 2"));
    EXPECT_TRUE(psp.consultasRecebidas().value(0).contains(QStringLiteral("paginacao.itensPorPagina=100")));
}
