// Document name fill-in: headers and items keep their own copy of the person's or product's
// name; the copies still null are filled from the registers, one document family per call.

#include "core/data/Dados.h"

#include <stdexcept>

namespace {

// The names are pasted into the statements as they stand, so they must be real tables and columns.
// `tela` is only the key a caller passes to choose the family.
struct Familia {
    const char *tela;
    // header: table, key, name column, person column
    const char *cabecalho, *chave, *nome, *pessoa;
    // items: table, description column, product column
    const char *itens, *descricao, *produto;
};

constexpr Familia kFamilias[] = {
    {"compra", "COMPRA", "ID", "NOME", "FORNECEDOR", "COMPRA_ITENS", "DESCRICAO", "FK_PRODUTO"},
    {"orcamento", "ORCAMENTO", "CODIGO", "CLIENTE", "FK_CLIENTE", "ORCAMENTO_ITEM", "DESCRICAO", "FK_PRODUTO"},
    {"os", "OS_MASTER", "CODIGO", "NOME", "FK_CLIENTE", "OS_DETALHE", "DISCRIMINACAO", "FK_PRODUTO"},
    {"nfe", "NFE_MASTER", "CODIGO", "NOME", "ID_CLIENTE", "NFE_DETALHE", "DESCRICAO", "ID_PRODUTO"},
};

} // namespace

void TDados::AjustaCamposNovos(const QString &tela)
{
    const Familia *f = nullptr;
    // The match is exact and case-sensitive: "os" finds its family, "OS" finds none and the call
    // ends without doing anything.
    for (const Familia &x : kFamilias)
        if (tela == QLatin1String(x.tela))
            f = &x;
    if (!f)
        return;
    const QString cab = QLatin1String(f->cabecalho), chave = QLatin1String(f->chave), nome = QLatin1String(f->nome),
                  pessoa = QLatin1String(f->pessoa), itens = QLatin1String(f->itens), desc = QLatin1String(f->descricao),
                  produto = QLatin1String(f->produto);
    try {
        // The LEFT JOIN also returns headers whose person is not in the register. Their name is
        // written as null again, so they come back at the next call.
        TConsulta cabecalhos(Conexao, QStringLiteral("SELECT H.%1 AS CHAVE, P.RAZAO FROM %2 H LEFT JOIN PESSOA P ON P.CODIGO = H.%3 "
                                                     "WHERE H.%4 IS NULL")
                                          .arg(chave, cab, pessoa, nome));
        cabecalhos.Abrir();
        for (cabecalhos.Primeiro(); !cabecalhos.Fim(); cabecalhos.Proximo()) {
            Conexao.execute(QStringLiteral("UPDATE %1 SET %2 = :NOME WHERE %3 = :CHAVE").arg(cab, nome, chave),
                            {{QStringLiteral("NOME"), cabecalhos.Campo(QStringLiteral("RAZAO"))},
                             {QStringLiteral("CHAVE"), cabecalhos.Campo(QStringLiteral("CHAVE"))}});
            // Each header is committed on its own: after a failure the finished ones stay, and a
            // new call selects only those still null.
            Conexao.commit();
        }
        // One row per product, not per item: 500 unnamed items of 3 products take 3 updates.
        TConsulta produtos(Conexao, QStringLiteral("SELECT DISTINCT I.%1 AS PRODUTO, PR.DESCRICAO FROM %2 I "
                                                   "LEFT JOIN PRODUTO PR ON PR.CODIGO = I.%1 WHERE I.%3 IS NULL AND I.%1 IS NOT NULL")
                                        .arg(produto, itens, desc));
        produtos.Abrir();
        for (produtos.Primeiro(); !produtos.Fim(); produtos.Proximo()) {
            // One update reaches all items of the product, so the null test is repeated here to
            // keep descriptions that are already filled.
            Conexao.execute(QStringLiteral("UPDATE %1 SET %2 = :DESCRICAO WHERE %3 = :PRODUTO AND %2 IS NULL").arg(itens, desc, produto),
                            {{QStringLiteral("DESCRICAO"), produtos.Campo(QStringLiteral("DESCRICAO"))},
                             {QStringLiteral("PRODUTO"), produtos.Campo(QStringLiteral("PRODUTO"))}});
            Conexao.commit();
        }
    } catch (const db::Error &e) {
        // Callers get a std::runtime_error with the message only; the error's kind is not passed
        // on.
        throw std::runtime_error(e.message().toStdString());
    }
}
