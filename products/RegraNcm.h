#pragma once
// Tax rules per NCM (table TB_TRIBNCM): one rule per company scope, NCM, origin and destination
// state and CFOP. The editor's save with its checks, the look-ups of the code fields, the pairs
// of ICMS rate and reduced rate, the rule list with its filters and the products of an NCM, and
// the rule the purchase entry proposes for an item.
//
// Company scope: with EMPRESA.USAR_TRIB_TODAS_EMP 'S' every rule is read and written with
// EMPRESA 0 (shared by every company); otherwise with the active company's code.

#include "platform/db/Database.h"

#include <QString>
#include <QVector>
#include <functional>
#include <optional>

class TDados;

namespace produtos {

// The fields as the editor shows them: numbers as typed ("12,50"; empty is 0).
struct TRegraNcm {
    QString Ncm, Origem, Destino, Cfop;
    QString CstIcms, Csosn, Cste, Csts, CstIpi, Anp;
    QString AliqIcms, IcmsDiferido, ReducaoBase, AliqReduzida, Fcp, Mva, MvaNormal, AliqPis, AliqCof, AliqIpi, Glp, Gnn, Gni;
    bool Monofasica = false, VendaVuk = false;
};

enum class TResultadoRegra { Recusada, Cadastrada, Alterada };

struct TFiltroRegra {
    QString Ncm, Origem, Destino, Cfop;
    bool SoVendaVuk = false;
};

// What the purchase entry proposes for an item of an NCM.
struct TRegraCompra {
    int Empresa = 0;
    QString Origem, Destino, CstIcms, Csosn, Cste, Csts, CstIpi;
    int Cfop = 0;
    db::Decimal AliqIcms, AliqPis, AliqCof, AliqIpi, ReducaoBase, Mva, Fcp;
};

class TRegrasNcm {
public:
    explicit TRegrasNcm(TDados &dados);

    // 0 when the active company shares its rules, else its code.
    int EmpresaEscopo() const;
    std::optional<TRegraNcm> Buscar(const QString &ncm, const QString &origem, const QString &destino, const QString &cfop) const;
    // The save: the checks in the editor's order (warning, `campo` names the field to focus);
    // a key already stored is written over only after "Sim" to the question (asked here unless
    // `confirmada`, the user having answered it when the rule was loaded). ISSQN of a stored rule
    // is kept; a new rule takes 0.
    TResultadoRegra Gravar(TRegraNcm r, bool confirmada, QString &campo);

    // The code and "code - description" of the first row of a code table holding the typed
    // text: tabela "CST", "CSOSN", "PISE", "PISS" or "IPI". Empty when none.
    std::pair<QString, QString> ResolverCodigo(const QString &tabela, const QString &texto) const;
    // The NCM is known: a row of the IBPT table, or (when `naNomenclatura` is given) an NCM of
    // the official nomenclature.
    bool NcmConhecido(const QString &ncm, const std::function<bool(const QString &)> &naNomenclatura = {}) const;
    // A CFOP of the CFOP table.
    bool CfopExiste(const QString &cfop) const;
    // The checkout-sale mark is allowed: both states the company's, an exit CFOP, and no other
    // rule of that NCM and states marked.
    bool VendaVukPermitida(const QString &ncm, const QString &origem, const QString &destino, const QString &cfop) const;

    // The rules of the company scope by the filters (each a bound parameter); a CFOP that is not
    // a number finds nothing.
    QVector<TRegraNcm> Listar(const TFiltroRegra &f) const;
    // The products of the company scope whose NCM is `ncm` (code, barcode, description).
    QVector<QStringList> ProdutosDoNcm(const QString &ncm) const;

    // The statements (and their values) of the two reports: the rules of the company scope by the
    // filters with the NCM's IBPT text (nothing for a CFOP that is not a number), and the products
    // of an NCM with each rule of it, both of the company scope.
    std::pair<QString, QVariantHash> ConsultaRelatorio(const TFiltroRegra &f) const;
    std::pair<QString, QVariantHash> ConsultaRelatorioProdutos(const QString &ncm, bool soVendaVuk) const;

    // The purchase entry's rule for an item: NCM of 8 characters and not 00000000; a rule of the
    // company before a shared one, a given origin before an empty one, then the destination.
    static std::optional<TRegraCompra> RegraDaCompra(db::Connection &c, const QString &ncm, int empresa, const QString &uf);

    // The reduced rate that a reduction gives for the ICMS rate (empty when the pair is not one
    // of the five known), and the reduction a reduced rate gives. The reduction is written with
    // ",00" when typed with two characters.
    static QString AliqReduzidaDe(const QString &aliquota, QString &reducao);
    static QString ReducaoDe(const QString &aliquota, const QString &aliqReduzida);

private:
    // The filters' conditions on `tabela` (an alias with its dot, or empty) and their values with
    // the company scope's; false when the CFOP is not a number.
    bool filtrar(const TFiltroRegra &f, const QString &tabela, QString &sql, QVariantHash &p) const;
    TDados &d_;
};

} // namespace produtos
