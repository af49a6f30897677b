/*
 * Turns the data of a CT-e or a CT-e OS into a filled report and from there into a PDF.
 * relatorioDacte and relatorioDacteOS each load their template from the reports folder and then
 * define its variables by name; three template helpers fill the heading, the identification and
 * the footer for both, relying on the two data structs having the same field names. The road
 * document also gets a table of the cargo's documents. The functions that produce PDFs build the
 * report anew on each call and share no state.
 */
#include "Dacte.h"

#include "DanfeNFe.h"
#include "FusoHorario.h"
#include "QrCode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

namespace dfe {

namespace {

QString dinheiro(const db::Decimal &v) { return v.toBrazilian(2); }

// The length alone decides the mask: 14 digits give 12.345.678/0001-95, 11 give 123.456.789-09,
// and anything else, empty included, comes back as it was.
QString documento(const QString &d)
{
    if (d.size() == 14)
        return QStringLiteral("%1.%2.%3/%4-%5").arg(d.mid(0, 2), d.mid(2, 3), d.mid(5, 3), d.mid(8, 4), d.mid(12, 2));
    if (d.size() == 11)
        return QStringLiteral("%1.%2.%3-%4").arg(d.mid(0, 3), d.mid(3, 3), d.mid(6, 3), d.mid(9, 2));
    return d;
}

// Street, number, optional complement and district, as in "Rua A, 10 - Sala 2 - Centro"; the
// municipality is left to the callers, which place it differently.
QString endereco(const EnderecoCTe &e)
{
    QString s = e.xLgr + QStringLiteral(", ") + e.nro;
    if (!e.xCpl.isEmpty())
        s += QStringLiteral(" - ") + e.xCpl;
    return s + QStringLiteral(" - ") + e.xBairro;
}

// Enlarges each module to 4 by 4 pixels on a one-bit image, with four blank modules on each side
// as the quiet zone that readers need: 41 modules make (41 + 8) * 4 = 196 pixels a side.
QImage imagemQr(const QString &texto)
{
    const MatrizQr m = matrizQrCode(texto);
    const int escala = 4;
    QImage img((m.lado + 8) * escala, (m.lado + 8) * escala, QImage::Format_Mono);
    // In a Format_Mono image with Qt's default colours, index 1 is white and 0 is black.
    img.fill(1);
    for (int y = 0; y < m.lado; ++y)
        for (int x = 0; x < m.lado; ++x)
            if (m.escuro(x, y))
                for (int dy = 0; dy < escala; ++dy)
                    for (int dx = 0; dx < escala; ++dx)
                        img.setPixel((x + 4) * escala + dx, (y + 4) * escala + dy, 0);
    return img;
}

// The emitter and the document's number (the first variables of both DACTEs).
template <class Dados>
void cabecalhoDacte(relatorio::TRelatorio &rel, const Dados &d, const char *modelo)
{
    // `auto` because d.cte is a CTe or a CTeOS; a field used here must exist under the same name
    // in both.
    const auto &c = d.cte;
    auto v = [&](const char *nome, const QVariant &valor) { rel.definirVariavel(QString::fromLatin1(nome), valor); };
    v("EMIT_NOME", c.emitNome);
    v("EMIT_ENDERECO", endereco(c.enderEmit) + QStringLiteral(" - ") + c.enderEmit.xMun + u'/' + c.enderEmit.UF);
    v("EMIT_CNPJ", documento(c.emitCNPJ));
    v("EMIT_IE", c.emitIE);
    v("LOGO", !d.logo.isEmpty() && QFileInfo::exists(d.logo) ? QImage(d.logo) : QImage());
    v("MODELO", QString::fromLatin1(modelo));
    v("SERIE", QString::number(c.serie));
    v("NUMERO", QString::number(c.nCT));
    v("EMISSAO", HoraNoCodigoUF(c.dhEmi, c.cUF).toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
}

// The operation, the route, the key's bar code and QR code and the protocol.
template <class Dados>
void identificacaoDacte(relatorio::TRelatorio &rel, const Dados &d)
{
    const auto &c = d.cte;
    auto v = [&](const char *nome, const QVariant &valor) { rel.definirVariavel(QString::fromLatin1(nome), valor); };
    v("CFOP_NATOP", c.CFOP + QStringLiteral(" - ") + c.natOp);
    v("ORIGEM", c.xMunIni + u'/' + c.UFIni);
    v("DESTINO", c.xMunFim + u'/' + c.UFFim);
    // The bar code is drawn for a key of 44 characters only; the grouped key below is passed on
    // whatever its length.
    v("CODBARRAS", d.chave.size() == 44 ? codigoBarrasChave(d.chave) : QImage());
    v("CHAVE_FORMATADA", chaveEmGrupos(d.chave));
    v("QRCODE", c.qrCodCTe.isEmpty() ? QImage() : imagemQr(c.qrCodCTe));
    v("PROTOCOLO", d.protocolo.isEmpty() ? QString() : d.protocolo + QStringLiteral(" ") + d.dhRecbto);
}

// The footer and the marks of a document without fiscal value or cancelled.
template <class Dados>
void rodapeDacte(relatorio::TRelatorio &rel, const Dados &d)
{
    auto v = [&](const char *nome, const QVariant &valor) { rel.definirVariavel(QString::fromLatin1(nome), valor); };
    v("RODAPE", d.sistema + (d.site.isEmpty() ? QString() : QStringLiteral("  ") + d.site));
    // Either condition is enough: a document authorised in homologation has a protocol and still
    // gets the mark. The cancelled mark is decided apart, so both can be printed.
    const bool semValor = d.protocolo.isEmpty() || d.cte.tpAmb == Ambiente::Homologacao;
    v("MARCA", semValor ? QStringLiteral("SEM VALOR FISCAL") : QString());
    v("CANCELADA", d.cancelada ? QStringLiteral("CANCELADO") : QString());
}

} // namespace

QString nomeArquivoDacte(const QString &chave) { return chave + QStringLiteral("-cte.PDF"); }

relatorio::TRelatorio relatorioDacte(const DadosDacte &d, const QString &pastaRelatorios)
{
    const CTe &c = d.cte;
    relatorio::TRelatorio rel;
    rel.carregar(QDir(pastaRelatorios).filePath(QStringLiteral("DacteRetrato.xml")));
    auto v = [&](const char *nome, const QVariant &valor) { rel.definirVariavel(QString::fromLatin1(nome), valor); };
    cabecalhoDacte(rel, d, "57");
    // These three codes are two-way choices: a value other than the one tested falls to the second
    // text, so a further code needs its own branch.
    v("TIPO_CTE", c.tpCTe == 1 ? QStringLiteral("COMPLEMENTAR") : QStringLiteral("NORMAL"));
    v("TOMADOR", c.toma == 3 ? QStringLiteral("DESTINATÁRIO") : QStringLiteral("REMETENTE"));
    v("FORMA_PAGTO", c.forPag == 0 ? QStringLiteral("PAGO") : QStringLiteral("A PAGAR"));
    identificacaoDacte(rel, d);
    // Defines the five variables of one party from its prefix: "REM" gives REM_NOME, REM_ENDERECO
    // and so on, all empty when the party is absent. The pointer from constData lives until the
    // end of the full call, long enough for v to copy the name.
    auto parte = [&](const char *pre, const std::optional<ParteCTe> &p) {
        const QString k = QLatin1String(pre);
        v((k + QStringLiteral("_NOME")).toLatin1().constData(), p ? p->xNome : QString());
        v((k + QStringLiteral("_ENDERECO")).toLatin1().constData(), p ? endereco(p->ender) : QString());
        v((k + QStringLiteral("_MUNICIPIO")).toLatin1().constData(), p ? p->ender.xMun + u'/' + p->ender.UF : QString());
        v((k + QStringLiteral("_CNPJ")).toLatin1().constData(), p ? documento(p->CNPJCPF) : QString());
        v((k + QStringLiteral("_IE")).toLatin1().constData(), p ? p->IE : QString());
    };
    parte("REM", c.rem);
    parte("DEST", c.dest);
    v("PRODUTO", c.proPred);
    v("VALOR_CARGA", c.vCarga ? dinheiro(*c.vCarga) : QString());
    // Measures share one line with two blanks between them, each with four decimals, as in "KG
    // 12,5000  UN 3,0000".
    QString quantidade;
    for (const QuantidadeCarga &q : c.infQ)
        quantidade += (quantidade.isEmpty() ? QString() : QStringLiteral("  ")) + q.tpMed + u' ' + q.qCarga.toBrazilian(4);
    v("QUANTIDADE", quantidade);
    v("VALOR_SERVICO", dinheiro(c.vTPrest));
    v("VALOR_RECEBER", dinheiro(c.vRec));
    v("ICMS_CST", c.icms.CST);
    v("ICMS_BASE", dinheiro(c.icms.vBC));
    v("ICMS_ALIQ", c.icms.pICMS.toBrazilian(2));
    v("ICMS_VALOR", dinheiro(c.icms.vICMS));
    v("ICMS_REDBC", c.icms.pRedBC ? c.icms.pRedBC->toBrazilian(2) : QString());
    v("RNTRC", c.RNTRC);
    QStringList placas;
    for (const VeiculoCTe &x : c.veiculos)
        placas << x.placa + u'/' + x.UF;
    v("VEICULOS", placas.join(QStringLiteral("  ")));
    // Only the first driver is printed, and the test keeps front() from being called on an empty
    // list, which is undefined.
    v("MOTORISTA", c.motoristas.empty() ? QString() : c.motoristas.front().xNome);
    v("OBS", (c.obsFisco + u' ' + c.xObs).trimmed());
    rodapeDacte(rel, d);
    // One row per document, the NF-e keys first and then the other documents. The table is moved
    // into the report, so `docs` must not be used after that.
    relatorio::TTabela docs({QStringLiteral("DOCUMENTO")});
    for (const QString &k : c.chavesNFe)
        docs.adicionar({QStringLiteral("NF-e ") + chaveEmGrupos(k)});
    for (const OutroDocumento &o : c.outros)
        docs.adicionar({QStringLiteral("Declaração ") + o.nDoc + u' ' + o.descOutros});
    rel.definirDados(QStringLiteral("documentos"), std::move(docs));
    return rel;
}

// Goes through a temporary file because the report is written to a path. The result is empty when
// that file cannot be opened.
QByteArray dactePdf(const DadosDacte &d, const QString &pastaRelatorios)
{
    // Declared before `f`, so it is destroyed after it: the file is already closed when the folder
    // and its content are removed.
    QTemporaryDir dir;
    const QString arquivo = dir.filePath(QStringLiteral("dacte.pdf"));
    relatorioDacte(d, pastaRelatorios).gerarPdf(arquivo);
    QFile f(arquivo);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString gravaDactePdf(const DadosDacte &d, const QString &pastaRelatorios, const QString &pasta)
{
    QDir().mkpath(pasta);
    const QString arquivo = QDir(pasta).filePath(nomeArquivoDacte(d.chave));
    relatorioDacte(d, pastaRelatorios).gerarPdf(arquivo);
    if (!QFileInfo::exists(arquivo))
        throw std::runtime_error(QStringLiteral("DACTE não gravado em %1").arg(arquivo).toStdString());
    return arquivo;
}

// Works like relatorioDacte, but this template gets no table of documents, and a single optional
// taker replaces the sender and the recipient.
relatorio::TRelatorio relatorioDacteOS(const DadosDacteOS &d, const QString &pastaRelatorios)
{
    const CTeOS &c = d.cte;
    relatorio::TRelatorio rel;
    rel.carregar(QDir(pastaRelatorios).filePath(QStringLiteral("DacteOS.xml")));
    auto v = [&](const char *nome, const QVariant &valor) { rel.definirVariavel(QString::fromLatin1(nome), valor); };
    cabecalhoDacte(rel, d, "67");
    v("TIPO_CTE", QStringLiteral("NORMAL"));
    v("TIPO_SERVICO", c.tpServ == 6 ? QStringLiteral("TRANSPORTE DE PESSOAS")
                      : c.tpServ == 7 ? QStringLiteral("TRANSPORTE DE VALORES")
                                      : QStringLiteral("EXCESSO DE BAGAGEM"));
    identificacaoDacte(rel, d);
    v("TOMA_NOME", c.toma ? c.toma->xNome : QString());
    v("TOMA_ENDERECO", c.toma ? endereco(c.toma->ender) : QString());
    v("TOMA_MUNICIPIO", c.toma ? c.toma->ender.xMun + u'/' + c.toma->ender.UF : QString());
    v("TOMA_CNPJ", c.toma ? documento(c.toma->CNPJCPF) : QString());
    v("TOMA_IE", c.toma ? c.toma->IE : QString());
    v("SERVICO", c.xDescServ);
    v("QUANTIDADE", c.qCarga ? c.qCarga->toBrazilian(3) : QString());
    v("VALOR_SERVICO", dinheiro(c.vTPrest));
    v("VALOR_RECEBER", dinheiro(c.vRec));
    v("ICMS_CST", c.icmsOutraUF ? QStringLiteral("90 - ICMS DEVIDO A OUTRA UF") : QStringLiteral("90 - OUTROS"));
    v("VALOR_TRIBUTOS", c.vTotTrib ? dinheiro(*c.vTotTrib) : QString());
    v("VPIS", dinheiro(c.vPIS));
    v("VCOFINS", dinheiro(c.vCOFINS));
    v("VIR", dinheiro(c.vIR));
    v("VINSS", dinheiro(c.vINSS));
    v("VCSLL", dinheiro(c.vCSLL));
    v("TAF", c.TAF.isEmpty() ? c.NroRegEstadual : c.TAF);
    v("VEICULO", c.placa.isEmpty() ? QString() : c.placa + u'/' + c.UFVeic);
    // Only 2 prints as continuous. The trip's date and time are added after a blank when dhViagem
    // is valid, so an unset one leaves just the word.
    v("FRETAMENTO", (c.tpFretamento == 2 ? QStringLiteral("CONTÍNUO") : QStringLiteral("EVENTUAL")) +
                        (c.dhViagem.isValid() ? QStringLiteral(" ") + HoraNoCodigoUF(c.dhViagem, c.cUF).toString(QStringLiteral("dd/MM/yyyy HH:mm")) : QString()));
    v("SEGURO", (c.xSeg + u' ' + c.nApol).trimmed());
    v("OBS", c.infAdFisco);
    rodapeDacte(rel, d);
    return rel;
}

QString gravaDacteOSPdf(const DadosDacteOS &d, const QString &pastaRelatorios, const QString &pasta)
{
    QDir().mkpath(pasta);
    const QString arquivo = QDir(pasta).filePath(nomeArquivoDacte(d.chave));
    relatorioDacteOS(d, pastaRelatorios).gerarPdf(arquivo);
    if (!QFileInfo::exists(arquivo))
        throw std::runtime_error(QStringLiteral("DACTE OS não gravado em %1").arg(arquivo).toStdString());
    return arquivo;
}

} // namespace dfe
