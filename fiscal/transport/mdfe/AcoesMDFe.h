#pragma once
// The MDF-e list's actions on one manifest, without a screen: cancelling (an open row whose key
// the authority may already hold is asked about first), recovering the state from the
// authority, the DAMDFE's PDF and XML files, sending the PDF by WhatsApp, the period report and
// the five events after transmission with their chains of small dialogs. Every question goes
// through TDialogo; every call to the authority through the MDF-e data module.

#include "ListaMDFe.h"

#include "platform/reports/Relatorio.h"

#include <QDateTime>
#include <functional>
#include <optional>

class TDados;
class TDmMDFe;
namespace dfe::mdfe { struct RespostaMDFe; }

class TAcoesMDFe {
public:
    TAcoesMDFe(TDados &dados, TDmMDFe &dm);

    // The user's EDITAR right for the list (the events need it, from the menu or by key).
    bool Editar = false;
    std::function<QDateTime()> Agora = [] { return QDateTime::currentDateTime(); };
    // The report templates' folder (Relatorio beside the program when empty).
    QString PastaRelatorios;

    // Whether an event reached the authority and was registered there (135, 136).
    static bool EventoAceito(const dfe::mdfe::RespostaMDFe &r);

    // Cancel: true when the list is to be recomposed.
    bool Cancelar(int codigo);

    enum class TRecuperacao { Autorizado, Cancelado, Encerrado, SemMudanca };
    // Queries the authority by the row's key (or its XML's) and repairs the row; a failure of
    // the query itself raises and changes nothing.
    TRecuperacao Recuperar(int codigo);

    // The DAMDFE of a T row: its PDF (key + "-mdfe.PDF") and XML files written; the report, for
    // the screen to show. Nothing (nullopt) for another state.
    std::optional<relatorio::TRelatorio> Imprimir(int codigo, QString *pdf = nullptr);
    // The PDF (written when missing) sent through the messaging program; false when the row has
    // no XML.
    bool EnviarWhatsApp(int codigo);

    // The period report of the T, E, C and D manifests; nullopt after the empty-period warning.
    std::optional<relatorio::TRelatorio> Relatorio(const QDate &de, const QDate &ate, const std::vector<TLinhaMDFe> &lista);

    // The events (each returns whether the list is to be recomposed).
    bool IncluirCondutor(int codigo);
    bool IncluirDFe(int codigo);
    bool CancelarEncerramento(int codigo);
    bool PagtoOperacao(int codigo);
    bool AlteracaoPagto(int codigo);

    // The events menu's items for a row in that state (empty: no row): the texts and whether each
    // is enabled, separators as empty texts.
    struct TItemEvento {
        QString Texto;
        bool Ligado = false;
        int Evento = 0;   // 110113 ... 110117; 0 for a separator
    };
    static std::vector<TItemEvento> ItensMenuEventos(const QString &situacao);

private:
    struct TConsulta {
        int cStat = 0;
        QString xMotivo, nova;
    };
    TConsulta ConsultarEAplicar(const TLinhaMDFe &l);
    void InformarCorrecao(const QString &nova);
    bool CancelarTransmitido(const TLinhaMDFe &l);
    bool Pagamento(int codigo, bool alteracao);
    QString PastaModelos() const;
    QString PastaXml() const;

    TDados &d_;
    TDmMDFe &dm_;
};
