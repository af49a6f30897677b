// Import of authorised NFC-e XML files.
#include "ApoioTelaNFCe.h"

#include "fiscal/nfce/FechamentoNFCe.h"
#include "fiscal/nfce/ImportaXMLNFCe.h"

#include "dfe/Mensagens.h"

#include <QDir>
#include <QFile>

using namespace nfce;

namespace {

// Gives the tests an input folder and helpers that make three kinds of file: receipts authorised
// by the test authority, documents with a protocol written by hand, and documents signed with a
// self-made certificate. A test writes files there, hands their names to the importer and then
// compares the result lists with the rows left in the database.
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
        // mudar has to act on the document before it is signed, because a later edit would break
        // the digest. Receipts made here have two items, which is where the detail counts in the
        // tests come from.
        const dfe::NFeGerada g = assinada(numero, 2, mudar);
        const QByteArray proc = autorizar(g).processado;
        gravar(nome, proc);
        // The exact bytes are handed back so that a test can derive altered copies from them or
        // compare them with what the database stored.
        return proc;
    }
    // Writing a name again replaces its content, since WriteOnly truncates. The file is flushed
    // and closed when f goes out of scope, so the importer sees it whole. The helper has to return
    // void because ASSERT_TRUE returns from the function it is in; a failed open ends the helper,
    // not the test that called it.
    void gravar(const QString &nome, const QByteArray &conteudo)
    {
        QFile f(entrada + QLatin1Char('/') + nome);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(conteudo);
    }
    // Meant for statements that yield a single number; a NULL result reads as 0.
    int contar(const QString &sql) { return m->valor(sql).toInt(); }
    // A signed NFe turned into an nfeProc with an invented protocol of its own digest.
    static QByteArray comProtocoloInventado(const QByteArray &nfe, const QString &chave, const QString &nProt = QStringLiteral("135269999999999"))
    {
        // The digest is computed from the document passed in, so protocol and signature agree and
        // the file passes a check of one against the other. The key is a separate argument because
        // a document changed and signed again still carries the key of the original.
        const QByteArray prot = "<protNFe versao=\"4.00\"><infProt><tpAmb>2</tpAmb><verAplic>SP_NFCE</verAplic><chNFe>" + chave.toLatin1() +
                                "</chNFe><dhRecbto>2026-12-10T10:00:00-03:00</dhRecbto><nProt>" + nProt.toLatin1() + "</nProt><digVal>" +
                                dfe::digestValue(nfe).toLatin1() + "</digVal><cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo>"
                                "</infProt></protNFe>";
        return dfe::nfeProc(nfe, prot);
    }
    // A document of the company signed with a self-made certificate.
    dfe::NFeGerada forjada(const QString &pfx, qint64 numero)
    {
        dfe::Assinador a(dfe::CertificadoA1::carregaPfx(pfx, fakes::certificadosTeste().senhaPfx));
        dfe::Documento d = fakes::amostraNFCe(2, numero);
        // The issuer is the test company whichever certificate signs, so the signer's CNPJ and the
        // issuer's can be made to differ.
        d.emitente.CNPJ = fakes::certificadosTeste().cnpj;
        return dfe::geraNFe(d, a, apoio::kCscTela);
    }
    // Out of service means that only the protocol query of NFC-e in SP's homologation environment
    // is pointed at a local port where no answer is expected. Passing false hands the same state,
    // model and environment back to the fake server. A test that calls it with true has to call it
    // with false before it expects a confirmation.
    void sefazForaDoAr(bool fora)
    {
        if (fora)
            dfe::defineEnderecoServico(QStringLiteral("SP"), dfe::Modelo::NFCe, dfe::Ambiente::Homologacao,
                                       dfe::Servico::ConsultaProtocolo, QStringLiteral("https://127.0.0.1:1/NFeConsultaProtocolo4"));
        else
            fake->atende(QStringLiteral("SP"), dfe::Modelo::NFCe, dfe::Ambiente::Homologacao);
    }
    // Counts the waiting rows of every company and key, so a result of 0 proves that nothing was
    // left behind.
    int pendentes() { return contar(QStringLiteral("SELECT COUNT(*) FROM NFCE_IMPORTACAO_PENDENTE")); }
    // Full path without a closing slash. Processar takes this folder plus bare file names, while
    // ImportarArquivo takes the joined path.
    QString entrada;
};

TEST_F(ImportaXMLNFCeTest, AcentosEListaDeArquivos)
{
    // An accented letter comes back as a plain capital, so ã becomes A and ú becomes U, while ç
    // becomes Ç and keeps its cedilla. Unaccented letters keep their case, which is why the result
    // is mixed.
    EXPECT_EQ(TirarAcentos(QStringLiteral("Pão de Açúcar")), QStringLiteral("PAo de AÇUcar"));
    // The normalised form also trims and upper-cases, so this spelling and the one below, which
    // has no spaces and is in capitals, end as the same text. Products are matched by it during
    // the import.
    EXPECT_EQ(DescricaoNormalizada(QStringLiteral("  Pão de Açúcar ")), QStringLiteral("PAO DE AÇUCAR"));
    EXPECT_EQ(DescricaoNormalizada(QStringLiteral("PÃO DE AÇÚCAR")), QStringLiteral("PAO DE AÇUCAR"));
    gravar(QStringLiteral("a.xml"), "x");
    gravar(QStringLiteral("b.XML"), "x");
    gravar(QStringLiteral("c.txt"), "x");
    // A folder whose name ends in .xml must not be listed, as it cannot be read as a file.
    QDir().mkpath(entrada + QStringLiteral("/d.xml"));
    // The extension is compared without regard to case, and the names come back as they are on
    // disk, without the folder.
    EXPECT_EQ(ListarArquivosXML(entrada), (QStringList{QStringLiteral("a.xml"), QStringLiteral("b.XML")}));
}

TEST_F(ImportaXMLNFCeTest, MesmoArquivoDuasVezesEMesmoProdutoComAcento)
{
    // Both receipts get the same second item and the same customer, so the import must find the
    // product and person made by the first one instead of adding them again.
    auto pao = [](dfe::Documento &d) {
        d.det[1].prod.xProd = QStringLiteral("Pão de Açúcar");   // the first item carries the test-environment text
        d.dest = dfe::Destinatario{};
        d.dest->CPF = QStringLiteral("12345678909");
        d.dest->xNome = QStringLiteral("José da Silva");
    };
    gravarAutorizada(QStringLiteral("n1.xml"), 700, pao);
    gravarAutorizada(QStringLiteral("n2.xml"), 701, pao);
    TImportadorXMLNFCe imp(m->d(), *dm);
    // One file is named twice on purpose: the second pass meets a receipt that is already in the
    // tables.
    TResultadoImportacao r = imp.Processar(entrada, {QStringLiteral("n1.xml"), QStringLiteral("n1.xml"), QStringLiteral("n2.xml")});
    // Importadas counts files that went in, not receipts: three names were processed and two
    // receipts exist.
    EXPECT_EQ(r.Importadas, 3);
    EXPECT_TRUE(r.Erros.isEmpty()) << r.Erros.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(TImportadorXMLNFCe::MensagemFinal(r), QStringLiteral("NFC-e Importado com sucesso!"));
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM NFCE_MASTER")), 2);
    // Two receipts of two items give 4 rows; if the repeated file had added its items again there
    // would be 6.
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM NFCE_DETALHE")), 4);   // the first file's items replaced, not added
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM PRODUTO WHERE DESCRICAO = 'PAO DE AÇUCAR'")), 1);
    // One product for each of the two item descriptions, shared by both receipts.
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM PRODUTO")), 2);
    // LIST joins the rows of the whole table, so a second PESSOA for the same customer would
    // appear in the text and fail the comparison. The CPF is stored with its punctuation, although
    // the document has bare digits.
    EXPECT_EQ(coluna(QStringLiteral("SELECT LIST(CNPJ || '|' || TIPO || '|' || ISENTO || '|' || CLI) FROM PESSOA")),
              QStringLiteral("123.456.789-09|FÍSICA|2|S"));
    // An imported receipt goes in closed: situation T, not open and with its flag at N.
    EXPECT_EQ(coluna(QStringLiteral("SELECT SITUACAO || '|' || ABERTO || '|' || FLAG || '|' || NUMERO FROM NFCE_MASTER WHERE NUMERO = 700")),
              QStringLiteral("T|N|N|700"));
    EXPECT_FALSE(coluna(QStringLiteral("SELECT PROTOCOLO FROM NFCE_MASTER WHERE NUMERO = 700")).isEmpty());
    // the imported items carry their totals: no imported receipt blocks the month close
    EXPECT_TRUE(NotasComTotalDivergente(m->c(), 1, QDate(2000, 1, 1), QDate(2100, 12, 31)).empty());
}

// Four files are refused for four different reasons and a good one comes last, which shows that a
// refusal does not stop the batch.
TEST_F(ImportaXMLNFCeTest, ArquivoNaoAutorizadoOuAdulteradoVaiParaErros)
{
    const QByteArray proc = gravarAutorizada(QStringLiteral("boa.xml"), 710);
    // the bare signed document: no authorisation
    gravar(QStringLiteral("sem_protocolo.xml"), dfe::elementoXml(proc, "NFe"));
    // a total changed after signing
    QByteArray adulterada = proc;
    // The search text is built from the document's own total, so the replacement matches whatever
    // the sample adds up to. The signature is left as it was and no longer fits the changed
    // content.
    const QByteArray vnf = "<vNF>" + dfe::textoElemento(proc, "vNF").toUtf8() + "</vNF>";
    adulterada.replace(vnf, "<vNF>1.00</vNF>");
    gravar(QStringLiteral("adulterada.xml"), adulterada);
    // a refusal kept as if it were an authorisation
    QByteArray recusada = proc;
    // The protocol lies outside the signed infNFe, so this edit leaves the signature valid and the
    // status code has to be what refuses the file.
    recusada.replace("<cStat>100</cStat>", "<cStat>110</cStat>");
    gravar(QStringLiteral("denegada.xml"), recusada);
    gravar(QStringLiteral("lixo.xml"), "<nada/>");

    TImportadorXMLNFCe imp(m->d(), *dm);
    const QStringList nomes{QStringLiteral("sem_protocolo.xml"), QStringLiteral("adulterada.xml"), QStringLiteral("denegada.xml"),
                            QStringLiteral("lixo.xml"), QStringLiteral("boa.xml")};
    TResultadoImportacao r = imp.Processar(entrada, nomes);
    EXPECT_EQ(r.Importadas, 1);
    // The checks below index the list, so the test must stop here if the size is different. Errors
    // keep the order of the names passed in and have the form file name, bar, message.
    ASSERT_EQ(r.Erros.size(), 4);
    EXPECT_EQ(r.Erros[0], QStringLiteral("sem_protocolo.xml|O arquivo não traz o protocolo de autorização (nfeProc)."));
    EXPECT_TRUE(r.Erros[1].startsWith(QStringLiteral("adulterada.xml|Assinatura inválida"))) << r.Erros[1].toStdString();
    EXPECT_EQ(r.Erros[2], QStringLiteral("denegada.xml|A NFC-e não está autorizada (cStat 110)."));
    EXPECT_EQ(r.Erros[3], QStringLiteral("lixo.xml|O arquivo não é um XML de NF-e/NFC-e."));
    EXPECT_EQ(TImportadorXMLNFCe::MensagemFinal(r), QStringLiteral("NFC-e importadas: 1. Com erro: 4 (veja a aba Erros)."));
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM NFCE_MASTER")), 1);

    // another company's receipt: nothing of it stays
    m->sql(QStringLiteral("UPDATE EMPRESA SET CNPJ = '99888777000166'"));
    // The same file went in a moment ago. Changing the CNPJ of EMPRESA is enough to have it
    // refused, so the issuer is compared with the active company even for a receipt that is
    // already stored.
    r = imp.Processar(entrada, {QStringLiteral("boa.xml")});
    ASSERT_EQ(r.Erros.size(), 1);
    EXPECT_TRUE(r.Erros[0].contains(QStringLiteral("não é a empresa ativa"))) << r.Erros[0].toStdString();
}

// The file of a receipt already here: it keeps its till and user, and a cancelled one stays cancelled.
TEST_F(ImportaXMLNFCeTest, NotaJaNoSistemaGuardaCaixaECanceladaNaoVolta)
{
    gravarAutorizada(QStringLiteral("a.xml"), 720);
    TImportadorXMLNFCe imp(m->d(), *dm);
    ASSERT_EQ(imp.Processar(entrada, {QStringLiteral("a.xml")}).Importadas, 1);
    // 7 and 5 are set by hand after the first import, so finding them after the second one proves
    // that rewriting the receipt leaves till and user alone.
    m->sql(QStringLiteral("UPDATE NFCE_MASTER SET FK_CAIXA = 7, FK_USUARIO = 5 WHERE NUMERO = 720"));
    ASSERT_EQ(imp.Processar(entrada, {QStringLiteral("a.xml")}).Importadas, 1);
    EXPECT_EQ(coluna(QStringLiteral("SELECT FK_CAIXA || '|' || FK_USUARIO || '|' || SITUACAO FROM NFCE_MASTER WHERE NUMERO = 720")),
              QStringLiteral("7|5|T"));

    m->sql(QStringLiteral("UPDATE NFCE_MASTER SET SITUACAO = 'C', XML_CANCELAMENTO = 'evento' WHERE NUMERO = 720"));
    const TResultadoImportacao r = imp.Processar(entrada, {QStringLiteral("a.xml")});
    // The file is still authentic and carries its authorisation; what refuses it is the state of
    // the stored receipt.
    EXPECT_EQ(r.Importadas, 0);
    ASSERT_EQ(r.Erros.size(), 1);
    EXPECT_EQ(r.Erros[0], QStringLiteral("a.xml|A NFC-e está cancelada no sistema; o XML de autorização não a reativa."));
    // The refusal must leave both the situation and the stored cancellation text as they were.
    EXPECT_EQ(coluna(QStringLiteral("SELECT SITUACAO || '|' || XML_CANCELAMENTO FROM NFCE_MASTER WHERE NUMERO = 720")),
              QStringLiteral("C|evento"));
}

// Only the authority makes a receipt authorised: a file signed with a self-made certificate, with an
// invented or borrowed protocol, or whose protocol is of other content, never goes in.
TEST_F(ImportaXMLNFCeTest, ForjadaOuProtocoloQueNaoConfereNaoEntra)
{
    // Two self-made certificates are used, one with another CNPJ and one with the company's own.
    // The first can be refused by looking at the signer, the second cannot.
    const auto &forjados = fakes::certificadosForjados();
    // another company's self-made certificate, the company named as issuer
    const dfe::NFeGerada alheia = forjada(forjados.outroCnpjPfx, 750);
    gravar(QStringLiteral("alheia.xml"), comProtocoloInventado(alheia.xml, alheia.chave));
    // a self-made certificate naming the company itself, protocol invented
    const dfe::NFeGerada falsa = forjada(forjados.mesmoCnpjPfx, 751);
    // Signature, signer and digest agree with each other here, so the file can only be refused by
    // asking the authority, which knows no such receipt and answers 217.
    gravar(QStringLiteral("inventada.xml"), comProtocoloInventado(falsa.xml, falsa.chave));
    // an authorised receipt whose total was changed and signed again with the self-made
    // certificate, carrying the real protocol with the new digest
    const dfe::NFeGerada boa = assinada(752, 2);
    // Authorising the receipt records its key, digest and protocol number with the test authority;
    // the queries made for the next files are answered from that.
    const dfe::RespostaSefaz r = autorizar(boa);
    QByteArray nfe = boa.xml;
    // The old signature is cut out before the total is changed and the document signed again, so
    // that it ends with one signature. The 12 is the length of the closing Signature tag, which
    // has to go too.
    nfe.remove(nfe.indexOf("<Signature"), nfe.indexOf("</Signature>") + 12 - nfe.indexOf("<Signature"));
    const QByteArray vnf = "<vNF>" + dfe::textoElemento(nfe, "vNF").toUtf8() + "</vNF>";
    nfe.replace(vnf, "<vNF>1.00</vNF>");
    dfe::Assinador a(dfe::CertificadoA1::carregaPfx(forjados.mesmoCnpjPfx, fakes::certificadosTeste().senhaPfx));
    const QByteArray reassinada = a.assina(nfe, "infNFe");
    // The real protocol number is combined with the digest of the new content. Signature and
    // protocol agree inside the file, and the difference shows only against the digest the
    // authority recorded.
    gravar(QStringLiteral("alterada.xml"), comProtocoloInventado(reassinada, boa.chave, r.nProt));
    // the authentic document with a protocol number the authority never gave
    gravar(QStringLiteral("outro_protocolo.xml"), comProtocoloInventado(boa.xml, boa.chave, QStringLiteral("135260000000777")));
    // the authentic nfeProc whose digVal is not the document's
    QByteArray digval = r.processado;
    const QString dv = dfe::textoElemento(digval, "digVal");
    // Only the protocol's digest changes, so the signature stays valid and comparing digVal with
    // the signature's DigestValue is enough to refuse the file.
    digval.replace("<digVal>" + dv.toLatin1() + "</digVal>", "<digVal>AAAAAAAAAAAAAAAAAAAAAAAAAAA=</digVal>");
    gravar(QStringLiteral("digval.xml"), digval);

    TImportadorXMLNFCe imp(m->d(), *dm);
    // Taken just before the import, so that requests made while preparing the files are not
    // counted.
    const int antes = fake->requisicoes();
    const TResultadoImportacao res = imp.Processar(entrada, {QStringLiteral("alheia.xml"), QStringLiteral("inventada.xml"),
                                                             QStringLiteral("alterada.xml"), QStringLiteral("outro_protocolo.xml"),
                                                             QStringLiteral("digval.xml")});
    EXPECT_EQ(res.Importadas, 0);
    // A refusal is final. Files wait when the authority gives no answer, not when it answers
    // against them.
    EXPECT_TRUE(res.Aguardando.isEmpty());
    ASSERT_EQ(res.Erros.size(), 5);
    EXPECT_EQ(res.Erros[0], QStringLiteral("alheia.xml|O certificado que assinou a NFC-e (CNPJ %1) não é da empresa ativa.").arg(forjados.outroCnpj));
    EXPECT_TRUE(res.Erros[1].startsWith(QStringLiteral("inventada.xml|A Sefaz não confirma a autorização desta NFC-e: 217"))) << res.Erros[1].toStdString();
    EXPECT_EQ(res.Erros[2], QStringLiteral("alterada.xml|A Sefaz autorizou esta chave com outro conteúdo (digVal diferente): o arquivo foi alterado."));
    EXPECT_EQ(res.Erros[3], QStringLiteral("outro_protocolo.xml|A Sefaz não confirma o protocolo do arquivo (135260000000777): o protocolo desta chave é %1.").arg(r.nProt));
    EXPECT_EQ(res.Erros[4], QStringLiteral("digval.xml|O protocolo não é desta NFC-e: o digVal dele difere do DigestValue da assinatura."));
    EXPECT_EQ(fake->requisicoes() - antes, 3);   // the first and the last were refused without asking
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM NFCE_MASTER")), 0);
    EXPECT_EQ(pendentes(), 0);

    // the authentic file goes in as authorised, with what its signature covers: elements added
    // outside the signed infNFe are not read
    QByteArray enxertada = r.processado;
    // The extra elements go before infNFe, where the signature does not reach, so it remains
    // valid. A reader that took the first matching tag in the file would store number 999, total
    // 1.00 and a product called ENXERTO.
    enxertada.insert(enxertada.indexOf("<infNFe"), "<ide><mod>65</mod><nNF>999</nNF></ide><total><ICMSTot><vNF>1.00</vNF></ICMSTot></total>"
                                                   "<det nItem=\"1\"><prod><xProd>ENXERTO</xProd></prod></det>");
    gravar(QStringLiteral("boa.xml"), enxertada);
    const TResultadoImportacao ok = imp.Processar(entrada, {QStringLiteral("boa.xml")});
    EXPECT_EQ(ok.Importadas, 1);
    EXPECT_TRUE(ok.Erros.isEmpty()) << ok.Erros.join(QLatin1Char('\n')).toStdString();
    // Number and total must be those of the signed content: 752 and the vNF of the document as
    // first generated.
    EXPECT_EQ(coluna(QStringLiteral("SELECT SITUACAO || '|' || PROTOCOLO || '|' || NUMERO || '|' || TOTAL FROM NFCE_MASTER WHERE CHAVE = :C"),
                     {{QStringLiteral("C"), boa.chave}}),
              QStringLiteral("T|%1|752|%2").arg(r.nProt, dfe::textoElemento(boa.xml, "vNF")));
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM NFCE_DETALHE")), 2);
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM PRODUTO WHERE DESCRICAO = 'ENXERTO'")), 0);
}

// A waiting file is replaced only by the same content: a copy with the key of a genuine waiting
// file (its content changed and signed again with a self-made certificate of the company) waits
// beside it, and when the authority answers the genuine one goes in and the copy is refused.
TEST_F(ImportaXMLNFCeTest, UmaCopiaComAMesmaChaveEsperaAoLadoDaAutentica)
{
    const dfe::NFeGerada boa = assinada(770, 2);
    // The receipt is authorised before the outage begins, so that the later query finds it and can
    // confirm the genuine file.
    const dfe::RespostaSefaz r = autorizar(boa);
    gravar(QStringLiteral("boa.xml"), r.processado);
    QByteArray nfe = boa.xml;
    nfe.remove(nfe.indexOf("<Signature"), nfe.indexOf("</Signature>") + 12 - nfe.indexOf("<Signature"));
    const QByteArray vnf = "<vNF>" + dfe::textoElemento(nfe, "vNF").toUtf8() + "</vNF>";
    nfe.replace(vnf, "<vNF>1.00</vNF>");
    dfe::Assinador a(dfe::CertificadoA1::carregaPfx(fakes::certificadosForjados().mesmoCnpjPfx, fakes::certificadosTeste().senhaPfx));
    // The copy shares key and protocol number with the genuine file and differs in content and
    // digest, so a table that told its rows apart by key alone would lose one of the two.
    gravar(QStringLiteral("copia.xml"), comProtocoloInventado(a.assina(nfe, "infNFe"), boa.chave, r.nProt));

    sefazForaDoAr(true);
    {
        // A separate importer is used for each run, so what is waiting has to come from the table
        // and not from the object's memory.
        TImportadorXMLNFCe imp(m->d(), *dm);
        EXPECT_EQ(imp.Processar(entrada, {QStringLiteral("boa.xml")}).Aguardando.size(), 1);
    }
    {
        TImportadorXMLNFCe imp(m->d(), *dm);
        const TResultadoImportacao r2 = imp.Processar(entrada, {QStringLiteral("copia.xml"), QStringLiteral("boa.xml")});
        // Three entries for two contents: the row left by the first run is tried again, and then
        // the two named files are processed. The genuine one is therefore reported twice but
        // stored once.
        EXPECT_EQ(r2.Aguardando.size(), 3) << r2.Erros.join(QLatin1Char('\n')).toStdString();
    }
    EXPECT_EQ(pendentes(), 2) << "one row per content";
    // Compares the whole stored text, not just the key, to prove that the copy did not overwrite
    // the genuine file.
    EXPECT_EQ(m->valor(QStringLiteral("SELECT COUNT(*) FROM NFCE_IMPORTACAO_PENDENTE WHERE CHAVE = :C AND XML = :X"),
                       {{QStringLiteral("C"), boa.chave}, {QStringLiteral("X"), QString::fromUtf8(r.processado)}})
                  .toInt(),
              1)
        << "the genuine file is still waiting";

    sefazForaDoAr(false);
    TImportadorXMLNFCe outra(m->d(), *dm);
    // With no names given, the run deals only with the rows that are waiting.
    const TResultadoImportacao res = outra.Processar(entrada, {});
    EXPECT_EQ(res.Importadas, 1);
    ASSERT_EQ(res.Erros.size(), 1);
    EXPECT_TRUE(res.Erros[0].startsWith(QStringLiteral("copia.xml|"))) << res.Erros[0].toStdString();
    // Both rows are gone, the one that was confirmed as well as the one that was refused.
    EXPECT_EQ(pendentes(), 0);
    // The total must be that of the genuine document and not the copy's 1.00.
    EXPECT_EQ(coluna(QStringLiteral("SELECT PROTOCOLO || '|' || TOTAL FROM NFCE_MASTER WHERE CHAVE = :C"), {{QStringLiteral("C"), boa.chave}}),
              QStringLiteral("%1|%2").arg(r.nProt, dfe::textoElemento(boa.xml, "vNF")));
}

// Without the authority the files wait outside the receipts; a later run confirms or drops them.
TEST_F(ImportaXMLNFCeTest, SefazForaDoArArquivoEsperaEDepoisEntraOuSai)
{
    const QByteArray a = gravarAutorizada(QStringLiteral("a.xml"), 760);
    gravarAutorizada(QStringLiteral("b.xml"), 761);
    const dfe::NFeGerada falsa = forjada(fakes::certificadosForjados().mesmoCnpjPfx, 762);
    // This one looks consistent on its own, so during the outage it waits like the two authentic
    // files.
    gravar(QStringLiteral("f.xml"), comProtocoloInventado(falsa.xml, falsa.chave));
    const QStringList nomes{QStringLiteral("a.xml"), QStringLiteral("b.xml"), QStringLiteral("f.xml")};

    sefazForaDoAr(true);
    TImportadorXMLNFCe imp(m->d(), *dm);
    TResultadoImportacao r = imp.Processar(entrada, nomes);
    EXPECT_EQ(r.Importadas, 0);
    EXPECT_TRUE(r.Erros.isEmpty()) << r.Erros.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(r.Aguardando.size(), 3);
    EXPECT_TRUE(r.Aguardando[0].startsWith(QStringLiteral("a.xml|Sefaz sem resposta"))) << r.Aguardando[0].toStdString();
    EXPECT_TRUE(TImportadorXMLNFCe::MensagemFinal(r).contains(QStringLiteral("Aguardando confirmação da Sefaz: 3")));
    // Nothing may reach the receipt tables before the confirmation, not even as a provisional row.
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM NFCE_MASTER")), 0);
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM NFCE_DETALHE")), 0);
    EXPECT_EQ(pendentes(), 3);
    const QString chaveA = dfe::textoElemento(a, "chNFe");
    // The stored XML is compared inside the query, which returns a short mark in place of the
    // whole file. The expected text shows company 1, receipt 760 and one attempt already counted,
    // with its date filled in.
    EXPECT_EQ(coluna(QStringLiteral("SELECT ARQUIVO || '|' || FKEMPRESA || '|' || NUMERO || '|' || TENTATIVAS || '|' || "
                                    "IIF(XML = :X, 'xml', '?') || '|' || IIF(ULTIMA_TENTATIVA IS NULL, '-', 'data') "
                                    "FROM NFCE_IMPORTACAO_PENDENTE WHERE CHAVE = :C"),
                     {{QStringLiteral("C"), chaveA}, {QStringLiteral("X"), QString::fromUtf8(a)}}),
              QStringLiteral("a.xml|1|760|1|xml|data"));

    // the month close lists them apart and leaves them out of the receipts
    const QDate emissao = m->valor(QStringLiteral("SELECT MIN(DATA_EMISSAO) FROM NFCE_IMPORTACAO_PENDENTE")).toDate();
    // The month is taken from the stored issue date, so the test does not depend on the day it
    // runs. An issue date of 15 February 2026 would give 1 to 28 February.
    const QDate de(emissao.year(), emissao.month(), 1);
    const std::vector<TImportacaoPendente> doMes = ImportacoesPendentes(m->c(), 1, de, de.addMonths(1).addDays(-1));
    ASSERT_EQ(doMes.size(), 3u);
    EXPECT_EQ(doMes[0].Numero, 760);
    // The month before must be empty, and so must company 2 even when no dates are given.
    EXPECT_TRUE(ImportacoesPendentes(m->c(), 1, de.addMonths(-1), de.addDays(-1)).empty());
    EXPECT_TRUE(ImportacoesPendentes(m->c(), 2).empty());
    TFechamentoMesNFCe fechamento(m->d());
    fechamento.LerConfiguracao();
    // The period is set after the configuration is read, so these are the dates that Gerar works
    // with.
    fechamento.De = de;
    fechamento.Ate = de.addMonths(1).addDays(-1);
    EXPECT_TRUE(fechamento.Gerar().isEmpty());
    // The close reports no receipt problem for the month, yet keeps the three waiting files in a
    // list of their own.
    ASSERT_EQ(fechamento.AguardandoConfirmacao.size(), 3u);
    const QString lista = TextoImportacoesPendentes(fechamento.AguardandoConfirmacao);
    // Only the start is compared, up to the series. The heading and the lines are separated by CR
    // LF.
    EXPECT_TRUE(lista.startsWith(QStringLiteral("Arquivos importados aguardando confirmação da Sefaz (fora do fechamento):\r\na.xml - NFC-e 760 série ")))
        << lista.toStdString();
    EXPECT_TRUE(lista.contains(chaveA));

    // still down: they go on waiting, one attempt more
    r = imp.Processar(entrada, {});
    // The empty list makes this a pure retry, and the attempt count of the same row goes from 1 to
    // 2 without a new row being added.
    EXPECT_EQ(r.Aguardando.size(), 3);
    EXPECT_EQ(m->valor(QStringLiteral("SELECT TENTATIVAS FROM NFCE_IMPORTACAO_PENDENTE WHERE CHAVE = :C"), {{QStringLiteral("C"), chaveA}}).toInt(), 2);
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM NFCE_MASTER")), 0);

    // back: the next run confirms the authentic ones and drops the forged one
    sefazForaDoAr(false);
    TImportadorXMLNFCe outra(m->d(), *dm);
    r = outra.Processar(entrada, {});
    EXPECT_EQ(r.Importadas, 2);
    EXPECT_TRUE(r.Aguardando.isEmpty());
    ASSERT_EQ(r.Erros.size(), 1);
    EXPECT_TRUE(r.Erros[0].startsWith(QStringLiteral("f.xml|A Sefaz não confirma a autorização desta NFC-e: 217"))) << r.Erros[0].toStdString();
    EXPECT_EQ(pendentes(), 0);
    // The inner query sorts the rows before LIST joins them, so the text comes out in a known
    // order.
    EXPECT_EQ(coluna(QStringLiteral("SELECT LIST(NUMERO || SITUACAO, ',') FROM (SELECT NUMERO, SITUACAO FROM NFCE_MASTER ORDER BY NUMERO)")),
              QStringLiteral("760T,761T"));
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM NFCE_DETALHE")), 4);
}

// A file over 2 MB is refused by its size, before it is read: the same receipt padded to the limit
// goes in, one byte more does not.
TEST_F(ImportaXMLNFCeTest, ArquivoAcimaDe2MBRecusadoPeloTamanho)
{
    const QByteArray proc = gravarAutorizada(QStringLiteral("base.xml"), 770);
    QByteArray limite = proc;
    // Line breaks after the root element are allowed in XML and lie outside the signed part, so
    // the padded file is still a valid authorised receipt.
    limite.append(QByteArray(kTamanhoMaximoXMLNFCe - proc.size(), '\n'));
    // The limit is checked against a literal size, 2,097,152 bytes, so changing the constant alone
    // makes the test fail here.
    ASSERT_EQ(limite.size(), 2 * 1024 * 1024);
    gravar(QStringLiteral("limite.xml"), limite);
    gravar(QStringLiteral("acima.xml"), limite + "\n");
    gravar(QStringLiteral("enorme.xml"), QByteArray(3 * 1024 * 1024, 'x'));

    TImportadorXMLNFCe imp(m->d(), *dm);
    // The inner catch compares the message and throws again, so that EXPECT_THROW can still check
    // the type. Called directly, ImportarArquivo raises the error; Processar turns the same kind
    // of error into an entry of Erros.
    EXPECT_THROW(
        {
            try {
                imp.ImportarArquivo(entrada + QStringLiteral("/enorme.xml"));
            } catch (const ErroImportacaoNFCe &e) {
                EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Arquivo com mais de 2 MB (3.145.728 bytes): não é um XML de NFC-e."));
                throw;
            }
        },
        ErroImportacaoNFCe);
    // The refused file comes first, and the one of exactly the permitted size must still go in
    // after it.
    const TResultadoImportacao r = imp.Processar(entrada, {QStringLiteral("acima.xml"), QStringLiteral("limite.xml")});
    EXPECT_EQ(r.Importadas, 1);
    ASSERT_EQ(r.Erros.size(), 1);
    EXPECT_EQ(r.Erros[0], QStringLiteral("acima.xml|Arquivo com mais de 2 MB (2.097.153 bytes): não é um XML de NFC-e."));
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM NFCE_MASTER WHERE NUMERO = 770 AND SITUACAO = 'T'")), 1);
}

} // namespace
