#pragma once
// The chart of accounts (PLANO) and the accounts (CONTAS): their lists' searches, checks and
// writes. Codes come from GEN_PLANO and GEN_CONTAS. Account 1 is the general cash: it is
// neither changed nor deleted; an item or account that money rows or settings point at is
// not deleted, and the refusal names the table.

#include "finance/Recusa.h"

#include <QString>
#include <QVariantHash>
#include <optional>
#include <vector>

class TDados;

namespace financeiro {

enum class ColunaBusca { Codigo, Descricao, Tipo };

struct ConsultaLista {
    QString sql;
    QVariantHash params;
};

// The typed text always travels as a parameter. Código: the code equal to the typed number
// (nothing for text that is not one); Descrição: the name starting with the text, or
// containing it when `porParte`; Tipo: the type equal to the text.
ConsultaLista ConsultaPlano(ColunaBusca coluna, bool crescente, const QString &texto);
ConsultaLista ConsultaContas(ColunaBusca coluna, bool crescente, const QString &texto, bool porParte);
// The LIKE pattern of a typed text (upper case, its own % and _ taken as text; the condition
// adds ESCAPE '\\'): starting with it, or containing it when `porParte`.
QString PadraoDeBusca(const QString &texto, bool porParte);
inline constexpr const char *kEscapeLike = " ESCAPE '\\'";
// The company's PESQUISA_POR_PARTE is 'S'.
bool PesquisaPorParte(TDados &dados);

struct ItemPlano {
    int codigo = 0;  // 0: new
    QString dc = QStringLiteral("D");
    QString contaCompleta, descricao, grupoDre, subgrupoDre;
};

struct Conta {
    int codigo = 0;  // 0: new
    QString descricao;
    QString tipo = QStringLiteral("X");
    QString ativo = QStringLiteral("S");
    int empresa = 0;
};

// Captions of the registers' choices (code, caption).
struct Opcao {
    const char *codigo;
    const char *legenda;
};
extern const std::vector<Opcao> kGruposDre;     // REC ... NAO, and "" "(não se aplica)"
extern const std::vector<Opcao> kSubgruposDre;  // VENDAS, ADMINISTRATIVAS, GERAIS
extern const std::vector<Opcao> kTiposConta;    // B BANCO, X CAIXA, S SUBCAIXA, C COFRE

class TCadastroFinanceiro {
public:
    explicit TCadastroFinanceiro(TDados &dados);

    static std::optional<Recusa> ValidarPlano(const ItemPlano &i);
    static std::optional<Recusa> ValidarConta(const Conta &c);
    // F3 on a row: account 1 is refused ("Não é permitido alterar o caixa geral!").
    static std::optional<Recusa> PodeAlterarConta(int codigo);

    std::optional<ItemPlano> LerPlano(int codigo);
    std::optional<Conta> LerConta(int codigo);
    // Store and commit; return the code (new rows take it from their generator).
    int GravarPlano(const ItemPlano &i);
    int GravarConta(const Conta &c);

    // The table that points at the item or account, empty when none does.
    QString UsoDoPlano(int codigo);
    QString UsoDaConta(int codigo);
    std::optional<Recusa> PodeExcluirPlano(int codigo);
    std::optional<Recusa> PodeExcluirConta(int codigo);
    // Delete and commit; throw with the refusal's text when refused.
    void ExcluirPlano(int codigo);
    void ExcluirConta(int codigo);

private:
    TDados &d_;
};

} // namespace financeiro
