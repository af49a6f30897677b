/*
 * Turns field values into display text and paints grid cells in the shared list style. A value is
 * first classed by type, and by name for money; that class picks format, alignment and the grey
 * used for zero. For a cell, a background function runs first and leaves font and pen on the
 * painter, then a content function draws the text with them. Hover and current row are worked out
 * from the view on each paint, so no state is kept here.
 */
#include "GridDesenho.h"
#include "GradeBS.h"

#include "platform/db/Decimal.h"

#include <QAbstractItemModel>
#include <QCursor>
#include <QDate>
#include <QDateTime>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <QTableView>

// ---------------------------------------------------------------- fields

TTipoCampo TipoDoValor(const QVariant &v) {
    // Comes first because a null variant still carries a type, and a null number would otherwise
    // be classed as a value.
    if (!v.isValid() || v.isNull()) return TTipoCampo::Desconhecido;
    // Compared outside the switch, since a custom type gets its id at run time and cannot be a
    // case label.
    if (v.metaType() == QMetaType::fromType<db::Decimal>()) return TTipoCampo::Valor;
    switch (v.metaType().id()) {
    case QMetaType::Double:
    case QMetaType::Float: return TTipoCampo::Valor;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort: return TTipoCampo::Inteiro;
    case QMetaType::QDate:
    case QMetaType::QDateTime:
    case QMetaType::QTime: return TTipoCampo::Data;
    case QMetaType::Bool: return TTipoCampo::Booleano;
    default: return TTipoCampo::Texto;
    }
}

static db::Decimal ComoDecimal(const QVariant &v) {
    if (v.metaType() == QMetaType::fromType<db::Decimal>()) return v.value<db::Decimal>();
    // Fixed notation avoids an exponent in the text and rounds to six decimals. Dates and text
    // that is not a number convert to 0, so a zero from here means something only for numeric
    // fields.
    if (auto d = db::Decimal::parse(QString::number(v.toDouble(), 'f', 6))) return d->normalized();
    return {};
}

// Groups the integer digits with "." every three digits.
static QString AgruparMilhar(const QString &inteiro) {
    // Takes digits without a sign, which would count as a position. For "1234567" dots go in where
    // 6 and 3 digits remain, giving "1.234.567".
    QString r;
    const int n = inteiro.size();
    for (int i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0) r += QLatin1Char('.');
        r += inteiro[i];
    }
    return r;
}

// With "R$ ,0.00" and 1234.5 the prefix is "R$ " and the section ",0.00" asks for grouping and 2
// decimals, giving "R$ 1.234,50". The comma and dot in the pattern are markers; the output uses
// them the other way round. "#" and "0" both count as a fixed decimal place.
QString FormatarNumero(const QVariant &valor, const QString &formato) {
    if (!valor.isValid() || valor.isNull()) return QString();
    const db::Decimal d = ComoDecimal(valor);
    if (formato.isEmpty()) {
        QString t = d.normalized().toString();
        t.replace(QLatin1Char('.'), QLatin1Char(','));
        return t;
    }
    // Pattern: literal prefix, number section (# 0 , .), literal suffix.
    int ini = -1, fim = -1;
    for (int i = 0; i < formato.size(); ++i) {
        const QChar c = formato[i];
        if (c == QLatin1Char('#') || c == QLatin1Char('0') || c == QLatin1Char(',') || c == QLatin1Char('.')) {
            if (ini < 0) ini = i;
            fim = i;
        } else if (ini >= 0) {
            // The first other character ends the number section, and the rest becomes the suffix,
            // even if it holds more digits signs.
            break;
        }
    }
    // A pattern without a number section is returned as it is, in place of the value.
    if (ini < 0) return formato;
    const QString prefixo = formato.left(ini), secao = formato.mid(ini, fim - ini + 1),
                  sufixo = formato.mid(fim + 1);
    const bool milhar = secao.contains(QLatin1Char(','));
    const int ponto = secao.indexOf(QLatin1Char('.'));
    int casas = 0;
    if (ponto >= 0)
        for (int i = ponto + 1; i < secao.size(); ++i)
            if (secao[i] == QLatin1Char('0') || secao[i] == QLatin1Char('#')) ++casas;
    const db::Decimal r = d.rounded(casas);
    // The sign is dropped here and put before the prefix at the end, so -5 reads "-R$ 5,00".
    QString t = r.abs().toString(casas);
    QString inteiro = t.section(QLatin1Char('.'), 0, 0), fracao = t.section(QLatin1Char('.'), 1, 1);
    if (milhar) inteiro = AgruparMilhar(inteiro);
    QString num = inteiro + (casas > 0 ? QLatin1Char(',') + fracao : QString());
    return (r.isNegative() ? QStringLiteral("-") : QString()) + prefixo + num + sufixo;
}

QString TCampoGrade::TextoExibido() const {
    if (!Existe || !Valor.isValid() || Valor.isNull()) return QString();
    switch (Tipo) {
    case TTipoCampo::Valor: return FormatarNumero(Valor, Formato);
    case TTipoCampo::Inteiro:
        // Without a pattern a whole number is printed plainly, with no thousands separator.
        return Formato.isEmpty() ? QString::number(Valor.toLongLong()) : FormatarNumero(Valor, Formato);
    case TTipoCampo::Data:
        // The class covers dates, times and both together, so the stored type decides which parts
        // are shown.
        if (Valor.metaType().id() == QMetaType::QDate) return Valor.toDate().toString(QStringLiteral("dd/MM/yyyy"));
        if (Valor.metaType().id() == QMetaType::QTime) return Valor.toTime().toString(QStringLiteral("hh:mm:ss"));
        return Valor.toDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"));
    case TTipoCampo::Booleano: return Valor.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    default: return Valor.toString();
    }
}

// Text that is not a number also counts as zero here, so the painters ask EhNumeroDeValor before
// using the answer.
bool TCampoGrade::VazioOuZero() const {
    if (!Valor.isValid() || Valor.isNull()) return true;
    return ComoDecimal(Valor).isZero();
}

// ---------------------------------------------------------------- state

bool DataSetVazio(const QAbstractItemModel *m) { return !m || m->rowCount() == 0; }

bool GradeVazia(const QTableView *g) { return !g || DataSetVazio(g->model()); }

bool LinhaCorrente(const QTableView *g, const QRect &celula, QStyle::State estado) {
    if (GradeVazia(g)) return false;
    // When whole rows are selected, the style state already tells; otherwise the row is found by
    // comparing tops with the current cell.
    if (g->selectionBehavior() == QAbstractItemView::SelectRows) return estado & QStyle::State_Selected;
    const QModelIndex c = g->currentIndex();
    if (!c.isValid()) return false;
    const QRect r = g->visualRect(c);
    // A hidden current cell has an empty rectangle whose top is 0, which would match the row at
    // the very top of the view.
    return !r.isEmpty() && r.top() == celula.top();
}

static bool PonteiroNaArea(const QTableView *g, QPoint &pt) {
    if (!g || !g->viewport()) return false;
    pt = g->viewport()->mapFromGlobal(QCursor::pos());
    // The rectangle test alone would also pass with another window lying over the grid, so
    // underMouse() is needed too.
    return g->viewport()->rect().contains(pt) && g->viewport()->underMouse();
}

bool MouseSobreALinha(const QTableView *g, const QRect &celula) {
    QPoint pt;
    if (!PonteiroNaArea(g, pt)) return false;
    // Ignores the horizontal position, so every cell of the row lights up together. The lower edge
    // is excluded: top 28 and height 28 cover 28 to 55, and neighbouring rows never both match.
    return pt.y() >= celula.top() && pt.y() < celula.top() + celula.height();
}

bool MouseSobreACelula(const QTableView *g, const QRect &celula) {
    QPoint pt;
    if (!PonteiroNaArea(g, pt)) return false;
    return celula.contains(pt);
}

// ---------------------------------------------------------------- classification

static const QString NOMES_MOEDA = QStringLiteral(
    ";TOTAL;TOTAL_GERAL;TOTAL_PRODUTOS;TOTAL_SERVICOS;VALOR;VALOR_ITEM;VALOR_PARCELA;VALOR_RECEBIDO;"
    "VALOR_SERVICOS;VALOR_ISS;VRECEBIDO;VLPAGO;VL_RESTANTE;VL_DESCONTO;VDESCONTO;DESCONTO;JUROS;"
    "ACRESCIMO;TROCO;PRECO;PRECO_VENDA;PR_VENDA;PR_CUSTO;PR_CUSTO_ANTERIOR;CUSTO_MEDIO;ENTRADA;SAIDA;SALDO;");

bool EhNomeDeMoeda(const QString &nome) {
    const QString n = nome.trimmed().toUpper();
    // The list starts and ends with a separator, so whole names match: VALOR is found but VAL is
    // not. The empty name is refused first.
    return !n.isEmpty() && NOMES_MOEDA.contains(QLatin1Char(';') + n + QLatin1Char(';'));
}

bool EhNumeroDeValor(const TCampoGrade &c) { return c.Existe && c.Tipo == TTipoCampo::Valor; }
// Both tests are needed: a text field called TOTAL is not money, nor is a decimal field whose name
// is not listed.
bool EhColunaDeMoeda(const TCampoGrade &c) { return EhNumeroDeValor(c) && EhNomeDeMoeda(c.Nome); }
QString FormatoDoCampo(const TCampoGrade &c) {
    return (c.Tipo == TTipoCampo::Valor || c.Tipo == TTipoCampo::Inteiro) ? c.Formato : QString();
}
bool EhNumeroInteiro(const TCampoGrade &c) { return c.Existe && c.Tipo == TTipoCampo::Inteiro; }
bool EhDataOuHora(const TCampoGrade &c) { return c.Existe && c.Tipo == TTipoCampo::Data; }
// Money belongs to this group too, but the painter and the titles then align it to the right.
bool EhColunaCentradaNaLista(const TCampoGrade &c) {
    return EhNumeroDeValor(c) || EhNumeroInteiro(c) || EhDataOuHora(c);
}

// Adds the currency mark to money that lacks it. Without a pattern 1234.5 becomes "R$ 1.234,50";
// with a pattern that gave "-1.234,50" the mark goes after the sign, as "-R$ 1.234,50". The cinza
// flag reports a zero or null value, and other types never set it.
QString TextoDaCelulaDeLista(const TCampoGrade &c, bool &cinza) {
    cinza = false;
    if (!c.Existe) return QString();
    QString t = c.TextoExibido();
    if (!t.isEmpty() && EhColunaDeMoeda(c) && !t.contains(QStringLiteral("R$"))) {
        if (c.Formato.isEmpty()) {
            t = FormatarNumero(c.Valor, QStringLiteral("R$ ,0.00"));
        } else if (t.startsWith(QLatin1Char('-'))) {
            t = QStringLiteral("-R$ ") + t.mid(1);
        } else {
            t = QStringLiteral("R$ ") + t;
        }
    }
    cinza = EhNumeroDeValor(c) && c.VazioOuZero();
    return t;
}

// ---------------------------------------------------------------- painting

void PintarTextoPadrao(QPainter &p, const QRect &r, const QString &texto, Qt::Alignment alinhamento) {
    // Measured with the painter's current font, so the font must be set before this call.
    const QString t = p.fontMetrics().elidedText(texto, Qt::ElideRight, r.width());
    p.drawText(r, int(alinhamento | Qt::AlignVCenter | Qt::TextSingleLine), t);
}

// The bar marks the current row and belongs to data column 0 alone. Text begins 2 px into the
// cell, inside the 4 px bar, so the bar is painted again after the text.
void RepintarBarraDaLinha(QPainter &p, const QRect &celula, int colunaDados, bool corrente) {
    if (!corrente || colunaDados != 0) return;
    p.fillRect(QRect(celula.left(), celula.top(), 4, celula.height()), QCor(GR_BARRA));
}

static bool AlinhadaAEsquerda(Qt::Alignment a) { return (a & Qt::AlignHorizontal_Mask) == Qt::AlignLeft; }

void PintarCelulaDeValor(QPainter &p, const QRect &celula, int colunaDados, const TCampoGrade &c,
                         Qt::Alignment alinhamento, bool corrente) {
    const QRect r = celula.adjusted(2, 2, -2, -2);
    // A column aligned to the left is taken as a deliberate choice and keeps it; other decimal
    // values go to the right.
    if (EhNumeroDeValor(c) && !AlinhadaAEsquerda(alinhamento)) {
        // Limits the grey pen to this cell's text.
        p.save();
        if (c.VazioOuZero()) p.setPen(QCor(GR_ZERO));
        PintarTextoPadrao(p, r, c.TextoExibido(), Qt::AlignRight);
        p.restore();
        return;
    }
    PintarTextoPadrao(p, r, c.TextoExibido(), alinhamento & Qt::AlignHorizontal_Mask);
    RepintarBarraDaLinha(p, celula, colunaDados, corrente);
}

void PintarConteudoLista(QPainter &p, const QRect &celula, int colunaDados, const TCampoGrade &c,
                         Qt::Alignment alinhamento, bool corrente) {
    const QRect r = celula.adjusted(2, 2, -2, -2);
    if (EhColunaCentradaNaLista(c) && !AlinhadaAEsquerda(alinhamento)) {
        bool cinza = false;
        const QString t = TextoDaCelulaDeLista(c, cinza);
        p.save();
        if (cinza) p.setPen(QCor(GR_ZERO));
        // Money lines up on the right so that the decimals agree; other numbers and dates are
        // centred.
        PintarTextoPadrao(p, r, t, EhColunaDeMoeda(c) ? Qt::AlignRight : Qt::AlignHCenter);
        p.restore();
        return;
    }
    PintarTextoPadrao(p, r, c.TextoExibido(), alinhamento & Qt::AlignHorizontal_Mask);
    RepintarBarraDaLinha(p, celula, colunaDados, corrente);
}

// Gives titles the alignment that PintarConteudoLista gives the cells. Columns are judged by the
// field in row 0, so call it once data is loaded; on an empty grid the titles stay as they are.
void CentralizarTitulosDaLista(TGradeBS *g) {
    if (!g || !g->model() || g->model()->rowCount() == 0) return;
    for (int i = 0; i < g->QtdColunas(); ++i) {
        TColunaBS *col = g->ColunaEm(i);
        if (col->Indice() < 0) continue;
        const TCampoGrade c = col->CampoNaLinha(0);
        if (!EhColunaCentradaNaLista(c) || AlinhadaAEsquerda(col->AlinhamentoEfetivo())) continue;
        col->PorAlinhamentoTitulo(EhColunaDeMoeda(c) ? taDireita : taCentro);
    }
}

// Leaves pen and font changed on purpose, for the text drawn next. The current row wins over
// hover, and hover over the stripe: an odd record under the pointer gets GR_SOBRE. Bold needs both
// negrito and the current row.
void PintarFundoModeloNoCanvas(QPainter &p, const QRect &celula, int colunaDados, bool vazia,
                               bool corrente, bool sobre, int registro, bool negrito) {
    QFont f = p.font();
    // An empty grid gets the plain background, without stripe, bar or bold.
    if (vazia) {
        p.fillRect(celula, QCor(GR_FUNDO));
        p.setPen(QCor(GR_TEXTO));
        f.setBold(false);
        p.setFont(f);
        return;
    }
    TCor fundo = GR_FUNDO;
    if (corrente) fundo = GR_CORRENTE;
    else if (sobre) fundo = GR_SOBRE;
    else if (registro % 2 == 1) fundo = GR_IMPAR;
    p.fillRect(celula, QCor(fundo));
    p.setPen(QCor(GR_TEXTO));
    f.setBold(negrito && corrente);
    p.setFont(f);
    RepintarBarraDaLinha(p, celula, colunaDados, corrente);
}

void PintarFundoLista(QPainter &p, const QTableView *g, const QRect &celula, int colunaDados,
                      int registro, bool corrente, bool negrito) {
    const bool vazia = GradeVazia(g);
    // Hover is passed as false, which is the one difference from PintarFundoListaComFoco.
    PintarFundoModeloNoCanvas(p, celula, colunaDados, vazia, corrente, false, vazia ? 0 : registro, negrito);
}

void PintarFundoListaComFoco(QPainter &p, const QTableView *g, const QRect &celula, int colunaDados,
                             int registro, bool corrente, bool negrito) {
    const bool vazia = GradeVazia(g);
    PintarFundoModeloNoCanvas(p, celula, colunaDados, vazia, corrente, MouseSobreALinha(g, celula),
                              vazia ? 0 : registro, negrito);
}

void AplicarGradeModelo(QTableView *g) {
    if (!g) return;
    g->horizontalHeader()->setFont(FontePx(13, true));
    g->setFont(FontePx(13));
    g->setShowGrid(false);
    // Starts from the grid's own palette so that the roles not set here keep their colours.
    QPalette pal = g->palette();
    pal.setColor(QPalette::Base, QCor(clWhite));
    pal.setColor(QPalette::Window, QCor(GR_FIXO));
    pal.setColor(QPalette::Button, QCor(GR_FIXO));
    pal.setColor(QPalette::Text, QCor(GR_TEXTO));
    g->setPalette(pal);
}

// Selection wins over hover, and hover over the stripe; an empty grid ignores all three.
void PintarCelulaArredondada(QPainter &p, const QTableView *g, const QRect &celula, bool impar,
                             bool selecionado) {
    TCor fundo = GR_FUNDO;
    QFont f = FontePx(12);
    TCor texto = GR_TEXTO;
    if (GradeVazia(g)) {
        fundo = GR_FUNDO;
    } else if (selecionado) {
        fundo = GR_SELEC_ARRED;
        texto = clBlack;
        f.setBold(true);
    } else if (MouseSobreALinha(g, celula)) {
        fundo = GR_SOBRE;
    } else if (impar) {
        fundo = GR_IMPAR;
    }
    // Set before save(), so that the font survives restore() and serves the text drawn afterwards.
    p.setFont(f);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setBrush(QCor(fundo));
    p.setPen(QPen(QCor(GR_BORDA_ARRED), 1));
    p.drawRoundedRect(QRectF(celula).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    p.restore();
    // Has to follow restore(), which would bring back the earlier pen.
    p.setPen(QCor(texto));
}

void PintarPastilhaNaCelula(QPainter &p, const QRect &celula, const QString &texto, TCor cor) {
    // Leaves 4 px at the sides and 3 px above and below, so pills in neighbouring cells do not
    // touch. The painter returns to its former state afterwards.
    const QRect r = celula.adjusted(4, 3, -4, -3);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(QCor(cor), 1));
    p.setBrush(QCor(cor));
    p.drawRoundedRect(QRectF(r), 6, 6);
    p.setFont(FontePx(10, true));
    p.setPen(QCor(clWhite));
    p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, texto);
    p.restore();
}

void PintarAcaoNaCelula(QPainter &p, const QTableView *g, const QRect &celula, const QString &glifo,
                        const QString &textoAlternativo, const QString &legenda, TCor cor, int tamanhoPt,
                        bool sobre) {
    p.save(); // font, colour and brush come back at the end, also on failure
    try {
        // The caption is drawn with the font and pen found on entry, so it follows the row's text
        // style while the mark takes the given colour.
        const QFont salva = p.font();
        const QPen penSalva = p.pen();
        const bool comFonte = TemFonteIcone();
        const QString marca = comFonte ? GlifoNaFonte(glifo) : textoAlternativo;
        // Converts points to pixels at 96 per inch, so 9 becomes 12. Without the icon font the
        // alternative text is drawn in the cell's own font.
        QFont f = comFonte ? FonteIconePx(tamanhoPt * 96 / 72) : salva;
        f.setBold(false);
        f.setItalic(false);
        const int lm = QFontMetrics(f).horizontalAdvance(marca);
        // The extra pixel is for the second drawing of the mark, one pixel to the right. A caption
        // adds its width and a 6 px gap, hence 7.
        int a = lm + 1;
        if (!legenda.isEmpty()) a = lm + QFontMetrics(salva).horizontalAdvance(legenda) + 7;
        // A 12 px mark alone gives a = 13 and a box of 22, the minimum. With a 40 px caption a is
        // 59 and the box 67, cut to 58 in a cell 60 px wide.
        const int lc = std::min(std::max(a + 8, 22), celula.width() - 2);
        const int ac = std::min(celula.height() - 4, 18);
        // Drawn before the mark so that the text stays on top, and left out when the cell is too
        // small for a box.
        if (sobre && lc > 8 && ac > 8 && MouseSobreACelula(g, celula)) {
            const QRect caixa(celula.left() + (celula.width() - lc) / 2, celula.top() + (celula.height() - ac) / 2,
                              lc, ac);
            PintarPastilha(p, caixa, 5, clNone, cor, 255, 1);
        }
        const int x = celula.left() + (celula.width() - a) / 2;
        p.setFont(f);
        p.setPen(QCor(cor));
        p.setBrush(Qt::NoBrush);
        const QRect rm(x, celula.top(), lm + 1, celula.height());
        p.drawText(rm, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, marca);
        // Drawing the mark twice, one pixel apart, thickens it without a bold font.
        p.drawText(rm.translated(1, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, marca);
        if (!legenda.isEmpty()) {
            p.setFont(salva);
            p.setPen(penSalva);
            const int xl = x + lm + 1 + 6;
            // The caption may run to the cell's right edge and is not elided.
            p.drawText(QRect(xl, celula.top(), celula.right() - xl + 1, celula.height()),
                       Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, legenda);
        }
    } catch (...) {
    }
    p.restore();
}
