#pragma once
// The printed slip: report templates (Relatorio/Boleto*.xml) over the dataset "titulos", one row
// per title with the fields below, rendered by platform/reports to a PDF, a printer or the preview.
//
//   BANCO_NUMERO ("341-7"), LOGO (picture, Boleto/Logos/<number>.png when present), LINHA,
//   CODIGO_BARRAS, LOCAL_PAGAMENTO, VENCIMENTO, BENEFICIARIO, AGENCIA_CODIGO, DATA_DOCUMENTO,
//   NUMERO_DOCUMENTO, ESPECIE_DOC, ACEITE, DATA_PROCESSAMENTO, NOSSO_NUMERO, CARTEIRA, ESPECIE,
//   QUANTIDADE, VALOR_UNITARIO, USO_BANCO, VALOR, INSTRUCOES, PAGADOR, PAGADOR_NOME,
//   PAGADOR_ENDERECO, PIX_CODIGO, PIX_QR (picture)
#include "platform/boleto/Titulo.h"
#include "platform/reports/Relatorio.h"

#include <QString>
#include <QVector>

namespace boleto {

struct Beneficiario {
    int banco = 0;
    QString nome, documento;          // document: digits (CPF or CNPJ)
    QString agencia, agenciaDigito, conta, contaDigito, codigoCedente;
};

// The template of a printed layout: 0 Padrão, 1 Carnê, 3 Padrão com Entrega, 7 Térmica 80mm,
// 8 Padrão com PIX, 10 Carnê A5; every other value prints the standard layout.
QString ModeloDoLayout(int layout);
// "341-7": the bank's number and its check digit.
QString NumeroBancoComDigito(int banco);
// The slip's "Espécie" from the settings' currency: "R$" for a code ("9") or nothing.
QString EspecieMoeda(const QString &moeda);
// The printed instruction lines of a title: its messages, then fine, interest and protest.
QStringList InstrucoesDoTitulo(const Titulo &t);

// The report of the titles (they carry their barcode and line). `pastaPrograma` holds Relatorio/
// and Boleto/Logos/. Raises relatorio::ERelatorio when the template is missing.
relatorio::TRelatorio RelatorioBoletos(const QString &pastaPrograma, int layout, const Beneficiario &b,
                                        const QVector<Titulo> &titulos);
// The slips as a PDF file.
void GerarPdfBoletos(const QString &pastaPrograma, int layout, const Beneficiario &b, const QVector<Titulo> &titulos,
                     const QString &arquivoPdf);

} // namespace boleto
