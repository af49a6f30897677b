#pragma once
// The business layer of service orders: numbering, the event log, the fiscal snapshot of an
// item, deleting, the status catalogue and its transitions, the stock effect of the items,
// payments and instalments, technicians' commission and agenda, copies, recurring contracts,
// checklists, custom fields and message texts.
//
// Every operation is class-level and keeps no state: it reads and writes through the data
// module of the calling thread (TOSController::TUsarDados; the program's Dados otherwise).
// Business operations run on the connection's shared transaction (start, commit, rollback);
// the order number and the order delete use private transactions of their own. Refusals come
// back as values (a Boolean with oMsg, or a result record); database failures inside them are
// rolled back and reported in words.
//
// Codes of new rows come from each table's generator (TDados::ProximoCodigoGerador).

#include "platform/db/Decimal.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QTime>

class TDados;

namespace os {

using db::Decimal;

struct TResultadoTransicaoOS {
    bool Sucesso = false;
    bool FaltouSupervisor = false;
    QString Mensagem;
    // Failure of posting or withdrawing the technicians' commission after a committed move
    // (the move stays); empty when it went through.
    QString AvisoComissao;
};

struct TResultadoFaturamentoOS {
    bool Sucesso = false;
    QString Mensagem;
    int CodigoNFe = 0;
    int NumeroNFe = 0;
    QString SerieNFe;
    int ItensFaturados = 0;
    QString AvisoNaoFaturaveis; // "- description\r\n" per part or material left out
    bool TemServicos = false;
};

// The billing of an order's services as service invoices (one per LC 116 code).
struct TResultadoNFSeOS {
    bool Sucesso = false;   // no group failed and at least one was issued or is pending
    QString Mensagem;       // the summary, one line per group, or the refusal
    int Emitidas = 0;       // authorised, recovered, or validated in the test environment
    int ComErro = 0;        // refused or failed
    int Pendentes = 0;      // received without a note number yet
};

class TOSController {
public:
    // While alive, the operations of this thread use `dados` (tests, tools, a second station).
    class TUsarDados {
    public:
        explicit TUsarDados(TDados &dados);
        ~TUsarDados();
        TUsarDados(const TUsarDados &) = delete;
        TUsarDados &operator=(const TUsarDados &) = delete;
    private:
        TDados *anterior_;
    };

    // --- records and numbering ---
    static int ProximoNumeroOS();
    static void GravarEvento(int aOS, const QString &aTipo, const QString &aDescricao, const QString &aStatusDe = QString(),
                             const QString &aStatusPara = QString());
    static void SnapshotFiscalItem(int aItem);
    static int TipoOSPadraoDaEmpresa();
    static bool ExcluirOS(int aOS, QString &aMsg);
    static bool ExcluirOSSeVazia(int aOS);

    // --- statuses and transitions ---
    static void SemearStatusPadrao(int aTipo);
    static QString EspelhoInicialDoTipo(int aTipo);
    static TResultadoTransicaoOS MudarStatusPorEspelho(int aOS, const QString &aEspelhoDestino, bool aSupervisorAutorizado);

    // --- stock ---
    // In the connection's shared transaction; raises on failure. "B" writes off, anything else gives back.
    static void MovimentarEstoqueOS(int aOS, const QString &aEfeito);
    static bool ItemComEstoqueBaixado(int aItem);
    static bool PodeExcluirItemOS(int aOS, int aItem, QString &oMsg);
    static bool PodeReduzirItemOS(int aOS, int aItem, const Decimal &aNovoTotalItem, QString &oMsg);

    // --- money ---
    static Decimal TotalRecebidoOS(int aOS);
    static Decimal TotalParceladoOS(int aOS);
    static Decimal SaldoPendenteOS(int aOS);
    static bool ReceberOS(int aOS, const Decimal &aValor, int aFormaPagamento, const QString &aObs, int aClienteCredito,
                          QString &oMsg);
    // The checks of ReceberOS alone (amount against the balance, letter, company, open till,
    // customer credit): the refusal it would give, or true; changes nothing.
    static bool PodeReceberOS(int aOS, const Decimal &aValor, int aClienteCredito, QString &oMsg);
    static bool GerarParcelasOS(int aOS, int aParcelas, const QDate &aPrimeiroVenc, int aIntervaloDias, QString &oMsg);
    // The batch and shift row a reversal of a cash row of batch aLoteOrigem goes to.
    static void LoteDestinoEstorno(int aLoteOrigem, int &oLote, int &oContaCaixa);
    static bool EstornarRecebimentosOS(int aOS, QString &oMsg);
    static bool EstornarPagamentoOS(int aPagamento, QString &oMsg);

    // --- commission and agenda ---
    static bool ComissaoPagaDaOS(int aOS);
    static bool LancarComissaoOS(int aOS, QString &oMsg);
    static bool EstornarComissaoAbertaOS(int aOS);
    static bool ConflitoAgenda(int aOS, int aTecnico, const QDate &aData, const QTime &aHora, QString &oMsg);

    // --- copies, contracts, checklists, custom fields, messages ---
    static int ClonarOS(int aModelo, const QString &aDescricaoEvento, QString &oMsg);
    static bool GerarOSRecorrentes(int &oGeradas, QString &oMsg);
    static int CarregarChecklistNaOS(int aOS);
    static void SalvarValorEAV(int aOS, int aCampo, const QString &aTipoDado, const QString &aValorTexto);
    // The stored value of a custom field as typed (a sealed password revealed); empty without a row.
    static QString ValorEAV(int aOS, int aCampo);
    static QString MontarMensagemOS(int aOS, const QString &aEvento);
    static QString TelefoneClienteOS(int aOS);

    // --- billing the parts as an NF-e draft (services/orders/OSFaturamento.cpp) ---
    static void FlagsFaturamentoTipo(int aOS, bool &oNFe, bool &oNFSe);
    static bool OSTemItensNFe(int aOS);
    static TResultadoFaturamentoOS FaturarPecasOS(int aOS);
    static QString SituacaoNFeDaOS(int aOS, int &oNFe, int &oNumero);
    static void LiberarNFeDaOS(int aOS, const QString &aDescSituacao);
    static bool FaturamentoPendente(int aOS);
    static bool FaturamentoCompleto(int aOS);

    // Amounts in messages: "#,##0.00" with the Brazilian marks.
    static QString FormatarValor(const Decimal &v);

    // Tests: the random wait between two attempts of the order number (ms).
    static int EsperaMinimaNumero;
    static int EsperaVariavelNumero;
    // How long the order number waits for a counter row held by another station (s).
    static int EsperaTravaNumeroSegundos;

    // The checks of MudarStatusPorEspelho alone (order, statuses, transition, supervisor,
    // required fields, paid commission): the refusal it would give, or success; changes nothing.
    static TResultadoTransicaoOS PodeMudarStatusPorEspelho(int aOS, const QString &aEspelhoDestino, bool aSupervisorAutorizado);
    // --- billing the services as NFS-e (services/orders/OSNFSe.cpp, library varejo_os_nfse) ---
    static TResultadoNFSeOS FaturarServicosOS(int aOS);
    static int ServicosPendentesNFSe(int aOS);
    static bool TributoAproximadoServico(const QString &aNbs, const QString &aLC116, Decimal &oFed, Decimal &oEst, Decimal &oMun);
    // The newest refused ("4") row of the order in the series that holds one of the items, whose
    // RPS no other row uses (for the national standard: not one that already made a note);
    // true with its code and RPS when that RPS is 1 or more.
    static bool TentativaRecusadaDoGrupo(int aOS, const QString &aSerie, const QList<int> &aItens, bool aNacional, int &oCodigo,
                                         int &oRps);

private:
    static int clonar(int aModelo, const QString &aDescricaoEvento, QString &oMsg, bool aJunto);
};

// The data module the operations of this thread use.
TDados &DadosOS();

} // namespace os
