// The road CT-e's screens without widgets: the editor's ICMS, save and transmit steps, the NF-e
// import, the list's statement, buttons and checks, and the events at the fake authority
// (cancellation, correction letter, voiding, recovery) with the e-mail of a CT-e.

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "dfe/Assinador.h"
#include "dfe/Certificado.h"
#include "dfe/Chave.h"
#include "dfe/ClienteSefaz.h"
#include "dfe/CTe.h"
#include "dfe/CTeEventos.h"
#include "fiscal/nfce/EmailDocumento.h"
#include "fiscal/transport/cte/EditorCTe.h"
#include "fiscal/transport/cte/ListaCTe.h"
#include "platform/db/Database.h"
#include "tests/fakes/AmostraNotaFornecedor.h"
#include "tests/fakes/CertificadosTeste.h"
#include "dfe/Dacte.h"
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

// Decimals are made from text, so a value such as 10.005 is exact and not the nearest binary
// fraction.
Decimal D(const char *s) { return Decimal::fromString(QLatin1String(s)); }
QVariant V(const char *s) { return QVariant::fromValue(D(s)); }
QString S(const char *s) { return QString::fromUtf8(s); }

// xmllint --schema and xmlsec1 --verify on a message as sent.
int ferramenta(const QString &programa, const QStringList &args, const QByteArray &xml, QString *saida = nullptr)
{
    // The directory and the document in it are removed when the function returns, so nothing is
    // left behind on any path.
    QTemporaryDir dir;
    const QString arq = dir.filePath(QStringLiteral("doc.xml"));
    QFile f(arq);
    f.open(QIODevice::WriteOnly);
    f.write(xml);
    // Closing writes out what is still buffered; the program started below opens the file by its
    // name.
    f.close();
    QProcess p;
    // The validators report on the error channel. Merging it with the normal output puts the
    // reason into saida, which the callers print when a check fails.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(programa, args + QStringList{arq});
    // False both when the program could not be started and when it runs past 60 seconds. The -1
    // differs from the 0 the callers expect, so a missing tool fails the test instead of passing
    // unseen; saida is then left as it was.
    if (!p.waitForFinished(60000))
        return -1;
    if (saida)
        *saida = QString::fromUtf8(p.readAll());
    return p.exitCode();
}

int xmllint(const QByteArray &xml, const QString &xsd, QString *saida = nullptr)
{
    // The schema folder comes from the build as a macro. With --noout the document itself is not
    // echoed, so the output holds just the messages.
    return ferramenta(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("--schema"), QDir(QStringLiteral(VAREJO_SCHEMAS_CTE)).filePath(xsd)},
                      xml, saida);
}

// The detail group of an event as a document of its own (it inherits the CT-e namespace).
QByteArray grupoDoEvento(const QByteArray &evento)
{
    // The \2 demands that the closing tag has the same name as the opening one. Capture 1 is the
    // whole group, tags included. The dot does not match a line break, so the group must be on one
    // line; without a match the result is empty, which xmllint rejects.
    const QRegularExpression re(QStringLiteral("<detEvento[^>]*>(<(ev[A-Za-z]+)>.*</\\2>)</detEvento>"));
    const QRegularExpressionMatch m = re.match(QString::fromUtf8(evento));
    QString g = m.captured(1);
    // Inside the event the group takes its namespace from an element above it. Cut out it would
    // have none, and its schema would not recognise the root. The ^ limits the change to the root:
    // <evCancCTe> gains the xmlns and the elements inside inherit it.
    g.replace(QRegularExpression(QStringLiteral("^<(ev[A-Za-z]+)>")), QStringLiteral("<\\1 xmlns=\"http://www.portalfiscal.inf.br/cte\">"));
    return g.toUtf8();
}

// Checks a sent message up to three times: the whole against xsd, its event group against detalhe
// when one is given, and the signature. They are EXPECTs, so one failure does not hide the others.
void conferirMensagem(const QByteArray &xml, const QString &xsd, const char *elemento, const QString &detalhe = {})
{
    QString saida;
    EXPECT_EQ(xmllint(xml, xsd, &saida), 0) << saida.toStdString();
    if (!detalhe.isEmpty())
        EXPECT_EQ(xmllint(grupoDoEvento(xml), detalhe, &saida), 0) << saida.toStdString();
    // xmlsec1 has no DTD to tell it which attribute is an identifier. --id-attr names Id on the
    // signed element; without it the signature's reference to that element could not be resolved.
    EXPECT_EQ(ferramenta(QStringLiteral("xmlsec1"),
                         {QStringLiteral("--verify"), QStringLiteral("--pubkey-cert-pem"), fakes::certificadosTeste().clientePem, QStringLiteral("--id-attr:Id"),
                          QLatin1String(elemento)},
                         xml, &saida),
              0)
        << saida.toStdString();
}

// Each test starts from the same company, parameters, sender and recipient, all with code 1. ctE
// adds CT-e rows that point to them, nfe adds invoices to import, and tests that send also create
// an Autoridade. The database serves the whole suite, so whatever a test adds must fall within
// what SetUp deletes or be written in a repeatable way.
class CTeTelas : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        banco = new teste::Banco(teste::BancoMigrado(QStringLiteral("transport_cte_telas")));
        TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("transport_cte_telas")));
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
        Dados = dados.get();
        dados->Conexao.open(banco->params());
        // Detail tables come before their masters, so no row is left pointing to a deleted one
        // along the way.
        for (const char *t : {"CTE_CARTA", "CTE_DETALHE", "CTE_SEGURADORA", "CTE_MASTER", "CTE_REMETENTE", "CTE_DESTINATARIO", "NFE_DETALHE", "NFE_MASTER",
                              "VENDAS_PARAMETROS", "EMPRESA"})
            c().execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
        // Here and for PRODUTO just the upper codes go: cadastrosDaNota inserts person 500 and
        // products 900 and 901, and would collide with those of an earlier test.
        c().execute(QStringLiteral("DELETE FROM PESSOA WHERE CODIGO > 1"));
        c().execute(QStringLiteral("DELETE FROM PRODUTO WHERE CODIGO >= 900"));
        // The CNPJ is stored with its mask on purpose; the cancellation test checks that the event
        // carries the digits alone.
        teste::InserirMinimo(c(), QStringLiteral("EMPRESA"),
                             {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("CNPJ"), QStringLiteral("11.222.333/0001-81")},
                              {QStringLiteral("IE"), QStringLiteral("110.042.490.114")}, {QStringLiteral("RAZAO"), QStringLiteral("TRANSPORTES TESTE LTDA")},
                              {QStringLiteral("FANTASIA"), QStringLiteral("TRANSTESTE")}, {QStringLiteral("UF"), QStringLiteral("SP")},
                              {QStringLiteral("ID_UF"), 35}, {QStringLiteral("CRT"), 3}, {QStringLiteral("ENDERECO"), QStringLiteral("AV PAULISTA")},
                              {QStringLiteral("NUMERO"), QStringLiteral("1000")}, {QStringLiteral("BAIRRO"), QStringLiteral("BELA VISTA")},
                              {QStringLiteral("CIDADE"), QStringLiteral("SAO PAULO")}, {QStringLiteral("ID_CIDADE"), 3550308},
                              {QStringLiteral("CEP"), QStringLiteral("01310100")}, {QStringLiteral("FONE"), QStringLiteral("(11) 3333-4444")},
                              {QStringLiteral("RESPONSAVEL_TECNICO"), QStringLiteral("N")}, {QStringLiteral("PESQUISA_POR_PARTE"), QStringLiteral("N")}},
                             QStringLiteral("N"));
        // The files written for events, voidings, sent documents and PDFs go to a test folder;
        // some tests read them back through UltimoArquivo.
        const QString pasta = teste::PastaPrograma(QStringLiteral("transport_cte_telas_pastas"));
        teste::InserirMinimo(c(), QStringLiteral("VENDAS_PARAMETROS"),
                             {{QStringLiteral("EMPRESA"), 1}, {QStringLiteral("AMBIENTE"), 1}, {QStringLiteral("CTE_SERIE"), QStringLiteral("1")},
                              {QStringLiteral("CTE_NUMERO"), QStringLiteral("150")}, {QStringLiteral("VERSAO_CTE"), 2},
                              {QStringLiteral("PATH_EVENTO_CTE"), pasta + QStringLiteral("/Eventos")},
                              {QStringLiteral("PATH_INU_CTE"), pasta + QStringLiteral("/Inutilizacao")},
                              {QStringLiteral("PATH_ENVIADAS_CTE"), pasta + QStringLiteral("/Enviadas")}, {QStringLiteral("PATH_PDF_CTE"), pasta + QStringLiteral("/PDF")}},
                             QStringLiteral("N"));
        // 5353 is the operation code the tests rely on: new item rows are refused when the CT-e's
        // CFOP is not in this table.
        c().execute(QStringLiteral("UPDATE OR INSERT INTO CFOP (CODIGO, DESCRICAO, ATIVO, TIPO) VALUES (5353, 'PRESTACAO DE SERVICO DE TRANSPORTE', 'S', 'S') "
                                   "MATCHING (CODIGO)"));
        c().execute(QStringLiteral("INSERT INTO CTE_REMETENTE (CODIGO, NOME, ENDERECO, NUMERO, BAIRRO, ID_CIDADE, CIDADE, CEP, UF, PESSOA, CNPJ, IE, FK_EMPRESA, "
                                   "ATIVO, CONTRIBUINTE) VALUES (1, 'REMETENTE SA', 'RUA A', '10', 'CENTRO', 3550308, 'SAO PAULO', '01001000', 'SP', "
                                   "'JURÍDICA', '11.222.333/0001-81', '110.042.490.114', 1, 1, 'S')"));
        // This CNPJ is the same as that of person 500, the customer of the imported invoices. An
        // import must therefore find this recipient and not add a second one.
        c().execute(QStringLiteral("INSERT INTO CTE_DESTINATARIO (CODIGO, NOME, ENDERECO, NUMERO, BAIRRO, ID_CIDADE, CIDADE, CEP, UF, PESSOA, CNPJ, IE, "
                                   "FK_EMPRESA, ATIVO) VALUES (1, 'DESTINO LTDA', 'RUA B', '20', 'CENTRO', 3106200, 'BELO HORIZONTE', '30130000', 'MG', "
                                   "'JURÍDICA', '11.444.777/0001-61', 'ISENTO', 1, 1)"));
        c().commit();
        dados->idEmpresa = 1;
        dados->idUsuario = 1;
        dm = std::make_unique<cte::TdmCTe>(*dados);
        // Loads the parameters for the road model from the rows just committed. A test that
        // changes VENDAS_PARAMETROS has to call it again, as ListButtonsAndChecks does.
        dm->ConfiguraCTe(cte::kModeloCTe);
        TDialogo::LimparPedidos();
        // Requests for text get whatever resposta holds at that moment, so a test can change the
        // answer between two calls. The others get their default button. The lambda keeps this
        // fixture's address, which is why TearDown removes it first.
        TDialogo::DefinirRespondedor([this](const TPedidoDialogo &p) {
            if (p.Especie == TPedidoDialogo::peTexto)
                return TRespostaDialogo::Digitar(resposta);
            return TRespostaDialogo::Botao(p.Padrao);
        });
    }
    void TearDown() override
    {
        TDialogo::RemoverRespondedor();
        // The data module refers to *dados and is destroyed before it.
        dm.reset();
        dados.reset();
        Dados = nullptr;
    }
    db::Connection &c() { return dados->Conexao; }
    // Each statement is committed at once, so arranged rows count as stored data for the code
    // under test.
    void sql(const QString &s, const QVariantHash &p = {})
    {
        c().execute(s, p);
        c().commit();
    }
    // The commit after the read closes the transaction, so the next read does not work from an old
    // view of the data.
    QVariant valor(const QString &s, const QVariantHash &p = {})
    {
        const QVariant v = c().scalar(s, p);
        c().commit();
        return v;
    }
    // Gives an empty text when no dialog was shown, since back() must not be called on an empty
    // list.
    QString ultimaMensagem() const { return TDialogo::Pedidos().isEmpty() ? QString() : TDialogo::Pedidos().back().Texto; }
    // For checks where the expected message need not be the last one.
    QStringList mensagens() const
    {
        QStringList r;
        for (const TPedidoDialogo &p : TDialogo::Pedidos())
            r << p.Texto;
        return r;
    }
    QString situacao(int codigo)
    {
        return valor(QStringLiteral("SELECT SITUACAO FROM CTE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}}).toString().trimmed();
    }
    // A road CT-e row ready to be sent, with one NF-e document; `extra` overrides columns.
    int ctE(int codigo, QVariantHash extra = {}, int documentos = 1)
    {
        // The numbers agree with each other: base 1000 at 12 % gives the 120 of VALOR_ICMS. NUMERO
        // is 150 plus the code, so ctE(12) has number 162; several expected values build on that.
        QVariantHash v{{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("FKEMPRESA"), 1}, {QStringLiteral("NUMERO"), 150 + codigo},
                       {QStringLiteral("SERIE"), 1}, {QStringLiteral("MODELO"), 57}, {QStringLiteral("SITUACAO"), QStringLiteral("A")},
                       {QStringLiteral("TIPO"), QStringLiteral("CTE")}, {QStringLiteral("DATA"), QDate::currentDate()},
                       {QStringLiteral("CFOP"), 5353}, {QStringLiteral("FINALIDADE"), 0}, {QStringLiteral("TOMADOR"), QStringLiteral("0")},
                       {QStringLiteral("FK_REMETENTE"), 1}, {QStringLiteral("FK_DESTINATARIO"), 1}, {QStringLiteral("CODMUNINI"), 3550308},
                       {QStringLiteral("UFINI"), QStringLiteral("SP")}, {QStringLiteral("CODMUNFIM"), 3106200}, {QStringLiteral("UFFIM"), QStringLiteral("MG")},
                       {QStringLiteral("DOCUMENTO"), QStringLiteral("N")}, {QStringLiteral("METRAGEM"), QStringLiteral("1")},
                       {QStringLiteral("FK_VEICULO"), QStringLiteral("ABC1D23")}, {QStringLiteral("QTD"), V("1250.5")},
                       {QStringLiteral("VALOR_CARGA"), V("35000")}, {QStringLiteral("VALOR_SERVICO"), V("1000")}, {QStringLiteral("RECEBIDO"), V("0")},
                       {QStringLiteral("CST_ICMS"), QStringLiteral("00")}, {QStringLiteral("BASE_ICMS"), V("1000")},
                       {QStringLiteral("ALIQUOTA_ICMS"), V("12")}, {QStringLiteral("VALOR_ICMS"), V("120")}, {QStringLiteral("OUTROS_TRIBUTOS"), V("0")}};
        // insert replaces the value of a column already present, so {"SITUACAO", "T"} turns the
        // default A into T, and a column not listed above is added.
        for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
            v.insert(it.key(), it.value());
        teste::InserirMinimo(c(), QStringLiteral("CTE_MASTER"), v, QStringLiteral("N"));
        // Row codes are codigo * 100 + i, so ctE(2) owns detail 201 and two CT-es do not clash.
        // Their document keys are the same, as these depend on i alone. With documentos 0 the CT-e
        // has no rows.
        for (int i = 1; i <= documentos; ++i)
            sql(QStringLiteral("INSERT INTO CTE_DETALHE (CODIGO, FK_CTE_MASTER, NUMERO, CHAVE, DESCRICAO, QTD, PRECO, TOTAL) VALUES (:C, :M, :N, :K, 'MERCADORIA', 1, 100, 100)"),
                {{QStringLiteral("C"), codigo * 100 + i}, {QStringLiteral("M"), codigo}, {QStringLiteral("N"), 1000 + i}, {QStringLiteral("K"), chaveNFe(1000 + i)}});
        c().commit();
        return codigo;
    }
    static QString chaveNFe(int numero)
    {
        // Everything but the number is fixed, so one number always yields the same key. The tests
        // for repeated imports need that: chaveNFe(7002) names the same invoice wherever it is
        // used.
        return dfe::montaChave({35, 26, 12, QStringLiteral("11222333000181"), 55, 1, qint64(numero), 1, QStringLiteral("12345678")});
    }
    // A system NF-e of the company: its customer, and products with (qty, price) rows.
    void nfe(int codigo, int numero, const QString &chave, const QString &total, const std::vector<std::tuple<int, const char *, const char *>> &itens)
    {
        // ID_CLIENTE 500 is the person inserted by cadastrosDaNota, which has to run first for the
        // import to have a recipient.
        teste::InserirMinimo(c(), QStringLiteral("NFE_MASTER"),
                             {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("FKEMPRESA"), 1}, {QStringLiteral("NUMERO"), numero},
                              {QStringLiteral("CHAVE"), chave}, {QStringLiteral("ID_CLIENTE"), 500}, {QStringLiteral("ID_TRANSPORTADOR"), 0},
                              {QStringLiteral("TOTAL"), QVariant::fromValue(Decimal::fromString(total))}},
                             QStringLiteral("N"));
        // Raised inside the loop before use: invoice 70 gets detail codes 7001, 7002 and 7003.
        // These are codes, not the invoice number 7001.
        int i = 0;
        for (const auto &[produto, qtd, preco] : itens)
            teste::InserirMinimo(c(), QStringLiteral("NFE_DETALHE"),
                                 {{QStringLiteral("CODIGO"), codigo * 100 + (++i)}, {QStringLiteral("FKNFE"), codigo}, {QStringLiteral("ID_PRODUTO"), produto},
                                  {QStringLiteral("QTD"), V(qtd)}, {QStringLiteral("PRECO"), V(preco)}},
                                 QStringLiteral("N"));
        c().commit();
    }
    void cadastrosDaNota()
    {
        // SetUp does not empty UNIDADE, so KG may be there already; it is inserted just when it is
        // missing.
        if (valor(QStringLiteral("SELECT COUNT(*) FROM UNIDADE WHERE CODIGO = 'KG'")).toInt() == 0)
            teste::InserirMinimo(c(), QStringLiteral("UNIDADE"), {{QStringLiteral("CODIGO"), QStringLiteral("KG")}}, QStringLiteral("N"));
        teste::InserirMinimo(c(), QStringLiteral("PRODUTO"), {{QStringLiteral("CODIGO"), 900}, {QStringLiteral("DESCRICAO"), QStringLiteral("CIMENTO")},
                                                              {QStringLiteral("UNIDADE"), QStringLiteral("KG")}}, QStringLiteral("N"));
        teste::InserirMinimo(c(), QStringLiteral("PRODUTO"), {{QStringLiteral("CODIGO"), 901}, {QStringLiteral("DESCRICAO"), QStringLiteral("AREIA")},
                                                              {QStringLiteral("UNIDADE"), QStringLiteral("KG")}}, QStringLiteral("N"));
        // PRODUTO and PESSOA need no such question, as SetUp has removed these codes.
        teste::InserirMinimo(c(), QStringLiteral("PESSOA"),
                             {{QStringLiteral("CODIGO"), 500}, {QStringLiteral("RAZAO"), QStringLiteral("CLIENTE DA NOTA LTDA")},
                              {QStringLiteral("CNPJ"), QStringLiteral("11.444.777/0001-61")}, {QStringLiteral("UF"), QStringLiteral("MG")},
                              {QStringLiteral("CODMUN"), QStringLiteral("3106200")}, {QStringLiteral("MUNICIPIO"), QStringLiteral("BELO HORIZONTE")}},
                             QStringLiteral("N"));
        c().commit();
    }

    // A fake authority with a client and signer that talk to it. Each test makes its own, so its
    // counters, authorised documents and received events start empty. The configuration must be
    // complete before the client is built from it.
    struct Autoridade {
        fakes::FakeSefaz fake;
        dfe::ConfigSefaz cfg;
        std::unique_ptr<dfe::ClienteSefaz> cliente;
        std::unique_ptr<dfe::Assinador> assinador;
        Autoridade()
        {
            fake.atende(QStringLiteral("SP"), dfe::Modelo::CTe, dfe::Ambiente::Homologacao);
            const auto &t = fakes::certificadosTeste();
            cfg.uf = QStringLiteral("SP");
            cfg.modelo = dfe::Modelo::CTe;
            cfg.certificado = dfe::CertificadoA1::carregaPfx(t.clientePfx, t.senhaPfx);
            // The client accepts the fake server because its certificate is checked against the
            // test authority given here.
            cfg.caBundle = t.caPem;
            // Shorter than the 4000 ms delay some tests set on the fake. That gap is what makes an
            // answer get lost after the CT-e was recorded.
            cfg.tempoLimiteMs = 3000;
            cliente = std::make_unique<dfe::ClienteSefaz>(cfg);
            assinador = std::make_unique<dfe::Assinador>(cfg.certificado);
        }
    };

    static teste::Banco *banco;
    std::unique_ptr<TDados> dados;
    std::unique_ptr<cte::TdmCTe> dm;
    // What the responder types into each text dialog; empty until a test sets it.
    QString resposta;
};
teste::Banco *CTeTelas::banco = nullptr;

// ---------------------------------------------------------------- editor

TEST_F(CTeTelas, IcmsByCst)
{
    struct Caso {
        const char *cst, *base, *aliquota, *esperado;
    };
    // The result is rounded to two places: 850.55 x 7 % is 59.5385 and becomes 59.54, and 1000.05
    // x 12.5 % is 125.00625 and becomes 125.01. CST 40 and 99 give 0 although base and rate are
    // filled, and so does a base of 0.
    const Caso casos[] = {{"00", "1000", "12", "120.00"}, {"20", "1000", "12", "120.00"}, {"90", "850.55", "7", "59.54"},
                          {"40", "1000", "12", "0"},      {"00", "0", "12", "0"},         {"99", "1000", "12", "0"},
                          {"00", "1000.05", "12.5", "125.01"}};
    ctE(1);
    cte::TEditorCTe ed(*dados, *dm);
    ed.Abrir(1, true);
    // One editor serves all cases, so the value of the case before is still in the row. The 0
    // expected for CST 40 shows that the old 59.54 is overwritten and not just left alone.
    for (const Caso &k : casos) {
        ed.Cte.definir(QStringLiteral("CST_ICMS"), QLatin1String(k.cst));
        ed.Cte.definir(QStringLiteral("BASE_ICMS"), V(k.base));
        ed.Cte.definir(QStringLiteral("ALIQUOTA_ICMS"), V(k.aliquota));
        ed.CalcularICMS();
        EXPECT_EQ(ed.Cte.decimal(QStringLiteral("VALOR_ICMS")), D(k.esperado)) << k.cst << " " << k.base << " x " << k.aliquota;
    }
}

// Gravar checks the fields, then posts the CT-e, then asks for its items. The test follows that
// order and ends with two new CT-es that want the same number.
TEST_F(CTeTelas, SaveChecksInOrderAndTheFirstPost)
{
    struct Caso {
        const char *coluna;
        QVariant valor;
        const char *mensagem;
    };
    // The array is in the order in which Gravar checks. Changing that order in the editor means
    // changing it here.
    const Caso casos[] = {{"FK_VEICULO", QVariant(), "Informe a Placa"},
                          {"CST_ICMS", QString(), "Informe o CST"},
                          {"METRAGEM", QString(), "Informe a Metragem"}};
    // Each row misses one field and also everything after it: the first in the order is told.
    for (int i = 0; i < 3; ++i) {
        ctE(10 + i);
        cte::TEditorCTe ed(*dados, *dm);
        ed.Abrir(10 + i, true);
        // Starts at i, so round 0 blanks all three fields, round 1 the CST and the Metragem, and
        // round 2 the Metragem alone.
        for (int j = i; j < 3; ++j)
            ed.Cte.definir(QLatin1String(casos[j].coluna), casos[j].valor);
        TDialogo::LimparPedidos();
        EXPECT_FALSE(ed.Gravar());
        EXPECT_EQ(ultimaMensagem(), QLatin1String(casos[i].mensagem));
        EXPECT_EQ(TDialogo::Pedidos().back().Titulo, QStringLiteral("Falta preencher"));
    }
    // A new CT-e without rows: written first, then the missing items.
    cte::TEditorCTe ed(*dados, *dm);
    ed.AbrirNovo();
    EXPECT_TRUE(ed.Novo());
    const int numero = int(ed.Cte.inteiro(QStringLiteral("NUMERO")));
    // The rows above have codes 10 to 12 and so numbers 160 to 162; the next is 163, not one taken
    // from the parameter's 150.
    EXPECT_EQ(numero, 163) << "after the company's largest number";
    // These four fields get the save past the field checks, so that the missing items are what
    // stops it.
    ed.Cte.definir(QStringLiteral("CFOP"), 5353);
    ed.Cte.definir(QStringLiteral("FK_VEICULO"), QStringLiteral("ABC1D23"));
    ed.Cte.definir(QStringLiteral("CST_ICMS"), QStringLiteral("00"));
    ed.Cte.definir(QStringLiteral("METRAGEM"), QStringLiteral("1"));
    TDialogo::LimparPedidos();
    EXPECT_FALSE(ed.Gravar());
    EXPECT_EQ(ultimaMensagem(), S("Informe os itens da NF-e"));
    // Gravar returned false and yet the row is in the table: a failed save does not mean that
    // nothing was written.
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM CTE_MASTER WHERE NUMERO = 163")).toInt(), 1);
    EXPECT_FALSE(ed.AjustarTela().transmitir);
    // With a row the save passes and releases transmit.
    ed.NovoItem();
    ed.GravarItem();
    // The item was written through its own call, so the children are read again before the CT-e is
    // saved.
    ed.RecarregarFilhos();
    EXPECT_TRUE(ed.Gravar());
    EXPECT_TRUE(ed.AjustarTela().transmitir);
    // A completed save swaps the two buttons: transmit on, save off.
    EXPECT_FALSE(ed.AjustarTela().gravar);

    // Another user took the number meanwhile: refused, the row stays in insert.
    cte::TEditorCTe outro(*dados, *dm);
    // Opening a new CT-e proposes a number without reserving it. The next line stores another row
    // with that number, which PostarCTe must notice when it writes.
    outro.AbrirNovo();
    ctE(9, {{QStringLiteral("NUMERO"), outro.Cte.inteiro(QStringLiteral("NUMERO"))}});
    TDialogo::LimparPedidos();
    EXPECT_FALSE(outro.PostarCTe());
    EXPECT_EQ(ultimaMensagem(), S("Já existe CTe com esta numeração!"));
    EXPECT_TRUE(outro.Novo());
}

TEST_F(CTeTelas, ItemRowsAndTheStateRule)
{
    // CFOP 1234 is not in the table, and the CT-e starts without documents, so the row read at the
    // end is the one made here.
    ctE(1, {{QStringLiteral("CFOP"), 1234}}, 0);
    cte::TEditorCTe ed(*dados, *dm);
    ed.Abrir(1, true);
    // Caught by hand and not with EXPECT_THROW because the text matters too. ADD_FAILURE is
    // reached just when nothing was thrown.
    try {
        ed.NovoItem();
        ADD_FAILURE() << "a CFOP outside the list";
    } catch (const std::runtime_error &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), S("CFOP não encontrado!"));
    }
    // The refused call leaves the editor usable: with a known CFOP the same object goes on to add
    // the item.
    ed.Cte.definir(QStringLiteral("CFOP"), 5353);
    ed.NovoItem();
    ed.Itens.definir(QStringLiteral("QTD"), V("3"));
    // 3 x 10.005 is 30.015, which becomes 30.02. Rounding the price first would give 10.01 x 3 =
    // 30.03, so the rounding has to come after the product.
    ed.Itens.definir(QStringLiteral("PRECO"), V("10.005"));
    ed.RecalcularItem();
    EXPECT_EQ(ed.Itens.decimal(QStringLiteral("TOTAL")), D("30.02")) << "two places, half up";
    ed.GravarItem();
    EXPECT_EQ(valor(QStringLiteral("SELECT TOTAL FROM CTE_DETALHE WHERE FK_CTE_MASTER = 1")).value<Decimal>(), D("30.02"));

    struct Caso {
        const char *situacao;
        bool editavel, imprimir;
    };
    // Of these four states, A alone can be edited and imported into, and T alone can be printed; C
    // and D allow neither.
    for (const Caso &k : {Caso{"A", true, false}, Caso{"T", false, true}, Caso{"C", false, false}, Caso{"D", false, false}}) {
        sql(QStringLiteral("UPDATE CTE_MASTER SET SITUACAO = :S WHERE CODIGO = 1"), {{QStringLiteral("S"), QLatin1String(k.situacao)}});
        // The state was changed directly in the table, so the CT-e is opened again to read it.
        ed.Abrir(1, false);
        EXPECT_EQ(ed.AjustarTela().editavel, k.editavel) << k.situacao;
        EXPECT_EQ(ed.AjustarTela().importar, k.editavel) << k.situacao;
        EXPECT_EQ(ed.AjustarTela().imprimir, k.imprimir) << k.situacao;
        EXPECT_FALSE(ed.AjustarTela().transmitir) << "off when shown";
    }
}

// Covers the two ways a transmission can go wrong: an answer that refuses, and no answer at all.
// In both the key is stored in the row, and the next attempt starts by asking the authority about
// it.
TEST_F(CTeTelas, TransmitFromTheEditor)
{
    Autoridade a;
    // Refused: the row keeps the new key and stays A; the next transmit queries that key first.
    ctE(1);
    cte::TEditorCTe ed(*dados, *dm);
    ed.Abrir(1, true);
    // The failure is used up by one transmission; the second one below is authorised without it
    // being cleared.
    a.fake.proximaFalha(fakes::FakeSefaz::Falha::Rejeita, 402, S("Rejeição: teste"));
    TDialogo::LimparPedidos();
    EXPECT_EQ(ed.Transmitir(*a.cliente, *a.assinador), cte::TResultadoTransmissao::Recusado);
    EXPECT_EQ(TDialogo::Pedidos().back().Titulo + ultimaMensagem(), S("AtençãoStatus:\n402-Rejeição: teste"));
    EXPECT_EQ(situacao(1), QStringLiteral("A"));
    const QString chave = valor(QStringLiteral("SELECT TRIM(CHAVE) FROM CTE_MASTER WHERE CODIGO = 1")).toString();
    // The key is kept even though the CT-e was refused. ctE did not set one, so this was written
    // by Transmitir.
    EXPECT_EQ(chave.size(), 44);
    const int consultas = a.fake.consultas();
    EXPECT_EQ(ed.Transmitir(*a.cliente, *a.assinador), cte::TResultadoTransmissao::Autorizado);
    // One more query than before: the stored key is looked up, and since the authority does not
    // hold it, the CT-e is sent.
    EXPECT_EQ(a.fake.consultas(), consultas + 1);
    EXPECT_EQ(situacao(1), QStringLiteral("T"));
    EXPECT_FALSE(ed.AjustarTela().editavel);

    // The stored key already authorised (the answer was lost): D and nothing sent.
    ctE(2);
    // The fake records the CT-e and then waits 4000 ms, while the client gives up after 3000. The
    // authority has it authorised, but the row still says A.
    a.fake.defineDemoraMs(4000);
    a.fake.proximaFalha(fakes::FakeSefaz::Falha::DemoraDepoisDeGravar);
    cte::TEditorCTe ed2(*dados, *dm);
    ed2.Abrir(2, true);
    ed2.Transmitir(*a.cliente, *a.assinador);
    EXPECT_EQ(situacao(2), QStringLiteral("A"));
    // Counted after the lost answer, so it already includes CT-e 2. An equal count at the end
    // shows that the second attempt did not authorise another.
    const int autorizados = a.fake.ctesAutorizados();
    TDialogo::LimparPedidos();
    EXPECT_EQ(ed2.Transmitir(*a.cliente, *a.assinador), cte::TResultadoTransmissao::Duplicidade);
    EXPECT_EQ(ultimaMensagem(), S("Conhecimento de frete já transmitido!"));
    EXPECT_EQ(situacao(2), QStringLiteral("D"));
    EXPECT_EQ(a.fake.ctesAutorizados(), autorizados);
}

// ---------------------------------------------------------------- import

TEST_F(CTeTelas, ImportOfSystemNotes)
{
    cadastrosDaNota();
    // NF-e 7001: product 900 has the largest quantity (8) over two rows, its largest price 3.50 is
    // its own (product 901 is dearer).
    nfe(70, 7001, chaveNFe(7001), QStringLiteral("250.40"), {{900, "5", "3.50"}, {900, "8", "2.00"}, {901, "2", "99.00"}});
    // One row of 4 x 25.00, for a second import into the same CT-e; its total and quantity have to
    // be added to those of the first.
    nfe(71, 7002, chaveNFe(7002), QStringLiteral("100.00"), {{901, "4", "25.00"}});
    cte::TEditorCTe ed(*dados, *dm);
    ed.AbrirNovo();
    ed.Cte.definir(QStringLiteral("CFOP"), 5353);
    ed.Cte.definir(QStringLiteral("ALIQUOTA_ICMS"), V("12"));
    cte::TImportarCTe imp(*dados, ed);
    TDialogo::LimparPedidos();
    // Neither an empty number nor an unknown one throws: the user is told and false is returned,
    // so the same importer can be used again.
    EXPECT_FALSE(imp.ImportarNota(1, QString()));
    EXPECT_EQ(ultimaMensagem(), S("Digite o número da Nota"));
    EXPECT_FALSE(imp.ImportarNota(1, QStringLiteral("9999")));
    EXPECT_EQ(ultimaMensagem(), S("Nota não foi encontrada ou não foi gerada por este emitente!"));

    ASSERT_TRUE(imp.ImportarNota(1, QStringLiteral("7001")));
    // Read after the import, which has stored the new CT-e; its code is then what the detail rows
    // point to.
    const int codigo = ed.Codigo();
    db::Query q(c());
    q.exec(QStringLiteral("SELECT DESCRICAO, QTD, PRECO, TOTAL, UNIDADE, CHAVE FROM CTE_DETALHE WHERE FK_CTE_MASTER = :C"), {{QStringLiteral("C"), codigo}});
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.field(0).asString().trimmed(), QStringLiteral("CIMENTO"));
    EXPECT_EQ(q.field(1).asDecimal(), D("8"));
    EXPECT_EQ(q.field(2).asDecimal(), D("3.50"));
    // One detail row stands for the whole invoice. Quantity and price describe the chosen product,
    // but the total is that of the NF-e, 250.40, and not 8 x 3.50 = 28.00.
    EXPECT_EQ(q.field(3).asDecimal(), D("250.40"));
    EXPECT_EQ(q.field(4).asString().trimmed(), QStringLiteral("KG"));
    // The query is closed before the commit that ends the transaction it was reading in.
    q.close();
    c().commit();
    // The recipient written once, found again by its CNPJ.
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM CTE_DESTINATARIO WHERE CNPJ = '11.444.777/0001-61'")).toInt(), 1);

    ASSERT_TRUE(imp.ImportarNota(1, QStringLiteral("7002")));
    // A column name cannot be a bound parameter, so it is put into the text; the code is bound.
    auto total = [&](const char *col) {
        return valor(QStringLiteral("SELECT %1 FROM CTE_MASTER WHERE CODIGO = :C").arg(QLatin1String(col)), {{QStringLiteral("C"), codigo}});
    };
    // 250.40 + 100.00, the totals of the two invoices.
    EXPECT_EQ(total("VALOR_CARGA").value<Decimal>(), D("350.40")) << "the two imports sum";
    EXPECT_EQ(total("RECEBIDO").value<Decimal>(), D("350.40")) << "a rate above 0";
    // 8 from the first invoice and 4 from the second. The quantities of the rows not chosen, 5 and
    // 2, are left out.
    EXPECT_EQ(total("QTD").value<Decimal>(), D("12"));
    EXPECT_EQ(total("METRAGEM").toString().trimmed(), QStringLiteral("1")) << "KG";
    EXPECT_EQ(total("UFFIM").toString().trimmed(), QStringLiteral("MG"));

    // The same NF-e again: refused, the cargo is not doubled.
    TDialogo::LimparPedidos();
    EXPECT_FALSE(imp.ImportarNota(1, QStringLiteral("7001")));
    EXPECT_EQ(ultimaMensagem(), S("Nota já importada neste CT-e!"));
    // The refusal comes before the sums: adding 7001 once more would have given 600.80.
    EXPECT_EQ(total("VALOR_CARGA").value<Decimal>(), D("350.40"));

    // A key in a transmitted CT-e: warned, and imported into another CT-e all the same.
    ctE(40, {{QStringLiteral("SITUACAO"), QStringLiteral("T")}, {QStringLiteral("NUMERO"), 400}}, 0);
    // Puts the key of invoice 7002 into CT-e 40, which is in state T.
    sql(QStringLiteral("INSERT INTO CTE_DETALHE (CODIGO, FK_CTE_MASTER, CHAVE, TOTAL) VALUES (4001, 40, :K, 1)"), {{QStringLiteral("K"), chaveNFe(7002)}});
    cte::TEditorCTe ed2(*dados, *dm);
    ed2.AbrirNovo();
    ed2.Cte.definir(QStringLiteral("CFOP"), 5353);
    cte::TImportarCTe imp2(*dados, ed2);
    TDialogo::LimparPedidos();
    EXPECT_TRUE(imp2.ImportarNota(1, QStringLiteral("7002")));
    // Looked for in the whole list and not just at its end, as the import goes on after the
    // warning and may show more.
    EXPECT_TRUE(mensagens().contains(S("Nota já foi cadastrada!")));

    // Without a CFOP of the list: the recipient and the CT-e are written, the row is refused.
    sql(QStringLiteral("DELETE FROM CTE_DESTINATARIO WHERE CNPJ = '11.444.777/0001-61'"));
    // With the recipient deleted, the count of 1 below can come just from this import, which shows
    // that the recipient stays written although the item row then fails.
    cte::TEditorCTe ed3(*dados, *dm);
    ed3.AbrirNovo();
    ed3.Cte.definir(QStringLiteral("CFOP"), 1111);
    cte::TImportarCTe imp3(*dados, ed3);
    try {
        imp3.ImportarNota(1, QStringLiteral("7002"));
        ADD_FAILURE() << "a CFOP outside the list";
    } catch (const std::runtime_error &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), S("CFOP não encontrado!"));
    }
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM CTE_DESTINATARIO WHERE CNPJ = '11.444.777/0001-61'")).toInt(), 1);
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM CTE_DETALHE WHERE FK_CTE_MASTER = :C"), {{QStringLiteral("C"), ed3.Codigo()}}).toInt(), 0);

    // The editor's own check before the form: a blank CFOP.
    TDialogo::LimparPedidos();
    // The CFOP is passed as text, and two spaces count as blank.
    EXPECT_FALSE(ed.PodeImportar(QStringLiteral("  ")));
    EXPECT_EQ(ultimaMensagem(), S("Informe a Natureza de operação, antes de importar"));
}

// The invoice is written to a real file and imported from there. It has two items and a person as
// recipient, so the test shows which item names the row, how the total is formed and how a CPF is
// stored.
TEST_F(CTeTelas, ImportOfAnXmlFile)
{
    fakes::NotaFornecedor n;
    n.cpfDestinatario = QStringLiteral("12345678909");
    n.nomeDestinatario = QStringLiteral("JOAO DA SILVA");
    n.numero = 4321;
    n.itens.push_back({QStringLiteral("1"), QStringLiteral("SEM GTIN"), QStringLiteral("CAIXA DE PAPELAO")});
    n.itens.back().qCom = D("2");
    // This item is worth 2 x 10.50 = 21.00 and the next 1 x 4.00 = 4.00, which makes the 25.00
    // expected below.
    n.itens.back().vUnCom = D("10.50");
    n.itens.push_back({QStringLiteral("2"), QStringLiteral("SEM GTIN"), QStringLiteral("FITA ADESIVA")});
    n.itens.back().qCom = D("1");
    n.itens.back().vUnCom = D("4.00");
    QString chave;
    // The key comes back through the second argument and is compared with the one the import reads
    // out of the XML.
    const QByteArray xml = fakes::notaFornecedor(n, &chave);
    QTemporaryDir dir;
    const QString arquivo = dir.filePath(QStringLiteral("nota.xml"));
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(xml);
    // Closed before the import opens the same path, so that the whole text is on disk.
    f.close();
    cte::TEditorCTe ed(*dados, *dm);
    ed.AbrirNovo();
    ed.Cte.definir(QStringLiteral("CFOP"), 5353);
    cte::TImportarCTe imp(*dados, ed);
    TDialogo::LimparPedidos();
    // A path that does not exist is answered with a message and false, not with an exception.
    EXPECT_FALSE(imp.ImportarXml(dir.filePath(QStringLiteral("nenhum.xml"))));
    EXPECT_EQ(ultimaMensagem(), S("Arquivo Inválido!"));
    ASSERT_TRUE(imp.ImportarXml(arquivo));
    // The recipient by its CPF written "000.000.000-00", a person.
    EXPECT_EQ(valor(QStringLiteral("SELECT TRIM(PESSOA) FROM CTE_DESTINATARIO WHERE CNPJ = '123.456.789-09'")).toString(), S("FÍSICA"));
    const int codigo = ed.Codigo();
    db::Query q(c());
    q.exec(QStringLiteral("SELECT CHAVE, NUMERO, DESCRICAO, TOTAL FROM CTE_DETALHE WHERE FK_CTE_MASTER = :C"), {{QStringLiteral("C"), codigo}});
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.field(0).asString().trimmed(), chave);
    EXPECT_EQ(q.field(1).asInt(), 4321);
    EXPECT_EQ(q.field(2).asString().trimmed(), QStringLiteral("FITA ADESIVA")) << "the last item";
    // The sum of both items, although the description is that of the last one alone.
    EXPECT_EQ(q.field(3).asDecimal(), D("25.00"));
    q.close();
    c().commit();
    EXPECT_EQ(valor(QStringLiteral("SELECT VALOR_CARGA FROM CTE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}}).value<Decimal>(), D("25.00"));
    EXPECT_EQ(valor(QStringLiteral("SELECT TRIM(METRAGEM) FROM CTE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}}).toString(), QStringLiteral("0"));
    TDialogo::LimparPedidos();
    // The repeat is recognised from the NF-e's key, as in the import by number, so the same file
    // cannot add its value twice.
    EXPECT_FALSE(imp.ImportarXml(arquivo));
    EXPECT_EQ(ultimaMensagem(), S("Nota já importada neste CT-e!"));
}

TEST_F(CTeTelas, ImportRulesOfUnitsAndDocuments)
{
    // T and TON share a code, and so do L and LT. UN, CX and an empty unit all give 3.
    const std::pair<const char *, const char *> unidades[] = {{"M3", "0"}, {"KG", "1"}, {"T", "2"}, {"TON", "2"}, {"L", "4"},
                                                              {"LT", "4"}, {"UN", "3"}, {"CX", "3"}, {"", "3"}};
    for (const auto &[u, m] : unidades)
        EXPECT_EQ(cte::MetragemDaUnidade(QLatin1String(u)), QLatin1String(m)) << u;
    // The length decides the mask: 11 digits are written as a CPF, 14 as a CNPJ, and the three
    // digits below give an empty text.
    EXPECT_EQ(cte::DocumentoFormatado(QStringLiteral("12345678909")), QStringLiteral("123.456.789-09"));
    EXPECT_EQ(cte::DocumentoFormatado(QStringLiteral("11444777000161")), QStringLiteral("11.444.777/0001-61"));
    EXPECT_EQ(cte::DocumentoFormatado(QStringLiteral("123")), QString());
}

// ---------------------------------------------------------------- list

TEST_F(CTeTelas, ListStatementBindsWhatIsTyped)
{
    const QDate hoje = QDate::currentDate();
    // Four T rows numbered 121 to 124 with values 150.49, 150.50, 900 and 900. The number is also
    // built into the key, padded to nine digits, so that a search inside the key can find exactly
    // one row.
    for (int i = 1; i <= 4; ++i)
        ctE(i, {{QStringLiteral("NUMERO"), 120 + i}, {QStringLiteral("SITUACAO"), QStringLiteral("T")},
                {QStringLiteral("CHAVE"), QStringLiteral("3526121122233300018157001000000%1").arg(120 + i, 3, 10, QChar(u'0')) + QStringLiteral("1123456785")},
                {QStringLiteral("PROTOCOLO"), QStringLiteral("13526000000%1").arg(i)},
                {QStringLiteral("VALOR_SERVICO"), QVariant::fromValue(D(i == 1 ? "150.49" : i == 2 ? "150.50" : "900"))}},
            0);
    // This row is in another state and the next one belongs to another company. Both would turn up
    // in the unfiltered searches below if the tab or the company were not applied.
    ctE(5, {{QStringLiteral("NUMERO"), 99}, {QStringLiteral("SITUACAO"), QStringLiteral("A")}}, 0);
    ctE(6, {{QStringLiteral("NUMERO"), 98}, {QStringLiteral("SITUACAO"), QStringLiteral("T")}, {QStringLiteral("FKEMPRESA"), 2}}, 0);
    cte::TFiltroListaCTe f;
    f.Empresa = 1;
    f.De = hoje.addDays(-1);
    // The rows are dated today, so the last day has to be inside the period.
    f.Ate = hoje;
    // Captures f by reference: each check changes the filter and calls this again, and the numbers
    // come joined in the order of the list.
    auto numeros = [&] {
        QStringList r;
        for (const cte::TLinhaCTe &l : cte::LerListaCTe(c(), f))
            r << QString::number(l.Numero);
        return r.join(u',');
    };
    struct Caso {
        int idx;
        const char *texto;
        bool porParte;
        const char *esperado;
    };
    // Without porParte a key is matched from its start, so "000000123" finds nothing; with it the
    // same digits are found inside the key of 123. A total lists the values from the typed one
    // upward: "150,5" is 150.50, which leaves out 150.49. Text that is no number, such as "abc",
    // gives an empty list and not the whole one.
    const Caso casos[] = {
        {cte::ccNumero, "12", false, "121,122,123,124"},
        {cte::ccNumero, "123", false, "123"},
        {cte::ccNumero, "1' OR '1'='1", false, ""},
        {cte::ccChave, "", false, "121,122,123,124"},
        {cte::ccChave, "35261211", false, "121,122,123,124"},
        {cte::ccChave, "000000123", false, ""},
        {cte::ccChave, "000000123", true, "123"},
        {cte::ccChave, "' OR ''='", true, ""},
        {cte::ccProtocolo, "135260000003", false, "123"},
        {cte::ccTotal, "150,5", false, "122,123,124"},
        {cte::ccTotal, "150.50", false, "122,123,124"},
        {cte::ccTotal, "abc", false, ""},
    };
    for (const Caso &k : casos) {
        f.Idx = k.idx;
        // The order is set in each round, so that the expected numbers are ascending whatever
        // column is searched.
        f.Ordem = QStringLiteral(" ASC");
        f.Pesquisa = QString::fromUtf8(k.texto);
        f.PorParte = k.porParte;
        EXPECT_EQ(numeros(), QLatin1String(k.esperado)) << k.idx << " " << k.texto;
        if (f.Pesquisa.contains(u'\''))
            EXPECT_FALSE(cte::MontarListaCTe(f).Sql.contains(f.Pesquisa)) << "typed text stays out of the statement";
    }
    // The tab's state and the company.
    f.Idx = cte::ccNumero;
    // The last case left "abc" in the search, which would keep the list empty.
    f.Pesquisa.clear();
    f.Aba = 1;
    EXPECT_EQ(numeros(), QStringLiteral("99"));
    f.Aba = 0;
    // The first showing clicks the number column once: descending; again, ascending.
    f.Ordem = QStringLiteral(" ASC");
    cte::CliqueNoTitulo(f, cte::ccNumero);
    EXPECT_EQ(numeros(), QStringLiteral("124,123,122,121"));
    cte::CliqueNoTitulo(f, cte::ccNumero);
    EXPECT_EQ(numeros(), QStringLiteral("121,122,123,124"));
    // Clicking the current column turns its order round, while a click on another column starts
    // ascending, even after a descending one.
    cte::CliqueNoTitulo(f, cte::ccTotal);
    EXPECT_EQ(f.Ordem, QStringLiteral(" ASC"));
    EXPECT_EQ(cte::LerListaCTe(c(), f).front().Total, D("150.49")) << "Total is VALOR_SERVICO";
}

// Checks, without a form, which buttons each tab and right allows, and the questions asked before
// a CT-e is changed or created.
TEST_F(CTeTelas, ListButtonsAndChecks)
{
    struct Caso {
        int aba;
        bool incluir, editar;
        const char *visiveis;   // N A C I R P E M (new, edit, cancel, voiding, recovery, print, letter, mail)
    };
    // The right to include brings N alone; the right to edit brings A, C, I, R and E. Printing and
    // mail depend on the tab and not on the rights: P on tabs 0 and 2, M on tab 0. So tab 1 with
    // just the right to include shows "N", and tab 0 with no rights "PM".
    const Caso casos[] = {{0, true, true, "NACIRPEM"}, {1, true, true, "NACIRE"},  {2, true, true, "NACIRPE"}, {3, true, true, "NACIRE"},
                          {0, false, false, "PM"},     {1, true, false, "N"},      {2, false, false, "P"},     {4, false, true, "ACIRE"}};
    for (const Caso &k : casos) {
        const cte::TBotoesCTe b = cte::AjustarBotoes(k.aba, k.incluir, k.editar);
        QString v;
        // The order of this list fixes the order of the letters, so it has to match the strings in
        // casos.
        for (const auto &[on, ch] : {std::pair{b.Novo, 'N'}, {b.Alterar, 'A'}, {b.Cancelar, 'C'}, {b.Inutilizar, 'I'}, {b.Recuperar, 'R'},
                                     {b.Imprimir, 'P'}, {b.CCe, 'E'}, {b.Email, 'M'}})
            if (on)
                v += QLatin1Char(ch);
        EXPECT_EQ(v, QLatin1String(k.visiveis)) << k.aba << k.incluir << k.editar;
        // These two stay on for all the tabs and rights tried here.
        EXPECT_TRUE(b.Relatorio && b.Whats);
    }
    TDialogo::LimparPedidos();
    for (const char *s : {"T", "C", "D", "I"}) {
        EXPECT_FALSE(cte::PodeAlterarCTe(QLatin1String(s)));
        EXPECT_EQ(ultimaMensagem(), S("Não é possível alterar CTe!"));
    }
    EXPECT_TRUE(cte::PodeAlterarCTe(QStringLiteral("A")));
    sql(QStringLiteral("UPDATE VENDAS_PARAMETROS SET CTE_SERIE = '  '"));
    // The changed series is seen just after the parameters are loaded again. Its two blanks count
    // as no series.
    dm->ConfiguraCTe(cte::kModeloCTe);
    TDialogo::LimparPedidos();
    EXPECT_FALSE(cte::PodeNovoCTe(dm->Config()));
    EXPECT_EQ(ultimaMensagem(), S("Cadastre o número de série do CTe"));
}

// ---------------------------------------------------------------- events

TEST_F(CTeTelas, CancellationAndRecovery)
{
    Autoridade a;
    cte::TEventosCTe ev(*dados, *dm);
    // An open row: asked, then nothing.
    ctE(1);
    TDialogo::LimparPedidos();
    EXPECT_FALSE(ev.Cancelar(1, *a.cliente, *a.assinador));
    // The question is the last dialog, so no justification was asked for.
    EXPECT_EQ(ultimaMensagem(), S("Deseja Cancelar CTe?"));
    EXPECT_EQ(situacao(1), QStringLiteral("A"));

    // Sent without the editor: TransmitirCTe takes the code of a stored row and updates it.
    ASSERT_EQ(cte::TransmitirCTe(*dados, *dm, 1, *a.cliente, *a.assinador), cte::TResultadoTransmissao::Autorizado);
    const QString chave = valor(QStringLiteral("SELECT TRIM(CHAVE) FROM CTE_MASTER WHERE CODIGO = 1")).toString();
    // Fourteen characters and blanks are not a justification: nothing is sent.
    resposta = QStringLiteral("  catorze letra    ");
    EXPECT_FALSE(ev.Cancelar(1, *a.cliente, *a.assinador));
    // The text was refused on this side; the authority received no event.
    EXPECT_TRUE(a.fake.eventosCTe().isEmpty());
    resposta = QStringLiteral("Erro na digitação do valor do frete");
    TDialogo::LimparPedidos();
    EXPECT_TRUE(ev.Cancelar(1, *a.cliente, *a.assinador));
    EXPECT_EQ(ultimaMensagem(), S("Cancelamento realizado com sucesso!"));
    EXPECT_EQ(situacao(1), QStringLiteral("C"));
    EXPECT_TRUE(a.fake.cteCancelado(chave));
    // The event as the fake received it, so the checks that follow are on the bytes that were
    // sent.
    const QByteArray evento = a.fake.ultimoEventoCTe();
    EXPECT_EQ(dfe::textoElemento(evento, "CNPJ"), QStringLiteral("11222333000181")) << "digits of the stored CNPJ";
    EXPECT_EQ(dfe::textoElemento(evento, "xJust"), S("Erro na digitação do valor do frete"));
    // The second schema is for the cancellation's own group, which grupoDoEvento takes out of the
    // envelope.
    conferirMensagem(evento, QStringLiteral("eventoCTe_v4.00.xsd"), "infEvento", QStringLiteral("evCancCTe_v4.00.xsd"));
    EXPECT_TRUE(QFile::exists(ev.UltimoArquivo));
    EXPECT_TRUE(cte::DacteDoCTe(*dados, dm->Config(), 1).cancelada) << "the DACTE of a cancelled row is marked";

    // A cancellation the authority refuses (past its deadline): the row keeps its state.
    ctE(2);
    ASSERT_EQ(cte::TransmitirCTe(*dados, *dm, 2, *a.cliente, *a.assinador), cte::TResultadoTransmissao::Autorizado);
    // A deadline of -1 has already passed, even for a CT-e authorised a moment ago.
    a.fake.definePrazoCancelamento(-1);
    // A refusal by the authority is an exception, while a cancellation stopped before sending
    // returns false. resposta still holds the valid justification, so the call does get as far as
    // the authority.
    EXPECT_THROW(ev.Cancelar(2, *a.cliente, *a.assinador), std::runtime_error);
    EXPECT_EQ(situacao(2), QStringLiteral("T"));

    // Recovery: D without a key back to A without the authority; D with an authorised key to T.
    ctE(3, {{QStringLiteral("SITUACAO"), QStringLiteral("D")}, {QStringLiteral("CHAVE"), QString()}});
    // Counted before the call: with no key there is nothing to ask about, so the number of
    // requests must not change.
    const int requisicoes = a.fake.requisicoes();
    EXPECT_TRUE(ev.Recuperar(3, *a.cliente));
    EXPECT_EQ(situacao(3), QStringLiteral("A"));
    EXPECT_EQ(a.fake.requisicoes(), requisicoes);
    ctE(4);
    a.fake.defineDemoraMs(4000);
    // The authority keeps CT-e 4 but its answer is lost. The row has the key and lacks the
    // protocol, and the update below puts it in state D.
    a.fake.proximaFalha(fakes::FakeSefaz::Falha::DemoraDepoisDeGravar);
    cte::TransmitirCTe(*dados, *dm, 4, *a.cliente, *a.assinador);
    sql(QStringLiteral("UPDATE CTE_MASTER SET SITUACAO = 'D' WHERE CODIGO = 4"));
    EXPECT_TRUE(ev.Recuperar(4, *a.cliente));
    EXPECT_EQ(situacao(4), QStringLiteral("T"));
    EXPECT_FALSE(valor(QStringLiteral("SELECT PROTOCOLO FROM CTE_MASTER WHERE CODIGO = 4")).toString().trimmed().isEmpty());
    // Recovery stores the complete document, the CT-e together with the authority's protocol, and
    // not just the state.
    EXPECT_TRUE(valor(QStringLiteral("SELECT XML FROM CTE_MASTER WHERE CODIGO = 4")).toString().startsWith(QStringLiteral("<cteProc")));
    // A key the authority does not know changes nothing.
    ctE(5, {{QStringLiteral("SITUACAO"), QStringLiteral("D")}});
    // Built from the row but never sent, which gives a well-formed key that the authority has no
    // record of.
    dfe::CTe nunca = cte::MontarCTe(*dados, 5, dm->Config());
    sql(QStringLiteral("UPDATE CTE_MASTER SET CHAVE = :K, XML = :X WHERE CODIGO = 5"),
        {{QStringLiteral("K"), dfe::chaveDoCTe(nunca)}, {QStringLiteral("X"), QString::fromUtf8(dfe::serializaCTe(nunca))}});
    EXPECT_FALSE(ev.Recuperar(5, *a.cliente));
    EXPECT_EQ(situacao(5), QStringLiteral("D"));
}

// A letter is numbered by the highest item of the CT-e and carries the items of earlier letters
// too. The test sends two, with two and then three items, and then one that repeats a number.
TEST_F(CTeTelas, CorrectionLetterCarriesEveryItem)
{
    Autoridade a;
    cte::TEventosCTe ev(*dados, *dm);
    ctE(1);
    ASSERT_EQ(cte::TransmitirCTe(*dados, *dm, 1, *a.cliente, *a.assinador), cte::TResultadoTransmissao::Autorizado);
    // The arguments are the CT-e's code, the group, the field in it and the corrected value.
    // Nothing is sent until EnviarCarta.
    ev.NovoItemCarta(1, QStringLiteral("ide"), QStringLiteral("natOp"), QStringLiteral("PRESTACAO DE SERVICO"));
    ev.NovoItemCarta(1, QStringLiteral("compl"), QStringLiteral("xObs"), S("ENTREGA NO PÁTIO 2"));
    const std::vector<cte::TItemCarta> itens = ev.ItensCarta(1);
    ASSERT_EQ(itens.size(), 2u);
    EXPECT_EQ(itens.front().Sequencia, 2) << "highest sequence first";
    ASSERT_TRUE(ev.EnviarCarta(1, *a.cliente, *a.assinador));
    const QByteArray evento = a.fake.ultimoEventoCTe();
    // This is the first letter sent, yet its sequence is 2, because it takes that of its last item
    // and does not count letters.
    EXPECT_EQ(dfe::textoElemento(evento, "nSeqEvento"), QStringLiteral("2"));
    EXPECT_EQ(dfe::textoElemento(evento, "tpEvento"), QStringLiteral("110110"));
    const QString t = QString::fromUtf8(evento);
    // The items are written in the order of ItensCarta, highest first.
    EXPECT_LT(t.indexOf(QStringLiteral("<nroItemAlterado>2<")), t.indexOf(QStringLiteral("<nroItemAlterado>1<")));
    EXPECT_EQ(t.count(QStringLiteral("<infCorrecao>")), 2);
    conferirMensagem(evento, QStringLiteral("eventoCTe_v4.00.xsd"), "infEvento", QStringLiteral("evCCeCTe_v4.00.xsd"));
    EXPECT_EQ(situacao(1), QStringLiteral("T")) << "a letter leaves the state";
    // A third item: the next letter is sequence 3; the same letter again is a repeated event.
    ev.NovoItemCarta(1, QStringLiteral("rem"), QStringLiteral("xNome"), QStringLiteral("REMETENTE S.A."));
    ASSERT_TRUE(ev.EnviarCarta(1, *a.cliente, *a.assinador));
    EXPECT_EQ(dfe::textoElemento(a.fake.ultimoEventoCTe(), "nSeqEvento"), QStringLiteral("3"));
    // No item was added since, so the sequence would be 3 again, and the authority does not accept
    // the same event twice.
    EXPECT_THROW(ev.EnviarCarta(1, *a.cliente, *a.assinador), std::runtime_error);
    // A key the authority does not hold: refused with its status, nothing processed.
    dfe::EventoCTe estranho;
    estranho.tipo = dfe::TipoEventoCTe::CartaCorrecao;
    estranho.CNPJ = QStringLiteral("11222333000181");
    // The model follows 2 digits of state, 4 of date and 14 of CNPJ, so it is at position 20
    // counted from 0. Changing 55 to 57 makes the NF-e key look like that of a CT-e.
    estranho.chave = chaveNFe(77).replace(20, 2, QStringLiteral("57"));
    estranho.correcoes.push_back({QStringLiteral("ide"), QStringLiteral("natOp"), QStringLiteral("X"), 1});
    // Called below TEventosCTe, so the refusal arrives as a status in the answer and not as an
    // exception.
    const dfe::RespostaSefaz r = dfe::enviaEventoCTe(*a.cliente, estranho, *a.assinador);
    EXPECT_EQ(r.cStat, 217);
    EXPECT_TRUE(r.processado.isEmpty());
    // The printed event reads the stored procEventoCTe.
    QFile f(ev.UltimoArquivo);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const relatorio::TRelatorio rel = cte::RelatorioEvento(f.readAll(), QStringLiteral(VAREJO_RELATORIOS));
    EXPECT_EQ(rel.paginas(), 1);
    // The file is that of the second letter, which repeats the two first corrections and adds the
    // third.
    EXPECT_EQ(rel.dados(QStringLiteral("correcoes"))->linhas(), 3);
}

// Voids 10 to 12 of series 1 over a number without a row, an open row and a row of the other
// model, with the same number 11 in series 2 as a control.
TEST_F(CTeTelas, VoidingMarksOnlyTheSeriesRoadRows)
{
    Autoridade a;
    cte::TEventosCTe ev(*dados, *dm);
    // 11 of series 1 is open; 11 of series 2 is authorised; 12 of series 1 is a CT-e OS row.
    ctE(1, {{QStringLiteral("NUMERO"), 11}});
    ctE(2, {{QStringLiteral("NUMERO"), 11}, {QStringLiteral("SERIE"), 2}, {QStringLiteral("SITUACAO"), QStringLiteral("T")}});
    ctE(3, {{QStringLiteral("NUMERO"), 12}, {QStringLiteral("MODELO"), 67}, {QStringLiteral("SITUACAO"), QStringLiteral("1")}});
    // The proposed values: the series comes from CTE_SERIE, the model is the road one, and the
    // range is left for the user to fill.
    cte::TEventosCTe::TFaixa f = ev.PresetsInutilizacao();
    EXPECT_EQ(f.Serie, QStringLiteral("1"));
    EXPECT_EQ(f.Modelo, QStringLiteral("57"));
    EXPECT_EQ(f.Justificativa, S("QUEBRA DE SEQUÊNCIA DE NUMERAÇÃO"));
    // Blanks do not count: fourteen letters and spaces are refused before anything is sent.
    f.Inicial = QStringLiteral("10");
    f.Final = QStringLiteral("12");
    f.Justificativa = QStringLiteral("   quatorze letr   ");
    TDialogo::LimparPedidos();
    EXPECT_FALSE(ev.Inutilizar(f, *a.cliente, *a.assinador));
    EXPECT_EQ(ultimaMensagem(), S("Justificativa de Inutilização deve ter mais de 15 caracteres!"));
    EXPECT_TRUE(a.fake.ultimaInutilizacaoCTe().isEmpty());
    f.Justificativa = QStringLiteral("QUEBRA DE SEQUE");   // exactly 15
    ASSERT_TRUE(ev.Inutilizar(f, *a.cliente, *a.assinador));
    // No third argument, as a voiding is a message of its own with no event group inside.
    conferirMensagem(a.fake.ultimaInutilizacaoCTe(), QStringLiteral("inutCTe_v4.00.xsd"), "infInut");
    EXPECT_TRUE(QFile::exists(ev.UltimoArquivo));
    // LIST joins all the rows of that number, so a second row inserted by mistake would show up as
    // "I57,I57" and fail the comparison.
    auto linhas = [this](int serie, int numero) {
        return valor(QStringLiteral("SELECT LIST(TRIM(SITUACAO) || MODELO, ',') FROM CTE_MASTER WHERE FKEMPRESA = 1 AND SERIE = :S AND NUMERO = :N"),
                     {{QStringLiteral("S"), serie}, {QStringLiteral("N"), numero}})
            .toString();
    };
    // Number 10 had no row: the voiding inserted one, so that the gap is on record. Number 11 had
    // one, and it was changed.
    EXPECT_EQ(linhas(1, 10), QStringLiteral("I57"));
    EXPECT_EQ(linhas(1, 11), QStringLiteral("I57"));
    // State 1 followed by model 67. No I57 row was added beside it either.
    EXPECT_EQ(linhas(1, 12), QStringLiteral("167")) << "the CT-e OS row keeps its number";
    EXPECT_EQ(linhas(2, 11), QStringLiteral("T57")) << "another series is untouched";
    // An inserted row was never a document, so this text takes the place of its key.
    EXPECT_EQ(valor(QStringLiteral("SELECT TRIM(CHAVE) FROM CTE_MASTER WHERE SERIE = 1 AND NUMERO = 10")).toString(), S("CHAVE NÃO GERADA"));
    // A later CT-e of a voided number is refused by the authority.
    ctE(40, {{QStringLiteral("NUMERO"), 10}, {QStringLiteral("SERIE"), 4}});
    // The copy keeps the model and the justification that were accepted above. CT-e 40 waits in
    // series 4 meanwhile, so this voiding does not mark it.
    cte::TEventosCTe::TFaixa g = f;
    g.Serie = QStringLiteral("3");
    g.Inicial = g.Final = QStringLiteral("10");
    ASSERT_TRUE(ev.Inutilizar(g, *a.cliente, *a.assinador));
    // The row inserted by the voiding makes way for CT-e 40, which then takes the voided number
    // and series. Just the authority still knows that the number was voided.
    sql(QStringLiteral("DELETE FROM CTE_MASTER WHERE SERIE = 3 AND NUMERO = 10"));
    sql(QStringLiteral("UPDATE CTE_MASTER SET SERIE = 3 WHERE CODIGO = 40"));
    TDialogo::LimparPedidos();
    EXPECT_EQ(cte::TransmitirCTe(*dados, *dm, 40, *a.cliente, *a.assinador), cte::TResultadoTransmissao::Recusado);
    EXPECT_TRUE(ultimaMensagem().contains(QStringLiteral("206"))) << ultimaMensagem().toStdString();
    // The first number above the last: no row changes.
    const int antes = valor(QStringLiteral("SELECT COUNT(*) FROM CTE_MASTER")).toInt();
    cte::TEventosCTe::TFaixa h = f;
    h.Inicial = QStringLiteral("30");
    h.Final = QStringLiteral("20");
    // With 30 as the first number and 20 as the last, the call throws, and the count of rows stays
    // the same.
    EXPECT_THROW(ev.Inutilizar(h, *a.cliente, *a.assinador), std::runtime_error);
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM CTE_MASTER")).toInt(), antes);
    // The writing step is also tried alone, without the authority before it: a range that runs
    // backwards adds no rows.
    ev.GravaInutilizacao(1, 30, 20);
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM CTE_MASTER")).toInt(), antes);
}

// Builds the mail of an authorised CT-e and looks at the messages that Montar returns, with the
// stored XML and a DACTE made for the occasion as attachments.
TEST_F(CTeTelas, MailOfACTeCarriesItsXmlAndDacte)
{
    Autoridade a;
    ctE(1);
    ASSERT_EQ(cte::TransmitirCTe(*dados, *dm, 1, *a.cliente, *a.assinador), cte::TResultadoTransmissao::Autorizado);
    // The DACTE attachment is made through global hooks and not through envio, so both this
    // pointer and the callback must be set before Montar.
    cte::dmCTe = dm.get();
    cte::InstalarDacteNoEmail(*dados, QStringLiteral(VAREJO_RELATORIOS));
    TEnvioEmailDocumento envio;
    envio.eCTe = true;
    envio.vTipo = QStringLiteral("CTE");
    envio.CodigoDocumento = 1;
    envio.Para = QStringLiteral("cliente@exemplo.com.br");
    // Number 151 is 150 plus the code 1, as ctE assigns it.
    envio.Assunto = QStringLiteral("CTE nº151");
    envio.Mensagem = QStringLiteral("SEGUE EM ANEXO XML E DACTE CTE nº151");
    envio.XmlNotaFiscal = valor(QStringLiteral("SELECT XML FROM CTE_MASTER WHERE CODIGO = 1")).toString();
    const std::vector<TMensagemEmail> m = envio.Montar();
    // Both globals are cleared right after Montar and before the next ASSERT, which could leave
    // the test early. Otherwise they would outlive the fixture's data module.
    cte::dmCTe = nullptr;
    TEnvioEmailDocumento::OnDacteCTe = nullptr;
    ASSERT_EQ(m.size(), 1u);
    const QString chave = valor(QStringLiteral("SELECT TRIM(CHAVE) FROM CTE_MASTER WHERE CODIGO = 1")).toString();
    // An ASSERT, because the lines below index both attachments.
    ASSERT_EQ(m[0].Anexos.size(), 2u);
    EXPECT_EQ(m[0].Anexos[0].Nome, chave + QStringLiteral("-cte.xml"));
    EXPECT_EQ(m[0].Anexos[1].Nome, chave + QStringLiteral("-cte.PDF"));
    // PDF files begin with this signature, so the attachment holds a real document and not just a
    // name.
    EXPECT_TRUE(m[0].Anexos[1].Dados.startsWith("%PDF"));
}

} // namespace
