/*
 * Builds and shows the audit reports of the checkout from the trail tables AUDITORIA_VUK and
 * AUDITORIA_VUK_ITEM. A caller sets the period and, if wanted, the batch, then calls Gerar, which
 * has Montar check the dates, choose titles and columns, run the text from Sql and hand back a
 * filled report for Mostrar to display. The period, the batch filter and the fixed clock are
 * public state read at the moment of each call, so they must be set before it. Sql and Montar are
 * two halves of one contract: the column names and the order of the parameters have to agree
 * between them.
 */
#include "checkout/AuditoriaCancelamentos.h"

#include "core/data/Dados.h"
#include "core/reports/RelatorioHtml.h"
#include "base/dialogo/Dialogo.h"

#include <QCursor>
#include <QGuiApplication>
#include <QTime>

namespace vuk {

namespace {

const QString ATENCAO = QStringLiteral("Atenção");

// Hourglass for the length of a scope. Being tied to a destructor, it is undone on every way out
// of the function, an early return or an exception included.
struct Cursor {
    Cursor()
    {
        // Override cursors exist only in a GUI application. Under a plain QCoreApplication, or
        // with no application object, the cast gives null and the cursor is left alone.
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            QGuiApplication::setOverrideCursor(Qt::WaitCursor), ativo = true;
    }
    ~Cursor()
    {
        if (ativo)
            QGuiApplication::restoreOverrideCursor();
    }
    // Remembers whether this object pushed a cursor. Qt keeps override cursors on a stack, so
    // restoring without having pushed would pop one that belongs to somebody else.
    bool ativo = false;
};

} // namespace

TAuditoriaCancelamentos::TAuditoriaCancelamentos(TDados &dados) : dados_(dados)
{
    // The display step is a replaceable function, so a caller can receive the finished report
    // without opening the viewer.
    Mostrar = [](TRelatorioHtml &r) { r.Abrir(); };
    Iniciar();
}

TAuditoriaCancelamentos::~TAuditoriaCancelamentos() = default;

// With `hoje` at 17/03/2024 the period becomes 01/03/2024 to 17/03/2024; on the first day of a
// month both ends are the same day, which Montar accepts.
void TAuditoriaCancelamentos::Iniciar(const QDate &hoje)
{
    dtIni = QDate(hoje.year(), hoje.month(), 1);
    dtFim = hoje;
}

// The caption does not follow FLoteFiltro by itself: call this after changing the batch, also when
// going back to 0, or the old title stays.
void TAuditoriaCancelamentos::AjustaFiltro()
{
    Caption = FLoteFiltro > 0 ? QStringLiteral("Auditoria de Cancelamentos - Caixa/Lote %1").arg(FLoteFiltro)
                              : QStringLiteral("Auditoria de Cancelamentos do VUK");
}

QString TAuditoriaCancelamentos::Botao(TRelatorio r)
{
    // There is no default case: a value outside the enum falls through to the empty string below.
    switch (r) {
    case Cancelamentos: return QStringLiteral("Cancelamentos e Exclusões no Período");
    case Ranking: return QStringLiteral("Ranking - Quem Mais Cancela");
    case Itens: return QStringLiteral("Itens dos Cupons Cancelados");
    case Estornos: return QStringLiteral("Estornos Financeiros");
    case Sangrias: return QStringLiteral("Sangrias");
    }
    return QString();
}

QString TAuditoriaCancelamentos::Explicacao(TRelatorio r)
{
    switch (r) {
    case Cancelamentos: return QStringLiteral("Cupom/item, operador, supervisor, motivo.");
    case Ranking: return QStringLiteral("Quem mais cancela cupom (qtd e valor).");
    case Itens: return QStringLiteral("Os itens que sumiram dos cupons.");
    case Estornos: return QStringLiteral("Dinheiro apagado do caixa ao cancelar.");
    case Sangrias: return QStringLiteral("Retiradas de dinheiro do caixa.");
    }
    return QString();
}

// Assembles the select from shared fragments, each starting with its own space so that they can be
// joined directly. The :LOTE marker is present only when FLoteFiltro is above 0, the same test
// Montar uses before adding the third value; changing one without the other leaves markers and
// values out of step.
QString TAuditoriaCancelamentos::Sql(TRelatorio r) const
{
    const QString lote = FLoteFiltro > 0 ? QStringLiteral(" AND A.FK_LOTE = :LOTE") : QString();
    const QString periodo = QStringLiteral(" A.DATAHORA BETWEEN :INI AND :FIM");
    // Outer joins, so an audit row whose operator or supervisor is empty or no longer registered
    // still appears, with a null login.
    const QString usuarios = QStringLiteral(" LEFT JOIN USUARIOS U ON U.CODIGO = A.ID_OPERADOR LEFT JOIN USUARIOS S ON S.CODIGO = A.ID_SUPERVISOR");
    switch (r) {
    case Cancelamentos:
        // The ELSE branch is not reached while the WHERE admits just the two events named in the
        // CASE; an event added to the IN list would show under its raw name.
        return QStringLiteral("SELECT A.DATAHORA, CASE A.EVENTO WHEN 'CANCELA_CUPOM' THEN 'CANCELAMENTO DE CUPOM' "
                              "WHEN 'EXCLUI_ITEM' THEN 'EXCLUSAO DE ITEM' ELSE A.EVENTO END AS DESCEVENTO, A.FK_VENDA, "
                              "U.LOGIN AS OPERADOR, S.LOGIN AS SUPERVISOR, A.TERMINAL, A.QTD_ITENS, A.VLR_TOTAL, A.MOTIVO "
                              "FROM AUDITORIA_VUK A")
            + usuarios + QStringLiteral(" WHERE") + periodo + QStringLiteral(" AND A.EVENTO IN ('CANCELA_CUPOM', 'EXCLUI_ITEM')") + lote
            + QStringLiteral(" ORDER BY A.DATAHORA");
    case Ranking:
        // Counts cancelled receipts only, so item deletions listed by Cancelamentos do not enter
        // the ranking. Grouping is by login, which puts rows without a matching user together in
        // one null group. ORDER BY 2 DESC, 1 refers to select positions: highest count first, ties
        // by login. Inserting a column before QTDE would change the order.
        return QStringLiteral("SELECT U.LOGIN AS OPERADOR, COUNT(*) AS QTDE, SUM(COALESCE(A.VLR_TOTAL, 0)) AS VLR_TOTAL, "
                              "SUM(COALESCE(A.VLR_GAVETA, 0)) AS VLR_GAVETA FROM AUDITORIA_VUK A "
                              "LEFT JOIN USUARIOS U ON U.CODIGO = A.ID_OPERADOR WHERE")
            + periodo + QStringLiteral(" AND A.EVENTO = 'CANCELA_CUPOM'") + lote
            + QStringLiteral(" GROUP BY U.LOGIN ORDER BY 2 DESC, 1");
    case Itens:
        // The description stored with the item wins; if it is null or blank, the product's present
        // one is used. The batch is tested on the parent audit row through EXISTS, which filters
        // without repeating items, and with a batch set an item lacking a parent row is left out.
        return QStringLiteral("SELECT I.DATAHORA, I.FK_VENDA, U.LOGIN AS OPERADOR, I.ID_PRODUTO, "
                              "COALESCE(NULLIF(TRIM(I.DESCRICAO), ''), P.DESCRICAO) AS PRODUTO, I.QTD, I.PRECO, I.TOTAL, I.MOTIVO "
                              "FROM AUDITORIA_VUK_ITEM I LEFT JOIN USUARIOS U ON U.CODIGO = I.ID_OPERADOR "
                              "LEFT JOIN PRODUTO P ON P.CODIGO = I.ID_PRODUTO WHERE I.DATAHORA BETWEEN :INI AND :FIM")
            + (FLoteFiltro > 0 ? QStringLiteral(" AND EXISTS (SELECT 1 FROM AUDITORIA_VUK A WHERE A.CODIGO = I.FK_AUDITORIA "
                                                "AND A.FK_LOTE = :LOTE)")
                               : QString())
            + QStringLiteral(" ORDER BY I.DATAHORA, I.FK_VENDA");
    case Estornos:
        return QStringLiteral("SELECT A.DATAHORA, A.FK_VENDA, U.LOGIN AS OPERADOR, A.FK_LOTE, A.VLR_CAIXA, A.VLR_GAVETA "
                              "FROM AUDITORIA_VUK A")
            + usuarios + QStringLiteral(" WHERE") + periodo + QStringLiteral(" AND A.EVENTO = 'ESTORNO_FINANC'") + lote
            + QStringLiteral(" ORDER BY A.DATAHORA");
    case Sangrias:
        return QStringLiteral("SELECT A.DATAHORA, U.LOGIN AS OPERADOR, S.LOGIN AS SUPERVISOR, A.FK_LOTE, A.VLR_TOTAL, A.MOTIVO "
                              "FROM AUDITORIA_VUK A")
            + usuarios + QStringLiteral(" WHERE") + periodo + QStringLiteral(" AND A.EVENTO = 'SANGRIA'") + lote
            + QStringLiteral(" ORDER BY A.DATAHORA");
    }
    return QString();
}

// Works in two passes over the report kind because the title and subtitle go into the report's
// constructor, while the columns can only be added once it exists.
std::unique_ptr<TRelatorioHtml> TAuditoriaCancelamentos::Montar(TRelatorio r)
{
    // Equal dates pass and mean a single day.
    if (dtFim < dtIni) {
        TDialogo::Avisar(ATENCAO, QStringLiteral("Periodo invalido: a data final e menor que a inicial."));
        return nullptr;
    }
    // Created after the date check, so the refusal message appears under the normal cursor.
    Cursor ampulheta;
    QString subtitulo = QStringLiteral("Periodo: ") + dtIni.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" a ")
        + dtFim.toString(QStringLiteral("dd/MM/yyyy"));
    if (FLoteFiltro > 0)
        subtitulo += QStringLiteral("  |  Caixa/Lote %1").arg(FLoteFiltro);
    QString titulo, vazio;
    switch (r) {
    case Cancelamentos:
        titulo = QStringLiteral("Cancelamentos e Exclusoes no VUK");
        vazio = QStringLiteral("Nenhum cancelamento/exclusao no periodo informado.");
        break;
    case Ranking:
        titulo = QStringLiteral("Ranking de Cancelamentos por Operador");
        subtitulo += QStringLiteral(" (cancelamentos de cupom)");
        vazio = QStringLiteral("Nenhum cancelamento no periodo informado.");
        break;
    case Itens:
        titulo = QStringLiteral("Itens dos Cupons Cancelados / Excluidos");
        vazio = QStringLiteral("Nenhum item cancelado/excluido no periodo informado.");
        break;
    case Estornos:
        titulo = QStringLiteral("Estornos Financeiros (Trilha do Dinheiro)");
        subtitulo += QStringLiteral(" (dinheiro apagado do caixa ao cancelar a venda)");
        vazio = QStringLiteral("Nenhum estorno financeiro no periodo informado.");
        break;
    case Sangrias:
        titulo = QStringLiteral("Sangrias de Caixa");
        vazio = QStringLiteral("Nenhuma sangria no periodo informado.");
        break;
    }
    auto rel = std::make_unique<TRelatorioHtml>(titulo, subtitulo);
    // A valid Agora replaces the report's own stamp, which makes the output repeatable.
    if (Agora.isValid())
        rel->Agora = Agora;
    const QString C = QStringLiteral("inteiro"), M = QStringLiteral("moeda");
    // The second argument of each column is a field name from Sql, including aliases such as
    // DESCEVENTO, QTDE and PRODUTO; a renamed alias has to be changed in both places.
    switch (r) {
    case Cancelamentos:
        rel->AddColuna(QStringLiteral("Data/Hora"), QStringLiteral("DATAHORA"), raCentro);
        rel->AddColuna(QStringLiteral("Operacao"), QStringLiteral("DESCEVENTO"), raEsquerda);
        rel->AddColuna(QStringLiteral("Venda"), QStringLiteral("FK_VENDA"), raCentro, C);
        rel->AddColuna(QStringLiteral("Operador"), QStringLiteral("OPERADOR"), raCentro);
        rel->AddColuna(QStringLiteral("Supervisor"), QStringLiteral("SUPERVISOR"), raCentro);
        rel->AddColuna(QStringLiteral("Terminal"), QStringLiteral("TERMINAL"), raCentro);
        rel->AddColuna(QStringLiteral("Itens"), QStringLiteral("QTD_ITENS"), raCentro, C);
        rel->AddColuna(QStringLiteral("Valor R$"), QStringLiteral("VLR_TOTAL"), raDireita, M, true);
        rel->AddColuna(QStringLiteral("Motivo"), QStringLiteral("MOTIVO"), raEsquerda);
        break;
    case Ranking:
        rel->AddColuna(QStringLiteral("Operador"), QStringLiteral("OPERADOR"), raEsquerda);
        rel->AddColuna(QStringLiteral("Qtd. Cancelamentos"), QStringLiteral("QTDE"), raDireita, C, true);
        rel->AddColuna(QStringLiteral("Valor Cancelado R$"), QStringLiteral("VLR_TOTAL"), raDireita, M, true);
        rel->AddColuna(QStringLiteral("Dinheiro Estornado R$"), QStringLiteral("VLR_GAVETA"), raDireita, M, true);
        break;
    case Itens:
        rel->AddColuna(QStringLiteral("Data/Hora"), QStringLiteral("DATAHORA"), raCentro);
        rel->AddColuna(QStringLiteral("Venda"), QStringLiteral("FK_VENDA"), raCentro, C);
        rel->AddColuna(QStringLiteral("Operador"), QStringLiteral("OPERADOR"), raCentro);
        rel->AddColuna(QStringLiteral("Cod."), QStringLiteral("ID_PRODUTO"), raCentro, C);
        rel->AddColuna(QStringLiteral("Produto"), QStringLiteral("PRODUTO"), raEsquerda);
        rel->AddColuna(QStringLiteral("Qtd"), QStringLiteral("QTD"), raDireita, QStringLiteral("qtd"));
        rel->AddColuna(QStringLiteral("Preco R$"), QStringLiteral("PRECO"), raDireita, M);
        rel->AddColuna(QStringLiteral("Total R$"), QStringLiteral("TOTAL"), raDireita, M, true);
        rel->AddColuna(QStringLiteral("Motivo"), QStringLiteral("MOTIVO"), raEsquerda);
        break;
    case Estornos:
        rel->AddColuna(QStringLiteral("Data/Hora"), QStringLiteral("DATAHORA"), raCentro);
        rel->AddColuna(QStringLiteral("Venda"), QStringLiteral("FK_VENDA"), raCentro, C);
        rel->AddColuna(QStringLiteral("Operador"), QStringLiteral("OPERADOR"), raCentro);
        rel->AddColuna(QStringLiteral("Lote"), QStringLiteral("FK_LOTE"), raCentro, C);
        rel->AddColuna(QStringLiteral("Caixa (razao) R$"), QStringLiteral("VLR_CAIXA"), raDireita, M, true);
        rel->AddColuna(QStringLiteral("Gaveta R$"), QStringLiteral("VLR_GAVETA"), raDireita, M, true);
        break;
    case Sangrias:
        rel->AddColuna(QStringLiteral("Data/Hora"), QStringLiteral("DATAHORA"), raCentro);
        rel->AddColuna(QStringLiteral("Operador"), QStringLiteral("OPERADOR"), raCentro);
        rel->AddColuna(QStringLiteral("Supervisor"), QStringLiteral("SUPERVISOR"), raCentro);
        rel->AddColuna(QStringLiteral("Lote"), QStringLiteral("FK_LOTE"), raCentro, C);
        rel->AddColuna(QStringLiteral("Valor R$"), QStringLiteral("VLR_TOTAL"), raDireita, M, true);
        rel->AddColuna(QStringLiteral("Motivo/Historico"), QStringLiteral("MOTIVO"), raEsquerda);
        break;
    }
    // BETWEEN includes both ends, so the last day is carried to 23:59:59.999; with midnight there,
    // a cancellation at 15:00 on the final day would be missed. The values follow the order of the
    // markers in the text: :INI, :FIM, then :LOTE.
    QVariantList params{QDateTime(dtIni, QTime(0, 0)), QDateTime(dtFim, QTime(23, 59, 59, 999))};
    if (FLoteFiltro > 0)
        params << FLoteFiltro;
    rel->ExecutarSQL(dados_.Conexao, Sql(r), params);
    // The commit falls on the connection held by dados_, not on a private one, so call Montar
    // between units of work on it and not inside one.
    dados_.Conexao.commit();
    if (rel->QtdLinhas() < 1) {
        TDialogo::Avisar(ATENCAO, vazio);
        return nullptr;
    }
    return rel;
}

// False means Montar returned nothing and has already told the operator, so the caller need not
// show another message. With Mostrar empty the report is built and discarded, and the result is
// still true.
bool TAuditoriaCancelamentos::Gerar(TRelatorio r)
{
    std::unique_ptr<TRelatorioHtml> rel = Montar(r);
    if (!rel)
        return false;
    if (Mostrar)
        Mostrar(*rel);
    return true;
}

} // namespace vuk
