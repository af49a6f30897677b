/*
 * Reads a stored manifest into plain values and prints them as a PDF. leMDFe parses the XML,
 * copies what it needs into an MDFeLido and frees the libxml2 tree before it returns, so the later
 * steps do not depend on the nodes. relatorioDamdfe fills the report template from those values
 * and the options, and gravaDamdfePdf writes the result under a name made from the key. Failures
 * to parse the file, create the folder or produce the report reach the caller as ErroDamdfe.
 */
#include "DamdfeMDFe.h"

#include "Assinador.h"
#include "DanfeNFe.h"
#include "FusoHorario.h"
#include "QrCode.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <libxml/tree.h>

namespace dfe::mdfe {

namespace {

// Looks at direct children only and returns the first match. A null parent gives null, so lookups
// can be chained without testing each level, as in txt(filho(t, "prop"), "RNTRC").
xmlNode *filho(xmlNode *pai, const char *nome)
{
    for (xmlNode *n = pai ? pai->children : nullptr; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, BAD_CAST nome) == 0)
            return n;
    return nullptr;
}

QString txt(xmlNode *pai, const char *nome) { return conteudoElemento(filho(pai, nome)).trimmed(); }

std::vector<xmlNode *> filhos(xmlNode *pai, const char *nome)
{
    std::vector<xmlNode *> r;
    for (xmlNode *n = pai ? pai->children : nullptr; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, BAD_CAST nome) == 0)
            r.push_back(n);
    return r;
}

QString documento(const QString &d)
{
    if (d.size() == 14)
        return QStringLiteral("%1.%2.%3/%4-%5").arg(d.mid(0, 2), d.mid(2, 3), d.mid(5, 3), d.mid(8, 4), d.mid(12, 2));
    if (d.size() == 11)
        return QStringLiteral("%1.%2.%3-%4").arg(d.mid(0, 3), d.mid(3, 3), d.mid(6, 3), d.mid(9, 2));
    return d;
}

// An empty text gives a null image instead of a code. Each module is a 6-pixel square inside a
// white border of two modules, so 41 modules make (41 + 4) * 6 = 270 pixels a side.
QImage imagemQr(const QString &texto)
{
    if (texto.isEmpty())
        return {};
    const MatrizQr m = matrizQrCode(texto);
    const int escala = 6, borda = 2;
    QImage img((m.lado + 2 * borda) * escala, (m.lado + 2 * borda) * escala, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    for (int y = 0; y < m.lado; ++y)
        for (int x = 0; x < m.lado; ++x)
            if (m.escuro(x, y))
                p.fillRect((x + borda) * escala, (y + borda) * escala, escala, escala, Qt::black);
    return img;
}

} // namespace

MDFeLido leMDFe(const QByteArray &xml)
{
    // A raw libxml2 pointer that nothing frees on its own: a return or throw added after the parse
    // has to call liberaDocumento first.
    xmlDoc *doc = nullptr;
    try {
        doc = leDocumento(xml);
    } catch (const std::exception &) {
        throw ErroDamdfe("O arquivo não é um MDF-e.");
    }
    MDFeLido r;
    r.xml = xml;
    xmlNode *raiz = xmlDocGetRootElement(doc);
    // Searched from the root, so the same code finds it in a bare MDFe and inside an mdfeProc.
    xmlNode *inf = procuraElemento(raiz, "infMDFe");
    if (!inf) {
        liberaDocumento(doc);
        throw ErroDamdfe("O arquivo não é um MDF-e.");
    }
    // The Id is the key after the four letters "MDFe", which mid(4) drops. xmlGetProp returns a
    // copy that the caller has to release with xmlFree.
    if (xmlChar *id = xmlGetProp(inf, BAD_CAST "Id")) {
        r.chave = QString::fromUtf8(reinterpret_cast<const char *>(id)).mid(4);
        xmlFree(id);
    }
    xmlNode *ide = filho(inf, "ide");
    r.serie = txt(ide, "serie");
    r.nMDF = txt(ide, "nMDF");
    r.tpAmb = txt(ide, "tpAmb");
    r.tpEmit = txt(ide, "tpEmit");
    r.modal = txt(ide, "modal");
    r.UFIni = txt(ide, "UFIni");
    r.UFFim = txt(ide, "UFFim");
    r.dhEmi = QDateTime::fromString(txt(ide, "dhEmi"), Qt::ISODate);
    for (xmlNode *c : filhos(ide, "infMunCarrega"))
        r.carrega << txt(c, "xMunCarrega");
    xmlNode *emitente = filho(inf, "emit");
    // The CPF is taken when there is no CNPJ, so emitCNPJ can hold 11 digits; documento masks
    // both.
    r.emitCNPJ = txt(emitente, "CNPJ").isEmpty() ? txt(emitente, "CPF") : txt(emitente, "CNPJ");
    r.emitIE = txt(emitente, "IE");
    r.emitNome = txt(emitente, "xNome");
    if (xmlNode *e = filho(emitente, "enderEmit"))
        r.emitEndereco = QStringLiteral("%1, %2 - %3 - %4/%5").arg(txt(e, "xLgr"), txt(e, "nro"), txt(e, "xBairro"), txt(e, "xMun"), txt(e, "UF"));
    xmlNode *rodo = procuraElemento(filho(inf, "infModal"), "rodo");
    if (xmlNode *antt = filho(rodo, "infANTT"))
        r.RNTRC = txt(antt, "RNTRC");
    if (xmlNode *t = filho(rodo, "veicTracao")) {
        r.placa = txt(t, "placa");
        for (xmlNode *c : filhos(t, "condutor"))
            r.condutores << txt(c, "xNome") + QStringLiteral(" - ") + documento(txt(c, "CPF"));
        // The owner's RNTRC is used only when infANTT gave none.
        if (r.RNTRC.isEmpty())
            r.RNTRC = txt(filho(t, "prop"), "RNTRC");
    }
    for (xmlNode *rb : filhos(rodo, "veicReboque"))
        r.reboques << txt(rb, "placa");
    // Each document carries the municipality it is unloaded in. Within one municipality the CT-e
    // come before the NF-e, and a municipality without documents still appears in `descarga`.
    for (xmlNode *d : filhos(filho(inf, "infDoc"), "infMunDescarga")) {
        const QString mun = txt(d, "xMunDescarga");
        r.descarga << mun;
        for (xmlNode *c : filhos(d, "infCTe"))
            r.documentos.push_back({QStringLiteral("CT-e"), txt(c, "chCTe"), mun});
        for (xmlNode *c : filhos(d, "infNFe"))
            r.documentos.push_back({QStringLiteral("NF-e"), txt(c, "chNFe"), mun});
    }
    xmlNode *tot = filho(inf, "tot");
    // The counts are the file's own totals, not the size of `documentos`; toInt gives 0 for text
    // that is not a number.
    r.qCTe = txt(tot, "qCTe").toInt();
    r.qNFe = txt(tot, "qNFe").toInt();
    r.vCarga = db::Decimal::fromString(txt(tot, "vCarga"));
    r.qCarga = db::Decimal::fromString(txt(tot, "qCarga"));
    r.cUnid = txt(tot, "cUnid");
    xmlNode *adic = filho(inf, "infAdic");
    r.infCpl = txt(adic, "infCpl");
    r.infAdFisco = txt(adic, "infAdFisco");
    r.qrCode = conteudoElemento(procuraElemento(raiz, "qrCodMDFe")).trimmed();
    // Without a protocol nProt stays empty, and relatorioDamdfe then leaves PROTOCOLO blank.
    if (xmlNode *prot = procuraElemento(raiz, "infProt")) {
        r.nProt = txt(prot, "nProt");
        r.dhRecbto = QDateTime::fromString(txt(prot, "dhRecbto"), Qt::ISODate);
    }
    // The values above are copies held by `r`; no node pointer may be used after this.
    liberaDocumento(doc);
    return r;
}

relatorio::TRelatorio relatorioDamdfe(const MDFeLido &m, const OpcoesDamdfe &o)
{
    relatorio::TRelatorio rel;
    rel.carregar(QDir(o.pastaRelatorios).filePath(QStringLiteral("DamdfeRetrato.xml")));
    auto v = [&](const char *nome, const QVariant &valor) { rel.definirVariavel(QString::fromLatin1(nome), valor); };
    // The key begins with the two-digit state code, so a key starting with 35 gives 35 and an
    // empty one gives 0. Both dates below depend on it.
    const int cUF = m.chave.left(2).toInt();
    v("EMIT_NOME", m.emitNome);
    v("EMIT_ENDERECO", m.emitEndereco);
    v("EMIT_CNPJ", QStringLiteral("CNPJ: %1   IE: %2").arg(documento(m.emitCNPJ), m.emitIE));
    v("LOGO", !o.logo.isEmpty() && QFileInfo::exists(o.logo) ? QImage(o.logo) : QImage());
    v("CODBARRAS", m.chave.size() == 44 ? codigoBarrasChave(m.chave) : QImage());
    v("CHAVE_FORMATADA", chaveEmGrupos(m.chave));
    v("QRCODE", imagemQr(m.qrCode));
    v("MODELO", QStringLiteral("58"));
    v("SERIE", m.serie);
    v("NUMERO", m.nMDF);
    v("DATA_EMISSAO", HoraNoCodigoUF(m.dhEmi, cUF).toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
    v("UF_CARREGA", m.UFIni);
    v("UF_DESCARGA", m.UFFim);
    v("PROTOCOLO", m.nProt.isEmpty() ? QString()
                                     : m.nProt + QStringLiteral(" - ") + HoraNoCodigoUF(m.dhRecbto, cUF).toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
    v("QTD_CTE", QString::number(m.qCTe));
    v("QTD_NFE", QString::number(m.qNFe));
    // Only "02" prints as tonnes; any other unit, an empty one included, prints as KG.
    v("PESO", m.qCarga.toBrazilian(4) + (m.cUnid == u"02" ? QStringLiteral(" TON") : QStringLiteral(" KG")));
    v("VALOR_CARGA", QVariant::fromValue(m.vCarga));
    v("PLACAS", (QStringList{m.placa} + m.reboques).join(QStringLiteral("\n")));
    v("RNTRC", m.RNTRC);
    v("CONDUTORES", m.condutores.join(QStringLiteral("\n")));
    v("CARREGAMENTO", m.carrega.join(QStringLiteral(", ")));
    v("DESCARREGAMENTO", m.descarga.join(QStringLiteral(", ")));
    v("INFCPL", m.infCpl);
    v("INFADFISCO", m.infAdFisco);
    QString marca;
    // Cancelled is tested first, so a manifest flagged both ways is marked CANCELADO.
    if (o.cancelado)
        marca = QStringLiteral("CANCELADO");
    else if (o.encerrado)
        marca = QStringLiteral("ENCERRADO");
    v("MARCA", marca);
    v("SEM_VALOR", m.tpAmb == u"2" ? QStringLiteral("SEM VALOR FISCAL") : QString());
    v("HOMOLOGACAO", m.tpAmb == u"2" ? QStringLiteral("MDF-E EMITIDO EM AMBIENTE DE HOMOLOGAÇÃO") : QString());
    v("RODAPE", o.sistema + (o.site.isEmpty() ? QString() : QStringLiteral("  ") + o.site));
    relatorio::TTabela docs({QStringLiteral("TIPO"), QStringLiteral("CHAVE"), QStringLiteral("MUNICIPIO")});
    for (const auto &d : m.documentos)
        docs.adicionar({d.tipo, chaveEmGrupos(d.chave), d.municipio});
    rel.definirDados(QStringLiteral("documentos"), docs);
    return rel;
}

QString nomeArquivoDamdfe(const QString &chave) { return chave + QStringLiteral("-mdfe.PDF"); }

QString gravaDamdfePdf(const MDFeLido &m, const OpcoesDamdfe &o, const QString &pasta)
{
    if (!QDir().mkpath(pasta))
        throw ErroDamdfe(QStringLiteral("Não foi possível criar a pasta do PDF: %1").arg(pasta).toStdString());
    const QString arquivo = QDir(pasta).filePath(nomeArquivoDamdfe(m.chave));
    // The report's own exception is turned into ErroDamdfe with its message kept, so callers have
    // one type to catch.
    try {
        relatorioDamdfe(m, o).gerarPdf(arquivo);
    } catch (const relatorio::ERelatorio &e) {
        throw ErroDamdfe(e.mensagem().toStdString());
    }
    return arquivo;
}

} // namespace dfe::mdfe
