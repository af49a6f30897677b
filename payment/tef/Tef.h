#pragma once
// The card terminal of the checkout: configures the terminal layer from the terminal's settings,
// starts card payments for the closing of a sale, confirms or undoes them when the sale is
// finished or abandoned, records each approved transaction on its payment row, prints the card
// receipts and answers the operator's side of the terminal (messages, prompts, menus, QR code).
// One per program, kept hidden; it shows itself only while an operation runs.

#include "core/data/ServicosVizinhos.h"
#include "platform/payment/TefApi.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class TDados;
class QLabel;
class QPlainTextEdit;
class QStackedWidget;

namespace tef {

enum class TStatusVenda { stsLivre = 0, stsIniciada, stsEmPagamento, stsCancelada, stsAguardandoTEF, stsOperacaoTEF,
                          stsFinalizada };

// The masked form of a CPF/CNPJ for the logs: the first three and the last two digits.
QString MascararDocumento(const QString &doc);

// Payment index of a closing-form row ("03" credit, "04" debit, "05" PIX at the terminal, "06" voucher).
struct TIndicePagamento {
    pagamento::TModalidade Modalidade;
    pagamento::TCartoesAceitos Cartoes;
    bool AVista;   // the financing is always "à vista"
};
// Throws std::runtime_error "Índice de pagamento TEF desconhecido: " + index.
TIndicePagamento MapearIndice(const QString &indice);
pagamento::TFinanciamento MapearFinanciamento(int tipo);

class TFrmTef : public QWidget, public TServicoTef {
    Q_OBJECT
public:
    explicit TFrmTef(TDados &dados, QWidget *parent = nullptr);
    ~TFrmTef() override;

    // TServicoTef
    bool GetIniciado() const override;
    void ConfigurarTEF(const TConfigTef &config) override;
    QString DiretorioPGWeb() const override;
    void DesfazerPendentesPorQuedaDeEnergia(const QString &pasta) override;
    void AtivarTEF(int tipo) override;

    TStatusVenda StatusVenda = TStatusVenda::stsLivre;
    db::Decimal FTotalVenda, FTotalPago;

    // The tagged text of a receipt or report of the acquirer: its lines (text from outside)
    // escaped, the printer reset before and a full cut after.
    static QString TextoComprovante(const QStringList &linhas);

    void IniciarOperacao();
    bool AdicionarPagamento(const QString &Indice, int TipoFinanciamento, int AParcelas, const db::Decimal &AValor,
                            const db::Decimal &FTotalVenda, const db::Decimal &FTotalPago, int FCodigo);
    void FinalizarVenda();
    void CancelarVenda();
    void Administrativo();
    bool TestarComunicacao();
    QString SolicitaCPF();

    void AdicionarLinhaLog(const QString &texto);
    QStringList LinhasLog() const;
    // The working folder of the terminal layer (its journal lies in its subfolder "PGWeb").
    QString DiretorioTrabalho;
    pagamento::TTefApi &Api() { return *FApi; }
    int ImprimeViaClienteIndex() const { return FImprimeViaClienteIndex; }
    bool QrCodeVisivel() const;
    QImage QrCodeImagem() const;
    QString MensagemOperador() const;
    QString MensagemCliente() const;
    // Each message panel shows only while its text is not blank.
    bool PainelOperadorVisivel() const;
    bool PainelClienteVisivel() const;

    // Where the receipts go; by default the terminal's receipt printer.
    static std::function<void(const QString &texto)> OnImprimir;

protected:
    // Centred on the screen whenever it shows or changes size (a plain X server places a new window
    // at the top-left corner, under the closing form).
    void showEvent(QShowEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void Centralizar();
    void GravaTEF(int codigo, const QString &indice, const pagamento::TRespostaTef &r);
    void MensagemTEF(const QString &operador, const QString &cliente);
    void ExibirQRCode(const QString &dados);
    void ImprimirTodosComprovantes();
    void ImprimirComprovantes(const pagamento::TRespostaTef &r);
    bool ImprimirViaCliente();
    void ImprimirRelatorio(const QStringList &linhas);
    void ligarEventos();

    TDados &FDados;
    std::unique_ptr<pagamento::TTefApi> FApi;
    // The approved card answers of the sale under way, in order: FinalizarVenda prints their
    // receipts (each payment starts a new operation of the terminal layer, which forgets the last).
    std::vector<pagamento::TRespostaTef> FAprovadasVenda;
    int FImprimeViaClienteIndex = 0;
    bool FInicializando = false;
    QLabel *FOperador = nullptr, *FCliente = nullptr, *FAguarde = nullptr, *FQr = nullptr;
    QWidget *FMensagens = nullptr, *FPaginas = nullptr;
    QPlainTextEdit *FLog = nullptr, *FImpressao = nullptr;
    QImage *FQrImagem = nullptr;
};

// Installs the program's TEF factory: the data module's InicializaTef creates a TFrmTef.
void InstalarTef(TDados &dados);

} // namespace tef
