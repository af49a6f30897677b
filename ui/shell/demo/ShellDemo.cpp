// Demo host of the window shell: a main window with the side menu (search, favourites,
// badges, account), the menu bar, a tabbed area with a home tab and a list tab painted by the
// themed grid, and the status bar.
//   shell_demo [--captura folder]   (writes PNG images of a few states and exits)

#include "ui/shell/BarraMenu.h"
#include "ui/shell/BarraStatus.h"
#include "ui/shell/ConfigVisual.h"
#include "ui/shell/ConfigVisualUI.h"
#include "ui/shell/GradeBS.h"
#include "ui/shell/GridElastico.h"
#include "ui/shell/Icones.h"
#include "ui/shell/ItensDeMenu.h"
#include "ui/shell/Sidebar.h"
#include "ui/shell/TDI.h"

#include "platform/db/Decimal.h"
#include "ui/Paineis.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Sample list screen: the constructor fills a fixed in-memory model and binds it to the grid, and
// resizeEvent fits the columns, since their widths depend on the width the tab gives the form.
class TfrmListaProdutos : public QWidget {
    Q_OBJECT
public:
    TfrmListaProdutos() {
        setWindowTitle(QStringLiteral("Produtos"));
        auto *lay = new QVBoxLayout(this);
        lay->setContentsMargins(16, 12, 16, 12);
        CriarCabecalhoBS(this, QStringLiteral("Produtos"), QStringLiteral("Lista de produtos da empresa"));
        // The model is a child of the form because setModel does not take ownership. Its six
        // header labels double as the field names used by the Coluna calls and by the width string
        // in AjustarColunas, so renaming one means changing all three places.
        auto *m = new QStandardItemModel(0, 6, this);
        m->setHorizontalHeaderLabels({QStringLiteral("CODIGO"), QStringLiteral("DESCRICAO"), QStringLiteral("UNIDADE"),
                                      QStringLiteral("PRECO_VENDA"), QStringLiteral("ESTOQUE"), QStringLiteral("ATIVO")});
        const char *nomes[] = {"ARROZ TIPO 1 5KG", "FEIJAO CARIOCA 1KG", "OLEO DE SOJA 900ML", "ACUCAR CRISTAL 2KG",
                               "CAFE TORRADO 500G", "LEITE INTEGRAL 1L", "MACARRAO ESPAGUETE 500G", "FARINHA DE TRIGO 1KG",
                               "SAL REFINADO 1KG", "MOLHO DE TOMATE 340G", "BISCOITO CREAM CRACKER", "DETERGENTE 500ML"};
        // The bound is written by hand and must match the number of names in nomes: a larger one
        // would read past the array, a smaller one would drop products.
        for (int i = 0; i < 12; ++i) {
            QList<QStandardItem *> l;
            auto *cod = new QStandardItem();
            // Stored as a qint64 under EditRole, so the cell holds a number and not text; codes
            // run from 1001 to 1012.
            cod->setData(qint64(1001 + i), Qt::EditRole);
            auto *preco = new QStandardItem();
            // Decimal is not a type QVariant knows by itself, hence fromValue. The first argument
            // grows by 1375 per row: 1990 in row 0, 3365 in row 1, 17115 in row 11.
            preco->setData(QVariant::fromValue(db::Decimal(1990 + i * 1375, 2)), Qt::EditRole);
            auto *est = new QStandardItem();
            // Rows 0, 4 and 8 get a zero stock, so the list shows that case too; the others get
            // seven times their index, such as 35 in row 5.
            est->setData(QVariant::fromValue(db::Decimal(i % 4 == 0 ? 0 : i * 7, 0)), Qt::EditRole);
            // Cells are appended in the order of the header labels, which is the only link between
            // a value and its column. ATIVO is "N" where i % 5 is 3, that is in rows 3 and 8, and
            // "S" in the other ten. appendRow then hands the items to the model.
            l << cod << new QStandardItem(QString::fromLatin1(nomes[i])) << new QStandardItem(QStringLiteral("UN")) << preco
              << est << new QStandardItem(i % 5 == 3 ? QStringLiteral("N") : QStringLiteral("S"));
            m->appendRow(l);
        }
        Grade = new TGradeBS(this);
        // Comes before the Coluna calls, because the names they look up are this model's header
        // labels. Their result is used without a check, so each name has to match a label exactly.
        Grade->setModel(m);
        Grade->Coluna(QStringLiteral("ATIVO"))->PorCheckbox(true);
        // PorTitulo changes the caption only: the column is still addressed as CODIGO afterwards,
        // as AjustarColunas does on each resize.
        Grade->Coluna(QStringLiteral("CODIGO"))->PorTitulo(QStringLiteral("Código"));
        Grade->Coluna(QStringLiteral("DESCRICAO"))->PorTitulo(QStringLiteral("Descrição"));
        Grade->Coluna(QStringLiteral("UNIDADE"))->PorTitulo(QStringLiteral("Un."));
        Grade->Coluna(QStringLiteral("PRECO_VENDA"))->PorTitulo(QStringLiteral("Preço"));
        Grade->Coluna(QStringLiteral("ESTOQUE"))->PorTitulo(QStringLiteral("Estoque"));
        Grade->Coluna(QStringLiteral("ATIVO"))->PorTitulo(QStringLiteral("Ativo"));
        CentralizarTitulosDaLista(Grade);
        // Makes the third row current, on its description cell (OLEO DE SOJA 900ML), so the list
        // opens with a position already set.
        Grade->setCurrentIndex(m->index(2, 1));
        lay->addWidget(Grade);
    }
    // Pairs of field name and width share; the six shares add up to 100 (10+50+8+14+10+8), so
    // widening one column means taking the same amount from another.
    void AjustarColunas() { AjustaColunasGrid(Grade, QStringLiteral("CODIGO=10;DESCRICAO=50;UNIDADE=8;PRECO_VENDA=14;ESTOQUE=10;ATIVO=8")); }
    // Assigned in the constructor and owned by the form as its Qt parent. AjustarColunas uses it
    // unchecked, so it must be set before the first resize event is handled.
    TGradeBS *Grade;

protected:
    // Qt also sends a resize event when the form is first shown, so the constructor does not need
    // to fit the columns itself.
    void resizeEvent(QResizeEvent *e) override {
        QWidget::resizeEvent(e);
        AjustarColunas();
    }
};

// Second sample document, with an empty grid: headers and no rows. It gives the tab area another
// form class to hold beside the product list.
class TfrmClientes : public QWidget {
    Q_OBJECT
public:
    TfrmClientes() {
        setWindowTitle(QStringLiteral("Clientes"));
        auto *lay = new QVBoxLayout(this);
        CriarCabecalhoBS(this, QStringLiteral("Clientes"), QStringLiteral("Cadastro de pessoas"));
        auto *g = new TGradeBS(this);
        // Here the model is a child of the grid, so both are freed together.
        auto *m = new QStandardItemModel(0, 3, g);
        m->setHorizontalHeaderLabels({QStringLiteral("CODIGO"), QStringLiteral("NOME"), QStringLiteral("SALDO")});
        g->setModel(m);
        lay->addWidget(g);
    }
};

} // namespace

// Builds one menu tree, hands it to the side menu and to the menu bar, then puts the home content
// and the tab area beside them. Without a capture folder it enters the event loop; with one it
// drives the widgets by code, saves the images and returns.
int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Orvalen"));
    QString pastaCaptura;
    // Stops one short of the last argument, so argv[i + 1] exists; "--captura" with no folder
    // after it leaves the path empty and the demo starts normally. If the option is repeated, the
    // last folder wins.
    for (int i = 1; i + 1 < argc; ++i)
        if (QString::fromLocal8Bit(argv[i]) == QLatin1String("--captura")) pastaCaptura = QString::fromLocal8Bit(argv[i + 1]);

    QWidget janela;
    janela.setWindowTitle(QStringLiteral("Orvalen"));
    janela.resize(1280, 760);
    auto *raiz = new QHBoxLayout(&janela);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);

    // The main menu (what the back office's main window gives the shell).
    QMenuBar menu;
    TTDI *tdi = nullptr;
    // Adds an entry and gives it an object name. That name is the key the rest of main uses for
    // favourites, badges, findChild and the visual settings, so it must be unique, while the
    // caption can change freely.
    auto item = [](QMenu *m, const char *nome, const QString &cap) {
        QAction *a = m->addAction(cap);
        a->setObjectName(QString::fromLatin1(nome));
        return a;
    };
    QMenu *mCad = menu.addMenu(QStringLiteral("&Cadastros"));
    // A top-level menu is named through its menuAction, as it has no entry of its own; the icon
    // and badge calls below refer to these names.
    mCad->menuAction()->setObjectName(QStringLiteral("MnCadastros"));
    QAction *aProd = item(mCad, "MnProdutos", QStringLiteral("&Produtos"));
    QAction *aCli = item(mCad, "MnContatos", QStringLiteral("Clientes e fornecedores"));
    item(mCad, "MnGrupos", QStringLiteral("Grupos de produtos"));
    mCad->addSeparator();
    item(mCad, "MnUsuarios", QStringLiteral("Usuários"));
    QMenu *mVen = menu.addMenu(QStringLiteral("&Vendas"));
    mVen->menuAction()->setObjectName(QStringLiteral("MnVendas"));
    item(mVen, "MnVuk", QStringLiteral("Frente de caixa"));
    item(mVen, "MnListadeVendas", QStringLiteral("Lista de vendas"));
    item(mVen, "MnOrcamento", QStringLiteral("Orçamentos"));
    // The only nested menu in the tree, kept as the last entry of Vendas: the capture code opens
    // the submenu of the last row to take its picture.
    QMenu *mRel = mVen->addMenu(QStringLiteral("Relatórios"));
    item(mRel, "MnRelVendas", QStringLiteral("Relatórios de venda"));
    item(mRel, "MnRelCaixa", QStringLiteral("Resumo do caixa"));
    QMenu *mFin = menu.addMenu(QStringLiteral("&Financeiro"));
    mFin->menuAction()->setObjectName(QStringLiteral("MnFinanceiro"));
    item(mFin, "MnContasPagar", QStringLiteral("Contas a pagar"));
    item(mFin, "MnContasReceber", QStringLiteral("Contas a receber"));
    QMenu *mFis = menu.addMenu(QStringLiteral("F&iscal"));
    mFis->menuAction()->setObjectName(QStringLiteral("MnFiscal"));
    item(mFis, "MnNFe", QStringLiteral("NF-e"));
    item(mFis, "MnNFCe", QStringLiteral("NFC-e"));
    item(mFis, "MnNFSeEmitidas", QStringLiteral("NFS-e emitidas"));
    QMenu *mCfg = menu.addMenu(QStringLiteral("C&onfigurações"));
    mCfg->menuAction()->setObjectName(QStringLiteral("MnConfig"));
    QAction *aConfigVisual = item(mCfg, "MnConfigVisual", QStringLiteral("Configurações visuais"));
    // The demo user may not open the NFS-e list: its home card shows "sem permissão".
    menu.findChild<QAction *>(QStringLiteral("MnNFSeEmitidas"))->setEnabled(false);

    auto *lateral = new TSidebar(&janela);
    // Icons are tied to top-level menus by object name and are all defined before Montar builds
    // the side menu.
    lateral->DefinirIcone(QStringLiteral("MnCadastros"), QString(QChar(0xF1B2)), 0x4DABF7);
    lateral->DefinirIcone(QStringLiteral("MnVendas"), QString(QChar(0xF07A)), 0x51CF66);
    lateral->DefinirIcone(QStringLiteral("MnFinanceiro"), QString(QChar(0xF0D6)), 0xFCC419);
    lateral->DefinirIcone(QStringLiteral("MnFiscal"), QString(QChar(0xF15C)), 0xFF922B);
    lateral->DefinirIcone(QStringLiteral("MnConfig"), QString(QChar(0xF013)), 0xADB5BD);
    lateral->Montar(&menu);
    // The current favourites, as action names. This list is the master copy: the side menu is
    // given the whole of it again after each change.
    QStringList favoritos{QStringLiteral("MnProdutos"), QStringLiteral("MnListadeVendas")};
    lateral->DefinirFavoritos(favoritos);
    lateral->DefinirConta(QStringLiteral("Maria Souza"), QStringLiteral("Supervisora · Loja Centro"));
    // The parent menu gets its own badge with the same count as its entry; both are written here
    // by hand, so they must be changed together.
    lateral->AplicarPastilhas({{QStringLiteral("MnContasPagar"), QStringLiteral("3"), BS_DANGER},
                               {QStringLiteral("MnFinanceiro"), QStringLiteral("3"), BS_DANGER}});
    // Captures favoritos by reference, which holds because main outlives the event loop. Turning
    // MnProdutos off, for instance, leaves only MnListadeVendas, and the new list is sent back so
    // the side menu shows it.
    lateral->AoFavoritar = [&](TSidebar *s, QAction *a, bool ligar) {
        if (ligar) favoritos << a->objectName();
        else favoritos.removeAll(a->objectName());
        s->DefinirFavoritos(favoritos);
    };
    raiz->addWidget(lateral);

    auto *direita = new QWidget(&janela);
    auto *ld = new QVBoxLayout(direita);
    ld->setContentsMargins(0, 0, 0, 0);
    ld->setSpacing(0);
    auto *barra = new TBarraMenu(direita);
    // Reads the same QMenuBar as the side menu. That menu bar is never put in a layout: it serves
    // only as the shared source of actions, so triggering an entry from either place runs the same
    // handler.
    barra->Montar(&menu);
    ld->addWidget(barra);
    auto *area = new QWidget(direita);
    auto *la = new QVBoxLayout(area);
    la->setContentsMargins(0, 0, 0, 0);
    // The stretch of 1 gives the tab area the height left over by the menu bar and the status bar.
    ld->addWidget(area, 1);
    auto *status = new TBarraStatus(direita);
    // The first argument is the panel's key. Panels are added first, and the later calls that set
    // text, glyph, highlight or dot find them by that key.
    status->Adicionar(QStringLiteral("empresa"), QStringLiteral("Empresa"), QString(), 1, lsEsquerda);
    status->Adicionar(QStringLiteral("usuario"), QStringLiteral("Usuário"), QStringLiteral("Usuário"), 2, lsEsquerda);
    status->Adicionar(QStringLiteral("versao"), QStringLiteral("Versão"), QStringLiteral("Versão"), 4, lsDireita);
    status->Adicionar(QStringLiteral("atualizacao"), QStringLiteral("Atualização"), QStringLiteral("Atualizado em"), 5, lsDireita);
    status->Adicionar(QStringLiteral("ip"), QStringLiteral("IP"), QStringLiteral("IP"), 3, lsDireita);
    status->Adicionar(QStringLiteral("internet"), QStringLiteral("Internet"), QString(), 2, lsDireita);
    status->Definir(QStringLiteral("empresa"), QStringLiteral("LOJA CENTRO COMERCIO DE ALIMENTOS LTDA"));
    status->DefinirGlifo(QStringLiteral("empresa"), QString(QChar(0xF015)), clWhite);
    status->Destacar(QStringLiteral("empresa"));
    status->Definir(QStringLiteral("usuario"), QStringLiteral("MARIA"));
    status->Definir(QStringLiteral("versao"), QStringLiteral("1.0.0"));
    status->Definir(QStringLiteral("atualizacao"), QStringLiteral("20/12/2026 08:15"));
    status->Definir(QStringLiteral("ip"), QStringLiteral("192.168.0.10"));
    status->Definir(QStringLiteral("internet"), QStringLiteral("Conectado"));
    status->DefinirPonto(QStringLiteral("internet"), BS_SUCCESS);
    ld->addWidget(status);
    raiz->addWidget(direita, 1);

    // Home content: lives in the fixed tab while documents are open.
    auto *inicio = new TPainelBS(area);
    inicio->PorCorFundo(BS_FUNDO);
    auto *li = new QVBoxLayout(inicio);
    li->setContentsMargins(24, 24, 24, 24);
    auto *titulo = new QLabel(QStringLiteral("Bom dia, Maria"), inicio);
    titulo->setFont(FontePx(22, true));
    li->addWidget(titulo);
    auto *sub = new QLabel(QStringLiteral("Escolha uma tela no menu ou pressione Ctrl+F para buscar."), inicio);
    sub->setFont(FontePx(13));
    sub->setStyleSheet(QStringLiteral("color:#6C757D"));
    li->addWidget(sub);
    auto *cards = new QHBoxLayout();
    // Each std::pair decays its literals to const char*, so the three elements have one type
    // despite their different lengths and can form a single list. The texts hold accents, hence
    // fromUtf8 below.
    for (auto [t, v] : {std::pair{"Vendas do mês", "R$ 48.230,10"}, std::pair{"Ticket médio", "R$ 62,40"},
                        std::pair{"Contas a pagar", "3 vencendo"}}) {
        auto *c = new TPainelBS(inicio);
        c->ComoCartao(BS_FUNDO);
        c->setMinimumHeight(96);
        auto *lc = new QVBoxLayout(c);
        auto *a = new QLabel(QString::fromUtf8(t), c);
        a->setFont(FontePx(12));
        a->setStyleSheet(QStringLiteral("color:#6C757D"));
        auto *b = new QLabel(QString::fromUtf8(v), c);
        b->setFont(FontePx(20, true));
        lc->addWidget(a);
        lc->addWidget(b);
        cards->addWidget(c);
    }
    li->addLayout(cards);
    li->addStretch(1);
    // Until a document is opened, the home content sits directly in the area; abrir is what moves
    // it into the fixed tab.
    la->addWidget(inicio);

    tdi = new TTDI(area);
    tdi->PorMostrarMenuPopup(true);
    // Null means the screen is not open. The address goes along to MostrarInstancia, which sets
    // the variable back to null when the form is freed, so the handlers below never reuse a dead
    // pointer.
    TfrmListaProdutos *frmProdutos = nullptr;
    TfrmClientes *frmClientes = nullptr;
    // Generic so that form and variable keep their concrete class, which the MostrarInstancia
    // template needs to clear the right pointer type. The fixed home tab is requested before the
    // document at each opening, so it is there whichever screen comes first.
    auto abrir = [&](auto *form, auto **var) {
        tdi->AbaFixa(QStringLiteral("Início"), inicio);
        tdi->MostrarInstancia(form, var);
    };
    QObject::connect(aProd, &QAction::triggered, [&] {
        // Choosing the entry again while the form lives passes the same form, so there is one
        // product list at most; after it is freed, a new one is created.
        if (!frmProdutos) frmProdutos = new TfrmListaProdutos;
        abrir(frmProdutos, &frmProdutos);
    });
    QObject::connect(aCli, &QAction::triggered, [&] {
        if (!frmClientes) frmClientes = new TfrmClientes;
        abrir(frmClientes, &frmClientes);
    });
    // Qt hides a widget when its parent changes, so the home content must be shown explicitly once
    // the last document is gone.
    tdi->OnSemAbas = [&](TTDI *) { inicio->show(); };
    // The visual settings window asks the main window for its menu items and, after saving,
    // makes it apply the choice (the demo has no database: saving reports the failure).
    PrincipalDoVisual.ItemDeMenu = [&menu](const QString &nome) { return menu.findChild<QAction *>(nome); };
    // In the demo, applying the choice only shows or hides the side menu that already exists,
    // according to the setting; nothing is rebuilt.
    PrincipalDoVisual.MontarMenuLateral = [&] { lateral->setVisible(TConfigMenuLateral::Ligado()); };
    QObject::connect(aConfigVisual, &QAction::triggered, [] { TfrmConfigVisual::Executar(); });
    // With the window as parent and Qt's default context, the shortcut works wherever the focus is
    // inside the main window.
    auto *atalho = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), &janela);
    QObject::connect(atalho, &QShortcut::activated, lateral, &TSidebar::FocarBusca);

    janela.show();
    if (pastaCaptura.isEmpty()) return app.exec();

    // Captures: home, two documents open, the search, a drop-down of the menu bar.
    QDir().mkpath(pastaCaptura);
    // The event loop is not running in capture mode, so pending layout and paint work is processed
    // by hand before the grab; otherwise the image could show the state before the last step. Only
    // the main window is grabbed, and an image of the same name is replaced.
    auto salvar = [&](const char *nome) {
        QApplication::processEvents();
        janela.grab().save(pastaCaptura + QLatin1Char('/') + QString::fromLatin1(nome));
    };
    salvar("1_inicio.png");
    lateral->ClicarEm(lateral->CentroDaLinha(3)); // a category
    // trigger emits the same signal as a click, so the tabs in the picture are opened through the
    // normal handlers.
    aCli->trigger();
    lateral->Revelar(aProd);
    aProd->trigger();
    salvar("2_abas.png");
    lateral->FocarBusca();
    // Start of the captions "Relatórios" and "Relatórios de venda", typed without accents.
    lateral->Busca()->setText(QStringLiteral("relat"));
    salvar("3_busca.png");
    // Empties the search before collapsing, so the filter does not carry over into the next image.
    lateral->Busca()->clear();
    lateral->PorRecolhida(true);
    salvar("4_recolhido.png");
    barra->ClicarItem(1);
    QApplication::processEvents();
    // Raiz is null when no drop-down is open; images 5 and 6 are then skipped.
    if (barra->Raiz()) {
        barra->Raiz()->AbrirSubmenu(int(barra->Raiz()->Linhas().size()) - 1);
        QApplication::processEvents();
        // The drop-down is grabbed by itself, as salvar would capture only the main window. The
        // submenu needs its own grab and its own null check.
        barra->Raiz()->grab().save(pastaCaptura + QStringLiteral("/5_suspenso.png"));
        if (barra->Raiz()->Filho()) barra->Raiz()->Filho()->grab().save(pastaCaptura + QStringLiteral("/6_submenu.png"));
    }
    barra->FecharTudo();

    // The visual settings window: cards tab, side-menu tab, side menu chosen and collapsing.
    {
        // Shown with show and not run modally, so the code can go on switching tabs and clicking
        // while it is open. The inner block destroys it before main returns.
        TfrmConfigVisual cfg;
        cfg.show();
        QApplication::processEvents();
        cfg.grab().save(pastaCaptura + QStringLiteral("/7_config_cards.png"));
        cfg.pgcVisual->setCurrentIndex(1);
        QApplication::processEvents();
        cfg.grab().save(pastaCaptura + QStringLiteral("/8_config_menu.png"));
        cfg.ClicarPrevia(1);
        cfg.CaixaAutoRecolher()->setChecked(true);
        QApplication::processEvents();
        cfg.grab().save(pastaCaptura + QStringLiteral("/9_config_menu_lateral.png"));
        // Leaves through the cancel path, so the options picked for the pictures are not sent to
        // be saved.
        cfg.reject();
    }
    return 0;
}

#include "ShellDemo.moc"
