#pragma once
// Import into the open sale: a saved, held or open sale of this till (or a finished one, with
// a supervisor), a closed quotation and a finished pre-sale order. Each import is one
// transaction; the success message comes after the commit.
#include "platform/db/Database.h"

#include <QDate>
#include <QString>
#include <functional>
#include <vector>

class TDados;

namespace vuk {

class TVendaVuk;

enum class TTipoImportacao { Pedido = 0, Orcamento = 1, Tolvisa = 4 };

// The status badge of a sale in the list: text and colour (0xRRGGBB; 0 with no text).
struct TStatusVenda {
    QString Texto;
    unsigned Cor = 0;
};
TStatusVenda StatusEspera(const QString &situacao, const QString &observacoes, int nfceNumero);

// "1 orçamento na lista", "1.234 orçamentos na lista".
QString RotuloContagem(int quantidade, TTipoImportacao tipo);

struct TLinhaImportacao {
    int Codigo = 0;
    QString Cliente, Vendedor, Observacoes;
    QDate Data;
    db::Decimal Total;
    QString Situacao;
    TStatusVenda Status;   // sales only
};

class TImportacaoVuk {
public:
    TImportacaoVuk(TDados &dados, TVendaVuk &venda);

    // The documents of the company whose code starts with `numero`, in the period.
    std::vector<TLinhaImportacao> Listar(TTipoImportacao tipo, const QString &numero, const QDate &de, const QDate &ate);
    struct TContagem {
        bool Ok = false;
        int Quantidade = 0;
        db::Decimal Total;
    };
    TContagem Contar(TTipoImportacao tipo, const QString &numero, const QDate &de, const QDate &ate);

    // Each returns true when the document became (or filled) the open sale. Refusals raise
    // TErroVuk; warnings go through the dialog service.
    bool ImportarVenda(int codigo);
    bool ImportarOrcamento(int codigo);
    bool ImportarTolvisa(int codigo);

    // Asks a supervisor (a finished sale); the default opens the supervisor dialog unless the
    // user is one. Answers whether it was released.
    std::function<bool(const QString &motivo)> Autorizar;
    // Runs inside an import's transaction before each item is written (tests make it fail).
    std::function<void(db::Transaction &, int item)> AntesDoItem;

private:
    struct TItemPlano {
        int Produto = 0, Grade = 0;
        db::Decimal Qtd, Preco, Desconto;
        QString Unidade, CodBarra;
    };
    // A quotation's or a Tolvisa's line: product, quantity, price, discount and grid in the first
    // five columns, unit and barcode in the 7th and 8th.
    static TItemPlano itemDe(db::Query &q);
    void gravarItens(db::Transaction &tx, int venda, const std::vector<TItemPlano> &itens);
    // Makes the imported lines carry the document's discount; answers the discount applied.
    db::Decimal ratearDescontoImportado(db::Transaction &tx, int venda, const db::Decimal &desconto);
    bool bloqueiaEstoqueNegativo();
    bool vendaAtualComItens();
    int clientePadrao();
    TDados &dados_;
    TVendaVuk &venda_;
};

} // namespace vuk
