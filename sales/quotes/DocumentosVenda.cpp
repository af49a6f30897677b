/*
 * Turns a stored sale into what the user prints or sends: an A4 page, a receipt text, a PDF, and
 * the data for an e-mail or a message. The functions that take TDados read the database; the
 * others only build text from what they are given. The A4 path reads its own header row and lets
 * the report run the item query, while the receipt path works from fechamento::LerDadosVenda. Each
 * query run here is followed by a commit, before anything is shown or printed.
 */
#include "sales/quotes/DocumentosVenda.h"

#include "core/data/Dados.h"
#include "core/data/Formatacao.h"
#include "core/reports/RelatorioHtml.h"
#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "finance/PedidoVenda.h"
#include "sales/quotes/DocumentosOrcamento.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace orcamento {

using db::Decimal;

namespace {

const QString kVendas = QStringLiteral("Vendas");

// The <n> tags go around the result, not into `texto`, so they do not count towards `largura`.
QString centro(const QString &texto, int largura)
{
    return fechamento::PadCenter(texto, largura, QLatin1Char('*'));
}

} // namespace

// The joins are left joins, so a sale without customer, seller or company still comes back. Achou
// stays false only when the sale itself is missing.
TCabecalhoPedidoA4 LerCabecalhoPedidoA4(TDados &dados, int venda)
{
    TCabecalhoPedidoA4 c;
    db::Query q(dados.Conexao);
    // P.UF and E.UF share a name, and the fields are told apart by position: a column added or
    // moved here needs the same change in the run of i++ below.
    q.exec(QStringLiteral("select PV.CODIGO, PV.DATA_EMISSAO, PV.HORA, PV.SUBTOTAL, PV.DESCONTO, PV.TOTAL, PV.OBSERVACOES, PV.FORMA_PAGAMENTO, "
                          "P.RAZAO, P.CNPJ, P.ENDERECO, P.NUMERO, P.COMPLEMENTO, P.BAIRRO, P.MUNICIPIO, P.UF, P.CEP, P.FONE1, P.CELULAR1, "
                          "VE.NOME as VENDEDOR, P.EMAIL1, E.CIDADE, E.UF from VENDAS_MASTER PV left join PESSOA P on P.CODIGO = PV.ID_CLIENTE "
                          "left join VENDEDORES VE on VE.CODIGO = PV.FK_VENDEDOR left join EMPRESA E on E.CODIGO = PV.FKEMPRESA "
                          "where PV.CODIGO = :COD"),
           {{QStringLiteral("COD"), venda}});
    if (q.next()) {
        c.Achou = true;
        int i = 0;
        c.Codigo = int(q.field(i++).asInt());
        // The field is read twice, for null and for its value, so the index advances on a line of
        // its own. A null becomes an invalid QDate or QTime, which SubtituloPedidoA4 tests for.
        c.Emissao = q.field(i).isNull() ? QDate() : q.field(i).asDate();
        ++i;
        c.Hora = q.field(i).isNull() ? QTime() : q.field(i).asTime();
        ++i;
        c.Subtotal = q.field(i++).asDecimal().rounded(2);
        c.Desconto = q.field(i++).asDecimal().rounded(2);
        c.Total = q.field(i++).asDecimal().rounded(2);
        // Trimming here lets the later isEmpty() tests treat a field of blanks as missing.
        auto s = [&q](int k) { return q.field(k).asString().trimmed(); };
        c.Observacoes = s(i++);
        c.FormaPagamento = s(i++);
        c.Razao = s(i++);
        c.Cnpj = s(i++);
        c.Endereco = s(i++);
        c.Numero = s(i++);
        c.Complemento = s(i++);
        c.Bairro = s(i++);
        c.Municipio = s(i++);
        c.UF = s(i++);
        c.Cep = s(i++);
        c.Fone1 = s(i++);
        c.Celular1 = s(i++);
        c.Vendedor = s(i++);
        c.Email1 = s(i++);
        c.CidadeEmpresa = s(i++);
        c.UFEmpresa = s(i++);
    }
    q.close();
    dados.Conexao.commit();
    return c;
}

QString TituloPedidoA4(int venda) { return QStringLiteral("Pedido de Venda nº ") + Numero4(venda); }

// A complete result has the form "Data dd/MM/yyyy às hh:mm  |  Vendedor: NOME". The hour and the
// seller drop out together with their labels.
QString SubtituloPedidoA4(const TCabecalhoPedidoA4 &c)
{
    QString s = QStringLiteral("Data ");
    if (c.Emissao.isValid())
        s += c.Emissao.toString(QStringLiteral("dd/MM/yyyy"));
    if (c.Hora.isValid())
        s += QStringLiteral(" às ") + c.Hora.toString(QStringLiteral("hh:mm"));
    if (!c.Vendedor.isEmpty())
        s += QStringLiteral("  |  Vendedor: ") + c.Vendedor;
    return s;
}

// `comEndereco` decides more than the address: the phones and the form of payment also appear only
// with it. The customer line is written even when the name is empty.
QStringList LinhasInfoPedidoA4(const TCabecalhoPedidoA4 &c, bool comEndereco)
{
    QStringList l;
    l << QStringLiteral("Cliente: ") + c.Razao;
    if (!c.Cnpj.isEmpty())
        l << QStringLiteral("CPF/CNPJ: ") + c.Cnpj;
    if (comEndereco) {
        QString e = c.Endereco;
        if (!c.Numero.isEmpty())
            e += QStringLiteral(", ") + c.Numero;
        if (!c.Complemento.isEmpty())
            e += QStringLiteral(" - ") + c.Complemento;
        if (!e.isEmpty())
            l << QStringLiteral("Endereço: ") + e;
        // Without a district the text begins with the separator's blanks, which the trim removes:
        // a CEP alone loses its three leading spaces.
        QString b = c.Bairro;
        if (!c.Municipio.isEmpty())
            b += QStringLiteral(" - ") + c.Municipio + QLatin1Char('/') + c.UF;
        if (!c.Cep.isEmpty())
            b += QStringLiteral("   CEP: ") + c.Cep;
        if (!b.trimmed().isEmpty())
            l << QStringLiteral("Bairro/Cidade: ") + b.trimmed();
        QString f = c.Fone1;
        if (!c.Celular1.isEmpty())
            f += (c.Fone1.isEmpty() ? QString() : QStringLiteral(" / ")) + c.Celular1;
        if (!f.isEmpty())
            l << QStringLiteral("Fone: ") + f;
        if (!c.FormaPagamento.isEmpty())
            l << QStringLiteral("Forma de pagamento: ") + c.FormaPagamento;
    }
    if (!c.Observacoes.isEmpty())
        l << QStringLiteral("Observações: ") + c.Observacoes;
    return l;
}

// The header read decides whether the sale exists, then the item query fills the table. Both early
// exits come before Abrir(), so no page opens for a sale without items.
bool ImprimirPedidoVendaA4(TDados &dados, int venda, bool comEndereco)
{
    TLog::Passo(kVendas, QStringLiteral("pedido em A4"), QStringLiteral("venda %1").arg(venda));
    const TCabecalhoPedidoA4 c = LerCabecalhoPedidoA4(dados, venda);
    if (!c.Achou) {
        TDialogo::Avisar(QStringLiteral("Imprimir o pedido"), QStringLiteral("O pedido %1 não foi encontrado.").arg(venda));
        return false;
    }
    TRelatorioHtml rel(TituloPedidoA4(venda), SubtituloPedidoA4(c));
    for (const QString &linha : LinhasInfoPedidoA4(c, comEndereco))
        rel.AddInfo(linha);
    // The second argument of each column has to match a name in the select below, where DESCRICAO
    // is the alias of the composed description.
    rel.AddColuna(QStringLiteral("Item"), QStringLiteral("ITEM"), raCentro, QStringLiteral("inteiro"));
    rel.AddColuna(QStringLiteral("Cód."), QStringLiteral("ID_PRODUTO"), raCentro, QStringLiteral("inteiro"));
    rel.AddColuna(QStringLiteral("Produto"), QStringLiteral("DESCRICAO"), raEsquerda);
    rel.AddColuna(QStringLiteral("Und"), QStringLiteral("UNIDADE"), raCentro);
    rel.AddColuna(QStringLiteral("Qtd."), QStringLiteral("QTD"), raDireita, QStringLiteral("qtd"));
    rel.AddColuna(QStringLiteral("Preço R$"), QStringLiteral("PRECO"), raDireita, QStringLiteral("moeda"));
    rel.AddColuna(QStringLiteral("Total R$"), QStringLiteral("VALOR_ITEM"), raDireita, QStringLiteral("moeda"));
    // nullif turns an empty size and colour into null, which makes the whole ' - ' || ... null,
    // and the outer coalesce then gives an empty text, so no dangling dash is left. CAMISA with
    // size M and colour AZUL becomes "CAMISA - M AZUL"; with neither it stays "CAMISA".
    rel.ExecutarSQL(dados.Conexao,
                    QStringLiteral("select D.ITEM, D.ID_PRODUTO, D.UNIDADE, D.QTD, D.PRECO, D.VALOR_ITEM, "
                                   "trim(P.DESCRICAO) || coalesce(' - ' || nullif(trim(coalesce(G.TAMANHO, '') || ' ' || "
                                   "coalesce(G.COR, '')), ''), '') || coalesce(' - ' || nullif(trim(P.MEDIDAS), ''), '') as DESCRICAO "
                                   "from VENDAS_DETALHE D left join PRODUTO P on P.CODIGO = D.ID_PRODUTO left join PRODUTO_GRADE G on "
                                   "G.CODIGO = D.FK_GRADE where D.FKVENDA = :V order by D.ITEM"),
                    {venda});
    dados.Conexao.commit();
    if (rel.QtdLinhas() == 0) {
        TDialogo::Avisar(QStringLiteral("Imprimir o pedido"), QStringLiteral("O pedido %1 não tem itens para imprimir.").arg(venda));
        return false;
    }
    rel.AddResumo(QStringLiteral("Subtotal"), c.Subtotal);
    if (!c.Desconto.isZero())
        rel.AddResumo(QStringLiteral("Desconto"), c.Desconto);
    rel.AddResumo(QStringLiteral("Total"), c.Total, true);
    // The date beside the signature is the day of printing, not the day of the sale.
    rel.RotuloAssinatura = QStringLiteral("Declaro que recebi os itens descritos acima. ") + c.CidadeEmpresa + QLatin1Char('-') + c.UFEmpresa
        + QStringLiteral(", ") + QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
    rel.Abrir();
    TLog::Info(kVendas, QStringLiteral("pedido em A4"), QStringLiteral("%1 item(ns)").arg(rel.QtdLinhas()));
    return true;
}

// Builds the receipt from its arguments alone, with the clock passed in as `agora`. Marks such as
// <n> and </linha_simples> are part of the text. `colunas` sets only the width of the centred
// headings; the item lines have fixed widths.
QStringList LinhasPedidoBobina(const fechamento::TDadosVenda &v, int colunas, bool caixa, bool entrega, const QDateTime &agora)
{
    using formatacao::Alinha;
    using fechamento::FormatarNumero;
    const fechamento::TEmpresaCupom &e = v.Empresa;
    const fechamento::TPessoaCupom &p = v.Pessoa;
    QStringList l;
    l << QStringLiteral("</ce><n>") + e.Fantasia + QStringLiteral("</n>");
    l << e.Endereco + QLatin1Char(',') + e.Numero;
    l << e.Bairro.trimmed() + QStringLiteral(" - ") + e.Cidade.trimmed() + QLatin1Char('-') + e.UF.trimmed();
    l << QStringLiteral("Fone: ") + e.Fone.trimmed();
    l << QStringLiteral("</linha_simples>");
    l << QStringLiteral("<n>") + centro(QStringLiteral("NOTA No. ") + Numero4(v.Codigo), colunas) + QStringLiteral("</n>");
    l << QStringLiteral("</linha_simples>");
    l << QStringLiteral("</ae>Cliente...: ") + Numero4(p.Codigo) + QStringLiteral("=>") + p.Razao;
    if (entrega) {
        l << QStringLiteral("CNPJ/CPF..:") + p.Cnpj;
        l << QStringLiteral("Endereco..: ") + p.Endereco + QLatin1Char(',') + p.Numero;
        l << QStringLiteral("Comp......:") + p.Complemento;
        l << QStringLiteral("Bairro....: ") + p.Bairro;
        l << QStringLiteral("Cidade....: ") + p.Municipio + QLatin1Char('-') + p.UF;
        l << QStringLiteral("CEP.......: ") + p.Cep;
    }
    l << QStringLiteral("Telefone..: ") + p.Fone1 + QLatin1Char(' ') + p.Celular1;
    l << QStringLiteral("Emitido em:") + v.Emissao.toString(QStringLiteral("dd/MM/yyyy"));
    // The date above is the sale's, while the hour comes from `agora`, which
    // ImprimirPedidoVendaBobina sets to the moment of printing.
    l << QStringLiteral("Hora......:") + agora.time().toString(QStringLiteral("hh:mm:ss"));
    l << QStringLiteral("Vendedor..:") + v.Vendedor;
    l << QStringLiteral("</linha_simples>");
    l << QStringLiteral("</linha_simples>");
    l << QStringLiteral("<c><n>|COD|  |DESCRICAO| QTD|   |UND| |VL.UN|     |TOTAL|</c></n>");
    l << QStringLiteral("</linha_simples>");
    // Each item takes two lines. The description is cut at 45 characters so that a long one cannot
    // widen the first.
    for (const fechamento::TItemCupom &i : v.Itens) {
        l << QStringLiteral("<c>") + Alinha(QString::number(i.IdProduto), 6, false) + QLatin1Char(' ') + Alinha(i.Descricao.left(45), 45, false)
                + QStringLiteral("</c>");
        // The item total is worked out here from quantity and price: 1,234 at 5,67 is 6,99678 and
        // prints as 7,00.
        const Decimal valorItem = (i.Qtd * i.Preco).rounded(2);
        l << QStringLiteral("<c>                     ") + Alinha(QtdTexto(i.Qtd), 6, false) + Alinha(i.Unidade, 6, false)
                + Alinha(Valor2(i.Preco), 8, false) + Alinha(Valor2(valorItem), 12, true) + QStringLiteral("</c>");
    }
    l << QStringLiteral("</linha_simples>");
    // Subtotal, discount, amount paid, change and forms of payment belong to a cash till; the
    // total and any instalments are printed on every terminal.
    if (caixa) {
        l << QStringLiteral("</ae>SubtTotal..: ") + FormatarNumero(v.Subtotal, 2, 2, true);
        l << QStringLiteral("Desconto...: ") + FormatarNumero(v.Desconto, 2, 2, false);
    }
    l << QStringLiteral("Total......: ") + FormatarNumero(v.Total, 2, 2, true);
    if (caixa) {
        l << QStringLiteral("Valor Pago.: ") + FormatarNumero(v.Dinheiro, 2, 2, true);
        l << QStringLiteral("Troco......: ") + FormatarNumero(v.Troco, 2, 2, true);
        l << QStringLiteral("<n>") + centro(QStringLiteral("Forma de pagamento"), colunas) + QStringLiteral("</n>");
        for (const fechamento::TPagamentoCupom &pg : v.Pagamentos)
            if (pg.Valor > Decimal())
                l << fechamento::PadRight(pg.Forma, 20, QLatin1Char('.')) + QStringLiteral(": ") + FormatarNumero(pg.Valor, 2, 2, true);
    }
    if (!v.Parcelas.empty()) {
        l << QStringLiteral("<n>") + centro(QStringLiteral("Parcelas"), colunas) + QStringLiteral("</n>");
        // Two instalments share a line. With three, the first pass writes 0 and 1 and the second
        // writes 2 alone; the i + 1 test keeps it from reading past the end.
        for (size_t i = 0; i < v.Parcelas.size(); i += 2) {
            QString linha = v.Parcelas[i].Vencimento.toString(QStringLiteral("dd/MM/yyyy")) + QLatin1Char(' ') + Valor2(v.Parcelas[i].Valor);
            if (i + 1 < v.Parcelas.size())
                linha += QLatin1Char(' ') + v.Parcelas[i + 1].Vencimento.toString(QStringLiteral("dd/MM/yyyy")) + QLatin1Char(' ')
                    + Valor2(v.Parcelas[i + 1].Valor);
            l << linha;
        }
    }
    if (!v.Observacoes.trimmed().isEmpty())
        l << QStringLiteral("</linha_simples>") << v.Observacoes;
    l << QStringLiteral("</linha_simples>");
    l << QStringLiteral("</ae>Declaro ter recebido a mercadoria, ");
    l << QStringLiteral("Assinatura:");
    l << QStringLiteral("</linha_simples>");
    l << QStringLiteral("<ce><n>DOCUMENTO NAO FISCAL</n></ce>");
    l << QStringLiteral("<ce>**Obrigado Pela Preferência**</ce>");
    l << QStringLiteral("</linha_dupla>");
    l << QStringLiteral("Relatório emitido em ") + agora.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"));
    l << QStringLiteral("</corte>");
    return l;
}

// Builds the text once and gives it to both the file and `imprimir`. A file that cannot be opened
// does not stop the printing.
void ImprimirPedidoVendaBobina(TDados &dados, int venda, const QString &pasta, bool entrega,
                               const std::function<void(const QString &)> &imprimir)
{
    const fechamento::TDadosVenda v = fechamento::LerDadosVenda(dados, venda);
    db::Query q(dados.Conexao);
    q.exec(QStringLiteral("SELECT COLUNAS FROM VENDAS_TERMINAIS WHERE NOME = :N"),
           {{QStringLiteral("N"), dados.nometerminal.isEmpty() ? TDados::Getcomputer() : dados.nometerminal}});
    // 48 holds when the terminal has no row, or when its COLUNAS is blank, not a whole number, or
    // not above zero.
    int colunas = 48;
    if (q.next()) {
        bool ok = false;
        const int c = q.field(0).asString().trimmed().toInt(&ok);
        if (ok && c > 0)
            colunas = c;
    }
    q.close();
    dados.Conexao.commit();
    const QString texto = LinhasPedidoBobina(v, colunas, dados.TerminalCaixa, entrega, QDateTime::currentDateTime()).join(QLatin1Char('\n'));
    QFile f(QDir(pasta).filePath(QStringLiteral("caixa.txt")));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        QTextStream s(&f);
        s << texto << '\n';
        f.close();
    }
    // Calling an empty std::function would throw, so a caller that wants only the file may pass
    // none.
    if (imprimir)
        imprimir(texto);
}

// The company is the active one in dados.idEmpresa, not the one recorded on the sale. Without a
// matching row both texts stay empty and the form data is still built.
TEmailPedido EmailPedidoDaEmpresa(TDados &dados, int venda, const QString &anexo)
{
    db::Query q(dados.Conexao);
    q.exec(QStringLiteral("SELECT FANTASIA, EMAIL FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), dados.idEmpresa}});
    QString fantasia, email;
    if (q.next()) {
        fantasia = q.field(0).asString().trimmed();
        email = q.field(1).asString().trimmed();
    }
    q.close();
    dados.Conexao.commit();
    return EmailPedido(venda, fantasia, email, anexo);
}

// `emailCliente` is whichever address the caller picks; EmailPedidoDaEmpresa passes the company's.
// The number has no leading zeros: sale 12 gives "VUK N.12" and the message "SEGUE EM ANEXO PEDIDO
// DE VENDA N.12".
TEmailPedido EmailPedido(int venda, const QString &fantasia, const QString &emailCliente, const QString &anexo)
{
    TEmailPedido e;
    e.Nome = fantasia;
    e.Tipo = QStringLiteral("VUK");
    e.TituloAnexo = QStringLiteral("VUK N.") + QString::number(venda);
    e.Para = emailCliente.trimmed().toLower();
    e.Assunto = QStringLiteral("PEDIDO DE VENDA N.") + QString::number(venda);
    e.Mensagem = QStringLiteral("SEGUE EM ANEXO ") + e.Assunto;
    e.Anexo = anexo;
    return e;
}

// The file name is the same for every sale, so the previous PDF is deleted before the new one is
// made. Otherwise the existence test at the end could find an earlier sale's file and report it as
// this one.
QString GerarPdfEmailPedido(TDados &dados, int venda, const QString &pasta)
{
    const QString arquivo = QDir(pasta).filePath(QStringLiteral("Temp/VUK.PDF"));
    QDir().mkpath(QFileInfo(arquivo).absolutePath());
    QFile::remove(arquivo);
    fechamento::MontarPedido(dados, venda, fechamento::ModeloPedido(true, false)).gerarPdf(arquivo);
    return QFileInfo::exists(arquivo) ? arquivo : QString();
}

// Fone ends up empty when the customer has neither number. An empty `anexo` does not stop the
// message either: a line saying that the file could not be attached is added to it.
TWhatsPedido WhatsPedido(int venda, const fechamento::TPessoaCupom &p, const QString &razaoEmpresa, const QString &anexo)
{
    TWhatsPedido w;
    w.Titulo = QStringLiteral("Enviar pedido por WhatsApp");
    w.Fone = p.Celular1.trimmed().isEmpty() ? p.Fone1.trimmed() : p.Celular1.trimmed();
    w.Empresa = razaoEmpresa;
    w.Cliente = p.Razao.trimmed();
    w.Origem = QStringLiteral("PEDIDO");
    w.Anexo = anexo;
    w.Mensagem = QStringLiteral("Segue o pedido número ") + Numero4(venda) + QLatin1Char('.');
    if (anexo.isEmpty())
        w.Mensagem += QStringLiteral("\r\n\r\n(nao foi possivel anexar o arquivo)");
    return w;
}

} // namespace orcamento
