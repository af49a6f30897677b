#pragma once
// "Lançamento OS": the service-order editor. Header and customer with the warranty notice, the
// object panel laid out by the order type's nature, the items of the tabs "Serviços", "Peças"
// and "Materiais" (barcode box, code or description search, technician, start/finish cell),
// the totals strip with the discounts, and the lower pages "Linha do Tempo", "Financeiro",
// "Horas Trabalhadas", "Checklist", "Anexos", "Campos Extras" and "Observações". The rules are
// os::TOSEditor's; this window shows them and asks the questions.

#include "services/orders/OSEditor.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QStackedWidget;
class QTabBar;
class TGradeTabelaOS;
class QToolButton;
class TBotaoBS;
class TDados;
class TPainelBS;

// "Grade de Produto": the variants of one product; Enter or a double click picks one.
class TFrmGradeOS : public QDialog {
    Q_OBJECT
public:
    TFrmGradeOS(TDados &dados, QWidget *parent = nullptr);
    void AbreGrade(int produto);
    int idGrade = 0;
    db::Decimal aPreco;
    TGradeTabelaOS *grdGrade = nullptr;

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    void escolher();
    TDados &FDados;
    std::vector<std::pair<int, db::Decimal>> FLinhas;
};

class TfrmCadOS : public QDialog {
    Q_OBJECT
public:
    // Novo numbers a new order (codigo ignored); Alterar and Visualizar open `codigo`.
    TfrmCadOS(TDados &dados, os::TModoOS modo, int codigo, QWidget *parent = nullptr);
    ~TfrmCadOS() override;
    // Creates, shows modally and releases the editor; the order's code.
    static int Abrir(TDados &dados, os::TModoOS modo, int codigo, QWidget *parent = nullptr);

    // The product register in insert mode and the person register on a new person, and the
    // rights to them (false hides F4 / F5 and makes their keys do nothing).
    static std::function<void(TDados &, QWidget *)> OnNovoProduto;
    static std::function<void(TDados &, QWidget *)> OnNovaPessoa;
    static std::function<bool(TDados &)> PodeProdutos;
    static std::function<bool(TDados &)> PodePessoas;
    // Opens a file with the desktop's program (tests replace it).
    static std::function<bool(const QString &)> OnAbrirArquivo;
    // The file to attach (tests replace the file dialog); empty when cancelled.
    static std::function<QString(QWidget *)> OnEscolherArquivo;

    os::TOSEditor &Editor() { return FEd; }

    // Actions (also the keys and buttons).
    void Gravar();
    void Sair();
    void Produtos();
    void Pessoas();
    void AdicionarPorBarras();
    void IniciarServico();
    void FinalizarServico();
    void ExcluirItemAtual();
    // Delete in the hours grid: the current clock row (asked; a row not stored yet just goes).
    void ExcluirHoraAtual();
    void TrocarAba(int aba);
    void TrocarPagina(int pagina);
    void CarregarChecklist();
    void AdicionarAnexo();
    void AbrirAnexo();
    void ExcluirAnexo();
    // F3 (approve a budget or conclude the order), F8 (bill), F9 (receive), Ctrl+W (message),
    // the refund of the current payment of the "Financeiro" page.
    void cxFinalizarClick();
    void cxFaturarClick();
    void cxReceberClick();
    void cxWhatsClick();
    void btnEstornarPagtoClick();
    // Reopens the header on the order (items, pages, status, and the finance grids when loaded).
    void RecarregarCabecalho();
    void MostrarFinanceiro();
    // The message dialog (order, event, attachment); installed by the program.
    static std::function<void(int aOS, const QString &aEvento, const QString &aAnexo, QWidget *aPai)> OnAbrirWhats;

    TGradeTabelaOS *grdPagtos = nullptr, *grdParcelasOS = nullptr;
    struct TPagamentoLinha {
        int Codigo = 0;
        db::Decimal Valor;
        QString Observacao, SitDesc;
    };
    std::vector<TPagamentoLinha> FPagtos;
    bool FFinanceiroCarregado = false;
    bool FEstornoAtivo = true;

    QLabel *lblNumero = nullptr, *lblTipo = nullptr, *lblStatus = nullptr, *lblTotalGeral = nullptr, *lblComissaoPrev = nullptr,
           *lblRecebido = nullptr, *lblPendente = nullptr, *lblTotServicos = nullptr, *lblTotPecas = nullptr, *lblTotMateriais = nullptr,
           *lblTituloObjeto = nullptr, *lblTituloProblema = nullptr, *lblTituloLaudo = nullptr;
    QLineEdit *edtCliente = nullptr, *edtFone = nullptr, *edtDocumento = nullptr, *edtDataInicio = nullptr, *edtHoraInicio = nullptr,
              *edtPrevisao = nullptr, *edtDataTermino = nullptr, *edtHoraTermino = nullptr, *edtDataAgendada = nullptr,
              *edtHoraAgendada = nullptr, *edtProduto = nullptr;
    QLineEdit *edtDescPercServicos = nullptr, *edtDescServicos = nullptr, *edtDescPercPecas = nullptr, *edtDescPecas = nullptr,
              *edtDescPercMateriais = nullptr, *edtDescMateriais = nullptr;
    QComboBox *cbAtendente = nullptr, *cbTecnicoAgenda = nullptr;
    QListWidget *lstClientes = nullptr, *lstProdutos = nullptr;
    QString vletras; // the letters typed in the item grid's description column
    QTabBar *tabItens = nullptr, *tabPaginas = nullptr;
    QStackedWidget *pgPaginas = nullptr;
    TGradeTabelaOS *grdItens = nullptr, *grdEventos = nullptr, *grdHoras = nullptr, *grdChecklist = nullptr, *grdAnexos = nullptr;
    QPlainTextEdit *memProblema = nullptr, *memLaudo = nullptr, *memObs = nullptr;
    QWidget *pnlObjeto = nullptr, *pnlCamposExtras = nullptr;
    TBotaoBS *cxGravar = nullptr, *cxFinalizar = nullptr, *cxFaturar = nullptr, *cxReceber = nullptr, *cxProdutos = nullptr,
             *cxPessoas = nullptr, *cxWhats = nullptr, *cxSair = nullptr, *btnCarregarChk = nullptr;
    bool PodeIniciar = false, PodeFinalizar = false;

    struct TCampoEAV {
        int Id = 0;
        QString TipoDado;
        bool Obrigatorio = false;
        QString Rotulo;
        QWidget *Ctrl = nullptr;
    };
    std::vector<TCampoEAV> FCamposEAV;
    // The first required custom field left empty: "Preencha o campo ..." or empty when all are filled.
    QString ConferirCamposObrigatorios() const;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void reject() override;
    void closeEvent(QCloseEvent *e) override;

private:
    void montar();
    QWidget *montarFinanceiro(QWidget *pai);
    void travarAposConclusao();
    void aprovar();
    void finalizar();
    QWidget *montarCabecalho();
    QWidget *montarObjeto();
    QWidget *montarItens();
    QWidget *montarInferior();
    void ligarTexto(QLineEdit *e, const QString &coluna);
    void ligarData(QLineEdit *e, const QString &coluna);
    void ligarHora(QLineEdit *e, const QString &coluna);
    void mostrarCabecalho();
    void mostrarStatus();
    void mostrarTotais();
    void mostrarCriacao();
    void disporObjeto();
    void mostrarItens();
    void mostrarEventos();
    void mostrarHoras();
    void mostrarChecklist();
    void mostrarAnexos();
    void montarCamposExtras();
    void salvarCamposExtras();
    void pesquisarClientes(const QString &texto);
    void aplicarClienteDaLista();
    void pesquisarProdutoNaGrade(QChar tecla);
    void aplicarProdutoDaLista();
    void fecharListaProdutos();
    void fecharListaClientes();
    void itemEditado(int linha, int coluna);
    void celulaItemClicada(int linha, int coluna);
    void horaEditada(int linha, int coluna);
    void checklistEditado(int linha, int coluna);
    void sairDesconto(QLineEdit *e, const QString &campo);
    void sairHoraAgendada();
    void estadoDaLinha();
    bool executar(const std::function<void()> &f);
    QString abaAtual() const;

    TDados &FDados;
    os::TOSEditor FEd;
    os::TModoOS FModo;
    QString vPessoa;
    QString FNaturezaObjeto = QStringLiteral("E");
    bool FMostrando = false;
    bool FFechado = false;
    bool FMostrado = false;
    bool FCriacaoMostrada = false;
    std::vector<os::TClienteOS> FClientes;
    std::vector<os::TItemOS> FItens;
    std::vector<os::TProdutoLista> FProdutosLista;
    std::vector<os::THoraOS> FHoras;
    std::vector<os::TRespostaChecklistOS> FChecklist;
    std::vector<os::TAnexoOS> FAnexos;
    struct TCampoObjeto {
        QString Coluna;
        QLabel *Rotulo = nullptr;
        QLineEdit *Campo = nullptr;
    };
    std::vector<TCampoObjeto> FObjeto;
};
