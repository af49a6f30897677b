/*
 * Opens a migrated database through a TDados with fixed session values, such as company 1 and user
 * 7, before each test and takes it all down afterwards. The helpers insert rows by hand and commit
 * at once, so code under test finds them whichever transaction it reads in. Dialogs and the
 * closing hooks are static state shared by the whole program, so SetUp clears the former and
 * TearDown the latter.
 */
#pragma once
// Fixture of the closing tests: a migrated database, a data module on it, a scripted dialog
// service, and a sale with its items and payment methods.
#include "core/data/ServicosVizinhos.h"
#include "payment/Fechamento.h"
#include "tests/core/cash/Apoio.h"

namespace apoio_fpg {

using apoio::D;
using apoio::inserir;

class FixtureFechamento : public ::testing::Test {
protected:
    void SetUp() override
    {
        pasta = teste::PastaPrograma(QStringLiteral("fechamento"));
        TLog::DefinirPastaPrograma(pasta);
        TDialogo::ResponderEmOrdem({});
        TDialogo::LimparPedidos();
        dados = std::make_unique<TDados>();
        dados->Conexao.open(banco.params());
        dados->idEmpresa = 1;
        dados->idUsuario = 7;
        dados->idCaixa = 3;
        dados->Lote = 44;
        dados->TerminalCaixa = true;
        inserir(c(), QStringLiteral("EMPRESA"), {{"CODIGO", 1}, {"RAZAO", "MERCADO BOA VISTA LTDA"}, {"CNPJ", "12345678000190"}, {"UF", "SC"}});
        c().commit();
    }
    void TearDown() override
    {
        // The hooks outlive the fixture, and a lambda left in one could still point to it or to
        // dados, so they go first.
        servicos::OnBaixarBoletosVenda = nullptr;
        fechamento::OnVendaTefIniciada = nullptr;
        fechamento::OnCancelarVendaTef = nullptr;
        dados.reset();
        TDialogo::RemoverRespondedor();
    }
    db::Connection &c() { return dados->Conexao; }
    // A null result also becomes 0, so 0 can mean an empty column as well as a real zero.
    int conta(const QString &sql, const QVariantHash &p = {}) { return c().scalar(sql, p).toInt(); }
    db::Decimal dec(const QString &sql, const QVariantHash &p = {}) { return c().scalar(sql, p).value<db::Decimal>(); }

    void forma(int codigo, const char *descricao, const char *tipo, const char *atalho = nullptr, const char *ativo = "S",
               const char *usavd = "S", const char *cedulas = "S")
    {
        inserir(c(), QStringLiteral("FORMA_PAGAMENTO"), {{"CODIGO", codigo}, {"DESCRICAO", descricao}, {"TIPO", tipo}, {"ATALHO", atalho},
                                                         {"ATIVO", ativo}, {"USAVD", usavd}, {"SUGERE_CEDULAS", cedulas}});
        c().commit();
    }
    // An open sale with one item of `total`.
    void venda(int codigo, const char *total, int os = 0)
    {
        inserir(c(), QStringLiteral("VENDAS_MASTER"), {{"CODIGO", codigo}, {"SITUACAO", "X"}, {"FKEMPRESA", 1}, {"NOME", "CONSUMIDOR"},
                                                      {"SUBTOTAL", D(total)}, {"DESCONTO", D("0")}, {"ACRESCIMO", D("0")},
                                                      {"TOTAL", D(total)}, {"FK_OS", os}, {"FK_USUARIO", 7}});
        // The item key comes from the sale's: sale 2 gets item 200.
        inserir(c(), QStringLiteral("VENDAS_DETALHE"), {{"CODIGO", codigo * 100}, {"FKVENDA", codigo}, {"ITEM", 1}, {"QTD", D("1")},
                                                       {"PRECO", D(total)}, {"VALOR_ITEM", D(total)}, {"VDESCONTO", D("0")},
                                                       {"TOTAL", D(total)}});
        c().commit();
    }
    void pagamento(int codigo, int venda, int idForma, const char *tipo, const char *valor, const char *fezTef = "N")
    {
        // The value is not compared with the sale's total, so a test can pay too little or too
        // much.
        inserir(c(), QStringLiteral("VENDAS_FPG"), {{"CODIGO", codigo}, {"VENDAS_MASTER", venda}, {"ID_FORMA", idForma}, {"TIPO", tipo},
                                                   {"VALOR", D(valor)}, {"FEZ_TEF", fezTef}});
        c().commit();
    }
    // Money records of an earlier conclusion of the sale.
    void financeiro(int venda)
    {
        // Both keys are ten times the sale's number, so a second call for the same sale would
        // repeat them.
        inserir(c(), QStringLiteral("CAIXA"), {{"CODIGO", venda * 10}, {"EMPRESA", 1}, {"FKVENDA", venda}, {"ENTRADA", D("80.00")}, {"SAIDA", D("0")}});
        inserir(c(), QStringLiteral("CRECEBER"), {{"CODIGO", venda * 10}, {"FK_VENDA", venda}, {"VALOR", D("20.00")}});
        c().commit();
    }
    // Adds the rows of both tables: 2 right after financeiro, 0 when nothing is left of either.
    int linhasDeDinheiro(int venda)
    {
        const QVariantHash p{{QStringLiteral("V"), venda}};
        return conta(QStringLiteral("SELECT COUNT(*) FROM CAIXA WHERE FKVENDA = :V"), p)
            + conta(QStringLiteral("SELECT COUNT(*) FROM CRECEBER WHERE FK_VENDA = :V"), p);
    }

    // Declared before dados because members are destroyed in reverse order, and the connection has
    // to go before its database.
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("fechamento"));
    QString pasta;
    std::unique_ptr<TDados> dados;
};

} // namespace apoio_fpg
