/*
 * Exercises TdmNFe end to end against a fake authority: configuration, cancellation, recovery
 * after a timeout, voiding of number ranges, taxpayer lookup, printing and e-mail. The fixture
 * creates the database rows, the folders and the fake; a test then changes a row of
 * VENDAS_PARAMETROS or a public field of the module, makes the call and checks the stored rows,
 * the files or the messages. Settings reach the module through ConfiguraNFe, so a changed row
 * counts from its next run. The schema folder, the mail CA chain and the dialog answers are static
 * state that outlives a test.
 */
#include "fiscal/nfce/DmNFe.h"

#include "platform/crypt/Segredo.h"
#include "dfe/GeradorNFe.h"
#include "fakes/AmostraNFCe.h"
#include "fakes/CertificadosTeste.h"
#include "fakes/FakeSefaz.h"
#include "fakes/FakeSmtp.h"
#include "platform/mail/EnvioSMTP.h"
#include "platform/db/DataSet.h"
#include "base/dialogo/Dialogo.h"
#include "tests/core/data/ApoioCodigos.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using fakes::FakeSefaz;

namespace {

// The fake and the settings row both receive this value. They must agree, since the documents are
// generated with it and the fake is told to expect it.
const dfe::Csc kCsc{1, QStringLiteral("123456789012345678901234567890123456")};

// Gives each test its own module, fake authority and TdmNFe, with company 1 in SP and terminal
// CAIXA01.
class DmNFeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This folder is global to the process, so it is set again for each test. ConfiguraNFe
        // replaces it according to PATHSCHEMAS.
        dfe::defineDiretorioSchemas(QStringLiteral(VAREJO_SCHEMAS_NFE));
        const auto &t = fakes::certificadosTeste();
        m = std::make_unique<apoio::Modulo>(QStringLiteral("dmnfe"));
        m->d().idEmpresa = 1;
        m->d().nometerminal = QStringLiteral("CAIXA01");
        // The company carries the CNPJ of the test certificate, so the issuer and the signer
        // agree.
        apoio::inserirMinimo(*m, QStringLiteral("EMPRESA"),
                             {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("CNPJ"), t.cnpj},
                              {QStringLiteral("RAZAO"), QStringLiteral("EMPRESA TESTE LTDA")},
                              {QStringLiteral("FANTASIA"), QStringLiteral("LOJA")}, {QStringLiteral("UF"), QStringLiteral("SP")},
                              {QStringLiteral("EMAIL"), QStringLiteral("loja@exemplo.com.br")}});
        pasta = teste::PastaPrograma(QStringLiteral("dmnfe"));
        // MATCHING (EMPRESA) makes this work whether or not the company already has a settings
        // row. AMBIENTE 1 is homologation, the only environment the fake serves. The password and
        // the CSC are stored encrypted, and the three NF-e folders are plain words so that a test
        // can tell which column was read.
        m->sql(QStringLiteral("UPDATE OR INSERT INTO VENDAS_PARAMETROS (EMPRESA, UF, AMBIENTE, CAMINHO_CERTIFICADO, "
                              "SENHACERTIFICADO, IDTOKEN, TOKEN, AGUARDAR, TENTATIVAS, INTERVALO, SSL_TIPO, VERSAOQRCODE, "
                              "PATHCAN, PATHEVENTO, PATHPDF, PATHINUTI, PATHCCE_NFE, PATHEVENTO_NFE, PATHCAN_NFE) VALUES "
                              "(1, 'SP', 1, :CERT, :SENHA, '1', :TOKEN, 0, 1, 0, 5, 2, :CAN, :EVE, :PDF, :INU, 'cce', 'evento', 'can') "
                              "MATCHING (EMPRESA)"),
               {{QStringLiteral("CERT"), t.clientePfx},
                {QStringLiteral("SENHA"), cripto::protegerSegredo(t.senhaPfx)},
                {QStringLiteral("TOKEN"), cripto::protegerSegredo(kCsc.codigo)},
                {QStringLiteral("CAN"), pasta + QStringLiteral("/NFCe/Cancelamento")},
                {QStringLiteral("EVE"), pasta + QStringLiteral("/NFCe/Evento")},
                {QStringLiteral("PDF"), pasta + QStringLiteral("/NFCe/PDF")},
                {QStringLiteral("INU"), pasta + QStringLiteral("/NFCe/Inutilizacao")}});
        fake = std::make_unique<FakeSefaz>();
        fake->defineCsc(kCsc.id, kCsc.codigo);
        // Both models are registered because the tests work with NFC-e as well as NF-e documents.
        fake->atende(QStringLiteral("SP"), dfe::Modelo::NFCe, dfe::Ambiente::Homologacao);
        fake->atende(QStringLiteral("SP"), dfe::Modelo::NFe, dfe::Ambiente::Homologacao);
        dm = std::make_unique<TdmNFe>(m->d());
        // Without this chain the client would not trust the fake's certificate and the calls would
        // fail in the TLS handshake.
        dm->CadeiaCertificados = t.caPem;
        dm->TempoLimiteMs = 5000;
    }

    // An NFC-e authorised by the fake and stored in NFCE_MASTER (row `codigo`).
    QByteArray autorizada(int codigo, qint64 numero)
    {
        // The settings must be loaded first: the certificate and the client used below are taken
        // from them.
        dm->ConfiguraNFe(QStringLiteral("NFCe"));
        dfe::Assinador a(dm->Certificado());
        dfe::Documento d = fakes::amostraNFCe(2, numero);
        const dfe::NFeGerada g = dfe::geraNFe(d, a, kCsc);
        const dfe::RespostaSefaz r = dm->Cliente().autoriza(g.xml, g.chave, 1);
        // A fatal assertion cannot be used in a function that returns a value, so a refusal is
        // recorded as a failure and the helper goes on to store the row.
        EXPECT_EQ(r.cStat, 100);
        apoio::inserirMinimo(*m, QStringLiteral("NFCE_MASTER"),
                             {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("NUMERO"), numero},
                              {QStringLiteral("SERIE"), QStringLiteral("1")}, {QStringLiteral("FKEMPRESA"), 1},
                              {QStringLiteral("SITUACAO"), QStringLiteral("T")}, {QStringLiteral("CHAVE"), g.chave},
                              {QStringLiteral("PROTOCOLO"), r.nProt}, {QStringLiteral("XML"), QString::fromUtf8(r.processado)},
                              {QStringLiteral("MODELO"), QStringLiteral("65")}});
        return r.processado;
    }
    // The column name is pasted into the SQL because an identifier cannot be a bound parameter.
    // Pass only literals here; the code of the row is bound.
    QString coluna(const QString &c, int codigo)
    {
        return m->valor(QStringLiteral("SELECT %1 FROM NFCE_MASTER WHERE CODIGO = :C").arg(c), {{QStringLiteral("C"), codigo}})
            .toString();
    }

    std::unique_ptr<apoio::Modulo> m;
    std::unique_ptr<FakeSefaz> fake;
    std::unique_ptr<TdmNFe> dm;
    QString pasta;
};

} // namespace

// The authority's own chain (EnderecosSefaz.ini, [Sefaz] CAConfiavel) is trusted besides the
// system's list, in production as in homologation; the system's list stays in force.
TEST_F(DmNFeTest, CaConfiavelSomaAListaDoSistemaNosDoisAmbientes)
{
    const auto &t = fakes::certificadosTeste();
    const QString ini = QDir(m->d().PastaPrograma()).filePath(QStringLiteral("EnderecosSefaz.ini"));
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Sefaz]\nCAConfiavel=" + t.caPem.toUtf8() + "\n");
    f.close();
    // The destructor deletes the file on every way out of the test, including a failed ASSERT. A
    // file left behind would add its CA to later configurations that read the same folder.
    struct Removido {
        QString arquivo;
        ~Removido() { QFile::remove(arquivo); }
    } removido{ini};
    dm->CadeiaCertificados = t.outroCaPem;   // a system list that does not cover the authority
    // Production goes first so that the loop ends in homologation, where the status call after it
    // reaches the fake.
    for (int ambiente : {0, 1}) {
        m->sql(QStringLiteral("UPDATE VENDAS_PARAMETROS SET AMBIENTE = :A"), {{QStringLiteral("A"), ambiente}});
        dm->ConfiguraNFe(QStringLiteral("NFCe"));
        const dfe::ConfigSefaz c = dm->Cliente().config();
        // The two lists stay apart: the system's chain remains in caBundle and the CA of the file
        // goes to caAdicionais, so neither replaces the other.
        EXPECT_EQ(c.caBundle, t.outroCaPem) << ambiente;
        EXPECT_EQ(c.caAdicionais, QStringList{t.caPem}) << ambiente;
    }
    EXPECT_EQ(dm->Cliente().status().cStat, 107);   // homologation: the fake, trusted through the added CA
}

TEST_F(DmNFeTest, ConfiguracaoLidaDaEmpresa)
{
    // Values below 1000 are taken as seconds and larger ones as milliseconds already: 5 becomes
    // 5000 and 2500 stays. The intervals test both sides of the limit, as 999 becomes 999000 while
    // 1000 stays 1000.
    const struct {
        int aguardar, intervalo, esperadoAguardar, esperadoIntervalo;
    } tempos[] = {{5, 999, 5000, 999000}, {2500, 1000, 2500, 1000}};
    for (const auto &t : tempos) {
        m->sql(QStringLiteral("UPDATE VENDAS_PARAMETROS SET AGUARDAR = :A, INTERVALO = :I"),
               {{QStringLiteral("A"), t.aguardar}, {QStringLiteral("I"), t.intervalo}});
        const TConfigFiscal &c = dm->ConfiguraNFe(QStringLiteral("NFCe"));
        EXPECT_EQ(c.AguardarMs, t.esperadoAguardar);
        EXPECT_EQ(c.IntervaloMs, t.esperadoIntervalo);
    }
    // secrets come back in clear in memory, from encrypted or old plain values
    const TConfigFiscal &c = dm->ConfiguraNFe(QStringLiteral("NFCe"), QStringLiteral("cce"));
    EXPECT_EQ(c.Csc.codigo, kCsc.codigo);
    EXPECT_EQ(c.Csc.id, 1);
    EXPECT_EQ(c.SenhaCertificado, fakes::certificadosTeste().senhaPfx);
    EXPECT_EQ(c.PastaEventos, pasta + QStringLiteral("/NFCe/Cancelamento"));   // "cce" in lower case, NFC-e
    // The summary must not carry the CSC, which the configuration holds in clear.
    EXPECT_FALSE(c.Resumo().contains(kCsc.codigo));
    // NF-e has a column for each kind of event: CCE reads PATHCCE_NFE and EVENTO reads
    // PATHEVENTO_NFE. For NFC-e, the check above expects the cancellation folder even for "cce".
    EXPECT_EQ(dm->ConfiguraNFe(QStringLiteral("NFe"), QStringLiteral("CCE")).PastaEventos, QStringLiteral("cce"));
    EXPECT_EQ(dm->ConfiguraNFe(QStringLiteral("NFe"), QStringLiteral("EVENTO")).PastaEventos, QStringLiteral("evento"));
    EXPECT_EQ(dm->Certificado()->cnpj(), fakes::certificadosTeste().cnpj);

    // TLS below 1.2 is raised to 1.2; 6 asks for 1.3
    m->sql(QStringLiteral("UPDATE VENDAS_PARAMETROS SET SSL_TIPO = 3, TOKEN = 'CSC-ANTIGO'"));
    EXPECT_EQ(dm->ConfiguraNFe(QStringLiteral("NFCe")).Tls, dfe::VersaoTls::Tls12);
    // This token was written without encryption and comes back unchanged, so rows with plain
    // values keep working.
    EXPECT_EQ(dm->Config().Csc.codigo, QStringLiteral("CSC-ANTIGO"));
    EXPECT_EQ(dm->Cliente().status().cStat, 107);
    m->sql(QStringLiteral("UPDATE VENDAS_PARAMETROS SET SSL_TIPO = 6"));
    EXPECT_EQ(dm->ConfiguraNFe(QStringLiteral("NFCe")).Tls, dfe::VersaoTls::Tls13);

    // a certificate given only by its serial number asks for the PFX
    m->sql(QStringLiteral("UPDATE VENDAS_PARAMETROS SET CAMINHO_CERTIFICADO = NULL, NUMEROSERIECERTFICADO = '1A2B'"));
    // A new object is needed because dm has already loaded its certificate above, while this one
    // has to look for it with only the serial number.
    TdmNFe outro(m->d());
    outro.ConfiguraNFe(QStringLiteral("NFCe"));
    try {
        outro.Certificado();
        FAIL();
    } catch (const std::exception &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("informe o arquivo PFX"))) << e.what();
    }
    // Without a settings row ConfiguraNFe throws instead of falling back to defaults. This stays
    // last among the configuration checks, since none of them could run without the row.
    m->sql(QStringLiteral("DELETE FROM VENDAS_PARAMETROS"));
    try {
        dm->ConfiguraNFe(QStringLiteral("NFCe"));
        FAIL();
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), "Configure os parâmetros para emissão do NFe/NFCe!");
    }
    // The name is matched without regard to case, and an unknown one gives -1 rather than a
    // default page.
    EXPECT_EQ(TdmNFe::StrToPaginaCodigo(QStringLiteral("pc860")), 4);
    EXPECT_EQ(TdmNFe::StrToPaginaCodigo(QStringLiteral("cp860")), -1);
}

TEST_F(DmNFeTest, CancelamentoGuardaProcEventoNFeENfeProc)
{
    const QByteArray proc = autorizada(1, 500);
    // The text has 17 characters with its blanks but only 13 without them, so the minimum length
    // has to be measured after trimming. The refusal leaves the document authorised, which the
    // next call depends on.
    EXPECT_THROW(dm->CancelaNFe(QString::fromUtf8(proc), QStringLiteral("  CURTA DEMAIS.  "), 1, QStringLiteral("NFCe"),
                                QStringLiteral("C")),
                 std::runtime_error);
    ASSERT_TRUE(dm->CancelaNFe(QString::fromUtf8(proc), QStringLiteral("   DESISTIU DA COMPRA   "), 1,
                               QStringLiteral("NFCe"), QStringLiteral("C")));
    EXPECT_EQ(coluna(QStringLiteral("SITUACAO"), 1), QStringLiteral("C"));
    EXPECT_EQ(coluna(QStringLiteral("FLAG"), 1), QStringLiteral("N"));
    // The authorised document stays in XML and the event goes to XML_CANCELAMENTO, so cancelling
    // never overwrites the proof of authorisation.
    EXPECT_TRUE(coluna(QStringLiteral("XML"), 1).startsWith(QStringLiteral("<nfeProc")));
    const QString cancelamento = coluna(QStringLiteral("XML_CANCELAMENTO"), 1);
    EXPECT_TRUE(cancelamento.startsWith(QStringLiteral("<procEventoNFe"))) << cancelamento.left(80).toStdString();
    EXPECT_TRUE(cancelamento.contains(QStringLiteral("<tpEvento>110111</tpEvento>")));
    // validaXml returns the list of schema errors, so an empty list means the stored event is
    // valid.
    EXPECT_TRUE(dfe::validaXml(cancelamento.toUtf8(), QStringLiteral("procEventoCancNFe_v1.00.xsd")).empty());
    EXPECT_TRUE(fake->cancelada(coluna(QStringLiteral("CHAVE"), 1)));

    // stored as the bare signed document: the authorisation is fetched and the row keeps the nfeProc
    const QByteArray nfe = dfe::elementoXml(autorizada(3, 502), "NFe");
    ASSERT_TRUE(dm->CancelaNFe(QString::fromUtf8(nfe), QStringLiteral("CLIENTE DESISTIU DA COMPRA"), 3,
                               QStringLiteral("NFCe"), QStringLiteral("C")));
    EXPECT_TRUE(coluna(QStringLiteral("XML"), 3).startsWith(QStringLiteral("<nfeProc")));
    EXPECT_TRUE(dfe::validaXml(coluna(QStringLiteral("XML"), 3).toUtf8(), QStringLiteral("procNFe_v4.00.xsd")).empty());

    // past the deadline
    const QByteArray outra = autorizada(2, 501);
    // The limit is set only now, because the two cancellations above must still be inside it. With
    // a limit of 0, the pause of more than one second puts this document past the deadline even
    // where times are kept in whole seconds.
    fake->definePrazoCancelamento(0);
    QThread::msleep(1100);
    try {
        dm->CancelaNFe(QString::fromUtf8(outra), QStringLiteral("DESISTIU DA COMPRA"), 2, QStringLiteral("NFCe"),
                       QStringLiteral("C"));
        FAIL();
    } catch (const std::exception &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  QStringLiteral("Falha técnica no Cancelamento: O prazo legal para cancelamento de NFCe (30 minutos) "
                                 "expirou.\r\nPara estornar essa venda, realize uma NFe de Devolução."));
    }
    // A refused cancellation must not touch the row: it is still authorised.
    EXPECT_EQ(coluna(QStringLiteral("SITUACAO"), 2), QStringLiteral("T"));
}

TEST_F(DmNFeTest, RecuperaAutorizacaoDepoisDeTempoEsgotado)
{
    dm->ConfiguraNFe(QStringLiteral("NFCe"));
    dfe::Assinador a(dm->Certificado());
    dfe::Documento d = fakes::amostraNFCe(1, 600);
    const dfe::NFeGerada g = dfe::geraNFe(d, a, kCsc);
    // The fake records the document and then answers after 1500 ms, while the client gives up at
    // 600 ms. The document is therefore authorised at the authority although the caller only sees
    // a communication error.
    fake->defineDemoraMs(1500);
    fake->proximaFalha(FakeSefaz::Falha::DemoraDepoisDeGravar);
    dm->TempoLimiteMs = 600;
    EXPECT_THROW(dm->Cliente().autoriza(g.xml, g.chave, 1), dfe::ErroComunicacao);
    // The normal limit must be back before the recovery, which has to wait for the authority's
    // answer.
    dm->TempoLimiteMs = 5000;
    // The row is as the timeout leaves it: the signed XML is there, but the key and the protocol
    // are not. RecuperaNFe has to fill them in from the authority's answer.
    apoio::inserirMinimo(*m, QStringLiteral("NFCE_MASTER"),
                         {{QStringLiteral("CODIGO"), 7}, {QStringLiteral("NUMERO"), 600}, {QStringLiteral("FKEMPRESA"), 1},
                          {QStringLiteral("SITUACAO"), QStringLiteral("G")}, {QStringLiteral("XML"), QString::fromUtf8(g.xml)}});
    ASSERT_TRUE(dm->RecuperaNFe(7, QString::fromUtf8(g.xml), db::Decimal(100, 2), db::Decimal(50, 2), db::Decimal(),
                                QStringLiteral("NFCe")));
    EXPECT_EQ(coluna(QStringLiteral("SITUACAO"), 7), QStringLiteral("T"));
    EXPECT_EQ(coluna(QStringLiteral("CHAVE"), 7), g.chave);
    EXPECT_FALSE(coluna(QStringLiteral("PROTOCOLO"), 7).isEmpty());
    EXPECT_TRUE(coluna(QStringLiteral("XML"), 7).startsWith(QStringLiteral("<nfeProc")));
    // Recovery also produces the PDF, named after the access key. The upper-case extension matters
    // on file systems that distinguish case.
    EXPECT_TRUE(QFile::exists(pasta + QStringLiteral("/NFCe/PDF/") + g.chave + QStringLiteral("-nfe.PDF")));

    // unknown to the authority
    dfe::Documento e = fakes::amostraNFCe(1, 601);
    // This document is signed but never sent, and no row 8 is inserted. The error expected is the
    // authority's own 217 answer, passed on with its code.
    const dfe::NFeGerada h = dfe::geraNFe(e, a, kCsc);
    try {
        dm->RecuperaNFe(8, QString::fromUtf8(h.xml), {}, {}, {}, QStringLiteral("NFCe"));
        FAIL();
    } catch (const std::exception &ex) {
        EXPECT_TRUE(QString::fromUtf8(ex.what()).startsWith(QStringLiteral("Status:\r217-"))) << ex.what();
    }
}

TEST_F(DmNFeTest, InutilizacaoAceitaFaixaJaInutilizada)
{
    const QString cnpj = QStringLiteral("11.222.333/0001-81");
    // The justification needs 15 characters: 14 are refused here and 15 pass below.
    EXPECT_THROW(dm->Inutilizar(QString(14, u'X'), cnpj, QStringLiteral("2026"), QStringLiteral("65"),
                                QStringLiteral("1"), 10, 12, QStringLiteral("NFCe")),
                 std::runtime_error);
    // The short text is refused locally, before anything is sent to the authority.
    EXPECT_EQ(fake->requisicoes(), 0);
    EXPECT_TRUE(dm->Inutilizar(QString(15, u'X'), cnpj, QStringLiteral("2026"), QStringLiteral("65"), QStringLiteral("1"),
                               10, 12, QStringLiteral("NFCe")));
    EXPECT_TRUE(dm->Inutilizar(QString(15, u'X'), cnpj, QStringLiteral("2026"), QStringLiteral("65"), QStringLiteral("1"),
                               10, 12, QStringLiteral("NFCe")));   // 563: already asked
    const QDir inut(pasta + QStringLiteral("/NFCe/Inutilizacao"));
    // The repeated request counts as success but leaves no second file in the folder.
    EXPECT_EQ(inut.entryList(QDir::Files).size(), 1);
}

TEST_F(DmNFeTest, ConsultaIEDevolveFalhaEPreencheCadastro)
{
    // The state registration is registered with dots and expected below as digits only. The lookup
    // likewise takes a punctuated CNPJ and a lower-case state.
    fake->adicionaContribuinte(QStringLiteral("SP"), QStringLiteral("99888777000166"), QStringLiteral("123.456.789.012"),
                               QStringLiteral("MERCADO BOM LTDA"), QStringLiteral("AV BRASIL"), QStringLiteral("3550308"),
                               QStringLiteral("SAO PAULO"), QStringLiteral("01001000"));
    db::DataSet pessoa(m->c(), QStringLiteral("PESSOA"));
    // ConsultaIE writes into the current record, so the data set is opened empty and put into
    // insertion first. The record is cancelled afterwards and never reaches the table.
    pessoa.abrirVazio();
    pessoa.inserir();
    EXPECT_EQ(dm->ConsultaIE(QStringLiteral("99.888.777/0001-66"), QStringLiteral("sp"), &pessoa),
              QStringLiteral("Consulta cadastro com uma ocorrência"));
    EXPECT_EQ(pessoa.texto(QStringLiteral("IE")), QStringLiteral("123456789012"));
    EXPECT_EQ(pessoa.texto(QStringLiteral("REGIME_TRIBUTARIO")), QStringLiteral("NORMAL"));
    pessoa.cancelar();
    // With no document to look up, the result is an empty text and not an error.
    EXPECT_EQ(dm->ConsultaIE(QString(), QStringLiteral("SP")), QString());

    // a failure is returned as text and nothing is written
    dm->CadeiaCertificados = fakes::certificadosTeste().outroCaPem;
    // A fresh record is started so that an IE left by the successful lookup cannot hide a write
    // made by the failed one.
    pessoa.inserir();
    const QString r = dm->ConsultaIE(QStringLiteral("99888777000166"), QStringLiteral("SP"), &pessoa);
    EXPECT_TRUE(r.startsWith(QStringLiteral("Falha na consulta: "))) << r.toStdString();
    EXPECT_TRUE(pessoa.texto(QStringLiteral("IE")).isEmpty());
}

TEST_F(DmNFeTest, ImpressaoNoRoloEscPosNaoGravaPdf)
{
    const QByteArray proc = autorizada(3, 700);
    // PORTA holds 50 characters and is used in lower case
    const QString curta = QStringLiteral("/tmp/dfeprn%1").arg(QCoreApplication::applicationPid());
    QDir().mkpath(curta);
    const QString porta = curta + QStringLiteral("/caixa.prn");
    // Output left by an earlier run with the same id must not be read as the result of this one.
    QFile::remove(porta);
    // NOME has to equal the nometerminal set in SetUp, which is how the printer settings of this
    // terminal are found.
    apoio::inserirMinimo(*m, QStringLiteral("VENDAS_TERMINAIS"),
                         {{QStringLiteral("NOME"), QStringLiteral("CAIXA01")}, {QStringLiteral("TIPOIMPRESSORA"), QStringLiteral("2")},
                          {QStringLiteral("PORTA"), porta}, {QStringLiteral("COLUNAS"), 48}, {QStringLiteral("VELOCIDADE"), 9600}});
    // Decimal takes the unscaled value and the number of places: (100, 2) is 1,00 and (50, 2) is
    // 0,50. Their sum is the 1,50 looked for in the printed bytes.
    EXPECT_TRUE(dm->ImprimirNFe(QString::fromUtf8(proc), QStringLiteral("T"), QStringLiteral("NFCe"), db::Decimal(100, 2),
                                db::Decimal(), db::Decimal(50, 2))
                    .isEmpty());
    QFile f(porta);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.contains("Protocolo de Autoriza"));
    EXPECT_TRUE(bytes.contains("1,50"));   // approximate taxes: 1,00 + 0,50
    // The folder may exist, since only a file in it would show that a PDF was written.
    EXPECT_FALSE(QDir(pasta + QStringLiteral("/NFCe/PDF")).exists() &&
                 !QDir(pasta + QStringLiteral("/NFCe/PDF")).entryList(QDir::Files).isEmpty());
    // An empty XML is refused with an exception rather than printed as a blank receipt.
    EXPECT_THROW(dm->ImprimirNFe(QString(), QStringLiteral("T"), QStringLiteral("NFCe"), {}, {}, {}), std::runtime_error);
    QDir(curta).removeRecursively();
}

TEST_F(DmNFeTest, NotaAbertaForaDoTopoPodeSerInutilizada)
{
    // The numbers follow from the codes: 20 gets number 50 and 21 gets number 51, the ones passed
    // to ExcluirNotaAberta below. SITUACAO 1 marks an open note.
    for (int codigo : {20, 21}) {
        apoio::inserirMinimo(*m, QStringLiteral("NFE_MASTER"),
                             {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("NUMERO"), 30 + codigo},
                              {QStringLiteral("SERIE"), QStringLiteral("1")}, {QStringLiteral("FKEMPRESA"), 1},
                              {QStringLiteral("SITUACAO"), QStringLiteral("1")}});
    }
    // The value is trimmed so that a column padded with blanks still compares equal.
    auto situacao = [&](int codigo) {
        return m->valor(QStringLiteral("SELECT SITUACAO FROM NFE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}})
            .toString()
            .trimmed();
    };
    // "Não": stays open
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});
    EXPECT_EQ(dm->ExcluirNotaAberta(20, 1, QStringLiteral("1"), 50, QDate(2026, 12, 1)), TExclusaoNotaAberta::enMantidaAberta);
    EXPECT_EQ(situacao(20), QStringLiteral("1"));
    // "Sim" and a justification: voided at the authority, kept as voided
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1),
                                TRespostaDialogo::Digitar(QStringLiteral("NOTA DIGITADA E ABANDONADA PELO OPERADOR")),
                                TRespostaDialogo::Botao(0)});
    EXPECT_EQ(dm->ExcluirNotaAberta(21, 1, QStringLiteral("1"), 51, QDate(2026, 12, 1)), TExclusaoNotaAberta::enInutilizada);
    // The row is kept with SITUACAO 5 rather than deleted, so the voided number stays on record.
    EXPECT_EQ(situacao(21), QStringLiteral("5"));
    // The answers are static and must not leak into other tests. Removing them here also means the
    // last call has none prepared; it returns enMantidaAberta although the note is already voided,
    // so that result means "left as it was".
    TDialogo::RemoverRespondedor();
    // not open: nothing happens
    EXPECT_EQ(dm->ExcluirNotaAberta(21, 1, QStringLiteral("1"), 51, QDate()), TExclusaoNotaAberta::enMantidaAberta);
}

TEST_F(DmNFeTest, EnvioPorEmailLevaXmlEPdf)
{
    const QByteArray proc = autorizada(4, 800);
    // The server speaks TLS from the first byte, which matches EMAILSSL 'S' with EMAILTLS 'N' in
    // the settings below.
    fakes::FakeSmtp smtp(fakes::FakeSmtp::Modo::TlsImplicito);
    // The mail sender has its own CA chain, separate from dm->CadeiaCertificados.
    TEnvioSMTP::DefinirCadeiaCertificados(fakes::certificadosTeste().caPem);
    m->sql(QStringLiteral("UPDATE VENDAS_PARAMETROS SET EMAILHOST = '127.0.0.1', EMAILPORTA = :P, "
                          "EMAILUSER = 'loja@exemplo.com.br', EMAILSENHA = :S, EMAILSSL = 'S', EMAILTLS = 'N'"),
           {{QStringLiteral("P"), QString::number(smtp.porta())},
            {QStringLiteral("S"), cripto::protegerSegredo(QStringLiteral("abcdefghijklmnop"))}});
    dm->EnviarEmal(QStringLiteral("Cliente@Exemplo.com.br"), QStringLiteral("800"), QString::fromUtf8(proc),
                   QStringLiteral("JOAO"));
    const auto msgs = smtp.mensagens();
    ASSERT_EQ(msgs.size(), 1u);
    // The recipient was given in mixed case and is expected in lower case.
    EXPECT_TRUE(msgs[0].para.contains(QStringLiteral("cliente@exemplo.com.br")));
    EXPECT_TRUE(msgs[0].dados.contains("Subject: NFE-JOAO"));
    EXPECT_TRUE(msgs[0].dados.contains("-nfe.xml\""));
    EXPECT_TRUE(msgs[0].dados.contains("-nfe.PDF\""));
}

// The company's schema folder is used only when it holds the package; otherwise the folder beside
// the programs, never the one a company configured before. A broken package stops the document.
TEST_F(DmNFeTest, PastaDeSchemasDaEmpresaSoQuandoTemOPacote)
{
    QTemporaryDir vazia, quebrada;
    // An empty nfe_v4.00.xsd is enough for the folder to count as holding the package. It is
    // therefore chosen, and the failure only comes when a document is built.
    QFile xsd(quebrada.filePath(QStringLiteral("nfe_v4.00.xsd")));
    ASSERT_TRUE(xsd.open(QIODevice::WriteOnly));
    xsd.close();
    const QString padrao = QCoreApplication::applicationDirPath() + QStringLiteral("/Schemas/NFe");
    const struct {
        QString pasta, usada;
    } casos[] = {{QStringLiteral(VAREJO_SCHEMAS_NFE), QStringLiteral(VAREJO_SCHEMAS_NFE)},
                 {vazia.path(), padrao},
                 {QString(), padrao},
                 {quebrada.path(), quebrada.path()}};
    // The order matters. The valid folder goes first, so the empty one shows that the previous
    // choice is not kept; the broken one goes last and stays in force for the document built
    // below.
    for (const auto &c : casos) {
        m->sql(QStringLiteral("UPDATE VENDAS_PARAMETROS SET PATHSCHEMAS = :P"),
               {{QStringLiteral("P"), c.pasta.isEmpty() ? QVariant() : QVariant(c.pasta)}});
        dm->ConfiguraNFe(QStringLiteral("NFCe"));
        EXPECT_EQ(dfe::diretorioSchemas(), c.usada) << c.pasta.toStdString();
    }
    dfe::Assinador a(dm->Certificado());
    dfe::Documento d = fakes::amostraNFCe(1, 40);
    try {
        dfe::geraNFe(d, a, kCsc);
        // This records the failure without leaving the test, as FAIL would, so the schema folder
        // is still restored at the end.
        ADD_FAILURE() << "a document built against an unreadable schema";
    } catch (const std::runtime_error &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QDir(quebrada.path()).absolutePath())) << e.what();
    }
    // The folder in force is a temporary one about to be deleted, so the global setting must be
    // put back for the tests that follow.
    dfe::defineDiretorioSchemas(QStringLiteral(VAREJO_SCHEMAS_NFE));
}
