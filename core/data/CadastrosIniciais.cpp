/*
 * Gives each company the base records its settings point at, and checks those settings later on.
 * PrepararEmpresas collects the company codes and hands them one by one to PrepararEmpresa, which
 * fills the pointers, the cash payment method and the till, then writes the company's mark, all in
 * one transaction. The table in Ponteiros drives both sides: the preparation walks it to find or
 * make rows, and ConferirPonteiro looks a column up in it before reading the company's value.
 * Commits and rollbacks act on the shared connection of TDados, so a caller should have no work of
 * its own pending there.
 */
#include "core/data/CadastrosIniciais.h"

#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "platform/db/Database.h"

namespace cadastros_iniciais {

namespace {

const QString kCategoria = QStringLiteral("Principal");

// Company 3 gets "CADASTROS_INICIAIS_EMPRESA_3". Changing this text would make the companies
// already prepared go through the preparation again.
QString marca(int empresa) { return QStringLiteral("CADASTROS_INICIAIS_EMPRESA_%1").arg(empresa); }

bool existe(db::Connection &c, const QString &tabela, const QVariant &codigo)
{
    // Null, zero and negative codes all mean "not set" and are answered without a query. The table
    // name becomes part of the statement, so it must come from constants in the code.
    if (codigo.isNull() || codigo.toLongLong() <= 0)
        return false;
    return c.scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE CODIGO = :C").arg(tabela), {{QStringLiteral("C"), codigo}}).toInt() > 0;
}

// A row of `tabela` whose description is `descricao` (accents and case as stored), or 0.
int porDescricao(db::Connection &c, const QString &tabela, const QString &descricao, const QString &extra = QString())
{
    // Only the stored side is put in capitals and trimmed, so `descricao` must be passed in
    // capitals already. With duplicates the lowest code wins. `extra` is pasted in as SQL and has
    // to start with AND.
    return c.scalar(QStringLiteral("SELECT FIRST 1 CODIGO FROM %1 WHERE UPPER(TRIM(DESCRICAO)) = :D %2 ORDER BY CODIGO").arg(tabela, extra),
                    {{QStringLiteral("D"), descricao}})
        .toInt();
}

} // namespace

const std::vector<Ponteiro> &Ponteiros()
{
    // Built once and kept until the program ends, so the returned reference stays valid. Captions
    // and descriptions carry accents and are read as UTF-8; the other texts are plain ASCII. An
    // account row leaves the last three fields null because they are read for chart items only.
    static const std::vector<Ponteiro> p = {
        {"ID_CAIXA_GERAL", "Código do Caixa Geral", true, "CAIXA GERAL", nullptr, nullptr, nullptr},
        {"ID_PLANO_VENDA", "Plano de Contas Venda", false, "VENDAS DE MERCADORIAS", "C", "NAO", nullptr},
        {"ID_PLANO_TRANSFERENCIA_C", "Plano de Contas Transferência (Crédito)", false, "TRANSFERÊNCIA (CRÉDITO)", "C", "NAO", nullptr},
        {"ID_PLANO_TRANSFERENCIA_D", "Plano de Contas Transferência (Débito)", false, "TRANSFERÊNCIA (DÉBITO)", "D", "NAO", nullptr},
        {"ID_PLANO_TAXA_CARTAO", "Plano de Contas Taxa Cartão", false, "TAXAS DE CARTÃO", "D", "DOP", "GERAIS"},
        {"ID_PLANO_CONTA_DEVOLUCAO", "Plano de Contas Devolução", false, "DEVOLUÇÕES DE VENDAS", "D", "DOP", "ADMINISTRATIVAS"},
        {"ID_PLA_CONTA_FICHA_CLI", "Cód. Plano de Conta Ficha Cliente", false, "FICHA DE CLIENTE", "C", "NAO", nullptr},
        {"ID_PLANO_CONTA_RETIRADA", "Plano de Contas Sangria", false, "RETIRADA DE CAIXA (SANGRIA)", "D", "NAO", nullptr},
        {"ID_PLANO_ABERTURA", "Plano de Contas Abertura de Caixa", false, "ABERTURA DE CAIXA", "D", "NAO", nullptr},
        {"ID_PLANO_COMPRA", "Plano de Contas de Compra", false, "COMPRA DE MERCADORIAS", "D", "NAO", nullptr},
        {"ID_PLANO_BOLETO", "Plano de Conta Boleto", false, "RECEBIMENTO DE BOLETOS", "C", "NAO", nullptr},
    };
    return p;
}

bool PrepararEmpresa(TDados &d, int empresa)
{
    db::Connection &c = d.Conexao;
    // The mark alone decides: once it exists, pointers cleared or rows deleted later are not
    // repaired here, and ConferirPonteiro is what reports them.
    if (c.scalar(QStringLiteral("SELECT COUNT(*) FROM SEMENTE_APLICADA WHERE NOME = :N"), {{QStringLiteral("N"), marca(empresa)}}).toInt() > 0) {
        c.commit();
        return false;
    }
    // Collects the rows created, for the log line at the end. Rows that were found and reused are
    // not listed.
    QStringList feitos;
    try {
        for (const Ponteiro &p : Ponteiros()) {
            const QString coluna = QString::fromLatin1(p.coluna);
            const QString tabela = p.conta ? QStringLiteral("CONTAS") : QStringLiteral("PLANO");
            const QVariant atual = c.scalar(QStringLiteral("SELECT %1 FROM EMPRESA WHERE CODIGO = :E").arg(coluna), {{QStringLiteral("E"), empresa}});
            // A pointer at any existing row is kept, whatever that row's description. One that
            // names a deleted row is treated like an empty one and replaced.
            if (existe(c, tabela, atual))
                continue;
            const QString descricao = QString::fromUtf8(p.descricao);
            // The general account must belong to this company, but chart items are searched
            // without a company filter. If company 1 had "VENDAS DE MERCADORIAS" created, company
            // 2 is pointed at that same row.
            int codigo = p.conta ? porDescricao(c, tabela, descricao, QStringLiteral("AND TIPO = 'C' AND EMPRESA = %1").arg(empresa))
                                 : porDescricao(c, tabela, descricao);
            if (codigo <= 0) {
                if (p.conta) {
                    // Firebird generators stand outside transactions, so a rollback leaves a gap
                    // in the codes but never hands the same one out again.
                    codigo = d.ProximoCodigoGerador(QStringLiteral("CONTAS"), QStringLiteral("CODIGO"), QStringLiteral("GEN_CONTAS"));
                    c.execute(QStringLiteral("INSERT INTO CONTAS (CODIGO, DESCRICAO, TIPO, ATIVO, LOTE, EMPRESA) VALUES (:C, :D, 'C', 'S', 0, :E)"),
                              {{QStringLiteral("C"), codigo}, {QStringLiteral("D"), descricao}, {QStringLiteral("E"), empresa}});
                } else {
                    codigo = d.ProximoCodigoGerador(QStringLiteral("PLANO"), QStringLiteral("CODIGO"), QStringLiteral("GEN_PLANO"));
                    c.execute(QStringLiteral("INSERT INTO PLANO (CODIGO, DESCRICAO, DC, GRUPO_DRE, SUBGRUPO_DRE, FKEMPRESA, NIVEL) "
                                             "VALUES (:C, :D, :DC, :G, :S, :E, 0)"),
                              {{QStringLiteral("C"), codigo},
                               {QStringLiteral("D"), descricao},
                               {QStringLiteral("DC"), QString::fromLatin1(p.dc)},
                               {QStringLiteral("G"), QString::fromLatin1(p.grupoDre)},
                               {QStringLiteral("S"), p.subgrupo ? QVariant(QString::fromLatin1(p.subgrupo)) : QVariant()},
                               {QStringLiteral("E"), empresa}});
                }
                feitos << QStringLiteral("%1 %2").arg(tabela).arg(codigo);
            }
            // Runs for a row that was found as well as for one just made.
            c.execute(QStringLiteral("UPDATE EMPRESA SET %1 = :C WHERE CODIGO = :E").arg(coluna),
                      {{QStringLiteral("C"), codigo}, {QStringLiteral("E"), empresa}});
        }

        // The cash payment method, and the company's pointer at it.
        int dinheiro = c.scalar(QStringLiteral("SELECT COD_FPG_DINHEIRO FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), empresa}}).toInt();
        // Stricter than the pointers above: the row must exist and also be of type 'D', otherwise
        // a replacement is looked for.
        if (dinheiro <= 0
            || c.scalar(QStringLiteral("SELECT COUNT(*) FROM FORMA_PAGAMENTO WHERE CODIGO = :C AND TIPO = 'D'"), {{QStringLiteral("C"), dinheiro}})
                       .toInt()
                == 0) {
            dinheiro = porDescricao(c, QStringLiteral("FORMA_PAGAMENTO"), QStringLiteral("DINHEIRO"));
            // Second attempt, for a cash method stored under another description: the lowest
            // active code of type 'D'. A new row is made only if this finds nothing too.
            if (dinheiro <= 0)
                dinheiro = c.scalar(QStringLiteral("SELECT FIRST 1 CODIGO FROM FORMA_PAGAMENTO WHERE TIPO = 'D' AND ATIVO = 'S' ORDER BY CODIGO")).toInt();
            if (dinheiro <= 0) {
                dinheiro = d.ProximoCodigoGerador(QStringLiteral("FORMA_PAGAMENTO"), QStringLiteral("CODIGO"), QStringLiteral("GEN_FORMA_PAGAMENTO"));
                // Cash enters the till ('X'), is offered at the sale and in the finance screens and
                // suggests banknotes; F1 picks it on the closing form.
                c.execute(QStringLiteral("INSERT INTO FORMA_PAGAMENTO (CODIGO, DESCRICAO, TIPO, GERACR, GERACH, ECARTAO, USAVD, USACR, ATIVO, "
                                         "PARCELAS, INTERVALO, DIAS, TAXA, ENTRADA, USA_TEF, USA_SUPERTEF, USA_CREDITO_CLIENTE, "
                                         "SUGERE_CEDULAS, EXIGE_CAPTURA_CART, ATALHO) VALUES (:C, 'DINHEIRO', 'D', 'X', 'N', 'N', 'S', 'S', "
                                         "'S', 1, 0, 0, 0, 0, 'N', 'N', 'N', 'S', 'N', 'D')"),
                          {{QStringLiteral("C"), dinheiro}});
                feitos << QStringLiteral("FORMA_PAGAMENTO %1").arg(dinheiro);
            }
            c.execute(QStringLiteral("UPDATE EMPRESA SET COD_FPG_DINHEIRO = :C WHERE CODIGO = :E"),
                      {{QStringLiteral("C"), dinheiro}, {QStringLiteral("E"), empresa}});
        }

        // A till to open at the checkout.
        if (c.scalar(QStringLiteral("SELECT COUNT(*) FROM CONTAS WHERE TIPO = 'S' AND EMPRESA = :E"), {{QStringLiteral("E"), empresa}}).toInt() == 0) {
            // Reached only when the company has no account of type 'S' at all; an inactive one
            // already counts. No column of EMPRESA is set to this row.
            const int caixa = d.ProximoCodigoGerador(QStringLiteral("CONTAS"), QStringLiteral("CODIGO"), QStringLiteral("GEN_CONTAS"));
            c.execute(QStringLiteral("INSERT INTO CONTAS (CODIGO, DESCRICAO, TIPO, ATIVO, SITUACAO, LOTE, EMPRESA) "
                                     "VALUES (:C, 'CAIXA 01', 'S', 'S', 'F', 0, :E)"),
                      {{QStringLiteral("C"), caixa}, {QStringLiteral("E"), empresa}});
            feitos << QStringLiteral("CONTAS %1").arg(caixa);
        }
        // Written last and committed together with the rows, so a mark can exist only if the whole
        // preparation succeeded.
        c.execute(QStringLiteral("INSERT INTO SEMENTE_APLICADA (NOME, DATA) VALUES (:N, CURRENT_TIMESTAMP)"), {{QStringLiteral("N"), marca(empresa)}});
        c.commit();
    } catch (const db::Error &e) {
        // Undoes everything done for this company, including pointers already filled. Returning
        // false instead of throwing lets PrepararEmpresas go on with the next company.
        c.rollback();
        TLog::Erro(kCategoria, QStringLiteral("cadastros iniciais"), QStringLiteral("empresa %1 | %2").arg(empresa).arg(e.message()));
        return false;
    } catch (const std::exception &e) {
        c.rollback();
        TLog::Erro(kCategoria, QStringLiteral("cadastros iniciais"), QStringLiteral("empresa %1 | %2").arg(empresa).arg(QString::fromUtf8(e.what())));
        return false;
    }
    TLog::Info(kCategoria, QStringLiteral("cadastros iniciais"),
               QStringLiteral("empresa %1 | %2").arg(empresa).arg(feitos.isEmpty() ? QStringLiteral("nada a criar") : feitos.join(QStringLiteral(", "))));
    // True even when no row had to be created, since the mark itself was written.
    return true;
}

bool PrepararEmpresas(TDados &d)
{
    // The codes are read into a list first because each preparation commits or rolls back on this
    // same connection, which must not happen under an open query.
    QList<int> empresas;
    {
        db::Query q(d.Conexao);
        q.exec(QStringLiteral("SELECT CODIGO FROM EMPRESA ORDER BY CODIGO"));
        while (q.next())
            empresas << int(q.field(0).asInt());
    }
    d.Conexao.commit();
    bool algum = false;
    // The call stands left of the ||, so it runs for every company. The other way round, the first
    // true would skip all the rest.
    for (int e : empresas)
        algum = PrepararEmpresa(d, e) || algum;
    return algum;
}

QString TextoPonteiroAusente(const QString &coluna, const QVariant &valor)
{
    // A column that is not in the table keeps its own name as the caption and is worded as a chart
    // item.
    QString rotulo = coluna;
    bool conta = false;
    for (const Ponteiro &p : Ponteiros())
        if (coluna.compare(QLatin1String(p.coluna), Qt::CaseInsensitive) == 0) {
            rotulo = QString::fromUtf8(p.rotulo);
            conta = p.conta;
        }
    const QString onde = conta ? QStringLiteral("nas contas") : QStringLiteral("no plano de contas");
    // Tells an unset pointer from a dangling one: 0 gives "o campo está vazio", while 57 on a
    // chart column gives "o código 57 não existe no plano de contas".
    const QString qual = valor.isNull() || valor.toLongLong() <= 0 ? QStringLiteral("o campo está vazio")
                                                                 : QStringLiteral("o código %1 não existe %2").arg(valor.toLongLong()).arg(onde);
    return QStringLiteral("Preencha \"%1\" no cadastro da empresa (Configurações > Empresa, aba Parâmetros > Códigos): %2.").arg(rotulo, qual);
}

QString ConferirPonteiro(TDados &d, const QString &coluna)
{
    bool conta = false;
    bool conhecido = false;
    for (const Ponteiro &p : Ponteiros())
        if (coluna.compare(QLatin1String(p.coluna), Qt::CaseInsensitive) == 0) {
            conta = p.conta;
            conhecido = true;
        }
    // An unknown column yields the empty text, the same answer as a valid pointer. It also keeps
    // names outside the table from reaching the statement below, where the column is pasted in as
    // SQL.
    if (!conhecido)
        return QString();
    const QVariant valor = d.Conexao.scalar(QStringLiteral("SELECT %1 FROM EMPRESA WHERE CODIGO = :E").arg(coluna.toUpper()),
                                            {{QStringLiteral("E"), d.idEmpresa}});
    const bool ok = existe(d.Conexao, conta ? QStringLiteral("CONTAS") : QStringLiteral("PLANO"), valor);
    return ok ? QString() : TextoPonteiroAusente(coluna, valor);
}

} // namespace cadastros_iniciais
