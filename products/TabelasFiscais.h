#pragma once
// Lists of valid tax codes and the normalisation of a code typed by a user. Pure functions:
// no database, no state; safe from any thread.

#include <QString>
#include <QStringList>

namespace fiscal {

// The ICMS CSTs of the normal regime, the Simples Nacional CSOSNs and the PIS/COFINS output
// CSTs without tax, in their official order.
const QStringList &ListaCSTICMS();
const QStringList &ListaCSOSN();
const QStringList &ListaCSTPisCofinsSemTributacao();

// Removes the dots, trims, and keeps the last n characters of a longer code
// ("0.60", 2 -> "60"; "0102", 3 -> "102").
QString NormalizarCodigoFiscal(const QString &codigo, int n);
bool CSTICMSValido(const QString &codigo);
bool CSOSNValido(const QString &codigo);
bool CSTPisCofinsSemTributacao(const QString &codigo);
// The goods origin digit of a three-digit CST ("060" -> "0"); shorter codes give "".
QString OrigemDoCST(const QString &codigo);

} // namespace fiscal
