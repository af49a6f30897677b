#pragma once
// The staging copy of a company's month for the SPED files: participants (0150), units (0190),
// items (0200), documents (C100) and their items (C170), taken from the purchases, the NF-e and
// the consumer receipts into the SPED_* tables under the run's code (CodSped). The files and
// the pre-validator read only these tables.
//
// One run at a time in the whole installation: a run holds row 0 of SPED locked (a transaction
// of its own, no wait) from before the clearing to its end; a second run that finds it taken
// is refused and changes nothing. Under that lock the largest-plus-one codes are safe. Each
// import is one transaction committed at its end, so a failed import leaves none of its rows.

#include "core/data/Consulta.h"
#include "fiscal/taxfiles/sped/SpedConfig.h"
#include "platform/db/Database.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class TDados;

namespace sped {

// The answer to a run that finds another one in progress.
QString MensagemSpedOcupado();

class TSpedOcupado : public std::runtime_error {
public:
    TSpedOcupado();
};

class TDadosSped {
public:
    explicit TDadosSped(TDados &dados);
    ~TDadosSped();
    TDadosSped(const TDadosSped &) = delete;
    TDadosSped &operator=(const TDadosSped &) = delete;

    // The SPED code of the run being generated; set before any import.
    int CodSped = 0;

    // Set by the EFD Contribuições run around its imports: the exit imports then write the
    // establishment of each document and item, the items' revenue natures (the product's, else
    // the default of the situation, else "999") and, for CST 01, 02 or 05 without a rate, the
    // company's rates on VL_OPR in the staging insert itself, as the run's recomputation would
    // set them, so that no exit item is rewritten afterwards. The four values are SQL numbers
    // (rates with four decimals, factors = rate / 100 with four decimals).
    struct TPisCofinsSaidas {
        QString aliqPis, aliqCofins, fatorPis, fatorCofins;
    };
    std::optional<TPisCofinsSaidas> PisCofinsSaidas;

    // The run lock: rows 0 and -1 of SPED, each held by a transaction of its own (row 0 taken
    // first). TomarTrava: true when this instance holds it (also when it already did); false when
    // another run holds it. LiberarTrava ends it (success, failure or cancel).
    bool TomarTrava();
    void LiberarTrava();
    bool TemTrava() const;

    // Empties the staging tables of every company (SPED_1601 only when Apaga1601 says so);
    // takes the lock first when this instance does not hold it yet, and throws TSpedOcupado,
    // deleting nothing, when another run holds it.
    void ApagaRegistro();
    // True when the run's company reports card sales (IND_CART "S") not typed by hand
    // (CONFIG_1601 other than "M").
    bool Apaga1601();
    // The run's company is under Simples Nacional: EMPRESA.CRT decides, then SPED_CONFIG.
    bool EhSimplesNacional();
    static QString NormalizarCstIcms(const QString &CSTRaw, bool EhSN);
    // NormalizarCstIcms as an SQL expression over a column (the set-based copies use it).
    static QString ExpressaoCstIcms(const QString &coluna, bool EhSN);
    // The same over a text already trimmed and never null (a PSQL variable, say).
    static QString ExpressaoCstIcmsDoTexto(const QString &texto, bool EhSN);
    // The entry code of a PIS/COFINS CST that a source row may carry with its exit meaning.
    static QString CstPisEntrada(const QString &cst);

    void ImportaParticipante(const QDate &dtini, const QDate &dtfim, int Empresa);
    void ImportaUNidade(const QDate &dtini, const QDate &dtfim, int Empresa);
    // Tela "P" (EFD Contribuições) also takes the products sold; any other value the products
    // bought and those of the company's own entry NF-e.
    void ImportaProduto(const QDate &dtini, const QDate &dtfim, int Empresa, const QString &Tela);
    void ImportaEntradaCompra(const QDate &dtini, const QDate &dtfim, int Empresa);
    void ImportaEntradaNFe(const QDate &dtini, const QDate &dtfim, int Empresa);
    void ImportaSaidaNCFe(const QDate &dtini, const QDate &dtfim, int Empresa);
    void ImportaSaidaNFe(const QDate &dtini, const QDate &dtfim, int Empresa);
    // The seven imports of a company's month in the files' order (participants, units, products
    // of Tela, the two kinds of entry, the two kinds of exit), each step's text given to Passo first.
    void ImportaMovimento(const QDate &dtini, const QDate &dtfim, int Empresa, const QString &Tela,
                          const std::function<void(const QString &)> &Passo);

    // C190: the run's items of every regular document of model 55 or 65 summed by CST, CFOP and
    // rate, a negative sum written as 0; the items with a negative VL_OPR are counted in the
    // diagnostics file. The three arguments are not used: the run is CodSped.
    void REGC190(const QDate &dtini, const QDate &dtfim, int Empresa);
    // Appends "hh:mm:ss  [REGC190] " and the text to Sped/sped_diag.log beside the program; a
    // file that cannot be written is skipped.
    void GravarDiagnostico(const QString &texto);
    // The diagnostics file (tests point it elsewhere); empty: Sped/sped_diag.log beside the program.
    QString ArquivoDiagnostico;

    // Block H: the company's fiscal stock before the date (purchases and entry NF-e in,
    // receipts and exit NF-e out), products with a positive balance; ICMS of H020 = the unit
    // cost times the product's rate. Nothing is written when no product has stock.
    void ImportaInventario(const QDate &dtInventario, int Empresa);
    // Register 1601 of the run's company: "M" moves its typed rows to the run; "A" sums the
    // terminal payments by card network (the administrator whose CNPJ it is); "C" sums the
    // payments by type to the default administrators of its settings; other values do nothing.
    void Importa1601(const QDate &dtini, const QDate &dtfim, const QString &Tipo);

    // The company's SPED_CONFIG row (parameter ID, the company); the generation screen sets it.
    TConsulta qryConfig_Sped;
    // Look-up lists of the generation screens.
    TConsulta qryEmpresa; // CODIGO, FANTASIA of every company by RAZAO
    TConsulta qryContador; // every accountant by NOME
    // The company qryConfig_Sped is set to (0 when not set).
    int EmpresaDaConfig() const;
    void DefinirEmpresa(int empresa);

    // Called every 500 documents copied, and once at the end of each document import (for a
    // screen's progress line and its pending messages).
    std::function<void(const QString &etapa, int documentos)> AoProgresso;
    // Lines for the run's operation log.
    std::function<void(const QString &linha)> AoLog;

    // The back office's one instance (made at its start), null before and after.
    static TDadosSped *Instancia();

private:
    void log(const QString &linha);
    void progresso(const QString &etapa, int n, bool fim = false);
    int proximo(db::Transaction &tx, const QString &tabela);
    TLinhaConfigSped configRow();

    // After the clearing: each row taken again by a new transaction, one after the other, so
    // that one is always held and neither transaction is older than the clearing (an older one
    // would keep the engine from reclaiming the deleted rows until the run ends). Throws
    // TSpedOcupado when a row cannot be taken back.
    void RenovarTrava();
    std::unique_ptr<db::Transaction> travarLinha(int linha, const db::TxOptions &o);

    TDados &d_;
    std::unique_ptr<db::Transaction> trava_, trava2_;   // rows 0 and -1
};

} // namespace sped
