#pragma once
// A slip title as the module builds it from a receivable, and the bank's answers to the
// registration and write-off requests of the online interface.
#include "platform/db/Decimal.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

namespace boleto {

struct Sacado {
    QString nome, cnpjCpf, logradouro, numero, complemento, bairro, cidade, uf, cep, fone, email;
};

// Registro creates the title at the bank, Baixa writes it off, Consulta asks the bank about a
// title by its "nosso número" (an answer of 404: the bank does not have it).
enum class Ocorrencia { Registro, Baixa, Consulta };

struct Titulo {
    QString numeroDocumento, nossoNumero, carteira, especieDoc, especieMod, seuNumero;
    QString documentoImpresso;   // the receivable's document as typed: printed as "Nº do Documento" (numeroDocumento when empty)
    bool aceite = false;
    QDateTime dataProcessamento;
    QDate dataDocumento, vencimento, dataLimitePagto;
    db::Decimal valor;
    Sacado sacado;
    QString localPagamento;
    QStringList mensagem;
    // charges: zero percent / null date when unset
    db::Decimal percentualMulta, jurosMes;
    QDate dataMulta, dataJuros, dataProtesto;
    Ocorrencia ocorrencia = Ocorrencia::Registro;
    // filled for banks with rules here, or from the bank's answer (checked)
    QString nossoNumeroImpresso, codigoBarras, linhaDigitavel;
    QString pixCopiaECola;   // the bank's PIX code for the slip (online registration with PIX)
};

struct Rejeicao {
    QString codigo, mensagem, ocorrencia;
};

struct RespostaBanco {
    int httpCode = 0;   // 0: no answer (nothing came back, or what came back could not be read)
    QString codRetorno, msgRetorno;
    QVector<Rejeicao> rejeicoes;
    QString nossoNumero, linhaDigitavel, codigoBarras, pixCopiaECola, json;
};

// The bank's online interface: one answer per title, in order. Implementations time out
// each request (an answer with httpCode 0) and never log credentials or tokens.
class ClienteBanco {
public:
    virtual ~ClienteBanco() = default;
    virtual QVector<RespostaBanco> Enviar(const QVector<Titulo> &titulos, Ocorrencia ocorrencia) = 0;
};

} // namespace boleto
