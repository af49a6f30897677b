/*
 * Exercises the kit's form controls: lists, date fields, tabs, hints, field frames, the focus
 * underline and the naming of controls. Tests drive them by key events or direct calls, and
 * several count OnTrocar calls to tell a change that is reported from one that is not. The
 * data-bound controls are tied to an in-memory field, so a test can look at both sides of the
 * binding. Forced translucency is shared state outside the widgets, and the test that sets it
 * returns it to -1 at its end.
 */
#include "ui/Abas.h"
#include "ui/CampoData.h"
#include "ui/Campos.h"
#include "ui/Paineis.h"
#include "ui/Translucidez.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

TEST(CampoLista, TeclasEEvento) {
    QWidget w;
    auto *l = new TCampoLista(&w);
    l->PorItens({QStringLiteral("Ativo"), QStringLiteral("Inativo")});
    int trocas = 0;
    l->OnTrocar = [&](TCampoLista *) { ++trocas; };
    // The list starts with nothing selected, so the first Down selects item 0 and counts as a
    // change.
    QTest::keyClick(l, Qt::Key_Down);
    EXPECT_EQ(l->ItemIndex(), 0);
    EXPECT_EQ(trocas, 1);
    QTest::keyClick(l, Qt::Key_Up);  // at the first item: nothing
    EXPECT_EQ(l->ItemIndex(), 0);
    EXPECT_EQ(trocas, 1);
    // From item 0 the first Down reaches item 1, the last; the second has nowhere to go and fires
    // nothing, so the total is 2.
    QTest::keyClick(l, Qt::Key_Down);
    QTest::keyClick(l, Qt::Key_Down);  // no further item
    EXPECT_EQ(l->Texto(), QStringLiteral("Inativo"));
    EXPECT_EQ(trocas, 2);
}

TEST(CampoLista, PopupEscolheEPassaOFoco) {
    QWidget w;
    w.resize(400, 300);
    auto *l = new TCampoLista(&w);
    auto *prox = new QLineEdit(&w);
    prox->move(0, 100);
    l->PorItens({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    l->PorFocoSeguinte(prox);
    w.show();
    l->Abrir();
    ASSERT_TRUE(l->Aberto());
    // Three rows of 30 pixels plus 14 for the rest of the popup: 104.
    EXPECT_EQ(l->Popup()->height(), 3 * 30 + 14);
    // EscolherNaLista takes the list's current row, so the row is set first.
    l->Lista()->setCurrentRow(2);
    l->EscolherNaLista();
    EXPECT_FALSE(l->Aberto());
    EXPECT_EQ(l->ItemIndex(), 2);
}

TEST(CampoListaDB, ChavesDoCampo) {
    QWidget w;
    TVinculoMemoria campo;
    auto *l = new TCampoListaDB(&w);
    l->Definir({QStringLiteral("Ativo"), QStringLiteral("Inativo")}, {QStringLiteral("A"), QStringLiteral("I")});
    int trocas = 0;
    l->OnTrocar = [&](TCampoLista *) { ++trocas; };
    // Keys match without regard to case: the field's "i" finds the key "I".
    campo.Definir(QStringLiteral("i"));
    l->PorCampo(&campo);
    EXPECT_EQ(l->Texto(), QStringLiteral("Inativo"));
    // A value with no matching key clears the selection. The control follows the field by itself,
    // and this raises no event.
    campo.Definir(QStringLiteral("Z"));
    EXPECT_EQ(l->ItemIndex(), -1);
    l->SetIndice(0);
    // The field receives the key, not the text shown.
    EXPECT_EQ(campo.Ler().toString(), QStringLiteral("A"));
    EXPECT_EQ(trocas, 1);
    l->SetIndice(0);  // writes and fires even without a change
    EXPECT_EQ(trocas, 2);
    // One write per event. The values loaded with Definir count as neither.
    EXPECT_EQ(trocas, campo.Gravacoes());
    // a field that cannot be edited: the selection still changes, the field does not
    campo.PorSomenteLeitura(true);
    l->SetIndice(1);
    EXPECT_EQ(l->ItemIndex(), 1);
    EXPECT_EQ(campo.Ler().toString(), QStringLiteral("A"));
    // without keys the item texts are stored
    TVinculoMemoria outro;
    auto *l2 = new TCampoListaDB(&w);
    l2->Definir({QStringLiteral("Sim"), QStringLiteral("Não")}, {});
    l2->PorCampo(&outro);
    l2->SetIndice(1);
    EXPECT_EQ(outro.Ler().toString(), QStringLiteral("Não"));
}

TEST(CaixaCampo, ArredondarMantemEditsJaEmCaixa) {
    QWidget w;
    auto *e1 = new QLineEdit(&w);
    e1->setGeometry(10, 10, 100, 30);
    auto *lista = new TCampoLista(&w);
    ArredondarCamposDe(&w);
    auto *caixa = qobject_cast<TCaixaCampo *>(e1->parentWidget());
    ASSERT_NE(caixa, nullptr);
    // The frame adds 4 pixels on every side: 10 - 4 = 6, 100 + 8 = 108, 30 + 8 = 38.
    EXPECT_EQ(caixa->geometry(), QRect(6, 6, 108, 38));
    // A field already in a frame gets that same frame back, so rounding twice does not nest
    // frames.
    EXPECT_EQ(ArredondarCampo(e1), caixa);
    ArredondarCamposDe(&w);
    EXPECT_EQ(e1->parentWidget(), caixa);
    // The list is left as a direct child of the form, with no frame around it.
    EXPECT_EQ(lista->parentWidget(), &w);
}

TEST(CampoData, DataInvalidaRestauraSemEvento) {
    QWidget w;
    auto *d = new TCampoData(&w);
    int trocas = 0;
    d->OnTrocar = [&](TCampoData *) { ++trocas; };
    // Setting the date from code fires no event; the count is still 0 after this and the rejected
    // text.
    d->SetData(QDate(2024, 1, 15));
    // 31 February does not exist, so reading the edit brings back both the previous date and its
    // text.
    d->Edit()->setText(QStringLiteral("31/02/2024"));
    d->LerDoEdit();
    EXPECT_EQ(d->Data(), QDate(2024, 1, 15));
    EXPECT_EQ(d->Edit()->text(), QStringLiteral("15/01/2024"));
    EXPECT_EQ(trocas, 0);
    d->Edit()->setText(QStringLiteral("10/03/2024"));
    d->LerDoEdit();
    EXPECT_EQ(d->Data(), QDate(2024, 3, 10));
    EXPECT_EQ(trocas, 1);
}

TEST(CampoData, TeclasMovemAData) {
    QWidget w;
    auto *d = new TCampoData(&w);
    // On an empty field the key does not move from anywhere: it fills in today's date.
    QTest::keyClick(d->Edit(), Qt::Key_PageUp);
    EXPECT_EQ(d->Data(), QDate::currentDate());
    EXPECT_FALSE(d->Vazio());
    // Page Up adds a month and keeps to the month's last day: 31 January gives 29 February in the
    // leap year 2024. Down then goes back one day.
    d->SetData(QDate(2024, 1, 31));
    QTest::keyClick(d->Edit(), Qt::Key_PageUp);
    EXPECT_EQ(d->Data(), QDate(2024, 2, 29));
    QTest::keyClick(d->Edit(), Qt::Key_Down);
    EXPECT_EQ(d->Data(), QDate(2024, 2, 28));
}

TEST(CampoData, Calendario) {
    TCalendarioMes c;
    c.Preparar(QDate(2026, 2, 10));  // February 2026 starts on a Sunday
    EXPECT_EQ(c.DataDaCelula(0), QDate(2026, 2, 1));
    // Weeks start on Sunday, so cell 0 goes back five days from Friday 1 March: 25 February.
    c.Preparar(QDate(2024, 3, 5));  // March 2024 starts on a Friday
    EXPECT_EQ(c.DataDaCelula(0), QDate(2024, 2, 25));
    // Negative targets are the arrows, -2 for the previous month and -3 for the next; cells count
    // from 0.
    EXPECT_EQ(c.AlvoEm(10, 20), -2);
    EXPECT_EQ(c.AlvoEm(c.width() - 10, 20), -3);
    c.Preparar(QDate(2024, 1, 5));
    c.Clicar(-2);
    EXPECT_EQ(c.Mes(), 12);
    EXPECT_EQ(c.Ano(), 2023);
    EXPECT_EQ(c.Titulo(), QStringLiteral("Dezembro 2023"));
    // Two steps forward from December 2023 cross the year again, to February 2024.
    c.Clicar(-3);
    c.Clicar(-3);
    EXPECT_EQ(c.Mes(), 2);
    QDate escolhida;
    c.AoEscolher = [&](TCalendarioMes *m) { escolhida = m->Data(); };
    // 1 February 2024 is a Thursday, so cell 0 lies four days earlier, on 28 January.
    c.Clicar(0);  // a grey cell of the neighbouring month is chosen like the others
    EXPECT_EQ(escolhida, QDate(2024, 1, 28));
}

TEST(CampoDataDB, LimparNaoApagaOCampo) {
    QWidget w;
    TVinculoMemoria campo;
    campo.Definir(QDateTime(QDate(2024, 5, 1), QTime(10, 0)));
    auto *d = new TCampoDataDB(&w);
    d->PorCampo(&campo);
    EXPECT_EQ(d->Data(), QDate(2024, 5, 1));
    d->SetData(QDate(2024, 6, 2));
    // The date is written with midnight as its time; the 10:00 the field held is not kept.
    EXPECT_EQ(campo.Ler().toDateTime(), QDateTime(QDate(2024, 6, 2), QTime(0, 0)));
    // Emptying the control is not passed on to the field, so even after Postar it holds 2 June.
    d->Limpar();
    campo.Postar();
    EXPECT_EQ(campo.Ler().toDateTime().date(), QDate(2024, 6, 2));
}

TEST(Abas, PaginasEIndice) {
    QWidget w;
    auto *pc = new QTabWidget(&w);
    for (const char *t : {"Um", "Dois", "Três"}) pc->addTab(new QWidget, QString::fromUtf8(t));
    auto *a = new TAbasBS(&w);
    int trocas = 0;
    a->OnTrocar = [&](TAbasBS *) { ++trocas; };
    // Attaching takes the captions from the pages and hides the native tab bar, so only one row of
    // tabs shows.
    a->PorPageControl(pc);
    EXPECT_EQ(a->Itens(), QStringList({QStringLiteral("Um"), QStringLiteral("Dois"), QStringLiteral("Três")}));
    EXPECT_TRUE(pc->tabBar()->isHidden());
    // An index past the last page is ignored: the selection stays and no event fires.
    a->SetIndice(5);
    EXPECT_EQ(a->Indice(), 0);
    EXPECT_EQ(trocas, 0);
    a->SetIndice(2);
    EXPECT_EQ(pc->currentIndex(), 2);
    EXPECT_EQ(trocas, 1);
    // A position left of the tabs counts as the first tab, while one past their end is no tab at
    // all.
    EXPECT_EQ(a->IndiceEm(-5), 0);
    EXPECT_EQ(a->IndiceEm(a->LarguraTotal() + 1), -1);
    EXPECT_FALSE(a->PaginasMudaram());
}

TEST(Dica, Medida) {
    const QSize s = TDicaBS::Medir(QStringLiteral("Ok"));
    EXPECT_EQ(s.width(), 44 + 12);
    // A run of 500 letters has no space to wrap at, so it must be broken inside the word to stay
    // within 340 + 26 + 12 = 378 pixels.
    EXPECT_LE(TDicaBS::Medir(QString(500, QLatin1Char('a')) + QStringLiteral(" b")).width(), 340 + 26 + 12);
}

// Without a compositor a see-through window is drawn opaque: no dimming backdrop, and the hint
// bubble is an opaque body cut to its shape.
TEST(Translucidez, SemCompositorNemFundoEscuroNemDicaTransparente) {
    // -1 leaves the answer to the platform, 0 forces translucency off and 1 forces it on.
    ForcarTranslucidez(-1);
    EXPECT_TRUE(TranslucidezDisponivel()) << "offscreen draws with alpha";
    QWidget form;
    form.resize(400, 300);
    form.show();
    form.activateWindow();
    // With an active window in place, the null backdrop below comes from the forced mode alone.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));

    ForcarTranslucidez(0);
    QWidget *fundo = CriarBackdrop();
    EXPECT_EQ(fundo, nullptr);
    EXPECT_EQ(BackdropsAbertos(), 0);
    // Created after the mode is forced, since the translucency attribute is checked before any
    // hint is shown.
    TDicaBS opaca;
    EXPECT_TRUE(opaca.Opaca());
    EXPECT_FALSE(opaca.testAttribute(Qt::WA_TranslucentBackground));
    const QRect r(10, 10, TDicaBS::Medir(QStringLiteral("Dica")).width(), TDicaBS::Medir(QStringLiteral("Dica")).height());
    opaca.ActivateHint(r, QStringLiteral("Dica"));
    EXPECT_FALSE(opaca.mask().isEmpty()) << "cut to the bubble";
    EXPECT_FALSE(opaca.mask().contains(QPoint(0, 0))) << "the shadow's margin is outside";
    EXPECT_TRUE(opaca.mask().contains(TDicaBS::Corpo(r.size()).center().toPoint()));
    const QImage img = TDicaBS::Montar(r.width(), r.height(), QStringLiteral("Dica"), true);
    EXPECT_FALSE(img.hasAlphaChannel());
    // 12 pixels right and 3 down from the body's corner lies within the bubble, where the opaque
    // image must be white.
    EXPECT_EQ(img.pixelColor(TDicaBS::Corpo(r.size()).topLeft().toPoint() + QPoint(12, 3)), QColor(Qt::white));

    ForcarTranslucidez(1);
    fundo = CriarBackdrop();
    EXPECT_NE(fundo, nullptr);
    LiberarBackdrop(fundo);
    TDicaBS translucida;
    EXPECT_TRUE(translucida.testAttribute(Qt::WA_TranslucentBackground));
    // With alpha available the window needs no mask to get its shape.
    EXPECT_TRUE(translucida.mask().isEmpty());
    // Gives the choice back to the platform for the tests that follow.
    ForcarTranslucidez(-1);
}

TEST(Nomes, BatizarControles) {
    QWidget form;
    auto *ja = new TBotaoBS(&form);
    ja->setObjectName(QStringLiteral("botao1"));
    auto *b1 = new TBotaoBS(&form);
    b1->setText(QStringLiteral("Gravar"));
    auto *b2 = new TBotaoBS(&form);
    auto *l = new QLabel(QStringLiteral("Nome"), &form);
    // Numbering goes on after the existing botao1 and is shared by all the kinds here, so the
    // label gets 4 and not 1. Captions stay as they were.
    BatizarControlesDe(&form);
    EXPECT_EQ(b1->objectName(), QStringLiteral("botao2"));
    EXPECT_EQ(b2->objectName(), QStringLiteral("botao3"));
    EXPECT_EQ(l->objectName(), QStringLiteral("rotulo4"));
    EXPECT_EQ(b1->text(), QStringLiteral("Gravar"));
}

TEST(Painel, CabecalhoCresceComOSubtitulo) {
    QWidget w;
    w.resize(300, 400);
    auto *c = CriarCabecalhoBS(&w, QStringLiteral("Título"), QStringLiteral("curto"));
    c->resize(300, c->height());
    const int uma = c->height();
    // Each of the 40 letters becomes an eight-character word with its space, 320 characters that
    // must wrap at a width of 300.
    c->PorSubtitulo(QString(40, QLatin1Char('x')).replace(QLatin1Char('x'), QStringLiteral("palavra ")));
    EXPECT_GT(c->height(), uma);
    EXPECT_EQ(c->height(), 50 + c->RotuloSubtitulo()->height());
}

TEST(FocoSublinhado, SegueOEditEEscondeNaCaixa) {
    QWidget form;
    form.resize(400, 300);
    auto *e = new QLineEdit(&form);
    e->setGeometry(10, 10, 120, 24);
    auto *caixa = new TCaixaCampo(&form);
    auto *dentro = new QLineEdit;
    caixa->Hospedar(dentro);
    auto *lista = new TCampoLista(&form);
    TFocoSublinhado *f = CriarFocoSublinhado(&form);
    EXPECT_EQ(f->objectName(), QStringLiteral("focoSublinhado"));
    f->Atualizar(e);
    EXPECT_FALSE(f->isHidden());
    // The line sits right under the edit: y is 10 + 24 = 34, with the edit's x and width, 2 pixels
    // high.
    EXPECT_EQ(f->geometry(), QRect(10, 34, 120, 2));
    f->Atualizar(dentro);
    EXPECT_TRUE(f->isHidden());
    // Brings the line back first, so that the check after the list shows a new hiding and not the
    // one left from the framed edit.
    f->Atualizar(e);
    f->Atualizar(lista);
    EXPECT_TRUE(f->isHidden());
}
