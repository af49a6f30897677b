/*
 * Sends requests to the card-payment REST service and turns its JSON answers into plain structs.
 * The typed calls build an address and, where needed, a TCorpoJson body, pass them to objeto and
 * hand the result to one of the JSONTo mappers. The calls ending in JSON skip the mappers and
 * return the raw object, or nothing. Both ways go through Enviar, which reads BaseURL, the token,
 * the time limit and the CA path at each call, so these must be set beforehand. Enviar blocks its
 * caller in a local event loop and throws ErroSuperTEF when no HTTP answer came.
 */
#include "payment/cardservice/DTSuperTEF.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

namespace cardservice {

// Turns a value of whatever JSON type into text, so the integer and decimal readers built on it
// accept a number sent as 12 or as "12".
QString GetJSONStringValue(const QJsonObject &o, const QString &chave)
{
    const QJsonValue v = o.value(chave);
    if (v.isUndefined() || v.isNull())
        return {};
    if (v.isString())
        return v.toString();
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (v.isDouble()) {
        const double d = v.toDouble();
        // A whole number is printed through qint64 so that it has no decimals or exponent: 12.0
        // gives "12", which GetJSONIntValue can then convert.
        if (d == double(qint64(d)))
            return QString::number(qint64(d));
        // With 17 significant digits the text reads back as the same double; 0.5 gives "0.5" and
        // 0.1 gives "0.10000000000000001".
        return QString::number(d, 'g', 17);
    }
    // Objects and arrays are kept as compact JSON text, so a structured value where plain text was
    // expected still reaches the caller.
    return QString::fromUtf8(v.isObject() ? QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact)
                                          : QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
}

// Works on the text form, so 4, "4" and " 4 " all give 4. A fraction such as 2.5, a word or a
// number beyond the range of int fails the conversion and gives 0, which the caller cannot tell
// from an absent key.
int GetJSONIntValue(const QJsonObject &o, const QString &chave)
{
    bool ok = false;
    const int n = GetJSONStringValue(o, chave).trimmed().toInt(&ok);
    return ok ? n : 0;
}

// Only a JSON true or the text "true" in any letter case counts as true. The number 1 and the text
// "1" give false.
bool GetJSONBoolValue(const QJsonObject &o, const QString &chave)
{
    const QJsonValue v = o.value(chave);
    if (v.isBool())
        return v.toBool();
    return v.isString() && v.toString().compare(QStringLiteral("TRUE"), Qt::CaseInsensitive) == 0;
}

// Accepts a number or numeric text. Text that Decimal cannot parse ends as the default Decimal, so
// one bad amount does not stop the mapping of the whole answer.
db::Decimal GetJSONDecimalValue(const QJsonObject &o, const QString &chave)
{
    const QString t = GetJSONStringValue(o, chave).trimmed();
    if (t.isEmpty())
        return db::Decimal();
    try {
        return db::Decimal::fromString(t);
    } catch (...) {
        return db::Decimal();
    }
}

// Dates stay as the text the service sent; nothing is parsed here. An empty object gives a record
// with Id 0 and empty texts.
TCliente JSONToCliente(const QJsonObject &o)
{
    TCliente c;
    c.Status = GetJSONBoolValue(o, "status");
    c.Ativo = GetJSONIntValue(o, "ativo");
    c.CNPJ_CPF = GetJSONStringValue(o, "cnpj_cpf");
    c.NomeEmpresa = GetJSONStringValue(o, "nome_empresa");
    c.Contato = GetJSONStringValue(o, "contato");
    c.LimitePOS = GetJSONIntValue(o, "limite_pos");
    c.SitefEmpresa = GetJSONStringValue(o, "sitef_empresa");
    c.SitefCNPJ_CPF = GetJSONStringValue(o, "sitef_cnpj_cpf");
    c.SitefBanco = GetJSONStringValue(o, "sitef_banco");
    c.Chave = GetJSONStringValue(o, "chave");
    c.SofthouseId = GetJSONIntValue(o, "softhouse_id");
    c.UpdatedAt = GetJSONStringValue(o, "updated_at");
    c.CreatedAt = GetJSONStringValue(o, "created_at");
    c.Id = GetJSONIntValue(o, "id");
    return c;
}

TPOS JSONToPOS(const QJsonObject &o)
{
    TPOS p;
    p.Status = GetJSONIntValue(o, "status");
    p.Banco = GetJSONStringValue(o, "banco");
    p.Chave = GetJSONStringValue(o, "chave");
    p.ClienteId = GetJSONIntValue(o, "cliente_id");
    p.CreatedAt = GetJSONStringValue(o, "created_at");
    p.UpdatedAt = GetJSONStringValue(o, "updated_at");
    p.DateAtivacao = GetJSONStringValue(o, "date_ativacao");
    p.DeletedAt = GetJSONStringValue(o, "deleted_at");
    p.Id = GetJSONIntValue(o, "id");
    p.Nome = GetJSONStringValue(o, "nome");
    return p;
}

TPagamento JSONToPagamento(const QJsonObject &o)
{
    TPagamento p;
    p.PaymentUniqueid = GetJSONIntValue(o, "payment_uniqueid");
    p.CreatedAt = GetJSONStringValue(o, "created_at");
    p.PaymentStatus = GetJSONIntValue(o, "payment_status");
    p.PaymentMessage = GetJSONStringValue(o, "payment_message");
    // The nested blocks are read only when they really are objects. With payment_order or
    // payment_data absent or null, the member keeps its defaults, so callers can read
    // PaymentOrder.Amount or PaymentData.NSU without testing for presence.
    if (o.value("payment_order").isObject()) {
        const QJsonObject x = o.value("payment_order").toObject();
        p.PaymentOrder.PosId = GetJSONIntValue(x, "pos_id");
        p.PaymentOrder.InstallmentType = GetJSONIntValue(x, "installment_type");
        // Kept as text, the form CriarPagamento also sends; a number 2 in the answer becomes "2".
        p.PaymentOrder.TransactionType = GetJSONStringValue(x, "transaction_type");
        p.PaymentOrder.InstallmentCount = GetJSONIntValue(x, "installment_count");
        p.PaymentOrder.Amount = GetJSONDecimalValue(x, "amount");
        p.PaymentOrder.OrderId = GetJSONStringValue(x, "order_id");
        p.PaymentOrder.Description = GetJSONStringValue(x, "description");
    }
    if (o.value("payment_data").isObject()) {
        const QJsonObject x = o.value("payment_data").toObject();
        p.PaymentData.PosId = GetJSONIntValue(x, "pos_id");
        p.PaymentData.IdPayment = GetJSONStringValue(x, "id_payment");
        p.PaymentData.CardholderName = GetJSONStringValue(x, "cardholder_name");
        p.PaymentData.Brand = GetJSONStringValue(x, "brand");
        p.PaymentData.NSU = GetJSONStringValue(x, "nsu");
        p.PaymentData.AuthorizationCode = GetJSONStringValue(x, "authorization_code");
        p.PaymentData.AuthorizationDateTime = GetJSONStringValue(x, "authorization_date_time");
        p.PaymentData.AcquirerBanco = GetJSONStringValue(x, "acquirer_banco");
        p.PaymentData.AcquirerCNPJ = GetJSONStringValue(x, "acquirer_cnpj");
    }
    return p;
}

// Shared by the three list mappers: copies the paging counters and runs `mapa` over each element
// of "data". It maps just the page it was given, so a caller wanting the rest must ask for further
// pages, using CurrentPage and LastPage.
template <class T, class F>
static TLista<T> lista(const QJsonObject &o, F mapa)
{
    TLista<T> l;
    l.Total = GetJSONIntValue(o, "total");
    l.PerPage = GetJSONIntValue(o, "per_page");
    l.CurrentPage = GetJSONIntValue(o, "current_page");
    l.LastPage = GetJSONIntValue(o, "last_page");
    l.To = GetJSONIntValue(o, "to");
    // A missing "data", or one that is not an array, becomes an empty array and leaves Data empty.
    // An element that is not an object still adds a record, with default values.
    for (const QJsonValue &v : o.value("data").toArray())
        l.Data.push_back(mapa(v.toObject()));
    return l;
}

TListaClientes JSONToListaClientes(const QJsonObject &o) { return lista<TCliente>(o, JSONToCliente); }
TListaPOS JSONToListaPOS(const QJsonObject &o) { return lista<TPOS>(o, JSONToPOS); }
TListaPagamentos JSONToListaPagamentos(const QJsonObject &o) { return lista<TPagamento>(o, JSONToPagamento); }

// The encoded bytes are plain ASCII, so Latin-1 loses nothing. A slash is encoded too, which keeps
// a key inside its path segment: "a/b c" becomes "a%2Fb%20c".
QString URLEncode(const QString &s)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(s));
}

// One index runs through two loops: the first stops at the first character outside the token set,
// the second requires everything from there on to be "=". So "ab==" passes, while "a=b", a space
// or a line break fails.
bool TokenValido(const QString &token)
{
    if (token.isEmpty())
        return false;
    qsizetype i = 0;
    for (; i < token.size(); ++i) {
        const QChar c = token.at(i);
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-'
                        || c == u'.' || c == u'_' || c == u'~' || c == u'+' || c == u'/';
        if (!ok)
            break;
    }
    for (; i < token.size(); ++i)
        if (token.at(i) != u'=')
            return false;
    return true;
}

static QByteArray escapaJson(const QString &s)
{
    QByteArray r = "\"";
    for (QChar c : s) {
        const ushort u = c.unicode();
        if (u == '"')
            r += "\\\"";
        else if (u == '\\')
            r += "\\\\";
        else if (u < 32 || u > 127)
            r += QStringLiteral("\\u%1").arg(u, 4, 16, QChar(u'0')).toLatin1();
        else
            r += char(u);
    }
    return r + '"';
}

// Written by hand because a QJsonObject would sort the keys and hold amounts as doubles.
QByteArray TCorpoJson::texto() const
{
    QByteArray r = "{";
    bool primeiro = true;
    for (const auto &[chave, v] : campos_) {
        if (!primeiro)
            r += ',';
        primeiro = false;
        r += escapaJson(chave) + ':';
        // numero() puts the key in both lists: campos_ keeps its position with a null value and
        // numeros_ holds the digits. This lookup must therefore come before the null test, or each
        // amount would go out as null.
        auto n = std::find_if(numeros_.begin(), numeros_.end(), [&](const auto &x) { return x.first == chave; });
        // The decimal's own text is written unquoted, without passing through a double. Other
        // numbers are cut to whole ones further down, so a value with decimals has to be added
        // with numero(), not add().
        if (n != numeros_.end())
            r += n->second.toLatin1();
        else if (v.isNull() || v.isUndefined())
            r += "null";
        else if (v.isBool())
            r += v.toBool() ? "true" : "false";
        else if (v.isDouble())
            r += QByteArray::number(qint64(v.toDouble()));
        else
            r += escapaJson(v.toString());
    }
    return r + '}';
}

// Gives nothing for an empty body, broken JSON or an array, so a caller can tell "no object" from
// an empty {}. Status plays no part here and has to be read separately.
std::optional<QJsonObject> TRespostaHttp::Objeto() const
{
    QJsonParseError e;
    const QJsonDocument d = QJsonDocument::fromJson(Corpo, &e);
    if (e.error != QJsonParseError::NoError || !d.isObject())
        return std::nullopt;
    return d.object();
}

// Address and token are checked before any connection is made. An HTTP error such as 404 is not an
// exception: it returns normally, with its code in Status and its body in Corpo.
TRespostaHttp TDTSuperTEF::Enviar(const QByteArray &metodo, const QString &recurso, const QByteArray &corpo,
                                  const QList<std::pair<QByteArray, QByteArray>> &cabecalhos) const
{
    const QUrl base(BaseURL.trimmed());
    // The scheme test keeps the bearer token from travelling unencrypted.
    if (!base.isValid() || base.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) != 0 || base.host().isEmpty())
        throw ErroSuperTEF("A URL da API TEF deve ser um endereco https");
    // The token becomes part of a header line, where a line break or other stray character would
    // corrupt the request. An empty token is refused here as well.
    if (!TokenValido(token_))
        throw ErroSuperTEF("O token da API TEF tem caracteres invalidos");
    QString b = BaseURL.trimmed();
    // Trailing slashes are dropped and exactly one is put back, so bases ending in "api", "api/"
    // and "api//" all lead to "api/pos".
    while (b.endsWith(u'/'))
        b.chop(1);
    b += u'/';
    // StrictMode rejects bad encoding instead of repairing it, which is why `recurso` must arrive
    // percent-encoded.
    const QUrl url(b + recurso, QUrl::StrictMode);
    if (!url.isValid())
        throw ErroSuperTEF("Endereco invalido para a API TEF");
    QNetworkRequest req(url);
    // Qt applies this limit to time without any bytes moving, so a slow but steady transfer can
    // last longer than TempoLimiteMs.
    req.setTransferTimeout(TempoLimiteMs);
    req.setRawHeader("Authorization", "Bearer " + token_.toLatin1());
    // Set after Authorization, and setRawHeader replaces an earlier value, so a header of the same
    // name given by the caller wins.
    for (const auto &[k, v] : cabecalhos)
        req.setRawHeader(k, v);
    if (!corpo.isEmpty() && !req.hasRawHeader("Content-Type"))
        req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // The extra certificates are added to the default configuration, not put in its place, so
    // servers signed by the system's CAs are still accepted.
    if (!CadeiaCertificados.isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(QSslCertificate::fromPath(CadeiaCertificados));
        req.setSslConfiguration(ssl);
    }
    // The manager is local and owns the reply, so status, body and error text must be copied out
    // before the function returns.
    QNetworkAccessManager nam;
    QNetworkReply *r = nam.sendCustomRequest(req, metodo, corpo);
    QEventLoop laco;
    // `finished` arrives through the event loop, so connecting before exec() cannot miss it. While
    // the loop runs, timers and window events are handled too, and code of the caller's program
    // may run before this call returns.
    QObject::connect(r, &QNetworkReply::finished, &laco, &QEventLoop::quit);
    laco.exec();
    TRespostaHttp resp;
    // Stays 0 when no HTTP status line was received.
    resp.Status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    resp.TextoStatus = r->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    resp.Corpo = r->readAll();
    const auto erro = r->error();
    const QString texto = r->errorString();
    r->deleteLater();
    // Qt also reports 4xx and 5xx answers as errors, so the status test is what limits the
    // exception to failures without an answer: no connection, TLS refused, time-out.
    if (resp.Status == 0 && erro != QNetworkReply::NoError)
        throw ErroSuperTEF(QStringLiteral("Falha de comunicacao com o SuperTEF: %1").arg(texto).toStdString());
    return resp;
}

// The typed calls' way to Enviar. An empty or unreadable body gives an empty object, which the
// mappers turn into a record of defaults, while valid JSON of another kind, such as an array,
// throws.
QJsonObject TDTSuperTEF::objeto(const QByteArray &metodo, const QString &recurso, const QByteArray &corpo)
{
    const TRespostaHttp r = Enviar(metodo, recurso, corpo);
    QJsonParseError e;
    const QJsonDocument d = QJsonDocument::fromJson(r.Corpo, &e);
    if (r.Corpo.trimmed().isEmpty() || e.error != QJsonParseError::NoError)
        return {};   // empty or not JSON: default values
    if (!d.isObject())
        throw ErroSuperTEF("Resposta do SuperTEF nao e um objeto JSON");
    return d.object();
}

static QString id(int n)
{
    return QString::number(n);
}

TCliente TDTSuperTEF::CriarCliente(int Ativo, const QString &CNPJ_CPF, const QString &NomeEmpresa, const QString &Contato,
                                   int LimitePOS, const QString &SitefEmpresa, const QString &SitefCNPJ_CPF,
                                   const QString &SitefBanco)
{
    TCorpoJson c;
    // The fields are sent in this order, and an empty text goes out as "" instead of being left
    // out.
    c.add("ativo", Ativo).add("cnpj_cpf", CNPJ_CPF).add("nome_empresa", NomeEmpresa).add("contato", Contato)
        .add("limite_pos", LimitePOS).add("sitef_empresa", SitefEmpresa).add("sitef_cnpj_cpf", SitefCNPJ_CPF)
        .add("sitef_banco", SitefBanco);
    return JSONToCliente(objeto("POST", QStringLiteral("clientes"), c.texto()));
}

// Sends the whole record, not just the changes, so the caller must also pass the current values of
// the fields it means to keep.
TCliente TDTSuperTEF::AtualizarCliente(const QString &Chave, int Ativo, const QString &CNPJ_CPF, const QString &NomeEmpresa,
                                       const QString &Contato, int LimitePOS, const QString &SitefEmpresa,
                                       const QString &SitefCNPJ_CPF, const QString &SitefBanco)
{
    TCorpoJson c;
    c.add("ativo", Ativo).add("cnpj_cpf", CNPJ_CPF).add("nome_empresa", NomeEmpresa).add("contato", Contato)
        .add("limite_pos", LimitePOS).add("sitef_empresa", SitefEmpresa).add("sitef_cnpj_cpf", SitefCNPJ_CPF)
        .add("sitef_banco", SitefBanco);
    return JSONToCliente(objeto("PUT", QStringLiteral("clientes/") + URLEncode(Chave), c.texto()));
}

TListaClientes TDTSuperTEF::ListarClientes() { return JSONToListaClientes(objeto("GET", QStringLiteral("clientes"))); }
TCliente TDTSuperTEF::DetalharCliente(const QString &Chave)
{
    return JSONToCliente(objeto("GET", QStringLiteral("clientes/") + URLEncode(Chave)));
}
TListaPOS TDTSuperTEF::ListarPOS(const QString &ClienteChave)
{
    return JSONToListaPOS(objeto("GET", QStringLiteral("pos?cliente_chave=") + URLEncode(ClienteChave)));
}
TPOS TDTSuperTEF::DetalharPOS(int APOSId) { return JSONToPOS(objeto("GET", QStringLiteral("pos/") + id(APOSId))); }
TPOS TDTSuperTEF::CriarPOS(const QString &ClienteChave, const QString &Nome)
{
    TCorpoJson c;
    c.add("cliente_chave", ClienteChave).add("status", 1).add("nome", Nome);
    return JSONToPOS(objeto("POST", QStringLiteral("pos"), c.texto()));
}
// The status is sent as 1 here just as on creation, so this call cannot be used to deactivate a
// terminal.
TPOS TDTSuperTEF::AtualizarPOS(int APOSId, const QString &ClienteChave, const QString &Nome)
{
    TCorpoJson c;
    c.add("cliente_chave", ClienteChave).add("status", 1).add("nome", Nome);
    return JSONToPOS(objeto("PUT", QStringLiteral("pos/") + id(APOSId), c.texto()));
}
TExcluirPOSResponse TDTSuperTEF::ExcluirPOS(int APOSId, const QString &ClienteChave)
{
    TCorpoJson c;
    c.add("cliente_chave", ClienteChave);
    // Message is empty when the answer has no "message" or no JSON body.
    return {GetJSONStringValue(objeto("DELETE", QStringLiteral("pos/") + id(APOSId), c.texto()), "message")};
}
TPagamento TDTSuperTEF::CriarPagamento(const QString &ClienteChave, int POSId, const QString &TransactionType,
                                       int InstallmentCount, int InstallmentType, const db::Decimal &Amount,
                                       const QString &OrderID, const QString &Description)
{
    TCorpoJson c;
    // A POSId of 0 means no terminal was given and is sent as null, not as the number 0.
    c.add("cliente_chave", ClienteChave).add("pos_id", POSId == 0 ? QJsonValue() : QJsonValue(POSId))
        .add("transaction_type", TransactionType).add("installment_count", InstallmentCount)
        .add("installment_type", InstallmentType).numero("amount", Amount).add("order_id", OrderID)
        .add("description", Description);
    return JSONToPagamento(objeto("POST", QStringLiteral("pagamentos"), c.texto()));
}

// An empty key, empty order or invalid date drops its parameter, while pos_id and page stay in
// with an empty value when 0. Key "K1", POS 0, no order, page 2 and no dates give
// "pagamentos?cliente_chave=K1&pos_id=&page=2".
QString TDTSuperTEF::QueryPagamentos(const QString &aClienteChave, int aPOSId, const QString &aOrderID, int aPage,
                                     const QDate &aDataInicial, const QDate &aDataFinal)
{
    QString q;
    if (!aClienteChave.isEmpty())
        q += QStringLiteral("cliente_chave=") + URLEncode(aClienteChave) + u'&';
    q += QStringLiteral("pos_id=") + (aPOSId == 0 ? QString() : id(aPOSId)) + u'&';
    if (!aOrderID.isEmpty())
        q += QStringLiteral("order_id=") + URLEncode(aOrderID) + u'&';
    q += QStringLiteral("page=") + (aPage == 0 ? QString() : id(aPage)) + u'&';
    if (aDataInicial.isValid())
        q += QStringLiteral("data_inicial=") + aDataInicial.toString(QStringLiteral("yyyy-MM-dd")) + u'&';
    if (aDataFinal.isValid())
        q += QStringLiteral("data_final=") + aDataFinal.toString(QStringLiteral("yyyy-MM-dd")) + u'&';
    // Every part ends in "&", and pos_id and page are added in every case, so there is one to
    // remove.
    q.chop(1);
    return QStringLiteral("pagamentos?") + q;
}

TListaPagamentos TDTSuperTEF::ListarPagamentos(const QString &aClienteChave, int aPOSId, const QString &aOrderID, int aPage,
                                               const QDate &aDataInicial, const QDate &aDataFinal)
{
    return JSONToListaPagamentos(
        objeto("GET", QueryPagamentos(aClienteChave, aPOSId, aOrderID, aPage, aDataInicial, aDataFinal)));
}
TPagamento TDTSuperTEF::DetalharPagamento(int UniqueId)
{
    return JSONToPagamento(objeto("GET", QStringLiteral("pagamentos/by-uniqueid/") + id(UniqueId)));
}
TRejeitarPagamentoResponse TDTSuperTEF::RejeitarPagamento(int UniqueId)
{
    const QJsonObject o = objeto("PUT", QStringLiteral("pagamentos/cancelar/") + id(UniqueId));
    // Without a "data" object the payment is mapped from an empty one and comes back with
    // PaymentUniqueid 0.
    return {GetJSONBoolValue(o, "status"), GetJSONStringValue(o, "message"), JSONToPagamento(o.value("data").toObject())};
}

// Unlike DetalharCliente, an answer that is not an object gives nothing instead of a record of
// defaults. Transport failures still throw.
std::optional<QJsonObject> TDTSuperTEF::DetalharClienteJSON(const QString &Chave)
{
    return Enviar("GET", QStringLiteral("clientes/") + URLEncode(Chave)).Objeto();
}
std::optional<QJsonObject> TDTSuperTEF::ListarPOSJSON(const QString &ClienteChave)
{
    return Enviar("GET", QStringLiteral("pos?cliente_chave=") + URLEncode(ClienteChave)).Objeto();
}
std::optional<QJsonObject> TDTSuperTEF::DetalharPagamentoJSON(int UniqueId)
{
    return Enviar("GET", QStringLiteral("pagamentos/by-uniqueid/") + id(UniqueId)).Objeto();
}

} // namespace cardservice
