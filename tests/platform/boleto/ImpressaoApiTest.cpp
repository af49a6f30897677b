// The printed slips (every layout's template renders, pages per layout) and the banks' APIs
// against the fake bank: confirmations, rejections, HTTP 500, a bad line, a stalled request,
// the token kept between titles and the exchange log free of secrets.
#include "fakes/CertificadosTeste.h"
#include "fakes/FakeBanco.h"
#include "platform/boleto/Bancos.h"
#include "platform/boleto/ClienteApi.h"
#include "platform/boleto/Impressao.h"
#include "platform/reports/CodigoBarras.h"

#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace boleto;

namespace {

// Builds a title for bank 341 whose document number and bank number are both n. The printed
// number, barcode and digitable line are derived with the library itself, so nossoNumero,
// vencimento and valor have to be set before the calls at the end.
Titulo titulo(int n, const QString &valor = QStringLiteral("150.75"))
{
    Titulo t;
    t.numeroDocumento = QString::number(n);
    t.nossoNumero = QString::number(n);
    t.dataDocumento = QDate(2025, 3, 1);
    t.dataProcessamento = QDateTime(QDate(2025, 3, 1), QTime(10, 0));
    t.vencimento = QDate(2025, 3, 10);
    // The parsed result is dereferenced at once, so valor must be text that Decimal::parse
    // accepts, with a point as decimal separator.
    t.valor = *db::Decimal::parse(valor);
    t.especieDoc = QStringLiteral("DM");
    t.carteira = QStringLiteral("109");
    t.sacado = {QStringLiteral("MARIA DA SILVA"), QStringLiteral("12345678909"), QStringLiteral("RUA A"), QStringLiteral("10"), {},
                QStringLiteral("CENTRO"), QStringLiteral("FLORIANOPOLIS"), QStringLiteral("SC"), QStringLiteral("88000000"), {}, {}};
    t.mensagem = {QStringLiteral("NAO RECEBER APOS 30 DIAS")};
    t.percentualMulta = *db::Decimal::parse("2");
    t.dataMulta = t.vencimento.addDays(1);
    // The account is filled by position, so a change in the order of Conta's fields has to be
    // followed here.
    const Calculo k = CalculaBanco(341, {QStringLiteral("0057"), {}, QStringLiteral("12345"), QStringLiteral("7"), {}, {}, {}, QStringLiteral("109"), {}},
                                   t.nossoNumero);
    t.nossoNumeroImpresso = k.nossoNumero;
    t.codigoBarras = MontaCodigoBarras(341, t.vencimento, t.valor, k.campoLivre);
    t.linhaDigitavel = LinhaDigitavel(t.codigoBarras);
    return t;
}

// Copies the slip templates into a Relatorio folder under d and returns the folder above it, which
// is what the report functions expect. The path is good only while d lives, since QTemporaryDir
// deletes its folder when destroyed.
QString pastaComModelos(QTemporaryDir &d)
{
    // QFile::copy does not create folders, so the target must exist before the loop.
    QDir().mkpath(d.filePath(QStringLiteral("Relatorio")));
    for (const QString &m : QDir(QStringLiteral(VAREJO_RELATORIOS)).entryList({QStringLiteral("Boleto*.xml")}))
        QFile::copy(QStringLiteral(VAREJO_RELATORIOS "/") + m, d.filePath(QStringLiteral("Relatorio/")) + m);
    return d.path();
}

} // namespace

TEST(ImpressaoBoleto, LayoutsPaginasEPdf)
{
    QTemporaryDir d;
    const QString pasta = pastaComModelos(d);
    const Beneficiario b{341, QStringLiteral("LOJA TESTE LTDA"), QStringLiteral("12345678000190"), QStringLiteral("0057"), {},
                         QStringLiteral("12345"), QStringLiteral("7"), {}};
    QVector<Titulo> quatro{titulo(1, "0.01"), titulo(2), titulo(3), titulo(4, "99999.99")};
    // Only the second title carries a Pix code, so the Pix layout has to render slips with and
    // without one in the same run.
    quatro[1].pixCopiaECola = QStringLiteral("00020101021226830014br.gov.bcb.pix");
    struct Caso {
        int layout;
        QString modelo;
        int paginas;
    } casos[] = {{0, "BoletoPadrao.xml", 4},        {1, "BoletoCarne.xml", 2},     {3, "BoletoPadraoEntrega.xml", 4},
                 {7, "BoletoTermica80.xml", 1},     {8, "BoletoPadraoPix.xml", 4}, {10, "BoletoCarneA5.xml", 4},
                 {2, "BoletoPadrao.xml", 4},        {11, "BoletoPadrao.xml", 4}};
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.layout);
        EXPECT_EQ(ModeloDoLayout(c.layout), c.modelo);
        const relatorio::TRelatorio r = RelatorioBoletos(pasta, c.layout, b, quatro);
        EXPECT_EQ(r.paginas(), c.paginas);
    }
    const QString pdf = d.filePath(QStringLiteral("b.pdf"));
    GerarPdfBoletos(pasta, 0, b, quatro, pdf);
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.read(5).startsWith("%PDF"));
    // no template: the report layer's message
    QTemporaryDir vazia;
    // The empty folder has no Relatorio subfolder, and this must surface as ERelatorio, not as an
    // empty report.
    EXPECT_THROW(RelatorioBoletos(vazia.path(), 0, b, quatro), relatorio::ERelatorio);
}

TEST(ImpressaoBoleto, DigitoDoBancoInstrucoesEBarrasI25)
{
    // The digits follow modulo 11 with weights 2, 3, 4 from the right: 341 sums to 26, remainder
    // 4, digit 7. Both 104 and 748 arrive at 10, yet one is printed as 0 and the other as X, so
    // the formula alone does not settle the result.
    const std::pair<int, const char *> bancos[] = {{1, "001-9"}, {33, "033-7"}, {41, "041-8"}, {104, "104-0"},
                                                   {237, "237-2"}, {341, "341-7"}, {748, "748-X"}, {756, "756-0"}};
    for (const auto &[n, texto] : bancos)
        EXPECT_EQ(NumeroBancoComDigito(n), QString::fromLatin1(texto));
    Titulo t = titulo(1);
    t.jurosMes = *db::Decimal::parse("1.5");
    t.dataJuros = t.vencimento.addDays(1);
    t.dataProtesto = t.vencimento.addDays(5);
    // The title's own messages come first, then fine, interest and protest. Fine and interest
    // start on 11/03 but the text says "Após 10/03", the day before the stored date; the protest
    // date is printed as stored because its wording is "a partir de".
    EXPECT_EQ(InstrucoesDoTitulo(t), (QStringList{"NAO RECEBER APOS 30 DIAS", "Após 10/03/2025 cobrar multa de 2,00%",
                                                  "Após 10/03/2025 cobrar juros de 1,50% ao mês",
                                                  "Sujeito a protesto a partir de 15/03/2025"}));
    // quiet zones, start (4), a pair per 18 modules, stop (5)
    EXPECT_EQ(relatorio::modulosI25(QStringLiteral("1234")).size(), size_t(10 + 4 + 2 * 18 + 5 + 10));
    // A digit has three narrow elements and two wide ones of three modules, 9 in all, so a pair
    // takes 18 and the 44 digits take 22 * 18 = 396 between the guards.
    EXPECT_EQ(relatorio::modulosI25(t.codigoBarras).size(), size_t(10 + 4 + 22 * 18 + 5 + 10));
    // Digits are coded in pairs, so an odd count cannot be drawn and throws.
    EXPECT_THROW(relatorio::modulosI25(QStringLiteral("123")), relatorio::ERelatorio);
}

// Connects a real API client to a fake bank: the fake writes its addresses into pasta, they are
// read back as an installation's would be, and the client is built from them with test
// credentials. Log lines from every client of a test gather in log. The callback holds this, so a
// client must not outlive the fixture.
class ApiBanco : public ::testing::Test {
protected:
    std::unique_ptr<ClienteBanco> cliente(fakes::FakeBanco &f, const QString &inst, int timeoutMs = 30000)
    {
        f.escreverEnderecos(pasta.path());
        const auto e = LerEnderecosBoleto(pasta.path(), inst, true);
        EXPECT_TRUE(e.has_value());
        CredenciaisApi c;
        c.clientId = fakes::FakeBanco::clientId();
        c.clientSecret = fakes::FakeBanco::clientSecret();
        c.arqPfx = fakes::certificadosTeste().clientePfx;
        c.senhaPfx = fakes::certificadosTeste().senhaPfx;
        c.timeoutMs = timeoutMs;
        Conta conta{QStringLiteral("0057"), {}, QStringLiteral("12345"), QStringLiteral("7"), QStringLiteral("1234567"),
                    QStringLiteral("123456"), QStringLiteral("01"), QStringLiteral("109"), {}};
        return CriarClienteApi(inst, *e, c, conta, true, [this](const QString &l) { log << l; });
    }
    QTemporaryDir pasta;
    QStringList log;
};

TEST_F(ApiBanco, CadaBancoConfirmaComLinhaValida)
{
    for (const QString inst : {"cobBancoDoBrasilAPI", "cobItau", "cobBancoSicoob", "cobSicred", "cobBancoInter"}) {
        SCOPED_TRACE(inst.toStdString());
        fakes::FakeBanco f(inst);
        auto c = cliente(f, inst);
        ASSERT_TRUE(c);
        const auto r = c->Enviar({titulo(1)}, Ocorrencia::Registro);
        ASSERT_EQ(r.size(), 1);
        // The success code may differ from bank to bank, so any 2xx is accepted for a
        // registration.
        EXPECT_TRUE(r[0].httpCode >= 200 && r[0].httpCode <= 299);
        EXPECT_TRUE(r[0].rejeicoes.isEmpty());
        EXPECT_EQ(r[0].nossoNumero, "0000000001");
        EXPECT_TRUE(LinhaValida(r[0].linhaDigitavel));
        // Digits 9 to 18 of the barcode are the amount in cents, so 150.75 must come back as
        // 0000015075.
        EXPECT_EQ(CodigoDaLinha(r[0].linhaDigitavel).mid(9, 10), "0000015075");
        EXPECT_FALSE(r[0].pixCopiaECola.isEmpty());
        // asked by the "nosso número" it was sent with: the bank has it; another it has not
        const auto q = c->Enviar({titulo(1)}, Ocorrencia::Consulta);
        EXPECT_EQ(q[0].httpCode, 200);
        EXPECT_EQ(f.pedidos().last().metodo, "GET");
        EXPECT_EQ(q[0].nossoNumero, "0000000001");
        EXPECT_TRUE(LinhaValida(q[0].linhaDigitavel));
        // Title 7 was never registered with this fake, so the query gets 404, returned as a result
        // and not thrown.
        EXPECT_EQ(c->Enviar({titulo(7)}, Ocorrencia::Consulta)[0].httpCode, 404);
        // the write-off goes to the bank's own resource
        const auto b = c->Enviar({titulo(1)}, Ocorrencia::Baixa);
        EXPECT_EQ(b[0].httpCode, 200);
        EXPECT_TRUE(f.pedidos().last().caminho.contains("/bai") || f.pedidos().last().caminho.endsWith("/cancelar"));
    }
    EXPECT_FALSE(TemAdaptadorApi("cobBradesco"));
    QTemporaryDir semIni;
    EXPECT_FALSE(LerEnderecosBoleto(semIni.path(), "cobItau", false).has_value());
}

TEST_F(ApiBanco, RoteiroRecusa500LinhaRuimEAtraso)
{
    fakes::FakeBanco f(QStringLiteral("cobItau"));
    using A = fakes::FakeBanco::Acao;
    // The fake takes one action per title, in order, so the five results below are expected as
    // 201, 400, 500, 201 with a bad line, and 0.
    f.roteiro({A::Confirmar, A::Recusar, A::Erro500, A::LinhaInvalida, A::Atrasar});
    f.atrasoMs(2500);
    // The 800 ms limit must stay well below the 2500 ms delay, or the last title would be answered
    // in time.
    auto c = cliente(f, QStringLiteral("cobItau"), 800);
    const auto r = c->Enviar({titulo(1), titulo(2), titulo(3), titulo(4), titulo(5)}, Ocorrencia::Registro);
    // A refusal, a server error or a time-out affects only its own title; the batch goes on and
    // each result keeps its title's place.
    ASSERT_EQ(r.size(), 5);
    EXPECT_EQ(r[0].httpCode, 201);
    EXPECT_EQ(r[1].httpCode, 400);
    ASSERT_EQ(r[1].rejeicoes.size(), 1);
    EXPECT_EQ(r[1].rejeicoes[0].codigo, "4001");
    EXPECT_EQ(r[1].rejeicoes[0].ocorrencia, "pagador.documento");
    EXPECT_EQ(r[2].httpCode, 500);
    EXPECT_EQ(r[3].httpCode, 201);
    // The client passes on the bank's 201 together with the bad line, so a success code alone does
    // not prove the line usable; callers check it with LinhaValida.
    EXPECT_FALSE(LinhaValida(r[3].linhaDigitavel));
    EXPECT_EQ(r[4].httpCode, 0);   // no answer within the time-out
    // a 200 whose body is not JSON is no answer either
    f.roteiro({A::GravarELixo});
    const auto lixo = c->Enviar({titulo(6)}, Ocorrencia::Registro);
    EXPECT_EQ(lixo[0].httpCode, 0);
    EXPECT_TRUE(lixo[0].msgRetorno.contains("ilegível"));
    // Six titles went out in two calls, through a 500 and a time-out, and all used the same token.
    EXPECT_EQ(f.tokensEmitidos(), 1);
    // the log has the exchanges, never a credential or the token
    const QString todo = log.join('\n');
    // Finding an exchange first shows that the log was filled; on an empty log the checks for
    // absent text would prove nothing.
    EXPECT_TRUE(todo.contains("POST https://127.0.0.1"));
    EXPECT_FALSE(todo.contains(fakes::FakeBanco::clientSecret()));
    EXPECT_FALSE(todo.contains(fakes::certificadosTeste().senhaPfx));
    EXPECT_FALSE(todo.contains("Bearer"));
    EXPECT_FALSE(todo.contains("access_token"));
}

int main(int argc, char **argv)
{
    // Qt needs the GUI application object before it can lay out text and paint pages, so this
    // program has its own main and creates the object before any test runs.
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
