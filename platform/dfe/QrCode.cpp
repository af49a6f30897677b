/*
 * Builds the text of the NFC-e's QR code and turns a text into a matrix of modules. textoQrCode
 * finds the state's address by way of siglaUF and enderecosConsulta and picks the online or
 * offline parameters by tpEmis; both forms end in a hash that takes in the CSC. The addresses live
 * in one table for the whole process, filled on first use, and each reading or replacement holds
 * its mutex.
 */
#include "QrCode.h"

#include "EnderecosSefaz.h"
#include "Hash.h"
#include "Serializador.h"

#include <QHash>
#include <QMutex>
#include <qrencode.h>
#include <stdexcept>

namespace dfe {

namespace {

struct Tabela {
    QMutex mutex;
    QHash<QString, EnderecosConsulta> enderecos;   // "SP1", "SP2"
};

Tabela &tabela()
{
    // Filled once, under the language's own locking of static locals, and never deleted, so a call
    // made while the program is ending still finds it.
    static Tabela *t = [] {
        auto *t = new Tabela;
        for (const QString &uf : siglasUF())
            for (Ambiente a : {Ambiente::Producao, Ambiente::Homologacao})
                t->enderecos.insert(uf + QString::number(int(a)), consultaOficial(uf, a));
        return t;
    }();
    return *t;
}

// Read side by side with kCodigos: entries at the same index belong together, such as SP and 35,
// so an addition goes in the same place in both.
const char *const kSiglas[] = {"RO", "AC", "AM", "RR", "PA", "AP", "TO", "MA", "PI", "CE", "RN", "PB", "PE", "AL",
                               "SE", "BA", "MG", "ES", "RJ", "SP", "PR", "SC", "RS", "MS", "MT", "GO", "DF"};
const int kCodigos[] = {11, 12, 13, 14, 15, 16, 17, 21, 22, 23, 24, 25, 26, 27,
                        28, 29, 31, 32, 33, 35, 41, 42, 43, 50, 51, 52, 53};

QString hashQr(const QString &parametros, const Csc &csc)
{
    // The CSC follows the last field with no bar between them. Only the hash goes into the QR
    // text, not codigo.
    return sha1Hex((parametros + csc.codigo).toUtf8());
}

} // namespace

EnderecosConsulta enderecosConsulta(const QString &uf, Ambiente amb)
{
    Tabela &t = tabela();
    QMutexLocker lock(&t.mutex);
    return t.enderecos.value(uf.toUpper() + QString::number(int(amb)));
}

void defineEnderecosConsulta(const QString &uf, Ambiente amb, const EnderecosConsulta &e)
{
    Tabela &t = tabela();
    QMutexLocker lock(&t.mutex);
    t.enderecos.insert(uf.toUpper() + QString::number(int(amb)), e);
}

QString siglaUF(int cUF)
{
    for (size_t i = 0; i < std::size(kCodigos); ++i)
        if (kCodigos[i] == cUF)
            return QString::fromLatin1(kSiglas[i]);
    return {};
}

int codigoUF(const QString &sigla)
{
    for (size_t i = 0; i < std::size(kSiglas); ++i)
        if (sigla.compare(QLatin1StringView(kSiglas[i]), Qt::CaseInsensitive) == 0)
            return kCodigos[i];
    return 0;
}

QString parametrosQrCodeOnline(const QString &chave, Ambiente amb, const Csc &csc)
{
    const QString p = QStringLiteral("%1|2|%2|%3").arg(chave).arg(int(amb)).arg(csc.id);
    return p + u'|' + hashQr(p, csc);
}

QString parametrosQrCodeOffline(const QString &chave, Ambiente amb, int diaEmissao, const db::Decimal &vNF,
                                const QString &digestValue, const Csc &csc)
{
    // The day takes two digits, 5 becoming 05, and the total two decimals. digestValue is turned
    // to hex as the text it is, without decoding, so a letter a in it gives 61.
    const QString p = QStringLiteral("%1|2|%2|%3|%4|%5|%6")
                          .arg(chave)
                          .arg(int(amb))
                          .arg(diaEmissao, 2, 10, QChar(u'0'))
                          .arg(formataDecimal(vNF, 2, 2))
                          .arg(QString::fromLatin1(digestValue.toLatin1().toHex()))
                          .arg(csc.id);
    return p + u'|' + hashQr(p, csc);
}

QString textoQrCode(const Documento &doc, const QString &chave, const QString &digestValue, const Csc &csc)
{
    if (csc.id <= 0 || csc.codigo.isEmpty())
        throw std::invalid_argument("Informe o identificador e o CSC para emitir a NFC-e");
    const EnderecosConsulta e = enderecosConsulta(siglaUF(doc.ide.cUF), doc.ide.tpAmb);
    if (e.qrCode.isEmpty())
        throw std::invalid_argument(
            QStringLiteral("Sem endereço de consulta da NFC-e para a UF %1").arg(siglaUF(doc.ide.cUF)).toStdString());
    // Only the offline form uses digestValue, so with tpEmis 9 the digest has to be known before
    // this is called.
    const QString p = doc.ide.tpEmis == 9
                          ? parametrosQrCodeOffline(chave, doc.ide.tpAmb, doc.ide.dhEmi.date().day(),
                                                    doc.total.icms.vNF, digestValue, csc)
                          : parametrosQrCodeOnline(chave, doc.ide.tpAmb, csc);
    return e.qrCode + QStringLiteral("?p=") + p;
}

MatrizQr matrizQrCode(const QString &texto)
{
    const QByteArray u = texto.toUtf8();
    // Version 0 lets libqrencode pick the smallest size that holds the text.
    QRcode *q = QRcode_encodeString8bit(u.constData(), 0, QR_ECLEVEL_M);
    if (!q)
        throw std::runtime_error("Falha ao gerar o QR Code");
    MatrizQr m;
    m.lado = q->width;
    m.modulos.resize(size_t(q->width) * size_t(q->width));
    // The lowest bit of each libqrencode byte tells dark from light. The rows follow one another,
    // as escuro reads them.
    for (size_t i = 0; i < m.modulos.size(); ++i)
        m.modulos[i] = q->data[i] & 1;
    QRcode_free(q);
    return m;
}

} // namespace dfe
