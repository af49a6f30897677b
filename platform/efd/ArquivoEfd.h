#pragma once
// The writer both EFD files share: registers added block by block, the opening and closing
// register of every block, block 9 and the file itself. Each line is "|" + the fields joined by
// "|" + "|" and CR LF; the text goes out in ISO-8859-1 without a byte-order mark. Values are
// trimmed and a "|", TAB, CR, LF or other control character inside one becomes a blank, so no
// field can shift the ones after it. Amounts, rates, quantities and dates are formatted here,
// never through the program's decimal separator.

#include "platform/db/Decimal.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <QVector>

#include <stdexcept>

namespace efd {

class EArquivoEfd : public std::runtime_error {
public:
    explicit EArquivoEfd(const QString &mensagem) : std::runtime_error(mensagem.toStdString()) {}
};

struct TRegistro {
    QString Reg;
    QByteArray Linha;     // the line as written: REG and the fields cleaned, in Latin-1, with CR LF
    QChar Bloco;          // the register's first character
};

class TArquivoEfd {
public:
    // The blocks of the file in the layout's order, block 9 left out (it is always last).
    explicit TArquivoEfd(QStringList blocos);
    static QStringList BlocosIcmsIpi();          // 0, B, C, D, E, G, H, K, 1
    static QStringList BlocosContribuicoes();    // 0, A, C, D, F, I, M, P, 1

    QDate DT_INI, DT_FIN;
    QString Pasta, Arquivo;   // the folder and the file name SaveFileTXT writes

    // Adds a register under the last one added of its block (the block is the register's first
    // character). Opening and closing registers (X001, X990) and block 9 are the writer's own:
    // adding one is refused.
    void Adicionar(const QString &reg, const QStringList &campos);
    const QVector<TRegistro> &Registros() const { return registros_; }
    bool Vazio() const { return registros_.isEmpty(); }
    // The number of registers of a type added so far.
    int Quantidade(const QString &reg) const;

    // The whole file as it is written: every block in order with its opening and closing lines,
    // then block 9.
    QByteArray Conteudo() const;
    // Writes Conteudo() to Pasta/Arquivo through a temporary file beside it, renamed at the end:
    // a failure leaves an earlier file as it was and no half file. The registers are emptied
    // afterwards, also when it fails. Throws EArquivoEfd with the reason.
    void SaveFileTXT();
    void Limpar() { registros_.clear(); }

    // Field formats of the layout.
    static QString Valor(const db::Decimal &v, int casas = 2);   // "1234,50": comma, no thousands
    static QString Data(const QDate &d);                          // ddMMyyyy; empty when invalid
    static QString Limpo(const QString &t);
    // COD_VER by the period's first day: "001" for 2008 ... "005" until 30/06/2012, "006" from
    // 01/07/2012, then one a year up to "020" for 2026 (and later).
    static QString CodVer(const QDate &inicio);

private:
    QStringList blocos_;
    QVector<TRegistro> registros_;
};

} // namespace efd
