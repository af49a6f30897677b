// Operation indicators and the labels of the service invoice's letter.
#include "services/nfse/RegistrosNFSe.h"

#include <gtest/gtest.h>

#include <QSet>

// The helpers take a whole entry of the form code=description. `CodigoCIndOp` cuts out the part
// before the equals sign, and inserting each code in a set shows that none of the 26 appears
// twice.
TEST(RegistrosNFSe, TabelaCIndOpTemVinteESeisEntradasNaOrdem)
{
    const QStringList &t = nfse::TabelaCIndOp();
    ASSERT_EQ(t.size(), 26);
    EXPECT_EQ(t.first(), QStringLiteral("050101=Servico fisico em bem movel - na loja/bancada (assistencia)"));
    EXPECT_EQ(nfse::CodigoCIndOp(t.last()), QStringLiteral("100601"));
    QSet<QString> codigos;
    for (const QString &e : t) {
        EXPECT_EQ(nfse::CodigoCIndOp(e).size(), 6) << e.toStdString();
        codigos.insert(nfse::CodigoCIndOp(e));
    }
    EXPECT_EQ(codigos.size(), 26);
    // The lookup trims its argument, so a padded code is found. An unknown code gives a null
    // string, not a label.
    EXPECT_EQ(nfse::DescricaoCIndOp(QStringLiteral(" 100302 ")), QStringLiteral("Demais servicos - cliente no exterior"));
    EXPECT_EQ(nfse::DescricaoCIndOp(QStringLiteral("999999")), QString());
    EXPECT_EQ(nfse::RotuloCIndOp(t.at(4)), QStringLiteral("100301 - Demais servicos (software/consultoria/remoto) - onerosa"));
    EXPECT_TRUE(codigos.contains(QString::fromLatin1(nfse::CIndOpPadrao)));
}

TEST(RegistrosNFSe, RotulosDaSituacao)
{
    // An empty or unknown letter reads as PENDENTE, and blanks around a known letter are ignored,
    // so " 2 " is AUTORIZADA.
    const std::pair<const char *, const char *> casos[] = {
        {"1", "PENDENTE"}, {"2", "AUTORIZADA"}, {"3", "CANCELADA"}, {"4", "ERRO"}, {"", "PENDENTE"}, {"9", "PENDENTE"}, {" 2 ", "AUTORIZADA"},
    };
    for (const auto &[letra, rotulo] : casos)
        EXPECT_EQ(nfse::RotuloSituacaoNFSe(QString::fromLatin1(letra)), QString::fromLatin1(rotulo)) << letra;
}
