#pragma once
// A small blocking TCP server on 127.0.0.1 for the fakes: one thread accepts, one connection at a time,
// with TLS from OpenSSL (at once, or later on request for STARTTLS).

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace fakes {

class Conexao {
public:
    Conexao(int fd, SSL_CTX *ctx, QString rotulo = {}) : fd_(fd), ctx_(ctx), rotulo_(std::move(rotulo)) {}
    ~Conexao();
    bool iniciaTls();                     // server handshake; false when it fails
    bool emTls() const { return ssl_ != nullptr; }
    bool temCertificadoCliente() const;
    QByteArray leLinha();                 // up to and including "\r\n"; empty at the end
    QByteArray le(qsizetype n);
    bool escreve(const QByteArray &dados);
    void fecha();
    // Drops the connection with a TCP reset: no TLS close, no answer.
    void reinicia();

private:
    int leByte();
    int fd_;
    SSL_CTX *ctx_;
    SSL *ssl_ = nullptr;
    QByteArray buffer_;
    QString rotulo_;
};

// An HTTP request read from a connection (after its TLS handshake): the request line, the
// Content-Length and Authorization headers and the body. `valido` false when no request line came.
struct PedidoHttp {
    bool valido = false;
    QByteArray metodo, autorizacao, corpo;
    QByteArray alvo;   // the request target as sent (path and query)
};
PedidoHttp lePedidoHttp(Conexao &c);

class ServidorTls {
public:
    using Tratador = std::function<void(Conexao &)>;
    // exigeCertificadoCliente: the handshake fails without a client certificate signed by caPem.
    ServidorTls(const QString &certPem, const QString &chavePem, const QString &caPem, bool exigeCertificadoCliente);
    ~ServidorTls();
    // For the hand runner of the fakes: the next server started listens on this port (0: a free one)
    // and names itself with the label in the request log.
    static void proximaPorta(quint16 porta, const QString &rotulo);
    // Called with the label and the request line of every HTTP request any server reads.
    using Registro = std::function<void(const QString &rotulo, const QByteArray &linha)>;
    static void defineRegistro(Registro registro);
    // Listens on a free port. With simultaneas each connection is served on a thread of its own,
    // so a client that keeps its connection open does not hold the others back. A request whose
    // handler throws is answered "500 Internal Server Error" with the error's text.
    void inicia(Tratador tratador, bool simultaneas = false);
    void para();
    quint16 porta() const { return porta_; }
    SSL_CTX *contexto() const { return ctx_; }

private:
    void atende(const Tratador &tratador, Conexao &conexao);

    SSL_CTX *ctx_ = nullptr;
    int fd_ = -1;
    quint16 porta_ = 0;
    QString rotulo_;
    std::atomic<bool> parar_{false};
    std::thread thread_;
    std::mutex mutexConexoes_;
    std::vector<std::thread> conexoes_;
    std::set<int> abertas_;
};

} // namespace fakes
