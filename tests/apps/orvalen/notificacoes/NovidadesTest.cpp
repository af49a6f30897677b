// What's new: newness by version distance, the menu tags and the item with the count.
#include "apps/orvalen/atualizacao/Versao.h"
#include "apps/orvalen/notificacoes/Novidades.h"
#include "ui/Dialogo.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <gtest/gtest.h>

using namespace notificacoes;

namespace {

// Checks how TMenuNovidades decides which catalogue entries are new, tags their menu items, and
// shows the news item with its count. The fixture installs a sample catalogue and builds a small
// menu bar before each test; a test then sets the installed version and calls the code on that
// menu. Catalogue, version and dialog answers are reached through static or free functions rather
// than through the fixture, so they outlive a test and TearDown resets them. The version must be
// set before tags or counts are read, since the same catalogue gives other results for another
// version.
QList<TNovidadeMenu> CatalogoDeExemplo()
{
    auto e = [](const char *item, const char *versao, TFeitioRelatorio f) {
        TNovidadeMenu n;
        n.Item = QString::fromLatin1(item);
        n.Titulo = n.Item;
        n.Versao = QString::fromLatin1(versao);
        n.Feitio = f;
        return n;
    };
    // Four entries debut in 7.4.6 and three in 7.1.8. MnCurvaABCPainel has no item in the
    // fixture's menu yet still counts, so the total of 4 expected below comes from the catalogue,
    // not from the menu.
    return {e("MnRelDRE", "7.4.6", frPainel), e("MnAuditoriaDRE", "7.4.6", frLista),
            e("MnCurvaABCPainel", "7.4.6", frPainel), e("NovoDashboard1", "7.4.6", frPainel),
            e("MnRelDevolucao", "7.1.8", frLista), e("MnRelProdVendNcm", "7.1.8", frLista),
            e("MnAuditoriaCancelamentos", "7.1.8", frLista)};
}

class Novidades : public ::testing::Test {
protected:
    void SetUp() override
    {
        TMenuNovidades::DefinirCatalogo(CatalogoDeExemplo());
        auto *relatorios = janela.menuBar()->addMenu(QStringLiteral("Relatórios"));
        auto *financeiro = relatorios->addMenu(QStringLiteral("Financeiro"));
        auto item = [&](QMenu *m, const char *nome, const QString &texto) {
            QAction *a = m->addAction(texto);
            // The object name is the key that ties an action to a catalogue entry; the caption is
            // what receives the tag.
            a->setObjectName(QString::fromLatin1(nome));
            return a;
        };
        item(financeiro, "MnRelDRE", QStringLiteral("DRE"));
        // The caption starts with a leftover after the tab, so the tests can show that a new tag
        // replaces it.
        item(financeiro, "MnAuditoriaDRE", QStringLiteral("Auditoria DRE\tvelho"));
        auto *vendas = relatorios->addMenu(QStringLiteral("Vendas"));
        item(vendas, "mnreldevolucao", QStringLiteral("Devoluções")); // names compare without case
        item(vendas, "NovoDashboard1", QStringLiteral("Ticket"));
        auto *ajuda = janela.menuBar()->addMenu(QStringLiteral("Ajuda"));
        item(ajuda, "MnSobre", QStringLiteral("Sobre"));
        separador = ajuda->addSeparator();
        novidades = item(ajuda, "MnNovidadesVersao", QStringLiteral("Novidades desta versão"));
    }
    void TearDown() override
    {
        // Without this reset the next test would start with this catalogue, version and queue of
        // answers.
        TMenuNovidades::DefinirCatalogo({});
        atualizacao::DefinirVersaoPrograma(QString());
        TDialogo::RemoverRespondedor();
    }
    // findChild compares names with case, so a test must spell the name as SetUp did, although
    // AcharItem is looser. An absent item gives an empty string instead of a call on a null
    // pointer.
    QString Texto(const char *nome) { return janela.findChild<QAction *>(QString::fromLatin1(nome), Qt::FindChildrenRecursively) ? TMenuNovidades::AcharItem(janela.menuBar(), QString::fromLatin1(nome))->text() : QString(); }
    QMainWindow janela;
    QAction *separador = nullptr;
    QAction *novidades = nullptr;
};

} // namespace

TEST_F(Novidades, DistanciaMenorQueTresVersoes)
{
    struct Caso { const char *instalada; const char *estreia; bool nova; };
    // With a debut of 7.4.6, 7.4.8 is two versions on and still new, while 7.4.9 is three on and
    // is not. An installed 7.4.5, older than the debut, also counts as new, but 0.0.0 does not. An
    // empty debut is never new, and neither a fourth number nor a leading v changes the result.
    const Caso casos[] = {
        {"7.4.6", "7.4.6", true}, {"7.4.8", "7.4.6", true}, {"7.4.9", "7.4.6", false}, {"7.5.0", "7.4.6", false},
        {"7.4.5", "7.4.6", true}, {"8.0.0", "7.4.6", false}, {"7.4.8", "7.1.8", false}, {"7.4.8", "", false},
        {"0.0.0", "7.4.6", false}, {"7.4.7.99", "v7.4.6", true},
    };
    for (const Caso &c : casos) {
        atualizacao::DefinirVersaoPrograma(QString::fromLatin1(c.instalada));
        EXPECT_EQ(TMenuNovidades::EhNova(QString::fromLatin1(c.estreia)), c.nova) << c.instalada << " " << c.estreia;
    }
    atualizacao::DefinirVersaoPrograma(QStringLiteral("7.4.8"));
    EXPECT_EQ(TMenuNovidades::TotalNovas(), 4);
    EXPECT_EQ(TMenuNovidades::VersaoInstalada(), QStringLiteral("7.4.8"));
}

TEST_F(Novidades, SelosAplicadosDuasVezesFicamUm)
{
    atualizacao::DefinirVersaoPrograma(QStringLiteral("7.4.8"));
    TMenuNovidades::Aplicar(janela.menuBar());
    // The second pass meets captions that already carry a tag and must leave one tag, not two.
    TMenuNovidades::Aplicar(janela.menuBar());
    EXPECT_EQ(Texto("MnRelDRE"), QStringLiteral("DRE\tNOVO"));
    EXPECT_EQ(Texto("MnAuditoriaDRE"), QStringLiteral("Auditoria DRE\tNOVO"));
    EXPECT_EQ(Texto("mnreldevolucao"), QStringLiteral("Devoluções"));
    EXPECT_EQ(Texto("MnSobre"), QStringLiteral("Sobre"));

    // At distance three NOVO goes away: frPanel entries fall back to the Painel tag, while frLista
    // entries return to the bare caption.
    atualizacao::DefinirVersaoPrograma(QStringLiteral("7.4.9"));
    TMenuNovidades::Aplicar(janela.menuBar());
    EXPECT_EQ(Texto("MnRelDRE"), QStringLiteral("DRE\tPainel"));
    EXPECT_EQ(Texto("NovoDashboard1"), QStringLiteral("Ticket\tPainel"));
    EXPECT_EQ(Texto("MnAuditoriaDRE"), QStringLiteral("Auditoria DRE"));

    TMenuNovidades::LimparSelos(janela.menuBar());
    EXPECT_EQ(Texto("MnRelDRE"), QStringLiteral("DRE"));
    EXPECT_EQ(Texto("NovoDashboard1"), QStringLiteral("Ticket"));
}

TEST_F(Novidades, ItemDeNovidadesESeuSeparador)
{
    atualizacao::DefinirVersaoPrograma(QStringLiteral("7.4.6"));
    TMenuNovidades::AjustarItemDeNovidades(novidades);
    // Repeated to show that the count is replaced, not appended a second time.
    TMenuNovidades::AjustarItemDeNovidades(novidades);
    EXPECT_TRUE(novidades->isVisible());
    // The call receives just the item, yet the separator in front of it has to follow its
    // visibility.
    EXPECT_TRUE(separador->isVisible());
    EXPECT_EQ(novidades->text(), QStringLiteral("Novidades desta versão\t(4)"));
    atualizacao::DefinirVersaoPrograma(QStringLiteral("8.0.0"));
    TMenuNovidades::AjustarItemDeNovidades(novidades);
    EXPECT_FALSE(novidades->isVisible());
    EXPECT_FALSE(separador->isVisible());
}

TEST_F(Novidades, JanelaEAberturaDoItemEscolhido)
{
    atualizacao::DefinirVersaoPrograma(QStringLiteral("7.4.6"));
    {
        TFormNovidades f(TMenuNovidades::Novas());
        EXPECT_EQ(f.height(), 660);
        EXPECT_EQ(f.windowTitle(), QStringLiteral("Novidades desta versão"));
    }
    TFormNovidades vazia({});
    EXPECT_EQ(vazia.height(), 120 + 122);

    int abertos = 0;
    QAction *dre = TMenuNovidades::AcharItem(janela.menuBar(), QStringLiteral("MnRelDRE"));
    QObject::connect(dre, &QAction::triggered, [&] { ++abertos; });
    TDialogo::LimparPedidos();
    // Two answers are queued because two of the three calls below end in a message; the first
    // opens the item and asks nothing.
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0), TRespostaDialogo::Botao(0)});
    AbrirNovidadeEscolhida(&janela, QStringLiteral("MnRelDRE"));
    EXPECT_EQ(abertos, 1);
    EXPECT_TRUE(TDialogo::Pedidos().isEmpty());
    // A disabled action stands for a screen the user has no right to: it must give a message and
    // leave the counter at 1.
    dre->setEnabled(false);
    AbrirNovidadeEscolhida(&janela, QStringLiteral("MnRelDRE"));
    AbrirNovidadeEscolhida(&janela, QStringLiteral("MnNaoExiste"));
    EXPECT_EQ(abertos, 1);
    const auto pedidos = TDialogo::Pedidos();
    // Stops the test here if the size is wrong, since the lines below index the list.
    ASSERT_EQ(pedidos.size(), 2);
    EXPECT_EQ(pedidos[0].Titulo, QStringLiteral("Novidades"));
    EXPECT_EQ(pedidos[0].Texto, QStringLiteral("Seu usuário não tem permissão para abrir esta tela."));
}
