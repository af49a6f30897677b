// The sale screen's entry line: what Enter makes of each kind of entry in fast and normal mode,
// the key filter after a leading "*", and the weight of the terminal's scale.
#include "tests/checkout/Apoio.h"

#include "checkout/EntradaTelaVuk.h"
#include "core/data/Dados.h"
#include "platform/scale/Balanca.h"
#include "tests/fakes/scale/SimuladorBalanca.h"

#include <QElapsedTimer>
#include <QTimer>

using namespace vuk_teste;
using db::Decimal;
using vuk::TEntradaTelaVuk;
using R = vuk::TEntradaTelaVuk::TResultado;

namespace {

// Passes typed text to the entry line's Enter and checks the returned result, the stored item rows
// and the recorded dialogs. The fixture opens the till, creates products and a box, starts a sale
// and only then builds the entry object, whose callbacks count the finishing calls and supply the
// current row of the description list. Item rows and the sale's input line outlive a call, so
// tests that loop over cases clear what they check before each one. The scale tests attach a scale
// object connected to a simulator, and the key filter is tested without a database.
class EntradaTela : public BaseVuk {
protected:
    void SetUp() override
    {
        BaseVuk::SetUp();
        tillAberto();
        produto(1, "2.00", "1000", QStringLiteral("UN"), QStringLiteral("7890000000017"), QString(),
                {{QStringLiteral("DESCRICAO"), QStringLiteral("ARROZ TIPO 1")}});
        produto(2, "4.00", "1000", QStringLiteral("UN"), QString(), QString(), {{QStringLiteral("DESCRICAO"), QStringLiteral("FEIJAO")}});
        // A product of price zero with a variable price: Enter finds it but must go to the
        // quantity step instead of inserting it.
        produto(3, "0.00", "1000", QStringLiteral("UN"), QString(), QString(), {{QStringLiteral("PRECO_VARIAVEL"), QStringLiteral("S")}});
        // The last argument is the start of this product's scale label, matched by the labels
        // typed in the tests below.
        produto(10, "20.00", "1000", QStringLiteral("KG"), QString(), QStringLiteral("2012300"));
        produto(20, "10.00", "1000", QStringLiteral("KG"), QString(), QString(), {{QStringLiteral("PRODUTO_PESADO"), QStringLiteral("S")}});
        // Typing CX12 stands for 12 units of product 2.
        inserirMinimo(c(), QStringLiteral("EMBALAGEM"),
                      {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("FK_CODPRO"), 2}, {QStringLiteral("QUANTIDADE"), V("12")},
                       {QStringLiteral("AUXILIAR"), QStringLiteral("CX12")}, {QStringLiteral("PRECO"), V("48.00")}});
        venda->VendaExiste();
        entrada = std::make_unique<TEntradaTelaVuk>(*venda);
        entrada->Finalizar = [this] { ++finalizou; };
        entrada->ProdutoDaLista = [this] { return lista; };
    }
    void rapido(bool sim)
    {
        sql(QStringLiteral("UPDATE EMPRESA SET CAIXA_RAPIDO = :R"), {{QStringLiteral("R"), sim ? QStringLiteral("S") : QStringLiteral("N")}});
        // Without opening the company query again, the entry line would go on working with the
        // mode loaded earlier.
        dados->qryEmpresa.Abrir();
    }
    int linhas() { return contar(QStringLiteral("VENDAS_DETALHE")); }
    Decimal ultimo(const char *col)
    {
        // The highest code is the newest item. The column name is put into the text because SQL
        // cannot bind a name as a parameter, and normalized() drops trailing zeros, so 1.250 reads
        // as 1.25.
        return valor(QStringLiteral("SELECT FIRST 1 %1 FROM VENDAS_DETALHE ORDER BY CODIGO DESC").arg(QLatin1String(col)))
            .value<Decimal>()
            .normalized();
    }
    std::unique_ptr<TEntradaTelaVuk> entrada;
    int finalizou = 0;
    int lista = 0;
};

} // namespace

TEST_F(EntradaTela, GrammarOfTheEntryLine)
{
    struct Caso {
        const char *texto;
        bool rapido;
        int lista;       // the description list's current row
        R resultado;
        int produto;     // stored product, 0 none
        const char *qtd;
    };
    // The label 2012300012506 splits into 2012300 for product 10, 01250 for 1.250 kg and the
    // EAN-13 check digit 6. "2*CX12" stores 2 boxes of 12, so 24 units, and "2,5*2" shows the
    // comma as decimal sign before the star. For "feij" the product comes from the list row, not
    // from the text.
    const Caso casos[] = {
        {"3*7890000000017", true, 0, R::Inserido, 1, "3"},
        {"2,5*2", true, 0, R::Inserido, 2, "2.5"},
        {"2012300012506", true, 0, R::Inserido, 10, "1.25"},         // a scale label
        {"3*2012300012506", true, 0, R::NaoEncontrado, 0, nullptr},   // after "*" never a label
        {"201230001250", true, 0, R::NaoEncontrado, 0, nullptr},      // 12 characters never a label
        {"2*CX12", false, 0, R::Inserido, 2, "24"},                   // a box goes in at once in normal mode
        {"7890000000017", false, 0, R::IrParaQuantidade, 0, nullptr}, // normal mode waits for the quantity
        {"3", true, 0, R::IrParaQuantidade, 0, nullptr},              // a typed price is never inserted by Enter
        {"999999", true, 0, R::NaoEncontrado, 0, nullptr},
        {"*5", true, 0, R::Nada, 0, nullptr},
        {"feij", true, 2, R::Inserido, 2, "1"},                        // the list's current row
        {"2*feij", true, 2, R::Inserido, 2, "2"},
        {"xyz", true, 0, R::NaoEncontrado, 0, nullptr},
    };
    for (const Caso &cs : casos) {
        sql(QStringLiteral("DELETE FROM VENDAS_DETALHE"));
        rapido(cs.rapido);
        lista = cs.lista;
        dialogos->textos.clear();
        // A line left waiting for its quantity by the previous case would otherwise leak into this
        // one.
        venda->Linha = vuk::TLinhaEntrada();
        const R r = entrada->Enter(QString::fromLatin1(cs.texto));
        EXPECT_EQ(int(r), int(cs.resultado)) << cs.texto << " " << dialogos->ultimo().toStdString();
        if (cs.produto) {
            EXPECT_EQ(linhas(), 1) << cs.texto;
            EXPECT_EQ(valor(QStringLiteral("SELECT MAX(ID_PRODUTO) FROM VENDAS_DETALHE")).toInt(), cs.produto) << cs.texto;
            EXPECT_EQ(ultimo("QTD"), D(cs.qtd)) << cs.texto;
        } else {
            EXPECT_EQ(linhas(), 0) << cs.texto;
        }
        if (cs.resultado == R::NaoEncontrado) {
            EXPECT_TRUE(dialogos->ultimo().contains(QStringLiteral("PRODUTO NÃO ENCONTRADO"))) << cs.texto;
            // a description that finds nothing is not told as an unknown code
            const bool descricao = QString::fromLatin1(cs.texto).contains(QStringLiteral("xyz"));
            // The reason is in the dialog's details, not in its main text: a code that is not
            // found and a description without a match must each give their own reason and not the
            // other's.
            const QString motivo = dialogos->detalhes.join(QLatin1Char(' '));
            EXPECT_EQ(motivo.contains(QStringLiteral("O código do produto")), !descricao) << cs.texto;
            EXPECT_EQ(motivo.contains(QStringLiteral("Nenhum produto tem \"xyz\" na descrição")), descricao) << cs.texto;
        }
    }
    // None of these entries is empty, so none may reach the finishing callback, not even "*5",
    // which does nothing.
    EXPECT_EQ(finalizou, 0);
}

TEST_F(EntradaTela, NormalModeShowsTheDescriptionThenInsertsAndEmptyEnterFinishes)
{
    rapido(false);
    ASSERT_EQ(entrada->Enter(QStringLiteral("3*7890000000017")), R::IrParaQuantidade);
    EXPECT_EQ(entrada->TextoDaLinha, QStringLiteral("3*ARROZ TIPO 1"));
    // 3 times the price of 2,00, already shown although nothing is stored yet.
    EXPECT_EQ(venda->Linha.Total, QStringLiteral("6,00"));
    EXPECT_EQ(linhas(), 0);
    // Stands for the operator changing the quantity on the screen. The insertion must use the 4
    // from the line, not the 3 typed before the star.
    venda->Linha.Quantidade = QStringLiteral("4");
    venda->Linha.Total = QStringLiteral("8,00");
    ASSERT_EQ(entrada->InserirDaLinha(), R::Inserido);
    EXPECT_EQ(ultimo("QTD"), D("4"));
    EXPECT_EQ(entrada->InserirDaLinha(), R::Nada) << "the line is consumed";

    // Blanks alone count as an empty entry, which finishes the sale instead of searching; the item
    // count stays at 1.
    EXPECT_EQ(entrada->Enter(QStringLiteral("   ")), R::Finalizado);
    EXPECT_EQ(finalizou, 1);
    EXPECT_EQ(linhas(), 1);
    EXPECT_EQ(valor(QStringLiteral("SELECT TOTAL FROM VENDAS_MASTER WHERE CODIGO = %1").arg(venda->Venda)).value<Decimal>().normalized(),
              D("8"));
}

TEST_F(EntradaTela, AVariantInsertedByThePickerLeavesTheLineEmpty)
{
    // By code and through a packaging in fast mode: the picker inserts the item, and the line
    // starts over as after any other insertion.
    produto(5, "30.00", "100", QStringLiteral("UN"), QString(), QString(),
            {{QStringLiteral("DESCRICAO"), QStringLiteral("CAMISETA")}, {QStringLiteral("GRADE"), QStringLiteral("S")}});
    inserirMinimo(c(), QStringLiteral("PRODUTO_GRADE"), {{QStringLiteral("CODIGO"), 7}, {QStringLiteral("FK_PRODUTO"), 5},
                                                         {QStringLiteral("DESCRICAO"), QStringLiteral("M AZUL")}, {QStringLiteral("QTD"), V("10")},
                                                         {QStringLiteral("PRECO"), V("30.00")}});
    inserirMinimo(c(), QStringLiteral("EMBALAGEM"),
                  {{QStringLiteral("CODIGO"), 2}, {QStringLiteral("FK_CODPRO"), 5}, {QStringLiteral("QUANTIDADE"), V("3")},
                   {QStringLiteral("AUXILIAR"), QStringLiteral("KIT3")}});
    // The picker is given the product and answers with the code of the chosen variant, here the M
    // AZUL row, which must end up in FK_GRADE.
    entrada->SeletorGrade = [](int) { return 7; };
    const struct {
        bool rapido;
        // Code 5 sells one unit, while KIT3 is a packaging of 3, so the quantity must survive the
        // detour through the picker.
        const char *texto, *qtd;
    } casos[] = {{true, "5", "1"}, {true, "KIT3", "3"}};
    for (const auto &cs : casos) {
        sql(QStringLiteral("DELETE FROM VENDAS_DETALHE"));
        rapido(cs.rapido);
        venda->Linha = vuk::TLinhaEntrada();
        dialogos->textos.clear();
        ASSERT_EQ(entrada->Enter(QString::fromLatin1(cs.texto)), R::Inserido) << cs.texto << " " << dialogos->ultimo().toStdString();
        EXPECT_EQ(ultimo("QTD"), D(cs.qtd)) << cs.texto;
        EXPECT_EQ(valor(QStringLiteral("SELECT FK_GRADE FROM VENDAS_DETALHE")).toInt(), 7) << cs.texto;
        // In this path the picker does the inserting. Text or product left on the line would let
        // the next InserirDaLinha store the item a second time.
        EXPECT_TRUE(entrada->TextoDaLinha.isEmpty()) << cs.texto << " " << entrada->TextoDaLinha.toStdString();
        EXPECT_TRUE(venda->Linha.Produto.isEmpty()) << cs.texto;
        EXPECT_EQ(entrada->InserirDaLinha(), R::Nada) << cs.texto << ": the line is consumed";
    }
}

TEST(EntradaTelaTeclas, OnlyOneToNineAfterALeadingStar)
{
    // After a lone "*" a zero is refused, but after "3*" it is accepted, so the rule looks at the
    // whole text and not just at its last character. Backspace and Return must pass in any case,
    // or the operator could neither correct nor confirm the entry.
    const struct {
        const char *texto;
        int tecla;
        const char *car;
        bool aceita;
    } casos[] = {
        {"*", Qt::Key_0, "0", false}, {"*", Qt::Key_5, "5", true},  {"*", Qt::Key_A, "a", false},
        {"*", Qt::Key_Backspace, "", true}, {"*", Qt::Key_Return, "\r", true}, {"*", Qt::Key_Comma, ",", false},
        {"3*", Qt::Key_0, "0", true},  {"", Qt::Key_A, "a", true},
    };
    for (const auto &c : casos)
        EXPECT_EQ(TEntradaTelaVuk::AceitaTecla(QString::fromLatin1(c.texto), c.tecla, QString::fromLatin1(c.car)), c.aceita)
            << c.texto << " " << c.car;
    // The part to search is what follows the star, without the blanks around it.
    EXPECT_EQ(TEntradaTelaVuk::ParteBusca(QStringLiteral(" 3* 789 ")), QStringLiteral("789"));
}

TEST_F(EntradaTela, AScaleLabelIsNotWeighedAgainOnTheTerminalsScale)
{
    // A weighed product sold by its label at a till with a scale and nothing on it: the label's
    // weight goes in; the same product typed by its code still asks the scale.
    rapido(true);
    // Product 10 is sold by label and is now also a weighed product, so both sources of weight
    // compete for it.
    sql(QStringLiteral("UPDATE PRODUTO SET PRODUTO_PESADO = 'S' WHERE CODIGO = 10"));
    fakes::SimuladorBalanca sim;
    sim.Definir(fakes::SimuladorBalanca::Peso, 0);
    balanca::TBalanca b;
    balanca::TConfigBalanca cfg;
    cfg.Porta = sim.Porta();
    b.Configurar(cfg);
    b.Ativar();
    // The entry line only borrows this pointer; the scale lives in the test body, so no weight may
    // be asked for after the body ends.
    entrada->Balanca = &b;
    entrada->TerminalLePeso = true;
    ASSERT_EQ(entrada->Enter(QStringLiteral("2012300012506")), R::Inserido) << dialogos->ultimo().toStdString();
    EXPECT_EQ(ultimo("QTD"), D("1.25"));
    // The simulator counts the requests it receives. Zero proves that the label's sale never asked
    // the scale, which a right quantity alone would not show.
    EXPECT_EQ(sim.Pedidos(), 0);
    // Typed by code, the product does ask the scale once; the weight of zero refuses it, and the
    // label's item stays the only row.
    EXPECT_EQ(entrada->Enter(QStringLiteral("10")), R::Recusado);
    EXPECT_EQ(sim.Pedidos(), 1);
    EXPECT_EQ(linhas(), 1);
}

TEST_F(EntradaTela, WeightFromTheScaleAndItsCodes)
{
    rapido(true);
    // A weighed product on a terminal without a scale connected: warned, the typed quantity stays.
    entrada->TerminalLePeso = true;
    ASSERT_EQ(entrada->Enter(QStringLiteral("20")), R::Inserido);
    EXPECT_EQ(dialogos->textos.first(), QStringLiteral("Aviso|A balança não está conectada ou está desligada. Verifique a conexão."));
    EXPECT_EQ(ultimo("QTD"), D("1"));

    fakes::SimuladorBalanca sim;
    balanca::TBalanca b;
    balanca::TConfigBalanca cfg;
    cfg.Porta = sim.Porta();
    cfg.Modelo = 2;
    b.Configurar(cfg);
    b.Ativar();
    entrada->Balanca = &b;
    // The simulator takes grams: 1234 becomes 1.234 kg, and at 10.00 per kg the item is worth
    // 12.34.
    sim.Definir(fakes::SimuladorBalanca::Peso, 1234);
    sql(QStringLiteral("DELETE FROM VENDAS_DETALHE"));
    ASSERT_EQ(entrada->Enter(QStringLiteral("20")), R::Inserido);
    EXPECT_EQ(ultimo("QTD"), D("1.234"));
    EXPECT_EQ(ultimo("VALOR_ITEM"), D("12.34"));

    const struct {
        fakes::SimuladorBalanca::TModo modo;
        const char *texto;
    } codigos[] = {
        {fakes::SimuladorBalanca::Sobrepeso, "Sobrepeso !"},
        {fakes::SimuladorBalanca::Negativo, "Peso Negativo !"},
        {fakes::SimuladorBalanca::Instavel, "Peso Instavel ! \r\nTente Nova Leitura"},
    };
    // Every error state must refuse the item with its own text. The rows are deleted first, so a
    // count of 0 cannot be blamed on the previous sale.
    for (const auto &c : codigos) {
        sql(QStringLiteral("DELETE FROM VENDAS_DETALHE"));
        sim.Definir(c.modo);
        EXPECT_EQ(entrada->Enter(QStringLiteral("20")), R::Recusado) << c.texto;
        EXPECT_EQ(dialogos->ultimo(), QStringLiteral("Atenção|") + QString::fromUtf8(c.texto));
        EXPECT_EQ(linhas(), 0);
    }
    // Garbage without the frame is no weight: the reading runs out of time.
    sim.Definir(fakes::SimuladorBalanca::Lixo);
    // Asks the scale directly with a wait of 300 ms, which spares the test the full wait of the
    // entry line.
    EXPECT_EQ(b.LePeso(300).Codigo, balanca::TLeituraPeso::TempoEsgotado);

    // A silent scale: the wait ends at 2000 ms with the time-out text, and the program's own
    // timers keep running meanwhile (the screen never freezes).
    sql(QStringLiteral("DELETE FROM VENDAS_DETALHE"));
    sim.Definir(fakes::SimuladorBalanca::Silencio);
    int tiques = 0;
    QTimer relogio;
    // These ticks arrive only if events are processed while Enter waits, so the counter reveals a
    // wait that blocks the thread.
    QObject::connect(&relogio, &QTimer::timeout, [&] { ++tiques; });
    relogio.start(100);
    QElapsedTimer espera;
    espera.start();
    EXPECT_EQ(entrada->Enter(QStringLiteral("20")), R::Recusado);
    // Both limits leave room for timer inaccuracy: 1900 for a wait of 2000 ms, and 10 ticks where
    // an undisturbed 100 ms timer would give about 20.
    EXPECT_GE(espera.elapsed(), 1900);
    EXPECT_GE(tiques, 10);
    EXPECT_EQ(dialogos->ultimo(), QStringLiteral("Atenção|TimeOut !\r\nColoque o produto sobre a Balança!"));
    EXPECT_EQ(linhas(), 0);
}
