#pragma once
// The records of the Sintegra file (Convênio ICMS 57/95): one fixed-width line of 126 characters
// per record. The line functions receive the values already chosen by the caller and return the
// finished line; they read nothing and keep no state.
//
// Field formats (n is the width):
//   X(n)  the text left-aligned, filled with blanks up to n and cut to n
//   XP(n) the text without punctuation (blank ( ) , - . /), then X(n)
//   Z(n)  the text left-filled with "0" up to n; wider than n is refused
//   ZP(n) the text without punctuation, then Z(n)
//   ZL(n) the text left-filled with "0" up to n and cut to its first n characters
//   D     a date as yyyymmdd
//   V(n)  an amount rounded half away from zero to 2 decimals, written as its hundredths, Z(n)
//   Q(n)  a quantity rounded half away from zero to 3 decimals, written as its thousandths, Z(n)
//   B(n)  n blanks
// A negative amount or quantity, or a value wider than its field, stops the file with
// ESintegraValor naming the record and the field; so does a line that is not 126 characters.

#include "platform/db/Decimal.h"

#include <QDate>
#include <QString>
#include <stdexcept>

namespace sintegra {

constexpr int TamanhoLinha = 126;

// A value that cannot be written in its field; the message is the user's text.
class ESintegraValor : public std::runtime_error {
public:
    explicit ESintegraValor(const QString &mensagem);
    const QString &Mensagem() const { return FMensagem; }

private:
    QString FMensagem;
};

// Where a value goes, for the refusal's text: the record type and the field.
struct TCampo {
    const char *Registro;
    const char *Nome;
};

QString SemPontuacao(const QString &texto);
QString X(const QString &texto, int n);
QString XP(const QString &texto, int n);
QString Z(const QString &texto, int n, const TCampo &campo);
QString ZP(const QString &texto, int n, const TCampo &campo);
QString ZL(const QString &texto, int n);
QString D(const QDate &data);
QString V(const db::Decimal &valor, int n, const TCampo &campo);
QString Q(const db::Decimal &quantidade, int n, const TCampo &campo);
QString B(int n);

// Record 10: the informant.
struct TRegistro10 {
    QString Cnpj, Ie, Razao, Municipio, Uf, Fax;
    QDate Inicio, Fim;
    QString Convenio, Natureza, Finalidade;
};
// Record 11: the informant's address.
struct TRegistro11 {
    QString Logradouro, Numero, Complemento, Bairro, Cep, Contato, Telefone;
};
// Record 50: one document, CFOP and ICMS rate.
struct TRegistro50 {
    QString Cnpj, Ie;
    QDate Data;
    QString Uf, Modelo, Serie, Numero, Cfop, Emitente;
    db::Decimal Total, BaseIcms, ValorIcms, Isenta, Outras, Aliquota;
    QString Situacao;
};
// Record 53: the substitution tax of one document and CFOP.
struct TRegistro53 {
    QString Cnpj, Ie;
    QDate Data;
    QString Uf, Modelo, Serie, Numero, Cfop, Emitente;
    db::Decimal BaseSt, IcmsRetido, Despesas;
    QString Situacao, CodigoAntecipacao;
};
// Record 54: one item of a document.
struct TRegistro54 {
    QString Cnpj, Modelo, Serie, Numero, Cfop;
    QString Csosn, Cst;      // the CSOSN when it has exactly 3 characters, else the CST
    QString Item;            // read as an integer
    QString Produto;
    db::Decimal Quantidade, ValorProduto, Desconto, BaseIcms, BaseSt, ValorIpi, Aliquota;
};
// Record 61: consumer documents of one day, model, series and rate.
struct TRegistro61 {
    QDate Data;
    QString Modelo, Serie, Subserie;
    qint64 NumeroInicial = 0, NumeroFinal = 0;
    db::Decimal Total, BaseIcms, ValorIcms, Isenta, Outras, Aliquota;
};
// Record 61R: consumer sales of one product in a month.
struct TRegistro61R {
    QString MesAno; // mmyyyy
    QString Produto;
    db::Decimal Quantidade, Valor, BaseIcms, Aliquota;
};
// Record 74: the inventory of one product.
struct TRegistro74 {
    QDate Data;
    qint64 Produto = 0;
    db::Decimal Quantidade, Valor;
    QString Posse, CnpjPossuidor, IePossuidor, Uf;
};
// Record 75: one product of the period.
struct TRegistro75 {
    QDate Inicio, Fim;
    QString Produto, Ncm, Descricao, Unidade;
    db::Decimal AliquotaIpi, AliquotaIcms, Reducao, BaseSt;
};
// The lines of each type written before record 90.
struct TTotais90 {
    int R50 = 0, R51 = 0, R53 = 0, R54 = 0, R61 = 0, R61R = 0, R74 = 0, R75 = 0;
};

QString LinhaRegistro10(const TRegistro10 &r);
QString LinhaRegistro11(const TRegistro11 &r);
QString LinhaRegistro50(const TRegistro50 &r);
QString LinhaRegistro53(const TRegistro53 &r);
QString LinhaRegistro54(const TRegistro54 &r);
QString LinhaRegistro61(const TRegistro61 &r);
QString LinhaRegistro61R(const TRegistro61R &r);
QString LinhaRegistro74(const TRegistro74 &r);
QString LinhaRegistro75(const TRegistro75 &r);
// One or two type-90 lines joined by "##": the pairs of the counted types (61 counting 61 and
// 61R) when any, then the grand total 99 of every line of the file; position 126 holds the
// number of type-90 lines.
QString LinhaRegistro90(const QString &cnpj, const QString &ie, const TTotais90 &t);

// The lines of a record-90 text as the file takes them: split at the first "##".
QStringList LinhasDoRegistro90(const QString &texto);

} // namespace sintegra
