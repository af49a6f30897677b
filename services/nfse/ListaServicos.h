#pragma once
// The service list of the service-tax law (NFSE_LCP): the filtered list, the checks of a new or
// changed entry, saving and the printed list. No widgets.

#include "platform/db/Database.h"
#include "platform/reports/Relatorio.h"

#include <QString>
#include <QVariantHash>

namespace nfse {

struct TFiltroLCP {
    QString texto;       // the search field (blank: everything)
    int idx = 0;         // 0 code, 1 description: the search and order column
    bool desc = false;   // order direction
};
// "select * from NFSE_LCP" with the condition and the order; the typed value is a parameter.
QString SqlLCP(const TFiltroLCP &f, QVariantHash &parametros);
relatorio::TTabela ListarLCP(db::Connection &c, const TFiltroLCP &f);

// The refusal of an entry, or an empty text. A new entry's code is typed: four digits, not yet
// in the list; the name must not be blank.
QString RecusaLCP(db::Connection &c, const QString &codigo, const QString &descricao, bool novo);
// Inserts or updates the entry and commits; raises std::runtime_error with the refusal.
void GravarLCP(db::Connection &c, const QString &codigo, const QString &descricao, bool ativo, bool novo);

// "RelLCP.xml" over "frxDBLCP" and "frxDBEmpresa".
relatorio::TRelatorio ImprimirLCP(db::Connection &c, int empresa, const QString &pastaRelatorios, const relatorio::TTabela &lista);

} // namespace nfse
