#pragma once
// What the management panels share below their screens: the period presets and the comparison
// period, the data literal handed to the page (bare keys, escaped strings, invariant numbers),
// the page's messages, and the page file written around the data.
//
// The data literal is script source, not strict JSON: the page receives it in its data slot and
// as the argument of aplicarDados(...). Strings escape "/" so that no "</script>" can appear.

#include "platform/db/Decimal.h"

#include <QDate>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace db {
class Connection;
}

namespace paineis {

// The side connections to one database that the panels on the same own connection share.
struct TReservaLaterais;

// Reads of a panel run at the same time: on the panel's own connection and on side connections
// to the same database; at most `Maximo` at once (the own one among them) and no more than the
// cores. While the own connection holds work not committed yet, which only it sees, every read
// runs there. Each read gets the connection it runs on; a side connection is opened by its own
// thread, and one that cannot open leaves its share to the others (the log's category says
// whose). The side connections are kept for the next computation, shared by every panel (and
// every copy) on the same own connection: a computation takes the idle ones, opens what it
// lacks and gives them back when it ends, so a panel computed twice in a row (a period and its
// comparison) opens them once; they are closed when the last panel on that connection is gone.
// The first failure is thrown once every read has ended, and the side connections are then
// dropped (the next computation opens them again).
class TLeiturasParalelas {
public:
    TLeiturasParalelas(int Maximo, const QString &Categoria);
    TLeiturasParalelas(const TLeiturasParalelas &Outra);
    TLeiturasParalelas &operator=(const TLeiturasParalelas &Outra);
    ~TLeiturasParalelas();
    // How many reads may run at once on this connection now (1 while it holds uncommitted work).
    int Leitores(db::Connection &Propria) const;
    void Executar(db::Connection &Propria, const std::vector<std::function<void(db::Connection &)>> &Tarefas);

private:
    int FMaximo;
    QString FCategoria; // of the log
    const db::Connection *FPropria = nullptr;
    std::shared_ptr<TReservaLaterais> FReserva; // of FPropria
};

// The period shown and the run of days before it, of the same length.
struct TPeriodoPainel {
    QDate Ini, Fim;
    QDate IniAnt, FimAnt;
    QString Preset;
};

// Presets: "hoje", "ontem", "7d", "30d", "mes", "mesant", "trim", "sem", "ano", "anoant", "livre".
// A name not offered, or "livre" without both dates, gives "mes"; reversed dates are swapped.
TPeriodoPainel AplicarPreset(const QStringList &Oferecidos, const QString &Preset, const QDate &Ini,
                             const QDate &Fim, const QDate &Hoje);

// Data literal.
QString TextoJson(const QString &Texto);
// Invariant number with at most `Casas` decimals, trailing zeros dropped ("0.####", "0.##").
QString NumeroJson(const db::Decimal &Valor, int Casas);
QString NumeroJson(qint64 Valor);
// "yyyy-mm-dd" in quotes; an empty date as "".
QString DataJson(const QDate &Data);

// A member of a parsed message as text: empty when absent or null.
QString LerCampo(const QJsonObject &Objeto, const QString &Nome);
// The page's message as an object; nothing when it is not JSON text of an object.
std::optional<QJsonObject> LerMensagem(const QString &Texto);
// "yyyy-mm-dd" read as an ISO date (invalid when it does not parse).
QDate LerDataIso(const QString &Texto);
// A date only from at least 10 characters whose 1-4, 6-7 and 9-10 make a valid calendar date.
QDate LerDataEstrita(const QString &Texto);

// The page of a panel: the skeleton with the panel's title, body, style and script (resources
// ":/paineis/<Pagina>.html|.css|.js") around the data literal ("null" for none).
QString MontarPagina(const QString &Pagina, const QString &Titulo, const QString &Dados);
// Relatorio/html under the program folder (created when missing).
QString PastaPaginas(const QString &PastaPrograma);
// Writes the page as UTF-8 with a byte-order mark into Relatorio/html; returns its path. Throws
// std::runtime_error when the file cannot be written.
QString GravarPagina(const QString &PastaPrograma, const QString &Arquivo, const QString &Texto);

// [Ini, Fim] in at most n runs of whole days, as even as the days allow; one run [Ini, Fim] when
// it holds no day. The panels read a period in such runs at the same time.
std::vector<std::pair<QDate, QDate>> FaixasDeDias(const QDate &Ini, const QDate &Fim, int n);
// [Ini, Fim] of a table's codes in at most n runs, as even as the codes allow; none when Fim < Ini.
std::vector<std::pair<qint64, qint64>> FaixasDeCodigos(qint64 Ini, qint64 Fim, int n);

} // namespace paineis
