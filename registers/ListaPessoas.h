#pragma once
// The person list's selection (search by the sort column, kind, situation, order), its counts,
// the link checks before a delete and the delete itself, and the customer look-up's selection.
// Typed values always go to the queries as parameters.

#include <QString>
#include <QStringList>
#include <QVariantHash>
#include <optional>

class TDados;

namespace pessoas {

struct ColunaLista {
    const char *campo;
    const char *titulo;
    enum Busca { Codigo, Comeca, ComecaOuContem } busca;
};
// The grid's columns in their order (0 code, 1 name ...).
extern const ColunaLista kColunasLista[9];
extern const char *const kAbas[6];        // "Clientes" ... "Todos"
extern const char *const kSituacoes[3];   // "ATIVOS", "INATIVOS", "TOTAL"

struct FiltroLista {
    int coluna = 1;          // sort and search column
    bool crescente = true;
    int aba = 0;             // kind tab
    int situacao = 0;        // 0 active, 1 inactive, 2 all
    QString pesquisa;
    bool porParte = false;   // EMPRESA.PESQUISA_POR_PARTE = "S"
};

struct SelecaoSql {
    QString where;           // without the situation
    QString situacao;        // " AND ATIVO = 'S'" ...
    QString ordem;           // " ORDER BY ..."
    QVariantHash parametros;
    QString marca;           // the kind tab's column ("CLI" ...), empty for "Todos"
    bool comPesquisa = false;
};
SelecaoSql MontarSelecao(const FiltroLista &f);
// The list's select (the columns given) with every condition and the order.
QString SqlLista(const SelecaoSql &s, const QString &colunas = QStringLiteral("*"));

struct Contagens {
    bool ok = false;
    int total = 0, ativos = 0, inativos = 0;
};
// Without a search, the customers and everyone are counted without reading the rows that are
// active customers: all rows counted, less the others, read through the indexes of the kind
// and the situation, in one snapshot.
Contagens Contar(TDados &d, const SelecaoSql &s);
// "1 pessoa na lista", "12 pessoas na lista".
QString TextoQuantidade(int n);
// "#,##0" with the Brazilian mark.
QString FormatarContagem(int n);

bool PesquisaPorParte(TDados &d);

// The names of the tables that refer to the person, in the link table's order; a check that
// fails counts as a link (its table is named) and is logged.
QStringList Vinculos(TDados &d, int codigo);
// Del on the list: the question, the supervisor, the checks and the delete. True when deleted.
bool Excluir(TDados &d, int codigo);

// The look-up of people: active customers (or suppliers) of the company, the search by column
// (0 code, else contains).
enum class TipoPessoa { Cliente, Fornecedor };
QString SqlConsultaCliente(int coluna, const QString &pesquisa, QVariantHash &parametros, int empresa,
                           TipoPessoa tipo = TipoPessoa::Cliente);
extern const char *const kColunasConsulta[8][2];

} // namespace pessoas
