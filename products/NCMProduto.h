#pragma once
// The NCM of a product from its description: the suggestion service's answer applied to the open
// record (accepted, offered as a choice, or only noted), the lines it leaves in the form's change
// history, and the medium-confidence suggestion that is offered once per product and description.

#include "products/ncm/SugestaoNCM.h"

#include <QStringList>
#include <functional>

namespace produtos {

class TCadastroProduto;

class TNCMDoProduto {
public:
    explicit TNCMDoProduto(TCadastroProduto &cad);

    // The service (tests replace it); by default the program's resolver.
    std::function<ncm::TNCMResultado(const QString &)> Resolver;
    // Whether a service is set up (the description's look-up runs only then).
    std::function<bool()> Configurado;
    // The change-history lines of the last look-up.
    QStringList Historico;

    // Looks the description up; `perguntar` offers the choice when the service is unsure. True
    // when the record's NCM changed. A medium-confidence answer without asking leaves the
    // description in `AConfirmar` (the form then asks through `Confirmar`, once).
    bool Obter(const QString &descricao, bool perguntar);
    QString AConfirmar;
    // The delayed question: only while the NCM is still empty and the description unchanged.
    bool Confirmar(const QString &descricaoAtual);
    // The NCM button: a filled NCM is not looked up again.
    bool Verificar(const QString &descricao);

private:
    bool ncmVazio() const;
    TCadastroProduto &cad_;
    QString jaPerguntado_;
};

} // namespace produtos
