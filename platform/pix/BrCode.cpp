/*
 * Builds the text of a PIX charge as nested id-length-value fields and draws it as a QR image.
 * Both builders assemble an account block, let a shared helper add the receiver's name, city and
 * amount, and close the text with a checksum, so nothing may be appended or altered afterwards.
 * Bad input ends in ErroBrCode rather than in a partial code. The functions keep no state between
 * calls.
 */
#include "BrCode.h"

#include <QRegularExpression>
#include <qrencode.h>

namespace pix {

// Bitwise, most significant bit first: each byte enters at the top of the register and is shifted
// out over eight rounds. The ASCII text "123456789" gives 0x29B1, a quick check after any change.
quint16 crc16(const QByteArray &dados)
{
    quint16 crc = 0xFFFF;
    for (const char ch : dados) {
        crc ^= quint16(quint8(ch)) << 8;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
    }
    return crc;
}

QString crc16Hex(const QByteArray &dados)
{
    return QStringLiteral("%1").arg(crc16(dados), 4, 16, QLatin1Char('0')).toUpper();
}

QByteArray campo(const char *id, const QByteArray &valor)
{
    // The length prefix has two digits, so a longer value would shift every field after it. The
    // size counts bytes: campo("58", "BR") gives "5802BR".
    if (valor.size() > 99)
        throw ErroBrCode("Campo " + std::string(id) + " do BR Code passa de 99 caracteres.");
    return QByteArray(id) + QByteArray::number(valor.size()).rightJustified(2, '0') + valor;
}

QByteArray textoPlano(const QString &texto, int limite)
{
    bool ascii = true;
    for (const QChar c : texto)
        ascii = ascii && c.unicode() < 0x80;
    // Decomposition splits an accented letter into its base letter and a combining mark, and the
    // filter below drops the mark: "São" becomes "Sao".
    const QString d = ascii ? texto : texto.normalized(QString::NormalizationForm_D);
    QByteArray r;
    for (const QChar c : d) {
        // The limit counts kept characters only, and a limit of zero or less yields an empty text.
        // Trimming comes last, so the result can be shorter than the limit.
        if (r.size() >= limite)
            break;
        const char16_t u = c.unicode();
        if (u >= 0x20 && u < 0x7F)
            r.append(char(u));
    }
    return r.trimmed();
}

static QByteArray valorTexto(const db::Decimal &v)
{
    if (v.isNegative() || v.isZero())
        throw ErroBrCode("Valor do BR Code deve ser maior que zero.");
    return v.toString(2).toLatin1();
}

static QByteArray fechar(QByteArray corpo)
{
    // The checksum covers its own id and length, so "6304" must be in place before the CRC is
    // taken.
    corpo += "6304";
    return corpo + crc16Hex(corpo).toLatin1();
}

bool chavePixValida(const QString &chave)
{
    static const QRegularExpression email(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    static const QRegularExpression digitos(QStringLiteral("^\\d{11}$|^\\d{14}$"));
    static const QRegularExpression fone(QStringLiteral("^\\+[1-9]\\d{10,13}$"));
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    const QString k = chave.trimmed();
    return !k.isEmpty() && k.size() <= 77
        && (email.match(k).hasMatch() || digitos.match(k).hasMatch() || fone.match(k).hasMatch() || uuid.match(k).hasMatch());
}

static QByteArray comum(const QString &nome, const QString &cidade, const std::optional<db::Decimal> &valor,
                        const QString &cep)
{
    const QByteArray n = textoPlano(nome, 25), c = textoPlano(cidade, 15);
    if (n.isEmpty())
        throw ErroBrCode("Nome do recebedor do PIX nao informado.");
    if (c.isEmpty())
        throw ErroBrCode("Cidade do recebedor do PIX nao informada.");
    QByteArray r = campo("52", "0000") + campo("53", "986");
    if (valor)
        r += campo("54", valorTexto(*valor));
    r += campo("58", "BR") + campo("59", n) + campo("60", c);
    static const QRegularExpression naoDigito(QStringLiteral("\\D"));
    QString digitosCep = cep;
    digitosCep.remove(naoDigito);
    // A postal code without exactly eight digits is left out silently: "01310-100" is written as
    // "01310100", while "1310" adds no field.
    if (digitosCep.size() == 8)
        r += campo("61", digitosCep.toLatin1());
    return r;
}

QString brCodeEstatico(const DadosEstatico &d)
{
    const QString chave = d.chave.trimmed();
    if (chave.isEmpty())
        throw ErroBrCode("Chave PIX nao informada.");
    if (!chavePixValida(chave))
        throw ErroBrCode("Chave PIX invalida: " + chave.toStdString());
    QByteArray conta = campo("00", "br.gov.bcb.pix") + campo("01", chave.toUtf8());
    // The account field holds 99 bytes at most: 18 for the first sub-field, 4 plus the key, and 4
    // plus this text. An 11-digit key leaves 61 characters, for a total of 98; a key of 72 bytes
    // or more leaves no room and the text is dropped.
    const QByteArray info = textoPlano(d.infoAdicional, 72 - chave.toUtf8().size());
    if (!info.isEmpty())
        conta += campo("02", info);
    QByteArray txid = textoPlano(d.txid, 25);
    txid.replace(' ', QByteArray());
    for (const char ch : txid)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            throw ErroBrCode("Identificador da transacao PIX invalido (somente letras e numeros).");
    // Filled in after the letter-and-digit check, which the asterisks would not pass.
    if (txid.isEmpty())
        txid = "***";
    const QByteArray corpo = campo("00", "01") + campo("26", conta) + comum(d.nome, d.cidade, d.valor, d.cep)
        + campo("62", campo("05", txid));
    return QString::fromUtf8(fechar(corpo));
}

QString brCodeDinamico(const DadosDinamico &d)
{
    QString loc = d.location.trimmed();
    static const QRegularExpression esquema(QStringLiteral("^https?://"), QRegularExpression::CaseInsensitiveOption);
    loc.remove(esquema);
    if (loc.isEmpty())
        throw ErroBrCode("Location da cobranca PIX vazia.");
    const QByteArray conta = campo("00", "br.gov.bcb.pix") + campo("25", loc.toUtf8());
    const QByteArray corpo = campo("00", "01") + campo("01", "12") + campo("26", conta)
        + comum(d.nome, d.cidade, d.valor, QString()) + campo("62", campo("05", "***"));
    return QString::fromUtf8(fechar(corpo));
}

bool crcConfere(const QString &brCode)
{
    const QByteArray b = brCode.toUtf8();
    // The size test comes first so that the eight-byte tail exists. The CRC is then taken over all
    // but the last four bytes, and lower-case digits are accepted.
    if (b.size() < 8 || b.mid(b.size() - 8, 4) != "6304")
        return false;
    return crc16Hex(b.left(b.size() - 4)).toLatin1() == b.right(4).toUpper();
}

QImage imagemQr(const QString &brCode, bool ampliada)
{
    const QByteArray bytes = brCode.toUtf8();
    QRcode *q = QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char *>(bytes.constData()), 0,
                                  QR_ECLEVEL_M);
    if (!q)
        throw ErroBrCode("Falha ao gerar o QR Code do PIX.");
    // One white module on each side. A symbol 45 modules wide gives 47 pixels; enlarged, the
    // factor is 512 / 47 = 10 and the image 470 pixels wide.
    const int lado = q->width + 2;
    QImage img(lado, lado, QImage::Format_RGB888);
    img.fill(Qt::white);
    // Only the lowest bit of a module's byte tells dark from light; the other bits describe its
    // role in the symbol.
    for (int y = 0; y < q->width; ++y)
        for (int x = 0; x < q->width; ++x)
            if (q->data[y * q->width + x] & 1)
                img.setPixel(x + 1, y + 1, qRgb(0, 0, 0));
    QRcode_free(q);
    if (!ampliada)
        return img;
    const int fator = std::max(1, 512 / lado);
    return img.scaled(lado * fator, lado * fator, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

} // namespace pix
