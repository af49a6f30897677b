// The checkout's controls: footer layout, auto-repeat on a fake clock, the amount field and the
// payment-method card.
#include "checkout/ui/TemaVuk.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Keeps the requested delay and the callback in the test's own variables, so time passes only when
// the test calls the callback itself. A delay of 0 stands for a stopped clock. The variables must
// outlive the button that owns the clock.
struct RelogioFalso : TRelogioRepeticao {
    int *pendente;
    std::function<void()> *f;
    RelogioFalso(int *p, std::function<void()> *fn) : pendente(p), f(fn) {}
    void Agendar(int ms, std::function<void()> tique) override
    {
        *pendente = ms;
        *f = std::move(tique);
    }
    // Only the delay is reset; the last callback stays where it is.
    void Parar() override { *pendente = 0; }
};

} // namespace

TEST(TemaVuk, FooterLaysGroupsOutFromBothSides)
{
    QWidget janela;
    janela.resize(900, 200);
    TRodapeVuk *r = CriarRodapeVuk(&janela, &janela);
    r->setGeometry(0, 126, 900, 74);
    // The number before the empty braces is the group. Groups 1 and 2 are placed from the left,
    // 100 and 101 from the right, with 101 nearest the edge.
    TBotaoVuk *a = BotaoNoRodapeVuk(&janela, r, QStringLiteral("F2"), QStringLiteral("Abrir caixa"), QString(), fnProcessar, 1, {});
    TBotaoVuk *b = BotaoNoRodapeVuk(&janela, r, QStringLiteral("F3"), QStringLiteral("Suprimento"), QString(), fnNovo, 1, {});
    TBotaoVuk *c = BotaoNoRodapeVuk(&janela, r, QStringLiteral("F4"), QStringLiteral("Sangria"), QString(), fnExcluir, 2, {});
    TBotaoVuk *d = BotaoNoRodapeVuk(&janela, r, QStringLiteral("F10"), QStringLiteral("Finalizar"), QString(), fnGravar, 100, {});
    TBotaoVuk *e = BotaoNoRodapeVuk(&janela, r, QStringLiteral("F9"), QStringLiteral("Cancelar"), QString(), fnCancelar, 101, {});
    // The positions below are meaningful only after this call has arranged the controls.
    ArrumarRodapeVuk(r);
    // A control reaches 4 pixels beyond its visible body on each side, so x is 8 for a body that
    // starts at 12.
    EXPECT_EQ(a->x(), 8) << "the first body starts 12 pixels in";
    EXPECT_EQ(b->x(), a->x() + a->width()) << "a group's controls touch";
    EXPECT_EQ(a->Lugar(), lbPrimeiro);
    EXPECT_EQ(b->Lugar(), lbUltimo);
    EXPECT_EQ(c->Lugar(), lbSozinho);
    // Gaps are measured between bodies: the left edge is x + 4 and the right edge is x + 4 + width
    // - 8.
    EXPECT_EQ((c->x() + 4) - (b->x() + 4 + b->width() - 8), 22) << "another group starts 22 pixels after";
    EXPECT_EQ(e->x() + 4 + e->width() - 8, 900 - 12) << "the right side stacks from the right edge";
    EXPECT_EQ((e->x() + 4) - (d->x() + 4 + d->width() - 8), 22);
    for (TBotaoVuk *x : {a, b, c, d, e}) {
        EXPECT_EQ(x->height(), 60);
        // The 60 pixel control is centred in the 74 pixel footer: (74 - 60) / 2 = 7.
        EXPECT_EQ(x->y(), 7);
    }
    // Width: the caption or the key, plus 24, at least the minimum, plus 8.
    TBotaoVuk semTecla;
    semTecla.setText(QStringLiteral("OK"));
    // The short caption plus 24 stays below the minimum of 86, so the minimum applies and the 8
    // for the two margins come on top.
    EXPECT_EQ(semTecla.width(), 86 + 8);
    semTecla.setText(QStringLiteral("Um texto bem mais comprido que o minimo"));
    EXPECT_EQ(semTecla.width(), MedirTexto(semTecla.font(), semTecla.text()) + 24 + 8);
}

TEST(TemaVuk, AutoRepeatOnAFakeClock)
{
    // Declared before the button, so they are destroyed after it and the clock's pointers stay
    // valid.
    int pendente = 0;
    std::function<void()> tique;
    TBotaoVuk b;
    b.resize(100, 60);
    b.PorRepetir(true);
    b.PorRelogio(std::make_unique<RelogioFalso>(&pendente, &tique));
    bool fisico = true;
    // The button asks this hook for the real state of the mouse, because a release outside it may
    // never arrive as an event.
    b.BotaoEsquerdoAbaixo = [&] { return fisico; };
    b.show();
    QSignalSpy cliques(&b, &TBotaoBS::clicked);
    QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(50, 30));
    EXPECT_EQ(cliques.count(), 1) << "the press clicks once";
    // The first wait is longer, 600, so that a normal press does not repeat by accident; the
    // repeats then follow at 400.
    EXPECT_EQ(pendente, 600);
    tique();
    EXPECT_EQ(cliques.count(), 2);
    EXPECT_EQ(pendente, 400);
    tique();
    tique();
    EXPECT_EQ(cliques.count(), 4);
    // Released outside the button: the next tick stops the repetition.
    fisico = false;
    // This tick finds the mouse button up, so it adds no click, stops the clock and lets go of the
    // pressed look.
    tique();
    EXPECT_EQ(cliques.count(), 4);
    EXPECT_EQ(pendente, 0);
    EXPECT_FALSE(b.PressionadoVuk());
    // Releasing on the button adds no click of its own.
    fisico = true;
    QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(50, 30));
    QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(50, 30));
    // The press gives the fifth click and the release none; counting both would make one short
    // press sell twice.
    EXPECT_EQ(cliques.count(), 5);
    EXPECT_EQ(pendente, 0);
    // A plain button clicks on release only.
    TBotaoVuk simples;
    simples.resize(100, 60);
    simples.show();
    QSignalSpy c2(&simples, &TBotaoBS::clicked);
    QTest::mousePress(&simples, Qt::LeftButton, {}, QPoint(50, 30));
    EXPECT_EQ(c2.count(), 0);
    QTest::mouseRelease(&simples, Qt::LeftButton, {}, QPoint(50, 30));
    EXPECT_EQ(c2.count(), 1);
}

TEST(TemaVuk, AmountFieldTyping)
{
    TCampoValorVuk v;
    v.show();
    // The decimal is built from digits and scale, so 123450 with 2 places is 1234.50. The second
    // argument arms the field for replacement by the next key.
    v.PorValor(db::Decimal(123450, 2), true);
    EXPECT_EQ(v.Campo()->text(), QStringLiteral("1.234,50"));
    EXPECT_EQ(v.ValorDigitado(), db::Decimal(123450, 2));
    QTest::keyClicks(v.Campo(), QStringLiteral("1.5a"));
    EXPECT_EQ(v.Campo()->text(), QStringLiteral("1,5")) << "armed: the old value goes, the stop becomes a comma, letters are dropped";
    EXPECT_EQ(v.ValorDigitado(), db::Decimal(15, 1));
    // The weight is the percentage of the first colour, with fractions dropped: 255 * 65 / 100
    // gives 165 (A5), and 255 * 35 / 100 gives 89 (59).
    EXPECT_EQ(MisturarCor(0xFF0000, 0x0000FF, 65), TCor(0xA50059));
}

TEST(TemaVuk, PaymentCardUndoAndClick)
{
    TCartaoFormaPgto c;
    c.Caption = QStringLiteral("Dinheiro");
    c.Tecla = QStringLiteral("1");
    c.show();
    QSignalSpy clique(&c, &TCartaoFormaPgto::clicked);
    QSignalSpy desfaz(&c, &TCartaoFormaPgto::desfazer);
    // The area of the x has its place even while the card has no value, so the same point can be
    // clicked before and after.
    const QPoint x = c.AreaDoX().center();
    QTest::mouseClick(&c, Qt::LeftButton, {}, x);
    EXPECT_EQ(clique.count(), 1) << "a card without value has no x";
    // A value on the card is what makes the x active; the same click now asks for undo.
    c.PorValor(db::Decimal(1000, 2));
    QTest::mouseClick(&c, Qt::LeftButton, {}, x);
    EXPECT_EQ(desfaz.count(), 1);
    EXPECT_EQ(clique.count(), 1) << "the click after the x is swallowed";
    // A click away from the x counts as usual again, so the swallowing covers one click and does
    // not linger.
    QTest::mouseClick(&c, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(clique.count(), 2);
    EXPECT_EQ(desfaz.count(), 1);
}
