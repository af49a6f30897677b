// The users rules: the one password rule, the save's checks in order, the login that must not
// repeat, passwords stored only as the hash, the profile rules (supervisor only, never the own
// account, never the last active supervisor), the links that turn a deletion into an
// inactivation (a failing check counts as a link), the copy of rights and the audit rows; and
// the database's own guard of the last active supervisor, also with two terminals at once.
#include "tests/core/access/Apoio.h"

#include "core/access/SenhaProtegida.h"
#include "core/access/Usuarios.h"

#include <thread>

using namespace login_teste;

namespace {

class Usuarios : public ComBanco {
protected:
    int contar(const QString &sql) { return c().scalar(sql).toInt(); }
    // Gives one line per detail row, as operation, bar and history, in the order of the master
    // codes. The inner join leaves out a master row without details, and the tests search the text
    // with contains.
    QString auditoria()
    {
        QStringList l;
        db::Query q(c());
        q.exec(QStringLiteral("SELECT M.OPERACAO, D.HISTORICO FROM LOG_MASTER M JOIN LOG_DETALHE D ON D.LOG_MASTER = M.CODIGO ORDER BY M.CODIGO"));
        while (q.next())
            l << q.field(0).asString().trimmed() + QLatin1Char('|') + q.field(1).asString();
        return l.join(QLatin1Char('\n'));
    }
};

} // namespace

TEST(UsuariosRegras, PasswordRuleAndLabelJoining)
{
    using usuarios::ConferirSenha;
    // The four refusals come in the order they are tested: nothing typed (spaces count as
    // nothing), too short, repetition missing, repetition different. The first that applies gives
    // the message, so "abc" typed twice is reported as short.
    EXPECT_EQ(QStringLiteral("Digite a senha."), ConferirSenha(QStringLiteral("   "), QStringLiteral("   ")));
    EXPECT_EQ(QStringLiteral("A senha precisa ter pelo menos 4 caracteres."), ConferirSenha(QStringLiteral("abc"), QStringLiteral("abc")));
    EXPECT_EQ(QStringLiteral("Repita a senha no segundo campo."), ConferirSenha(QStringLiteral("abcd"), QString()));
    EXPECT_EQ(QStringLiteral("As duas senhas estão diferentes. Digite a mesma nos dois campos."),
              ConferirSenha(QStringLiteral("abcd"), QStringLiteral("abcD")));
    // An empty result means the password is accepted.
    EXPECT_EQ(QString(), ConferirSenha(QStringLiteral("senha123456"), QStringLiteral("senha123456")));  // 11 characters
    // Commas between the labels and "e" before the last; a single label stays alone.
    EXPECT_EQ(QStringLiteral("vendas"), usuarios::JuntarRotulos({QStringLiteral("vendas")}));
    EXPECT_EQ(QStringLiteral("a e b"), usuarios::JuntarRotulos({QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(QStringLiteral("a, b e c"), usuarios::JuntarRotulos({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
}

TEST_F(Usuarios, SaveChecksOrderHashOnlyAndProfileRules)
{
    usuario(1, QStringLiteral("ANA"), QStringLiteral("senha1"), true);
    dados->idUsuario = 1;
    dados->eSupervisor = true;
    usuarios::Edicao e;
    // Works on e as it stands at each call, so correcting one field at a time uncovers the next
    // check. It is a real save: with every check satisfied it would store the user.
    auto erro = [&] { return usuarios::Gravar(*dados, e).erro; };
    EXPECT_EQ(QStringLiteral("Digite o nome do usuário."), erro());
    // Spaces around the login and its case are ignored, so this clashes with ANA.
    e.login = QStringLiteral(" ana ");
    EXPECT_TRUE(erro().startsWith(QStringLiteral("Já existe um usuário com o login")));
    e.login = QStringLiteral("BETO");
    EXPECT_EQ(QStringLiteral("Digite a senha."), erro());
    e.senha = QStringLiteral("abc");
    e.repetida = QStringLiteral("abc");
    EXPECT_EQ(QStringLiteral("A senha precisa ter pelo menos 4 caracteres."), erro());
    e.senha = e.repetida = QStringLiteral("senha123456");
    e.copiar = true;
    EXPECT_EQ(QStringLiteral("Escolha de qual usuário copiar as permissões."), erro());
    e.copiar = false;
    const usuarios::Resultado r = usuarios::Gravar(*dados, e);
    ASSERT_TRUE(r.gravou) << r.erro.toStdString();
    const QString guardada = senhaGuardada(r.codigo);
    EXPECT_TRUE(senha::EhHash(guardada));
    EXPECT_FALSE(guardada.contains(QStringLiteral("senha123456")));
    EXPECT_TRUE(TSenhaUsuario::Confere(c(), r.codigo, guardada, QStringLiteral("senha123456")));

    // Only a supervisor changes the profile, never on the own account; the last active
    // supervisor is never inactivated or demoted.
    usuarios::Edicao beto;
    // A code already set makes this an edit, where empty passwords are accepted and leave the
    // stored hash alone.
    beto.codigo = r.codigo;
    beto.login = QStringLiteral("BETO");
    beto.supervisor = true;
    // Same edit, two sessions: refused while the session is not a supervisor's, accepted further
    // down once it is.
    dados->eSupervisor = false;
    EXPECT_TRUE(usuarios::Gravar(*dados, beto).erro.startsWith(QStringLiteral("Só um supervisor")));
    dados->eSupervisor = true;
    usuarios::Edicao ana;
    ana.codigo = 1;
    ana.login = QStringLiteral("ANA");
    ana.supervisor = true;
    ana.ativo = false;
    EXPECT_TRUE(usuarios::Gravar(*dados, ana).erro.contains(QStringLiteral("própria conta")));
    // ANA is no longer the session's user, so the own-account rule stops applying and the rule on
    // the last active supervisor is reached. BETO is not a supervisor in the database yet, and
    // eSupervisor stays true so the earlier profile rule lets the save through.
    dados->idUsuario = r.codigo;
    EXPECT_TRUE(usuarios::Gravar(*dados, ana).erro.contains(QStringLiteral("não pode ser inativado")));
    ana.ativo = true;
    ana.supervisor = false;
    EXPECT_TRUE(usuarios::Gravar(*dados, ana).erro.contains(QStringLiteral("não pode deixar de ser supervisor")));
    // Back to ANA: as BETO, this edit would be a change to the own account.
    dados->idUsuario = 1;
    EXPECT_TRUE(usuarios::Gravar(*dados, beto).gravou);  // BETO becomes a supervisor
    // edit without passwords keeps the stored one
    EXPECT_EQ(guardada, senhaGuardada(r.codigo));
    const QString log = auditoria();
    EXPECT_TRUE(log.contains(QStringLiteral("USUARIO CRIADO|")));
    EXPECT_TRUE(log.contains(QStringLiteral("USUARIO ALTERADO|SUPERVISOR: N -> S")));
    EXPECT_FALSE(log.contains(QStringLiteral("senha123456")));
}

TEST_F(Usuarios, PasswordChangeRefusesShortOnesAndStoresTheHash)
{
    usuario(1, QStringLiteral("ANA"), QStringLiteral("senha1"), true);
    dados->idUsuario = 1;
    // One reply for each of the three refusals that follow: wrong current password, short new one,
    // empty new one.
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0), TRespostaDialogo::Botao(0), TRespostaDialogo::Botao(0)});
    EXPECT_FALSE(usuarios::TrocarSenha(*dados, QStringLiteral("errada"), QStringLiteral("nova1234"), QStringLiteral("nova1234")));
    EXPECT_TRUE(pediu(QStringLiteral("Atenção"), QStringLiteral("Senha atual incorreta!")));
    EXPECT_FALSE(usuarios::TrocarSenha(*dados, QStringLiteral("senha1"), QStringLiteral("abc"), QStringLiteral("abc")));
    EXPECT_TRUE(pediu(QStringLiteral("Atenção"), QStringLiteral("A senha precisa ter pelo menos 4 caracteres.")));
    EXPECT_FALSE(usuarios::TrocarSenha(*dados, QStringLiteral("senha1"), QString(), QString()));
    EXPECT_TRUE(usuarios::TrocarSenha(*dados, QStringLiteral("senha1"), QStringLiteral("senha123456"), QStringLiteral("senha123456")));
    EXPECT_TRUE(senha::EhHash(senhaGuardada(1)));
    EXPECT_TRUE(TSenhaUsuario::Confere(c(), 1, senhaGuardada(1), QStringLiteral("senha123456")));
    EXPECT_FALSE(auditoria().contains(QStringLiteral("senha123456")));
}

TEST_F(Usuarios, MovementsTurnADeletionIntoAnInactivation)
{
    usuario(1, QStringLiteral("ANA"), QStringLiteral("senha1"), true);
    usuario(2, QStringLiteral("BETO"), QStringLiteral("senha2"), false);
    usuario(3, QStringLiteral("CAIO"), QStringLiteral("senha3"), false);
    dados->idUsuario = 1;
    // Two links for BETO, one sale and one cash movement; CAIO gets none and serves as the
    // opposite case.
    teste::InserirMinimo(c(), QStringLiteral("VENDAS_MASTER"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("FK_USUARIO"), 2}}, QStringLiteral("N"));
    teste::InserirMinimo(c(), QStringLiteral("CAIXA"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("ID_USUARIO"), 2}}, QStringLiteral("N"));
    c().commit();
    EXPECT_EQ(QStringLiteral("vendas e movimento de caixa"), usuarios::JuntarRotulos(usuarios::Movimentos(*dados, 2)));
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1)});
    // True means the request was carried out, not that the row is gone: BETO stays with ATIVO =
    // 'N'.
    EXPECT_TRUE(usuarios::Excluir(*dados, 2));
    EXPECT_EQ(QStringLiteral("N"), c().scalar(QStringLiteral("SELECT ATIVO FROM USUARIOS WHERE CODIGO = 2")).toString());
    // without links: deleted with its rights
    c().execute(QStringLiteral("UPDATE OR INSERT INTO TELAS (CODIGO, TELA, NOME) VALUES (50, 'MnVuk', 'Vuk') MATCHING (CODIGO)"));
    c().execute(QStringLiteral("INSERT INTO PEMISSOES (FKUSUARIO, FKTELA, VISUALIZAR) VALUES (3, 50, 'S')"));
    c().commit();
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1)});
    EXPECT_TRUE(usuarios::Excluir(*dados, 3));
    EXPECT_EQ(0, contar(QStringLiteral("SELECT COUNT(*) FROM PEMISSOES WHERE FKUSUARIO = 3")));
    // the logged-in user and the only active supervisor are refused
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});
    EXPECT_FALSE(usuarios::Excluir(*dados, 1));
    // Another session's user, so that the own-account refusal does not answer first and the one
    // about the only supervisor is reached.
    dados->idUsuario = 2;
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});
    EXPECT_FALSE(usuarios::Excluir(*dados, 1));
    EXPECT_TRUE(pediu(QStringLiteral("Não permitido"),
                      QStringLiteral("Este é o único supervisor ativo. Sem ele ninguém autoriza cancelamento, desconto acima do limite nem sangria. "
                                     "Marque outro usuário como supervisor antes de excluir este.")));
    EXPECT_TRUE(auditoria().contains(QStringLiteral("USUARIO INATIVADO|ATIVO: S -> N")));
}

TEST_F(Usuarios, RightsCopyReplacesTheTargetsRowsAndIsAudited)
{
    usuario(1, QStringLiteral("ANA"), QStringLiteral("senha1"), true);
    usuario(2, QStringLiteral("BETO"), QStringLiteral("senha2"), false);
    for (int t : {50, 51})
        c().execute(QStringLiteral("UPDATE OR INSERT INTO TELAS (CODIGO, TELA, NOME) VALUES (:T, 'Mn' || :T, 'T' || :T) MATCHING (CODIGO)"),
                    {{QStringLiteral("T"), t}});
    // The source has a right only on screen 50 and the target only on 51, so a replacement can be
    // told from a merge.
    c().execute(QStringLiteral("INSERT INTO PEMISSOES (FKUSUARIO, FKTELA, VISUALIZAR, INCLUIR) VALUES (1, 50, 'S', 'N')"));
    c().execute(QStringLiteral("INSERT INTO PEMISSOES (FKUSUARIO, FKTELA, VISUALIZAR, INCLUIR) VALUES (2, 51, 'S', 'S')"));
    c().commit();
    // A copy that clears the target first would erase the source too when both are the same user,
    // so this case must leave the row in place.
    usuarios::CopiarPermissoes(*dados, 2, 2);  // from itself: nothing
    EXPECT_EQ(1, contar(QStringLiteral("SELECT COUNT(*) FROM PEMISSOES WHERE FKUSUARIO = 2")));
    usuarios::CopiarPermissoes(*dados, 1, 2);
    EXPECT_EQ(1, contar(QStringLiteral("SELECT COUNT(*) FROM PEMISSOES WHERE FKUSUARIO = 2 AND FKTELA = 50 AND INCLUIR = 'N'")));
    EXPECT_EQ(0, contar(QStringLiteral("SELECT COUNT(*) FROM PEMISSOES WHERE FKUSUARIO = 2 AND FKTELA = 51")));
    EXPECT_TRUE(auditoria().contains(QStringLiteral("PERMISSOES COPIADAS|usuario 2: copiadas do usuario 1")));
}

TEST_F(Usuarios, TheDatabaseKeepsTheLastActiveSupervisor)
{
    usuario(1, QStringLiteral("ANA"), QStringLiteral("senha1"), true);
    usuario(2, QStringLiteral("BETO"), QStringLiteral("senha2"), true);
    // Counts as refused whether the statement or the commit throws, and rolls back so that the
    // next attempt starts clean. An accepted statement is committed and changes the ground for the
    // later calls.
    auto recusado = [&](const QString &sql) {
        try {
            c().execute(sql);
            c().commit();
            return false;
        } catch (const std::exception &) {
            c().rollback();
            return true;
        }
    };
    // Accepted because ANA is still active; from here she is the only one, and the three attempts
    // against her are refused: inactivating, demoting and deleting.
    EXPECT_FALSE(recusado(QStringLiteral("UPDATE USUARIOS SET ATIVO = 'N' WHERE CODIGO = 2")));
    EXPECT_TRUE(recusado(QStringLiteral("UPDATE USUARIOS SET ATIVO = 'N' WHERE CODIGO = 1")));
    EXPECT_TRUE(recusado(QStringLiteral("UPDATE USUARIOS SET SUPERVISOR = 'N' WHERE CODIGO = 1")));
    EXPECT_TRUE(recusado(QStringLiteral("DELETE FROM USUARIOS WHERE CODIGO = 1")));
    // the password hash and the case flag are never refused
    EXPECT_FALSE(recusado(QStringLiteral("UPDATE USUARIOS SET SENHA_CASO = 'S', ECAIXA = 'C' WHERE CODIGO = 1")));
    EXPECT_FALSE(recusado(QStringLiteral("UPDATE USUARIOS SET ATIVO = 'S' WHERE CODIGO = 2")));
}

TEST(UsuariosServidor, TwoTerminalsInactivatingTheOnlyTwoSupervisorsAtOnce)
{
    // Needs a server that two connections can use at once; without one the test is skipped, not
    // failed.
    if (!teste::ServidorDisponivel())
        GTEST_SKIP() << "sem servidor Firebird";
    teste::Banco b = teste::BancoServidor(QStringLiteral("usuarios_supervisor"), true);
    auto a = b.conectar();
    a->execute(QStringLiteral("DELETE FROM USUARIOS"));
    a->execute(QStringLiteral("INSERT INTO USUARIOS (CODIGO, LOGIN, SUPERVISOR, ATIVO) VALUES (1, 'ANA', 'S', 'S')"));
    a->execute(QStringLiteral("INSERT INTO USUARIOS (CODIGO, LOGIN, SUPERVISOR, ATIVO) VALUES (2, 'BETO', 'S', 'S')"));
    a->commit();
    // A second connection, so that each thread works on its own and no connection is shared.
    auto outro = b.conectar();
    std::atomic<int> ok{0}, recusas{0};
    auto inativar = [&](db::Connection &c, int codigo) {
        try {
            auto tx = c.newTransaction();
            tx->start();
            db::Query q(c, tx.get());
            q.exec(QStringLiteral("UPDATE USUARIOS SET ATIVO = 'N' WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}});
            // Holds the change uncommitted for 300 ms so that the other thread's update falls
            // inside that time. Had the first finished before the second began, the test would
            // show only the ordinary guard and not the clash.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            // Inside the try, since the refusal may come from the update or only at the commit.
            tx->commit();
            ++ok;
        } catch (const std::exception &) {
            ++recusas;
        }
    };
    // The threads inactivate different users, so there is no ordinary conflict over the same row;
    // what has to stop one of them is the rule itself.
    std::thread t1([&] { inativar(*a, 1); });
    std::thread t2([&] { inativar(*outro, 2); });
    t1.join();
    t2.join();
    // Which thread wins is not fixed, so only the counts are checked: one succeeds, one is
    // refused.
    EXPECT_EQ(1, ok.load());
    EXPECT_EQ(1, recusas.load());
    auto c = b.conectar();
    EXPECT_EQ(1, c->scalar(QStringLiteral("SELECT COUNT(*) FROM USUARIOS WHERE SUPERVISOR = 'S' AND ATIVO = 'S'")).toInt());
}

TEST_F(Usuarios, RightsToggleAndColumnBoxTouchOnlyTheTabsRows)
{
    usuario(1, QStringLiteral("ANA"), QStringLiteral("senha1"), true);
    // Screens 60 and 61 have PAI 0 and screen 62 has PAI 1, which is the value MarcarColuna
    // selects by; NIVEL differs between the first two and makes no difference to it.
    c().execute(QStringLiteral("UPDATE OR INSERT INTO TELAS (CODIGO, TELA, NOME, NIVEL, PAI) VALUES (60, 'MnPessoas', 'Pessoas', 0, 0) MATCHING (CODIGO)"));
    c().execute(QStringLiteral("UPDATE OR INSERT INTO TELAS (CODIGO, TELA, NOME, NIVEL, PAI) VALUES (61, 'MnContatos', 'Contatos', 1, 0) MATCHING (CODIGO)"));
    c().execute(QStringLiteral("UPDATE OR INSERT INTO TELAS (CODIGO, TELA, NOME, NIVEL, PAI) VALUES (62, 'MnEstoque', 'Estoque', 0, 1) MATCHING (CODIGO)"));
    for (int t : {60, 61, 62})
        c().execute(QStringLiteral("INSERT INTO PEMISSOES (FKUSUARIO, FKTELA, VISUALIZAR, INCLUIR, EDITAR, EXCLUIR) VALUES (1, :T, 'S', NULL, 'S', 'S')"),
                    {{QStringLiteral("T"), t}});
    c().commit();
    struct Caso {
        const char *coluna;
        const char *depois;
    };
    // S turns into N, and NULL counts as not granted, so its first toggle gives S.
    for (const Caso &k : {Caso{"VISUALIZAR", "N"}, Caso{"INCLUIR", "S"}, Caso{"EDITAR", "N"}})
        EXPECT_EQ(QLatin1String(k.depois), permissoes::Alternar(*dados, 1, 61, QLatin1String(k.coluna))) << k.coluna;
    EXPECT_EQ(QStringLiteral("S"), permissoes::Alternar(*dados, 1, 61, QStringLiteral("VISUALIZAR")));
    // A column name cannot be passed as an SQL parameter, so a name that is not a rights column is
    // refused with an exception instead of reaching the statement.
    EXPECT_THROW(permissoes::Alternar(*dados, 1, 61, QStringLiteral("SENHA")), std::invalid_argument);
    // Passing false writes N in the column for menu 0: rows 60 and 61 change, which gives the 2,
    // and row 62 keeps S.
    permissoes::MarcarColuna(*dados, 1, 0, QStringLiteral("EXCLUIR"), false);
    EXPECT_EQ(2, contar(QStringLiteral("SELECT COUNT(*) FROM PEMISSOES WHERE FKUSUARIO = 1 AND EXCLUIR = 'N'")));
    EXPECT_EQ(QStringLiteral("S"), c().scalar(QStringLiteral("SELECT EXCLUIR FROM PEMISSOES WHERE FKTELA = 62")).toString());
    const QString log = auditoria();
    EXPECT_TRUE(log.contains(QStringLiteral("PERMISSAO ALTERADA|usuario 1, tela Contatos, INCLUIR: (vazio) -> S")));
    EXPECT_TRUE(log.contains(QStringLiteral("PERMISSOES EM COLUNA|usuario 1, EXCLUIR -> N em 2 tela(s) do menu 0")));
}
