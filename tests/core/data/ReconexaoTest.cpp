// The data module's connection after the server dropped it: the next statement connects
// again and the after-connect routine runs again.

#include "core/access/SenhaProtegida.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "tests/support/BancoTeste.h"

#include <gtest/gtest.h>

namespace {

TEST(ConexaoDados, AfterTheAttachmentIsKilledTheNextStatementReconnectsAndRunsTheAfterConnectRoutine)
{
    if (!teste::ServidorDisponivel())
        GTEST_SKIP() << "VAREJO_FB_HOST not set";
    TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("reconexao")));
    const teste::Banco banco = teste::BancoServidor(QStringLiteral("reconexao"), true);
    TDados dados;
    dados.Conexao.open(banco.params());
    auto outro = banco.conectar();

    // A password stored in the clear while the program runs: only the routine protects it.
    outro->execute(QStringLiteral("INSERT INTO USUARIOS (CODIGO, LOGIN, SENHA, ATIVO) VALUES (1, 'ANA', 'abc', 'S')"));
    outro->commit();
    outro->execute(QStringLiteral("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = :A"),
                   {{QStringLiteral("A"), dados.Conexao.attachmentId()}});
    outro->commit();

    EXPECT_EQ(dados.Conexao.scalar(QStringLiteral("SELECT LOGIN FROM USUARIOS WHERE CODIGO = 1")).toString(),
              QStringLiteral("ANA"));
    outro->commit();
    const QString senha = outro->scalar(QStringLiteral("SELECT SENHA FROM USUARIOS WHERE CODIGO = 1")).toString();
    EXPECT_TRUE(senha::Verificar(QStringLiteral("abc"), senha)) << senha.toStdString();
    EXPECT_EQ(outro->scalar(QStringLiteral("SELECT ECAIXA FROM USUARIOS WHERE CODIGO = 1")).toString(), QStringLiteral("C"));
}

} // namespace
