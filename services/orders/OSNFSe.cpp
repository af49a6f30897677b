// Billing the services of a concluded order as service invoices: one NFS-e per LC 116 code,
// each group written as a pending row before it is sent, a refused attempt's RPS reused, and
// each answer (authorised, refused, received without a number, lost) recorded on its row.
#include "services/orders/OSNFSe.h"

#include "base/log/Log.h"
#include "base/util/ERPUtils.h"
#include "core/data/Dados.h"
#include "platform/db/Database.h"
#include "services/nfse/DmNFSe.h"
#include "services/nfse/RegrasNFSe.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSet>
#include <vector>

namespace os {

// Called with the finished note just before it is transmitted, and skipped when empty. It runs
// inside the inner try block, so a std::exception thrown here is handled like a failed
// transmission: the row, already committed, goes to SITUACAO '4'.
std::function<void(const TNotaServicoOS &)> AoTransmitirNFSeOS;
// Called with the group's LC 116 code and its RPS once the number is settled, but before any row
// is deleted or inserted. A std::exception thrown here reaches the outer catch, which rolls back
// and ends the billing.
std::function<void(const QString &, int)> AntesDeGravarGrupoNFSeOS;

namespace {

// Replacement for the shared service object, valid for the current thread alone; null means
// DmNFSe() is used. Both FaturarServicosOS and the scope class TUsarServicoNFSe depend on it.
thread_local TDmNFSe *servicoDoFio = nullptr;
TDmNFSe &servico() { return servicoDoFio ? *servicoDoFio : DmNFSe(); }

const QString kNFSe = QStringLiteral("NFSe");
const QString CRLF = QStringLiteral("\r\n");

// Queries, commits and rollbacks in these functions share this one connection, so a commit or
// rollback ends the transaction for whatever else is pending on it.
db::Connection &ncon() { return DadosOS().Conexao; }
QVariant ndv(const Decimal &v) { return QVariant::fromValue(v); }

// Keeps ASCII digits only: "14.01" becomes "1401". Text without a digit gives an empty string,
// which callers read as "not informed".
QString digitos(const QString &s)
{
    QString r;
    for (QChar c : s)
        if (c >= u'0' && c <= u'9')
            r += c;
    return r;
}

// Keeps ASCII letters and digits, so a document number loses its marks but not its letters. Case
// is left as it is; callers that compare or send capitals add toUpper themselves.
QString alfanum(const QString &s)
{
    QString r;
    for (QChar c : s)
        if (c.isLetterOrNumber() && c.unicode() < 128)
            r += c;
    return r;
}

// A db::Error supplies its own QString. Other exceptions are read as UTF-8, which matches the
// toStdString used when FaturarServicosOS throws its own accented message.
QString textoErro(const std::exception &e)
{
    if (auto *x = dynamic_cast<const db::Error *>(&e))
        return x->message();
    return QString::fromUtf8(e.what());
}

// Makes a multi-line message fit one log line. The CR LF pair is replaced first, so it gives one
// space and not two.
QString umaLinha(QString s)
{
    s.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\n', u' ').replace(u'\r', u' ');
    return s;
}

// "#,##0.##": the amount with the Brazilian marks and at most two decimals, trailing zeros dropped.
QString formatarQtd(const Decimal &v)
{
    QString t = TOSController::FormatarValor(v);
    // The comma test protects whole numbers: "100" has no comma and stays as it is, while "10,00"
    // loses its two zeros, stops at "10," and then drops the comma below.
    while (t.endsWith(u'0') && t.contains(u','))
        t.chop(1);
    if (t.endsWith(u','))
        t.chop(1);
    return t;
}

// Reads a number kept as text, with either a comma or a point as decimal mark: "13,45" gives
// 13.45. Blank or unreadable text gives zero, so the caller does not have to handle an exception.
Decimal decimalDeTexto(const QString &t)
{
    QString s = t.trimmed();
    s.replace(u',', u'.');
    if (s.isEmpty())
        return {};
    try {
        return Decimal::fromString(s);
    } catch (...) {
        return {};
    }
}

// The CSTs a note may carry. FaturarServicosOS compares the first three characters of each group's
// cClassTrib with this list, and a prefix missing from it stops the billing of the whole order.
const QStringList &cstsConhecidos()
{
    static const QStringList l{QStringLiteral("000"), QStringLiteral("010"), QStringLiteral("011"), QStringLiteral("200"),
                               QStringLiteral("220"), QStringLiteral("221"), QStringLiteral("222"), QStringLiteral("400"),
                               QStringLiteral("410"), QStringLiteral("510"), QStringLiteral("515"), QStringLiteral("550"),
                               QStringLiteral("620"), QStringLiteral("800"), QStringLiteral("810"), QStringLiteral("811"),
                               QStringLiteral("820"), QStringLiteral("830")};
    return l;
}

// One billable order item with the product's fallbacks already applied. The fields up to unidade
// are filled by itensFaturaveis; valor and precoDesc stay zero until FaturarServicosOS applies the
// discount.
struct ItemServico {
    int codigo = 0, produto = 0;
    QString descricao, lc116, cnae, codTribMun, cclass, nbs;
    Decimal qtd, preco, total, aliq;
    bool retido = false;
    int unidade = 0;
    Decimal valor, precoDesc;   // after the order's discount ratio
};

// One future note. The itens field holds positions in the vector of items, not database codes, so
// that vector must not be sorted or shortened once the groups exist.
struct Grupo {
    QString codigo;
    std::vector<int> itens;     // indexes of the items
    // Filled in steps after the grouping: nbs and cclass come from the first item that has one,
    // cst is the first three characters of cclass, and cindop may be looked up from nbs, so that
    // order matters.
    QString nbs, cclass, cst, cindop;
    // The value is the sum of the discounted items, the rate is the highest among them, and iss is
    // computed from those two once the group is complete.
    Decimal valor, aliq, iss;
    bool retido = false;
    QString cnae, codTribMun;
};

// The billable service items of the order, in item-code order, with the product's fallbacks.
std::vector<ItemServico> itensFaturaveis(int aOS)
{
    std::vector<ItemServico> r;
    db::Query q(ncon());
    // Items already on a note in SITUACAO '1' or '2' are left out, which prevents billing them
    // twice; those whose notes are all in other situations, such as '4', come back. The LEFT JOIN
    // keeps items without a product. ORDER BY fixes the order of the groups and decides which item
    // is "first" when a group takes the first filled value.
    q.exec(QStringLiteral(
               "SELECT D.CODIGO, COALESCE(D.FK_PRODUTO, 0), TRIM(COALESCE(D.DISCRIMINACAO, '')), COALESCE(D.QTD, 0), COALESCE(D.PRECO, 0), D.TOTAL, "
               "TRIM(COALESCE(D.COD_SERVICO_LC116, '')), TRIM(COALESCE(P.COD_SERVICO_LC116, '')), TRIM(COALESCE(D.CNAE, '')), "
               "TRIM(COALESCE(P.CNAE_SERVICO, '')), COALESCE(D.ALIQ_ISS, 0), COALESCE(P.ALIQ_ISS, 0), TRIM(COALESCE(D.ISS_RETIDO, '')), "
               "TRIM(COALESCE(D.COD_TRIB_MUN, '')), TRIM(COALESCE(P.COD_TRIB_MUN, '')), COALESCE(P.NFSE_UNIDADE_CODIGO, 0), "
               "TRIM(COALESCE(D.CCLASSTRIB, '')), TRIM(COALESCE(D.COD_NBS, '')), TRIM(COALESCE(P.NCM_NBS, '')), P.CODIGO "
               "FROM OS_DETALHE D LEFT JOIN PRODUTO P ON P.CODIGO = D.FK_PRODUTO "
               "WHERE D.FK_OS_MASTER = :OS AND D.TIPO = 'S' AND COALESCE(D.QTD, 0) > 0 "
               "AND NOT EXISTS(SELECT 1 FROM NFSE_DETALHE X JOIN NFSE_MASTER N ON N.CODIGO = X.FK_NFSE "
               "WHERE X.FK_OS_DETALHE = D.CODIGO AND TRIM(N.SITUACAO) IN ('1', '2')) ORDER BY D.CODIGO"),
           {{"OS", aOS}});
    while (q.next()) {
        ItemServico i;
        i.codigo = int(q.field(0).asInt());
        // Taken from the joined product row and not from FK_PRODUTO, so an item pointing at a
        // product that does not exist gets 0 and is not sent to the classification procedure
        // later.
        i.produto = q.field(19).isNull() ? 0 : int(q.field(19).asInt());
        i.descricao = q.field(2).asString();
        i.qtd = q.field(3).asDecimal();
        i.preco = q.field(4).asDecimal();
        // Only a null TOTAL is replaced by quantity times price; a stored zero stays zero. That is
        // why this column is selected without COALESCE.
        i.total = q.field(5).isNull() ? (i.qtd * i.preco) : q.field(5).asDecimal();
        // The item's own code wins and the product's is used when it is blank. CNAE, municipal
        // code and NBS follow the same rule below.
        i.lc116 = q.field(6).asString().isEmpty() ? q.field(7).asString() : q.field(6).asString();
        i.cnae = q.field(8).asString().isEmpty() ? q.field(9).asString() : q.field(8).asString();
        // A zero rate on the item counts as not informed: 0 on the item and 5 on the product gives
        // 5.
        i.aliq = q.field(10).asDecimal().isZero() ? q.field(11).asDecimal() : q.field(10).asDecimal();
        const QString ret = q.field(12).asString().toUpper();
        i.retido = ret == QLatin1String("S");
        i.codTribMun = q.field(13).asString().isEmpty() ? q.field(14).asString() : q.field(13).asString();
        i.unidade = int(q.field(15).asInt());
        // There is no product fallback here. A blank is resolved later in FaturarServicosOS,
        // through RESOLVE_CCLASSTRIB, and only when the IBS/CBS group is sent.
        i.cclass = q.field(16).asString();
        i.nbs = q.field(17).asString().isEmpty() ? q.field(18).asString() : q.field(17).asString();
        r.push_back(i);
    }
    return r;
}

struct Empresa {
    QString cidade, uf, crt, cnpj, im, razao, cindop, nomeCidade;
    // True by default, and the query also turns a null into TRUE, so the tax reform counts as
    // active unless the company switched it off.
    bool reforma = true;
    Decimal aliqSimples;
    int ibge = 0;
};

struct Ordem {
    int numero = 0, empresa = 0, cliente = 0;
    // letra is the order's SITUACAO, trimmed and in capitals; only "F" can be billed. cindopTipo
    // comes from the order's type and has priority over the other sources of cIndOp.
    QString letra, cindopTipo;
    // Service totals before and after the order's discount. Their ratio spreads the discount over
    // the items.
    Decimal subtotal, total;
    QString cnpj, razao, endereco, numeroEnd, bairro, municipio, uf, cep;
};

QString cortar(const QString &s, int n) { return s.left(n); }

} // namespace

// Puts the given service in use on this thread and remembers the one before it. Nested scopes
// therefore unwind correctly, provided they are destroyed on the same thread in reverse order, and
// the service must outlive the scope because only its address is kept.
TUsarServicoNFSe::TUsarServicoNFSe(TDmNFSe &servico) : anterior_(servicoDoFio) { servicoDoFio = &servico; }
TUsarServicoNFSe::~TUsarServicoNFSe() { servicoDoFio = anterior_; }

// Builds the six-digit national code from an LC 116 code. "1.05" gives "105", then "0105", then
// "010501"; "14.01" gives "140101". A code that already has six digits passes unchanged, and an
// empty one stays empty.
QString CodigoTributacaoNacional(const QString &aLC116)
{
    QString c = digitos(aLC116);
    if (c.size() % 2 == 1)
        c.prepend(u'0');
    if (c.size() == 4)
        c += QStringLiteral("01");
    return c;
}

// Counts with the same query that the billing uses, so the number shown agrees with what
// FaturarServicosOS would take. A database error is logged and also answers 0, so zero alone does
// not prove that nothing is pending.
int TOSController::ServicosPendentesNFSe(int aOS)
{
    try {
        return int(itensFaturaveis(aOS).size());
    } catch (const std::exception &e) {
        TLog::Erro(kNFSe, QStringLiteral("servicos pendentes de NFS-e"), QStringLiteral("OS %1 | %2").arg(aOS).arg(textoErro(e)));
        return 0;
    }
}

// Looks up the approximate federal, state and municipal percentages in IBPT, by NBS or by LC 116
// code. When it returns false all three outputs are zero, and the caller then declares the taxes
// as not informed.
bool TOSController::TributoAproximadoServico(const QString &aNbs, const QString &aLC116, Decimal &oFed, Decimal &oEst, Decimal &oMun)
{
    oFed = oEst = oMun = Decimal();
    const QString nbs = alfanum(aNbs);
    QString lc = alfanum(aLC116);
    if (lc.size() % 2 == 1)
        lc.prepend(u'0');
    // Padding comes before the cut. "10501" becomes "010501" and then "0105"; cutting first would
    // give "1050", another code.
    lc = lc.left(4);
    if (nbs.isEmpty() && lc.isEmpty())
        return false;
    try {
        db::Query q(ncon());
        // TIPO '1' rows match by NBS and TIPO '2' rows by LC 116, so ORDER BY TIPO makes the NBS
        // win when both exist. A blank code is searched as "-" so that it does not match rows
        // whose CODIGO is blank.
        q.exec(QStringLiteral("SELECT FIRST 1 NACIONALFEDERAL, ESTADUAL, MUNICIPAL FROM IBPT "
                              "WHERE (TRIM(TIPO) = '1' AND TRIM(CODIGO) = :NBS) OR (TRIM(TIPO) = '2' AND TRIM(CODIGO) = :LC) ORDER BY TIPO"),
               {{"NBS", nbs.isEmpty() ? QStringLiteral("-") : nbs}, {"LC", lc.isEmpty() ? QStringLiteral("-") : lc}});
        if (!q.next())
            return false;
        oFed = decimalDeTexto(q.field(0).asString());
        oEst = decimalDeTexto(q.field(1).asString());
        oMun = decimalDeTexto(q.field(2).asString());
        // A row with three zeros counts as not found, so the note does not declare percentages of
        // zero.
        return oFed > Decimal() || oEst > Decimal() || oMun > Decimal();
    } catch (const std::exception &e) {
        TLog::Erro(kNFSe, QStringLiteral("tributo aproximado do servico"), textoErro(e));
        // Some outputs may already be set when the exception comes, so they are cleared to keep
        // the rule that false means zeros.
        oFed = oEst = oMun = Decimal();
        return false;
    }
}

// Finds the newest refused row that shares at least one item with the group, so its RPS can be
// used again. aItens takes OS_DETALHE codes, not positions in the vector. On false both outputs
// are zero; database errors go to the caller.
bool TOSController::TentativaRecusadaDoGrupo(int aOS, const QString &aSerie, const QList<int> &aItens, bool aNacional, int &oCodigo,
                                             int &oRps)
{
    oCodigo = 0;
    oRps = 0;
    if (aItens.isEmpty())
        return false;
    QStringList codigos;
    for (int i : aItens)
        codigos << QString::number(i);
    db::Query q(ncon());
    // The list of codes has a variable length and is therefore written into the SQL text; it is
    // built from integers alone. The last NOT EXISTS skips an RPS that another row of the same
    // company and series also holds, because using it again would touch a number that is not this
    // row's alone.
    q.exec(QStringLiteral("SELECT M.CODIGO, COALESCE(M.NUMERO_RPS, 0), COALESCE(M.MOTIVO, ''), M.XML FROM NFSE_MASTER M "
                          "WHERE M.FK_OS = :OS AND M.FKEMPRESA = :E AND TRIM(COALESCE(M.SERIE_RPS, '')) = :S AND TRIM(M.SITUACAO) = '4' "
                          "AND EXISTS(SELECT 1 FROM NFSE_DETALHE X WHERE X.FK_NFSE = M.CODIGO AND X.FK_OS_DETALHE IN (%1)) "
                          "AND NOT EXISTS(SELECT 1 FROM NFSE_MASTER O WHERE O.CODIGO <> M.CODIGO AND O.FKEMPRESA = M.FKEMPRESA "
                          "AND TRIM(COALESCE(O.SERIE_RPS, '')) = TRIM(COALESCE(M.SERIE_RPS, '')) AND O.NUMERO_RPS = M.NUMERO_RPS) "
                          "ORDER BY M.CODIGO DESC")
               .arg(codigos.join(u',')),
           {{"OS", aOS}, {"E", DadosOS().idEmpresa}, {"S", aSerie.trimmed()}});
    while (q.next()) {
        if (aNacional) {
            // A note already exists for these: its DPS cannot be sent again.
            // (A note of the test environment, "TESTE OK", is no note: its RPS goes again in production.)
            const QString motivo = q.field(2).asString();
            // The "TESTE OK" prefix is the text FaturarServicosOS writes to MOTIVO after a test,
            // so changing the wording there changes the result here. The continue moves on to the
            // next older attempt.
            if (motivo.startsWith(QLatin1String("E0014 (outra nota): ")) ||
                (!motivo.startsWith(QLatin1String("TESTE OK")) && q.field(3).asString().contains(QLatin1String("Id=\"NFS"))))
                continue;
        }
        const int rps = int(q.field(1).asInt());
        // The newest usable row without a number ends the search. Older rows are not tried, and
        // the caller reserves a new RPS.
        if (rps < 1)
            return false;
        oCodigo = int(q.field(0).asInt());
        oRps = rps;
        return true;
    }
    return false;
}

// Everything that can refuse the order is checked for all groups before the first one is sent,
// because a database rollback cannot take back a transmitted note. After that each group has its
// own commits: a refused group does not stop the next ones, and notes already issued stay issued
// if a later group fails.
TResultadoNFSeOS TOSController::FaturarServicosOS(int aOS)
{
    TResultadoNFSeOS r;
    TDados &d = DadosOS();
    db::Connection &c = ncon();
    const QString numeroOS = QString::number(aOS);
    // Fills the result and returns it, so a step can stop with a single return. It is used only
    // before the group loop, where the counters are still zero.
    auto recusa = [&r](const QString &m) {
        r.Sucesso = false;
        r.Mensagem = m;
        return r;
    };

    Ordem o;
    Empresa emp;
    std::vector<ItemServico> itens;
    try {
        // 1. The type bills service invoices.
        bool fNFe = true, fNFSe = true;
        FlagsFaturamentoTipo(aOS, fNFe, fNFSe);
        if (!fNFSe)
            return recusa(QStringLiteral("O Tipo desta OS nao fatura NFS-e (veja o cadastro de Tipos de OS)."));
        // 2. The order, its customer and the type's operation indicator.
        {
            db::Query q(c);
            // A null TOTAL_SERVICOS falls back to the subtotal, which means no discount. An order
            // without a type uses type 1. The LEFT JOINs keep the order in the result when its
            // type or customer is missing, so the checks below can give the precise reason.
            q.exec(QStringLiteral("SELECT M.CODIGO, M.SITUACAO, COALESCE(M.FK_EMPRESA, 0), COALESCE(M.FK_CLIENTE, 0), "
                                  "COALESCE(M.SUBTOTAL_SERVICOS, 0), COALESCE(M.TOTAL_SERVICOS, M.SUBTOTAL_SERVICOS, 0), TRIM(COALESCE(T.CIND_OP, '')), "
                                  "P.CNPJ, TRIM(COALESCE(P.RAZAO, '')), TRIM(COALESCE(P.ENDERECO, '')), TRIM(COALESCE(P.NUMERO, '')), "
                                  "TRIM(COALESCE(P.BAIRRO, '')), TRIM(COALESCE(P.MUNICIPIO, '')), TRIM(COALESCE(P.UF, '')), TRIM(COALESCE(P.CEP, '')) "
                                  "FROM OS_MASTER M LEFT JOIN OS_TIPO T ON T.CODIGO = COALESCE(M.FK_OS_TIPO, 1) "
                                  "LEFT JOIN PESSOA P ON P.CODIGO = M.FK_CLIENTE WHERE M.CODIGO = :OS"),
                   {{"OS", aOS}});
            if (!q.next())
                return recusa(QStringLiteral("OS nao encontrada."));
            o.numero = int(q.field(0).asInt());
            o.letra = q.field(1).asString().trimmed().toUpper();
            o.empresa = int(q.field(2).asInt());
            o.cliente = int(q.field(3).asInt());
            o.subtotal = q.field(4).asDecimal();
            o.total = q.field(5).asDecimal();
            o.cindopTipo = q.field(6).asString();
            o.cnpj = q.field(7).asString();
            o.razao = q.field(8).asString();
            o.endereco = q.field(9).asString();
            o.numeroEnd = q.field(10).asString();
            o.bairro = q.field(11).asString();
            o.municipio = q.field(12).asString();
            o.uf = q.field(13).asString();
            o.cep = q.field(14).asString();
        }
        // 3 to 6.
        if (o.letra != QLatin1String("F"))
            return recusa(QStringLiteral("Somente OS CONCLUIDA pode ser faturada."));
        // The provider, series, RPS numbers and issuer data used below all belong to the active
        // company, so an order of another company would be issued under the wrong one.
        if (o.empresa != d.idEmpresa)
            return recusa(QStringLiteral("A OS pertence a outra empresa."));
        // Without a configured default customer this is 0, and the test padrao > 0 below then
        // switches the comparison off.
        const int padrao = c.scalar(QStringLiteral("SELECT FIRST 1 CLIENTE_PADRAO FROM VENDAS_PARAMETROS WHERE EMPRESA = :E"),
                                    {{"E", d.idEmpresa}}).toInt();
        if (o.cliente <= 0 || (padrao > 0 && o.cliente == padrao))
            return recusa(QStringLiteral("A NFS-e exige cliente identificado. Vincule um cliente a OS antes de faturar."));
        // With the marks gone, a CPF has 11 characters and a CNPJ 14. Only the length is tested
        // here, not the check digits.
        o.cnpj = alfanum(o.cnpj).toUpper();
        if (o.cnpj.size() != 11 && o.cnpj.size() != 14)
            return recusa(QStringLiteral("Cliente sem CPF/CNPJ valido no cadastro."));
    } catch (const std::exception &e) {
        c.rollback();
        return recusa(QStringLiteral("Falha ao ler a OS: ") + textoErro(e));
    }

    // 7. The service object for the active company.
    TDmNFSe &dm = servico();
    {
        QString m;
        // Done before the provider, layout, series and environment are asked of the same object,
        // since those answers must be for the active company. A failure returns the service's own
        // message.
        if (!dm.ConfigurarEmpresa(m))
            return recusa(m);
    }
    const QString provedor = dm.NomeProvedor();
    // This is a separate question from ProvedorEhNacional, used further down: the layout decides
    // whether a missing NBS refuses the order, the provider decides how refused attempts are
    // reused.
    const bool nacional = dm.LayoutNacional();

    int ibgeCliente = 0;
    try {
        // 8. Municipality codes.
        db::Query q(c);
        // If the company row is not found, emp keeps its defaults, among them reforma = true.
        q.exec(QStringLiteral("SELECT TRIM(COALESCE(CIDADE, '')), TRIM(COALESCE(UF, '')), TRIM(COALESCE(CRT, '')), COALESCE(ATIVAR_REFORMA, TRUE), "
                              "COALESCE(ALIQUOTA_SIMPLES, 0), TRIM(COALESCE(NFSE_CIND_OP, '')), CNPJ, TRIM(COALESCE(IM, '')), "
                              "TRIM(COALESCE(RAZAO, '')) FROM EMPRESA WHERE CODIGO = :E"),
               {{"E", d.idEmpresa}});
        if (q.next()) {
            emp.cidade = q.field(0).asString();
            emp.uf = q.field(1).asString();
            emp.crt = q.field(2).asString();
            emp.reforma = q.field(3).asBool();
            emp.aliqSimples = q.field(4).asDecimal();
            emp.cindop = q.field(5).asString();
            emp.cnpj = alfanum(q.field(6).asString()).toUpper();
            emp.im = q.field(7).asString();
            emp.razao = q.field(8).asString();
        }
        q.close();
        // The company's municipality is used later both as the place of issue and as the place
        // where the service was performed.
        emp.ibge = d.BuscaCodigoIbge(emp.cidade, emp.uf);
        ibgeCliente = d.BuscaCodigoIbge(o.municipio, o.uf);
        if (ibgeCliente < 1) {
            // A note would name a wrong taker municipality: nothing is issued.
            TLog::Aviso(kNFSe, QStringLiteral("municipio do tomador fora da tabela IBGE - faturamento recusado"),
                        QStringLiteral("OS ") + numeroOS + QStringLiteral(" | ") + o.municipio + u'/' + o.uf);
            // Nothing was written up to here; the commit only closes the reading transaction.
            c.commit();
            return recusa(QStringLiteral("Município do cliente (\"") + o.municipio + QStringLiteral("\"/") + o.uf +
                          QStringLiteral(") não encontrado na tabela IBGE. Confira o cadastro do cliente."));
        }
        // 9. Billable items.
        itens = itensFaturaveis(aOS);
        c.commit();
    } catch (const std::exception &e) {
        c.rollback();
        return recusa(QStringLiteral("Falha ao ler a OS: ") + textoErro(e));
    }
    // Also reached when all the services are already on notes that are pending or authorised.
    if (itens.empty())
        return recusa(QStringLiteral("Nenhum servico pendente de NFS-e nesta OS."));
    // 10. Every item has its LC 116 code.
    {
        // All the items without a code are collected before refusing, so the user can correct them
        // in one pass. The code cannot be left blank because it is the key of the groups.
        QString sem;
        for (const ItemServico &i : itens)
            if (i.lc116.isEmpty())
                sem += QStringLiteral("- ") + i.descricao + CRLF;
        if (!sem.isEmpty())
            return recusa(QStringLiteral("Servicos SEM codigo LC116 (informe no cadastro do servico/produto e fature novamente):") + CRLF + sem);
    }

    // Values: the order's discount ratio over each item.
    const bool comRazao = o.subtotal > Decimal();
    // Example: with a subtotal of 200 and a total of 180, an item of 2 x 25.00 = 50.00 becomes 50
    // x 180 / 200 = 45.00, and its price 22.50. Multiplying before dividing leaves one rounding
    // per value. Without a positive subtotal there is no ratio, which also avoids a division by
    // zero.
    for (ItemServico &i : itens) {
        if (comRazao) {
            i.valor = (i.total * o.total).divided(o.subtotal, 2);
            i.precoDesc = (i.preco * o.total).divided(o.subtotal, 2);
        } else {
            i.valor = i.total.rounded(2);
            i.precoDesc = i.preco.rounded(2);
        }
    }
    // The groups, in the order their codes are met.
    std::vector<Grupo> grupos;
    for (int k = 0; k < int(itens.size()); ++k) {
        const ItemServico &i = itens[size_t(k)];
        // Codes are compared as text, so "1.05" and "01.05" make two groups and therefore two
        // notes.
        auto it = std::find_if(grupos.begin(), grupos.end(), [&](const Grupo &g) { return g.codigo == i.lc116; });
        if (it == grupos.end()) {
            grupos.push_back(Grupo{});
            grupos.back().codigo = i.lc116;
            // push_back may move the vector's storage, which invalidates the iterator from
            // find_if, so it is taken again.
            it = grupos.end() - 1;
        }
        Grupo &g = *it;
        g.itens.push_back(k);
        // The sum uses values already rounded to cents, so the note's total equals the sum of the
        // lines written to NFSE_DETALHE.
        g.valor += i.valor;
        // A note carries one rate and one withholding flag. The highest rate applies to the whole
        // group, so items at 2 and 5 are both billed at 5, and one withheld item makes the whole
        // note withheld.
        if (i.aliq > g.aliq)
            g.aliq = i.aliq;
        g.retido = g.retido || i.retido;
        if (g.cnae.isEmpty())
            g.cnae = i.cnae;
        if (g.codTribMun.isEmpty())
            g.codTribMun = i.codTribMun;
    }
    // Runs after the grouping because it needs the complete sum: 150.00 at 5 gives an ISS of 7.50.
    for (Grupo &g : grupos)
        g.iss = (g.valor * g.aliq).divided(Decimal::fromInt(100), 2);

    // 11. The IBS/CBS group.
    const bool exigeProvedor = dm.ProvedorExigeGrupoIBSCBS();
    // The group goes when the company has the reform active or when the provider demands it in
    // every note. This choice also decides how strictly a missing or divergent NBS is treated
    // below.
    const bool comIBSCBS = emp.reforma || exigeProvedor;
    if (!emp.reforma && exigeProvedor)
        TLog::Info(kNFSe, QStringLiteral("grupo IBS/CBS exigido pelo provedor - vai com a Reforma desligada"),
                   provedor + QStringLiteral(" | OS ") + numeroOS);
    // 12. NBS per group.
    QString divergencias, semNbs;
    // Codes are compared by their digits, so the same NBS typed with and without marks is equal.
    // The first one found becomes the group's, and each different one after it adds a line to
    // divergencias.
    for (Grupo &g : grupos) {
        for (int k : g.itens) {
            const ItemServico &i = itens[size_t(k)];
            const QString n = digitos(i.nbs);
            if (n.isEmpty()) {
                // An item without NBS is listed even when another item of its group supplies one,
                // so a single gap is enough to trigger the refusals that depend on semNbs.
                semNbs += QStringLiteral("- ") + i.descricao + CRLF;
                continue;
            }
            if (g.nbs.isEmpty())
                g.nbs = n;
            else if (n != g.nbs)
                divergencias += QStringLiteral("- LC116 ") + g.codigo + QStringLiteral(": NBS divergentes (") + g.nbs + QStringLiteral(" x ") + n +
                                QStringLiteral(") - ajuste o cadastro ou fature em separado") + CRLF;
        }
    }
    if (!comIBSCBS) {
        // The national DPS carries cNBS in every service: a missing or divergent NBS stops it.
        if (nacional && !semNbs.isEmpty())
            return recusa(QStringLiteral("A NFS-e do padrão nacional leva o código NBS em todo serviço: há serviço SEM NBS. "
                                         "Preencha o campo NBS (9 dígitos) na página Serviço / NFS-e do cadastro do serviço:") +
                          CRLF + semNbs);
        if (nacional && !divergencias.isEmpty())
            return recusa(QStringLiteral("NFS-e do padrão nacional - pendências:") + CRLF + divergencias);
        if (!divergencias.isEmpty()) {
            // A group is recognised by the same "- LC116 code: " text that built the message, so
            // the two must stay identical. The closing ": " keeps a code from matching a longer
            // one that starts with it. The group's note then goes without NBS instead of with one
            // chosen by item order.
            for (Grupo &g : grupos)
                if (divergencias.contains(QStringLiteral("- LC116 ") + g.codigo + QStringLiteral(": ")))
                    g.nbs.clear();
            TLog::Aviso(kNFSe, QStringLiteral("NBS divergentes no grupo - nota sem o codigo"),
                        QStringLiteral("OS ") + numeroOS + QStringLiteral(" | ") + umaLinha(divergencias));
        }
    } else {
        // 13. cClassTrib per group.
        QString pendencias = divergencias;
        // pendencias starts with the NBS divergences, so when the IBS/CBS group is sent they also
        // stop the billing, and the user sees them together with the class and CST problems at
        // step 17.
        try {
            for (Grupo &g : grupos) {
                for (int k : g.itens) {
                    const ItemServico &i = itens[size_t(k)];
                    QString cc = i.cclass;
                    // Only an item with no class of its own and with an existing product is
                    // resolved by the database, for the current date. A null answer leaves the
                    // class blank.
                    if (cc.isEmpty() && i.produto > 0) {
                        db::Query q(c);
                        q.exec(QStringLiteral("SELECT R_CCLASSTRIB FROM RESOLVE_CCLASSTRIB(0, :P, CURRENT_DATE, 'NFSe', 0)"), {{"P", i.produto}});
                        if (q.next() && !q.field(0).isNull())
                            cc = q.field(0).asString().trimmed();
                    }
                    // An item without a class does not conflict with the others; it simply follows
                    // the class of its group.
                    if (cc.isEmpty())
                        continue;
                    if (g.cclass.isEmpty())
                        g.cclass = cc;
                    else if (cc != g.cclass)
                        pendencias += QStringLiteral("- LC116 ") + g.codigo + QStringLiteral(": cClassTrib divergentes (") + g.cclass +
                                      QStringLiteral(" x ") + cc + QStringLiteral(") - ajuste o cadastro dos ") +
                                      QStringLiteral("servicos ou fature em separado") + CRLF;
                }
            }
            c.commit();
        } catch (const std::exception &e) {
            c.rollback();
            return recusa(QStringLiteral("Falha ao classificar os servicos: ") + textoErro(e));
        }
        // The default class is given except to a company with CRT 1 whose provider does not demand
        // the group. There the class stays blank, blocoIBSCBS turns out false, and the note goes
        // without IBS/CBS. The default "000001" gives CST "000", which is in the list.
        for (Grupo &g : grupos) {
            // 14.
            if (g.cclass.isEmpty() && !(emp.crt == QLatin1String("1") && !exigeProvedor))
                g.cclass = QStringLiteral("000001");
            // 15.
            if (!g.cclass.isEmpty()) {
                g.cst = g.cclass.left(3);
                if (!cstsConhecidos().contains(g.cst))
                    pendencias += QStringLiteral("- CST ") + g.cst + QStringLiteral(" (cClassTrib ") + g.cclass +
                                  QStringLiteral(") sem suporte no componente fiscal") + CRLF;
            }
        }
        // 16. Services without NBS.
        if (!semNbs.isEmpty()) {
            // A provider that uses the field makes a missing NBS a refusal, and the text tells the
            // user whether the company's setting or the municipality demands it. With other
            // providers it is only a warning.
            if (dm.ProvedorUsaNBS()) {
                if (emp.reforma)
                    return recusa(QStringLiteral("Reforma IBS/CBS ativa: servico SEM codigo NBS. Preencha o campo NBS (9 dígitos) "
                                                 "na página Serviço / NFS-e do cadastro do servico:") + CRLF + semNbs);
                return recusa(QStringLiteral("A prefeitura exige o grupo IBS/CBS em toda NFS-e, e ele leva o código NBS: há serviço SEM NBS. "
                                             "Preencha o campo NBS (9 dígitos) na página Serviço / NFS-e do cadastro do serviço:") +
                              CRLF + semNbs);
            }
            TLog::Aviso(kNFSe, QStringLiteral("servico sem NBS - provedor nao usa o campo"),
                        provedor + QStringLiteral(" | OS ") + numeroOS + QStringLiteral(" | ") + umaLinha(semNbs));
        }
        // 17.
        if (!pendencias.isEmpty())
            return recusa((emp.reforma ? QStringLiteral("Reforma IBS/CBS - pendencias:") : QStringLiteral("Grupo IBS/CBS exigido pela prefeitura - pendências:")) +
                          CRLF + pendencias);
        // 18. cIndOp per group.
        try {
            // The sources in order are the order's type, the table by NBS, the company, and the
            // fixed "050101". The table search uses the group's NBS, so step 12 must already have
            // run. Each source passes through digitos, so text without digits counts as blank.
            for (Grupo &g : grupos) {
                QString op = digitos(o.cindopTipo);
                if (op.isEmpty() && !g.nbs.isEmpty())
                    op = digitos(c.scalar(QStringLiteral("SELECT INDOP FROM NFSE_NBS_INDOP WHERE NBS = :N"), {{"N", g.nbs}}).toString());
                if (op.isEmpty())
                    op = digitos(emp.cindop);
                if (op.isEmpty())
                    op = QStringLiteral("050101");
                g.cindop = op;
            }
            c.commit();
        } catch (const std::exception &e) {
            c.rollback();
            return recusa(QStringLiteral("Falha ao classificar os servicos: ") + textoErro(e));
        }
    }

    // Issuing, group by group.
    const QString serie = dm.SerieRPS();
    // Series and environment are read once, before the loop, so the groups of one order all go out
    // with the same ones.
    const bool homologacao = dm.AmbienteHomologacao();
    const QString nomeCidadeEmpresa = emp.cidade;
    // One entry per group that reached an outcome, joined into the final message.
    QStringList resumo;
    // For each group the rows are committed, then the note is transmitted, then the outcome is
    // committed. If the program stops during the transmission, the row stays in SITUACAO '1' and
    // itensFaturaveis does not offer its items again, so a note that may exist is not issued
    // twice.
    for (Grupo &g : grupos) {
        // 19. Reuse of a refused attempt.
        QList<int> codigosItens;
        for (int k : g.itens)
            codigosItens << itens[size_t(k)].codigo;
        int codigo = 0, rps = 0;
        bool reusa = false;
        try {
            // On success codigo and rps are those of the refused row, which is deleted and written
            // again under the same code. The commit below closes the reads.
            reusa = TentativaRecusadaDoGrupo(aOS, serie, codigosItens, dm.ProvedorEhNacional(), codigo, rps);
            c.commit();
            if (!reusa) {
                rps = dm.ProximoNumeroRPS();
                codigo = d.ProximoCodigoGerador(QStringLiteral("NFSE_MASTER"), QStringLiteral("CODIGO"), QStringLiteral("GEN_NFSE_MASTER_ID"));
                // Keeps whatever reserving the numbers wrote on this connection, even if writing
                // the rows below is rolled back.
                c.commit();
            }
            if (AntesDeGravarGrupoNFSeOS)
                AntesDeGravarGrupoNFSeOS(g.codigo, rps);
            // 20. The rows, in one transaction.
            if (reusa) {
                // The details are removed and the master row is deleted only if it is still '4',
                // because another session may have changed it since the search. Any count other
                // than 1 throws, and the rollback in the outer catch brings the details back.
                c.execute(QStringLiteral("DELETE FROM NFSE_DETALHE WHERE FK_NFSE = :C"), {{"C", codigo}});
                const int apagadas = c.execute(QStringLiteral("DELETE FROM NFSE_MASTER WHERE CODIGO = :C AND TRIM(SITUACAO) = '4'"), {{"C", codigo}});
                if (apagadas != 1)
                    throw std::runtime_error((QStringLiteral("a tentativa anterior (RPS ") + QString::number(rps) +
                                              QStringLiteral(") mudou de situação enquanto esta era montada. Atualize a O.S. e fature de novo."))
                                                 .toStdString());
            }
            QString discriminacao;
            for (int k : g.itens) {
                const ItemServico &i = itens[size_t(k)];
                // One piece per item, in the form "description - 2 x 22,50 = 45,00; ", with the
                // discounted price and value. The full text goes to the database, while the DPS
                // takes its first 2000 characters.
                discriminacao += i.descricao + QStringLiteral(" - ") + formatarQtd(i.qtd) + QStringLiteral(" x ") + FormatarValor(i.precoDesc) +
                                 QStringLiteral(" = ") + FormatarValor(i.valor) + QStringLiteral("; ");
                const int linha = d.ProximoCodigoGerador(QStringLiteral("NFSE_DETALHE"), QStringLiteral("CODIGO"), QStringLiteral("GEN_NFSE_DETALHE_ID"));
                // FK_OS_DETALHE is the link that itensFaturaveis and TentativaRecusadaDoGrupo
                // search by. Without these rows the items would be offered for billing again.
                c.execute(QStringLiteral("INSERT INTO NFSE_DETALHE (CODIGO, FK_NFSE, FK_OS_DETALHE, DESCRICAO, QTD, PRECO, TOTAL) "
                                         "VALUES (:C, :N, :I, :D, :Q, :P, :T)"),
                          {{"C", linha}, {"N", codigo}, {"I", i.codigo}, {"D", cortar(i.descricao.trimmed(), 250)}, {"Q", ndv(i.qtd)},
                           {"P", ndv(i.precoDesc)}, {"T", ndv(i.valor)}});
            }
            // Both conditions are needed: comIBSCBS holds for the whole order, while a group may
            // still have no class. The same flag decides whether CIND_OP is stored and whether the
            // DPS carries the block, so the row and the note agree.
            const bool blocoIBSCBS = comIBSCBS && !g.cclass.isEmpty();
            c.execute(QStringLiteral("INSERT INTO NFSE_MASTER (CODIGO, FK_OS, FK_CLIENTE, FKEMPRESA, FK_USUARIO, NUMERO_RPS, SERIE_RPS, DATA_EMISSAO, "
                                     "HORA_EMISSAO, COMPETENCIA, COD_SERVICO_LC116, CNAE, COD_TRIB_MUN, DISCRIMINACAO, VALOR_SERVICOS, ALIQ_ISS, "
                                     "VALOR_ISS, ISS_RETIDO, CST_IBSCBS, CCLASSTRIB, CIND_OP, COD_NBS, SITUACAO) VALUES (:C, :OS, :CLI, :E, :U, :RPS, "
                                     ":S, CURRENT_DATE, CURRENT_TIME, CURRENT_DATE, :LC, :CNAE, :CTM, :DISC, :V, :A, :ISS, :RET, :CST, :CCT, :OP, :NBS, '1')"),
                      {{"C", codigo}, {"OS", aOS}, {"CLI", o.cliente}, {"E", d.idEmpresa}, {"U", d.idUsuario > 0 ? QVariant(d.idUsuario) : QVariant()},
                       {"RPS", rps}, {"S", serie}, {"LC", g.codigo}, {"CNAE", g.cnae}, {"CTM", g.codTribMun}, {"DISC", discriminacao},
                       {"V", ndv(g.valor)}, {"A", ndv(g.aliq)}, {"ISS", ndv(g.iss)}, {"RET", g.retido ? QStringLiteral("S") : QStringLiteral("N")},
                       {"CST", g.cst}, {"CCT", g.cclass}, {"OP", blocoIBSCBS ? g.cindop : QString()}, {"NBS", g.nbs}});
            // Must come before the transmission, so that the attempt is on record whatever happens
            // to the program or the network afterwards.
            c.commit();
            if (reusa)
                TLog::Info(kNFSe, QStringLiteral("nova tentativa com o RPS da recusada"),
                           QStringLiteral("OS ") + numeroOS + QStringLiteral(" | RPS ") + QString::number(rps) + QStringLiteral(" | NFSE_MASTER ") +
                               QString::number(codigo));
            // 21 to 24.
            TNotaServicoOS n;
            n.CodigoLC116 = g.codigo;
            n.Rps = rps;
            QString passo;
            // Separates two kinds of failure. From here on the row exists, so an exception marks
            // that row and the loop goes on; outside this block an exception ends the billing.
            try {
                nfse::TDps &p = n.Dps;
                p.tpAmb = homologacao ? 2 : 1;
                p.dhEmi = QDateTime::currentDateTime();
                p.verAplic = nfse::versaoAplicativo(TDados::GetBuildInfo(QCoreApplication::applicationFilePath()));
                p.serie = serie;
                p.nDPS = QString::number(rps);
                p.dCompet = QDate::currentDate();
                p.tpEmit = 1;
                p.cLocEmi = QString::number(emp.ibge);
                p.prestDocumento = emp.cnpj;
                p.prestIM = emp.im;
                // CRT 1 and 2 give 3, CRT 4 gives 2, and anything else gives 1. The value is used
                // again below, where only 1 sends the ISS rate.
                p.opSimpNac = (emp.crt == QLatin1String("1") || emp.crt == QLatin1String("2")) ? 3 : emp.crt == QLatin1String("4") ? 2 : 1;
                p.regEspTrib = 0;
                p.tomaDocumento = o.cnpj;
                p.tomaNome = o.razao;
                {
                    nfse::TEndereco e;
                    e.cMun = QString::number(ibgeCliente);
                    e.CEP = digitos(o.cep);
                    e.xLgr = o.endereco;
                    e.nro = o.numeroEnd;
                    e.xBairro = o.bairro;
                    // The address goes complete or not at all: if the CEP, street, number or
                    // district is blank, the note is sent without it instead of being held back.
                    if (!e.CEP.isEmpty() && !e.xLgr.isEmpty() && !e.nro.isEmpty() && !e.xBairro.isEmpty())
                        p.tomaEndereco = e;
                }
                // The service is declared as performed in the company's own municipality, not in
                // the customer's.
                p.cLocPrestacao = QString::number(emp.ibge);
                p.cTribNac = CodigoTributacaoNacional(g.codigo);
                const QString ctm = digitos(g.codTribMun);
                // Only a municipal code of exactly three digits and nothing else is sent. "123"
                // goes; "1-23" also yields three digits but differs from the stored text, so it
                // stays out and is mentioned in the log.
                if (ctm.size() == 3 && ctm == g.codTribMun.trimmed())
                    p.cTribMun = ctm;
                p.xDescServ = discriminacao.left(2000);
                p.cNBS = g.nbs;
                p.vServ = g.valor;
                p.tribISSQN = 1;
                // 2 when the ISS is withheld and 1 when it is not, from the group's flag.
                p.tpRetISSQN = g.retido ? 2 : 1;
                if (p.opSimpNac == 1)
                    p.pAliq = g.aliq;
                // Approximate taxes: one of the layout's forms always.
                Decimal fed, est, mun;
                // The cases are tried in order. CRT 4 declares nothing. CRT 1 with a rate on file
                // sends that single rate. Everyone else, including CRT 1 without a rate, goes to
                // the IBPT lookup, and when that finds nothing the taxes are declared as not
                // informed.
                if (emp.crt == QLatin1String("4")) {
                    p.formaTotTrib = nfse::FormaTotTrib::NaoInformado;
                } else if (emp.crt == QLatin1String("1") && emp.aliqSimples > Decimal()) {
                    p.formaTotTrib = nfse::FormaTotTrib::SimplesNacional;
                    p.pTotTribSN = emp.aliqSimples.rounded(2);
                } else if (TributoAproximadoServico(g.nbs, g.codigo, fed, est, mun)) {
                    p.formaTotTrib = nfse::FormaTotTrib::Percentuais;
                    p.totFed = fed.rounded(2);
                    p.totEst = est.rounded(2);
                    p.totMun = mun.rounded(2);
                } else {
                    p.formaTotTrib = nfse::FormaTotTrib::NaoInformado;
                }
                // The one service line.
                QStringList descricoes;
                // The note has one service line for the whole group, so quantity and unit price
                // must be chosen so that together they give the group's value.
                bool mesmoPreco = true;
                Decimal soma;
                int unidade = 0;
                // Prices are compared before the discount, since the discounted ones were rounded
                // one by one.
                const Decimal preco0 = itens[size_t(g.itens.front())].preco;
                for (int k : g.itens) {
                    const ItemServico &i = itens[size_t(k)];
                    if (!descricoes.contains(i.descricao))
                        descricoes << i.descricao;
                    if ((i.preco - preco0).abs() > Decimal(1, 4))
                        mesmoPreco = false;
                    soma += i.qtd;
                    // The first item with a unit decides it for the line. Values outside 1 to 7
                    // become 0 below.
                    if (unidade == 0 && i.unidade != 0)
                        unidade = i.unidade;
                }
                n.DescricaoLinha = descricoes.join(QStringLiteral("; ")).left(250);
                n.TipoUnidade = unidade >= 1 && unidade <= 7 ? unidade : 0;
                // With equal prices the quantities are added: 2 and 3 units at 25.00 with a 10%
                // discount are worth 112.50, which gives 5 x 22.5000. With different prices no
                // single unit price fits, so the line is 1 x the group's value.
                if (mesmoPreco) {
                    // The fallback to 1 keeps the division below from having a zero divisor.
                    n.Quantidade = soma > Decimal() ? soma : Decimal::fromInt(1);
                    n.ValorUnitario = g.valor.divided(n.Quantidade, 4);
                } else {
                    n.Quantidade = Decimal::fromInt(1);
                    n.ValorUnitario = g.valor;
                }
                // IBS/CBS.
                QString textoIndOp;
                if (blocoIBSCBS) {
                    p.temIBSCBS = true;
                    p.finNFSe = QStringLiteral("0");
                    p.indFinal = QStringLiteral("1");
                    p.cIndOp = g.cindop;
                    p.indDest = QStringLiteral("0");
                    p.CST = g.cst;
                    p.cClassTrib = g.cclass;
                    int tipo = 0;
                    // A code outside the table does not stop the note; tipo stays as the call left
                    // it and the warning records where the incidence falls.
                    if (!nfse::LocalIncidenciaPorCodigo(g.cindop, tipo))
                        TLog::Aviso(kNFSe, QStringLiteral("cIndOp fora da tabela do Anexo VII - incidencia do IBS/CBS no prestador"),
                                    QStringLiteral("OS ") + numeroOS + QStringLiteral(" | cIndOp ") + g.cindop);
                    n.IncidenciaTipo = tipo;
                    // The company's code goes in two positions with the customer's between them.
                    // The name lookup below must receive them in the same order, or the name would
                    // not match the municipality.
                    n.IncidenciaMunicipio = nfse::MunicipioIncidencia(g.cindop, emp.ibge, ibgeCliente, emp.ibge);
                    nfse::NomeMunicipioIncidencia(g.cindop, emp.ibge, ibgeCliente, emp.ibge, nomeCidadeEmpresa, o.municipio, nomeCidadeEmpresa,
                                                  n.IncidenciaNome);
                    textoIndOp = QStringLiteral(" | cIndOp ") + g.cindop + QStringLiteral(" - IBS/CBS em ") + QString::number(n.IncidenciaMunicipio) +
                                 u' ' + n.IncidenciaNome + QStringLiteral(" (") + nfse::RotuloIncidencia(tipo) + u')';
                }
                // 22. The batch.
                n.Lote = QString::number(rps);
                // A first attempt uses the RPS as its batch number. A reused RPS has normally been
                // through that once, so a new batch number is taken from its own sequence to tell
                // the attempts apart.
                if (reusa) {
                    try {
                        n.Lote = QString::number(c.scalar(QStringLiteral("SELECT GEN_ID(GEN_NFSE_LOTE, 1) FROM RDB$DATABASE")).toLongLong());
                        c.commit();
                    } catch (const std::exception &e) {
                        // Only the sequence query is undone, because the invoice rows were
                        // committed before. The send goes on with the RPS as batch number.
                        c.rollback();
                        TLog::Aviso(kNFSe, QStringLiteral("nova tentativa sem a sequencia de lote - segue com o RPS"),
                                    QStringLiteral("OS ") + numeroOS + QStringLiteral(" | RPS ") + QString::number(rps) + QStringLiteral(" | ") +
                                        textoErro(e));
                    }
                }
                QString fora;
                if (p.cTribMun.isEmpty() && !g.codTribMun.isEmpty())
                    fora = QStringLiteral(" | codigo municipal ") + g.codTribMun + QStringLiteral(" fora da DPS");
                TLog::Passo(kNFSe, QStringLiteral("transmitindo"),
                            provedor + QStringLiteral(" | OS ") + numeroOS + QStringLiteral(" | RPS ") + QString::number(rps) + QStringLiteral(" | lote ") +
                                n.Lote + textoIndOp + QStringLiteral(" | linha: ") + n.DescricaoLinha + QStringLiteral(" | qtd ") +
                                n.Quantidade.toString() + QStringLiteral(" x ") + n.ValorUnitario.toString() + QStringLiteral(" | unidade ") +
                                QString::number(n.TipoUnidade) + fora);
                // The note is complete at this point, batch number included, and it is passed as
                // const, so the hook can inspect it but not change what is sent.
                if (AoTransmitirNFSeOS)
                    AoTransmitirNFSeOS(n);
                // 23. Transmit.
                dm.Emitir(p, n.Lote);
                const nfse::TRespostaNFSe &resp = dm.RespostaEmissao();
                QString erros;
                bool usada = false, tecnica = false;
                // Beyond joining the messages, the loop looks for the codes after which a note may
                // exist in spite of the error. E0014 sets usada, and X999 or E9999 set tecnica;
                // either one leads to the search by DPS below.
                for (const nfse::TErroNFSe &e : resp.erros) {
                    erros += e.codigo + QStringLiteral(" - ") + CorrigirTextoUtf8(e.descricao) + CRLF;
                    const QString cod = e.codigo.trimmed().toUpper();
                    if (cod == QLatin1String("E0014"))
                        usada = true;
                    if (cod == QLatin1String("X999") || cod == QLatin1String("E9999"))
                        tecnica = true;
                }
                const QString rpsTxt = QString::number(rps);
                // 24. The outcome.
                if (resp.sucesso && resp.erros.isEmpty() && homologacao) {
                    const QString num = resp.numeroNota.trimmed().left(20);
                    // A successful test is stored as '4', like a refusal, so the items stay
                    // billable and the RPS can be used again in production. The text must keep
                    // starting with "TESTE OK", which TentativaRecusadaDoGrupo looks for.
                    c.execute(QStringLiteral("UPDATE NFSE_MASTER SET SITUACAO = '4', MOTIVO = :M, XML = :X WHERE CODIGO = :C"),
                              {{"C", codigo},
                               {"M", cortar(QStringLiteral("TESTE OK (homologacao): XML validado pela prefeitura - nota NAO emitida; simulacao devolveu o numero ") +
                                                num + QStringLiteral(". Mude o Ambiente para ") + QStringLiteral("Producao para emitir de verdade."),
                                            800)},
                               {"X", resp.xmlRetorno}});
                    c.commit();
                    GravarEvento(aOS, QStringLiteral("FATURAMENTO"),
                                 QStringLiteral("NFS-e de TESTE validada (LC116 ") + g.codigo + QStringLiteral(", RPS ") + rpsTxt +
                                     QStringLiteral(") - nota nao emitida"));
                    c.commit();
                    // A validated test counts here as issued, so a billing made only of tests ends
                    // with Sucesso true.
                    ++r.Emitidas;
                    resumo << QStringLiteral("LC116 ") + g.codigo + QStringLiteral(": TESTE OK - XML validado pela prefeitura (nota NAO ") +
                                  QStringLiteral("emitida; simulacao com numero ") + num + QStringLiteral(").");
                } else if (!resp.sucesso || !resp.erros.isEmpty()) {
                    // This branch also takes a response flagged as successful that still lists
                    // errors. When it lists none, a general text is used so that MOTIVO is not
                    // blank.
                    if (erros.isEmpty())
                        erros = QStringLiteral("Retorno sem sucesso do provedor.");
                    // For a refusal the XML that was sent is the useful one; the answer is stored
                    // only when the sent one is blank.
                    const QString xml = !resp.xmlEnviado.trimmed().isEmpty() ? resp.xmlEnviado : resp.xmlRetorno;
                    c.execute(QStringLiteral("UPDATE NFSE_MASTER SET SITUACAO = '4', MOTIVO = :M, XML = :X WHERE CODIGO = :C"),
                              {{"C", codigo}, {"M", cortar(erros, 800)}, {"X", xml}});
                    // Committed before the search, which receives only the row's code, so an
                    // exception there still leaves the refusal on record.
                    c.commit();
                    // Starts as a failure, so an ordinary refusal skips the search and goes
                    // straight to the error branch.
                    TRecuperacaoDPS rec = TRecuperacaoDPS::rdpsFalha;
                    QString msgRec;
                    if (usada || tecnica) {
                        try {
                            QString numero;
                            rec = dm.RecuperarNotaPelaDPS(codigo, numero, msgRec);
                        } catch (const std::exception &e) {
                            rec = TRecuperacaoDPS::rdpsFalha;
                            msgRec = textoErro(e);
                        }
                    }
                    // The refusal turned out to have a note. Nothing is written to the row here;
                    // that is left to RecuperarNotaPelaDPS, and the group counts as issued.
                    if (rec == TRecuperacaoDPS::rdpsRecuperada) {
                        ++r.Emitidas;
                        resumo << QStringLiteral("LC116 ") + g.codigo + QStringLiteral(": ") + msgRec;
                    } else {
                        // The advice to consult is added only when the DPS was reported as used,
                        // the provider is the national one, and the search did not find that the
                        // number belongs to a different note.
                        if (usada && dm.ProvedorEhNacional() && rec != TRecuperacaoDPS::rdpsOutraNota)
                            msgRec = (msgRec + CRLF + QStringLiteral("A NFS-e desta DPS ") + QStringLiteral("já existe no ambiente nacional: use F6 · Consultar ") +
                                      QStringLiteral("na tela NFS-e Emitidas para trazê-la."))
                                         .trimmed();
                        if (!msgRec.isEmpty())
                            erros += msgRec + CRLF;
                        GravarEvento(aOS, QStringLiteral("FATURAMENTO"),
                                     QStringLiteral("NFS-e do grupo LC116 ") + g.codigo + QStringLiteral(" com ERRO: ") + erros.left(180));
                        c.commit();
                        TLog::Erro(kNFSe, QStringLiteral("recusada pelo provedor"),
                                   provedor + QStringLiteral(" | OS ") + numeroOS + QStringLiteral(" | RPS ") + rpsTxt + QStringLiteral(" | ") + umaLinha(erros));
                        ++r.ComErro;
                        resumo << QStringLiteral("LC116 ") + g.codigo + QStringLiteral(": ERRO - ") + erros.trimmed();
                    }
                } else {
                    // Production, accepted.
                    QString numero = resp.numeroNota.trimmed(), verif = resp.codigoVerificacao.trimmed(), link = resp.link.trimmed();
                    const QString xmlNota = resp.xmlRetorno;
                    // The national key is looked for in the response, then in the returned XML,
                    // then in the link, and accepted only with 50 characters. The link serves only
                    // when it is itself 50 digits or capital letters; otherwise the key is stored
                    // blank.
                    QString chave = LimparDocumento(resp.chave);
                    if (chave.size() != 50)
                        chave = TDmNFSe::ExtrairChaveNacional(xmlNota);
                    if (chave.size() != 50) {
                        static const QRegularExpression so(QStringLiteral("^[0-9A-Z]{50}$"));
                        chave = so.match(link).hasMatch() ? link : QString();
                    }
                    // The number decides the outcome. With it the row becomes '2'; without it the
                    // note was received but is not yet confirmed.
                    if (!numero.isEmpty()) {
                        c.execute(QStringLiteral("UPDATE NFSE_MASTER SET SITUACAO = '2', NUMERO_NFSE = :N, CODIGO_VERIFICACAO = :V, PROTOCOLO = :P, "
                                                 "LINK = :L, CHAVE_NACIONAL = :K, XML = :X, MOTIVO = NULL WHERE CODIGO = :C"),
                                  {{"C", codigo}, {"N", cortar(numero, 20)}, {"V", cortar(verif, 40)}, {"P", cortar(resp.protocolo.trimmed(), 40)},
                                   {"L", cortar(link, 300)}, {"K", chave}, {"X", xmlNota}});
                        c.commit();
                        GravarEvento(aOS, QStringLiteral("FATURAMENTO"),
                                     QStringLiteral("NFS-e ") + numero + QStringLiteral(" autorizada (LC116 ") + g.codigo + QStringLiteral(", RPS ") + rpsTxt +
                                         u')');
                        c.commit();
                        dm.SalvarXmlNFSe(xmlNota, false, numero, rps);
                        // Completing the row from the official note is optional. Exceptions are
                        // dropped because the note is already authorised, and letting one out
                        // would reach the catch below, which marks the row as '4'.
                        try {
                            QString m;
                            dm.HidratarNotaOficial(codigo, m, false);
                        } catch (...) {
                        }
                        TLog::Info(kNFSe, QStringLiteral("autorizada"),
                                   provedor + QStringLiteral(" | OS ") + numeroOS + QStringLiteral(" | RPS ") + rpsTxt + QStringLiteral(" | NFS-e ") + numero);
                        ++r.Emitidas;
                        resumo << QStringLiteral("LC116 ") + g.codigo + QStringLiteral(": NFS-e ") + numero + QStringLiteral(" autorizada.");
                    } else {
                        const QString prot = resp.protocolo.trimmed();
                        // SITUACAO is not touched, so the row stays '1' and its items are not
                        // offered again while the number is awaited. The protocol is stored for
                        // the later query.
                        c.execute(QStringLiteral("UPDATE NFSE_MASTER SET PROTOCOLO = :P, XML = :X, MOTIVO = :M WHERE CODIGO = :C"),
                                  {{"C", codigo}, {"P", cortar(prot, 40)}, {"X", xmlNota},
                                   {"M", cortar(QStringLiteral("Lote recebido pela prefeitura (protocolo ") + prot + QStringLiteral("), numero da NFS-e ainda nao ") +
                                                    QStringLiteral("devolvido. Este provedor processa o lote fora de ") +
                                                    QStringLiteral("linha: abra a tela NFS-e Emitidas e use o Consultar ") + QStringLiteral("para buscar o numero."),
                                                800)}});
                        c.commit();
                        GravarEvento(aOS, QStringLiteral("FATURAMENTO"),
                                     QStringLiteral("NFS-e do grupo LC116 ") + g.codigo + QStringLiteral(" RECEBIDA sem numero (RPS ") + rpsTxt +
                                         QStringLiteral(", protocolo ") + prot + QStringLiteral(") - pendente de consulta"));
                        c.commit();
                        TLog::Aviso(kNFSe, QStringLiteral("lote recebido sem numero"),
                                    provedor + QStringLiteral(" | OS ") + numeroOS + QStringLiteral(" | RPS ") + rpsTxt + QStringLiteral(" | protocolo ") + prot);
                        // Pending notes are counted apart from issued ones, but they do not make
                        // the billing fail.
                        ++r.Pendentes;
                        resumo << QStringLiteral("LC116 ") + g.codigo + QStringLiteral(": RPS ") + rpsTxt + QStringLiteral(" recebido pela prefeitura ") +
                                      QStringLiteral("(protocolo ") + prot + QStringLiteral("). O numero da ") +
                                      QStringLiteral("NFS-e ainda nao saiu - use o Consultar na tela de ") + QStringLiteral("NFS-e Emitidas.");
                    }
                }
            } catch (const std::exception &e) {
                // After the rows were committed: the row records the failure and the DPS is looked for.
                c.rollback();
                const QString texto = textoErro(e);
                const QString rpsTxt = QString::number(rps);
                // Has its own try so that a database error while marking the row does not prevent
                // the search for the note.
                try {
                    c.execute(QStringLiteral("UPDATE NFSE_MASTER SET SITUACAO = '4', MOTIVO = :M WHERE CODIGO = :C"), {{"C", codigo}, {"M", cortar(texto, 800)}});
                    c.commit();
                } catch (...) {
                    c.rollback();
                }
                TRecuperacaoDPS rec = TRecuperacaoDPS::rdpsFalha;
                QString msgRec;
                // An exception does not tell whether the provider accepted the send, so the search
                // is made every time here, whereas the refusal branch makes it only for certain
                // codes.
                try {
                    QString numero;
                    rec = dm.RecuperarNotaPelaDPS(codigo, numero, msgRec);
                } catch (const std::exception &x) {
                    rec = TRecuperacaoDPS::rdpsFalha;
                    msgRec = textoErro(x);
                }
                if (rec == TRecuperacaoDPS::rdpsRecuperada) {
                    ++r.Emitidas;
                    resumo << QStringLiteral("LC116 ") + g.codigo + QStringLiteral(": ") + msgRec;
                } else {
                    GravarEvento(aOS, QStringLiteral("FATURAMENTO"), QStringLiteral("NFS-e do grupo LC116 ") + g.codigo + QStringLiteral(" com ERRO: ") + texto.left(180));
                    c.commit();
                    TLog::Erro(kNFSe, QStringLiteral("excecao na transmissao"),
                               QStringLiteral("OS ") + numeroOS + QStringLiteral(" | RPS ") + rpsTxt + QStringLiteral(" | ") + umaLinha(texto.trimmed()));
                    // The loop then continues with the next group; only a failure outside the
                    // inner block stops it.
                    ++r.ComErro;
                    QString linha = QStringLiteral("LC116 ") + g.codigo + QStringLiteral(": ERRO - ") + texto;
                    if (!msgRec.trimmed().isEmpty())
                        linha += CRLF + msgRec.trimmed();
                    resumo << linha;
                }
            }
        } catch (const std::exception &e) {
            // 20. Writing the group's rows failed: the billing ends here.
            try {
                // The rollback can itself fail, for instance with a lost connection. That second
                // error is dropped so that the message shows the first one.
                c.rollback();
            } catch (...) {
            }
            r.Sucesso = false;
            // The counters keep what earlier groups achieved, and their rows stay committed. The
            // message names only the group that failed, in place of the summary.
            r.Mensagem = QStringLiteral("Falha ao gravar a NFS-e (grupo LC116 ") + g.codigo + QStringLiteral("): ") + textoErro(e);
            return r;
        }
    }
    // 25.
    r.Sucesso = r.ComErro == 0 && (r.Emitidas + r.Pendentes) > 0;
    // Sucesso requires no group with an error and at least one issued or pending. Two notes issued
    // and one refused give false although two notes exist, so callers need the counters and this
    // line-by-line message to know what happened.
    for (const QString &l : resumo)
        r.Mensagem += l + CRLF;
    return r;
}

} // namespace os
