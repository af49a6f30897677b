#pragma once
// A PIX provider on 127.0.0.1 speaking the standard PIX API v2 over HTTPS. The TLS handshake
// demands a client certificate of the test CA (CertificadosTeste); every resource demands a
// token from its token endpoint (client credentials "cliente-teste" / "segredo-teste").
// Tests decide what each charge and each refund answers. A charge answers, as a real provider
// does, a dynamic BR Code (EMV fields, the charge's location under this server, CRC16) in
// "pixCopiaECola", and the location itself in "location" and "loc". A charge is made by POST
// /cob (the fake picks the txid) or PUT /cob/{txid} (the caller's txid; a txid in use is
// refused); GET /cob lists the charges made in a period ("inicio", "fim") with their txids.

#include "ServidorTls.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <mutex>

namespace fakes {

class FakePsp {
public:
    FakePsp();
    ~FakePsp();

    QString base() const;          // "https://127.0.0.1:port/v2"
    QString urlToken() const;      // "https://127.0.0.1:port/oauth/token"
    static QString clientId() { return QStringLiteral("cliente-teste"); }
    static QString clientSecret() { return QStringLiteral("segredo-teste"); }

    struct CobrancaFake {
        QString txid, status = QStringLiteral("ATIVA"), e2eid, valor, cpf, cnpj, nome, solicitacao;
        QString location, brCode;   // location without "https://"
        QDateTime pagoEm;           // when pagar() was called
        QDateTime criadaEm;
        bool pagaNaExpiracao = false; // paid at the very moment its time runs out
        int expiracao = 0;
        int consultas = 0;          // GET /cob/{txid} received
        int pagaNaConsulta = 0;     // paid when its query number reaches this (0: not scripted)
        bool pagaNaRemocao = false; // paid as the removal arrives, which is then refused
        QString e2eAgendado;
    };
    enum class Devolucao { Devolvido, EmProcessamento, NaoRealizado, Recusada };

    // What happens to a charge made from now on, by txid order: set after creating.
    void pagar(const QString &txid, const QString &e2eid);
    void remover(const QString &txid, const QString &status = QStringLiteral("REMOVIDA_PELO_PSP"));
    // Paid at the last moment: the charge becomes CONCLUIDA when its nth query arrives
    // (counting every query since it was created).
    void pagarNaConsulta(const QString &txid, int n, const QString &e2eid);
    // Paid while the removal of the open charge arrives: the removal is refused, as a provider
    // refuses to remove a paid charge.
    void pagarNaRemocao(const QString &txid, const QString &e2eid);
    // Paid at its last second: the charge becomes CONCLUIDA (paid at that moment) once its
    // creation plus its "expiracao" has passed; asked before, it is still ATIVA.
    void pagarNaExpiracao(const QString &txid, const QString &e2eid);
    // The next charge is created and recorded, and its answer never sent (the connection
    // closes): the caller does not know whether it exists.
    void perderRespostaDaProximaCobranca();
    // Queries and removals of charges answer 503 while set.
    void indisponivel(bool sim);
    void respostaDevolucao(Devolucao d);
    void recusarProximaCobranca(const QString &titulo, const QString &detalhe);
    // The receiver of the dynamic BR Codes (the account holder at the provider).
    void definirRecebedor(const QString &nome, const QString &cidade);
    // Charges answered with the location only, without "pixCopiaECola" (some providers do so).
    void somenteLocation(bool sim);
    // GET /pix lists the charges paid in the period asked, then this many more PIX received
    // without a charge of ours (a page holds at most the items per page asked).
    void definirRecebidos(int quantidade);

    CobrancaFake cobranca(const QString &txid) const;
    QStringList txids() const;
    int tokensEmitidos() const;
    QStringList devolucoesPedidas() const;   // "e2eid/id/valor"
    QStringList consultasRecebidas() const;  // query strings of GET /pix
    QStringList remocoesPedidas() const;     // txids of PATCH /cob/{txid}
    int cobrancasCriadas() const;            // POST /cob and PUT /cob/{txid} that made a charge

private:
    void atender(Conexao &c);
    ServidorTls servidor_;
    mutable std::mutex m_;
    QMap<QString, CobrancaFake> cobrancas_;
    QStringList ordem_;
    QMap<QString, QString> devolucoes_;      // "e2eid/id" -> status
    QStringList devolucoesPedidas_, consultas_, remocoes_;
    bool indisponivel_ = false;
    QStringList tokens_;
    Devolucao devolucao_ = Devolucao::Devolvido;
    QString recusaTitulo_, recusaDetalhe_;
    int recebidos_ = 0;
    QString recebedorNome_ = QStringLiteral("LOJA TESTE"), recebedorCidade_ = QStringLiteral("SAO PAULO");
    bool somenteLocation_ = false;
    bool perderResposta_ = false;
    QString inicio_;                         // yyyyMMddhhmmss of the start, inside every txid
};

} // namespace fakes
