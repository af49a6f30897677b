// Status transitions per order type and the stock effect of the items.
#include "Apoio.h"

using namespace apoio_os;

// Fixture for moving an order between situations and for what a move brings with it: permissions,
// stamps, events, stock, warranty and commission. Tests prepare an order, call
// MudarStatusPorEspelho with the target letter and compare both the returned record and the stored
// rows. The small readers below fetch the values that are checked again and again.
class Status : public FixtureOS {
protected:
    int statusDe(int tipoOS, const char *letra)
    {
        return conta(QStringLiteral("SELECT FIRST 1 CODIGO FROM OS_STATUS WHERE FK_OS_TIPO = :T AND SITUACAO_ESPELHO = :L ORDER BY ORDEM, CODIGO"),
                     {{"T", tipoOS}, {"L", QString::fromLatin1(letra)}});
    }
    // Reads the stored letter, so a test can tell a refused or undone move from one that was
    // written.
    QString letra(int os) { return texto(QStringLiteral("SELECT SITUACAO FROM OS_MASTER WHERE CODIGO = :C"), {{"C", os}}); }
    int eventos(int os) { return conta(QStringLiteral("SELECT COUNT(*) FROM OS_EVENTO WHERE FK_OS = :C"), {{"C", os}}); }
    // Returns a decimal and not a float, so the stock comparisons are exact.
    db::Decimal qtd(int produto) { return dec(QStringLiteral("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = :P"), {{"P", produto}}); }
};

// Each refusal is checked for three things: success, whether a supervisor would have helped, and
// the exact text.
TEST_F(Status, RecusasComOsTextosExatos)
{
    const int tipoOS = 1;
    ordem(10, "A");
    ordem(11, "F");
    ordem(12, "C");
    // preparo is SQL run and committed before the move, or null for none. faltouSupervisor is true
    // only where repeating the call with authorisation could succeed.
    struct Caso {
        int os;
        const char *destino;
        bool supervisor;
        const char *preparo;
        bool sucesso, faltouSupervisor;
        const char *mensagem;
    };
    // The rows run in order on the same orders, and what a preparo changes stays changed. The only
    // row that succeeds concludes order 10, so it has to stay last; rows placed after it would no
    // longer start from "ABERTA".
    const Caso casos[] = {
        {99, "F", false, nullptr, false, false, "OS nao encontrada!"},
        {12, "A", false, nullptr, false, false, "Transicao de \"CANCELADA\" para \"ABERTA\" nao permitida para este Tipo de OS."},
        {11, "A", false, nullptr, false, true, "A transicao para \"ABERTA\" exige autorizacao do supervisor."},
        {10, "O", false, "DELETE FROM OS_STATUS_TRANSICAO WHERE FK_STATUS_PARA = (SELECT FIRST 1 CODIGO FROM OS_STATUS WHERE FK_OS_TIPO = 1 AND SITUACAO_ESPELHO = 'O')",
         false, false, "Transicao de \"ABERTA\" para \"ORCAMENTO\" nao permitida para este Tipo de OS."},
        {10, "X", false, nullptr, false, false, "Tipo de OS sem status para a situacao \"X\". Revise em OS > Configuracoes > Tipos de OS."},
        // The required column: written in lower case it is checked under its upper-case name.
        {10, "F", false, "UPDATE OS_STATUS_TRANSICAO SET CAMPO_OBRIGATORIO = 'laudo' WHERE FK_STATUS_PARA = 2 AND FK_OS_TIPO = 1",
         false, false, "Preencha o campo LAUDO da OS antes da transicao para \"CONCLUIDA\"."},
        // A name with a blank inside, or one that is no column, is ignored.
        {10, "F", false, "UPDATE OS_STATUS_TRANSICAO SET CAMPO_OBRIGATORIO = 'LAUDO X' WHERE FK_STATUS_PARA = 2 AND FK_OS_TIPO = 1", true, false, ""},
    };
    for (const Caso &k : casos) {
        if (k.preparo) {
            c().execute(QString::fromLatin1(k.preparo));
            c().commit();
        }
        const auto r = TOSController::MudarStatusPorEspelho(k.os, QString::fromLatin1(k.destino), k.supervisor);
        EXPECT_EQ(r.Sucesso, k.sucesso) << k.mensagem;
        EXPECT_EQ(r.FaltouSupervisor, k.faltouSupervisor) << k.mensagem;
        EXPECT_EQ(r.Mensagem, QString::fromLatin1(k.mensagem));
    }
    Q_UNUSED(tipoOS);
    // Filled, the required column lets the move through.
    c().execute(QStringLiteral("UPDATE OS_STATUS_TRANSICAO SET CAMPO_OBRIGATORIO = 'LAUDO' WHERE FK_STATUS_PARA = 2 AND FK_OS_TIPO = 1"));
    ordem(13, "A");
    c().execute(QStringLiteral("UPDATE OS_MASTER SET LAUDO = 'trocada a tela' WHERE CODIGO = 13"));
    c().commit();
    EXPECT_TRUE(TOSController::MudarStatusPorEspelho(13, QStringLiteral("F"), false).Sucesso);
}

// This type has a required custom field, and its absence stops the conclusion. The message shows
// the field's label, while the lookup below goes by its internal name, ESTADO_TELA. Once a value
// is saved, the same move passes.
TEST_F(Status, CampoExtraObrigatorioParaConcluir)
{
    const int cel = tipo("ASSISTENCIA DE CELULARES");
    ordem(10, "A", "0", cel);
    auto r = TOSController::MudarStatusPorEspelho(10, QStringLiteral("F"), false);
    EXPECT_FALSE(r.Sucesso);
    EXPECT_EQ(r.Mensagem, QStringLiteral("Preencha o campo \"Estado da tela na entrada\" (aba Campos Extras da OS) antes de concluir!"));
    const int campo = conta(QStringLiteral("SELECT CODIGO FROM OS_TIPO_CAMPO WHERE FK_OS_TIPO = :T AND NOME = 'ESTADO_TELA'"), {{"T", cel}});
    TOSController::SalvarValorEAV(10, campo, QStringLiteral("L"), QStringLiteral("Riscada"));
    c().commit();
    EXPECT_TRUE(TOSController::MudarStatusPorEspelho(10, QStringLiteral("F"), false).Sucesso);
}

// Asking for the letter the order already has counts as success but must leave no trace: no event,
// and FK_STATUS still null.
TEST_F(Status, MesmaLetraNaoEscreveNadaEAprovacaoCarimbaUmaVez)
{
    ordem(10, "A");
    auto r = TOSController::MudarStatusPorEspelho(10, QStringLiteral("A"), false);
    EXPECT_TRUE(r.Sucesso);
    EXPECT_EQ(eventos(10), 0);
    EXPECT_EQ(conta(QStringLiteral("SELECT COALESCE(FK_STATUS, 0) FROM OS_MASTER WHERE CODIGO = 10")), 0);

    ordem(11, "O");
    // Going from quote to open is the approval: it stamps the date and user 7 and logs an
    // APROVACAO event beside the STATUS one.
    ASSERT_TRUE(TOSController::MudarStatusPorEspelho(11, QStringLiteral("A"), false).Sucesso);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_MASTER WHERE CODIGO = 11 AND DATA_APROVACAO = CURRENT_DATE AND FK_USUARIO_APROVACAO = 7")), 1);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_EVENTO WHERE FK_OS = 11 AND TIPO = 'APROVACAO'")), 1);
    // Moves the stamp to a past date. If the second arrival at "A" stamped again, today's date
    // would replace it and the check below would notice.
    c().execute(QStringLiteral("UPDATE OS_MASTER SET DATA_APROVACAO = '2026-01-01' WHERE CODIGO = 11"));
    c().commit();
    ASSERT_TRUE(TOSController::MudarStatusPorEspelho(11, QStringLiteral("F"), false).Sucesso);
    // Reopening a concluded order needs the supervisor flag, hence true here and false in the
    // moves before it.
    ASSERT_TRUE(TOSController::MudarStatusPorEspelho(11, QStringLiteral("A"), true).Sucesso);
    EXPECT_EQ(texto(QStringLiteral("SELECT DATA_APROVACAO FROM OS_MASTER WHERE CODIGO = 11")), QStringLiteral("2026-01-01"));
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_EVENTO WHERE FK_OS = 11 AND TIPO = 'APROVACAO'")), 1);
    // The highest CODIGO is the latest event, so this reads the reopening and not the earlier
    // moves.
    EXPECT_EQ(texto(QStringLiteral("SELECT FIRST 1 STATUS_DE || '>' || STATUS_PARA FROM OS_EVENTO WHERE FK_OS = 11 AND TIPO = 'STATUS' ORDER BY CODIGO DESC")),
              QStringLiteral("CONCLUIDA>ABERTA"));
}

// Follows stock through conclude, reopen, conclude again and invoice. The written-off mark on each
// item decides whether it moves, which keeps a repeated step from taking or returning the same
// goods twice.
TEST_F(Status, ConcluirBaixaKitGradeEGarantiaReabrirDevolve)
{
    produto(1, "20");
    produto(2, "20");
    produto(3, "5", "S");  // kit: 2 x 1 + 1 x 2
    produto(4, "0");
    produto(5, "7");
    inserir(c(), QStringLiteral("PRODUTO_COMPOSICAO"), {{"FK_PRODUTO", 3}, {"ID_PRODUTO", 1}, {"QUANTIDADE", D("2")}});
    inserir(c(), QStringLiteral("PRODUTO_COMPOSICAO"), {{"FK_PRODUTO", 3}, {"ID_PRODUTO", 2}, {"QUANTIDADE", D("1")}});
    inserir(c(), QStringLiteral("PRODUTO_GRADE"), {{"CODIGO", 40}, {"FK_PRODUTO", 5}, {"QTD", D("4")}});
    c().commit();
    ordem(10, "A");
    // Three kits take 3 x 2 = 6 of product 1 and 3 x 1 = 3 of product 2, so 20 becomes 14 and 17.
    // The kit's own stock stays at 5. The 90 is the item's warranty in days, which the order takes
    // over.
    item(10, "P", 3, "3", "30", 0, 0, "N", 90);
    // Product 4 starts at 0 and must end at -2: lack of stock does not block the conclusion.
    item(10, "M", 4, "2", "4");
    // An item with a grade moves two balances, the product's from 7 to 6 and the grade's from 4 to
    // 3.
    item(10, "P", 5, "1", "9", 0, 40);
    // A service that names product 1. It must not move stock; otherwise product 1 would end at 13
    // and not 14.
    item(10, "S", 1, "1", "50", 70);
    // No product 777 exists. The item is marked as written off all the same, and the move does not
    // fail.
    const int apagado = item(10, "P", 777, "1", "1");
    auto r = TOSController::MudarStatusPorEspelho(10, QStringLiteral("F"), false);
    ASSERT_TRUE(r.Sucesso) << r.Mensagem.toStdString();
    EXPECT_EQ(qtd(1), D("14"));
    EXPECT_EQ(qtd(2), D("17"));
    EXPECT_EQ(qtd(3), D("5"));
    EXPECT_EQ(qtd(4), D("-2"));
    EXPECT_EQ(qtd(5), D("6"));
    EXPECT_EQ(dec(QStringLiteral("SELECT QTD FROM PRODUTO_GRADE WHERE CODIGO = 40")), D("3"));
    EXPECT_TRUE(TOSController::ItemComEstoqueBaixado(apagado));
    EXPECT_EQ(conta(QStringLiteral("SELECT GARANTIA_DIAS FROM OS_MASTER WHERE CODIGO = 10")), 90);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_MASTER WHERE CODIGO = 10 AND GARANTIA_FIM = CURRENT_DATE + 90")), 1);

    // Reopen (supervisor) and conclude again: each item moves once more, no more.
    ASSERT_TRUE(TOSController::MudarStatusPorEspelho(10, QStringLiteral("A"), true).Sucesso);
    EXPECT_EQ(qtd(1), D("20"));
    EXPECT_EQ(qtd(4), D("0"));
    // Reopening also clears the end of the warranty, which runs from the conclusion.
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_MASTER WHERE CODIGO = 10 AND GARANTIA_FIM IS NULL")), 1);
    ASSERT_TRUE(TOSController::MudarStatusPorEspelho(10, QStringLiteral("F"), false).Sucesso);
    EXPECT_EQ(qtd(1), D("14"));
    EXPECT_EQ(qtd(2), D("17"));

    // Parts added after the conclusion are written off when the order is invoiced.
    item(10, "P", 2, "1", "3");
    ASSERT_TRUE(TOSController::MudarStatusPorEspelho(10, QStringLiteral("I"), false).Sucesso);
    EXPECT_EQ(qtd(2), D("16"));
    EXPECT_EQ(qtd(1), D("14"));
}

// The letter, stamps, events and stock belong to one transaction, so an error in the stock write
// must undo the whole move and come back as a message, not as an exception.
TEST_F(Status, FalhaDeEstoqueDesfazLetraCarimbosEEventos)
{
    produto(1, "20");
    ordem(10, "A");
    item(10, "P", 1, "1", "10");
    // A trigger standing for a failing stock write: the whole move goes back.
    c().execute(QStringLiteral("CREATE EXCEPTION EX_TESTE_OS 'estoque travado'"));
    c().commit();
    // Created before the order but after the product, and fired only by updates of PRODUTO, so the
    // setup passes and the first stock write fails.
    c().execute(QStringLiteral("CREATE TRIGGER TR_TESTE_OS FOR PRODUTO BEFORE UPDATE AS BEGIN EXCEPTION EX_TESTE_OS; END"));
    c().commit();
    auto r = TOSController::MudarStatusPorEspelho(10, QStringLiteral("F"), false);
    EXPECT_FALSE(r.Sucesso);
    EXPECT_TRUE(r.Mensagem.startsWith(QStringLiteral("Falha na transicao de status: "))) << r.Mensagem.toStdString();
    EXPECT_EQ(letra(10), QStringLiteral("A"));
    EXPECT_EQ(eventos(10), 0);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_DETALHE WHERE ESTOQUE_BAIXADO = 'S'")), 0);
    // FK_STATUS and the warranty are null again, as they were before the attempt.
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_MASTER WHERE CODIGO = 10 AND FK_STATUS IS NULL AND GARANTIA_DIAS IS NULL")), 1);
}

// The order type decides whether parts move stock. With the setting off the conclusion still
// succeeds, the balance stays at 20 and the item is not marked as written off.
TEST_F(Status, TipoQueNaoMovimentaEstoqueNaoMove)
{
    produto(1, "20");
    c().execute(QStringLiteral("UPDATE OS_TIPO SET MOVIMENTA_ESTOQUE = 'N' WHERE CODIGO = 1"));
    c().commit();
    ordem(10, "A");
    item(10, "P", 1, "3", "10");
    ASSERT_TRUE(TOSController::MudarStatusPorEspelho(10, QStringLiteral("F"), false).Sucesso);
    EXPECT_EQ(qtd(1), D("20"));
    EXPECT_FALSE(TOSController::ItemComEstoqueBaixado(conta(QStringLiteral("SELECT MAX(CODIGO) FROM OS_DETALHE"))));
}

// The supervisor check comes first, so the call without authorisation reports only that. With
// authorisation the paid commission is found, and no flag can override it.
TEST_F(Status, ComissaoPagaImpedeReabrirDepoisDoSupervisor)
{
    ordem(10, "F");
    // A commission paid in full, value 5 and paid 5, tied to the order by FK_OS and by the order
    // number inside DOC.
    inserir(c(), QStringLiteral("CPAGAR"), {{"CODIGO", 900}, {"DOC", "OSCOM10"}, {"FK_OS", 10}, {"VALOR", D("5")}, {"VLPAGO", D("5")}, {"FKFORNECE", 70}});
    c().commit();
    auto r = TOSController::MudarStatusPorEspelho(10, QStringLiteral("A"), false);
    EXPECT_TRUE(r.FaltouSupervisor);
    r = TOSController::MudarStatusPorEspelho(10, QStringLiteral("A"), true);
    EXPECT_FALSE(r.Sucesso);
    EXPECT_EQ(r.Mensagem, QStringLiteral("Esta OS tem comissao de tecnico ja paga no Contas a Pagar. Estorne a baixa da comissao antes de "
                                         "cancelar/reabrir a OS."));
    EXPECT_EQ(letra(10), QStringLiteral("F"));
}

// Unlike a stock failure, a commission failure does not undo the move. The order stays concluded,
// and the caller learns of the problem only from AvisoComissao, so that field must be looked at
// even on success.
TEST_F(Status, ComissaoQueFalhaDeixaAMudancaEAvisa)
{
    ordem(10, "A");
    item(10, "S", 0, "1", "100", 70);
    // Without this sequence the payable for the technician cannot get its key, which makes the
    // commission step fail.
    c().execute(QStringLiteral("DROP SEQUENCE GEN_CPAGAR_ID"));
    c().commit();
    const auto r = TOSController::MudarStatusPorEspelho(10, QStringLiteral("F"), false);
    EXPECT_TRUE(r.Sucesso);
    EXPECT_TRUE(r.AvisoComissao.startsWith(QStringLiteral("Falha ao lancar comissao da OS 10: "))) << r.AvisoComissao.toStdString();
    EXPECT_EQ(letra(10), QStringLiteral("F"));
}

// Seeding twice must leave the same five statuses and seven transitions, two of them reserved for
// a supervisor. The move at the end shows that the seeded rows are enough for an order of the new
// type to work.
TEST_F(Status, SemearDaAUmTipoSemStatusOsCincoEAsSete)
{
    inserir(c(), QStringLiteral("OS_TIPO"), {{"CODIGO", 900}, {"DESCRICAO", "NOVO"}});
    c().commit();
    TOSController::SemearStatusPadrao(900);
    TOSController::SemearStatusPadrao(900);
    c().commit();
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_STATUS WHERE FK_OS_TIPO = 900")), 5);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_STATUS_TRANSICAO WHERE FK_OS_TIPO = 900")), 7);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_STATUS_TRANSICAO WHERE FK_OS_TIPO = 900 AND EXIGE_SUPERVISOR = 'S'")), 2);
    ordem(10, "O", "0", 900);
    EXPECT_TRUE(TOSController::MudarStatusPorEspelho(10, QStringLiteral("A"), false).Sucesso);
}

// Both guards compare what the order total would become with what was already received. Here the
// total is 300, the item 100 and the amount received 250.
TEST_F(Status, GuardasDeExcluirEReduzirItem)
{
    ordem(10, "A", "300");
    const int i100 = item(10, "P", 0, "1", "100");
    inserir(c(), QStringLiteral("OS_PAGAMENTO"), {{"CODIGO", 1}, {"FK_OS", 10}, {"VALOR", D("250")}, {"SITUACAO", "A"}});
    c().commit();
    QString msg;
    EXPECT_FALSE(TOSController::PodeExcluirItemOS(10, i100, msg));
    EXPECT_EQ(msg, QString::fromUtf8("Esta O.S já tem R$ 250,00 recebido ou parcelado.\r\n\r\nExcluir este item deixaria o total da O.S em R$ 200,00, "
                                     "menor que o valor já recebido.\r\nEstorne o recebimento na aba Financeiro antes de excluir o item."));
    // The amount passed is the item's new value, not the reduction: 300 - 100 + 40 = 240 is below
    // 250 and is refused, while a value of 100 keeps the total at 300 and passes.
    EXPECT_FALSE(TOSController::PodeReduzirItemOS(10, i100, D("40"), msg));
    EXPECT_TRUE(TOSController::PodeReduzirItemOS(10, i100, D("100"), msg));
    // Removing the item leaves exactly 200, equal to the amount received. Only a total below that
    // amount is refused, so this passes.
    c().execute(QStringLiteral("UPDATE OS_PAGAMENTO SET VALOR = 200"));
    c().commit();
    EXPECT_TRUE(TOSController::PodeExcluirItemOS(10, i100, msg)) << msg.toStdString();
    c().execute(QStringLiteral("UPDATE OS_MASTER SET SITUACAO = 'F'"));
    // With nothing received the money rule cannot refuse, so the refusal below comes from the
    // concluded state. That state blocks deleting an item but not reducing one.
    c().execute(QStringLiteral("UPDATE OS_PAGAMENTO SET VALOR = 0"));
    c().commit();
    EXPECT_FALSE(TOSController::PodeExcluirItemOS(10, i100, msg));
    EXPECT_TRUE(msg.startsWith(QString::fromUtf8("Esta O.S já está CONCLUÍDA")));
    EXPECT_TRUE(TOSController::PodeReduzirItemOS(10, i100, D("50"), msg));
}
