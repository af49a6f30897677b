// The NFS-e list's rules.
#include "services/nfse/ListaNFSe.h"

#include "base/log/Log.h"
#include "platform/db/Database.h"

#include <QDir>
#include <QFile>

namespace nfse {

using db::Decimal;

namespace {

const QString CRLF = QStringLiteral("\r\n");

// Builds the binds that the list and the totals share, so both cover the same company, period and
// search. BUSCA is put in only for a search that is not blank, and its presence is what both
// callers test before they add the name condition. A search of " ana " is bound as "%ANA%", to
// match the upper(P.RAZAO) it is compared with.
void parametrosBase(const TFiltroListaNFSe &f, QVariantHash &p)
{
    p.insert(QStringLiteral("EMP"), f.empresa);
    p.insert(QStringLiteral("DI"), f.inicio);
    p.insert(QStringLiteral("DF"), f.fim);
    if (!f.busca.trimmed().isEmpty())
        p.insert(QStringLiteral("BUSCA"), QStringLiteral("%") + f.busca.trimmed().toUpper() + QStringLiteral("%"));
}

} // namespace

QString SqlListaNFSe(const TFiltroListaNFSe &f, QVariantHash &p)
{
    // A BUSCA left over from an earlier call would otherwise switch on the name condition with an
    // old search.
    p.clear();
    parametrosBase(f, p);
    // The left join keeps notes whose customer has no PESSOA row. Once a search is added they drop
    // out, because a null RAZAO never matches the like.
    QString s = QStringLiteral("select N.CODIGO, N.FK_OS, N.NUMERO_RPS, N.SERIE_RPS, N.NUMERO_NFSE, N.DATA_EMISSAO, N.COD_SERVICO_LC116, "
                               "N.VALOR_SERVICOS, N.VALOR_ISS, N.SITUACAO, N.MOTIVO, N.LINK, N.CODIGO_VERIFICACAO, N.CHAVE_NACIONAL, "
                               "N.PROTOCOLO, N.XML, P.RAZAO CLIENTE, P.CELULAR1, P.FONE1 from NFSE_MASTER N left join PESSOA P on "
                               "P.CODIGO = N.FK_CLIENTE where N.FKEMPRESA = :EMP and N.DATA_EMISSAO >= :DI and N.DATA_EMISSAO <= :DF");
    if (p.contains(QStringLiteral("BUSCA")))
        s += QStringLiteral(" and upper(P.RAZAO) like cast(:BUSCA as varchar(120))");
    // The tab number is also the state code: tab 2 gives N.SITUACAO = '2'. Any number outside 1 to
    // 4 adds no condition, so it lists every state.
    if (f.aba >= 1 && f.aba <= 4)
        s += QStringLiteral(" and N.SITUACAO = '%1'").arg(f.aba);
    return s + QStringLiteral(" order by N.CODIGO desc");
}

TTotaisListaNFSe TotaisListaNFSe(db::Connection &c, const TFiltroListaNFSe &f)
{
    TTotaisListaNFSe t;
    QVariantHash p;
    parametrosBase(f, p);
    const bool busca = p.contains(QStringLiteral("BUSCA"));
    // The counters and amounts per customer first; a search then reads each customer's name
    // once instead of once per invoice of the period.
    const QString porCliente = QStringLiteral(
        "select %1count(*) QTD, sum(case when N.SITUACAO = '1' then 1 else 0 end) QT1, "
        "sum(case when N.SITUACAO = '2' then 1 else 0 end) QT2, sum(case when N.SITUACAO = '3' then 1 else 0 end) QT3, "
        "sum(case when N.SITUACAO = '4' then 1 else 0 end) QT4, "
        "sum(case when N.SITUACAO = '2' then N.VALOR_SERVICOS else 0 end) VL2, "
        "sum(case when N.SITUACAO = '3' then N.VALOR_SERVICOS else 0 end) VL3 from NFSE_MASTER N "
        "where N.FKEMPRESA = :EMP and N.DATA_EMISSAO >= :DI and N.DATA_EMISSAO <= :DF%2");
    // The inner arg calls fill porCliente's two slots before the result goes into the outer %1.
    // With a search it yields one row per customer, which the outer select sums; without one both
    // slots are empty and a single row covers the period. Either way the columns read below keep
    // positions 0 to 6. The plain join loses nothing against the list's left join, since a missing
    // name fails the like there too.
    const QString s = busca ? QStringLiteral("select coalesce(sum(G.QTD), 0), sum(G.QT1), sum(G.QT2), sum(G.QT3), sum(G.QT4), sum(G.VL2), sum(G.VL3) "
                                             "from (%1) G join PESSOA P on P.CODIGO = G.FK_CLIENTE "
                                             "where upper(P.RAZAO) like cast(:BUSCA as varchar(120))")
                                  .arg(porCliente.arg(QStringLiteral("N.FK_CLIENTE, "), QStringLiteral(" group by N.FK_CLIENTE")))
                            : porCliente.arg(QString(), QString());
    try {
        db::Query q(c);
        q.exec(s, p);
        if (q.next()) {
            t.quantidade = int(q.field(0).asInt());
            // A sum over no rows is null, so an empty period has to be turned into zeros here. The
            // index serves as both column position and state code.
            for (int i = 1; i <= 4; ++i)
                t.porSituacao[i] = q.field(i).isNull() ? 0 : int(q.field(i).asInt());
            t.autorizadas = q.field(5).isNull() ? Decimal() : q.field(5).asDecimal();
            t.canceladas = q.field(6).isNull() ? Decimal() : q.field(6).asDecimal();
        }
        // Set only after the read went through, so a caller can tell a period without notes from a
        // failed query, which gives the same zeros.
        t.lido = true;
    } catch (const std::exception &e) {
        // Ends the transaction the failed query ran in, along with anything uncommitted on this
        // connection. A rollback that fails too is swallowed, so that the first error still gets
        // logged and the caller still gets its zeros.
        try {
            c.rollback();
        } catch (...) {
        }
        TLog::Erro(QStringLiteral("NFSe"), QStringLiteral("contadores da lista"), QString::fromUtf8(e.what()));
        // A fresh object, because t may be partly filled when the exception comes.
        return TTotaisListaNFSe{};
    }
    return t;
}

QString ResumoListaNFSe(const TTotaisListaNFSe &t, int aAba)
{
    // The range test also protects the array index; slot 0 is never filled, so tab 0 takes the
    // overall count.
    const int n = aAba >= 1 && aAba <= 4 ? t.porSituacao[aAba] : t.quantidade;
    return n == 1 ? QStringLiteral("1 NFS-e no período") : QString::number(n) + QStringLiteral(" NFS-e no período");
}

Decimal TotalAutorizadasDaAba(const TTotaisListaNFSe &t, int aAba) { return aAba == 0 || aAba == 2 ? t.autorizadas : Decimal(); }
Decimal TotalCanceladasDaAba(const TTotaisListaNFSe &t, int aAba) { return aAba == 0 || aAba == 3 ? t.canceladas : Decimal(); }

bool PeriodoListaValido(const QDate &aInicio, const QDate &aFim, QString &oTitulo, QString &oMsg)
{
    oTitulo.clear();
    oMsg.clear();
    // A missing date is refused with both texts empty, so the caller has no message to show in
    // this case.
    if (!aInicio.isValid() || !aFim.isValid())
        return false;
    // Equal dates pass and give a one-day period.
    if (aInicio > aFim) {
        oTitulo = QStringLiteral("Período inválido");
        oMsg = QStringLiteral("A data inicial está depois da final. Corrija o período e filtre de novo.");
        return false;
    }
    return true;
}

QString CorSituacaoNFSe(const QString &aSituacao)
{
    const QString s = aSituacao.trimmed();
    if (s == u"2")
        return QStringLiteral("#198754");
    if (s == u"3")
        return QStringLiteral("#6C757D");
    if (s == u"4")
        return QStringLiteral("#DC3545");
    return QStringLiteral("#0D6EFD");
}

bool PerguntaExcluirNFSe(const QString &aSituacao, int aCodigo, int aRps, const QString &aProtocolo, QString &oTexto)
{
    const QString s = aSituacao.trimmed();
    // On refusal oTexto carries the warning, on acceptance the question; the return value tells
    // which.
    if (s != u"1" && s != u"4") {
        oTexto = QStringLiteral("Só registro PENDENTE ou com ERRO pode ser excluído.") + CRLF +
                 QStringLiteral("Nota autorizada: use F4 · Cancelar. Cancelada fica no histórico.");
        return false;
    }
    oTexto = QStringLiteral("Excluir DEFINITIVAMENTE o registro %1 (RPS %2)?").arg(aCodigo).arg(aRps) + CRLF;
    const QString prot = aProtocolo.trimmed();
    // A protocol changes the question only for a pending row. A row in state 4 gets the plain
    // sentence even when it has one, and then the note about the RPS number below.
    if (s == u"1" && !prot.isEmpty())
        oTexto += CRLF + QStringLiteral("ATENÇÃO: este lote FOI recebido pela ") + QStringLiteral("prefeitura (protocolo ") + prot +
                  QStringLiteral(") e a NFS-e pode já ") + QStringLiteral("existir lá.") + CRLF + QStringLiteral("Use antes o CONSULTAR para buscar ") +
                  QStringLiteral("o número. Se excluir, o serviço volta a ser faturado e ") + QStringLiteral("o RPS pode sair em duplicidade.");
    else
        oTexto += QStringLiteral("Ele nunca foi aceito pela prefeitura e sairá da lista.");
    if (s == u"4")
        oTexto += CRLF + CRLF + QStringLiteral("O número do RPS não volta ") + QStringLiteral("para a sequência. Para aproveitá-lo, não exclua: corrija ") +
                  QStringLiteral("o cadastro e fature o serviço de novo pela O.S.");
    return true;
}

bool LinkVerificacaoAbrivel(const QString &aLink)
{
    const QString t = aLink.trimmed().toLower();
    return (t.startsWith(QLatin1String("https://")) && t.size() > 8) || (t.startsWith(QLatin1String("http://")) && t.size() > 7);
}

QString ExtensaoCopiaXml(const QString &aXml)
{
    const QString t = aXml.trimmed();
    if (t.startsWith(u'{'))
        return QStringLiteral(".json");
    if (t.startsWith(u'<'))
        return QStringLiteral(".xml");
    return QStringLiteral(".txt");
}

QString GravarCopiaXml(const QString &aRaiz, int aCodigo, const QString &aXml)
{
    const QString pasta = QDir(aRaiz).filePath(QStringLiteral("Consulta"));
    if (!QDir().mkpath(pasta))
        return {};
    // The extension follows the content, so a second copy of the same code replaces the first only
    // if both texts are of the same kind.
    const QString arquivo = QDir(pasta).filePath(QStringLiteral("nfse_%1").arg(aCodigo) + ExtensaoCopiaXml(aXml));
    QFile f(arquivo);
    const QByteArray bytes = aXml.toUtf8();
    // The comparison is in UTF-8 bytes, not characters, since an accented letter takes more than
    // one byte; a short write counts as a failure.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return {};
    return arquivo;
}

void GravarCancelamentoNFSe(db::Connection &c, int aCodigo, const QString &aMotivo)
{
    // The cut applies after the prefix is joined: "CANCELADA: " takes 11 of the 800 characters and
    // leaves 789 for the reason. The row's current state is not checked here.
    c.execute(QStringLiteral("update NFSE_MASTER set SITUACAO = '3', MOTIVO = :M where CODIGO = :C"),
              {{QStringLiteral("M"), (QStringLiteral("CANCELADA: ") + aMotivo.trimmed()).left(800)}, {QStringLiteral("C"), aCodigo}});
    // Commits whatever else is pending on this connection as well. Database errors are not caught
    // here and reach the caller.
    c.commit();
}

QString EventoCancelamentoNFSe(const QString &aNumero, const QString &aMotivo)
{
    // Here only the reason is cut, to 150 characters, so the whole text runs longer by the number
    // and the fixed words.
    return QStringLiteral("NFS-e ") + aNumero + QStringLiteral(" CANCELADA: ") + aMotivo.trimmed().left(150);
}

} // namespace nfse
