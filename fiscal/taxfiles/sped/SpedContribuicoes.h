#pragma once
// The EFD Contribuições (PIS/COFINS) file of a company group's month (no widgets): the run with
// its steps and log, the staging copy of every establishment, the PIS/COFINS recomputation on the
// staged exit items and blocks 0, C, F, M and 1 into the writer. The screen sets the inputs,
// shows the progress it is told and the pending findings it is asked about; every other message
// goes through the dialog service.

#include "fiscal/taxfiles/sped/SpedPreValidator.h"
#include "fiscal/taxfiles/sped/SpedTipos.h"
#include "platform/efd/EfdContribuicoes.h"

#include <QDate>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>

class TDados;

namespace sped {

class TDadosSped;
class TLinhaConfigSped;

class TSpedContribuicoes {
public:
    TSpedContribuicoes(TDados &dados, TDadosSped &dadosSped);

    // The screen's inputs.
    int Empresa = 0;
    int Contador = 0;
    QDate DtIni, DtFim;
    QString Tipo = QStringLiteral("ORIGINAL");   // or "SUBSTITUTO"
    QString Recibo;                               // receipt of the file a substitute replaces
    bool SemMovimento = false;

    // The file's name (CNPJ digits, "_SPC_", month without a leading zero, year, ".txt") and its
    // folder (Sped beside the program), also handed to the writer.
    QString NomeCaminho();
    QString Pasta() const;
    // Another folder for the file (the benchmark's); empty: Sped beside the program.
    QString PastaDestino;
    // Sped/sped_contrib_diag.log beside the program unless set.
    QString ArquivoDiagnostico;
    void ApagarDiagnostico();

    // One run; true when the file was written. A failure is thrown after the progress is closed.
    bool GeraSped();
    // The path of the file written by the last run (empty when none).
    QString CaminhoGerado;

    // Progress: what the screen shows (all optional).
    std::function<void(int total)> AoIniciar;
    std::function<void(const QString &texto, const QString &linha, int passo, int total)> AoPasso;
    std::function<void()> AoConcluir;
    // The findings dialog: the list, the memo text; true answers "Gerar mesmo assim". Without it
    // the dialog service asks with the two answers.
    std::function<bool(const QVector<TInconsistencia> &, const QString &memo)> AoPendencias;
    static QString TextoPendencias(const QVector<TInconsistencia> &lista);
    static QString TituloPendencias(int n);   // "Pre-validacao SPED Contribuições - n pendencia(s)"
    static QString RotuloPendencias();

    void IniciarProgresso(int total);
    void RegistrarPasso(const QString &texto);
    void ConcluirProgresso();
    int FPassoAtual = 0, FTotalPassos = 0;

    // Steps of the run, public for the screen's tests and the benchmark.
    void LimparDadosAnteriores();
    void ImportarDados();
    bool PreValidar();
    void RecalcularPisCofins();
    void GeraBloco0();
    void GerarRegistros0140();
    void GeraBloco0900();
    void GeraBlocoC();
    void GeraBlocoF();
    void GeraBlocoM();
    // The credits of every establishment (M100/M105, M500/M505); the contribution still owed
    // limits what is used. Returns the amount used.
    db::Decimal GeraCreditosPis(const db::Decimal &devido);
    db::Decimal GeraCreditosCofins(const db::Decimal &devido);
    void GeraBloco1();

    // The file's registers as the blocks add them, and its save (platform/efd).
    efd::TEfdContribuicoes Escritor;
    db::Decimal FTotalCredPis{0, 4}, FTotalCredCofins{0, 4};
    int CodSped = 0;

private:
    TLinhaConfigSped config() const;
    // The rates of the recomputation (four decimals) and their factors (rate / 100).
    struct TTaxas {
        db::Decimal aliqPis, aliqCofins, fatorPis, fatorCofins;
    };
    TTaxas taxas() const;
    QString incidencia() const;
    QVector<int> estabelecimentos() const;
    db::Decimal creditos(bool pis, const db::Decimal &devido);
    struct TGrupoSaida;
    void apuracao(bool pis, const QVector<TGrupoSaida> &linhas);
    // The run's items read once for blocks 0, C and M (kept until the next file or recomputation).
    struct TLeituraItens;
    const TLeituraItens &leituraItens();
    std::shared_ptr<TLeituraItens> itens_;
    int itensSped_ = 0;

    TDados &d_;
    TDadosSped &sp_;
    // The valid exit items' VL_OPR as block M read it (with the run it was read for), so that
    // 0900 does not read every item again; cleared when a file starts.
    int totalSaidasSped_ = 0;
    // The last ImportarDados wrote the exit items with the recomputation's values.
    bool saidasGravadas_ = false;
    std::optional<db::Decimal> totalSaidas_;
};

} // namespace sped
