#pragma once
// The guarded commands of the sale screen's item grid and footer: the product register opened
// from an item (always a supervisor unless one is logged in) and the cash supply (a supervisor
// when the company asks for one).

#include <QString>
#include <functional>

class TDados;

namespace vuk {

// The product register on one product; true when it was shown. The product register fills
// it; until then the command says it is not installed.
extern std::function<bool(int produto)> AbrirCadastroProduto;

class TGuardasVuk {
public:
    explicit TGuardasVuk(TDados &dados);
    // A supervisor for the reason; true when released.
    std::function<bool(const QString &motivo)> Autorizar;

    // Double click on the item grid: true when the register was opened.
    bool DBGridPDblClick(int produto, bool temItens);
    // The cash supply: true when it may open.
    bool BtnSuprimentoClick();

private:
    TDados &dados_;
};

} // namespace vuk
