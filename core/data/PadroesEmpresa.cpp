/*
 * Fills the current row of a dataset with the starting values of a company, taken from one list of
 * column names and values. The list is walked from top to bottom and a pair is written when the
 * dataset's table has a column of that name, so a table with fewer columns takes the part that
 * fits it. The row is neither posted nor committed here; the caller inserts it beforehand and
 * stores it afterwards.
 */
#include "core/data/PadroesEmpresa.h"

#include "platform/db/DataSet.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <utility>
#include <vector>

namespace padroes_empresa {

// Writes over whatever the row holds, so it must run before the user's own input reaches the row.
// It also replaces defaults set when the row was made: the EMPRESA rules in RegrasDados.cpp give
// BLOQUEAR_ESTOQUE_NEGATIVO the value S, and this list turns it into N.
void AplicarNovaEmpresa(db::DataSet &ds)
{
    const QString S = QStringLiteral("S"), N = QStringLiteral("N");
    // Built again on each call, so FUNDACAO gets the date of the call. Tax codes are kept as text
    // because a number would lose the leading zero: "041" would become 41.
    const std::vector<std::pair<const char *, QVariant>> padroes = {
        {"CRT", 1}, {"IE", QString()}, {"CODIGO_PAIS", 1058}, {"FUNDACAO", QDate::currentDate()},
        // Parameters.
        {"ID_CAIXA_GERAL", 1}, {"ID_PLANO_TRANSFERENCIA_C", 3}, {"ID_PLANO_TRANSFERENCIA_D", 4},
        {"ID_PLA_CONTA_FICHA_CLI", 10}, {"ID_PLANO_CONTA_RETIRADA", 11}, {"ID_PLANO_VENDA", 2},
        {"ID_PLANO_TAXA_CARTAO", 8}, {"ID_PLANO_CONTA_DEVOLUCAO", 9}, {"ID_PLANO_COMPRA", 15},
        {"ID_PLANO_BOLETO", 16}, {"ID_PLANO_ABERTURA", 14}, {"EMPRESA_PADRAO", 1}, {"N_INICIAL_NFE", 1},
        {"NFE_SERIE", 1}, {"ULTIMONSU", QStringLiteral("0")}, {"CARENCIA_JUROS", 0}, {"PRAZO_MAXIMO", 1},
        {"DESCONTO_MAXIMO", 0}, {"JUROS_DIA", 0}, {"COD_FPG_DINHEIRO", 1}, {"LUCRO_PADRAO", 0},
        // Switches.
        {"INFORMAR_GTIN", N}, {"USA_VUK", S}, {"BLOQUEAR_ESTOQUE_NEGATIVO", N}, {"DESCONTO_PROD_PROMO", N},
        {"TRANSPORTADORA", N}, {"LANCAR_CARTAO_CR", N}, {"PUXA_CFOP_PRODUTO", N}, {"RECOLHE_FCP", N},
        {"RESPONSAVEL_TECNICO", N}, {"SEGUNDA_VIA_NFCE", N}, {"ENVIAR_EMAIL_NFE", N}, {"TABELA_PRECO", N},
        {"EXIBE_RESUMO_CAIXA", S}, {"CAIXA_RAPIDO", S}, {"PAGAMENTO_DINHEIRO", S}, {"LER_PESO", N},
        {"PESQUISA_POR_PARTE", S}, {"HABILITA_ACRESCIMO", N}, {"HABILITA_DESCONTO_VUK", N}, {"BLOQUEAR_PRECO", N},
        {"CHECA_ESTOQUE_FISCAL", S}, {"CHECA_LIMITE", N}, {"EXCLUI_VUK", N}, {"ACRESCIMO_TAXA_SERVICO", N},
        // Default taxes of new products.
        {"CFOP", QStringLiteral("5102")}, {"CST_ICMS", QStringLiteral("041")}, {"CSOSN", QStringLiteral("102")},
        {"ALIQ_ICMS", 0}, {"CFOP_EXTERNO", QStringLiteral("6102")}, {"CST_EXTERNO", QStringLiteral("041")},
        {"CSOSN_EXTERNO", QStringLiteral("102")}, {"ALIQ_ICMS_EXTERNO", 0}, {"CST_ENTRADA", QStringLiteral("07")},
        {"CST_SAIDA", QStringLiteral("07")}, {"ALIQ_PIS", 0}, {"ALIQ_COF", 0}, {"CST_IPI", QStringLiteral("53")},
        {"ALIQ_IPI", 0}, {"ATIVAR_REFORMA", true}, {"DIFAL_ORIGEM", 0}, {"DIFAL_DESTINO", 100},
        {"OBS_CARNE", QStringLiteral("OBRIGADO PELA PREFERÊNCIA!")},
        // Set only when a company is made.
        {"USU_CAD", 0}, {"USU_ATU", 0}, {"IMP_F5", S}, {"IMP_F6", S}, {"MOSTRA_RESUMO_CAIXA", S}, {"LIMITE_DIARIO", 1},
        {"RECIBO_VIAS", N}, {"CAIXA_UNICO", N}, {"N_INICIAL_NFCE", 1}, {"LANCAR_CARTAO_CREDITO", N},
        {"VENDA_SEMENTE", N}, {"PESQUISA_REFERENCIA", N}, {"RESTAURANTE", N}, {"RESTAURANTE_AGRUPAR_ITENS", N},
        {"EXIBE_F3", N}, {"EXIBE_F4", N}, {"FARMACIA", N}, {"LOJA_ROUPA", N}, {"MULTI_IDIOMA", N}, {"REPLICAR_DADOS", N},
    };
    // Read once before the loop, since the answer is the same for each pair.
    const QStringList colunas = ds.colunasDaTabela();
    for (const auto &[c, v] : padroes) {
        const QString nome = QString::fromLatin1(c);
        // Upper and lower case count as equal here. A column that is missing is skipped without an
        // error or a log entry.
        if (colunas.contains(nome, Qt::CaseInsensitive))
            ds.definir(nome, v);
    }
}

} // namespace padroes_empresa
