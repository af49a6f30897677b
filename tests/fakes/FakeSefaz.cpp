#include "FakeSefaz.h"

#include "dfe/ClienteMDFe.h"

#include "CertificadosTeste.h"
#include "dfe/Assinador.h"
#include "dfe/Chave.h"
#include "dfe/ClienteSefaz.h"
#include "dfe/Distribuicao.h"
#include "dfe/QrCode.h"
#include "dfe/Serializador.h"
#include "dfe/ValidadorSchema.h"

#include <QThread>
#include <QTimeZone>
#include <QUrlQuery>

namespace fakes {

using dfe::EscritorXml;
using dfe::textoElemento;

namespace {

const QString kNs = QString::fromLatin1(dfe::kNamespaceNFe);
const QString kVerAplic = QStringLiteral("FAKE-1.0");

// The offset is fixed at three hours behind UTC, so replies carry the same offset whatever time
// zone the test machine uses.
QString agora() { return dfe::formataDataHora(QDateTime::currentDateTime().toOffsetFromUtc(-3 * 3600)); }

// An empty failure list means the message passed. autorizacao calls validaXml directly instead,
// because it picks its rejection code from the first failure.
bool valido(const QByteArray &xml, const char *xsd)
{
    return dfe::validaXml(xml, QString::fromLatin1(xsd)).empty();
}

} // namespace

namespace {
// Serves two kinds of fallback: test certificates where no TLS material was given, and CPF where a
// request has no CNPJ.
QString ou(const QString &valor, const QString &padrao) { return valor.isEmpty() ? padrao : valor; }
} // namespace

// Each empty field of tls falls back on its own to the shared test certificates, so a test can
// replace just the server certificate and key, or just the client CA.
FakeSefaz::FakeSefaz(bool manterConexoes, const IdentidadeTls &tls)
    : servidor_(ou(tls.certificadoPem, certificadosTeste().servidorPem), ou(tls.chavePem, certificadosTeste().servidorChave),
                ou(tls.caClientes, certificadosTeste().caPem), true),
      manterConexoes_(manterConexoes)
{
    // Started in the body, after every member has been initialised, because the handler captures
    // this and uses the shared state.
    servidor_.inicia([this](Conexao &c) { atendeConexao(c); }, manterConexoes);
}

// Stops the server before the members go away, since its connection handler still refers to this
// object.
FakeSefaz::~FakeSefaz() { servidor_.para(); }

// Ends in a slash because callers append the service name directly.
QString FakeSefaz::url() const { return QStringLiteral("https://127.0.0.1:%1/").arg(porta()); }

// Points the client's address tables at this server for one state, model and environment. The path
// in each address is not used for routing: atendeRequisicao checks the request line just for
// emptiness, and processa goes by the message's root element.
void FakeSefaz::atende(const QString &uf, dfe::Modelo modelo, dfe::Ambiente amb) const
{
    using S = dfe::Servico;
    const std::pair<S, const char *> servicos[] = {
        {S::Autorizacao, "NFeAutorizacao4"},     {S::RetAutorizacao, "NFeRetAutorizacao4"},
        {S::ConsultaProtocolo, "NFeConsultaProtocolo4"}, {S::StatusServico, "NFeStatusServico4"},
        {S::RecepcaoEvento, "NFeRecepcaoEvento4"}, {S::Inutilizacao, "NFeInutilizacao4"},
        {S::ConsultaCadastro, "CadConsultaCadastro4"}};
    // The two CT-e models differ here just in the reception service name. They return before the
    // QR code and consultation addresses, which are registered for the other models.
    if (modelo == dfe::Modelo::CTe || modelo == dfe::Modelo::CTeOS) {
        const std::pair<S, const char *> servicosCTe[] = {
            {S::Autorizacao, modelo == dfe::Modelo::CTeOS ? "CTeRecepcaoOSV4" : "CTeRecepcaoSincV4"}, {S::ConsultaProtocolo, "CTeConsultaV4"}, {S::StatusServico, "CTeStatusServicoV4"},
            {S::RecepcaoEvento, "CTeRecepcaoEventoV4"}, {S::Inutilizacao, "CTeInutilizacaoV4"}};
        for (const auto &[s, nome] : servicosCTe)
            dfe::defineEnderecoServico(uf, modelo, amb, s, url() + QString::fromLatin1(nome));
        return;
    }
    for (const auto &[s, nome] : servicos)
        dfe::defineEnderecoServico(uf, modelo, amb, s, url() + QString::fromLatin1(nome));
    dfe::defineEnderecosConsulta(uf, amb, {url() + QStringLiteral("qrcode"), url() + QStringLiteral("consulta")});
}

// checaNFe looks this id up when it recomputes the QR code hash, so a note whose QR code names an
// id not defined here is rejected with 464.
void FakeSefaz::defineCsc(int id, const QString &csc)
{
    std::lock_guard l(mutex_);
    csc_[id] = csc;
}

// recepcaoEvento refuses a cancellation once more than this many whole seconds have passed since
// the note was received; exactly the limit is still accepted.
void FakeSefaz::definePrazoCancelamento(int segundos)
{
    std::lock_guard l(mutex_);
    prazoCancelamento_ = segundos;
}

// Arms a fault for a single use. The handlers read cStat and xMotivo when the fault is Rejeita.
void FakeSefaz::proximaFalha(Falha f, int cStat, const QString &xMotivo)
{
    std::lock_guard l(mutex_);
    falha_ = f;
    // Drops a countdown left by an earlier proximasFalhas, which would otherwise stretch this
    // fault over several requests.
    repeticoes_ = 0;
    falhaCStat_ = cStat;
    falhaMotivo_ = xMotivo;
}

// The code and text from an earlier proximaFalha stay in place, so a repeated Rejeita uses them. A
// count of zero or less disarms the fault.
void FakeSefaz::proximasFalhas(Falha f, int vezes)
{
    std::lock_guard l(mutex_);
    falha_ = vezes > 0 ? f : Falha::Nenhuma;
    // repeticoes_ holds the uses after the first. With vezes 3 it starts at 2, the first two
    // requests lower it to 0, and the third clears falha_.
    repeticoes_ = std::max(0, vezes - 1);
}

// documento is compared with the CNPJ of the note's recipient, or its CPF when there is no CNPJ.
// protocoloNaResposta affects just the reply to the submission: the stored note keeps its protocol
// number either way, so a later query still shows it.
void FakeSefaz::denegaDestinatario(const QString &documento, int cStat, bool protocoloNaResposta)
{
    std::lock_guard l(mutex_);
    denegados_.insert(documento, {cStat, protocoloNaResposta});
}

// Has an effect when one of the two delay faults is armed; other requests are answered at once.
void FakeSefaz::defineDemoraMs(int ms)
{
    std::lock_guard l(mutex_);
    demoraMs_ = ms;
}

// Builds the whole infCad block in advance; consultaCadastro later copies it unchanged into its
// reply. Adding the same state and CNPJ again replaces the block.
void FakeSefaz::adicionaContribuinte(const QString &uf, const QString &cnpj, const QString &ie, const QString &xNome,
                                     const QString &xLgr, const QString &cMun, const QString &xMun, const QString &CEP)
{
    EscritorXml w;
    w.abre("infCad");
    w.texto("IE", ie);
    w.texto("CNPJ", cnpj);
    w.texto("UF", uf);
    w.texto("cSit", QStringLiteral("1"));
    w.texto("indCredNFe", QStringLiteral("1"));
    w.texto("indCredCTe", QStringLiteral("4"));
    w.texto("xNome", xNome);
    w.texto("xRegApur", QStringLiteral("NORMAL - REGIME PERIÓDICO DE APURAÇÃO"));
    w.texto("CNAE", QStringLiteral("4712100"));
    w.texto("dIniAtiv", QStringLiteral("2010-01-01"));
    w.abre("ender");
    w.texto("xLgr", xLgr);
    w.texto("nro", QStringLiteral("100"));
    w.texto("xBairro", QStringLiteral("CENTRO"));
    w.texto("cMun", cMun);
    w.texto("xMun", xMun);
    w.texto("CEP", CEP);
    w.fecha("ender");
    w.fecha("infCad");
    // Taken this late because building the XML uses just the arguments and a local writer.
    std::lock_guard l(mutex_);
    // The state is put in upper case here and in consultaCadastro, so "sp" and "SP" reach the same
    // entry. Both sides must build the key the same way.
    cadastro_[uf.toUpper() + u'|' + cnpj] = w.xml();
}

// Cancelled notes still count, because a cancellation sets a flag and leaves cStat at 100. Denied
// notes hold another code and do not.
int FakeSefaz::autorizadas() const
{
    std::lock_guard l(mutex_);
    int n = 0;
    for (const Nota &nota : notas_)
        n += nota.cStat == 100;
    return n;
}

// Unlike autorizadas(), this turns false once the note is cancelled.
bool FakeSefaz::autorizada(const QString &chave) const
{
    std::lock_guard l(mutex_);
    return notas_.contains(chave) && !notas_[chave].cancelada && notas_[chave].cStat == 100;
}

bool FakeSefaz::cancelada(const QString &chave) const
{
    std::lock_guard l(mutex_);
    return notas_.contains(chave) && notas_[chave].cancelada;
}

// Counts requests that were read in full, including those then answered with a fault. A request
// dropped by RecusaTls is not counted.
int FakeSefaz::requisicoes() const
{
    std::lock_guard l(mutex_);
    return requisicoes_;
}

// Counts finished TLS handshakes, including a connection that is reset straight after its
// handshake. Compared with requisicoes(), it shows whether the client reused connections.
int FakeSefaz::conexoes() const
{
    std::lock_guard l(mutex_);
    return conexoes_;
}

// The next number issued is sequencia + 1. Batch receipts draw on the same counter as protocols.
void FakeSefaz::defineUltimoProtocolo(qint64 sequencia)
{
    std::lock_guard l(mutex_);
    sequencia_ = sequencia;
}

// Gives 15 digits: "135" and the counter padded to 12. With sequencia_ at 7 the result is
// 135000000000008. It takes no lock, so the caller must already hold mutex_, as the handlers do.
QString FakeSefaz::novoProtocolo() { return QStringLiteral("135%1").arg(++sequencia_, 12, 10, QChar(u'0')); }

// Serves one connection from handshake to close. Faults of the connection itself are handled here
// and those of a single request in atendeRequisicao.
void FakeSefaz::atendeConexao(Conexao &c)
{
    {
        std::lock_guard l(mutex_);
        // RecusaTls is used up by the first connection it refuses, without looking at repeticoes_.
        if (falha_ == Falha::RecusaTls) {
            falha_ = Falha::Nenhuma;
            return;   // closes before the handshake
        }
    }
    if (!c.iniciaTls())
        return;       // no client certificate, or one the CA did not sign
    {
        std::lock_guard l(mutex_);
        ++conexoes_;
        // Covers a new connection. One that was already open when the fault was armed meets it in
        // atendeRequisicao, after its next request has been read.
        if (falha_ == Falha::ResetAposHandshake) {
            if (repeticoes_ > 0)
                --repeticoes_;
            else
                falha_ = Falha::Nenhuma;
            c.reinicia();
            return;
        }
    }
    // Without manterConexoes_ the loop ends after one request, whatever atendeRequisicao returns.
    while (atendeRequisicao(c) && manterConexoes_) {
    }
}

// Reads one HTTP request, applies the armed fault, runs the handler and writes the reply. It
// returns true when the connection can carry another request; false makes atendeConexao leave its
// loop.
bool FakeSefaz::atendeRequisicao(Conexao &c)
{
    Falha falha;
    int demora;
    QByteArray linha = c.leLinha();
    if (linha.isEmpty())
        return false;   // the client closed the connection
    // Just the body length is taken from the headers: "Content-Length: 42" cut after its
    // 15-character name and trimmed gives 42. Without that header the length stays 0 and the body
    // is read as empty.
    qsizetype tamanho = 0;
    for (QByteArray h = c.leLinha(); !h.isEmpty() && h != "\r\n"; h = c.leLinha())
        if (h.toLower().startsWith("content-length:"))
            tamanho = h.mid(15).trimmed().toLongLong();
    const QByteArray corpo = c.le(tamanho);
    {
        std::lock_guard l(mutex_);
        // Leaves before the request is counted and keeps falha_ set, because atendeConexao clears
        // it when it refuses the next connection.
        if (falha_ == Falha::RecusaTls)
            return false;   // a kept connection drops; the client's new one is refused
        ++requisicoes_;
        // The fault is copied and counted down under the same lock, so one armed use cannot be
        // taken by two requests. From here on the local copy decides this request.
        falha = falha_;
        if (repeticoes_ > 0)
            --repeticoes_;
        else
            falha_ = Falha::Nenhuma;
    }
    {
        std::lock_guard l(mutex_);
        demora = demoraMs_;
    }
    // The request is lost before any handler sees it: nothing is recorded, and the client waits
    // and then finds the connection closed. The sleep runs without the lock, so tests can still
    // use the getters.
    if (falha == Falha::DemoraAntesDeGravar) {
        QThread::msleep(ulong(demora));
        return false;
    }
    if (falha == Falha::ResetAposHandshake) {
        c.reinicia();
        return false;
    }
    if (falha == Falha::Http500) {
        c.escreve("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return false;
    }
    // the message inside nfeDadosMsg (mdfeDadosMsg for the MDF-e services)
    const bool mdfe = corpo.contains("mdfeDadosMsg");
    // Cuts the payload out of its SOAP wrapper. From <nfeDadosMsg
    // xmlns="X"><consSitNFe/></nfeDadosMsg> it keeps <consSitNFe/> as mensagem and X as ns. The
    // reply repeats ns on its own wrapper.
    QByteArray ns;
    QByteArray mensagem;
    {
        QByteArray dados = dfe::elementoXml(corpo, mdfe ? "mdfeDadosMsg" : "nfeDadosMsg");
        // CT-e requests use a third wrapper name, tried when the NF-e one is not found.
        if (dados.isEmpty() && !mdfe)
            dados = dfe::elementoXml(corpo, "cteDadosMsg");
        const qsizetype i = dados.indexOf('>');
        const qsizetype f = dados.lastIndexOf("</");
        if (i > 0 && f > i)
            mensagem = dados.mid(i + 1, f - i - 1);
        // The text xmlns=" is seven characters long, so the value starts at a + 7 and runs up to
        // the next quote.
        const qsizetype a = dados.indexOf("xmlns=\"");
        if (a >= 0)
            ns = dados.mid(a + 7, dados.indexOf('"', a + 7) - a - 7);
    }
    // The CT-e reception carries the document gzip-compressed in base64.
    if (!mensagem.trimmed().startsWith('<') && !mensagem.trimmed().isEmpty()) {
        // A payload that cannot be unpacked becomes an element with a root that processa does not
        // know, so the client gets an error reply instead of the exception ending the connection.
        try {
            mensagem = dfe::descompactaDocZip(mensagem.trimmed());
        } catch (const std::exception &) {
            mensagem = "<invalido/>";
        }
    }
    QByteArray raiz;
    if (mdfe && !mensagem.trimmed().startsWith('<')) {
        // the synchronous reception: the manifest gzipped in base64
        mensagem = dfe::mdfe::gunzip(QByteArray::fromBase64(mensagem.trimmed()));
        raiz = "MDFe";
    } else {
        // Reads the root name up to a space, '>' or '/', so <enviNFe versao="4.00"> gives enviNFe.
        // The first '<' has to open the root element, because processa compares this name exactly.
        const qsizetype i = mensagem.indexOf('<');
        qsizetype f = i + 1;
        while (f < mensagem.size() && mensagem[f] != ' ' && mensagem[f] != '>' && mensagem[f] != '/')
            ++f;
        raiz = mensagem.mid(i + 1, f - i - 1);
    }
    QByteArray resposta;
    {
        // Held for the whole handler call, so the handlers use the shared maps and counters
        // without locking.
        std::lock_guard l(mutex_);
        // The fault was already counted down above, so a single Rejeita is no longer in falha_. It
        // is put back for the handler's benefit, and restoring this copy keeps it from hitting the
        // next request too.
        const Falha seguinte = falha_;   // what the next requests still get
        if (falha == Falha::Rejeita)
            falha_ = Falha::Rejeita;   // read by the handlers below, then cleared
        resposta = mdfe ? processaMDFe(mensagem, raiz) : processa(mensagem, raiz, ns);
        falha_ = seguinte;
    }
    // The counterpart of DemoraAntesDeGravar: the handler has run and its result is recorded, but
    // the client never receives it. After a lost authorisation, a query by key finds the note and
    // a resend is refused as a duplicate.
    if (falha == Falha::DemoraDepoisDeGravar) {
        QThread::msleep(ulong(demora));
        return false;
    }
    QByteArray corpoResposta;
    // A truncated envelope sent with status 200 and a matching Content-Length, so the transport
    // succeeds and the failure shows up in XML parsing. The handler has already run by then.
    if (falha == Falha::CorpoInvalido)
        corpoResposta = "<soap12:Envelope xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Body><nada";
    else if (raiz == "distDFeInt")
        corpoResposta = "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap12:Envelope "
                        "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Body><nfeDistDFeInteresseResponse xmlns=\"" +
                        ns + "\"><nfeDistDFeInteresseResult>" + resposta +
                        "</nfeDistDFeInteresseResult></nfeDistDFeInteresseResponse></soap12:Body></soap12:Envelope>";
    else if (mdfe)
        corpoResposta = "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap12:Envelope "
                        "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Body><mdfeResultMsg xmlns=\"" +
                        ns + "\">" + resposta + "</mdfeResultMsg></soap12:Body></soap12:Envelope>";
    else if (ns.contains("/cte/"))
        corpoResposta = "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap12:Envelope "
                        "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Body><cteResultMsg xmlns=\"" +
                        ns + "\">" + resposta + "</cteResultMsg></soap12:Body></soap12:Envelope>";
    else
        corpoResposta = "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap12:Envelope "
                        "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Body><nfeResultMsg xmlns=\"" +
                        ns + "\">" + resposta + "</nfeResultMsg></soap12:Body></soap12:Envelope>";
    // The header sent must agree with what the loop in atendeConexao does next, otherwise the
    // client would reuse a connection that is about to close.
    const bool manter = manterConexoes_ && falha != Falha::CorpoInvalido;
    const bool escreveu = c.escreve("HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml; charset=utf-8\r\nContent-Length: " +
                                    QByteArray::number(corpoResposta.size()) +
                                    (manter ? "\r\nConnection: keep-alive\r\n\r\n" : "\r\nConnection: close\r\n\r\n") +
                                    corpoResposta);
    return escreveu && manter;
}

// Routes by root element name alone and expects mutex_ to be held. An unknown root gets an <erro>
// element inside the usual reply envelope.
QByteArray FakeSefaz::processa(const QByteArray &msg, const QByteArray &raiz, QByteArray &)
{
    bool gravou = false;
    if (raiz == "enviNFe")
        return autorizacao(msg, gravou);
    if (raiz == "CTe")
        return autorizacaoCTe(msg, gravou);
    if (raiz == "CTeOS")
        return autorizacaoCTeOS(msg, gravou);
    if (raiz == "consSitCTe")
        return consultaCTe(msg);
    if (raiz == "consStatServCTe")
        return statusServicoCTe(msg);
    if (raiz == "eventoCTe")
        return eventoCTe(msg);
    if (raiz == "inutCTe")
        return inutilizacaoCTe(msg);
    if (raiz == "consReciNFe")
        return retAutorizacao(msg);
    if (raiz == "consSitNFe")
        return consultaSituacao(msg);
    if (raiz == "consStatServ")
        return statusServico(msg);
    // Events addressed to body 91 are national ones. This test has to come before the plain
    // envEvento one, which would send them to the state handler and its own set of notes.
    if (raiz == "envEvento" && textoElemento(msg, "cOrgao") == u"91")
        return eventoNacional(msg);
    if (raiz == "envEvento")
        return recepcaoEvento(msg);
    if (raiz == "distDFeInt")
        return distribuicao(msg);
    if (raiz == "inutNFe")
        return inutilizacao(msg);
    if (raiz == "ConsCad")
        return consultaCadastro(msg);
    return "<erro>servico desconhecido</erro>";
}

// Builds the result for one note. Rejections pass nProt and digVal empty. The root has no xmlns
// because the block is embedded in replies whose root declares it.
QByteArray FakeSefaz::protocolo(const QString &chave, int cStat, const QString &xMotivo, const QString &nProt,
                                const QString &digVal)
{
    EscritorXml w;
    w.abre("protNFe", {{"versao", QStringLiteral("4.00")}});
    w.abre("infProt");
    w.texto("tpAmb", QStringLiteral("2"));
    w.texto("verAplic", kVerAplic);
    w.texto("chNFe", chave);
    w.texto("dhRecbto", agora());
    w.textoSe("nProt", nProt);
    w.textoSe("digVal", digVal);
    w.texto("cStat", QString::number(cStat));
    w.texto("xMotivo", xMotivo);
    w.fecha("infProt");
    w.fecha("protNFe");
    return w.xml();
}

// 0 when the document passes; else the rejection code with its text.
int FakeSefaz::checaNFe(const QByteArray &nfe, QString &chave, QString &motivo, QString &digVal)
{
    // The key is the 44 characters after Id="NFe, which is itself seven characters long. Without
    // that attribute chave stays empty.
    const qsizetype id = nfe.indexOf("Id=\"NFe");
    chave = id >= 0 ? QString::fromLatin1(nfe.mid(id + 7, 44)) : QString();
    // The checks run in a fixed order: signature, then key, then QR code. A note with several
    // defects is answered with the code of the first, and digVal is filled in once the first two
    // have passed.
    if (!dfe::verificaAssinatura(nfe, "infNFe").isEmpty()) {
        motivo = QStringLiteral("Rejeição: Assinatura difere do calculado");
        return 297;
    }
    if (!dfe::chaveValida(chave)) {
        motivo = QStringLiteral("Rejeição: Chave de Acesso com dígito verificador inválido");
        return 236;
    }
    digVal = dfe::digestValue(nfe);
    // Characters 21 and 22 of the key hold the model, after state (2), year and month (4) and CNPJ
    // (14). Model 65 is the consumer note, the one whose QR code is checked here.
    if (chave.mid(20, 2) == u"65") {
        const QString qr = textoElemento(nfe, "qrCode");
        const QString p = QUrlQuery(QUrl(qr).query()).queryItemValue(QStringLiteral("p"));
        const QStringList partes = p.split(u'|');
        const auto tpAmb = dfe::Ambiente(partes.value(2).toInt());
        QString esperado;
        // The number of fields tells the two QR code forms apart: 5 for online issue, 8 for
        // offline, which also carries day, total and digest. Any other count leaves esperado empty
        // and ends in the rejection below.
        if (partes.size() == 5) {
            esperado = dfe::parametrosQrCodeOnline(chave, tpAmb, {partes[3].toInt(), csc_.value(partes[3].toInt())});
        } else if (partes.size() == 8) {
            esperado = dfe::parametrosQrCodeOffline(chave, tpAmb, partes[3].toInt(),
                                                    db::Decimal::fromString(partes[4]), digVal,
                                                    {partes[6].toInt(), csc_.value(partes[6].toInt())});
        }
        // The CSC id is the second to last field in both forms: index 3 of 5, or 6 of 8. Its
        // presence is tested separately because value() returns a default for an unknown id, and a
        // hash made with that default could still match.
        if (partes.value(0) != chave || esperado != p || !csc_.contains(partes.value(partes.size() - 2).toInt())) {
            motivo = QStringLiteral("Rejeição: Código Hash no QR-Code difere do calculado");
            return 464;
        }
    }
    return 0;
}

// Handles a batch by its first NFe. The note passes the schema, checaNFe, an armed Rejeita, the
// duplicate checks and the list of refused recipients; the first that objects decides the result.
// Just the last step stores a note, whether authorised or denied.
QByteArray FakeSefaz::autorizacao(const QByteArray &msg, bool &gravou)
{
    const bool sincrono = textoElemento(msg, "indSinc") == u"1";
    // Wraps the result in the batch reply. nRec is given for a batch accepted for later
    // processing, and prot for one already processed.
    auto ret = [&](int cStat, const QString &xMotivo, const QByteArray &prot, const QString &nRec = {}) {
        EscritorXml w;
        w.abre("retEnviNFe", {{"xmlns", kNs}, {"versao", QStringLiteral("4.00")}});
        w.texto("tpAmb", QStringLiteral("2"));
        w.texto("verAplic", kVerAplic);
        w.texto("cStat", QString::number(cStat));
        w.texto("xMotivo", xMotivo);
        w.texto("cUF", QStringLiteral("35"));
        w.texto("dhRecbto", agora());
        if (!nRec.isEmpty()) {
            w.abre("infRec");
            w.texto("nRec", nRec);
            w.texto("tMed", QStringLiteral("1"));
            w.fecha("infRec");
        }
        w.bruto(prot);
        w.fecha("retEnviNFe");
        return w.xml();
    };
    const auto falhas = dfe::validaXml(msg, QStringLiteral("enviNFe_v4.00.xsd"));
    if (!falhas.empty()) {
        // A failure without an element path is taken as XML that could not be read (215); one with
        // a path is a schema violation (225). Either way the batch is refused as a whole, with no
        // protNFe.
        const bool malFormado = falhas[0].caminho.isEmpty();
        return malFormado ? ret(215, QStringLiteral("Rejeição: Falha no schema XML"), {})
                          : ret(225, QStringLiteral("Rejeição: Falha no Schema XML do lote de NFe"), {});
    }
    const QByteArray nfe = dfe::elementoXml(msg, "NFe");
    QString chave, motivo, digVal;
    int cStat = checaNFe(nfe, chave, motivo, digVal);
    QByteArray prot;
    // An armed code replaces the outcome of checaNFe, good or bad, and nothing is stored. Even
    // after a forced 100, a query for this key answers 217.
    if (falha_ == Falha::Rejeita) {
        // an authorising code asked for by the test carries a protocol number, as the real one does
        const bool autoriza = falhaCStat_ == 100 || falhaCStat_ == 120 || falhaCStat_ == 150;
        prot = protocolo(chave, falhaCStat_, falhaMotivo_, autoriza ? novoProtocolo() : QString(), autoriza ? digVal : QString());
    } else if (cStat) {
        prot = protocolo(chave, cStat, motivo);
    } else {
        // The dereference relies on checaNFe having turned away keys that fail chaveValida.
        const auto p = dfe::leChave(chave);
        // Identifies the note by issuer, model, series and number. inutilizacao builds the same
        // text to look for used numbers, so the two formats must stay alike.
        const QString numero = QStringLiteral("%1|%2|%3|%4").arg(p->cnpj).arg(p->modelo).arg(p->serie).arg(p->numero);
        // The key is tested before the number. A resent note matches both maps and must get 204
        // with its original protocol; 539 is for the same number under a different key.
        if (notas_.contains(chave)) {
            prot = protocolo(chave, 204,
                             QStringLiteral("Rejeição: Duplicidade de NF-e [nProt:%1][dhAut:%2]")
                                 .arg(notas_[chave].nProt, dfe::formataDataHora(notas_[chave].recebida)));
        } else if (numeros_.contains(numero)) {
            prot = protocolo(chave, 539,
                             QStringLiteral("Rejeição: Duplicidade de NF-e com diferença na Chave de Acesso [chNFe:%1]")
                                 .arg(numeros_[numero]));
        } else {
            Nota n;
            n.nProt = novoProtocolo();
            n.recebida = QDateTime::currentDateTime().toOffsetFromUtc(-3 * 3600);
            const QByteArray dest = dfe::elementoXml(nfe, "dest");
            QString destinatario = dfe::textoElemento(dest, "CNPJ");
            if (destinatario.isEmpty())
                destinatario = dfe::textoElemento(dest, "CPF");
            // A note without a dest block cannot be denied, whatever is in the list.
            if (!dest.isEmpty() && denegados_.contains(destinatario)) {
                const auto [codigo, comProtocolo] = denegados_.value(destinatario);
                n.cStat = codigo;
                const QString motivo = codigo == 110   ? QStringLiteral("Uso Denegado")
                                       : codigo == 301 ? QStringLiteral("Uso Denegado: Irregularidade fiscal do emitente")
                                                       : QStringLiteral("Uso Denegado: Irregularidade fiscal do destinatário");
                // The stored copy has the full protocol even when the reply leaves it out. The
                // test can then check that the client finds it by querying.
                n.protNFe = protocolo(chave, codigo, motivo, n.nProt, digVal);
                prot = comProtocolo ? n.protNFe : protocolo(chave, codigo, motivo);
            } else {
                // n.cStat is not assigned on this path, so an accepted note keeps the value Nota
                // starts with; autorizada() and autorizadas() look for 100 there.
                n.protNFe = protocolo(chave, 100, QStringLiteral("Autorizado o uso da NF-e"), n.nProt, digVal);
                prot = n.protNFe;
            }
            // A denied note also takes up its key and number, so sending it again gives 204.
            notas_.insert(chave, n);
            numeros_.insert(numero, chave);
            gravou = true;
        }
    }
    // 104 says that the batch was processed, not that the note was accepted; a rejection travels
    // in prot under the same 104.
    if (sincrono)
        return ret(104, QStringLiteral("Lote processado"), prot);
    // Asynchronous batches are already decided here, and the result waits under the receipt. The
    // receipt has 15 digits, "35" and 13 of the counter: if the note took 8, the receipt is
    // 350000000000009.
    const QString nRec = QStringLiteral("35%1").arg(++sequencia_, 13, 10, QChar(u'0'));
    recibos_.insert(nRec, prot);
    return ret(103, QStringLiteral("Lote recebido com sucesso"), {}, nRec);
}

// Returns the result stored when the batch was sent. Receipts are not removed, so repeated queries
// get the same answer. An unknown receipt gives 106 and no protNFe. An armed Rejeita is ignored
// here.
QByteArray FakeSefaz::retAutorizacao(const QByteArray &msg)
{
    const QString nRec = textoElemento(msg, "nRec");
    EscritorXml w;
    w.abre("retConsReciNFe", {{"xmlns", kNs}, {"versao", QStringLiteral("4.00")}});
    w.texto("tpAmb", QStringLiteral("2"));
    w.texto("verAplic", kVerAplic);
    w.texto("nRec", nRec);
    if (recibos_.contains(nRec)) {
        w.texto("cStat", QStringLiteral("104"));
        w.texto("xMotivo", QStringLiteral("Lote processado"));
    } else {
        w.texto("cStat", QStringLiteral("106"));
        w.texto("xMotivo", QStringLiteral("Lote não localizado"));
    }
    w.texto("cUF", QStringLiteral("35"));
    w.texto("dhRecbto", agora());
    w.bruto(recibos_.value(nRec));
    w.fecha("retConsReciNFe");
    return w.xml();
}

// For the given number of queries a cancelled note still reports status 100, as if the
// cancellation had not reached the query service yet. The query counter restarts too, so
// consultas() counts from this call.
void FakeSefaz::consultaAtrasaCancelamento(int vezes)
{
    std::lock_guard l(mutex_);
    atrasoCancelamento_ = vezes;
    consultas_ = 0;
}

int FakeSefaz::consultas() const
{
    std::lock_guard l(mutex_);
    return consultas_;
}

QByteArray FakeSefaz::consultaSituacao(const QByteArray &msg)
{
    const QString chave = textoElemento(msg, "chNFe");
    // Counted before the outcome is known, so queries for unknown keys and forced rejections are
    // included.
    ++consultas_;
    EscritorXml w;
    w.abre("retConsSitNFe", {{"xmlns", kNs}, {"versao", QStringLiteral("4.00")}});
    w.texto("tpAmb", QStringLiteral("2"));
    w.texto("verAplic", kVerAplic);
    const Nota *n = notas_.contains(chave) ? &notas_[chave] : nullptr;
    if (falha_ == Falha::Rejeita) {
        w.texto("cStat", QString::number(falhaCStat_));
        w.texto("xMotivo", falhaMotivo_);
        // Clearing the pointer keeps the stored protocol out of a forced reply.
        n = nullptr;
    } else if (!n) {
        w.texto("cStat", QStringLiteral("217"));
        w.texto("xMotivo", QStringLiteral("Rejeição: NF-e não consta na base de dados da SEFAZ"));
    } else if (n->cancelada && atrasoCancelamento_ > 0) {
        // Queries for other notes do not use up the delay.
        --atrasoCancelamento_;
        w.texto("cStat", QStringLiteral("100"));
        w.texto("xMotivo", QStringLiteral("Autorizado o uso da NF-e"));
    } else if (n->cancelada) {
        w.texto("cStat", QStringLiteral("101"));
        w.texto("xMotivo", QStringLiteral("Cancelamento de NF-e homologado"));
    } else if (n->cStat != 100) {
        // Gives the stored denial code with a general text; the specific reason is in the protNFe
        // added below.
        w.texto("cStat", QString::number(n->cStat));
        w.texto("xMotivo", QStringLiteral("Uso Denegado"));
    } else {
        w.texto("cStat", QStringLiteral("100"));
        w.texto("xMotivo", QStringLiteral("Autorizado o uso da NF-e"));
    }
    w.texto("cUF", QStringLiteral("35"));
    w.texto("dhRecbto", agora());
    w.texto("chNFe", chave);
    if (n) {
        w.bruto(n->protNFe);
        if (n->cancelada && atrasoCancelamento_ == 0)
            w.bruto(n->procEvento);
    }
    w.fecha("retConsSitNFe");
    return w.xml();
}

// Needs nothing from the request. It reports 107, service in operation, unless a Rejeita is armed.
QByteArray FakeSefaz::statusServico(const QByteArray &)
{
    EscritorXml w;
    w.abre("retConsStatServ", {{"xmlns", kNs}, {"versao", QStringLiteral("4.00")}});
    w.texto("tpAmb", QStringLiteral("2"));
    w.texto("verAplic", kVerAplic);
    if (falha_ == Falha::Rejeita) {
        w.texto("cStat", QString::number(falhaCStat_));
        w.texto("xMotivo", falhaMotivo_);
    } else {
        w.texto("cStat", QStringLiteral("107"));
        w.texto("xMotivo", QStringLiteral("Serviço em Operação"));
    }
    w.texto("cUF", QStringLiteral("35"));
    w.texto("dhRecbto", agora());
    w.texto("tMed", QStringLiteral("1"));
    w.fecha("retConsStatServ");
    return w.xml();
}

// Processes the first event of the batch. Schema and signature are checked before an armed
// Rejeita, so a forced code also shows that the client sent a well-formed, signed event.
QByteArray FakeSefaz::recepcaoEvento(const QByteArray &msg)
{
    const QString tpEvento = textoElemento(msg, "tpEvento");
    const QString chave = textoElemento(msg, "chNFe");
    const QString nSeq = textoElemento(msg, "nSeqEvento");
    const QByteArray evento = dfe::elementoXml(msg, "evento");
    // Each event type has its own schema; types not listed fall back to the generic one.
    const char *xsd = tpEvento == u"110111"   ? "envEventoCancNFe_v1.00.xsd"
                      : tpEvento == u"110110" ? "envCCe_v1.00.xsd"
                      : tpEvento == u"110750" ? "envEventoEConf_v1.00.xsd"
                      : tpEvento == u"110751" ? "envEventoCancEConf_v1.00.xsd"
                                              : "envEvento_v1.00.xsd";
    int cStat = 135;
    QString xMotivo = QStringLiteral("Evento registrado e vinculado a NF-e");
    QString nProt;
    Nota *n = notas_.contains(chave) ? &notas_[chave] : nullptr;
    if (!valido(msg, xsd)) {
        cStat = 215;
        xMotivo = QStringLiteral("Rejeição: Falha no schema XML");
    } else if (!dfe::verificaAssinatura(evento, "infEvento").isEmpty()) {
        cStat = 297;
        xMotivo = QStringLiteral("Rejeição: Assinatura difere do calculado");
    } else if (falha_ == Falha::Rejeita) {
        cStat = falhaCStat_;
        xMotivo = falhaMotivo_;
    } else if (!n) {
        cStat = 217;
        xMotivo = QStringLiteral("Rejeição: NF-e não consta na base de dados da SEFAZ");
    } else if (tpEvento == u"110111") {
        if (n->cancelada) {
            cStat = 573;
            xMotivo = QStringLiteral("Rejeição: Duplicidade de evento");
        } else if (textoElemento(msg, "nProt") != n->nProt) {
            cStat = 222;
            xMotivo = QStringLiteral("Rejeição: Protocolo de Autorização de Uso difere do cadastrado");
        } else if (n->recebida.secsTo(QDateTime::currentDateTime()) > prazoCancelamento_) {
            cStat = 501;
            xMotivo = QStringLiteral("Rejeição: Prazo de cancelamento superior ao previsto na Legislação");
        }
    }
    // A number is taken from the sequence just for a registered event, so rejections leave no
    // gaps.
    if (cStat == 135)
        nProt = novoProtocolo();
    EscritorXml r;
    r.abre("retEvento", {{"xmlns", kNs}, {"versao", QStringLiteral("1.00")}});
    r.abre("infEvento");
    r.texto("tpAmb", QStringLiteral("2"));
    r.texto("verAplic", kVerAplic);
    // The first two digits of the access key are the state code.
    r.texto("cOrgao", chave.left(2));
    r.texto("cStat", QString::number(cStat));
    r.texto("xMotivo", xMotivo);
    r.texto("chNFe", chave);
    r.texto("tpEvento", tpEvento);
    r.texto("xEvento", textoElemento(msg, "descEvento"));
    r.texto("nSeqEvento", nSeq);
    r.texto("dhRegEvento", agora());
    r.textoSe("nProt", nProt);
    r.fecha("infEvento");
    r.fecha("retEvento");
    if (cStat == 135 && tpEvento == u"110111") {
        n->cancelada = true;
        // Uses the standalone retEvento, which still declares its namespace. consultaSituacao
        // later returns this stored block for the cancelled note.
        n->procEvento = dfe::procEventoNFe(evento, r.xml());
    }
    QByteArray retEvento = r.xml();
    // Nested in retEnvEvento the element inherits the same namespace, so the declaration is
    // removed after the standalone form has been used above.
    retEvento.replace(QByteArray(" xmlns=\"") + dfe::kNamespaceNFe + '"', QByteArray());
    EscritorXml w;
    w.abre("retEnvEvento", {{"xmlns", kNs}, {"versao", QStringLiteral("1.00")}});
    w.texto("idLote", textoElemento(msg, "idLote"));
    w.texto("tpAmb", QStringLiteral("2"));
    w.texto("verAplic", kVerAplic);
    w.texto("cOrgao", chave.left(2));
    // 128 covers the batch and is sent even when the event was refused; the event's own result is
    // in the nested infEvento.
    w.texto("cStat", QStringLiteral("128"));
    w.texto("xMotivo", QStringLiteral("Lote de Evento Processado"));
    w.bruto(retEvento);
    w.fecha("retEnvEvento");
    return w.xml();
}

// Voids a range of unused numbers. An identical earlier request gives 563, a partial overlap 256,
// and a number already used by a note 241. The range is stored when the final code is 102.
QByteArray FakeSefaz::inutilizacao(const QByteArray &msg)
{
    const QString cnpj = textoElemento(msg, "CNPJ");
    const int mod = textoElemento(msg, "mod").toInt();
    const int serie = textoElemento(msg, "serie").toInt();
    const qint64 ini = textoElemento(msg, "nNFIni").toLongLong();
    const qint64 fim = textoElemento(msg, "nNFFin").toLongLong();
    int cStat = 102;
    QString xMotivo = QStringLiteral("Inutilização de número homologado");
    if (!valido(msg, "inutNFe_v4.00.xsd")) {
        cStat = 215;
        xMotivo = QStringLiteral("Rejeição: Falha no schema XML");
    } else if (!dfe::verificaAssinatura(msg, "infInut").isEmpty()) {
        cStat = 297;
        xMotivo = QStringLiteral("Rejeição: Assinatura difere do calculado");
    } else if (falha_ == Falha::Rejeita) {
        cStat = falhaCStat_;
        xMotivo = falhaMotivo_;
    } else if (faixas_.count({cnpj, mod, serie, ini, fim})) {
        cStat = 563;
        xMotivo = QStringLiteral("Rejeição: Já existe pedido de Inutilização com a mesma faixa de inutilização");
    } else {
        // Both ends belong to the range. With 10 to 20 stored, a request for 20 to 25 overlaps,
        // since 10 <= 25 and 20 <= 20, while 21 to 25 does not.
        for (const auto &[c, m, s, i, f] : faixas_)
            if (c == cnpj && m == mod && s == serie && i <= fim && ini <= f) {
                cStat = 256;
                xMotivo = QStringLiteral("Rejeição: Uma NF-e da faixa já está inutilizada na Base de dados da SEFAZ");
            }
        // Skipped when an overlap was found, and stopped by the first used number because cStat
        // changes. At most 10000 numbers are looked up, which bounds the time a huge range holds
        // the lock.
        for (qint64 n = ini; cStat == 102 && n <= fim && n < ini + 10000; ++n)
            if (numeros_.contains(QStringLiteral("%1|%2|%3|%4").arg(cnpj).arg(mod).arg(serie).arg(n))) {
                cStat = 241;
                xMotivo = QStringLiteral("Rejeição: Um número da faixa já foi utilizado");
            }
    }
    if (cStat == 102)
        faixas_.insert({cnpj, mod, serie, ini, fim});
    EscritorXml w;
    w.abre("retInutNFe", {{"xmlns", kNs}, {"versao", QStringLiteral("4.00")}});
    w.abre("infInut");
    w.texto("tpAmb", QStringLiteral("2"));
    w.texto("verAplic", kVerAplic);
    w.texto("cStat", QString::number(cStat));
    w.texto("xMotivo", xMotivo);
    w.texto("cUF", textoElemento(msg, "cUF"));
    // The range and the protocol number go back just for an accepted request.
    if (cStat == 102) {
        w.texto("ano", textoElemento(msg, "ano"));
        w.texto("CNPJ", cnpj);
        w.texto("mod", QString::number(mod));
        w.texto("serie", QString::number(serie));
        w.texto("nNFIni", QString::number(ini));
        w.texto("nNFFin", QString::number(fim));
    }
    w.texto("dhRecbto", agora());
    if (cStat == 102)
        w.texto("nProt", novoProtocolo());
    w.fecha("infInut");
    w.fecha("retInutNFe");
    return w.xml();
}

QByteArray FakeSefaz::consultaCadastro(const QByteArray &msg)
{
    const QString uf = textoElemento(msg, "UF");
    const QString cnpj = textoElemento(msg, "CNPJ");
    // An unregistered taxpayer gives an empty block, which selects 259 below and adds nothing to
    // the reply.
    const QByteArray cad = cadastro_.value(uf.toUpper() + u'|' + cnpj);
    EscritorXml w;
    w.abre("retConsCad", {{"xmlns", kNs}, {"versao", QStringLiteral("2.00")}});
    w.abre("infCons");
    w.texto("verAplic", kVerAplic);
    if (falha_ == Falha::Rejeita) {
        w.texto("cStat", QString::number(falhaCStat_));
        w.texto("xMotivo", falhaMotivo_);
    } else if (cad.isEmpty()) {
        w.texto("cStat", QStringLiteral("259"));
        w.texto("xMotivo", QStringLiteral("Rejeição: CNPJ da consulta não cadastrado como contribuinte na UF"));
    } else {
        w.texto("cStat", QStringLiteral("111"));
        w.texto("xMotivo", QStringLiteral("Consulta cadastro com uma ocorrência"));
    }
    w.texto("UF", uf);
    w.texto("CNPJ", cnpj);
    w.texto("dhCons", agora());
    w.texto("cUF", QString::number(dfe::codigoUF(uf)));
    // A forced rejection must not carry the registration data, even when the taxpayer is known.
    if (falha_ != Falha::Rejeita)
        w.bruto(cad);
    w.fecha("infCons");
    w.fecha("retConsCad");
    return w.xml();
}

} // namespace fakes

namespace fakes {

// Registers the national services under the pseudo-state "AN". The event address is the same one
// atende() gives the states; processa separates the two by cOrgao.
void FakeSefaz::atendeNacional(dfe::Ambiente amb) const
{
    dfe::defineEnderecoServico(QStringLiteral("AN"), dfe::Modelo::NFe, amb, dfe::Servico::RecepcaoEvento,
                               url() + QStringLiteral("NFeRecepcaoEvento4"));
    dfe::defineEnderecoServico(QStringLiteral("AN"), dfe::Modelo::NFe, amb, dfe::Servico::DistribuicaoDFe,
                               url() + QStringLiteral("NFeDistribuicaoDFe"));
}

// Builds the summary a recipient sees before having the full note. An 11-digit issuer is written
// as CPF, any other length as CNPJ. The protocol is derived from the key, so it does not draw on
// the sequence.
static QByteArray resNFe(const QString &chave, const QString &cnpjEmit, const QString &xNome, const QString &vNF, int cSit)
{
    EscritorXml w;
    w.abre("resNFe", {{"xmlns", kNs}, {"versao", QStringLiteral("1.01")}});
    w.texto("chNFe", chave);
    w.texto(cnpjEmit.size() == 11 ? "CPF" : "CNPJ", cnpjEmit);
    w.texto("xNome", xNome);
    w.texto("IE", QStringLiteral("123456789"));
    w.texto("dhEmi", agora());
    w.texto("tpNF", QStringLiteral("1"));
    w.texto("vNF", vNF);
    w.texto("digVal", QStringLiteral("dGVzdGUgZGUgZGlnZXN0IGRhIG5vdGE="));
    w.texto("dhRecbto", agora());
    w.texto("nProt", QStringLiteral("135") + chave.mid(0, 12));
    w.texto("cSitNFe", QString::number(cSit));
    w.fecha("resNFe");
    return w.xml();
}

// Creates or updates the note for this recipient and queues its summary. A procNFe given here is
// kept back: distribuicao hands it out by key once eventoNacional has released the note. Returns
// the NSU assigned.
qint64 FakeSefaz::nacionalResumo(const QString &cnpjDest, const QString &chave, const QString &cnpjEmit,
                                 const QString &xNome, const QString &vNF, int cSitNFe, const QByteArray &procNFe)
{
    std::lock_guard l(mutex_);
    NotaNacional &n = notasNacionais_[cnpjDest + u'|' + chave];
    n.resumo = resNFe(chave, cnpjEmit, xNome, vNF, cSitNFe);
    n.cSit = cSitNFe;
    if (!procNFe.isEmpty())
        n.completa = procNFe;
    // One NSU counter serves all recipients, so numbers rise within a feed but can skip. If A gets
    // 1 and B gets 2, A's next document is 3.
    feed_[cnpjDest].push_back({++nsuNacional_, QStringLiteral("resNFe_v1.01.xsd"), n.resumo, chave});
    return nsuNacional_;
}

// Queues the full note at once and marks it as released, so no recipient event is needed. The
// issuer is read from the key, characters 7 to 20.
qint64 FakeSefaz::nacionalNotaCompleta(const QString &cnpjDest, const QString &chave, const QByteArray &procNFe,
                                       const QString &xNome, const QString &vNF)
{
    std::lock_guard l(mutex_);
    NotaNacional &n = notasNacionais_[cnpjDest + u'|' + chave];
    n.resumo = resNFe(chave, chave.mid(6, 14), xNome, vNF, 1);
    n.completa = procNFe;
    n.liberada = true;
    feed_[cnpjDest].push_back({++nsuNacional_, QStringLiteral("procNFe_v4.00.xsd"), procNFe, chave});
    return nsuNacional_;
}

qint64 FakeSefaz::nacionalCancelamento(const QString &cnpjDest, const QString &chave)
{
    std::lock_guard l(mutex_);
    // A note unknown to this recipient still gets the cancellation event in its feed. For a known
    // one, a later lookup by key returns the changed summary instead of the full note, because
    // cSit is no longer 1.
    if (notasNacionais_.contains(cnpjDest + u'|' + chave)) {
        NotaNacional &n = notasNacionais_[cnpjDest + u'|' + chave];
        n.cSit = 3;
        n.resumo.replace("<cSitNFe>1</cSitNFe>", "<cSitNFe>3</cSitNFe>");
    }
    EscritorXml w;
    w.abre("resEvento", {{"xmlns", kNs}, {"versao", QStringLiteral("1.01")}});
    w.texto("cOrgao", chave.left(2));
    w.texto("CNPJ", chave.mid(6, 14));
    w.texto("chNFe", chave);
    w.texto("dhEvento", agora());
    w.texto("tpEvento", QStringLiteral("110111"));
    w.texto("nSeqEvento", QStringLiteral("1"));
    w.texto("xEvento", QStringLiteral("Cancelamento"));
    w.texto("dhRecbto", agora());
    w.texto("nProt", QStringLiteral("135") + chave.mid(0, 12));
    w.fecha("resEvento");
    feed_[cnpjDest].push_back({++nsuNacional_, QStringLiteral("resEvento_v1.01.xsd"), w.xml(), {}});
    return nsuNacional_;
}

void FakeSefaz::nacionalLoteMaximo(int documentos)
{
    std::lock_guard l(mutex_);
    // At least one document per reply, so a client paging through pending documents moves forward.
    loteNacional_ = std::max(1, documentos);
}

// Makes replies announce a maxNSU this far beyond the last queued document, as if more existed
// that this recipient cannot fetch.
void FakeSefaz::nacionalMaxNSUAdiante(qint64 adiante)
{
    std::lock_guard l(mutex_);
    maxAdiante_ = adiante;
}

// Applies to the next distribution request that passes the schema. With cStat 0 no code is forced,
// but ultNSUParado still makes the next query by NSU answer 138 with no documents and an unchanged
// ultNSU.
void FakeSefaz::nacionalProximaDistribuicao(int cStat, const QString &xMotivo, bool ultNSUParado)
{
    std::lock_guard l(mutex_);
    proximaDist_ = cStat;
    proximaDistMotivo_ = xMotivo;
    ultParado_ = ultNSUParado;
}

// Used by the next event that passes schema and signature; 0 means nothing is forced.
void FakeSefaz::nacionalProximoEvento(int cStat)
{
    std::lock_guard l(mutex_);
    proximoEvento_ = cStat;
}

// Counts distribution requests, not events; nacionalRequisicoes() holds both in order of arrival.
int FakeSefaz::nacionalChamadas() const
{
    std::lock_guard l(mutex_);
    return chamadasNacionais_;
}

// Entries have the form "tpEvento|chave", and just accepted events are listed.
QStringList FakeSefaz::nacionalEventos() const
{
    std::lock_guard l(mutex_);
    return eventosNacionais_;
}

QList<QByteArray> FakeSefaz::nacionalRequisicoes() const
{
    std::lock_guard l(mutex_);
    return requisicoesNacionais_;
}

QByteArray FakeSefaz::ultimaDistribuicao() const
{
    std::lock_guard l(mutex_);
    return ultimaDist_;
}

QByteArray FakeSefaz::ultimoEventoNacional() const
{
    std::lock_guard l(mutex_);
    return ultimoEvento_;
}

// Answers in one of three ways: with a forced code, with one note looked up by key, or with the
// next documents after the client's ultNSU. Requests are recorded first, so tests can inspect
// those that fail the schema too.
QByteArray FakeSefaz::distribuicao(const QByteArray &msg)
{
    ++chamadasNacionais_;
    ultimaDist_ = msg;
    requisicoesNacionais_ << msg;
    const QString cnpj = ou(textoElemento(msg, "CNPJ"), textoElemento(msg, "CPF"));
    const std::vector<DocNacional> &docs = feed_[cnpj];
    // Documents are appended with rising numbers, so the last one holds the highest NSU.
    const qint64 ultimo = docs.empty() ? 0 : docs.back().nsu;
    const qint64 maxNSU = ultimo + maxAdiante_;
    int cStat = 137;
    QString xMotivo = QStringLiteral("Nenhum documento localizado");
    qint64 ult = 0;
    std::vector<DocNacional> lote;
    const QString chave = textoElemento(msg, "chNFe");
    if (!valido(msg, "distDFeInt_v1.01.xsd")) {
        cStat = 215;
        xMotivo = QStringLiteral("Rejeição: Falha no schema XML");
    } else if (proximaDist_ != 0) {
        cStat = proximaDist_;
        xMotivo = ou(proximaDistMotivo_, cStat == 656 ? QStringLiteral("Rejeição: Consumo Indevido")
                                                      : QStringLiteral("Rejeição"));
        // A forced reply starts from the client's own position. Just a 137 that is not held still
        // moves it to maxNSU, as a real empty answer would.
        ult = textoElemento(msg, "ultNSU").toLongLong();
        if (cStat == 137 && !ultParado_)
            ult = maxNSU;
        proximaDist_ = 0;
        ultParado_ = false;
    } else if (!chave.isEmpty()) {
        ult = maxNSU;
        const auto n = notasNacionais_.constFind(cnpj + u'|' + chave);
        if (n != notasNacionais_.cend()) {
            cStat = 138;
            xMotivo = QStringLiteral("Documento localizado");
            // The full note needs all three: a release, a status of 1 and stored XML. Otherwise
            // the client gets the summary. These entries have NSU 0 because they do not come from
            // the feed.
            if (n->liberada && n->cSit == 1 && !n->completa.isEmpty())
                lote.push_back({0, QStringLiteral("procNFe_v4.00.xsd"), n->completa, chave});
            else
                lote.push_back({0, QStringLiteral("resNFe_v1.01.xsd"), n->resumo, chave});
        }
    } else {
        // With NSUs 1 to 5 queued, a limit of 2 and ultNSU 2, the reply holds 3 and 4 and returns
        // ultNSU 4 with maxNSU 5. The client asks again from 4, and after 5 gets 137.
        const qint64 pedido = textoElemento(msg, "ultNSU").toLongLong();
        for (const DocNacional &d : docs)
            if (d.nsu > pedido && int(lote.size()) < loteNacional_)
                lote.push_back(d);
        if (ultParado_) {
            cStat = 138;
            xMotivo = QStringLiteral("Documento localizado");
            ult = pedido;
            lote.clear();
            ultParado_ = false;
        } else if (lote.empty()) {
            ult = maxNSU;
        } else {
            cStat = 138;
            xMotivo = QStringLiteral("Documento localizado");
            ult = lote.back().nsu;
        }
    }
    EscritorXml w;
    w.abre("retDistDFeInt", {{"xmlns", kNs}, {"versao", QStringLiteral("1.01")}});
    w.texto("tpAmb", textoElemento(msg, "tpAmb"));
    w.texto("verAplic", kVerAplic);
    w.texto("cStat", QString::number(cStat));
    w.texto("xMotivo", xMotivo);
    w.texto("dhResp", agora());
    // Other codes, such as 656, go out without NSU fields, so the client has no new position to
    // store.
    if (cStat == 137 || cStat == 138) {
        w.texto("ultNSU", dfe::nsu15(QString::number(ult)));
        // A forced reply can repeat a client position beyond the feed's end; taking the larger
        // value keeps maxNSU from falling below ultNSU.
        w.texto("maxNSU", dfe::nsu15(QString::number(std::max(maxNSU, ult))));
    }
    if (!lote.empty()) {
        w.abre("loteDistDFeInt");
        for (const DocNacional &d : lote) {
            w.abre("docZip", {{"NSU", dfe::nsu15(QString::number(d.nsu))}, {"schema", d.schema}});
            w.bruto(dfe::compactaDocZip(d.xml));
            w.fecha("docZip");
        }
        w.fecha("loteDistDFeInt");
    }
    w.fecha("retDistDFeInt");
    return w.xml();
}

// Registers an event sent by a note's recipient. Schema and signature come first, then a forced
// code, then the duplicate check, so a forced code can also replace the 573 a repeat would get.
QByteArray FakeSefaz::eventoNacional(const QByteArray &msg)
{
    const QString tpEvento = textoElemento(msg, "tpEvento");
    const QString chave = textoElemento(msg, "chNFe");
    const QString cnpj = ou(textoElemento(msg, "CNPJ"), textoElemento(msg, "CPF"));
    const QByteArray evento = dfe::elementoXml(msg, "evento");
    ultimoEvento_ = msg;
    requisicoesNacionais_ << msg;
    int cStat = 135;
    QString xMotivo = QStringLiteral("Evento registrado e vinculado a NF-e");
    if (!valido(msg, "envConfRecebto_v1.00.xsd")) {
        cStat = 215;
        xMotivo = QStringLiteral("Rejeição: Falha no schema XML");
    } else if (!dfe::verificaAssinatura(evento, "infEvento").isEmpty()) {
        cStat = 297;
        xMotivo = QStringLiteral("Rejeição: Assinatura difere do calculado");
    } else if (proximoEvento_ != 0) {
        cStat = proximoEvento_;
        xMotivo = cStat == 136   ? QStringLiteral("Evento registrado, mas não vinculado a NF-e")
                  : cStat == 155 ? QStringLiteral("Evento registrado fora de prazo")
                  : cStat == 573 ? QStringLiteral("Rejeição: Duplicidade de evento")
                                 : QStringLiteral("Rejeição");
        proximoEvento_ = 0;
    } else if (eventosNacionais_.contains(tpEvento + u'|' + chave)) {
        cStat = 573;
        xMotivo = QStringLiteral("Rejeição: Duplicidade de evento");
    }
    // All three codes mean the event was registered. A forced 136 or 155 is therefore listed and
    // releases the note like 135, and sending it again gives 573.
    const bool aceito = cStat == 135 || cStat == 136 || cStat == 155;
    if (aceito) {
        eventosNacionais_ << tpEvento + u'|' + chave;
        // These two types release the full note. Nothing is added to the feed: the client gets it
        // by asking distribuicao for the key.
        if (tpEvento == u"210200" || tpEvento == u"210210") {
            const auto n = notasNacionais_.find(cnpj + u'|' + chave);
            if (n != notasNacionais_.end())
                n->liberada = true;
        }
    }
    EscritorXml r;
    // No xmlns here, because the element goes straight into retEnvEvento, which declares it.
    r.abre("retEvento", {{"versao", QStringLiteral("1.00")}});
    r.abre("infEvento");
    r.texto("tpAmb", textoElemento(msg, "tpAmb"));
    r.texto("verAplic", kVerAplic);
    r.texto("cOrgao", QStringLiteral("91"));
    r.texto("cStat", QString::number(cStat));
    r.texto("xMotivo", xMotivo);
    r.texto("chNFe", chave);
    r.texto("tpEvento", tpEvento);
    r.texto("xEvento", textoElemento(msg, "descEvento"));
    r.texto("nSeqEvento", textoElemento(msg, "nSeqEvento"));
    r.texto("dhRegEvento", agora());
    // Draws on the same sequence as the state services, so a test that predicts protocol numbers
    // has to count accepted national events too.
    if (aceito)
        r.texto("nProt", novoProtocolo());
    r.fecha("infEvento");
    r.fecha("retEvento");
    EscritorXml w;
    w.abre("retEnvEvento", {{"xmlns", kNs}, {"versao", QStringLiteral("1.00")}});
    w.texto("idLote", textoElemento(msg, "idLote"));
    w.texto("tpAmb", textoElemento(msg, "tpAmb"));
    w.texto("verAplic", kVerAplic);
    w.texto("cOrgao", QStringLiteral("91"));
    w.texto("cStat", QStringLiteral("128"));
    w.texto("xMotivo", QStringLiteral("Lote de Evento Processado"));
    w.bruto(r.xml());
    w.fecha("retEnvEvento");
    return w.xml();
}

} // namespace fakes
