#pragma once
// The rules of the start-up window (TfrmAcesso), without the window: what the login lists and
// the brand panel read, the login check and the session it opens, the loading steps and their
// timings, and the state of the update face (the migration engine's observer). The window
// holds one, shows what it says and asks the person; tests drive it directly.

#include <QtGlobal>

#include <QStringList>
#include <QVector>
#include <functional>

enum TModoPainel { mpAbertura, mpAtualizacao, mpFalhou };
enum TEstadoEtapa { eePendente, eeAndamento, eeConcluida };

// A colour as 0xRRGGBB (the kit's TCor).
using TCor = quint32;

class TRegrasAcesso {
public:
    // --- pure helpers ---
    static const QStringList ETAPA_TEXTO;
    static constexpr int INTERVALO_PINTA_MS = 50;
    static constexpr int MAX_FALHAS_TELA = 6;
    static constexpr int TETO_ETAPA_MS = 5000;
    static constexpr int ESPERA_ALERTA_MS = 1200;
    static QString Mascarar(const QString &Fone);
    static QString TextoUmaLinha(const QString &Texto);
    static QString TextoDuracao(int Ms); // "0,0 s"
    static bool EtapaLenta(int Ms) { return Ms >= TETO_ETAPA_MS; }
    static int LerAberturaAnterior();
    static void GravarAberturaAnterior(int Ms);
    static QString LerServidor();
    // The clock of the loading steps, ms since the epoch (tests replace it).
    static std::function<qint64()> Relogio;

    // --- what the login face shows ---
    struct TListas {
        QStringList Usuarios, Empresas;
        QVector<int> CodUsuarios, CodEmpresas;
    };
    // Active users and the companies; a failure is logged and leaves them empty.
    static TListas LerListas();
    struct TFrases {
        QString Frase, Autor, Fone;
        QString Sistema; // the system's name, as the main window's title says it
    };
    // The system's name when the settings give none (the main window's title says it too).
    static QString NomePadraoDoSistema() { return QStringLiteral("Sistema Kandrel"); }
    // The brand panel's sentences from CONFIG (a failure is logged; empty texts).
    static TFrases LerFrasesDaMarca();
    // The file of the login's logo ("" when none); a failure is logged.
    static QString ArquivoDoLogo();

    // --- the login check ---
    enum TResultado { rlFaltaUsuario, rlNaoEncontrado, rlSenhaIncorreta, rlNaoECaixa, rlTerminalNaoCadastrado, rlEntrou };
    struct TLogin {
        TResultado Resultado = rlFaltaUsuario;
        QString Titulo, Texto; // what the person is told (empty when it went through)
        bool Informar = false; // an information rather than a warning
        bool Encerra = false;  // the program ends
    };
    // Checks user and password and, when they hold, opens the session in the data module
    // (user, company, log context and session line), then checks the checkout's right outside
    // the back office and, unless Tag is 2, that this computer is a registered terminal.
    TLogin Entrar(int CodigoUsuario, const QString &Login, const QString &Senha, int CodigoEmpresa, int Tag);

    // --- loading steps (back office) ---
    bool FCarregando = false;
    TEstadoEtapa FEtapas[4] = {eePendente, eePendente, eePendente, eePendente};
    int FDuracao[4] = {0, 0, 0, 0};
    int FEtapaAtual = 0;
    QString FDetalhe;
    int FAnteriorMs = 0;
    QString FServidor;
    // Steps 1 done and 2 under way; the previous opening time and the server line read.
    void IniciarCarregamento();
    // Closes the current step and starts Etapa (1..4); false when not loading.
    bool EtapaCarregamento(int Etapa);
    bool DetalheCarregamento(const QString &Texto);
    // Closes the last step, logs the timings, stores this opening's time and tells whether a
    // step was slow (the window then keeps the alert up for a moment).
    bool EncerrarCarregamento();

    // --- update face ---
    TModoPainel FModo = mpAbertura;
    int FMigTotal = 0, FMigAtual = 0;
    QString FMigNome;
    int FMigSegundos = 0;
    int FMigErros = 0, FMigAvisos = 0;
    QStringList FMigFalhas; // "E|text" or "A|text"
    bool FEsperaConfirmar = false;
    bool FMigCompactar = false;
    QString FMigTabelaCheia;
    QString FPastaLog;
    qint64 FUltimoPinta = 0;

    void IniciarAtualizacao();
    void MigIniciar(int Total);
    // True when the progress is to be repainted now.
    bool MigPasso(int Indice, int Total, const QString &Nome);
    // False for the types the face ignores.
    bool MigMensagem(const QString &Tipo, const QString &Texto);
    void MigTempo(int Segundos, const QString &Operacao);
    // Stores the counts and logs them; true when the person must confirm the failures.
    bool MigConcluir(int Erros, int Avisos);

    struct TLinha {
        QString Texto;
        TCor Cor = 0;
        bool Negrito = false;
    };
    // What the update face paints, as lines.
    QVector<TLinha> LinhasAtualizacao() const;
    // The key hints: chips "key|label", or one plain text.
    QStringList Atalhos() const;

private:
    void FecharEtapa();
    qint64 FMarca = 0;
    qint64 FInicio = 0;
};
