/*
 * Moves money between accounts, reports open receivables by delay, queues collection messages, and
 * lists, sums, checks and edits the rows of the cash book (CAIXA). Changes to CAIXA run inside
 * emTransacao, while lists and reports read through the connection's reading transaction. The cash
 * book list, its totals and its counters build their conditions with the same helper, so the three
 * agree on company, account and search. An edit or a deletion first loads the row with its links
 * to other documents, passes the refusal rules, and only then writes. The refusal functions return
 * a Recusa for the screen to show; the saving and deleting functions turn it into an exception.
 */
#include "finance/Movimentos.h"

#include "base/log/Log.h"
#include "core/cash/LivroCaixa.h"
#include "core/data/Dados.h"
#include "core/data/UnidadeTrabalho.h"
#include "core/reports/RelatorioHtml.h"
#include "base/dialogo/Dialogo.h"
#include "finance/Resumos.h"
#include "finance/Titulos.h"

#include <QGuiApplication>
#include <QLocale>
#include <QTime>
#include <stdexcept>

namespace financeiro {

namespace {

// Wraps the Decimal itself for binding, so an amount does not pass through a floating point number
// on its way to the database.
QVariant decMovimentos(const Decimal &v) { return QVariant::fromValue(v); }
QString moeda(const Decimal &v) { return QStringLiteral("R$ ") + v.toBrazilian(2); }

using dados::emTransacao;

// The statement has to give an integer code first and its label second; the choices keep the order
// of the rows, so any sorting belongs in the SQL.
Escolhas escolhas(db::Connection &c, const QString &sql, const QVariantHash &p = {})
{
    Escolhas r;
    db::Query q(c, &c.reading());
    q.exec(sql, p);
    while (q.next())
        r.emplace_back(int(q.field(0).asInt()), q.field(1).asString().trimmed());
    q.close();
    return r;
}

} // namespace

// ---------------- transfer ----------------

TTransferencia::TTransferencia(TDados &dados) : d_(dados) {}

// COALESCE matters here: with a NULL TIPO the comparison with 'S' would be unknown in SQL and an
// ordinary account would drop out of the list.
Escolhas TTransferencia::ContasOrigem()
{
    return escolhas(d_.Conexao, QStringLiteral("SELECT CODIGO, DESCRICAO FROM CONTAS WHERE CODIGO >= 0 AND COALESCE(TIPO, '') <> 'S' "
                                               "ORDER BY DESCRICAO"));
}

// The same accounts less the chosen origin. Validar compares the two again, because the origin can
// change after this list was read.
Escolhas TTransferencia::ContasDestino(int origem)
{
    return escolhas(d_.Conexao,
                    QStringLiteral("SELECT CODIGO, DESCRICAO FROM CONTAS WHERE CODIGO >= 0 AND COALESCE(TIPO, '') <> 'S' AND CODIGO <> :O "
                                   "ORDER BY DESCRICAO"),
                    {{QStringLiteral("O"), origem}});
}

namespace {
// Balance of the account at the end of the day given: rows dated later are left out. The inner
// COALESCEs keep a row with one empty side in the sum, so 100 in and 30 out on two half-filled
// rows give 70; the outer one turns no rows into 0. The caller picks the transaction, which lets a
// transfer read the balance under its own lock.
Decimal saldoConta(db::Connection &c, db::Transaction *tx, int conta, const QDate &ate)
{
    db::Query q(c, tx);
    q.exec(QStringLiteral("SELECT COALESCE(SUM(COALESCE(ENTRADA, 0) - COALESCE(SAIDA, 0)), 0) FROM CAIXA WHERE FKCONTA = :C AND EMISSAO <= :D"),
           {{QStringLiteral("C"), conta}, {QStringLiteral("D"), ate}});
    const Decimal r = q.next() ? q.field(0).asDecimal() : Decimal();
    q.close();
    return r;
}
} // namespace

// Figure for display, read outside any transfer; Transferir reads the balance again inside its own
// transaction before deciding.
Decimal TTransferencia::Saldo(int conta, const QDate &ate) { return saldoConta(d_.Conexao, &d_.Conexao.reading(), conta, ate); }

// Stops at the first problem, so the order of the tests decides which message the user sees. The
// last string of each refusal names the input concerned.
std::optional<Recusa> TTransferencia::Validar(int origem, const QString &nomeOrigem, int destino, const QString &nomeDestino,
                                              const std::optional<Decimal> &valor) const
{
    const QString falta = QStringLiteral("Falta preencher");
    // An account counts as missing only when it has neither a positive code nor a name; either one
    // is enough to pass.
    if (origem <= 0 && nomeOrigem.isEmpty())
        return Recusa{falta, QStringLiteral("Selecione Conta de origem!"), QStringLiteral("Origem")};
    if (destino <= 0 && nomeDestino.isEmpty())
        return Recusa{falta, QStringLiteral("Selecione Conta de Destino!"), QStringLiteral("Destino")};
    // Names are compared as well as codes, so two different accounts with the same description,
    // ignoring outer spaces, are also refused.
    if (origem == destino || nomeOrigem.trimmed() == nomeDestino.trimmed())
        return Recusa{QStringLiteral("Atenção"), QStringLiteral("Transferência não pode ser feita pra mesma conta!"), QStringLiteral("Destino")};
    // An amount left empty and an amount of zero are separate cases with separate messages.
    if (!valor)
        return Recusa{falta, QStringLiteral("Informe o valor!"), QStringLiteral("Valor")};
    if (valor->isZero())
        return Recusa{QStringLiteral("Atenção"), QStringLiteral("Valor não pode ser zero!"), QStringLiteral("Valor")};
    if (valor->isNegative())
        return Recusa{QStringLiteral("Atenção"), QStringLiteral("Valor não pode ser negativo!"), QStringLiteral("Valor")};
    return std::nullopt;
}

// Writes the outflow and the inflow of one transfer in a single transaction and returns the code
// of the outflow row. A balance that is too low gives 0 with recusa filled, and a database failure
// is thrown. Validar is not called here, so the caller runs it first.
int TTransferencia::Transferir(int origem, int destino, const Decimal &valorEntrada, const QDate &dataEntrada,
                               std::optional<Recusa> &recusa)
{
    // Clears what an earlier call may have left, so that a filled recusa on return belongs to this
    // call.
    recusa.reset();
    // Rounded before the balance test, so the amount compared is the amount written: 10.004 is
    // tested and stored as 10.00.
    const Decimal valor = valorEntrada.rounded(2);
    const QDate data = dataEntrada.isValid() ? dataEntrada : QDate::currentDate();
    // The loop has no limit in its header: it ends by a return or by the rethrow in the catch,
    // which lets a conflict repeat the work up to the fifth attempt.
    for (int tentativa = 1;; ++tentativa) {
        try {
            const int codigo = emTransacao(d_, [&](db::Transaction &tx) {
                db::Query q(d_.Conexao, &tx);
                // The origin account is locked first: a second transfer from it waits, then reads
                // the balance with this one's rows.
                q.exec(QStringLiteral("UPDATE CONTAS SET CODIGO = CODIGO WHERE CODIGO = :O"), {{QStringLiteral("O"), origem}});
                // Reads through the shared query and closes it, so the next statement can use it
                // again. An account that is not found gives an empty name.
                auto nome = [&](int conta) {
                    q.exec(QStringLiteral("SELECT DESCRICAO FROM CONTAS WHERE CODIGO = :C"), {{QStringLiteral("C"), conta}});
                    const QString n = q.next() ? q.field(0).asString().trimmed() : QString();
                    q.close();
                    return n;
                };
                const QString nomeOrigem = nome(origem), nomeDestino = nome(destino);
                // Read after the lock and in the same transaction; read earlier, two simultaneous
                // transfers could both count on the same money. The balance is that of the
                // transfer's date, so entries dated after it do not help to cover it.
                const Decimal saldo = saldoConta(d_.Conexao, &tx, origem, data);
                // An amount equal to the balance passes and leaves the account at zero: with
                // 100.00 available, 100.00 goes through and 100.01 is refused.
                if (valor > saldo) {
                    recusa = Recusa{QStringLiteral("Atenção"),
                                    QStringLiteral("Saldo da Conta %1 Insuficiente!\rSaldo Atual:%2").arg(nomeOrigem, saldo.toBrazilian(2)),
                                    QStringLiteral("Valor")};
                    // Nothing has been inserted at this point, and the locking update above sets
                    // CODIGO to its own value, so a refusal leaves the data as it was.
                    return 0;
                }
                // Separate chart of accounts codes for the outflow and the inflow. A zero, left
                // when the company row is missing or the code is not set, is stored as NULL
                // further down rather than as a reference to plan 0.
                int planoD = 0, planoC = 0;
                q.exec(QStringLiteral("SELECT ID_PLANO_TRANSFERENCIA_D, ID_PLANO_TRANSFERENCIA_C FROM EMPRESA WHERE CODIGO = :E"),
                       {{QStringLiteral("E"), d_.idEmpresa}});
                if (q.next()) {
                    planoD = int(q.field(0).asInt());
                    planoC = int(q.field(1).asInt());
                }
                q.close();
                // The code is needed before the INSERT because it also goes into DOC and
                // TRANSFERENCIA: code 512 gives DOC 'TRF.512' and TRANSFERENCIA 512. TRANSFERENCIA
                // is the link by which a deletion later finds both rows.
                const int saida = d_.ProximoCodigoGerador(QStringLiteral("CAIXA"), QStringLiteral("CODIGO"), QStringLiteral("GEN_CAIXA"), &tx);
                // Taken once so that both rows of the transfer carry the same time.
                const QTime agora = QTime::currentTime();
                // These values are reused below: the counterpart takes its user from this hash.
                // The history is cut to 50 characters, prefix included, so a long account name
                // loses its end.
                QVariantHash linha{{QStringLiteral("CODIGO"), saida},
                                   {QStringLiteral("EMISSAO"), data},
                                   {QStringLiteral("HORA"), agora},
                                   {QStringLiteral("HOJE"), QDate::currentDate()},
                                   {QStringLiteral("DOC"), QStringLiteral("TRF.%1").arg(saida)},
                                   {QStringLiteral("HIST"), (QStringLiteral("TRANSFERÊNCIA P/ ") + nomeDestino).left(50)},
                                   {QStringLiteral("S"), decMovimentos(valor)},
                                   {QStringLiteral("CONTA"), origem},
                                   {QStringLiteral("CONTA1"), destino},
                                   {QStringLiteral("PLANO"), planoD > 0 ? QVariant(planoD) : QVariant()},
                                   {QStringLiteral("U"), d_.idUsuario > 0 ? QVariant(d_.idUsuario) : QVariant()},
                                   {QStringLiteral("EMP"), d_.idEmpresa}};
                // CODIGO is bound in two places, as the row's key and as TRANSFERENCIA, which
                // makes the outflow row the one that identifies the transfer. ENTRADA is a literal
                // 0 because this row only takes money out.
                q.exec(QStringLiteral("INSERT INTO CAIXA (CODIGO, EMISSAO, HORA_EMISSAO, DT_CADASTRO, DOC, HISTORICO, ENTRADA, SAIDA, "
                                      "TIPO_MOVIMENTO, FKCONTA, FK_CONTA1, FKPLANO, TRANSFERENCIA, FKVENDA, ID_USUARIO, EMPRESA) VALUES "
                                      "(:CODIGO, :EMISSAO, :HORA, :HOJE, :DOC, :HIST, 0, :S, 'TS', :CONTA, :CONTA1, :PLANO, :CODIGO, 0, :U, :EMP)"),
                       linha);
                // The inflow row is the cash book's own counterpart of a transfer.
                const int entrada = livrocaixa::GravarContrapartida(
                    d_, &tx,
                    {{QStringLiteral("CODIGO"), saida}, {QStringLiteral("TRANSFERENCIA"), saida}, {QStringLiteral("FK_CONTA1"), destino},
                     {QStringLiteral("FKCONTA"), origem}, {QStringLiteral("SAIDA"), decMovimentos(valor)}, {QStringLiteral("ENTRADA"), decMovimentos(Decimal())},
                     {QStringLiteral("EMPRESA"), d_.idEmpresa}, {QStringLiteral("FKVENDA"), 0},
                     {QStringLiteral("ID_USUARIO"), linha.value(QStringLiteral("U"))}});
                // The fields handed to GravarContrapartida hold no date, time, document, history
                // or plan, so they are set here. DOC uses the inflow's own code: outflow 512 and
                // inflow 513 read 'TRF.512' and 'TRF.513', while TRANSFERENCIA was passed as 512.
                q.exec(QStringLiteral("UPDATE CAIXA SET EMISSAO = :EMISSAO, HORA_EMISSAO = :HORA, DOC = :DOC, HISTORICO = :HIST, "
                                      "FKPLANO = :PLANO WHERE CODIGO = :C"),
                       {{QStringLiteral("EMISSAO"), data}, {QStringLiteral("HORA"), agora},
                        {QStringLiteral("DOC"), QStringLiteral("TRF.%1").arg(entrada)},
                        {QStringLiteral("HIST"), (QStringLiteral("TRANSFERÊNCIA - ") + nomeOrigem).left(50)},
                        {QStringLiteral("PLANO"), planoC > 0 ? QVariant(planoC) : QVariant()}, {QStringLiteral("C"), entrada}});
                return saida;
            });
            // A code of 0 means the transfer was refused, so there is nothing to log.
            if (codigo > 0)
                TLog::Info(QStringLiteral("Financeiro"), QStringLiteral("transferência entre contas"),
                           QStringLiteral("%1 de %2 para %3 (%4)").arg(valor.toString(2)).arg(origem).arg(destino).arg(codigo));
            return codigo;
        } catch (const db::Error &e) {
            // Only conflicts with another transaction are worth repeating. Each attempt runs the
            // whole block again, with a fresh lock, balance and codes, because the figures of the
            // failed one may be out of date. Other errors, and a conflict on the fifth attempt,
            // are logged and passed on.
            if ((e.kind() == db::ErrorKind::UpdateConflict || e.kind() == db::ErrorKind::LockConflict) && tentativa < 5)
                continue;
            TLog::Erro(QStringLiteral("Financeiro"), QStringLiteral("transferência entre contas"), e.message());
            throw;
        }
    }
}

// ---------------- position ----------------

std::vector<PosicaoCliente> LerPosicaoReceber(db::Connection &c, int empresa, const QDate &hoje)
{
    std::vector<PosicaoCliente> r;
    db::Query q(c, &c.reading());
    // Days late are today minus the due date. A title falls into exactly one band, so the bands
    // add up to TOTAL: due today or without a due date counts as not yet due, 30 days late goes to
    // F1, 31 to F2, 90 to F3 and 91 to F4. Titles with no matching person form one group, shown as
    // '(sem cliente)'. ORDER BY 8 means the eighth column, TOTAL, so a column added before it
    // changes the sorting.
    q.exec(QStringLiteral(
               "SELECT COALESCE(MAX(P.RAZAO), '(sem cliente)') AS CLIENTE, COUNT(*) AS QTD, "
               "SUM(IIF(CR.DTVENCIMENTO IS NULL OR CR.DTVENCIMENTO >= CAST(:HOJE AS DATE), COALESCE(CR.VL_RESTANTE, 0), 0)) AS A_VENCER, "
               "SUM(IIF(CAST(:HOJE AS DATE) - CR.DTVENCIMENTO BETWEEN 1 AND 30, COALESCE(CR.VL_RESTANTE, 0), 0)) AS F1, "
               "SUM(IIF(CAST(:HOJE AS DATE) - CR.DTVENCIMENTO BETWEEN 31 AND 60, COALESCE(CR.VL_RESTANTE, 0), 0)) AS F2, "
               "SUM(IIF(CAST(:HOJE AS DATE) - CR.DTVENCIMENTO BETWEEN 61 AND 90, COALESCE(CR.VL_RESTANTE, 0), 0)) AS F3, "
               "SUM(IIF(CAST(:HOJE AS DATE) - CR.DTVENCIMENTO > 90, COALESCE(CR.VL_RESTANTE, 0), 0)) AS F4, "
               "SUM(COALESCE(CR.VL_RESTANTE, 0)) AS TOTAL "
               "FROM CRECEBER CR LEFT JOIN PESSOA P ON P.CODIGO = CR.FKCLIENTE "
               "WHERE CR.FKEMPRESA = :EMP AND COALESCE(CR.SITUACAO, 'A') <> 'T' "
               "GROUP BY P.CODIGO ORDER BY 8 DESC"),
           {{QStringLiteral("HOJE"), hoje}, {QStringLiteral("EMP"), empresa}});
    // Fields are read by position, so this block has to follow the order of the SELECT list above.
    while (q.next()) {
        PosicaoCliente p;
        p.cliente = q.field(0).asString().trimmed();
        p.quantidade = int(q.field(1).asInt());
        p.aVencer = q.field(2).asDecimal();
        p.f1 = q.field(3).asDecimal();
        p.f2 = q.field(4).asDecimal();
        p.f3 = q.field(5).asDecimal();
        p.f4 = q.field(6).asDecimal();
        p.total = q.field(7).asDecimal();
        r.push_back(p);
    }
    q.close();
    return r;
}

// Gives a null pointer when the company has no open title, which Emitir turns into a notice;
// otherwise the caller owns the finished report, not yet opened.
std::unique_ptr<TRelatorioHtml> TPosicaoReceber::Montar(db::Connection &c, int empresa, const QDate &hoje)
{
    const std::vector<PosicaoCliente> linhas = LerPosicaoReceber(c, empresa, hoje);
    if (linhas.empty())
        return nullptr;
    auto rel = std::make_unique<TRelatorioHtml>(QStringLiteral("Posição de Recebíveis"),
                                                QStringLiteral("Saldo em aberto por cliente e por faixa de atraso, na data de hoje"));
    // The second argument is the name under which the column finds its value; it has to match a
    // name in the in-memory table filled below.
    rel->AddColuna(QStringLiteral("Cliente"), QStringLiteral("CLIENTE"), raEsquerda);
    rel->AddColuna(QStringLiteral("Títulos"), QStringLiteral("QTD"), raDireita, QStringLiteral("inteiro"), true);
    rel->AddColuna(QStringLiteral("A vencer"), QStringLiteral("A_VENCER"), raDireita, QStringLiteral("moeda"), true);
    rel->AddColuna(QStringLiteral("1 a 30 dias"), QStringLiteral("F1"), raDireita, QStringLiteral("moeda"), true);
    rel->AddColuna(QStringLiteral("31 a 60 dias"), QStringLiteral("F2"), raDireita, QStringLiteral("moeda"), true);
    rel->AddColuna(QStringLiteral("61 a 90 dias"), QStringLiteral("F3"), raDireita, QStringLiteral("moeda"), true);
    rel->AddColuna(QStringLiteral("Mais de 90 dias"), QStringLiteral("F4"), raDireita, QStringLiteral("moeda"), true);
    rel->AddColuna(QStringLiteral("Total"), QStringLiteral("TOTAL"), raDireita, QStringLiteral("moeda"), true);
    rel->RotuloAssinatura = QStringLiteral("Responsável pela cobrança");
    // Field names of the table in the order in which the loop below supplies the values; a change
    // to one has to be made in the other.
    TTabelaMemoria t({QStringLiteral("CLIENTE"), QStringLiteral("QTD"), QStringLiteral("A_VENCER"), QStringLiteral("F1"), QStringLiteral("F2"),
                      QStringLiteral("F3"), QStringLiteral("F4"), QStringLiteral("TOTAL")});
    for (const PosicaoCliente &p : linhas)
        t.Adicionar({p.cliente, p.quantidade, decMovimentos(p.aVencer), decMovimentos(p.f1), decMovimentos(p.f2), decMovimentos(p.f3), decMovimentos(p.f4), decMovimentos(p.total)});
    rel->CarregarDataset(t);
    return rel;
}

// Entry point that works on the global data module, while Montar takes the connection, company and
// date as arguments and shows nothing, so it can be used without a screen.
void TPosicaoReceber::Emitir(int aFkEmpresa)
{
    TLog::Passo(QStringLiteral("Financeiro"), QStringLiteral("posição de recebíveis"), QStringLiteral("montando o relatório"));
    // Checked before Dados is dereferenced below; a missing module is a programming error and is
    // thrown, unlike an empty report, which only warns the user.
    if (!Dados)
        throw std::runtime_error("Posição de recebíveis sem o módulo de dados");
    std::unique_ptr<TRelatorioHtml> rel = Montar(Dados->Conexao, aFkEmpresa, QDate::currentDate());
    if (!rel) {
        TDialogo::Avisar(QStringLiteral("Posição de Recebíveis"), QStringLiteral("Não há título em aberto nesta empresa."));
        return;
    }
    TLog::Info(QStringLiteral("Financeiro"), QStringLiteral("posição de recebíveis"),
               QStringLiteral("%1 cliente(s) com saldo").arg(rel->QtdLinhas()));
    rel->Abrir();
}

// ---------------- collection ----------------

QString TextoCobranca(const std::vector<std::pair<QDate, Decimal>> &parcelas)
{
    QStringList linhas;
    // One line per instalment, in the order received: due date, two spaces, amount. EnviarCobranca
    // supplies them by due date.
    for (const auto &[venc, valor] : parcelas)
        linhas << venc.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral("  ") + moeda(valor);
    // The separator is the two characters backslash and n, not a real line break, so the result is
    // a single physical line.
    return linhas.join(QStringLiteral("\\n"));
}

// Works in two passes: first the customers who have overdue titles marked by this user in this
// company, then one message per customer listing those titles. A positive cliente limits it to
// that customer. Customers without a usable number are collected in the result and do not stop the
// others.
ResultadoCobranca EnviarCobranca(TDados &d, int cliente, const QDate &hoje)
{
    struct Cliente {
        int codigo;
        QString fantasia, whats;
    };
    std::vector<Cliente> clientes;
    db::Connection &c = d.Conexao;
    // Shared by both queries, so a customer is picked by the same rule that fills the message. The
    // date test is strict: a title due today is not overdue. FLAG together with FK_USUARIO keeps
    // out titles marked by other users.
    const QString onde = QStringLiteral("CR.DTVENCIMENTO < :HOJE AND COALESCE(CR.SITUACAO, 'A') <> 'T' AND CR.VL_RESTANTE > 0 "
                                        "AND CR.FLAG = 'S' AND CR.FK_USUARIO = :U AND CR.FKEMPRESA = :EMP");
    QVariantHash p{{QStringLiteral("HOJE"), hoje}, {QStringLiteral("U"), d.idUsuario}, {QStringLiteral("EMP"), d.idEmpresa}};
    {
        db::Query q(c, &c.reading());
        QString sql = QStringLiteral("SELECT DISTINCT P.CODIGO, COALESCE(P.FANTASIA, P.RAZAO), P.WHATSAPP FROM CRECEBER CR "
                                     "JOIN PESSOA P ON P.CODIGO = CR.FKCLIENTE WHERE ") + onde;
        // The parameter is added together with the condition that names it, so the statement and
        // its parameters stay in step.
        if (cliente > 0) {
            sql += QStringLiteral(" AND CR.FKCLIENTE = :CLI");
            p.insert(QStringLiteral("CLI"), cliente);
        }
        q.exec(sql + QStringLiteral(" ORDER BY 1"), p);
        while (q.next())
            clientes.push_back({int(q.field(0).asInt()), q.field(1).asString().trimmed(), q.field(2).asString().trimmed()});
        q.close();
    }
    // Thrown before any message is queued, so the caller can ask the user to mark titles and call
    // again.
    if (clientes.empty())
        throw std::runtime_error("Selecione as parcelas!");
    // Both stay empty when the company row is not found, and the messages are then queued with
    // empty texts in their place.
    QString fantasiaEmpresa, padrao;
    {
        db::Query q(c, &c.reading());
        q.exec(QStringLiteral("SELECT FANTASIA, MENSAGEM_COBRANCA FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), d.idEmpresa}});
        if (q.next()) {
            fantasiaEmpresa = q.field(0).asString().trimmed();
            padrao = q.field(1).asString();
        }
        q.close();
    }
    ResultadoCobranca r;
    for (const Cliente &cli : clientes) {
        // Exactly 11 digits are required: a number written as (00) 90000-0000 has 2 + 5 + 4 = 11
        // and passes, while one with a two-digit country code in front has 13 and is reported as
        // missing.
        if (TDados::SoNumero(cli.whats).size() != 11) {
            r.semCelular << cli.fantasia;
            continue;
        }
        std::vector<std::pair<QDate, Decimal>> parcelas;
        db::Query q(c, &c.reading());
        // A copy, so that p stays as built for the next customer. The insert replaces the CLI
        // value that is already there when a single customer was asked for.
        QVariantHash pp = p;
        pp.insert(QStringLiteral("CLI"), cli.codigo);
        q.exec(QStringLiteral("SELECT CR.DTVENCIMENTO, CR.VL_RESTANTE FROM CRECEBER CR WHERE ") + onde +
                   QStringLiteral(" AND CR.FKCLIENTE = :CLI ORDER BY CR.DTVENCIMENTO"),
               pp);
        while (q.next())
            parcelas.emplace_back(q.field(0).asDate(), q.field(1).asDecimal());
        q.close();
        // Queued once per customer, whatever the number of instalments, so enfileirados counts
        // customers and not titles.
        d.InsereMensagemZap(QString(), TDados::SoNumero(cli.whats), TextoCobranca(parcelas), padrao, cli.fantasia, fantasiaEmpresa,
                            QStringLiteral("PARCELAS EM ATRASO"));
        ++r.enfileirados;
    }
    TLog::Info(QStringLiteral("Financeiro"), QStringLiteral("cobrança"),
               QStringLiteral("%1 mensagem(ns) na fila, %2 cliente(s) sem celular").arg(r.enfileirados).arg(r.semCelular.size()));
    return r;
}

// The two parts are independent: with three messages queued and one customer without a number, the
// user reads the success text followed by that customer's name.
QString MensagemDaCobranca(const ResultadoCobranca &r)
{
    QString m = r.enfileirados > 0 ? QStringLiteral("Contas enviadas para lista de cobrança!")
                                   : QStringLiteral("Nenhuma mensagem foi para a lista de cobrança.");
    if (!r.semCelular.isEmpty())
        m += QStringLiteral("\r\nSem celular de 11 dígitos no cadastro: ") + r.semCelular.join(QStringLiteral(", "));
    return m;
}

// ---------------- cash book ----------------

QString LegendaCaixa(int cartao)
{
    // Card 1 is inflows, 2 outflows and any other value all rows. condicaoCartaoCaixa uses the
    // same numbers and LerContadoresCaixa returns its counts in that order, so the three have to
    // change together.
    switch (cartao) {
    case 1: return QStringLiteral("ENTRADAS");
    case 2: return QStringLiteral("SAÍDAS");
    default: return QStringLiteral("TODOS");
    }
}

QStringList TitulosCaixa()
{
    // In the order of the first eight columns of ConsultaCaixa. Its ninth, the other account of a
    // transfer, has no title here.
    return {QStringLiteral("Código"), QStringLiteral("Emissão"), QStringLiteral("Documento"), QStringLiteral("Histórico"),
            QStringLiteral("Plano de Contas"), QStringLiteral("Contas"), QStringLiteral("Entrada"), QStringLiteral("Saída")};
}

namespace {

// The text begins with AND and can only be appended after a WHERE. A row with both amounts above
// zero belongs to both cards.
QString condicaoCartaoCaixa(int cartao)
{
    if (cartao == 1)
        return QStringLiteral(" AND COALESCE(C.ENTRADA, 0) > 0");
    if (cartao == 2)
        return QStringLiteral(" AND COALESCE(C.SAIDA, 0) > 0");
    return QString();
}

// LEFT JOINs keep entries without a plan or account in the list. CONTAS is joined twice: CO is the
// row's own account and CO2 the one in FK_CONTA1.
const char *const kDeCaixa = " FROM CAIXA C LEFT JOIN PLANO PL ON PL.CODIGO = C.FKPLANO LEFT JOIN CONTAS CO ON CO.CODIGO = C.FKCONTA "
                             "LEFT JOIN CONTAS CO2 ON CO2.CODIGO = C.FK_CONTA1";

// The sums and counts join the plan and account names only when the search is on them.
QString deCaixaPara(const QString &condicoes)
{
    // The need for a join is seen from the aliases in the condition text, so a new condition on
    // these tables has to use PL or CO. What the user types is bound as a parameter and is not
    // part of that text, so typing 'PL.' adds no join.
    QString de = QStringLiteral(" FROM CAIXA C");
    if (condicoes.contains(QLatin1String("PL.")))
        de += QStringLiteral(" LEFT JOIN PLANO PL ON PL.CODIGO = C.FKPLANO");
    if (condicoes.contains(QLatin1String("CO.")))
        de += QStringLiteral(" LEFT JOIN CONTAS CO ON CO.CODIGO = C.FKCONTA");
    return de;
}

// Company, account and search.
QString comumCaixa(const FiltroCaixa &f, QVariantHash &p)
{
    // Opens the WHERE clause, so whatever callers append has to start with AND. Parameters go into
    // p as their conditions are added; the period is left to the callers because they use it
    // differently.
    QString w = QStringLiteral(" WHERE C.EMPRESA = :EMP");
    p.insert(QStringLiteral("EMP"), f.empresa);
    // An account of 0, the 'all accounts' choice of ContasDoCaixa, adds no condition.
    if (f.conta > 0) {
        w += QStringLiteral(" AND C.FKCONTA = :CONTA");
        p.insert(QStringLiteral("CONTA"), f.conta);
    }
    const QString t = f.texto.trimmed();
    if (!t.isEmpty()) {
        switch (f.coluna) {
        case ccCodigo:
            // The code is cast to text so that LIKE can match its digits. The porParte option is
            // not used for this column.
            w += QStringLiteral(" AND CAST(C.CODIGO AS VARCHAR(12)) LIKE :BUSCA%1").arg(QLatin1String(kEscapeLike));
            p.insert(QStringLiteral("BUSCA"), PadraoDeBusca(t, false));
            break;
        case ccDoc:
        case ccHistorico:
        case ccPlano:
        case ccConta: {
            // Indexed by the column number itself; the two empty entries hold the places of the
            // code and the date, which do not come through this case. A change in the order of the
            // column constants has to be repeated here.
            static const char *campos[] = {"", "", "C.DOC", "C.HISTORICO", "PL.DESCRICAO", "CO.DESCRICAO"};
            w += QStringLiteral(" AND UPPER(%1) LIKE :BUSCA%2").arg(QLatin1String(campos[f.coluna]), QLatin1String(kEscapeLike));
            p.insert(QStringLiteral("BUSCA"), PadraoDeBusca(t, f.porParte));
            break;
        }
        case ccEntrada:
        case ccSaida: {
            // Reads amounts as typed in Brazil, where the dot separates thousands: '1.234,56'
            // becomes '1234,56' and then '1234.56'. A dot is not taken as a decimal mark, so
            // '12.50' is read as 1250.
            QString s = t;
            s.remove(u'.');
            s.replace(u',', u'.');
            // The search finds amounts equal to or above the one typed. Text that is not a number
            // adds no condition, so the list is then not narrowed by it.
            if (const auto v = Decimal::parse(s)) {
                w += f.coluna == ccEntrada ? QStringLiteral(" AND C.ENTRADA >= :BUSCA") : QStringLiteral(" AND C.SAIDA >= :BUSCA");
                p.insert(QStringLiteral("BUSCA"), QVariant::fromValue(*v));
            }
            break;
        }
        // The date column has no text search, since the period already filters it; the typed text
        // is ignored there.
        default: break;
        }
    }
    return w;
}

} // namespace

// Only builds the statement and its parameters; running it is left to the caller. Both ends of the
// period are included.
ConsultaLista ConsultaCaixa(const FiltroCaixa &f)
{
    ConsultaLista c;
    QString w = comumCaixa(f, c.params) + QStringLiteral(" AND C.EMISSAO BETWEEN :INI AND :FIM") + condicaoCartaoCaixa(f.cartao);
    c.params.insert(QStringLiteral("INI"), f.inicio);
    c.params.insert(QStringLiteral("FIM"), f.fim);
    // One entry per column constant, in the same order. The sort column comes from this fixed
    // table, and a number outside the range falls back to the code, so no outside text reaches the
    // ORDER BY.
    static const char *ordens[ccQuantidade] = {"C.CODIGO", "C.EMISSAO", "C.DOC", "C.HISTORICO", "PL.DESCRICAO", "CO.DESCRICAO", "C.ENTRADA", "C.SAIDA"};
    const int col = f.coluna >= 0 && f.coluna < ccQuantidade ? f.coluna : ccCodigo;
    QString ordem = QStringLiteral(" ORDER BY ") + QLatin1String(ordens[col]) + (f.crescente ? QStringLiteral(" ASC") : QStringLiteral(" DESC"));
    // Many entries share a day, so the code settles their order and keeps it stable between
    // readings. It runs upward even when the dates run downward.
    if (col == ccEmissao)
        ordem += QStringLiteral(", C.CODIGO ASC");
    c.sql = QStringLiteral("SELECT C.CODIGO, C.EMISSAO, C.DOC, C.HISTORICO, PL.DESCRICAO AS VIRTUAL_PLANO, CO.DESCRICAO AS VIRTUAL_CONTA, "
                           "C.ENTRADA, C.SAIDA, CO2.DESCRICAO AS VIRTUAL_CONTA2") +
            QLatin1String(kDeCaixa) + w + ordem;
    return c;
}

// Gives the balance before the period and the inflows and outflows within it. The card also limits
// the earlier balance: on the inflows card it holds the earlier inflows alone, with no
// outflow-only rows deducted.
TotaisCaixa LerTotaisCaixa(db::Connection &c, const FiltroCaixa &f)
{
    TotaisCaixa t;
    QVariantHash p;
    const QString w = comumCaixa(f, p) + condicaoCartaoCaixa(f.cartao);
    // Plain sums over the account's rows by its date index: before the period, then the period.
    // SUM leaves an empty amount out, so it counts as 0, and no row at all reads as 0.
    const QString sql = QStringLiteral("SELECT SUM(C.ENTRADA), SUM(C.SAIDA)") + deCaixaPara(w) + w;
    db::Query q(c, &c.reading());
    // Each statement gets its own copy of the common parameters, because the names used for the
    // dates differ between them.
    QVariantHash pa = p;
    pa.insert(QStringLiteral("INI"), f.inicio);
    // With a start on the 15th, the summary covers everything before the 1st and the query adds
    // the 1st to the 14th; with a start on the 1st the summary is enough. The summary knows
    // nothing of a search, so any typed text takes the full sum in the else branch.
    if (f.texto.trimmed().isEmpty() && f.inicio.isValid()) {
        // Without a search the months before the period's come from the summary kept by the
        // triggers (a few rows per account and month); only the days of the period's month
        // before its start are added up here.
        const QDate mes(f.inicio.year(), f.inicio.month(), 1);
        t.anterior = SaldoDoResumoCaixa(c, f.empresa, f.conta, mes, f.cartao);
        if (mes < f.inicio) {
            pa.insert(QStringLiteral("MES"), mes);
            q.exec(sql + QStringLiteral(" AND C.EMISSAO >= :MES AND C.EMISSAO < :INI"), pa);
            if (q.next())
                t.anterior = t.anterior + q.field(0).asDecimal() - q.field(1).asDecimal();
            q.close();
        }
    } else {
        // Adds up the whole history before the period, so this path reads more rows the longer the
        // account has been in use.
        q.exec(sql + QStringLiteral(" AND C.EMISSAO < :INI"), pa);
        if (q.next())
            t.anterior = q.field(0).asDecimal() - q.field(1).asDecimal();
        q.close();
    }
    QVariantHash pp = p;
    pp.insert(QStringLiteral("INI"), f.inicio);
    pp.insert(QStringLiteral("FIM"), f.fim);
    // The first day belongs to the period, and the earlier balance stops strictly before it, so an
    // entry on that day is counted once.
    q.exec(sql + QStringLiteral(" AND C.EMISSAO BETWEEN :INI AND :FIM"), pp);
    if (q.next()) {
        t.entradas = q.field(0).asDecimal();
        t.saidas = q.field(1).asDecimal();
    }
    q.close();
    return t;
}

std::vector<qint64> LerContadoresCaixa(db::Connection &c, const FiltroCaixa &f)
{
    // Starts with zeros, so the result has an entry for every card even when no row is read.
    std::vector<qint64> r(kCartoesCaixa, 0);
    QVariantHash p;
    const QString w = comumCaixa(f, p);
    p.insert(QStringLiteral("INI"), f.inicio);
    p.insert(QStringLiteral("FIM"), f.fim);
    db::Query q(c, &c.reading());
    // One pass gives all the counts: COUNT skips NULL, so each IIF counts just the rows that meet
    // its test. The chosen card is left out on purpose of the condition, as every card shows its
    // own number. The loop below reads one field per card, so a further card needs a further COUNT
    // here.
    q.exec(QStringLiteral("SELECT COUNT(*), COUNT(IIF(C.ENTRADA > 0, 1, NULL)), COUNT(IIF(C.SAIDA > 0, 1, NULL))") + deCaixaPara(w) + w +
               QStringLiteral(" AND C.EMISSAO BETWEEN :INI AND :FIM"),
           p);
    if (q.next())
        for (int i = 0; i < kCartoesCaixa; ++i)
            r[i] = q.field(i).asInt();
    q.close();
    return r;
}

QString TextoContagemCaixa(qint64 n, const QString &legenda)
{
    if (n == 1)
        return QStringLiteral("1 lançamento em ") + legenda.toLower();
    // Brazilian grouping whatever the system's locale: 1234 reads '1.234 lançamentos em ...'. Zero
    // also takes the plural.
    return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(n) + QStringLiteral(" lançamentos em ") + legenda.toLower();
}

Escolhas ContasDoCaixa(db::Connection &c)
{
    // Code 0 is put first as the choice for no account filter, which is how comumCaixa reads it.
    Escolhas r{{0, QStringLiteral("<todas as contas>")}};
    for (auto &e : escolhas(c, QStringLiteral("SELECT CODIGO, DESCRICAO FROM CONTAS WHERE COALESCE(TIPO, '') <> 'S' ORDER BY DESCRICAO")))
        r.push_back(e);
    return r;
}

// Loads what the refusal rules need: the flags and the codes of the documents behind the entry. A
// code above zero means the entry came from such a document. No row with this code gives an empty
// result.
std::optional<LinhaCaixa> LerLinhaCaixa(db::Connection &c, int codigo)
{
    db::Query q(c, &c.reading());
    q.exec(QStringLiteral("SELECT CODIGO, BLOQUEADO, RESUMO_CAIXA, TRANSFERENCIA, FKCOMPRA, FKVENDA, FKRECEBER, FKPAGAR, FKCONTA, "
                          "FK_DEVOLUCAO, FK_OS, FK_NFE, FK_FICHA_CLI FROM CAIXA WHERE CODIGO = :C"),
           {{QStringLiteral("C"), codigo}});
    if (!q.next())
        return std::nullopt;
    LinhaCaixa l;
    l.codigo = int(q.field(0).asInt());
    // Trimmed and put in upper case so that the comparisons with 'S' below hold for ' s' as well.
    l.bloqueado = q.field(1).asString().trimmed().toUpper();
    l.resumo = q.field(2).asString().trimmed().toUpper();
    l.transferencia = int(q.field(3).asInt());
    l.compra = int(q.field(4).asInt());
    l.venda = int(q.field(5).asInt());
    l.receber = int(q.field(6).asInt());
    l.pagar = int(q.field(7).asInt());
    l.conta = int(q.field(8).asInt());
    l.devolucao = int(q.field(9).asInt());
    l.os = int(q.field(10).asInt());
    l.nfe = int(q.field(11).asInt());
    l.ficha = int(q.field(12).asInt());
    q.close();
    return l;
}

namespace {

// Counting makes an unknown account, or one without a type, read as not being a sub-cash account.
bool subCaixa(db::Connection &c, int conta)
{
    return c.scalar(QStringLiteral("SELECT COUNT(*) FROM CONTAS WHERE CODIGO = :C AND TIPO = 'S'"), {{QStringLiteral("C"), conta}}).toInt() > 0;
}

// FKPAGAR of a cash row holds the code of the payment, not of the payable, so the payable's number
// shown to the user has to be looked up through CPPAGAMENTO.
int pagarDoPagamento(db::Connection &c, int pagamento)
{
    return c.scalar(QStringLiteral("SELECT FKPAGAR FROM CPPAGAMENTO WHERE CODIGO = :C"), {{QStringLiteral("C"), pagamento}}).toInt();
}

const QString kAutomatico = QStringLiteral("Não é possivel alterar lançamento automático!");
const QString kSubCaixa = QStringLiteral("Conta é SubCaixa!\rNão é permitido inserir dados manualmente nesta conta!");

// Entries tied to one of these four documents, or marked as a summary, have no message of their
// own; both refusal functions answer them with the general one about automatic entries.
bool ligado(const LinhaCaixa &l) { return l.devolucao > 0 || l.os > 0 || l.nfe > 0 || l.ficha > 0 || l.resumo == u"S"; }

} // namespace

// The general test comes first, so a blocked row of a transfer is reported as automatic and not as
// a transfer. An entry passes only when it has none of the links tested and its account is not a
// sub-cash one, which leaves the manual entries.
std::optional<Recusa> RecusaAlterarCaixa(db::Connection &c, const LinhaCaixa &l)
{
    const QString at = QStringLiteral("Atenção"), falta = QStringLiteral("Falta preencher");
    if (l.bloqueado == u"S" || ligado(l))
        return Recusa{at, kAutomatico, QString()};
    if (l.transferencia >= 1)
        return Recusa{at, QStringLiteral("Não é possivel alterar Transferência!"), QString()};
    if (l.compra >= 1)
        return Recusa{falta, QStringLiteral("Lançamento gerado pela COMPRA Nº%1\rNão pode ser alterado por esta tela!\rÉ necessário alterar a Compra!").arg(l.compra), QString()};
    if (l.venda >= 1)
        return Recusa{falta, QStringLiteral("Lançamento gerado pela VENDA Nº%1\rNão pode ser alterado por esta tela!\rÉ necessário alterar a Venda!").arg(l.venda), QString()};
    if (l.receber >= 1)
        return Recusa{falta, QStringLiteral("Lançamento gerado pelo CONTAS RECEBER Nº%1\rNão pode ser alterado por esta tela!\rÉ necessário alterar o Recebimento!").arg(l.receber), QString()};
    if (l.pagar >= 1)
        return Recusa{falta, QStringLiteral("Lançamento gerado pelo CONTAS PAGAR Nº%1\rNão pode ser alterado por esta tela!\rÉ necessário alterar o Pagamento!")
                                 .arg(pagarDoPagamento(c, l.pagar)), QString()};
    if (subCaixa(c, l.conta))
        return Recusa{at, kSubCaixa, QString()};
    c.commit();
    return std::nullopt;
}

// Differs from the rule for edits in letting transfers through, since deleting removes both sides
// and leaves no half transfer behind.
std::optional<Recusa> RecusaExcluirCaixa(db::Connection &c, const LinhaCaixa &l)
{
    const QString at = QStringLiteral("Atenção"), falta = QStringLiteral("Falta preencher");
    // The counterpart of a transfer is kept from edits of its own; deleting takes both rows.
    if ((l.bloqueado == u"S" && l.transferencia < 1) || ligado(l))
        return Recusa{at, kAutomatico, QString()};
    if (l.compra >= 1)
        return Recusa{falta, QStringLiteral("Lançamento gerado pela COMPRA Nº%1\rNão pode ser excluida por esta tela!\rÉ necessário Cancelar a Compra!").arg(l.compra), QString()};
    if (l.venda >= 1)
        return Recusa{at, QStringLiteral("Lançamento gerado pela VENDA Nº%1\rNão pode ser excluida por esta tela!\rÉ necessário Cancelar a Venda!").arg(l.venda), QString()};
    if (l.receber >= 1)
        return Recusa{at, QStringLiteral("Lançamento gerado pelo CONTAS RECEBER,\r\nNão pode ser excluida por esta tela!\rÉ necessário Cancelar o Recebimento!"), QString()};
    if (l.pagar >= 1)
        return Recusa{at, QStringLiteral("Lançamento gerado pelo CONTAS PAGAR \r\nNão pode ser excluida por esta tela!\rÉ necessário Cancelar o Pagamento!"), QString()};
    bool sub = subCaixa(c, l.conta);
    // Both rows of a transfer will go, so the account of the other one is checked too. Testing
    // just this row's account would let a sub-cash row be deleted from its counterpart's side.
    if (!sub && l.transferencia >= 1)
        sub = c.scalar(QStringLiteral("SELECT COUNT(*) FROM CAIXA X JOIN CONTAS K ON K.CODIGO = X.FKCONTA WHERE X.TRANSFERENCIA = :T AND K.TIPO = 'S'"),
                       {{QStringLiteral("T"), l.transferencia}}).toInt() > 0;
    c.commit();
    if (sub)
        return Recusa{at, kSubCaixa, QString()};
    return std::nullopt;
}

// A code that no longer exists returns quietly, so repeating a deletion does no harm. A refusal is
// thrown with the text meant for the user.
void ExcluirLancamentoCaixa(TDados &d, int codigo)
{
    const auto l = LerLinhaCaixa(d.Conexao, codigo);
    if (!l)
        return;
    if (const auto r = RecusaExcluirCaixa(d.Conexao, *l))
        throw std::runtime_error(r->mensagem.toStdString());
    const int n = emTransacao(d, [&](db::Transaction &tx) {
        db::Query q(d.Conexao, &tx);
        // Both rows share the TRANSFERENCIA value, so starting from either side removes the pair.
        // With an outflow 512 and its inflow 513, deleting 513 deletes the rows where
        // TRANSFERENCIA is 512.
        if (l->transferencia >= 1)
            return q.exec(QStringLiteral("DELETE FROM CAIXA WHERE TRANSFERENCIA = :T"), {{QStringLiteral("T"), l->transferencia}});
        return q.exec(QStringLiteral("DELETE FROM CAIXA WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}});
    });
    TLog::Info(QStringLiteral("Financeiro"), QStringLiteral("livro caixa"), QStringLiteral("excluído %1 (%2 linha(s))").arg(codigo).arg(n));
}

// ---------------- manual entry ----------------

std::pair<bool, bool> LadosDoPlano(const QString &dc)
{
    // An empty DC opens both sides, C the first alone and D the second alone, ignoring case and
    // outer spaces. Any other text opens neither, so a plan with an unknown mark accepts no
    // amount.
    const QString s = dc.trimmed().toUpper();
    if (s.isEmpty())
        return {true, true};
    if (s == u"C")
        return {true, false};
    if (s == u"D")
        return {false, true};
    return {false, false};
}

// Returns the first problem found. Document and history may stay empty. Called by Gravar as well,
// so a caller that skipped it is still held to these rules.
std::optional<Recusa> ValidarLancamento(const LancamentoCaixa &l)
{
    const QString falta = QStringLiteral("Falta preencher");
    if (!l.emissao.isValid())
        return Recusa{falta, QStringLiteral("Informe a data do lançamento!"), QStringLiteral("Emissao")};
    if (l.fkPlano <= 0)
        return Recusa{falta, QStringLiteral("Selecione Plano de contas!"), QStringLiteral("Plano")};
    if (l.fkConta <= 0)
        return Recusa{falta, QStringLiteral("Selecione a Conta!"), QStringLiteral("Conta")};
    if (l.fpg <= 0)
        return Recusa{falta, QStringLiteral("Selecione a Forma de Pagamento!"), QStringLiteral("Forma")};
    // A side left empty counts as zero. Nothing in and 25 out passes, zero on both sides is
    // refused, and 10 in with -5 out is refused for the negative side even though the other is
    // valid.
    const Decimal e = l.entrada.value_or(Decimal()), s = l.saida.value_or(Decimal());
    if (e.isNegative() || s.isNegative())
        return Recusa{QStringLiteral("Atenção"), QStringLiteral("O valor não pode ser negativo."), QStringLiteral("Valor")};
    if (!(e > Decimal()) && !(s > Decimal()))
        return Recusa{falta, QStringLiteral("Informe o valor de entrada ou de saída."), QStringLiteral("Valor")};
    return std::nullopt;
}

// The inflow decides: an entry with both sides filled is stored as 'RD', and 'DD' is used when
// there is no positive inflow.
QString TipoMovimentoManual(const LancamentoCaixa &l)
{
    return l.entrada.value_or(Decimal()) > Decimal() ? QStringLiteral("RD") : QStringLiteral("DD");
}

TCadCaixa::TCadCaixa(TDados &dados) : d_(dados) {}

std::optional<LancamentoCaixa> TCadCaixa::Ler(int codigo)
{
    db::Query q(d_.Conexao, &d_.Conexao.reading());
    q.exec(QStringLiteral("SELECT CODIGO, EMISSAO, DOC, HISTORICO, EMPRESA, FKPLANO, FKCONTA, FPG, ENTRADA, SAIDA FROM CAIXA WHERE CODIGO = :C"),
           {{QStringLiteral("C"), codigo}});
    if (!q.next())
        return std::nullopt;
    LancamentoCaixa l;
    l.codigo = int(q.field(0).asInt());
    l.emissao = q.field(1).asDate();
    l.doc = q.field(2).asString().trimmed();
    l.historico = q.field(3).asString().trimmed();
    l.empresa = int(q.field(4).asInt());
    l.fkPlano = int(q.field(5).asInt());
    l.fkConta = int(q.field(6).asInt());
    l.fpg = int(q.field(7).asInt());
    // An amount that is NULL in the table stays without a value instead of becoming 0. Gravar
    // stores 0 for an empty side, so an entry it saved comes back with both sides set.
    if (!q.field(8).isNull())
        l.entrada = q.field(8).asDecimal();
    if (!q.field(9).isNull())
        l.saida = q.field(9).asDecimal();
    q.close();
    return l;
}

// Code, description and the DC mark of each plan; the mark is kept as stored because LadosDoPlano
// does its own clean-up.
std::vector<std::tuple<int, QString, QString>> TCadCaixa::Planos()
{
    std::vector<std::tuple<int, QString, QString>> r;
    db::Query q(d_.Conexao, &d_.Conexao.reading());
    q.exec(QStringLiteral("SELECT CODIGO, DESCRICAO, DC FROM PLANO ORDER BY DESCRICAO"));
    while (q.next())
        r.emplace_back(int(q.field(0).asInt()), q.field(1).asString().trimmed(), q.field(2).asString().trimmed());
    q.close();
    return r;
}

// Sub-cash accounts are left out of the choices, and Gravar refuses them again if one is passed
// in.
Escolhas TCadCaixa::Contas()
{
    return escolhas(d_.Conexao, QStringLiteral("SELECT CODIGO, DESCRICAO FROM CONTAS WHERE COALESCE(TIPO, '') <> 'S' ORDER BY DESCRICAO"));
}

// An empty or NULL ATIVO counts as active and a NULL USACR as allowed, so forms of payment on
// which these were never filled in still appear.
Escolhas TCadCaixa::Formas()
{
    return escolhas(d_.Conexao, QStringLiteral("SELECT CODIGO, DESCRICAO FROM FORMA_PAGAMENTO WHERE COALESCE(TIPO, '') NOT IN ('F', 'N') "
                                               "AND COALESCE(ATIVO, 'S') IN ('S', '') AND COALESCE(USACR, 'S') <> 'N' ORDER BY DESCRICAO"));
}

// Updates the entry when its code is positive and inserts a new one otherwise, returning the code
// in both cases. The checks come before the writing transaction, and each failure is thrown with
// the text for the user.
int TCadCaixa::Gravar(const LancamentoCaixa &entrada)
{
    if (const auto r = ValidarLancamento(entrada))
        throw std::runtime_error(r->mensagem.toStdString());
    LancamentoCaixa l = entrada;
    // This tests the account the entry is going to; RecusaAlterarCaixa below tests the one the
    // stored row has now. Together they stop an entry from being moved into a sub-cash account or
    // out of one.
    if (subCaixa(d_.Conexao, l.fkConta))
        throw std::runtime_error(kSubCaixa.toStdString());
    if (l.codigo > 0) {
        // The links are read again from the table and not taken from the caller's data, which has
        // no fields for them.
        const auto linha = LerLinhaCaixa(d_.Conexao, l.codigo);
        if (!linha)
            throw std::runtime_error("Lançamento não encontrado.");
        if (const auto r = RecusaAlterarCaixa(d_.Conexao, *linha))
            throw std::runtime_error(r->mensagem.toStdString());
    }
    d_.Conexao.commit();
    // Values common to both statements. Texts are trimmed before they are cut to 20 and 50
    // characters, so leading spaces use up no room. Without a company the current one is used, and
    // an empty amount is stored as 0.
    const QVariantHash base{{QStringLiteral("EMISSAO"), l.emissao},
                            {QStringLiteral("DOC"), l.doc.trimmed().toUpper().left(20)},
                            {QStringLiteral("HIST"), l.historico.trimmed().toUpper().left(50)},
                            {QStringLiteral("EMP"), l.empresa > 0 ? l.empresa : d_.idEmpresa},
                            {QStringLiteral("PLANO"), l.fkPlano},
                            {QStringLiteral("CONTA"), l.fkConta},
                            {QStringLiteral("FPG"), l.fpg},
                            {QStringLiteral("E"), decMovimentos(l.entrada.value_or(Decimal()).rounded(2))},
                            {QStringLiteral("S"), decMovimentos(l.saida.value_or(Decimal()).rounded(2))},
                            {QStringLiteral("TIPO"), TipoMovimentoManual(l)}};
    const int codigo = emTransacao(d_, [&](db::Transaction &tx) {
        db::Query q(d_.Conexao, &tx);
        // A copy, since the update and the insert each add parameters of their own to the common
        // ones.
        QVariantHash p = base;
        if (l.codigo > 0) {
            p.insert(QStringLiteral("C"), l.codigo);
            // The registration date, the time and the user are not in this list, so an edited
            // entry keeps those of its creation.
            q.exec(QStringLiteral("UPDATE CAIXA SET EMISSAO = :EMISSAO, DOC = :DOC, HISTORICO = :HIST, EMPRESA = :EMP, FKPLANO = :PLANO, "
                                  "FKCONTA = :CONTA, FPG = :FPG, ENTRADA = :E, SAIDA = :S, TIPO_MOVIMENTO = :TIPO WHERE CODIGO = :C"),
                   p);
            return l.codigo;
        }
        // Uses the same generator as the transfers, because both number rows of the same table.
        const int c = d_.ProximoCodigoGerador(QStringLiteral("CAIXA"), QStringLiteral("CODIGO"), QStringLiteral("GEN_CAIXA"), &tx);
        p.insert(QStringLiteral("C"), c);
        p.insert(QStringLiteral("HOJE"), QDate::currentDate());
        p.insert(QStringLiteral("HORA"), QTime::currentTime());
        // Without a logged-in user the column is left NULL, so no entry points to a user 0.
        p.insert(QStringLiteral("U"), d_.idUsuario > 0 ? QVariant(d_.idUsuario) : QVariant());
        q.exec(QStringLiteral("INSERT INTO CAIXA (CODIGO, EMISSAO, HORA_EMISSAO, DT_CADASTRO, DOC, HISTORICO, EMPRESA, FKPLANO, FKCONTA, FPG, "
                              "ENTRADA, SAIDA, TIPO_MOVIMENTO, ID_USUARIO) VALUES (:C, :EMISSAO, :HORA, :HOJE, :DOC, :HIST, :EMP, :PLANO, "
                              ":CONTA, :FPG, :E, :S, :TIPO, :U)"),
               p);
        return c;
    });
    TLog::Info(QStringLiteral("Financeiro"), QStringLiteral("lancamento financeiro"),
               QStringLiteral("gravado nº %1: entrada %2, saida %3")
                   .arg(codigo)
                   .arg(l.entrada.value_or(Decimal()).toString(2), l.saida.value_or(Decimal()).toString(2)));
    return codigo;
}

} // namespace financeiro
