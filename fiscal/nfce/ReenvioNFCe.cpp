/*
 * Sends a stored NFC-e to the tax authority again and brings its database row into line with the
 * answer. An attempt first compares the caller's list line with the row, refreshes the items from
 * the product register while there is no protocol, checks the payments, then rebuilds, validates
 * and signs the document before sending it. The answer, or a query by key when none came, decides
 * what is written to the row, its dates and the XML file. Each step mostly opens its own short
 * transaction, so what earlier steps committed stays when a later one fails. The silent flag
 * decides whether several of the refusals go to a dialog or to the row. A separate routine works
 * the other way and rewrites a receipt's items and totals from an XML.
 */
#include "ReenvioNFCe.h"

#include "BandeirasCartao.h"
#include "DmNFe.h"
#include "MontadorItemFiscal.h"
#include "RegrasCFOPNFCe.h"
#include "TradutorRetornoSEFAZ.h"

#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "dfe/Assinador.h"
#include "dfe/Chave.h"
#include "dfe/GeradorNFe.h"
#include "dfe/Mensagens.h"
#include "dfe/Regras.h"
#include "finance/RegrasPagamento.h"
#include "platform/db/DataSet.h"
#include "base/dialogo/Dialogo.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTime>

namespace nfce {

using db::Decimal;

namespace {

// Used when a contingency row has no justification of its own; it is already longer than the 15
// characters checked where the text is put in the document.
const QString kJustificativaPadrao =
    QStringLiteral("EMISSAO EM CONTINGENCIA OFFLINE POR INDISPONIBILIDADE DOS SERVICOS DA SEFAZ");

// Keeps ASCII letters as well as digits and uppercases them, so a document number containing
// letters survives: "12.abc-3" gives "12ABC3". Accented letters are dropped, because the code
// point must be below 128.
QString soLetrasEDigitos(const QString &s)
{
    QString r;
    for (QChar c : s)
        if (c.isLetterOrNumber() && c.unicode() < 128)
            r += c.toUpper();
    return r;
}

// Formats for messages only, with two decimals; the amounts put in the document stay as Decimal.
QString moeda(const Decimal &v) { return v.toString(2); }

// One transaction for a few statements; rolled back when it goes out of scope uncommitted.
struct Tx {
    // The constructor starts the transaction, so a query may use t.get() at once. The owner must
    // commit explicitly; leaving the scope by a return or an exception discards the work.
    std::unique_ptr<db::Transaction> t;
    explicit Tx(db::Connection &c) : t(c.newTransaction()) { t->start(); }
};

} // namespace

TReenvioNFCe::TReenvioNFCe(TDados &dados, TServiceNFCe &servico) : dados_(dados), servico_(servico) {}

// Goes through the silent flag, so a caller needs no check of its own before using it.
void TReenvioNFCe::Avisar(const QString &titulo, const QString &texto)
{
    if (!Silencioso)
        TDialogo::Avisar(titulo, texto);
}

// Leaves the reason where an unattended caller can find it: in UltimoXMotivo, in the row and in
// the service's log. The code is 0 because the refusal is local and no answer from the authority
// exists. It returns false in every case, so callers can end with "return RecusarSilencioso(...)".
bool TReenvioNFCe::RecusarSilencioso(int master, int venda, const QString &motivo)
{
    UltimoCStat = 0;
    UltimoXMotivo = motivo;
    // A failed update is swallowed, so the log entry below is still made and the caller still gets
    // its refusal. The text is cut to 1024 characters for the row only; UltimoXMotivo keeps it
    // whole.
    try {
        db::Connection &c = dados_.Conexao;
        Tx tx(c);
        db::Query q(c, tx.t.get());
        q.exec(QStringLiteral("UPDATE NFCE_MASTER SET ULTIMO_CSTAT = 0, ULTIMO_XMOTIVO = :M WHERE CODIGO = :C"),
               {{QStringLiteral("M"), motivo.left(1024)}, {QStringLiteral("C"), master}});
        tx.t->commit();
    } catch (...) {
    }
    servico_.Log().RegistrarExcecao(master, venda, motivo);
    return false;
}

// --- key recognition -------------------------------------------------------------------------

bool TReenvioNFCe::ChaveNFCeValida(const QString &chave)
{
    // Checks the form alone: 44 characters, digits everywhere except positions 6 to 19 counted
    // from 0, the 14 places of the issuer's CNPJ, where uppercase letters are accepted too. The
    // check digit is not computed, so a mistyped key of the right shape passes.
    if (chave.size() != 44)
        return false;
    for (int i = 0; i < 44; ++i) {
        const ushort u = chave[i].unicode();
        const bool digito = u >= '0' && u <= '9';
        const bool maiuscula = u >= 'A' && u <= 'Z';
        if (i >= 6 && i < 20 ? !(digito || maiuscula) : !digito)
            return false;
    }
    return true;
}

// Splits the text into runs of digits and uppercase letters and tries each 44-character window
// inside a run, from left to right. The first window with the form of a key wins; the result is
// empty when there is none.
QString TReenvioNFCe::ProcurarChaveNoTexto(const QString &texto)
{
    auto daCorrida = [](QChar c) {
        const ushort u = c.unicode();
        return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z');
    };
    qsizetype i = 0;
    while (i < texto.size()) {
        if (!daCorrida(texto[i])) {
            ++i;
            continue;
        }
        // f stops one past the end of the run. Punctuation, spaces and lowercase letters end it,
        // so in "NFe" followed by a key the "e" separates the prefix and the key starts a run of
        // its own.
        qsizetype f = i;
        while (f < texto.size() && daCorrida(texto[f]))
            ++f;
        // A key may be glued to other characters of the same run, so the window slides by one. A
        // run of 46 characters is tried at offsets 0, 1 and 2; one shorter than 44 is not tried at
        // all.
        for (qsizetype j = i; f - j >= 44; ++j)
            if (ChaveNFCeValida(texto.mid(j, 44)))
                return texto.mid(j, 44);
        i = f;
    }
    return {};
}

// Picks between two translators: a failure without a status code whose text looks like a schema
// error, and everything else. The raw code and reason are added only in the second case, since a
// schema error has no answer to quote.
void TReenvioNFCe::MostrarRetornoSefaz(int cStat, const QString &xMotivo, const QString &falha)
{
    // With any code other than 0 the failure text is ignored here. "valida" is searched without
    // regard to case, but "Element" and "ID:" must match exactly.
    const bool schema = cStat == 0 && (falha.toLower().contains(QStringLiteral("valida")) ||
                                       falha.contains(QStringLiteral("Element")) || falha.contains(QStringLiteral("ID:")));
    const TMensagemSEFAZ m = schema ? TraduzirErroSchema(falha) : TraduzirCStat(cStat, xMotivo);
    QString texto = m.Titulo + u'\n' + m.Descricao + u'\n' + m.AcaoSugerida;
    if (!schema)
        texto += QStringLiteral("\n\ncStat ") + QString::number(cStat) + QStringLiteral(": ") + xMotivo;
    TDialogo::Avisar(QStringLiteral("Atenção"), texto);
}

// Runs the CFOP check first and the general rules only when it passes, so the user sees either the
// CFOP message or the list of broken rules, not both. Returns true when nothing failed or when the
// failures are tolerated.
bool TReenvioNFCe::ValidarNotaAntesDeEnviar(const dfe::Documento &doc, int master)
{
    QElapsedTimer t;
    t.start();
    // The CFOP check and the tolerance check take a list through a pointer, so they are given a
    // copy and the caller's document, which is signed later, stays as it was built.
    std::vector<dfe::Documento> docs{doc};
    QString mensagem;
    bool ok = ValidarCFOPNFCe(&docs, mensagem);
    QStringList falhas;
    if (!ok) {
        falhas << mensagem;
    } else {
        falhas = dfe::verificaRegras(doc);
        if (!falhas.isEmpty()) {
            // Broken rules do not refuse the receipt by themselves: ToleraRejeicao725 sees them
            // joined in one text and has the last word.
            QString erro = falhas.join(u'\r');
            ok = ToleraRejeicao725(&docs, erro);
        } else {
            ok = true;
        }
    }
    if (ok)
        return true;
    if (!Silencioso) {
        // Turns elapsed milliseconds into a clock time for display: 1250 ms counted from midnight
        // shows as 00:00:01:250.
        const QTime tempo = QTime(0, 0).addMSecs(int(t.elapsed()));
        TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Erros encontrados\r") + falhas.join(u'\r') +
                                                   QStringLiteral("\r\r\n\rTempo: ") + tempo.toString(QStringLiteral("hh:mm:ss:zzz")));
    } else {
        // In silent mode the failures go to the row instead of a dialog, joined by spaces and cut
        // to 1024 characters. An error while writing them does not change the result: the document
        // is still refused.
        try {
            Tx tx(dados_.Conexao);
            db::Query q(dados_.Conexao, tx.t.get());
            q.exec(QStringLiteral("UPDATE NFCE_MASTER SET ULTIMO_CSTAT = 0, ULTIMO_XMOTIVO = :M WHERE CODIGO = :C"),
                   {{QStringLiteral("M"), (QStringLiteral("Validacao local: ") + falhas.join(u' ')).left(1024)},
                    {QStringLiteral("C"), master}});
            tx.t->commit();
        } catch (...) {
        }
    }
    return false;
}

// --- item rewrite from the product register --------------------------------------------------

void TReenvioNFCe::RecalcularItensPeloCadastro(int master)
{
    // Rewrites the tax data of each item from the product as registered now, then rebuilds the
    // header's sums from the items. It all happens in one transaction, so an exception on any item
    // leaves the receipt as it was.
    db::Connection &c = dados_.Conexao;
    Tx tx(c);
    db::Query itens(c, tx.t.get());
    itens.exec(QStringLiteral("SELECT D.CODIGO, D.ID_PRODUTO, D.UNIDADE, D.TOTAL, P.DESCRICAO FROM NFCE_DETALHE D "
                              "LEFT JOIN PRODUTO P ON P.CODIGO = D.ID_PRODUTO WHERE D.FKVENDA = :M ORDER BY D.ITEM, D.CODIGO"),
               {{QStringLiteral("M"), master}});
    // The rows are held in memory so that the loop below can run its own queries and updates after
    // the item cursor has been read to its end.
    struct Linha {
        qint64 codigo, produto;
        QString unidade, descricao;
        Decimal total;
    };
    std::vector<Linha> linhas;
    // The struct is filled by position: the description is column 4 and the total column 3, so the
    // two are swapped here against the SELECT. Keep both orders in step when adding a column.
    while (itens.next())
        linhas.push_back({itens.field(0).asInt(), itens.field(1).asInt(), itens.field(2).asString(),
                          itens.field(4).asString(), itens.field(3).asDecimal()});
    // Rounds to cents with halves going away from zero: 10.125 becomes 10.13.
    const auto doisDec = [](const Decimal &v) { return v.rounded(2, Decimal::Rounding::HalfAwayFromZero); };
    // Items are renumbered from 1 in their current order, which removes gaps and repeats: 1, 3, 3
    // becomes 1, 2, 3. GerarNFCeDaVenda later sorts by this number.
    int numero = 0;
    for (const Linha &l : linhas) {
        ++numero;
        db::Query p(c, tx.t.get());
        p.exec(QStringLiteral("SELECT CODBARRA, NCM, CFOP, CSTICMS, CSTS, CSOSN, CEST, TIPO, UNIDADE, ALIQ_ICM, ALIQ_COF, "
                              "ALIQ_PIS FROM PRODUTO WHERE CODIGO = :P"),
               {{QStringLiteral("P"), l.produto}});
        // A product deleted since the sale stops the whole rewrite, because its tax data has no
        // other source here. The caller shows or records this message and nothing is sent.
        if (!p.next())
            throw std::runtime_error(QStringLiteral("Produto codigo %1 nao esta mais cadastrado.").arg(l.produto).toStdString());
        const QString ncm = p.field(1).asString().trimmed();
        const QString cstIcms = p.field(3).asString().trimmed();
        // The unit recorded at the sale wins; the product's unit only fills a blank one.
        const QString unidade = l.unidade.trimmed().isEmpty() ? p.field(8).asString() : l.unidade;
        const Decimal aIcms = p.field(9).asDecimal(), aCof = p.field(10).asDecimal(), aPis = p.field(11).asDecimal();
        const Decimal T = l.total;
        const Decimal zero;
        // The taxable base is the item's total in cents, but zero when the rate is not positive,
        // so an untaxed item shows no base either.
        auto base = [&](const Decimal &a) { return a > zero ? doisDec(T) : zero; };
        // Percentage of the item's total, to two decimals: 59.90 at 18 gives 59.90 × 18 / 100 =
        // 10.782, stored as 10.78. It serves both the taxes and the approximate tax burden.
        auto valor = [&](const Decimal &a) { return (T * a).divided(Decimal::fromInt(100), 2); };
        db::Query ib(c, tx.t.get());
        ib.exec(QStringLiteral("SELECT MUNICIPAL, ESTADUAL, NACIONALFEDERAL, IMPORTADOSFEDERAL FROM IBPT WHERE CODIGO = :N"),
                {{QStringLiteral("N"), ncm}});
        // An NCM missing from the IBPT table gives zero approximate taxes, as at the checkout.
        const bool temIbpt = ib.next();
        if (!temIbpt)
            TLog::Aviso(QStringLiteral("Fiscal"), QStringLiteral("NCM fora da tabela IBPT: tributo aproximado do item saiu zero"),
                        QStringLiteral("produto %1 NCM %2 - %3").arg(l.produto).arg(ncm, l.descricao.left(60)));
        // The IBPT rates are read as text; a blank column or a missing row becomes "0", so the
        // amounts derived from it come out zero instead of failing.
        const auto pct = [&](int i) {
            const QString t = temIbpt ? ib.field(i).asString().trimmed() : QString();
            return Decimal::fromString(t.isEmpty() ? QStringLiteral("0") : t);
        };
        // The first character of the product's CSTICMS is the origin of the goods, taken as 0 when
        // the column is blank. It selects which federal rate applies: with "160" the amount goes
        // to TRIB_IMP and TRIB_FED is zero, with "060" the reverse.
        const QChar origem = cstIcms.isEmpty() ? QChar(u'0') : cstIcms[0];
        const bool importado = origem == u'1' || origem == u'2' || origem == u'6' || origem == u'7';
        const Decimal mun = pct(0), est = pct(1), nac = pct(2), imp = pct(3);
        ib.close();
        db::Query u(c, tx.t.get());
        // Quantity, price, discount and total are not touched: only classification, rates and the
        // amounts derived from them follow the register. CST_PIS and CST_COFINS both take the
        // product's single CSTS column, and the ISS fields are cleared.
        u.exec(QStringLiteral(
                   "UPDATE NFCE_DETALHE SET ITEM = :ITEM, COD_BARRA = :CB, NCM = :NCM, CFOP = :CFOP, CST = :CST, "
                   "CST_PIS = :CSTS, CST_COFINS = :CSTS, CSOSN = :CSOSN, CEST = :CEST, TIPO = :TIPO, UNIDADE = :UN, "
                   "ALIQ_ICMS = :AI, BASE_ICMS = :BI, VALOR_ICMS = :VI, ALIQ_COFINS_ICMS = :AC, BASE_COFINS_ICMS = :BC, "
                   "VALOR_COFINS_ICMS = :VC, ALIQ_PIS_ICMS = :AP, BASE_PIS_ICMS = :BP, VALOR_PIS_ICMS = :VP, BASE_ISS = 0, "
                   "ALIQ_ISS = 0, VALOR_ISS = 0, TRIB_MUN = :TM, TRIB_EST = :TE, TRIB_FED = :TF, TRIB_IMP = :TI "
                   "WHERE CODIGO = :CODIGO"),
               {{QStringLiteral("ITEM"), numero}, {QStringLiteral("CB"), p.field(0).asString()},
                {QStringLiteral("NCM"), ncm}, {QStringLiteral("CFOP"), p.field(2).asString()},
                {QStringLiteral("CST"), cstIcms}, {QStringLiteral("CSTS"), p.field(4).asString()},
                {QStringLiteral("CSOSN"), p.field(5).asString()}, {QStringLiteral("CEST"), p.field(6).asString()},
                {QStringLiteral("TIPO"), p.field(7).asString()}, {QStringLiteral("UN"), unidade},
                {QStringLiteral("AI"), QVariant::fromValue(aIcms)}, {QStringLiteral("BI"), QVariant::fromValue(base(aIcms))},
                {QStringLiteral("VI"), QVariant::fromValue(valor(aIcms))},
                {QStringLiteral("AC"), QVariant::fromValue(aCof)}, {QStringLiteral("BC"), QVariant::fromValue(base(aCof))},
                {QStringLiteral("VC"), QVariant::fromValue(valor(aCof))},
                {QStringLiteral("AP"), QVariant::fromValue(aPis)}, {QStringLiteral("BP"), QVariant::fromValue(base(aPis))},
                {QStringLiteral("VP"), QVariant::fromValue(valor(aPis))},
                {QStringLiteral("TM"), QVariant::fromValue(valor(mun))}, {QStringLiteral("TE"), QVariant::fromValue(valor(est))},
                {QStringLiteral("TF"), QVariant::fromValue(importado ? zero : valor(nac))},
                {QStringLiteral("TI"), QVariant::fromValue(importado ? valor(imp) : zero)},
                {QStringLiteral("CODIGO"), l.codigo}});
    }
    db::Query s(c, tx.t.get());
    // The header is recomputed from the items just written, since GerarNFCeDaVenda takes the
    // document's totals from it. TOTAL is items less discounts plus other charges: 100.00 - 5.00 +
    // 2.00 = 97.00. COALESCE gives 0, not null, for a receipt without items.
    s.exec(QStringLiteral(
               "UPDATE NFCE_MASTER M SET "
               "SUBTOTAL = (SELECT COALESCE(SUM(VALOR_ITEM), 0) FROM NFCE_DETALHE WHERE FKVENDA = M.CODIGO), "
               "DESCONTO = (SELECT COALESCE(SUM(VDESCONTO), 0) FROM NFCE_DETALHE WHERE FKVENDA = M.CODIGO), "
               "OUTROS = (SELECT COALESCE(SUM(OUTROS), 0) FROM NFCE_DETALHE WHERE FKVENDA = M.CODIGO), "
               "TOTAL = (SELECT COALESCE(SUM(VALOR_ITEM), 0) - COALESCE(SUM(VDESCONTO), 0) + COALESCE(SUM(OUTROS), 0) "
               "FROM NFCE_DETALHE WHERE FKVENDA = M.CODIGO), "
               "BASEICMS = (SELECT COALESCE(SUM(BASE_ICMS), 0) FROM NFCE_DETALHE WHERE FKVENDA = M.CODIGO), "
               "TOTALICMS = (SELECT COALESCE(SUM(VALOR_ICMS), 0) FROM NFCE_DETALHE WHERE FKVENDA = M.CODIGO), "
               "BASEISS = (SELECT COALESCE(SUM(BASE_ISS), 0) FROM NFCE_DETALHE WHERE FKVENDA = M.CODIGO), "
               "TOTALISS = (SELECT COALESCE(SUM(VALOR_ISS), 0) FROM NFCE_DETALHE WHERE FKVENDA = M.CODIGO), "
               "BASEICMSPIS = (SELECT COALESCE(SUM(BASE_PIS_ICMS), 0) FROM NFCE_DETALHE WHERE FKVENDA = M.CODIGO), "
               "TOTALICMSPIS = (SELECT COALESCE(SUM(VALOR_PIS_ICMS), 0) FROM NFCE_DETALHE WHERE FKVENDA = M.CODIGO), "
               "BASEICMSCOF = (SELECT COALESCE(SUM(BASE_COFINS_ICMS), 0) FROM NFCE_DETALHE WHERE FKVENDA = M.CODIGO), "
               "TOTALICMSCOFINS = (SELECT COALESCE(SUM(VALOR_COFINS_ICMS), 0) FROM NFCE_DETALHE WHERE FKVENDA = M.CODIGO), "
               "TRIB_MUN = (SELECT COALESCE(SUM(TRIB_MUN), 0) FROM NFCE_DETALHE WHERE FKVENDA = M.CODIGO), "
               "TRIB_IMP = (SELECT COALESCE(SUM(TRIB_IMP), 0) FROM NFCE_DETALHE WHERE FKVENDA = M.CODIGO), "
               "TRIB_EST = (SELECT COALESCE(SUM(TRIB_EST), 0) FROM NFCE_DETALHE WHERE FKVENDA = M.CODIGO), "
               "TRIB_FED = (SELECT COALESCE(SUM(TRIB_FED), 0) FROM NFCE_DETALHE WHERE FKVENDA = M.CODIGO) "
               "WHERE M.CODIGO = :M"),
           {{QStringLiteral("M"), master}});
    // The single commit publishes items and header together, so no other terminal sees new items
    // under old totals.
    tx.t->commit();
}

// --- rebuild of the document -------------------------------------------------------------------

dfe::Documento TReenvioNFCe::GerarNFCeDaVenda(const TLinhaListaNFCe &linha)
{
    // Builds the document from the stored sale. It also writes to the row: the numeric code, the
    // first emission time and the contingency mark are saved the first time they are needed, so a
    // later rebuild finds the same values.
    db::Connection &c = dados_.Conexao;
    TComponenteNFCe *comp = servico_.Componente();
    // Reads at most one row in a transaction of its own and hands it to the callback; without a
    // row the callback is not run and the result is false, so the caller's defaults stand. The
    // query is closed before the commit.
    auto le = [&](const QString &sql, const QVariantHash &p, auto &&cada) {
        Tx tx(c);
        db::Query q(c, tx.t.get());
        q.exec(sql, p);
        const bool achou = q.next();
        if (achou)
            cada(q);
        q.close();
        tx.t->commit();
        return achou;
    };
    const QVariantHash pm{{QStringLiteral("C"), linha.Codigo}};
    // Commits on its own, so a value fixed here stays on the row even if building the document
    // fails further on.
    auto escreve = [&](const QString &sql, const QVariantHash &p) {
        Tx tx(c);
        db::Query q(c, tx.t.get());
        q.exec(sql, p);
        tx.t->commit();
    };

    struct {
        int numero = 0, empresa = 0, cliente = 0, venda = 0;
        QString serie, cnf, cpf, obs, flagCont, xJust;
        Decimal total, subtotal, desconto, outros, baseIcms, totalIcms, pis, cofins, fed, imp, est, mun;
        QDateTime dhOriginal, dhCont;
        QDate emissao;
    } m;
    // The callback reads by position, so the indexes 0 to 24 follow the order of this SELECT; a
    // new column belongs at the end. A missing row throws before the try block below, so that
    // message does not get the "Erro:" prefix.
    const bool achou = le(QStringLiteral(
        "SELECT NUMERO, SERIE, CNF, FKEMPRESA, ID_CLIENTE, CPF_NOTA, TOTAL, SUBTOTAL, DESCONTO, OUTROS, BASEICMS, "
        "TOTALICMS, TOTALICMSPIS, TOTALICMSCOFINS, TRIB_FED, TRIB_IMP, TRIB_EST, TRIB_MUN, OBSERVACOES, "
        "DH_EMISSAO_ORIGINAL, FLAG_CONTINGENCIA, DH_CONTINGENCIA, X_JUST, DATA_EMISSAO, FK_VENDA "
        "FROM NFCE_MASTER WHERE CODIGO = :C"), pm, [&](db::Query &q) {
        m.numero = int(q.field(0).asInt());
        m.serie = q.field(1).asString().trimmed();
        m.cnf = q.field(2).asString().trimmed();
        m.empresa = int(q.field(3).asInt());
        m.cliente = int(q.field(4).asInt());
        m.cpf = q.field(5).asString().trimmed();
        m.total = q.field(6).asDecimal();
        m.subtotal = q.field(7).asDecimal();
        m.desconto = q.field(8).asDecimal();
        m.outros = q.field(9).asDecimal();
        m.baseIcms = q.field(10).asDecimal();
        m.totalIcms = q.field(11).asDecimal();
        m.pis = q.field(12).asDecimal();
        m.cofins = q.field(13).asDecimal();
        m.fed = q.field(14).asDecimal();
        m.imp = q.field(15).asDecimal();
        m.est = q.field(16).asDecimal();
        m.mun = q.field(17).asDecimal();
        m.obs = q.field(18).asString();
        m.dhOriginal = q.field(19).isNull() ? QDateTime() : q.field(19).asDateTime();
        m.flagCont = q.field(20).asString().trimmed();
        m.dhCont = q.field(21).isNull() ? QDateTime() : q.field(21).asDateTime();
        m.xJust = q.field(22).asString();
        m.emissao = q.field(23).asDate();
        m.venda = int(q.field(24).asInt());
    });
    if (!achou)
        throw std::runtime_error(QStringLiteral("Venda não encontrada para gerar NFCe. ID: %1").arg(linha.Codigo).toStdString());

    // Emission mode: online only when the authority answers its status.
    TipoEmissao = QStringLiteral("OFF");
    // 107 is the authority's code for a service in operation. Any other code, a missing component
    // or an exception leaves "OFF", and the receipt is then built in offline contingency.
    try {
        if (comp && comp->Status().cStat == 107)
            TipoEmissao = QStringLiteral("ON");
    } catch (...) {
    }

    try {
        dfe::Documento d;
        // The key's numeric code is kept from the first issue; a row without one gets it once.
        if (m.cnf.isEmpty()) {
            // The upper bound is exclusive, so the code lies between 10000000 and 99999998 and has
            // eight digits.
            const QString novo = QStringLiteral("%1").arg(QRandomGenerator::global()->bounded(10000000, 99999999), 8, 10, QChar(u'0'));
            // The update only fills a blank code, and the value is then read back. If another
            // terminal stored one in between, that one is used, so both build the same key.
            escreve(QStringLiteral("UPDATE NFCE_MASTER SET CNF = :N WHERE CODIGO = :C AND (CNF IS NULL OR TRIM(CNF) = '')"),
                    {{QStringLiteral("N"), novo}, {QStringLiteral("C"), linha.Codigo}});
            le(QStringLiteral("SELECT CNF FROM NFCE_MASTER WHERE CODIGO = :C"), pm,
               [&](db::Query &q) { m.cnf = q.field(0).asString().trimmed(); });
        }
        d.ide.cNF = m.cnf;
        d.ide.natOp = QStringLiteral("VENDA");
        d.ide.mod = dfe::Modelo::NFCe;
        d.ide.serie = m.serie.toInt();
        d.ide.nNF = m.numero;
        // Emission time: the first one, so that every rebuild gives the same key and data.
        if (m.dhOriginal.isValid() && m.dhOriginal.date().year() > 1899) {
            d.ide.dhEmi = m.dhOriginal;
        } else {
            // First issue: the clock's time is stored only if the column is still null and then
            // read back, so the earliest stored time wins. When the database fails here the
            // document goes on with the clock's time.
            d.ide.dhEmi = Relogio();
            try {
                escreve(QStringLiteral("UPDATE NFCE_MASTER SET DH_EMISSAO_ORIGINAL = :D WHERE CODIGO = :C AND DH_EMISSAO_ORIGINAL IS NULL"),
                        {{QStringLiteral("D"), d.ide.dhEmi.toLocalTime()}, {QStringLiteral("C"), linha.Codigo}});
                le(QStringLiteral("SELECT DH_EMISSAO_ORIGINAL FROM NFCE_MASTER WHERE CODIGO = :C"), pm, [&](db::Query &q) {
                    if (!q.field(0).isNull())
                        d.ide.dhEmi = q.field(0).asDateTime();
                });
            } catch (...) {
            }
        }
        // These defaults stand when the company has no parameter row. A null AMBIENTE also gives
        // 1.
        int ambiente = 1;
        int clientePadrao = 0;
        le(QStringLiteral("SELECT COALESCE(AMBIENTE, 1), COALESCE(CLIENTE_PADRAO, 0) FROM VENDAS_PARAMETROS WHERE EMPRESA = :E"),
           {{QStringLiteral("E"), m.empresa}}, [&](db::Query &q) {
               ambiente = int(q.field(0).asInt());
               clientePadrao = int(q.field(1).asInt());
           });
        // Only 0 selects production; any other value, the default included, builds a document for
        // the test environment.
        d.ide.tpAmb = ambiente != 0 ? dfe::Ambiente::Homologacao : dfe::Ambiente::Producao;
        d.ide.verProc = TdmNFe::VerProc(Versao);
        d.ide.tpImp = 4;
        d.ide.tpEmis = 1;
        // Contingency: a receipt first issued offline keeps its first contingency time.
        if (TipoEmissao == u"OFF" || m.flagCont == u"S") {
            // A row already marked 'S' stays in contingency even when the service answers again:
            // tpEmis is one of the parts of the access key, so changing it would produce another
            // key for the same receipt.
            try {
                d.ide.tpEmis = 9;
                if (m.dhCont.isValid() && m.dhCont.date().year() > 1899) {
                    d.ide.dhCont = m.dhCont;
                } else {
                    // The first time offline, contingency is taken to start at the emission time.
                    // The update skips a row already marked, so its stored time is not replaced.
                    d.ide.dhCont = d.ide.dhEmi;
                    escreve(QStringLiteral("UPDATE NFCE_MASTER SET FLAG_CONTINGENCIA = 'S', DH_CONTINGENCIA = :D WHERE CODIGO = :C "
                                           "AND (FLAG_CONTINGENCIA IS NULL OR FLAG_CONTINGENCIA <> 'S')"),
                            {{QStringLiteral("D"), d.ide.dhCont}, {QStringLiteral("C"), linha.Codigo}});
                }
                // The layout asks for 15 to 256 characters. A longer text is cut and a shorter one
                // is extended: "SEM INTERNET" has 12, and with the 23 of the suffix it reaches 35.
                QString just = m.xJust.trimmed().isEmpty() ? kJustificativaPadrao : m.xJust.left(256);
                if (just.size() < 15)
                    just += QStringLiteral(" (CONTINGENCIA OFFLINE)");
                d.ide.xJust = just;
            } catch (...) {
                // The three fields go back together, because a normal emission must not carry a
                // contingency time or justification.
                d.ide.tpEmis = 1;
                d.ide.dhCont = {};
                d.ide.xJust.clear();
            }
        }
        // The component is given the same emission type as the document, so the two agree when the
        // XML is sent.
        if (comp)
            comp->TpEmis = d.ide.tpEmis;

        // Issuer
        QString ufEmit;
        // ufEmit is kept apart from the address because the item context needs it below, also as
        // the destination when the recipient has no address.
        bool achouEmpresa = le(QStringLiteral(
            "SELECT CNPJ, IE, RAZAO, FANTASIA, FONE, CEP, ENDERECO, NUMERO, COMPLEMENTO, BAIRRO, ID_CIDADE, CIDADE, UF, IM, "
            "CRT, ID_UF, OBSNFCE, RESPONSAVEL_TECNICO, ATIVAR_REFORMA, ALIQ_IBS, ALIQ_CBS FROM EMPRESA WHERE CODIGO = :E"),
            {{QStringLiteral("E"), m.empresa}}, [&](db::Query &q) {
                d.emitente.CNPJ = soLetrasEDigitos(q.field(0).asString());
                d.emitente.IE = soLetrasEDigitos(q.field(1).asString());
                d.emitente.xNome = q.field(2).asString().trimmed();
                d.emitente.xFant = q.field(3).asString().trimmed();
                d.emitente.ender.fone = soLetrasEDigitos(q.field(4).asString());
                d.emitente.ender.CEP = soLetrasEDigitos(q.field(5).asString());
                d.emitente.ender.xLgr = q.field(6).asString().trimmed();
                d.emitente.ender.nro = q.field(7).asString().trimmed();
                d.emitente.ender.xCpl = q.field(8).asString().trimmed();
                d.emitente.ender.xBairro = q.field(9).asString().trimmed();
                d.emitente.ender.cMun = q.field(10).asString().trimmed();
                d.emitente.ender.xMun = q.field(11).asString().trimmed();
                d.emitente.ender.UF = ufEmit = q.field(12).asString().trimmed();
                d.emitente.IM = q.field(13).asString().trimmed();
                // A regime below 1 is raised to 1, Simples Nacional; the items and the ICMS totals
                // depend on this value.
                d.emitente.CRT = std::max<int>(1, int(q.field(14).asInt()));
                d.ide.cUF = int(q.field(15).asInt());
                d.ide.cMunFG = d.emitente.ender.cMun;
                const QString obsEmpresa = q.field(16).asString();
                // The sale's notes come first and the company's fixed text after them; trimming
                // removes the line break when either is blank.
                d.infCpl = (m.obs + QStringLiteral("\r\n") + obsEmpresa).trimmed();
            });
        if (!achouEmpresa)
            throw std::runtime_error(QStringLiteral("empresa %1 não encontrada").arg(m.empresa).toStdString());

        // Recipient
        if (m.cliente == clientePadrao || m.cliente <= 0) {
            if (!m.cpf.isEmpty()) {
                dfe::Destinatario dest;
                const QString doc = soLetrasEDigitos(m.cpf);
                (doc.size() == 14 ? dest.CNPJ : dest.CPF) = doc;
                dest.xNome = QStringLiteral("CONSUMIDOR FINAL");
                le(QStringLiteral("SELECT RAZAO FROM PESSOA WHERE CODIGO = :P"), {{QStringLiteral("P"), m.cliente}},
                   [&](db::Query &q) {
                       if (!q.field(0).asString().trimmed().isEmpty())
                           dest.xNome = q.field(0).asString().trimmed();
                   });
                d.dest = dest;
            }
        } else {
            // For a registered customer, name and address come from the register, but the document
            // number is still the one recorded on the receipt. If the person's row is missing, the
            // address stays unset and the destination state falls back to the issuer's.
            dfe::Destinatario dest;
            // Fourteen characters, after punctuation is removed, mean a CNPJ; any other length
            // goes to CPF.
            const QString doc = soLetrasEDigitos(m.cpf);
            (doc.size() == 14 ? dest.CNPJ : dest.CPF) = doc;
            le(QStringLiteral("SELECT RAZAO, FONE1, CEP, ENDERECO, NUMERO, BAIRRO, CODMUN, MUNICIPIO, UF FROM PESSOA WHERE CODIGO = :P"),
               {{QStringLiteral("P"), m.cliente}}, [&](db::Query &q) {
                   dest.xNome = q.field(0).asString().trimmed();
                   dfe::Endereco e;
                   e.fone = soLetrasEDigitos(q.field(1).asString());
                   e.CEP = soLetrasEDigitos(q.field(2).asString());
                   e.xLgr = q.field(3).asString().trimmed();
                   e.nro = q.field(4).asString().trimmed();
                   e.xBairro = q.field(5).asString().trimmed();
                   e.cMun = q.field(6).asString().trimmed();
                   e.xMun = q.field(7).asString().trimmed();
                   e.UF = q.field(8).asString().trimmed();
                   dest.ender = e;
               });
            d.dest = dest;
        }

        // Items, through the item builder as the closing form builds them.
        fiscal::TContextoEmissao ctx;
        // Fields not set here keep the context's defaults. In particular no readings are supplied
        // beforehand, so the item builder reads product, grade, lot and rate item by item.
        ctx.Modelo = fiscal::TModeloItem::miNFCe65;
        ctx.Dados = &dados_;
        ctx.CRT = d.emitente.CRT;
        ctx.UFEmitente = ufEmit;
        ctx.UFDestino = d.dest && d.dest->ender ? d.dest->ender->UF : ufEmit;
        fiscal::TTotaisFiscais totais;
        // One accumulator serves the whole document: it is cleared once before the loop and each
        // MontarItemFiscal adds to it. Clearing it inside the loop would leave only the last
        // item's amounts.
        fiscal::ZerarTotaisFiscais(totais);
        db::DataSet itens(c, QStringLiteral("NFCE_DETALHE"));
        itens.definirSQL(QStringLiteral("SELECT D.*, P.DESCRICAO FROM NFCE_DETALHE D LEFT JOIN PRODUTO P ON P.CODIGO = D.ID_PRODUTO "
                                        "WHERE D.FKVENDA = %1 ORDER BY D.ITEM").arg(linha.Codigo));
        itens.abrir();
        QString msgCst20;
        for (itens.primeiro(); !itens.fim(); itens.proximo()) {
            // A new entry for each item keeps values of the previous one from leaking in. The
            // order matters: defaults first, then the row's values, then the builder.
            fiscal::TItemFiscalEntrada e;
            fiscal::InicializarItemFiscal(e);
            fiscal::PreencherEntradaNFCe(itens, e);
            fiscal::TItemFiscalSaida saida;
            dfe::Item det;
            fiscal::MontarItemFiscal(det, e, ctx, saida, totais);
            // The document has one such field, so the last item with a message supplies it.
            if (!saida.MsgCST20.isEmpty())
                msgCst20 = saida.MsgCST20;
            d.det.push_back(det);
        }
        d.infAdFisco = msgCst20;

        // Totals
        auto &t = d.total.icms;
        // Approximate tax burden: municipal, imported, state and national federal shares, all as
        // summed in the header.
        t.vTotTrib = m.mun + m.imp + m.est + m.fed;
        // For CRT 1 and 4 the ICMS base and amount go out as zero even if the header has values,
        // since the item rewrite fills them from the product's rate whatever the regime. CRT 2 and
        // 3 use the header's amounts.
        const bool simples = d.emitente.CRT == 1 || d.emitente.CRT == 4;
        t.vBC = simples ? Decimal() : m.baseIcms;
        t.vICMS = simples ? Decimal() : m.totalIcms;
        // This amount comes from the items' accumulator; the totals around it come from the header
        // row.
        t.vICMSDeson = totais.VICMSDeson;
        t.vProd = m.subtotal;
        t.vDesc = m.desconto;
        t.vOutro = m.outros;
        t.vPIS = m.pis;
        t.vCOFINS = m.cofins;
        t.vNF = m.total;
        d.modFrete = 9;

        // Payments: only while the list and the row agree on the total.
        if ((linha.Total - m.total).abs() > Decimal(1, 2))
            throw std::runtime_error(QStringLiteral("o total da NFC-e na lista (R$ %1) difere do total gravado (R$ %2); "
                                                    "atualize a lista e confira a venda antes de transmitir.")
                                         .arg(moeda(linha.Total), moeda(m.total)).toStdString());
        Decimal soma;
        {
            Tx tx(c);
            db::Query q(c, tx.t.get());
            // Payments hang on the sale, not on the receipt, hence m.venda. Rows of zero or
            // negative value are left out, and a payment form missing from its table counts as not
            // using customer credit.
            q.exec(QStringLiteral("SELECT F.TIPO, F.VALOR, F.FEZ_TEF, F.TEF_MODALIDADE, COALESCE(FP.USA_CREDITO_CLIENTE, 'N'), "
                                  "F.CODIGOPAGAMENTOPIX, F.NSU, F.REDECNPJ, F.CODIGOAUTORIZACAO, F.PGWEB_RECNUM, F.BANDEIRA, "
                                  "F.CNPJ_ADQUIRENTE, F.ID_FORMA FROM VENDAS_FPG F LEFT JOIN FORMA_PAGAMENTO FP ON FP.CODIGO = F.ID_FORMA "
                                  "WHERE F.VENDAS_MASTER = :V AND F.VALOR > 0 ORDER BY F.CODIGO"),
                   {{QStringLiteral("V"), m.venda}});
            while (q.next()) {
                const bool tef = q.field(2).asString().trimmed().toUpper() == u"S";
                const pagamento::TRegraPagamento r = pagamento::RegraDoTipo(
                    q.field(0).asString(), tef, pagamento::ModalidadeDaColuna(q.field(3).asString()),
                    q.field(4).asString().trimmed().toUpper() == u"S", !q.field(5).asString().trimmed().isEmpty());
                // One payment the rules block stops the whole document; its text reaches the user
                // through the exception.
                if (!r.Bloqueio.isEmpty())
                    throw std::runtime_error(r.Bloqueio.toStdString());
                dfe::Pagamento p;
                p.tPag = pagamento::CodigoTPag(r.TPag);
                p.xPag = r.XPag;
                p.vPag = q.field(1).asDecimal();
                // 0 is payment at sight and 1 payment at term; for forms other than debit and
                // credit cards the field stays unset.
                if (r.TPag == pagamento::TFormaPagamento::fpCartaoCredito)
                    p.indPag = 1;
                else if (r.TPag == pagamento::TFormaPagamento::fpCartaoDebito)
                    p.indPag = 0;
                if (r.Cartao) {
                    dfe::Cartao card;
                    // 1 tells the authority that the card terminal is integrated with the system
                    // (TEF), 2 that it is not.
                    card.tpIntegra = tef ? 1 : 2;
                    // Under TEF the CNPJ comes from REDECNPJ. Otherwise the acquirer's own column
                    // is preferred and REDECNPJ only fills in when that one is blank.
                    const QString adq = soLetrasEDigitos(q.field(11).asString());
                    card.CNPJ = tef ? soLetrasEDigitos(q.field(7).asString())
                                    : (adq.isEmpty() ? soLetrasEDigitos(q.field(7).asString()) : adq);
                    // Each route has a first choice and a fallback: PGWEB_RECNUM then
                    // CODIGOAUTORIZACAO with TEF, CODIGOAUTORIZACAO then NSU without it.
                    QString aut = tef ? q.field(9).asString().trimmed() : q.field(8).asString().trimmed();
                    if (aut.isEmpty())
                        aut = tef ? q.field(8).asString().trimmed() : q.field(6).asString().trimmed();
                    card.cAut = aut.left(128);
                    card.tBand = CodigoBandeira(DeduzirBandeiraNFCe(q.field(10).asString()));
                    p.card = card;
                }
                soma += p.vPag;
                d.pag.push_back(p);
            }
            q.close();
            tx.t->commit();
        }
        // Anything paid above the total is change: 100.00 received for 87.50 gives 12.50. An exact
        // or smaller sum gives zero.
        if (soma > m.total)
            d.vTroco = soma - m.total;
        else
            d.vTroco = Decimal();
        return d;
    } catch (const std::exception &e) {
        // Failures inside the block leave as one exception type with a common prefix; the caller
        // shows or records the text.
        throw std::runtime_error((QStringLiteral("Erro:") + QString::fromUtf8(e.what())).toStdString());
    }
}

// --- send and outcome ----------------------------------------------------------------------

bool TReenvioNFCe::RetransmitirNFCe(const TLinhaListaNFCe &linha)
{
    db::Connection &c = dados_.Conexao;
    TComponenteNFCe *comp = servico_.Componente();
    // The outcome fields are cleared first, since an early return would otherwise leave the
    // previous receipt's result in them. UltimaExcecaoMsg also steers the wording in
    // RegistrarTentativaManual.
    UltimaExcecaoMsg.clear();
    ConfirmadaPelaConsulta = false;
    UltimoCStat = 0;
    UltimoXMotivo.clear();

    // A receipt changed by another terminal is never sent from a stale list.
    QString situacao, protocolo, chaveGravada;
    int venda = linha.FkVenda;
    // If the row cannot be read, situacao stays empty, the comparison below is skipped, and the
    // sale code given by the list is used.
    try {
        Tx tx(c);
        db::Query q(c, tx.t.get());
        q.exec(QStringLiteral("SELECT SITUACAO, PROTOCOLO, CHAVE, FK_VENDA FROM NFCE_MASTER WHERE CODIGO = :C"),
               {{QStringLiteral("C"), linha.Codigo}});
        if (q.next()) {
            situacao = q.field(0).asString().trimmed();
            protocolo = q.field(1).asString().trimmed();
            chaveGravada = q.field(2).asString().trimmed();
            venda = int(q.field(3).asInt());
        }
        q.close();
        tx.t->commit();
    } catch (...) {
    }
    // The list's situation is compared with the stored one before anything is written. On a
    // difference the attempt ends and the list is reloaded, so the user decides again on current
    // data.
    if (!situacao.isEmpty() && situacao != linha.Situacao.trimmed()) {
        if (!Todos && !Silencioso)
            TDialogo::Avisar(QStringLiteral("Atenção"),
                             QStringLiteral("Esta NFCe foi atualizada por outro terminal (SITUACAO atual no banco: ") + situacao +
                                 QStringLiteral(", no grid: ") + linha.Situacao + QStringLiteral(").") + QStringLiteral("\r\n") +
                                 QStringLiteral("A lista vai ser atualizada. Se ainda for necessario ") +
                                 QStringLiteral("retransmitir, selecione novamente e tente."));
        if (RecarregarLista)
            RecarregarLista();
        return false;
    }
    if (!comp || !comp->Configurado) {
        UltimaExcecaoMsg = QStringLiteral("Componente fiscal não configurado");
        MostrarRetornoSefaz(0, QString(), UltimaExcecaoMsg);
        return false;
    }

    // Without a protocol the receipt is still open and may follow the product register; with one,
    // its items are left alone. It runs before GerarNFCeDaVenda, which reads the amounts written
    // here.
    try {
        if (protocolo.isEmpty())
            RecalcularItensPeloCadastro(linha.Codigo);
    } catch (const std::exception &e) {
        const QString texto = QString::fromUtf8(e.what());
        if (Silencioso)
            return RecusarSilencioso(linha.Codigo, venda, texto);
        TDialogo::Avisar(QStringLiteral("Falta preencher"), texto);
        return false;
    }
    const QString bloqueio = pagamento::ConferirPagamentosDaVenda(c, venda);
    // The payment check received the connection itself and not a Tx, so the connection is
    // committed here before later steps open their own transactions.
    c.commit();
    if (!bloqueio.isEmpty()) {
        if (Silencioso)
            return RecusarSilencioso(linha.Codigo, venda, bloqueio);
        TDialogo::Avisar(QStringLiteral("Falta preencher"), bloqueio);
        return false;
    }

    dfe::Documento doc;
    dfe::NFeGerada gerada;
    // Everything up to the signature happens before any sending, so an error here means the
    // authority has not received this attempt. ValidarNotaAntesDeEnviar has already reported its
    // own refusal, hence the plain return.
    try {
        doc = GerarNFCeDaVenda(linha);
        if (!ValidarNotaAntesDeEnviar(doc, linha.Codigo))
            return false;
        dfe::Assinador assinador(comp->Config.certificado);
        gerada = dfe::geraNFe(doc, assinador, comp->Csc);
    } catch (const std::exception &e) {
        const QString texto = QString::fromUtf8(e.what());
        if (Silencioso)
            return RecusarSilencioso(linha.Codigo, venda, texto);
        TDialogo::Erro(QStringLiteral("Falha"), texto);
        return false;
    }

    // The start of the attempt is marked first because both the sending and the recovery query are
    // given restanteMs(), the time still left.
    servico_.MarcarInicioTentativa();
    // Earlier documents are removed from the component so that only the one just signed is loaded
    // when Enviar runs.
    comp->LimparNotas();
    comp->CarregarXML(gerada.xml);
    TResultadoTransmissaoNFCe r = servico_.Transmissor().Enviar(QStringLiteral("1"), false, true, servico_.restanteMs());
    // An answer may come without a usable key; the generated one takes its place, because the
    // result's key is also used when the XML file is saved.
    if (r.Chave.size() != 44)
        r.Chave = gerada.chave;
    bool autorizada = false;
    // Each outcome written in the row also gets the document's dates; an authorised one its file.
    auto aplicar = [&](const TResultadoTransmissaoNFCe &res) {
        // The dates and the file come only after the row was written, since GravarDatasEArquivo
        // reads the new situation back from it. The result tells whether the row was written.
        const bool escrito = servico_.AplicarResultado(linha.Codigo, res);
        if (escrito)
            GravarDatasEArquivo(linha.Codigo, doc, res);
        return escrito;
    };
    if (r.cStat == 0) {
        // No answer: the receipt may have arrived all the same.
        UltimaExcecaoMsg = r.xMotivo;
        TLog::Passo(QStringLiteral("Fiscal"), QStringLiteral("envio sem resposta - consultando a chave"), gerada.chave);
        try {
            // Asks by key whether the authority holds the receipt although the connection dropped.
            // A failure of this query is only logged and the attempt remains without an answer.
            const dfe::RespostaSefaz q = comp->Consultar(gerada.chave, gerada.xml, servico_.restanteMs());
            const QString digest = dfe::textoElemento(q.protocolo, "digVal");
            // All three must hold: an authorised status, a protocol number and the same digest.
            // The key does not cover the items or amounts, so equal digests are what show that the
            // authorised document is the one just signed and not an earlier version.
            if (CStatAutorizado(q.cStat) && !q.nProt.isEmpty() && digest == gerada.digestValue) {
                ConfirmadaPelaConsulta = true;
                // The result is rewritten as a normal success, so the row, the file and the
                // attempt log are handled as if the first answer had arrived. Unconfirmed, cStat
                // stays 0 and aplicar is not called.
                r.cStat = q.cStat;
                r.xMotivo = q.xMotivo;
                r.Protocolo = q.nProt;
                r.XMLAutorizado = QString::fromUtf8(q.processado);
                r.Sucesso = true;
            } else {
                TLog::Info(QStringLiteral("Fiscal"), QStringLiteral("consulta de recuperacao sem autorizacao"),
                           QStringLiteral("cStat=%1 %2").arg(q.cStat).arg(q.xMotivo));
            }
        } catch (const std::exception &e) {
            TLog::Aviso(QStringLiteral("Fiscal"), QStringLiteral("consulta de recuperacao tambem falhou"), QString::fromUtf8(e.what()));
        }
        if (ConfirmadaPelaConsulta) {
            autorizada = aplicar(r);
            if (!Todos && !Silencioso)
                TDialogo::Sucesso(QStringLiteral("Nota transmitida"),
                                  QStringLiteral("O envio caiu no meio do caminho, mas a consulta confirmou: a NFC-e foi "
                                                 "autorizada pela Sefaz."),
                                  {QStringLiteral("Protocolo gravado -- nada precisa ser reenviado.")});
        } else if (!Silencioso) {
            MostrarRetornoSefaz(0, r.xMotivo, UltimaExcecaoMsg);
        }
    } else if (r.Sucesso) {
        autorizada = aplicar(r);
        if (!Todos && !Silencioso)
            TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("NFCe transmitido com sucesso!"));
    } else if (r.cStat == 204 || r.cStat == 539) {
        // Both codes report that the number is already registered. The key read from the row at
        // the start is passed along, as it may differ from the one generated now; the code and the
        // success flag are examined again after the call.
        servico_.ResolverDuplicidade(linha.Codigo, venda, chaveGravada, r);
        if (r.cStat != 0)
            aplicar(r);
        autorizada = r.Sucesso;
        if (!autorizada)
            MostrarRetornoSefaz(r.cStat, r.xMotivo, UltimaExcecaoMsg);
    } else if (r.cStat == 101 || r.cStat == 218 || r.cStat == 110 || r.cStat == 563) {
        // These four codes are written to the row although none counts as authorised. Only 563
        // forces situation 'D' and clears ManterXML; the other three are applied as they came.
        if (r.cStat == 563) {
            r.SituacaoForcada = u'D';
            r.ManterXML = false;
        }
        aplicar(r);
        MostrarRetornoSefaz(r.cStat, r.xMotivo, UltimaExcecaoMsg);
    } else if (!Silencioso) {
        // Other rejections do not go through aplicar: they are shown, unless silent, and recorded
        // as an attempt below.
        MostrarRetornoSefaz(r.cStat, r.xMotivo, UltimaExcecaoMsg);
    }
    UltimoCStat = r.cStat;
    UltimoXMotivo = r.xMotivo;
    // Reached by every attempt that got as far as sending, whatever the answer. The refusals
    // returned earlier are not recorded here.
    RegistrarTentativaManual(linha.Codigo, venda, gerada.chave, r.cStat, r.xMotivo);
    // Both are needed: autorizada tells that the outcome was applied or the duplicate resolved,
    // and the code must itself be an authorised one.
    return autorizada && CStatAutorizado(r.cStat);
}

// Takes the receipt from the list's callback. Without a callback, or with no valid code on the
// line, nothing is tried and the result is false.
bool TReenvioNFCe::RetransmitirVendaAtual()
{
    const TLinhaListaNFCe linha = LinhaAtual ? LinhaAtual() : TLinhaListaNFCe{};
    if (linha.Codigo <= 0)
        return false;
    const bool ok = RetransmitirNFCe(linha);
    // The row changed (or was found changed): the list shows it as it is now.
    if (RecarregarLista)
        RecarregarLista();
    return ok;
}

// Runs after the outcome is on the row, so its errors are logged and not passed on: a date or file
// that could not be saved must not turn an authorised receipt into a failure.
void TReenvioNFCe::GravarDatasEArquivo(int master, const dfe::Documento &doc, const TResultadoTransmissaoNFCe &r)
{
    db::Connection &c = dados_.Conexao;
    QString situacao, cnpj, pastaBase;
    try {
        Tx tx(c);
        db::Query q(c, tx.t.get());
        // The left joins keep the receipt's row even when the company or its parameters are
        // missing; the folder is then empty and only the file is skipped.
        q.exec(QStringLiteral("SELECT N.SITUACAO, E.CNPJ, P.PATHNFE FROM NFCE_MASTER N LEFT JOIN EMPRESA E ON E.CODIGO = N.FKEMPRESA "
                              "LEFT JOIN VENDAS_PARAMETROS P ON P.EMPRESA = N.FKEMPRESA WHERE N.CODIGO = :C"),
               {{QStringLiteral("C"), master}});
        if (q.next()) {
            situacao = q.field(0).asString().trimmed();
            cnpj = q.field(1).asString().trimmed();
            pastaBase = q.field(2).asString().trimmed();
        }
        q.close();
        // Authorised, cancelled and duplicate rows carry the document's emission date and its
        // exit time (the emission time when the document has none); a denied one keeps its own.
        // The document carries its state's time; the row keeps this machine's clock, like the
        // sale's other dates.
        const QDateTime dhEmi = doc.ide.dhEmi.toLocalTime();
        if (dhEmi.isValid() && (situacao == u"T" || situacao == u"C" || situacao == u"D")) {
            // One time fills both the emission and the exit columns. GerarNFCeDaVenda sets no exit
            // time, so for its documents this is the emission time.
            const QTime hora = doc.ide.dhSaiEnt.isValid() ? doc.ide.dhSaiEnt.toLocalTime().time() : dhEmi.time();
            q.exec(QStringLiteral("UPDATE NFCE_MASTER SET DATA_EMISSAO = :D, DATA_SAIDA = :D, HORA_EMISSAO = :H, HORA_SAIDA = :H "
                                  "WHERE CODIGO = :C"),
                   {{QStringLiteral("D"), dhEmi.date()}, {QStringLiteral("H"), hora}, {QStringLiteral("C"), master}});
        }
        tx.t->commit();
    } catch (const std::exception &e) {
        TLog::Aviso(QStringLiteral("Fiscal"), QStringLiteral("datas da nota nao gravadas"), QString::fromUtf8(e.what()));
        return;
    }
    // Only situation 'T' gets a file, and only when a folder is configured. The dates are
    // committed by now, so a failure to save the file does not undo them.
    if (situacao != u"T" || pastaBase.isEmpty())
        return;
    // The authorised XML is preferred; the signed one stands in when the result has none, and with
    // neither no file is written.
    const QString xml = r.XMLAutorizado.isEmpty() ? r.XMLAssinado : r.XMLAutorizado;
    if (xml.trimmed().isEmpty())
        return;
    try {
        TdmNFe::GravaXmlAutorizado(pastaBase, cnpj, doc.ide.dhEmi.isValid() ? doc.ide.dhEmi.date() : QDate::currentDate(),
                                   r.Chave, xml.toUtf8());
    } catch (const std::exception &e) {
        TLog::Aviso(QStringLiteral("Fiscal"), QStringLiteral("xml da nota autorizada nao salvo"), QString::fromUtf8(e.what()));
    }
}

// Retransmits without a list: the line is built from the row itself, so the situation and total
// compared later are those just read. A row that is missing or cannot be read gives false before
// any attempt.
bool TReenvioNFCe::RetransmitirSilencioso(int master)
{
    TLinhaListaNFCe linha;
    bool achou = false;
    try {
        Tx tx(dados_.Conexao);
        db::Query q(dados_.Conexao, tx.t.get());
        q.exec(QStringLiteral("SELECT FK_VENDA, SITUACAO, TOTAL FROM NFCE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), master}});
        if (q.next()) {
            achou = true;
            linha.Codigo = master;
            linha.FkVenda = int(q.field(0).asInt());
            linha.Situacao = q.field(1).asString().trimmed();
            linha.Total = q.field(2).asDecimal();
        }
        q.close();
        tx.t->commit();
    } catch (...) {
    }
    if (!achou)
        return false;
    // The earlier setting is put back after the call, so an object already silent stays silent.
    const bool antes = Silencioso;
    Silencioso = true;
    const bool ok = RetransmitirNFCe(linha);
    Silencioso = antes;
    return ok;
}

// Records the attempt twice: through the service, with a readable text, and as two rows in
// LOG_NFCE. Errors are swallowed, because the log must not change the outcome already reached.
void TReenvioNFCe::RegistrarTentativaManual(int master, int venda, const QString &chave, int cStat, const QString &xMotivo)
{
    if (master <= 0)
        return;
    try {
        // A real code is translated as such. With code 0 the exception text, if any, is read as a
        // schema error; otherwise the reason goes through the code translator with 0.
        const TMensagemSEFAZ m = cStat != 0 ? TraduzirCStat(cStat, xMotivo)
                                            : (!UltimaExcecaoMsg.isEmpty() ? TraduzirErroSchema(UltimaExcecaoMsg)
                                                                            : TraduzirCStat(0, xMotivo));
        QString texto = (m.Titulo + u' ' + m.AcaoSugerida).trimmed();
        // The stored text falls back in steps when the translation is blank: the authority's
        // reason, then the exception, each cut to 200 characters.
        if (texto.isEmpty())
            texto = xMotivo.left(200);
        if (texto.isEmpty() && !UltimaExcecaoMsg.isEmpty())
            texto = QStringLiteral("Erro: ") + UltimaExcecaoMsg.left(200);
        // The code passed on is the one the translation returned. This call is outside the
        // transaction below, so a failed insert there does not undo it.
        servico_.RegistrarTentativa(master, m.cStat, texto);

        db::Connection &c = dados_.Conexao;
        Tx tx(c);
        db::Query q(c, tx.t.get());
        const QString sql = QStringLiteral(
            "INSERT INTO LOG_NFCE (CODIGO, FK_NFCE_MASTER, FK_VENDA, DATAHORA, EVENTO, TIPO_EMISSAO, CSTAT, XMOTIVO, MENSAGEM, "
            "CHAVE, ID_TERMINAL) VALUES (GEN_ID(GEN_LOG_NFCE, 1), :M, :V, CURRENT_TIMESTAMP, :EV, :TE, :CSTAT, :XM, :MSG, "
            ":CHAVE, :TERM)");
        const QString terminal = NomeDoComputador().left(60);
        // First of the pair, the sending, with no status code. Both rows are inserted after the
        // answer arrived, so DATAHORA here is not the moment of sending. A sale code of 0 or less
        // is stored as null.
        q.exec(sql, {{QStringLiteral("M"), master}, {QStringLiteral("V"), venda > 0 ? QVariant(venda) : QVariant()},
                     {QStringLiteral("EV"), QStringLiteral("ENVIO")}, {QStringLiteral("TE"), QStringLiteral("ON")},
                     {QStringLiteral("CSTAT"), QVariant()}, {QStringLiteral("XM"), QString()},
                     {QStringLiteral("MSG"), QStringLiteral("Retransmissao manual (F5) pelo Orvalen")},
                     {QStringLiteral("CHAVE"), chave.left(50)}, {QStringLiteral("TERM"), terminal}});
        // Second of the pair: RETORNO when a code came, with the authority's reason, or EXCECAO
        // with the exception's text when none did. One commit covers both rows.
        q.exec(sql, {{QStringLiteral("M"), master}, {QStringLiteral("V"), venda > 0 ? QVariant(venda) : QVariant()},
                     {QStringLiteral("EV"), cStat != 0 ? QStringLiteral("RETORNO") : QStringLiteral("EXCECAO")},
                     {QStringLiteral("TE"), QStringLiteral("ON")}, {QStringLiteral("CSTAT"), cStat},
                     {QStringLiteral("XM"), (cStat != 0 ? xMotivo : UltimaExcecaoMsg).left(1024)},
                     {QStringLiteral("MSG"), texto.left(4000)}, {QStringLiteral("CHAVE"), chave.left(50)},
                     {QStringLiteral("TERM"), terminal}});
        tx.t->commit();
    } catch (...) {
    }
}


// --- rewrite from an XML -------------------------------------------------------------------

void TReenvioNFCe::ReimportarXMLNaNota(int master, const QString &xml)
{
    // Replaces the receipt's items and main totals with those of the XML. A blank text returns
    // before anything is deleted.
    if (xml.trimmed().isEmpty())
        return;
    TComponenteNFCe *comp = servico_.Componente();
    // Serves only when the service has no component. Otherwise the shared one is used, and the
    // documents it held are cleared.
    TComponenteNFCe local;
    TComponenteNFCe &k = comp ? *comp : local;
    k.LimparNotas();
    k.CarregarXML(xml.toUtf8());
    const QByteArray nfe = k.XMLDaNota(0);
    auto texto = [](const QByteArray &x, const char *nome) { return dfe::textoElemento(x, nome); };
    // A missing element or one that is not a number counts as zero, so optional fields such as the
    // discount need no check.
    auto valor = [&](const QByteArray &x, const char *nome) {
        return Decimal::parse(texto(x, nome)).value_or(Decimal());
    };
    const QByteArray ide = dfe::elementoXml(nfe, "ide");
    const QByteArray tot = dfe::elementoXml(nfe, "ICMSTot");
    const QDateTime dhEmi = QDateTime::fromString(texto(ide, "dhEmi"), Qt::ISODate);
    const QDateTime dhSai = QDateTime::fromString(texto(ide, "dhSaiEnt"), Qt::ISODate);
    // The exit time is optional in the XML; without it the emission time fills both time columns.
    const QTime horaSaida = dhSai.isValid() ? dhSai.time() : dhEmi.time();

    db::Connection &c = dados_.Conexao;
    // Deletion, header and new items share this transaction, so a failure half way brings the old
    // items back.
    Tx tx(c);
    db::Query q(c, tx.t.get());
    q.exec(QStringLiteral("DELETE FROM NFCE_DETALHE WHERE FKVENDA = :M"), {{QStringLiteral("M"), master}});
    // TOTAL is the XML's vNF and is not recomputed from the items. Columns not named here, such as
    // OUTROS and the approximate taxes, keep their values.
    q.exec(QStringLiteral("UPDATE NFCE_MASTER SET DATA_EMISSAO = :D, DATA_SAIDA = :D, HORA_EMISSAO = :H, HORA_SAIDA = :H, "
                          "SERIE = :SERIE, SUBTOTAL = :VPROD, DESCONTO = :VDESC, TOTAL = :VNF, BASEICMS = :VBC, "
                          "TOTALICMS = :VICMS, TOTALICMSPIS = :VPIS, TOTALICMSCOFINS = :VCOFINS, XML = :XML WHERE CODIGO = :M"),
           {{QStringLiteral("D"), dhEmi.date()}, {QStringLiteral("H"), horaSaida},
            {QStringLiteral("SERIE"), texto(ide, "serie")}, {QStringLiteral("VPROD"), QVariant::fromValue(valor(tot, "vProd"))},
            {QStringLiteral("VDESC"), QVariant::fromValue(valor(tot, "vDesc"))}, {QStringLiteral("VNF"), QVariant::fromValue(valor(tot, "vNF"))},
            {QStringLiteral("VBC"), QVariant::fromValue(valor(tot, "vBC"))}, {QStringLiteral("VICMS"), QVariant::fromValue(valor(tot, "vICMS"))},
            {QStringLiteral("VPIS"), QVariant::fromValue(valor(tot, "vPIS"))},
            {QStringLiteral("VCOFINS"), QVariant::fromValue(valor(tot, "vCOFINS"))}, {QStringLiteral("XML"), xml},
            {QStringLiteral("M"), master}});
    // Supplies the primary key for each new item and works inside the same transaction, like the
    // inserts that use it.
    TCodigosEmSequencia codigos(dados_, QStringLiteral("NFCE_DETALHE"), tx.t.get());
    qsizetype pos = 0;
    // The space after "det" matters: without it the search would also stop at "<detPag". An item
    // with no closing tag ends the scan.
    while ((pos = nfe.indexOf("<det ", pos)) >= 0) {
        const qsizetype fim = nfe.indexOf("</det>", pos);
        if (fim < 0)
            break;
        // 6 is the length of "</det>", so the slice includes the closing tag, and the search then
        // resumes right after it.
        const QByteArray det = nfe.mid(pos, fim + 6 - pos);
        pos = fim + 6;
        const QByteArray prod = dfe::elementoXml(det, "prod");
        const QByteArray icms = dfe::elementoXml(det, "ICMS");
        const QByteArray pis = dfe::elementoXml(det, "PIS");
        const QByteArray cofins = dfe::elementoXml(det, "COFINS");
        // 7 is the length of nItem=" including the quote; the number runs to the next quote, so
        // nItem="12" gives 12. Without the attribute the item number is 0.
        const qsizetype n = det.indexOf("nItem=\"");
        const int nItem = n >= 0 ? det.mid(n + 7, det.indexOf('"', n + 7) - n - 7).toInt() : 0;
        // An item has either a CST or a CSOSN. The origin is put in front when stored, so origin 0
        // with 60 becomes "060", the form whose first character RecalcularItensPeloCadastro takes
        // as the origin.
        const QString cst = texto(icms, "CST").isEmpty() ? texto(icms, "CSOSN") : texto(icms, "CST");
        codigos.Inserir([&](int codigo) {
            // TOTAL is the product value less its discount, 50.00 - 5.00 = 45.00, with other
            // charges only in OUTROS. A product code in the XML that is not a whole number is
            // stored as 0.
            q.exec(QStringLiteral(
                       "INSERT INTO NFCE_DETALHE (FKVENDA, CODIGO, ID_PRODUTO, ITEM, NCM, CFOP, PRECO, UNIDADE, QTD, VALOR_ITEM, "
                       "COD_BARRA, VDESCONTO, OUTROS, TOTAL, CST, BASE_ICMS, VALOR_ICMS, ALIQ_ICMS, CST_PIS, BASE_PIS_ICMS, "
                       "VALOR_PIS_ICMS, ALIQ_PIS_ICMS, CST_COFINS, BASE_COFINS_ICMS, ALIQ_COFINS_ICMS, VALOR_COFINS_ICMS) VALUES (:M, "
                       ":CODIGO, :PROD, :ITEM, :NCM, :CFOP, :PRECO, :UN, :QTD, :VPROD, :EAN, :VDESC, :VOUTRO, :TOTAL, :CST, :VBC, "
                       ":VICMS, :PICMS, :CSTPIS, :VBCPIS, :VPIS, :PPIS, :CSTCOF, :VBCCOF, :PCOF, :VCOF)"),
                   {{QStringLiteral("M"), master}, {QStringLiteral("CODIGO"), codigo},
                    {QStringLiteral("PROD"), texto(prod, "cProd").toInt()}, {QStringLiteral("ITEM"), nItem},
                    {QStringLiteral("NCM"), texto(prod, "NCM")}, {QStringLiteral("CFOP"), texto(prod, "CFOP")},
                    {QStringLiteral("PRECO"), QVariant::fromValue(valor(prod, "vUnCom"))}, {QStringLiteral("UN"), texto(prod, "uCom")},
                    {QStringLiteral("QTD"), QVariant::fromValue(valor(prod, "qCom"))},
                    {QStringLiteral("VPROD"), QVariant::fromValue(valor(prod, "vProd"))}, {QStringLiteral("EAN"), texto(prod, "cEAN")},
                    {QStringLiteral("VDESC"), QVariant::fromValue(valor(prod, "vDesc"))},
                    {QStringLiteral("VOUTRO"), QVariant::fromValue(valor(prod, "vOutro"))},
                    {QStringLiteral("TOTAL"), QVariant::fromValue(valor(prod, "vProd") - valor(prod, "vDesc"))},
                    {QStringLiteral("CST"), texto(icms, "orig") + cst}, {QStringLiteral("VBC"), QVariant::fromValue(valor(icms, "vBC"))},
                    {QStringLiteral("VICMS"), QVariant::fromValue(valor(icms, "vICMS"))},
                    {QStringLiteral("PICMS"), QVariant::fromValue(valor(icms, "pICMS"))}, {QStringLiteral("CSTPIS"), texto(pis, "CST")},
                    {QStringLiteral("VBCPIS"), QVariant::fromValue(valor(pis, "vBC"))}, {QStringLiteral("VPIS"), QVariant::fromValue(valor(pis, "vPIS"))},
                    {QStringLiteral("PPIS"), QVariant::fromValue(valor(pis, "pPIS"))}, {QStringLiteral("CSTCOF"), texto(cofins, "CST")},
                    {QStringLiteral("VBCCOF"), QVariant::fromValue(valor(cofins, "vBC"))},
                    {QStringLiteral("PCOF"), QVariant::fromValue(valor(cofins, "pCOFINS"))},
                    {QStringLiteral("VCOF"), QVariant::fromValue(valor(cofins, "vCOFINS"))}});
        });
    }
    tx.t->commit();
}

} // namespace nfce
