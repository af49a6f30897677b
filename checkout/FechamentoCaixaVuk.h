#pragma once
// Closing the till from the sale screen: the confirmation, the held sales left behind, the
// cash summary in closing mode and, only when the summary posted the closing, the release of
// the till.
#include "platform/db/Database.h"

#include <functional>

class TDados;

namespace vuk {

class TResumoCaixa;
class TVendaVuk;

class TFechamentoCaixaVuk {
public:
    TFechamentoCaixaVuk(TDados &dados, TVendaVuk &venda);

    // Shows the summary of the batch in closing mode (modal); answers whether "Finalizar"
    // posted the closing there (TResumoCaixa::PodeFecharCaixa). Set by the screen.
    std::function<bool(TResumoCaixa &)> MostrarResumo;

    // Runs inside the closing's transaction before it commits (tests make it fail there).
    std::function<void(db::Transaction &)> AntesDeGravar;

    // True when the till was released (the screen then closes).
    bool Fechar();

private:
    TDados &dados_;
    TVendaVuk &venda_;
};

} // namespace vuk
