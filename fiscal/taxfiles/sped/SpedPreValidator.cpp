/*
 * Runs seventeen checks over one SPED run and its company and gathers what they find as a list of
 * findings with severity, category and text. A thread-wide deferral record joins the parts:
 * Validar first walks the checks while listings are only noted down, then counts their offenders
 * together per source, then runs the ones that need rows and puts their findings back in check
 * order. A check whose query throws becomes an informative finding and the rest go on.
 * TextoPendencias turns the finished list into plain text.
 */
#include "fiscal/taxfiles/sped/SpedPreValidator.h"

#include "fiscal/taxfiles/sped/SpedConfig.h"
#include "platform/db/Database.h"

#include <QRegularExpression>
#include <QSet>

#include <memory>

namespace sped {

namespace {

// Ends each line of a finding's details. TextoPendencias turns these pairs into single line feeds,
// so the two must agree if the line ending changes.
const QString kCrLf = QStringLiteral("\r\n");
// The most rows a listing shows. The same number caps FIRST in the SQL and decides when the "... e
// mais" line is added, so 73 offenders give 50 lines and a last line saying 23 more.
constexpr int kLimite = 50;

// Texts as read, trimmed (null reads as empty).
QString t(const db::Query &q, const char *campo) { return q.field(QLatin1String(campo)).asString().trimmed(); }
QString moeda(const db::Query &q, const char *campo) { return TSpedPreValidator::FormatarMoeda(q.field(QLatin1String(campo)).asDecimal()); }

// True for one or more ASCII digits, so an empty text gives false. ChecarChaveNumero asks this
// before turning a text into a number for display.
bool soDigitos(const QString &s)
{
    static const QRegularExpression re(QStringLiteral("^[0-9]+$"));
    return re.match(s).hasMatch();
}

// The documents of the run; the items of the run with their product. The run's documents are
// read through their FK_SPED index and their items through FK_C100 ("+ 0" keeps the engine from
// walking every run's items and looking their documents up).
const QString kDocumentos = QStringLiteral("SPED_C100 C");
const QString kItensDoRun = QStringLiteral("SPED_C100 C JOIN SPED_C170 I ON I.FK_C100 = C.CODIGO + 0");
// The product is joined with LEFT JOIN so that an item whose product is not found still counts as
// an item and can still be listed. FonteDaContagem leans on this too: with one product per code,
// leaving the join out does not change which items there are.
const QString kItens = kItensDoRun + QStringLiteral(" LEFT JOIN PRODUTO P ON P.CODIGO = I.FK_PRODUTO");
const QString kColunasItem = QStringLiteral("C.NUM_DOC, C.SER, C.COD_MOD, C.IND_OPER, P.CODIGO AS COD_ITEM, "
                                            "COALESCE(NULLIF(TRIM(P.DESCRICAO), ''), I.DESCRICAO) AS DESCR, I.CFOP, I.CST_ICMS, "
                                            "I.CST_IPI, I.CST_PIS, I.CST_COFINS, I.VL_OPR, I.VL_ICMS");
// A null COD_SIT is read as '' and so counts as a document in force. This list holds '05' as well,
// while the negative items' condition stops at '04', so the two are not interchangeable.
const QString kNaoCancelado = QStringLiteral("COALESCE(C.COD_SIT, '') NOT IN ('02', '03', '04', '05')");
// The trimmed key of 44 characters.
const QString kChave44 = QStringLiteral("TRIM(C.CHV_NFE) <> '' AND CHAR_LENGTH(TRIM(C.CHV_NFE)) = 44");
// Shared by the PIS and the COFINS check, so a change here moves both. The codes are compared as
// trimmed texts of two characters: '01' is in the list and a bare '1' is not.
const QString kCstsPisCofins = QStringLiteral("'01', '02', '03', '04', '05', '06', '07', '08', '09', '49', '50', '51', '52', '53', '54', "
                                              "'55', '56', '60', '61', '62', '63', '64', '65', '66', '70', '71', '72', '73', '74', '75', "
                                              "'98', '99'");
// A subset of the list above. An item with one of these codes passes ChecarCstPis and
// ChecarCstCofins and is caught by ChecarCstPisCofinsEntrada when its CFOP is one of entry.
const QString kCstsSaida = QStringLiteral("'01', '02', '03', '04', '05', '06', '07', '08', '09'");

// The CFOP begins with one of the digits from `de` to `ate` (a plain comparison of texts: no
// function to evaluate on every item of the month).
QString cfopComeca(char de, char ate)
{
    // The upper end is the character after the last digit, left out: from '5' to '7' becomes CFOP
    // >= '5' AND CFOP < '8', which takes '5102' and '7949' but not '8000'. A null CFOP gives an
    // unknown result and does not match. The outer parentheses let callers join it with OR.
    return QStringLiteral("(I.CFOP >= '%1' AND I.CFOP < '%2')").arg(QLatin1Char(de)).arg(QLatin1Char(char(ate + 1)));
}
// A text as an integer when it is all digits, else `outro` (a text is cast only when it can be).
// The engine's class of the ASCII digits matches what '[0-9]+' does, at a third of its cost on
// every document of the month.
QString inteiroOu(const QString &texto, int outro)
{
    // The CASE keeps the cast away from texts that are not digits, which would make the whole
    // statement fail. '000001234' gives 1234, while '12A', an empty text and NULL all give the
    // fallback. The fallback should be a number the other side of the comparison cannot hold, as
    // the callers' -1 and -2 are meant to be.
    return QStringLiteral("COALESCE(CASE WHEN %1 SIMILAR TO '[[:DIGIT:]]+' THEN CAST(%1 AS BIGINT) END, %2)").arg(texto).arg(outro);
}

// A listing whose query waits while Validar walks the checks: the run's rows are then read once
// per source (documents, items, products, participants) to count every listing's offenders
// together, and only a listing with offenders runs its own query for the first 50.
struct TListagemAdiada {
    // The size of FResult when the listing was noted, so it counts just the findings added at once
    // by checks that do not wait. Several listings in a row can carry the same place.
    int Posicao = 0;              // where its finding goes among those of the other checks
    QString Nome, De, Onde;       // the check's name, its FROM and WHERE
    // Holds the validator's pointer and its own copy of the listing. It is called while Validar is
    // still running, so both are alive then.
    std::function<void()> Rodar;  // the listing's own query (the validator's Listar)
    // Zero lets Validar skip the listing altogether. A positive count and -1 both make it run its
    // own query, the second because nothing is known about it.
    qint64 Qtd = -1;              // the count read together; -1 when it could not be
    // Of an item listing: the combinations of the columns its condition looks at that offend,
    // as a condition of plain comparisons put before its own (empty when there are too many).
    QString Prefiltro;
    // Values for the PF_ names used in Prefiltro. Listar must bind them together with that text,
    // since one is of no use without the other.
    QVariantHash ParamsPrefiltro;
};
// The state of one Validar call, living on its stack and reached by Listar and
// ChecarItensNegativos through gAdiamento. It passes through two stages: while Gravando is true
// the listings are noted, and afterwards Rodando points to the one being run.
struct TAdiamento {
    // Used for comparison and not followed as a pointer. It keeps a different validator that works
    // on the same thread from writing its listings into this record.
    const void *Validador = nullptr;
    QString Checagem;  // the name of the check running
    bool Gravando = false;
    QVector<TListagemAdiada> Listagens;
    // Points into Listagens, so that list must not grow while this is set. Gravando is already
    // false by then, and nothing is added.
    const TListagemAdiada *Rodando = nullptr;   // the listing whose own query runs now
    // The negative items and their documents, counted with the other item conditions (-1: not).
    qint64 NegativosItens = -1, NegativosNotas = -1;
};
// The source of the negative items' check among the deferred listings (it has no listing of its own).
const QString kFonteNegativos = QStringLiteral("NEGATIVOS");
// A negative item of a document that is not cancelled, denied or voided: its document's code.
const QString kDocNegativo = QStringLiteral("IIF(COALESCE(C.COD_SIT, '') NOT IN ('02', '03', '04') AND "
                                            "(COALESCE(I.VL_OPR, 0) < 0 OR COALESCE(I.VL_BC_ICMS, 0) < 0 OR COALESCE(I.VL_ICMS, 0) < 0), "
                                            "C.CODIGO, NULL)");
// More offending combinations than this and a listing runs with its own condition only.
constexpr int kMaxCombinacoes = 24;
// Null outside Validar, in which case Listar queries at once. Being per thread, it lets validators
// on different threads run without seeing each other's record.
thread_local TAdiamento *gAdiamento = nullptr;

// The run's items without their products, when no condition looks at the product.
QString FonteDaContagem(const QString &de, const QStringList &ondes)
{
    // Looks for the alias P followed by a point, as in P.CODBARRA. A condition that reached the
    // product in some other way would not be noticed, and the shorter source would then lack the
    // table it needs.
    static const QRegularExpression produto(QStringLiteral("\\bP\\."));
    if (de != kItens)
        return de;
    for (const QString &o : ondes)
        if (produto.match(o).hasMatch())
            return de;
    // With no condition on the product, the join would only add reading. The result has the same
    // items, so counts taken from it hold for the full source as well.
    return kItensDoRun;
}

} // namespace

TSpedPreValidator::TSpedPreValidator(db::Connection &Conexao, int CodSped, int Empresa)
    : FConexao(Conexao), FCodSped(CodSped), FEmpresa(Empresa)
{
}

// Works in three stages: walk the checks, count the noted listings by source, run those with
// offenders. The reference returned is to the validator's own list, which the next call empties,
// so a caller that needs the findings longer must copy them.
const QVector<TInconsistencia> &TSpedPreValidator::Validar()
{
    // A second call starts from nothing instead of adding to the earlier findings. The squeeze
    // gives back the memory that clear may keep.
    FResult.clear();
    FResult.squeeze();
    TAdiamento adiamento;
    adiamento.Validador = this;
    adiamento.Gravando = true;
    TAdiamento *const anterior = gAdiamento;
    gAdiamento = &adiamento;
    struct TRestaura {
        TAdiamento *a;
        // Puts the former pointer back on return and on an exception alike. As this guard is
        // declared after the record, it is destroyed before it, so gAdiamento is not left pointing
        // to a record that is gone.
        ~TRestaura() { gAdiamento = a; }
    } restaura{anterior};
    // The order of these calls is the order of the findings in the result. Checks that do not go
    // through Listar, such as this one, query and report now, while the listings only leave a note
    // of the place they are to take. The name given here also appears in the finding when a check
    // fails.
    ExecutarChecagem(QStringLiteral("Contador"), [this] { ChecarContador(); });
    ExecutarChecagem(QStringLiteral("Unidades dos produtos"), [this] { ChecarUnidades(); });
    ExecutarChecagem(QStringLiteral("Codigo de barras"), [this] { ChecarCodigoBarras(); });
    ExecutarChecagem(QStringLiteral("Chave NFe vs NUM_DOC"), [this] { ChecarChaveNumero(); });
    ExecutarChecagem(QStringLiteral("Itens com valor negativo"), [this] { ChecarItensNegativos(); });
    ExecutarChecagem(QStringLiteral("VL_MERC vs soma itens"), [this] { ChecarVlMerc(); });
    ExecutarChecagem(QStringLiteral("CST_IPI em saida"), [this] { ChecarCstIpiSaida(); });
    ExecutarChecagem(QStringLiteral("CST_ICMS invalido"), [this] { ChecarCstIcms(); });
    ExecutarChecagem(QStringLiteral("Serie vs chave NFe"), [this] { ChecarSerieChave(); });
    ExecutarChecagem(QStringLiteral("COD_MUN participantes"), [this] { ChecarCodMun(); });
    ExecutarChecagem(QStringLiteral("CFOP vazio em itens"), [this] { ChecarCfopVazio(); });
    ExecutarChecagem(QStringLiteral("CST_PIS invalido"), [this] { ChecarCstPis(); });
    ExecutarChecagem(QStringLiteral("CST_COFINS invalido"), [this] { ChecarCstCofins(); });
    ExecutarChecagem(QStringLiteral("CST PIS/COFINS em entrada"), [this] { ChecarCstPisCofinsEntrada(); });
    ExecutarChecagem(QStringLiteral("SPED_CONFIG completo"), [this] { ChecarSpedConfig(); });
    ExecutarChecagem(QStringLiteral("Obrigatoriedade EFD Simples"), [this] { ChecarObrigatoriedadeSimples(); });
    ExecutarChecagem(QStringLiteral("CFOP vs IND_OPER"), [this] { ChecarCfopIndOper(); });
    // From here on Listar and ChecarItensNegativos query when called. Left true, the runs at the
    // end would note themselves again instead of reporting.
    adiamento.Gravando = false;
    // The offenders of the listings counted together, one statement per source; a statement that
    // fails leaves its listings to run one by one, each failing on its own.
    QVector<TListagemAdiada> &ls = adiamento.Listagens;
    QVector<bool> contada(ls.size(), false);
    int negativos = -1;
    // The negative items' entry carries a marker in place of a FROM, so it must be taken out
    // before the grouping or the marker would be put into SQL as a table name. Its count is filled
    // in by the items' query below.
    for (int i = 0; i < ls.size(); ++i)
        if (ls[i].De == kFonteNegativos) {
            negativos = i;
            contada[i] = true;
        }
    // The first listing not yet taken gives the source, and the inner loop gathers the others with
    // exactly the same FROM text. Positions in grupo, ondes and somas run in step: entry k of each
    // speaks of the same listing, and the result columns below rely on that.
    for (int i = 0; i < ls.size(); ++i) {
        if (contada[i])
            continue;
        QVector<int> grupo;
        QStringList ondes, somas;
        for (int j = i; j < ls.size(); ++j)
            if (!contada[j] && ls[j].De == ls[i].De) {
                contada[j] = true;
                grupo << j;
                ondes << ls[j].Onde;
                somas << QStringLiteral("SUM(IIF(%1, 1, 0)) AS Q%2").arg(ls[j].Onde).arg(somas.size());
            }
        // Reads the source once and returns a single row with one total per condition. The
        // conditions sit inside IIF instead of in the WHERE, since a row may offend against
        // several of them and must reach them all.
        QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE C.FK_SPED = :SPED").arg(somas.join(QStringLiteral(", ")), FonteDaContagem(ls[i].De, ondes));
        bool contado = false;
        if (ls[i].De == kItens) {
            // The month's items repeat a few combinations of the columns the conditions look at:
            // each combination is read once with its count and with what each condition says of
            // it (the negative items' documents kept apart), and the conditions weighed by it.
            static const QRegularExpression coluna(QStringLiteral("\\b([CIP])\\.([A-Z_0-9]+)\\b"));
            QStringList colunas;
            QVector<QStringList> colunasDe(ondes.size());
            for (int k = 0; k < ondes.size(); ++k)
                for (auto it = coluna.globalMatch(ondes[k]); it.hasNext();) {
                    const QString c = it.next().captured(0);
                    if (!colunas.contains(c))
                        colunas << c;
                    if (!colunasDe[k].contains(c))
                        colunasDe[k] << c;
                }
            if (!colunas.isEmpty()) {
                contado = true;
                QStringList selecao, externas, flags;
                for (const QString &c : colunas) {
                    // The point becomes an underscore, so I.CFOP is selected as I_CFOP. The alias
                    // letter stays in the name and keeps equal column names of two tables apart.
                    const QString apelido = QString(c).replace(QLatin1Char('.'), QLatin1Char('_'));
                    selecao << QStringLiteral("%1 AS %2").arg(c, apelido);
                    externas << QStringLiteral("G.") + apelido;
                }
                // Grouped by the plain columns and not by their new names. The negative item's
                // document code joins the key as well: it is null for ordinary items, which still
                // fold together, and splits just the negative ones by document.
                QStringList chave = colunas;
                const bool comNegativos = negativos >= 0;
                if (comNegativos) {
                    selecao << kDocNegativo + QStringLiteral(" AS NEG_DOC_");
                    externas << QStringLiteral("G.NEG_DOC_");
                    chave << kDocNegativo;
                }
                // Rewrites each condition to read the grouped row, so TRIM(I.CFOP) becomes
                // TRIM(G.I_CFOP). It is then weighed once per combination: with 10000 items in 40
                // combinations, a condition is worked out 40 times.
                for (int k = 0; k < ondes.size(); ++k)
                    flags << QStringLiteral("IIF(%1, 1, 0) AS F%2").arg(QString(ondes[k]).replace(coluna, QStringLiteral("G.\\1_\\2"))).arg(k);
                // The column order is fixed by this text: the grouped columns, the negative
                // document when asked for, the count N_, then one flag per condition. The indexes
                // used when reading the rows follow from it and must change with it.
                const QString grupos = QStringLiteral("SELECT %1, G.N_, %2 FROM (SELECT %3, COUNT(*) AS N_ FROM %4 WHERE C.FK_SPED = :SPED GROUP BY %5) G")
                                           .arg(externas.join(QStringLiteral(", ")), flags.join(QStringLiteral(", ")),
                                                selecao.join(QStringLiteral(", ")), FonteDaContagem(ls[i].De, ondes),
                                                chave.join(QStringLiteral(", ")));
                try {
                    // The totals are built in local variables and handed to the listings after the
                    // last row was read. A query that fails halfway therefore leaves no partial
                    // count behind.
                    QVector<qint64> qtd(ondes.size(), 0);
                    // Per condition, its offending combinations of the columns it looks at.
                    QVector<QVector<QVariantList>> ofensoras(ondes.size());
                    qint64 negItens = 0;
                    QSet<qint64> negNotas;
                    {
                        db::Query q(FConexao);
                        q.exec(grupos, parametros());
                        const int nCol = int(colunas.size());
                        // The count comes right after the grouped columns, or one further when the
                        // negative document is there. With 6 columns and that document, it is
                        // column 7 and the flags begin at column 8.
                        const int iN = nCol + (comNegativos ? 1 : 0);
                        while (q.next()) {
                            const qint64 n = q.field(iN).asInt();
                            // One document can appear in several combinations, so the items are
                            // added up while the document goes into a set. A document with two
                            // negative items in one row and one in another gives 3 items and 1
                            // document.
                            if (comNegativos && !q.field(nCol).isNull()) {
                                negItens += n;
                                negNotas.insert(q.field(nCol).asInt());
                            }
                            for (int k = 0; k < ondes.size(); ++k) {
                                if (q.field(iN + 1 + k).asInt() != 1)
                                    continue;
                                qtd[k] += n;
                                QVariantList valores;
                                // Keeps the values of just the columns this condition reads. Two
                                // rows that differ only in a column of some other condition give
                                // the same values here, and the test below stores them once, so
                                // the prefilter stays short.
                                for (const QString &c : colunasDe[k]) {
                                    const int ic = int(colunas.indexOf(c));
                                    // Null is kept apart from an empty text because the two need
                                    // different SQL later. The text is taken untrimmed, so that
                                    // comparing it with the column finds the same rows again.
                                    valores << (q.field(ic).isNull() ? QVariant() : QVariant(q.field(ic).asString()));
                                }
                                if (!ofensoras[k].contains(valores))
                                    ofensoras[k] << valores;
                            }
                        }
                    }
                    for (int k = 0; k < grupo.size(); ++k) {
                        TListagemAdiada &l = ls[grupo[k]];
                        l.Qtd = qtd[k];
                        // Without offenders there is nothing to narrow, and with more than 24
                        // combinations the listing keeps its own condition alone. Its count has
                        // been set by then and holds in both cases.
                        if (qtd[k] == 0 || ofensoras[k].size() > kMaxCombinacoes)
                            continue;
                        QStringList ous;
                        for (int o = 0; o < ofensoras[k].size(); ++o) {
                            QStringList es;
                            for (int v = 0; v < colunasDe[k].size(); ++v) {
                                const QVariant &valor = ofensoras[k][o][v];
                                // A comparison with a null parameter is not true for any row, so a
                                // null value has to be written as IS NULL or its items would be
                                // lost from the listing.
                                if (valor.isNull()) {
                                    es << colunasDe[k][v] + QStringLiteral(" IS NULL");
                                } else {
                                    // Named by combination and column, so names do not clash
                                    // within a listing: the second column of the first combination
                                    // is PF_0_1. Passing values as parameters also keeps quotes in
                                    // the data out of the SQL text.
                                    const QString nome = QStringLiteral("PF_%1_%2").arg(o).arg(v);
                                    es << QStringLiteral("%1 = :%2").arg(colunasDe[k][v], nome);
                                    l.ParamsPrefiltro.insert(nome, valor);
                                }
                            }
                            ous << QStringLiteral("(%1)").arg(es.join(QStringLiteral(" AND ")));
                        }
                        l.Prefiltro = ous.join(QStringLiteral(" OR "));
                    }
                    if (comNegativos) {
                        adiamento.NegativosItens = negItens;
                        adiamento.NegativosNotas = negNotas.size();
                        // A count of zero makes the last loop skip the negative items, like any
                        // other listing. The two totals saved above spare ChecarItensNegativos its
                        // own counting query.
                        ls[negativos].Qtd = negItens;
                    }
                } catch (const std::exception &) {
                    // The count is then unknown, so each listing of the group runs alone and a
                    // faulty condition fails by itself. The negative items keep their initial -1
                    // and count for themselves. As contado is already true, the plain totals are
                    // not tried for this group.
                    for (int k : grupo)
                        ls[k].Qtd = -1;
                }
            }
        }
        if (contado)
            continue;
        try {
            db::Query q(FConexao);
            q.exec(sql, parametros());
            if (q.next())
                for (int k = 0; k < grupo.size(); ++k)
                    ls[grupo[k]].Qtd = q.field(k).isNull() ? 0 : q.field(k).asInt();
        } catch (const std::exception &) {
            for (int k : grupo)
                ls[k].Qtd = -1;
        }
    }
    // From the last, so that the places of the earlier ones stay where they were.
    for (int i = ls.size() - 1; i >= 0; --i) {
        if (ls[i].Qtd == 0)
            continue;
        // The findings so far are set aside, so FResult holds just what this listing adds, whether
        // its own finding or the notice that its query failed. Both then go to the listing's
        // place. With two listings at place 2, the later one is inserted first and the earlier one
        // then pushes it to 3, which keeps the order of the checks.
        QVector<TInconsistencia> outras;
        outras.swap(FResult);
        // Tells Listar which entry is running, so it can use that entry's prefilter. It is cleared
        // right after, because a prefilter belongs to one listing and would drop rows from
        // another.
        adiamento.Rodando = &ls[i];
        ExecutarChecagem(ls[i].Nome, ls[i].Rodar);
        adiamento.Rodando = nullptr;
        outras.swap(FResult);
        for (int k = 0; k < outras.size(); ++k)
            FResult.insert(ls[i].Posicao + k, outras[k]);
    }
    return FResult;
}

QString TSpedPreValidator::SeveridadeStr(TInconsistenciaSeveridade Sev)
{
    switch (Sev) {
    case isCritica: return QStringLiteral("CRITICO");
    case isAviso: return QStringLiteral("AVISO");
    case isInfo: return QStringLiteral("INFO");
    }
    // Reached for a value outside the three known ones, so a severity added to the type shows as a
    // question mark until it gets its own case.
    return QStringLiteral("?");
}

// Rounds to two places and writes a point between thousands and a comma before the cents, working
// on text so no binary fraction enters. -1234567.5 becomes "1234567.50" without its sign, then
// "1.234.567", and ends as "-1.234.567,50".
QString TSpedPreValidator::FormatarMoeda(const db::Decimal &Valor)
{
    QString s = Valor.rounded(2).toString(2);   // "-1234.50", always with a point
    const bool negativo = s.startsWith(QLatin1Char('-'));
    // The sign is taken off before grouping, since it would count as a digit: "-123" has four
    // characters and would come out as "-.123".
    if (negativo)
        s.remove(0, 1);
    const qsizetype ponto = s.indexOf(QLatin1Char('.'));
    QString inteiro = ponto < 0 ? s : s.left(ponto);
    const QString decimais = ponto < 0 ? QStringLiteral("00") : s.mid(ponto + 1);
    // Goes from the right to the left, so an inserted point does not shift the places still to
    // come. Stopping above zero avoids a point in front of a number such as 123456.
    for (qsizetype i = inteiro.size() - 3; i > 0; i -= 3)
        inteiro.insert(i, QLatin1Char('.'));
    // A small negative amount can round to zero, and -0.001 would otherwise be shown as "-0,00".
    const bool zero = (inteiro == u"0" && decimais == u"00");
    return (negativo && !zero ? QStringLiteral("-") : QString()) + inteiro + QLatin1Char(',') + decimais;
}

void TSpedPreValidator::AdicionarInconsistencia(TInconsistenciaSeveridade Sev, const QString &Categoria, const QString &Titulo,
                                                const QString &Descricao, const QString &Detalhes)
{
    FResult.push_back({Sev, Categoria, Titulo, Descricao, Detalhes});
}

// Runs one check and turns a standard exception into a finding, so one failing query does not end
// the validation. What the check had already added stays in the list.
void TSpedPreValidator::ExecutarChecagem(const QString &Nome, const std::function<void()> &Checagem)
{
    // Leaves the name where Listar can pick it up when it notes the listing, since a check does
    // not know the name it runs under. A failure in the later run is then reported under that same
    // name.
    if (gAdiamento && gAdiamento->Validador == this)
        gAdiamento->Checagem = Nome;
    try {
        Checagem();
    } catch (const std::exception &e) {
        RegistrarChecagemFalhou(Nome, QString::fromUtf8(e.what()));
    }
}

void TSpedPreValidator::RegistrarChecagemFalhou(const QString &Nome, const QString &Mensagem)
{
    AdicionarInconsistencia(isInfo, QStringLiteral("CHECAGEM"), QStringLiteral("Checagem \"%1\" nao pode rodar nesta base").arg(Nome),
                            QStringLiteral("A checagem foi pulada porque a query falhou (provavelmente nome de coluna ou tabela diferente "
                                           "nesta versao do banco). ISTO NAO IMPEDE A GERACAO DO SPED. Outras checagens continuaram "
                                           "normalmente."),
                            QStringLiteral("Erro tecnico: ") + Mensagem);
}

// The one parameter most queries here share. A statement may use :SPED more than once, as Listar's
// does when it picks the items in an inner query.
QVariantHash TSpedPreValidator::parametros() const { return {{QStringLiteral("SPED"), FCodSped}}; }

// The way most checks report: they describe source, condition and row text, and this makes at most
// one finding out of them. During Validar's walk it only takes note; called later, or outside
// Validar, it queries. The source must name as C the table that holds FK_SPED, because the run is
// filtered through that alias.
void TSpedPreValidator::Listar(const TListagem &l)
{
    if (gAdiamento && gAdiamento->Validador == this && gAdiamento->Gravando) {
        TListagemAdiada a;
        a.Posicao = int(FResult.size());
        a.Nome = gAdiamento->Checagem;
        a.De = l.De;
        a.Onde = l.Onde;
        // The listing is copied into the function because the caller's is a local variable that is
        // gone by the time this runs.
        a.Rodar = [this, l] { Listar(l); };
        gAdiamento->Listagens << a;
        return;
    }
    // One pass over the run: the first 50 offenders in order, and the count of them all (QTD,
    // taken over every offending row before FIRST keeps 50).
    QStringList linhas;
    qint64 qtd = 0;
    {
        auto q = std::make_unique<db::Query>(FConexao);
        QString de = l.De;
        // The offending combinations found when the items were counted, compared first: the
        // listing's own condition is then evaluated on those items only.
        const TListagemAdiada *adiada = gAdiamento && gAdiamento->Validador == this ? gAdiamento->Rodando : nullptr;
        // The parentheses are needed because the combinations are joined with OR, and the AND that
        // follows would otherwise bind to the last one alone. The text stays empty when Listar
        // runs without a noted listing or when that listing got no prefilter.
        const QString prefiltro = adiada && !adiada->Prefiltro.isEmpty() ? QStringLiteral("(%1) AND ").arg(adiada->Prefiltro) : QString();
        QVariantHash params = parametros();
        if (!prefiltro.isEmpty())
            params.insert(adiada->ParamsPrefiltro);
        QString antes = prefiltro;
        // The run's items picked first without their products, and only those joined to them.
        if (de == kItens && FonteDaContagem(de, {l.Onde}) == kItensDoRun) {
            // The inner query does the picking with the prefilter and the condition, and the outer
            // one fetches columns and product for the items it found. The prefilter is cleared for
            // the outer query as it has done its work there. When the condition does look at the
            // product, this step is skipped and the prefilter goes into the single query instead.
            de = QStringLiteral("(SELECT I.CODIGO AS ITEM_ FROM %1 WHERE C.FK_SPED = :SPED AND %2(%3)) F_ JOIN SPED_C170 I ON I.CODIGO = F_.ITEM_ "
                                "JOIN SPED_C100 C ON C.CODIGO = I.FK_C100 LEFT JOIN PRODUTO P ON P.CODIGO = I.FK_PRODUTO")
                     .arg(kItensDoRun, prefiltro, l.Onde);
            antes.clear();
        }
        // The condition is put in parentheses because some of them, like that of
        // ChecarCfopIndOper, have an OR at the top level. Without them the run's filter would
        // cover just the first half and rows of other runs would come in.
        q->exec(QStringLiteral("SELECT FIRST %1 %2, COUNT(*) OVER () AS QTD FROM %3 WHERE C.FK_SPED = :SPED AND %4(%5)%6")
                    .arg(kLimite)
                    .arg(l.Colunas, de, antes, l.Onde, l.Ordem.isEmpty() ? QString() : QStringLiteral(" ORDER BY ") + l.Ordem),
                params);
        while (q->next()) {
            // The total is the same on every row, so the first one is enough. With no row it stays
            // zero and no finding is made.
            if (linhas.isEmpty())
                qtd = q->field(QStringLiteral("QTD")).asInt();
            linhas << l.Linha(*q);
        }
    }
    if (qtd <= 0)
        return;
    if (qtd > kLimite)
        linhas << QStringLiteral("  ... e mais %1 %2").arg(qtd - kLimite).arg(l.Substantivo);
    QString detalhes;
    for (const QString &s : linhas)
        detalhes += s + kCrLf;
    // The title is expected to hold a %1, which receives the full count and not the number of
    // lines shown.
    AdicionarInconsistencia(l.Sev, l.Categoria, l.Titulo.arg(qtd), l.Descricao, detalhes);
}

// ---- Registers and settings ----------------------------------------------------------------

void TSpedPreValidator::ChecarContador()
{
    // Looks at the accountant linked to the run. When the link leads to none, the query has no row
    // and this check adds nothing.
    db::Query q(FConexao);
    q.exec(QStringLiteral("SELECT C.CODIGO, C.NOME, C.CPF FROM CONTADOR C JOIN SPED S ON S.FK_CONTADOR = C.CODIGO WHERE S.CODIGO = :SPED"),
           parametros());
    while (q.next()) {
        const qint64 codigo = q.field(0).asInt();
        const QString nome = t(q, "NOME");
        QString cpf = t(q, "CPF");
        // Takes off the usual punctuation before measuring, so 000.000.000-00 with its 14
        // characters counts as 11. Other characters stay and count towards the length.
        cpf.remove(QLatin1Char('.')).remove(QLatin1Char('-')).remove(QLatin1Char('/'));
        if (cpf.isEmpty())
            AdicionarInconsistencia(isCritica, QStringLiteral("CADASTRO"), QStringLiteral("Contador \"%1\" sem CPF cadastrado").arg(nome),
                                    QStringLiteral("O registro 0100 do SPED exige o CPF do contabilista responsavel (pessoa fisica que "
                                                   "assina). Sem ele, o PVA REJEITA o SPED. Para corrigir: CADASTROS > CONTADOR, abrir")
                                        + QStringLiteral(" \"%1\"").arg(nome) + QStringLiteral(" e preencher o campo CPF (11 digitos)."),
                                    QStringLiteral("  Contador #%1 \"%2\" - CPF nao cadastrado").arg(QString::number(codigo), nome));
        else if (cpf.size() != 11)   // the length only: no check digit
            AdicionarInconsistencia(isCritica, QStringLiteral("CADASTRO"), QStringLiteral("Contador \"%1\" com CPF invalido").arg(nome),
                                    QStringLiteral("O CPF deve ter exatamente 11 digitos. Para corrigir: CADASTROS > CONTADOR, abrir")
                                        + QStringLiteral(" \"%1\"").arg(nome) + QStringLiteral(" e ajustar."),
                                    QStringLiteral("  Contador #%1 \"%2\" - CPF \"%3\" tem %4 digitos (esperado 11)")
                                        .arg(QString::number(codigo), nome, cpf, QString::number(cpf.size())));
    }
}

// Groups the products by their unit, which needs every row and not the first 50, so it does not
// use Listar and runs during the walk itself. Products with a blank unit are left out by the
// query.
void TSpedPreValidator::ChecarUnidades()
{
    db::Query q(FConexao);
    q.exec(QStringLiteral("SELECT P.UNIDADE, P.CODIGO, P.DESCRICAO FROM PRODUTO P "
                          "WHERE EXISTS (SELECT 1 FROM SPED_PRODUTOS S WHERE S.FK_SPED = :SPED AND S.FK_PRODUTO = P.CODIGO) "
                          "AND TRIM(COALESCE(P.UNIDADE, '')) <> '' "
                          "AND NOT EXISTS (SELECT 1 FROM UNIDADE U WHERE U.CODIGO = P.UNIDADE) "
                          "ORDER BY P.UNIDADE, P.CODIGO"),
           parametros());
    QString detalhes, unidade, exemplos;
    int total = 0, noGrupo = 0;
    // Writes the line of the group just ended from the variables it shares with the loop. It must
    // be called before they are reset, and once more after the loop, or the last unit would be
    // missing.
    auto fecharGrupo = [&] {
        if (noGrupo > 0)
            detalhes += QStringLiteral("  Unidade \"%1\": %2 produto(s) - ex.: %3").arg(unidade, QString::number(noGrupo), exemplos) + kCrLf;
    };
    while (q.next()) {
        const QString u = t(q, "UNIDADE");
        // The rows come ordered by unit, so a change of unit means the former group is complete.
        // The first row also enters here, and closing a group with no products writes nothing.
        if (noGrupo == 0 || u != unidade) {
            fecharGrupo();
            unidade = u;
            noGrupo = 0;
            exemplos.clear();
        }
        ++noGrupo;
        ++total;
        // Names the first three products and adds the dots once, at the fourth. A unit with six
        // products shows three of them, then ", ...", while the count in the line still says 6.
        if (noGrupo <= 3)
            exemplos += (noGrupo > 1 ? QStringLiteral(", ") : QString()) + q.field(QStringLiteral("CODIGO")).asString() + QLatin1Char(' ')
                + t(q, "DESCRICAO");
        else if (noGrupo == 4)
            exemplos += QStringLiteral(", ...");
    }
    fecharGrupo();
    if (total == 0)
        return;
    AdicionarInconsistencia(isInfo, QStringLiteral("PRODUTO"), QStringLiteral("%1 produtos usam unidade fora do cadastro padrao").arg(total),
                            QStringLiteral("Estes produtos tem unidade livre (digitada direto, ex.: \"UNI\") que nao existe na tabela UNIDADE. "
                                           "O sistema gera o registro 0190 dinamicamente, entao o SPED valida normalmente. Padronizar e "
                                           "opcional, ajuda em outras integracoes (NFe, EFD-Reinf, etc)."),
                            detalhes);
}

void TSpedPreValidator::ChecarCodigoBarras()
{
    // The products of the run are read through the staging list; C.FK_SPED is that list's run.
    TListagem l;
    l.Sev = isInfo;
    l.Categoria = QStringLiteral("PRODUTO");
    l.Titulo = QStringLiteral("%1 produto(s) com codigo de barras invalido (\"SEM GTIN\")");
    l.Descricao = QStringLiteral("O leiaute SPED rejeita literais como \"SEM GTIN\" no campo de codigo de barras - o campo deve ficar VAZIO "
                                 "quando o produto nao tem codigo. O sistema converte para vazio na geracao automaticamente, mas vale "
                                 "padronizar o cadastro: CADASTROS > PRODUTOS, abrir cada um e apagar o conteudo do campo \"Codigo de "
                                 "Barras\".");
    l.Colunas = QStringLiteral("P.CODIGO, P.DESCRICAO, P.CODBARRA");
    l.De = QStringLiteral("SPED_PRODUTOS C JOIN PRODUTO P ON P.CODIGO = C.FK_PRODUTO + 0");
    // Matches whole texts after trimming and without regard to case, so "sem gtin " is listed. A
    // null bar code gives an unknown result and is not listed, and other contents are not judged
    // here.
    l.Onde = QStringLiteral("UPPER(TRIM(P.CODBARRA)) IN ('SEM GTIN', 'SEMGTIN', 'SEM', 'S/GTIN')");
    l.Ordem = QStringLiteral("P.CODIGO");
    l.Substantivo = QStringLiteral("produto(s)");
    l.Linha = [](const db::Query &q) {
        return QStringLiteral("  Produto %1 - \"%2\" (codbarra: \"%3\")").arg(t(q, "CODIGO"), t(q, "DESCRICAO"), t(q, "CODBARRA"));
    };
    Listar(l);
}

void TSpedPreValidator::ChecarCodMun()
{
    TListagem l;
    l.Sev = isCritica;
    l.Categoria = QStringLiteral("CADASTRO");
    l.Titulo = QStringLiteral("%1 participante(s) com COD_MUN invalido");
    l.Descricao = QStringLiteral("O codigo IBGE do municipio (COD_MUN) deve ter 7 digitos com prefixo de UF valido (11-53). Codigos como "
                                 "\"5328115\" tem prefixo \"53\" mas nao existem na tabela IBGE - PVA REJEITA. Para corrigir: CADASTROS > "
                                 "FORNECEDORES/CLIENTES, abrir cada participante listado e ajustar a cidade. Se a cidade no cadastro "
                                 "estiver correta, o COD_MUN e atualizado automaticamente ao salvar.");
    l.Colunas = QStringLiteral("C.COD_PART, C.NOME, C.COD_MUN");
    l.De = QStringLiteral("SPED_PARTICIPANTES C");
    // The cast to text lets the length be measured whether the column holds a number or a text. A
    // null code becomes an empty text, whose length of 0 differs from 7, so a participant without
    // a city code is listed too.
    const QString texto = QStringLiteral("TRIM(COALESCE(CAST(C.COD_MUN AS VARCHAR(20)), ''))");
    l.Onde = QStringLiteral("CHAR_LENGTH(%1) <> 7 OR CAST(SUBSTRING(%1 FROM 1 FOR 2) AS INTEGER) NOT IN "
                            "(11, 12, 13, 14, 15, 16, 17, 21, 22, 23, 24, 25, 26, 27, 28, 29, 31, 32, 33, 35, 41, 42, 43, 50, 51, 52, 53)")
                 .arg(texto);
    l.Ordem = QStringLiteral("C.COD_PART");
    l.Substantivo = QStringLiteral("participante(s)");
    l.Linha = [](const db::Query &q) {
        return QStringLiteral("  Participante %1 \"%2\" - COD_MUN \"%3\"").arg(t(q, "COD_PART"), t(q, "NOME"), t(q, "COD_MUN"));
    };
    Listar(l);
}

// Reads the company's settings row and collects one line per empty field, then reports them in a
// single finding. It is keyed by the company and not by the run, except for the card data looked
// up at the end.
void TSpedPreValidator::ChecarSpedConfig()
{
    db::Query q(FConexao);
    q.exec(QStringLiteral("SELECT * FROM SPED_CONFIG WHERE FK_EMPRESA = :EMP"), {{QStringLiteral("EMP"), FEmpresa}});
    if (!q.next()) {
        AdicionarInconsistencia(isCritica, QStringLiteral("CONFIGURACAO"), QStringLiteral("Aba SPED do Configuracoes NAO cadastrada para esta empresa"),
                                QStringLiteral("Sem o cadastro da aba SPED, o sistema usa defaults que podem nao corresponder a realidade da "
                                               "empresa (regime, perfil, incidencia tributaria etc.). Para corrigir: ir em CADASTROS > "
                                               "CONFIGURACOES > aba SPED, preencher os campos e gravar."),
                                QStringLiteral("  Empresa #%1 sem registro em SPED_CONFIG").arg(FEmpresa));
        return;
    }
    // The row is read with SELECT * and a column is asked for by name first, so a database without
    // that column does not make the check fail.
    const bool temRegime = q.fieldIndex(QStringLiteral("COD_REGIME_TRIBUTARIO")) >= 0;
    const QString regime = temRegime ? q.field(QStringLiteral("COD_REGIME_TRIBUTARIO")).asString().trimmed() : QString();
    const bool temCart = q.fieldIndex(QStringLiteral("IND_CART")) >= 0;
    const QString cart = temCart ? q.field(QStringLiteral("IND_CART")).asString().trimmed() : QString();
    QStringList linhas;
    // Adds a line when the column exists and is blank. A missing column is passed over silently,
    // since the user could not fill it in.
    auto campo = [&](const char *coluna, const char *rotulo, const char *nivel) {
        const QString c = QLatin1String(coluna);
        if (q.fieldIndex(c) < 0 || !q.field(c).asString().trimmed().isEmpty())
            return;
        linhas << QStringLiteral("  %1: %2 (campo \"%3\" vazio)").arg(QLatin1String(nivel), QLatin1String(rotulo), c);
    };
    campo("IND_PERFIL", "Perfil de escrituracao (A/B/C)", "CRITICO");
    campo("IND_ATIV", "Atividade da empresa", "CRITICO");
    campo("COD_REGIME_TRIBUTARIO", "Regime Tributario", "CRITICO");
    // With the regime 'S' these three fields are not asked for. A blank regime does ask for them,
    // in addition to being reported itself, and a database without the regime column does not.
    if (temRegime && regime != u"S") {
        campo("COD_INC_TRIB", "Incidencia Tributaria PIS/COFINS", "CRITICO");
        campo("COD_TIPO_CONT", "Tipo de Contribuicao", "AVISO");
        campo("IND_REG_CUM", "Regime Cumulativo (caixa/competencia)", "AVISO");
    }
    campo("COD_REC_DEB_ICMS", "Codigo de Receita ICMS (saldo devedor)", "AVISO");
    // The two settings needed from here on were copied into strings above, so the settings query
    // can be closed before another one is opened on the connection.
    q.close();
    if (temCart && cart == u"S") {
        db::Query n(FConexao);
        n.exec(QStringLiteral("SELECT COUNT(*) AS QTD FROM SPED_1601 WHERE FK_SPED = :SPED"), parametros());
        if (n.next() && n.field(0).asInt() == 0)
            linhas << QStringLiteral("  AVISO: IND_CART='S' mas nao ha dados de cartao no periodo. Sistema vai gerar IND_CART='N' "
                                     "automaticamente. Padronize desmarcando o checkbox \"Realizou vendas com Cartao\".");
    }
    if (linhas.isEmpty())
        return;
    QString detalhes;
    for (const QString &s : linhas)
        detalhes += s + kCrLf;
    // The finding is critical whatever its lines say. The level of a single field is only part of
    // its text, so a list with nothing but AVISO lines carries this severity as well.
    AdicionarInconsistencia(isCritica, QStringLiteral("CONFIGURACAO"), QStringLiteral("%1 alerta(s) na aba SPED do Configuracoes").arg(linhas.size()),
                            QStringLiteral("A aba SPED em CADASTROS > CONFIGURACOES tem campos vazios ou inconsistentes. Campos CRITICO devem "
                                           "ser preenchidos antes da geracao - sem eles o sistema usa defaults que o PVA pode rejeitar. "
                                           "Campos AVISO sao recomendados mas tem default razoavel."),
                            detalhes);
}

void TSpedPreValidator::ChecarObrigatoriedadeSimples()
{
    // The whole company row is copied, with names in capitals, so that the query can end and a
    // column whose name depends on the year can be looked up later. Nulls are kept as such to tell
    // them from real texts.
    QVariantHash empresa;
    {
        db::Query q(FConexao);
        q.exec(QStringLiteral("SELECT * FROM EMPRESA WHERE CODIGO = :EMP"), {{QStringLiteral("EMP"), FEmpresa}});
        if (!q.next())
            return;
        for (int i = 0; i < q.fieldCount(); ++i)
            empresa.insert(q.fieldName(i).toUpper(), q.field(i).isNull() ? QVariant() : QVariant(q.field(i).asString()));
    }
    const int crt = empresa.contains(QStringLiteral("CRT")) ? empresa.value(QStringLiteral("CRT")).toString().trimmed().toInt() : 0;
    // Just the codes 1 and 2 go on. A missing column, a null or a text that is not a number all
    // become 0 and end the check without a finding.
    if (crt != 1 && crt != 2)
        return;
    const QString uf = empresa.value(QStringLiteral("UF")).toString().trimmed();
    int ano = 0;
    try {
        db::Query q(FConexao);
        q.exec(QStringLiteral("SELECT DATA_INI FROM SPED WHERE CODIGO = :SPED"), parametros());
        // Takes the year before the run's start: a run that begins in 2024 looks for
        // RECEITA_BRUTA_2023.
        if (q.next() && !q.field(0).isNull())
            ano = q.field(0).asDate().year() - 1;
    } catch (...) {
        // A failure here does not fail the check. The year stays 0, the revenue is not looked up,
        // and the notice is decided with the default amount.
        ano = 0;
    }
    db::Decimal receita;
    if (ano > 0) {
        const QString coluna = QStringLiteral("RECEITA_BRUTA_%1").arg(ano);
        if (empresa.contains(coluna) && !empresa.value(coluna).isNull())
            receita = db::Decimal::fromString(empresa.value(coluna).toString());
    }
    // The rule itself lives in TSpedConfig, which answers with the text to show. An empty text
    // means there is nothing to tell the user.
    const QString explicacao = TSpedConfig::AvisoObrigatoriedadeFiscalSimples(uf, receita);
    if (explicacao.isEmpty())
        return;
    AdicionarInconsistencia(isInfo, QStringLiteral("REGIME"), QStringLiteral("Simples Nacional: confira se sua UF exige a EFD ICMS/IPI (SPED Fiscal)"),
                            explicacao, QStringLiteral("Empresa #%1 - UF %2 - CRT %3").arg(QString::number(FEmpresa), uf, QString::number(crt)));
}

// ---- Documents and items ---------------------------------------------------------------------

void TSpedPreValidator::ChecarChaveNumero()
{
    // Compares the number kept in the key with NUM_DOC as integers, so '000001234' agrees with
    // 1234. A part that is not all digits becomes -1 and differs from any real number. Documents
    // whose trimmed key is not 44 characters long are not looked at.
    TListagem l;
    l.Sev = isCritica;
    l.Categoria = QStringLiteral("DOCUMENTO");
    l.Titulo = QStringLiteral("%1 nota(s) com numero diferente da chave NFe");
    l.Descricao = QStringLiteral("A chave NFe (44 digitos) embute o numero do documento. Quando nao bate, o PVA REJEITA o SPED. Causa comum: "
                                 "chave colada de outra nota por engano na importacao. Verifique cada nota listada e corrija o numero do "
                                 "documento OU substitua a chave NFe pela correta. Sem corrigir, o SPED nao passa no PVA.");
    // The number part is cast only when it is all digits; one that is not is itself wrong.
    const QString parte = QStringLiteral("SUBSTRING(TRIM(C.CHV_NFE) FROM 26 FOR 9)");
    l.Colunas = QStringLiteral("C.NUM_DOC, C.SER, %1 AS NUM_NA_CHAVE").arg(parte);
    l.De = kDocumentos;
    l.Onde = QStringLiteral("%1 AND %2 <> C.NUM_DOC").arg(kChave44, inteiroOu(parte, -1));
    l.Ordem = QStringLiteral("C.NUM_DOC");
    l.Substantivo = QStringLiteral("nota(s)");
    l.Linha = [](const db::Query &q) {
        QString n = t(q, "NUM_NA_CHAVE");
        // Drops the leading zeros so the number reads like NUM_DOC beside it. A part with other
        // characters is shown as it stands, which makes the damage visible.
        if (soDigitos(n))
            n = QString::number(n.toLongLong());
        return QStringLiteral("  NF #%1 serie %2 - numero na chave: %3").arg(t(q, "NUM_DOC"), t(q, "SER"), n);
    };
    Listar(l);
}

// Does the work of Listar by itself because its title needs two counts, items and distinct
// documents. It is called twice in a Validar run when there is something to list: first to leave a
// note, then to report.
void TSpedPreValidator::ChecarItensNegativos()
{
    // States the same condition as kDocNegativo, which supplies the joint counts. The two must
    // change together, or the title would count other items than those listed.
    const QString onde = QStringLiteral("C.FK_SPED = :SPED AND COALESCE(C.COD_SIT, '') NOT IN ('02', '03', '04') AND "
                                        "(COALESCE(I.VL_OPR, 0) < 0 OR COALESCE(I.VL_BC_ICMS, 0) < 0 OR COALESCE(I.VL_ICMS, 0) < 0)");
    if (gAdiamento && gAdiamento->Validador == this && gAdiamento->Gravando) {
        // Counted with the other item conditions; its listing runs afterwards if any.
        TListagemAdiada a;
        a.Posicao = int(FResult.size());
        a.Nome = gAdiamento->Checagem;
        a.De = kFonteNegativos;
        // Comes back to this same method, which by then finds Gravando false and goes on to the
        // counts and the listing.
        a.Rodar = [this] { ChecarItensNegativos(); };
        gAdiamento->Listagens << a;
        return;
    }
    qint64 notas = 0, itens = 0;
    // The joint counts are used when the grouped query worked. At -1, or outside Validar, the
    // method counts with a query of its own.
    if (gAdiamento && gAdiamento->Validador == this && gAdiamento->NegativosItens >= 0) {
        itens = gAdiamento->NegativosItens;
        notas = gAdiamento->NegativosNotas;
    } else {
        db::Query q(FConexao);
        q.exec(QStringLiteral("SELECT COUNT(DISTINCT C.CODIGO) AS NOTAS, COUNT(*) AS ITENS FROM %1 WHERE %2").arg(kItensDoRun, onde),
               parametros());
        if (q.next()) {
            notas = q.field(QStringLiteral("NOTAS")).asInt();
            itens = q.field(QStringLiteral("ITENS")).asInt();
        }
    }
    if (itens == 0)
        return;
    QString detalhes;
    {
        db::Query q(FConexao);
        // Starts with the lowest operation value, so the largest negative amounts are among the
        // rows shown. Items that are negative only in the ICMS columns come after them and may
        // fall beyond the limit.
        q.exec(QStringLiteral("SELECT FIRST %1 %2 FROM %3 WHERE %4 ORDER BY I.VL_OPR ASC").arg(kLimite).arg(kColunasItem, kItens, onde), parametros());
        while (q.next())
            detalhes += QStringLiteral("  NF #%1 ser %2, item %3 \"%4\" - VL_OPR: %5, ICMS: %6")
                            .arg(t(q, "NUM_DOC"), t(q, "SER"), t(q, "COD_ITEM"), t(q, "DESCR"), moeda(q, "VL_OPR"), moeda(q, "VL_ICMS"))
                + kCrLf;
    }
    if (itens > kLimite)
        detalhes += QStringLiteral("  ... e mais %1 item(ns)").arg(itens - kLimite) + kCrLf;
    AdicionarInconsistencia(isAviso, QStringLiteral("ITEM"), QStringLiteral("%1 itens com valor negativo em %2 nota(s)").arg(itens).arg(notas),
                            QStringLiteral("Estes itens tem VL_OPR, VL_BC_ICMS ou VL_ICMS NEGATIVO no banco, o que e rejeitado pelo SPED no "
                                           "agregado C190. Causas comuns: devolucao mal cadastrada como saida, desconto maior que o total do "
                                           "item, ou erro do Vuk. O sistema zera estes valores no agregado pra passar no PVA, MAS o ideal e "
                                           "corrigir as notas no banco."),
                            detalhes);
}

void TSpedPreValidator::ChecarVlMerc()
{
    // Adds up the items of the one document being looked at. A document without items gives 0
    // through the COALESCE instead of null, so it can still be compared.
    const QString soma = QStringLiteral("COALESCE((SELECT SUM(X.VL_ITEM) FROM SPED_C170 X WHERE X.FK_C100 = C.CODIGO), 0)");
    TListagem l;
    l.Sev = isAviso;
    l.Categoria = QStringLiteral("DOCUMENTO");
    l.Titulo = QStringLiteral("%1 nota(s) com valor da mercadoria menor que soma dos itens");
    l.Descricao = QStringLiteral("O VL_MERC do C100 (total da nota) deve ser >= soma dos VL_ITEM dos itens. O sistema corrige usando o maior "
                                 "dos dois na geracao, mas a divergencia indica que a importacao da nota veio com totais inconsistentes.");
    l.Colunas = QStringLiteral("C.NUM_DOC, C.SER, C.VL_MERC, C.VL_DESC, %1 AS SOMA_ITENS").arg(soma);
    l.De = kDocumentos;
    // Looks at entry documents and puts the discount back before comparing. With VL_MERC 90,
    // VL_DESC 10 and items worth 105, 100 is less than 105 and the document is listed; with items
    // worth 100 it is not.
    l.Onde = QStringLiteral("C.IND_OPER = '0' AND COALESCE(C.VL_MERC, 0) + COALESCE(C.VL_DESC, 0) < %1").arg(soma);
    l.Ordem = QStringLiteral("C.NUM_DOC");
    l.Substantivo = QStringLiteral("nota(s)");
    l.Linha = [](const db::Query &q) {
        const db::Decimal merc = q.field(QStringLiteral("VL_MERC")).asDecimal(), desc = q.field(QStringLiteral("VL_DESC")).asDecimal(),
                          s = q.field(QStringLiteral("SOMA_ITENS")).asDecimal();
        // The missing amount is the items' sum less both values of the document, the same terms as
        // in the condition: 105 - 90 - 10 shows 5,00.
        return QStringLiteral("  NF #%1 ser %2 - VL_MERC: %3, VL_DESC: %4, soma itens: %5 (falta %6)")
            .arg(t(q, "NUM_DOC"), t(q, "SER"), FormatarMoeda(merc), FormatarMoeda(desc), FormatarMoeda(s), FormatarMoeda(s - merc - desc));
    };
    Listar(l);
}

// Asks for both an exit document and an exit CFOP. An item with CFOP 5102 and CST_IPI '03' is
// listed because 3 is below 50, one with '53' is not, and a blank code is left alone.
void TSpedPreValidator::ChecarCstIpiSaida()
{
    TListagem l;
    l.Sev = isAviso;
    l.Categoria = QStringLiteral("ITEM");
    l.Titulo = QStringLiteral("%1 item(ns) com CST_IPI invalido em nota de saida");
    l.Descricao = QStringLiteral("Para CFOP de saida (5xxx, 6xxx, 7xxx), o CST_IPI deve ser >= 50 (ex.: 50 = tributada, 51 = aliquota zero, "
                                 "52 = isenta, 99 = outras saidas). CST < 50 e codigo de ENTRADA e o PVA rejeita. Verifique o cadastro "
                                 "fiscal dos produtos listados.");
    l.Colunas = kColunasItem;
    l.De = kItens;
    // A code that is not all digits is no exit code either.
    l.Onde = QStringLiteral("C.IND_OPER = '1' AND %1 AND TRIM(COALESCE(I.CST_IPI, '')) <> '' AND %2 < 50")
                 .arg(cfopComeca('5', '7'), inteiroOu(QStringLiteral("TRIM(I.CST_IPI)"), -1));
    l.Ordem = QStringLiteral("C.NUM_DOC");
    l.Substantivo = QStringLiteral("item(ns)");
    l.Linha = [](const db::Query &q) {
        return QStringLiteral("  NF #%1 ser %2, item %3 \"%4\" - CFOP: %5, CST_IPI: %6 (deveria ser >= 50)")
            .arg(t(q, "NUM_DOC"), t(q, "SER"), t(q, "COD_ITEM"), t(q, "DESCR"), t(q, "CFOP"), t(q, "CST_IPI"));
    };
    Listar(l);
}

void TSpedPreValidator::ChecarCstIcms()
{
    TListagem l;
    l.Sev = isCritica;
    l.Categoria = QStringLiteral("ITEM");
    l.Titulo = QStringLiteral("%1 item(ns) com CST_ICMS invalido");
    l.Descricao = QStringLiteral("O CST_ICMS deve ser um codigo da Tabela B do SPED: 3 digitos onde o 1o e a origem (0-8) e os 2 ultimos sao "
                                 "da CST: 00, 10, 20, 30, 40, 41, 50, 51, 60, 70 ou 90. Exemplos validos: 000, 010, 060, 102, 290. Codigos "
                                 "como \"001\" sao invalidos e o PVA REJEITA o SPED. Causa comum: produto cadastrado com CSOSN (Simples) "
                                 "num cliente que e Lucro Presumido/Real, ou erro de digitacao. Para corrigir: CADASTROS > PRODUTOS, abrir "
                                 "cada produto listado e ajustar a CST no cadastro fiscal.");
    l.Colunas = kColunasItem;
    // Naming exactly this source puts the check among the item listings that Validar counts in one
    // query. A FROM of its own, even an equivalent one, would cost another pass over the items.
    l.De = kItens;
    // A code of 2 or 3 characters: its last two are the CST (the origin digit is not looked at).
    l.Onde = QStringLiteral("%1 AND I.CST_ICMS IS NOT NULL AND TRIM(I.CST_ICMS) <> '' AND (CHAR_LENGTH(TRIM(I.CST_ICMS)) NOT IN (2, 3) OR "
                            "RIGHT(TRIM(I.CST_ICMS), 2) NOT IN "
                            "('00', '10', '20', '30', '40', '41', '50', '51', '60', '70', '90'))")
                 .arg(kNaoCancelado);
    // The order decides which 50 items are shown, here those with the lowest document numbers.
    // Items of one document have no fixed order among themselves.
    l.Ordem = QStringLiteral("C.NUM_DOC");
    l.Substantivo = QStringLiteral("item(ns)");
    l.Linha = [](const db::Query &q) {
        return QStringLiteral("  NF #%1 ser %2, item %3 \"%4\" - CFOP: %5, CST_ICMS: \"%6\" (invalido)")
            .arg(t(q, "NUM_DOC"), t(q, "SER"), t(q, "COD_ITEM"), t(q, "DESCR"), t(q, "CFOP"), t(q, "CST_ICMS"));
    };
    Listar(l);
}

void TSpedPreValidator::ChecarSerieChave()
{
    TListagem l;
    l.Sev = isCritica;
    l.Categoria = QStringLiteral("DOCUMENTO");
    l.Titulo = QStringLiteral("%1 nota(s) com SER diferente da serie na chave NFe");
    l.Descricao = QStringLiteral("A chave NFe (44 digitos) embute a SERIE nas posicoes 23-25 (3 digitos). Quando o campo SER no cadastro nao "
                                 "bate com isso, o PVA REJEITA. Causa comum: alguem digitou a serie truncada (ex.: \"10\" no lugar de "
                                 "\"101\") ou colou chave de outra nota. Para corrigir: ir ate a nota e ajustar a serie OU substituir a "
                                 "chave NFe pela correta. Sem corrigir, o SPED nao passa no PVA.");
    const QString parte = QStringLiteral("SUBSTRING(TRIM(C.CHV_NFE) FROM 23 FOR 3)");
    // A null series is read as '0' and so agrees with '000' in the key. A blank one stays blank,
    // is not a number and becomes -2. That differs from the -1 of an unreadable key part, so two
    // unreadable texts do not count as equal.
    const QString ser = QStringLiteral("TRIM(COALESCE(C.SER, '0'))");
    l.Colunas = QStringLiteral("C.NUM_DOC, C.SER, C.COD_MOD, C.COD_SIT, %1 AS SER_CHAVE").arg(parte);
    l.De = kDocumentos;
    // Texts are cast only when all digits: a series part, or a SER, that is not is a mismatch.
    l.Onde = QStringLiteral("%1 AND %2 <> %3").arg(kChave44, inteiroOu(parte, -1), inteiroOu(ser, -2));
    // No order is given, so Listar leaves ORDER BY out and the engine decides which 50 documents
    // are shown when there are more.
    l.Substantivo = QStringLiteral("nota(s)");
    l.Linha = [](const db::Query &q) {
        return QStringLiteral("  NF #%1 ser \"%2\" mod %3 cod_sit %4 - serie na chave: \"%5\"")
            .arg(t(q, "NUM_DOC"), t(q, "SER"), t(q, "COD_MOD"), t(q, "COD_SIT"), t(q, "SER_CHAVE"));
    };
    Listar(l);
}

void TSpedPreValidator::ChecarCfopVazio()
{
    TListagem l;
    l.Sev = isCritica;
    l.Categoria = QStringLiteral("ITEM");
    l.Titulo = QStringLiteral("%1 item(ns) com CFOP invalido ou vazio");
    l.Descricao = QStringLiteral("O CFOP e OBRIGATORIO em todo item, deve ter 4 digitos e comecar com 1, 2, 3 (entrada), 5, 6 ou 7 (saida). "
                                 "Sem isso, o PVA REJEITA com \"Conteudo de Campo invalido\" no C170/C190. Causa comum: importacao "
                                 "incompleta do XML da nota, item incluido manualmente sem preencher CFOP, ou cadastro do produto sem "
                                 "CFOP padrao. Para corrigir: ir em cada nota listada e preencher CFOP nos itens, ou refazer importacao a "
                                 "partir do XML original.");
    l.Colunas = kColunasItem;
    l.De = kItens;
    // Tests length and first character: '5102' passes, '510' fails by length and '4102' by its
    // first digit. The other three characters are not examined. Documents excluded by
    // kNaoCancelado are not asked for a CFOP.
    l.Onde = QStringLiteral("%1 AND (I.CFOP IS NULL OR TRIM(I.CFOP) = '' OR CHAR_LENGTH(TRIM(I.CFOP)) <> 4 OR "
                            "SUBSTRING(TRIM(I.CFOP) FROM 1 FOR 1) NOT IN ('1', '2', '3', '5', '6', '7'))")
                 .arg(kNaoCancelado);
    l.Ordem = QStringLiteral("C.NUM_DOC");
    l.Substantivo = QStringLiteral("item(ns)");
    l.Linha = [](const db::Query &q) {
        // Shows a word for an empty code, since a pair of quotes with nothing between them is easy
        // to overlook.
        const QString cfop = t(q, "CFOP");
        return QStringLiteral("  NF #%1 ser %2 mod %3, item %4 \"%5\" - CFOP: \"%6\"")
            .arg(t(q, "NUM_DOC"), t(q, "SER"), t(q, "COD_MOD"), t(q, "COD_ITEM"), t(q, "DESCR"), cfop.isEmpty() ? QStringLiteral("(vazio)") : cfop);
    };
    Listar(l);
}

void TSpedPreValidator::ChecarCstPis()
{
    TListagem l;
    l.Sev = isCritica;
    l.Categoria = QStringLiteral("ITEM");
    l.Titulo = QStringLiteral("%1 item(ns) com CST_PIS invalido");
    l.Descricao = QStringLiteral("CST_PIS deve ser um codigo da Tabela 4.3.3 oficial: 01-09 (saidas), 49 (monofasico), 50-66 (entrada com "
                                 "credito), 70-75 (entrada sem credito), 98 ou 99. Outros valores sao REJEITADOS pelo PVA. Para corrigir: "
                                 "CADASTROS > PRODUTOS, abrir cada produto e ajustar a CST_PIS.");
    l.Colunas = kColunasItem;
    l.De = kItens;
    // A blank code is not an error for this check, and a null is handled the same way. The text is
    // trimmed but not padded, so ' 01' is accepted and '1' is listed.
    l.Onde = QStringLiteral("%1 AND I.CST_PIS IS NOT NULL AND TRIM(I.CST_PIS) <> '' AND TRIM(I.CST_PIS) NOT IN (%2)").arg(kNaoCancelado, kCstsPisCofins);
    l.Ordem = QStringLiteral("C.NUM_DOC");
    l.Substantivo = QStringLiteral("item(ns)");
    l.Linha = [](const db::Query &q) {
        return QStringLiteral("  NF #%1 ser %2 mod %3, item %4 \"%5\" - CST_PIS: \"%6\"")
            .arg(t(q, "NUM_DOC"), t(q, "SER"), t(q, "COD_MOD"), t(q, "COD_ITEM"), t(q, "DESCR"), t(q, "CST_PIS"));
    };
    Listar(l);
}

void TSpedPreValidator::ChecarCstCofins()
{
    TListagem l;
    l.Sev = isCritica;
    l.Categoria = QStringLiteral("ITEM");
    l.Titulo = QStringLiteral("%1 item(ns) com CST_COFINS invalido");
    l.Descricao = QStringLiteral("CST_COFINS deve ser um codigo da Tabela 4.3.4 oficial. Mesma estrutura do CST_PIS: 01-09, 49, 50-66, 70-75, "
                                 "98, 99. Outros valores REJEITADOS pelo PVA. Para corrigir: CADASTROS > PRODUTOS, abrir cada produto e "
                                 "ajustar a CST_COFINS.");
    l.Colunas = kColunasItem;
    l.De = kItens;
    // Works like the PIS condition on its own column with the same list of codes. An item with
    // both codes wrong is reported by both checks.
    l.Onde = QStringLiteral("%1 AND I.CST_COFINS IS NOT NULL AND TRIM(I.CST_COFINS) <> '' AND TRIM(I.CST_COFINS) NOT IN (%2)")
                 .arg(kNaoCancelado, kCstsPisCofins);
    l.Ordem = QStringLiteral("C.NUM_DOC");
    l.Substantivo = QStringLiteral("item(ns)");
    l.Linha = [](const db::Query &q) {
        return QStringLiteral("  NF #%1 ser %2 mod %3, item %4 \"%5\" - CST_COFINS: \"%6\"")
            .arg(t(q, "NUM_DOC"), t(q, "SER"), t(q, "COD_MOD"), t(q, "COD_ITEM"), t(q, "DESCR"), t(q, "CST_COFINS"));
    };
    Listar(l);
}

void TSpedPreValidator::ChecarCstPisCofinsEntrada()
{
    TListagem l;
    l.Sev = isCritica;
    l.Categoria = QStringLiteral("ITEM");
    l.Titulo = QStringLiteral("%1 item(ns) com CST PIS/COFINS de saida em nota de entrada");
    l.Descricao = QStringLiteral("Para CFOP de ENTRADA (1, 2, 3), CST_PIS e CST_COFINS devem ser: 49 (monofasico), 50-66 (entrada com "
                                 "credito), 70-75 (entrada sem credito), 98 ou 99. CST 01-09 sao codigos de SAIDA - PVA rejeita. Causa "
                                 "comum: produto cadastrado com CST de saida e sistema usa o mesmo nas entradas. Para corrigir: ajustar o "
                                 "cadastro fiscal dos produtos listados, ou acertar item-a-item na nota.");
    l.Colunas = kColunasItem;
    l.De = kItens;
    // Goes by the CFOP alone and does not ask IND_OPER, which ChecarCfopIndOper compares
    // separately. One exit code in either column is enough, and an item with both still gives one
    // line, which shows the two codes.
    l.Onde = QStringLiteral("%1 AND %2 AND (TRIM(COALESCE(I.CST_PIS, '')) IN (%3) OR TRIM(COALESCE(I.CST_COFINS, '')) IN (%3))")
                 .arg(kNaoCancelado, cfopComeca('1', '3'), kCstsSaida);
    l.Ordem = QStringLiteral("C.NUM_DOC");
    l.Substantivo = QStringLiteral("item(ns)");
    l.Linha = [](const db::Query &q) {
        return QStringLiteral("  NF #%1 ser %2, item %3 \"%4\" - CFOP %5 entrada com CST_PIS=%6 CST_COFINS=%7 (deveriam ser >= 49)")
            .arg(t(q, "NUM_DOC"), t(q, "SER"), t(q, "COD_ITEM"), t(q, "DESCR"), t(q, "CFOP"), t(q, "CST_PIS"), t(q, "CST_COFINS"));
    };
    Listar(l);
}

void TSpedPreValidator::ChecarCfopIndOper()
{
    TListagem l;
    l.Sev = isAviso;
    l.Categoria = QStringLiteral("ITEM");
    l.Titulo = QStringLiteral("%1 item(ns) com CFOP que nao bate com tipo da nota");
    l.Descricao = QStringLiteral("Notas de ENTRADA usam CFOP comecando em 1 (mesmo estado), 2 (outro estado) ou 3 (exterior). Notas de SAIDA "
                                 "usam CFOP comecando em 5, 6 ou 7. A mistura indica erro de cadastro: pode ser devolucao lancada como saida "
                                 "normal, ou direcao da nota invertida na importacao. Verifique caso a caso.");
    l.Colunas = kColunasItem;
    l.De = kItens;
    // Pairs each direction with the CFOP digits of the other one. A blank CFOP, or one that begins
    // with another digit, matches neither half and is left to ChecarCfopVazio. COD_SIT plays no
    // part in this condition.
    l.Onde = QStringLiteral("(C.IND_OPER = '0' AND %1) OR (C.IND_OPER = '1' AND %2)").arg(cfopComeca('5', '7'), cfopComeca('1', '3'));
    l.Ordem = QStringLiteral("C.NUM_DOC");
    l.Substantivo = QStringLiteral("item(ns)");
    l.Linha = [](const db::Query &q) {
        // The condition lets through only '0' and '1', so whatever is not '0' here is an exit
        // document.
        const QString oper = q.field(QStringLiteral("IND_OPER")).asString() == u"0" ? QStringLiteral("ENTRADA") : QStringLiteral("SAIDA");
        return QStringLiteral("  NF #%1 ser %2 (%3), item %4 \"%5\" - CFOP: %6 (incompativel)")
            .arg(t(q, "NUM_DOC"), t(q, "SER"), oper, t(q, "COD_ITEM"), t(q, "DESCR"), t(q, "CFOP"));
    };
    Listar(l);
}

// Writes the findings in the order given, each between rulers with its severity, category and
// title, and closes with the total. An empty list still gives a ruler and a total of 0.
QString TextoPendencias(const QVector<TInconsistencia> &lista)
{
    const QString igual(80, QLatin1Char('=')), traco(80, QLatin1Char('-'));
    QStringList l;
    for (const TInconsistencia &i : lista) {
        l << igual << QStringLiteral("[%1] %2 - %3").arg(TSpedPreValidator::SeveridadeStr(i.Severidade), i.Categoria, i.Titulo) << traco
          << i.Descricao;
        // A finding without details gets no heading for affected records, so the text does not
        // show an empty section.
        if (!i.Detalhes.trimmed().isEmpty()) {
            QString d = i.Detalhes;
            d.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            // The details end with a line break of their own and the join adds another, so one is
            // taken off to avoid a second blank line after the records.
            if (d.endsWith(QLatin1Char('\n')))
                d.chop(1);
            l << QString() << QStringLiteral("Registros afetados:") << d;
        }
        l << QString();
    }
    l << igual << QStringLiteral("Total: %1 pendencia(s).").arg(lista.size());
    return l.join(QLatin1Char('\n'));
}

} // namespace sped
