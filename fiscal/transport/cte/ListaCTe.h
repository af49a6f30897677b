#pragma once
// The road CT-e list without widgets: the statement of a period, tab, search column and order
// (every typed value bound), the buttons by tab and rights, the checks of new and edit, and the
// events at the authority that act on a listed CT-e: cancellation, correction letter, voiding of a
// range of numbers and recovery of an authorised document.

#include "dfe/CTeEventos.h"
#include "fiscal/transport/cte/CTeRodoviario.h"
#include "fiscal/transport/cte/EditorCTe.h"

#include "platform/reports/Relatorio.h"

#include <QDate>
#include <QString>
#include <QVariantHash>
#include <array>
#include <functional>
#include <vector>

class TDados;

namespace cte {

// The grid's columns (idx) and the tabs (their SITUACAO letters).
enum TColunaCTe { ccNumero, ccData, ccChave, ccProtocolo, ccTotal };
const std::array<QString, 5> &TitulosColunasCTe();
const std::array<QString, 5> &AbasCTe();          // "Transmitido" .. "Inutilizado"
QString SituacaoDaAba(int aba);                    // "T", "A", "C", "D", "I"

struct TFiltroListaCTe {
    int Empresa = 0;
    QDate De, Ate;
    QString Pesquisa;
    int Idx = ccNumero;
    QString Ordem = QStringLiteral(" ASC");
    int Aba = 0;
    bool PorParte = false;        // the company's PESQUISA_POR_PARTE "S"
};

struct TConsultaCTe {
    QString Sql;
    QVariantHash Parametros;
};
// " select ... from CTE_MASTER CTE  where codigo>0 " with the period, the search of the driving
// column, the tab's state and the order; "Total" reads VALOR_SERVICO.
TConsultaCTe MontarListaCTe(const TFiltroListaCTe &f);
// A title click: the driving column again turns " ASC" into " DESC"; anything else " ASC".
void CliqueNoTitulo(TFiltroListaCTe &f, int coluna);

struct TLinhaCTe {
    int Codigo = 0, Numero = 0, Serie = 0, Empresa = 0;
    QDate Data;
    QString Chave, Protocolo, Situacao;
    db::Decimal Total;            // VALOR_SERVICO
};
std::vector<TLinhaCTe> LerListaCTe(db::Connection &c, const TFiltroListaCTe &f);
bool PesquisaPorParte(db::Connection &c, int empresa);

struct TBotoesCTe {
    bool Novo = false, Alterar = false, Cancelar = false, Inutilizar = false, Recuperar = false, Imprimir = false, CCe = false,
         Email = false, Relatorio = true, Whats = true;
};
// The tab's buttons, then the rights (INCLUIR for new; EDITAR for edit, cancel, voiding,
// recovery and letter); print on Transmitido and Cancelado, e-mail on Transmitido.
TBotoesCTe AjustarBotoes(int aba, bool incluir, bool editar);

// F2: false with "Cadastre o número de série do CTe" when the settings have no series.
bool PodeNovoCTe(const TConfigCTe &cfg);
// F3: false with "Não é possível alterar CTe!" unless the row is open.
bool PodeAlterarCTe(const QString &situacao);

struct TItemCarta {
    int Codigo = 0, Sequencia = 0;
    QString Grupo, Campo, Valor;
};

// The events of a listed CT-e. Each configures the data module for model 57 first.
class TEventosCTe {
public:
    TEventosCTe(TDados &dados, TdmCTe &dm);

    // F4: asks, then on a "T" row the justification; "C" on acceptance.
    bool Cancelar(int codigo, dfe::ClienteSefaz &cliente, const dfe::Assinador &assinador);

    // The letter's items of a CT-e, highest sequence first; a new item (next sequence).
    std::vector<TItemCarta> ItensCarta(int codigo);
    int NovoItemCarta(int codigo, const QString &grupo, const QString &campo, const QString &valor);
    void AlterarItemCarta(int item, const QString &grupo, const QString &campo, const QString &valor);
    // "Enviar" of the letter: every item, the largest sequence as the event's; printed afterwards.
    bool EnviarCarta(int codigo, dfe::ClienteSefaz &cliente, const dfe::Assinador &assinador);

    // The voiding panel's presets.
    struct TFaixa {
        QString Ano, Modelo, Serie, Inicial, Final, Justificativa;
    };
    TFaixa PresetsInutilizacao();
    // "Enviar" of the voiding: the justification trimmed of at least 15 characters; then the
    // company's model-57 rows of the series in the range (not T, C or D) become "I", and a number
    // with no row of the series gets a voided-number row.
    bool Inutilizar(const TFaixa &faixa, dfe::ClienteSefaz &cliente, const dfe::Assinador &assinador);
    void GravaInutilizacao(int serie, int inicial, int final);

    // F6: "D" without a key back to "A"; else the stored key queried, "T" when authorised.
    bool Recuperar(int codigo, dfe::ClienteSefaz &cliente);

    // The last event or voiding XML written to the folder (the printed event reads it).
    QString UltimoArquivo;
    QByteArray UltimoEvento;

private:
    QString cnpjEmpresa();
    void guardar(const QString &pasta, const QString &nome, const QByteArray &xml);
    TDados &d_;
    TdmCTe &dm_;
};

// The voiding request of model `modelo` from the panel's range, for the road CT-e and the CT-e OS:
// false with the warning when the trimmed justification has fewer than 15 characters; throws when
// year, series or numbers are not numbers. Configures the data module for the model first and
// reads the company's CNPJ through `cnpj`.
bool MontaInutilizacaoCTe(TDados &dados, TdmCTe &dm, const TEventosCTe::TFaixa &faixa, int modelo,
                          const std::function<QString()> &cnpj, dfe::InutilizacaoCTe &i);
// Sends it; throws "Inutilização não realizada." with the status when no processed XML comes back.
dfe::RespostaSefaz EnviaInutilizacaoCTe(dfe::ClienteSefaz &cliente, const dfe::InutilizacaoCTe &i, const dfe::Assinador &assinador,
                                        QByteArray *assinado);

// The printed event (one page, Relatorio/EventoCTe.xml) of a procEventoCTe.
relatorio::TRelatorio RelatorioEvento(const QByteArray &procEvento, const QString &pastaRelatorios);
// The list report (Relatorio/ListadeCTE.xml): "frxDBDataset1" the listed rows with the state
// label, "frxDBEmpresa" the company row.
relatorio::TRelatorio RelatorioListaCTe(db::Connection &c, const TFiltroListaCTe &f, const QString &pastaRelatorios);

} // namespace cte
