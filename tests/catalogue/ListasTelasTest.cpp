// The product list, small register and price table screens, offscreen, the dialog service
// answered here.
#include "base/dialogo/Autorizacao.h"
#include "base/dialogo/Dialogo.h"
#include "catalogue/ui/FrmCadastrosCatalogo.h"
#include "catalogue/ui/FrmProdutos.h"
#include "catalogue/ui/FrmTabelaPreco.h"
#include "platform/reports/Relatorio.h"
#include "tests/catalogue/Apoio.h"
#include "ui/shell/ContextoShell.h"
#include "ui/shell/GradeBS.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>

using namespace catalogo_teste;

namespace {

// Fixture for the screen tests. It points the shell's connection and company, the dialog service
// and the report preview at itself, so a screen runs without a person; a test then reads back the
// last dialog with ultimo, the preview count in previas, and the tables. When a question offers no
// "Sim", indexOf gives -1 and the responder falls back to button 0.
class TelasListas : public BaseBanco {
protected:
    void SetUp() override
    {
        BaseBanco::SetUp();
        // Detail rows go before their masters (LOG_DETALHE before LOG_MASTER, PEMISSOES before
        // TELAS), so a foreign key between them cannot refuse the delete.
        for (const char *t : {"GRUPO", "TABELA_PRECO_PROD_DETALHE", "TABELA_PRECO", "LOG_DETALHE", "LOG_MASTER", "PEMISSOES", "TELAS"})
            c().execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
        c().commit();
        dados->idUsuario = 1;
        dados->eSupervisor = true;
        int n = 0;
        for (const char *tela : {"MnGrupo", "MnProdutos", "MnTabelaPreco"}) {
            // The same number is the screen's CODIGO and the permission's FKTELA, and FKUSUARIO 1
            // matches idUsuario above; the three have to agree for the user to hold the rights.
            ++n;
            sql(QStringLiteral("INSERT INTO TELAS (CODIGO, TELA) VALUES (%1, '%2')").arg(n).arg(QLatin1String(tela)));
            sql(QStringLiteral("INSERT INTO PEMISSOES (FKUSUARIO, FKTELA, VISUALIZAR, EDITAR, INCLUIR, EXCLUIR) VALUES (1, %1, 'S', 'S', 'S', 'S')").arg(n));
        }
        ContextoShell.Conexao = [this] { return &dados->Conexao; };
        // Read from dados at each call, so after a company switch in mid-test the shell reports
        // the new company.
        ContextoShell.Empresa = [this] { return dados->idEmpresa; };
        // "Sim" to every question, "Entendi" to every message.
        TDialogo::DefinirRespondedor([](const TPedidoDialogo &p) { return TRespostaDialogo::Botao(std::max(0, int(p.Opcoes.indexOf(QStringLiteral("Sim"))))); });
        TDialogo::LimparPedidos();
        relatorio::TRelatorio::Visualizar = [this](const relatorio::TRelatorio &, QWidget *, const QString &) { ++previas; };
        // Starting with an empty Relatorio folder means a report model is absent until modelo()
        // copies it, which the missing-file check depends on.
        QDir(TLog::PastaPrograma()).removeRecursively();
        QDir().mkpath(QDir(TLog::PastaPrograma()).filePath(QStringLiteral("Relatorio")));
    }
    void TearDown() override
    {
        // These hooks are static and outlive the test. The preview lambda holds this fixture, and
        // a registered action may hold locals of a test body that has already ended.
        TDialogo::RemoverRespondedor();
        TDialogo::LimparPedidos();
        TAutorizacaoSupervisor::Instalar(nullptr);
        relatorio::TRelatorio::Visualizar = nullptr;
        TAcoesListaProdutos::Limpar();
        BaseBanco::TearDown();
    }
    void modelo(const char *m)
    {
        // QFile::copy does not overwrite an existing file; SetUp has emptied the folder, so the
        // target name is free.
        QFile::copy(QStringLiteral(VAREJO_RELATORIOS) + QLatin1Char('/') + QLatin1String(m),
                    QDir(TLog::PastaPrograma()).filePath(QStringLiteral("Relatorio/")) + QLatin1String(m));
    }
    // Gives the text of the newest dialog and, on request, its title. With no dialog recorded it
    // returns an empty text and leaves titulo as it was.
    QString ultimo(QString *titulo = nullptr)
    {
        const auto p = TDialogo::Pedidos();
        if (p.isEmpty())
            return QString();
        if (titulo)
            *titulo = p.last().Titulo;
        return p.last().Texto;
    }
    int previas = 0;
};

TEST_F(TelasListas, RegistroVazioNaoImprimeEModeloAusenteDizOCaminho)
{
    modelo("RelGrupo.xml");
    TfrmCadastroCatalogo f(*dados, cadastros_catalogo::TTipoCadastro::Grupo);
    f.show();
    // The model file is already in place, so the empty register is what stops this print.
    f.Imprimir();
    QString titulo;
    EXPECT_EQ(ultimo(&titulo), QStringLiteral("Informações não encontradas!"));
    EXPECT_EQ(titulo, QStringLiteral("Nada encontrado"));
    EXPECT_EQ(previas, 0);
    f.Novo();
    // Typed in lower case on purpose: the row read back below is in capitals.
    f.Nome()->setText(QStringLiteral("bebidas"));
    f.Gravar();
    EXPECT_FALSE(f.NaEntrada());
    EXPECT_EQ(valor(QStringLiteral("SELECT DESCRICAO FROM GRUPO WHERE EMPRESA = 1")).toString(), QStringLiteral("BEBIDAS"));
    f.Imprimir();
    EXPECT_EQ(previas, 1);

    // The price tables' report missing: its own words and the path.
    TfrmTabelaPreco t(*dados);
    t.Novo();
    t.FEdtDescricao->setText(QStringLiteral("ATACADO"));
    // The comma is the decimal sign: 12.5% off R$ 100,00 leaves the R$ 87,50 of the sentence.
    t.FEdtTaxa->setText(QStringLiteral("-12,5"));
    EXPECT_EQ(t.FLblEfeito->text(),
              QStringLiteral("DESCONTO de 12,5% no preço de cada item — produto de R$ 100,00 sai por R$ 87,50 para os clientes desta tabela."));
    t.Gravar();
    EXPECT_FALSE(t.Editando());
    t.Imprimir();
    // Start and end are compared separately because the folder between them depends on where the
    // program runs.
    EXPECT_TRUE(ultimo().startsWith(QStringLiteral("Não encontrei o arquivo do relatório:\r\n"))) << ultimo().toStdString();
    EXPECT_TRUE(ultimo().endsWith(QStringLiteral("RelTabelaPreco.xml")));
    modelo("RelTabelaPreco.xml");
    t.Imprimir();
    // One preview came from the group register and one from this screen; the attempt without a
    // model added none.
    EXPECT_EQ(previas, 2);
}

TEST_F(TelasListas, ListaDeProdutosBuscaContagemAcoesEEmpresa)
{
    produto({1});
    produto({2});
    // The second company gives the company grid a row 1 to select further down.
    inserirMinimo(c(), QStringLiteral("EMPRESA"), {{QStringLiteral("CODIGO"), 2}, {QStringLiteral("FANTASIA"), QStringLiteral("FILIAL")}});
    TfrmProdutos f(*dados);
    f.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.Modelo()->rowCount(), 2);
    EXPECT_EQ(f.FLbContagem->text(), QStringLiteral("2 produtos ativos na lista"));
    EXPECT_EQ(f.FCartaoTotal->Numero(), QStringLiteral("2"));
    EXPECT_EQ(f.ColunasBloqueadas(), QStringLiteral("QTD_FISCAL"));
    empresa(QStringLiteral("EXIBE_ESTOQUE_FISCAL"), QStringLiteral("S"));
    EXPECT_EQ(f.ColunasBloqueadas(), QString());

    // A code column with "12A" pasted.
    f.OrdenarPor(QStringLiteral("CODIGO"));
    f.edtLoc->setText(QStringLiteral("12A"));
    f.Pesquisar();
    QString titulo;
    EXPECT_TRUE(ultimo(&titulo).startsWith(QStringLiteral("A coluna Código procura por código exato, e '12A' não serve.")));
    EXPECT_EQ(titulo, QStringLiteral("Pesquisa não entendida"));
    f.edtLoc->setText(QStringLiteral("2"));
    f.Pesquisar();
    QCoreApplication::processEvents();
    // The singular text leaves out "ativos", although the list still shows active products.
    EXPECT_EQ(f.FLbContagem->text(), QStringLiteral("1 produto na lista"));

    // Actions: an unregistered one is said unavailable; a registered one gets the product.
    TDialogo::LimparPedidos();
    f.Executar(TAcaoProduto::Novo);
    EXPECT_EQ(ultimo(), QStringLiteral("Esta tela ainda não está disponível nesta versão."));
    int aberto = 0;
    // The search above left product 2 as the one row, so both the context and the dataset behind
    // it must stand on code 2.
    TAcoesListaProdutos::Registrar(TAcaoProduto::Alterar, [&](const TContextoAcaoProduto &ctx) {
        aberto = ctx.Produto;
        EXPECT_EQ(ctx.Dados->qryProdutos->inteiro(QStringLiteral("CODIGO")), 2);
    });
    f.Executar(TAcaoProduto::Alterar);
    // Starting from 0, aberto also proves that the action ran; without it the check inside the
    // lambda could be skipped unnoticed.
    EXPECT_EQ(aberto, 2);

    // A click on "Empresas" only picks the target; switching needs a supervisor.
    f.MostrarPagina(2);
    f.DBGrid3->selectRow(1);
    EXPECT_EQ(f.EmpresaEscolhida(), 2);
    EXPECT_EQ(dados->idEmpresa, 1);
    dados->eSupervisor = false;
    // With eSupervisor off, the installed function decides: a refusal leaves company 1 in use, an
    // approval moves to 2.
    TAutorizacaoSupervisor::Instalar([](const QString &) { return false; });
    f.UsarEmpresaEscolhida();
    EXPECT_EQ(dados->idEmpresa, 1);
    TAutorizacaoSupervisor::Instalar([](const QString &) { return true; });
    f.UsarEmpresaEscolhida();
    EXPECT_EQ(dados->idEmpresa, 2);
    // Two attempts, one log row: the refused switch is not recorded.
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM LOG_MASTER WHERE OPERACAO = 'TROCA DE EMPRESA'")).toInt(), 1);
}

} // namespace
