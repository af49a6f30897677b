#pragma once
// The checkout's parts joined at start-up: each part declares what it calls of the others as a
// hook with a "not installed" default; here the installed parts fill them.

class TDados;
namespace vuk {
class TFrmVuk;
}

void LigarPartesDoVuk(TDados &dados);
// The sale screen's commands that open forms of neighbouring parts.
void LigarComandosDaTela(TDados &dados, vuk::TFrmVuk &tela);
