#pragma once
// A purchase (goods entry): one COMPRA row with its COMPRA_ITENS rows, and the rules object that
// saves a purchase, writes the stock ledger row of each movement, and cancels or reopens a
// purchase.
//
// Every operation runs in a transaction of its own on the data module's connection, and refuses
// to start while the connection's shared transaction holds work not committed yet (its commit or
// rollback would take that work with it). Inside the operation any failure, a ledger row
// included, rolls everything back: stock never moves without its ledger row.
//
// State letters of COMPRA.STATUS: 'N' "NOVO", 'A' "ALTERANDO", 'F' "FECHADA", 'C' "CANCELADA".

#include "platform/db/Database.h"

#include <QDate>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TDados;
class TDMEstoque;
class TParcelasCompra;
namespace estoque {
class TMovimentoPorMao;
}

// What a cancel or a reopen did.
struct TResultadoCompra {
    int Itens = 0;                    // items whose stock moved
    db::Decimal QtdEstornada;         // sum of the absolute quantities moved
    int TitulosApagados = 0;          // payables removed
    int MovimentosCaixa = 0;          // cash-book rows removed
    int ProdutosComPrecoRestaurado = 0;
    QString Resumo;                   // the text shown to the operator
    void Clear() { *this = TResultadoCompra(); }
};

// The header of a purchase typed by hand.
struct TCabecalhoCompra {
    int Fornecedor = 0;
    QDate DtEntrada;                  // invalid: today
    QDate DtEmissao;                  // invalid: today
    QString Modelo, Serie, NrNota, Chave;
    QString GeraCP = QStringLiteral("S");
    QString GeraES = QStringLiteral("S");
    QString AjustaPC = QStringLiteral("S");
    QString AjustaPV = QStringLiteral("N");
    db::Decimal Frete, Seguro, Despesas, Desconto;
    // The totals typed on the header (SubTotal, Base PIS and Valor PIS always come from the
    // items). Absent: the stored ones stay.
    struct TTotaisDigitados {
        db::Decimal BaseICM, TotalICM, BaseIPI, TotalIPI, BaseCOF, TotalCOF, BaseST, TotalST, Total;
    };
    std::optional<TTotaisDigitados> Totais;
};

// One item of a purchase. Quantities are in sale units.
struct TItemCompra {
    int Produto = 0;
    int Grade = 0;                    // PRODUTO_GRADE.CODIGO, 0 = none
    db::Decimal Qtd;
    db::Decimal VlUnitario;
    QString Cfop = QStringLiteral("....");
    QString CstIcm = QStringLiteral("...");
    db::Decimal VlIPI, VlST, VlICMS, VlPIS, VlCOF;
    // Typed on the item: the ICMS base (absent: the item's value), the ICMS rate (with no ICMS
    // value given, the value is base × rate / 100), the ST base (absent: the item's value when
    // there is ST) and the IPI rate (above 0: base the item's value, value base × rate / 100).
    std::optional<db::Decimal> BaseICMS, BaseST;
    db::Decimal AliqICMS, AliqIPI;
    db::Decimal PrVenda;              // sale price to apply when finishing (0: keep)
};

// The money of a purchase typed by hand.
struct TTotaisCompra {
    db::Decimal Subtotal, TotalIPI, TotalST, TotalICM, TotalPIS, TotalCOF, Total;
};

class TCompraController {
public:
    TCompraController(TDados &dados, TDMEstoque &estoque);
    ~TCompraController();
    TCompraController(const TCompraController &) = delete;
    TCompraController &operator=(const TCompraController &) = delete;

    // Items' products value and taxes, and the document total: products + IPI + freight +
    // expenses + insurance - discount (ST is not added).
    static TTotaisCompra Totais(const TCabecalhoCompra &cab, const std::vector<TItemCompra> &itens);

    // Saves a new purchase in state 'A' with its items, in one transaction: codes from the
    // generators, totals worked out, each item's acquisition cost, and, when the header's GERA_ES
    // is 'S', the stock of each item in with its ledger row. Returns the purchase code; a
    // failure rolls everything back and reaches the caller naming the product it concerns.
    int GravarCompra(const TCabecalhoCompra &cab, const std::vector<TItemCompra> &itens, int aUsuario);

    // Adds one item to a purchase typed by hand that is not finished nor cancelled, in one
    // transaction: ITEM the next number, the product's PIS/COFINS rates and codes, the stock in
    // with its ledger row ("Entrada da nota ...") when the purchase's GERA_ES is 'S', and the
    // header's totals. Returns the item's ID; raises the validation texts or the failure naming
    // the product (nothing changes then).
    int IncluirItem(int aCompra, const TItemCompra &aItem, int aUsuario);
    // Saves the header of a purchase typed by hand (supplier, document, dates, flags, freight,
    // insurance, expenses, discount, and the typed totals when given); one transaction. TOTAL is
    // SUBTOTAL + TOTAL_IPI + FRETE + DESPESAS + SEGURO - DESCONTO when one of those changed (or
    // no totals are given), else the typed one. GERA_ES changes only while the purchase has no
    // item.
    void AlterarCabecalho(int aCompra, const TCabecalhoCompra &cab);
    // The four checks of a typed quantity and unit cost ("Quantidade Inválida!" ...).
    static void ValidarQuantidadeValor(const db::Decimal &aQtd, const db::Decimal &aVlUnitario);

    // Changes the quantity and unit cost of an item, in one transaction: the item's values (its
    // worked-out cost emptied when they change), the stock moved by the difference with its
    // ledger row when the purchase's GERA_ES is 'S', and the header's totals of a purchase typed
    // by hand. Raises the validation texts ("Quantidade Inválida!" ...) or the failure naming the
    // product; nothing changes then.
    void AlterarItem(int aItem, const db::Decimal &aQtd, const db::Decimal &aVlUnitario, int aUsuario);
    // Saves the whole typed row of an item of a purchase typed by hand and in the open (quantity,
    // unit cost, CFOP, CST, ICMS, ST and IPI as `TItemCompra` says; PIS and COFINS on the item's
    // value at its rates), in one transaction: the worked-out cost emptied when the quantity, the
    // value, the IPI or the ST change, the stock moved by the quantity's difference with its
    // ledger row when GERA_ES is 'S', and the header's totals from the items. The product and
    // the variant stay. Raises the validation texts or the failure naming the product.
    void AlterarItem(int aItem, const TItemCompra &aNovo, int aUsuario);
    // Removes an item, its stock going out with its ledger row when GERA_ES is 'S'; one transaction.
    void ExcluirItem(int aItem, int aUsuario);

    // The sale price a margin gives on a unit cost: cost + cost × margin / 100, to the cent.
    static db::Decimal PrecoPelaMargem(const db::Decimal &aCusto, const db::Decimal &aMargem);
    // Sets an item's sale price (PR_VENDA, 2 places) of a purchase not finished nor cancelled;
    // raises otherwise.
    void AlterarPrecoVenda(int aItem, const db::Decimal &aPreco);
    // Applies the margin to one item (aItem > 0) or to every item of the purchase (aItem 0), in
    // one transaction; returns the number of items priced.
    int AplicarMargem(int aCompra, int aItem, const db::Decimal &aMargem);

    // A typed access key: 44 digits with its check digit, a known state, a month 1 to 12. With a
    // valid key `MODELO`, `SERIE` and `NR_NOTA` (the number as an integer) come from it.
    struct TDadosChave {
        QString Modelo, Serie, NrNota;
    };
    static std::optional<TDadosChave> LerChave(const QString &aChave);

    // One ACERTA_ESTOQUE row in `tx`: QTD_A the absolute quantity, QTD_F 0, TRANSACAO cut to 40
    // and MOTIVO to 255. Nothing for a product below 1 or a quantity of 0. A failure raises (the
    // caller's transaction rolls back).
    void GravarKardex(db::Transaction &tx, int aProduto, const db::Decimal &aQtd, const QString &aES,
                      const QString &aTransacao, const QString &aMotivo);

    // What finishing did.
    struct TResultadoFinalizacao {
        int CustosAjustados = 0, PrecosAjustados = 0, SemPreco = 0;
    };
    // The items that would leave a product without a sale price (a bonus item counts only when
    // its product has no price of its own).
    int ItensSemPreco(int aCompra);
    // Finishes a purchase, all in one transaction: the payables of `aParcelas` replace its open
    // ones and its down payment (none given: they stay as they are), state 'F' with who and when,
    // and each product's cost (AJUSTA_PC 'S', or blank and the company's NT_COMPRA_IMP_CUSTO 'S')
    // and sale price (AJUSTA_PV 'S'); bonus items keep their cost and an existing price. Any
    // failure rolls everything back and reaches the caller, naming the product it concerns.
    TResultadoFinalizacao FinalizarCompra(int aCompra, TParcelasCompra *aParcelas, int aUsuario,
                                          const QString &aHistoricoCaixa = QString());

    // Whether the purchase may be cancelled; the refusal in `aMotivo`.
    bool PodeCancelar(int aCompra, QString &aMotivo);
    // Cancels: stock out, prices restored, open payables and the down payment removed, state
    // 'C'. Raises on refusal or failure (nothing changed then).
    TResultadoCompra CancelarCompra(int aCompra, int aUsuario, const QString &aMotivo);
    // Reopens for editing: a cancelled purchase takes its stock back in; state 'A'. The audit
    // trail records who reopened it. Raises on failure (nothing changed then).
    TResultadoCompra ReabrirCompra(int aCompra, int aUsuario);

    // The text of a state letter ("ALTERANDO" ...); the letter itself when unknown.
    static QString TextoStatus(const QString &aStatus);

    // Moves the stock of one item by `delta` (its sign gives 'E' or 'S') with its ledger row.
    void moverItem(db::Transaction &tx, int produto, int grade, const db::Decimal &delta, const QString &transacao,
                   const QString &motivo);

    // For tests: run just before each ledger row is written.
    std::function<void()> antesDoKardex;
    // For tests: run inside finishing just before a product's cost and price are updated.
    std::function<void(int aProduto)> antesDoAjuste;

private:
    void exigirSemTransacaoAberta();
    // The purchase's own transaction, started; refused while the connection holds another's writes.
    std::unique_ptr<db::Transaction> iniciarTransacao();
    // Moves the stock of every stock-moving item of the purchase by `sinal` (+1 in, -1 out).
    void moverEstoqueDaCompra(db::Transaction &tx, int compra, int sinal, const QString &transacao,
                              const QString &motivo, TResultadoCompra &r);
    int restaurarPrecos(db::Transaction &tx, int compra);
    // Totals of a purchase typed by hand, from its items.
    void recalcularTotais(db::Transaction &tx, int compra);
    // TOTAL := SUBTOTAL + TOTAL_IPI + FRETE + DESPESAS + SEGURO - DESCONTO (a purchase typed by hand).
    void totalPelaFormula(db::Transaction &tx, int compra);
    // Writes one item row of purchase `compra` and moves its stock when `moveEstoque`; returns its ID.
    int inserirItem(db::Transaction &tx, int compra, int numero, const TItemCompra &i, const QString &geraCP,
                    const QString &geraES, bool moveEstoque, const QString &nota, int aUsuario);

    TDados &dados_;
    TDMEstoque &estoque_;
    std::unique_ptr<estoque::TMovimentoPorMao> mov_;
};
