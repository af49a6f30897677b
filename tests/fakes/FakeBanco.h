#pragma once
// A bank's collection API on 127.0.0.1 over HTTPS: the handshake demands a client certificate
// of the test CA (CertificadosTeste), every resource a token from "/oauth/token" (client
// credentials "banco-teste" / "segredo-banco"). It answers in the JSON of the institution it
// plays (Banco do Brasil, Itaú, Sicoob, Sicredi or Inter). Tests script each request on a
// title, in order: confirm (a valid digitable line of the bank), refuse with rejections, answer
// HTTP 500, confirm with a digitable line whose check digit is wrong, or stall past the client's
// time-out; or record the title and then answer 200 with a body that is not JSON, answer 500 or
// stall (the bank has it, the client does not know). Unscripted requests are confirmed. A GET
// asks about a title by the "nosso número" it was sent with: 200 with the registration's answer
// when the bank recorded it, 404 otherwise (scripted actions apply to queries too).
#include "ServidorTls.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>
#include <mutex>

namespace fakes {

class FakeBanco {
public:
    explicit FakeBanco(QString instituicao = QStringLiteral("cobItau"));
    ~FakeBanco();

    QString base() const;       // "https://127.0.0.1:port/cobranca/v2"
    QString urlToken() const;   // "https://127.0.0.1:port/oauth/token"
    static QString clientId() { return QStringLiteral("banco-teste"); }
    static QString clientSecret() { return QStringLiteral("segredo-banco"); }
    // EnderecosBoleto.ini in `pasta` pointing both environments of the institution here, with the
    // test CA trusted.
    void escreverEnderecos(const QString &pasta) const;

    enum class Acao { Confirmar, Recusar, Erro500, LinhaInvalida, Atrasar, GravarELixo, GravarE500, GravarEAtrasar };
    void roteiro(QVector<Acao> acoes);
    void atrasoMs(int ms);

    struct Pedido {
        QString metodo, caminho, corpo;
    };
    QVector<Pedido> pedidos() const;     // every title request (tokens apart)
    int registrosRecebidos() const;      // registration requests (POST to the registration resource)
    int titulosGravados() const;         // titles the bank holds as registered
    int tokensEmitidos() const;

private:
    void atender(Conexao &c);
    ServidorTls servidor_;
    QString inst_;
    mutable std::mutex m_;
    QVector<Acao> roteiro_;
    QVector<Pedido> pedidos_;
    QStringList tokens_;
    QMap<QString, QByteArray> gravados_;   // "nosso número" as sent (no leading zeros) -> answer
    int atraso_ = 3000;
    int numero_ = 0;
};

} // namespace fakes
