#pragma once

#include <optional>
// Database migrations: the program brings the shop's schema up to date by itself.
//
// The migration script (resource MIGRACOES) is split into migrations, compared with the
// ledger SCHEMA_MIGRACAO, and the pending ones are applied statement by statement while a
// row lock on SCHEMA_MIGRACAO_LOCK keeps other computers waiting. Every attempt is recorded.
//
// TMotorMigracoes  the engine: parse, ledger, lock, apply, state; no window (tests drive it).
// TMigracoes       the observer of a run, the stop, and the pending count and state.
// TfrmExecute      (core/maintenance/ui/FrmExecute.h) the window that runs the engine while it
//                  is created and shows progress when no observer is plugged in.

#include "platform/db/Database.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>


// The MIGRACOES resource: UTF-8 with a byte-order mark and CRLF line ends.
QByteArray RecursoMigracoes();

// One migration of the script.
struct TMigracao {
    QString ID;
    QString Descricao;
    QChar Tipo = QLatin1Char('U'); // 'U' applied once, 'R' repeatable
    QString Checksum;              // MD5 of the normalised text, 32 lower-case hex digits
    bool Explicita = false;        // the ID came from a header line
    QStringList Corpo;             // the migration's lines
};

// One ledger row as read.
struct TMigracaoAplicada {
    QChar Situacao = QLatin1Char('E'); // 'O' applied, 'E' last attempt failed (or empty)
    QString Checksum;
    int Tentativas = 0;
    QDateTime AplicadaEm;
    int DuracaoMs = 0;
    QString Erro;
};

// One line of the state report.
struct TLinhaEstado {
    int Ordem = 0;          // position in the script (1-based); 0 for ledger-only rows
    QString ID;
    QString Descricao;
    QString Tipo;           // "unica" or "repetivel"
    QString Situacao;       // "APLICADA", "PENDENTE", "ERRO" or "ORFA"
    QDateTime AplicadaEm;
    int DuracaoMs = 0;
    int Tentativas = 0;
    QString Erro;
};

// One statement of a migration as it runs.
struct TStatementMigracao {
    QString Texto;
    QString Descricao;
};

using TMigIniciar = std::function<void(int Total)>;
using TMigPasso = std::function<void(int Indice, int Total, const QString &Texto)>;
using TMigMensagem = std::function<void(const QString &Tipo, const QString &Texto)>;
using TMigConcluir = std::function<void(int Erros, int Avisos)>;
using TMigTempo = std::function<void(int Segundos, const QString &Operacao)>;

struct TObservadorMigracao {
    TMigIniciar OnMigIniciar;
    TMigPasso OnMigPasso;
    TMigMensagem OnMigMensagem;
    TMigConcluir OnMigConcluir;
    TMigTempo OnMigTempo;
    bool Tem() const { return OnMigIniciar || OnMigPasso || OnMigMensagem || OnMigConcluir || OnMigTempo; }
};

// What the engine shows while it works; the window implements it. Called on the engine's
// thread only.
class TVistaMigracao {
public:
    virtual ~TVistaMigracao() = default;
    virtual void VistaInicio(int Total, const QStringList &LogAteAgora, bool MostrarJanela) = 0;
    virtual void VistaEtapa(int Etapa, int Total) = 0;
    virtual void VistaOperacao(const QString &Texto) = 0;
    virtual void VistaProgresso(int Percentual) = 0;
    virtual void VistaLinhaLog(const QString &Linha) = 0;
    virtual void VistaPararTempo() = 0;
    // Without an observer: the closing texts; with errors waits for "Fechar".
    virtual void VistaConclusao(int Erros) = 0;
    virtual void VistaEventos() = 0; // lets pending messages run
};

struct TParametrosMotor {
    QByteArray Fonte;              // the script's bytes (UTF-8, BOM optional)
    bool FontePresente = true;     // false: the resource is missing
    QString SqlAvulso;             // loose SQL of the "Atualiza" page, applied after the script
    QString NomeComputador;        // empty: this computer's name
    QString VersaoExe;             // empty: the program file's time as "yyyymmdd_hhnn"
    QDate DataPrograma;            // invalid: the program file's date
    bool Diagnostico = false;      // only read and compute: create nothing, apply nothing
    int EsperaMaxSeg = 600;        // ESPERA_MAX_SEG; tests lower it
    int IntervaloEsperaMs = 500;   // pause between two tries of the lock
    TObservadorMigracao Observador;
    TVistaMigracao *Vista = nullptr;
    // True once the operator chose to leave: the run stops before the next statement, leaving
    // the migration in progress and the rest pending.
    std::function<bool()> PararSolicitado;
};

class TMotorMigracoes {
public:
    static inline const QString MARCA_MIGRACAO = QStringLiteral("--#MIGRACAO");
    static constexpr int ESPERA_MAX_SEG = 600;

    TMotorMigracoes(db::Connection &Conexao, TParametrosMotor Parametros);
    ~TMotorMigracoes(); // releases the lock
    TMotorMigracoes(const TMotorMigracoes &) = delete;
    TMotorMigracoes &operator=(const TMotorMigracoes &) = delete;

    // The whole run: load, ensure the ledger, parse, read, compute and (not in diagnostic
    // mode) wait for the lock and apply. Never raises.
    void Executar();

    // Steps of the run, public for tests.
    void CarregaFonteMigracoes();
    void GarantirLivroMigracao();
    void ParseMigracoes();
    void CarregarAplicadas();
    void CalculaPendentes();
    bool TentaTravar();
    bool AguardaTrava();
    void LiberaTrava();
    void ExecuteScript();
    void GravaLogArquivo();

    // Called each second by the window's timer: tells the observer the time and the current
    // operation; returns the seconds since the run started (-1 before it started).
    int TempoTique();

    // Pure helpers.
    static QString NormalizaParaHash(const QStringList &Linhas);
    static QString CalculaChecksum(const QStringList &Linhas);
    static QString DescreveBloco(const QStringList &Linhas);
    static std::vector<TStatementMigracao> ParticionaStatements(const QStringList &Linhas);
    static bool EhLinhaCommit(const QString &Linha);
    // The error is what a program killed in the middle of its run left behind (the attempt
    // after it goes through).
    static bool EhSobraDeExecucaoInterrompida(const QString &Erro);
    static QString TextoUmaLinha(const QString &Texto);
    static QString CalculaVersaoExe();
    static QDate DataDoPrograma();

    // State after a run.
    const std::vector<TMigracao> &Migracoes() const { return FMigracoes; }
    const QHash<QString, TMigracaoAplicada> &Aplicadas() const { return FAplicadas; }
    const QStringList &OrdemLivro() const { return FOrdemLivro; }
    const QVector<int> &Pendentes() const { return FPendentes; }
    const QStringList &Log() const { return FLog; }
    int Erros() const { return FErros; }
    int Avisos() const { return FAvisos; }
    bool LivroDisponivel() const { return FLivroDisponivel; }
    bool TravaDisponivel() const { return FTravaDisponivel; }
    const QString &VersaoExe() const { return FVersaoExe; }
    const QString &ArquivoLog() const { return FArquivoLog; }
    const QString &OperacaoAtual() const { return FOperacao; }
    bool EstaPendente(int Indice) const { return FPendentes.contains(Indice); }
    const TMigracaoAplicada *AplicadaDe(const QString &ID) const;
    static QString ChaveLivro(const QString &ID);

    // The state report lines (script order, then ledger-only rows).
    QVector<TLinhaEstado> Estado() const;

private:
    struct ResultadoStatement;

    void RegistraLog(const QString &Tipo, const QString &Texto, bool Observador = true);
    void Aviso(const QString &Texto, bool Observador = true);
    void FechaMigracao(QStringList &Linhas, QString &IdAtual, QString &DescAtual, QChar &TipoAtual,
                       QHash<QString, int> &Usos);
    void AplicaMigracoes();
    bool ExecutaMigracao(const TMigracao &M, int Ordem, const QElapsedTimer &Relogio, QString &ErroTexto);
    void EscreveLivro(const TMigracao &M, int Ordem, bool Sucesso, qint64 DuracaoMs, const QString &Erro);
    void RegistraMigracao(const TMigracao &M, int Ordem, bool Sucesso, qint64 DuracaoMs, const QString &Erro);
    bool ParadaPedida() const { return P.PararSolicitado && P.PararSolicitado(); }
    void GravaDataAtualizacao();
    void InicializaFeedback();
    void DefineEtapa(int Etapa, const QString &Texto);
    void AvancaProgresso(int Percentual);
    void MostraOperacao(const QString &Texto);
    void FinalizaFeedback();
    void Eventos();
    void DescarregaFilaLog();
    QString RodaStatement(const QString &Sql, bool Commit);

    db::Connection &FConexao;
    TParametrosMotor P;

    QDateTime FInicio;
    QElapsedTimer FRelogio;
    int FEtapaAtual = 0;
    int FTotalEtapas = 1;
    QStringList FLog;
    int FErros = 0;
    int FAvisos = 0;
    QStringList FComandosUsuario;
    std::atomic<bool> FExecutandoUsuario{false};
    std::vector<TMigracao> FMigracoes;
    QHash<QString, TMigracaoAplicada> FAplicadas;
    QStringList FOrdemLivro;                 // ledger IDs in the order read
    QHash<QString, QString> FDescricaoLivro; // ledger descriptions (for orphan rows)
    QVector<int> FPendentes;
    QString FErroMigracao;
    QSet<QString> FAvisoEditada;
    bool FLivroDisponivel = false;
    bool FTravaDisponivel = false;
    QString FVersaoExe;
    QString FNomeComputador;
    QString FOperacao;
    QString FArquivoLog;
    std::unique_ptr<db::Connection> FConnTrava;
    std::unique_ptr<db::Transaction> FTxTrava;

    // Script-runner errors raised on the worker thread, handed to the engine's thread.
    std::mutex FFilaMutex;
    std::vector<std::pair<QString, QString>> FFilaLog; // type, text
    bool FSegurarFila = false; // the running migration's errors wait for its outcome
    bool FParada = false;      // the operator stopped the run
};

// The migrations as the programs ask about them: the observer of a run (the start-up window
// plugs itself in), the operator's stop, and the pending count and state of a database.
class TMigracoes {
public:
    // Class-level state: diagnostic mode and the five observer callbacks (nil when not set).
    static bool FModoDiagnostico;
    static TMigIniciar OnMigIniciar;
    static TMigPasso OnMigPasso;
    static TMigMensagem OnMigMensagem;
    static TMigConcluir OnMigConcluir;
    static TMigTempo OnMigTempo;
    static bool TemObservador();
    static void LimparObservador();
    static TObservadorMigracao Observador();

    // The operator chose to leave while the run works: it stops before its next statement
    // (what is applied stays recorded; the migration in progress and the rest stay pending).
    // Cleared when a run ends.
    static void PedirParada();
    static bool ParadaPedida();
    static void LimparParada();

    // Pending migrations of the script against this database's ledger; 0 and false on any
    // failure. Creates nothing.
    static bool HaPendentes(db::Connection &Conexao, int &Quantidade, const QByteArray &Fonte = RecursoMigracoes());
    // The same count, telling a failed check apart: nullopt (and the reason) when the check
    // itself failed. Creates nothing.
    static std::optional<int> ContarPendentes(db::Connection &Conexao, QString &Erro,
                                              const QByteArray &Fonte = RecursoMigracoes());
    // Every migration of the script with its ledger state, then the ledger-only rows.
    static void LevantarEstado(db::Connection &Conexao, QVector<TLinhaEstado> &Linhas,
                               const QByteArray &Fonte = RecursoMigracoes());

    // Tests lower the lock wait.
    static int EsperaMaxSegPadrao;
};
