#pragma once
// Small shared routines: program folder and version, document digits, repair
// of mis-decoded text and the live check of a fiscal justification.

#include "EstadoCampo.h"

#include <QString>

QString PastaDoExecutavel();
QString GetExeVersao(const QString &arquivo, bool completa, bool semPontos);
QString LimparDocumento(const QString &doc);
QString CorrigirTextoUtf8(const QString &texto);
TEstadoCampo EstadoDaJustificativaFiscal(const QString &texto);
