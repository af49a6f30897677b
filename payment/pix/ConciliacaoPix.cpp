/*
 * Lists the PIX charges of a period from the table PIX, brings open ones up to date at their
 * providers, refunds concluded ones and fetches what the provider received. The screen sets the
 * period and the status before a call, and the results stay in the object's public fields for it
 * to draw. The provider module is shared and holds one configuration at a time, so ConfigurarPSP
 * comes before each group of provider calls. Consulting and refunding finish by rebuilding the
 * list, except when they return early with nothing done.
 */
#include "ConciliacaoPix.h"

#include "core/data/Dados.h"
#include "base/dialogo/Dialogo.h"

namespace pix {

using db::Decimal;

TConciliacaoPix::TConciliacaoPix(TDados &dados, TDmPix &modulo) : FDados(dados), FModulo(modulo) {}

void TConciliacaoPix::CarregarLista()
{
    QString filtro;
    QVariantHash p{{QStringLiteral("I"), inicio()}, {QStringLiteral("F"), fimExclusivo()}};
    if (status == QLatin1String("REMOVIDA")) {
        filtro = QStringLiteral(" AND STATUS STARTING WITH 'REMOVIDA'");
    } else if (status != QLatin1String("TODOS") && !status.isEmpty()) {
        filtro = QStringLiteral(" AND STATUS = :S");
        p.insert(QStringLiteral("S"), status);
    }
    db::Query q(FDados.Conexao);
    // The end is exclusive: with ate on 10 March the limit is 11 March 00:00, so a charge of 10
    // March at 23:59:59 is in. CODIGO settles the order of charges made at the same moment.
    q.exec(QStringLiteral("SELECT CODIGO, DATAHORA, FK_VENDA, VALOR, STATUS, PSP, TXID, E2EID, DATAHORA_PAGO FROM PIX "
                          "WHERE DATAHORA >= :I AND DATAHORA < :F") + filtro + QStringLiteral(" ORDER BY DATAHORA DESC, CODIGO DESC"),
           p);
    linhas.clear();
    Decimal total(0, 2);
    while (q.next()) {
        TLinhaPix l;
        l.codigo = int(q.field(0).asInt());
        l.dataHora = q.field(1).asDateTime();
        l.venda = int(q.field(2).asInt());
        l.valor = q.field(3).asDecimal();
        l.status = q.field(4).asString();
        l.psp = q.field(5).asString();
        l.txid = q.field(6).asString();
        l.e2eid = q.field(7).asString();
        l.dataHoraPago = q.field(8).asDateTime();
        total += l.valor;
        linhas.push_back(l);
    }
    rodape = QStringLiteral("%1 cobranca(s) no periodo - total %2").arg(linhas.size()).arg(QStringLiteral("R$ ") + total.toBrazilian(2));
}

void TConciliacaoPix::ConsultarAtivas()
{
    struct Ativa { int codigo, venda; QString txid, psp; };
    std::vector<Ativa> ativas;
    {
        db::Query q(FDados.Conexao);
        // The screen's status filter plays no part here. A row without a TXID is left out, since
        // the provider is asked by that id.
        q.exec(QStringLiteral("SELECT CODIGO, FK_VENDA, TXID, COALESCE(PSP, '') FROM PIX WHERE DATAHORA >= :I AND DATAHORA < :F "
                              "AND STATUS IN ('ATIVA', 'EXPIRADA') AND COALESCE(TRIM(TXID), '') <> '' ORDER BY CODIGO"),
               {{QStringLiteral("I"), inicio()}, {QStringLiteral("F"), fimExclusivo()}});
        while (q.next())
            ativas.push_back({int(q.field(0).asInt()), int(q.field(1).asInt()), q.field(2).asString(), q.field(3).asString()});
    }
    if (ativas.empty()) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Nenhuma cobranca ATIVA no periodo para consultar."));
        return;
    }
    int confirmados = 0, ainda = 0, removidos = 0, falhas = 0;
    for (const Ativa &a : ativas) {
        try {
            // Charges of one period may belong to different providers, so the module is configured
            // again for each row from its recorded PSP.
            FModulo.ConfigurarPSP(FModulo.CodigoPSPPorNome(a.psp));
            QString st, e2e, erro;
            if (!FModulo.ConsultarCobranca(a.txid, st, e2e, erro)) {
                // A query that fails leaves the row as it is, and the next run asks again.
                ++falhas;
                continue;
            }
            if (st == QLatin1String("CONCLUIDA")) {
                GravarPixConcluido(FDados.Conexao, a.codigo, a.venda, a.txid, e2e);
                ++confirmados;
            } else if (st.startsWith(QLatin1String("REMOVIDA"))) {
                GravarStatusPix(FDados.Conexao, a.codigo, st);
                ++removidos;
            } else {
                // Any other answer changes nothing in the table.
                ++ainda;
            }
        } catch (const std::exception &) {
            // Undoes what the failed row left pending on the connection, so that it is not stored
            // along with a later row. One failure does not stop the others.
            FDados.Conexao.rollback();
            ++falhas;
        }
    }
    const QString nl = QStringLiteral("\r\n");
    TDialogo::Sucesso(QStringLiteral("Pronto"),
                      QStringLiteral("Consulta concluida:%1%2 pagamento(s) confirmado(s) (CONCLUIDA)%3%4 ainda ATIVA(s)%5%6 removida(s)%7%8 falha(s) de consulta")
                          .arg(nl).arg(confirmados).arg(nl).arg(ainda).arg(nl).arg(removidos).arg(nl).arg(falhas));
    CarregarLista();
}

void TConciliacaoPix::DevolverSelecionado(const TLinhaPix &l)
{
    if (l.status != QLatin1String("CONCLUIDA")) {
        TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("Somente PIX com status CONCLUIDA pode ser devolvido."));
        return;
    }
    // The refund is addressed by the endToEndId, so without it there is nothing to send.
    if (l.e2eid.trimmed().isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Atenção"),
                         QStringLiteral("Este registro nao possui endToEndId (e2eid). Use \"Consultar ATIVAs no PSP\" para atualiza-lo antes."));
        return;
    }
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Devolver o PIX de ") + QStringLiteral("R$ ") + l.valor.toBrazilian(2)
                                                               + QStringLiteral(" da venda ") + QString::number(l.venda) + QStringLiteral("?")
                                                               + QStringLiteral("\r\n")
                                                               + QStringLiteral("A devolucao e enviada ao PSP e nao pode ser desfeita.")))
        return;
    // Uses the provider recorded in the charge, which may differ from the one the company uses
    // now.
    FModulo.ConfigurarPSP(FModulo.CodigoPSPPorNome(l.psp));
    QString erro;
    // The whole amount is refunded under an id derived from the row: CODIGO 42 gives DEV42. A new
    // attempt on the same charge repeats the same id.
    switch (FModulo.EstornarPix(l.e2eid, l.valor, QStringLiteral("DEV") + QString::number(l.codigo), erro)) {
    case TResultadoDevolucao::Devolvido:
        // Only this result changes the row. After the other two it stays CONCLUIDA, so the
        // operator can select it and ask again.
        FModulo.MarcarPixDevolvido(l.codigo);
        TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("Devolucao solicitada ao PSP com sucesso."));
        break;
    case TResultadoDevolucao::EmProcessamento:
        TDialogo::Avisar(QStringLiteral("Atenção"),
                         QStringLiteral("Devolucao em processamento no PSP. Solicite de novo mais tarde para ver a situacao atual."));
        break;
    case TResultadoDevolucao::Falha:
        TDialogo::Erro(QStringLiteral("PIX"), QStringLiteral("Falha na devolucao: \r\n") + erro);
        break;
    }
    // The screen passes an element of linhas, and this call clears that vector, so l must not be
    // read after it.
    CarregarLista();
}

bool TConciliacaoPix::CarregarRecebidos()
{
    const int banco = FDados.Conexao.scalar(QStringLiteral("SELECT FIRST 1 COALESCE(API_PIX_BANCO, 0) FROM EMPRESA ORDER BY CODIGO")).toInt();
    try {
        FModulo.ConfigurarPSP(banco);
        QString erro;
        // The end is the last second of ate, such as 10 March 23:59:59. The 100 is the page size
        // and must stay equal to the limit tested for informacao below.
        if (!FModulo.PixRecebidos(inicio(), fimExclusivo().addSecs(-1), 0, 100, recebidos, erro)) {
            TDialogo::Erro(QStringLiteral("PIX"), QStringLiteral("Falha ao consultar PIX recebidos: \r\n") + erro.trimmed());
            return false;
        }
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("PIX"), QStringLiteral("Falha ao consultar PIX recebidos: \r\n") + QString::fromUtf8(e.what()));
        return false;
    }
    for (auto &r : recebidos)
        r.infoPagador = r.infoPagador.left(140);
    // A full page may not be the last: 99 rows are reported as the count, 100 with the notice that
    // more may exist.
    informacao = recebidos.size() < 100
        ? QStringLiteral("%1 PIX recebidos no PSP %2.").arg(recebidos.size()).arg(TDmPix::NomePSP(banco))
        : QStringLiteral("%1 PIX recebidos (pagina 1 - podem existir mais registros no PSP).").arg(recebidos.size());
    return true;
}

} // namespace pix
