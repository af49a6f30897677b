#pragma once
// Price tables without a screen: the register of tables, the products and prices of one table,
// and one product's price in every table (the product form's panel). Every price shown or
// written is computed in exact decimals and rounded by TPrecoVenda's own routine, so what a
// table shows is what the sale charges; every write ends with TPrecoVenda::Invalidar. Each
// company sees only its own tables and products.

#include "platform/db/Database.h"

#include <QString>
#include <QVariantHash>
#include <vector>

class TDados;

namespace tabela_preco {

struct TTabela {
    int Codigo = 0;
    QString Descricao;
    QString Modo = QStringLiteral("P"); // 'P' percentage over everything, 'F' prices per product
    db::Decimal Acrescimo;
    bool Ativo = true;
    int Produtos = 0;
};

// The explanation under the rate as it is typed, and its tone (0 grey, 1 green, 2 dark red).
struct TExplicacao {
    QString Texto;
    int Tom = 0;
};
TExplicacao ExplicarTaxa(const QString &modo, const QString &taxaDigitada);
// "% em tudo" / "preços por produto"; the rate column ("—" for an 'F' table).
QString TextoModo(const QString &modo);
QString TextoTaxa(const TTabela &t);
// ",0.##" and ",0.00" in Brazilian form.
QString Numero2(const db::Decimal &v, bool fixo);

// A product line of one table.
struct TItem {
    int Codigo = 0; // row code
    int Produto = 0;
    QString Descricao;
    db::Decimal PrecoLista, Valor, Fator;
};

// One table's row in the product form's panel.
struct TLinhaPainel {
    int Tabela = 0;
    QString NomeTabela;
    QString Modo;
    db::Decimal Taxa;
    int Item = 0; // row code, 0 when the product has no row in that table
    db::Decimal PrecoLista;
    db::Decimal Valor; // the fixed price, or the price the factor gives; 0 = none
};
// "preços por produto  --  digite ao lado" / "taxa de +5%  --  sem preço por produto"
QString TextoModoPainel(const TLinhaPainel &l);
// The refusal shown when a 'P' row is edited.
QString TextoTabelaPorTaxa(const TLinhaPainel &l);

class TTabelasPreco {
public:
    explicit TTabelasPreco(TDados &dados);

    // The company's tables, filtered by a part of the name.
    std::vector<TTabela> Listar(const QString &busca);
    // "" when it may be saved, else the refusal ("Dê um nome à tabela.", ...).
    static QString Validar(const TTabela &t);
    // Saves (a new table takes the next code); returns its code. Raises on a refusal.
    int Gravar(TTabela t);

    // Products of the company for the products screen: the first 300 active, by code or
    // barcode for digits, by a part of the name from 3 letters. `mudou` false when the text
    // changes nothing (fewer than 3 letters).
    struct TProduto {
        int Codigo = 0;
        QString Descricao;
        db::Decimal Preco;
    };
    std::vector<TProduto> Produtos(const QString &busca, bool &mudou);
    std::vector<TItem> Itens(int tabela);
    // Summary of the rows with a price.
    static QString Resumo(const std::vector<TItem> &itens);
    // Adds the product at its list price; returns the row code. Raises with the product's name
    // and " já está nesta tabela." when it is there.
    int Incluir(int tabela, int produto);
    // Writes a row's price: "" when written, else the refusal (both 0).
    QString GravarItem(int item, const db::Decimal &valor, const db::Decimal &fator);
    void Retirar(int item);
    // Every row of the table gets the price of its product's list price times 1 + p/100, to
    // cents halves away from zero, and FATOR 0. Returns the rows written; raises when p <= -100.
    int PreencherPrecos(int tabela, const db::Decimal &percentual);

    // The product form's panel.
    std::vector<TLinhaPainel> Painel(int produto);
    // Writes the row's new price (insert, update to a fixed price, or delete when <= 0); the row
    // gets its new code (0 after a delete). False when nothing was written.
    bool GravarPainel(int produto, TLinhaPainel &linha, const db::Decimal &valor);

private:
    void invalidar();
    TDados &d_;
};

} // namespace tabela_preco
