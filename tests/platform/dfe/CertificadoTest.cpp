/*
 * Loads the PFX fixtures through CertificadoA1 and checks what is read from them, how loading
 * fails, and how the validity period gates signing. Loading and validity are separate steps: an
 * expired certificate still loads, and the refusal comes when Assinador is asked to sign. Failures
 * arrive as ErroCertificado, whose text is compared word for word.
 */
#include "dfe/Assinador.h"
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
    // The moment to judge by can be passed in, so one second past the end is tested without
    // waiting for it.
    EXPECT_TRUE(c->vencido(c->validade().addSecs(1)));
    QFile pem(t.clientePem);
    ASSERT_TRUE(pem.open(QIODevice::ReadOnly));
    EXPECT_EQ(c->certificadoPem(), pem.readAll());
}

TEST(Certificado, FalhasTrazemMensagemAoUsuario)
{
    const auto &t = fakes::certificadosTeste();
    try {
        // Only the password is wrong here, so the file itself cannot be the cause.
        CertificadoA1::carregaPfx(t.clientePfx, QStringLiteral("errada"));
        FAIL();
    } catch (const ErroCertificado &e) {
        EXPECT_STREQ(e.what(), "Senha do certificado incorreta ou arquivo danificado");
    }
    // A QString is taken as a path and a QByteArray as the PFX content, so these cover a missing
    // file and unreadable bytes.
    EXPECT_THROW(CertificadoA1::carregaPfx(QStringLiteral("/nao/existe.pfx"), QString()), ErroCertificado);
    EXPECT_THROW(CertificadoA1::carregaPfx(QByteArray("nao e pfx"), QString()), ErroCertificado);
}

// Nothing is signed with a certificate out of its validity, and the message says the date.
TEST(Certificado, ForaDaValidadeNaoAssina)
{
    const auto &t = fakes::certificadosTeste();
    auto vencido = CertificadoA1::carregaPfx(t.clienteVencidoPfx, t.senhaPfx);
    // The expected date comes from the certificate in local time, as the message shows it.
    const QString data = vencido->validade().toLocalTime().date().toString(QStringLiteral("dd/MM/yyyy"));
    EXPECT_EQ(vencido->validade().toLocalTime().date(), QDate::currentDate().addDays(-1));
    try {
        Assinador(vencido).assina(QByteArray("<a><b Id=\"x1\">1</b></a>"), "b");
        FAIL() << "assinou com certificado vencido";
    } catch (const ErroCertificado &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Certificado digital vencido em ") + data);
    }

    auto valido = CertificadoA1::carregaPfx(t.clientePfx, t.senhaPfx);
    EXPECT_NO_THROW(valido->exigeValidade());
    EXPECT_NO_THROW(Assinador(valido).assina(QByteArray("<a><b Id=\"x1\">1</b></a>"), "b"));
    try {
        // One minute before the start covers the other end of the period, which has its own
        // message.
        valido->exigeValidade(valido->inicio().addSecs(-60));
        FAIL() << "aceitou antes do inicio da validade";
    } catch (const ErroCertificado &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  QStringLiteral("Certificado digital válido somente a partir de ")
                      + valido->inicio().toLocalTime().date().toString(QStringLiteral("dd/MM/yyyy")));
    }
}
