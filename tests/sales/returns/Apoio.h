/*
 * Builds the database state that the returns tests start from and offers small helpers to add to
 * it and read it back. SetUp opens a connection to a migrated database, replaces the parameters
 * and people with known rows and commits. A test then adds products, sales, fiscal notes and
 * returns, in that order, because notes and returns copy their lines from the stored sale. Each of
 * these helpers commits its own rows on the shared connection. TearDown clears the controller's
 * static hooks and drops the connection before the database object goes away.
 */
#pragma once
// Fixture of the returns tests: a migrated database with a company, its sale parameters, the
// anonymous customer (1) and a named one (50), products, finished sales and open returns.
#include "sales/returns/DevolucaoController.h"
#include "tests/core/cash/Apoio.h"

namespace apoio_dev {

using apoio::D;
using apoio::inserir;
using devolucao::TDestinoFinanceiroDevolucao;
using devolucao::TDevolucaoController;

// One line to return. It points to the sale line and not to the product; product and price are
// looked up from there.
struct ItemDev {
    int itemVenda;   // VENDAS_DETALHE.CODIGO
    const char *qtd;
    const char *status = "REVENDA";
};

class FixtureDevolucao : public ::testing::Test {
protected:
    void SetUp() override
    {
        pasta = teste::PastaPrograma(QStringLiteral("devolucao"));
        TLog::DefinirPastaPrograma(pasta);
        // Starts each test without scripted dialog answers or recorded requests from an earlier
        // one.
        TDialogo::ResponderEmOrdem({});
        TDialogo::LimparPedidos();
        dados = std::make_unique<TDados>();
        dados->Conexao.open(banco.params());
        dados->idEmpresa = 1;
        dados->idUsuario = 7;
        inserir(c(), QStringLiteral("EMPRESA"),
                {{"CODIGO", 1}, {"RAZAO", "MERCADO BOA VISTA LTDA"}, {"CNPJ", "12345678000190"}, {"UF", "SC"}, {"CRT", 3},
                 {"NFE_SERIE", "1"}, {"ID_CAIXA_GERAL", 9}, {"ID_PLANO_CONTA_DEVOLUCAO", 30}, {"COD_FPG_DINHEIRO", 1}});
        // Rows that came with the migration are removed first, so that company 1 has exactly this
        // one set of parameters. The people below are replaced for the same reason, which also
        // frees the codes 1, 50 and 60.
        c().execute(QStringLiteral("DELETE FROM VENDAS_PARAMETROS"));
        inserir(c(), QStringLiteral("VENDAS_PARAMETROS"), {{"EMPRESA", 1}, {"CLIENTE_PADRAO", 1}});
        c().execute(QStringLiteral("DELETE FROM PESSOA"));
        inserir(c(), QStringLiteral("PESSOA"), {{"CODIGO", 1}, {"RAZAO", "CONSUMIDOR FINAL"}, {"UF", "SC"}, {"ATIVO", "S"}});
        inserir(c(), QStringLiteral("PESSOA"), {{"CODIGO", 50}, {"RAZAO", "MARIA DA SILVA"}, {"CNPJ", "529.982.247-25"}, {"UF", "SC"}, {"ATIVO", "S"}});
        inserir(c(), QStringLiteral("PESSOA"), {{"CODIGO", 60}, {"RAZAO", "FORNECEDOR SA"}, {"CNPJ", "12345678000195"}, {"UF", "PR"}});
        // Only the missing codes are added, since the migrated database may already contain some
        // of them.
        for (int cfop : {1202, 2202, 1411, 5202, 6202, 5411, 1201})
            if (conta(QStringLiteral("SELECT COUNT(*) FROM CFOP WHERE CODIGO = :C"), {{"C", cfop}}) == 0)
                inserir(c(), QStringLiteral("CFOP"), {{"CODIGO", cfop}, {"DESCRICAO", "DEVOLUCAO"}});
        c().commit();
    }
    void TearDown() override
    {
        // These hooks are static, so one left by a test would still be called in the next.
        TDevolucaoController::OnPasso = nullptr;
        TDevolucaoController::OnExcluirNotaAberta = nullptr;
        dados.reset();
        TDialogo::RemoverRespondedor();
    }
    db::Connection &c() { return dados->Conexao; }
    int conta(const QString &sql, const QVariantHash &p = {}) { return c().scalar(sql, p).toInt(); }
    // A null result, such as a SUM over no rows, reads as zero, so a test cannot tell the two
    // apart with this helper.
    db::Decimal dec(const QString &sql, const QVariantHash &p = {})
    {
        const QVariant v = c().scalar(sql, p);
        return v.isNull() ? db::Decimal() : v.value<db::Decimal>();
    }
    // Trimmed, so blanks that pad a fixed-width column do not disturb a comparison.
    QString texto(const QString &sql, const QVariantHash &p = {}) { return c().scalar(sql, p).toString().trimmed(); }

    // Stock is given as text to keep fractions exact. Damaged stock starts at 0, so whatever a
    // test finds there came from the return.
    void produto(int codigo, const char *estoque = "10", const char *composicao = "N", const char *cfopDev = nullptr)
    {
        inserir(c(), QStringLiteral("PRODUTO"),
                {{"CODIGO", codigo}, {"DESCRICAO", QStringLiteral("PRODUTO %1").arg(codigo)}, {"QTD_ATUAL", D(estoque)},
                 {"ESTOQUE_AVARIADO", D("0")}, {"SERVICO", "N"}, {"COMPOSICAO", composicao}, {"NCM", "22030000"},
                 {"UNIDADE", "UN"}, {"CFOP_DEVOLUCAO", cfopDev}, {"PR_CUSTO", D("4")}});
        c().commit();
    }
    // A finished sale with items {item code, product, quantity, total}.
    struct ItemVenda {
        int codigo, produto;
        const char *qtd, *total;
    };
    // The header total is the sum of the item totals, so lines of 10.00 and 5.00 give a sale of
    // 15.00. The cash amount is independent of it and stays 0 unless given. Header and lines share
    // one situation, and nothing counts as returned yet.
    void venda(int codigo, std::initializer_list<ItemVenda> itens, const char *dinheiro = "0", int cliente = 1, const char *situacao = "F")
    {
        db::Decimal total;
        for (const auto &i : itens)
            total += D(i.total);
        inserir(c(), QStringLiteral("VENDAS_MASTER"),
                {{"CODIGO", codigo}, {"SITUACAO", situacao}, {"FKEMPRESA", 1}, {"ID_CLIENTE", cliente}, {"TOTAL", total},
                 {"SUBTOTAL", total}, {"DINHEIRO", D(dinheiro)}, {"TROCO", D("0")}, {"FK_USUARIO", 7}, {"FK_VENDEDOR", 3},
                 {"DATA_EMISSAO", QDate::currentDate()}});
        // Lines are numbered from 1 in the order of the list.
        int n = 0;
        for (const auto &i : itens)
            inserir(c(), QStringLiteral("VENDAS_DETALHE"),
                    {{"CODIGO", i.codigo}, {"FKVENDA", codigo}, {"ITEM", ++n}, {"ID_PRODUTO", i.produto}, {"QTD", D(i.qtd)},
                     {"PRECO", D(i.total)}, {"TOTAL", D(i.total)}, {"QTD_DEVOLVIDA", D("0")}, {"SITUACAO", situacao}});
        c().commit();
    }
    // The sale must already be stored, with a quantity other than zero, because the unit price
    // comes from its lines. The header total is left at 0 whatever the lines add up to.
    void devolucao(int codigo, int venda, int cliente, std::initializer_list<ItemDev> itens, const char *situacao = "A")
    {
        inserir(c(), QStringLiteral("DEVOLUCAO_MASTER"),
                {{"CODIGO", codigo}, {"FK_VENDA", venda}, {"FK_CLIENTE", cliente}, {"FKEMPRESA", 1}, {"FK_VENDEDOR", 3},
                 {"SITUACAO", situacao}, {"DATA", QDate::currentDate()}, {"TOTAL", D("0")}});
        for (const auto &i : itens) {
            db::Query q(c());
            q.exec(QStringLiteral("SELECT ID_PRODUTO, QTD, TOTAL FROM VENDAS_DETALHE WHERE CODIGO = :C"), {{"C", i.itemVenda}});
            q.next();
            // The unit price is rounded to the cent before it is multiplied: a line of 3 for 10.00
            // gives 3.33, and returning 2 of them gives 6.66, not 6.67.
            const db::Decimal preco = q.field(2).asDecimal().divided(q.field(1).asDecimal(), 2);
            const int prod = int(q.field(0).asInt());
            // The values are copied out first, so the result set can be closed before the next
            // statements run on the same connection.
            q.close();
            const int cod = conta(QStringLiteral("SELECT COALESCE(MAX(CODIGO), 0) + 1 FROM DEVOLUCAO_DETALHE"));
            inserir(c(), QStringLiteral("DEVOLUCAO_DETALHE"),
                    {{"CODIGO", cod}, {"FK_DEVOLUCAO", codigo}, {"FK_PRODUTO", prod}, {"FK_DEVOLUCAO_ITEM", i.itemVenda},
                     {"QTD", D(i.qtd)}, {"PRECO", preco}, {"TOTAL", (D(i.qtd) * preco).rounded(2)}, {"STATUS_RETORNO", i.status},
                     {"ITEM", cod}});
        }
        c().commit();
    }
    // An authorised NFC-e of the sale with one fiscal item per sale item.
    void nfce(int codigo, int venda, const QString &chave, const char *situacao = "T")
    {
        inserir(c(), QStringLiteral("NFCE_MASTER"), {{"CODIGO", codigo}, {"FK_VENDA", venda}, {"CHAVE", chave}, {"SITUACAO", situacao},
                                                     {"FKEMPRESA", 1}, {"NUMERO", codigo}});
        db::Query q(c());
        q.exec(QStringLiteral("SELECT ITEM, ID_PRODUTO, QTD, TOTAL FROM VENDAS_DETALHE WHERE FKVENDA = :V ORDER BY ITEM"), {{"V", venda}});
        struct L { int item, prod; db::Decimal qtd, total; };
        // The lines are collected first so that reading the sale is over before the inserts begin.
        std::vector<L> ls;
        while (q.next())
            ls.push_back({int(q.field(0).asInt()), int(q.field(1).asInt()), q.field(2).asDecimal(), q.field(3).asDecimal()});
        for (const L &l : ls) {
            const int cod = conta(QStringLiteral("SELECT COALESCE(MAX(CODIGO), 0) + 1 FROM NFCE_DETALHE"));
            inserir(c(), QStringLiteral("NFCE_DETALHE"),
                    {{"CODIGO", cod}, {"FKVENDA", codigo}, {"ITEM", l.item}, {"ID_PRODUTO", l.prod}, {"QTD", l.qtd},
                     {"PRECO", l.total.divided(l.qtd, 2)}, {"TOTAL", l.total}, {"CFOP", "5102"}, {"CST", "000"},
                     {"BASE_ICMS", l.total}, {"ALIQ_ICMS", D("17")}, {"VALOR_ICMS", (l.total * D("0.17")).rounded(2)},
                     {"CST_PIS", "01"}, {"CST_COFINS", "01"}, {"VDESCONTO", D("0")}});
        }
        c().commit();
    }
    // Returns a 44-digit key with the two-digit model in places 21 and 22. The rest is constant,
    // so two notes of one model get the same key unless the test supplies another.
    static QString chave(const char *modelo = "65")
    {
        return QStringLiteral("4226121234567800019") + QLatin1String("0") + QLatin1String(modelo) + QStringLiteral("0010000000011123456780");
    }

    // Declared before dados and so destroyed after it, which keeps the database there for as long
    // as the connection exists.
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("devolucao"));
    QString pasta;
    std::unique_ptr<TDados> dados;
};

} // namespace apoio_dev
