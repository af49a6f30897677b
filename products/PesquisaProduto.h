#pragma once
// The product search of the product search dialog: by code (the primary key), by the start of the
// barcode (first 19 characters) or by part of the description (first 98), at most 500 rows (200 of
// the whole list when nothing is typed), and the status line the dialog shows.

#include "platform/db/Database.h"

#include <QString>
#include <QVector>

namespace vuk {
class TIndiceDescricoesVuk;
}

namespace produtos {

enum TCampoPesquisa { cpCodigo = 0, cpCodBarras = 1, cpDescricao = 2 };

struct TLinhaPesquisa {
    int Codigo = 0;
    QString CodBarra, Descricao;
    int Grupo = 0;
    db::Decimal Preco;
};

struct TResultadoPesquisa {
    QVector<TLinhaPesquisa> Linhas;
    QString Status;
};

// Digits only of a text (the code search keeps them when switched to).
QString SoDigitosDe(const QString &texto);
// Runs one search; a database failure gives the status "Não foi possível pesquisar. Veja o log de
// Produtos." and no rows. With the descriptions held in memory (the checkout's index, kept alive by
// the caller) a description search walks them for the company's products instead of scanning the table.
TResultadoPesquisa PesquisarProdutos(db::Connection &c, int campo, const QString &texto,
                                     vuk::TIndiceDescricoesVuk *indice = nullptr, int empresa = 0);

} // namespace produtos
