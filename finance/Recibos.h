#pragma once
// Simple payment receipts (table RECIBO): the list statement with its search modes, the
// receipt's checks, its storing (the receipt and its number in one transaction), the amount
// in words, the A4 print (template RelRecibo.xml) and the roll text (Recibo.txt).

#include "finance/PlanoContas.h"
#include "finance/Recusa.h"
#include "platform/db/Decimal.h"
#include "platform/reports/Relatorio.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

class TDados;
namespace db { class Connection; }

namespace financeiro {

using db::Decimal;

enum ColunaRecibo { crNumero = 0, crData, crNominal, crValor, crColunasRecibo };
QStringList TitulosRecibo();  // "Código", "Data", "Nominal", "Valor"

struct FiltroRecibo {
    int empresa = 0;
    int coluna = crNumero;
    bool crescente = true;
    QString texto;
    QDate inicio, fim;  // applied only while Data is the search column
};
// Columns: CODIGO, DATA_EMISSAO, NOMINAL, VALOR, REFERENTE1, REFERENTE2, SITUACAO. The typed
// values travel as parameters; text that is not a number under Número or Valor lists nothing.
ConsultaLista ConsultaRecibos(const FiltroRecibo &f);

struct Recibo {
    int codigo = 0;  // 0: new
    int empresa = 0;
    QDate emissao;
    QString nominal, referente1, referente2;
    std::optional<Decimal> valor;
    QString situacao = QStringLiteral("A");
};
std::optional<Recibo> LerRecibo(db::Connection &c, int codigo);
// "Falta preencher" for a missing name or reference; a value not above zero is refused.
std::optional<Recusa> ValidarRecibo(const Recibo &r);
// Whether changing it needs a supervisor (closed 'F' or cancelled 'C').
bool ReciboFechado(const Recibo &r);
// The amount in words, upper case, as the receipt prints it.
QString ExtensoRecibo(const Decimal &valor);

class TRecibos {
public:
    explicit TRecibos(TDados &dados);
    // Checks and stores it (a new one numbered from GEN_RECIBO), reopened as 'A', in one
    // transaction. Returns its number. std::runtime_error with the refusal's text.
    int Gravar(const Recibo &r);
    // The A4 print: template RelRecibo.xml of the folder (the built-in layout when the file is
    // missing), datasets frxDBRecibo (with EXTENSO) and frxDBEmpresa.
    relatorio::TRelatorio MontarA4(int codigo, const QString &pastaRelatorios);
    // The roll lines of the receipt (tag language), dated `hoje`.
    QStringList LinhasBobina(int codigo, const QDate &hoje);

private:
    TDados &d_;
};

// The roll lines from the receipt and the company row (FANTASIA, ENDERECO, NUMERO, BAIRRO,
// CIDADE, UF, FONE).
QStringList LinhasBobinaRecibo(const Recibo &r, const QVariantHash &empresa, const QDate &hoje);

// A template of the Relatorio folder, or the built-in default of the same name when the file
// is not there (RelRecibo, RelFicha, RelFPG).
relatorio::TRelatorio CarregarModelo(const QString &pastaRelatorios, const QString &nome);

} // namespace financeiro
