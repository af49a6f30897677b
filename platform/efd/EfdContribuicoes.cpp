/*
 * Checks each register against the layout tables, adapts it to the period and hands it to the
 * shared writer, which formats the line at once. Two pieces of state steer the checks: the parent
 * kinds seen so far and whether the last C100 was cancelled. The layout is chosen from DT_INI
 * while a register is being added, so the dates must be set and IniciaGeracao called first;
 * changing DT_INI later does not rewrite lines already added. Saving empties the registers and
 * this state, so Conteudo has to be read before it.
 */
#include "platform/efd/EfdContribuicoes.h"

#include <QHash>

namespace efd {

namespace {

// Fields per register, REG counted (the 2019-on layout of M210 and M610).
const QHash<QString, int> &tabelaCampos()
{
    // Also the list of accepted registers: one that is not here is refused by Adicionar, and its
    // block must be one the writer knows. A new register that is a child needs its entry in
    // tabelaPais too.
    static const QHash<QString, int> t{
        {QStringLiteral("0000"), 14}, {QStringLiteral("0100"), 14}, {QStringLiteral("0110"), 5}, {QStringLiteral("0120"), 3},
        {QStringLiteral("0140"), 9},  {QStringLiteral("0150"), 13}, {QStringLiteral("0190"), 3}, {QStringLiteral("0200"), 12},
        {QStringLiteral("0500"), 9},  {QStringLiteral("0900"), 15}, {QStringLiteral("C010"), 3}, {QStringLiteral("C100"), 29},
        {QStringLiteral("C170"), 37}, {QStringLiteral("C175"), 18}, {QStringLiteral("F010"), 2}, {QStringLiteral("F500"), 16},
        {QStringLiteral("F550"), 16}, {QStringLiteral("M100"), 15}, {QStringLiteral("M105"), 10}, {QStringLiteral("M200"), 13},
        {QStringLiteral("M205"), 4},  {QStringLiteral("M210"), 16}, {QStringLiteral("M400"), 5}, {QStringLiteral("M410"), 5},
        {QStringLiteral("M500"), 15}, {QStringLiteral("M505"), 10}, {QStringLiteral("M600"), 13}, {QStringLiteral("M605"), 4},
        {QStringLiteral("M610"), 16}, {QStringLiteral("M800"), 5},  {QStringLiteral("M810"), 5}, {QStringLiteral("1900"), 13},
    };
    return t;
}

const QHash<QString, QString> &tabelaPais()
{
    static const QHash<QString, QString> t{
        {QStringLiteral("0150"), QStringLiteral("0140")}, {QStringLiteral("0190"), QStringLiteral("0140")},
        {QStringLiteral("0200"), QStringLiteral("0140")}, {QStringLiteral("C100"), QStringLiteral("C010")},
        {QStringLiteral("C170"), QStringLiteral("C100")}, {QStringLiteral("C175"), QStringLiteral("C100")},
        {QStringLiteral("F500"), QStringLiteral("F010")}, {QStringLiteral("F550"), QStringLiteral("F010")},
        {QStringLiteral("M105"), QStringLiteral("M100")}, {QStringLiteral("M205"), QStringLiteral("M200")},
        {QStringLiteral("M210"), QStringLiteral("M200")}, {QStringLiteral("M410"), QStringLiteral("M400")},
        {QStringLiteral("M505"), QStringLiteral("M500")}, {QStringLiteral("M605"), QStringLiteral("M600")},
        {QStringLiteral("M610"), QStringLiteral("M600")}, {QStringLiteral("M810"), QStringLiteral("M800")},
    };
    return t;
}

// An invalid date counts as the current layout, not the earlier one.
bool antesDe2019(const QDate &inicio) { return inicio.isValid() && inicio < QDate(2019, 1, 1); }

} // namespace

TEfdContribuicoes::TEfdContribuicoes() : arquivo_(TArquivoEfd::BlocosContribuicoes()) {}

void TEfdContribuicoes::IniciaGeracao()
{
    // Both dates are checked before anything is cleared, so a refused start leaves the earlier
    // registers in place.
    if (!DT_INI.isValid())
        throw EArquivoEfd(QStringLiteral("Informe a data inicial das informações contidas no arquivo!"));
    if (!DT_FIN.isValid())
        throw EArquivoEfd(QStringLiteral("Informe a data final das informações contidas no arquivo!"));
    arquivo_.Limpar();
    pais_.clear();
    c100Cancelado_ = false;
}

// Gives the count as written, not as Adicionar takes it: for a 2018 period M210 is 13 here, yet
// Adicionar still expects 15 values after REG and drops three itself.
int TEfdContribuicoes::Campos(const QString &reg, const QDate &inicio)
{
    const QString r = reg.trimmed().toUpper();
    if ((r == u"M210" || r == u"M610") && antesDe2019(inicio))
        return 13;
    if (r == u"0110" && inicio.isValid() && inicio < QDate(2012, 7, 1))
        return 4;
    return tabelaCampos().value(r, 0);
}

void TEfdContribuicoes::Adicionar(const QString &reg, const QStringList &campos)
{
    const QString r = reg.trimmed().toUpper();
    if (!tabelaCampos().contains(r))
        throw EArquivoEfd(QStringLiteral("Registro %1 não pertence à EFD Contribuições.").arg(reg));
    // The caller's list leaves REG out, hence the + 1: C170 needs 36 values to make 37. The fixed
    // indexes used further down rely on this check. All the refusals come before any state
    // changes, so a refused register leaves the file as it was.
    if (campos.size() + 1 != tabelaCampos().value(r))
        throw EArquivoEfd(QStringLiteral("Registro %1 com %2 campos; o leiaute tem %3.")
                              .arg(r, QString::number(campos.size() + 1), QString::number(tabelaCampos().value(r))));
    const QString pai = tabelaPais().value(r);
    if (!pai.isEmpty() && !pais_.value(pai))
        throw EArquivoEfd(QStringLiteral("Registro %1 sem o registro %2 a que pertence.").arg(r, pai));
    if ((r == u"C170" || r == u"C175") && c100Cancelado_)
        throw EArquivoEfd(QStringLiteral("Documento cancelado, denegado ou inutilizado não tem registro %1.").arg(r));
    QStringList f = campos;
    if (r == u"C100") {
        // The list starts after REG, so index i is field i + 2 of the layout: f[4] is COD_SIT,
        // f[7] CHV_NFE and f[11] IND_PGTO.
        const QString sit = f[4].trimmed();
        c100Cancelado_ = sit == u"02" || sit == u"03" || sit == u"04" || sit == u"05";
        if (c100Cancelado_) {
            // REG, IND_OPER, IND_EMIT, COD_MOD, COD_SIT, SER, NUM_DOC and CHV_NFE only.
            for (int i = 0; i < f.size(); ++i)
                if (i == 2 || i >= 8)
                    f[i].clear();
            if (sit == u"05")
                f[7].clear();
        } else if (f[11].trimmed().isEmpty()) {
            f[11] = IndPgtoSemPagamento(DT_INI);
        }
    } else if (r == u"0110") {
        // Anything but "2" takes the second branch. With "2", the values 2, 1, 1, 9 go out as 2,
        // blank, 1, 9; with "1" the last one is blanked instead.
        const QString inc = f[0].trimmed();
        if (inc == u"2")
            f[1].clear();
        else
            f[3].clear();
        // Here the last field leaves the line altogether instead of going out blank, which gives
        // the 4 fields that Campos reports.
        if (DT_INI.isValid() && DT_INI < QDate(2012, 7, 1))
            f.removeLast();
    } else if ((r == u"M210" || r == u"M610") && antesDe2019(DT_INI)) {
        // Takes out indexes 3 to 5: 15 values become 12, and REG makes the 13 of Campos.
        f.remove(3, 3);   // the base adjustments and the adjusted base came in 2019
    } else if (r == u"C010") {
        c100Cancelado_ = false;
    }
    // A new parent starts its own children; its own parent's children are unaffected.
    pais_[r] = true;
    // The next C170 or C175 then needs a C100 of the new C010; without this it would be accepted
    // with no document above it.
    if (r == u"C010")
        pais_.remove(QStringLiteral("C100"));
    arquivo_.Adicionar(r, f);
}

void TEfdContribuicoes::SaveFileTXT()
{
    arquivo_.Pasta = Path;
    arquivo_.Arquivo = Arquivo;
    arquivo_.DT_INI = DT_INI;
    arquivo_.DT_FIN = DT_FIN;
    // Declared before the save so that its destructor also runs when the save throws. The writer
    // empties its registers either way, and parents still marked as seen would let a child into
    // the next file without one.
    struct Esvaziar {
        TEfdContribuicoes &a;
        ~Esvaziar()
        {
            a.pais_.clear();
            a.c100Cancelado_ = false;
        }
    } esvaziar{*this};
    arquivo_.SaveFileTXT();
}

QString TEfdContribuicoes::CodVer(const QDate &inicio)
{
    // Each limit is the first day of the next version: a period starting on 2018-05-31 gives
    // "003", one on 2018-06-01 "004".
    if (inicio < QDate(2012, 7, 1))
        return QStringLiteral("002");
    if (inicio < QDate(2018, 6, 1))
        return QStringLiteral("003");
    if (inicio < QDate(2019, 1, 1))
        return QStringLiteral("004");
    if (inicio < QDate(2020, 1, 1))
        return QStringLiteral("005");
    return QStringLiteral("006");
}

QString TEfdContribuicoes::IndPgtoSemPagamento(const QDate &inicio)
{
    return inicio.isValid() && inicio < QDate(2012, 7, 1) ? QStringLiteral("9") : QStringLiteral("2");
}

bool TEfdContribuicoes::CstPisCofinsValido(const QString &cst)
{
    const QString c = cst.trimmed();
    bool ok = false;
    const int n = c.toInt(&ok);
    // The size test demands the leading zero: "01" passes, "1" does not.
    if (!ok || c.size() != 2)
        return false;
    return (n >= 1 && n <= 9) || n == 49 || (n >= 50 && n <= 56) || (n >= 60 && n <= 67) || (n >= 70 && n <= 75) || n == 98 || n == 99;
}

} // namespace efd
