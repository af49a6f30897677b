/*
 * Prints an NFC-e receipt in several forms from one description of its content. linhasDanfeNFCe
 * turns the document into an ordered list of typed lines; danfeNFCeTags renders that list as
 * tagged text for receipt printers, and pintaDanfeNFCe draws it with a QPainter, so a new line
 * type needs a case in both. The ESC/POS and PDF functions sit on top of these two, while graphic
 * printing goes through a function object that has to be installed before the first call.
 * Documents of another model are refused with ErroDanfe.
 */
#include "DanfeNFCe.h"
#include "FusoHorario.h"

#include "QrCode.h"
#include "Serializador.h"

#include "DecodificadorTags.h"
#include "PosPrinter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace dfe {

namespace {

QString dinheiroDanfeNFCe(const db::Decimal &v) { return v.toBrazilian(2); }

// The number of decimals follows the scale of the normalised value, held between 0 and 4: scale 1
// prints as 1,5 and scale 6 is reduced to four decimals.
QString quantidadeDanfeNFCe(const db::Decimal &v)
{
    const db::Decimal n = v.normalized();
    return n.toBrazilian(std::clamp(n.scale(), 0, 4));
}

// A key of 44 digits makes 11 groups of four; with other lengths the last group may be shorter.
QString chaveAgrupada(const QString &chave)
{
    QStringList g;
    for (qsizetype i = 0; i < chave.size(); i += 4)
        g << chave.mid(i, 4);
    return g.join(u' ');
}

QString documentoFormatado(const QString &cnpj)
{
    if (cnpj.size() == 14)
        return QStringLiteral("%1.%2.%3/%4-%5").arg(cnpj.mid(0, 2), cnpj.mid(2, 3), cnpj.mid(5, 3), cnpj.mid(8, 4), cnpj.mid(12, 2));
    if (cnpj.size() == 11)
        return QStringLiteral("%1.%2.%3-%4").arg(cnpj.mid(0, 3), cnpj.mid(3, 3), cnpj.mid(6, 3), cnpj.mid(9, 2));
    return cnpj;
}

// A code outside the table is returned as it is, so an unknown form of payment still shows
// something on the receipt.
QString nomeFormaPagamento(const QString &tPag)
{
    static const QHash<QString, QString> nomes = {
        {"01", "Dinheiro"}, {"02", "Cheque"}, {"03", "Cartão de Crédito"}, {"04", "Cartão de Débito"},
        {"05", "Crédito Loja"}, {"10", "Vale Alimentação"}, {"11", "Vale Refeição"}, {"12", "Vale Presente"},
        {"13", "Vale Combustível"}, {"15", "Boleto Bancário"}, {"16", "Depósito Bancário"}, {"17", "PIX"},
        {"18", "Transferência bancária"}, {"19", "Programa de fidelidade"}, {"90", "Sem pagamento"},
        {"99", "Outros"}};
    return nomes.value(tPag, tPag);
}

// linhasDanfeNFCe calls it, so the tags and the painter, which both start there, refuse other
// models too; the PDF and the graphic printing call it before they begin.
void exigeNFCe(const DadosDanfe &d)
{
    if (d.documento.ide.mod != Modelo::NFCe)
        throw ErroDanfe("A impressão do DANFE da NF-e (modelo 55) ainda não está disponível neste sistema.");
}

} // namespace

QString nomeArquivoPdf(const QString &chave) { return chave + QStringLiteral("-nfe.PDF"); }

std::vector<LinhaDanfe> linhasDanfeNFCe(const DadosDanfe &d, int colunas)
{
    exigeNFCe(d);
    using T = LinhaDanfe::Tipo;
    const Documento &doc = d.documento;
    const Emitente &e = doc.emitente;
    std::vector<LinhaDanfe> l;
    auto texto = [&](const QString &t, int alinha = 0, bool negrito = false, bool pequeno = false) {
        l.push_back({T::Texto, t, {}, alinha, negrito, pequeno});
    };
    auto colunasLinha = [&](const QString &esq, const QString &dir, bool negrito = false) {
        l.push_back({T::Colunas, esq, dir, 0, negrito, false});
    };
    auto separador = [&] { l.push_back({T::Separador}); };

    // The stamp is pushed first so that pintaDanfeNFCe notes the top of the receipt's text as its
    // start; there it takes up no height of its own.
    if (d.cancelada)
        l.push_back({T::Carimbo, QStringLiteral("NFC-e CANCELADA"), {}, 1, true});
    // The trade name is the heading, with the legal name below it in small type; without a trade
    // name the legal name takes the heading.
    texto(e.xFant.isEmpty() ? e.xNome : e.xFant, 1, true);
    if (!e.xFant.isEmpty())
        texto(e.xNome, 1, false, true);
    texto(QStringLiteral("CNPJ: %1  IE: %2").arg(documentoFormatado(e.CNPJ.isEmpty() ? e.CPF : e.CNPJ), e.IE), 1, false, true);
    const Endereco &en = e.ender;
    texto(QStringLiteral("%1, %2%3 - %4 - %5/%6")
              .arg(en.xLgr, en.nro, en.xCpl.isEmpty() ? QString() : QStringLiteral(" ") + en.xCpl, en.xBairro, en.xMun, en.UF),
          1, false, true);
    separador();
    texto(QStringLiteral("Documento Auxiliar da Nota Fiscal de Consumidor Eletrônica"), 1, true, true);
    if (doc.ide.tpAmb == Ambiente::Homologacao)
        texto(QStringLiteral("EMITIDA EM AMBIENTE DE HOMOLOGAÇÃO - SEM VALOR FISCAL"), 1, true);
    if (doc.ide.tpEmis == 9)
        texto(QStringLiteral("EMITIDA EM CONTINGÊNCIA"), 1, true);
    separador();
    texto(QStringLiteral("#  CÓDIGO  DESCRIÇÃO  QTDE  UN  VL UNIT  VL TOTAL"), 0, true, true);
    int n = 0;
    for (const Item &it : doc.det) {
        const Produto &p = it.prod;
        // The number goes in first and the six texts together in the second call, so a "%1" inside
        // a product's name is not taken for a place marker. A first item reads like "001 55 CAFE 2
        // UN x 5,00 10,00".
        const QString linha = QStringLiteral("%1 %2 %3 %4 %5 x %6 %7")
                                  .arg(++n, 3, 10, QChar(u'0'))
                                  .arg(p.cProd, p.xProd, quantidadeDanfeNFCe(p.qCom), p.uCom, dinheiroDanfeNFCe(p.vUnCom), dinheiroDanfeNFCe(p.vProd));
        texto(linha, 0, false, true);
    }
    separador();
    const TotaisICMS &t = doc.total.icms;
    colunasLinha(QStringLiteral("Qtde. total de itens"), QString::number(doc.det.size()));
    colunasLinha(QStringLiteral("Valor total R$"), dinheiroDanfeNFCe(t.vProd));
    if (!t.vDesc.isZero())
        colunasLinha(QStringLiteral("Desconto R$"), dinheiroDanfeNFCe(t.vDesc));
    // Other costs, freight and insurance share one line: 1,00 + 5,00 + 2,00 shows as 8,00. It is
    // left out only when all three are zero.
    if (!t.vOutro.isZero() || !t.vFrete.isZero() || !t.vSeg.isZero())
        colunasLinha(QStringLiteral("Acréscimos R$"), dinheiroDanfeNFCe(t.vOutro + t.vFrete + t.vSeg));
    colunasLinha(QStringLiteral("Valor a Pagar R$"), dinheiroDanfeNFCe(t.vNF), true);
    colunasLinha(QStringLiteral("FORMA PAGAMENTO"), QStringLiteral("VALOR PAGO R$"), true);
    for (const Pagamento &p : doc.pag)
        colunasLinha(p.xPag.isEmpty() ? nomeFormaPagamento(p.tPag) : p.xPag, dinheiroDanfeNFCe(p.vPag));
    if (doc.vTroco && !doc.vTroco->isZero())
        colunasLinha(QStringLiteral("Troco R$"), dinheiroDanfeNFCe(*doc.vTroco));
    separador();
    texto(QStringLiteral("Consulte pela Chave de Acesso em"), 1, true, true);
    texto(doc.urlChave, 1, false, true);
    texto(chaveAgrupada(d.chave), 1, false, true);
    separador();
    if (doc.dest && (!doc.dest->CPF.isEmpty() || !doc.dest->CNPJ.isEmpty()))
        texto(QStringLiteral("CONSUMIDOR - %1 %2")
                  .arg(doc.dest->CNPJ.isEmpty() ? QStringLiteral("CPF") : QStringLiteral("CNPJ"),
                       documentoFormatado(doc.dest->CNPJ.isEmpty() ? doc.dest->CPF : doc.dest->CNPJ)),
              1, true, true);
    else
        texto(QStringLiteral("CONSUMIDOR NÃO IDENTIFICADO"), 1, true, true);
    // Number and series are padded with zeros: 123 of series 1 prints as 000000123 and 001.
    texto(QStringLiteral("NFC-e nº %1 Série %2 %3")
              .arg(doc.ide.nNF, 9, 10, QChar(u'0'))
              .arg(doc.ide.serie, 3, 10, QChar(u'0'))
              .arg(HoraNoCodigoUF(doc.ide.dhEmi, doc.ide.cUF).toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))),
          1, true, true);
    // Contingency still without a protocol prints as pending; a protocol prints with its date,
    // contingency or not; a normal issue without one adds nothing.
    if (doc.ide.tpEmis == 9 && d.protocolo.isEmpty()) {
        texto(QStringLiteral("EMITIDA EM CONTINGÊNCIA"), 1, true, true);
        texto(QStringLiteral("Pendente de autorização"), 1, false, true);
    } else if (!d.protocolo.isEmpty()) {
        texto(QStringLiteral("Protocolo de Autorização: ") + d.protocolo, 1, false, true);
        texto(QStringLiteral("Data de Autorização: ") + HoraNoCodigoUF(d.dhAutorizacao, doc.ide.cUF).toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")), 1,
              false, true);
    }
    if (!doc.qrCode.isEmpty())
        l.push_back({T::QrCode, doc.qrCode, {}, 1});
    if (t.vTotTrib)
        texto(QStringLiteral("Tributos Totais Incidentes (Lei Federal 12.741/2012): R$ ") + dinheiroDanfeNFCe(*t.vTotTrib), 1, false, true);
    if (!doc.infCpl.isEmpty())
        texto(doc.infCpl, 0, false, true);
    if (!d.sistema.isEmpty())
        texto(d.sistema, 1, false, true);
    if (!d.site.isEmpty())
        texto(d.site, 1, false, true);
    Q_UNUSED(colunas);
    return l;
}

QString danfeNFCeTags(const DadosDanfe &d, int colunas)
{
    // Every line's text comes from the document (names, addresses, notes...): it is measured as
    // it prints and escaped as it joins the tags, so nothing in it acts on the printer.
    using impressao::escapaTexto;
    // The small font is taken to fit four characters in the width of three: 48 columns hold 64.
    const int condensadas = colunas * 4 / 3;
    QString s;
    for (const LinhaDanfe &l : linhasDanfeNFCe(d, colunas)) {
        switch (l.tipo) {
        case LinhaDanfe::Tipo::Separador:
            s += QStringLiteral("</linha_simples>\n");
            break;
        case LinhaDanfe::Tipo::Carimbo:
            s += QStringLiteral("<ce><e><n>") + escapaTexto(l.texto) + QStringLiteral("</n></e></ce>\n");
            break;
        case LinhaDanfe::Tipo::QrCode:
            s += QStringLiteral("<ce><qrcode>") + escapaTexto(l.texto) + QStringLiteral("</qrcode></ce>\n");
            break;
        case LinhaDanfe::Tipo::Colunas: {
            // At least one blank stays between the two sides, even when they overflow the line.
            // With 48 columns, "Troco R$" (8) and "5,00" (4) get 36 blanks. Escaping comes after
            // measuring because it can change the length.
            const int espaco = std::max(1, int(colunas - l.texto.size() - l.direita.size()));
            const QString linha = escapaTexto(l.texto + QString(espaco, u' ') + l.direita);
            s += l.negrito ? QStringLiteral("<n>") + linha + QStringLiteral("</n>\n") : linha + u'\n';
            break;
        }
        case LinhaDanfe::Tipo::Texto: {
            const QString t = l.texto;
            const int largura = l.pequeno ? condensadas : colunas;
            // wrapped at blanks; a word longer than the line is cut
            QStringList partes;
            QString atual;
            // Splitting at blanks also collapses runs of them. With a width of 10, the first 10
            // letters of a 13-letter word become a line of their own, and the other 3 start the
            // next line, where following words may join them.
            for (QString palavra : t.split(u' ', Qt::SkipEmptyParts)) {
                while (palavra.size() > largura) {
                    if (!atual.isEmpty())
                        partes << atual;
                    atual.clear();
                    partes << palavra.left(largura);
                    palavra = palavra.mid(largura);
                }
                if (atual.isEmpty())
                    atual = palavra;
                else if (atual.size() + 1 + palavra.size() <= largura)
                    atual += u' ' + palavra;
                else {
                    partes << atual;
                    atual = palavra;
                }
            }
            if (!atual.isEmpty() || partes.isEmpty())
                partes << atual;
            // Each piece is escaped before the tags go around it; the other order would escape
            // these tags too. Each piece gets its own complete set, so no tag stays open across a
            // line break.
            for (QString &p : partes) {
                p = escapaTexto(p);
                if (l.negrito)
                    p = QStringLiteral("<n>") + p + QStringLiteral("</n>");
                if (l.pequeno)
                    p = QStringLiteral("<c>") + p + QStringLiteral("</c>");
                if (l.alinhamento == 1)
                    p = QStringLiteral("<ce>") + p + QStringLiteral("</ce>");
                else if (l.alinhamento == 2)
                    p = QStringLiteral("<ad>") + p + QStringLiteral("</ad>");
                s += p + u'\n';
            }
            break;
        }
        }
    }
    s += QStringLiteral("</corte>");
    return s;
}

// The columns come from the same configuration that decodes the tags, so wrapping and decoding
// agree on the width.
QByteArray danfeNFCeEscPos(const DadosDanfe &d, const impressao::ConfigDecodificador &cfg)
{
    impressao::DecodificadorTags dec(cfg);
    return dec.decodifica(danfeNFCeTags(d, cfg.colunas));
}

void imprimeDanfeNFCe(impressao::TPosPrinter &impressora, const DadosDanfe &d)
{
    impressora.Imprimir(danfeNFCeTags(d, impressora.ColunasFonteNormal()));
}

// Draws from the painter's current origin and returns the height used in millimetres, both margins
// included. The caller chooses the place by translating the painter first.
double pintaDanfeNFCe(QPainter &p, const DadosDanfe &d, double larguraMm)
{
    const auto linhas = linhasDanfeNFCe(d, 48);
    // Device pixels per millimetre, about 11.8 at 300 dpi. Lengths in millimetres are multiplied
    // by it, so a width of 80 leaves 72 between the two margins of 4.
    const double dpmm = p.device()->logicalDpiX() / 25.4;
    const double margem = 4 * dpmm;
    const double largura = larguraMm * dpmm - 2 * margem;
    double y = margem;
    if (QFileInfo::exists(d.logo)) {
        const QImage logo(d.logo);
        if (!logo.isNull()) {
            const double h = 18 * dpmm, w = h * logo.width() / std::max(1, logo.height());
            p.drawImage(QRectF(margem + (largura - w) / 2, y, w, h), logo);
            y += h + dpmm;
        }
    }
    QFont normal(QStringLiteral("DejaVu Sans"));
    normal.setPointSizeF(8);
    QFont pequeno = normal;
    pequeno.setPointSizeF(6.5);
    double inicioCarimbo = -1;
    QString carimbo;
    for (const LinhaDanfe &l : linhas) {
        QFont f = l.pequeno ? pequeno : normal;
        f.setBold(l.negrito);
        p.setFont(f);
        // Measured for the painter's device; metrics for the screen would give wrong line heights
        // at another resolution.
        const QFontMetricsF fm(f, p.device());
        switch (l.tipo) {
        case LinhaDanfe::Tipo::Separador:
            y += fm.height() * 0.3;
            p.drawLine(QPointF(margem, y), QPointF(margem + largura, y));
            y += fm.height() * 0.3;
            break;
        case LinhaDanfe::Tipo::Carimbo:
            // Only noted here: the stamp is painted after the loop, when the final height is
            // known, and so lies over the text.
            inicioCarimbo = y;
            carimbo = l.texto;
            break;
        case LinhaDanfe::Tipo::QrCode: {
            const MatrizQr m = matrizQrCode(l.texto);
            const double lado = std::min(largura, 40 * dpmm);
            // Eight modules more than the code has leave a quiet zone of four on each side: 41
            // modules in 40 mm are 40 / 49, about 0.82 mm each.
            const double modulo = lado / (m.lado + 8);
            const double x0 = margem + (largura - lado) / 2 + 4 * modulo, y0 = y + 4 * modulo;
            p.fillRect(QRectF(margem + (largura - lado) / 2, y, lado, lado), Qt::white);
            for (int yy = 0; yy < m.lado; ++yy)
                for (int xx = 0; xx < m.lado; ++xx)
                    if (m.escuro(xx, yy))
                        p.fillRect(QRectF(x0 + xx * modulo, y0 + yy * modulo, modulo, modulo), Qt::black);
            y += lado + dpmm;
            break;
        }
        case LinhaDanfe::Tipo::Colunas: {
            const QRectF r(margem, y, largura, fm.height());
            p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, l.texto);
            p.drawText(r, Qt::AlignRight | Qt::AlignVCenter, l.direita);
            y += fm.height();
            break;
        }
        case LinhaDanfe::Tipo::Texto: {
            const int alinha = l.alinhamento == 1 ? Qt::AlignHCenter : l.alinhamento == 2 ? Qt::AlignRight : Qt::AlignLeft;
            // Measured first in a box with practically no limit in height, to learn how tall the
            // wrapped text is. Both calls need the same flags and width, or the height would not
            // fit.
            const QRectF caixa = p.boundingRect(QRectF(margem, y, largura, 1e6), alinha | Qt::TextWordWrap, l.texto);
            p.drawText(QRectF(margem, y, largura, caixa.height()), alinha | Qt::TextWordWrap, l.texto);
            y += caixa.height();
            break;
        }
        }
    }
    if (inicioCarimbo >= 0) {
        // the cancelled stamp across the receipt
        p.save();
        QFont f = normal;
        f.setBold(true);
        f.setPointSizeF(26);
        p.setFont(f);
        p.setPen(QPen(QColor(200, 0, 0, 150)));
        // The origin moves to the middle of the receipt so that the rotation turns around it; the
        // box is centred there and twice the width, leaving room for the large letters.
        p.translate(margem + largura / 2, (inicioCarimbo + y) / 2);
        p.rotate(-35);
        p.drawText(QRectF(-largura, -30 * dpmm, 2 * largura, 60 * dpmm), Qt::AlignCenter, carimbo);
        p.restore();
    }
    return (y + margem) / dpmm;
}

QByteArray danfeNFCePdf(const DadosDanfe &d)
{
    exigeNFCe(d);
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner block matters: at its end the painter is destroyed first and then the writer,
        // so the PDF is complete in the buffer before `pdf` is returned.
        QPdfWriter w(&buffer);
        w.setPageSize(QPageSize(QPageSize::A4));
        w.setResolution(300);
        w.setPageMargins(QMarginsF(0, 0, 0, 0));
        w.setTitle(QStringLiteral("NFC-e ") + d.chave);
        w.setCreator(QStringLiteral("Kandrel"));
        QPainter p(&w);
        // the receipt in a column of 80 mm, centred on the page
        const double dpmm = w.resolution() / 25.4;
        // The column starts (210 - 80) / 2 = 65 mm from the left edge of the A4 page and 10 mm
        // from the top, which relies on the zero margins set above.
        p.translate((210 - 80) / 2.0 * dpmm, 10 * dpmm);
        pintaDanfeNFCe(p, d, 80);
    }
    return pdf;
}

QString gravaDanfeNFCePdf(const DadosDanfe &d, const QString &pasta)
{
    QDir().mkpath(pasta);
    const QString caminho = QDir(pasta).filePath(nomeArquivoPdf(d.chave));
    QFile f(caminho);
    if (!f.open(QIODevice::WriteOnly) || f.write(danfeNFCePdf(d)) < 0)
        throw ErroDanfe(QStringLiteral("Não foi possível gravar %1").arg(caminho).toStdString());
    return caminho;
}

// Empty until the program assigns it. It receives the document, the printer's name and the A4
// flag.
std::function<void(const DadosDanfe &, const QString &, bool)> ImpressaoGraficaDanfe;

void imprimeDanfeNFCeGrafico(const DadosDanfe &d, const QString &impressora, bool a4)
{
    // The model is checked before the printing function, so a wrong document is reported as such
    // even where no printing is installed.
    exigeNFCe(d);
    // Without the program's printing installed (a test, a tool) there is no printer to reach.
    if (!ImpressaoGraficaDanfe)
        throw ErroDanfe(QStringLiteral("Impressora não disponível: %1").arg(impressora).toStdString());
    ImpressaoGraficaDanfe(d, impressora, a4);
}

} // namespace dfe
