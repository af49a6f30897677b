#pragma once
// The start-up window of every program. One borderless window that fills the screen with a
// white card in the middle, in three faces:
//   update   the back office applies pending migrations and the card shows their progress
//            (the window is the migration engine's observer);
//   login    the user picks a login and a company and types the password;
//   loading  after a back-office login the card stays up and shows four loading steps with
//            their timings while the program builds its main window.
// The back office creates it early (AtualizarBanco) and reuses it for the login; the checkout
// and the pre-sale program create one for the login only. What it reads, checks and counts
// lives in TRegrasAcesso (RegrasAcesso.h); this class shows it and asks the person.

#include "core/access/RegrasAcesso.h"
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

class TfrmAcesso : public QWidget {
    Q_OBJECT
public:
    // LerDados false: made before the migrations ran (the update face); the login lists and the
    // brand panel are read when the window turns into the login (PrepararParaLogin).
    explicit TfrmAcesso(QWidget *parent = nullptr, bool LerDados = true);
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
    // The rules and their state (loading steps, update face).
    TRegrasAcesso &Regras() { return FRegras; }
    const TRegrasAcesso &Regras() const { return FRegras; }
    bool fechar = false;
    bool FSenhaVisivel = false;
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

    static constexpr int PASSO_ETAPA = 34;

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

    TRegrasAcesso FRegras;
    QWidget *FCartao = nullptr;
    QWidget *pnl_imagem = nullptr;
    QWidget *pnl_login = nullptr;
    QLabel *lbl_carregando_titulo = nullptr;
    QLabel *lbl_carregando_usuario = nullptr;
    QVector<int> FCodUsuarios;
    QVector<int> FCodEmpresas;
    bool FSegurarJanela = false;
    bool FReativarNoShow = false;
    bool FEntrando = false;
    bool FPerguntandoSaida = false;
    QEventLoop *FLaco = nullptr;

    static QPointer<TfrmAcesso> FAcessoAntecipado;
    static bool FBancoAtualizado;
};
