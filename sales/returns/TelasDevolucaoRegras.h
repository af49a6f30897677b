#pragma once
// The rules behind the return screens, without widgets: the returns list's filter, the
// back-office entry's import and row rules, the customer identification, the checkout's quick
// return, the sale finder by product, the four management reports, the receipt and the printed
// return. Each user action that writes is one transaction, committed before the screen speaks.

#include "sales/returns/DevolucaoController.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariantHash>
#include <optional>
#include <vector>

class TDados;
class TRelatorioHtml;
namespace relatorio {
class TRelatorio;
}

namespace devolucao {

// --- Returns list ---------------------------------------------------------------------------

enum class TAbaDevolucao { Todas, Aberta, Fechada };

// The seven grid columns in order: CODIGO, FK_VENDA, DATA, RAZAO, VENDEDOR, TIPO_DEVOLUCAO, TOTAL.
struct TFiltroDevolucao {
    int coluna = 0;
    bool descendente = false;
    QString texto;
    QDate inicio, fim;
    TAbaDevolucao aba = TAbaDevolucao::Todas;
    int empresa = 0;
    bool porParte = false;   // EMPRESA.PESQUISA_POR_PARTE 'S'
};
struct TConsultaMontada {
    QString sql;
    QVariantHash parametros;
};
// The list's query: every typed value goes as a parameter; a code column's text that is not a
// whole number matches nothing.
TConsultaMontada MontarFiltroDevolucoes(const TFiltroDevolucao &f);
// The count and the sum of TOTAL of the same rows (the names are joined only when searched).
TConsultaMontada MontarTotalDevolucoes(const TFiltroDevolucao &f);
// What the search field keeps of a typed or pasted text for a column (digits for the code
// columns, digits and a comma for the total, anything for the others).
QString TextoAceitoNaBusca(int coluna, const QString &texto);
bool PesquisaPorParte(TDados &dados);

// --- Back-office entry -----------------------------------------------------------------------

struct TLinhaDevolucao {
    int codigo = 0, item = 0, produto = 0, itemVenda = 0, grade = 0;
    QString descricao, status;
    Decimal preco, qtdVendida, qtd, total;
};
struct TCabecalhoDevolucao {
    int codigo = 0, venda = 0, cliente = 0, vendedor = 0, empresa = 0, nfe = 0;
    QString situacao, tipo, obs, razao, nomeVendedor;
    QDate data;
    Decimal total;
};

class TEntradaDevolucao {
public:
    explicit TEntradaDevolucao(TDados &dados);
    // A new open return (code from the table, today, TOTAL 0), committed.
    int Nova();
    TCabecalhoDevolucao Cabecalho(int devolucao);
    std::vector<TLinhaDevolucao> Linhas(int devolucao);
    // The sale's finished items that still have something to return come in (one row per sold
    // item, quantities back to 0); the header takes the sale's customer, salesperson and company.
    // Empty on success, else the refusal (title, text).
    std::pair<QString, QString> ImportarVenda(int devolucao, const QString &textoVenda);
    // A row's quantity and stock destination: refused above the row's "Qtd.Vendida" (the row
    // stays as it was); TOTAL, the sold item's QTD_DEVOLVIDA (open and finished returns only) and
    // the header total in one transaction.
    void GravarLinha(int devolucao, int codigoLinha, const Decimal &qtd, const QString &status);
    void ExcluirLinha(int devolucao, int codigoLinha);
    void GravarCabecalho(int devolucao, const QString &tipo, const QString &obs);
    void DefinirCliente(int devolucao, int cliente);
    bool ClienteIdentificado(int cliente);
    int ClientePadrao();
    QString CpfNotaDaVenda(int venda);
    // The sale was paid by a dynamic PIX charge.
    bool VendaComPixDinamico(int venda);

private:
    void recalcular(int devolucao, const std::vector<int> &itensVenda);
    TDados &d_;
};

// --- Customer identification ------------------------------------------------------------------

struct TClienteEncontrado {
    int codigo = 0;
    QString razao, documento, fone;
};
QString SoDigitos(const QString &texto);
// 11 digits, not all equal, both check digits right.
bool CpfValido(const QString &texto);
// Up to 100 active people by document (11 or more digits) or by a part of the name; never the
// company's default customer.
std::vector<TClienteEncontrado> BuscarClientes(TDados &dados, const QString &texto);
struct TCadastroExpresso {
    int codigo = 0;
    QString nome;
    bool existente = false;  // the CPF was already registered (active or not)
    QString erroTitulo, erro;
};
TCadastroExpresso CadastrarClienteExpresso(TDados &dados, const QString &nome, const QString &cpf, const QString &fone);

// --- Quick return at the checkout -------------------------------------------------------------

enum class TTipoEntradaRapida { Vazia, Chave, Cpf, Numero, Invalida };
TTipoEntradaRapida ClassificarEntrada(const QString &texto);

struct TVendaPorCpf {
    int venda = 0;
    QDate data;
    QString razao;
    Decimal total;
};

class TDevolucaoRapida {
public:
    explicit TDevolucaoRapida(TDados &dados);
    // Sale of an NFC-e key (0: not in this database).
    int VendaDaChave(const QString &chave);
    // Sale of the company's newest authorised NFC-e with that number (0: none).
    int VendaDaNFCe(int numero);
    std::vector<TVendaPorCpf> VendasDoCpf(const QString &cpf);
    struct TCarga {
        QString erroTitulo, erro;  // a refusal
        int devolucao = 0, cliente = 0;
        QString razao, cpfNota, info;
        Decimal devolvivel;
    };
    // Checks the sale and creates its open return with every item that still has something
    // to return, committed; the return's salesperson is the sale's (else the user's own).
    TCarga Carregar(int venda);
    // Row rule: a negative quantity is 0; above the balance + 0.0005 refused (text).
    QString GravarLinha(int codigoLinha, const Decimal &qtd, const QString &status);
    Decimal Total(int devolucao);
    void DefinirCliente(int devolucao, int cliente);
    void DefinirTipo(int devolucao, const QString &tipo, const Decimal &total);
    // An unfinished open return and its rows go in one transaction (failures are swallowed).
    void Descartar(int devolucao);

private:
    TDados &d_;
};

// --- Sale finder by product -------------------------------------------------------------------

struct TProdutoBusca {
    int codigo = 0;
    QString descricao, barras, referencia;
    Decimal preco;
};
struct TVendaDoProduto {
    int venda = 0, cliente = 0;
    QDate data;
    QString razao;
    Decimal qtd, preco, total;
};
std::vector<TProdutoBusca> BuscarProdutos(TDados &dados, const QString &texto);
std::vector<TVendaDoProduto> VendasDoProduto(TDados &dados, int produto, const QDate &inicio, const QDate &fim);

// --- Reports and prints -----------------------------------------------------------------------

QString TextoPeriodo(const QDate &inicio, const QDate &fim);
bool PeriodoValido(const QDate &inicio, const QDate &fim);
// Each fills the report and answers whether it has rows (the active company only).
bool RelatorioDevolucoesPeriodo(TDados &dados, TRelatorioHtml &r, const QDate &inicio, const QDate &fim);
bool RelatorioTaxaDevolucao(TDados &dados, TRelatorioHtml &r, const QDate &inicio, const QDate &fim);
bool RelatorioCreditosAbertos(TDados &dados, TRelatorioHtml &r);
bool RelatorioEstoqueAvariado(TDados &dados, TRelatorioHtml &r);
// The receipt after finishing; `vuk` for the checkout's lines.
void MontarComprovante(TDados &dados, TRelatorioHtml &r, int devolucao, const TResultadoDevolucao &res, bool vuk);
QString TituloComprovante(int devolucao);
QString SubtituloComprovante(TDados &dados, int devolucao);
// RelDevolucao.xml (A4) or RelDevolucao80mm.xml over pv, itens and empresa.
relatorio::TRelatorio MontarRelDevolucao(TDados &dados, int devolucao, bool a4);

} // namespace devolucao
