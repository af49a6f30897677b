#pragma once
// The ABC curve of one company and period: the products ranked by revenue, gross margin or
// quantity and cut into the classes A, B and C (the printed curve's rule, ClasseABC), every
// stocked product without sales as the group D ("sem giro"), the stock coverage, the tied-up
// capital, six kinds of alert and a purchase suggestion per supplier. Json gives the ABC panel's
// data literal ("0.##", flags as 1 and 0); SugestaoCompra fills the purchase preview's table;
// CarregarGrade opens the variant sales of one product. Amounts and quantities are exact decimals.

#include "platform/db/Decimal.h"
#include "reports/dashboards/PainelDados.h"

#include <QChar>
#include <QDate>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace db {
class Connection;
class Query;
} // namespace db
class TTabelaMemoria;
class TRelatorioHtml;

namespace paineis {

enum class TBaseABC { baFaturamento, baMargem, baQuantidade };

// "fat", "mrg", "qtd"; anything unknown is the revenue.
QString BaseParaTexto(TBaseABC aBase);
TBaseABC TextoParaBase(const QString &aTexto);
// aValor x 100 / aBase; 0 when |aBase| < 0.005.
db::Decimal Percentual(const db::Decimal &aBase, const db::Decimal &aValor);

struct TItemABC {
    int Codigo = 0;
    QString Descricao, CodBarra, Unidade;
    QString Grupo, Marca, Fornecedor;
    int FkGrupo = 0, FkMarca = 0, FkFornecedor = 0;
    bool TemGrade = false;
    db::Decimal Qtd, Valor, Custo; // net movement of the period
    bool SemCusto = false;         // a row of the period was valued without cost
    db::Decimal Estoque, CustoUnit, PrecoVenda, QtdMin;
    // Days since the last sale of a product that did not move in the period (0 when it was
    // today, -1 when no sale is known); 0 for the moved ones. Whether it moved is Moveu.
    int DiasSemVenda = 0;
    bool Moveu = false;
    QChar Classe = QLatin1Char('C');
    db::Decimal Acumulado; // cumulative share of the key in percent (0 for D)

    db::Decimal Margem() const { return Valor - Custo; }
    db::Decimal MargemPct() const;
    // Stock x cost; stock that is zero or negative ties up nothing.
    db::Decimal Capital() const;
    db::Decimal Chave(TBaseABC aBase) const;
    bool EhAB() const { return Classe == QLatin1Char('A') || Classe == QLatin1Char('B'); }
};

struct TTotalClasse {
    QChar Classe;
    int Itens = 0;
    db::Decimal Qtd, Valor, Custo, Capital, Estoque;
};

// A supplier's group of the purchase suggestion.
struct TForn {
    int Codigo = 0;
    QString Nome;
    QString Itens; // serialised items, comma separated
    int Qtd = 0;
    int SemPreco = 0;
    db::Decimal Total;
};

class TCurvaABC {
public:
    explicit TCurvaABC(db::Connection &aConexao);
    ~TCurvaABC();

    void Calcular(int aEmpresa, QDate aIni, QDate aFim, TBaseABC aBase, int aGrupo, int aMarca, int aFornecedor,
                  bool aSoEstoque, int aDiasAlvo);
    QString Json() const;
    // The suggested purchase of one supplier (>= 0, 0 = products without supplier) or of all (< 0).
    void SugestaoCompra(TTabelaMemoria &aDest, int aFornecedor) const;
    // Size, colour, barcode, balance, sold and revenue of each variant of the product in the period.
    void CarregarGrade(db::Query &aDest, int aProduto) const;

    // Coverage in days; -1 when there is no sales pace.
    db::Decimal Cobertura(const TItemABC &aItem) const;
    db::Decimal CoberturaClasse(int aSlot) const;
    db::Decimal CoberturaGeral() const;
    // The suggested quantity (whole units).
    db::Decimal Sugestao(const TItemABC &aItem) const;

    // Written beside the query texts' markers.
    QString FiltroProduto(const QString &aAlias) const;
    static QString FiltroEmpresa(const QString &aColuna, int aEmpresa);

    const std::vector<TItemABC> &Itens() const { return FItens; }
    const TTotalClasse &Classe(int aSlot) const { return FClasses[aSlot]; }
    int Dias() const { return FDias; }
    int DiasAlvo() const { return FDiasAlvo; }
    int Negativos() const { return FNegativos; }
    int Empresa() const { return FEmpresa; }
    QDate Ini() const { return FIni; }
    QDate Fim() const { return FFim; }
    const QString &Razao() const { return FRazao; }

    // The items of the data literal: at most these many of A/B/C and of D.
    static constexpr int MaxItensABC = 1200;
    static constexpr int MaxItensD = 300;
    static constexpr int MaxPareto = 120;

    // Today, for the days without sales (tests fix it).
    QDate Hoje = QDate::currentDate();

private:
    std::unique_ptr<db::Query> AbrirConsulta(const QString &aSql) const;
    QString ComMarcadores(QString aSql) const;
    TItemABC LerItem(db::Query &q) const;
    void CarregarMovimento();
    void CarregarSemGiro();
    void CalcularDiasSemVenda();
    void Classificar();
    void SomarClasses();
    QString JsonPareto() const;
    QString JsonAlertas() const;
    QString JsonCompras() const;
    QString JsonOpcoes(db::Connection &aConexao) const;
    QString JsonItem(const TItemABC &aItem, size_t aIndice) const;

    db::Connection &FConexao;
    int FEmpresa = 0;
    QDate FIni, FFim;
    TBaseABC FBase = TBaseABC::baFaturamento;
    int FGrupo = 0, FMarca = 0, FFornecedor = 0;
    bool FSoEstoque = false;
    int FDiasAlvo = 30;
    std::vector<TItemABC> FItens;
    std::vector<db::Decimal> FCob, FSug; // of each item, in FItens order
    TTotalClasse FClasses[4];
    QString FRazao;
    QString FOpcoes; // the page's choice lists, read by the computation
    bool FTemOpcoes = false;
    int FSkuTotal = 0;
    db::Decimal FCapitalTotal;
    // The side connections of the reads at the same time; a copy of the curve opens its own
    // (the variants' sums are read on them too).
    mutable TLeiturasParalelas FLaterais;
    std::vector<TItemABC> FEstocados; // the register's stocked products for the idle group, while computing
    int FSemCustoQtd = 0;
    db::Decimal FSemCustoVl;
    int FNegativos = 0;
    int FDias = 1;
};

// The printable purchase preview of a filled suggestion table (title, columns, notes, signature).
std::unique_ptr<TRelatorioHtml> MontarPreviaCompra(const TCurvaABC &aCurva, TTabelaMemoria &aTabela, int aFornecedor);

} // namespace paineis
