// Money rules of the closing form: spreads, card cash-book plans, receivable instalments,
// what each payment row becomes, and the customer checks.
#include "payment/ChecagemNota.h"
#include "payment/LancamentosVenda.h"
#include "payment/RateioVenda.h"

#include <gtest/gtest.h>

using db::Decimal;

namespace {
// Checks the money rules as plain functions, with no database or window: amounts go in as exact
// decimals and the results are compared as text with two places. Spreads and instalment plans
// share one idea, which is to round each part, then put the rounding rest on a chosen row so that
// the parts add up to the amount. Which row takes the rest differs: the largest total for item
// spreads, the first instalment for receivables, the last for cards. The remaining tests cover
// what a payment row turns into and the checks on the customer's document, debts, limit and
// registration.
Decimal D(const char *s) { return Decimal::fromString(QString::fromLatin1(s)); }

// Fixing two decimals makes the comparison exact in form as well as value: a zero share has to
// read "0.00".
std::vector<QString> textos(const std::vector<Decimal> &v)
{
    std::vector<QString> r;
    for (const auto &d : v)
        r.push_back(d.toString(2));
    return r;
}
} // namespace

TEST(RateioVenda, DescontoEspalhadoComRestoNoMaiorTotal)
{
    const std::vector<rateio::ItemRateio> itens{{1, D("33.33"), D("0"), D("33.33")},
                                                {2, D("33.33"), D("0"), D("33.33")},
                                                {3, D("33.34"), D("0"), D("33.34")}};
    // The shares are 3.333, 3.333 and 3.334, which all round to 3.33. Their sum of 9.99 leaves
    // 0.01 for the third item, whose total is the largest.
    EXPECT_EQ(textos(rateio::RatearDesconto(D("100.00"), D("10.00"), itens)),
              (std::vector<QString>{"3.33", "3.33", "3.34"}));
    // The rest goes to the largest total after the shares: here the first item.
    const std::vector<rateio::ItemRateio> outros{{1, D("50.00"), D("0"), D("50.00")},
                                                 {2, D("25.00"), D("0"), D("25.00")},
                                                 {3, D("25.00"), D("0"), D("25.00")}};
    EXPECT_EQ(textos(rateio::RatearDesconto(D("100.00"), D("0.10"), outros)),
              (std::vector<QString>{"0.06", "0.02", "0.02"}))
        << "shares round half-even (0.025 -> 0.02); the rest 0.01 lands on the largest total";
}

TEST(RateioVenda, NadaSemSubtotalOuSemMontante)
{
    // With no subtotal or no amount the spread is an empty list, not a list of zeros, so a caller
    // cannot index it by item. The percentage is likewise absent instead of zero.
    const std::vector<rateio::ItemRateio> itens{{1, D("0"), D("0"), D("0")}};
    EXPECT_TRUE(rateio::RatearDesconto(D("0"), D("10.00"), itens).empty());
    EXPECT_TRUE(rateio::RatearAcrescimo(D("100.00"), D("0"), itens).empty());
    EXPECT_FALSE(rateio::PercentualDoValor(D("10.00"), D("0")).has_value());
}

TEST(RateioVenda, AcrescimoUsaTotalGuardado)
{
    // Surcharge 1.00 over 3 equal items: 0.33 each, rest 0.01 to the largest stored TOTAL.
    const std::vector<rateio::ItemRateio> itens{{1, D("10.00"), D("0"), D("9.00")},
                                                {2, D("10.00"), D("0"), D("10.00")},
                                                {3, D("10.00"), D("0"), D("8.00")}};
    // The item values are equal, so only the stored total can choose who gets the rest. The second
    // has 10.00 against 9.00 and 8.00; choosing by item value would be a tie.
    EXPECT_EQ(textos(rateio::RatearAcrescimo(D("30.00"), D("1.00"), itens)),
              (std::vector<QString>{"0.33", "0.34", "0.33"}));
}

TEST(RateioVenda, ValorEPercentual)
{
    // 12.345 lies exactly on half a cent and goes up to 12.35; rounding half to even would give
    // 12.34.
    EXPECT_EQ(rateio::ValorDoPercentual(D("12.345"), D("100.00")).toString(2), "12.35");
    EXPECT_EQ(rateio::PercentualDoValor(D("1.00"), D("3.00"))->toString(2), "33.33");
    EXPECT_EQ(rateio::PercentualDoValor(D("0.125"), D("1.00"))->toString(2), "12.50");
    // The two roundings differ only on an exact half: 0.125 goes to the even 0.12 here and to 0.13
    // with round2. Anything above the half, such as 0.1251, goes up in roundABNT too.
    EXPECT_EQ(rateio::roundABNT(D("0.125")).toString(2), "0.12");
    EXPECT_EQ(rateio::roundABNT(D("0.1251")).toString(2), "0.13");
    EXPECT_EQ(rateio::round2(D("0.125")).toString(2), "0.13");
}

TEST(RateioVenda, SoColunasDoRateioPodemSerZeradas)
{
    EXPECT_TRUE(rateio::ColunaRateioValida("VDESCONTO"));
    EXPECT_TRUE(rateio::ColunaRateioValida("ACRESCIMO"));
    // The comparison is exact, case included, so "vdesconto" fails as surely as a longer text that
    // contains a valid name.
    for (const char *c : {"TOTAL", "VDESCONTO = 0, TOTAL", "vdesconto", ""})
        EXPECT_FALSE(rateio::ColunaRateioValida(QString::fromLatin1(c))) << c;
}

TEST(LancamentosVenda, AcaoPorGeracrTipoELancarCartao)
{
    using lancamentos::Acao;
    // A zero in opcao means that the case makes no claim about the option, and the loop below
    // skips that check.
    struct Caso { const char *geracr, *tipo, *cartaoCr; Acao acao; char opcao; };
    // The first code decides most: with X, N or an empty text nothing is generated, whatever the
    // other two say. Under R the type chooses, and for types C and E the third flag turns
    // instalments into a card entry in the cash book when it is S. Type B counts as option F, and
    // type D under R produces nothing.
    const Caso casos[] = {
        {"T", "V", "N", Acao::TrocaVale, 0},      {"R", "Q", "S", Acao::Cheque, 'Q'},
        {"R", "F", "N", Acao::Parcelas, 'F'},      {"R", "B", "S", Acao::Parcelas, 'F'},
        {"R", "T", "N", Acao::Parcelas, 'F'},      {"R", "C", "N", Acao::Parcelas, 'C'},
        {"R", "C", "S", Acao::CartaoCreditoCaixa, 0}, {"R", "E", "", Acao::Parcelas, 'E'},
        {"R", "E", "S", Acao::CartaoDebitoCaixa, 0},  {"R", "D", "S", Acao::Nenhuma, 0},
        {"D", "X", "N", Acao::ContaDeposito, 0},   {"C", "N", "S", Acao::ContaCliente, 0},
        {"X", "D", "S", Acao::Nenhuma, 0},         {"N", "C", "S", Acao::Nenhuma, 0},
        {"", "C", "S", Acao::Nenhuma, 0},
    };
    for (const auto &c : casos) {
        const auto a = lancamentos::AcaoDoPagamento(c.geracr, c.tipo, c.cartaoCr);
        EXPECT_EQ(a.acao, c.acao) << c.geracr << c.tipo << c.cartaoCr;
        if (c.opcao)
            EXPECT_EQ(a.opcao, QLatin1Char(c.opcao)) << c.geracr << c.tipo;
    }
}

TEST(LancamentosVenda, CartaoCreditoTresVezesComTaxa)
{
    const QDate hoje(2026, 12, 17);
    const auto p = lancamentos::PlanoCartaoCredito(D("100.00"), D("2.5"), 3, 30, hoje);
    ASSERT_EQ(p.valores.size(), 3u);
    ASSERT_EQ(p.taxas.size(), 3u);
    // 100.00 in three leaves its spare cent on the last row. The fee is 2.50 in all, so 0.83 three
    // times is 2.49 and the last fee becomes 0.84.
    const char *valores[] = {"33.33", "33.33", "33.34"};
    const char *taxas[] = {"0.83", "0.83", "0.84"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(p.valores[i].valor.toString(2), valores[i]);
        EXPECT_EQ(p.taxas[i].valor.toString(2), taxas[i]);
        // The first instalment falls one full interval after the sale, not on its day: 30, 60 and
        // 90 days here.
        EXPECT_EQ(p.valores[i].emissao, hoje.addDays(30 * (i + 1)));
        EXPECT_EQ(p.taxas[i].emissao, p.valores[i].emissao);
    }
}

// The fee rows of a plan add up to the fee rounded once (also at an exact half cent), and no fee
// row of 0.00 is in the plan; each fee row keeps its instalment's date.
TEST(LancamentosVenda, TaxaDoPlanoSomaATaxaArredondadaSemLinhaZerada)
{
    const QDate hoje(2026, 12, 17);
    // Generic because value rows and fee rows are both listed with it; it needs nothing but their
    // valor.
    auto lista = [](const auto &linhas) {
        std::vector<QString> v;
        for (const auto &l : linhas)
            v.push_back(l.valor.toString(2));
        return v;
    };
    struct Caso { const char *valor, *taxa; int parcelas; std::vector<QString> taxas; };
    // The rest can also be negative. For 10.50 at 2.5% the fee is 0.26; a third rounds to 0.09,
    // three of them make 0.27, and the last row gives one cent back to become 0.08.
    const Caso casos[] = {
        {"5.00", "2.5", 1, {"0.13"}},                  // 0.125: half a cent
        {"1.00", "2.5", 3, {"0.01", "0.01", "0.01"}},  // 0.025 -> 0.03
        {"10.50", "2.5", 3, {"0.09", "0.09", "0.08"}}, // 0.2625 -> 0.26
        {"1.00", "1", 3, {"0.01"}},                    // 0.01 over three: one row, on the last
        {"100.00", "2.5", 3, {"0.83", "0.83", "0.84"}},
        {"0.30", "10", 3, {"0.01", "0.01", "0.01"}},
        {"0.04", "10", 2, {}},                         // 0.004 rounds to no fee
        {"50.00", "0", 4, {}},
    };
    for (const Caso &c : casos) {
        // The expected fee is worked out apart from the plan: twelve places are kept in the
        // division and the rounding to cents happens once, at the end. For 5.00 at 2.5% that is
        // 0.125, then 0.13.
        const db::Decimal fee = (D(c.taxa) * D(c.valor)).divided(db::Decimal::fromInt(100), 12).rounded(2, db::Decimal::Rounding::HalfAwayFromZero);
        // Credit and debit plans must split the fee alike; just the days between rows differ.
        for (const bool credito : {true, false}) {
            const auto p = credito ? lancamentos::PlanoCartaoCredito(D(c.valor), D(c.taxa), c.parcelas, 30, hoje)
                                   : lancamentos::PlanoCartaoDebito(D(c.valor), D(c.taxa), c.parcelas, 1, hoje);
            EXPECT_EQ(lista(p.taxas), c.taxas) << c.valor << " a " << c.taxa << "% em " << c.parcelas;
            db::Decimal soma;
            for (const auto &t : p.taxas) {
                soma += t.valor;
                // A fee row finds its instalment by parcela, counted from zero, not by its own
                // position. When zero rows are left out the two differ: 1.00 at 1% in three has
                // one fee row, and it belongs to index 2.
                EXPECT_EQ(t.emissao, p.valores.at(std::size_t(t.parcela)).emissao);
            }
            EXPECT_EQ(soma, fee) << c.valor << " a " << c.taxa << "%";
        }
    }
}

TEST(LancamentosVenda, CartaoDebitoSemParcelasNemTaxaEContaGeral)
{
    const QDate hoje(2026, 12, 17);
    // Zero instalments are treated as one: the whole 80.00 falls on the next day, and a zero rate
    // adds no fee row.
    const auto p = lancamentos::PlanoCartaoDebito(D("80.00"), D("0"), 0, 1, hoje);
    ASSERT_EQ(p.valores.size(), 1u);
    EXPECT_EQ(p.valores[0].valor.toString(2), "80.00");
    EXPECT_EQ(p.valores[0].emissao, hoje.addDays(1));
    EXPECT_TRUE(p.taxas.empty());
    // Zero and negative codes mean that the card has no account of its own, so the general account
    // 7 is used.
    EXPECT_EQ(lancamentos::ContaDoCartao(0, 7), 7);
    EXPECT_EQ(lancamentos::ContaDoCartao(-1, 7), 7);
    EXPECT_EQ(lancamentos::ContaDoCartao(3, 7), 3);
}

TEST(LancamentosVenda, ParcelasComRestoNaPrimeira)
{
    const QDate hoje(2026, 12, 17);
    struct Caso { const char *valor; std::vector<QString> esperado; };
    // In 2.00 over three each part rounds up to 0.67, which makes 2.01, so the first instalment is
    // lowered to 0.66. In 100.00 the rest is positive and raises the first.
    const Caso casos[] = {{"100.00", {"33.34", "33.33", "33.33"}}, {"2.00", {"0.66", "0.67", "0.67"}}};
    for (const auto &c : casos) {
        const auto plano = lancamentos::PlanoParcelas(D(c.valor), 3, 30, hoje);
        std::vector<QString> v;
        for (const auto &p : plano)
            v.push_back(p.valor.toString(2));
        EXPECT_EQ(v, c.esperado) << c.valor;
        EXPECT_EQ(plano.back().vencimento, hoje.addDays(90));
    }
    // No instalments gives an empty plan, unlike the debit card plan, which falls back to one row.
    EXPECT_TRUE(lancamentos::PlanoParcelas(D("10.00"), 0, 30, hoje).empty());
    EXPECT_EQ(lancamentos::DocParcela(1234, 1), "1234/1");
    EXPECT_EQ(lancamentos::HistoricoParcela(1234), QStringLiteral("REF.VENDA Nº1234"));
    EXPECT_EQ(lancamentos::FaltaContasReceber("CREDIARIO"), QStringLiteral("Não foi gerado CREDIARIO [CONTAS RECEBER]"));
    EXPECT_EQ(lancamentos::FaltaFichaCliente("NOTINHA"), QStringLiteral("Não foi gerado NOTINHA [FICHA CLIENTE]"));
    // -1 marks a text that is not a usable count. "2,5" is refused whole instead of being cut to
    // 2, while spaces around a number are accepted.
    for (const char *t : {"", "abc", "2,5", "-1"})
        EXPECT_EQ(lancamentos::LerInteiro(t), -1) << t;
    EXPECT_EQ(lancamentos::LerInteiro(" 3 "), 3);
}

TEST(ChecagemCliente, DocumentoDaNota)
{
    using checagem::ConferirCpfCnpjNota;
    // Unidentified consumer against the state's limit.
    const auto sp = ConferirCpfCnpjNota("000.000.000-00", "SP", D("12000.00"));
    // A document of zeros counts as no document, so the state's limit applies to it.
    EXPECT_EQ(sp.erro, QStringLiteral("Informe o CPF/CNPJ do consumidor: acima de R$ 10.000,00 o estado SP não autoriza a NFC-e sem identificação."));
    EXPECT_TRUE(ConferirCpfCnpjNota("", "PE", D("4000.00")).erro.isEmpty());
    EXPECT_TRUE(ConferirCpfCnpjNota("", "PE", D("6000.00")).erro.contains("5.000,00"));
    // The limit itself still passes; only a total above it needs the consumer's document.
    EXPECT_TRUE(ConferirCpfCnpjNota("", "SP", D("10000.00")).erro.isEmpty());
    // Length and check digits, by the document's own length.
    EXPECT_EQ(ConferirCpfCnpjNota("123456789012", "SP", D("1")).erro, QString::fromUtf8(checagem::kTamanhoInvalido));
    // Just the last check digit differs from the valid number used below, and focarCpf tells the
    // form to go to that field.
    const auto cpfErrado = ConferirCpfCnpjNota("529.982.247-26", "SP", D("1"));
    EXPECT_FALSE(cpfErrado.erro.isEmpty());
    EXPECT_TRUE(cpfErrado.focarCpf);
    // A valid document lifts the limit: 20000 passes in a state that stops at 10.000,00 without
    // one.
    EXPECT_TRUE(ConferirCpfCnpjNota("529.982.247-25", "SP", D("20000")).identificado);
    EXPECT_TRUE(ConferirCpfCnpjNota("11.222.333/0001-81", "SP", D("1")).erro.isEmpty());
    EXPECT_FALSE(ConferirCpfCnpjNota("11.222.333/0001-80", "SP", D("1")).erro.isEmpty());
    // Numbers made of one repeated digit satisfy the check-digit sum, so they need a rule of their
    // own to be refused.
    EXPECT_FALSE(checagem::CPFValido("11111111111"));
    EXPECT_FALSE(checagem::CNPJValido("00000000000000"));
}

TEST(ChecagemCliente, DebitoNaContaELimite)
{
    // Balance -50.00, a payment inside the period: passes; without it: 50.00 to warn about.
    EXPECT_FALSE(checagem::DebitoEmAtraso(30, D("-50.00"), D("10.00")).has_value());
    // An empty result means nothing to warn about. Otherwise the debt comes back as a positive
    // amount, ready for the message.
    const auto deb = checagem::DebitoEmAtraso(30, D("-50.00"), D("0"));
    ASSERT_TRUE(deb.has_value());
    EXPECT_EQ(deb->toString(2), "50.00");
    EXPECT_TRUE(checagem::TextoDebitoEmAtraso(30, *deb).startsWith(QStringLiteral("ATENÇÃO! EXISTEM DÉBITOS A MAIS DE 30 DIAS\r")));
    // A period of zero days switches this check off, even with a negative balance.
    EXPECT_FALSE(checagem::DebitoEmAtraso(0, D("-50.00"), D("0")).has_value());
    // A customer with money in the account owes nothing, so the lack of a recent payment does not
    // matter.
    EXPECT_FALSE(checagem::DebitoEmAtraso(30, D("20.00"), D("0")).has_value());

    // Limit 500 against receivables 300 + account 100 + sale 150.
    EXPECT_TRUE(checagem::AcimaDoLimite(D("500.00"), D("400.00"), D("150.00")));
    // The total in the text is what is already owed plus this sale: 400 + 150 = 550, above the 500
    // limit.
    EXPECT_TRUE(checagem::TextoLimite(D("500.00"), D("400.00"), D("150.00")).endsWith(QStringLiteral("TOTAL................:550,00")));
    // Credit in the account counts in the customer's favour: -100 + 500 is 400, inside the limit.
    EXPECT_FALSE(checagem::AcimaDoLimite(D("500.00"), D("-100.00"), D("500.00")));
    // A limit of zero means no credit at all, not an unlimited one, so even one cent is too much.
    EXPECT_TRUE(checagem::AcimaDoLimite(D("0"), D("0"), D("0.01")));
    // With nothing charged by this sale the check passes, although 900 is already owed.
    EXPECT_FALSE(checagem::AcimaDoLimite(D("0"), D("900"), D("0")));
}

TEST(ChecagemCliente, CreditoComToleranciaECadastroParaNFe)
{
    // The first amount may exceed the second by up to half a cent: 50.005 against 50.00 passes,
    // while 50.01 against 50.004 is 0.006 over and fails.
    EXPECT_TRUE(checagem::CreditoSuficiente(D("50.00"), D("50.004")));
    EXPECT_FALSE(checagem::CreditoSuficiente(D("50.01"), D("50.004")));
    EXPECT_TRUE(checagem::CreditoSuficiente(D("50.005"), D("50.00")));

    checagem::CadastroPessoa vazio;
    // Marks the customer as not exempt, so the missing state registration is reported along with
    // the empty address fields.
    vazio.isento = "0";
    // The whole list is compared, so both the order of the messages and their wording are fixed by
    // this test.
    EXPECT_EQ(checagem::FaltasDoCadastro(vazio),
              (QStringList{QStringLiteral("• Inscrição Estadual obrigatória ou marcar cliente como ISENTO"),
                           QStringLiteral("• Endereço obrigatório"), QStringLiteral("• Número do endereço obrigatório"),
                           QStringLiteral("• Bairro obrigatório"), QStringLiteral("• CEP inválido (deve ter 8 dígitos)"),
                           QStringLiteral("• Município obrigatório"), QStringLiteral("• UF obrigatória"),
                           QStringLiteral("• Código IBGE do município obrigatório")}));
    const checagem::CadastroPessoa completo{"", "1", "RUA A", "10", "CENTRO", "88000000", "FLORIANOPOLIS", "SC", 4205407};
    EXPECT_TRUE(checagem::FaltasDoCadastro(completo).isEmpty()) << "an exempt customer needs no IE";
}

// The rounding rest of a spread never pushes a share below zero: what the largest total cannot
// carry goes to the next largest. Where it can carry the rest, the plain rule holds.
TEST(RateioVenda, RestoNuncaDeixaParteNegativa)
{
    struct Caso {
        const char *nome;
        bool desconto;
        const char *montante;
        std::vector<const char *> itens;  // VALOR_ITEM (= stored TOTAL)
        std::vector<QString> esperado;
    };
    // Seven equal items make the rounding rest as large as several shares. For 0.05 each share is
    // 0.007, rounded to 0.01; the sum of 0.07 is 0.02 too much.
    const std::vector<const char *> sete(7, "10.00");
    // A negative rest is taken from the largest total down to zero and then from the next one.
    // With 0.05 over seven equal items the first two give up their cent each. A positive rest is
    // not divided: for 0.03 all shares round to zero and the first item takes the full amount.
    // Equal totals are served in item order.
    const Caso casos[] = {
        {"desconto da regra", true, "10.00", {"33.33", "33.33", "33.34"}, {"3.33", "3.33", "3.34"}},
        {"resto positivo no maior", true, "0.10", {"50.00", "25.00", "25.00"}, {"0.06", "0.02", "0.02"}},
        {"desconto 0,05 em sete de 10", true, "0.05", sete, {"0.00", "0.00", "0.01", "0.01", "0.01", "0.01", "0.01"}},
        {"acrescimo 0,05 em sete de 10", false, "0.05", sete, {"0.00", "0.00", "0.01", "0.01", "0.01", "0.01", "0.01"}},
        {"o maior leva o que pode", true, "0.05", {"20.00", "10.00", "10.00", "10.00", "10.00", "10.00", "10.00"},
         {"0.00", "0.00", "0.01", "0.01", "0.01", "0.01", "0.01"}},
        {"partes zeradas, resto inteiro no primeiro", true, "0.03", sete, {"0.03", "0.00", "0.00", "0.00", "0.00", "0.00", "0.00"}},
        {"acrescimo da regra", false, "1.00", {"10.00", "10.00", "10.00"}, {"0.34", "0.33", "0.33"}},
    };
    for (const auto &c : casos) {
        std::vector<rateio::ItemRateio> itens;
        Decimal subtotal;
        for (const char *v : c.itens) {
            // Item numbers start at 1, and the same amount serves as item value and stored total,
            // so both choose the same largest item.
            itens.push_back({qint64(itens.size() + 1), D(v), D("0"), D(v)});
            subtotal += D(v);
        }
        const auto partes = c.desconto ? rateio::RatearDesconto(subtotal, D(c.montante), itens)
                                       : rateio::RatearAcrescimo(subtotal, D(c.montante), itens);
        EXPECT_EQ(textos(partes), c.esperado) << c.nome;
        Decimal soma;
        for (const auto &p : partes) {
            // Checked for each share because a right sum alone could hide a negative one.
            EXPECT_GE(p, Decimal()) << c.nome;
            soma += p;
        }
        EXPECT_EQ(soma, D(c.montante)) << c.nome;
    }
}

// Instalments: the rest goes to the first (receivables) or the last (cards) while it can carry
// it, never leaving an instalment under 0.01; a plan whose instalment would be under 0.01 is
// refused; card fees never go below zero.
TEST(LancamentosVenda, RestoDasParcelasNuncaAbaixoDeUmCentavo)
{
    const QDate hoje(2026, 12, 17);
    auto lista = [](const auto &linhas) {
        std::vector<QString> v;
        for (const auto &l : linhas)
            v.push_back(l.valor.toString(2));
        return v;
    };
    struct Caso {
        const char *valor;
        int parcelas;
        std::vector<QString> receber;  // empty: refused
        std::vector<QString> cartao;
    };
    // Here 0.15 in ten rounds each part up to 0.02, which makes 0.20. The 0.05 too much is taken
    // one cent at a time, as no part may fall below 0.01: receivables lower the first five, cards
    // the last five. For 0.07 in seven each part is exactly the minimum and the plan stands,
    // whereas 0.05 in seven is refused.
    const Caso casos[] = {
        {"100.00", 3, {"33.34", "33.33", "33.33"}, {"33.33", "33.33", "33.34"}},
        {"2.00", 3, {"0.66", "0.67", "0.67"}, {"0.67", "0.67", "0.66"}},
        {"0.15", 10, {"0.01", "0.01", "0.01", "0.01", "0.01", "0.02", "0.02", "0.02", "0.02", "0.02"},
         {"0.02", "0.02", "0.02", "0.02", "0.02", "0.01", "0.01", "0.01", "0.01", "0.01"}},
        {"0.07", 7, std::vector<QString>(7, "0.01"), std::vector<QString>(7, "0.01")},
        {"10.00", 1, {"10.00"}, {"10.00"}},
        {"0.10", 12, {}, {}},
        {"0.05", 7, {}, {}},
    };
    for (const auto &c : casos) {
        const bool recusado = c.receber.empty();
        // The refusal check and the plan must agree: where the check says the parts are too small,
        // PlanoParcelas() returns no rows.
        EXPECT_EQ(lancamentos::ParcelaAbaixoDoMinimo(D(c.valor), c.parcelas), recusado) << c.valor << " em " << c.parcelas;
        EXPECT_EQ(lista(lancamentos::PlanoParcelas(D(c.valor), c.parcelas, 30, hoje)), c.receber) << c.valor << " em " << c.parcelas;
        if (!recusado)
            EXPECT_EQ(lista(lancamentos::PlanoCartaoCredito(D(c.valor), D("0"), c.parcelas, 30, hoje).valores), c.cartao)
                << c.valor << " em " << c.parcelas;
    }
    // The suggested maximum is the amount divided by the smallest instalment: 0.05 / 0.01 = 5.
    EXPECT_EQ(lancamentos::MensagemParcelaMinima(QStringLiteral("CREDIARIO"), D("0.05"), 7),
              QStringLiteral("CREDIARIO: R$ 0,05 em 7 parcelas daria parcelas abaixo de R$ 0,01. Com esse valor, use no máximo 5 parcelas."));

    // A fee of 0.10 in 12: 0.01 each and a rest of -0.02 that the last two rows carry down to 0,
    // and those two rows are left out.
    const auto p = lancamentos::PlanoCartaoCredito(D("10.00"), D("1"), 12, 30, hoje);
    std::vector<QString> taxas(10, "0.01");
    EXPECT_EQ(lista(p.taxas), taxas);
    // Counted from zero, 9 is the tenth instalment, so the fees stay on the first ten and the last
    // two have none.
    EXPECT_EQ(p.taxas.back().parcela, 9);
    // 10.00 over twelve rounds to 0.83, or 9.96 in all, and the last instalment takes the
    // remaining 0.04.
    EXPECT_EQ(p.valores.back().valor.toString(2), "0.87");
    const auto debito = lancamentos::PlanoCartaoDebito(D("10.00"), D("1"), 12, 1, hoje);
    EXPECT_EQ(lista(debito.taxas), taxas);
}
