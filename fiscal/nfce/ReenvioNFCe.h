#pragma once
// Manual retransmission of a sale's consumer receipt from the NFC-e screen: the document is rebuilt
// from the database exactly as the closing form built it (same key, emission time and contingency
// data), checked, sent, and its outcome recorded in the receipt's row. Dialogs go through TDialogo;
// the silent mode suppresses them. Also the screen's support routines: key recognition, answer
// display, local check, item rewrite from the product register and the attempt record.

#include "ServiceNFCe.h"

#include "dfe/Documento.h"
#include "platform/db/Decimal.h"

#include <QDateTime>
#include <functional>

class TDados;

namespace nfce {

// The receipt row as the screen's list holds it.
struct TLinhaListaNFCe {
    int Codigo = 0;
    int FkVenda = 0;
    QString Situacao;
    db::Decimal Total;
};

class TReenvioNFCe {
public:
    TReenvioNFCe(TDados &dados, TServiceNFCe &servico);

    bool Silencioso = false;          // no dialogs (the silent retransmission)
    bool Todos = false;               // every row of the list is being sent
    QString Versao;                   // of the program, for verProc; empty: the running program's
    QString TipoEmissao;              // "ON" or "OFF" of the last build
    QString UltimaExcecaoMsg;
    bool ConfirmadaPelaConsulta = false;
    int UltimoCStat = 0;
    QString UltimoXMotivo;
    std::function<void()> RecarregarLista;   // the screen reloads its list
    std::function<QDateTime()> Relogio = [] { return QDateTime::currentDateTime(); };

    // Builds the receipt's document (not signed, not sent); throws std::runtime_error "Erro:..."
    dfe::Documento GerarNFCeDaVenda(const TLinhaListaNFCe &linha);
    // Rebuilds, checks, sends and records; true when authorised.
    bool RetransmitirNFCe(const TLinhaListaNFCe &linha);
    // The row by code, without dialogs.
    bool RetransmitirSilencioso(int fkNfceMaster);
    // The row selected on the screen (LinhaAtual); false with none. The list is reloaded after.
    bool RetransmitirVendaAtual();
    std::function<TLinhaListaNFCe()> LinhaAtual;

    static bool ChaveNFCeValida(const QString &chave);
    static QString ProcurarChaveNoTexto(const QString &texto);
    void MostrarRetornoSefaz(int cStat, const QString &xMotivo, const QString &falha);
    bool ValidarNotaAntesDeEnviar(const dfe::Documento &doc, int fkNfceMaster);
    // Rewrites the items and totals of an unsent receipt from the product register, in one transaction.
    void RecalcularItensPeloCadastro(int fkNfceMaster);
    void RegistrarTentativaManual(int fkNfceMaster, int fkVenda, const QString &chave, int cStat, const QString &xMotivo);
    // Rewrites the receipt's row and items from an XML (NFe or nfeProc), all in one transaction.
    void ReimportarXMLNaNota(int fkNfceMaster, const QString &xml);

private:
    void GravarDatasEArquivo(int fkNfceMaster, const dfe::Documento &doc, const TResultadoTransmissaoNFCe &r);
    void Avisar(const QString &titulo, const QString &texto);
    bool RecusarSilencioso(int fkNfceMaster, int fkVenda, const QString &motivo);
    TDados &dados_;
    TServiceNFCe &servico_;
};

} // namespace nfce
