/*
 * Writes the CNAB 240 and CNAB 400 files that send titles to the banks and reads the return files
 * that come back. GerarRemessa checks bank and layout and picks a writer, which fills fixed-width
 * Registro lines, numbers them and closes with trailer records. LerRetorno splits the received
 * bytes into padded, numbered lines for retorno240 or retorno400, which give back the titles and a
 * list of the lines they could not read. An unreadable field costs its own record, whereas a wrong
 * file or unacceptable outgoing data throws ErroBoleto and ends the whole operation.
 */
#include "platform/boleto/Cnab.h"

#include "platform/boleto/CodigoBarras.h"

#include <QList>
#include <QMap>

#include <algorithm>

namespace boleto {

namespace {

QString SCnab(const char *t) { return QString::fromLatin1(t); }

// Plain upper-case ASCII: the files carry no accents.
QString semAcento(const QString &t)
{
    // Form D splits an accented letter into its base letter and a combining mark, and the loop
    // drops the mark: "São João" becomes "SAO JOAO".
    QString n = t.normalized(QString::NormalizationForm_D);
    QString r;
    r.reserve(n.size());
    for (QChar c : n) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        // What is still outside ASCII becomes a space instead of vanishing: "Nº 5" gives "N", two
        // spaces and "5". Each character left is therefore one byte in the file, which the fixed
        // widths depend on.
        r += c.unicode() < 128 ? c.toUpper() : QChar(u' ');
    }
    return r;
}

// A fixed-width record, positions 1-based as the manuals number them.
class Registro {
public:
    // The record starts all blank, so positions that are not written go out as spaces. The setters
    // return the record so that calls can be chained, and a later write replaces an earlier one.
    explicit Registro(int tamanho) : l_(tamanho, u' ') {}
    // Text that is too long is cut without complaint and short text is padded on the right. The
    // field must lie inside the record, since replacing past the end would lengthen the line.
    Registro &alfa(int pos, int tam, const QString &v)
    {
        const QString t = semAcento(v).left(tam).leftJustified(tam, u' ');
        l_.replace(pos - 1, tam, t);
        return *this;
    }
    // Keeps the digits and pads with zeros on the left: "12-3" in five positions gives 00123, and
    // text without digits gives all zeros.
    Registro &num(int pos, int tam, const QString &digitos)
    {
        const QString d = SoDigitos(digitos);
        // A number cannot be cut like text, because losing digits would turn it into another valid
        // number; the whole file is refused instead.
        if (d.size() > tam)
            throw ErroBoleto(QStringLiteral("Campo numérico maior que %1 dígitos na posição %2: %3").arg(tam).arg(pos).arg(d).toStdString());
        l_.replace(pos - 1, tam, d.rightJustified(tam, u'0'));
        return *this;
    }
    // The digit filter would drop a minus sign, so v has to be zero or more.
    Registro &num(int pos, int tam, qint64 v) { return num(pos, tam, QString::number(v)); }
    // Amounts are written in cents with the decimal point implied: 1234.50 in 15 positions becomes
    // 000000000123450. Percentages go the same way, so 2.00 is written as 200 with leading zeros.
    Registro &valor(int pos, int tam, const db::Decimal &v)
    {
        // The digits alone would hide the sign and send a positive amount, so negative values are
        // refused here.
        if (v < db::Decimal())
            throw ErroBoleto("Valor negativo no arquivo.");
        return num(pos, tam, v.toString(2).remove(u'.'));
    }
    Registro &data(int pos, const QDate &d, bool ano4)
    {
        // An invalid date is written as zeros, which dataDe in turn reads as no date. A valid 5
        // March 2024 gives 05032024, or 050324 with the short year.
        if (!d.isValid())
            return num(pos, ano4 ? 8 : 6, QString());
        return num(pos, ano4 ? 8 : 6, d.toString(ano4 ? SCnab("ddMMyyyy") : SCnab("ddMMyy")));
    }
    QString texto() const { return l_; }

private:
    QString l_;
};

// Reads with the same 1-based positions with which Registro writes. Past the end of the line it
// gives a shorter or empty text; LerRetorno pads the lines beforehand so that fields have their
// full width.
QString campo(const QString &l, int pos, int tam) { return l.mid(pos - 1, tam); }

// A field of a return record that is not what the layout says: the record is not read.
struct CampoIlegivel {
    // Text for the list of unreadable lines. The readers catch this type record by record, while
    // an ErroBoleto passes through them and ends the reading.
    QString motivo;
};

// Tells through branco whether the field was empty, so callers can give blanks their own meaning.
// A mix such as " 123" is refused.
bool soDigitosOuBrancos(const QString &c, bool &branco)
{
    branco = c.trimmed().isEmpty();
    if (branco)
        return true;
    for (QChar ch : c)
        if (!ch.isDigit() || ch.unicode() > 127)
            return false;
    return true;
}

// A value field: all digits (two decimals implied), or all blank for zero.
db::Decimal valorDe(const QString &l, int pos, int tam)
{
    const QString c = campo(l, pos, tam);
    bool branco = false;
    if (!soDigitosOuBrancos(c, branco))
        throw CampoIlegivel{QStringLiteral("valor inválido nas posições %1 a %2: \"%3\"").arg(pos).arg(pos + tam - 1).arg(c)};
    // The last two digits are the cents: 000000000012345 is read as 123.45.
    return branco ? db::Decimal() : db::Decimal(c.toLongLong(), 2);
}
QDate dataDe(const QString &l, int pos, bool ano4)
{
    const QString d = campo(l, pos, ano4 ? 8 : 6);
    bool branco = false;
    if (!soDigitosOuBrancos(d, branco))
        throw CampoIlegivel{QStringLiteral("data inválida nas posições %1 a %2: \"%3\"").arg(pos).arg(pos + d.size() - 1).arg(d)};
    // Blanks and zeros both mean that there is no date and give a null QDate. Anything else has to
    // be a real calendar date, or the record is rejected.
    if (branco || d.toLongLong() == 0)
        return {};
    QDate r = QDate::fromString(d, ano4 ? SCnab("ddMMyyyy") : SCnab("ddMMyy"));
    if (!r.isValid())
        throw CampoIlegivel{QStringLiteral("data inválida nas posições %1 a %2: \"%3\"").arg(pos).arg(pos + d.size() - 1).arg(d)};
    // Qt reads a two-digit year as 19xx, so 050324 first becomes 1924 and is moved to 2024 here.
    if (!ano4 && r.year() < 2000)
        r = r.addYears(100);
    return r;
}

// The document must have exactly 11 or 14 digits. The writers call this for each title before
// adding its lines, and the exception stops the whole file.
QString documento(const Titulo &t)
{
    const QString d = SoDigitos(t.sacado.cnpjCpf);
    if (d.size() != 11 && d.size() != 14)
        throw ErroBoleto((QStringLiteral("Erro com CPF/CNPJ Cliente: \r\n") + t.sacado.cnpjCpf + QStringLiteral(" | ") + t.sacado.nome).toStdString());
    return d;
}

// The number and its check digit as printed ("09/00000000002-P" gives "00000000002" and "P").
std::pair<QString, QString> numeroEDigito(const Titulo &t)
{
    // The printed form is preferred because it carries the check digit. Without a hyphen all the
    // digits count as the number and the digit comes back empty, so "123456" gives "123456" and
    // "".
    QString p = t.nossoNumeroImpresso.isEmpty() ? t.nossoNumero : t.nossoNumeroImpresso;
    if (p.contains(u'/'))
        p = p.section(u'/', 1);
    if (p.contains(u'-'))
        return {SoDigitos(p.section(u'-', 0, 0)), p.section(u'-', 1).trimmed()};
    return {SoDigitos(p), QString()};
}

// The last line also ends in CR LF, not just the ones in between.
QString linhas(const QStringList &l) { return l.join(SCnab("\r\n")) + SCnab("\r\n"); }

// A bank that is not in the list gives an empty name, which leaves the header's name field blank.
QString nomeBanco(int banco)
{
    const auto &lista = Instituicoes();
    for (const auto &i : lista)
        if (i.numero == banco)
            return i.nome;
    return {};
}

// ---- CNAB 240 (FEBRABAN) -------------------------------------------------------------------

// The beneficiary's agreement field of the headers (20 positions).
QString convenio240(int banco, const Conta &c)
{
    switch (banco) {
    case 1: // agreement (9), "0014", wallet (2), variation (3), blanks
        // The parts add up to 20 positions. Agreement 1234567, wallet 17 and variation 19 give
        // 001234567, 0014, 17, 019 and two blanks.
        return SoDigitos(c.convenio).rightJustified(9, u'0') + SCnab("0014") + SoDigitos(c.carteira).rightJustified(2, u'0')
            + SoDigitos(c.modalidade).rightJustified(3, u'0') + SCnab("  ");
    case 756:
        return QString(20, u' ');
    default:
        // The beneficiary code takes precedence and the agreement stands in when it is empty;
        // right(20) keeps the last digits of an overlong value.
        return SoDigitos(c.codigoCedente.isEmpty() ? c.convenio : c.codigoCedente).rightJustified(20, u'0').right(20);
    }
}

// The "nosso número" of segment P (20 positions).
QString nossoNumero240(int banco, const Titulo &t)
{
    const auto [n, dv] = numeroEDigito(t);
    switch (banco) {
    case 1: // the number as printed, left-aligned
        // SoDigitos drops a check digit that is a letter, such as X, so the field holds digits
        // followed by blanks.
        return (n + SoDigitos(dv)).leftJustified(20, u' ');
    case 756: // number and digit (10), instalment "01", modality "01", form "4", blanks
        // Number 12345 with digit 6 gives 0000123456, then the fixed codes and five blanks, 20
        // positions in all. On return, retorno240 takes the first ten positions for this bank.
        return (n + dv).right(10).rightJustified(10, u'0') + SCnab("01") + SCnab("01") + SCnab("4") + SCnab("     ");
    default:
        return (n + dv).rightJustified(20, u'0').right(20);
    }
}

// Fills 20 positions from pos: agency (5), its digit, account (12), its digit and a blank. Called
// at 53 in the file header and at 54 in the batch header, it ends just before the name at 73 and
// 74.
void contaHeader240(Registro &r, int pos, const Conta &c)
{
    r.num(pos, 5, c.agencia).alfa(pos + 5, 1, c.agenciaDigito.left(1)).num(pos + 6, 12, c.conta).alfa(pos + 18, 1, c.contaDigito.left(1))
        .alfa(pos + 19, 1, QString());
}

// Builds the file in order: file header, batch header, segments P, Q and R for each title, batch
// trailer and file trailer. It has one batch, so positions 4 to 7 hold 0000 in the file header,
// 0001 within the batch and 9999 in the file trailer.
QByteArray remessa240(int banco, const Empresa &e, int numero, const QDateTime &quando, const QVector<TituloRemessa> &titulos)
{
    const QString doc = SoDigitos(e.documento);
    QStringList l;
    Registro h(240);
    h.num(1, 3, banco).num(4, 4, 0).num(8, 1, 0).num(18, 1, doc.size() > 11 ? 2 : 1).num(19, 14, doc)
        .alfa(33, 20, convenio240(banco, e.conta));
    contaHeader240(h, 53, e.conta);
    h.alfa(73, 30, e.nome).alfa(103, 30, nomeBanco(banco)).num(143, 1, 1).data(144, quando.date(), true)
        .num(152, 6, quando.time().toString(SCnab("hhmmss"))).num(158, 6, numero).num(164, 3, SCnab("087")).num(167, 5, 0);
    l << h.texto();
    // The batch header resembles the file header but has a 15-position document instead of 14, so
    // the agreement, account and name start one position later.
    Registro hl(240);
    hl.num(1, 3, banco).num(4, 4, 1).num(8, 1, 1).alfa(9, 1, SCnab("R")).num(10, 2, 1).num(12, 2, 0).num(14, 3, SCnab("045"))
        .num(18, 1, doc.size() > 11 ? 2 : 1).num(19, 15, doc).alfa(34, 20, convenio240(banco, e.conta));
    contaHeader240(hl, 54, e.conta);
    hl.alfa(74, 30, e.nome).num(184, 8, numero).data(192, quando.date(), true).num(200, 8, 0);
    l << hl.texto();
    // Counts the segments of the batch. It is incremented before use, so the first segment is
    // number 1, and the trailers derive their totals from its last value.
    int seq = 0;
    db::Decimal total;
    for (const TituloRemessa &tr : titulos) {
        const Titulo &t = tr.titulo;
        const QString sac = documento(t);
        // 01 registers the title and 02 writes it off. The rest of the record is filled in either
        // way, and P, Q and R must carry the same movement.
        const QString mov = tr.baixa ? SCnab("02") : SCnab("01");
        // Segment P holds the title itself. The document number goes in twice, cut to 15
        // characters at position 63 and to 25 at position 196.
        Registro p(240);
        p.num(1, 3, banco).num(4, 4, 1).num(8, 1, 3).num(9, 5, ++seq).alfa(14, 1, SCnab("P")).alfa(16, 2, mov);
        p.num(18, 5, e.conta.agencia).alfa(23, 1, e.conta.agenciaDigito.left(1)).num(24, 12, e.conta.conta)
            .alfa(36, 1, e.conta.contaDigito.left(1)).alfa(38, 20, nossoNumero240(banco, t)).num(58, 1, 1).num(59, 1, 1)
            .num(60, 1, 1).num(61, 1, 2).num(62, 1, 2).alfa(63, 15, t.numeroDocumento).data(78, t.vencimento, true)
            .valor(86, 15, t.valor).num(101, 5, 0).num(106, 1, 0).num(107, 2, 2).alfa(109, 1, t.aceite ? SCnab("A") : SCnab("N"))
            .data(110, t.dataDocumento, true);
        if (t.jurosMes > db::Decimal()) {
            // per month (code 2) from the day after the due date
            p.num(118, 1, 2).data(119, t.dataJuros, true).valor(127, 15, t.jurosMes);
        } else {
            // Code 3 means no interest, and the date and the rate are then zeros.
            p.num(118, 1, 3).num(119, 8, 0).num(127, 15, 0);
        }
        p.num(142, 1, 0).num(143, 8, 0).num(151, 15, 0).num(166, 15, 0).num(181, 15, 0).alfa(196, 25, t.numeroDocumento);
        // The protest is given as days after the due date: due on the 10th and protested on the
        // 15th gives 05. The field has two positions, so more than 99 days makes num throw.
        if (t.dataProtesto.isValid())
            p.num(221, 1, 1).num(222, 2, t.vencimento.daysTo(t.dataProtesto));
        else
            p.num(221, 1, 3).num(222, 2, 0);
        p.num(224, 1, 0).num(225, 3, 0).num(228, 2, 9).num(230, 10, 0);
        l << p.texto();
        // Segment Q describes the payer. It must follow its own segment P, since the two are tied
        // by their order and carry no common title number.
        Registro q(240);
        const Sacado &s = t.sacado;
        // Padding to eight digits before the split keeps the two parts right: 1310100 becomes
        // 01310100, written as 01310 and 100.
        const QString cep = SoDigitos(s.cep).rightJustified(8, u'0');
        q.num(1, 3, banco).num(4, 4, 1).num(8, 1, 3).num(9, 5, ++seq).alfa(14, 1, SCnab("Q")).alfa(16, 2, mov)
            .num(18, 1, sac.size() > 11 ? 2 : 1).num(19, 15, sac).alfa(34, 40, s.nome)
            .alfa(74, 40, (s.logradouro + SCnab(", ") + s.numero).trimmed()).alfa(114, 15, s.bairro).num(129, 5, cep.left(5))
            .num(134, 3, cep.right(3)).alfa(137, 15, s.cidade).alfa(152, 2, s.uf).num(154, 1, 0).num(155, 15, 0)
            .num(210, 3, 0);
        l << q.texto();
        // Segment R carries the fine and two messages. It is written even when the title has
        // neither, so a title takes three segments.
        Registro r(240);
        r.num(1, 3, banco).num(4, 4, 1).num(8, 1, 3).num(9, 5, ++seq).alfa(14, 1, SCnab("R")).alfa(16, 2, mov).num(18, 1, 0)
            .num(19, 8, 0).num(27, 15, 0).num(42, 1, 0).num(43, 8, 0).num(51, 15, 0);
        // Code 2 states the fine as a percentage with two implied decimals; without a fine the
        // code, date and rate are zeros.
        if (t.percentualMulta > db::Decimal())
            r.num(66, 1, 2).data(67, t.dataMulta, true).valor(75, 15, t.percentualMulta);
        else
            r.num(66, 1, 0).num(67, 8, 0).num(75, 15, 0);
        // value() gives an empty string for an index that does not exist, so a title with fewer
        // than two messages just leaves blanks.
        r.alfa(100, 40, t.mensagem.value(0)).alfa(140, 40, t.mensagem.value(1)).num(200, 8, 0).num(208, 3, 0).num(211, 5, 0)
            .num(217, 12, 0).num(231, 1, 0);
        l << r.texto();
        // Each title adds its amount, write-offs included, and the sum goes to the batch trailer.
        total += t.valor;
    }
    Registro tl(240);
    // The batch count adds its header and trailer to the segments. Two titles give 6 segments and
    // a count of 8.
    tl.num(1, 3, banco).num(4, 4, 1).num(8, 1, 5).num(18, 6, seq + 2).num(24, 6, titulos.size()).valor(30, 17, total)
        .num(47, 6, 0).num(53, 17, 0).num(70, 6, 0).num(76, 17, 0).num(93, 6, 0).num(99, 17, 0);
    l << tl.texto();
    Registro ta(240);
    // The file count adds the file header and trailer as well: the same two titles give 10 lines.
    // Adding a segment type needs no change here as long as it goes through seq.
    ta.num(1, 3, banco).num(4, 4, 9999).num(8, 1, 9).num(18, 6, 1).num(24, 6, seq + 4).num(30, 6, 0);
    l << ta.texto();
    return linhas(l).toLatin1();
}

// ---- CNAB 240, Santander (its own positions of the 240-position layout) ----------------------

// The transmission code the bank supplies (15 digits): the settings' agreement field.
QString transmissaoSantander(const Conta &c)
{
    // A missing or overlong code is refused before any record is built, because zeros or a cut
    // value would still look like a valid code. Shorter codes are padded on the left.
    const QString t = SoDigitos(c.convenio);
    if (t.isEmpty() || t.size() > 15)
        throw ErroBoleto("Santander CNAB 240: informe no campo Convênio o código de transmissão fornecido pelo banco (até 15 dígitos).");
    return t.rightJustified(15, u'0');
}

// Type of collection (position 58) by the wallet: 101 quick with registration, 201 pledged.
QString tipoCobrancaSantander(const QString &carteira)
{
    const QString c = SoDigitos(carteira);
    // A wallet other than 101 and 201, an empty one included, is sent as type 1.
    return c == u"101" ? SCnab("5") : c == u"201" ? SCnab("6") : SCnab("1");
}

// Follows the same order of records as remessa240, but with the positions of this bank. Here the
// transmission code replaces the agreement and account fields of the headers, and many fields that
// remessa240 fills with zeros are left blank.
QByteArray remessa240Santander(const Empresa &e, int numero, const QDateTime &quando, const QVector<TituloRemessa> &titulos)
{
    const int banco = 33;
    const QString doc = SoDigitos(e.documento);
    const QString transmissao = transmissaoSantander(e.conta);
    const Conta &c = e.conta;
    QStringList l;
    Registro h(240);
    h.num(1, 3, banco).num(4, 4, 0).num(8, 1, 0).num(17, 1, doc.size() > 11 ? 2 : 1).num(18, 15, doc).num(33, 15, transmissao)
        .alfa(73, 30, e.nome).alfa(103, 30, SCnab("BANCO SANTANDER")).num(143, 1, 1).data(144, quando.date(), true)
        .num(158, 6, numero).num(164, 3, SCnab("040"));
    l << h.texto();
    Registro hl(240);
    hl.num(1, 3, banco).num(4, 4, 1).num(8, 1, 1).alfa(9, 1, SCnab("R")).num(10, 2, 1).num(14, 3, SCnab("030"))
        .num(18, 1, doc.size() > 11 ? 2 : 1).num(19, 15, doc).num(54, 15, transmissao).alfa(74, 30, e.nome)
        .num(184, 8, numero).data(192, quando.date(), true);
    l << hl.texto();
    int seq = 0;
    for (const TituloRemessa &tr : titulos) {
        const Titulo &t = tr.titulo;
        const QString sac = documento(t);
        const QString mov = tr.baixa ? SCnab("02") : SCnab("01");
        const auto [n, dv] = numeroEDigito(t);
        Registro p(240);
        // The agency takes 4 positions and the account 9, and the account with its digit is
        // written twice, at 23 and at 33. The number goes in with its check digit last:
        // 000000000042 and 7 give 0000000000427, and right(13) drops excess digits from the left.
        p.num(1, 3, banco).num(4, 4, 1).num(8, 1, 3).num(9, 5, ++seq).alfa(14, 1, SCnab("P")).alfa(16, 2, mov)
            .num(18, 4, c.agencia).num(22, 1, c.agenciaDigito.left(1)).num(23, 9, c.conta).num(32, 1, c.contaDigito.left(1))
            .num(33, 9, c.conta).num(42, 1, c.contaDigito.left(1)).num(45, 13, (n + dv).right(13))
            .alfa(58, 1, tipoCobrancaSantander(c.carteira)).num(59, 1, 1).num(60, 1, 1).alfa(63, 15, t.numeroDocumento)
            .data(78, t.vencimento, true).valor(86, 15, t.valor).num(101, 4, 0).num(105, 1, 0)
            .num(107, 2, t.especieDoc.trimmed() == u"DS" ? 4 : 2).alfa(109, 1, t.aceite ? SCnab("A") : SCnab("N"))
            .data(110, t.dataDocumento, true);
        if (t.jurosMes > db::Decimal())
            p.num(118, 1, 2).data(119, t.dataJuros, true).valor(127, 15, t.jurosMes);   // monthly rate
        else
            p.num(118, 1, 3).num(119, 8, 0).num(127, 15, 0);                          // exempt
        p.num(142, 1, 0).num(143, 8, 0).num(151, 15, 0).num(166, 15, 0).num(181, 15, 0).alfa(196, 25, t.numeroDocumento);
        // As in remessa240, the count runs from the due date and has to fit in two digits, or num
        // throws.
        if (t.dataProtesto.isValid())
            p.num(221, 1, 1).num(222, 2, t.vencimento.daysTo(t.dataProtesto));        // calendar days
        else
            p.num(221, 1, 0).num(222, 2, 0);                                          // no protest
        p.num(224, 1, 2).num(226, 2, 0).num(228, 2, 0);   // not written off by the bank; currency: real
        l << p.texto();
        Registro q(240);
        const Sacado &s = t.sacado;
        // The padding has to come before the 5 and 3 digit split, or a postal code stored without
        // its leading zero would be divided in the wrong place.
        const QString cep = SoDigitos(s.cep).rightJustified(8, u'0');
        q.num(1, 3, banco).num(4, 4, 1).num(8, 1, 3).num(9, 5, ++seq).alfa(14, 1, SCnab("Q")).alfa(16, 2, mov)
            .num(18, 1, sac.size() > 11 ? 2 : 1).num(19, 15, sac).alfa(34, 40, s.nome)
            .alfa(74, 40, (s.logradouro + SCnab(", ") + s.numero).trimmed()).alfa(114, 15, s.bairro).num(129, 5, cep.left(5))
            .num(134, 3, cep.right(3)).alfa(137, 15, s.cidade).alfa(152, 2, s.uf).num(154, 1, 0).num(155, 15, 0)
            .num(210, 3, 0).num(213, 3, 0).num(216, 3, 0).num(219, 3, 0);
        l << q.texto();
        // Written for each title, with zeros in the fine fields when there is none, so that three
        // segments per title remain the rule.
        Registro r(240);
        r.num(1, 3, banco).num(4, 4, 1).num(8, 1, 3).num(9, 5, ++seq).alfa(14, 1, SCnab("R")).alfa(16, 2, mov).num(18, 1, 0)
            .num(19, 8, 0).num(27, 15, 0).num(42, 1, 0).num(43, 8, 0).num(51, 15, 0);
        if (t.percentualMulta > db::Decimal())
            r.num(66, 1, 2).data(67, t.dataMulta, true).valor(75, 15, t.percentualMulta);
        else
            r.num(66, 1, 0).num(67, 8, 0).num(75, 15, 0);
        r.alfa(100, 40, t.mensagem.value(0)).alfa(140, 40, t.mensagem.value(1));
        l << r.texto();
    }
    Registro tl(240);
    // The batch trailer here carries the line count and no totals. One title gives 3 segments,
    // hence 5 lines in the batch and 7 in the file.
    tl.num(1, 3, banco).num(4, 4, 1).num(8, 1, 5).num(18, 6, seq + 2);
    l << tl.texto();
    Registro ta(240);
    ta.num(1, 3, banco).num(4, 4, 9999).num(8, 1, 9).num(18, 6, 1).num(24, 6, seq + 4);
    l << ta.texto();
    return linhas(l).toLatin1();
}

// Return codes of segment T (FEBRABAN) in our list.
int ocorrencia240(const QString &c)
{
    // Codes outside this table become Nenhuma, which DescricaoOcorrencia describes as not
    // foreseen. The bank's own code stays in codigoOcorrencia, so it is not lost.
    static const QMap<QString, int> m{{SCnab("02"), ocorrencia::RegistroConfirmado}, {SCnab("03"), ocorrencia::RegistroRecusado},
                                      {SCnab("06"), ocorrencia::Liquidado},         {SCnab("09"), ocorrencia::BaixadoViaArquivo},
                                      {SCnab("17"), ocorrencia::LiquidadoAposBaixaOuNaoRegistro},
                                      {SCnab("28"), ocorrencia::DebitoTarifas}};
    return m.value(c, ocorrencia::Nenhuma);
}

struct LinhaArquivo {
    // The 1-based line number in the file as received, with skipped blank lines counted, so that a
    // reported line can be found in an editor.
    int numero;
    QString texto;
};

// Builds the exception and leaves the throwing to the caller. The bank is shown with three digits,
// so 1 appears as 001.
ErroBoleto semHeader(int banco, const char *layout)
{
    return ErroBoleto(QStringLiteral("O arquivo não começa pelo registro header: não é um retorno %1 do banco %2.")
                          .arg(QLatin1String(layout))
                          .arg(banco, 3, 10, QLatin1Char('0'))
                          .toStdString());
}

// Reads a return in which a title spans two records: segment T creates it and the segment U after
// it adds the amounts paid and the dates. Other segments of type 3, and the batch header and
// trailers, pass without effect.
ArquivoRetorno retorno240(int banco, const QVector<LinhaArquivo> &l)
{
    ArquivoRetorno a;
    a.banco = banco;
    // Without a file header in front this is not a return file at all, so the reading stops
    // instead of listing each line as unreadable.
    if (l.isEmpty() || campo(l.first().texto, 8, 1) != u"0")
        throw semHeader(banco, "CNAB 240");
    auto ilegivel = [&](const LinhaArquivo &x, const QString &motivo) { a.ilegiveis << LinhaIlegivel{x.numero, motivo}; };
    int atual = -1;   // the title of the last segment T, until its segment U
    // Line of the last accepted segment T, kept so that T can be reported too when its segment U
    // fails.
    int linhaT = 0;
    for (const LinhaArquivo &lx : l) {
        const QString &x = lx.texto;
        const QString tipo = campo(x, 8, 1);
        bool digitos = false;
        campo(x, 1, 3).toInt(&digitos);
        // LerRetorno pads short lines but leaves long ones as they are, so these are refused here.
        // The test for an empty type is needed because contains() is true for an empty string.
        if (x.size() > 240 || !digitos || !QStringLiteral("01359").contains(tipo) || tipo.isEmpty()) {
            ilegivel(lx, QStringLiteral("não é um registro CNAB 240"));
            // The unreadable line might have been a segment, so the link is broken; otherwise a
            // later segment U could be added to the wrong title.
            atual = -1;
            continue;
        }
        try {
            if (tipo == u"0") {
                // The header is recognised by its line number, so a second one, even with the same
                // content, is reported and not applied.
                if (lx.numero != l.first().numero)
                    throw CampoIlegivel{QStringLiteral("header repetido")};
                // Position 143 holds 2 in a return and 1 in the files written here. Another bank
                // or direction raises ErroBoleto, which the catch below does not handle, so the
                // whole reading ends.
                if (campo(x, 1, 3).toInt() != banco || campo(x, 143, 1) != u"2")
                    throw ErroBoleto(QStringLiteral("O arquivo não é um retorno CNAB 240 do banco %1.").arg(banco, 3, 10, QLatin1Char('0')).toStdString());
                a.dataArquivo = dataDe(x, 144, true);
                a.numeroArquivo = campo(x, 158, 6).toInt();
            } else if (tipo == u"3" && campo(x, 14, 1) == u"T") {
                // Cleared before the fields are read: if this segment T fails, its segment U finds
                // no title and is reported, instead of changing the previous title.
                atual = -1;
                TituloRetorno t;
                t.codigoOcorrencia = campo(x, 16, 2);
                t.tipoOcorrencia = ocorrencia240(t.codigoOcorrencia);
                t.descricaoOcorrencia = DescricaoOcorrencia(t.tipoOcorrencia);
                // Santander has its own positions in segment T
                const bool santander = banco == 33;
                QString nn = santander ? campo(x, 41, 13) : campo(x, 38, 20);
                // The field of this bank holds number and check digit in its first ten positions,
                // followed by instalment and other codes, as nossoNumero240 writes it.
                if (banco == 756)
                    nn = nn.left(10);
                // The check digit is still included; NossoNumeroSemDigito takes it off.
                t.nossoNumero = SoDigitos(nn);
                t.numeroDocumento = campo(x, santander ? 55 : 59, 15).trimmed();
                t.seuNumero = campo(x, santander ? 101 : 106, 25).trimmed();
                t.vencimento = dataDe(x, santander ? 70 : 74, true);
                t.valorDocumento = valorDe(x, santander ? 78 : 82, 15);
                t.bancoCobrador = campo(x, santander ? 93 : 97, 3);
                t.agenciaCobradora = campo(x, santander ? 96 : 100, santander ? 4 : 5);
                t.despesa = valorDe(x, santander ? 194 : 199, 15);
                // Up to five reasons of two characters each sit side by side, for Santander at
                // 209, 211 and so on to 217. Blanks and "00" fill the unused places and are
                // skipped.
                for (int i = 0; i < 5; ++i) {
                    const QString m = campo(x, (santander ? 209 : 214) + 2 * i, 2).trimmed();
                    if (!m.isEmpty() && m != u"00")
                        t.motivos << m;
                }
                // The title is added after all its fields were read, so a failure above leaves
                // nothing half read in the list.
                a.titulos << t;
                atual = int(a.titulos.size()) - 1;
                linhaT = lx.numero;
            } else if (tipo == u"3" && campo(x, 14, 1) == u"U") {
                // Reached when a segment U comes first, comes twice, or follows a segment T that
                // was refused.
                if (atual < 0)
                    throw CampoIlegivel{QStringLiteral("segmento U sem o seu segmento T")};
                TituloRetorno &t = a.titulos[atual];
                try {
                    // Any bad field among these removes the title again, since some of its amounts
                    // may already have been filled in when the exception comes.
                    t.juros = valorDe(x, 18, 15);
                    t.desconto = valorDe(x, 33, 15);
                    t.abatimento = valorDe(x, 48, 15);
                    t.valorPago = valorDe(x, 78, 15);
                    t.valorRecebido = valorDe(x, 93, 15);
                    t.dataOcorrencia = dataDe(x, 138, true);
                    t.dataCredito = dataDe(x, 146, true);
                } catch (const CampoIlegivel &) {
                    // the title is not read without its values
                    a.titulos.removeAt(atual);
                    atual = -1;
                    a.ilegiveis << LinhaIlegivel{linhaT, QStringLiteral("segmento T cujo segmento U é ilegível")};
                    // Thrown again so that the outer catch also lists the line of segment U; one
                    // failure thus reports both lines of the pair.
                    throw;
                }
                // A segment U closes its title. A segment T that has no segment U keeps its place
                // in the list, with those amounts and dates at their defaults.
                atual = -1;
            }
        } catch (const CampoIlegivel &e) {
            ilegivel(lx, e.motivo);
        }
    }
    return a;
}

// ---- CNAB 400 (the bank's own) -------------------------------------------------------------

QString especie400(const Titulo &t) { return t.especieDoc.trimmed() == u"DS" ? SCnab("12") : SCnab("01"); }

// The interest of one day late, as the slip prints it per month: value x rate / 100 / 30.
db::Decimal jurosDia(const Titulo &t)
{
    // No interest, or a negative rate, gives a zero amount, which the detail record writes as
    // zeros.
    if (t.jurosMes <= db::Decimal())
        return {};
    // The product is formed first and divided once, so rounding to cents happens a single time. A
    // title of 1500.00 at 2.00 per month gives 3000 / 3000 = 1.00 a day.
    return (t.valor * t.jurosMes).divided(db::Decimal::fromInt(3000), 2);
}

// Brings an instruction to exactly two digits: "6" becomes "06", an empty one "00", and of a
// longer one the last two digits stay.
QString codigoInstrucao(const QString &c) { return SoDigitos(c).isEmpty() ? SCnab("00") : SoDigitos(c).right(2).rightJustified(2, u'0'); }

// Writes a header (type 0), one detail record (type 1) per title and a trailer (type 9).
// GerarRemessa lets just banks 237 and 341 through, so the else branches here stand for 341.
QByteArray remessa400(int banco, const Empresa &e, int numero, const QDateTime &quando, const QVector<TituloRemessa> &titulos)
{
    QStringList l;
    const Conta &c = e.conta;
    const QString doc = SoDigitos(e.documento);
    Registro h(400);
    h.num(1, 1, 0).num(2, 1, 1).alfa(3, 7, SCnab("REMESSA")).num(10, 2, 1).alfa(12, 15, SCnab("COBRANCA"));
    if (banco == 237) {
        h.num(27, 20, c.codigoCedente.isEmpty() ? c.convenio : c.codigoCedente).alfa(47, 30, e.nome).num(77, 3, 237)
            .alfa(80, 15, SCnab("BRADESCO")).data(95, quando.date(), false).alfa(109, 2, SCnab("MX")).num(111, 7, numero);
    } else {
        h.num(27, 4, c.agencia).num(31, 2, 0).num(33, 5, c.conta).num(38, 1, c.contaDigito.left(1)).alfa(47, 30, e.nome)
            .num(77, 3, 341).alfa(80, 15, SCnab("BANCO ITAU SA")).data(95, quando.date(), false);
    }
    h.num(395, 6, 1);
    l << h.texto();
    // The header already took number 1. Each later record increments this before use, because
    // positions 395 to 400 must number all lines of the file without gaps.
    int seq = 1;
    for (const TituloRemessa &tr : titulos) {
        const Titulo &t = tr.titulo;
        const QString sac = documento(t);
        const Sacado &s = t.sacado;
        const auto [n, dv] = numeroEDigito(t);
        const QString oc = tr.baixa ? SCnab("02") : SCnab("01");
        // Normalised first, because the protest rules compare it with "06" for Bradesco and "09"
        // for Itaú, and an instruction typed as "6" has to match. Bradesco's day count is held
        // between 0 and 99 to fit its two positions.
        const QString i1 = codigoInstrucao(tr.instrucao1);
        // Bradesco: with "Protestar" the second instruction is the number of days
        const QString i2 = banco == 237 && i1 == u"06" && t.dataProtesto.isValid()
            ? QStringLiteral("%1").arg(std::clamp<qint64>(t.vencimento.daysTo(t.dataProtesto), 0, 99), 2, 10, QLatin1Char('0'))
            : codigoInstrucao(tr.instrucao2);
        Registro d(400);
        d.num(1, 1, 1);
        if (banco == 237) {
            d.num(2, 5, 0).alfa(7, 1, SCnab("0")).num(8, 5, 0).num(13, 7, 0).alfa(20, 1, SCnab("0")).num(21, 1, 0)
                .num(22, 3, c.carteira).num(25, 5, c.agencia).num(30, 7, c.conta).alfa(37, 1, c.contaDigito.left(1))
                .alfa(38, 25, t.numeroDocumento).num(63, 3, 0);
            // The rate has four positions with two implied decimals, so 2.00 is written as 0200
            // and a rate of 100 or more makes valor throw.
            if (t.percentualMulta > db::Decimal())
                d.num(66, 1, 2).valor(67, 4, t.percentualMulta);
            else
                d.num(66, 1, 0).num(67, 4, 0);
            // The number keeps its last 11 digits. Its check digit goes in as text, since it can
            // be a letter such as P, which num would discard.
            d.num(71, 11, n.right(11)).alfa(82, 1, dv).num(83, 10, 0).num(93, 1, 2).alfa(94, 1, SCnab("N")).alfa(106, 1, SCnab("2"))
                .alfa(109, 2, oc).alfa(111, 10, t.numeroDocumento).data(121, t.vencimento, false).valor(127, 13, t.valor)
                .num(140, 3, 0).num(143, 5, 0).num(148, 2, especie400(t)).alfa(150, 1, SCnab("N")).data(151, t.dataDocumento, false)
                .num(157, 2, i1).num(159, 2, i2).valor(161, 13, jurosDia(t)).num(174, 6, 0).num(180, 13, 0)
                .num(193, 13, 0).num(206, 13, 0).num(219, 2, sac.size() > 11 ? 2 : 1).num(221, 14, sac).alfa(235, 40, s.nome)
                .alfa(275, 40, (s.logradouro + SCnab(", ") + s.numero).trimmed()).alfa(315, 12, QString())
                .num(327, 8, SoDigitos(s.cep).rightJustified(8, u'0')).alfa(335, 60, QString());
        } else {
            // Itaú takes the last eight digits of the number and no check digit. The days at
            // position 392 are filled just for instruction "09" with a valid protest date, and the
            // interest date stays zero when the title bears no interest.
            d.num(2, 2, doc.size() > 11 ? 2 : 1).num(4, 14, doc).num(18, 4, c.agencia).num(22, 2, 0).num(24, 5, c.conta)
                .num(29, 1, c.contaDigito.left(1)).num(34, 4, 0).alfa(38, 25, t.numeroDocumento).num(63, 8, n.right(8))
                .num(71, 13, 0).num(84, 3, c.carteira).alfa(108, 1, SCnab("I")).alfa(109, 2, oc).alfa(111, 10, t.numeroDocumento)
                .data(121, t.vencimento, false).valor(127, 13, t.valor).num(140, 3, 341).num(143, 5, 0).num(148, 2, especie400(t))
                .alfa(150, 1, t.aceite ? SCnab("A") : SCnab("N")).data(151, t.dataDocumento, false).num(157, 2, i1)
                .num(159, 2, i2).valor(161, 13, jurosDia(t)).num(174, 6, 0).num(180, 13, 0).num(193, 13, 0).num(206, 13, 0)
                .num(219, 2, sac.size() > 11 ? 2 : 1).num(221, 14, sac).alfa(235, 30, s.nome)
                .alfa(275, 40, (s.logradouro + SCnab(", ") + s.numero).trimmed()).alfa(315, 12, s.bairro)
                .num(327, 8, SoDigitos(s.cep).rightJustified(8, u'0')).alfa(335, 15, s.cidade).alfa(350, 2, s.uf)
                .alfa(352, 30, QString()).data(386, t.jurosMes > db::Decimal() ? t.dataJuros : QDate(), false)
                .num(392, 2, i1 == u"09" && t.dataProtesto.isValid() ? t.vencimento.daysTo(t.dataProtesto) : 0);
        }
        d.num(395, 6, ++seq);
        l << d.texto();
        if (banco == 341 && t.percentualMulta > db::Decimal()) {
            // Itaú: the fine in a record of its own (type 2) after the title
            Registro m(400);
            // Without a fine date of its own, the fine counts from the day after the due date. The
            // record takes the next sequence number, so it has to be written before the following
            // title.
            m.num(1, 1, 2).num(2, 1, 2).data(3, t.dataMulta.isValid() ? t.dataMulta : t.vencimento.addDays(1), true)
                .valor(11, 13, t.percentualMulta).num(395, 6, ++seq);
            l << m.texto();
        }
    }
    Registro tr(400);
    // The trailer holds its type and the last sequence number: two titles without a fine record
    // give header 1, details 2 and 3, and trailer 4.
    tr.num(1, 1, 9).num(395, 6, ++seq);
    l << tr.texto();
    return linhas(l).toLatin1();
}

// The banks share several codes but not all: normal payment is also 15 at Bradesco and 08 at Itaú,
// and payment after a write-off is 17 at one and 07 at the other. Code 09 even maps to different
// types, hence two tables.
int ocorrencia400(int banco, const QString &c)
{
    static const QMap<QString, int> bradesco{{SCnab("02"), ocorrencia::RegistroConfirmado}, {SCnab("03"), ocorrencia::RegistroRecusado},
                                             {SCnab("06"), ocorrencia::Liquidado},         {SCnab("15"), ocorrencia::Liquidado},
                                             {SCnab("09"), ocorrencia::BaixadoViaArquivo}, {SCnab("10"), ocorrencia::BaixadoInstAgencia},
                                             {SCnab("17"), ocorrencia::LiquidadoAposBaixaOuNaoRegistro},
                                             {SCnab("28"), ocorrencia::DebitoTarifas}};
    static const QMap<QString, int> itau{{SCnab("02"), ocorrencia::RegistroConfirmado}, {SCnab("03"), ocorrencia::RegistroRecusado},
                                         {SCnab("06"), ocorrencia::Liquidado},         {SCnab("08"), ocorrencia::Liquidado},
                                         {SCnab("09"), ocorrencia::BaixaSimples},      {SCnab("10"), ocorrencia::BaixadoInstAgencia},
                                         {SCnab("07"), ocorrencia::LiquidadoAposBaixaOuNaoRegistro},
                                         {SCnab("28"), ocorrencia::DebitoTarifas}};
    return (banco == 237 ? bradesco : itau).value(c, ocorrencia::Nenhuma);
}

// Reads a return in which each type 1 record is a complete title, so no state passes from line to
// line. Records of other types, the trailer among them, are accepted and ignored.
ArquivoRetorno retorno400(int banco, const QVector<LinhaArquivo> &l)
{
    ArquivoRetorno a;
    a.banco = banco;
    if (l.isEmpty() || campo(l.first().texto, 1, 1) != u"0")
        throw semHeader(banco, "CNAB 400");
    for (const LinhaArquivo &lx : l) {
        const QString &x = lx.texto;
        const QString tipo = campo(x, 1, 1);
        bool sequencia = false;
        // The sequence number ends the record. A line broken off before it was padded with blanks
        // by LerRetorno, so this conversion fails and the line is reported instead of being read
        // with missing fields.
        campo(x, 395, 6).toInt(&sequencia);
        if (x.size() > 400 || tipo.isEmpty() || !tipo.at(0).isDigit() || tipo.at(0).unicode() > 127 || !sequencia) {
            a.ilegiveis << LinhaIlegivel{lx.numero, QStringLiteral("não é um registro CNAB 400")};
            continue;
        }
        try {
            if (tipo == u"0") {
                if (lx.numero != l.first().numero)
                    throw CampoIlegivel{QStringLiteral("header repetido")};
                // Position 2 tells a return (2) from a file sent to the bank (1). A mismatch in
                // direction or bank ends the reading of the whole file, not just of this line.
                if (campo(x, 2, 1) != u"2" || campo(x, 77, 3).toInt() != banco)
                    throw ErroBoleto(QStringLiteral("O arquivo não é um retorno CNAB 400 do banco %1.").arg(banco, 3, 10, QLatin1Char('0')).toStdString());
                a.dataArquivo = dataDe(x, 95, false);
                // A blank number gives 0 rather than an unreadable header.
                a.numeroArquivo = SoDigitos(campo(x, 109, 5)).toInt();
            } else if (tipo == u"1") {
                // Filled completely before it is added at the end of the block, so a bad value or
                // date drops this title alone and lists its line.
                TituloRetorno t;
                t.codigoOcorrencia = campo(x, 109, 2);
                t.tipoOcorrencia = ocorrencia400(banco, t.codigoOcorrencia);
                t.descricaoOcorrencia = DescricaoOcorrencia(t.tipoOcorrencia);
                t.dataOcorrencia = dataDe(x, 111, false);
                t.numeroDocumento = campo(x, 117, 10).trimmed();
                t.seuNumero = campo(x, 38, 25).trimmed();
                // Bradesco's field ends in a check digit that may be a letter, so it is kept as
                // text; Itaú's has eight digits and no check digit. NossoNumeroSemDigito expects
                // this difference.
                t.nossoNumero = banco == 237 ? campo(x, 71, 12).trimmed() : SoDigitos(campo(x, 63, 8));
                t.vencimento = dataDe(x, 147, false);
                t.valorDocumento = valorDe(x, 153, 13);
                t.bancoCobrador = campo(x, 166, 3);
                t.agenciaCobradora = campo(x, 169, banco == 237 ? 5 : 4);
                t.despesa = valorDe(x, 176, 13);
                t.abatimento = valorDe(x, 228, 13);
                t.desconto = valorDe(x, 241, 13);
                t.valorPago = valorDe(x, 254, 13);
                t.juros = valorDe(x, 267, 13);
                // This layout is read with a single amount for the payment, so both members get
                // the same value.
                t.valorRecebido = t.valorPago;
                t.dataCredito = dataDe(x, 296, false);
                const QString motivos = banco == 237 ? campo(x, 319, 10) : campo(x, 378, 8);
                // Two characters per reason: five reasons fit in Bradesco's ten positions and four
                // in Itaú's eight. The condition keeps a lone last character from being read as a
                // reason.
                for (int i = 0; i + 1 < motivos.size(); i += 2) {
                    const QString m = motivos.mid(i, 2).trimmed();
                    if (!m.isEmpty() && m != u"00")
                        t.motivos << m;
                }
                a.titulos << t;
            }
        } catch (const CampoIlegivel &e) {
            a.ilegiveis << LinhaIlegivel{lx.numero, e.motivo};
        }
    }
    return a;
}

} // namespace

QString DescricaoOcorrencia(int tipo)
{
    // Both readers store this text with the title. The default branch gives unknown types a
    // description too, so the text is not empty.
    switch (tipo) {
    case ocorrencia::BaixadoInstAgencia: return QStringLiteral("Baixado conforme instruções da agência");
    case ocorrencia::BaixadoViaArquivo: return QStringLiteral("Baixado via arquivo");
    case ocorrencia::BaixaSimples: return QStringLiteral("Baixa simples");
    case ocorrencia::DebitoTarifas: return QStringLiteral("Débito de tarifas/custas");
    case ocorrencia::Liquidado: return QStringLiteral("Liquidação normal");
    case ocorrencia::LiquidadoAposBaixaOuNaoRegistro: return QStringLiteral("Liquidação após baixa ou título não registrado");
    case ocorrencia::RegistroConfirmado: return QStringLiteral("Entrada confirmada");
    case ocorrencia::RegistroRecusado: return QStringLiteral("Entrada rejeitada");
    default: return QStringLiteral("Ocorrência não prevista");
    }
}

bool CnabDisponivel(int banco, LayoutCnab layout)
{
    // only the banks whose own positions are written here
    static const QList<int> c240{1, 33, 756};
    // The gate for writing and reading alike. A bank added here must also be handled by the
    // writers and readers, whose branches assume just these numbers.
    return layout == LayoutCnab::C240 ? c240.contains(banco) : (banco == 237 || banco == 341);
}

QVector<InstrucaoCnab> InstrucoesCnab(int banco)
{
    // Descriptions hold accents and so are decoded as UTF-8, while the codes are plain digits.
    auto i = [](const char *codigo, const char *descricao) {
        return InstrucaoCnab{QString::fromLatin1(codigo), QString::fromUtf8(descricao)};
    };
    switch (banco) {
    case 237:
        // with "06" the second instruction carries the days before the protest
        return {i("00", "Sem instrução"), i("05", "Protesto falimentar"), i("06", "Protestar"), i("18", "Decurso de prazo")};
    case 341:
        // Code "09" is the one that makes remessa400 write the days before the protest for this
        // bank.
        return {i("00", "Sem instrução"), i("05", "Receber conforme instruções no próprio título"), i("09", "Protestar"),
                i("10", "Não protestar")};
    default:
        return {};
    }
}

QByteArray GerarRemessa(int banco, LayoutCnab layout, const Empresa &empresa, int numeroRemessa, const QDateTime &geracao,
                        const QVector<TituloRemessa> &titulos)
{
    // Checked first, because the writers do not test the bank themselves. Any ErroBoleto raised
    // here or by a writer leaves no partial file, as the bytes are returned at the very end.
    if (!CnabDisponivel(banco, layout))
        throw ErroBoleto(QStringLiteral("Layout %1 do banco %2 não disponível nesta versão.")
                             .arg(layout == LayoutCnab::C240 ? SCnab("CNAB 240") : SCnab("CNAB 400"))
                             .arg(banco, 3, 10, QLatin1Char('0'))
                             .toStdString());
    if (layout == LayoutCnab::C240)
        return banco == 33 ? remessa240Santander(empresa, numeroRemessa, geracao, titulos)
                           : remessa240(banco, empresa, numeroRemessa, geracao, titulos);
    return remessa400(banco, empresa, numeroRemessa, geracao, titulos);
}

QString NomeArquivoRemessa(int banco, LayoutCnab layout, int numero, const QDate &data)
{
    // The last two digits of the number serve as the sequence: number 105 on 7 March gives
    // CB070305.REM.
    if (layout == LayoutCnab::C400 && banco == 237)   // CBDDMMSS.REM (day, month, sequence of the day)
        return QStringLiteral("CB%1%2.REM").arg(data.toString(SCnab("ddMM"))).arg(numero % 100, 2, 10, QLatin1Char('0'));
    // Bank, date and number have fixed widths, so names sort by bank and then by date:
    // 001_20240307_000012.REM.
    return QStringLiteral("%1_%2_%3.REM")
        .arg(banco, 3, 10, QLatin1Char('0'))
        .arg(data.toString(SCnab("yyyyMMdd")))
        .arg(numero, 6, 10, QLatin1Char('0'));
}

ArquivoRetorno LerRetorno(int banco, LayoutCnab layout, const QByteArray &conteudo)
{
    if (!CnabDisponivel(banco, layout))
        throw ErroBoleto(QStringLiteral("Layout de retorno do banco %1 não disponível nesta versão.").arg(banco, 3, 10, QLatin1Char('0')).toStdString());
    QVector<LinhaArquivo> l;
    // The layout comes from the caller, not from the file's content; a file of the other layout is
    // left for the readers' header tests to refuse.
    const int tam = layout == LayoutCnab::C240 ? 240 : 400;
    int numero = 0;
    for (const QByteArray &b : conteudo.split('\n')) {
        // Counted before blank lines are skipped, so the number agrees with the file as received.
        ++numero;
        QString x = QString::fromLatin1(b);
        // Splitting at the line feed leaves the carriage return behind, and it would make a full
        // record one character too long.
        while (x.endsWith(u'\r'))
            x.chop(1);
        // This also drops the empty piece after the last line break.
        if (x.trimmed().isEmpty())
            continue;
        // Gives back the trailing blanks that a line may have lost, so the readers can use fixed
        // positions. Longer lines are not cut; the readers list them as unreadable.
        if (x.size() < tam)
            x = x.leftJustified(tam, u' ');
        l << LinhaArquivo{numero, x};
    }
    return layout == LayoutCnab::C240 ? retorno240(banco, l) : retorno400(banco, l);
}

QString NossoNumeroSemDigito(int banco, LayoutCnab layout, const QString &nn)
{
    QString d = SoDigitos(nn);
    // Two forms come without a check digit: Itaú's in CNAB 400 and the 17-digit number of bank 1.
    // Taking a digit off those would change the number itself.
    const bool comDigito = !(layout == LayoutCnab::C400 && banco == 341) && !(banco == 1 && d.size() == 17);
    // The last character is cut from the text before the digits are filtered. With "00000000002P"
    // the filter alone would already drop the P, and a further cut would take the final 2.
    if (comDigito && banco == 237 && layout == LayoutCnab::C400)
        d = SoDigitos(nn.trimmed().left(nn.trimmed().size() - 1));
    else if (comDigito && !d.isEmpty())
        d.chop(1);
    // The 17 digits are the agreement followed by the title's own ten: 12345670000000042 gives
    // 0000000042.
    if (banco == 1 && d.size() >= 17)
        d = d.right(10);
    // Dropping the leading zeros lets numbers with different padding be compared, so the example
    // above ends as "42". A number made just of zeros becomes an empty string.
    while (d.startsWith(u'0'))
        d.remove(0, 1);
    return d;
}

} // namespace boleto
