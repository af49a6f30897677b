/*
 * Builds the path of an incoming invoice XML from its access key and saves it there, and holds
 * small helpers for private files, logging and search text. Saving goes through the path routine
 * first, so a key it refuses is never written. Failures come back as an empty string or false.
 */
#include "FuncoesDiversas.h"

#include "ERPUtils.h"
#include "base/log/Log.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

QString CaminhoXmlEntrada(const QString &chave, const QString &pastaConfigurada) {
    // The key becomes part of the file name: only the 44 digits of an access key are taken,
    // so nothing in it can point outside the folder.
    const QString digitos = chave.trimmed();
    if (digitos.size() != 44) return QString();
    for (QChar c : digitos)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return QString();
    QString pasta = pastaConfigurada.trimmed();
    // Joined without a separator, so PastaDoExecutavel() has to end in one.
    if (pasta.isEmpty()) pasta = PastaDoExecutavel() + QStringLiteral("Xml_Compra");
    const QString cnpj = digitos.mid(6, 14);
    // A key starting 35 2611 11222333000181 goes to 11222333000181/202611: two digits skipped,
    // four of year and month, then fourteen of CNPJ.
    const QString anoMes = QStringLiteral("20") + digitos.mid(2, 4);
    QDir d(QDir::fromNativeSeparators(pasta));
    const QString destino = d.filePath(cnpj + QLatin1Char('/') + anoMes);
    QDir().mkpath(destino);
    return QDir::toNativeSeparators(destino + QLatin1Char('/') + digitos + QStringLiteral("-entNFe.xml"));
}

QString SalvarXmlEntrada(const QString &xml, const QString &chave, const QString &pastaConfigurada) {
    if (xml.trimmed().isEmpty()) return QString();
    const QString caminho = CaminhoXmlEntrada(chave, pastaConfigurada);
    if (caminho.isEmpty()) return QString();
    QSaveFile f(QDir::fromNativeSeparators(caminho));
    if (!f.open(QIODevice::WriteOnly)) return QString();
    // The result needs no check here: QSaveFile remembers a failed write and commit() then returns
    // false, leaving an earlier file untouched.
    f.write(xml.toUtf8());
    return f.commit() ? caminho : QString();
}

QString IifStr(bool condicao, const QString &verdadeiro, const QString &falso) { return condicao ? verdadeiro : falso; }

bool CriarArquivoPrivado(const QString &arquivo, const QByteArray &conteudo) {
    QFile f(arquivo);
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) return false;
    // QFile buffers, so a full disk may show only at flush().
    if (f.write(conteudo) != conteudo.size() || !f.flush()) {
        f.close();
        QFile::remove(arquivo);
        return false;
    }
    f.close();
    return true;
}

bool GravaLog(const QString &contexto, const QString &texto) {
    try {
        TLog::Erro(contexto, QStringLiteral("erro"), texto);
        return true;
    } catch (...) {
        return false;
    }
}

QString TextoDeBusca(const QString &texto) {
    // Form D splits "á" into "a" and a combining accent, which the loop drops.
    const QString d = texto.normalized(QString::NormalizationForm_D);
    QString r;
    r.reserve(d.size());
    for (QChar c : d)
        if (c.category() != QChar::Mark_NonSpacing) r.append(c);
    return r.toUpper();
}

QByteArray TextoDeBusca(const QByteArray &utf8) {
    // One byte outside ASCII sends the whole text through Unicode.
    for (char c : utf8)
        if (static_cast<unsigned char>(c) >= 0x80) return TextoDeBusca(QString::fromUtf8(utf8)).toUtf8();
    QByteArray r = utf8;
    for (char &c : r)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return r;
}
