/*
 * Reprints stored sales as DAV tickets and stored NFC-e documents, reading the database without
 * changing it. In both classes Listar offers the rows of a period and a second call prints one of
 * them by its code. For a DAV, Ler loads the sale, TicketDav turns it into tagged text lines and
 * ImprimirPedido sends them to the printer. For an NFC-e, Imprimir loads the stored row and hands
 * it to the callback received at construction. The DAV side reports its refusals and printer
 * failures in dialogs and returns false, while the NFC-e side throws them to the caller.
 */
#include "checkout/ReimpressaoVuk.h"

#include "checkout/VendaVuk.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "platform/db/Database.h"
#include "platform/printing/DMImpressao.h"
#include "platform/printing/DecodificadorTags.h"
#include "platform/printing/ErroImpressora.h"
#include "base/dialogo/Dialogo.h"

using db::Decimal;

namespace vuk {

namespace {

// Applied to texts that come from the database and not to the literal tags around them, so that
// stored data is not taken for a printer tag.
QString dadoReimpressaoVuk(const QString &s) { return impressao::escapaTexto(s); }
// Pads to at least four digits: 37 gives "0037", and 12345 is printed whole.
QString codigo4ReimpressaoVuk(int n) { return QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0')); }
// An invalid date gives an empty text, so a sale without a date leaves the place blank.
QString dataReimpressaoVuk(const QDate &d) { return d.toString(QStringLiteral("dd/MM/yyyy")); }

} // namespace

// Builds the ticket from values already read, touching neither database nor printer, and takes the
// time as a parameter so the same input gives the same lines. `caixa` adds the subtotal, discount,
// amount paid, change and payment forms; the total and the instalments are printed either way.
QStringList TicketDav(const TEmpresaTicket &e, int largura, bool caixa, const TDav &d, const QDateTime &agora)
{
    QStringList r{QStringLiteral("</ce><n>") + dadoReimpressaoVuk(e.Fantasia) + QStringLiteral("</n>"),
                  dadoReimpressaoVuk(e.Endereco + QStringLiteral(",") + e.Numero),
                  dadoReimpressaoVuk(e.Bairro.trimmed() + QStringLiteral(" - ") + e.Cidade.trimmed() + QStringLiteral("-") + e.Uf.trimmed()),
                  QStringLiteral("Fone: ") + dadoReimpressaoVuk(e.Fone.trimmed()),
                  QStringLiteral("</linha_simples>"),
                  QStringLiteral("<n>") + CentralizaTicket(QStringLiteral("DAV No. ") + codigo4ReimpressaoVuk(d.Codigo), largura) + QStringLiteral("</n>"),
                  QStringLiteral("* REIMPRESSAO ") + agora.toString(QStringLiteral("dd/MM/yyyy HH:mm")) + QStringLiteral(" *"),
                  QStringLiteral("</linha_dupla>"),
                  QStringLiteral("</ae>Cliente...: ") + codigo4ReimpressaoVuk(d.IdCliente) + QStringLiteral("=>") + dadoReimpressaoVuk(d.Razao)};
    // The customer's document and address are printed just for delivery sales; the comparison
    // ignores case and surrounding spaces.
    if (d.Tela.trimmed().compare(QLatin1String("DELIVERY"), Qt::CaseInsensitive) == 0)
        r << QStringLiteral("CNPJ/CPF..:") + dadoReimpressaoVuk(d.Cnpj) << QStringLiteral("Endereco..: ") + dadoReimpressaoVuk(d.Endereco + QStringLiteral(",") + d.Numero)
          << QStringLiteral("Comp......:") + dadoReimpressaoVuk(d.Complemento) << QStringLiteral("Bairro....: ") + dadoReimpressaoVuk(d.Bairro)
          << QStringLiteral("Cidade....: ") + dadoReimpressaoVuk(d.Municipio + QStringLiteral("-") + d.Uf) << QStringLiteral("CEP.......: ") + dadoReimpressaoVuk(d.Cep);
    // A sale stored without a time shows the time of the reprint in the "Hora" line.
    r << QStringLiteral("Telefone..: ") + dadoReimpressaoVuk(d.Fone1 + QStringLiteral(" ") + d.Celular1)
      << QStringLiteral("Emitido em:") + dataReimpressaoVuk(d.Emissao)
      << QStringLiteral("Hora......:") + (d.Hora.isValid() ? d.Hora : agora.time()).toString(QStringLiteral("HH:mm:ss"))
      << QStringLiteral("Vendedor..:") + dadoReimpressaoVuk(d.Vendedor.trimmed()) << QStringLiteral("</linha_simples>")
      << QStringLiteral("<c><n>|COD|  |DESCRICAO| QTD|   |UND| |VL.UN|  |DESC|     |TOTAL|</c></n>") << QStringLiteral("</linha_simples>");
    Decimal descontoItens;
    for (const auto &i : d.Itens) {
        // An item takes two lines. This one is 52 characters wide: the code padded to 6, a space
        // and the description cut or padded to 45. Padding comes before escaping, so characters
        // the escape adds do not count towards the width.
        r << QStringLiteral("<c>") + dadoReimpressaoVuk(QString::number(i.IdProduto).leftJustified(6)) + QStringLiteral(" ")
                 + dadoReimpressaoVuk(i.Descricao.left(45).leftJustified(45)) + QStringLiteral("</c>");
        // The second line holds 21 blanks, then fields of 6, 6, 8, 6 and 12 characters, 59 in all.
        // Padding does not cut, so a longer value pushes the following columns to the right.
        r << QStringLiteral("<c>") + QString(21, QLatin1Char(' ')) + FormataQtdTicket(i.Qtd).leftJustified(6)
                 + dadoReimpressaoVuk(i.Unidade.leftJustified(6)) + FormataValorTicket(i.Preco).leftJustified(8)
                 + FormataValorTicket(i.VDesconto).rightJustified(6) + FormataValorTicket(i.Total).rightJustified(12) + QStringLiteral("</c>");
        descontoItens += i.VDesconto;
    }
    r << QStringLiteral("</linha_simples>");
    if (caixa) {
        r << QStringLiteral("<ae><n>SubtTotal..: ") + FormataValorTicket(d.Subtotal - descontoItens, 2, true);
        // One discount line at most: the sale's own discount when it has one, otherwise the sum
        // gathered from the items.
        if (d.Desconto > Decimal())
            r << QStringLiteral("Desconto...: ") + FormataValorTicket(d.Desconto, 2);
        else if (descontoItens > Decimal())
            r << QStringLiteral("Desconto...: ") + FormataValorTicket(descontoItens, 2);
    }
    r << QStringLiteral("Total......: ") + FormataValorTicket(d.Total);
    if (caixa)
        r << QStringLiteral("Valor Pago.: ") + FormataValorTicket(d.Dinheiro) << QStringLiteral("Troco......: ") + FormataValorTicket(d.Troco);
    r << QStringLiteral("<mp_espaco>");
    if (caixa) {
        r << QStringLiteral("<n>") + CentralizaTicket(QStringLiteral("Forma de pagamento"), largura) + QStringLiteral("</n>");
        // The dots fill the name up to 20 characters, so "DINHEIRO" is followed by 12 dots and the
        // amounts line up. A longer name is not cut.
        for (const auto &p : d.Pagamentos)
            r << dadoReimpressaoVuk(p.Descricao.trimmed().leftJustified(20, QLatin1Char('.'))) + QStringLiteral(": ") + FormataValorTicket(p.Valor);
    }
    if (!d.Parcelas.empty()) {
        r << QStringLiteral("<n>") + CentralizaTicket(QStringLiteral("Parcelas"), largura) + QStringLiteral("</n>");
        // Two instalments share a printed line. With three, the first line holds numbers 1 and 2
        // and the second holds number 3 alone; the test on i + 1 prevents reading past the end
        // when the count is odd.
        for (size_t i = 0; i < d.Parcelas.size(); i += 2) {
            QString linha = dataReimpressaoVuk(d.Parcelas[i].Vencimento) + QStringLiteral(" ") + FormataValorTicket(d.Parcelas[i].Valor);
            if (i + 1 < d.Parcelas.size())
                linha += QStringLiteral(" ") + dataReimpressaoVuk(d.Parcelas[i + 1].Vencimento) + QStringLiteral(" ") + FormataValorTicket(d.Parcelas[i + 1].Valor);
            r << linha;
        }
    }
    if (!d.Observacoes.trimmed().isEmpty())
        r << QStringLiteral("</linha_simples>") << dadoReimpressaoVuk(d.Observacoes);
    r << QStringLiteral("</linha_simples>") << QStringLiteral("</linha_simples>") << QStringLiteral("<ce><n>DOCUMENTO NAO FISCAL</n></ce>")
      << QStringLiteral("<ce>!!DAV DEVE SER FINALIZADO!!</ce>") << QStringLiteral("<ce>**Obrigado Pela Preferência**</ce>")
      << QStringLiteral("</linha_dupla>") << QStringLiteral("</corte>");
    return r;
}

// ---------------------------------------------------------------- DAV reprint

TReimpressaoPedido::TReimpressaoPedido(TDados &dados, impressao::TDMImpressao &impressora) : dados_(dados), impressora_(impressora) {}

// Lists the company's sales of the period, both dates included, newest code first. The left join
// keeps a sale whose customer is missing. A sale with a null SITUACAO is left out too, because
// comparing null with 'C' is not true in SQL.
std::vector<TVendaListada> TReimpressaoPedido::Listar(const QDate &inicio, const QDate &fim)
{
    std::vector<TVendaListada> r;
    db::Query q(dados_.Conexao);
    q.exec(QStringLiteral("SELECT V.CODIGO, V.DATA_EMISSAO, P.RAZAO, V.SITUACAO, V.TOTAL FROM VENDAS_MASTER V "
                          "LEFT JOIN PESSOA P ON P.CODIGO = V.ID_CLIENTE "
                          "WHERE V.DATA_EMISSAO BETWEEN :INI AND :FIM AND V.SITUACAO <> 'C' AND V.FKEMPRESA = :E "
                          "ORDER BY V.CODIGO DESC"),
           {{QStringLiteral("INI"), inicio}, {QStringLiteral("FIM"), fim}, {QStringLiteral("E"), dados_.idEmpresa}});
    while (q.next())
        r.push_back({int(q.field(0).asInt()), q.field(1).asDate(), q.field(2).asString(), q.field(3).asString(), q.field(4).asDecimal()});
    q.close();
    dados_.Conexao.commit();
    return r;
}

// The terminal's configured column count, found by name regardless of case. A missing row, a null
// or a value of 0 or less falls back to 48.
int TReimpressaoPedido::Largura()
{
    const QVariant col = dados_.Conexao.scalar(QStringLiteral("SELECT FIRST 1 COLUNAS FROM VENDAS_TERMINAIS WHERE UPPER(NOME) = :N"),
                                               {{QStringLiteral("N"), dados_.nometerminal.toUpper()}});
    dados_.Conexao.commit();
    return !col.isNull() && col.toInt() > 0 ? col.toInt() : 48;
}

// Loads everything the ticket needs in four reads: header, items, payments and instalments. An
// unknown sale, or one of another company, comes back with Codigo 0, which ImprimirPedido tests.
TDav TReimpressaoPedido::Ler(int venda)
{
    TDav d;
    db::Query q(dados_.Conexao);
    q.exec(QStringLiteral("SELECT V.CODIGO, V.DATA_EMISSAO, V.HORA, V.SITUACAO, V.TELA, V.SUBTOTAL, V.DESCONTO, V.TOTAL, V.DINHEIRO, "
                          "V.TROCO, V.OBSERVACOES, V.ID_CLIENTE, P.RAZAO, P.CNPJ, P.ENDERECO, P.NUMERO, P.COMPLEMENTO, P.BAIRRO, "
                          "P.MUNICIPIO, P.UF, P.CEP, P.FONE1, P.CELULAR1, VE.NOME "
                          "FROM VENDAS_MASTER V LEFT JOIN PESSOA P ON P.CODIGO = V.ID_CLIENTE "
                          "LEFT JOIN VENDEDORES VE ON VE.CODIGO = V.FK_VENDEDOR "
                          "WHERE V.CODIGO = :V AND V.FKEMPRESA = :E"),
           {{QStringLiteral("V"), venda}, {QStringLiteral("E"), dados_.idEmpresa}});
    if (q.next()) {
        d.Codigo = int(q.field(0).asInt());
        d.Emissao = q.field(1).asDate();
        // A null time leaves Hora untouched, and TicketDav then falls back on the current time.
        if (!q.field(2).isNull())
            d.Hora = q.field(2).asTime();
        d.Situacao = q.field(3).asString();
        d.Tela = q.field(4).asString();
        d.Subtotal = q.field(5).asDecimal();
        d.Desconto = q.field(6).asDecimal();
        d.Total = q.field(7).asDecimal();
        d.Dinheiro = q.field(8).asDecimal();
        d.Troco = q.field(9).asDecimal();
        d.Observacoes = q.field(10).asString();
        d.IdCliente = int(q.field(11).asInt());
        d.Razao = q.field(12).asString();
        d.Cnpj = q.field(13).asString();
        d.Endereco = q.field(14).asString();
        d.Numero = q.field(15).asString();
        d.Complemento = q.field(16).asString();
        d.Bairro = q.field(17).asString();
        d.Municipio = q.field(18).asString();
        d.Uf = q.field(19).asString();
        d.Cep = q.field(20).asString();
        d.Fone1 = q.field(21).asString();
        d.Celular1 = q.field(22).asString();
        d.Vendedor = q.field(23).asString();
    }
    q.close();
    // The company is checked in the header query alone; the queries below filter by sale number.
    // Leaving here keeps them from loading the items of a sale that belongs to another company.
    if (d.Codigo == 0) {
        dados_.Conexao.commit();
        return d;
    }
    const QVariantHash pv{{QStringLiteral("V"), venda}};
    // Items come in the order of their ITEM number, with CODIGO deciding between equal numbers so
    // that repeated reprints list them alike.
    q.exec(QStringLiteral("SELECT D.ID_PRODUTO, PR.DESCRICAO, D.UNIDADE, D.QTD, D.PRECO, D.VDESCONTO, D.TOTAL "
                          "FROM VENDAS_DETALHE D LEFT JOIN PRODUTO PR ON PR.CODIGO = D.ID_PRODUTO "
                          "WHERE D.FKVENDA = :V ORDER BY D.ITEM, D.CODIGO"),
           pv);
    while (q.next()) {
        TItemDav i;
        i.IdProduto = int(q.field(0).asInt());
        // An item whose product was deleted is still printed, for instance as "PRODUTO 15".
        i.Descricao = q.field(1).isNull() ? QStringLiteral("PRODUTO %1").arg(i.IdProduto) : q.field(1).asString();
        i.Unidade = q.field(2).asString();
        i.Qtd = q.field(3).asDecimal();
        i.Preco = q.field(4).asDecimal();
        i.VDesconto = q.field(5).asDecimal();
        i.Total = q.field(6).asDecimal();
        d.Itens.push_back(i);
    }
    q.close();
    // Payments of zero are left out, so they do not appear on the ticket as empty payment forms.
    q.exec(QStringLiteral("SELECT F.DESCRICAO, P.VALOR FROM VENDAS_FPG P LEFT JOIN FORMA_PAGAMENTO F ON F.CODIGO = P.ID_FORMA "
                          "WHERE P.VENDAS_MASTER = :V AND P.VALOR > 0 ORDER BY P.CODIGO"),
           pv);
    while (q.next())
        d.Pagamentos.push_back({q.field(0).asString(), q.field(1).asDecimal()});
    q.close();
    // The due-date order matters because TicketDav pairs neighbouring instalments on the same
    // line.
    q.exec(QStringLiteral("SELECT DTVENCIMENTO, VALOR FROM CRECEBER WHERE FK_VENDA = :V ORDER BY DTVENCIMENTO"), pv);
    while (q.next())
        d.Parcelas.push_back({q.field(0).asDate(), q.field(1).asDecimal()});
    q.close();
    dados_.Conexao.commit();
    return d;
}

// Checks the sale, reads the company's heading, builds the lines and prints them. True means the
// text was handed to an active printer without a printer error. A database error is not caught
// here and reaches the caller.
bool TReimpressaoPedido::ImprimirPedido(int venda)
{
    const TDav d = Ler(venda);
    const QString numero = QString::number(venda);
    if (d.Codigo == 0) {
        TDialogo::Informar(QStringLiteral("Nada encontrado"), QStringLiteral("Venda ") + numero + QStringLiteral(" não encontrada nesta empresa."));
        return false;
    }
    // Tested again although Listar leaves cancelled sales out: the sale may have been cancelled
    // since the list was read, or its number may come from elsewhere.
    if (d.Situacao.trimmed() == QLatin1String("C")) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("A venda ") + numero + QStringLiteral(" está CANCELADA. Reimpressão não permitida."));
        return false;
    }
    if (d.Itens.empty()) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("A venda ") + numero + QStringLiteral(" não possui itens."));
        return false;
    }
    TEmpresaTicket e;
    {
        db::Query q(dados_.Conexao);
        q.exec(QStringLiteral("SELECT FANTASIA, ENDERECO, NUMERO, BAIRRO, CIDADE, UF, FONE FROM EMPRESA WHERE CODIGO = :E"),
               {{QStringLiteral("E"), dados_.idEmpresa}});
        // Without a company row the heading fields stay empty and the ticket is still printed.
        if (q.next())
            e = {q.field(0).asString(), q.field(1).asString(), q.field(2).asString(), q.field(3).asString(),
                 q.field(4).asString(), q.field(5).asString(), q.field(6).asString()};
        q.close();
        dados_.Conexao.commit();
    }
    // All database reading ends before the printer is configured, so a slow or failing printer
    // holds no transaction open.
    const QStringList linhas = TicketDav(e, Largura(), dados_.TerminalCaixa, d, Agora());
    TLog::Passo(QStringLiteral("VUK"), QStringLiteral("reimprimir DAV"), QStringLiteral("venda=%1").arg(venda));
    try {
        // configured again even when active: the last ticket may have gone to the kitchen's port
        impressora_.ConfiguraImpressora();
        // A printer that is not active after being configured falls through to the same error
        // dialog as an exception; the exception is also logged with its message.
        if (impressora_.Ativo()) {
            impressora_.ImprimeLogo();
            impressora_.ImprimeTexto(linhas.join(QLatin1Char('\n')));
            return true;
        }
    } catch (const impressao::EImpressora &e) {
        TLog::Erro(QStringLiteral("VUK"), QStringLiteral("DAV nao reimprimiu"), QStringLiteral("venda=%1 | %2").arg(venda).arg(e.mensagem()));
    }
    TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Erro ao imprimir!"));
    return false;
}

// ---------------------------------------------------------------- NFC-e reprint

TReimpressaoNFCe::TReimpressaoNFCe(TDados &dados, Impressora imprimir) : dados_(dados), imprimir_(std::move(imprimir)) {}

// Lists the documents of the period in status T or O, highest number first. The status is filtered
// here alone; Imprimir loads whichever code it is given.
std::vector<TNFCeListada> TReimpressaoNFCe::Listar(const QDate &inicio, const QDate &fim)
{
    std::vector<TNFCeListada> r;
    db::Query q(dados_.Conexao);
    q.exec(QStringLiteral("SELECT N.CODIGO, N.NUMERO, N.DATA_EMISSAO, P.RAZAO, N.TOTAL FROM NFCE_MASTER N "
                          "LEFT JOIN PESSOA P ON P.CODIGO = N.ID_CLIENTE "
                          "WHERE N.DATA_EMISSAO BETWEEN :INI AND :FIM AND N.SITUACAO IN ('T', 'O') ORDER BY N.NUMERO DESC"),
           {{QStringLiteral("INI"), inicio}, {QStringLiteral("FIM"), fim}});
    while (q.next())
        r.push_back({int(q.field(0).asInt()), int(q.field(1).asInt()), q.field(2).asDate(), q.field(3).asString(), q.field(4).asDecimal()});
    q.close();
    dados_.Conexao.commit();
    return r;
}

// Returns normally only after the callback finished; every refusal is thrown for the caller to
// show.
void TReimpressaoNFCe::Imprimir(int codigo)
{
    const QString CAT = QStringLiteral("Reimpressao");
    // Code 0 stands for no row selected and is refused before the database is read.
    if (codigo == 0)
        throw TErroVuk(QStringLiteral("Selecione a NFC-e que deseja reimprimir."));
    TNFCeArmazenada n;
    db::Query q(dados_.Conexao);
    q.exec(QStringLiteral("SELECT CODIGO, NUMERO, SERIE, SITUACAO, XML, TRIB_FED, TRIB_EST, TRIB_MUN FROM NFCE_MASTER WHERE CODIGO = :C"),
           {{QStringLiteral("C"), codigo}});
    // The result is kept in a variable so the query is closed and the read committed whether or
    // not a row was found; the not-found error is thrown after that.
    const bool achou = q.next();
    if (achou) {
        n.Codigo = int(q.field(0).asInt());
        n.Numero = int(q.field(1).asInt());
        n.Serie = q.field(2).asString();
        n.Situacao = q.field(3).asString();
        n.Xml = q.field(4).asString();
        n.TribFed = q.field(5).asDecimal();
        n.TribEst = q.field(6).asDecimal();
        n.TribMun = q.field(7).asDecimal();
    }
    q.close();
    dados_.Conexao.commit();
    // Logged before the result is tested, so an attempt with an unknown code leaves a trace as
    // well.
    TLog::Passo(CAT, QStringLiteral("reimprimir NFCe"), QStringLiteral("codigo=%1 numero=%2").arg(codigo).arg(n.Numero));
    if (!achou)
        throw TErroVuk(QStringLiteral("NFC-e não encontrado!"));
    try {
        if (!imprimir_)
            throw TErroVuk(QStringLiteral("Impressão de NFC-e indisponível."));
        // The callback gets the whole stored document, its XML and the three tax amounts included,
        // with no read left open on the connection while it prints.
        imprimir_(n);
    } catch (const std::exception &e) {
        // The log takes the size of the XML and not its content, which is enough to tell an empty
        // document from a printing failure.
        TLog::Erro(CAT, QStringLiteral("falha ao reimprimir NFCe"),
                   QStringLiteral("codigo=%1 numero=%2 serie=%3 situacao=%4 xml=%5 bytes | %6")
                       .arg(n.Codigo).arg(n.Numero).arg(n.Serie, n.Situacao).arg(n.Xml.size()).arg(QString::fromUtf8(e.what())));
        // A bare throw passes on the original exception with its own type, so the caller can still
        // tell the kinds of error apart.
        throw;
    }
    TLog::Info(CAT, QStringLiteral("NFCe reimpressa"), QStringLiteral("codigo=%1 numero=%2 serie=%3").arg(n.Codigo).arg(n.Numero).arg(n.Serie));
}

} // namespace vuk
