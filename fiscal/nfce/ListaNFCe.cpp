// The NFC-e screen's list, counters and situation table.
#include "ListaNFCe.h"

namespace nfce {

namespace {
// The small registers are joined only when the search or the order reads them; the list takes their
// names from memory, so that the server reads and sorts the receipts alone.
QString juncoes(const TFiltroListaNFCe &f, bool paraOrdem)
{
    const bool pesquisa = !f.Pesquisa.trimmed().isEmpty();
    // ordem may name C, U or V even without a search, so a query that sorts must pass paraOrdem as
    // true. Counters do not sort and need the join only when the search condition names the joined
    // table. LEFT JOIN keeps the receipts that have no matching register.
    const bool usa = paraOrdem || pesquisa;
    QString j = QStringLiteral(" FROM NFCE_MASTER M ");
    if (usa && f.Idx == clCaixa)
        j += QStringLiteral("LEFT JOIN CONTAS C ON C.CODIGO = M.FK_CAIXA ");
    if (usa && f.Idx == clUsuario)
        j += QStringLiteral("LEFT JOIN USUARIOS U ON U.CODIGO = M.FK_USUARIO ");
    if (usa && f.Idx == clVendedor)
        j += QStringLiteral("LEFT JOIN VENDEDORES V ON V.CODIGO = M.FK_VENDEDOR ");
    return j;
}

// Conditions 1 to 4 of the list (company, terminal series, period, search), without the situation.
QString condicoes(const TFiltroListaNFCe &f, QVariantHash &p)
{
    // "+ 0" keeps the primary key out of the plan: the list index (company, situation, date) leads.
    QString w = QStringLiteral("WHERE M.CODIGO + 0 > 0 AND M.FKEMPRESA = :EMPRESA");
    p.insert(QStringLiteral("EMPRESA"), f.Empresa);
    // The series narrows the list only when the option is on and a local series is known; with a
    // blank series the receipts of every series are listed.
    if (f.SomenteTerminal && !f.SerieLocal.trimmed().isEmpty()) {
        w += QStringLiteral(" AND M.SERIE = :SERIE");
        p.insert(QStringLiteral("SERIE"), f.SerieLocal.trimmed());
    }
    // BETWEEN includes both ends, so a period of one day has the same date in De and Ate.
    w += QStringLiteral(" AND M.DATA_EMISSAO BETWEEN :DE AND :ATE");
    p.insert(QStringLiteral("DE"), f.De);
    p.insert(QStringLiteral("ATE"), f.Ate);
    const QString texto = f.Pesquisa.trimmed();
    if (texto.isEmpty())
        return w;
    // Both helpers bind the typed text as the parameter PESQ and never write it into the SQL; only
    // the fixed column expression goes in through arg. The CAST gives the parameter its own type,
    // so a text longer than the column can still be compared.
    auto inicio = [&](const QString &expr) {
        w += QStringLiteral(" AND %1 STARTING WITH CAST(:PESQ AS VARCHAR(100))").arg(expr);
        p.insert(QStringLiteral("PESQ"), texto);
    };
    // In Firebird CONTAINING ignores case and finds the text anywhere, while STARTING WITH is
    // case-sensitive and can use an index. Without PesquisaPorParte these columns are therefore
    // searched by their beginning.
    auto parte = [&](const QString &expr) {
        if (f.PesquisaPorParte) {
            w += QStringLiteral(" AND %1 CONTAINING CAST(:PESQ AS VARCHAR(100))").arg(expr);
            p.insert(QStringLiteral("PESQ"), texto);
        } else {
            inicio(expr);
        }
    };
    switch (f.Idx) {
    case clSerie: inicio(QStringLiteral("M.SERIE")); break;
    // The number is compared as text by its beginning: "12" finds 12, 120 and 1234, but not 312.
    case clNumero: inicio(QStringLiteral("CAST(M.NUMERO AS VARCHAR(12))")); break;
    // The typed text is ignored for the emission date, which the period already limits.
    case clEmissao: break;
    case clChave: parte(QStringLiteral("M.CHAVE")); break;
    case clProtocolo: parte(QStringLiteral("M.PROTOCOLO")); break;
    case clCpf: inicio(QStringLiteral("M.CPF_NOTA")); break;
    case clCaixa: parte(QStringLiteral("C.DESCRICAO")); break;
    case clUsuario: parte(QStringLiteral("U.LOGIN")); break;
    case clVendedor: parte(QStringLiteral("V.NOME")); break;
    // The total is a minimum, not an exact match: "25,90" becomes "25.90" and finds receipts of
    // 25.90 or more. A text that is no number throws here, before any statement runs, so callers
    // must be ready for ErroPesquisaNFCe.
    case clTotal: {
        QString t = texto;
        t.replace(QLatin1Char(','), QLatin1Char('.'));
        const auto v = db::Decimal::parse(t);
        if (!v)
            throw ErroPesquisaNFCe("Para pesquisar pelo Total digite um valor, por exemplo 25,90.");
        w += QStringLiteral(" AND M.TOTAL >= :PESQ");
        p.insert(QStringLiteral("PESQ"), QVariant::fromValue(*v));
        break;
    }
    case clPedido: parte(QStringLiteral("CAST(M.FK_VENDA AS VARCHAR(12))")); break;
    default: break;
    }
    return w;
}

// The result is pasted into the SQL, so it is made of constants only: Ordem just chooses between
// two fixed words, and whatever is not DESC, in any case and with blanks around it, sorts
// ascending.
QString ordem(const TFiltroListaNFCe &f)
{
    const QString o = f.Ordem.trimmed().compare(QStringLiteral("DESC"), Qt::CaseInsensitive) == 0 ? QStringLiteral(" DESC")
                                                                                                  : QStringLiteral(" ASC");
    switch (f.Idx) {
    case clEmissao: return QStringLiteral("M.DATA_EMISSAO") + o;
    case clChave: return QStringLiteral("M.CHAVE") + o;
    case clProtocolo: return QStringLiteral("M.PROTOCOLO") + o;
    case clCpf: return QStringLiteral("M.CPF_NOTA") + o;
    case clCaixa: return QStringLiteral("C.DESCRICAO") + o;
    // The direction applies only to the last column. With DESC the series still go up, and the
    // logins go down inside each series; the same holds for the other orders that begin with
    // M.SERIE.
    case clUsuario: return QStringLiteral("M.SERIE, U.LOGIN") + o;
    case clVendedor: return QStringLiteral("M.SERIE, V.NOME") + o;
    case clTotal: return QStringLiteral("M.SERIE, M.TOTAL") + o;
    case clPedido: return QStringLiteral("M.SERIE, M.FK_VENDA") + o;
    default: return QStringLiteral("M.SERIE, M.NUMERO") + o;
    }
}
} // namespace

// The position in this table is the index of the counters in MontarConsultaContadores,
// TCursorListaNFCe and ContarSituacoesNFCe. Moving an entry moves its counter, and adding one
// means changing the arrays and loops fixed at eight.
const std::array<TSituacaoNFCe, 8> &SituacoesNFCe()
{
    static const std::array<TSituacaoNFCe, 8> t{{
        {QLatin1Char('T'), QStringLiteral("TRANSMITIDOS"), QStringLiteral("Autorizadas pela Sefaz"),
         QStringLiteral("nota transmitida"), QStringLiteral("notas transmitidas"), QStringLiteral("#198754")},
        {QLatin1Char('D'), QStringLiteral("DUPLICIDADE"), QStringLiteral("A Sefaz já tinha esta nota: recupere a chave"),
         QStringLiteral("nota em duplicidade"), QStringLiteral("notas em duplicidade"), QStringLiteral("#DC3545")},
        {QLatin1Char('I'), QStringLiteral("INUTILIZADOS"), QStringLiteral("Faixas de número que nunca viraram nota"),
         QStringLiteral("nota inutilizada"), QStringLiteral("notas inutilizadas"), QStringLiteral("#6C757D")},
        {QLatin1Char('G'), QStringLiteral("GRAVADOS"), QStringLiteral("Gravadas e ainda NÃO transmitidas"),
         QStringLiteral("nota gravada sem transmitir"), QStringLiteral("notas gravadas sem transmitir"), QStringLiteral("#B98900")},
        {QLatin1Char('O'), QStringLiteral("CONTINGÊNCIA"), QStringLiteral("Emitidas off-line, esperando retransmissão"),
         QStringLiteral("nota em contingência"), QStringLiteral("notas em contingência"), QStringLiteral("#0D6EFD")},
        {QLatin1Char('R'), QStringLiteral("REJEITADAS"), QStringLiteral("Recusadas pela Sefaz: exigem ação"),
         QStringLiteral("nota rejeitada"), QStringLiteral("notas rejeitadas"), QStringLiteral("#DC3545")},
        {QLatin1Char('C'), QStringLiteral("CANCELADOS"), QStringLiteral("Canceladas por evento"),
         QStringLiteral("nota cancelada"), QStringLiteral("notas canceladas"), QStringLiteral("#6C757D")},
        {QLatin1Char('X'), QStringLiteral("DENEGADO"), QStringLiteral("Denegadas pela Sefaz"),
         QStringLiteral("nota denegada"), QStringLiteral("notas denegadas"), QStringLiteral("#9553DB")},
    }};
    return t;
}

int IndiceDaSituacao(QChar letra)
{
    const auto &t = SituacoesNFCe();
    for (int i = 0; i < int(t.size()); ++i)
        if (t[i].Letra == letra)
            return i;
    // An unknown letter gives 0, the same as 'T'. A caller that must tell them apart compares the
    // letter again, as Abrir does.
    return 0;
}

QString CorDaSituacao(QChar letra)
{
    for (const auto &s : SituacoesNFCe())
        if (s.Letra == letra)
            return s.Cor;
    return QStringLiteral("#6C757D");
}

// The letter is trimmed first, since padding blanks would defeat the comparisons. The relatorio
// flag changes only the label of the off-line situation.
QString RotuloDaLinha(const QString &situacao, bool relatorio)
{
    const QString s = situacao.trimmed();
    if (s == QLatin1String("T")) return QStringLiteral("TRANSMITIDO");
    if (s == QLatin1String("D")) return QStringLiteral("DUPLICIDADE");
    if (s == QLatin1String("C")) return QStringLiteral("CANCELADO");
    if (s == QLatin1String("I")) return QStringLiteral("INUTILIZADO");
    if (s == QLatin1String("G")) return QStringLiteral("GRAVADO");
    if (s == QLatin1String("O")) return relatorio ? QStringLiteral("OFF LINE") : QStringLiteral("OFF Line");
    if (s == QLatin1String("X")) return QStringLiteral("DENEGADO");
    return QString();
}

// Only 1 takes the singular: 1 with 'T' gives "1 nota transmitida no período", and 0 gives "0
// notas transmitidas no período". An unknown letter gets the words of 'T', through
// IndiceDaSituacao.
QString TextoContador(int quantidade, QChar letra)
{
    const TSituacaoNFCe &s = SituacoesNFCe()[IndiceDaSituacao(letra)];
    return QStringLiteral("%1 %2 no período").arg(quantidade).arg(quantidade == 1 ? s.Singular : s.Plural);
}

const std::array<QString, 11> &TitulosColunasLista()
{
    static const std::array<QString, 11> t{QStringLiteral("Série"), QStringLiteral("Número"), QStringLiteral("Dt.Emissão"),
                                           QStringLiteral("Chave"), QStringLiteral("Protocolo"), QStringLiteral("CPF"),
                                           QStringLiteral("Caixa"), QStringLiteral("Usuário"), QStringLiteral("Vendedor"),
                                           QStringLiteral("Total"), QStringLiteral("Nº Pedido")};
    return t;
}

// A new column starts ascending and a further click on the same one turns the order round: " ASC",
// " DESC", " ASC". The comparison is exact, leading blank included, so ordemAtual should be a text
// this function returned; ordem trims the blank when it reads it.
QString OrdemAposClique(int idxAtual, const QString &ordemAtual, int idxNovo)
{
    if (idxNovo != idxAtual)
        return QStringLiteral(" ASC");
    return ordemAtual == QLatin1String(" ASC") ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
}

// Builds the text and its parameters without touching the database. lerLinha reads the columns by
// position, so a change in the SELECT must be made there too. The last three are codes, not names,
// so the rows must be read with a TNomes.
TConsultaNFCe MontarConsultaLista(const TFiltroListaNFCe &f)
{
    TConsultaNFCe r;
    const QString w = condicoes(f, r.Parametros);
    r.Sql = QStringLiteral(
                "SELECT M.CODIGO, M.NUMERO, M.SERIE, M.MODELO, M.DATA_EMISSAO, M.CHAVE, M.PROTOCOLO, M.CPF_NOTA, M.SITUACAO, "
                "M.SUBTOTAL, M.DESCONTO, M.OUTROS, M.TOTAL, M.TRIB_FED, M.TRIB_EST, M.TRIB_MUN, M.TRIB_IMP, M.FK_VENDA, "
                "M.FKEMPRESA, M.FK_CAIXA, M.FK_VENDEDOR, M.FK_USUARIO")
        + juncoes(f, true) + w + QStringLiteral(" AND M.SITUACAO = :SITUACAO ORDER BY ") + ordem(f);
    // condicoes leaves the situation out, because the counters need the same conditions for all
    // eight; each query adds its own.
    r.Parametros.insert(QStringLiteral("SITUACAO"), QString(f.Situacao));
    return r;
}

TConsultaNFCe MontarConsultaContadores(const TFiltroListaNFCe &f)
{
    // One count per situation, each over its own range of the list index (company, situation, date):
    // a single pass grouped by situation would read every receipt of the company. The selected
    // situation's count and total come from one pass over its range.
    TConsultaNFCe r;
    // The same condition text is repeated in every subquery, so its named parameters are bound
    // once and serve them all.
    const QString w = condicoes(f, r.Parametros);
    QStringList contagens;
    int i = 0;
    for (const auto &s : SituacoesNFCe()) {
        // With 'D' selected, Q1 is taken from S and the other seven columns are subqueries. If the
        // selected letter is not in the table, all eight are subqueries and S supplies only the
        // total.
        if (s.Letra == f.Situacao)
            contagens << QStringLiteral("S.N AS Q%1").arg(i++);
        else
            contagens << QStringLiteral("(SELECT COUNT(*)") + juncoes(f, false) + w
                             + QStringLiteral(" AND M.SITUACAO = '%1') AS Q%2").arg(s.Letra).arg(i++);
    }
    // The total comes after the eight counts, as field 8, where ContarSituacoesNFCe reads it.
    contagens << QStringLiteral("S.T AS TTOTAL");
    r.Parametros.insert(QStringLiteral("SITUACAO"), QString(f.Situacao));
    // An aggregate without GROUP BY returns one row even when nothing matches, so the other
    // counters still arrive when the selected situation is empty; the sum is then NULL.
    r.Sql = QStringLiteral("SELECT ") + contagens.join(QStringLiteral(", ")) + QStringLiteral(" FROM (SELECT COUNT(*) AS N, SUM(M.TOTAL) AS T")
            + juncoes(f, false) + w + QStringLiteral(" AND M.SITUACAO = :SITUACAO) S");
    return r;
}

namespace {
// Names of the cash accounts, sellers and users, read once per list.
struct TNomes {
    QHash<int, QString> caixas, vendedores, usuarios;
    // Takes the caller's transaction, so that the names and the receipts can be read in the same
    // one.
    void ler(db::Connection &c, db::Transaction *tx)
    {
        db::Query q(c, tx);
        const struct { const char *sql; QHash<int, QString> *destino; } fontes[] = {
            {"SELECT CODIGO, DESCRICAO FROM CONTAS", &caixas},
            {"SELECT CODIGO, NOME FROM VENDEDORES", &vendedores},
            {"SELECT CODIGO, LOGIN FROM USUARIOS", &usuarios}};
        for (const auto &f : fontes) {
            q.exec(QString::fromLatin1(f.sql));
            while (q.next())
                f.destino->insert(int(q.field(0).asInt()), q.field(1).asString());
        }
    }
};

// With `nomes`, columns 19 to 21 are the codes of the cash account, seller and user; without, their names.
TLinhaNFCe lerLinha(const db::Query &q, const TNomes *nomes)
{
    TLinhaNFCe l;
    l.Codigo = int(q.field(0).asInt());
    l.Numero = int(q.field(1).asInt());
    l.Serie = q.field(2).asString();
    l.Modelo = q.field(3).asString();
    l.DataEmissao = q.field(4).asDate();
    l.Chave = q.field(5).asString();
    l.Protocolo = q.field(6).asString();
    l.CpfNota = q.field(7).asString();
    // The blanks of the column are removed here, so the rest of the program can compare the
    // situation with a single letter.
    l.Situacao = q.field(8).asString().trimmed();
    l.Subtotal = q.field(9).asDecimal();
    l.Desconto = q.field(10).asDecimal();
    l.Outros = q.field(11).asDecimal();
    l.Total = q.field(12).asDecimal();
    l.TribFed = q.field(13).asDecimal();
    l.TribEst = q.field(14).asDecimal();
    l.TribMun = q.field(15).asDecimal();
    l.TribImp = q.field(16).asDecimal();
    l.FkVenda = int(q.field(17).asInt());
    l.FkEmpresa = int(q.field(18).asInt());
    // A code that is not in the tables read gives an empty name; the row itself stays in the list.
    if (nomes) {
        l.Caixa = nomes->caixas.value(int(q.field(19).asInt()));
        l.Vendedor = nomes->vendedores.value(int(q.field(20).asInt()));
        l.Login = nomes->usuarios.value(int(q.field(21).asInt()));
    } else {
        l.Caixa = q.field(19).asString();
        l.Vendedor = q.field(20).asString();
        l.Login = q.field(21).asString();
    }
    return l;
}
} // namespace

namespace {
// The columns of a list row, in the order lerLinha reads them.
const char *const kColunasLinha[] = {"CODIGO", "NUMERO", "SERIE", "MODELO", "DATA_EMISSAO", "CHAVE", "PROTOCOLO", "CPF_NOTA",
                                     "SITUACAO", "SUBTOTAL", "DESCONTO", "OUTROS", "TOTAL", "TRIB_FED", "TRIB_EST", "TRIB_MUN",
                                     "TRIB_IMP", "FK_VENDA", "FKEMPRESA"};

// A page of the list: the rows of the codes given as "c1,c2,...," in that order, each read by its
// primary key, with the names of its cash account, seller and user. The text of the statement never
// changes (the codes are a parameter), so the server does not parse a list of hundreds of literals
// nor merge one index scan per code.
QString blocoPagina()
{
    // Built once, at the first call, and reused. The three lists must keep the same order, since
    // SELECT and INTO pair up by position.
    static const QString sql = [] {
        QStringList saidas, campos, destinos;
        for (const char *col : kColunasLinha) {
            const QString c = QString::fromLatin1(col);
            // TYPE OF COLUMN takes each output's type from the table, so a widened column needs no
            // change here.
            saidas << c + QStringLiteral(" TYPE OF COLUMN NFCE_MASTER.") + c;
            campos << QStringLiteral("M.") + c;
            destinos << c;
        }
        // The names follow the 19 columns of kColunasLinha and so land in fields 19 to 21, where
        // lerLinha expects them when it gets no TNomes.
        saidas << QStringLiteral("CAIXA TYPE OF COLUMN CONTAS.DESCRICAO") << QStringLiteral("VENDEDOR TYPE OF COLUMN VENDEDORES.NOME")
               << QStringLiteral("LOGIN TYPE OF COLUMN USUARIOS.LOGIN");
        campos << QStringLiteral("C.DESCRICAO") << QStringLiteral("V.NOME") << QStringLiteral("U.LOGIN");
        destinos << QStringLiteral("CAIXA") << QStringLiteral("VENDEDOR") << QStringLiteral("LOGIN");
        // With "12,7," the first turn finds P = 3, takes K = 12 and leaves "7,"; the second takes
        // 7 and leaves an empty text, which ends the loop. The last comma is required, for without
        // it POSITION gives 0 and the SUBSTRING length is negative. A page has at most 500 codes
        // of up to 10 digits plus a comma, 5500 characters, which fits the 8000; a larger page
        // needs a wider parameter.
        return QStringLiteral("EXECUTE BLOCK (L VARCHAR(8000) CHARACTER SET ASCII = :CODIGOS) RETURNS (")
               + saidas.join(QStringLiteral(", "))
               + QStringLiteral(") AS DECLARE P INTEGER; DECLARE K INTEGER; BEGIN "
                                "WHILE (CHAR_LENGTH(L) > 0) DO BEGIN "
                                "P = POSITION(',' IN L); "
                                "K = CAST(SUBSTRING(L FROM 1 FOR P - 1) AS INTEGER); "
                                "L = SUBSTRING(L FROM P + 1); "
                                "FOR SELECT ")
               + campos.join(QStringLiteral(", "))
               + QStringLiteral(" FROM NFCE_MASTER M LEFT JOIN CONTAS C ON C.CODIGO = M.FK_CAIXA "
                                "LEFT JOIN VENDEDORES V ON V.CODIGO = M.FK_VENDEDOR LEFT JOIN USUARIOS U ON U.CODIGO = M.FK_USUARIO "
                                "WHERE M.CODIGO = :K INTO ")
               + destinos.join(QStringLiteral(", ")) + QStringLiteral(" DO SUSPEND; END END");
    }();
    return sql;
}
} // namespace

TCursorListaNFCe::TCursorListaNFCe() = default;
TCursorListaNFCe::~TCursorListaNFCe() = default;

// Loads the codes in order, the total and the eight counters; the full rows come later, through
// Buscar. The connection is only pointed to, so it must live until Fechar or the last Buscar.
void TCursorListaNFCe::Abrir(db::Connection &c, const TFiltroListaNFCe &f)
{
    // Clears the previous run first, because total_ is added to and codigos_ appended to below.
    Fechar();
    // With an invalid date the cursor stays closed: the counters are zero and Buscar returns 0.
    if (!f.De.isValid() || !f.Ate.isValid())
        return;
    c_ = &c;
    QVariantHash p;
    const QString w = condicoes(f, p);
    const int selecionada = IndiceDaSituacao(f.Situacao);
    // IndiceDaSituacao also answers 0 for an unknown letter, so the letter is checked again. An
    // unknown one gives an empty list, and all eight situations are then counted below.
    const bool conhecida = SituacoesNFCe()[selecionada].Letra == f.Situacao;
    db::Query q(c);
    // The selected situation's rows in the list's order: their codes (the pages read the rest) and
    // totals. Only these rows are sorted and sent; each receipt of the period is read once, here or
    // by the counters below.
    if (conhecida) {
        // A copy, because the counters' statement further down uses p and has no :SITUACAO.
        QVariantHash pl = p;
        pl.insert(QStringLiteral("SITUACAO"), QString(f.Situacao));
        q.exec(QStringLiteral("SELECT M.CODIGO, M.TOTAL") + juncoes(f, true) + w + QStringLiteral(" AND M.SITUACAO = :SITUACAO ORDER BY ")
                   + ordem(f),
               pl);
        while (q.next()) {
            codigos_.push_back(int(q.field(0).asInt()));
            total_ = total_ + q.field(1).asDecimal();
        }
        // The selected situation needs no COUNT, since all its codes have just been read.
        contadores_[selecionada] = int(codigos_.size());
    }
    // The other situations' counters in one statement, each over its own range of the list index
    // (company, situation, date).
    QStringList contagens;
    // Maps each result column back to its situation. With index 2 selected, the columns stand for
    // 0, 1, 3, 4, 5, 6 and 7, so column 2 goes to contadores_[3].
    std::vector<int> indices;
    for (int i = 0; i < int(SituacoesNFCe().size()); ++i) {
        if (conhecida && i == selecionada)
            continue;
        // The letter written into the text comes from the fixed table, not from the filter.
        contagens << QStringLiteral("(SELECT COUNT(*)") + juncoes(f, false) + w
                         + QStringLiteral(" AND M.SITUACAO = '%1')").arg(SituacoesNFCe()[i].Letra);
        indices.push_back(i);
    }
    // RDB$DATABASE holds a single row, so the subqueries come back as one row of counters.
    q.exec(QStringLiteral("SELECT ") + contagens.join(QStringLiteral(", ")) + QStringLiteral(" FROM RDB$DATABASE"), p);
    if (q.next())
        for (int k = 0; k < int(indices.size()); ++k)
            contadores_[indices[k]] = int(q.field(k).asInt());
    q.close();
    // Ends the reading here instead of holding a transaction open while the user scrolls. The
    // pages are read later, so a row can show data changed after its code was listed.
    c.commit();
}

// Appends up to quantos rows to linhas, without clearing it, and returns how many were added; a
// negative quantos brings all the rest. With 1200 codes left, that means pages of 500, 500 and
// 200.
int TCursorListaNFCe::Buscar(std::vector<TLinhaNFCe> &linhas, int quantos)
{
    if (!c_ || Fim())
        return 0;
    int n = 0;
    db::Query q(*c_);
    while (!Fim() && (quantos < 0 || n < quantos)) {
        // a page of codes, read in the list's order
        const std::size_t fim = std::min(codigos_.size(), proxima_ + std::size_t(quantos < 0 ? 500 : std::min(quantos - n, 500)));
        QString lista;
        // Each code is followed by a comma, the last one too, as the block's loop requires.
        for (std::size_t i = proxima_; i < fim; ++i)
            lista += QString::number(codigos_[i]) + QLatin1Char(',');
        q.exec(blocoPagina(), {{QStringLiteral("CODIGOS"), lista}});
        while (q.next()) {
            linhas.push_back(lerLinha(q, nullptr));
            ++n;
        }
        // The position advances by codes asked for, while n counts rows received. If 50 are wanted
        // and 2 of those receipts no longer exist, the loop goes round again and asks for 2 more
        // codes.
        proxima_ = fim;
    }
    c_->commit();
    return n;
}

// Also clears the counters and the total, so whoever needs them must read them before closing. The
// connection is only let go of, not closed.
void TCursorListaNFCe::Fechar()
{
    c_ = nullptr;
    codigos_.clear();
    proxima_ = 0;
    contadores_ = {};
    total_ = db::Decimal();
}

// Reads the whole list at once, in the caller's transaction, where TCursorListaNFCe reads it by
// pages. An invalid date gives an empty list without any query.
TListaNFCe CarregarListaNFCe(db::Connection &c, const TFiltroListaNFCe &f, db::Transaction *tx)
{
    TListaNFCe lista;
    if (!f.De.isValid() || !f.Ate.isValid())
        return lista;
    const TConsultaNFCe k = MontarConsultaLista(f);
    // The names are loaded before the receipts are read, because lerLinha looks them up row by
    // row.
    TNomes nomes;
    nomes.ler(c, tx);
    db::Query q(c, tx);
    q.exec(k.Sql, k.Parametros);
    while (q.next()) {
        lista.Linhas.push_back(lerLinha(q, &nomes));
        // The total is summed from the rows themselves, so it always agrees with the lines
        // returned.
        lista.TTotal = lista.TTotal + lista.Linhas.back().Total;
    }
    return lista;
}

// The counters come in the order of SituacoesNFCe. The total is that of the situation selected in
// the filter, not of all eight, and is written only when the caller passes a pointer.
std::array<int, 8> ContarSituacoesNFCe(db::Connection &c, const TFiltroListaNFCe &f, db::Transaction *tx, db::Decimal *total)
{
    std::array<int, 8> r{};
    const TConsultaNFCe k = MontarConsultaContadores(f);
    db::Query q(c, tx);
    q.exec(k.Sql, k.Parametros);
    if (q.next()) {
        for (int i = 0; i < 8; ++i)
            r[i] = int(q.field(i).asInt());
        if (total)
            *total = q.field(8).asDecimal();
    }
    q.close();
    return r;
}

// Fills in what the list leaves out, for one row at a time; l.Codigo must already be set. If the
// receipt is not found the row stays as it was. The LEFT JOIN keeps receipts that have no
// registered customer.
void CompletarLinha(db::Connection &c, TLinhaNFCe &l)
{
    db::Query q(c);
    q.exec(QStringLiteral("SELECT M.ULTIMO_CSTAT, M.ULTIMO_XMOTIVO, M.TENTATIVAS_TRANSMISSAO, M.ULTIMA_TENTATIVA, P.RAZAO, P.EMAIL1, "
                          "P.WHATSAPP FROM NFCE_MASTER M LEFT JOIN PESSOA P ON P.CODIGO = M.ID_CLIENTE WHERE M.CODIGO = :C"),
           {{QStringLiteral("C"), l.Codigo}});
    if (q.next()) {
        // The flag keeps "no answer recorded" (NULL) apart from a status whose number is 0;
        // TemTentativas does the same for the attempts.
        l.TemCStat = !q.field(0).isNull();
        l.UltimoCStat = int(q.field(0).asInt());
        l.UltimoXMotivo = q.field(1).asString();
        l.TemTentativas = !q.field(2).isNull();
        l.Tentativas = int(q.field(2).asInt());
        l.UltimaTentativa = q.field(3).isNull() ? QDateTime() : q.field(3).asDateTime();
        l.Razao = q.field(4).asString();
        l.Email = q.field(5).asString();
        l.Whatsapp = q.field(6).asString();
    }
    q.close();
}

QString XmlDaNota(db::Connection &c, int codigo, bool cancelamento)
{
    const QVariant v = c.scalar(cancelamento ? QStringLiteral("SELECT XML_CANCELAMENTO FROM NFCE_MASTER WHERE CODIGO = :C")
                                             : QStringLiteral("SELECT XML FROM NFCE_MASTER WHERE CODIGO = :C"),
                                {{QStringLiteral("C"), codigo}});
    // NULL becomes an empty text, so the caller has a single case to test for a receipt without
    // this XML.
    return v.isNull() ? QString() : v.toString();
}

bool UsuarioPodeEditar(db::Connection &c, int usuario, const QString &menu)
{
    const QVariant v = c.scalar(QStringLiteral("SELECT FIRST 1 P.EDITAR FROM PEMISSOES P JOIN TELAS T ON T.CODIGO = P.FKTELA "
                                               "WHERE T.TELA = :MENU AND P.FKUSUARIO = :U"),
                                {{QStringLiteral("MENU"), menu}, {QStringLiteral("U"), usuario}});
    // Only "S" grants editing; a NULL or any other value refuses it.
    return v.toString().trimmed() == QLatin1String("S");
}

} // namespace nfce
