// The checkout's start-up checks: pending migrations or a failed check refuse to start; the
// single-instance lock follows the program's file name; the objects come in their order.

#include "core/access/Inicio.h"
#include "core/access/InicioVuk.h"
#include "core/access/ObjetosDoPrograma.h"
#include "base/log/Log.h"
#include "tests/support/BancoTeste.h"
#include "ui/Dialogo.h"

#include <gtest/gtest.h>

namespace {

QByteArray comTresNovas()
{
    QByteArray s = RecursoMigracoes();
    for (int i = 1; i <= 3; ++i)
        s += QStringLiteral("\r\n--#MIGRACAO 20991231_0%1_nova | Tabela nova %1\r\nCREATE TABLE TESTE_NOVA_%1 (ID INTEGER);\r\nCOMMIT;\r\n")
                 .arg(i)
                 .toUtf8();
    return s;
}

} // namespace

TEST(InicioVuk, PendingMigrationsOrAFailedCheckRefuseAndCreateNothing)
{
    TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("inicio_vuk")));
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("inicio_vuk"));
    auto c = banco.conectar();
    TDialogo::ResponderEmOrdem({});
    TDialogo::LimparPedidos();
    QStringList criados;
    TObjetosDoPrograma::AoCriar = [&](const QString &cl) { criados << cl; };

    EXPECT_FALSE(RecusarBancoDoVuk(*c)) << "nothing pending";
    EXPECT_TRUE(TDialogo::Pedidos().isEmpty());

    const int tabelas = c->scalar(QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS")).toInt();
    EXPECT_TRUE(RecusarBancoDoVuk(*c, comTresNovas()));
    ASSERT_EQ(TDialogo::Pedidos().size(), 1);
    EXPECT_EQ(TDialogo::Pedidos().first().Titulo, QStringLiteral("Banco desatualizado"));
    EXPECT_EQ(TDialogo::Pedidos().first().Texto,
              QStringLiteral("O banco de dados ainda nao foi atualizado para esta versao do sistema.\r\n\r\nFaltam 3 "
                             "atualizacao(oes) de estrutura.\r\n\r\nAbra o ORVALEN uma vez neste servidor para aplicar e depois "
                             "abra o Vuk novamente."));
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS")).toInt(), tabelas);

    // The check itself failing (the database gone) refuses too, with the reason.
    TDialogo::LimparPedidos();
    c->close();
    EXPECT_TRUE(RecusarBancoDoVuk(*c));
    ASSERT_EQ(TDialogo::Pedidos().size(), 1);
    EXPECT_TRUE(TDialogo::Pedidos().first().Texto.startsWith(QStringLiteral("Não foi possível conferir")))
        << TDialogo::Pedidos().first().Texto.toStdString();
    EXPECT_TRUE(criados.isEmpty());
    TObjetosDoPrograma::AoCriar = nullptr;
    TDialogo::RemoverRespondedor();
}

TEST(InicioVuk, SecondCopyOfTheSameFileIsRefusedAnotherNameRuns)
{
    TTravaInstancia primeira(ArquivoInstanciaUnica(QStringLiteral("Mutex_vuk_teste")));
    ASSERT_TRUE(primeira.Travar());
    TTravaInstancia segunda(ArquivoInstanciaUnica(QStringLiteral("Mutex_vuk_teste")));
    EXPECT_FALSE(segunda.Travar());
    TTravaInstancia copia(ArquivoInstanciaUnica(QStringLiteral("Mutex_vuk_copia_teste")));
    EXPECT_TRUE(copia.Travar());
}

TEST(InicioVuk, ObjectsInTheirOrderAroundTheMainForm)
{
    QObject app;
    TObjetosDoPrograma o(&app);
    for (const QString &c : ObjetosDoVukAntesDaTela())
        o.Criar(c);
    QWidget tela;
    o.Criar(QStringLiteral("TFrmVuk"), [&](QObject *) { return &tela; });
    for (const QString &c : ObjetosDoVukDepoisDaTela())
        o.Criar(c);
    ASSERT_EQ(o.Ordem().size(), 19);
    EXPECT_EQ(o.Ordem().indexOf(QStringLiteral("TFrmVuk")), 8);
    EXPECT_EQ(o.Ordem().first(), QStringLiteral("TDadosWeb"));
    EXPECT_EQ(o.Ordem().last(), QStringLiteral("TfrmConsultaTransacoesSuperTEF"));
    EXPECT_EQ(tela.parent(), nullptr) << "the main form is not handed to a non-widget owner";
    EXPECT_EQ(app.findChildren<QObject *>(QString(), Qt::FindDirectChildrenOnly).size(), 18);
    EXPECT_EQ(ObjetosDoOrvalenAntesDaJanela().size(), 13);
}
