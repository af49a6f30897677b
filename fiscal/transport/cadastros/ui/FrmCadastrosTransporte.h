#pragma once
// The transport registers on screen: one base (a list page and a record page without visible tabs,
// F2 new, F3 or a double click edit, F4 print, F6 search, F5 save, Esc asks before it cancels)
// and its four registers: service takers (TfrmTomador), vehicles with their trailers
// (TfrmVeiculos), senders (TfrmRemetente) and recipients (TfrmDestinatario). Rules in
// fiscal/transport/cadastros/CadastrosTransporte.h.

#include "fiscal/transport/cadastros/CadastrosTransporte.h"

#include <QDialog>
#include <QHash>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QTableWidget;
class QGridLayout;
class TBotaoBS;
class TDados;
class TGradeBS;
namespace db { class DataSet; class QueryModel; }

class TfrmCadastroTransporte : public QDialog {
    Q_OBJECT
public:
    ~TfrmCadastroTransporte() override;

    // Runs the list statement of the driving column and the search text.
    void localiza();
    void Novo();
    void Alterar();
    bool Gravar();
    void Cancelar(bool perguntar);
    void Imprimir();
    void ClicarTitulo(int coluna);   // the column in the list's order (0 the first)
    int Linhas() const;
    bool NaLista() const;

    bool PodeIncluir = false, PodeEditar = false, PodeExcluir = false;
    int idx = 0;
    QString vOrdem = QStringLiteral("ASC");

    QStackedWidget *paginas = nullptr;
    TGradeBS *grade = nullptr;
    QLineEdit *edtLocalizar = nullptr;
    QLabel *lblLocalizar = nullptr;
    TBotaoBS *bbNovo = nullptr, *bbAlterar = nullptr, *bbImprimir = nullptr, *bbSair = nullptr, *bbGravar = nullptr, *bbCancelar = nullptr;
    db::DataSet &Registro() { return *registro_; }
    QWidget *Campo(const QString &campo) const { return widgets_.value(campo); }

protected:
    struct TColunaLista {
        const char *campo;
        QString titulo;
    };
    TfrmCadastroTransporte(TDados &dados, const QString &nomeForm, const QString &titulo, const QString &tabela, const QString &menuPadrao,
                           std::vector<TColunaLista> colunas, QWidget *parent);
    // Each register's part.
    virtual transporte::TConsultaCadastro consulta() const = 0;
    virtual void prepararNovo() = 0;
    virtual QString chaveDaLinha() const { return QStringLiteral("CODIGO"); }
    virtual std::optional<transporte::TFalhaCadastro> conferir() = 0;
    virtual void gravarRegistro();   // post and commit
    virtual QString perguntaSair() const = 0;
    virtual QString relatorio() const = 0;
    virtual QString dadosRelatorio() const = 0;
    virtual void aoMudarRegistro() {}
    virtual bool digitosNaBusca() const { return false; }
    virtual void antesDeImprimir(QString &sql, QVariantHash &p) const { Q_UNUSED(sql); Q_UNUSED(p); }

    // The record page's fields, bound by column name.
    QLineEdit *texto(const QString &campo, const QString &rotulo, int linha, int coluna, int largura, int max, bool leitura = false);
    QComboBox *lista(const QString &campo, const QString &rotulo, int linha, int coluna, int largura, const QStringList &itens);
    QComboBox *cidade(const QString &campo, const QString &campoNome, const QString &rotulo, int linha, int coluna, int largura, bool porNome);
    QCheckBox *marca(const QString &campo, const QString &rotulo, int linha, int coluna);
    QLineEdit *decimal(const QString &campo, const QString &rotulo, int linha, int coluna, int largura);
    static QStringList UFs();
    void carregarCampos();
    void recolherCampos();
    void focar(const QString &campo);
    void mostrarFalha(const transporte::TFalhaCadastro &f);
    void lerCidades();

    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void reject() override;

    TDados &d_;
    QString tabela_;
    std::vector<TColunaLista> colunas_;
    std::unique_ptr<db::DataSet> registro_;
    db::QueryModel *modelo_ = nullptr;
    QWidget *paginaRegistro_ = nullptr;
    QGridLayout *formulario_ = nullptr;
    QHash<QString, QWidget *> widgets_;
    struct TLigacao {
        QString campo;
        QWidget *w;
        int tipo;   // 0 text, 1 list, 2 city by code, 3 city by name, 4 check S/N, 5 decimal
        QString campoNome;
    };
    std::vector<TLigacao> ligacoes_;
    bool carregando_ = false;
    bool mostrado_ = false;

private:
    void abrirRegistro(bool novo);
    QVariant chaveAtual() const;
    void ajustarTitulos();
};

class TfrmTomador : public TfrmCadastroTransporte {
    Q_OBJECT
public:
    explicit TfrmTomador(TDados &dados, QWidget *parent = nullptr);
    void PesquisarCep();
    void PesquisarPessoaJuridica();

protected:
    transporte::TConsultaCadastro consulta() const override;
    void prepararNovo() override;
    std::optional<transporte::TFalhaCadastro> conferir() override;
    QString perguntaSair() const override;
    QString relatorio() const override { return QStringLiteral("RelTomador.xml"); }
    QString dadosRelatorio() const override { return QStringLiteral("frxDBTomador"); }
    void keyPressEvent(QKeyEvent *e) override;
};

class TfrmParteCTe : public TfrmCadastroTransporte {
    Q_OBJECT
public:
    void PesquisarCep();
    void PesquisarPessoaJuridica();
    // Ctrl+Delete on the list: asks, then deletes when the user may and nothing points to the row.
    void Excluir();
    transporte::TTipoParte Tipo() const { return tipo_; }

protected:
    TfrmParteCTe(TDados &dados, transporte::TTipoParte tipo, QWidget *parent);
    transporte::TConsultaCadastro consulta() const override;
    void prepararNovo() override;
    std::optional<transporte::TFalhaCadastro> conferir() override;
    QString perguntaSair() const override;
    QString relatorio() const override;
    QString dadosRelatorio() const override;
    bool digitosNaBusca() const override { return idx == 0; }
    void keyPressEvent(QKeyEvent *e) override;
    transporte::TTipoParte tipo_;
};

class TfrmRemetente : public TfrmParteCTe {
    Q_OBJECT
public:
    explicit TfrmRemetente(TDados &dados, QWidget *parent = nullptr);
};

class TfrmDestinatario : public TfrmParteCTe {
    Q_OBJECT
public:
    explicit TfrmDestinatario(TDados &dados, QWidget *parent = nullptr);
};

class TfrmVeiculos : public TfrmCadastroTransporte {
    Q_OBJECT
public:
    explicit TfrmVeiculos(TDados &dados, QWidget *parent = nullptr);
    ~TfrmVeiculos() override;
    // A trailer typed in the grid's last row (or changed in its row).
    bool GravarReboque(int linha, const QStringList &valores, int carroceria);
    db::DataSet &Reboques() { return *reboques_; }
    QTableWidget *grdReboques = nullptr;

protected:
    transporte::TConsultaCadastro consulta() const override;
    void prepararNovo() override;
    QString chaveDaLinha() const override { return QStringLiteral("PLACA"); }
    std::optional<transporte::TFalhaCadastro> conferir() override;
    void gravarRegistro() override;
    QString perguntaSair() const override;
    QString relatorio() const override { return QStringLiteral("RelVeiculos.xml"); }
    QString dadosRelatorio() const override { return QStringLiteral("frxDBVeiculos"); }
    void aoMudarRegistro() override;
    void antesDeImprimir(QString &sql, QVariantHash &p) const override;

private:
    void carregarReboques();
    std::unique_ptr<db::DataSet> reboques_;
    QList<QPair<int, QString>> carrocerias_;
};
