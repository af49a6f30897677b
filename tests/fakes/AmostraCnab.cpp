/*
 * Builds bank return files in memory as fixed-width records. Each record starts as a line of
 * blanks, chained setters overwrite fields at 1-based positions, and the finished lines are joined
 * into Latin-1 bytes. Both layouts write a header, the records of each title and a trailer, with a
 * running counter that supplies the sequence numbers and, in the 240 layout, the trailer totals.
 */
#include "AmostraCnab.h"

#include <QStringList>

namespace fakes {

namespace {

struct Linha {
    explicit Linha(int n) : l(n, u' ') {}
    // Text field: cut on the right or padded with blanks to exactly tam characters, so the record
    // keeps its length and later fields their positions.
    Linha &a(int pos, int tam, const QString &v)
    {
        l.replace(pos - 1, tam, v.left(tam).leftJustified(tam, u' '));
        return *this;
    }
    // Number field: zeros on the left, and a value that is too long loses its leading digits.
    // "1234" in 5 places becomes "01234".
    Linha &n(int pos, int tam, const QString &v)
    {
        l.replace(pos - 1, tam, v.right(tam).rightJustified(tam, u'0'));
        return *this;
    }
    // Amount without a decimal point: "150.75" in 13 places becomes "0000000015075", and "150"
    // counts as "150.00". Decimals beyond the second are cut, not rounded.
    Linha &v(int pos, int tam, const QString &valor)
    {
        QString c = valor;
        if (!c.contains(u'.'))
            c += QStringLiteral(".00");
        const QString inteiro = c.section(u'.', 0, 0), fr = c.section(u'.', 1).leftJustified(2, u'0').left(2);
        return n(pos, tam, inteiro + fr);
    }
    QString l;
};

// The last record also ends in CRLF.
QByteArray juntar(const QStringList &l) { return (l.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLatin1(); }

} // namespace

QByteArray RetornoCnab400(int banco, int numero, const QDate &data, const QVector<TituloAmostra> &titulos)
{
    QStringList l;
    Linha h(400);
    h.a(1, 1, "0").a(2, 1, "2").a(3, 7, "RETORNO").a(10, 2, "01").a(12, 15, "COBRANCA").n(77, 3, QString::number(banco))
        .a(80, 15, banco == 237 ? "BRADESCO" : "BANCO ITAU SA").a(95, 6, data.toString("ddMMyy")).n(109, 5, QString::number(numero))
        .n(395, 6, "1");
    l << h.l;
    // The header is record 1, so the first title gets 2 and the trailer the number of titles plus
    // 2.
    int seq = 1;
    for (const TituloAmostra &t : titulos) {
        Linha d(400);
        d.a(1, 1, "1").n(2, 2, "02").n(4, 14, "12345678000190").a(38, 25, t.documento);
        // Bank 237 has its number as 12 digits at 71; the other layout repeats 8 digits at 63 and
        // 86.
        if (banco == 237)
            d.a(71, 12, t.nossoNumero.rightJustified(12, u'0'));
        else
            d.n(63, 8, t.nossoNumero).n(86, 8, t.nossoNumero);
        d.a(109, 2, t.ocorrencia).a(111, 6, t.data.toString("ddMMyy")).a(117, 10, t.documento).a(147, 6, t.data.toString("ddMMyy"))
            .v(153, 13, t.valor).n(166, 3, QString::number(banco)).n(169, 4, "1234").v(176, 13, "1.50").v(241, 13, t.desconto)
            .v(254, 13, t.pago.isEmpty() ? "0" : t.pago).v(267, 13, t.juros).a(296, 6, t.data.addDays(1).toString("ddMMyy"))
            .n(395, 6, QString::number(++seq));
        l << d.l;
    }
    Linha tr(400);
    tr.a(1, 1, "9").a(2, 1, "2").n(395, 6, QString::number(++seq));
    l << tr.l;
    return juntar(l);
}

QByteArray RetornoCnab240(int banco, int numero, const QDate &data, const QVector<TituloAmostra> &titulos)
{
    const QString b = QString::number(banco).rightJustified(3, u'0');
    QStringList l;
    Linha h(240);
    h.a(1, 3, b).n(4, 4, "0").a(8, 1, "0").a(143, 1, "2").a(144, 8, data.toString("ddMMyyyy")).n(158, 6, QString::number(numero));
    l << h.l;
    Linha hl(240);
    hl.a(1, 3, b).n(4, 4, "1").a(8, 1, "1").a(9, 1, "T");
    l << hl.l;
    int seq = 0;
    for (const TituloAmostra &t : titulos) {
        Linha s(240);
        s.a(1, 3, b).n(4, 4, "1").a(8, 1, "3").n(9, 5, QString::number(++seq)).a(14, 1, "T").a(16, 2, t.ocorrencia);
        // For bank 756, ten digits and the fixed "01014" make 15 characters; a() fills the
        // remaining five with blanks.
        if (banco == 756)
            s.a(38, 20, t.nossoNumero.right(10).rightJustified(10, u'0') + "01014");
        else
            s.a(38, 20, t.nossoNumero);
        s.a(59, 15, t.documento).a(74, 8, t.data.toString("ddMMyyyy")).v(82, 15, t.valor).n(97, 3, b).n(100, 5, "1234")
            .v(199, 15, "1.50");
        l << s.l;
        Linha u(240);
        u.a(1, 3, b).n(4, 4, "1").a(8, 1, "3").n(9, 5, QString::number(++seq)).a(14, 1, "U").a(16, 2, t.ocorrencia)
            .v(18, 15, t.juros).v(33, 15, t.desconto).v(78, 15, t.pago.isEmpty() ? "0" : t.pago)
            .v(93, 15, t.pago.isEmpty() ? "0" : t.pago).a(138, 8, t.data.toString("ddMMyyyy"))
            .a(146, 8, t.data.addDays(1).toString("ddMMyyyy"));
        l << u.l;
    }
    Linha tl(240);
    // Adds the batch header and trailer to the segments; the file trailer below also counts its
    // own pair. One title gives 2 segments, so 4 and 6.
    tl.a(1, 3, b).n(4, 4, "1").a(8, 1, "5").n(18, 6, QString::number(seq + 2));
    l << tl.l;
    Linha ta(240);
    ta.a(1, 3, b).n(4, 4, "9999").a(8, 1, "9").n(18, 6, "1").n(24, 6, QString::number(seq + 4));
    l << ta.l;
    return juntar(l);
}

} // namespace fakes
