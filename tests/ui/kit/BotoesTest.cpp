/*
 * Exercises the kit's buttons, footer bar and popup menu on real widgets. Colours are read from
 * painted pixels or from the button itself, and expected text widths come from the fonts of the
 * running platform, not from fixed numbers. The buttons belong to a parent on the stack, which
 * deletes them when the test ends. Footer tests call Arrumar after each change, before they read
 * positions, tones or collapsed states. The forced icon font setting outlives the widgets, so the
 * test that changes it also puts it back.
 */
#include "ui/Botoes.h"
#include "ui/MenuBS.h"
#include "ui/Paineis.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

// Paints the body at the button's own size and samples one pixel near the left edge, at half
// height. The image starts uninitialised, so the sample means something only where DesenharCorpo
// has painted.
static QColor PixelDoCorpo(TBotaoBS *b) {
    QImage img(b->size(), QImage::Format_RGB32);
    QPainter p(&img);
    b->DesenharCorpo(p, b->width(), b->height());
    p.end();
    return img.pixelColor(10, b->height() / 2);
}

TEST(Botoes, CorDaAcaoSegueALegenda) {
    QWidget w;
    auto *b = new TBotaoBS(&w);
    b->setText(QStringLiteral("Excluir"));
    b->PorPadraoDaAcao(true);
    EXPECT_EQ(b->CorDoBotao(), BS_DANGER);
    EXPECT_EQ(PixelDoCorpo(b), QCor(BS_DANGER));
    // The colour follows the new caption without another call to PorPadraoDaAcao.
    b->setText(QStringLiteral("Salvar"));
    EXPECT_EQ(b->CorDoBotao(), BS_SUCCESS);
    b->PorCor(cbNavy);  // an explicit colour wins
    EXPECT_EQ(b->CorDoBotao(), TCor(0x1D2D4C));
}

TEST(Botoes, DesabilitadoMisturaComOFundo) {
    QWidget w;
    auto *b = new TBotaoBS(&w);
    b->setText(QStringLiteral("Novo"));
    b->PorEstilo(ebPrimario);
    // A disabled body is blended with the colour behind it, so that colour is given here; the
    // expected pixel is computed from the same two colours.
    b->PorCorFundo(BS_SUPERFICIE);
    b->setEnabled(false);
    EXPECT_EQ(PixelDoCorpo(b), QCor(Misturar(BS_PRIMARY, BS_SUPERFICIE, 65)));
}

TEST(Botoes, ContornoSemMouseFicaTransparente) {
    QWidget w;
    auto *b = new TBotaoBS(&w);
    b->setText(QStringLiteral("Sair"));
    b->PorEstilo(ebPerigo);
    // In the outline tone the sampled pixel shows the background, not the danger colour, as long
    // as the mouse is elsewhere.
    b->PorTom(tmContorno);
    b->PorCorFundo(clWhite);
    EXPECT_EQ(PixelDoCorpo(b), QColor(Qt::white));
}

TEST(Botoes, TeclasDisparamUmaVez) {
    QWidget w;
    auto *b = new TBotaoBS(&w);
    b->setText(QStringLiteral("Ok"));
    int cliques = 0;
    QObject::connect(b, &TBotaoBS::clicked, [&] { ++cliques; });
    // keyClick sends a press and a release; a count of 1 shows that the pair gives a single click.
    QTest::keyClick(b, Qt::Key_Space);
    EXPECT_EQ(cliques, 1);
    // Return with Shift held is not a click, so the count stays at 1.
    QTest::keyClick(b, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(cliques, 1);
    b->setEnabled(false);
    QTest::keyClick(b, Qt::Key_Return);
    EXPECT_EQ(cliques, 1);
}

TEST(Botoes, LarguraAutomaticaComGlifo) {
    QWidget w;
    auto *b = new TBotaoBS(&w);
    b->setText(QStringLiteral("Gravar"));
    b->PorLarguraAutomatica(true);
    const int sem = b->width();
    // The widget is 8 pixels wider than the measured button: 4 on each side of the body, the same
    // 4 that the footer tests take off.
    EXPECT_EQ(sem, LarguraDeBotao(b) + 8);
    b->PorGlifo(GL_SALVAR);
    // Measured with the icon font at the enlarged glyph size. The growth is the glyph's advance
    // plus its gap, so this test needs an icon font to be present.
    const int glifo = QFontMetrics(FonteIconePx(13 + AUMENTO_GLIFO)).horizontalAdvance(GlifoNaFonte(GL_SALVAR));
    EXPECT_EQ(b->width(), sem + glifo + RESPIRO_GLIFO);
}

TEST(Botoes, TresCianosNaBarraGanhamCoresDistintas) {
    QWidget barra;
    barra.resize(800, 64);
    TCor cores[3];
    TBotaoBS *bs[3];
    const char *legendas[] = {"Imprimir", "Etiquetas", "Copiar"};
    for (int i = 0; i < 3; ++i) {
        bs[i] = new TBotaoBS(&barra);
        bs[i]->setText(QString::fromLatin1(legendas[i]));
        bs[i]->PorPadraoDaAcao(true);
        bs[i]->move(10 + i * 140, 10);
    }
    // Read in a second loop, once all three buttons stand in the bar with caption and position.
    // The first keeps cyan and the other two get colours of their own.
    for (int i = 0; i < 3; ++i) cores[i] = bs[i]->CorDoBotao();
    EXPECT_EQ(cores[0], TCor(0x0DCAF0));
    EXPECT_EQ(cores[1], TCor(0x6F60EA));
    EXPECT_EQ(cores[2], TCor(0xCD388D));
}

TEST(Rodape, SairAncoradoEContornadoQuandoHaOutrasAcoes) {
    QWidget tela;
    tela.resize(1000, 200);
    auto *r = new TRodapeBS(&tela);
    r->setGeometry(0, 136, 1000, 64);
    TBotaoBS *sair = nullptr;
    for (auto [t, f] : std::initializer_list<std::pair<const char *, TFuncaoBotao>>{
             {"Novo", fnNovo}, {"Editar", fnEditar}, {"Excluir", fnExcluir}, {"Sair", fnSair}}) {
        auto *b = new TBotaoBS(r);
        b->setText(QString::fromLatin1(t));
        b->PorEstilo(EstiloDaFuncao(f));
        b->PorFuncao(f);
        if (f == fnSair) sair = b;
    }
    r->Arrumar();
    // The exit button's body, without its 4 pixel margin, ends 12 pixels before the footer's right
    // edge: 1000 - 12 = 988.
    EXPECT_EQ(sair->x() + sair->width() - 4, 1000 - 12);
    EXPECT_EQ(sair->Tom(), tmContorno);
    // Deleting the other buttons takes them out of the footer, so the next Arrumar finds the exit
    // button alone and gives it the full tone.
    for (TBotaoBS *b : BotoesDe(r))
        if (b != sair) delete b;
    r->Arrumar();
    EXPECT_EQ(sair->Tom(), tmCheio);
}

TEST(Rodape, BlocosJuntosEIgualados) {
    QWidget tela;
    auto *r = new TRodapeBS(&tela);
    r->setGeometry(0, 0, 1400, 64);
    std::vector<TBotaoBS *> bs;
    const char *t[] = {"A", "Botão largo", "C", "D", "E"};
    for (int i = 0; i < 5; ++i) {
        auto *b = new TBotaoBS(r);
        b->setText(QString::fromUtf8(t[i]));
        b->PorLarguraAutomatica(true);
        // Buttons 0 to 2 form one block and 3 and 4 another; a block of two has a first and a last
        // button but no middle one.
        b->PorGrupo(i < 3 ? 1 : 2);
        bs.push_back(b);
    }
    r->Arrumar();
    EXPECT_EQ(bs[0]->Lugar(), lbPrimeiro);
    EXPECT_EQ(bs[1]->Lugar(), lbMeio);
    EXPECT_EQ(bs[2]->Lugar(), lbUltimo);
    EXPECT_EQ(bs[3]->Lugar(), lbPrimeiro);
    EXPECT_EQ(bs[4]->Lugar(), lbUltimo);
    // Buttons of a block share one width, so the short captions match the long one in the middle.
    EXPECT_EQ(bs[0]->width(), bs[1]->width());
    EXPECT_EQ(bs[2]->width(), bs[1]->width());
    // joined bodies touch; blocks stand 22 pixels apart
    EXPECT_EQ(bs[1]->x(), bs[0]->x() + bs[0]->width());
    // The gap is measured between bodies: adding back both 4 pixel margins, a gap of 22 means the
    // widgets themselves stand 14 apart.
    EXPECT_EQ((bs[3]->x() + 4) - (bs[2]->x() + bs[2]->width() - 4), ESPACO_GRUPO);
}

TEST(Rodape, EstreitoRecolheNoMaisEVoltaAoAlargar) {
    QWidget tela;
    auto *r = new TRodapeBS(&tela);
    r->setGeometry(0, 0, 1200, 64);
    std::vector<TBotaoBS *> bs;
    for (int i = 0; i < 6; ++i) {
        auto *b = new TBotaoBS(r);
        b->setText(QStringLiteral("Ação número %1").arg(i));
        b->PorLarguraAutomatica(true);
        // Two buttons go to group 0 and four to group 1, so group 1 is the one that gives way when
        // space runs out.
        b->PorGrupo(i < 2 ? 0 : 1);
        bs.push_back(b);
    }
    auto *sair = new TBotaoBS(r);
    sair->setText(QStringLiteral("Sair"));
    sair->PorFuncao(fnSair);
    r->Arrumar();
    for (auto *b : bs) EXPECT_FALSE(b->Recolhido());
    r->resize(420, 64);
    r->Arrumar();
    TBotaoMais *mais = AcharMais(r);
    ASSERT_NE(mais, nullptr);
    EXPECT_FALSE(mais->isHidden());
    EXPECT_TRUE(bs[5]->Recolhido());
    EXPECT_FALSE(bs[0]->Recolhido());  // the smallest group never collapses
    EXPECT_FALSE(bs[1]->Recolhido());
    EXPECT_FALSE(sair->Recolhido());
    // The menu is filled on request, so it must be built before its entries are counted.
    mais->MontarMenu();
    int recolhidos = 0;
    // Each collapsed button adds 1. The total is compared with the menu and not with a fixed
    // number, because how many fit depends on the font.
    for (auto *b : bs) recolhidos += b->Recolhido();
    EXPECT_EQ(mais->Menu()->Contagem(), recolhidos);
    r->resize(1200, 64);
    r->Arrumar();
    for (auto *b : bs) EXPECT_FALSE(b->Recolhido());
    // The overflow button is hidden and not deleted, so the pointer found earlier still holds.
    EXPECT_TRUE(mais->isHidden());
}

TEST(Menu, ItemMaisLargoNaoECortado) {
    for (const bool comGlifo : {false, true}) {
        TMenuBS m;
        const QString longo = QStringLiteral("Relatórios de Ordem de Serviço por Técnico");
        m.Adicionar(QStringLiteral("Curto"));
        m.Adicionar(longo, true, nullptr, comGlifo ? GL_RELATORIO : QString());
        m.AbrirEm(10, 10);
        ASSERT_TRUE(m.Aberto());
        m.Miolo()->grab();  // laid out
        // The text starts after the left indent, plus the glyph column when a glyph is asked for
        // and the icon font exists; the same indent is kept free on the right.
        const int x = RECUO_MENU + (comGlifo && TemFonteIcone() ? LARG_GLIFO_MENU : 0);
        const int areaDoTexto = m.Miolo()->width() - RECUO_MENU - x;
        const QFontMetrics fm(FontePx(CORPO_MENU));
        // elidedText returns the string unchanged only when it fits, so equality proves that
        // nothing is cut.
        EXPECT_EQ(fm.elidedText(longo, Qt::ElideRight, areaDoTexto).toStdString(), longo.toStdString()) << "glyph: " << comGlifo;
        m.Fechar();
    }
}

TEST(Menu, LarguraEAndarRealce) {
    TMenuBS m;
    m.Adicionar(QStringLiteral("a"));
    EXPECT_EQ(m.LarguraTotal(), LARG_MENU_MIN);
    // 200 wide letters exceed the limit, so the width stops at the maximum.
    m.Adicionar(QString(200, QLatin1Char('W')));
    EXPECT_EQ(m.LarguraTotal(), LARG_MENU_MAX);
    m.Limpar();
    m.Separar();  // not as the first entry
    EXPECT_EQ(m.Contagem(), 0);
    m.Adicionar(QStringLiteral("Primeiro"));
    m.Separar();
    // Separators take an index too: the entries are 0 item, 1 separator, 2 disabled, 3 item.
    m.Adicionar(QStringLiteral("Desligado"), false);
    m.Adicionar(QStringLiteral("Último"));
    m.AbrirEm(100, 100);
    ASSERT_TRUE(m.Aberto());
    // Nothing is highlighted on opening, so the first step down lands on entry 0.
    m.AndarRealce(+1);
    EXPECT_EQ(m.Miolo()->Realce(), 0);
    m.AndarRealce(-1);  // wraps to the last enabled item, skipping separator and disabled
    EXPECT_EQ(m.Miolo()->Realce(), 3);
    m.AndarRealce(+1);
    EXPECT_EQ(m.Miolo()->Realce(), 0);
    m.Fechar();
    EXPECT_TRUE(m.FechouAgora());
}

TEST(Menu, EscolhaRodaDepoisDeFecharComOMenuComoRemetente) {
    TMenuBS m;
    QObject *remetente = nullptr;
    // Starts as true so that the last check fails if the action never runs.
    bool abertoAoRodar = true;
    m.Adicionar(QStringLiteral("Item"), true, nullptr, QString(), [&](QObject *s) {
        remetente = s;
        abertoAoRodar = m.Aberto();
    });
    m.Adicionar(QStringLiteral("Desligado"), false, nullptr, QString(), [&](QObject *) { FAIL(); });
    m.AbrirEm(50, 50);
    // Choosing a disabled entry leaves the menu open. Its action would fail the test even if
    // queued, since processEvents below runs what is pending.
    m.Escolher(1);
    EXPECT_TRUE(m.Aberto());
    m.Escolher(0);
    EXPECT_FALSE(m.Aberto());
    EXPECT_EQ(remetente, nullptr);  // queued: not yet run
    QCoreApplication::processEvents();
    EXPECT_EQ(remetente, &m);
    EXPECT_FALSE(abertoAoRodar);
}

TEST(Botoes, SemFonteDeIconesOGlifoNaoConta) {
    QWidget w;
    auto *b = new TBotaoBS(&w);
    b->setText(QStringLiteral("Gravar"));
    const int sem = LarguraDeBotao(b);
    b->PorGlifo(GL_SALVAR);
    EXPECT_GT(LarguraDeBotao(b), sem);
    // 0 makes the kit act as if there were no icon font: the glyph stays set but adds no width.
    ForcarFonteIcone(0);
    EXPECT_EQ(LarguraDeBotao(b), sem);
    QImage img(b->size(), QImage::Format_RGB32);
    QPainter p(&img);
    b->DesenharCorpo(p, b->width(), b->height());  // paints the caption alone
    p.end();
    // -1 undoes the forcing; without it, later tests in the same process would measure buttons
    // without glyphs.
    ForcarFonteIcone(-1);
}
