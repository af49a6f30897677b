// The NBS annex file and the repeatable migration made from it.
#include "services/nfse/SementeNBS.h"

#include <QRegularExpression>
#include <stdexcept>

namespace nfse {

namespace {

[[noreturn]] void falha(int linha, const QString &texto)
{
    throw std::invalid_argument(QStringLiteral("nbs_indop.csv, linha %1: %2").arg(linha).arg(texto).toStdString());
}

bool digitos(const QString &s, int n)
{
    static const QRegularExpression so(QStringLiteral("^[0-9]+$"));
    return s.size() == n && so.match(s).hasMatch();
}

} // namespace

ArquivoNbsIndOp LerCSVNbsIndOp(const QByteArray &conteudo)
{
    QString texto = QString::fromUtf8(conteudo);
    if (texto.startsWith(QChar(0xFEFF)))
        texto.remove(0, 1);
    texto.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QStringList linhas = texto.split(u'\n');
    ArquivoNbsIndOp a;
    if (linhas.isEmpty())
        falha(1, QStringLiteral("arquivo vazio"));
    const QStringList cab = linhas[0].split(u';');
    if (cab.size() < 4 || cab[0].trimmed() != u"versao" || cab[2].trimmed() != u"data")
        falha(1, QStringLiteral("esperado versao;<versao>;data;<aaaa-mm-dd>"));
    a.versao = cab[1].trimmed();
    a.data = QDate::fromString(cab[3].trimmed(), Qt::ISODate);
    if (linhas.size() < 2 || linhas[1].trimmed().toUpper() != QLatin1String("NBS;INDOP"))
        falha(2, QStringLiteral("esperadas as colunas NBS;INDOP"));
    QStringList vistos;
    for (int i = 2; i < linhas.size(); ++i) {
        const QString l = linhas[i].trimmed();
        if (l.isEmpty())
            continue;
        const QStringList campos = l.split(u';');
        if (campos.size() != 2)
            falha(i + 1, QStringLiteral("%1 campos, esperados 2").arg(campos.size()));
        const QString nbs = campos[0].trimmed(), indop = campos[1].trimmed();
        if (!digitos(nbs, 9))
            falha(i + 1, QStringLiteral("NBS \"%1\" sem 9 digitos").arg(nbs));
        if (!digitos(indop, 6))
            falha(i + 1, QStringLiteral("INDOP \"%1\" sem 6 digitos").arg(indop));
        if (vistos.contains(nbs))
            falha(i + 1, QStringLiteral("NBS %1 repetido").arg(nbs));
        vistos << nbs;
        a.linhas.append({nbs, indop});
    }
    // A file without rows (none confirmed yet) may leave the version empty.
    if (!a.linhas.isEmpty() && (a.versao.isEmpty() || !a.data.isValid()))
        falha(1, QStringLiteral("versão ou data do anexo ausente"));
    return a;
}

QStringList ComandosNbsIndOp(const ArquivoNbsIndOp &a)
{
    QStringList r;
    // Only digits reach the text (checked on reading).
    for (const auto &[nbs, indop] : a.linhas)
        r << QStringLiteral("UPDATE OR INSERT INTO NFSE_NBS_INDOP (NBS, INDOP) VALUES ('%1', '%2') MATCHING (NBS);").arg(nbs, indop);
    return r;
}

QString MigracaoNbsIndOp(const ArquivoNbsIndOp &a)
{
    QString s = QStringLiteral("--#MIGRACAO R:seed_nfse_nbs_indop | NFSE_NBS_INDOP: indicador de operacao por NBS, anexo versao %1 de %2 (%3 linhas)\n")
                    .arg(a.versao.isEmpty() ? QStringLiteral("-") : a.versao,
                         a.data.isValid() ? a.data.toString(Qt::ISODate) : QStringLiteral("-"))
                    .arg(a.linhas.size());
    s += QStringLiteral("-- Made by nbs_indop_migracao from services/nfse/dados/nbs_indop.csv: do not edit by hand.\n");
    for (const QString &c : ComandosNbsIndOp(a))
        s += c + QLatin1Char('\n');
    s += QStringLiteral("COMMIT;\n");
    return s;
}

} // namespace nfse
