#pragma once
// The company's SMTP settings (VENDAS_PARAMETROS), as every mail sender reads them.

#include <QString>

namespace db { class Connection; }

enum class TModoSMTP { msNenhum = 0, msSSL = 1, msSTARTTLS = 2 };

struct TConfigSMTP {
    QString Host;
    QString Porta;
    QString Usuario;
    QString Senha; // held only in memory
    TModoSMTP Modo = TModoSMTP::msNenhum;

    bool Completa() const;
    QString DescricaoModo() const;
    bool PortaBate() const;
    QString Resumo() const; // never the password
};

class TEmailSMTP {
public:
    TEmailSMTP() = delete;
    static TModoSMTP ModoDaPorta(const QString &Porta);
    // The settings of the given company; an empty record when it has no VENDAS_PARAMETROS row.
    static TConfigSMTP Ler(db::Connection &Conexao, int idEmpresa);
    // Portuguese advice for a mail error text (empty when nothing matches), the TLS library in use,
    // and the test mail of the settings screen (platform/mail/EnvioSMTP.cpp).
    static QString ExplicarErro(const QString &Erro);
    static QString DllsOpenSSL();
    static bool EnviarTeste(const TConfigSMTP &Config, const QString &Destino, QString &Relatorio,
                            const QString &NomeRemetente = QString());
};

QString LimpaSenhaAplicativo(const QString &Texto);
