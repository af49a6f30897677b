/*
 * Creates the database, stores the company and points the three ContextoShell callbacks at its own
 * members until it is destroyed. The context is global, so keep one instance alive at a time.
 */
#pragma once
// A migrated test database bound to the window shell's context, with one company (CODIGO 1).

#include "tests/support/BancoTeste.h"
#include "ui/shell/ContextoShell.h"

#include <QDate>
#include <memory>

struct BancoDoShell {
    teste::Banco banco;
    std::unique_ptr<db::Connection> conexao;
    // Read by the callback at each call, so a test can switch company midway; the same holds for
    // usuario.
    int empresa = 1;
    int usuario = 7;

    explicit BancoDoShell(const QString &nome) : banco(teste::BancoMigrado(nome)), conexao(banco.conectar()) {
        conexao->execute(QStringLiteral(
            "insert into EMPRESA (CODIGO, TIPO, RAZAO, FANTASIA, CNPJ, IE, CEP, ENDERECO, BAIRRO, CIDADE, UF, FONE, "
            "FUNDACAO) values (1, 'MATRIZ', 'LOJA TESTE LTDA', 'LOJA TESTE', '00000000000191', 'ISENTO', '01001000', "
            "'RUA A', 'CENTRO', 'SAO PAULO', 'SP', '1130000000', '2020-01-01')"));
        conexao->commit();
        ContextoShell.Conexao = [this] { return conexao.get(); };
        ContextoShell.Empresa = [this] { return empresa; };
        ContextoShell.Usuario = [this] { return usuario; };
    }
    ~BancoDoShell() {
        // Reset first, since the callbacks capture this object and hand out its connection.
        ContextoShell = TContextoShell();
        conexao->close();
    }
};
