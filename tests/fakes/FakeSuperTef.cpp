/*
 * Imitates a card payment service over HTTPS, with payments whose outcome the test scripts in
 * advance. Each connection carries one request: atende reads and records it, responde routes it by
 * method and path, and the reply closes the connection. A payment takes its script when it is
 * created, then moves from status 1 to 4 (paid) or 5 (refused or cancelled) as the client queries
 * or cancels it. The test's setters and counters and the request handling share this state under
 * m_.
 */
#include "FakeSuperTef.h"

#include "CertificadosTeste.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

namespace fakes {

// Header names are compared without regard to case and the first match wins. A missing header
// gives an empty value, the same as one sent empty.
QByteArray FakeSuperTef::Requisicao::cabecalho(const QByteArray &nome) const
{
    for (const auto &[k, v] : cabecalhos)
        if (k.compare(nome, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

// The server starts in the body, once the key and token that responde checks are set.
FakeSuperTef::FakeSuperTef(QString chaveCliente, QString token)
    : servidor_(certificadosTeste().servidorPem, certificadosTeste().servidorChave, certificadosTeste().caPem, false),
      chave_(std::move(chaveCliente)), token_(std::move(token))
{
    servidor_.inicia([this](Conexao &c) { atende(c); });
}

FakeSuperTef::~FakeSuperTef() { servidor_.para(); }

// The address ends in /api/, the prefix responde demands of every path.
QString FakeSuperTef::url() const { return QStringLiteral("https://127.0.0.1:%1/api/").arg(servidor_.porta()); }
QString FakeSuperTef::caPem() const { return certificadosTeste().caPem; }

// Replaces the scripts still waiting instead of adding to them. Each new payment takes one from
// the front, and once they run out payments get a default Roteiro.
void FakeSuperTef::proximosPagamentos(const std::vector<Roteiro> &r)
{
    std::lock_guard l(m_);
    roteiros_.assign(r.begin(), r.end());
}
// Affects one request, whatever it is. That request is recorded but does not reach responde, so a
// payment posted then is not created.
void FakeSuperTef::respostaNaoJsonNaProxima()
{
    std::lock_guard l(m_);
    naoJson_ = true;
}
void FakeSuperTef::defineTerminais(int n)
{
    std::lock_guard l(m_);
    terminais_ = n;
}
// Also acts on payments already paid, because detalhe decides on the card data at each reading.
// Nothing here turns it off again.
void FakeSuperTef::liberarDados()
{
    std::lock_guard l(m_);
    dadosLiberados_ = true;
}
// Makes the payment unknown to the service: later queries and cancellations get 404, and criados()
// goes down by one.
void FakeSuperTef::esquecer(int id)
{
    std::lock_guard l(m_);
    pagamentos_.remove(id);
}

// Sets the id of the next payment, from which the following ones count up. An id already in use
// would have its payment replaced.
void FakeSuperTef::definePrimeiroId(int id)
{
    std::lock_guard l(m_);
    proximoId_ = id;
}
int FakeSuperTef::criados() const
{
    std::lock_guard l(m_);
    return int(pagamentos_.size());
}
// Counts cancellation requests, including those refused and those for unknown ids.
int FakeSuperTef::cancelamentos() const
{
    std::lock_guard l(m_);
    return cancelamentos_;
}
// An unknown id reads a default Pagamento, without adding it to the map.
int FakeSuperTef::consultas(int id) const
{
    std::lock_guard l(m_);
    return pagamentos_.value(id).consultas;
}
int FakeSuperTef::status(int id) const
{
    std::lock_guard l(m_);
    return pagamentos_.value(id).status;
}
QList<FakeSuperTef::Requisicao> FakeSuperTef::requisicoes() const
{
    std::lock_guard l(m_);
    return requisicoes_;
}

void FakeSuperTef::atende(Conexao &c)
{
    if (!c.iniciaTls())
        return;
    Requisicao r;
    r.linha = c.leLinha();
    if (r.linha.isEmpty())
        return;
    // Splits a line such as GET /api/pos HTTP/1.1 into method and target; value() gives an empty
    // part if the line is short.
    const QList<QByteArray> partes = r.linha.trimmed().split(' ');
    r.metodo = partes.value(0);
    r.alvo = partes.value(1);
    qsizetype tamanho = 0;
    for (QByteArray h = c.leLinha(); !h.isEmpty() && h != "\r\n"; h = c.leLinha()) {
        const qsizetype p = h.indexOf(':');
        const QByteArray k = h.left(p).trimmed(), v = h.mid(p + 1).trimmed();
        r.cabecalhos.append({k, v});
        if (k.compare("Content-Length", Qt::CaseInsensitive) == 0)
            tamanho = v.toLongLong();
    }
    // The body is read by Content-Length alone; without that header it stays empty.
    if (tamanho > 0)
        r.corpo = c.le(tamanho);
    int status = 200;
    QByteArray corpo;
    {
        // The lock covers both the recording and responde, which takes none itself, and is
        // released before the network write.
        std::lock_guard l(m_);
        requisicoes_.append(r);
        if (naoJson_) {
            naoJson_ = false;
            // Still goes out with status 200 and a JSON content type, so the client can notice the
            // problem only by parsing the body.
            corpo = "<html>erro interno</html>";
        } else {
            corpo = responde(r, status);
        }
    }
    QByteArray resposta = "HTTP/1.1 " + QByteArray::number(status) + (status < 300 ? " OK" : " Erro") + "\r\n"
                          "Content-Type: application/json\r\nConnection: close\r\nContent-Length: "
                          + QByteArray::number(corpo.size()) + "\r\n\r\n" + corpo;
    c.escreve(resposta);
    c.fecha();
}

static QByteArray json(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}
// The message sits in a list inside a list, as in {"errors":[["text"]]}.
static QByteArray erro(const char *m)
{
    return json({{"errors", QJsonArray{QJsonArray{QString::fromLatin1(m)}}}});
}

// The order is rebuilt from the body the client posted, so the reply shows what was really sent. A
// field missing there is missing here too, since Qt does not insert undefined values.
QByteArray FakeSuperTef::detalhe(const Pagamento &p) const
{
    const QJsonObject pedido = QJsonDocument::fromJson(p.corpo).object();
    const char *msg = p.status == 4 ? "Pago" : p.status == 5 ? "Recusado" : "Solicitado";
    // Pads the milliseconds to six decimals: .123 is written as .123000Z.
    QJsonObject o{{"payment_uniqueid", p.id}, {"created_at", p.criadoEm.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz000Z"))},
                  {"payment_status", p.status},
                  {"payment_message", msg},
                  {"payment_order", QJsonObject{{"pos_id", pedido.value("pos_id")}, {"installment_type", pedido.value("installment_type")},
                                                {"transaction_type", pedido.value("transaction_type")},
                                                {"installment_count", pedido.value("installment_count")},
                                                {"amount", pedido.value("amount")}, {"order_id", pedido.value("order_id")},
                                                {"description", pedido.value("description")}}}};
    // A paid payment can lack its card data until liberarDados is called, which lets tests cover a
    // client that must ask again. The values derive from the id: payment 5 gets nsu 700005 and
    // authorisation AUT5.
    if (p.status == 4 && (!p.r.semDadosDoCartao || dadosLiberados_))
        o.insert("payment_data", QJsonObject{{"pos_id", pedido.value("pos_id")}, {"id_payment", QString::number(p.id)},
                                             {"cardholder_name", "MARIA DA SILVA"}, {"brand", "VISA"},
                                             {"nsu", QString::number(700000 + p.id)}, {"authorization_code", "AUT" + QString::number(p.id)},
                                             {"authorization_date_time", "2025-03-07T14:05:09Z"}, {"acquirer_banco", "STONE"},
                                             {"acquirer_cnpj", "16501555000157"}});
    return json(o);
}

// Must be called with m_ held. The token is checked before the path, so a wrong one gives 401 even
// on an unknown route. status comes in as 200 and is changed only for errors.
QByteArray FakeSuperTef::responde(const Requisicao &r, int &status)
{
    if (r.cabecalho("Authorization") != "Bearer " + token_.toLatin1()) {
        status = 401;
        return json({{"message", "Unauthenticated."}});
    }
    const QUrl u(QString::fromLatin1(r.alvo));
    QString caminho = u.path(QUrl::FullyDecoded);
    if (!caminho.startsWith(QStringLiteral("/api/"))) {
        status = 404;
        return erro("recurso desconhecido");
    }
    // Drops the 5 characters of /api/, so /api/pos?x=1 is matched as pos.
    caminho = caminho.mid(5);
    const QUrlQuery q(u.query(QUrl::FullyEncoded));
    if (r.metodo == "GET" && caminho.startsWith(QStringLiteral("clientes/"))) {
        if (caminho.mid(9) != chave_) {
            status = 404;
            return erro("Cliente nao encontrado");
        }
        return json({{"id", 1}, {"ativo", 1}, {"limite_pos", 3}, {"status", true}, {"chave", chave_},
                     {"cnpj_cpf", "12345678000190"}, {"nome_empresa", "MERCADO BOA VISTA"}, {"contato", "JOAO"},
                     {"created_at", "07/03/2025"}});
    }
    if (r.metodo == "GET" && caminho == u"pos") {
        QJsonArray data;
        // Terminals are numbered from 7 and named from 1: with terminais_ at 2 they are pos7, POS
        // CAIXA 1, and pos8, POS CAIXA 2.
        for (int i = 0; i < terminais_; ++i)
            data.append(QJsonObject{{"id", 7 + i}, {"status", 1}, {"cliente_id", 1}, {"chave", QStringLiteral("pos%1").arg(7 + i)},
                                    {"nome", QStringLiteral("POS CAIXA %1").arg(i + 1)}, {"created_at", "2025-03-07T14:05:09Z"}});
        return json({{"data", data}});
    }
    if (r.metodo == "POST" && caminho == u"pagamentos") {
        // Each POST creates a payment, even if it repeats an order_id. The reply is always status
        // 1; the script acts later, on a query or a cancellation.
        Pagamento p;
        p.id = proximoId_++;
        p.corpo = r.corpo;
        p.criadoEm = QDateTime::currentDateTimeUtc();
        if (!roteiros_.empty()) {
            p.r = roteiros_.front();
            roteiros_.pop_front();
        }
        pagamentos_.insert(p.id, p);
        return json({{"payment_uniqueid", p.id}, {"payment_status", 1}, {"payment_message", "Solicitado"}});
    }
    if (r.metodo == "GET" && caminho.startsWith(QStringLiteral("pagamentos/by-uniqueid/"))) {
        // Text that is not a number becomes id 0, which normally ends in the 404 below.
        const int id = caminho.section(u'/', -1).toInt();
        if (!pagamentos_.contains(id)) {
            status = 404;
            return erro("Pagamento nao encontrado");
        }
        Pagamento &p = pagamentos_[id];
        p.consultas++;
        // The query is counted first, so with pagaNaConsulta at 3 the first two answer 1 and the
        // third answers 4, or 5 if recusa is set. A pendente payment stays at 1, and a final
        // status is not changed here.
        if (p.status == 1 && !p.r.pendente && p.consultas >= p.r.pagaNaConsulta)
            p.status = p.r.recusa ? 5 : 4;
        return detalhe(p);
    }
    if (r.metodo == "PUT" && caminho.startsWith(QStringLiteral("pagamentos/cancelar/"))) {
        const int id = caminho.section(u'/', -1).toInt();
        cancelamentos_++;
        if (!pagamentos_.contains(id)) {
            status = 404;
            return erro("Pagamento nao encontrado");
        }
        Pagamento &p = pagamentos_[id];
        // Plays the case where the customer pays while the cancellation is on its way: the request
        // fails with 422, and the next query shows the payment as paid.
        if (p.r.pagaNoCancelamento) {
            p.status = 4;
            status = 422;
            return json({{"status", false}, {"message", "Pagamento ja realizado"}});
        }
        // A refused cancellation leaves the payment's status as it was.
        if (p.r.cancelamentoRecusado || p.status == 4) {
            status = 422;
            return json({{"status", false}, {"message", "Cancelamento recusado"}});
        }
        // Cancelled and refused payments share status 5, so detalhe describes both as Recusado.
        p.status = 5;
        return json({{"status", true}, {"message", "Pagamento cancelado"}});
    }
    if (r.metodo == "GET" && caminho == u"pagamentos") {
        QJsonArray data;
        // Listing does not count as a query, so it does not bring a payment closer to its scripted
        // outcome. Everything comes on a single page.
        for (const Pagamento &p : pagamentos_)
            data.append(QJsonDocument::fromJson(detalhe(p)).object());
        return json({{"last_page", 1}, {"current_page", 1}, {"data", data}});
    }
    status = 404;
    return erro("recurso desconhecido");
}

} // namespace fakes
