/*
 * Reads a quotation once into a TDocOrcamento and turns it into the A4 report, the receipt-roll
 * text and the e-mail and WhatsApp messages; the text builders work on that struct alone and need
 * no database. The PDF takes another path: MontarRelOrcamento runs its own queries and feeds them
 * to an XML layout, and GerarPdfOrcamento writes the result to disk. The messages carry the
 * attachment path they are given, so the PDF has to be generated before they are sent. Both
 * readers end with a commit on the shared connection.
 */
#include "sales/quotes/DocumentosOrcamento.h"

#include "core/data/Dados.h"
#include "core/data/Formatacao.h"
#include "core/reports/RelatorioHtml.h"
#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "sales/quotes/Orcamento.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTextStream>

namespace orcamento {

using db::Decimal;

namespace {

const QString kOrcamentoDocumentosOrcamento = QStringLiteral("Orcamento");

// Prepares and runs in one step; the caller holds the shared pointer while it reads the rows and
// closes the query itself.
std::shared_ptr<db::Query> rodarDocumentosOrcamento(db::Connection &c, const QString &sql, const QVariantHash &p = {})
{
    std::shared_ptr<db::Query> q = c.statement(sql);
    q->exec(sql, p);
    return q;
}

QString t(const db::Query &q, int i) { return q.field(i).asString().trimmed(); }

} // namespace

// -1234567.5 becomes "-1.234.567,50". The value is rounded first, so there are two decimals to
// split at the point.
QString Moeda(const Decimal &v)
{
    // "1.234,50": thousands with points, the decimal comma
    QString s = v.rounded(2).toString(2);
    // The sign is taken off before grouping, since it would count as a digit: "-123" would come
    // out as "-.123".
    const bool negativo = s.startsWith(QLatin1Char('-'));
    if (negativo)
        s.remove(0, 1);
    const int ponto = s.indexOf(QLatin1Char('.'));
    QString inteiro = s.left(ponto), fracao = s.mid(ponto + 1);
    // Works from the right, so an inserted point does not shift the positions still to come:
    // "1234567" gets one at 4, then at 1. Stopping at i > 0 keeps "123" from gaining a leading
    // point.
    for (int i = inteiro.size() - 3; i > 0; i -= 3)
        inteiro.insert(i, QLatin1Char('.'));
    return (negativo ? QStringLiteral("-") : QString()) + inteiro + QLatin1Char(',') + fracao;
}

// Like Moeda but without thousands points, which saves width in the roll's columns: 1234.5 gives
// "1234,50".
QString Valor2(const Decimal &v) { return v.rounded(2).toString(2).replace(QLatin1Char('.'), QLatin1Char(',')); }

// Drops the zeros that carry no value: "2.500" gives "2,5" and "3.000" gives "3".
QString QtdTexto(const Decimal &v)
{
    QString s = v.toString();
    // Zeros are cut only after a decimal point; without this test "10" would shrink to "1".
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
    }
    return s.replace(QLatin1Char('.'), QLatin1Char(','));
}

// Pads without cutting: 7 gives "0007", 12345 stays "12345".
QString Numero4(qint64 n) { return QString::number(n).rightJustified(4, QLatin1Char('0')); }

// With no row for that code the struct is returned as constructed, so the documents print without
// company data and do not fail.
TEmpresaDoc LerEmpresaDoc(TDados &dados, int empresa)
{
    TEmpresaDoc e;
    const auto q = rodarDocumentosOrcamento(dados.Conexao,
                         QStringLiteral("SELECT CODIGO, FANTASIA, RAZAO, ENDERECO, NUMERO, BAIRRO, CIDADE, UF, FONE, EMAIL FROM EMPRESA "
                                        "WHERE CODIGO = :E"),
                         {{QStringLiteral("E"), empresa}});
    if (q->next()) {
        e.Codigo = int(q->field(0).asInt());
        e.Fantasia = t(*q, 1);
        e.Razao = t(*q, 2);
        e.Endereco = t(*q, 3);
        e.Numero = t(*q, 4);
        e.Bairro = t(*q, 5);
        e.Cidade = t(*q, 6);
        e.UF = t(*q, 7);
        e.Fone = t(*q, 8);
        e.Email = t(*q, 9);
    }
    q->close();
    return e;
}

// Achou tells whether the header was found; without it the items are not read and the list stays
// empty. The company is read in both cases.
TDocOrcamento LerDocOrcamento(TDados &dados, int codigo)
{
    TDocOrcamento o;
    db::Connection &c = dados.Conexao;
    // Fields are read by position, so a column added or moved here shifts the indexes below. The
    // left joins keep a quotation that has no salesperson or no registered customer.
    const auto q = rodarDocumentosOrcamento(c,
                         QStringLiteral("SELECT orc.CODIGO, orc.DATA, orc.SITUACAO, orc.CLIENTE, orc.TELEFONE, orc.CELULAR, orc.ENDERECO, "
                                        "orc.NUMERO, orc.BAIRRO, orc.CIDADE, orc.UF, orc.CEP, orc.CNPJ, orc.FORMA_PAGAMENTO, orc.OBS, "
                                        "ve.NOME, p.IE, p.EMAIL1, orc.VALIDADE, orc.FK_CLIENTE, orc.SUBTOTAL, orc.DESCONTO, orc.TOTAL, "
                                        "orc.FKEMPRESA FROM ORCAMENTO orc LEFT JOIN VENDEDORES ve ON ve.CODIGO = orc.FKVENDEDOR "
                                        "LEFT JOIN PESSOA p ON p.CODIGO = orc.FK_CLIENTE WHERE orc.CODIGO = :C"),
                         {{QStringLiteral("C"), codigo}});
    // The data module's company is the fallback, used when the quotation is not found or its
    // FKEMPRESA is null or zero.
    int empresa = dados.idEmpresa;
    if (q->next()) {
        o.Achou = true;
        o.Codigo = int(q->field(0).asInt());
        o.Data = q->field(1).asDate();
        o.Situacao = t(*q, 2);
        // From here to the e-mail the texts are kept as stored, padding included, so code that
        // tests them for being empty has to trim them first.
        o.Cliente = q->field(3).asString();
        o.Telefone = q->field(4).asString();
        o.Celular = q->field(5).asString();
        o.Endereco = q->field(6).asString();
        o.Numero = q->field(7).asString();
        o.Bairro = q->field(8).asString();
        o.Cidade = q->field(9).asString();
        o.UF = q->field(10).asString();
        o.Cep = q->field(11).asString();
        o.Cnpj = q->field(12).asString();
        o.FormaPagamento = q->field(13).asString();
        o.Obs = q->field(14).asString();
        o.Vendedor = q->field(15).asString();
        o.IE = q->field(16).asString();
        o.Email1 = q->field(17).asString();
        o.Validade = int(q->field(18).asInt());
        o.FkCliente = int(q->field(19).asInt());
        // The three totals are rounded to cents here, while the items' quantity, price and total
        // keep their stored decimals.
        o.Subtotal = q->field(20).asDecimal().rounded(2);
        o.Desconto = q->field(21).asDecimal().rounded(2);
        o.Total = q->field(22).asDecimal().rounded(2);
        if (q->field(23).asInt() > 0)
            empresa = int(q->field(23).asInt());
    }
    q->close();
    if (o.Achou) {
        // The product's current description goes before the one saved in the item; the saved one
        // serves when the product row is gone or has no description. The left joins keep such
        // items in the list.
        const auto i = rodarDocumentosOrcamento(c,
                             QStringLiteral("select oi.ITEM, oi.FK_PRODUTO, coalesce(pr.DESCRICAO, oi.DESCRICAO) DESCRICAO, gr.DESCRICAO GRADE, "
                                            "pr.UNIDADE, oi.QTD, oi.PRECO, oi.TOTAL from ORCAMENTO_ITEM oi left join PRODUTO pr on "
                                            "pr.CODIGO = oi.FK_PRODUTO left join PRODUTO_GRADE gr on gr.CODIGO = oi.FK_GRADE "
                                            "where oi.FK_ORCAMENTO = :ORC order by oi.ITEM"),
                             {{QStringLiteral("ORC"), codigo}});
        while (i->next()) {
            TItemDocOrcamento it;
            it.Item = int(i->field(0).asInt());
            it.Produto = int(i->field(1).asInt());
            it.Descricao = t(*i, 2);
            it.Grade = t(*i, 3);
            it.Unidade = t(*i, 4);
            it.Qtd = i->field(5).asDecimal();
            it.Preco = i->field(6).asDecimal();
            it.Total = i->field(7).asDecimal();
            o.Itens.push_back(it);
        }
        i->close();
    }
    o.Empresa = LerEmpresaDoc(dados, empresa);
    // Ends the transaction the reads opened on the shared connection.
    c.commit();
    return o;
}

// The separator goes in only between two parts that have text: "Rua A" with ", " and "10" gives
// "Rua A, 10", an empty number leaves "Rua A", and a first part gets no separator before it.
QString JuntarParte(const QString &atual, const QString &separador, const QString &parte)
{
    const QString p = parte.trimmed();
    if (p.isEmpty())
        return atual;
    if (atual.isEmpty())
        return p;
    return atual + separador + p;
}

QString TituloOrcamentoA4(const TDocOrcamento &o) { return QStringLiteral("Orçamento Nº ") + Numero4(o.Codigo); }

QString SubtituloOrcamentoA4(const TDocOrcamento &o)
{
    return QStringLiteral("Cliente: ") + o.Cliente.trimmed() + QStringLiteral("   |   Emissão: ") + o.Data.toString(QStringLiteral("dd/MM/yyyy"))
        + QStringLiteral("   |   Situação: ") + NomeDaSituacao(o.Situacao);
}

// Builds the block above the item table, one string for each line. Lines without content are left
// out, so their number varies; the totals line is added unconditionally and comes last.
QStringList LinhasInfoOrcamentoA4(const TDocOrcamento &o)
{
    QString endereco;
    // With no number and no CEP the steps give "Rua A - Centro - Santos/SP": each separator
    // belongs to the part after it and disappears with it.
    endereco = JuntarParte(endereco, QString(), o.Endereco);
    endereco = JuntarParte(endereco, QStringLiteral(", "), o.Numero);
    endereco = JuntarParte(endereco, QStringLiteral(" - "), o.Bairro);
    endereco = JuntarParte(endereco, QStringLiteral(" - "), o.Cidade);
    endereco = JuntarParte(endereco, QStringLiteral("/"), o.UF);
    endereco = JuntarParte(endereco, QStringLiteral("   CEP "), o.Cep);
    QString contatos;
    // Tested before the label is added, because "Telefone: " alone is not empty and JuntarParte
    // would keep it.
    if (!o.Telefone.trimmed().isEmpty())
        contatos = JuntarParte(contatos, QStringLiteral("   |   "), QStringLiteral("Telefone: ") + o.Telefone.trimmed());
    if (!o.Celular.trimmed().isEmpty())
        contatos = JuntarParte(contatos, QStringLiteral("   |   "), QStringLiteral("Celular: ") + o.Celular.trimmed());
    if (!o.Email1.trimmed().isEmpty())
        contatos = JuntarParte(contatos, QStringLiteral("   |   "), QStringLiteral("E-mail: ") + o.Email1.trimmed());
    QString documentos;
    if (!o.Cnpj.trimmed().isEmpty())
        documentos = JuntarParte(documentos, QStringLiteral("   |   "), QStringLiteral("CPF/CNPJ: ") + o.Cnpj.trimmed());
    if (!o.IE.trimmed().isEmpty())
        documentos = JuntarParte(documentos, QStringLiteral("   |   "), QStringLiteral("IE: ") + o.IE.trimmed());
    QString obs = o.Obs;
    // The pair "\r\n" is replaced first so that it becomes one space; done after the single
    // characters it would leave two.
    obs.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    obs = obs.trimmed();

    QStringList l;
    if (!documentos.isEmpty())
        l << documentos;
    if (!endereco.isEmpty())
        l << QStringLiteral("Endereço: ") + endereco;
    if (!contatos.isEmpty())
        l << contatos;
    if (!o.Vendedor.trimmed().isEmpty())
        l << QStringLiteral("Vendedor: ") + o.Vendedor.trimmed();
    if (!o.FormaPagamento.trimmed().isEmpty())
        l << QStringLiteral("Forma de pagamento: ") + o.FormaPagamento.trimmed();
    // Needs both a positive number of days and a valid date. 15 days from 10/03/2024 print as "15
    // dia(s), até 25/03/2024".
    if (o.Validade > 0 && o.Data.isValid())
        l << QStringLiteral("Validade da proposta: ") + QString::number(o.Validade) + QStringLiteral(" dia(s), até ")
                + o.Data.addDays(o.Validade).toString(QStringLiteral("dd/MM/yyyy"));
    if (!obs.isEmpty())
        l << QStringLiteral("Observação: ") + obs;
    l << QStringLiteral("Subtotal: R$ ") + Moeda(o.Subtotal) + QStringLiteral("   |   Desconto: R$ ") + Moeda(o.Desconto)
            + QStringLiteral("   |   TOTAL DO ORÇAMENTO: R$ ") + Moeda(o.Total);
    return l;
}

// Returns false, after telling the user, when there is nothing to print; that covers a quotation
// that was not found, since its item list is empty too.
bool ImprimirOrcamentoA4(TDados &dados, int codigo)
{
    TLog::Passo(kOrcamentoDocumentosOrcamento, QStringLiteral("impressão do orçamento"), QStringLiteral("número %1").arg(codigo));
    const TDocOrcamento o = LerDocOrcamento(dados, codigo);
    TRelatorioHtml rel(TituloOrcamentoA4(o), SubtituloOrcamentoA4(o));
    for (const QString &linha : LinhasInfoOrcamentoA4(o))
        rel.AddInfo(linha);
    rel.RotuloAssinatura = QStringLiteral("De acordo - assinatura do cliente");
    // The second argument is the dataset column that fills the report column, so these names have
    // to match the ones given to TTabelaMemoria below.
    rel.AddColuna(QStringLiteral("Item"), QStringLiteral("ITEM"), raCentro, QStringLiteral("inteiro"));
    rel.AddColuna(QStringLiteral("Cód."), QStringLiteral("FK_PRODUTO"), raCentro, QStringLiteral("inteiro"));
    rel.AddColuna(QStringLiteral("Produto"), QStringLiteral("DESCRICAO"), raEsquerda);
    rel.AddColuna(QStringLiteral("Grade"), QStringLiteral("GRADE"), raCentro);
    rel.AddColuna(QStringLiteral("Un."), QStringLiteral("UNIDADE"), raCentro);
    rel.AddColuna(QStringLiteral("Qtd."), QStringLiteral("QTD"), raDireita, QStringLiteral("qtd"));
    rel.AddColuna(QStringLiteral("Preço R$"), QStringLiteral("PRECO"), raDireita, QStringLiteral("moeda"));
    rel.AddColuna(QStringLiteral("Total R$"), QStringLiteral("TOTAL"), raDireita, QStringLiteral("moeda"), true);
    TTabelaMemoria itens({QStringLiteral("ITEM"), QStringLiteral("FK_PRODUTO"), QStringLiteral("DESCRICAO"), QStringLiteral("GRADE"),
                          QStringLiteral("UNIDADE"), QStringLiteral("QTD"), QStringLiteral("PRECO"), QStringLiteral("TOTAL")});
    // Values go in by position, in the order of the names above. Decimals are wrapped as QVariant
    // to keep their exact type and avoid a conversion to double.
    for (const TItemDocOrcamento &i : o.Itens)
        itens.Adicionar({i.Item, i.Produto, i.Descricao, i.Grade, i.Unidade, QVariant::fromValue(i.Qtd), QVariant::fromValue(i.Preco),
                         QVariant::fromValue(i.Total)});
    rel.CarregarDataset(itens);
    // Checked after loading but before Abrir, so an empty quotation opens no report.
    if (rel.QtdLinhas() == 0) {
        TLog::Aviso(kOrcamentoDocumentosOrcamento, QStringLiteral("impressão do orçamento"), QStringLiteral("orçamento %1 sem itens").arg(codigo));
        TDialogo::Avisar(QStringLiteral("Impressão"), QStringLiteral("Este orçamento não tem itens para imprimir."));
        return false;
    }
    rel.Abrir();
    TLog::Info(kOrcamentoDocumentosOrcamento, QStringLiteral("impressão do orçamento"),
               QStringLiteral("orçamento %1 com %2 item(ns)").arg(codigo).arg(rel.QtdLinhas()));
    return true;
}

// Returns the receipt as text lines with the printer's formatting tags left in. The clock is a
// parameter, so the same quotation and time give the same text.
QStringList LinhasOrcamentoBobina(const TDocOrcamento &o, const QDateTime &agora)
{
    using formatacao::Alinha;
    const TEmpresaDoc &e = o.Empresa;
    QStringList l;
    // The name is cut to 44 characters, and the customer fields below to 33, to keep each on one
    // line of the roll.
    l << QStringLiteral("<N>") + e.Fantasia.left(44) + QStringLiteral("</n>");
    l << e.Endereco + QLatin1Char(',') + e.Numero;
    l << e.Bairro.trimmed() + QStringLiteral(" - ") + e.Cidade.trimmed() + QLatin1Char('-') + e.UF.trimmed();
    l << QStringLiteral("Fone: ") + e.Fone.trimmed();
    l << QStringLiteral("</linha_simples>");
    l << QStringLiteral("<N><ce>*** ORÇAMENTO No. ") + Numero4(o.Codigo) + QStringLiteral(" ***</CE></n>");
    l << QStringLiteral("</linha_simples>");
    l << QStringLiteral("Cliente...: ") + o.Cliente.left(33);
    // The street is cut to 30 before the number is joined, so the final cut to 33 still leaves
    // room for the comma and at least two characters of the number.
    l << QStringLiteral("Endereco..: ") + (o.Endereco.left(30) + QLatin1Char(',') + o.Numero).left(33);
    l << QStringLiteral("Bairro....: ") + o.Bairro.left(33);
    l << QStringLiteral("Telefone..: ") + o.Telefone.left(33);
    // The date is the quotation's own, but the hour is the time of printing.
    l << QStringLiteral("Data:") + o.Data.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" Hora:") + agora.time().toString(QStringLiteral("hh:mm:ss"));
    l << QStringLiteral("Vendedor:") + o.Vendedor;
    l << QStringLiteral("</linha_simples>");
    l << QStringLiteral("<C>COD PRODUTO                       QTD    VALOR     TOTAL</C>");
    l << QStringLiteral("</linha_simples>");
    for (const TItemDocOrcamento &i : o.Itens) {
        // The requested widths 4, 22, 6, 8 and 9 plus six single spaces make 55 characters. A
        // change to one of them has to be matched in the heading line above, which is fixed text.
        QString s = QStringLiteral(" ") + Alinha(QString::number(i.Produto), 4, false) + QLatin1Char(' ')
            + Alinha(i.Descricao.left(22) + QLatin1Char(' ') + i.Grade.left(8), 22, false) + QLatin1Char(' ') + Alinha(QtdTexto(i.Qtd), 6, true)
            + QLatin1Char(' ') + Alinha(Valor2(i.Preco), 8, true) + QLatin1Char(' ') + Alinha(Valor2(i.Total), 9, true) + QLatin1Char(' ');
        l << QStringLiteral("<C>") + s + QStringLiteral("</C>");
    }
    l << QStringLiteral("</linha_simples>");
    // Label and amount ask for 12 and 10 characters, so the three figures line up. Subtotal and
    // total have thousands points; the discount goes through Valor2 and has none.
    l << QLatin1Char(' ') + Alinha(QStringLiteral("SUBTOTAL.: "), 12, false) + Alinha(Moeda(o.Subtotal), 10, true);
    l << QLatin1Char(' ') + Alinha(QStringLiteral("DESCONTO.: "), 12, false) + Alinha(Valor2(o.Desconto), 10, true);
    l << QLatin1Char(' ') + Alinha(QStringLiteral("TOTAL....: "), 12, false) + Alinha(Moeda(o.Total), 10, true);
    l << QString(29, QLatin1Char(' ')) << QString(29, QLatin1Char(' '));
    l << QStringLiteral("</linha_simples>");
    l << QStringLiteral("<ce><<Obrigado Pela Preferencia>></CE>");
    l << QStringLiteral("</linha_simples>");
    // The notes go in as stored, so line breaks in them survive and one entry may print as several
    // lines.
    l << o.Obs;
    l << QStringLiteral("</linha_dupla>");
    l << QStringLiteral("Relatório emitido em ") + agora.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"));
    l << QStringLiteral("</corte>");
    return l;
}

// The callback is optional and gets the text first; orcamento.txt in the given folder is written
// with or without it, replacing the previous quotation's text.
void ImprimirOrcamentoBobina(TDados &dados, int codigo, const QString &pasta, const std::function<void(const QString &)> &imprimir)
{
    const TDocOrcamento o = LerDocOrcamento(dados, codigo);
    const QString texto = LinhasOrcamentoBobina(o, QDateTime::currentDateTime()).join(QLatin1Char('\n'));
    if (imprimir)
        imprimir(texto);
    QFile f(QDir(pasta).filePath(QStringLiteral("orcamento.txt")));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        QTextStream s(&f);
        s << texto << '\n';
    }
}

// Loads the layout from the folder's Relatorio directory and then attaches three datasets under
// the names "orcamento", "itensO" and "empresa". The same code parameter serves the header, item
// and company lookups.
relatorio::TRelatorio MontarRelOrcamento(TDados &dados, int codigo, const QString &pasta)
{
    relatorio::TRelatorio rel;
    rel.carregar(QDir(pasta).filePath(QStringLiteral("Relatorio/RelOrcamento.xml")));
    const QVariantHash p{{QStringLiteral("C"), codigo}};
    using relatorio::TTabela;
    // In SQL one null makes a whole concatenation null, hence a COALESCE around each address part.
    // Unlike JuntarParte, this keeps the separators of empty parts.
    rel.definirDados(QStringLiteral("orcamento"),
                     TTabela::daConsulta(dados.Conexao,
                                         QStringLiteral("SELECT orc.*, ve.NOME AS VENDEDOR, tr.NOME AS TRANSPORTADOR, p.IE, p.EMAIL1, "
                                                        "TRIM(COALESCE(orc.ENDERECO, '') || ', ' || COALESCE(orc.NUMERO, '') || ' - ' || "
                                                        "COALESCE(orc.BAIRRO, '') || ' - ' || COALESCE(orc.CIDADE, '') || '/' || "
                                                        "COALESCE(orc.UF, '')) AS ENDERECOCOMPLETO, orc.TOTAL AS TTOTAL "
                                                        "FROM ORCAMENTO orc LEFT JOIN VENDEDORES ve ON ve.CODIGO = orc.FKVENDEDOR "
                                                        "LEFT JOIN TRANSPORTADORA tr ON tr.CODIGO = orc.FK_TRANSP "
                                                        "LEFT JOIN PESSOA p ON p.CODIGO = orc.FK_CLIENTE WHERE orc.CODIGO = :C"),
                                         p));
    // VIRTUAL_PRODUTO follows the same choice as LerDocOrcamento: the product's description first,
    // the item's own when there is none.
    rel.definirDados(QStringLiteral("itensO"),
                     TTabela::daConsulta(dados.Conexao,
                                         QStringLiteral("SELECT oi.*, COALESCE(pr.DESCRICAO, oi.DESCRICAO) AS VIRTUAL_PRODUTO, pr.UNIDADE, "
                                                        "pr.LOCALIZACAO, pr.REFERENCIA, pr.PR_VENDA, gr.DESCRICAO AS GRADE FROM ORCAMENTO_ITEM oi "
                                                        "LEFT JOIN PRODUTO pr ON pr.CODIGO = oi.FK_PRODUTO LEFT JOIN PRODUTO_GRADE gr ON "
                                                        "gr.CODIGO = oi.FK_GRADE WHERE oi.FK_ORCAMENTO = :C ORDER BY oi.ITEM"),
                                         p));
    // A missing quotation or a null company reads as 0, and the dataset then uses the data
    // module's company, as LerDocOrcamento does.
    const int empresa = dados.Conexao.scalar(QStringLiteral("SELECT FKEMPRESA FROM ORCAMENTO WHERE CODIGO = :C"), p).toInt();
    rel.definirDados(QStringLiteral("empresa"),
                     TTabela::daConsulta(dados.Conexao, QStringLiteral("SELECT * FROM EMPRESA WHERE CODIGO = :E"),
                                         {{QStringLiteral("E"), empresa > 0 ? empresa : dados.idEmpresa}}));
    dados.Conexao.commit();
    return rel;
}

// One fixed name, so the PDF of each e-mail takes the place of the one before.
QString ArquivoPdfEmailOrcamento(const QString &pasta) { return QDir(pasta).filePath(QStringLiteral("Temp/ORCAMENTO.PDF")); }

// The code is part of the name, so different quotations keep separate files: code 12 gives
// Temp/ORCAMENTO12.pdf.
QString ArquivoPdfWhatsOrcamento(const QString &pasta, int codigo)
{
    return QDir(pasta).filePath(QStringLiteral("Temp/ORCAMENTO") + QString::number(codigo) + QStringLiteral(".pdf"));
}

// Answers the path when the file exists at the end and an empty string otherwise, so the caller
// must test the answer before attaching it.
QString GerarPdfOrcamento(TDados &dados, int codigo, const QString &pasta, const QString &arquivo)
{
    relatorio::TRelatorio rel = MontarRelOrcamento(dados, codigo, pasta);
    // Creates the missing folders on the way to the file, such as Temp on a first use.
    QDir().mkpath(QFileInfo(arquivo).absolutePath());
    // The earlier copy is removed first so that the existence test below does not take it for a
    // new PDF.
    QFile::remove(arquivo);
    rel.gerarPdf(arquivo);
    return QFileInfo::exists(arquivo) ? arquivo : QString();
}

// Only fills in the message; nothing is sent here. The address may come out empty when the
// quotation's customer has no e-mail.
TEmailDocumento EmailOrcamento(const TDocOrcamento &o, const QString &anexo)
{
    TEmailDocumento e;
    e.Nome = o.Empresa.Fantasia;
    e.Tipo = QStringLiteral("ORCAMENTO");
    e.TituloAnexo = QStringLiteral("ORCAMENTO N.") + QString::number(o.Codigo);
    e.Para = o.Email1.trimmed().toLower();
    // Set before the message, which repeats it: code 12 gives "SEGUE EM ANEXO ORCAMENTO N.12".
    e.Assunto = QStringLiteral("ORCAMENTO N.") + QString::number(o.Codigo);
    e.Mensagem = QStringLiteral("SEGUE EM ANEXO ") + e.Assunto;
    e.Anexo = anexo;
    return e;
}

// Fone stays empty when the quotation has neither number. The company appears by its Razao here,
// while the e-mail uses Fantasia.
TWhatsDocumento WhatsOrcamento(const TDocOrcamento &o, const QString &anexo)
{
    TWhatsDocumento w;
    w.Titulo = QStringLiteral("Enviar orçamento por WhatsApp");
    // the quotation's mobile, else its landline
    w.Fone = o.Celular.trimmed().isEmpty() ? o.Telefone.trimmed() : o.Celular.trimmed();
    w.Empresa = o.Empresa.Razao;
    w.Cliente = o.Cliente.trimmed();
    w.Origem = QStringLiteral("ORCAMENTO");
    w.Anexo = anexo;
    w.Mensagem = QStringLiteral("Conforme solicitado, segue o orçamento.");
    return w;
}

} // namespace orcamento
