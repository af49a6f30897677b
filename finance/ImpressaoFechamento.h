#pragma once
// The texts of a finished sale that the closing form shows, prints and sends: the outcome card
// (change and the notes and coins to take from the drawer), the non-fiscal coupon preview, the
// receipt-destination line, the report variables of the payment methods, the sale ticket (DAV)
// and the product tickets in the receipt printer's tag language, the payment summary and the
// thank-you message. Pure texts built from plain records; LerDadosVenda reads the records.

#include "core/reports/MensagemZap.h"
#include "platform/db/Decimal.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class TDados;

namespace fechamento {

using db::Decimal;

// "1.234,50" (casas 2, with thousands), "1.234,5" ("#,##0.##"), "05,50" (at least two digits).
QString FormatarNumero(const Decimal &v, int casasMin, int casasMax, bool milhar, int inteirosMin = 1);
// NNNN: at least four digits, zero-filled.
QString Numero4(qint64 n);
QString PadCenter(const QString &texto, int largura, QChar c);
QString PadRight(const QString &texto, int largura, QChar c);

// Outcome card.
QString TituloTroco(const Decimal &troco);                 // "TROCO A DEVOLVER" / "SEM TROCO"
QStringList LinhasGaveta(const Decimal &troco);            // at most six, largest first

struct TItemCupom {
    int IdProduto = 0;
    QString Descricao;    // DESCRICAO_SL
    Decimal Qtd, Preco, Desconto, Total;
    QString Unidade, Observacao;
};
struct TPagamentoCupom {
    QString Forma;
    Decimal Valor;
};
struct TParcelaCupom {
    QDate Vencimento;
    Decimal Valor;
};
struct TPessoaCupom {
    bool Achou = false;
    int Codigo = 0;
    QString Razao, Cnpj, Endereco, Numero, Complemento, Bairro, Municipio, UF, Cep, Fone1, Celular1;
};
struct TEmpresaCupom {
    QString Razao, Cnpj, Fantasia, Endereco, Numero, Bairro, Cidade, UF, Fone;
};
struct TDadosVenda {
    int Codigo = 0;
    QString Cliente;      // VIRTUAL_CLIENTE
    QString Vendedor;     // VIRTUAL_VENDEDOR
    QDate Emissao;
    Decimal Subtotal, Desconto, Acrescimo, Total, Dinheiro, Troco;
    QString Observacoes;
    TEmpresaCupom Empresa;
    TPessoaCupom Pessoa;
    std::vector<TItemCupom> Itens;
    std::vector<TPagamentoCupom> Pagamentos;   // every row, in CODIGO order
    std::vector<TParcelaCupom> Parcelas;
};
TDadosVenda LerDadosVenda(TDados &dados, int venda);

// The preview coupon, lines of 40 columns.
QString CupomSimulacao(const TDadosVenda &v, const QDateTime &agora);
// The grey line under the coupon.
QString DestinoDoCupom(bool terminalAberto, const QString &imprime);
// Report variables "FPG" and "FFPG".
QString VariavelFPG(const Decimal &total);
QString VariavelFFPG(const QString &atual, const TDadosVenda &v, const QString &textoParcelas);

// Printing and sending.
QString MensagemAgradecimento(const TDadosVenda &v);
QString MensagemWhatsApp(const TDadosVenda &v, const QString &anexo, const QString &palavra);
QString ResumoFormasPagamento(const TDadosVenda &v);
QStringList LinhasDAV(const TDadosVenda &v, int colunas, bool caixa, bool entrega, const QTime &agora);
QStringList LinhasTicket(const QString &fantasia, int codigoItem, const QDate &emissao, const QString &vendedor,
                         const QString &descricao, int colunas, const QTime &agora);

// The sale ticket: saved to "caixa.txt" in `pasta`, then printed NVIAS times through `imprimir`
// (the receipt printer's tagged text). The product tickets likewise, one per whole unit of the
// items marked for tickets, each saved over "ticket.txt".
void ImprimirDAV(TDados &dados, int venda, const QString &pasta, bool entrega,
                 const std::function<void(const QString &texto)> &imprimir);
int ImprimirTickets(TDados &dados, int venda, const QString &pasta, const std::function<void(const QString &texto)> &imprimir);
// Queues the message with its attachment through the messaging program.
void EnviarPorWhatsApp(TDados &dados, int venda, const QString &anexo, const QString &palavra);

} // namespace fechamento
