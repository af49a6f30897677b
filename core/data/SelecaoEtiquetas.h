#pragma once
// The shared label selection (Dados.cdsProduto): the product list and the product form add one
// row per label to print; the label screens copy the rows into their own list, then empty and
// close it. It lives for the whole run of the program, in memory only. Column names are kept
// in upper case (CODIGO, CODBARRA, PR_VENDA, DESCRICAO, PRECO_ATACADO, REFERENCIA, APLICACAO,
// DESC_GRUPO, DESC_MARCA, UNIDADE, COLECAO, FK_PRODUTO, QTD_ATACADO, DT_ULT_COMP, ANTATU,
// VALOR_PARCELA and whatever else a writer adds); no column is required.

#include <QString>
#include <QVariantHash>
#include <vector>

class TSelecaoEtiquetas {
public:
    bool Aberta() const { return aberta_; }
    void Abrir() { aberta_ = true; }
    // Empties and closes.
    void Fechar()
    {
        linhas_.clear();
        aberta_ = false;
    }
    void Esvaziar() { linhas_.clear(); }
    bool Vazia() const { return linhas_.empty(); }
    int Quantidade() const { return int(linhas_.size()); }
    // Opens it when closed; the names are taken in upper case.
    void Adicionar(const QVariantHash &linha)
    {
        aberta_ = true;
        QVariantHash l;
        for (auto it = linha.begin(); it != linha.end(); ++it)
            l.insert(it.key().toUpper(), it.value());
        linhas_.push_back(std::move(l));
    }
    const std::vector<QVariantHash> &Linhas() const { return linhas_; }
    // A column of a row (null when the row or the column is not there).
    QVariant Valor(int linha, const QString &coluna) const
    {
        return linha >= 0 && linha < int(linhas_.size()) ? linhas_[size_t(linha)].value(coluna.toUpper()) : QVariant();
    }

private:
    bool aberta_ = false;
    std::vector<QVariantHash> linhas_;
};
