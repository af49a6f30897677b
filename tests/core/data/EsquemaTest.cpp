// The data module on the schema the migrations make: every dataset opens and takes a row,
// and a database made by an earlier version of the script keeps its rows when it is brought
// up to date.

#include "ApoioCodigos.h"
#include "core/maintenance/Migracoes.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using apoio::Modulo;
using db::DataSet;

// Gives the datasets a company 1 to work with. The city goes in first because the company row
// carries its code in ID_CIDADE, and MATCHING lets the statement work whether or not the city is
// already there.
void empresa(Modulo &m)
{
    m.sql(QStringLiteral("UPDATE OR INSERT INTO CIDADE (CODIGO, DESCRICAO, UF, CODUF) VALUES (3550308, 'SAO PAULO', 'SP', 35) MATCHING (CODIGO)"));
    apoio::inserirMinimo(m, QStringLiteral("EMPRESA"),
                         {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("UF"), QStringLiteral("SP")},
                          {QStringLiteral("CIDADE"), QStringLiteral("SAO PAULO")}, {QStringLiteral("ID_CIDADE"), 3550308}});
    // Opened only after the insert, so that it holds the new row.
    m.d().qryEmpresa.Abrir();
}

// A stand-in value of a catalogue type; a number takes the running number, so keys differ.
QVariant exemplo(int tipo, int n)
{
    const QVariant v = teste::ValorDeEnchimento(tipo, QStringLiteral("S"));
    // Only an integer filler is replaced: with n = 101 a number column gets 101, while a text
    // column keeps "S".
    return v.typeId() == QMetaType::Int ? QVariant(n) : v;
}

// Holds a pointer to a member of TDados rather than a dataset, so the table of cases can be
// written without an object and is applied to the module inside the loop.
struct CasoDataSet {
    const char *nome;
    std::unique_ptr<DataSet> TDados::*ds;
};

TEST(Esquema, EveryDatasetOfTheDataModuleOpensAndTakesARow)
{
    Modulo m(QStringLiteral("esquema_datasets"));
    empresa(m);
    const CasoDataSet casos[] = {
        {"qryConfig", &TDados::qryConfig}, {"qryTerminal", &TDados::qryTerminal}, {"qryVersao", &TDados::qryVersao},
        {"qryPessoas", &TDados::qryPessoas}, {"qryEtiqueta", &TDados::qryEtiqueta}, {"qryEtq_Campos", &TDados::qryEtq_Campos},
        {"qryMesas", &TDados::qryMesas}, {"qryOrcamento", &TDados::qryOrcamento}, {"qryContas", &TDados::qryContas},
        {"qryCR", &TDados::qryCR}, {"qryCRRecebimento", &TDados::qryCRRecebimento}, {"qryCP", &TDados::qryCP},
        {"qryCPPagamento", &TDados::qryCPPagamento}, {"qryFPG", &TDados::qryFPG}, {"qryGrupo", &TDados::qryGrupo},
        {"qryIdiomas", &TDados::qryIdiomas}, {"qryTransp", &TDados::qryTransp}, {"qryMotorista", &TDados::qryMotorista},
        {"qryVeiculos_cavalo", &TDados::qryVeiculos_cavalo}, {"qryVeiculos_Reboque", &TDados::qryVeiculos_Reboque},
        {"qryNFCE_M", &TDados::qryNFCE_M}, {"QRYNFCE_D", &TDados::QRYNFCE_D}, {"qrySped_Config", &TDados::qrySped_Config},
        {"qryXmlMaster", &TDados::qryXmlMaster}, {"QryXmlDetail", &TDados::QryXmlDetail}, {"qryXMLProduto", &TDados::qryXMLProduto},
        {"qryItensO", &TDados::qryItensO}, {"qryFichaCliente", &TDados::qryFichaCliente}, {"qryVendedor", &TDados::qryVendedor},
        {"qryEntregador", &TDados::qryEntregador}, {"qryPlano", &TDados::qryPlano}, {"qryPermissoes", &TDados::qryPermissoes},
        {"qryCadEmpresa", &TDados::qryCadEmpresa}, {"qryCadParametro", &TDados::qryCadParametro},
        {"qryRespTecnico", &TDados::qryRespTecnico},
    };
    static const QRegularExpression parametro(QStringLiteral(":([A-Za-z_][A-Za-z0-9_]*)"));
    // Starts well above the 1 used for the company and the parameters, and is not reset between
    // datasets, so generated keys do not meet them or each other.
    int n = 100;
    for (const CasoDataSet &caso : casos) {
        SCOPED_TRACE(caso.nome);
        // The member pointer yields the unique_ptr, and the outer star yields the dataset it owns.
        DataSet &ds = *(m.d().*caso.ds);
        const QString tabela = ds.tabela();
        // A dataset that is already open was opened with other parameters; it is closed so that
        // abrir runs with the ones set below.
        if (ds.ativo())
            ds.fechar();
        auto it = parametro.globalMatch(ds.sql());
        while (it.hasNext()) {
            // Names are stored in upper case. NOME and PLACA are given text and the others 1,
            // which is also the code of the company created above.
            const QString p = it.next().captured(1).toUpper();
            ds.Parametros.insert(p, p == QStringLiteral("NOME") || p == QStringLiteral("PLACA") ? QVariant(QStringLiteral("T1"))
                                                                                                : QVariant(1));
        }
        ASSERT_NO_THROW(ds.abrir()) << tabela.toStdString();
        ASSERT_FALSE(ds.chave().isEmpty()) << tabela.toStdString() << " has no primary key: the dataset cannot save it";
        // Taken before the insert, so the check at the end holds whatever rows the migrations put
        // in the table.
        const int antes = m.valor(QStringLiteral("SELECT COUNT(*) FROM %1").arg(tabela)).toInt();
        ASSERT_TRUE(ds.inserir());
        const QHash<QString, int> req = teste::ColunasObrigatorias(m.c(), tabela);
        // Keys come first and only where still null, so a value that inserir already filled in is
        // kept.
        for (const QString &k : ds.chave())
            if (ds.nulo(k))
                ds.definir(k, QString::number(++n)); // a key of text or a number: both take digits
        // Covers the remaining mandatory columns; the null test skips the keys just set.
        for (auto c = req.constBegin(); c != req.constEnd(); ++c)
            if (ds.nulo(c.key()))
                ds.definir(c.key(), exemplo(c.value(), ++n));
        ASSERT_NO_THROW(ds.gravar()) << tabela.toStdString();
        ASSERT_NO_THROW(ds.comitar());
        EXPECT_EQ(m.valor(QStringLiteral("SELECT COUNT(*) FROM %1").arg(tabela)).toInt(), antes + 1) << tabela.toStdString();
    }
}

// The script as an earlier version of the program had it: the migrations up to `ate`.
QByteArray scriptAte(const QString &ate)
{
    // The cut is made on the QString because capturedStart counts its characters; in the UTF-8
    // bytes the same offset would be wrong after any accented letter.
    const QString todo = QString::fromUtf8(RecursoMigracoes());
    // MultilineOption lets ^ match at the start of each line, not just at the start of the script.
    static const QRegularExpression marca(QStringLiteral("^--#MIGRACAO\\s+(\\S+)"), QRegularExpression::MultilineOption);
    auto it = marca.globalMatch(todo);
    while (it.hasNext()) {
        const auto mm = it.next();
        // Identifiers are compared as text, so a suffix _05 stays within a limit ending in _99.
        // Those starting with "R:" must be excluded: R sorts after the digits, and the first of
        // them would otherwise cut the script there.
        if (mm.captured(1) > ate && !mm.captured(1).startsWith(QStringLiteral("R:")))
            return todo.left(mm.capturedStart()).toUtf8();
    }
    return todo.toUtf8();
}

// Builds the earlier schema, stores one row in each of six tables, runs the full script over them
// and reads the same values back.
TEST(Esquema, DatabaseOfTheEarlierScriptKeepsItsRowsWhenBroughtUpToDate)
{
    TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("esquema_antigo")));
    teste::Banco banco = teste::BancoVazio(QStringLiteral("esquema_antigo"));
    auto c = banco.conectar();
    // Each call runs a new engine on the same connection and returns its error count, so both runs
    // differ only in the script they are given.
    auto roda = [&](const QByteArray &fonte) {
        TParametrosMotor p;
        p.Fonte = fonte;
        p.NomeComputador = QStringLiteral("PC1");
        p.VersaoExe = QStringLiteral("20261223_1200");
        TMotorMigracoes motor(*c, p);
        motor.Executar();
        return motor.Erros();
    };
    const QByteArray antigo = scriptAte(QStringLiteral("20261223_99"));
    // If nothing were cut off, the second run would have no newer migration to apply and the test
    // would prove nothing.
    ASSERT_LT(antigo.size(), RecursoMigracoes().size()) << "the script has migrations after the earlier version";
    ASSERT_EQ(roda(antigo), 0);

    // Built from text, so 120.50 keeps its exact value and its two decimals.
    const auto D = [](const char *t) { return QVariant::fromValue(db::Decimal::fromString(QString::fromLatin1(t))); };
    const std::pair<QString, QVariantHash> linhas[] = {
        {QStringLiteral("EMPRESA"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("RAZAO"), QStringLiteral("LOJA LTDA")}}},
        {QStringLiteral("USUARIOS"), {{QStringLiteral("CODIGO"), 7}, {QStringLiteral("LOGIN"), QStringLiteral("ANA")}}},
        {QStringLiteral("PRODUTO"), {{QStringLiteral("CODIGO"), 5}, {QStringLiteral("DESCRICAO"), QStringLiteral("ARROZ 5KG")}}},
        {QStringLiteral("PESSOA"), {{QStringLiteral("CODIGO"), 10}, {QStringLiteral("RAZAO"), QStringLiteral("CLIENTE A")}}},
        {QStringLiteral("CAIXA"), {{QStringLiteral("CODIGO"), 3}, {QStringLiteral("ENTRADA"), D("120.50")}}},
        {QStringLiteral("VENDAS_MASTER"), {{QStringLiteral("CODIGO"), 9}, {QStringLiteral("TOTAL"), D("33.90")}}},
    };
    int n = 1000;
    for (const auto &[tabela, dados] : linhas) {
        SCOPED_TRACE(tabela.toStdString());
        QVariantHash v = dados;
        // Read from the database as it stands now, so the mandatory columns are those of the
        // earlier schema.
        const QHash<QString, int> req = teste::ColunasObrigatorias(*c, tabela);
        for (auto it = req.constBegin(); it != req.constEnd(); ++it)
            if (!v.contains(it.key()))
                v.insert(it.key(), exemplo(it.value(), ++n));
        QStringList cols, params;
        // Names and placeholders are collected in one pass because the hash has no fixed order:
        // CODIGO and RAZAO give "CODIGO,RAZAO" with ":CODIGO,:RAZAO", or both reversed.
        for (auto it = v.constBegin(); it != v.constEnd(); ++it) {
            cols << it.key();
            params << QLatin1Char(':') + it.key();
        }
        try {
            c->execute(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(tabela, cols.join(QLatin1Char(',')), params.join(QLatin1Char(','))), v);
            // The rows are committed before the second run changes the structure of their tables.
            c->commit();
        } catch (const std::exception &e) {
            FAIL() << e.what();
        }
    }
    // The full script includes the part already applied, which must go through without errors too.
    ASSERT_EQ(roda(RecursoMigracoes()), 0);
    c->commit();
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT RAZAO FROM EMPRESA WHERE CODIGO = 1")).toString(), QStringLiteral("LOJA LTDA"));
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT LOGIN FROM USUARIOS WHERE CODIGO = 7")).toString(), QStringLiteral("ANA"));
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT DESCRICAO FROM PRODUTO WHERE CODIGO = 5")).toString(), QStringLiteral("ARROZ 5KG"));
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT RAZAO FROM PESSOA WHERE CODIGO = 10")).toString(), QStringLiteral("CLIENTE A"));
    // Compared as text so that the scale counts as well: "120.5" would fail.
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT ENTRADA FROM CAIXA WHERE CODIGO = 3")).value<db::Decimal>().toString(), QStringLiteral("120.50"));
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT TOTAL FROM VENDAS_MASTER WHERE CODIGO = 9")).value<db::Decimal>().toString(), QStringLiteral("33.90"));
    // No migration may be recorded with a status other than 'O'.
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT COUNT(*) FROM SCHEMA_MIGRACAO WHERE SITUACAO <> 'O'")).toInt(), 0);
}

} // namespace
