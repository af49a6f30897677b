/*
 * Fetches supplier invoices from SEFAZ into NFE_MANIFESTO, lists them, and sends the recipient's
 * reply for each. TServicoNacional wraps the web client and keeps the last status, which
 * TManifesto reads after a failed query. Buscar sweeps from the company's NSU cursor:
 * ConsultarLoteNSU stores each answer through InserirLote and moves the cursor in the same commit,
 * while a wait row per CNPJ holds back early repeats. Single notes come in by access key, get a
 * situation letter from EnviarManifestacao and their XML from BaixarXml. The free functions build
 * the screen's statements and texts, sharing one filter between rows and counters.
 */
#include "purchases/Manifesto.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "base/util/ERPUtils.h"
#include "core/data/Dados.h"
#include "core/data/FiltroLista.h"
#include "dfe/Chave.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QThread>
#include <cmath>

namespace manifesto {

namespace {

const QString kLog = QStringLiteral("Manifesto");
const QString kTitulo = QStringLiteral("Manifesto de Documentos Fiscais");

// Empty, non-numeric or overflowing text gives 0, so a caller cannot tell a real zero from a
// missing number. Leading zeros are accepted: "000000000012345" gives 12345.
qint64 numero(const QString &s)
{
    bool ok = false;
    const qint64 n = s.trimmed().toLongLong(&ok);
    return ok ? n : 0;
}

// Goes through numero, so "000000000000123" becomes "123", and empty or unreadable text becomes
// "0" instead of staying empty.
QString semZeros(const QString &s) { return QString::number(numero(s)); }

QString soDigitos(const QString &s)
{
    QString r;
    for (QChar c : s)
        if (c.isDigit())
            r += c;
    return r;
}

// The first 19 characters are yyyy-MM-ddThh:mm:ss. Cutting there drops a fraction or a zone offset
// such as -03:00, so the day is the one written in the document and is not shifted to this
// computer's zone. Text that does not parse gives an invalid date.
QDate dataDe(const QString &dh)
{
    QDateTime t = QDateTime::fromString(dh.left(19), Qt::ISODate);
    return t.isValid() ? t.date() : QDate();
}

// "1234.56" as the authority writes it, for a NUMERIC(18,2) parameter.
QVariant valorDe(const QString &v)
{
    const QString t = v.trimmed();
    // An empty amount skips the parser and goes on as a default-constructed Decimal.
    if (t.isEmpty())
        return QVariant::fromValue(db::Decimal());
    return QVariant::fromValue(db::Decimal::fromString(t));
}

} // namespace

// --- the service -------------------------------------------------------------------------------

TServicoNacional::TServicoNacional(dfe::ConfigSefaz config) : cliente_(std::move(config))
{
    // The signer exists only when the configuration carries a certificate. Without it the object
    // is still built, and Evento is the method that refuses to work.
    if (cliente_.config().certificado)
        assinador_ = std::make_unique<dfe::Assinador>(cliente_.config().certificado);
}

// The last status and reason are reset before the request. If the client throws, they read 0 and
// empty instead of the previous answer's values, and the callers' handlers take a status below 1
// as no answer from the authority.
dfe::RespostaDistribuicao TServicoNacional::PorNSU(int cUF, const QString &cnpj, const QString &ultNSU)
{
    UltimoCStat = 0;
    UltimoMotivo.clear();
    dfe::RespostaDistribuicao r = cliente_.distribuicaoPorNSU(cUF, cnpj, ultNSU);
    UltimoCStat = r.cStat;
    UltimoMotivo = r.xMotivo;
    return r;
}

// Keeps the same contract as PorNSU: reset first, fill after the client returns. Both queries
// share the two fields, so read them before making another call.
dfe::RespostaDistribuicao TServicoNacional::PorChave(int cUF, const QString &cnpj, const QString &chave)
{
    UltimoCStat = 0;
    UltimoMotivo.clear();
    dfe::RespostaDistribuicao r = cliente_.distribuicaoPorChave(cUF, cnpj, chave);
    UltimoCStat = r.cStat;
    UltimoMotivo = r.xMotivo;
    return r;
}

dfe::RespostaSefaz TServicoNacional::Evento(const dfe::EventoNFe &ev)
{
    // The signer is dereferenced just below, so a service built without a certificate has to stop
    // here with an exception, which EnviarManifestacao turns into a message.
    if (!assinador_)
        throw dfe::ErroComunicacao("Certificado digital não configurado");
    return cliente_.evento(ev, *assinador_, 1);
}

// Redirects the two national services, event reception and distribution, to the base address in
// EnderecosSefaz.ini. Production ignores the file altogether. The result is true only when both
// addresses were replaced; a missing file or an empty base leaves the current ones untouched.
bool AplicarEnderecosNacionaisHomologacao(const QString &pasta, dfe::Ambiente ambiente)
{
    if (ambiente != dfe::Ambiente::Homologacao)
        return false;
    const QString arquivo = QDir(pasta).filePath(QStringLiteral("EnderecosSefaz.ini"));
    if (!QFileInfo::exists(arquivo))
        return false;
    QSettings ini(arquivo, QSettings::IniFormat);
    QString base = ini.value(QStringLiteral("Homologacao/Base")).toString().trimmed();
    if (base.isEmpty())
        return false;
    // The service names are appended directly, so the base must end with a slash, whether or not
    // the file wrote one.
    if (!base.endsWith(u'/'))
        base += u'/';
    dfe::defineEnderecoServico(QStringLiteral("AN"), dfe::Modelo::NFe, ambiente, dfe::Servico::RecepcaoEvento,
                               base + QStringLiteral("NFeRecepcaoEvento4"));
    dfe::defineEnderecoServico(QStringLiteral("AN"), dfe::Modelo::NFe, ambiente, dfe::Servico::DistribuicaoDFe,
                               base + QStringLiteral("NFeDistribuicaoDFe"));
    return true;
}

// --- list --------------------------------------------------------------------------------------

QString RotuloSituacao(const QString &letra)
{
    // Trimmed and upper-cased, so a padded or lower-case letter still matches. 'P', which new rows
    // receive, has no line of its own: it reaches the final return together with blank and unknown
    // letters.
    const QString l = letra.trimmed().toUpper();
    if (l == u"A") return QStringLiteral("CIÊNCIA");
    if (l == u"M") return QStringLiteral("ACEITA");
    if (l == u"D") return QStringLiteral("RECUSADA");
    if (l == u"N") return QStringLiteral("NÃO REALIZ.");
    if (l == u"C") return QStringLiteral("COMPRA");
    return QStringLiteral("PENDENTE");
}

// Uses the same letters and the same fallback as RotuloSituacao. A new situation letter has to be
// added to both, or its label and colour will disagree.
QString CorSituacao(const QString &letra)
{
    const QString l = letra.trimmed().toUpper();
    if (l == u"A") return QStringLiteral("#0D6EFD");
    if (l == u"M") return QStringLiteral("#198754");
    if (l == u"D") return QStringLiteral("#DC3545");
    if (l == u"N") return QStringLiteral("#6C757D");
    if (l == u"C") return QStringLiteral("#9553DB");
    return QStringLiteral("#B98900");
}

// The position in this array is the column's number, and TituloColuna, IndiceDaOrdem and the
// length table in filtroBase follow the same order. Out-of-range numbers are clamped: -1 gives
// DT_ENTRADA and 12 gives VALOR. The result is spliced into SQL as an identifier, so it must keep
// coming from this fixed table.
QString NomeColuna(int coluna)
{
    static const char *nomes[] = {"DT_ENTRADA", "SITUACAO", "DT_EMISSAO", "NUMERO", "CHAVE", "CNPJ", "NOME", "NSU", "VALOR"};
    return QString::fromLatin1(nomes[std::clamp(coluna, 0, 8)]);
}

QString TituloColuna(int coluna)
{
    static const char *t[] = {"Data Entrada", "Situação", "Data Emissão", "Número", "Chave", "CNPJ", "Nome", "NSU", "Total"};
    return QString::fromUtf8(t[std::clamp(coluna, 0, 8)]);
}

// Accepts letters and digits only; an empty text passes. When this is false, as for a text with a
// space, a dot or a comma, filtroBase adds no search condition at all.
bool BuscaValida(const QString &texto)
{
    for (QChar c : texto)
        if (!c.isLetterOrNumber())
            return false;
    return true;
}

// The four conditions split the rows without overlap. Card 0 tests NULL by itself because NULL NOT
// IN (...) is unknown in SQL and would drop the row; it also takes 'P', 'A' and 'N'. Another card
// number gives an empty text, meaning no condition.
static QString condicaoCard(int card)
{
    switch (card) {
    case 0: return QStringLiteral("(SITUACAO IS NULL OR SITUACAO NOT IN ('C', 'M', 'D'))");
    case 1: return QStringLiteral("SITUACAO = 'C'");
    case 2: return QStringLiteral("SITUACAO = 'M'");
    case 3: return QStringLiteral("SITUACAO = 'D'");
    }
    return {};
}

// Company, period and search, with their values bound.
static QString filtroBase(const TFiltro &f, const QDate &hoje, QVariantHash &p)
{
    // "CODIGO + 0": a bound on the key itself would make the engine mark every row of the primary
    // key before it walks the ordering index.
    QString w = QStringLiteral(" WHERE CODIGO + 0 > 0 AND FK_EMPRESA = :EMPRESA");
    // Bound first as the normal case. The hash keeps one value per name, so the later inserts of
    // -1 replace this company rather than add a second one.
    p.insert(QStringLiteral("EMPRESA"), f.empresa);
    // The period applies only when the list is ordered by one of the two dates, and it filters
    // that same column. With another ordering the dates in the filter are ignored and the
    // company's whole history is read.
    if (f.coluna == CEntrada || f.coluna == CEmissao) {
        // Each end has its own default. With neither set and today being the 17th, the range is
        // the 1st to the 17th of this month; with only the start set, it runs from there to today.
        const QDate ini = f.inicio.isValid() ? f.inicio : QDate(hoje.year(), hoje.month(), 1);
        const QDate fim = f.fim.isValid() ? f.fim : hoje;
        w += QStringLiteral(" AND %1 BETWEEN :INICIO AND :FIM").arg(NomeColuna(f.coluna));
        p.insert(QStringLiteral("INICIO"), ini);
        p.insert(QStringLiteral("FIM"), fim);
    }
    // Upper-cased because the name prefix is compared with UPPER(NOME), where lower-case input
    // would match nothing.
    const QString busca = f.busca.trimmed().toUpper();
    // A text longer than the column finds nothing (and must not reach the statement, which
    // would refuse a parameter longer than its column): the company no row has makes the
    // ordering index's range empty, where a false condition would read every row to test it.
    static const int tamanhos[] = {0, 0, 0, 10, 47, 20, 60, 20, 0};
    // Zero means no length limit. The dates and the situation are not searched, and an amount is
    // converted to a number instead of being bound as text.
    const int tamanho = tamanhos[std::clamp(f.coluna, 0, 8)];
    // An 11-character text on NUMERO, whose limit is 10, takes this branch: the company becomes -1
    // and no :BUSCA is added. Columns up to CEmissao skip the search in both branches.
    if (!busca.isEmpty() && f.coluna > CEmissao && BuscaValida(busca) && tamanho > 0 && busca.size() > tamanho) {
        p.insert(QStringLiteral("EMPRESA"), -1);
    } else if (!busca.isEmpty() && f.coluna > CEmissao && BuscaValida(busca)) {
        switch (f.coluna) {
        case CNumero:
        case CCnpj:
        case CNsu:
            // The prefix is compared with the text as stored. InserirLinha cuts NUMERO out of the
            // key with its leading zeros, so note 1234 is held as 000001234 and is found by typing
            // 0000012.
            w += QStringLiteral(" AND %1 STARTING WITH :BUSCA").arg(NomeColuna(f.coluna));
            p.insert(QStringLiteral("BUSCA"), busca);
            break;
        case CChave:
            // Digits only: the (company, key) index serves the prefix.
            w += f.porParte ? QStringLiteral(" AND CHAVE CONTAINING :BUSCA") : QStringLiteral(" AND CHAVE STARTING WITH :BUSCA");
            p.insert(QStringLiteral("BUSCA"), busca);
            break;
        case CNome:
            // CONTAINING ignores case by itself; the prefix goes through the index on UPPER(NOME).
            w += f.porParte ? QStringLiteral(" AND NOME CONTAINING :BUSCA") : QStringLiteral(" AND UPPER(NOME) STARTING WITH :BUSCA");
            p.insert(QStringLiteral("BUSCA"), busca);
            break;
        case CValor: {
            // The screen refuses an amount out of range in the box; here it finds nothing.
            if (ValorDoFiltroForaDaFaixa(busca)) {
                p.insert(QStringLiteral("EMPRESA"), -1);
                break;
            }
            const QString v = ValorDecimalDoFiltro(busca);
            // An amount is a lower bound, not an exact match: rows with that value or more are
            // listed. When the conversion returns an empty text the condition is left out and the
            // search has no effect.
            if (!v.isEmpty()) {
                w += QStringLiteral(" AND VALOR >= :VALOR");
                p.insert(QStringLiteral("VALOR"), QVariant::fromValue(db::Decimal::fromString(v)));
            }
            break;
        }
        }
    }
    return w;
}

// Names the index for the PLAN clause. Firebird walks an index in one direction only, hence a
// separate set for descending order. Each array follows the column order of NomeColuna, and the
// names must exist in the database, since a plan naming a missing index makes the whole statement
// fail.
QString IndiceDaOrdem(int coluna, bool decrescente)
{
    static const char *crescente[] = {"IDX_NFE_MANIFESTO_EMP_ENTRADA", "IDX_NFE_MANIF_SITUACAO", "IDX_NFE_MANIFESTO_EMP_EMISSAO",
                                      "IDX_NFE_MANIF_NUMERO", "IDX_NFE_MANIFESTO_EMP_CHAVE", "IDX_NFE_MANIF_CNPJ",
                                      "IDX_NFE_MANIF_NOME", "IDX_NFE_MANIF_NSU", "IDX_NFE_MANIF_VALOR"};
    static const char *descendente[] = {"IDX_NFE_MANIF_ENTRADA_D", "IDX_NFE_MANIF_SITUACAO_D", "IDX_NFE_MANIF_EMISSAO_D",
                                        "IDX_NFE_MANIF_NUMERO_D", "IDX_NFE_MANIF_CHAVE_D", "IDX_NFE_MANIF_CNPJ_D",
                                        "IDX_NFE_MANIF_NOME_D", "IDX_NFE_MANIF_NSU_D", "IDX_NFE_MANIF_VALOR_D"};
    const int k = std::clamp(coluna, 0, 8);
    return QString::fromLatin1(decrescente ? descendente[k] : crescente[k]);
}

// Builds the text in the order Firebird requires: filter, card, PLAN, ORDER BY. filtroBase fills
// c.params while its text is being appended, so the statement and its bound values have to be used
// together.
TConsulta SqlLista(const TFiltro &f, const QDate &hoje)
{
    TConsulta c;
    c.sql = QStringLiteral("SELECT CODIGO, DT_ENTRADA, SITUACAO, DT_EMISSAO, NUMERO, CHAVE, CNPJ, NOME, NSU, VALOR FROM NFE_MANIFESTO") +
            filtroBase(f, hoje, c.params);
    // The card is added here and not in filtroBase, because SqlContadores shares that filter and
    // must count all the cards whichever one is open.
    const QString card = condicaoCard(f.card);
    if (!card.isEmpty())
        c.sql += QStringLiteral(" AND ") + card;
    // The first page read along the index of the ordering column in that direction, bounded by
    // the company, the period or the typed prefix, and stopped after the rows asked for. The plan
    // is named: with the company alone matching the first segment of many indexes, the engine
    // would rather mark every row of the company in one of them and sort them all.
    const QString sentido = f.decrescente ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
    // The ORDER BY below has to match the columns and direction of the index named here; otherwise
    // the engine cannot follow the plan.
    c.sql += QStringLiteral(" PLAN (NFE_MANIFESTO ORDER ") + IndiceDaOrdem(f.coluna, f.decrescente) + u')';
    // The name is ordered by the indexed expression UPPER(NOME). The other columns put FK_EMPRESA
    // first, in the same direction: it is equal in all rows of the result, so the order seen does
    // not change. Descending by number gives ORDER BY FK_EMPRESA DESC, NUMERO DESC.
    if (f.coluna == CNome)
        c.sql += QStringLiteral(" ORDER BY UPPER(NOME)") + sentido;
    else
        c.sql += QStringLiteral(" ORDER BY FK_EMPRESA") + sentido + QStringLiteral(", ") + NomeColuna(f.coluna) + sentido;
    return c;
}

// Answers one row with a count and a sum for each card, Q0, V0 to Q3, V3, then Q4 and V4 for the
// whole filter. f.card is not used. When no row matches, COUNT gives 0 but the SUM fields are
// NULL, so the reader must accept NULL there.
TConsulta SqlContadores(const TFiltro &f, const QDate &hoje)
{
    TConsulta c;
    QString campos;
    // Conditional sums get the four cards in a single pass over the rows. The conditions do not
    // overlap and leave no row out, so Q0 + Q1 + Q2 + Q3 equals Q4. The V fields come back as
    // double precision, not as decimals.
    for (int k = 0; k < 4; ++k)
        campos += QStringLiteral("SUM(CASE WHEN %1 THEN 1 ELSE 0 END) AS Q%2, "
                                 "SUM(CASE WHEN %1 THEN CAST(VALOR AS DOUBLE PRECISION) ELSE 0 END) AS V%2, ")
                      .arg(condicaoCard(k))
                      .arg(k);
    // Placed last and without a trailing comma, because each piece from the loop ends with one.
    campos += QStringLiteral("COUNT(*) AS Q4, SUM(CAST(VALOR AS DOUBLE PRECISION)) AS V4");
    c.sql = QStringLiteral("SELECT ") + campos + QStringLiteral(" FROM NFE_MANIFESTO") + filtroBase(f, hoje, c.params);
    return c;
}

// Only exactly 1 takes the singular; 0 is plural. The number uses Brazilian grouping, so card 0
// with 1234 and a date ordering reads "1.234 notas pendentes no período". A card above 3 uses the
// plain "nota" wording.
QString TextoRodape(int card, qint64 quantidade, bool porData)
{
    static const char *sing[] = {"nota pendente", "nota que gerou compra", "nota aceita", "nota recusada", "nota"};
    static const char *plur[] = {"notas pendentes", "notas que geraram compra", "notas aceitas", "notas recusadas", "notas"};
    const int k = std::clamp(card, 0, 4);
    QString t = quantidade == 1 ? QStringLiteral("1 ") + QString::fromUtf8(sing[k])
                                : QLocale(QLocale::Portuguese, QLocale::Brazil).toString(quantidade) + u' ' + QString::fromUtf8(plur[k]);
    if (porData)
        t += QStringLiteral(" no período");
    return t;
}

// --- the rules ---------------------------------------------------------------------------------

TManifesto::TManifesto(TDados &dados, TServicoNacional &servico) : d_(dados), s_(servico) {}

int TManifesto::Empresa() const { return d_.idEmpresa; }

QString TManifesto::CnpjEmpresa() const
{
    return d_.Conexao.scalar(QStringLiteral("SELECT CNPJ FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), Empresa()}})
        .toString()
        .trimmed();
}

int TManifesto::UFEmpresa() const
{
    return d_.Conexao.scalar(QStringLiteral("SELECT ID_UF FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), Empresa()}}).toInt();
}

// Reads the company's sales settings and serves to add the test-environment notice to messages.
// The environment that requests and events really use is s_.Ambiente(), which comes from the
// service's configuration.
bool TManifesto::Homologacao() const
{
    try {
        return d_.Conexao.scalar(QStringLiteral("SELECT AMBIENTE FROM VENDAS_PARAMETROS WHERE EMPRESA = :E"),
                                 {{QStringLiteral("E"), Empresa()}})
                   .toString()
                   .trimmed() == u"1";
    } catch (const std::exception &) {
        return false;   // no settings row: production
    }
}

void TManifesto::AvisoManifesto(const QString &texto) { TDialogo::Informar(kTitulo, texto); }

static QString avisoHomologacao()
{
    return QStringLiteral("\r\n\r\nATENÇÃO: o sistema está no ambiente de HOMOLOGAÇÃO (testes).\r\nAí a SEFAZ não tem notas reais — "
                          "nenhuma nota dos seus fornecedores vai aparecer aqui, por mais que você consulte.\r\n\r\nPara receber de "
                          "verdade: Configurações > Config. Fiscais > aba WebService > Ambiente = Produção.");
}

// Turns a status into words for the user. Status 0 is this program's own value for no answer. The
// test-environment notice is added to 137 and 217, the two cases where a note was not found and
// the environment may explain it.
QString TManifesto::TextoDoRetorno(int cStat, const QString &xMotivo) const
{
    QString t;
    bool retorno = false;
    const QString homolog = Homologacao() ? avisoHomologacao() : QString();
    switch (cStat) {
    case 0:
        t = QStringLiteral("A SEFAZ não respondeu.\r\n\r\nConfira o certificado digital (validade e senha) e a conexão com a internet.");
        break;
    case 108:
    case 109:
        t = QStringLiteral("O serviço da SEFAZ está fora do ar neste momento.\r\nTente novamente mais tarde.");
        break;
    case 137:
        t = QStringLiteral("Nenhum documento novo para este CNPJ.") + homolog;
        break;
    case 217:
        t = QStringLiteral("A SEFAZ não encontrou nenhuma NF-e com essa chave de acesso.\r\n\r\nConfira os 44 dígitos. Se a chave "
                           "estiver certa, a nota pode ainda não ter sido autorizada.") +
            homolog;
        break;
    case 589:
        t = QStringLiteral("O sistema pediu um número de sequência (NSU) maior que o último que existe na SEFAZ.\r\nIsso costuma "
                           "acontecer depois de restaurar um backup antigo do banco.");
        retorno = true;
        break;
    case 656:
        t = QStringLiteral("Tudo o que estava disponível já foi buscado.\r\n\r\nQuando não há documento novo, a SEFAZ pede um "
                           "intervalo de 1 hora até a próxima consulta. É só voltar aqui mais tarde — nada foi perdido.");
        break;
    default:
        t = QStringLiteral("A SEFAZ não aceitou a consulta.");
        retorno = true;
    }
    // The raw code and reason are added only for 589 and for statuses without a text of their own,
    // as "Retorno da SEFAZ: 589 - " followed by the reason. An empty reason adds nothing.
    if (retorno && !xMotivo.trimmed().isEmpty())
        t += QStringLiteral("\r\n\r\nRetorno da SEFAZ: %1 - %2").arg(cStat).arg(xMotivo.trimmed());
    return t;
}

// The last NSU already processed by the company, as text. An empty column or a missing row gives
// "0", which makes the sweep start from the beginning.
QString TManifesto::Cursor(int empresa)
{
    const QString c = d_.Conexao.scalar(QStringLiteral("SELECT ULTIMONSU FROM EMPRESA WHERE CODIGO = :E"),
                                        {{QStringLiteral("E"), empresa}})
                          .toString()
                          .trimmed();
    return c.isEmpty() ? QStringLiteral("0") : c;
}

// Commits by itself, for an answer that brought nothing to store. When there are rows to store,
// call MoverCursor instead so that the rows and the cursor share one commit.
void TManifesto::AvancarCursorNSU(const QString &nsu, int empresa)
{
    MoverCursor(nsu, empresa);
    d_.Conexao.commit();
}

// Gives the minutes left of the hour that starts at the stored answer, or nothing when a query is
// allowed. The elapsed time is computed by the database server, whose clock also wrote DATA_HORA,
// so a terminal with a wrong clock does not change the result.
std::optional<TEspera> TManifesto::EsperaPendente(const QString &cnpj)
{
    db::Query q(d_.Conexao, &d_.Conexao.reading());
    q.exec(QStringLiteral("SELECT DATA_HORA, DATEDIFF(SECOND FROM DATA_HORA TO CURRENT_TIMESTAMP) AS PASSADOS "
                          "FROM NFE_DIST_ESPERA WHERE UPPER(CNPJ) = UPPER(:C)"),
           {{QStringLiteral("C"), cnpj.trimmed()}});
    if (!q.next())
        return std::nullopt;
    const qint64 passados = q.field(QStringLiteral("PASSADOS")).asInt();
    // Whole elapsed minutes are subtracted, which rounds the wait up. After 3599 seconds 59
    // minutes have passed and 1 is left; at 3600 the result is 0 and the wait is over. A returned
    // value is therefore at least 1.
    const int faltam = 60 - int(passados / 60);
    if (faltam <= 0)
        return std::nullopt;
    return TEspera{faltam, q.field(QStringLiteral("DATA_HORA")).asDateTime()};
}

// Keeps one row per CNPJ: MATCHING updates the existing row, so a new answer restarts the hour
// instead of adding a second wait.
void TManifesto::GuardarEspera(const QString &cnpj, int cStat)
{
    d_.Conexao.execute(QStringLiteral("UPDATE OR INSERT INTO NFE_DIST_ESPERA (CNPJ, DATA_HORA, CSTAT) "
                                      "VALUES (:C, CURRENT_TIMESTAMP, :S) MATCHING (CNPJ)"),
                       {{QStringLiteral("C"), cnpj.trimmed().toUpper()}, {QStringLiteral("S"), cStat}});
    d_.Conexao.commit();
}

// Called when a sweep received documents and did not end in 137 or 656. Deleting a row that does
// not exist is not an error.
void TManifesto::LimparEspera(const QString &cnpj)
{
    d_.Conexao.execute(QStringLiteral("DELETE FROM NFE_DIST_ESPERA WHERE UPPER(CNPJ) = UPPER(:C)"),
                       {{QStringLiteral("C"), cnpj.trimmed()}});
    d_.Conexao.commit();
}

// Adds the row of a note for the active company; false when the company already has the key
// (also when another program added it a moment before).
bool TManifesto::InserirLinha(const dfe::DocumentoDistribuido &doc, bool limpo, bool gravarJa)
{
    // With limpo the CNPJ and the NSU are reduced to digits before storing. With gravarJa the
    // insert is committed here; otherwise the commit belongs to the caller.
    const QString chave = soDigitos(doc.chave);
    // The code is taken before it is known whether the key is new, so a skipped duplicate can
    // leave a gap in the numbering.
    const int codigo = d_.ProximoCodigoGerador(QStringLiteral("NFE_MANIFESTO"), QStringLiteral("CODIGO"),
                                               QStringLiteral("GEN_NFE_MANIFESTO"));
    // Series and number are cut from the 44-digit key, counting from 0: 22 digits of state, month,
    // CNPJ and model, then 3 of series, then 9 of number. Long texts are cut to fit their columns.
    QVariantHash p{{QStringLiteral("CODIGO"), codigo},
                   {QStringLiteral("NUMERO"), chave.mid(25, 9)},
                   {QStringLiteral("CHAVE"), chave},
                   {QStringLiteral("SERIE"), chave.mid(22, 3)},
                   {QStringLiteral("NOME"), doc.xNome.left(50)},
                   {QStringLiteral("CNPJ"), (limpo ? soDigitos(doc.cnpjCpf) : doc.cnpjCpf).left(20)},
                   {QStringLiteral("IE"), doc.ie.left(20)},
                   {QStringLiteral("NSU"), (limpo ? soDigitos(doc.nsu).trimmed() : doc.nsu).left(20)},
                   {QStringLiteral("EMISSAO"), dataDe(doc.dhRecbto)},
                   {QStringLiteral("EMPRESA"), Empresa()},
                   {QStringLiteral("USUARIO"), d_.idUsuario},
                   {QStringLiteral("VALOR"), valorDe(doc.vNF)}};
    try {
        // RDB$DATABASE has exactly one row, so this SELECT gives one row to insert, or none when
        // the company already has the key. The affected count is therefore 1 or 0 and serves as
        // the answer.
        const int n = d_.Conexao.execute(
            QStringLiteral("INSERT INTO NFE_MANIFESTO (CODIGO, NUMERO, CHAVE, SERIE, NOME, CNPJ, IE, NSU, DT_ENTRADA, DT_EMISSAO, "
                           "SITUACAO, FK_EMPRESA, FK_USUARIO, VALOR) SELECT :CODIGO, :NUMERO, :CHAVE, :SERIE, :NOME, :CNPJ, :IE, :NSU, "
                           "CURRENT_DATE, :EMISSAO, 'P', :EMPRESA, :USUARIO, :VALOR FROM RDB$DATABASE WHERE NOT EXISTS "
                           "(SELECT 1 FROM NFE_MANIFESTO WHERE FK_EMPRESA = :EMPRESA AND CHAVE = :CHAVE)"),
            p);
        if (gravarJa)
            d_.Conexao.commit();
        return n > 0;
    } catch (const db::Error &e) {
        // A statement that fails undoes only itself: the rows before it in the batch stay.
        if (e.kind() == db::ErrorKind::UniqueViolation)
            return false;
        throw;
    }
}

namespace {

// Rows of one statement of the sweep; slots left over are passed as NULL, so the text is the
// same for every answer and is prepared once per connection.
constexpr int kLinhasPorComando = 25;

// The rows of up to kLinhasPorComando notes in one round trip. Each key the company already has
// is skipped (also one another program stored a moment before: its unique index answers no_dup,
// and only that row's insert is undone). The first new row takes :PRIMEIRO, the code
// ProximoCodigoGerador handed out (it resynchronises a generator left behind); the others take
// theirs from the same generator. Answers how many rows were added.
const QString &sqlLote()
{
    // Built once per process. It has 3 common parameters plus 7 for each note, so 178 with 25
    // notes per statement.
    static const QString sql = [] {
        QString entrada = QStringLiteral("EMP INTEGER = :EMP, USU INTEGER = :USU, PRIMEIRO INTEGER = :PRIMEIRO");
        QString corpo;
        for (int i = 0; i < kLinhasPorComando; ++i) {
            const QString n = QString::number(i);
            // These widths set the limits: InserirLote must cut each text to its size or less
            // before binding. The prefixes C, NO, CN, IE, NS, EM and V are repeated in its binding
            // code and have to stay equal.
            entrada += QStringLiteral(", C%1 VARCHAR(47) = :C%1, NO%1 VARCHAR(60) = :NO%1, CN%1 VARCHAR(20) = :CN%1, "
                                      "IE%1 VARCHAR(20) = :IE%1, NS%1 VARCHAR(20) = :NS%1, EM%1 DATE = :EM%1, V%1 NUMERIC(18,2) = :V%1")
                           .arg(n);
            // The count goes up after the INSERT, so a duplicate-key error jumps over it and the
            // row is not counted. The handler belongs to this note's own block, which lets the
            // blocks of the following notes run as usual. The substring positions 26 and 23 count
            // from 1 and match mid(25) and mid(22) in InserirLinha.
            corpo += QStringLiteral(
                         "  IF (C%1 IS NOT NULL AND NOT EXISTS(SELECT 1 FROM NFE_MANIFESTO WHERE FK_EMPRESA = :EMP AND CHAVE = :C%1)) THEN\n"
                         "  BEGIN\n"
                         "    IF (PRIMEIRO IS NOT NULL) THEN BEGIN COD = PRIMEIRO; PRIMEIRO = NULL; END\n"
                         "    ELSE COD = GEN_ID(GEN_NFE_MANIFESTO, 1);\n"
                         "    INSERT INTO NFE_MANIFESTO (CODIGO, NUMERO, CHAVE, SERIE, NOME, CNPJ, IE, NSU, DT_ENTRADA, DT_EMISSAO, SITUACAO,\n"
                         "      FK_EMPRESA, FK_USUARIO, VALOR) VALUES (:COD, SUBSTRING(:C%1 FROM 26 FOR 9), :C%1, SUBSTRING(:C%1 FROM 23 FOR 3),\n"
                         "      :NO%1, :CN%1, :IE%1, :NS%1, CURRENT_DATE, :EM%1, 'P', :EMP, :USU, :V%1);\n"
                         "    NOVOS = NOVOS + 1;\n"
                         "    WHEN GDSCODE no_dup DO COD = NULL;\n"
                         "  END\n")
                         .arg(n);
        }
        // SUSPEND hands back the single result row with NOVOS; without it the caller would have no
        // count to fetch.
        return QStringLiteral("EXECUTE BLOCK (") + entrada + QStringLiteral(") RETURNS (NOVOS INTEGER) AS\n"
                                                                           "DECLARE VARIABLE COD INTEGER;\n"
                                                                           "BEGIN\n"
                                                                           "  NOVOS = 0;\n") +
               corpo + QStringLiteral("  SUSPEND;\nEND");
    }();
    return sql;
}

} // namespace

// Stores the notes in groups and returns how many were new. It neither commits nor rolls back, so
// the caller decides the fate of the rows together with the cursor. The pointers must stay valid
// during the call. A key repeated in the answer is stored once, since the existence test sees rows
// already inserted in this transaction.
int TManifesto::InserirLote(const std::vector<const dfe::DocumentoDistribuido *> &docs)
{
    if (docs.empty())
        return 0;
    // One call serves the whole list, so the possible resynchronisation of the generator is not
    // repeated for each note.
    const int primeiro = d_.ProximoCodigoGerador(QStringLiteral("NFE_MANIFESTO"), QStringLiteral("CODIGO"),
                                                 QStringLiteral("GEN_NFE_MANIFESTO"));
    std::shared_ptr<db::Query> q = d_.Conexao.statement(sqlLote());
    int novos = 0;
    bool primeiroLivre = true;
    // With 60 notes this runs three times: 25, 25 and 10, the last one with 15 empty slots.
    for (size_t de = 0; de < docs.size(); de += kLinhasPorComando) {
        q->clearBindings();
        q->bind(QStringLiteral("EMP"), Empresa());
        q->bind(QStringLiteral("USU"), d_.idUsuario);
        q->bind(QStringLiteral("PRIMEIRO"), primeiroLivre ? QVariant(primeiro) : QVariant());
        for (int i = 0; i < kLinhasPorComando; ++i) {
            const QString n = QString::number(i);
            const size_t k = de + size_t(i);
            // Unused slots must be bound to NULL: a NULL key is what makes the statement skip the
            // slot.
            if (k >= docs.size()) {
                for (const char *campo : {"C", "NO", "CN", "IE", "NS", "EM", "V"})
                    q->bindNull(QLatin1String(campo) + n);
                continue;
            }
            const dfe::DocumentoDistribuido &doc = *docs[k];
            q->bind(QStringLiteral("C") + n, soDigitos(doc.chave).left(47));
            q->bind(QStringLiteral("NO") + n, doc.xNome.left(50));
            q->bind(QStringLiteral("CN") + n, doc.cnpjCpf.left(20));
            q->bind(QStringLiteral("IE") + n, doc.ie.left(20));
            q->bind(QStringLiteral("NS") + n, doc.nsu.left(20));
            const QDate emissao = dataDe(doc.dhRecbto);
            // An issue date that could not be read is stored as NULL, and the note itself is still
            // kept.
            q->bind(QStringLiteral("EM") + n, emissao.isValid() ? QVariant(emissao) : QVariant());
            q->bind(QStringLiteral("V") + n, valorDe(doc.vNF));
        }
        q->exec();
        int agora = 0;
        if (q->next())
            agora = int(q->field(0).asInt());
        q->close();
        // When nothing was added, the code taken above is still unused and is offered to the next
        // statement. Once a row went in it must not be offered again, or two notes would compete
        // for one CODIGO.
        if (agora > 0)
            primeiroLivre = false;
        novos += agora;
    }
    return novos;
}

void TManifesto::MoverCursor(const QString &nsu, int empresa)
{
    // An empty, zero or unreadable NSU is ignored, so a poor answer cannot reset the cursor. A
    // lower one updates no row: with 500 stored, 450 changes nothing. There is no commit here; it
    // is left to the caller.
    const qint64 n = numero(nsu);
    if (n <= 0)
        return;
    // Read and compare in the statement: two terminals can only move it forward.
    d_.Conexao.execute(QStringLiteral("UPDATE EMPRESA SET ULTIMONSU = :NSU WHERE CODIGO = :E AND "
                                      "COALESCE(CAST(NULLIF(TRIM(ULTIMONSU), '') AS BIGINT), 0) < :N"),
                       {{QStringLiteral("NSU"), QString::number(n)}, {QStringLiteral("E"), empresa}, {QStringLiteral("N"), n}});
}

// Makes one request and stores its answer. True means 137 (nothing new) or 138 (documents stored);
// false means the sweep has to stop, with the status and reason in the output parameters. With no
// status from the authority the exception goes on to Buscar.
bool TManifesto::ConsultarLoteNSU(int cUF, const QString &cnpj, const QString &cursor, int &documentos, int &cStat,
                                  QString &xMotivo, QString &ultNSU, QString &maxNSU)
{
    documentos = 0;
    cStat = 0;
    xMotivo.clear();
    ultNSU.clear();
    maxNSU.clear();
    bool gravando = false;
    try {
        // The cursor goes out without leading zeros, and an empty one goes out as "0".
        const dfe::RespostaDistribuicao r = s_.PorNSU(cUF, cnpj, semZeros(cursor));
        cStat = r.cStat;
        xMotivo = r.xMotivo.trimmed();
        ultNSU = r.ultNSU.trimmed();
        maxNSU = r.maxNSU.trimmed();
        documentos = int(r.documentos.size());
        // Even with no document the answer carries an NSU, and the cursor moves to it in a commit
        // of its own.
        if (cStat == 137) {
            AvancarCursorNSU(ultNSU, Empresa());
            TLog::Info(kLog, QStringLiteral("nada novo, cursor avancado"), QStringLiteral("cursor em %1 (maxNSU %2)").arg(ultNSU, maxNSU));
            return true;
        }
        if (cStat != 138)
            return false;
        // Documents without an access key are counted for the log but not stored. The cursor still
        // passes them, so they are not requested again.
        int outros = 0;
        std::vector<const dfe::DocumentoDistribuido *> notas;
        notas.reserve(r.documentos.size());
        for (const dfe::DocumentoDistribuido &doc : r.documentos) {
            if (doc.chave.isEmpty())
                ++outros;
            else
                notas.push_back(&doc);
        }
        // The answer's rows and the cursor in one commit: a failure before it stores neither, so
        // the next sweep receives the same batch again.
        gravando = true;
        const int novos = InserirLote(notas);
        // Worked example: 50 documents with 3 lacking a key leave 47 notes; if 40 were new, 7 were
        // already in the list.
        const int jaTinha = int(notas.size()) - novos;
        MoverCursor(ultNSU, Empresa());
        d_.Conexao.commit();
        gravando = false;
        TLog::Info(kLog, QStringLiteral("lote gravado"),
                   QStringLiteral("recebidos %1 = novos %2 + ja tinha %3 + outros %4 | cursor em %5")
                       .arg(documentos).arg(novos).arg(jaTinha).arg(outros).arg(ultNSU));
        return true;
    } catch (const std::exception &e) {
        // The flag is set only between the first insert and the commit, so a failed request does
        // not roll back anything in the shared connection.
        if (gravando)
            d_.Conexao.rollback();
        // The answer object no longer exists here, so the status comes from the fields the service
        // keeps. They are 0 and empty when the client itself threw, and then the exception's text
        // becomes the reason.
        cStat = s_.UltimoCStat;
        xMotivo = s_.UltimoMotivo.trimmed();
        if (xMotivo.isEmpty())
            xMotivo = QString::fromUtf8(e.what());
        if (cStat == 656)
            TLog::Aviso(kLog, QStringLiteral("SEFAZ pediu intervalo entre consultas"), QStringLiteral("cStat %1 | %2").arg(cStat).arg(xMotivo));
        else
            TLog::Erro(kLog, QStringLiteral("consulta recusada pela SEFAZ"),
                       QStringLiteral("cStat %1 | %2 | %3").arg(cStat).arg(xMotivo, QString::fromUtf8(e.what())));
        // Without a status there is nothing to translate for the user, so the original exception
        // is passed on after being logged.
        if (cStat < 1)
            throw;
        return false;
    }
}

// Returns false when the sweep did not start, because one is running or the hour has not passed.
// It returns true once the sweep ran to its end, even if the authority refused it; the outcome is
// told in a message. Communication failures are thrown.
bool TManifesto::Buscar()
{
    // ProcessarEventos can let the screen react between requests, so another click could enter
    // here while a sweep is open. This flag turns it away.
    if (consultando_)
        return false;
    const QString cnpj = CnpjEmpresa();
    // Checked before any request is made, since a query inside the hour is itself what gets the
    // CNPJ blocked.
    if (const auto espera = EsperaPendente(cnpj)) {
        TLog::Aviso(kLog, QStringLiteral("busca bloqueada pelo intervalo obrigatorio"),
                    QStringLiteral("faltam %1 minuto(s) desde %2").arg(espera->minutos).arg(espera->desde.toString(QStringLiteral("hh:mm"))));
        AvisoManifesto(QStringLiteral("A SEFAZ já respondeu que NÃO há documento novo para este CNPJ.\r\n\r\n") +
                       QStringLiteral("Ela exige %1 minutos entre consultas nessa situação. Faltam %2 minuto(s).").arg(60).arg(espera->minutos) +
                       QStringLiteral("\r\n\r\n") +
                       QStringLiteral("Insistir antes disso faz a SEFAZ bloquear o CNPJ por uma hora (Consumo Indevido).") +
                       QStringLiteral("\r\n") +
                       QStringLiteral("Se você JÁ TEM a chave de uma nota, use o F2 · Por Chave: essa consulta é direta e não entra nessa regra."));
        return false;
    }
    consultando_ = true;
    const QString operacao = QStringLiteral("consulta de notas na SEFAZ");
    const QDateTime inicio = TLog::Inicio(kLog, operacao);
    bool terminou = false;
    // Clears the flag on each way out, including exceptions. Without it one failed sweep would
    // block the search for the rest of this object's life.
    struct Fim {
        bool &c;
        ~Fim() { c = false; }
    } fim{consultando_};
    try {
        int total = 0;
        const int uf = UFEmpresa();
        QString cursor = Cursor(Empresa());
        TLog::Info(kLog, QStringLiteral("inicio da varredura"),
                   QStringLiteral("CNPJ %1 | UF %2 | ambiente %3 | a partir do NSU %4")
                       .arg(cnpj).arg(uf)
                       .arg(s_.Ambiente() == dfe::Ambiente::Homologacao ? QStringLiteral("HOMOLOGACAO") : QStringLiteral("producao"), cursor));
        bool ok = false;
        int cStat = 0, docs = 0;
        QString xMotivo, ult, max;
        constexpr int kCiclos = 20;
        // A limit of 20 requests per click. Every batch is committed on its own, so stopping here
        // loses nothing and the next search continues from the stored cursor.
        for (int ciclo = 1; ciclo <= kCiclos; ++ciclo) {
            TLog::Passo(kLog, QStringLiteral("consultando a SEFAZ"),
                        QStringLiteral("ciclo %1 de %2, a partir do NSU %3").arg(ciclo).arg(kCiclos).arg(cursor));
            // Kept so the answer can be compared with what was asked, because ult is overwritten
            // by the call.
            const qint64 pedido = numero(cursor);
            ok = ConsultarLoteNSU(uf, cnpj, cursor, docs, cStat, xMotivo, ult, max);
            TLog::Info(kLog, QStringLiteral("resposta da SEFAZ"),
                       QStringLiteral("cStat %1 (%2) | documentos %3 | ultNSU %4 | maxNSU %5").arg(cStat).arg(xMotivo).arg(docs).arg(ult, max));
            if (!ok)
                break;
            total += docs;
            if (cStat == 137)
                break;
            // If the authority returns the same or a lower NSU, the next request would bring the
            // same batch again, so the sweep ends. Asking from 700 and getting 700 back stops
            // here.
            if (numero(ult) <= pedido) {
                TLog::Aviso(kLog, QStringLiteral("cursor do NSU nao avancou"),
                            QStringLiteral("pedi a partir de %1 e a SEFAZ devolveu %2").arg(cursor, ult));
                break;
            }
            cursor = ult;
            // The last available NSU was reached. An empty maximum counts as 0 and also ends the
            // sweep.
            if (numero(ult) >= numero(max))
                break;
            if (ciclo < kCiclos) {
                // Runs between requests and not after the last one. The callback is optional, and
                // a pause of zero or less is skipped.
                if (ProcessarEventos)
                    ProcessarEventos();
                if (PausaMs > 0)
                    QThread::msleep(ulong(PausaMs));
            }
        }
        if (AoMudarLista)
            AoMudarLista();
        // True when the sweep stopped, by the request limit or by a cursor that did not move,
        // while the authority still has higher numbers. An empty maximum is not taken as missing
        // documents.
        const bool falta = ok && cStat == 138 && !max.isEmpty() && numero(ult) < numero(max);
        // The final status decides first: a sweep that received notes and then ended in 137 or 656
        // still starts the hour. The wait is removed only when documents came and the last answer
        // was something else.
        if (cStat == 137 || cStat == 656)
            GuardarEspera(cnpj, cStat);
        else if (total > 0)
            LimparEspera(cnpj);
        // The end is logged before the messages, so the time a dialog stays open is not part of
        // the sweep. The flag set next stops the handler from logging a second end if a later step
        // throws.
        TLog::Fim(kLog, operacao, QStringLiteral("%1 documento(s), cursor em %2").arg(total).arg(ult), inicio);
        terminou = true;
        if (ok && total > 0 && falta) {
            // A difference between NSUs, hence "cerca de" in the text: with the cursor at 3800 and
            // the maximum at 5000 it says 1200.
            const qint64 faltam = std::max<qint64>(0, numero(max) - numero(ult));
            TLog::Aviso(kLog, QStringLiteral("varredura incompleta"),
                        QStringLiteral("parou no NSU %1 de %2 | faltam cerca de %3 documento(s)").arg(ult, max).arg(faltam));
            // The number of further clicks is rounded up in thousands: 1000 missing gives 1, and
            // 1200 gives (1200 + 999) / 1000 = 2.
            AvisoManifesto(QStringLiteral("%1 documento(s) recebido(s) nesta rodada.").arg(total) + QStringLiteral("\r\n\r\n") +
                           QStringLiteral("AINDA FALTAM cerca de %1 documento(s) na SEFAZ.").arg(faltam) + QStringLiteral("\r\n") +
                           QStringLiteral("Clique em Buscar mais %1 vez(es) para trazer o restante.").arg((faltam + 999) / 1000) +
                           QStringLiteral("\r\n\r\n") + QStringLiteral("(cursor no NSU %1 de %2)").arg(ult, max));
        } else if (ok && total > 0) {
            AvisoManifesto(QStringLiteral("Consulta concluída: %1 documento(s) recebido(s).").arg(total));
        } else if (ok) {
            AvisoManifesto(QStringLiteral("Consulta concluída com sucesso.\r\n\r\nA SEFAZ não tem documento novo para este CNPJ.") +
                           (Homologacao() ? avisoHomologacao() : QString()));
        } else if (cStat == 656) {
            // This may follow batches that were already stored in the same sweep; they stay in the
            // list, and the text says that nothing was lost.
            AvisoManifesto(TextoDoRetorno(656));
        } else {
            TLog::Erro(kLog, QStringLiteral("consulta nao concluida"), QStringLiteral("cStat %1 | %2").arg(cStat).arg(xMotivo));
            QString t = TextoDoRetorno(cStat, xMotivo);
            // A status below 1 gets here only when an answer arrived without a usable one, as a
            // request that threw has already left through the handler.
            if (cStat < 1)
                t += QStringLiteral("\r\n\r\nRegistro em: ") + TLog::Caminho(kLog);
            AvisoManifesto(t);
        }
        return true;
    } catch (const std::exception &e) {
        if (!terminou)
            TLog::Fim(kLog, operacao, QStringLiteral("interrompida"), inicio);
        TLog::Erro(kLog, operacao, QString::fromUtf8(e.what()));
        throw;
    }
}

// Checks what the user typed before spending a request: empty text returns silently, then the
// length, then the check digit. The one-hour wait is not consulted on this path. True means a new
// row was added, and the list is refreshed only then.
bool TManifesto::LocalizarPorChave(const QString &texto)
{
    const QString chave = LimparDocumento(texto).trimmed();
    if (chave.isEmpty())
        return false;
    if (chave.size() != 44) {
        AvisoManifesto(QStringLiteral("Chave inválida. Ela deve conter exatamente 44 caracteres.\r\n") +
                       QStringLiteral("A chave digitada tem %1.").arg(chave.size()));
        return false;
    }
    if (!dfe::chaveValida(chave)) {
        TLog::Aviso(kLog, QStringLiteral("chave recusada antes da consulta"), chave + QStringLiteral(" | digito verificador nao confere"));
        AvisoManifesto(QStringLiteral("Esta chave não é válida: o dígito verificador não confere.\r\n\r\nConfira os 44 números na DANFE. "
                                      "Se você usou leitor de código de barras, bipe de novo — leitura torta chega aos 44 dígitos e "
                                      "passa despercebida."));
        return false;
    }
    const bool novo = ConsultarPorChave(UFEmpresa(), CnpjEmpresa(), chave);
    if (novo && AoMudarLista)
        AoMudarLista();
    return novo;
}

// Looks up one note and adds it to the list if it is authorised. The result is true only when a
// row was inserted; a note that was already there, is not authorised or was not found gives false
// after a message.
bool TManifesto::ConsultarPorChave(int cUF, const QString &cnpjEmpresa, const QString &chaveTexto)
{
    const QString chave = LimparDocumento(chaveTexto).trimmed();
    const QString cnpj = LimparDocumento(cnpjEmpresa).trimmed();
    if (chave.size() != 44) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Chave inválida. Ela deve conter exatamente 44 caracteres."));
        return false;
    }
    const QString amb = s_.Ambiente() == dfe::Ambiente::Homologacao ? QStringLiteral("HOMOLOGACAO") : QStringLiteral("producao");
    TLog::Passo(kLog, QStringLiteral("consultando a SEFAZ por chave"), QStringLiteral("%1 | ambiente %2").arg(chave, amb));
    dfe::RespostaDistribuicao r;
    try {
        r = s_.PorChave(cUF, cnpj, chave);
    } catch (const std::exception &e) {
        // A status recorded by the service means the authority answered, and its code is explained
        // to the user. Below 1 there was no answer, so the text for status 0 is shown with the
        // path of the log.
        const int cStat = s_.UltimoCStat;
        QString motivo = s_.UltimoMotivo.trimmed();
        if (motivo.isEmpty())
            motivo = QString::fromUtf8(e.what());
        TLog::Erro(kLog, QStringLiteral("consulta por chave recusada"),
                   QStringLiteral("%1 | cStat %2 | %3 | %4").arg(chave).arg(cStat).arg(motivo, QString::fromUtf8(e.what())));
        if (cStat < 1) {
            TLog::Erro(kLog, QStringLiteral("consulta por chave sem resposta"), chave);
            AvisoManifesto(QStringLiteral("Não foi possível consultar esta chave na SEFAZ.\r\n\r\n") + TextoDoRetorno(0) +
                           QStringLiteral("\r\n\r\nRegistro em: ") + TLog::Caminho(kLog));
            return false;
        }
        AvisoManifesto(TextoDoRetorno(cStat, motivo));
        return false;
    }
    TLog::Info(kLog, QStringLiteral("resposta da SEFAZ (por chave)"),
               QStringLiteral("cStat %1 (%2) | documentos %3 | chave %4").arg(r.cStat).arg(r.xMotivo).arg(r.documentos.size()).arg(chave));
    if (r.cStat == 137) {
        AvisoManifesto(QStringLiteral("A SEFAZ não localizou esta nota para o CNPJ ") + cnpj + QStringLiteral(".") +
                       QStringLiteral("\r\n\r\n") + QStringLiteral("A busca por chave só traz documento em que a sua empresa é a ") +
                       QStringLiteral("DESTINATÁRIA. Confira se a chave está correta e se a nota foi mesmo ") +
                       QStringLiteral("emitida para você.") + (Homologacao() ? avisoHomologacao() : QString()));
        return false;
    }
    if (r.cStat != 138) {
        AvisoManifesto(TextoDoRetorno(r.cStat, r.xMotivo));
        return false;
    }
    bool achou = false, incluiu = false, jaEstava = false;
    QString situacao;
    for (const dfe::DocumentoDistribuido &doc : r.documentos) {
        if (doc.chave.isEmpty())
            continue;
        achou = true;
        // Only situation 1 is stored. For another one the description is kept for the final
        // message, and the loop goes on in case the answer has more documents.
        if (doc.cSitNFe != 1) {
            situacao = dfe::textoSituacaoDFe(doc.cSitNFe);
            continue;
        }
        // Digits only for CNPJ and NSU, and committed at once, since no cursor has to move
        // together with this row.
        if (InserirLinha(doc, true, true))
            incluiu = true;
        else
            jaEstava = true;
    }
    // One message for the whole answer, with the best outcome first: if one document was added and
    // another was already there, the user is told that the note was included.
    if (!achou)
        AvisoManifesto(QStringLiteral("A SEFAZ respondeu, mas não veio documento para esta chave.\r\n\r\n") +
                       QStringLiteral("Retorno: %1 - %2").arg(r.cStat).arg(r.xMotivo));
    else if (incluiu)
        AvisoManifesto(QStringLiteral("Nota localizada e incluída na lista de manifestação."));
    else if (jaEstava)
        AvisoManifesto(QStringLiteral("Nota localizada. Ela JÁ ESTAVA na lista — procure pela chave digitada."));
    else
        AvisoManifesto(QStringLiteral("Nota localizada, mas a situação dela na SEFAZ é ") + situacao + QStringLiteral(".") +
                       QStringLiteral("\r\n\r\n") + QStringLiteral("Nota que não está autorizada não entra na lista de manifestação."));
    return incluiu;
}

// The letter stored in SITUACAO, matching RotuloSituacao. A value outside the four cases gives an
// empty text, which EnviarManifestacao refuses before contacting the authority.
QString TManifesto::LetraDe(dfe::Manifestacao tipo)
{
    switch (tipo) {
    case dfe::Manifestacao::Confirmacao: return QStringLiteral("M");
    case dfe::Manifestacao::Ciencia: return QStringLiteral("A");
    case dfe::Manifestacao::Desconhecimento: return QStringLiteral("D");
    case dfe::Manifestacao::NaoRealizada: return QStringLiteral("N");
    }
    return {};
}

// Text for the log. A missing row or a failed read gives a fixed phrase instead of an exception,
// so describing the note cannot stop the manifestation.
QString TManifesto::DescricaoNota(int codigo) const
{
    if (codigo <= 0)
        return QStringLiteral("(nenhuma nota selecionada)");
    try {
        db::Query q(d_.Conexao, &d_.Conexao.reading());
        q.exec(QStringLiteral("SELECT NUMERO, NOME, CHAVE, NSU FROM NFE_MANIFESTO WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}});
        if (!q.next())
            return QStringLiteral("(nenhuma nota selecionada)");
        return QStringLiteral("nota %1 | %2 | chave %3 | NSU %4")
            .arg(q.field(0).asString().trimmed(), q.field(1).asString().trimmed(), q.field(2).asString().trimmed(),
                 q.field(3).asString().trimmed());
    } catch (const std::exception &) {
        return QStringLiteral("(nao foi possivel descrever a nota)");
    }
}

// Commits at once. If it throws, the rollback is left to the caller, as EnviarManifestacao does
// between its attempts.
void TManifesto::GravarSituacao(int codigo, const QString &letra)
{
    d_.Conexao.execute(QStringLiteral("UPDATE NFE_MANIFESTO SET SITUACAO = :S WHERE CODIGO = :C"),
                       {{QStringLiteral("S"), letra}, {QStringLiteral("C"), codigo}});
    d_.Conexao.commit();
}

// Builds the event, sends it, and writes the letter only after the authority accepts. True means
// accepted by SEFAZ, even when the local write failed, so the caller must not read it as proof
// that SITUACAO changed. False means the letter was not written.
bool TManifesto::EnviarManifestacao(int codigo, const QString &chaveTexto, const QString &cnpjTexto, dfe::Manifestacao tipo)
{
    const QString letra = LetraDe(tipo);
    if (letra.isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Tipo de manifestacao nao suportado."));
        return false;
    }
    const QString descricao = DescricaoNota(codigo);
    TLog::Passo(kLog, QStringLiteral("preparando a manifestacao"), descricao);
    const QString chave = LimparDocumento(chaveTexto).trimmed();
    const QString cnpj = LimparDocumento(cnpjTexto).trimmed();
    dfe::EventoNFe ev;
    // Building the event has its own handler, so the user can tell data that could not form an
    // event from a failure while sending it.
    try {
        ev = dfe::eventoManifestacao(chave, cnpj, tipo, s_.Ambiente(), QDateTime::currentDateTime());
    } catch (const std::exception &e) {
        TLog::Erro(kLog, QStringLiteral("falha ao preparar o envio"), QStringLiteral("%1 | %2").arg(QStringLiteral("Exception"), QString::fromUtf8(e.what())));
        TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Nao foi possivel preparar o envio da manifestacao:\r\n\r\n") +
                                                    QString::fromUtf8(e.what()) + QStringLiteral("\r\n\r\nNada foi registrado."));
        return false;
    }
    TLog::Passo(kLog, QStringLiteral("enviando evento de manifestacao"), QStringLiteral("%1 | chave %2").arg(letra, chave));
    dfe::RespostaSefaz r;
    try {
        r = s_.Evento(ev);
    } catch (const std::exception &e) {
        TLog::Erro(kLog, QStringLiteral("excecao ao enviar o evento"),
                   QStringLiteral("%1 | chave %2 | %3").arg(letra, chave, QString::fromUtf8(e.what())));
        TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Nao foi possivel enviar a manifestacao:\r\n\r\n") +
                                                    QString::fromUtf8(e.what()) + QStringLiteral("\r\n\r\nNada foi registrado."));
        return false;
    }
    // The batch has a status separate from the event's. Unless it is 128 there is no event result
    // to examine.
    if (r.cStatLote != 128) {
        TLog::Erro(kLog, QStringLiteral("lote do evento nao processado"), chave);
        TDialogo::Avisar(QStringLiteral("Atenção"),
                         QStringLiteral("A SEFAZ nao processou o lote do evento.\r\nNada foi registrado. Tente novamente."));
        return false;
    }
    // Without a protocol the status is forced to 0, which matches none of the accepted codes, and
    // the case ends in the rejection message below.
    const bool temResultado = !r.protocolo.isEmpty();
    const int cStat = temResultado ? r.cStat : 0;
    const QString resultado = temResultado ? QStringLiteral("%1 - %2").arg(r.cStat).arg(r.xMotivo)
                                           : QStringLiteral("a SEFAZ nao devolveu o resultado do evento");
    const QString protocolo = r.nProt;
    // The three statuses treated as registered. 136 is among them, though the event is not yet
    // linked to the note, and gets an extra warning further down.
    if (cStat == 135 || cStat == 136 || cStat == 155) {
        TLog::Info(kLog, QStringLiteral("evento aceito pela SEFAZ"),
                   QStringLiteral("%1 | %2 | %3 | protocolo %4").arg(letra, descricao, resultado, protocolo));
        // The authority has it: storing is tried twice before the user is told.
        QString falha;
        // An empty falha after the loop means the letter was stored. If the first attempt fails
        // and the second works, the text is cleared and the user sees no error.
        for (int tentativa = 0; tentativa < 2; ++tentativa) {
            try {
                GravarSituacao(codigo, letra);
                falha.clear();
                break;
            } catch (const std::exception &e) {
                // Ends the failed transaction so the second attempt starts from a clean one.
                d_.Conexao.rollback();
                falha = QString::fromUtf8(e.what());
            }
        }
        if (falha.isEmpty()) {
            TLog::Info(kLog, QStringLiteral("situacao gravada no sistema"), QStringLiteral("SITUACAO=%1 | protocolo %2").arg(letra, protocolo));
        } else {
            TLog::Erro(kLog, QStringLiteral("SEFAZ ACEITOU mas o sistema NAO gravou"),
                       QStringLiteral("%1 | protocolo %2 | %3 | %4").arg(descricao, protocolo, QStringLiteral("Exception"), falha));
            TDialogo::Erro(QStringLiteral("Falha"),
                           QStringLiteral("A SEFAZ registrou a manifestacao (protocolo ") + protocolo +
                               QStringLiteral("), mas o sistema nao conseguiu gravar a situacao desta nota:") + QStringLiteral("\r\n\r\n") +
                               falha + QStringLiteral("\r\n\r\n") +
                               QStringLiteral("NAO manifeste de novo - a SEFAZ vai recusar por duplicidade. ") +
                               QStringLiteral("Chame o suporte com o log de hoje."));
        }
        if (cStat == 136)
            TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Evento registrado, mas ainda NAO vinculado a NF-e na SEFAZ (cStat 136).\r\n"
                                                                       "O XML pode demorar para ficar disponivel."));
        return true;
    }
    TLog::Erro(kLog, QStringLiteral("evento REJEITADO pela SEFAZ"), QStringLiteral("%1 | %2 | %3").arg(letra, descricao, resultado));
    TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("A SEFAZ REJEITOU a manifestacao desta nota:\r\n\r\n") + resultado +
                                                    QStringLiteral("\r\n\r\n") + QStringLiteral("Chave: ") + chave);
    return false;
}

// Sets the letter 'C' when a purchase with this key exists, which moves the note to the purchases
// card and replaces the letter it had. A key that is not 44 characters long is not looked up.
bool TManifesto::MarcarSeGerouCompra(int codigo, const QString &chaveTexto)
{
    const QString chave = LimparDocumento(chaveTexto).trimmed();
    if (chave.size() != 44)
        return false;
    // FIRST 1 stops at the first match; the value is irrelevant, and a valid variant means that a
    // row was found.
    const bool existe = d_.Conexao.scalar(QStringLiteral("SELECT FIRST 1 1 FROM COMPRA WHERE CHAVE = :C"), {{QStringLiteral("C"), chave}}).isValid();
    if (existe)
        GravarSituacao(codigo, QStringLiteral("C"));
    return existe;
}

// The XML stored by BaixarXml, or an empty array while there is none.
QByteArray TManifesto::XmlDaLinha(int codigo)
{
    return d_.Conexao.scalar(QStringLiteral("SELECT XML FROM NFE_MANIFESTO WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}})
        .toByteArray();
}

// Asks for the note again by key and stores its full XML in the row. Refusals and documents not
// yet released end in a message and a normal return, so a caller has to look at XmlDaLinha to know
// whether the XML arrived.
void TManifesto::BaixarXml(int codigo, const QString &chaveTexto)
{
    const QString chave = LimparDocumento(chaveTexto).trimmed();
    TLog::Passo(kLog, QStringLiteral("baixando o XML da nota"), chave);
    dfe::RespostaDistribuicao r;
    try {
        r = s_.PorChave(UFEmpresa(), LimparDocumento(CnpjEmpresa()), chave);
    } catch (const std::exception &e) {
        const int cStat = s_.UltimoCStat;
        QString motivo = s_.UltimoMotivo.trimmed();
        if (motivo.isEmpty())
            motivo = QString::fromUtf8(e.what());
        TLog::Erro(kLog, QStringLiteral("download do XML recusado"),
                   QStringLiteral("%1 | cStat %2 | %3 | %4").arg(chave).arg(cStat).arg(motivo, QString::fromUtf8(e.what())));
        // Without an answer the failure is thrown with added guidance, and the caller shows it.
        // With a status the message is shown here and the method simply returns.
        if (cStat < 1)
            throw std::runtime_error((QString::fromUtf8(e.what()) + QStringLiteral("\r\n\r\n") +
                                      QStringLiteral("A SEFAZ so disponibiliza notas com ate 90 dias de emissao.") + QStringLiteral("\r\n") +
                                      QStringLiteral("Depois de confirmada, a NF-e pode demorar um pouco para ser liberada para download no portal nacional."))
                                         .toStdString());
        AvisoManifesto(TextoDoRetorno(cStat, motivo));
        return;
    }
    if (EsperaDownloadMs > 0)
        QThread::msleep(ulong(EsperaDownloadMs));
    TLog::Info(kLog, QStringLiteral("resposta do download"),
               QStringLiteral("cStat %1 (%2) | documentos %3 | chave %4").arg(r.cStat).arg(r.xMotivo).arg(r.documentos.size()).arg(chave));
    if (r.cStat == 137) {
        AvisoManifesto(QStringLiteral("O XML completo desta nota ainda NÃO está disponível na SEFAZ.\r\n\r\nManifeste a CIÊNCIA da operação (F4) "
                                      "e tente de novo em alguns minutos."));
        return;
    }
    if (r.cStat != 138) {
        AvisoManifesto(QStringLiteral("Não foi possível baixar o XML desta nota.\r\n\r\n") + TextoDoRetorno(r.cStat, r.xMotivo));
        return;
    }
    bool gravou = false;
    // An answer may carry only a summary of the note, which is skipped. If more than one complete
    // document came, each would overwrite the one before it in the same row.
    for (const dfe::DocumentoDistribuido &doc : r.documentos) {
        if (!doc.completo())
            continue;
        d_.Conexao.execute(QStringLiteral("UPDATE NFE_MANIFESTO SET XML = :X WHERE CODIGO = :C"),
                           {{QStringLiteral("X"), QString::fromUtf8(doc.xml)}, {QStringLiteral("C"), codigo}});
        d_.Conexao.commit();
        gravou = true;
    }
    // Status 138 alone does not mean the full note came, so this is decided by what was stored.
    if (!gravou) {
        TLog::Aviso(kLog, QStringLiteral("lote sem a NF-e completa"),
                    QStringLiteral("%1 | %2 documento(s), nenhum procNFe").arg(chave).arg(r.documentos.size()));
        AvisoManifesto(QStringLiteral("A SEFAZ respondeu, mas ainda não liberou o XML completo desta nota.\r\n\r\nManifeste a CIÊNCIA da "
                                      "operação (F4) e tente de novo em alguns minutos."));
    }
}

} // namespace manifesto
