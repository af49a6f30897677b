// The transport-service CT-e (CT-e OS, model 67): the built document against cteOS_v4.00.xsd and
// cteModalRodoviarioOS_v4.00.xsd, the editor's checks, the list's statement and buttons, and the
// actions at the fake authority (their messages checked by xmllint and xmlsec1).

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "dfe/Assinador.h"
#include "dfe/Certificado.h"
#include "dfe/ClienteSefaz.h"
#include "dfe/CTeOS.h"
#include "dfe/CTeEventos.h"
#include "dfe/Dacte.h"
#include "fiscal/transport/cte/CTeOS.h"
#include "platform/db/Database.h"
#include "tests/fakes/CertificadosTeste.h"
#include "tests/fakes/FakeSefaz.h"
#include "tests/support/BancoTeste.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using db::Decimal;

namespace {

// Builds an exact Decimal from text, so expected amounts never pass through a double.
Decimal D(const char *s) { return Decimal::fromString(QLatin1String(s)); }
QVariant V(const char *s) { return QVariant::fromValue(D(s)); }
// Decodes the literal as UTF-8, which the accented dialog texts need; QLatin1String, used
// elsewhere here, would turn "inválido" into two wrong characters at the accent.
QString S(const char *s) { return QString::fromUtf8(s); }

// Writes the XML to a temporary file and runs the program with that path as its last argument.
// Returns the program's exit code, or -1 when it cannot be started or is not done within 60
// seconds; in that case `saida` keeps whatever it held before. Callers compare the result with 0
// and print `saida` on a mismatch.
int ferramenta(const QString &programa, const QStringList &args, const QByteArray &xml, QString *saida = nullptr)
{
    // The directory is deleted when this object goes out of scope, so it must outlive the process
    // that reads the file.
    QTemporaryDir dir;
    const QString arq = dir.filePath(QStringLiteral("doc.xml"));
    QFile f(arq);
    f.open(QIODevice::WriteOnly);
    f.write(xml);
    // Closing flushes the buffered bytes; the tool started below would otherwise read an empty or
    // cut file.
    f.close();
    QProcess p;
    // Puts stderr together with stdout, so the tools' diagnostics reach `saida` and from there the
    // failure message.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(programa, args + QStringList{arq});
    if (!p.waitForFinished(60000))
        return -1;
    if (saida)
        *saida = QString::fromUtf8(p.readAll());
    return p.exitCode();
}

int xmllint(const QByteArray &xml, const QString &xsd, QString *saida = nullptr)
{
    return ferramenta(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("--schema"), QDir(QStringLiteral(VAREJO_SCHEMAS_CTE)).filePath(xsd)},
                      xml, saida);
}

// An inner group (rodoOS, or an event's detail) as a document of its own in the CT-e namespace.
QByteArray grupo(const QByteArray &xml, const QString &nome)
{
    // The class [ >] after the name keeps a longer tag with the same beginning from matching, and
    // the dot has to cross line breaks. The match is greedy: it runs from the first opening tag to
    // the last closing tag of that name, so the group should occur once in the document. Without a
    // match the result is empty, and the schema check that follows fails on it.
    const QRegularExpression re(QStringLiteral("<%1[ >].*</%1>").arg(nome), QRegularExpression::DotMatchesEverythingOption);
    QString g = re.match(QString::fromUtf8(xml)).captured(0);
    // The cut-out group loses the namespace declared on its ancestors. It is declared again on the
    // group's own opening tag, since elements without a namespace would not match the schema; the
    // ^ anchor leaves the rest of the fragment alone.
    g.replace(QRegularExpression(QStringLiteral("^<%1").arg(nome)), QStringLiteral("<%1 xmlns=\"http://www.portalfiscal.inf.br/cte\"").arg(nome));
    return g.toUtf8();
}

void assinaturaValida(const QByteArray &xml, const char *elemento)
{
    QString saida;
    // Verifies against the public key of the client certificate, the one the tests sign with. The
    // signature refers to the signed element by its Id, and no DTD tells xmlsec1 that this
    // attribute is an identifier; --id-attr names it for `elemento` (infCte, infEvento or
    // infInut), otherwise the reference could not be resolved.
    EXPECT_EQ(ferramenta(QStringLiteral("xmlsec1"),
                         {QStringLiteral("--verify"), QStringLiteral("--pubkey-cert-pem"), fakes::certificadosTeste().clientePem, QStringLiteral("--id-attr:Id"),
                          QLatin1String(elemento)},
                         xml, &saida),
              0)
        << saida.toStdString();
}

// The signed CT-e OS (or its cteOSProc) against the schemas, the rodoOS group apart, and its signature.
void conferirCTeOS(const QByteArray &xml, bool proc = false)
{
    // `proc` picks the schema of the outer element: the bare signed document, or the one that also
    // carries the authority's protocol. The signature is on infCte in both, so the last check is
    // the same.
    QString saida;
    EXPECT_EQ(xmllint(xml, proc ? QStringLiteral("procCTeOS_v4.00.xsd") : QStringLiteral("cteOS_v4.00.xsd"), &saida), 0) << saida.toStdString();
    EXPECT_EQ(xmllint(grupo(xml, QStringLiteral("rodoOS")), QStringLiteral("cteModalRodoviarioOS_v4.00.xsd"), &saida), 0) << saida.toStdString();
    assinaturaValida(xml, "infCte");
}

// The tests share one migrated database, while SetUp gives each its own data module, company,
// taker, vehicle and settings. Dialogs are answered by code: a test puts the text to type in
// `resposta`, and reads the shown messages through `ultimaMensagem` and the validator's answer in
// `validador`.
class CTeOS : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Created once for the suite and deleted in TearDownTestSuite; rows therefore outlive a
        // test and are cleared in SetUp.
        banco = new teste::Banco(teste::BancoMigrado(QStringLiteral("transport_cteos")));
        TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("transport_cteos")));
        dfe::defineDiretorioSchemasCTe(QStringLiteral(VAREJO_SCHEMAS_CTE));
    }
    static void TearDownTestSuite()
    {
        delete banco;
        banco = nullptr;
    }
    void SetUp() override
    {
        dados = std::make_unique<TDados>();
        // The global pointer has to refer to this test's object while it lives; TearDown sets it
        // back to null after the object is gone.
        Dados = dados.get();
        dados->Conexao.open(banco->params());
        // Tables whose columns point to others go before the tables they point to: letters before
        // CT-es, CT-es before taker and carrier, and the company last.
        for (const char *t : {"CTE_CARTA", "CTE_MASTER", "TOMADOR", "TRANSPORTADORA", "RESPONSAVEL_TECNICO", "VENDAS_PARAMETROS", "EMPRESA"})
            c().execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
        // The CNPJ, IE and phone are stored with punctuation on purpose: the builder test expects
        // bare digits in the document, such as 1133334444 from "(11) 3333-4444". State SP is what
        // decides later which ICMS group a row gets.
        teste::InserirMinimo(c(), QStringLiteral("EMPRESA"),
                             {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("CNPJ"), QStringLiteral("11.222.333/0001-81")},
                              {QStringLiteral("IE"), QStringLiteral("110.042.490.114")}, {QStringLiteral("RAZAO"), QStringLiteral("TURISMO TESTE LTDA")},
                              {QStringLiteral("FANTASIA"), QStringLiteral("TURTESTE")}, {QStringLiteral("UF"), QStringLiteral("SP")},
                              {QStringLiteral("ID_UF"), 35}, {QStringLiteral("CRT"), 3}, {QStringLiteral("ENDERECO"), QStringLiteral("AV PAULISTA")},
                              {QStringLiteral("NUMERO"), QStringLiteral("1000")}, {QStringLiteral("BAIRRO"), QStringLiteral("BELA VISTA")},
                              {QStringLiteral("CIDADE"), QStringLiteral("SAO PAULO")}, {QStringLiteral("ID_CIDADE"), 3550308},
                              {QStringLiteral("CEP"), QStringLiteral("01310100")}, {QStringLiteral("FONE"), QStringLiteral("(11) 3333-4444")},
                              {QStringLiteral("RESPONSAVEL_TECNICO"), QStringLiteral("N")}, {QStringLiteral("PESQUISA_POR_PARTE"), QStringLiteral("N")}},
                             QStringLiteral("N"));
        pasta = teste::PastaPrograma(QStringLiteral("transport_cteos_pastas"));
        parametros();
        // CFOP and CIDADE are not among the tables cleared above, so these rows may remain from
        // the previous test; UPDATE OR INSERT makes repeating them harmless where a plain INSERT
        // could collide.
        c().execute(QStringLiteral("UPDATE OR INSERT INTO CFOP (CODIGO, DESCRICAO, ATIVO, TIPO) VALUES (5357, 'PRESTACAO DE SERVICO DE TRANSPORTE', 'S', 'S') "
                                   "MATCHING (CODIGO)"));
        c().execute(QStringLiteral("UPDATE OR INSERT INTO CIDADE (CODIGO, DESCRICAO, UF) VALUES (3550308, 'SAO PAULO', 'SP') MATCHING (CODIGO)"));
        c().execute(QStringLiteral("UPDATE OR INSERT INTO CIDADE (CODIGO, DESCRICAO, UF) VALUES (3106200, 'BELO HORIZONTE', 'MG') MATCHING (CODIGO)"));
        c().execute(QStringLiteral("INSERT INTO TOMADOR (CODIGO, RAZAO, FANTASIA, ENDERECO, NUMERO, BAIRRO, CODMUN, MUNICIPIO, UF, CEP, FKEMPRESA, CNPJ, IE) "
                                   "VALUES (1, 'CLIENTE VIAGEM LTDA', 'CLIVIA', 'RUA B', '20', 'CENTRO', 3106200, 'BELO HORIZONTE', 'MG', '30130000', 1, "
                                   "'11.444.777/0001-61', '')"));
        teste::InserirMinimo(c(), QStringLiteral("TRANSPORTADORA"),
                             {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("NOME"), QStringLiteral("FROTA PROPRIA")}, {QStringLiteral("PLACA"), QStringLiteral("ABC1D23")},
                              {QStringLiteral("RENAVAM"), QStringLiteral("12345678901")}, {QStringLiteral("UFPLACA"), QStringLiteral("SP")}},
                             QStringLiteral("N"));
        c().commit();
        dados->idEmpresa = 1;
        dados->idUsuario = 1;
        // The module is built on *dados, after the settings and company rows are committed, and
        // must be destroyed before it, as TearDown does.
        dm = std::make_unique<cte::TdmCTe>(*dados);
        dm->ConfiguraCTe(cte::kModeloCTeOS);
        validador = {};
        TDialogo::LimparPedidos();
        // Stands in for the user. A text prompt first goes through its own validator with
        // `resposta`; the validator's text is kept, and if it does not release the field the
        // prompt is left, as a user unable to confirm would do. Other dialogs get their default
        // button. The recorded requests were cleared just before, so a test sees its own.
        TDialogo::DefinirRespondedor([this](const TPedidoDialogo &p) {
            if (p.Especie == TPedidoDialogo::peTexto) {
                if (p.Validar) {
                    const TEstadoCampo e = p.Validar(resposta);
                    validador = e.Texto;
                    if (!e.Libera)
                        return TRespostaDialogo::Sair();
                }
                return TRespostaDialogo::Digitar(resposta);
            }
            return TRespostaDialogo::Botao(p.Padrao);
        });
    }
    void TearDown() override
    {
        // The responder captures this fixture, so it is removed before the members it uses go
        // away.
        TDialogo::RemoverRespondedor();
        // The CT-e module works on *dados and therefore goes first.
        dm.reset();
        dados.reset();
        Dados = nullptr;
    }
    // Inserts the company's settings row, with the event, voiding, sent and PDF folders under
    // `pasta`, so files written by the actions land in the test's own folder.
    void parametros()
    {
        teste::InserirMinimo(c(), QStringLiteral("VENDAS_PARAMETROS"),
                             {{QStringLiteral("EMPRESA"), 1}, {QStringLiteral("AMBIENTE"), 1}, {QStringLiteral("CTE_SERIE"), QStringLiteral("1")},
                              {QStringLiteral("VERSAO_CTE"), 2}, {QStringLiteral("PATH_EVENTO_CTE"), pasta + QStringLiteral("/Eventos")},
                              {QStringLiteral("PATH_INU_CTE"), pasta + QStringLiteral("/Inutilizacao")},
                              {QStringLiteral("PATH_ENVIADAS_CTE"), pasta + QStringLiteral("/Enviadas")}, {QStringLiteral("PATH_PDF_CTE"), pasta + QStringLiteral("/PDF")}},
                             QStringLiteral("N"));
    }
    db::Connection &c() { return dados->Conexao; }
    void sql(const QString &s, const QVariantHash &p = {})
    {
        c().execute(s, p);
        c().commit();
    }
    // Commits after the read too, so a query leaves no transaction open for the action under test.
    QVariant valor(const QString &s, const QVariantHash &p = {})
    {
        const QVariant v = c().scalar(s, p);
        c().commit();
        return v;
    }
    // The column name is pasted into the statement, so it must be a literal from the test; the
    // code is bound. Trimming removes the padding of fixed-width columns, and a null column comes
    // back as an empty string.
    QString coluna(int codigo, const char *campo)
    {
        return valor(QStringLiteral("SELECT %1 FROM CTE_MASTER WHERE CODIGO = :C").arg(QLatin1String(campo)), {{QStringLiteral("C"), codigo}}).toString().trimmed();
    }
    // Gives the text of the newest dialog, or empty when none was shown. Call
    // TDialogo::LimparPedidos() before an action, or an older message could satisfy the check.
    QString ultimaMensagem() const { return TDialogo::Pedidos().isEmpty() ? QString() : TDialogo::Pedidos().back().Texto; }
    // A CT-e OS row ready to be sent; `extra` overrides columns.
    int os(int codigo, const QVariantHash &extra = {})
    {
        // The number equals the code, so os(310) is CT-e 310 of series 1 and tests can work with
        // numbers directly. The date is today, which keeps the rows inside the list test's month.
        // State "1" is an open row and TAF has its 12 digits, so the transmit checks pass unless
        // `extra` changes something.
        QVariantHash v{{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("FKEMPRESA"), 1}, {QStringLiteral("NUMERO"), codigo}, {QStringLiteral("SERIE"), 1},
                       {QStringLiteral("MODELO"), 67}, {QStringLiteral("SITUACAO"), QStringLiteral("1")}, {QStringLiteral("DATA"), QDate::currentDate()},
                       {QStringLiteral("CFOP"), 5357}, {QStringLiteral("FINALIDADE"), 0}, {QStringLiteral("TIPOSERVICO"), QStringLiteral("5")},
                       {QStringLiteral("FKTOMADOR"), 1}, {QStringLiteral("FKTRANSPORTADOR"), 1}, {QStringLiteral("CODMUNINI"), 3550308},
                       {QStringLiteral("MUNICIPIOINI"), QStringLiteral("SAO PAULO")}, {QStringLiteral("UFINI"), QStringLiteral("SP")},
                       {QStringLiteral("CODMUNFIM"), 3106200}, {QStringLiteral("MINICIPIOFIM"), QStringLiteral("BELO HORIZONTE")},
                       {QStringLiteral("UFFIM"), QStringLiteral("MG")}, {QStringLiteral("DESCRICAOSERVICO"), QStringLiteral("FRETAMENTO EXCURSAO")},
                       {QStringLiteral("QTD"), V("42")}, {QStringLiteral("TOTAL"), V("3500")}, {QStringLiteral("RECEBIDO"), V("3500")},
                       {QStringLiteral("VTOTTIRB"), V("1234.5")}, {QStringLiteral("VPIS"), V("22.75")}, {QStringLiteral("VCOFINS"), V("105")},
                       {QStringLiteral("VIR"), V("0")}, {QStringLiteral("VINSS"), V("0")}, {QStringLiteral("VCLSS"), V("0")},
                       {QStringLiteral("XSEG"), QStringLiteral("SEGURADORA X")}, {QStringLiteral("NAPOLICE"), QStringLiteral("AP-778")},
                       {QStringLiteral("TAF"), QStringLiteral("123456789012")}, {QStringLiteral("NROREGESTADUAL"), QString()},
                       {QStringLiteral("DOCUMENTO"), QStringLiteral("N")}};
        // Inserting an existing key into the hash replaces its value, so overrides must come after
        // the defaults.
        for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
            v.insert(it.key(), it.value());
        teste::InserirMinimo(c(), QStringLiteral("CTE_MASTER"), v, QStringLiteral("N"));
        c().commit();
        return codigo;
    }
    // Builds from the stored row and serialises without signing or sending. What MontarCTeOS
    // throws reaches the caller, which the CRT check relies on.
    QByteArray montar(int codigo)
    {
        return dfe::serializaCTeOS(cte::MontarCTeOS(*dados, codigo, dm->Config()));
    }

    // A fake authority for SP and model 67 together with a client and a signer that use the same
    // test certificate. Members are destroyed in reverse order, so the client goes before the
    // server it talks to.
    struct Autoridade {
        fakes::FakeSefaz fake;
        dfe::ConfigSefaz cfg;
        std::unique_ptr<dfe::ClienteSefaz> cliente;
        std::unique_ptr<dfe::Assinador> assinador;
        Autoridade()
        {
            fake.atende(QStringLiteral("SP"), dfe::Modelo::CTeOS, dfe::Ambiente::Homologacao);
            const auto &t = fakes::certificadosTeste();
            cfg.uf = QStringLiteral("SP");
            cfg.modelo = dfe::Modelo::CTeOS;
            cfg.certificado = dfe::CertificadoA1::carregaPfx(t.clientePfx, t.senhaPfx);
            cfg.caBundle = t.caPem;
            // The lost-answer test depends on this limit: its delay of 4000 ms has to be longer
            // than these 3000 ms for the client to give up.
            cfg.tempoLimiteMs = 3000;
            cliente = std::make_unique<dfe::ClienteSefaz>(cfg);
            assinador = std::make_unique<dfe::Assinador>(cfg.certificado);
        }
    };

    static teste::Banco *banco;
    std::unique_ptr<TDados> dados;
    std::unique_ptr<cte::TdmCTe> dm;
    QString resposta, validador, pasta;
};
teste::Banco *CTeOS::banco = nullptr;

// Gives an empty string for a missing element as well as for an empty one, so a check for absence
// has to look for the tag itself.
QString texto(const QByteArray &xml, const char *tag) { return dfe::textoElemento(xml, tag); }

// ---------------------------------------------------------------- builder

TEST_F(CTeOS, BuiltDocumentFollowsTheRowAndTheLayout)
{
    // `coluna` holds the columns that replace the defaults of os(); an empty `ausente` means there
    // is nothing to exclude.
    struct Caso {
        const char *nome;
        QVariantHash coluna;
        QString procura;     // a fragment the document must carry
        QString ausente;     // a fragment it must not
    };
    // The company is in SP: a start in SP or a blank one gives ICMS90, while MG gives ICMSOutraUF.
    // The stored service type is one below the document's, so 5 becomes tpServ 6 and 7 becomes 8.
    // A TAF of 12 digits is written; an empty one, or the five digits of "12345", gives way to the
    // 25-digit state registration. Amounts get two decimals, and 1234.5 appears as 1.234,50 in the
    // transparency text. Fragments that span several tags need output without white space between
    // them.
    const Caso casos[] = {
        {"own state", {{QStringLiteral("UFINI"), QStringLiteral("SP")}}, QStringLiteral("<ICMS90><CST>90</CST><vBC>0.00</vBC><pICMS>0.00</pICMS>"),
         QStringLiteral("pRedBC")},
        {"blank UFINI", {{QStringLiteral("UFINI"), QStringLiteral("  ")}}, QStringLiteral("<ICMS90>"), QStringLiteral("ICMSOutraUF")},
        {"another state", {{QStringLiteral("UFINI"), QStringLiteral("MG")}},
         QStringLiteral("<ICMSOutraUF><CST>90</CST><vBCOutraUF>0.00</vBCOutraUF><pICMSOutraUF>0.00</pICMSOutraUF><vICMSOutraUF>0.00</vICMSOutraUF>"),
         QStringLiteral("<ICMS90>")},
        {"passengers", {{QStringLiteral("TIPOSERVICO"), QStringLiteral("5")}}, QStringLiteral("<tpServ>6</tpServ>"), QString()},
        {"excess baggage", {{QStringLiteral("TIPOSERVICO"), QStringLiteral("7")}}, QStringLiteral("<tpServ>8</tpServ>"), QString()},
        {"transparency", {{QStringLiteral("VTOTTIRB"), V("1234.5")}}, S("é de R$1.234,50 Fonte: IBPT</infAdFisco>"), QString()},
        {"TAF", {}, QStringLiteral("<TAF>123456789012</TAF>"), QStringLiteral("NroRegEstadual")},
        {"registration", {{QStringLiteral("TAF"), QString()}, {QStringLiteral("NROREGESTADUAL"), QStringLiteral("1234567890123456789012345")}},
         QStringLiteral("<NroRegEstadual>1234567890123456789012345</NroRegEstadual>"), QStringLiteral("<TAF>")},
        {"short TAF, registration", {{QStringLiteral("TAF"), QStringLiteral("12345")}, {QStringLiteral("NROREGESTADUAL"), QStringLiteral("1234567890123456789012345")}},
         QStringLiteral("<NroRegEstadual>"), QStringLiteral("<TAF>")},
        {"series of the row", {{QStringLiteral("SERIE"), 3}}, QStringLiteral("<serie>3</serie>"), QString()},
        {"CEP and phone", {}, QStringLiteral("<CEP>01310100</CEP><UF>SP</UF><fone>1133334444</fone>"), QString()},
        {"federal taxes", {}, QStringLiteral("<infTribFed><vPIS>22.75</vPIS><vCOFINS>105.00</vCOFINS><vIR>0.00</vIR><vINSS>0.00</vINSS><vCSLL>0.00</vCSLL>"),
         QString()},
        {"chartering and vehicle", {},
         QStringLiteral("<veic><placa>ABC1D23</placa><RENAVAM>12345678901</RENAVAM><UF>SP</UF></veic><infFretamento><tpFretamento>1</tpFretamento><dhViagem>"),
         QString()},
        {"insurance", {}, QStringLiteral("<seg><respSeg>5</respSeg><xSeg>SEGURADORA X</xSeg><nApol>AP-778</nApol></seg>"), QString()},
        {"no technician", {}, QStringLiteral("<mod>67</mod>"), QStringLiteral("infRespTec")},
    };
    // Raised before each insert, so the first row is 101; codes must not repeat because the rows
    // stay for the whole test.
    int codigo = 100;
    QTemporaryDir dir;
    const auto &t = fakes::certificadosTeste();
    const dfe::Assinador assinador(dfe::CertificadoA1::carregaPfx(t.clientePfx, t.senhaPfx));
    for (const Caso &k : casos) {
        os(++codigo, k.coluna);
        const QByteArray xml = montar(codigo);
        EXPECT_TRUE(xml.contains(k.procura.toUtf8())) << k.nome << "\n" << xml.toStdString();
        // An empty string counts as contained in any text, so the check must be skipped when
        // nothing is to be excluded.
        if (!k.ausente.isEmpty())
            EXPECT_FALSE(xml.contains(k.ausente.toUtf8())) << k.nome;
        // Signed first because conferirCTeOS verifies the signature as well as the layout.
        conferirCTeOS(dfe::assinaCTeOS(assinador, xml));
    }
    // The key: model 67 and the row's number and series.
    const QByteArray xml = montar(codigo);
    // Takes the 44 digits after the "CTe" prefix of the Id. In the access key the state (2), year
    // and month (4) and CNPJ (14) come first, so the model starts at offset 20; it is followed by
    // the series (3), and the nine-digit number starts at offset 25. CT-e 115, the last case,
    // reads 000000115 there.
    const QString id = QString::fromUtf8(xml).section(QStringLiteral("Id=\"CTe"), 1).left(44);
    EXPECT_EQ(id.mid(20, 2), QStringLiteral("67"));
    EXPECT_EQ(id.mid(25, 9).toInt(), codigo);
    // Two builds: each one document, with a fresh code.
    EXPECT_EQ(montar(codigo).count("<infCte "), 1);
}

TEST_F(CTeOS, TakerIeTechnicianAndCrt)
{
    struct Caso {
        const char *ie;
        const char *esperado;   // empty: no IE in toma
    };
    // Empty and blank registrations give the same result, no IE element; "12.345.678-9" loses its
    // punctuation and becomes 123456789.
    const Caso casos[] = {{"", ""}, {"   ", ""}, {"12.345.678-9", "123456789"}};
    int codigo = 200;
    for (const Caso &k : casos) {
        // The one taker row is changed for each case, and a new CT-e is then built on it.
        sql(QStringLiteral("UPDATE TOMADOR SET IE = :I WHERE CODIGO = 1"), {{QStringLiteral("I"), QLatin1String(k.ie)}});
        os(++codigo);
        const QByteArray toma = dfe::elementoXml(montar(codigo), "toma");
        EXPECT_EQ(texto(toma, "IE"), QLatin1String(k.esperado)) << "IE '" << k.ie << "'";
        // The text comparison above cannot tell a missing IE from an empty one, so the tag is
        // searched for too; it must be present exactly when a value is expected.
        EXPECT_EQ(toma.contains("<IE>"), *k.esperado != 0);
    }
    // The technician only with "S"; an IDCSRT that is not a number gives no CSRT group.
    sql(QStringLiteral("INSERT INTO RESPONSAVEL_TECNICO (CODIGO, CNPJ, NOME, EMAIL, TELEFONE, IDCSRT) VALUES (1, '11.222.333/0001-81', 'SUPORTE', "
                       "'suporte@exemplo.com.br', '(11) 4000-1000', 'x')"));
    // The technician's row exists by now, but SetUp left the company's flag at "N", and the flag
    // decides.
    EXPECT_FALSE(montar(codigo).contains("infRespTec"));
    sql(QStringLiteral("UPDATE EMPRESA SET RESPONSAVEL_TECNICO = 'S'"));
    const QByteArray resp = dfe::elementoXml(montar(codigo), "infRespTec");
    EXPECT_EQ(texto(resp, "fone"), QStringLiteral("1140001000"));
    // The stored IDCSRT is "x": the group is still written with the contact data, just without the
    // CSRT part.
    EXPECT_FALSE(resp.contains("idCSRT"));
    // A CRT outside 1..4 stops the build.
    sql(QStringLiteral("UPDATE EMPRESA SET CRT = 5"));
    // Reaching the line after the build is itself a failure. Only ErroMontagemCTe is caught, so an
    // exception of an unrelated type would also fail the test.
    try {
        montar(codigo);
        ADD_FAILURE() << "CRT 5 built";
    } catch (const cte::ErroMontagemCTe &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), S("CRT da empresa inválido: informe 1, 2, 3 ou 4 no cadastro da empresa."));
    }
}

// ---------------------------------------------------------------- editor

TEST_F(CTeOS, EditorChecksInOrderAndTheNumber)
{
    struct Caso {
        const char *coluna;
        const char *mensagem;
        cte::TCampoCTeOS foco;
    };
    // The order of this table is the order in which Gravar checks the fields, and the loop below
    // depends on it.
    const Caso casos[] = {{"FKTOMADOR", "Informe o Tomador do Serviço", cte::TCampoCTeOS::Tomador},
                          {"FKTRANSPORTADOR", "Informe o Transportador", cte::TCampoCTeOS::Transportador},
                          {"CFOP", "Informe o CFOP", cte::TCampoCTeOS::Cfop},
                          {"CODMUNINI", "Informe o Município de Origem", cte::TCampoCTeOS::MunicipioOrigem},
                          {"CODMUNFIM", "Informe o Município de Destino", cte::TCampoCTeOS::MunicipioDestino}};
    // A road CT-e 10 of the series: the new CT-e OS follows it.
    teste::InserirMinimo(c(), QStringLiteral("CTE_MASTER"),
                         {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("FKEMPRESA"), 1}, {QStringLiteral("NUMERO"), 10}, {QStringLiteral("SERIE"), 1},
                          {QStringLiteral("MODELO"), 57}, {QStringLiteral("SITUACAO"), QStringLiteral("T")}},
                         QStringLiteral("N"));
    c().commit();
    cte::TEditorCTeOS ed(*dados, *dm);
    // Opening a new CT-e already takes a number: the highest in the series is 10, held by a model
    // 57 row, so the models share one sequence and this one gets 11.
    ed.AbrirNovo();
    EXPECT_EQ(ed.Cte.inteiro(QStringLiteral("NUMERO")), 11);
    EXPECT_EQ(ed.Cte.texto(QStringLiteral("TAF")), QString()) << "no made-up authorisation";
    EXPECT_EQ(ed.Cte.texto(QStringLiteral("SITUACAO")), QStringLiteral("1"));
    EXPECT_EQ(ed.Cte.texto(QStringLiteral("TIPOSERVICO")).trimmed(), QStringLiteral("5"));
    // Each try lacks one field and everything after it: the first in the order is told.
    for (std::size_t i = 0; i < std::size(casos); ++i) {
        // Refilled on each pass because the previous one cleared fields. The cities go through the
        // editor's own methods, which also set the name and state.
        ed.Cte.definir(QStringLiteral("FKTOMADOR"), 1);
        ed.Cte.definir(QStringLiteral("FKTRANSPORTADOR"), 1);
        ed.Cte.definir(QStringLiteral("CFOP"), 5357);
        ed.MunicipioOrigem(3550308);
        ed.MunicipioDestino(3106200);
        // Clears field i and those after it. With i = 2 the taker and carrier stay, while CFOP and
        // both cities are empty, and Gravar must ask for the CFOP alone.
        for (std::size_t j = i; j < std::size(casos); ++j)
            ed.Cte.limpar(QLatin1String(casos[j].coluna));
        TDialogo::LimparPedidos();
        // Gravar returns the field that should get the focus, and Nenhum once the row is saved.
        EXPECT_EQ(ed.Gravar(), casos[i].foco);
        EXPECT_EQ(ultimaMensagem(), S(casos[i].mensagem));
        EXPECT_EQ(TDialogo::Pedidos().back().Titulo, QStringLiteral("Falta preencher"));
    }
    // The origin city's UF overrides one chosen by hand.
    ed.Cte.definir(QStringLiteral("UFINI"), QStringLiteral("RJ"));
    ed.MunicipioOrigem(3106200);
    EXPECT_EQ(ed.Cte.texto(QStringLiteral("UFINI")), QStringLiteral("MG"));
    EXPECT_EQ(ed.Cte.texto(QStringLiteral("MUNICIPIOINI")), QStringLiteral("BELO HORIZONTE"));
    // Besides checking the state, this fills the destination again: the last pass of the loop left
    // it empty, and the successful save below needs it.
    ed.MunicipioDestino(3550308);
    EXPECT_EQ(ed.Cte.texto(QStringLiteral("UFFIM")), QStringLiteral("SP"));
    // A number another row of the series holds is refused, focus on the number.
    ed.Cte.definir(QStringLiteral("NUMERO"), 10);
    TDialogo::LimparPedidos();
    // Number 10 belongs to the model 57 row, so the duplicate check covers the series across
    // models.
    EXPECT_EQ(ed.Gravar(), cte::TCampoCTeOS::Numero);
    EXPECT_EQ(ultimaMensagem(), S("Já existe CTe com esta numeração!"));
    ed.Cte.definir(QStringLiteral("NUMERO"), 11);
    EXPECT_EQ(ed.Gravar(), cte::TCampoCTeOS::Nenhum);
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM CTE_MASTER WHERE MODELO = 67 AND NUMERO = 11")).toInt(), 1);
    // Esc on a new CT-e OS leaves no row.
    cte::TEditorCTeOS ed2(*dados, *dm);
    ed2.AbrirNovo();
    // 11 is saved by now, so the next new CT-e is given 12.
    EXPECT_EQ(ed2.Cte.inteiro(QStringLiteral("NUMERO")), 12);
    ed2.Sair();
    // The two rows are the model 57 one and the saved number 11; the abandoned 12 left nothing.
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM CTE_MASTER")).toInt(), 2);
}

// ---------------------------------------------------------------- list

TEST_F(CTeOS, ListShowsOnlyCTeOSAndBindsWhatIsTyped)
{
    // Five rows whose numbers equal their codes. Row 3, in state "6", and row 4, of model 57, must
    // stay out of the list, which leaves 1, 2 and 5 with totals 1.5, 900 and 20.
    os(1, {{QStringLiteral("TOTAL"), V("1.5")}, {QStringLiteral("CHAVE"), QStringLiteral("35261211222333000181670010000000011000000011")}});
    os(2, {{QStringLiteral("TOTAL"), V("900")}, {QStringLiteral("SITUACAO"), QStringLiteral("2")}});
    os(3, {{QStringLiteral("TOTAL"), V("1.49")}, {QStringLiteral("SITUACAO"), QStringLiteral("6")}});
    os(4, {{QStringLiteral("MODELO"), 57}, {QStringLiteral("SITUACAO"), QStringLiteral("T")}});
    os(5, {{QStringLiteral("TOTAL"), V("20")}, {QStringLiteral("SITUACAO"), QStringLiteral("5")}});
    cte::TFiltroListaCTeOS f;
    f.Empresa = 1;
    f.Ate = QDate::currentDate();
    // The period runs from the first of the month to today, which contains the rows because os()
    // dates them today.
    f.De = QDate(f.Ate.year(), f.Ate.month(), 1);
    // Captures the filter by reference, so each call reads the list with the changes made to `f`
    // since the last one.
    auto numeros = [&] {
        QList<int> r;
        for (const cte::TLinhaCTeOS &l : cte::LerListaCTeOS(c(), f))
            r << l.Numero;
        return r;
    };
    EXPECT_EQ(numeros(), (QList<int>{1, 2, 5})) << "road and denied rows never listed";
    // The list starts sorted by Número ascending; clicking the column already in use turns the
    // direction round.
    cte::CliqueNoTituloOS(f, cte::coNumero);
    EXPECT_EQ(numeros(), (QList<int>{5, 2, 1})) << "Número again: descending";
    // Changing to another column keeps the direction, so the totals come as 900, 20, 1.5.
    cte::CliqueNoTituloOS(f, cte::coTotal);
    EXPECT_EQ(f.Ordem, QStringLiteral(" DESC"));
    EXPECT_EQ(numeros(), (QList<int>{2, 5, 1})) << "Total after Número: descending";
    // The text uses a decimal comma and is read as 1.5. The search on Total is a lower bound that
    // includes the value itself, so row 1 remains; with 20, rows 2 and 5 remain.
    f.Pesquisa = QStringLiteral("1,5");
    EXPECT_EQ(numeros(), (QList<int>{2, 5, 1}));
    f.Pesquisa = QStringLiteral("20");
    EXPECT_EQ(numeros(), (QList<int>{2, 5}));
    // Typed quotes reach the statement as a bound value.
    for (int coluna : {cte::coNumero, cte::coChave, cte::coProtocolo, cte::coTotal}) {
        // Sets the search column directly, without the click, so the sort direction does not
        // change between passes.
        f.Idx = coluna;
        f.Pesquisa = QStringLiteral("1' OR '1'='1");
        EXPECT_FALSE(cte::MontarListaCTeOS(f).Sql.contains(QStringLiteral("OR '1'")));
        EXPECT_TRUE(numeros().isEmpty()) << coluna;
    }
    // In row 1's key the CNPJ begins after six digits, so "11222333" is inside the key but not at
    // its start. The normal search compares from the start and finds nothing; with PorParte it
    // matches anywhere.
    f.Idx = cte::coChave;
    f.Pesquisa = QStringLiteral("11222333");
    EXPECT_TRUE(numeros().isEmpty());
    f.PorParte = true;
    EXPECT_EQ(numeros(), (QList<int>{1}));

    // Buttons: rights show them, the row's state enables them; edit of a row not open is refused.
    const cte::TBotoesCTeOS aberta = cte::BotoesCTeOS(QStringLiteral("1"), true, false);
    EXPECT_TRUE(aberta.Novo);
    // Shown and enabled are separate answers: without the right the button is hidden, although the
    // open row would allow transmitting, as the next line checks.
    EXPECT_FALSE(aberta.Transmitir);
    EXPECT_TRUE(aberta.TransmitirLiberado && aberta.AlterarLiberado && !aberta.PdfLiberado);
    const cte::TBotoesCTeOS transmitida = cte::BotoesCTeOS(QStringLiteral("2"), false, true);
    EXPECT_TRUE(transmitida.Cancelar && transmitida.CancelarLiberado && transmitida.ImprimirLiberado && !transmitida.TransmitirLiberado);
    // This call also shows the refusal dialog, which the next line reads.
    EXPECT_FALSE(cte::PodeAlterarCTeOS(QStringLiteral("2")));
    EXPECT_EQ(ultimaMensagem(), S("CTe não pode ser alterado!"));
    EXPECT_TRUE(cte::PodeAlterarCTeOS(QStringLiteral("1")));
    for (const char *s : {"1", "2", "3", "4", "5", "6"})
        EXPECT_FALSE(cte::SituacaoCTeOS(QLatin1String(s)).isEmpty());
}

// ---------------------------------------------------------------- actions

TEST_F(CTeOS, TransmitChecksAndAuthorises)
{
    Autoridade a;
    // Transmission runs its local checks first, then contacts the authority, and records the
    // answer in the row.
    cte::TAcoesCTeOS acoes(*dados, *dm);
    struct Caso {
        const char *nome;
        QVariantHash coluna;
        const char *mensagem;
    };
    // Each row breaks one rule and keeps the other defaults. The last has a TAF of six digits and,
    // by default, no state registration, so neither identification is usable.
    const Caso casos[] = {{"not open", {{QStringLiteral("SITUACAO"), QStringLiteral("2")}}, "Cte não está Aberto!"},
                          {"road service type", {{QStringLiteral("TIPOSERVICO"), QStringLiteral("0")}}, "Tipo de Serviço inválido para CT-e OS."},
                          {"no TAF", {{QStringLiteral("TAF"), QStringLiteral("454545")}}, "Informe o TAF (12 dígitos) ou o Nº Registro Estadual (25 dígitos)."}};
    int codigo = 300;
    for (const Caso &k : casos) {
        os(++codigo, k.coluna);
        // Makes sure the message compared belongs to this case and not to the one before.
        TDialogo::LimparPedidos();
        EXPECT_EQ(acoes.Transmitir(codigo, *a.cliente, *a.assinador), cte::TResultadoTransmissao::Falta) << k.nome;
        EXPECT_EQ(ultimaMensagem(), S(k.mensagem)) << k.nome;
    }
    EXPECT_EQ(a.fake.ctesAutorizados(), 0);

    // Authorised: key, protocol, processed XML, state "2", date and time of the emission.
    os(310);
    // An ASSERT, because the key, protocol and XML read below exist only after an authorisation.
    ASSERT_EQ(acoes.Transmitir(310, *a.cliente, *a.assinador), cte::TResultadoTransmissao::Autorizado) << ultimaMensagem().toStdString();
    EXPECT_EQ(coluna(310, "SITUACAO"), QStringLiteral("2"));
    const QString chave = coluna(310, "CHAVE");
    EXPECT_TRUE(a.fake.cteAutorizado(chave));
    EXPECT_FALSE(coluna(310, "PROTOCOLO").isEmpty());
    const QByteArray proc = coluna(310, "XML").toUtf8();
    conferirCTeOS(proc, true);
    // dhEmi carries a UTC offset, so it is turned into local time before it is compared, to the
    // second, with the HORA column.
    const QDateTime dhEmi = QDateTime::fromString(texto(proc, "dhEmi"), Qt::ISODate).toLocalTime();
    EXPECT_EQ(valor(QStringLiteral("SELECT HORA FROM CTE_MASTER WHERE CODIGO = 310")).toTime().toString(QStringLiteral("HH:mm:ss")),
              dhEmi.time().toString(QStringLiteral("HH:mm:ss")));
    // The stored file's path depends on the bare digits of the CNPJ, the emission date and the
    // key.
    EXPECT_TRUE(QFile::exists(cte::ArquivoXmlAutorizado(dm->Config(), QStringLiteral("11222333000181"), dhEmi.date(), chave)));

    // A refusal: shown with its status, the row stays open.
    os(311);
    a.fake.proximaFalha(fakes::FakeSefaz::Falha::Rejeita, 999, QStringLiteral("Rejeição: teste"));
    // The configured failure applies to this one request. A refusal comes back as a result, unlike
    // a lost answer, which throws.
    EXPECT_EQ(acoes.Transmitir(311, *a.cliente, *a.assinador), cte::TResultadoTransmissao::Recusado);
    EXPECT_EQ(ultimaMensagem(), S("Status:\n999-Rejeição: teste"));
    EXPECT_EQ(coluna(311, "SITUACAO"), QStringLiteral("1"));

    // No settings row for the company.
    sql(QStringLiteral("DELETE FROM VENDAS_PARAMETROS"));
    TDialogo::LimparPedidos();
    // Row 311 is still open after the refusal, so the missing settings are the reason for
    // stopping. They are looked up when transmitting, although the module was configured while the
    // row still existed.
    EXPECT_EQ(acoes.Transmitir(311, *a.cliente, *a.assinador), cte::TResultadoTransmissao::Falta);
    EXPECT_EQ(ultimaMensagem(), S("Configure os parâmetros para emissão do CT-e!"));
}

TEST_F(CTeOS, LostAnswerIsFoundByItsKeyAndRecovered)
{
    Autoridade a;
    cte::TAcoesCTeOS acoes(*dados, *dm);
    os(400);
    // The fake records the CT-e and then waits 4000 ms, beyond the client's limit of 3000, so the
    // authority has a document whose answer never arrived.
    a.fake.defineDemoraMs(4000);
    a.fake.proximaFalha(fakes::FakeSefaz::Falha::DemoraDepoisDeGravar);
    // The outcome is unknown at this point, so the action throws instead of returning a result; it
    // also logs the failure, as checked next.
    EXPECT_THROW(acoes.Transmitir(400, *a.cliente, *a.assinador), std::runtime_error);
    QFile log(TLog::Caminho(QStringLiteral("Fiscal")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("CT-e OS: falha na transmissao"));
    // Key and signed document stored before the call; the authority recorded it.
    const QString chave = coluna(400, "CHAVE");
    // The complete key is what makes recovery possible, so it must be in the row even though no
    // answer came; the state stays "1" until the authority is asked.
    ASSERT_EQ(chave.size(), 44);
    EXPECT_EQ(coluna(400, "SITUACAO"), QStringLiteral("1"));
    EXPECT_TRUE(a.fake.cteAutorizado(chave));
    // The next transmit asks the key first: duplicity, nothing sent again.
    TDialogo::LimparPedidos();
    EXPECT_EQ(acoes.Transmitir(400, *a.cliente, *a.assinador), cte::TResultadoTransmissao::Duplicidade);
    EXPECT_EQ(ultimaMensagem(), S("CT-e Já Transmitida!"));
    EXPECT_EQ(cte::SituacaoCTeOS(coluna(400, "SITUACAO")), QStringLiteral("DUPLICIDADE"));
    // Still one authorisation after two attempts: the second did not create another CT-e.
    EXPECT_EQ(a.fake.ctesAutorizados(), 1);
    // Recovery: transmitted with the authority's protocol and the processed document.
    TDialogo::LimparPedidos();
    // Works from what the row already holds and writes the PDF too, which is why it needs the
    // reports folder.
    EXPECT_TRUE(acoes.Recuperar(400, *a.cliente, QStringLiteral(VAREJO_RELATORIOS)));
    EXPECT_EQ(ultimaMensagem(), S("CTe Recuperado com sucesso!"));
    EXPECT_EQ(coluna(400, "SITUACAO"), QStringLiteral("2"));
    EXPECT_FALSE(coluna(400, "PROTOCOLO").isEmpty());
    conferirCTeOS(coluna(400, "XML").toUtf8(), true);
    EXPECT_TRUE(QFile::exists(QDir(dm->Config().pastaPdf).filePath(chave + QStringLiteral("-cte.PDF"))));
    // A key the authority does not hold: its status shown.
    os(401, {{QStringLiteral("XML"), coluna(400, "XML").replace(chave, chave.left(30) + QStringLiteral("99999999999999"))}});
    // Row 401 carries a copy of the document in which the key keeps its first 30 digits and ends
    // in 14 nines: still 44 digits, but a key the fake has not recorded.
    TDialogo::LimparPedidos();
    EXPECT_FALSE(acoes.Recuperar(401, *a.cliente, QStringLiteral(VAREJO_RELATORIOS)));
    EXPECT_TRUE(ultimaMensagem().startsWith(QStringLiteral("Status:\n217-")));
}

TEST_F(CTeOS, CancelLetterVoidingAndMessaging)
{
    Autoridade a;
    cte::TAcoesCTeOS acoes(*dados, *dm);
    os(500);
    // Letters and cancellation refer to an authorised CT-e, so nothing below makes sense without
    // this step.
    ASSERT_EQ(acoes.Transmitir(500, *a.cliente, *a.assinador), cte::TResultadoTransmissao::Autorizado);
    const QString chave = coluna(500, "CHAVE");

    // Two letters: the second carries both, newest first, each item 1, nSeqEvento 2.
    EXPECT_EQ(acoes.ProximaSequencia(500), 1);
    // The arguments are the group, the field inside it and the corrected value. A registered
    // letter moves the next sequence from 1 to 2.
    EXPECT_TRUE(acoes.EnviarCarta(500, QStringLiteral("ide"), QStringLiteral("xMunFim"), QStringLiteral("CONTAGEM"), *a.cliente, *a.assinador));
    EXPECT_EQ(acoes.ProximaSequencia(500), 2);
    EXPECT_TRUE(acoes.EnviarCarta(500, QStringLiteral("infServico"), QStringLiteral("xDescServ"), QStringLiteral("FRETAMENTO ESCOLAR"), *a.cliente,
                                  *a.assinador));
    // Reads the event as the fake received it, so the checks cover what was really sent.
    const QByteArray carta = a.fake.ultimoEventoCTe();
    EXPECT_EQ(texto(carta, "nSeqEvento"), QStringLiteral("2"));
    // A new letter replaces the earlier one, so the second has to repeat the first correction.
    // Both items carry number 1, as it does not count the corrections.
    EXPECT_EQ(carta.count("<infCorrecao>"), 2);
    EXPECT_EQ(carta.count("<nroItemAlterado>1</nroItemAlterado>"), 2);
    EXPECT_LT(carta.indexOf("xDescServ"), carta.indexOf("xMunFim")) << "newest first";
    EXPECT_EQ(texto(carta, "xCondUso"), QString::fromLatin1(dfe::kCondicaoUsoCCeCTe));
    QString saida;
    EXPECT_EQ(xmllint(carta, QStringLiteral("eventoCTe_v4.00.xsd"), &saida), 0) << saida.toStdString();
    // The event's detail has a schema of its own, so it is cut out and checked apart from the
    // envelope.
    EXPECT_EQ(xmllint(grupo(carta, QStringLiteral("evCCeCTe")), QStringLiteral("evCCeCTe_v4.00.xsd"), &saida), 0) << saida.toStdString();
    assinaturaValida(carta, "infEvento");
    EXPECT_EQ(valor(QStringLiteral("SELECT MAX(SEQUENCIA) FROM CTE_CARTA WHERE FK_CTE = 500")).toInt(), 2);

    // Messaging: the PDF is written first, then attached.
    const QString pdf = QDir(dm->Config().pastaPdf).filePath(chave + QStringLiteral("-cte.PDF"));
    // Any earlier PDF is removed, so the file found afterwards must come from this call.
    QFile::remove(pdf);
    // This is the phone number typed into the prompt.
    resposta = QStringLiteral("11987654321");
    acoes.Whats(500, QStringLiteral(VAREJO_RELATORIOS));
    EXPECT_TRUE(QFile::exists(pdf));
    os(501);
    EXPECT_FALSE(acoes.Whats(501, QStringLiteral(VAREJO_RELATORIOS))) << "no XML: nothing";

    // Cancellation: a 14-character justification is never confirmed; at 15 it goes.
    resposta = QStringLiteral("12345678901234");
    // With 14 characters the validator does not release the text, so the responder leaves the
    // prompt and the cancellation ends without a request. The hint counts what is missing: 15 - 14
    // = 1.
    EXPECT_FALSE(acoes.Cancelar(500, *a.cliente, *a.assinador));
    EXPECT_EQ(validador, S("Falta 1 caractere para a Sefaz aceitar."));
    EXPECT_FALSE(a.fake.cteCancelado(chave));
    // Exactly 15 characters is the shortest text accepted. It stays in `resposta` for the second
    // cancellation below, which therefore gets past the prompt.
    resposta = QStringLiteral("123456789012345");
    TDialogo::LimparPedidos();
    EXPECT_TRUE(acoes.Cancelar(500, *a.cliente, *a.assinador));
    EXPECT_EQ(coluna(500, "SITUACAO"), QStringLiteral("3"));
    EXPECT_TRUE(ultimaMensagem().startsWith(QStringLiteral("Status:\n135-")));
    const QByteArray canc = a.fake.ultimoEventoCTe();
    EXPECT_EQ(xmllint(canc, QStringLiteral("eventoCTe_v4.00.xsd"), &saida), 0) << saida.toStdString();
    assinaturaValida(canc, "infEvento");
    // Again: refused by the authority, the status query does not change.
    // (a check digit other than the key's own, so the key is never the one just cancelled)
    const QString outraChave = chave.left(43) + (chave.endsWith(QLatin1Char('0')) ? QStringLiteral("1") : QStringLiteral("0"));
    // State "2" lets the row through the local check, so the refusal comes from the authority,
    // which does not know this key.
    os(502, {{QStringLiteral("SITUACAO"), QStringLiteral("2")}, {QStringLiteral("CHAVE"), outraChave}});
    TDialogo::LimparPedidos();
    EXPECT_FALSE(acoes.Cancelar(502, *a.cliente, *a.assinador));
    EXPECT_EQ(ultimaMensagem(), S("Cancelamento não foi realizado!"));

    // Voiding: a justification under 15 characters is refused before sending.
    os(503);
    // Gives the range form its starting values, the model and a default justification; the test
    // then fills in the first and last numbers.
    cte::TEventosCTe::TFaixa f = acoes.PresetsInutilizacao(67);
    EXPECT_EQ(f.Modelo, QStringLiteral("67"));
    EXPECT_EQ(f.Justificativa, S("QUEBRA DE SEQUÊNCIA DE NUMERAÇÃO"));
    // The range 503 to 505 mixes a number that has a row with two that have none, so both ways of
    // recording the voiding are covered.
    f.Inicial = QStringLiteral("503");
    f.Final = QStringLiteral("505");
    // With its spaces this text has 16 characters, but just 12 once trimmed; the refusal shows
    // that the length is taken after trimming.
    f.Justificativa = QStringLiteral("  CURTA DEMAIS  ");
    TDialogo::LimparPedidos();
    EXPECT_FALSE(acoes.Inutilizar(f, *a.cliente, *a.assinador));
    EXPECT_EQ(ultimaMensagem(), S("Justificativa de Inutilização deve ter mais de 15 caracteres!"));
    // A failure, then the same "Enviar" succeeds.
    f.Justificativa = S(" QUEBRA DE SEQUÊNCIA DE NUMERAÇÃO ");
    a.fake.proximaFalha(fakes::FakeSefaz::Falha::Rejeita, 999, QStringLiteral("Rejeição: teste"));
    // A rejected voiding throws and must leave row 503 open, so the same range can be sent again.
    EXPECT_THROW(acoes.Inutilizar(f, *a.cliente, *a.assinador), std::runtime_error);
    EXPECT_EQ(coluna(503, "SITUACAO"), QStringLiteral("1"));
    EXPECT_TRUE(acoes.Inutilizar(f, *a.cliente, *a.assinador));
    const QByteArray inut = a.fake.ultimaInutilizacaoCTe();
    EXPECT_EQ(texto(inut, "mod"), QStringLiteral("67"));
    // The spaces around the justification are gone in the document that was sent.
    EXPECT_EQ(texto(inut, "xJust"), S("QUEBRA DE SEQUÊNCIA DE NUMERAÇÃO"));
    EXPECT_EQ(xmllint(inut, QStringLiteral("inutCTe_v4.00.xsd"), &saida), 0) << saida.toStdString();
    assinaturaValida(inut, "infInut");
    EXPECT_EQ(coluna(503, "SITUACAO"), QStringLiteral("5"));
    // Numbers 504 and 505 had no CT-e, so the voiding creates rows for them, in state "5", with no
    // taker and a fixed text in place of the key. They keep the numbers taken in the sequence.
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM CTE_MASTER WHERE NUMERO IN (504, 505) AND MODELO = 67 AND SITUACAO = '5' "
                                   "AND CHAVE = 'CHAVE NÃO GERADA' AND FKTOMADOR = 0 AND SERIE = 1"))
                  .toInt(),
              2);
    EXPECT_EQ(coluna(500, "SITUACAO"), QStringLiteral("3")) << "other rows stay";
    // The voided numbers count for the next number of the shared sequence.
    EXPECT_EQ(cte::ProximoNumero(c(), 1, QStringLiteral("1"), QString()), 506);
}

} // namespace
