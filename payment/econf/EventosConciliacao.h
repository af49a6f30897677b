#pragma once
// The financial-conciliation events (ECONF) of a period and status, as the back office lists them.

#include <QDate>
#include <QDateTime>
#include <QString>

#include <vector>

class TDados;

namespace econf {

struct TEventoConciliacao {
    int Codigo = 0, Venda = 0, CodStatus = 0, Sequencia = 0;
    QDateTime DtEvento;
    QString TipoEvento, Status, Mensagem, Protocolo, Chave;
};

// 'ECONF' for 110750, 'Cancelamento ECONF' for 110751, else the type number.
QString NomeTipoEvento(const QString &tpEvento);
std::vector<TEventoConciliacao> CarregarEventos(TDados &dados, const QDate &de, const QDate &ate, const QString &status);

} // namespace econf
