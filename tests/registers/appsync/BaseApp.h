#pragma once
// A test on the app database: the server of the test program with the app's tables made afresh,
// and a data module over a fresh migrated local database, company 1 (skipped without MariaDB).

#include "fakes/ServidorMariaDB.h"
#include "fakes/TabelasApp.h"
#include "tests/core/data/ApoioCodigos.h"

#include <gtest/gtest.h>

namespace apoio {

inline fakes::ServidorMariaDB &servidor() { return fakes::ServidorDoTeste(); }

class BaseApp : public ::testing::Test {
protected:
    explicit BaseApp(const char *nome) : nome_(nome) {}
    void SetUp() override
    {
        if (!servidor().Disponivel())
            GTEST_SKIP() << servidor().Erro().toStdString();
        QString e;
        ASSERT_TRUE(fakes::CriarTabelasApp(servidor(), &e)) << e.toStdString();
        m = std::make_unique<Modulo>(QString::fromLatin1(nome_));
        m->d().idEmpresa = 1;
    }
    std::unique_ptr<Modulo> m;

private:
    const char *nome_;
};

} // namespace apoio
