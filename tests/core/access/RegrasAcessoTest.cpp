// The start-up window's rules without the window.

#include "Apoio.h"

#include "core/access/RegrasAcesso.h"

#include <QSettings>

using namespace login_teste;

namespace {

TEST(RegrasAcesso, TextosAuxiliares)
{
    // Eleven digits split as 2, 5 and 4, ten digits as 2, 4 and 4. Nine digits are too few for the
    // bracketed prefix and come back as they are, and a text that is already partly masked only
    // loses its outer spaces.
    const std::pair<const char *, const char *> casos[] = {
        {"91987654321", "(91) 98765-4321"}, {"9132345678", "(91) 3234-5678"}, {"987654321", "987654321"},
        {" (91) 3234 ", "(91) 3234"},       {"", ""},
    };
    for (const auto &[de, para] : casos)
        EXPECT_EQ(TRegrasAcesso::Mascarar(QString::fromUtf8(de)), QString::fromUtf8(para)) << de;
    EXPECT_EQ(TRegrasAcesso::TextoUmaLinha(QStringLiteral("  a\r\n\tb   c ")), QStringLiteral("a b c"));
    // One decimal place with a comma: 1250 ms is 1.25 s, and the half goes up to 1,3.
    EXPECT_EQ(TRegrasAcesso::TextoDuracao(1250), QStringLiteral("1,3 s"));
    EXPECT_EQ(TRegrasAcesso::TextoDuracao(300), QStringLiteral("0,3 s"));
    // The limit is inclusive: 5000 ms is already slow, 4999 is not.
    EXPECT_TRUE(TRegrasAcesso::EtapaLenta(5000));
    EXPECT_FALSE(TRegrasAcesso::EtapaLenta(4999));
}

using RegrasAcessoTest = ComBanco;

// Every way the login check ends, in the order the checks run.
TEST_F(RegrasAcessoTest, LoginCheck)
{
    empresa(1, QStringLiteral("ALFA"));
    empresa(2, QStringLiteral("BETA"));
    usuario(1, QStringLiteral("admin"), QStringLiteral("Segredo1"), true);
    usuario(2, QStringLiteral("caixa"), QStringLiteral("c"), false);
    TRegrasAcesso r;
    // The rows run in order against one database and one TRegrasAcesso, so what an earlier row
    // granted is still there for the later ones. Rows 4 to 6 repeat the same correct login and
    // change only the till right, then the tag, which moves the result one check further each
    // time.
    struct Caso {
        int Codigo;
        const char *Login, *Senha;
        bool Orvalen, Direito, Terminal;
        int Tag;
        TRegrasAcesso::TResultado Esperado;
        const char *Texto;
    } casos[] = {
        {0, "", "", true, false, false, 0, TRegrasAcesso::rlFaltaUsuario, "Informe o usuário"},
        {9, "ninguem", "x", true, false, false, 0, TRegrasAcesso::rlNaoEncontrado, "Usuário não encontrado!"},
        {1, "admin", "segredo1", true, false, false, 0, TRegrasAcesso::rlSenhaIncorreta, "Senha incorreta!"},
        {2, "caixa", "c", false, false, false, 0, TRegrasAcesso::rlNaoECaixa, "Usuário não é caixa!"},
        {2, "caixa", "c", false, true, false, 0, TRegrasAcesso::rlTerminalNaoCadastrado,
         "Terminal não cadastrado!\r\nAcesse o orvalen para realizar o cadastro do terminal"},
        {2, "caixa", "c", false, true, false, 2, TRegrasAcesso::rlEntrou, ""},
        {1, "admin", "Segredo1", true, false, true, 0, TRegrasAcesso::rlEntrou, ""},
    };
    for (const Caso &k : casos) {
        // Cleared for each row; otherwise the user left by an earlier login would hide whether
        // this one opened the session.
        dados->idUsuario = 0;
        dados->vOrvalen = k.Orvalen;
        if (k.Direito)
            direitoCaixa(2, QStringLiteral("S"));
        // Registered only for the last row: the sixth gets in without a terminal because its tag
        // is 2, while the fifth, with tag 0, is turned away.
        if (k.Terminal)
            terminal();
        const TRegrasAcesso::TLogin l =
            r.Entrar(k.Codigo, QString::fromUtf8(k.Login), QString::fromUtf8(k.Senha), 2, k.Tag);
        EXPECT_EQ(l.Resultado, k.Esperado) << k.Login << " " << k.Senha;
        EXPECT_EQ(l.Texto, QString::fromUtf8(k.Texto)) << k.Login;
        EXPECT_EQ(l.Encerra, k.Esperado == TRegrasAcesso::rlNaoECaixa || k.Esperado == TRegrasAcesso::rlTerminalNaoCadastrado);
        // Depends on the order of the enum: the results that come before rlNaoECaixa leave the
        // session closed, and from it on the user's code is already set, even where Encerra is
        // also true.
        const bool sessao = k.Esperado >= TRegrasAcesso::rlNaoECaixa;
        EXPECT_EQ(dados->idUsuario, sessao ? k.Codigo : 0) << "the session opens once the password holds";
    }
    EXPECT_TRUE(dados->eSupervisor);
    EXPECT_EQ(dados->idEmpresa, 2);
    EXPECT_EQ(dados->qryEmpresa.Inteiro(QStringLiteral("CODIGO")), 2);
    EXPECT_TRUE(dados->Conexao.isOpen());
    EXPECT_TRUE(TDialogo::Pedidos().isEmpty()) << "the rules ask nobody";
}

TEST_F(RegrasAcessoTest, LoadingStepsTheirTimingsAndTheSlowStep)
{
    {
        // The inner scope matters: QSettings writes its pending values when destroyed, so the
        // earlier opening time of 7000 ms is on disk before the rules read the file. The key
        // carries the computer's name.
        QSettings ini(pasta + QStringLiteral("/Acesso.ini"), QSettings::IniFormat);
        ini.setValue(QStringLiteral("ABERTURA/") + TDados::Getcomputer(), 7000);
    }
    qint64 agora = 1000000;
    // Relogio is static and this lambda holds a reference to a local variable, so the real clock
    // must be put back before the test returns. With a hand-moved clock the durations are exact.
    TRegrasAcesso::Relogio = [&agora] { return agora; };
    TRegrasAcesso r;
    EXPECT_FALSE(r.EtapaCarregamento(3)) << "not loading";
    r.IniciarCarregamento();
    EXPECT_EQ(r.FAnteriorMs, 7000);
    EXPECT_EQ(r.FEtapas[0], eeConcluida);
    EXPECT_EQ(r.FEtapas[1], eeAndamento);
    agora += 4999;
    // Steps are numbered from 1 and the arrays from 0. Entering step 3 closes step 2 with the time
    // since it began: 4999 ms, one short of slow.
    EXPECT_TRUE(r.EtapaCarregamento(3));
    EXPECT_TRUE(r.DetalheCarregamento(QStringLiteral("registrando o terminal")));
    EXPECT_EQ(r.FDuracao[1], 4999);
    EXPECT_EQ(r.FEtapas[1], eeConcluida);
    EXPECT_EQ(r.FEtapas[2], eeAndamento);
    EXPECT_EQ(r.FEtapas[3], eePendente);
    EXPECT_EQ(r.FDetalhe, QStringLiteral("registrando o terminal"));
    agora += 5000;
    r.EtapaCarregamento(4);
    agora += 100;
    // Closes step 4 after 100 ms and returns true because step 3 took 5000 ms. The total is 4999 +
    // 5000 + 100 = 10099 ms, which is 3099 more than the earlier 7000.
    EXPECT_TRUE(r.EncerrarCarregamento()) << "a slow step";
    EXPECT_EQ(r.FEtapas[3], eeConcluida);
    TRegrasAcesso::Relogio = [] { return QDateTime::currentMSecsSinceEpoch(); };

    const QString log = lerLog(QStringLiteral("Acesso"));
    EXPECT_TRUE(log.contains(QStringLiteral("carregamento | etapa 2 Permissões e menus do usuário | 4999 ms")));
    EXPECT_TRUE(log.contains(QStringLiteral("carregamento | etapa 3 Empresa, terminal e avisos | 5000 ms")));
    EXPECT_TRUE(log.contains(QStringLiteral("carregamento | abertura completa | 10099 ms")));
    EXPECT_TRUE(log.contains(QStringLiteral("carregamento | abertura anterior | 7000 ms | diferenca 3099 ms")));
    EXPECT_TRUE(log.contains(QStringLiteral("abertura lenta | Empresa, terminal e avisos | 5000 ms")));
    EXPECT_FALSE(log.contains(QStringLiteral("abertura lenta | Permissões")));
    QSettings ini(pasta + QStringLiteral("/Acesso.ini"), QSettings::IniFormat);
    EXPECT_EQ(ini.value(QStringLiteral("ABERTURA/") + TDados::Getcomputer()).toInt(), 10099);
}

// Keeps the order of LinhasAtualizacao, so a position found in this list also finds the line with
// its colour.
QStringList textos(const TRegrasAcesso &r)
{
    QStringList t;
    for (const auto &l : r.LinhasAtualizacao())
        t << l.Texto;
    return t;
}

TEST_F(RegrasAcessoTest, UpdateFaceListsTheFailuresTheHeadingCounts)
{
    TRegrasAcesso r;
    r.IniciarAtualizacao();
    EXPECT_EQ(r.Atalhos(), QStringList{QStringLiteral("Não feche o sistema até terminar")});
    r.MigIniciar(4);
    EXPECT_TRUE(r.MigPasso(1, 4, QStringLiteral("Tabela X")));
    EXPECT_FALSE(r.MigPasso(2, 4, QStringLiteral("Tabela Y"))) << "repaints at most every 50 ms";
    EXPECT_TRUE(r.MigPasso(4, 4, QStringLiteral("Tabela Z"))) << "the last step always";
    EXPECT_EQ(r.LinhasAtualizacao()[0].Texto, QStringLiteral("Atualização 4 de 4"));
    EXPECT_FALSE(r.MigMensagem(QStringLiteral("INFO"), QStringLiteral("ignorada")));
    // The break and spaces inside each message are collapsed before it is listed. Six of the nine
    // are shown, and the remaining three become the closing count.
    for (int i = 1; i <= 9; ++i)
        r.MigMensagem(QStringLiteral("AVISO"), QStringLiteral("aviso\r\n  %1").arg(i));
    QStringList t = textos(r);
    EXPECT_TRUE(t.contains(QStringLiteral("9 aviso(s) - nada deixou de ser aplicado:")));
    EXPECT_TRUE(t.contains(QStringLiteral("aviso 6")));
    EXPECT_FALSE(t.contains(QStringLiteral("aviso 7")));
    EXPECT_TRUE(t.contains(QStringLiteral("e mais 3 - veja o relatório (F9)")));
    EXPECT_FALSE(r.MigConcluir(0, 9)) << "warnings only: nothing to confirm";
    EXPECT_TRUE(lerLog(QStringLiteral("Acesso")).contains(QStringLiteral("9 aviso(s) na atualizacao do banco - nenhum erro")));

    // An error after the warnings: it is listed under its red heading, before them.
    r.MigMensagem(QStringLiteral("ERRO"), QStringLiteral("unsuccessful metadata update\nTABLE PRODUTO\ntoo many versions"));
    EXPECT_TRUE(r.FMigCompactar);
    EXPECT_EQ(r.FMigTabelaCheia, QStringLiteral("PRODUTO"));
    EXPECT_TRUE(r.MigConcluir(1, 9));
    EXPECT_EQ(r.FModo, mpFalhou);
    EXPECT_EQ(r.Atalhos(), (QStringList{QStringLiteral("Enter|continuar"), QStringLiteral("F10|compactar"), QStringLiteral("F9|relatório")}));
    const auto linhas = r.LinhasAtualizacao();
    t = textos(r);
    const int cabecalho = int(t.indexOf(QStringLiteral("1 falha(s) nesta atualização:")));
    ASSERT_GE(cabecalho, 0);
    EXPECT_EQ(t[cabecalho + 1], QStringLiteral("unsuccessful metadata update TABLE PRODUTO too many versions"));
    EXPECT_EQ(linhas[cabecalho + 1].Cor, linhas[cabecalho].Cor) << "in the heading's red";
    // Errors and warnings share the six places: 1 + 9 = 10 messages, one error and five warnings
    // shown, four left over.
    EXPECT_TRUE(t.contains(QStringLiteral("e mais 4 - veja o relatório (F9)")));
    EXPECT_TRUE(std::any_of(t.begin(), t.end(), [](const QString &x) { return x.startsWith(QStringLiteral("Esta base atingiu o limite")); }));
    EXPECT_TRUE(lerLog(QStringLiteral("Acesso")).contains(QStringLiteral("1 erro(s) e 9 aviso(s) na atualizacao do banco")));
}

} // namespace
