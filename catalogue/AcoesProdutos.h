#pragma once
// The product list's actions without a screen: the values of a new product, the copy of a
// product for the form, the delete refused while the product has movements, the totals and
// the printed list, the copy of the company's catalogue to another company, the web-store
// file, and the label rows of a product for the shared label selection.

#include "catalogue/ListaProdutos.h"
#include "platform/db/Decimal.h"

#include <QDateTime>
#include <QString>
#include <QVariantHash>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TDados;
class TRelatorioHtml;

namespace acoes_produtos {

// The values a new product gets before the form opens (company values from its row).
QVariantHash ValoresNovoProduto(TDados &d);
// The columns a duplicate does not copy.
extern const QStringList ColunasNaoCopiadas;
// The product's row for a duplicate: every column but those above; CODBARRA empty and QTD_ATUAL
// 0. Nothing when the product is not there.
std::optional<QVariantHash> ValoresDuplicados(TDados &d, int produto);

// The first table among the sale, receipt, invoice, purchase, quotation and stock-movement
// items that names the product (empty: none).
QString TabelaComMovimento(TDados &d, int produto);
// Deletes the product of the company in use. A product with a movement raises "O produto possui
// movimentações e não pode ser excluído!"; a failure of the delete raises its own text.
void ExcluirProduto(TDados &d, int produto);

// The list's totals over its statement (all matching products, exact sums).
struct TTotais {
    qint64 Produtos = 0;
    db::Decimal Custo, Venda;
};
TTotais Totais(TDados &d, const lista_produtos::TComandoLista &c);
// More than 5000 products ask "Lista longa" first.
bool ListaLonga(qint64 produtos);
QString TextoListaLonga(qint64 produtos);
// The printed list (every matching row, the list's order); null when no row matches.
// situacao 0 "Ativos", 1 "Inativos", 2 "Todos".
std::unique_ptr<TRelatorioHtml> RelatorioLista(TDados &d, const lista_produtos::TComandoLista &c, int situacao,
                                               const QString &tituloOrdem, const QString &busca, const TTotais &t);

// Copies every product of company `origem` to `alvo` (new codes from the generator, prices and
// stock 0), all or nothing, with an audit entry naming the supervisor. The number copied.
int ClonarParaEmpresa(TDados &d, int origem, int alvo, int supervisor, const std::function<void(int)> &aCadaProduto = {});

// The web-store file: <folder>/<day><month><hour><minute>.txt (day and month without a leading zero).
QString ArquivoLoja(const QString &pasta, const QDateTime &quando);
enum class TOpcaoLoja { Saldo, Precos, Produtos };
struct TExportacaoLoja {
    QString Arquivo;
    int Atualizados = 0;
    bool Vazia = false; // no product of the company is marked for the store
};
// Windows-1252 text with CR LF lines; `status` gets each product's and variant's description.
TExportacaoLoja ExportarLoja(TDados &d, TOpcaoLoja opcao, const QDateTime &quando,
                             const std::function<void(const QString &)> &status = {});

// The label rows of a product (one per label) with its group and brand, cash price and
// instalment value; empty when the product is not there.
std::vector<QVariantHash> LinhasEtiqueta(TDados &d, int produto, int parcelas, int quantidade);
// The label rows of a product's variants, from the variant `inicio` to the last. Shelf labels
// (`gondola`): one row per variant, with the variant's barcode. Item labels: as many rows as
// the variant's quantity (none when it is 0 or less), with the product's barcode.
struct TVarianteEtiqueta {
    QString CodBarras;
    db::Decimal Qtd;
};
std::vector<QVariantHash> LinhasEtiquetaGrade(TDados &d, int produto, const std::vector<TVarianteEtiqueta> &variantes, int inicio, bool gondola);
// The default number of instalments (payment method 6, else the first one; 1 when none).
int ParcelasPadrao(TDados &d);
// The default label quantity: the stock as a whole number, 1 when it is 0 or below.
int QuantidadePadrao(TDados &d, int produto);

} // namespace acoes_produtos
