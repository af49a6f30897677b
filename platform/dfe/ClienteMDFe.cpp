/*
 * Sends MDF-e messages as SOAP 1.2 envelopes and turns the answers into plain structures. Each
 * operation builds its message, passes it to chama, and picks fields out of the XML that comes
 * back; chama finds the address, wraps the message, posts it through the ClienteSefaz transport
 * and strips the SOAP layer from the answer. Addresses set at run time live in one table shared by
 * the whole program behind a mutex, and they win over the published ones. Failures of transport or
 * of answer format leave as exceptions, while a refusal by the authority comes back in cStat and
 * xMotivo.
 */
#include "ClienteMDFe.h"

#include "Assinador.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <zlib.h>

namespace dfe::mdfe {

namespace {

// The name serves both as the last part of the WSDL namespace and as folder and file of the
// address; the method completes the SOAP action.
struct InfoServico {
    const char *nome;
    const char *metodo;
};

InfoServico info(ServicoMDFe s)
{
    switch (s) {
    case ServicoMDFe::RecepcaoSinc: return {"MDFeRecepcaoSinc", "mdfeRecepcao"};
    case ServicoMDFe::Consulta: return {"MDFeConsulta", "mdfeConsultaMDF"};
    case ServicoMDFe::RecepcaoEvento: return {"MDFeRecepcaoEvento", "mdfeRecepcaoEvento"};
    case ServicoMDFe::ConsNaoEnc: return {"MDFeConsNaoEnc", "mdfeConsNaoEnc"};
    case ServicoMDFe::StatusServico: return {"MDFeStatusServico", "mdfeStatusServicoMDF"};
    }
    return {"", ""};
}

// Guards the table returned by enderecos(); hold it for every read or write, since clients in
// other threads share the table.
QMutex mutexEnderecos;
QHash<QString, QString> &enderecos()
{
    static QHash<QString, QString> t;
    return t;
}
QString chaveEndereco(Ambiente amb, ServicoMDFe s) { return QStringLiteral("%1|%2").arg(int(amb)).arg(int(s)); }

// The first element inside the answer's result element (mdfeResultMsg, or the operation's Result).
QByteArray mensagemDaResposta(const QByteArray &soap)
{
    // The search is on text, so a namespace prefix before the name does not matter. "ResultMsg" is
    // tried first, then a name ending in "Result" with attributes after it, then one without.
    qsizetype i = soap.indexOf("ResultMsg");
    if (i < 0)
        i = soap.indexOf("Result ");
    if (i < 0)
        i = soap.indexOf("Result>");
    if (i < 0)
        throw ErroComunicacao("Resposta inválida do servidor: mdfeResultMsg não encontrado");
    const qsizetype abre = soap.indexOf('>', i);
    const qsizetype ini = soap.indexOf('<', abre);
    // A closing tag right after the result element's opening tag means that it holds no element. A
    // missing '>' or '<' is caught here too, before the positions are used.
    if (abre < 0 || ini < 0 || soap.mid(ini, 2) == "</")
        throw ErroComunicacao("Resposta inválida do servidor: mensagem vazia");
    // the name of that element, then its end
    qsizetype f = ini + 1;
    while (f < soap.size() && soap[f] != ' ' && soap[f] != '>' && soap[f] != '/')
        ++f;
    const QByteArray nome = soap.mid(ini + 1, f - ini - 1);
    const QByteArray fim = "</" + nome + ">";
    // The last closing tag of that name is taken, so an inner element of the same name does not
    // cut the message short. "<retMDFe versao=...>...</retMDFe>" is returned whole, without the
    // SOAP elements around it.
    const qsizetype j = soap.lastIndexOf(fim);
    if (j < 0)
        throw ErroComunicacao("Resposta inválida do servidor: mensagem incompleta");
    return soap.mid(ini, j + fim.size() - ini);
}

int inteiro(const QByteArray &xml, const char *tag) { return textoElemento(xml, tag).toInt(); }

} // namespace

QString nomeServico(ServicoMDFe s) { return QString::fromLatin1(info(s).nome); }

const std::vector<ServicoMDFe> &servicosMDFe()
{
    static const std::vector<ServicoMDFe> v{ServicoMDFe::RecepcaoSinc, ServicoMDFe::Consulta, ServicoMDFe::RecepcaoEvento,
                                            ServicoMDFe::ConsNaoEnc, ServicoMDFe::StatusServico};
    return v;
}

QString enderecoOficialMDFe(Ambiente amb, ServicoMDFe s)
{
    const QString base = amb == Ambiente::Producao ? QStringLiteral("https://mdfe.svrs.rs.gov.br/ws/")
                                                   : QStringLiteral("https://mdfe-homologacao.svrs.rs.gov.br/ws/");
    // The name appears twice in the path, as in MDFeConsulta/MDFeConsulta.asmx.
    const QString nome = nomeServico(s);
    return base + nome + u'/' + nome + QStringLiteral(".asmx");
}

QString enderecoMDFe(Ambiente amb, ServicoMDFe s)
{
    {
        // The lock lasts for this block only; the published address is computed from constants and
        // needs none.
        QMutexLocker l(&mutexEnderecos);
        const QString u = enderecos().value(chaveEndereco(amb, s));
        if (!u.isEmpty())
            return u;
    }
    return enderecoOficialMDFe(amb, s);
}

void defineEnderecoMDFe(Ambiente amb, ServicoMDFe s, const QString &url)
{
    QMutexLocker l(&mutexEnderecos);
    if (url.isEmpty())
        enderecos().remove(chaveEndereco(amb, s));
    else
        enderecos().insert(chaveEndereco(amb, s), url);
}

QByteArray gzip(const QByteArray &dados)
{
    z_stream z{};
    // Window bits 31 are 15 plus 16, which makes zlib write a gzip header and trailer instead of
    // its own.
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("gzip: falha ao iniciar");
    // deflateBound gives the largest possible output, so one deflate call with Z_FINISH must end
    // the stream; any result but Z_STREAM_END is an error.
    QByteArray saida(int(deflateBound(&z, uLong(dados.size()))) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(dados.constData()));
    z.avail_in = uInt(dados.size());
    z.next_out = reinterpret_cast<Bytef *>(saida.data());
    z.avail_out = uInt(saida.size());
    const int r = deflate(&z, Z_FINISH);
    // The stream is released before the result is tested, so the throw below leaks nothing;
    // total_out stays readable afterwards.
    deflateEnd(&z);
    if (r != Z_STREAM_END)
        throw std::runtime_error("gzip: falha ao comprimir");
    saida.resize(qsizetype(z.total_out));
    return saida;
}

QByteArray gunzip(const QByteArray &dados)
{
    z_stream z{};
    // Window bits 47 are 15 plus 32: zlib recognises a gzip or a zlib header by itself.
    if (inflateInit2(&z, 47) != Z_OK)
        return {};
    QByteArray saida;
    char buf[16384];
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(dados.constData()));
    z.avail_in = uInt(dados.size());
    int r = Z_OK;
    while (r == Z_OK) {
        z.next_out = reinterpret_cast<Bytef *>(buf);
        z.avail_out = sizeof buf;
        r = inflate(&z, Z_NO_FLUSH);
        // Damaged data stops here, and so does input cut short, for which inflate reports that it
        // can make no progress.
        if (r != Z_OK && r != Z_STREAM_END)
            break;
        saida.append(buf, qsizetype(sizeof buf - z.avail_out));
        // Output is limited to 64 MiB. Stopping here with the stream unfinished leaves r at Z_OK,
        // so the result below is empty, not partial.
        if (saida.size() > 64 * 1024 * 1024)
            break;
    }
    inflateEnd(&z);
    // A failure and a stream of no bytes both give an empty array; a caller that must tell them
    // apart has to look at the input.
    return r == Z_STREAM_END ? saida : QByteArray();
}

ClienteMDFe::ClienteMDFe(ConfigSefaz config) : transporte_(std::move(config)) {}

QByteArray ClienteMDFe::chama(ServicoMDFe s, const QByteArray &dados)
{
    const QString url = enderecoMDFe(config().ambiente, s);
    const InfoServico i = info(s);
    const QByteArray ns = QByteArray("http://www.portalfiscal.inf.br/mdfe/wsdl/") + i.nome;
    // The data is inserted as it stands, so it must be an XML element without declaration or text
    // with no markup characters, such as Base64.
    const QByteArray envelope =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap12:Envelope xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\">"
        "<soap12:Body><mdfeDadosMsg xmlns=\"" + ns + "\">" + dados + "</mdfeDadosMsg></soap12:Body></soap12:Envelope>";
    const QByteArray tipo = "Content-Type: application/soap+xml; charset=utf-8; action=\"" + ns + '/' + i.metodo + '"';
    return mensagemDaResposta(transporte_.postaEnvelope(url, envelope, tipo));
}

RespostaMDFe ClienteMDFe::autoriza(const QByteArray &mdfeAssinado)
{
    RespostaMDFe r;
    QByteArray xml = mdfeAssinado;
    // An XML declaration is allowed only at the start of a document, and this same text goes into
    // the mdfeProc further down.
    if (xml.startsWith("<?xml"))
        xml = xml.mid(xml.indexOf("?>") + 2);
    r.retorno = chama(ServicoMDFe::RecepcaoSinc, gzip(xml).toBase64());
    if (!r.retorno.contains("retMDFe"))
        throw ErroComunicacao("Resposta inválida do servidor: retMDFe não encontrado");
    r.protocolo = elementoXml(r.retorno, "protMDFe");
    // With a protMDFe the result is the protocol's and cStatLote stays 0; without one the
    // message's own status fills both pairs of fields.
    r.cStatLote = r.protocolo.isEmpty() ? inteiro(r.retorno, "cStat") : 0;
    r.xMotivoLote = r.protocolo.isEmpty() ? textoElemento(r.retorno, "xMotivo") : QString();
    if (!r.protocolo.isEmpty()) {
        r.cStat = inteiro(r.protocolo, "cStat");
        r.xMotivo = textoElemento(r.protocolo, "xMotivo");
        r.chave = textoElemento(r.protocolo, "chMDFe");
        r.nProt = textoElemento(r.protocolo, "nProt");
        r.dhRecbto = textoElemento(r.protocolo, "dhRecbto");
        if (r.autorizado())
            r.processado = montaProcMDFe(xml, r.protocolo);
    } else {
        r.cStat = r.cStatLote;
        r.xMotivo = r.xMotivoLote;
    }
    return r;
}

RespostaMDFe ClienteMDFe::consulta(const QString &chave, const QByteArray &mdfeAssinado)
{
    RespostaMDFe r;
    r.retorno = chama(ServicoMDFe::Consulta, mensagemConsSitMDFe(config().ambiente, chave));
    r.cStat = inteiro(r.retorno, "cStat");
    r.xMotivo = textoElemento(r.retorno, "xMotivo");
    r.protocolo = elementoXml(r.retorno, "protMDFe");
    r.chave = chave;
    if (!r.protocolo.isEmpty()) {
        r.nProt = textoElemento(r.protocolo, "nProt");
        r.dhRecbto = textoElemento(r.protocolo, "dhRecbto");
        // The protocol's own cStat decides here, not the message's, which is the one kept in
        // r.cStat.
        if (!mdfeAssinado.isEmpty() && inteiro(r.protocolo, "cStat") == 100) {
            QByteArray xml = mdfeAssinado;
            // A caller may pass the stored mdfeProc; its inner MDFe is taken out so that one
            // mdfeProc is not nested in another.
            if (xml.startsWith("<mdfeProc"))
                xml = elementoXml(xml, "MDFe");
            r.processado = montaProcMDFe(xml, r.protocolo);
        }
    }
    return r;
}

RespostaMDFe ClienteMDFe::evento(const EventoMDFe &ev, const Assinador &assinador)
{
    RespostaMDFe r;
    // The signed bytes are kept, because the procEventoMDFe below must carry exactly what was
    // sent.
    r.enviado = assinador.assina(serializaEventoMDFe(ev), "infEvento");
    r.retorno = chama(ServicoMDFe::RecepcaoEvento, r.enviado);
    r.protocolo = r.retorno;   // retEventoMDFe is the message itself
    r.cStat = inteiro(r.retorno, "cStat");
    r.xMotivo = textoElemento(r.retorno, "xMotivo");
    r.nProt = textoElemento(r.retorno, "nProt");
    r.chave = ev.chave;
    if (r.cStat == 135 || r.cStat == 136)
        r.processado = montaProcEventoMDFe(r.enviado, r.retorno);
    return r;
}

RespostaNaoEncerrados ClienteMDFe::naoEncerrados(const QString &cnpjCpf)
{
    RespostaNaoEncerrados r;
    r.pedido = mensagemConsMDFeNaoEnc(config().ambiente, cnpjCpf);
    r.retorno = chama(ServicoMDFe::ConsNaoEnc, r.pedido);
    r.cStat = inteiro(r.retorno, "cStat");
    r.xMotivo = textoElemento(r.retorno, "xMotivo");
    qsizetype i = 0;
    while ((i = r.retorno.indexOf("<infMDFe>", i)) >= 0) {
        const qsizetype f = r.retorno.indexOf("</infMDFe>", i);
        if (f < 0)
            break;
        // The 10 is the length of "</infMDFe>", so the item includes its closing tag and can be
        // parsed alone.
        const QByteArray item = r.retorno.mid(i, f - i + 10);
        r.manifestos.push_back({textoElemento(item, "chMDFe"), textoElemento(item, "nProt")});
        // Going on from the closing tag always moves the search forward, since the opening tag
        // cannot match there.
        i = f;
    }
    return r;
}

RespostaMDFe ClienteMDFe::status()
{
    RespostaMDFe r;
    r.retorno = chama(ServicoMDFe::StatusServico, mensagemConsStatServMDFe(config().ambiente, 0));
    r.cStat = inteiro(r.retorno, "cStat");
    r.xMotivo = textoElemento(r.retorno, "xMotivo");
    return r;
}

} // namespace dfe::mdfe
