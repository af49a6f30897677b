/*
 * Checks the Pix text for static and dynamic charges against complete expected strings, then the
 * refusals and the QR image. Each field is a two-digit id, a two-digit length and the value, so
 * "5904Loja" is field 59 with 4 characters. The text ends in "6304" and four hexadecimal digits, a
 * CRC over everything before them, "6304" included; changing any field changes them too.
 */
#include "platform/pix/BrCode.h"

#include <gtest/gtest.h>
#include <qrencode.h>

using namespace pix;
using db::Decimal;

TEST(BrCode, Crc16CcittFalseDoTextoDeReferencia)
{
    // 29B1 is the published check value of this CRC variant for the nine digits; an empty text
    // leaves the initial FFFF.
    EXPECT_EQ(crc16Hex("123456789"), QStringLiteral("29B1"));
    EXPECT_EQ(crc16Hex(""), QStringLiteral("FFFF"));
}

TEST(BrCode, EstaticoDoExemploDoManual)
{
    // With no amount, field 54 is left out, and with no txid the value is "***".
    DadosEstatico d;
    d.chave = QStringLiteral("123e4567-e12b-12d1-a456-426655440000");
    d.nome = QStringLiteral("Fulano de Tal");
    d.cidade = QStringLiteral("BRASILIA");
    EXPECT_EQ(brCodeEstatico(d),
              QStringLiteral("00020126580014br.gov.bcb.pix0136123e4567-e12b-12d1-a456-4266554400005204000053039865802BR"
                             "5913Fulano de Tal6008BRASILIA62070503***63041D3D"));
}

TEST(BrCode, EstaticoComValorInformacaoCepETxidENomeECidadeCortados)
{
    DadosEstatico d;
    d.chave = QStringLiteral("fulano@exemplo.com.br");
    d.infoAdicional = QStringLiteral("PV123");
    // 12.5 is written as 12.50, hence length 05. Accents are removed, the name is cut to 25
    // characters and the city to 15, and the CEP keeps only its digits.
    d.valor = Decimal::fromString(QStringLiteral("12.5"));
    d.nome = QStringLiteral("Padaria e Confeitaria São João da Esquina Ltda");
    d.cidade = QStringLiteral("São José dos Campos");
    d.cep = QStringLiteral("12.245-000");
    d.txid = QStringLiteral("123");
    const QString r = brCodeEstatico(d);
    // Fields written by hand; the CRCs were computed apart over the text up to "6304".
    const QString corpo = QStringLiteral("000201"
                                         "2652" "0014br.gov.bcb.pix" "0121fulano@exemplo.com.br" "0205PV123"
                                         "52040000" "5303986" "540512.50" "5802BR"
                                         "5925Padaria e Confeitaria Sao"
                                         "6015Sao Jose dos Ca"
                                         "610812245000"
                                         "62070503123"
                                         "6304");
    EXPECT_EQ(r, corpo + QStringLiteral("0B1F"));
    EXPECT_TRUE(crcConfere(r));
    EXPECT_EQ(r.toUtf8(), r.toLatin1());   // plain ASCII only
}

TEST(BrCode, DinamicoComLocationEPontoDeIniciacao12)
{
    DadosDinamico d;
    // The scheme is dropped, which leaves the 30 characters announced by "2530". The key has no
    // field here.
    d.location = QStringLiteral("https://pix.example.com/qr/v2/9d36b84f");
    d.nome = QStringLiteral("Loja");
    d.cidade = QStringLiteral("Curitiba");
    const QString r = brCodeDinamico(d);
    const QString corpo = QStringLiteral("000201" "010212" "2652" "0014br.gov.bcb.pix" "2530pix.example.com/qr/v2/9d36b84f"
                                         "52040000" "5303986" "5802BR" "5904Loja" "6008Curitiba" "62070503***" "6304");
    EXPECT_EQ(r, corpo + QStringLiteral("3F3E"));
}

TEST(BrCode, Recusas)
{
    DadosEstatico base;
    base.chave = QStringLiteral("+5541999998888");
    base.nome = QStringLiteral("Loja");
    base.cidade = QStringLiteral("Curitiba");
    struct Caso { const char *nome; void (*mexe)(DadosEstatico &); };
    const Caso casos[] = {
        {"sem chave", [](DadosEstatico &d) { d.chave.clear(); }},
        {"chave invalida", [](DadosEstatico &d) { d.chave = QStringLiteral("nao e chave"); }},
        {"sem nome", [](DadosEstatico &d) { d.nome = QStringLiteral("  "); }},
        {"sem cidade", [](DadosEstatico &d) { d.cidade.clear(); }},
        {"valor zero", [](DadosEstatico &d) { d.valor = Decimal(); }},
        {"txid com simbolo", [](DadosEstatico &d) { d.txid = QStringLiteral("PV-1"); }},
    };
    // The unchanged data must pass first; otherwise every refusal below could have the same
    // unrelated cause.
    EXPECT_NO_THROW(brCodeEstatico(base));
    for (const auto &c : casos) {
        // A fresh copy for each row, so one change does not carry over to the next.
        DadosEstatico d = base;
        c.mexe(d);
        EXPECT_THROW(brCodeEstatico(d), ErroBrCode) << c.nome;
    }
}

TEST(BrCode, QrGuardaOsBytesExatosSemMarcaDeOrdem)
{
    DadosEstatico d;
    d.chave = QStringLiteral("12345678909");
    d.nome = QStringLiteral("Loja");
    d.cidade = QStringLiteral("Curitiba");
    const QString code = brCodeEstatico(d);
    const QByteArray bytes = code.toUtf8();
    // Version 0 lets the library choose the smallest size that fits. Level M and the exact byte
    // count must match what imagemQr uses, or the modules would differ.
    QRcode *q = QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char *>(bytes.constData()), 0, QR_ECLEVEL_M);
    ASSERT_NE(q, nullptr);
    const QImage img = imagemQr(code);
    // The image has a border of one module on each side, hence the + 2 here and the + 1 in the
    // loop; the lowest bit of each byte is the module's colour.
    ASSERT_EQ(img.width(), q->width + 2);
    for (int y = 0; y < q->width; ++y)
        for (int x = 0; x < q->width; ++x)
            ASSERT_EQ(img.pixelColor(x + 1, y + 1) == Qt::black, bool(q->data[y * q->width + x] & 1));
    QRcode_free(q);
    // The enlarged image uses the largest whole factor that fits in 512 pixels, which keeps the
    // modules even: a width of 43 would give 43 * 11 = 473.
    EXPECT_EQ(imagemQr(code, true).width(), img.width() * (512 / img.width()));
}
