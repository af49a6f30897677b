/*
 * Decides whether two commands of the sale screen may go on. Both clear the previous supervisor's
 * id, skip the question for a logged-in supervisor and leave the outcome in dados_.vAutorizar; an
 * unset Autorizar refuses. One then opens the product register itself, while the other only
 * answers and leaves the opening to its caller.
 */
#include "checkout/GuardasVuk.h"

#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "base/dialogo/Dialogo.h"

namespace vuk {

std::function<bool(int produto)> AbrirCadastroProduto;

TGuardasVuk::TGuardasVuk(TDados &dados) : dados_(dados) {}

bool TGuardasVuk::DBGridPDblClick(int produto, bool temItens)
{
    if (!temItens || produto < 1)
        return false;
    // Cleared first, so that a release given for an earlier command is not taken for this one.
    dados_.idSupervisorAutorizou = 0;
    dados_.vAutorizar = true;
    if (!dados_.eSupervisor)
        dados_.vAutorizar = Autorizar && Autorizar(QStringLiteral("Abrir o cadastro do produto pelo grid da venda."));
    if (!dados_.vAutorizar)
        return false;
    if (!AbrirCadastroProduto) {
        TDialogo::Informar(QStringLiteral("Atenção"), QStringLiteral("O cadastro de produtos não está instalado."));
        return false;
    }
    return AbrirCadastroProduto(produto);
}

bool TGuardasVuk::BtnSuprimentoClick()
{
    dados_.idSupervisorAutorizou = 0;
    const QString exige = dados_.Conexao
                              .scalar(QStringLiteral("SELECT EXCLUI_VUK FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), dados_.idEmpresa}})
                              .toString()
                              .trimmed();
    dados_.Conexao.commit();
    // Any value other than 'S', an empty one included, lets the supply open without asking.
    if (exige == QLatin1String("S")) {
        dados_.vAutorizar = true;
        if (!dados_.eSupervisor)
            dados_.vAutorizar = Autorizar && Autorizar(QStringLiteral("Lançar suprimento no caixa."));
        if (!dados_.vAutorizar)
            return false;
    }
    TLog::Passo(QStringLiteral("VUK"), QStringLiteral("abrindo o suprimento (entrada de dinheiro)"),
                QStringLiteral("supervisor %1").arg(dados_.idSupervisorAutorizou));
    return true;
}

} // namespace vuk
