#pragma once
// The bank-slip module of a program (one per back office and checkout, none in the pre-sale):
// reads the company's slip settings, turns receivables into slip titles (barcode and line for
// the banks with rules here), registers them with the bank's online interface and asks the
// bank to write off the slips of a sale being cancelled. Installs the sale reversal's hook.
#include "finance/boleto/ConfigCobranca.h"
#include "platform/boleto/Bancos.h"
#include "platform/boleto/Impressao.h"
#include "platform/boleto/Titulo.h"

#include <QList>
#include <functional>
#include <memory>

class TDados;
namespace db { class Transaction; }

namespace financeiro::boleto {

struct Configuracao {
    QVariantHash linha;                          // the CBR_CONFIG row (credentials as stored)
    const ::boleto::Instituicao *instituicao = nullptr;
    bool cnab400 = false, online = false, homologacao = false;
    QString versaoApi, scope;
    ::boleto::Conta conta;
    int layout = 0;                              // printed layout (0 when out of range)
    QString empresaRazao, empresaCnpj;
};

class TdtmCBR {
public:
    TdtmCBR(TDados &dados, QString pastaPrograma);

    // Reads the active company's settings (Algorithm of configuration): no row, an unknown
    // institution or, with file registration, a missing return or remittance folder raise.
    const Configuracao &ConfigurarBoleta();
    bool RegistroOnlineAtivo();
    static bool RetornoConfirmado(int rejeicoes, int httpCode) { return rejeicoes == 0 && httpCode >= 200 && httpCode <= 299; }

    // The receivables (with their payers) of the active company, in the given order.
    QVector<QVariantHash> LinhasReceber(const QList<int> &codigos);
    // A title from a receivable row (after ConfigurarBoleta).
    ::boleto::Titulo MontarTituloCREceber(const QVariantHash &linha);

    // The bank's online interface; the factory gets the settings each time it is needed (on the
    // thread of the exchange). Unset, the institution's API adapter with the stored credentials
    // and the addresses of EnderecosBoleto.ini.
    using FabricaCliente = std::function<std::unique_ptr<::boleto::ClienteBanco>(const Configuracao &)>;
    void DefinirFabricaCliente(FabricaCliente f) { fabrica_ = std::move(f); }

    // Registers the titles (codes in the same order). Each title is recorded as sent ('S', and a
    // slip-manager row "ENVIADO" with its "nosso número") before the bank is called; the answer
    // makes it 'R' (the manager row with the bank's number and line) or 'E' (a refusal). No
    // answer (nothing, an answer that cannot be read, a 5xx) leaves it 'S', and the next attempt
    // asks the bank about that number before sending anything. A title already 'R' is filled from
    // what is stored and never sent again. True when every title is registered.
    bool RegistrarBoletosOnline(QVector<::boleto::Titulo> &titulos, const QList<int> &codigos, QString &msg);
    // Writes off at the bank the sale's slips in 'R' or 'P', and those sent without an answer ('S':
    // the bank may have them); 'P' is committed before the bank is asked and stays on every
    // failure. True when nothing was to be done or all were confirmed.
    bool BaixarBoletosOnlineDaVenda(int venda, QString &msg);

    const Configuracao &configuracao() const { return cfg_; }

    // The slips of chosen receivables: each becomes a slip receivable (type 'B' and a number),
    // its title is built, registered at the bank when the company registers online (a refusal
    // stops here with the bank's message), and written as a PDF in Boleto/PDF with its row in
    // the slip manager. False with `msg` when the registration failed.
    struct Emissao {
        QVector<::boleto::Titulo> titulos;
        QList<int> codigos;
        QStringList pdfs;
    };
    bool EmitirBoletos(const QList<int> &codigos, Emissao &emissao, QString &msg);
    // The beneficiary as printed (after ConfigurarBoleta) and the report of the titles in the
    // configured layout.
    ::boleto::Beneficiario BeneficiarioImpressao() const;
    relatorio::TRelatorio RelatorioBoletos(const QVector<::boleto::Titulo> &titulos) const;
    QString PastaPdf() const;
    // Mails the slips as PDF to `email` (the company's own address when empty) with a copy to
    // the company, sent in the company's name; nothing when the company has no e-mail. Mail
    // failures raise (ErroEmail). Exchanges with the bank and the mail server run off the GUI
    // thread behind a wait window.
    void EnviarEmal(const QString &email, const QString &cliente, const QVector<::boleto::Titulo> &titulos);

private:
    std::unique_ptr<::boleto::ClienteBanco> cliente(const Configuracao &cfg);
    QVector<::boleto::RespostaBanco> trocar(const QVector<::boleto::Titulo> &titulos, ::boleto::Ocorrencia o);
    bool reimpressao(::boleto::Titulo &t, int codigo);
    bool confirmar(::boleto::Titulo &t, int codigo, const ::boleto::RespostaBanco &r, const QString &texto, QString &erro);
    void recusar(int codigo, const QString &historico);
    void anotarSemResposta(int codigo, const QString &causa);
    void gravaGerenciador(db::Transaction &tx, const ::boleto::Titulo &t, const ::boleto::RespostaBanco &r,
                          const QString &documento, int codigo);

    TDados &dados_;
    QString pasta_;
    Configuracao cfg_;
    bool carregada_ = false;
    FabricaCliente fabrica_;
};

// The program's module (null when it has none) and the hook of the sale reversal.
TdtmCBR *dtmCBR();
void InstalarModuloBoleto(TdtmCBR *modulo);

} // namespace financeiro::boleto
