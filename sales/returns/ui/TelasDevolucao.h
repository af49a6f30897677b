/*
 * Declares six Qt windows and two free functions around one shared TDados, which each window
 * receives by reference and keeps, so it has to outlive all of them. The list hands a return code
 * and a mode to the entry form, and the product finder is given a pointer to that same form to
 * work with. The quick return goes its own way and carries a TDevolucaoRapida object instead of
 * the entry form's header and line records. The entry form is constructed first and then given its
 * return through Abrir.
 */
#pragma once
// The return screens: the back office's returns list (a tab) and its entry form, the returns
// reports, the customer identification, the checkout's quick return and the sale finder by
// product. Every rule lives in sales/returns; these windows ask, show and call.

#include "sales/returns/TelasDevolucaoRegras.h"

#include <QDialog>
#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabBar;
class TDados;
class TGradeBS;
namespace db {
class QueryModel;
}

namespace devolucao {

class TGradeItens;

// Opens the NF-e editor on a note (the back office fills it with its screen registry). False
// when the editor could not be opened; without it the user is told the screen is not available.
extern std::function<bool(TDados &, int codigoNFe, QWidget *dono)> OnAbrirNFe;
bool AbrirNFeDevolucao(TDados &dados, int codigoNFe, QWidget *dono);
// Opens the quick return from the sale screen (Ctrl+Shift+D).
void AbrirDevolucaoRapida(TDados &dados, QWidget *dono);

class TfrmIdentificaCliente : public QDialog {
    Q_OBJECT
public:
    TfrmIdentificaCliente(TDados &dados, QWidget *parent = nullptr);
    // Static, so callers need no window of their own. aCPFSugerido is only read, while oCodigo and
    // oNome are references the caller must supply variables for.
    static bool Executar(TDados &dados, const QString &aCPFSugerido, int &oCodigo, QString &oNome, QWidget *parent = nullptr);
    void Buscar();
    void UsarSelecionado();
    void CadastrarEUsar();

    int FCodigo = 0;
    QString FNome;
    QLineEdit *edtBusca = nullptr, *edtNome = nullptr, *edtCpf = nullptr, *edtFone = nullptr;
    TGradeItens *grade = nullptr;

protected:
    // QDialog's own handler turns Escape into reject and Enter into the default button, so keys
    // not handled here need to go on to the base class to keep that.
    void keyPressEvent(QKeyEvent *e) override;

private:
    TDados &d_;
    std::vector<TClienteEncontrado> achados_;
    bool buscou_ = false;
};

class TfrmTrocaVuk;

// Stands before TfrmDevolucao because that class names the nested TModo in a signature, which a
// forward declaration cannot provide.
class TfrmCadDevolucao : public QDialog {
    Q_OBJECT
public:
    enum class TModo { Novo, Alterar, Visualizar };
    TfrmCadDevolucao(TDados &dados, QWidget *parent = nullptr);
    // Opens the return (-1 for a new one) in the mode given.
    void Abrir(int codigo, TModo modo);
    void ImportarVenda(int venda);
    void Importar();
    void Gravar();
    void Finalizar();
    void Identificar();
    void Sair();
    void PesquisarProduto();
    int Codigo() const { return codigo_; }

    QLineEdit *edtVenda = nullptr, *edtObs = nullptr;
    QComboBox *cbTipo = nullptr;
    QLabel *lblCliente = nullptr, *lblNaoIdentificado = nullptr, *lblVendedor = nullptr, *lblTotal = nullptr, *lblSituacao = nullptr;
    TGradeItens *grade = nullptr;
    QPushButton *btnImportar = nullptr, *btnPesqProduto = nullptr, *btnIdentificar = nullptr, *btnGravar = nullptr,
                *btnFinalizar = nullptr, *btnSair = nullptr;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void recarregar();
    void gravarLinha(int linha);
    void excluirLinha();
    void oferecerComprovante(const TResultadoDevolucao &r);
    TDados &d_;
    TEntradaDevolucao entrada_;
    int codigo_ = 0;
    // Until Abrir is called the form counts as view-only, and codigo_ is 0, which differs from the
    // -1 that asks for a new return.
    TModo modo_ = TModo::Visualizar;
    bool carregando_ = false;
    bool podeFechar_ = false;
    std::vector<TLinhaDevolucao> linhas_;
    TCabecalhoDevolucao cab_;
};

class TfrmDevolucao : public QWidget {
    Q_OBJECT
public:
    TfrmDevolucao(TDados &dados, QWidget *parent = nullptr);
    // Q_INVOKABLE lets the method be called by name through Qt's meta-object system, so renaming
    // it can break callers without a compile error. It simply runs the filter again.
    Q_INVOKABLE void Reapresentar() { FiltrarDevolucoes(); }
    void FiltrarDevolucoes();
    void TituloClicado(int coluna);
    void Novo();
    void Alterar();
    void Visualizar();
    void Imprimir(bool a4);
    void Estornar();
    void AbrirNFe();
    void GerarNFe();
    int CodigoAtual() const;
    QString SituacaoAtual() const;

    QTabBar *abas = nullptr;
    QDateEdit *edtInicio = nullptr, *edtFim = nullptr;
    QLabel *lblBusca = nullptr, *lblTotal = nullptr;
    QLineEdit *edtLoc = nullptr;
    TGradeBS *grade = nullptr;
    db::QueryModel *modelo = nullptr;   // the list, read page by page
    QPushButton *btnNovo = nullptr, *btnAlterar = nullptr, *btnView = nullptr, *btnAtualizar = nullptr, *btnImp = nullptr;
    QFrame *painelImpressao = nullptr;
    int colunaBusca = 0;
    bool descendente = false;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    // Qt delivers this every time the widget becomes visible, for example on each return to its
    // tab, not just the first time.
    void showEvent(QShowEvent *e) override;
    // Sees only events of objects on which installEventFilter was called with this widget;
    // returning true stops the event from reaching its target.
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void abrirCadastro(int codigo, TfrmCadDevolucao::TModo modo);
    TDados &d_;
    bool iniciado_ = false;
};

class TfrmRelDevolucao : public QDialog {
    Q_OBJECT
public:
    TfrmRelDevolucao(TDados &dados, QWidget *parent = nullptr);
    // 0 period, 1 rate, 2 credits, 3 damaged stock.
    void Gerar(int relatorio);
    QDateEdit *edtInicio = nullptr, *edtFim = nullptr;

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    TDados &d_;
};

class TfrmDevolucaoVuk : public QDialog {
    Q_OBJECT
public:
    TfrmDevolucaoVuk(TDados &dados, QWidget *parent = nullptr);
    ~TfrmDevolucaoVuk() override;
    void Localizar();
    void CarregarVenda(int venda);
    void Identificar();
    void Finalizar();
    int Devolucao() const { return FDevolucao; }

    int FVenda = 0, FDevolucao = 0, FClienteAtual = 0;
    bool FFinalizada = false, FTemDoc = false;
    QString FModelo, FChave, FCpfNota, FNomeCliente, FInfoVenda;
    QLineEdit *edtBusca = nullptr;
    QRadioButton *rbVenda = nullptr, *rbNFCe = nullptr;
    QRadioButton *rbTroca = nullptr, *rbDinheiro = nullptr, *rbCredito = nullptr;
    QCheckBox *chkNFe = nullptr;
    QLabel *lblVenda = nullptr, *lblTotal = nullptr;
    TGradeItens *grade = nullptr, *gradeCpf = nullptr;
    QFrame *painelCpf = nullptr;
    QPushButton *btnFinalizar = nullptr, *btnIdentificar = nullptr;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    // QDialog's accept and reject both end in done, so this one override covers either way out;
    // the base version must still run for the dialog to hide and set its result.
    void done(int r) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void recarregar();
    void atualizarRotulo();
    void descartar();
    TDados &d_;
    // Members are initialised in declaration order, so d_ is already bound when regra_ is
    // constructed. Keep it below d_.
    TDevolucaoRapida regra_;
    // Holds plain ints, unlike the entry form's member of the same name, which holds whole
    // TLinhaDevolucao records.
    std::vector<int> linhas_;
    std::vector<int> vendasCpf_;
    bool carregando_ = false;
};

class TfrmTrocaVuk : public QDialog {
    Q_OBJECT
public:
    TfrmTrocaVuk(TDados &dados, TfrmCadDevolucao *entrada, QWidget *parent = nullptr);
    void BuscarProduto(const QString &texto);
    void CarregarHistorico();
    void Escolher(int linha);

    QLineEdit *edtBusca = nullptr;
    QDateEdit *edtInicio = nullptr, *edtFim = nullptr;
    TGradeItens *gradeProdutos = nullptr, *gradeVendas = nullptr;

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    TDados &d_;
    // A raw pointer that the implicit destructor does not delete and that is not cleared if the
    // form goes away, so the entry form must outlive this window.
    TfrmCadDevolucao *entrada_;
    std::vector<TProdutoBusca> produtos_;
    std::vector<TVendaDoProduto> vendas_;
};

} // namespace devolucao
