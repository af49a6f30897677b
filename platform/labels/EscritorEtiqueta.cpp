/*
 * Builds the bytes of a label job in four printer languages, using three writer classes behind one
 * interface. Criar picks the writer from the configured language. The caller then joins Inicio,
 * any number of Texto and Ean13 results, and Fim, in that order, because Inicio opens a mode or
 * format that Fim ends. The writers keep nothing between calls except the configuration copied at
 * construction. Out-of-range settings, multipliers and copies are pulled into the language's
 * range, while a bad bar code value or a missing language raises EEtiqueta.
 */
#include "platform/labels/EscritorEtiqueta.h"

#include "platform/printing/PaginaCodigo.h"

#include <algorithm>

namespace etiquetas {

namespace {

QByteArray Num(int v) { return QByteArray::number(v); }

// Gives a field of exactly largura characters, which the fixed-column PPLA records depend on: 50
// in width 4 is 0050 and a negative value is 0000. A longer number keeps only its leading digits,
// so 12345 in width 4 is 1234.
QByteArray Zeros(int v, int largura) { return QByteArray::number(std::max(0, v)).rightJustified(largura, '0', true); }

int Limite(int v, int de, int ate) { return std::clamp(v, de, ate); }

// Conversion comes before escaping, so Aspas and Campo examine the same bytes that go to the
// printer.
QByteArray Cp850(const QString &texto) { return impressao::converteTexto(texto, impressao::PaginaCodigo::CP850); }

// A multiplier or bar width as one DPL character: 1-9, then A-O for 10-24.
char CaractereDpl(int v)
{
    // 12 becomes 'C' ('A' plus 2), 30 is held at 24 and becomes 'O', and zero or a negative value
    // becomes '1'.
    v = Limite(v, 1, 24);
    return v <= 9 ? char('0' + v) : char('A' + v - 10);
}

// The font as a number for PPLA/PPLB (2 when the text is not a number).
int FonteNumero(const QString &fonte)
{
    // toInt clears ok for letters and for an empty text, so "A", "" and "-1" all end as font 2,
    // while "0" stays 0.
    bool ok = false;
    const int n = fonte.trimmed().toInt(&ok);
    return ok && n >= 0 ? n : 2;
}

// ---------------------------------------------------------------------------------------------
// PPLA (DPL): system commands after STX, label records ended by CR; metric mode, positions in
// tenths of a millimetre.
class TPpla final : public TEscritorEtiqueta {
public:
    explicit TPpla(const TConfigEtiqueta &c) : TEscritorEtiqueta(c) {}
    QByteArray Inicio() const override
    {
        QByteArray b;
        b += "\x02m\r";                        // metric units
        if (config_.LimparMemoria)
            b += "\x02Q\r";                    // clear the modules
        if (config_.BackFeed == TBackFeed::Ligado)
            b += "\x02f220\r";
        else if (config_.BackFeed == TBackFeed::Desligado)
            b += "\x02f000\r";
        b += "\x02L\r";                        // label formatting
        // From here the commands go without STX, because the L command above has switched the
        // printer to label formatting. The default temperature gives H15.
        b += "H" + Zeros(Limite(config_.Temperatura, 0, 30), 2) + "\r";
        // The speed is a letter counted from A, so 3 becomes PD. A negative value sends no command
        // and leaves the printer's own speed.
        if (config_.Velocidade >= 0)
            b += QByteArray("P") + char('A' + Limite(config_.Velocidade, 0, 25)) + "\r";
        b += "D11\r";
        return b;
    }
    // The numeric values of TOrientacaoEtiqueta follow another order (Rotacao270 is 1, Rotacao90
    // is 3), so each language maps them with a switch instead of a cast.
    static char Rotacao(TOrientacaoEtiqueta o)
    {
        switch (o) {
        case TOrientacaoEtiqueta::Rotacao90: return '2';
        case TOrientacaoEtiqueta::Rotacao180: return '3';
        case TOrientacaoEtiqueta::Rotacao270: return '4';
        default: return '1';
        }
    }
    QByteArray Texto(TOrientacaoEtiqueta o, const QString &fonte, int multH, int multV, int v, int h,
                     const QString &texto) const override
    {
        // The record has no separators, only fixed columns: rotation, font, two multipliers,
        // three-digit size, row, column, then the data up to the CR. Normal, font "2", multipliers
        // 1 and 1, row 5 mm, column 3 mm and PRODUTO give 121100000500030PRODUTO.
        const int f = FonteNumero(fonte);
        QByteArray b;
        b += Rotacao(o);
        // A number above 9 also selects font 9 and is then its size: "12" gives font 9 with size
        // 012.
        b += f <= 9 ? char('0' + f) : '9';
        b += CaractereDpl(multH);
        b += CaractereDpl(multV);
        b += f <= 8 ? QByteArray("000") : Zeros(f, 3);  // font 9: scalable, size in points
        // Millimetres times ten are tenths of a millimetre, with the row before the column. Four
        // digits hold positions up to 999 mm.
        b += Zeros(v * 10, 4) + Zeros(h * 10, 4);
        b += Cp850(texto) + "\r";
        return b;
    }
    QByteArray Ean13(TOrientacaoEtiqueta o, int larga, int fina, int v, int h, const QString &codigo, int altura,
                     bool exibe) const override
    {
        // Checking first means a bad code raises before anything is returned. Widths 3 and 2, row
        // 12, column 3 and height 10 with visible digits give 1F3210001200030 followed by the
        // code.
        const QString c = ConfereEan13(codigo);
        QByteArray b;
        b += Rotacao(o);
        // The case of the letter decides whether the digits are printed under the bars.
        b += exibe ? 'F' : 'f';
        b += CaractereDpl(larga);
        b += CaractereDpl(fina);
        // The height has three digits in tenths of a millimetre, so 10 mm is 100 and anything from
        // 100 mm up is held at 999.
        b += Zeros(Limite(altura * 10, 0, 999), 3);
        b += Zeros(v * 10, 4) + Zeros(h * 10, 4);
        b += c.toLatin1() + "\r";
        return b;
    }
    // The quantity has to come before E, which ends label formatting and prints. Two copies give
    // Q0002, then E.
    QByteArray Fim(int copias) const override { return "Q" + Zeros(Limite(copias, 1, 9999), 4) + "\rE\r"; }
};

// ---------------------------------------------------------------------------------------------
// PPLB and EPL2: one command a line, positions in dots. EPL2 lines end in LF and a job starts
// with an LF that ends anything left half-sent; PPLB lines end in CR LF.
class TEplLike final : public TEscritorEtiqueta {
public:
    // The line ending is chosen once here, and the other methods append fim_ without asking which
    // language is in use.
    TEplLike(const TConfigEtiqueta &c, bool epl2) : TEscritorEtiqueta(c), epl2_(epl2), fim_(epl2 ? "\n" : "\r\n") {}
    QByteArray Inicio() const override
    {
        QByteArray b;
        if (epl2_)
            b += "\n";
        if (config_.LimparMemoria)
            b += "N" + fim_;                  // clear the image buffer
        if (config_.BackFeed == TBackFeed::Ligado)
            b += "JF" + fim_;
        else if (config_.BackFeed == TBackFeed::Desligado)
            b += "JB" + fim_;
        // This scale ends at 15, so the default temperature of 15 is the maximum here but the
        // middle of the 0 to 30 scale of PPLA and ZPL.
        b += "D" + Num(Limite(config_.Temperatura, 0, 15)) + fim_;
        if (config_.Velocidade >= 0)
            b += "S" + Num(Limite(config_.Velocidade, 0, 6)) + fim_;
        return b;
    }
    static int Rotacao(TOrientacaoEtiqueta o)
    {
        switch (o) {
        case TOrientacaoEtiqueta::Rotacao90: return 1;
        case TOrientacaoEtiqueta::Rotacao180: return 2;
        case TOrientacaoEtiqueta::Rotacao270: return 3;
        default: return 0;
        }
    }
    static QByteArray Aspas(const QByteArray &t)
    {
        // The backslash is escaped as well as the quote; otherwise a text ending in a backslash
        // would escape the closing quote and the field would run on into the next command.
        QByteArray r;
        for (char ch : t) {
            if (ch == '"' || ch == '\\')
                r += '\\';
            r += ch;
        }
        return '"' + r + '"';
    }
    QByteArray Texto(TOrientacaoEtiqueta o, const QString &fonte, int multH, int multV, int v, int h,
                     const QString &texto) const override
    {
        // EPL2 takes the font as given (1-5 or a soft font letter); PPLB a number.
        QByteArray f = epl2_ ? Cp850(fonte.trimmed()).left(1) : Num(FonteNumero(fonte));
        // Only EPL2 can get here with an empty font, since FonteNumero already falls back to 2 for
        // PPLB.
        if (f.isEmpty())
            f = "2";
        // The column comes before the row, the reverse of PPLA. At 203 dpi, row 5 mm and column 3
        // mm give A24,40,0,2,1,1,N,"PRODUTO". The interface allows multipliers up to 24, but here
        // they stop at 8 across and 9 down.
        return "A" + Num(Pontos(h)) + "," + Num(Pontos(v)) + "," + Num(Rotacao(o)) + "," + f + "," +
               Num(Limite(multH, 1, 8)) + "," + Num(Limite(multV, 1, 9)) + ",N," + Aspas(Cp850(texto)) + fim_;
    }
    QByteArray Ean13(TOrientacaoEtiqueta o, int larga, int fina, int v, int h, const QString &codigo, int altura,
                     bool exibe) const override
    {
        // The narrow bar is written before the wide one, the reverse of the parameters. Widths 3
        // and 2, row 12, column 3 and height 10 at 203 dpi give B24,96,0,E30,2,3,80,B and the
        // quoted code.
        const QString c = ConfereEan13(codigo);
        return "B" + Num(Pontos(h)) + "," + Num(Pontos(v)) + "," + Num(Rotacao(o)) + ",E30," + Num(Limite(fina, 1, 10)) + "," +
               Num(Limite(larga, 1, 30)) + "," + Num(Pontos(altura)) + "," + (exibe ? "B" : "N") + "," + Aspas(c.toLatin1()) +
               fim_;
    }
    QByteArray Fim(int copias) const override { return "P" + Num(Limite(copias, 1, 65535)) + fim_; }

private:
    // True for EPL2, false for PPLB; it decides the leading LF in Inicio and how Texto reads the
    // font.
    bool epl2_;
    QByteArray fim_;
};

// ---------------------------------------------------------------------------------------------
// ZPL II: one ^XA..^XZ format, positions in dots; field data through ^FH so ^ ~ and _ print as
// themselves.
class TZpl final : public TEscritorEtiqueta {
public:
    explicit TZpl(const TConfigEtiqueta &c) : TEscritorEtiqueta(c) {}
    QByteArray Inicio() const override
    {
        QByteArray b;
        // The tilde commands are control commands and go before ^XA. The format opened by ^XA
        // stays open for the items until Fim writes ^XZ.
        b += "~SD" + Zeros(Limite(config_.Temperatura, 0, 30), 2) + "\n";
        if (config_.BackFeed == TBackFeed::Ligado)
            b += "~JSA\n";
        else if (config_.BackFeed == TBackFeed::Desligado)
            b += "~JSO\n";
        b += "^XA\n";
        if (config_.LimparMemoria)
            b += "^MCY\n";
        // The lowest speed here is 1, so a configured 0 becomes ^PR1, while the other writers send
        // their zero value.
        if (config_.Velocidade >= 0)
            b += "^PR" + Num(Limite(config_.Velocidade, 1, 14)) + "\n";
        // Sets the label origin to the corner, so an offset kept in the printer does not shift the
        // positions.
        b += "^LH0,0\n";
        return b;
    }
    static char Rotacao(TOrientacaoEtiqueta o)
    {
        switch (o) {
        case TOrientacaoEtiqueta::Rotacao90: return 'R';
        case TOrientacaoEtiqueta::Rotacao180: return 'I';
        case TOrientacaoEtiqueta::Rotacao270: return 'B';
        default: return 'N';
        }
    }
    static QByteArray Campo(const QByteArray &t)
    {
        // Each special character becomes an underscore and its hexadecimal code: ^ is _5E, ~ is
        // _7E and _ is _5F. The underscore needs it too, because after ^FH it introduces a code,
        // and a plain A_41 would print as AA.
        QByteArray r;
        for (char ch : t) {
            if (ch == '^' || ch == '~' || ch == '_')
                r += '_' + QByteArray::number(uchar(ch), 16).toUpper();
            else
                r += ch;
        }
        return r;
    }
    QByteArray Texto(TOrientacaoEtiqueta o, const QString &fonte, int multH, int multV, int v, int h,
                     const QString &texto) const override
    {
        // Fonts are a single letter or digit in ZPL, so only the first character counts; anything
        // else, or an empty name, selects the scalable font 0.
        QByteArray f = Cp850(fonte.trimmed()).toUpper().left(1);
        if (f.isEmpty() || !(std::isalnum(uchar(f[0]))))
            f = "0";
        // Bitmap fonts A-H at their cell size times the multipliers; font 0 (scalable) at 15x12.
        static const struct {
            char f;
            int h, w;
        } base[] = {{'A', 9, 5}, {'B', 11, 7}, {'C', 18, 10}, {'D', 18, 10}, {'E', 28, 15},
                    {'F', 26, 13}, {'G', 60, 40}, {'H', 21, 13}, {'0', 15, 12}};
        int bh = 0, bw = 0;
        for (const auto &b : base)
            if (b.f == f[0]) {
                bh = b.h;
                bw = b.w;
            }
        QByteArray a = "^A" + f + Rotacao(o);
        // The size is written only for a font in the table with a multiplier above 1. Font D with
        // multH 2 and multV 3 gives ^ADN,54,20 (18 times 3 high, 10 times 2 wide). A font outside
        // the table, such as "2", ignores the multipliers.
        if (bh > 0 && (multH > 1 || multV > 1))
            a += "," + Num(bh * Limite(multV, 1, 10)) + "," + Num(bw * Limite(multH, 1, 10));
        return "^FO" + Num(Pontos(h)) + "," + Num(Pontos(v)) + a + "^FH^FD" + Campo(Cp850(texto)) + "^FS\n";
    }
    QByteArray Ean13(TOrientacaoEtiqueta o, int larga, int fina, int v, int h, const QString &codigo, int altura,
                     bool exibe) const override
    {
        const QString c = ConfereEan13(codigo);
        const int n = Limite(fina, 1, 10);
        // ^BY takes the wide bar as a ratio to the narrow one, between 2.0 and 3.0. Widths 5 and 2
        // give 2.5, while 3 and 2 would give 1.5 and are raised to 2.0. The lower limit of 1 on n
        // rules out a division by zero.
        const double razao = std::clamp(double(std::max(larga, 1)) / n, 2.0, 3.0);
        const QByteArray alt = Num(Pontos(altura));
        // The data goes without ^FH and Campo because ConfereEan13 lets only digits through.
        return "^FO" + Num(Pontos(h)) + "," + Num(Pontos(v)) + "^BY" + Num(n) + "," + QByteArray::number(razao, 'f', 1) + "," +
               alt + "^BE" + Rotacao(o) + "," + alt + "," + (exibe ? "Y" : "N") + ",N^FD" + c.toLatin1() + "^FS\n";
    }
    // The quantity belongs to the format, so it has to precede ^XZ, which closes the format and
    // starts printing.
    QByteArray Fim(int copias) const override { return "^PQ" + Num(Limite(copias, 1, 99999999)) + "\n^XZ\n"; }
};

} // namespace

// Returns the trimmed value and does not verify the check digit of a 13-digit code. An empty value
// fails like any other wrong one.
QString ConfereEan13(const QString &codigo)
{
    const QString c = codigo.trimmed();
    bool digitos = !c.isEmpty();
    // Compares with 0 to 9 directly because QChar::isDigit would also accept digits of other
    // scripts, which toLatin1 in the writers could not represent.
    for (QChar ch : c)
        digitos = digitos && ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
    if (!digitos || (c.size() != 12 && c.size() != 13))
        throw EEtiqueta(QStringLiteral("Código de barras \"%1\" não é um EAN-13.").arg(codigo));
    return c;
}

// The writer takes its own copy of config, so later changes to the caller's settings have no
// effect on it. Nenhuma, or a value outside the enum, falls through to the exception.
std::unique_ptr<TEscritorEtiqueta> TEscritorEtiqueta::Criar(const TConfigEtiqueta &config)
{
    switch (config.Linguagem) {
    case TLinguagemEtiqueta::PPLA: return std::make_unique<TPpla>(config);
    case TLinguagemEtiqueta::PPLB: return std::make_unique<TEplLike>(config, false);
    case TLinguagemEtiqueta::EPL2: return std::make_unique<TEplLike>(config, true);
    case TLinguagemEtiqueta::ZPLII: return std::make_unique<TZpl>(config);
    default: break;
    }
    throw EEtiqueta(QStringLiteral("Escolha a linguagem da impressora de etiquetas (PPLA, PPLB, ZPL II ou EPL2)."));
}

} // namespace etiquetas
