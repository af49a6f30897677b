#pragma once
// The PIX gateway of the system: picks and configures the company's provider from the settings
// (EMPRESA, PIX_PSP_CONFIG, the addresses in EnderecosPix.ini beside the program), creates and
// queries immediate charges, asks for refunds, lists the PIX received, and offers the refund of
// the PIX of a cancelled sale. Of the table PIX it writes only the refund status. Its log is
// LogPIX.txt in the program folder, one appended line per entry; no secret goes there.
//
// Provider secrets (CLIENT_SECRET, ACCESS_TOKEN, SENHA_PFX) are kept sealed by the core's secret
// routine (cripto::protegerSegredo) and opened only in memory.

#include "platform/db/Decimal.h"
#include "platform/pix/ClientePSP.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class TDados;
namespace db { class Connection; }

namespace pix {

// The result of a refund request that the provider accepted or refused.
enum class TResultadoDevolucao {
    Devolvido,          // DEVOLVIDO: the money went back
    EmProcessamento,    // EM_PROCESSAMENTO: accepted, not settled yet; asking again with the same id tells
    Falha,              // refused, or any other status (NAO_REALIZADO...)
};

class TDmPix {
public:
    explicit TDmPix(TDados &dados);
    ~TDmPix();

    // The single module over the global data module, made on first use.
    static TDmPix &DmPix();

    void ConfigurarPSP(int ABanco);
    bool ConfiguracaoValida(int ABanco, QString &AMsg);
    // ATxIdPedido given: the charge is created under that txid (the caller recorded it first);
    // empty: the provider picks one. ATxId holds the charge's txid on success.
    bool CriarCobranca(const db::Decimal &AValor, const QString &ADescricao, const QString &ANomeDevedor,
                       const QString &ADocDevedor, QString &ATxId, QString &ABRCode, QString &AErro,
                       const QString &ATxIdPedido = QString());
    // The HTTP status of the provider's answer to the last charge request (creation, query,
    // removal); 0 when no answer came (not reached, time-out, connection lost).
    int UltimoStatusHttp() const { return FUltimoHttp; }
    // A txid of the standard's form ([a-zA-Z0-9], 26 to 35 characters), new each call.
    static QString NovoTxId();
    bool ConsultarCobranca(const QString &ATxId, QString &AStatus, QString &AE2EId, QString &AErro);
    // Removes an open charge at the configured provider. True when removed (AStatus: its new
    // status); false with AErro when refused (a charge already paid is refused) or not reached.
    bool RemoverCobranca(const QString &ATxId, QString &AStatus, QString &AErro);
    TResultadoDevolucao EstornarPix(const QString &AE2EId, const db::Decimal &AValor, const QString &AIdDevolucao,
                                    QString &AErro);
    // The PIX received at the configured provider in a period (one page).
    bool PixRecebidos(const QDateTime &AInicio, const QDateTime &AFim, int APagina, int AItens,
                      std::vector<PixRecebido> &ALista, QString &AErro);

    static QString NomePSP(int ABanco);
    int CodigoPSPPorNome(const QString &ANome);
    QString ChavePixEstatica();

    void OferecerDevolucaoVenda(int AVenda);
    void MarcarPixDevolvido(int ACodigoPix);

    int ExpiracaoSeg() const { return FExpiracaoSeg; }
    int BancoAtual() const { return FBancoAtual; }

    // LogPIX.txt beside the program: "dd/MM/yyyy hh:mm:ss - text", appended.
    static void GravarLogPix(const QString &texto);

private:
    QString LerCampoEmpresa(const QString &campo);
    // A request about one charge at the configured provider (query, removal).
    bool PedirCobranca(const QString &ATxId, bool (ClientePSP::*AOperacao)(const QString &, Cobranca &, Problema &),
                       const QString &AFalha, Cobranca &ACobranca, QString &AErro);
    TDados &FDados;
    int FBancoAtual = -1;
    int FExpiracaoSeg = 3600;
    int FUltimoHttp = 0;
    QString FChave;
    // What the configured provider holds, for the checks (never logged).
    QString FCredClientId, FCredSecret, FCredDevKey, FCredToken, FBase;
    bool FCredCertificado = false;
    std::shared_ptr<ClientePSP> FCliente;
    std::map<int, std::pair<QByteArray, std::shared_ptr<ClientePSP>>> FClientes;
};

// A charge the provider reported paid, stored: its PIX row becomes CONCLUIDA with the e2eid and
// the time, and the sale's PIX payment rows still without a reference take the e2eid (the txid
// when the provider gave none). Commits; on any failure, or when the row is not there, rolls
// back and throws, so the caller never goes on as if it were stored.
void GravarPixConcluido(db::Connection &c, int codigoPix, int venda, const QString &txid, const QString &e2eid);
// STATUS of a PIX row (cut to 40); commits; rolls back and throws on failure.
void GravarStatusPix(db::Connection &c, int codigoPix, const QString &status);

// At the start of the back office: copies the older EMPRESA credentials into the provider rows
// 0, 5 and 6 where those are empty, seals every secret still in clear, and empties the older
// secret columns. Safe to run at every start. Answers how many values it sealed.
int SelarSegredosPix(db::Connection &c);

// The refund offer of the checkout's sale cancellation (fills OferecerDevolucaoVenda(int venda)):
// TDmPix::DmPix().OferecerDevolucaoVenda. Never raises.
void OferecerDevolucaoVenda(int venda);

// Whether a PIX provider code speaks the standard PIX API (6 and 15 do not).
bool PspFalaApiPadrao(int ABanco);

} // namespace pix
