#pragma once
// The rules of the NF-e editor that do not need a screen: which actions the note's state allows,
// the status pill and key line, the customer change, and the item entry line (quantity marker,
// product search, price and the checks before an item is launched). The screen (fiscal/nfe/ui)
// calls them; tests drive them alone.

#include "fiscal/nfe/ImpostosItemNFe.h"
#include "platform/db/Decimal.h"

#include <QDate>
#include <QString>
#include <QTime>
#include <QVariantHash>
#include <memory>
#include <optional>

class TDados;
class TDMEstoque;
namespace db { class Connection; }

namespace nfe {

class TNotaNFe;

// --- actions by state
struct TBotoesNFe {
    bool gravar = false, importar = false, transmitir = false, espelho = false, imprimir = false;
    bool operator==(const TBotoesNFe &) const = default;
};
// S = trimmed SITUACAO; open = '1' or '4'; ready = open and nothing to save.
TBotoesNFe AtualizaBotoes(const QString &situacao, bool precisaGravar, bool ocupado = false, bool aberta = true);
// Only '1' leaves the header, the items and the document pages editable.
bool NotaEditavel(const QString &situacao);
// Number and series stay editable in '1', '4' and '7'.
bool NumeroEditavel(const QString &situacao);

struct TPastilhaNFe {
    QString texto;
    QString cor;      // fill, #RRGGBB
};
TPastilhaNFe AtualizaPastilha(const QString &situacao);
// The key line under the pill: the saved time between a save and the next change, else the key.
QString LinhaDaChave(const QString &situacao, const QString &chave, const QString &protocolo,
                     std::optional<QTime> gravadaAs);

// --- header
// The customer's change: the CFOP's first digit follows the movement and the states (1/2 for an
// entry, 5/6 for an exit), the rest of the code kept; MOVIMENTO never changes. Empty CFOP stays.
QString CfopPeloCliente(const QString &cfop, const QString &movimento, const QString &ufEmpresa, const QString &ufCliente);
// The CFOPs of the company that pair an internal exit with its interstate one (EMPRESA.CFOP and
// EMPRESA.CFOP_EXTERNO).
struct TCfopsEmpresa {
    QString interno, externo;
};
// The same rule wherever a note is made from another document (sale, quotation, order, the
// sale's own NF-e) and for a customer picked by hand: the first digit follows the recipient's
// state; an exit turned interstate whose CFOP is the company's internal one takes the company's
// interstate CFOP when it has one (and back).
QString CfopPeloCliente(const QString &cfop, const QString &movimento, const QString &ufEmpresa, const QString &ufCliente,
                        const TCfopsEmpresa &empresa);
TCfopsEmpresa LeCfopsEmpresa(db::Connection &c, int empresa);
// An item whose CFOP does not agree with the note's destination (idDest 1 inside the state:
// 1xxx/5xxx; 2 another state: 2xxx/6xxx; 3 abroad: 3xxx/7xxx): the refusal that names it, else
// empty.
QString CfopForaDoDestino(int item, const QString &descricao, const QString &cfop, int idDest);
// A customer with an 11-digit document (CPF) is a final consumer.
bool ConsumidorFinalPeloDocumento(const QString &documento);

// --- entry line
struct TEntradaProduto {
    db::Decimal quantidade = db::Decimal::fromInt(1);
    QString pesquisa;        // trimmed text after the marker
    bool marcador = false;   // the text held a "*"
};
// "12*7891234567890" -> 12 and the code; without "*", quantity 1; a quantity that is not a number -> 1.
TEntradaProduto LeEntradaProduto(const QString &texto);
// A scale label (begins with the scale prefix, 13 or more characters, holds "*") is not searched.
bool EhEtiquetaDeBalanca(const QString &texto, const QString &prefixo);
bool SoDigitos(const QString &texto);

struct TConsultaProdutoNFe {
    QString sql;             // by description
    QString sqlReferencia;   // by reference, not found by description (read when the first gives too few rows)
    QVariantHash parametros, parametrosReferencia;
};
// The list under the entry line: active products of the company (with stock only when the company
// does not check fiscal stock), by description (contains with PESQUISA_POR_PARTE) or reference,
// ordered by description; then by reference. The typed text is a bound value.
TConsultaProdutoNFe MontaPesquisaProdutoNFe(const QString &pesquisa, int empresa, bool porParte, bool soComEstoque);

struct TProdutoEntrada {
    int codigo = 0;
    QString descricao, codBarra, unidade;
    db::Decimal precoLista, estoque, descontoMaximo, qtdAtacado, precoAtacado, promoVarejo, promoAtacado, custoMedio;
    QDate inicioPromocao, fimPromocao;
    bool servico = false;
    bool controlaLote = false;
    // The product's fiscal data, read in the same row: the launched item is filled and taxed
    // from it without reading the product again.
    std::shared_ptr<const TProdutoNFe> fiscal;
    bool emPromocao(const QDate &hoje) const;
};

class TEntradaItemNFe {
public:
    TEntradaItemNFe(TDados &dados, TNotaNFe &nota, TDMEstoque &estoque);

    // By code: CODBARRA = first 14, or REFERENCIA = first 19, or CODIGO = first 6 (digits), of the
    // note's company, active. None for a scale label.
    std::optional<TProdutoEntrada> BuscaPorCodigo(const QString &pesquisa);
    std::optional<TProdutoEntrada> Produto(int codigo);
    // The customer's table price, else the price for the quantity (promotion and wholesale).
    db::Decimal Preco(const TProdutoEntrada &p, const db::Decimal &quantidade, int cliente);
    // Launches the item after the checks (each refusal a warning; false). `limparLinha` is set when
    // the entry line is to be cleared (quantity above 9999, stock refusals).
    bool Lancar(const TProdutoEntrada &p, const db::Decimal &quantidade, const db::Decimal &preco, bool &limparLinha);

    std::function<QDate()> Hoje = [] { return QDate::currentDate(); };

private:
    void lerEmpresa();
    TDados &d_;
    TNotaNFe &nota_;
    TDMEstoque &estoque_;
    bool lida_ = false;
    bool bloqueiaNegativo_ = false, descontoEmPromocao_ = false;
    QString prefixoBalanca_;
};

} // namespace nfe
