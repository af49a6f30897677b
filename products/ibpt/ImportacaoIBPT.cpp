/*
 * Turns a parsed IBPT file into the rows of the IBPT table. Revisar sorts the items with
 * ManterItem, keeping some and counting the others, and turns refused lines into messages.
 * RecarregarTabelaIBPT replaces the table with the items it is given and filters nothing itself,
 * so the choice must be made before it runs.
 */
#include "products/ibpt/ImportacaoIBPT.h"

namespace ibpt {

namespace {

// Blank or non-numeric text counts as 0, both in the filter and in the EX column.
int inteiroOuZero(const QString &texto)
{
    bool ok = false;
    const int v = texto.trimmed().toInt(&ok);
    return ok ? v : 0;
}

} // namespace

// The match is exact: "sp" or " SP" fails unless trimmed and put in upper case first, as
// NomeArquivoIBPT does.
bool UFValida(const QString &uf)
{
    static const QStringList ufs{"AC", "AL", "AM", "AP", "BA", "CE", "DF", "ES", "GO", "MA", "MG", "MS", "MT", "PA",
                                 "PB", "PE", "PI", "PR", "RJ", "RN", "RO", "RR", "RS", "SC", "SE", "SP", "TO"};
    return ufs.contains(uf);
}

// " sp " gives "TabelaIBPTaxSP.csv"; an unknown state gives an empty string, which the caller must
// test for.
QString NomeArquivoIBPT(const QString &uf)
{
    const QString u = uf.trimmed().toUpper();
    return UFValida(u) ? QStringLiteral("TabelaIBPTax") + u + QStringLiteral(".csv") : QString();
}

// Length decides: 8 characters stay only when the exception reads as 0 (so "01" drops the item), 9
// or 4 stay whatever the exception, and other lengths go.
bool ManterItem(const ItemIBPT &item)
{
    const qsizetype n = item.codigo.size();
    if (n == 8)
        return inteiroOuZero(item.excecao) == 0;
    return n == 9 || n == 4;
}

// Ignored items were parsed well but not wanted; refused lines never became items. With 10 items
// and 7 kept, `ignoradas` is 3 whatever `recusadas` says.
RevisaoIBPT Revisar(const ArquivoIBPT &arquivo)
{
    RevisaoIBPT r;
    r.versao = arquivo.versao;
    r.chave = arquivo.chave;
    r.fonte = arquivo.fonte;
    r.vigenciaInicio = arquivo.vigenciaInicio;
    r.vigenciaFim = arquivo.vigenciaFim;
    r.recusadas = arquivo.recusadas.size();
    for (const LinhaRecusada &l : arquivo.recusadas)
        r.erros << QStringLiteral("Linha %1: %2").arg(l.linha).arg(l.motivo);
    for (const ItemIBPT &it : arquivo.itens) {
        if (ManterItem(it))
            r.mantidos.append(it);
        else
            ++r.ignoradas;
    }
    return r;
}

void RecarregarTabelaIBPT(db::Connection &c, const QVector<ItemIBPT> &itens, const std::function<void(int)> &aCadaLinha)
{
    auto tx = c.newTransaction();
    // The delete and the inserts share one transaction, so a failure halfway brings the old rows
    // back. An empty list leaves the table empty.
    tx->start();
    try {
        db::Query q(c, tx.get());
        q.exec(QStringLiteral("DELETE FROM IBPT"));
        q.prepare(QStringLiteral(
            "INSERT INTO IBPT (CODIGO, EX, TIPO, DESCRICAO, NACIONALFEDERAL, IMPORTADOSFEDERAL, ESTADUAL, MUNICIPAL, "
            "VIGENCIAINICIO, VIGENCIAFIM, CHAVE, VERSAO, FONTE) VALUES (:CODIGO, :EX, :TIPO, :DESCRICAO, :NF, :IF, :EST, "
            ":MUN, :VI, :VF, :CHAVE, :VERSAO, :FONTE)"));
        const QString data = QStringLiteral("yyyy-MM-dd");
        for (int i = 0; i < itens.size(); ++i) {
            // Called before the insert with an index from 0; an exception thrown by it undoes the
            // whole load.
            if (aCadaLinha)
                aCadaLinha(i);
            const ItemIBPT &it = itens.at(i);
            // Rates as text with a point and dates as yyyy-mm-dd, the forms the readers parse.
            q.bind(QStringLiteral("CODIGO"), it.codigo)
                .bind(QStringLiteral("EX"), QString::number(inteiroOuZero(it.excecao)))
                .bind(QStringLiteral("TIPO"), QString::number(it.tabela))
                .bind(QStringLiteral("DESCRICAO"), it.descricao.left(255))
                .bind(QStringLiteral("NF"), it.nacionalFederal.toString())
                .bind(QStringLiteral("IF"), it.importadosFederal.toString())
                .bind(QStringLiteral("EST"), it.estadual.toString())
                .bind(QStringLiteral("MUN"), it.municipal.toString())
                .bind(QStringLiteral("VI"), it.vigenciaInicio.toString(data))
                .bind(QStringLiteral("VF"), it.vigenciaFim.toString(data))
                .bind(QStringLiteral("CHAVE"), it.chave.left(12))
                .bind(QStringLiteral("VERSAO"), it.versao.left(11))
                .bind(QStringLiteral("FONTE"), it.fonte.left(100));
            q.exec();
        }
        tx->commit();
    } catch (...) {
        tx->rollback();
        throw;
    }
}

// `importadas` comes from the caller, not from `r`.
QString ResumoImportacao(int importadas, const RevisaoIBPT &r)
{
    return QStringLiteral("importadas %1 recusadas %2 ignoradas %3").arg(importadas).arg(r.recusadas).arg(r.ignoradas);
}

} // namespace ibpt
