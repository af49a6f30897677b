#pragma once
// The documents of a quotation: the A4 page through the HTML report builder, the receipt-roll
// text (saved as orcamento.txt beside the program and printed on the terminal's printer), the
// PDF of the report template RelOrcamento (datasets "orcamento", "itensO" and "empresa") for
// e-mail (Temp/ORCAMENTO.PDF) and messaging (Temp/ORCAMENTO<number>.pdf), and what the e-mail
// form and the messaging bridge are given.

#include "platform/db/Decimal.h"
#include "platform/reports/Relatorio.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class TDados;

namespace orcamento {

struct TItemDocOrcamento {
    int Item = 0;
    int Produto = 0;
    QString Descricao;        // the product's description, else the item's own
    QString Grade, Unidade;
    db::Decimal Qtd, Preco, Total;
};

struct TEmpresaDoc {
    int Codigo = 0;
    QString Fantasia, Razao, Endereco, Numero, Bairro, Cidade, UF, Fone, Email;
};

struct TDocOrcamento {
    bool Achou = false;
    int Codigo = 0;
    QDate Data;
    QString Situacao, Cliente, Telefone, Celular, Endereco, Numero, Bairro, Cidade, UF, Cep, Cnpj;
    QString FormaPagamento, Obs, Vendedor, IE, Email1;
    int Validade = 0;
    int FkCliente = 0;
    db::Decimal Subtotal, Desconto, Total;
    std::vector<TItemDocOrcamento> Itens;
    TEmpresaDoc Empresa;
};

TDocOrcamento LerDocOrcamento(TDados &dados, int codigo);
TEmpresaDoc LerEmpresaDoc(TDados &dados, int empresa);

// Joins a trimmed part to what precedes it: skipped when empty, the separator only when
// something precedes it.
QString JuntarParte(const QString &atual, const QString &separador, const QString &parte);

// A4: the title, the subtitle and the information lines in their order.
QString TituloOrcamentoA4(const TDocOrcamento &o);
QString SubtituloOrcamentoA4(const TDocOrcamento &o);
QStringList LinhasInfoOrcamentoA4(const TDocOrcamento &o);
// Builds and opens the page; false (and a warning) when the quotation has no items.
bool ImprimirOrcamentoA4(TDados &dados, int codigo);

// The receipt-roll text, line by line.
QStringList LinhasOrcamentoBobina(const TDocOrcamento &o, const QDateTime &agora);
// Saves orcamento.txt in `pasta` and hands the text to `imprimir`.
void ImprimirOrcamentoBobina(TDados &dados, int codigo, const QString &pasta,
                             const std::function<void(const QString &texto)> &imprimir);

// The template RelOrcamento.xml of the folder Relatorio beside the program, with its datasets.
relatorio::TRelatorio MontarRelOrcamento(TDados &dados, int codigo, const QString &pasta);
// Temp/ORCAMENTO.PDF (e-mail) and Temp/ORCAMENTO<number>.pdf (messaging) in `pasta`.
QString ArquivoPdfEmailOrcamento(const QString &pasta);
QString ArquivoPdfWhatsOrcamento(const QString &pasta, int codigo);
// Writes the PDF; its path, empty when it was not produced.
QString GerarPdfOrcamento(TDados &dados, int codigo, const QString &pasta, const QString &arquivo);

// What the e-mail form is filled with.
struct TEmailDocumento {
    QString Nome, Tipo, TituloAnexo, Para, Assunto, Mensagem, Anexo;
};
TEmailDocumento EmailOrcamento(const TDocOrcamento &o, const QString &anexo);

// What the messaging bridge is given.
struct TWhatsDocumento {
    QString Titulo, Fone, Empresa, Cliente, Origem, Anexo, Mensagem;
};
TWhatsDocumento WhatsOrcamento(const TDocOrcamento &o, const QString &anexo);

// Numbers as the documents write them: "1.234,50", "1234,50", "2,5", "0012".
QString Moeda(const db::Decimal &v);
QString Valor2(const db::Decimal &v);
QString QtdTexto(const db::Decimal &v);
QString Numero4(qint64 n);

} // namespace orcamento
