#pragma once
// Fixture of the finance tests: a migrated database, a data module on it with company 1
// (interest 0.33 % a day, no grace days, the card-fee item 151), a customer, the general cash
// account, money and card methods, and an insert helper that fills required columns.
#include "core/data/Dados.h"
#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "tests/core/cash/Apoio.h"
#include "tests/support/BancoTeste.h"

#include <gtest/gtest.h>
#include <ostream>

namespace db {
inline void PrintTo(const Decimal &d, std::ostream *os) { *os << d.toString().toStdString(); }
} // namespace db

namespace fin_teste {

using apoio::D;
using apoio::inserir;

// Company 1 and the rows every finance test needs, on a connection; committed.
inline void prepararBase(db::Connection &c)
{
    inserir(c, QStringLiteral("EMPRESA"), {{"CODIGO", 1}, {"RAZAO", "LOJA TESTE LTDA"}, {"FANTASIA", "LOJA TESTE"}, {"CNPJ", "12345678000190"},
                                           {"UF", "SC"}, {"JUROS_DIA", D("0.33")}, {"CARENCIA_JUROS", 0}, {"ID_CAIXA_GERAL", 1},
                                           {"ID_PLANO_TAXA_CARTAO", 151}, {"PESQUISA_POR_PARTE", "N"}});
    inserir(c, QStringLiteral("PESSOA"), {{"CODIGO", 50}, {"RAZAO", "MARIA DA SILVA"}, {"CLI", "S"}});
    inserir(c, QStringLiteral("CONTAS"), {{"CODIGO", 1}, {"DESCRICAO", "CAIXA GERAL"}, {"TIPO", "X"}, {"ATIVO", "S"}, {"EMPRESA", 1}});
    // The migrations' "CREDITO CLIENTE" gives way to the methods of these tests.
    c.execute(QStringLiteral("DELETE FROM FORMA_PAGAMENTO"));
    inserir(c, QStringLiteral("FORMA_PAGAMENTO"), {{"CODIGO", 1}, {"DESCRICAO", "DINHEIRO"}, {"TIPO", "D"}, {"GERACR", "X"}, {"TAXA", D("0")}});
    inserir(c, QStringLiteral("FORMA_PAGAMENTO"), {{"CODIGO", 2}, {"DESCRICAO", "CARTAO MAQUININHA"}, {"TIPO", "C"}, {"GERACR", "X"}, {"TAXA", D("2.5")}});
    c.commit();
}

class Base : public ::testing::Test {
protected:
    void SetUp() override
    {
        TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("financeiro")));
        TDialogo::ResponderEmOrdem({});
        TDialogo::LimparPedidos();
        dados = std::make_unique<TDados>();
        dados->Conexao.open(banco.params());
        dados->idEmpresa = 1;
        dados->idUsuario = 7;
        dados->vUsuario = QStringLiteral("CAIXA");
        prepararBase(dados->Conexao);
    }
    void TearDown() override
    {
        dados.reset();
        TDialogo::RemoverRespondedor();
    }
    db::Connection &c() { return dados->Conexao; }
    QVariant um(const QString &sql, const QVariantHash &p = {})
    {
        const QVariant v = c().scalar(sql, p);
        c().commit();
        return v;
    }
    int conta(const QString &sql, const QVariantHash &p = {}) { return um(sql, p).toInt(); }
    db::Decimal dec(const QString &sql, const QVariantHash &p = {})
    {
        db::Query q(c());
        q.exec(sql, p);
        const db::Decimal r = q.next() ? q.field(0).asDecimal() : db::Decimal();
        q.close();
        c().commit();
        return r;
    }

    teste::Banco banco = teste::BancoMigrado(QStringLiteral("financeiro"));
    std::unique_ptr<TDados> dados;
};

} // namespace fin_teste
