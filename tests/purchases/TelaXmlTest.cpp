// The goods-entry screen: counters, reading a file, row colours, rights on the product register
// and finishing into the purchase form.
#include "purchases/ui/FrmXml.h"

#include "purchases/ui/FrmGradeEntrada.h"
#include "ui/shell/GradeBS.h"

#include "catalogue/DMEstoque.h"
#include "fakes/AmostraNotaFornecedor.h"
#include "tests/core/cash/Apoio.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMap>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTemporaryDir>

namespace {

using apoio::D;
using apoio::inserir;

class TelaXml : public apoio::Fixture {
protected:
    void SetUp() override
    {
        apoio::Fixture::SetUp();
        estoque = std::make_unique<TDMEstoque>(*dados);
        fakes::NotaFornecedor n;
        n.cnpjDestinatario = QStringLiteral("12345678000190");
        for (const auto &[cod, desc, un] : {std::tuple{"A1", "AGUA MINERAL 500ML", "UN"}, std::tuple{"B2", "REFRIGERANTE 2L CX/0006/UN", "CX"},
                                            std::tuple{"C3", "SUCO UVA 1L", "UN"}}) {
            fakes::ItemNotaFornecedor i;
            i.cProd = QString::fromUtf8(cod);
            i.xProd = QString::fromUtf8(desc);
            i.uCom = QString::fromUtf8(un);
            i.qCom = D("2");
            i.vUnCom = D("10.00");
            n.itens.push_back(i);
        }
        arquivo = dir.filePath(QStringLiteral("nota.xml"));
        QFile f(arquivo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(fakes::notaFornecedor(n));
        f.close();
        inserir(c(), QStringLiteral("PRODUTO"), {{"CODIGO", 9}, {"EMPRESA", 1}, {"DESCRICAO", "AGUA"}, {"QTD_ATUAL", D("0")}, {"SERVICO", "N"},
                                                 {"COMPOSICAO", "N"}, {"GRADE", "N"}});
        c().commit();
        TFrmXml::OnEscolherArquivo = [this] { return arquivo; };
    }
    void TearDown() override
    {
        TFrmXml::OnEscolherArquivo = {};
        TFrmXml::OnAbrirCompra = {};
        estoque.reset();
        apoio::Fixture::TearDown();
    }
    QTemporaryDir dir;
    QString arquivo;
    std::unique_ptr<TDMEstoque> estoque;
};

TEST_F(TelaXml, ContadoresCoresPermissaoEFinalizacao)
{
    TFrmXml f(*dados, *estoque);
    f.show();
    EXPECT_EQ(f.lblItens->text(), QStringLiteral("0"));
    EXPECT_EQ(f.lblSemVinculo->text(), QStringLiteral("0"));
    EXPECT_TRUE(f.lblSemVinculo->styleSheet().contains(QStringLiteral("#198754")));

    f.Importar();
    EXPECT_EQ(f.lblItens->text(), QStringLiteral("3"));
    EXPECT_EQ(f.lblSemVinculo->text(), QStringLiteral("3"));
    EXPECT_TRUE(f.lblSemVinculo->styleSheet().contains(QStringLiteral("#DC3545")));
    // The rows reach the view (its row headers), each of a visible height.
    EXPECT_EQ(f.grade->verticalHeader()->count(), 3);
    EXPECT_GT(f.grade->rowHeight(0), 0);
    EXPECT_EQ(f.Texto(1, TFrmXml::cUnid), QStringLiteral("6,00"));
    EXPECT_EQ(f.Fundo(1), QColor(QStringLiteral("#CFF4FC")));   // factor deduced
    EXPECT_FALSE(f.Fundo(0).isValid());
    // The supplier's side and the note's totals in the bottom tabs.
    EXPECT_EQ(f.modeloDetalhe->rowCount(), 3);
    EXPECT_EQ(f.modeloDetalhe->data(f.modeloDetalhe->index(1, 5), Qt::EditRole).toString(), QStringLiteral("REFRIGERANTE 2L CX/0006/UN"));
    EXPECT_EQ(f.modeloDetalhe->data(f.modeloDetalhe->index(1, 7), Qt::EditRole).toString(), QStringLiteral("CX"));
    EXPECT_EQ(f.abas->tabText(0), QStringLiteral("Detalhes Itens - Fornecedor"));
    EXPECT_EQ(f.abas->tabText(1), QStringLiteral("Totais"));
    EXPECT_EQ(f.lblTotais[5]->text(), QStringLiteral("60,00"));
    EXPECT_EQ(f.lblNota->text(), QStringLiteral("1000"));

    // A second F2 asks before replacing the note.
    TDialogo::LimparPedidos();
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1)});
    f.Importar();
    ASSERT_FALSE(TDialogo::Pedidos().isEmpty());
    EXPECT_EQ(TDialogo::Pedidos().first().Texto, QStringLiteral("Deseja Importar Novo XML?"));

    // A linked row double-clicked without the right to edit products.
    for (const auto &l : f.Regras().Linhas())
        f.Regras().Vincular(l.Codigo, 9);
    f.Recarregar();
    EXPECT_EQ(f.lblSemVinculo->text(), QStringLiteral("0"));
    TDialogo::LimparPedidos();
    f.IrPara(0, 1);
    f.AbrirCadastroDoProduto();
    ASSERT_FALSE(TDialogo::Pedidos().isEmpty());
    EXPECT_EQ(TDialogo::Pedidos().last().Titulo, QStringLiteral("Permissão negada"));

    int aberta = 0;
    TFrmXml::OnAbrirCompra = [&](TDados &, TDMEstoque &, int compra, const db::Decimal &, QWidget *) { aberta = compra; };
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1), TRespostaDialogo::Botao(1), TRespostaDialogo::Botao(1)});
    f.Finalizar();
    EXPECT_GT(aberta, 0);
    EXPECT_EQ(c().scalar(QStringLiteral("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = 9")).value<db::Decimal>(), D("16"));
    c().commit();
}

// The group and unit drop-downs post the chosen code and show its name; a product found by the
// search that keeps variants asks its variant row, which the finishing moves.
TEST_F(TelaXml, ListasDoGridEGradeDoProdutoPesquisado)
{
    inserir(c(), QStringLiteral("GRUPO"), {{"CODIGO", 7}, {"DESCRICAO", "BEBIDAS"}});
    inserir(c(), QStringLiteral("UNIDADE"), {{"CODIGO", "FD"}, {"DESCRICAO", "FARDO"}});
    inserir(c(), QStringLiteral("PRODUTO"), {{"CODIGO", 20}, {"EMPRESA", 1}, {"DESCRICAO", "CAMISETA"}, {"QTD_ATUAL", D("0")}, {"SERVICO", "N"},
                                             {"COMPOSICAO", "N"}, {"GRADE", "S"}});
    inserir(c(), QStringLiteral("PRODUTO_GRADE"), {{"CODIGO", 31}, {"FK_PRODUTO", 20}, {"TAMANHO", "M"}, {"QTD", D("1")}});
    c().commit();
    TFrmXml f(*dados, *estoque);
    f.show();
    f.Importar();
    ASSERT_EQ(f.modelo->rowCount(), 3);
    const QStringList grupos = f.grade->Coluna(QStringLiteral("FK_GRUPO"))->PickList();
    EXPECT_TRUE(grupos.contains(QStringLiteral("BEBIDAS")));
    EXPECT_TRUE(f.grade->Coluna(QStringLiteral("UND_S"))->PickList().contains(QStringLiteral("FARDO")));
    f.Digitar(0, TFrmXml::cGrupo, QStringLiteral("7"));
    QCoreApplication::processEvents();
    f.Recarregar();
    EXPECT_EQ(f.Texto(0, TFrmXml::cGrupo), QStringLiteral("BEBIDAS"));
    EXPECT_EQ(c().scalar(QStringLiteral("SELECT FK_GRUPO FROM XML_DETAIL WHERE CODIGO = :C"), {{QStringLiteral("C"), f.Regras().Linhas()[0].Codigo}}).toInt(), 7);
    c().commit();
    f.Digitar(2, TFrmXml::cUn, QStringLiteral("FD"));
    QCoreApplication::processEvents();
    f.Recarregar();
    EXPECT_EQ(f.Texto(2, TFrmXml::cUn), QStringLiteral("FARDO"));

    int perguntado = 0;
    TFrmGradeEntrada::OnEscolher = [&](int produto) {
        perguntado = produto;
        return 31;
    };
    TFrmXml::OnPesquisarProduto = [](TDados &, const QString &, int &, db::Decimal &) { return 20; };
    f.IrPara(1, 0);
    f.Pesquisar();
    EXPECT_EQ(perguntado, 20);
    EXPECT_EQ(f.Regras().Linha(f.Regras().Linhas()[1].Codigo).Grade, 31);
    // A product without variants is not asked.
    perguntado = 0;
    TFrmXml::OnPesquisarProduto = [](TDados &, const QString &, int &, db::Decimal &) { return 9; };
    f.IrPara(0, 0);
    f.Pesquisar();
    EXPECT_EQ(perguntado, 0);
}

// The operator's answers count for the note: a refused description clean-up is not asked again
// when finishing, and the note's margin (the company has none) is asked by "Cad. Todos" once.
TEST_F(TelaXml, LimpezaRecusadaEMargemDaNotaPerguntadasUmaVez)
{
    inserir(c(), QStringLiteral("PRODUTO"), {{"CODIGO", 10}, {"EMPRESA", 1}, {"DESCRICAO", "REFRIGERANTE 2L CX/0006/UN"}, {"QTD_ATUAL", D("0")},
                                             {"SERVICO", "N"}, {"COMPOSICAO", "N"}, {"GRADE", "N"}});
    inserir(c(), QStringLiteral("GRUPO"), {{"CODIGO", 7}, {"DESCRICAO", "BEBIDAS"}});
    c().execute(QStringLiteral("UPDATE EMPRESA SET LUCRO_PADRAO = 0 WHERE CODIGO = 1"));
    // the company's IBS/CBS class for new products, which registering the note's products needs
    if (c().scalar(QStringLiteral("SELECT COUNT(*) FROM CCLASSTRIB_OFICIAL WHERE CCLASSTRIB = '000001'")).toInt() == 0)
        inserir(c(), QStringLiteral("CCLASSTRIB_OFICIAL"), {{"CCLASSTRIB", "000001"}, {"CST_IBSCBS", "000"}, {"DINIVIG", QDate(2026, 1, 1)}});
    c().execute(QStringLiteral("UPDATE EMPRESA SET CCLASSTRIB = '000001' WHERE CODIGO = 1"));
    c().commit();
    QMap<QString, int> perguntas;
    TDialogo::DefinirRespondedor([&](const TPedidoDialogo &p) {
        ++perguntas[p.Titulo];
        if (p.Titulo == QStringLiteral("Ajustar a descrição dos produtos"))
            return TRespostaDialogo::Botao(0);   // "Manter como está"
        if (p.Titulo == QStringLiteral("Margem de lucro da nota"))
            return TRespostaDialogo::Digitar(QStringLiteral("25"));
        if (p.Titulo == QStringLiteral("Produto com a mesma descrição"))
            return TRespostaDialogo::Botao(2);   // "Vincular todos"
        return TRespostaDialogo::Botao(p.Opcoes.isEmpty() ? 0 : p.Padrao);
    });
    TFrmXml f(*dados, *estoque);
    f.show();
    f.Importar();
    EXPECT_EQ(perguntas.value(QStringLiteral("Ajustar a descrição dos produtos")), 1);
    const auto linhas = f.Regras().Linhas();
    ASSERT_EQ(linhas.size(), 3u);
    EXPECT_EQ(linhas[1].Produto, 10);   // linked by its description, still the supplier's text

    // Twice "Cad. Todos": the margin is asked the first time only, and goes to every row.
    f.Regras().AplicarGrupoEmTodosSemGrupo(7);
    f.CadastrarTodos();
    f.CadastrarTodos();
    EXPECT_EQ(perguntas.value(QStringLiteral("Margem de lucro da nota")), 1);
    EXPECT_EQ(f.Regras().MargemDaNota, D("25"));
    EXPECT_EQ(f.Regras().Linha(linhas[1].Codigo).PrSugestao, D("25.00"));

    for (const auto &l : f.Regras().Linhas())
        if (l.Produto <= 0)
            f.Regras().Vincular(l.Codigo, 9);
    f.Recarregar();
    EXPECT_EQ(f.lblSemVinculo->text(), QStringLiteral("0"));
    // Without the refusal the clean-up would have something to ask.
    ASSERT_TRUE(f.Regras().DescricaoRecusada);
    f.Regras().DescricaoRecusada = false;
    ASSERT_FALSE(f.Regras().PropostasDescricao().empty());
    f.Regras().DescricaoRecusada = true;
    int aberta = 0;
    TFrmXml::OnAbrirCompra = [&](TDados &, TDMEstoque &, int compra, const db::Decimal &, QWidget *) { aberta = compra; };
    f.Finalizar();
    TDialogo::RemoverRespondedor();
    EXPECT_GT(aberta, 0);
    EXPECT_EQ(perguntas.value(QStringLiteral("Ajustar a descrição dos produtos")), 1);
}

} // namespace
