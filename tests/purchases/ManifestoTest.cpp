// Notes issued to the company: the sweep by NSU, the fetch by key, the recipient's events and
// the list, against the fake authority's national environment on 127.0.0.1.
#include "purchases/Manifesto.h"

#include "dfe/Chave.h"
#include "dfe/ValidadorSchema.h"
#include "fakes/CertificadosTeste.h"
#include "fakes/FakeSefaz.h"
#include "tests/core/cash/Apoio.h"
#include "tests/platform/dfe/Externo.h"

#include <QSet>
#include <thread>

#include <gtest/gtest.h>

namespace {

using apoio::inserir;
using fakes::FakeSefaz;
using manifesto::TManifesto;
using manifesto::TServicoNacional;

const QString kCnpj = QStringLiteral("12345678000190");

QString chaveDe(int numero, int mes = 12)
{
    dfe::PartesChave p;
    p.cUF = 35;
    p.ano = 26;
    p.mes = mes;
    p.cnpj = QStringLiteral("11222333000181");
    p.modelo = 55;
    p.serie = 1;
    p.numero = numero;
    p.cNF = QStringLiteral("%1").arg(numero + 10, 8, 10, QChar(u'0'));
    return dfe::montaChave(p);
}

// A bare authorised note: the key follows the NFe prefix in the Id, and the protocol carries cStat
// 100. It has no signature, since the tests just look for the document in the row.
QByteArray procNFe(const QString &chave)
{
    return "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><NFe><infNFe Id=\"NFe" + chave.toLatin1() +
           "\"><emit><CNPJ>11222333000181</CNPJ><xNome>ATACADO</xNome></emit><total><ICMSTot><vNF>10.00</vNF></ICMSTot>"
           "</total></infNFe></NFe><protNFe><infProt><cStat>100</cStat></infProt></protNFe></nfeProc>";
}

// Tests load documents into the fake, call m_, and then check the table, the last dialog and the
// number of requests. TearDown checks the messages themselves, so a test that passes its own
// checks can still fail there.
class Manifesto : public apoio::Fixture {
protected:
    void SetUp() override
    {
        apoio::Fixture::SetUp();
        dfe::defineDiretorioSchemas(QStringLiteral(VAREJO_SCHEMAS_NFE));
        c().execute(QStringLiteral("UPDATE EMPRESA SET ID_UF = 35, CNPJ = :C WHERE CODIGO = 1"), {{QStringLiteral("C"), kCnpj}});
        // Company 2 starts with its cursor at 5, so a test can see whether work done for company 1
        // moves it.
        inserir(c(), QStringLiteral("EMPRESA"), {{"CODIGO", 2}, {"RAZAO", "FILIAL"}, {"CNPJ", "99888777000166"}, {"ID_UF", 35},
                                                 {"ULTIMONSU", "5"}});
        c().commit();
        fake_ = std::make_unique<FakeSefaz>();
        fake_->atendeNacional(dfe::Ambiente::Homologacao);
        servico_ = novoServico();
        m_ = novo(*dados, *servico_);
        TDialogo::LimparPedidos();
    }
    // Every request our code sent in the test: valid against its schema, and each event's
    // signature verified by xmlsec1 with the certificate it names.
    void TearDown() override
    {
        QSet<QByteArray> vistos;
        for (const QByteArray &m : fake_->nacionalRequisicoes()) {
            if (vistos.contains(m))
                continue;
            vistos.insert(m);
            // The content of the message picks the schema: an event batch goes against
            // envConfRecebto, anything else is taken as a distribution query.
            const bool evento = m.contains("<envEvento");
            const SaidaExterna r = xmllint(m, evento ? QStringLiteral("envConfRecebto_v1.00.xsd") : QStringLiteral("distDFeInt_v1.01.xsd"));
            EXPECT_EQ(r.codigo, 0) << r.texto.toStdString();
            if (evento) {
                const SaidaExterna v = xmlsec1Verifica(m, fakes::certificadosTeste().clientePem, QStringLiteral("infEvento"));
                EXPECT_EQ(v.codigo, 0) << v.texto.toStdString();
            }
        }
        apoio::Fixture::TearDown();
    }
    // Returns a new client on each call, so programs running side by side need not share one. The
    // limit for an answer is 5 seconds.
    std::unique_ptr<TServicoNacional> novoServico()
    {
        const auto &t = fakes::certificadosTeste();
        dfe::ConfigSefaz cfg;
        cfg.uf = QStringLiteral("SP");
        cfg.modelo = dfe::Modelo::NFe;
        cfg.certificado = dfe::CertificadoA1::carregaPfx(t.clientePfx, t.senhaPfx);
        cfg.caBundle = t.caPem;
        cfg.tempoLimiteMs = 5000;
        return std::make_unique<TServicoNacional>(cfg);
    }
    static std::unique_ptr<TManifesto> novo(TDados &d, TServicoNacional &s)
    {
        auto m = std::make_unique<TManifesto>(d, s);
        m->PausaMs = 0;
        m->EsperaDownloadMs = 0;
        return m;
    }
    // Text of the last dialog raised, or an empty string when there was none, so a check fails
    // instead of reading from an empty list.
    QString ultimoTexto()
    {
        const auto p = TDialogo::Pedidos();
        return p.isEmpty() ? QString() : p.last().Texto;
    }
    int linhas(int empresa = 1)
    {
        return conta(QStringLiteral("SELECT COUNT(*) FROM NFE_MANIFESTO WHERE FK_EMPRESA = :E"), {{QStringLiteral("E"), empresa}});
    }
    // Gives the row's CODIGO, not a count, although it goes through conta. It looks in company 1
    // and nowhere else.
    int linha(const QString &chave)
    {
        return conta(QStringLiteral("SELECT CODIGO FROM NFE_MANIFESTO WHERE FK_EMPRESA = 1 AND CHAVE = :C"), {{QStringLiteral("C"), chave}});
    }
    // Loads the summaries de to ate, both ends included. Loaded in order on a fresh fake, note n
    // gets NSU n, which is why the cursor checks can use plain counts.
    void resumos(int de, int ate)
    {
        for (int n = de; n <= ate; ++n)
            fake_->nacionalResumo(kCnpj, chaveDe(n), QStringLiteral("11222333000181"), QStringLiteral("ATACADO SUL"),
                                  QStringLiteral("10.50"));
    }

    std::unique_ptr<FakeSefaz> fake_;
    std::unique_ptr<TServicoNacional> servico_;
    std::unique_ptr<TManifesto> m_;
};

} // namespace

TEST_F(Manifesto, PrimeiraResposta137AvancaCursorEBloqueiaOutraVarreduraPorUmaHora)
{
    // No document is waiting, but the highest NSU is 12; the 137 answer makes the cursor jump
    // there instead of staying at the start.
    fake_->nacionalMaxNSUAdiante(12);
    fake_->nacionalProximaDistribuicao(137);
    EXPECT_TRUE(m_->Buscar());
    EXPECT_TRUE(fake_->ultimaDistribuicao().contains("<ultNSU>000000000000000</ultNSU>"));   // empty cursor starts at 0
    EXPECT_EQ(m_->Cursor(1), QStringLiteral("12"));
    EXPECT_TRUE(ultimoTexto().startsWith(QStringLiteral("Consulta concluída com sucesso.")));
    EXPECT_EQ(fake_->nacionalChamadas(), 1);

    // Refused before any request, as the call count further down is still 1. The text may say 60
    // or 59 minutes because the clock can pass a minute between the two sweeps.
    EXPECT_FALSE(m_->Buscar());
    EXPECT_TRUE(ultimoTexto().contains(QStringLiteral("Faltam 60 minuto(s).")) || ultimoTexto().contains(QStringLiteral("Faltam 59 minuto(s).")))
        << ultimoTexto().toStdString();
    // A restart, or another program on the same database, honours it too.
    TDados outro;
    // The second program shares nothing with m_ but the database and the client, so the wait it
    // meets has to come from the table.
    outro.Conexao.open(banco.params());
    outro.idEmpresa = 1;
    auto m2 = novo(outro, *servico_);
    EXPECT_FALSE(m2->Buscar());
    EXPECT_EQ(fake_->nacionalChamadas(), 1);
    // Another company's CNPJ is not held back, and a fetch by key still runs.
    fake_->nacionalResumo(kCnpj, chaveDe(1), QStringLiteral("11222333000181"), QStringLiteral("X"), QStringLiteral("1.00"));
    EXPECT_TRUE(m_->LocalizarPorChave(chaveDe(1)));
    EXPECT_EQ(fake_->nacionalChamadas(), 2);
    // An hour later it runs.
    c().execute(QStringLiteral("UPDATE NFE_DIST_ESPERA SET DATA_HORA = DATEADD(-61 MINUTE TO CURRENT_TIMESTAMP)"));
    // The stored time is now 61 minutes back, just past the hour. The commit makes it visible to
    // the reads of the sweep.
    c().commit();
    EXPECT_TRUE(m_->Buscar());
}

TEST_F(Manifesto, VarreduraDeVinteChamadasAvisaQuantoFaltaEmCliques)
{
    resumos(1, 1050);
    fake_->nacionalCancelamento(kCnpj, chaveDe(3));   // an event document: no row
    fake_->nacionalMaxNSUAdiante(1100);                // 1051 + 1100 = 2151 known
    EXPECT_TRUE(m_->Buscar());
    // A round stops at 20 calls of 50 documents, so 1000 rows are stored and the cursor rests on
    // the last one read.
    EXPECT_EQ(fake_->nacionalChamadas(), 20);
    EXPECT_EQ(linhas(), 1000);
    EXPECT_EQ(m_->Cursor(1), QStringLiteral("1000"));
    const QString t = ultimoTexto();
    EXPECT_TRUE(t.startsWith(QStringLiteral("1000 documento(s) recebido(s) nesta rodada."))) << t.toStdString();
    // What is left is the highest known NSU less the cursor, 2151 - 1000 = 1151, and at 1000 per
    // click that rounds up to 2 clicks.
    EXPECT_TRUE(t.contains(QStringLiteral("AINDA FALTAM cerca de 1151 documento(s) na SEFAZ.")));
    EXPECT_TRUE(t.contains(QStringLiteral("Clique em Buscar mais 2 vez(es)")));
    EXPECT_TRUE(t.contains(QStringLiteral("(cursor no NSU 000000000001000 de 000000000002151)")));
    // A stored row: number, series and values from the key and the summary.
    db::Query q(c(), &c().reading());
    q.exec(QStringLiteral("SELECT NUMERO, SERIE, NOME, VALOR, SITUACAO, FK_USUARIO FROM NFE_MANIFESTO WHERE CHAVE = :C"),
           {{QStringLiteral("C"), chaveDe(7)}});
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.field(0).asString(), QStringLiteral("000000007"));
    EXPECT_EQ(q.field(1).asString(), QStringLiteral("001"));
    EXPECT_EQ(q.field(2).asString(), QStringLiteral("ATACADO SUL"));
    EXPECT_EQ(q.field(3).asDecimal(), apoio::D("10.50"));
    EXPECT_EQ(q.field(4).asString(), QStringLiteral("P"));
    EXPECT_EQ(q.field(5).asInt(), 7);
}

TEST_F(Manifesto, CursorQueNaoAvancaParaAVarredura)
{
    resumos(1, 3);
    // The fake says there are documents but does not move the NSU. Going on would ask the same
    // question again, so the sweep must stop after one call.
    fake_->nacionalProximaDistribuicao(138, {}, true);
    c().execute(QStringLiteral("UPDATE EMPRESA SET ULTIMONSU = '2' WHERE CODIGO = 1"));
    c().commit();
    EXPECT_TRUE(m_->Buscar());
    EXPECT_EQ(fake_->nacionalChamadas(), 1);
    EXPECT_EQ(m_->Cursor(1), QStringLiteral("2"));
    // The cursor never goes back, nor takes an empty or zero value.
    m_->AvancarCursorNSU(QStringLiteral("1"), 1);
    m_->AvancarCursorNSU(QString(), 1);
    m_->AvancarCursorNSU(QStringLiteral("0"), 1);
    EXPECT_EQ(m_->Cursor(1), QStringLiteral("2"));
    m_->AvancarCursorNSU(QStringLiteral("000000000000010"), 1);
    // A padded value is taken by its number and stored without the zeros: 10 is above 2, though as
    // plain text it would sort before it.
    EXPECT_EQ(m_->Cursor(1), QStringLiteral("10"));
}

TEST_F(Manifesto, ChaveDeOutraEmpresaNaoMexeNoCursorDelaEProgramasJuntosGravamUmaVez)
{
    resumos(1, 4);
    // The same key under company 2, with a far higher NSU. A lookup by key alone would find this
    // row and could skip company 1's copy or move the wrong cursor.
    inserir(c(), QStringLiteral("NFE_MANIFESTO"), {{"CODIGO", 900}, {"CHAVE", chaveDe(2)}, {"FK_EMPRESA", 2}, {"NSU", "000000000000099"},
                                                   {"SITUACAO", "P"}});
    c().commit();
    EXPECT_TRUE(m_->Buscar());
    EXPECT_EQ(linhas(1), 4);                        // the key of company 2 is added for company 1 too
    EXPECT_EQ(m_->Cursor(2), QStringLiteral("5"));  // and company 2's cursor is left alone
    // A second program that started from the same cursor stores nothing twice.
    TDados outro;
    outro.Conexao.open(banco.params());
    outro.idEmpresa = 1;
    outro.idUsuario = 8;
    auto m2 = novo(outro, *servico_);
    // An empty cursor makes the second program receive the same four notes again, and clearing the
    // wait keeps its sweep from being refused.
    c().execute(QStringLiteral("UPDATE EMPRESA SET ULTIMONSU = NULL WHERE CODIGO = 1"));
    c().execute(QStringLiteral("DELETE FROM NFE_DIST_ESPERA"));
    c().commit();
    EXPECT_TRUE(m2->Buscar());
    EXPECT_EQ(linhas(1), 4);
    // The unique index holds against an insert that bypasses the check.
    EXPECT_THROW(inserir(c(), QStringLiteral("NFE_MANIFESTO"), {{"CODIGO", 901}, {"CHAVE", chaveDe(2)}, {"FK_EMPRESA", 2}}), db::Error);
    c().rollback();
}

TEST_F(Manifesto, DoisProgramasGravandoAMesmaRespostaAoMesmoTempo)
{
    resumos(1, 50);
    // Each program with its own attachment and client, both asking from the same cursor at once:
    // the one that finds a key the other has just stored (committed or not) skips it.
    struct Programa {
        TDados dados;
        std::unique_ptr<TServicoNacional> servico;
        std::unique_ptr<TManifesto> m;
        bool ok = false;
        int docs = 0, cStat = 0;
    };
    Programa p[2];
    for (Programa &k : p) {
        k.dados.Conexao.open(banco.params());
        k.dados.idEmpresa = 1;
        k.dados.idUsuario = 7;
        k.servico = novoServico();
        k.m = novo(k.dados, *k.servico);
    }
    std::vector<std::thread> t;
    for (Programa &k : p)
        t.emplace_back([&k] {
            QString motivo, ult, max;
            // ConsultarLoteNSU is called directly, with cursor 0 for both, so the program that
            // starts later cannot pick up a cursor the other has already advanced. The text
            // results are local to each thread.
            k.ok = k.m->ConsultarLoteNSU(35, kCnpj, QStringLiteral("0"), k.docs, k.cStat, motivo, ult, max);
        });
    // The results are read after both joins, so the plain fields of Programa need no lock.
    for (std::thread &x : t)
        x.join();
    for (const Programa &k : p) {
        EXPECT_TRUE(k.ok);
        // docs counts what the answer carried, not what was stored: each program reports 50
        // although together they add 50 rows.
        EXPECT_EQ(k.docs, 50);
    }
    EXPECT_EQ(linhas(), 50);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(DISTINCT CHAVE) FROM NFE_MANIFESTO WHERE FK_EMPRESA = 1")), 50);
    EXPECT_EQ(m_->Cursor(1), QStringLiteral("50"));
}

TEST_F(Manifesto, BuscaPorChave)
{
    fake_->nacionalResumo(kCnpj, chaveDe(5), QStringLiteral("11222333000181"), QStringLiteral("ATACADO"), QStringLiteral("1.00"));
    // The closing 3 marks note 6 as cancelled at the authority, which the case for that note
    // relies on.
    fake_->nacionalResumo(kCnpj, chaveDe(6), QStringLiteral("11222333000181"), QStringLiteral("ATACADO"), QStringLiteral("1.00"), 3);
    QString digitoErrado = chaveDe(5);
    // Adds 1 to the check digit, with 9 wrapping to 0, so the key keeps its 44 digits and the last
    // one is certain to be wrong.
    digitoErrado[43] = QChar(u'0' + (digitoErrado[43].digitValue() + 1) % 10);
    // The cases share one database and run in order: the third adds note 5, which is what makes
    // the fourth find it there. A bad length or check digit is refused with 0 calls, while a note
    // already listed is still asked for.
    struct Caso {
        QString chave;
        bool incluiu;
        const char *texto;
        int chamadas;
    } casos[] = {
        {chaveDe(5).left(43), false, "A chave digitada tem 43.", 0},
        {digitoErrado, false, "o dígito verificador não confere", 0},
        {chaveDe(5), true, "Nota localizada e incluída na lista de manifestação.", 1},
        {chaveDe(5), false, "Nota localizada. Ela JÁ ESTAVA na lista", 1},
        {chaveDe(6), false, "a situação dela na SEFAZ é CANCELADA.", 1},
        {chaveDe(7), false, "A SEFAZ não localizou esta nota para o CNPJ 12345678000190.", 1},
    };
    for (const Caso &k : casos) {
        const int antes = fake_->nacionalChamadas();
        EXPECT_EQ(m_->LocalizarPorChave(k.chave), k.incluiu) << k.texto;
        EXPECT_TRUE(ultimoTexto().contains(QString::fromUtf8(k.texto))) << ultimoTexto().toStdString();
        EXPECT_EQ(fake_->nacionalChamadas() - antes, k.chamadas) << k.texto;
    }
    EXPECT_EQ(linhas(), 1);
    // The full note: summaries only until the Ciência releases it.
    const int cod = linha(chaveDe(5));
    m_->BaixarXml(cod, chaveDe(5));
    EXPECT_TRUE(ultimoTexto().contains(QStringLiteral("ainda não liberou o XML completo")));
    EXPECT_TRUE(m_->XmlDaLinha(cod).isEmpty());
}

TEST_F(Manifesto, EventosGravamALetraEAvisam)
{
    resumos(1, 5);
    fake_->nacionalResumo(kCnpj, chaveDe(9), QStringLiteral("11222333000181"), QStringLiteral("X"), QStringLiteral("1.00"), 1,
                          procNFe(chaveDe(9)));
    m_->Buscar();
    // Whether the event was registered decides the letter: 136 and 155 count as registered, like
    // the fake's own answer, so the row takes the letter of the event, while 573 leaves it in P. A
    // null aviso means that no dialog may appear.
    struct Caso {
        int n;
        dfe::Manifestacao tipo;
        int resposta;   // 0: the fake's own answer
        bool registrado;
        const char *letra;
        const char *aviso;
    } casos[] = {
        {1, dfe::Manifestacao::Confirmacao, 0, true, "M", nullptr},
        {2, dfe::Manifestacao::Desconhecimento, 136, true, "D", "ainda NAO vinculado a NF-e na SEFAZ (cStat 136)"},
        {3, dfe::Manifestacao::Confirmacao, 155, true, "M", nullptr},
        {4, dfe::Manifestacao::Confirmacao, 573, false, "P", "A SEFAZ REJEITOU a manifestacao desta nota:\r\n\r\n573 - "},
        {9, dfe::Manifestacao::Ciencia, 0, true, "A", nullptr},
    };
    for (const Caso &k : casos) {
        // Without this, the warning from an earlier case would still be in the list and fail the
        // check for no dialogs.
        TDialogo::LimparPedidos();
        if (k.resposta)
            fake_->nacionalProximoEvento(k.resposta);
        const int cod = linha(chaveDe(k.n));
        EXPECT_EQ(m_->EnviarManifestacao(cod, chaveDe(k.n), kCnpj, k.tipo), k.registrado) << k.n;
        EXPECT_EQ(um(QStringLiteral("SELECT SITUACAO FROM NFE_MANIFESTO WHERE CODIGO = :C"), {{QStringLiteral("C"), cod}}).toString(),
                  QString::fromLatin1(k.letra));
        if (k.aviso)
            EXPECT_TRUE(ultimoTexto().contains(QString::fromUtf8(k.aviso))) << ultimoTexto().toStdString();
        else
            EXPECT_TRUE(TDialogo::Pedidos().isEmpty());
    }
    // After the Ciência the full note comes down into the row.
    const int cod = linha(chaveDe(9));
    m_->BaixarXml(cod, chaveDe(9));
    EXPECT_TRUE(m_->XmlDaLinha(cod).contains("<nfeProc"));
    // A purchase with the key turns the row into C.
    EXPECT_FALSE(m_->MarcarSeGerouCompra(cod, chaveDe(9)));
    // The purchase is tied to the row by its key; the same call just above returned false while
    // this purchase did not exist.
    inserir(c(), QStringLiteral("COMPRA"), {{"ID", 1}, {"EMPRESA", 1}, {"CHAVE", chaveDe(9)}});
    c().commit();
    EXPECT_TRUE(m_->MarcarSeGerouCompra(cod, chaveDe(9)));
    EXPECT_EQ(um(QStringLiteral("SELECT SITUACAO FROM NFE_MANIFESTO WHERE CODIGO = :C"), {{QStringLiteral("C"), cod}}).toString(),
              QStringLiteral("C"));
}

TEST_F(Manifesto, TextoDoRetorno)
{
    // retorno says whether the raw code and reason must follow the text. 137 and 656, for example,
    // hide them; 589 and the unknown 999 show them, unless the reason is blank, as in the last
    // case.
    struct Caso {
        int cStat;
        const char *motivo;
        const char *inicio;
        bool retorno;
    } casos[] = {
        {0, "", "A SEFAZ não respondeu.", false},
        {108, "Paralisado", "O serviço da SEFAZ está fora do ar", false},
        {109, "", "O serviço da SEFAZ está fora do ar", false},
        {137, "Nada", "Nenhum documento novo para este CNPJ.", false},
        {217, "X", "A SEFAZ não encontrou nenhuma NF-e", false},
        {589, "NSU maior", "O sistema pediu um número de sequência (NSU)", true},
        {656, "Consumo indevido", "Tudo o que estava disponível já foi buscado.", false},
        {999, "Outra", "A SEFAZ não aceitou a consulta.", true},
        {999, "  ", "A SEFAZ não aceitou a consulta.", false},
    };
    for (const Caso &k : casos) {
        const QString t = m_->TextoDoRetorno(k.cStat, QString::fromUtf8(k.motivo));
        EXPECT_TRUE(t.startsWith(QString::fromUtf8(k.inicio))) << k.cStat;
        EXPECT_EQ(t.contains(QStringLiteral("Retorno da SEFAZ: %1 - ").arg(k.cStat)), k.retorno) << k.cStat;
        EXPECT_FALSE(t.contains(QStringLiteral("HOMOLOGAÇÃO")));
    }
    // Up to here there was no parameters row and no notice about the environment. With AMBIENTE 1
    // the notice joins the 137 text, but still not the 656 one.
    inserir(c(), QStringLiteral("VENDAS_PARAMETROS"), {{"EMPRESA", 1}, {"AMBIENTE", "1"}});
    c().commit();
    EXPECT_TRUE(m_->TextoDoRetorno(137).contains(QStringLiteral("ambiente de HOMOLOGAÇÃO")));
    EXPECT_FALSE(m_->TextoDoRetorno(656).contains(QStringLiteral("HOMOLOGAÇÃO")));
}

TEST_F(Manifesto, ListaComValoresLigadosPorCartaoEColuna)
{
    const QDate hoje = QDate::currentDate();
    int cod = 1;
    // The insert and the increment are one statement joined by a comma, so cod goes up after each
    // row: P gets 1 and D gets 6.
    for (const char *sit : {"P", "A", "N", "C", "M", "D"})
        inserir(c(), QStringLiteral("NFE_MANIFESTO"), {{"CODIGO", cod}, {"CHAVE", chaveDe(cod)}, {"NUMERO", QStringLiteral("00000%1").arg(cod)},
                                                       {"NOME", "ATACADO O'BRIEN"}, {"FK_EMPRESA", 1}, {"SITUACAO", sit},
                                                       {"DT_ENTRADA", hoje}, {"VALOR", apoio::D("100")}, {"CNPJ", "11222333000181"}}),
            ++cod;
    c().commit();
    // Despite its name, this returns how many rows the filter lets through, not their ids.
    auto ids = [&](const manifesto::TFiltro &f) {
        const manifesto::TConsulta s = manifesto::SqlLista(f);
        db::Query q(c(), &c().reading());
        q.exec(s.sql, s.params);
        int n = 0;
        while (q.next())
            ++n;
        return n;
    };
    manifesto::TFiltro f;
    f.empresa = 1;
    // Card 0 gathers P, A and N, cards 1 to 3 hold one letter each and card 4 holds all six. A
    // refused search gives 6 because it adds no condition, while a valid one that matches nothing
    // gives 0, as value 101 does against rows of 100.
    struct Caso {
        int card, coluna;
        const char *busca;
        int esperado;
    } casos[] = {
        {0, manifesto::CEntrada, "", 3}, {1, manifesto::CEntrada, "", 1}, {2, manifesto::CEntrada, "", 1},
        {3, manifesto::CEntrada, "", 1}, {4, manifesto::CEntrada, "", 6}, {4, manifesto::CNumero, "000003", 1},
        {4, manifesto::CNome, "ATACADO", 6}, {4, manifesto::CNome, "O'BRIEN", 6},   // refused search: no condition
        {4, manifesto::CNome, "X' OR '1'='1", 6}, {4, manifesto::CValor, "101", 0}, {4, manifesto::CValor, "100", 6},
        {4, manifesto::CCnpj, "112", 6},
        {4, manifesto::CValor, "123456789012345678901", 0},  // out of range: nothing, no failure
    };
    for (const Caso &k : casos) {
        f.card = k.card;
        f.coluna = k.coluna;
        f.busca = QString::fromUtf8(k.busca);
        EXPECT_EQ(ids(f), k.esperado) << k.card << " " << k.coluna << " " << k.busca;
    }
    // porParte looks inside the name: BRIEN comes after the apostrophe in ATACADO O'BRIEN, so a
    // search from the start would miss it. An apostrophe is refused in the search text, not in the
    // stored name.
    f.porParte = true;
    f.coluna = manifesto::CNome;
    f.busca = QStringLiteral("BRIEN");
    EXPECT_EQ(ids(f), 6);
    EXPECT_FALSE(manifesto::BuscaValida(QStringLiteral("A B")));
    EXPECT_FALSE(manifesto::BuscaValida(QStringLiteral("1'")));
    EXPECT_TRUE(manifesto::BuscaValida(QStringLiteral("ABC123")));
    // Counters, one statement.
    f.busca.clear();
    f.coluna = manifesto::CEntrada;
    const manifesto::TConsulta s = manifesto::SqlContadores(f);
    db::Query q(c(), &c().reading());
    q.exec(s.sql, s.params);
    ASSERT_TRUE(q.next());
    // Q0 and Q4 carry the counts of cards 0 and 4: 3 for P, A and N, and 6 for the whole list.
    EXPECT_EQ(q.field(QStringLiteral("Q0")).asInt(), 3);
    EXPECT_EQ(q.field(QStringLiteral("Q4")).asInt(), 6);
    // The card chooses the wording and the last argument decides whether the period is mentioned.
    // One note takes the singular, and 1234 gets a dot for the thousands.
    EXPECT_EQ(manifesto::TextoRodape(0, 1, true), QStringLiteral("1 nota pendente no período"));
    EXPECT_EQ(manifesto::TextoRodape(1, 1234, false), QStringLiteral("1.234 notas que geraram compra"));
}
