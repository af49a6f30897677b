/*
 * Serves the fakes' connections over plain TCP or TLS with blocking sockets. ServidorTls accepts
 * on its own thread and hands each connection to a handler, which reads through the buffer in
 * Conexao, directly or with lePedidoHttp, and writes the answer. Handlers run one by one on the
 * accepting thread or, if asked, each on a new thread. TLS starts when iniciaTls is called, not at
 * accept, so a handler may speak in the clear first. The next server's port and label and the log
 * callback are process-wide, under one mutex.
 */
#include "ServidorTls.h"

#include <QFile>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <csignal>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace fakes {

namespace {
std::mutex mutexRunner;
quint16 portaPedida = 0;
QString rotuloPedido;
ServidorTls::Registro registro;

// Picks request lines out of everything read by line: "GET /x HTTP/1.1" passes, while a header
// such as "Host: x" has neither the method nor the version.
bool linhaDeRequisicao(const QByteArray &l)
{
    static const char *metodos[] = {"GET ", "POST ", "PUT ", "PATCH ", "DELETE ", "HEAD "};
    if (!l.contains(" HTTP/1."))
        return false;
    for (const char *m : metodos)
        if (l.startsWith(m))
            return true;
    return false;
}
} // namespace

void ServidorTls::proximaPorta(quint16 porta, const QString &rotulo)
{
    std::lock_guard l(mutexRunner);
    portaPedida = porta;
    rotuloPedido = rotulo;
}

void ServidorTls::defineRegistro(Registro r)
{
    std::lock_guard l(mutexRunner);
    registro = std::move(r);
}

Conexao::~Conexao() { fecha(); }

void Conexao::reinicia()
{
    if (fd_ >= 0) {
        // Lingering with a time of zero makes close send a reset instead of a FIN. The socket goes
        // before the TLS object, and SSL_shutdown is not called, so no close_notify reaches the
        // client.
        const linger l{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        ::close(fd_);
        fd_ = -1;
    }
    if (ssl_) {
        SSL_free(ssl_);
        ssl_ = nullptr;
    }
}

// Can be called again, or after reinicia, because each handle is cleared once released; the
// destructor relies on this. SSL_shutdown comes first because its close_notify still needs the
// open socket.
void Conexao::fecha()
{
    if (ssl_) {
        SSL_shutdown(ssl_);
        SSL_free(ssl_);
        ssl_ = nullptr;
    }
    if (fd_ >= 0) {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        fd_ = -1;
    }
}

bool Conexao::iniciaTls()
{
    ssl_ = SSL_new(ctx_);
    SSL_set_fd(ssl_, fd_);
    if (SSL_accept(ssl_) != 1) {
        // OpenSSL's error queue belongs to the thread, and the accepting thread may go on to serve
        // other connections. An error left there could be taken for a failure of a later call.
        ERR_clear_error();
        SSL_free(ssl_);
        ssl_ = nullptr;
        // Closed with the client's data unread, the socket would reset the connection and the
        // client could lose the alert just written: it goes out with a FIN, and what the client
        // still sends is read until it closes (half a second at most).
        ::shutdown(fd_, SHUT_WR);
        char lixo[4096];
        for (int i = 0; i < 50; ++i) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 10) > 0 && ::recv(fd_, lixo, sizeof lixo, 0) <= 0)
                break;
        }
        return false;
    }
    return true;
}

bool Conexao::temCertificadoCliente() const
{
    if (!ssl_)
        return false;
    X509 *c = SSL_get1_peer_certificate(ssl_);
    // The get1 call took a reference that must be given back; afterwards the pointer is only
    // compared with null.
    X509_free(c);
    return c != nullptr;
}

int Conexao::leByte()
{
    if (!buffer_.isEmpty()) {
        // The cast to unsigned keeps a 0xFF byte at 255; as a signed char it would become -1,
        // which callers take for the end of the stream.
        const int c = static_cast<unsigned char>(buffer_.front());
        buffer_.remove(0, 1);
        return c;
    }
    char buf[4096];
    int n;
    if (ssl_)
        n = SSL_read(ssl_, buf, sizeof buf);
    else
        n = int(::recv(fd_, buf, sizeof buf, 0));
    // A close and an error look the same to the callers: both give -1.
    if (n <= 0)
        return -1;
    buffer_.append(buf, n);
    return leByte();
}

QByteArray Conexao::leLinha()
{
    QByteArray linha;
    for (;;) {
        const int c = leByte();
        // A stream that ends in mid-line gives what had arrived, without the "\r\n".
        if (c < 0)
            return linha;
        linha += char(c);
        if (linha.endsWith("\r\n")) {
            if (!rotulo_.isEmpty() && linhaDeRequisicao(linha)) {
                // The callback runs with this mutex held, so it must not call defineRegistro or
                // proximaPorta, which would wait for the same lock.
                std::lock_guard l(mutexRunner);
                if (registro)
                    registro(rotulo_, linha.trimmed());
            }
            return linha;
        }
    }
}

// Blocks until n bytes have come; the result is shorter only if the stream ends first.
QByteArray Conexao::le(qsizetype n)
{
    QByteArray r;
    while (r.size() < n) {
        const int c = leByte();
        if (c < 0)
            break;
        r += char(c);
    }
    return r;
}

bool Conexao::escreve(const QByteArray &dados)
{
    if (ssl_)
        return SSL_write(ssl_, dados.constData(), int(dados.size())) == dados.size();
    return ::send(fd_, dados.constData(), size_t(dados.size()), MSG_NOSIGNAL) == dados.size();
}

ServidorTls::ServidorTls(const QString &certPem, const QString &chavePem, const QString &caPem,
                         bool exigeCertificadoCliente)
{
    // A client gone before our answer or close_notify must not end the test process: the write
    // fails with EPIPE instead of a SIGPIPE (TLS writes cannot pass MSG_NOSIGNAL).
    ::signal(SIGPIPE, SIG_IGN);
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    if (SSL_CTX_use_certificate_chain_file(ctx_, QFile::encodeName(certPem).constData()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx_, QFile::encodeName(chavePem).constData(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("certificado do servidor de teste");
    if (exigeCertificadoCliente) {
        SSL_CTX_load_verify_locations(ctx_, QFile::encodeName(caPem).constData(), nullptr);
        SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
        // A client that resumes a session (as one does after its connection was reset) is served
        // as the authorities serve it, not refused with an internal error.
        static const unsigned char contexto[] = "varejo-fakes";
        SSL_CTX_set_session_id_context(ctx_, contexto, sizeof contexto - 1);
    }
}

ServidorTls::~ServidorTls()
{
    // The threads must be over before the context is freed, since their connections create TLS
    // objects from it.
    para();
    SSL_CTX_free(ctx_);
}

void ServidorTls::atende(const Tratador &tratador, Conexao &conexao)
{
    // What a fake throws while serving (a schema it cannot read, say) answers that request with
    // an error and ends this connection; the server goes on taking the next ones.
    QString erro;
    try {
        tratador(conexao);
        return;
    } catch (const std::exception &e) {
        erro = QString::fromUtf8(e.what());
    } catch (...) {
        erro = QStringLiteral("falha desconhecida");
    }
    {
        std::lock_guard l(mutexRunner);
        if (registro)
            registro(rotulo_.isEmpty() ? QStringLiteral("fake") : rotulo_, "erro: " + erro.toUtf8());
    }
    const QByteArray corpo = erro.toUtf8();
    conexao.escreve("HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: "
                    + QByteArray::number(corpo.size()) + "\r\nConnection: close\r\n\r\n" + corpo);
}

void ServidorTls::inicia(Tratador tratador, bool simultaneas)
{
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int um = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &um, sizeof um);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    {
        // Port and label serve one start only. They are cleared as they are taken, so the next
        // server gets a free port and no label unless proximaPorta is called again.
        std::lock_guard l(mutexRunner);
        a.sin_port = htons(portaPedida);
        rotulo_ = rotuloPedido;
        portaPedida = 0;
        rotuloPedido.clear();
    }
    if (::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0)
        throw std::runtime_error("servidor de teste não abriu a porta " + std::to_string(ntohs(a.sin_port)));
    // When port 0 was bound, the number the system chose is known only by asking the socket.
    socklen_t t = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &t);
    porta_ = ntohs(a.sin_port);
    thread_ = std::thread([this, simultaneas, tratador = std::move(tratador)] {
        while (!parar_) {
            pollfd p{fd_, POLLIN, 0};
            // Waking every 100 ms lets the loop see parar_; a bare accept could keep para()
            // waiting for a client that never comes.
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0)
                continue;
            if (!simultaneas) {
                // The connection is destroyed at the end of this block, so it is closed before the
                // next one is accepted.
                Conexao conexao(c, ctx_, rotulo_);
                atende(tratador, conexao);
                continue;
            }
            std::lock_guard l(mutexConexoes_);
            abertas_.insert(c);
            // A finished thread stays in conexoes_ until para() joins it.
            conexoes_.emplace_back([this, c, tratador] {
                Conexao conexao(c, ctx_, rotulo_);
                atende(tratador, conexao);
                std::lock_guard l2(mutexConexoes_);
                abertas_.erase(c);   // closed by the connection itself from here on
            });
        }
    });
}

void ServidorTls::para()
{
    // The accepting thread ends first, so no connection can be added after the open ones are shut
    // down below.
    parar_ = true;
    if (thread_.joinable())
        thread_.join();
    std::vector<std::thread> conexoes;
    {
        // Connections a client keeps open wake up from their read and end.
        std::lock_guard l(mutexConexoes_);
        for (int fd : abertas_)
            ::shutdown(fd, SHUT_RDWR);
        // The threads are moved out and joined without the lock, because each one takes it to
        // remove its descriptor before ending; joining under the lock would deadlock.
        conexoes.swap(conexoes_);
    }
    for (auto &t : conexoes)
        t.join();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

PedidoHttp lePedidoHttp(Conexao &c)
{
    PedidoHttp p;
    // "POST /api/pos HTTP/1.1" gives the method POST and the target /api/pos; the version is not
    // kept.
    const QList<QByteArray> partes = c.leLinha().trimmed().split(' ');
    if (partes.size() < 2)
        return p;
    p.metodo = partes[0];
    p.alvo = partes[1];
    qsizetype tamanho = 0;
    // Ends at the blank line or when the stream ends. Names are lowered before comparing, so
    // "Content-Length" and "content-length" count alike.
    for (QByteArray h = c.leLinha(); !h.isEmpty() && h != "\r\n"; h = c.leLinha()) {
        const qsizetype i = h.indexOf(':');
        const QByteArray nome = h.left(i).trimmed().toLower(), valor = h.mid(i + 1).trimmed();
        if (nome == "content-length")
            tamanho = valor.toLongLong();
        else if (nome == "authorization")
            p.autorizacao = valor;
    }
    p.corpo = tamanho > 0 ? c.le(tamanho) : QByteArray();
    // Means only that a request line came: a body cut short by the end of the stream still counts
    // as valid.
    p.valido = true;
    return p;
}

} // namespace fakes
