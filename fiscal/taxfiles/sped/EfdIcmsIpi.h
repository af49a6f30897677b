#pragma once
// The EFD ICMS/IPI file's blocks from a staged month (no widgets).

#include "platform/efd/ArquivoEfd.h"

#include <QString>

namespace db { class Connection; }

namespace sped {

struct TParametrosBloco0 {
    int CodSped = 0;        // the run whose staging rows are written
    int Empresa = 0;        // EMPRESA and SPED_CONFIG
    int Contador = 0;       // CONTADOR.CODIGO chosen on the screen (0: none)
    bool Substituto = false; // COD_FIN: "SUBSTITUTO" (1), otherwise "ORIGINAL" (0)
};

// Block 0 into the writer, whose DT_INI and DT_FIN hold the period: 0000, 0005, 0100, then one
// 0150 per staged participant (as imported), one 0190 per staged unit and, per staged product,
// one 0200 followed by one 0220 (factor 1) per other unit its staged items use.
void GeraBloco0(efd::TArquivoEfd &arquivo, db::Connection &c, const TParametrosBloco0 &p);

// Blanks, "(", ")", ",", "-", "." and "/" removed (CNPJ, CPF, IE, phones).
QString TextoLimpo(const QString &t);
// Accents removed (ç to c) and anything but printable ASCII turned into a blank.
QString TextoSimples(const QString &t);

} // namespace sped
