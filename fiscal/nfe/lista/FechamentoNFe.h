#pragma once
// The NF-e list's month close for the accountant: for the filter's period, the XML of every
// authorised ('2') and cancelled ('3') note of the company written into its month folder, their
// DANFE PDFs in VENDAS_PARAMETROS.PATHPDF, the PDF list of the period's notes by situation
// (template Relatorio/RelNFE.xml) and the zip of the XML files and the list. Nothing is locked or
// changed in the notes. No widgets: the list's month-close card calls it.
//
// Files, under VENDAS_PARAMETROS.PATHENVIADA_NFE ("/" as separator), <CNPJ> the company's CNPJ
// digits and <yyyymm> the first date's month:
//   <PathNFe>/<CNPJ>/<yyyymm>/<key>-nfe.xml          the nfeProc; for a cancelled note its procEventoNFe
//   <PathNFe>/<CNPJ>/<yyyymm>/Lista NF-e Ref.<yyyymm>.pdf
//   <PathNFe>/<CNPJ>/<yyyymm>.zip                    the listed files that exist, deflated

#include "platform/db/Database.h"
#include "platform/db/Decimal.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>

class TDados;

namespace nfe {

struct TArquivosFechamentoNFe {
    QString PastaMes;   // <PathNFe>/<CNPJ>/<yyyymm>/
    QString Zip;        // <PathNFe>/<CNPJ>/<yyyymm>.zip
    QString PdfLista;   // <PastaMes>Lista NF-e Ref.<yyyymm>.pdf
};
TArquivosFechamentoNFe ArquivosDoFechamentoNFe(const QString &pathNFe, const QString &cnpj, const QDate &de);

// Both dates in one month of one year.
bool PeriodoDoFechamentoNFe(const QDate &de, const QDate &ate);
// A note of the company in the period open ('1'), in duplicity ('4') or in contingency ('7').
bool TemNotasQueBarramFechamento(db::Connection &c, int empresa, const QDate &de, const QDate &ate);

// The close refused before anything is written: the warning's title and text.
class ERecusaFechamentoNFe : public std::runtime_error {
public:
    ERecusaFechamentoNFe(const QString &titulo, const QString &texto)
        : std::runtime_error(texto.toStdString()), Titulo(titulo), Texto(texto) {}
    QString Titulo, Texto;
};

// A note the close packs.
struct TNotaFechamentoNFe {
    int Numero = 0;
    QDate Emissao;
    QString Chave, Situacao, Serie, Xml, XmlCancelamento;
    db::Decimal TribFed, TribEst, TribMun;
};

struct TResultadoFechamentoNFe {
    QStringList Arquivos;       // the files packed, in order
    int Notas = 0;              // notes '2' and '3' of the period
    int Xml = 0;                // XML files packed
    bool PdfLista = false;      // the list PDF was written and packed
    QString ErroPdfLista;       // why it was not
    bool Compactado = false;    // the zip was written
    QString ErroZip;            // why it was not (no zip is left behind then)
    int DanfeFalhas = 0;
    QString DanfeErro;          // the first DANFE failure
};

class TFechamentoMesNFe {
public:
    explicit TFechamentoMesNFe(TDados &dados);

    int Empresa = 0;
    QDate De, Ate;
    QString PathNFe;            // VENDAS_PARAMETROS.PATHENVIADA_NFE
    QString PathPdf;            // VENDAS_PARAMETROS.PATHPDF: the DANFE PDFs
    QString Cnpj;
    QString PastaRelatorios;    // the report templates (empty: Relatorio beside the program)
    // Progress of the notes (done, total); the card advances its bar.
    std::function<void(int, int)> Progresso;

    // Company, folders of the active company.
    void LerConfiguracao();
    TArquivosFechamentoNFe Arquivos() const { return ArquivosDoFechamentoNFe(PathNFe, Cnpj, De); }

    // The refusals of the period and of the notes (ERecusaFechamentoNFe).
    void Conferir();
    // Checks, writes and packs. Raises ERecusaFechamentoNFe on a refusal, and std::runtime_error
    // when a note's XML cannot be read or written (that stops the close); a DANFE that cannot be
    // written, the list PDF and the zip are reported in the result.
    TResultadoFechamentoNFe Gerar();

    // One note: its DANFE PDF (a failure counted in FDanfeFalhas, the first text kept), then its
    // XML file in the month folder; the file's path. Safe to run for several notes at once.
    QString GeraArquivosDaNota(const TNotaFechamentoNFe &n);
    // The list of the period's notes '2', '3', '5' and '6' by situation, emission and number, as
    // PDF in the month folder; the path once the file is written and closed. Raises on failure.
    QString GeraRelatorioPdf();
    // Packs the files into the month's zip, replacing an older one; on failure no zip is left
    // and the reason is in `erro`.
    bool GeraZip(const QStringList &arquivos, QString &erro);

    int FDanfeFalhas = 0;
    QString FDanfeErro;

private:
    TDados &d_;
};

// "XML E DANFE NF-e REF." + yyyymm of the second date.
QString AssuntoEmailContadorNFe(const QDate &ate);
// "SEGUE EM ANEXO XML REF. " + ddmmyyyy + " A " + ddmmyyyy.
QString MensagemEmailContadorNFe(const QDate &de, const QDate &ate);
// "Segue em anexo o arquivo com os XML das notas fiscais emitidas no período " + mm/yyyy + ".".
QString MensagemWhatsContadorNFe(const QDate &de);

} // namespace nfe
