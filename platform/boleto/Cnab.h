#pragma once
// CNAB remittance and return files of the banks with rules here. CNAB 240 follows FEBRABAN's
// layout (file and batch headers, segments P, Q and R in a remittance, T and U in a return,
// trailers with record counts and sums) with each bank's fields (agreement, "nosso número");
// CNAB 400 is the bank's own layout (Bradesco and Itaú here). Lines end in CR LF.
//
// A return's occurrences are kept in our list (the numbers stored in CBR_RETORNO_TITULOS):
//   118 write-off at the agency, 120 write-off by file, 127 simple write-off, 173 fees,
//   205 paid, 206 paid after write-off or unregistered, 246 registration confirmed,
//   247 registration refused; 0 for an occurrence outside the list.
#include "platform/boleto/Bancos.h"
#include "platform/boleto/Titulo.h"

#include <QByteArray>
#include <QDateTime>

namespace boleto {

enum class LayoutCnab { C240, C400 };

namespace ocorrencia {
enum : int {
    Nenhuma = 0,
    BaixadoInstAgencia = 118,
    BaixadoViaArquivo = 120,
    BaixaSimples = 127,
    DebitoTarifas = 173,
    Liquidado = 205,
    LiquidadoAposBaixaOuNaoRegistro = 206,
    RegistroConfirmado = 246,
    RegistroRecusado = 247,
};
}
QString DescricaoOcorrencia(int tipo);

// Whether this layout of the bank is built here.
bool CnabDisponivel(int banco, LayoutCnab layout);

// The instruction codes of the bank's CNAB 400 detail (positions 157-160) that the settings
// offer, with their meaning; "00" (no instruction) first. Empty for a bank without that layout.
struct InstrucaoCnab {
    QString codigo, descricao;
};
QVector<InstrucaoCnab> InstrucoesCnab(int banco);

struct Empresa {
    QString nome, documento;   // document: digits
    Conta conta;
};

struct TituloRemessa {
    Titulo titulo;        // with its number ("nosso número" and check digit as the bank prints)
    bool baixa = false;   // paid or cancelled at the shop: the write-off occurrence
    QString instrucao1, instrucao2;   // the settings' codes, two digits each ("00": none)
};

// The file's content. Raises ErroBoleto for a layout without rules here, a payer document that
// is not 11 or 14 digits ("Erro com CPF/CNPJ Cliente: \r\n<doc> | <name>"), or a value too large.
QByteArray GerarRemessa(int banco, LayoutCnab layout, const Empresa &empresa, int numeroRemessa,
                        const QDateTime &geracao, const QVector<TituloRemessa> &titulos);
// The bank's file name convention for the remittance.
QString NomeArquivoRemessa(int banco, LayoutCnab layout, int numeroRemessa, const QDate &data);

struct TituloRetorno {
    QString nossoNumero;        // digits, check digit included as the file has it
    QString numeroDocumento, seuNumero;
    QString codigoOcorrencia;   // the file's two digits
    int tipoOcorrencia = 0;     // our list
    QString descricaoOcorrencia;
    QDate dataOcorrencia, vencimento, dataCredito;
    db::Decimal valorDocumento, valorPago, valorRecebido, juros, desconto, abatimento, despesa;
    QString bancoCobrador, agenciaCobradora;
    QStringList motivos, motivosDescricao;
};

struct LinhaIlegivel {
    int linha = 0;      // 1-based, as an editor numbers it
    QString motivo;
};

struct ArquivoRetorno {
    int banco = 0;
    QDate dataArquivo;
    int numeroArquivo = 0;
    QVector<TituloRetorno> titulos;
    // Lines that are not records of the layout, or detail records whose value or date fields
    // are not all digits: never read as titles.
    QVector<LinhaIlegivel> ilegiveis;
};

// Reads a return file of the bank in the layout; raises ErroBoleto on a file of another bank or
// layout, or without its header record as the first record.
ArquivoRetorno LerRetorno(int banco, LayoutCnab layout, const QByteArray &conteudo);

// "nosso número" of a return title as the system keys it: without check digit or leading zeros.
QString NossoNumeroSemDigito(int banco, LayoutCnab layout, const QString &nossoNumero);

} // namespace boleto
