// Fiscal-number counter: the one place that hands out the numbers of fiscal documents per
// company, model and series, and takes back those never used while they are still the top.
// Every reservation and give-back runs in a short transaction of its own, committed at once,
// independent of the shared transaction.

#include "core/data/Dados.h"
#include "base/log/Log.h"

#include <QRandomGenerator>
#include <QThread>

#include <stdexcept>

namespace {

constexpr int kTentativasDevolucao = 3;

// A conflict with another program working on the same counter row: worth another attempt.
bool ErroRetentavel(const std::exception &e)
{
    const auto *d = dynamic_cast<const db::Error *>(&e);
    if (!d)
        return false;
    return d->kind() == db::ErrorKind::LockConflict || d->kind() == db::ErrorKind::UpdateConflict
        || d->kind() == db::ErrorKind::UniqueViolation;
}

void esperaAleatoria()
{
    QThread::msleep(10 + QRandomGenerator::global()->bounded(40));
}

QString mensagemDe(const std::exception &e)
{
    if (const auto *d = dynamic_cast<const db::Error *>(&e))
        return d->message();
    return QString::fromUtf8(e.what());
}

// GravaLogNumeroFiscal: an error line of the operation log; never raises.
bool GravaLogNumeroFiscal(const QString &Contexto, const QString &Texto)
{
    try {
        TLog::Erro(Contexto, QStringLiteral("erro"), Texto);
        return true;
    } catch (...) {
        return false;
    }
}

// Document table of each model: number, series and company columns.
struct DocumentoFiscal {
    const char *tabela;
    const char *numero;
    const char *serie;
};

const DocumentoFiscal *documentoDoModelo(const QString &modelo)
{
    static const DocumentoFiscal nfe{"NFE_MASTER", "NUMERO", "SERIE"};
    static const DocumentoFiscal nfce{"NFCE_MASTER", "NUMERO", "SERIE"};
    static const DocumentoFiscal rps{"NFSE_MASTER", "NUMERO_RPS", "SERIE_RPS"};
    if (modelo == QLatin1String("55"))
        return &nfe;
    if (modelo == QLatin1String("65"))
        return &nfce;
    if (modelo == QLatin1String("RPS"))
        return &rps;
    return nullptr;
}

QVariantHash chaveContador(const QString &modelo, int empresa, const QString &serie)
{
    return {{QStringLiteral("E"), empresa}, {QStringLiteral("M"), modelo}, {QStringLiteral("S"), serie}};
}

const QString kOndeContador = QStringLiteral(" WHERE FKEMPRESA = :E AND MODELO = :M AND SERIE = :S");

// Takes a number back into the counter when it is still the top of its series: 1 row
// affected when given back, 0 otherwise.
int devolverAoContador(db::Query &q, const QString &modelo, int empresa, const QString &serie, int numero)
{
    QVariantHash k = chaveContador(modelo, empresa, serie);
    k.insert(QStringLiteral("N"), numero);
    return q.exec(QStringLiteral("UPDATE CONTADOR_FISCAL SET ULTIMO_NUMERO = ULTIMO_NUMERO - 1") + kOndeContador
                      + QStringLiteral(" AND ULTIMO_NUMERO = :N"),
                  k);
}

// The reservation of a number that went back to the counter (or onto its document) leaves.
int retirarReserva(db::Query &q, const QString &modelo, int empresa, const QString &serie, int numero)
{
    QVariantHash k = chaveContador(modelo, empresa, serie);
    k.insert(QStringLiteral("N"), numero);
    return q.exec(QStringLiteral("DELETE FROM NUMERO_FISCAL_RESERVA WHERE FKEMPRESA = :E AND MODELO = :M AND SERIE = :S AND NUMERO = :N"), k);
}

// Runs a give-back in a short transaction of its own: committed when passo says it gave the
// number back, undone otherwise. A conflict with another program is tried again a few times;
// any other failure is logged under rotina, counts as not given back and, with `erro`, is
// handed back there (left empty when the number was simply not the top of its series).
template <typename Passo>
bool devolverEmTransacao(db::Connection &conexao, const QString &rotina, int numero, const QString &serie, Passo passo,
                         QString *erro = nullptr)
{
    if (erro)
        erro->clear();
    for (int tentativa = 1;; ++tentativa) {
        std::unique_ptr<db::Transaction> tx = conexao.newTransaction();
        try {
            tx->start();
            db::Query q(conexao, tx.get());
            if (!passo(q)) {
                tx->rollback();
                return false;
            }
            tx->commit();
            return true;
        } catch (const std::exception &e) {
            try {
                if (tx->isActive())
                    tx->rollback();
            } catch (...) {
            }
            if (ErroRetentavel(e) && tentativa < kTentativasDevolucao) {
                esperaAleatoria();
                continue;
            }
            GravaLogNumeroFiscal(rotina, QStringLiteral("numero %1 serie %2: %3").arg(numero).arg(serie, mensagemDe(e)));
            if (erro)
                *erro = mensagemDe(e);
            return false;
        }
    }
}

// A number taken and not yet on a document.
struct Reserva {
    int empresa = 0, numero = 0, venda = 0;
    QString modelo, serie;
};

Reserva lerReserva(db::Query &q)
{
    Reserva r;
    r.empresa = int(q.field(0).asInt());
    r.modelo = q.field(1).asString();
    r.serie = q.field(2).asString();
    r.numero = int(q.field(3).asInt());
    r.venda = int(q.field(4).asInt());
    return r;
}

QVariantHash chaveReserva(const Reserva &r)
{
    QVariantHash k = chaveContador(r.modelo, r.empresa, r.serie);
    k.insert(QStringLiteral("N"), r.numero);
    return k;
}

const QString kOndeReserva = QStringLiteral(" WHERE FKEMPRESA = :E AND MODELO = :M AND SERIE = :S AND NUMERO = :N");

enum class Acerto { Ocupada, Mantida, Devolvida, AInutilizar, JaUsada };

// Settles one reservation in a short transaction of its own. A reservation whose row is
// locked belongs to a document being written right now (its transaction is clearing it) and
// is left alone; with manterParaVenda, one whose sale is open and has no receipt yet stays for
// that sale.
Acerto acertarReserva(db::Connection &conexao, const Reserva &r, bool manterParaVenda)
{
    db::TxOptions o;
    o.wait = db::TxOptions::Wait::NoWait;
    std::unique_ptr<db::Transaction> tx = conexao.newTransaction(o);
    try {
        tx->start();
        db::Query q(conexao, tx.get());
        const QVariantHash k = chaveReserva(r);
        if (q.exec(QStringLiteral("UPDATE NUMERO_FISCAL_RESERVA SET SITUACAO = SITUACAO") + kOndeReserva
                       + QStringLiteral(" AND SITUACAO = 'R'"),
                   k)
            != 1) {
            tx->rollback();
            return Acerto::Ocupada;
        }
        Acerto a = Acerto::AInutilizar;
        const DocumentoFiscal *doc = documentoDoModelo(r.modelo);
        qint64 usada = 0;
        if (doc) {
            q.exec(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = :N AND %3 = :S AND FKEMPRESA = :E")
                       .arg(QLatin1String(doc->tabela), QLatin1String(doc->numero), QLatin1String(doc->serie)),
                   {{QStringLiteral("N"), r.numero}, {QStringLiteral("S"), r.serie}, {QStringLiteral("E"), r.empresa}});
            q.next();
            usada = q.field(0).asInt();
            q.close();
        }
        bool vendaAberta = false;
        if (!usada && manterParaVenda && r.venda > 0 && r.modelo == QLatin1String("65")) {
            q.exec(QStringLiteral("SELECT COUNT(*) FROM VENDAS_MASTER V WHERE V.CODIGO = :V AND COALESCE(V.SITUACAO, '') <> 'C' "
                                  "AND NOT EXISTS (SELECT 1 FROM NFCE_MASTER N WHERE N.FK_VENDA = V.CODIGO)"),
                   {{QStringLiteral("V"), r.venda}});
            q.next();
            vendaAberta = q.field(0).asInt() > 0;
            q.close();
        }
        if (usada) {
            a = Acerto::JaUsada;
        } else if (vendaAberta) {
            tx->rollback();
            return Acerto::Mantida;
        } else if (devolverAoContador(q, r.modelo, r.empresa, r.serie, r.numero) == 1) {
            a = Acerto::Devolvida;
        }
        if (a == Acerto::AInutilizar)
            q.exec(QStringLiteral("UPDATE NUMERO_FISCAL_RESERVA SET SITUACAO = 'I'") + kOndeReserva, k);
        else
            q.exec(QStringLiteral("DELETE FROM NUMERO_FISCAL_RESERVA") + kOndeReserva, k);
        tx->commit();
        const QString texto = QStringLiteral("modelo %1 serie %2 numero %3 venda %4").arg(r.modelo, r.serie).arg(r.numero).arg(r.venda);
        if (a == Acerto::Devolvida)
            TLog::Info(QStringLiteral("Fiscal"), QStringLiteral("numero reservado devolvido ao contador"), texto);
        else if (a == Acerto::AInutilizar)
            TLog::Aviso(QStringLiteral("Fiscal"), QStringLiteral("numero reservado sem documento - inutilize pela tela de NFC-e"), texto);
        return a;
    } catch (const std::exception &e) {
        try {
            if (tx->isActive())
                tx->rollback();
        } catch (...) {
        }
        if (ErroRetentavel(e))
            return Acerto::Ocupada;
        GravaLogNumeroFiscal(QStringLiteral("AcertarReservasFiscais"),
                 QStringLiteral("numero %1 serie %2: %3").arg(r.numero).arg(r.serie, mensagemDe(e)));
        return Acerto::Ocupada;
    }
}

} // namespace

int TDados::ProximoNumeroFiscal(const QString &aModelo, int aEmpresa, const QString &aSerie, int aNumeroInicial,
                                bool aForcarReinicio, int aVenda, const QString &aTerminal)
{
    // The number is recorded as the sale's in the transaction that takes it: a program that
    // dies before writing the document leaves the reservation, never a silent gap.
    // Every NF-e number is reserved, with or without a sale: a program that dies between the
    // counter and the note leaves it to its next start, which gives it back or sets it to void.
    const bool nfe = aModelo == QLatin1String("55");
    const QString terminal = !aTerminal.isEmpty() ? aTerminal : !nometerminal.isEmpty() ? nometerminal : Getcomputer();
    auto reservar = [&](db::Query &q, qint64 n) {
        if (aVenda <= 0 && !nfe)
            return;
        QVariantHash r = chaveContador(aModelo, aEmpresa, aSerie);
        r.insert(QStringLiteral("N"), n);
        r.insert(QStringLiteral("V"), aVenda > 0 ? QVariant(aVenda) : QVariant());
        r.insert(QStringLiteral("T"), terminal.left(60));
        q.exec(QStringLiteral("UPDATE OR INSERT INTO NUMERO_FISCAL_RESERVA (FKEMPRESA, MODELO, SERIE, NUMERO, FK_VENDA, TERMINAL, "
                              "DATAHORA, SITUACAO) VALUES (:E, :M, :S, :N, :V, :T, CURRENT_TIMESTAMP, 'R') "
                              "MATCHING (FKEMPRESA, MODELO, SERIE, NUMERO)"),
               r);
    };
    db::ConflictRetry ritmo;
    for (;;) {
        std::unique_ptr<db::Transaction> tx = Conexao.newTransaction();
        try {
            tx->start();
            db::Query q(Conexao, tx.get());
            QVariantHash k = chaveContador(aModelo, aEmpresa, aSerie);
            if (aForcarReinicio) {
                const int n = aNumeroInicial < 1 ? 1 : aNumeroInicial;
                k.insert(QStringLiteral("N"), n);
                const int afetadas =
                    q.exec(QStringLiteral("UPDATE CONTADOR_FISCAL SET ULTIMO_NUMERO = :N, NUMERO_INICIAL = :N") + kOndeContador, k);
                if (afetadas == 0)
                    q.exec(QStringLiteral("INSERT INTO CONTADOR_FISCAL (FKEMPRESA, MODELO, SERIE, ULTIMO_NUMERO, NUMERO_INICIAL) "
                                          "VALUES (:E, :M, :S, :N, :N)"),
                           k);
                reservar(q, n);
                tx->commit();
                return n;
            }

            if (nfe) {
                // An NF-e number a dead program left behind (set to void at its start, not the top
                // any more) goes to the next note, unless a note holds it.
                q.exec(QStringLiteral("SELECT FIRST 1 R.NUMERO FROM NUMERO_FISCAL_RESERVA R WHERE R.FKEMPRESA = :E AND R.MODELO = :M "
                                      "AND R.SERIE = :S AND R.SITUACAO = 'I' AND NOT EXISTS (SELECT 1 FROM NFE_MASTER N "
                                      "WHERE N.FKEMPRESA = R.FKEMPRESA AND N.SERIE = R.SERIE AND N.NUMERO = R.NUMERO) "
                                      "ORDER BY R.NUMERO"),
                       k);
                const qint64 sobra = q.next() ? q.field(0).asInt() : 0;
                q.close();
                if (sobra > 0) {
                    QVariantHash r = chaveContador(aModelo, aEmpresa, aSerie);
                    r.insert(QStringLiteral("N"), sobra);
                    r.insert(QStringLiteral("V"), aVenda > 0 ? QVariant(aVenda) : QVariant());
                    r.insert(QStringLiteral("T"), terminal.left(60));
                    if (q.exec(QStringLiteral("UPDATE NUMERO_FISCAL_RESERVA SET SITUACAO = 'R', FK_VENDA = :V, TERMINAL = :T, "
                                              "DATAHORA = CURRENT_TIMESTAMP") + kOndeReserva + QStringLiteral(" AND SITUACAO = 'I'"),
                               r)
                        == 1) {
                        tx->commit();
                        TLog::Info(QStringLiteral("Fiscal"), QStringLiteral("numero de NF-e abandonado reaproveitado"),
                                   QStringLiteral("empresa %1 serie %2 numero %3").arg(aEmpresa).arg(aSerie).arg(sobra));
                        return int(sobra);
                    }
                }
            }
            q.exec(QStringLiteral("UPDATE CONTADOR_FISCAL SET ULTIMO_NUMERO = ULTIMO_NUMERO + 1") + kOndeContador
                       + QStringLiteral(" RETURNING ULTIMO_NUMERO"),
                   k);
            const bool temLinha = q.hasOutputRow() && !q.field(0).isNull();
            qint64 n = temLinha ? q.field(0).asInt() : 0;
            q.close();

            if (!temLinha || n <= 0) {
                // Seed the counter from the model's documents.
                const DocumentoFiscal *doc = documentoDoModelo(aModelo);
                if (!doc)
                    throw std::runtime_error(
                        QStringLiteral("ProximoNumeroFiscal: modelo %1 nao suportado (apenas 55, 65 e RPS).").arg(aModelo).toStdString());
                q.exec(QStringLiteral("SELECT MAX(%1) FROM %2 WHERE %3 = :S AND FKEMPRESA = :E")
                           .arg(QLatin1String(doc->numero), QLatin1String(doc->tabela), QLatin1String(doc->serie)),
                       {{QStringLiteral("S"), aSerie}, {QStringLiteral("E"), aEmpresa}});
                const qint64 maior = q.next() ? q.field(0).asInt() : 0;
                q.close();
                n = maior + 1 < 1 ? 1 : maior + 1;
                k.insert(QStringLiteral("N"), n);
                if (!temLinha) {
                    q.exec(QStringLiteral("INSERT INTO CONTADOR_FISCAL (FKEMPRESA, MODELO, SERIE, ULTIMO_NUMERO, NUMERO_INICIAL) "
                                          "VALUES (:E, :M, :S, :N, NULL)"),
                           k);
                } else {
                    // A row holding zero or less would otherwise be taken for a missing one and
                    // collide with itself on every call: it is repaired in place (already locked
                    // by the increment above).
                    q.exec(QStringLiteral("UPDATE CONTADOR_FISCAL SET ULTIMO_NUMERO = :N") + kOndeContador, k);
                    TLog::Aviso(QStringLiteral("Fiscal"), QStringLiteral("contador fiscal reparado"),
                                QStringLiteral("empresa %1 modelo %2 serie %3: valor nao positivo; retomado em %4")
                                    .arg(aEmpresa)
                                    .arg(aModelo, aSerie)
                                    .arg(n));
                }
            }
            if (n < 1)
                throw std::runtime_error(QStringLiteral("ProximoNumeroFiscal: numero invalido (<=0) gerado p/ modelo %1 serie %2.")
                                             .arg(aModelo, aSerie)
                                             .toStdString());
            reservar(q, n);
            tx->commit();
            return int(n);
        } catch (const std::exception &e) {
            try {
                if (tx->isActive())
                    tx->rollback();
            } catch (...) {
            }
            // Another program took the row (or the number) first: run again on its value.
            if (ritmo.again(e, true))
                continue;
            throw;
        }
    }
}

bool TDados::DevolverNumeroFiscal(const QString &aModelo, int aEmpresa, const QString &aSerie, int aNumero, int aCodigoNota,
                                  QString *aErro)
{
    if (aModelo != QLatin1String("55") && aModelo != QLatin1String("65"))
        throw std::invalid_argument("DevolverNumeroFiscal: implementado apenas para NF-e (55) e NFC-e (65).");
    const bool nfce = aModelo == QLatin1String("65");
    const QString tabela = nfce ? QStringLiteral("NFCE_MASTER") : QStringLiteral("NFE_MASTER");

    return devolverEmTransacao(Conexao, QStringLiteral("DevolverNumeroFiscal"), aNumero, aSerie, [&](db::Query &q) {
        const QVariantHash p{{QStringLiteral("S"), aSerie},
                             {QStringLiteral("E"), aEmpresa},
                             {QStringLiteral("N"), aNumero},
                             {QStringLiteral("C"), aCodigoNota}};
        q.exec(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE SERIE = :S AND FKEMPRESA = :E AND NUMERO = :N AND CODIGO <> :C").arg(tabela), p);
        q.next();
        const qint64 outros = q.field(0).asInt();
        q.close();
        if (outros > 0)
            return false;
        if (nfce) {
            q.exec(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE CODIGO = :C AND (PROTOCOLO IS NULL OR PROTOCOLO = '')").arg(tabela),
                   {{QStringLiteral("C"), aCodigoNota}});
            q.next();
            const qint64 pendentes = q.field(0).asInt();
            q.close();
            if (pendentes != 1)
                return false;
        } else {
            // The NF-e under the lock of its row, as it is now: still open, never authorised, and
            // no send of it waiting for an answer (the authority may hold that one authorised).
            q.exec(QStringLiteral("SELECT SITUACAO, PROTOCOLO, ENVIO_SEM_RESPOSTA FROM NFE_MASTER WHERE CODIGO = :C WITH LOCK"),
                   {{QStringLiteral("C"), aCodigoNota}});
            const bool livre = q.next() && q.field(0).asString().trimmed() == u"1" && q.field(1).asString().trimmed().isEmpty()
                && q.field(2).isNull();
            q.close();
            if (!livre)
                return false;
        }
        if (devolverAoContador(q, aModelo, aEmpresa, aSerie, aNumero) != 1)
            return false;
        retirarReserva(q, aModelo, aEmpresa, aSerie, aNumero);
        const QVariantHash c{{QStringLiteral("C"), aCodigoNota}};
        if (nfce) {
            // NFCE_DETALHE.FKVENDA holds the receipt's CODIGO (not the sale's): only this
            // receipt's items go.
            q.exec(QStringLiteral("DELETE FROM NFCE_DETALHE WHERE FKVENDA = :C"), c);
            q.exec(QStringLiteral("DELETE FROM NFCE_CARTA WHERE FK_NFCE = :C"), c);
        } else {
            q.exec(QStringLiteral("DELETE FROM NFE_DETALHE WHERE FKNFE = :C"), c);
            q.exec(QStringLiteral("DELETE FROM NFE_FATURA WHERE FKNFE = :C"), c);
            q.exec(QStringLiteral("DELETE FROM NFE_REFERENCIA WHERE FK_NFE = :C"), c);
        }
        return q.exec(QStringLiteral("DELETE FROM %1 WHERE CODIGO = :C").arg(tabela), c) == 1;
    }, aErro);
}

bool TDados::DevolverNumeroFiscalSemNota(const QString &aModelo, int aEmpresa, const QString &aSerie, int aNumero)
{
    if (aNumero <= 0 || (aModelo != QLatin1String("55") && aModelo != QLatin1String("65")))
        return false;
    const QString tabela = aModelo == QLatin1String("65") ? QStringLiteral("NFCE_MASTER") : QStringLiteral("NFE_MASTER");
    return devolverEmTransacao(Conexao, QStringLiteral("DevolverNumeroFiscalSemNota"), aNumero, aSerie, [&](db::Query &q) {
        q.exec(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE SERIE = :S AND FKEMPRESA = :E AND NUMERO = :N").arg(tabela),
               {{QStringLiteral("S"), aSerie}, {QStringLiteral("E"), aEmpresa}, {QStringLiteral("N"), aNumero}});
        q.next();
        const qint64 existentes = q.field(0).asInt();
        q.close();
        if (existentes != 0 || devolverAoContador(q, aModelo, aEmpresa, aSerie, aNumero) != 1)
            return false;
        retirarReserva(q, aModelo, aEmpresa, aSerie, aNumero);
        return true;
    });
}

bool TDados::DevolverNumeroNFCeDaVenda(int aVenda)
{
    struct Nota {
        int codigo, numero, empresa;
        QString serie, situacao;
    };
    std::vector<Nota> notas;
    {
        db::Query q(Conexao);
        q.exec(QStringLiteral("SELECT CODIGO, NUMERO, SERIE, FKEMPRESA, SITUACAO FROM NFCE_MASTER WHERE FK_VENDA = :V "
                              "AND (PROTOCOLO IS NULL OR PROTOCOLO = '') AND (CHAVE IS NULL OR CHAVE = '') AND XML IS NULL "
                              "ORDER BY NUMERO DESC"),
               {{QStringLiteral("V"), aVenda}});
        while (q.next())
            notas.push_back({int(q.field(QStringLiteral("CODIGO")).asInt()), int(q.field(QStringLiteral("NUMERO")).asInt()),
                             int(q.field(QStringLiteral("FKEMPRESA")).asInt()), q.field(QStringLiteral("SERIE")).asString(),
                             q.field(QStringLiteral("SITUACAO")).asString()});
    }
    bool devolveu = false;
    // A number only reserved for the sale (its receipt was never written) is settled like a
    // leftover of a dead program: back to the counter while it is the top, else to void.
    {
        std::vector<Reserva> reservas;
        {
            db::Query q(Conexao);
            q.exec(QStringLiteral("SELECT FKEMPRESA, MODELO, SERIE, NUMERO, FK_VENDA FROM NUMERO_FISCAL_RESERVA WHERE FK_VENDA = :V "
                                  "AND SITUACAO = 'R' ORDER BY NUMERO DESC"),
                   {{QStringLiteral("V"), aVenda}});
            while (q.next())
                reservas.push_back(lerReserva(q));
        }
        for (const Reserva &r : reservas)
            devolveu = acertarReserva(Conexao, r, false) == Acerto::Devolvida || devolveu;
    }
    for (const Nota &n : notas) {
        QString erro;
        if (DevolverNumeroFiscal(QStringLiteral("65"), n.empresa, n.serie, n.numero, n.codigo, &erro)) {
            TLog::Info(QStringLiteral("Fiscal"), QStringLiteral("numero da NFC-e devolvido ao contador"),
                       QStringLiteral("venda %1 numero %2 serie %3 (nunca autorizada)").arg(aVenda).arg(n.numero).arg(n.serie));
            devolveu = true;
        } else if (!erro.isEmpty()) {
            // a database failure is not the number's place in the series: it may be given back
            // once the database answers again
            TLog::Erro(QStringLiteral("Fiscal"), QStringLiteral("NFC-e da venda cancelada mantida"),
                       QStringLiteral("venda %1 numero %2 serie %3: falha no banco ao devolver o numero: %4")
                           .arg(aVenda)
                           .arg(n.numero)
                           .arg(n.serie, erro));
        } else {
            TLog::Aviso(QStringLiteral("Fiscal"), QStringLiteral("NFC-e da venda cancelada mantida"),
                        QStringLiteral("venda %1 numero %2 situacao %3: nao e o topo da serie - inutilize pela tela de NFC-e")
                            .arg(aVenda)
                            .arg(n.numero)
                            .arg(n.situacao));
        }
    }
    return devolveu;
}

int TDados::NumeroFiscalReservadoDaVenda(const QString &aModelo, int aEmpresa, const QString &aSerie, int aVenda)
{
    if (aVenda <= 0)
        return 0;
    QVariantHash k = chaveContador(aModelo, aEmpresa, aSerie);
    k.insert(QStringLiteral("V"), aVenda);
    return Conexao
        .scalar(QStringLiteral("SELECT MAX(NUMERO) FROM NUMERO_FISCAL_RESERVA") + kOndeContador
                    + QStringLiteral(" AND FK_VENDA = :V AND SITUACAO = 'R'"),
                k)
        .toInt();
}

int TDados::NumeroFiscalDaVenda(const QString &aModelo, int aEmpresa, const QString &aSerie, int aNumeroInicial,
                                bool aForcarReinicio, int aVenda, const QString &aTerminal)
{
    const int reservado = aForcarReinicio ? 0 : NumeroFiscalReservadoDaVenda(aModelo, aEmpresa, aSerie, aVenda);
    if (reservado > 0)
        return reservado;
    return ProximoNumeroFiscal(aModelo, aEmpresa, aSerie, aNumeroInicial, aForcarReinicio, aVenda, aTerminal);
}

void TDados::LiberarReservaFiscal(const QString &aModelo, int aEmpresa, const QString &aSerie, int aNumero)
{
    QVariantHash k = chaveContador(aModelo, aEmpresa, aSerie);
    k.insert(QStringLiteral("N"), aNumero);
    if (Conexao.execute(QStringLiteral("DELETE FROM NUMERO_FISCAL_RESERVA") + kOndeReserva + QStringLiteral(" AND SITUACAO = 'R'"), k) != 1)
        throw std::runtime_error(QStringLiteral("O número fiscal %1 da série %2 não está mais reservado para este documento.")
                                     .arg(aNumero)
                                     .arg(aSerie)
                                     .toStdString());
}

bool TDados::ConsumirReservaFiscal(const QString &aModelo, int aEmpresa, const QString &aSerie, int aNumero, db::Transaction *aTx)
{
    db::Query q(Conexao, aTx);
    return retirarReserva(q, aModelo, aEmpresa, aSerie, aNumero) > 0;
}

TDados::TAcertoReservas TDados::AcertarReservasFiscais(const QString &aTerminal)
{
    std::vector<Reserva> reservas;
    {
        db::Query q(Conexao);
        const bool todos = aTerminal.isEmpty();
        q.exec(QStringLiteral("SELECT FKEMPRESA, MODELO, SERIE, NUMERO, FK_VENDA FROM NUMERO_FISCAL_RESERVA WHERE SITUACAO = 'R' ")
                   + (todos ? QString() : QStringLiteral("AND TERMINAL = :T "))
                   + QStringLiteral("ORDER BY FKEMPRESA, MODELO, SERIE, NUMERO DESC"),
               todos ? QVariantHash{} : QVariantHash{{QStringLiteral("T"), aTerminal.left(60)}});
        while (q.next())
            reservas.push_back(lerReserva(q));
    }
    TAcertoReservas r;
    // The highest first: several numbers of one series can all go back, each becoming the top
    // once the one above it has gone.
    for (const Reserva &res : reservas) {
        switch (acertarReserva(Conexao, res, true)) {
        case Acerto::Mantida: ++r.Mantidas; break;
        case Acerto::Devolvida: ++r.Devolvidas; break;
        case Acerto::AInutilizar: ++r.AInutilizar; break;
        case Acerto::JaUsada: ++r.JaUsadas; break;
        case Acerto::Ocupada: break;
        }
    }
    return r;
}

std::vector<std::pair<QString, int>> TDados::NumerosFiscaisAInutilizar(const QString &aModelo, int aEmpresa)
{
    std::vector<std::pair<QString, int>> v;
    db::Query q(Conexao);
    q.exec(QStringLiteral("SELECT SERIE, NUMERO FROM NUMERO_FISCAL_RESERVA WHERE FKEMPRESA = :E AND MODELO = :M AND SITUACAO = 'I' "
                          "ORDER BY SERIE, NUMERO"),
           {{QStringLiteral("E"), aEmpresa}, {QStringLiteral("M"), aModelo}});
    while (q.next())
        v.emplace_back(q.field(0).asString(), int(q.field(1).asInt()));
    return v;
}

void TDados::RetirarReservasFiscais(const QString &aModelo, int aEmpresa, const QString &aSerie, int aInicial, int aFinal)
{
    QVariantHash k = chaveContador(aModelo, aEmpresa, aSerie);
    k.insert(QStringLiteral("I"), aInicial);
    k.insert(QStringLiteral("F"), aFinal);
    Conexao.execute(QStringLiteral("DELETE FROM NUMERO_FISCAL_RESERVA") + kOndeContador
                        + QStringLiteral(" AND NUMERO BETWEEN :I AND :F AND SITUACAO = 'I'"),
                    k);
}
