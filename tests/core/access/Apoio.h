/*
 * Gives each test a fresh environment and takes it down again afterwards. SetUp writes the
 * settings files, creates the database and starts the data module, and the row helpers then work
 * through that module's connection. Each helper that adds rows commits them itself, so other
 * connections can see the data and tests need no commit of their own after it. Dialogs are
 * answered by a script and recorded, and the free functions let a test look at those records and
 * at the log.
 */
#pragma once
// A program folder with its settings, a migrated database and the data module connected to
// it, plus small helpers to add companies, users, rights and the terminal row.

#include "core/data/Dados.h"
#include "core/access/SenhaUsuario.h"
#include "platform/crypt/Crypt.h"
#include "base/log/Log.h"
#include "tests/support/BancoTeste.h"
#include "base/dialogo/Dialogo.h"

#include <QFile>
#include <gtest/gtest.h>

namespace login_teste {

// Replaces any earlier content. A failed open is recorded as a test failure but leaves only this
// function, so the caller carries on.
inline void escrever(const QString &arquivo, const QByteArray &conteudo)
{
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(conteudo);
}

// A log that was not written gives an empty string, just like an empty one, so a test can check
// for silence without a special case.
inline QString lerLog(const QString &categoria)
{
    QFile f(TLog::Caminho(categoria));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Both title and text must match in full. The search covers every dialog recorded since the list
// was last cleared, not just the latest.
inline bool pediu(const QString &titulo, const QString &texto)
{
    for (const TPedidoDialogo &p : TDialogo::Pedidos())
        if (p.Titulo == titulo && p.Texto == texto)
            return true;
    return false;
}

// Base fixture for tests that need the data module. A derived class that overrides SetUp or
// TearDown must call these, or dados and banco stay null.
class ComBanco : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder takes the test's name, which keeps the files and logs of differently named
        // tests apart.
        pasta = teste::PastaPrograma(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        TLog::DefinirPastaPrograma(pasta);
        escrever(pasta + QStringLiteral("/Padroes.ini"), "[BD]\nSENHA_PADRAO=x\n[Crypt]\nCHAVE=Ab12Cd34Ef56\nINICIO=90\n");
        banco = std::make_unique<teste::Banco>(teste::BancoMigrado(QStringLiteral("login")));
        // Needs the path of the database just created, and must be written before
        // DataModuleCreate, as the fixture opens no connection itself.
        escrever(pasta + QStringLiteral("/Banco.ini"), QStringLiteral("[BD]\nIP=\nPath=%1\n").arg(banco->arquivo()).toUtf8());
        TDialogo::ResponderEmOrdem({});
        dados = std::make_unique<TDados>();
        ASSERT_TRUE(dados->DataModuleCreate());
        // Drops whatever was recorded during start-up, so pediu sees only the dialogs of the test
        // itself.
        TDialogo::LimparPedidos();
    }
    void TearDown() override
    {
        TDialogo::RemoverRespondedor();
        // The data module goes before the database it is connected to. Resetting an empty pointer
        // does nothing, so this also works after a SetUp that stopped halfway.
        dados.reset();
        banco.reset();
    }
    db::Connection &c() { return dados->Conexao; }
    // extra and valores are pasted into the SQL as they are, so each must start with a comma and
    // both must list the same number of entries, such as ", COL" with ", 1". The company query is
    // reopened so that it includes the new row.
    void empresa(int codigo, const QString &fantasia, const QString &extra = QString(), const QString &valores = QString())
    {
        c().execute(QStringLiteral("INSERT INTO EMPRESA (CODIGO, TIPO, RAZAO, FANTASIA, CNPJ, IE, CEP, ENDERECO, BAIRRO, CIDADE, UF, "
                                   "FONE, FUNDACAO%1) VALUES (:C, 'JURÍDICA', :F, :F, '', '', '', '', '', '', 'PA', '', "
                                   "CURRENT_DATE%2)")
                        .arg(extra, valores),
                    {{QStringLiteral("C"), codigo}, {QStringLiteral("F"), fantasia}});
        c().commit();
        dados->qryEmpresa.Fechar();
        dados->qryEmpresa.Abrir();
    }
    // A user whose password is kept as the hash.
    void usuario(int codigo, const QString &login, const QString &senha, bool supervisor, bool ativo = true)
    {
        c().execute(QStringLiteral("INSERT INTO USUARIOS (CODIGO, LOGIN, SENHA, ECAIXA, SENHA_CASO, SUPERVISOR, ATIVO) "
                                   "VALUES (:C, :L, '', 'C', 'N', :S, :A)"),
                    {{QStringLiteral("C"), codigo},
                     {QStringLiteral("L"), login},
                     {QStringLiteral("S"), supervisor ? QStringLiteral("S") : QStringLiteral("N")},
                     {QStringLiteral("A"), ativo ? QStringLiteral("S") : QStringLiteral("N")}});
        c().commit();
        // Comes after the insert, which leaves SENHA empty, because the row must exist before its
        // password can be stored.
        TSenhaUsuario::Gravar(c(), codigo, senha);
    }
    // A user from before the hash: the password scrambled, upper-cased unless sensitive.
    void usuarioAntigo(int codigo, const QString &login, const QString &guardada, bool sensivel, bool supervisor = false)
    {
        // The key has to be set before Crypt is called. The text is scrambled exactly as given:
        // for a user that is not case-sensitive, the caller must pass it already in upper case.
        cripto::definirChave(cripto::lerChave(pasta));
        c().execute(QStringLiteral("INSERT INTO USUARIOS (CODIGO, LOGIN, SENHA, ECAIXA, SENHA_CASO, SUPERVISOR, ATIVO) "
                                   "VALUES (:C, :L, :P, 'C', :K, :S, 'S')"),
                    {{QStringLiteral("C"), codigo},
                     {QStringLiteral("L"), login},
                     {QStringLiteral("P"), cripto::Crypt(QStringLiteral("C"), guardada)},
                     {QStringLiteral("K"), sensivel ? QStringLiteral("S") : QStringLiteral("N")},
                     {QStringLiteral("S"), supervisor ? QStringLiteral("S") : QStringLiteral("N")}});
        c().commit();
    }
    // Returns the column as stored, so a test can see whether the scrambled form has been
    // replaced.
    QString senhaGuardada(int codigo)
    {
        return c().scalar(QStringLiteral("SELECT SENHA FROM USUARIOS WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}}).toString();
    }
    // Can be called again for the same user: MATCHING updates the existing row, so the last value
    // of visualizar wins.
    void direitoCaixa(int usuario, const QString &visualizar)
    {
        c().execute(QStringLiteral("UPDATE OR INSERT INTO TELAS (CODIGO, TELA, NOME) VALUES (50, 'MnVuk', 'Vuk') MATCHING (CODIGO)"));
        c().execute(QStringLiteral("UPDATE OR INSERT INTO PEMISSOES (FKUSUARIO, FKTELA, VISUALIZAR) VALUES (:U, 50, :V) MATCHING (FKUSUARIO, FKTELA)"),
                    {{QStringLiteral("U"), usuario}, {QStringLiteral("V"), visualizar}});
        c().commit();
    }
    // Uses the name of the machine running the test, so the row matches it wherever the test runs.
    void terminal()
    {
        c().execute(QStringLiteral("INSERT INTO VENDAS_TERMINAIS (NOME, VELOCIDADE) VALUES (:N, 9600)"),
                    {{QStringLiteral("N"), TDados::Getcomputer()}});
        c().commit();
    }
    // The code also serves as the batch number: caixaAberto(3, 2) opens till 3 with batch 3 for
    // user 2.
    void caixaAberto(int codigo, int usuario)
    {
        c().execute(QStringLiteral("INSERT INTO CONTAS (CODIGO, ID_USUARIO, SITUACAO, LOTE) VALUES (:C, :U, 'A', :C)"),
                    {{QStringLiteral("C"), codigo}, {QStringLiteral("U"), usuario}});
        c().commit();
    }

    QString pasta;
    std::unique_ptr<teste::Banco> banco;
    std::unique_ptr<TDados> dados;
};

} // namespace login_teste
