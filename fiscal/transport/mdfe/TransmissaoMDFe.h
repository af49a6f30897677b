#pragma once
// The transmission of a manifest in state A, as the editor runs it after its questions: the
// already-authorised test, the build from the rows, the key and XML written back before sending,
// the synchronous send and the answer stored; and the DAMDFE's PDF of a stored manifest.

#include "DmMDFe.h"

class TDados;

// The open-plate test: another manifest of the company with the plate in state T.
bool PlacaComMDFeEmAberto(db::Connection &c, const QString &placa, int empresa, int codigo);
QString PerguntaPlacaEmAberto(const QString &placa);
// The payment test: TAC, ETC and CTC manifests without a payment row.
bool ExigePagamentoMDFe(db::Connection &c, const QString &tipo, int codigo);
QString PerguntaPagamento(const QString &tipo);

struct TResultadoTransmissaoMDFe {
    enum class Desfecho { Autorizado, JaTransmitido, Recusado, SemResposta };
    Desfecho desfecho = Desfecho::Recusado;
    int cStat = 0;
    QString xMotivo;
    QString chave, protocolo;
    QByteArray enviado;       // the signed manifest sent
    QByteArray processado;    // mdfeProc when authorised
    // The text the editor shows: "MDFe já transmitido!", " MDFe transmitido com sucesso!",
    // "Status:\n686-..." for a refusal, the no-answer text.
    QString Mensagem() const;
};

class TTransmissaoMDFe {
public:
    TTransmissaoMDFe(TDmMDFe &dm, TDados &dados);
    // Steps 4 to 8 of the editor's transmission for MDFE_MASTER.CODIGO. The build's refusals raise
    // dfe::mdfe::ErroMontagem (nothing written); communication failures other than a time-out raise
    // dfe::ErroComunicacao with the key and XML already written.
    TResultadoTransmissaoMDFe Transmitir(int codigo);
    // The stored key queried at the authority.
    dfe::mdfe::RespostaMDFe Consultar(int codigo);
    // The DAMDFE of the stored XML as key + "-mdfe.PDF" in MDFE_PATH_PDF (beside the program when
    // blank); its path.
    QString GravarPdf(int codigo, const QString &pastaRelatorios);

private:
    TDmMDFe &dm_;
    TDados &d_;
};
