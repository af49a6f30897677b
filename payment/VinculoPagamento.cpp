/*
 * Holds the operator's choice of card machine and brand and turns it into the data stored with a
 * card payment. The constructor loads the active machines, choosing one reloads its brands, and
 * Confirmar checks machine, brand and authorisation in that order before filling the answer. Both
 * selections are list indexes, with -1 for none.
 */
#include "payment/VinculoPagamento.h"

#include "core/data/Dados.h"
#include "base/dialogo/Dialogo.h"

namespace fechamento {

QString NomeDaBandeira(const QString &codigo)
{
    // A code outside this table, such as 08, comes back trimmed but otherwise unchanged.
    static const QHash<QString, QString> nomes{
        {"01", "Visa"},    {"02", "Mastercard"}, {"03", "American Express"}, {"04", "Sorocred"},
        {"05", "Diners Club"}, {"06", "Elo"},    {"07", "Hipercard"},        {"09", "Cabal"},
        {"10", "Alelo"},   {"11", "Banescard"},  {"99", "Outros"}};
    const QString c = codigo.trimmed();
    return nomes.value(c, c);
}

TVinculoPagamento::TVinculoPagamento(TDados &dados) : FDados(dados)
{
    db::Query q(FDados.Conexao);
    q.exec(QStringLiteral("SELECT CODIGO, NOME FROM CARTAO_MAQUINA WHERE ATIVO = 'S' ORDER BY NOME"));
    while (q.next())
        FMaquinas.push_back({int(q.field(0).asInt()), q.field(1).asString().trimmed()});
    // A single active machine is preselected, which also loads its brands.
    if (FMaquinas.size() == 1)
        SelecionarMaquina(0);
}

void TVinculoPagamento::SelecionarMaquina(int indice)
{
    // The brand index points into the old machine's list, so both are dropped before the new
    // machine is set.
    FBandeiras.clear();
    FBandeira = -1;
    FMaquina = (indice >= 0 && indice < FMaquinas.size()) ? indice : -1;
    if (FMaquina < 0)
        return;
    db::Query q(FDados.Conexao);
    q.exec(QStringLiteral("SELECT COD_BANDEIRA FROM CARTAO_MAQUINA_BANDEIRA WHERE FK_MAQUINA = :M ORDER BY COD_BANDEIRA"),
           {{QStringLiteral("M"), FMaquinas[FMaquina].codigo}});
    while (q.next())
        FBandeiras.push_back(q.field(0).asString().trimmed());
    if (FBandeiras.size() == 1)
        FBandeira = 0;
}

bool TVinculoPagamento::Confirmar(const QString &cAut, TRespostaVinculo &resposta)
{
    // Cleared first, so a refused confirmation leaves no data from an earlier one.
    resposta = {};
    FFocarAut = false;
    if (FMaquina < 0) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Selecione a maquina de cartao."));
        return false;
    }
    if (FBandeira < 0) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Selecione a bandeira do cartao."));
        return false;
    }
    // Trimmed before the cut, so leading blanks do not use up the 60 characters.
    const QString aut = cAut.trimmed().left(60);
    if (aut.isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Informe o numero de autorizacao do comprovante."));
        FFocarAut = true;
        return false;
    }
    db::Query q(FDados.Conexao);
    q.exec(QStringLiteral("SELECT CNPJ_ADQUIRENTE, ID_TERMINAL FROM CARTAO_MAQUINA WHERE CODIGO = :C"),
           {{QStringLiteral("C"), FMaquinas[FMaquina].codigo}});
    // If the machine's row is no longer found, CNPJ and terminal stay empty and the confirmation
    // still succeeds.
    if (q.next()) {
        resposta.cnpj = q.field(0).asString().trimmed();
        resposta.idTerminal = q.field(1).asString().trimmed();
    }
    resposta.bandeira = NomeDaBandeira(FBandeiras[FBandeira]);
    resposta.cAut = aut;
    return true;
}

} // namespace fechamento
