#pragma once
// The technicians' agenda without its screen: the scheduled orders of a period (one technician
// or all), how a row is classified and coloured (late, today, later, done), the summary line,
// the period buttons and the printed report. The screen (services/orders/ui/FrmAgendaOS) calls
// these and paints what they return.
//
// Reads go through the data module of the calling thread (DadosOS, OSController.h).

#include "services/orders/OSController.h"

#include <QDate>
#include <QString>
#include <QVariantList>
#include <vector>

class TRelatorioHtml;

namespace os {

struct TFiltroAgenda {
    int Empresa = 0;
    QDate De, Ate;
    int Tecnico = 0;           // 0: every technician
    QString NomeTecnico;       // the chosen technician's name (the printout's subtitle)
    bool SomenteNaoConcluidas = false;
};

struct TLinhaAgenda {
    QDate Data;
    QString Hora;      // "hh:mm"
    int OS = 0;
    QString Tecnico;
    QString Cliente;
    QString Objeto;
    QString Status;
    QString SituacaoTxt;
    Decimal Total;
    QString Sit;       // the order's letter, "A" when empty
};

enum class TClasseAgenda { Futura, Atrasada, Hoje, Concluida };
TClasseAgenda ClassificarAgenda(const TLinhaAgenda &aLinha, const QDate &aHoje);

// Colours (0xRRGGBB) of a class; 0 with Padrao true means the grid's own.
struct TCoresAgenda {
    bool Padrao = true;
    unsigned Fundo = 0;
    unsigned Texto = 0;
    bool Negrito = false;
};
TCoresAgenda CoresAgenda(TClasseAgenda aClasse);

struct TResumoAgenda {
    int Qtd = 0;
    int Atrasados = 0;
    int Hoje = 0;
    Decimal Total;
    QString Texto() const;  // "n agendamento(s)   |   n atrasado(s)   |   n para hoje   |   R$ 0,00"
    bool Vermelho() const { return Atrasados > 0; }
};
TResumoAgenda ResumirAgenda(const std::vector<TLinhaAgenda> &aLinhas, const QDate &aHoje);

// The list's statement with its named parameters (:EMP, :DE, :ATE and :TEC with a technician).
QString SqlAgenda(const TFiltroAgenda &aFiltro, bool aImpressao = false);
QVariantHash ParametrosAgenda(const TFiltroAgenda &aFiltro);
std::vector<TLinhaAgenda> CarregarAgenda(const TFiltroAgenda &aFiltro);

// The period buttons: "Hoje" today to today, "Semana" today to today + 6, "Mês" the month.
enum class TPeriodoAgenda { Hoje, Semana, Mes };
void PeriodoAgenda(TPeriodoAgenda aPeriodo, const QDate &aHoje, QDate &oDe, QDate &oAte);

// Technicians for the filter: code 0 "Todos os tecnicos" first, then every PESSOA with
// TECNICO "S" by FANTASIA.
struct TTecnicoAgenda {
    int Codigo = 0;
    QString Nome;
};
std::vector<TTecnicoAgenda> TecnicosAgenda();

QString SubtituloAgenda(const TFiltroAgenda &aFiltro);
// Declares the printout's columns and loads its rows (positional parameters).
void CarregarImpressaoAgenda(const TFiltroAgenda &aFiltro, TRelatorioHtml &aRel);
inline QString TituloImpressaoAgenda() { return QStringLiteral("Agenda de Tecnicos"); }
inline QString TextoAgendaVazia() { return QStringLiteral("Nenhuma OS agendada no periodo informado."); }

} // namespace os
