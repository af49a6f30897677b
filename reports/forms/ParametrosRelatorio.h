#pragma once
// What every report parameter form shares, without widgets: the picks with their "all" row of
// code 0, the period and its wide defaults, the conditions spliced into a marker of the query
// text, the texts of the report header and the template of the Relatorio folder.
//
// A print is a function that returns the filled relatorio::TRelatorio, so the screens preview
// it and tests and benchmarks write its PDF without a window. Only a pick's integer code is
// written into the SQL text; every other value (dates, typed texts) is a bound parameter.

#include "platform/db/Database.h"
#include "platform/reports/Relatorio.h"

#include <QDate>
#include <QString>
#include <QVariantHash>
#include <vector>

namespace relatorios {

// One entry of a pick: code 0 is the "all" row.
struct TItemPick {
    int codigo = 0;
    QString texto;
};

// The register of a pick: "SELECT CODIGO, <nome> FROM <tabela> [WHERE filtro]" united with the
// row of code 0 and the "all" text from RDB$DATABASE, ordered by the (trimmed) name.
struct TPick {
    QString tabela;
    QString campoNome;
    QString todos;
    QString filtro;   // a fixed condition of the program, never typed text
};
QString SqlDoPick(const TPick &p);
std::vector<TItemPick> LerPick(db::Connection &c, const TPick &p);

// The family's picks.
TPick PickEmpresas();       // "<todas as empresas>"
TPick PickClientes();       // "<todos os clientes>" (PESSOA with CLI 'S')
TPick PickVendedores(const QString &todos = QStringLiteral("<todos os vendedores>"));
TPick PickUsuarios();       // "<Todos os usuários>"
TPick PickCaixas();         // drawer accounts CONTAS TIPO 'S', "<todos os contas>"

// The period of a form: the box and the two dates. Without the box, the member's wide range.
struct TPeriodo {
    bool informado = false;
    QDate inicio;
    QDate fim;
    QDate inicioPadrao = QDate(1900, 1, 1);
    QDate fimPadrao = QDate(9999, 12, 31);
    QDate de() const { return informado ? inicio : inicioPadrao; }
    QDate ate() const { return informado ? fim : fimPadrao; }
};
// The first day of the current month and today.
TPeriodo PeriodoDoMes(bool informado = false);

// dd/mm/yyyy whatever the computer's locale.
QString Data(const QDate &d);
// "PERÍODO DE dd/mm/yyyy ATÉ dd/mm/yyyy".
QString TextoPeriodo(const QDate &de, const QDate &ate);

// " AND <coluna>=<codigo>" (with parentheses " AND (<coluna>=<codigo>)"); empty for code 0.
QString Condicao(const QString &coluna, int codigo, bool parenteses = false);
// Every occurrence of the marker replaced by the text (an empty text removes the marker).
QString Encaixar(QString sql, const QString &marcador, const QString &texto);

// The template of the Relatorio folder, loaded (ERelatorio "Relatório não encontrado: <file>").
relatorio::TRelatorio CarregarModelo(const QString &pastaRelatorios, const QString &arquivo);
// The company's row as "frxDBEmpresa" reads it.
relatorio::TTabela TabelaEmpresa(db::Connection &c, int empresa);
// Rows of a statement with its parameters, read whole on a reading transaction.
relatorio::TTabela Consultar(db::Connection &c, const QString &sql, const QVariantHash &parametros = {});

// An exact amount of a fetched value (null: 0).
db::Decimal LerDecimal(const QVariant &v);
// A text trimmed of its blanks at both ends as the engine's TRIM does (spaces only).
QString AparadoComoTrim(const QString &s);

// What a print needs from the program: the connection, the logged-in company and the folder of
// the templates.
struct TContexto {
    db::Connection &conexao;
    int empresa = 1;
    QString pastaRelatorios;
};

// A print that found nothing to show where the member warns instead of previewing.
class ENadaEncontrado : public std::runtime_error {
public:
    ENadaEncontrado(const QString &titulo, const QString &texto)
        : std::runtime_error(texto.toStdString()), Titulo(titulo), Texto(texto) {}
    QString Titulo, Texto;
};

// The template loaded with "frxDBEmpresa" and the print's date and time ("EMITIDO").
relatorio::TRelatorio ComEmpresa(const TContexto &c, const QString &arquivo);

} // namespace relatorios
