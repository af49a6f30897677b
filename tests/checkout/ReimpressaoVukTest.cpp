// Reprints: the DAV ticket of a sale (layout on a till and elsewhere, refusals, width) and an
// NFC-e printed again from its stored XML, with the failure logged.
#include "tests/checkout/Apoio.h"

#include "checkout/ReimpressaoVuk.h"
#include "checkout/VendaVuk.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "platform/printing/DMImpressao.h"
#include "tests/support/ImpressaoHostil.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using db::Decimal;
using namespace vuk;
using vuk_teste::inserirMinimo;
using vuk_teste::V;

namespace {

Decimal dReimpressao(const char *s) { return Decimal::fromString(QString::fromLatin1(s)); }
// The time of the reprint is passed in, so the expected tickets can be written out in full. It
// differs from the sale's 19:05 to show which of the two a line prints.
const QDateTime AGORA_REIMPRESSAO(QDate(2026, 12, 17), QTime(20, 15, 30));

TEmpresaTicket empresaReimpressao()
{
    // The spaces around CENTRO are on purpose: the ticket has to trim them.
    return {QStringLiteral("MERCADO BOM PRECO"), QStringLiteral("RUA DAS FLORES"), QStringLiteral("120"), QStringLiteral(" CENTRO "),
            QStringLiteral("CAMPINAS"), QStringLiteral("SP"), QStringLiteral("1932345678")};
}

// A delivery sale with each block of the ticket filled in; tests copy it and clear or change what
// they don't need. Desconto is left unset, so the discount of the ticket has to come from the
// items.
TDav davDelivery()
{
    TDav v;
    v.Codigo = 42;
    v.Emissao = QDate(2026, 12, 17);
    v.Hora = QTime(19, 5);
    v.Situacao = QStringLiteral("F");
    // Lower case with a space at the end, and the ticket still has to know it as a delivery and
    // print the address.
    v.Tela = QStringLiteral("delivery ");
    v.Subtotal = dReimpressao("96.00");
    v.Total = dReimpressao("91.00");
    v.Dinheiro = dReimpressao("100.00");
    v.Troco = dReimpressao("9.00");
    v.Observacoes = QStringLiteral("ENTREGAR ATE 21H");
    v.IdCliente = 15;
    v.Razao = QStringLiteral("JOANA SILVA");
    v.Cnpj = QStringLiteral("123.456.789-00");
    v.Endereco = QStringLiteral("RUA B");
    v.Numero = QStringLiteral("45");
    v.Complemento = QStringLiteral("APTO 2");
    v.Bairro = QStringLiteral("JARDIM");
    v.Municipio = QStringLiteral("CAMPINAS");
    v.Uf = QStringLiteral("SP");
    v.Cep = QStringLiteral("13000-000");
    v.Fone1 = QStringLiteral("1933334444");
    v.Celular1 = QStringLiteral("19999998888");
    v.Vendedor = QStringLiteral(" CARLOS ");
    // The description has 47 characters, more than the ticket line has room for.
    v.Itens.push_back({12, QStringLiteral("PIZZA GRANDE MEIO CALABRESA MEIO QUATRO QUEIJOS"), QStringLiteral("UN"), dReimpressao("2.000"), dReimpressao("45.00"),
                       dReimpressao("5.00"), dReimpressao("85.00")});
    v.Itens.push_back({7, QStringLiteral("REFRIGERANTE LATA"), QStringLiteral("UN"), dReimpressao("1.000"), dReimpressao("6.50"), dReimpressao("0.00"), dReimpressao("6.50")});
    v.Pagamentos.push_back({QStringLiteral("DINHEIRO "), dReimpressao("61.00")});
    v.Pagamentos.push_back({QStringLiteral("CARTAO"), dReimpressao("30.00")});
    // Three instalments because the ticket prints two to a line, so the last one has to stand
    // alone.
    v.Parcelas.push_back({QDate(2027, 1, 10), dReimpressao("30.00")});
    v.Parcelas.push_back({QDate(2027, 2, 10), dReimpressao("30.00")});
    v.Parcelas.push_back({QDate(2027, 3, 10), dReimpressao("31.00")});
    return v;
}

} // namespace

TEST(TicketDav, DeliveryNoCaixaComTresParcelasEmDuasLinhas)
{
    // Derived values: code 42 is padded to 0042 and the client to 0015. The title is filled with
    // asterisks up to 48 columns, 18 on each side of its 12 characters. The description is cut to
    // 45 characters, and a shorter one is padded to the same length. The discount of 05,00 is the
    // sum of the items' 5.00 and 0.00. Payment names are trimmed and then filled with dots to 20
    // characters.
    const QStringList esperado{
        "</ce><n>MERCADO BOM PRECO</n>",
        "RUA DAS FLORES,120",
        "CENTRO - CAMPINAS-SP",
        "Fone: 1932345678",
        "</linha_simples>",
        "<n>******************DAV No. 0042******************</n>",
        "* REIMPRESSAO 17/12/2026 20:15 *",
        "</linha_dupla>",
        "</ae>Cliente...: 0015=>JOANA SILVA",
        "CNPJ/CPF..:123.456.789-00",
        "Endereco..: RUA B,45",
        "Comp......:APTO 2",
        "Bairro....: JARDIM",
        "Cidade....: CAMPINAS-SP",
        "CEP.......: 13000-000",
        "Telefone..: 1933334444 19999998888",
        "Emitido em:17/12/2026",
        "Hora......:19:05:00",
        "Vendedor..:CARLOS",
        "</linha_simples>",
        "<c><n>|COD|  |DESCRICAO| QTD|   |UND| |VL.UN|  |DESC|     |TOTAL|</c></n>",
        "</linha_simples>",
        "<c>12     PIZZA GRANDE MEIO CALABRESA MEIO QUATRO QUEIJ</c>",
        "<c>                     2     UN    45,00     5,00       85,00</c>",
        "<c>7      REFRIGERANTE LATA                            </c>",
        "<c>                     1     UN    6,50      0,00        6,50</c>",
        "</linha_simples>",
        "<ae><n>SubtTotal..: 91,00",
        "Desconto...: 05,00",
        "Total......: 91,00",
        "Valor Pago.: 100,00",
        "Troco......: 9,00",
        "<mp_espaco>",
        "<n>***************Forma de pagamento***************</n>",
        "DINHEIRO............: 61,00",
        "CARTAO..............: 30,00",
        "<n>********************Parcelas********************</n>",
        "10/01/2027 30,00 10/02/2027 30,00",
        "10/03/2027 31,00",
        "</linha_simples>",
        "ENTREGAR ATE 21H",
        "</linha_simples>",
        "</linha_simples>",
        "<ce><n>DOCUMENTO NAO FISCAL</n></ce>",
        "<ce>!!DAV DEVE SER FINALIZADO!!</ce>",
        QStringLiteral("<ce>**Obrigado Pela Preferência**</ce>"),
        "</linha_dupla>",
        "</corte>"};
    EXPECT_EQ(TicketDav(empresaReimpressao(), 48, true, davDelivery(), AGORA_REIMPRESSAO), esperado);
}

// The reprinted DAV prints a hostile name in any field from data as text.
TEST(TicketDav, NomeHostilSaiComoTexto)
{
    // Builds the whole ticket around each name it is handed and returns it as one text, so the
    // check sees the name wherever it was printed.
    testes::ConferirNomeHostil([](const QString &nome) {
        TDav v = davDelivery();
        v.Razao = v.Endereco = v.Bairro = v.Vendedor = v.Observacoes = nome;
        // The name goes into the first item and the first payment; the others keep their normal
        // text, so the ticket still mixes both.
        v.Itens[0].Descricao = v.Itens[0].Unidade = nome;
        v.Pagamentos[0].Descricao = nome;
        auto e = empresaReimpressao();
        e.Fantasia = nome;
        return TicketDav(e, 48, true, v, AGORA_REIMPRESSAO).join(u'\n');
    });
}

TEST(TicketDav, BalcaoForaDoCaixaSoMostraOTotal)
{
    TDav v = davDelivery();
    // A counter sale: the client and phones are still printed, but the address block of a delivery
    // is left out.
    v.Tela = QStringLiteral("VUK");
    // Different from the items' 5.00, so a ticket shows which of the two it used.
    v.Desconto = dReimpressao("2.00");
    // A sale without a time prints the time of the reprint, 20:15:30.
    v.Hora = QTime();
    v.Parcelas.clear();
    v.Observacoes.clear();
    // Away from the till the ticket gives the total alone. The payments are still in the sale, but
    // they are left out together with the discount, the amount paid and the change. At width 40
    // the title has 14 asterisks on each side; the item lines do not change with the width.
    const QStringList esperado{
        "</ce><n>MERCADO BOM PRECO</n>",
        "RUA DAS FLORES,120",
        "CENTRO - CAMPINAS-SP",
        "Fone: 1932345678",
        "</linha_simples>",
        "<n>**************DAV No. 0042**************</n>",
        "* REIMPRESSAO 17/12/2026 20:15 *",
        "</linha_dupla>",
        "</ae>Cliente...: 0015=>JOANA SILVA",
        "Telefone..: 1933334444 19999998888",
        "Emitido em:17/12/2026",
        "Hora......:20:15:30",
        "Vendedor..:CARLOS",
        "</linha_simples>",
        "<c><n>|COD|  |DESCRICAO| QTD|   |UND| |VL.UN|  |DESC|     |TOTAL|</c></n>",
        "</linha_simples>",
        "<c>12     PIZZA GRANDE MEIO CALABRESA MEIO QUATRO QUEIJ</c>",
        "<c>                     2     UN    45,00     5,00       85,00</c>",
        "<c>7      REFRIGERANTE LATA                            </c>",
        "<c>                     1     UN    6,50      0,00        6,50</c>",
        "</linha_simples>",
        "Total......: 91,00",
        "<mp_espaco>",
        "</linha_simples>",
        "</linha_simples>",
        "<ce><n>DOCUMENTO NAO FISCAL</n></ce>",
        "<ce>!!DAV DEVE SER FINALIZADO!!</ce>",
        QStringLiteral("<ce>**Obrigado Pela Preferência**</ce>"),
        "</linha_dupla>",
        "</corte>"};
    EXPECT_EQ(TicketDav(empresaReimpressao(), 40, false, v, AGORA_REIMPRESSAO), esperado);

    // on a till the header discount wins over the items' sum
    EXPECT_TRUE(TicketDav(empresaReimpressao(), 40, true, v, AGORA_REIMPRESSAO).contains("Desconto...: 02,00"));
}

class ReimpressaoVuk : public vuk_teste::BaseVuk {
protected:
    void SetUp() override
    {
        BaseVuk::SetUp();
        // Leaves the terminal without a row, so the width starts from its default; the test of the
        // width adds the row itself.
        sql("DELETE FROM VENDAS_TERMINAIS");
        sql("DELETE FROM CRECEBER");
        // The name by which the terminal's row in VENDAS_TERMINAIS is found.
        dados->nometerminal = QStringLiteral("BALCAO01");
        // The printer's data comes from this function, and its port is a file in the temporary
        // folder, so a test can read what was printed.
        modulo = std::make_unique<impressao::TDMImpressao>([this] {
            impressao::TDadosImpressoraTerminal t;
            t.tipoImpressora = QStringLiteral("2");
            t.modelo = QStringLiteral("EPSON");
            t.porta = QStringLiteral("file:") + pasta.filePath("terminal.prn");
            return t;
        });
        produto(12, "25.00");
        const QDate hoje(2026, 12, 17);
        struct Venda { int codigo; const char *sit; int empresa; QDate data; };
        // Each sale has one reason to be there: 40 is plain, 41 is cancelled, 42 has a product
        // that does not exist, 43 belongs to company 2, 44 is from the day before and 45 has no
        // items.
        for (const Venda &v : {Venda{40, "F", 1, hoje}, Venda{41, "C", 1, hoje}, Venda{42, "G", 1, hoje}, Venda{43, "F", 2, hoje},
                               Venda{44, "F", 1, hoje.addDays(-1)}, Venda{45, "F", 1, hoje}})
            inserirMinimo(c(), "VENDAS_MASTER", {{"CODIGO", v.codigo}, {"DATA_EMISSAO", v.data}, {"SITUACAO", v.sit},
                                                  {"FKEMPRESA", v.empresa}, {"TOTAL", V("25")}, {"SUBTOTAL", V("25")}, {"ID_CLIENTE", 0}});
        // Sale 45 is missing from this list on purpose, and the item of 42 points to product 99,
        // which is not registered.
        for (int venda : {40, 41, 42, 43, 44})
            inserirMinimo(c(), "VENDAS_DETALHE", {{"CODIGO", venda}, {"FKVENDA", venda}, {"ITEM", 1}, {"ID_PRODUTO", venda == 42 ? 99 : 12},
                                                   {"QTD", V("1")}, {"PRECO", V("25")}, {"TOTAL", V("25")}});
        c().commit();
    }

    QByteArray impresso() const
    {
        QFile f(pasta.filePath("terminal.prn"));
        // A file that was never created reads as empty, so a test can check that nothing was
        // printed.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Declared before modulo so that it is destroyed after it: the printer's function reads this
    // path.
    QTemporaryDir pasta;
    std::unique_ptr<impressao::TDMImpressao> modulo;
};

TEST_F(ReimpressaoVuk, ListaSoAsVendasNaoCanceladasDaEmpresaNoPeriodo)
{
    TReimpressaoPedido r(*dados, *modulo);
    std::vector<int> codigos;
    for (const auto &v : r.Listar(QDate(2026, 12, 17), QDate(2026, 12, 17)))
        codigos.push_back(v.Numero);
    // The newest code comes first. Sale 45 is listed although it has no items, since that is
    // checked when it is printed. The cancelled one, the other company's and the one from the day
    // before are left out.
    EXPECT_EQ(codigos, (std::vector<int>{45, 42, 40}));
}

TEST_F(ReimpressaoVuk, RecusasNaoImprimem)
{
    TReimpressaoPedido r(*dados, *modulo);
    struct Caso { int venda; const char *dialogo; };
    // Sale 43 does exist, but for company 1 it is reported as not found.
    for (const Caso &caso : {Caso{43, "Nada encontrado|Venda 43 não encontrada nesta empresa."},
                             Caso{41, "Atenção|A venda 41 está CANCELADA. Reimpressão não permitida."},
                             Caso{45, "Atenção|A venda 45 não possui itens."}}) {
        EXPECT_FALSE(r.ImprimirPedido(caso.venda));
        EXPECT_EQ(dialogos->ultimo(), QString::fromUtf8(caso.dialogo));
    }
    // Looks at the file after all three refusals, so one that printed before its message would
    // show up here.
    EXPECT_TRUE(impresso().isEmpty());
}

TEST_F(ReimpressaoVuk, ImprimeEm48ColunasSemTerminalEComProdutoSumido)
{
    TReimpressaoPedido r(*dados, *modulo);
    EXPECT_EQ(r.Largura(), 48);
    // Situation G is printed like a finished sale; only the product is missing.
    ASSERT_TRUE(r.ImprimirPedido(42));
    const QByteArray b = impresso();
    EXPECT_TRUE(b.contains("******************DAV No. 0042******************"));
    // With no description to be found, the item is named by its code and the ticket still comes
    // out.
    EXPECT_TRUE(b.contains("PRODUTO 99"));
    EXPECT_TRUE(b.contains("DOCUMENTO NAO FISCAL"));

    inserirMinimo(c(), "VENDAS_TERMINAIS", {{"NOME", "BALCAO01"}, {"COLUNAS", 0}});
    c().commit();
    // A row with 0 columns counts as no width set and falls back to 48.
    EXPECT_EQ(r.Largura(), 48);
    sql("UPDATE VENDAS_TERMINAIS SET COLUNAS = 32");
    // The same object gives the new width, so it is read from the table at each call and not kept
    // from the start.
    EXPECT_EQ(r.Largura(), 32);
}

TEST_F(ReimpressaoVuk, ImpressoraForaDoArDizErroAoImprimir)
{
    // Replaces the source given in SetUp with a port that cannot be opened, so the failure happens
    // while printing, after the sale has passed its checks.
    modulo->definirFonteDados([] {
        impressao::TDadosImpressoraTerminal t;
        t.tipoImpressora = QStringLiteral("2");
        t.porta = QStringLiteral("/dev/nao-existe/lp9");
        return t;
    });
    TReimpressaoPedido r(*dados, *modulo);
    // A printer failure comes back as false with a message, not as an exception.
    EXPECT_FALSE(r.ImprimirPedido(40));
    EXPECT_EQ(dialogos->ultimo(), QStringLiteral("Falha|Erro ao imprimir!"));
}

// ---------------------------------------------------------------- NFC-e

class ReimpressaoNFCe : public vuk_teste::BaseVuk {
protected:
    void SetUp() override
    {
        BaseVuk::SetUp();
        struct Nota { int codigo, numero; const char *sit; };
        // Notes 501 and 502 are the ones a list of the day should bring. 503 is left out by its
        // situation C and 504 by its date, the day before.
        for (const Nota &n : {Nota{1, 501, "T"}, Nota{2, 502, "O"}, Nota{3, 503, "C"}, Nota{4, 504, "T"}})
            inserirMinimo(c(), "NFCE_MASTER", {{"CODIGO", n.codigo}, {"NUMERO", n.numero}, {"SERIE", "1"}, {"SITUACAO", n.sit},
                                                {"FKEMPRESA", 1}, {"TOTAL", V("10")},
                                                {"DATA_EMISSAO", n.codigo == 4 ? QDate(2026, 12, 16) : QDate(2026, 12, 17)},
                                                {"XML", QStringLiteral("<NFe>nota %1</NFe>").arg(n.numero)}, {"TRIB_FED", V("1.10")},
                                                {"TRIB_EST", V("2.20")}, {"TRIB_MUN", V("0.30")}});
        c().commit();
    }

    QString log() const
    {
        QFile f(TLog::Caminho(QStringLiteral("Reimpressao")));
        // A log that does not exist yet reads as empty text, so a missing entry fails the check of
        // its text.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

TEST_F(ReimpressaoNFCe, ListaAutorizadasEContingenciaDoPeriodo)
{
    // Listing does not call the print function, so an empty one is enough here.
    TReimpressaoNFCe r(*dados, {});
    std::vector<int> numeros;
    for (const auto &n : r.Listar(QDate(2026, 12, 17), QDate(2026, 12, 17)))
        numeros.push_back(n.Numero);
    // The highest number comes first, and situation O is listed beside T.
    EXPECT_EQ(numeros, (std::vector<int>{502, 501}));
    EXPECT_TRUE(r.Listar(QDate(2026, 12, 1), QDate(2026, 12, 2)).empty());
}

TEST_F(ReimpressaoNFCe, ImprimeDoXmlGuardado)
{
    std::vector<TNFCeArmazenada> impressas;
    // Takes the place of the printer and keeps a copy of each note it is handed.
    TReimpressaoNFCe r(*dados, [&](const TNFCeArmazenada &n) { impressas.push_back(n); });
    // The argument is the note's code, 2, and not its number, 502.
    r.Imprimir(2);
    // Stops the test here if nothing was printed, because the lines below read the first element.
    ASSERT_EQ(impressas.size(), 1u);
    EXPECT_EQ(impressas[0].Xml, QStringLiteral("<NFe>nota 502</NFe>"));
    EXPECT_EQ(impressas[0].Situacao, QStringLiteral("O"));
    EXPECT_EQ(impressas[0].TribFed, dReimpressao("1.10"));
    EXPECT_EQ(impressas[0].TribEst, dReimpressao("2.20"));
    EXPECT_EQ(impressas[0].TribMun, dReimpressao("0.30"));
    // A reprint that works is logged too, with the code, number and series of the note.
    EXPECT_TRUE(log().contains("codigo=2 numero=502 serie=1"));
}

TEST_F(ReimpressaoNFCe, FalhaELogadaComNumeroSerieSituacaoETamanhoDoXml)
{
    TReimpressaoNFCe r(*dados, [](const TNFCeArmazenada &) { throw std::runtime_error("impressora desligada"); });
    // The error is written to the log and then passed on, so the caller still learns that nothing
    // was printed.
    EXPECT_THROW(r.Imprimir(1), std::runtime_error);
    EXPECT_TRUE(log().contains("falha ao reimprimir NFCe")) << log().toStdString();
    // The size counts the stored text: 5 characters of opening tag, 8 of "nota 501" and 6 of
    // closing tag make 19. The cause follows after the bar.
    EXPECT_TRUE(log().contains("codigo=1 numero=501 serie=1 situacao=T xml=19 bytes | impressora desligada")) << log().toStdString();

    struct Caso { int codigo; const char *mensagem; };
    // Code 0 means that no note was chosen and 77 has no row, so each gets its own message. Both
    // have to be refused before the print function runs, because that one throws a runtime_error
    // with another text.
    for (const Caso &caso : {Caso{0, "Selecione a NFC-e que deseja reimprimir."}, Caso{77, "NFC-e não encontrado!"}}) {
        try {
            r.Imprimir(caso.codigo);
            ADD_FAILURE() << caso.codigo;
        } catch (const TErroVuk &e) {
            EXPECT_EQ(e.Texto, QString::fromUtf8(caso.mensagem));
        }
    }
}
