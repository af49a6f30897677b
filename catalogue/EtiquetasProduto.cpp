/*
 * Turns the text typed for a product label into checked numbers, computes the cash and instalment
 * prices, and can give a product one unit of stock. The readers warn the user and return false on
 * bad input, while the price routines are pure arithmetic. The stock step writes its adjustment
 * record and moves the balance through the stock module in one transaction.
 */
#include "catalogue/EtiquetasProduto.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "catalogue/DMEstoque.h"
#include "core/data/Dados.h"

#include <QDate>

namespace produtos {

using db::Decimal;

namespace {

// Limits are inclusive and outer blanks are ignored; on failure valor keeps its previous content,
// so callers must test the result.
bool inteiro(const QString &texto, int minimo, int maximo, int &valor)
{
    bool ok = false;
    const int v = texto.trimmed().toInt(&ok);
    if (!ok || v < minimo || v > maximo)
        return false;
    valor = v;
    return true;
}

} // namespace

TEtiquetasProduto::TEtiquetasProduto(TDados &dados, TDMEstoque &estoque) : d_(dados), estoque_(estoque) {}

bool TEtiquetasProduto::LerParcelas(const QString &texto, int &parcelas)
{
    if (inteiro(texto, 1, 99, parcelas))
        return true;
    TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Parcela Inválida!"));
    return false;
}

bool TEtiquetasProduto::LerQuantidade(const QString &texto, int &quantidade)
{
    if (inteiro(texto, 1, 9999, quantidade))
        return true;
    TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Quantidade Inválida !"));
    return false;
}

// The discount is a percentage whose sign is ignored: 50.00 with 10 or -10 gives 45.00.
Decimal TEtiquetasProduto::PrecoVista(const Decimal &preco, const Decimal &descontoAVista)
{
    if (descontoAVista == Decimal())
        return preco;
    return (preco - (preco * descontoAVista.abs()).divided(Decimal::fromInt(100), 6)).rounded(2);
}

// Keeps three decimals, so the parts may not add up to the price: 100 in 3 gives 33.333. A count
// of zero or less returns the whole price instead of dividing.
Decimal TEtiquetasProduto::ValorParcela(const Decimal &preco, int parcelas)
{
    return parcelas > 0 ? preco.divided(Decimal::fromInt(parcelas), 3) : preco;
}

// Adds one unit on each call, whatever the current balance.
void TEtiquetasProduto::ImplantarSaldo(int produto)
{
    std::unique_ptr<db::Transaction> tx = d_.Conexao.newTransaction();
    tx->start();
    try {
        const int codigo = d_.ProximoCodigoGerador(QStringLiteral("ACERTA_ESTOQUE"), QStringLiteral("CODIGO"), QStringLiteral("GEN_ACERTA_ESTOQUE_ID"),
                                                   tx.get());
        db::Query q(d_.Conexao, tx.get());
        q.exec(QStringLiteral("INSERT INTO ACERTA_ESTOQUE (CODIGO, FKPRODUTO, DATA, E_S, QTD_A, TRANSACAO) VALUES (:C, :P, :D, 'E', 1, :T)"),
               {{QStringLiteral("C"), codigo},
                {QStringLiteral("P"), produto},
                {QStringLiteral("D"), QDate::currentDate()},
                {QStringLiteral("T"), QStringLiteral("IMPLANTAÇÃO DE SALDO")}});
        // Runs with the record inserted but uncommitted; an exception thrown here undoes it.
        if (AntesDoSaldo)
            AntesDoSaldo();
        // The true argument makes the move join tx, so record and balance commit together.
        estoque_.AtualizaEstoque(produto, Decimal::fromInt(1), Decimal(), QStringLiteral("E"), QStringLiteral("R"), true, tx.get());
        tx->commit();
    } catch (...) {
        if (tx->isActive())
            tx->rollback();
        throw;
    }
    TLog::Info(QStringLiteral("Produtos"), QStringLiteral("saldo implantado para etiqueta"), QStringLiteral("produto=%1").arg(produto));
}

} // namespace produtos
