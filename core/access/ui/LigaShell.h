#pragma once
// Binds the window shell (ui/shell) to the data module: the shell reads and writes its visual
// settings on the data module's connection, for the company of its company query and the
// logged-in user. Each program calls it once, right after creating the data module.

class TDados;

void LigarShellAoDados(TDados &dados);
