/*
 * Plays the bank's side of registering and querying a title. A request goes through atender in a
 * fixed order: TLS, parsing, the token route or the token check, the next scripted action, then
 * the branch for a query, a refusal, a write-off or a registration. A registration builds its
 * answer in the institution's JSON and keeps it in gravados_, where a later query finds it by the
 * number the client sent. One mutex guards script, log, tokens and records, and it is released
 * before a stall. A test sets roteiro and atrasoMs before the requests they are meant for.
 */
#include "FakeBanco.h"

#include "CertificadosTeste.h"
#include "platform/boleto/Bancos.h"
#include "platform/boleto/CodigoBarras.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <QUuid>
#include <thread>

namespace fakes {

namespace {

// Reads Latin-1, so the literals passed here stay plain ASCII; an accent in UTF-8 would come out
// as two characters.
QString S(const char *t) { return QString::fromLatin1(t); }

// The length is taken from the serialised bytes, not from characters, so accented text still gets
// a correct Content-Length.
QByteArray resposta(int status, const QJsonObject &o)
{
    const QByteArray corpo = QJsonDocument(o).toJson(QJsonDocument::Compact);
    const char *texto = status == 200 ? "OK" : status == 201 ? "Created" : status == 401 ? "Unauthorized"
                      : status == 500 ? "Internal Server Error" : "Bad Request";
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + texto + "\r\nContent-Type: application/json\r\nContent-Length: "
        + QByteArray::number(corpo.size()) + "\r\nConnection: close\r\n\r\n" + corpo;
}

// The first value under any of the keys, searched through nested objects and arrays.
QJsonValue busca(const QJsonValue &v, const QStringList &chaves)
{
    // An object's own keys are tried first, in the order of the list, and only then its children,
    // depth first. A shallow match therefore beats a preferred key deeper down: with valorOriginal
    // listed before valor, {"valor":"1","x":{"valorOriginal":"2"}} gives "1". A key holding null
    // also ends the search, since only Undefined means not found.
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        for (const QString &k : chaves)
            if (o.contains(k))
                return o.value(k);
        for (auto it = o.begin(); it != o.end(); ++it)
            if (const QJsonValue r = busca(it.value(), chaves); !r.isUndefined())
                return r;
    } else if (v.isArray()) {
        for (const auto &x : v.toArray())
            if (const QJsonValue r = busca(x, chaves); !r.isUndefined())
                return r;
    }
    return QJsonValue(QJsonValue::Undefined);
}

// The key a title is recorded and asked under: digits without leading zeros (other text as is).
QString chave(QString k)
{
    // "000123" and "123.0" both become "123", and "0000" becomes "0" because the last digit is
    // kept. Registration and query must both pass through here, or a title sent with padding would
    // not be found without it.
    k = k.trimmed();
    if (k.endsWith(QStringLiteral(".0")))
        k.chop(2);
    bool digitos = !k.isEmpty();
    for (QChar c : k)
        digitos = digitos && c.isDigit();
    if (digitos)
        while (k.size() > 1 && k.startsWith(u'0'))
            k.remove(0, 1);
    return k;
}

// An id that InstituicaoPorId does not know falls back to 341, so a bar code can still be built.
int numeroBanco(const QString &inst)
{
    const auto *i = boleto::InstituicaoPorId(inst);
    return i ? i->numero : 341;
}

} // namespace

FakeBanco::FakeBanco(QString instituicao)
    : servidor_(certificadosTeste().servidorPem, certificadosTeste().servidorChave, certificadosTeste().caPem, true),
      inst_(std::move(instituicao))
{
    // Started in the body, not in the initialiser list: servidor_ is the first member, and atender
    // uses the mutex and containers constructed after it.
    servidor_.inicia([this](Conexao &c) { atender(c); }, true);
}

// Members are destroyed in reverse order, servidor_ last, so the server is stopped here while the
// state atender uses still exists.
FakeBanco::~FakeBanco() { servidor_.para(); }

QString FakeBanco::base() const { return QStringLiteral("https://127.0.0.1:%1/cobranca/v2").arg(servidor_.porta()); }
QString FakeBanco::urlToken() const { return QStringLiteral("https://127.0.0.1:%1/oauth/token").arg(servidor_.porta()); }

void FakeBanco::escreverEnderecos(const QString &pasta) const
{
    QSettings s(QDir(pasta).filePath(QStringLiteral("EnderecosBoleto.ini")), QSettings::IniFormat);
    s.beginGroup(inst_);
    for (const QString &amb : {S("Producao"), S("Homologacao")}) {
        s.setValue(amb + S("/Base"), base());
        s.setValue(amb + S("/Token"), urlToken());
    }
    s.setValue(S("CAConfiavel"), certificadosTeste().caPem);
    s.endGroup();
    // Writes the file out before returning, so the code under test can read it at once.
    s.sync();
}

// Replaces what is left of an earlier script; it does not append to it.
void FakeBanco::roteiro(QVector<Acao> acoes)
{
    std::lock_guard l(m_);
    roteiro_ = std::move(acoes);
}

void FakeBanco::atrasoMs(int ms)
{
    std::lock_guard l(m_);
    atraso_ = ms;
}

QVector<FakeBanco::Pedido> FakeBanco::pedidos() const
{
    std::lock_guard l(m_);
    return pedidos_;
}

int FakeBanco::registrosRecebidos() const
{
    std::lock_guard l(m_);
    // Counts attempts, whatever the scripted outcome: a refused POST or one answered with 500 is
    // included.
    return int(std::count_if(pedidos_.begin(), pedidos_.end(), [](const Pedido &p) {
        return p.metodo == u"POST" && !p.caminho.contains(S("/baix")) && !p.caminho.contains(S("/cancelar"));
    }));
}

int FakeBanco::titulosGravados() const
{
    std::lock_guard l(m_);
    // Counts distinct numbers, not requests: registering "0123" and then "123" leaves one title.
    return int(gravados_.size());
}

int FakeBanco::tokensEmitidos() const
{
    std::lock_guard l(m_);
    return int(tokens_.size());
}

void FakeBanco::atender(Conexao &c)
{
    if (!c.iniciaTls())
        return;
    const PedidoHttp pedido = lePedidoHttp(c);
    if (!pedido.valido)
        return;
    const QByteArray &metodo = pedido.metodo, &autorizacao = pedido.autorizacao, &corpo = pedido.corpo;
    const QUrl url(QString::fromLatin1(pedido.alvo));
    Acao acao = Acao::Confirmar;
    int atraso = 0, numero = 0;
    {
        std::lock_guard l(m_);
        if (url.path() == u"/oauth/token") {
            // Basic credentials are the Base64 of id, colon and secret. The grant is looked for
            // anywhere in the body, so the order of the form fields does not matter.
            const QByteArray esperado = "Basic " + (clientId() + u':' + clientSecret()).toUtf8().toBase64();
            if (metodo != "POST" || autorizacao != esperado || !corpo.contains("grant_type=client_credentials")) {
                c.escreve(resposta(401, {{S("error"), S("invalid_client")}, {S("error_description"), S("Credenciais invalidas")}}));
                return;
            }
            const QString t = QUuid::createUuid().toString(QUuid::WithoutBraces);
            // Kept for the life of the object. The expires_in of 3600 is only announced; the check
            // below looks for membership alone.
            tokens_ << t;
            c.escreve(resposta(200, {{S("access_token"), t}, {S("token_type"), S("Bearer")}, {S("expires_in"), 3600}}));
            return;
        }
        if (!autorizacao.startsWith("Bearer ") || !tokens_.contains(QString::fromLatin1(autorizacao.mid(7)))) {
            c.escreve(resposta(401, {{S("error"), S("invalid_token")}}));
            return;
        }
        // Reached only with a known token, so token requests and 401 answers neither enter the log
        // nor use up a scripted action.
        pedidos_ << Pedido{QString::fromLatin1(metodo), url.path(), QString::fromUtf8(corpo)};
        // One action is taken per request, queries included, so a script must have an entry for a
        // GET made between two registrations.
        if (!roteiro_.isEmpty())
            acao = roteiro_.takeFirst();
        // Copied under the lock so that the sleeps below run without it, and other connections and
        // the test's own calls are not held up.
        atraso = atraso_;
        numero = ++numero_;
    }
    if (acao == Acao::Atrasar) {
        // Nothing is recorded or written: a later query for this title gets 404, unlike after
        // GravarEAtrasar.
        std::this_thread::sleep_for(std::chrono::milliseconds(atraso));
        return;
    }
    if (metodo == "GET") {
        // a query by "nosso número": the last segment of the path or the query's number
        const QUrlQuery consulta(url);
        // The last path segment is the default and a query item overrides it. A path ending in
        // /0000000012 asks for "12" once chave has run.
        QString k = url.path().section(u'/', -1);
        for (const char *item : {"nosso_numero", "nossoNumero", "seuNumero"})
            if (consulta.hasQueryItem(S(item)))
                k = consulta.queryItemValue(S(item), QUrl::FullyDecoded);
        if (acao == Acao::Erro500 || acao == Acao::GravarE500) {
            c.escreve(resposta(500, {{S("mensagem"), S("Erro interno")}}));
            return;
        }
        if (acao == Acao::GravarELixo) {
            // The length matches the 9 bytes of the body, so the HTTP exchange is complete and the
            // client fails only when it parses the JSON.
            c.escreve("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 9\r\nConnection: close\r\n\r\n<html>?!<");
            return;
        }
        QByteArray gravado;
        {
            std::lock_guard l(m_);
            gravado = gravados_.value(chave(k));
        }
        // A stored answer is a serialised object and at least "{}", so empty can only mean the
        // title is unknown.
        if (gravado.isEmpty()) {
            c.escreve(resposta(404, {{S("mensagem"), S("Boleto nao encontrado")}}));
            return;
        }
        c.escreve("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(gravado.size())
                  + "\r\nConnection: close\r\n\r\n" + gravado);
        return;
    }
    if (acao == Acao::Erro500) {
        c.escreve(resposta(500, {{S("mensagem"), S("Erro interno")}}));
        return;
    }
    if (acao == Acao::Recusar) {
        // The same rejection is put under the field names of each institution. The Sicoob and
        // Sicredi shapes carry no field name, only code and message.
        const QString cod = S("4001"), msg = S("Pagador com CPF/CNPJ invalido"), campo = S("pagador.documento");
        QJsonObject o;
        if (inst_ == u"cobBancoDoBrasilAPI")
            o = {{S("erros"), QJsonArray{QJsonObject{{S("codigo"), cod}, {S("mensagem"), msg}, {S("ocorrencia"), campo}}}}};
        else if (inst_ == u"cobItau")
            o = {{S("codigo"), cod}, {S("mensagem"), S("Campos invalidos")},
                 {S("campos"), QJsonArray{QJsonObject{{S("campo"), campo}, {S("mensagem"), msg}}}}};
        else if (inst_ == u"cobBancoob" || inst_ == u"cobBancoSicoob")
            o = {{S("mensagens"), QJsonArray{QJsonObject{{S("codigo"), cod}, {S("mensagem"), msg}}}}};
        else if (inst_ == u"cobSicred")
            o = {{S("code"), cod}, {S("message"), msg}};
        else
            o = {{S("title"), cod}, {S("detail"), msg}, {S("violacoes"), QJsonArray{QJsonObject{{S("razao"), msg}, {S("propriedade"), campo}}}}};
        c.escreve(resposta(400, o));
        return;
    }
    // Write-offs and cancellations are recognised by their path and answered with an empty object.
    // They leave gravados_ as it is, so the title can still be queried and counted.
    const bool registro = !url.path().contains(S("/baix")) && !url.path().contains(S("/cancelar"));
    if (!registro) {
        c.escreve(resposta(200, {}));
        return;
    }
    // a title as the bank registers it: its number and a line whose digits check
    const QJsonValue entrada = QJsonDocument::fromJson(corpo).object();
    const QString venc = busca(entrada, {S("dataVencimento"), S("data_vencimento")}).toString();
    // Accepts both 2025-03-10 and 10.03.2025, whichever the institution's request uses.
    QDate data = QDate::fromString(venc, Qt::ISODate);
    if (!data.isValid())
        data = QDate::fromString(venc, S("dd.MM.yyyy"));
    const QString valor = busca(entrada, {S("valorOriginal"), S("valor_titulo"), S("valor"), S("valorNominal")}).toString();
    // The request counter padded to ten digits, so the seventh request gives "0000000007". Queries
    // advance it too, so numbers may skip between registrations. With the fifteen zeros in front
    // it fills the 25 digits of the bar code's free field.
    const QString nn = QStringLiteral("%1").arg(numero, 10, 10, QLatin1Char('0'));
    const QString codigo = boleto::MontaCodigoBarras(numeroBanco(inst_), data,
                                                     db::Decimal::parse(valor).value_or(db::Decimal()),
                                                     QStringLiteral("000000000000000") + nn);
    QString linha = boleto::LinhaDigitavel(codigo);
    if (acao == Acao::LinhaInvalida) {
        // the general check digit (position 33 of the bare line) changed
        QString d = boleto::SoDigitos(linha);
        // Adding one modulo 10 always gives a different digit: 4 becomes 5 and 9 becomes 0. Only
        // the line changes; codigo keeps its correct digit. The line is then sent as bare digits.
        d[32] = QChar(u'0' + (d[32].digitValue() + 1) % 10);
        linha = d;
    }
    const QString emv = S("00020101021226") + nn;
    // The same four values, nested and named as each institution's client expects them; the last
    // branch serves the remaining institutions.
    QJsonObject o;
    if (inst_ == u"cobBancoDoBrasilAPI")
        o = {{S("numero"), nn}, {S("linhaDigitavel"), linha}, {S("codigoBarraNumerico"), codigo},
             {S("qrCode"), QJsonObject{{S("emv"), emv}}}};
    else if (inst_ == u"cobItau")
        o = {{S("data"), QJsonObject{{S("dado_boleto"), QJsonObject{{S("dados_individuais_boleto"),
                                                                     QJsonArray{QJsonObject{{S("numero_nosso_numero"), nn},
                                                                                            {S("numero_linha_digitavel"), linha},
                                                                                            {S("codigo_barras"), codigo}}}}}},
                                     {S("dados_qrcode"), QJsonObject{{S("emv"), emv}}}}}};
    else if (inst_ == u"cobBancoob" || inst_ == u"cobBancoSicoob")
        o = {{S("resultado"), QJsonObject{{S("nossoNumero"), nn}, {S("linhaDigitavel"), linha}, {S("codigoBarras"), codigo},
                                          {S("qrCode"), emv}}}};
    else
        o = {{S("nossoNumero"), nn}, {S("linhaDigitavel"), linha}, {S("codigoBarras"), codigo}, {S("qrCode"), emv},
             {S("pixCopiaECola"), emv}};
    // the title as the bank keeps it, under the number it was sent with
    const QString k = chave(busca(entrada, {S("numeroTituloCliente"), S("numero_nosso_numero"), S("nossoNumero"), S("seuNumero")})
                                .toVariant()
                                .toString());
    {
        // Stored before the three Gravar actions are handled, so a query after a stall, a 500 or a
        // broken body finds the title. The key is the number the client sent, not the nn generated
        // here. A repeated number replaces the earlier answer, and a request without a number is
        // answered but not kept.
        std::lock_guard l(m_);
        if (!k.isEmpty())
            gravados_.insert(k, QJsonDocument(o).toJson(QJsonDocument::Compact));
    }
    if (acao == Acao::GravarEAtrasar) {
        std::this_thread::sleep_for(std::chrono::milliseconds(atraso));
        return;
    }
    if (acao == Acao::GravarE500) {
        c.escreve(resposta(500, {{S("mensagem"), S("Erro interno")}}));
        return;
    }
    if (acao == Acao::GravarELixo) {
        // Again a complete HTTP answer, 12 bytes long, whose JSON stops in the middle of a string.
        c.escreve("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 12\r\nConnection: close\r\n\r\n{\"numero\":\"0");
        return;
    }
    c.escreve(resposta(inst_ == u"cobItau" || inst_ == u"cobBancoDoBrasilAPI" ? 201 : 200, o));
}

} // namespace fakes
