/*
 * Turns the data of each record into one line of fixed-width text. Small field helpers pad, cut or
 * refuse a value, the line builders string the fields together in file order, and Conferida lets a
 * line out only at exactly TamanhoLinha characters. A value that cannot be written ends in
 * ESintegraValor naming the record and field. The totals record may need two lines, which travel
 * as one string until LinhasDoRegistro90 splits them. No state is kept between calls.
 */
#include "fiscal/taxfiles/sintegra/RegistrosSintegra.h"

#include <QStringList>

namespace sintegra {

namespace {

// Windows-1252, bytes 0x80..0x9F (0 where the code page has no character); the other bytes
// are the Latin-1 characters of the same number.
const char16_t kCp1252Alto[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

// The loop sees only 0x80..0x9F and characters above 0xFF. The first group matches nothing in the
// table, whose entries are Unicode values and not byte numbers.
bool NoCodigo1252(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return true;
    for (char16_t k : kCp1252Alto)
        if (k && k == c)
            return true;
    return false;
}

// One character of the file for one character of the text: itself when the code page has it,
// else its plain letter, else "?"; control characters become a blank so the line keeps its width.
QChar CaractereDoArquivo(char32_t c)
{
    if (c < 0x20 || c == 0x7F)
        return QLatin1Char(' ');
    if (NoCodigo1252(c))
        return QChar(char16_t(c));
    // Compatibility decomposition puts the base letter before its accents: U+0101 becomes "a" plus
    // a macron, and "a" is returned. Only the first usable character is taken, so a ligature such
    // as U+FB01 gives "f" and still fills one place.
    const QString decomposto = QString::fromUcs4(&c, 1).normalized(QString::NormalizationForm_KD);
    for (QChar d : decomposto)
        if (d.unicode() >= 0x20 && NoCodigo1252(d.unicode()) && d.category() != QChar::Mark_NonSpacing)
            return d;
    return QLatin1Char('?');
}

QString TextoDoArquivo(const QString &texto)
{
    bool simples = true;
    for (QChar c : texto)
        if (c.unicode() < 0x20 || c.unicode() >= 0x7F) {
            simples = false;
            break;
        }
    if (simples)
        return texto;
    QString r;
    r.reserve(texto.size());
    // Going through UCS-4 makes a surrogate pair one character, so an emoji gives one "?" and not
    // two. The result can be shorter than the input, so padding has to come after this conversion.
    for (char32_t c : texto.toUcs4())
        r += CaractereDoArquivo(c);
    return r;
}

QString TextoDoValor(const db::Decimal &v)
{
    return v.normalized().toString().replace(QLatin1Char('.'), QLatin1Char(','));
}

// The three-argument arg() fills all places in one pass, so a "%1" inside the value itself is not
// replaced.
[[noreturn]] void NaoCabe(const QString &valor, const TCampo &campo)
{
    throw ESintegraValor(QStringLiteral("Valor %3 não cabe no registro %1, campo %2")
                             .arg(QString::fromUtf8(campo.Registro), QString::fromUtf8(campo.Nome), valor));
}

// Writes a number as digits with the decimal point implied, relying on the mantissa being scaled
// to the decimals asked for: 1234.5 with 2 decimals and width 13 gives "0000000123450". The sign
// is judged after rounding, on the value that would be written. Too many digits throw, since a cut
// amount would be a different amount.
QString Digitos(const db::Decimal &valor, int decimais, int n, const TCampo &campo)
{
    const db::Decimal r = valor.rounded(decimais);
    if (r.isNegative())
        throw ESintegraValor(QStringLiteral("Valor negativo no registro %1, campo %2: %3")
                                 .arg(QString::fromUtf8(campo.Registro), QString::fromUtf8(campo.Nome), TextoDoValor(valor)));
    const QString digitos = QString::number(r.mantissa());
    if (digitos.size() > n)
        NaoCabe(TextoDoValor(valor), campo);
    return digitos.rightJustified(n, QLatin1Char('0'));
}

// Keeps the low-order end: "1234567" with 6 gives "234567".
QString Ultimos(const QString &texto, int n)
{
    return texto.size() > n ? texto.right(n) : texto;
}

// Last guard of every builder: readers find fields by position, so one field a character too long
// or short would shift all those after it.
QString Conferida(const QString &linha, const char *registro)
{
    if (linha.size() != TamanhoLinha)
        throw ESintegraValor(QStringLiteral("Linha do registro %1 com %2 caracteres em vez de %3")
                                 .arg(QString::fromUtf8(registro)).arg(linha.size()).arg(TamanhoLinha));
    return linha;
}

} // namespace

// The message is held twice: as UTF-8 for what() and as QString for the accented text.
ESintegraValor::ESintegraValor(const QString &mensagem) : std::runtime_error(mensagem.toStdString()), FMensagem(mensagem) {}

// Also removes blanks inside the text: "01.234-567" becomes "01234567".
QString SemPontuacao(const QString &texto)
{
    QString r;
    r.reserve(texto.size());
    for (QChar c : texto)
        if (!QStringView(u" (),-./").contains(c))
            r += c;
    return r;
}

// Text field: left-aligned, filled with blanks and cut at n without an error. Empty text gives n
// blanks.
QString X(const QString &texto, int n)
{
    return TextoDoArquivo(texto).leftJustified(n, QLatin1Char(' '), true);
}

// Punctuation goes before the cut, so it takes no places from the characters that matter.
QString XP(const QString &texto, int n) { return X(SemPontuacao(texto), n); }

// Right-aligned with zeros, and refused when longer than n instead of cut. Empty text gives all
// zeros. Only the length is checked.
QString Z(const QString &texto, int n, const TCampo &campo)
{
    if (texto.size() > n)
        NaoCabe(texto, campo);
    return TextoDoArquivo(texto).rightJustified(n, QLatin1Char('0'));
}

QString ZP(const QString &texto, int n, const TCampo &campo) { return Z(SemPontuacao(texto), n, campo); }

// The counterpart of Z that never throws: longer text keeps its first n characters.
QString ZL(const QString &texto, int n) { return TextoDoArquivo(texto).rightJustified(n, QLatin1Char('0'), true); }

// Year, month, day without separators; an invalid date gives eight zeros, so the field keeps its
// width.
QString D(const QDate &data)
{
    if (!data.isValid())
        return QString(8, QLatin1Char('0'));
    return QStringLiteral("%1%2%3")
        .arg(data.year(), 4, 10, QLatin1Char('0'))
        .arg(data.month(), 2, 10, QLatin1Char('0'))
        .arg(data.day(), 2, 10, QLatin1Char('0'));
}

// Two implied decimals, also for rates: 17.5 in width 4 is "1750", and 100 is refused because it
// needs five digits.
QString V(const db::Decimal &valor, int n, const TCampo &campo) { return Digitos(valor, 2, n, campo); }

// Three implied decimals: 2.5 in width 11 is "00000002500".
QString Q(const db::Decimal &quantidade, int n, const TCampo &campo) { return Digitos(quantidade, 3, n, campo); }

QString B(int n) { return QString(n, QLatin1Char(' ')); }

QString LinhaRegistro10(const TRegistro10 &r)
{
    QString l = QStringLiteral("10");
    l.reserve(TamanhoLinha);
    l += ZP(r.Cnpj, 14, {"10", "CNPJ"});
    l += X(SemPontuacao(r.Ie).trimmed(), 14);
    l += X(r.Razao, 35);
    l += X(r.Municipio, 30);
    l += X(r.Uf, 2);
    // A longer number keeps its first ten characters instead of throwing, unlike the telephone of
    // record 11.
    l += SemPontuacao(r.Fax).rightJustified(10, QLatin1Char('0')).left(10);
    l += D(r.Inicio);
    l += D(r.Fim);
    l += X(r.Convenio, 1);
    l += X(r.Natureza, 1);
    l += X(r.Finalidade, 1);
    return Conferida(l, "10");
}

QString LinhaRegistro11(const TRegistro11 &r)
{
    QString l = QStringLiteral("11");
    l.reserve(TamanhoLinha);
    l += X(r.Logradouro, 34);
    l += ZP(r.Numero, 5, {"11", "Número"});
    l += X(r.Complemento, 22);
    l += X(r.Bairro, 15);
    l += ZP(r.Cep, 8, {"11", "CEP"});
    l += X(r.Contato, 28);
    l += ZP(r.Telefone, 12, {"11", "Telefone"});
    return Conferida(l, "11");
}

QString LinhaRegistro50(const TRegistro50 &r)
{
    QString l = QStringLiteral("50");
    l.reserve(TamanhoLinha);
    l += ZP(r.Cnpj, 14, {"50", "CNPJ"});
    l += XP(r.Ie, 14);
    l += D(r.Data);
    l += X(r.Uf, 2);
    l += Z(r.Modelo, 2, {"50", "Modelo"});
    l += X(r.Serie, 3);
    // Trimmed first, because trailing blanks would otherwise take places among the last six. Z can
    // then no longer refuse the length.
    l += Z(Ultimos(r.Numero.trimmed(), 6), 6, {"50", "Número"});
    l += XP(r.Cfop, 4);
    l += X(r.Emitente, 1);
    l += V(r.Total, 13, {"50", "Valor Total"});
    l += V(r.BaseIcms, 13, {"50", "Base de Cálculo do ICMS"});
    l += V(r.ValorIcms, 13, {"50", "Valor do ICMS"});
    l += V(r.Isenta, 13, {"50", "Isenta ou não Tributada"});
    l += V(r.Outras, 13, {"50", "Outras"});
    l += V(r.Aliquota, 4, {"50", "Alíquota"});
    l += X(r.Situacao, 1);
    return Conferida(l, "50");
}

QString LinhaRegistro53(const TRegistro53 &r)
{
    QString l = QStringLiteral("53");
    l.reserve(TamanhoLinha);
    l += ZP(r.Cnpj, 14, {"53", "CNPJ"});
    l += XP(r.Ie, 14);
    l += D(r.Data);
    l += X(r.Uf, 2);
    l += Z(r.Modelo, 2, {"53", "Modelo"});
    l += X(r.Serie.trimmed(), 3);
    l += Z(Ultimos(r.Numero.trimmed(), 6), 6, {"53", "Número"});
    l += XP(r.Cfop, 4);
    l += X(r.Emitente, 1);
    l += V(r.BaseSt, 13, {"53", "Base de Cálculo do ICMS ST"});
    l += V(r.IcmsRetido, 13, {"53", "ICMS Retido"});
    l += V(r.Despesas, 13, {"53", "Despesas Acessórias"});
    l += X(r.Situacao, 1);
    l += X(r.CodigoAntecipacao, 1);
    // The fields before this add up to 97 characters; the blanks complete the line.
    l += B(29);
    return Conferida(l, "53");
}

QString LinhaRegistro54(const TRegistro54 &r)
{
    QString l = QStringLiteral("54");
    l.reserve(TamanhoLinha);
    l += ZP(r.Cnpj, 14, {"54", "CNPJ"});
    l += Z(r.Modelo, 2, {"54", "Modelo"});
    l += X(r.Serie, 3);
    l += Z(Ultimos(r.Numero.trimmed(), 6), 6, {"54", "Número"});
    l += XP(r.Cfop, 4);
    // A CSOSN of exactly three characters wins; with any other length, blank included, the CST is
    // written.
    l += X(r.Csosn.size() == 3 ? r.Csosn : r.Cst, 3);
    // Going through a number drops leading zeros, so "0001" becomes "001"; cut as text it would be
    // "000". Text that is not a number gives item 0.
    const qint64 item = r.Item.trimmed().toLongLong();
    l += ZL(QString::number(item), 3);
    // Items from 991 up carry no product code; 990 still does.
    l += item > 990 ? B(14) : X(r.Produto, 14);
    l += Q(r.Quantidade, 11, {"54", "Quantidade"});
    l += V(r.ValorProduto, 12, {"54", "Valor do Produto"});
    l += V(r.Desconto, 12, {"54", "Desconto / Despesa Acessória"});
    l += V(r.BaseIcms, 12, {"54", "Base de Cálculo do ICMS"});
    l += V(r.BaseSt, 12, {"54", "Base de Cálculo do ICMS ST"});
    l += V(r.ValorIpi, 12, {"54", "Valor do IPI"});
    l += V(r.Aliquota, 4, {"54", "Alíquota"});
    return Conferida(l, "54");
}

QString LinhaRegistro61(const TRegistro61 &r)
{
    QString l = QStringLiteral("61");
    l.reserve(TamanhoLinha);
    // Blanks stand where record 50 has CNPJ and IE, so the date starts at the same column.
    l += B(28);
    l += D(r.Data);
    l += Z(r.Modelo, 2, {"61", "Modelo"});
    l += X(r.Serie, 3);
    l += X(r.Subserie, 2);
    // Numbers over six digits keep their last six, as the document numbers of records 50, 53 and
    // 54 do.
    l += QString::number(r.NumeroInicial).rightJustified(6, QLatin1Char('0')).right(6);
    l += QString::number(r.NumeroFinal).rightJustified(6, QLatin1Char('0')).right(6);
    l += V(r.Total, 13, {"61", "Valor Total"});
    l += V(r.BaseIcms, 13, {"61", "Base de Cálculo do ICMS"});
    l += V(r.ValorIcms, 12, {"61", "Valor do ICMS"});
    l += V(r.Isenta, 13, {"61", "Isenta ou não Tributada"});
    l += V(r.Outras, 13, {"61", "Outras"});
    l += V(r.Aliquota, 4, {"61", "Alíquota"});
    l += B(1);
    return Conferida(l, "61");
}

QString LinhaRegistro61R(const TRegistro61R &r)
{
    QString l = QStringLiteral("61R");
    l.reserve(TamanhoLinha);
    // A month without its leading zero is completed: "12024" becomes "012024".
    l += ZL(r.MesAno, 6);
    l += X(r.Produto, 14);
    l += Q(r.Quantidade, 13, {"61R", "Quantidade"});
    l += V(r.Valor, 16, {"61R", "Valor Bruto"});
    l += V(r.BaseIcms, 16, {"61R", "Base de Cálculo do ICMS"});
    l += V(r.Aliquota, 4, {"61R", "Alíquota"});
    l += B(54);
    return Conferida(l, "61R");
}

QString LinhaRegistro74(const TRegistro74 &r)
{
    QString l = QStringLiteral("74");
    l.reserve(TamanhoLinha);
    l += D(r.Data);
    l += X(QString::number(r.Produto), 14);
    l += Q(r.Quantidade, 13, {"74", "Quantidade"});
    l += V(r.Valor, 13, {"74", "Valor do Produto"});
    // Added as it is, without padding or cut, so it must be exactly one character for the line to
    // pass Conferida.
    l += r.Posse;
    // Punctuation is not removed here: the number must come as bare digits, or its length is
    // refused. Blank gives 14 zeros.
    l += Z(r.CnpjPossuidor, 14, {"74", "CNPJ do Possuidor"});
    l += X(r.IePossuidor, 14);
    l += X(r.Uf, 2);
    l += B(45);
    return Conferida(l, "74");
}

QString LinhaRegistro75(const TRegistro75 &r)
{
    QString l = QStringLiteral("75");
    l.reserve(TamanhoLinha);
    l += D(r.Inicio);
    l += D(r.Fim);
    l += X(r.Produto, 14);
    l += X(r.Ncm, 8);
    // Trimmed before the cut, so leading blanks do not use up the 53 places.
    l += X(r.Descricao.trimmed(), 53);
    l += X(r.Unidade, 6);
    l += V(r.AliquotaIpi, 5, {"75", "Alíquota do IPI"});
    l += V(r.AliquotaIcms, 4, {"75", "Alíquota do ICMS"});
    l += V(r.Reducao, 5, {"75", "Redução da Base de Cálculo"});
    l += V(r.BaseSt, 13, {"75", "Base de Cálculo do ICMS ST"});
    return Conferida(l, "75");
}

// Gives one line, or two joined by "##", which must go through LinhasDoRegistro90 before being
// written. The first holds a type and count pair for each type present, the last holds the general
// total under "99". 61R has no pair of its own and is added to 61.
QString LinhaRegistro90(const QString &cnpj, const QString &ie, const TTotais90 &t)
{
    const QString cabecalho = QStringLiteral("90") + ZP(cnpj, 14, {"90", "CNPJ"}) + XP(ie, 14);
    auto par = [](const char *tipo, int quantidade) {
        return QString::fromLatin1(tipo) + Z(QString::number(quantidade), 8, {"90", "Total de registros"});
    };
    QString primeira = cabecalho;
    if (t.R50 > 0) primeira += par("50", t.R50);
    if (t.R51 > 0) primeira += par("51", t.R51);
    if (t.R53 > 0) primeira += par("53", t.R53);
    if (t.R54 > 0) primeira += par("54", t.R54);
    if (t.R61 > 0) primeira += par("61", t.R61 + t.R61R);
    if (t.R74 > 0) primeira += par("74", t.R74);
    if (t.R75 > 0) primeira += par("75", t.R75);
    const bool temPrimeira = primeira.size() > cabecalho.size();
    const int linhas90 = temPrimeira ? 2 : 1;
    const int todas = t.R50 + t.R51 + t.R53 + t.R54 + t.R61 + t.R61R + t.R74 + t.R75 + 2 + linhas90;
    const QString final90 = QString(cabecalho + par("99", todas)).leftJustified(125, QLatin1Char(' ')) + QString::number(linhas90);
    if (!temPrimeira)
        return Conferida(final90, "90");
    primeira = primeira.leftJustified(125, QLatin1Char(' ')) + QString::number(linhas90);
    return Conferida(primeira, "90") + QStringLiteral("##") + Conferida(final90, "90");
}

// Splits at the first "##" only. Text without it comes back as a single line, and nothing before
// it adds no empty line.
QStringList LinhasDoRegistro90(const QString &texto)
{
    const int p = texto.indexOf(QStringLiteral("##"));
    if (p < 0)
        return {texto};
    QStringList r;
    if (p > 0)
        r << texto.left(p);
    r << texto.mid(p + 2);
    return r;
}

} // namespace sintegra
