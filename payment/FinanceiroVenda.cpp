/*
 * Turns the payment rows of a sale into its money records: cash-book rows, receivables, customer
 * account debits and the cash and change on the sale header. Each paid row is read together with
 * its method and given an action. Gravar first checks that every action has the answers and
 * settings it needs, then works in one transaction that reverses the earlier records, posts by
 * action, updates the header and verifies the result before the commit. The insert helpers run on
 * that same transaction, so an exception at any step of it undoes the whole posting.
 */
#include "payment/FinanceiroVenda.h"

#include "core/cash/TravaFormaPagamento.h"
#include "registers/CreditoCliente.h"

#include "core/cash/AuditoriaVuk.h"
#include "core/data/CadastrosIniciais.h"
#include "core/data/Dados.h"
#include "core/data/ServicosVizinhos.h"
#include "base/log/Log.h"
#include "payment/RateioVenda.h"

#include <QDateTime>
#include <algorithm>
#include <stdexcept>

namespace financeiro {

// Optional observer of the posting steps, empty unless someone assigns it. It is called from
// inside Gravar's transaction, so an exception it throws rolls the posting back like a database
// error would.
std::function<void(const QString &)> TFinanceiroVenda::OnPontoDeGravacao;

namespace {
// Decimal is not a type QVariant builds in, so it is wrapped explicitly; the amount reaches the
// query as a Decimal.
QVariant dec(const Decimal &v) { return QVariant::fromValue(v); }

// Reports a step by name and does nothing while no observer is set.
void ponto(const QString &passo)
{
    if (TFinanceiroVenda::OnPontoDeGravacao)
        TFinanceiroVenda::OnPontoDeGravacao(passo);
}

// Rows of a table whose codes come from its generator.
void inserirGerado(TDados &d, db::Transaction &tx, const char *tabela, const char *gerador, const QString &sql, QVariantHash p)
{
    // The parameters arrive by value, so adding COD does not touch the caller's set. The SQL
    // passed in must have a :COD placeholder.
    p.insert(QStringLiteral("COD"), d.ProximoCodigoGerador(QLatin1String(tabela), QStringLiteral("CODIGO"), QLatin1String(gerador), &tx));
    // Reported after the code is taken and before the row exists, which is a separate point from
    // the one the caller reports after the insert.
    ponto(QStringLiteral("codigo %1").arg(QLatin1String(tabela)));
    db::Query q(d.Conexao, &tx);
    q.exec(sql, p);
}

// Receivables take their codes from GEN_CRECEBER, as every writer of CRECEBER does.
void inserirReceber(TDados &d, db::Transaction &tx, const QString &sql, QVariantHash p)
{
    p.insert(QStringLiteral("COD"), d.ProximoCodigoGerador(QStringLiteral("CRECEBER"), QStringLiteral("CODIGO"),
                                                           QStringLiteral("GEN_CRECEBER"), &tx));
    ponto(QStringLiteral("codigo CRECEBER"));
    db::Query q(d.Conexao, &tx);
    q.exec(sql, p);
}

// One cash-book row before it is written. Callers fill either entrada (sale amounts) or saida
// (card fees) and leave the other at zero.
struct LinhaCaixaSql {
    // Effective date of the row: today for a deposit, the date given by the instalment plan for a
    // card.
    QDate emissao;
    // An empty ecartao is written as NULL; deposits leave it so, card rows carry C or D.
    QString historico, tipoMovimento, ecartao;
    Decimal entrada, saida;
    int fkPlano = 0;
    qint64 fkConta = 0;
    int fkCartao = 0;  // 0: not set
    int fpg = 0;
};

// Writes one CAIXA row on the caller's transaction. The sale number goes in twice, as text in DOC
// and as a number in FKVENDA.
void inserirCaixa(TDados &d, db::Transaction &tx, int empresa, int venda, const LinhaCaixaSql &l)
{
    // EMISSAO comes from the row, while HORA and HOJE are taken at the moment of writing, so a
    // card instalment can be dated differently from the day it was entered. The history is cut to
    // 50 characters.
    QVariantHash p{{"EMISSAO", l.emissao},
                   {"HORA", QTime::currentTime()},
                   {"HOJE", QDate::currentDate()},
                   {"EMPRESA", empresa},
                   {"DOC", QString::number(venda)},
                   {"HIST", l.historico.left(50)},
                   {"TM", l.tipoMovimento},
                   {"ENTRADA", dec(l.entrada)},
                   {"SAIDA", dec(l.saida)},
                   {"USUARIO", d.idUsuario},
                   {"PLANO", l.fkPlano},
                   {"CONTA", l.fkConta},
                   {"CARTAO", l.fkCartao > 0 ? QVariant(l.fkCartao) : QVariant()},
                   {"FPG", l.fpg},
                   {"ECARTAO", l.ecartao.isEmpty() ? QVariant() : QVariant(l.ecartao)},
                   {"VENDA", venda}};
    // Cash-book codes come from their generator, as every other writer of CAIXA takes them.
    p.insert(QStringLiteral("COD"), d.ProximoCodigoGerador(QStringLiteral("CAIXA"), QStringLiteral("CODIGO"), QStringLiteral("GEN_CAIXA"), &tx));
    db::Query q(d.Conexao, &tx);
    q.exec(QStringLiteral("INSERT INTO CAIXA (CODIGO, EMISSAO, HORA_EMISSAO, DT_CADASTRO, EMPRESA, DOC, HISTORICO, "
                          "TIPO_MOVIMENTO, ENTRADA, SAIDA, ID_USUARIO, FKPLANO, FKCONTA, FK_CARTAO, FPG, ECARTAO, FKVENDA, "
                          "TRANSFERENCIA) VALUES (:COD, :EMISSAO, :HORA, :HOJE, :EMPRESA, :DOC, :HIST, :TM, :ENTRADA, "
                          ":SAIDA, :USUARIO, :PLANO, :CONTA, :CARTAO, :FPG, :ECARTAO, :VENDA, 0)"),
           p);
}

// Posts a card payment as one inflow per instalment, each followed by its fee rows. The amounts,
// dates and fees come from the plan; this routine only maps them to cash-book rows.
void lancarCartao(TDados &d, db::Transaction &tx, const Empresa &emp, int venda, const PagamentoVenda &pg, bool credito)
{
    const QDate hoje = QDate::currentDate();
    // Credit spaces its instalments by the method's interval, debit uses its number of days; both
    // start from today's date.
    const auto plano = credito ? lancamentos::PlanoCartaoCredito(pg.valor, pg.taxa, pg.parcelas, pg.intervalo, hoje)
                               : lancamentos::PlanoCartaoDebito(pg.valor, pg.taxa, pg.parcelas, pg.dias, hoje);
    // The account is chosen between the method's own and the company's general cash. Gravar has
    // already checked the general cash setting when the method's account is below 1.
    const qint64 conta = lancamentos::ContaDoCartao(pg.fkContaDestino, emp.idCaixaGeral);
    for (std::size_t i = 0; i < plano.valores.size(); ++i) {
        LinhaCaixaSql v;
        v.emissao = plano.valores[i].emissao;
        v.historico = lancamentos::HistoricoCartao(venda, credito, pg.descricao);
        v.tipoMovimento = credito ? QStringLiteral("CC") : QStringLiteral("CD");
        v.ecartao = credito ? QStringLiteral("C") : QStringLiteral("D");
        v.entrada = plano.valores[i].valor;
        v.fkPlano = emp.idPlanoVenda;
        v.fkConta = conta;
        // Only credit rows name the method in FK_CARTAO. Debit passes 0, which inserirCaixa writes
        // as NULL; FPG names the method in both cases.
        v.fkCartao = credito ? pg.idForma : 0;
        v.fpg = pg.idForma;
        inserirCaixa(d, tx, emp.codigo, venda, v);
        ponto(QStringLiteral("caixa cartao"));
        // A fee belongs to the instalment whose zero-based index it carries: while i is 1, the
        // second instalment, only fees with parcela 1 are posted. Fees of zero or less produce no
        // row.
        for (const lancamentos::LinhaCaixa &taxa : plano.taxas) {
            if (taxa.parcela != int(i) || !(taxa.valor > Decimal()))
                continue;
            // Starts as a copy of the inflow, so the fee keeps its date, account, method and card
            // letter; only what differs is replaced below.
            LinhaCaixaSql t = v;
            t.historico = lancamentos::HistoricoTaxaCartao(venda);
            t.tipoMovimento = credito ? QStringLiteral("TC") : QStringLiteral("TD");
            // Must be cleared because the copy still holds the instalment's amount; otherwise the
            // fee row would count the sale's money a second time.
            t.entrada = Decimal();
            t.saida = taxa.valor;
            t.fkPlano = emp.idPlanoTaxaCartao;
            t.fkCartao = 0;
            inserirCaixa(d, tx, emp.codigo, venda, t);
            ponto(QStringLiteral("taxa cartao"));
        }
    }
}

// Maps the answer's option letter to the TIPO of the receivable: Q gives C, F gives T, and any
// other letter gives R. The option itself is stored unchanged in CARTAO.
QString tipoReceber(QChar opcao)
{
    switch (opcao.unicode()) {
    case 'Q': return QStringLiteral("C");
    case 'F': return QStringLiteral("T");
    default: return QStringLiteral("R");
    }
}
} // namespace

TFinanceiroVenda::TFinanceiroVenda(TDados &dados) : d_(dados) {}

// Reads the settings of the current company that steer the posting. It queries the database on
// each call, so a changed setting takes effect on the next posting.
Empresa TFinanceiroVenda::LerEmpresa()
{
    db::Query q(d_.Conexao);
    q.exec(QStringLiteral("SELECT CODIGO, LANCAR_CARTAO_CR, ID_PLANO_VENDA, ID_PLANO_TAXA_CARTAO, ID_CAIXA_GERAL "
                          "FROM EMPRESA WHERE CODIGO = :E"),
           {{"E", d_.idEmpresa}});
    Empresa e;
    if (q.next()) {
        e.codigo = int(q.field(0).asInt());
        e.lancarCartaoCr = q.field(1).asString().trimmed();
        e.idPlanoVenda = int(q.field(2).asInt());
        e.idPlanoTaxaCartao = int(q.field(3).asInt());
        e.idCaixaGeral = int(q.field(4).asInt());
    } else {
        // With no company row only the code is filled; the settings keep the defaults of Empresa.
        e.codigo = d_.idEmpresa;
    }
    return e;
}

// Lists the sale's payments above zero, each with the action that Gravar will carry out for it.
// Rows left at 0 are not returned, so they need no answers and post nothing.
std::vector<PagamentoVenda> TFinanceiroVenda::Pagamentos(int venda)
{
    const Empresa emp = LerEmpresa();
    std::vector<PagamentoVenda> r;
    db::Query q(d_.Conexao);
    // The LEFT JOIN keeps a paid row whose method no longer exists, so its amount still counts in
    // the sale's sums.
    q.exec(QStringLiteral("SELECT VFPG.CODIGO, VFPG.ID_FORMA, VFPG.TIPO, VFPG.VALOR, FPG.GERACR, FPG.DESCRICAO, "
                          "FPG.PARCELAS, FPG.INTERVALO, FPG.DIAS, FPG.TAXA, FPG.FKCONTADESTINO, FPG.FK_PESSOA, "
                          "FPG.USA_CREDITO_CLIENTE FROM VENDAS_FPG VFPG "
                          "LEFT JOIN FORMA_PAGAMENTO FPG ON FPG.CODIGO = VFPG.ID_FORMA "
                          "WHERE VFPG.VENDAS_MASTER = :V AND VFPG.VALOR > 0 ORDER BY VFPG.TIPO, VFPG.CODIGO"),
           {{"V", venda}});
    while (q.next()) {
        PagamentoVenda p;
        p.codigo = int(q.field(0).asInt());
        p.idForma = int(q.field(1).asInt());
        p.tipo = q.field(2).asString().trimmed();
        p.valor = q.field(3).asDecimal();
        p.geracr = q.field(4).asString().trimmed();
        p.descricao = q.field(5).asString().trimmed();
        p.parcelas = int(q.field(6).asInt());
        p.intervalo = int(q.field(7).asInt());
        p.dias = int(q.field(8).asInt());
        p.taxa = q.field(9).asDecimal();
        p.fkContaDestino = q.field(10).asInt();
        p.fkPessoa = int(q.field(11).asInt());
        p.usaCreditoCliente = q.field(12).asString().trimmed() == QLatin1String("S");
        // The action depends on the method's GERACR, the row's TIPO and the company's card setting
        // together, so the same method can post differently in two companies.
        p.acao = lancamentos::AcaoDoPagamento(p.geracr, p.tipo, emp.lancarCartaoCr);
        r.push_back(p);
    }
    return r;
}

// Replaces the money records of the sale with ones built from its current payments and the given
// answers. Refusals are thrown as runtime_error with the text for the user, and those found before
// the transaction leave the records untouched.
void TFinanceiroVenda::Gravar(int venda, const Respostas &respostas)
{
    const Empresa emp = LerEmpresa();
    const std::vector<PagamentoVenda> pagamentos = Pagamentos(venda);

    // empresaVenda starts as the current company and gives way to the sale's FKEMPRESA when that
    // is set. It is used for the customer credit; the other postings carry the current company.
    int cliente = 0, vendedor = 0, empresaVenda = emp.codigo;
    Decimal total, troco;
    {
        db::Query q(d_.Conexao);
        q.exec(QStringLiteral("SELECT ID_CLIENTE, FK_VENDEDOR, TOTAL, FKEMPRESA FROM VENDAS_MASTER WHERE CODIGO = :V"),
               {{"V", venda}});
        if (!q.next())
            throw std::runtime_error(QStringLiteral("Venda %1 não encontrada.").arg(venda).toStdString());
        cliente = int(q.field(0).asInt());
        vendedor = int(q.field(1).asInt());
        total = q.field(2).asDecimal();
        if (q.field(3).asInt() > 0)
            empresaVenda = int(q.field(3).asInt());
    }
    (void)vendedor;

    // Every answer first: nothing is written while one is missing.
    for (const auto &pg : pagamentos) {
        using lancamentos::Acao;
        // An answer must match both the method and the option letter, the same pair the posting
        // loop uses to pick the instalments. An answer for the right method with another letter
        // does not count.
        if (pg.acao.acao == Acao::Cheque || pg.acao.acao == Acao::Parcelas) {
            bool achou = false;
            for (const auto &c : respostas.parcelas)
                achou = achou || (c.idForma == pg.idForma && c.opcao == pg.acao.opcao);
            if (!achou)
                throw std::runtime_error(lancamentos::FaltaContasReceber(pg.descricao).toStdString());
        }
        // A method without a number of instalments is tested as one: 50.00 with 0 instalments is
        // checked as a single 50.00.
        if ((pg.acao.acao == Acao::CartaoCreditoCaixa || pg.acao.acao == Acao::CartaoDebitoCaixa)
            && lancamentos::ParcelaAbaixoDoMinimo(pg.valor, pg.parcelas > 0 ? pg.parcelas : 1))
            throw std::runtime_error(
                lancamentos::MensagemParcelaMinima(pg.descricao, pg.valor, pg.parcelas > 0 ? pg.parcelas : 1).toStdString());
        // The posting reads this account with at(), which throws when the key is absent, so the
        // absence is caught here with a readable message.
        if (pg.acao.acao == Acao::ContaDeposito && !respostas.contaDeposito.count(pg.idForma))
            throw std::runtime_error(QStringLiteral("Informe a conta do depósito de %1.").arg(pg.descricao).toStdString());
        // Rows of the cash book name the company's chart items (and the general cash when the
        // method has no account of its own): a setting that names no row is told, not posted.
        QStringList ponteiros;
        // Only settings this payment will use are demanded. A card with a fee and no account of
        // its own needs all three; one without a fee and with its own account needs just
        // ID_PLANO_VENDA.
        if (pg.acao.acao == Acao::CartaoCreditoCaixa || pg.acao.acao == Acao::CartaoDebitoCaixa) {
            ponteiros << QStringLiteral("ID_PLANO_VENDA");
            if (pg.taxa > Decimal())
                ponteiros << QStringLiteral("ID_PLANO_TAXA_CARTAO");
            if (pg.fkContaDestino < 1)
                ponteiros << QStringLiteral("ID_CAIXA_GERAL");
        } else if (pg.acao.acao == Acao::ContaDeposito) {
            ponteiros << QStringLiteral("ID_PLANO_VENDA");
        }
        // An empty text means the setting is in order; the first one that is not stops the
        // posting.
        for (const QString &p : ponteiros)
            if (const QString falta = cadastros_iniciais::ConferirPonteiro(d_, p); !falta.isEmpty())
                throw std::runtime_error(falta.toStdString());
    }

    // A slip registered at the bank that it did not write off keeps the sale's records as they are.
    if (servicos::OnBaixarBoletosVenda) {
        // Called before the transaction starts, so a refusal leaves nothing to roll back. With no
        // handler assigned the step is skipped.
        QString msg;
        if (!servicos::OnBaixarBoletosVenda(venda, msg))
            throw std::runtime_error(msg.toStdString());
    }

    // Waits up to 15 seconds for rows locked by another transaction, instead of failing at once or
    // waiting without end.
    db::TxOptions op;
    op.wait = db::TxOptions::Wait::Timeout;
    op.lockTimeoutSeconds = 15;
    std::unique_ptr<db::Transaction> tx = d_.Conexao.newTransaction(op);
    tx->start();
    // Sums over all payments, needed after the loop. For a total of 80.00 paid with 30.00 by card
    // and 60.00 in cash, soma is 90.00, dinheiro 60.00 and the change 10.00; with no cash payment
    // the change is 0.
    Decimal totalTroca, dinheiro, soma, creditoUsado;
    try {
        // Has to come before the inserts, since it works on the whole sale. Being in the same
        // transaction, the reversal is itself undone if a later step fails.
        d_.EstornaFinanceiro(venda, *tx);
        ponto(QStringLiteral("estorno"));

        db::Query q(d_.Conexao, tx.get());
        // The methods' rows first: a deletion in the register waits for this sale.
        for (const auto &pg : pagamentos)
            TravarFormaPagamento(d_.Conexao, tx.get(), pg.idForma);
        for (const auto &pg : pagamentos) {
            using lancamentos::Acao;
            soma += pg.valor;
            if (pg.tipo == QLatin1String("D"))
                dinheiro += pg.valor;
            // Independent of the switch below: a method that uses customer credit adds to this sum
            // and still has its own action carried out.
            if (pg.usaCreditoCliente)
                creditoUsado += pg.valor;
            switch (pg.acao.acao) {
            // Posts no row of its own; the amount goes to the header's TOTAL_TROCA and, after the
            // commit, to the audit record.
            case Acao::TrocaVale:
                totalTroca += pg.valor;
                break;
            case Acao::CartaoCreditoCaixa:
                lancarCartao(d_, *tx, emp, venda, pg, true);
                break;
            case Acao::CartaoDebitoCaixa:
                lancarCartao(d_, *tx, emp, venda, pg, false);
                break;
            case Acao::Cheque:
            case Acao::Parcelas:
                // Writes one receivable per instalment of each matching answer. Customer and
                // seller come from the answer, not from the sale header.
                for (const auto &c : respostas.parcelas) {
                    if (c.idForma != pg.idForma || c.opcao != pg.acao.opcao)
                        continue;
                    for (const auto &p : c.parcelas) {
                        // :VALOR is bound to both VALOR and VL_RESTANTE, with VRECEBIDO 0, so a
                        // new receivable starts open for its full amount.
                        inserirReceber(d_, *tx, QStringLiteral(
                                   "INSERT INTO CRECEBER (CODIGO, DATA, FKCLIENTE, DOC, VALOR, DTVENCIMENTO, HISTORICO, DESCONTO, "
                                   "JUROS, VRECEBIDO, VL_RESTANTE, FPG_VENDA, ID_VENDEDOR, SITUACAO, REMESSA, REMESSA_REENVIAR, "
                                   "TIPO, CARTAO, FKEMPRESA, FK_VENDA) VALUES (:COD, :DATA, :CLI, :DOC, :VALOR, :VENC, :HIST, 0, "
                                   "0, 0, :VALOR, :FPG, :VEND, 'A', 'N', 'S', :TIPO, :CARTAO, :EMP, :VENDA)"),
                               {{"DATA", QDate::currentDate()},
                                {"CLI", c.idCliente},
                                {"DOC", lancamentos::DocParcela(venda, p.numero)},
                                {"VALOR", dec(p.valor)},
                                {"VENC", p.vencimento},
                                {"HIST", lancamentos::HistoricoParcela(venda)},
                                {"FPG", pg.idForma},
                                {"VEND", c.idVendedor},
                                {"TIPO", tipoReceber(c.opcao)},
                                {"CARTAO", QString(c.opcao)},
                                {"EMP", emp.codigo},
                                {"VENDA", venda}});
                        ponto(QStringLiteral("parcela"));
                    }
                }
                break;
            // Charges the whole amount as an outflow on the account of the customer in the sale
            // header, issued and due on the same day.
            case Acao::ContaCliente:
                inserirGerado(d_, *tx, "PESSOA_CONTA", "GEN_PESSOA_CONTA", QStringLiteral("INSERT INTO PESSOA_CONTA (CODIGO, DATA_EMISSAO, DATA_VENCIMENTO, DOCUMENTO, HISTORICO, "
                                      "ENTRADA, SAIDA, FKVENDA, FKPESSOA, FKEMPRESA, BLOQUEADO) VALUES (:COD, :D, :D, :DOC, "
                                      ":HIST, 0, :VALOR, :VENDA, :CLI, :EMP, 'S')"),
                       {{"D", QDate::currentDate()},
                        {"DOC", QString::number(venda)},
                        {"HIST", lancamentos::HistoricoContaCliente(venda)},
                        {"VALOR", dec(pg.valor)},
                        {"VENDA", venda},
                        {"CLI", cliente},
                        {"EMP", emp.codigo}});
                ponto(QStringLiteral("conta cliente"));
                break;
            // The amount enters the cash book on the account chosen in the answers, under the
            // company's sales chart item.
            case Acao::ContaDeposito: {
                LinhaCaixaSql l;
                l.emissao = QDate::currentDate();
                l.historico = QStringLiteral("VENDA Nº%1 DINHEIRO").arg(venda);
                l.tipoMovimento = QStringLiteral("DP");
                l.entrada = pg.valor;
                l.fkPlano = emp.idPlanoVenda;
                l.fkConta = respostas.contaDeposito.at(pg.idForma);
                l.fpg = pg.idForma;
                inserirCaixa(d_, *tx, emp.codigo, venda, l);
                ponto(QStringLiteral("deposito"));
                break;
            }
            // No record for the payment itself, yet its amount has already been added to the sums
            // above and so affects the change.
            case Acao::Nenhuma:
                break;
            }
        }
        // Header: cash, change and the voucher total of the whole sale, written once.
        troco = dinheiro.isZero() ? Decimal() : soma - total;
        q.exec(QStringLiteral("UPDATE VENDAS_MASTER SET DINHEIRO = :DIN, TROCO = :TROCO, TOTAL_TROCA = :TT WHERE CODIGO = :V"),
               {{"DIN", dec(dinheiro)}, {"TROCO", dec(troco)}, {"TT", dec(totalTroca)}, {"V", venda}});
        ponto(QStringLiteral("cabecalho"));
        // Runs once with the sum of all credit methods, inside the transaction, so the credit used
        // and the sale's records stand or fall together.
        if (creditoUsado > Decimal()) {
            credito::UtilizarCreditoCliente(d_, *tx, cliente, venda, creditoUsado, empresaVenda);
            ponto(QStringLiteral("credito cliente"));
        }
        if (troco > Decimal()) {
            // The change goes to a single row, the cash row with the lowest code and a value above
            // 0. It must be set before the next update, which subtracts it: 60.00 with 10.00 of
            // change gets a TOTAL of 50.00, and a NULL TROCO counts as 0.
            q.exec(QStringLiteral("UPDATE VENDAS_FPG SET TROCO = :T WHERE CODIGO = (SELECT FIRST 1 VF.CODIGO FROM VENDAS_FPG VF "
                                  "WHERE VF.TIPO = 'D' AND VF.VALOR > 0 AND VF.VENDAS_MASTER = :V ORDER BY VF.CODIGO)"),
                   {{"T", dec(troco)}, {"V", venda}});
            ponto(QStringLiteral("troco"));
        }
        // Each payment row's own amount, as the sale's documents print it: what it paid less its change.
        q.exec(QStringLiteral("UPDATE VENDAS_FPG SET TOTAL = COALESCE(VALOR, 0) - COALESCE(TROCO, 0) WHERE VENDAS_MASTER = :V"),
               {{"V", venda}});
        // Last step before the commit; a missing record throws and takes everything posted above
        // with it.
        conferir(*tx, venda, pagamentos, emp);
        tx->commit();
    } catch (...) {
        // Catches every kind of exception, undoes the posting and passes the same exception on, so
        // the caller still gets its message.
        tx->rollback();
        throw;
    }

    // Done after the commit, so a posting that was rolled back leaves no trace of an exchange in
    // the audit or the log.
    if (totalTroca > Decimal()) {
        TAuditoriaVuk aud(d_.Conexao);
        aud.RegistrarTroca(venda, d_.idUsuario, d_.Lote, totalTroca, QStringLiteral("cliente %1").arg(cliente));
        TLog::Info(QStringLiteral("Fechamento"), QStringLiteral("Venda paga com troca/vale"),
                   QStringLiteral("venda %1: R$%2").arg(venda).arg(totalTroca.toBrazilian(2)));
    }
}

// Reads back the receivables Gravar stored for one method and option, in order of due date. The
// option is compared with CARTAO, which holds the raw letter, not with the mapped TIPO.
std::vector<ParcelaGravada> TFinanceiroVenda::ParcelasGravadas(int venda, int idForma, QChar opcao)
{
    db::Query q(d_.Conexao);
    // The LEFT JOINs keep an instalment in the list even when its customer or seller has no row.
    q.exec(QStringLiteral("SELECT R.CODIGO, R.DOC, P.RAZAO, V.NOME, P.EMAIL1, R.DATA, R.DTVENCIMENTO, R.VALOR FROM CRECEBER R "
                          "LEFT JOIN PESSOA P ON P.CODIGO = R.FKCLIENTE LEFT JOIN VENDEDORES V ON V.CODIGO = R.ID_VENDEDOR "
                          "WHERE R.FK_VENDA = :V AND R.FPG_VENDA = :F AND R.CARTAO = :L ORDER BY R.DTVENCIMENTO, R.CODIGO"),
           {{"V", venda}, {"F", idForma}, {"L", QString(opcao)}});
    std::vector<ParcelaGravada> r;
    while (q.next()) {
        ParcelaGravada p;
        p.codigo = int(q.field(0).asInt());
        p.doc = q.field(1).asString().trimmed();
        p.razao = q.field(2).asString().trimmed();
        p.vendedor = q.field(3).asString().trimmed();
        p.email = q.field(4).asString().trimmed();
        p.emissao = q.field(5).asDate();
        p.vencimento = q.field(6).asDate();
        p.valor = q.field(7).asDecimal();
        r.push_back(p);
    }
    return r;
}

// Checks by GERACR that the expected records exist. It reads on the posting's own transaction,
// because the rows are not committed yet.
void TFinanceiroVenda::conferir(db::Transaction &tx, int venda, const std::vector<PagamentoVenda> &pagamentos,
                                const Empresa &emp)
{
    db::Query q(d_.Conexao, &tx);
    const bool cartaoNoCaixa = emp.lancarCartaoCr.toUpper() == QLatin1String("S");
    for (const auto &pg : pagamentos) {
        // R demands a receivable for this sale and this method. Types C and E are excused while
        // the company posts cards to the cash book: with the setting at S a card without
        // receivables passes, with N it is refused.
        if (pg.geracr == QLatin1String("R")) {
            q.exec(QStringLiteral("SELECT COUNT(*) FROM CRECEBER WHERE FK_VENDA = :VD AND FPG_VENDA = :PFG"),
                   {{"VD", venda}, {"PFG", pg.idForma}});
            q.next();
            const bool existe = q.field(0).asInt() > 0;
            // The same query object is executed again for the next payment, so the finished result
            // is closed first.
            q.close();
            const bool cartao = pg.tipo == QLatin1String("C") || pg.tipo == QLatin1String("E");
            if (!existe && !(cartao && cartaoNoCaixa))
                throw std::runtime_error(lancamentos::FaltaContasReceber(pg.descricao).toStdString());
        } else if (pg.geracr == QLatin1String("C")) {
            // Counted for the sale as a whole, since the PESSOA_CONTA rows are written without the
            // payment method.
            q.exec(QStringLiteral("SELECT COUNT(*) FROM PESSOA_CONTA WHERE FKVENDA = :VD"), {{"VD", venda}});
            q.next();
            const bool existe = q.field(0).asInt() > 0;
            q.close();
            if (!existe)
                throw std::runtime_error(lancamentos::FaltaFichaCliente(pg.descricao).toStdString());
        }
    }
}

} // namespace financeiro
