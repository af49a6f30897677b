/*
 * Builds two HTML reports on the product batches of one company: those expired or due within a
 * number of days, and the position of the batches whatever their date. Each report method first
 * runs the warning counts it needs, adds the ones that have text as info lines, declares the
 * columns and then runs its statement into the caller's report object. The warnings tell the
 * reader which stock the list leaves out. The incluirSemSaldo flag is read when a statement is
 * assembled, so it has to be set before the report is built.
 */
#include "catalogue/RelValidade.h"

#include "core/reports/RelatorioHtml.h"

namespace estoque {

namespace {

// Parallel to the texts of ItensHorizonte: position 0 is "15 dias" and position 5, "1 ano", is
// 365. A change to one list needs the same change in the other and in the bound of
// DiasDoHorizonte.
const int Dias[] = {15, 30, 60, 90, 180, 365};

} // namespace

QStringList ItensHorizonte()
{
    return {QStringLiteral("15 dias"), QStringLiteral("30 dias"), QStringLiteral("60 dias"), QStringLiteral("90 dias"),
            QStringLiteral("180 dias"), QStringLiteral("1 ano")};
}

int DiasDoHorizonte(int indice)
{
    return indice >= 0 && indice < 6 ? Dias[indice] : 30;
}

// Runs a statement whose first column is a count and whose only parameter is :EMP. A database
// error becomes 0, which the callers turn into an empty warning, so a failed count doesn't stop
// the report itself.
int TRelValidade::contar(const QString &sql)
{
    try {
        db::Connection::ReadingScope leitura(c_);
        db::Query q(c_, &c_.reading());
        q.exec(sql, {{QStringLiteral("EMP"), empresa_}});
        return q.next() ? int(q.field(0).asInt()) : 0;
    } catch (const db::Error &) {
        return 0; // a count that fails counts 0
    }
}

// Vencimento filters by date, so a batch without one can't appear there; this count tells the user
// how many were dropped. It looks at batches with a positive quantity even when incluirSemSaldo is
// on, and a null ATIVO counts as active.
QString TRelValidade::AvisoSemValidade()
{
    const int n = contar(QStringLiteral("SELECT COUNT(*) FROM ESTOQUE_LOTE el JOIN PRODUTO p ON p.CODIGO = el.FK_PRODUTO "
                                        "WHERE (el.ATIVO IS NULL OR el.ATIVO = 'S') AND el.DT_VALIDADE IS NULL AND COALESCE(el.QTD, 0) > 0 "
                                        "AND p.EMPRESA = :EMP"));
    return n > 0 ? QStringLiteral("Atenção: %1 lote(s) com saldo estão sem validade informada e ficaram de fora desta lista. A validade se "
                                  "informa na aba Lote / Validade do cadastro do produto.")
                       .arg(n)
                 : QString();
}

// Compares the product's own balance with the sum of its active batches. With QTD_ATUAL 10 and
// batches adding up to 7, the difference of 3 counts the product; a product with no batches
// compares with 0. The 0.001 margin keeps tiny fractions from raising the warning.
QString TRelValidade::AvisoDiferencaLotes()
{
    const int n = contar(QStringLiteral("SELECT COUNT(*) FROM PRODUTO p WHERE p.CONTROLA_LOTE = 'S' AND p.EMPRESA = :EMP AND "
                                        "ABS(COALESCE(p.QTD_ATUAL, 0) - COALESCE((SELECT SUM(el.QTD) FROM ESTOQUE_LOTE el WHERE "
                                        "el.FK_PRODUTO = p.CODIGO AND (el.ATIVO IS NULL OR el.ATIVO = 'S')), 0)) > 0.001"));
    return n > 0 ? QStringLiteral("%1 produto(s) que controlam lote têm saldo em estoque diferente da soma dos lotes - essa diferença "
                                  "entrou sem lote e não aparece aqui.")
                       .arg(n)
                 : QString();
}

// The text goes between the WHERE conditions and ORDER BY, so it needs its leading AND, its
// trailing space and the alias el used by both reports.
QString TRelValidade::filtroSaldo() const
{
    return incluirSemSaldo ? QString() : QStringLiteral("AND COALESCE(el.QTD, 0) > 0 ");
}

QString TRelValidade::SubtituloVencimento(const QDate &limite, int dias)
{
    return QStringLiteral("Vencidos + a vencer até %1 (%2 dias)").arg(limite.toString(QStringLiteral("dd/MM/yyyy"))).arg(dias);
}

// Returns the number of rows and writes `vazio` only when that number is 0; otherwise the caller's
// text stays as it was.
int TRelValidade::Vencimento(TRelatorioHtml &rel, int dias, QString &vazio)
{
    // The limit comes from this machine's date, while the situation text below uses the database's
    // CURRENT_DATE. With 30 days on 1 March, the limit is 31 March, and a batch due that day is
    // included.
    const QDate limite = QDate::currentDate().addDays(dias);
    // Both warnings are kept in variables because they serve twice: as info lines above the table
    // and inside the text for an empty result.
    const QString aviso1 = AvisoSemValidade(), aviso2 = AvisoDiferencaLotes();
    if (!aviso1.isEmpty())
        rel.AddInfo(aviso1);
    if (!aviso2.isEmpty())
        rel.AddInfo(aviso2);
    // The second argument of each column is a field name or alias in the SELECT below, so renaming
    // one side means renaming the other.
    rel.AddColuna(QStringLiteral("Validade"), QStringLiteral("DT_VALIDADE"), raCentro, QStringLiteral("data"));
    rel.AddColuna(QStringLiteral("Situação"), QStringLiteral("SITUACAO"), raCentro);
    rel.AddColuna(QStringLiteral("Cód."), QStringLiteral("CODIGO"), raCentro, QStringLiteral("inteiro"));
    rel.AddColuna(QStringLiteral("Produto"), QStringLiteral("DESCRICAO"));
    rel.AddColuna(QStringLiteral("Lote"), QStringLiteral("NUMERO_LOTE"), raCentro);
    rel.AddColuna(QStringLiteral("Un."), QStringLiteral("UNIDADE"), raCentro);
    rel.AddColuna(QStringLiteral("Qtd."), QStringLiteral("QTD"), raDireita, QStringLiteral("qtd"), true);
    rel.AddColuna(QStringLiteral("Custo R$"), QStringLiteral("CUSTO_TOTAL"), raDireita, QStringLiteral("moeda"), true);
    rel.AddColuna(QStringLiteral("Fornecedor"), QStringLiteral("FORNECEDOR"));
    // A batch dated three days ago reads "VENCIDO (3 dias)", one dated today "VENCE HOJE", and one
    // dated in five days "vence em 5 dias". The left join keeps batches without a supplier, and a
    // product without a cost gives 0. The parameters are positional: the limit first, then the
    // company, in the order the placeholders appear.
    rel.ExecutarSQL(c_,
                    QStringLiteral("SELECT el.DT_VALIDADE, CASE WHEN el.DT_VALIDADE < CURRENT_DATE THEN 'VENCIDO (' || "
                                   "CAST(CAST(CURRENT_DATE - el.DT_VALIDADE AS INTEGER) AS VARCHAR(8)) || ' dias)' WHEN el.DT_VALIDADE = "
                                   "CURRENT_DATE THEN 'VENCE HOJE' ELSE 'vence em ' || CAST(CAST(el.DT_VALIDADE - CURRENT_DATE AS INTEGER) "
                                   "AS VARCHAR(8)) || ' dias' END SITUACAO, p.CODIGO, p.DESCRICAO, el.NUMERO_LOTE, p.UNIDADE, el.QTD, "
                                   "el.QTD * COALESCE(p.PR_CUSTO, 0) CUSTO_TOTAL, COALESCE(f.RAZAO, '') FORNECEDOR FROM ESTOQUE_LOTE el "
                                   "JOIN PRODUTO p ON p.CODIGO = el.FK_PRODUTO LEFT JOIN PESSOA f ON f.CODIGO = el.FK_FORNECEDOR WHERE "
                                   "(el.ATIVO IS NULL OR el.ATIVO = 'S') AND el.DT_VALIDADE IS NOT NULL AND el.DT_VALIDADE <= :LIMITE AND "
                                   "p.EMPRESA = :EMP ")
                        + filtroSaldo() + QStringLiteral("ORDER BY el.DT_VALIDADE, p.DESCRICAO"),
                    {limite, empresa_});
    // Either warning may be empty, which would leave blank lines at the end; trimmed() removes
    // them.
    if (rel.QtdLinhas() == 0)
        vazio = (QStringLiteral("Nenhum lote vencido ou a vencer até ") + limite.toString(QStringLiteral("dd/MM/yyyy"))
                 + QStringLiteral(".\n") + aviso1 + QStringLiteral("\n") + aviso2)
                    .trimmed();
    return rel.QtdLinhas();
}

// There is no condition on the date, so batches without an expiry date are listed too and only the
// difference warning applies. Rows are grouped by product name and then by expiry, and the
// statement has a single positional parameter, the company.
int TRelValidade::Posicao(TRelatorioHtml &rel)
{
    const QString aviso2 = AvisoDiferencaLotes();
    if (!aviso2.isEmpty())
        rel.AddInfo(aviso2);
    rel.AddColuna(QStringLiteral("Cód."), QStringLiteral("CODIGO"), raCentro, QStringLiteral("inteiro"));
    rel.AddColuna(QStringLiteral("Produto"), QStringLiteral("DESCRICAO"));
    rel.AddColuna(QStringLiteral("Lote"), QStringLiteral("NUMERO_LOTE"), raCentro);
    rel.AddColuna(QStringLiteral("Fabricação"), QStringLiteral("DT_FABRICACAO"), raCentro, QStringLiteral("data"));
    rel.AddColuna(QStringLiteral("Validade"), QStringLiteral("DT_VALIDADE"), raCentro, QStringLiteral("data"));
    rel.AddColuna(QStringLiteral("Un."), QStringLiteral("UNIDADE"), raCentro);
    rel.AddColuna(QStringLiteral("Qtd."), QStringLiteral("QTD"), raDireita, QStringLiteral("qtd"), true);
    rel.AddColuna(QStringLiteral("Custo R$"), QStringLiteral("CUSTO_TOTAL"), raDireita, QStringLiteral("moeda"), true);
    rel.AddColuna(QStringLiteral("Fornecedor"), QStringLiteral("FORNECEDOR"));
    rel.ExecutarSQL(c_,
                    QStringLiteral("SELECT p.CODIGO, p.DESCRICAO, el.NUMERO_LOTE, el.DT_FABRICACAO, el.DT_VALIDADE, p.UNIDADE, el.QTD, "
                                   "el.QTD * COALESCE(p.PR_CUSTO, 0) CUSTO_TOTAL, COALESCE(f.RAZAO, '') FORNECEDOR FROM ESTOQUE_LOTE el "
                                   "JOIN PRODUTO p ON p.CODIGO = el.FK_PRODUTO LEFT JOIN PESSOA f ON f.CODIGO = el.FK_FORNECEDOR WHERE "
                                   "(el.ATIVO IS NULL OR el.ATIVO = 'S') AND p.EMPRESA = :EMP ")
                        + filtroSaldo() + QStringLiteral("ORDER BY p.DESCRICAO, el.DT_VALIDADE"),
                    {empresa_});
    return rel.QtdLinhas();
}

} // namespace estoque
