// Portuguese text into the printer code pages.
#include "Bytes.h"

#include "PaginaCodigo.h"

using namespace impressao;

// One text goes through each code page, so a row can differ from its neighbours only where the
// pages differ. The expected bytes are written as hex and both sides pass through legivel before
// they are compared.
TEST(PaginaCodigo, AcentosPortugueses)
{
    // The blanks keep the letter groups apart. A blank is byte 20 in each page, so the groups line
    // up between rows, and a wrong byte can be traced to its letter by position.
    const QString texto = QStringLiteral("áéíóú ÁÉÍÓÚ çÇ ãõ ÃÕ âêô º ª");
    struct Caso { PaginaCodigo pagina; QByteArray esperado; };
    const Caso casos[] = {
        // CP850 has every Portuguese letter
        {PaginaCodigo::CP850, hx("A0 82 A1 A2 A3 20 B5 90 D6 E0 E9 20 87 80 20 C6 E4 20 C7 E5 20 83 88 93 20 A7 20 A6")},
        // CP858 is CP850 with the euro sign in place of the dotless i
        {PaginaCodigo::CP858, hx("A0 82 A1 A2 A3 20 B5 90 D6 E0 E9 20 87 80 20 C6 E4 20 C7 E5 20 83 88 93 20 A7 20 A6")},
        // CP860 (Portuguese)
        {PaginaCodigo::CP860, hx("A0 82 A1 A2 A3 20 86 90 8B 9F 96 20 87 80 20 84 94 20 8E 99 20 83 88 93 20 A7 20 A6")},
        // CP437 lacks the capitals with acute (except É), the tildes: unaccented forms
        {PaginaCodigo::CP437, hx("A0 82 A1 A2 A3 20 41 90 49 4F 55 20 87 80 20 61 6F 20 41 4F 20 83 88 93 20 A7 20 A6")},
        // CP1252 is Latin-1 in this range
        {PaginaCodigo::CP1252, hx("E1 E9 ED F3 FA 20 C1 C9 CD D3 DA 20 E7 C7 20 E3 F5 20 C3 D5 20 E2 EA F4 20 BA 20 AA")},
    };
    for (const Caso &c : casos)
        EXPECT_EQ(legivel(c.esperado), legivel(converteTexto(texto, c.pagina))) << nomePaginaCodigo(c.pagina).toStdString();
}

TEST(PaginaCodigo, SemCorrespondenciaViraFormaSemAcento)
{
    // Here each case has its own text, because a substitute may be longer than the character it
    // replaces: in CP850 one euro sign becomes the three letters EUR, and one ellipsis becomes
    // three full stops.
    struct Caso { PaginaCodigo pagina; QString texto; QByteArray esperado; };
    // A character with no near form becomes a single question mark. That holds for the emoji too,
    // which takes two UTF-16 units in the QString but must not give two marks. Tab and ESC are
    // dropped, so text cannot carry printer commands. The last literal is split before "c" because
    // c is a hex digit and would be read as part of the \x1b escape.
    const Caso casos[] = {
        {PaginaCodigo::CP850, QStringLiteral("Őřŷ"), "Ory"},
        {PaginaCodigo::CP850, QStringLiteral("€ 10"), "EUR 10"},
        {PaginaCodigo::CP858, QStringLiteral("€ 10"), hx("D5") + " 10"},
        {PaginaCodigo::CP1252, QStringLiteral("€…"), hx("80 85")},
        {PaginaCodigo::CP850, QStringLiteral("“a”…–"), "\"a\"...-"},
        {PaginaCodigo::CP437, QStringLiteral("Ô"), "O"},
        {PaginaCodigo::CP850, QStringLiteral("日x"), "?x"},
        {PaginaCodigo::CP850, QString::fromUtf8("\xF0\x9F\x98\x80!"), "?!"},
        {PaginaCodigo::CP850, QStringLiteral("a\tb\x1b" "c"), "abc"},
    };
    for (const Caso &c : casos)
        EXPECT_EQ(legivel(c.esperado), legivel(converteTexto(c.texto, c.pagina))) << c.texto.toStdString();
}

TEST(PaginaCodigo, NomesEComandoEscT)
{
    struct Caso { const char *nome; PaginaCodigo pagina; quint8 n; };
    // The same page may be named with a prefix, in lower case or by its bare number. The last
    // column is the value numeroEscT must return for it.
    const Caso casos[] = {
        {"CP437", PaginaCodigo::CP437, 0}, {"pc850", PaginaCodigo::CP850, 2}, {"860", PaginaCodigo::CP860, 3},
        {"IBM858", PaginaCodigo::CP858, 19}, {"Windows-1252", PaginaCodigo::CP1252, 16},
    };
    for (const Caso &c : casos) {
        PaginaCodigo p = PaginaCodigo::CP850;
        // ASSERT rather than EXPECT, since the two checks below read the p that this call fills
        // in.
        ASSERT_TRUE(paginaCodigoDeNome(QString::fromLatin1(c.nome), p)) << c.nome;
        EXPECT_EQ(c.pagina, p) << c.nome;
        EXPECT_EQ(c.n, numeroEscT(p)) << c.nome;
    }
    PaginaCodigo p;
    // A name outside the supported pages gives false, and p is not looked at afterwards.
    EXPECT_FALSE(paginaCodigoDeNome(QStringLiteral("UTF-8"), p));
}
