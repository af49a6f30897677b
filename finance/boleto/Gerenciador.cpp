/*
 * Builds the SQL of the slip list and decides whether a stored PDF path may be opened. The base
 * query ends in WHERE 1 = 1, so the text of CondicaoGerenciador, which starts with AND, goes right
 * after it and the order clause comes last. The query side fills the caller's parameter hash; the
 * PDF side looks at the disk and reports through its output arguments.
 */
#include "finance/boleto/Gerenciador.h"

#include <QDir>
#include <QFileInfo>

namespace financeiro::boleto {

QString SQLGerenciador()
{
    return QStringLiteral(
        "SELECT BG.CODIGO, BG.DATA_PROCESSAMENTO, CASE WHEN COALESCE(BG.FK_NFE_FATURA, 0) > 0 THEN 'Fatura NFe' "
        "WHEN COALESCE(BG.FK_CRECEBER, 0) > 0 THEN 'Contas a Receber' ELSE 'Outros' END AS ORIGEM, BG.NUMERO_DOCUMENTO, "
        "BG.SACADO_NOME_SACADO, BG.SACADO_CNPJCPF, BG.VENCIMENTO, BG.VALOR_DOCUMENTO, BG.STATUS, BG.NOSSO_NUMERO, "
        "BG.LINHA_DIGITAVEL, BG.PATH_PDF_BOLETO, BG.RETORNO_WEB_SERVICE FROM BOLETO_GERENCIADOR BG WHERE 1 = 1");
}

QString OrdemGerenciador() { return QStringLiteral("\n ORDER BY BG.CODIGO DESC"); }

QString CondicaoGerenciador(const QDate &inicio, const QDate &fim, StatusGerenciador status, const QString &texto,
                            QVariantHash &params)
{
    QString r = QStringLiteral("\n AND BG.DATA_PROCESSAMENTO BETWEEN :GER_INI AND :GER_FIM");
    params.insert(QStringLiteral("GER_INI"), inicio);
    params.insert(QStringLiteral("GER_FIM"), fim);
    if (status == StatusGerenciador::Registrado)
        r += QStringLiteral("\n AND BG.STATUS = 'REGISTRADO'");
    else if (status == StatusGerenciador::SemStatus)
        r += QStringLiteral("\n AND (BG.STATUS IS NULL OR BG.STATUS = '')");
    if (!texto.trimmed().isEmpty()) {
        r += QStringLiteral("\n AND (BG.SACADO_NOME_SACADO CONTAINING :GER_TXT OR BG.SACADO_CNPJCPF CONTAINING :GER_TXT "
                            "OR BG.NUMERO_DOCUMENTO CONTAINING :GER_TXT OR BG.NOSSO_NUMERO CONTAINING :GER_TXT)");
        params.insert(QStringLiteral("GER_TXT"), texto.trimmed());
    } else {
        // A hash reused from an earlier search would otherwise keep a value whose placeholder is
        // gone from the SQL.
        params.remove(QStringLiteral("GER_TXT"));
    }
    return r;
}

QString PdfDoGerenciador(const QString &caminho, const QString &pastaBoletos, QString &msg, bool &aviso)
{
    msg.clear();
    aviso = false;
    const QString p = caminho.trimmed();
    if (p.isEmpty()) {
        msg = QStringLiteral("Este boleto não possui PDF gravado (emitido por impressão direta, sem geração de arquivo).");
        return {};
    }
    // From here `aviso` stays true, also on success, so the caller must judge by the returned
    // path.
    aviso = true;
    const QFileInfo f(p);
    // Canonical paths have links and ".." resolved and are empty for a missing target; the slash
    // added in the prefix test below keeps out a sibling such as PDF2 beside PDF.
    const QString pasta = QFileInfo(pastaBoletos).canonicalFilePath();
    const QString arquivo = f.canonicalFilePath();
    if (!f.exists() || !f.isFile() || arquivo.isEmpty()) {
        msg = QStringLiteral("O arquivo PDF não foi encontrado:\r\n") + p;
        return {};
    }
    // only a PDF of the slip folder: a path stored in the database opens nothing else
    if (pasta.isEmpty() || !arquivo.startsWith(pasta + u'/') || f.suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) != 0) {
        msg = QStringLiteral("O arquivo não é um PDF da pasta de boletos:\r\n") + p;
        return {};
    }
    return arquivo;
}

} // namespace financeiro::boleto
