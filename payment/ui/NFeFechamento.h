#pragma once
// "NF-e Online" of the closing window's outcome page: on a till, the sale becomes an NF-e
// (model 55) draft that the NF-e editor shows for review; the sale is finished when the editor
// leaves the note issued.

class TDados;
class TfrmFechaVenda;

namespace fechamento {

// The whole action on the window's sale (the button's handler).
void EmitirNFeDaVenda(TDados &dados, TfrmFechaVenda &f);
// Gives the window's "NF-e" button this action.
void InstalarNFeNoFechamento(TDados &dados);

} // namespace fechamento
