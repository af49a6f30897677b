// The payment page without widgets: amounts read from the field, what the field shows, the
// room of a card, Enter, letters and Esc, the banknotes and the cards' letters.
#include "base/log/Log.h"
#include "payment/Fechamento.h"

#include <gtest/gtest.h>

#include <QDir>

using namespace fechamento;
using db::Decimal;

namespace {

Decimal D(const char *s) { return Decimal::fromString(QString::fromLatin1(s)); }

std::vector<QString> textos(const std::vector<Decimal> &v)
{
    std::vector<QString> r;
    for (const auto &d : v)
        r.push_back(d.toString(2));
    return r;
}

TLinhaPagamento linha(int idForma, const char *tipo, const char *valor = "0", const char *atalho = "", const char *descricao = "")
{
    TLinhaPagamento l;
    l.IdForma = idForma;
    l.Tipo = QString::fromLatin1(tipo);
    l.Valor = D(valor);
    l.Atalho = QString::fromLatin1(atalho);
    l.Descricao = QString::fromLatin1(descricao);
    return l;
}

// A page over a sale of 80.00 with cash (D), credit card (C) and PIX (I); what it stores is
// recorded instead of written.
class Pagina : public ::testing::Test {
protected:
    void SetUp() override
    {
        TLog::DefinirPastaPrograma(QDir::tempPath() + QStringLiteral("/varejo-pagina-test"));
        p.Gravar = [this](int f, const Decimal &v) { gravados.push_back({f, v}); };
        p.Concluir = [this]() { ++concluiu; };
        p.Avisar = [this](const QString &t, const QString &x) { avisos << t + QStringLiteral(": ") + x; };
        p.Montar({linha(10, "C", "0", "c", "CARTAO CREDITO"), linha(11, "D", "0", "d", "DINHEIRO"), linha(12, "I", "0", "p", "PIX")},
                 D("80.00"));
    }
    TPaginaPagamento p;
    std::vector<std::pair<int, Decimal>> gravados;
    int concluiu = 0;
    QStringList avisos;
};

} // namespace

TEST(LeituraDoValor, TextoDoCampoViraDecimalExato)
{
    const struct {
        const char *texto, *esperado;
    } casos[] = {{"1.234,50", "1234.50"}, {"80,00", "80.00"}, {"100", "100"}, {"0,1", "0.1"}, {"", "0"}, {"   ", "0"},
                 {"abc", "0"}, {"12,3,4", "0"}, {"-5,00", "0"}, {"1.000.000,01", "1000000.01"}, {"12.50", "12.50"},
                 {"33,335", "0"}};
    for (const auto &c : casos)
        EXPECT_EQ(D(c.esperado), LerValor(QString::fromUtf8(c.texto))) << c.texto;
    EXPECT_EQ(QStringLiteral("1.234,50"), FormatarValor(D("1234.5")));
}

TEST(VestidoDoCampo, FaltaTrocoOuNada)
{
    const struct {
        const char *total, *recebido, *rotulo;
        quint32 cor;
        bool leitura;
        const char *valor;
    } casos[] = {{"80.00", "0.00", "A RECEBER", 0x0D6EFD, false, "80.00"},
                 {"80.00", "30.00", "AINDA FALTA", 0xDC3545, false, "50.00"},
                 {"80.00", "100.00", "TROCO", 0x0D6EFD, true, "20.00"},
                 {"80.00", "80.00", "A RECEBER", 0x198754, false, "0.00"},
                 {"0.00", "0.00", "A RECEBER", 0x198754, false, "0.00"}};
    for (const auto &c : casos) {
        const TVestido v = VestirValor(D(c.total), D(c.recebido));
        EXPECT_EQ(QString::fromUtf8(c.rotulo), v.Rotulo) << c.total << " " << c.recebido;
        EXPECT_EQ(c.cor, v.Cor) << c.rotulo;
        EXPECT_EQ(c.leitura, v.SomenteLeitura) << c.rotulo;
        EXPECT_EQ(D(c.valor), v.Valor) << c.rotulo;
    }
}

TEST(Cedulas, ArredondadosPrimeiroDepoisAsNotas)
{
    const struct {
        const char *valor;
        std::vector<QString> notas;
    } casos[] = {
        {"23.50", {"24.00", "25.00", "30.00", "40.00", "50.00"}},
        {"23.00", {"25.00", "30.00", "40.00", "50.00", "100.00"}},
        {"0.50", {"1.00", "5.00", "10.00", "20.00", "50.00"}},
        {"0.01", {"1.00", "5.00", "10.00", "20.00", "50.00"}},
        {"199.99", {"200.00"}},
        {"250.00", {"255.00", "260.00", "300.00", "400.00"}},
        {"0.00", {}},
    };
    for (const auto &c : casos)
        EXPECT_EQ(c.notas, textos(SugerirCedulas(D(c.valor)))) << c.valor;
}

TEST(Cartoes, LetraSoParaOPrimeiroEGradeDeDuasColunas)
{
    const auto cartoes = MontarCartoes({linha(1, "D", "0", "d", "DINHEIRO"), linha(2, "Q", "0", "D", "CHEQUE"), linha(3, "C", "0", "1", ""),
                                        linha(4, "E", "0", "e", " DEBITO ")});
    ASSERT_EQ(4u, cartoes.size());
    EXPECT_EQ(QStringLiteral("D"), cartoes[0].Tecla);
    EXPECT_EQ(QString(), cartoes[1].Tecla) << "the letter is taken by the first card";
    EXPECT_EQ(QString(), cartoes[2].Tecla) << "a digit is no key";
    EXPECT_EQ(QStringLiteral("FORMA 3"), cartoes[2].Legenda);
    EXPECT_EQ(QStringLiteral("E"), cartoes[3].Tecla);
    EXPECT_EQ(QStringLiteral("DEBITO"), cartoes[3].Legenda);
    EXPECT_EQ(7, LinhasDaGrade(13));
    EXPECT_EQ(1, LinhasDaGrade(2));
    EXPECT_EQ(0, LinhasDaGrade(0));
}

TEST(Flag, LetraPelaPosicaoSemOV)
{
    const std::pair<int, const char *> casos[] = {{1, "A"}, {2, "B"}, {21, "U"}, {22, "W"}, {23, "X"}, {24, "Y"}, {25, "Z"}, {26, "A"}, {0, "A"}};
    for (const auto &[pos, letra] : casos)
        EXPECT_EQ(QString::fromLatin1(letra), FlagDaLinha(pos)) << pos;
}

// A third decimal is refused with a message and stores nothing ("33,335" is not 33,34, "0,004"
// does not clear a card); a value at or below zero changes nothing.
TEST_F(Pagina, TerceiraCasaRecusadaEZeroNaoMudaNada)
{
    ASSERT_EQ(TPaginaPagamento::TResultado::Lancado, p.Letra(QLatin1Char('c'), QStringLiteral("30,00")));
    gravados.clear();
    const struct {
        const char *texto;
        TPaginaPagamento::TResultado resultado;
        bool aviso;
    } casos[] = {{"33,335", TPaginaPagamento::TResultado::Recusado, true},
                 {"0,004", TPaginaPagamento::TResultado::Recusado, true},
                 {"12a", TPaginaPagamento::TResultado::Recusado, true},
                 {"-5", TPaginaPagamento::TResultado::Recusado, true},
                 {"0", TPaginaPagamento::TResultado::Nada, false},
                 {"0,00", TPaginaPagamento::TResultado::Nada, false},
                 {"", TPaginaPagamento::TResultado::Nada, false}};
    for (const auto &c : casos) {
        avisos.clear();
        EXPECT_EQ(c.resultado, p.Letra(QLatin1Char('c'), QString::fromLatin1(c.texto))) << c.texto;
        EXPECT_EQ(c.aviso ? 1 : 0, avisos.size()) << c.texto;
        if (c.aviso && !avisos.isEmpty())
            EXPECT_TRUE(avisos[0].startsWith(QStringLiteral("Valor inválido: "))) << avisos[0].toStdString();
        EXPECT_TRUE(gravados.empty()) << c.texto;
        EXPECT_EQ(D("30.00"), p.Cartoes()[0].Valor) << c.texto;
    }
    EXPECT_TRUE(p.Letra(QLatin1Char('c'), QStringLiteral("33,335")) == TPaginaPagamento::TResultado::Recusado);
    EXPECT_TRUE(avisos.last().contains(QStringLiteral("mais de duas casas decimais")));
    // a pasted "12.50" is 12,50
    EXPECT_EQ(TPaginaPagamento::TResultado::Lancado, p.Letra(QLatin1Char('c'), QStringLiteral("12.50")));
    EXPECT_EQ(D("12.50"), p.Cartoes()[0].Valor);
}

TEST_F(Pagina, AcimaDoQueFaltaEmCartaoERecusado)
{
    ASSERT_EQ(1, p.Corrente()) << "the cash card is current at first";
    EXPECT_EQ(TPaginaPagamento::TResultado::Recusado, p.Letra(QLatin1Char('c'), QStringLiteral("100,00")));
    EXPECT_TRUE(gravados.empty());
    ASSERT_TRUE(p.ValorParaCampo());
    EXPECT_EQ(QStringLiteral("80,00"), FormatarValor(*p.ValorParaCampo()));
    ASSERT_EQ(1, avisos.size());
    EXPECT_TRUE(avisos[0].startsWith(QStringLiteral("Valor acima do que falta: Em CARTAO CREDITO o valor nao pode passar de R$ 80,00")));
    // within half a cent of the room it goes
    EXPECT_EQ(TPaginaPagamento::TResultado::Lancado, p.Letra(QLatin1Char('C'), QStringLiteral("80,00")));
    EXPECT_EQ(D("0.00"), p.Falta());
}

TEST_F(Pagina, DinheiroAcimaDaTrocoESubstitui)
{
    EXPECT_EQ(TPaginaPagamento::TResultado::Lancado, p.Enter(QStringLiteral("100")));
    ASSERT_EQ(1u, gravados.size());
    EXPECT_EQ(11, gravados[0].first);
    EXPECT_EQ(D("100.00"), gravados[0].second);
    EXPECT_EQ(QStringLiteral("TROCO"), p.Vestido().Rotulo);
    EXPECT_EQ(D("20.00"), p.Vestido().Valor);

    // a new amount on the same card replaces the old one
    p.Selecionar(1);
    EXPECT_EQ(TPaginaPagamento::TResultado::Lancado, p.LancarValor(QStringLiteral("30,00")));
    EXPECT_EQ(D("30.00"), p.Recebido());
    EXPECT_EQ(QStringLiteral("AINDA FALTA"), p.Vestido().Rotulo);
    EXPECT_EQ(D("50.00"), p.Vestido().Valor);
    // the card's room counts what it already holds: 50 missing + 30 held on the card
    p.Selecionar(0);
    EXPECT_EQ(TPaginaPagamento::TResultado::Recusado, p.LancarValor(QStringLiteral("50,01")));
    EXPECT_EQ(TPaginaPagamento::TResultado::Lancado, p.LancarValor(QStringLiteral("50")));
    // nothing stored for 0, negatives or text (text the field cannot give is refused with a message)
    for (const char *t : {"0", ""})
        EXPECT_EQ(TPaginaPagamento::TResultado::Nada, p.LancarValor(QString::fromLatin1(t))) << t;
    for (const char *t : {"-3", "x"})
        EXPECT_EQ(TPaginaPagamento::TResultado::Recusado, p.LancarValor(QString::fromLatin1(t))) << t;
    EXPECT_EQ(D("80.00"), p.Recebido());
}

TEST_F(Pagina, EnterNoTrocoIntactoConclui)
{
    p.Enter(QStringLiteral("100"));
    gravados.clear();
    EXPECT_EQ(TPaginaPagamento::TResultado::Concluir, p.Enter(QStringLiteral("20,00")));
    EXPECT_EQ(1, concluiu);
    EXPECT_TRUE(gravados.empty());
    // a different amount typed on a covered sale is stored on the current card first
    EXPECT_EQ(TPaginaPagamento::TResultado::Lancado, p.Enter(QStringLiteral("90")));
    EXPECT_EQ(1, concluiu);
    EXPECT_EQ(D("90.00"), gravados.at(0).second);
    // with "Concluir" off Enter stores an amount typed (the change shown, 10.00, is no amount)
    p.PodeConcluir = false;
    EXPECT_EQ(TPaginaPagamento::TResultado::Nada, p.Enter(QStringLiteral("10")));
    EXPECT_EQ(TPaginaPagamento::TResultado::Lancado, p.Enter(QStringLiteral("15")));
    EXPECT_EQ(1, concluiu);
}

TEST_F(Pagina, TrocoNoCampoNaoViraPagamentoAoEscolherCartao)
{
    // 100 in cash on 80: the field shows the change, 20.00
    p.Enter(QStringLiteral("100"));
    gravados.clear();
    // the cash card clicked, or another card's letter, with that change in the field stores nothing
    p.Selecionar(1);
    EXPECT_EQ(TPaginaPagamento::TResultado::Nada, p.LancarValor(QStringLiteral("20,00")));
    EXPECT_EQ(TPaginaPagamento::TResultado::Nada, p.Letra(QLatin1Char('p'), QStringLiteral("20,00")));
    EXPECT_TRUE(gravados.empty());
    EXPECT_EQ(D("100.00"), p.Recebido());
    EXPECT_EQ(D("20.00"), p.Troco());
    EXPECT_EQ(2, p.Corrente());
}

TEST_F(Pagina, EscDesfazCorrenteOuUltimoComValorOuCancela)
{
    p.Letra(QLatin1Char('C'), QStringLiteral("30"));
    p.Letra(QLatin1Char('P'), QStringLiteral("20"));
    p.Selecionar(0);
    gravados.clear();
    // current card holds a value: that one
    EXPECT_EQ(TPaginaPagamento::TResultado::Desfeito, p.Esc());
    EXPECT_EQ((std::vector<std::pair<int, Decimal>>{{10, D("0.00")}}), gravados);
    // current card (the credit card, now empty) holds nothing: the last card with a value
    EXPECT_EQ(TPaginaPagamento::TResultado::Desfeito, p.Esc());
    EXPECT_EQ(12, gravados.back().first);
    EXPECT_EQ(2, p.Corrente());
    EXPECT_EQ(D("0.00"), p.Recebido());
    // nothing left: falls through to "Cancelar"
    EXPECT_EQ(TPaginaPagamento::TResultado::Cancelar, p.Esc());
    EXPECT_EQ(2u, gravados.size());
}

TEST_F(Pagina, SemEdicaoNadaMuda)
{
    p.Editavel = false;
    EXPECT_EQ(TPaginaPagamento::TResultado::Nada, p.Letra(QLatin1Char('D'), QStringLiteral("10")));
    EXPECT_EQ(TPaginaPagamento::TResultado::Nada, p.Cedula(D("100")));
    EXPECT_TRUE(p.Cedulas().empty());
    EXPECT_TRUE(gravados.empty());
}

TEST_F(Pagina, BarraDeCedulasSoNoDinheiroQueSugere)
{
    EXPECT_EQ((std::vector<QString>{"85.00", "90.00", "100.00", "200.00"}), textos(p.Cedulas())) << "80.00 missing";
    p.Selecionar(0);
    EXPECT_TRUE(p.Cedulas().empty()) << "a credit card suggests no banknotes";
    p.Selecionar(1);
    p.SemCedulas = QStringLiteral(",5,11,");
    EXPECT_TRUE(p.Cedulas().empty()) << "the method asks for no banknotes";
    p.SemCedulas = QStringLiteral(",111,");
    EXPECT_FALSE(p.Cedulas().empty());
    // a banknote goes to the cash card without the room check; a covered sale suggests for its total
    p.Selecionar(0);
    EXPECT_EQ(TPaginaPagamento::TResultado::Lancado, p.Cedula(D("100")));
    EXPECT_EQ(1, p.Corrente());
    EXPECT_EQ(QStringLiteral("TROCO"), p.Vestido().Rotulo);
    EXPECT_EQ((std::vector<QString>{"85.00", "90.00", "100.00", "200.00"}), textos(p.Cedulas())) << "for the total";
}

TEST_F(Pagina, SelecaoDaVoltaEProgresso)
{
    p.Selecionar(-1);
    EXPECT_EQ(2, p.Corrente());
    p.Selecionar(3);
    EXPECT_EQ(0, p.Corrente());
    EXPECT_EQ(0.0, p.Progresso());
    p.Letra(QLatin1Char('D'), QStringLiteral("200"));
    EXPECT_EQ(1.0, p.Progresso());
    EXPECT_EQ(-1, p.CartaoDaTecla(QLatin1Char('Z')));
}

TEST(ValorPorPessoa, DivideEmCentavos)
{
    EXPECT_EQ(QStringLiteral("33.33"), ValorPorPessoa(D("100.00"), 3));
    EXPECT_EQ(QStringLiteral("100.00"), ValorPorPessoa(D("100.00"), 0));
}
