/*
 * Gives each service-order test a migrated database with a small set of known rows, and helpers
 * that add products, orders and items to it. `SetUp` connects `dados` to the database held by
 * `banco`, hands that session to the order controller through `usar`, and then writes its rows.
 * The helpers write through the same connection and commit, so a second connection sees the rows
 * too. A derived fixture has to call this `SetUp` before its own steps and this `TearDown` after
 * them, because the connection lives in `dados`.
 */
#pragma once
// Fixture of the service-order tests: a migrated database (with its seeded order types,
// statuses and messages), a company, the anonymous customer (1), a named customer (50), two
// technicians (70, 71), payment methods, the operator's open cash shift (row 5, batch 300) and
// helpers that write orders and items.
#include "services/orders/OSController.h"
#include "platform/crypt/Segredo.h"
#include "tests/core/cash/Apoio.h"

namespace apoio_os {

using apoio::D;
using apoio::inserir;
using os::TOSController;
using os::TResultadoFaturamentoOS;

class FixtureOS : public ::testing::Test {
protected:
    void SetUp() override
    {
        pasta = teste::PastaPrograma(QStringLiteral("os_nucleo"));
        TLog::DefinirPastaPrograma(pasta);
        cripto::definirPastaSegredos(pasta);
        // The responder and the list of requests are shared by the whole process, so they are
        // reset here and the responder is removed again in `TearDown`.
        TDialogo::ResponderEmOrdem({});
        TDialogo::LimparPedidos();
        dados = std::make_unique<TDados>();
        dados->Conexao.open(banco.params());
        // These numbers have to agree with the rows below: company 1, and cash account 5, which is
        // open with batch 300 for user 7.
        dados->idEmpresa = 1;
        dados->idUsuario = 7;
        dados->idCaixa = 5;
        usar = std::make_unique<TOSController::TUsarDados>(*dados);
        inserir(c(), QStringLiteral("EMPRESA"),
                {{"CODIGO", 1}, {"RAZAO", "OFICINA BOA VISTA LTDA"}, {"FANTASIA", "BOA VISTA"}, {"CNPJ", "12345678000190"}, {"UF", "SC"},
                 {"CRT", 3}, {"ID_CAIXA_GERAL", 9}, {"ID_PLANO_VENDA", 31}, {"COD_FPG_DINHEIRO", 1}});
        // The tables are emptied first so that the fixed codes cannot collide with rows the
        // migrated database already holds.
        c().execute(QStringLiteral("DELETE FROM VENDAS_PARAMETROS"));
        inserir(c(), QStringLiteral("VENDAS_PARAMETROS"), {{"EMPRESA", 1}, {"CLIENTE_PADRAO", 1}});
        c().execute(QStringLiteral("DELETE FROM PESSOA"));
        inserir(c(), QStringLiteral("PESSOA"), {{"CODIGO", 1}, {"RAZAO", "CONSUMIDOR FINAL"}, {"UF", "SC"}});
        inserir(c(), QStringLiteral("PESSOA"), {{"CODIGO", 50}, {"RAZAO", "MARIA DA SILVA"}, {"FANTASIA", "MARIA"}, {"UF", "SC"},
                                                {"CELULAR1", "(48)99999-8888"}});
        // The two technicians have different default commissions, 10 and 5, so a result shows
        // whose rate was used.
        inserir(c(), QStringLiteral("PESSOA"), {{"CODIGO", 70}, {"RAZAO", "JOAO TECNICO"}, {"FANTASIA", "JOAO"}, {"COMISSAO_PADRAO", D("10")}});
        inserir(c(), QStringLiteral("PESSOA"), {{"CODIGO", 71}, {"RAZAO", "ANA TECNICA"}, {"FANTASIA", "ANA"}, {"COMISSAO_PADRAO", D("5")}});
        c().execute(QStringLiteral("DELETE FROM FORMA_PAGAMENTO"));
        inserir(c(), QStringLiteral("FORMA_PAGAMENTO"), {{"CODIGO", 1}, {"DESCRICAO", "DINHEIRO"}});
        inserir(c(), QStringLiteral("FORMA_PAGAMENTO"), {{"CODIGO", 3}, {"DESCRICAO", "PIX"}});
        c().execute(QStringLiteral("DELETE FROM CONTAS"));
        inserir(c(), QStringLiteral("CONTAS"), {{"CODIGO", 5}, {"DESCRICAO", "CAIXA 01"}, {"TIPO", "S"}, {"SITUACAO", "A"}, {"LOTE", 300}, {"ID_USUARIO", 7}});
        c().commit();
    }
    void TearDown() override
    {
        // `usar` was built on `*dados`, so it has to go first.
        usar.reset();
        dados.reset();
        TDialogo::RemoverRespondedor();
    }
    db::Connection &c() { return dados->Conexao; }
    // A null or missing value converts to 0, so a result of 0 does not tell an absent row from a
    // stored zero.
    int conta(const QString &sql, const QVariantHash &p = {}) { return c().scalar(sql, p).toInt(); }
    // Trimmed because fixed-width columns come back padded with blanks.
    QString texto(const QString &sql, const QVariantHash &p = {}) { return c().scalar(sql, p).toString().trimmed(); }
    db::Decimal dec(const QString &sql, const QVariantHash &p = {})
    {
        const QVariant v = c().scalar(sql, p);
        return v.isNull() ? db::Decimal() : v.value<db::Decimal>();
    }
    int tipo(const char *descricao) { return conta(QStringLiteral("SELECT CODIGO FROM OS_TIPO WHERE DESCRICAO = :D"), {{"D", QString::fromLatin1(descricao)}}); }

    // A null `estoque` stores NULL, which is a different case from a stock of "0".
    void produto(int codigo, const char *estoque = "10", const char *composicao = "N", const char *servico = "N")
    {
        inserir(c(), QStringLiteral("PRODUTO"),
                {{"CODIGO", codigo}, {"DESCRICAO", QStringLiteral("PRODUTO %1").arg(codigo)}, {"QTD_ATUAL", estoque ? QVariant::fromValue(D(estoque)) : QVariant()},
                 {"SERVICO", servico}, {"COMPOSICAO", composicao}, {"NCM", "85176200"}, {"CFOP", "5102"}, {"CSOSN", "102"}, {"CSTICMS", "00"},
                 {"UNIDADE", "UN"}, {"COD_SERVICO_LC116", "14.01"}, {"CNAE_SERVICO", "9511800"}, {"ALIQ_ISS", D("2")}});
        c().commit();
    }
    // An order of the type, letter and total given, for customer 50.
    int ordem(int codigo, const char *situacao = "A", const char *total = "0", int tipoOS = 1, int cliente = 50)
    {
        // The name stays MARIA DA SILVA whatever `cliente` is, so a test with customer 1 still has
        // that name on the order.
        inserir(c(), QStringLiteral("OS_MASTER"),
                {{"CODIGO", codigo}, {"SITUACAO", situacao}, {"FK_OS_TIPO", tipoOS}, {"FK_EMPRESA", 1}, {"FK_CLIENTE", cliente},
                 {"NOME", "MARIA DA SILVA"}, {"TOTAL_GERAL", D(total)}, {"DATA_EMISSAO", QDate::currentDate()}});
        c().commit();
        return codigo;
    }
    int item(int os, const char *tipoItem, int produto, const char *qtd, const char *total, int tecnico = 0, int grade = 0,
             const char *baixado = "N", int garantia = 0)
    {
        // The next code is the highest plus one, or 1 in an empty table; this suits a single
        // writer.
        const int cod = conta(QStringLiteral("SELECT COALESCE(MAX(CODIGO), 0) + 1 FROM OS_DETALHE"));
        // `total` goes into both PRECO and TOTAL: a quantity of 2 with a total of 50 is stored
        // with price 50, not 25. Zero for product, technician or grid becomes NULL. The order's
        // own TOTAL_GERAL is not touched, so a test sets it in `ordem`.
        inserir(c(), QStringLiteral("OS_DETALHE"),
                {{"CODIGO", cod}, {"FK_OS_MASTER", os}, {"TIPO", tipoItem}, {"FK_PRODUTO", produto > 0 ? QVariant(produto) : QVariant()},
                 {"QTD", qtd ? QVariant::fromValue(D(qtd)) : QVariant()}, {"PRECO", D(total)}, {"TOTAL", D(total)},
                 {"FK_FUNCIONARIO", tecnico > 0 ? QVariant(tecnico) : QVariant()}, {"FK_GRADE", grade > 0 ? QVariant(grade) : QVariant()},
                 {"ESTOQUE_BAIXADO", baixado}, {"GARANTIA_DIAS", garantia}, {"DISCRIMINACAO", "ITEM"}});
        c().commit();
        return cod;
    }

    // Built with the fixture object, before `SetUp` runs and asks for its parameters. Members are
    // destroyed in reverse order, so the connection in `dados` is gone before the database is.
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("os_nucleo"));
    QString pasta;
    std::unique_ptr<TDados> dados;
    std::unique_ptr<TOSController::TUsarDados> usar;
};

} // namespace apoio_os
