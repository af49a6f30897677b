// "Sincronizar" and "Pedidos Web" offscreen: the work in a worker with the credentials sealed in
// CONFIG, the button disabled meanwhile, the messages, and a refused login writing nothing.
#include "registers/appsync/ui/FrmSincronizar.h"

#include "base/dialogo/Dialogo.h"
#include "tests/registers/appsync/BaseApp.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace {

using apoio::servidor;

// Drives the sync and web order windows against a test server, from sealed credentials to the
// messages shown. The fixture writes the server's login into CONFIG and answers each dialog with
// button 1, keeping its title and text in pedidos. The test is one ordered path: sync, insert an
// order on the server, list it, download it, then sync again with a wrong password. Each start is
// followed by Aguardar before results are read, because the work runs in a worker.
class Telas : public apoio::BaseApp {
protected:
    Telas() : BaseApp("appsync_telas") {}
    void SetUp() override
    {
        BaseApp::SetUp();
        // The credentials are written through m, so without it the fixture stops here.
        if (!m)
            return;
        credenciais(servidor().Senha());
        TDialogo::DefinirRespondedor([this](const TPedidoDialogo &p) {
            pedidos << p.Titulo + QStringLiteral(" / ") + p.Texto;
            return TRespostaDialogo::Botao(1);
        });
    }
    void TearDown() override { TDialogo::RemoverRespondedor(); }
    void credenciais(const QString &senha)
    {
        // There is no WHERE, so each CONFIG row gets the login. The server address goes in as it
        // is; database, user and password are sealed first.
        m->sql(QStringLiteral("UPDATE CONFIG SET SERVIDOR_APP = :S, DATABASE_APP = :B, USUARIO_APP = :U, SENHA_APP = :P"),
               {{QStringLiteral("S"), servidor().Servidor()},
                {QStringLiteral("B"), cripto::protegerSegredo(servidor().Banco())},
                {QStringLiteral("U"), cripto::protegerSegredo(servidor().Usuario())},
                {QStringLiteral("P"), cripto::protegerSegredo(senha)}});
    }
    QStringList pedidos;
};

} // namespace

TEST_F(Telas, SincronizarEPedidos)
{
    // On an empty CONFIG the fixture's UPDATE would change nothing and still succeed, so a row has
    // to exist.
    ASSERT_GT(m->valor(QStringLiteral("SELECT COUNT(*) FROM CONFIG")).toInt(), 0);
    m->sql(QStringLiteral("INSERT INTO VENDEDORES (CODIGO, NOME, ATIVO, EMPRESA) VALUES (3, 'BIA', 'S', 1)"));
    TFrmSincronizar s(m->d());
    s.ckCidades->setChecked(false);
    s.Executar();
    EXPECT_FALSE(s.btnExecutar->isEnabled());   // while the worker runs
    s.Aguardar();
    EXPECT_TRUE(s.btnExecutar->isEnabled());
    ASSERT_EQ(pedidos, QStringList{QStringLiteral("Pronto / Sincronização Concluída!")});
    QString e;
    EXPECT_TRUE(servidor().Executar(QStringLiteral("INSERT INTO orcamento (codigo, data, situacao, total, subtotal, desconto) "
                                                   "VALUES (8, '2026-12-05', 'A', 1234.5, 1234.5, 0)"),
                                    &e));

    TFrmPedidoWeb w(m->d());
    w.Atualizar();
    w.Aguardar();
    ASSERT_EQ(w.grade->rowCount(), 1);
    EXPECT_EQ(w.grade->item(0, 0)->text(), QStringLiteral("05/12/2026"));
    EXPECT_EQ(w.grade->item(0, 2)->text(), QStringLiteral("1234,50"));
    w.Baixar();
    w.Aguardar();
    EXPECT_EQ(w.grade->rowCount(), 0);
    // The downloaded order keeps the server's codigo, 8, in CODIGO_WEB.
    EXPECT_EQ(m->valor(QStringLiteral("SELECT COUNT(*) FROM ORCAMENTO WHERE CODIGO_WEB = 8")).toInt(), 1);

    // A refused login: the driver's text after the fixed one, nothing written.
    credenciais(QStringLiteral("errada"));
    // Drops the first run's message so that the count below covers the failed run alone.
    pedidos.clear();
    m->sql(QStringLiteral("INSERT INTO VENDEDORES (CODIGO, NOME, ATIVO, EMPRESA) VALUES (4, 'CAIO', 'S', 1)"));
    s.Executar();
    s.Aguardar();
    ASSERT_EQ(pedidos.size(), 1);
    EXPECT_TRUE(pedidos[0].startsWith(QStringLiteral("Erro / Erro de conexão com o banco de dados do servidor "))) << pedidos[0].toStdString();
    EXPECT_TRUE(pedidos[0].contains(QStringLiteral("Access denied"))) << pedidos[0].toStdString();
    EXPECT_FALSE(pedidos[0].contains(QStringLiteral("errada")));
    // The same window is reused, so the button has to come back after a failure too.
    EXPECT_TRUE(s.btnExecutar->isEnabled());
}
