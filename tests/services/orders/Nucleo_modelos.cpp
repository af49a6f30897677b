// Copies, recurring contracts, checklists, custom fields, message texts and the phone to message.
#include "Apoio.h"

#include <thread>

using namespace apoio_os;

// Fixture for copies, contracts, checklists, custom fields, message texts and phones. A test
// writes its rows through the fixture's connection, commits them, calls a static method of
// TOSController and then reads the tables back with conta and texto, so the checks rest on stored
// data as well as on the returned value. The two-connection test further down does not use this
// fixture, because it opens its own connections.
class Modelos : public FixtureOS {
protected:
    // Writes one recurring contract for the given model order. ATIVO is set to "S" here without a
    // choice, so a contract found inactive later was switched off by the generator. A null fim
    // means the contract has no end date.
    void contrato(int codigo, int modelo, const QDate &proxima, int periodo = 7, const QVariant &fim = QVariant(), const char *descricao = "MANUTENCAO")
    {
        inserir(c(), QStringLiteral("OS_RECORRENCIA"),
                {{"CODIGO", codigo}, {"FK_OS_MODELO", modelo}, {"PROXIMA_DATA", proxima}, {"PERIODICIDADE_DIAS", periodo}, {"ATIVO", "S"},
                 {"DATA_FIM", fim}, {"DESCRICAO", descricao}});
        // Committed at once, so a rollback inside the call under test cannot take the contract
        // away.
        c().commit();
    }
    // Out parameter shared by the calls of a test. It is read right after the call that fills it,
    // before the next call can replace it.
    QString msg;
    // Read once per test object, so the date offsets within a test count from the same day.
    QDate hoje = QDate::currentDate();
};

// The source order carries what a copy must not inherit (concluded letter, status, NF-e, a
// written-off part, hours, a payment) beside what it must keep (texts, type, items, technician).
// The checks then separate the two groups.
TEST_F(Modelos, CopiaSemBaixaNemStatusComChecklistEEvento)
{
    const int cel = tipo("ASSISTENCIA DE CELULARES");
    ordem(10, "F", "80", cel);
    // Non-zero status and NF-e on the source are what give the zeros expected in the copy their
    // meaning.
    c().execute(QStringLiteral("UPDATE OS_MASTER SET FK_STATUS = 3, FK_NFE = 9, DESCRICAO = 'IPHONE', PROBLEMA = 'tela' WHERE CODIGO = 10"));
    item(10, "P", 0, "1", "50", 0, 0, "S");
    item(10, "S", 0, "1", "30", 70);
    inserir(c(), QStringLiteral("OS_TECNICO"), {{"CODIGO", 1}, {"FK_OS", 10}, {"FK_PESSOA", 70}, {"HORAS", D("2")}});
    inserir(c(), QStringLiteral("OS_PAGAMENTO"), {{"CODIGO", 1}, {"FK_OS", 10}, {"VALOR", D("5")}});
    c().commit();
    const int nova = TOSController::ClonarOS(10, QStringLiteral("copia de teste"), msg);
    ASSERT_GT(nova, 10) << msg.toStdString();
    // In SQL a null operand makes the whole concatenation null, so the two keys that should be
    // empty are turned into 0 first. The expected text starts with A although the source is F, and
    // ends with 7, the user code the other tests also expect on new rows.
    EXPECT_EQ(texto(QStringLiteral("SELECT SITUACAO || '|' || COALESCE(FK_STATUS, 0) || '|' || COALESCE(FK_NFE, 0) || '|' || DESCRICAO || '|' || FK_OS_TIPO || '|' || FK_USUARIO "
                                   "FROM OS_MASTER WHERE CODIGO = :C"), {{"C", nova}}),
              QStringLiteral("A|0|0|IPHONE|%1|7").arg(cel));
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_DETALHE WHERE FK_OS_MASTER = :C AND COALESCE(ESTOQUE_BAIXADO, 'N') = 'N' AND SITUACAO = 'A'"), {{"C", nova}}), 2);
    // The technician is carried over but the hours are not: the source row has 2 hours and the
    // copy's must be null.
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_TECNICO WHERE FK_OS = :C AND HORAS IS NULL AND FK_PESSOA = 70"), {{"C", nova}}), 1);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_PAGAMENTO WHERE FK_OS = :C"), {{"C", nova}}), 0);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_CHECKLIST_RESP WHERE FK_OS = :C"), {{"C", nova}}), 5);
    EXPECT_EQ(texto(QStringLiteral("SELECT TIPO || '|' || DESCRICAO FROM OS_EVENTO WHERE FK_OS = :C"), {{"C", nova}}), QStringLiteral("CRIACAO|copia de teste"));
    // The copy's status is resolved on its first move.
    EXPECT_TRUE(TOSController::MudarStatusPorEspelho(nova, QStringLiteral("C"), false).Sucesso);
    // The move above left the copy cancelled, which makes it unfit to be a model. A refusal comes
    // back as 0 with the reason in msg, not as an exception.
    EXPECT_EQ(TOSController::ClonarOS(nova, QString(), msg), 0);
    EXPECT_EQ(msg, QStringLiteral("OS modelo %1 esta CANCELADA.").arg(nova));
    EXPECT_EQ(TOSController::ClonarOS(999, QString(), msg), 0);
    EXPECT_EQ(msg, QStringLiteral("OS modelo 999 nao encontrada."));
}

// Five contracts, one for each outcome. 1 is overdue, 2 is due today, 3 is due but its model is
// cancelled, 4 ended yesterday and 5 is due only tomorrow. One run creates at most one order per
// contract, however many periods were missed.
TEST_F(Modelos, RecorrenciaAlcancaSemUmaOrdemPorPeriodo)
{
    ordem(10, "A", "100");
    // Ten items on the model let the count further down show that the generated order received the
    // full list.
    for (int i = 0; i < 10; ++i)
        item(10, "P", 0, "1", "10");
    ordem(11, "C");
    contrato(1, 10, hoje.addDays(-10), 7);
    contrato(2, 10, hoje, 7, QVariant(), "");
    contrato(3, 11, hoje, 30);
    contrato(4, 10, hoje, 7, hoje.addDays(-1));
    contrato(5, 10, hoje.addDays(1), 7);
    int geradas = 0;
    // One failing contract makes the result false, yet it does not stop the others: contracts 1
    // and 2 still count as generated, and msg holds a line for contract 3 alone.
    EXPECT_FALSE(TOSController::GerarOSRecorrentes(geradas, msg));
    EXPECT_EQ(geradas, 2);
    EXPECT_EQ(msg, QStringLiteral("Contrato 3: OS modelo 11 esta CANCELADA.\r\n"));
    // The date advances in whole periods until it lies ahead: today - 10, then - 3, then + 4. The
    // missed date in between gets no order of its own.
    EXPECT_EQ(c().scalar(QStringLiteral("SELECT PROXIMA_DATA FROM OS_RECORRENCIA WHERE CODIGO = 1")).toDate(), hoje.addDays(4));
    EXPECT_EQ(c().scalar(QStringLiteral("SELECT PROXIMA_DATA FROM OS_RECORRENCIA WHERE CODIGO = 2")).toDate(), hoje.addDays(7));
    // A contract that failed keeps its date, so it stays due and is tried again on the next run.
    EXPECT_EQ(c().scalar(QStringLiteral("SELECT PROXIMA_DATA FROM OS_RECORRENCIA WHERE CODIGO = 3")).toDate(), hoje);
    // Contract 4 was due today but its end date had passed, so it is switched off instead of
    // producing an order.
    EXPECT_EQ(texto(QStringLiteral("SELECT ATIVO FROM OS_RECORRENCIA WHERE CODIGO = 4")), QStringLiteral("N"));
    const int ultima = conta(QStringLiteral("SELECT FK_ULTIMA_OS FROM OS_RECORRENCIA WHERE CODIGO = 1"));
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_DETALHE WHERE FK_OS_MASTER = :C"), {{"C", ultima}}), 10);
    EXPECT_EQ(texto(QStringLiteral("SELECT DESCRICAO FROM OS_EVENTO WHERE FK_OS = :C"), {{"C", ultima}}),
              QStringLiteral("OS criada pelo contrato de recorrencia 1 \"MANUTENCAO\" (modelo OS 10)"));
    // Again: nothing is due any more but the cancelled model's contract.
    EXPECT_FALSE(TOSController::GerarOSRecorrentes(geradas, msg));
    // The counter held 2 from the first run, so 0 also shows that it is reset at the start of a
    // call.
    EXPECT_EQ(geradas, 0);
}

// Covers a failure before any order is created. The contract ended yesterday, so the write that
// meets the trigger is the one that switches it off. The error must come back as false with its
// text in msg, not as an exception.
TEST_F(Modelos, PrimeiroPassoQueFalhaDaFalso)
{
    c().execute(QStringLiteral("CREATE EXCEPTION EX_TESTE_REC 'contratos travados'"));
    c().commit();
    // The trigger fires on updates only, so the insert made by contrato still passes. The
    // exception it names was committed first, since the trigger refers to it.
    c().execute(QStringLiteral("CREATE TRIGGER TR_TESTE_REC FOR OS_RECORRENCIA BEFORE UPDATE AS BEGIN EXCEPTION EX_TESTE_REC; END"));
    c().commit();
    ordem(10);
    contrato(1, 10, hoje, 7, hoje.addDays(-1));
    // Starts at 5 so that the 0 expected below can only come from the call.
    int geradas = 5;
    EXPECT_FALSE(TOSController::GerarOSRecorrentes(geradas, msg));
    EXPECT_EQ(geradas, 0);
    EXPECT_TRUE(msg.contains(QStringLiteral("contratos travados"))) << msg.toStdString();
}

// Two connections run the generator at the same moment over one due contract. Either may win, so
// the sum of the two counters is checked and not which thread produced the order.
TEST(ModelosServidor, DuasConexoesGeramOContratoUmaVez)
{
    if (!teste::ServidorDisponivel())
        GTEST_SKIP() << "sem servidor Firebird";
    teste::Banco servidor = teste::BancoServidor(QStringLiteral("osrecorr"), true);
    std::unique_ptr<TDados> t[2];
    for (auto &d : t) {
        d = std::make_unique<TDados>();
        d->Conexao.open(servidor.params());
        d->idEmpresa = 1;
    }
    apoio::inserir(t[0]->Conexao, QStringLiteral("OS_MASTER"), {{"CODIGO", 10}, {"SITUACAO", "A"}});
    apoio::inserir(t[0]->Conexao, QStringLiteral("OS_RECORRENCIA"),
                   {{"CODIGO", 1}, {"FK_OS_MODELO", 10}, {"PROXIMA_DATA", QDate::currentDate()}, {"PERIODICIDADE_DIAS", 7}, {"ATIVO", "S"}});
    t[0]->Conexao.commit();
    int geradas[2] = {0, 0};
    std::vector<std::thread> th;
    for (int i = 0; i < 2; ++i)
        th.emplace_back([&, i]() {
            // The controller's methods take no connection argument, so each thread names its own
            // TDados through this object, which lives until the lambda ends.
            TOSController::TUsarDados usar(*t[i]);
            QString m;
            // Each thread writes its own slot of geradas, and the slots are read only after both
            // joins, so no lock is needed.
            TOSController::GerarOSRecorrentes(geradas[i], m);
        });
    for (auto &x : th)
        x.join();
    EXPECT_EQ(geradas[0] + geradas[1], 1);
    // Two orders in total: the model and a single copy of it.
    EXPECT_EQ(t[0]->Conexao.scalar(QStringLiteral("SELECT COUNT(*) FROM OS_MASTER")).toInt(), 2);
}

// Expected count: template 900 gives 3 items and 901, with ATIVO left unset, gives 2. Template 902
// and the last item of 900 are marked "N" and add nothing, which makes 5.
TEST_F(Modelos, ChecklistCarregaSoOQueFalta)
{
    inserir(c(), QStringLiteral("OS_TIPO"), {{"CODIGO", 900}, {"DESCRICAO", "TESTE"}});
    inserir(c(), QStringLiteral("OS_CHECKLIST_TEMPLATE"), {{"CODIGO", 900}, {"FK_OS_TIPO", 900}, {"ATIVO", "S"}});
    inserir(c(), QStringLiteral("OS_CHECKLIST_TEMPLATE"), {{"CODIGO", 901}, {"FK_OS_TIPO", 900}});
    inserir(c(), QStringLiteral("OS_CHECKLIST_TEMPLATE"), {{"CODIGO", 902}, {"FK_OS_TIPO", 900}, {"ATIVO", "N"}});
    int n = 9000;
    // A braced list is evaluated left to right, so ORDEM sees n already raised: item 9000 gets 9,
    // item 9001 gets 8, and so on down to 4 for item 9005. The display order therefore runs
    // against the key order.
    for (int t : {900, 900, 900, 901, 901, 902})
        inserir(c(), QStringLiteral("OS_CHECKLIST_TEMPLATE_ITEM"), {{"CODIGO", n++}, {"FK_TEMPLATE", t}, {"ORDEM", 10 - n % 10}});
    inserir(c(), QStringLiteral("OS_CHECKLIST_TEMPLATE_ITEM"), {{"CODIGO", n++}, {"FK_TEMPLATE", 900}, {"ATIVO", "N"}});
    c().commit();
    ordem(10, "A", "0", 900);
    EXPECT_EQ(TOSController::CarregarChecklistNaOS(10), 5);
    // The second call finds the five answers in place and adds none, so loading can be repeated.
    // Order 0 is answered with 0 as well.
    EXPECT_EQ(TOSController::CarregarChecklistNaOS(10), 0);
    EXPECT_EQ(TOSController::CarregarChecklistNaOS(0), 0);
    c().commit();
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_CHECKLIST_RESP WHERE FK_OS = 10 AND FK_USUARIO = 7 AND DATA_HORA IS NOT NULL")), 5);
}

TEST_F(Modelos, CamposExtrasNumeroDataESenhaSelada)
{
    // Keeps the default locale for the last line of the test. The checks in between are EXPECT,
    // which carry on after a failure; an ASSERT would return early and leave the Brazilian locale
    // set for later tests.
    const QLocale antes;
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    const int cel = tipo("ASSISTENCIA DE CELULARES");
    ordem(10, "A", "0", cel);
    inserir(c(), QStringLiteral("OS_TIPO_CAMPO"), {{"CODIGO", 900}, {"FK_OS_TIPO", cel}, {"NOME", "PESO"}, {"TIPO_DADO", "N"}});
    inserir(c(), QStringLiteral("OS_TIPO_CAMPO"), {{"CODIGO", 901}, {"FK_OS_TIPO", cel}, {"NOME", "ENTREGA"}, {"TIPO_DADO", "D"}});
    c().commit();
    // The decimal point is deliberate: under the Brazilian locale the separator is a comma, yet
    // the value must be read as 1.5. The blanks around it must not reach VALOR.
    TOSController::SalvarValorEAV(10, 900, QStringLiteral("N"), QStringLiteral(" 1.5 "));
    TOSController::SalvarValorEAV(10, 901, QStringLiteral("D"), QStringLiteral("25/12/2027"));
    c().commit();
    EXPECT_EQ(texto(QStringLiteral("SELECT VALOR || '|' || VALOR_NUM FROM OS_CAMPO_VALOR WHERE FK_TIPO_OS_CAMPO = 900")), QStringLiteral("1.5|1.5000"));
    EXPECT_EQ(c().scalar(QStringLiteral("SELECT VALOR_DATA FROM OS_CAMPO_VALOR WHERE FK_TIPO_OS_CAMPO = 901")).toDate(), QDate(2027, 12, 25));
    // Text that is no number is still kept in VALOR, while VALOR_NUM must become null and not hold
    // on to the earlier 1.5.
    TOSController::SalvarValorEAV(10, 900, QStringLiteral("N"), QStringLiteral("abc"));
    c().commit();
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_CAMPO_VALOR WHERE FK_TIPO_OS_CAMPO = 900 AND VALOR = 'abc' AND VALOR_NUM IS NULL")), 1);
    // A device password is stored sealed and read back as typed.
    const int senha = conta(QStringLiteral("SELECT CODIGO FROM OS_TIPO_CAMPO WHERE FK_OS_TIPO = :T AND NOME = 'SENHA_ACESSO'"), {{"T", cel}});
    // A long value shows that the sealed text, too, fits the column and opens again without being
    // cut.
    const QString longa = QString(200, u'7');
    TOSController::SalvarValorEAV(10, senha, QStringLiteral("C"), longa);
    c().commit();
    const QString guardado = texto(QStringLiteral("SELECT VALOR FROM OS_CAMPO_VALOR WHERE FK_TIPO_OS_CAMPO = :C"), {{"C", senha}});
    EXPECT_FALSE(guardado.contains(QStringLiteral("7777")));
    EXPECT_TRUE(cripto::segredoProtegido(guardado));
    EXPECT_EQ(TOSController::ValorEAV(10, senha), longa);
    // Three fields and three rows, although PESO was saved twice: saving again replaces the value
    // instead of adding a row.
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_CAMPO_VALOR WHERE FK_OS = 10")), 3);
    QLocale::setDefault(antes);
}

// The customer's name is itself a mark, so the expected "{TOTAL}" at the start shows that inserted
// text is not searched again. {cliente} and {Os} show that case is ignored, and {OUTRO} that an
// unknown mark stays as written.
TEST_F(Modelos, MensagemTrocaMarcasUmaVezSemMaiusculas)
{
    ordem(10, "O", "1234.5");
    c().execute(QStringLiteral("UPDATE OS_MASTER SET NOME = ' {TOTAL} ', DESCRICAO = 'IPHONE', MARCA = 'APPLE', MODELO = '' , DATA_EMISSAO = '2027-01-01', FK_OS_TIPO = 1 WHERE CODIGO = 10"));
    c().execute(QStringLiteral("DELETE FROM OS_MSG_TEMPLATE"));
    inserir(c(), QStringLiteral("OS_MSG_TEMPLATE"), {{"CODIGO", 1}, {"EVENTO", "TESTE"}, {"TEXTO", "{cliente}|{Os}|{TOTAL}|{empresa}|{OBJETO}|{previsao}|{VALIDADE}|{OUTRO}"}});
    inserir(c(), QStringLiteral("OS_MSG_TEMPLATE"), {{"CODIGO", 2}, {"EVENTO", "INATIVO"}, {"TEXTO", "x"}, {"ATIVO", "N"}});
    c().commit();
    // The empty MODELO leaves no trailing blank after "IPHONE APPLE", a missing forecast reads "a
    // combinar", and the validity is the issue date plus 30 days: 01/01/2027 gives 31/01/2027.
    EXPECT_EQ(TOSController::MontarMensagemOS(10, QStringLiteral("TESTE")),
              QStringLiteral("{TOTAL}|10|1.234,50|BOA VISTA|IPHONE APPLE|a combinar|31/01/2027|{OUTRO}"));
    // An inactive template and an unknown order both give an empty text, so a caller has to be
    // ready for one.
    EXPECT_EQ(TOSController::MontarMensagemOS(10, QStringLiteral("INATIVO")), QString());
    EXPECT_EQ(TOSController::MontarMensagemOS(99, QStringLiteral("TESTE")), QString());
}

// Only digits count. "3333-4444" has 8, so order 10 falls through to another number; "(47)
// 3333-4444" has 10 and is used without its punctuation. With no usable number, or no such order,
// the result is empty.
TEST_F(Modelos, TelefoneDeDezDigitosOuMais)
{
    ordem(10);
    c().execute(QStringLiteral("UPDATE OS_MASTER SET FONE1 = '3333-4444' WHERE CODIGO = 10"));
    ordem(11);
    c().execute(QStringLiteral("UPDATE OS_MASTER SET FONE1 = '(47) 3333-4444' WHERE CODIGO = 11"));
    ordem(12, "A", "0", 1, 1);
    c().commit();
    EXPECT_EQ(TOSController::TelefoneClienteOS(10), QStringLiteral("48999998888"));
    EXPECT_EQ(TOSController::TelefoneClienteOS(11), QStringLiteral("4733334444"));
    EXPECT_EQ(TOSController::TelefoneClienteOS(12), QString());
    EXPECT_EQ(TOSController::TelefoneClienteOS(99), QString());
}
