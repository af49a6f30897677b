// The folder import of issued NF-e XML files over a migrated database: what is taken, what is
// refused with its reason, what is left alone, and the customers and products it registers.
#include "fiscal/nfe/ImportaXMLNFe.h"

#include "catalogue/DMEstoque.h"
#include "fakes/AmostraNotaFornecedor.h"
#include "fakes/CertificadosTeste.h"
#include "tests/core/cash/Apoio.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include "products/ncm/ServicosNCM.h"

#include <QScopeGuard>
#include <gtest/gtest.h>

namespace {

using apoio::D;
using apoio::inserir;

// Builds one note line. The product code is "P1" on each call, so two lines of a note differ by
// description, quantity, price and GTIN. Texts go through fromUtf8 because the descriptions carry
// accents, which a Latin-1 reading would garble.
fakes::ItemNotaFornecedor item(const char *xProd, const char *qCom, const char *vUn, const char *ean = "SEM GTIN")
{
    fakes::ItemNotaFornecedor i;
    i.cProd = QStringLiteral("P1");
    i.xProd = QString::fromUtf8(xProd);
    i.qCom = D(qCom);
    i.vUnCom = D(vUn);
    i.cEAN = QString::fromUtf8(ean);
    i.pICMS = D("18");
    return i;
}

// The company is the test certificate's, so the notes it signs are the company's own.
class ImportaNFe : public apoio::Fixture {
protected:
    void SetUp() override
    {
        apoio::Fixture::SetUp();
        // The company takes the certificate's CNPJ because a note from another emitter is refused,
        // as outro_emitente.xml shows below. Without this line the valid notes here would be
        // turned away too.
        c().execute(QStringLiteral("UPDATE EMPRESA SET CNPJ = :C, CCLASSTRIB = '000001', CST_IBS_CBS = '000', CSOSN = '102', CST_SAIDA = '49', CFOP = '5102' WHERE CODIGO = 1"),
                    {{QStringLiteral("C"), fakes::certificadosTeste().cnpj}});
        inserir(c(), QStringLiteral("MARCA"), {{"CODIGO", 3}, {"DESCRICAO", "DIVERSOS"}, {"ATIVO", "S"}});
        // 22021000 is the NCM of the items that nota() builds. With this row the product register
        // accepts them; a test that wants a refusal deletes the row or gives an item another NCM.
        inserir(c(), QStringLiteral("IBPT"), {{"CODIGO", "22021000"}, {"TIPO", "0"}, {"NACIONALFEDERAL", "10.00"}});
        c().commit();
        estoque = std::make_unique<TDMEstoque>(*dados);
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // folder to write to.
        ASSERT_TRUE(pastaXml.isValid());
    }
    void TearDown() override
    {
        // The stock module was built on *dados, so it is released before the base class takes its
        // own objects down.
        estoque.reset();
        apoio::Fixture::TearDown();
    }
    // Two notes from here differ in their number alone: same customer, same two products. Repeated
    // customers and products across files must therefore be matched and not registered again. The
    // first item has no GTIN, the second has one. The total is 2 x 5.00 + 1 x 8.00 = 18.00.
    fakes::NotaFornecedor nota(qint64 numero)
    {
        fakes::NotaFornecedor n;
        n.nome = QStringLiteral("MERCADO BOA VISTA LTDA");
        n.cpfDestinatario = QStringLiteral("52998224725");
        n.numero = numero;
        n.itens.push_back(item("Pão de Açúcar", "2", "5.00"));
        n.itens.push_back(item("REFRIGERANTE 2L", "1", "8.00", "7891000100103"));
        return n;
    }
    // The file is closed when f goes out of scope, so its bytes are on disk before the import
    // reads them. A failed ASSERT here leaves just this helper, and the test itself goes on.
    void escrever(const QString &nome, const QByteArray &xml)
    {
        QFile f(pastaXml.filePath(nome));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(xml);
    }
    // A new importer is built for each run, so nothing it holds in memory passes from one run to
    // the next. A second run has to recognise known notes from the database.
    nfe::TResultadoImportacaoXML importar(const QStringList &nomes)
    {
        nfe::TImportadorXMLNFe imp(*dados, *estoque);
        return imp.Processar(pastaXml.path(), nomes);
    }
    // The commit ends the transaction that the read opened, so the next count or import does not
    // work inside an old one. An empty result counts as 0.
    int n(const QString &sql)
    {
        const int r = c().scalar(sql).toInt();
        c().commit();
        return r;
    }
    std::unique_ptr<TDMEstoque> estoque;
    // googletest builds a new fixture object for each test, and the folder is removed with it, so
    // no XML file is carried into another test.
    QTemporaryDir pastaXml;
};

// A new database has no IBPT row: the products of a note are registered when the official
// nomenclature the program loaded has their NCM, and refused when it has not.
TEST_F(ImportaNFe, SemIbptONcmDaNomenclaturaCadastraOProduto)
{
    // With the tax table empty, the nomenclature is the one place left where the NCM can be found.
    c().execute(QStringLiteral("DELETE FROM IBPT"));
    c().commit();
    // The nomenclature lives outside the fixture and would outlast this test. The guard runs on
    // each way out, a failed ASSERT included, and loads a table with just the code 22.
    const auto semNomenclatura = qScopeGuard([] { ncm::Nomenclatura().CarregarDeTexto(R"({"Nomenclaturas":[{"Codigo":"22"}]})"); });
    escrever(QStringLiteral("a.xml"), fakes::notaFornecedor(nota(10)));
    nfe::TResultadoImportacaoXML r = importar({QStringLiteral("a.xml")});
    EXPECT_EQ(r.Importadas, 0);
    // Both items have the NCM that is not found, yet the file gives one error line, not one per
    // item.
    ASSERT_EQ(r.Erros.size(), 1);
    EXPECT_TRUE(r.Erros.front().contains(QStringLiteral("NCM"))) << r.Erros.front().toStdString();

    // The code is written with dots here, as 2202.10.00, and has to match the plain 22021000 of
    // the items.
    ASSERT_TRUE(ncm::Nomenclatura().CarregarDeTexto(R"({"Nomenclaturas":[{"Codigo":"2202.10.00","Descricao":"Aguas"}]})"));
    // The same file goes in on the second try, which shows that the refusal recorded nothing: a
    // header left behind would have made it count as already there.
    r = importar({QStringLiteral("a.xml")});
    EXPECT_EQ(r.Importadas, 1) << r.Erros.join(u'|').toStdString();
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM PRODUTO WHERE TRIM(NCM) = '22021000'")), 2);
}

TEST_F(ImportaNFe, PastaDuasVezesDaAsMesmasLinhasEModelo65Ignorado)
{
    // Filled by the generator with the access key of note 101, and used below to find that note's
    // header and items.
    QString chave;
    escrever(QStringLiteral("a.xml"), fakes::notaFornecedor(nota(101), &chave));
    escrever(QStringLiteral("b.xml"), fakes::notaFornecedor(nota(102)));
    // A receipt of model 65 in the folder: skipped without a line in the errors.
    QByteArray nfce = fakes::notaFornecedor(nota(103));
    // The text is changed after signing, so the signature no longer fits the content. The file is
    // still skipped without an error, which means that the model is looked at before the
    // signature.
    nfce.replace("<mod>55</mod>", "<mod>65</mod>");
    escrever(QStringLiteral("c.xml"), nfce);
    const QStringList nomes{QStringLiteral("a.xml"), QStringLiteral("b.xml"), QStringLiteral("c.xml")};

    auto r = importar(nomes);
    EXPECT_EQ(r.Importadas, 2);
    EXPECT_EQ(r.Ignoradas, 1);
    EXPECT_TRUE(r.Erros.isEmpty()) << r.Erros.join(u'\n').toStdString();
    // With no errors and nothing already there, the short message is used. The skipped receipt
    // does not change it.
    EXPECT_EQ(nfe::TImportadorXMLNFe::MensagemFinal(r), QStringLiteral("NF-e Importado com sucesso!"));
    // The columns are tested together, so one wrong value in a header is enough to bring the count
    // below 2.
    const QString linhas = QStringLiteral("SELECT COUNT(*) FROM NFE_MASTER WHERE SITUACAO = '2' AND ID_EMITENTE = 1 AND FK_USUARIO = 7 "
                                          "AND FKEMPRESA = 1 AND MODELO = '55' AND PROTOCOLO STARTING WITH '135'");
    EXPECT_EQ(n(linhas), 2);
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM NFE_DETALHE WHERE GERA_ES = 'N' AND BLOQUEADO = 'S'")), 4);
    // 'Pão de Açúcar' in both notes is one product, stored without accents; one customer by its CPF.
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM PRODUTO")), 2);
    // The stored form is upper case and loses the tilde and the acute accents but keeps the
    // cedilla: "Pão de Açúcar" becomes "PAO DE AÇUCAR".
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM PRODUTO WHERE DESCRICAO = 'PAO DE AÇUCAR' AND CODBARRA = 'SEM GTIN'")), 1);
    // The XML has the CPF as bare digits, 52998224725. It is stored with its mask, in the same
    // CNPJ column that holds company numbers.
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM PESSOA WHERE CNPJ = '529.982.247-25' AND TIPO = 'FÍSICA' AND CLI = 'S'")), 1);
    EXPECT_EQ(c().scalar(QStringLiteral("SELECT D.ITEM || ':' || D.CST || ':' || TRIM(D.CFOP) FROM NFE_DETALHE D JOIN NFE_MASTER M ON M.CODIGO = D.FKNFE "
                                        "WHERE M.CHAVE = :K AND D.ITEM = 2"),
                         {{QStringLiteral("K"), chave}})
                  .toString(),
              QStringLiteral("2:000:5102"));
    // The header carries the note's operation (first item's CFOP, an exit), as the editor needs to copy it.
    EXPECT_EQ(c().scalar(QStringLiteral("SELECT CFOP || ':' || MOVIMENTO FROM NFE_MASTER WHERE CHAVE = :K"), {{QStringLiteral("K"), chave}})
                  .toString(),
              QStringLiteral("5102:S"));
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM NFE_DETALHE WHERE COALESCE(TRIM(DESCRICAO), '') = ''")), 0);
    c().commit();

    // Again: nothing new, both counted as already there, and the message says so.
    r = importar(nomes);
    EXPECT_EQ(r.Importadas, 0);
    EXPECT_EQ(r.JaExistentes, 2);
    // The counts appear because nothing was imported. The receipt of model 65, skipped again, is
    // in none of the three numbers.
    EXPECT_EQ(nfe::TImportadorXMLNFe::MensagemFinal(r),
              QStringLiteral("NF-e importadas: 0. Já existentes: 2. Com erro: 0 (veja a aba Erros)."));
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM NFE_MASTER")), 2);
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM NFE_DETALHE")), 4);
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM PRODUTO")), 2);
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM PESSOA")), 1);
}

TEST_F(ImportaNFe, ProdutoPelaDescricaoSemAcentoDosDoisLadosEChaveExistenteIntocada)
{
    // Registered by hand with accents and in lower case; a GTIN-less item finds it by its description alone.
    inserir(c(), QStringLiteral("PRODUTO"), {{"CODIGO", 40}, {"EMPRESA", 1}, {"DESCRICAO", "Pão de Açúcar"}, {"CODBARRA", "SEM GTIN"},
                                             {"PR_VENDA", D("9.90")}, {"GRUPO", 1}, {"UNIDADE", "UN"},
                                             {"SERVICO", "N"}, {"COMPOSICAO", "N"}, {"GRADE", "N"}});
    // A note of this company cancelled here: its authorisation file must not bring it back.
    QString chave;
    // Generated before the insert below, since that row needs the key this call fills in.
    const QByteArray xml = fakes::notaFornecedor(nota(201), &chave);
    apoio::inserir(c(), QStringLiteral("NFE_MASTER"), {{"CODIGO", 900}, {"CHAVE", chave}, {"SITUACAO", "4"}, {"FKEMPRESA", 1}, {"NUMERO", 201},
                                                       {"MODELO", "55"}, {"SERIE", "1"}});
    c().commit();
    escrever(QStringLiteral("cancelada.xml"), xml);
    escrever(QStringLiteral("nova.xml"), fakes::notaFornecedor(nota(202)));
    const auto r = importar({QStringLiteral("cancelada.xml"), QStringLiteral("nova.xml")});
    EXPECT_EQ(r.Importadas, 1);
    // The cancelled note counts as already there and not as an error: finding the key is enough,
    // whatever the situation of the row.
    EXPECT_EQ(r.JaExistentes, 1);
    EXPECT_TRUE(r.Erros.isEmpty()) << r.Erros.join(u'\n').toStdString();
    EXPECT_EQ(c().scalar(QStringLiteral("SELECT SITUACAO FROM NFE_MASTER WHERE CODIGO = 900")).toString(), QStringLiteral("4"));
    c().commit();
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM NFE_DETALHE WHERE FKNFE = 900")), 0);
    // One and not two, because of the two files just nova.xml was taken. Its accented item was
    // linked to product 40.
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM NFE_DETALHE WHERE ID_PRODUTO = 40")), 1);
    // Product 40 keeps its description as typed by hand, and no second product in the normalised
    // form "PAO DE AÇUCAR" was registered beside it.
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM PRODUTO WHERE DESCRICAO STARTING WITH 'PAO'")), 0);
}

TEST_F(ImportaNFe, ArquivosRecusadosComOMotivoSemDeixarNada)
{
    // Cuts the whole signature element out. The first "<Signature" found is the opening tag, and
    // the 12 added to f is the length of "</Signature>", so the text goes on right after the
    // closing tag.
    auto semAssinatura = [&] {
        QByteArray a = fakes::notaFornecedor(nota(301));
        const qsizetype i = a.indexOf("<Signature"), f = a.indexOf("</Signature>");
        return a.left(i) + a.mid(f + 12);
    };
    auto outroEmitente = [&] {
        auto x = nota(302);
        x.cnpjEmitente = QStringLiteral("99888777000166");
        return fakes::notaFornecedor(x);
    };
    auto semProtocolo = [&] {
        auto x = nota(303);
        x.protocolo = false;
        return fakes::notaFornecedor(x);
    };
    auto denegada = [&] {
        auto x = nota(304);
        x.cStat = QStringLiteral("110");
        return fakes::notaFornecedor(x);
    };
    // The item's text is part of what was signed, so changing 2L to 3L breaks the digest. The
    // reason is the same as for a missing signature.
    auto adulterada = [&] {
        QByteArray a = fakes::notaFornecedor(nota(305));
        a.replace("REFRIGERANTE 2L", "REFRIGERANTE 3L");
        return a;
    };
    // Joins note 306 with the protocol of note 307. The signed part of 306 is untouched, so the
    // refusal has to come from comparing the protocol with the note.
    auto protocoloDeOutra = [&] {
        QByteArray a = fakes::notaFornecedor(nota(306));
        QByteArray b = fakes::notaFornecedor(nota(307));
        return a.left(a.indexOf("<protNFe")) + b.mid(b.indexOf("<protNFe"));
    };
    // The xml member is a function, so a file's content is built when the loop below reaches it.
    // The reason is a fragment that the error line must contain, not the whole line.
    struct Caso {
        const char *arquivo;
        std::function<QByteArray()> xml;
        const char *motivo;
    } casos[] = {
        {"sem_assinatura.xml", semAssinatura, "Assinatura inválida"},
        {"outro_emitente.xml", outroEmitente, "não é a empresa ativa"},
        {"sem_protocolo.xml", semProtocolo, "não traz o protocolo de autorização (nfeProc)"},
        {"denegada.xml", denegada, "não está autorizada (cStat 110)"},
        {"adulterada.xml", adulterada, "Assinatura inválida"},
        {"protocolo_de_outra.xml", protocoloDeOutra, "protocolo de autorização é de outra nota"},
        {"texto.xml", [] { return QByteArray("<html/>"); }, "não é um XML de NF-e"},
    };
    QStringList nomes;
    // Names go into the list in the order of casos, which lets the checks below pair Erros[i] with
    // casos[i].
    for (const Caso &k : casos) {
        escrever(QString::fromLatin1(k.arquivo), k.xml());
        nomes << QString::fromLatin1(k.arquivo);
    }
    // This name has no file in the folder, so it stands for one that vanished between listing and
    // reading. Being last, it gives the last error.
    nomes << QStringLiteral("sumiu.xml");
    const auto r = importar(nomes);
    // Fatal on purpose: the loop below indexes Erros, which must hold 7 cases + 1 missing file = 8
    // lines.
    ASSERT_EQ(r.Erros.size(), int(std::size(casos)) + 1);
    for (int i = 0; i < int(std::size(casos)); ++i) {
        // An error line is the file name, a bar and the reason.
        EXPECT_TRUE(r.Erros[i].startsWith(QString::fromLatin1(casos[i].arquivo) + u'|')) << r.Erros[i].toStdString();
        EXPECT_TRUE(r.Erros[i].contains(QString::fromUtf8(casos[i].motivo))) << r.Erros[i].toStdString();
    }
    EXPECT_EQ(r.Erros.last(), QStringLiteral("sumiu.xml|Não foi possível ler o arquivo."));
    EXPECT_EQ(r.Importadas, 0);
    EXPECT_EQ(nfe::TImportadorXMLNFe::MensagemFinal(r),
              QStringLiteral("NF-e importadas: 0. Já existentes: 0. Com erro: 8 (veja a aba Erros)."));
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM NFE_MASTER")), 0);
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM PESSOA")), 0);
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM PRODUTO")), 0);
}

TEST_F(ImportaNFe, UmaTransacaoPorArquivo)
{
    // The second item's NCM is not in the tax table: the register refuses that product, and the
    // file leaves no header, no first item, no customer and no first product behind.
    auto x = nota(401);
    // Set before the XML is generated, so the signature covers it and the file fails on the
    // product alone. The first item keeps a good NCM.
    x.itens[1].NCM = QStringLiteral("99999999");
    escrever(QStringLiteral("recusada.xml"), fakes::notaFornecedor(x));
    const auto r = importar({QStringLiteral("recusada.xml")});
    ASSERT_EQ(r.Erros.size(), 1);
    EXPECT_TRUE(r.Erros[0].contains(QStringLiteral("recusado pelo cadastro"))) << r.Erros[0].toStdString();
    for (const char *t : {"NFE_MASTER", "NFE_DETALHE", "PESSOA", "PRODUTO"})
        EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(t))), 0) << t;
}

// The four recipients come as CPF, foreigner, the same foreigner, CNPJ. If the importer kept a
// recipient field from the file before, a later customer would be stored with mixed identifiers.
TEST_F(ImportaNFe, DestinatarioRecomecaACadaArquivoEEstrangeiroPeloIdEstrangeiro)
{
    auto cpf = nota(501);
    auto fora = nota(502);
    // The CPF from nota() is cleared so that the foreign id is the recipient's one identifier.
    fora.cpfDestinatario.clear();
    fora.estrangeiro = true;
    fora.idEstrangeiro = QStringLiteral("P1234567");
    auto foraDeNovo = fora;
    foraDeNovo.numero = 503;
    auto cnpj = nota(504);
    cnpj.cpfDestinatario.clear();
    cnpj.cnpjDestinatario = QStringLiteral("11444777000161");
    escrever(QStringLiteral("1.xml"), fakes::notaFornecedor(cpf));
    escrever(QStringLiteral("2.xml"), fakes::notaFornecedor(fora));
    escrever(QStringLiteral("3.xml"), fakes::notaFornecedor(foraDeNovo));
    escrever(QStringLiteral("4.xml"), fakes::notaFornecedor(cnpj));
    const auto r = importar({QStringLiteral("1.xml"), QStringLiteral("2.xml"), QStringLiteral("3.xml"), QStringLiteral("4.xml")});
    EXPECT_EQ(r.Importadas, 4) << r.Erros.join(u'\n').toStdString();
    // Four notes but three customers: 502 and 503 carry the same foreign id and share a record.
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM PESSOA")), 3);
    // In SQL a null is not equal to '', so this also requires that the CNPJ of a foreigner be
    // stored as empty text.
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM PESSOA WHERE ID_ESTRANGEIRO = 'P1234567' AND UF = 'EX' AND CNPJ = ''")), 1);
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(DISTINCT ID_CLIENTE) FROM NFE_MASTER WHERE NUMERO IN (502, 503)")), 1);
    // The bare 11444777000161 of the XML is found with its mask, on a person registered as a
    // company.
    EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM NFE_MASTER M JOIN PESSOA P ON P.CODIGO = M.ID_CLIENTE "
                               "WHERE M.NUMERO = 504 AND P.CNPJ = '11.444.777/0001-61' AND P.TIPO = 'JURÍDICA'")),
              1);
}

} // namespace
