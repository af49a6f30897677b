#pragma once
// The cash drawer of the checkout: opening a till with its change fund, and the supply and
// withdrawal of money while it is open. Each action writes its rows in one transaction.

#include "platform/db/Database.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class TDados;
namespace impressao {
class TDMImpressao;
}

namespace vuk {

struct TCaixaLivre {
    int Codigo = 0;
    QString Descricao;
};

// Opening a till (the screen name in the data module's `tela` tells who asks: "VUK", "OS" or
// "TOLVEX"; any other does nothing).
class TAberturaCaixa {
public:
    explicit TAberturaCaixa(TDados &dados);

    // Free tills: sub-cash accounts, closed, active, by name.
    std::vector<TCaixaLivre> Lista;
    void LerLista();
    // Till 2 when it is free, else the first of the list; 0 when the list is empty.
    int Preselecao() const;
    // Reads the list and tells why it is empty (true when there is something to open).
    bool Mostrar();

    enum class TResultado { Aberto, Invalido, ValorInvalido, Recusado, Nada };
    // Opens the till with the fund typed (formatacao::LerValorDigitado: blank is 0, "12.50" pasted
    // is 12,50, other text that typing could not give is refused with a warning). Warnings
    // go through the dialog service; a failure throws vuk::TErroVuk and leaves nothing written.
    TResultado Abrir(int caixa, const QString &fundo);

    // Runs inside the opening's transaction before it is committed (tests make it fail).
    std::function<void(db::Transaction &)> AntesDeConfirmar;

private:
    TDados &dados_;
};

enum class TTipoMovCaixa { Sangria, Suprimento };
enum class TDestinoSangria { CaixaGeral, RetiradaDinheiro };

struct TMovimentoCaixa {
    TTipoMovCaixa Tipo = TTipoMovCaixa::Sangria;
    int Codigo = 0;
    QDate Data;
    QTime Hora;
    db::Decimal Entrada, Saida;
    QString Historico;
    int Plano = 0;
    TDestinoSangria Destino = TDestinoSangria::CaixaGeral;
};

struct TDadosComprovante {
    QString Fantasia, Endereco, Numero, Bairro, Cidade, Uf, Fone;
    int Colunas = 42;
    QString Usuario, Conta;
};

// The supply and withdrawal dialog's rules.
class TSuprimentoSangria {
public:
    TSuprimentoSangria(TDados &dados, TTipoMovCaixa tipo);

    // The movement being entered, prepared when the dialog is shown.
    TMovimentoCaixa Mov;
    void Preparar(const QDateTime &agora = QDateTime::currentDateTime());

    // Cash held by the batch for the user: movements of no sale, receipts of receivables paid
    // in cash at this till and the cash payment rows of the batch's sales.
    static db::Decimal SaldoCaixa(db::Connection &c, int usuario, int lote);

    // The supervisor who authorises a withdrawal, 0 when refused (asked only when the operator
    // is no supervisor).
    std::function<int()> Autorizar;
    // Whether to print the receipt (the question "Deseja imprimir comprovante?").
    std::function<bool()> PerguntarImpressao;
    // Prints the receipt; by default to the terminal's receipt printer.
    std::function<void(const QStringList &)> Imprimir;

    // "Gravar": true when the movement was stored.
    bool Gravar();

    QStringList Comprovante(const TDadosComprovante &d, const QTime &agora, const QDateTime &emissao) const;
    TDadosComprovante DadosDoComprovante() const;
    // Saves Suprimento.txt in the folder and prints it on the module.
    void ImprimeComprovante(impressao::TDMImpressao &modulo, const QString &pasta, const QStringList &linhas) const;

    std::function<void(db::Transaction &)> AntesDeConfirmar;

private:
    TDados &dados_;
};

// The card terminal of a till that uses one (VENDAS_TERMINAIS.USA_TEF "S") starts with the sale
// screen, so that a transaction a power loss or a killed program left open is undone at once, not
// at the next card payment. True when the terminal does not use one or it started.
bool IniciarTefDoTerminal(TDados &dados);

} // namespace vuk
