// The incidence table of the operation indicators and its routines.
#include "services/nfse/RegrasNFSe.h"

#include <QHash>

namespace nfse {

namespace {

// Maps each indicator, as a number, to its place of incidence; built once on first use. A code
// must stand in one group only, since a later insert of the same key would replace the earlier
// one.
const QHash<int, int> &tabela()
{
    static const QHash<int, int> t = [] {
        QHash<int, int> h;
        // The keys drop the leading zero of the six digits: "050101" is 50101. Written with the
        // zero, C++ would read the literal as octal.
        for (int c : {10101, 30101, 50101, 130101})
            h.insert(c, incPrestador);
        for (int c : {10103, 10106, 10201, 10202, 30103, 50103, 90102, 100101, 100102, 100201, 100301, 100302, 100401, 100501,
                      100502, 100601, 110201, 120101, 130201})
            h.insert(c, incTomador);
        for (int c : {10102, 10104, 10105, 20101, 20201, 20202, 20301, 20401, 30102, 30104, 40101, 50102, 50104, 50201, 60101,
                      70101, 70102, 80101, 90101, 110101})
            h.insert(c, incLocalPrestacao);
        return h;
    }();
    return t;
}

// Chooses the municipality for both public routines, so code and name cannot disagree. oTipo keeps
// the table's answer even when the code falls back: a taker type with aTomador 0 and aPrestador 10
// returns 10 with oTipo still incTomador.
int escolhido(const QString &aCIndOp, int aPrestador, int aTomador, int aLocal, int &oTipo)
{
    if (!LocalIncidenciaPorCodigo(aCIndOp, oTipo))
        oTipo = incPrestador;
    const int c = oTipo == incTomador ? aTomador : oTipo == incLocalPrestacao ? aLocal : aPrestador;
    return c > 0 ? c : aPrestador;
}

} // namespace

bool LocalIncidenciaPorCodigo(const QString &aCIndOp, int &oTipo)
{
    // Set before the checks, so each early return leaves the provider as the type.
    oTipo = incPrestador;
    const QString t = aCIndOp.trimmed();
    if (t.size() != 6)
        return false;
    // toInt alone would accept a sign: "+50101" has six characters and would pass as 50101.
    for (QChar ch : t)
        if (ch < u'0' || ch > u'9')
            return false;
    const auto it = tabela().constFind(t.toInt());
    if (it == tabela().constEnd())
        return false;
    oTipo = it.value();
    return true;
}

int MunicipioIncidencia(const QString &aCIndOp, int aPrestador, int aTomador, int aLocal)
{
    int tipo = 0;
    return escolhido(aCIndOp, aPrestador, aTomador, aLocal, tipo);
}

void NomeMunicipioIncidencia(const QString &aCIndOp, int aPrestador, int aTomador, int aLocal, const QString &aNomePrestador,
                             const QString &aNomeTomador, const QString &aNomeLocal, QString &oNome)
{
    int tipo = 0;
    const int c = escolhido(aCIndOp, aPrestador, aTomador, aLocal, tipo);
    // Comparing the codes detects the fallback: if the taker's code was 0 and the provider's was
    // used, c differs from aTomador and the provider's name is taken.
    if (tipo == incTomador && c == aTomador)
        oNome = aNomeTomador;
    else if (tipo == incLocalPrestacao && c == aLocal)
        oNome = aNomeLocal;
    else
        oNome = aNomePrestador;
    oNome = oNome.trimmed().left(100);
}

QString RotuloIncidencia(int aTipo)
{
    switch (aTipo) {
    case incTomador: return QStringLiteral("tomador");
    case incLocalPrestacao: return QStringLiteral("local da prestacao");
    default: return QStringLiteral("prestador");
    }
}

} // namespace nfse
