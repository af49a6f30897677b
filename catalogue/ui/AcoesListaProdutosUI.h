#pragma once
// The product list's actions that open screens of this folder or ask the user: delete, the
// labels of a product and the label screens, the printed list, the copy of the catalogue to
// another company, the web-store file, and new, edit and duplicate through the product form
// the program gives (`abrirFormulario`: the context, the product code or -1, and the values of
// a new record).

#include "catalogue/ui/FrmProdutos.h"

#include <QVariantHash>
#include <functional>

class TDados;

using TAbrirFormularioProduto = std::function<void(const TContextoAcaoProduto &, int codigo, const QVariantHash &valores)>;

void RegistrarAcoesListaProdutos(TDados &dados, TAbrirFormularioProduto abrirFormulario);

// "Usar Etiqueta Padrão Sistema  ?": Sim opens the standard label screen, Não the PDF one.
void AbrirTelaEtiquetas(TDados &dados, QWidget *pai);
// Asks instalments and quantity and puts the product's labels in the shared selection; false
// when refused or cancelled by a check.
// With `implantarSaldo` (the product form), a product without stock first asks "Atualizar o Saldo do
// Produto ?" and on "Sim" gets a balance of 1 through it.
bool IncluirEtiquetas(TDados &dados, int produto, const QString &descricao, const std::function<void()> &implantarSaldo = {});
