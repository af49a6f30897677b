#pragma once
// The coupon of a sale handed to the back office's SAT list (satlista::CupomDaLista of
// fiscal/taxfiles/sat/AcoesSat.h): sending a listed coupon again from the back office, and the
// extracts of a cancelled or reprinted one, through TCupomSat. The programs call it at start-up.

namespace sat {

void LigarCupomSatNaLista();

} // namespace sat
