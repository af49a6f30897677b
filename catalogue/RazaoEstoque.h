#pragma once
// How a product's stock moved: the real movement sum (what should explain QTD_ATUAL), the
// product history report built on the same sixteen sources, and the stock ledger's seven lists
// with their summaries. Read only; no widget.

#include "platform/db/Database.h"

#include <QDate>
#include <QString>
#include <QVariantHash>
#include <QHash>
#include <array>
#include <memory>
#include <vector>

namespace estoque {

// The real movement sum of each product: CODIGO and QTDR (entries minus exits) over the
// sixteen sources, each counted under its conditions (document mirrors in ACERTA_ESTOQUE left
// out, cancelled documents netting to zero). With `porProduto` the statement has one parameter
// :produto and returns that product's row; without, it has no parameter at all, is not ordered
// and returns one row per product with movements (it can be nested in another statement).
QString SqlMovimentoReal(bool porProduto);
// The sources that move the sum, joined by UNION ALL: CODIGO, ENTRADA, SAIDA per movement
// (with `porProduto`, each filtered by :produto). The six that only net a cancelled document
// to zero are left out: they add nothing.
QString SqlRamosMovimentoReal(bool porProduto);
// The sum for one product (0 without movements), read in `tx` (null: the connection's reading
// transaction).
db::Decimal MovimentoReal(db::Connection &c, int produto, db::Transaction *tx = nullptr);

// The product history: the same sixteen sources with TIPO, CODIGO, DESCRICAO, DATA, NUMERO,
// QTDRENTRADA, QTDRSAIDA; parameters DATA1, DATA2 (dates), COD1, COD2 (codes); ordered by
// CODIGO, DATA, TIPO. A product's SALDO over all its dates equals its movement sum.
QString SqlHistoricoProduto();
// Parameters of the history: one product (codigo > 0) or all; the period or all dates.
QVariantHash ParametrosHistorico(int codigo, bool comPeriodo, const QDate &inicio, const QDate &fim);

// The stock ledger of one product.
enum ListaRazao { LCompras = 0, LEntradaManual, LVendas, LNFe, LNFCe, LSaidaManual, LPerdas, NListas };

QString TituloAba(int lista);
QString NomeOrigem(int lista);
// The list's statement (one parameter PROD).
QString SqlListaRazao(int lista);

struct TLinhaRazao {
    std::shared_ptr<const QHash<QString, int>> colunas; // column name (upper case) -> index, one per list
    QVariantList valores;
    QVariant valor(const QString &c) const
    {
        const int i = colunas ? colunas->value(c, -1) : -1;
        return i >= 0 && i < valores.size() ? valores[i] : QVariant();
    }
    QVariant operator[](const char *c) const { return valor(QString::fromLatin1(c)); }
};

struct TResumoRazao {
    int linhas = 0;
    db::Decimal qtd, total, qtdA, qtdF, transmitida;
    // money of the documents that are sales of their own: not issued from a sale, not cancelled,
    // voided or denied (lists 3 and 4; list 2 counts whole)
    db::Decimal totalVendaPropria;
};

class TRazaoProduto {
public:
    explicit TRazaoProduto(db::Connection &c) : c_(c) {}

    // Reads the seven lists of the product and their summaries.
    void Abrir(int produto);
    int produto() const { return produto_; }
    const std::vector<TLinhaRazao> &Lista(int lista) const { return linhas_[size_t(lista)]; }
    const TResumoRazao &Resumo(int lista) const { return resumos_[size_t(lista)]; }
    // The summary line of a list ("Entrada por XML   ·   3 lançamentos   ·   ..."); "" outside 0..6.
    QString LinhaResumo(int lista) const;
    // Card values: COMPRAS, VENDAS (checkout sales), PERDAS.
    db::Decimal CartaoCompras() const { return resumos_[LCompras].qtd; }
    db::Decimal CartaoVendas() const { return resumos_[LVendas].qtd; }
    db::Decimal CartaoPerdas() const { return resumos_[LPerdas].qtdA; }
    // The totals band: "Compras" and "Vendas" (checkout sales and the fiscal documents that are
    // sales of their own).
    db::Decimal TotalCompras() const { return resumos_[LCompras].total; }
    db::Decimal TotalVendas() const;

    // The product line of the top band: `nome` as the caller set it ("Produto" counts as none).
    QString LinhaProduto(const QString &nome) const;

    // F6: what the document of a list's row is. An error text, a question (NFC-e reprint), or the
    // XML to print with its situation and type.
    struct TDocumento {
        QString erro;
        QString pergunta;
        QString xml, situacao, tipo;
    };
    // Step one (no XML read yet for NFC-e: the question comes first); `confirmado` after "Sim".
    TDocumento Documento(int lista, int linha, int empresa, bool confirmado);

    // One row of the printable extract.
    struct TLinhaExtrato {
        QString origem, documento, pessoa, obs;
        QDate data;
        db::Decimal entrada, saida, unitario, total;
    };
    std::vector<TLinhaExtrato> Extrato() const;

    static QString Contagem(int n);

private:
    db::Connection &c_;
    int produto_ = 0;
    std::array<std::vector<TLinhaRazao>, NListas> linhas_;
    std::array<TResumoRazao, NListas> resumos_;
};

// The last purchase and the last exit of a product, from its ledger (the manual movement's
// history card).
struct TUltimosMovimentos {
    bool temCompra = false;
    QString notaCompra;
    QDate dataCompra;
    db::Decimal qtdCompra, valorCompra;
    bool temSaida = false;
    QString documentoSaida; // "Venda n", "NF-e n" or "NFC-e n"
    QDate dataSaida;
    db::Decimal qtdSaida;
};
TUltimosMovimentos UltimosMovimentos(const TRazaoProduto &r);

// Situation texts shown in the ledger.
QString SituacaoNFe(const QVariant &v);
QString SituacaoNFCe(const QVariant &v);
QString StatusCompra(const QVariant &v);

} // namespace estoque
