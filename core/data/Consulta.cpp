/*
 * Runs the SQL and copies the whole result into memory; reading and moving then work on that copy,
 * with field names kept in capitals so that lookups ignore case.
 */
#include "core/data/Consulta.h"

#include <stdexcept>

TConsulta::TConsulta(db::Connection &conexao, QString sql) : c_(conexao), sql_(std::move(sql)) {}

void TConsulta::Abrir()
{
    Fechar();
    db::Query q(c_);
    q.exec(sql_, Parametros);
    for (int i = 0; i < q.fieldCount(); ++i)
        nomes_ << q.fieldName(i).toUpper();
    while (q.next()) {
        std::vector<QVariant> linha;
        linha.reserve(nomes_.size());
        for (int i = 0; i < nomes_.size(); ++i)
            linha.push_back(q.field(i).value());
        linhas_.push_back(std::move(linha));
    }
    atual_ = 0;
    ativa_ = true;
}

void TConsulta::Fechar()
{
    nomes_.clear();
    linhas_.clear();
    atual_ = 0;
    ativa_ = false;
}

int TConsulta::indice(const QString &nome) const
{
    return nomes_.indexOf(nome.toUpper());
}

QVariant TConsulta::Campo(const QString &nome) const
{
    const int i = indice(nome);
    // An unknown name throws even when there are no rows, and before Abrir or after Fechar every
    // name is unknown.
    if (i < 0)
        throw std::out_of_range(("campo inexistente: " + nome).toStdString());
    if (atual_ < 0 || atual_ >= int(linhas_.size()))
        return QVariant();
    return linhas_[atual_][i];
}
