// Import of authorised NFC-e XML files.
#include "ApoioTelaNFCe.h"

#include "fiscal/nfce/FechamentoNFCe.h"
#include "fiscal/nfce/ImportaXMLNFCe.h"

#include <QDir>
#include <QFile>

using namespace nfce;

namespace {

class ImportaXMLNFCeTest : public apoio::TelaNFCe {
protected:
    void SetUp() override
    {
        TelaNFCe::SetUp();
        entrada = pasta + QStringLiteral("/entrada");
        QDir().mkpath(entrada);
    }
    // An authorised receipt written to the folder as its nfeProc.
    QByteArray gravarAutorizada(const QString &nome, qint64 numero, const std::function<void(dfe::Documento &)> &mudar = {})
    {
        const dfe::NFeGerada g = assinada(numero, 2, mudar);
        const QByteArray proc = autorizar(g).processado;
        gravar(nome, proc);
        return proc;
    }
    void gravar(const QString &nome, const QByteArray &conteudo)
    {
        QFile f(entrada + QLatin1Char('/') + nome);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(conteudo);
    }
    int contar(const QString &sql) { return m->valor(sql).toInt(); }
    QString entrada;
};

TEST_F(ImportaXMLNFCeTest, AcentosEListaDeArquivos)
{
    EXPECT_EQ(TirarAcentos(QStringLiteral("Pão de Açúcar")), QStringLiteral("PAo de AÇUcar"));
    EXPECT_EQ(DescricaoNormalizada(QStringLiteral("  Pão de Açúcar ")), QStringLiteral("PAO DE AÇUCAR"));
    EXPECT_EQ(DescricaoNormalizada(QStringLiteral("PÃO DE AÇÚCAR")), QStringLiteral("PAO DE AÇUCAR"));
    gravar(QStringLiteral("a.xml"), "x");
    gravar(QStringLiteral("b.XML"), "x");
    gravar(QStringLiteral("c.txt"), "x");
    QDir().mkpath(entrada + QStringLiteral("/d.xml"));
    EXPECT_EQ(ListarArquivosXML(entrada), (QStringList{QStringLiteral("a.xml"), QStringLiteral("b.XML")}));
}

TEST_F(ImportaXMLNFCeTest, MesmoArquivoDuasVezesEMesmoProdutoComAcento)
{
    auto pao = [](dfe::Documento &d) {
        d.det[1].prod.xProd = QStringLiteral("Pão de Açúcar");   // the first item carries the test-environment text
        d.dest = dfe::Destinatario{};
        d.dest->CPF = QStringLiteral("12345678909");
        d.dest->xNome = QStringLiteral("José da Silva");
    };
    gravarAutorizada(QStringLiteral("n1.xml"), 700, pao);
    gravarAutorizada(QStringLiteral("n2.xml"), 701, pao);
    TImportadorXMLNFCe imp(m->d());
    TResultadoImportacao r = imp.Processar(entrada, {QStringLiteral("n1.xml"), QStringLiteral("n1.xml"), QStringLiteral("n2.xml")});
    EXPECT_EQ(r.Importadas, 3);
    EXPECT_TRUE(r.Erros.isEmpty()) << r.Erros.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(TImportadorXMLNFCe::MensagemFinal(r), QStringLiteral("NFC-e Importado com sucesso!"));
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM NFCE_MASTER")), 2);
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM NFCE_DETALHE")), 4);   // the first file's items replaced, not added
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM PRODUTO WHERE DESCRICAO = 'PAO DE AÇUCAR'")), 1);
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM PRODUTO")), 2);
    EXPECT_EQ(coluna(QStringLiteral("SELECT LIST(CNPJ || '|' || TIPO || '|' || ISENTO || '|' || CLI) FROM PESSOA")),
              QStringLiteral("123.456.789-09|FÍSICA|2|S"));
    EXPECT_EQ(coluna(QStringLiteral("SELECT SITUACAO || '|' || ABERTO || '|' || FLAG || '|' || NUMERO FROM NFCE_MASTER WHERE NUMERO = 700")),
              QStringLiteral("T|N|N|700"));
    EXPECT_FALSE(coluna(QStringLiteral("SELECT PROTOCOLO FROM NFCE_MASTER WHERE NUMERO = 700")).isEmpty());
    // the imported items carry their totals: no imported receipt blocks the month close
    EXPECT_TRUE(NotasComTotalDivergente(m->c(), 1, QDate(2000, 1, 1), QDate(2100, 12, 31)).empty());
}

TEST_F(ImportaXMLNFCeTest, ArquivoNaoAutorizadoOuAdulteradoVaiParaErros)
{
    const QByteArray proc = gravarAutorizada(QStringLiteral("boa.xml"), 710);
    // the bare signed document: no authorisation
    gravar(QStringLiteral("sem_protocolo.xml"), dfe::elementoXml(proc, "NFe"));
    // a total changed after signing
    QByteArray adulterada = proc;
    const QByteArray vnf = "<vNF>" + dfe::textoElemento(proc, "vNF").toUtf8() + "</vNF>";
    adulterada.replace(vnf, "<vNF>1.00</vNF>");
    gravar(QStringLiteral("adulterada.xml"), adulterada);
    // a refusal kept as if it were an authorisation
    QByteArray recusada = proc;
    recusada.replace("<cStat>100</cStat>", "<cStat>110</cStat>");
    gravar(QStringLiteral("denegada.xml"), recusada);
    gravar(QStringLiteral("lixo.xml"), "<nada/>");

    TImportadorXMLNFCe imp(m->d());
    const QStringList nomes{QStringLiteral("sem_protocolo.xml"), QStringLiteral("adulterada.xml"), QStringLiteral("denegada.xml"),
                            QStringLiteral("lixo.xml"), QStringLiteral("boa.xml")};
    TResultadoImportacao r = imp.Processar(entrada, nomes);
    EXPECT_EQ(r.Importadas, 1);
    ASSERT_EQ(r.Erros.size(), 4);
    EXPECT_EQ(r.Erros[0], QStringLiteral("sem_protocolo.xml|O arquivo não traz o protocolo de autorização (nfeProc)."));
    EXPECT_TRUE(r.Erros[1].startsWith(QStringLiteral("adulterada.xml|Assinatura inválida"))) << r.Erros[1].toStdString();
    EXPECT_EQ(r.Erros[2], QStringLiteral("denegada.xml|A NFC-e não está autorizada (cStat 110)."));
    EXPECT_EQ(r.Erros[3], QStringLiteral("lixo.xml|O arquivo não é um XML de NF-e/NFC-e."));
    EXPECT_EQ(TImportadorXMLNFCe::MensagemFinal(r), QStringLiteral("NFC-e importadas: 1. Com erro: 4 (veja a aba Erros)."));
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM NFCE_MASTER")), 1);

    // another company's receipt: nothing of it stays
    m->sql(QStringLiteral("UPDATE EMPRESA SET CNPJ = '99888777000166'"));
    r = imp.Processar(entrada, {QStringLiteral("boa.xml")});
    ASSERT_EQ(r.Erros.size(), 1);
    EXPECT_TRUE(r.Erros[0].contains(QStringLiteral("não é a empresa ativa"))) << r.Erros[0].toStdString();
}

// The file of a receipt already here: it keeps its till and user, and a cancelled one stays cancelled.
TEST_F(ImportaXMLNFCeTest, NotaJaNoSistemaGuardaCaixaECanceladaNaoVolta)
{
    gravarAutorizada(QStringLiteral("a.xml"), 720);
    TImportadorXMLNFCe imp(m->d());
    ASSERT_EQ(imp.Processar(entrada, {QStringLiteral("a.xml")}).Importadas, 1);
    m->sql(QStringLiteral("UPDATE NFCE_MASTER SET FK_CAIXA = 7, FK_USUARIO = 5 WHERE NUMERO = 720"));
    ASSERT_EQ(imp.Processar(entrada, {QStringLiteral("a.xml")}).Importadas, 1);
    EXPECT_EQ(coluna(QStringLiteral("SELECT FK_CAIXA || '|' || FK_USUARIO || '|' || SITUACAO FROM NFCE_MASTER WHERE NUMERO = 720")),
              QStringLiteral("7|5|T"));

    m->sql(QStringLiteral("UPDATE NFCE_MASTER SET SITUACAO = 'C', XML_CANCELAMENTO = 'evento' WHERE NUMERO = 720"));
    const TResultadoImportacao r = imp.Processar(entrada, {QStringLiteral("a.xml")});
    EXPECT_EQ(r.Importadas, 0);
    ASSERT_EQ(r.Erros.size(), 1);
    EXPECT_EQ(r.Erros[0], QStringLiteral("a.xml|A NFC-e está cancelada no sistema; o XML de autorização não a reativa."));
    EXPECT_EQ(coluna(QStringLiteral("SELECT SITUACAO || '|' || XML_CANCELAMENTO FROM NFCE_MASTER WHERE NUMERO = 720")),
              QStringLiteral("C|evento"));
}

} // namespace
