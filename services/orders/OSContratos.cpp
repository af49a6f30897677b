/*
 * Maintains the recurring contracts in OS_RECORRENCIA, reads their model orders from OS_MASTER and
 * builds the texts shown about both. Saving repeats the validation itself and throws its message,
 * so a caller may validate first to show the refusal but does not have to. The two writing
 * functions use the connection of DadosOS and finish it with a commit, or with a rollback before
 * the error goes on. The dates and the active flag stored here are what GerarOSRecorrentes reads
 * to decide which contracts are due.
 */
#include "services/orders/OSContratos.h"

#include "core/data/Dados.h"
#include "platform/db/Database.h"

#include <stdexcept>

namespace os {

namespace {

db::Connection &con() { return DadosOS().Conexao; }
// An invalid date is stored as NULL. For DATA_FIM that means no end: GerarOSRecorrentes
// deactivates a contract just when the column holds a date before today.
QVariant dataOuNulo(const QDate &d) { return d.isValid() ? QVariant(d) : QVariant(QMetaType(QMetaType::QDate)); }
// Tests for zero length without trimming, so a text of spaces is stored as it is. An empty ATIVO
// becomes NULL, which GerarOSRecorrentes reads as active.
QVariant textoOuNulo(const QString &s) { return s.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(s); }

} // namespace

std::vector<TContratoOS> ListarContratosOS()
{
    std::vector<TContratoOS> r;
    db::Query q(con());
    // The outer join keeps a contract in the list even when its model order no longer exists. The
    // field numbers below follow the order of this select list.
    q.exec(QStringLiteral("SELECT r.CODIGO, r.DESCRICAO, r.FK_OS_MODELO, m.NOME, r.PERIODICIDADE_DIAS, r.PROXIMA_DATA, r.ULTIMA_GERACAO,"
                          " r.FK_ULTIMA_OS, r.DATA_FIM, r.ATIVO, r.OBSERVACAO FROM OS_RECORRENCIA r"
                          " LEFT JOIN OS_MASTER m ON m.CODIGO = r.FK_OS_MODELO ORDER BY r.CODIGO"));
    while (q.next()) {
        TContratoOS c;
        c.Codigo = int(q.field(0).asInt());
        c.Descricao = q.field(1).asString().trimmed();
        c.Modelo = int(q.field(2).asInt());
        c.Cliente = q.field(3).asString().trimmed();
        c.Periodicidade = int(q.field(4).asInt());
        c.Proxima = q.field(5).value().toDate();
        c.UltimaGeracao = q.field(6).value().toDate();
        c.UltimaOS = int(q.field(7).asInt());
        c.Fim = q.field(8).value().toDate();
        c.Ativo = q.field(9).asString().trimmed();
        c.Observacao = q.field(10).asString();
        r.push_back(std::move(c));
    }
    return r;
}

TContratoOS NovoContratoOS(const QDate &aHoje)
{
    TContratoOS c;
    c.Ativo = QStringLiteral("S");
    c.Periodicidade = 30;
    // Matches the default period: on 10 March the first generation falls on 9 April. Changing the
    // period afterwards does not move this date.
    c.Proxima = aHoje.addDays(30);
    return c;
}

// Stops at the first failed check, the field checks coming before the query. oMsg is left
// untouched on success, so the return value decides, not the text.
bool ValidarContratoOS(const TContratoOS &c, QString &oMsg)
{
    if (c.Descricao.trimmed().isEmpty()) {
        oMsg = QString::fromUtf8("Informe a descrição do contrato!");
        return false;
    }
    if (c.Modelo < 1) {
        oMsg = QString::fromUtf8("Informe o número da OS modelo!");
        return false;
    }
    // The generation adds this number of days until the date passes today, so it has to move
    // forward.
    if (c.Periodicidade < 1) {
        oMsg = QString::fromUtf8("Periodicidade mínima: 1 dia!");
        return false;
    }
    if (!c.Proxima.isValid()) {
        oMsg = QString::fromUtf8("Informe a data da próxima geração!");
        return false;
    }
    db::Query q(con());
    // A blank or NULL status is read as 'A', so it is not taken for a missing order, which returns
    // no row at all.
    q.exec(QStringLiteral("SELECT COALESCE(NULLIF(TRIM(SITUACAO), ''), 'A') FROM OS_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), c.Modelo}});
    if (!q.next()) {
        oMsg = QStringLiteral("OS modelo ") + QString::number(c.Modelo) + QString::fromUtf8(" não encontrada!");
        return false;
    }
    if (q.field(0).asString().trimmed() == QLatin1String("C")) {
        oMsg = QStringLiteral("OS modelo ") + QString::number(c.Modelo) + QString::fromUtf8(" está CANCELADA - escolha outra.");
        return false;
    }
    return true;
}

int GravarContratoOS(TContratoOS &c)
{
    QString msg;
    // Outside the try block: a refusal is thrown before anything is written and needs no rollback.
    if (!ValidarContratoOS(c, msg))
        throw std::runtime_error(msg.toStdString());
    // Changes the caller's object too, and the change stays even if the save below fails.
    c.Descricao = c.Descricao.trimmed().toUpper();
    try {
        const bool novo = c.Codigo <= 0;
        const int codigo = novo ? DadosOS().ProximoCodigoGerador(QStringLiteral("OS_RECORRENCIA"), QStringLiteral("CODIGO"),
                                                                 QStringLiteral("GEN_OS_RECORRENCIA_ID"))
                                : c.Codigo;
        const QVariantHash p{{QStringLiteral("C"), codigo},
                             {QStringLiteral("D"), c.Descricao},
                             {QStringLiteral("M"), c.Modelo},
                             {QStringLiteral("P"), c.Periodicidade},
                             {QStringLiteral("PX"), dataOuNulo(c.Proxima)},
                             {QStringLiteral("F"), dataOuNulo(c.Fim)},
                             {QStringLiteral("A"), textoOuNulo(c.Ativo)},
                             {QStringLiteral("O"), textoOuNulo(c.Observacao)}};
        // Neither statement sets ULTIMA_GERACAO or FK_ULTIMA_OS; GerarOSRecorrentes writes those,
        // and an edit must not overwrite them.
        if (novo)
            con().execute(QStringLiteral("INSERT INTO OS_RECORRENCIA (CODIGO, DESCRICAO, FK_OS_MODELO, PERIODICIDADE_DIAS, PROXIMA_DATA,"
                                         " DATA_FIM, ATIVO, OBSERVACAO) VALUES (:C, :D, :M, :P, :PX, :F, :A, :O)"),
                          p);
        else
            con().execute(QStringLiteral("UPDATE OS_RECORRENCIA SET DESCRICAO = :D, FK_OS_MODELO = :M, PERIODICIDADE_DIAS = :P,"
                                         " PROXIMA_DATA = :PX, DATA_FIM = :F, ATIVO = :A, OBSERVACAO = :O WHERE CODIGO = :C"),
                          p);
        con().commit();
        // Assigned after the commit, so a failed insert leaves the code at 0 and a second attempt
        // inserts again instead of updating a row that does not exist.
        c.Codigo = codigo;
        return codigo;
    } catch (...) {
        con().rollback();
        throw;
    }
}

// A code without a row deletes nothing and still commits. OS_MASTER is not touched, so orders
// already generated stay.
void ExcluirContratoOS(int aCodigo)
{
    try {
        con().execute(QStringLiteral("DELETE FROM OS_RECORRENCIA WHERE CODIGO = :C"), {{QStringLiteral("C"), aCodigo}});
        con().commit();
    } catch (...) {
        con().rollback();
        throw;
    }
}

QString PerguntaExclusaoContrato(const QString &aDescricao)
{
    return QStringLiteral("Excluir o contrato \"") + aDescricao.trimmed() + QStringLiteral("\"?\r\n")
        + QString::fromUtf8("As OS já geradas por ele não são afetadas.");
}

// Without a model the text stays empty in the default colour. A missing or cancelled model gives a
// warning in its own colour, otherwise the customer's name and the total are shown.
TInfoModeloOS InfoModeloOS(int aModelo)
{
    TInfoModeloOS r;
    if (aModelo <= 0)
        return r;
    db::Query q(con());
    q.exec(QStringLiteral("SELECT NOME, COALESCE(TOTAL_GERAL, 0), COALESCE(NULLIF(TRIM(SITUACAO), ''), 'A') FROM OS_MASTER WHERE CODIGO = :C"),
           {{QStringLiteral("C"), aModelo}});
    if (!q.next()) {
        r.Texto = QString::fromUtf8("OS modelo não encontrada!");
        r.Cor = 0xDB4444;
        return r;
    }
    if (q.field(2).asString().trimmed() == QLatin1String("C")) {
        r.Texto = QString::fromUtf8("OS modelo está CANCELADA!");
        r.Cor = 0xDB4444;
        return r;
    }
    const QVariant v = q.field(1).value();
    // Accepts the total as a Decimal or through its text; text that cannot be parsed counts as
    // zero.
    const Decimal total = v.userType() == qMetaTypeId<Decimal>() ? v.value<Decimal>() : Decimal::parse(v.toString()).value_or(Decimal());
    r.Texto = QStringLiteral("Modelo: ") + q.field(0).asString().trimmed() + QString::fromUtf8("  ·  R$ ") + TOSController::FormatarValor(total);
    return r;
}

// The comparison uses a trimmed, upper-case copy, but an unknown code is returned exactly as
// received.
QString RotuloAtivoContrato(const QString &aCodigo)
{
    const QString c = aCodigo.trimmed().toUpper();
    if (c == QLatin1String("S"))
        return QStringLiteral("Sim");
    if (c == QLatin1String("N"))
        return QString::fromUtf8("Não");
    return aCodigo;
}

// Input is trimmed and upper-cased first, so " não " gives "N". On refusal oCodigo keeps its
// previous value.
bool AtivoDoTextoContrato(const QString &aTexto, QString &oCodigo, QString &oMsg)
{
    const QString t = aTexto.trimmed().toUpper();
    if (t.isEmpty()) {
        oCodigo.clear();
        return true;
    }
    if (t == QLatin1String("SIM") || t == QLatin1String("S")) {
        oCodigo = QStringLiteral("S");
        return true;
    }
    if (t == QString::fromUtf8("NÃO") || t == QLatin1String("NAO") || t == QLatin1String("N")) {
        oCodigo = QStringLiteral("N");
        return true;
    }
    oMsg = QString::fromUtf8("Use Sim ou Não.");
    return false;
}

// Both texts can be filled: 2 orders and one failure give both, 0 orders with a failure give just
// Falhas, and 0 without failures gives the notice that nothing was due.
TMensagensGeracao MensagensGeracaoOS(int aGeradas, const QString &aFalhas)
{
    TMensagensGeracao m;
    const QString falhas = aFalhas.trimmed();
    if (aGeradas > 0)
        m.Informacao = QString::number(aGeradas) + QStringLiteral(" OS gerada(s) pelos contratos vencidos.\r\n")
            + QString::fromUtf8("Elas estão EM ABERTO no browse de Ordens de Serviço.");
    else if (falhas.isEmpty())
        m.Informacao = QStringLiteral("Nenhum contrato vencido para gerar.");
    if (!falhas.isEmpty())
        m.Falhas = QString::fromUtf8("Falhas na geração:\r\n") + falhas;
    return m;
}

} // namespace os
