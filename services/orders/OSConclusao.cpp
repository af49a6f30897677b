/*
 * Answers the questions asked before an order is concluded by counting its service lines in the
 * database, stores who approved it, and reads and edits the message templates. The queries run on
 * the calling thread's connection, and the two updates commit it at once. LerAtivo and
 * MostrarAtivo convert the active flag between typed and stored form, with Gravar storing the
 * result.
 */
#include "services/orders/OSConclusao.h"

#include "core/data/Dados.h"
#include "platform/db/Database.h"
#include "services/orders/OSController.h"

#include <QStringList>

namespace os {

namespace {

// The statement must name its parameter :OS and return the count in its first column; no row
// counts as 0.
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
    // A null quantity or price makes the value 0 and leaves the line out: 2 x 50 without a
    // technician counts, 1 x 0 does not. Null and 0 both mean no technician.
    return contar(QStringLiteral("SELECT COUNT(*) FROM OS_DETALHE WHERE FK_OS_MASTER = :OS AND TRIM(TIPO) = 'S' "
                                 "AND COALESCE(QTD, 0) * COALESCE(PRECO, 0) > 0 AND COALESCE(FK_FUNCIONARIO, 0) = 0"),
                  aOS);
}

// The inner join drops lines without a technician, which ServicosSemTecnico counts instead.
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
        // Compared after trimming, so two people with the same name appear once.
        if (!nomes.contains(n))
            nomes << n;
    }
    return nomes.join(QStringLiteral(", "));
}

void TConclusaoOS::GravarAprovadoPor(int aOS, const QString &aNome)
{
    // Trimmed before the cut, so leading spaces do not use up the 60 characters.
    const QString nome = aNome.trimmed().left(60);
    if (nome.isEmpty())
        return;
    TDados &d = DadosOS();
    db::Query q(d.Conexao);
    q.exec(QStringLiteral("UPDATE OS_MASTER SET APROVADO_POR = :N WHERE CODIGO = :OS"), {{"N", nome}, {"OS", aOS}});
    d.Conexao.commit();
}

namespace {

// A failing query gives an empty list instead of an exception, so the callers need no handler for
// it.
std::vector<TModeloMsgOS> lerModelos(bool soAtivos)
{
    std::vector<TModeloMsgOS> r;
    try {
        db::Query q(DadosOS().Conexao);
        q.exec(QStringLiteral("SELECT CODIGO, EVENTO, DESCRICAO, TEXTO, ATIVO FROM OS_MSG_TEMPLATE %1 ORDER BY CODIGO")
                   .arg(soAtivos ? QStringLiteral("WHERE COALESCE(TRIM(ATIVO), 'S') = 'S'") : QString()));
        while (q.next()) {
            TModeloMsgOS m;
            m.Codigo = int(q.field(0).asInt());
            m.Evento = q.field(1).asString().trimmed();
            // Only a null description falls back to the event; a blank one stays blank.
            m.Descricao = q.field(2).value().isNull() ? m.Evento : q.field(2).asString().trimmed();
            // Not trimmed, unlike its neighbours, so the message keeps its own spacing.
            m.Texto = q.field(3).asString();
            m.Ativo = q.field(4).asString().trimmed();
            r.push_back(m);
        }
    } catch (const std::exception &) {
        // what was read stays
    }
    return r;
}

} // namespace

std::vector<TModeloMsgOS> TMensagensOS::Modelos() { return lerModelos(false); }
std::vector<TModeloMsgOS> TMensagensOS::ModelosAtivos() { return lerModelos(true); }

// On unrecognised text oAtivo keeps its previous value, so the caller can go on showing the old
// flag.
bool TMensagensOS::LerAtivo(const QString &aTexto, QString &oAtivo)
{
    const QString t = aTexto.trimmed().toUpper();
    if (t.isEmpty()) {
        oAtivo.clear();
        return true;
    }
    if (t == QLatin1String("SIM") || t == QLatin1String("S")) {
        oAtivo = QStringLiteral("S");
        return true;
    }
    // NÃO needs a QStringLiteral because QLatin1String would read the accented letter's UTF-8
    // bytes as separate characters.
    if (t == QStringLiteral("NÃO") || t == QLatin1String("NAO") || t == QLatin1String("N")) {
        oAtivo = QStringLiteral("N");
        return true;
    }
    return false;
}

QString TMensagensOS::MostrarAtivo(const QString &aAtivo)
{
    if (aAtivo == QLatin1String("S"))
        return QStringLiteral("Sim");
    if (aAtivo == QLatin1String("N"))
        return QStringLiteral("Não");
    // Empty or unexpected values are shown as stored.
    return aAtivo;
}

bool TMensagensOS::Gravar(const TModeloMsgOS &aModelo, QString &oMsg)
{
    oMsg.clear();
    if (aModelo.Texto.trimmed().isEmpty()) {
        oMsg = QStringLiteral("O texto da mensagem não pode ficar vazio! Para desligar a oferta, desmarque o Ativo.");
        return false;
    }
    TDados &d = DadosOS();
    db::Query q(d.Conexao);
    // An empty flag is stored as null, which ModelosAtivos treats as active; switching a template
    // off takes an explicit N. Description and text are cut to 60 and 1000 characters before
    // binding.
    q.exec(QStringLiteral("UPDATE OS_MSG_TEMPLATE SET DESCRICAO = :D, ATIVO = :A, TEXTO = :T WHERE CODIGO = :C"),
           {{"D", aModelo.Descricao.left(60)}, {"A", aModelo.Ativo.isEmpty() ? QVariant() : QVariant(aModelo.Ativo)},
            {"T", aModelo.Texto.left(1000)}, {"C", aModelo.Codigo}});
    d.Conexao.commit();
    return true;
}

QString TMensagensOS::MomentoDaSituacao(const QString &aSituacao)
{
    const QString s = aSituacao.trimmed().toUpper();
    if (s == QLatin1String("O"))
        return QStringLiteral("ORCAMENTO");
    if (s == QLatin1String("F") || s == QLatin1String("I"))
        return QStringLiteral("CONCLUSAO");
    // Other states, such as A, have no moment of their own and give an empty string.
    return QString();
}

// Keeps the digits in their order and drops the rest: "12.345-6" becomes "123456", and text
// without digits becomes empty.
QString TMensagensOS::SoDigitos(const QString &aTexto)
{
    QString r;
    for (QChar c : aTexto)
        if (c.isDigit())
            r += c;
    return r;
}

} // namespace os
