#pragma once
// The label print queue of a company ("Impressão de Etiquetas"): marks on products, the queue
// rows (ETIQUETA_IMPRESSAO, one label a row), clearing, and printing the queue with a layout on a
// label printer in one to three columns.
//
// The marks are the queue's own (ETIQUETA_MARCA, per company); PRODUTO.ETQ stays the bulk NCM
// screen's flag. Adding writes the rows and clears the marks it used in one transaction, so a
// failure leaves queue and marks as they were.

#include "catalogue/ModeloEtiqueta.h"

#include <QList>
#include <QString>

class TDados;

namespace etiquetas {

enum class TBuscaFila { Codigo, CodBarra, Descricao, Grupo };

struct TProdutoMarcavel {
    int Codigo = 0;
    QString Descricao, Referencia, CodBarra, Unidade, Localizacao, Grupo;
    db::Decimal PrVenda;
    bool Marcado = false;
};

struct TItemFila {
    int Codigo = 0, Produto = 0, Empresa = 0, Qtd = 1;
    QString Descricao, Unidade, Referencia, CodBarra, Localizacao, Grupo;
    db::Decimal PrVenda, PrecoAtacado;
};

// The printed text of a queue column named by a field's CAMPO: decimal columns as
// "R$ 1.234,50", the others as they are. Raises EEtiqueta for a name that is no column.
QString ValorDoCampo(const TItemFila &item, const QString &campo);

// Draws one entry in column k (0, 1, 2) of the layout.
void DesenhaItemFila(TImpressoraEtiqueta &p, const TModeloEtiqueta &m, const TItemFila &item, int coluna);

class TFilaEtiquetas {
public:
    TFilaEtiquetas(TDados &dados, int empresa);

    // The company's products with their marks; `texto` filters the search column (a code must
    // be a number, the others match the start), ordered by that column.
    QList<TProdutoMarcavel> Produtos(TBuscaFila coluna, const QString &texto, bool descendente = false);
    // The company's queue, with the product's data, filtered and ordered the same way.
    QList<TItemFila> Fila(TBuscaFila coluna = TBuscaFila::Codigo, const QString &texto = QString(), bool descendente = false);

    // Marks or unmarks products (committed at once, all in one transaction).
    void Marcar(const QList<int> &produtos, bool marcado);
    // Adds the marked products, N rows of QTD 1 each (N = the quantity, 1 when it is not a
    // number), and unmarks them, in one transaction. A blank quantity raises EEtiqueta
    // "Informe a quantidade". Returns the rows added.
    int Adicionar(const QString &quantidade);
    // Removes the company's queue rows (committed); returns how many.
    int Limpar();

    // Prints `itens` with the layout: refuses a layout whose COLUNAS is not 1 to 3, and, before
    // anything is sent, an entry whose bar code (when the layout prints one) is not a valid
    // EAN-13, naming the product. One job per entry (1 column, copies = its QTD) or per group
    // of 2 or 3 entries. Returns the jobs sent.
    static int Imprimir(const TModeloEtiqueta &m, const QList<TItemFila> &itens, TImpressoraEtiqueta &p);

    // Tests: runs before the n-th queue row is inserted (to inject a failure).
    std::function<void(int n)> AntesDeInserir;

private:
    TDados &dados_;
    int empresa_;
};

} // namespace etiquetas
