// The service-order editor over a migrated database: header, customer, warranty notice, items,
// totals, service execution and hours, checklist, custom fields and attachments.
#include "Apoio.h"
#include "services/orders/OSEditor.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace apoio_os;
using namespace os;

namespace {
// Runs f and turns an EOSEditor refusal into its text, so a test can check the wording in one
// expression. When nothing is thrown the result is a null string, which fails any comparison with
// real text and any check that it is not empty. Other exception types are not caught and make the
// test fail.
QString mensagem(const std::function<void()> &f)
{
    try {
        f();
    } catch (const EOSEditor &e) {
        return e.Mensagem();
    }
    return QString();
}
} // namespace

// Gives the tests below two products, 10 as a part and 20 as a service, plus customers and
// technicians flagged in the register. Tests that need other settings change them with direct SQL
// and commit before calling the editor.
class Editor : public FixtureOS {
protected:
    void SetUp() override
    {
        // Has to run first: the updates below go through the fixture's connection and change rows
        // that must already exist, since an UPDATE that matches nothing raises no error.
        FixtureOS::SetUp();
        c().execute(QStringLiteral("UPDATE PESSOA SET CLI = 'S' WHERE CODIGO IN (1, 50)"));
        c().execute(QStringLiteral("UPDATE PESSOA SET TECNICO = 'S' WHERE CODIGO IN (70, 71)"));
        produto(10, "10");
        produto(20, "10", "N", "S");
        // Known price and barcode, so expected totals can be worked by hand: typing 2*7890010
        // gives 2 x 25 = 50.
        c().execute(QStringLiteral("UPDATE PRODUTO SET CODBARRA = '7890010', PR_VENDA = 25 WHERE CODIGO = 10"));
        // The new description also keeps product 20 out of a search for "PRODUTO", and it is the
        // text that the service events and hour notes quote.
        c().execute(QStringLiteral("UPDATE PRODUTO SET CODBARRA = '7890020', PR_VENDA = 100, DESCRICAO = 'FORMATACAO' WHERE CODIGO = 20"));
        c().commit();
    }
    // A new order saved once, as the editor's show event does.
    std::unique_ptr<TOSEditor> nova()
    {
        // Novo comes first because the other two calls work on the order it starts.
        // PostarCabecalho comes last, after the totals are worked out, and from then on the row
        // can be queried by Codigo().
        auto e = std::make_unique<TOSEditor>(*dados);
        e->Novo();
        e->RecalcularTotais();
        e->PostarCabecalho();
        return e;
    }
};

// An order nobody filled in is removed again on closing, while a single header field is enough to
// keep it. The timeline must hold one creation event and nothing from the first save.
TEST_F(Editor, NovaFechadaDeImediatoNaoDeixaLinhaEALinhaDoTempoComecaEmOSCriada)
{
    auto e = nova();
    // Kept apart so the same code can be looked up before and after Fechar.
    const int os = e->Codigo();
    ASSERT_GT(os, 0);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_MASTER WHERE CODIGO = :C"), {{"C", os}}), 1);
    const auto ev = e->Eventos();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].Tipo, QStringLiteral("CRIACAO"));
    EXPECT_EQ(ev[0].Descricao, QStringLiteral("OS criada"));
    e->Fechar();
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_MASTER WHERE CODIGO = :C"), {{"C", os}}), 0);

    // one that got a problem text stays
    auto f = nova();
    // PROBLEMA is the one difference from the order above. It is saved before closing, so the row
    // that remains is known to come from this text.
    f->Definir(QStringLiteral("PROBLEMA"), QStringLiteral("NAO LIGA"));
    f->PostarCabecalho();
    f->Fechar();
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_MASTER WHERE CODIGO = :C"), {{"C", f->Codigo()}}), 1);
}

// Covers the two sources of NOME: free text when no customer is linked, and the register once one
// is. Each step saves and reads the column back from the table, not from the editor.
TEST_F(Editor, NomeDoClienteDoCadastroENomeAvulsoMantido)
{
    auto e = nova();
    e->Definir(QStringLiteral("NOME"), QStringLiteral("CLIENTE DE BALCAO"));
    e->PostarCabecalho();
    EXPECT_EQ(texto(QStringLiteral("SELECT NOME FROM OS_MASTER WHERE CODIGO = :C"), {{"C", e->Codigo()}}), QStringLiteral("CLIENTE DE BALCAO"));
    // Saves a second time with a different field changed. A save that refilled NOME from the
    // missing customer would wipe the typed name here.
    e->Definir(QStringLiteral("LAUDO"), QStringLiteral("OK"));
    e->PostarCabecalho();
    EXPECT_EQ(texto(QStringLiteral("SELECT NOME FROM OS_MASTER WHERE CODIGO = :C"), {{"C", e->Codigo()}}), QStringLiteral("CLIENTE DE BALCAO"));

    // a linked customer's name is the register's, whatever the box holds
    const auto achados = e->PesquisarClientes(QStringLiteral("MARIA"));
    ASSERT_EQ(achados.size(), 1u);
    e->AplicarCliente(achados[0]);
    // Empties the name after linking. If the save took the box as it stands, the column would end
    // up blank instead of holding the register's name.
    e->Definir(QStringLiteral("NOME"), QString());
    e->PostarCabecalho();
    EXPECT_EQ(texto(QStringLiteral("SELECT NOME FROM OS_MASTER WHERE CODIGO = :C"), {{"C", e->Codigo()}}), QStringLiteral("MARIA DA SILVA"));
    EXPECT_EQ(texto(QStringLiteral("SELECT FONE1 FROM OS_MASTER WHERE CODIGO = :C"), {{"C", e->Codigo()}}), QStringLiteral("(48)99999-8888"));
}

// PESQUISA_POR_PARTE picks the match: 'N' looks at the start of the name, 'S' anywhere in it.
// SILVA sits at the end of MARIA DA SILVA, so it tells the two apart, and lower-case "maria" shows
// that case is ignored.
TEST_F(Editor, PesquisaDeClientePorParteOuPeloInicio)
{
    TOSEditor e(*dados);
    c().execute(QStringLiteral("UPDATE EMPRESA SET PESQUISA_POR_PARTE = 'N'"));
    c().commit();
    EXPECT_TRUE(e.PesquisarClientes(QStringLiteral("SILVA")).empty());
    EXPECT_EQ(e.PesquisarClientes(QStringLiteral("maria")).size(), 1u);
    // Flipped under the same editor object, so the setting has to be read again for the next
    // search and not remembered from the previous one.
    c().execute(QStringLiteral("UPDATE EMPRESA SET PESQUISA_POR_PARTE = 'S'"));
    c().commit();
    const auto r = e.PesquisarClientes(QStringLiteral("SILVA"));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].Codigo, 50);
}

// The notice lists a customer's finished orders whose warranty still runs, the latest end date
// first, without the order being edited.
TEST_F(Editor, AvisoDeGarantiaDaMaisRecenteSemAOrdemAtualNemVencida)
{
    const QDate hoje = QDate::currentDate();
    // Creates an order in the given status, then sets its warranty end and description and
    // commits. The dates are offsets from one value of today, so the expected texts use the same
    // base.
    auto g = [&](int cod, const char *sit, const QDate &fim, const char *desc) {
        ordem(cod, sit);
        c().execute(QStringLiteral("UPDATE OS_MASTER SET GARANTIA_FIM = :F, DESCRICAO = :D WHERE CODIGO = :C"),
                    {{"F", fim}, {"D", QString::fromLatin1(desc)}, {"C", cod}});
        c().commit();
    };
    // Each of the four rows tries one rule. 901 is valid and has a description, 902 is valid for
    // longer with none, 903 ended yesterday, and 904 has the latest date but is still in status A.
    // Just 901 and 902 may be listed.
    g(901, "F", hoje.addDays(10), "NOTEBOOK");
    g(902, "I", hoje.addDays(40), "");
    g(903, "F", hoje.addDays(-1), "VENCIDA");
    g(904, "A", hoje.addDays(60), "ABERTA");
    TOSEditor e(*dados);
    // 901 is the order being edited, so it drops out of its own notice although its warranty runs
    // ten more days.
    e.Abrir(901, TModoOS::Alterar);
    EXPECT_EQ(e.AvisoGarantia(50),
              QStringLiteral("Este cliente tem serviço EM GARANTIA:\r\nOS 902 - garantia até %1\r\n\r\nVerifique antes de cobrar um retrabalho.")
                  .arg(hoje.addDays(40).toString(QStringLiteral("dd/MM/yyyy"))));
    // Seen from a new order both remain: 902 (+40 days) before 901 (+10 days). The description
    // appears in brackets, and an empty one leaves no empty brackets behind.
    auto n = nova();
    EXPECT_EQ(n->AvisoGarantia(50),
              QStringLiteral("Este cliente tem serviço EM GARANTIA:\r\nOS 902 - garantia até %1\r\nOS 901 - garantia até %2 (NOTEBOOK)\r\n\r\n"
                             "Verifique antes de cobrar um retrabalho.")
                  .arg(hoje.addDays(40).toString(QStringLiteral("dd/MM/yyyy")), hoje.addDays(10).toString(QStringLiteral("dd/MM/yyyy"))));
    EXPECT_TRUE(n->AvisoGarantia(1).isEmpty());
}

TEST_F(Editor, TipoDaOrdemDaOsRotulosENatureza)
{
    auto e = nova();
    e->Definir(QStringLiteral("FK_OS_TIPO"), tipo("OFICINA MECANICA"));
    TTipoOSInfo t = e->Tipo();
    EXPECT_TRUE(t.Achou);
    EXPECT_EQ(t.Natureza, QStringLiteral("V"));
    // A type code that does not exist is not an error: Achou is false and the description falls
    // back to GERAL. Assigning to the same t shows that nothing of the earlier type is carried
    // over.
    e->Definir(QStringLiteral("FK_OS_TIPO"), 9999);
    t = e->Tipo();
    EXPECT_FALSE(t.Achou);
    EXPECT_EQ(t.Descricao, QStringLiteral("GERAL"));
}

// In view mode header edits, recalculation, saving and closing are ignored without an error, while
// adding an item is refused with a message. The comparison is made on the stored row.
TEST_F(Editor, ModoConsultaNaoEscreveNada)
{
    // The stored total of 999.99 disagrees on purpose with the single item, 1 x 50. A
    // recalculation that reached the table would change it and be noticed.
    const int os = ordem(930, "I", "999.99");
    item(os, "P", 10, "1", "50");
    // SUBTOTAL may be NULL, and a NULL in a || chain makes the whole result NULL. COALESCE keeps
    // the before and after texts comparable.
    const QString antes = texto(QStringLiteral("SELECT TOTAL_GERAL || '|' || COALESCE(SUBTOTAL, -1) || '|' || NOME FROM OS_MASTER WHERE CODIGO = 930"));
    TOSEditor e(*dados);
    e.Abrir(os, TModoOS::Visualizar);
    e.RecalcularTotais();
    e.Definir(QStringLiteral("NOME"), QStringLiteral("OUTRO"));
    e.PostarCabecalho();
    e.Fechar();
    EXPECT_EQ(texto(QStringLiteral("SELECT TOTAL_GERAL || '|' || COALESCE(SUBTOTAL, -1) || '|' || NOME FROM OS_MASTER WHERE CODIGO = 930")), antes);
    EXPECT_FALSE(mensagem([&] { e.AdicionarPorBarras(QStringLiteral("7890010"), QStringLiteral("P")); }).isEmpty());
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_DETALHE WHERE FK_OS_MASTER = 930")), 1);
}

TEST_F(Editor, ItensPorCodigoDeBarrasEAbaErrada)
{
    auto e = nova();
    // The number before the asterisk is the quantity: 2 x 25 = 50.
    const TItemOS i = e->AdicionarPorBarras(QStringLiteral("2*7890010"), QStringLiteral("P"));
    EXPECT_EQ(i.Qtd, D("2"));
    EXPECT_EQ(i.Total, D("50"));
    // A decimal comma is accepted: 2,5 x 25 = 62.50. The same product entered twice stays as two
    // lines and is not merged into one.
    EXPECT_EQ(e->AdicionarPorBarras(QStringLiteral("2,5*7890010"), QStringLiteral("P")).Qtd, D("2.5"));
    EXPECT_EQ(e->Itens(QStringLiteral("P")).size(), 2u);
    // 50 + 62.50 = 112.50. The header row already holds it too, with no PostarCabecalho call here,
    // so adding a line also stores the totals.
    EXPECT_EQ(e->Valor(QStringLiteral("TOTAL_PRODUTOS")), D("112.50"));
    EXPECT_EQ(dec(QStringLiteral("SELECT TOTAL_GERAL FROM OS_MASTER WHERE CODIGO = :C"), {{"C", e->Codigo()}}), D("112.50"));
    EXPECT_EQ(mensagem([&] { e->AdicionarPorBarras(QStringLiteral("0000"), QStringLiteral("P")); }), QStringLiteral("Produto não encontrado!"));
    // Written out instead of using mensagem because the title is checked as well. ADD_FAILURE
    // catches the case where nothing is thrown.
    try {
        e->AdicionarPorBarras(QStringLiteral("7890020"), QStringLiteral("P"));
        ADD_FAILURE();
    } catch (const EOSEditor &x) {
        EXPECT_EQ(x.Titulo(), QStringLiteral("Item x aba"));
        EXPECT_TRUE(x.Mensagem().startsWith(QStringLiteral("Este código é um SERVIÇO - não entra nas abas Peças/Material.")));
    }
    try {
        e->AdicionarPorBarras(QStringLiteral("7890010"), QStringLiteral("S"));
        ADD_FAILURE();
    } catch (const EOSEditor &x) {
        EXPECT_EQ(x.Titulo(), QStringLiteral("Item x aba"));
        EXPECT_TRUE(x.Mensagem().startsWith(QStringLiteral("Este código é um PRODUTO/PEÇA - não entra na aba Serviços.")));
    }
    // Three attempts were refused after the two good ones, so a count of 2 proves that a refusal
    // leaves no partial line.
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_DETALHE WHERE FK_OS_MASTER = :C"), {{"C", e->Codigo()}}), 2);
}

TEST_F(Editor, PadroesDoItemEGuardas)
{
    // Set before the customer is applied, since new service lines take their ISS default from it.
    c().execute(QStringLiteral("UPDATE PESSOA SET RETEM_ISS = 'S' WHERE CODIGO = 50"));
    c().commit();
    auto e = nova();
    e->AplicarCliente(e->PesquisarClientes(QStringLiteral("MARIA"))[0]);
    e->Definir(QStringLiteral("FK_TECNICO_AGENDA"), 70);
    // A service line starts with the technician from the header's agenda and the customer's ISS
    // retention. A part line takes neither, even though both are set on the order.
    const TItemOS s = e->NovoItem(QStringLiteral("S"));
    EXPECT_EQ(s.Tecnico, 70);
    EXPECT_EQ(s.IssRetido, QStringLiteral("S"));
    const TItemOS p = e->NovoItem(QStringLiteral("P"));
    EXPECT_EQ(p.Tecnico, 0);
    EXPECT_TRUE(p.IssRetido.isEmpty());

    // NovoItem gives a line without a product, and GravarItem refuses it in that state.
    TItemOS semProduto = e->NovoItem(QStringLiteral("P"));
    EXPECT_EQ(mensagem([&] { e->GravarItem(semProduto); }), QStringLiteral("Informe a Descrição do Produto"));

    // a written-off line: price change accepted, quantity or product refused
    TItemOS b = e->AdicionarPorBarras(QStringLiteral("7890010"), QStringLiteral("P"));
    // Marks the stock as written off directly in the table. The copy in b was read before this, so
    // GravarItem has to look at the stored row to know.
    c().execute(QStringLiteral("UPDATE OS_DETALHE SET ESTOQUE_BAIXADO = 'S' WHERE CODIGO = :C"), {{"C", b.Codigo}});
    c().commit();
    b.Preco = D("30");
    // GravarItem recalculates the line it is given: quantity 1 x 30 puts 30 in b.Total.
    e->GravarItem(b);
    EXPECT_EQ(b.Total, D("30"));
    b.Qtd = D("2");
    EXPECT_EQ(mensagem([&] { e->GravarItem(b); }),
              QStringLiteral("Item com estoque já baixado: reabra a O.S antes de alterar a quantidade ou trocar o produto."));

    // concluded and invoiced orders refuse new lines
    for (const char *sit : {"F", "I"}) {
        const int os = ordem(sit[0] == 'F' ? 940 : 941, sit);
        TOSEditor x(*dados);
        x.Abrir(os, TModoOS::Alterar);
        const QString m = mensagem([&] { x.AdicionarPorBarras(QStringLiteral("7890010"), QStringLiteral("P")); });
        EXPECT_TRUE(m.startsWith(sit[0] == 'F' ? QStringLiteral("Esta O.S já está CONCLUÍDA") : QStringLiteral("Esta O.S já está FATURADA"))) << m.toStdString();
        EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_DETALHE WHERE FK_OS_MASTER = :C"), {{"C", os}}), 0);
    }
}

// A product with GRADE = 'S' makes the editor ask through EscolherGrade, both when the line is
// inserted and when it is saved again.
TEST_F(Editor, GradeEscolhidaNaInclusaoENaAlteracaoEscMantemOPreco)
{
    c().execute(QStringLiteral("UPDATE PRODUTO SET GRADE = 'S' WHERE CODIGO = 10"));
    c().commit();
    auto e = nova();
    int chamadas = 0;
    bool escolher = true;
    // Stands in for the selection window. True means the grade and price it filled in are to be
    // used, false means the user pressed Esc. The captures are references so the test can count
    // the calls and change the answer between them.
    e->EscolherGrade = [&](int produto, int &grade, Decimal &preco) {
        EXPECT_EQ(produto, 10);
        ++chamadas;
        if (!escolher)
            return false;
        grade = 77;
        preco = D("40");
        return true;
    };
    // The price of 40 from the grade replaces the product's own 25.
    TItemOS i = e->AdicionarPorBarras(QStringLiteral("7890010"), QStringLiteral("P"));
    EXPECT_EQ(chamadas, 1);
    EXPECT_EQ(i.Grade, 77);
    EXPECT_EQ(i.Preco, D("40"));
    escolher = false;
    // The user types 45 and then leaves the grade window with Esc. The window is offered a second
    // time, but the typed price must survive.
    i.Preco = D("45");
    e->GravarItem(i);
    EXPECT_EQ(chamadas, 2);
    EXPECT_EQ(i.Preco, D("45"));
}

// Discounts are held as money: a percentage is turned into a value once, and that value stays when
// the lines change.
TEST_F(Editor, DescontosEmCentavosENovaLinhaMantemOValor)
{
    auto e = nova();
    EXPECT_TRUE(e->Totais().TotalGeral.isZero());
    TItemOS s = e->NovoItem(QStringLiteral("S"));
    // Fills the line in memory from product 20, and GravarItem then stores it and brings the
    // totals up to date.
    e->AplicarProduto(s, 20, QStringLiteral("S"));
    e->GravarItem(s);
    // 10 % of the 100.00 service gives a value of 10.00 and leaves 90.00.
    e->SairDesconto(QStringLiteral("DESC_PERC_SERVICOS"), D("10"));
    EXPECT_EQ(e->Valor(QStringLiteral("VL_DESC_SERVICOS")), D("10.00"));
    EXPECT_EQ(e->Valor(QStringLiteral("TOTAL_SERVICOS")), D("90.00"));
    EXPECT_EQ(e->Valor(QStringLiteral("TOTAL_GERAL")), D("90.00"));
    EXPECT_EQ(e->ComissaoPrevista(), QStringLiteral("Comissão prevista: (nenhum serviço com técnico atribuído)"));
    // One cent above the 100.00 subtotal is refused, and so is a negative value below. The earlier
    // 10.00 stays in place after both.
    EXPECT_EQ(mensagem([&] { e->SairDesconto(QStringLiteral("VL_DESC_SERVICOS"), D("100.01")); }), QString::fromUtf8(kDescontoInvalido));
    EXPECT_EQ(mensagem([&] { e->SairDesconto(QStringLiteral("VL_DESC_PECAS"), D("-1")); }), QString::fromUtf8(kDescontoInvalido));
    EXPECT_EQ(e->Valor(QStringLiteral("VL_DESC_SERVICOS")), D("10.00"));
    TItemOS s2 = e->NovoItem(QStringLiteral("S"));
    e->AplicarProduto(s2, 20, QStringLiteral("S"));
    // The subtotal becomes 200.00 and the discount stays at 10.00, giving 190.00. Working it out
    // again from 10 % would give 20.00 and 180.00.
    e->GravarItem(s2);
    EXPECT_EQ(e->Valor(QStringLiteral("VL_DESC_SERVICOS")), D("10.00"));
    EXPECT_EQ(e->Valor(QStringLiteral("TOTAL_SERVICOS")), D("190.00"));
    EXPECT_EQ(dec(QStringLiteral("SELECT TOTAL_GERAL FROM OS_MASTER WHERE CODIGO = :C"), {{"C", e->Codigo()}}), D("190.00"));
}

// Follows one service line through two rounds of work. Each start opens a clock row and writes an
// event, each finish closes that row and writes another.
TEST_F(Editor, IniciarFinalizarReiniciarFinalizarComPontoEEventos)
{
    auto e = nova();
    TItemOS s = e->NovoItem(QStringLiteral("S"));
    e->AplicarProduto(s, 20, QStringLiteral("S"));
    e->GravarItem(s);
    // Compares just the first 30 characters of the message. The count below then shows that the
    // refused start opened no clock row.
    EXPECT_EQ(mensagem([&] { e->IniciarServico(s.Codigo); }).left(30), QStringLiteral("Escolha o TÉCNICO da linha ant"));
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_TECNICO")), 0);
    // The technician has to be saved on the line, since IniciarServico is given nothing but its
    // code.
    s.Tecnico = 70;
    e->GravarItem(s);
    e->IniciarServico(s.Codigo);
    e->FinalizarServico(s.Codigo);
    e->IniciarServico(s.Codigo);
    e->FinalizarServico(s.Codigo);
    // The two counts belong together: 2 closed rows out of 2 in total means that the restart
    // opened a row of its own and none was left running.
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_TECNICO WHERE FK_OS = :OS AND FK_PESSOA = 70 AND DATA_FIM IS NOT NULL"), {{"OS", e->Codigo()}}), 2);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_TECNICO WHERE FK_OS = :OS"), {{"OS", e->Codigo()}}), 2);
    // Two starts and two finishes make four events. Ordering by CODIGO below picks the one written
    // first.
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_EVENTO WHERE FK_OS = :OS AND TIPO = 'SERVICO'"), {{"OS", e->Codigo()}}), 4);
    EXPECT_EQ(texto(QStringLiteral("SELECT FIRST 1 DESCRICAO FROM OS_EVENTO WHERE FK_OS = :OS AND TIPO = 'SERVICO' ORDER BY CODIGO"), {{"OS", e->Codigo()}}),
              QStringLiteral("Serviço iniciado: FORMATACAO"));
    const auto horas = e->Horas();
    ASSERT_EQ(horas.size(), 2u);
    EXPECT_EQ(horas[0].Observacao, QStringLiteral("Serviço: FORMATACAO"));
    // a part line is neither started nor finished
    TItemOS p = e->AdicionarPorBarras(QStringLiteral("7890010"), QStringLiteral("P"));
    // Ignored without an error, so SITUACAO stays NULL, which the query shows as '-'.
    e->IniciarServico(p.Codigo);
    EXPECT_EQ(texto(QStringLiteral("SELECT COALESCE(SITUACAO, '-') FROM OS_DETALHE WHERE CODIGO = :C"), {{"C", p.Codigo}}), QStringLiteral("-"));
    EXPECT_EQ(e->ComissaoPrevista(), QStringLiteral("Comissão prevista na conclusão: R$ 10,00   |   JOAO: R$ 10,00"));
}

// The start is moved back 60 minutes by the server's own clock. Date and time are taken from the
// same shifted timestamp, so a run just after midnight still lands on the right day.
TEST_F(Editor, HorasDoPontoVemDoRelogioDoServidor)
{
    auto e = nova();
    TItemOS s = e->NovoItem(QStringLiteral("S"));
    e->AplicarProduto(s, 20, QStringLiteral("S"));
    s.Tecnico = 71;
    e->GravarItem(s);
    e->IniciarServico(s.Codigo);
    // the start was an hour ago on the server, whatever this station's clock says
    c().execute(QStringLiteral("UPDATE OS_TECNICO SET DATA_INICIO = CAST(DATEADD(-60 MINUTE TO CURRENT_TIMESTAMP) AS DATE), "
                               "HORA_INICIO = CAST(DATEADD(-60 MINUTE TO CURRENT_TIMESTAMP) AS TIME) WHERE FK_OS = :OS"),
                {{"OS", e->Codigo()}});
    // Committed so that FinalizarServico works from the moved start time.
    c().commit();
    e->FinalizarServico(s.Codigo);
    const Decimal h = dec(QStringLiteral("SELECT HORAS FROM OS_TECNICO WHERE FK_OS = :OS"), {{"OS", e->Codigo()}});
    // A margin of 0.01 hour, or 36 seconds, covers the time that passes between the update and the
    // finish.
    EXPECT_GE(h, D("0.99"));
    EXPECT_LE(h, D("1.01"));
}

// Hours are worked out from start and end when these make sense, otherwise the typed figure is
// kept. A row without a technician is refused first.
TEST_F(Editor, GradeDeHorasCalculaOuMantemODigitado)
{
    auto e = nova();
    THoraOS h;
    EXPECT_EQ(mensagem([&] { e->GravarHora(h); }), QStringLiteral("Informe o codigo do tecnico (cadastro de Pessoas com a flag Tecnico)!"));
    h.Pessoa = 70;
    h.DataInicio = h.DataFim = QDate(2026, 5, 1);
    h.HoraInicio = QTime(8, 0);
    // 08:00 to 09:30 is 1.5 hours, though Horas was not filled in.
    h.HoraFim = QTime(9, 30);
    e->GravarHora(h);
    EXPECT_EQ(e->Horas()[0].Horas, D("1.5"));
    // The end now lies before the start on the same day, so no time can be worked out and the
    // typed 3 is stored.
    h.HoraFim = QTime(7, 0);
    h.Horas = D("3");
    e->GravarHora(h);
    EXPECT_EQ(e->Horas()[0].Horas, D("3"));
}

TEST_F(Editor, ChecklistCarregadoUmaVezERespostas)
{
    auto e = nova();
    e->Definir(QStringLiteral("FK_OS_TIPO"), tipo("ASSISTENCIA DE CELULARES"));
    // Returns how many questions were added. The second call finds them in place and adds 0, so
    // answers are neither duplicated nor reset.
    const int n = e->CarregarChecklist();
    EXPECT_GT(n, 0);
    EXPECT_EQ(e->CarregarChecklist(), 0);
    const auto itens = e->Checklist();
    ASSERT_EQ(int(itens.size()), n);
    // Blanks are trimmed and letters raised before storing, so " sim " is saved as SIM. An invalid
    // answer afterwards must leave that value alone.
    e->ResponderChecklist(itens[0].Codigo, QStringLiteral(" sim "), QStringLiteral("ok"));
    EXPECT_EQ(texto(QStringLiteral("SELECT RESPOSTA FROM OS_CHECKLIST_RESP WHERE CODIGO = :C"), {{"C", itens[0].Codigo}}), QStringLiteral("SIM"));
    EXPECT_EQ(mensagem([&] { e->ResponderChecklist(itens[0].Codigo, QStringLiteral("TALVEZ"), QString()); }),
              QStringLiteral("Resposta invalida! Use SIM, NAO ou N/A."));
    EXPECT_EQ(texto(QStringLiteral("SELECT RESPOSTA FROM OS_CHECKLIST_RESP WHERE CODIGO = :C"), {{"C", itens[0].Codigo}}), QStringLiteral("SIM"));
}

TEST_F(Editor, CamposExtrasValorForaDaListaMantido)
{
    const int t = tipo("GERAL");
    // Clears whatever fields the type already has, so the two inserted below are the complete set
    // and their positions in the result are known.
    c().execute(QStringLiteral("DELETE FROM OS_TIPO_CAMPO WHERE FK_OS_TIPO = :T"), {{"T", t}});
    inserir(c(), QStringLiteral("OS_TIPO_CAMPO"), {{"CODIGO", 801}, {"FK_OS_TIPO", t}, {"NOME", "COR"}, {"ROTULO", "Cor"}, {"TIPO_DADO", "L"},
                                                   {"LISTA_VALORES", "PRETO; ;BRANCO"}, {"ORDEM", 1}, {"OBRIGATORIO", "S"}});
    // No ROTULO is given, so the field's name has to serve as its label.
    inserir(c(), QStringLiteral("OS_TIPO_CAMPO"), {{"CODIGO", 802}, {"FK_OS_TIPO", t}, {"NOME", "SENHA_ACESSO"}, {"TIPO_DADO", "C"}, {"ORDEM", 2}});
    c().commit();
    auto e = nova();
    e->Definir(QStringLiteral("FK_OS_TIPO"), t);
    // AZUL is not in the list of colours, yet it is stored as given.
    e->SalvarCamposExtras({{801, QStringLiteral("AZUL")}, {802, QStringLiteral("1234")}});
    const auto campos = e->CamposExtras();
    ASSERT_EQ(campos.size(), 2u);
    EXPECT_EQ(campos[0].Rotulo, QStringLiteral("Cor"));
    EXPECT_TRUE(campos[0].Obrigatorio);
    // An empty choice leads the list and the blank entry between the semicolons is dropped. The
    // stored AZUL is added at the end, so the value can be shown without being lost.
    EXPECT_EQ(campos[0].Opcoes, (QStringList{QString(), QStringLiteral("PRETO"), QStringLiteral("BRANCO"), QStringLiteral("AZUL")}));
    EXPECT_EQ(campos[0].Valor, QStringLiteral("AZUL"));
    EXPECT_EQ(campos[1].Rotulo, QStringLiteral("SENHA_ACESSO"));
    EXPECT_EQ(campos[1].Valor, QStringLiteral("1234"));
    EXPECT_TRUE(CampoExtraSenha(campos[1].Nome));
}

TEST_F(Editor, AnexosCopiadosNaPastaDaOrdem)
{
    QTemporaryDir tmp;
    auto e = nova();
    // Set before the first attachment because the copies go under AnexosOS in this folder. The
    // temporary directory removes them when the test ends.
    e->PastaPrograma = tmp.path();
    const QString origem = tmp.path() + QStringLiteral("/foto.jpg");
    QFile f(origem);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("1");
    f.close();
    e->AdicionarAnexo(origem);
    // Opening for writing truncates the file. It now has two bytes instead of one, so the size
    // alone tells which version was copied.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("22");
    f.close();
    e->AdicionarAnexo(origem);
    const QString copia = tmp.path() + QStringLiteral("/AnexosOS/OS_%1/foto.jpg").arg(e->Codigo());
    // Both attachments share one file name, so the second copy replaces the first on disk while
    // the table keeps a row for each.
    EXPECT_EQ(QFileInfo(copia).size(), 2);
    const auto anexos = e->Anexos();
    ASSERT_EQ(anexos.size(), 2u);
    // Stored relative to AnexosOS with a backslash. CaminhoParaAbrir turns it into the full path
    // with the separators used here.
    EXPECT_EQ(anexos[0].Arquivo, QStringLiteral("OS_%1\\foto.jpg").arg(e->Codigo()));
    EXPECT_EQ(e->CaminhoParaAbrir(anexos[0]), copia);
    // choosing the copy itself again leaves it whole
    e->AdicionarAnexo(copia);
    EXPECT_EQ(QFileInfo(copia).size(), 2);
    // Three rows now name this one file. Removing one leaves two, and the file has to stay because
    // they still point to it.
    e->ExcluirAnexo(anexos[0].Codigo);
    EXPECT_EQ(e->Anexos().size(), 2u);
    EXPECT_TRUE(QFile::exists(copia));

    TAnexoOS fora;
    // From OS_1 two steps up leave AnexosOS, so the path is refused.
    fora.Arquivo = QStringLiteral("OS_1\\..\\..\\segredo.txt");
    EXPECT_FALSE(mensagem([&] { e->CaminhoParaAbrir(fora); }).isEmpty());
    TAnexoOS atalho;
    // Neither this file nor nao.pdf below exists. The type is therefore judged before existence:
    // the shortcut gets the type message, the PDF the one about a file not found.
    atalho.Arquivo = QStringLiteral("OS_1\\abrir.desktop");
    EXPECT_EQ(mensagem([&] { e->CaminhoParaAbrir(atalho); }), QString::fromUtf8(kAnexoTipoRecusado));
    TAnexoOS sumido;
    sumido.Arquivo = QStringLiteral("OS_1\\nao.pdf");
    EXPECT_TRUE(mensagem([&] { e->CaminhoParaAbrir(sumido); }).startsWith(QStringLiteral("Arquivo nao encontrado: ")));
}

TEST_F(Editor, AvisoDeConflitoNaAgendaDoTecnico)
{
    const QDate dia = QDate::currentDate().addDays(3);
    ordem(970, "A");
    // The booking to collide with: technician 70 at 09:00 three days from now.
    c().execute(QStringLiteral("UPDATE OS_MASTER SET FK_TECNICO_AGENDA = 70, DATA_AGENDADA = :D, HORA_AGENDADA = '09:00' WHERE CODIGO = 970"), {{"D", dia}});
    c().commit();
    auto e = nova();
    e->Definir(QStringLiteral("FK_TECNICO_AGENDA"), 70);
    e->Definir(QStringLiteral("DATA_AGENDADA"), dia);
    // "930" is read as 09:30, half an hour after the other booking, which still counts as a
    // conflict. 14:00 on the same day does not. The result can be dereferenced because a non-blank
    // text gives a time or throws.
    e->Definir(QStringLiteral("HORA_AGENDADA"), *LerHoraAgenda(QStringLiteral("930")));
    EXPECT_TRUE(e->ConflitoAgenda().contains(QStringLiteral("OS 970"))) << e->ConflitoAgenda().toStdString();
    e->Definir(QStringLiteral("HORA_AGENDADA"), *LerHoraAgenda(QStringLiteral("14")));
    EXPECT_TRUE(e->ConflitoAgenda().isEmpty());
    // Another technician at exactly the same hour is no conflict, so the check goes by person as
    // well as by time.
    e->Definir(QStringLiteral("FK_TECNICO_AGENDA"), 71);
    e->Definir(QStringLiteral("HORA_AGENDADA"), *LerHoraAgenda(QStringLiteral("9")));
    EXPECT_TRUE(e->ConflitoAgenda().isEmpty());
}

TEST_F(Editor, PesquisaDeProdutoPorCodigoOuDescricaoNaAba)
{
    produto(30, "5");
    c().execute(QStringLiteral("UPDATE PRODUTO SET DESCRICAO = 'FILTRO DE AR' WHERE CODIGO = 30"));
    c().commit();
    TOSEditor e(*dados);
    // Reduces the result to its product codes, so each case can be compared with a plain list,
    // including the order.
    auto codigos = [&](const char *aba, const char *texto) {
        QList<int> r;
        for (const auto &p : e.PesquisarProdutos(QString::fromLatin1(aba), QString::fromLatin1(texto)))
            r << p.Codigo;
        return r;
    };
    EXPECT_EQ(codigos("P", "30"), QList<int>{30});
    EXPECT_EQ(codigos("P", "20"), QList<int>{});      // a service is not a part
    EXPECT_EQ(codigos("S", "20"), QList<int>{20});
    EXPECT_EQ(codigos("P", "de a"), QList<int>{30});  // part of the description, any case
    // Products 20 and 30 were given other descriptions, which leaves 10 as the one part still
    // matching.
    EXPECT_EQ(codigos("P", "PRODUTO"), QList<int>{10});
    EXPECT_EQ(codigos("S", "PRODUTO"), QList<int>{});
    // An empty search returns nothing instead of listing the whole register.
    EXPECT_TRUE(e.PesquisarProdutos(QStringLiteral("P"), QString()).empty());
}
