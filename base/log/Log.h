#pragma once
// The operation log: one text file per category and day under <program folder>/logs/<yyyy-mm-dd>/.
// Every call writes one line and never raises.

#include <QDateTime>
#include <QString>

enum class TNivelLog { nlPasso = 0, nlInfo = 1, nlAviso = 2, nlErro = 3 };

class TLog {
public:
    TLog() = delete;

    static void Passo(const QString &Contexto, const QString &Operacao, const QString &Texto = QString());
    static void Info(const QString &Contexto, const QString &Operacao, const QString &Texto = QString());
    static void Aviso(const QString &Contexto, const QString &Operacao, const QString &Texto = QString());
    static void Erro(const QString &Contexto, const QString &Operacao, const QString &Texto = QString());

    static void DefinirContexto(int Usuario, int Empresa, const QString &Terminal);
    static void DefinirRegistro(const QString &Registro);

    static QDateTime Inicio(const QString &Contexto, const QString &Operacao);
    static void Fim(const QString &Contexto, const QString &Operacao, const QString &Texto, const QDateTime &Inicio);
    static void Sessao(const QString &Versao);
    static void Arrumar(int Dias);

    static QString PastaDoDia();
    static QString Caminho(const QString &Contexto);

    // The program folder (with trailing separator). Defaults to the executable's folder;
    // tests and tools may point it elsewhere.
    static QString PastaPrograma();
    static void DefinirPastaPrograma(const QString &Pasta);

    // Internals, public for tests.
    static void Escrever(TNivelLog Nivel, const QString &Contexto, const QString &Operacao, const QString &Texto);
    static QString AchatarLinhas(const QString &Texto);
    static bool Separar(const QString &Nome, QString &Contexto, QString &Data, QString &Resto);
    static QString MontarLinha(TNivelLog Nivel, const QDateTime &Quando, const QString &Operacao, const QString &Texto);
    static constexpr qint64 TAMANHO_ROTACAO = 5242880;
};

