#pragma once
// Slips of chosen receivables on screen: made through the program's slip module (registered at
// the bank when the company registers online), shown in the preview, and mailed to the customer
// when the user asks.
#include <QList>
#include <QString>

class QWidget;
class TDados;

namespace financeiro::boleto {

// False with `msg` when there is no slip module or the bank refused the registration (nothing is
// printed or mailed then). Settings faults raise ErroCobranca.
bool GerarBoletosNaTela(const QList<int> &codigos, QWidget *pai, QString &msg);

} // namespace financeiro::boleto
