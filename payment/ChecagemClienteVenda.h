#pragma once
// The customer checks a conclusion runs before the money records, over the sale's rows and the
// customer's receivables and running account. Each answers true to go on; refusals that the
// operator must read come as errors (std::runtime_error with the text to show).

#include "platform/db/Decimal.h"

#include <QString>
#include <functional>

class TDados;

namespace fechamento {

class TChecagemCliente {
public:
    TChecagemCliente(TDados &dados, int venda);

    bool ConferirCpfCnpjNota();
    bool ConferirParcelasEmAtraso();
    bool ConferirContaCliente();
    bool ConferirLimiteCredito();
    // Store credit spent by the sale's methods that use it: an identified customer whose
    // balance covers it (tolerance 0.005).
    bool ConferirCreditoCliente();
    // The customer's register as an NF-e needs it; the missing items, one line each.
    bool ConferirCadastroParaNFe(QString &mensagem);

    // The supervisor's release of a refused check; the default opens the supervisor dialog.
    static std::function<bool(const QString &motivo)> OnAutorizarSupervisor;

    // The register's person whose document (CNPJ column, digits compared) is exactly `cpfCnpj`;
    // 0 when none or more than one active person carries it.
    static int PessoaDoDocumento(TDados &dados, const QString &cpfCnpj);

    // Leaving the receipt's CPF: an 11-digit CPF typed for the default consumer binds the one
    // active person carrying it (unless the company turned that off) and the items are re-priced
    // by the customer's table. The person bound, or 0.
    int VincularClientePorCpf();

private:
    struct Venda {
        int cliente = 0, clientePadrao = 0;
        db::Decimal total;
        QString cpfNota;
    };
    Venda ler();
    db::Decimal somaTipos(const QString &tiposSql);
    bool liberar(const QString &motivo);
    TDados &FDados;
    int FVenda;
};

} // namespace fechamento
