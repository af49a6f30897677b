/*
 * Turns a filled TDps into the unsigned XML of a DPS, and signs XML documents and checks them
 * against a schema. XmlDps cleans the two registrations, tests series and number, and then streams
 * the elements in one pass, so the order of the writer calls is the order in the document. Its
 * result can go to assinaEValida, which signs, validates and serialises one libxml2 tree. Refusals
 * leave as ErroDocumento, while falhasSchema returns the faults as text. The small formatting
 * functions hold no state.
 */
#include "Dps.h"

#include "dfe/Assinador.h"
#include "dfe/ValidadorSchema.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QStringList>
#include <QXmlStreamWriter>

namespace nfse {

namespace {

QString digitos(const QString &s)
{
    QString r;
    for (QChar c : s)
        if (c.isDigit())
            r += c;
    return r;
}

// Keeps ASCII letters and digits only and raises letters to upper case, so "12.abc/3" becomes
// "12ABC3".
QString letrasEDigitos(const QString &s)
{
    QString r;
    for (QChar c : s)
        if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))
            r += c.toUpper();
    return r;
}

bool soDigitos(const QString &s)
{
    // Empty text counts as not numeric; without this test the loop below would accept it.
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

const QString kCnpjAlfanumerico =
    QStringLiteral("CNPJ alfanumérico: o leiaute 1.01 da NFS-e nacional ainda não o aceita.");

// The registration of a DPS party: letters and digits; an alphanumeric CNPJ cannot pass the 1.01 types.
QString documentoDoLeiaute(const QString &documento)
{
    const QString d = letrasEDigitos(documento);
    // Only text of 14 characters holding a letter is refused here; an empty or odd-sized
    // registration passes on as it is.
    if (d.size() == 14 && !soDigitos(d))
        throw ErroDocumento(kCnpjAlfanumerico.toStdString());
    return d;
}

void elemento(QXmlStreamWriter &w, const char *nome, const QString &valor)
{
    w.writeTextElement(QString::fromLatin1(nome), valor);
}

void elementoSeHouver(QXmlStreamWriter &w, const char *nome, const QString &valor)
{
    // Blank optional values leave no tag at all, not an empty element.
    if (!valor.trimmed().isEmpty())
        elemento(w, nome, valor.trimmed());
}

void documento(QXmlStreamWriter &w, const QString &doc)
{
    // Length alone picks the tag: 11 characters give CPF, any other length gives CNPJ.
    elemento(w, doc.size() == 11 ? "CPF" : "CNPJ", doc);
}

} // namespace

QString versaoAplicativo(const QString &versaoPrograma)
{
    return (QStringLiteral("Orvalen ") + versaoPrograma.trimmed()).left(20);
}

QString idDps(const QString &cLocEmi, const QString &documento, const QString &serie, const QString &nDPS)
{
    const QString doc = letrasEDigitos(documento);
    // Each part is padded to its own width: a CPF with series "1" and number "12" gives "1", the
    // CPF after three zeros, "00001" and "000000000000012". With a municipality of 7 digits the
    // whole has 45 characters.
    return QStringLiteral("DPS") + cLocEmi + (doc.size() == 11 ? u'1' : u'2') + doc.rightJustified(14, u'0') +
           serie.trimmed().rightJustified(5, u'0') + nDPS.trimmed().rightJustified(15, u'0');
}

bool serieDpsValida(const QString &serie)
{
    static const QRegularExpression re(QStringLiteral("^[0-9]{1,5}$"));
    // The pattern alone would let "000" pass; comparing the count of zeros with the length refuses
    // it, while "010" is accepted.
    return re.match(serie).hasMatch() && serie.count(u'0') != serie.size();
}

bool numeroDpsValido(const QString &numero)
{
    // The first digit is matched apart from the other 14, so "0" and "012" fail.
    static const QRegularExpression re(QStringLiteral("^[1-9][0-9]{0,14}$"));
    return re.match(numero).hasMatch();
}

QString dataHoraComFuso(const QDateTime &dt)
{
    QDateTime t = dt.isValid() ? dt : QDateTime::currentDateTime();
    t = t.addMSecs(-t.time().msec());
    const int offset = t.offsetFromUtc();
    // The sign is taken apart from the magnitude, since dividing a negative offset would put a
    // minus in both fields. At -12600 seconds this is 210 minutes, written "-03:30".
    const int minutos = std::abs(offset) / 60;
    return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + (offset < 0 ? u'-' : u'+') +
           QStringLiteral("%1:%2").arg(minutos / 60, 2, 10, QLatin1Char('0')).arg(minutos % 60, 2, 10, QLatin1Char('0'));
}

QString valorXml(const db::Decimal &v)
{
    return v.toString(2);
}

QString pastaSchemasNFSe()
{
    const QString programas = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return QDir(programas).filePath(QStringLiteral("Schemas/NFSe"));
}

QByteArray XmlDps(const TDps &d)
{
    // Both registrations are cleaned and checked before the first element is written, so a refusal
    // leaves no half-built XML. An empty tomaDocumento stays empty and later drops the whole toma
    // group.
    const QString prest = documentoDoLeiaute(d.prestDocumento);
    const QString toma = documentoDoLeiaute(d.tomaDocumento);
    // The schema's own words, before anything is signed.
    if (!serieDpsValida(d.serie.trimmed()))
        throw ErroDocumento(QStringLiteral("Série da DPS \"%1\" fora do leiaute (TSSerieDPS: de 1 a 5 dígitos, não todos zero).")
                                .arg(d.serie)
                                .toStdString());
    if (!numeroDpsValido(d.nDPS.trimmed()))
        throw ErroDocumento(QStringLiteral("Número da DPS \"%1\" fora do leiaute (TSNumDPS: de 1 a 15 dígitos, sem zero à esquerda).")
                                .arg(d.nDPS)
                                .toStdString());

    QByteArray xml;
    QXmlStreamWriter w(&xml);
    w.writeStartElement(QStringLiteral("DPS"));
    // Called after writeStartElement, this declares the namespace on DPS itself, and the elements
    // inside, written without a prefix, inherit it.
    w.writeDefaultNamespace(QString::fromLatin1(kNamespace));
    w.writeAttribute(QStringLiteral("versao"), QString::fromLatin1(kVersao));
    w.writeStartElement(QStringLiteral("infDPS"));
    // Takes the cleaned registration and pads the series, so "1" is "00001" inside the Id but
    // stays "1" in the serie element.
    w.writeAttribute(QStringLiteral("Id"), idDps(d.cLocEmi, prest, d.serie, d.nDPS));
    elemento(w, "tpAmb", QString::number(d.tpAmb));
    elemento(w, "dhEmi", dataHoraComFuso(d.dhEmi));
    elemento(w, "verAplic", d.verAplic.left(20));
    elemento(w, "serie", d.serie.trimmed());
    elemento(w, "nDPS", d.nDPS.trimmed());
    elemento(w, "dCompet", (d.dCompet.isValid() ? d.dCompet : QDate::currentDate()).toString(Qt::ISODate));
    elemento(w, "tpEmit", QString::number(d.tpEmit));
    elemento(w, "cLocEmi", d.cLocEmi);

    w.writeStartElement(QStringLiteral("prest"));
    documento(w, prest);
    elementoSeHouver(w, "IM", d.prestIM);
    w.writeStartElement(QStringLiteral("regTrib"));
    elemento(w, "opSimpNac", QString::number(d.opSimpNac));
    // Both conditions must hold: a regApTribSN above zero is still left out when opSimpNac is 1 or
    // 2.
    if (d.regApTribSN > 0 && d.opSimpNac == 3)
        elemento(w, "regApTribSN", QString::number(d.regApTribSN));
    elemento(w, "regEspTrib", QString::number(d.regEspTrib));
    w.writeEndElement();   // regTrib
    w.writeEndElement();   // prest

    // No registration means no taker: name and address are then dropped too, even when they are
    // filled.
    if (!toma.isEmpty()) {
        w.writeStartElement(QStringLiteral("toma"));
        documento(w, toma);
        elemento(w, "xNome", d.tomaNome.trimmed().left(300));
        if (d.tomaEndereco) {
            const TEndereco &e = *d.tomaEndereco;
            w.writeStartElement(QStringLiteral("end"));
            w.writeStartElement(QStringLiteral("endNac"));
            elemento(w, "cMun", e.cMun);
            elemento(w, "CEP", digitos(e.CEP));
            w.writeEndElement();
            elemento(w, "xLgr", e.xLgr.trimmed().left(255));
            // A blank number becomes "S/N", so the nro element does not go out empty.
            elemento(w, "nro", e.nro.trimmed().isEmpty() ? QStringLiteral("S/N") : e.nro.trimmed().left(60));
            elementoSeHouver(w, "xCpl", e.xCpl.left(156));
            elemento(w, "xBairro", e.xBairro.trimmed().left(60));
            w.writeEndElement();   // end
        }
        w.writeEndElement();   // toma
    }

    w.writeStartElement(QStringLiteral("serv"));
    w.writeStartElement(QStringLiteral("locPrest"));
    elemento(w, "cLocPrestacao", d.cLocPrestacao);
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("cServ"));
    elemento(w, "cTribNac", d.cTribNac);
    elementoSeHouver(w, "cTribMun", d.cTribMun);
    elemento(w, "xDescServ", d.xDescServ.trimmed().left(2000));
    elemento(w, "cNBS", d.cNBS);
    w.writeEndElement();   // cServ
    w.writeEndElement();   // serv

    w.writeStartElement(QStringLiteral("valores"));
    w.writeStartElement(QStringLiteral("vServPrest"));
    elemento(w, "vServ", valorXml(d.vServ));
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("trib"));
    w.writeStartElement(QStringLiteral("tribMun"));
    elemento(w, "tribISSQN", QString::number(d.tribISSQN));
    elemento(w, "tpRetISSQN", QString::number(d.tpRetISSQN));
    // An absent rate and one not above the default Decimal give the same XML: no pAliq element.
    if (d.pAliq && *d.pAliq > db::Decimal())
        elemento(w, "pAliq", valorXml(*d.pAliq));
    w.writeEndElement();   // tribMun
    w.writeStartElement(QStringLiteral("totTrib"));
    // One branch runs, so totTrib holds a single form. totFed, totEst and totMun are shared by the
    // first two: 10.50 is an amount under Valores and a percentage under Percentuais.
    switch (d.formaTotTrib) {
    case FormaTotTrib::Valores:
        w.writeStartElement(QStringLiteral("vTotTrib"));
        elemento(w, "vTotTribFed", valorXml(d.totFed));
        elemento(w, "vTotTribEst", valorXml(d.totEst));
        elemento(w, "vTotTribMun", valorXml(d.totMun));
        w.writeEndElement();
        break;
    case FormaTotTrib::Percentuais:
        w.writeStartElement(QStringLiteral("pTotTrib"));
        elemento(w, "pTotTribFed", valorXml(d.totFed));
        elemento(w, "pTotTribEst", valorXml(d.totEst));
        elemento(w, "pTotTribMun", valorXml(d.totMun));
        w.writeEndElement();
        break;
    case FormaTotTrib::NaoInformado:
        elemento(w, "indTotTrib", QStringLiteral("0"));
        break;
    case FormaTotTrib::SimplesNacional:
        elemento(w, "pTotTribSN", valorXml(d.pTotTribSN));
        break;
    }
    w.writeEndElement();   // totTrib
    w.writeEndElement();   // trib
    w.writeEndElement();   // valores

    // The whole group hangs on temIBSCBS; without it the defaults of finNFSe, indFinal and indDest
    // are not written.
    if (d.temIBSCBS) {
        w.writeStartElement(QStringLiteral("IBSCBS"));
        elemento(w, "finNFSe", d.finNFSe);
        elementoSeHouver(w, "indFinal", d.indFinal);
        elemento(w, "cIndOp", d.cIndOp);
        elemento(w, "indDest", d.indDest);
        w.writeStartElement(QStringLiteral("valores"));
        w.writeStartElement(QStringLiteral("trib"));
        w.writeStartElement(QStringLiteral("gIBSCBS"));
        elemento(w, "CST", d.CST);
        elemento(w, "cClassTrib", d.cClassTrib);
        w.writeEndElement();   // gIBSCBS
        w.writeEndElement();   // trib
        w.writeEndElement();   // valores
        w.writeEndElement();   // IBSCBS
    }

    w.writeEndElement();   // infDPS
    w.writeEndElement();   // DPS
    return xml;
}

QString falhasSchema(const QByteArray &xml, const QString &arquivoXsd, const QString &pastaSchemas)
{
    const auto falhas = dfe::validaXml(xml, pastaSchemas.isEmpty() ? pastaSchemasNFSe() : pastaSchemas, arquivoXsd);
    QStringList linhas;
    for (const auto &f : falhas)
        linhas << f.texto();
    return linhas.join(u'\n');
}

QByteArray assinaEValida(const QByteArray &xml, const dfe::Assinador &assinador, const char *elemento,
                         const QString &arquivoXsd, const QString &pastaSchemas)
{
    // This function owns the tree and releases it once on either path: after the try, or in the
    // catch, which also covers the ErroDocumento thrown inside the try.
    xmlDoc *doc = dfe::leDocumento(xml);
    QByteArray assinado;
    try {
        assinador.assina(doc, elemento);
        // Checked after signing, so the schema sees the same tree that is serialised below,
        // signature included.
        const auto falhas =
            dfe::validaDocumento(doc, pastaSchemas.isEmpty() ? pastaSchemasNFSe() : pastaSchemas, arquivoXsd);
        if (!falhas.empty()) {
            QStringList linhas;
            for (const auto &f : falhas)
                linhas << f.texto();
            throw ErroDocumento((QStringLiteral("O XML não passou no schema %1:\n").arg(arquivoXsd) + linhas.join(u'\n'))
                                    .toStdString());
        }
        assinado = dfe::escreveDocumento(doc);
    } catch (...) {
        dfe::liberaDocumento(doc);
        throw;
    }
    dfe::liberaDocumento(doc);
    return assinado;
}

} // namespace nfse
