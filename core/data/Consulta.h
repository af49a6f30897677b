#pragma once
// A query whose rows are fetched whole into memory, as the data module's design-time
// queries work: open, read fields by name on the current row, move, close. It keeps no
// cursor open, so committing the shared transaction never closes it.

#include "platform/db/Database.h"

#include <QStringList>
#include <QVariant>
#include <vector>

class TConsulta {
public:
    TConsulta(db::Connection &conexao, QString sql = QString());

    void DefinirSQL(const QString &sql) { sql_ = sql; }
    const QString &SQL() const { return sql_; }
    QVariantHash Parametros;

    void Abrir();                // runs the SQL with Parametros, fetches every row
    void Fechar();
    void Atualizar() { Abrir(); }
    bool Ativa() const { return ativa_; }
    bool Vazia() const { return linhas_.empty(); }
    int Quantidade() const { return int(linhas_.size()); }

    void Primeiro() { atual_ = 0; }
    void Proximo() { if (atual_ < int(linhas_.size())) ++atual_; }
    bool Fim() const { return atual_ >= int(linhas_.size()); }
    int Linha() const { return atual_; }
    void IrPara(int linha) { atual_ = linha; }

    bool TemCampo(const QString &nome) const { return indice(nome) >= 0; }
    QStringList Campos() const { return nomes_; }
    // Value of the field on the current row: a null QVariant for SQL NULL, before the first
    // row or past the last; throws std::out_of_range for an unknown field.
    QVariant Campo(const QString &nome) const;
    QString Texto(const QString &nome) const { return Campo(nome).toString(); }
    qint64 Inteiro(const QString &nome) const { return Campo(nome).toLongLong(); }
    bool Nulo(const QString &nome) const { return Campo(nome).isNull(); }

private:
    int indice(const QString &nome) const;
    db::Connection &c_;
    QString sql_;
    QStringList nomes_;
    std::vector<std::vector<QVariant>> linhas_;
    int atual_ = 0;
    bool ativa_ = false;
};
