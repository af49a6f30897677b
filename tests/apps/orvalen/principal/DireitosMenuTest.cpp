// TELAS kept in step with the menu, the rights pair on the menu, and "Ajusta Menu".

#include "apps/orvalen/principal/DireitosMenu.h"
#include "apps/orvalen/principal/MenuPrincipal.h"
#include "tests/core/access/Apoio.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <gtest/gtest.h>

namespace {

// Two top menus; the first with an accented item, a separator and a submenu.
struct MenuPequeno {
    // The bar owns the menus and, through them, the actions, so the pointers below are valid only
    // as long as this struct lives.
    QMenuBar barra;
    // cadastros and config are the top level, orcamento, sub and empresa lie one level down, and
    // neto two levels down.
    QAction *cadastros, *orcamento, *sub, *neto, *config, *empresa;
    MenuPequeno()
    {
        QMenu *m = barra.addMenu(QStringLiteral("Cadastros"));
        // A menu is represented by its menuAction, so the name that ends up in TELA has to be set
        // there and not on the QMenu.
        cadastros = m->menuAction();
        cadastros->setObjectName(QStringLiteral("MnCadastros"));
        orcamento = m->addAction(QStringLiteral("Orçamento"));
        orcamento->setObjectName(QStringLiteral("MnOrcamento"));
        m->addSeparator();
        // A second kind of separator: an ordinary action with the caption "-". It has a name, so a
        // check for Qt separators alone would let it into TELAS.
        QAction *traco = m->addAction(QStringLiteral("-"));
        traco->setObjectName(QStringLiteral("N1"));
        QMenu *s = m->addMenu(QStringLiteral("Configurações"));
        sub = s->menuAction();
        sub->setObjectName(QStringLiteral("MnSub"));
        // Mixes an accent the table replaces with è, & and ñ, which it leaves alone, so the stored
        // name becomes "Relatorio è&ñ".
        neto = s->addAction(QStringLiteral("Relatório è&ñ"));
        neto->setObjectName(QStringLiteral("MnNeto"));
        QMenu *c = barra.addMenu(QStringLiteral("Ajuda"));
        config = c->menuAction();
        config->setObjectName(QStringLiteral("MnAjuda"));
        empresa = c->addAction(QStringLiteral("Empresa"));
        empresa->setObjectName(QStringLiteral("MnEmpresa"));
    }
};

} // namespace

TEST(TirarAcentos, TheTableAndNothingElse)
{
    EXPECT_EQ(TDireitosMenu::TirarAcentos(QStringLiteral("àâêôûãõáéíóúçüÀÂÊÔÛÃÕÁÉÍÓÚÇÜ")),
              QStringLiteral("aaeouaoaeioucuAAEOUAOAEIOUCU"));
    EXPECT_EQ(TDireitosMenu::TirarAcentos(QStringLiteral("Orçamento")), QStringLiteral("Orcamento"));
    EXPECT_EQ(TDireitosMenu::TirarAcentos(QStringLiteral("Configurações")), QStringLiteral("Configuracoes"));
    // Grave accents other than à, the ñ and the & marker are outside the table and come back
    // unchanged.
    EXPECT_EQ(TDireitosMenu::TirarAcentos(QStringLiteral("èìòùñ &Sair")), QStringLiteral("èìòùñ &Sair"));
}

class Direitos : public login_teste::ComBanco {
protected:
    // Puts a row in one string as CODIGO|NIVEL|PAI|NOME|FLAG. A NULL FLAG reads "null" and a
    // missing row "sem linha", so neither can be mistaken for an empty value.
    QString linha(const QString &tela)
    {
        db::Query q(c());
        q.exec(QStringLiteral("SELECT CODIGO, NIVEL, PAI, NOME, COALESCE(FLAG, 'null') FROM TELAS WHERE TELA = :T"),
               {{QStringLiteral("T"), tela}});
        if (!q.next())
            return QStringLiteral("sem linha");
        // Name and flag go in through a single arg call, so a percent sign followed by a digit
        // inside a name is not taken for a placeholder.
        return QStringLiteral("%1|%2|%3|%4|%5")
            .arg(q.field(0).asInt())
            .arg(q.field(1).asInt())
            .arg(q.field(2).asInt())
            .arg(q.field(3).asString(), q.field(4).asString());
    }
    int contar(const QString &sql) { return c().scalar(sql).toInt(); }
    // Sets VISUALIZAR for one user and screen, updating the row if the pair exists and inserting
    // it otherwise. The screen must already be in TELAS, because the right is stored under its
    // CODIGO.
    void direito(int usuario, const QString &tela, const QString &v)
    {
        const int codigo = c().scalar(QStringLiteral("SELECT CODIGO FROM TELAS WHERE TELA = :T"), {{QStringLiteral("T"), tela}}).toInt();
        c().execute(QStringLiteral("UPDATE OR INSERT INTO PEMISSOES (FKUSUARIO, FKTELA, VISUALIZAR) VALUES (:U, :C, :V) "
                                   "MATCHING (FKUSUARIO, FKTELA)"),
                    {{QStringLiteral("U"), usuario}, {QStringLiteral("C"), codigo}, {QStringLiteral("V"), v}});
        c().commit();
    }
};

TEST_F(Direitos, InsereTelaWritesLevelsParentsAndNamesWithoutSeparators)
{
    // This row holds code 7 before the first run, so new rows are expected from 8 on, and its NULL
    // FLAG must survive InsereTela.
    c().execute(QStringLiteral("INSERT INTO TELAS (CODIGO, TELA, NOME, FLAG) VALUES (7, 'MnEmpresa', 'velho', NULL)"));
    c().commit();
    MenuPequeno m;
    TDireitosMenu::InsereTela(c(), &m.barra);
    // Level 0 first, then 1, 2: codes follow that order; an existing row keeps code and FLAG.
    EXPECT_EQ(linha(QStringLiteral("MnCadastros")), QStringLiteral("8|0|0|Cadastros|S"));
    EXPECT_EQ(linha(QStringLiteral("MnAjuda")), QStringLiteral("9|0|1|Ajuda|S"));
    EXPECT_EQ(linha(QStringLiteral("MnOrcamento")), QStringLiteral("10|1|0|Orcamento|S"));
    EXPECT_EQ(linha(QStringLiteral("MnSub")), QStringLiteral("11|1|0|Configuracoes|S"));
    EXPECT_EQ(linha(QStringLiteral("MnEmpresa")), QStringLiteral("7|1|1|Empresa|null"));
    // MnNeto lies under MnSub, yet its PAI is 0, the position of Cadastros in the bar: PAI names
    // the top menu, counted from zero, and not the direct parent.
    EXPECT_EQ(linha(QStringLiteral("MnNeto")), QStringLiteral("12|2|0|Relatorio è&ñ|S"));
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM TELAS")), 6) << "separators are never written";

    // A caption change rewrites NOME only; a renamed item gets a row of its own.
    m.orcamento->setText(QStringLiteral("Orçamentos"));
    m.empresa->setObjectName(QStringLiteral("MnEmpresas"));
    TDireitosMenu::InsereTela(c(), &m.barra);
    EXPECT_EQ(linha(QStringLiteral("MnOrcamento")), QStringLiteral("10|1|0|Orcamentos|S"));
    // The renamed item takes the next code, 13, while the row with the old name stays, as
    // InsereTela removes nothing.
    EXPECT_EQ(linha(QStringLiteral("MnEmpresas")), QStringLiteral("13|1|1|Empresa|S"));
    EXPECT_EQ(linha(QStringLiteral("MnEmpresa")), QStringLiteral("7|1|1|Empresa|null"));

    // "Ajusta Menu": the old name goes; a NULL FLAG row outside the menu stays, as the
    // comparison with '*' is not true for it; every FLAG ends 'S'.
    c().execute(QStringLiteral("INSERT INTO TELAS (CODIGO, TELA, NOME, FLAG) VALUES (50, 'MnSumiu', 'x', 'S')"));
    c().execute(QStringLiteral("INSERT INTO TELAS (CODIGO, TELA, NOME, FLAG) VALUES (51, 'MnNulo', 'y', NULL)"));
    c().commit();
    TDireitosMenu::AjustaMenu(c(), &m.barra);
    EXPECT_EQ(linha(QStringLiteral("MnSumiu")), QStringLiteral("sem linha"));
    EXPECT_EQ(linha(QStringLiteral("MnNulo")), QStringLiteral("51|0|0|y|S"));
    // MnEmpresa is no longer in the menu after the rename, but its FLAG was still NULL, so it is
    // kept just like MnNulo and ends with 'S'.
    EXPECT_EQ(linha(QStringLiteral("MnEmpresa")), QStringLiteral("7|1|1|Empresa|S"));
    // A NULL FLAG does not satisfy this comparison either, so the two checks above are what show
    // that NULL became 'S'.
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM TELAS WHERE FLAG <> 'S'")), 0);
}

TEST_F(Direitos, ThePairShowsTopMenusAndEnablesItemsOnlyWithVisualizarS)
{
    usuario(1, QStringLiteral("ANA"), QStringLiteral("a"), true);
    usuario(2, QStringLiteral("BIA"), QStringLiteral("b"), false);
    MenuPequeno m;
    // Fills TELAS but grants nothing, which leaves both users without rights for the first check.
    // It must run before any right is given, because rights refer to screen codes.
    TDireitosMenu::InsereTela(c(), &m.barra);

    // A user without rows sees no top menu and no enabled item (lower items are never hidden).
    TDireitosMenu::AplicarDireitos(c(), 1, &m.barra);
    for (QAction *a : {m.cadastros, m.config})
        EXPECT_FALSE(a->isVisible()) << a->objectName().toStdString();
    // A submenu such as MnSub is treated like an item here: disabled but still visible.
    for (QAction *a : {m.orcamento, m.sub, m.neto, m.empresa}) {
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
        EXPECT_TRUE(a->isVisible()) << a->objectName().toStdString();
    }

    // AjustaPermissoes gives every user full rights to the screens they lack: a new screen is
    // open to everybody until the administrator withdraws it.
    dados->AjustaPermissoes();
    // One N on a top menu and one on a lower item show the two effects: MnAjuda disappears, while
    // MnOrcamento stays visible and is disabled.
    direito(2, QStringLiteral("MnAjuda"), QStringLiteral("N"));
    direito(2, QStringLiteral("MnOrcamento"), QStringLiteral("N"));
    TDireitosMenu::AplicarDireitos(c(), 2, &m.barra);
    EXPECT_TRUE(m.cadastros->isVisible());
    EXPECT_FALSE(m.config->isVisible());
    EXPECT_FALSE(m.orcamento->isEnabled());
    EXPECT_TRUE(m.orcamento->isVisible());
    EXPECT_TRUE(m.sub->isEnabled());
    EXPECT_TRUE(m.neto->isEnabled());

    // Switching to a user who may see everything shows it again.
    TDireitosMenu::AplicarDireitos(c(), 1, &m.barra);
    // User 2 left this menu hidden on the same bar, so AplicarDireitos must also switch things
    // back on, not just off.
    EXPECT_TRUE(m.config->isVisible());
    EXPECT_TRUE(m.orcamento->isEnabled());
}

TEST_F(Direitos, TheWholeMainMenuRegistersOnceWithItsRights)
{
    usuario(1, QStringLiteral("ANA"), QStringLiteral("a"), true);
    // Built without a parent, so the unique_ptr is the sole owner.
    std::unique_ptr<QMenuBar> barra(MontarMenuPrincipal(nullptr));
    TDireitosMenu::InsereTela(c(), barra.get());
    TDireitosMenu::InsereTela(c(), barra.get());
    // The total after two runs: the second one must find all its rows and add none.
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM TELAS")), 188);
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM TELAS WHERE NOME = '-' OR TELA = ''")), 0);
    // The section call drops CODIGO, so the check does not depend on numbering. NOME loses its
    // accents while the key in TELA keeps them, and PAI 9 is the tenth top menu.
    EXPECT_EQ(linha(QStringLiteral("MnConfigurações")).section(u'|', 1), QStringLiteral("0|9|Configuracoes|S"));
    EXPECT_EQ(linha(QStringLiteral("MnNFCe")).section(u'|', 1, 2), QStringLiteral("1|6"));
    EXPECT_EQ(linha(QStringLiteral("MnRelatoriodeContasPagar")).section(u'|', 1, 2), QStringLiteral("2|7"));
    dados->AjustaPermissoes();
    TDireitosMenu::AplicarDireitos(c(), 1, barra.get());
    // These are the top menus alone, the ones that a missing right would hide.
    for (QAction *a : barra->actions())
        EXPECT_TRUE(a->isVisible()) << a->objectName().toStdString();
}

TEST_F(Direitos, AScreenReadsTheRightsOfTheKeyItIsGivenNeverALeftover)
{
    usuario(2, QStringLiteral("BIA"), QStringLiteral("b"), false);
    // One form behind two items (stock adjustment, real and fiscal), with different rights.
    c().execute(QStringLiteral("INSERT INTO TELAS (CODIGO, TELA, NOME, GRUPO) VALUES (1, 'MnAcerta', 'a', 'frmAcerta')"));
    // Both rows share the GRUPO frmAcerta, so the form alone cannot tell whose rights apply; the
    // TELA key has to decide.
    c().execute(QStringLiteral("INSERT INTO TELAS (CODIGO, TELA, NOME, GRUPO) VALUES (2, 'MnAjustaEstoqueFiscal', 'b', 'frmAcerta')"));
    c().execute(QStringLiteral("INSERT INTO PEMISSOES (FKUSUARIO, FKTELA, VISUALIZAR, EXCLUIR, EDITAR, INCLUIR, VISIVEL) "
                               "VALUES (2, 1, 'S', 'S', 'S', 'S', 'S')"));
    c().execute(QStringLiteral("INSERT INTO PEMISSOES (FKUSUARIO, FKTELA, VISUALIZAR, EXCLUIR, EDITAR, INCLUIR, VISIVEL) "
                               "VALUES (2, 2, 'S', 'N', 'N', 'N', 'S')"));
    c().commit();
    dados->idUsuario = 2;
    dados->aMenu = QStringLiteral("MnAcerta"); // what the previous screen left
    dados->Habilitacoes(QStringLiteral("MnAjustaEstoqueFiscal"), QStringLiteral("frmAcerta"));
    // A look-up by form alone would return two rows here. Exactly one is expected, and its N for
    // EXCLUIR shows that the leftover MnAcerta in aMenu was not used.
    ASSERT_EQ(dados->qryPermissoesBotao.Quantidade(), 1);
    EXPECT_EQ(dados->qryPermissoesBotao.Texto(QStringLiteral("EXCLUIR")), QStringLiteral("N"));
    // Asks in the other direction, so that a result kept from the previous call would also be
    // noticed.
    dados->Habilitacoes(QStringLiteral("MnAcerta"), QStringLiteral("frmAcerta"));
    ASSERT_EQ(dados->qryPermissoesBotao.Quantidade(), 1);
    EXPECT_EQ(dados->qryPermissoesBotao.Texto(QStringLiteral("EXCLUIR")), QStringLiteral("S"));
}
