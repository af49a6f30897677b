#pragma once
// A fake card-payment service for the tests: HTTPS on 127.0.0.1 with the test CA, the resources the
// system uses ("clientes", "pos", "pagamentos"), scripted outcomes per payment created, and a record
// of every request with its request line and headers.

#include "ServidorTls.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <deque>
#include <mutex>

namespace fakes {

class FakeSuperTef {
public:
    struct Roteiro {
        int pagaNaConsulta = 1;          // paid at the nth status query
        bool recusa = false;             // refused (status 5) at that query instead
        bool pendente = false;           // never leaves "requested"
        bool cancelamentoRecusado = false;
        bool pagaNoCancelamento = false; // paid while the cancellation arrives (which is refused)
        bool semDadosDoCartao = false;   // the detail lacks payment_data until liberarDados()
    };
    struct Requisicao {
        QByteArray linha;                // the request line as received
        QByteArray metodo, alvo;
        QList<std::pair<QByteArray, QByteArray>> cabecalhos;
        QByteArray corpo;
        QByteArray cabecalho(const QByteArray &nome) const;
    };

    explicit FakeSuperTef(QString chaveCliente = QStringLiteral("CLI-123"), QString token = QStringLiteral("tok-abc.123"));
    ~FakeSuperTef();

    QString url() const;   // https://127.0.0.1:port/api/
    QString caPem() const;

    void proximosPagamentos(const std::vector<Roteiro> &r);
    void respostaNaoJsonNaProxima();
    void defineTerminais(int n);
    void liberarDados();
    void esquecer(int id);               // the service no longer knows it
    void definePrimeiroId(int id);       // the next payment's unique id

    int criados() const;
    int cancelamentos() const;
    int consultas(int id) const;
    int status(int id) const;
    QList<Requisicao> requisicoes() const;

private:
    struct Pagamento {
        int id = 0;
        int status = 1;
        int consultas = 0;
        Roteiro r;
        QByteArray corpo;   // the creation request
        QDateTime criadoEm; // when it was created (UTC), its "created_at"
    };
    void atende(Conexao &c);
    QByteArray responde(const Requisicao &r, int &status);
    QByteArray detalhe(const Pagamento &p) const;

    ServidorTls servidor_;
    mutable std::mutex m_;
    QString chave_, token_;
    std::deque<Roteiro> roteiros_;
    QMap<int, Pagamento> pagamentos_;
    QList<Requisicao> requisicoes_;
    int proximoId_ = 9001;
    int cancelamentos_ = 0;
    int terminais_ = 1;
    bool naoJson_ = false;
    bool dadosLiberados_ = false;
};

} // namespace fakes
