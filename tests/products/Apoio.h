#pragma once
// A migrated database for each suite of the product tests, and a connection to it per test.

#include "tests/support/BancoTeste.h"

#include <gtest/gtest.h>
#include <memory>

class BancoProdutos : public ::testing::Test {
protected:
    static void SetUpTestSuite() { banco = new teste::Banco(teste::BancoMigrado(QStringLiteral("produtos"))); }
    static void TearDownTestSuite()
    {
        delete banco;
        banco = nullptr;
    }
    void SetUp() override { c = banco->conectar(); }
    static inline teste::Banco *banco = nullptr;
    std::unique_ptr<db::Connection> c;
};
