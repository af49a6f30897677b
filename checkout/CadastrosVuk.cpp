/*
 * Supplies the starting values of a new product and the SQL of the customer picker.
 * ValoresNovoProduto fills a hash keyed by PRODUTO column: fixed flags and zeros first, then the
 * tax defaults read from EMPRESA. MontarPesquisaClientes touches no database; it returns the
 * statement and its parameters together, and the caller runs them.
 */
#include "CadastrosVuk.h"

#include "core/data/Dados.h"

#include <QStringList>
#include <algorithm>

namespace vuk {

// Empty until the product register assigns it, so test it before calling.
TFabricaFormProduto FabricaFormProduto;

QVariantHash ValoresNovoProduto(TDados &d, int empresa)
{
    QVariantHash v;
    v[QStringLiteral("CODIGO")] = d.ProximoCodigoGerador(QStringLiteral("PRODUTO"), QStringLiteral("CODIGO"), QStringLiteral("GEN_PRODUTO_ID"));
    v[QStringLiteral("EMPRESA")] = empresa;
    for (const char *c : {"ATIVO", "EFISCAL", "PAGA_COMISSAO"})
        v[QLatin1String(c)] = QStringLiteral("S");
    for (const char *c : {"REMEDIO", "GRADE", "PRECO_VARIAVEL", "SERVICO", "COMPOSICAO", "CONTROLA_ESTOQUE_GRADE",
                          "COMBUSTIVEL", "USA_TAB_PRECO", "RESTAUTANTE"})
        v[QLatin1String(c)] = QStringLiteral("N");
    v[QStringLiteral("NCM")] = QStringLiteral("00000000");
    v[QStringLiteral("TIPO")] = QStringLiteral("00-MERCADORIA PARA REVENDA");
    v[QStringLiteral("APLICACAO")] = QString();
    v[QStringLiteral("QTD_MIN")] = QVariant::fromValue(db::Decimal::fromInt(1));
    for (const char *c : {"PR_CUSTO", "PR_CUSTO2", "PERC_CUSTO", "PR_VENDA", "ESTOQUE_INICIAL", "E_MEDIO", "MARGEM",
                          "QTD_ATUAL", "QTD_ATACADO", "PRECO_ATACADO", "PR_CUSTO_ANTERIOR", "PR_VENDA_ANTERIOR",
                          "COMISSAO", "DESCONTO", "MVA", "REDUCAO_BASE", "FCP", "ULT_COMPRA", "ULT_COMPRA_ANTERIOR"})
        v[QLatin1String(c)] = QVariant::fromValue(db::Decimal());
    // The PRODUTO column comes first and its EMPRESA source second: CSTICMS is filled from
    // CST_ICMS.
    static const std::pair<const char *, const char *> daEmpresa[] = {
        {"CFOP", "CFOP"},          {"CSOSN", "CSOSN"},         {"CSTICMS", "CST_ICMS"},   {"CSTE", "CST_ENTRADA"},
        {"CSTS", "CST_SAIDA"},     {"CSTIPI", "CST_IPI"},      {"ALIQ_ICM", "ALIQ_ICMS"}, {"ALIQ_PIS", "ALIQ_PIS"},
        {"ALIQ_COF", "ALIQ_COF"},  {"ALIQ_IPI", "ALIQ_IPI"}};
    QStringList cols;
    for (const auto &[p, e] : daEmpresa)
        cols << QLatin1String(e);
    db::Query q(d.Conexao);
    q.exec(QStringLiteral("SELECT %1 FROM EMPRESA WHERE CODIGO = :E").arg(cols.join(QLatin1Char(','))), {{QStringLiteral("E"), empresa}});
    const bool achou = q.next();
    // A missing company row still creates these keys, with null values, so the set of columns does
    // not vary.
    for (const auto &[p, e] : daEmpresa) {
        QVariant valor;
        if (achou) {
            const db::Field f = q.field(QLatin1String(e));
            valor = f.isNull() ? QVariant() : f.value();
            if (valor.typeId() == QMetaType::QString)
                valor = valor.toString().trimmed();
        }
        v[QLatin1String(p)] = valor;
    }
    return v;
}

TSqlClientes MontarPesquisaClientes(const QString &texto)
{
    TSqlClientes r;
    // COALESCE makes a null ATIVO or CLI count as 'S'.
    QString base = QStringLiteral("SELECT FIRST 200 CODIGO, RAZAO, FANTASIA, CNPJ FROM PESSOA WHERE COALESCE(ATIVO, 'S') = 'S' "
                                  "AND COALESCE(CLI, 'S') = 'S'");
    const QString t = texto.trimmed().toUpper();
    QString digitos;
    for (QChar ch : t)
        if (ch.isDigit())
            digitos += ch;
    // A document has at least one digit and nothing but digits, dots, hyphens and slashes.
    // "12.345-6" searches for 123456; "LOJA 2" has letters and is searched as a name.
    const bool documento = !t.isEmpty() && !digitos.isEmpty()
                           && std::all_of(t.begin(), t.end(), [](QChar ch) { return ch.isDigit() || ch == '.' || ch == '-' || ch == '/'; });
    if (documento) {
        // The stored number loses the same punctuation, so masked and plain values both match.
        base += QStringLiteral(" AND REPLACE(REPLACE(REPLACE(CNPJ, '.', ''), '-', ''), '/', '') STARTING WITH :DOC");
        r.Parametros.insert(QStringLiteral("DOC"), digitos);
    } else if (!t.isEmpty()) {
        // One NOME parameter serves both places in the statement.
        base += QStringLiteral(" AND (UPPER(RAZAO) STARTING WITH :NOME OR UPPER(FANTASIA) STARTING WITH :NOME)");
        r.Parametros.insert(QStringLiteral("NOME"), t);
    }
    r.Sql = base + QStringLiteral(" ORDER BY RAZAO");
    return r;
}

} // namespace vuk
