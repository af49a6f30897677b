// The register of order types: labels, defaults, checks, saving and the delete of a type.
#include "Apoio.h"
#include "services/orders/OSTiposEditor.h"

using namespace apoio_os;
using namespace os;

namespace {

// Exercises the rules for the rows of an order type (the type itself, statuses, transitions, extra
// fields, checklists and their items) without a screen. A row travels as a QVariantHash:
// NovaLinhaTipoOS fills in defaults, the test inserts its fields, GravarLinhaTipoOS checks and
// stores them, and the code is then read from the same hash. Refusals arrive as
// std::runtime_error, which recusa turns into text for comparison. Changes made by direct SQL are
// committed before the rules are called again. The delete hook AntesDeExcluirLinhaDoTipoOS is
// global, so TearDown has to clear it.
class Tipos : public FixtureOS {
protected:
    void TearDown() override
    {
        // Cleared here as well as in the test that sets it, because a failed ASSERT leaves that
        // test early and the throwing hook would reach the next one.
        AntesDeExcluirLinhaDoTipoOS = nullptr;
        FixtureOS::TearDown();
    }
    // Returns an empty text when f does not throw, so comparing with a message also fails if the
    // refusal never came. Exceptions not derived from std::runtime_error pass through and fail the
    // test.
    QString recusa(const std::function<void()> &f)
    {
        try {
            f();
        } catch (const std::runtime_error &e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }
    // GravarLinhaTipoOS returns true for an inserted row and false for a changed one, so the check
    // proves a new type was made. The text is read as Latin-1, so callers pass plain ASCII.
    int novoTipo(const char *descricao)
    {
        QVariantHash l = NovaLinhaTipoOS(TListaTipoOS::Tipo, 0);
        l.insert("DESCRICAO", QString::fromLatin1(descricao));
        EXPECT_TRUE(GravarLinhaTipoOS(TListaTipoOS::Tipo, l, 0));
        return l.value("CODIGO").toInt();
    }
    // MIN makes the choice definite when a type has several statuses with the same letter: the
    // lowest code wins.
    int status(int tipo, const char *letra) { return conta(QStringLiteral("SELECT MIN(CODIGO) FROM OS_STATUS WHERE FK_OS_TIPO = :T AND SITUACAO_ESPELHO = :L"), {{"T", tipo}, {"L", letra}}); }
};

TEST_F(Tipos, RotulosDasColunasCodificadas)
{
    // Tomar turns typed text into the stored letter; outer spaces and letter case do not matter,
    // and the letter itself is accepted too, as the next line shows.
    EXPECT_EQ(TraducaoTipoDadoOS().Tomar(QString::fromUtf8(" lista de opções ")).toString(), QStringLiteral("L"));
    EXPECT_EQ(TraducaoTipoDadoOS().Tomar(QStringLiteral("n")).toString(), QStringLiteral("N"));
    // Blank input clears the value instead of being refused as an unknown option.
    EXPECT_TRUE(TraducaoTipoDadoOS().Tomar(QStringLiteral("  ")).isNull());
    EXPECT_EQ(recusa([] { TraducaoTipoDadoOS().Tomar(QStringLiteral("X")); }),
              QString::fromUtf8("Tipo do campo inválido. Opções: Texto, Número, Data, Lista de opções"));
    // Mostrar goes the other way, from stored letter to label, and tolerates a padded lower-case
    // letter.
    EXPECT_EQ(TraducaoEspelhoOS().Mostrar(QStringLiteral("f ")), QString::fromUtf8("Concluída"));
    // An unknown stored letter is shown as it is, whereas Tomar refuses unknown input with the
    // list of options.
    EXPECT_EQ(TraducaoEfeitoOS().Mostrar(QStringLiteral("Z")), QStringLiteral("Z"));
    EXPECT_EQ(TraducaoSimNaoOS().Tomar(QString::fromUtf8("NÃO")).toString(), QStringLiteral("N"));
    EXPECT_EQ(recusa([] { TraducaoSimNaoOS().Tomar(QStringLiteral("talvez")); }), QString::fromUtf8("Valor inválido. Opções: Sim, Não"));
}

TEST_F(Tipos, TipoNovoSemeadoUmaVezComSeusPadroes)
{
    const int t = novoTipo("assistencia de relogios");
    EXPECT_EQ(texto(QStringLiteral("SELECT DESCRICAO FROM OS_TIPO WHERE CODIGO = :T"), {{"T", t}}), QStringLiteral("ASSISTENCIA DE RELOGIOS"));
    // Four defaults joined in one text: E, S, N and 30. In SQL a NULL operand makes the whole
    // concatenation NULL, so a missing default fails the comparison as well.
    EXPECT_EQ(texto(QStringLiteral("SELECT NATUREZA_OBJETO || ATIVO || INICIA_ORCAMENTO || VALIDADE_ORCAMENTO_DIAS FROM OS_TIPO WHERE CODIGO = :T"), {{"T", t}}),
              QStringLiteral("ESN30"));
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_STATUS WHERE FK_OS_TIPO = :T"), {{"T", t}}), 5);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_STATUS_TRANSICAO WHERE FK_OS_TIPO = :T"), {{"T", t}}), 7);
    // Saving it again changes it, does not seed twice.
    QVariantHash l{{"CODIGO", t}, {"DESCRICAO", "RELOGIOS"}};
    // False means the row was found and updated. The hash holds only the code and the description,
    // which is enough for a change.
    EXPECT_FALSE(GravarLinhaTipoOS(TListaTipoOS::Tipo, l, 0));
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_STATUS WHERE FK_OS_TIPO = :T"), {{"T", t}}), 5);
    l.insert("DESCRICAO", "  ");
    EXPECT_EQ(recusa([&] { GravarLinhaTipoOS(TListaTipoOS::Tipo, l, 0); }), QStringLiteral("Informe a descricao do Tipo de OS!"));
}

TEST_F(Tipos, CampoExtraLimpaNomeERotulo)
{
    // ROTULO is left unset, so it takes the cleaned name. An OBRIGATORIO of "x" is stored as N,
    // which with the default type C and active S gives CNS.
    QVariantHash l = NovaLinhaTipoOS(TListaTipoOS::Campo, 1);
    l.insert("NOME", " modelo do aparelho ");
    l.insert("OBRIGATORIO", "x");
    GravarLinhaTipoOS(TListaTipoOS::Campo, l, 1);
    EXPECT_EQ(texto(QStringLiteral("SELECT NOME || '|' || ROTULO || '|' || TIPO_DADO || OBRIGATORIO || ATIVO FROM OS_TIPO_CAMPO WHERE CODIGO = :C"),
                    {{"C", l.value("CODIGO")}}),
              QStringLiteral("MODELO_DO_APARELHO|MODELO_DO_APARELHO|CNS"));
    QVariantHash v{{"NOME", " "}};
    EXPECT_EQ(recusa([&] { ValidarLinhaTipoOS(TListaTipoOS::Campo, v, 1); }), QStringLiteral("Informe o nome do campo!"));
    // The name is now acceptable, so the check gets as far as the data type.
    v = {{"NOME", "a"}, {"TIPO_DADO", "X"}};
    EXPECT_EQ(recusa([&] { ValidarLinhaTipoOS(TListaTipoOS::Campo, v, 1); }), QStringLiteral("Tipo de dado invalido! Use C=texto, N=numero, D=data, L=lista."));
}

TEST_F(Tipos, StatusDeSistema)
{
    const int aberta = status(1, "A");
    // The lower-case "a" counts as the status's own letter A, so this save is no change of letter
    // and passes. Description, order and letter read back joined as EM BANCADA9A.
    QVariantHash l{{"CODIGO", aberta}, {"FK_OS_TIPO", 1}, {"DESCRICAO", "EM BANCADA"}, {"ORDEM", 9}, {"SITUACAO_ESPELHO", "a"}};
    GravarLinhaTipoOS(TListaTipoOS::Status, l, 1);
    EXPECT_EQ(texto(QStringLiteral("SELECT DESCRICAO || ORDEM || SITUACAO_ESPELHO FROM OS_STATUS WHERE CODIGO = :C"), {{"C", aberta}}),
              QStringLiteral("EM BANCADA9A"));
    // F is a valid letter, so only the rule that a system status keeps its letter can refuse it.
    l.insert("SITUACAO_ESPELHO", "F");
    EXPECT_EQ(recusa([&] { GravarLinhaTipoOS(TListaTipoOS::Status, l, 1); }),
              QStringLiteral("Status de sistema: o espelho de situacao nao pode ser alterado!"));
    EXPECT_EQ(recusa([&] { ExcluirLinhaTipoOS(TListaTipoOS::Status, aberta); }), QStringLiteral("Status de sistema nao pode ser excluido!"));
    // Z is outside the accepted letters, and ValidarLinhaTipoOS reports that without a save.
    l.insert("SITUACAO_ESPELHO", "Z");
    EXPECT_EQ(recusa([&] { ValidarLinhaTipoOS(TListaTipoOS::Status, l, 1); }),
              QStringLiteral("Espelho invalido! Use O=orcamento, A=aberta, F=concluida, C=cancelada, I=faturada."));
    // A status of the user's own may change letter and be deleted.
    QVariantHash meu = NovaLinhaTipoOS(TListaTipoOS::Status, 1);
    meu.insert("DESCRICAO", "AGUARDANDO PECA");
    GravarLinhaTipoOS(TListaTipoOS::Status, meu, 1);
    meu.insert("SITUACAO_ESPELHO", "O");
    GravarLinhaTipoOS(TListaTipoOS::Status, meu, 1);
    // Called without recusa: a refusal here would escape as an exception and fail the test.
    ExcluirLinhaTipoOS(TListaTipoOS::Status, meu.value("CODIGO").toInt());
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_STATUS WHERE CODIGO = :C"), {{"C", meu.value("CODIGO")}}), 0);
}

TEST_F(Tipos, TransicoesRecusadas)
{
    // A second type supplies a status that exists but belongs elsewhere, which the two ownership
    // cases below need.
    const int outro = novoTipo("OUTRO");
    const int a = status(1, "A"), f = status(1, "F"), deOutro = status(outro, "F");
    // Each case breaks a single rule and keeps the rest valid: a missing code, equal ends, a
    // foreign DE, a foreign PARA, and a bad effect on a valid pair. The message therefore
    // identifies the rule that fired.
    struct Caso {
        int de, para;
        const char *efeito;
        const char *msg;
    } casos[] = {
        {0, f, "N", "Informe os codigos dos status DE e PARA (aba Status)!"},
        {a, a, "N", "Status DE e PARA devem ser diferentes!"},
        {deOutro, a, "N", "Status DE nao pertence a este Tipo de OS!"},
        {a, deOutro, "N", "Status PARA nao pertence a este Tipo de OS!"},
        {a, f, "X", "Efeito de estoque invalido! Use N=nenhum, B=baixa, E=estorno."},
    };
    for (const auto &k : casos) {
        // Built anew for each case, so nothing a previous call wrote into the row carries over.
        QVariantHash l{{"FK_OS_TIPO", 1}, {"FK_STATUS_DE", k.de}, {"FK_STATUS_PARA", k.para}, {"EFEITO_ESTOQUE", k.efeito}};
        EXPECT_EQ(recusa([&] { GravarLinhaTipoOS(TListaTipoOS::Transicao, l, 1); }), QLatin1String(k.msg));
    }
    // Lower-case "b" is stored as B, and "?" for the supervisor flag falls back to N.
    QVariantHash ok{{"FK_OS_TIPO", 1}, {"FK_STATUS_DE", a}, {"FK_STATUS_PARA", f}, {"EFEITO_ESTOQUE", "b"}, {"EXIGE_SUPERVISOR", "?"}};
    GravarLinhaTipoOS(TListaTipoOS::Transicao, ok, 1);
    EXPECT_EQ(texto(QStringLiteral("SELECT EFEITO_ESTOQUE || EXIGE_SUPERVISOR FROM OS_STATUS_TRANSICAO WHERE CODIGO = :C"), {{"C", ok.value("CODIGO")}}),
              QStringLiteral("BN"));
}

TEST_F(Tipos, ExclusaoDeTipoRecusada)
{
    // RecusaExclusaoTipoOS returns the reason as text, and an empty text when the type may be
    // deleted.
    EXPECT_EQ(RecusaExclusaoTipoOS(1), QString::fromUtf8("O tipo GERAL é o padrão de fábrica do sistema e não pode ser excluído!"));
    const int t = novoTipo("USADO");
    ordem(1, "A", "0", t);
    ordem(2, "A", "0", t);
    EXPECT_EQ(recusa([&] { ExcluirLinhaTipoOS(TListaTipoOS::Tipo, t); }),
              QString::fromUtf8("Este tipo tem 2 OS vinculada(s) e não pode ser excluído!\r\nDesmarque \"Tipo ativo\" para aposentá-lo."));
    // The two orders go first; otherwise the refusal for linked orders could hide the one for a
    // company default tested next.
    c().execute(QStringLiteral("DELETE FROM OS_MASTER"));
    c().commit();
    DefinirPadraoEmpresaOS(1, t);
    EXPECT_EQ(TipoPadraoDaEmpresaOS(1), t);
    EXPECT_EQ(recusa([&] { ExcluirTipoOS(t); }), QString::fromUtf8("Este tipo é o PADRÃO de uma empresa! Defina outro padrão antes de excluir."));
    // A company without a default counts as type 1, and an order without a type too.
    c().execute(QStringLiteral("UPDATE EMPRESA SET FK_OS_TIPO_PADRAO = NULL"));
    c().commit();
    EXPECT_EQ(TipoPadraoDaEmpresaOS(1), 1);
    EXPECT_EQ(RecusaExclusaoTipoOS(t), QString());
    // Order 3 then loses its type. It counts as an order of type 1, so it must not block the
    // deletion of t.
    ordem(3, "A", "0", 1);
    c().execute(QStringLiteral("UPDATE OS_MASTER SET FK_OS_TIPO = NULL"));
    c().commit();
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_MASTER WHERE COALESCE(FK_OS_TIPO, 1) = 1")), 1);
    EXPECT_EQ(RecusaExclusaoTipoOS(t), QString());
}

TEST_F(Tipos, TipoInativoNaoViraPadrao)
{
    const int t = novoTipo("INATIVO");
    // Switched off directly in the table, so that only the rule in DefinirPadraoEmpresaOS is under
    // test.
    c().execute(QStringLiteral("UPDATE OS_TIPO SET ATIVO = 'N' WHERE CODIGO = :T"), {{"T", t}});
    c().commit();
    EXPECT_EQ(recusa([&] { DefinirPadraoEmpresaOS(1, t); }), QString::fromUtf8("Tipo INATIVO não pode ser o padrão da empresa!"));
    // The refused call left the company's default as it was.
    EXPECT_EQ(TipoPadraoDaEmpresaOS(1), 1);
}

TEST_F(Tipos, ExclusaoLevaAsListasOuNadaSeFalhar)
{
    const int t = novoTipo("COMPLETO");
    QVariantHash campo = NovaLinhaTipoOS(TListaTipoOS::Campo, t);
    campo.insert("NOME", "cor");
    GravarLinhaTipoOS(TListaTipoOS::Campo, campo, t);
    // A value filled in for the extra field, tied to the type only through FK_TIPO_OS_CAMPO;
    // deleting the type has to reach it through the field.
    inserir(c(), QStringLiteral("OS_CAMPO_VALOR"), {{"CODIGO", 1}, {"FK_OS", 77}, {"FK_TIPO_OS_CAMPO", campo.value("CODIGO")}, {"VALOR", "AZUL"}});
    c().commit();
    QVariantHash tpl = NovaLinhaTipoOS(TListaTipoOS::Template, t);
    tpl.insert("DESCRICAO", "ENTRADA");
    GravarLinhaTipoOS(TListaTipoOS::Template, tpl, t);
    // An item needs its checklist's code as third argument, so the checklist is saved first.
    QVariantHash it = NovaLinhaTipoOS(TListaTipoOS::Item, t, tpl.value("CODIGO").toInt());
    it.insert("DESCRICAO", "LIGA?");
    GravarLinhaTipoOS(TListaTipoOS::Item, it, t);

    // Adds up the rows of all seven tables in one number. RDB$DATABASE has exactly one row in
    // Firebird, so the query returns one sum. OS_CAMPO_VALOR is counted unfiltered, which works
    // because this test inserts its only row.
    auto linhasDoTipo = [&] {
        return conta(QStringLiteral("SELECT (SELECT COUNT(*) FROM OS_TIPO WHERE CODIGO = :T) + (SELECT COUNT(*) FROM OS_STATUS WHERE FK_OS_TIPO = :T)"
                                    " + (SELECT COUNT(*) FROM OS_STATUS_TRANSICAO WHERE FK_OS_TIPO = :T) + (SELECT COUNT(*) FROM OS_TIPO_CAMPO WHERE FK_OS_TIPO = :T)"
                                    " + (SELECT COUNT(*) FROM OS_CAMPO_VALOR) + (SELECT COUNT(*) FROM OS_CHECKLIST_TEMPLATE WHERE FK_OS_TIPO = :T)"
                                    " + (SELECT COUNT(*) FROM OS_CHECKLIST_TEMPLATE_ITEM WHERE FK_TEMPLATE = :K) FROM RDB$DATABASE"),
                     {{"T", t}, {"K", tpl.value("CODIGO")}});
    };
    // One type, 5 statuses, 7 transitions, one field, one value, one checklist and one item: 17.
    // An ASSERT, because the later comparisons mean nothing if the start is wrong.
    ASSERT_EQ(linhasDoTipo(), 1 + 5 + 7 + 1 + 1 + 1 + 1);
    // Simulates a failure in the middle of the delete. It throws std::runtime_error so that recusa
    // can catch it.
    AntesDeExcluirLinhaDoTipoOS = [] { throw std::runtime_error("falha simulada"); };
    EXPECT_EQ(recusa([&] { ExcluirTipoOS(t); }), QStringLiteral("falha simulada"));
    c().commit(); // a later commit of the shared transaction brings none of those deletes
    EXPECT_EQ(linhasDoTipo(), 17);
    // Without this the second delete would fail in the same way.
    AntesDeExcluirLinhaDoTipoOS = nullptr;
    ExcluirTipoOS(t);
    EXPECT_EQ(linhasDoTipo(), 0);
}

TEST_F(Tipos, ChecklistItensSeguemOModelo)
{
    // Checklist code 0 means none is selected, and the refusal comes when the row is created,
    // before a save.
    EXPECT_EQ(recusa([] { NovaLinhaTipoOS(TListaTipoOS::Item, 1, 0); }), QStringLiteral("Cadastre/selecione um checklist primeiro!"));
    QVariantHash tpl = NovaLinhaTipoOS(TListaTipoOS::Template, 1);
    EXPECT_EQ(recusa([&] { GravarLinhaTipoOS(TListaTipoOS::Template, tpl, 1); }), QStringLiteral("Informe a descricao do checklist!"));
    tpl.insert("DESCRICAO", "SAIDA");
    GravarLinhaTipoOS(TListaTipoOS::Template, tpl, 1);
    const int k = tpl.value("CODIGO").toInt();
    QVariantHash it = NovaLinhaTipoOS(TListaTipoOS::Item, 1, k);
    EXPECT_EQ(recusa([&] { GravarLinhaTipoOS(TListaTipoOS::Item, it, 1); }), QStringLiteral("Informe a descricao do item do checklist!"));
    for (const char *d : {"LIMPO", "TESTADO"}) {
        QVariantHash i = NovaLinhaTipoOS(TListaTipoOS::Item, 1, k);
        i.insert("DESCRICAO", d);
        GravarLinhaTipoOS(TListaTipoOS::Item, i, 1);
    }
    // Only the checklist is deleted by name; its two saved items, LIMPO and TESTADO, must go with
    // it.
    ExcluirLinhaTipoOS(TListaTipoOS::Template, k);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_CHECKLIST_TEMPLATE_ITEM WHERE FK_TEMPLATE = :K"), {{"K", k}}), 0);
}

} // namespace
