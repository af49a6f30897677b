#pragma once
// Printing a pre-sale order and the print settings of the counter (ConfigTolvisa.ini beside the
// program, section [Impressao]: Impressora, Preview, Pergunta, Tipo, "Pergunta Tipo de
// Impressao"). An order prints through the report templates of the folder Relatorio:
// "RelTolvisaCupom2.xml" (receipt roll, kind 0), "RelTolvisaA4.xml" (kind 1) and the 72 mm
// layout "RelTolvisa72mm.xml", over the datasets "empresa", "pedido" and "itens".

#include "platform/reports/Relatorio.h"

#include <QString>
#include <functional>

class TDados;
class QWidget;

namespace presale {

struct TConfigImpTolvisa {
    QString Impressora;        // empty: the default printer
    bool Preview = false;      // show instead of printing
    bool Pergunta = false;     // ask "Deseja Imprimir Tolvisa?" first
    int Tipo = 0;              // after finishing: 0 receipt, 1 A4
    bool PerguntaTipo = false; // after finishing: let the clerk choose
};

QString ArquivoConfigTolvisa(const QString &pasta);
// A missing or unreadable file, or a missing key, gives the defaults.
TConfigImpTolvisa LerConfigImpTolvisa(const QString &pasta);
void GravarConfigImpTolvisa(const QString &pasta, const TConfigImpTolvisa &c);

// 0 "RelTolvisaCupom2.xml", 1 "RelTolvisaA4.xml", any other "RelTolvisa72mm.xml".
QString ModeloTolvisa(int tipo);
// The template loaded and given the order's datasets. Raises relatorio::ERelatorio.
relatorio::TRelatorio MontarTolvisa(TDados &dados, int codigo, int tipo);

// How a roll layout reaches the terminal's receipt printer port (tests replace it).
extern std::function<void(const relatorio::TRelatorio &)> ImprimirNaBobina;

// Prints the order in that kind by the settings: asks first when they say so ("Não" prints
// nothing), shows the preview or prints to the named printer; without one a roll layout (kind
// 0 or the 72 mm one) goes to the terminal's receipt printer port, the A4 one to the system's
// default printer. A
// failure is told as "Falha na impressão:\r\n" and the reason; false then and when nothing
// was printed.
bool ImprimirTolvisa(TDados &dados, int codigo, int tipo, const TConfigImpTolvisa &config, QWidget *pai = nullptr);

} // namespace presale
