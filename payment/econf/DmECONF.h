#pragma once
// The financial-conciliation event (ECONF) of a consumer receipt: for a company bound by the state
// of Ceará's payment-linking rule, the card payments taken on machines not integrated with the
// system are told to the tax authority after the receipt is authorised. Every attempt is a
// CONC_FINANCEIRA row with its payment details; a rejected or failed attempt is reused by the next.

#include <QString>

class TDados;
class TdmNFe;

namespace econf {

struct TResultadoECONF {
    bool Ok = false;
    QString Protocolo;
    int CodStatus = 0;
    QString Mensagem;
    QString Erro;
    int FkConc = 0;
};

class TDmECONF {
public:
    explicit TDmECONF(TDados &dados);

    // Neither raises: every failure is in Erro (and, for a failed send, in the row).
    TResultadoECONF EnviarECONF(int AFkVenda);
    TResultadoECONF CancelarECONF(int AFkConc);

    // The fiscal data module the events go through (tests give one pointed at the fake authority).
    TdmNFe *NFe = nullptr;
    static void GravarLogEconf(const QString &texto);

private:
    void AtualizarConciliacao(int codigo, const QString &status, int cStat, const QString &protocolo, const QString &mensagem);
    TDados &FDados;
};

// The program's module, created on first use. The closing's after-authorisation step calls
// EnviarECONF(venda) when the company is bound by the rule.
TDmECONF &DmECONF(TDados &dados);

} // namespace econf
