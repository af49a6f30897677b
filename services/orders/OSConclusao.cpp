#include "services/orders/OSConclusao.h"

#include "core/data/Dados.h"
#include "platform/db/Database.h"
#include "services/orders/OSController.h"

#include <QStringList>

namespace os {

namespace {

int contar(const QString &sql, int aOS)
{
    db::Query q(DadosOS().Conexao);
    q.exec(sql, {{"OS", aOS}});
    return q.next() ? int(q.field(0).asInt()) : 0;
}

} // namespace

int TConclusaoOS::Itens(int aOS) { return contar(QStringLiteral("SELECT COUNT(*) FROM OS_DETALHE WHERE FK_OS_MASTER = :OS"), aOS); }

int TConclusaoOS::ServicosEmExecucao(int aOS)
{
    return contar(QStringLiteral("SELECT COUNT(*) FROM OS_DETALHE WHERE FK_OS_MASTER = :OS AND TRIM(TIPO) = 'S' AND TRIM(SITUACAO) = 'A'"), aOS);
}

int TConclusaoOS::ServicosSemTecnico(int aOS)
{
    return contar(QStringLiteral("SELECT COUNT(*) FROM OS_DETALHE WHERE FK_OS_MASTER = :OS AND TRIM(TIPO) = 'S' "
                                 "AND COALESCE(QTD, 0) * COALESCE(PRECO, 0) > 0 AND COALESCE(FK_FUNCIONARIO, 0) = 0"),
                  aOS);
}

QString TConclusaoOS::TecnicosSemComissao(int aOS)
{
    db::Query q(DadosOS().Conexao);
    q.exec(QStringLiteral("SELECT DISTINCT TRIM(P.FANTASIA) FROM OS_DETALHE D JOIN PESSOA P ON P.CODIGO = D.FK_FUNCIONARIO "
                          "WHERE D.FK_OS_MASTER = :OS AND TRIM(D.TIPO) = 'S' AND COALESCE(D.QTD, 0) * COALESCE(D.PRECO, 0) > 0 "
                          "AND COALESCE(P.COMISSAO_PADRAO, 0) = 0 ORDER BY 1"),
           {{"OS", aOS}});
    QStringList nomes;
    while (q.next()) {
        const QString n = q.field(0).asString().trimmed();
        if (!nomes.contains(n))
            nomes << n;
    }
    return nomes.join(QStringLiteral(", "));
}

void TConclusaoOS::GravarAprovadoPor(int aOS, const QString &aNome)
{
    const QString nome = aNome.trimmed().left(60);
    if (nome.isEmpty())
        return;
    TDados &d = DadosOS();
    db::Query q(d.Conexao);
    q.exec(QStringLiteral("UPDATE OS_MASTER SET APROVADO_POR = :N WHERE CODIGO = :OS"), {{"N", nome}, {"OS", aOS}});
    d.Conexao.commit();
}

} // namespace os
