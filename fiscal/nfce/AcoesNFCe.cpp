// The NFC-e screen's actions on receipts.
#include "AcoesNFCe.h"

#include "ReenvioNFCe.h"
#include "DmNFe.h"
#include "catalogue/DMEstoque.h"
#include "core/data/Dados.h"
#include "core/data/ServicosVizinhos.h"
#include "base/log/Log.h"
#include "base/util/ERPUtils.h"
#include "base/dialogo/Dialogo.h"

#include <QDate>

namespace nfce {

namespace {
// Database errors carry their text in message(), already a QString; other exceptions give bytes
// that are read as UTF-8. The pointer form of dynamic_cast returns null for another type instead
// of throwing.
QString textoDe(const std::exception &e)
{
    if (auto *d = dynamic_cast<const db::Error *>(&e))
        return d->message();
    return QString::fromUtf8(e.what());
}

// Converts a row of this screen into the type the resend hook takes. Just the four values copied
// here pass on; a hook that needs more must have it added here.
TLinhaListaNFCe paraReenvio(const TLinhaNFCe &l)
{
    TLinhaListaNFCe r;
    r.Codigo = l.Codigo;
    r.FkVenda = l.FkVenda;
    r.Situacao = l.Situacao;
    r.Total = l.Total;
    return r;
}

// Written by EstornarVendaDaNota and counted there and in EstornoPendente. Changing the text would
// make receipts already reversed look pending, and their stock and money could be reversed a
// second time.
const QString kEventoEstorno = QStringLiteral("ESTORNO");
} // namespace

// Keeps references to the three objects, so they must outlive this one.
TAcoesNFCe::TAcoesNFCe(TDados &dados, TdmNFe &dm, TDMEstoque &estoque) : d_(dados), dm_(dm), estoque_(estoque) {}

// The one test of whether a receipt may still be sent, used for the selected row and again for
// each row of a batch. The state is trimmed first, so a value padded with blanks still matches.
bool TAcoesNFCe::PodeTransmitir(const QString &situacao)
{
    const QString s = situacao.trimmed();
    return s == QLatin1String("D") || s == QLatin1String("O") || s == QLatin1String("G") || s == QLatin1String("R");
}

// Gives the company's fiscal stock flag trimmed and in upper case. The commit ends the transaction
// the read ran in, so it does not stay open during what follows.
QString TAcoesNFCe::fiscalDaEmpresa()
{
    const QVariant v = d_.Conexao.scalar(QStringLiteral("SELECT EXIBE_ESTOQUE_FISCAL FROM EMPRESA WHERE CODIGO = :E"),
                                         {{QStringLiteral("E"), d_.idEmpresa}});
    d_.Conexao.commit();
    return v.toString().trimmed().toUpper();
}

// Sends the selected row or, if the user agrees, that row and those below it: with 10 rows and row
// 3 selected, a batch covers 3 to 9 and leaves 0 to 2 alone. The selected row must itself be
// pending, or nothing is asked or sent.
std::vector<int> TAcoesNFCe::Transmitir(const std::vector<TLinhaNFCe> &linhas, int selecionada)
{
    std::vector<int> enviados;
    if (!PodeEditar || selecionada < 0 || selecionada >= int(linhas.size()))
        return enviados;
    if (!PodeTransmitir(linhas[selecionada].Situacao))
        return enviados;
    if (Preparar)
        Preparar();
    const bool todos = TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Deseja Enviar Todos?"));
    const int ultimo = todos ? int(linhas.size()) - 1 : selecionada;
    for (int i = selecionada; i <= ultimo; ++i) {
        // a batch sends only what is still pending: authorised, cancelled, voided and denied rows stay
        if (!PodeTransmitir(linhas[i].Situacao))
            continue;
        // The code is noted before the resend runs, so the returned list tells which receipts were
        // tried, not which were accepted.
        enviados.push_back(linhas[i].Codigo);
        if (Retransmitir)
            Retransmitir(paraReenvio(linhas[i]));
    }
    return enviados;
}

// Tells whether a receipt is cancelled while its sale has not been reversed, reading both facts in
// one query. State C with no ESTORNO entry gives true; C with one entry, another state or an
// unknown code gives false.
bool TAcoesNFCe::EstornoPendente(int codigoNfce)
{
    db::Query q(d_.Conexao);
    q.exec(QStringLiteral("SELECT M.SITUACAO, (SELECT COUNT(*) FROM LOG_NFCE L WHERE L.FK_NFCE_MASTER = M.CODIGO AND "
                          "L.EVENTO = :EV) FROM NFCE_MASTER M WHERE M.CODIGO = :C"),
           {{QStringLiteral("C"), codigoNfce}, {QStringLiteral("EV"), kEventoEstorno}});
    const bool pendente = q.next() && q.field(0).asString().trimmed() == QLatin1String("C") && q.field(1).asInt() == 0;
    q.close();
    d_.Conexao.commit();
    return pendente;
}

// Undoes the money, serials and stock of the sale in a single transaction, so a failure at one
// step leaves none of them changed. Returns false when the log shows the reversal was already
// done, and throws when it fails; Cancelar relies on that difference.
bool TAcoesNFCe::EstornarVendaDaNota(int codigoNfce, int fkVenda)
{
    db::TxOptions op;
    // A second screen waits for the locked row for a limited time and then gets an error, instead
    // of hanging for as long as the first one works.
    op.wait = db::TxOptions::Wait::Timeout;
    op.lockTimeoutSeconds = EsperaTravaSegundos;
    std::unique_ptr<db::Transaction> tx = d_.Conexao.newTransaction(op);
    tx->start();
    try {
        db::Query q(d_.Conexao, tx.get());
        // The receipt's row is held for the whole reversal, so two screens cannot reverse it together.
        q.exec(QStringLiteral("UPDATE NFCE_MASTER SET FLAG = FLAG WHERE CODIGO = :C"), {{QStringLiteral("C"), codigoNfce}});
        // Counted after the row is held. If it were counted before, two screens could both find
        // zero and both put the stock back.
        q.exec(QStringLiteral("SELECT COUNT(*) FROM LOG_NFCE WHERE FK_NFCE_MASTER = :C AND EVENTO = :EV"),
               {{QStringLiteral("C"), codigoNfce}, {QStringLiteral("EV"), kEventoEstorno}});
        const bool feito = q.next() && q.field(0).asInt() > 0;
        q.close();
        if (feito) {
            // Nothing was changed, but the rollback is still needed to release the receipt's row.
            tx->rollback();
            return false;
        }
        // Receives this transaction, as the stock calls below do. A call made outside it would
        // survive a rollback, and could also wait on rows held here.
        d_.EstornaFinanceiro(fkVenda, *tx);

        struct Item { int produto, serial, grade; db::Decimal qtd; };
        // The items are read in full first, because the same query object runs the serial updates
        // inside the loop and would lose its place in the result.
        std::vector<Item> itens;
        q.exec(QStringLiteral("SELECT ID_PRODUTO, QTD, ID_SERIAL, FK_GRADE FROM VENDAS_DETALHE WHERE FKVENDA = :V ORDER BY ITEM"),
               {{QStringLiteral("V"), fkVenda}});
        // The order of the fields here follows the struct, not the SELECT: quantity is column 1
        // but goes in last.
        while (q.next())
            itens.push_back({int(q.field(0).asInt()), int(q.field(2).asInt()), int(q.field(3).asInt()), q.field(1).asDecimal()});
        for (const Item &i : itens) {
            // An item with a serial has that unit's exit document, state and exit date cleared, so
            // it no longer counts as sold. The product's quantity is still returned below, serial
            // or not.
            if (i.serial > 0)
                q.exec(QStringLiteral("UPDATE PRODUTO_SERIAL SET DOC_SAIDA = NULL, SITUACAO = NULL, DATA_BAIXA = NULL "
                                      "WHERE CODIGO = :C"),
                       {{QStringLiteral("C"), i.serial}});
            estoque_.AtualizaEstoque(i.produto, i.qtd, db::Decimal(), QStringLiteral("E"), QStringLiteral("R"), true, tx.get());
            estoque_.AtualizaComposicao(i.produto, i.qtd, db::Decimal(), QStringLiteral("E"), QStringLiteral("R"), true,
                                        tx.get());
            // Items with a grade code also return the quantity to that grade, in addition to the
            // product's own stock.
            if (i.grade > 0)
                estoque_.AtualizaGrade(i.produto, i.grade, i.qtd, QStringLiteral("E"), db::Decimal(), true, tx.get());
        }
        // The fiscal stock is returned just for companies whose flag is S. The flag is read
        // through this transaction rather than by fiscalDaEmpresa, which commits the shared
        // connection.
        q.exec(QStringLiteral("SELECT EXIBE_ESTOQUE_FISCAL FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), d_.idEmpresa}});
        const bool fiscal = q.next() && q.field(0).asString().trimmed().toUpper() == QLatin1String("S");
        q.close();
        if (fiscal) {
            std::vector<std::pair<int, db::Decimal>> fiscais;
            // The quantities come from the receipt's own items, not from the sale's. Despite its
            // name, FKVENDA in this table is matched with the receipt's code.
            q.exec(QStringLiteral("SELECT ID_PRODUTO, QTD FROM NFCE_DETALHE WHERE FKVENDA = :C"), {{QStringLiteral("C"), codigoNfce}});
            while (q.next())
                fiscais.emplace_back(int(q.field(0).asInt()), q.field(1).asDecimal());
            for (const auto &[produto, qtd] : fiscais)
                estoque_.AtualizaEstoque(produto, qtd, db::Decimal(), QStringLiteral("E"), QStringLiteral("F"), true, tx.get());
        }
        // The mark that the reversal was done goes in with it.
        q.exec(QStringLiteral("INSERT INTO LOG_NFCE (CODIGO, FK_NFCE_MASTER, FK_VENDA, DATAHORA, EVENTO, CHAVE, MENSAGEM, "
                              "ID_TERMINAL, ID_USUARIO) SELECT GEN_ID(GEN_LOG_NFCE, 1), CODIGO, :V, CURRENT_TIMESTAMP, :EV, CHAVE, "
                              ":MSG, :T, :U FROM NFCE_MASTER WHERE CODIGO = :C"),
               {{QStringLiteral("C"), codigoNfce}, {QStringLiteral("V"), fkVenda}, {QStringLiteral("EV"), kEventoEstorno},
                {QStringLiteral("MSG"), QStringLiteral("Estorno da venda do cancelamento: dinheiro, seriais e estoque")},
                {QStringLiteral("T"), TDados::Getcomputer().left(60)}, {QStringLiteral("U"), d_.idUsuario}});
        tx->commit();
    } catch (const std::exception &e) {
        // Everything done since the start is undone before the failure is logged, and the
        // exception then goes on so that the caller can tell the user.
        tx->rollback();
        TLog::Erro(QStringLiteral("Fiscal"), QStringLiteral("estorno do cancelamento"),
                   QStringLiteral("NFC-e %1, venda %2: nada foi estornado: %3").arg(codigoNfce).arg(fkVenda).arg(textoDe(e)));
        throw;
    }
    TLog::Info(QStringLiteral("Fiscal"), QStringLiteral("estorno do cancelamento"),
               QStringLiteral("NFC-e %1, venda %2 estornada").arg(codigoNfce).arg(fkVenda));
    return true;
}

// Cancels at the authority first and reverses the sale afterwards. If the second part fails, the
// receipt is cancelled with its reversal pending, and calling this again on the same row finishes
// the job without a second request to the authority.
bool TAcoesNFCe::Cancelar(const TLinhaNFCe &linha)
{
    if (!PodeEditar || linha.Codigo <= 0)
        return false;
    const QString falhaEstorno =
        QStringLiteral("A NFC-e está cancelada na Sefaz, mas o estorno da venda não foi feito (nada foi estornado):\r\n%1\r\n\r\n"
                       "Resolva a causa e tecle F2 nesta nota para estornar de novo.");
    // Asked of the database, not of the row on screen, whose state may be old. This branch repeats
    // just the reversal; no justification is requested.
    if (EstornoPendente(linha.Codigo)) {
        if (!TDialogo::Confirmar(QStringLiteral("Confirmação"),
                                 QStringLiteral("Esta NFC-e já está cancelada, mas o estorno da venda ainda não foi feito. "
                                                "Estornar agora?")))
            return false;
        try {
            // The returned value is not needed: false means the reversal was already recorded,
            // which is also a success for the user.
            EstornarVendaDaNota(linha.Codigo, linha.FkVenda);
        } catch (const std::exception &e) {
            TDialogo::Erro(QStringLiteral("Falha"), falhaEstorno.arg(textoDe(e)));
            return false;
        }
        TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("Cancelamento realizado com sucesso!"));
        return true;
    }

    QString justificativa;
    if (!TDialogo::PedirTexto(QStringLiteral("Cancelar NFC-e %1").arg(linha.Numero), QStringLiteral("Justificativa do cancelamento"),
                              QStringLiteral("Diga por que a nota está sendo cancelada. A Sefaz exige no mínimo 15 caracteres, "
                                             "e o texto vai no evento de cancelamento."),
                              justificativa, 255,
                              QStringLiteral("Série %1 - o cancelamento fica registrado na Sefaz.").arg(linha.Serie.trimmed()),
                              false, EstadoDaJustificativaFiscal, QStringLiteral("Enviar cancelamento")))
        return false;
    // The same rule that guides the dialog is applied to the text it returned, so a justification
    // the rule does not release stops here, before the bank slips and the authority.
    if (!EstadoDaJustificativaFiscal(justificativa).Libera)
        return false;

    // A bank slip that cannot be withdrawn keeps the sale as it is: nothing goes to the authority.
    if (linha.FkVenda > 0 && servicos::OnBaixarBoletosVenda) {
        QString msg;
        if (!servicos::OnBaixarBoletosVenda(linha.FkVenda, msg)) {
            TDialogo::Erro(QStringLiteral("Falha"),
                           msg + QStringLiteral("\r\n\r\nA venda NAO foi cancelada. Resolva a cobrança no banco (ou tente de novo) "
                                                "antes de cancelar."));
            return false;
        }
    }
    try {
        const QString xml = XmlDaNota(d_.Conexao, linha.Codigo);
        // Ends the read before the call to the authority, so a slow answer does not keep a
        // transaction open.
        d_.Conexao.commit();
        if (!dm_.CancelaNFe(xml, justificativa, linha.Codigo, QStringLiteral("NFCe"), QStringLiteral("C")))
            return false;
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Falha"), textoDe(e));
        return false;
    }
    // Kept apart from the block above because the message differs: by now the cancellation has
    // been accepted, and the user must learn that the sale is what remains to be undone.
    try {
        EstornarVendaDaNota(linha.Codigo, linha.FkVenda);
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Falha"), falhaEstorno.arg(textoDe(e)));
        return false;
    }
    TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("Cancelamento realizado com sucesso!"));
    return true;
}

// The authority is asked first and the local rows are marked only after it accepts, so a refused
// range leaves the receipts and the counter as they were.
bool TAcoesNFCe::Inutilizar(const TFaixaInutilizacao &f)
{
    if (!PodeEditar)
        return false;
    if (Preparar)
        Preparar();
    const QVariant cnpj = d_.Conexao.scalar(QStringLiteral("SELECT CNPJ FROM EMPRESA WHERE CODIGO = :E"),
                                            {{QStringLiteral("E"), d_.idEmpresa}});
    d_.Conexao.commit();
    if (!dm_.Inutilizar(f.Justificativa, cnpj.toString(), f.Ano, f.Modelo, f.Serie, f.Inicial, f.Final, QStringLiteral("NFCe")))
        return false;
    MarcarFaixaInutilizada(f);
    TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("Inutilizado com sucesso!"));
    return true;
}

// Makes the local data agree with a voided range: a missing number gets a row, an existing one
// changes state, and the counter moves on. Both ends are included, so 10 to 12 handles three
// numbers, and an end below the start does nothing.
void TAcoesNFCe::MarcarFaixaInutilizada(const TFaixaInutilizacao &f)
{
    db::Connection &c = d_.Conexao;
    for (int numero = f.Inicial; numero <= f.Final; ++numero) {
        // One transaction for each number keeps the locks short. An error at number 12 of 10 to 15
        // leaves 10 and 11 already marked.
        std::unique_ptr<db::Transaction> tx = c.newTransaction();
        tx->start();
        db::Query q(c, tx.get());
        q.exec(QStringLiteral("SELECT CODIGO, SITUACAO FROM NFCE_MASTER WHERE FKEMPRESA = :E AND NUMERO = :N AND SERIE = :S"),
               {{QStringLiteral("E"), d_.idEmpresa}, {QStringLiteral("N"), numero}, {QStringLiteral("S"), f.Serie}});
        // Collected before anything else runs, since the same query object is used for the writes
        // that follow. More than one row may carry the number, and the loop below goes through
        // them all.
        std::vector<std::pair<int, QString>> achadas;
        while (q.next())
            achadas.emplace_back(int(q.field(0).asInt()), q.field(1).asString().trimmed());
        // A number that never had a receipt gets one with zero totals and state I, so the voided
        // number appears in the table instead of as a gap.
        if (achadas.empty()) {
            q.exec(QStringLiteral("SELECT EMPRESA.ID_CAIXA_GERAL FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), d_.idEmpresa}});
            const int caixa = q.next() ? int(q.field(0).asInt()) : 0;
            q.close();
            // The code comes from the helper and the insert runs inside the callback, on the query
            // tied to this number's transaction.
            d_.InserirComProximoCodigo(QStringLiteral("NFCE_MASTER"), tx.get(), [&](int codigo) {
                q.exec(QStringLiteral("INSERT INTO NFCE_MASTER (CODIGO, NUMERO, CHAVE, MODELO, SERIE, DATA_EMISSAO, DATA_SAIDA, "
                                      "ID_EMITENTE, FKEMPRESA, ID_CLIENTE, FK_USUARIO, FK_CAIXA, FK_VENDEDOR, SUBTOTAL, TOTAL, SITUACAO) "
                                      "VALUES (:C, :N, 'INUTILIZADA', :MOD, :S, CURRENT_DATE, CURRENT_DATE, :E, :E, 0, :U, :CX, 1, 0, 0, 'I')"),
                       {{QStringLiteral("C"), codigo}, {QStringLiteral("N"), numero}, {QStringLiteral("MOD"), f.Modelo},
                        {QStringLiteral("S"), f.Serie}, {QStringLiteral("E"), d_.idEmpresa}, {QStringLiteral("U"), d_.idUsuario},
                        {QStringLiteral("CX"), caixa}});
            });
        }
        for (const auto &[codigo, situacao] : achadas) {
            // T is the authorised state, so a receipt that holds it keeps its XML and items even
            // if its number lies in the range.
            if (situacao == QLatin1String("T"))
                continue;
            q.exec(QStringLiteral("UPDATE NFCE_MASTER SET SITUACAO = 'I', XML = NULL WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}});
            q.exec(QStringLiteral("DELETE FROM NFCE_DETALHE WHERE FKVENDA = :C"), {{QStringLiteral("C"), codigo}});
        }
        tx->commit();
    }
    // Numbers voided ahead of the series' counter are never issued: the authority refuses a receipt
    // with a voided number, so the counter moves past the range.
    if (f.Final >= f.Inicial) {
        // The last condition lets the counter only go up. After voiding 10 to 15, a counter at 12
        // becomes 15, while one at 20 stays and does not issue 16 to 20 again. An empty model
        // counts as 65.
        c.execute(QStringLiteral("UPDATE CONTADOR_FISCAL SET ULTIMO_NUMERO = :N WHERE FKEMPRESA = :E AND MODELO = :M AND SERIE = :S "
                                 "AND ULTIMO_NUMERO < :N"),
                  {{QStringLiteral("N"), f.Final}, {QStringLiteral("E"), d_.idEmpresa},
                   {QStringLiteral("M"), f.Modelo.isEmpty() ? QStringLiteral("65") : f.Modelo}, {QStringLiteral("S"), f.Serie}});
        // Numbers left without a receipt by a program that died are voided now.
        d_.RetirarReservasFiscais(f.Modelo.isEmpty() ? QStringLiteral("65") : f.Modelo, d_.idEmpresa, f.Serie, f.Inicial, f.Final);
        c.commit();
    }
}

std::vector<std::pair<QString, int>> TAcoesNFCe::NumerosAInutilizar()
{
    return d_.NumerosFiscaisAInutilizar(QStringLiteral("65"), d_.idEmpresa);
}

// Groups the numbers by series: series 1 with 5 and 7 and series 2 with 3 give "série 1: 5, 7;
// série 2: 3". Pairs of one series must come together, or its heading is repeated. An empty list
// gives an empty text.
QString TAcoesNFCe::TextoNumerosAInutilizar(const std::vector<std::pair<QString, int>> &numeros)
{
    if (numeros.empty())
        return QString();
    QString texto = QStringLiteral("Números sem NFC-e a inutilizar:");
    QString serie;
    for (size_t i = 0; i < numeros.size(); ++i) {
        // The test for the first position opens a heading even when the first series is blank and
        // so equals the initial value of serie.
        if (i == 0 || numeros[i].first != serie) {
            serie = numeros[i].first;
            texto += (i == 0 ? QStringLiteral(" série ") : QStringLiteral("; série ")) + serie + QStringLiteral(": ");
        } else {
            texto += QStringLiteral(", ");
        }
        texto += QString::number(numeros[i].second);
    }
    return texto;
}

// Recovers the selected row or, if the user agrees, that row and those below it. Returns how many
// recoveries succeeded; a row that fails is passed over and the rest go on.
int TAcoesNFCe::Recuperar(const std::vector<TLinhaNFCe> &linhas, int selecionada)
{
    if (!PodeEditar || selecionada < 0 || selecionada >= int(linhas.size()))
        return 0;
    if (Preparar)
        Preparar();
    const bool todos = TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Deseja Recuperar Todos?"));
    const int ultimo = todos ? int(linhas.size()) - 1 : selecionada;
    // Read once before the loop, as the company does not change from row to row.
    const QString fiscal = fiscalDaEmpresa();
    int n = 0;
    for (int i = selecionada; i <= ultimo; ++i) {
        const TLinhaNFCe &l = linhas[i];
        db::Query q(d_.Conexao);
        q.exec(QStringLiteral("SELECT SITUACAO, XML FROM NFCE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), l.Codigo}});
        const bool achou = q.next();
        // The state is taken from the table just before the recovery, not from the list, because
        // it decides below whether stock moves. A stale value could take the same stock out twice.
        const QString antes = achou ? q.field(0).asString().trimmed() : QString();
        const QString xml = achou ? q.field(1).asString() : QString();
        q.close();
        d_.Conexao.commit();
        if (!dm_.RecuperaNFe(l.Codigo, xml, l.TribFed, l.TribEst, l.TribMun, QStringLiteral("NFCe")))
            continue;
        ++n;
        // Read again because the recovery may have changed the row. A receipt going from G to T
        // moves the stock; one that was T and stays T is counted in the result but moves nothing.
        const QString depois = d_.Conexao.scalar(QStringLiteral("SELECT SITUACAO FROM NFCE_MASTER WHERE CODIGO = :C"),
                                                 {{QStringLiteral("C"), l.Codigo}}).toString().trimmed();
        d_.Conexao.commit();
        // the fiscal stock leaves once, when the receipt becomes authorised
        if (antes != QLatin1String("T") && depois == QLatin1String("T"))
            estoque_.AtualizaEstoqueFiscal(QStringLiteral("NFCE"), l.Codigo, QStringLiteral("S"), fiscal);
    }
    return n;
}

} // namespace nfce
