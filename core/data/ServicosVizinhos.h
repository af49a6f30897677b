#pragma once
// What the data module uses of the sale closing (card-payment terminal), of the finance
// module (bank-slip write-off) and of the people register (customer look-up form). Those
// modules install their implementations at start; until they do, the data module works
// with what is here: no card terminal, no bank to ask, no customer form.

#include <QString>

#include <functional>
#include <memory>

// Settings handed to the card-payment layer when it is started (from the terminal row,
// CONFIG and the active company).
struct TConfigTef {
    QString Log;
    bool AutoAtendimento = false;
    bool ImprimirViaReduzida = false;
    bool ConfirmarAutomaticamente = false;
    bool SuportaDesconto = false;
    bool SuportaSaque = false;
    QString SwhRazaoSocial, SwhCNPJ;
    QString AplicacaoNome, AplicacaoVersao;
    QString EstRazaoSocial, EstCNPJ;
    QString TermCodEmpresa, TermCodFilial, TermCodTerminal;
    QString TermPortaPinPad;
    QString TermServidor;
    int QRCodeItemIndex = 1;
    int ImprimeViaItemIndex = 0;
    int TratamentoPendenteItemIndex = 0;
    int TratamentoInicializacaoItemIndex = 1;
};

// What the fiscal documents read of a card payment terminal's answer: the acquirer's CNPJ,
// the network's name and the acquirer's code, as the terminal gave them.
struct TRespostaTEF {
    QString CNPJCredenciadora;
    QString NomeRede;
    QString CodigoCredenciadora;
};

// The card-payment (TEF) layer of the sale closing. One instance per program.
class TServicoTef {
public:
    virtual ~TServicoTef() = default;
    virtual bool GetIniciado() const = 0;
    virtual void ConfigurarTEF(const TConfigTef &config) = 0;   // raises on failure
    virtual QString DiretorioPGWeb() const = 0;
    // Undoes the card transactions left unconfirmed in that folder (power loss).
    virtual void DesfazerPendentesPorQuedaDeEnergia(const QString &pasta) = 0;
    virtual void AtivarTEF(int tipo) = 0;                       // raises on failure
};

namespace servicos {

// How the TEF layer is made. Without one, starting the TEF fails with a message.
using TFabricaTef = std::function<std::unique_ptr<TServicoTef>()>;
void DefinirFabricaTef(TFabricaTef fabrica);
// The program's TEF layer, null until it was created.
TServicoTef *Tef();
// Creates the TEF layer when it does not exist yet; raises std::runtime_error when the
// program has none.
TServicoTef &CriarTef();
// Drops the instance (tests, program end).
void LiberarTef();

// Write-off at the bank of the sale's registered slips: true when written off (or nothing
// to do); false with the bank's message otherwise. Empty unless the bank-slip module is part
// of the program.
using TBaixarBoletosVenda = std::function<bool(int venda, QString &mensagem)>;
extern TBaixarBoletosVenda OnBaixarBoletosVenda;

// The customer look-up form: true when a customer was chosen.
using TConsultarCliente = std::function<bool(int &codigo, QString &razao, QString &fantasia)>;
extern TConsultarCliente OnConsultarCliente;

} // namespace servicos
