#include "finance/ImpressaoReceber.h"

#include "core/data/Dados.h"
#include "core/reports/RelatorioHtml.h"

#include <QDir>

namespace financeiro {

namespace {

QString listaCodigos(const std::vector<int> &codigos)
{
    QStringList l;
    for (int c : codigos)
        l << QString::number(c);
    return l.join(u',');
}

} // namespace

std::optional<Recusa> RecusaCarne(TDados &dados, const std::vector<int> &marcados)
{
    if (marcados.empty())
        return Recusa{QStringLiteral("Carnê"), QStringLiteral("Selecione o título do qual você quer o carnê."), QString()};
    // The codes are integers of this program, never typed text.
    const int pagos = dados.Conexao
                          .scalar(QStringLiteral("SELECT COUNT(*) FROM CRECEBER WHERE CODIGO IN (%1) AND COALESCE(SITUACAO, 'A') <> 'A'")
                                      .arg(listaCodigos(marcados)))
                          .toInt();
    dados.Conexao.commit();
    if (pagos > 0)
        return Recusa{QStringLiteral("Carnê"),
                      QStringLiteral("Este título já tem recebimento lançado: o carnê só sai de título inteiramente em aberto. Estorne o "
                                     "recebimento antes, na aba Parcelas recebidas."),
                      QString()};
    return std::nullopt;
}

relatorio::TRelatorio MontarCarne(TDados &dados, const std::vector<int> &marcados, bool bobina, const QString &pastaRelatorios)
{
    relatorio::TRelatorio rel;
    rel.carregar(QDir(pastaRelatorios).filePath(bobina ? QStringLiteral("CarneBobina.xml") : QStringLiteral("Carne.xml")));
    db::Connection &c = dados.Conexao;
    rel.definirDados(QStringLiteral("frxDBReceber"),
                     relatorio::TTabela::daConsulta(
                         c, QStringLiteral("SELECT CR.*, P.RAZAO, VED.NOME AS VENDEDOR FROM CRECEBER CR LEFT JOIN PESSOA P ON P.CODIGO = "
                                           "CR.FKCLIENTE LEFT JOIN VENDEDORES VED ON VED.CODIGO = CR.ID_VENDEDOR WHERE CR.CODIGO IN (%1) "
                                           "ORDER BY CR.DTVENCIMENTO, CR.CODIGO")
                                .arg(marcados.empty() ? QStringLiteral("-1") : listaCodigos(marcados))));
    rel.definirDados(QStringLiteral("frxDBEmpresa"),
                     relatorio::TTabela::daConsulta(c, QStringLiteral("SELECT * FROM EMPRESA WHERE CODIGO = :E"),
                                                    {{QStringLiteral("E"), dados.idEmpresa}}));
    c.commit();
    return rel;
}

QString SubtituloDaLista(Lado lado, int cartao, const QDate &inicio, const QDate &fim, const QString &pessoa)
{
    QString s = LegendaDoCartao(lado, cartao);
    auto d = [](const QDate &x) { return x.toString(QStringLiteral("dd/MM/yyyy")); };
    if (inicio.isValid() || fim.isValid()) {
        s += QStringLiteral(" - ") +
             (cartao == 4 ? (lado == Lado::Receber ? QStringLiteral("Recebimento") : QStringLiteral("Pagamento")) : QStringLiteral("Vencimento"));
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

std::unique_ptr<TRelatorioHtml> MontarRelatorioLista(db::Connection &c, Lado lado, const QString &sqlLista, const QVariantHash &params,
                                                     int cartao, const QString &subtitulo)
{
    const QString sql = SqlDoRelatorio(lado, sqlLista);
    if (sql.isEmpty())
        return nullptr;
    const bool rec = lado == Lado::Receber;
    auto rel = std::make_unique<TRelatorioHtml>(rec ? QStringLiteral("Contas a Receber") : QStringLiteral("Contas a Pagar"), subtitulo);
    rel->AddColuna(QStringLiteral("Nº"), QStringLiteral("CODIGO"), raCentro, QStringLiteral("inteiro"));
    rel->AddColuna(QStringLiteral("Emissão"), QStringLiteral("DATA"), raCentro, QStringLiteral("data"));
    rel->AddColuna(rec ? QStringLiteral("Cliente") : QStringLiteral("Fornecedor"), QStringLiteral("RAZAO"));
    rel->AddColuna(rec ? QStringLiteral("Histórico") : QStringLiteral("Produto"), QStringLiteral("HISTORICO"));
    rel->AddColuna(QStringLiteral("Doc."), QStringLiteral("DOC"));
    rel->AddColuna(QStringLiteral("Vencimento"), QStringLiteral("DTVENCIMENTO"), raCentro, QStringLiteral("data"));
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

} // namespace financeiro
