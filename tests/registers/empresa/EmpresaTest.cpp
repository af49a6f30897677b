// The company register and list, the basic registers a company gets, the regime warning, the
// default taxes, and the PIX provider credentials: checks in their order, secrets that never leave
// the row in the clear, and the windows that show them only as a marker.
#include "registers/empresa/CadEmpresa.h"
#include "registers/empresa/CredenciaisPix.h"
#include "registers/empresa/ui/FrmConfigPixPSP.h"
#include "registers/empresa/ui/FrmEmpresa.h"

#include "platform/crypt/Segredo.h"
#include "registers/config/Configuracoes.h"
#include "tests/registers/Apoio.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>

using namespace empresas;

namespace {

// The database tests here share a company 1 whose fields are reset before each test. A test opens
// a company with abrir, changes fields on the returned data set, saves it with Gravar, and checks
// the table through valor and the audit trail through logs.
class Empresas : public pessoas_teste::BasePessoas {
protected:
    void SetUp() override
    {
        BasePessoas::SetUp();
        // The secrets folder is set before a test protects or reveals anything, so both use the
        // same one.
        cripto::definirPastaSegredos(teste::PastaPrograma(QStringLiteral("pessoas")));
        // The details of the log are deleted before their masters, which they point to through
        // LOG_MASTER. With the log emptied, logs() shows what the running test caused and not what
        // an earlier one left.
        for (const char *t : {"PRODUTO", "PRODUTO_IMPOSTOS_PADRAO", "VENDEDORES", "GRUPO", "LOG_DETALHE", "LOG_MASTER"})
            c().execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
        // Later checks rely on these values: regime 3 as the one changed from, the telephone
        // 1133334444 as the old value in the log, and the CNPJ stored with its punctuation so that
        // a save can be seen to strip it.
        c().execute(QStringLiteral("UPDATE EMPRESA SET RAZAO = 'LOJA LTDA', TIPO = 'JURÍDICA', CNPJ = '11.222.333/0001-81', "
                                   "ENDERECO = 'RUA A', NUMERO = '1', BAIRRO = 'CENTRO', FONE = '1133334444', CNAE = '4711302', "
                                   "CRT = 3, IE = '' WHERE CODIGO = 1"));
        c().commit();
    }
    // The register's query on company `codigo` (-1: a new one, with the register's defaults).
    db::DataSet &abrir(int codigo)
    {
        // The fixture owns one data set at a time. A new call destroys the previous one, so a
        // reference from an earlier call must not be used after it; *ds is always the latest.
        ds = std::make_unique<db::DataSet>(c(), QStringLiteral("EMPRESA"));
        ds->definirSQL(QStringLiteral("SELECT * FROM EMPRESA WHERE CODIGO = :COD"));
        ds->Parametros = {{QStringLiteral("COD"), codigo}};
        ds->abrir();
        // No company has the code -1, so the query opens empty and a row is inserted in memory.
        // The defaults come first, then the code, one above the highest: with company 1 alone the
        // new one is 2.
        if (codigo < 0) {
            ds->inserir();
            AplicarPadroesNovaEmpresa(*ds);
            ds->definir(QStringLiteral("CODIGO"), valor(QStringLiteral("SELECT MAX(CODIGO) + 1 FROM EMPRESA")));
        } else {
            ds->editar();
        }
        return *ds;
    }
    // Fills what Gravar demands of a new company, so that a test about something else gets past
    // the checks. The CNPJ has the root of company 1, 11222333, with branch 0002. CODIGO and the
    // remaining defaults stay as abrir left them.
    void preencher(db::DataSet &e)
    {
        const std::pair<const char *, QVariant> v[] = {
            {"TIPO", QStringLiteral("JURÍDICA")}, {"RAZAO", QStringLiteral("FILIAL LTDA")}, {"FANTASIA", QStringLiteral("FILIAL")},
            {"ENDERECO", QStringLiteral("RUA B")}, {"NUMERO", QStringLiteral("2")},         {"BAIRRO", QStringLiteral("CENTRO")},
            {"CIDADE", QStringLiteral("SÃO PAULO")}, {"UF", QStringLiteral("SP")},          {"CNPJ", QStringLiteral("11222333000262")},
            {"FONE", QStringLiteral("1133335555")}, {"CNAE", QStringLiteral("4711302")},    {"CEP", QStringLiteral("01001000")},
            {"ID_CIDADE", 3550308},
        };
        for (const auto &[k, x] : v)
            e.definir(QString::fromLatin1(k), x);
    }
    // Gives one line for each log detail, as operation|description|record|history, for instance
    // "EMPRESA INCLUIDA|FILIAL LTDA|2|" and then the history. The inner join leaves out a master
    // that has no detail.
    QString logs()
    {
        QStringList r;
        db::Query q(c());
        q.exec(QStringLiteral("SELECT M.OPERACAO, M.DESCRICAO, M.REGISTRO, D.HISTORICO FROM LOG_MASTER M JOIN LOG_DETALHE D ON D.LOG_MASTER = M.CODIGO"));
        while (q.next())
            r << q.field(0).asString() + QLatin1Char('|') + q.field(1).asString() + QLatin1Char('|') + q.field(2).asString()
                     + QLatin1Char('|') + q.field(3).asString();
        // The query is closed and the transaction ended, so the reading does not stay open across
        // the saves that follow.
        q.close();
        c().commit();
        return r.join(QLatin1Char('\n'));
    }
    std::unique_ptr<db::DataSet> ds;
};

TEST(EmpresaLista, FiltroPorColunaEContagem)
{
    // Each case gives a column, a search text and the part-of-name switch, with the WHERE and
    // parameter they must produce. An empty text adds no condition. The code column takes a
    // number: " 12 " becomes 12, while "1A" becomes -1, which matches nothing beside CODIGO > 0.
    // The CNPJ and IE cases search from the start even with the switch on.
    struct Caso {
        int idx;
        QString texto;
        // When true, a name is sought anywhere, as "%LOJ%"; when false, from the start, as "SAO%".
        bool porParte;
        QString where;
        // The text travels as a parameter, so the quote in "11' OR 1=1" stays part of the value
        // and does not change the SQL. An invalid QVariant here means that no BUSCA parameter
        // exists.
        QVariant busca;
    } casos[] = {
        {1, QString(), true, QStringLiteral("WHERE CODIGO > 0"), QVariant()},
        {0, QStringLiteral(" 12 "), true, QStringLiteral("WHERE CODIGO > 0 AND CODIGO = :BUSCA"), 12},
        {0, QStringLiteral("1A"), true, QStringLiteral("WHERE CODIGO > 0 AND CODIGO = :BUSCA"), -1},
        {1, QStringLiteral("LOJ"), true, QStringLiteral("WHERE CODIGO > 0 AND FANTASIA LIKE :BUSCA"), QStringLiteral("%LOJ%")},
        {3, QStringLiteral("SAO"), false, QStringLiteral("WHERE CODIGO > 0 AND CIDADE LIKE :BUSCA"), QStringLiteral("SAO%")},
        {4, QStringLiteral("112"), true, QStringLiteral("WHERE CODIGO > 0 AND CNPJ LIKE :BUSCA"), QStringLiteral("112%")},
        {5, QStringLiteral("11' OR 1=1"), true, QStringLiteral("WHERE CODIGO > 0 AND IE LIKE :BUSCA"), QStringLiteral("11' OR 1=1%")},
    };
    for (const Caso &k : casos) {
        const TFiltroLista f = FiltroLista(k.idx, k.texto, k.porParte);
        EXPECT_EQ(f.Where, k.where) << k.texto.toStdString();
        EXPECT_EQ(f.Parametros.value(QStringLiteral("BUSCA")), k.busca) << k.texto.toStdString();
    }
    // The sort column is counted from 0 in the order of the select list, so 2 is RAZAO, and true
    // asks for descending order.
    EXPECT_EQ(SqlLista(FiltroLista(2, QString(), false), 2, true),
              QStringLiteral("SELECT CODIGO, FANTASIA, RAZAO, CIDADE, CNPJ, IE FROM EMPRESA WHERE CODIGO > 0 ORDER BY RAZAO DESC"));
    // One company takes the singular and zero the plural; thousands are split by a point, as in
    // 1.234.
    EXPECT_EQ(TextoContagem(1), QStringLiteral("1 empresa na lista"));
    EXPECT_EQ(TextoContagem(0), QStringLiteral("0 empresas na lista"));
    EXPECT_EQ(TextoContagem(1234), QStringLiteral("1.234 empresas na lista"));
}

TEST(EmpresaRegras, CodigosTributariosEVinculacao)
{
    // An empty code passes: this check judges a code that was given, not whether one is required.
    EXPECT_TRUE(ConferirCodigoTributario(TTipoCodigo::CST, QString()).isEmpty());
    EXPECT_TRUE(ConferirCodigoTributario(TTipoCodigo::CST, QStringLiteral("060")).isEmpty());
    // Length counts: "060" is a CST but "06" is not, and "1021" fails as a CSOSN. The refusal
    // carries the list of valid codes, so the tests look at its start or at one of its lines.
    EXPECT_TRUE(ConferirCodigoTributario(TTipoCodigo::CST, QStringLiteral("06")).startsWith(QStringLiteral("CST Inválido.\r\nSegue a lista de CSTs válidos\r\n000 ")));
    EXPECT_TRUE(ConferirCodigoTributario(TTipoCodigo::CSOSN, QStringLiteral("1021")).startsWith(QStringLiteral("CSOSN Inválido.")));
    EXPECT_TRUE(ConferirCodigoTributario(TTipoCodigo::IPI, QStringLiteral("53")).isEmpty());
    // IPI codes have two digits, so the leading zero alone makes "053" invalid although "53" was
    // accepted just above.
    EXPECT_TRUE(ConferirCodigoTributario(TTipoCodigo::IPI, QStringLiteral("053")).contains(QStringLiteral("\r\n99\tOutras saídas")));

    // Today is passed in as a fixed date, so the results do not depend on the day the test runs.
    const QDate hoje(2026, 3, 1);
    EXPECT_EQ(StatusVinculacaoPagamento(QStringLiteral("N"), QDate(), hoje), QStringLiteral("Vinculação desativada nesta empresa"));
    // The flag is read without its trailing blank, so "S " counts as on. With the flag on and no
    // date, the rule already applies.
    EXPECT_EQ(StatusVinculacaoPagamento(QStringLiteral("S "), QDate(), hoje), QStringLiteral("ATIVA: exigida nas vendas de cartão a partir de agora"));
    EXPECT_EQ(StatusVinculacaoPagamento(QStringLiteral("S"), QDate(2026, 7, 1), hoje), QStringLiteral("Agendada: passa a valer em 01/07/2026"));
    // The starting day itself counts as active; a later date, like 01/07/2026 seen from
    // 01/03/2026, is still scheduled.
    EXPECT_EQ(StatusVinculacaoPagamento(QStringLiteral("S"), hoje, hoje), QStringLiteral("ATIVA: exigida nas vendas de cartão a partir de agora"));
}

TEST_F(Empresas, ListaBuscaPorParteSoNaColunaDeNomes)
{
    teste::InserirMinimo(c(), QStringLiteral("EMPRESA"),
                         {{QStringLiteral("CODIGO"), 2}, {QStringLiteral("FANTASIA"), QStringLiteral("MERCADO BOM")},
                          {QStringLiteral("RAZAO"), QStringLiteral("BOM LTDA")}, {QStringLiteral("CNPJ"), QStringLiteral("99887766000155")}},
                         QStringLiteral("N"));
    c().commit();
    // Runs the filter against the real table, where FiltroPorColunaEContagem looks at its text
    // alone.
    auto contar = [&](int idx, const QString &t, bool parte) { return ContarLista(*dados, FiltroLista(idx, t, parte)); };
    EXPECT_EQ(contar(1, QString(), true), 2);
    // BOM stands at the end of MERCADO BOM, so it is found as a part and, on the next line, missed
    // as a beginning.
    EXPECT_EQ(contar(1, QStringLiteral("BOM"), true), 1);
    EXPECT_EQ(contar(1, QStringLiteral("BOM"), false), 0);
    EXPECT_EQ(contar(4, QStringLiteral("887"), true), 0);   // CNPJ only from the start
    EXPECT_EQ(contar(4, QStringLiteral("998"), true), 1);
    // A text that is no number finds no company by code, instead of falling back to the whole
    // list.
    EXPECT_EQ(contar(0, QStringLiteral("X"), true), 0);
    EXPECT_EQ(contar(0, QStringLiteral("2"), true), 1);
}

TEST_F(Empresas, NovaEmpresaComPadroesEOrdemDasFaltas)
{
    db::DataSet &e = abrir(-1);
    // The expected defaults of a new company. Both sides are compared as text, so a number and the
    // type the column returns need not be the same QVariant type.
    const std::pair<const char *, QVariant> esperados[] = {
        {"CRT", 1}, {"CFOP", QStringLiteral("5102")}, {"CFOP_EXTERNO", QStringLiteral("6102")}, {"CSOSN", QStringLiteral("102")},
        {"CSOSN_EXTERNO", QStringLiteral("102")}, {"CST_ICMS", QStringLiteral("041")}, {"CST_ENTRADA", QStringLiteral("07")},
        {"CST_SAIDA", QStringLiteral("07")}, {"CST_IPI", QStringLiteral("53")}, {"DIFAL_ORIGEM", 0}, {"DIFAL_DESTINO", 100},
        {"CODIGO_PAIS", 1058}, {"BLOQUEAR_ESTOQUE_NEGATIVO", QStringLiteral("N")}, {"USA_VUK", QStringLiteral("S")},
    };
    for (const auto &[k, v] : esperados)
        EXPECT_EQ(e.valor(QString::fromLatin1(k)).toString(), v.toString()) << k;
    EXPECT_TRUE(e.valor(QStringLiteral("ATIVAR_REFORMA")).toBool());
    // The city is left null on purpose of the check order below, which expects it to be reported
    // as missing.
    EXPECT_TRUE(e.nulo(QStringLiteral("CIDADE")));
    EXPECT_EQ(e.valor(QStringLiteral("FUNDACAO")).toDate(), QDate::currentDate());

    // The checks in their order: each field filled in turn moves the warning to the next.
    const std::pair<const char *, const char *> ordem[] = {
        {"RAZAO", "Digite o Nome ou Razão Social!"}, {"FANTASIA", "Digite o Apelido ou Nome Fantasia!"},
        {"ENDERECO", "Digite o Endereço!"},          {"NUMERO", "Digite o Número do endereço!"},
        {"BAIRRO", "Digite o Bairro!"},              {"CIDADE", "Digite o Cidade!"},
        {"CNPJ", "Digite o CPF ou CNPJ!"},          {"FONE", "Digite o Telefone!"},
        {"TIPO", "Escolha o Tipo Pessoa!"},          {"CNAE", "Digite o CNAE!"},
    };
    for (const auto &[campo, texto] : ordem) {
        // A refused save leaves the data set open with its values, so the same row is completed
        // field by field and tried again. Falta.Campo names the column that is missing.
        const TResultadoGravacao r = Gravar(*dados, e);
        EXPECT_FALSE(r.Gravou);
        EXPECT_EQ(r.Falta.Campo, QString::fromLatin1(campo));
        EXPECT_EQ(dialogos->ultimo(), QStringLiteral("Falta preencher|") + QString::fromUtf8(texto));
        // TIPO needs a real value because the CNAE is asked of a legal person. The rest get "X",
        // even the CNPJ, which shows that the checks for empty fields come before the check of the
        // document: with "X" in place the next complaint is still about the telephone.
        e.definir(QString::fromLatin1(campo), qstrcmp(campo, "TIPO") == 0 ? QStringLiteral("JURÍDICA") : QStringLiteral("X"));
    }
    // A natural person needs no CNAE, and its document is a CPF.
    e.definir(QStringLiteral("CNAE"), QString());
    e.definir(QStringLiteral("TIPO"), QStringLiteral("FÍSICA"));
    // The CNPJ column still holds "X" from the loop. Nothing is missing any more, so this refusal
    // comes as an Erro, from the document itself.
    EXPECT_FALSE(Gravar(*dados, e).Erro.isEmpty());
    e.definir(QStringLiteral("CNPJ"), QStringLiteral("529.982.247-25"));
    EXPECT_TRUE(Gravar(*dados, e).Gravou);
}

TEST_F(Empresas, DocumentoProvisorioSoComSupervisor)
{
    dados->eSupervisor = false;
    db::DataSet &e = abrir(1);
    // The valid number ends in 81, so 00 gives wrong check digits. That is an error outright, not
    // a provisional document.
    e.definir(QStringLiteral("CNPJ"), QStringLiteral("11.222.333/0001-00"));
    TResultadoGravacao r = Gravar(*dados, e);
    EXPECT_FALSE(r.Gravou);
    EXPECT_FALSE(r.Erro.isEmpty());

    // Fourteen ones are taken as a placeholder, which a supervisor may accept. Here the
    // authorisation is denied, so nothing is saved and the row keeps its old CNPJ.
    e.definir(QStringLiteral("CNPJ"), QStringLiteral("11111111111111"));
    dialogos->autorizar = false;
    r = Gravar(*dados, e);
    EXPECT_FALSE(r.Gravou);
    EXPECT_EQ(dialogos->ultimo(), QStringLiteral("Supervisor|Gravar a empresa com CNPJ provisório"));
    EXPECT_EQ(valor(QStringLiteral("SELECT CNPJ FROM EMPRESA WHERE CODIGO = 1")).toString(), QStringLiteral("11.222.333/0001-81"));

    // Authorised: the placeholders pass (the IE too) and the decision is in the audit trail.
    dialogos->autorizar = true;
    // With the IE also a placeholder, one save has two provisional documents, and the log must
    // hold an entry for both.
    e.definir(QStringLiteral("IE"), QStringLiteral("111111111111"));
    r = Gravar(*dados, e);
    EXPECT_TRUE(r.Gravou);
    const QString l = logs();
    EXPECT_TRUE(l.contains(QStringLiteral("DOCUMENTO PROVISORIO|LOJA LTDA|1|CNPJ provisório aceito"))) << l.toStdString();
    EXPECT_TRUE(l.contains(QStringLiteral("DOCUMENTO PROVISORIO|LOJA LTDA|1|IE provisório aceito"))) << l.toStdString();
    // An invalid IE for the state is refused.
    abrir(1).definir(QStringLiteral("IE"), QStringLiteral("123"));
    EXPECT_FALSE(Gravar(*dados, *ds).Erro.isEmpty());
}

TEST_F(Empresas, GravarAuditaSemSegredosESelaOsTokens)
{
    db::DataSet &e = abrir(1);
    // The digits are those already stored, with punctuation; the save must write them as
    // 11222333000181.
    e.definir(QStringLiteral("CNPJ"), QStringLiteral("11.222.333/0001-81"));
    e.definir(QStringLiteral("FONE"), QStringLiteral("1199998888"));
    // The blanks around the pasted token are removed before it is protected, as the revealed value
    // shows further down.
    AplicarSegredo(e, QStringLiteral("TOKEN_COSMOS"), QStringLiteral("  tok-catalogo-123 "));
    AplicarSegredo(e, QStringLiteral("SUPER_TEF_TOKEN"), QStringLiteral("tef-secreto"));
    ASSERT_TRUE(Gravar(*dados, e).Gravou);
    const QString cosmos = valor(QStringLiteral("SELECT TOKEN_COSMOS FROM EMPRESA WHERE CODIGO = 1")).toString();
    EXPECT_TRUE(cripto::segredoProtegido(cosmos));
    EXPECT_EQ(cripto::revelarSegredo(cosmos), QStringLiteral("tok-catalogo-123"));
    EXPECT_EQ(valor(QStringLiteral("SELECT CNPJ FROM EMPRESA WHERE CODIGO = 1")).toString(), QStringLiteral("11222333000181"));
    const QString l = logs();
    // A plain field is logged with its old and new values, while a token is logged just as
    // changed.
    EXPECT_TRUE(l.contains(QStringLiteral("FONE: 1133334444 -> 1199998888"))) << l.toStdString();
    EXPECT_TRUE(l.contains(QStringLiteral("TOKEN_COSMOS: alterado")));
    // Neither the tokens nor the protected text may reach the log; GCM1: is looked for to catch
    // the latter.
    EXPECT_FALSE(l.contains(QStringLiteral("tok-catalogo")) || l.contains(QStringLiteral("tef-secreto")) || l.contains(QStringLiteral("GCM1:")));

    // The marker keeps the stored token; an emptied box clears it.
    db::DataSet &e2 = abrir(1);
    EXPECT_EQ(TextoInicialSegredo(e2, QStringLiteral("TOKEN_COSMOS")), config::MarcadorSegredo());
    AplicarSegredo(e2, QStringLiteral("TOKEN_COSMOS"), config::MarcadorSegredo());
    AplicarSegredo(e2, QStringLiteral("SUPER_TEF_TOKEN"), QString());
    ASSERT_TRUE(Gravar(*dados, e2).Gravou);
    // The comparison is with the protected text itself, not with what it reveals, so the save must
    // have left the column alone.
    EXPECT_EQ(valor(QStringLiteral("SELECT TOKEN_COSMOS FROM EMPRESA WHERE CODIGO = 1")).toString(), cosmos);
    // COALESCE makes null and empty look alike, since either one counts as cleared.
    EXPECT_EQ(valor(QStringLiteral("SELECT COALESCE(SUPER_TEF_TOKEN, '') FROM EMPRESA WHERE CODIGO = 1")).toString(), QString());

    // Tokens an older version stored in the clear are sealed at start, the card service's too.
    sql(QStringLiteral("UPDATE EMPRESA SET TOKEN_COSMOS = 'antigo-claro', SUPER_TEF_TOKEN = 'tef-antigo-claro' WHERE CODIGO = 1"));
    config::SelarSegredosAntigos(c());
    for (const char *coluna : {"TOKEN_COSMOS", "SUPER_TEF_TOKEN"}) {
        const QString selado = valor(QStringLiteral("SELECT %1 FROM EMPRESA WHERE CODIGO = 1").arg(QLatin1String(coluna))).toString();
        EXPECT_TRUE(cripto::segredoProtegido(selado)) << coluna;
        // "tef-antigo-claro" contains "antigo-claro" too, so one search covers both columns.
        EXPECT_FALSE(selado.contains(QStringLiteral("antigo-claro"))) << coluna;
    }
    EXPECT_EQ(cripto::revelarSegredo(valor(QStringLiteral("SELECT TOKEN_COSMOS FROM EMPRESA WHERE CODIGO = 1")).toString()),
              QStringLiteral("antigo-claro"));
    EXPECT_EQ(cripto::revelarSegredo(valor(QStringLiteral("SELECT SUPER_TEF_TOKEN FROM EMPRESA WHERE CODIGO = 1")).toString()),
              QStringLiteral("tef-antigo-claro"));
}

TEST_F(Empresas, AvisoDoNovoRegimeContaOsProdutosSemOCampo)
{
    // Products 1 to 12 lack a CSOSN, the odd ones with a blank and the even ones with an empty
    // text; 13 and 14 have 102. Both forms must count as missing, which gives 12. All fourteen
    // have an ICMS CST, so the way back to regime 3 finds none missing.
    for (int i = 1; i <= 14; ++i)
        teste::InserirMinimo(c(), QStringLiteral("PRODUTO"),
                             {{QStringLiteral("CODIGO"), i}, {QStringLiteral("EMPRESA"), 1}, {QStringLiteral("DESCRICAO"), QStringLiteral("P%1").arg(i)},
                              {QStringLiteral("CSOSN"), i <= 12 ? QVariant(i % 2 ? QStringLiteral(" ") : QString()) : QVariant(QStringLiteral("102"))},
                              {QStringLiteral("CSTICMS"), QStringLiteral("000")}},
                             QStringLiteral("N"));
    c().commit();
    db::DataSet &e = abrir(1);
    // Company 1 was set to regime 3 by SetUp, so this is a real change and RegimeAntes must report
    // the 3.
    e.definir(QStringLiteral("CRT"), 1);
    const TResultadoGravacao r = Gravar(*dados, e);
    ASSERT_TRUE(r.Gravou);
    EXPECT_EQ(r.RegimeAntes, 3);
    EXPECT_EQ(r.SemTributacao, 12);
    // The warning does not stop the save: Gravou is already true, and the dialog is found among
    // the recorded ones.
    EXPECT_TRUE(dialogos->textos.contains(QStringLiteral("Confira a tributação dos produtos|") + TextoAvisoRegime(1, 12)));
    // The regime picks the code named in the text: 1 asks for the CSOSN, 3 for the ICMS CST.
    EXPECT_TRUE(TextoAvisoRegime(1, 12).contains(QStringLiteral("agora vale o CSOSN.\r\n\r\n12 produto(s) estão")));
    EXPECT_TRUE(TextoAvisoRegime(3, 1).contains(QStringLiteral("agora vale o CST do ICMS.")));

    // Back to normal: every product has its CST; no warning. A new company never shows it.
    dialogos->textos.clear();
    abrir(1).definir(QStringLiteral("CRT"), 3);
    EXPECT_EQ(Gravar(*dados, *ds).SemTributacao, 0);
    db::DataSet &n = abrir(-1);
    preencher(n);
    // The default regime of a new company is 1. Setting 3 makes the value differ from the default,
    // yet there is no earlier regime to compare with and so no warning.
    n.definir(QStringLiteral("CRT"), 3);
    EXPECT_TRUE(Gravar(*dados, n).Gravou);
    EXPECT_FALSE(dialogos->textos.join(QLatin1Char('\n')).contains(QStringLiteral("Confira a tributação")));
}

TEST_F(Empresas, SegundaEmpresaGanhaSeusBasicosUmaVezSo)
{
    // Company 1 already sells with salesperson 1; its parameters row is not this company's business.
    sql(QStringLiteral("INSERT INTO VENDEDORES (CODIGO, NOME, ATIVO, EMPRESA) VALUES (1, 'LOJA', 'S', 1)"));
    // The zero is there to be compared at the end: seeding company 2 must not fill the default
    // salesperson of company 1.
    sql(QStringLiteral("UPDATE VENDAS_PARAMETROS SET VENDEDOR_PADRAO = 0 WHERE EMPRESA = 1"));
    db::DataSet &e = abrir(-1);
    preencher(e);
    ASSERT_TRUE(Gravar(*dados, e).Gravou);
    const int dois = ds->valor(QStringLiteral("CODIGO")).toInt();
    ASSERT_EQ(dois, 2);
    // Company 2 needs a parameters row, so that there is somewhere to put its default salesperson.
    teste::InserirMinimo(c(), QStringLiteral("VENDAS_PARAMETROS"), {{QStringLiteral("EMPRESA"), 2}}, QStringLiteral("N"));
    c().commit();
    SemearBasicos(*dados, 2);
    // Salesperson codes run across companies: 1 is taken by company 1, so the one of company 2
    // gets 2, and that same code must go into its parameters.
    EXPECT_EQ(valor(QStringLiteral("SELECT CODIGO FROM VENDEDORES WHERE EMPRESA = 2")).toInt(), 2);
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM VENDEDORES")).toInt(), 2);
    EXPECT_EQ(valor(QStringLiteral("SELECT VENDEDOR_PADRAO FROM VENDAS_PARAMETROS WHERE EMPRESA = 2")).toInt(), 2);
    EXPECT_EQ(valor(QStringLiteral("SELECT VENDEDOR_PADRAO FROM VENDAS_PARAMETROS WHERE EMPRESA = 1")).toInt(), 0);
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM GRUPO WHERE EMPRESA = 2 AND DESCRICAO = 'DIVERSOS'")).toInt(), 1);
    // Units are counted without a company, so seeding a second company must not add another UN.
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM UNIDADE WHERE CODIGO = 'UN'")).toInt(), 1);
    // The four counts are joined into one text so that a single comparison covers them.
    // RDB$DATABASE is Firebird's one-row table, used here to select an expression.
    const QString antes = valor(QStringLiteral("SELECT (SELECT COUNT(*) FROM VENDEDORES) || '/' || (SELECT COUNT(*) FROM GRUPO) || '/' || "
                                               "(SELECT COUNT(*) FROM MARCA) || '/' || (SELECT COUNT(*) FROM UNIDADE) FROM RDB$DATABASE")).toString();
    // The return value is 0 when there was nothing to create, and the counts must be the same as
    // before the call.
    EXPECT_EQ(SemearBasicos(*dados, 2), 0);
    EXPECT_EQ(valor(QStringLiteral("SELECT (SELECT COUNT(*) FROM VENDEDORES) || '/' || (SELECT COUNT(*) FROM GRUPO) || '/' || "
                                   "(SELECT COUNT(*) FROM MARCA) || '/' || (SELECT COUNT(*) FROM UNIDADE) FROM RDB$DATABASE")).toString(),
              antes);
    EXPECT_TRUE(logs().contains(QStringLiteral("EMPRESA INCLUIDA|FILIAL LTDA|2|")));
}

TEST_F(Empresas, ImpostosPadraoQuatroLinhasUmaVez)
{
    // Called once to create the rows and again after a change by hand: the second call must
    // neither add rows nor put the changed CST back.
    GarantirImpostosPadrao(*dados, 1);
    sql(QStringLiteral("UPDATE PRODUTO_IMPOSTOS_PADRAO SET CST_DENTRO = '060' WHERE EMPRESA = 1 AND CODIGO = 2"));
    GarantirImpostosPadrao(*dados, 1);
    // Each piece is code, SIGLA and CST, with "-" for none: "2F060" is row 2, F, with the 060 set
    // by hand. The inner SELECT orders the rows before LIST joins them.
    EXPECT_EQ(valor(QStringLiteral("SELECT LIST(CODIGO || SIGLA || COALESCE(CST_DENTRO, '-'), ',') FROM "
                                   "(SELECT * FROM PRODUTO_IMPOSTOS_PADRAO WHERE EMPRESA = 1 ORDER BY CODIGO)")).toString(),
              QStringLiteral("1T-,2F060,3I-,4N-"));
}

TEST(CredenciaisPix, CamposPorInstituicao)
{
    // For each institution code, the flags say which fields its credentials use and the texts how
    // two of them are labelled. Code 15, for instance, has no key and no certificates, and calls
    // its secret "Secret Key:".
    struct Caso {
        int codigo;
        bool chave, id, token, dev, cert, exp;
        const char *rotuloSecret, *rotuloToken;
    } casos[] = {
        {0, true, true, false, true, true, true, "Client Secret:", "Access Token:"},
        {2, true, true, false, false, true, true, "Client Secret (Consumer Secret):", "Access Token:"},
        {3, true, true, true, false, true, true, "Client Secret:", "Access Token (somente sandbox):"},
        {5, true, false, false, false, false, false, "Client Secret:", "Access Token:"},
        {6, true, false, true, false, false, true, "Client Secret:", "Access Token:"},
        {13, true, true, true, false, true, true, "Client Secret:", "Token Pay (opcional):"},
        {15, false, true, true, false, false, true, "Secret Key:", "Access Key:"},
        {20, true, true, false, false, true, true, "Client Secret:", "Access Token:"},
    };
    for (const Caso &k : casos) {
        const pixcred::TCamposPSP c = pixcred::CamposPSP(k.codigo);
        EXPECT_EQ(c.Chave, k.chave) << k.codigo;
        EXPECT_EQ(c.ClientId, k.id) << k.codigo;
        EXPECT_EQ(c.Token, k.token) << k.codigo;
        EXPECT_EQ(c.DeveloperKey, k.dev) << k.codigo;
        EXPECT_EQ(c.Certificados, k.cert) << k.codigo;
        EXPECT_EQ(c.Expiracao, k.exp) << k.codigo;
        EXPECT_EQ(c.RotuloSecret, QString::fromUtf8(k.rotuloSecret)) << k.codigo;
        EXPECT_EQ(c.RotuloToken, QString::fromUtf8(k.rotuloToken)) << k.codigo;
    }
    EXPECT_TRUE(pixcred::DicaPSP(1).endsWith(QStringLiteral("\nA Chave PIX e a chave cadastrada na conta recebedora.")));
    // Code 15 does not use the key, as the table above shows, so its hint must not carry the line
    // about it.
    EXPECT_FALSE(pixcred::DicaPSP(15).contains(QStringLiteral("A Chave PIX e a chave cadastrada")));
    // An unknown code still gets a hint, the general one.
    EXPECT_TRUE(pixcred::DicaPSP(99).startsWith(QStringLiteral("Preencha as credenciais fornecidas pelo PSP.")));
}

TEST_F(Empresas, CredenciaisSeladasMarcadorMantemVazioLimpa)
{
    // Rows left by an earlier run would hide the case of a provider that has no row yet.
    sql(QStringLiteral("DELETE FROM PIX_PSP_CONFIG WHERE CODIGO IN (0, 5)"));
    pixcred::TCredenciais k = pixcred::Carregar(*dados, 0);   // no row yet
    // Without a row the expiry comes back as 3600, and an expiry saved empty is stored as 3600 as
    // well.
    EXPECT_EQ(k.Expiracao, QStringLiteral("3600"));
    k.ClientId = QStringLiteral(" id-bb ");
    k.ClientSecret = QStringLiteral("segredo-bb");
    k.DeveloperKey = QStringLiteral("dev-key-bb");
    k.SenhaPfx = QStringLiteral("senha-pfx");
    k.Expiracao = QString();
    pixcred::Gravar(*dados, 0, k);
    db::Query q(c());
    q.exec(QStringLiteral("SELECT CLIENT_ID, CLIENT_SECRET, DEVELOPER_KEY, SENHA_PFX, EXPIRACAO_SEG, DESCRICAO FROM PIX_PSP_CONFIG WHERE CODIGO = 0"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.field(0).asString(), QStringLiteral("id-bb"));
    EXPECT_EQ(cripto::revelarSegredo(q.field(1).asString()), QStringLiteral("segredo-bb"));
    EXPECT_TRUE(cripto::segredoProtegido(q.field(2).asString()));
    EXPECT_EQ(cripto::revelarSegredo(q.field(3).asString()), QStringLiteral("senha-pfx"));
    EXPECT_EQ(q.field(4).asInt(), 3600);
    EXPECT_EQ(q.field(5).asString().trimmed(), QStringLiteral("BANCO DO BRASIL"));
    // Kept to prove further down that saving the marker leaves the stored text exactly as it was.
    const QString devSelada = q.field(2).asString();
    q.close();
    c().commit();

    // Shown as the marker; the marker keeps, an emptied box clears.
    pixcred::TCredenciais l = pixcred::Carregar(*dados, 0);
    // Loading returns the marker in place of a stored secret, while the client id, which is no
    // secret, comes back as text.
    EXPECT_EQ(l.ClientSecret, config::MarcadorSegredo());
    EXPECT_EQ(l.DeveloperKey, config::MarcadorSegredo());
    EXPECT_EQ(l.ClientId, QStringLiteral("id-bb"));
    // Of the credentials loaded, just this one is emptied; the others go back as they came, the
    // secrets still as markers. The column must become null, not hold an empty text in protected
    // form.
    l.SenhaPfx = QString();
    pixcred::Gravar(*dados, 0, l);
    EXPECT_EQ(valor(QStringLiteral("SELECT DEVELOPER_KEY FROM PIX_PSP_CONFIG WHERE CODIGO = 0")).toString(), devSelada);
    EXPECT_TRUE(valor(QStringLiteral("SELECT SENHA_PFX FROM PIX_PSP_CONFIG WHERE CODIGO = 0")).isNull());

    // The static key goes to every company.
    teste::InserirMinimo(c(), QStringLiteral("EMPRESA"), {{QStringLiteral("CODIGO"), 2}, {QStringLiteral("FANTASIA"), QStringLiteral("B")}},
                         QStringLiteral("N"));
    c().commit();
    pixcred::TCredenciais e;
    e.Chave = QStringLiteral(" loja@pix.com ");
    pixcred::Gravar(*dados, 5, e);
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM EMPRESA WHERE CHAVE_PIX = 'loja@pix.com'")).toInt(), 2);

    const QString l2 = logs();
    EXPECT_TRUE(l2.contains(QStringLiteral("CREDENCIAIS PIX|BANCO DO BRASIL|0|")));
    EXPECT_TRUE(l2.contains(QStringLiteral("CLIENT_SECRET: alterado")));
    // The log may say that a secret changed, but must hold neither its text nor its protected
    // form.
    for (const char *s : {"segredo-bb", "dev-key-bb", "senha-pfx", "GCM1:"})
        EXPECT_FALSE(l2.contains(QString::fromLatin1(s))) << s;

    // The test saves first, even when it then reports the configuration incomplete.
    pixcred::TCredenciais m = pixcred::Carregar(*dados, 6);
    // Code 6 uses the access token, so emptying it makes the configuration incomplete. The test
    // then fails with a message, but the key set on the next line must already be in the table.
    m.AccessToken = QString();
    m.Chave = QStringLiteral("mp@pix");
    QString msg;
    EXPECT_FALSE(pixcred::Testar(*dados, 6, m, 1, msg));
    EXPECT_FALSE(msg.isEmpty());
    EXPECT_EQ(valor(QStringLiteral("SELECT CHAVE_PIX FROM PIX_PSP_CONFIG WHERE CODIGO = 6")).toString(), QStringLiteral("mp@pix"));
}

TEST_F(Empresas, TelasMostramSegredosSoComoMarcador)
{
    sql(QStringLiteral("UPDATE EMPRESA SET TOKEN_COSMOS = :T WHERE CODIGO = 1"), {{QStringLiteral("T"), cripto::protegerSegredo(QStringLiteral("tok-visivel"))}});
    {
        // The window sits in its own block, so it is gone before the saved row is read.
        TfrmEmpresa f(*dados, 1);
        auto *token = qobject_cast<QLineEdit *>(f.Campo(QStringLiteral("TOKEN_COSMOS")));
        ASSERT_NE(token, nullptr);
        EXPECT_EQ(token->text(), config::MarcadorSegredo());
        EXPECT_EQ(token->echoMode(), QLineEdit::Password);
        EXPECT_EQ(qobject_cast<QLineEdit *>(f.Campo(QStringLiteral("RAZAO")))->text(), QStringLiteral("LOJA LTDA"));
        // An untouched save keeps the token; the company stays as it was otherwise.
        qobject_cast<QLineEdit *>(f.Campo(QStringLiteral("FONE")))->setText(QStringLiteral("1100001111"));
        ASSERT_TRUE(f.Gravar());
    }
    EXPECT_EQ(cripto::revelarSegredo(valor(QStringLiteral("SELECT TOKEN_COSMOS FROM EMPRESA WHERE CODIGO = 1")).toString()),
              QStringLiteral("tok-visivel"));
    EXPECT_EQ(valor(QStringLiteral("SELECT FONE FROM EMPRESA WHERE CODIGO = 1")).toString(), QStringLiteral("1100001111"));
    EXPECT_TRUE(valor(QStringLiteral("SELECT PETSHOP FROM EMPRESA WHERE CODIGO = 1")).isNull());   // a switch nobody set stays unset

    sql(QStringLiteral("UPDATE OR INSERT INTO PIX_PSP_CONFIG (CODIGO, CLIENT_ID, CLIENT_SECRET) VALUES (15, 'id-shipay', :S) MATCHING (CODIGO)"),
        {{QStringLiteral("S"), cripto::protegerSegredo(QStringLiteral("sec-shipay"))}});
    TfrmConfigPixPSP p(*dados);
    // The code has to be set before show, since the checks that follow expect the title, labels
    // and values of that provider.
    p.CodigoPSP = 15;
    p.show();
    EXPECT_EQ(p.lblTitulo->text(), QStringLiteral("Credenciais PIX - SHIPAY"));
    EXPECT_EQ(p.edtSecret->text(), config::MarcadorSegredo());
    // The enabled state follows the fields of code 15 in CamposPorInstituicao: no key, no
    // certificates, an access token. The focus starts in the client id, as the key's edit is
    // disabled.
    EXPECT_FALSE(p.edtChave->isEnabled());
    EXPECT_FALSE(p.edtPfx->isEnabled());
    EXPECT_TRUE(p.edtToken->isEnabled());
    EXPECT_EQ(p.lblSecret->text(), QStringLiteral("Secret Key:"));
    EXPECT_EQ(p.lblToken->text(), QStringLiteral("Access Key:"));
    EXPECT_EQ(p.focusWidget(), p.edtClientId);
}

TEST_F(Empresas, ListaAbreComDireitosEOrdena)
{
    TfrmConsEmpresa f(*dados);
    f.show();
    EXPECT_EQ(f.grade->rowCount(), 1);
    EXPECT_EQ(f.lblContagem->text(), QStringLiteral("1 empresa na lista"));
    // The list opens on column 1, FANTASIA, in ascending order. Choosing the same column again
    // turns the order round, and once more turns it back.
    EXPECT_EQ(f.idx, 1);
    f.Ordenar(1);
    EXPECT_TRUE(f.decrescente);
    f.Ordenar(1);
    EXPECT_FALSE(f.decrescente);
    // The chosen column is also the one searched, so the 9 is now looked up as a company code, and
    // there is none.
    f.Ordenar(0);
    f.edtLoc->setText(QStringLiteral("9"));
    f.Recarregar();
    EXPECT_EQ(f.grade->rowCount(), 0);
}

} // namespace

namespace {

// The fiscal settings' destination state follows the company's moves, until it was changed there
// by hand; a new company has no city until one is chosen.
TEST_F(Empresas, EstadoDasConfiguracoesSegueOdaEmpresaAteSerMudadoAMao)
{
    sql(QStringLiteral("UPDATE VENDAS_PARAMETROS SET UF = 'SP' WHERE EMPRESA = 1"));
    // Moves company 1 to another state through the normal save. An ASSERT inside a lambda returns
    // from the lambda alone, so after a failed save the test still goes on to the checks below.
    auto mudar = [this](const char *uf, int cidade) {
        db::DataSet &e = abrir(1);
        e.definir(QStringLiteral("UF"), QString::fromLatin1(uf));
        e.definir(QStringLiteral("ID_CIDADE"), cidade);
        e.definir(QStringLiteral("CEP"), QStringLiteral("01001000"));
        ASSERT_TRUE(Gravar(*dados, e).Gravou);
    };
    const QString uf = QStringLiteral("SELECT UF FROM VENDAS_PARAMETROS WHERE EMPRESA = 1");
    mudar("PR", 4106902);
    EXPECT_EQ(valor(uf).toString().trimmed(), QStringLiteral("PR")) << "followed the company's move";
    // Now the settings say SC while the company says PR. They no longer agree, so the move to RS
    // must leave SC in place, whereas the earlier move took the settings along to PR.
    sql(QStringLiteral("UPDATE VENDAS_PARAMETROS SET UF = 'SC' WHERE EMPRESA = 1"));
    mudar("RS", 4314902);
    EXPECT_EQ(valor(uf).toString().trimmed(), QStringLiteral("SC")) << "changed by hand: kept";

    db::DataSet &n = abrir(-1);
    EXPECT_TRUE(n.nulo(QStringLiteral("ID_CIDADE")));
    EXPECT_TRUE(n.texto(QStringLiteral("UF")).trimmed().isEmpty());
}

TEST_F(Empresas, CaixaDeCidadeAchaONomeSemAcentos)
{
    TfrmEmpresa f(*dados, 1);
    // The box is found by its object name, so renaming cbCidade would stop this test at the
    // ASSERT.
    auto *cidade = f.findChild<QComboBox *>(QStringLiteral("cbCidade"));
    ASSERT_NE(cidade, nullptr);
    QCompleter *c = cidade->completer();
    // One text has no accents and the other is in lower case with them; both must lead to the
    // accented entry, so neither accents nor case may count in the search.
    for (const QString &digitado : {QStringLiteral("SAO PAULO - SP"), QStringLiteral("são paulo - sp")}) {
        c->setCompletionPrefix(digitado);
        ASSERT_GE(c->completionCount(), 1) << digitado.toStdString();
        // pathFromIndex gives the text the completer would put in the box, which must be the
        // city's proper name and not what was typed.
        EXPECT_EQ(c->pathFromIndex(c->currentIndex()), QStringLiteral("SÃO PAULO - SP")) << digitado.toStdString();
    }
}

} // namespace
