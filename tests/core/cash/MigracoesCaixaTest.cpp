// The tables of the cash book, reversals, checkout audit and message queue exist in a
// migrated database with their keys, generators and triggers.
#include "core/cash/LivroCaixa.h"
#include "core/data/Dados.h"
#include "core/maintenance/Migracoes.h"
#include "tests/support/BancoTeste.h"

#include <gtest/gtest.h>

TEST(MigracoesCaixa, TabelasGeradoresETriggers)
{
    auto banco = teste::BancoMigrado(QStringLiteral("caixa_mig"));
    auto c = banco.conectar();
    // Firebird keeps unquoted names in upper case in its system tables, so the names are compared
    // in that form. The name is appended to the message because the failing line is the same for
    // the whole list.
    for (const char *t : {"CAIXA", "CONTAS_MOVIMENTO", "CRECEBER", "AUDITORIA_VUK", "AUDITORIA_VUK_ITEM", "MENSAGEM_ZAP",
                          "VENDAS_MASTER", "VENDAS_DETALHE", "VENDAS_FPG", "PRODUTO", "PESSOA", "NFCE_MASTER", "TABELA_ICMS"})
        EXPECT_EQ(1, c->scalar(QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = :T"),
                               {{QStringLiteral("T"), QString::fromLatin1(t)}}).toInt()) << t;
    EXPECT_EQ(1, c->scalar(QStringLiteral("SELECT COUNT(*) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = 'VENDAS_DETALHE_AUDITORIA_AD'")).toInt());
    // The prefix also matches longer names, so one check covers the generators of the audit and of
    // its items. Another generator beginning the same way would change this count.
    EXPECT_EQ(2, c->scalar(QStringLiteral("SELECT COUNT(*) FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME STARTING WITH 'GEN_AUDITORIA_VUK'")).toInt());
}

namespace {

// Runs the migrations again after forgetting that `id` was applied.
void reaplicar(db::Connection &c, const QString &id)
{
    // The engine skips what SCHEMA_MIGRACAO lists as applied, so removing one record makes that
    // migration pending again while the others stay done. The migration must therefore stand a
    // second run over a schema that already has its changes.
    c.execute(QStringLiteral("DELETE FROM SCHEMA_MIGRACAO WHERE ID = :ID"), {{QStringLiteral("ID"), id}});
    c.commit();
    TParametrosMotor p;
    p.Fonte = RecursoMigracoes();
    TMotorMigracoes motor(c, p);
    motor.Executar();
    // An assertion in a helper returns from the helper alone; the calling test goes on to its own
    // checks. The log is attached to show which statement failed.
    ASSERT_EQ(motor.Erros(), 0) << motor.Log().join(QLatin1Char('\n')).toStdString();
}

} // namespace

TEST(MigracoesCaixa, TransferenciasAntigasLigamAsDuasLinhas)
{
    auto banco = teste::BancoMigrado(QStringLiteral("caixa_trf_antiga"));
    auto dados = std::make_unique<TDados>();
    dados->Conexao.open(banco.params());
    // Matches the EMPRESA 1 written in the rows below.
    dados->idEmpresa = 1;
    db::Connection &c = dados->Conexao;
    // Old rows: (code, account, destination, link, DOC, in, out)
    struct Linha {
        // A `destino` of 0 and a null `doc` are inserted as NULL. Amounts are kept as text and go
        // through Decimal, so no binary rounding touches them.
        int codigo, conta, destino, vinculo;
        const char *doc;
        const char *entrada, *saida;
    };
    // A transfer is a pair: the counterpart's DOC is "TRF." plus the code of the first row, and
    // that is the trace from which a lost link can be rebuilt. The last code has 14 digits, far
    // above the 32-bit limit of 2147483647, and must not stop the migration with an overflow.
    const Linha antigas[] = {
        {1, 3, 5, 1, nullptr, "0", "10.00"},         // transfer of row 1 and its counterpart: the link 1 holds
        {2, 5, 3, 1, "TRF.1", "10.00", "0"},
        {10, 3, 5, 10, nullptr, "0", "100.00"},      // posted row already linked to itself, counterpart still at 1
        {11, 5, 3, 1, "TRF.10", "100.00", "0"},
        {20, 3, 5, 1, nullptr, "0", "50.00"},        // both rows still flagged (written by an older terminal)
        {21, 5, 3, 1, "TRF.20", "50.00", "0"},
        {30, 3, 0, 0, "TRF.99", "7.00", "0"},        // not a transfer
        {31, 5, 0, 1, "TRF.99999999999999", "1.00", "0"}, // no row could have this code
    };
    for (const Linha &l : antigas)
        c.execute(QStringLiteral("INSERT INTO CAIXA (CODIGO, EMPRESA, FKCONTA, FK_CONTA1, TRANSFERENCIA, DOC, ENTRADA, SAIDA) "
                                 "VALUES (:C, 1, :CONTA, :DESTINO, :V, :DOC, :E, :S)"),
                  {{QStringLiteral("C"), l.codigo},
                   {QStringLiteral("CONTA"), l.conta},
                   {QStringLiteral("DESTINO"), l.destino > 0 ? QVariant(l.destino) : QVariant()},
                   {QStringLiteral("V"), l.vinculo},
                   {QStringLiteral("DOC"), l.doc ? QVariant(QString::fromLatin1(l.doc)) : QVariant()},
                   {QStringLiteral("E"), QVariant::fromValue(db::Decimal::fromString(QString::fromLatin1(l.entrada)))},
                   {QStringLiteral("S"), QVariant::fromValue(db::Decimal::fromString(QString::fromLatin1(l.saida)))}});
    c.commit();

    // The migration already ran when the database was created, with no rows to repair. It has to
    // run again now that the old rows exist.
    reaplicar(c, QStringLiteral("20261228_22_caixa_transferencia_espelho"));
    // Row 11 moves from 1 to 10 and the pair 20/21 from 1 to 20, both following the DOC. Rows 1
    // and 2 were right already; 30 and 31 have no matching first row and keep what they had.
    const std::pair<int, int> esperado[] = {{1, 1}, {2, 1}, {10, 10}, {11, 10}, {20, 20}, {21, 20}, {30, 0}, {31, 1}};
    for (const auto &[codigo, vinculo] : esperado)
        EXPECT_EQ(vinculo, c.scalar(QStringLiteral("SELECT TRANSFERENCIA FROM CAIXA WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}}).toInt())
            << "row " << codigo;

    // Editing an old transfer changes its counterpart in place: account 5 receives 120.00 once.
    db::Regras regras;
    // The rules have to be registered before the data set is used: gravar changes row 10, and it
    // is through the rules that row 11 follows.
    livrocaixa::RegistrarRegras(regras, *dados);
    db::DataSet ds(c, QStringLiteral("CAIXA"), regras);
    ds.definirSQL(QStringLiteral("SELECT * FROM CAIXA WHERE CODIGO = 10"));
    ds.abrir();
    ASSERT_EQ(1, ds.quantidade());
    ds.editar();
    ds.definir(QStringLiteral("SAIDA"), QVariant::fromValue(db::Decimal::fromString(QStringLiteral("120.00"))));
    ds.gravar();
    // Still the eight rows inserted above. A counterpart written anew instead of changed would
    // make nine.
    EXPECT_EQ(8, c.scalar(QStringLiteral("SELECT COUNT(*) FROM CAIXA")).toInt());
    EXPECT_EQ(db::Decimal::fromString(QStringLiteral("120.00")),
              c.scalar(QStringLiteral("SELECT SUM(ENTRADA) FROM CAIXA WHERE FKCONTA = 5 AND TRANSFERENCIA = 10")).value<db::Decimal>());
}

TEST(MigracoesCaixa, CaminhoDoLogoCom255Caracteres)
{
    auto banco = teste::BancoMigrado(QStringLiteral("caixa_logo_largo"));
    auto c = banco.conectar();
    // The length is 11 + 240 + 4 = 255, the full width under test. A narrower column would make
    // the INSERT fail.
    const QString caminho = QStringLiteral("/home/loja/") + QString(240, QLatin1Char('x')) + QStringLiteral(".png");
    ASSERT_EQ(caminho.size(), 255);
    c->execute(QStringLiteral("INSERT INTO VENDAS_PARAMETROS (EMPRESA, LOGOMARCA) VALUES (1, :L)"), {{QStringLiteral("L"), caminho}});
    c->commit();
    EXPECT_EQ(caminho, c->scalar(QStringLiteral("SELECT LOGOMARCA FROM VENDAS_PARAMETROS WHERE EMPRESA = 1")).toString());
}
