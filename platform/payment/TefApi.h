#pragma once
// The card-payment terminal layer: a client of the acquirer's service, which drives the PIN pad and
// answers card payments, confirmations, undos and administrative operations. The operator and the
// customer are reached through callbacks. Every approved card sale goes to a journal in the layer's
// working folder, flushed to disk before the approval is returned, and leaves it only when its
// confirmation or undo was acknowledged: a power loss in between leaves the journal to undo from.

#include "platform/db/Decimal.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>
#include <vector>

namespace pagamento {

class ErroTef : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Models of TEF client the terminal settings name (ordinal of the setting).
enum class TTipoTef { Nenhum = 0, PayGoWeb, CliSiTEF, Elgin, StoneAutoTEF, Aditum, Scope, Destaxa, TPag, Equals,
                      DirectPin, TXT, Auttar };
QString NomeTipoTef(int tipo);

enum class TModalidade { Cartao, CarteiraVirtual };
enum class TCartoesAceitos { Todos, Credito, Debito, Voucher };
enum class TFinanciamento { NaoDefinido, AVista, ParceladoEmissor, ParceladoEstabelecimento, Predatado, CreditoEmissor };
enum class TTela { Todas, Operador, Cliente };
enum class TQrCodeApi { NaoSuportado, Auto, ExibirPinPad, ExibirAplicacao };
enum class TPendenteTratamento { Confirmar, Estornar, Perguntar };
enum class TPendenteInicio { Nenhum, ProcessarPendentes, CancelarOuEstornar };

// How a pending transaction ends.
enum class TStatusTransacao { SucessoAutomatico, SucessoManual, ErroDiverso, ErroEnergia };
QString NomeStatusTransacao(TStatusTransacao s);

// One answer of the acquirer, with the fields the program records.
struct TRespostaTef {
    QString Header;                // "CRT" card sale, "ADM" administrative, "CNC" cancellation...
    bool Sucesso = false;
    bool TransacaoAprovada = false;
    bool Confirmar = false;        // the answer needs its confirmation (third leg)
    bool Confirmada = false;
    QString NSU, Rede, RedeCNPJ, CodigoRede, CodigoAutorizacao, CodigoPSP, Bandeira, Banco, StatusTransacao, BIN;
    QString Estabelecimento, Finalizacao, TextoOperador, RecNum;
    qint64 NumeroLote = 0;
    bool Credito = false, Debito = false;
    int Parcelas = 0;
    db::Decimal ValorTotal;
    QDateTime DataHoraTransacao, DataHoraRecebimento;
    QStringList ViaCliente, ViaEstabelecimento;
    QString Servidor;              // where it was approved (for the undo after a power loss)
    int Identificador = 0;         // the sale it belongs to
    QJsonObject paraJson() const;
    static TRespostaTef deJson(const QJsonObject &o);
};

// A prompt of the acquirer for one typed value.
struct TDefinicaoCampo {
    QString Titulo, ValorInicial, MascaraDeCaptura;
    int TamanhoMinimo = 0, TamanhoMaximo = 0;
    bool OcultarDadosDigitados = false;
    enum TTipoEntrada { ApenasLeitura, Todos, Numerico, Alfabetico, AlfaNum } TipoDeEntrada = Todos;
};

struct TConfigTefApi {
    QString ArqLog;
    bool AutoAtendimento = false, ImprimirViaReduzida = false, ConfirmarAutomaticamente = false;
    bool SuportaDesconto = false, SuportaSaque = false;
    QString SwhRazaoSocial, SwhCNPJ, AplicacaoNome, AplicacaoVersao, EstRazaoSocial, EstCNPJ;
    QString TermCodEmpresa, TermCodFilial, TermCodTerminal, TermPortaPinPad, TermServidor;
    TQrCodeApi QRCode = TQrCodeApi::Auto;
    TPendenteTratamento TratamentoPendente = TPendenteTratamento::Confirmar;
    TPendenteInicio TratamentoInicializacao = TPendenteInicio::ProcessarPendentes;
    int TempoLimiteMs = 120000;    // silence of the acquirer that ends an operation
};

// The journal of approved card sales in a folder: one file per NSU.
class TDiarioTef {
public:
    explicit TDiarioTef(QString pasta);
    const QString &pasta() const { return pasta_; }
    // Written to a temporary file, flushed, renamed and the folder flushed: on disk when it returns.
    void gravar(const TRespostaTef &r);
    void remover(const QString &nsu);
    // From the oldest to the newest.
    std::vector<TRespostaTef> respostas() const;
    static bool PendenteDeTerceiraPerna(const TRespostaTef &r);

private:
    QString arquivo(const QString &nsu) const;
    QString pasta_;
};

// Sends one confirmation or undo to the acquirer at `servidor` ("host:port"): true when acknowledged.
bool ResolverTransacao(const QString &servidor, const TRespostaTef &r, TStatusTransacao status, int tempoLimiteMs,
                       QString *mensagem = nullptr);

class TTefApi {
public:
    TTefApi();
    ~TTefApi();

    // Callbacks (the operator's screen).
    std::function<void(const QString &texto, TTela tela, int tempoMs)> QuandoExibirMensagem;
    // Answer: ok true with the text; Voltar gives ":-2", cancel ":-1".
    std::function<bool(const TDefinicaoCampo &def, QString &resposta, bool &cancelado)> QuandoPerguntarCampo;
    // Index chosen, -1 cancelled, -2 back.
    std::function<int(const QString &titulo, const QStringList &opcoes, int preSelecionado)> QuandoPerguntarMenu;
    std::function<void(const QString &dados)> QuandoExibirQRCode;
    std::function<void(const QString &etapa)> QuandoEsperarOperacao;
    std::function<void(const TRespostaTef &r)> QuandoFinalizarOperacao;
    std::function<void(const TRespostaTef &r, TStatusTransacao s)> QuandoFinalizarTransacao;
    std::function<void(const QString &linha)> QuandoGravarLog;
    // Decides how a pending transaction found ends.
    std::function<TStatusTransacao(const TRespostaTef &r, bool naInicializacao)> QuandoDetectarTransacaoPendente;

    TConfigTefApi Config;
    TTipoTef Modelo = TTipoTef::Nenhum;
    QString DiretorioTrabalho;     // the journal folder
    bool Inicializado() const { return inicializado_; }

    // Checks the model and the server, then applies the start-up handling of the journal.
    void Inicializar();
    void DesInicializar();

    // Card sale: false when declined or interrupted; the answer is in UltimaResposta.
    bool EfetuarPagamento(const QString &identificador, const db::Decimal &valor, TModalidade modalidade,
                          TCartoesAceitos cartoes, TFinanciamento financiamento, int parcelas);
    bool EfetuarAdministrativa(const QString &operacao);   // "adm" or "teste"
    QString ObterDadoPinPad(const QString &tipo, int tempoLimiteMs);
    void ExibirMensagemPinPad(const QString &texto);
    // The answers of this operation (cleared by LimparRespostas).
    const std::vector<TRespostaTef> &Respostas() const { return respostas_; }
    const TRespostaTef &UltimaResposta() const { return ultima_; }
    void LimparRespostas();
    // Ends every journal answer still pending with the status; the acknowledged leave the journal.
    void FinalizarTransacoesPendentes(TStatusTransacao status);
    // Undoes every answer of the journal.
    void CancelarOuEstornarPendentes();

private:
    QJsonObject operar(const QJsonObject &pedido);
    void log(const QString &linha);
    void processarPendentes(bool naInicializacao);
    TDiarioTef diario() const { return TDiarioTef(DiretorioTrabalho); }
    bool inicializado_ = false;
    std::vector<TRespostaTef> respostas_;
    TRespostaTef ultima_;
};

} // namespace pagamento
