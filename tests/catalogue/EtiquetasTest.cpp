// Label printers: the bytes of each language on the network printer fake (the settings' test
// sheet and a queue job in two columns), the preview's geometry, and the print queue's rules on
// the database (quantities, companies, marks, a failure in the middle).
#include "Apoio.h"

#include "catalogue/FilaEtiquetas.h"
#include "fakes/FakeImpressoraRede.h"

#include <QDir>
#include <QFile>

using namespace etiquetas;
using namespace catalogo_teste;

namespace {

const char *const kLinguagens[] = {"PPLA", "PPLB", "ZPL", "EPL2"};

// Compares with tests/catalogue/golden/<nome>; VAREJO_GRAVAR_GOLDEN=1 writes the file instead.
void ConfereGolden(const QString &nome, const QByteArray &bytes)
{
    // The slash is joined to the macro at compile time, so GOLDEN_DIR has to be a string literal.
    const QString caminho = QStringLiteral(GOLDEN_DIR "/") + nome;
    // Writing mode returns before the comparison, so a run with the variable set to 1 checks no
    // golden bytes.
    if (qEnvironmentVariableIntValue("VAREJO_GRAVAR_GOLDEN") == 1) {
        QFile f(caminho);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return;
    }
    QFile f(caminho);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << caminho.toStdString();
    EXPECT_EQ(f.readAll(), bytes) << nome.toStdString();
}

TModeloEtiqueta Modelo(const char *linguagem, int colunas)
{
    TModeloEtiqueta m;
    m.Codigo = 1;
    m.Largura = D("33.5"); // 34 mm (a half to the even neighbour)
    m.Altura = D("25");
    m.Esquerda = D("5");
    m.Topo = D("2");
    m.Colunas = colunas;
    m.BarraAltura = D("10");
    m.BarraLargura = D("3");
    m.BarraFina = D("2");
    TLinguagemEtiqueta l;
    // The name goes to the enum and back, so the model holds the spelling that NomeLinguagem
    // produces.
    LinguagemDeNome(QString::fromLatin1(linguagem), l);
    m.Modelo = NomeLinguagem(l);
    m.Dpi = QStringLiteral("dpi203");
    m.BackFeed = QStringLiteral("bfNone");
    // The last number of each field is its character limit: 20 for the description, 15 for the
    // price and 13 for the bar code, the full length of an EAN-13.
    m.Campos = {{1, QStringLiteral("DESCRIÇÃO"), QStringLiteral("DESCRICAO"), 2, 2, 2, 20},
                {2, QStringLiteral("PREÇO"), QStringLiteral("PR_VENDA"), 2, 6, 3, 15},
                {3, QStringLiteral("CÓDIGO DE BARRA"), QStringLiteral("CODBARRA"), 2, 11, 0, 13}};
    return m;
}

TItemFila Item(int codigo, const char *descricao, const char *preco, const char *barras)
{
    TItemFila i;
    i.Codigo = codigo;
    // Produto differs from Codigo on purpose: entry 7 belongs to product 107, so a test can tell
    // which of the two was used.
    i.Produto = codigo + 100;
    i.Descricao = QString::fromUtf8(descricao);
    i.PrVenda = D(preco);
    i.CodBarra = QString::fromLatin1(barras);
    return i;
}

class ImpressoraFake : public ::testing::Test {
protected:
    fakes::FakeImpressoraRede rede;
    // The initializer uses rede, so rede must stay declared above porta. Each test gets a new
    // fixture and with it an unused fake printer.
    quint16 porta = rede.novaImpressora();
    QString endereco() const { return QStringLiteral("127.0.0.1:%1").arg(porta); }
};

} // namespace

TEST_F(ImpressoraFake, TestSheetOfEachLanguageIsOneJobWithTheSampleEan)
{
    for (const char *l : kLinguagens) {
        SCOPED_TRACE(l);
        // A printer per language keeps the connection count and the received bytes of one pass
        // apart from those of the others.
        const quint16 p = rede.novaImpressora();
        TModeloEtiqueta m = Modelo(l, 1);
        m.Campos[1].Descricao = QStringLiteral("CÓDIGO");
        TImpressoraEtiqueta imp;
        imp.Config = ConfigDoTeste(m);
        imp.Porta = QStringLiteral("127.0.0.1:%1").arg(p);
        imp.Ativar();
        // After a preview with one label: description, code texts and the bar code.
        EXPECT_EQ(DesenhaFolhaTeste(imp, m, EtiquetasDaPrevia(m.Colunas)), 3);
        // Two copies still have to arrive over a single connection, as the count below checks.
        ASSERT_TRUE(imp.Imprimir(2));
        const QByteArray b = rede.recebido(p);
        EXPECT_EQ(rede.conexoes(p), 1);
        EXPECT_TRUE(b.contains("9788543105932"));
        // The check digit of 978854310593 is 2: 34 + 3 * 28 = 118, and 2 more reach 120. The same
        // number ending in 3 must therefore not be sent.
        EXPECT_FALSE(b.contains("9788543105933"));
        ConfereGolden(QStringLiteral("folha_teste_%1.bin").arg(QLatin1String(l)), b);
    }
}

TEST_F(ImpressoraFake, TwoColumnsWithAnOddCountEndWithALabelInColumnZero)
{
    for (const char *l : kLinguagens) {
        SCOPED_TRACE(l);
        const quint16 p = rede.novaImpressora();
        TModeloEtiqueta m = Modelo(l, 2);
        m.Porta = QStringLiteral("127.0.0.1:%1").arg(p);
        const QList<TItemFila> itens = {Item(1, "PÃO FRANCÊS", "1234.5", "7891000100103"),
                                        Item(2, "LEITE \"INTEGRAL\" ^XZ", "4.99", "7891000053508"),
                                        Item(3, "CAFÉ", "18", "7896005800027")};
        TImpressoraEtiqueta imp;
        // Three entries in two columns make two jobs, a full row and a row with one label, and
        // each job opens its own connection.
        EXPECT_EQ(TFilaEtiquetas::Imprimir(m, itens, imp), 2);
        const QByteArray b = rede.recebido(p);
        EXPECT_EQ(rede.conexoes(p), 2);
        EXPECT_TRUE(b.contains("R$ 1.234,50"));
        // The second job holds the third entry only, at the first column.
        const QByteArray ultimo = imp.UltimoTrabalho();
        EXPECT_TRUE(ultimo.contains("7896005800027"));
        EXPECT_FALSE(ultimo.contains("7891000053508"));
        ConfereGolden(QStringLiteral("fila_duas_colunas_%1.bin").arg(QLatin1String(l)), b);
    }
}

TEST(Etiquetas, FieldValuesAndCharacters)
{
    TItemFila i = Item(7, "ARROZ TIPO 1", "1234.5", "7891000100103");
    i.PrecoAtacado = D("0");
    EXPECT_EQ(ValorDoCampo(i, QStringLiteral("PR_VENDA")), QStringLiteral("R$ 1.234,50"));
    EXPECT_EQ(ValorDoCampo(i, QStringLiteral("PRECO_ATACADO")), QStringLiteral("R$ 0,00"));
    EXPECT_EQ(ValorDoCampo(i, QStringLiteral("FK_PRODUTO")), QStringLiteral("107"));
    EXPECT_THROW(ValorDoCampo(i, QStringLiteral("NAO_EXISTE")), EEtiqueta);

    // CARACTERES 0 prints an empty text.
    TModeloEtiqueta m = Modelo("EPL2", 1);
    m.Campos = {{1, QStringLiteral("DESCRIÇÃO"), QStringLiteral("DESCRICAO"), 2, 2, 2, 0},
                {2, QStringLiteral("PREÇO"), QStringLiteral("PR_VENDA"), 2, 6, 3, 5}};
    TImpressoraEtiqueta p;
    p.Config = ConfigDaFila(m);
    // No network printer is needed here, because the checks read the job back through
    // UltimoTrabalho.
    p.Porta = QStringLiteral("file:/dev/null");
    p.Ativar();
    DesenhaItemFila(p, m, i, 0);
    ASSERT_TRUE(p.Imprimir(1));
    EXPECT_TRUE(p.UltimoTrabalho().contains("N,\"\"\n")) << p.UltimoTrabalho().toStdString();
    // The limit of 5 counts the currency sign and the space too, so "R$ 1.234,50" is cut to "R$
    // 1.".
    EXPECT_TRUE(p.UltimoTrabalho().contains("N,\"R$ 1.\"\n"));
}

TEST_F(ImpressoraFake, RefusalsSendNothing)
{
    TModeloEtiqueta m = Modelo("ZPL", 4);
    m.Porta = endereco();
    TImpressoraEtiqueta imp;
    EXPECT_THROW(TFilaEtiquetas::Imprimir(m, {Item(1, "A", "1", "7891000100103")}, imp), EEtiqueta);
    m.Colunas = 1;
    try {
        // The second code has 11 digits. With one column the good entry would be a job of its own,
        // so zero connections below shows that the bad entry stops the print before the first job
        // leaves.
        TFilaEtiquetas::Imprimir(m, {Item(1, "BOM", "1", "7891000100103"), Item(2, "RUIM", "1", "78910001001")}, imp);
        ADD_FAILURE() << "a bad EAN-13 must stop the job";
    } catch (const EEtiqueta &e) {
        // The message names the product, 2 + 100, and its description, so the user can find the
        // entry to correct.
        EXPECT_TRUE(e.mensagem().contains(QStringLiteral("102 - RUIM"))) << e.mensagem().toStdString();
    }
    rede.recebido(porta);
    EXPECT_EQ(rede.conexoes(porta), 0);
    // A test print after a preview of COLUNAS 4 (no label shown) draws nothing and sends nothing.
    imp.Config = ConfigDoTeste(m);
    imp.Porta = endereco();
    imp.Ativar();
    // The number of labels comes from the preview, not from m, whose Colunas is 1 by now. With
    // nothing drawn, Imprimir returns false and opens no connection.
    EXPECT_EQ(DesenhaFolhaTeste(imp, m, EtiquetasDaPrevia(4)), 0);
    EXPECT_FALSE(imp.Imprimir(1));
    EXPECT_EQ(rede.conexoes(porta), 0);
}

TEST(Etiquetas, PreviewGeometry)
{
    TModeloEtiqueta m = Modelo("PPLA", 3);
    m.Largura = D("30");
    const QList<TEtiquetaPrevia> p = Previa(m);
    ASSERT_EQ(p.size(), 3);
    // The width of 30 becomes 90 while the height of 25 stays 25. Each further label starts 90 + 5
    // to the right, giving left edges of 5, 100 and 195.
    EXPECT_EQ(p[0].Retangulo, QRect(5, 2, 90, 25));
    EXPECT_EQ(p[1].Retangulo.left(), 5 + 90 + 5);
    EXPECT_EQ(p[2].Retangulo.left(), 5 + 2 * (90 + 5));
    EXPECT_EQ(p[0].TamanhoBarras, QSize(120, 50));
    ASSERT_EQ(p[1].Itens.size(), 3);
    // The preview shows sample products instead of queue entries; the second label carries the
    // second sample.
    EXPECT_EQ(p[1].Itens[0].Texto, QStringLiteral("002"));
    EXPECT_EQ(p[1].Itens[1].Texto, QStringLiteral("PRODUTO DOIS"));
    EXPECT_TRUE(p[1].Itens[2].Barras);
    // The bar code field sits at 2, 11 in the model, and both coordinates are multiplied by 5.
    EXPECT_EQ(p[1].Itens[2].Posicao, QPoint(10, 55));
    EXPECT_EQ(p[0].Itens[1].TamanhoFonte, 15);
    // Zero columns count as one label, 1 to 3 stand for themselves, and 4 or -1 give none.
    for (int c : {0, 1, 2, 3, 4, -1})
        EXPECT_EQ(EtiquetasDaPrevia(c), c == 0 ? 1 : (c >= 1 && c <= 3 ? c : 0)) << c;
    // A refused answer gives 0 copies whatever was typed. An accepted one falls back to 1 when it
    // is not a number, and spaces around the number are ignored.
    EXPECT_EQ(CopiasDaResposta(false, QStringLiteral("3")), 0);
    EXPECT_EQ(CopiasDaResposta(true, QStringLiteral("x")), 1);
    EXPECT_EQ(CopiasDaResposta(true, QStringLiteral(" 4 ")), 4);
}

// ---- The queue on the database -------------------------------------------------------------------

class FilaBanco : public BaseBanco {
protected:
    void SetUp() override
    {
        BaseBanco::SetUp();
        // The two tables that point to products through FK_PRODUTO are emptied before PRODUTO
        // itself.
        for (const char *t : {"ETIQUETA_IMPRESSAO", "ETIQUETA_MARCA", "PRODUTO"})
            c().execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
        c().commit();
        produto({1});
        produto({2});
        produto({3});
        // Company 2 has its own product, mark and queue row.
        inserirMinimo(c(), QStringLiteral("PRODUTO"), {{QStringLiteral("CODIGO"), 9}, {QStringLiteral("EMPRESA"), 2},
                                                        {QStringLiteral("DESCRICAO"), QStringLiteral("OUTRA")}});
        sql(QStringLiteral("INSERT INTO ETIQUETA_MARCA (FK_EMPRESA, FK_PRODUTO) VALUES (2, 9)"));
        sql(QStringLiteral("INSERT INTO ETIQUETA_IMPRESSAO (CODIGO, FK_PRODUTO, FK_EMPRESA, QTD) VALUES (500, 9, 2, 1)"));
        // The bulk NCM screen's flags.
        sql(QStringLiteral("UPDATE PRODUTO SET ETQ = 'S' WHERE CODIGO IN (2, 3)"));
        // Once committed, these rows survive a rollback made by the code under test.
        c().commit();
    }
    int conta(const QString &s) { return valor(s).toInt(); }
};

TEST_F(FilaBanco, QuantityThreeForTwoProductsGivesSixRowsAndOtherMarksStay)
{
    TFilaEtiquetas f(*dados, 1);
    f.Marcar({1, 2, 3}, true);
    // Products 1 and 2 stay marked, so a quantity of 3 gives 2 * 3 = 6 rows, each with QTD 1.
    f.Marcar({3}, false);
    // A blank quantity is refused and leaves the marks alone, since the next call still finds both
    // products.
    EXPECT_THROW(f.Adicionar(QStringLiteral("  ")), EEtiqueta);
    EXPECT_EQ(f.Adicionar(QStringLiteral("3")), 6);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM ETIQUETA_IMPRESSAO WHERE FK_EMPRESA = 1 AND QTD = 1")), 6);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM ETIQUETA_MARCA WHERE FK_EMPRESA = 1")), 0);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM ETIQUETA_MARCA WHERE FK_EMPRESA = 2")), 1);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM PRODUTO WHERE ETQ = 'S'")), 2) << "the NCM flags are not the queue's";
    EXPECT_EQ(f.Fila().size(), 6);
    EXPECT_EQ(f.Fila(TBuscaFila::Descricao, QStringLiteral("PRODUTO 2")).size(), 3);
    // Text that is not a number matches no code and gives an empty list, not an error.
    EXPECT_TRUE(f.Fila(TBuscaFila::Codigo, QStringLiteral("abc")).isEmpty());
    // A quantity that is not a number is 1; 0 adds nothing and still unmarks.
    f.Marcar({1}, true);
    EXPECT_EQ(f.Adicionar(QStringLiteral("x")), 1);
    f.Marcar({1}, true);
    EXPECT_EQ(f.Adicionar(QStringLiteral("0")), 0);
    EXPECT_FALSE(f.Produtos(TBuscaFila::Codigo, QStringLiteral("1")).value(0).Marcado);

    // Six rows from the first addition, one from "x" and none from "0" make 7. The row left over
    // is number 500 of company 2.
    EXPECT_EQ(f.Limpar(), 7);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM ETIQUETA_IMPRESSAO")), 1) << "another company's queue stays";
}

TEST_F(FilaBanco, AFailureAtTheThirdInsertChangesNothing)
{
    TFilaEtiquetas f(*dados, 1);
    f.Marcar({1, 2}, true);
    // The hook receives the number of the insert about to run. Two products with quantity 2 need
    // four inserts, so two rows are already written when the third fails, and they must be rolled
    // back.
    f.AntesDeInserir = [](int n) {
        if (n == 3)
            throw std::runtime_error("falha simulada");
    };
    EXPECT_THROW(f.Adicionar(QStringLiteral("2")), std::runtime_error);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM ETIQUETA_IMPRESSAO WHERE FK_EMPRESA = 1")), 0);
    // The marks are cleared together with the inserts or not at all, so the user can try again
    // without marking the products anew.
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM ETIQUETA_MARCA WHERE FK_EMPRESA = 1")), 2);
    f.AntesDeInserir = nullptr;
    // The same object works after the failure: with the hook removed, the two kept marks give 2 *
    // 2 = 4 rows.
    EXPECT_EQ(f.Adicionar(QStringLiteral("2")), 4);
}
