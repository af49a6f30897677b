#pragma once
// Fixture of the cash-book and checkout tests: a migrated database, a data module connected
// to it, a program folder, a scripted dialog service, and an insert helper that fills the
// NOT NULL columns a test does not care about.
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "tests/support/BancoTeste.h"
#include "base/dialogo/Dialogo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace apoio {

// A column value of any kind the tests write (exact decimals included).
struct Valor {
    QVariant v;
    template <class T>
    Valor(const T &x) : v(x) {}
    Valor(const db::Decimal &d) : v(QVariant::fromValue(d)) {}
    Valor(const char *s) : v(s ? QVariant(QString::fromUtf8(s)) : QVariant()) {}
};

// INSERT of the given columns; NOT NULL columns left out get 0, '' or today.
inline void inserir(db::Connection &c, const QString &tabela, std::initializer_list<std::pair<const char *, Valor>> valores)
{
    QVariantHash v;
    for (const auto &[nome, valor] : valores)
        v.insert(QString::fromLatin1(nome).toUpper(), valor.v);
    teste::InserirMinimo(c, tabela, v, QStringLiteral("X"));
}

class Fixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        pasta = teste::PastaPrograma(QStringLiteral("caixa"));
        TLog::DefinirPastaPrograma(pasta);
        TDialogo::ResponderEmOrdem({});
        TDialogo::LimparPedidos();
        dados = std::make_unique<TDados>();
        dados->Conexao.open(banco.params());
        dados->idEmpresa = 1;
        dados->idUsuario = 7;
        dados->nometerminal = QStringLiteral("CAIXA01");
        inserir(dados->Conexao, QStringLiteral("EMPRESA"),
                {{"CODIGO", 1}, {"RAZAO", "MERCADO BOA VISTA LTDA"}, {"CNPJ", "12345678000190"}, {"UF", "SC"},
                 {"ID_PLANO_TRANSFERENCIA_D", 21}, {"ID_PLANO_TRANSFERENCIA_C", 22}});
        dados->Conexao.commit();
    }
    void TearDown() override
    {
        dados.reset();
        TDialogo::RemoverRespondedor();
    }
    db::Connection &c() { return dados->Conexao; }
    QVariant um(const QString &sql, const QVariantHash &p = {}) { return c().scalar(sql, p); }
    int conta(const QString &sql, const QVariantHash &p = {}) { return c().scalar(sql, p).toInt(); }

    teste::Banco banco = teste::BancoMigrado(QStringLiteral("caixa"));
    QString pasta;
    std::unique_ptr<TDados> dados;
};

inline db::Decimal D(const char *s) { return db::Decimal::fromString(QString::fromLatin1(s)); }

// Another terminal stores a row with `codigo` in `tabela` and commits it only while `acao`
// runs, after this terminal read its own next code: the race two terminals run when they
// take the same code.
inline void outroTerminalTomaCodigo(const teste::Banco &banco, const QString &tabela, int codigo, const std::function<void()> &acao)
{
    auto outro = banco.conectar();
    inserir(*outro, tabela, {{"CODIGO", codigo}});
    std::thread comita([&outro]() {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        outro->commit();
    });
    try {
        acao();
    } catch (...) {
        comita.join();
        throw;
    }
    comita.join();
}

} // namespace apoio
