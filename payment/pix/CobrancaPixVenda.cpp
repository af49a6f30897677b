/*
 * Decides how the PIX part of a sale is collected when the sale is closed. CobrarPix first settles
 * charges left open, then compares what was received with what was entered, and passes the rest to
 * the static or the dynamic collection. AcertarCobrancasAbertas does the settling and also serves
 * TCobrancaPixDinamica::Gerar. A payment not obtained is reported by an exception whose text is
 * meant for the operator, while bPixJaFeito carries the result between calls.
 */
#include "CobrancaPixVenda.h"

#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "registers/ChecagemCliente.h"

#include <QCoreApplication>
#include <QFile>

namespace pix {

using db::Decimal;

// The screens are attached through these two hooks. With a hook empty no payment can be approved,
// and the matching collection ends in its exception.
std::function<bool(TDados &, TPixEstatico &)> OnMostrarPixEstatico;
std::function<void(TDados &, TCobrancaPixDinamica &)> OnMostrarPixDinamico;

static int bancoPix(TDados &dados)
{
    return dados.Conexao.scalar(QStringLiteral("SELECT API_PIX_BANCO FROM EMPRESA WHERE CODIGO = :C"),
                                {{QStringLiteral("C"), dados.idEmpresa}})
        .toInt();
}

namespace {

// Adds up the sale's concluded charges; COALESCE turns a sale without any into 0 instead of null.
Decimal pixRecebido(TDados &dados, int venda)
{
    return dados.Conexao
        .scalar(QStringLiteral("SELECT COALESCE(SUM(VALOR), 0) FROM PIX WHERE FK_VENDA = :V AND STATUS = 'CONCLUIDA'"),
                {{QStringLiteral("V"), venda}})
        .value<Decimal>();
}

QString moedaCobrancaPixVenda(const Decimal &v) { return QStringLiteral("R$ ") + v.toBrazilian(2); }

} // namespace

// Brings each ATIVA or EXPIRADA charge of the sale to a final state: paid, removed or deleted.
// Returns how many were paid and, if asked, their sum; paid charges of 20,00 and 15,00 give 2 and
// 35,00. Throws at the first charge that cannot be settled, leaving later ones unexamined.
int AcertarCobrancasAbertas(TDados &dados, TDmPix &modulo, int venda, Decimal *valorPago)
{
    // The rows are copied out first, so the query has ended before the loop updates and deletes in
    // the same table.
    struct Aberta { int codigo; QString txid, psp; Decimal valor; bool expirada; };
    std::vector<Aberta> abertas;
    {
        db::Query q(dados.Conexao);
        q.exec(QStringLiteral("SELECT CODIGO, COALESCE(TRIM(TXID), ''), COALESCE(PSP, ''), VALOR, TRIM(STATUS) FROM PIX "
                              "WHERE FK_VENDA = :V AND STATUS IN ('ATIVA', 'EXPIRADA') ORDER BY CODIGO"),
               {{QStringLiteral("V"), venda}});
        while (q.next())
            abertas.push_back({int(q.field(0).asInt()), q.field(1).asString(), q.field(2).asString(), q.field(3).asDecimal(),
                               q.field(4).asString() == QLatin1String("EXPIRADA")});
    }
    if (valorPago)
        *valorPago = Decimal(0, 2);
    int pagas = 0;
    for (const Aberta &a : abertas) {
        QString erro;
        bool acertada = false;
        try {
            // Each charge is asked at the provider that its row names, so the module may be left
            // configured for another provider than the caller's.
            modulo.ConfigurarPSP(modulo.CodigoPSPPorNome(a.psp));
            // Asked, removed when still open, and asked again when the removal was refused.
            for (int volta = 0; volta < 2 && !acertada; ++volta) {
                // If a payer pays between the query and the removal, the removal can be refused;
                // the second round then reads CONCLUIDA and records the payment. Two refused
                // removals leave the charge unsettled.
                QString status, e2eid;
                if (!modulo.ConsultarCobranca(a.txid, status, e2eid, erro)) {
                    // A 404 is a definite answer and settles the row, in two ways. ATIVA is
                    // deleted, but EXPIRADA was written after the provider had answered about the
                    // charge, so that row is kept with a final status.
                    if (modulo.UltimoStatusHttp() == 404 && !a.expirada) {
                        // Recorded before the request and unknown to the provider: the request
                        // never reached it (a kill or a lost connection before the creation).
                        dados.Conexao.execute(QStringLiteral("DELETE FROM PIX WHERE CODIGO = :C"), {{QStringLiteral("C"), a.codigo}});
                        dados.Conexao.commit();
                        TDmPix::GravarLogPix(QStringLiteral("Cobranca registrada e nunca criada no PSP: venda=%1 txid=%2 valor=%3")
                                                 .arg(venda)
                                                 .arg(a.txid, a.valor.toString(2)));
                        acertada = true;
                    } else if (modulo.UltimoStatusHttp() == 404) {
                        // An expired charge the provider no longer knows: not paid, settled.
                        GravarStatusPix(dados.Conexao, a.codigo, QStringLiteral("REMOVIDA_PELO_PSP"));
                        TDmPix::GravarLogPix(QStringLiteral("Cobranca expirada que o PSP nao conhece mais: venda=%1 txid=%2 valor=%3")
                                                 .arg(venda)
                                                 .arg(a.txid, a.valor.toString(2)));
                        acertada = true;
                    }
                    // A query that failed is not repeated: either the 404 settled the charge or it
                    // falls through to the exception below.
                    break;
                }
                if (status == QLatin1String("CONCLUIDA")) {
                    // Stored before it is counted, so a failed write leaves the charge unsettled
                    // and out of the total.
                    GravarPixConcluido(dados.Conexao, a.codigo, venda, a.txid, e2eid);
                    TDmPix::GravarLogPix(QStringLiteral("Cobranca aberta paga: venda=%1 txid=%2 e2eid=%3 valor=%4")
                                             .arg(venda)
                                             .arg(a.txid, e2eid, a.valor.toString(2)));
                    ++pagas;
                    if (valorPago)
                        *valorPago += a.valor;
                    acertada = true;
                } else if (status.startsWith(QLatin1String("REMOVIDA"))) {
                    GravarStatusPix(dados.Conexao, a.codigo, status);
                    acertada = true;
                } else if (modulo.RemoverCobranca(a.txid, status, erro)) {
                    // Stores the status held after the removal call, so the row leaves the set
                    // selected above.
                    GravarStatusPix(dados.Conexao, a.codigo, status);
                    TDmPix::GravarLogPix(QStringLiteral("Cobranca aberta removida no PSP: venda=%1 txid=%2 valor=%3")
                                             .arg(venda)
                                             .arg(a.txid, a.valor.toString(2)));
                    acertada = true;
                }
            }
        } catch (const db::Error &e) {
            // Every branch sets acertada as its last step, so an exception always means the charge
            // is still unsettled.
            erro = e.message();
        } catch (const std::exception &e) {
            erro = QString::fromUtf8(e.what());
        }
        if (!acertada) {
            TDmPix::GravarLogPix(QStringLiteral("Cobranca aberta nao acertada: venda=%1 txid=%2 valor=%3: %4")
                                     .arg(venda)
                                     .arg(a.txid, a.valor.toString(2), erro));
            // Stopping here is what keeps a new charge from being offered beside one that may
            // still be paid. Gerar shows this text in a dialog, while CobrarPix lets it pass to
            // its caller.
            throw std::runtime_error(
                (QStringLiteral("Esta venda tem uma cobrança PIX de ") + moedaCobrancaPixVenda(a.valor)
                 + QStringLiteral(" ainda em aberto (TXID ") + a.txid
                 + QStringLiteral(") que não pôde ser confirmada nem cancelada no PSP:\r\n") + erro
                 + QStringLiteral("\r\n\r\nUma nova cobrança não foi gerada, para o cliente não pagar duas vezes. Tente novamente em "
                                  "instantes."))
                    .toStdString());
        }
    }
    return pagas;
}

// Returns false when the sale has nothing to collect by PIX and true when the amount is received;
// everything else is an exception. The receipts are checked before the zero-amount exit on purpose
// of order: a sale whose PIX entry was removed must still account for money already paid.
bool CobrarPix(TDados &dados, int venda, bool &bPixJaFeito)
{
    // Charges left open by an earlier PIX window are settled first, also when the PIX amount
    // was taken off the sale since: a payer who paid one must not pay again another way.
    if (venda > 0 && !bPixJaFeito
        && !dados.Conexao.scalar(QStringLiteral("SELECT FIRST 1 1 FROM PIX WHERE FK_VENDA = :V AND STATUS IN ('ATIVA', 'EXPIRADA')"),
                                 {{QStringLiteral("V"), venda}})
                .isNull())
        AcertarCobrancasAbertas(dados, TDmPix::DmPix(), venda);
    const Decimal valor = dados.BuscaValor(venda, QStringLiteral("I"));
    if (venda > 0 && !bPixJaFeito) {
        const Decimal recebido = pixRecebido(dados, venda);
        // With 50,00 received and 30,00 entered the closing stops, and likewise with nothing
        // entered. An equal or smaller receipt goes on.
        if (recebido > valor) {
            TLog::Aviso(QStringLiteral("Fechamento"), QStringLiteral("PIX recebido acima do lancado"),
                        QStringLiteral("venda %1 | recebido %2 | lancado %3").arg(venda).arg(recebido.toString(2), valor.toString(2)));
            throw std::runtime_error((QStringLiteral("Esta venda já recebeu ") + moedaCobrancaPixVenda(recebido)
                                      + QStringLiteral(" por PIX, mais que os ") + moedaCobrancaPixVenda(valor)
                                      + QStringLiteral(" lançados na forma PIX. Lance o valor recebido na forma PIX antes de concluir "
                                                       "(ou devolva o PIX em Financeiro > PIX - Conciliacao e Devolucao)."))
                                         .toStdString());
        }
    }
    if (valor <= Decimal())
        return false;
    if (bPixJaFeito)
        return true;
    const int banco = bancoPix(dados);
    TLog::Passo(QStringLiteral("Fechamento"), QStringLiteral("cobranca PIX"),
                QStringLiteral("venda %1 | %2 | banco %3").arg(venda).arg(valor.toString(2)).arg(banco));
    // Both collections either return true or throw, so code after this line runs only for a
    // received payment.
    const bool recebido = banco == 5 ? CobrarPixEstatico(dados, venda, bPixJaFeito) : CobrarPixDinamico(dados, venda, bPixJaFeito);
    if (recebido)
        TLog::Info(QStringLiteral("Fechamento"), QStringLiteral("PIX recebido"));
    return recebido;
}

bool CobrarPixEstatico(TDados &dados, int venda, bool &bPixJaFeito)
{
    if (bPixJaFeito)
        return true;
    TPixEstatico tela;
    tela.rValorTotalPix = dados.BuscaValor(venda, QStringLiteral("I"));
    tela.iCodVenda = QString::number(venda);
    tela.nVenda = QStringLiteral("PV") + QString::number(venda);
    bool aprovado = false;
    // Removes the QR image on every way out, the exception included. Being declared after tela, it
    // is destroyed first and its reference is still valid.
    struct Limpa {
        TPixEstatico &t;
        ~Limpa() { if (!t.sDirQrCodePNG.isEmpty()) QFile::remove(t.sDirQrCodePNG); }
    } limpa{tela};
    aprovado = OnMostrarPixEstatico ? OnMostrarPixEstatico(dados, tela) : false;
    // Written before the throw, so the caller's flag is false when the payment was not received.
    bPixJaFeito = aprovado;
    if (!aprovado) {
        QCoreApplication::processEvents();
        throw std::runtime_error("PAGAMENTO PIX NÃO RECEBIDO, TENTE NOVAMENTE!");
    }
    return true;
}

bool CobrarPixDinamico(TDados &dados, int venda, bool &bPixJaFeito)
{
    // The form's flag is lost when the operator leaves the closing form after the payer paid and
    // opens it again: the sale's concluded charges count, so the payer is not charged twice.
    const Decimal valor = dados.BuscaValor(venda, QStringLiteral("I"));
    const Decimal pago = pixRecebido(dados, venda);
    // The test for a positive receipt keeps a sale with 0 entered and 0 received from passing as
    // paid.
    if (venda > 0 && pago > Decimal() && pago >= valor) {
        TLog::Info(QStringLiteral("Fechamento"), QStringLiteral("PIX ja recebido"),
                   QStringLiteral("venda %1 | %2").arg(venda).arg(pago.toString(2)));
        bPixJaFeito = true;
        return true;
    }
    const int banco = bancoPix(dados);
    TDmPix &modulo = TDmPix::DmPix();
    QString msg;
    // Checked before the screen opens, so a bad configuration ends with the module's own message
    // and no charge is attempted.
    if (!modulo.ConfiguracaoValida(banco, msg)) {
        TLog::Erro(QStringLiteral("Fechamento"), QStringLiteral("PIX sem configuracao valida"),
                   QStringLiteral("banco %1 | %2").arg(banco).arg(msg));
        throw std::runtime_error(msg.toStdString());
    }
    TCobrancaPixDinamica c(dados, modulo);
    // With 50,00 entered and 20,00 already concluded, only 30,00 is asked for. Without a sale
    // number nothing is deducted, since rows with FK_VENDA 0 do not belong to one sale.
    c.rValorTotalPix = venda > 0 ? valor - pago : valor;
    c.iCodVenda = venda;
    c.iBanco = banco;
    c.sDescricao = QStringLiteral("Referente a Venda Num: ") + QString::number(venda);
    db::Query q(dados.Conexao);
    q.exec(QStringLiteral("SELECT V.CPF_NOTA, P.RAZAO FROM VENDAS_MASTER V LEFT JOIN PESSOA P ON P.CODIGO = V.ID_CLIENTE "
                          "WHERE V.CODIGO = :V"),
           {{QStringLiteral("V"), venda}});
    if (q.next()) {
        const QString doc = checagem::SomenteDigitos(q.field(0).asString());
        // Document and name are filled together, and only for a valid CPF of 11 digits or CNPJ of
        // 14. Otherwise both stay empty and the charge is requested without payer data.
        if ((doc.size() == 11 && checagem::CPFValido(doc)) || (doc.size() == 14 && checagem::CNPJValido(doc))) {
            c.sDoc = doc;
            c.sNome = q.field(1).asString().trimmed();
        }
    }
    // Closed before the screen runs, because the charges commit on the same connection while it is
    // open.
    q.close();
    if (OnMostrarPixDinamico)
        OnMostrarPixDinamico(dados, c);
    bPixJaFeito = c.bAprovado;
    // Must come before the approval test: bAprovado is false here too, and the generic
    // cancellation text would hide that the provider confirmed the payment.
    if (!c.sErroGravacao.isEmpty())
        throw std::runtime_error(c.sErroGravacao.toStdString());
    if (!c.bAprovado) {
        QCoreApplication::processEvents();
        throw std::runtime_error("PAGAMENTO PIX CANCELADO, VERIFIQUE E TENTE NOVAMENTE!");
    }
    return true;
}

} // namespace pix
