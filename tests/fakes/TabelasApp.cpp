/*
 * Rebuilds the app-side tables, empty, on the given test server. One ordered list of SQL drops the
 * six tables and creates them again, each statement going through ServidorMariaDB::Executar as the
 * administrator.
 */
#include "fakes/TabelasApp.h"

#include <QStringList>

namespace fakes {

bool CriarTabelasApp(ServidorMariaDB &s, QString *erro)
{
    // The drop comes first, and its IF EXISTS lets the first call succeed on a new database. The
    // fk_ columns are plain integers with no foreign key declared, so the server accepts rows that
    // point to missing ones. codigolocal is indexed in pessoa but not unique, so repeated values
    // are accepted.
    const QStringList sql = {
        QStringLiteral("DROP TABLE IF EXISTS orcamento_item, orcamento, pessoa, cidade, produto, vendedor"),
        QStringLiteral("CREATE TABLE pessoa (codigo INT AUTO_INCREMENT PRIMARY KEY, tipo VARCHAR(10), cnpj VARCHAR(20), ie VARCHAR(20), "
                       "fantasia VARCHAR(50), razao VARCHAR(100), endereco VARCHAR(50), numero VARCHAR(10), complemento VARCHAR(50), "
                       "codmun INT, municipio VARCHAR(35), bairro VARCHAR(35), uf VARCHAR(2), cep VARCHAR(8), celular1 VARCHAR(14), "
                       "celular2 VARCHAR(14), isento VARCHAR(1), codigolocal INT, KEY (codigolocal), KEY (cnpj)) ENGINE=InnoDB"),
        QStringLiteral("CREATE TABLE cidade (codigo INT PRIMARY KEY, descricao VARCHAR(35), coduf INT, uf VARCHAR(2)) ENGINE=InnoDB"),
        QStringLiteral("CREATE TABLE produto (codigo INT PRIMARY KEY, descricao VARCHAR(50), tipo VARCHAR(30), codbarra VARCHAR(20), "
                       "referencia VARCHAR(20), unidade VARCHAR(3), pr_custo DECIMAL(10,2), pr_venda DECIMAL(10,2), "
                       "qtd_atual DECIMAL(10,2)) ENGINE=InnoDB"),
        QStringLiteral("CREATE TABLE vendedor (codigo INT PRIMARY KEY, nome VARCHAR(30)) ENGINE=InnoDB"),
        QStringLiteral("CREATE TABLE orcamento (codigo INT AUTO_INCREMENT PRIMARY KEY, data DATE, fk_cliente INT, forma_pagamento VARCHAR(60), "
                       "validade SMALLINT, situacao VARCHAR(1), total DECIMAL(15,2), subtotal DECIMAL(15,2), percentual DECIMAL(15,2), "
                       "desconto DECIMAL(15,2), codigolocal INT, fk_vendedor INT, KEY (situacao)) ENGINE=InnoDB"),
        QStringLiteral("CREATE TABLE orcamento_item (codigo INT AUTO_INCREMENT PRIMARY KEY, fk_orcamento INT, fk_produto INT, "
                       "qtd DECIMAL(15,3), preco DECIMAL(15,2), total DECIMAL(15,2), codigolocal INT, KEY (fk_orcamento)) ENGINE=InnoDB"),
    };
    // Stops at the first failure. MariaDB commits each DROP or CREATE by itself, so earlier
    // statements stay done, and a new call starts over from the drop.
    for (const QString &s1 : sql)
        if (!s.Executar(s1, erro))
            return false;
    return true;
}

} // namespace fakes
