// Chart of accounts and accounts (seeds, the general cash, items in use, searches), the
// payment-method migration, the methods the money screens offer and the list filter helpers.
#include "Apoio.h"

#include "core/data/FiltroLista.h"
#include "finance/FormasPagamento.h"
#include "finance/PlanoContas.h"
#include "payment/LancamentosVenda.h"

#include <QFile>

using namespace fin_teste;
using financeiro::ColunaBusca;
using financeiro::TCadastroFinanceiro;

namespace {

// Adds two tools to the base fixture: running the finance migration again on the rows a test has
// prepared, and running one of the list queries to get just the codes it finds. Tests commit their
// rows before either one and then check what the migration kept, changed or added, or which rows a
// search returned and in what order.
class Cadastros : public Base {
protected:
    // The finance migration run again over the current rows, as an update would meet them.
    void rodarMigracao()
    {
        // The macro holds the folder as a string literal, so the compiler joins it with the file
        // name.
        QFile f(QStringLiteral(VAREJO_MIGRACOES "/20270101_37_financeiro_nucleo.sql"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        db::ScriptRunner r(c());
        QStringList erros;
        // Errors are gathered, each with the start of its statement, so that one failed check at
        // the end lists them together.
        r.onError = [&](const db::ScriptError &e) { erros << e.statement.left(80) + QStringLiteral(": ") + e.error.message(); };
        r.run(QString::fromUtf8(f.readAll()));
        c().commit();
        EXPECT_TRUE(erros.isEmpty()) << erros.join(QLatin1Char('\n')).toStdString();
    }
    // Returns the codes in the order the query gives them, so a test can check the sorting too.
    // The query must have a CODIGO column.
    QStringList lista(const financeiro::ConsultaLista &cl)
    {
        QStringList r;
        db::Query q(c());
        q.exec(cl.sql, cl.params);
        while (q.next())
            r << q.field(QStringLiteral("CODIGO")).asString();
        // The query is closed before the commit that ends its transaction.
        q.close();
        c().commit();
        return r;
    }
};

} // namespace

TEST_F(Cadastros, ItensSemeadosSoOndeOCodigoEstaLivreEUmaVezSo)
{
    // There are 38 seeded items spread over the codes 101 to 166, so the range has gaps.
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM PLANO WHERE CODIGO BETWEEN 101 AND 166")), 38);
    // COALESCE is needed because joining a null subgroup would make the whole text null.
    EXPECT_EQ(um(QStringLiteral("SELECT DESCRICAO || '|' || DC || '|' || GRUPO_DRE || '|' || COALESCE(SUBGRUPO_DRE, '') FROM PLANO "
                                "WHERE CODIGO = 155")).toString(),
              QStringLiteral("JUROS RECEBIDOS|C|RFI|"));
    EXPECT_EQ(um(QStringLiteral("SELECT SUBGRUPO_DRE FROM PLANO WHERE CODIGO = 131")).toString().trimmed(), QStringLiteral("VENDAS"));
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM PLANO WHERE CODIGO BETWEEN 101 AND 166 AND NIVEL = 0")), 38);

    // A database whose code 112 was the shop's own before the seeds ran keeps it.
    c().execute(QStringLiteral("DELETE FROM PLANO WHERE CODIGO BETWEEN 101 AND 166"));
    // This table remembers which seeds were already applied. Without emptying it the migration
    // would treat the deleted items as removed by the shop and leave them out, as the end of this
    // test shows.
    c().execute(QStringLiteral("DELETE FROM SEMENTE_APLICADA"));
    // Takes one of the seed codes beforehand, under company 3, the company the seeded items are
    // then expected to get.
    inserir(c(), QStringLiteral("PLANO"), {{"CODIGO", 112}, {"DESCRICAO", "MEU ITEM"}, {"DC", "C"}, {"FKEMPRESA", 3}});
    c().commit();
    rodarMigracao();
    EXPECT_EQ(um(QStringLiteral("SELECT DESCRICAO FROM PLANO WHERE CODIGO = 112")).toString(), QStringLiteral("MEU ITEM"));
    // Again 38: the 37 items seeded into the free codes plus the shop's own 112.
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM PLANO WHERE CODIGO BETWEEN 101 AND 166")), 38);
    EXPECT_EQ(conta(QStringLiteral("SELECT FKEMPRESA FROM PLANO WHERE CODIGO = 111")), 3) << "the smallest company of the items";

    // Deleted by the shop: never put back.
    c().execute(QStringLiteral("DELETE FROM PLANO WHERE CODIGO = 111"));
    c().commit();
    // This time the record of applied seeds was left in place, so the missing 111 is understood as
    // a deletion and not as an item still to be added.
    rodarMigracao();
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM PLANO WHERE CODIGO = 111")), 0);
}

TEST_F(Cadastros, MigracaoDasFormasDePagamento)
{
    // One payment method before and after the migration. Both arrays follow the column order given
    // in colunas.
    struct Linha {
        int codigo;
        const char *antes[5];   // USAVD, USACR, EXIGE_CAPTURA_CART, SUGERE_CEDULAS, ATIVO (nullptr: NULL)
        const char *depois[5];
    };
    // The first three flags become capital letters, with null, empty or blank turning into "N".
    // SUGERE_CEDULAS is the exception: left unfilled it becomes "S". ATIVO keeps its null. Row 12
    // has blanks and empty texts, row 13 is already in the final form and must not change.
    const Linha linhas[] = {
        {10, {nullptr, nullptr, nullptr, nullptr, nullptr}, {"N", "N", "N", "S", nullptr}},
        {11, {"s", "n", "s", "n", "s"}, {"S", "N", "S", "N", "S"}},
        {12, {" ", "", " ", "", "N"}, {"N", "N", "N", "S", "N"}},
        {13, {"S", "S", "N", "S", "S"}, {"S", "S", "N", "S", "S"}},
    };
    const char *colunas[] = {"USAVD", "USACR", "EXIGE_CAPTURA_CART", "SUGERE_CEDULAS", "ATIVO"};
    // Emptied so that 13 is the highest code afterwards. The method the migration creates then
    // gets 14, the start of the "14TNNNS" expected below; the rest is its type and four flags.
    c().execute(QStringLiteral("DELETE FROM FORMA_PAGAMENTO"));
    for (const Linha &l : linhas) {
        QVariantHash v{{QStringLiteral("CODIGO"), l.codigo}, {QStringLiteral("DESCRICAO"), QStringLiteral("F%1").arg(l.codigo)}};
        for (int i = 0; i < 5; ++i)
            v.insert(QLatin1String(colunas[i]), l.antes[i] ? QVariant(QString::fromLatin1(l.antes[i])) : QVariant());
        teste::InserirMinimo(c(), QStringLiteral("FORMA_PAGAMENTO"), v, QStringLiteral("X"));
    }
    c().commit();
    rodarMigracao();
    for (const Linha &l : linhas)
        for (int i = 0; i < 5; ++i) {
            // A column name cannot be a bound parameter, so it is put into the text; the value
            // still is bound.
            const QVariant valor = um(QStringLiteral("SELECT %1 FROM FORMA_PAGAMENTO WHERE CODIGO = :C").arg(QLatin1String(colunas[i])),
                                      {{"C", l.codigo}});
            if (l.depois[i])
                EXPECT_EQ(valor.toString().trimmed(), QString::fromLatin1(l.depois[i])) << l.codigo << colunas[i];
            else
                EXPECT_TRUE(valor.isNull()) << l.codigo << colunas[i];
        }
    // "CREDITO CLIENTE", created once with the next code.
    EXPECT_EQ(um(QStringLiteral("SELECT CODIGO || TIPO || GERACR || USAVD || USACR || ATIVO FROM FORMA_PAGAMENTO "
                                "WHERE USA_CREDITO_CLIENTE = 'S'")).toString(),
              QStringLiteral("14TNNNS"));
    // A second run must find the method it created before and not add another under code 15.
    rodarMigracao();
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM FORMA_PAGAMENTO WHERE DESCRICAO = 'CREDITO CLIENTE'")), 1);
}

TEST_F(Cadastros, CaixaGeralEItensEmUsoNaoMudamNemSaem)
{
    TCadastroFinanceiro cad(*dados);
    // These checks return an optional refusal: a value carries the message for the user, empty
    // means allowed.
    const auto recusa = TCadastroFinanceiro::PodeAlterarConta(1);
    ASSERT_TRUE(recusa);
    EXPECT_EQ(recusa->mensagem, QStringLiteral("Não é permitido alterar o caixa geral!"));
    financeiro::Conta geral{1, QStringLiteral("OUTRO NOME"), QStringLiteral("X"), QStringLiteral("S"), 1};
    // Saving and deleting apply the rule themselves, not just the check the screen asks for, and
    // the name stays as it was.
    EXPECT_THROW(cad.GravarConta(geral), std::runtime_error);
    EXPECT_THROW(cad.ExcluirConta(1), std::runtime_error);
    EXPECT_EQ(um(QStringLiteral("SELECT DESCRICAO FROM CONTAS WHERE CODIGO = 1")).toString(), QStringLiteral("CAIXA GERAL"));

    // Code 0 asks for a new account. The save returns the code it gave, and the name is stored in
    // capitals.
    const int banco = cad.GravarConta({0, QStringLiteral("banco do brasil"), QStringLiteral("B"), QStringLiteral("S"), 0});
    EXPECT_GT(banco, 1);
    EXPECT_EQ(um(QStringLiteral("SELECT DESCRICAO FROM CONTAS WHERE CODIGO = :C"), {{"C", banco}}).toString(), QStringLiteral("BANCO DO BRASIL"));
    struct Uso {
        const char *sql;
        const char *tabela;
    };
    // Two tables that can point at an account, one through a payment method and one through a
    // receipt. The refusal has to name the table in which the account is used.
    const Uso usos[] = {
        {"UPDATE FORMA_PAGAMENTO SET FKCONTADESTINO = :C WHERE CODIGO = 2", "FORMA_PAGAMENTO"},
        {"INSERT INTO CRRECEBIMENTO (CODIGO, FKCONTA) VALUES (900, :C)", "CRRECEBIMENTO"},
    };
    for (const Uso &u : usos) {
        c().execute(QString::fromLatin1(u.sql), {{"C", banco}});
        c().commit();
        const auto r = cad.PodeExcluirConta(banco);
        ASSERT_TRUE(r) << u.tabela;
        EXPECT_TRUE(r->mensagem.contains(QLatin1String(u.tabela))) << r->mensagem.toStdString();
        EXPECT_THROW(cad.ExcluirConta(banco), std::runtime_error);
        // Removes the use just tested, so that the next case is refused for its own table and the
        // account is free for the real deletion after the loop.
        c().execute(QStringLiteral("UPDATE FORMA_PAGAMENTO SET FKCONTADESTINO = NULL"));
        c().execute(QStringLiteral("DELETE FROM CRRECEBIMENTO"));
        c().commit();
    }
    // Nothing refers to the account any more, so the same call that threw in the loop now deletes
    // it.
    cad.ExcluirConta(banco);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CONTAS WHERE CODIGO = :C"), {{"C", banco}}), 0);

    // Chart items: the card-fee item is the company's; a new item without a name is refused.
    const auto plano = cad.PodeExcluirPlano(151);
    ASSERT_TRUE(plano);
    EXPECT_TRUE(plano->mensagem.contains(QLatin1String("EMPRESA")));
    // The name holds a single blank, which counts as missing.
    EXPECT_EQ(TCadastroFinanceiro::ValidarPlano({0, QStringLiteral("C"), QString(), QStringLiteral(" "), QString(), QString()})->mensagem,
              QStringLiteral("Digite o Descrição!"));
    // The new item gets a code above the seeded range. It is sent with a subgroup, but its group
    // is REC, so the subgroup is dropped and stored as null.
    const int item = cad.GravarPlano({0, QStringLiteral("C"), QStringLiteral("1.01.01.01.01.0001-1"), QStringLiteral("vendas a prazo"),
                                      QStringLiteral("REC"), QStringLiteral("GERAIS")});
    EXPECT_GT(item, 166);
    EXPECT_TRUE(um(QStringLiteral("SELECT SUBGRUPO_DRE FROM PLANO WHERE CODIGO = :C"), {{"C", item}}).isNull())
        << "a subgroup only for operating expenses";
    // One cash row booked to the item is enough to keep it from being deleted.
    inserir(c(), QStringLiteral("CAIXA"), {{"CODIGO", 1}, {"FKPLANO", item}, {"EMPRESA", 1}});
    c().commit();
    EXPECT_TRUE(cad.PodeExcluirPlano(item)->mensagem.contains(QLatin1String("CAIXA")));
}

TEST_F(Cadastros, BuscasPorCodigoNomeETipo)
{
    TCadastroFinanceiro cad(*dados);
    cad.GravarConta({0, QStringLiteral("SUBCAIXA 2"), QStringLiteral("S"), QStringLiteral("S"), 0});
    cad.GravarConta({0, QStringLiteral("CAIXA LOJA"), QStringLiteral("X"), QStringLiteral("S"), 0});
    const int doze = 12;
    // Inserted directly, because the test needs a known code, while GravarConta picks its own.
    inserir(c(), QStringLiteral("CONTAS"), {{"CODIGO", doze}, {"DESCRICAO", "COFRE"}, {"TIPO", "C"}});
    c().commit();
    using financeiro::ConsultaContas;
    EXPECT_EQ(lista(ConsultaContas(ColunaBusca::Codigo, true, QStringLiteral("12"), false)), QStringList{QStringLiteral("12")});
    // A code search takes whole numbers only; any other text finds nothing, instead of being run
    // as part of the condition.
    EXPECT_TRUE(lista(ConsultaContas(ColunaBusca::Codigo, true, QStringLiteral("1' OR '1'='1"), false)).isEmpty());
    // The last argument chooses between names that begin with the text (false) and names that
    // contain it (true), which is what adds SUBCAIXA 2 below. Upper and lower case make no
    // difference.
    EXPECT_EQ(lista(ConsultaContas(ColunaBusca::Descricao, true, QStringLiteral("cai"), false)).size(), 2) << "CAIXA GERAL, CAIXA LOJA";
    EXPECT_EQ(lista(ConsultaContas(ColunaBusca::Descricao, true, QStringLiteral("CAI"), true)).size(), 3) << "and SUBCAIXA 2";
    EXPECT_EQ(lista(ConsultaContas(ColunaBusca::Descricao, true, QStringLiteral("%"), false)).size(), 0) << "a typed % is text";
    // The lower-case letter still finds SUBCAIXA 2, the one account of type S.
    EXPECT_EQ(lista(ConsultaContas(ColunaBusca::Tipo, true, QStringLiteral("s"), false)).size(), 1);
    const QStringList todas = lista(ConsultaContas(ColunaBusca::Codigo, false, QString(), false));
    // Highest code first, compared as numbers: as text, 12 would come after the single-digit codes
    // above 1.
    EXPECT_EQ(todas.front(), QStringLiteral("12")) << "descending";
    // The chart's searches: by type letter and by name prefix only.
    using financeiro::ConsultaPlano;
    EXPECT_EQ(lista(ConsultaPlano(ColunaBusca::Tipo, true, QStringLiteral("C"))).size(), 2);
    EXPECT_EQ(lista(ConsultaPlano(ColunaBusca::Descricao, true, QStringLiteral("JUROS"))), (QStringList{QStringLiteral("152"), QStringLiteral("155")}));
    // JUROS RECEBIDOS contains the word but does not begin with it.
    EXPECT_TRUE(lista(ConsultaPlano(ColunaBusca::Descricao, true, QStringLiteral("RECEBIDOS"))).isEmpty());
}

TEST_F(Cadastros, FormasOferecidasPorTela)
{
    c().execute(QStringLiteral("DELETE FROM FORMA_PAGAMENTO"));
    struct F {
        int codigo;
        const char *nome, *tipo, *ativo, *usavd, *usacr;
        QVariant parcelas;
    };
    // Each row tests one reason to be offered or left out: flags never filled in, all flags on,
    // inactive, finance only, sale only, and type N.
    const F formas[] = {
        {1, "DINHEIRO", "D", nullptr, nullptr, nullptr, QVariant()},
        {2, "CREDIARIO", "F", "S", "S", "S", 3},
        {3, "INATIVA", "D", "N", "S", "S", 1},
        {4, "SO FINANCEIRO", "Q", "S", "N", "S", 0},
        {5, "SO VENDA", "C", "S", "S", "N", 2},
        {6, "NENHUM", "N", "S", "S", "S", 1},
    };
    for (const F &f : formas)
        teste::InserirMinimo(c(), QStringLiteral("FORMA_PAGAMENTO"),
                             {{QStringLiteral("CODIGO"), f.codigo}, {QStringLiteral("DESCRICAO"), QString::fromLatin1(f.nome)},
                              {QStringLiteral("TIPO"), QString::fromLatin1(f.tipo)},
                              {QStringLiteral("ATIVO"), f.ativo ? QVariant(QString::fromLatin1(f.ativo)) : QVariant()},
                              {QStringLiteral("USAVD"), f.usavd ? QVariant(QString::fromLatin1(f.usavd)) : QVariant()},
                              {QStringLiteral("USACR"), f.usacr ? QVariant(QString::fromLatin1(f.usacr)) : QVariant()},
                              {QStringLiteral("PARCELAS"), f.parcelas}},
                             QStringLiteral("X"));
    c().commit();
    QStringList os;
    for (const auto &f : financeiro::FormasDaOrdemDeServico(c()))
        os << f.descricao + QLatin1Char('/') + QString::number(f.parcelas);
    // Sorted by name. INATIVA is out for being inactive and SO FINANCEIRO for its USAVD of "N".
    // DINHEIRO shows that null flags count as yes and that a null number of instalments becomes 1.
    EXPECT_EQ(os, (QStringList{"CREDIARIO/3", "DINHEIRO/1", "NENHUM/1", "SO VENDA/2"}));
    QStringList fin;
    for (const auto &[codigo, nome] : financeiro::FormasDoFinanceiro(c()))
        fin << nome;
    // Here USACR decides, so SO VENDA is out. CREDIARIO and NENHUM have it on and are active, yet
    // they are missing too: their types, F and N, are not offered on the finance screens.
    EXPECT_EQ(fin, (QStringList{"DINHEIRO", "SO FINANCEIRO"}));

    // What the sale closing does with each method's row (GERACR by TIPO), over the same rows.
    c().execute(QStringLiteral("UPDATE FORMA_PAGAMENTO SET GERACR = 'R'"));
    // Two methods get a GERACR other than "R", to show that they produce nothing at closing
    // whatever their type.
    c().execute(QStringLiteral("UPDATE FORMA_PAGAMENTO SET GERACR = 'X' WHERE CODIGO = 1"));
    c().execute(QStringLiteral("UPDATE FORMA_PAGAMENTO SET GERACR = 'N' WHERE CODIGO = 6"));
    c().commit();
    using lancamentos::Acao;
    // With GERACR "R" the type decides: F and C give instalments, Q gives a cheque and D gives
    // nothing. Code 3 is still in the list, since the query does not look at ATIVO.
    const std::map<int, Acao> esperado{{1, Acao::Nenhuma}, {2, Acao::Parcelas}, {3, Acao::Nenhuma},
                                       {4, Acao::Cheque},  {5, Acao::Parcelas}, {6, Acao::Nenhuma}};
    db::Query q(c());
    q.exec(QStringLiteral("SELECT CODIGO, GERACR, TIPO FROM FORMA_PAGAMENTO ORDER BY CODIGO"));
    while (q.next())
        EXPECT_EQ(lancamentos::AcaoDoPagamento(q.field(1).asString(), q.field(2).asString(), QStringLiteral("N")).acao,
                  esperado.at(int(q.field(0).asInt())))
            << q.field(0).asInt();
}

TEST(FiltrosDaLista, UmaTabela)
{
    struct Caso {
        const char *texto, *decimal, *codigo;
    };
    // The amount filter trims blanks and turns the comma into a point; text that is no plain
    // number, such as one with a thousands point, becomes empty. The code filter accepts digits
    // alone and otherwise gives -1, so that a search by code finds nothing. Leading zeros are kept
    // by both.
    const Caso casos[] = {
        {"12", "12", "12"},          {" 12,50 ", "12.50", "-1"}, {"1.234,5", "", "-1"}, {"", "", "-1"},
        {",5", ".5", "-1"},          {"abc", "", "-1"},          {"1 OR 1=1", "", "-1"}, {"007", "007", "007"},
        {".", "", "-1"},
    };
    for (const Caso &c : casos) {
        EXPECT_EQ(ValorDecimalDoFiltro(QString::fromLatin1(c.texto)), QString::fromLatin1(c.decimal)) << c.texto;
        EXPECT_EQ(CodigoInteiroDoFiltro(QString::fromLatin1(c.texto)), QString::fromLatin1(c.codigo)) << c.texto;
    }
    // Amounts too large for an amount column are out of range (the box refuses them), and give no condition.
    for (const char *fora : {"1234567890123456", "123456789012345678901", "1,1234567890123456789"}) {
        EXPECT_TRUE(ValorDoFiltroForaDaFaixa(QString::fromLatin1(fora))) << fora;
        EXPECT_EQ(ValorDecimalDoFiltro(QString::fromLatin1(fora)), QString()) << fora;
    }
    // Fifteen whole digits fit and sixteen do not. Leading zeros are not counted, and text that is
    // no number is not called out of range, as it gives no condition anyway.
    for (const char *dentro : {"123456789012345", "000000000000000000012,50", "123456789012345,12", "abc", ""})
        EXPECT_FALSE(ValorDoFiltroForaDaFaixa(QString::fromLatin1(dentro))) << dentro;
    EXPECT_EQ(TextoDoFiltro(QStringLiteral("ABCDEF"), 4), QStringLiteral("ABCD"));
    EXPECT_EQ(TextoDoFiltro(QStringLiteral("AB"), 4), QStringLiteral("AB"));
    struct Atraso {
        QDate vencimento, hoje;
        int carencia, dias;
    };
    // Grace only decides whether the title is late. Three days late with three days of grace gives
    // 0, but on the fourth day all 4 days count, not just the one beyond the grace. A title not
    // yet due gives 0 and not a negative number.
    const Atraso atrasos[] = {{QDate(2027, 1, 1), QDate(2027, 1, 11), 0, 10},
                              {QDate(2027, 1, 1), QDate(2027, 1, 4), 3, 0},
                              {QDate(2027, 1, 1), QDate(2027, 1, 5), 3, 4},
                              {QDate(2027, 1, 10), QDate(2027, 1, 1), 0, 0}};
    for (const Atraso &a : atrasos)
        EXPECT_EQ(TDados::DiasAtraso(a.vencimento, a.hoje, a.carencia), a.dias) << a.hoje.toString().toStdString();
    struct Corte {
        const char *valor;
        int casas;
        const char *esperado;
    };
    // Digits are cut, not rounded: 3.339 at two places stays 3.33. Asking for 5 places cuts at
    // two.
    const Corte cortes[] = {{"3.339", 2, "3.33"}, {"3.3399", 3, "3.339"}, {"3.33999", 4, "3.3399"}, {"3.39", 1, "3.3"}, {"3.339", 5, "3.33"}};
    for (const Corte &c : cortes)
        EXPECT_EQ(TDados::Truncar(D(c.valor), c.casas), D(c.esperado)) << c.valor << " " << c.casas;
}
