// Scale load files: the PLU rules, the scale price, both files against golden bytes
// (Windows-1252, CR LF, fixed widths) and the load of the company in use only.
#include "Apoio.h"

#include "catalogue/CargaBalanca.h"
#include "core/reports/RelatorioHtml.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace balanca;
using namespace catalogo_teste;

namespace {

QByteArray Ler(const QString &caminho)
{
    QFile f(caminho);
    // A file that can't be opened reads as empty, so the comparison fails instead of the helper.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void ConfereGolden(const QString &nome, const QByteArray &bytes)
{
    const QString caminho = QStringLiteral(GOLDEN_DIR "/") + nome;
    // With the variable set to 1 the golden file is rewritten from the current output and nothing
    // is compared, so the new bytes need checking by eye. Any other value, or none, compares.
    if (qEnvironmentVariableIntValue("VAREJO_GRAVAR_GOLDEN") == 1) {
        QFile f(caminho);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return;
    }
    EXPECT_EQ(Ler(caminho), bytes) << nome.toStdString();
}

} // namespace

TEST(CargaBalanca, PluTable)
{
    // regra tells where the PLU came from: 1 the bar code, 2 the scale code without its first
    // character, 3 the product code, 0 nowhere. With scale code 2012300 the leading 2 goes and
    // 012300 reads as 12300. The product code serves up to 999999, the largest six-digit number.
    struct Caso {
        const char *barras, *balanca, *prefixo;
        qint64 codigo;
        int plu, regra;
    } casos[] = {
        {"123456", "2000777", "2", 5, 123456, 1},
        {"1234567", "2012300", "2", 5, 12300, 2},   // seven characters: the scale code
        {"", "2012300", "2", 5, 12300, 2},
        {"", "2012300", "9", 5, 12300, 2},          // another prefix: the first character goes
        {"", "5", "2", 5, 5, 2},                    // one character is read as it is
        {"", "2", "2", 5, 2, 2},
        {"000000", "2000015", "2", 5, 15, 2},       // 0 falls through
        {" 42 ", "", "2", 5, 42, 1},
        {"ABC", "", "2", 77, 77, 3},
        {"", "", "2", 999999, 999999, 3},
        {"", "", "2", 1000000, 0, 0},               // no usable code: ignored
        {"", "2X1", "2", 1000000, 0, 0},
    };
    for (const Caso &c : casos) {
        const TPlu p = PluDoProduto(QString::fromLatin1(c.barras), QString::fromLatin1(c.balanca), QString::fromLatin1(c.prefixo), c.codigo);
        EXPECT_EQ(p.Valor, c.plu) << c.barras << "/" << c.balanca << "/" << c.prefixo;
        EXPECT_EQ(p.Regra, c.regra) << c.barras << "/" << c.balanca;
    }
}

TEST(CargaBalanca, PromotionPriceIncludesBothEnds)
{
    const QDate hoje(2026, 12, 18);
    const db::Decimal venda = D("10"), promo = D("8");
    EXPECT_EQ(PrecoBalanca(venda, promo, hoje.addDays(-5), hoje, hoje), promo);
    EXPECT_EQ(PrecoBalanca(venda, promo, hoje, hoje.addDays(3), hoje), promo);
    EXPECT_EQ(PrecoBalanca(venda, promo, hoje.addDays(1), hoje.addDays(3), hoje), venda) << "starts tomorrow";
    EXPECT_EQ(PrecoBalanca(venda, promo, hoje.addDays(-5), QDate(), hoje), venda) << "an empty end never qualifies";
    // Today is inside the range, but a promotion price of zero does not replace the sale price.
    EXPECT_EQ(PrecoBalanca(venda, D("0"), hoje, hoje, hoje), venda);
}

TEST(CargaBalanca, FilesAgainstGoldenBytes)
{
    const QDate hoje(2026, 12, 18);
    QList<TProdutoBalanca> ps;
    TProdutoBalanca a;
    a.Codigo = 1;
    a.Descricao = QStringLiteral("PÃO FRANCÊS");
    a.Unidade = QStringLiteral("kg ");
    a.CodBalanca = QStringLiteral("2000001");
    a.PrVenda = D("15.90");
    a.Validade = QStringLiteral("2");
    a.Nutricao[0] = D("135");
    a.Nutricao[1] = D("28.5");  // half to even: 28
    a.Nutricao[2] = D("29.5");  // 30
    a.Nutricao[7] = D("324.6");
    a.MedidaCaseira = QStringLiteral("1 UNIDADE");
    ps.append(a);
    TProdutoBalanca b;
    b.Codigo = 2;
    b.Descricao = QStringLiteral("QUEIJO MINAS FRESCAL ARTESANAL DA SERRA DA CANASTRA PEÇA INTEIRA"); // cut at 50
    b.Unidade = QStringLiteral("UN");
    b.CodBalanca = QStringLiteral("2012300");
    b.PrVenda = D("59.90");
    b.PrecoPromo = D("49.90");
    b.InicioPromocao = hoje.addDays(-3);
    b.FimPromocao = hoje; // ends today: applies
    b.Validade = QStringLiteral("1234");
    b.MedidaCaseira = QStringLiteral("UMA FATIA MÉDIA DE QUEIJO FRESCAL BEM GROSSA");
    ps.append(b);
    TProdutoBalanca caro;
    caro.Codigo = 3;
    caro.Descricao = QStringLiteral("PRESUNTO CARO");
    caro.CodBarra = QStringLiteral("123456");
    caro.CodBalanca = QStringLiteral("2000003");
    // 10000.00 is 1000000 cents, one digit more than the six the price field has.
    caro.PrVenda = D("10000.00");
    ps.append(caro);
    TProdutoBalanca semPlu;
    // No bar code, a scale code that is not a number after its prefix, and a product code above
    // 999999: no rule gives a PLU, and the product is counted as ignored.
    semPlu.Codigo = 1000000;
    semPlu.Descricao = QStringLiteral("SEM PLU");
    semPlu.CodBalanca = QStringLiteral("2X");
    ps.append(semPlu);
    TProdutoBalanca nutriRuim = a;
    nutriRuim.Codigo = 4;
    nutriRuim.CodBalanca = QStringLiteral("2000004");
    // A negative nutrition value keeps only the nutrition line out; the product itself still goes
    // into the items file.
    nutriRuim.Nutricao[3] = D("-1");
    ps.append(nutriRuim);

    QTemporaryDir dir;
    const TResultadoCarga r = GerarArquivosToledo(ps, QStringLiteral("2"), dir.path(), true, hoje);
    // Of the five products, a, b and nutriRuim are included. Only a and b get a nutrition line.
    // Fora lists caro, left out of the items, and nutriRuim, left out of the nutrition file, while
    // semPlu appears only in Ignorados.
    EXPECT_EQ(r.Incluidos, 3);
    EXPECT_EQ(r.Ignorados, 1);
    EXPECT_EQ(r.Nutricao, 2);
    ASSERT_EQ(r.Fora.size(), 2);
    EXPECT_EQ(r.Fora[0].Codigo, 3);
    EXPECT_TRUE(r.Fora[0].Motivo.contains(QStringLiteral("10.000,00")));
    EXPECT_EQ(r.Fora[1].Codigo, 4);
    EXPECT_TRUE(r.Mensagem().startsWith(QStringLiteral("Arquivo gerado com sucesso!\r\n3 produto(s) incluído(s) na carga.")));

    const QByteArray itens = Ler(QDir(dir.path()).filePath(QStringLiteral("itensmgv.txt")));
    const QByteArray nutri = Ler(QDir(dir.path()).filePath(QStringLiteral("Nutricionaismgv.txt")));
    // Splitting at LF leaves the CR on each line and an empty piece after the last one, which is
    // skipped.
    for (const QByteArray &l : itens.split('\n'))
        if (!l.isEmpty())
            EXPECT_EQ(l.size(), 114) << "113 bytes and CR";
    for (const QByteArray &l : nutri.split('\n'))
        if (!l.isEmpty())
            EXPECT_EQ(l.size(), 91);
    // The start reads 01, 0 for kg, PLU 000001, price 001590 in cents, validity 002, then the name
    // padded with blanks. \xC3 and \xCA are one byte each in Windows-1252, so accented letters
    // don't shift the columns.
    EXPECT_TRUE(itens.startsWith("010000001001590002P\xC3O FRANC\xCAS      "));
    // Here the unit digit is 1, the PLU 012300, the price the promotion's 004990, and validity
    // 1234 is cut to 123. The name stops after 50 characters.
    EXPECT_TRUE(itens.contains("011012300004990123QUEIJO MINAS FRESCAL ARTESANAL DA SERRA DA CANASTR"));
    EXPECT_FALSE(itens.contains("PRESUNTO"));
    ConfereGolden(QStringLiteral("itensmgv.txt"), itens);
    ConfereGolden(QStringLiteral("Nutricionaismgv.txt"), nutri);
}

TEST(CargaBalanca, FolderChecks)
{
    QString vazio = QStringLiteral("   ");
    // Starts true to show that an empty folder name clears it: a request for input, not an error.
    bool erro = true;
    EXPECT_EQ(PreparaPasta(vazio, erro), QStringLiteral("Informe a pasta onde os arquivos serão gerados."));
    EXPECT_FALSE(erro);
    QTemporaryDir dir;
    // PreparaPasta changes its argument: the final slash goes, and both missing levels are
    // created.
    QString p = dir.path() + QStringLiteral("/a/b/");
    EXPECT_TRUE(PreparaPasta(p, erro).isEmpty());
    EXPECT_EQ(p, dir.path() + QStringLiteral("/a/b"));
    EXPECT_TRUE(QDir(p).exists());
    // On Linux /proc accepts no new folders, even from root.
    QString ruim = QStringLiteral("/proc/nao/pode");
    EXPECT_TRUE(PreparaPasta(ruim, erro).startsWith(QStringLiteral("Não foi possível criar a pasta: ")));
    EXPECT_TRUE(erro);
}

class CargaBanco : public BaseBanco {};

TEST_F(CargaBanco, OnlyTheCompanyInUseAndTheDiagnosis)
{
    produto({1});
    produto({2});
    sql(QStringLiteral("UPDATE PRODUTO SET PREFIXO_BALANCA = '2000001', UNIDADE = 'KG' WHERE CODIGO = 1"));
    sql(QStringLiteral("UPDATE PRODUTO SET PRODUTO_PESADO = 'S' WHERE CODIGO = 2"));
    // A product of company 2 with a scale code of its own, so only the company filter can keep it
    // out.
    inserirMinimo(c(), QStringLiteral("PRODUTO"), {{QStringLiteral("CODIGO"), 9}, {QStringLiteral("EMPRESA"), 2},
                                                    {QStringLiteral("DESCRICAO"), QStringLiteral("OUTRA LOJA")},
                                                    {QStringLiteral("PREFIXO_BALANCA"), QStringLiteral("2000009")}});
    c().commit();
    TCargaBalanca carga(c(), 1);
    const QList<TProdutoBalanca> ps = carga.Produtos();
    // Product 2 is marked as weighed but has no scale code: it stays out of the load, yet the
    // diagnosis lists it with the reason, hence two report lines.
    ASSERT_EQ(ps.size(), 1);
    EXPECT_EQ(ps[0].Codigo, 1);
    EXPECT_EQ(carga.Prefixo(), QStringLiteral("2"));

    TRelatorioHtml rel(QStringLiteral("Diagnóstico da Carga de Balança"), QString());
    ASSERT_TRUE(carga.Diagnostico(rel));
    EXPECT_EQ(rel.QtdLinhas(), 2);
    const QString html = rel.MontaHtml();
    EXPECT_TRUE(html.contains(QStringLiteral("ENTRA (PLU do Cod. Balanca)")));
    EXPECT_TRUE(html.contains(QStringLiteral("FORA: sem Cod. Balanca no cadastro (aba Balanca)")));
    EXPECT_FALSE(html.contains(QStringLiteral("OUTRA LOJA")));
}
