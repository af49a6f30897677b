#pragma once
// The restaurant and delivery parts of the sale screen: the table tiles with their automatic
// refresh, and the delivery phone field with the customer card and list.

#include "checkout/DeliveryVuk.h"

#include <QWidget>
#include <functional>

class QGridLayout;
class QLabel;
class QLineEdit;
class QTableWidget;
class QTimer;

namespace vuk {

class TPainelMesas : public QWidget {
public:
    TPainelMesas(TMesasVuk &mesas, QWidget *parent = nullptr);
    // After the current sale changed (a table opened or taken up).
    std::function<void()> AoMudarVenda;
    void AtualizarMesas();
    void ConfigurarTimerMesas();
    void Timer_MesasTimer();
    QTimer *Timer_Mesas = nullptr;
    QLabel *lblResumo = nullptr;
    bool FAtualizandoMesas = false;

private:
    void montarTiles();
    TMesasVuk &mesas_;
    QWidget *grade_ = nullptr;
    QGridLayout *layout_ = nullptr;
};

class TPainelDelivery : public QWidget {
public:
    TPainelDelivery(TDeliveryVuk &delivery, QWidget *parent = nullptr);
    std::function<void()> AoMudarVenda;
    // Focus to the delivery entry line after a customer was taken.
    std::function<void()> FocarEntrada;
    QLineEdit *edtFone = nullptr;
    QLabel *edtCliente = nullptr, *pnEndereco = nullptr;
    QTableWidget *DBGridClie = nullptr;
    QTimer *FTimerFone = nullptr;
    void edtFoneExit();
    void MostrarListaClientes(bool visivel);
    void EscolherClienteDaLista(int linha);
    void LimparClienteDelivery();

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void mostrarCartao();
    void listar();
    TDeliveryVuk &delivery_;
    bool escrevendo_ = false;
};

} // namespace vuk
