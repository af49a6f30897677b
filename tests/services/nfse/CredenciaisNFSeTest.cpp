// The service-invoice web-service credentials: sealed on save and, when an older version left
// them plain or scrambled, at the back office's start; read back in any of the three forms.
#include "platform/crypt/Crypt.h"
#include "platform/crypt/Segredo.h"
#include "registers/config/Configuracoes.h"
#include "services/nfse/RegistrosNFSe.h"
#include "tests/support/BancoTeste.h"

#include <gtest/gtest.h>

TEST(CredenciaisNFSe, SeladasAoGravarENoInicioLidasEmQualquerForma)
{
    const QString pasta = teste::PastaPrograma(QStringLiteral("nfse_credenciais"));
    cripto::definirPastaSegredos(pasta);
    // The scrambling key an older installation kept in Padroes.ini (a test value).
    cripto::definirChave({QStringLiteral("Q7w3E9r1T5y8U2i6O4p0AsDfGhJkLzXcVbNm1234567890ab"), 83});
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("nfse_credenciais"));
    auto c = banco.conectar();
    const QString longa = QString(250, u'k');
    const QString selada = nfse::SelarCredencialNFSe(longa);
    EXPECT_TRUE(cripto::segredoProtegido(selada));
    EXPECT_FALSE(selada.contains(QStringLiteral("kkkk")));
    EXPECT_EQ(nfse::SelarCredencialNFSe(QStringLiteral("  ")), QString());
    // The widened column takes the sealed form of the longest key.
    teste::InserirMinimo(*c, QStringLiteral("EMPRESA"),
                         {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("RAZAO"), QStringLiteral("X")}, {QStringLiteral("NFSE_WS_CHAVE"), selada},
                          {QStringLiteral("NFSE_WS_SENHA"), QStringLiteral("senha-clara")},
                          {QStringLiteral("NFSE_WS_FRASE"), cripto::Crypt(QStringLiteral("C"), QStringLiteral("frase-antiga"))},
                          {QStringLiteral("NFSE_WS_CHAVE_AUT"), QStringLiteral("aut-clara")}},
                         QStringLiteral("X"));
    c->commit();
    config::SelarSegredosAntigos(*c);
    db::Query q(*c);
    q.exec(QStringLiteral("SELECT NFSE_WS_SENHA, NFSE_WS_CHAVE, NFSE_WS_FRASE, NFSE_WS_CHAVE_AUT FROM EMPRESA WHERE CODIGO = 1"));
    ASSERT_TRUE(q.next());
    const char *esperados[] = {"senha-clara", nullptr, "frase-antiga", "aut-clara"};
    for (int i = 0; i < 4; ++i) {
        const QString v = q.field(i).asString();
        EXPECT_TRUE(cripto::segredoProtegido(v)) << i;
        EXPECT_EQ(nfse::LerCredencialNFSe(v), esperados[i] ? QString::fromLatin1(esperados[i]) : longa) << i;
    }
    q.close();
    // Values left by an older version read as they were meant.
    EXPECT_EQ(nfse::LerCredencialNFSe(QStringLiteral("senha-clara")), QStringLiteral("senha-clara"));
    EXPECT_EQ(nfse::LerCredencialNFSe(cripto::Crypt(QStringLiteral("C"), QStringLiteral("frase-antiga"))), QStringLiteral("frase-antiga"));
    EXPECT_EQ(nfse::ColunasCredenciaisNFSe().size(), 4);
}
