/*
 * Backs the sale screen's smaller commands: the key bar's table, the rows and answers of the
 * pickers, and direct writes to the header of the open sale. The writing methods check
 * venda_.Venda first, update VENDAS_MASTER through the shared connection and commit at once.
 * Choosing a customer goes one step further: the committed header is followed by a re-pricing, and
 * the sale is loaded again when lines changed. Opening a table by number only validates the typed
 * text and hands the work to TMesasVuk.
 */
#include "checkout/ComandosVuk.h"

#include "catalogue/PrecoVenda.h"
#include "checkout/DeliveryVuk.h"
#include "checkout/VendaVuk.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "base/dialogo/Dialogo.h"
#include "checkout/TextosVuk.h"

namespace vuk {

namespace {

// The statement must select the code first and the name second, and take a :NOME parameter. The
// wildcard goes at the end only, so "Mar" searches for "Mar%" and an empty text for "%", which
// lists every row that has a name.
QVector<TPessoaLista> filtrar(TDados &dados, const QString &sql, const QString &texto)
{
    QVector<TPessoaLista> l;
    db::Query q(dados.Conexao);
    // The typed text is a value, never part of the statement.
    q.exec(sql, {{QStringLiteral("NOME"), texto + QLatin1Char('%')}});
    while (q.next())
        l.push_back({int(q.field(0).asInt()), q.field(1).asString()});
    // The cursor is closed before the commit ends the transaction it was reading in.
    q.close();
    dados.Conexao.commit();
    return l;
}

} // namespace

const QVector<TDefComandoVuk> &ComandosDaTela()
{
    using C = TComandoVuk;
    // Built on the first call and then shared, so the returned reference stays valid. F3 and F11
    // have no button here.
    static const QVector<TDefComandoVuk> t{
        {C::Opcoes, QStringLiteral("F1"), S("Opções"), QStringLiteral("Todas as teclas do caixa")},
        {C::Caixa, QStringLiteral("F2"), QStringLiteral("Abrir caixa"), S("Abre ou fecha o caixa desta estação")},
        {C::BuscaAvancada, QStringLiteral("F4"), QStringLiteral("Buscar"), S("Busca avançada de produto")},
        {C::Importar, QStringLiteral("F5"), QStringLiteral("Importar"), S("Importa um orçamento, pedido ou venda em espera")},
        {C::CancelarVenda, QStringLiteral("F6"), QStringLiteral("Cancelar venda"), QStringLiteral("Cancela a venda em andamento")},
        {C::Finalizar, QStringLiteral("F7"), QStringLiteral("Finalizar"), QStringLiteral("Fecha a venda: formas de pagamento e NFC-e")},
        {C::Resumo, QStringLiteral("F8"), QStringLiteral("Resumo"), QStringLiteral("Resumo do caixa: vendas, recebimentos e saldo")},
        {C::Sangria, QStringLiteral("F9"), QStringLiteral("Sangria"), QStringLiteral("Retirada de dinheiro do caixa")},
        {C::Suprimento, QStringLiteral("F10"), QStringLiteral("Suprimento"), QStringLiteral("Entrada de dinheiro no caixa (troco)")},
        {C::Espera, QStringLiteral("F12"), QStringLiteral("Espera"), QStringLiteral("Coloca a venda em espera para atender outro cliente")},
    };
    return t;
}

QString NomeDoCliente(TDados &dados, int cliente)
{
    // Customer 1 gets the fixed text without a query, whatever RAZAO its record holds.
    if (cliente == 1)
        return QStringLiteral("Consumidor Final");
    const QVariant v = dados.Conexao.scalar(QStringLiteral("SELECT RAZAO FROM PESSOA WHERE CODIGO = :C"), {{QStringLiteral("C"), cliente}});
    dados.Conexao.commit();
    return v.toString();
}

QString AvisoReprecificacao(int linhas)
{
    if (linhas == 0)
        return QString();
    if (linhas == 1)
        return QStringLiteral("1 item foi reprecificado pela tabela de preco do cliente.");
    return QStringLiteral("%1 itens foram reprecificados pela tabela de preco do cliente.").arg(linhas);
}

TComandosTelaVuk::TComandosTelaVuk(TDados &dados, TVendaVuk &venda) : dados_(dados), venda_(venda) {}

bool TComandosTelaVuk::AbrirMesaPorNumero(TMesasVuk &mesas, const QString &numero)
{
    bool ok = false;
    // Blanks around the number are accepted, so " 12 " gives 12. An empty text, "12a", "0" and
    // "-3" all end here, before the tables are read.
    const int n = numero.trimmed().toInt(&ok);
    if (!ok || n <= 0)
        return false;
    // The tiles may be older than the database, so they are read again before the number is looked
    // up and the table's state is tested.
    mesas.AtualizarMesas();
    if (!mesas.Posicionar(n)) {
        TDialogo::Avisar(QStringLiteral("Abrir mesa"), S("Não existe mesa com o número %1.").arg(n));
        return false;
    }
    if (mesas.Atual()->Ocupada()) {
        TDialogo::Avisar(QStringLiteral("Abrir mesa"), S("A mesa %1 já está ocupada. Clique nela na lista para continuar o pedido.").arg(n));
        return false;
    }
    // Works on the table under the cursor, which Posicionar has just set.
    mesas.imgLivreDblClick();
    return true;
}

int TComandosTelaVuk::IdentificarCliente(int cliente)
{
    if (venda_.Venda < 1) {
        TLog::Aviso(VUK, QStringLiteral("identificar cliente sem venda aberta"), QStringLiteral("modo ") + venda_.Tela());
        TDialogo::Avisar(QStringLiteral("Identificar o cliente"),
                         S("Não há venda aberta. Abra a mesa, ou lance o primeiro item, antes de identificar o cliente."));
        return -1;
    }
    // No customer was chosen: the sale is left as it is, and 0 reads as no line changed.
    if (cliente < 1)
        return 0;
    // The name is copied into the header, cut to 100 characters. This is committed before the
    // re-pricing starts, so a failure there leaves the new customer on the sale.
    dados_.Conexao.execute(QStringLiteral("UPDATE VENDAS_MASTER SET ID_CLIENTE = :C, NOME = :N WHERE CODIGO = :V"),
                           {{QStringLiteral("C"), cliente}, {QStringLiteral("N"), NomeDoCliente(dados_, cliente).left(100)},
                            {QStringLiteral("V"), venda_.Venda}});
    dados_.Conexao.commit();
    return AvisarReprecificacao(cliente);
}

int TComandosTelaVuk::AvisarReprecificacao(int cliente)
{
    const int n = TPrecoVenda::ReprecificarVenda(venda_.Venda, cliente);
    // The sale is opened again only when prices changed, so that the screen's lines show them
    // before the operator reads the warning.
    if (n != 0) {
        venda_.AbrirVenda(venda_.Venda);
        TDialogo::Avisar(S("Atenção"), AvisoReprecificacao(n));
    }
    return n;
}

void TComandosTelaVuk::GravarVendedor(int vendedor)
{
    if (venda_.Venda < 1)
        return;
    // A code of 0 or less stores NULL, which takes the seller off the sale.
    dados_.Conexao.execute(QStringLiteral("UPDATE VENDAS_MASTER SET FK_VENDEDOR = :F WHERE CODIGO = :V"),
                           {{QStringLiteral("F"), vendedor > 0 ? QVariant(vendedor) : QVariant()}, {QStringLiteral("V"), venda_.Venda}});
    dados_.Conexao.commit();
    TLog::Info(VUK, QStringLiteral("vendedor da venda alterado"), QStringLiteral("venda %1 | vendedor %2").arg(venda_.Venda).arg(vendedor));
}

void TComandosTelaVuk::GravarEntregador(int entregador)
{
    if (venda_.Venda < 1)
        return;
    // As with the seller, 0 or less clears the courier to NULL.
    dados_.Conexao.execute(QStringLiteral("UPDATE VENDAS_MASTER SET FK_ENTREGADOR = :F WHERE CODIGO = :V"),
                           {{QStringLiteral("F"), entregador > 0 ? QVariant(entregador) : QVariant()}, {QStringLiteral("V"), venda_.Venda}});
    dados_.Conexao.commit();
}

QVector<TPessoaLista> FiltrarVendedores(TDados &dados, const QString &texto)
{
    return filtrar(dados, QStringLiteral("SELECT CODIGO, NOME FROM VENDEDORES WHERE NOME LIKE :NOME ORDER BY NOME"), texto);
}

QVector<TPessoaLista> FiltrarEntregadores(TDados &dados, const QString &texto)
{
    return filtrar(dados, QStringLiteral("SELECT CODIGO, NOME FROM ENTREGADOR WHERE NOME LIKE :NOME ORDER BY NOME"), texto);
}

// Without a row under the cursor the preset comes back, as with Esc. With `duploSoCodigo` a double
// click takes the code but keeps the preset's name: preset 3 "Ana" and cursor 7 "Bia" give 7
// "Ana", while Enter gives 7 "Bia".
TEscolhaLista TEscolhaLista::Fechar(TSaida saida, const TEscolhaLista &preset, const TPessoaLista *cursor, bool duploSoCodigo)
{
    if (saida == Esc || !cursor)
        return preset;
    TEscolhaLista r = preset;
    r.Codigo = cursor->Codigo;
    if (saida == Enter || !duploSoCodigo)
        r.Nome = cursor->Nome;
    return r;
}

} // namespace vuk
