/*
 * Lists, checks and saves the rows of the CFOP table. Codes travel as text but are first read as a
 * number and sent back as plain digits, so spaces and leading zeros make no difference to a
 * search. GravarCFOP checks nothing by itself and would write an unreadable code as 0, so
 * ValidarCFOP has to accept the input first.
 */
#include "products/CadastroCFOP.h"

namespace produtos {

namespace {

// The 4-digit code of a text, or 0 when it is not a whole number of at most 4 digits.
int codigoDe(const QString &texto, bool *ok = nullptr)
{
    // Nine digits is the longest run that is sure to fit an int, so toInt cannot overflow. The
    // range is left to the callers: "12345" is accepted here and gives 12345, which ListarCFOP
    // then turns away with its own limit.
    const QString t = texto.trimmed();
    bool valido = !t.isEmpty() && t.size() <= 9;
    // QChar::isDigit also accepts digits of other scripts; the limit of 128 keeps the ASCII ones.
    for (const QChar ch : t)
        valido = valido && ch.isDigit() && ch.unicode() < 128;
    const int n = valido ? t.toInt() : 0;
    if (ok)
        *ok = valido;
    return n;
}

// Anything but an upper-case "S" becomes "N", an empty text included.
QString sn(const QString &s) { return s.trimmed() == QLatin1String("S") ? QStringLiteral("S") : QStringLiteral("N"); }

} // namespace

QVector<LinhaCFOP> ListarCFOP(db::Connection &c, const FiltroCFOP &f)
{
    // SIMILAR TO has to match the whole text, so empty, non-numeric and zero-led codes stay out.
    // The filters below start with AND and rely on this WHERE.
    QString onde = QStringLiteral("WHERE TRIM(CODIGO) SIMILAR TO '[1-9][0-9]*'");
    QVariantHash p;
    const QString busca = f.busca.trimmed();
    if (!busca.isEmpty()) {
        if (!f.porDescricao) {
            bool ok = false;
            const int n = codigoDe(busca, &ok);
            if (!ok || n > 9999)
                return {};
            onde += QStringLiteral(" AND CODIGO = :C");
            p.insert(QStringLiteral("C"), QString::number(n));
        } else {
            onde += QStringLiteral(" AND UPPER(DESCRICAO) LIKE :D");
            // With the text "venda" the pattern is "VENDA%", or "%VENDA%" when porParte is on.
            p.insert(QStringLiteral("D"), (f.porParte ? QStringLiteral("%") : QString()) + busca.toUpper() + QStringLiteral("%"));
        }
    }
    if (f.situacao == 1)
        onde += QStringLiteral(" AND ATIVO = 'S'");
    else if (f.situacao == 2)
        onde += QStringLiteral(" AND ATIVO = 'N'");
    // DESC applies just to the column before it, so it is repeated after each one; CODIGO settles
    // the order of equal names.
    const QString sentido = f.decrescente ? QStringLiteral(" DESC") : QString();
    const QString ordem = f.porDescricao ? QStringLiteral("DESCRICAO") + sentido + QStringLiteral(", CODIGO") + sentido
                                         : QStringLiteral("CODIGO") + sentido;
    db::Query q(c);
    q.exec(QStringLiteral("SELECT CODIGO, DESCRICAO, TIPO, OPERACAO, MOV_ES, ATIVO, NAO_ONEROSA, IND_EXC_IBSCBS FROM CFOP ")
               + onde + QStringLiteral(" ORDER BY ") + ordem,
           p);
    QVector<LinhaCFOP> linhas;
    while (q.next()) {
        LinhaCFOP l;
        l.codigo = q.field(0).asString().trimmed();
        l.descricao = q.field(1).asString();
        l.tipo = q.field(2).asString().trimmed();
        l.operacao = q.field(3).asString().trimmed();
        l.movEs = q.field(4).asString().trimmed();
        l.ativo = q.field(5).asString().trimmed();
        l.naoOnerosa = q.field(6).asString().trimmed();
        l.indExcIbsCbs = q.field(7).asString().trimmed();
        linhas.append(l);
    }
    return linhas;
}

std::optional<RecusaCFOP> ValidarCFOP(db::Connection &c, bool inserindo, const QString &codigo, const QString &descricao)
{
    if (inserindo) {
        bool ok = false;
        const int n = codigoDe(codigo, &ok);
        // "0000" reads as 0 and counts as not filled in; "0102" has four digits but is below 1000,
        // and "51a2" is no number, so both get the format message next.
        if (codigo.trimmed().isEmpty() || (ok && n <= 0))
            return RecusaCFOP{QStringLiteral("Falta preencher"), QStringLiteral("Digite o código do CFOP."), true};
        if (!ok || codigo.trimmed().size() != 4 || n < 1000)
            return RecusaCFOP{QStringLiteral("Código inválido"), QStringLiteral("O CFOP tem 4 dígitos, como 5102 ou 1101."), true};
        if (c.scalar(QStringLiteral("SELECT 1 FROM CFOP WHERE CODIGO = :C"), {{QStringLiteral("C"), QString::number(n)}}).isValid())
            return RecusaCFOP{QStringLiteral("Já existe"),
                              QStringLiteral("O CFOP %1 já está cadastrado. Use o F3 para alterá-lo.").arg(n), true};
    }
    if (descricao.trimmed().isEmpty())
        return RecusaCFOP{QStringLiteral("Falta preencher"), QStringLiteral("Digite o Descrição!"), false};
    return std::nullopt;
}

void GravarCFOP(db::Connection &c, const LinhaCFOP &l, bool inserindo)
{
    // Values outside the expected letters fall back to a default: TIPO to "S", OPERACAO to "I" and
    // the four flags to "N".
    const QVariantHash p{{QStringLiteral("C"), QString::number(codigoDe(l.codigo))},
                         {QStringLiteral("D"), l.descricao.trimmed()},
                         {QStringLiteral("T"), l.tipo == QLatin1String("E") ? QStringLiteral("E") : QStringLiteral("S")},
                         {QStringLiteral("O"), l.operacao == QLatin1String("E") ? QStringLiteral("E") : QStringLiteral("I")},
                         {QStringLiteral("M"), sn(l.movEs)},
                         {QStringLiteral("A"), sn(l.ativo)},
                         {QStringLiteral("N"), sn(l.naoOnerosa)},
                         {QStringLiteral("X"), sn(l.indExcIbsCbs)}};
    if (inserindo)
        c.execute(QStringLiteral("INSERT INTO CFOP (CODIGO, DESCRICAO, TIPO, OPERACAO, MOV_ES, ATIVO, NAO_ONEROSA, IND_EXC_IBSCBS) "
                                 "VALUES (:C, :D, :T, :O, :M, :A, :N, :X)"),
                  p);
    else
        c.execute(QStringLiteral("UPDATE CFOP SET DESCRICAO = :D, TIPO = :T, OPERACAO = :O, MOV_ES = :M, ATIVO = :A, "
                                 "NAO_ONEROSA = :N, IND_EXC_IBSCBS = :X WHERE CODIGO = :C"),
                  p);
    c.commit();
}

} // namespace produtos
