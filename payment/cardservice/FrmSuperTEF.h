#pragma once
// Payment at a terminal of the card-payment service: picks the terminal, creates the payment,
// follows its status until it is paid, refused or cancelled, the service does not know it, or the
// time limit passes (then it is cancelled on the service), and shows the outcome. The window is
// modal while the payment runs: the closing form takes no input meanwhile.

#include "payment/cardservice/DMSuperTEF.h"

#include <QDialog>

#include <functional>

class QLabel;
class QProgressBar;

namespace cardservice {

QString DescricaoTipoTransacao(int tipo);

class TfrmSuperTEF : public QDialog {
    Q_OBJECT
public:
    TfrmSuperTEF(TDMSuperTEF &dm, QWidget *parent = nullptr);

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

    QString TextoDesfecho() const;
    QString TextoValor() const;        // "VALOR A PAGAR" or "VALOR PAGO" and the amount
    int Progresso() const;
    int Consultas() const { return FConsultas; }

    // Between two status queries (4000 ms) and on the outcome (3000 ms); tests shorten them.
    static int IntervaloConsultaMs;
    static int EsperaDesfechoMs;

private:
    TDMSuperTEF &FDM;
    QLabel *FValor = nullptr, *FDescricao = nullptr, *FOperador = nullptr, *FCliente = nullptr, *FDesfecho = nullptr;
    QLabel *FRotuloValor = nullptr, *FPilula = nullptr;
    QWidget *FCartaoOperador = nullptr, *FCartaoCliente = nullptr, *FCartaoDesfecho = nullptr;
    QProgressBar *FBarra = nullptr;
    int FConsultas = 0;
};

} // namespace cardservice
