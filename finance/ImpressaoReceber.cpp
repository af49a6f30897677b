/*
 * Turns receivables and payables into printable output in three independent ways: a template
 * report for the marked receivables, an HTML report over a list statement, and tagged text lines
 * for a receipt printer. The functions keep no state between calls; each reads through the
 * connection it is given and hands back a finished object. For the template report a caller asks
 * RecusaCarne first and builds with MontarCarne only when no refusal comes back, because
 * MontarCarne does not repeat that test. For the list, SubtituloDaLista words the filter and its
 * text is passed on to MontarRelatorioLista as the subtitle.
 */
#include "finance/ImpressaoReceber.h"

#include "core/data/Dados.h"
#include "core/reports/RelatorioHtml.h"
#include "platform/printing/DecodificadorTags.h"

#include <QDir>

namespace financeiro {

using db::Decimal;

namespace {

// Joins the codes for an SQL IN list: 12 and 7 give "12,7". An empty vector gives an empty text,
// and "IN ()" is not valid SQL, so each caller deals with the empty case before the text reaches a
// statement.
QString listaCodigos(const std::vector<int> &codigos)
{
    QStringList l;
    for (int c : codigos)
        l << QString::number(c);
    return l.join(u',');
}

} // namespace

// One count over all the marked codes decides: a single title whose SITUACAO is not 'A' refuses
// the whole selection. A NULL SITUACAO is read as 'A', so a title that never had a state written
// still passes.
std::optional<Recusa> RecusaCarne(TDados &dados, const std::vector<int> &marcados)
{
    // Must come before the query, since an empty selection would leave the IN list without values.
    if (marcados.empty())
        return Recusa{QStringLiteral("Carnê"), QStringLiteral("Selecione o título do qual você quer o carnê."), QString()};
    // The codes are integers of this program, never typed text.
    const int pagos = dados.Conexao
                          .scalar(QStringLiteral("SELECT COUNT(*) FROM CRECEBER WHERE CODIGO IN (%1) AND COALESCE(SITUACAO, 'A') <> 'A'")
                                      .arg(listaCodigos(marcados)))
                          .toInt();
    // Done before the count is tested, so the refusal and the acceptance below both leave with the
    // read already committed.
    dados.Conexao.commit();
    if (pagos > 0)
        return Recusa{QStringLiteral("Carnê"),
                      QStringLiteral("Este título já tem recebimento lançado: o carnê só sai de título inteiramente em aberto. Estorne o "
                                     "recebimento antes, na aba Parcelas recebidas."),
                      QString()};
    return std::nullopt;
}

// The flag bobina changes only the template file; both templates are fed the same two datasets. An
// empty selection is not an error here: it gives a report whose title dataset has no matching
// codes.
relatorio::TRelatorio MontarCarne(TDados &dados, const std::vector<int> &marcados, bool bobina, const QString &pastaRelatorios)
{
    relatorio::TRelatorio rel;
    rel.carregar(QDir(pastaRelatorios).filePath(bobina ? QStringLiteral("CarneBobina.xml") : QStringLiteral("Carne.xml")));
    db::Connection &c = dados.Conexao;
    // LEFT JOIN keeps a title whose customer or seller is missing, with RAZAO or VENDEDOR null.
    // With nothing marked the list becomes "-1", which keeps the statement valid. The order by due
    // date, then code, fixes the sequence in which the instalments are printed.
    rel.definirDados(QStringLiteral("frxDBReceber"),
                     relatorio::TTabela::daConsulta(
                         c, QStringLiteral("SELECT CR.*, P.RAZAO, VED.NOME AS VENDEDOR FROM CRECEBER CR LEFT JOIN PESSOA P ON P.CODIGO = "
                                           "CR.FKCLIENTE LEFT JOIN VENDEDORES VED ON VED.CODIGO = CR.ID_VENDEDOR WHERE CR.CODIGO IN (%1) "
                                           "ORDER BY CR.DTVENCIMENTO, CR.CODIGO")
                                .arg(marcados.empty() ? QStringLiteral("-1") : listaCodigos(marcados))));
    rel.definirDados(QStringLiteral("frxDBEmpresa"),
                     relatorio::TTabela::daConsulta(c, QStringLiteral("SELECT * FROM EMPRESA WHERE CODIGO = :E"),
                                                    {{QStringLiteral("E"), dados.idEmpresa}}));
    // One commit after both queries, so it covers the two reads together.
    c.commit();
    return rel;
}

// Builds the text from left to right: card legend, then the period if at least one date is valid,
// then the person if one is given. With no dates and no person the legend stands alone.
QString SubtituloDaLista(Lado lado, int cartao, const QDate &inicio, const QDate &fim, const QString &pessoa)
{
    QString s = LegendaDoCartao(lado, cartao);
    auto d = [](const QDate &x) { return x.toString(QStringLiteral("dd/MM/yyyy")); };
    if (inicio.isValid() || fim.isValid()) {
        // The literal 4 is the position of the settled card, crRecebidas in the receivables enum.
        // Inserting a card before it means changing this test and the one in MontarRelatorioLista
        // as well.
        s += QStringLiteral(" - ") +
             (cartao == 4 ? (lado == Lado::Receber ? QStringLiteral("Recebimento") : QStringLiteral("Pagamento")) : QStringLiteral("Vencimento"));
        // The order of the tests matters: both dates are tried first, so the later branches know
        // that just one is valid. An end date alone gives " até 31/01/2027", a start date alone "
        // a partir de 01/01/2027".
        if (inicio.isValid() && fim.isValid())
            s += QStringLiteral(" de ") + d(inicio) + QStringLiteral(" a ") + d(fim);
        else if (fim.isValid())
            s += QStringLiteral(" até ") + d(fim);
        else
            s += QStringLiteral(" a partir de ") + d(inicio);
    }
    if (!pessoa.isEmpty())
        s += (lado == Lado::Receber ? QStringLiteral(" - Cliente: ") : QStringLiteral(" - Fornecedor: ")) + pessoa;
    return s;
}

// The columns are declared first and the statement runs last, because the report object needs its
// layout before the rows arrive. A null result means that no report statement could be derived, so
// the caller must test the pointer before using it.
std::unique_ptr<TRelatorioHtml> MontarRelatorioLista(db::Connection &c, Lado lado, const QString &sqlLista, const QVariantHash &params,
                                                     int cartao, const QString &subtitulo)
{
    const QString sql = SqlDoRelatorio(lado, sqlLista);
    if (sql.isEmpty())
        return nullptr;
    const bool rec = lado == Lado::Receber;
    auto rel = std::make_unique<TRelatorioHtml>(rec ? QStringLiteral("Contas a Receber") : QStringLiteral("Contas a Pagar"), subtitulo);
    // The second argument is the field name looked up in the result, so the report statement has
    // to deliver each of these names for the chosen side. The headings may change freely; the
    // field names may not.
    rel->AddColuna(QStringLiteral("Nº"), QStringLiteral("CODIGO"), raCentro, QStringLiteral("inteiro"));
    rel->AddColuna(QStringLiteral("Emissão"), QStringLiteral("DATA"), raCentro, QStringLiteral("data"));
    rel->AddColuna(rec ? QStringLiteral("Cliente") : QStringLiteral("Fornecedor"), QStringLiteral("RAZAO"));
    rel->AddColuna(rec ? QStringLiteral("Histórico") : QStringLiteral("Produto"), QStringLiteral("HISTORICO"));
    rel->AddColuna(QStringLiteral("Doc."), QStringLiteral("DOC"));
    rel->AddColuna(QStringLiteral("Vencimento"), QStringLiteral("DTVENCIMENTO"), raCentro, QStringLiteral("data"));
    // Settled titles show when and how much was paid; the other cards show days late and open
    // balance in the same place. The paid fields are named differently in the two tables, hence
    // the choice by side.
    if (cartao == 4) {
        rel->AddColuna(rec ? QStringLiteral("Recebido em") : QStringLiteral("Pago em"), rec ? QStringLiteral("DATA_RECEBIMENTO") : QStringLiteral("DATA_PAGAMENTO"),
                       raCentro, QStringLiteral("data"));
        rel->AddColuna(QStringLiteral("Valor R$"), QStringLiteral("VALOR"), raDireita, QStringLiteral("moeda"), true);
        rel->AddColuna(rec ? QStringLiteral("Vl. recebido R$") : QStringLiteral("Vl. pago R$"), rec ? QStringLiteral("VRECEBIDO") : QStringLiteral("VLPAGO"),
                       raDireita, QStringLiteral("moeda"), true);
    } else {
        rel->AddColuna(QStringLiteral("Atraso (dias)"), QStringLiteral("ATRASO"), raCentro, QStringLiteral("inteiro"));
        rel->AddColuna(QStringLiteral("Valor R$"), QStringLiteral("VALOR"), raDireita, QStringLiteral("moeda"), true);
        rel->AddColuna(QStringLiteral("Saldo R$"), QStringLiteral("VL_RESTANTE"), raDireita, QStringLiteral("moeda"), true);
    }
    rel->RotuloAssinatura = QStringLiteral("Conferido por");
    // Values are passed by position, so their order has to be that in which the names first appear
    // in the statement. A name used twice gets one value: EMP, TEXTO, TEXTO, HOJE becomes the
    // values of EMP, TEXTO and HOJE. A name absent from params yields an invalid QVariant rather
    // than an error.
    QStringList nomes;
    db::Query::parseNamedParams(sql, &nomes);
    QVariantList valores;
    QStringList vistos;
    for (const QString &n : nomes)
        if (!vistos.contains(n)) {
            vistos << n;
            valores << params.value(n);
        }
    rel->ExecutarSQL(c, sql, valores);
    c.commit();
    return rel;
}

namespace {

// Cuts a longer text to w and fills a shorter one on its right side with c, so the result is
// exactly w characters. Compare preenche, which pads but never cuts.
QString aDireita(const QString &s, int w, QChar c = u' ') { return s.size() >= w ? s.left(w) : s + QString(w - s.size(), c); }
// A text longer than w is kept whole and pushes the rest of the line to the right, so a large
// number is not printed with digits missing.
QString preenche(const QString &s, int w) { return s.size() >= w ? s : s + QString(w - s.size(), u' '); }
QString semMilhar(const Decimal &v) { return v.toString(2).replace(u'.', u','); }
QString quantidade(const Decimal &v) { return v.normalized().toString().replace(u'.', u','); }

} // namespace

// A single query object serves all the reads, one after another, and is closed before each new
// statement. Only the starred headings follow colunas; the item lines have fixed column widths.
// The total is printed in either mode, while terminalCaixa adds subtotal, discount, amount paid,
// change and payment methods.
QStringList TextoPedidoBobina(TDados &dados, int venda, bool endereco, int colunas, bool terminalCaixa, const QDateTime &agora)
{
    db::Connection &c = dados.Conexao;
    db::Query q(c, &c.reading());
    QStringList l;
    // Text from data never reads as a printer tag.
    auto e = [](const QString &t) { return impressao::escapaTexto(t.trimmed()); };
    q.exec(QStringLiteral("SELECT FANTASIA, ENDERECO, NUMERO, BAIRRO, CIDADE, UF, FONE FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), dados.idEmpresa}});
    QString fantasia, end, num, bairro, cidade, uf, fone;
    // When the company row is missing the texts stay empty and the heading is still printed.
    if (q.next()) {
        fantasia = e(q.field(0).asString());
        end = e(q.field(1).asString());
        num = e(q.field(2).asString());
        bairro = e(q.field(3).asString());
        cidade = e(q.field(4).asString());
        uf = e(q.field(5).asString());
        fone = e(q.field(6).asString());
    }
    q.close();
    q.exec(QStringLiteral("SELECT PV.ID_CLIENTE, PV.DATA_EMISSAO, VE.NOME, PV.SUBTOTAL, PV.DESCONTO, PV.TOTAL, PV.DINHEIRO, PV.TROCO, "
                          "PV.OBSERVACOES FROM VENDAS_MASTER PV LEFT JOIN VENDEDORES VE ON VE.CODIGO = PV.FK_VENDEDOR WHERE PV.CODIGO = :V"),
           {{QStringLiteral("V"), venda}});
    // An unknown sale returns the list still empty, before any heading is added, so the caller can
    // tell it by isEmpty.
    if (!q.next()) {
        q.close();
        return l;
    }
    const int cliente = int(q.field(0).asInt());
    const QDate emissao = q.field(1).asDate();
    const QString vendedor = e(q.field(2).asString());
    const Decimal subtotal = q.field(3).asDecimal(), desconto = q.field(4).asDecimal(), total = q.field(5).asDecimal();
    const Decimal dinheiro = q.field(6).asDecimal(), troco = q.field(7).asDecimal();
    const QString obs = q.field(8).asString().trimmed();
    q.close();

    l << QStringLiteral("</ce><n>") + fantasia + QStringLiteral("</n>") << end + u',' + num
      << bairro + QStringLiteral(" - ") + cidade + u'-' + uf << QStringLiteral("Fone: ") + fone << QStringLiteral("</linha_simples>")
      << QStringLiteral("<n>") + aDireita(QStringLiteral("NOTA No. %1").arg(venda, 4, 10, QChar(u'0')), colunas, u'*') + QStringLiteral("</n>")
      << QStringLiteral("</linha_simples>");
    q.exec(QStringLiteral("SELECT RAZAO, CNPJ, ENDERECO, NUMERO, COMPLEMENTO, BAIRRO, MUNICIPIO, UF, CEP, FONE1, CELULAR1 FROM PESSOA WHERE CODIGO = :C"),
           {{QStringLiteral("C"), cliente}});
    // Eleven empty strings up front, one per selected field, so p[0] to p[10] can be read below
    // even when the customer is not found. Adding a field to the SELECT means changing this size
    // and the loop bound.
    QStringList p(11);
    if (q.next())
        for (int i = 0; i < 11; ++i)
            p[i] = e(q.field(i).asString());
    q.close();
    // The number is substituted before the name is appended, so a percent sign in the name is
    // never taken for a placeholder.
    l << QStringLiteral("</ae>Cliente...: %1=>").arg(cliente, 4, 10, QChar(u'0')) + p[0];
    if (endereco)
        l << QStringLiteral("CNPJ/CPF..:") + p[1] << QStringLiteral("Endereco..: ") + p[2] + u',' + p[3] << QStringLiteral("Comp......:") + p[4]
          << QStringLiteral("Bairro....: ") + p[5] << QStringLiteral("Cidade....: ") + p[6] + u'-' + p[7] << QStringLiteral("CEP.......: ") + p[8];
    // The date is the sale's own, while the hour comes from agora, so a copy printed later shows
    // the original date with the hour of printing.
    l << QStringLiteral("Telefone..: ") + p[9] + u' ' + p[10] << QStringLiteral("Emitido em:") + emissao.toString(QStringLiteral("dd/MM/yyyy"))
      << QStringLiteral("Hora......:") + agora.time().toString(QStringLiteral("hh:mm:ss")) << QStringLiteral("Vendedor..:") + vendedor
      << QStringLiteral("</linha_simples>") << QStringLiteral("<c><n>|COD|  |DESCRICAO| QTD|   |UND| |VL.UN|     |TOTAL|</c></n>")
      << QStringLiteral("</linha_simples>");
    // The unit recorded on the sale item wins over the product's current one. LEFT JOIN keeps an
    // item whose product no longer exists.
    q.exec(QStringLiteral("SELECT D.ID_PRODUTO, P.DESCRICAO, D.QTD, COALESCE(D.UNIDADE, P.UNIDADE), D.PRECO, D.VALOR_ITEM FROM VENDAS_DETALHE D "
                          "LEFT JOIN PRODUTO P ON P.CODIGO = D.ID_PRODUTO WHERE D.FKVENDA = :V ORDER BY D.ITEM"),
           {{QStringLiteral("V"), venda}});
    while (q.next()) {
        l << QStringLiteral("<c>") + preenche(e(q.field(0).asString()), 6) + u' ' + preenche(e(q.field(1).asString()).left(45), 45) +
                 QStringLiteral("</c>");
        const QString valor = semMilhar(q.field(5).asDecimal());
        // The item's value is aligned to the right in twelve characters so the totals line up:
        // "1234,50" has seven characters and gets five spaces before it.
        l << QStringLiteral("<c>                     ") + preenche(quantidade(q.field(2).asDecimal()), 6) + preenche(e(q.field(3).asString()), 6) +
                 preenche(semMilhar(q.field(4).asDecimal()), 8) + (valor.size() >= 12 ? valor : QString(12 - valor.size(), u' ') + valor) +
                 QStringLiteral("</c>");
    }
    q.close();
    l << QStringLiteral("</linha_simples>");
    if (terminalCaixa)
        l << QStringLiteral("</ae>SubtTotal..: ") + subtotal.toBrazilian(2) << QStringLiteral("Desconto...: ") + semMilhar(desconto);
    l << QStringLiteral("Total......: ") + total.toBrazilian(2);
    if (terminalCaixa) {
        l << QStringLiteral("Valor Pago.: ") + dinheiro.toBrazilian(2) << QStringLiteral("Troco......: ") + troco.toBrazilian(2)
          << QStringLiteral("<n>") + aDireita(QStringLiteral("Forma de pagamento"), colunas, u'*') + QStringLiteral("</n>");
        q.exec(QStringLiteral("SELECT F.DESCRICAO, V.TOTAL FROM VENDAS_FPG V LEFT JOIN FORMA_PAGAMENTO F ON F.CODIGO = V.ID_FORMA "
                              "WHERE V.VENDAS_MASTER = :V AND V.VALOR > 0 ORDER BY V.CODIGO"),
               {{QStringLiteral("V"), venda}});
        // A method is listed only when both columns are positive: VALOR in the statement and TOTAL
        // here.
        while (q.next())
            if (q.field(1).asDecimal() > Decimal())
                l << aDireita(e(q.field(0).asString()), 20, u'.') + QStringLiteral(": ") + q.field(1).asDecimal().toBrazilian(2);
        q.close();
    }
    // Collected before anything is printed, because the heading must appear only when the sale has
    // instalments.
    std::vector<std::pair<QDate, Decimal>> parcelas;
    q.exec(QStringLiteral("SELECT DTVENCIMENTO, VALOR FROM CRECEBER WHERE FK_VENDA = :V ORDER BY DTVENCIMENTO, CODIGO"), {{QStringLiteral("V"), venda}});
    while (q.next())
        parcelas.emplace_back(q.field(0).asDate(), q.field(1).asDecimal());
    q.close();
    if (!parcelas.empty()) {
        l << QStringLiteral("<n>") + aDireita(QStringLiteral("Parcelas"), colunas, u'*') + QStringLiteral("</n>");
        // Two instalments share a line, so three of them give one line with two and one with a
        // single entry. The inner test keeps an odd count from reading past the end.
        for (std::size_t i = 0; i < parcelas.size(); i += 2) {
            QString linha = parcelas[i].first.toString(QStringLiteral("dd/MM/yyyy")) + u' ' + semMilhar(parcelas[i].second);
            if (i + 1 < parcelas.size())
                linha += u' ' + parcelas[i + 1].first.toString(QStringLiteral("dd/MM/yyyy")) + u' ' + semMilhar(parcelas[i + 1].second);
            l << linha;
        }
    }
    if (!obs.isEmpty())
        l << QStringLiteral("</linha_simples>") << e(obs);
    l << QStringLiteral("</linha_simples>") << QStringLiteral("</ae>Declaro ter recebido a mercadoria, ") << QStringLiteral("Assinatura:")
      << QStringLiteral("</linha_simples>") << QStringLiteral("<ce><n>DOCUMENTO NAO FISCAL</n></ce>")
      << QStringLiteral("<ce>**Obrigado Pela Preferência**</ce>") << QStringLiteral("</linha_dupla>")
      << QStringLiteral("Relatório emitido em ") + agora.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")) << QStringLiteral("</corte>");
    return l;
}

} // namespace financeiro
