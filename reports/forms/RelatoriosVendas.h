#pragma once
// The sales and product report forms without widgets: quotation history, product ranking and
// profitability, salespeople's commission, sales by payment method, the cash diary, products
// with a changed price, the three product sales histories, the printed ABC curve and the
// birthday list. Each print returns the filled template; each SQL text is public for tests.

#include "reports/forms/OrdemConsulta.h"
#include "reports/forms/ParametrosRelatorio.h"

#include <optional>

namespace relatorios {

// --- Quotation history ("RelHistOrcamento.xml", "frxDBOrcamento") ---
struct TParOrcamento {
    TItemPick empresa, cliente, vendedor;
    TPeriodo periodo;   // wide range 01/01/0100 .. 31/12/9999
};
QString SqlOrcamento(const TParOrcamento &p);
QString ParametroOrcamento(const TParOrcamento &p);
relatorio::TRelatorio ImprimirOrcamento(const TContexto &c, const TParOrcamento &p);

// --- Product ranking, Tag 1 to 5 ("RelProdutoVenda.xml" / "RelVendasLucro.xml") ---
struct TParProduto {
    int tag = 1;
    int quantidade = 1;     // how many products are listed (Tag 5: 100000)
    bool porValor = false;  // ordering "Valor" (else "Quantidade"), Tags 1 and 2
    int margem = 30;        // the markup a product must reach to be "+", Tags 3 to 5
    TPeriodo periodo;       // wide range 01/01/1900 .. 31/12/9999
};
QString SqlRanking(const TParProduto &p);
// The order of the Tags 3 to 5 list (profit, profit ascending, margin), applied to the rows of
// SqlRanking: the keys' positions in its columns; nothing for the other Tags.
std::vector<TChaveOrdem> OrdemRanking(const TParProduto &p);
QString SqlTotaisLucro();
QString TituloRanking(const TParProduto &p);
QString ParametroRanking(const TParProduto &p);
// Nothing for a Tag outside 1..5.
std::optional<relatorio::TRelatorio> ImprimirProduto(const TContexto &c, const TParProduto &p);

// --- Salespeople's commission ("RelComissaoResumido.xml" / "RelComissaoDetalhado.xml") ---
struct TParComissao {
    TItemPick empresa, vendedor;
    bool detalhado = false;
    QDate inicio, fim;      // always bound the period
};
QString SqlComissao(const TParComissao &p);
// The detailed commission's rows, one per commissionable item, in the printed order.
relatorio::TTabela ItensComissao(db::Connection &c, const TParComissao &p);
QString ParametroComissao(const TParComissao &p);
// ENadaEncontrado "Nada encontrado", "Registros não encontrados." when empty.
relatorio::TRelatorio ImprimirComissao(const TContexto &c, const TParComissao &p);

// --- Sales by payment method ("RelVendasFpg.xml" / "RelVendasFPGD.xml") ---
struct TParFPG {
    TItemPick empresa;
    bool detalhado = false;
    TPeriodo periodo;       // wide range 01/01/1900 .. 01/12/9999
};
QString SqlFPG(const TParFPG &p);
QString ParametroFPG(const TParFPG &p);
relatorio::TRelatorio ImprimirFPG(const TContexto &c, const TParFPG &p);

// --- Cash diary ("RelDiario.xml", "frxDBDiario") ---
struct TParDiario {
    TItemPick caixa, usuario;
    QDate data;
};
QString SqlDiario(const TParDiario &p);
relatorio::TRelatorio ImprimirDiario(const TContexto &c, const TParDiario &p);

// --- Products with a changed price ("RelProdutoPreco.xml", "frxDBProduto") ---
QString SqlPrecoAlterado();
relatorio::TRelatorio ImprimirPrecoAlterado(const TContexto &c, const TPeriodo &periodo);

// --- Product sales history: general, per customer, per salesperson ---
enum class THistorico { Geral, Cliente, Vendedor };
struct TParHistorico {
    THistorico forma = THistorico::Geral;
    TItemPick produto, grupo, cliente, vendedor;
    bool detalhado = false;
    TPeriodo periodo;       // wide range 01/01/1000 .. 31/12/9999
};
// The statement and its parameters: a condition only for a picked value.
QString SqlHistorico(const TParHistorico &p, QVariantHash &parametros);
QString ParametroHistorico(const TParHistorico &p);
QString ModeloHistorico(const TParHistorico &p);
relatorio::TRelatorio ImprimirHistorico(const TContexto &c, const TParHistorico &p);

// --- Printed ABC curve ("RelCurvaABC.xml", "frxDBVendas") ---
struct TParCurvaABC {
    TItemPick empresa;
    TPeriodo periodo;       // wide range 01/01/1000 .. 31/12/9999
};
// The ranking with PERCENTUAL and CURVA, in CURVA, TOTAL DESC order (held in memory).
relatorio::TTabela CurvaABC(const TContexto &c, const TParCurvaABC &p);
// ENadaEncontrado "Nada encontrado", "Não existe nenhum registro para ser visualizado!".
relatorio::TRelatorio ImprimirCurvaABC(const TContexto &c, const TParCurvaABC &p);

// --- Birthday list ("RelAniversariante.xml", "frxDbAniversariante") ---
struct TParAniversario {
    int dia1 = 1, mes1 = 1, dia2 = 31, mes2 = 12;
    int ordem = 0;          // 0 name, 1 code, 2 birth date
};
// Reads "dd/mm" from the start of a typed date; false when the day or month is not a number.
bool LerDiaMes(const QString &texto, int &dia, int &mes);
QString SqlAniversariantes(const TParAniversario &p);
QVariantHash ParametrosAniversariantes(const TParAniversario &p);
relatorio::TTabela Aniversariantes(const TContexto &c, const TParAniversario &p);
relatorio::TRelatorio ImprimirAniversariantes(const TContexto &c, const relatorio::TTabela &lista);

} // namespace relatorios
