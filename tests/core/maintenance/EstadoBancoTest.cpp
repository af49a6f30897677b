// The database state report: the ledger against the script, orphans, and the lines on tables
// near or at Firebird's limit of format versions.
#include "core/maintenance/EstadoBanco.h"
#include "core/maintenance/ManutencaoBanco.h"
#include "core/maintenance/ui/FrmExecute.h"
#include "base/log/Log.h"
#include "tests/support/BancoTeste.h"
#include "ui/Dialogo.h"

#include <gtest/gtest.h>

// Builds the database state report and looks for exact fragments in its HTML, so a change of
// wording or cell markup in the report has to be matched here. The number of migrations comes from
// TfrmExecute::LevantarEstado, not from a constant, and the report must agree with it. The other
// tests cover the format-version text from hand-made lists, and the dialog shown when there is no
// script to read.
TEST(EstadoBanco, ListsTheLedgerAndOrphans)
{
    TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("relat_estado")));
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("relat_estado"));
    auto c = banco.conectar();
    QVector<TLinhaEstado> linhas;
    TfrmExecute::LevantarEstado(*c, linhas);
    ASSERT_FALSE(linhas.isEmpty());
    const int total = linhas.size();

    auto r = MontarEstadoBanco(*c, RecursoMigracoes());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->QtdLinhas(), total);
    QString h = r->MontaHtml();
    EXPECT_TRUE(h.contains(QStringLiteral("<h1>Estado do Banco de Dados</h1>")));
    EXPECT_TRUE(h.contains(QStringLiteral("<div class=\"sub\">Livro de migrações (SCHEMA_MIGRACAO)</div>")));
    // The single arg call fills both places of %1, so installed and applied must show the same
    // number.
    EXPECT_TRUE(h.contains(QStringLiteral("%1 migrações na versão instalada  |  aplicadas: %1  |  pendentes: 0  |  com erro: 0").arg(total)));
    EXPECT_TRUE(h.contains(QStringLiteral("Banco em dia: nenhuma migração pendente.")));
    EXPECT_FALSE(h.contains(QStringLiteral("FALHOU/FALHARAM")));
    EXPECT_TRUE(h.contains(QStringLiteral("<td data-l=\"Identificador\">20261221_01_prod_ultimos_precos</td>")));
    EXPECT_TRUE(h.contains(QStringLiteral("<td data-l=\"Situação\" class=\"cen\">APLICADA</td>")));

    // A ledger row the script no longer has.
    c->execute(QStringLiteral("INSERT INTO SCHEMA_MIGRACAO (ID, ORDEM, DESCRICAO, TIPO, SITUACAO, TENTATIVAS) "
                              "VALUES ('19990101_01_removida', 1, 'antiga', 'U', 'O', 1)"));
    c->commit();
    // The report is built again because the first one was made before the orphan was inserted. The
    // orphan was stored with ORDEM 1 but must be listed with 0.
    r = MontarEstadoBanco(*c, RecursoMigracoes());
    h = r->MontaHtml();
    EXPECT_TRUE(h.contains(QStringLiteral("%1 migrações na versão instalada").arg(total))) << "orphans are not counted";
    EXPECT_TRUE(h.contains(QStringLiteral("1 registro(s) ÓRFÃO(S): constam no livro")));
    EXPECT_TRUE(h.contains(QStringLiteral("<td data-l=\"#\" class=\"cen\">0</td><td data-l=\"Situação\" class=\"cen\">ORFA</td>"
                                          "<td data-l=\"Descrição\">(nao existe mais na fonte)</td>")));
    EXPECT_FALSE(h.contains(QStringLiteral("versões de estrutura"))) << "no table near the limit";
}

TEST(EstadoBanco, FormatVersionLines)
{
    EXPECT_EQ(TextoFormatos({}), QString());
    EXPECT_TRUE(TextoFormatos({{QStringLiteral("PRODUTO"), 210}, {QStringLiteral("PESSOA"), 200}})
                    .startsWith(QStringLiteral("ATENÇÃO: PRODUTO (210), PESSOA (200) se aproxima(m) do limite de 255 versões")));
    // One table at 255 is enough to change the heading for the whole list; PESSOA, still at 201,
    // is named in the same line.
    EXPECT_TRUE(TextoFormatos({{QStringLiteral("PRODUTO"), 255}, {QStringLiteral("PESSOA"), 201}})
                    .startsWith(QStringLiteral("LIMITE ATINGIDO: PRODUTO (255), PESSOA (201). O Firebird aceita no máximo 255")));
}

TEST(EstadoBanco, MissingScriptWarns)
{
    teste::Banco banco = teste::BancoVazio(QStringLiteral("relat_estado_vazio"));
    auto c = banco.conectar();
    TDialogo::ResponderEmOrdem({});
    // Clears requests recorded earlier, so that the size of 1 checked below counts only the dialog
    // opened by this call.
    TDialogo::LimparPedidos();
    EXPECT_FALSE(MontarEstadoBanco(*c, QByteArray()));
    // Removed before the ASSERT, which leaves the test when it fails and would otherwise keep the
    // responder installed for the tests that follow.
    TDialogo::RemoverRespondedor();
    ASSERT_EQ(TDialogo::Pedidos().size(), 1);
    EXPECT_EQ(TDialogo::Pedidos()[0].Titulo, QStringLiteral("Estado do Banco"));
    EXPECT_TRUE(TDialogo::Pedidos()[0].Texto.startsWith(QStringLiteral("Nao foi possivel ler a fonte de migracoes deste executavel.\r\n\r\n")));
}
