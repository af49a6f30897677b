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
#include <QSet>
#include <QStringList>
#include <QString>
#include <mutex>
#include <set>

namespace fakes {

class FakeSefaz {
public:
    // ResetAposHandshake: the TLS handshake completes and the connection is reset before the request
    // is read (no answer, nothing recorded).
    enum class Falha { Nenhuma, DemoraAntesDeGravar, DemoraDepoisDeGravar, Http500, CorpoInvalido, RecusaTls, Rejeita,
                       ResetAposHandshake };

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
    // The next `vezes` requests (connections, for the TLS faults) fail this way, one after the other.
    void proximasFalhas(Falha f, int vezes);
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
    int ctesAutorizados() const;
    bool cteAutorizado(const QString &chave) const;
    bool cteCancelado(const QString &chave) const;
    // CT-e events registered ("tpEvento|key|nSeq", in order), the last signed event and voiding
    // request received.
    QStringList eventosCTe() const;
    QByteArray ultimoEventoCTe() const;
    QByteArray ultimaInutilizacaoCTe() const;
    bool autorizada(const QString &chave) const;
    bool cancelada(const QString &chave) const;
    int requisicoes() const;
    int conexoes() const;

    // --- The national environment: distribution of documents to recipients and their events ---
    // Points the national addresses (events of organ 91, distribution) here.
    void atendeNacional(dfe::Ambiente amb) const;
    // The feed of a recipient CNPJ, in NSU order; each call returns the NSU given to the document.
    // A summary (resNFe) of a note, whose full XML is released by key once the recipient has
    // sent Ciência or Confirmação; a full note (procNFe), released at once; a cancellation event.
    qint64 nacionalResumo(const QString &cnpjDest, const QString &chave, const QString &cnpjEmit, const QString &xNome,
                          const QString &vNF, int cSitNFe = 1, const QByteArray &procNFe = {});
    qint64 nacionalNotaCompleta(const QString &cnpjDest, const QString &chave, const QByteArray &procNFe,
                                const QString &xNome = QStringLiteral("FORNECEDOR TESTE LTDA"),
                                const QString &vNF = QStringLiteral("100.00"));
    qint64 nacionalCancelamento(const QString &cnpjDest, const QString &chave);
    void nacionalLoteMaximo(int documentos);        // documents per answer; 50 by default
    void nacionalMaxNSUAdiante(qint64 adiante);     // maxNSU told beyond the feed's last NSU
    // The next distribution answer is this status with no document (137, 656, 589...); with
    // `ultNSUParado` a 138 whose ultNSU is the one asked.
    void nacionalProximaDistribuicao(int cStat, const QString &xMotivo = {}, bool ultNSUParado = false);
    void nacionalProximoEvento(int cStat);          // 135 by default; 136, 155, 573...
    int nacionalChamadas() const;                   // distribution calls answered
    QStringList nacionalEventos() const;            // "tpEvento|key" accepted, in order
    QByteArray ultimaDistribuicao() const;          // the last distDFeInt received
    QByteArray ultimoEventoNacional() const;        // the last envEvento of organ 91 received
    // Every distDFeInt and every envEvento of organ 91 received, in order (for checks by tools).
    QList<QByteArray> nacionalRequisicoes() const;

    // --- MDF-e (model 58): the national MDF-e authority's services (FakeSefazMDFe.cpp) ---
    // Points every MDF-e service address of the environment here.
    void atendeMDFe(dfe::Ambiente amb) const;
    // 100 authorised (open), 101 cancelled, 132 closed; 0 when the fake does not hold the key.
    int situacaoMDFe(const QString &chave) const;
    // A manifest of this CNPJ kept open here by another system (it shows in the not-closed list).
    void adicionaMDFeExterno(const QString &chave, const QString &nProt);
    // Sets a held manifest's state as if another system changed it (101, 132 or 100).
    void defineSituacaoMDFe(const QString &chave, int cStat);
    // The next key query answers this status (0: as held); the next not-closed query fails with HTTP 500.
    void proximaConsultaMDFe(int cStat);
    int autorizadosMDFe() const;
    // Every MDF-e event registered, "tpEvento|key|nSeq", in order; the last signed event received.
    QStringList eventosMDFe() const;
    QByteArray ultimoEventoMDFe() const;
    QByteArray ultimoPedidoMDFe() const;   // the last MDF-e message received (the manifest unzipped)

private:
    struct ManifestoFake {
        QString nProt;
        QDateTime recebida;
        QByteArray protMDFe;
        int cStat = 100;
        QString cnpj;
    };
    QByteArray processaMDFe(const QByteArray &msg, const QByteArray &raiz);
    QByteArray recepcaoMDFe(const QByteArray &mdfe);
    QByteArray consultaMDFe(const QByteArray &msg);
    QByteArray eventoMDFe(const QByteArray &msg);
    QByteArray naoEncerradosMDFe(const QByteArray &msg);
    QByteArray statusMDFe(const QByteArray &msg);
    QHash<QString, ManifestoFake> manifestos_;   // by key
    QHash<QString, QString> numerosMDFe_;         // "CNPJ|serie|nMDF" -> key
    QStringList eventosMDFe_;
    QSet<QString> eventosMDFeVistos_;            // "tpEvento|key|nSeq"
    QByteArray ultimoEventoMDFe_, ultimoPedidoMDFe_;
    int proximaConsultaMDFe_ = 0;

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
    QByteArray distribuicao(const QByteArray &msg);
    QByteArray eventoNacional(const QByteArray &msg);
    int checaNFe(const QByteArray &nfe, QString &chave, QString &motivo, QString &digVal);
    // CT-e 4.00 (tests/fakes/FakeSefazCTe.cpp): synchronous reception, query by key, status.
    QByteArray autorizacaoCTe(const QByteArray &cte, bool &gravou);
    // The CT-e OS (model 67) reception CTeRecepcaoOSV4: the same checks, answered in retCTeOS.
    QByteArray autorizacaoCTeOS(const QByteArray &cteOS, bool &gravou);
    QByteArray retCTeOS(int cUF, int cStat, const QString &xMotivo, const QByteArray &prot = {});
    QByteArray consultaCTe(const QByteArray &msg);
    QByteArray statusServicoCTe(const QByteArray &msg);
    QByteArray eventoCTe(const QByteArray &msg);
    QByteArray inutilizacaoCTe(const QByteArray &msg);
    QStringList eventosCTe_;
    QByteArray ultimoEventoCTe_, ultimaInutCTe_;
    QByteArray protocoloCTe(const QString &chave, int cStat, const QString &xMotivo, const QString &nProt = {},
                            const QString &digVal = {});
    QByteArray retCTe(int cUF, int cStat, const QString &xMotivo, const QByteArray &prot = {});
    QString novoProtocolo();

    ServidorTls servidor_;
    mutable std::mutex mutex_;
    QMap<int, QString> csc_;
    int prazoCancelamento_ = 24 * 3600;
    Falha falha_ = Falha::Nenhuma;
    int repeticoes_ = 0;           // further requests the fault holds for after the next
    int falhaCStat_ = 0;
    QString falhaMotivo_;
    int demoraMs_ = 1500;
    int atrasoCancelamento_ = 0;
    int consultas_ = 0;
    QHash<QString, Nota> notas_;                  // by key
    QHash<QString, Nota> ctes_;                   // CT-e by key
    QHash<QString, QString> numerosCTe_;          // "CNPJ|serie|nCT" -> key
    QHash<QString, QString> numeros_;             // "CNPJ|mod|serie|nNF" -> key
    QHash<QString, QByteArray> recibos_;          // nRec -> protNFe
    std::set<std::tuple<QString, int, int, qint64, qint64>> faixas_;   // voided ranges
    QHash<QString, QPair<int, bool>> denegados_;  // recipient -> (cStat, protocol in the answer)
    QHash<QString, QByteArray> cadastro_;         // "UF|CNPJ" -> infCad
    qint64 sequencia_ = 0;
    int requisicoes_ = 0;
    int conexoes_ = 0;
    bool manterConexoes_ = false;

    struct DocNacional {
        qint64 nsu = 0;
        QString schema;
        QByteArray xml;
        QString chave;
    };
    struct NotaNacional {
        QByteArray resumo, completa;
        int cSit = 1;
        bool liberada = false;
    };
    QHash<QString, std::vector<DocNacional>> feed_;          // recipient CNPJ -> documents
    QHash<QString, NotaNacional> notasNacionais_;            // "CNPJ|key"
    qint64 nsuNacional_ = 0;
    int loteNacional_ = 50;
    qint64 maxAdiante_ = 0;
    int proximaDist_ = 0;
    QString proximaDistMotivo_;
    bool ultParado_ = false;
    int proximoEvento_ = 0;
    int chamadasNacionais_ = 0;
    QStringList eventosNacionais_;
    QByteArray ultimaDist_, ultimoEvento_;
    QList<QByteArray> requisicoesNacionais_;
};

} // namespace fakes
