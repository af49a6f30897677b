// CNAB files: remittances of every bank and layout built here (record sizes, line ends, counts
// and sums of the trailers, the fields that carry value, dates and payer), the payer document
// check, and returns read back (number, occurrence in our list, values, dates).
#include "fakes/AmostraCnab.h"
#include "platform/boleto/Bancos.h"
#include "platform/boleto/Cnab.h"
#include "platform/boleto/CodigoBarras.h"

#include <gtest/gtest.h>

using namespace boleto;

namespace {

Conta contaDe(int banco)
{
    switch (banco) {
    case 1: return {.convenio = "1234567", .carteira = "17"};
    case 33: return {.codigoCedente = "1234567", .carteira = "101"};
    case 41: return {.agencia = "1102", .codigoCedente = "9000150"};
    case 104: return {.codigoCedente = "005507"};
    case 237: return {.agencia = "1234", .conta = "12345", .contaDigito = "6", .carteira = "09"};
    case 341: return {.agencia = "0057", .conta = "12345", .contaDigito = "7", .carteira = "109"};
    case 748: return {.agencia = "100", .codigoCedente = "12345", .posto = "5"};
    default: return {.agencia = "1", .codigoCedente = "19"};
    }
}

TituloRemessa titulo(int banco, int n, const char *valor, const QString &doc)
{
    TituloRemessa r;
    Titulo &t = r.titulo;
    t.numeroDocumento = QString::number(n);
    t.nossoNumero = QString::number(n);
    t.vencimento = QDate(2025, 2, 22);
    t.dataDocumento = QDate(2025, 1, 10);
    t.valor = *db::Decimal::parse(valor);
    t.especieDoc = "DM";
    t.carteira = contaDe(banco).carteira;
    t.sacado = {"JOSÉ DA SILVA", doc, "RUA A", "10", {}, "CENTRO", "FLORIANÓPOLIS", "SC", "88010-000", {}, {}};
    t.nossoNumeroImpresso = CalculaBanco(banco, contaDe(banco), t.nossoNumero).nossoNumero;
    r.instrucao1 = "07";
    r.instrucao2 = "00";
    return r;
}

} // namespace

TEST(Cnab, RemessasDeTodosOsBancosELayouts)
{
    const QDateTime quando(QDate(2025, 3, 1), QTime(10, 20, 30));
    for (int banco : {1, 33, 41, 104, 237, 341, 748, 756})
        for (auto layout : {LayoutCnab::C240, LayoutCnab::C400}) {
            if (!CnabDisponivel(banco, layout))
                continue;
            SCOPED_TRACE(QString("%1 %2").arg(banco).arg(layout == LayoutCnab::C240 ? 240 : 400).toStdString());
            const Empresa e{"LOJA TESTE LTDA", "12345678000190", contaDe(banco)};
            QVector<TituloRemessa> ts{titulo(banco, 1, "0.01", "123.456.789-09"), titulo(banco, 2, "99999.99", "11222333000181")};
            ts[1].baixa = true;
            const QByteArray arq = GerarRemessa(banco, layout, e, 17, quando, ts);
            EXPECT_TRUE(arq.endsWith("\r\n"));
            const QList<QByteArray> linhas = arq.chopped(2).split('\n');
            const int tam = layout == LayoutCnab::C240 ? 240 : 400;
            for (QByteArray l : linhas) {
                if (l.endsWith('\r'))
                    l.chop(1);
                EXPECT_EQ(l.size(), tam);
            }
            auto c = [&](int linha, int pos, int n) { return QString::fromLatin1(linhas.at(linha).mid(pos - 1, n)); };
            if (layout == LayoutCnab::C240) {
                ASSERT_EQ(linhas.size(), 2 + 3 * 2 + 2);
                EXPECT_EQ(c(0, 1, 3).toInt(), banco);
                EXPECT_EQ(c(0, 158, 6), "000017");             // the remittance number
                EXPECT_EQ(c(2, 14, 1), "P");
                EXPECT_EQ(c(2, 16, 2), "01");
                EXPECT_EQ(c(2, 78, 8), "22022025");
                EXPECT_EQ(c(2, 86, 15), "000000000000001");
                EXPECT_EQ(c(5, 16, 2), "02");                   // paid at the shop: write-off
                EXPECT_EQ(c(6, 19, 15), "011222333000181");  // payer document in Q (15 positions)
                EXPECT_EQ(c(3, 34, 13), "JOSE DA SILVA");
                EXPECT_EQ(c(8, 18, 6), "000008");               // batch: header, 6 details, trailer
                EXPECT_EQ(c(8, 24, 6), "000002");
                EXPECT_EQ(c(8, 30, 17), "00000000010000000");   // 0.01 + 99,999.99
                EXPECT_EQ(c(9, 24, 6), "000010");
            } else {
                ASSERT_EQ(linhas.size(), 4);
                EXPECT_EQ(c(0, 1, 9), "01REMESSA");
                EXPECT_EQ(c(1, 109, 2), "01");
                EXPECT_EQ(c(2, 109, 2), "02");
                EXPECT_EQ(c(1, 121, 6), "220225");
                EXPECT_EQ(c(1, 127, 13), "0000000000001");
                EXPECT_EQ(c(2, 127, 13), "0000009999999");
                EXPECT_EQ(c(1, 157, 4), "0700");
                EXPECT_EQ(c(1, 219, 16), "0100012345678909");
                EXPECT_EQ(c(3, 395, 6), "000004");
                if (banco == 237) {
                    EXPECT_EQ(c(0, 111, 7), "0000017");
                    EXPECT_EQ(c(1, 71, 12), "00000000001" + ts[0].titulo.nossoNumeroImpresso.right(1));
                } else {
                    EXPECT_EQ(c(1, 63, 8), "00000001");
                }
            }
        }
    EXPECT_EQ(NomeArquivoRemessa(237, LayoutCnab::C400, 17, QDate(2025, 3, 1)), "CB010317.REM");
    EXPECT_FALSE(CnabDisponivel(1, LayoutCnab::C400));
}

TEST(Cnab, DocumentoDoPagadorInvalidoParaTudo)
{
    QVector<TituloRemessa> ts{titulo(237, 1, "10.00", "1234567890")};
    try {
        GerarRemessa(237, LayoutCnab::C400, {"LOJA", "12345678000190", contaDe(237)}, 1, QDateTime::currentDateTime(), ts);
        FAIL();
    } catch (const ErroBoleto &e) {
        EXPECT_EQ(QString::fromStdString(e.what()), "Erro com CPF/CNPJ Cliente: \r\n1234567890 | JOSÉ DA SILVA");
    }
}

TEST(Cnab, RetornosLidos)
{
    const QVector<fakes::TituloAmostra> ts{{"000000000028", "2", "06", "150.75", "152.25", "1.50", "0"},
                                           {"000000000039", "3", "02", "10.00", {}},
                                           {"000000000040", "4", "10", "10.00", {}},
                                           {"000000000051", "5", "99", "10.00", {}}};
    struct Caso {
        int banco;
        LayoutCnab layout;
        QVector<int> tipos;
        QString nn;
    } casos[] = {{237, LayoutCnab::C400, {205, 246, 118, 0}, "2"},
                 {341, LayoutCnab::C400, {205, 246, 118, 0}, "28"},
                 {1, LayoutCnab::C240, {205, 246, 0, 0}, "2"},
                 {756, LayoutCnab::C240, {205, 246, 0, 0}, "2"}};
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.banco);
        const QByteArray arq = c.layout == LayoutCnab::C400 ? fakes::RetornoCnab400(c.banco, 33, QDate(2025, 3, 13), ts)
                                                            : fakes::RetornoCnab240(c.banco, 33, QDate(2025, 3, 13), ts);
        const ArquivoRetorno r = LerRetorno(c.banco, c.layout, arq);
        EXPECT_EQ(r.dataArquivo, QDate(2025, 3, 13));
        EXPECT_EQ(r.numeroArquivo, 33);
        ASSERT_EQ(r.titulos.size(), 4);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(r.titulos[i].tipoOcorrencia, c.tipos[i]) << i;
        const TituloRetorno &t = r.titulos[0];
        EXPECT_EQ(NossoNumeroSemDigito(c.banco, c.layout, t.nossoNumero), c.nn);
        EXPECT_EQ(t.numeroDocumento, "2");
        EXPECT_EQ(t.codigoOcorrencia, "06");
        EXPECT_EQ(t.valorDocumento.toString(2), "150.75");
        EXPECT_EQ(t.valorPago.toString(2), "152.25");
        EXPECT_EQ(t.juros.toString(2), "1.50");
        EXPECT_EQ(t.despesa.toString(2), "1.50");
        EXPECT_EQ(t.dataOcorrencia, QDate(2025, 3, 12));
        EXPECT_EQ(t.dataCredito, QDate(2025, 3, 13));
        // another bank's file is refused
        EXPECT_THROW(LerRetorno(c.banco == 237 ? 341 : 237, c.layout, arq), ErroBoleto);
    }
}
