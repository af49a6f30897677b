/*
 * Turns an NF-e and its authorisation data into a filled report and then into a PDF.
 * relatorioDanfeNFe loads the template chosen by the options, blanks the text and picture
 * variables, then overwrites those the document has values for and adds the item table.
 * gravaDanfeNFePdf runs that report into a file named by key and options, and danfeNFePdf goes
 * through the same path in a temporary folder to get bytes. The small functions at the top only
 * format values, and nothing is kept between calls.
 */
#include "DanfeNFe.h"
#include "FusoHorario.h"

#include "platform/reports/CodigoBarras.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>

namespace dfe {

namespace {

QString dinheiro(const db::Decimal &v) { return v.toBrazilian(2); }
// An amount absent from the document prints as zero, so its box on the form is not left blank.
QString dinheiro(const Valor &v) { return v ? v->toBrazilian(2) : QStringLiteral("0,00"); }

QString quantidade(const db::Decimal &v)
{
    // The scale left after normalizing decides the decimals, held between 2 and 4: a scale of 0
    // prints two, 3 prints three and 6 prints four. Unit prices go through here as well as
    // quantities, so they can show more decimals than dinheiro gives.
    const db::Decimal n = v.normalized();
    return n.toBrazilian(std::clamp(n.scale(), 2, 4));
}

QString documento(const QString &cnpj, const QString &cpf)
{
    // The CNPJ wins when both are filled. The length then picks the mask: 14 characters such as
    // 11222333000144 become 11.222.333/0001-44, and 11 such as 11122233344 become 111.222.333-44.
    // Any other length, empty included, comes back as it was.
    const QString d = cnpj.isEmpty() ? cpf : cnpj;
    if (d.size() == 14)
        return QStringLiteral("%1.%2.%3/%4-%5").arg(d.mid(0, 2), d.mid(2, 3), d.mid(5, 3), d.mid(8, 4), d.mid(12, 2));
    if (d.size() == 11)
        return QStringLiteral("%1.%2.%3-%4").arg(d.mid(0, 3), d.mid(3, 3), d.mid(6, 3), d.mid(9, 2));
    return d;
}

QString cep(const QString &c)
{
    // Only an eight-character code is split, so 01234567 gives 01234-567; an empty or already
    // punctuated one passes unchanged.
    return c.size() == 8 ? c.left(5) + u'-' + c.mid(5) : c;
}

QString numeroNota(qint64 n)
{
    // Padding to nine digits makes the three fixed cuts possible: 1234 becomes 000001234 and then
    // 000.001.234. The number must fit in nine digits, since only the first nine characters are
    // used.
    const QString s = QStringLiteral("%1").arg(n, 9, 10, QLatin1Char('0'));
    return s.mid(0, 3) + u'.' + s.mid(3, 3) + u'.' + s.mid(6, 3);
}

QString modalidadeFrete(int m)
{
    // Codes outside 0 to 4 all fall into the text of code 9, so the box is never blank.
    switch (m) {
    case 0: return QStringLiteral("0 - POR CONTA DO EMITENTE");
    case 1: return QStringLiteral("1 - POR CONTA DO DESTINATÁRIO");
    case 2: return QStringLiteral("2 - POR CONTA DE TERCEIROS");
    case 3: return QStringLiteral("3 - PRÓPRIO POR CONTA DO REMETENTE");
    case 4: return QStringLiteral("4 - PRÓPRIO POR CONTA DO DESTINATÁRIO");
    default: return QStringLiteral("9 - SEM OCORRÊNCIA DE TRANSPORTE");
    }
}

QString enderecoEmitente(const Emitente &e)
{
    // Builds three lines joined by line breaks. The number, complement and phone bring their own
    // separator with them, so an absent one leaves no stray comma or dash.
    const Endereco &a = e.ender;
    QStringList l;
    l << a.xLgr + (a.nro.isEmpty() ? QString() : QStringLiteral(", ") + a.nro) + (a.xCpl.isEmpty() ? QString() : QStringLiteral(" - ") + a.xCpl);
    l << a.xBairro + QStringLiteral(" - CEP ") + cep(a.CEP);
    l << a.xMun + QStringLiteral(" - ") + a.UF + (a.fone.isEmpty() ? QString() : QStringLiteral(" - Fone: ") + a.fone);
    return l.join(u'\n');
}

// Any emission type other than 1 counts, so a new type gets the contingency texts in
// relatorioDanfeNFe without further change.
bool contingencia(const Documento &doc) { return doc.ide.tpEmis != 1; }

} // namespace

QString modeloDanfeNFe(LayoutDanfeNFe layout)
{
    return layout == LayoutDanfeNFe::Simplificado ? QStringLiteral("DanfeNFeSimplificado.xml") : QStringLiteral("DanfeNFeRetrato.xml");
}

QString chaveEmGrupos(const QString &chave)
{
    // A 44-digit key gives 11 groups. For a length that is not a multiple of four the last group
    // is just shorter, and an empty key gives an empty string.
    QStringList g;
    for (qsizetype i = 0; i < chave.size(); i += 4)
        g << chave.mid(i, 4);
    return g.join(u' ');
}

QImage codigoBarrasChave(const QString &chave, int modulo, int altura)
{
    // Each module becomes a column block `modulo` pixels wide over the full height: with modulo 3,
    // module 2 covers x from 6 to 8. The image is one bit per pixel, where index 1 is white and 0
    // is black, so the background is filled first and only the dark modules are drawn.
    const std::vector<bool> m = relatorio::modulosCode128(chave);
    QImage img(int(m.size()) * modulo, altura, QImage::Format_Mono);
    img.fill(1);   // white
    for (size_t i = 0; i < m.size(); ++i)
        if (m[i])
            for (int x = 0; x < modulo; ++x)
                for (int y = 0; y < altura; ++y)
                    img.setPixel(int(i) * modulo + x, y, 0);
    return img;
}

relatorio::TRelatorio relatorioDanfeNFe(const DadosDanfe &d, const OpcoesDanfeNFe &o)
{
    const Documento &doc = d.documento;
    // Checked before the template is touched, because DadosDanfe is shared with the NFC-e and can
    // carry either model.
    if (doc.ide.mod != Modelo::NFe)
        throw ErroDanfe("Este DANFE é da NF-e (modelo 55); a NFC-e tem o seu próprio.");
    relatorio::TRelatorio rel;
    rel.carregar(QDir(o.pastaRelatorios).filePath(modeloDanfeNFe(o.layout)));
    const Emitente &e = doc.emitente;
    // Captures the report by reference, so it must not outlive this function. A later call with
    // the same name is relied on to replace the earlier value, as the blanks below show.
    auto v = [&](const char *nome, const QVariant &valor) { rel.definirVariavel(QString::fromLatin1(nome), valor); };
    // Every variable of the templates starts blank; the pictures start empty.
    for (const char *nome : {"CANCELADA", "CANHOTO", "CHAVE_FORMATADA", "CONSULTA", "DATA_EMISSAO", "DATA_SAIDA", "DEST_BAIRRO", "DEST_CEP",
                             "DEST_CNPJ", "DEST_ENDERECO", "DEST_ENDERECO_COMPLETO", "DEST_FONE", "DEST_IE", "DEST_MUNICIPIO", "DEST_NOME",
                             "DEST_UF", "DUPLICATAS", "EMIT_CNPJ", "EMIT_ENDERECO", "EMIT_IE", "EMIT_IEST", "EMIT_NOME", "HORA_SAIDA",
                             "INFADFISCO", "INFCPL", "MARCA", "MARCA_HOMOLOGACAO", "MODFRETE", "NATOP", "NUMERO_TXT", "PROTOCOLO", "RODAPE",
                             "SERIE_TXT", "TPNF", "TRANSP_ANTT", "TRANSP_CNPJ", "TRANSP_ENDERECO", "TRANSP_IE", "TRANSP_MUNICIPIO",
                             "TRANSP_NOME", "TRANSP_PLACA", "TRANSP_UF", "TRANSP_UFPLACA", "VOL_ESP", "VOL_MARCA", "VOL_NUM", "VOL_PESOB",
                             "VOL_PESOL", "VOL_QTD", "ROTULO_PROTOCOLO"})
        v(nome, QString());
    // An empty picture stands in for the logo and the bar code until a usable one is set further
    // down.
    v("LOGO", QImage());
    v("CODBARRAS", QImage());

    // issuer and identification
    v("EMIT_NOME", e.xNome);
    v("EMIT_ENDERECO", enderecoEmitente(e));
    v("EMIT_IE", e.IE);
    v("EMIT_IEST", e.IEST);
    v("EMIT_CNPJ", documento(e.CNPJ, e.CPF));
    // A file that exists but cannot be decoded yields a null QImage, which leaves the logo as
    // empty as when there is no file.
    if (!d.logo.isEmpty() && QFileInfo::exists(d.logo))
        v("LOGO", QImage(d.logo));
    // Every time the DANFE shows in the zone of the issuer's state, as the XML carries them.
    const auto naUF = [&doc](const QDateTime &t) { return HoraNoCodigoUF(t, doc.ide.cUF); };
    v("TPNF", QString::number(doc.ide.tpNF));
    v("NUMERO_TXT", QStringLiteral("Nº ") + numeroNota(doc.ide.nNF));
    v("SERIE_TXT", QStringLiteral("SÉRIE %1").arg(doc.ide.serie, 3, 10, QLatin1Char('0')));
    v("NATOP", doc.ide.natOp);
    // The four texts go in through one arg call, which replaces the markers in a single pass. With
    // chained calls, a company name containing something like %2 would be taken for a marker.
    v("CANHOTO", QStringLiteral("RECEBEMOS DE %1 OS PRODUTOS E/OU SERVIÇOS CONSTANTES DA NOTA FISCAL ELETRÔNICA INDICADA AO LADO. "
                                "EMISSÃO: %2  VALOR TOTAL: R$ %3  DESTINATÁRIO: %4")
                     .arg(e.xNome, naUF(doc.ide.dhEmi).toString(QStringLiteral("dd/MM/yyyy")), dinheiro(doc.total.icms.vNF),
                          doc.dest ? doc.dest->xNome : QString()));
    const QString chave = d.chave;
    // A key of another length keeps the empty picture set above, while the grouped text is still
    // printed from whatever the key holds.
    if (chave.size() == 44)
        v("CODBARRAS", codigoBarrasChave(chave));
    v("CHAVE_FORMATADA", chaveEmGrupos(chave));
    // In contingency this box gives the reason instead of the consultation address. Types 6 and 7
    // print as SVC-AN and SVC-RS, any other as its number; the start time and justification come
    // from the document.
    if (contingencia(doc))
        v("CONSULTA", QStringLiteral("EMISSÃO EM CONTINGÊNCIA (%1) desde %2\nJustificativa: %3")
                          .arg(doc.ide.tpEmis == 6 ? QStringLiteral("SVC-AN") : doc.ide.tpEmis == 7 ? QStringLiteral("SVC-RS")
                                                                                                 : QString::number(doc.ide.tpEmis),
                               naUF(doc.ide.dhCont).toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")), doc.ide.xJust));
    else
        v("CONSULTA", QStringLiteral("Consulta de autenticidade no portal nacional da NF-e www.nfe.fazenda.gov.br/portal "
                                     "ou no site da Sefaz Autorizadora"));
    v("ROTULO_PROTOCOLO", QStringLiteral("PROTOCOLO DE AUTORIZAÇÃO DE USO"));
    v("PROTOCOLO", d.protocolo.isEmpty() ? QString()
                                         : d.protocolo + QStringLiteral(" - ") + naUF(d.dhAutorizacao).toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
    // One of three conditions is enough: a mirror, no protocol, or the homologation environment.
    // An authorised production note therefore prints without the mark, but its mirror carries it.
    const bool semValor = o.espelho || d.protocolo.isEmpty() || doc.ide.tpAmb == Ambiente::Homologacao;
    v("MARCA", semValor ? QStringLiteral("SEM VALOR FISCAL") : QString());
    // Homologation is tested first, so a homologation note without protocol shows the environment
    // text and not the missing authorisation. A mirror of an authorised production note leaves
    // this one blank, although MARCA is set.
    v("MARCA_HOMOLOGACAO", doc.ide.tpAmb == Ambiente::Homologacao
                               ? QStringLiteral("NF-E EMITIDA EM AMBIENTE DE HOMOLOGAÇÃO")
                               : (d.protocolo.isEmpty() ? QStringLiteral("NOTA SEM AUTORIZAÇÃO DE USO") : QString()));
    v("CANCELADA", d.cancelada ? QStringLiteral("NF-e CANCELADA") : QString());
    v("RODAPE", d.sistema);

    // recipient
    if (doc.dest) {
        const Destinatario &r = *doc.dest;
        v("DEST_NOME", r.xNome);
        // A foreign identification takes precedence and is printed raw, since the CNPJ and CPF
        // masks do not apply to it.
        v("DEST_CNPJ", r.idEstrangeiro.isEmpty() ? documento(r.CNPJ, r.CPF) : r.idEstrangeiro);
        v("DEST_IE", r.IE);
        // The address is optional on its own: a recipient without one still prints name and
        // document, and the address variables stay blank.
        if (r.ender) {
            const Endereco &a = *r.ender;
            v("DEST_ENDERECO", a.xLgr + (a.nro.isEmpty() ? QString() : QStringLiteral(", ") + a.nro)
                                   + (a.xCpl.isEmpty() ? QString() : QStringLiteral(" - ") + a.xCpl));
            v("DEST_BAIRRO", a.xBairro);
            v("DEST_CEP", cep(a.CEP));
            v("DEST_MUNICIPIO", a.xMun);
            v("DEST_UF", a.UF);
            v("DEST_FONE", a.fone);
            // A one-line form of the address, without complement, CEP or phone.
            v("DEST_ENDERECO_COMPLETO", QStringLiteral("%1, %2 - %3 - %4/%5").arg(a.xLgr, a.nro, a.xBairro, a.xMun, a.UF));
        }
    }
    v("DATA_EMISSAO", naUF(doc.ide.dhEmi).toString(QStringLiteral("dd/MM/yyyy")));
    // Without a valid exit time both boxes stay blank, ready to be filled by hand.
    if (doc.ide.dhSaiEnt.isValid()) {
        v("DATA_SAIDA", naUF(doc.ide.dhSaiEnt).toString(QStringLiteral("dd/MM/yyyy")));
        v("HORA_SAIDA", naUF(doc.ide.dhSaiEnt).toString(QStringLiteral("HH:mm:ss")));
    }

    // billing
    QStringList dups;
    if (doc.cobr) {
        // The invoice entry needs a number, but the instalments are listed whether or not it is
        // there. All of them end up in one text, separated by five spaces.
        if (!doc.cobr->nFat.isEmpty())
            dups << QStringLiteral("Fatura %1: R$ %2").arg(doc.cobr->nFat, dinheiro(doc.cobr->vLiq));
        for (const Duplicata &x : doc.cobr->dup)
            dups << QStringLiteral("%1  %2  R$ %3").arg(x.nDup, x.dVenc.toString(QStringLiteral("dd/MM/yyyy")), dinheiro(x.vDup));
    }
    v("DUPLICATAS", dups.join(QStringLiteral("     ")));

    // totals
    const TotaisICMS &t = doc.total.icms;
    v("VBC", dinheiro(t.vBC));
    v("VICMS", dinheiro(t.vICMS));
    v("VBCST", dinheiro(t.vBCST));
    v("VST", dinheiro(t.vST));
    v("VII", dinheiro(t.vII));
    v("VICMSDESON", dinheiro(t.vICMSDeson));
    v("VFCP", dinheiro(t.vFCP));
    v("VPROD", dinheiro(t.vProd));
    v("VFRETE", dinheiro(t.vFrete));
    v("VSEG", dinheiro(t.vSeg));
    v("VDESC", dinheiro(t.vDesc));
    v("VOUTRO", dinheiro(t.vOutro));
    v("VIPI", dinheiro(t.vIPI));
    v("VFCPST", dinheiro(t.vFCPST));
    db::Decimal tributos = t.vTotTrib.value_or(db::Decimal());
    // A single tax given by the caller switches off vTotTrib altogether, and those not given count
    // as zero: federal 10 and state 5 with no municipal print 15,00, whatever the document says.
    if (o.vTribFed || o.vTribEst || o.vTribMun)
        tributos = o.vTribFed.value_or(db::Decimal()) + o.vTribEst.value_or(db::Decimal()) + o.vTribMun.value_or(db::Decimal());
    v("VTOTTRIB", dinheiro(tributos));
    v("VNF", dinheiro(t.vNF));

    // transport
    v("MODFRETE", modalidadeFrete(doc.modFrete));
    if (doc.transporta) {
        const Transportador &tr = *doc.transporta;
        v("TRANSP_NOME", tr.xNome);
        v("TRANSP_CNPJ", documento(tr.CNPJ, tr.CPF));
        v("TRANSP_IE", tr.IE);
        v("TRANSP_ENDERECO", tr.xEnder);
        v("TRANSP_MUNICIPIO", tr.xMun);
        v("TRANSP_UF", tr.UF);
    }
    // The form has one set of volume boxes, filled from the first volume; front() needs this check
    // for emptiness. Quantity and weights are optional within it and stay blank when absent.
    if (!doc.vol.empty()) {
        const Volume &vol = doc.vol.front();
        if (vol.qVol)
            v("VOL_QTD", QString::number(*vol.qVol));
        v("VOL_ESP", vol.esp);
        v("VOL_MARCA", vol.marca);
        v("VOL_NUM", vol.nVol);
        if (vol.pesoB)
            v("VOL_PESOB", vol.pesoB->toBrazilian(3));
        if (vol.pesoL)
            v("VOL_PESOL", vol.pesoL->toBrazilian(3));
    }

    // additional data
    QString cpl = doc.infCpl;
    // The notice goes in front of the issuer's text and the references after it. Either join can
    // leave a blank at one end when infCpl is empty, which trimmed() removes below.
    if (contingencia(doc))
        cpl = QStringLiteral("DANFE EM CONTINGÊNCIA, IMPRESSO EM DECORRÊNCIA DE PROBLEMAS TÉCNICOS. ") + cpl;
    if (!doc.ide.refNFe.isEmpty())
        cpl += QStringLiteral(" NF-e referenciada: ") + doc.ide.refNFe.join(QStringLiteral(", "));
    v("INFCPL", cpl.trimmed());
    v("INFADFISCO", doc.infAdFisco);

    // Values are matched to these names by position, so a column added or moved here needs the
    // same change in adicionar below. The amounts VICMS and VIPI come before the rates PICMS and
    // PIPI.
    relatorio::TTabela itens(QStringList{"CPROD", "XPROD", "NCM", "CST", "CFOP", "UCOM", "QCOM", "VUNCOM", "VPROD", "VBC",
                                         "VICMS", "VIPI", "PICMS", "PIPI"});
    for (const Item &i : doc.det) {
        const ICMS &ic = i.imposto.icms;
        // The origin digit is put before the code, and CSOSN is used when filled: origin 0 gives
        // 000 with CST 00, or 0102 with CSOSN 102.
        const QString cst = ic.orig + (ic.CSOSN.isEmpty() ? ic.CST : ic.CSOSN);
        itens.adicionar({i.prod.cProd, i.prod.xProd, i.prod.NCM, cst, i.prod.CFOP, i.prod.uCom, quantidade(i.prod.qCom),
                         quantidade(i.prod.vUnCom), dinheiro(i.prod.vProd), dinheiro(ic.vBC), dinheiro(ic.vICMS),
                         i.imposto.ipi ? dinheiro(i.imposto.ipi->vIPI) : QStringLiteral("0,00"),
                         ic.pICMS ? ic.pICMS->toBrazilian(2) : QStringLiteral("0,00"),
                         i.imposto.ipi && i.imposto.ipi->pIPI ? i.imposto.ipi->pIPI->toBrazilian(2) : QStringLiteral("0,00")});
    }
    // The table is moved into the report, so itens must not be used after this.
    rel.definirDados(QStringLiteral("itens"), std::move(itens));
    return rel;
}

QString nomeArquivoDanfeNFe(const QString &chave) { return chave + QStringLiteral("-nfe.pdf"); }

QString nomeArquivoDanfeNFe(const QString &chave, LayoutDanfeNFe layout)
{
    return layout == LayoutDanfeNFe::Simplificado ? chave + QStringLiteral("-nfe-simplificado.pdf") : nomeArquivoDanfeNFe(chave);
}

QString nomeArquivoDanfeNFe(const QString &chave, const OpcoesDanfeNFe &o)
{
    // The mirror is tested before the layout, so a simplified mirror gets the mirror's name too.
    return o.espelho ? chave + QStringLiteral("-nfe-espelho.pdf") : nomeArquivoDanfeNFe(chave, o.layout);
}

QString gravaDanfeNFePdf(const DadosDanfe &d, const OpcoesDanfeNFe &o, const QString &pasta)
{
    // mkpath creates missing parent folders and succeeds when the folder is already there.
    if (!QDir().mkpath(pasta))
        throw ErroDanfe(QStringLiteral("Não foi possível criar a pasta do PDF: %1").arg(pasta).toStdString());
    const QString arquivo = QDir(pasta).filePath(nomeArquivoDanfeNFe(d.chave, o));
    // Covers both loading the template and writing the PDF. Report errors are turned into
    // ErroDanfe so that callers handle one type; the model check already throws it and passes
    // straight through.
    try {
        relatorioDanfeNFe(d, o).gerarPdf(arquivo);
    } catch (const relatorio::ERelatorio &e) {
        throw ErroDanfe(e.mensagem().toStdString());
    }
    return arquivo;
}

QByteArray danfeNFePdf(const DadosDanfe &d, const OpcoesDanfeNFe &o)
{
    // The folder and the PDF in it are deleted when dir is destroyed, after readAll has copied the
    // bytes. f is declared later and so closes first, which matters on systems that refuse to
    // delete an open file.
    QTemporaryDir dir;
    QFile f(gravaDanfeNFePdf(d, o, dir.path()));
    if (!f.open(QIODevice::ReadOnly))
        throw ErroDanfe("Não foi possível ler o PDF do DANFE.");
    return f.readAll();
}

} // namespace dfe
