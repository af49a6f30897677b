#pragma once
// The consumer receipt (NFC-e) of a sale as the closing form issues it, without a screen: the
// receipt rows copied from the sale (number, kits, substitutes, taxes, totals), the document built
// from them, its sending with every answer of the authority turned into a definite state of the
// receipt and of the sale, the authorised finish (XML, trail, fiscal stock, drawer, receipt) and
// the offline issue in contingency. Messages go through TDialogo; printing and sending through
// hooks that default to the terminal's receipt printer and the message queue.

#include "core/data/Dados.h"
#include "core/reports/MensagemZap.h"
#include "dfe/DanfeNFCe.h"
#include "dfe/Documento.h"
#include "dfe/GeradorNFe.h"
#include "fiscal/nfce/TransmissorNFCe.h"
#include "platform/db/Decimal.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

namespace fechamento {

using db::Decimal;

// The terminal row of this computer, as the receipt steps read it.
struct TTerminalVenda {
    bool Achou = false;
    QString Nome, Serie, NumeracaoInicial, UsarNumeroInicial, Imprime, TipoImpressora, UsaGaveta, Flag;
    QString ExibeF3, ExibeF4, ExibeF5, ExibeF6, ExibeF7, UsaTef, UsaPos;
    int NVias = 1;
    int Colunas = 48;
};
TTerminalVenda LerTerminal(TDados &dados);

// "Problema com conexão de Internet": the reason written in an offline receipt.
QString JustificativaContingencia();
// The tax reform is in force: from 2026-04-01 in production, at once in homologation; only while
// the company's switch is on.
bool ReformaAtiva(bool ativarReforma, int ambiente, const QDate &hoje);

// What ended the sending of a receipt.
enum class TDesfechoNFCe {
    Nenhum, Autorizada, Cancelada, Denegada, Duplicidade, Inutilizada, Rejeitada, Contingencia, RecusaLocal,
    ChaveGravada, AutorizadaSemGravar,
    RecusaTls   // the authority's connection refused for TLS: nothing sent, the sale stays open
};

class TNFCeVenda {
public:
    TNFCeVenda(TDados &dados, int venda, nfce::TComponenteNFCe &componente);

    int Venda() const { return FVenda; }
    int Master() const { return FMaster; }
    const dfe::Documento &Documento() const { return FDoc; }
    const std::optional<dfe::NFeGerada> &Gerada() const { return FGerada; }

    // The form's state the steps read and write.
    QString TipoEmissao = QStringLiteral("ON");
    TDestinoDocumento Destino = ddImprimir;
    bool ConfirmadaPelaConsulta = false;
    TDesfechoNFCe Desfecho = TDesfechoNFCe::Nenhum;
    int TempoLimiteEnvioMs = 0;     // > 0 caps the wait for the send's answer
    bool VendaFinalizada = false;   // the sale is 'F' after the step (the form closes as finished)
    QString UltimaMensagem;         // the last text shown to the operator
    std::function<QDateTime()> Relogio = [] { return QDateTime::currentDateTime(); };

    // Outside work the closing form gives the steps. Defaults: the progress does nothing; the
    // receipt goes to the terminal's receipt printer; the drawer opens through it; the receipt's
    // PDF is written in the company's PDF folder; WhatsApp queues the message.
    std::function<void(const QString &texto, int percentual)> Progresso;
    std::function<void(const dfe::DadosDanfe &danfe)> ImprimirDanfe;
    std::function<void()> AbrirGaveta;
    std::function<QString()> GerarPdfNFCe;
    std::function<void(const QString &anexo, const QString &palavra)> EnviarPorWhatsApp;
    // The financial-conciliation event of the sale's card payments, sent after an authorisation
    // when the state requires it. Not installed: nothing is sent.
    static std::function<void(TDados &, int venda)> OnEnviarECONF;
    // The card-payment link of the closing (the card rows' acquirer data). Not installed: nothing.
    static std::function<void(TDados &, int venda)> OnVincularPagamentosCE;

    // Copies the sale into NFCE_MASTER and NFCE_DETALHE; answers the receipt's code. Raises on
    // the first failure; what was committed before stays.
    int ImportarPedido();
    // The receipt's number as stored.
    QString NumeroDaNota() const;
    // Builds the document with that number (not signed). Raises "Erro:" + message.
    void GerarNFCe(const QString &numero);
    static Decimal BarrarValorNegativo(const QString &rotulo, const Decimal &valor, int venda);
    // Signs and checks the built document, stores its key and XML, sends it and records the
    // outcome. Raises only when there is no document.
    void EnviarGravarNFCe();
    void ConcluirNFCeAutorizada();
    // 'C' issues offline from the start; 'T' finishes a receipt whose send found no connection.
    // True when the sale was finished.
    bool EmitirEmContingencia(QChar modo);
    bool ValidarNFCeAntesDoEnvio();
    bool ConsultarChaveAposFalha();
    // A receipt row that already carries a key: query it. Authorised: finished as authorised.
    // Unknown to the authority (217): the stored XML is sent again unchanged. Anything else stops
    // with a message. True when the sale was finished.
    bool ResolverChaveGravada();
    // "falha de conexão" by the transport error, never by the words of a message.
    static bool EhFalhaDeConexao(const std::exception &e);
    static bool EhRecusaTls(const std::exception &e);
    // The operator's text of a refusal that issues nothing and keeps the sale open.
    static QString TextoVendaContinuaAberta(const QString &motivo);
    QString MontarRetornoSefaz(const QString &texto) const;

private:
    struct Resposta {
        int cStat = 0;
        QString xMotivo;
        QString protocolo;
        QByteArray processado;
    };
    void porProgresso(const QString &t, int p);
    void registrarDesfecho(QChar situacao, const QString &evento, bool erro, const QString &referencia,
                           const QString &texto, bool gravarChave);
    void fecharVendaSemDocumentoFiscal();
    void registrarTentativa(const QString &mensagemErro, bool conexao, int cStat, const QString &xMotivo,
                            const QString &chaveOnline);
    void gravarContingencia(const QString &chaveOnline);
    void finalizarVenda(const QString &flag);
    void imprimirOuEnviar(const QString &palavra);
    dfe::DadosDanfe danfe() const;
    void assinar();
    void lerCabecalho();
    // The company's fiscal settings this conclusion uses, read once for all its steps.
    struct Parametros {
        bool achou = false;
        QString tipoAplicativo;
        int ambiente = 1;
        int clientePadrao = 0;
    };
    const Parametros &parametros();

    TDados &FDados;
    int FVenda;
    nfce::TComponenteNFCe &FComp;
    int FMaster = 0;
    int FEmpresa = 0;
    dfe::Documento FDoc;
    bool FTemDoc = false;
    std::optional<dfe::NFeGerada> FGerada;
    Resposta FEnvio, FConsulta;
    TTerminalVenda FTerminal;
    std::optional<Parametros> FParametros;
};

} // namespace fechamento
