#pragma once
// Packagings of a product (table EMBALAGEM): a second barcode, the auxiliary code the checkout
// reads to enter the units the packaging holds at the packaging's price. Listing, the save with its
// checks (an auxiliary code held by another product, variant or packaging is refused), unique
// generated codes and the active switch.

#include "platform/db/Database.h"

#include <QString>
#include <QVector>
#include <functional>

class TDados;

namespace produtos {

struct TEmbalagem {
    int Codigo = 0; // 0: new
    int Produto = 0, Empresa = 0;
    QString Embalagem, UniMedida, Auxiliar, EmpresaNome;
    db::Decimal Quantidade, Preco;
    bool EanTributavel = false, Ativo = true;
};

class TEmbalagens {
public:
    explicit TEmbalagens(TDados &dados);

    // The product's packagings (of one company when `empresa` > 0), by kind and auxiliary code.
    QVector<TEmbalagem> Listar(int produto, int empresa) const;
    // A 10-digit code no packaging uses; throws std::runtime_error after 5000 codes in use.
    QString GerarAuxiliarUnico() const;
    // Checks (warning through the dialog service; `campo` names the field to focus) and writes;
    // the quantity and price as typed ("2,5"). The saved code, or 0 when refused.
    int Gravar(TEmbalagem &e, const QString &quantidade, const QString &preco, QString &campo);
    void MudarSituacao(int codigo, bool ativo);

    // Tests: the draw of one generated code.
    std::function<QString()> Sorteio;

private:
    TDados &d_;
};

} // namespace produtos
