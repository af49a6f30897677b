#pragma once
// The CFOP register: the list by code or by name, the checks before a save and the save.

#include "platform/db/Database.h"

#include <QVector>
#include <optional>

namespace produtos {

struct LinhaCFOP {
    QString codigo, descricao;
    QString tipo = QStringLiteral("S");     // E entry, S exit
    QString operacao = QStringLiteral("I"); // I inside the state, E outside
    QString movEs = QStringLiteral("S"), ativo = QStringLiteral("S"), naoOnerosa = QStringLiteral("N"),
            indExcIbsCbs = QStringLiteral("N");
};

struct FiltroCFOP {
    bool porDescricao = false;   // search and order by the name; by the code otherwise
    QString busca;               // a code (whole number) or the beginning of the name
    bool porParte = false;       // the name may contain the text anywhere (the company's PESQUISA_POR_PARTE)
    int situacao = 0;            // 0 all, 1 active, 2 inactive
    bool decrescente = false;
};

// The rows with a code above 0. A code search text that is not a whole number of at most 4
// digits finds nothing.
QVector<LinhaCFOP> ListarCFOP(db::Connection &c, const FiltroCFOP &f);

struct RecusaCFOP {
    QString titulo, texto;
    bool noCodigo = true; // the field to focus: the code, else the name
};
// Why a save is refused (new code empty, 0, not of 4 digits or already registered; empty name),
// or nothing.
std::optional<RecusaCFOP> ValidarCFOP(db::Connection &c, bool inserindo, const QString &codigo, const QString &descricao);
// Inserts or updates the row and commits.
void GravarCFOP(db::Connection &c, const LinhaCFOP &l, bool inserindo);

} // namespace produtos
