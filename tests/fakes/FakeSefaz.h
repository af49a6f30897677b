#pragma once
// A fake tax authority for the tests: HTTPS on 127.0.0.1 with the test CA, demands the client
// certificate, checks what the real one checks first (schema, signature, key digit, QR hash with the
// CSC), keeps what it authorised and answers the services of the layout.

#include "ServidorTls.h"
#include "dfe/Documento.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QString>
#include <mutex>
#include <set>

namespace fakes {

class FakeSefaz {
public:
    enum class Falha { Nenhuma, DemoraAntesDeGravar, DemoraDepoisDeGravar, Http500, CorpoInvalido, RecusaTls, Rejeita };

    // Its TLS identity: the server's certificate and key, and the CA its clients' certificates
    // must chain to. Empty fields take the test CA's server for 127.0.0.1 and the test CA.
    struct IdentidadeTls {
        QString certificadoPem, chavePem, caClientes;
    };

    // manterConexoes: HTTP keep-alive (each connection on its own thread, answering requests until
    // the client closes it), as the real authorities do; otherwise one request per connection.
    explicit FakeSefaz(bool manterConexoes = false, const IdentidadeTls &tls = {});
    ~FakeSefaz();

    quint16 porta() const { return servidor_.porta(); }
    QString url() const;
    // Points the client's address table (every service) of a state, model and environment here.
    void atende(const QString &uf, dfe::Modelo modelo, dfe::Ambiente amb) const;

    void defineCsc(int id, const QString &csc);
    void definePrazoCancelamento(int segundos);   // after authorisation; default a day
    // The next request fails this way; Rejeita answers the document (or message) with cStat/xMotivo.
    void proximaFalha(Falha f, int cStat = 0, const QString &xMotivo = {});
    void defineDemoraMs(int ms);                  // how long the time-out faults wait
    // The next `vezes` key queries of a cancelled note still answer it authorised (the query lags
    // behind the event); how many queries asked since.
    void consultaAtrasaCancelamento(int vezes);
    int consultas() const;
    // Protocol numbers continue after this one (the hand runner: a restart never repeats them).
    void defineUltimoProtocolo(qint64 sequencia);
    void adicionaContribuinte(const QString &uf, const QString &cnpj, const QString &ie, const QString &xNome,
                              const QString &xLgr, const QString &cMun, const QString &xMun, const QString &CEP);

    // NF-e for this recipient (CNPJ or CPF) are denied with cStat (110, 301, 302): the denial is
    // recorded with its protocol, which the answer carries only when `protocoloNaResposta`
    // (the key's query always gives it).
    void denegaDestinatario(const QString &documento, int cStat, bool protocoloNaResposta = true);
    int autorizadas() const;
    bool autorizada(const QString &chave) const;
    bool cancelada(const QString &chave) const;
    int requisicoes() const;
    int conexoes() const;

private:
    struct Nota {
        QString nProt;
        QDateTime recebida;
        QByteArray protNFe;
        QByteArray procEvento;     // cancellation, when cancelled
        bool cancelada = false;
        int cStat = 100;           // 110, 301, 302: denied
    };
    void atendeConexao(Conexao &c);
    bool atendeRequisicao(Conexao &c);   // false: the connection ends
    QByteArray processa(const QByteArray &mensagem, const QByteArray &raiz, QByteArray &ns);
    QByteArray autorizacao(const QByteArray &msg, bool &gravou);
    QByteArray protocolo(const QString &chave, int cStat, const QString &xMotivo, const QString &nProt = {},
                         const QString &digVal = {});
    QByteArray retAutorizacao(const QByteArray &msg);
    QByteArray consultaSituacao(const QByteArray &msg);
    QByteArray statusServico(const QByteArray &msg);
    QByteArray recepcaoEvento(const QByteArray &msg);
    QByteArray inutilizacao(const QByteArray &msg);
    QByteArray consultaCadastro(const QByteArray &msg);
    int checaNFe(const QByteArray &nfe, QString &chave, QString &motivo, QString &digVal);
    QString novoProtocolo();

    ServidorTls servidor_;
    mutable std::mutex mutex_;
    QMap<int, QString> csc_;
    int prazoCancelamento_ = 24 * 3600;
    Falha falha_ = Falha::Nenhuma;
    int falhaCStat_ = 0;
    QString falhaMotivo_;
    int demoraMs_ = 1500;
    int atrasoCancelamento_ = 0;
    int consultas_ = 0;
    QHash<QString, Nota> notas_;                  // by key
    QHash<QString, QString> numeros_;             // "CNPJ|mod|serie|nNF" -> key
    QHash<QString, QByteArray> recibos_;          // nRec -> protNFe
    std::set<std::tuple<QString, int, int, qint64, qint64>> faixas_;   // voided ranges
    QHash<QString, QPair<int, bool>> denegados_;  // recipient -> (cStat, protocol in the answer)
    QHash<QString, QByteArray> cadastro_;         // "UF|CNPJ" -> infCad
    qint64 sequencia_ = 0;
    int requisicoes_ = 0;
    int conexoes_ = 0;
    bool manterConexoes_ = false;
};

} // namespace fakes
