#pragma once
// The taxes of an NF-e item (NFE_DETALHE row): the fill of an item from its product and the
// computation of its ICMS, ICMS-ST, poverty fund, deferral, IPI, PIS, COFINS, monophasic fuel
// ICMS, approximate taxes and the interstate difference for a non-contributor.
// Works on the current row of an item dataset with exact decimals; amounts are rounded to
// cents half away from zero before they are stored.

#include "platform/db/DataSet.h"
#include "platform/db/Decimal.h"

#include <QSet>
#include <QString>

namespace nfe {

using db::Decimal;

// The product columns the item reads (PRODUTO with its IBPT row by NCM).
struct TProdutoNFe {
    bool existe = false;
    int codigo = 0;
    QString descricao, unidade, tipo, codBarra, ncm, cest, cfop, cfopExterno;
    QString cstIcms, cstExterno, csosn, csosnExterno, csts, cstIpi;
    Decimal prVenda, aliqIcm, aliqIcmsExterno, icmsDiferido, aliqPis, aliqCof, aliqIpi, reducaoBase;
    Decimal mva, redBcSt, pautaSt, fcp, fcpSt, pstRet, vicmsSubstituto, vbcStRet, vicmsStRet, pFcpStRet, vbcFcpStRet,
        vFcpStRet, adRemIcmsRet, fatorConvTributavel;
    int modBcSt = -1; // -1: the product has none
    int origem = 0;   // PRODUTO.ORIGEM
    bool combustivel = false;
    QString anp;
    bool temIbpt = false;
    QString ibptNacional, ibptImportado, ibptEstadual, ibptMunicipal; // texts with "." as the point
};

// The select list and joins that fill a TProdutoNFe (alias P for PRODUTO); LerProdutoNFe reads a row of it.
// `origem` is the FROM part that names PRODUTO as P (a join that picks the products, or the table).
QString SelectProdutoNFe(const QString &origem = QStringLiteral("PRODUTO P"));
TProdutoNFe LerProdutoNFe(const db::Query &q);
TProdutoNFe BuscaProdutoNFe(db::Connection &c, int produto);

// The ICMS code of an item from its product's code, which may carry the goods origin before it:
// "0102" is origin 0 with CSOSN 102, "060" origin 0 with CST 60, "60" the CST alone (the origin is
// then the product's ORIGEM). A company of the simplified regime (CRT 1 or 4) keeps the CSOSN
// (the product's own CSOSN column, as it stands, first) and no CST; the others keep origin + two-digit CST in CST.
struct TCodigoIcmsItem {
    int origem = 0;
    QString cst;   // at most 3 characters: origin digit + CST
    QString csosn; // at most 3 characters
};
TCodigoIcmsItem DividirCodigoIcms(const QString &codigo, const QString &csosnProduto, int origemProduto, int crt);
bool CrtSimples(int crt);

// What the computation needs of the note and the company.
struct TContextoNota {
    QString ufEmpresa, ufDestino;
    int crt = 3;
    bool puxaCfopProduto = false, recolheFcp = false;
    Decimal difalOrigem, difalDestino;
    bool consumidorFinal = false;
    QString finalidade = QStringLiteral("0");
    QString isentoDestino; // recipient's ISENTO: '0' contributor, '1' exempt, '2' non-contributor
    QString cfopNota;
    Decimal aliqInterestadual;  // TABELA_ICMS from the company's state to the recipient's
    Decimal aliqInternaDestino; // TABELA_ICMS of the recipient's state to itself
    bool interestadual() const { return !ufDestino.isEmpty() && ufDestino != ufEmpresa; }
    bool devolucao() const { return finalidade == QLatin1String("3"); }
};

class TImpostosItemNFe {
public:
    TImpostosItemNFe(db::DataSet &item, const TProdutoNFe &produto, const TContextoNota &nota)
        : it_(item), p_(produto), n_(nota)
    {
    }

    // Fills the item from its product (each time ID_PRODUTO changes).
    void PreencheDoProduto();
    // The whole computation of a post, in order; `avisosFcp` keeps the products whose ignored
    // poverty fund was already logged in this computation.
    void CalculaItem(QSet<int> &avisosFcp);

    void ZeraImpostos();
    void CalculaIpiPisCofins();
    void Calcula_Icms_Proprio();
    void Calcula_ICMS_Proprio_Reducao();
    void PassoSimples();
    void Aplica_Diferimento_ICMS();
    void CalculaSTeFCP(QSet<int> &avisosFcp);
    void CalculaICMSMonofasicoRetido();
    void CalculaTributosAproximados();
    void CalculaDifal();

    static bool DifalAplicavel(const TContextoNota &n);
    static bool CSOSNComCredito(const QString &csosn);

private:
    QString cst() const;
    QString csosn() const;
    Decimal d(const char *campo) const;
    void s(const char *campo, const Decimal &v);
    Decimal valorOperacao(bool comIpi) const;

    db::DataSet &it_;
    const TProdutoNFe &p_;
    const TContextoNota &n_;
};

// Money: rounded to cents, halves away from zero.
inline Decimal Centavos(const Decimal &v) { return v.rounded(2, Decimal::Rounding::HalfAwayFromZero); }

} // namespace nfe
