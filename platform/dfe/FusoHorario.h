#pragma once
// The time a fiscal document carries: the moment written in the zone of the issuer's state
// (dhEmi, dhSaiEnt, dhCont, dhEvento), whatever zone the machine runs in. Brazil keeps no
// daylight saving time; a zone missing from the machine's zone database is taken by its fixed
// offset.

#include "Documento.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

namespace dfe {

// The zone of a state by its letters ("SP", "AM"...) or its IBGE code (35, 13...). An unknown
// state: the machine's zone.
QTimeZone FusoDaUF(const QString &uf);
QTimeZone FusoDoCodigoUF(int cUF);
// The IANA name of the state's zone ("America/Sao_Paulo"); empty for an unknown state.
QString NomeFusoDaUF(const QString &uf);

// `instante` (any zone, or the machine's local time) in the state's zone, whole seconds.
QDateTime HoraNaUF(const QDateTime &instante, const QString &uf);
QDateTime HoraNoCodigoUF(const QDateTime &instante, int cUF);
// Now, in the state's zone.
QDateTime AgoraNaUF(const QString &uf);

// dhEmi, dhSaiEnt and dhCont of the document in the zone of its issuer's state (ide.cUF): what
// every writer of a document (NF-e, NFC-e) does before the key and the XML are made.
void HorasNaUFDoEmitente(Documento &doc);

} // namespace dfe
