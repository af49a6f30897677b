#pragma once
// The back office's list of financial-conciliation events ("Conciliação Financeira (ECONF)",
// screen "MnConcFinanceira"): events of a period and status, resent or cancelled on request.

#include "payment/econf/DmECONF.h"

#include <QDate>
#include <QWidget>

#include <vector>

class QComboBox;
class QDateEdit;
class QTableWidget;

namespace econf {

struct TEventoConciliacao {
    int Codigo = 0, Venda = 0, CodStatus = 0, Sequencia = 0;
    QDateTime DtEvento;
    QString TipoEvento, Status, Mensagem, Protocolo, Chave;
};

// 'ECONF' for 110750, 'Cancelamento ECONF' for 110751, else the type number.
QString NomeTipoEvento(const QString &tpEvento);
std::vector<TEventoConciliacao> CarregarEventos(TDados &dados, const QDate &de, const QDate &ate, const QString &status);

class TfrmConcFinanceira : public QWidget {
    Q_OBJECT
public:
    explicit TfrmConcFinanceira(TDados &dados, QWidget *parent = nullptr);
    void Atualizar();
    void Reenviar();
    void Cancelar();
    QTableWidget *Grade() const { return FGrade; }
    QComboBox *Status() const { return FStatus; }

private:
    const TEventoConciliacao *selecionado() const;
    TDados &FDados;
    QDateEdit *FDe, *FAte;
    QComboBox *FStatus;
    QTableWidget *FGrade;
    std::vector<TEventoConciliacao> FEventos;
};

} // namespace econf
