#pragma once
// The product list's item model: it knows how many rows the list has and reads only the window
// of rows the view asks for, a page at a time, with ROWS ranges over the ordered statement
// (the reverse order for the second half, so the last product is as near as the first). A
// "qualquer parte" description search walks the checkout's in-memory copy of the descriptions
// instead of a LIKE over the whole table, and reads each page's rows by their codes under the
// list's own conditions. A typed "%" or "_" still goes through the SQL.

#include "catalogue/ListaProdutos.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

namespace vuk {
class TIndiceDescricoesVuk;
}

namespace lista_produtos {

class TModeloListaProdutos : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TModeloListaProdutos(db::Connection &c, QObject *parent = nullptr);
    ~TModeloListaProdutos() override;

    // Rows per read, and how many pages stay in memory.
    int TamanhoPagina = 100;
    int PaginasGuardadas = 12;

    // Runs the list's statement: the first page, and the row count when it is cheap (the
    // 500-row cut, the in-memory walk, a result of one page). A search of many rows is counted
    // by Contar, which the screen runs right after the first rows are painted (and a view that
    // scrolls past the first page asks for through fetchMore).
    void Definir(const TComandoLista &cmd, const TFiltroLista &f);
    bool ContagemPendente() const { return FContagemPendente; }
    void Contar();
    void Limpar();
    // Whether the last Definir walked the in-memory descriptions.
    bool PelaMemoria() const { return FPelaMemoria; }
    // Pages read from the database since Definir (tests and the benchmark look at it).
    int PaginasLidas() const { return FPaginasLidas; }

    QVariant Valor(int linha, const QString &campo) const;
    // Reads row `linha` again from the database (its page is read afresh) and tells the view:
    // a change made by another screen (a manual stock movement) shows without a new search.
    void AtualizarLinha(int linha);
    int Coluna(const QString &campo) const;
    QString Campo(int coluna) const { return FCampos.value(coluna); }
    void DefinirTitulo(const QString &campo, const QString &titulo);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &parent = {}) const override;
    void fetchMore(const QModelIndex &parent = {}) override;

private:
    using Linha = std::vector<QVariant>;
    const Linha *linha(int r) const;
    std::vector<Linha> lerPagina(int pagina) const;
    std::vector<Linha> lerPorSql(int inicio, int n) const;
    std::vector<Linha> lerPorCodigos(int inicio, int n) const;
    bool codigosPorParte(const TFiltroLista &f);

    db::Connection &FConexao;
    TComandoLista FCmd;
    QStringList FCampos;
    QHash<QString, QString> FTitulos;
    int FTotal = 0;
    bool FPelaMemoria = false;
    bool FContagemPendente = false;
    std::vector<int> FCodigos;
    mutable std::unordered_map<int, std::vector<Linha>> FPaginas;
    mutable std::list<int> FUso;
    mutable int FPaginasLidas = 0;
    std::shared_ptr<vuk::TIndiceDescricoesVuk> FIndice;
};

} // namespace lista_produtos
