// The goods-entry screen: counters, reading a file, row colours, rights on the product register
// and finishing into the purchase form.
#include "purchases/ui/FrmXml.h"

#include "catalogue/DMEstoque.h"
#include "fakes/AmostraNotaFornecedor.h"
#include "tests/core/cash/Apoio.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTableWidget>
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
    EXPECT_EQ(f.grade->item(1, TFrmXml::cUnid)->text(), QStringLiteral("6,00"));
    EXPECT_EQ(f.grade->item(1, 0)->background().color(), QColor(QStringLiteral("#CFF4FC")));   // factor deduced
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
    f.grade->setCurrentCell(0, 1);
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

} // namespace
