#pragma once
// The closing window of a sale: the payment page (value field, banknotes, one card per payment
// method, totals, CPF and observations) and the outcome page (what to do with the paid sale).
// Every decision is taken by the rules of payment/Fechamento.h; this window shows them.

#include "payment/Fechamento.h"

#include <QDialog>

#include <array>
#include <functional>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QSpinBox;
class QStackedWidget;
class TPainelBS;
class TBotaoVuk;
class TCampoValorVuk;
class TCartaoFormaPgto;
class TRodapeVuk;
class TFaixaProgresso;

class TfrmFechaVenda : public QDialog {
    Q_OBJECT
public:
    TfrmFechaVenda(TDados &dados, int venda, QWidget *parent = nullptr);
    ~TfrmFechaVenda() override;

    // Set by the caller before showing, read after.
    QString vTelaPEDIDO;
    QString vPessoa;
    bool vFinalizou = false;

    // The steps that other parts of the closing give their behaviour to. Without one the
    // window does the plain thing: the conclusion opens the outcome page, "Pedido" and
    // "Finalizar" finish the sale without a fiscal document.
    static std::function<void(TfrmFechaVenda &)> OnConcluir;
    static std::function<void(TfrmFechaVenda &)> OnTransmitir;
    static std::function<void(TfrmFechaVenda &)> OnPedido;
    static std::function<void(TfrmFechaVenda &)> OnNFe;
    static std::function<void(TfrmFechaVenda &)> OnCliente;
    static std::function<void(TfrmFechaVenda &)> OnDesconto;
    static std::function<void(TfrmFechaVenda &)> OnAcrescimo;
    // Once the window has read the sale (the customer card hangs its notices here).
    static std::function<void(TfrmFechaVenda &)> OnAberto;
    // "Finalizar": without one the sale is finished without a fiscal document at once.
    static std::function<void(TfrmFechaVenda &)> OnFinalizar;

    void PrepararTela(bool aComPagamento, bool aPodeEditar);
    // Runs what `showEvent` runs (rows, cards, subtitle); tests call it before showing.
    void Abrir();

    void MostrarProgresso(const QString &texto, int percentual);
    void EsconderProgresso();
    void VoltarAsFormas();
    void MostrarDesfecho();
    bool NoDesfecho() const;
    void EncerrarVendaSemNota(bool pedido = false);
    // The outcome card (sale number, change, notes and coins to take) and the preview coupon.
    void PreencherDesfecho();
    void AtualizarDestinoCupom();
    // The sale was finished by an outcome step: the form closes as finished.
    void FecharFinalizada();

    void FocarValor();
    void AtualizarValoresDosCartoes();
    void AtualizarSubtitulo();

    fechamento::TFechamento &Regras() { return FRegras; }
    fechamento::TPaginaPagamento &Pagina() { return FPagina; }
    int Venda() const { return FVenda; }

    // Controls reached by the tests and by the other steps of the closing.
    TCampoValorVuk *campoValor = nullptr;
    std::vector<TCartaoFormaPgto *> FLinhas;
    std::array<TBotaoVuk *, 5> FCedulas{};
    QWidget *pnlCedulasFPG = nullptr;
    QScrollArea *pnlGradeFPG = nullptr;
    QWidget *pnlPrincipal = nullptr;
    QLabel *lblSubtitulo = nullptr, *lblTotal = nullptr, *lblRecebido = nullptr, *lblSubtotal = nullptr;
    QLineEdit *edtCPF = nullptr;
    QPlainTextEdit *memoObs = nullptr;
    TBotaoVuk *btnConcluir = nullptr, *btnCancelar = nullptr, *btnFpgCliente = nullptr, *btnFpgDesconto = nullptr,
              *btnFpgAcrescimo = nullptr, *btnFpgCPF = nullptr;
    TBotaoVuk *cxTransmitir = nullptr, *cxPedido = nullptr, *cxNFe = nullptr, *cxFinalizar = nullptr,
              *btnVoltarPagamento = nullptr;
    QStackedWidget *paginas = nullptr;
    TPainelBS *PnDivisao = nullptr;
    QSpinBox *edtPessoas = nullptr;
    QLabel *lblPorPessoa = nullptr;
    TFaixaProgresso *faixaProgressoFPG = nullptr;
    // Outcome page.
    TPainelBS *pnlDesfechoFPG = nullptr, *pnlCupomFPG = nullptr;
    QPlainTextEdit *memoCupomFPG = nullptr;
    QLabel *rotDestinoFPG = nullptr, *lblFecharVenda = nullptr, *lblNumeroTitulo = nullptr, *lblNumeroVenda = nullptr,
           *lblTrocoTitulo = nullptr, *lblTrocoValor = nullptr, *lblPegueGaveta = nullptr;
    std::array<QLabel *, 6> lblGaveta{};
    QCheckBox *chkEntrega = nullptr;

public slots:
    // Every way out (Esc of the window system, the close icon) goes through closeEvent.
    void reject() override;

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void montarTela();
    void montarCartoes();
    void arrumarGrade();
    void marcarCorrente();
    void atualizarCedulas();
    void vestirValor();
    void atualizarDivisao();
    void porTitulo(const QString &t);
    void aplicar(fechamento::TPaginaPagamento::TResultado r);
    void concluir();
    void montarDesfecho(QWidget *pagina, class QVBoxLayout *layout);
    void arrumarDesfecho();
    void arrumarCupom();
    void gravarCabecalho();
    bool teclaDoValor(QKeyEvent *k);

    TDados &FDados;
    int FVenda;
    fechamento::TFechamento FRegras;
    fechamento::TPaginaPagamento FPagina;
    bool FComPagamento = true;
    bool FPodeEditar = true;
    bool FAberto = false;
    bool FSaindo = false;
    bool FMedindoRodape = false;
    QWidget *FCorpoGrade = nullptr;
    QLabel *FTitulo = nullptr;
    TRodapeVuk *FRodapePagamento = nullptr, *FRodapeDesfecho = nullptr;
};

// The closing of a sale as the sale screen and the sale-order screen run it: prepares the
// sale, shows the window modally and answers whether the sale was finished.
bool FecharVenda(TDados &dados, int venda, bool telaPedido, QWidget *parent,
                 const std::function<void(TfrmFechaVenda &)> &antesDeMostrar = {});
