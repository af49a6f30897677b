/*
 * Seeds a database with one fixed set of rows and gives derived test fixtures short helpers on the
 * connection c(). SetUp runs the parent fixture first, inserts people, a salesperson, the sale
 * parameters, products and a variant, commits them together, and then resets the price class.
 * Derived fixtures call this SetUp before adding their own rows, because those rows refer to the
 * codes set here: customer 2, salesperson 5, products 10 to 12 and variant 70.
 */
#pragma once
// Fixture of the quotation tests: a migrated database with a company, customers, salespeople,
// products (with barcodes, promotion and wholesale prices, a variant) and the sale parameters.
#include "catalogue/PrecoVenda.h"
#include "sales/quotes/Orcamento.h"
#include "tests/core/cash/Apoio.h"

namespace orc_apoio {

using apoio::D;
using apoio::inserir;

class Base : public apoio::Fixture {
protected:
    void SetUp() override
    {
        apoio::Fixture::SetUp();
        inserir(c(), QStringLiteral("PESSOA"), {{"CODIGO", 1}, {"RAZAO", "CONSUMIDOR"}, {"CLI", "S"}});
        inserir(c(), QStringLiteral("PESSOA"), {{"CODIGO", 2}, {"RAZAO", "MARIA DAS DORES"}, {"CLI", "S"}, {"CNPJ", "12345678909"},
                                                {"ENDERECO", "RUA A"}, {"NUMERO", "10"}, {"BAIRRO", "CENTRO"}, {"MUNICIPIO", "LAGES"},
                                                {"UF", "SC"}, {"CEP", "88500000"}, {"FONE1", "4932220000"}, {"CELULAR1", "49999998888"},
                                                {"EMAIL1", "Maria@Exemplo.com.br"}});
        inserir(c(), QStringLiteral("PESSOA"), {{"CODIGO", 3}, {"RAZAO", "MARCOS TABELADO"}, {"CLI", "S"}});
        inserir(c(), QStringLiteral("VENDEDORES"), {{"CODIGO", 5}, {"NOME", "JOAO"}});
        inserir(c(), QStringLiteral("VENDAS_PARAMETROS"), {{"EMPRESA", 1}, {"CLIENTE_PADRAO", 1}, {"VENDEDOR_PADRAO", 5}});
        produto(10, "CAMISETA", "10.00", "7891000100103");
        produto(11, "BERMUDA", "100.00", "7891000200209");
        produto(12, "MEIA", "50.00", "7891000300305");
        inserir(c(), QStringLiteral("PRODUTO_GRADE"), {{"CODIGO", 70}, {"FK_PRODUTO", 10}, {"PRECO", D("12.50")}});
        c().commit();
        // A static call, so it acts on state that can outlast one test. It comes after the commit,
        // so prices read later come from the rows just stored.
        TPrecoVenda::Invalidar();
    }
    void produto(int codigo, const char *descricao, const char *preco, const char *barras)
    {
        inserir(c(), QStringLiteral("PRODUTO"), {{"CODIGO", codigo}, {"EMPRESA", 1}, {"DESCRICAO", descricao}, {"UNIDADE", "UN"},
                                                 {"PR_VENDA", D(preco)}, {"ATIVO", "S"}, {"CODBARRA", barras}});
    }
    void sql(const QString &s, const QVariantHash &p = {})
    {
        // Commits at once, so a test can use it between two steps without ending the transaction
        // itself.
        c().execute(s, p);
        c().commit();
    }
    // A quotation of the default salesperson and a typed customer with items of these prices.
    int orcamento(std::initializer_list<const char *> precos, const char *desconto = "0")
    {
        orcamento::TOrcamento o(*dados);
        const int codigo = o.Novo();
        orcamento::TCabecalhoOrcamento cab = o.Cabecalho();
        cab.NomeCliente = QStringLiteral("CLIENTE DE BALCAO");
        o.DefinirCabecalho(cab);
        o.GravarCabecalho();
        for (const char *p : precos) {
            // Each line uses product 10, and its price is replaced before saving: {"10.00",
            // "5.50"} gives two lines of the same product.
            orcamento::TItemOrcamento i = o.NovoItem(10);
            i.Preco = D(p);
            o.GravarItem(i);
        }
        // The discount follows the items because it applies to their sum, and the header is saved
        // again to store the result.
        o.AplicarDesconto(D(desconto));
        o.GravarCabecalho();
        return codigo;
    }
    QString situacao(int codigo) { return um(QStringLiteral("SELECT SITUACAO FROM ORCAMENTO WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}}).toString().trimmed(); }
};

} // namespace orc_apoio
