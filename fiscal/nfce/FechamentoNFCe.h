#pragma once
// The NFC-e screen's outputs for the period: the divergent receipts (listed, repaired only on
// request), the list report, the month close for the accountant (PDF and XML of every T and C
// receipt, the list PDF, the zip, the mail) and the technical details of one receipt.

#include "ImportaXMLNFCe.h"
#include "ListaNFCe.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "platform/dfe/DanfeNFCe.h"

class TDados;
class TTabelaMemoria;

namespace nfce {

// A receipt whose stored total disagrees with its items.
struct TNotaDivergente {
    int Codigo = 0;
    int Numero = 0;
    db::Decimal Total, SomaItens;
};

// Receipts of the period and company, not I, whose TOTAL differs from their items' TOTAL.
std::vector<TNotaDivergente> NotasDivergentes(db::Connection &c, int empresa, const QDate &de, const QDate &ate);
// The active company's T receipts of the period whose TOTAL differs from their items' TOTAL + OUTROS:
// the numbers that block the month close.
std::vector<int> NotasComTotalDivergente(db::Connection &c, int empresa, const QDate &de, const QDate &ate);
// "Recupere as NFC-e:\r\n" and each number preceded by a line break.
QString TextoNotasDivergentes(const std::vector<int> &numeros);

// The report datasets in a mode: "RELATORIO" (the selected situation) or "EMAIL" (T, I and C).
enum class TDadosRelatorio { PorDia, NotaANota, PorTributacao };
std::unique_ptr<TTabelaMemoria> AbrirRelatorio(db::Connection &c, TDadosRelatorio qual, const QString &modo, QChar situacao,
                                               int empresa, const QDate &de, const QDate &ate);
// The HTML page of the list ("Lista de NFC-e"); the number of rows in `linhas`.
QString MontarRelatorioLista(db::Connection &c, QChar situacao, int empresa, const QDate &de, const QDate &ate, int &linhas,
                             QString *arquivo = nullptr);

// A period inside one calendar month.
bool PeriodoDeUmMes(const QDate &de, const QDate &ate);
// D, G or O receipts of the company with emission in the period.
bool TemNotasPendentesNoPeriodo(db::Connection &c, int empresa, const QDate &de, const QDate &ate);

struct TArquivosFechamento {
    QString PastaXml;          // <XML folder>/<CNPJ digits>/<yyyymm>/ : the month's XML files and the list PDF
    QString Zip;               // <XML folder>/<CNPJ digits>/<yyyymm>.zip
    QString PdfLista;          // <PastaXml>/Lista NFC-e <yyyymm>.pdf
    QString Assunto;           // "XML E DANFE NFC-e REF. <yyyymm>"
};
// Every name of the month close comes from the period's month.
TArquivosFechamento ArquivosDoFechamento(const QString &pastaXml, const QString &cnpj, const QDate &de);

// The month close's notes are independent: `gerar(i)` for each i below `quantas`, on the cores the
// machine gives this program (at most 4), while the calling thread reports `progresso(done,
// total)` every 50 ms. The first failure stops the rest and is thrown again, with its text, once
// every worker has ended.
void GerarEmParalelo(std::size_t quantas, const std::function<void(std::size_t)> &gerar,
                     const std::function<void(int, int)> &progresso, int total);

class TFechamentoMesNFCe {
public:
    TFechamentoMesNFCe(TDados &dados);

    int Empresa = 0;
    QDate De, Ate;
    QString PastaXml;          // the fiscal settings' XML folder
    QString PastaPdf;          // VENDAS_PARAMETROS.PATHPDF
    QString Cnpj;
    // Progress of the receipts (done, total); the screen advances its bar.
    std::function<void(int, int)> Progresso;
    // Another producer of the list PDF (unset: the report template "ListadeNFCe").
    std::function<void(const QString &pdf)> OnGerarPdfDaListaTemplate;
    // The folder of the report templates (empty: Relatorio beside the program). Without the
    // template "ListadeNFCe.xml" the list is printed from the HTML list report.
    QString PastaModelos;

    // Reads company, folders and period defaults of the active company.
    void LerConfiguracao();
    TArquivosFechamento Arquivos() const { return ArquivosDoFechamento(PastaXml, Cnpj, De); }

    // Checks and produces everything; throws std::runtime_error with the screen's message when it
    // refuses ("Período Inválido", the pending receipts) or when a T or C receipt has no XML.
    // Returns the files put in the zip. Imported files of the month still waiting for the
    // authority's confirmation are no receipts: they stay out and are listed apart, in
    // AguardandoConfirmacao.
    QStringList Gerar();
    std::vector<TImportacaoPendente> AguardandoConfirmacao;
    void GerarPdfEXmlDaNota(int numero, const QString &situacao, const QString &xml, const QString &xmlCancelamento,
                            const db::Decimal &fed, const db::Decimal &est, const db::Decimal &mun, const db::Decimal &imp);
    void GerarPdfDaLista();
    // Entries of the folder whose name ends in "xml" (subfolders only when asked).
    static QStringList ListarXmlDaPasta(const QString &pasta, bool recursivo = false);
    // Creates (overwriting) the zip with each file under its plain name, deflated.
    static void CompactarArquivos(const QString &zip, const QStringList &arquivos);
    // The zip and the list PDF to the accountant through the company's SMTP settings.
    void EnviarEmailContador(const QString &email);

private:
    TDados &d_;
};

// The receipt's DANFE PDF in the PDF folder (<chave>-nfe.PDF), written only when missing; empty
// without XML.
QString PdfDaNota(const QString &pastaPdf, const QString &xml, bool cancelada, const db::Decimal &fed, const db::Decimal &est,
                  const db::Decimal &mun);
// The printed receipt's data of a stored XML (none when it does not read).
std::optional<dfe::DadosDanfe> DanfeDaNota(const QString &xml, bool cancelada, const db::Decimal &fed, const db::Decimal &est,
                                           const db::Decimal &mun);
// What the screen hands the mail form for a receipt: the customer's address, "NFC-e nº <n>", the
// message, and the XML and PDF written beside each other.
struct TEmailNFCe {
    QString Para, Assunto, Mensagem;
    QStringList Anexos;
};
TEmailNFCe PrepararEmailNFCe(const QString &pastaPdf, const TLinhaNFCe &l, const QString &xml);
// "Conforme solicitado, segue o DANFE da NFC-e número <n>."
QString MensagemWhatsAppNFCe(int numero);

// The technical text of a receipt and its LOG_NFCE history.
QString TextoTecnico(db::Connection &c, const TLinhaNFCe &l);
// "Última varredura" and "Próxima varredura" from the last TICK_INI of the queue.
void TextosVarredura(const QDateTime &ultima, const QDateTime &agora, QString &ultimaTexto, QString &proximaTexto);
QDateTime UltimaVarredura(db::Connection &c);
// CONFIG.AUTO_RETRY_NFCE: on when 'S', empty, null or without a CONFIG row.
bool LerFilaLigada(db::Connection &c);
void GravarFilaLigada(db::Connection &c, bool ligada);

} // namespace nfce
