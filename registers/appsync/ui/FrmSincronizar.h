#pragma once
// "Sincronizar" (push to the sales app's database) and "Pedidos Web" (the orders waiting there,
// imported by "Baixar"). The work runs in a worker thread with its own local and app connections;
// the window shows the step and the progress and stays responsive.

#include "registers/appsync/SincronizacaoApp.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QCheckBox;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QThread;
class TDados;

// What both windows share: one piece of work at a time in a worker thread, the button that
// started it disabled meanwhile, an error told as a connection failure.
class TJanelaApp : public QDialog {
    Q_OBJECT
public:
    TJanelaApp(TDados &dados, QWidget *parent);
    ~TJanelaApp() override;
    bool Trabalhando() const;
    // Waits for the work under way (tests).
    void Aguardar();

protected:
    // `trabalho` runs in the worker with its own objects; `depois` on this window's thread when it
    // ended well.
    void executar(QPushButton *botao, std::function<void(appsync::TSincronizacaoApp &)> trabalho, std::function<void()> depois);
    void reject() override;
    bool event(QEvent *e) override;
    TDados &d_;

private:
    QPointer<QThread> trabalho_;
};

class TFrmSincronizar : public TJanelaApp {
    Q_OBJECT
public:
    explicit TFrmSincronizar(TDados &dados, QWidget *parent = nullptr);
    void Executar();
    QCheckBox *ckCidades = nullptr, *ckClientes = nullptr, *ckProdutos = nullptr, *ckVendedores = nullptr;
    QPushButton *btnExecutar = nullptr;
    QProgressBar *barra = nullptr;

private:
    void mostrarEtapa(int etapa, int progresso);
};

class TFrmPedidoWeb : public TJanelaApp {
    Q_OBJECT
public:
    explicit TFrmPedidoWeb(TDados &dados, QWidget *parent = nullptr);
    void Baixar();
    void Atualizar();
    QTableWidget *grade = nullptr;
    QPushButton *btnBaixar = nullptr, *btnAtualizar = nullptr;

protected:
    void showEvent(QShowEvent *e) override;

private:
    void mostrar(const QVector<appsync::TPedidoApp> &pedidos);
    bool primeiraVez_ = true;
};
