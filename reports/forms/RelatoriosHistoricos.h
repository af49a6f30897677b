#pragma once
// The history reports shown as HTML pages (sales and purchases history, the cash book, the
// products sold by NCM), the user action-log viewer's queries and the issued fiscal documents
// list, without widgets. Every typed or picked text is a bound parameter.

#include "reports/forms/ParametrosRelatorio.h"

#include <memory>

class TRelatorioHtml;

namespace relatorios {

// --- Sales and purchase history (`vtipo` "1" customer, "2" salesperson, "3" purchases, "4" both) ---
struct TTipoHistorico {
    QString titulo, subtitulo;
    bool cliente = false, vendedor = false, fornecedor = false;   // lists shown
    QStringList ordens;                                           // the ordering list
};
TTipoHistorico TipoHistorico(const QString &vtipo);

struct TParHistoricoDocs {
    QString vtipo = QStringLiteral("4");
    TItemPick cliente, vendedor, fornecedor;
    bool detalhado = false;
    int ordem = 0;
    TPeriodo periodo;   // wide range 01/01/1900 .. 31/12/9999
};
QString SqlHistoricoVendas(const TParHistoricoDocs &p);
QString SqlHistoricoCompras(const TParHistoricoDocs &p);
// The report's subtitle: "Cliente: ..   |   Vendedor: ..   |   Período: dd/mm/yyyy a dd/mm/yyyy".
QString FiltroHistorico(const TParHistoricoDocs &p);
// The filled report; QtdLinhas() 0 when nothing was found (the caller warns with SemResultado).
std::unique_ptr<TRelatorioHtml> MontarHistorico(db::Connection &c, const TParHistoricoDocs &p);
QString SemResultadoHistorico(const TParHistoricoDocs &p);
// The customer list's source: customers and partners, with the "all" row.
TPick PickClientesParceiros();

// --- Cash book ---
struct TParLivroCaixa {
    TItemPick conta, plano, empresa;
    TPeriodo periodo;                  // wide range 01/01/1000 .. 01/12/9999
    bool ocultarSaldoAnterior = false; // the company's OCULTAR_SALDO_ANTERIOR 'S'
};
struct TSaldosLivroCaixa {
    db::Decimal anterior, entradas, saidas;
    db::Decimal final() const { return anterior + entradas - saidas; }
};
QString CondicoesLivroCaixa(const TParLivroCaixa &p);
TSaldosLivroCaixa SaldosLivroCaixa(db::Connection &c, const TParLivroCaixa &p);
std::unique_ptr<TRelatorioHtml> MontarLivroCaixa(db::Connection &c, const TParLivroCaixa &p, TSaldosLivroCaixa *saldos = nullptr);

// --- Products sold by NCM ---
struct TParNcm {
    QDate inicio, fim;
    int ordem = 0;          // description, value, quantity, NCM
    bool soSemNcm = false;
    int empresa = 1;
};
// Products sold without a valid NCM (not services).
int ProdutosSemNcm(db::Connection &c, const TParNcm &p);
QString SqlProdutosNcm(const TParNcm &p);
// Raises std::invalid_argument "Período inválido: a data final é menor que a inicial." for a
// reversed period.
std::unique_ptr<TRelatorioHtml> MontarProdutosNcm(db::Connection &c, const TParNcm &p);

// --- User action log ---
struct TFiltroLog {
    int empresa = 0, usuario = 0;
    QString tela, operacao, registro;
    QDate inicio, fim;
};
QString SqlLog(const TFiltroLog &f, QVariantHash &parametros);
relatorio::TTabela ListarLog(db::Connection &c, const TFiltroLog &f);
QString DetalheLog(db::Connection &c, int codigoMaster);
QStringList TelasDoLog(db::Connection &c);
QStringList OperacoesDoLog(db::Connection &c);

// --- Issued fiscal documents ---
struct TDocumentosEmitidos {
    relatorio::TTabela nfce, nfe;     // NUMERO, CHAVE, DATA_EMISSAO, TOTAL, SITUACAO
    db::Decimal totalNfce, totalNfe;  // authorised documents only
    db::Decimal totalGeral() const { return totalNfce + totalNfe; }
};
TDocumentosEmitidos DocumentosEmitidos(db::Connection &c, int empresa, const QDate &inicio, const QDate &fim);

} // namespace relatorios
