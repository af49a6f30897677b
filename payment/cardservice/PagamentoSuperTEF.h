#pragma once
// Payment at a terminal of the card-payment service: picks the terminal, creates the payment,
// follows its status until it is paid, refused or cancelled, the service does not know it, or the
// time limit passes (then it is cancelled on the service), and keeps what its window shows: the
// amount, the operator's and the customer's texts, the outcome and the progress. The window
// (installed by the program) is modal while the payment runs: the closing form takes no input meanwhile.

#include "payment/cardservice/DMSuperTEF.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace cardservice {

QString DescricaoTipoTransacao(int tipo);

class TPagamentoSuperTEF : public QObject {
    Q_OBJECT
public:
    // `janelaPai` is only handed to the window, if the program installed one.
    explicit TPagamentoSuperTEF(TDMSuperTEF &dm, QWidget *janelaPai = nullptr);
    ~TPagamentoSuperTEF() override;

    // 4 paid, 5 not paid, 999 unknown to the service. `idPagamento` is -1 until the payment exists;
    // when it comes in above 0 the payment already exists (an earlier conclusion created it) and is
    // followed instead of created. `aoCriar` is told the id as soon as the service gave it.
    int ExecutarTransacao(const TClienteTEF &cliente, const QString &clienteVenda, const db::Decimal &valor, int tipoTransacao,
                          int tipoParcelamento, int parcelas, int &idPagamento, const QString &orderId,
                          const QString &descricao, int tempoLimiteSeg, const std::function<void(int)> &aoCriar = {});

    void Preparar(const QString &descricao, const db::Decimal &valor);
    void AtualizarStatus(const QString &operador, const QString &cliente, int progresso);
    void Finalizar(bool sucesso, const QString &mensagem);
    static void Esperar(int ms);

    QString TextoDesfecho() const { return FDesfecho; }
    QString TextoValor() const;        // "VALOR A PAGAR" or "VALOR PAGO" and the amount
    int Progresso() const { return FProgresso; }
    int Consultas() const { return FConsultas; }
    // What the window draws.
    QString Descricao() const { return FDescricao; }
    QString RotuloValor() const { return FRotuloValor; }
    QString Valor() const { return FValor; }
    QString Operador() const { return FOperador; }
    QString Cliente() const { return FCliente; }
    bool EmDesfecho() const { return FEmDesfecho; }
    bool Sucesso() const { return FSucesso; }

    // Between two status queries (4000 ms) and on the outcome (3000 ms); tests shorten them.
    static int IntervaloConsultaMs;
    static int EsperaDesfechoMs;
    // Makes the window of a payment (the program installs it; none in the tests of the rules).
    static std::function<QObject *(TPagamentoSuperTEF &, QWidget *pai)> OnCriarJanela;

signals:
    void Mostrar();
    void Ocultar();
    void Mudou();

private:
    TDMSuperTEF &FDM;
    QString FDescricao, FRotuloValor, FValor, FOperador, FCliente, FDesfecho;
    bool FEmDesfecho = false, FSucesso = false;
    int FProgresso = 0;
    int FConsultas = 0;
    QPointer<QObject> FJanela;
};

} // namespace cardservice
