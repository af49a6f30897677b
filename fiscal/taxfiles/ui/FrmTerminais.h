#pragma once
// "Configurações de Terminais": the device settings of each computer's terminal row, in five
// tabs (settings, scale, SAT, receipt printer layout, card terminal), with the SAT and card
// terminal tests. Esc leaves (storing the row), F4 deletes the terminal, F10 saves (F5 too in
// the default-operation list); the programs take the settings at their next start.

#include "fiscal/taxfiles/Terminais.h"

#include <QDialog>
#include <QHash>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class TDados;

class TfrmTerminais : public QDialog {
    Q_OBJECT
public:
    explicit TfrmTerminais(TDados &dados, QWidget *parent = nullptr);

    terminais::TTerminais &Regras() { return regras_; }

    QListWidget *lista = nullptr;
    QTabWidget *abas = nullptr;
    QCheckBox *ckMeiaFolha = nullptr;
    QComboBox *cbFechamento = nullptr, *cbOperacao = nullptr, *cbTef = nullptr, *cbVersaoSat = nullptr, *cbVelocidade = nullptr;
    QComboBox *cbPorta = nullptr, *cbCozinha = nullptr, *cbBar = nullptr;
    QLineEdit *edtMargemInferior = nullptr, *edtMargemSuperior = nullptr;
    QPushButton *btnExcluir = nullptr, *btnSalvar = nullptr, *btnSair = nullptr, *btnTestarTef = nullptr, *btnTestarSat = nullptr,
                *btnPortas = nullptr;

    // The control bound to a column (tests).
    QWidget *Controle(const QString &coluna) const { return controles_.value(coluna); }

    void Salvar();
    void Sair();
    void Excluir();
    void TestarTef();
    void TestarSat();
    void ListarPortas();

    // The card terminal's administrative menu, installed by the program (the card terminal's
    // window belongs to the payment area); answers the terminal's refusal, empty when it went
    // through.
    static std::function<QString()> OnAdministrativoTef;

protected:
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    // Builders of a bound control: a check box ("S"/"N"), a list of captions storing keys, a
    // free text with suggestions, a line.
    QCheckBox *marca(const QString &coluna, const QString &texto, QWidget *pai);
    QComboBox *lista_(const QString &coluna, const QVector<terminais::TOpcao> &opcoes, QWidget *pai);
    QComboBox *indice(const QString &coluna, const QStringList &itens, QWidget *pai);
    QComboBox *livre(const QString &coluna, const QStringList &itens, QWidget *pai);
    QLineEdit *linha(const QString &coluna, int tamanho, QWidget *pai);
    void mostrarLinha();
    void trocarLinha(int i);

    TDados &dados_;
    terminais::TTerminais regras_;
    QHash<QString, QWidget *> controles_;
    QList<std::function<void()>> leitores_; // each puts the row's value into its control
    bool carregando_ = false;
    bool mostrado_ = false;
};
