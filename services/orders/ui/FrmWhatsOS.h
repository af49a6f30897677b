#pragma once
// The customer messages of service orders: "Mensagens de OS (WhatsApp)" edits the templates of
// each moment of an order, and "WhatsApp ao cliente" fills one (or takes a free text), checks
// the customer's number and queues the message for the messaging program.

#include "services/orders/OSConclusao.h"

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTableWidget;
class TCampoLista;
class TDados;

namespace os {

class TfrmWhatsOS : public QDialog {
    Q_OBJECT
public:
    TfrmWhatsOS(TDados &dados, int aOS, const QString &aEvento, const QString &aAnexo, QWidget *parent = nullptr);

    int FOS = 0;
    QStringList FEventos;
    QString FAnexo;
    TCampoLista *FCbModelo = nullptr;
    QLineEdit *edtFone = nullptr;
    QPlainTextEdit *memMensagem = nullptr;
    QLabel *lblTitulo = nullptr, *lblServidor = nullptr;
    QCheckBox *chkAnexo = nullptr;

    void Escolher(int indice);
    // F2: answers whether the message was queued (the dialog then closes).
    bool Enviar();
    void Copiar();

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    TDados &FDados;
};

// Does nothing for an order below 1; otherwise shows the message dialog modally.
void AbrirWhatsOS(int aOS, const QString &aEvento = QString(), const QString &aAnexo = QString(), QWidget *aPai = nullptr);

class TfrmCadMsgOS : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCadMsgOS(TDados &dados, QWidget *parent = nullptr);

    QTableWidget *grdModelos = nullptr;
    QPlainTextEdit *memTexto = nullptr;
    std::vector<TModeloMsgOS> FModelos;

    void Carregar();
    // Saves the current template when edited; false (after the warning) when refused.
    bool GravarAtual();
    void Gravar();
    bool Editando() const { return FEditado; }

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void reject() override;

private:
    void mostrarTexto();
    TDados &FDados;
    int FAtual = -1;
    bool FEditado = false;
    bool FCarregando = false;
};

} // namespace os
