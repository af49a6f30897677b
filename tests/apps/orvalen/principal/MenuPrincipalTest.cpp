// The main menu as data, and opening its screens: modal or one tab per screen, the rights key
// always the item's own (or the one the menu names), the training link and another operator's
// open drawer.

#include "apps/orvalen/principal/AberturaTelas.h"
#include "apps/orvalen/principal/FrmPrincipal.h"
#include "apps/orvalen/principal/MenuPrincipal.h"
#include "apps/orvalen/notificacoes/Notificacoes.h"
#include "ui/shell/Sidebar.h"
#include "tests/core/access/Apoio.h"

#include <QAction>
#include <QMenuBar>
#include <gtest/gtest.h>

using namespace notificacoes;

namespace {

struct Linha {
    // Item is the name given to ItemDoMenu. Classe is an empty string, not null, for the sampled
    // modes that have no form class (Especial, Programa, Comando, Relatorio), because it is
    // compared through QString::fromLatin1.
    const char *Item, *Classe;
    TModoAbertura Modo;
    const char *Chave; // rights key the opened screen reads
};

// A sample of every kind of row: own key, shared key, no key in the design, tab and modal.
const Linha amostra[] = {
    {"MnContatos", "TfrmPessoas", TModoAbertura::Aba, "MnPessoas"},
    {"MnProdutos", "TfrmProdutos", TModoAbertura::Aba, "MnProdutos"},
    {"MnBalanca", "TfrmBalanca", TModoAbertura::Modal, "MnBalanca"},
    {"RepasseNCmPorGrupo1", "TFrmRepasseNCM", TModoAbertura::Aba, "MnRepasseNCM"},
    {"ImpressoEtiquetasFortes1", "TfrmEtiquetasForts", TModoAbertura::Modal, "MnEtiquetaForts"},
    {"DocumentosFiscaisEmitidos1", "TFrmdfe", TModoAbertura::Aba, "MnNFe"},
    {"abelaClassificacaoFiscal1", "Tfrmibs", TModoAbertura::Modal, "Mnclasstrib"},
    {"MnNFCe", "TfrmNFCe", TModoAbertura::Aba, "MnNFCe"},
    {"MnContasReceber", "TfrmConsReceber", TModoAbertura::Aba, "MnContasReceber"},
    {"MnListagemdeCompras", "TFrmParametros", TModoAbertura::Modal, "MnListagemdeCompras"},
    {"MnHistoricodeCompras", "TFrmParametros", TModoAbertura::Modal, "MnHistoricodeCompras"},
    {"MnUsuarios", "TFrmUsuarios", TModoAbertura::Modal, "MnUsuarios"},
    {"MnVuk", "", TModoAbertura::Especial, "MnVuk"},
    {"MnTeinamentos", "", TModoAbertura::Programa, "MnTeinamentos"},
    {"MnAjustaMenu", "", TModoAbertura::Comando, "MnAjustaMenu"},
    {"MnEstoqueNegativo", "", TModoAbertura::Relatorio, "MnEstoqueNegativo"},
    {"MnExecuteScript", "TfrmScript", TModoAbertura::Modal, "MnExecuteScript"},
};

} // namespace

TEST(MenuPrincipal, TableOfItemsScreensModesAndRightsKeys)
{
    // The three counters split the table without overlap, so 11 + 157 + 20 = 188 rows, the same
    // number the main window test expects in TELAS. Adding a menu item means changing one of these
    // counts and that one too.
    int topo = 0, itens = 0, submenus = 0;
    for (const TItemMenu &i : TabelaMenuPrincipal()) {
        // The parent is tested before the mode, so a top menu counts as topo whatever its Modo,
        // and submenus holds just the nested ones. Pai is dereferenced here: a row without a
        // parent needs an empty string, not null.
        if (*i.Pai == 0)
            ++topo;
        else if (i.Modo == TModoAbertura::Submenu)
            ++submenus;
        else
            ++itens;
        // A parent name that matches no row would leave the item with no menu to hang from.
        if (*i.Pai)
            EXPECT_NE(ItemDoMenu(i.PaiQ()), nullptr) << i.Nome;
    }
    EXPECT_EQ(topo, 11);
    EXPECT_EQ(itens, 157);
    EXPECT_EQ(submenus, 20);
    QStringList nomes;
    for (const TItemMenu *t : MenusDoTopo())
        nomes << t->LegendaQ();
    // Joining the captions checks their order as well as their text, since MenusDoTopo gives the
    // order from left to right.
    EXPECT_EQ(nomes.join(u','), QStringLiteral("Pessoas,Estoque,Compras,Vendas,OS,Financeiro,Fiscal,Relatórios,Acesso,Configurações,Ajuda"));

    for (const Linha &l : amostra) {
        SCOPED_TRACE(l.Item);
        const TItemMenu *i = ItemDoMenu(QString::fromLatin1(l.Item));
        // The pointer is dereferenced below, so a missing item has to end the test here;
        // SCOPED_TRACE names the row that failed.
        ASSERT_NE(i, nullptr);
        EXPECT_EQ(i->ClasseQ(), QString::fromLatin1(l.Classe));
        EXPECT_EQ(i->Modo, l.Modo);
        // The key can differ from the item's name: MnContatos reads the rights of MnPessoas, while
        // MnProdutos reads its own.
        EXPECT_EQ(i->ChaveDireitos(), QString::fromLatin1(l.Chave));
    }
    // Tag travels with the opening request, which lets a form tell which item called it; the
    // opening test below receives the 2 of MnAjustaEstoqueFiscal.
    EXPECT_EQ(ItemDoMenu(QStringLiteral("MnAcerta"))->Tag, 1);
    EXPECT_EQ(ItemDoMenu(QStringLiteral("MnAjustaEstoqueFiscal"))->Tag, 2);
    // These two items share the class TFrmParametros and the same Ajuste, so the form can tell
    // them apart just by the item's own key.
    EXPECT_EQ(ItemDoMenu(QStringLiteral("MnListagemdeCompras"))->AjusteQ(), QStringLiteral("3"));
    EXPECT_EQ(ItemDoMenu(QStringLiteral("MnHistoricodeCompras"))->AjusteQ(), QStringLiteral("3"));

    // The menu bar carries every name, and 20 separators.
    std::unique_ptr<QMenuBar> barra(MontarMenuPrincipal(nullptr));
    // findChildren descends into the nested menus, so separators at any depth are counted;
    // isSeparator adds 0 or 1.
    int separadores = 0;
    for (QAction *a : barra->findChildren<QAction *>())
        separadores += a->isSeparator();
    EXPECT_EQ(separadores, 20);
    for (const TItemMenu &i : TabelaMenuPrincipal()) {
        // Actions are found by object name, which must equal the table's name exactly, because the
        // rest of the window looks items up by that name.
        QAction *a = nullptr;
        for (QAction *x : barra->findChildren<QAction *>())
            if (x->objectName() == i.NomeQ())
                a = x;
        ASSERT_NE(a, nullptr) << i.Nome;
        EXPECT_EQ(a->text(), i.LegendaQ());
    }
}

class AbrirTelas : public login_teste::ComBanco {};

TEST_F(AbrirTelas, OneTabPerScreenAndTheRightsKeyIsAlwaysTheItemsOwn)
{
    // The opener receives the registry before TFrmParametros is registered and still finds that
    // class later in this test, so the lookup happens at each opening and not at construction.
    TRegistroTelas registro;
    int criadas = 0;
    QList<TPedidoTela> pedidos;
    auto fabrica = [&](const TPedidoTela &p) {
        ++criadas;
        pedidos << p;
        // The widget has no parent. The tab branch of this test therefore deletes its screens by
        // hand, as a closing tab would.
        auto *w = new QWidget;
        w->setWindowTitle(p.Item);
        return w;
    };
    registro.Registrar(QStringLiteral("TfrmProdutos"), fabrica);
    registro.Registrar(QStringLiteral("TfrmBalanca"), fabrica);
    registro.Registrar(QStringLiteral("TfrmAcerta"), fabrica);
    TAbridorTelas abridor(*dados, registro);
    QList<QWidget *> abas;
    abridor.AbrirEmAba = [&](QWidget *f, const QString &) { abas << f; };
    QStringList modais;
    // The factory never sets the aMenu property, so finding it here shows that the opener stamps
    // the key on the widget before running it. Keeping the text and not the pointer makes the
    // check independent of how long the modal form lives.
    abridor.ExecutarModal = [&](QWidget *f) { modais << f->property("aMenu").toString(); };

    // Menu, header shortcut and home card all run the same item: one screen, one tab.
    EXPECT_TRUE(abridor.Abrir(QStringLiteral("MnProdutos")));
    EXPECT_TRUE(abridor.Abrir(QStringLiteral("MnProdutos")));
    EXPECT_TRUE(abridor.Abrir(QStringLiteral("MnProdutos")));
    // AbrirEmAba is called on each click, even for a screen already open, and gets the same
    // pointer again. The host must treat a known widget as a request to bring its tab forward, not
    // to add another.
    ASSERT_EQ(abas.size(), 3);
    EXPECT_EQ(abas[0], abas[1]);
    EXPECT_EQ(abas[1], abas[2]);
    EXPECT_EQ(criadas, 1);
    // Closing the tab frees the screen; the next click creates it again.
    delete abas[0];
    // The opener has to notice that the widget was destroyed; a remembered pointer would now be
    // dangling. The first three entries of abas are dangling too, so from here just the last one
    // may be used.
    EXPECT_TRUE(abridor.Abrir(QStringLiteral("MnProdutos")));
    EXPECT_EQ(criadas, 2);
    delete abas.last();

    // An item without a key of its own in the design does not read the previous screen's.
    EXPECT_TRUE(abridor.Abrir(QStringLiteral("MnBalanca")));
    // The previous opening left MnProdutos in dados->aMenu, so a key that was not overwritten
    // would show up here.
    EXPECT_EQ(dados->aMenu, QStringLiteral("MnBalanca"));
    EXPECT_EQ(modais, QStringList{QStringLiteral("MnBalanca")});
    EXPECT_TRUE(abridor.Abrir(QStringLiteral("MnAjustaEstoqueFiscal")));
    EXPECT_EQ(pedidos.last().Tag, 2);
    EXPECT_EQ(pedidos.last().AMenu, QStringLiteral("MnAjustaEstoqueFiscal"));

    // A screen this build does not have: the message, nothing created.
    TDialogo::LimparPedidos();
    EXPECT_FALSE(abridor.Abrir(QStringLiteral("MnCompra")));
    EXPECT_TRUE(login_teste::pediu(QStringLiteral("Compras"), TextoTelaIndisponivel()));
    // Two products screens, one MnBalanca and one MnAjustaEstoqueFiscal make four; the refused
    // MnCompra adds none.
    EXPECT_EQ(criadas, 4);

    // A screen's own action (the person list's F8) opens a report form with the person given;
    // while this build has no such form, the unavailable text.
    TPedidoTela vendas;
    // This request is built by hand and skips the menu table, so whatever the form needs must be
    // filled in here.
    vendas.Ajuste = QStringLiteral("1");
    vendas.CodigoInicial = 7;
    EXPECT_FALSE(abridor.AbrirModal(QStringLiteral("TFrmParametros"), vendas, QStringLiteral("Histórico de Vendas p/ Cliente")));
    EXPECT_TRUE(login_teste::pediu(QStringLiteral("Histórico de Vendas p/ Cliente"), TextoTelaIndisponivel()));
    registro.Registrar(QStringLiteral("TFrmParametros"), fabrica);
    // The same call succeeds once the class is registered, and the caller's Ajuste and
    // CodigoInicial reach the factory unchanged.
    EXPECT_TRUE(abridor.AbrirModal(QStringLiteral("TFrmParametros"), vendas, QString()));
    EXPECT_EQ(pedidos.last().Ajuste, QStringLiteral("1"));
    EXPECT_EQ(pedidos.last().CodigoInicial, 7);

    // A routine of the window runs with the item's key stored.
    bool rodou = false;
    // The comparison is made inside the routine, so it proves the key is stored before the routine
    // runs and not after it returns.
    abridor.RegistrarRotina(QStringLiteral("MnTroca"), [&] { rodou = dados->aMenu == QLatin1String("MnTroca"); });
    EXPECT_TRUE(abridor.Abrir(QStringLiteral("MnTroca")));
    EXPECT_TRUE(rodou);
}

TEST(LinkTreinamento, OnlyHttpAndHttpsAddresses)
{
    const struct {
        const char *Link;
        bool Aceito;
    } casos[] = {
        {"https://exemplo.com.br/videos", true},
        {"http://exemplo.com.br/videos?x=1", true},
        {"  HTTPS://exemplo.com.br  ", true},
        {"file:///etc/passwd", false},
        {"/usr/bin/xterm", false},
        {"C:\\Windows\\System32\\cmd.exe", false},
        {"javascript:alert(1)", false},
        {"ftp://exemplo.com.br", false},
        {"https://", false},
        {"", false},
    };
    for (const auto &c : casos)
        EXPECT_EQ(LinkTreinamentoAceito(QString::fromLatin1(c.Link)), c.Aceito) << c.Link;
}

class CaixaDeOutro : public login_teste::ComBanco {};

TEST_F(CaixaDeOutro, AnotherOperatorsOpenDrawerAsksThatOperator)
{
    // The two passwords differ so that ANA's own valid one can serve as the wrong answer below:
    // the check is against the drawer's operator, not the logged-in user.
    usuario(1, QStringLiteral("ANA"), QStringLiteral("ana1"), true);
    usuario(2, QStringLiteral("BETO"), QStringLiteral("beto2"), false);
    dados->idUsuario = 1;
    dados->vUsuario = QStringLiteral("ANA");

    // No drawer open, or the user's own: nobody is asked.
    EXPECT_TRUE(LiberaVendaNoCaixa(*dados));
    caixaAberto(10, 1);
    EXPECT_TRUE(LiberaVendaNoCaixa(*dados));
    EXPECT_TRUE(TDialogo::Pedidos().isEmpty());

    // The same open drawer changes hands, so the operator is the sole difference from the call
    // that asked nothing.
    c().execute(QStringLiteral("UPDATE CONTAS SET ID_USUARIO = 2 WHERE CODIGO = 10"));
    c().commit();
    // Wrong password, then giving up: refused.
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Digitar(QStringLiteral("ana1")), TRespostaDialogo::Botao(0),
                                TRespostaDialogo::Sair()});
    // The three answers are used in order: a wrong password, the button of the dialog that follows
    // it, then leaving the repeated question. A wrong password thus leads to another attempt, and
    // giving up returns false.
    EXPECT_FALSE(LiberaVendaNoCaixa(*dados));
    ASSERT_FALSE(TDialogo::Pedidos().isEmpty());
    EXPECT_EQ(TDialogo::Pedidos().first().Rotulo, QStringLiteral("Senha de BETO"));
    // The drawer's operator confirms.
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Digitar(QStringLiteral("beto2"))});
    EXPECT_TRUE(LiberaVendaNoCaixa(*dados));
}

TEST(PastilhasDoMenu, ANoticeCountsOnItsItemAndEveryMenuAbove)
{
    // The bar is built without a parent, so the unique_ptr owns it together with its menus and
    // actions.
    std::unique_ptr<QMenuBar> barra(MontarMenuPrincipal(nullptr));
    // A names its item in lower case and must still match MnContasReceber, with the result
    // carrying the menu's own spelling. C names no item and must add nothing.
    const QList<TNotificacao> avisos = {
        TNotificacao(QStringLiteral("A"), nvInfo, QStringLiteral("t"), QString(), QString(), QStringLiteral("mncontasreceber"), false),
        TNotificacao(QStringLiteral("B"), nvCritico, QStringLiteral("t"), QString(), QString(), QStringLiteral("MnBoletoRetorno"), false),
        TNotificacao(QStringLiteral("C"), nvAviso, QStringLiteral("t"), QString(), QString(), QString(), false),
    };
    QHash<QString, QPair<QString, TCor>> p;
    for (const TPastilhaMenu &x : PastilhasDasNotificacoes(barra.get(), avisos))
        p.insert(x.Nome, {x.Texto, x.Cor});
    EXPECT_EQ(p.value(QStringLiteral("MnContasReceber")), qMakePair(QStringLiteral("1"), TCor(0x0D6EFD)));
    EXPECT_EQ(p.value(QStringLiteral("MnBoletoRetorno")), qMakePair(QStringLiteral("1"), TCor(0xDC3545)));
    EXPECT_EQ(p.value(QStringLiteral("MnBoleto")), qMakePair(QStringLiteral("1"), TCor(0xDC3545)));
    // Both notices lie under MnFinanceiro, so their counts add up to 2 and the critical colour of
    // B wins over the informative one of A.
    EXPECT_EQ(p.value(QStringLiteral("MnFinanceiro")), qMakePair(QStringLiteral("2"), TCor(0xDC3545)));
    // Two items, MnBoleto and MnFinanceiro make four; a fifth badge would mean that C was counted
    // somewhere.
    EXPECT_EQ(p.size(), 4);
}
