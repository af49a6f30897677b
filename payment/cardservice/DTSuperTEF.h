#pragma once
// The client of the card-payment service's REST interface: base address and bearer token, every
// request built and sent here (HTTPS only, with a time limit), the JSON answers mapped to plain
// values. The token goes into the Authorization header only when it is made of token characters;
// every key and identifier put into a path or a query is percent-encoded.

#include "platform/db/Decimal.h"

#include <QByteArray>
#include <QDate>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace cardservice {

// Transport, TLS, time-out, a refused address or token: reaches the caller.
class ErroSuperTEF : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TCliente {
    bool Status = false;
    int Ativo = 0;
    QString CNPJ_CPF, NomeEmpresa, Contato;
    int LimitePOS = 0;
    QString SitefEmpresa, SitefCNPJ_CPF, SitefBanco, Chave;
    int SofthouseId = 0;
    QString UpdatedAt, CreatedAt;
    int Id = 0;
};
struct TPOS {
    int Status = 0;
    QString Banco, Chave;
    int ClienteId = 0;
    QString CreatedAt, UpdatedAt, DateAtivacao, DeletedAt;
    int Id = 0;
    QString Nome;
};
struct TPaymentOrder {
    int PosId = 0, InstallmentType = 0;
    QString TransactionType;
    int InstallmentCount = 0;
    db::Decimal Amount;
    QString OrderId, Description;
};
struct TPaymentData {
    int PosId = 0;
    QString IdPayment, CardholderName, Brand, NSU, AuthorizationCode, AuthorizationDateTime, AcquirerBanco, AcquirerCNPJ;
};
struct TPagamento {
    int PaymentUniqueid = 0;
    QString CreatedAt;
    int PaymentStatus = 0;
    QString PaymentMessage;
    TPaymentOrder PaymentOrder;   // empty when the answer has none, never absent
    TPaymentData PaymentData;
};
template <class T>
struct TLista {
    int Total = 0, PerPage = 0, CurrentPage = 0, LastPage = 0, To = 0;
    std::vector<T> Data;
};
using TListaClientes = TLista<TCliente>;
using TListaPOS = TLista<TPOS>;
using TListaPagamentos = TLista<TPagamento>;
struct TExcluirPOSResponse {
    QString Message;
};
struct TRejeitarPagamentoResponse {
    bool Status = false;
    QString Message;
    TPagamento Data;
};

// Reading answer values: absent or null gives the empty value.
QString GetJSONStringValue(const QJsonObject &o, const QString &chave);
int GetJSONIntValue(const QJsonObject &o, const QString &chave);
bool GetJSONBoolValue(const QJsonObject &o, const QString &chave);
db::Decimal GetJSONDecimalValue(const QJsonObject &o, const QString &chave);

TCliente JSONToCliente(const QJsonObject &o);
TPOS JSONToPOS(const QJsonObject &o);
TPagamento JSONToPagamento(const QJsonObject &o);
TListaClientes JSONToListaClientes(const QJsonObject &o);
TListaPOS JSONToListaPOS(const QJsonObject &o);
TListaPagamentos JSONToListaPagamentos(const QJsonObject &o);

// Percent-encodes everything but letters, digits and - . _ ~ (UTF-8).
QString URLEncode(const QString &s);
// A bearer token may only hold token characters (letters, digits, - . _ ~ + / and trailing =).
bool TokenValido(const QString &token);

// A JSON object whose keys keep the order they were given in; characters below 32 and above 127
// are written as \u escapes.
class TCorpoJson {
public:
    TCorpoJson &add(const QString &chave, const QJsonValue &v)
    {
        campos_.emplace_back(chave, v);
        return *this;
    }
    TCorpoJson &numero(const QString &chave, const db::Decimal &v)
    {
        numeros_.emplace_back(chave, v.toString());
        campos_.emplace_back(chave, QJsonValue());
        return *this;
    }
    QByteArray texto() const;

private:
    std::vector<std::pair<QString, QJsonValue>> campos_;
    std::vector<std::pair<QString, QString>> numeros_;
};

struct TRespostaHttp {
    int Status = 0;
    QString TextoStatus;
    QByteArray Corpo;
    bool Sucesso() const { return Status >= 200 && Status <= 299; }
    // The body as a JSON object; nothing when it is not one.
    std::optional<QJsonObject> Objeto() const;
};

class TDTSuperTEF {
public:
    QString BaseURL = QStringLiteral("https://api.supertef.com.br/api/");
    const QString &Token() const { return token_; }
    void SetToken(const QString &t) { token_ = t.trimmed(); }
    int TempoLimiteMs = 30000;
    QString CadeiaCertificados;   // extra CA file the server may chain to (tests)

    // One request: `recurso` is already encoded. Refuses an address that is not https and a token
    // with characters outside the token set.
    TRespostaHttp Enviar(const QByteArray &metodo, const QString &recurso, const QByteArray &corpo = {},
                         const QList<std::pair<QByteArray, QByteArray>> &cabecalhos = {}) const;

    TCliente CriarCliente(int Ativo, const QString &CNPJ_CPF, const QString &NomeEmpresa, const QString &Contato,
                          int LimitePOS, const QString &SitefEmpresa, const QString &SitefCNPJ_CPF, const QString &SitefBanco);
    TListaClientes ListarClientes();
    TCliente DetalharCliente(const QString &Chave);
    TCliente AtualizarCliente(const QString &Chave, int Ativo, const QString &CNPJ_CPF, const QString &NomeEmpresa,
                              const QString &Contato, int LimitePOS, const QString &SitefEmpresa, const QString &SitefCNPJ_CPF,
                              const QString &SitefBanco);
    TListaPOS ListarPOS(const QString &ClienteChave);
    TPOS DetalharPOS(int APOSId);
    TPOS CriarPOS(const QString &ClienteChave, const QString &Nome);
    TPOS AtualizarPOS(int APOSId, const QString &ClienteChave, const QString &Nome);
    TExcluirPOSResponse ExcluirPOS(int APOSId, const QString &ClienteChave);
    TPagamento CriarPagamento(const QString &ClienteChave, int POSId, const QString &TransactionType, int InstallmentCount,
                              int InstallmentType, const db::Decimal &Amount, const QString &OrderID, const QString &Description);
    TListaPagamentos ListarPagamentos(const QString &aClienteChave, int aPOSId, const QString &aOrderID, int aPage,
                                      const QDate &aDataInicial, const QDate &aDataFinal);
    TPagamento DetalharPagamento(int UniqueId);
    TRejeitarPagamentoResponse RejeitarPagamento(int UniqueId);

    std::optional<QJsonObject> DetalharClienteJSON(const QString &Chave);
    std::optional<QJsonObject> ListarPOSJSON(const QString &ClienteChave);
    std::optional<QJsonObject> DetalharPagamentoJSON(int UniqueId);

    static QString QueryPagamentos(const QString &aClienteChave, int aPOSId, const QString &aOrderID, int aPage,
                                   const QDate &aDataInicial, const QDate &aDataFinal);

private:
    QJsonObject objeto(const QByteArray &metodo, const QString &recurso, const QByteArray &corpo = {});
    QString token_;
};

} // namespace cardservice
