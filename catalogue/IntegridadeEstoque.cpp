/*
 * Compares the stored balance of products with the sum of their movements, and corrects whichever
 * side the user chooses. The SQL builders at the top put both figures side by side; Divergencias
 * and the classes below read from them. TRecalculoSaldo rewrites the balance from the movements,
 * TRegularizacao posts adjustments so that the movements explain the balance, TZeraNegativo brings
 * negative sums to zero, and TEstoqueAvariado moves units out of the damaged stock. Writes go
 * through mov_.Executar, whose function may run more than once after an update conflict, so each
 * run has to start from fresh values.
 */
#include "catalogue/IntegridadeEstoque.h"

#include "catalogue/DMEstoque.h"
#include "catalogue/RazaoEstoque.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"

#include <QStringList>

using db::Decimal;

namespace estoque {

namespace {

const QString ContextoLog = QStringLiteral("Produtos");

// The six fiscal sources: a closed fiscal purchase, fiscal adjustments, an authorised,
// duplicate or contingency NFC-e, and a transmitted, duplicate or contingency NF-e by its
// CFOP's direction.
struct RamoFiscal {
    // Pieces of SQL for one source: its tables, its filter, the column with the product's code,
    // and the quantities in and out. The literal "0" marks the direction a source does not have.
    const char *fonte, *condicao, *produto, *entrada, *saida;
};
const RamoFiscal RamosFiscais[] = {
    {"COMPRA_ITENS ci JOIN COMPRA co ON co.ID = ci.FK_COMPRA", "co.STATUS = 'F' AND co.EHFISCAL = 'S' AND ci.BLOQUEADO IS NULL",
     "ci.FK_PRODUTO", "ci.QTD", "0"},
    {"ACERTA_ESTOQUE ae", "ae.E_S = 'S' AND ae.QTD_F > 0", "ae.FKPRODUTO", "0", "ae.QTD_F"},
    {"ACERTA_ESTOQUE ae", "ae.E_S = 'E' AND ae.QTD_F > 0", "ae.FKPRODUTO", "ae.QTD_F", "0"},
    {"NFCE_DETALHE nfcd JOIN NFCE_MASTER nfcm ON nfcm.CODIGO = nfcd.FKVENDA",
     "nfcm.SITUACAO IN ('T', 'D', 'O') AND nfcd.BLOQUEADO IS NULL", "nfcd.ID_PRODUTO", "0", "nfcd.QTD"},
    {"NFE_DETALHE nfd JOIN NFE_MASTER nfm ON nfm.CODIGO = nfd.FKNFE JOIN CFOP ON CFOP.CODIGO = nfd.CFOP",
     "nfm.SITUACAO IN ('2', '4', '7') AND CFOP.TIPO = 'S' AND nfd.BLOQUEADO IS NULL", "nfd.ID_PRODUTO", "0", "nfd.QTD"},
    {"NFE_DETALHE nfd JOIN NFE_MASTER nfm ON nfm.CODIGO = nfd.FKNFE JOIN CFOP ON CFOP.CODIGO = nfd.CFOP",
     "nfm.SITUACAO IN ('2', '4', '7') AND CFOP.TIPO = 'E' AND nfd.BLOQUEADO IS NULL", "nfd.ID_PRODUTO", "nfd.QTD", "0"},
};

// Casts each quantity so that the branches of the UNION ALL have the same column type; a null
// quantity counts as 0. "ci.QTD" becomes CAST(COALESCE(ci.QTD, 0) AS NUMERIC(18,6)), and "0"
// becomes a plain typed zero.
QString quantidade(const char *expr)
{
    const QString e = QString::fromLatin1(expr);
    return e == QLatin1String("0") ? QStringLiteral("CAST(0 AS NUMERIC(18,6))") : QStringLiteral("CAST(COALESCE(%1, 0) AS NUMERIC(18,6))").arg(e);
}

// With porProduto, each of the six branches filters on its own product column, so one product's
// sum does not read the movements of the others. The same parameter name is used throughout, and
// the caller binds :produto once.
QString ramosFiscais(bool porProduto)
{
    QStringList ramos;
    for (const RamoFiscal &r : RamosFiscais) {
        QString cond = QString::fromLatin1(r.condicao);
        if (porProduto)
            cond += QStringLiteral(" AND %1 = :produto").arg(QLatin1String(r.produto));
        ramos << QStringLiteral("SELECT %1 AS CODIGO, %2 AS ENTRADA, %3 AS SAIDA FROM %4 WHERE %5")
                     .arg(QLatin1String(r.produto), quantidade(r.entrada), quantidade(r.saida), QLatin1String(r.fonte), cond);
    }
    return ramos.join(QStringLiteral(" UNION ALL "));
}

// The sum of one product's movements as a value inside a statement (parameter :produto).
QString somaDoProduto(bool fiscal)
{
    return QStringLiteral("(SELECT COALESCE(SUM(ENTRADA - SAIDA), 0) FROM (%1) MOV)")
        .arg(fiscal ? ramosFiscais(true) : SqlRamosMovimentoReal(true));
}

// A null column counts as zero.
Decimal dec(const db::Field &f)
{
    return f.isNull() ? Decimal() : f.asDecimal();
}

const Decimal Tolerancia = Decimal(1, 4); // 0.0001

// Every stock-keeping product with its stored balance and its movement sum: CODIGO, SALDO (the
// column `coluna`), QTDR (the sum `soma`'s column `somaColuna`, 0 without movements). The
// products and the grouped movements are put together in one grouping, read once each: joining
// PRODUTO to the grouped movements makes the engine sum each product's movements apart, one
// index probe per source and product.
QString saldosEMovimentos(const QString &coluna, const QString &soma, const QString &somaColuna)
{
    // Product 7 with balance 10 and movement sum 8 enters as the rows (10, 0, TEM 1) and (0, 8,
    // TEM 0) and leaves as SALDO 10, QTDR 8. A code that comes from the movements alone has
    // MAX(TEM) = 0 and is dropped, which removes products that keep no balance of their own.
    return QStringLiteral("SELECT CODIGO, SUM(SALDO) AS SALDO, SUM(QTDR) AS QTDR FROM ("
                          "SELECT p.CODIGO, CAST(COALESCE(p.%1, 0) AS NUMERIC(18,6)) AS SALDO, CAST(0 AS NUMERIC(18,6)) AS QTDR, 1 AS TEM "
                          "FROM PRODUTO p WHERE %2 "
                          "UNION ALL SELECT CODIGO, CAST(0 AS NUMERIC(18,6)), CAST(%3 AS NUMERIC(18,6)), 0 FROM (%4) MOV"
                          ") SM GROUP BY CODIGO HAVING MAX(TEM) = 1")
        .arg(coluna, CondicaoTemSaldo(), somaColuna, soma);
}

} // namespace

QString SqlMovimentosBase()
{
    return SqlMovimentoReal(false);
}

// A composed product has no balance unless it is also manufactured: COMPOSICAO 'S' with FABRICADO
// null is left out, 'S' with 'S' is kept. A null COMPOSICAO counts as 'N', so a plain product is
// kept.
QString CondicaoTemSaldo(const QString &p)
{
    return QStringLiteral("((COALESCE(%1.COMPOSICAO, 'N') <> 'S') OR (COALESCE(%1.FABRICADO, 'N') = 'S'))").arg(p);
}

// DIFERENCA is the balance less the movements: 10 stored against a sum of 8 gives 2, and 3 against
// 5 gives -2. The classes below depend on that sign. A difference of exactly 0.0001 is not listed.
QString SqlDivergencia()
{
    // The description is read only for the rows listed.
    return QStringLiteral("SELECT m.CODIGO, (SELECT d.DESCRICAO FROM PRODUTO d WHERE d.CODIGO = m.CODIGO) AS DESCRICAO, m.SALDO, "
                          "m.QTDR AS MOVIMENTO, m.SALDO - m.QTDR AS DIFERENCA FROM (")
        + saldosEMovimentos(QStringLiteral("QTD_ATUAL"), SqlMovimentosBase(), QStringLiteral("QTDR"))
        + QStringLiteral(") m WHERE ABS(m.SALDO - m.QTDR) > 0.0001");
}

// To be appended to SqlDivergencia, whose alias m it uses. Without porCodigo the largest
// differences come first, whatever their sign, and the code settles ties.
QString OrdemDivergencia(bool porCodigo)
{
    return porCodigo ? QStringLiteral(" ORDER BY m.CODIGO") : QStringLiteral(" ORDER BY ABS(m.SALDO - m.QTDR) DESC, m.CODIGO");
}

// Returns one row per product that has fiscal movements and none for the others. Its sum column is
// called SALDO, not QTDR, which is why Executar passes that name to saldosEMovimentos.
QString SqlMovimentoFiscal(bool porProduto)
{
    QString sql = QStringLiteral("SELECT CODIGO, COALESCE(SUM(ENTRADA - SAIDA), 0) AS SALDO FROM (") + ramosFiscais(porProduto)
        + QStringLiteral(") MOV GROUP BY CODIGO");
    return porProduto ? sql + QStringLiteral(" ORDER BY 2") : sql;
}

// Given a transaction, the sum is read inside it; otherwise the connection's reading transaction
// serves. A product without fiscal movements yields no row, which gives zero.
Decimal MovimentoFiscal(db::Connection &c, int produto, db::Transaction *tx)
{
    db::Query q(c, tx ? tx : &c.reading());
    q.exec(SqlMovimentoFiscal(true), {{QStringLiteral("produto"), produto}});
    return q.next() ? q.field(1).asDecimal() : Decimal();
}

// The fields are read by position and follow the SELECT list of SqlDivergencia.
std::vector<TDivergencia> Divergencias(db::Connection &c, bool porCodigo)
{
    db::Connection::ReadingScope leitura(c);
    db::Query q(c, &c.reading());
    q.exec(SqlDivergencia() + OrdemDivergencia(porCodigo));
    std::vector<TDivergencia> r;
    while (q.next())
        r.push_back({int(q.field(0).asInt()), q.field(1).asString().trimmed(), dec(q.field(2)), dec(q.field(3)), dec(q.field(4))});
    return r;
}

QString Tres(const Decimal &v)
{
    return Numero(v, 3, 3, false);
}

// --- recomputation ---

QString TRecalculoSaldo::Titulo() const
{
    return fiscal_ ? QStringLiteral("Estoque - Ajusta Saldo Fiscal") : QStringLiteral("Estoque - Ajusta Saldo");
}

// Leaves p.nada filled and p.pergunta empty when there is nothing to rebuild. For the fiscal
// balance it asks straight away, without counting the differences first.
TRecalculoSaldo::TPergunta TRecalculoSaldo::Pergunta()
{
    TPergunta p;
    p.titulo = QStringLiteral("Reconstruir Saldo");
    if (fiscal_) {
        p.pergunta = QStringLiteral("Esta rotina REESCREVE o saldo FISCAL de todos os produtos pela movimentação fiscal. Estoque fiscal "
                                    "lançado direto no campo, sem movimento, será perdido.\r\n\r\nConfirma?");
        return p;
    }
    try {
        int qtd = 0;
        Decimal perde, ganha;
        for (const TDivergencia &d : Divergencias(mov_.dados().Conexao)) {
            ++qtd;
            // A negative difference means the register holds less than the movements, so
            // rebuilding adds units: 3 stored against 5 counts 2 in ganha, while 10 against 8
            // counts 2 in perde.
            if (d.diferenca.isNegative())
                ganha += -d.diferenca;
            else
                perde += d.diferenca;
        }
        if (qtd == 0) {
            p.nada = QStringLiteral("Nenhum produto está divergente: o saldo de todos já confere com a movimentação. Não há o que "
                                    "reconstruir.");
            return p;
        }
        p.pergunta = QStringLiteral("%1 produto(s) vão ter o saldo REESCRITO pela movimentação.\r\n\r\nSerão REMOVIDAS %2 unidades que "
                                    "existem hoje no cadastro e não têm movimento que as sustente.\r\nSerão ACRESCENTADAS %3 unidades.\r\n\r\n"
                                    "Se o saldo do cadastro estiver CERTO (carga inicial, contagem física), cancele e use Regularizar "
                                    "Saldo: ele lança o ajuste e preserva o estoque.\r\n\r\nConfirma a reconstrução?")
                         .arg(qtd)
                         .arg(Tres(perde), Tres(ganha));
    } catch (const db::Error &e) {
        // A failed preview does not block the routine: the question is still asked, with the error
        // and without figures.
        p.pergunta = QStringLiteral("Não foi possível calcular a prévia (") + e.message()
            + QStringLiteral(").\r\n\r\nEsta rotina REESCREVE o saldo de todos os produtos pela movimentação. Confirma?");
    }
    return p;
}

std::vector<int> TRecalculoSaldo::Produtos()
{
    db::Connection &c = mov_.dados().Conexao;
    db::Connection::ReadingScope leitura(c);
    db::Query q(c, &c.reading());
    // The ascending order of the codes is needed by Executar, which walks this list side by side
    // with the divergent one.
    q.exec(QStringLiteral("SELECT p.CODIGO FROM PRODUTO p WHERE ") + CondicaoTemSaldo() + QStringLiteral(" ORDER BY p.CODIGO"));
    std::vector<int> r;
    while (q.next())
        r.push_back(int(q.field(0).asInt()));
    return r;
}

// Each product is a unit of its own, so a row is locked for one product's work and not for the
// whole run. The parameter :produto serves both the WHERE and the branches inside the sum.
void TRecalculoSaldo::Recalcular(int produto)
{
    // One statement: the balance becomes the product's sum as committed when the row is
    // locked; a sale committed meanwhile makes the unit run again on it (update conflict).
    const QString coluna = fiscal_ ? QStringLiteral("QTD_FISCAL") : QStringLiteral("QTD_ATUAL");
    const QString sql = QStringLiteral("UPDATE PRODUTO SET %1 = %2 WHERE CODIGO = :produto").arg(coluna, somaDoProduto(fiscal_));
    mov_.Executar([&](db::Transaction &tx) { mov_.comando(tx, sql).exec(sql, {{QStringLiteral("produto"), produto}}); });
}

int TRecalculoSaldo::Executar(const std::function<void(int, int)> &progresso)
{
    const std::vector<int> produtos = Produtos();
    // The products whose balance already is their sum keep it: they are only counted. The
    // others are rewritten one by one, each reading its sum again under its lock.
    std::vector<int> divergentes;
    {
        db::Connection &c = mov_.dados().Conexao;
        db::Connection::ReadingScope leitura(c);
        db::Query q(c, &c.reading());
        // Compares exactly, without the 0.0001 margin of SqlDivergencia: a difference of 0.00005
        // is not in the preview but is rewritten here.
        q.exec(QStringLiteral("SELECT m.CODIGO FROM (")
               + (fiscal_ ? saldosEMovimentos(QStringLiteral("QTD_FISCAL"), SqlMovimentoFiscal(false), QStringLiteral("SALDO"))
                          : saldosEMovimentos(QStringLiteral("QTD_ATUAL"), SqlMovimentosBase(), QStringLiteral("QTDR")))
               + QStringLiteral(") m WHERE m.SALDO <> m.QTDR ORDER BY m.CODIGO"));
        while (q.next())
            divergentes.push_back(int(q.field(0).asInt()));
    }
    int feitos = 0, reescritos = 0;
    size_t proximo = 0;
    // Both lists ascend, so one pass is enough. With products 1, 2, 3, 5 and divergent 2, 5, the
    // index waits at 2 until product 2 is rewritten, moves to 5 when product 3 comes, and stays
    // there until product 5.
    for (int produto : produtos) {
        // Also steps over a divergent code that the first list does not have, as the two lists are
        // read by separate queries; otherwise the index would stay on it and the later products
        // would not be rewritten.
        while (proximo < divergentes.size() && divergentes[proximo] < produto)
            ++proximo;
        if (proximo < divergentes.size() && divergentes[proximo] == produto) {
            Recalcular(produto);
            ++reescritos;
        }
        ++feitos;
        // Progress counts each product, rewritten or not, so it ends at the size of the list. The
        // return value counts the rewritten ones alone.
        if (progresso)
            progresso(feitos, int(produtos.size()));
    }
    TLog::Info(ContextoLog, QStringLiteral("saldo reconstruido pela movimentacao"),
               QStringLiteral("%1 | %2 produto(s), %3 reescrito(s)").arg(fiscal_ ? QStringLiteral("fiscal") : QStringLiteral("real")).arg(feitos).arg(reescritos));
    return reescritos;
}

// --- regularisation ---

std::vector<TDivergencia> TRegularizacao::Ler()
{
    return Divergencias(mov_.dados().Conexao, true);
}

// The signs lead the other way from TRecalculoSaldo::Pergunta, because here the movements follow
// the balance: 10 stored against a sum of 8 needs an entry of 2, and 3 against 5 an exit of 2.
QString TRegularizacao::Pergunta(const std::vector<TDivergencia> &linhas) const
{
    Decimal entradas, saidas;
    for (const TDivergencia &d : linhas)
        if (d.diferenca.isNegative())
            saidas += -d.diferenca;
        else
            entradas += d.diferenca;
    return QStringLiteral("%1 produto(s) com divergência.\r\n\r\nSerá lançado um ajuste de estoque para cada um, de forma que a "
                          "movimentação passe a explicar o saldo atual:\r\n  ENTRADA de %2 unidades\r\n  SAÍDA de %3 unidades\r\n\r\n"
                          "O saldo dos produtos NÃO será alterado - nenhum estoque é perdido. Use esta opção quando o saldo do cadastro "
                          "estiver CERTO.\r\n\r\nSe quem estiver certo for a movimentação, cancele e use Reconstruir Saldo pela "
                          "Movimentação.\r\n\r\nConfirma o lançamento?")
        .arg(linhas.size())
        .arg(Tres(entradas), Tres(saidas));
}

// Posts the rows it is given, with the differences they carry, all in one unit. There is no call
// to Mover, as the stored balance is the side taken as right.
QString TRegularizacao::Lancar(const std::vector<TDivergencia> &linhas)
{
    mov_.Executar([&](db::Transaction &tx) {
        for (const TDivergencia &d : linhas) {
            // Built inside the function so that a repeated run starts from a fresh row. The
            // direction goes in es, so the quantity is passed as an absolute value.
            TLinhaAcerto l;
            l.produto = d.codigo;
            l.es = d.diferenca.isNegative() ? QStringLiteral("S") : QStringLiteral("E");
            l.qtdA = d.diferenca.abs();
            l.transacao = QStringLiteral("REGULARIZACAO SALDO");
            mov_.InserirAcerto(tx, l);
        }
    });
    TLog::Info(ContextoLog, QStringLiteral("saldo regularizado"), QStringLiteral("%1 ajuste(s)").arg(linhas.size()));
    return QStringLiteral("%1 ajuste(s) lançado(s) com sucesso.\r\n\r\nA movimentação agora explica o saldo e a divergência deve estar "
                          "zerada. Confira em Estoque > Conferir Divergência de Estoque.")
        .arg(linhas.size());
}

// --- negative balances ---

std::vector<std::pair<int, Decimal>> TZeraNegativo::Negativos()
{
    db::Connection &c = mov_.dados().Conexao;
    db::Connection::ReadingScope leitura(c);
    db::Query q(c, &c.reading());
    // Chooses by the movement sum, not by the stored balance: a product with balance 4 and sum -5
    // is included, one with balance -3 and sum 2 is not. Services are left out, and a null SERVICO
    // counts as not a service.
    q.exec(QStringLiteral("SELECT m.CODIGO, m.QTDR FROM (")
           + saldosEMovimentos(QStringLiteral("QTD_ATUAL"), SqlMovimentosBase(), QStringLiteral("QTDR"))
           + QStringLiteral(") m WHERE m.QTDR < 0 AND (SELECT COALESCE(s.SERVICO, 'N') FROM PRODUTO s WHERE s.CODIGO = m.CODIGO) <> 'S' "
                            "ORDER BY m.CODIGO"));
    std::vector<std::pair<int, Decimal>> r;
    while (q.next())
        r.emplace_back(int(q.field(0).asInt()), q.field(1).asDecimal());
    return r;
}

// Brings both figures to zero. With sum -5 and balance -3 it posts an entry of 5 and moves 3 in;
// with sum -5 and balance 4 it posts the same entry and moves 4 out. Returns false when nothing
// had to be done.
bool TZeraNegativo::Zerar(int produto)
{
    bool feito = false;
    mov_.Executar([&](db::Transaction &tx) {
        // Reset on each run: a first run may have set it to true before the unit was repeated, and
        // the repeat may return early.
        feito = false;
        const TProdutoEstoque p = mov_.Travar(tx, produto);
        if (TMovimentoPorMao::SemSaldoProprio(p))
            return;
        // Read again after the lock and within the same transaction, since the list from Negativos
        // may be older than the latest movements. A sum that is no longer negative leaves the
        // product untouched.
        const Decimal soma = MovimentoReal(mov_.dados().Conexao, produto, &tx);
        if (!soma.isNegative())
            return;
        TLinhaAcerto l;
        l.produto = produto;
        l.es = QStringLiteral("E");
        l.qtdA = -soma;
        mov_.InserirAcerto(tx, l);
        // The balance goes to 0 from what it is under the lock (a relative move).
        if (!p.qtdAtual.isZero())
            mov_.Mover(tx, produto, p.qtdAtual.abs(), p.qtdAtual.isNegative() ? QStringLiteral("E") : QStringLiteral("S"),
                       QStringLiteral("R"));
        feito = true;
    });
    return feito;
}

int TZeraNegativo::Executar(const std::function<void(int, int)> &progresso)
{
    const auto negativos = Negativos();
    int feitos = 0, zerados = 0;
    // Just the code is used; Zerar works out the sum for itself. zerados can therefore end below
    // feitos.
    for (const auto &[produto, soma] : negativos) {
        if (Zerar(produto))
            ++zerados;
        ++feitos;
        if (progresso)
            progresso(feitos, int(negativos.size()));
    }
    TLog::Info(ContextoLog, QStringLiteral("estoque negativo zerado"), QStringLiteral("%1 produto(s)").arg(zerados));
    return zerados;
}

// --- damaged stock ---

std::vector<TLinhaAvariado> TEstoqueAvariado::Lista(const QString &filtro)
{
    db::Connection &c = mov_.dados().Conexao;
    db::Connection::ReadingScope leitura(c);
    db::Query q(c, &c.reading());
    QString sql = QStringLiteral("SELECT p.CODIGO, p.DESCRICAO, COALESCE(p.ESTOQUE_AVARIADO, 0) AVARIADO, COALESCE(p.QTD_ATUAL, 0) DISPONIVEL "
                                 "FROM PRODUTO p WHERE COALESCE(p.ESTOQUE_AVARIADO, 0) > 0 ");
    QVariantHash params;
    // A blank filter lists every product with damaged units. CONTAINING finds the text anywhere in
    // the description and ignores case.
    if (!filtro.trimmed().isEmpty()) {
        sql += QStringLiteral("AND p.DESCRICAO CONTAINING :FILTRO ");
        params.insert(QStringLiteral("FILTRO"), filtro.trimmed());
    }
    q.exec(sql + QStringLiteral("ORDER BY p.DESCRICAO"), params);
    std::vector<TLinhaAvariado> r;
    while (q.next())
        r.push_back({int(q.field(0).asInt()), q.field(1).asString().trimmed(), dec(q.field(2)), dec(q.field(3))});
    return r;
}

// Returns nothing when the quantity is accepted, otherwise the message to show. quantidade is
// written in both cases, so it should be used after an acceptance alone.
std::optional<TResposta> TEstoqueAvariado::Validar(const QString &texto, const Decimal &avariado, Decimal &quantidade) const
{
    QString t = texto.trimmed();
    // Both decimal marks are accepted: "2.5" is read as "2,5". A dot is thus not taken as a
    // thousands separator.
    t.replace(QLatin1Char('.'), QLatin1Char(','));
    // Text that is not a number becomes zero and is refused below together with zero and negative
    // amounts.
    quantidade = LerNumero(t).value_or(Decimal());
    if (quantidade <= Decimal())
        return TResposta::Aviso(QStringLiteral("Atenção"), QStringLiteral("Quantidade invalida."));
    // Leaves a margin of 0.0005: with 2 damaged units, 2.0005 passes and 2.0006 is refused. The
    // check in mover uses the same margin.
    if (quantidade > avariado + Decimal(5, 4))
        return TResposta::Aviso(QStringLiteral("Atenção"),
                                QStringLiteral("Quantidade maior que o saldo avariado (") + Numero(avariado, 0, 3, true) + QStringLiteral(")."));
    return std::nullopt;
}

// Takes the units out of ESTOQUE_AVARIADO and records an adjustment; recovering also adds them to
// the saleable balance. With 5 damaged units, recovering 2 leaves 3 damaged and 2 more for sale,
// while discarding 2 leaves 3 and the saleable balance as it was.
void TEstoqueAvariado::mover(int produto, const Decimal &qtd, bool recuperar)
{
    mov_.Executar([&](db::Transaction &tx) {
        // Locks the product before the damaged stock is read, so the figure checked is the one the
        // UPDATE below subtracts from.
        mov_.Travar(tx, produto);
        db::Query &q = mov_.comando(tx, QStringLiteral("SELECT COALESCE(ESTOQUE_AVARIADO, 0) FROM PRODUTO WHERE CODIGO = :P"));
        q.exec(QStringLiteral("SELECT COALESCE(ESTOQUE_AVARIADO, 0) FROM PRODUTO WHERE CODIGO = :P"), {{QStringLiteral("P"), produto}});
        const Decimal avariado = q.next() ? q.field(0).asDecimal() : Decimal();
        q.close();
        // Repeats the check of Validar, which saw the amount shown on the screen; another terminal
        // may have used part of it since. The exception leaves before anything is written.
        if (qtd > avariado + Decimal(5, 4))
            throw TRecusa(QStringLiteral("Atenção"),
                          QStringLiteral("Quantidade maior que o saldo avariado (") + Numero(avariado, 0, 3, true) + QStringLiteral(")."));
        // Subtracts from the column instead of writing a figure worked out here. The CAST gives
        // the parameter the same six decimals as the other quantities.
        const QString sql = QStringLiteral("UPDATE PRODUTO SET ESTOQUE_AVARIADO = COALESCE(ESTOQUE_AVARIADO, 0) - CAST(:Q AS NUMERIC(18,6)) "
                                           "WHERE CODIGO = :P");
        mov_.comando(tx, sql).exec(sql, {{QStringLiteral("Q"), QVariant::fromValue(qtd)}, {QStringLiteral("P"), produto}});
        TLinhaAcerto l;
        l.produto = produto;
        l.qtdF = Decimal();
        if (recuperar) {
            mov_.Mover(tx, produto, qtd, QStringLiteral("E"), QStringLiteral("R"));
            l.es = QStringLiteral("E");
            l.qtdA = qtd;
            l.transacao = QStringLiteral("RECUPERACAO AVARIA");
            l.motivo = QStringLiteral("RECUPERADO DO ESTOQUE AVARIADO PARA VENDA");
        } else {
            // The units left the saleable balance when they became damaged: the row records
            // the discard with quantity 0 and the amount in its text.
            l.es = QStringLiteral("S");
            l.transacao = QStringLiteral("PERDAS DESCARTE AVARIA");
            l.motivo = QStringLiteral("DESCARTE FISICO DE ") + Numero(qtd, 0, 3, true) + QStringLiteral(" UN DO ESTOQUE AVARIADO");
        }
        mov_.InserirAcerto(tx, l);
    });
}

void TEstoqueAvariado::Recuperar(int produto, const Decimal &qtd)
{
    mover(produto, qtd, true);
}

void TEstoqueAvariado::Descartar(int produto, const Decimal &qtd)
{
    mover(produto, qtd, false);
}

} // namespace estoque
