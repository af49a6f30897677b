#pragma once
// What the NF-e list does to a note after the editor: deletes an open note or cancels an
// authorised one at the authority (its sale columns, stock and receivables in one transaction
// with the situation), the correction letter, voiding a range of numbers and recovering a note
// left in duplicity. Every call to the authority goes through the fiscal data module; every
// question and message through the dialog service.

#include "fiscal/nfe/lista/ListaNFe.h"

#include <QString>
#include <functional>
#include <vector>

class TDados;
class TdmNFe;
class TDMEstoque;
struct TRetornoEventoNFe;
namespace db { class Transaction; }

namespace nfe {

struct TFaixaInutilizacaoNFe {
    QString Ano, Modelo, Serie, Inicial, Final, Justificativa;
};

struct TCartaNFe {
    int Codigo = 0;
    int Sequencia = 0;
    QDate Data;
    QString Correcao;
    int CStat = 0;         // 0: no answer stored
    QString Protocolo;
    // "REGISTRADA", "RECUSADA (cStat)" or "SEM RESPOSTA"
    QString Estado() const;
};

enum class TResultadoEvento { Nada, Excluida, Inutilizada, Cancelada, Recusada, Falhou };

class TEventosNFe {
public:
    TEventosNFe(TDados &dados, TdmNFe &dm, TDMEstoque &estoque);

    // Pause between the consults that confirm a cancellation (tests shorten it).
    int PausaConsultaMs = 1500;
    std::function<void(int ms)> Esperar;

    // F4: deletes an open note ('1') or cancels an authorised one ('2'). A receivable of the note
    // no longer open refuses both before any question.
    TResultadoEvento CancelarOuExcluir(const TLinhaNFe &nota);
    // Stock the cancelled note moved, given back in the cancellation's transaction (items that
    // came from a sale, and notes made from a sale, move nothing).
    void DevolveEstoqueCancelada(const TLinhaNFe &nota, db::Transaction &tx);

    // Correction letters: the next sequence, sending one (stored before it is sent; the row keeps
    // the authority's answer), and the letters of a note newest first.
    int ProximaSequenciaCarta(int nota);
    bool EnviarCartaCorrecao(const TLinhaNFe &nota, const QString &texto);
    std::vector<TCartaNFe> CartasDaNota(int nota);

    // Voiding: the panel's presets (the selected note's number when there is one) and sending.
    TFaixaInutilizacaoNFe PresetsInutilizacao(const TLinhaNFe *nota);
    bool Inutilizar(const TFaixaInutilizacaoNFe &faixa);
    // Marks the range voided: each number's row of the company, model and series becomes '5', a
    // number without a row gets a placeholder row; one transaction.
    void GravaInutilizacao(const QString &modelo, const QString &serie, int inicial, int final);

    // F6: asks the authority for a note left in duplicity; authorised, it is stored as '2'.
    bool Recuperar(const TLinhaNFe &nota);

private:
    TResultadoEvento excluirAberta(const TLinhaNFe &nota);
    TResultadoEvento cancelar(const TLinhaNFe &nota);
    bool cancelamentoConfirmado(const QString &xml, int cStatEvento);
    void gravarCancelamento(const TLinhaNFe &nota, const TRetornoEventoNFe &r, const QString &justificativa);
    QString cnpjEmpresa();
    // Without the company's fiscal settings: "Configure os parâmetros para emissão da NF-e!".
    bool parametrosConfigurados();

    TDados &d_;
    TdmNFe &dm_;
    TDMEstoque &estoque_;
};

} // namespace nfe
