#pragma once
// Rows of the status table (kept apart from the routines: it is long and only data).

#include "fiscal/nfce/TradutorRetornoSEFAZ.h"

namespace retornosefaz {

struct LinhaCStat {
    int cStat;
    const char *titulo;
    const char *descricao;   // 225 adds the authority's own text after it
    const char *acao;
    TSeveridadeSEFAZ severidade;
    bool retry;
};

extern const LinhaCStat kTabelaCStat[];
extern const int kQuantidadeCStat;

} // namespace retornosefaz
