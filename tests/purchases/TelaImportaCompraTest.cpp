// The purchase folder import's screen: choosing the folder, the list, a run's errors and summary.
#include "purchases/ui/FrmImportaCompra.h"

#include "catalogue/DMEstoque.h"
#include "fakes/AmostraNotaFornecedor.h"
#include "tests/core/cash/Apoio.h"

#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using apoio::D;
using apoio::inserir;

// Runs the folder import screen against real files in a temporary folder: one note addressed to
// the company, one addressed to another CNPJ and one text file. The test picks the folder,
// processes the list, removes the failing file and processes again, so each stage depends on what
// the one before left in the list and the database. Dialog answers are queued before each call
// that asks something, and the recorded requests are then checked.
class TelaImportaCompra : public apoio::Fixture {
protected:
    void SetUp() override
    {
        apoio::Fixture::SetUp();
        c().execute(QStringLiteral("UPDATE EMPRESA SET CCLASSTRIB = '000001', CST_IBS_CBS = '000', CSOSN = '102', CST_SAIDA = '49', "
                                   "CFOP = '5102' WHERE CODIGO = 1"));
        inserir(c(), QStringLiteral("IBPT"), {{"CODIGO", "22021000"}, {"TIPO", "0"}, {"NACIONALFEDERAL", "10.00"}});
        c().commit();
        estoque = std::make_unique<TDMEstoque>(*dados);
        ASSERT_TRUE(pastaXml.isValid());
        // Builds a note for the company's own CNPJ with one item, 6 units at 1.50. Only the number
        // varies, so each file is a distinct note.
        auto boa = [](qint64 numero) {
            fakes::NotaFornecedor n;
            n.cnpjDestinatario = QStringLiteral("12345678000190");
            n.numero = numero;
            fakes::ItemNotaFornecedor i;
            i.xProd = QStringLiteral("AGUA MINERAL 500ML");
            i.qCom = D("6");
            i.vUnCom = D("1.50");
            i.pICMS = D("12");
            n.itens.push_back(i);
            return n;
        };
        escrever(QStringLiteral("a.xml"), fakes::notaFornecedor(boa(1)));
        auto outra = boa(2);
        // The foreign CNPJ is what makes b.xml fail, while its contents are otherwise as good as
        // those of a.xml.
        outra.cnpjDestinatario = QStringLiteral("99888777000166");
        escrever(QStringLiteral("b.xml"), fakes::notaFornecedor(outra));
        escrever(QStringLiteral("c.txt"), "nada");
    }
    void TearDown() override
    {
        // The stock module was built on *dados, so it has to go before the base fixture is torn
        // down.
        estoque.reset();
        apoio::Fixture::TearDown();
    }
    // The file is closed, and its data flushed, when f goes out of scope, so the screen can read
    // it straight away.
    void escrever(const QString &nome, const QByteArray &xml)
    {
        QFile f(pastaXml.filePath(nome));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(xml);
    }
    std::unique_ptr<TDMEstoque> estoque;
    QTemporaryDir pastaXml;
};

TEST_F(TelaImportaCompra, PastaListadaErrosDeUmaExecucaoSoEResumo)
{
    TfrmImportaCompra f(*dados, *estoque);
    QString escolhido;
    // Captures the variable by reference: assigning escolhido later changes what the next choice
    // returns, and while it is empty it stands for a cancelled choice.
    f.EscolherArquivo = [&] { return escolhido; };
    // No file chosen: "Arquivo inválido!" and the list as it was.
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1), TRespostaDialogo::Botao(0)});
    f.ImportarTodos();
    EXPECT_EQ(f.memLista->count(), 0);
    ASSERT_FALSE(TDialogo::Pedidos().isEmpty());
    EXPECT_EQ(TDialogo::Pedidos().last().Texto, QStringLiteral("Arquivo inválido!"));
    // A file of the folder chosen: the folder's XML files are listed.
    escolhido = pastaXml.filePath(QStringLiteral("a.xml"));
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1)});
    f.ImportarTodos();
    // Two entries, a.xml and b.xml; c.txt is filtered out. The path field receives the folder, not
    // the chosen file.
    ASSERT_EQ(f.memLista->count(), 2);
    EXPECT_EQ(f.edtNumero->text(), pastaXml.path());

    // Forgets the earlier dialogs so that the checks on the last request can only see this run.
    TDialogo::LimparPedidos();
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});
    f.Processar();
    ASSERT_EQ(f.ListBoxErro->count(), 1);
    // An error line is the file name, a bar and the reason. The good file was still imported, so
    // one failure does not stop the run.
    EXPECT_TRUE(f.ListBoxErro->item(0)->text().startsWith(QStringLiteral("b.xml|A nota é destinada a outro CNPJ")));
    EXPECT_TRUE(f.Button1->isEnabled());
    ASSERT_FALSE(TDialogo::Pedidos().isEmpty());
    EXPECT_EQ(TDialogo::Pedidos().last().Titulo, QStringLiteral("Importação com falhas"));
    EXPECT_TRUE(TDialogo::Pedidos().last().Texto.startsWith(QStringLiteral("1 arquivo(s) importado(s) e 1 com falha.")));

    // The bad file taken off the list (Delete) and the folder run again: a clean error tab.
    f.memLista->setCurrentRow(1);
    f.memLista->item(1)->setSelected(true);
    f.memLista->setFocus();
    // Deleting a QListWidgetItem also takes it out of its list, which leaves a.xml alone.
    qDeleteAll(f.memLista->selectedItems());
    ASSERT_EQ(f.memLista->count(), 1);
    TDialogo::LimparPedidos();
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});
    f.Processar();
    // A new run starts with an empty error list. The note in a.xml was stored by the first run, so
    // it counts as already registered, neither imported again nor failed.
    EXPECT_EQ(f.ListBoxErro->count(), 0);
    EXPECT_EQ(TDialogo::Pedidos().last().Titulo, QStringLiteral("Pronto"));
    EXPECT_EQ(TDialogo::Pedidos().last().Texto,
              QStringLiteral("0 arquivo(s) importado(s). 1 já registrado(s) antes, deixado(s) como estava(m)."));

    // A folder typed in "Caminho" (with a trailing separator) is listed when the field is left.
    f.memLista->clear();
    f.edtNumero->setText(pastaXml.path() + u'/');
    // Calls the handler directly, so no focus change is needed. It strips the trailing separator
    // and fills the emptied list again.
    f.SaiuDoCaminho();
    EXPECT_EQ(f.edtNumero->text(), pastaXml.path());
    EXPECT_EQ(f.memLista->count(), 2);
}

} // namespace
