#pragma once
// The documents of a sale as the sales list hands them out: the A4 order through the HTML
// report builder (with or without the customer's address), the non-fiscal receipt on the
// terminal's roll (saved as caixa.txt beside the program), the PDF of RelPedidoVenda for
// e-mail (Temp/VUK.PDF) and the PDF of RelPedidoVenda or RelPedidoVendaEntrega for messaging
// (PDF/Pedido NNNN.pdf), and what the e-mail form and the messaging bridge are given.

#include "finance/ImpressaoFechamento.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>

#include <functional>

class TDados;

namespace orcamento {

struct TCabecalhoPedidoA4 {
    bool Achou = false;
    int Codigo = 0;
    QDate Emissao;
    QTime Hora;
    db::Decimal Subtotal, Desconto, Total;
    QString Observacoes, FormaPagamento, Razao, Cnpj, Endereco, Numero, Complemento, Bairro, Municipio, UF, Cep, Fone1, Celular1;
    QString Vendedor, Email1;
    QString CidadeEmpresa, UFEmpresa;
};
TCabecalhoPedidoA4 LerCabecalhoPedidoA4(TDados &dados, int venda);

QString TituloPedidoA4(int venda);
QString SubtituloPedidoA4(const TCabecalhoPedidoA4 &c);
QStringList LinhasInfoPedidoA4(const TCabecalhoPedidoA4 &c, bool comEndereco);
// Builds and opens the page; false (with the warning) when the sale is gone or has no items.
bool ImprimirPedidoVendaA4(TDados &dados, int venda, bool comEndereco);

// The receipt text of a sale (`caixa`: the terminal is a cash till).
QStringList LinhasPedidoBobina(const fechamento::TDadosVenda &v, int colunas, bool caixa, bool entrega, const QDateTime &agora);
void ImprimirPedidoVendaBobina(TDados &dados, int venda, const QString &pasta, bool entrega,
                               const std::function<void(const QString &texto)> &imprimir);

struct TEmailPedido {
    QString Nome, Tipo, TituloAnexo, Para, Assunto, Mensagem, Anexo;
};
// Addressed to `para` in lower case (empty: the form asks for it).
TEmailPedido EmailPedido(int venda, const QString &fantasia, const QString &para, const QString &anexo);
// The sales list's e-mail of a sale: from the active company's FANTASIA, to the company's own
// address (EMPRESA.EMAIL), which the user changes in the form to send it on.
TEmailPedido EmailPedidoDaEmpresa(TDados &dados, int venda, const QString &anexo);
// Temp/VUK.PDF in `pasta`, from RelPedidoVenda; its path, empty when not produced.
QString GerarPdfEmailPedido(TDados &dados, int venda, const QString &pasta);

struct TWhatsPedido {
    QString Titulo, Fone, Empresa, Cliente, Origem, Anexo, Mensagem;
};
// The customer's CELULAR1, else FONE1.
TWhatsPedido WhatsPedido(int venda, const fechamento::TPessoaCupom &p, const QString &razaoEmpresa, const QString &anexo);

} // namespace orcamento
