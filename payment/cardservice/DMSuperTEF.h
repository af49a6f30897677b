#pragma once
// Everything the system does with the card-payment service: the company's settings (the token kept
// sealed in the database), the shop's client record and its POS terminals, creating a payment on a
// terminal, its status and details, cancelling one that was not completed, writing the card data of
// an approved payment on the sale's payment row, and bringing a period's rows up to date.

#include "payment/cardservice/DTSuperTEF.h"

#include <QDateTime>
#include <QTimeZone>

#include <memory>
#include <vector>

class TDados;
namespace db { class Connection; }

namespace cardservice {

struct TPosDispositivo {
    int Id = 0;
    int Status = 0;   // 1 = active
    QString Banco, Chave;
    int ClienteId = 0;
    QDateTime CreatedAt, UpdatedAt, DataAtivacao;
    QString Nome;
};

struct TClienteTEF {
    int Id = 0;
    bool Status = false;
    int Ativo = 0;
    QString Chave, CNPJ_CPF, NomeEmpresa, Contato;
    int LimitePOS = 0;
    QDateTime CreatedAt;
    QString SitefEmpresa, SitefCnpjCpf, SitefBanco;
    std::vector<TPosDispositivo> POS;
};

// A date-time of the service, ISO 8601 with its zone (Z or ±hh:mm), as local time of `local`; a
// text without a zone is local time already. Absent, blank or unreadable: invalid.
QDateTime ParseSuperTEFDateTime(const QString &texto, const QTimeZone &local = QTimeZone::systemTimeZone());

// Status of a payment as the closing uses it: 1 pending, 4 paid, 5 cancelled/refused, 999 unknown.
int StatusDoPagamento(const QJsonObject &detalhe);
QString TextoStatus(int status);

// The extra CA the service may chain to, named beside the programs in EnderecosSuperTEF.ini
// ([SuperTEF] CAConfiavel, a path absolute or relative to that folder); empty without one. The
// system's CAs are trusted as well, and the service's address must still be https.
QString CAConfiavelSuperTEF(const QString &pastaPrograma);

// Seals the companies' service tokens still stored in clear (at program start).
int SelarTokensSuperTEF(db::Connection &c);

class TDMSuperTEF {
public:
    explicit TDMSuperTEF(TDados &dados);

    TDTSuperTEF DTUniSuperTEF;
    TClienteTEF ClienteTEF;

    void RecarregarConfig();
    QString MotivoFalhaConfig();
    TClienteTEF LoadClientTEF();
    int LoadClientPOS();
    std::optional<QJsonObject> AddPagamento(int posId, int tipoTransacao, int tipoParcelamento, int parcelas,
                                            const db::Decimal &valor, const QString &orderId, const QString &descricao,
                                            bool imprimirComprovante);
    int AddPagamento_RetornaID(int posId, int tipoTransacao, int tipoParcelamento, int parcelas, const db::Decimal &valor,
                               const QString &orderId, const QString &descricao, bool imprimirComprovante);
    std::optional<QJsonObject> GetPaymentDetail(int id);
    int GetPaymentStatus(int id);
    QString ResumoPagamentoTEF(int id);
    bool CancelarPagamentoSolicitado(int id);
    std::optional<QJsonObject> ListarPagamentosPeriodoJSON(const QDate &ini, const QDate &fim, int pagina,
                                                           const QString &orderId = {}, int posId = 0);
    int SincronizarPagamentosPeriodo(const QDate &ini, const QDate &fim);
    // Not committed here.
    bool SalvarDadosTEF(int uniqueId, int venda, int codigoFpg);

    const QString &BaseURL() const { return FBaseURL; }
    QTimeZone FusoLocal = QTimeZone::systemTimeZone();
    // Used between the client record and the terminal list (100 ms).
    int PausaEntreConsultasMs = 100;

private:
    QString base() const;
    QList<std::pair<QByteArray, QByteArray>> cabecalhos(bool json) const;
    bool atualizarLinha(const QJsonObject &pagamento, const QString &where, const QVariantHash &params);
    void RegistrarFalhaConsulta(int id, const QString &mensagem);

    TDados &FDados;
    QString FBaseURL, FToken, FKeyClient;
    QString FUltimaFalhaConsulta;
};

// "Selecione o Terminal (POS)": the operator picks one of the client's terminals, shown with the
// sale's customer, the client's company, the amount and the payment's description. False (and the
// terminal cleared) when the operator gave up or there is no terminal to pick.
bool SelecionarPOS(const TClienteTEF &cliente, const QString &clienteVenda, const db::Decimal &valor,
                   const QString &descricaoPagamento, TPosDispositivo &escolhido);

// The terminal list of the settings: loads the client, lets the operator pick a terminal and tells
// "POS selecionado" with its name and id, or "Operação cancelada.". True with the terminal picked.
bool ListPOS(TDMSuperTEF &dm, TPosDispositivo *escolhido = nullptr);

// The program's instance, created on first use.
TDMSuperTEF &DMSuperTEF(TDados &dados);
void LiberarDMSuperTEF();

} // namespace cardservice
