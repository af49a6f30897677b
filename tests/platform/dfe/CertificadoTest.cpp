#include "dfe/Certificado.h"
#include "fakes/CertificadosTeste.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace dfe;

TEST(Certificado, LeCnpjEValidadeDoPfx)
{
    const auto &t = fakes::certificadosTeste();
    auto c = CertificadoA1::carregaPfx(t.clientePfx, t.senhaPfx);
    EXPECT_EQ(c->cnpj(), t.cnpj);
    EXPECT_EQ(c->titular(), QStringLiteral("EMPRESA TESTE LTDA:") + t.cnpj);
    EXPECT_GT(c->validade(), QDateTime::currentDateTimeUtc().addYears(9));
    EXPECT_FALSE(c->vencido());
    EXPECT_TRUE(c->vencido(c->validade().addSecs(1)));
    QFile pem(t.clientePem);
    ASSERT_TRUE(pem.open(QIODevice::ReadOnly));
    EXPECT_EQ(c->certificadoPem(), pem.readAll());
}

TEST(Certificado, FalhasTrazemMensagemAoUsuario)
{
    const auto &t = fakes::certificadosTeste();
    try {
        CertificadoA1::carregaPfx(t.clientePfx, QStringLiteral("errada"));
        FAIL();
    } catch (const ErroCertificado &e) {
        EXPECT_STREQ(e.what(), "Senha do certificado incorreta ou arquivo danificado");
    }
    EXPECT_THROW(CertificadoA1::carregaPfx(QStringLiteral("/nao/existe.pfx"), QString()), ErroCertificado);
    EXPECT_THROW(CertificadoA1::carregaPfx(QByteArray("nao e pfx"), QString()), ErroCertificado);
}
