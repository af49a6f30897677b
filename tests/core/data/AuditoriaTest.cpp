// Audit trail, screen rights, scrambling of readable secrets and the protection of login
// passwords.

#include "ApoioCodigos.h"

#include "core/access/SenhaProtegida.h"

#include <QDate>

using apoio::Modulo;

namespace {

// GravarLog takes user and company from the session fields and the screen name from qryTelas,
// which is opened before the first call. Each call adds one LOG_MASTER row and one LOG_DETALHE row
// pointing to it, with the history text in the detail.
TEST(GravarLog, WritesTheRowPairWithTheSessionAndCurrentScreen)
{
    Modulo m(QStringLiteral("aud_log"));
    m.sql(QStringLiteral("INSERT INTO TELAS (CODIGO, TELA, NOME) VALUES (1, 'MnReajuste', 'REAJUSTE DE PRECOS E UM NOME BEM MAIS LONGO QUE TRINTA')"));
    m.d().qryTelas.Abrir();
    m.d().idUsuario = 3;
    m.d().idEmpresa = 2;
    m.d().GravarLog(QStringLiteral("ALTERACAO"), QStringLiteral("CLIENTE EXEMPLO LTDA"), QStringLiteral("1234"), QStringLiteral("preco 10,00 -> 12,00"));
    m.d().GravarLog(QStringLiteral("EXCLUSAO"), QString(), QStringLiteral("99"), QString(4000, QLatin1Char('x')));

    db::Query q(m.c());
    // The join yields one row per detail, so a second detail for the same master would appear as
    // an extra row and break the checks below.
    q.exec(QStringLiteral("SELECT M.*, D.CODIGO AS DET, D.HISTORICO FROM LOG_MASTER M JOIN LOG_DETALHE D ON D.LOG_MASTER = M.CODIGO ORDER BY M.CODIGO"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.field(QStringLiteral("CODIGO")).asInt(), 1);
    EXPECT_EQ(q.field(QStringLiteral("DET")).asInt(), 1);
    EXPECT_EQ(q.field(QStringLiteral("DATA")).asDate(), QDate::currentDate());
    EXPECT_FALSE(q.field(QStringLiteral("HORA")).isNull());
    EXPECT_EQ(q.field(QStringLiteral("FK_USUARIO")).asInt(), 3);
    EXPECT_EQ(q.field(QStringLiteral("FK_EMPRESA")).asInt(), 2);
    // The screen name is cut to its first 30 characters, which end at the B of BEM.
    EXPECT_EQ(q.field(QStringLiteral("TELA")).asString(), QStringLiteral("REAJUSTE DE PRECOS E UM NOME B"));
    EXPECT_EQ(q.field(QStringLiteral("OPERACAO")).asString(), QStringLiteral("ALTERACAO"));
    EXPECT_EQ(q.field(QStringLiteral("DESCRICAO")).asString(), QStringLiteral("CLIENTE EXEMPLO LTDA"));
    EXPECT_EQ(q.field(QStringLiteral("REGISTRO")).asString(), QStringLiteral("1234"));
    EXPECT_EQ(q.field(QStringLiteral("HISTORICO")).asString(), QStringLiteral("preco 10,00 -> 12,00"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.field(QStringLiteral("CODIGO")).asInt(), 2);
    EXPECT_EQ(q.field(QStringLiteral("HISTORICO")).asString().size(), 4000);
    EXPECT_FALSE(q.next());
}

// Adds an active user. A default QVariant is null and is stored as NULL, so a test can have a user
// with no password or no ECAIXA mark.
void usuario(Modulo &m, int codigo, const char *login, const QVariant &senha = QVariant(), const QVariant &ecaixa = QVariant())
{
    m.sql(QStringLiteral("INSERT INTO USUARIOS (CODIGO, LOGIN, SENHA, ECAIXA, ATIVO) VALUES (:C, :L, :S, :E, 'S')"),
          {{QStringLiteral("C"), codigo}, {QStringLiteral("L"), QString::fromLatin1(login)}, {QStringLiteral("S"), senha}, {QStringLiteral("E"), ecaixa}});
}

// AjustaPermissoes adds the missing pairs of user and screen with the rights set to S and leaves
// existing pairs alone, so it can run again after a user is added. Here 2 users by 3 screens give
// 6 rows, one of them already there; the third user adds 3 and makes 9.
TEST(Permissoes, EveryUserGetsEveryScreenOnceAndButtonsAnswerPerScreen)
{
    Modulo m(QStringLiteral("aud_permissoes"));
    for (int t = 1; t <= 3; ++t)
        m.sql(QStringLiteral("INSERT INTO TELAS (CODIGO, TELA, NOME) VALUES (:C, :T, :T)"),
              {{QStringLiteral("C"), t}, {QStringLiteral("T"), QStringLiteral("MnTela%1").arg(t)}});
    usuario(m, 1, "ANA");
    usuario(m, 2, "BETO");
    m.sql(QStringLiteral("INSERT INTO PEMISSOES (FKUSUARIO, FKTELA, VISUALIZAR, EXCLUIR, EDITAR, INCLUIR, VISIVEL) VALUES (2, 2, 'S', 'N', 'N', 'N', 'S')"));

    m.d().AjustaPermissoes();
    EXPECT_EQ(m.valor(QStringLiteral("SELECT COUNT(*) FROM PEMISSOES")).toInt(), 6);
    EXPECT_EQ(m.valor(QStringLiteral("SELECT COUNT(*) FROM PEMISSOES WHERE FKUSUARIO = 1 AND VISUALIZAR = 'S' AND EXCLUIR = 'S' "
                                     "AND EDITAR = 'S' AND INCLUIR = 'S' AND VISIVEL = 'S'")).toInt(), 3);
    EXPECT_EQ(m.valor(QStringLiteral("SELECT EXCLUIR FROM PEMISSOES WHERE FKUSUARIO = 2 AND FKTELA = 2")).toString(), QStringLiteral("N"))
        << "rights removed by someone stay removed";

    usuario(m, 3, "CAIO"); // added after the screens exist
    m.d().AjustaPermissoes();
    EXPECT_EQ(m.valor(QStringLiteral("SELECT COUNT(*) FROM PEMISSOES WHERE FKUSUARIO = 3")).toInt(), 3);
    EXPECT_EQ(m.valor(QStringLiteral("SELECT COUNT(*) FROM PEMISSOES")).toInt(), 9);

    // The screen names its menu item, then asks for its button rights.
    m.d().aMenu = QStringLiteral("MnTela2");
    m.d().idUsuario = 2;
    // Habilitacoes writes the form name to GRUPO of the given menu item's screen, then loads the
    // button rights of idUsuario into qryPermissoesBotao. The user must be set first, and a change
    // of user needs another call.
    m.d().Habilitacoes(m.d().aMenu, QStringLiteral("frmProdutos"));
    EXPECT_EQ(m.valor(QStringLiteral("SELECT GRUPO FROM TELAS WHERE TELA = 'MnTela2'")).toString(), QStringLiteral("frmProdutos"));
    ASSERT_EQ(m.d().qryPermissoesBotao.Quantidade(), 1);
    EXPECT_EQ(m.d().qryPermissoesBotao.Texto(QStringLiteral("VISUALIZAR")), QStringLiteral("S"));
    EXPECT_EQ(m.d().qryPermissoesBotao.Texto(QStringLiteral("EXCLUIR")), QStringLiteral("N"));
    m.d().idUsuario = 1;
    m.d().Habilitacoes(m.d().aMenu, QStringLiteral("frmProdutos"));
    EXPECT_EQ(m.d().qryPermissoesBotao.Texto(QStringLiteral("EXCLUIR")), QStringLiteral("S"));

    // A form whose group has no rows for the user: nothing allowed.
    m.d().idUsuario = 99;
    m.d().Habilitacoes(m.d().aMenu, QStringLiteral("frmProdutos"));
    EXPECT_TRUE(m.d().qryPermissoesBotao.Vazia());
    // Checking for an exact S is what keeps a user without rows out; nothing here promises an N.
    EXPECT_NE(m.d().qryPermissoesBotao.Texto(QStringLiteral("EXCLUIR")), QStringLiteral("S"));

    // UpdateTela swallows a failure and leaves the connection usable.
    EXPECT_NO_THROW(m.d().UpdateTela(QString(300, QLatin1Char('g'))));
    EXPECT_EQ(m.valor(QStringLiteral("SELECT GRUPO FROM TELAS WHERE TELA = 'MnTela2'")).toString(), QStringLiteral("frmProdutos"));
}

TEST(Crypt, EmptyOrUnknownActionAndRoundTrip)
{
    Modulo m(QStringLiteral("aud_crypt"));
    EXPECT_EQ(m.d().Crypt(QStringLiteral("C"), QString()), QString());
    EXPECT_EQ(m.d().Crypt(QStringLiteral("X"), QStringLiteral("abc")), QString());
    QString todos;
    // Codes 1 to 254 each fit in one byte and so become two hex digits: 2 + 2 * 254 = 510. The
    // codes 0 and 255 are not part of this round trip.
    for (int c = 1; c <= 254; ++c)
        todos += QChar(c);
    const QString e = m.d().Crypt(QStringLiteral("C"), todos);
    EXPECT_EQ(e.size(), 2 + 2 * todos.size());
    EXPECT_EQ(m.d().Crypt(QStringLiteral("D"), e), todos);
    EXPECT_EQ(m.d().Crypt(QStringLiteral("C"), QStringLiteral("abc")), m.d().Crypt(QStringLiteral("C"), QStringLiteral("abc")));
    EXPECT_THROW(m.d().Crypt(QStringLiteral("D"), QStringLiteral("ZZ12")), std::invalid_argument);
    EXPECT_THROW(m.d().Crypt(QStringLiteral("D"), QStringLiteral("4D")), std::invalid_argument);
}

// Stored passwords come in three forms: clear, scrambled by Crypt, and salted hash. Gerar makes a
// hash and Verificar checks one, while Conferir accepts the three forms and hands back a new hash
// in novaGuardada when an older form matched.
TEST(SenhaProtegida, HashFormatVerifyAndUpgradeOfOlderForms)
{
    // No Modulo is built here, so the key that the Crypt calls below depend on has to be set
    // first.
    cripto::definirChave({QStringLiteral("Q7w3E9r1T5y8U2i6O4p0AsDfGhJkLzXcVbNm1234567890ab"), 83});
    EXPECT_EQ(senha::kIteracoes, 600000);
    senha::DefinirIteracoes(0);
    EXPECT_EQ(senha::Iteracoes(), 600000) << "what the program uses";
    // From here Gerar uses 1000 iterations when no count is given; 0 brings the built-in 600000
    // back.
    senha::DefinirIteracoes(1000);
    const QString h = senha::Gerar(QStringLiteral("Segredo#1"));
    EXPECT_TRUE(h.startsWith(QStringLiteral("$pbkdf2-sha256$1000$")));
    EXPECT_LE(h.size(), 120);
    // A fresh salt makes each hash different, so a password has to be checked through Verificar,
    // not by comparing two hashes.
    EXPECT_NE(senha::Gerar(QStringLiteral("Segredo#1")), h) << "salted";
    EXPECT_TRUE(senha::Verificar(QStringLiteral("Segredo#1"), h));
    EXPECT_FALSE(senha::Verificar(QStringLiteral("segredo#1"), h));
    EXPECT_FALSE(senha::PrecisaAtualizar(h));
    // 999 is one below the current 1000, so this hash is due for renewal, while h at exactly 1000
    // is not.
    EXPECT_TRUE(senha::PrecisaAtualizar(senha::Gerar(QStringLiteral("x"), 999)));
    for (const char *ruim : {"", "abc", "$pbkdf2-sha256$", "$pbkdf2-sha256$0$AAAA$AAAA", "$pbkdf2-sha256$10$!!$!!"})
        EXPECT_FALSE(senha::EhHash(QString::fromLatin1(ruim))) << ruim;

    // One stored password and one typed attempt. embaralhada says that guardada came from Crypt,
    // sensivel that upper and lower case must match, and confere is the expected answer.
    struct Caso {
        const char *nome;
        QString guardada;
        bool embaralhada, sensivel;
        const char *digitada;
        bool confere;
    };
    const QString emb = cripto::Crypt(QStringLiteral("C"), QStringLiteral("abc"));
    const QString embMaiusc = cripto::Crypt(QStringLiteral("C"), QStringLiteral("ABC"));
    // The hash rows also pass embaralhada as true, so Conferir has to recognise a hash by its form
    // instead of trying to unscramble it.
    const Caso casos[] = {
        {"hash", h, true, true, "Segredo#1", true},
        {"hash wrong", h, true, true, "Segredo#2", false},
        {"scrambled", emb, true, true, "abc", true},
        {"scrambled wrong", emb, true, true, "abd", false},
        {"scrambled upper-cased, not case-sensitive", embMaiusc, true, false, "abc", true},
        {"scrambled upper-cased, case-sensitive", embMaiusc, true, true, "abc", false},
        {"clear", QStringLiteral("abc"), false, false, "abc", true},
        {"clear wrong", QStringLiteral("abc"), false, false, "xyz", false},
    };
    for (const Caso &c : casos) {
        const senha::Resultado r = senha::Conferir(QString::fromLatin1(c.digitada), c.guardada, c.embaralhada, c.sensivel);
        EXPECT_EQ(r.confere, c.confere) << c.nome;
        // A new stored value is due only after a match on an older form. A wrong password or an
        // up-to-date hash leaves novaGuardada empty, so there is nothing to write.
        if (r.confere && c.guardada != h) {
            EXPECT_TRUE(senha::EhHash(r.novaGuardada)) << c.nome;
            // the new hash still accepts what was accepted
            EXPECT_TRUE(senha::Conferir(QString::fromLatin1(c.digitada), r.novaGuardada, true, c.sensivel).confere) << c.nome;
        } else {
            EXPECT_TRUE(r.novaGuardada.isEmpty()) << c.nome;
        }
    }
}

// ConexaoAfterConnect turns clear text into a hash and marks it C in ECAIXA, leaves a scrambled
// row already marked C as it is, gives a ready hash only the mark, and stores a NULL password as
// the hash of the empty text.
TEST(ConexaoAfterConnect, ClearPasswordsBecomeHashesAndNothingChangesTheSecondTime)
{
    Modulo m(QStringLiteral("aud_apos_conectar"));
    const QString emb = m.d().Crypt(QStringLiteral("C"), QStringLiteral("velha"));
    const QString hash = senha::Gerar(QStringLiteral("pronta"));
    usuario(m, 1, "CLARA", QStringLiteral("minha senha"));
    usuario(m, 2, "EMBARALHADA", emb, QStringLiteral("C"));
    usuario(m, 3, "HASH", hash);
    usuario(m, 4, "VAZIA");

    m.d().ConexaoAfterConnect();
    auto senhaDe = [&](int c) { return m.valor(QStringLiteral("SELECT SENHA FROM USUARIOS WHERE CODIGO = :C"), {{QStringLiteral("C"), c}}).toString(); };
    auto ecaixaDe = [&](int c) { return m.valor(QStringLiteral("SELECT ECAIXA FROM USUARIOS WHERE CODIGO = :C"), {{QStringLiteral("C"), c}}).toString(); };
    const QString s1 = senhaDe(1);
    EXPECT_TRUE(senha::Verificar(QStringLiteral("minha senha"), s1));
    EXPECT_NE(s1, m.d().Crypt(QStringLiteral("C"), QStringLiteral("minha senha"))) << "not scrambled with the fixed key";
    EXPECT_EQ(ecaixaDe(1), QStringLiteral("C"));
    EXPECT_EQ(senhaDe(2), emb) << "a scrambled one moves at its first successful check";
    EXPECT_EQ(senhaDe(3), hash);
    EXPECT_EQ(ecaixaDe(3), QStringLiteral("C"));
    EXPECT_TRUE(senha::Verificar(QString(), senhaDe(4)));

    m.d().ConexaoAfterConnect();
    // Hashing again would change the text even for the same password because of the salt, so equal
    // text means the row was skipped. A hash of the hash would lock the user out.
    EXPECT_EQ(senhaDe(1), s1);
    EXPECT_EQ(senhaDe(2), emb);

    // First successful check of the scrambled one: stored as a hash from then on.
    const senha::Resultado r = senha::Conferir(QStringLiteral("velha"), senhaDe(2), true, false);
    ASSERT_TRUE(r.confere);
    // Conferir only computes the new hash; the row changes when Gravar writes it. Gravar takes
    // nothing but a hash, so clear text is refused.
    senha::Gravar(m.c(), 2, r.novaGuardada);
    EXPECT_TRUE(senha::Verificar(QStringLiteral("velha"), senhaDe(2)));
    EXPECT_THROW(senha::Gravar(m.c(), 2, QStringLiteral("clear")), std::invalid_argument);
}

} // namespace
