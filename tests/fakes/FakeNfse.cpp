/*
 * Imitates the national NFS-e service over HTTPS: it takes a DPS, checks schema and signature,
 * wraps it in a signed note and keeps it for later queries, and does the same for cancellation
 * events. atende() routes each request; fazNota() and fazEvento() build the XML; gravaNota() and
 * cancela() put the same records in place without HTTP. notas_ holds the notes by key and porDps_
 * leads from a DPS id to its key. The script, the switches and both tables are guarded by mutex_,
 * which the building methods lock themselves, so their callers must not hold it.
 */
#include "FakeNfse.h"

#include "CertificadosTeste.h"
#include "dfe/Assinador.h"
#include "dfe/Certificado.h"
#include "nfse/Compactacao.h"
#include "nfse/Dps.h"
#include "nfse/Leitor.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>

#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <stdexcept>

namespace fakes {

namespace {

QByteArray le(const QString &arquivo)
{
    QFile f(arquivo);
    // Throws rather than returning an empty array, so a missing certificate file stops the fake
    // while it is being constructed.
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("FakeNfse: sem o arquivo " + arquivo.toStdString());
    return f.readAll();
}

// The environment signs its notes and events with the server's certificate of the test CA.
dfe::Certificado certificadoDoAmbiente()
{
    const auto &t = certificadosTeste();
    const QByteArray pem = le(t.servidorPem), chave = le(t.servidorChave);
    // The BIO reads straight from the array's memory without copying it, so pem and chave must
    // outlive both BIOs.
    BIO *bc = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    BIO *bk = BIO_new_mem_buf(chave.constData(), int(chave.size()));
    X509 *x = PEM_read_bio_X509(bc, nullptr, nullptr, nullptr);
    EVP_PKEY *k = PEM_read_bio_PrivateKey(bk, nullptr, nullptr, nullptr);
    BIO_free(bc);
    BIO_free(bk);
    // The certificate is packed as PKCS#12 because carregaPfx() takes that form; the password here
    // must match the one passed to it below. The zeros ask OpenSSL for its default algorithms and
    // iteration counts.
    PKCS12 *p12 = x && k ? PKCS12_create("ambiente", "SefinNacional", k, x, nullptr, 0, 0, 0, 0, 0) : nullptr;
    QByteArray der;
    if (p12) {
        unsigned char *buf = nullptr;
        // With buf null, i2d_PKCS12() allocates the output itself, hence the OPENSSL_free() after
        // the copy.
        const int n = i2d_PKCS12(p12, &buf);
        if (n > 0)
            der = QByteArray(reinterpret_cast<char *>(buf), n);
        OPENSSL_free(buf);
        PKCS12_free(p12);
    }
    // Both functions accept null, so this also covers a certificate or key that failed to parse.
    X509_free(x);
    EVP_PKEY_free(k);
    // A failure in parsing, packing or encoding leaves der empty, so this one test catches them
    // all.
    if (der.isEmpty())
        throw std::runtime_error("FakeNfse: certificado do ambiente");
    return dfe::CertificadoA1::carregaPfx(der, QStringLiteral("ambiente"));
}

QString agora()
{
    return nfse::dataHoraComFuso(QDateTime::currentDateTime());
}

QByteArray json(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Builds the body of a refusal: an "erros" list with one object for each code and description, in
// the order given, plus the time of the answer.
QByteArray erros(const QList<std::pair<QString, QString>> &lista)
{
    QJsonArray a;
    for (const auto &[codigo, descricao] : lista)
        a.append(QJsonObject{{QStringLiteral("codigo"), codigo}, {QStringLiteral("descricao"), descricao},
                             {QStringLiteral("complemento"), QString()}});
    return json(QJsonObject{{QStringLiteral("erros"), a}, {QStringLiteral("dataHoraProcessamento"), agora()}});
}

QString valor(const QString &xml, const QString &tag)
{
    // Finds the first element of that name, with or without a namespace prefix or attributes. The
    // name must be followed by a blank or ">", so CNPJ does not match <CNPJAutor>. The content
    // must be plain text; a missing tag gives an empty string, and entities are left undecoded.
    const QRegularExpression re(QStringLiteral("<(?:[\\w.-]+:)?%1(?:\\s[^>]*)?>([^<]*)</").arg(tag));
    return re.match(xml).captured(1).trimmed();
}

// The check digit of the key (modulo 11 over the first 49 digits, weights 2..9).
QChar digito(const QString &base)
{
    // Weights start at 2 on the rightmost digit and go back to 2 after 9. For "123": 3*2 + 2*3 +
    // 1*4 = 16, 16 % 11 = 5, 11 - 5 = 6, so the digit is 6.
    int soma = 0, peso = 2;
    for (qsizetype i = base.size() - 1; i >= 0; --i) {
        soma += base[i].digitValue() * peso;
        peso = peso == 9 ? 2 : peso + 1;
    }
    const int r = 11 - soma % 11;
    // Remainders 0 and 1 give 11 and 10, which do not fit one digit and become 0.
    return QChar(u'0' + (r >= 10 ? 0 : r));
}

struct Pedido {
    QByteArray metodo;
    QStringList partes;   // the path after /SefinNacional
};

} // namespace

struct FakeNfse::Assinatura {
    std::unique_ptr<dfe::Assinador> assinador;
};

// Turns a text such as "autoriza, Perde,500" into three steps, ignoring case and the blanks around
// each word. Empty pieces between commas are skipped, but a piece made of blanks alone counts as
// an unknown word and throws, as a misspelt one does.
QList<FakeNfse::Emissao> roteiroNfse(const QString &texto)
{
    QList<FakeNfse::Emissao> r;
    for (const QString &p : texto.split(u',', Qt::SkipEmptyParts)) {
        const QString w = p.trimmed().toLower();
        using E = FakeNfse::Emissao;
        if (w == u"autoriza")
            r << E::Autoriza;
        else if (w == u"recusa")
            r << E::Recusa;
        else if (w == u"e0014")
            r << E::E0014;
        else if (w == u"perde")
            r << E::Perde;
        else if (w == u"demora")
            r << E::DemoraAntes;
        else if (w == u"500")
            r << E::Http500;
        else if (w == u"lixo")
            r << E::Lixo;
        else
            throw std::invalid_argument("roteiro da NFS-e: \"" + w.toStdString() + "\" desconhecido");
    }
    return r;
}

FakeNfse::FakeNfse()
    : servidor_(certificadosTeste().servidorPem, certificadosTeste().servidorChave, certificadosTeste().caPem, true),
      assinatura_(std::make_shared<Assinatura>())
{
    // The signer must exist before inicia(), since a request may need it as soon as the server
    // listens.
    assinatura_->assinador = std::make_unique<dfe::Assinador>(certificadoDoAmbiente());
    // Numbering starts from the clock, so separate runs seldom repeat numbers: at second
    // 1700000123 it starts at 123 and the first note gets 124.
    numero_ = QDateTime::currentSecsSinceEpoch() % 1000000;
    servidor_.inicia([this](Conexao &c) { atende(c); }, true);
}

FakeNfse::~FakeNfse()
{
    {
        std::lock_guard l(mutex_);
        // Set under mutex_ so that espera() cannot test the flag, miss the notification and sleep
        // its whole delay.
        parando_ = true;
    }
    parado_.notify_all();
    servidor_.para();
}

QString FakeNfse::url() const
{
    return QStringLiteral("https://127.0.0.1:%1/SefinNacional").arg(porta());
}

void FakeNfse::roteiro(const QList<Emissao> &proximas)
{
    std::lock_guard l(mutex_);
    // Replaces the steps still pending. Each POST of a DPS takes one from the front, and once the
    // list is empty the notes are authorised.
    roteiro_.assign(proximas.begin(), proximas.end());
}

void FakeNfse::defineDemoraMs(int ms)
{
    std::lock_guard l(mutex_);
    demoraMs_ = ms;
}

void FakeNfse::definePastaSchemas(const QString &pasta)
{
    std::lock_guard l(mutex_);
    pastaSchemas_ = pasta;
}

void FakeNfse::aoConsultarDps(std::function<void()> f)
{
    std::lock_guard l(mutex_);
    aoConsultarDps_ = std::move(f);
}

void FakeNfse::dps404(bool sim)
{
    std::lock_guard l(mutex_);
    dps404_ = sim;
}

void FakeNfse::dps404ComErro(const QString &codigo, const QString &descricao)
{
    std::lock_guard l(mutex_);
    // Has an effect just when the DPS query answers 404: this error then follows E404 in the list.
    // An empty code turns it off.
    erroExtraDps_ = {codigo, descricao};
}

void FakeNfse::eventoComErro(bool sim)
{
    std::lock_guard l(mutex_);
    eventoComErro_ = sim;
}

void FakeNfse::eventos404(bool sim)
{
    std::lock_guard l(mutex_);
    eventos404_ = sim;
}

void FakeNfse::semConsultaEventos(bool sim)
{
    std::lock_guard l(mutex_);
    semConsultaEventos_ = sim;
}

void FakeNfse::eventosEmLista(bool sim)
{
    std::lock_guard l(mutex_);
    eventosEmLista_ = sim;
}

bool FakeNfse::temNota(const QString &chave) const
{
    std::lock_guard l(mutex_);
    return notas_.contains(chave);
}

QString FakeNfse::chaveDaDps(const QString &idDps) const
{
    std::lock_guard l(mutex_);
    // An unknown id gives an empty string, which the DPS query reads as not found.
    return porDps_.value(idDps);
}

QByteArray FakeNfse::nota(const QString &chave) const
{
    std::lock_guard l(mutex_);
    return notas_.value(chave).xml;
}

QByteArray FakeNfse::evento(const QString &chave, const QString &codigo) const
{
    std::lock_guard l(mutex_);
    return notas_.value(chave).eventos.value(codigo);
}

int FakeNfse::emissoes() const
{
    std::lock_guard l(mutex_);
    return emissoes_;
}

QByteArray FakeNfse::ultimaDps() const
{
    std::lock_guard l(mutex_);
    return ultimaDps_;
}

QByteArray FakeNfse::assina(const QByteArray &xml, const char *elemento) const
{
    return assinatura_->assinador->assina(xml, elemento);
}

// Blocks the request for up to demoraMs_ milliseconds, or until the fake stops. It locks mutex_
// itself and the wait releases it, so other requests are served meanwhile.
void FakeNfse::espera()
{
    std::unique_lock l(mutex_);
    parado_.wait_for(l, std::chrono::milliseconds(demoraMs_), [this] { return parando_; });
}

// Builds and signs the note for a DPS and returns its key through chave. It stores nothing: the
// caller adds the note to notas_ and porDps_.
QByteArray FakeNfse::fazNota(const QByteArray &dps, QString &chave)
{
    // The DPS without its XML declaration, inside the note.
    QString d = QString::fromUtf8(dps);
    // An XML declaration is valid only at the start of a document, so it has to go before the DPS
    // is placed inside the note.
    if (d.startsWith(QLatin1String("<?xml")))
        d = d.mid(d.indexOf(QLatin1String("?>")) + 2).trimmed();
    const QString cLocEmi = valor(d, QStringLiteral("cLocEmi"));
    QString doc = valor(d, QStringLiteral("CNPJ"));
    // Without a CNPJ in the DPS the issuer is taken as a person: the CPF is used and the key
    // carries type 1 instead of 2.
    const bool cpf = doc.isEmpty();
    if (cpf)
        doc = valor(d, QStringLiteral("CPF"));
    qint64 numero;
    {
        // Locked for the counter alone, so two requests at once get different numbers while the
        // XML is built and signed unlocked.
        std::lock_guard l(mutex_);
        numero = ++numero_;
    }
    const QDateTime hoje = QDateTime::currentDateTime();
    // With a seven-digit cLocEmi this makes 49 digits: 7 + 1 + 1 + 14 for the document + 13 for
    // the number + 4 for year and month + 9 random. An 11-digit CPF gets three zeros in front, and
    // number 124 becomes 0000000000124. digito() adds the fiftieth.
    const QString base = cLocEmi + u'2' + (cpf ? u'1' : u'2') + doc.rightJustified(14, u'0') +
                         QString::number(numero).rightJustified(13, u'0') + hoje.toString(QStringLiteral("yyMM")) +
                         QString::number(QRandomGenerator::global()->bounded(100000000, 999999999));
    chave = base + digito(base);
    const QString vServ = valor(d, QStringLiteral("vServ"));
    QString xml = QStringLiteral("<NFSe xmlns=\"%1\" versao=\"1.01\"><infNFSe Id=\"NFS%2\">").arg(QLatin1String(nfse::kNamespace), chave);
    xml += QStringLiteral("<xLocEmi>MUNICIPIO %1</xLocEmi><xLocPrestacao>MUNICIPIO %2</xLocPrestacao>")
               .arg(cLocEmi, valor(d, QStringLiteral("cLocPrestacao")));
    xml += QStringLiteral("<nNFSe>%1</nNFSe>").arg(numero);
    xml += QStringLiteral("<xTribNac>Servico de codigo %1</xTribNac>").arg(valor(d, QStringLiteral("cTribNac")));
    xml += QStringLiteral("<verAplic>SefinNacional_1.0</verAplic><ambGer>2</ambGer><tpEmis>1</tpEmis><procEmi>1</procEmi>"
                          "<cStat>100</cStat>");
    xml += QStringLiteral("<dhProc>%1</dhProc><nDFSe>%2</nDFSe>").arg(agora()).arg(numero + 100000);
    xml += QStringLiteral("<emit><%1>%2</%1><xNome>PRESTADOR %2</xNome><enderNac><xLgr>RUA DO PRESTADOR</xLgr><nro>1</nro>"
                          "<xBairro>CENTRO</xBairro><cMun>%3</cMun><UF>SP</UF><CEP>01001000</CEP></enderNac></emit>")
               .arg(cpf ? QStringLiteral("CPF") : QStringLiteral("CNPJ"), doc, cLocEmi);
    // The net value repeats the service value with no deductions, or 0.00 when the DPS has no
    // vServ.
    xml += QStringLiteral("<valores><vLiq>%1</vLiq></valores>").arg(vServ.isEmpty() ? QStringLiteral("0.00") : vServ);
    // Concatenated rather than passed to arg(), so a percent sign in the DPS is not taken for a
    // placeholder.
    xml += d;
    xml += QStringLiteral("</infNFSe></NFSe>");
    // Signing comes last because a later change inside infNFSe would invalidate the signature.
    return assina(xml.toUtf8(), "infNFSe");
}

QByteArray FakeNfse::fazEvento(const QString &chave, const QByteArray &pedido, const QString &codigo)
{
    QString p = QString::fromUtf8(pedido);
    if (p.startsWith(QLatin1String("<?xml")))
        p = p.mid(p.indexOf(QLatin1String("?>")) + 2).trimmed();
    // Padded to three digits for the Id: "1" becomes "001", and a request without the element
    // gives "000".
    const QString nPed = valor(p, QStringLiteral("nPedRegEvento")).rightJustified(3, u'0');
    qint64 numero;
    {
        std::lock_guard l(mutex_);
        // Events draw from the same counter as the notes, so an event between two notes leaves a
        // gap in the note numbers.
        numero = ++numero_;
    }
    QString xml = QStringLiteral("<evento xmlns=\"%1\" versao=\"1.01\"><infEvento Id=\"EVT").arg(QLatin1String(nfse::kNamespace)) +
                  chave + codigo + nPed + QStringLiteral("\">");
    xml += QStringLiteral("<verAplic>SefinNacional_1.0</verAplic><ambGer>2</ambGer><nSeqEvento>1</nSeqEvento>");
    xml += QStringLiteral("<dhProc>%1</dhProc><nDFe>%2</nDFe>").arg(agora()).arg(numero);
    xml += p + QStringLiteral("</infEvento></evento>");
    return assina(xml.toUtf8(), "infEvento");
}

// Puts a note in place as if it had been issued earlier. It checks neither schema nor signature,
// leaves the script alone and does not count in emissoes().
QString FakeNfse::gravaNota(const QByteArray &dpsXml)
{
    QString chave;
    const QByteArray n = fazNota(dpsXml, chave);
    const QString id = QRegularExpression(QStringLiteral("Id=\"(DPS[0-9A-Z]{42})\"")).match(QString::fromUtf8(dpsXml)).captured(1);
    // Taken after fazNota(), which locks mutex_ for the number; holding it across that call would
    // block the thread on itself.
    std::lock_guard l(mutex_);
    notas_.insert(chave, Nota{chave, id, n, {}});
    porDps_.insert(id, chave);
    return chave;
}

// Records a cancellation directly, without a request from the client. The request placed inside
// the event is made up here and carries no signature of its own; fazEvento() signs the event
// around it.
void FakeNfse::cancela(const QString &chave, const QString &codigo, const QString &motivo, const QString &chSubstituta)
{
    QString ped = QStringLiteral("<pedRegEvento xmlns=\"%1\" versao=\"1.01\"><infPedReg Id=\"PRE").arg(QLatin1String(nfse::kNamespace)) +
                  chave + codigo + QStringLiteral("001\">");
    // The author is cut out of the key: nine characters (municipality, environment and document
    // type) come first, then the 14 of the document, zero-padded if it is a CPF.
    ped += QStringLiteral("<tpAmb>2</tpAmb><verAplic>SefinNacional_1.0</verAplic><dhEvento>%1</dhEvento>"
                          "<CNPJAutor>%2</CNPJAutor><chNFSe>%3</chNFSe><nPedRegEvento>001</nPedRegEvento>")
               .arg(agora(), chave.mid(9, 14), chave);
    // Cancellation by substitution also names the key of the replacing note; other codes ignore
    // chSubstituta. The reason is escaped so that "&" or "<" in it does not break the XML.
    if (codigo == u"105102")
        ped += QStringLiteral("<e105102><xDesc>Cancelamento de NFS-e por Substituição</xDesc><cMotivo>99</cMotivo>"
                              "<xMotivo>%1</xMotivo><chSubstituta>%2</chSubstituta></e105102>")
                   .arg(motivo.toHtmlEscaped(), chSubstituta);
    else
        ped += QStringLiteral("<e%1><xDesc>Cancelamento de NFS-e</xDesc><cMotivo>1</cMotivo><xMotivo>%2</xMotivo></e%1>")
                   .arg(codigo, motivo.toHtmlEscaped());
    ped += QStringLiteral("</infPedReg></pedRegEvento>");
    const QByteArray ev = fazEvento(chave, ped.toUtf8(), codigo);
    std::lock_guard l(mutex_);
    // The note should already be there: for an unknown key, [] would create an entry that has an
    // event but no XML.
    notas_[chave].eventos.insert(codigo, ev);
}

void FakeNfse::responde(Conexao &c, int status, const QByteArray &corpo)
{
    const char *texto = status == 200 ? " OK" : status == 201 ? " Created" : status == 404 ? " Not Found" : " Erro";
    c.escreve("HTTP/1.1 " + QByteArray::number(status) + texto +
              "\r\nContent-Type: application/json; charset=utf-8\r\nConnection: close\r\nContent-Length: " +
              QByteArray::number(corpo.size()) + "\r\n\r\n" + corpo);
    c.fecha();
}

void FakeNfse::atende(Conexao &c)
{
    if (!c.iniciaTls())
        return;   // no client certificate of the test CA: the handshake was refused
    const PedidoHttp p = lePedidoHttp(c);
    if (!p.valido)
        return;
    // Decoded and cut at "?", so the routes below compare plain path segments and ignore a query
    // string.
    QString caminho = QUrl::fromPercentEncoding(p.alvo);
    const int q = caminho.indexOf(u'?');
    if (q >= 0)
        caminho.truncate(q);
    if (!caminho.startsWith(QLatin1String("/SefinNacional/"))) {
        responde(c, 404, erros({{QStringLiteral("E404"), QStringLiteral("Recurso não encontrado")}}));
        return;
    }
    // 15 is the length of "/SefinNacional/". "/SefinNacional/dps/X" gives the parts "dps" and "X",
    // and a trailing slash adds no part.
    const QStringList partes = caminho.mid(15).split(u'/', Qt::SkipEmptyParts);
    QString pasta;
    {
        std::lock_guard l(mutex_);
        // Copied under the lock so that the schema checks, which may be slow, run without it.
        pasta = pastaSchemas_;
    }
    // A body that is not a JSON object becomes an empty one, so its fields read as empty strings
    // further down.
    const QJsonObject corpo = QJsonDocument::fromJson(p.corpo).object();

    // POST /nfse: a DPS.
    if (p.metodo == "POST" && partes == QStringList{QStringLiteral("nfse")}) {
        Emissao e = Emissao::Autoriza;
        {
            std::lock_guard l(mutex_);
            // Counted, and the script step consumed, before the body is looked at: a DPS refused
            // for its schema uses up a step too.
            ++emissoes_;
            if (!roteiro_.empty()) {
                e = roteiro_.front();
                roteiro_.pop_front();
            }
        }
        // The DPS is dropped unread after the delay, so nothing is registered and a later query
        // for its id finds no note. Compare Perde below, where the note exists.
        if (e == Emissao::DemoraAntes) {
            espera();
            c.reinicia();
            return;
        }
        if (e == Emissao::Http500) {
            c.escreve("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            c.fecha();
            return;
        }
        if (e == Emissao::Lixo) {
            // Sent with status 200, so a client that looks at the status alone takes it for
            // success; the body is HTML and not JSON.
            const QByteArray lixo = "<html><body>Servico temporariamente indisponivel";
            c.escreve("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                      QByteArray::number(lixo.size()) + "\r\n\r\n" + lixo);
            c.fecha();
            return;
        }
        const auto dps = nfse::deGZipB64(corpo.value(QLatin1String("dpsXmlGZipB64")).toString().toLatin1());
        if (!dps) {
            responde(c, 400, erros({{QStringLiteral("E1235"), QStringLiteral("dpsXmlGZipB64 ausente ou inválido")}}));
            return;
        }
        {
            std::lock_guard l(mutex_);
            // Kept as soon as it decompresses, so ultimaDps() also shows one that the checks below
            // refuse.
            ultimaDps_ = *dps;
        }
        // The schema comes before the signature, and both before the scripted refusals: a
        // malformed DPS gets its own error even when the script says Recusa.
        if (const QString f = nfse::falhasSchema(*dps, QStringLiteral("DPS_v1.01.xsd"), pasta); !f.isEmpty()) {
            responde(c, 400, erros({{QStringLiteral("E1235"), QStringLiteral("Falha no schema XML: ") + f}}));
            return;
        }
        if (const QString f = dfe::verificaAssinatura(*dps, "infDPS"); !f.isEmpty()) {
            responde(c, 400, erros({{QStringLiteral("E0714"), QStringLiteral("Assinatura inválida: ") + f}}));
            return;
        }
        const QString id = QRegularExpression(QStringLiteral("Id=\"(DPS[0-9]{42})\"")).match(QString::fromUtf8(*dps)).captured(1);
        bool usada;
        {
            std::lock_guard l(mutex_);
            usada = porDps_.contains(id);
        }
        // Carries two errors, so that a client's handling of a list longer than one is exercised.
        if (e == Emissao::Recusa) {
            responde(c, 400, erros({{QStringLiteral("E0312"), QStringLiteral("Código de tributação nacional inexistente.")},
                                    {QStringLiteral("E0160"), QStringLiteral("Inscrição municipal do prestador não confere.")}}));
            return;
        }
        // A repeated id is refused without a script. With E::E0014 scripted, the same answer comes
        // for an id that may have no note here.
        if (e == Emissao::E0014 || usada) {
            responde(c, 400, erros({{QStringLiteral("E0014"),
                                     QStringLiteral("Conjunto de Série e Número da DPS já existe para o emitente.")}}));
            return;
        }
        QString chave;
        const QByteArray n = fazNota(*dps, chave);
        {
            std::lock_guard l(mutex_);
            // Registered before the answer goes out, so a client that loses the answer can still
            // find the note by DPS id or key.
            notas_.insert(chave, Nota{chave, id, n, {}});
            porDps_.insert(id, chave);
        }
        // The note is stored but the 201 is not sent. Sending the same DPS again then gets E0014,
        // and GET /dps/{id} gives the key.
        if (e == Emissao::Perde) {
            espera();
            c.reinicia();
            return;
        }
        responde(c, 201,
                 json(QJsonObject{{QStringLiteral("tipoAmbiente"), 2},
                                  {QStringLiteral("versaoAplicativo"), QStringLiteral("SefinNacional_1.0")},
                                  {QStringLiteral("dataHoraProcessamento"), agora()},
                                  {QStringLiteral("idDps"), id},
                                  {QStringLiteral("chaveAcesso"), chave},
                                  {QStringLiteral("nfseXmlGZipB64"), QString::fromLatin1(nfse::paraGZipB64(n))},
                                  {QStringLiteral("alertas"), QJsonArray()}}));
        return;
    }

    // GET /dps/{id}
    if (p.metodo == "GET" && partes.size() == 2 && partes[0] == u"dps") {
        QString chave;
        bool nao;
        std::function<void()> antes;
        std::pair<QString, QString> extra;
        {
            std::lock_guard l(mutex_);
            nao = dps404_;
            chave = porDps_.value(partes[1]);
            // The hook is copied here and called after the lock is released, so it may call this
            // object's methods. The key was read before it runs: a note the hook stores does not
            // change this answer, but the next query sees it.
            antes = aoConsultarDps_;
            extra = erroExtraDps_;
        }
        if (antes)
            antes();
        // dps404_ hides a note that does exist; the answer is the same as for an unknown id.
        if (nao || chave.isEmpty()) {
            QList<std::pair<QString, QString>> lista{{QStringLiteral("E404"), QStringLiteral("DPS não encontrada.")}};
            if (!extra.first.isEmpty())
                lista << extra;
            responde(c, 404, erros(lista));
            return;
        }
        responde(c, 200, json(QJsonObject{{QStringLiteral("tipoAmbiente"), 2}, {QStringLiteral("dataHoraProcessamento"), agora()},
                                          {QStringLiteral("idDps"), partes[1]}, {QStringLiteral("chaveAcesso"), chave}}));
        return;
    }

    // GET /nfse/{chave}
    if (p.metodo == "GET" && partes.size() == 2 && partes[0] == u"nfse") {
        QByteArray n;
        {
            std::lock_guard l(mutex_);
            n = notas_.value(partes[1]).xml;
        }
        // An unknown key gives a default entry with empty XML, so this covers notes that were not
        // stored.
        if (n.isEmpty()) {
            responde(c, 404, erros({{QStringLiteral("E404"), QStringLiteral("NFS-e não encontrada.")}}));
            return;
        }
        responde(c, 200, json(QJsonObject{{QStringLiteral("tipoAmbiente"), 2}, {QStringLiteral("dataHoraProcessamento"), agora()},
                                          {QStringLiteral("chaveAcesso"), partes[1]},
                                          {QStringLiteral("nfseXmlGZipB64"), QString::fromLatin1(nfse::paraGZipB64(n))}}));
        return;
    }

    // POST /nfse/{chave}/eventos
    if (p.metodo == "POST" && partes.size() == 3 && partes[0] == u"nfse" && partes[2] == u"eventos") {
        const QString chave = partes[1];
        const auto ped = nfse::deGZipB64(corpo.value(QLatin1String("pedidoRegistroEventoXmlGZipB64")).toString().toLatin1());
        if (!ped) {
            responde(c, 400, erros({{QStringLiteral("E1235"), QStringLiteral("pedidoRegistroEventoXmlGZipB64 ausente ou inválido")}}));
            return;
        }
        if (const QString f = nfse::falhasSchema(*ped, QStringLiteral("pedRegEvento_v1.01.xsd"), pasta); !f.isEmpty()) {
            responde(c, 400, erros({{QStringLiteral("E1235"), QStringLiteral("Falha no schema XML: ") + f}}));
            return;
        }
        if (const QString f = dfe::verificaAssinatura(*ped, "infPedReg"); !f.isEmpty()) {
            responde(c, 400, erros({{QStringLiteral("E0714"), QStringLiteral("Assinatura inválida: ") + f}}));
            return;
        }
        const nfse::TEventoNacional lido = nfse::LerEvento(*ped);
        bool existe, jaCancelada;
        {
            std::lock_guard l(mutex_);
            existe = notas_.contains(chave);
            // An event already stored under whatever code counts as a cancellation, so a note
            // takes one event by this route.
            jaCancelada = existe && !notas_.value(chave).eventos.isEmpty();
        }
        // The key inside the signed request must equal the one in the path; a mismatch gets the
        // same 404 as an unknown note.
        if (!existe || lido.chNFSe != chave) {
            responde(c, 404, erros({{QStringLiteral("E404"), QStringLiteral("NFS-e não encontrada.")}}));
            return;
        }
        if (jaCancelada) {
            responde(c, 400, erros({{QStringLiteral("E0840"), QStringLiteral("NFS-e já cancelada.")}}));
            return;
        }
        // Called with mutex_ free, because fazEvento() locks it for the number.
        const QByteArray ev = fazEvento(chave, *ped, lido.codigo);
        {
            std::lock_guard l(mutex_);
            // Stored before the answer is composed, so the event stands even when eventoComErro_
            // adds an error to the 201.
            notas_[chave].eventos.insert(lido.codigo, ev);
        }
        QJsonObject resposta{{QStringLiteral("tipoAmbiente"), 2}, {QStringLiteral("dataHoraProcessamento"), agora()},
                             {QStringLiteral("eventoXmlGZipB64"), QString::fromLatin1(nfse::paraGZipB64(ev))}};
        bool comErro;
        {
            std::lock_guard l(mutex_);
            comErro = eventoComErro_;
        }
        if (comErro)   // registered, but the answer also carries an error its reader may trip on
            resposta.insert(QStringLiteral("erros"), QJsonArray{QJsonObject{{QStringLiteral("codigo"), QStringLiteral("E9001")},
                                                                           {QStringLiteral("descricao"), QStringLiteral("Evento registrado com ressalva.")}}});
        responde(c, 201, json(resposta));
        return;
    }

    // GET /nfse/{chave}/eventos/{tipo}/{seq}
    if (p.metodo == "GET" && partes.size() == 5 && partes[0] == u"nfse" && partes[2] == u"eventos") {
        QByteArray ev;
        bool nao, naoOferece, lista;
        {
            std::lock_guard l(mutex_);
            nao = eventos404_;
            naoOferece = semConsultaEventos_;
            lista = eventosEmLista_;
            // Events are kept without a sequence, so just sequence 1 can be found; "2" leaves ev
            // empty and ends in the 404 below.
            if (partes[4] == u"1")
                ev = notas_.value(partes[1]).eventos.value(partes[3]);
        }
        // Goes before the 404 switch when both are on. The body has a single "erro" object, unlike
        // the "erros" list of the other refusals.
        if (naoOferece) {
            responde(c, 405, json(QJsonObject{{QStringLiteral("erro"),
                                               QJsonObject{{QStringLiteral("codigo"), QStringLiteral("E405")},
                                                           {QStringLiteral("descricao"),
                                                            QStringLiteral("Consulta de eventos não disponível.")}}}}));
            return;
        }
        if (nao || ev.isEmpty()) {
            responde(c, 404, erros({{QStringLiteral("E404"), QStringLiteral("Evento não encontrado.")}}));
            return;
        }
        const QString campo = QString::fromLatin1(nfse::paraGZipB64(ev));
        // The same compressed event goes out in one of two shapes: inside a list as "arquivoXml",
        // or directly as "eventoXmlGZipB64".
        if (lista)
            responde(c, 200, json(QJsonObject{{QStringLiteral("eventos"),
                                               QJsonArray{QJsonObject{{QStringLiteral("arquivoXml"), campo}}}}}));
        else
            responde(c, 200, json(QJsonObject{{QStringLiteral("eventoXmlGZipB64"), campo}}));
        return;
    }
    // Reached when the path is under the right root but the method or the number of parts fits
    // none of the routes above.
    responde(c, 404, erros({{QStringLiteral("E404"), QStringLiteral("Recurso não encontrado")}}));
}

} // namespace fakes
