#pragma once
// The sale screen's cash commands that open this folder's forms: closing the till (F2 with the
// till open), the cash summary (F8) and the import into the open sale (F5).
class QWidget;
class TDados;

namespace vuk {

class TVendaVuk;

// True when the till was released.
bool FecharCaixaDaTela(TDados &dados, TVendaVuk &venda, QWidget *pai);
void MostrarResumoDaTela(TDados &dados, QWidget *pai);
// True when something came into the open sale (the screen then refreshes).
bool ImportarNaTela(TDados &dados, TVendaVuk &venda, QWidget *pai);

} // namespace vuk
