#pragma once
// The queue of outgoing WhatsApp messages read by the separate messaging program Falcira:
// the seal of a queued row and the bridge the screens send through (phone normalisation,
// asking the number, starting Falcira, result texts).

#include "base/util/EstadoCampo.h"

#include <QDate>
#include <QString>
#include <QTime>

// Seal of a MENSAGEM_ZAP row: HMAC-SHA-256 (lower-case hex) of build id, FONE, MENSAGEM,
// DATA and HORA, one per line. The key is an installation setting: Padroes.ini beside the
// program, section [Falcira], key CHAVE_SELO (Falcira reads the same value).
class TFalciraSelo {
public:
    static QString Calcular(const QString &fone, const QString &mensagem, const QDate &data, const QTime &hora);
    static QString Calcular(const QByteArray &chave, const QString &buildId, const QString &fone, const QString &mensagem,
                            const QDate &data, const QTime &hora);
    // The key in use: the setting, or the one given by DefinirChave.
    static QByteArray Chave();
    static void DefinirChave(const QByteArray &chave);
    static QByteArray LerChave(const QString &pastaPrograma);
    // Trimmed text of the program's resource FALCIRA_BUILD; empty when missing or of 0 or
    // more than 4,096 bytes.
    static QString BuildId();
};

enum TWhatsResultado { wrEnfileirada, wrEnfileiradaSemServidor, wrNumeroInvalido, wrErro };
enum TDestinoDocumento { ddImprimir, ddWhatsApp, ddCancelar };

class TWhatsApp {
public:
    TWhatsApp() = delete;

    // Falcira holds a lock file while it runs (<temp>/Falcira.lock).
    static bool ServidorAtivo();
    static QString CaminhoServidor();
    static bool IniciarServidor();
    static bool GarantirServidor();
    static QString NormalizarFone(const QString &aFone);
    static bool FoneValido(const QString &aFone);
    static TWhatsResultado Enviar(const QString &aFone, const QString &aMensagem, const QString &aAnexo,
                                  const QString &aOrigem, const QString &aNomeCliente, const QString &aEmpresa);
    static QString DescreverResultado(TWhatsResultado aResultado);
    static TEstadoCampo JulgarNumero(const QString &texto);
    static QString PedirNumero(const QString &aTitulo, const QString &aSugestao, const QString &aContexto);
    static bool PerguntarEEnviar(const QString &aTitulo, const QString &aSugestaoFone, const QString &aMensagem,
                                 const QString &aAnexo, const QString &aOrigem, const QString &aNomeCliente,
                                 const QString &aEmpresa);
    static TDestinoDocumento PerguntarDestino(const QString &aTitulo, const QString &aPergunta);
    static QString EnderecoDoOperador(const QString &aFone, const QString &aMensagem);
    static bool AbrirNoWhatsAppDoOperador(const QString &aFone, const QString &aMensagem);
    static QString AssinaturaMembro();
    static QString UltimoErro();
};
