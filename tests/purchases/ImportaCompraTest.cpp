// The folder import of supplier NF-e XML files as purchases over a migrated database.
#include "purchases/ImportaCompra.h"

#include "catalogue/DMEstoque.h"
#include "fakes/AmostraNotaFornecedor.h"
#include "fakes/CertificadosTeste.h"
#include "tests/core/cash/Apoio.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using apoio::D;
using apoio::inserir;
using compras::TImportadorCompraXML;

// Each item carries the same supplier code, F1, so the code alone can't tell the water from the
// bread when the importer looks for a product. The defaults give a taxed item (CST 00 at 18%)
// without a bar code. Description and EAN are read as UTF-8 because the descriptions have accents.
fakes::ItemNotaFornecedor item(const char *xProd, const char *qCom, const char *vUn, const char *cst = "00", const char *pICMS = "18",
                               const char *ean = "SEM GTIN")
{
    fakes::ItemNotaFornecedor i;
    i.cProd = QStringLiteral("F1");
    i.xProd = QString::fromUtf8(xProd);
    i.qCom = D(qCom);
    i.vUnCom = D(vUn);
    i.CST = QString::fromLatin1(cst);
    i.pICMS = D(pICMS);
    i.cEAN = QString::fromUtf8(ean);
    return i;
}

// The company (SC) receives notes of the test certificate's company (the supplier).
class ImportaCompra : public apoio::Fixture {
protected:
    // The base SetUp goes first, since everything below uses its connection and data module. The
    // rows are committed before any import runs. The ASSERT at the end keeps the test body from
    // running when there is no temporary folder.
    void SetUp() override
    {
        apoio::Fixture::SetUp();
        c().execute(QStringLiteral("UPDATE EMPRESA SET CCLASSTRIB = '000001', CST_IBS_CBS = '000', CSOSN = '102', CST_SAIDA = '49', "
                                   "CFOP = '5102' WHERE CODIGO = 1"));
        inserir(c(), QStringLiteral("MARCA"), {{"CODIGO", 3}, {"DESCRICAO", "DIVERSOS"}, {"ATIVO", "S"}});
        inserir(c(), QStringLiteral("IBPT"), {{"CODIGO", "22021000"}, {"TIPO", "0"}, {"NACIONALFEDERAL", "10.00"}});
        // A product on the shelf: no import may change its stock, cost or price.
        inserir(c(), QStringLiteral("PRODUTO"), {{"CODIGO", 60}, {"EMPRESA", 1}, {"DESCRICAO", "AGUA MINERAL 500ML"}, {"CODBARRA", "SEM GTIN"},
                                                 {"PR_CUSTO", D("1.00")}, {"PR_VENDA", D("2.50")}, {"QTD_ATUAL", D("5")}, {"GRUPO", 1},
                                                 {"UNIDADE", "UN"}, {"SERVICO", "N"}, {"COMPOSICAO", "N"}, {"GRADE", "N"}});
        c().commit();
        estoque = std::make_unique<TDMEstoque>(*dados);
        ASSERT_TRUE(pastaXml.isValid());
    }
    void TearDown() override
    {
        // The stock module was built over *dados, so it is released before the base fixture tears
        // down.
        estoque.reset();
        apoio::Fixture::TearDown();
    }
    // Two lines per note: 12 x 1.10 of water at 18% ICMS, and 3 x 4.00 of bread with CST 00 but a
    // zero rate, which leads to the 041 case. Tests change the returned copy before it is turned
    // into XML.
    fakes::NotaFornecedor nota(qint64 numero)
    {
        fakes::NotaFornecedor n;
        n.cnpjDestinatario = QStringLiteral("12345678000190");
        n.numero = numero;
        n.itens.push_back(item("AGUA MINERAL 500ML", "12", "1.10"));
        n.itens.push_back(item("Pão de Açúcar", "3", "4.00", "00", "0"));
        return n;
    }
    // A failed ASSERT here leaves only this helper, not the calling test, which would go on
    // without the file. The QFile destructor flushes and closes it, so the XML is complete on disk
    // when the function returns.
    void escrever(const QString &nome, const QByteArray &xml)
    {
        QFile f(pastaXml.filePath(nome));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(xml);
    }
    // Builds a new importer on each call, so a second run can recognise earlier notes only by what
    // was recorded, not by anything the importer object remembers.
    compras::TResultadoImportacaoXML importar(const QStringList &nomes)
    {
        TImportadorCompraXML imp(*dados, *estoque);
        return imp.Processar(pastaXml.path(), nomes);
    }
    // Meant for counts: toInt() also gives 0 for NULL or text, which would look like a real zero.
    // The commit closes the read before the next import.
    int n(const QString &sql)
    {
        const int r = c().scalar(sql).toInt();
        c().commit();
        return r;
    }
    // Trims the padding of fixed-width CHAR columns, so the expected texts can be written without
    // trailing blanks. A NULL comes back as an empty string.
    QString t(const QString &sql)
    {
        const QString r = c().scalar(sql).toString().trimmed();
        c().commit();
        return r;
    }
    std::unique_ptr<TDMEstoque> estoque;
    // Removed with its files when the fixture object is destroyed. Each test gets its own fixture,
    // so no XML passes from one test to another.
    QTemporaryDir pastaXml;
};

TEST(ImportaCompraRegras, CstECfopDosItens)
{
    // Normally the result is origin plus CST: "1" and "10" give 110. CST 00 with zero ICMS becomes
    // 041, and so do the CRT 1 rows, where even origin 2 and an ICMS of 9.00 are dropped. CRT 2
    // with CST 60 keeps its code, 060, despite the zero ICMS.
    struct Caso {
        int crt;
        const char *orig, *cst, *vICMS, *esperado;
    } casos[] = {
        {3, "0", "00", "18.00", "000"}, {3, "1", "10", "2.00", "110"}, {3, "0", "00", "0", "041"},
        {1, "0", "", "0", "041"},       {1, "2", "00", "9.00", "041"}, {2, "0", "60", "0", "060"},
    };
    for (const Caso &k : casos)
        EXPECT_EQ(compras::CstIcmCompra(k.crt, QString::fromLatin1(k.orig), QString::fromLatin1(k.cst), D(k.vICMS)),
                  QString::fromLatin1(k.esperado))
            << k.crt << " " << k.cst;
    // The lower-case "sc" shows that the states are compared without regard to case. Equal states
    // give 1102, different ones 2102.
    EXPECT_EQ(compras::CfopCompra(QStringLiteral("sc"), QStringLiteral("SC")), QStringLiteral("1102"));
    EXPECT_EQ(compras::CfopCompra(QStringLiteral("SP"), QStringLiteral("SC")), QStringLiteral("2102"));
}

TEST_F(ImportaCompra, DuasFalhasEmCincoENadaMexeEmEstoqueCustoOuPagar)
{
    auto outroDestino = nota(3);
    outroDestino.cnpjDestinatario = QStringLiteral("99888777000166");
    auto semProtocolo = nota(4);
    semProtocolo.protocolo = false;
    escrever(QStringLiteral("1.xml"), fakes::notaFornecedor(nota(1)));
    escrever(QStringLiteral("2.xml"), fakes::notaFornecedor(nota(2)));
    escrever(QStringLiteral("3.xml"), fakes::notaFornecedor(outroDestino));
    escrever(QStringLiteral("4.xml"), fakes::notaFornecedor(semProtocolo));
    auto simples = nota(5);
    // Only the first item gets the code 102; the second keeps CST 00. Both must still end as 041,
    // because the supplier's CRT decides.
    simples.crt = 1;
    simples.itens[0].CST = QStringLiteral("102");
    escrever(QStringLiteral("5.xml"), fakes::notaFornecedor(simples));
    const QStringList nomes{QStringLiteral("1.xml"), QStringLiteral("2.xml"), QStringLiteral("3.xml"), QStringLiteral("4.xml"),
                            QStringLiteral("5.xml")};

    auto r = importar(nomes);
    EXPECT_EQ(r.Importadas, 3);
    ASSERT_EQ(r.Erros.size(), 2);
    // An error is the file name, a bar and the reason, in the order the names were passed. Only
    // the start is compared, so text may follow the reason.
    EXPECT_TRUE(r.Erros[0].startsWith(QStringLiteral("3.xml|A nota é destinada a outro CNPJ (99.888.777/0001-66)"))) << r.Erros[0].toStdString();
    EXPECT_TRUE(r.Erros[1].startsWith(QStringLiteral("4.xml|O arquivo não traz o protocolo de autorização"))) << r.Erros[1].toStdString();
    EXPECT_EQ(TImportadorCompraXML::TituloFinal(r), QStringLiteral("Importação com falhas"));
    EXPECT_EQ(TImportadorCompraXML::MensagemFinal(r),
              QStringLiteral("3 arquivo(s) importado(s) e 2 com falha.\r\n\r\nAbra a aba Erros para ver o motivo de cada um. "
                             "O que falhou NAO entrou no estoque."));
    // All the conditions sit in one WHERE, so a single wrong flag on one purchase lowers the count
    // below 3.
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM COMPRA WHERE STATUS = 'F' AND GERA_ES = 'N' AND GERA_CP = 'N' AND AJUSTA_PC = 'N' "
                               "AND AJUSTA_PV = 'N' AND EHFISCAL = 'S' AND LEUXML = 'S' AND CHAVE <> '' AND MODELO = '55' AND EMPRESA = 1")),
              3);
    // Three accepted notes with two items each; the refused notes 3 and 4 leave no items behind.
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM COMPRA_ITENS")), 6);
    // The supplier (SP) is from another state than the company (SC); a Simples supplier's items are 041,
    // and so is an item of CST 00 without ICMS.
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM COMPRA_ITENS WHERE CFOP <> '2102'")), 0);
    // The inner select sorts by note and item before LIST joins the codes. Notes 1 and 2 each give
    // 000,041 and note 5 gives 041,041.
    EXPECT_EQ(t(QStringLiteral("SELECT LIST(I.CST_ICM, ',') FROM (SELECT I.CST_ICM FROM COMPRA_ITENS I JOIN COMPRA C ON C.ID = I.FK_COMPRA "
                               "ORDER BY C.NR_NOTA, I.ITEM) I")),
              QStringLiteral("000,041,000,041,041,041"));
    // Three notes from one supplier share a single PESSOA row, with the CNPJ stored punctuated.
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM PESSOA WHERE FORN = 'S' AND CLI = 'N' AND CNPJ = '11.222.333/0001-81'")), 1);
    // The shelf product took the water; the bread became one new product for all three notes.
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM COMPRA_ITENS WHERE FK_PRODUTO = 60")), 3);
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(DISTINCT FK_PRODUTO) FROM COMPRA_ITENS WHERE FK_PRODUTO <> 60")), 1);
    // The three notes bring 36 units of water at 1.10, yet stock stays 5 and cost 1.00.
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM PRODUTO WHERE CODIGO = 60 AND QTD_ATUAL = 5 AND PR_CUSTO = 1 AND PR_VENDA = 2.5")), 1);
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM PRODUTO WHERE QTD_ATUAL <> 0 AND CODIGO <> 60")), 0);
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM CPAGAR")), 0);

    // The next run starts over: the same folder adds nothing and counts the three as recorded.
    r = importar(nomes.mid(0, 2) + nomes.mid(4));
    // The list holds only 1.xml, 2.xml and 5.xml; the two refused files are left out, so no error
    // is expected.
    EXPECT_TRUE(r.Erros.isEmpty());
    EXPECT_EQ(r.Importadas, 0);
    EXPECT_EQ(r.JaExistentes, 3);
    EXPECT_EQ(TImportadorCompraXML::TituloFinal(r), QStringLiteral("Pronto"));
    EXPECT_EQ(TImportadorCompraXML::MensagemFinal(r),
              QStringLiteral("0 arquivo(s) importado(s). 3 já registrado(s) antes, deixado(s) como estava(m)."));
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM COMPRA")), 3);
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM COMPRA_ITENS")), 6);
    // Product 60 and the bread created in the first run.
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM PRODUTO")), 2);
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM PESSOA")), 1);
}

TEST_F(ImportaCompra, FornecedorDoEstadoSemGtinEArquivosRecusados)
{
    // Puts the company in the supplier's state, so the items should get 1102 instead of 2102.
    c().execute(QStringLiteral("UPDATE EMPRESA SET UF = 'SP' WHERE CODIGO = 1"));
    c().commit();
    auto x = nota(10);
    x.itens.push_back(item("SUCO UVA 1L", "2", "6.00", "00", "18", "7891000100103"));
    escrever(QStringLiteral("estado.xml"), fakes::notaFornecedor(x));
    // Signed by a certificate of another company: the signature verifies but is not the issuer's.
    auto alheia = nota(11);
    alheia.cnpjEmitente = QStringLiteral("11444777000161");
    escrever(QStringLiteral("alheia.xml"), fakes::notaFornecedor(alheia));
    QByteArray semAssinatura = fakes::notaFornecedor(nota(12));
    // Cuts out the whole signature element; 12 is the length of "</Signature>". A missing
    // signature is reported with the same message as an invalid one.
    semAssinatura = semAssinatura.left(semAssinatura.indexOf("<Signature")) + semAssinatura.mid(semAssinatura.indexOf("</Signature>") + 12);
    escrever(QStringLiteral("sem_assinatura.xml"), semAssinatura);
    QByteArray nfce = fakes::notaFornecedor(nota(13));
    // The model is changed after signing, so the signature no longer matches. The file must still
    // count as ignored, not as an error, which means the model has to be judged before the
    // signature.
    nfce.replace("<mod>55</mod>", "<mod>65</mod>");
    escrever(QStringLiteral("nfce.xml"), nfce);
    const auto r = importar({QStringLiteral("estado.xml"), QStringLiteral("alheia.xml"), QStringLiteral("sem_assinatura.xml"),
                             QStringLiteral("nfce.xml")});
    // The four files split into one imported, one ignored and two errors.
    EXPECT_EQ(r.Importadas, 1);
    EXPECT_EQ(r.Ignoradas, 1);
    ASSERT_EQ(r.Erros.size(), 2);
    EXPECT_TRUE(r.Erros[0].contains(QStringLiteral("não é do emitente (11.444.777/0001-61)"))) << r.Erros[0].toStdString();
    EXPECT_TRUE(r.Erros[1].contains(QStringLiteral("Assinatura inválida"))) << r.Erros[1].toStdString();
    // The three items of estado.xml; the other files add none.
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM COMPRA_ITENS WHERE CFOP = '1102'")), 3);
    EXPECT_EQ(t(QStringLiteral("SELECT CODBARRA FROM PRODUTO WHERE DESCRICAO = 'SUCO UVA 1L'")), QStringLiteral("7891000100103"));
}

} // namespace
