/*
 * Keeps the tax rules of TB_TRIBNCM, each found by company, NCM, origin, destination and CFOP.
 * Listing, reports and saving first ask EmpresaEscopo whether the rules belong to the current
 * company or to the shared company 0. filtrar builds the conditions that the list and the rule
 * report have in common, and Buscar is a list cut to its first row. Gravar checks and converts
 * everything before it writes. RegraDaCompra stands apart: it uses the caller's connection and
 * picks the closest rule by rank. Numbers travel as comma texts and become decimals only at the
 * database.
 */
#include "products/RegraNcm.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"

#include <stdexcept>

namespace produtos {

using db::Decimal;

namespace {

// Reduces a flag to the two letters the table stores: "S" stays, and anything else, an empty text
// included, becomes "N".
QString s(const QString &v) { return QStringLiteral("S") == v ? v : QStringLiteral("N"); }

// A number typed with a comma (or a point); empty is 0. Throws on anything else.
Decimal numero(const QString &texto, const char *nome)
{
    // "12,5" becomes "12.5" before parsing. The error quotes the text as it was typed, because
    // Gravar shows that message to the operator.
    const QString t = texto.trimmed().replace(QLatin1Char(','), QLatin1Char('.'));
    if (t.isEmpty())
        return Decimal();
    const auto v = Decimal::parse(t);
    if (!v)
        throw std::runtime_error(QStringLiteral("Valor inválido em %1: \"%2\"").arg(QLatin1String(nome), texto).toStdString());
    return *v;
}

// The way back for display, with two places and a comma: 18 gives "18,00".
QString texto(const Decimal &d) { return d.toString(2).replace(QLatin1Char('.'), QLatin1Char(',')); }

} // namespace

// Holds a reference, so the data module must outlive this object.
TRegrasNcm::TRegrasNcm(TDados &dados) : d_(dados) {}

// With the company's flag at "S" the rules are kept under company 0, otherwise under the current
// one: company 3 gets 0 or 3. The commit ends the connection's current transaction, so the methods
// here call this before opening a query of their own.
int TRegrasNcm::EmpresaEscopo() const
{
    const QString todas = d_.Conexao.scalar(QStringLiteral("SELECT USAR_TRIB_TODAS_EMP FROM EMPRESA WHERE CODIGO = :E"),
                                            {{QStringLiteral("E"), d_.idEmpresa}})
                              .toString()
                              .trimmed()
                              .toUpper();
    d_.Conexao.commit();
    return todas == QLatin1String("S") ? 0 : d_.idEmpresa;
}

// The CFOP has to be a number and is rewritten from it, so " 05102" searches 5102. A blank NCM,
// origin or destination does not narrow the search; the first rule in Listar's order is then the
// answer.
std::optional<TRegraNcm> TRegrasNcm::Buscar(const QString &ncm, const QString &origem, const QString &destino, const QString &cfop) const
{
    bool ok = false;
    const int nCfop = cfop.trimmed().toInt(&ok);
    if (!ok)
        return std::nullopt;
    TFiltroRegra f{ncm.trimmed(), origem.trimmed(), destino.trimmed(), QString::number(nCfop), false};
    const auto l = Listar(f);
    if (l.isEmpty())
        return std::nullopt;
    return l.first();
}

// Adds conditions to sql and their values to p in step, so the two agree even when it returns
// false. False means a CFOP that is not a number, and each caller decides how to show nothing.
bool TRegrasNcm::filtrar(const TFiltroRegra &f, const QString &tabela, QString &sql, QVariantHash &p) const
{
    p.insert(QStringLiteral("EMPRESA"), EmpresaEscopo());
    auto filtro = [&](const QString &valor, const char *coluna) {
        if (valor.trimmed().isEmpty())
            return;
        // The prefix goes on the column only: with "R." the NCM condition reads R.NCM = :NCM, and
        // without it NCM = :NCM.
        sql += QStringLiteral(" AND %1%2 = :%2").arg(tabela, QLatin1String(coluna));
        p.insert(QLatin1String(coluna), valor.trimmed());
    };
    filtro(f.Ncm, "NCM");
    filtro(f.Origem.toUpper(), "ORIGEM");
    filtro(f.Destino.toUpper(), "DESTINO");
    if (!f.Cfop.trimmed().isEmpty()) {
        bool ok = false;
        const int cfop = f.Cfop.trimmed().toInt(&ok);
        if (!ok)
            return false;
        sql += QStringLiteral(" AND %1CFOP = :CFOP").arg(tabela);
        p.insert(QStringLiteral("CFOP"), cfop);
    }
    if (f.SoVendaVuk)
        sql += QStringLiteral(" AND %1VENDA_VUK = 'S'").arg(tabela);
    return true;
}

// A filter whose CFOP is not a number gives an empty list without running the query.
QVector<TRegraNcm> TRegrasNcm::Listar(const TFiltroRegra &f) const
{
    QVector<TRegraNcm> r;
    QString sql = QStringLiteral(
        "SELECT NCM, ORIGEM, DESTINO, CFOP, CSTICMS, CSOSN, CSTE, CSTS, CSTIPI, ANP, ALIQ_ICMS, ICMS_DIFERIDO, REDUCAO_BASE, ALIQ_REDUZIDA, FCP, "
        "MVA, MVA_NORMAL, ALIQ_PIS, ALIQ_COF, ALIQ_IPI, GLP, GNN, GNI, TRIBUTACAO_MONOFASICA, VENDA_VUK FROM TB_TRIBNCM WHERE EMPRESA = :EMPRESA");
    QVariantHash p;
    if (!filtrar(f, QString(), sql, p))
        return r;
    db::Query q(d_.Conexao);
    q.exec(sql + QStringLiteral(" ORDER BY NCM, ORIGEM, DESTINO, CFOP"), p);
    while (q.next()) {
        TRegraNcm x;
        // Fields are read by position: 0 to 9 are these texts, 10 to 22 the numbers below, 23 and
        // 24 the flags. A column added to or moved in the SELECT means changing these lists and
        // the loop limits as well.
        QString *textos[] = {&x.Ncm, &x.Origem, &x.Destino, &x.Cfop, &x.CstIcms, &x.Csosn, &x.Cste, &x.Csts, &x.CstIpi, &x.Anp};
        for (int i = 0; i < 10; ++i)
            *textos[i] = q.field(i).asString().trimmed();
        QString *numeros[] = {&x.AliqIcms, &x.IcmsDiferido, &x.ReducaoBase, &x.AliqReduzida, &x.Fcp, &x.Mva, &x.MvaNormal,
                              &x.AliqPis,  &x.AliqCof,      &x.AliqIpi,     &x.Glp,          &x.Gnn, &x.Gni};
        for (int i = 0; i < 13; ++i)
            *numeros[i] = texto(q.field(10 + i).asDecimal());
        x.Monofasica = q.field(23).asString().trimmed() == QLatin1String("S");
        x.VendaVuk = q.field(24).asString().trimmed() == QLatin1String("S");
        r << x;
    }
    d_.Conexao.commit();
    return r;
}

// Gives back the SQL and its values without running them. The inner join leaves out a rule whose
// NCM has no row in IBPT.
std::pair<QString, QVariantHash> TRegrasNcm::ConsultaRelatorio(const TFiltroRegra &f) const
{
    QString sql = QStringLiteral("SELECT R.*, I.DESCRICAO FROM TB_TRIBNCM R INNER JOIN IBPT I ON I.CODIGO = R.NCM WHERE R.EMPRESA = :EMPRESA");
    QVariantHash p;
    // The report still needs a statement it can run, so an unusable CFOP becomes a condition that
    // is never true.
    if (!filtrar(f, QStringLiteral("R."), sql, p))
        sql += QStringLiteral(" AND 1 = 0");
    return {sql + QStringLiteral(" ORDER BY R.NCM, R.ORIGEM, R.DESTINO, R.CFOP"), p};
}

// Gives one row for each pair of product and rule: two products under an NCM with three rules make
// six rows. Only the query is returned, as in ConsultaRelatorio.
std::pair<QString, QVariantHash> TRegrasNcm::ConsultaRelatorioProdutos(const QString &ncm, bool soVendaVuk) const
{
    const int empresa = EmpresaEscopo();
    QString sql = QStringLiteral("SELECT R.*, P.CODIGO, P.CODBARRA, P.DESCRICAO FROM PRODUTO P INNER JOIN TB_TRIBNCM R ON P.NCM = R.NCM "
                                 "WHERE R.NCM = :NCM AND R.EMPRESA = :EMPRESA");
    // Under the shared scope the rules sit at company 0, so the products are not limited by
    // company; otherwise both sides must belong to the same one.
    if (empresa > 0)
        sql += QStringLiteral(" AND P.EMPRESA = :EMPRESA");
    if (soVendaVuk)
        sql += QStringLiteral(" AND R.VENDA_VUK = 'S'");
    return {sql + QStringLiteral(" ORDER BY P.CODIGO, R.CFOP, R.DESTINO"), {{QStringLiteral("NCM"), ncm.trimmed()}, {QStringLiteral("EMPRESA"), empresa}}};
}

// Each row holds company, code, bar code and description, in that order. A blank NCM returns
// nothing instead of listing the products that have none.
QVector<QStringList> TRegrasNcm::ProdutosDoNcm(const QString &ncm) const
{
    QVector<QStringList> r;
    if (ncm.trimmed().isEmpty())
        return r;
    const int empresa = EmpresaEscopo();
    db::Query q(d_.Conexao);
    // The company condition and its value are added together, so under the shared scope the
    // statement has no :EMPRESA and none is passed.
    q.exec(QStringLiteral("SELECT EMPRESA, CODIGO, CODBARRA, DESCRICAO FROM PRODUTO WHERE NCM = :NCM") +
               (empresa > 0 ? QStringLiteral(" AND EMPRESA = :EMPRESA") : QString()) + QStringLiteral(" ORDER BY CODIGO"),
           empresa > 0 ? QVariantHash{{QStringLiteral("NCM"), ncm.trimmed()}, {QStringLiteral("EMPRESA"), empresa}}
                       : QVariantHash{{QStringLiteral("NCM"), ncm.trimmed()}});
    while (q.next())
        r << QStringList{q.field(0).asString(), q.field(1).asString(), q.field(2).asString().trimmed(), q.field(3).asString().trimmed()};
    d_.Conexao.commit();
    return r;
}

// Completes what was typed for a tax code field into the code and its "code - description" text.
// The pair is empty for a blank text, an unknown table name or no match.
std::pair<QString, QString> TRegrasNcm::ResolverCodigo(const QString &tabela, const QString &texto) const
{
    const QString t = texto.trimmed();
    if (t.isEmpty())
        return {};
    QString sql;
    // The search runs over code and description joined by " - ", so a code, part of a description
    // or the full display text can all match. COALESCE matters because joining with a null would
    // make the whole text null and hide the row.
    if (tabela == QLatin1String("CST"))
        sql = QStringLiteral("SELECT CODIGO, DESCRICAO FROM CST_ICMS WHERE TRIM(CODIGO) || ' - ' || COALESCE(DESCRICAO, '') CONTAINING :T");
    else if (tabela == QLatin1String("CSOSN"))
        sql = QStringLiteral("SELECT CODIGO, DESCRICAO FROM CSOSN WHERE UPPER(TRIM(CODIGO) || ' - ' || COALESCE(DESCRICAO, '')) CONTAINING :T");
    else if (tabela == QLatin1String("PISE") || tabela == QLatin1String("PISS"))
        sql = QStringLiteral("SELECT CODIGO, DESCRICAO FROM CTS_PIS_COFINS WHERE TIPO = '%1' AND UPPER(TRIM(CODIGO) || ' - ' || COALESCE(DESCRICAO, '')) "
                             "CONTAINING :T")
                  .arg(tabela == QLatin1String("PISE") ? QLatin1Char('E') : QLatin1Char('S'));
    else if (tabela == QLatin1String("IPI"))
        sql = QStringLiteral("SELECT CODIGO, DESCRICAO FROM CST_IPI WHERE TIPO = 'S' AND UPPER(TRIM(CODIGO) || ' - ' || COALESCE(DESCRICAO, '')) CONTAINING :T");
    else
        return {};
    db::Query q(d_.Conexao);
    // A code typed whole is taken before a longer code or a description holding it.
    q.exec(sql + QStringLiteral(" ORDER BY CASE WHEN TRIM(CODIGO) = :C THEN 0 ELSE 1 END, CODIGO"),
           {{QStringLiteral("T"), tabela == QLatin1String("CST") ? t : t.toUpper()}, {QStringLiteral("C"), t}});
    std::pair<QString, QString> r;
    // Only the first row counts, so the ORDER BY decides between several matches; typing "40"
    // takes code 40 even when other descriptions hold that number.
    if (q.next()) {
        r.first = q.field(0).asString().trimmed();
        r.second = r.first + QStringLiteral(" - ") + q.field(1).asString().trimmed();
    }
    d_.Conexao.commit();
    return r;
}

// The official table is asked first; naNomenclatura is called only when IBPT has no such row, and
// it may be left empty.
bool TRegrasNcm::NcmConhecido(const QString &ncm, const std::function<bool(const QString &)> &naNomenclatura) const
{
    const QString n = ncm.trimmed();
    if (n.isEmpty())
        return false;
    const bool noIbpt = d_.Conexao.scalar(QStringLiteral("SELECT FIRST 1 1 FROM IBPT WHERE CODIGO = :N"), {{QStringLiteral("N"), n}}).isValid();
    d_.Conexao.commit();
    return noIbpt || (naNomenclatura && naNomenclatura(n));
}

// A text that is not a whole number does not exist by definition and costs no query.
bool TRegrasNcm::CfopExiste(const QString &cfop) const
{
    bool ok = false;
    const int c = cfop.trimmed().toInt(&ok);
    if (!ok)
        return false;
    const bool existe = d_.Conexao.scalar(QStringLiteral("SELECT FIRST 1 1 FROM CFOP WHERE CODIGO = :C"), {{QStringLiteral("C"), c}}).isValid();
    d_.Conexao.commit();
    return existe;
}

// A rule qualifies only as a sale inside the company's own state: origin and destination both
// equal its UF, and the CFOP's type is "S". A company without a UF gets no permission, since two
// blank states would otherwise compare as equal.
bool TRegrasNcm::VendaVukPermitida(const QString &ncm, const QString &origem, const QString &destino, const QString &cfop) const
{
    const QString uf = d_.Conexao.scalar(QStringLiteral("SELECT UF FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), d_.idEmpresa}})
                           .toString()
                           .trimmed()
                           .toUpper();
    const QString tipo =
        d_.Conexao.scalar(QStringLiteral("SELECT TIPO FROM CFOP WHERE CODIGO = :C"), {{QStringLiteral("C"), cfop.trimmed()}}).toString().trimmed();
    bool permitida = !uf.isEmpty() && origem.trimmed().toUpper() == uf && destino.trimmed().toUpper() == uf && tipo == QLatin1String("S");
    // Just one marked rule is accepted for an NCM within the state, so one already marked refuses
    // the next, whatever its company or CFOP.
    if (permitida)
        permitida = !d_.Conexao
                         .scalar(QStringLiteral("SELECT 1 FROM TB_TRIBNCM WHERE NCM = :N AND ORIGEM = :O AND DESTINO = :D AND VENDA_VUK = 'S'"),
                                 {{QStringLiteral("N"), ncm.trimmed()}, {QStringLiteral("O"), uf}, {QStringLiteral("D"), uf}})
                         .isValid();
    d_.Conexao.commit();
    return permitida;
}

// Works on its own copy of the rule, so trimming and upper case do not reach the caller. On a
// refusal, campo names the field to return to. A database failure while writing is thrown, not
// turned into a result.
TResultadoRegra TRegrasNcm::Gravar(TRegraNcm r, bool confirmada, QString &campo)
{
    // Serves the checks below, which stop at the first empty field, so the operator gets one
    // message at a time.
    auto recusar = [&](const QString &t, const char *c) {
        campo = QLatin1String(c);
        TDialogo::Avisar(QStringLiteral("Falta preencher"), t);
        return TResultadoRegra::Recusada;
    };
    r.Ncm = r.Ncm.trimmed();
    r.Origem = r.Origem.trimmed().toUpper();
    r.Destino = r.Destino.trimmed().toUpper();
    r.Cfop = r.Cfop.trimmed();
    if (r.Ncm.isEmpty())
        return recusar(QStringLiteral("Informe o NCM!"), "ncm");
    if (r.Origem.isEmpty())
        return recusar(QStringLiteral("Informe o Estado Origem!"), "origem");
    if (r.Destino.isEmpty())
        return recusar(QStringLiteral("Informe o Estado Destino!"), "destino");
    if (r.Cfop.isEmpty())
        return recusar(QStringLiteral("Informe o CFOP!"), "cfop");
    if (r.CstIcms.trimmed().isEmpty())
        return recusar(QStringLiteral("Informe o CST ICMS!"), "csticms");
    if (r.Csosn.trimmed().isEmpty())
        return recusar(QStringLiteral("Informe o CSOSN!"), "csosn");
    if (r.Cste.trimmed().isEmpty())
        return recusar(QStringLiteral("Informe o CST PIS E COFINS Entrada!"), "cste");
    if (r.Csts.trimmed().isEmpty())
        return recusar(QStringLiteral("Informe o CST PIS E COFINS Saída!"), "csts");
    bool ok = false;
    const int cfop = r.Cfop.toInt(&ok);
    if (!ok) {
        campo = QStringLiteral("cfop");
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("CFOP inválido."));
        return TResultadoRegra::Recusada;
    }
    // Every number is read before anything is written.
    QVariantHash p{{QStringLiteral("EMPRESA"), EmpresaEscopo()},
                   {QStringLiteral("NCM"), r.Ncm},
                   {QStringLiteral("ORIGEM"), r.Origem},
                   {QStringLiteral("DESTINO"), r.Destino},
                   {QStringLiteral("CFOP"), cfop},
                   {QStringLiteral("CSOSN"), r.Csosn.trimmed()},
                   {QStringLiteral("CSTICMS"), r.CstIcms.trimmed()},
                   {QStringLiteral("CSTE"), r.Cste.trimmed()},
                   {QStringLiteral("CSTS"), r.Csts.trimmed()},
                   {QStringLiteral("CSTIPI"), r.CstIpi.trimmed()},
                   {QStringLiteral("ANP"), r.Anp.trimmed()},
                   {QStringLiteral("TRIBUTACAO_MONOFASICA"), s(r.Monofasica ? QStringLiteral("S") : QString())},
                   {QStringLiteral("VENDA_VUK"), s(r.VendaVuk ? QStringLiteral("S") : QString())}};
    // Each name is at once the column, the query parameter and the name quoted in an error, so it
    // must be spelled as in colunas below. The pointers lead into the local copy r.
    const std::pair<const char *, const QString *> numeros[] = {
        {"ALIQ_ICMS", &r.AliqIcms}, {"ICMS_DIFERIDO", &r.IcmsDiferido}, {"REDUCAO_BASE", &r.ReducaoBase}, {"ALIQ_REDUZIDA", &r.AliqReduzida},
        {"FCP", &r.Fcp},            {"MVA", &r.Mva},                    {"MVA_NORMAL", &r.MvaNormal},     {"ALIQ_PIS", &r.AliqPis},
        {"ALIQ_COF", &r.AliqCof},   {"ALIQ_IPI", &r.AliqIpi},           {"GLP", &r.Glp},                  {"GNN", &r.Gnn},
        {"GNI", &r.Gni}};
    for (const auto &[nome, valor] : numeros) {
        try {
            p.insert(QLatin1String(nome), QVariant::fromValue(numero(*valor, nome)));
        } catch (const std::exception &e) {
            // The column name in lower case is the field key, so a bad ALIQ_ICMS gives
            // "aliq_icms".
            campo = QString::fromLatin1(nome).toLower();
            TDialogo::Avisar(QStringLiteral("Atenção"), QString::fromUtf8(e.what()));
            return TResultadoRegra::Recusada;
        }
    }
    const bool existe = d_.Conexao
                            .scalar(QStringLiteral("SELECT 1 FROM TB_TRIBNCM WHERE EMPRESA = :E AND NCM = :N AND ORIGEM = :O AND DESTINO = :D AND CFOP = :C"),
                                    {{QStringLiteral("E"), p.value(QStringLiteral("EMPRESA"))},
                                     {QStringLiteral("N"), r.Ncm},
                                     {QStringLiteral("O"), r.Origem},
                                     {QStringLiteral("D"), r.Destino},
                                     {QStringLiteral("C"), cfop}})
                            .isValid();
    // The reading ends here, so no transaction is held open while the question waits for the
    // operator.
    d_.Conexao.commit();
    if (existe && !confirmada &&
        !TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Tributação já está cadastrada. Deseja Alterar dados da tributação?"))) {
        // Declining leaves the stored rule untouched and leads back to the first tax field, not to
        // the key fields.
        campo = QStringLiteral("csticms");
        return TResultadoRegra::Recusada;
    }
    // One list feeds both statements, so a column added here also needs a value of the same name
    // in p. The five key columns are left out: the UPDATE finds the row by them and the INSERT
    // names them itself.
    static const QString colunas = QStringLiteral(
        "CSOSN, CSTICMS, ALIQ_ICMS, ICMS_DIFERIDO, REDUCAO_BASE, ALIQ_REDUZIDA, FCP, MVA, MVA_NORMAL, CSTE, CSTS, ALIQ_PIS, ALIQ_COF, "
        "TRIBUTACAO_MONOFASICA, CSTIPI, ALIQ_IPI, ANP, GLP, GNN, GNI, VENDA_VUK");
    try {
        if (existe) {
            // Each column becomes "CSOSN = :CSOSN" and so on. ISSQN is not among them, so an
            // existing value survives a change.
            QStringList sets;
            for (const QString &c : colunas.split(QStringLiteral(", ")))
                sets << c + QStringLiteral(" = :") + c;
            d_.Conexao.execute(QStringLiteral("UPDATE TB_TRIBNCM SET ") + sets.join(QStringLiteral(", ")) +
                                   QStringLiteral(" WHERE EMPRESA = :EMPRESA AND NCM = :NCM AND ORIGEM = :ORIGEM AND DESTINO = :DESTINO AND CFOP = :CFOP"),
                               p);
        } else {
            // The replacement puts a colon before every name but the first, whose colon comes from
            // the end of the VALUES text. ISSQN has no input and starts at 0.
            QString valores = colunas;
            valores.replace(QStringLiteral(", "), QStringLiteral(", :"));
            d_.Conexao.execute(QStringLiteral("INSERT INTO TB_TRIBNCM (EMPRESA, NCM, ORIGEM, DESTINO, CFOP, ISSQN, ") + colunas +
                                   QStringLiteral(") VALUES (:EMPRESA, :NCM, :ORIGEM, :DESTINO, :CFOP, 0, :") + valores + QStringLiteral(")"),
                               p);
        }
        d_.Conexao.commit();
    } catch (...) {
        // The shared connection must not keep a half-done write, so it is rolled back before the
        // exception goes on.
        d_.Conexao.rollback();
        throw;
    }
    TLog::Info(QStringLiteral("Produtos"), existe ? QStringLiteral("tributação por NCM alterada") : QStringLiteral("tributação por NCM cadastrada"),
               QStringLiteral("ncm=%1 origem=%2 destino=%3 cfop=%4").arg(r.Ncm, r.Origem, r.Destino).arg(cfop));
    if (existe)
        TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("Tributação Alterada com Sucesso!"));
    else
        TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("Tributação Cadastrada com Sucesso!"));
    return existe ? TResultadoRegra::Alterada : TResultadoRegra::Cadastrada;
}

// Finds the rule that best fits a purchase, from the given company or the shared company 0. It
// neither commits nor rolls back, so the transaction stays in the caller's hands. The state is
// compared as given, without trimming or upper case.
std::optional<TRegraCompra> TRegrasNcm::RegraDaCompra(db::Connection &c, const QString &ncm, int empresa, const QString &uf)
{
    const QString n = ncm.trimmed();
    // Only a full eight-character code is looked up; eight zeros stand for no NCM, as in ncmVazio.
    if (n.size() != 8 || n == QLatin1String("00000000"))
        return std::nullopt;
    db::Query q(c);
    // A blank origin or destination in a rule fits any state. Company ranks first, then origin,
    // then destination: for company 3 in SP, its own rule with a blank origin wins over a company
    // 0 rule written for SP. Rules equal on all three have no further order between them.
    q.exec(QStringLiteral("SELECT FIRST 1 COALESCE(EMPRESA, 0), ORIGEM, DESTINO, CFOP, CSTICMS, CSOSN, CSTE, CSTS, CSTIPI, ALIQ_ICMS, ALIQ_PIS, "
                          "ALIQ_COF, ALIQ_IPI, REDUCAO_BASE, MVA, FCP FROM TB_TRIBNCM WHERE NCM = :NCM AND COALESCE(EMPRESA, 0) IN (0, :EMP) "
                          "AND (COALESCE(TRIM(ORIGEM), '') = '' OR ORIGEM = :UFO) AND (COALESCE(TRIM(DESTINO), '') = '' OR DESTINO = :UFD) "
                          "ORDER BY CASE WHEN COALESCE(EMPRESA, 0) = :EMP THEN 0 ELSE 1 END, CASE WHEN ORIGEM = :UFO THEN 0 ELSE 1 END, "
                          "CASE WHEN DESTINO = :UFD THEN 0 ELSE 1 END"),
           {{QStringLiteral("NCM"), n}, {QStringLiteral("EMP"), empresa}, {QStringLiteral("UFO"), uf}, {QStringLiteral("UFD"), uf}});
    std::optional<TRegraCompra> r;
    if (q.next()) {
        TRegraCompra x;
        x.Empresa = int(q.field(0).asInt());
        x.Origem = q.field(1).asString().trimmed();
        x.Destino = q.field(2).asString().trimmed();
        x.Cfop = int(q.field(3).asInt());
        x.CstIcms = q.field(4).asString().trimmed();
        x.Csosn = q.field(5).asString().trimmed();
        x.Cste = q.field(6).asString().trimmed();
        x.Csts = q.field(7).asString().trimmed();
        x.CstIpi = q.field(8).asString().trimmed();
        x.AliqIcms = q.field(9).asDecimal();
        x.AliqPis = q.field(10).asDecimal();
        x.AliqCof = q.field(11).asDecimal();
        x.AliqIpi = q.field(12).asDecimal();
        x.ReducaoBase = q.field(13).asDecimal();
        x.Mva = q.field(14).asDecimal();
        x.Fcp = q.field(15).asDecimal();
        r = x;
    }
    q.close();
    return r;
}

namespace {
// The members are texts because they are compared with what the form's fields hold, without
// converting to numbers.
struct Par {
    const char *aliq, *reduzida, *reducao;
};
// The third value is the reduced rate as a percentage of the full one: 12 of 25 is 48, and 7 of 12
// is 58,33.
const Par pares[] = {{"25", "12", "48,00"}, {"25", "7", "28,00"}, {"17", "12", "70,58"}, {"17", "7", "41,18"}, {"12", "7", "58,33"}};
} // namespace

// Both texts must match exactly: "25" with "12" gives "48,00", while "25,00" finds nothing. No
// match gives an empty text.
QString TRegrasNcm::ReducaoDe(const QString &aliquota, const QString &aliqReduzida)
{
    for (const Par &p : pares)
        if (aliquota == QLatin1String(p.aliq) && aliqReduzida == QLatin1String(p.reduzida))
            return QLatin1String(p.reducao);
    return {};
}

// The reverse of ReducaoDe: "17" with "41,18" gives "7".
QString TRegrasNcm::AliqReduzidaDe(const QString &aliquota, QString &reducao)
{
    // A two-character text is completed in the caller's own variable, so "48" becomes "48,00"
    // there even when no pair matches afterwards.
    if (reducao.size() == 2)
        reducao += QStringLiteral(",00");
    for (const Par &p : pares)
        if (aliquota == QLatin1String(p.aliq) && reducao == QLatin1String(p.reducao))
            return QLatin1String(p.reduzida);
    return {};
}

} // namespace produtos
