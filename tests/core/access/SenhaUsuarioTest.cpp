// The stored password hash follows the program's iteration count: a hash made with fewer is
// made again at the user's next successful check.
#include "Apoio.h"

#include "core/access/SenhaProtegida.h"

using namespace login_teste;

namespace {

class SenhaGuardada : public ComBanco {};

int iteracoesDe(const QString &guardada)
{
    return guardada.section(QLatin1Char('$'), 2, 2).toInt();
}

} // namespace

TEST_F(SenhaGuardada, HashWithFewerIterationsIsMadeAgainAtTheNextLogin)
{
    usuario(5, QStringLiteral("ana"), QStringLiteral("x"), false);
    senha::Gravar(c(), 5, senha::Gerar(QStringLiteral("Segredo1"), senha::Iteracoes() / 2));
    const QString velha = senhaGuardada(5);
    ASSERT_EQ(iteracoesDe(velha), senha::Iteracoes() / 2);

    EXPECT_FALSE(TSenhaUsuario::Confere(c(), 5, velha, QStringLiteral("segredo1")));
    EXPECT_EQ(senhaGuardada(5), velha) << "a refused password changes nothing";

    EXPECT_TRUE(TSenhaUsuario::Confere(c(), 5, velha, QStringLiteral("Segredo1")));
    const QString nova = senhaGuardada(5);
    EXPECT_EQ(iteracoesDe(nova), senha::Iteracoes());
    EXPECT_TRUE(senha::Verificar(QStringLiteral("Segredo1"), nova));

    EXPECT_TRUE(TSenhaUsuario::Confere(c(), 5, nova, QStringLiteral("Segredo1")));
    EXPECT_EQ(senhaGuardada(5), nova) << "a hash of the current count is kept";
}
