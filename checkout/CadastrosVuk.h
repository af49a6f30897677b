#pragma once
// What the sale screen uses of the registers: the product form of "Cadastrar produto" (the
// product register fills the interface) with the values of a new product, and the least customer
// picker (by name or CPF/CNPJ) that answers the chosen code.

#include <QString>
#include <QVariantHash>
#include <functional>
#include <memory>

class TDados;

namespace vuk {

// The product register form as the checkout drives it.
class IFormProduto {
public:
    virtual ~IFormProduto() = default;
    // Opens the product dataset on `codigo` (-1: none).
    virtual void AbrirProduto(int codigo) = 0;
    virtual void Editar() = 0;
    // Inserts a new row with these values.
    virtual void Inserir(const QVariantHash &valores) = 0;
    // The checkout's new-product command: code editable, variant-batch and composition boxes
    // disabled, registration date hidden.
    virtual void AjustarParaCaixa() = 0;
    virtual void MostrarModal() = 0;
};
// Made by the product register when it is linked in; empty otherwise.
using TFabricaFormProduto = std::function<std::unique_ptr<IFormProduto>()>;
extern TFabricaFormProduto FabricaFormProduto;

// The values of a product registered from the checkout: code, company, flags, zeros and the
// company's tax defaults.
QVariantHash ValoresNovoProduto(TDados &d, int empresa);

// The customer picker's statement: active customers by name (start of RAZAO or FANTASIA) or
// by the digits of a CPF/CNPJ, ordered by name. Columns CODIGO, RAZAO, FANTASIA, CNPJ.
struct TSqlClientes {
    QString Sql;
    QVariantHash Parametros;
};
TSqlClientes MontarPesquisaClientes(const QString &texto);

} // namespace vuk
