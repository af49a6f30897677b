#pragma once
// The MDF-e editor ("Emissão de MDFe"), its complements window and the import window. The rules
// are fiscal/transport/mdfe's; these screens only show and collect.

#include <QDialog>
#include <QHash>
#include <QVariant>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QTableWidgetItem;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QTabWidget;
class TDados;
namespace db { class Query; }
class TDmMDFe;
class TComplementosMDFe;
class TEmissaoMDFe;
class QDateTimeEdit;

class TfrmCadMDFe : public QDialog {
public:
    // codigo -1: a new manifest.
    TfrmCadMDFe(TDados &dados, TDmMDFe &dm, int codigo, QWidget *pai = nullptr);
    ~TfrmCadMDFe() override;
    int Codigo() const { return codigo_; }
    TEmissaoMDFe &Emissao() { return *em_; }
    // Buttons by state (print only in T; header and import only in A).
    void AjustarTelaMDFe();
    // The folder of the report templates (the program's "Relatorio").
    static QString PastaRelatorios;
    // The registers "F6 | Destinat.", "F7 | Transp." (on a new carrier) and "F8 | Veículos" (on a
    // new vehicle), shown modally by the program; unset, they say the screen is not in this build.
    enum class TCadastro { Destinatario, Transportadora, Veiculos };
    static std::function<void(TDados &, TCadastro, QWidget *pai)> OnAbrirCadastro;
    void AbrirCadastro(TCadastro qual);

    bool Gravar();
    void Transmitir();
    void Imprimir();
    void Importar();
    void Complementos();
    // Ctrl+Delete on the documents grid.
    void ExcluirDocumento();

protected:
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void carregarListas();
    void carregarCabecalho();
    void carregarDocumentos();
    void carregarMotoristas();
    void carregarCidades(QComboBox *uf, QComboBox *cidade);
    // The route, insurers and endorsements tabs: each change is written at once.
    QWidget *abaDetalhe(QTableWidget *&grade, const QStringList &rotulos, const std::function<void()> &incluir,
                        const std::function<void()> &excluir, QLabel *cabecalho = nullptr);
    void carregarDetalhes();
    void carregarAverbacoes();
    void alterarDetalhe(const QString &tabela, QTableWidgetItem *it, const QStringList &colunas);
    template <typename F> void detalhe(F &&f);
    void mudou();
    void botoes();
    QVariantHash valores() const;

    TDados &d_;
    TDmMDFe &dm_;
    int codigo_;
    std::unique_ptr<TEmissaoMDFe> em_;
    QString situacao_ = QStringLiteral("A");
    QLineEdit *codAgPg_ = nullptr;
    QDateTimeEdit *iniViagem_ = nullptr;
    bool iniViagemVazio_ = false;
    QComboBox *respVp_ = nullptr;
    QLineEdit *numero_, *produto_, *codBarra_, *ncm_, *qtdCarga_, *valorCarga_, *qtdDoc_;
    QComboBox *transp_, *motorista_, *placa_, *ufIni_, *cidIni_, *ufFim_, *cidFim_, *tipo_, *docOrigem_, *unidade_, *tipoCarga_,
        *categoria_;
    QCheckBox *cargaPropria_;
    // The code typed beside the carrier and driver lists (the list follows it, and it the list).
    QLineEdit *transpCod_ = nullptr, *motoristaCod_ = nullptr;
    QCheckBox *canalVerde_ = nullptr, *carregaPosterior_ = nullptr, *altoDesemp_ = nullptr;
    QTableWidget *seg_ = nullptr, *averb_ = nullptr, *perc_ = nullptr;
    QLabel *segNome_ = nullptr;
    QList<QWidget *> abasDetalhe_;
    QPlainTextEdit *fisco_, *contribuinte_;
    QTableWidget *docs_;
    QTabWidget *abas_;
    QPushButton *bGravar_, *bTransmitir_, *bImprimir_, *bImportar_, *bComplementos_;
    bool carregando_ = false;
};

class TfrmCadMDFeComplementos : public QDialog {
public:
    // Shows the complements of a saved manifest modally.
    static void Editar(TDados &dados, int ACodMDFeMaster, QWidget *pai = nullptr);
    TfrmCadMDFeComplementos(TDados &dados, int codigo, QWidget *pai);
    ~TfrmCadMDFeComplementos() override;
    void CarregarComplementos();
    TComplementosMDFe &Regras() { return *comp_; }

protected:
    void done(int r) override;

private:
    using TOpcoes = QList<QPair<QString, QVariant>>;
    struct TColuna {
        QString nome, rotulo;
        TOpcoes opcoes;   // a pick list (label, stored value); empty: free text
    };
    // A list on a tab of `onde` with its add and remove buttons.
    QTableWidget *tabela(QTabWidget *onde, const QString &titulo, const QString &sql, const QList<TColuna> &colunas,
                         const QString &tabelaBanco, const QString &mais, const QString &menos, const std::function<int()> &adicionar,
                         const QString &pergunta);
    void encher(QTableWidget *g, const QList<TColuna> &colunas, db::Query &q);
    void recarregar();
    void recarregarPagamento();
    TDados &d_;
    int codigo_;
    std::unique_ptr<TComplementosMDFe> comp_;
    QTabWidget *abas_ = nullptr;
    struct Lista {
        QTableWidget *grade;
        QString sql, tabela;
        QList<TColuna> colunas;
    };
    QList<Lista> listas_;
    QTableWidget *pagto_ = nullptr;
    QHash<QString, QLineEdit *> lotacao_;
    bool carregando_ = false;
};

class TfrmImportarMDFe : public QDialog {
public:
    TfrmImportarMDFe(TDados &dados, int codigoMDFe, QWidget *pai = nullptr);
    void AjustarModo();
    bool Importar();

protected:
    // On activation the window is the data module's current form.
    void changeEvent(QEvent *e) override;

private:
    TDados &d_;
    int codigo_;
    QComboBox *tipo_, *empresa_;
    QCheckBox *lerXml_;
    QLineEdit *numero_, *caminho_;
    QPushButton *procurar_;
    class QLabel *rotulo_;
};
