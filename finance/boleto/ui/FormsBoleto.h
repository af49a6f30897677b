#pragma once
// The slip module's screens: the root form (Enter moves on, search conditions), the form with
// "F5 | Gravar" / "F11 | Cancelar", the entry form that edits one row bound column by column
// (its work in a transaction of its own, so cancel touches no other screen), and the slip
// settings form.
#include "finance/boleto/ConfigCobranca.h"
#include "finance/boleto/Formatadores.h"

#include <QDialog>
#include <QHash>
#include <QVariantHash>
#include <functional>

class QComboBox;
class QDateEdit;
class QPlainTextEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTableWidgetItem;
class QGroupBox;
class QVBoxLayout;
class TDados;
namespace db { class Connection; }

namespace db { class Query; }

namespace financeiro::boleto {

// The lists' grids: a column's title in Portuguese (the field name when it has none), a cell's
// text (dates dd/mm/yyyy, moments dd/mm/yyyy hh:mm:ss, amounts 1.234,56), a grid filled from a
// query (each header keeps its field name), and the field of a header.
QString TituloDaColuna(const QString &campo);
QString TextoDaCelula(const QVariant &v);
void PreencherGrade(QTableWidget *g, db::Query &q);
QString CampoDaColuna(const QTableWidget *g, int coluna);
// The value a cell was filled with (its text when it keeps none).
QString ValorDaCelula(const QTableWidgetItem *item);

class TfrmDefault : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDefault(QWidget *parent = nullptr);
    TParametrosSelecao FParamSelecao;
    virtual QString GetCondicaoSQL(const QString &texto = QString()) const { return FParamSelecao.GetCondicaoSQL(texto); }

protected:
    void keyPressEvent(QKeyEvent *e) override;
};

class TfrmDefaultClean : public TfrmDefault {
    Q_OBJECT
public:
    explicit TfrmDefaultClean(QWidget *parent = nullptr);
    QWidget *pnlComandos;
    QPushButton *btnConfirmar, *btnCancelar;
    bool FAlterado = false;
    virtual void Confirmar();
    virtual void Cancelar();

protected:
    void keyPressEvent(QKeyEvent *e) override;
    QVBoxLayout *corpo_;
};

enum class TOperacao { TIncluir = 0, TEditar = 1, TExcluir = 2, TConsulta = 3, TRegistroDefault = 4 };

class TfrmDefaultCadastro : public TfrmDefaultClean {
    Q_OBJECT
public:
    explicit TfrmDefaultCadastro(TOperacao operacao, QWidget *parent = nullptr);
    QTabWidget *pageDefault;
    TOperacao FOperacao;

    // Binds a column to an edit (text), a choice (item data) or a check box ('S'/'N').
    void Vincular(const QString &coluna, QWidget *w);
    void MostrarLinha(const QVariantHash &linha);
    QVariantHash LinhaEditada() const;
    void Confirmar() override;   // writes; a failure is shown and the form stays open
    void Cancelar() override;    // drops this form's changes only

protected:
    // Writes the edited row (in a transaction of its own); raises on failure.
    virtual void Gravar(const QVariantHash &linha) = 0;
    QWidget *aba(const QString &titulo);
    QVariantHash linha_;
    QHash<QString, QWidget *> campos_;
};

// A list: its base query, the conditions of GetCondicaoSQL (values bound from FParametros) and
// its order; standard buttons that open the entry form of the current row's key.
class TfrmDefaultConsulta : public TfrmDefault {
    Q_OBJECT
public:
    TfrmDefaultConsulta(db::Connection &conexao, QWidget *parent = nullptr);
    QGroupBox *BoxPesquisa;
    QLineEdit *edtTextoPesquisa;
    QPushButton *btnNovo, *btnAlterar, *btnDeletar, *btnAtualizar;
    QTableWidget *DBGrid;
    QString FTabelaCpChave, FSQLPadrao, FSQLOrdem;
    QVariantHash FParametros;
    bool FAbrirQuery = true;

    virtual void PrepararTela() {}
    virtual void AntesDePesquisar() {}
    virtual void Pesquisar();
    void PosOnShow();
    QString SQLAtual() const { return sql_; }
    QVariant ChaveAtual() const;

protected:
    // Opens the entry form for the operation (a null key for a new row); true when it wrote.
    virtual bool AbrirCadastro(TOperacao, const QVariant &) { return false; }
    void keyPressEvent(QKeyEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    void operar(TOperacao op);
    void irPara(const QVariant &chave);
    void ajustarBotoes();
    db::Connection &c_;
    QString sql_;
    bool mostrado_ = false;
};

// "Boletos Emitidos (Gerenciador)": the slip manager's list with its filters, the bank's answer of
// the current row, its PDF (only a PDF of the slip folder) and its digitable line.
class TfrmGERENCIADORconsulta : public TfrmDefaultConsulta {
    Q_OBJECT
public:
    TfrmGERENCIADORconsulta(TDados &dados, QWidget *parent = nullptr);
    QDateEdit *dtpDataIni, *dtpDataFim;
    QComboBox *cbStatus;
    QPushButton *btnAbrirPDF, *btnCopiarLinha, *btnFechar;
    QPlainTextEdit *memRetorno;
    QString GetCondicaoSQL(const QString &texto = QString()) const override;
    void PrepararTela() override;
    void Pesquisar() override;
    void AbrirPDF();
    void CopiarLinha();
    // How a PDF is opened (the system's PDF viewer); tests replace it.
    static std::function<void(const QString &arquivo)> AbrirArquivo;

private:
    QString celula(const QString &coluna) const;
    void mostrarAtual();
    TDados &dados_;
};

class TfrmCBRconfig : public TfrmDefaultCadastro {
    Q_OBJECT
public:
    TfrmCBRconfig(TDados &dados, QWidget *parent = nullptr);
    QComboBox *cbTipoCobranca, *cbForma, *cbAmbiente, *cbTipoChave, *cbLayout, *cbCnab, *cbInstrucao1 = nullptr,
        *cbInstrucao2 = nullptr;
    QLineEdit *edtCodBanco;
    QLabel *lblDicaApi;
    QLineEdit *campo(const QString &coluna) const;
    void TIPOCOBRANCAChange();

protected:
    void Gravar(const QVariantHash &linha) override;

private:
    QLineEdit *pasta(const QString &coluna, const QString &titulo);
    QLineEdit *arquivo(const QString &coluna, const QString &titulo, const QString &filtro);
    TDados &dados_;
};

} // namespace financeiro::boleto
