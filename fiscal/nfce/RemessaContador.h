#pragma once
// The month's package for the accountant: the accountant's contact kept in the company row
// (EMAIL_CONTADOR, FONE_CONTADOR), the check of a package before it goes, the hand-over to the
// messaging program's queue, and the package of the period's finished purchases that came from a
// supplier's XML (Xml_Compra/Remessa/<m>_<yyyy> and its zip beside the program, named by the
// period and built each time from an empty folder).

#include <QDate>
#include <QString>
#include <QStringList>

class TDados;

enum class TEnvioContador { ecCancelado, ecEnfileirado, ecFalhou };

class TRemessaContador {
public:
    TRemessaContador() = delete;

    static constexpr qint64 kLimiteWhatsApp = 10LL * 1024 * 1024;

    static QString Email(TDados &d);
    static QString Fone(TDados &d);
    static void GuardarContato(TDados &d, const QString &email, const QString &fone, const QString &modulo);
    static void GuardarEmail(TDados &d, const QString &email, const QString &modulo);
    static void GuardarFone(TDados &d, const QString &fone, const QString &modulo);
    static qint64 TamanhoDe(const QString &arquivo);
    // True when the zip holds no XML entry (no entry at all, or the period's list alone).
    static bool PacoteVazio(const QString &zip);
    static bool ConfirmarSeVazio(const QString &zip);
    static TEnvioContador MandarPeloWhatsApp(TDados &d, const QString &titulo, const QString &pacote, const QString &mensagem,
                                             const QString &origem, const QString &modulo, QString &fone);

    // The purchase package. Both dates in one month of one year, or "Período Inválido".
    static bool PeriodoValido(const QDate &inicio, const QDate &fim);
    // "9_2026" for September 2026 (the period's month).
    static QString NomePacote(const QDate &inicio);
    // <pasta>/Xml_Compra/Remessa/
    static QString PastaRemessa(const QString &pastaPrograma);
    static QString CaminhoPacote(const QString &pastaPrograma, const QDate &inicio);
    // Writes the period's XML files into an emptied month folder and zips them; the number of
    // files packed. Throws std::runtime_error when a file or the zip cannot be written.
    static int GerarPacoteCompras(TDados &d, const QDate &inicio, const QDate &fim, const QString &pastaPrograma);
};
