#pragma once
// Where the IBS and CBS of a service invoice fall, by the operation indicator (cIndOp, 6 digits):
// at the provider's municipality (0), at the taker's (1) or at the place of performance (2).

#include <QString>

namespace nfse {

enum TIncidencia { incPrestador = 0, incTomador = 1, incLocalPrestacao = 2 };

// True when the indicator (trimmed, exactly 6 digits) is in the table; oTipo is 0 whenever false.
bool LocalIncidenciaPorCodigo(const QString &aCIndOp, int &oTipo);
// The IBGE code where the taxes fall; a chosen code of 0 or less falls back to the provider's.
int MunicipioIncidencia(const QString &aCIndOp, int aPrestador, int aTomador, int aLocal);
// The name of the municipality MunicipioIncidencia chooses (trimmed, at most 100 characters).
void NomeMunicipioIncidencia(const QString &aCIndOp, int aPrestador, int aTomador, int aLocal, const QString &aNomePrestador,
                             const QString &aNomeTomador, const QString &aNomeLocal, QString &oNome);
// "prestador" (0 and any other value), "tomador" (1), "local da prestacao" (2).
QString RotuloIncidencia(int aTipo);

} // namespace nfse
