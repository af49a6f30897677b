/*
 * Builds the unsigned XML of a cancellation request for one note. The author and the note key are
 * first reduced to upper-case letters and digits, the author is then refused if a letter is left,
 * and the elements are written in one pass in document order. Namespace, version and time format
 * come from Dps.h, shared with the DPS.
 */
#include "Evento.h"

#include "Dps.h"

#include <QXmlStreamWriter>

namespace nfse {

QString idPedidoEvento(const QString &chave, const QString &codigo, int nPedRegEvento)
{
    // With number 1 the tail is "101101" and "001"; a 50-character key gives 3 + 50 + 6 + 3 = 62
    // characters.
    return QStringLiteral("PRE") + chave + codigo + QStringLiteral("%1").arg(nPedRegEvento, 3, 10, QLatin1Char('0'));
}

QByteArray XmlPedidoEvento(const TPedidoEvento &e)
{
    QString autor;
    for (QChar c : e.cnpjAutor)
        if (c.isLetterOrNumber())
            autor += c.toUpper();
    // Runs on the cleaned text, so the dots and slash of a formatted registration do not cause a
    // refusal.
    for (QChar c : autor)
        if (!c.isDigit())
            throw ErroDocumento("CNPJ alfanumérico: o leiaute 1.01 da NFS-e nacional ainda não o aceita.");
    QString chave;
    for (QChar c : e.chNFSe)
        if (c.isLetterOrNumber())
            chave += c.toUpper();

    QByteArray xml;
    QXmlStreamWriter w(&xml);
    w.writeStartElement(QStringLiteral("pedRegEvento"));
    w.writeDefaultNamespace(QString::fromLatin1(kNamespace));
    w.writeAttribute(QStringLiteral("versao"), QString::fromLatin1(kVersao));
    w.writeStartElement(QStringLiteral("infPedReg"));
    w.writeAttribute(QStringLiteral("Id"), idPedidoEvento(chave, QStringLiteral("101101"), e.nPedRegEvento));
    w.writeTextElement(QStringLiteral("tpAmb"), QString::number(e.tpAmb));
    w.writeTextElement(QStringLiteral("verAplic"), e.verAplic.left(20));
    w.writeTextElement(QStringLiteral("dhEvento"), dataHoraComFuso(e.dhEvento));
    w.writeTextElement(autor.size() == 11 ? QStringLiteral("CPFAutor") : QStringLiteral("CNPJAutor"), autor);
    w.writeTextElement(QStringLiteral("chNFSe"), chave);
    w.writeTextElement(QStringLiteral("nPedRegEvento"), QStringLiteral("%1").arg(e.nPedRegEvento, 3, 10, QLatin1Char('0')));
    w.writeStartElement(QStringLiteral("e101101"));
    w.writeTextElement(QStringLiteral("xDesc"), QStringLiteral("Cancelamento de NFS-e"));
    w.writeTextElement(QStringLiteral("cMotivo"), QString::number(e.cMotivo));
    w.writeTextElement(QStringLiteral("xMotivo"), e.xMotivo.trimmed().left(255));
    w.writeEndElement();   // e101101
    w.writeEndElement();   // infPedReg
    w.writeEndElement();   // pedRegEvento
    return xml;
}

} // namespace nfse
