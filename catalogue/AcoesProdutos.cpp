/*
 * Carries out the product register's actions beyond plain editing: starting values for new and
 * duplicated products, deletion, the printed list, copying a catalogue to another company, the
 * shop text file and the rows for labels. Whatever needs the database goes through the TDados it
 * is given, and no state is kept here between calls. Deletion and cloning each run in a
 * transaction of their own that also holds their log entry, and they invalidate TPrecoVenda once
 * it is committed. The printed list and its totals are built from the same TComandoLista, so both
 * cover the same filter. Labels for variants start from the row that the single-product function
 * builds.
 */
#include "catalogue/AcoesProdutos.h"

#include "base/log/Log.h"
#include "catalogue/PrecoVenda.h"
#include "core/data/Dados.h"
#include "core/reports/RelatorioHtml.h"
#include "catalogue/EtiquetasProduto.h"

#include <QDir>
#include <QSaveFile>
#include <QStringConverter>
#include <stdexcept>

namespace acoes_produtos {

using db::Decimal;

namespace {

// Stores the amount in the hash as a Decimal, so it does not pass through a binary floating-point
// number on its way to the reader.
QVariant dec(const Decimal &d)
{
    return QVariant::fromValue(d);
}

QString numeroLoja(const Decimal &d)
{
    return d.toString(2); // "####0.00" with a point
}

} // namespace

// Collects the values in memory and inserts nothing. Fixed defaults come first, then the tax
// fields taken from the row of the company in use.
QVariantHash ValoresNovoProduto(TDados &d)
{
    QVariantHash v;
    v[QStringLiteral("EMPRESA")] = d.idEmpresa;
    v[QStringLiteral("TIPO")] = QStringLiteral("00-MERCADORIA PARA REVENDA");
    v[QStringLiteral("UNIDADE")] = QStringLiteral("UN");
    for (const char *c : {"ATIVO", "IMPCOZ", "PAGA_COMISSAO", "EFISCAL", "RESTAUTANTE"})
        v[QLatin1String(c)] = QStringLiteral("S");
    for (const char *c : {"REMEDIO", "FABRICADO", "GRADE", "COMPOSICAO", "CONTROLA_ESTOQUE_GRADE", "COMBUSTIVEL", "PRECO_VARIAVEL", "SERVICO",
                          "PRODUTO_PESADO", "USA_TAB_PRECO", "INTERNET", "TRIBUTACAO_MONOFASICA", "IND_MONOFASICO_IBSCBS"})
        v[QLatin1String(c)] = QStringLiteral("N");
    for (const char *c : {"PR_CUSTO2", "PERC_CUSTO", "PR_VENDA", "PR_CUSTO", "ESTOQUE_INICIAL", "E_MEDIO", "MARGEM", "QTD_ATUAL", "QTD_ATACADO",
                          "PR_CUSTO_ANTERIOR", "PR_VENDA_ANTERIOR", "PRECO_ATACADO", "COMISSAO", "DESCONTO", "REDUCAO_BASE", "FCP"})
        v[QLatin1String(c)] = dec(Decimal());
    v[QStringLiteral("ULT_COMPRA")] = 0;
    v[QStringLiteral("ULT_COMPRA_ANTERIOR")] = 0;
    v[QStringLiteral("QTD_MIN")] = dec(Decimal::fromInt(1));
    v[QStringLiteral("NCM")] = QStringLiteral("00000000");
    v[QStringLiteral("APLICACAO")] = QString();
    v[QStringLiteral("ORDEM_TOUCH")] = QStringLiteral("A");
    db::Query q(d.Conexao);
    q.exec(QStringLiteral("SELECT CFOP, ALIQ_ICMS, ALIQ_PIS, ALIQ_COF, ALIQ_IPI, CST_ICMS, CST_ENTRADA, CST_SAIDA, CST_IPI, CSOSN, CCLASSTRIB "
                          "FROM EMPRESA WHERE CODIGO = :E"),
           {{QStringLiteral("E"), d.idEmpresa}});
    if (q.next()) {
        // The product's column is on the left and the company's on the right. They differ in
        // places: ALIQ_ICM is filled from ALIQ_ICMS, and CSTE from CST_ENTRADA.
        const std::pair<const char *, const char *> pares[] = {{"CFOP", "CFOP"},       {"ALIQ_ICM", "ALIQ_ICMS"}, {"ALIQ_PIS", "ALIQ_PIS"},
                                                               {"ALIQ_COF", "ALIQ_COF"}, {"ALIQ_IPI", "ALIQ_IPI"}, {"CSTICMS", "CST_ICMS"},
                                                               {"CSTE", "CST_ENTRADA"},  {"CSTS", "CST_SAIDA"},   {"CSTIPI", "CST_IPI"},
                                                               {"CSOSN", "CSOSN"}};
        for (const auto &[p, e] : pares) {
            const db::Field f = q.field(QLatin1String(e));
            // A null in the company's row goes in as an invalid QVariant, so a rate that was not
            // set stays distinct from a rate of 0.
            v[QLatin1String(p)] = f.isNull() ? QVariant() : f.value();
        }
        QString cclass = q.field(QStringLiteral("CCLASSTRIB")).asString().trimmed();
        if (cclass.isEmpty())
            cclass = QStringLiteral("000001");
        v[QStringLiteral("CCLASSTRIB")] = cclass;
        // The CST is the first three characters of the class code, so "000001" gives "000". Both
        // must come from the same code or they would disagree.
        v[QStringLiteral("CST_IBS_CBS")] = cclass.left(3);
    } else {
        // Without a company row the tax columns of the pairs above are absent from the hash, and
        // these two get the same values that an empty CCLASSTRIB would give.
        v[QStringLiteral("CCLASSTRIB")] = QStringLiteral("000001");
        v[QStringLiteral("CST_IBS_CBS")] = QStringLiteral("000");
    }
    return v;
}

// Names are compared in upper case, so entries here must be upper case too. CODBARRA and QTD_ATUAL
// are put back by ValoresDuplicados as blank and zero, while the other three stay out of its
// result.
const QStringList ColunasNaoCopiadas{QStringLiteral("CODIGO"), QStringLiteral("QTD_ATUAL"), QStringLiteral("CODBARRA"),
                                     QStringLiteral("ESTOQUE_INICIAL"), QStringLiteral("QTD_FISCAL")};

// Copies whatever columns SELECT * returns, so a column added to PRODUTO is duplicated as well
// unless it is put in ColunasNaoCopiadas. Gives nullopt when the code does not exist, and writes
// nothing itself.
std::optional<QVariantHash> ValoresDuplicados(TDados &d, int produto)
{
    db::Query q(d.Conexao);
    q.exec(QStringLiteral("SELECT * FROM PRODUTO WHERE CODIGO = :C"), {{QStringLiteral("C"), produto}});
    if (!q.next())
        return std::nullopt;
    QVariantHash v;
    for (int i = 0; i < q.fieldCount(); ++i) {
        const QString nome = q.fieldName(i).toUpper();
        if (ColunasNaoCopiadas.contains(nome))
            continue;
        const db::Field f = q.field(i);
        v.insert(nome, f.isNull() ? QVariant() : f.value());
    }
    // The copy starts without a bar code, so that two products do not answer to the same one, and
    // without the stock of its source.
    v[QStringLiteral("CODBARRA")] = QString();
    v[QStringLiteral("QTD_ATUAL")] = dec(Decimal());
    return v;
}

// Returns the first table in the list that holds a row for the product, or an empty string when
// none does. A new table that refers to products has to be added here for ExcluirProduto to
// respect it.
QString TabelaComMovimento(TDados &d, int produto)
{
    static const std::pair<const char *, const char *> itens[] = {
        {"VENDAS_DETALHE", "ID_PRODUTO"}, {"NFCE_DETALHE", "ID_PRODUTO"},   {"NFE_DETALHE", "ID_PRODUTO"},
        {"COMPRA_ITENS", "FK_PRODUTO"},   {"ORCAMENTO_ITEM", "FK_PRODUTO"}, {"ACERTA_ESTOQUE", "FKPRODUTO"}};
    db::Query q(d.Conexao);
    for (const auto &[tabela, coluna] : itens) {
        // FIRST 1 stops at the first match instead of counting them all. Table and column names
        // cannot be bound as parameters, so they are put into the text from the fixed list; the
        // product code is bound.
        q.exec(QStringLiteral("SELECT FIRST 1 1 FROM %1 WHERE %2 = :P").arg(QLatin1String(tabela), QLatin1String(coluna)),
               {{QStringLiteral("P"), produto}});
        if (q.next()) {
            q.close();
            return QLatin1String(tabela);
        }
    }
    return {};
}

// Refuses a product that has movements, and otherwise deletes it. Refusals and database failures
// both leave as a runtime_error with a message in Portuguese, so a normal return means the
// transaction was committed.
void ExcluirProduto(TDados &d, int produto)
{
    const QString tabela = TabelaComMovimento(d, produto);
    if (!tabela.isEmpty()) {
        TLog::Info(QStringLiteral("Produtos"), QStringLiteral("exclusao recusada"), QStringLiteral("produto=%1 tabela=%2").arg(produto).arg(tabela));
        throw std::runtime_error("O produto possui movimentações e não pode ser excluído!");
    }
    auto tx = d.Conexao.newTransaction();
    tx->start();
    try {
        db::Query q(d.Conexao, tx.get());
        // The company condition limits the deletion to products of the company in use, even if the
        // code belongs to another one.
        q.exec(QStringLiteral("DELETE FROM PRODUTO WHERE CODIGO = :C AND EMPRESA = :E"), {{QStringLiteral("C"), produto}, {QStringLiteral("E"), d.idEmpresa}});
        // Written in the same transaction as the deletion, so a rollback takes the log entry away
        // with it.
        d.GravarLog(*tx, QStringLiteral("TfrmProdutos"), QStringLiteral("EXCLUIR PRODUTO"), QString(), QString::number(produto),
                    QStringLiteral("Produto %1 excluído").arg(produto));
        tx->commit();
    } catch (const std::exception &e) {
        // The transaction may no longer be active when the exception arrives, so that is checked
        // before rolling back.
        if (tx->isActive())
            tx->rollback();
        throw std::runtime_error(QStringLiteral("Não foi possível excluir o produto: %1").arg(QString::fromUtf8(e.what())).toStdString());
    }
    // Reached only after the commit, since both failure paths throw before it.
    TPrecoVenda::Invalidar();
}

// Sums with the same source, filters and parameters as RelatorioLista, so the totals match the
// printed rows. A failure is logged and gives zeroed totals instead of an exception, which lets
// the list go on without them.
TTotais Totais(TDados &d, const lista_produtos::TComandoLista &c)
{
    TTotais t;
    try {
        db::Query q(d.Conexao);
        // The condition 1 = 1 gives the filter pieces a WHERE to attach to, so any of them may be
        // empty.
        q.exec(QStringLiteral("select count(*), sum(pro.QTD_ATUAL * pro.PR_CUSTO), sum(pro.QTD_ATUAL * pro.PR_VENDA)") +
                   lista_produtos::TComandoLista::Origem() + QStringLiteral(" where 1 = 1") + c.filtro + c.filtro1 + c.filtro2,
               c.Parametros);
        if (q.next()) {
            t.Produtos = q.field(0).asInt();
            // Rounding comes after the sum, not per product: three products worth 0.004 each add
            // up to 0.012 and show 0.01, where rounding each one first would show 0.00.
            t.Custo = q.field(1).asDecimal().rounded(2);
            t.Venda = q.field(2).asDecimal().rounded(2);
        }
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Produtos"), QStringLiteral("somas da lista impressa"), QString::fromUtf8(e.what()));
        t = TTotais();
    }
    return t;
}

// The limit itself is not long: 5000 gives false and 5001 gives true.
bool ListaLonga(qint64 produtos)
{
    return produtos > 5000;
}

QString TextoListaLonga(qint64 produtos)
{
    return QStringLiteral("O filtro atual tem ") + lista_produtos::Milhares(produtos) +
           QStringLiteral(" produtos, e o documento sai com uma linha para cada um. Pode levar alguns segundos para abrir. Deseja continuar?");
}

// Builds the heading and columns, then reads the filtered products into memory and loads them into
// the report. The caller owns the result and must handle a null pointer, which means that no
// product matched. The totals come in ready from the caller and are not checked against the rows.
std::unique_ptr<TRelatorioHtml> RelatorioLista(TDados &d, const lista_produtos::TComandoLista &c, int situacao, const QString &tituloOrdem,
                                               const QString &busca, const TTotais &t)
{
    static const char *const palavras[] = {"Ativos", "Inativos", "Todos"};
    const QString palavra = QLatin1String(palavras[std::clamp(situacao, 0, 2)]);
    const QString ordem = tituloOrdem.isEmpty() ? QStringLiteral("Descrição") : tituloOrdem;
    auto r = std::make_unique<TRelatorioHtml>(QStringLiteral("Lista de Produtos"),
                                              QStringLiteral("Situação: ") + palavra + QStringLiteral("  ·  ordenado por ") + ordem);
    if (!busca.trimmed().isEmpty())
        r->AddInfo(QStringLiteral("Pesquisa em ") + ordem + QStringLiteral(": ") + busca.trimmed());
    r->AddInfo(QStringLiteral("Estoque a custo: R$ ") + t.Custo.toBrazilian(2) + QStringLiteral("     Estoque a preço de venda: R$ ") +
               t.Venda.toBrazilian(2));
    r->RotuloAssinatura = QStringLiteral("Conferido por");
    r->AddColuna(QStringLiteral("Código"), QStringLiteral("CODIGO"), raCentro, QStringLiteral("inteiro"));
    r->AddColuna(QStringLiteral("Cód. barras"), QStringLiteral("CODBARRA"));
    r->AddColuna(QStringLiteral("Referência"), QStringLiteral("REFERENCIA"));
    r->AddColuna(QStringLiteral("Descrição"), QStringLiteral("DESCRICAO"));
    r->AddColuna(QStringLiteral("Grupo"), QStringLiteral("GRUPO_SL"));
    r->AddColuna(QStringLiteral("Un."), QStringLiteral("UNIDADE"), raCentro);
    // When the list has only active or only inactive products this column would repeat one word on
    // every line, so it appears just for the full list.
    if (situacao == 2)
        r->AddColuna(QStringLiteral("Situação"), QStringLiteral("SITUACAO"), raCentro);
    r->AddColuna(QStringLiteral("Estoque"), QStringLiteral("QTD_ATUAL"), raDireita, QStringLiteral("qtd"), true);
    r->AddColuna(QStringLiteral("Custo R$"), QStringLiteral("PR_CUSTO"), raDireita, QStringLiteral("moeda"));
    r->AddColuna(QStringLiteral("Venda R$"), QStringLiteral("PR_VENDA"), raDireita, QStringLiteral("moeda"));
    // Rows are added by position, so this order must be the same as that of the SELECT below:
    // GRUPO_SL ninth, SITUACAO tenth. The order on paper is set by the AddColuna calls, which
    // refer to fields by name.
    const QStringList campos{QStringLiteral("CODIGO"),    QStringLiteral("CODBARRA"), QStringLiteral("REFERENCIA"), QStringLiteral("DESCRICAO"),
                             QStringLiteral("UNIDADE"),   QStringLiteral("QTD_ATUAL"), QStringLiteral("PR_CUSTO"),  QStringLiteral("PR_VENDA"),
                             QStringLiteral("GRUPO_SL"), QStringLiteral("SITUACAO")};
    TTabelaMemoria tabela(campos);
    db::Query q(d.Conexao);
    q.exec(QStringLiteral("select PRO.CODIGO, PRO.CODBARRA, PRO.REFERENCIA, PRO.DESCRICAO, PRO.UNIDADE, PRO.QTD_ATUAL, PRO.PR_CUSTO, PRO.PR_VENDA, "
                          "gr.descricao GRUPO_SL, case when PRO.ATIVO = 'S' then 'Ativo' else 'Inativo' end SITUACAO") +
               lista_produtos::TComandoLista::Origem() + QStringLiteral(" where 1 = 1") + c.filtro + c.filtro1 + c.filtro2 + c.ordem,
           c.Parametros);
    while (q.next()) {
        QVariantList linha;
        for (int i = 0; i < q.fieldCount(); ++i) {
            const db::Field f = q.field(i);
            linha << (f.isNull() ? QVariant() : f.value());
        }
        tabela.Adicionar(linha);
    }
    if (tabela.Quantidade() == 0)
        return nullptr;
    r->CarregarDataset(tabela);
    return r;
}

// Copies all products of one company to another, or none: the whole run is a single transaction.
// aCadaProduto gets the running count, starting at 1, while that transaction is still open, so an
// exception thrown from it undoes the copy. The supervisor's number is used only in the log text.
int ClonarParaEmpresa(TDados &d, int origem, int alvo, int supervisor, const std::function<void(int)> &aCadaProduto)
{
    if (origem <= 0 || alvo <= 0 || origem == alvo)
        throw std::runtime_error("Escolha uma empresa diferente da empresa em uso para receber os produtos.");
    QStringList colunas;
    {
        db::Query q(d.Conexao);
        // Taking the columns from the Firebird system tables means that a column added to PRODUTO
        // is cloned without a change here. Computed columns are left out because the engine does
        // not accept values for them.
        q.exec(QStringLiteral("SELECT TRIM(RF.RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
                              "WHERE RF.RDB$RELATION_NAME = 'PRODUTO' AND F.RDB$COMPUTED_BLR IS NULL ORDER BY RF.RDB$FIELD_POSITION"));
        while (q.next())
            colunas << q.field(0).asString().trimmed().toUpper();
    }
    // INSERT ... SELECT pairs columns by position, so this list must follow colunas one for one.
    // CODIGO, EMPRESA, DESCRICAO, PR_VENDA becomes :NOVO, :ALVO, P.DESCRICAO, 0.
    QStringList origemCols;
    for (const QString &c : colunas) {
        if (c == u"CODIGO")
            origemCols << QStringLiteral(":NOVO");
        else if (c == u"EMPRESA")
            origemCols << QStringLiteral(":ALVO");
        else if (c == u"PR_CUSTO" || c == u"PR_VENDA" || c == u"QTD_ATUAL")
            origemCols << QStringLiteral("0");
        else
            origemCols << QStringLiteral("P.") + c;
    }
    const QString insert = QStringLiteral("INSERT INTO PRODUTO (%1) SELECT %2 FROM PRODUTO P WHERE P.CODIGO = :DE")
                               .arg(colunas.join(QStringLiteral(", ")), origemCols.join(QStringLiteral(", ")));
    auto tx = d.Conexao.newTransaction();
    tx->start();
    int copiados = 0;
    try {
        // All codes are read before the first insert, so no cursor is open on PRODUTO while rows
        // are being added to it.
        std::vector<int> codigos;
        {
            db::Query q(d.Conexao, tx.get());
            q.exec(QStringLiteral("SELECT CODIGO FROM PRODUTO WHERE EMPRESA = :E ORDER BY CODIGO"), {{QStringLiteral("E"), origem}});
            while (q.next())
                codigos.push_back(int(q.field(0).asInt()));
        }
        db::Query ins(d.Conexao, tx.get());
        // Prepared once for the whole run; just the new code, the target and the source code
        // change per product.
        ins.prepare(insert);
        for (int de : codigos) {
            const int novo = d.ProximoCodigoGerador(QStringLiteral("PRODUTO"), QStringLiteral("CODIGO"), QStringLiteral("GEN_PRODUTO_ID"), tx.get());
            ins.bind(QStringLiteral("NOVO"), novo).bind(QStringLiteral("ALVO"), alvo).bind(QStringLiteral("DE"), de);
            ins.exec();
            ++copiados;
            if (aCadaProduto)
                aCadaProduto(copiados);
        }
        d.GravarLog(*tx, QStringLiteral("TfrmProdutos"), QStringLiteral("CLONAR PRODUTOS"), QString(), QString::number(alvo),
                    QStringLiteral("%1 produto(s) da empresa %2 copiados para a empresa %3; autorizado pelo supervisor %4")
                        .arg(copiados)
                        .arg(origem)
                        .arg(alvo)
                        .arg(supervisor));
        tx->commit();
    } catch (...) {
        // The catch takes exceptions of any type, including those from the callback, and the bare
        // throw passes the original on to the caller once the transaction is undone.
        if (tx->isActive())
            tx->rollback();
        throw;
    }
    TPrecoVenda::Invalidar();
    TLog::Info(QStringLiteral("Produtos"), QStringLiteral("clonar geral"), QStringLiteral("%1 produto(s) de %2 para %3").arg(copiados).arg(origem).arg(alvo));
    return copiados;
}

// Day and month go in without padding, hour and minute with two digits: 5 March at 09:07 gives
// 530907.txt. An empty folder gives the bare name, which is then relative to the working
// directory.
QString ArquivoLoja(const QString &pasta, const QDateTime &quando)
{
    const QString nome = QStringLiteral("%1%2%3%4.txt")
                             .arg(quando.date().day())
                             .arg(quando.date().month())
                             .arg(quando.time().hour(), 2, 10, QLatin1Char('0'))
                             .arg(quando.time().minute(), 2, 10, QLatin1Char('0'));
    const QString p = QString(pasta.trimmed()).replace(QLatin1Char('\\'), QLatin1Char('/'));
    return p.isEmpty() ? nome : QDir(p).filePath(nome);
}

// Reads the company's products marked for the internet, turns them into lines in memory and writes
// the file at the end. With no such product it returns Vazia and creates no file. A file that
// cannot be opened or committed raises a runtime_error.
TExportacaoLoja ExportarLoja(TDados &d, TOpcaoLoja opcao, const QDateTime &quando, const std::function<void(const QString &)> &status)
{
    TExportacaoLoja r;
    QString pasta;
    {
        db::Query q(d.Conexao);
        q.exec(QStringLiteral("SELECT PASTA_MAGENTO FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), d.idEmpresa}});
        if (q.next())
            pasta = q.field(0).asString().trimmed();
    }
    struct Produto {
        int codigo;
        QString barra, descricao, grade;
        Decimal qtd, preco;
    };
    std::vector<Produto> produtos;
    {
        db::Query q(d.Conexao);
        q.exec(QStringLiteral("SELECT CODIGO, CODBARRA, DESCRICAO, GRADE, QTD_ATUAL, PR_VENDA FROM PRODUTO WHERE INTERNET = :S AND EMPRESA = :E "
                              "ORDER BY CODIGO"),
               {{QStringLiteral("S"), QStringLiteral("S")}, {QStringLiteral("E"), d.idEmpresa}});
        while (q.next())
            produtos.push_back({int(q.field(0).asInt()), q.field(1).asString().trimmed(), q.field(2).asString().trimmed(),
                                q.field(3).asString().trimmed().toUpper(), q.field(4).asDecimal(), q.field(5).asDecimal()});
    }
    if (produtos.empty()) {
        r.Vazia = true;
        return r;
    }
    r.Arquivo = ArquivoLoja(pasta, quando);
    QStringList linhas;
    switch (opcao) {
    case TOpcaoLoja::Saldo: linhas << QStringLiteral("EstoqueSimples;sku;Estoquesimples"); break;
    case TOpcaoLoja::Precos: linhas << QStringLiteral("Produto;Preco;Precosimples"); break;
    case TOpcaoLoja::Produtos: linhas << QStringLiteral("sku;Produto;Preco;Precosimples"); break;
    }
    // Adds one line in the chosen layout and counts it. Atualizados is therefore a number of
    // lines: a product with three variants counts 3, and a grid product without variants counts 0.
    auto linha = [&](const QString &barra, const QString &descricao, const Decimal &qtd, const Decimal &preco) {
        switch (opcao) {
        case TOpcaoLoja::Saldo: linhas << QStringLiteral("1;") + barra + QLatin1Char(';') + numeroLoja(qtd); break;
        case TOpcaoLoja::Precos: linhas << barra + QLatin1Char(';') + numeroLoja(preco); break;
        case TOpcaoLoja::Produtos:
            // A semicolon in the description would split the line into an extra column, so it
            // becomes a comma: "A;B" is written as "A,B". The same price fills both price columns.
            linhas << barra + QLatin1Char(';') + QString(descricao).replace(QLatin1Char(';'), QLatin1Char(',')) + QLatin1Char(';') + numeroLoja(preco) +
                          QLatin1Char(';') + numeroLoja(preco);
            break;
        }
        ++r.Atualizados;
    };
    db::Query g(d.Conexao);
    for (const Produto &p : produtos) {
        if (status)
            status(p.descricao);
        // A grid product is exported through its variants, each with its own bar code, quantity
        // and price; the product itself gets no line.
        if (p.grade == u"S") {
            g.exec(QStringLiteral("SELECT CODBARRAS, DESCRICAO, TAMANHO, QTD, PRECO FROM PRODUTO_GRADE WHERE FK_PRODUTO = :P ORDER BY CODIGO"),
                   {{QStringLiteral("P"), p.codigo}});
            while (g.next()) {
                const QString desc = g.field(1).asString().trimmed();
                if (status)
                    status(desc + QStringLiteral(" No: ") + g.field(2).asString().trimmed());
                // A variant without a description takes the product's.
                linha(g.field(0).asString().trimmed(), desc.isEmpty() ? p.descricao : desc, g.field(3).asDecimal(), g.field(4).asDecimal());
            }
        } else {
            linha(p.barra, p.descricao, p.qtd, p.preco);
        }
    }
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failed export
    // leaves an earlier file of that name as it was. A failed write also makes commit return
    // false, which is why the write below is not checked separately.
    QSaveFile f(r.Arquivo);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error(QStringLiteral("Não foi possível criar o arquivo %1: %2").arg(r.Arquivo, f.errorString()).toStdString());
    QStringEncoder cp1252("windows-1252");
    f.write(cp1252.encode(linhas.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
    if (!f.commit())
        throw std::runtime_error(QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(r.Arquivo, f.errorString()).toStdString());
    TLog::Info(QStringLiteral("Produtos"), QStringLiteral("exportacao loja virtual"), QStringLiteral("%1 linha(s) em %2").arg(r.Atualizados).arg(r.Arquivo));
    return r;
}

// Prefers payment form 6 and falls back to the lowest code. A value outside 1 to 99 is not cut to
// the nearest limit but becomes 1, as does an empty table: both 0 and 120 give 1.
int ParcelasPadrao(TDados &d)
{
    db::Query q(d.Conexao);
    q.exec(QStringLiteral("SELECT FIRST 1 PARCELAS FROM FORMA_PAGAMENTO ORDER BY CASE WHEN CODIGO = 6 THEN 0 ELSE 1 END, CODIGO"));
    const int p = q.next() ? int(q.field(0).asInt()) : 1;
    q.close();
    return p >= 1 && p <= 99 ? p : 1;
}

// Suggests one label per unit in stock, from 1 to 9999: 12.6 gives 13, a negative stock or an
// unknown product gives 1, and 15000 gives 9999.
int QuantidadePadrao(TDados &d, int produto)
{
    db::Query q(d.Conexao);
    q.exec(QStringLiteral("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = :C"), {{QStringLiteral("C"), produto}});
    const qint64 n = q.next() ? q.field(0).asDecimal().rounded(0).toString(0).toLongLong() : 0;
    q.close();
    return n >= 1 ? int(std::min<qint64>(n, 9999)) : 1;
}

// Returns one identical row per label. The result is empty when the product does not exist or the
// quantity is zero or less.
std::vector<QVariantHash> LinhasEtiqueta(TDados &d, int produto, int parcelas, int quantidade)
{
    std::vector<QVariantHash> r;
    Decimal descVista;
    {
        db::Query q(d.Conexao);
        q.exec(QStringLiteral("SELECT DESC_AVISTA_ETIQUETAS FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), d.idEmpresa}});
        if (q.next())
            descVista = q.field(0).asDecimal();
    }
    db::Query q(d.Conexao);
    // Left joins keep a product that has no group or brand. The group is matched by company as
    // well as by code, so a group of another company with the same code does not add a second row.
    q.exec(QStringLiteral("select p.*, g.descricao desc_grupo, m.descricao desc_marca from produto p left join grupo g on g.codigo = p.grupo "
                          "and g.empresa = p.empresa left join marca m on p.fk_marca = m.codigo where (p.codigo = :cod)"),
           {{QStringLiteral("COD"), produto}});
    if (!q.next())
        return r;
    // This and the next lambda check that the column exists first, so a name missing from the
    // result gives an empty value and the row is still built.
    auto texto = [&](const char *c) { return q.fieldIndex(QLatin1String(c)) >= 0 ? q.field(QLatin1String(c)).asString().trimmed() : QString(); };
    auto valor = [&](const char *c) -> QVariant {
        if (q.fieldIndex(QLatin1String(c)) < 0)
            return {};
        const db::Field f = q.field(QLatin1String(c));
        return f.isNull() ? QVariant() : f.value();
    };
    const Decimal preco = q.field(QStringLiteral("PR_VENDA")).asDecimal();
    QVariantHash l;
    l[QStringLiteral("CODIGO")] = produto;
    l[QStringLiteral("FK_PRODUTO")] = produto;
    for (const char *c : {"CODBARRA", "DESCRICAO", "REFERENCIA", "APLICACAO", "UNIDADE", "DESC_GRUPO", "DESC_MARCA", "COR", "ANTATU"})
        l[QLatin1String(c)] = texto(c);
    l[QStringLiteral("PR_VENDA")] = dec(preco);
    l[QStringLiteral("PRECO_ATACADO")] = dec(q.field(QStringLiteral("PRECO_ATACADO")).asDecimal());
    l[QStringLiteral("QTD_ATACADO")] = int(q.field(QStringLiteral("QTD_ATACADO")).asDecimal().rounded(0).toString(0).toInt());
    l[QStringLiteral("COLECAO")] = QString();
    l[QStringLiteral("TAMANHO")] = texto("MEDIDAS");
    l[QStringLiteral("DT_ULT_COMP")] = valor("DT_ULT_COMP");
    l[QStringLiteral("PRAZO_ETIQ")] = parcelas;
    // The cash price uses the company's label discount read above, while the instalment is worked
    // out from the full sale price.
    l[QStringLiteral("PRECO_VISTA")] = dec(produtos::TEtiquetasProduto::PrecoVista(preco, descVista));
    l[QStringLiteral("VALOR_PARCELA")] = dec(produtos::TEtiquetasProduto::ValorParcela(preco, parcelas));
    // A negative quantity converted to size_t would become an enormous count, hence the floor of
    // 0.
    r.assign(size_t(std::max(quantidade, 0)), l);
    return r;
}

// With gondola, each variant gives one row that carries its bar code; otherwise each gives as many
// copies of the product's row as its rounded quantity. inicio is a zero-based position: with five
// variants, 2 takes the last three, and a negative value starts at the first.
std::vector<QVariantHash> LinhasEtiquetaGrade(TDados &d, int produto, const std::vector<TVarianteEtiqueta> &variantes, int inicio, bool gondola)
{
    std::vector<QVariantHash> r;
    // One row is enough as a template for all variants. It comes back empty when the product does
    // not exist, and then no label is made.
    const std::vector<QVariantHash> base = LinhasEtiqueta(d, produto, ParcelasPadrao(d), 1);
    if (base.empty())
        return r;
    for (size_t i = size_t(std::max(inicio, 0)); i < variantes.size(); ++i) {
        QVariantHash l = base.front();
        if (gondola) {
            l[QStringLiteral("CODBARRA")] = variantes[i].CodBarras.trimmed();
            r.push_back(l);
            continue;
        }
        // A variant whose quantity rounds to zero or is negative adds no row.
        const int n = variantes[i].Qtd.rounded(0).toString(0).toInt();
        for (int k = 0; k < n; ++k)
            r.push_back(l);
    }
    return r;
}

} // namespace acoes_produtos
