/*
 * Declares three Qt dialogs that work on one TDados object, kept by reference, so it must outlive
 * them. The users dialog splits its work between a list mode and an edit mode, with separate
 * actions to open, save or leave an edit. The main input widgets are public, so other code can
 * fill them and call the actions directly.
 */
#pragma once
// The users screen (TFrmUsuarios), the screen rights (TfrmPermissoes) and the password change
// (TFrmTrocaSenha): widgets over the rules of core/access/Usuarios.h.

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QTableWidget;
class TDados;

class TFrmUsuarios : public QDialog {
    Q_OBJECT
public:
    // primeiroUsuario: the first-user mode (a new active supervisor, nobody logged in).
    TFrmUsuarios(TDados &dados, bool primeiroUsuario = false, QWidget *parent = nullptr);
    void Recarregar();
    void Novo();
    void Alterar();
    bool Gravar();
    void Excluir();
    void Voltar();

    QTableWidget *lista = nullptr;
    QLineEdit *edtLogin = nullptr, *edtSenha = nullptr, *edtRepete = nullptr, *edtSenhaApp = nullptr;
    QComboBox *cbVendedor = nullptr, *cbCopiar = nullptr;
    QCheckBox *ckAtivo = nullptr, *ckSupervisor = nullptr, *ckCopiar = nullptr;
    QLabel *lbErro = nullptr;

protected:
    // QDialog gives Enter and Escape their default meaning here, so keys that this override does
    // not handle should go on to the base class.
    void keyPressEvent(QKeyEvent *e) override;

private:
    void modoLista();
    void modoEdicao(const QString &subtitulo);
    TDados &dados_;
    bool primeiro_;
    int codigo_ = 0;
    QStackedWidget *paginas_ = nullptr;
    QLabel *lbSub_ = nullptr;
    QPushButton *btNovo_ = nullptr, *btAlterar_ = nullptr, *btExcluir_ = nullptr, *btGravar_ = nullptr, *btVoltar_ = nullptr,
                *btSair_ = nullptr;
};

class TfrmPermissoes : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPermissoes(TDados &dados, QWidget *parent = nullptr);
    void CarregarDireitos();
    QListWidget *usuarios = nullptr;
    QTableWidget *direitos = nullptr;
    QTabBar *abas = nullptr;
    // The empty braces set all four pointers to null until check boxes are assigned.
    QCheckBox *colunas[4] = {};

private:
    TDados &dados_;
};

class TFrmTrocaSenha : public QDialog {
    Q_OBJECT
public:
    explicit TFrmTrocaSenha(TDados &dados, QWidget *parent = nullptr);
    bool Gravar();
    QLineEdit *Edit1 = nullptr, *Edit2 = nullptr, *Edit3 = nullptr;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    // QDialog sends both Escape and the window's close button through reject(), so this override
    // governs both ways out.
    void reject() override;

private:
    TDados &dados_;
};
