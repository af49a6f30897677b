// Where the IBS/CBS of a service invoice fall, by operation indicator.
#include "services/nfse/RegrasNFSe.h"

#include <gtest/gtest.h>

namespace {

TEST(IncidenciaNFSe, TabelaDosIndicadores)
{
    struct Caso {
        const char *indicador;
        bool naTabela;
        int tipo;
    };
    // A code matches only as six digits after trimming: " 050102 " is found, while "50102" is not
    // padded and "0501020" is not cut. A code outside the table returns false and leaves type 0,
    // the provider.
    const Caso casos[] = {
        {"050101", true, 0}, {"050102", true, 2}, {"050103", true, 1}, {" 050102 ", true, 2}, {"010101", true, 0},
        {"130201", true, 1}, {"110101", true, 2}, {"100601", true, 1}, {"50102", false, 0}, {"05010A", false, 0},
        {"", false, 0},      {"050105", false, 0}, {"0501020", false, 0},
    };
    for (const Caso &c : casos) {
        // 9 is a type that no row expects, so a lookup that returned without writing its out
        // parameter would fail the check below, also for the codes it refuses.
        int tipo = 9;
        EXPECT_EQ(nfse::LocalIncidenciaPorCodigo(QString::fromLatin1(c.indicador), tipo), c.naTabela) << c.indicador;
        EXPECT_EQ(tipo, c.tipo) << c.indicador;
    }
    // 4 provider, 19 taker and 20 place-of-performance indicators.
    int contagem[3] = {0, 0, 0};
    // Tries each code from 010000 to 139999; `arg` pads with zeros, so 10000 becomes "010000".
    // Counting the hits fixes the table at 43 entries, so an entry added, lost or moved to another
    // type fails here even if the list above does not name it.
    for (int v = 10000; v <= 139999; ++v) {
        int tipo = 0;
        if (nfse::LocalIncidenciaPorCodigo(QStringLiteral("%1").arg(v, 6, 10, QLatin1Char('0')), tipo))
            ++contagem[tipo];
    }
    EXPECT_EQ(contagem[0], 4);
    EXPECT_EQ(contagem[1], 19);
    EXPECT_EQ(contagem[2], 20);
    EXPECT_EQ(nfse::RotuloIncidencia(0), QStringLiteral("prestador"));
    EXPECT_EQ(nfse::RotuloIncidencia(1), QStringLiteral("tomador"));
    EXPECT_EQ(nfse::RotuloIncidencia(2), QStringLiteral("local da prestacao"));
    EXPECT_EQ(nfse::RotuloIncidencia(7), QStringLiteral("prestador"));
}

TEST(IncidenciaNFSe, MunicipioENome)
{
    const QString p = QStringLiteral("SAO PAULO"), t = QStringLiteral("FLORIANOPOLIS"), l = QStringLiteral("  CAMPINAS  ");
    QString nome;
    // The three codes are provider, taker and place, in that order, and they differ so that the
    // result shows which one was picked. An unknown indicator falls back to the provider.
    EXPECT_EQ(nfse::MunicipioIncidencia(QStringLiteral("050101"), 3550308, 4205407, 3509502), 3550308);
    EXPECT_EQ(nfse::MunicipioIncidencia(QStringLiteral("050103"), 3550308, 4205407, 3509502), 4205407);
    EXPECT_EQ(nfse::MunicipioIncidencia(QStringLiteral("050102"), 3550308, 4205407, 3509502), 3509502);
    EXPECT_EQ(nfse::MunicipioIncidencia(QStringLiteral("999999"), 3550308, 4205407, 3509502), 3550308);
    nfse::NomeMunicipioIncidencia(QStringLiteral("050102"), 3550308, 4205407, 3509502, p, t, l, nome);
    EXPECT_EQ(nome, QStringLiteral("CAMPINAS"));
    // The taker's code missing: the provider's code and name.
    EXPECT_EQ(nfse::MunicipioIncidencia(QStringLiteral("050103"), 3550308, 0, 3509502), 3550308);
    nfse::NomeMunicipioIncidencia(QStringLiteral("050103"), 3550308, 0, 3509502, p, t, l, nome);
    EXPECT_EQ(nome, p);
    // The place's code equal to the provider's: the place's name.
    nfse::NomeMunicipioIncidencia(QStringLiteral("050102"), 3550308, 4205407, 3550308, p, t, l, nome);
    // A name picked by comparing the resulting code with the provider's would give SAO PAULO here.
    EXPECT_EQ(nome, QStringLiteral("CAMPINAS"));
    nfse::NomeMunicipioIncidencia(QStringLiteral("050101"), 3550308, 4205407, 3509502, QString(120, u'X'), t, l, nome);
    // Names are cut to 100 characters: 120 go in, 100 come out.
    EXPECT_EQ(nome.size(), 100);
}

} // namespace
