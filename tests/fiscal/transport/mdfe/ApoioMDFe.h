/*
 * Gives the manifest tests a known starting state: one database per test suite, and for each test
 * a fresh connection, emptied and refilled tables, a fake authority and a data module wired to it.
 * The tests then add manifests as rows, build them back into objects, sign them or send them, and
 * read the result from the database. The helpers share the single connection of dados, so a commit
 * by one also commits what another left pending. Everything sits in an unnamed namespace, so a
 * test source that includes this gets its own copies.
 */
#pragma once
// The MDF-e tests' fixture: a migrated database with a company, a carrier and its driver, a
// vehicle with four trailers, recipients in two municipalities, and the fake authority.
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "dfe/Assinador.h"
#include "dfe/Chave.h"
#include "dfe/ClienteMDFe.h"
#include "dfe/MDFe.h"
#include "fiscal/transport/mdfe/DmMDFe.h"
#include "tests/fakes/CertificadosTeste.h"
#include "tests/fakes/FakeSefaz.h"
#include "tests/support/BancoTeste.h"

#include <QDir>
#include <gtest/gtest.h>

#ifndef VAREJO_BANCO_MDFE
// Used only when the including source has not defined the name before the include. The name picks
// both the database and the log folder, so two test programs with different names do not share
// tables.
#define VAREJO_BANCO_MDFE "transport_mdfe"
#endif

namespace {

// Created once for the suite and owned here; SetUp opens a new connection to it for each test.
teste::Banco *banco = nullptr;
// Takes text rather than a double, so 8000.5 or 100.50 reaches the decimal type without passing
// through binary rounding.
db::Decimal D(const char *s) { return db::Decimal::fromString(QString::fromLatin1(s)); }
QVariant DV(const char *s) { return QVariant::fromValue(D(s)); }

// Only the model and number vary; issuer, month, series and random code are fixed. The same pair
// therefore gives the same key again, which lets a test predict a stored key, and a different
// number gives a different key.
QString chaveDoc(int modelo, int numero)
{
    dfe::PartesChave p;
    p.cUF = 35;
    p.ano = 26;
    p.mes = 12;
    p.cnpj = QStringLiteral("11222333000181");
    p.modelo = modelo;
    p.serie = 1;
    p.numero = numero;
    p.cNF = QStringLiteral("12345678");
    return dfe::montaChave(p);
}

// An empty list gives an empty text, so a test can compare with QString() and have a failure print
// the schema messages themselves.
QString falhasTexto(const std::vector<dfe::FalhaSchema> &f)
{
    QStringList t;
    for (const auto &x : f)
        t << x.texto();
    return t.join(u'\n');
}

class MDFe : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        banco = new teste::Banco(teste::BancoMigrado(QStringLiteral(VAREJO_BANCO_MDFE)));
        TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral(VAREJO_BANCO_MDFE)));
        dfe::mdfe::defineDiretorioSchemasMDFe(QStringLiteral(VAREJO_SCHEMAS_MDFE));
    }
    static void TearDownTestSuite()
    {
        delete banco;
        banco = nullptr;
    }
    void SetUp() override
    {
        // Clears the day's log folder so a test does not find log files written by the one before
        // it.
        QDir(TLog::PastaDoDia()).removeRecursively();
        dados = std::make_unique<TDados>();
        dados->Conexao.open(banco->params());
        // The database outlives a test, so leftovers are removed here. Dependent tables come
        // before the ones they point to, such as the payment's bank and component rows before
        // MDFE_PAGTO, and CIDADE goes last. A new table must be placed by the same rule. PESSOA is
        // not in the list, so a test that writes to it clears its own row.
        for (const char *t : {"MDFE_EVENTOS", "MDFE_PAGTO_BANCO", "MDFE_PAGTO_COMP", "MDFE_PAGTO", "MDFE_LOTACAO", "MDFE_LACRES",
                              "MDFE_VALE_PEDAGIO", "MDFE_CIOT", "MDFE_AVERBACAO", "MDFE_SEGURADORA", "MDFE_PERCURSO",
                              "MDFE_DETALHE", "MDFE_MASTER", "CTE_DESTINATARIO", "CTE_MASTER", "NFE_MASTER", "VEICULOS_REBOQUE", "VEICULOS_CAVALO",
                              "TRANSPORTADORA_MOTORISTA", "TRANSPORTADORA", "VENDAS_PARAMETROS", "EMPRESA", "CIDADE"})
            c().execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
        c().commit();
        // These codes are referred to by number below: the company is in 3550308, recipients 1 and
        // 2 in 3509502, and recipient 3 in 3304557.
        for (auto [cod, nome, uf] : {std::tuple{3550308, "SAO PAULO", "SP"}, std::tuple{3509502, "CAMPINAS", "SP"},
                                     std::tuple{3304557, "RIO DE JANEIRO", "RJ"}})
            ins(QStringLiteral("CIDADE"), {{"CODIGO", cod}, {"DESCRICAO", QString::fromLatin1(nome)}, {"UF", QString::fromLatin1(uf)}});
        ins(QStringLiteral("EMPRESA"),
            {{"CODIGO", 1}, {"RAZAO", QStringLiteral("TRANSPORTES TESTE LTDA")}, {"FANTASIA", QStringLiteral("TESTE")},
             {"CNPJ", QStringLiteral("11.222.333/0001-81")}, {"IE", QStringLiteral("110.042.490.114")},
             {"ENDERECO", QStringLiteral("AV PAULISTA")}, {"NUMERO", QStringLiteral("1000")}, {"BAIRRO", QStringLiteral("BELA VISTA")},
             {"ID_CIDADE", 3550308}, {"CIDADE", QStringLiteral("SAO PAULO")}, {"CEP", QStringLiteral("1310100")},
             {"UF", QStringLiteral("SP")}, {"ID_UF", 35}, {"FONE", QStringLiteral("(11) 3333-4444")}});
        ins(QStringLiteral("VENDAS_PARAMETROS"), {{"EMPRESA", 1}, {"AMBIENTE", 1}, {"UF", QStringLiteral("SP")}, {"MDFE_VERSAO", 1},
                                                  {"MDFE_SERIE", 1}});
        ins(QStringLiteral("TRANSPORTADORA"), {{"CODIGO", 5}, {"NOME", QStringLiteral("TRANSPORTADORA PARCEIRA")},
                                               {"CNPJ", QStringLiteral("44.555.666/0001-77")}, {"IE", QStringLiteral("123.456.789.110")},
                                               {"UF", QStringLiteral("SP")}});
        // The driver belongs to carrier 5; manifesto() refers to the pair as 5 and 7.
        ins(QStringLiteral("TRANSPORTADORA_MOTORISTA"),
            {{"CODIGO", 7}, {"FK_TRANSPORTADORA", 5}, {"NOME", QStringLiteral("JOAO MOTORISTA")}, {"CPF", QStringLiteral("12345678909")}});
        ins(QStringLiteral("VEICULOS_CAVALO"), {{"PLACA", QStringLiteral("ABC1D23")}, {"UF", QStringLiteral("SP")},
                                                {"RENAVAM", QStringLiteral("123456789")}, {"RNTC", QStringLiteral("12345678")},
                                                {"TIPO", 3}, {"CARROCERIA", 2}, {"TARA", DV("8000.5")}, {"PESO", DV("30000")}});
        // Gives the plates REB1A00 to REB4A00, all tied to the same tractor ABC1D23.
        for (int i = 1; i <= 4; ++i)
            ins(QStringLiteral("VEICULOS_REBOQUE"), {{"CODIGO", i}, {"PLACA_CAVALO", QStringLiteral("ABC1D23")},
                                                     {"PLACA", QStringLiteral("REB%1A00").arg(i)}, {"UF", QStringLiteral("SP")},
                                                     {"RNTC", QStringLiteral("87654321")}, {"CARROCERIA", 1},
                                                     {"TARA", DV("5000")}, {"PESO", DV("20000")}});
        ins(QStringLiteral("CTE_DESTINATARIO"), {{"CODIGO", 1}, {"NOME", QStringLiteral("DEST A")}, {"ID_CIDADE", 3509502},
                                                 {"CIDADE", QStringLiteral("CAMPINAS")}, {"CNPJ", QStringLiteral("55.666.777/0001-88")}});
        // Holds the same CNPJ digits as recipient 1 but without punctuation, so a lookup that
        // compares the stored text can tell the two rows apart.
        ins(QStringLiteral("CTE_DESTINATARIO"), {{"CODIGO", 2}, {"NOME", QStringLiteral("DEST B")}, {"ID_CIDADE", 3509502},
                                                 {"CIDADE", QStringLiteral("CAMPINAS")}, {"CNPJ", QStringLiteral("55666777000188")}});
        // An 11-digit CPF in the CNPJ column, for a recipient who is a person.
        ins(QStringLiteral("CTE_DESTINATARIO"), {{"CODIGO", 3}, {"NOME", QStringLiteral("DEST C")}, {"ID_CIDADE", 3304557},
                                                 {"CIDADE", QStringLiteral("RIO DE JANEIRO")}, {"CNPJ", QStringLiteral("123.456.789-09")}});
        c().commit();
        // Must match the EMPRESA row above and the FK_EMPRESA that manifesto() writes.
        dados->idEmpresa = 1;
        dados->idUsuario = 42;

        const auto &t = fakes::certificadosTeste();
        cert = dfe::CertificadoA1::carregaPfx(t.clientePfx, t.senhaPfx);
        fake = std::make_unique<fakes::FakeSefaz>();
        // Both environments are served, so a request finds an answer whichever one the
        // configuration selects.
        fake->atendeMDFe(dfe::Ambiente::Homologacao);
        fake->atendeMDFe(dfe::Ambiente::Producao);
        dm = std::make_unique<TDmMDFe>(*dados);
        // The function keeps its own copy of t but reads cert through this when it is called, so
        // it must not be called after the fixture is gone.
        dm->Transporte = [this, t]() {
            dfe::ConfigSefaz s;
            s.certificado = cert;
            s.caBundle = t.caPem;
            s.tempoLimiteMs = 1000;
            return s;
        };
        dm->TempoLimiteMs = 1000;
        // Longer than the 1000 ms limit set above by 500 ms, so an answer held back this long ends
        // as a timeout. Raising the limit past 1500 would break the no-answer case.
        fake->defineDemoraMs(1500);
    }
    void TearDown() override
    {
        // The module was built on a reference to *dados, so it goes first and the data object
        // last.
        dm.reset();
        fake.reset();
        dados.reset();
    }

    db::Connection &c() { return dados->Conexao; }
    // Inserts one row from column and value pairs; if a column is named twice, the last value
    // wins. It does not commit, so the caller must do so, directly or through sql() or valor().
    void ins(const QString &tabela, std::initializer_list<std::pair<const char *, QVariant>> v)
    {
        QVariantHash h;
        for (const auto &[k, x] : v)
            h.insert(QString::fromLatin1(k), x);
        teste::InserirMinimo(c(), tabela, h, QStringLiteral("X"));
    }
    // The commit also makes permanent any rows that ins() left pending on this connection.
    void sql(const QString &s)
    {
        c().execute(s);
        c().commit();
    }
    // Commits after reading so that no transaction stays open between a check and the next step of
    // the test.
    QVariant valor(const QString &s)
    {
        const QVariant v = c().scalar(s);
        c().commit();
        return v;
    }
    // A manifest of CT-e (or NF-e) with three documents in two municipalities and its complements.
    void manifesto(int codigo, const QString &tipoMDFe = QStringLiteral("CTE"), int numero = 1)
    {
        // Needs the carrier, driver, vehicle and cities from SetUp. The state is A, still open for
        // editing, and codigo and numero must not clash with a manifest already stored.
        ins(QStringLiteral("MDFE_MASTER"),
            {{"CODIGO", codigo}, {"FK_EMPRESA", 1}, {"NUMERO_MDFE", numero}, {"SERIE", 1}, {"SITUACAO", QStringLiteral("A")},
             {"TIPO_MDFE", tipoMDFe}, {"TIPO", QStringLiteral("ETC")}, {"MODAL", 1}, {"FK_TRANSPORTADOR", 5}, {"FK_MOTORISTA", 7},
             {"PLACA", QStringLiteral("ABC1D23")}, {"CARGA_PROPRIA", QStringLiteral("N")}, {"UF_INICIO", QStringLiteral("SP")},
             {"UF_FIM", QStringLiteral("RJ")}, {"ID_ORIGEM", 3550308}, {"ID_DESTINO", 3304557}, {"ID_MUNICIPIO", QStringLiteral("0")},
             {"UNIDADE_CARGA", QStringLiteral("1")}, {"QTD_CARGA", DV("1500.5")}, {"VALOR_CARGA", DV("25000.00")}, {"QTD_CTE", 3},
             {"PRODUTO_PREDOMINANTE", QStringLiteral("CARGA GERAL")}, {"TIPO_CARGA", 4}, {"COD_BARRA", QStringLiteral("ABC")},
             {"NCM", QStringLiteral("22030000")}, {"CNPJ_RESPONSAVEL", QStringLiteral("55.666.777/0001-88")},
             {"CATEG_COMB_VEIC", 3}, {"IND_CANAL_VERDE", QStringLiteral("N")}, {"IND_CARREGA_POSTERIOR", QStringLiteral("S")}});
        // 55 is the fiscal model of the NF-e and 57 that of the CT-e, so the keys agree with the
        // manifest's type.
        const int modelo = tipoMDFe == u"NFE" ? 55 : 57;
        // For codigo 70 the rows and key numbers are 701, 702 and 703. Recipients 1 and 2 share a
        // city and 3 is elsewhere, which gives the two unloading municipalities.
        for (int i = 1; i <= 3; ++i)
            ins(QStringLiteral("MDFE_DETALHE"), {{"CODIGO", codigo * 10 + i}, {"FK_MDFE_MASTER", codigo},
                                                 {"CHAVE", chaveDoc(modelo, codigo * 10 + i)}, {"FK_DESTINATARIO", i}});
        ins(QStringLiteral("MDFE_PERCURSO"), {{"CODIGO", codigo}, {"FK_MDFE_MASTER", codigo}, {"UF", QStringLiteral("sp")}});
        ins(QStringLiteral("MDFE_SEGURADORA"), {{"CODIGO", codigo}, {"FK_MDFE", codigo}, {"RESPONSAVEL", QStringLiteral("Tomador")},
                                                {"NOME", QStringLiteral("SEGURADORA X")}, {"CNPJ", QStringLiteral("33.444.555/0001-66")},
                                                {"APOLICE", QStringLiteral("AP123")}});
        // Hangs on the insurer row, not on the manifest; both use codigo as their key.
        ins(QStringLiteral("MDFE_AVERBACAO"), {{"CODIGO", codigo}, {"FK_MDFE_SEGURADORA", codigo}, {"AVERBACAO", QStringLiteral("AV1")}});
        ins(QStringLiteral("MDFE_CIOT"), {{"CODIGO", codigo}, {"FK_MDFE_MASTER", codigo}, {"CIOT", QStringLiteral("123456789012")},
                                          {"CNPJCPF", QStringLiteral("44555666000177")}});
        ins(QStringLiteral("MDFE_VALE_PEDAGIO"), {{"CODIGO", codigo}, {"FK_MDFE_MASTER", codigo}, {"CNPJ_FORN", QStringLiteral("44555666000177")},
                                                  {"CNPJ_PG", QStringLiteral("11222333000181")}, {"N_COMPRA", QStringLiteral("998877")},
                                                  {"V_VALE_PED", DV("150.00")}, {"TP_VALE_PED", 1}});
        // One seal for each of types 0, 1 and 2; codigo 70 gives rows 700 to 702.
        for (int tipo = 0; tipo <= 2; ++tipo)
            ins(QStringLiteral("MDFE_LACRES"), {{"CODIGO", codigo * 10 + tipo}, {"FK_MDFE_MASTER", codigo}, {"TIPO", tipo},
                                                {"N_LACRE", QStringLiteral("LACRE%1").arg(tipo)}});
        // The postal codes go in as integers, so a leading zero is lost: 01310100 becomes 1310100.
        ins(QStringLiteral("MDFE_LOTACAO"), {{"FK_MDFE_MASTER", codigo}, {"ORIG_CEP", 1310100}, {"DEST_CEP", 20040002}});
        ins(QStringLiteral("MDFE_PAGTO"), {{"CODIGO", codigo}, {"FK_MDFE_MASTER", codigo}, {"X_NOME", QStringLiteral("TRANSPORTADORA PARCEIRA")},
                                           {"CPF_CNPJ", QStringLiteral("44555666000177")}, {"V_CONTRATO", DV("3000.00")},
                                           {"IND_PAG", 0}, {"IND_ALTO_DESEMP", QStringLiteral("S")}, {"IND_ANTECIPA_ADIANT", QStringLiteral("N")}});
        // This component and the next add up to the contract: 150.00 + 2850.00 = 3000.00.
        ins(QStringLiteral("MDFE_PAGTO_COMP"), {{"CODIGO", codigo * 10 + 1}, {"FK_MDFE_PAGTO", codigo}, {"TP_COMP", 0}, {"V_COMP", DV("150.00")},
                                                {"X_COMP", QStringLiteral("VALE")}});
        ins(QStringLiteral("MDFE_PAGTO_COMP"), {{"CODIGO", codigo * 10 + 2}, {"FK_MDFE_PAGTO", codigo}, {"TP_COMP", 3}, {"V_COMP", DV("2850.00")},
                                                {"X_COMP", QStringLiteral("FRETE")}});
        ins(QStringLiteral("MDFE_PAGTO_BANCO"), {{"CODIGO", codigo}, {"FK_MDFE_PAGTO", codigo}, {"COD_BANCO", QStringLiteral("001")},
                                                 {"COD_AGENCIA", QStringLiteral("1234")}, {"PIX", QStringLiteral("pix@teste.com.br")}});
        c().commit();
    }
    dfe::mdfe::Manifesto montar(int codigo)
    {
        // Must run before the next line, which reads the configuration from the module.
        dm->ConfiguraMDFe();
        return MontarMDFe(c(), codigo, 1, dm->Config());
    }
    QByteArray assinado(const dfe::mdfe::Manifesto &m)
    {
        // Works on a copy because preparaChave changes the manifest it receives. The key comes
        // first, then the XML, then the signature, since a change to signed content would
        // invalidate it. Nothing is sent or stored.
        dfe::mdfe::Manifesto x = m;
        dfe::mdfe::preparaChave(x);
        return dm->Assinador().assina(dfe::mdfe::serializaMDFe(x), "infMDFe");
    }
    // Transmits and stores the key and protocol, as the editor does; returns the key.
    QString transmitido(int codigo)
    {
        dfe::mdfe::Manifesto m = montar(codigo);
        const QString chave = dfe::mdfe::preparaChave(m);
        const QByteArray xml = dm->Assinador().assina(dfe::mdfe::serializaMDFe(m), "infMDFe");
        const auto r = dm->Cliente().autoriza(xml);
        // EXPECT and not ASSERT: the fatal form cannot be used in a function that returns a value.
        // After a refusal the update below still runs.
        EXPECT_EQ(r.cStat, 100) << r.xMotivo.toStdString();
        c().execute(QStringLiteral("UPDATE MDFE_MASTER SET CHAVE = :C, PROTOCOLO = :P, SITUACAO = 'T', XML = :X WHERE CODIGO = :ID"),
                    {{QStringLiteral("C"), chave}, {QStringLiteral("P"), r.nProt}, {QStringLiteral("X"), QString::fromUtf8(r.processado)},
                     {QStringLiteral("ID"), codigo}});
        c().commit();
        return chave;
    }

    // Declared first so that it is destroyed last, after the module that refers to it, even if
    // TearDown does not run.
    std::unique_ptr<TDados> dados;
    std::unique_ptr<fakes::FakeSefaz> fake;
    std::unique_ptr<TDmMDFe> dm;
    dfe::Certificado cert;
};

} // namespace
