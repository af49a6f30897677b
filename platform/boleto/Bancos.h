#pragma once
// The collection institutions the settings offer (identifiers as CBR_CONFIG.TIPOCOBRANCA stores
// them), and for the banks with rules here the "nosso número" with its check digit and the
// barcode's 25-digit free field, after each bank's published collection manual.
#include "platform/boleto/CodigoBarras.h"

#include <QString>
#include <QVector>

namespace boleto {

struct Instituicao {
    QString id;        // "cobItau"
    int numero = 0;    // 341
    QString nome;
    bool regras = false;   // barcode, line and files built here
    bool api = false;      // online registration offered
};

// In the order the settings list shows them; the first entry is "cobNenhum".
const QVector<Instituicao> &Instituicoes();
// nullptr when the identifier (trimmed) is not in the table.
const Instituicao *InstituicaoPorId(const QString &id);
// "341 - Itaú Unibanco [CNAB+API] - Itau"; the first entry reads "(não definido)".
QString LegendaInstituicao(const Instituicao &i);
// Default API version and scope when the settings leave them blank.
QString VersaoApiPadrao(const QString &id);
QString ScopePadrao(const QString &id);

// The beneficiary's account as the settings hold it (digits only are used).
struct Conta {
    QString agencia, agenciaDigito, conta, contaDigito;
    QString convenio;        // Banco do Brasil: 4, 6 or 7 digits
    QString codigoCedente;   // beneficiary code (Santander, Banrisul, Caixa, Sicredi, Sicoob)
    QString modalidade;      // Sicoob modality ("01" when blank)
    QString carteira;
    QString posto;           // Sicredi: the branch post (2 digits)
};

struct Calculo {
    QString nossoNumero;   // as printed, with its check digit (e.g. "19/00000000002-8")
    QString campoLivre;    // 25 digits
};

// The "nosso número" and free field of a title of bank `banco` (FEBRABAN number). `nosso` is the
// title's number (digits; cut to the bank's size from the left). Raises ErroBoleto for a bank
// without rules here or an account that does not fit the bank's rules.
Calculo CalculaBanco(int banco, const Conta &conta, const QString &nosso, bool temValor = true);

// Check digits the banks' manuals define (exposed for the tests and the return files).
QString DvNossoNumeroBB(const QString &nn);          // 0-9 or "X"
QString DvNossoNumeroBradesco(const QString &carteiraNn); // 0-9 or "P"
int DvNossoNumeroSantander(const QString &nn12);
int DvNossoNumeroSicoob(const QString &coop, const QString &cliente, const QString &nn7);
QString DuploDigitoBanrisul(const QString &numero);

} // namespace boleto
