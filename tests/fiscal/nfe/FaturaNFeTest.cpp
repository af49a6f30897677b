// Billing of a note: instalments and receivables replaced in one transaction.
#include "ApoioListaNFe.h"

#include "core/data/Dados.h"

using namespace apoio;

// Sets up note 50, worth 100.00, on top of the list's fixture and gives the tests a TFaturaNFe on
// the same data. The tests regenerate the billing and compare NFE_FATURA and CRECEBER column by
// column through valores().
class FaturaNFe : public ListaNFe {
protected:
    void SetUp() override
    {
        ListaNFe::SetUp();
        // These values reappear in the checks: 777 starts the receivables' DOC, the vendor becomes
        // ID_VENDEDOR, and the client is required for the receivables. INDPAG 1 allows
        // instalments; 0 or NULL would make GerarParcelas answer AVista.
        nota(50, {{QStringLiteral("NUMERO"), 777}, {QStringLiteral("ID_CLIENTE"), 10}, {QStringLiteral("INDPAG"), 1},
                  {QStringLiteral("TOTAL"), QVariant::fromValue(D("100.00"))}, {QStringLiteral("FK_VENDEDOR"), 3}});
        fatura = std::make_unique<nfe::TFaturaNFe>(m->d());
        responder(QString());
    }
    // Returns one column of note 50's rows as trimmed text. The key column is a parameter because
    // NFE_FATURA calls it FKNFE and CRECEBER calls it FK_NFE.
    std::vector<QString> valores(const char *tabela, const char *coluna, const char *chave)
    {
        std::vector<QString> r;
        db::Query q(m->c());
        // Names cannot be bound as SQL parameters, so they go into the text; the callers pass
        // literals. Sorting by CODIGO fixes the row order, which the comparisons of whole vectors
        // depend on.
        q.exec(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = 50 ORDER BY CODIGO").arg(QLatin1String(coluna), QLatin1String(tabela), QLatin1String(chave)));
        while (q.next())
            r.push_back(q.field(0).asString().trimmed());
        // The query is closed before the commit, so the read leaves no open cursor or transaction
        // behind for the next GerarParcelas or direct SQL.
        q.close();
        m->c().commit();
        return r;
    }
    std::unique_ptr<nfe::TFaturaNFe> fatura;
};

TEST(DivisaoDaFatura, CentavosNaUltimaEQuantidadeInteira)
{
    // The earlier parts are rounded to cents and the last takes what remains, so the sum matches
    // the total: 100.00 - 2 x 33.33 = 33.34.
    const auto v = nfe::TFaturaNFe::DividirValor(D("100.00"), 3);
    EXPECT_EQ(v, (std::vector<db::Decimal>{D("33.33"), D("33.33"), D("33.34")}));
    // Shows that the parts are rounded, not cut: 0.05 / 3 is 0.0166..., which gives 0.02 twice and
    // leaves 0.01. Cutting would give 0.01, 0.01 and 0.03.
    EXPECT_EQ(nfe::TFaturaNFe::DividirValor(D("0.05"), 3), (std::vector<db::Decimal>{D("0.02"), D("0.02"), D("0.01")}));
    // Covers empty and blank text, zero, negatives, fractions with either separator, letters and a
    // count that is too large. 1000 is refused, so an upper limit exists, though its exact value
    // is not fixed here.
    for (const char *ruim : {"", " ", "0", "-2", "2.5", "2,5", "abc", "1000"})
        EXPECT_FALSE(nfe::TFaturaNFe::QuantidadeDeParcelas(QString::fromLatin1(ruim))) << ruim;
    EXPECT_EQ(nfe::TFaturaNFe::QuantidadeDeParcelas(QStringLiteral(" 3 ")), 3);
}

// One call has to fill both tables with matching values, and a second call has to replace the rows
// instead of adding to them.
TEST_F(FaturaNFe, CemEmTresParcelasEContas)
{
    ASSERT_EQ(fatura->GerarParcelas(50, QStringLiteral("3"), true), nfe::TResultadoFatura::Gerada);
    EXPECT_EQ(valores("NFE_FATURA", "VALOR", "FKNFE"), (std::vector<QString>{"33.33", "33.33", "33.34"}));
    EXPECT_EQ(valores("NFE_FATURA", "NUMERO", "FKNFE"), (std::vector<QString>{"001", "002", "003"}));
    EXPECT_EQ(valores("CRECEBER", "VALOR", "FK_NFE"), (std::vector<QString>{"33.33", "33.33", "33.34"}));
    // Nothing has been paid yet, so the remaining amount starts equal to the value.
    EXPECT_EQ(valores("CRECEBER", "VL_RESTANTE", "FK_NFE"), (std::vector<QString>{"33.33", "33.33", "33.34"}));
    // The receivable's document is the note's number plus a two-digit position, while the
    // instalment itself is numbered with three digits.
    EXPECT_EQ(valores("CRECEBER", "DOC", "FK_NFE"), (std::vector<QString>{"777/01", "777/02", "777/03"}));
    EXPECT_EQ(valores("CRECEBER", "FK_USUARIO", "FK_NFE"), (std::vector<QString>{"7", "7", "7"}));   // the logged-in user
    EXPECT_EQ(valores("CRECEBER", "ID_VENDEDOR", "FK_NFE"), (std::vector<QString>{"3", "3", "3"}));
    // The receivables belong to the note, not to a sale, so FK_VENDA stays null. They start in
    // situation A; a change to P is what later blocks regeneration.
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM CRECEBER WHERE FK_NFE = 50 AND FK_VENDA IS NULL AND SITUACAO = 'A'")), 3);
    const QDate hoje = QDate::currentDate();
    const auto p = fatura->Parcelas(50);
    ASSERT_EQ(p.size(), 3u);
    // The third instalment falls due 90 days from today, which fits steps of 30 days.
    EXPECT_EQ(p[2].Vencimento, hoje.addDays(90));
    EXPECT_EQ(p[0].BoletoGerado(), QStringLiteral("NÃO"));
    // Again in two: both replaced.
    ASSERT_EQ(fatura->GerarParcelas(50, QStringLiteral("2"), true), nfe::TResultadoFatura::Gerada);
    // 100.00 / 2 = 50.00, and exactly two rows: leftovers of the earlier three would show up as
    // extra values.
    EXPECT_EQ(valores("CRECEBER", "VALOR", "FK_NFE"), (std::vector<QString>{"50.00", "50.00"}));
    EXPECT_EQ(valores("NFE_FATURA", "VALOR", "FKNFE"), (std::vector<QString>{"50.00", "50.00"}));
}

// Runs through the reasons for refusing and after each compares the instalments with those stored
// at the start. The sections share note 50, so each one has to undo the settings that would make
// the next refusal happen for the wrong reason.
TEST_F(FaturaNFe, RecusasNaoMudamNada)
{
    ASSERT_EQ(fatura->GerarParcelas(50, QStringLiteral("2"), true), nfe::TResultadoFatura::Gerada);
    // The codes are kept instead of the values. Deleting the rows and inserting equal ones would
    // give the same values but new codes, and so would still be noticed.
    const auto antes = valores("NFE_FATURA", "CODIGO", "FKNFE");
    // A count that is not a whole number of at least 1 keeps what existed.
    for (const char *ruim : {"0", "", "x"})
        EXPECT_EQ(fatura->GerarParcelas(50, QString::fromLatin1(ruim), true), nfe::TResultadoFatura::QuantidadeInvalida);
    EXPECT_EQ(valores("NFE_FATURA", "CODIGO", "FKNFE"), antes);
    // A failing receivable check leaves neither the new instalments nor the new receivables.
    m->sql(QStringLiteral("UPDATE NFE_MASTER SET ID_CLIENTE = NULL WHERE CODIGO = 50"));
    TDialogo::LimparPedidos();
    EXPECT_EQ(fatura->GerarParcelas(50, QStringLiteral("4"), true), nfe::TResultadoFatura::ContasRecusadas);
    ASSERT_EQ(TDialogo::Pedidos().size(), 1);
    EXPECT_EQ(TDialogo::Pedidos()[0].Titulo, QStringLiteral("Falha"));
    EXPECT_TRUE(TDialogo::Pedidos()[0].Texto.contains(QStringLiteral("• Cliente não informado")));
    EXPECT_EQ(valores("NFE_FATURA", "CODIGO", "FKNFE"), antes);
    EXPECT_EQ(valores("CRECEBER", "VALOR", "FK_NFE").size(), 2u);
    // À vista (also with no payment form stored): nothing changes, even with instalments stored,
    // and the user is told why.
    for (const char *indpag : {"0", "NULL"}) {
        // INDPAG is placed in the text so that "NULL" becomes a real SQL null. The client is
        // restored here too, otherwise its absence from the previous step could be the cause of a
        // refusal.
        m->sql(QStringLiteral("UPDATE NFE_MASTER SET ID_CLIENTE = 10, INDPAG = %1 WHERE CODIGO = 50").arg(QLatin1String(indpag)));
        TDialogo::LimparPedidos();
        EXPECT_EQ(fatura->GerarParcelas(50, QStringLiteral("5"), true), nfe::TResultadoFatura::AVista) << indpag;
        ASSERT_EQ(TDialogo::Pedidos().size(), 1) << indpag;
        EXPECT_TRUE(TDialogo::Pedidos()[0].Texto.contains(QStringLiteral("À VISTA"))) << indpag;
        EXPECT_EQ(valores("NFE_FATURA", "CODIGO", "FKNFE"), antes);
    }
    // A return note goes out without payment or billing: whatever its payment form, no
    // instalments are made and the message says so.
    for (const char *indpag : {"NULL", "1", "3"}) {
        // INDPAG 1 would normally allow instalments, so this case shows that the note's purpose is
        // decided before its payment form.
        m->sql(QStringLiteral("UPDATE NFE_MASTER SET FINALIDADE = '3', INDPAG = %1 WHERE CODIGO = 50").arg(QLatin1String(indpag)));
        TDialogo::LimparPedidos();
        EXPECT_EQ(fatura->GerarParcelas(50, QStringLiteral("2"), false), nfe::TResultadoFatura::Devolucao) << indpag;
        ASSERT_EQ(TDialogo::Pedidos().size(), 1) << indpag;
        EXPECT_EQ(TDialogo::Pedidos()[0].Texto,
                  QStringLiteral("Uma NF-e de devolução não tem parcelas: ela sai sem pagamento e sem cobrança."));
        EXPECT_EQ(valores("NFE_FATURA", "CODIGO", "FKNFE"), antes);
    }
    // With FINALIDADE still 3 the next call would end as Devolucao and would not reach the check
    // of the receivables. INDPAG is set back to 1 for the same reason.
    m->sql(QStringLiteral("UPDATE NFE_MASTER SET FINALIDADE = '0' WHERE CODIGO = 50"));
    // A receivable already touched: the warning and every row kept.
    m->sql(QStringLiteral("UPDATE NFE_MASTER SET INDPAG = 1 WHERE CODIGO = 50"));
    // Just one of the two receivables is changed, which must be enough to protect them all.
    m->sql(QStringLiteral("UPDATE CRECEBER SET SITUACAO = 'P' WHERE FK_NFE = 50 AND DOC = '777/01'"));
    TDialogo::LimparPedidos();
    EXPECT_EQ(fatura->GerarParcelas(50, QStringLiteral("3"), true), nfe::TResultadoFatura::ParcelasAlteradas);
    EXPECT_EQ(TDialogo::Pedidos()[0].Texto, QStringLiteral("Existem parcelas com situação alterada!"));
    EXPECT_EQ(valores("NFE_FATURA", "CODIGO", "FKNFE"), antes);
}

TEST_F(FaturaNFe, BoletoSemModuloDizQueNaoEstaDisponivel)
{
    // An instalment has to exist first, so that the zero returned below comes from the missing
    // module and not from a note with nothing to bill.
    ASSERT_EQ(fatura->GerarParcelas(50, QStringLiteral("1"), true), nfe::TResultadoFatura::Gerada);
    TDialogo::LimparPedidos();
    EXPECT_EQ(fatura->GeraBoletosDaNota(50, nullptr), 0);
    ASSERT_EQ(TDialogo::Pedidos().size(), 1);
    EXPECT_EQ(TDialogo::Pedidos()[0].Texto, QStringLiteral("Boletos ainda não disponíveis nesta versão."));
    // The refusal must also leave no PDF path on the instalment, which would make it look as if
    // its boleto had been made.
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM NFE_FATURA WHERE FKNFE = 50 AND PATH_PDF_BOLETO IS NOT NULL")), 0);
}
