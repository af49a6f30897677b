// Stock movements by hand (manual movement, adjustment), the real movement sum, the product
// history and the stock ledger, on a migrated database.
#include "catalogue/AjusteEstoque.h"
#include "catalogue/DMEstoque.h"
#include "catalogue/MovimentoManual.h"
#include "catalogue/RazaoEstoque.h"
#include "tests/catalogue/ApoioMovimentos.h"

#include <thread>

using db::Decimal;
using namespace catalogo_teste;
using namespace estoque;

namespace {

// Fixture whose helpers turn short test calls into the entry records of the two save classes.
// manual() and ajuste() both read the balance right before Gravar and pass it as the balance on
// the screen, so tests that need a stale balance, or fields the helpers leave unset, build the
// entry themselves.
class Movimentos : public BaseMovimentos {
protected:
    void custo(int produto, const char *prCusto)
    {
        sql(QStringLiteral("UPDATE PRODUTO SET PR_CUSTO = :C WHERE CODIGO = :P"), {{QStringLiteral("C"), V(prCusto)}, {QStringLiteral("P"), produto}});
    }
    // Quantity, cost and sale price go in as typed text with a decimal comma, so parsing is tested
    // too. An empty sale price means keep the current one. confirmado defaults to true, which
    // skips the question; pass false to get the Pergunta answer back.
    TResposta manual(int produto, int op, const char *qtd, const char *custoTexto = "0", const char *venda = "",
                     const QString &obs = QString(), bool confirmado = true)
    {
        TEntradaManual e;
        e.produto = produto;
        e.operacao = op;
        e.quantidade = QString::fromLatin1(qtd);
        e.custo = QString::fromLatin1(custoTexto);
        e.precoVenda = QString::fromLatin1(venda);
        // isNull() and not isEmpty(): only an omitted observation gets the default text of the
        // operation, while an empty but non-null string would go through as typed.
        e.observacao = obs.isNull() ? ObservacaoPadrao(op) : obs;
        TMovimentoManual m(*mov);
        return m.Gravar(e, saldo(produto), confirmado);
    }
    // The reason is the label text, not an index. With contado true, qtd is the counted balance
    // and es stays empty, because the direction comes from the difference. codigo, when given,
    // receives the code of the stored row.
    TResposta ajuste(Eixo eixo, int produto, const char *es, const char *qtd, const QString &motivo, bool contado = false,
                     bool confirmado = true, int *codigo = nullptr)
    {
        TAjusteEstoque a(*mov, eixo);
        TEntradaAjuste e;
        e.produto = produto;
        e.es = QString::fromLatin1(es);
        e.quantidade = D(qtd);
        e.motivo = motivo;
        e.saldoContado = contado;
        // The balance handed over must come from the column of the adjusted axis: QTD_ATUAL for
        // Real, QTD_FISCAL for Fiscal. Mixing them would check an exit against the wrong balance.
        return a.Gravar(e, saldo(produto, eixo == Eixo::Real ? "QTD_ATUAL" : "QTD_FISCAL"), confirmado, codigo);
    }
    // Table and condition are pasted into the SQL as text, so the caller quotes its own literals.
    // The default 1 = 1 keeps the WHERE valid when every row is to be counted.
    int contar(const QString &tabela, const QString &onde = QStringLiteral("1 = 1"))
    {
        return valor(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(tabela, onde)).toInt();
    }
    // Returns the raw QVariant so that a test can tell NULL from zero, as the CUSTO_MEDIO check
    // after a failed save does.
    QVariant campo(const QString &sqlTexto) { return valor(sqlTexto); }

};

// The index is not checked, and the tests use fixed positions such as 4, 7 and 12. Reordering the
// list of reasons changes what those tests exercise.
QString rotulo(int i)
{
    return MotivosAjuste()[size_t(i)].Rotulo();
}

} // namespace

// --- manual movement ---

TEST_F(Movimentos, EntradasRecalculamOCustoMedioPeloSaldoRelido)
{
    produto({1, "0"});
    custo(1, "2.00");
    ASSERT_TRUE(manual(1, OpEntrada, "10", "2,00").ok());
    const TResposta r = manual(1, OpEntrada, "10", "4,00");
    ASSERT_TRUE(r.ok()) << r.texto.toStdString();
    // From here the checks look at the state after the second entry, which started from the 10
    // units left by the first.
    EXPECT_EQ(r.texto, QStringLiteral("Movimentação de estoque registrada com sucesso!"));
    EXPECT_EQ(saldo(1), D("20"));
    // Weighted average of the two entries: (10 × 2 + 10 × 4) / 20 = 3. The first entry met a zero
    // balance, so its own cost of 2 was the average before this one.
    EXPECT_EQ(saldo(1, "CUSTO_MEDIO"), D("3"));
    // The 4,00 typed in the second entry feeds the average only; PR_CUSTO keeps the 2.00 set at
    // the start.
    EXPECT_EQ(saldo(1, "PR_CUSTO"), D("2"));
    EXPECT_EQ(saldo(1, "PR_CUSTO_ANTERIOR"), D("2"));
    // ANTATU holds the balance before and after the latest movement as formatted text, here 10
    // before the second entry and 20 after it.
    EXPECT_EQ(campo(QStringLiteral("SELECT ANTATU FROM PRODUTO WHERE CODIGO = 1")).toString(), QStringLiteral("10,00/20,00"));
    // Manual rows leave QTD_F NULL, whereas a real-axis adjustment stores 0 there. The count is 2
    // because both entries wrote the same kind of row.
    EXPECT_EQ(contar(QStringLiteral("ACERTA_ESTOQUE"), QStringLiteral("E_S = 'E' AND QTD_A = 10 AND QTD_F IS NULL "
                                                                       "AND TRANSACAO = 'ENTRADA MANUAL CAD.PRODUTO'")),
              2);
    EXPECT_EQ(contar(QStringLiteral("LOG_MASTER")), 0) << "quantity movements write no audit entry";

    // An entry that brings a negative balance to zero takes the typed cost.
    produto({2, "-5"});
    // -5 + 5 = 0 leaves no quantity to divide by, so a weighted average cannot be worked out for
    // this entry.
    ASSERT_TRUE(manual(2, OpEntrada, "5", "7,50").ok());
    EXPECT_EQ(saldo(2, "CUSTO_MEDIO"), D("7.5"));
}

TEST_F(Movimentos, OMovimentoERelativoAoSaldoDoMomento)
{
    // The screen showed 10; another terminal sold 3 before the save: the exit keeps that sale.
    produto({1, "10"});
    // The entry is filled by hand because manual() would reread the balance and pass 7, which
    // would hide the stale value this test is about.
    TEntradaManual e{1, OpSaida, QStringLiteral("2"), QStringLiteral("0"), QString(), ObservacaoPadrao(OpSaida), {}};
    sql(QStringLiteral("UPDATE PRODUTO SET QTD_ATUAL = QTD_ATUAL - 3 WHERE CODIGO = 1"));
    TMovimentoManual m(*mov);
    // Gravar is told 10 while the row holds 7. The result must be 7 - 2 = 5; a save that wrote the
    // screen's balance less the exit would store 8 and lose the other terminal's sale.
    ASSERT_TRUE(m.Gravar(e, D("10"), true).ok());
    EXPECT_EQ(saldo(1), D("5"));
    // An exit above the balance is saved and leaves it negative.
    ASSERT_TRUE(manual(1, OpSaida, "8").ok());
    // 5 - 8 = -3. The adjustment path differs here: it refuses an exit larger than the balance.
    EXPECT_EQ(saldo(1), D("-3"));
}

TEST_F(Movimentos, AcertoDeCustoEVenda)
{
    // The seventh value is the fiscal balance and the eighth the sale price, so PR_VENDA starts at
    // 9.90 and the test can see whether it is kept.
    produto({1, "10", "N", "N", "N", "N", "10", "9.90"});
    custo(1, "2.00");
    // Without quantity: only cost (and price); the row has QTD_A 0.
    TResposta r = manual(1, OpCustoVenda, "", "3,10");
    ASSERT_TRUE(r.ok()) << r.texto.toStdString();
    EXPECT_EQ(saldo(1), D("10"));
    EXPECT_EQ(saldo(1, "PR_CUSTO"), D("3.1"));
    // No sale price was typed, so the old one stays, and the log detail below says so with VENDA
    // MANTIDA.
    EXPECT_EQ(saldo(1, "PR_VENDA"), D("9.9"));
    // TRANSACAO is the prefix PRECO | followed by the sale price as typed. With none typed nothing
    // follows the bar; the later save with 12,50 stores PRECO |12,50.
    EXPECT_EQ(contar(QStringLiteral("ACERTA_ESTOQUE"), QStringLiteral("QTD_A = 0 AND E_S = 'E' AND TRANSACAO = 'PRECO |'")), 1);
    // These reads have no WHERE and depend on this being the only log entry so far. After the
    // second save further down, the log is searched by its text instead.
    EXPECT_EQ(campo(QStringLiteral("SELECT OPERACAO FROM LOG_MASTER")).toString(), QStringLiteral("AJUSTE CUSTO/SALDO"));
    EXPECT_EQ(campo(QStringLiteral("SELECT TELA FROM LOG_MASTER")).toString(), QStringLiteral("REAJUSTE"));
    EXPECT_EQ(campo(QStringLiteral("SELECT HISTORICO FROM LOG_DETALHE")).toString(),
              QStringLiteral("ALTERACAO CUSTO R$ 3,10 | VENDA MANTIDA R$ 9,90"));
    // The price history gets a row even though the price was kept: it records the 9.90 in force.
    EXPECT_EQ(contar(QStringLiteral("PROD_ULTIMOS_PRECOS"), QStringLiteral("FKPRODUTO = 1 AND ULTIMO_PRECO = 9.90")), 1);

    // With a quantity: asked first; "Sim" adds it.
    r = manual(1, OpCustoVenda, "4", "3,10", "12,50", QString(), false);
    // With confirmado false the save stops at the question. The text already shows 10 + 4 = 14,
    // while the stored balance checked below is still 10.
    EXPECT_EQ(r.tipo, TResposta::Tipo::Pergunta);
    EXPECT_TRUE(r.texto.contains(QStringLiteral("Saldo final .: 14,00"))) << r.texto.toStdString();
    EXPECT_EQ(saldo(1), D("10"));
    r = manual(1, OpCustoVenda, "4", "3,10", "12,50");
    ASSERT_TRUE(r.ok()) << r.texto.toStdString();
    EXPECT_EQ(r.texto, QStringLiteral("Preço de custo e estoque atualizados com sucesso!\r\rAlterações salvas e registradas no sistema."));
    EXPECT_EQ(saldo(1), D("14"));
    EXPECT_EQ(saldo(1, "PR_VENDA"), D("12.5"));
    // The operation text differs from the first save, which had neither price nor quantity and was
    // logged as AJUSTE CUSTO/SALDO.
    EXPECT_EQ(contar(QStringLiteral("LOG_MASTER"), QStringLiteral("OPERACAO = 'AJUSTE PRECO/VENDA/SALDO'")), 1);
    EXPECT_EQ(contar(QStringLiteral("LOG_DETALHE"), QStringLiteral("HISTORICO = 'ALTERACAO PRECO R$ 12,50 | CUSTO R$ 3,10'")), 1);
    EXPECT_EQ(contar(QStringLiteral("ACERTA_ESTOQUE"), QStringLiteral("QTD_A = 4 AND TRANSACAO = 'PRECO |12,50'")), 1);
}

TEST_F(Movimentos, PerdaSempreComoPerda)
{
    produto({1, "10"});
    // The typed observation is dropped: the row always gets the fixed loss text. The ledger
    // recognises losses by a TRANSACAO that starts with PERDAS, so free text here would take the
    // row out of that list. Empty cost and price are accepted for a loss.
    ASSERT_TRUE(manual(1, OpPerda, "1,5", "", "", QStringLiteral("QUALQUER COISA")).ok());
    EXPECT_EQ(saldo(1), D("8.5"));
    EXPECT_EQ(contar(QStringLiteral("ACERTA_ESTOQUE"), QStringLiteral("E_S = 'S' AND TRANSACAO = 'PERDAS/DISCARTES' AND QTD_A = 1.5")), 1);
}

TEST_F(Movimentos, RecusasDoMovimentoManual)
{
    produto({1, "10"});
    produto({2, "10", "N", "S"}); // kit assembled at the sale
    produto({3, "10", "S"});      // service
    // Each case is product, operation, typed quantity, typed cost, then the expected title and
    // message. Both texts are compared in full, so a change of wording in the save code must be
    // repeated here.
    const struct {
        int produto, op;
        const char *qtd, *custo;
        const char *titulo, *texto;
    } casos[] = {
        {1, OpEntrada, "doze", "1", "Quantidade", "Digite a quantidade em número. Exemplo: 12 ou 12,5."},
        {1, OpSaida, "0", "1", "Quantidade", "Informe quanto entra, sai ou se perdeu. Com zero nada muda no estoque."},
        {1, OpPerda, "", "1", "Quantidade", "Informe quanto entra, sai ou se perdeu. Com zero nada muda no estoque."},
        {1, OpEntrada, "1", "x", "Preço de custo", "Digite o preço de custo em número. Exemplo: 3,99."},
        {2, OpSaida, "1", "0", "Movimentação de Mercadorias",
         "Kit montado na venda não tem saldo próprio: lance o movimento nos componentes."},
        {3, OpEntrada, "1", "1", "Movimentação de Mercadorias", "Serviço não tem estoque."},
    };
    for (const auto &c : casos) {
        // The helper confirms by default, so these cases also show that a confirmation does not
        // get past a refusal.
        const TResposta r = manual(c.produto, c.op, c.qtd, c.custo);
        EXPECT_EQ(r.tipo, TResposta::Tipo::Aviso) << c.texto;
        EXPECT_EQ(r.titulo, QString::fromUtf8(c.titulo));
        EXPECT_EQ(r.texto, QString::fromUtf8(c.texto));
    }
    // Counted once after the loop: a row written by any of the refused cases would show up here.
    EXPECT_EQ(contar(QStringLiteral("ACERTA_ESTOQUE")), 0);
    EXPECT_EQ(saldo(2), D("10"));
    // A cost adjustment of a kit still passes.
    EXPECT_TRUE(manual(2, OpCustoVenda, "", "5").ok());
    EXPECT_EQ(saldo(2, "PR_CUSTO"), D("5"));
}

TEST_F(Movimentos, UmaFalhaNaoDeixaNada)
{
    produto({1, "10", "N", "N", "N", "N", "10", "9.90"});
    custo(1, "2.00");
    // The hook throws from inside the save to stand for a database failure. It stays installed
    // until it is set back to nullptr, and the later saves in this test need that reset to get
    // through.
    mov->antesDeInserir = [] { throw db::Error(db::ErrorKind::Other, QStringLiteral("disco cheio")); };
    const TResposta r = manual(1, OpCustoVenda, "5", "3,00", "11,00");
    EXPECT_EQ(r.tipo, TResposta::Tipo::Erro);
    // The answer is a fixed prefix followed by the message of the exception, so the user learns
    // both that nothing was stored and why.
    EXPECT_TRUE(r.texto.startsWith(QStringLiteral("Nada foi gravado:"))) << r.texto.toStdString();
    EXPECT_TRUE(r.texto.endsWith(QStringLiteral("disco cheio")));
    EXPECT_EQ(saldo(1), D("10"));
    EXPECT_EQ(saldo(1, "PR_CUSTO"), D("2"));
    EXPECT_EQ(saldo(1, "PR_VENDA"), D("9.9"));
    // A zero would also be a change here. The product never had an average cost, so after the
    // rollback the column must still be NULL.
    EXPECT_TRUE(campo(QStringLiteral("SELECT CUSTO_MEDIO FROM PRODUTO WHERE CODIGO = 1")).isNull());
    // Counts cannot be negative, so a sum of zero proves that each of the four tables is empty.
    EXPECT_EQ(contar(QStringLiteral("LOG_MASTER")) + contar(QStringLiteral("LOG_DETALHE")) + contar(QStringLiteral("PROD_ULTIMOS_PRECOS"))
                  + contar(QStringLiteral("ACERTA_ESTOQUE")),
              0);

    // A save while this terminal's shared transaction is open is refused.
    mov->antesDeInserir = nullptr;
    // Setting the description to itself leaves the data as it was but makes a write pending in the
    // shared transaction, which is the state the save must detect.
    c().execute(QStringLiteral("UPDATE PRODUTO SET DESCRICAO = DESCRICAO WHERE CODIGO = 1"));
    TEntradaManual e{1, OpSaida, QStringLiteral("1"), QString(), QString(), ObservacaoPadrao(OpSaida), {}};
    const TResposta aberta = TMovimentoManual(*mov).Gravar(e, D("10"), true);
    // The commit comes before the checks because it ends the pending write; without it the save
    // further down would be refused as well.
    c().commit();
    EXPECT_EQ(aberta.tipo, TResposta::Tipo::Aviso);
    EXPECT_TRUE(aberta.texto.startsWith(QStringLiteral("Há outra gravação em andamento neste terminal.")));
    EXPECT_EQ(saldo(1), D("10"));

    // A shared transaction that only read (the company's row read at login keeps it open)
    // holds no work of this terminal: the save goes on.
    dados->qryEmpresa.Abrir();
    // Makes sure that the read really left the shared transaction open. If it had closed, the save
    // below would succeed without testing anything.
    ASSERT_TRUE(c().sharedActive());
    // The same entry that was refused above now passes, and 10 - 1 = 9.
    EXPECT_TRUE(TMovimentoManual(*mov).Gravar(e, D("10"), true).ok());
    EXPECT_EQ(saldo(1), D("9"));
}

TEST_F(Movimentos, PreviaDoMovimento)
{
    using Cor = TPreviaMovimento::Cor;
    // Columns are balance, operation, typed quantity, expected balance text, title and colour. The
    // balance has a decimal point because it goes through D(), while the result is display text
    // with a thousands dot and two decimals: 1234.5 + 10 gives 1.244,50.
    const struct {
        const char *saldo;
        int op;
        const char *qtd, *fica, *titulo;
        Cor cor;
    } casos[] = {
        {"1234.5", OpEntrada, "10", "1.244,50", "Como fica o estoque", Cor::Verde},
        {"10", OpSaida, "12", "-2,00", "Atenção: o saldo fica NEGATIVO", Cor::Vermelho},
        {"10", OpPerda, "3", "7,00", "Como fica o estoque", Cor::Laranja},
        {"10", OpCustoVenda, "", "10,00", "O saldo não muda; só o preço", Cor::Escuro},
        {"10", OpEntrada, "0", "10,00", "Digite a quantidade", Cor::Escuro},
        {"10", OpEntrada, "abc", "?", "A quantidade não é um número", Cor::Vermelho},
    };
    for (const auto &c : casos) {
        // The preview works from the values alone, with no product and no save. For a text that is
        // not a number it has nothing to add, so it answers with a question mark and does not fall
        // back to the old balance.
        const TPreviaMovimento p = PreviaMovimento(D(c.saldo), c.op, QString::fromLatin1(c.qtd));
        EXPECT_EQ(p.ficaEm, QString::fromLatin1(c.fica)) << c.titulo;
        EXPECT_EQ(p.titulo, QString::fromUtf8(c.titulo));
        EXPECT_EQ(p.cor, c.cor) << c.titulo;
    }
}

// --- stock adjustment ---

TEST_F(Movimentos, DirecaoDeCadaMotivo)
{
    // 1000 is far more than the exits of 1 made in the loop, so none is refused for lack of stock
    // and only the direction rule decides.
    produto({1, "1000"});
    Decimal esperado = D("1000");
    const auto &m = MotivosAjuste();
    // Stops the test before the loop indexes a list of another length.
    ASSERT_EQ(m.size(), 14u);
    for (int i = 0; i < 14; ++i) {
        for (const char *es : {"E", "S"}) {
            // direcao is A for a reason valid both ways; otherwise it must equal the direction of
            // the movement, E or S.
            const bool vale = m[size_t(i)].direcao == 'A' || m[size_t(i)].direcao == es[0];
            int codigo = 0;
            // The label goes in lower case to show that reasons are matched regardless of case.
            // The row checked below must still hold the label in its original spelling.
            const TResposta r = ajuste(Eixo::Real, 1, es, "1", rotulo(i).toLower(), false, true, &codigo);
            if (vale) {
                ASSERT_TRUE(r.ok()) << i << es << r.texto.toStdString();
                esperado += es[0] == 'E' ? D("1") : D("-1");
                // Four columns are joined into one text so that a single read checks them all. In
                // Firebird a NULL operand makes the whole || result NULL, so this also proves that
                // QTD_F is stored as zero and not left NULL.
                EXPECT_EQ(campo(QStringLiteral("SELECT TRANSACAO || '|' || MOTIVO || '|' || E_S || '|' || QTD_F FROM ACERTA_ESTOQUE "
                                               "WHERE CODIGO = %1")
                                    .arg(codigo))
                              .toString(),
                          m[size_t(i)].Codigo() + QLatin1Char('|') + m[size_t(i)].Rotulo() + QLatin1Char('|') + QLatin1String(es)
                              + QStringLiteral("|0.000"));
            } else {
                EXPECT_EQ(r.tipo, TResposta::Tipo::Aviso);
                // The message names the direction the reason does allow, the opposite of the one
                // tried: an S refused means that the reason is for ENTRADA.
                EXPECT_EQ(r.texto, QStringLiteral("O motivo \"") + m[size_t(i)].Rotulo()
                                       + (es[0] == 'S' ? QStringLiteral("\" só vale para ENTRADA.") : QStringLiteral("\" só vale para SAÍDA.")));
            }
        }
    }
    EXPECT_EQ(saldo(1), esperado);
    // The 1000 was put straight into the product row with no document behind it, so the movement
    // sum lacks it and it has to be added before comparing.
    EXPECT_EQ(MovimentoReal(c(), 1) + D("1000"), esperado);
    // An unknown reason, product 0 and an empty direction each get their own message. An empty
    // direction is accepted only together with a counted balance.
    EXPECT_EQ(ajuste(Eixo::Real, 1, "E", "1", QStringLiteral("motivo nenhum")).texto, QStringLiteral("Informe o motivo do ajuste!"));
    EXPECT_EQ(ajuste(Eixo::Real, 0, "E", "1", rotulo(12)).texto, QStringLiteral("Informe o produto!"));
    EXPECT_EQ(ajuste(Eixo::Real, 1, "", "1", rotulo(12)).texto, QStringLiteral("Informe tipo de movimentação!"));
}

TEST_F(Movimentos, SaldoContado)
{
    produto({1, "10"});
    produto({2, "10"});
    sql(QStringLiteral("UPDATE PRODUTO SET GRADE = 'S' WHERE CODIGO = 2"));
    // Equal count: nothing.
    TResposta r = ajuste(Eixo::Real, 1, "", "10.00005", rotulo(MotivoInventario()), true);
    // The difference of 0.00005 counts as no difference, and the message shows the system balance
    // without trailing zeros.
    EXPECT_EQ(r.texto, QStringLiteral("O saldo já está em 10. Não há o que ajustar."));
    // A reason for one direction only.
    r = ajuste(Eixo::Real, 1, "", "7", QStringLiteral("Furto / extravio"), true);
    // The refusal ends by pointing to the reason that fits a count, so the user knows what to
    // choose.
    EXPECT_TRUE(r.texto.endsWith(QStringLiteral("como \"Contagem / inventário\"."))) << r.texto.toStdString();
    // A product with variants.
    TAjusteEstoque a(*mov, Eixo::Real);
    // Filled by hand because ajuste() has no way to set comGrade. es is left empty on purpose: a
    // count normally supplies the direction, but a product with variants requires it to be given.
    TEntradaAjuste e;
    e.produto = 2;
    e.quantidade = D("7");
    e.motivo = rotulo(MotivoInventario());
    e.saldoContado = true;
    e.comGrade = true;
    EXPECT_EQ(a.Gravar(e, D("10"), true).texto,
              QStringLiteral("Produto com grade: informe ENTRADA ou SAÍDA, pois o saldo é controlado por variação."));
    // Counted 7 of 10: the question, then an exit of 3.
    r = ajuste(Eixo::Real, 1, "", "7", rotulo(MotivoInventario()), true, false);
    EXPECT_EQ(r.tipo, TResposta::Tipo::Pergunta);
    EXPECT_EQ(r.texto, QStringLiteral("Saldo atual no sistema: 10\rSaldo contado .........: 7\r\rSerá lançada uma SAÍDA de 3 para "
                                      "o estoque ficar em 7.\r\rConfirma?"));
    ASSERT_TRUE(ajuste(Eixo::Real, 1, "", "7", rotulo(MotivoInventario()), true).ok());
    // The row stores the difference and not the count: 10 - 7 = 3 goes out, and the balance ends
    // at the counted 7.
    EXPECT_EQ(saldo(1), D("7"));
    EXPECT_EQ(contar(QStringLiteral("ACERTA_ESTOQUE"), QStringLiteral("E_S = 'S' AND QTD_A = 3 AND TRANSACAO = 'AJUSTE INVENTARIO'")), 1);
    // One row in total shows that the equal count, the two refusals and the unanswered question
    // stored nothing.
    EXPECT_EQ(contar(QStringLiteral("ACERTA_ESTOQUE")), 1);
}

TEST_F(Movimentos, SaidaAcimaDoSaldoRealOuFiscal)
{
    // Real balance 3 and fiscal balance 10: an exit of 5 fits only one of them, which shows which
    // balance each axis is checked against.
    produto({1, "3", "N", "N", "N", "N", "10"});
    const QString saida = rotulo(4);
    EXPECT_EQ(ajuste(Eixo::Real, 1, "S", "5", saida).texto, QStringLiteral("Quantidade de saída não pode ser maior que estoque atual!"));
    ASSERT_TRUE(ajuste(Eixo::Fiscal, 1, "S", "5", saida).ok()) << "the fiscal balance is 10";
    EXPECT_EQ(saldo(1, "QTD_FISCAL"), D("5"));
    EXPECT_EQ(saldo(1), D("3"));
    // A fiscal adjustment puts its quantity in QTD_F and zero in QTD_A, the reverse of a real one.
    // That is why the real balance stays at 3.
    EXPECT_EQ(contar(QStringLiteral("ACERTA_ESTOQUE"), QStringLiteral("QTD_A = 0 AND QTD_F = 5")), 1);
    // The first fiscal exit left 10 - 5 = 5, so 6 is now one too many.
    EXPECT_EQ(ajuste(Eixo::Fiscal, 1, "S", "6", saida).texto, QStringLiteral("Quantidade de saída não pode ser maior que estoque atual!"));
    // Kit and service have no balance.
    produto({2, "10", "N", "S"});
    produto({3, "10", "S"});
    EXPECT_EQ(ajuste(Eixo::Real, 2, "E", "1", rotulo(12)).texto,
              QStringLiteral("Kit montado na venda não tem saldo próprio: lance o movimento nos componentes."));
    EXPECT_EQ(ajuste(Eixo::Real, 3, "E", "1", rotulo(12)).texto, QStringLiteral("Serviço não tem estoque."));
    // Still only the fiscal row from above: the refusals before and after it wrote none.
    EXPECT_EQ(contar(QStringLiteral("ACERTA_ESTOQUE")), 1);
}

TEST_F(Movimentos, GradeSomaComOEstoque)
{
    empresa(QStringLiteral("BLOQUEAR_ESTOQUE_NEGATIVO"), QStringLiteral("S"));
    produto({1, "10"});
    sql(QStringLiteral("UPDATE PRODUTO SET GRADE = 'S' WHERE CODIGO = 1"));
    // Variants 11 and 12 start at 6 and 4, which add up to the product's 10. The save must keep
    // that equality.
    grade(11, 1, V("6"));
    grade(12, 1, V("4"));
    TAjusteEstoque a(*mov, Eixo::Real);
    TEntradaAjuste e;
    e.produto = 1;
    e.es = QStringLiteral("S");
    e.quantidade = D("2");
    e.motivo = rotulo(4);
    e.comGrade = true;
    // Each pair is a variant code and its new balance, not the quantity moved. After an exit of 2
    // from 10 the pairs must add up to 8.
    e.grades = {{11, D("5")}, {12, D("4")}}; // 9, not 8
    TResposta r = a.Gravar(e, D("10"), true);
    // The mismatch comes back as Erro with the nothing-was-stored prefix, unlike input refusals,
    // which are Aviso. The two balances checked below show that neither product nor variant
    // changed.
    EXPECT_EQ(r.tipo, TResposta::Tipo::Erro);
    EXPECT_EQ(r.texto, QStringLiteral("Nada foi gravado: Quantidade em Grade é Diferente de Estoque Atual!!"));
    EXPECT_EQ(saldo(1), D("10"));
    EXPECT_EQ(qtdGrade(11), D("6"));
    // 4 + 4 = 8 matches the new balance, so the same exit goes through. All of it falls on variant
    // 11, from 6 to 4.
    e.grades = {{11, D("4")}, {12, D("4")}};
    r = a.Gravar(e, D("10"), true);
    ASSERT_TRUE(r.ok()) << r.texto.toStdString();
    EXPECT_EQ(saldo(1), D("8"));
    EXPECT_EQ(qtdGrade(11), D("4"));
    EXPECT_EQ(qtdGrade(12), D("4"));
}

TEST_F(Movimentos, ExcluirDesfazComDireitoEPergunta)
{
    produto({1, "10"});
    inserirMinimo(c(), QStringLiteral("TELAS"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("TELA"), QStringLiteral("MnAcerta")}});
    // A right is a row that joins a user to a screen: FKTELA points to the TELAS row above, and
    // FKUSUARIO must equal the idUsuario set just below.
    inserirMinimo(c(), QStringLiteral("PEMISSOES"),
                  {{QStringLiteral("FKUSUARIO"), 1}, {QStringLiteral("FKTELA"), 1}, {QStringLiteral("INCLUIR"), QStringLiteral("N")},
                   {QStringLiteral("EXCLUIR"), QStringLiteral("N")}});
    dados->idUsuario = 1;
    int codigo = 0;
    ASSERT_TRUE(ajuste(Eixo::Real, 1, "E", "4", rotulo(7), false, true, &codigo).ok());
    EXPECT_EQ(saldo(1), D("14"));
    EXPECT_GT(codigo, 0);

    TAjusteEstoque a(*mov, Eixo::Real);
    a.CarregarDireitos(QStringLiteral("MnAcerta"), QStringLiteral("TfrmAcerta"));
    EXPECT_FALSE(a.PodeIncluir());
    EXPECT_FALSE(a.PodeExcluir());
    // Called with the confirmation already given, so the refusal comes from the missing right and
    // not from the question.
    EXPECT_EQ(a.Excluir(codigo, true).tipo, TResposta::Tipo::Aviso);
    EXPECT_EQ(saldo(1), D("14"));

    sql(QStringLiteral("UPDATE PEMISSOES SET INCLUIR = 'S', EXCLUIR = 'S'"));
    // The rights must be loaded again for this object to take up the changed row.
    a.CarregarDireitos(QStringLiteral("MnAcerta"), QStringLiteral("TfrmAcerta"));
    EXPECT_TRUE(a.PodeIncluir());
    // Without confirmation Excluir only asks, and the row is still there.
    const TResposta pergunta = a.Excluir(codigo, false);
    EXPECT_EQ(pergunta.tipo, TResposta::Tipo::Pergunta);
    EXPECT_EQ(contar(QStringLiteral("ACERTA_ESTOQUE")), 1);
    ASSERT_TRUE(a.Excluir(codigo, true).ok());
    // Deleting reverses the movement as well as removing its row: 14 - 4 = 10.
    EXPECT_EQ(saldo(1), D("10"));
    EXPECT_EQ(contar(QStringLiteral("ACERTA_ESTOQUE")), 0);
}

TEST_F(Movimentos, TransacaoECodigoTomadosAoAbrirATela)
{
    // The screen takes the save's transaction and code when it opens; a sale committed while
    // the user types is kept, and the row takes the code taken ahead.
    produto({1, "10"});
    mov->Preparar();
    ASSERT_TRUE(mov->TemAdiantada());
    // GEN_ID with step 0 reads the generator without advancing it. Firebird generators work
    // outside transactions, so the code taken by Preparar is visible here although its transaction
    // is still open.
    const int tomado = valor(QStringLiteral("SELECT GEN_ID(GEN_ACERTA_ESTOQUE_ID, 0) FROM RDB$DATABASE")).toInt();
    sql(QStringLiteral("UPDATE PRODUTO SET QTD_ATUAL = QTD_ATUAL - 3 WHERE CODIGO = 1"));
    ASSERT_TRUE(manual(1, OpSaida, "2").ok());
    // The save uses up the transaction taken ahead, so there is none left for a following save.
    EXPECT_FALSE(mov->TemAdiantada());
    // 10 - 3 - 2 = 5: the sale committed after Preparar survives although the save's transaction
    // began before it.
    EXPECT_EQ(saldo(1), D("5"));
    EXPECT_EQ(contar(QStringLiteral("ACERTA_ESTOQUE"), QStringLiteral("CODIGO = %1 AND QTD_A = 2").arg(tomado)), 1);
    // The transaction given back unused: the next save starts its own (the code taken stays
    // for it).
    mov->Preparar();
    mov->EncerrarAdiantada();
    ASSERT_TRUE(manual(1, OpEntrada, "1", "1,00").ok());
    EXPECT_EQ(saldo(1), D("6"));
    // The second Preparar took tomado + 1, and giving back the transaction did not discard that
    // code. Had the save drawn a new one, the row would carry tomado + 2.
    EXPECT_EQ(contar(QStringLiteral("ACERTA_ESTOQUE"), QStringLiteral("CODIGO = %1 AND QTD_A = 1").arg(tomado + 1)), 1);
}

TEST_F(Movimentos, CodigoDoGeradorPassaOsGravadosPorOutros)
{
    produto({1, "10"});
    // This row gets an explicit code, so the generator knows nothing of it and lags behind the
    // largest code in the table.
    inserirMinimo(c(), QStringLiteral("ACERTA_ESTOQUE"), {{QStringLiteral("CODIGO"), 500}, {QStringLiteral("FKPRODUTO"), 1}});
    int codigo = 0;
    ASSERT_TRUE(ajuste(Eixo::Real, 1, "E", "1", rotulo(7), false, true, &codigo).ok());
    EXPECT_GT(codigo, 500);
    EXPECT_EQ(contar(QStringLiteral("ACERTA_ESTOQUE"), QStringLiteral("CODIGO = %1 AND QTD_A = 1").arg(codigo)), 1);
    // Production writes to the same table by another route. Its row must follow on from the last
    // code, which shows that both routes number rows in step.
    modulo->InsereProdutoFabricado(1, QStringLiteral("E"), D("1"), D("0"), QStringLiteral("PRODUCAO"), 3);
    EXPECT_EQ(valor(QStringLiteral("SELECT MAX(CODIGO) FROM ACERTA_ESTOQUE")).toInt(), codigo + 1);
    // The join proves that the detail row is tied to its master row, which two separate counts
    // would not show.
    dados->GravarLog(QStringLiteral("TESTE"), QStringLiteral("X"), QStringLiteral("1"), QStringLiteral("H"));
    EXPECT_EQ(contar(QStringLiteral("LOG_MASTER M JOIN LOG_DETALHE D ON D.LOG_MASTER = M.CODIGO"),
                     QStringLiteral("M.OPERACAO = 'TESTE' AND D.HISTORICO = 'H'")),
              1);
}

TEST_F(Movimentos, SaidaManualEMilSaidasDeCaixaAoMesmoTempo)
{
    produto({1, "2000"});
    // Each till has its own connection, so no thread shares one with another or with the main
    // thread. estoque is built on dados and declared after it, so it is destroyed first.
    struct Terminal {
        TDados dados;
        std::unique_ptr<TDMEstoque> estoque;
    };
    Terminal t[4];
    for (Terminal &x : t) {
        x.dados.Conexao.open(banco->params());
        x.estoque = std::make_unique<TDMEstoque>(x.dados);
    }
    // Each till keeps how many exits it stored and the failure that stopped it, so a wrong
    // balance tells which side lost a movement.
    int feitas[4] = {0, 0, 0, 0};
    // Each thread writes only to its own index in these arrays, and the main thread reads them
    // after the joins, so no lock is needed.
    QString falhas[4];
    auto caixa = [&](int n) {
        // The exception is caught inside the thread because one that leaves a thread function ends
        // the whole program. A till stops at its first failure, and feitas tells how far it got.
        try {
            for (int i = 0; i < 250; ++i) {
                t[n].estoque->AtualizaEstoque(1, D("1"), Decimal(), QStringLiteral("S"), QStringLiteral("R"), false);
                ++feitas[n];
            }
        } catch (const db::Error &e) {
            falhas[n] = e.message();
        }
    };
    std::vector<std::thread> caixas;
    for (int n = 0; n < 4; ++n)
        caixas.emplace_back(caixa, n);
    int manuais = 0;
    QStringList recusas;
    // These exits run on the main thread while the tills work. Refusals are collected instead of
    // asserted: an ASSERT would leave the test with threads still joinable, and destroying those
    // ends the program.
    for (int i = 0; i < 20; ++i) {
        const TResposta r = manual(1, OpSaida, "5");
        if (r.ok())
            ++manuais;
        else
            recusas << r.texto;
    }
    for (std::thread &x : caixas)
        x.join();
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ(feitas[n], 250) << "caixa " << n << ": " << falhas[n].toStdString();
    EXPECT_EQ(manuais, 20) << recusas.join(QStringLiteral(" | ")).toStdString();
    // 2000 - 4 × 250 × 1 - 20 × 5 = 900. Any other figure means that one save overwrote another.
    EXPECT_EQ(saldo(1), D("900"));
}

// --- the movement sum, the history and the ledger ---

TEST_F(Movimentos, ProdutoComTodosOsMovimentos)
{
    const QDate hoje = QDate::currentDate();
    produto({1, "8"}); // the documents below already moved it to 8
    produto({2, "0", "N", "S"});
    inserirMinimo(c(), QStringLiteral("PESSOA"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("RAZAO"), QStringLiteral("FORNECEDOR")}});
    // Purchases: closed 10 (with its mirror), open 5, cancelled 7 (with its mirrors).
    int compra = 0;
    // The first element spells out std::pair so that the loop has a type; the braced ones after it
    // convert to it. The purchases get the codes 1, 2 and 3 in this order.
    for (const auto &[status, qtd] : {std::pair{"F", "10"}, {"A", "5"}, {"C", "7"}}) {
        ++compra;
        inserirMinimo(c(), QStringLiteral("COMPRA"),
                      {{QStringLiteral("ID"), compra}, {QStringLiteral("STATUS"), QString::fromLatin1(status)},
                       {QStringLiteral("DTENTRADA"), hoje}, {QStringLiteral("FORNECEDOR"), 1}, {QStringLiteral("EMPRESA"), 1}});
        item(QStringLiteral("COMPRA_ITENS"), {{QStringLiteral("FK_COMPRA"), compra}, {QStringLiteral("FK_PRODUTO"), 1},
                                              {QStringLiteral("QTD"), V(qtd)}, {QStringLiteral("TOTAL"), V("20")}});
    }
    // The mirror repeats purchase 1 as a stock row and is recognised by its TRANSACAO text. If the
    // movement sum took both, the 10 would count twice and the total would be 18 instead of 8.
    item(QStringLiteral("ACERTA_ESTOQUE"), {{QStringLiteral("FKPRODUTO"), 1}, {QStringLiteral("E_S"), QStringLiteral("E")},
                                            {QStringLiteral("QTD_A"), V("10")}, {QStringLiteral("TRANSACAO"), QStringLiteral("COMPRA 1")},
                                            {QStringLiteral("DATA"), hoje}});
    item(QStringLiteral("ACERTA_ESTOQUE"), {{QStringLiteral("FKPRODUTO"), 1}, {QStringLiteral("E_S"), QStringLiteral("S")},
                                            {QStringLiteral("QTD_A"), V("7")}, {QStringLiteral("TRANSACAO"), QStringLiteral("CANC.COMPRA 3")},
                                            {QStringLiteral("DATA"), hoje}});
    // Checkout sales: 2 sold, 3 cancelled, 1 with its NFC-e, a kit moving 2 of the product.
    auto venda = [&](int codigo, const char *situacao, int produto, const char *qtd) {
        // One sale with a single item line, whose code is the sale's times ten. The kit
        // composition below relies on that: its FK_VENDA_DETALHE of 40 is the line of sale 4.
        inserirMinimo(c(), QStringLiteral("VENDAS_MASTER"), {{QStringLiteral("CODIGO"), codigo},
                                                             {QStringLiteral("SITUACAO"), QString::fromLatin1(situacao)},
                                                             {QStringLiteral("DATA_EMISSAO"), hoje}});
        inserirMinimo(c(), QStringLiteral("VENDAS_DETALHE"), {{QStringLiteral("CODIGO"), codigo * 10}, {QStringLiteral("FKVENDA"), codigo},
                                                              {QStringLiteral("ID_PRODUTO"), produto}, {QStringLiteral("QTD"), V(qtd)},
                                                              {QStringLiteral("TOTAL"), V("5")}, {QStringLiteral("OS"), QVariant()}});
    };
    venda(1, "F", 1, "2");
    venda(2, "C", 1, "3");
    venda(3, "F", 1, "1");
    venda(4, "F", 2, "1");
    inserirMinimo(c(), QStringLiteral("VENDAS_COMPOSICAO"),
                  {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("FK_VENDA_DETALHE"), 40}, {QStringLiteral("ID_PRODUTO"), 1},
                   {QStringLiteral("QTD"), V("2")}});
    // This NFC-e belongs to sale 3, which already took the unit out, so the sum must not take it
    // out again.
    inserirMinimo(c(), QStringLiteral("NFCE_MASTER"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("FK_VENDA"), 3},
                                                       {QStringLiteral("SITUACAO"), QStringLiteral("T")}, {QStringLiteral("DATA_EMISSAO"), hoje}});
    // FKVENDA in this table holds the code of the NFC-e, 1, and not that of sale 3; the link to
    // the sale is FK_VENDA in the master row.
    item(QStringLiteral("NFCE_DETALHE"), {{QStringLiteral("FKVENDA"), 1}, {QStringLiteral("ID_PRODUTO"), 1}, {QStringLiteral("QTD"), V("1")},
                                          {QStringLiteral("TOTAL"), V("5")}});
    // A sale return of 1, a purchase return of 1.
    inserirMinimo(c(), QStringLiteral("DEVOLUCAO_MASTER"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("SITUACAO"), QStringLiteral("F")},
                                                            {QStringLiteral("DATA"), hoje}});
    item(QStringLiteral("DEVOLUCAO_DETALHE"), {{QStringLiteral("FK_DEVOLUCAO"), 1}, {QStringLiteral("FK_PRODUTO"), 1}, {QStringLiteral("QTD"), V("1")}});
    inserirMinimo(c(), QStringLiteral("DEVOLUCA_COMPRA_M"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("SITUACAO"), QStringLiteral("F")},
                                                             {QStringLiteral("DATA"), hoje}});
    item(QStringLiteral("DEVOLUCAO_COMPRA_D"), {{QStringLiteral("FK_DEVOLUCAO_COMPRA_M"), 1}, {QStringLiteral("ID_PRODUTO"), 1},
                                                {QStringLiteral("QTD_DEVOLVIDA"), V("1")}});
    // NF-e exits: one transmitted (2, not from a sale), one cancelled (4).
    for (const auto &[codigo, situacao, qtd] : {std::tuple{1, "2", "2"}, {2, "3", "4"}}) {
        // FKVENDA is left NULL so that the note stands on its own. A note tied to a sale would
        // repeat a movement that the sale already made.
        inserirMinimo(c(), QStringLiteral("NFE_MASTER"), {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("SITUACAO"), QString::fromLatin1(situacao)},
                                                          {QStringLiteral("MOVIMENTO"), QStringLiteral("S")}, {QStringLiteral("DATA_EMISSAO"), hoje},
                                                          {QStringLiteral("FKVENDA"), QVariant()}});
        item(QStringLiteral("NFE_DETALHE"), {{QStringLiteral("FKNFE"), codigo}, {QStringLiteral("ID_PRODUTO"), 1}, {QStringLiteral("QTD"), V(qtd)},
                                             {QStringLiteral("GERA_ES"), QStringLiteral("S")}, {QStringLiteral("TOTAL"), V("30")}});
    }
    // 10 + 5 bought, 2 + 1 + 2 sold, 1 returned by a customer, 1 returned to the supplier and 2 on
    // the NF-e: 15 - 5 + 1 - 1 - 2 = 8. The cancelled purchase, sale and NF-e come to nothing.
    ASSERT_EQ(MovimentoReal(c(), 1), D("8"));

    // By hand: entry 10, exit 3, loss 1, an adjustment exit of 2, an adjustment entry of 4 deleted.
    ASSERT_TRUE(manual(1, OpEntrada, "10", "2").ok());
    ASSERT_TRUE(manual(1, OpSaida, "3").ok());
    ASSERT_TRUE(manual(1, OpPerda, "1").ok());
    ASSERT_TRUE(ajuste(Eixo::Real, 1, "S", "2", rotulo(4)).ok());
    int apagar = 0;
    ASSERT_TRUE(ajuste(Eixo::Real, 1, "E", "4", rotulo(7), false, true, &apagar).ok());
    TAjusteEstoque a(*mov, Eixo::Real);
    sql(QStringLiteral("INSERT INTO TELAS (CODIGO, TELA) VALUES (1, 'MnAcerta')"));
    // This test does not set idUsuario, so the rights row is written for user 0.
    sql(QStringLiteral("INSERT INTO PEMISSOES (FKUSUARIO, FKTELA, INCLUIR, EXCLUIR) VALUES (0, 1, 'S', 'S')"));
    a.CarregarDireitos(QStringLiteral("MnAcerta"), QStringLiteral("TfrmAcerta"));
    ASSERT_TRUE(a.Excluir(apagar, true).ok());

    // 8 + 10 - 3 - 1 - 2 = 12. The entry of 4 was added and then taken back by its deletion, so it
    // leaves no trace in the balance or in the sum.
    EXPECT_EQ(saldo(1), D("12"));
    EXPECT_EQ(MovimentoReal(c(), 1), D("12"));
    // The all-products form has no parameter and agrees.
    EXPECT_FALSE(SqlMovimentoReal(false).contains(QLatin1Char(':')));
    EXPECT_EQ(valor(QStringLiteral("SELECT QTDR FROM (") + SqlMovimentoReal(false) + QStringLiteral(") WHERE CODIGO = 1")).value<Decimal>(),
              D("12"));

    // The history: its SALDO equals the balance; every kind is written right.
    db::Query h(c());
    h.exec(SqlHistoricoProduto(), ParametrosHistorico(1, false, {}, {}));
    Decimal saldoHistorico;
    QStringList tipos;
    while (h.next()) {
        // Adding up entries less exits row by row must end at the same 12. A document that is
        // missing from the history or listed twice would break this equality.
        saldoHistorico += h.field(QStringLiteral("QTDRENTRADA")).asDecimal() - h.field(QStringLiteral("QTDRSAIDA")).asDecimal();
        // Trimmed because the lookups below compare whole strings, and trailing padding would make
        // them fail.
        tipos << h.field(QStringLiteral("TIPO")).asString().trimmed();
    }
    h.close();
    c().commit();
    EXPECT_EQ(saldoHistorico, D("12"));
    EXPECT_TRUE(tipos.contains(QStringLiteral("VENDA COMPOSIÇÃO")));
    EXPECT_TRUE(tipos.contains(QStringLiteral("CANCELAMENTO DE COMPRA")));

    // The ledger's lists and sums.
    TRazaoProduto r(c());
    r.Abrir(1);
    // Expected rows and sums for each list. Purchases show cancelled ones too: 10 + 5 + 7 = 22.
    // Manual entries hold the mirror of purchase 1 and the entry by hand, 10 + 10. Manual exits
    // hold the cancellation mirror, the exit and the adjustment, 7 + 3 + 2 = 12; the loss has its
    // own list.
    const struct {
        int lista, linhas;
        const char *qtd, *qtdA;
    } listas[] = {
        {LCompras, 3, "22", "0"},  {LEntradaManual, 2, "0", "20"}, {LVendas, 3, "5", "0"},    {LNFe, 2, "6", "0"},
        {LNFCe, 1, "1", "0"},      {LSaidaManual, 3, "0", "12"},   {LPerdas, 1, "0", "1"},
    };
    for (const auto &l : listas) {
        EXPECT_EQ(r.Resumo(l.lista).linhas, l.linhas) << l.lista;
        EXPECT_EQ(r.Resumo(l.lista).qtd, D(l.qtd)) << l.lista;
        EXPECT_EQ(r.Resumo(l.lista).qtdA, D(l.qtdA)) << l.lista;
    }
    // The NF-e list sums 2 + 4 = 6, but only the transmitted note counts here, not the cancelled
    // 4.
    EXPECT_EQ(r.Resumo(LNFe).transmitida, D("2"));
    EXPECT_EQ(r.CartaoVendas(), D("5"));
    EXPECT_EQ(r.CartaoPerdas(), D("1"));
    // Sales money: checkout sales (5 + 5; the kit row carries none) and the NF-e of its own
    // (30); the cancelled NF-e and the sale's NFC-e stay out.
    EXPECT_EQ(r.TotalVendas(), D("40"));
    EXPECT_EQ(r.Resumo(LNFe).total, D("60")) << "the list still shows them";
    // The statement holds every row of the seven lists: 3 + 2 + 3 + 2 + 1 + 3 + 1 = 15.
    EXPECT_EQ(r.Extrato().size(), 15u);
}

TEST_F(Movimentos, RazaoCasos)
{
    produto({1, "0"});
    TRazaoProduto r(c());
    r.Abrir(1);
    // A product without movements must still give a full summary line for each list, with a zero
    // count in the plural, rather than an empty text.
    for (int l = 0; l < NListas; ++l)
        EXPECT_TRUE(r.LinhaResumo(l).contains(QStringLiteral("   ·   0 lançamentos   ·   "))) << r.LinhaResumo(l).toStdString();
    EXPECT_TRUE(r.Extrato().empty());
    EXPECT_EQ(r.LinhaProduto(QStringLiteral("Produto")), QStringLiteral(" - PRODUTO 1   ·   Estoque atual 0"));

    // One row; contingency counts as transmitted for NF-e and not for NFC-e.
    const QDate hoje = QDate::currentDate();
    inserirMinimo(c(), QStringLiteral("NFE_MASTER"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("SITUACAO"), QStringLiteral("7")},
                                                      {QStringLiteral("MOVIMENTO"), QStringLiteral("S")}, {QStringLiteral("DATA_EMISSAO"), hoje}});
    item(QStringLiteral("NFE_DETALHE"), {{QStringLiteral("FKNFE"), 1}, {QStringLiteral("ID_PRODUTO"), 1}, {QStringLiteral("QTD"), V("2")},
                                         {QStringLiteral("GERA_ES"), QStringLiteral("S")}});
    inserirMinimo(c(), QStringLiteral("NFCE_MASTER"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("SITUACAO"), QStringLiteral("O")},
                                                       {QStringLiteral("DATA_EMISSAO"), hoje}});
    item(QStringLiteral("NFCE_DETALHE"), {{QStringLiteral("FKVENDA"), 1}, {QStringLiteral("ID_PRODUTO"), 1}, {QStringLiteral("QTD"), V("3")}});
    // Losses: an entry starting with PERDAS is in both lists; a lower-case exit in neither.
    item(QStringLiteral("ACERTA_ESTOQUE"), {{QStringLiteral("FKPRODUTO"), 1}, {QStringLiteral("E_S"), QStringLiteral("E")},
                                            {QStringLiteral("QTD_A"), V("1")}, {QStringLiteral("TRANSACAO"), QStringLiteral("PERDAS X")}});
    item(QStringLiteral("ACERTA_ESTOQUE"), {{QStringLiteral("FKPRODUTO"), 1}, {QStringLiteral("E_S"), QStringLiteral("S")},
                                            {QStringLiteral("QTD_A"), V("1")}, {QStringLiteral("TRANSACAO"), QStringLiteral("perdas y")}});
    // The ledger was loaded while the product had no movements, so it must be opened again to read
    // the rows just inserted.
    r.Abrir(1);
    // A count of one takes the singular, unlike the zero above. The money is 0,00 because the item
    // was inserted without a TOTAL.
    EXPECT_TRUE(r.LinhaResumo(LNFe).contains(QStringLiteral("1 lançamento   ·   Qtd 2   ·   Transmitida 2   ·   R$ 0,00")))
        << r.LinhaResumo(LNFe).toStdString();
    EXPECT_EQ(r.Resumo(LNFCe).transmitida, D("0"));
    // The contingency NFC-e is shown under that name even though its quantity stays out of the
    // transmitted sum.
    EXPECT_EQ(r.Lista(LNFCe)[0]["SITUACAO"].toString(), QStringLiteral("Contingência"));
    EXPECT_EQ(r.Resumo(LEntradaManual).linhas, 1);
    EXPECT_EQ(r.Resumo(LPerdas).linhas, 1);
    EXPECT_EQ(r.Resumo(LSaidaManual).linhas, 0);

    // F6 on a list without documents; "Não" to the NFC-e reprint reads and prints nothing.
    EXPECT_EQ(r.Documento(LEntradaManual, 0, 1, true).erro,
              QStringLiteral("Esta lista não tem documento fiscal para visualizar. Abra Entrada XML, NF-e ou NFC-e."));
    // Without confirmation the answer is only the question, with no XML loaded. With it, the call
    // below goes on to look for the stored XML and reports that there is none.
    const auto pergunta = r.Documento(LNFCe, 0, 1, false);
    EXPECT_EQ(pergunta.pergunta, QStringLiteral("O cupom da NFC-e nº 1 vai sair na impressora. Confirma?"));
    EXPECT_TRUE(pergunta.xml.isEmpty());
    EXPECT_EQ(r.Documento(LNFCe, 0, 1, true).erro, QStringLiteral("Esta nota não tem o XML guardado e por isso não pode ser visualizada."));

    // The history has no upper bound on product codes.
    produto({2000000, "0"});
    item(QStringLiteral("ACERTA_ESTOQUE"), {{QStringLiteral("FKPRODUTO"), 2000000}, {QStringLiteral("E_S"), QStringLiteral("E")},
                                            {QStringLiteral("QTD_A"), V("4")}, {QStringLiteral("TRANSACAO"), QStringLiteral("X")},
                                            {QStringLiteral("DATA"), hoje}});
    // The ORDER BY is cut off so that the text can be wrapped as a subquery and counted. Product 0
    // in the parameters does not limit the history to one product; the outer WHERE picks the code,
    // and its single row is the entry of 4.
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM (") + SqlHistoricoProduto().section(QStringLiteral(" ORDER BY"), 0, 0)
                        + QStringLiteral(") WHERE CODIGO = 2000000"),
                    ParametrosHistorico(0, false, {}, {}))
                  .toInt(),
              1);
}
