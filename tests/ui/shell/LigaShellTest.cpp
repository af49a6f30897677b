// The shell bound to a data module: its connection, the company of its company query and the
// logged-in user; nothing once the data module is gone.
#include "core/data/Dados.h"
#include "core/access/ui/LigaShell.h"
#include "base/log/Log.h"
#include "tests/support/BancoTeste.h"
#include "ui/shell/ConfigVisual.h"
#include "ui/shell/ContextoShell.h"

#include <gtest/gtest.h>

namespace {

TEST(LigaShell, SegueAConexaoAEmpresaEOUsuarioDoModuloDeDados) {
    TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("liga_shell")));
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("liga_shell"));
    auto dados = std::make_unique<TDados>();
    LigarShellAoDados(*dados);
    EXPECT_EQ(ConexaoDoShell(), nullptr); // not connected yet
    EXPECT_EQ(EmpresaAtual(), 0);

    dados->Conexao.open(banco.params());
    EXPECT_EQ(ConexaoDoShell(), &dados->Conexao);
    dados->Conexao.execute(QStringLiteral(
        "insert into EMPRESA (CODIGO, TIPO, RAZAO, FANTASIA, CNPJ, IE, CEP, ENDERECO, BAIRRO, CIDADE, UF, FONE, "
        "FUNDACAO) values (3, 'MATRIZ', 'LOJA TESTE LTDA', 'LOJA TESTE', '00000000000191', 'ISENTO', '01001000', "
        "'RUA A', 'CENTRO', 'SAO PAULO', 'SP', '1130000000', '2020-01-01')"));
    dados->Conexao.commit();
    EXPECT_EQ(EmpresaAtual(), 0); // company query still closed
    dados->qryEmpresa.Abrir();
    dados->idUsuario = 5;
    EXPECT_EQ(EmpresaAtual(), 3);
    EXPECT_EQ(UsuarioAtual(), 5);

    // the visual settings land on that company's row
    TConfigMenuLateral::DefinirLigado(true);
    EXPECT_EQ(dados->Conexao.scalar(QStringLiteral("select MENU_LATERAL from EMPRESA where CODIGO = 3")).toString(),
              QStringLiteral("S"));
    EXPECT_TRUE(TConfigMenuLateral::Ligado());
    TMenuFavorito::Definir(QStringLiteral("MnProdutos"), true);
    EXPECT_EQ(TMenuFavorito::Lista(), QStringList{QStringLiteral("MnProdutos")});

    dados->qryEmpresa.Fechar();
    EXPECT_EQ(EmpresaAtual(), 0);
    dados->Conexao.close();
    dados.reset();
    EXPECT_EQ(ConexaoDoShell(), nullptr);
    EXPECT_EQ(EmpresaAtual(), 0);
    EXPECT_EQ(UsuarioAtual(), 0);
    ContextoShell = TContextoShell();
}

} // namespace
