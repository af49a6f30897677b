// The values of a product registered from the checkout (with the company's tax defaults, and
// every column present in PRODUTO) and the customer picker's search by name or CPF/CNPJ.
#include "tests/checkout/Apoio.h"

#include "checkout/CadastrosVuk.h"
#include "core/data/Dados.h"

using namespace vuk_teste;

// Checks that the values proposed for a new product follow the company's settings and form a row
// the PRODUTO table accepts. The function under test returns a column-to-value hash; the test
// compares single entries, adds a description and inserts the whole hash, so a column name unknown
// to the table makes the insert fail.
TEST_F(BaseVuk, NewProductValuesFromTheCompanyAndAllColumnsExist)
{
    // With 41 stored, the new product must be proposed as 42.
    produto(41, "2.00");
    // The tax values differ between columns where it matters, so a value copied from the wrong one
    // shows up.
    sql(QStringLiteral("UPDATE EMPRESA SET CFOP = '5102', CSOSN = '102', CST_ICMS = '00', CST_ENTRADA = '50', CST_SAIDA = '50', "
                       "CST_IPI = '99', ALIQ_ICMS = 18, ALIQ_PIS = 0.65, ALIQ_COF = 3, ALIQ_IPI = 0"));
    const QVariantHash v = vuk::ValoresNovoProduto(*dados, 1);
    EXPECT_EQ(v.value(QStringLiteral("CODIGO")).toInt(), 42);
    EXPECT_EQ(v.value(QStringLiteral("RESTAUTANTE")).toString(), QStringLiteral("N"));
    EXPECT_EQ(v.value(QStringLiteral("NCM")).toString(), QStringLiteral("00000000"));
    EXPECT_EQ(v.value(QStringLiteral("TIPO")).toString(), QStringLiteral("00-MERCADORIA PARA REVENDA"));
    EXPECT_EQ(v.value(QStringLiteral("CFOP")).toString(), QStringLiteral("5102"));
    EXPECT_EQ(v.value(QStringLiteral("CSTE")).toString(), QStringLiteral("50"));
    // Normalized before comparing, so that trailing zeros from the column's scale (18.00 against
    // 18) do not count as a difference.
    EXPECT_EQ(v.value(QStringLiteral("ALIQ_ICM")).value<db::Decimal>().normalized(), db::Decimal::fromInt(18));
    EXPECT_EQ(v.value(QStringLiteral("ALIQ_PIS")).value<db::Decimal>().normalized(), db::Decimal::fromString(QStringLiteral("0.65")));
    EXPECT_EQ(v.value(QStringLiteral("QTD_MIN")).value<db::Decimal>(), db::Decimal::fromInt(1));
    EXPECT_TRUE(v.value(QStringLiteral("PR_VENDA")).value<db::Decimal>().isZero());

    // The whole set is a valid PRODUTO row: every column exists and takes its value.
    QVariantHash linha = v;
    linha.insert(QStringLiteral("DESCRICAO"), QStringLiteral("NOVO PELO CAIXA"));
    inserirMinimo(c(), QStringLiteral("PRODUTO"), linha);
    c().commit();
    EXPECT_EQ(valor(QStringLiteral("SELECT CSTS FROM PRODUTO WHERE CODIGO = 42")).toString().trimmed(), QStringLiteral("50"));
}

TEST_F(BaseVuk, CustomerPickerFindsByNameOrDocument)
{
    // Codes from 6000 up belong to this test; clearing them lets it insert fixed codes.
    sql(QStringLiteral("DELETE FROM PESSOA WHERE CODIGO >= 6000"));
    auto p = [&](int cod, const char *razao, const char *fantasia, const char *doc, const char *ativo = "S") {
        inserirMinimo(c(), QStringLiteral("PESSOA"),
                      {{QStringLiteral("CODIGO"), cod}, {QStringLiteral("RAZAO"), QString::fromUtf8(razao)}, {QStringLiteral("FANTASIA"), QString::fromUtf8(fantasia)},
                       {QStringLiteral("CNPJ"), QString::fromUtf8(doc)}, {QStringLiteral("ATIVO"), QString::fromLatin1(ativo)}, {QStringLiteral("CLI"), QStringLiteral("S")}});
    };
    // The apostrophe checks that typed text cannot break the statement; "zuleide d'" searches for
    // it below.
    p(6001, "ZULEIDE D'ÁVILA", "MERCEARIA DA ZU", "123.456.789-09");
    p(6002, "ZE DAS COUVES LTDA", "ZE HORTIFRUTI", "12.345.678/0001-95");
    p(6003, "ZILDA INATIVA", "", "111.222.333-44", "N");
    c().commit();
    // Runs the SQL and parameters as the picker would, then keeps codes from 6000 up, because
    // other customers in the database may match too.
    auto buscar = [&](const QString &t) {
        const auto s = vuk::MontarPesquisaClientes(t);
        db::Query q(c());
        q.exec(s.Sql, s.Parametros);
        QList<int> r;
        while (q.next())
            if (q.field(0).asInt() >= 6000)
                r << int(q.field(0).asInt());
        c().commit();
        return r;
    };
    // Lower case finds upper-case names, sorted by name: ZE (6002) before ZULEIDE (6001).
    EXPECT_EQ(buscar(QStringLiteral("z")), (QList<int>{6002, 6001}));
    EXPECT_EQ(buscar(QStringLiteral("zuleide d'")), QList<int>{6001});
    EXPECT_EQ(buscar(QStringLiteral("mercearia")), QList<int>{6001}) << "trade name";
    EXPECT_EQ(buscar(QStringLiteral("123.456.789")), QList<int>{6001});
    // Digits without punctuation must find the formatted document, as the partly typed one with
    // dots does above.
    EXPECT_EQ(buscar(QStringLiteral("12345678000195")), QList<int>{6002});
    EXPECT_EQ(buscar(QStringLiteral("zilda")), QList<int>{}) << "inactive";
    // An empty text lists the active customers: two of the three inserted here.
    EXPECT_EQ(buscar(QString()).size(), 2);
}
