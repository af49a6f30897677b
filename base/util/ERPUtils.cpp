/*
 * Gathers stateless helpers that report the program's folder and version, reduce a document number
 * to its significant characters, repair mis-decoded text and grade a fiscal justification as it is
 * typed. They report failure through their result: an empty folder, a default version or the text
 * unchanged.
 */
#include "ERPUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

QString PastaDoExecutavel() {
    const QString exe = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    // Without an application object the path is empty, and so is the result; callers must not take
    // it for a folder.
    if (exe.isEmpty() || !QFileInfo::exists(exe)) return QString();
    return QDir::toNativeSeparators(QFileInfo(exe).absolutePath()) + QDir::separator();
}

// Our programs carry their version in the application object (set from the
// build); a file other than the running program has no readable version here.
QString GetExeVersao(const QString &arquivo, bool completa, bool semPontos) {
    QString v;
    const QString exe = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    if (!arquivo.isEmpty() && QFileInfo(arquivo).canonicalFilePath() == QFileInfo(exe).canonicalFilePath())
        v = QCoreApplication::applicationVersion();
    QList<int> partes;
    for (const QString &p : v.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int n = p.toInt(&ok);
        if (!ok) {
            partes.clear();
            break;
        }
        partes << n;
    }
    // One non-numeric part discards the whole version, and this default ignores both flags.
    // Shorter versions are padded with zeros: 2.7 becomes 2.7.0.0.
    if (partes.isEmpty()) return QStringLiteral("1.0.0");
    while (partes.size() < 4) partes << 0;
    QString r = completa ? QStringLiteral("%1.%2.%3.%4").arg(partes[0]).arg(partes[1]).arg(partes[2]).arg(partes[3])
                         : QStringLiteral("%1.%2").arg(partes[0]).arg(partes[1]);
    if (semPontos) r.remove(QLatin1Char('.'));
    return r;
}

QString LimparDocumento(const QString &doc) {
    QString r;
    for (QChar c : doc) {
        const ushort u = c.unicode();
        // Letters are kept as well as digits, in upper case: "ab.12-3" gives "AB123". Accented
        // letters are dropped.
        if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z')) r += c;
        else if (u >= 'a' && u <= 'z') r += QChar(u - 32);
    }
    return r;
}

// Undoes UTF-8 that was read as Windows-1252: "Ã§" encodes to C3 A7, which decodes to "ç". A
// correct "ç" is the lone byte E7, fails the sequence check and comes back unchanged.
QString CorrigirTextoUtf8(const QString &texto) {
    // The single-byte code page of the installations: Windows-1252.
    QStringEncoder enc("windows-1252");
    QByteArray bytes = enc.encode(texto);
    if (enc.hasError()) return texto;
    QStringDecoder volta("windows-1252");
    if (QString(volta.decode(bytes)) != texto) return texto;
    bool multi = false;
    for (int i = 0; i < bytes.size();) {
        const uchar b = uchar(bytes[i]);
        int n;
        // C0, C1 and anything above F4 never start a valid UTF-8 sequence.
        if (b < 0x80) n = 1;
        else if (b >= 0xC2 && b <= 0xDF) n = 2;
        else if (b >= 0xE0 && b <= 0xEF) n = 3;
        else if (b >= 0xF0 && b <= 0xF4) n = 4;
        else return texto;
        if (i + n > bytes.size()) return texto;
        for (int k = 1; k < n; ++k) {
            const uchar c = uchar(bytes[i + k]);
            if (c < 0x80 || c > 0xBF) return texto;
        }
        if (n > 1) multi = true;
        i += n;
    }
    if (!multi) return texto;
    // The decoder still rejects what the byte ranges let through, such as the overlong E0 80 80.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString r = utf8.decode(bytes);
    return utf8.hasError() ? texto : r;
}

TEstadoCampo EstadoDaJustificativaFiscal(const QString &texto) {
    // Outer spaces do not count towards the 15: ten typed characters leave 5 missing. The case of
    // 14 is apart only for the singular wording.
    const int n = int(texto.trimmed().size());
    if (n >= 15)
        return {QStringLiteral("Justificativa com %1 caracteres - tamanho aceito pela Sefaz.").arg(n), tdSucesso, true};
    if (n == 0) return {QStringLiteral("Informe o motivo, com no mínimo 15 caracteres."), tdInfo, false};
    if (n == 14) return {QStringLiteral("Falta 1 caractere para a Sefaz aceitar."), tdInfo, false};
    return {QStringLiteral("Faltam %1 caracteres para a Sefaz aceitar.").arg(15 - n), tdInfo, false};
}
