#pragma once
// The business layer of every return of goods: customer returns of a sale (back office and
// checkout) and returns of a purchase to its supplier. Each operation applies or undoes all of
// its effects (stock, money, the return invoice draft, customer credit) in one transaction of
// its own on the data module's connection, and refuses to start while the shared transaction
// holds uncommitted work of someone else. It keeps no state between operations: a screen
// creates it, calls one operation, shows the result and drops it.
//
// The customer credit (CLIENTE_CREDITO: 'G' generated, 'U' used, 'E' reversed by hand) lives
// here too: the sale closing, the customer-credit screen and the service-order payment read and
// spend it through SaldoCreditoCliente / UtilizarCreditoCliente.

#include "platform/db/Decimal.h"
#include "registers/CreditoCliente.h"

#include <QDate>
#include <QString>
#include <functional>
#include <memory>

class TDados;
enum class TExclusaoNotaAberta;
namespace db {
class Connection;
class Transaction;
class Query;
} // namespace db

namespace devolucao {

using db::Decimal;

enum class TDestinoFinanceiroDevolucao {
    dfTrocaMercadoria = 0,
    dfDevolveDinheiro = 1,
    dfEstornaParcela = 2,
    dfGeraCredito = 3,
    dfReembolsoCPagar = 4,
};

// DEVOLUCAO_MASTER.TIPO_DEVOLUCAO of each destination, and back ("TROCA MERCADORIA" and any
// unknown text are an exchange).
QString TextoDoDestino(TDestinoFinanceiroDevolucao d);
TDestinoFinanceiroDevolucao DestinoDoTexto(const QString &tipo);
// Whether the destination needs a customer other than the anonymous one.
bool DestinoExigeCliente(TDestinoFinanceiroDevolucao d);

struct TResultadoDevolucao {
    int CodigoNFe = 0;
    int NumeroNFe = 0;
    QString SerieNFe;
    Decimal ValorDevolucao;
    Decimal ValorAbatidoParcelas;
    Decimal ValorCredito;
    Decimal ValorReembolso;
    Decimal ValorCaixa;
    bool SaiuNoCaixaGeral = false;
    QString Resumo;  // lines, each beginning with "\r\n"
    void Clear() { *this = TResultadoDevolucao(); }
};

// ",0.00" with the Brazilian marks.
QString FormatarValorDevolucao(const Decimal &v);

class TDevolucaoController {
public:
    explicit TDevolucaoController(TDados &dados);
    ~TDevolucaoController();
    TDevolucaoController(const TDevolucaoController &) = delete;
    TDevolucaoController &operator=(const TDevolucaoController &) = delete;

    // The sale's authorised NF-e ("NF-e 55") or else its newest authorised NFC-e ("NFC-e 65"),
    // each only with a 44-character key.
    static bool VendaTemDocFiscal(TDados &dados, int aVenda, QString &oModelo, QString &oChave);
    static bool CompraTemChave(TDados &dados, int aCompra, QString &oChave);
    // The customer's credit balance and its use on a sale (registers/CreditoCliente.h).
    static Decimal SaldoCreditoCliente(db::Connection &c, int aCliente, db::Transaction *tx = nullptr)
    {
        return credito::SaldoCreditoCliente(c, aCliente, tx);
    }
    static Decimal SaldoCreditoCliente(TDados &dados, int aCliente) { return credito::SaldoCreditoCliente(dados, aCliente); }
    static int UtilizarCreditoCliente(TDados &dados, db::Transaction &tx, int aCliente, int aVenda,
                                      const Decimal &aValor, int aEmpresa)
    {
        return credito::UtilizarCreditoCliente(dados, tx, aCliente, aVenda, aValor, aEmpresa);
    }
    static int UtilizarCreditoCliente(TDados &dados, int aCliente, int aVenda, const Decimal &aValor, int aEmpresa)
    {
        return credito::UtilizarCreditoCliente(dados, aCliente, aVenda, aValor, aEmpresa);
    }

    TResultadoDevolucao FinalizarDevolucaoVenda(int aDevolucao, TDestinoFinanceiroDevolucao aDestino, bool aEmitirNFe);
    TResultadoDevolucao FinalizarDevolucaoCompra(int aDevolucao, bool aAbaterCPagar, bool aEmitirNFe);
    TResultadoDevolucao EmitirNFeDevolucaoVenda(int aDevolucao);
    QString CancelarDevolucaoVenda(int aDevolucao);
    QString CancelarDevolucaoCompra(int aDevolucao);

    // CFOP rules of the return invoices (pure).
    // Sale CFOP -> return CFOP ("1" same state, "2" otherwise), the product's CFOP_DEVOLUCAO first.
    static QString CFOPDevolucaoVenda(const QString &aCfopVenda, bool aMesmoEstado, const QString &aCfopDevolucaoProduto);
    // Entry CFOP -> outgoing return CFOP ("5" same state, "6" otherwise).
    static QString CFOPDevolucaoCompra(const QString &aCfopEntrada, bool aMesmoEstado);

    // The tax authority's side of closing an open draft (tests put a fake here).
    using TExcluirNotaAberta = std::function<TExclusaoNotaAberta(TDados &, int codigo, int empresa, const QString &serie,
                                                                 int numero, const QDate &emissao)>;
    static TExcluirNotaAberta OnExcluirNotaAberta;
    // Called between the writes of an operation with the name of the step just written (tests
    // stop the operation there).
    static std::function<void(const QString &passo)> OnPasso;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace devolucao
