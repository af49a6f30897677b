#pragma once
// The slip manager's list (BOLETO_GERENCIADOR): its query with the derived origin, the search
// condition (period, status, text; every value bound) and the checks before a slip's PDF opens.
#include <QDate>
#include <QString>
#include <QVariantHash>

namespace financeiro::boleto {

enum class StatusGerenciador { Todos = 0, Registrado = 1, SemStatus = 2 };

// The list's base query: CODIGO, DATA_PROCESSAMENTO, ORIGEM, NUMERO_DOCUMENTO, SACADO_NOME_SACADO,
// SACADO_CNPJCPF, VENCIMENTO, VALOR_DOCUMENTO, STATUS, NOSSO_NUMERO, LINHA_DIGITAVEL,
// PATH_PDF_BOLETO, RETORNO_WEB_SERVICE. ORIGEM: "Fatura NFe" when FK_NFE_FATURA > 0, else
// "Contas a Receber" when FK_CRECEBER > 0, else "Outros" (NULL counts as 0).
QString SQLGerenciador();
QString OrdemGerenciador();   // "\n ORDER BY BG.CODIGO DESC"
// The conditions, each on a line of its own, with their values added to `params`.
QString CondicaoGerenciador(const QDate &inicio, const QDate &fim, StatusGerenciador status, const QString &texto,
                            QVariantHash &params);

// The PDF of a row when it may be opened: an existing .pdf inside the slip folder; otherwise
// empty with the message to show (`aviso` false for the information "no PDF", true for a warning).
QString PdfDoGerenciador(const QString &caminho, const QString &pastaBoletos, QString &msg, bool &aviso);

} // namespace financeiro::boleto
