// The fake authority's CT-e 4.00 services: the synchronous reception (checks the schema, the
// signature and the key's digit; keeps what it authorised: 204 for the same key again, 539 for the
// number with another key), the query by key and the service status. The scripted faults of the
// NF-e services apply the same way (the caller holds the mutex).

#include "FakeSefaz.h"

#include "dfe/Assinador.h"
#include "dfe/Chave.h"
#include "dfe/ClienteSefaz.h"
#include "dfe/CTe.h"
#include "dfe/CTeEventos.h"
#include "dfe/CTeOS.h"
#include "dfe/Serializador.h"

namespace fakes {

using dfe::EscritorXml;
using dfe::textoElemento;

namespace {
// Namespace of the root element of each answer. The protCTe fragments carry no xmlns of their own
// because they are embedded under such a root and inherit it.
const QString kNsCTe = QString::fromLatin1(dfe::kNamespaceCTe);
// Current time moved to a fixed -03:00 offset, so answers do not depend on the time zone of the
// machine running the tests: 15:00 UTC becomes 12:00 at -03:00.
QString agoraCTe() { return dfe::formataDataHora(QDateTime::currentDateTime().toOffsetFromUtc(-3 * 3600)); }
} // namespace

// CT-e and CT-e OS share ctes_, so both are counted. A cancelled one still counts, since
// cancelling sets a flag and leaves cStat at 100.
int FakeSefaz::ctesAutorizados() const
{
    std::lock_guard l(mutex_);
    int n = 0;
    for (const Nota &c : ctes_)
        n += c.cStat == 100;
    return n;
}

// Stays true after a cancellation; ask cteCancelado to tell the two states apart.
bool FakeSefaz::cteAutorizado(const QString &chave) const
{
    // The accessors take the mutex themselves, while the service handlers below run with it
    // already held. std::mutex is not recursive, so a handler must read the members directly and
    // not through these accessors.
    std::lock_guard l(mutex_);
    return ctes_.contains(chave) && ctes_.value(chave).cStat == 100;
}

bool FakeSefaz::cteCancelado(const QString &chave) const
{
    std::lock_guard l(mutex_);
    return ctes_.contains(chave) && ctes_.value(chave).cancelada;
}

// Holds accepted events only, unlike ultimoEventoCTe, which also shows a refused one. The list is
// returned by value, so the caller can read it after the lock is gone.
QStringList FakeSefaz::eventosCTe() const
{
    std::lock_guard l(mutex_);
    return eventosCTe_;
}

QByteArray FakeSefaz::ultimoEventoCTe() const
{
    std::lock_guard l(mutex_);
    return ultimoEventoCTe_;
}

QByteArray FakeSefaz::ultimaInutilizacaoCTe() const
{
    std::lock_guard l(mutex_);
    return ultimaInutCTe_;
}

// Builds the protocol fragment for acceptances and for refusals. Refusals leave nProt and digVal
// at their empty defaults, which is why those two go through textoSe.
QByteArray FakeSefaz::protocoloCTe(const QString &chave, int cStat, const QString &xMotivo, const QString &nProt, const QString &digVal)
{
    EscritorXml w;
    w.abre("protCTe", {{"versao", QStringLiteral("4.00")}});
    w.abre("infProt");
    w.texto("tpAmb", QStringLiteral("2"));
    w.texto("verAplic", QStringLiteral("FAKE-1.0"));
    w.texto("chCTe", chave);
    w.texto("dhRecbto", agoraCTe());
    w.textoSe("nProt", nProt);
    w.textoSe("digVal", digVal);
    w.texto("cStat", QString::number(cStat));
    w.texto("xMotivo", xMotivo);
    w.fecha("infProt");
    w.fecha("protCTe");
    return w.xml();
}

// Wraps a status in the reception answer. prot must be finished XML, as it is inserted raw;
// refusals such as 225, 297, 502 and 206 pass none.
QByteArray FakeSefaz::retCTe(int cUF, int cStat, const QString &xMotivo, const QByteArray &prot)
{
    EscritorXml w;
    w.abre("retCTe", {{"xmlns", kNsCTe}, {"versao", QStringLiteral("4.00")}});
    w.texto("tpAmb", QStringLiteral("2"));
    w.texto("cUF", QString::number(cUF));
    w.texto("verAplic", QStringLiteral("FAKE-1.0"));
    w.texto("cStat", QString::number(cStat));
    w.texto("xMotivo", xMotivo);
    w.bruto(prot);
    w.fecha("retCTe");
    return w.xml();
}

// Runs the checks in order and returns at the first that fails, so a document with several faults
// gets the earliest status. gravou turns true only once the key and the number are both stored.
QByteArray FakeSefaz::autorizacaoCTe(const QByteArray &cte, bool &gravou)
{
    gravou = false;
    const QByteArray inf = dfe::elementoXml(cte, "infCte");
    // The searched text is 7 characters long, so the 44-digit key starts at i + 7. Without it the
    // key is empty and cUF becomes 0, and the checks below still run. A key starting with 35 gives
    // cUF 35.
    const qsizetype i = inf.indexOf("Id=\"CTe");
    const QString chave = i >= 0 ? QString::fromLatin1(inf.mid(i + 7, 44)) : QString();
    const int cUF = chave.left(2).toInt();
    // A scripted rejection precedes every check, so even a malformed document gets the scripted
    // status, and nothing is stored.
    if (falha_ == Falha::Rejeita)
        return retCTe(cUF, falhaCStat_, falhaMotivo_, protocoloCTe(chave, falhaCStat_, falhaMotivo_));
    const QStringList schema = dfe::validaCTe(cte);
    if (!schema.isEmpty())
        return retCTe(cUF, 225, QStringLiteral("Rejeição: Falha no Schema XML do CTe"));
    if (!dfe::verificaAssinatura(cte, "infCte").isEmpty())
        return retCTe(cUF, 297, QStringLiteral("Rejeição: Assinatura difere do calculado"));
    if (!dfe::chaveValida(chave))
        return retCTe(cUF, 502, QStringLiteral("Rejeição: Erro na Chave de Acesso - Campo Id não corresponde à concatenação dos campos correspondentes"));
    // Must come before the number check: a resent document also finds its own number in
    // numerosCTe_ and would get 539 in place of 204.
    if (ctes_.contains(chave)) {
        const Nota &n = ctes_.value(chave);
        // The original protocol number and time travel in the message text. The protCTe sent along
        // reports 204 and has no nProt.
        const QString m = QStringLiteral("Rejeição: Duplicidade de CT-e [nProt:%1][dhAut:%2]").arg(n.nProt, n.recebida.toString(Qt::ISODate));
        return retCTe(cUF, 204, m, protocoloCTe(chave, 204, m));
    }
    // inutilizacaoCTe rebuilds this same string from parsed numbers to find used ones, for example
    // "CNPJ|1|25", so both places must keep one format.
    const QString numero = textoElemento(cte, "CNPJ") + u'|' + textoElemento(cte, "serie") + u'|' + textoElemento(cte, "nCT");
    // Both ends of a voided range are refused: with 10 to 20 voided, 10 and 20 get 206 and 21
    // passes. Ranges of model 67 are skipped.
    for (const auto &[c, m, se, ini, fim] : faixas_)
        if (m == 57 && c == textoElemento(cte, "CNPJ") && se == textoElemento(cte, "serie").toInt() && ini <= textoElemento(cte, "nCT").toLongLong() &&
            textoElemento(cte, "nCT").toLongLong() <= fim)
            return retCTe(cUF, 206, QStringLiteral("Rejeição: Número de CT-e já está inutilizado na Base de dados da SEFAZ"));
    // The number is taken, but under another key, since the same key has already returned above.
    // The message names the key that holds it.
    if (numerosCTe_.contains(numero)) {
        const QString m = QStringLiteral("Rejeição: Duplicidade de CT-e, com diferença na Chave de Acesso [chCTe:%1]").arg(numerosCTe_.value(numero));
        return retCTe(cUF, 539, m, protocoloCTe(chave, 539, m));
    }
    Nota n;
    n.nProt = novoProtocolo();
    // The cancellation deadline in eventoCTe is measured from this moment.
    n.recebida = QDateTime::currentDateTime();
    // Stored as finished XML, so later queries return the same protocol, with the same dhRecbto
    // and digest, as the authorisation answer.
    n.protNFe = protocoloCTe(chave, 100, QStringLiteral("Autorizado o uso do CT-e"), n.nProt, dfe::digestValue(cte));
    ctes_.insert(chave, n);
    numerosCTe_.insert(numero, chave);
    gravou = true;
    return retCTe(cUF, 100, QStringLiteral("Autorizado o uso do CT-e"), n.protNFe);
}

// Same content as retCTe under the root element of the CT-e OS reception.
QByteArray FakeSefaz::retCTeOS(int cUF, int cStat, const QString &xMotivo, const QByteArray &prot)
{
    EscritorXml w;
    w.abre("retCTeOS", {{"xmlns", kNsCTe}, {"versao", QStringLiteral("4.00")}});
    w.texto("tpAmb", QStringLiteral("2"));
    w.texto("cUF", QString::number(cUF));
    w.texto("verAplic", QStringLiteral("FAKE-1.0"));
    w.texto("cStat", QString::number(cStat));
    w.texto("xMotivo", xMotivo);
    w.bruto(prot);
    w.fecha("retCTeOS");
    return w.xml();
}

// The CT-e OS keeps its numbers apart from the road CT-e's (another model of the same series).
QByteArray FakeSefaz::autorizacaoCTeOS(const QByteArray &cte, bool &gravou)
{
    gravou = false;
    // The signed element and its Id prefix are the same as in the road CT-e, so the key is
    // extracted the same way.
    const QByteArray inf = dfe::elementoXml(cte, "infCte");
    const qsizetype i = inf.indexOf("Id=\"CTe");
    const QString chave = i >= 0 ? QString::fromLatin1(inf.mid(i + 7, 44)) : QString();
    const int cUF = chave.left(2).toInt();
    if (falha_ == Falha::Rejeita)
        return retCTeOS(cUF, falhaCStat_, falhaMotivo_, protocoloCTe(chave, falhaCStat_, falhaMotivo_));
    if (!dfe::validaCTeOS(cte).isEmpty())
        return retCTeOS(cUF, 225, QStringLiteral("Rejeição: Falha no Schema XML do CTe"));
    if (!dfe::verificaAssinatura(cte, "infCte").isEmpty())
        return retCTeOS(cUF, 297, QStringLiteral("Rejeição: Assinatura difere do calculado"));
    // The model sits after state (2), year and month (4) and CNPJ (14), hence position 20. A
    // well-formed key of model 57 is refused here.
    if (!dfe::chaveValida(chave) || chave.mid(20, 2) != u"67")
        return retCTeOS(cUF, 502, QStringLiteral("Rejeição: Erro na Chave de Acesso - Campo Id não corresponde à concatenação dos campos correspondentes"));
    // The map is shared with the road CT-e without clashes, because the key itself contains the
    // model.
    if (ctes_.contains(chave)) {
        const Nota &n = ctes_.value(chave);
        const QString m = QStringLiteral("Rejeição: Duplicidade de CT-e [nProt:%1][dhAut:%2]").arg(n.nProt, n.recebida.toString(Qt::ISODate));
        return retCTeOS(cUF, 204, m, protocoloCTe(chave, 204, m));
    }
    const QString cnpj = textoElemento(cte, "CNPJ");
    const int serie = textoElemento(cte, "serie").toInt();
    const qint64 nCT = textoElemento(cte, "nCT").toLongLong();
    // The suffix separates the models within the shared numerosCTe_: number 25 of series 1 is
    // "CNPJ|1|25|67" here and "CNPJ|1|25" for the road CT-e.
    const QString numero = QStringLiteral("%1|%2|%3|67").arg(cnpj).arg(serie).arg(nCT);
    // Only ranges voided for model 67 count, so the same numbers voided for model 57 stay usable
    // here.
    for (const auto &[c, m, se, ini, fim] : faixas_)
        if (m == 67 && c == cnpj && se == serie && ini <= nCT && nCT <= fim)
            return retCTeOS(cUF, 206, QStringLiteral("Rejeição: Número de CT-e já está inutilizado na Base de dados da SEFAZ"));
    if (numerosCTe_.contains(numero)) {
        const QString m = QStringLiteral("Rejeição: Duplicidade de CT-e, com diferença na Chave de Acesso [chCTe:%1]").arg(numerosCTe_.value(numero));
        return retCTeOS(cUF, 539, m, protocoloCTe(chave, 539, m));
    }
    Nota n;
    n.nProt = novoProtocolo();
    n.recebida = QDateTime::currentDateTime();
    n.protNFe = protocoloCTe(chave, 100, QStringLiteral("Autorizado o uso do CT-e"), n.nProt, dfe::digestValue(cte));
    ctes_.insert(chave, n);
    numerosCTe_.insert(numero, chave);
    gravou = true;
    return retCTeOS(cUF, 100, QStringLiteral("Autorizado o uso do CT-e"), n.protNFe);
}

QByteArray FakeSefaz::consultaCTe(const QByteArray &msg)
{
    // Counted before anything else, so scripted rejections and unknown keys count as queries too.
    ++consultas_;
    const QString chave = textoElemento(msg, "chCTe");
    EscritorXml w;
    w.abre("retConsSitCTe", {{"xmlns", kNsCTe}, {"versao", QStringLiteral("4.00")}});
    w.texto("tpAmb", QStringLiteral("2"));
    w.texto("verAplic", QStringLiteral("FAKE-1.0"));
    if (falha_ == Falha::Rejeita) {
        w.texto("cStat", QString::number(falhaCStat_));
        w.texto("xMotivo", falhaMotivo_);
        w.texto("cUF", chave.left(2));
    } else if (ctes_.contains(chave)) {
        const Nota &n = ctes_.value(chave);
        // Only the outer status changes to 101 on cancellation. The protocol added below is still
        // the original one with cStat 100, so the state must be read from the outer cStat.
        w.texto("cStat", n.cancelada ? QStringLiteral("101") : QStringLiteral("100"));
        w.texto("xMotivo", n.cancelada ? QStringLiteral("Cancelamento de CT-e homologado") : QStringLiteral("Autorizado o uso do CT-e"));
        // In this answer cUF follows xMotivo, whereas retCTe writes it before verAplic.
        w.texto("cUF", chave.left(2));
        w.bruto(n.protNFe);
    } else {
        w.texto("cStat", QStringLiteral("217"));
        w.texto("xMotivo", QStringLiteral("Rejeição: CT-e não consta na base de dados da SEFAZ"));
        w.texto("cUF", chave.left(2));
    }
    w.fecha("retConsSitCTe");
    return w.xml();
}

// Reports the service as running whatever Rejeita has been scripted, since falha_ is not read
// here. The state code is echoed from the request.
QByteArray FakeSefaz::statusServicoCTe(const QByteArray &msg)
{
    EscritorXml w;
    w.abre("retConsStatServCTe", {{"xmlns", kNsCTe}, {"versao", QStringLiteral("4.00")}});
    w.texto("tpAmb", QStringLiteral("2"));
    w.texto("verAplic", QStringLiteral("FAKE-1.0"));
    w.texto("cStat", QStringLiteral("107"));
    w.texto("xMotivo", QStringLiteral("Serviço em Operação"));
    w.texto("cUF", textoElemento(msg, "cUF"));
    w.texto("dhRecbto", agoraCTe());
    w.texto("tMed", QStringLiteral("1"));
    w.fecha("retConsStatServCTe");
    return w.xml();
}

// One event per message (layout 4.00 has no batch): schema, signature, a key this authority holds,
// the cancellation's deadline and a repeated (type, key, sequence) are checked in that order.
QByteArray FakeSefaz::eventoCTe(const QByteArray &msg)
{
    // Kept before any check, so a test can also inspect an event that was refused.
    ultimoEventoCTe_ = msg;
    const QString chave = textoElemento(msg, "chCTe");
    const QString tipo = textoElemento(msg, "tpEvento");
    const QString seq = textoElemento(msg, "nSeqEvento");
    // 135 doubles as the mark that no check failed; the registration and the longer answer below
    // depend on it.
    int cStat = 135;
    QString xMotivo = QStringLiteral("Evento registrado e vinculado a CT-e");
    const QStringList schema = dfe::validaEventoCTe(msg);
    if (!schema.isEmpty()) {
        cStat = 215;
        xMotivo = QStringLiteral("Rejeição: Falha no schema XML");
    } else if (!dfe::verificaAssinatura(msg, "infEvento").isEmpty()) {
        cStat = 297;
        xMotivo = QStringLiteral("Rejeição: Assinatura difere do calculado");
    } else if (falha_ == Falha::Rejeita) {
        // Unlike in the receptions, a scripted rejection reaches only messages with a valid schema
        // and signature.
        cStat = falhaCStat_;
        xMotivo = falhaMotivo_;
    } else if (!ctes_.contains(chave)) {
        cStat = 217;
        xMotivo = QStringLiteral("Rejeição: CT-e não consta na base de dados da SEFAZ");
    } else if (tipo == u"110111" && ctes_.value(chave).recebida.secsTo(QDateTime::currentDateTime()) > prazoCancelamento_) {
        // With the default of 86400 seconds, a cancellation at exactly 86400 is accepted and one
        // at 86401 is refused. A late repeat of a cancellation gets this status, not 218.
        cStat = 220;
        xMotivo = QStringLiteral("Rejeição: Prazo de Cancelamento superior ao previsto na Legislação");
    } else if (tipo == u"110111" && ctes_.value(chave).cancelada) {
        cStat = 218;
        xMotivo = QStringLiteral("Rejeição: CT-e já está cancelado na base de dados da SEFAZ");
    } else if (eventosCTe_.contains(tipo + u'|' + chave + u'|' + seq)) {
        // Reached by types other than cancellation, whose repeats end in 218 or 220 above. A
        // repeat of "110110|key|1" is refused, while sequence 2 is registered.
        cStat = 631;
        xMotivo = QStringLiteral("Rejeição: Duplicidade de evento");
    }
    QString nProt;
    if (cStat == 135) {
        nProt = novoProtocolo();
        eventosCTe_ << tipo + u'|' + chave + u'|' + seq;
        // The entry and its number stay in place, so sending the same CT-e again still gives 204
        // and its number cannot be voided.
        if (tipo == u"110111")
            ctes_[chave].cancelada = true;
    }
    EscritorXml w;
    w.abre("retEventoCTe", {{"xmlns", kNsCTe}, {"versao", QStringLiteral("4.00")}});
    w.abre("infEvento");
    w.texto("tpAmb", QStringLiteral("2"));
    w.texto("verAplic", QStringLiteral("FAKE-1.0"));
    w.texto("cOrgao", chave.left(2));
    w.texto("cStat", QString::number(cStat));
    w.texto("xMotivo", xMotivo);
    // A refusal carries the status alone; key, type, sequence and protocol go out only for a
    // registered event.
    if (cStat == 135) {
        w.texto("chCTe", chave);
        w.texto("tpEvento", tipo);
        w.texto("xEvento", tipo == u"110111" ? QStringLiteral("Cancelamento") : QStringLiteral("Carta de Correcao"));
        w.texto("nSeqEvento", seq);
        w.texto("dhRegEvento", agoraCTe());
        w.texto("nProt", nProt);
    }
    w.fecha("infEvento");
    w.fecha("retEventoCTe");
    return w.xml();
}

// The voiding of a range: kept, so a repeated or overlapping range and a later CT-e in it are
// refused; a number the authority already authorised refuses the range.
QByteArray FakeSefaz::inutilizacaoCTe(const QByteArray &msg)
{
    // Kept before the checks, so refused requests can be inspected too.
    ultimaInutCTe_ = msg;
    const QString cnpj = textoElemento(msg, "CNPJ");
    const int mod = textoElemento(msg, "mod").toInt();
    const int serie = textoElemento(msg, "serie").toInt();
    const qint64 ini = textoElemento(msg, "nCTIni").toLongLong();
    const qint64 fim = textoElemento(msg, "nCTFin").toLongLong();
    int cStat = 102;
    QString xMotivo = QStringLiteral("Inutilização de número homologado");
    if (const QStringList f = dfe::validaInutCTe(msg); !f.isEmpty()) {
        cStat = 215;
        xMotivo = QStringLiteral("Rejeição: Falha no schema XML");
    } else if (!dfe::verificaAssinatura(msg, "infInut").isEmpty()) {
        cStat = 297;
        xMotivo = QStringLiteral("Rejeição: Assinatura difere do calculado");
    } else if (falha_ == Falha::Rejeita) {
        cStat = falhaCStat_;
        xMotivo = falhaMotivo_;
    } else if (ini > fim) {
        // Without this check a reversed range could pass, since the number loop below would not
        // run once. Equal ends are valid and void a single number.
        cStat = 682;
        xMotivo = QStringLiteral("Rejeição: Faixa de numeração inicial maior que a final");
    } else {
        // Two ranges overlap when each starts no later than the other ends. With 10 to 20 kept, 20
        // to 25 is refused because 20 <= 20, while 21 to 25 is free.
        for (const auto &[c, m, s, i, f] : faixas_)
            if (c == cnpj && m == mod && s == serie && i <= fim && ini <= f) {
                cStat = 256;
                xMotivo = QStringLiteral("Rejeição: Um CT-e da faixa já está inutilizado na Base de dados da SEFAZ");
            }
        // Runs only while no overlap was found, so 256 is not overwritten, and stops at the first
        // used number. At most 10000 numbers are looked up: starting at 1, those from 1 to 10000.
        // Model 67 needs the suffix that autorizacaoCTeOS adds.
        for (qint64 n = ini; cStat == 102 && n <= fim && n < ini + 10000; ++n)
            if (numerosCTe_.contains(QStringLiteral("%1|%2|%3").arg(cnpj).arg(serie).arg(n) + (mod == 67 ? QStringLiteral("|67") : QString()))) {
                cStat = 241;
                xMotivo = QStringLiteral("Rejeição: Um número da faixa já foi utilizado");
            }
    }
    // The field order must match the structured bindings that read faixas_ here and in both
    // receptions.
    if (cStat == 102)
        faixas_.insert({cnpj, mod, serie, ini, fim});
    EscritorXml w;
    w.abre("retInutCTe", {{"xmlns", kNsCTe}, {"versao", QStringLiteral("4.00")}});
    w.abre("infInut");
    w.texto("tpAmb", QStringLiteral("2"));
    w.texto("verAplic", QStringLiteral("FAKE-1.0"));
    w.texto("cStat", QString::number(cStat));
    w.texto("xMotivo", xMotivo);
    w.texto("cUF", textoElemento(msg, "cUF"));
    if (cStat == 102) {
        // The year is only echoed. It is not part of the stored range, so the same numbers asked
        // for another year still overlap.
        w.texto("ano", textoElemento(msg, "ano"));
        w.texto("CNPJ", cnpj);
        w.texto("mod", QString::number(mod));
        w.texto("serie", QString::number(serie));
        w.texto("nCTIni", QString::number(ini));
        w.texto("nCTFin", QString::number(fim));
        w.texto("dhRecbto", agoraCTe());
        // Drawn only for an accepted range, so a refusal uses up no protocol number.
        w.texto("nProt", novoProtocolo());
    }
    w.fecha("infInut");
    w.fecha("retInutCTe");
    return w.xml();
}

} // namespace fakes
