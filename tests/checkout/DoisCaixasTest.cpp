// Two tills on the Firebird server concluding sales, supplying and withdrawing at the same time:
// every writer of a table with a generator takes its codes from it, the others number again on a
// key another till took, so no operation fails on a code and no code is written twice.
#include "tests/checkout/Apoio.h"

#include "checkout/Caixa.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "payment/Fechamento.h"
#include "payment/FinanceiroVenda.h"

#include <atomic>
#include <thread>

using namespace vuk_teste;
using db::Decimal;
using vuk::TDestinoSangria;
using vuk::TSuprimentoSangria;
using vuk::TTipoMovCaixa;

namespace {

// A till of its own: data module, stock module and sale on their own connection.
struct Till {
    Till(const db::ConnectionParams &p, int usuario, int caixa, int lote) : dados(outroTerminal(p, usuario))
    {
        dados->idCaixa = caixa;
        dados->Lote = lote;
        dados->eSupervisor = true;
        dados->tela = QStringLiteral("VUK");
        estoque = std::make_unique<TDMEstoque>(*dados);
        venda = std::make_unique<vuk::TVendaVuk>(*dados, *estoque);
    }

    // A sale of 10,00 paid 6,00 in cash and 4,00 by card, concluded as the closing form does:
    // payment rows, the sale's money records (the card in the cash book), then the finished
    // header with its till movement.
    void venderEConcluir()
    {
        const int v = venda->inserevenda();
        const int item = dados->ProximoCodigoGerador(QStringLiteral("VENDAS_DETALHE"), QStringLiteral("CODIGO"),
                                                     QStringLiteral("GEN_VENDAS_DETALHE_ID"));
        dados->Conexao.execute(QStringLiteral("INSERT INTO VENDAS_DETALHE (CODIGO, FKVENDA, ITEM, ID_PRODUTO, QTD, PRECO, VALOR_ITEM, "
                                              "VDESCONTO, ACRESCIMO, TOTAL, SITUACAO) VALUES (:C, :V, 1, 1, 1, 10, 10, 0, 0, 10, 'X')"),
                               {{QStringLiteral("C"), item}, {QStringLiteral("V"), v}});
        dados->Conexao.execute(QStringLiteral("UPDATE VENDAS_MASTER SET SUBTOTAL = 10, TOTAL = 10 WHERE CODIGO = :V"),
                               {{QStringLiteral("V"), v}});
        dados->Conexao.commit();
        fechamento::TFechamento f(*dados, v);
        f.CriarLinhasDePagamento();
        if (!f.GravarValorDaForma(1, D("6.00")) || !f.GravarValorDaForma(2, D("4.00")))
            throw std::runtime_error("sem linha de pagamento");
        financeiro::TFinanceiroVenda(*dados).Gravar(v, {});
        f.MarcarVendaFinalizada(QStringLiteral("N"), QString());
    }

    void movimentar(TTipoMovCaixa tipo)
    {
        TSuprimentoSangria s(*dados, tipo);
        s.PerguntarImpressao = [] { return false; };
        s.Preparar();
        s.Mov.Historico = tipo == TTipoMovCaixa::Sangria ? QStringLiteral("SANGRIA") : QStringLiteral("TROCO");
        s.Mov.Plano = 2;
        s.Mov.Destino = TDestinoSangria::CaixaGeral;
        (tipo == TTipoMovCaixa::Sangria ? s.Mov.Saida : s.Mov.Entrada) = D("3.00");
        if (!s.Gravar())
            throw std::runtime_error("movimento recusado");
    }

    // A cash-book row of the data module's helper (as a receipt of a receivable writes it).
    void lancarNoLivroCaixa()
    {
        dados->InsereCaixa(1, 0, 2, 100, dados->idUsuario, QStringLiteral("RC"), QStringLiteral("1"), QStringLiteral("REC"),
                           QStringLiteral("RECEBIMENTO"), QStringLiteral("0"), QString(), D("1.00"));
        dados->Conexao.commit();
    }

    std::unique_ptr<TDados> dados;
    std::unique_ptr<TDMEstoque> estoque;
    std::unique_ptr<vuk::TVendaVuk> venda;
};

class DoisCaixas : public BaseVuk {
protected:
    static void SetUpTestSuite() { SetUpTestSuiteNoServidor(QStringLiteral("dois_caixas")); }
    void SetUp() override
    {
        if (!banco)
            GTEST_SKIP() << "no Firebird server (VAREJO_FB_HOST)";
        BaseVuk::SetUp();
        produto(1, "10.00", "100000");
        sql(QStringLiteral("UPDATE EMPRESA SET LANCAR_CARTAO_CR = 'S', ID_PLANO_VENDA = 1, ID_PLANO_TAXA_CARTAO = 2"));
        sql(QStringLiteral("UPDATE FORMA_PAGAMENTO SET ATIVO = 'S', GERACR = 'R', PARCELAS = 1, TAXA = 2.5, FKCONTADESTINO = 100 "
                           "WHERE CODIGO = 2"));
        sql(QStringLiteral("UPDATE FORMA_PAGAMENTO SET ATIVO = 'S', GERACR = 'X' WHERE CODIGO = 1"));
        sql(QStringLiteral("UPDATE FORMA_PAGAMENTO SET ATIVO = 'N' WHERE CODIGO = 3"));
        for (int caixa : {1, 2})
            sql(QStringLiteral("UPDATE CONTAS SET SITUACAO = 'A', LOTE = :L, ID_USUARIO = :U WHERE CODIGO = :C"),
                {{QStringLiteral("L"), 70 + caixa}, {QStringLiteral("U"), caixa}, {QStringLiteral("C"), caixa}});
    }
    int geradorMenosMaior(const char *gerador, const char *tabela)
    {
        return valor(QStringLiteral("SELECT GEN_ID(%1, 0) - (SELECT MAX(CODIGO) FROM %2) FROM RDB$DATABASE")
                         .arg(QLatin1String(gerador), QLatin1String(tabela)))
            .toInt();
    }
};

} // namespace

TEST_F(DoisCaixas, ConcludingSupplyingAndWithdrawingAtOnceNeverCollideOnACode)
{
    const int rodadas = 25;
    std::vector<std::unique_ptr<Till>> tills;
    for (int i : {1, 2})
        tills.push_back(std::make_unique<Till>(banco->params(), i, i, 70 + i));
    std::vector<QString> falhas(2);
    std::atomic<int> prontos{0};
    std::vector<std::thread> ts;
    for (int i = 0; i < 2; ++i)
        ts.emplace_back([&, i] {
            Till &t = *tills[i];
            const char *passo = "";
            try {
                for (int r = 1; r <= rodadas; ++r) {
                    // both tills start each round together
                    ++prontos;
                    while (prontos.load() < 2 * r)
                        std::this_thread::yield();
                    // the two tills do the same things in opposite orders, so a sale of one meets a
                    // supply or withdrawal of the other
                    auto vender = [&] {
                        passo = "venda";
                        t.venderEConcluir();
                    };
                    auto suprir = [&] {
                        passo = "suprimento";
                        t.movimentar(TTipoMovCaixa::Suprimento);
                    };
                    if ((r + i) % 2 == 0) {
                        vender();
                        suprir();
                    } else {
                        suprir();
                        passo = "livro caixa";
                        t.lancarNoLivroCaixa();
                        vender();
                    }
                    passo = "sangria";
                    t.movimentar(TTipoMovCaixa::Sangria);
                }
            } catch (const vuk::TErroVuk &e) {
                falhas[i] = QLatin1String(passo) + QStringLiteral(": ") + e.Texto;
            } catch (const db::Error &e) {
                falhas[i] = QLatin1String(passo) + QStringLiteral(": ") + e.message();
            } catch (const std::exception &e) {
                falhas[i] = QLatin1String(passo) + QStringLiteral(": ") + QString::fromUtf8(e.what());
            }
            prontos += 2 * rodadas; // a failed till lets the other one go on
        });
    for (auto &t : ts)
        t.join();
    EXPECT_TRUE(falhas[0].isEmpty()) << falhas[0].toStdString();
    EXPECT_TRUE(falhas[1].isEmpty()) << falhas[1].toStdString();
    ASSERT_TRUE(dialogos->textos.isEmpty()) << dialogos->textos.join(QLatin1Char('\n')).toStdString();

    // Every operation of both tills is stored once, each row under a code of its own.
    const int vendas = 2 * rodadas;
    const int livro = rodadas; // in each round one of the two tills took the order with the cash-book row
    EXPECT_EQ(contar(QStringLiteral("VENDAS_MASTER"), QStringLiteral("SITUACAO = 'F'")), vendas);
    // per sale one movement; per round a supply and a withdrawal
    EXPECT_EQ(contar(QStringLiteral("CONTAS_MOVIMENTO")), vendas + 2 * vendas);
    // per sale the card and its fee; per supply and withdrawal one row; the cash-book helper's rows
    EXPECT_EQ(contar(QStringLiteral("CAIXA")), 2 * vendas + 2 * vendas + livro);
    EXPECT_EQ(contar(QStringLiteral("VENDAS_FPG")), 2 * vendas);
    EXPECT_EQ(contar(QStringLiteral("CONTAS_MOVIMENTO"), QStringLiteral("FKVENDA > 0")), vendas);
    // No writer went past its generator: the next code it gives is free.
    EXPECT_GE(geradorMenosMaior("GEN_CAIXA", "CAIXA"), 0);
    EXPECT_GE(geradorMenosMaior("GEN_CONTAS_MOVIMENTO", "CONTAS_MOVIMENTO"), 0);
    EXPECT_GE(geradorMenosMaior("GEN_VENDAS_MASTER", "VENDAS_MASTER"), 0);
}
