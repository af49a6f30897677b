#pragma once
// The financial and fiscal report forms without widgets: receivables, payables, the summary and
// the balance of the accounts, card receipts, the chart of accounts, value by CST/CSOSN, the
// fiscal stock, sales by CFOP/CSOSN/CST and the sales of single-stage-taxed products.

#include "reports/forms/ParametrosRelatorio.h"

namespace relatorios {

// --- Receivables and payables ("RelReceber.xml" / "RelPagar.xml") ---
enum class TLadoConta { Receber, Pagar };
struct TParContas {
    TLadoConta lado = TLadoConta::Receber;
    TItemPick empresa, pessoa;
    int situacao = 0;   // 0 "<Todos>", 1 "À Receber"/"À Pagar", 2 "Recebidas"/"Pagas", 3 "Atrasadas"
    int periodo = 0;    // 0 "<Todos>", 1 "Emissão", 2 "Vencimento", 3 "Recebimento"/"Pagamento"
    QDate inicio, fim;
};
QString SqlContas(const TParContas &p);
QString ParametroContas(const TParContas &p);
relatorio::TRelatorio ImprimirContas(const TContexto &c, const TParContas &p);

// --- Financial summary per account ("RelFinanceiro.xml", "frxDBDiario") ---
struct TParFinanceiro {
    TItemPick empresa;
    QDate data;
};
QString SqlFinanceiro(const TParFinanceiro &p);
relatorio::TRelatorio ImprimirFinanceiro(const TContexto &c, const TParFinanceiro &p);

// --- Financial balance ("RelBalancoFi.xml", "frxDBBalanco") ---
struct TParBalanco {
    TItemPick empresa;
    QDate inicio, fim;
};
// Parameters DATA1, DATA2 (the period) and MES (MesDoBalanco of the period's end).
QString SqlBalanco(const TParBalanco &p);
// The first day of the month from which the cash accounts' balances up to `fim` are added up
// row by row (the months before come from the cash summary): `fim`'s own month, or the month
// after when `fim` is a month's last day. Invalid for an invalid date.
QDate MesDoBalanco(const QDate &fim);
relatorio::TRelatorio ImprimirBalanco(const TContexto &c, const TParBalanco &p);

// --- Card receipts ("RelFinanceiroCartao.xml", "frxCartao") ---
struct TParCartao {
    TItemPick empresa;
    bool contasReceber = false;   // "Local": "CAIXA" or "CONTAS À RECEBER"
    TPeriodo periodo;             // wide range 01/01/1900 .. 01/12/9999
};
QString SqlCartao(const TParCartao &p);
relatorio::TRelatorio ImprimirCartao(const TContexto &c, const TParCartao &p);

// --- Chart of accounts ("RelFinanceiroPlanoR.xml" / "RelFinanceiroPlanoD.xml") ---
struct TParPlano {
    TItemPick empresa, plano;
    bool detalhado = false;
    TPeriodo periodo;             // wide range 01/01/1900 .. 01/12/9999
};
QString SqlPlano(const TParPlano &p);
relatorio::TRelatorio ImprimirPlano(const TContexto &c, const TParPlano &p);

// --- Value by CST/CSOSN of the logged-in company ("RelCsosn_Cst.xml", "frxDBInventario") ---
QString SqlCsosnCst();
relatorio::TRelatorio ImprimirCsosnCst(const TContexto &c, const QDate &inicio, const QDate &fim);

// --- Fiscal stock ("RelEstoqueFiscalR.xml" / "RelEstoqueFiscalD.xml") ---
struct TParEstoqueFiscal {
    int produto = 0;
    bool detalhado = false;
    int opcao = 0;                // 0 "Todos", 1 "Negativo", 2 "Zerado", 3 "Positivo" (summary only)
};
QString SqlEstoqueFiscal(const TParEstoqueFiscal &p);
relatorio::TTabela EstoqueFiscal(const TContexto &c, const TParEstoqueFiscal &p);
relatorio::TRelatorio ImprimirEstoqueFiscal(const TContexto &c, const TParEstoqueFiscal &p);

// --- Sales by CFOP, CSOSN and CST ("RelCFOP_CST_CSOSN.xml", "frxDBVendas") ---
// Each item's value summed per (CFOP, CSOSN, CST) of the logged-in company's documents.
QString SqlCfop();
// TIPO, CFOP (the code), TOTAL: every item adds its value to the rows of its three codes.
relatorio::TTabela TabelaCfop(const TContexto &c, const QDate &de, const QDate &ate);
relatorio::TRelatorio ImprimirCfop(const TContexto &c, const TPeriodo &periodo);

// --- Sales of single-stage-taxed products ("RelProdutoMonoR.xml" / "RelProdutoMonoD.xml") ---
struct TParMonofasico {
    int produto = 0;
    bool detalhado = false;
    TPeriodo periodo;
};
QString SqlMonofasico(const TParMonofasico &p);
relatorio::TRelatorio ImprimirMonofasico(const TContexto &c, const TParMonofasico &p);

// --- Cash summary parameters: the drawer shifts of a user on a day ---
struct TTurnoCaixa {
    int lote = 0;
    QString caixa;     // the drawer account's description
    QString periodo;   // "hh:mm - hh:mm": the first and last movement of the shift
};
// One row per shift (LOTE) and drawer account; no user (code < 1): none.
std::vector<TTurnoCaixa> TurnosDoUsuario(db::Connection &c, const QDate &data, int usuario);

} // namespace relatorios
