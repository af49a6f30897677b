#pragma once
// The receivables list (TfrmConsReceber) and the payables list (TfrmConsPagar) on one base:
// status cards, the filter row (search on the chosen column, person, period), the grid with
// the user's marks, the drawer (receipts or payments, products of the sale), the totals bar
// and the keys. The rules are in finance/Titulos.h, finance/Lote.h and finance/Movimentos.h;
// every action reads the user's rights on the screen again before it runs.

#include "core/access/DireitosTela.h"
#include "finance/Titulos.h"
#include "platform/db/Decimal.h"

#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QTableWidget;
class QTimer;
class TCartoesStatus;
class TDados;

class TListaTitulos : public QWidget {
    Q_OBJECT
public:
    TCartoesStatus *Cartoes;
    QLineEdit *edtLoc, *edtDe, *edtAte;
    QComboBox *cbPessoa;
    QPushButton *btnFiltrar;
    QCheckBox *chkSeleciona;
    QTableWidget *grade, *gradePagamentos, *gradeProdutos;
    QTabBar *abas;
    QStackedWidget *gaveta;
    QLabel *lblContagem, *lblSaldo, *lblPago, *lblPeriodo, *lblVazio;
    QPushButton *btnNovo, *btnAlterar, *btnExcluir, *btnBaixar, *btnLote, *btnEstornar, *btnImprimir, *btnAtualizar, *btnFechar;
    TDireitosTela Direitos;

    int idx = financeiro::rcCodigo;  // order and search column
    bool crescente = true;
    QString vSql;                    // the last list statement

    // Rebuilds and runs the list (its first rows), then the counters.
    void Filtrar();
    // The next rows of the same list, appended (the grid scrolled to its end).
    void CarregarMais();
    bool HaMaisLinhas() const { return haMais_; }
    void Atualizar();
    void OrdenarPor(int coluna);
    void SelecionarCartao(int cartao);
    void ClicarLinha(int linha);
    void SelecionarTodos(bool marcar);
    int CodigoAtual() const;
    int PessoaEscolhida() const;
    int PagamentoAtual() const;  // the current row of the drawer's receipts/payments
    financeiro::FiltroTitulos FiltroAtual() const;

    void Novo();
    void Alterar();
    void Excluir();
    void Baixar();
    void BaixaEmLote();
    void Estornar();
    void Imprimir();

    // The person look-up of the new/changed title forms (installed by the program).
    static std::function<int(QWidget *, const QString &)> OnProcurarFornecedor;

protected:
    TListaTitulos(TDados &dados, financeiro::Lado lado, QWidget *parent);
    void montar(const QString &titulo, const QString &subtitulo);
    bool eventFilter(QObject *o, QEvent *e) override;
    void lerDireitos();
    bool podeEditar();
    // Whether a supervisor released the action (a supervisor user is not asked).
    bool autorizado(const QString &motivo, bool mesmoSupervisor = false);
    virtual void aplicarVisibilidade();
    void mostrarGaveta();
    QString situacaoAtual() const;
    db::Decimal restanteAtual() const;
    int origemAtual() const;

    TDados &d_;
    financeiro::Lado lado_;
    QString menu_;
    bool porParte_ = false;
    QTimer *timerBusca_ = nullptr;
    QWidget *rodape_ = nullptr;
    QString ultimoPeriodo_;
    int limite_ = 0;       // rows the list loads now
    bool haMais_ = false;  // the statement has rows beyond them
    void carregar(bool mais);
    void mostrarCarregados(const QString &contagem);
};

class TfrmConsReceber : public TListaTitulos {
    Q_OBJECT
public:
    explicit TfrmConsReceber(TDados &dados, QWidget *parent = nullptr);
    QPushButton *btnBoleto, *btnCarne, *btnCobranca, *btnPosicao, *btnImprimirPedido;
    // Kept for callers that refresh it by this name.
    void Listar() { Filtrar(); }

    // "F7 · Boleto": slips of this user's marked receivables of the chosen customer, through
    // the slip module's hook (the button shows only when a program installs it).
    void Boleto();
    void Carne();
    // The carnê of the marked rows, on the given template ("Carne.xml" or "CarneBobina.xml").
    void ImprimirCarne(bool bobina);
    void Cobranca();
    void Posicao();
    void ImprimirPedido();
    static std::function<void(const QList<int> &codigos, QWidget *pai)> OnBoleto;

protected:
    void aplicarVisibilidade() override;
};

class TfrmConsPagar : public TListaTitulos {
    Q_OBJECT
public:
    explicit TfrmConsPagar(TDados &dados, QWidget *parent = nullptr);
};
