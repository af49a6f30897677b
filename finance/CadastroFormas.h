#pragma once
// The payment-method register (FORMA_PAGAMENTO): the captions of the type, destination,
// provider, financing and brand codes; which settings each choice enables; the register's
// checks and storing; the list statement and its counters; the usage check over every place a
// method may be used, and the deletion that becomes an inactivation when the method is in use.
// Writers of payment rows lock the method's row first (TravarFormaPagamento), so a deletion
// and a sale of the same method never pass each other.

#include "core/cash/TravaFormaPagamento.h"
#include "finance/PlanoContas.h"
#include "finance/Recusa.h"
#include "platform/db/Decimal.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class TDados;
namespace db { class Connection; class Transaction; }

namespace financeiro {

using db::Decimal;

struct CodigoLegenda {
    QString codigo, lista, grade, dica;
};
// Payment types (TIPO): code, list caption, grid caption.
const std::vector<CodigoLegenda> &TiposPagamento();
// Destinations of the money (GERACR): code, caption, grid caption, hint.
const std::vector<CodigoLegenda> &DestinosDinheiro();
// The grid caption of a code (ignoring case), "(não definido)" when empty or unknown.
QString LegendaGradeTipo(const QString &codigo);
QString LegendaGradeDestino(const QString &codigo);
QStringList ProvedoresTef();        // item 0 none, 1 PayGo Digital, 2 SuperTEF / SmartTEF
QStringList Financiamentos();       // items 0 to 5
QStringList BandeirasCartao();      // item 0 none, then "01".."27" captions

// The terminal card is enabled for C, E, R, P, O, A, I while active.
bool TefHabilitado(const QString &tipo, bool ativo);
// The financing items a type offers with a provider: C 0-3, E 0-1, R/P/O/A 0; none for other
// types or without a provider (the drop-down is then disabled).
std::vector<int> ItensFinanciamento(const QString &tipo, int provedor);
// The chosen item when still offered, else 0.
int FinanciamentoAjustado(int atual, const std::vector<int> &itens);
// The client drop-down is enabled only for destination R while active.
bool ClienteHabilitado(const QString &destino, bool ativo);

struct FormaPagamento {
    int codigo = 0;  // 0: new
    QString descricao, tipo, destino, atalho;
    bool ativo = true, sugereCedulas = true, usaVenda = true, usaFinanceiro = true, usaCreditoCliente = false, exigeCaptura = false;
    int conta = 0, pessoa = 0;  // 0: none
    Decimal taxa;
    int dias = 0, parcelas = 1, intervalo = 0;
    int provedor = 0;           // 0 none, 1 USA_TEF, 2 USA_SUPERTEF
    std::optional<int> financiamento;
    QString bandeira;           // "" or "01".."27"
};
std::optional<FormaPagamento> LerFormaPagamento(db::Connection &c, int codigo);
// The register's checks in order (name, repeated name, type, repeated shortcut, account).
std::optional<Recusa> ValidarForma(db::Connection &c, const FormaPagamento &f);

// Where a method may be used.
struct LugarUso {
    QString tabela, coluna, rotulo;
};
const std::vector<LugarUso> &LugaresDeUso();
struct Usos {
    qint64 total = 0;
    QStringList linhas;  // "<count> <label>" per place with uses, in the table's order
};
// Counts the method's rows in every place whose column exists in the database (read from its
// metadata), in one statement; the large tables through their summary of uses. On `tx` (null: a
// read of committed data).
Usos ContarUsos(db::Connection &c, int forma, db::Transaction *tx = nullptr,
                const std::vector<LugarUso> &lugares = LugaresDeUso());

// The list: CODIGO, DESCRICAO, TIPO, GERACR, ATALHO, USAVD, ATIVO. situacao 0 all, 1 active,
// 2 inactive; coluna 0 Código, 1 Nome.
ConsultaLista ConsultaFormas(int situacao, int coluna, bool crescente, const QString &texto);
struct ContadoresFormas {
    qint64 todas = 0, ativas = 0, naVenda = 0;
};
ContadoresFormas LerContadoresFormas(db::Connection &c);
QString TextoTotaisFormas(const ContadoresFormas &n);


class TCadastroFormas {
public:
    explicit TCadastroFormas(TDados &dados);
    // Checks and stores it (new: ATIVO, GERACH and ECARTAO as a new method has them); returns
    // its code. std::runtime_error with the refusal's text.
    int Gravar(const FormaPagamento &f);
    struct Exclusao {
        bool excluida = false;
        Usos usos;  // the uses found when it was not deleted
    };
    // One transaction: the method's row locked (a no-op update), the usage check, and the
    // deletion only when nothing uses it.
    Exclusao Excluir(int forma, const std::vector<LugarUso> &lugares = LugaresDeUso());
    void Inativar(int forma);

private:
    TDados &d_;
};

} // namespace financeiro
