#pragma once
// The card terminal of the checkout: configures the terminal layer from the terminal's settings,
// starts card payments for the closing of a sale, confirms or undoes them when the sale is
// finished or abandoned, records each approved transaction on its payment row, prints the card
// receipts and answers the operator's side of the terminal (messages, prompts, menus, QR code).
// One per program. Its window (installed by the program) shows only while an operation runs and
// draws the messages and the QR code kept here.

#include "core/data/ServicosVizinhos.h"
#include "platform/payment/TefApi.h"

#include <QImage>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class TDados;

namespace tef {

enum class TStatusVenda { stsLivre = 0, stsIniciada, stsEmPagamento, stsCancelada, stsAguardandoTEF, stsOperacaoTEF,
                          stsFinalizada };

// The masked form of a CPF/CNPJ for the logs: the first three and the last two digits.
QString MascararDocumento(const QString &doc);

// Payment index of a closing-form row ("01" any card, the terminal asks credit or debit; "03"
// credit, "04" debit, "05" PIX at the terminal, "06" voucher).
struct TIndicePagamento {
    pagamento::TModalidade Modalidade;
    pagamento::TCartoesAceitos Cartoes;
    bool AVista;   // the financing is always "à vista"
};
// Throws std::runtime_error "Índice de pagamento TEF desconhecido: " + index.
TIndicePagamento MapearIndice(const QString &indice);
pagamento::TFinanciamento MapearFinanciamento(int tipo);

class TTef : public QObject, public TServicoTef {
    Q_OBJECT
public:
    explicit TTef(TDados &dados, QObject *parent = nullptr);
    ~TTef() override;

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
    // The terminal's administrative menu; true when it went through (else the terminal's text
    // is in Api().UltimaResposta().TextoOperador).
    bool Administrativo();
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
    // The window's title ("TEF Digital - " and the kind of terminal) and whether it shows now.
    QString Titulo() const { return FTitulo; }
    bool Visivel() const { return FVisivel; }

    // Where the receipts go; by default the terminal's receipt printer.
    static std::function<void(const QString &texto)> OnImprimir;
    // Makes the window of a new terminal object (the program installs it; none in the tests of the
    // rules). The window goes with the object.
    static std::function<QObject *(TTef &)> OnCriarJanela;

signals:
    void Mostrar();
    void Ocultar();
    // A message, the QR code or the title changed.
    void Mudou();

private:
    void mostrar();
    void ocultar();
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
    bool FVisivel = false;
    QString FTitulo, FTextoOperador, FTextoCliente;
    QImage FQrImagem;
    QStringList FLog;
    QPointer<QObject> FJanela;
};

// Installs the program's TEF factory: the data module's InicializaTef creates a TTef.
void InstalarTef(TDados &dados);

} // namespace tef
