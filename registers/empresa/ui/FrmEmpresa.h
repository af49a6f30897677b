#pragma once
// "Empresas": the company list (search, sort, new, edit), and "Dados da Empresa": the register of
// one EMPRESA row with its default taxes per kind of taxation, over the rules of registers/empresa.

#include <QDialog>
#include <QMap>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTabWidget;
class QTableWidget;
class TBotaoBS;
class TDados;
namespace db { class DataSet; }

class TfrmConsEmpresa : public QDialog {
    Q_OBJECT
public:
    explicit TfrmConsEmpresa(TDados &dados, QWidget *parent = nullptr);

    void Recarregar();
    void Ordenar(int coluna);        // a click on a title
    void Novo();                     // F2
    void Alterar();                  // F3
    int CodigoSelecionado() const;

    QLineEdit *edtLoc = nullptr;
    QTableWidget *grade = nullptr;
    QLabel *lblContagem = nullptr, *lblOrdem = nullptr;
    TBotaoBS *btNovo = nullptr, *btAlterar = nullptr;
    int idx = -1;
    bool decrescente = false;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    void abrirCadastro(int codigo);
    TDados &d_;
    bool mostrado_ = false;
};

class TfrmEmpresa : public QDialog {
    Q_OBJECT
public:
    // `codigo` -1: a new company.
    TfrmEmpresa(TDados &dados, int codigo, QWidget *parent = nullptr);
    ~TfrmEmpresa() override;

    db::DataSet &Empresa() { return *ds_; }
    bool Gravar();                   // F5: true when saved (the window then closes)
    void Sair();                     // Esc: asks first
    void AtualizarStatusPix();
    void ConfigurarCredenciais();
    void BuscarCNPJ();
    void BuscarCep();
    // The edit or box bound to a column (nullptr when none).
    QWidget *Campo(const QString &coluna) const;
    void Carregar();                 // row -> controls
    void Descarregar();              // controls -> row

    QTabWidget *abas = nullptr;
    QLabel *lblStatusPix = nullptr, *lblStatusVinculacao = nullptr, *lblLogo = nullptr;
    QComboBox *cbCidade = nullptr;
    QTableWidget *gradeImpostos = nullptr;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    struct Vinculo;
    QWidget *pagina(QTabWidget *pai, const QString &titulo);
    void texto(QWidget *pag, const QString &rotulo, const QString &coluna, int tamanho = 0, bool maiusculas = true);
    void numero(QWidget *pag, const QString &rotulo, const QString &coluna, bool decimal = false);
    void flag(QWidget *pag, const QString &rotulo, const QString &coluna, int modo = 0);
    void lista(QWidget *pag, const QString &rotulo, const QString &coluna, const std::vector<std::pair<QVariant, QString>> &itens);
    void segredo(QWidget *pag, const QString &rotulo, const QString &coluna);
    void memo(QTabWidget *pai, const QString &titulo, const QString &coluna);
    void montar();
    void abrirImpostos();
    void gravarImpostos();
    void atualizarVinculacao();
    void escolherLogo();

    TDados &d_;
    std::unique_ptr<db::DataSet> ds_;
    std::vector<std::unique_ptr<Vinculo>> vinculos_;
    QMap<QString, QLineEdit *> segredos_;
    QByteArray logo_;
    bool logoMudou_ = false;
    bool impostosAbertos_ = false;
};
