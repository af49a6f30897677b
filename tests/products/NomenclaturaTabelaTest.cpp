// The NCM nomenclature shipped beside the programs (Tabelas/Tabela_NCM_Vigente.csv): its reader,
// the list the back office loads when no newer one was fetched, and the rule "an NCM is known
// when the IBPT table or the nomenclature has it" that the product validator applies.
#include "products/ValidadorProdutoFiscal.h"
#include "products/ncm/ServicosNCM.h"
#include "tests/products/Apoio.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(TabelaNCM, ReadsTheDownloadFormat)
{
    // BOM, heading lines, CRLF, a quoted description holding ";" and doubled quotes.
    const QByteArray csv = "\xEF\xBB\xBFTabela NCM;;;;;;\r\n(Vigente em 03/02/2026);;;;;;\r\n;;;;;;\r\n"
                           "C\xC3\xB3" "digo;Descri\xC3\xA7\xC3\xA3o;Data In\xC3\xAD" "cio;Data Fim;Ato Legal In\xC3\xAD" "cio;N\xC3\xBAmero;Ano\r\n"
                           "22;Bebidas.;01/04/2022;31/12/9999;Res Camex;272;2021\r\n"
                           "2202.10.00;\"- \xC3\x81guas; com \"\"g\xC3\xA1s\"\"\";01/04/2022;31/12/9999;Res Camex;272;2021\r\n"
                           "8517.12.31;-- Port\xC3\xA1teis;01/04/2022;31/12/2022;Res Camex;272;2021\r\n";
    ncm::TNomenclaturaNCM n;
    QString erro;
    ASSERT_TRUE(n.CarregarCSVDeTexto(csv, &erro)) << erro.toStdString();
    EXPECT_EQ(n.Quantidade(), 2) << "the chapter is not a product code";
    EXPECT_EQ(n.Descricao(QStringLiteral("22021000")), QStringLiteral("- Águas; com \"gás\""));
    EXPECT_TRUE(n.Validar(QStringLiteral("22021000")));
    EXPECT_FALSE(n.Validar(QStringLiteral("85171231"))) << "ended in 2022";
    EXPECT_FALSE(n.CarregarCSVDeTexto("Codigo errado;x\r\n22021000;y\r\n", &erro));
    EXPECT_FALSE(erro.isEmpty());
    EXPECT_TRUE(n.Validar(QStringLiteral("22021000"))) << "an unreadable table keeps the list";
}

class NCMConhecido : public BancoProdutos {};

// A new installation: no fetched list, an empty IBPT table. The shipped table is loaded and an
// NCM of it is valid; an NCM found nowhere is refused with where the IBPT table is imported.
TEST_F(NCMConhecido, TheShippedListMakesRealNcmsValidWhileIbptIsEmpty)
{
    QTemporaryDir pasta;
    ASSERT_TRUE(QDir(pasta.path()).mkpath(QStringLiteral("Tabelas")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(VAREJO_TABELA_NCM), ncm::CaminhoTabelaNCM(pasta.path())));
    const QString antes = QDir::currentPath();
    QDir::setCurrent(pasta.path()); // no NomenclaturaNCM.json here
    c->execute(QStringLiteral("DELETE FROM IBPT"));
    c->commit();
    ncm::PrepararNCM(*c, pasta.path(), false);
    QDir::setCurrent(antes);
    ASSERT_TRUE(ncm::Nomenclatura().Carregado());
    EXPECT_EQ(ncm::Nomenclatura().Quantidade(), 10515) << "every eight-digit code of the published table";

    struct Caso { const char *ncm; bool conhecido; } casos[] = {
        {"10063021", true}, {"2202.10.00", true}, {"01012100", true}, {"99999999", false}, {"1006302", false}, {"", false}};
    for (const Caso &k : casos)
        EXPECT_EQ(ncm::NCMConhecido(*c, QString::fromLatin1(k.ncm)), k.conhecido) << k.ncm;
    // The IBPT table alone also knows a code.
    c->execute(QStringLiteral("INSERT INTO IBPT (CODIGO, EX, TIPO, DESCRICAO) VALUES ('99999999', '', '0', 'TESTE')"));
    c->commit();
    EXPECT_TRUE(ncm::NCMConhecido(*c, QStringLiteral("99999999")));
    c->execute(QStringLiteral("DELETE FROM IBPT"));
    c->commit();

    // The product validator with the program's nomenclature, as the product form gives it.
    auto validar = [this](const char *codigo) {
        QVariantHash p{{QStringLiteral("DESCRICAO"), QStringLiteral("ARROZ")}, {QStringLiteral("NCM"), QString::fromLatin1(codigo)}};
        produtos::TValidadorProdutoFiscal v(p, c.get(), [](const QString &n) { return ncm::Nomenclatura().Validar(n); }, 3, false, false);
        QString m;
        v.Validar(m);
        return v.Erros();
    };
    for (const QString &e : validar("10063021"))
        EXPECT_FALSE(e.contains(QStringLiteral("NCM"))) << e.toStdString();
    EXPECT_TRUE(validar("99999999").contains(QStringLiteral(
        "NCM \"99999999\" não existe ou está inativo (consultado em IBPT local e SISCOMEX). Confira o código; a tabela IBPT é "
        "importada em Fiscal > Tabelas Fiscais > IBPT.")));
}

} // namespace
