/*
 * Checks how the type letter of a payment method, with the card transaction data, turns into a
 * fiscal payment code or a refusal. The first test needs no database: it runs a table of cases
 * through ModalidadeDaColuna and RegraDoTipo and compares each part of the resulting rule. The
 * second stores payment rows in a migrated test database and asks ConferirPagamentosDaVenda for
 * the first refusal of a sale. An empty text means acceptance in both.
 */
#include "finance/RegrasPagamento.h"

#include "tests/support/BancoTeste.h"

#include <gtest/gtest.h>

using namespace pagamento;
using F = TFormaPagamento;

// The type is read without regard to case, outer blanks or what follows the first letter: "c", " C
// " and "Cartão" all give a credit card. A blank type is refused rather than taken as another
// kind.
TEST(RegrasPagamento, RegraDeCadaTipo)
{
    const struct {
        const char *tipo;
        // Type A depends on this flag. With it, modality D gives debit, C gives credit and an
        // empty one is refused; without it the row is refused even when a modality is present.
        bool tef;
        const char *modalidade;
        bool credito, pix;
        F tpag;
        // Not the same as the payment code: type R with a transaction but no modality keeps the
        // meal voucher code and still counts as a card.
        bool cartao, ePix;
        // Free description, expected only for accepted rows that fall under fpOutro, such as
        // Convênio for type V. Refused rows leave it empty.
        const char *xPag;
        const char *bloqueio;   // part of the refusal, empty when accepted
    } casos[] = {
        {"c", false, "", false, false, F::fpCartaoCredito, true, false, "", ""},
        {" C ", false, "", false, false, F::fpCartaoCredito, true, false, "", ""},
        {"Cartão", false, "", false, false, F::fpCartaoCredito, true, false, "", ""},
        {"", false, "", false, false, F::fpOutro, false, false, "", "está sem Tipo"},
        {"   ", false, "", false, false, F::fpOutro, false, false, "", "está sem Tipo"},
        {"A", true, "D", false, false, F::fpCartaoDebito, true, false, "", ""},
        {"A", true, "c", false, false, F::fpCartaoCredito, true, false, "", ""},
        {"A", true, "", false, false, F::fpOutro, false, false, "", "não informou se foi débito ou crédito"},
        {"A", false, "D", false, false, F::fpOutro, false, false, "", "exige a transação no PinPad"},
        {"R", true, "D", false, false, F::fpCartaoDebito, true, false, "", ""},
        {"R", false, "", false, false, F::fpValeRefeicao, false, false, "", ""},
        {"R", true, "", false, false, F::fpValeRefeicao, true, false, "", ""},
        {"I", false, "", false, true, F::fpPagamentoInstantaneo, false, true, "", ""},
        {"I", false, "", false, false, F::fpPagamentoInstantaneoEstatico, false, true, "", ""},
        {"T", false, "", true, false, F::fpCreditoLoja, false, false, "", ""},
        {"T", false, "", false, false, F::fpOutro, false, false, "Outros", ""},
        {"V", false, "", false, false, F::fpOutro, false, false, "Convênio", ""},
        {"N", false, "", false, false, F::fpOutro, false, false, "Outros", ""},
        {"D", false, "", false, false, F::fpDinheiro, false, false, "", ""},
        {"Z", false, "", false, false, F::fpOutro, false, false, "", "com o Tipo \"Z\", que"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(std::string(c.tipo) + "/" + c.modalidade);
        // Texts go through fromUtf8 because some cases have accents. The modality passes through
        // the column reader first, so a lower-case "c" is covered as well.
        const TRegraPagamento r = RegraDoTipo(QString::fromUtf8(c.tipo), c.tef, ModalidadeDaColuna(QString::fromUtf8(c.modalidade)),
                                              c.credito, c.pix);
        EXPECT_EQ(r.TPag, c.tpag);
        EXPECT_EQ(r.Cartao, c.cartao);
        EXPECT_EQ(r.Pix, c.ePix);
        EXPECT_EQ(r.XPag, QString::fromUtf8(c.xPag));
        // Every string contains the empty string, so contains() alone would let an unexpected
        // refusal through. Accepted cases are therefore compared for an exactly empty text.
        if (*c.bloqueio)
            EXPECT_TRUE(r.Bloqueio.contains(QString::fromUtf8(c.bloqueio))) << r.Bloqueio.toStdString();
        else
            EXPECT_EQ(r.Bloqueio, QString());
    }
    // The code is text of two digits, so cash keeps its leading zero.
    EXPECT_EQ(CodigoTPag(F::fpPagamentoInstantaneo), QStringLiteral("17"));
    EXPECT_EQ(CodigoTPag(F::fpDinheiro), QStringLiteral("01"));
    EXPECT_EQ(ColunaDaModalidade(true, true), QStringLiteral("C"));
    EXPECT_EQ(ColunaDaModalidade(true, false), QStringLiteral("D"));
}

// Sale 10 has several rows that could be refused, sale 11 points to a method that does not exist,
// and sale 12 has no rows at all.
TEST(RegrasPagamento, PortaoDaVendaApontaAPrimeiraRecusa)
{
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("regras_pagamento"));
    auto c = banco.conectar();
    c->execute(QStringLiteral("INSERT INTO FORMA_PAGAMENTO (CODIGO, DESCRICAO, TIPO) VALUES (901, 'CARTAO TEF', 'A')"));
    c->execute(QStringLiteral("INSERT INTO FORMA_PAGAMENTO (CODIGO, DESCRICAO, TIPO) VALUES (902, 'ESQUISITA', 'Z')"));
    auto fpg = [&](int codigo, int venda, int forma, const char *tipo, const char *valor) {
        c->execute(QStringLiteral("INSERT INTO VENDAS_FPG (CODIGO, VENDAS_MASTER, ID_FORMA, TIPO, VALOR) VALUES (%1, %2, %3, '%4', %5)")
                       .arg(codigo).arg(venda).arg(forma).arg(QLatin1String(tipo), QLatin1String(valor)));
    };
    fpg(1, 10, 902, "Z", "0");        // not used on the closing form: never judged
    fpg(2, 10, 901, "D", "5");
    fpg(4, 10, 902, "Z", "3");
    // Inserted after code 4 on purpose: going by insertion order would name ESQUISITA first, going
    // by code names CARTAO TEF.
    fpg(3, 10, 901, "A", "2");        // lower code: reported first
    fpg(5, 11, 999, "Q", "1");
    fpg(6, 11, 999, "A", "1");        // payment method gone: empty description
    c->commit();
    // The refusal is the method's description, a colon and the reason. Row 1 has the lowest code
    // and an unknown type, so its absence here shows that a zero value is skipped.
    EXPECT_EQ(ConferirPagamentosDaVenda(*c, 10),
              QStringLiteral("CARTAO TEF: A forma de pagamento \"Cartão TEF\" exige a transação no PinPad. Sem o TEF, feche a "
                             "venda em Cartão de Crédito ou Cartão de Débito."));
    // A missing method must not hide the row: the refusal still comes out, only with nothing
    // before the colon.
    EXPECT_TRUE(ConferirPagamentosDaVenda(*c, 11).startsWith(QStringLiteral(": ")));
    EXPECT_EQ(ConferirPagamentosDaVenda(*c, 12), QString());
}
