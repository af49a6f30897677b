#pragma once
// "Contratos de Recorrência de OS": the register of recurring service contracts (a model order
// copied every so many days) and the button that generates the due ones now. Its rules are
// services/orders/OSContratos; the generation is TOSController::GerarOSRecorrentes.

#include "services/orders/OSContratos.h"
#include "services/orders/OSController.h"

#include <QDialog>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QStandardItemModel;
class TCampoData;
class TDados;
class TGradeBS;

class TfrmRecorrenciaOS : public QDialog {
    Q_OBJECT
public:
    explicit TfrmRecorrenciaOS(TDados &dados, QWidget *pai = nullptr);

    void Novo();
    // F4: saves the contract being edited (nothing is said when none is).
    void Gravar();
    void Atualizar();
    void Gerar();
    void Excluir();

    bool Editando() const { return FEditando; }
    int Linhas() const { return int(FContratos.size()); }
    const os::TContratoOS &Atual() const { return FAtual; }
    QString TextoModelo() const;

    QLineEdit *edtDescricao = nullptr, *edtModelo = nullptr, *edtAtivo = nullptr;
    QSpinBox *spnPeriodo = nullptr;
    TCampoData *dtProxima = nullptr, *dtFim = nullptr;
    QPlainTextEdit *edtObs = nullptr;
    QPushButton *btnGerar = nullptr;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void reject() override;

private:
    void carregar(int aCodigo);
    void mostrar();
    void editado();
    void atualizarModelo();
    bool gravarPendente();
    void ajustarColunas();
    void resizeEvent(QResizeEvent *e) override;

    TDados &d_;
    os::TOSController::TUsarDados usar_;
    std::vector<os::TContratoOS> FContratos;
    os::TContratoOS FAtual;
    bool FEditando = false;
    bool FMostrando = false;
    TGradeBS *grade_ = nullptr;
    QStandardItemModel *modelo_ = nullptr;
    QLabel *lblModelo = nullptr;
};
