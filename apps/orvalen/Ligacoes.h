#pragma once
// The back office's parts joined at start-up: the screens the menu opens, the fiscal settings
// of the NFC-e queue, the undo of card transactions left pending, the PIX and card hooks.

class TDados;
class TdmNFe;
class TDMEstoque;

void LigarPartesDoOrvalen(TDados &dados, TdmNFe &dmNFe, TDMEstoque &estoque);
