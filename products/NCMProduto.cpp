/*
 * Looks up a product's NCM from its description and decides what to do with the answer: write it
 * to the open record, offer a choice, or only note it. Obter does the work; Verificar and
 * Confirmar are guarded ways into it that ask the operator. An unsure answer obtained without
 * asking is parked in AConfirmar, which a later Confirmar consumes. Historico is rebuilt by each
 * look-up and tells the form what happened.
 */
#include "products/NCMProduto.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "products/CadastroProduto.h"
#include "products/ncm/ServicosNCM.h"

namespace produtos {

// The record is held by reference and must outlive this object. Both defaults build a new resolver
// on every call, so no resolver is kept between look-ups.
TNCMDoProduto::TNCMDoProduto(TCadastroProduto &cad) : cad_(cad)
{
    Resolver = [](const QString &t) { return ncm::NCMResolver().ResolverDetalhado(t); };
    Configurado = [] { return !ncm::NCMResolver().Config().endereco.isEmpty(); };
}

// Eight zeros count as empty too, so such a record can still be looked up and filled.
bool TNCMDoProduto::ncmVazio() const
{
    const QString n = cad_.Texto(QStringLiteral("NCM")).trimmed();
    return n.isEmpty() || n == QLatin1String("00000000");
}

// Does not check whether the record already has an NCM: an accepted or chosen code replaces it.
// Confirmar and Verificar test that first. A blank description returns before Historico is
// cleared, so the previous lines stay.
bool TNCMDoProduto::Obter(const QString &descricao, bool perguntar)
{
    const QString d = descricao.trimmed();
    if (d.isEmpty())
        return false;
    Historico.clear();
    ncm::TNCMResultado r;
    try {
        r = Resolver(d);
    } catch (const std::exception &e) {
        Historico << QStringLiteral("Erro inesperado ao obter NCM: ") + QString::fromUtf8(e.what());
        return false;
    }
    if (!r.Sucesso) {
        Historico << QStringLiteral("Não foi possível obter o NCM: ") + r.Erro;
        return false;
    }
    Historico << QStringLiteral("Sugestão: ") + r.Resumo();
    if (!r.DescricaoNCM.trimmed().isEmpty())
        Historico << r.DescricaoNCM.left(200);
    // The confidence is a fraction, shown as a whole percentage: 0.87 becomes 87%.
    for (const ncm::TNCMSugestao &s : r.Sugestoes)
        Historico << QStringLiteral("   %1   %2%").arg(s.NCM).arg(qRound(s.Confianca * 100));
    const ncm::TNCMDecisao decisao = r.Decisao();
    if (decisao == ncm::TNCMDecisao::ndAceitar) {
        cad_.Definir(QStringLiteral("NCM"), r.NCM);
        Historico << QStringLiteral("NCM preenchido automaticamente.");
        return true;
    }
    if (!perguntar) {
        if (decisao == ncm::TNCMDecisao::ndSugerir) {
            Historico << QStringLiteral("Sugestão com confiança média (%1%): o campo NCM não foi alterado. Use a lupa ao lado do NCM para escolher.")
                             .arg(r.ConfiancaPerc());
            // The key joins the product's code and the description, as in "15|CAMISA POLO", and
            // ignores case. The same text on another product is therefore asked about again.
            if (QString::compare(QString::number(cad_.Codigo()) + QLatin1Char('|') + d, jaPerguntado_, Qt::CaseInsensitive) != 0)
                AConfirmar = d;
        } else
            Historico << QStringLiteral("Confiança baixa (%1%): o campo NCM não foi alterado. Use a lupa ao lado do NCM para ver as opções.")
                             .arg(r.ConfiancaPerc());
        return false;
    }
    if (r.Sugestoes.isEmpty()) {
        Historico << QStringLiteral("A busca não trouxe nenhuma sugestão de NCM para esta descrição. Tente descrever o produto com mais detalhe.");
        return false;
    }
    QStringList opcoes, detalhes;
    const int n = std::min<int>(4, int(r.Sugestoes.size()));
    for (int i = 0; i < n; ++i)
        opcoes << QStringLiteral("%1   (%2%)").arg(r.Sugestoes[i].NCM).arg(qRound(r.Sugestoes[i].Confianca * 100));
    // The blank option comes after the suggestions, so its index is n: with three suggestions, 0
    // to 2 pick a code and 3 leaves the field alone. It is also the index passed last to the
    // dialogue.
    opcoes << QStringLiteral("Deixar em branco");
    if (!r.DescricaoNCM.trimmed().isEmpty())
        detalhes << r.NCM + QStringLiteral(" - ") + r.DescricaoNCM.left(180);
    // The warning needs a check that was really made; without VigenciaConferida nothing is said
    // about validity.
    if (r.VigenciaConferida && !r.Vigente)
        detalhes << QStringLiteral("Atenção: ") + r.NCM + QStringLiteral(" não consta da nomenclatura vigente.");
    if (decisao == ncm::TNCMDecisao::ndDescartar)
        detalhes << QStringLiteral("A busca teve pouca certeza aqui. Confira o código antes de aceitar -- NCM errado não é recusado pela Sefaz, "
                                   "aparece depois na apuração.");
    const int escolha = TDialogo::Escolher(QStringLiteral("Confirme o NCM"),
                                           QStringLiteral("A busca automática não teve certeza deste produto. Escolha o NCM ou deixe em branco "
                                                          "para preencher depois."),
                                           opcoes, detalhes, QStringLiteral("Confiança da primeira opção: %1%").arg(r.ConfiancaPerc()),
                                           int(opcoes.size()) - 1);
    // Any answer outside the suggestions, a negative one included, leaves the record as it was.
    if (escolha >= 0 && escolha < n) {
        cad_.Definir(QStringLiteral("NCM"), r.Sugestoes[escolha].NCM);
        Historico << QStringLiteral("NCM escolhido pelo operador: ") + opcoes[escolha];
        return true;
    }
    Historico << QStringLiteral("O operador preferiu deixar o NCM em branco.");
    return false;
}

// Runs the look-up a second time, now with the question, instead of keeping the first answer.
bool TNCMDoProduto::Confirmar(const QString &descricaoAtual)
{
    const QString d = AConfirmar;
    // Cleared before the tests, so a pending description is used up even when it no longer
    // applies.
    AConfirmar.clear();
    if (d.isEmpty() || !ncmVazio() || QString::compare(descricaoAtual.trimmed(), d, Qt::CaseInsensitive) != 0)
        return false;
    // Noted before the look-up, so a question that fails or is declined is not queued again for
    // this product and description.
    jaPerguntado_ = QString::number(cad_.Codigo()) + QLatin1Char('|') + d;
    TLog::Passo(QStringLiteral("Produtos"), QStringLiteral("confirmacao do NCM sugerido pela descricao"), d);
    try {
        // Obter handles the service's own exceptions; this catch is for the rest, such as one
        // raised while the record is being changed.
        return Obter(d, true);
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Produtos"), QStringLiteral("confirmacao do NCM sugerido pela descricao"),
                   d + QStringLiteral(" | ") + QString::fromUtf8(e.what()));
        return false;
    }
}

bool TNCMDoProduto::Verificar(const QString &descricao)
{
    if (!ncmVazio()) {
        Historico = {QStringLiteral("O NCM já está preenchido (") + cad_.Texto(QStringLiteral("NCM")).trimmed()
                     + QStringLiteral("). Apague o NCM para buscar de novo.")};
        return false;
    }
    return Obter(descricao, true);
}

} // namespace produtos
