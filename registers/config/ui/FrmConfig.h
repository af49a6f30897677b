#pragma once
// "Configurações" ("Config. Fiscais"): the fiscal, device, e-mail, connection, default and
// tax-file settings of the active company, over the rules of registers/config.

#include "platform/db/Decimal.h"
#include "registers/config/Configuracoes.h"

#include <QDialog>
#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QWidget;
class TDados;
class TPaginaEtiquetas;

class TfrmConfig : public QDialog {
    Q_OBJECT
public:
    explicit TfrmConfig(TDados &dados, QWidget *parent = nullptr);
    ~TfrmConfig() override;

    config::TConfiguracoes &Regras() { return regras_; }
    // The edit bound to a column (nullptr when none), for tests and the focus of a refusal.
    QWidget *Edicao(const QString &coluna) const;
    QLineEdit *EdicaoSegredo(const QString &coluna) const;

    bool Gravar();            // "F2 | Gravar": true when saved (the window then closes)
    void Sair();              // "ESC | Sair": asks first
    void ValidarCertificado();
    void StatusServico();
    void TestarEnvio();
    void TestarConexao();
    void IdentificarEtiqueta();
    void CarregarLayoutBalanca();

    QTabWidget *abas = nullptr;
    QComboBox *cbSegurancaEmail = nullptr, *cbCodigoReceita = nullptr;
    QLabel *lblDicaEmail = nullptr, *lblEmpresa = nullptr;
    QCheckBox *ckMostrarSenha = nullptr;
    QRadioButton *rbPrecoTotal = nullptr, *rbPeso = nullptr;
    QLineEdit *edtPosicao = nullptr, *edtTamanho = nullptr;
    QLineEdit *edtServidorApp = nullptr, *edtUsuarioApp = nullptr, *edtSenhaApp = nullptr, *edtBancoApp = nullptr,
              *edtEnderecoAtualizacao = nullptr;
    QGroupBox *grpStatus = nullptr;
    QLabel *lblStatus = nullptr;
    QPushButton *btnGravar = nullptr, *btnValidar = nullptr, *btnStatus = nullptr, *btnSair = nullptr;
    TPaginaEtiquetas *pgEtiquetas = nullptr;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    struct Vinculo;
    QWidget *pagina(const QString &titulo);
    QLineEdit *texto(QWidget *pag, const QString &rotulo, const QString &coluna, int tamanho = 0, bool pasta = false);
    QLineEdit *segredo(QWidget *pag, const QString &rotulo, const QString &coluna, int tamanho = 0);
    QComboBox *lista(QWidget *pag, const QString &rotulo, const QString &coluna, const std::vector<std::pair<QVariant, QString>> &itens);
    QCheckBox *simNao(QWidget *pag, const QString &rotulo, const QString &coluna, bool sped = false);
    void montar();
    void carregar();
    void descarregar();
    config::TTelaConfig tela() const;
    void mostrarDicaEmail();
    void focar(const QString &coluna);
    bool conferirCSC(const config::TTelaConfig &t);

    TDados &d_;
    config::TConfiguracoes regras_;
    std::vector<std::unique_ptr<Vinculo>> vinculos_;
    QMap<QString, QLineEdit *> segredos_;
};

// "Identificador de Etiqueta de Balanca": works the layout out from one real label.
struct TAplicacaoEtiqueta {
    bool Aplicar = false;
    bool EhPreco = false;
    int PosicaoValor = 0, TamanhoValor = 0;
    QChar Prefixo;
};

class TFormSimuladorEtiqueta : public QDialog {
    Q_OBJECT
public:
    explicit TFormSimuladorEtiqueta(QWidget *parent = nullptr);
    static TAplicacaoEtiqueta Executar(QWidget *parent = nullptr);
    void Identificar();
    // Trimmed, "," read as ".", a blank as thousands separator; 0 when it does not convert.
    static db::Decimal LerNumero(const QString &texto);

    QLineEdit *edtCodigo = nullptr, *edtValor = nullptr, *edtPeso = nullptr;
    QPlainTextEdit *memo = nullptr;
    QPushButton *btnIdentificar = nullptr, *btnAplicar = nullptr;
    TAplicacaoEtiqueta Resposta;

private:
    bool temLayout_ = false;
    TAplicacaoEtiqueta achado_;
};
