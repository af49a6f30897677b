#pragma once
// The commands of the sale screen beside item entry: their keys, footer buttons and options
// menu entries, and the rules of the small ones (open a table by number, identify the customer,
// the seller and the courier of the sale). Tests drive them without a screen.

#include <QString>
#include <QVector>
#include <functional>

class TDados;

namespace vuk {

class TVendaVuk;
class TMesasVuk;

enum class TComandoVuk {
    Caixa, BuscaAvancada, Importar, CancelarVenda, Finalizar, Resumo, Sangria, Espera, InserirItem, DeletarItem,
    Desconto, Tef, ImprimirPedido, ImprimirItem, AbrirMesa, AtualizarMesas, IdentificarCliente, CadastrarProduto,
    AlterarPreco, TransferirMesa,
    // The rest of the keyboard and the options menu.
    Nenhum, Opcoes, Fechar, DevolucaoRapida, Vendedor, Suprimento, RemoverItens, ReimprimirPedido, AbrirGaveta, Receber,
    BuscaPreco, Cliente, ReimprimirNFCe
};

// One button of the screen's key bar: the key caption it shows ("F2"), its text and hint. The
// keys themselves, the action list and the options menu are the key map (MapaTeclasVuk.h).
struct TDefComandoVuk {
    TComandoVuk Comando;
    QString Tecla, Botao, Dica;
};
const QVector<TDefComandoVuk> &ComandosDaTela();

// The customer's name on the sale: "Consumidor Final" for customer 1, else PESSOA.RAZAO.
QString NomeDoCliente(TDados &dados, int cliente);
// The re-price warning after a customer change (empty for 0 lines).
QString AvisoReprecificacao(int linhas);

class TComandosTelaVuk {
public:
    TComandosTelaVuk(TDados &dados, TVendaVuk &venda);

    // Ctrl+N: the table typed by the operator; refusals are warned. True when it was opened.
    bool AbrirMesaPorNumero(TMesasVuk &mesas, const QString &numero);
    // The customer chosen in the picker goes on the sale; then the sale is re-priced for the
    // customer's price table (answers the lines changed; -1 when there is no open sale).
    int IdentificarCliente(int cliente);
    // The seller and the courier chosen in the pickers go on the sale.
    void GravarVendedor(int vendedor);
    void GravarEntregador(int entregador);
    // Re-prices the open sale for its customer and warns how many lines changed.
    int AvisarReprecificacao(int cliente);

private:
    TDados &dados_;
    TVendaVuk &venda_;
};

// The seller and courier lists: CODIGO and NOME whose NOME starts with the typed text, by name.
struct TPessoaLista {
    int Codigo = 0;
    QString Nome;
};
QVector<TPessoaLista> FiltrarVendedores(TDados &dados, const QString &texto);
QVector<TPessoaLista> FiltrarEntregadores(TDados &dados, const QString &texto);

// What a picker answers when it closes: Enter and the double click take the row under the
// cursor; Esc keeps the preset (seller and courier alike).
struct TEscolhaLista {
    int Codigo = 0;
    QString Nome;
    enum TSaida { Enter, DuploClique, Esc };
    static TEscolhaLista Fechar(TSaida saida, const TEscolhaLista &preset, const TPessoaLista *cursor, bool duploSoCodigo);
};

} // namespace vuk
