#pragma once
// Taxation of many products at once: the product list by filters (every typed value a bound
// parameter), the ICMS options and the PIS/COFINS options written onto the products the user
// selected, blank NCMs filled from the IBPT table by the group's name or from the NCM suggestion
// service, and the active products whose NCM is not in the IBPT table with their HTML report.
//
// Every change is first a preview (how many products, which columns and which values) and then
// one transaction: all the products change or none does.

#include "platform/db/Database.h"
#include "platform/db/Decimal.h"

#include <QString>
#include <QVector>
#include <functional>

class TDados;

namespace produtos {

enum class TEstoqueRepasse { Atual, Negativo, Zerado, Todos };

struct TFiltroRepasse {
    int Grupo = 0, Marca = 0; // 0: all
    QString Descricao, Ncm, Cfop;
    TEstoqueRepasse Estoque = TEstoqueRepasse::Atual;
    bool Ativos = true;
};

struct TProdutoRepasse {
    int Codigo = 0;
    QString CodBarra, Descricao, Unidade, Ncm, Cfop, Cest, CstIcms, Cste, Csts, SituacaoTributaria, Csosn, Etq;
    db::Decimal QtdAtual, PrVenda, AliqPis, AliqCof;
    int Origem = 0, Grupo = 0;
    bool Servico = false;
    // The IBS/CBS classification and, from the official table, its name and CST description.
    QString CClassTrib, NomeCClassTrib, DescrCstIbsCbs;
};

// The ICMS options: a value is written only when its option is ticked. CEST goes with the CFOP
// 5405, the CST 500 or 060 and the CSOSN 060 (and is then demanded).
struct TOpcoesIcms {
    QChar Tributacao = QLatin1Char('T'); // T, F, I or N
    bool ComNcm = false, ComCst = false, ComCsosn = false, ComCfop = false;
    QString Ncm, Cst, Csosn, Cfop, Cest;
};

// The PIS/COFINS options: the two CSTs only when ticked; the origin and the rates always.
struct TOpcoesPisCofins {
    bool ComCste = false, ComCsts = false;
    QString Cste, Csts;
    int Origem = 0; // 0 to 7
    QString Pis, Cofins; // as typed ("1,65" or "1.65"; empty: 0)
};

struct TColunaAlterada {
    QString Coluna;
    QVariant Valor;
    QString Texto() const;
};

// What an update will write: the same columns and values onto each product, or one value per
// product (the NCM fills).
struct TPreviaRepasse {
    QVector<int> Produtos;
    QVector<TColunaAlterada> Colunas;
    QVector<QString> NcmPorProduto; // the NCM fills: one code per product of `Produtos`
    QString Erro;                   // a refusal: nothing is written
    QString Erro_Titulo;
    bool Valida() const { return Erro.isEmpty(); }
    // "N produtos" and one line per column ("CSTICMS = 060").
    QStringList Linhas() const;
};

struct TCandidatosNcm {
    int Produto = 0;
    QString Descricao;
    QStringList Codigos, Descricoes; // IBPT rows, in code order
};

class TTributacaoLote {
public:
    explicit TTributacaoLote(TDados &dados);

    QVector<TProdutoRepasse> Listar(const TFiltroRepasse &f) const;
    // The active products whose NCM has no row in the IBPT table (blank NCMs included).
    QVector<TProdutoRepasse> ListarNcmInvalido() const;

    static TPreviaRepasse PreviaIcms(const TOpcoesIcms &o, const QVector<int> &selecionados);
    static TPreviaRepasse PreviaPisCofins(const TOpcoesPisCofins &o, const QVector<int> &selecionados);
    // One transaction; the number of products written. A failure rolls every product back and
    // is raised to the caller.
    int Aplicar(const TPreviaRepasse &p);

    // The IBPT rows (8-digit codes) whose description holds the group's name, for each listed
    // product with a blank NCM. No group (0): nothing.
    QVector<TCandidatosNcm> CandidatosPorGrupo(const QVector<TProdutoRepasse> &lista, int grupo) const;
    // The suggestion service's accepted codes for the listed products with a blank NCM (never a
    // service, never a blank description); the rest stays blank.
    using TSugestor = std::function<std::pair<bool, QString>(const QString &descricao)>; // (accepted, code)
    static TPreviaRepasse PreviaSugestoes(const QVector<TProdutoRepasse> &lista, const TSugestor &sugerir);
    // A preview of the NCM of each product chosen (code -> NCM).
    static TPreviaRepasse PreviaNcm(const QVector<QPair<int, QString>> &escolhas);

    // The HTML page of the invalid-NCM list (every value escaped).
    static QString HtmlNcmInvalido(const QVector<TProdutoRepasse> &lista, const QString &empresa, const QDateTime &quando);
    // Writes it to the system's temporary folder: the file's path.
    static QString GravarHtmlNcmInvalido(const QVector<TProdutoRepasse> &lista, const QString &empresa);

    // Tests: runs before each product is written (an exception there rolls everything back).
    std::function<void(int indice, int produto)> AntesDeGravar;

private:
    QVector<TProdutoRepasse> ler(const QString &sql, const QVariantHash &p) const;
    TDados &d_;
};

// "1,65" or "1.65" as a decimal; empty is 0; false when it is not a number.
bool LerPercentual(const QString &texto, db::Decimal &valor);

} // namespace produtos
