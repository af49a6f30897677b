/*
 * Builds a sale's order from a report template and delivers it as a PDF, a preview or a direct
 * print. The three output functions choose a template with ModeloPedido and leave the loading and
 * filling to MontarPedido, so all of them print the same data. They differ on failure:
 * GerarPdfPedido logs the exception and returns an empty path, while the two printing functions
 * let it reach the caller.
 */
#include "finance/PedidoVenda.h"

#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "finance/ImpressaoFechamento.h"
#include "base/dialogo/Dialogo.h"

#include <QDir>
#include <QFileInfo>

namespace fechamento {

namespace {
// Root of both the template folder and the PDF folder; the process's current directory stands in
// when Sispath is empty.
QString pastaPrograma(TDados &d) { return d.Sispath.isEmpty() ? QDir::currentPath() : d.Sispath; }
} // namespace

// Payments of zero or less are left out. Each entry has a blank on both sides, so DINHEIRO with 50
// and PIX with 0 give " DINHEIRO:50,00 ", and an instalments text of "30/60" then adds "
// Parc:30/60".
QString VariavelFFPGPedido(const std::vector<std::pair<QString, db::Decimal>> &pagamentos, const QString &textoParcelas)
{
    QString r;
    for (const auto &[forma, valor] : pagamentos)
        if (valor > db::Decimal())
            r += QLatin1Char(' ') + forma + QLatin1Char(':') + FormatarNumero(valor, 2, 2, true) + QLatin1Char(' ');
    if (!textoParcelas.trimmed().isEmpty())
        r += QStringLiteral(" Parc:") + textoParcelas;
    return r;
}

// Delivery takes precedence over paper size: with entrega set, a4 is ignored and the 80 mm path
// gets the delivery template too.
QString ModeloPedido(bool a4, bool entrega)
{
    if (entrega)
        return QStringLiteral("RelPedidoVendaEntrega.xml");
    return a4 ? QStringLiteral("RelPedidoVenda.xml") : QStringLiteral("RelPedidoVenda80mm.xml");
}

// The dataset and variable names set here are what the templates refer to, so renaming one means
// changing the XML files as well.
relatorio::TRelatorio MontarPedido(TDados &dados, int venda, const QString &modelo)
{
    relatorio::TRelatorio rel;
    rel.carregar(QDir(pastaPrograma(dados)).filePath(QStringLiteral("Relatorio/") + modelo));
    const QVariantHash pv{{QStringLiteral("V"), venda}};
    using relatorio::TTabela;
    rel.definirDados(QStringLiteral("pedido"),
                     TTabela::daConsulta(dados.Conexao,
                                         QStringLiteral("SELECT V.*, P.RAZAO, VD.NOME AS VENDEDOR, C.DESCRICAO AS CONTA FROM VENDAS_MASTER V "
                                                        "LEFT JOIN PESSOA P ON P.CODIGO = V.ID_CLIENTE LEFT JOIN VENDEDORES VD ON "
                                                        "VD.CODIGO = V.FK_VENDEDOR LEFT JOIN CONTAS C ON C.CODIGO = V.FK_CAIXA "
                                                        "WHERE V.CODIGO = :V"),
                                         pv));
    // The items as the order prints them: the description with the variant or the measures.
    const TDadosVenda v = LerDadosVenda(dados, venda);
    relatorio::TTabela itens({QStringLiteral("ID_PRODUTO"), QStringLiteral("DESCRICAO"), QStringLiteral("QTD"), QStringLiteral("UNIDADE"),
                              QStringLiteral("PRECO"), QStringLiteral("VDESCONTO"), QStringLiteral("TOTAL"), QStringLiteral("OBSERVACAO")});
    for (const TItemCupom &i : v.Itens)
        itens.adicionar({i.IdProduto, i.Descricao, QVariant::fromValue(i.Qtd), i.Unidade, QVariant::fromValue(i.Preco),
                         QVariant::fromValue(i.Desconto), QVariant::fromValue(i.Total), i.Observacao});
    rel.definirDados(QStringLiteral("itens"), std::move(itens));
    // A sale without a company, or one that is not found, gives 0 here, and the current company's
    // data is printed instead.
    const int empresa = dados.Conexao.scalar(QStringLiteral("SELECT FKEMPRESA FROM VENDAS_MASTER WHERE CODIGO = :V"), pv).toInt();
    rel.definirDados(QStringLiteral("empresa"),
                     TTabela::daConsulta(dados.Conexao, QStringLiteral("SELECT * FROM EMPRESA WHERE CODIGO = :E"),
                                         {{QStringLiteral("E"), empresa > 0 ? empresa : dados.idEmpresa}}));
    rel.definirDados(QStringLiteral("cliente"),
                     TTabela::daConsulta(dados.Conexao,
                                         QStringLiteral("SELECT P.CODIGO, P.CNPJ, P.IE, P.RAZAO, P.FANTASIA, P.ENDERECO, P.NUMERO, "
                                                        "P.BAIRRO, P.CEP, P.UF, P.MUNICIPIO, P.COMPLEMENTO, P.FONE1, P.CELULAR1, "
                                                        "P.REFERENCIA FROM PESSOA P JOIN VENDAS_MASTER V ON V.ID_CLIENTE = P.CODIGO "
                                                        "WHERE V.CODIGO = :V"),
                                         pv));
    std::vector<std::pair<QString, db::Decimal>> pagamentos;
    for (const TPagamentoCupom &p : v.Pagamentos)
        pagamentos.emplace_back(p.Forma, p.Valor);
    rel.definirVariavel(QStringLiteral("FPG"), VariavelFPG(v.Total));
    rel.definirVariavel(QStringLiteral("FFPG"), VariavelFFPGPedido(pagamentos, dados.GetParcelas(venda)));
    return rel;
}

// Always uses an A4 or delivery template, never the 80 mm one. The file name depends only on the
// sale number, so generating the order again targets the same path.
QString GerarPdfPedido(TDados &dados, int venda, bool entrega)
{
    try {
        relatorio::TRelatorio rel = MontarPedido(dados, venda, entrega ? ModeloPedido(true, true) : ModeloPedido(true, false));
        const QString pasta = QDir(pastaPrograma(dados)).filePath(QStringLiteral("PDF"));
        QDir().mkpath(pasta);
        const QString arquivo = QDir(pasta).filePath(QStringLiteral("Pedido ") + Numero4(venda) + QStringLiteral(".pdf"));
        rel.gerarPdf(arquivo);
        // The path is returned only if the file is really there, so a caller can treat a non-empty
        // result as a file ready to use.
        return QFileInfo::exists(arquivo) ? arquivo : QString();
    } catch (const std::exception &e) {
        TLog::Aviso(QStringLiteral("Fechamento"), QStringLiteral("pdf do pedido nao gerado"), QString::fromUtf8(e.what()));
        return {};
    }
}

void ImprimirPedidoA4(TDados &dados, int venda, bool entrega)
{
    MontarPedido(dados, venda, ModeloPedido(true, entrega)).visualizar(nullptr, QStringLiteral("Pedido ") + Numero4(venda));
}

// Settings are looked up by the configured terminal name, or by the computer's name when that is
// blank. A terminal with no row leaves both settings empty and ends in the missing printer notice.
void ImprimirPedido80mm(TDados &dados, int venda, bool entrega)
{
    db::Query q(dados.Conexao);
    q.exec(QStringLiteral("SELECT IMPRIME_PREVIEW, IMPRESSORA_FORTESREPORT FROM VENDAS_TERMINAIS WHERE NOME = :N"),
           {{QStringLiteral("N"), dados.nometerminal.isEmpty() ? TDados::Getcomputer() : dados.nometerminal}});
    QString previa, impressora;
    if (q.next()) {
        previa = q.field(0).asString().trimmed().toUpper();
        impressora = q.field(1).asString().trimmed();
    }
    q.close();
    // The report is built before the settings are checked, so a template error surfaces even when
    // no printer is configured.
    relatorio::TRelatorio rel = MontarPedido(dados, venda, ModeloPedido(false, entrega));
    // The preview is tested first, so a terminal set to preview needs no printer configured.
    if (previa == u"S") {
        rel.visualizar(nullptr, QStringLiteral("Pedido ") + Numero4(venda));
        return;
    }
    if (impressora.isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Nenhuma impressora configurada. Verifique as configurações do terminal."));
        return;
    }
    rel.imprimir(impressora, 1);
}

} // namespace fechamento
