#pragma once
// The start-up window of every program. One borderless window that fills the screen with a
// white card in the middle, in three faces:
//   update   the back office applies pending migrations and the card shows their progress
//            (the window is the migration engine's observer);
//   login    the user picks a login and a company and types the password;
//   loading  after a back-office login the card stays up and shows four loading steps with
//            their timings while the program builds its main window.
// The back office creates it early (AtualizarBanco) and reuses it for the login; the checkout
// and the pre-sale program create one for the login only.

#include "ui/Tema.h"

#include <QDateTime>
#include <QPointer>
#include <QStringList>
#include <QVector>
#include <QWidget>
#include <functional>

class QEventLoop;
class QLabel;
class QLineEdit;
class TBotaoBS;
class TBotaoIcone;
class TCaixaCampo;
class TCampoLista;

enum TModoPainel { mpAbertura, mpAtualizacao, mpFalhou };
enum TEstadoEtapa { eePendente, eeAndamento, eeConcluida };

class TfrmAcesso : public QWidget {
    Q_OBJECT
public:
    explicit TfrmAcesso(QWidget *parent = nullptr);
    ~TfrmAcesso() override;

    // --- class operations ---
    // The start-up migration step of the back office: with migrations pending, shows this window
    // in its update face as the engine's observer; always runs the engine once.
    static void AtualizarBanco();
    static bool BancoJaAtualizado();
    // The window AtualizarBanco created (or null); the caller owns it from now on.
    static TfrmAcesso *TomarAntecipada();
    // Tests: the script the engine runs (empty: the program's own).
    static QByteArray ScriptMigracoes;
    // Tests: the clock of the loading steps, ms since the epoch.
    static std::function<qint64()> Relogio;

    // --- faces ---
    void PrepararParaLogin();
    // Shows the window modally until the login ends or the program is closed.
    void MostrarModal();
    // The login attempt (Enter on the company list, the "Enter · Entrar" button).
    void Entrar();
    void EtapaCarregamento(int Etapa);
    void DetalheCarregamento(const QString &Texto);
    void EncerrarCarregamento();

    // --- migration observer ---
    void MigIniciar(int Total);
    void MigPasso(int Indice, int Total, const QString &Nome);
    void MigMensagem(const QString &Tipo, const QString &Texto);
    void MigTempo(int Segundos, const QString &Operacao);
    void MigConcluir(int Erros, int Avisos);

    // 2: the pre-sale program's login (no terminal check, no loading face).
    int Tag = 0;

    // --- state, readable by the callers and tests ---
    bool fechar = false;
    bool FCarregando = false;
    bool FSenhaVisivel = false;
    TEstadoEtapa FEtapas[4] = {eePendente, eePendente, eePendente, eePendente};
    int FDuracao[4] = {0, 0, 0, 0};
    int FEtapaAtual = 0;
    QString FDetalhe;
    int FAnteriorMs = 0;
    QString FServidor;
    TModoPainel FModo = mpAbertura;
    int FMigTotal = 0, FMigAtual = 0;
    QString FMigNome;
    int FMigSegundos = 0;
    int FMigErros = 0, FMigAvisos = 0;
    QStringList FMigFalhas;
    bool FEsperaConfirmar = false;
    bool FMigCompactar = false;
    QString FMigTabelaCheia;
    QString FPastaLog;
    QString Titulo() const;
    QString Subtitulo() const;

    // Controls.
    TCampoLista *FCbUsuario = nullptr;
    TCampoLista *FCbEmpresa = nullptr;
    QLineEdit *edtsenha = nullptr;
    TCaixaCampo *FCxSenha = nullptr;
    TBotaoIcone *FBtOlho = nullptr;
    TBotaoIcone *FBtFechar = nullptr;
    TBotaoBS *FBtEntrar = nullptr;
    TBotaoBS *FBtSair = nullptr;
    QWidget *pnl_carregando = nullptr;
    QWidget *pb_carregando = nullptr;
    QWidget *pb_atalhos_load = nullptr;
    QLabel *lbl_versao = nullptr;
    QLabel *lbl_tagline = nullptr;
    QLabel *lbl_autor = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *lbl_bemvindo = nullptr;
    QLabel *img_logo_empresa = nullptr;
    QWidget *Cartao() const { return FCartao; }
    int CodigoUsuario() const;
    int CodigoEmpresa() const;

    // What the faces paint, as lines (tests read them).
    struct TLinha {
        QString Texto;
        TCor Cor = 0;
        bool Negrito = false;
    };
    QVector<TLinha> LinhasAtualizacao() const;
    // The key hints: chips "key|label", or one plain text.
    QStringList Atalhos() const;

    // Pure helpers.
    static const QStringList ETAPA_TEXTO;
    static constexpr int INTERVALO_PINTA_MS = 50;
    static constexpr int MAX_FALHAS_TELA = 6;
    static constexpr int PASSO_ETAPA = 34;
    static constexpr int TETO_ETAPA_MS = 5000;
    static constexpr int ESPERA_ALERTA_MS = 1200;
    static QString Mascarar(const QString &Fone);
    static QString TextoUmaLinha(const QString &Texto);
    static QString TextoDuracao(int Ms); // "0,0 s"
    static bool EtapaLenta(int Ms) { return Ms >= TETO_ETAPA_MS; }
    static int LerAberturaAnterior();
    static void GravarAberturaAnterior(int Ms);
    static QString LerServidor();

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void showEvent(QShowEvent *) override;
    void closeEvent(QCloseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

public:
    void setVisible(bool visible) override;

private:
    void MostraVersao();
    void CarregaLogoLogin();
    void CarregaFrasesDaMarca();
    void MontarCampos();
    void AtualizaBotaoSenha();
    void MontarBotoes();
    void CarregarListas();
    void IniciarAtualizacao();
    void IniciarCarregamento();
    void FecharEtapa();
    void Repintar(bool eventos);
    void MostrarPainel(bool carregando);
    bool TratarTecla(QKeyEvent *e, QObject *alvo);
    void Sair();
    void EncerrarPrograma();
    void Fechar();
    void PintaCartao(QPainter &p);
    void PintaMarca(QPainter &p);
    void PintaAbertura(QPainter &p);
    void PintaAtualizacao(QPainter &p);
    void PintaAtalhos(QPainter &p);

    QWidget *FCartao = nullptr;
    QWidget *pnl_imagem = nullptr;
    QWidget *pnl_login = nullptr;
    QLabel *lbl_carregando_titulo = nullptr;
    QLabel *lbl_carregando_usuario = nullptr;
    QVector<int> FCodUsuarios;
    QVector<int> FCodEmpresas;
    qint64 FMarca = 0;
    qint64 FInicio = 0;
    qint64 FUltimoPinta = 0;
    bool FSegurarJanela = false;
    bool FReativarNoShow = false;
    bool FEntrando = false;
    bool FPerguntandoSaida = false;
    QString FTitulo, FSubtitulo;
    QEventLoop *FLaco = nullptr;

    static QPointer<TfrmAcesso> FAcessoAntecipado;
    static bool FBancoAtualizado;
};
