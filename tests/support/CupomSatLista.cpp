/*
 * Fills the SAT list's global coupon on construction; destruction empties it without restoring an
 * earlier value.
 */
#include "tests/support/CupomSatLista.h"

#include "fiscal/taxfiles/sat/AcoesSat.h"
#include "payment/sat/CupomSatLista.h"

namespace teste {

CupomSatNaLista::CupomSatNaLista() { sat::LigarCupomSatNaLista(); }

CupomSatNaLista::~CupomSatNaLista() { satlista::CupomDaLista = {}; }

} // namespace teste
