#pragma once
// The rules behind the purchase-return screens, without widgets: the list's query, the entry's
// bringing in of a finished purchase and its row rules, the receipt and the printed return.
// Stock, payables, the supplier receivable and the return invoice are applied and undone by
// TDevolucaoController; these rules only prepare the return rows.

#include "sales/returns/DevolucaoController.h"
#include "sales/returns/TelasDevolucaoRegras.h"

#include <QDate>
#include <QString>
#include <utility>
#include <vector>

class TDados;
class TRelatorioHtml;
namespace relatorio {
class TRelatorio;
}

namespace devolucao {

// --- List -------------------------------------------------------------------------------------

// The five grid columns in order: CODIGO, NUMERO_COMPRA, DATA, RAZAO, TOTAL.
struct TFiltroDevCompra {
    int coluna = 0;
    bool descendente = false;
    QString texto;
    QDate inicio, fim;
    TAbaDevolucao aba = TAbaDevolucao::Todas;
    int empresa = 0;
    bool porParte = false;
};
TConsultaMontada MontarFiltroDevCompras(const TFiltroDevCompra &f);
// "ABERTO", "FECHADA", "CANCELADA" (empty for anything else).
QString TextoSituacaoDevCompra(const QString &situacao);

// --- Entry ------------------------------------------------------------------------------------

struct TLinhaDevCompra {
    int codigo = 0, produto = 0, itemCompra = 0;
    QString descricao;
    Decimal qtdComprada, qtdDevolvida, preco, total;
};
struct TCabecalhoDevCompra {
    int codigo = 0, compra = 0, fornecedor = 0, empresa = 0, nfe = 0;
    QString situacao, obs, fornecedorRazao, empresaRazao;
    QDate data;
    Decimal total;
    bool existe = false;
};

class TEntradaDevolucaoCompra {
public:
    explicit TEntradaDevolucaoCompra(TDados &dados);
    // The code a new return takes (from its generator); its row is written only when a purchase
    // is brought in or the return is saved, so a new return left empty leaves nothing behind.
    int NovoCodigo();
    TCabecalhoDevCompra Cabecalho(int devolucao);
    std::vector<TLinhaDevCompra> Linhas(int devolucao);
    // Brings in a finished purchase: the header takes its supplier and company, and every item
    // that still has something to return comes in with Qtd.Devolvida 0. Empty on success, else
    // the refusal (title, text). A header not yet written is written open with the date and note.
    std::pair<QString, QString> ImportarCompra(int devolucao, const QString &textoCompra, const QDate &data, const QString &obs);
    // A row's returned quantity: refused above the row's Quantidade (the refusal's text, nothing
    // written). Otherwise the row is saved and committed, then the purchase item's returned
    // quantity is recounted (the database guard may refuse it: raised with its text) and the
    // header total kept.
    QString GravarLinha(int devolucao, int codigoLinha, const Decimal &qtd);
    void ExcluirLinha(int devolucao, int codigoLinha);
    // Header date and note (written open when not yet there).
    void GravarCabecalho(int devolucao, const QDate &data, const QString &obs);
    // COMPRA_ITENS.QTD_DEVOLVIDA of that purchase item: the sum over the open and finished returns.
    void RecalculaQtdDevolvida(int itemCompra);
    // The header's TOTAL: the sum of its items' TOTAL.
    void AtualizaTotal(int devolucao);
    bool Existe(int devolucao);

private:
    void garantirCabecalho(int devolucao, const QDate &data, const QString &obs);
    TDados &d_;
};

// --- Receipt and print ------------------------------------------------------------------------

QString TituloComprovanteCompra(int devolucao);
QString SubtituloComprovanteCompra(TDados &dados, int devolucao);
void MontarComprovanteCompra(TDados &dados, TRelatorioHtml &r, int devolucao, const TResultadoDevolucao &res);
// Only a finished return prints.
bool PodeImprimirDevCompra(const QString &situacao);
// Relatorio/RelDevolucaoCompra.xml over frxDBPV, frxDBItens and frxDBEmpresa.
relatorio::TRelatorio MontarRelDevolucaoCompra(TDados &dados, int devolucao);

} // namespace devolucao
