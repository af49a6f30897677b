// Order tickets: the layout of each kind, and what the kitchen, bar and terminal printers
// receive (fake network printers on 127.0.0.1 and a file port for the terminal).
#include "tests/checkout/Apoio.h"

#include "checkout/TicketsVuk.h"
#include "checkout/VendaVuk.h"
#include "core/data/Dados.h"
#include "fakes/FakeImpressoraRede.h"
#include "platform/printing/DMImpressao.h"
#include "tests/support/ImpressaoHostil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using db::Decimal;
using namespace vuk;
using vuk_teste::inserirMinimo;
using vuk_teste::V;

namespace {

// Amounts are built from text, so no binary floating point rounding gets into the expected values.
Decimal d(const char *s) { return Decimal::fromString(QString::fromLatin1(s)); }

TEmpresaTicket empresa()
{
    // The district has spaces around it on purpose; the table check must print it trimmed, as
    // "CENTRO - CAMPINAS-SP".
    return {QStringLiteral("MERCADO BOM PRECO"), QStringLiteral("RUA DAS FLORES"), QStringLiteral("120"), QStringLiteral(" CENTRO "),
            QStringLiteral("CAMPINAS"), QStringLiteral("SP"), QStringLiteral("1932345678")};
}

// The sample sale behind the layout tests. Its totals agree with each other (1269.50 - 5.00 =
// 1264.50) but not with its two lines, which add up to 59.75, so a ticket that summed the lines
// instead of printing the sale's totals would be noticed.
TPedidoTicket pedido()
{
    TPedidoTicket p;
    p.Codigo = 7;
    p.Mesa = 3;
    p.Emissao = QDate(2026, 12, 17);
    p.Subtotal = d("1269.50");
    p.Desconto = d("5.00");
    p.Total = d("1264.50");
    p.Cliente = QStringLiteral("JOANA SILVA");
    p.Endereco = QStringLiteral("RUA B");
    p.NumeroEndereco = QStringLiteral("45");
    p.Complemento = QStringLiteral("APTO 2");
    p.Bairro = QStringLiteral("JARDIM");
    p.Fone = QStringLiteral("999887766");
    // The description has 42 characters, longer than each layout's column, so every ticket has to
    // cut it. The last two values follow the products' IMPBAR and IMPCOZ: this one is for the
    // kitchen, the next for the bar.
    p.Linhas.push_back({1, 12, QStringLiteral("X-BURGUER ESPECIAL DA CASA COM BACON E OVO"), d("2"), d("25.00"), d("50.00"),
                        QStringLiteral("SEM CEBOLA"), QStringLiteral("N"), QStringLiteral("S")});
    p.Linhas.push_back({2, 7, QStringLiteral("REFRIGERANTE LATA"), d("1.500"), d("6.50"), d("9.75"), QString(), QStringLiteral("S"),
                        QStringLiteral("N")});
    return p;
}

// One fixed moment for all tickets, so the printed date and time can be compared as text.
const QDateTime AGORA(QDate(2026, 12, 17), QTime(20, 15, 30));

} // namespace

TEST(TicketsVukLayout, CozinhaCentraPedidoECortaDescricaoEm36)
{
    TTerminalTicket t;
    t.Colunas = 42;
    // The title is centred over the 42 columns: "Pedido No. 0007" has 15 characters, and the 27
    // stars left are split 13 and 14. Each item takes 36 columns for the description and 6 for the
    // quantity, so a description that fills its column touches the quantity. The note gets its own
    // line only when there is one.
    const QStringList esperado{
        "<n>MERCADO BOM PRECO</n>",
        "</linha_simples>",
        "<n>*************Pedido No. 0007**************</n>",
        "</linha_simples>",
        "</ae>Mesa...: 3",
        "Data/Hora...:17/12/2026 20:15:30",
        "</linha_simples>",
        "PRODUTO                             QTD   ",
        "</linha_simples>",
        "X-BURGUER ESPECIAL DA CASA COM BACON2     ",
        "SEM CEBOLA",
        "</linha_simples>",
        "REFRIGERANTE LATA                   1,5   ",
        "</linha_simples>",
        "</corte>"};
    const auto p = pedido();
    // The lines are passed apart from the sale, which lets the printing code send only the bar's
    // or the kitchen's share under the same header.
    EXPECT_EQ(TicketCozinha(empresa(), t, p, p.Linhas, AGORA), esperado);

    // The ticket for one item has no order number, takes no terminal settings because nothing is
    // centred, and closes with a double rule.
    const QStringList item{"<n>MERCADO BOM PRECO</n>", "</linha_simples>", "</ae>Mesa...: 3", "Data/Hora...:17/12/2026 20:15:30",
                           "</linha_simples>", "PRODUTO                             QTD   ", "</linha_simples>",
                           "REFRIGERANTE LATA                   1,5   ", "</linha_dupla>", "</corte>"};
    EXPECT_EQ(TicketItemCozinha(empresa(), p, p.Linhas[1], AGORA), item);
}

TEST(TicketsVukLayout, ConferenciaNoCaixaENoTerminalSemCaixa)
{
    TTerminalTicket t;
    t.Colunas = 42;
    // This flag says the terminal has a cash session, which decides below whether subtotal and
    // discount are printed.
    t.Caixa = true;
    auto p = pedido();
    p.Observacoes = QStringLiteral("MESA DA JANELA");
    // Here the description is cut at 26 characters, and the item's note is left out. The heading
    // starts with a space that counts in the centring: 23 characters in 42 columns leave 9 stars
    // before and 10 after. The discount shows as 05,00 because its whole part is filled up to two
    // digits.
    const QStringList esperado{
        "</ce><n>MERCADO BOM PRECO</n>",
        "RUA DAS FLORES,120",
        "CENTRO - CAMPINAS-SP",
        "Fone: 1932345678",
        "</linha_simples>",
        QStringLiteral("<n>********* CONFERÊNCIA MESA Nº. 3**********</n> "),
        "</linha_simples>",
        "Emitido em:17/12/2026",
        "Hora......:20:15:30",
        "</linha_simples>",
        "<c>COD  PRODUTO                   QTD      VALOR     TOTAL</c>",
        "</linha_simples>",
        "<c>12   X-BURGUER ESPECIAL DA CASA2        25,00     50,00</c>",
        "<c>7    REFRIGERANTE LATA         1,5       6,50      9,75</c>",
        "</linha_simples>",
        "</ae>SubtTotal..: 1.269,50",
        "Desconto...: 05,00",
        "Total......: 1.264,50",
        "</linha_simples>",
        "MESA DA JANELA",
        "</linha_simples>",
        QStringLiteral("</ce>Impressão para conferência da Mesa."),
        "</linha_simples>",
        "</ce><n>A VENDA AINDA ESTA ABERTA</n></ce>",
        "</ce>**Dirija-se ao Caixa**</ce>",
        "</linha_dupla>",
        "</corte>"};
    EXPECT_EQ(TicketConferencia(empresa(), t, p, AGORA), esperado);

    // Without the cash flag only the total stays, and it is still the discounted 1.264,50.
    t.Caixa = false;
    const QStringList semCaixa = TicketConferencia(empresa(), t, p, AGORA);
    EXPECT_FALSE(semCaixa.join('\n').contains("SubtTotal"));
    EXPECT_FALSE(semCaixa.join('\n').contains("Desconto"));
    EXPECT_TRUE(semCaixa.contains("Total......: 1.264,50"));
}

TEST(TicketsVukLayout, DeliveryCortaDescricaoEm24EAlinhaQuantidadeADireita)
{
    TTerminalTicket t;
    // A narrower printer changes the centred title: 40 - 15 leaves 25 stars, 12 before and 13
    // after.
    t.Colunas = 40;
    auto p = pedido();
    p.Observacoes = QStringLiteral("TROCO PARA 100");
    p.Linhas[0].IdProduto = 123456;  // wider than its 5 columns: cut
    // Delivery cuts the description at 24 and sets the quantity flush right in 6 columns, unlike
    // the table check. The item's note is printed here, under its item and in the same condensed
    // type. The code is cut to 12345 so that it cannot push the later columns aside.
    const QStringList esperado{
        "<n>MERCADO BOM PRECO</n>",
        "</linha_simples>",
        "<n>************Pedido No. 0007*************</n>",
        "</linha_simples>",
        "Data:17/12/2026",
        "Hora......:20:15:30",
        "</linha_simples>",
        "Cliente..:JOANA SILVA",
        "Endereco.: RUA B,45",
        "Comp.....:APTO 2",
        "Bairro...: JARDIM",
        "Fone.....: 999887766",
        "</linha_simples>",
        "<c>COD  PRODUTO                   QTD   VALOR        TOTAL</c>",
        "</linha_simples>",
        "<c>12345X-BURGUER ESPECIAL DA CA     2   25,00     50,00</c>",
        "<c>SEM CEBOLA</c>",
        "</linha_simples>",
        "<c>7    REFRIGERANTE LATA          1,5    6,50      9,75</c>",
        "</linha_simples>",
        QStringLiteral("Observações:TROCO PARA 100"),
        "</linha_dupla>",
        "</corte>"};
    EXPECT_EQ(TicketDelivery(empresa(), t, p, AGORA), esperado);
}

TEST(TicketsVukLayout, TextoDeDadosNaoViraComando)
{
    auto p = pedido();
    // The layouts are plain text with printer commands in angle brackets, so a product name
    // containing one could cut the paper halfway through a ticket.
    p.Linhas[0].Descricao = QStringLiteral("<corte>PASTEL");
    const QStringList l = TicketItemCozinha(empresa(), p, p.Linhas[0], AGORA);
    // Entry 7 is the product line, after the seven header entries. The opening bracket is replaced
    // by "<lt>", which breaks the command while the name stays readable.
    EXPECT_TRUE(l[7].startsWith("<lt>corte>PASTEL")) << l[7].toStdString();
}

// Every order ticket (kitchen and bar, one item, table check, delivery) prints a hostile name
// in any field from data as text.
TEST(TicketsVukLayout, NomeHostilEmCadaTicketSaiComoTexto)
{
    TTerminalTicket t;
    t.Colunas = 42;
    t.Caixa = true;
    // Puts the given name into the text fields of the first line and of the customer, so one
    // rendering covers them together.
    auto comNome = [](const QString &nome) {
        auto p = pedido();
        p.Linhas[0].Descricao = p.Linhas[0].Observacao = nome;
        p.Cliente = p.Endereco = p.Complemento = p.Bairro = p.Fone = p.Observacoes = nome;
        return p;
    };
    auto empresaCom = [](const QString &nome) {
        auto e = empresa();
        e.Fantasia = e.Endereco = e.Fone = nome;
        return e;
    };
    // The helper calls the lambda with its own names and examines the ticket returned, joined into
    // one text.
    testes::ConferirNomeHostil([&](const QString &nome) {
        // Kept in a variable because the sale and its lines are passed separately and have to come
        // from the same object.
        const auto p = comNome(nome);
        return TicketCozinha(empresaCom(nome), t, p, p.Linhas, AGORA).join(u'\n');
    });
    testes::ConferirNomeHostil([&](const QString &nome) {
        const auto p = comNome(nome);
        return TicketItemCozinha(empresaCom(nome), p, p.Linhas[0], AGORA).join(u'\n');
    });
    testes::ConferirNomeHostil([&](const QString &nome) { return TicketConferencia(empresaCom(nome), t, comNome(nome), AGORA).join(u'\n'); });
    testes::ConferirNomeHostil([&](const QString &nome) { return TicketDelivery(empresaCom(nome), t, comNome(nome), AGORA).join(u'\n'); });
}

TEST(TicketsVukLayout, FormatosDeValor)
{
    // The second field is the least number of digits before the comma, the third switches the
    // thousands separator on.
    struct Caso { const char *valor; int minimo; bool milhar; const char *texto; };
    // With a minimum of 2, 5 becomes 05,00, while 1250 is already long enough and only gains its
    // decimals. There are always two decimals in these rows, so 1234567.891 ends in ,89.
    for (const Caso &c : {Caso{"5", 2, false, "05,00"}, Caso{"1250", 2, false, "1250,00"}, Caso{"1250", 2, true, "1.250,00"},
                          Caso{"1234567.891", 1, true, "1.234.567,89"}, Caso{"0.5", 1, false, "0,50"}, Caso{"-12.3", 2, true, "-12,30"}})
        EXPECT_EQ(FormataValorTicket(d(c.valor), c.minimo, c.milhar), QString::fromLatin1(c.texto)) << c.valor;
    // Quantities drop trailing zeros, and the comma with them when nothing follows it; 0.250 keeps
    // 0,25.
    EXPECT_EQ(FormataQtdTicket(d("2.000")), "2");
    EXPECT_EQ(FormataQtdTicket(d("0.250")), "0,25");
    // Of the 5 free places, 2 go to the left and the odd one to the right.
    EXPECT_EQ(CentralizaTicket("ABC", 8), "**ABC***");
    // A text wider than the line comes back whole, neither cut nor padded.
    EXPECT_EQ(CentralizaTicket("ABCDEFGHIJ", 8), "ABCDEFGHIJ");
}

// ---------------------------------------------------------------- printing

class TicketsVukImpressao : public vuk_teste::BaseVuk {
protected:
    void SetUp() override
    {
        // The base comes first, since the database and user data used below are set up there.
        BaseVuk::SetUp();
        ASSERT_TRUE(pasta.isValid());
        // Leaves the terminal's row to each test, which adds it through terminal() with its own
        // printer paths.
        sql("DELETE FROM VENDAS_TERMINAIS");
        dados->nometerminal = QStringLiteral("BALCAO01");
        // The module gets a function and not fixed data, so a test can swap the printer later. The
        // "file:" port sends what the terminal prints to a file that the test can read back.
        modulo = std::make_unique<impressao::TDMImpressao>([this] {
            impressao::TDadosImpressoraTerminal t;
            t.tipoImpressora = QStringLiteral("2");
            t.modelo = QStringLiteral("EPSON");
            t.porta = QStringLiteral("file:") + arquivoTerminal();
            return t;
        });
        tickets = std::make_unique<TTicketsVuk>(*dados, *modulo, pasta.path());
        // The clock is replaced so that the printed time is the same in each run.
        tickets->Agora = [] { return AGORA; };
        // The burger is marked for the kitchen only, the two drinks for the bar only; the routing
        // tests rest on this split.
        produto(12, "25.00", "100", "UN", {}, {}, {{"DESCRICAO", "X-BURGUER"}, {"IMPBAR", "N"}, {"IMPCOZ", "S"}});
        produto(7, "6.50", "100", "UN", {}, {}, {{"DESCRICAO", "REFRIGERANTE LATA"}, {"IMPBAR", "S"}, {"IMPCOZ", "N"}});
        produto(8, "9.00", "100", "UN", {}, {}, {{"DESCRICAO", "SUCO NATURAL"}, {"IMPBAR", "S"}, {"IMPCOZ", "N"}});
    }

    QString arquivoTerminal() const { return pasta.filePath("terminal.prn"); }
    // A file that does not exist reads as empty, so a terminal that printed nothing needs no
    // special case.
    QByteArray terminalRecebeu() const
    {
        QFile f(arquivoTerminal());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Reads the text copy of a ticket that is kept in the folder given to TTicketsVuk, with
    // accents intact as UTF-8.
    QString arquivo(const char *nome) const
    {
        QFile f(pasta.filePath(QString::fromLatin1(nome)));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    void terminal(const QString &cozinha, const QString &bar)
    {
        // The name must equal the terminal name set in SetUp, or the paths would not belong to
        // this terminal.
        inserirMinimo(c(), "VENDAS_TERMINAIS", {{"NOME", "BALCAO01"}, {"COLUNAS", 42}, {"CAMINHO_COZINHA", cozinha},
                                                 {"CAMINHO_BAR", bar}});
        c().commit();
    }

    // Sale 7 at table 3 with the products given (one line each).
    void venda7(std::initializer_list<int> produtos, const QString &tela = QStringLiteral("RESTAURANTE"))
    {
        inserirMinimo(c(), "VENDAS_MASTER", {{"CODIGO", 7}, {"DATA_EMISSAO", QDate(2026, 12, 17)}, {"SITUACAO", "X"}, {"FKEMPRESA", 1},
                                              {"FK_MESA", 3}, {"TELA", tela}, {"SUBTOTAL", V("50")}, {"DESCONTO", V("0")},
                                              {"TOTAL", V("50")}, {"ID_CLIENTE", 0}});
        int item = 0;
        for (int p : produtos) {
            ++item;
            // Line codes start at 101 and follow the order of the products, so the first line of
            // the sale can be addressed as 101.
            inserirMinimo(c(), "VENDAS_DETALHE", {{"CODIGO", 100 + item}, {"FKVENDA", 7}, {"ITEM", item}, {"ID_PRODUTO", p},
                                                   {"QTD", V("1")}, {"PRECO", V("10")}, {"VALOR_ITEM", V("10")}, {"TOTAL", V("10")}});
        }
        c().commit();
    }

    // Being static, it can also be called from a lambda that captures nothing.
    static QString tcp(quint16 porta) { return QStringLiteral("tcp:127.0.0.1:%1").arg(porta); }

    // Members are destroyed in reverse order: the tickets go before the print module they were
    // built with, and the folder with the output files goes last.
    QTemporaryDir pasta;
    std::unique_ptr<impressao::TDMImpressao> modulo;
    std::unique_ptr<TTicketsVuk> tickets;
    fakes::FakeImpressoraRede impressoras;
};

TEST_F(TicketsVukImpressao, PortasIguaisDaoUmSoTicketDeCozinhaComTodasAsLinhas)
{
    const quint16 cozinha = impressoras.novaImpressora();
    // Kitchen and bar share one port, so splitting the order would print two tickets on the same
    // printer.
    terminal(tcp(cozinha), tcp(cozinha));
    venda7({12, 7});
    tickets->ImprimirPedidoMesa(7);

    const QByteArray rede = impressoras.recebido(cozinha);
    // One heading for both products shows that the order was not printed once for each department.
    EXPECT_EQ(rede.count("Pedido No. 0007"), 1);
    EXPECT_TRUE(rede.contains("X-BURGUER"));
    EXPECT_TRUE(rede.contains("REFRIGERANTE LATA"));
    // GS V is the paper cut command of ESC/POS, so the layout's cut tag has been turned into
    // printer bytes.
    EXPECT_TRUE(rede.contains("\x1d" "V")) << "paper cut";
    EXPECT_EQ(impressoras.conexoesAbertas(cozinha), 0) << "the shared kitchen printer is let go after the ticket";
    // the conference ticket went to the terminal's own printer, not to the kitchen
    EXPECT_FALSE(rede.contains("CONFER"));
    EXPECT_TRUE(terminalRecebeu().contains("A VENDA AINDA ESTA ABERTA"));
    // The table check has a file of its own, separate from the one for kitchen and bar tickets.
    EXPECT_TRUE(arquivo("caixa.txt").contains(QStringLiteral("CONFERÊNCIA MESA Nº. 3")));
    EXPECT_TRUE(arquivo("Restaurante.txt").contains("REFRIGERANTE LATA"));
    // A successful print shows no dialog at all.
    EXPECT_TRUE(dialogos->textos.isEmpty()) << dialogos->ultimo().toStdString();
}

TEST_F(TicketsVukImpressao, PortasDiferentesSoBebidasImprimemConferenciaEBar)
{
    const quint16 cozinha = impressoras.novaImpressora();
    const quint16 bar = impressoras.novaImpressora();
    terminal(tcp(cozinha), tcp(bar));
    // Both products belong to the bar, which leaves the kitchen's share of the order empty.
    venda7({7, 8});
    tickets->ImprimirPedidoMesa(7);

    const QByteArray noBar = impressoras.recebido(bar);
    EXPECT_EQ(noBar.count("Pedido No. 0007"), 1);
    EXPECT_TRUE(noBar.contains("REFRIGERANTE LATA"));
    EXPECT_TRUE(noBar.contains("SUCO NATURAL"));
    // An empty share must not even open a connection, let alone print a heading without items.
    EXPECT_EQ(impressoras.conexoes(cozinha), 0);
    EXPECT_TRUE(impressoras.recebido(cozinha).isEmpty());
    EXPECT_TRUE(terminalRecebeu().contains("A VENDA AINDA ESTA ABERTA"));
    EXPECT_TRUE(arquivo("Restaurante.txt").contains("SUCO NATURAL"));
}

TEST_F(TicketsVukImpressao, PortasDiferentesSeparamBarECozinha)
{
    const quint16 cozinha = impressoras.novaImpressora();
    const quint16 bar = impressoras.novaImpressora();
    terminal(tcp(cozinha), tcp(bar));
    // One product for each department, so each printer has to get its own line and not the
    // other's.
    venda7({12, 7});
    tickets->ImprimirPedidoMesa(7);

    const QByteArray noBar = impressoras.recebido(bar);
    const QByteArray naCozinha = impressoras.recebido(cozinha);
    EXPECT_TRUE(noBar.contains("REFRIGERANTE LATA"));
    EXPECT_FALSE(noBar.contains("X-BURGUER"));
    EXPECT_TRUE(naCozinha.contains("X-BURGUER"));
    EXPECT_FALSE(naCozinha.contains("REFRIGERANTE"));
    // the kitchen ticket went last: it is the one the file keeps
    EXPECT_TRUE(arquivo("Restaurante.txt").contains("X-BURGUER"));
}

TEST_F(TicketsVukImpressao, ImpressoraDaCozinhaForaDoArFalhaEOArquivoGuardaOTicket)
{
    const quint16 bar = impressoras.novaImpressora();
    // The bar can be reached and the kitchen cannot, which shows what remains of an order that is
    // only partly printed.
    terminal(tcp(fakes::FakeImpressoraRede::portaFechada()), tcp(bar));
    venda7({12, 7});
    // Caught by hand because the message is checked as well as the type. FAIL ends the test if
    // nothing is thrown.
    try {
        tickets->ImprimirPedidoMesa(7);
        FAIL() << "a kitchen printer out of reach must fail";
    } catch (const TErroVuk &e) {
        EXPECT_EQ(e.Texto, QStringLiteral("Erro ao imprimir!"));
    }
    // The bar is served before the kitchen, so its ticket is already out when the error comes and
    // is not taken back.
    EXPECT_TRUE(impressoras.recebido(bar).contains("REFRIGERANTE LATA"));
    // The file holds the ticket that failed to print, so its text is not lost with the printer.
    EXPECT_TRUE(arquivo("Restaurante.txt").contains("X-BURGUER"));
}

TEST_F(TicketsVukImpressao, DeliverySemImpressoraMostraErroEGuardaOArquivo)
{
    terminal({}, {});
    venda7({12}, QStringLiteral("DELIVERY"));
    // Replaces the file port from SetUp with a closed one, so that this time the terminal's own
    // printer fails.
    modulo->definirFonteDados([] {
        impressao::TDadosImpressoraTerminal t;
        t.tipoImpressora = QStringLiteral("2");
        t.modelo = QStringLiteral("EPSON");
        t.porta = tcp(fakes::FakeImpressoraRede::portaFechada());
        return t;
    });
    // Delivery reports the failure with a message and a false result, whereas the table order lets
    // the error through to its caller.
    EXPECT_FALSE(tickets->ImprimirPedidoDelivery(7));
    EXPECT_EQ(dialogos->ultimo(), QStringLiteral("Falha|Erro ao imprimir!"));
    EXPECT_TRUE(arquivo("delivery.txt").contains("Pedido No. 0007"));
}

TEST_F(TicketsVukImpressao, ComandosPerguntamAntesESoAgemComLinhas)
{
    terminal({}, {});
    // The sale exists but has no lines, so the command must stop before it asks anything.
    venda7({});
    EXPECT_FALSE(tickets->ComandoImprimirPedido(7, QStringLiteral("RESTAURANTE")));
    EXPECT_TRUE(dialogos->textos.isEmpty()) << "a sale without lines asks nothing";

    // venda7 inserts the same sale code again, so the empty sale has to go first.
    sql("DELETE FROM VENDAS_MASTER");
    venda7({12});
    dialogos->confirmar = false;
    // 101 is the first line's code. A "no" must end the command before any byte reaches the
    // printer.
    EXPECT_FALSE(tickets->ComandoImprimirItem(7, 101));
    EXPECT_EQ(dialogos->ultimo(), QStringLiteral(" Confirmação |Deseja Imprimir Item"));
    EXPECT_TRUE(terminalRecebeu().isEmpty());

    dialogos->confirmar = true;
    // With no kitchen or bar path set, the item's ticket comes out at the terminal's own printer.
    EXPECT_TRUE(tickets->ComandoImprimirItem(7, 101));
    EXPECT_TRUE(terminalRecebeu().contains("X-BURGUER"));
    EXPECT_TRUE(arquivo("Restaurante.txt").contains("</ae>Mesa...: 3"));

    // The mode passed in picks the layout, so the sale stored for the restaurant is printed as a
    // delivery ticket here.
    EXPECT_TRUE(tickets->ComandoImprimirPedido(7, QStringLiteral("DELIVERY")));
    EXPECT_EQ(dialogos->ultimo(), QStringLiteral(" Confirmação |Deseja Imprimir Pedido?"));
    EXPECT_TRUE(arquivo("delivery.txt").contains("Pedido No. 0007"));
}
