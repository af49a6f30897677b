// The fake authority's MDF-e services (model 58, layout 3.00): synchronous reception, query by
// key, events, the manifests not closed and the status. The transport, faults and scripting are
// FakeSefaz.cpp's.
#include "FakeSefaz.h"

#include "dfe/Assinador.h"
#include "dfe/Chave.h"
#include "dfe/ClienteMDFe.h"
#include "dfe/ClienteSefaz.h"
#include "dfe/MDFe.h"
#include "dfe/Serializador.h"

namespace fakes {

namespace {
const QString kNsMDFe = QString::fromLatin1(dfe::mdfe::kNamespaceMDFe);
const QString kVerAplicMDFe = QStringLiteral("FAKE-MDFE-1.0");
// Converts the current instant to a fixed offset of -10800 seconds, so the stamps do not depend on
// the time zone of the machine: 15:00 UTC comes out as 12:00 at -3 hours.
QString agoraMDFe() { return dfe::formataDataHora(QDateTime::currentDateTime().toOffsetFromUtc(-3 * 3600)); }
using dfe::textoElemento;

// Builds the protocol block that carries the verdict on one manifest. Refusals leave out nProt and
// digVal; an authorisation passes both, and consultaMDFe passes just nProt when it has to rebuild
// a block.
QByteArray protMDFe(const QString &chave, int cStat, const QString &xMotivo, const QString &nProt = {}, const QString &digVal = {})
{
    dfe::EscritorXml w;
    w.abre("protMDFe", {{"xmlns", kNsMDFe}, {"versao", QStringLiteral("3.00")}});
    w.abre("infProt");
    w.texto("tpAmb", QStringLiteral("2"));
    w.texto("verAplic", kVerAplicMDFe);
    w.texto("chMDFe", chave);
    w.texto("dhRecbto", agoraMDFe());
    w.textoSe("nProt", nProt);
    w.textoSe("digVal", digVal);
    w.texto("cStat", QString::number(cStat));
    w.texto("xMotivo", xMotivo);
    w.fecha("infProt");
    w.fecha("protMDFe");
    return w.xml();
}
} // namespace

// Registers one address per service, made of url() with the service name appended directly. The
// addresses are kept outside this object, which is why the method can be const.
void FakeSefaz::atendeMDFe(dfe::Ambiente amb) const
{
    for (dfe::mdfe::ServicoMDFe s : dfe::mdfe::servicosMDFe())
        dfe::mdfe::defineEnderecoMDFe(amb, s, url() + dfe::mdfe::nomeServico(s));
}

// Gives 0 for a key that is not registered, so a test can tell an unknown manifest from one with a
// status.
int FakeSefaz::situacaoMDFe(const QString &chave) const
{
    std::lock_guard l(mutex_);
    return manifestos_.contains(chave) ? manifestos_.value(chave).cStat : 0;
}

// Registers a manifest that did not come through recepcaoMDFe. It has no stored protocol block, so
// consultaMDFe builds one for it, and its number is not entered in numerosMDFe_: sending the same
// key again gives 204, but another key with the same number is not refused with 539.
void FakeSefaz::adicionaMDFeExterno(const QString &chave, const QString &nProt)
{
    std::lock_guard l(mutex_);
    ManifestoFake m;
    m.nProt = nProt;
    m.recebida = QDateTime::currentDateTime();
    // The access key starts with the state (2 digits) and the year and month (4), so the issuer's
    // 14 digits begin at index 6. naoEncerradosMDFe filters on this value.
    m.cnpj = chave.mid(6, 14);
    manifestos_.insert(chave, m);
}

// Forces the state of a manifest, creating it with a new protocol if the key is unknown; a known
// one keeps its protocol and reception time. The code is stored unchecked: 100 counts as open, and
// any other value makes eventoMDFe refuse further events.
void FakeSefaz::defineSituacaoMDFe(const QString &chave, int cStat)
{
    std::lock_guard l(mutex_);
    if (!manifestos_.contains(chave)) {
        ManifestoFake m;
        m.nProt = novoProtocolo();
        m.recebida = QDateTime::currentDateTime();
        m.cnpj = chave.mid(6, 14);
        manifestos_.insert(chave, m);
    }
    manifestos_[chave].cStat = cStat;
}

// Sets the code for one query, without changing the stored state. The next consultaMDFe resets it
// to 0, which means no override, whichever key was asked for and even if a scripted refusal took
// its place.
void FakeSefaz::proximaConsultaMDFe(int cStat)
{
    std::lock_guard l(mutex_);
    proximaConsultaMDFe_ = cStat;
}

// Counts the registered manifests, including those put in by adicionaMDFeExterno and
// defineSituacaoMDFe and those since cancelled or closed.
int FakeSefaz::autorizadosMDFe() const
{
    std::lock_guard l(mutex_);
    return int(manifestos_.size());
}

// Lists the accepted events in order of arrival, each as type|key|sequence, for example
// 110112|key|1. Refused events are not in it.
QStringList FakeSefaz::eventosMDFe() const
{
    std::lock_guard l(mutex_);
    return eventosMDFe_;
}

// Holds the last event received even if it was refused, because eventoMDFe stores it before any
// check.
QByteArray FakeSefaz::ultimoEventoMDFe() const
{
    std::lock_guard l(mutex_);
    return ultimoEventoMDFe_;
}

QByteArray FakeSefaz::ultimoPedidoMDFe() const
{
    std::lock_guard l(mutex_);
    return ultimoPedidoMDFe_;
}

// Picks the handler by the root element of the request. Neither this method nor the handlers lock
// mutex_, although they change the state the accessors above read under it, so the caller has to
// hold it.
QByteArray FakeSefaz::processaMDFe(const QByteArray &msg, const QByteArray &raiz)
{
    ultimoPedidoMDFe_ = msg;
    if (raiz == "MDFe")
        return recepcaoMDFe(msg);
    if (raiz == "consSitMDFe")
        return consultaMDFe(msg);
    if (raiz == "eventoMDFe")
        return eventoMDFe(msg);
    if (raiz == "consMDFeNaoEnc")
        return naoEncerradosMDFe(msg);
    if (raiz == "consStatServMDFe")
        return statusMDFe(msg);
    return "<erro>servico desconhecido</erro>";
}

// Answers on two levels. While the document or its key cannot be accepted as such, the code goes
// in the outer cStat with no protocol block (244, 215, 297, 253). After that the outer cStat is
// 104, meaning processed, and the real verdict is inside protMDFe, so a client must read both.
QByteArray FakeSefaz::recepcaoMDFe(const QByteArray &mdfe)
{
    auto ret = [&](int cStat, const QString &xMotivo, const QByteArray &prot) {
        dfe::EscritorXml w;
        w.abre("retMDFe", {{"xmlns", kNsMDFe}, {"versao", QStringLiteral("3.00")}});
        w.texto("tpAmb", QStringLiteral("2"));
        w.texto("cUF", QStringLiteral("35"));
        w.texto("verAplic", kVerAplicMDFe);
        w.texto("cStat", QString::number(cStat));
        w.texto("xMotivo", xMotivo);
        w.bruto(prot);
        w.fecha("retMDFe");
        return w.xml();
    };
    if (mdfe.isEmpty())
        return ret(244, QStringLiteral("Rejeição: Falha na descompactação da área de dados"), {});
    const auto falhas = dfe::mdfe::validaMDFe(mdfe);
    if (!falhas.empty())
        return ret(215, QStringLiteral("Rejeição: Falha no schema XML [%1]").arg(falhas[0].texto().left(200)), {});
    if (const QString v = dfe::verificaAssinatura(mdfe, "infMDFe"); !v.isEmpty())
        return ret(297, QStringLiteral("Rejeição: Assinatura difere do calculado"), {});
    const QByteArray inf = dfe::elementoXml(mdfe, "infMDFe");
    QString id;
    {
        // Takes the text between the quotes: i + 4 skips the four characters of Id=" and the next
        // quote ends it. With no such attribute id stays empty and goes on to the key check as it
        // is.
        const qsizetype i = inf.indexOf("Id=\"");
        if (i >= 0)
            id = QString::fromLatin1(inf.mid(i + 4, inf.indexOf('"', i + 4) - i - 4));
    }
    // The Id is the key with the four letters MDFe in front, so MDFe3525... gives 3525...
    const QString chave = id.mid(4);
    if (!dfe::chaveValida(chave))
        return ret(253, QStringLiteral("Rejeição: Digito Verificador da chave de acesso composta inválido"), {});
    const QString digVal = dfe::digestValue(mdfe);
    // The scripted refusal comes after the validations, so a malformed document still gets its own
    // code. Nothing is stored, and the same key can be authorised once the fault is lifted.
    if (falha_ == Falha::Rejeita)
        return ret(104, QStringLiteral("Arquivo processado"), protMDFe(chave, falhaCStat_, falhaMotivo_));
    // p is read without a test, relying on the chaveValida check above.
    const auto p = dfe::leChave(chave);
    // Identifies the manifest by issuer, series and number, as in 11111111111111|1|42. The key
    // also holds the month and a random code, so two different keys can share this value.
    const QString numero = QStringLiteral("%1|%2|%3").arg(p->cnpj).arg(p->serie).arg(p->numero);
    // The exact key is tested before the number. An authorised manifest is in both maps, so the
    // other order would answer a plain resend with 539 instead of 204.
    if (manifestos_.contains(chave))
        return ret(104, QStringLiteral("Arquivo processado"),
                   protMDFe(chave, 204, QStringLiteral("Rejeição: Duplicidade de MDF-e [nProt:%1]").arg(manifestos_[chave].nProt)));
    if (numerosMDFe_.contains(numero))
        return ret(104, QStringLiteral("Arquivo processado"),
                   protMDFe(chave, 539, QStringLiteral("Rejeição: Duplicidade de MDF-e com diferença na Chave de Acesso [chMDFe:%1]")
                                            .arg(numerosMDFe_[numero])));
    ManifestoFake m;
    m.nProt = novoProtocolo();
    m.recebida = QDateTime::currentDateTime();
    m.cnpj = p->cnpj;
    // The block is kept so that later queries return the same bytes, with the original reception
    // time and digest.
    m.protMDFe = protMDFe(chave, 100, QStringLiteral("Autorizado o uso do MDF-e"), m.nProt, digVal);
    manifestos_.insert(chave, m);
    numerosMDFe_.insert(numero, chave);
    return ret(104, QStringLiteral("Arquivo processado"), m.protMDFe);
}

// A scripted refusal wins over everything; then comes the registered manifest, then an override
// for an unknown key, and otherwise 217.
QByteArray FakeSefaz::consultaMDFe(const QByteArray &msg)
{
    const QString chave = textoElemento(msg, "chMDFe");
    int cStat = 217;
    QString motivo = QStringLiteral("Rejeição: MDF-e não consta na base de dados da SEFAZ");
    QByteArray prot;
    if (falha_ == Falha::Rejeita) {
        cStat = falhaCStat_;
        motivo = falhaMotivo_;
    } else if (manifestos_.contains(chave)) {
        const ManifestoFake &m = manifestos_[chave];
        cStat = proximaConsultaMDFe_ ? proximaConsultaMDFe_ : m.cStat;
        motivo = cStat == 101 ? QStringLiteral("Cancelamento de MDF-e homologado")
                 : cStat == 132 ? QStringLiteral("Encerramento de MDF-e homologado")
                                : QStringLiteral("Autorizado o uso do MDF-e");
        // The block tells of the original authorisation, so it says 100 even when the outer cStat
        // reports a cancellation or closing.
        prot = m.protMDFe.isEmpty() ? protMDFe(chave, 100, QStringLiteral("Autorizado o uso do MDF-e"), m.nProt) : m.protMDFe;
    } else if (proximaConsultaMDFe_) {
        cStat = proximaConsultaMDFe_;
    }
    proximaConsultaMDFe_ = 0;
    dfe::EscritorXml w;
    w.abre("retConsSitMDFe", {{"xmlns", kNsMDFe}, {"versao", QStringLiteral("3.00")}});
    w.texto("tpAmb", QStringLiteral("2"));
    w.texto("verAplic", kVerAplicMDFe);
    w.texto("cStat", QString::number(cStat));
    w.texto("xMotivo", motivo);
    w.texto("cUF", QStringLiteral("35"));
    w.bruto(prot);
    w.fecha("retConsSitMDFe");
    return w.xml();
}

// Runs the checks as one chain in which the first failure sets the code. nProt is filled in just
// for an accepted event, and that is what later decides whether the reply carries the event's
// details.
QByteArray FakeSefaz::eventoMDFe(const QByteArray &msg)
{
    ultimoEventoMDFe_ = msg;
    const QString chave = textoElemento(msg, "chMDFe");
    const int tp = textoElemento(msg, "tpEvento").toInt();
    const int seq = textoElemento(msg, "nSeqEvento").toInt();
    int cStat = 135;
    QString motivo = QStringLiteral("Evento registrado e vinculado a MDF-e");
    QString nProt;
    const QString marca = QStringLiteral("%1|%2|%3").arg(tp).arg(chave).arg(seq);
    // Unlike in recepcaoMDFe, the scripted refusal comes before validation, so here it hides a
    // schema or signature error.
    if (falha_ == Falha::Rejeita) {
        cStat = falhaCStat_;
        motivo = falhaMotivo_;
    } else if (const auto f = dfe::mdfe::validaEventoMDFe(msg); !f.empty()) {
        cStat = 215;
        motivo = QStringLiteral("Rejeição: Falha no schema XML [%1]").arg(f[0].texto().left(200));
    } else if (!dfe::verificaAssinatura(msg, "infEvento").isEmpty()) {
        cStat = 297;
        motivo = QStringLiteral("Rejeição: Assinatura difere do calculado");
    } else if (!manifestos_.contains(chave)) {
        cStat = 217;
        motivo = QStringLiteral("Rejeição: MDF-e não consta na base de dados da SEFAZ");
    } else if (eventosMDFeVistos_.contains(marca)) {
        // The repeat is looked for before the manifest's state: a cancellation sent twice gets
        // 631, while a second one with another sequence number gets 218.
        cStat = 631;
        motivo = QStringLiteral("Rejeição: Duplicidade de evento");
    } else {
        ManifestoFake &m = manifestos_[chave];
        if (m.cStat != 100) {
            // Any state other than 100 and 101 is answered as closed, not just 132.
            cStat = m.cStat == 101 ? 218 : 609;
            motivo = m.cStat == 101 ? QStringLiteral("Rejeição: MDF-e já está cancelado")
                                    : QStringLiteral("Rejeição: MDF-e já está encerrado");
        } else if (tp == 110111 && m.recebida.secsTo(QDateTime::currentDateTime()) > prazoCancelamento_) {
            // The limit applies to cancellation alone and is counted in seconds from reception.
            // The comparison is strict: with a limit of 86400, an event at exactly 86400 seconds
            // still passes.
            cStat = 220;
            motivo = QStringLiteral("Rejeição: Prazo de Cancelamento superior a 24 horas");
        } else {
            // Other event types are recorded but leave the state at 100, so the manifest goes on
            // accepting events.
            if (tp == 110111)
                m.cStat = 101;
            else if (tp == 110112)
                m.cStat = 132;
            nProt = novoProtocolo();
            // The mark is stored on acceptance only, so a refused event can be sent again with the
            // same sequence number.
            eventosMDFeVistos_.insert(marca);
            eventosMDFe_ << marca;
        }
    }
    dfe::EscritorXml w;
    w.abre("retEventoMDFe", {{"xmlns", kNsMDFe}, {"versao", QStringLiteral("3.00")}});
    w.abre("infEvento");
    w.texto("tpAmb", QStringLiteral("2"));
    w.texto("verAplic", kVerAplicMDFe);
    w.texto("cOrgao", QStringLiteral("35"));
    w.texto("cStat", QString::number(cStat));
    w.texto("xMotivo", motivo);
    if (!nProt.isEmpty()) {
        w.texto("chMDFe", chave);
        w.texto("tpEvento", QString::number(tp));
        w.texto("xEvento", dfe::mdfe::descricaoEvento(dfe::mdfe::TipoEvento(tp)));
        w.texto("nSeqEvento", QString::number(seq));
        w.texto("dhRegEvento", agoraMDFe());
        w.texto("nProt", nProt);
    }
    w.fecha("infEvento");
    w.fecha("retEventoMDFe");
    return w.xml();
}

QByteArray FakeSefaz::naoEncerradosMDFe(const QByteArray &msg)
{
    QString cnpj = textoElemento(msg, "CNPJ");
    // An individual's 11 digits are padded with zeros on the left to the 14 positions the key
    // uses, so 12345678901 is compared as 00012345678901.
    if (cnpj.isEmpty())
        cnpj = textoElemento(msg, "CPF").rightJustified(14, u'0');
    dfe::EscritorXml w;
    w.abre("retConsMDFeNaoEnc", {{"xmlns", kNsMDFe}, {"versao", QStringLiteral("3.00")}});
    w.texto("tpAmb", QStringLiteral("2"));
    w.texto("verAplic", kVerAplicMDFe);
    QByteArray itens;
    QStringList chaves;
    for (auto it = manifestos_.cbegin(); it != manifestos_.cend(); ++it)
        if (it->cStat == 100 && it->cnpj == cnpj)
            chaves << it.key();
    // Sorting gives the reply a fixed order that does not depend on how manifestos_ iterates.
    chaves.sort();
    for (const QString &c : chaves)
        itens += "<infMDFe><chMDFe>" + c.toLatin1() + "</chMDFe><nProt>" + manifestos_[c].nProt.toLatin1() + "</nProt></infMDFe>";
    // A scripted refusal leaves the list out of the reply, even when open manifests were found.
    if (falha_ == Falha::Rejeita) {
        w.texto("cStat", QString::number(falhaCStat_));
        w.texto("xMotivo", falhaMotivo_);
        w.texto("cUF", QStringLiteral("35"));
    } else {
        w.texto("cStat", chaves.isEmpty() ? QStringLiteral("112") : QStringLiteral("111"));
        w.texto("xMotivo", chaves.isEmpty() ? QStringLiteral("Consulta não encontrou MDF-e não encerrado")
                                            : QStringLiteral("Consulta MDF-e não encerrados localizou MDF-e"));
        w.texto("cUF", QStringLiteral("35"));
        w.bruto(itens);
    }
    w.fecha("retConsMDFeNaoEnc");
    return w.xml();
}

// Reports 107, in operation, whatever the request says; a scripted refusal does not change it
// here.
QByteArray FakeSefaz::statusMDFe(const QByteArray &)
{
    dfe::EscritorXml w;
    w.abre("retConsStatServMDFe", {{"xmlns", kNsMDFe}, {"versao", QStringLiteral("3.00")}});
    w.texto("tpAmb", QStringLiteral("2"));
    w.texto("verAplic", kVerAplicMDFe);
    w.texto("cStat", QStringLiteral("107"));
    w.texto("xMotivo", QStringLiteral("Serviço em Operação"));
    w.texto("cUF", QStringLiteral("35"));
    w.texto("dhRecbto", agoraMDFe());
    w.texto("tMed", QStringLiteral("1"));
    w.fecha("retConsStatServMDFe");
    return w.xml();
}

} // namespace fakes
