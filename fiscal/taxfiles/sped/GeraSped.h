#pragma once
// One EFD ICMS/IPI run of a company's month, as the generation screen starts it (no widgets):
// the regime and the MEI test, the run lock, the clearing of the staging tables, the month's
// SPED header, the imports, the SAT test, the pre-validation and its questions, the blocks and
// the file in Sped/ beside the program. Each step is shown through the screen's progress hooks
// and appended to the diagnostics file Sped/sped_diag.log; every question goes through TDialogo.
//
// The register 1601 rows typed by hand (the screen's "Dados 1601" tab) live here too.

#include "fiscal/taxfiles/sped/EfdIcmsIpi.h"
#include "fiscal/taxfiles/sped/SpedPreValidator.h"
#include "platform/db/Decimal.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class TDados;

namespace sped {

class TDadosSped;

struct TPedidoSpedFiscal {
    int Empresa = 0;
    int Contador = 0;          // CONTADOR.CODIGO (0: none)
    QDate Inicio, Fim;
    bool Substituto = false;   // "SUBSTITUTO"; otherwise "ORIGINAL"
    bool SemMovimento = false;
    TInventarioH Inventario;
};

// How the run ended.
enum class TFimSpedFiscal {
    Nenhum,          // not run yet
    Gerado,          // the file was written
    Mei,             // EMPRESA.CRT 4: nothing written
    Ocupado,         // another computer holds the run lock
    NaoRegerar,      // "Não" to generating the month again
    Cancelado,       // the pre-validation answered stop
    CuponsSat,       // the month has SAT coupons (model 59)
    Falhou,          // a failure (MemoErro says which)
};

class TGeraSpedFiscal {
public:
    TGeraSpedFiscal(TDados &dados, TDadosSped &sped);

    // The screen's progress panel; without them the steps are only logged.
    std::function<void(int total)> AoIniciarProgresso;
    std::function<void(const QString &texto)> AoRegistrarPasso;
    std::function<void()> AoConcluirProgresso;
    // The findings dialog; true = "Gerar mesmo assim". Without it the findings are asked as a
    // message with "Copiar pendencias", "Cancelar - vou corrigir" and "Gerar mesmo assim".
    std::function<bool(const QVector<TInconsistencia> &)> AoPendencias;

    // The folder of the file and of the diagnostics file; empty: Sped/ beside the program.
    QString PastaSped;
    QString Pasta() const;
    QString ArquivoDiagnostico() const;

    // The file's name for the company's CNPJ and the period's first day.
    static QString NomeCaminho(const QString &cnpj, const QDate &inicio) { return NomeArquivoSpedFiscal(cnpj, inicio); }
    QString NomeCaminho(int empresa, const QDate &inicio) const;

    // The screen's "Gerar": empties the error text and the diagnostics file, runs GeraSped and
    // ends with "Sped Fiscal Gerado com sucesso" (or "Sped Fiscal gerado com avisos") when the
    // file was written, with "Sped está com erro!" when the run failed, and with nothing more
    // when it stopped early. True when the file was written.
    bool Gerar(const TPedidoSpedFiscal &p);
    // One run; throws on a failure (after ConcluirProgresso). True when the file was written.
    bool GeraSped(const TPedidoSpedFiscal &p);
    // The step total of a run: 21, +1 with the inventory, +2 with 1601 rows, -10 without movement.
    int TotalPassos(const TPedidoSpedFiscal &p, int codSpedAtual) const;

    // The run's parts.
    void ConsultarDados(const TPedidoSpedFiscal &p);
    void ImportarDados(const TPedidoSpedFiscal &p);
    bool PreValidar(const TPedidoSpedFiscal &p);
    void RegistrarPasso(const QString &texto);

    // What the last run did.
    TFimSpedFiscal Fim = TFimSpedFiscal::Nenhum;
    QString MemoErro;
    QString Caminho;          // the file written
    QStringList Passos;       // the step texts, in order
    int Total = 0;            // the step total given to IniciarProgresso
    TResultadoEfdIcms Resultado;
    int CodSped() const;

private:
    void iniciar(int total);
    void concluir();
    // The month's header row; 0 when it has none.
    int cabecalho(const TPedidoSpedFiscal &p) const;

    TDados &d_;
    TDadosSped &sp_;
    bool emProgresso_ = false;
};

// ---- register 1601 typed by hand ----

struct TConfig1601 {
    QString IndCart, Config1601;
    // IND_CART "S" and CONFIG_1601 "M": the tab's grid and "Limpar Dados" work.
    bool Habilitado() const { return IndCart == u"S" && Config1601 == u"M"; }
};
// The company's SPED_CONFIG row's IND_CART and CONFIG_1601.
TConfig1601 Carregar1601(db::Connection &c, int empresa);

struct TLinha1601 {
    int Codigo = 0;   // 0: a new row
    QString CodPartIp, CodPartIt;
    db::Decimal TotVs{0, 2}, TotIss{0, 2}, TotOutros{0, 2};
};
// The company's rows by CODIGO.
QVector<TLinha1601> Listar1601(db::Connection &c, int empresa);
// The pick list of "Adm. Pagamentos": "3" + CODIGO + " - " + RAZAO of each card administrator.
QStringList Administradoras1601(db::Connection &c);
// The participant code a typed "Adm. Pagamentos" keeps: the text before the first " - ".
QString CodPart1601(const QString &digitado);
// Saves a row of the company (a new one takes the next code and FK_EMPRESA). A row whose
// "Adm. Pagamentos" is not "3" + the code of a card administrator is refused with "Atenção" /
// "Escolha em "Adm. Pagamentos" uma administradora de cartão da lista." (false).
bool Gravar1601(TDados &d, int empresa, TLinha1601 &l);
// "Limpar Dados": needs EXCLUIR of "MnSpedFiscal"; asks, then deletes the company's rows.
// True when rows were deleted.
bool Limpar1601(TDados &d, int empresa);

} // namespace sped
