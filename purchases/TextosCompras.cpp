#include "purchases/TextosCompras.h"

#include "catalogue/MovimentoEstoque.h"

using db::Decimal;

namespace textos_compras {

namespace {
const QString kCRLF = QStringLiteral("\r\n");
const QString kBranco = QStringLiteral("\r\n\r\n");
QString data(const QDate &d) { return d.toString(QStringLiteral("dd/MM/yyyy")); }
} // namespace

QString Plural(int n, const QString &singular, const QString &plural) { return n == 1 ? singular : plural; }

QString FormatarReais(const Decimal &v)
{
    return QStringLiteral("R$ ") + estoque::Numero(v, 2, 2, true);
}

QString TituloDuplicatasDaNota() { return QStringLiteral("Duplicatas da nota"); }

QString TextoDuplicatasDaNota(int n, const Decimal &total, const QDate &primeiro, const QDate &ultimo)
{
    const QString inicio = n == 1 ? QStringLiteral("A nota traz 1 duplicata de %1, com vencimento em %2.")
                                        .arg(FormatarReais(total), data(primeiro))
                                  : QStringLiteral("A nota traz %1 duplicatas somando %2, de %3 a %4.")
                                        .arg(n)
                                        .arg(FormatarReais(total), data(primeiro), data(ultimo));
    return inicio + kBranco + QStringLiteral("Gerar as parcelas com os vencimentos e valores do fornecedor?");
}

QString NotaDuplicatasDaNota() { return QStringLiteral("Respondendo Não, você parcela manualmente."); }

QString TituloDuplicataMenor() { return QStringLiteral("A duplicata é menor que a nota — e está certa"); }

QString TextoDuplicataMenor(const Decimal &totalNota, const Decimal &duplicatas, const Decimal &diferenca)
{
    return QStringLiteral("Total da nota:\t") + FormatarReais(totalNota) + kCRLF + QStringLiteral("Duplicatas:\t\t") +
           FormatarReais(duplicatas) + kCRLF + QStringLiteral("Diferença:\t\t") + FormatarReais(diferenca) + kBranco +
           QStringLiteral("A diferença é exatamente a bonificação desta nota: mercadoria que entra no ") +
           QStringLiteral("estoque sem ser cobrada, mais os tributos dela, que o fornecedor recolhe e não ") +
           QStringLiteral("repassa.") + kBranco +
           QStringLiteral("O valor das duplicatas está correto: é o que o fornecedor vai cobrar.");
}

QString NotaDuplicataMenor() { return QStringLiteral("Deseja usar os vencimentos da nota?"); }

QString TextoFalhaGerarParcelas()
{
    return QStringLiteral("Não foi possível gerar as parcelas automaticamente.") + kBranco +
           QStringLiteral("Informe as parcelas manualmente nesta tela.");
}

QString TextoParcelasMantidas(int n)
{
    return QStringLiteral("%1 %2 excluída porque já tem pagamento registrado.")
               .arg(n)
               .arg(Plural(n, QStringLiteral("parcela não foi"), QStringLiteral("parcelas não foram"))) +
           kBranco + QStringLiteral("Estorne a baixa no contas a pagar antes de refazer o parcelamento.");
}

QString TextoParcelasNaoConferem(const Decimal &parcelas, const Decimal &totalNota, const Decimal &bonificacao)
{
    QString t = QStringLiteral("Total das parcelas:\t") + FormatarReais(parcelas) + kCRLF + QStringLiteral("Total da nota:\t\t") +
                FormatarReais(totalNota) + kCRLF + QStringLiteral("Diferença:\t\t") + FormatarReais((totalNota - parcelas).abs());
    if (bonificacao > Decimal())
        t += kBranco + QStringLiteral("Esta nota tem %1 em bonificação, então as parcelas deveriam somar %2.")
                           .arg(FormatarReais(bonificacao), FormatarReais(totalNota - bonificacao));
    return t;
}

QString NotaParcelasNaoConferem() { return QStringLiteral("Ajuste as parcelas na grade ou gere de novo com F2."); }

} // namespace textos_compras
