#pragma once
// Payables (CPAGAR) and their payments (CPPAGAMENTO): the entry of a payable with its monthly
// instalments, the payment of one payable with its cash outflow ('PA'), and the hint panel of
// both forms. Each write is one transaction.

#include "finance/Receber.h"

namespace financeiro {

struct TituloPagar {
    int codigo = 0;  // 0: new
    QDate data;
    QString doc, historico;
    int fkFornece = 0;
    QDate vencimento;
    Decimal valor;
    int fkPlano = 0;
    int fkEmpresa = 0;
    int fkCompra = 0;
    QString situacao = QStringLiteral("A");
    Decimal pago, juros, desconto, restante;
};

// The hint panel: colour (#2471A3 blue, #B9770E amber, #A93226 red, #148F77 green), title, text.
struct Dica {
    unsigned cor = 0;
    QString titulo, texto;
};
inline constexpr unsigned kDicaAzul = 0x2471A3, kDicaAmbar = 0xB9770E, kDicaVermelha = 0xA93226, kDicaVerde = 0x148F77;

// `nomePlano` empty: no item chosen (or one not in the list).
Dica DicaCadPagar(const TituloPagar &t, int parcelas, const QString &nomePlano);

class TPagar {
public:
    explicit TPagar(TDados &dados);
    TituloPagar Novo() const;
    std::optional<TituloPagar> Ler(int codigo);
    static std::optional<Recusa> Validar(const TituloPagar &t);
    // The payable and its `parcelas` - 1 monthly repetitions in one transaction; the codes
    // written, the entered one first. A changed payable of a purchase keeps amount and supplier.
    std::vector<int> Gravar(const TituloPagar &t, int parcelas = 1);
    static std::function<void(const QString &)> OnPontoDeGravacao;

private:
    TDados &d_;
};

struct Pagamento {
    int fkPagar = 0;
    QString razao;
    QDate data;
    int fkPlano = 0, fkConta = 0, fkForma = 1;
    Decimal valorParcela, percJuros, juros, percDesconto, desconto, valorPago;  // valorParcela: VL_RESTANTE as read
    QString situacaoLida;  // SITUACAO as read; empty: not known to the caller

    Decimal SaldoComJuros() const { return Arredonda2(valorParcela + juros); }
    Decimal ValorAPagar() const { return Arredonda2(SaldoComJuros() - desconto); }  // TSALDO
};

void PagamentoJurosPeloPercentual(Pagamento &p);
void PagamentoPercentualPelosJuros(Pagamento &p);
void PagamentoDescontoPeloPercentual(Pagamento &p);
void PagamentoPercentualPeloDesconto(Pagamento &p);  // base: the principal
Dica DicaBaixaPagar(const Pagamento &p, const QString &nomePlano);

class TBaixaPagar {
public:
    explicit TBaixaPagar(TDados &dados);
    // Nothing when the payable does not exist or is paid.
    std::optional<Pagamento> Novo(int pagar, const QDate &hoje);
    static std::optional<Recusa> Validar(const Pagamento &p);
    // One transaction: the payment, its own 'PA' cash row and the payable's sums. Returns the
    // payment's code; a failure writes nothing ("Erro ao Baixar parcela!"). The payable is
    // locked and checked against what the payment was built from: a payable paid or changed
    // elsewhere meanwhile is refused with TituloAlterado.
    int Gravar(const Pagamento &p);
    static std::function<void(const QString &)> OnPontoDeGravacao;

private:
    TDados &d_;
};

// Payments method of the cash row: the first method of type 'D'.
int FormaDinheiro(TDados &dados, db::Transaction *tx);

} // namespace financeiro
