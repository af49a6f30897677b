#pragma once
// The data module: one per program, created at start right after the global exception hook
// and owned by the application until exit. Holds the connection, the shared transaction, the
// run-time state of the program and the routines every screen calls.

#include "core/Consulta.h"
#include "platform/db/Database.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <memory>

struct TEmail {
    QString usuario;
    QString Senha;
    QString servidor;
    QString porta;
    bool SSL = false;
    bool TLS = false;
    // Fills the record from the active company's SMTP settings.
    void GetEmail(db::Connection &conexao, int idEmpresa);
};

class TDados : public QObject {
    Q_OBJECT
public:
    explicit TDados(QObject *parent = nullptr);
    ~TDados() override;

    // Start-up: reads Banco.ini, connects (or tells the user and marks the program as closing),
    // then reads the machine identity, the company and settings rows. Returns false when the
    // connection failed; the caller then ends the program with a non-zero code.
    bool DataModuleCreate();
    // Runs after every successful connection.
    void ConexaoAfterConnect();

    // Connection and shared transaction.
    db::Connection Conexao;
    db::Transaction &Transacao() { return Conexao.shared(); }

    // Design-time queries opened at start.
    TConsulta qryEmpresa;
    TConsulta qryParametro;
    // Scratch queries whose SQL each caller sets, runs and leaves.
    TConsulta qryConsulta;

    // Run-time state.
    int idUsuario = 0;
    QString vUsuario;
    bool eSupervisor = false;
    int idEmpresa = 0;
    QString nometerminal;
    QString MAC;
    QString Sispath;
    QDateTime FDataSistema;
    QString FTIpoVuk;
    bool vOrvalen = false;
    bool TerminalCaixa = false;
    int idCaixa = 0;
    int Lote = 0;
    QString aMenu;
    QPointer<QWidget> vForm;
    QString tela;
    bool vAutorizar = false;
    int idSupervisorAutorizou = 0;
    bool tem_internet = false;
    bool vFechaPrograma = false;
    bool fIsDebug = false;

    TEmail Email;

    // Machine identity.
    static QString Getcomputer();
    static QString GetMacAddress();          // throws std::runtime_error("Nenhuma conexão ativa encontrada!")
    static bool IsConnectedToInternet();
    static QString GetBuildInfo(const QString &Prog);

    // Working folders, system title and screen images.
    void CriaPastas();
    void AplicaNomeDoSistema();
    void AplicaNomeDoSistemaNoDFe(QObject *Component);
    void AplicaNomeDoSistemaEmTudo();
    QString LogoDaTela(const QString &aColuna, const QString &aTela);
    void FecharFormulario(QWidget *Formulario);
    void GetComponentes() {}
    void BloqueiaCliente() {}

    // The system name chosen in CONFIG.TITULO_SISTEMA (empty when none).
    QString NomeDoSistema() const { return nomeSistema_; }
    QString PastaPrograma() const;

    // Texts of the start-up failure, public for tests.
    static QString TextoFalhaConexao(const db::ConnectionParams &p, const QString &mensagem);

private:
    static bool colunaDeImagemValida(const QString &coluna);
    QString nomeSistema_;
};

extern TDados *Dados;
