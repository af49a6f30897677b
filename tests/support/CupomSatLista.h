#pragma once
// The SAT list's tests and bench hand it the checkout's coupon of a sale as the back office does
// at start-up (sat::LigarCupomSatNaLista), for the life of the object; after it the list has none.

namespace teste {

class CupomSatNaLista {
public:
    CupomSatNaLista();
    ~CupomSatNaLista();
    CupomSatNaLista(const CupomSatNaLista &) = delete;
    CupomSatNaLista &operator=(const CupomSatNaLista &) = delete;
};

} // namespace teste
