/*
 * Exercises NFC-e sending, querying and contingency against a fake authority and a migrated
 * database. The note is loaded into the component first, and the transmitter then sends whatever
 * the component holds. The contingency object shares that component and switches its emission
 * type, so the order of the steps in the long test matters.
 */
#include "ApoioRetransmissao.h"

#include "fiscal/nfce/TransmissorNFCe.h"

using namespace nfce;
using apoio::contaLog;

// A key is a run of 44 digits. The 43 digits in front are too short and must be skipped, a longer
// run yields 44 of its digits, and a text without one gives an empty string.
TEST(TransmissorNFCe, ChaveNoTexto)
{
    const QString k44 = QStringLiteral("35261211222333000181650010000000011123456780");
    EXPECT_EQ(TTransmissorNFCe::ExtrairChaveDeTexto(QString(43, u'1') + QStringLiteral(" e ") + k44), k44);
    EXPECT_EQ(TTransmissorNFCe::ExtrairChaveDeTexto(QString(50, u'5')), QString(44, u'5'));
    EXPECT_EQ(TTransmissorNFCe::ExtrairChaveDeTexto(QStringLiteral("sem chave 123")), QString());
}

TEST(TransmissorNFCe, EnvioConsultaEContingencia)
{
    TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("transmissor_nfce")));
    apoio::Ambiente amb;
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("transmissor_nfce"));
    auto con = banco.conectar();
    TComponenteNFCe comp;
    amb.configura(comp);
    TTransmissorNFCe t(&comp);

    // batch text that is no number: batch 1; an authorised 120 counts as success
    const dfe::NFeGerada g = amb.gera(1);
    comp.CarregarXML(g.xml);
    // The fake's reply is set before the call. Code 120 arrives through its refusal path, yet the
    // result must still be a success with a protocol.
    amb.fake->proximaFalha(fakes::FakeSefaz::Falha::Rejeita, 120, QStringLiteral("Autorizado fora de prazo"));
    TResultadoTransmissaoNFCe r = t.Enviar(QStringLiteral("abc"), false, true);
    EXPECT_TRUE(r.Sucesso);
    EXPECT_EQ(r.cStat, 120);
    EXPECT_EQ(r.Chave, g.chave);
    EXPECT_FALSE(r.Protocolo.isEmpty());

    // no answer: never raises, cStat 0 with the reason
    amb.fake->proximaFalha(fakes::FakeSefaz::Falha::Http500);
    // Nothing is reloaded, so this sends the same note again.
    r = t.Enviar(QStringLiteral("1"), false, true);
    EXPECT_FALSE(r.Sucesso);
    EXPECT_EQ(r.cStat, 0);
    EXPECT_TRUE(r.xMotivo.contains(QStringLiteral("HTTP 500")));
    // The second note was generated but never sent, so the authority does not know its key and
    // answers 217.
    EXPECT_EQ(t.Consultar(amb.gera(2).chave).cStat, 217);

    // manual contingency of this terminal: no question to the authority
    TLogNFCe log(*con);
    TContingenciaNFCe cont(*con, &comp, &log, QStringLiteral("CAIXA-01"));
    // The flag is stored in lower case on purpose: the reading must accept 's' as well as 'S'.
    con->execute(QStringLiteral("INSERT INTO VENDAS_TERMINAIS (NOME, CONTINGENCIA) VALUES ('CAIXA-01', 's')"));
    con->commit();
    // Counting requests before and after proves that Avaliar decided from the terminal's row
    // alone.
    const int pedidos = amb.fake->requisicoes();
    EXPECT_EQ(cont.Avaliar(), TStatusEmissao::seContingenciaManual);
    EXPECT_EQ(amb.fake->requisicoes(), pedidos);
    // Avaliar also sets the component's emission type: 9 is offline contingency, and it must
    // return to 1 once the manual flag is off.
    EXPECT_EQ(comp.TpEmis, 9);
    cont.DefinirContingenciaManual(false);
    EXPECT_EQ(cont.Avaliar(), TStatusEmissao::seOnline);
    EXPECT_EQ(comp.TpEmis, 1);
    EXPECT_EQ(contaLog(*con, QStringLiteral("EVENTO = 'CONTINGENCIA' AND MENSAGEM = 'Contingencia manual DESATIVADA no terminal CAIXA-01'")), 1);

    // Code 0 names no receipt, so nothing may be logged.
    cont.MarcarContingencia(0, QStringLiteral("x"), QStringLiteral("y"));
    EXPECT_EQ(contaLog(*con, QStringLiteral("EVENTO = 'CONTINGENCIA' AND MENSAGEM LIKE 'NFCe marcada%'")), 0);
    apoio::insere(*con, 7, QStringLiteral("G"), QString(), QString());
    cont.MarcarContingencia(7, QStringLiteral("Sem internet"), QString(300, u'j'));
    // The 300 characters given are cut to 256. The flag is part of the condition, so an unmarked
    // receipt would yield no row and read as 0.
    EXPECT_EQ(con->scalar(QStringLiteral("SELECT CHAR_LENGTH(X_JUST) FROM NFCE_MASTER WHERE CODIGO = 7 AND FLAG_CONTINGENCIA = 'S'")).toInt(), 256);
    con->commit();
    EXPECT_EQ(TContingenciaNFCe::StatusParaTipoEmissao(TStatusEmissao::seContingenciaManual), QStringLiteral("OF"));
}
