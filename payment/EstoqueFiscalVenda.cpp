/*
 * Counts the sale's short items in the database and lets that count decide whether the receipt
 * goes on. Conferir counts once to see if the list is needed and again after the hook returns, and
 * the second count settles the answer. The static hook starts empty and is shared by the whole
 * program.
 */
#include "payment/EstoqueFiscalVenda.h"

#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "base/dialogo/Dialogo.h"

namespace fechamento {

std::function<void(TDados &, int)> TEstoqueFiscalVenda::OnListarItensSemSaldo;

int TEstoqueFiscalVenda::ItensSemSaldo(TDados &dados, int venda)
{
    // A null fiscal quantity counts as 0, so selling 1 is short; stock 5 for quantity 5 is enough.
    return dados.Conexao
        .scalar(QStringLiteral("SELECT COUNT(*) FROM VENDAS_DETALHE D JOIN PRODUTO P ON P.CODIGO = D.ID_PRODUTO "
                               "WHERE D.FKVENDA = :V AND COALESCE(P.QTD_FISCAL, 0) < D.QTD"),
                {{QStringLiteral("V"), venda}})
        .toInt();
}

bool TEstoqueFiscalVenda::Conferir(TDados &dados, int venda, int empresa)
{
    const QString fiscal = dados.Conexao
                               .scalar(QStringLiteral("SELECT EXIBE_ESTOQUE_FISCAL FROM EMPRESA WHERE CODIGO = :E"),
                                       {{QStringLiteral("E"), empresa}})
                               .toString()
                               .trimmed();
    // With a flag other than 'S' the && stops early and the items are not counted.
    if (fiscal != QLatin1String("S") || ItensSemSaldo(dados, venda) == 0)
        return true;
    // The list lets the operator see what is short; the stock may be mended meanwhile.
    dados.Conexao.commit();
    if (OnListarItensSemSaldo)
        OnListarItensSemSaldo(dados, venda);
    const int curtos = ItensSemSaldo(dados, venda);
    if (curtos == 0)
        return true;
    TLog::Aviso(QStringLiteral("Fiscal"), QStringLiteral("NFC-e barrada: estoque fiscal insuficiente"),
                QStringLiteral("venda %1 | itens %2").arg(venda).arg(curtos));
    TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Existem produtos sem estoque fiscal!"));
    return false;
}

} // namespace fechamento
