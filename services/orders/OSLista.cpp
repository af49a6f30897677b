/*
 * Turns what the user picked on the order list (period, search column, text, tab, sort) into SQL
 * with bound parameters, and gives the letters, labels and colours used to show the result.
 * MontarSentencaListaOS builds one set of conditions that both the list statement and its count
 * use, so the summary describes the same rows as the grid. The counters and board columns run
 * their own queries instead and ignore the search. Column, tab and counter indexes are positions
 * in parallel tables, so a change of order in one must be made in the others. AtualizarResumo
 * handles its own failures; database errors raised in the other queries reach the caller.
 */
#include "services/orders/OSLista.h"

#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "core/data/FiltroLista.h"
#include "platform/db/Database.h"

#include <QLocale>
#include <climits>

namespace os {

namespace {

db::Connection &conLista() { return DadosOS().Conexao; }

struct Letra {
    const char *letra;
    const char *rotulo;
    unsigned cor;
};
// Position 1, the open letter, is the fallback that letra() returns, so reordering this table
// changes how unknown letters look. The labels hold accents and are read as UTF-8.
const Letra kLetras[] = {
    {"O", "ORÇAMENTO", 0xB98900}, {"A", "EM ABERTO", 0x0D6EFD}, {"F", "CONCLUÍDA", 0x198754},
    {"I", "FATURADA", 0x9553DB},  {"C", "CANCELADA", 0x6C757D},
};

const Letra &letra(const QString &s)
{
    const QString l = LetraDaLista(s);
    for (const Letra &x : kLetras)
        if (l == QLatin1String(x.letra))
            return x;
    return kLetras[1];
}

// Indexed by the filter's column number, in the same order as kTitulos and the select list of
// Sql(). These names are concatenated into ORDER BY, which cannot take a bound parameter, so they
// must stay constants.
const char *const kCampos[QTD_COLUNAS_LISTA_OS] = {"CODIGO", "SITUACAO", "NUMERO_SERIE", "DATA_INICIO",
                                                    "DATA_TERMINO", "NOME", "DESCRICAO", "TOTAL_GERAL"};
const char *const kTitulos[QTD_COLUNAS_LISTA_OS] = {"OS", "Situação", "Nº Série", "Início", "Término", "Cliente",
                                                     "Descrição / Equipamento", "Total"};

// A LIKE pattern that fits the column: a longer parameter would make the engine refuse the
// statement, and no value of the column is longer anyway.
QString padrao(const QString &prefixo, const QString &texto, int tamanho)
{
    // Leaves room for the prefix and the closing "%". With size 50 and prefix "%", 48 characters
    // of text remain and the pattern is 50 long; with size 30 and no prefix, 29 remain.
    const int cabe = tamanho - int(prefixo.size()) - 1;
    return prefixo + (texto.size() > cabe ? texto.left(cabe) : texto) + QStringLiteral("%");
}

} // namespace

// " f " gives "F"; "" and "X" both give "A". Since the result is a letter of kLetras, letra() can
// look it up directly.
QString LetraDaLista(const QString &aSituacao)
{
    const QString l = aSituacao.trimmed().toUpper();
    for (const Letra &x : kLetras)
        if (l == QLatin1String(x.letra))
            return l;
    return QStringLiteral("A");
}

unsigned CorDaSituacao(const QString &aSituacao) { return letra(aSituacao).cor; }
QString RotuloDaSituacao(const QString &aSituacao) { return QString::fromUtf8(letra(aSituacao).rotulo); }

QStringList AbasDaListaOS()
{
    return {QStringLiteral("Todas"), QStringLiteral("Aberta"), QStringLiteral("Finalizada"), QStringLiteral("Cancelada"),
            QStringLiteral("Faturada"), QStringLiteral("Orçamentos")};
}

QString LetraDaAba(int aAba)
{
    // Same order as AbasDaListaOS and as the slots of TContadoresOS::Numeros, which is what lets a
    // card's tag serve as a tab index. An empty letter means no status condition.
    static const char *const letras[] = {"", "A", "F", "C", "I", "O"};
    return aAba >= 0 && aAba <= 5 ? QString::fromLatin1(letras[aAba]) : QString();
}

QString CampoDaColunaOS(int aIdx)
{
    // An index out of range falls back to CODIGO, so ORDER BY still names a real column.
    return aIdx >= 0 && aIdx < QTD_COLUNAS_LISTA_OS ? QString::fromLatin1(kCampos[aIdx]) : QString::fromLatin1(kCampos[0]);
}

QString TituloDaColunaOS(int aIdx)
{
    return aIdx >= 0 && aIdx < QTD_COLUNAS_LISTA_OS ? QString::fromUtf8(kTitulos[aIdx]) : QString();
}

QString PlaceholderDaBuscaOS(int aIdx)
{
    switch (aIdx) {
    case 1:
        return QStringLiteral("Situação: use as abas ou os cartões");
    case 3:
        return QStringLiteral("Início: use o período ao lado");
    case 4:
        return QStringLiteral("Término: use o período ao lado");
    default:
        return QStringLiteral("Localizar por ") + TituloDaColunaOS(aIdx) + QStringLiteral("...");
    }
}

bool TeclaAceitaNaBusca(int aIdx, const QString &aTexto)
{
    if (aTexto.isEmpty())
        return true;
    // Each character is judged alone, so pasted or composed text is refused if one of them fails:
    // for column 0 "12" passes and "1a" does not.
    for (const QChar c : aTexto) {
        const bool digito = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (aIdx == 0 && !digito)
            return false;
        if (aIdx == 7 && !digito && c != QLatin1Char(','))
            return false;
    }
    return true;
}

TSentencaListaOS MontarSentencaListaOS(const TFiltroListaOS &f)
{
    TSentencaListaOS s;
    // Both ends of the period are included. The emission period stays in force whatever column is
    // searched.
    s.Condicoes = QStringLiteral(" AND os.FK_EMPRESA = :EMPRESA AND os.DATA_EMISSAO BETWEEN :DE AND :ATE");
    s.Parametros.insert(QStringLiteral("EMPRESA"), f.Empresa);
    s.Parametros.insert(QStringLiteral("DE"), f.De);
    s.Parametros.insert(QStringLiteral("ATE"), f.Ate);
    const QString texto = f.Texto.trimmed();
    // With the prefix the text may appear anywhere in the name or description; without it the
    // value must begin with the text. The serial number search does not use it.
    const QString prefixo = f.PorParte ? QStringLiteral("%") : QString();
    switch (f.Coluna) {
    case 0:
        if (!texto.isEmpty()) {
            bool ok = false;
            qint64 n = CodigoInteiroDoFiltro(texto).toLongLong(&ok);
            // A number that cannot be an order code becomes -1, which together with "codigo>0"
            // finds nothing. For example 3000000000 exceeds INT_MAX and would otherwise be
            // narrowed to some other number; dropping the condition would list every order.
            if (!ok || n > INT_MAX)
                n = -1;
            s.Condicoes += QStringLiteral(" AND os.CODIGO = :CODIGO");
            s.Parametros.insert(QStringLiteral("CODIGO"), int(n));
        }
        break;
    case 2:
        if (!texto.isEmpty()) {
            s.Condicoes += QStringLiteral(" AND os.NUMERO_SERIE LIKE :TEXTO");
            s.Parametros.insert(QStringLiteral("TEXTO"), padrao(QString(), texto, 30));
        }
        break;
    case 3:
        // Reuses the :DE and :ATE already bound, so the order must be both emitted and started
        // within the period. Orders with no start date drop out, because BETWEEN is not true for
        // NULL.
        s.Condicoes += QStringLiteral(" AND os.DATA_INICIO BETWEEN :DE AND :ATE");
        break;
    case 4:
        s.Condicoes += QStringLiteral(" AND os.DATA_TERMINO BETWEEN :DE AND :ATE");
        break;
    case 5:
        if (!texto.isEmpty()) {
            s.Condicoes += QStringLiteral(" AND os.NOME LIKE :TEXTO");
            s.Parametros.insert(QStringLiteral("TEXTO"), padrao(prefixo, texto, 50));
        }
        break;
    case 6:
        if (!texto.isEmpty()) {
            s.Condicoes += QStringLiteral(" AND os.DESCRICAO LIKE :TEXTO");
            s.Parametros.insert(QStringLiteral("TEXTO"), padrao(prefixo, texto, 60));
        }
        break;
    case 7:
        if (!texto.isEmpty()) {
            const QString v = ValorDecimalDoFiltro(texto);
            // Text that yields no decimal value leaves the list unfiltered by total; otherwise the
            // value is a minimum, not an exact match.
            if (!v.isEmpty()) {
                s.Condicoes += QStringLiteral(" AND os.TOTAL_GERAL >= :TOTAL");
                s.Parametros.insert(QStringLiteral("TOTAL"), QVariant::fromValue(Decimal::fromString(v)));
            }
        }
        break;
    default:
        break;
    }
    const QString letraAba = LetraDaAba(f.Aba);
    if (!letraAba.isEmpty()) {
        s.Condicoes += QStringLiteral(" AND os.SITUACAO = :SITUACAO");
        s.Parametros.insert(QStringLiteral("SITUACAO"), letraAba);
    }
    // CODIGO breaks ties so that equal values keep a stable order, ascending even when the main
    // column descends: column 5 descending gives " ORDER BY os.NOME DESC, os.CODIGO".
    s.Ordem = QStringLiteral(" ORDER BY os.") + CampoDaColunaOS(f.Coluna) + (f.Descendente ? QStringLiteral(" DESC") : QStringLiteral(" ASC"))
        + (f.Coluna == 0 ? QString() : QStringLiteral(", os.CODIGO"));
    return s;
}

QString TSentencaListaOS::Sql() const
{
    // The fixed "os.codigo>0" lets every condition start with " AND".
    return QStringLiteral("select os.CODIGO, os.SITUACAO, os.NUMERO_SERIE, os.DATA_INICIO, os.DATA_TERMINO, os.NOME, os.DESCRICAO, "
                          "os.TOTAL_GERAL from os_master os where os.codigo>0")
        + Condicoes + Ordem;
}

QString TSentencaListaOS::SqlContagem() const
{
    return QStringLiteral("select count(*), sum(os.TOTAL_GERAL) from os_master os where os.codigo>0") + Condicoes;
}

bool PesquisaPorParte(int aEmpresa)
{
    return conLista()
               .scalar(QStringLiteral("SELECT PESQUISA_POR_PARTE FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), aEmpresa}})
               .toString()
               .trimmed()
               .toUpper()
        == QLatin1String("S");
}

TContadoresOS AtualizarContadores(int aEmpresa, const QDate &aDe, const QDate &aAte)
{
    TContadoresOS c;
    db::Query q(conLista());
    // Null and blank letters are counted as 'A' by the statement itself. Several groups can land
    // in the same slot, such as unknown letters in slot 1, so the loop adds instead of assigning.
    q.exec(QStringLiteral("SELECT COALESCE(NULLIF(TRIM(SITUACAO), ''), 'A'), COUNT(*) FROM OS_MASTER WHERE CODIGO > 0 AND FK_EMPRESA = :E "
                          "AND DATA_EMISSAO BETWEEN :DE AND :ATE GROUP BY 1"),
           {{QStringLiteral("E"), aEmpresa}, {QStringLiteral("DE"), aDe}, {QStringLiteral("ATE"), aAte}});
    while (q.next()) {
        const QString l = q.field(0).asString().trimmed().toUpper();
        const qint64 n = q.field(1).asInt();
        if (l == QLatin1String("F"))
            c.Numeros[2] += n;
        else if (l == QLatin1String("C"))
            c.Numeros[3] += n;
        else if (l == QLatin1String("I"))
            c.Numeros[4] += n;
        else if (l == QLatin1String("O"))
            c.Numeros[5] += n;
        else
            c.Numeros[1] += n;
    }
    // The default type is looked up only when no budget was counted.
    c.MostrarOrcamento = c.Numeros[5] != 0
        || TOSController::EspelhoInicialDoTipo(TOSController::TipoOSPadraoDaEmpresa()) == QLatin1String("O");
    return c;
}

QString TextoResumoOS(qint64 aQtd)
{
    if (aQtd == 1)
        return QStringLiteral("1 O.S no período");
    // The locale is fixed so the separator does not depend on the machine: 1234 gives "1.234 O.S
    // no período".
    QLocale br(QLocale::Portuguese, QLocale::Brazil);
    return br.toString(aQtd) + QStringLiteral(" O.S no período");
}

TResumoListaOS AtualizarResumo(const TFiltroListaOS &aFiltro)
{
    TResumoListaOS r;
    try {
        const TSentencaListaOS s = MontarSentencaListaOS(aFiltro);
        db::Query q(conLista());
        q.exec(s.SqlContagem(), s.Parametros);
        if (q.next()) {
            r.Qtd = q.field(0).asInt();
            // SUM over no rows is NULL, not zero.
            r.Total = q.field(1).isNull() ? Decimal() : q.field(1).asDecimal();
        }
        r.Texto = TextoResumoOS(r.Qtd);
        // Set last, so callers must check Ok before using the quantity or total: a failure halfway
        // can leave them partly filled.
        r.Ok = true;
    } catch (const std::exception &e) {
        const auto *x = dynamic_cast<const db::Error *>(&e);
        TLog::Erro(QStringLiteral("OS"), QStringLiteral("resumo da lista"), x ? x->message() : QString::fromUtf8(e.what()));
    }
    return r;
}

std::vector<TColunaQuadroOS> ColunasDoQuadroOS()
{
    std::vector<TColunaQuadroOS> r;
    const int tipo = TOSController::TipoOSPadraoDaEmpresa();
    db::Query q(conLista());
    // A blank ATIVO counts as active. Without COALESCE a null SITUACAO_ESPELHO would make the
    // comparison with 'O' unknown and could lose the status.
    q.exec(QStringLiteral("SELECT S.SITUACAO_ESPELHO, S.DESCRICAO FROM OS_STATUS S JOIN OS_TIPO T ON T.CODIGO = S.FK_OS_TIPO "
                          "WHERE S.FK_OS_TIPO = :T AND COALESCE(NULLIF(TRIM(S.ATIVO), ''), 'S') = 'S' "
                          "AND (COALESCE(S.SITUACAO_ESPELHO, '') <> 'O' OR COALESCE(T.INICIA_ORCAMENTO, 'N') = 'S') "
                          "ORDER BY S.ORDEM, S.CODIGO"),
           {{QStringLiteral("T"), tipo}});
    while (q.next()) {
        TColunaQuadroOS c;
        const QString l = q.field(0).asString().trimmed().toUpper();
        // An unknown letter is kept as the key although its colour falls back to that of "A".
        // Statuses sharing a letter give separate columns with the same key.
        c.Chave = l.isEmpty() ? QStringLiteral("A") : l;
        c.Titulo = q.field(1).asString().trimmed();
        c.Cor = CorDaSituacao(c.Chave);
        r.push_back(c);
    }
    return r;
}

} // namespace os
