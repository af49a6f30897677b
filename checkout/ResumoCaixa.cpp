/*
 * Keeps the cash summary of one batch and one user in the table RESUMO_CAIXA, closes it with the
 * counted cash and fills the printed reports from it. Rows with FLAG 'A' hold what came in and
 * went out; a row with FLAG 'B' holds the counted cash and marks the summary as closed. ExecutaSql
 * comes first: it may rebuild the 'A' rows, then loads Linhas and SaldoDinheiro, the cached
 * balance that the closing checks rely on. Finalizar checks the count and the terminal's closing
 * type before it writes the 'B' row and the CAIXA postings in one transaction. The report methods
 * read the table again instead of using Linhas, so they show what is stored.
 */
#include "checkout/ResumoCaixa.h"

#include "checkout/TransacaoVuk.h"
#include "checkout/VendaVuk.h"
#include "core/cash/ImpressoraTerminal.h"
#include "core/data/CadastrosIniciais.h"
#include "core/data/Consulta.h"
#include "core/data/Dados.h"
#include "core/data/FuncoesDados.h"
#include "base/log/Log.h"

#include <QDir>
#include <QFileInfo>
#include "checkout/TextosVuk.h"

using db::Decimal;

namespace vuk {

namespace {

QVariant D(const Decimal &d)
{
    return QVariant::fromValue(d);
}

// A SUM over no rows, or an empty column, comes back null; it counts as 0.00 so that callers can
// add it without a test of their own.
Decimal dec(const db::Field &f)
{
    return f.isNull() ? Decimal(0, 2) : f.asDecimal();
}

// The six sources of the summary, for :U (user) and :L (batch). The sale payments carry
// their method's code, so that the closing postings find them by it and not by the label.
const char *const kSqlFontes = R"SQL(
SELECT HISTORICO, TIPO, ENTRADA, SAIDA, FPG FROM (
  SELECT CAST('ABERTURA DE CAIXA' AS VARCHAR(100)) AS HISTORICO, CAST('D' AS VARCHAR(1)) AS TIPO,
         CAST(COALESCE(SUM(M.ENTRADA), 0) AS NUMERIC(18,2)) AS ENTRADA, CAST(0 AS NUMERIC(18,2)) AS SAIDA, 0 AS FPG
    FROM CONTAS_MOVIMENTO M
   WHERE M.LOTE = :L AND M.ID_USUARIO = :U AND COALESCE(M.FKVENDA, 0) = 0 AND M.HISTORICO = 'ABERTURA DE CAIXA'
  UNION ALL
  SELECT CAST(M.HISTORICO AS VARCHAR(100)), CAST('D' AS VARCHAR(1)), CAST(SUM(M.ENTRADA) AS NUMERIC(18,2)),
         CAST(0 AS NUMERIC(18,2)), 0
    FROM CONTAS_MOVIMENTO M
   WHERE M.LOTE = :L AND M.ID_USUARIO = :U AND COALESCE(M.FKVENDA, 0) = 0 AND M.HISTORICO <> 'ABERTURA DE CAIXA'
     AND M.HISTORICO NOT STARTING WITH 'RECEBIMENTO OS' AND M.HISTORICO NOT STARTING WITH 'SINAL OS'
     AND M.HISTORICO NOT STARTING WITH 'ESTORNO'
   GROUP BY M.HISTORICO
  UNION ALL
  SELECT CAST(C.HISTORICO AS VARCHAR(100)), CAST(COALESCE(F.TIPO, 'D') AS VARCHAR(1)),
         CAST(SUM(COALESCE(C.ENTRADA, 0)) AS NUMERIC(18,2)), CAST(SUM(COALESCE(C.SAIDA, 0)) AS NUMERIC(18,2)), 0
    FROM CAIXA C LEFT JOIN FORMA_PAGAMENTO F ON F.CODIGO = C.FPG
   WHERE C.ID_SUBCAIXA = :L AND C.ID_USUARIO = :U AND C.TIPO_MOVIMENTO = 'OS'
   GROUP BY C.HISTORICO, F.TIPO
  UNION ALL
  SELECT CAST(M.HISTORICO AS VARCHAR(100)), CAST('D' AS VARCHAR(1)), CAST(0 AS NUMERIC(18,2)),
         CAST(SUM(M.SAIDA) AS NUMERIC(18,2)), 0
    FROM CONTAS_MOVIMENTO M
   WHERE M.LOTE = :L AND M.ID_USUARIO = :U AND COALESCE(M.FKVENDA, 0) = 0
     AND M.HISTORICO NOT STARTING WITH 'RECEBIMENTO OS' AND M.HISTORICO NOT STARTING WITH 'SINAL OS'
     AND M.HISTORICO NOT STARTING WITH 'ESTORNO PAGTO OS' AND M.HISTORICO NOT STARTING WITH 'ESTORNO RECEB. OS'
   GROUP BY M.HISTORICO
  UNION ALL
  SELECT CAST('REC.' || COALESCE(TRIM(P.RAZAO), '') AS VARCHAR(100)), CAST(F.TIPO AS VARCHAR(1)),
         CAST(SUM(R.VALOR_RECEBIDO) AS NUMERIC(18,2)), CAST(0 AS NUMERIC(18,2)), 0
    FROM CRRECEBIMENTO R
    LEFT JOIN CRECEBER T ON T.CODIGO = R.FKRECEBER
    LEFT JOIN PESSOA P ON P.CODIGO = T.FKCLIENTE
    LEFT JOIN FORMA_PAGAMENTO F ON F.CODIGO = R.FK_FORMA_PGTO
   WHERE R.ID_SUBCAIXA = :L AND R.FKUSUARIO = :U
   GROUP BY P.RAZAO, F.TIPO
  UNION ALL
  SELECT CAST(F.DESCRICAO AS VARCHAR(100)), CAST(F.TIPO AS VARCHAR(1)),
         CAST(SUM(P.VALOR - COALESCE(P.TROCO, 0)) AS NUMERIC(18,2)), CAST(0 AS NUMERIC(18,2)), P.ID_FORMA
    FROM (SELECT DISTINCT M.FKVENDA FROM CONTAS_MOVIMENTO M
           WHERE M.LOTE = :L AND M.ID_USUARIO = :U AND M.FKVENDA > 0) V
    JOIN VENDAS_FPG P ON P.VENDAS_MASTER = V.FKVENDA
    JOIN FORMA_PAGAMENTO F ON F.CODIGO = P.ID_FORMA
   WHERE P.VALOR > 0 AND P.SITUACAO = 'F'
   GROUP BY P.ID_FORMA, F.DESCRICAO, F.TIPO
) WHERE ENTRADA > 0 OR SAIDA > 0
)SQL";

// HISTORICO, TIPO, ENTRADA, SAIDA and FPG, the first five columns of the sources and of RESUMO_CAIXA.
TLinhaResumo linhaDe(db::Query &q)
{
    // Columns are read by position, so both SELECTs that feed this must keep the same first five
    // in the same order. The texts are trimmed because Tipo and Historico are stored again and
    // Tipo is later compared with 'D'.
    TLinhaResumo l;
    l.Historico = q.field(0).asString().trimmed();
    l.Tipo = q.field(1).asString().trimmed();
    l.Entrada = dec(q.field(2));
    l.Saida = dec(q.field(3));
    l.Fpg = int(q.field(4).asInt());
    return l;
}

// Rewinds the query first, so it yields every row wherever the cursor stood. Values are added in
// the order of Campos(), the same list that named the table's columns, which keeps each value
// under its own name.
relatorio::TTabela tabelaDe(TConsulta &q)
{
    relatorio::TTabela t(q.Campos());
    for (q.Primeiro(); !q.Fim(); q.Proximo()) {
        QVariantList linha;
        for (const QString &c : q.Campos())
            linha << q.Campo(c);
        t.adicionar(std::move(linha));
    }
    return t;
}

} // namespace

TResumoCaixa::TResumoCaixa(TDados &dados, int lote, int usuario, int tag)
    : Lote(lote), Usuario(usuario), Tag(tag), dados_(dados)
{
    // Both output steps are replaceable functions: this one sends a report to the receipt printer,
    // and the next chooses between that printer and the preview.
    ImprimirNaBobina = [](const relatorio::TRelatorio &rel) { rel.imprimirBobina(DMImpressao()); };
    // NaBobina() is asked when the report is shown, not here, so the choice follows the report
    // built last. On the receipt printer the copies are printed one by one; in the preview their
    // number is only handed over.
    Mostrar = [this](relatorio::TRelatorio &rel, int copias) {
        if (NaBobina() && ImprimirNaBobina) {
            for (int i = 0; i < copias; ++i)
                ImprimirNaBobina(rel);
            return;
        }
        rel.CopiasNaVisualizacao = copias;
        rel.visualizar(nullptr, QStringLiteral("Resumo do caixa"));
    };
}

// Movements tied to a sale are left out of the CONTAS_MOVIMENTO branches, because sales are
// counted from their payments in VENDAS_FPG, less the change: 100.00 paid with 20.00 change counts
// 80.00. The DISTINCT list of sales matters: without it a sale with two movements would count its
// payments twice. Histories of 'OS' receipts are skipped there too, since those come from CAIXA.
// FPG is 0 except on sale payments, and rows with neither a positive entry nor a positive exit are
// dropped.
std::vector<TLinhaResumo> TResumoCaixa::Fontes()
{
    std::vector<TLinhaResumo> linhas;
    db::Query q(dados_.Conexao);
    q.exec(QString::fromLatin1(kSqlFontes), {{QStringLiteral("L"), Lote}, {QStringLiteral("U"), Usuario}});
    while (q.next()) {
        linhas.push_back(linhaDe(q));
    }
    dados_.Conexao.commit();
    return linhas;
}

// Replaces the stored summary with what the sources give now. The DELETE has no FLAG condition, so
// a 'B' row goes too and the batch counts as open again; a caller that must keep a closing has to
// test CaixaFechado() first.
void TResumoCaixa::Reconstruir()
{
    const std::vector<TLinhaResumo> fontes = Fontes();
    // The DELETE and the inserts share one transaction, so a failure halfway cannot leave the
    // summary emptied or half filled.
    EmTransacaoVuk(dados_, [&](db::Transaction &tx) {
        db::Query q(dados_.Conexao, &tx);
        q.exec(QStringLiteral("DELETE FROM RESUMO_CAIXA WHERE LOTE = :L AND USUARIO = :U"),
               {{QStringLiteral("L"), Lote}, {QStringLiteral("U"), Usuario}});
        TCodigosEmSequencia codigos(dados_, QStringLiteral("RESUMO_CAIXA"), &tx);
        // Taken once, so all rows of one rebuild carry the same moment.
        const QDateTime agora = QDateTime::currentDateTime();
        // Prepared once and bound again for each row. FLAG is fixed to 'A' here; gravaLinhaB
        // writes the 'B' row.
        q.prepare(QStringLiteral("INSERT INTO RESUMO_CAIXA (CODIGO, LOTE, USUARIO, FPG, CAIXA, FKEMPRESA, DATA_HORA, FLAG, "
                                 "HISTORICO, TIPO, ENTRADA, SAIDA) VALUES (:C, :L, :U, :FPG, :CX, :E, :DH, 'A', :H, :T, :EN, :SA)"));
        for (const TLinhaResumo &l : fontes) {
            codigos.Inserir([&](int c) {
                q.bind(QStringLiteral("C"), c)
                    .bind(QStringLiteral("L"), Lote)
                    .bind(QStringLiteral("U"), Usuario)
                    .bind(QStringLiteral("FPG"), l.Fpg)
                    .bind(QStringLiteral("CX"), dados_.idCaixa)
                    .bind(QStringLiteral("E"), dados_.idEmpresa)
                    .bind(QStringLiteral("DH"), agora)
                    .bind(QStringLiteral("H"), l.Historico.left(100))
                    .bind(QStringLiteral("T"), l.Tipo.isEmpty() ? QVariant() : QVariant(l.Tipo))
                    .bind(QStringLiteral("EN"), D(l.Entrada))
                    .bind(QStringLiteral("SA"), D(l.Saida));
                q.exec();
            });
        }
    });
}

// Tag 1 rebuilds without looking at the state, tag 2 rebuilds only while there is no 'B' row, and
// other tags show what is stored. Loading the rows and the balance comes last in each case,
// because TestaDinheiro and Finalizar use SaldoDinheiro as it was last read.
void TResumoCaixa::ExecutaSql()
{
    if (Tag == 1) {
        Reconstruir();
    } else if (Tag == 2 && !CaixaFechado()) {
        Reconstruir();
        TLog::Info(QStringLiteral("Financeiro"), QStringLiteral("resumo do caixa aberto montado no Orvalen"),
                   QStringLiteral("lote %1 | usuario %2").arg(Lote).arg(Usuario));
    }
    OpenTabela();
    Dinheiro();
}

// Linhas is a copy of the table and does not follow later writes, so this is called again after
// each closing. Ordering by FLAG puts the 'B' row after the movements.
void TResumoCaixa::OpenTabela()
{
    Linhas.clear();
    db::Query q(dados_.Conexao);
    q.exec(QStringLiteral("SELECT HISTORICO, TIPO, ENTRADA, SAIDA, FPG, FLAG FROM RESUMO_CAIXA WHERE LOTE = :L AND USUARIO = :U "
                          "ORDER BY FLAG, HISTORICO"),
           {{QStringLiteral("L"), Lote}, {QStringLiteral("U"), Usuario}});
    while (q.next()) {
        TLinhaResumo l = linhaDe(q);
        l.Flag = q.field(5).asString().trimmed();
        Linhas.push_back(l);
    }
    dados_.Conexao.commit();
}

// Adds up the loaded rows of every type, not just cash; it is 0.00 when nothing is loaded.
Decimal TResumoCaixa::TotalEntrada() const
{
    Decimal s(0, 2);
    for (const TLinhaResumo &l : Linhas)
        s += l.Entrada;
    return s;
}

// Once the batch is closed this includes the counted cash, which the 'B' row stores as an exit:
// withdrawals of 30.00 and a count of 150.00 give 180.00.
Decimal TResumoCaixa::TotalSaida() const
{
    Decimal s(0, 2);
    for (const TLinhaResumo &l : Linhas)
        s += l.Saida;
    return s;
}

// The cash that should be in the till: an opening of 100.00, cash sales of 80.00 and a withdrawal
// of 30.00 give 150.00. Limiting it to FLAG 'A' keeps the counted amount out, so the result is the
// same before and after closing. With no cash rows the sum is null and the balance becomes 0.00.
Decimal TResumoCaixa::Dinheiro()
{
    const QVariant v = dados_.Conexao.scalar(
        QStringLiteral("SELECT SUM(ENTRADA) - SUM(SAIDA) FROM RESUMO_CAIXA WHERE LOTE = :L AND USUARIO = :U "
                       "AND FLAG = 'A' AND TIPO = 'D'"),
        {{QStringLiteral("L"), Lote}, {QStringLiteral("U"), Usuario}});
    dados_.Conexao.commit();
    SaldoDinheiro = v.isNull() ? Decimal(0, 2) : v.value<Decimal>();
    return SaldoDinheiro;
}

// The presence of a 'B' row is the only sign of a closed summary; its amount plays no part, so a
// closing with a count of 0.00 is still a closing.
bool TResumoCaixa::CaixaFechado()
{
    const QVariant v = dados_.Conexao.scalar(
        QStringLiteral("SELECT FIRST 1 1 FROM RESUMO_CAIXA WHERE LOTE = :L AND USUARIO = :U AND FLAG = 'B'"),
        {{QStringLiteral("L"), Lote}, {QStringLiteral("U"), Usuario}});
    dados_.Conexao.commit();
    return !v.isNull();
}

// Only 'S' turns the totals on; a null or blank option, or a missing company row, gives false.
bool TResumoCaixa::ExibeTotais()
{
    const QVariant v = dados_.Conexao.scalar(QStringLiteral("SELECT EXIBE_RESUMO_CAIXA FROM EMPRESA WHERE CODIGO = :E"),
                                             {{QStringLiteral("E"), dados_.idEmpresa}});
    dados_.Conexao.commit();
    return v.toString().trimmed() == QLatin1String("S");
}

void TResumoCaixa::TestaDinheiro(const Decimal &contado) const
{
    if (SaldoDinheiro.isZero() && !contado.isZero())
        throw TErroVuk(S("Atenção! Total em dinheiro no caixa é zero!!"));
}

// Finds this computer's terminal by name, ignoring case, and accepts only the types "0" to "3". It
// does not raise for an invalid type or a database error; callers must look at Valido, and
// Explicacao then holds the text for the user.
TTipoFechamento TResumoCaixa::ValidaTipoFechamento()
{
    TTipoFechamento t;
    QString nome = dados_.nometerminal.trimmed();
    try {
        db::Query q(dados_.Conexao);
        q.exec(QStringLiteral("SELECT FIRST 1 TIPOFECHAMENTO, MEIAFOLHA, NOME FROM VENDAS_TERMINAIS WHERE UPPER(NOME) = :N"),
               {{QStringLiteral("N"), nome.toUpper()}});
        if (q.next()) {
            t.Valor = q.field(0).asString().trimmed();
            // A row that never had the half-page option saved is a full page.
            t.MeiaFolha = q.field(1).asString().trimmed();
            if (t.MeiaFolha.isEmpty())
                t.MeiaFolha = QStringLiteral("N");
            // From here on the messages show the name as registered; when no row matches, they
            // keep the computer's own.
            nome = q.field(2).asString().trimmed();
        }
        q.close();
        dados_.Conexao.commit();
    } catch (const db::Error &e) {
        TLog::Erro(VUK, QStringLiteral("nao consegui ler o tipo de fechamento do terminal"), e.message());
        // A failed read is treated like an empty type, so Valido becomes false and the closing
        // stops instead of going on with a guess.
        t.Valor.clear();
    }
    t.Valido = t.Valor == QLatin1String("0") || t.Valor == QLatin1String("1") || t.Valor == QLatin1String("2")
               || t.Valor == QLatin1String("3");
    if (!t.Valido) {
        t.Explicacao = S("O terminal ") + nome + S(" está sem um tipo de fechamento válido")
                       + (t.Valor.isEmpty() ? S(" (o campo está vazio).") : S(" (está \"") + t.Valor + QStringLiteral("\")."))
                       + QStringLiteral("\r\n\r\n")
                       + S("Escolha o \"Tipo de Fechamento Caixa\" em Configurações > Terminais (no programa de retaguarda) "
                           "e feche o caixa de novo. Nada foi gravado.");
        TLog::Aviso(VUK, QStringLiteral("fechamento de caixa barrado antes de gravar"),
                    QStringLiteral("TIPOFECHAMENTO=\"") + t.Valor + QStringLiteral("\" terminal ") + nome);
    }
    return t;
}

// Deletes the earlier 'B' row before inserting, so closing again replaces the count instead of
// adding a second one. The count goes in as a cash exit with entry 0, which lets the report set it
// against the cash that came in. Runs in the caller's transaction, so the caller decides what is
// saved along with it.
void TResumoCaixa::gravaLinhaB(db::Transaction &tx, const Decimal &contado)
{
    db::Query q(dados_.Conexao, &tx);
    q.exec(QStringLiteral("DELETE FROM RESUMO_CAIXA WHERE LOTE = :L AND USUARIO = :U AND FLAG = 'B'"),
           {{QStringLiteral("L"), Lote}, {QStringLiteral("U"), Usuario}});
    dados_.InserirComProximoCodigo(QStringLiteral("RESUMO_CAIXA"), &tx, [&](int codigo) {
        q.exec(QStringLiteral("INSERT INTO RESUMO_CAIXA (CODIGO, LOTE, USUARIO, FPG, CAIXA, FKEMPRESA, DATA_HORA, FLAG, HISTORICO, "
                              "TIPO, ENTRADA, SAIDA) VALUES (:C, :L, :U, :FPG, :CX, :E, :DH, 'B', 'FECHAMENTO DE CAIXA', 'D', 0, :SA)"),
               {{QStringLiteral("C"), codigo},
                {QStringLiteral("L"), Lote},
                {QStringLiteral("U"), Usuario},
                {QStringLiteral("FPG"), dados_.buscafpg(QStringLiteral("D"))},
                {QStringLiteral("CX"), dados_.idCaixa},
                {QStringLiteral("E"), dados_.idEmpresa},
                {QStringLiteral("DH"), QDateTime::currentDateTime()},
                {QStringLiteral("SA"), D(contado.rounded(2))}});
    });
}

// Stores only the count: unlike Finalizar, it does not check the terminal's closing type, makes no
// CAIXA postings and leaves PodeFecharCaixa alone. The balance and the rows are read again after
// the commit so that Linhas shows the new 'B' row.
void TResumoCaixa::GravaFechamento(const Decimal &contado)
{
    TestaDinheiro(contado);
    EmTransacaoVuk(dados_, [&](db::Transaction &tx) { gravaLinhaB(tx, contado); });
    Dinheiro();
    OpenTabela();
}

// Name of the current cash account, or an empty text when the account has no row.
QString TResumoCaixa::nomeConta()
{
    const QVariant v = dados_.Conexao.scalar(QStringLiteral("SELECT DESCRICAO FROM CONTAS WHERE CODIGO = :C"),
                                             {{QStringLiteral("C"), dados_.idCaixa}});
    dados_.Conexao.commit();
    return v.toString().trimmed();
}

// Posts the summary's sale payments to CAIXA, one row per payment method, and returns how many
// were made. Only 'A' rows with FPG above 0 qualify, which leaves out openings, withdrawals and
// the counted cash, and the method's GERACR must be 'X' or 'D'. The old postings are deleted
// before anything else, so a repeated closing never doubles them, even when no group is left.
int TResumoCaixa::GeraCaixa(db::Transaction &tx)
{
    const QVariantHash lu{{QStringLiteral("L"), Lote}, {QStringLiteral("U"), Usuario}};
    db::Query q(dados_.Conexao, &tx);
    // The postings of an earlier "Finalizar" of this batch are replaced.
    q.exec(QStringLiteral("DELETE FROM CAIXA WHERE ID_SUBCAIXA = :L AND ID_USUARIO = :U AND RESUMO_CAIXA = 'S' "
                          "AND TIPO_MOVIMENTO = 'VA'"),
           lu);
    struct Grupo { int fpg; QVariant conta; Decimal entrada, saida; };
    std::vector<Grupo> grupos;
    q.exec(QStringLiteral("SELECT R.FPG, F.FKCONTADESTINO, SUM(R.ENTRADA), SUM(R.SAIDA) FROM RESUMO_CAIXA R "
                          "JOIN FORMA_PAGAMENTO F ON F.CODIGO = R.FPG "
                          "WHERE R.LOTE = :L AND R.USUARIO = :U AND R.FLAG = 'A' AND R.FPG > 0 AND F.GERACR IN ('X', 'D') "
                          "GROUP BY R.FPG, F.FKCONTADESTINO ORDER BY R.FPG"),
           lu);
    // The groups are copied out and the query closed because the same query object is prepared
    // again for the inserts.
    while (q.next())
        grupos.push_back({int(q.field(0).asInt()), q.field(1).value(), dec(q.field(2)), dec(q.field(3))});
    q.close();
    // Returning here means that a batch without such payments can be closed even if the company
    // has no sales plan set up.
    if (grupos.empty())
        return 0;
    // Raising inside the caller's transaction stops the whole closing, so the 'B' row written just
    // before is not committed alone.
    if (const QString falta = cadastros_iniciais::ConferirPonteiro(dados_, QStringLiteral("ID_PLANO_VENDA")); !falta.isEmpty())
        throw TErroVuk(falta);
    const QVariant plano = dados_.Conexao.scalar(QStringLiteral("SELECT ID_PLANO_VENDA FROM EMPRESA WHERE CODIGO = :E"),
                                                 {{QStringLiteral("E"), dados_.idEmpresa}});
    const QDateTime agora = QDateTime::currentDateTime();
    // The fixed text, the two hyphens and the timestamp take 38 of the 50 characters, leaving 12
    // for the account and user names together. Longer names push the end of the time out: with 15
    // characters of names the seconds and their colon are cut.
    const QString historico = (QStringLiteral("FECHAMENTO DO CX:") + nomeConta() + QLatin1Char('-') + dados_.vUsuario
                               + QLatin1Char('-') + agora.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")))
                                  .left(50);
    q.prepare(QStringLiteral("INSERT INTO CAIXA (CODIGO, EMISSAO, EMPRESA, TIPO_MOVIMENTO, DOC, HISTORICO, ENTRADA, SAIDA, "
                             "HORA_EMISSAO, ID_USUARIO, FKPLANO, FKCONTA, RESUMO_CAIXA, TRANSFERENCIA, FPG, FKVENDA, ID_SUBCAIXA, "
                             "DT_CADASTRO) VALUES (:C, :HOJE, :E, 'VA', :DOC, :H, :EN, :SA, :HORA, :U, :PLANO, :CONTA, 'S', 0, "
                             ":FPG, 0, :L, :HOJE)"));
    for (const Grupo &g : grupos) {
        // Each posting takes its own code from the generator. The plan and the destination account
        // are bound as null when they are missing, not as 0.
        q.bind(QStringLiteral("C"), dados_.ProximoCodigoGerador(QStringLiteral("CAIXA"), QStringLiteral("CODIGO"),
                                                              QStringLiteral("GEN_CAIXA")))
            .bind(QStringLiteral("HOJE"), agora.date())
            .bind(QStringLiteral("E"), dados_.idEmpresa)
            .bind(QStringLiteral("DOC"), QStringLiteral("CX.") + QString::number(dados_.idCaixa))
            .bind(QStringLiteral("H"), historico)
            .bind(QStringLiteral("EN"), D(g.entrada))
            .bind(QStringLiteral("SA"), D(g.saida))
            .bind(QStringLiteral("HORA"), agora.time())
            .bind(QStringLiteral("U"), Usuario)
            .bind(QStringLiteral("PLANO"), plano.isNull() ? QVariant() : QVariant(plano.toInt()))
            .bind(QStringLiteral("CONTA"), g.conta.isNull() ? QVariant() : QVariant(g.conta.toInt()))
            .bind(QStringLiteral("FPG"), g.fpg)
            .bind(QStringLiteral("L"), Lote);
        q.exec();
    }
    return int(grupos.size());
}

// Raises when count and balance contradict each other (one zero, the other not) and returns false,
// with nothing written, when the terminal's closing type is invalid. `saida`, if given, is filled
// in that case too, so the caller can show Explicacao. Run ExecutaSql or Dinheiro first, since
// both checks use the cached balance.
bool TResumoCaixa::Finalizar(const Decimal &contado, TTipoFechamento *saida)
{
    TestaDinheiro(contado);
    if (!SaldoDinheiro.isZero() && contado.isZero())
        throw TErroVuk(S("Atenção! Informe o total em dinheiro no caixa!!"));
    // Tested before the transaction because the report is chosen by this type: MontaRelatorio
    // raises on an invalid one, and the till would then be closed without a summary to print.
    const TTipoFechamento tipo = ValidaTipoFechamento();
    if (saida)
        *saida = tipo;
    if (!tipo.Valido)
        return false;
    // The count and the postings are saved together or not at all.
    EmTransacaoVuk(dados_, [&](db::Transaction &tx) {
        gravaLinhaB(tx, contado);
        GeraCaixa(tx);
    });
    // Reached only after the transaction has succeeded; an exception or an invalid type leaves the
    // flag as it was.
    PodeFecharCaixa = true;
    Dinheiro();
    OpenTabela();
    return true;
}

// Fills Periodo and NomeCaixa for the report heading, from the first to the last movement of the
// batch; a movement without a time counts as midnight. Call it before building a report, which
// otherwise prints today's date and the account number.
void TResumoCaixa::LerPeriodoDoLote()
{
    Periodo.clear();
    NomeCaixa.clear();
    try {
        db::Query q(dados_.Conexao);
        q.exec(QStringLiteral("SELECT MIN(DATA + COALESCE(HORA, TIME '00:00')), MAX(DATA + COALESCE(HORA, TIME '00:00')), "
                              "(SELECT FIRST 1 C.DESCRICAO FROM CONTAS_MOVIMENTO X JOIN CONTAS C ON C.CODIGO = X.ID_CONTA_CAIXA "
                              "  WHERE X.LOTE = :L AND X.ID_USUARIO = :U ORDER BY X.ID_CONTA_CAIXA) "
                              "FROM CONTAS_MOVIMENTO WHERE LOTE = :L AND ID_USUARIO = :U"),
               {{QStringLiteral("L"), Lote}, {QStringLiteral("U"), Usuario}});
        // The aggregate query returns a row even for a batch without movements, so the null
        // minimum is what tells that there is nothing to show.
        if (q.next() && !q.field(0).isNull()) {
            const QDateTime de = q.field(0).asDateTime(), ate = q.field(1).asDateTime();
            NomeCaixa = q.field(2).asString().trimmed();
            const QString ini = de.toString(QStringLiteral("dd/MM/yyyy HH:mm"));
            // On a single day the date is written once, as in "dd/MM/yyyy 08:10 a 18:30". A batch
            // that runs into another day shows both dates and is logged as a warning.
            if (de.date() == ate.date()) {
                Periodo = ini + QStringLiteral(" a ") + ate.toString(QStringLiteral("HH:mm"));
            } else {
                Periodo = ini + QStringLiteral(" a ") + ate.toString(QStringLiteral("dd/MM/yyyy HH:mm"));
                TLog::Aviso(VUK, QStringLiteral("resumo de caixa com mais de um dia"),
                            QStringLiteral("lote %1 | usuario %2 | %3").arg(Lote).arg(Usuario).arg(Periodo));
            }
        }
        q.close();
        dados_.Conexao.commit();
    } catch (const std::exception &e) {
        // Database errors carry their text in message(); other exceptions have only what().
        const auto *d = dynamic_cast<const db::Error *>(&e);
        TLog::Erro(VUK, QStringLiteral("periodo do lote no resumo do caixa"), d ? d->message() : QString::fromUtf8(e.what()));
        // The heading is not worth stopping a report for: the error stays in the log and the
        // report falls back to the current date.
        Periodo.clear();
    }
}

QString TResumoCaixa::PastaRelatorios() const
{
    return QDir(dados_.PastaPrograma()).filePath(QStringLiteral("Relatorio"));
}

// Hands the loaded template its data sets "resumo" and "empresa" and its variables; the names must
// match those used in the template files. It reads the stored rows, so a closing has to be saved
// before its report is built.
void TResumoCaixa::preencheRelatorio(relatorio::TRelatorio &rel, const Decimal &contado)
{
    QString msg;
    TConsulta resumo(dados_.Conexao);
    if (!CarregarResumoCaixa(0, Lote, Usuario, msg, resumo))
        throw TErroVuk(msg);
    rel.definirDados(QStringLiteral("resumo"), tabelaDe(resumo));
    db::Query q(dados_.Conexao);
    q.exec(QStringLiteral("SELECT * FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), dados_.idEmpresa}});
    rel.definirDados(QStringLiteral("empresa"), relatorio::TTabela::daConsulta(q));
    dados_.Conexao.commit();

    Decimal entD(0, 2), saiD(0, 2), entT(0, 2), saiT(0, 2);
    for (q.exec(QStringLiteral("SELECT TIPO, SUM(ENTRADA), SUM(SAIDA) FROM RESUMO_CAIXA WHERE LOTE = :L AND USUARIO = :U "
                               "GROUP BY TIPO"),
                {{QStringLiteral("L"), Lote}, {QStringLiteral("U"), Usuario}});
         q.next();) {
        // Rows without a type fall into the other group with the non-cash ones, so no amount is
        // lost from the two totals.
        if (q.field(0).asString().trimmed() == QLatin1String("D")) {
            entD += dec(q.field(1));
            saiD += dec(q.field(2));
        } else {
            entT += dec(q.field(1));
            saiT += dec(q.field(2));
        }
    }
    dados_.Conexao.commit();
    auto moeda = [](const Decimal &d) { return d.toBrazilian(2); };
    const QString usuario = NomeUsuario.isEmpty() ? dados_.vUsuario : NomeUsuario;
    rel.definirVariavel(QStringLiteral("CAIXA"), nomeConta());
    rel.definirVariavel(QStringLiteral("USUARIO"), usuario);
    rel.definirVariavel(QStringLiteral("VALOR"), moeda(contado.rounded(2)));
    rel.definirVariavel(QStringLiteral("ENTRADAD"), moeda(entD));
    rel.definirVariavel(QStringLiteral("SAIDAD"), moeda(saiD));
    // Exits minus entries, the reverse of TOTALT, because after closing the cash exits include the
    // count. With 180.00 in, 30.00 withdrawn and 150.00 counted the result is 0.00; with 145.00
    // counted it is -5.00, the cash that is short.
    rel.definirVariavel(QStringLiteral("TOTALD"), moeda(saiD - entD));
    rel.definirVariavel(QStringLiteral("ENTRADAT"), moeda(entT));
    rel.definirVariavel(QStringLiteral("SAIDAT"), moeda(saiT));
    rel.definirVariavel(QStringLiteral("TOTALT"), moeda(entT - saiT));
    rel.definirVariavel(QStringLiteral("PARAMETROS"),
                        (Periodo.isEmpty() ? S("DATA: ") + QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"))
                                           : S("PERÍODO: ") + Periodo)
                            + S(" | USUÁRIO: ") + usuario + QStringLiteral(" | CAIXA: ")
                            + (NomeCaixa.isEmpty() ? QString::number(dados_.idCaixa) : NomeCaixa));
}

// The terminal's type picks the template and its data: "0" with half page "N" loads
// RelResumoCaixaPadrao.xml, while "0" with "S" loads RelResumoCaixa_Meia.xml and asks for two
// copies. Types "1" and "2" also get the sales and products of the batch; "3" needs only the
// summary. `copias` is set here whatever the caller passed.
relatorio::TRelatorio TResumoCaixa::MontaRelatorio(const Decimal &contado, int &copias)
{
    const TTipoFechamento tipo = ValidaTipoFechamento();
    // Remembered for the output step that follows; VisualizaResumo clears it again to force the
    // preview.
    tipoRelatorio_ = tipo.Valor;
    QString sufixo;
    copias = 1;
    bool vendas = false;
    if (tipo.Valor == QLatin1String("0") && tipo.MeiaFolha == QLatin1String("N")) {
        sufixo = QStringLiteral("Padrao");
    } else if (tipo.Valor == QLatin1String("0") && tipo.MeiaFolha == QLatin1String("S")) {
        sufixo = QStringLiteral("_Meia");
        copias = 2;
    } else if (tipo.Valor == QLatin1String("1")) {
        sufixo = QStringLiteral("A4_D");
        vendas = true;
    } else if (tipo.Valor == QLatin1String("2")) {
        sufixo = QStringLiteral("80_D");
        vendas = true;
    } else if (tipo.Valor == QLatin1String("3")) {
        sufixo = QStringLiteral("80mm");
    } else {
        throw TErroVuk(S("Tipo de fechamento inválido: %1").arg(tipo.Valor));
    }
    relatorio::TRelatorio rel;
    try {
        rel.carregar(QDir(PastaRelatorios()).filePath(QStringLiteral("RelResumoCaixa") + sufixo + QStringLiteral(".xml")));
    } catch (const relatorio::ERelatorio &e) {
        // Template errors become TErroVuk, the same type the other refusals here raise, so callers
        // have one kind to handle.
        throw TErroVuk(e.mensagem());
    }
    preencheRelatorio(rel, contado);
    if (vendas) {
        db::Query q(dados_.Conexao);
        // Only sales with SITUACAO 'F' of this batch and user are listed. TOTAL is the sale's own
        // total, while TOTAL_GERAL adds up its items.
        q.exec(QStringLiteral("SELECT M.CODIGO, M.DATA_EMISSAO AS DATA, M.DESCONTO, M.ACRESCIMO, M.NOME AS RAZAO, M.TOTAL, "
                              "(SELECT COUNT(*) FROM VENDAS_DETALHE D WHERE D.FKVENDA = M.CODIGO) AS ITENS, "
                              "(SELECT SUM(D.TOTAL) FROM VENDAS_DETALHE D WHERE D.FKVENDA = M.CODIGO) AS TOTAL_GERAL "
                              "FROM VENDAS_MASTER M WHERE M.LOTE = :L AND M.FK_USUARIO = :U AND M.SITUACAO = 'F' "
                              "ORDER BY M.DATA_EMISSAO, M.CODIGO"),
               {{QStringLiteral("L"), Lote}, {QStringLiteral("U"), Usuario}});
        rel.definirDados(QStringLiteral("vendas"), relatorio::TTabela::daConsulta(q));
        dados_.Conexao.commit();
        QString msg;
        TConsulta produtos(dados_.Conexao);
        // The detailed templates need products, so a failed load stops the report; when the loader
        // gives no reason, the text points the user to the receipt-printer version.
        if (!CarregarResumoCaixa(1, Lote, Usuario, msg, produtos))
            throw TErroVuk(QStringLiteral("Erro ao executar fechamento de produtos: ")
                           + (msg.isEmpty() ? QStringLiteral("Erro interno: Fechamento sem produtos, use o da bobina!!!") : msg));
        rel.definirDados(QStringLiteral("produtos"), tabelaDe(produtos));
    }
    return rel;
}

// Uses one fixed template whatever the terminal's closing type, so it also works where that type
// is invalid. Clearing tipoRelatorio_ keeps the type of an earlier report from being taken for
// this one's.
relatorio::TRelatorio TResumoCaixa::MontaRecibo(const Decimal &contado)
{
    tipoRelatorio_.clear();
    relatorio::TRelatorio rel;
    try {
        rel.carregar(QDir(PastaRelatorios()).filePath(QStringLiteral("RelReciboCaixaBobina.xml")));
    } catch (const relatorio::ERelatorio &e) {
        throw TErroVuk(e.mensagem());
    }
    preencheRelatorio(rel, contado);
    return rel;
}

// Leaves tipoRelatorio_ as MontaRelatorio set it, so that Mostrar can choose the output by the
// terminal's type.
void TResumoCaixa::ImprimeResumo(const Decimal &contado)
{
    int copias = 1;
    relatorio::TRelatorio rel = MontaRelatorio(contado, copias);
    if (Mostrar)
        Mostrar(rel, copias);
}

void TResumoCaixa::VisualizaResumo(const Decimal &contado)
{
    int copias = 1;
    // Must run before the type is cleared, because it sets tipoRelatorio_ itself; in the other
    // order the preview request would be lost.
    relatorio::TRelatorio rel = MontaRelatorio(contado, copias);
    tipoRelatorio_.clear(); // the preview, not the receipt printer
    if (Mostrar)
        Mostrar(rel, copias);
}

} // namespace vuk
