/*
 * Checks the sale and cancellation XML, the SAT emulator and the loading of a SAT library by model
 * and path. Most emulator tests follow one path: a builder makes a valid request, the test may
 * spoil one part, the XML goes out under a session number, and lerResposta splits the answer text
 * into fields that are compared. The emulator keeps its sessions and numbering in static state,
 * outside the objects. Tests that expect exact coupon numbers therefore call esquecerSessoes
 * first, and the restart tests then name the state file again.
 */
#include "platform/sat/CFe.h"
#include "platform/sat/DispositivoSat.h"
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sat;

namespace {

// The amounts agree with one another: 3 x 14.10 = 42.30, and the payment of 50.00 covers it. The
// refusal test spoils one part at a time, so everything else here must stay acceptable to the
// emulator, or a case would fail for the wrong reason.
CFe cupomValido()
{
    CFe c;
    c.versao = QStringLiteral("0.08");
    // Both numbers must be the emulator's own; it answers 6010 when either is replaced.
    c.cnpjSH = c.cnpjEmit = QString::fromLatin1(kCnpjEmulador);
    c.ie = QString::fromLatin1(kIEEmulador);
    c.signAC = QStringLiteral("SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT");
    c.numeroCaixa = 3;
    ItemCFe i;
    i.nItem = 1;
    i.cProd = QStringLiteral("10");
    // The accent matters: the XML test expects this name to come out as "Pao de queijo".
    i.xProd = QStringLiteral("Pão de queijo");
    i.CFOP = QStringLiteral("5102");
    i.uCom = QStringLiteral("UN");
    i.qCom = Decimal::fromString(QStringLiteral("3"));
    i.vUnCom = Decimal::fromString(QStringLiteral("14.10"));
    // Set by hand, not derived, so it has to change together with qCom and vUnCom. Later tests
    // look for 42.30 in the returned XML.
    i.vProd = Decimal::fromString(QStringLiteral("42.30"));
    i.Orig = QStringLiteral("0");
    i.CSOSN = QStringLiteral("102");
    i.CSTPIS = i.CSTCOFINS = QStringLiteral("49");
    c.itens.push_back(i);
    c.pagamentos.push_back({QStringLiteral("01"), Decimal::fromString(QStringLiteral("50.00")), {}, {}});
    return c;
}

} // namespace

TEST(CFe, XmlDaVendaSemAcentosComGruposDoRegime)
{
    CFe c = cupomValido();
    c.docDest = QStringLiteral("52998224725");
    // The builder's own payment leaves the last two fields empty, so the cAdmC and cAut found
    // below can only come from this one.
    c.pagamentos.push_back({QStringLiteral("03"), Decimal::fromString(QStringLiteral("1.00")), QStringLiteral("999"), QStringLiteral("A1B2")});
    const QByteArray x = xmlVenda(c);
    EXPECT_TRUE(x.contains("<infCFe versaoDadosEnt=\"0.08\">"));
    // The till number 3 is padded with zeros to three digits.
    EXPECT_TRUE(x.contains("<numeroCaixa>003</numeroCaixa>"));
    EXPECT_TRUE(x.contains("<CPF>52998224725</CPF>"));
    EXPECT_TRUE(x.contains("<xProd>Pao de queijo</xProd>"));
    // The tax codes of the item choose the group names: CSOSN 102 gives ICMSSN102, and CSTPIS 49
    // gives PISSN.
    EXPECT_TRUE(x.contains("<ICMSSN102>"));
    EXPECT_TRUE(x.contains("<PISSN>"));
    EXPECT_TRUE(x.contains("<cAdmC>999</cAdmC>"));
    EXPECT_TRUE(x.contains("<cAut>A1B2</cAut>"));
    // Either element may stand at an indentation of three spaces; what counts is that the XML is
    // broken into lines.
    EXPECT_TRUE(x.contains("\n   <infCFe") || x.contains("\n   <ide>")) << x.toStdString();
}

TEST(CFe, VersaoDoLayoutLidaComVirgula)
{
    struct Caso { const char *texto, *versao; };
    // Only the texts with a comma give their own version. "0.08" with a point falls back to 0.09,
    // just like an empty or unreadable text.
    const Caso casos[] = {{"0,08", "0.08"}, {"0,07", "0.07"}, {"0.08", "0.09"}, {"", "0.09"}, {"x", "0.09"}};
    for (const Caso &k : casos)
        EXPECT_EQ(versaoLayout(QString::fromLatin1(k.texto)), QString::fromLatin1(k.versao)) << k.texto;
}

TEST(EmuladorSat, AceitaCupomValidoERespondeAMesmaSessaoDeNovo)
{
    // Sessions and numbering may be left over from an earlier test in the same process; without
    // this the first coupon need not be number 1.
    EmuladorSat::esquecerSessoes();
    EmuladorSat e;
    EXPECT_TRUE(e.consultarSat(1).contains(QLatin1String("|08000|")));
    const RespostaSat r = lerResposta(e.enviarDadosVenda(123456, QStringLiteral("12345678"), xmlVenda(cupomValido())));
    ASSERT_EQ(r.codigo, 6000) << r.bruta.toStdString();
    EXPECT_EQ(r.chave.size(), 44);
    EXPECT_EQ(r.numeroCFe, 1);
    EXPECT_EQ(r.numeroSerie, QStringLiteral("900004019"));
    EXPECT_EQ(r.dataEmissao, QDate::currentDate());
    EXPECT_TRUE(r.xml.contains("<vCFe>42.30</vCFe>"));
    // The query runs under its own session, 2, and asks for 123456. The same key comes back and
    // the sales count stays at 1, so the stored answer is repeated and no second coupon is issued.
    const RespostaSat de_novo = lerResposta(e.consultarNumeroSessao(2, QStringLiteral("12345678"), 123456));
    EXPECT_EQ(de_novo.chave, r.chave);
    EXPECT_EQ(EmuladorSat::vendasEmitidas(), 1);
    EXPECT_EQ(lerResposta(e.consultarNumeroSessao(3, QStringLiteral("12345678"), 999)).codigo, 11003);
}

TEST(EmuladorSat, RecusasDoEmulador)
{
    // The change is a plain function pointer, so the lambdas in the table cannot capture anything.
    // The message is compared only by its beginning.
    struct Caso { const char *nome; void (*mexe)(CFe &); int codigo; const char *mensagem; };
    // Each row breaks one rule. In the last one 42.29 is paid for a coupon of 42.30, one cent
    // short, and the message quotes the paid value.
    const Caso casos[] = {
        {"emitente real", [](CFe &c) { c.cnpjEmit = QStringLiteral("12345678000190"); }, 6010, "Emitente diferente"},
        {"software house real", [](CFe &c) { c.cnpjSH = QStringLiteral("12345678000190"); }, 6010, "CNPJ da software house"},
        {"sem itens", [](CFe &c) { c.itens.clear(); }, 6010, "CF-e sem itens."},
        {"item sem CFOP", [](CFe &c) { c.itens[0].CFOP = QStringLiteral(" "); }, 6010, "Item 1 sem CFOP."},
        {"sem pagamento", [](CFe &c) { c.pagamentos.clear(); }, 6010, "CF-e sem meio de pagamento."},
        {"pago a menos", [](CFe &c) { c.pagamentos[0].vMP = Decimal::fromString(QStringLiteral("42.29")); }, 6010, "Valor pago (42.29) menor"},
    };
    EmuladorSat e;
    for (const Caso &k : casos) {
        // A fresh coupon for each case, so one change does not carry over into the next.
        CFe c = cupomValido();
        k.mexe(c);
        // All the cases share session 7 and still expect their own message, so a refusal must not
        // be replayed for the next sale of that session.
        const RespostaSat r = lerResposta(e.enviarDadosVenda(7, QStringLiteral("12345678"), xmlVenda(c)));
        EXPECT_EQ(r.codigo, k.codigo) << k.nome;
        EXPECT_TRUE(r.mensagem.startsWith(QString::fromLatin1(k.mensagem))) << k.nome << ": " << r.mensagem.toStdString();
    }
    // The coupon is valid here; the empty activation code alone brings 6001.
    EXPECT_EQ(lerResposta(e.enviarDadosVenda(8, QString(), xmlVenda(cupomValido()))).codigo, 6001);
}

TEST(DispositivoSat, ModelosEBiblioteca)
{
    // With the last argument true the factory gives the emulator even for a library model with no
    // path.
    EXPECT_NE(dynamic_cast<EmuladorSat *>(criarDispositivo(QStringLiteral("satDinamico_cdecl"), {}, true).get()), nullptr);
    struct Caso { const char *modelo, *caminho, *erro; };
    // The first two rows expect a Windows-only message, so they hold on other systems only. The
    // stdcall row also has an empty path, yet the platform is what gets reported. A bare
    // "libsat.so" is refused for not being a full path, before any talk of a missing file.
    const Caso casos[] = {
        {"satDinamico_stdcall", "", "so funciona no Windows"},
        {"mfe_Integrador_XML", "", "so funciona no Windows"},
        {"satNenhum", "", "Nenhum modelo de SAT"},
        {"satDinamico_cdecl", "libsat.so", "caminho completo"},
        {"satDinamico_cdecl", "/nao/existe/libsat.so", "nao encontrada"},
    };
    for (const Caso &k : casos) {
        try {
            criarDispositivo(QString::fromLatin1(k.modelo), QString::fromLatin1(k.caminho), false);
            // Reached only when nothing was thrown; ADD_FAILURE records it and lets the remaining
            // cases run.
            ADD_FAILURE() << k.modelo;
        } catch (const ErroSat &e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QString::fromLatin1(k.erro))) << e.what();
        }
    }
    auto lib = criarDispositivo(QStringLiteral("satDinamico_cdecl"), QStringLiteral(VAREJO_SAT_FALSO), false);
    EXPECT_EQ(lerResposta(lib->consultarSat(5)).codigo, 8000);
    // The library answers "6|06001|1999|Codigo de ativacao abc recusado|||": the code is the
    // second field, read as 6001, and the message is the fourth, after 1999.
    const RespostaSat r = lerResposta(lib->enviarDadosVenda(6, QStringLiteral("abc"), "<CFe/>"));
    EXPECT_EQ(r.codigo, 6001);
    EXPECT_EQ(r.mensagem, QStringLiteral("Codigo de ativacao abc recusado"));
}

// The emulator keeps its last coupon number and its answers in a file: a program started again
// goes on numbering and still answers a session of before.
TEST(EmuladorSat, NumeracaoContinuaDepoisDeReiniciar)
{
    QTemporaryDir pasta;
    const QString arquivo = pasta.filePath(QStringLiteral("SatEmulador.json"));
    EmuladorSat::esquecerSessoes();
    EmuladorSat::definirArquivoEstado(arquivo);
    EmuladorSat e;
    const RespostaSat a = lerResposta(e.enviarDadosVenda(501, QStringLiteral("12345678"), xmlVenda(cupomValido())));
    ASSERT_EQ(a.numeroCFe, 1);
    // "Restart": the memory is gone, the file is read again.
    EmuladorSat::esquecerSessoes();
    EmuladorSat::definirArquivoEstado(arquivo);
    // The same object e is used across the "restart", which works because the state is static and
    // not held in the object.
    const RespostaSat b = lerResposta(e.enviarDadosVenda(502, QStringLiteral("12345678"), xmlVenda(cupomValido())));
    EXPECT_EQ(b.numeroCFe, 2);
    EXPECT_NE(b.chave, a.chave);
    // Session 501 was answered before the restart, so its key can only have come from the file.
    EXPECT_EQ(lerResposta(e.consultarNumeroSessao(3, QStringLiteral("12345678"), 501)).chave, a.chave);
    // Leaves no sessions of this test to those that run after it.
    EmuladorSat::esquecerSessoes();
}

namespace {

// The key is passed on as given, with or without the CFe prefix. The till number 7 differs from
// the 3 of the sale.
CancelamentoCFe pedidoCancelamento(const QString &chave)
{
    CancelamentoCFe c;
    c.chave = chave;
    c.cnpjSH = QString::fromLatin1(kCnpjEmulador);
    c.signAC = QStringLiteral("SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT");
    c.numeroCaixa = 7;
    return c;
}

} // namespace

TEST(CFe, XmlDoCancelamento)
{
    // With false as second argument the expected text runs on with no breaks between the tags. The
    // key goes in bare and gets the CFe prefix in chCanc.
    const QByteArray x = xmlCancelamento(pedidoCancelamento(QStringLiteral("35261211111111111111599000040190000011234567")), false);
    EXPECT_TRUE(x.contains("<CFeCanc><infCFe chCanc=\"CFe35261211111111111111599000040190000011234567\"><ide><CNPJ>11111111111111</CNPJ>"))
        << x.constData();
    EXPECT_TRUE(x.contains("<numeroCaixa>007</numeroCaixa></ide><emit/><dest/><total/></infCFe></CFeCanc>")) << x.constData();
    // A key that already has the prefix must not get it twice.
    EXPECT_EQ(xmlCancelamento(pedidoCancelamento(QStringLiteral("CFe123")), false).count("CFeCFe"), 0);
}

// The emulator cancels only the last coupon it issued, once; the answer is kept by session and
// the last coupon survives a restart through the state file.
TEST(EmuladorSat, CancelaSoOUltimoCupom)
{
    QTemporaryDir pasta;
    const QString arquivo = pasta.filePath(QStringLiteral("SatEmulador.json"));
    EmuladorSat::esquecerSessoes();
    EmuladorSat::definirArquivoEstado(arquivo);
    EmuladorSat e;
    const QString ativacao = QStringLiteral("12345678");
    const RespostaSat a = lerResposta(e.enviarDadosVenda(601, ativacao, xmlVenda(cupomValido())));
    const RespostaSat b = lerResposta(e.enviarDadosVenda(602, ativacao, xmlVenda(cupomValido())));
    ASSERT_EQ(b.codigo, 6000);

    // Activation code and XML are in order; only the age of the coupon stands in the way. The
    // exact refusal code is left open, but a message is required.
    const RespostaSat antigo = lerResposta(e.cancelarUltimaVenda(603, ativacao, QStringLiteral("CFe") + a.chave,
                                                                 xmlCancelamento(pedidoCancelamento(a.chave))));
    EXPECT_NE(antigo.codigo, 7000);
    EXPECT_FALSE(antigo.mensagem.isEmpty());
    // The right coupon with an empty activation code is refused, and this does not use up the
    // cancellation: session 605 below still succeeds.
    EXPECT_NE(lerResposta(e.cancelarUltimaVenda(604, QString(), QStringLiteral("CFe") + b.chave,
                                                xmlCancelamento(pedidoCancelamento(b.chave)))).codigo, 7000);

    // "Restart": the last coupon comes back from the file.
    EmuladorSat::esquecerSessoes();
    EmuladorSat::definirArquivoEstado(arquivo);
    const RespostaSat c = lerResposta(e.cancelarUltimaVenda(605, ativacao, QStringLiteral("CFe") + b.chave,
                                                            xmlCancelamento(pedidoCancelamento(b.chave))));
    ASSERT_EQ(c.codigo, 7000) << c.bruta.toStdString();
    EXPECT_EQ(c.chave.size(), 44);
    EXPECT_NE(c.chave, b.chave);
    // A cancellation is a coupon of its own, with its own key, and takes number 3 after the sales
    // 1 and 2.
    EXPECT_EQ(c.numeroCFe, 3);
    // chCanc points to the cancelled sale and Id carries the new key; swapping the two would name
    // the wrong coupon.
    EXPECT_TRUE(c.xml.contains("chCanc=\"CFe" + b.chave.toLatin1() + "\"")) << c.xml.constData();
    EXPECT_TRUE(c.xml.contains("Id=\"CFe" + c.chave.toLatin1() + "\""));
    EXPECT_TRUE(c.xml.contains("<vCFe>42.30</vCFe>"));
    EXPECT_EQ(lerResposta(e.consultarNumeroSessao(9, ativacao, 605)).chave, c.chave) << "kept by session";
    EXPECT_NE(lerResposta(e.cancelarUltimaVenda(606, ativacao, QStringLiteral("CFe") + b.chave,
                                                xmlCancelamento(pedidoCancelamento(b.chave)))).codigo, 7000)
        << "cancelled once";
    EmuladorSat::esquecerSessoes();
}

TEST(DispositivoSat, BibliotecaSemCancelamentoDizQueNaoTem)
{
    // SatFalso.cpp exports three functions and CancelarUltimaVenda is not among them. Loading must
    // still succeed; the lack shows only when the function is called, and the error names it.
    auto lib = criarDispositivo(QStringLiteral("satDinamico_cdecl"), QStringLiteral(VAREJO_SAT_FALSO), false);
    try {
        lib->cancelarUltimaVenda(1, QStringLiteral("a"), QStringLiteral("CFe1"), "<CFeCanc/>");
        ADD_FAILURE();
    } catch (const ErroSat &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("CancelarUltimaVenda"))) << e.what();
    }
}
