#pragma once
// The NFC-e screen's list: the eight situations with their cards, the list of one company's
// receipts of a period in one situation, its search and order, and the counters per situation.
// Every typed value reaches the statement as a parameter.

#include "platform/db/Database.h"

#include <QDate>
#include <QString>
#include <array>
#include <memory>
#include <stdexcept>
#include <vector>

namespace nfce {

struct TSituacaoNFCe {
    QChar Letra;
    QString Rotulo;     // card label
    QString Dica;       // card hint
    QString Singular;   // counter noun for exactly 1
    QString Plural;     // counter noun for any other count
    QString Cor;        // "#RRGGBB"
};

// T, D, I, G, O, R, C, X: the order of the cards and of the counters Q0..Q7.
const std::array<TSituacaoNFCe, 8> &SituacoesNFCe();
QString CorDaSituacao(QChar letra);          // #6C757D for a letter not in the table
int IndiceDaSituacao(QChar letra);           // 0 for a letter not in the table
// The row label of the list (VIRTUAL_SITUACAO); the reports write "OFF LINE" for O.
QString RotuloDaLinha(const QString &situacao, bool relatorio = false);
// "<n> <noun> no período".
QString TextoContador(int quantidade, QChar letra);

// The columns of the list, in grid order (idx 0..10).
enum TColunaLista { clSerie, clNumero, clEmissao, clChave, clProtocolo, clCpf, clCaixa, clUsuario, clVendedor, clTotal, clPedido };
const std::array<QString, 11> &TitulosColunasLista();

// Clicking a column title: the same column toggles the order, another starts ascending.
QString OrdemAposClique(int idxAtual, const QString &ordemAtual, int idxNovo);

struct TFiltroListaNFCe {
    int Empresa = 0;
    bool SomenteTerminal = false;
    QString SerieLocal;
    QDate De, Ate;
    QString Pesquisa;
    int Idx = clSerie;
    QString Ordem = QStringLiteral(" ASC");
    QChar Situacao = QLatin1Char('T');
    bool PesquisaPorParte = false;   // EMPRESA.PESQUISA_POR_PARTE = 'S'
};

// A search text that the chosen column cannot take (a Total that is not a number).
class ErroPesquisaNFCe : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TConsultaNFCe {
    QString Sql;
    QVariantHash Parametros;
};
// Throws ErroPesquisaNFCe for a Total search that is not a number.
TConsultaNFCe MontarConsultaLista(const TFiltroListaNFCe &f);
TConsultaNFCe MontarConsultaContadores(const TFiltroListaNFCe &f);

// One row of the list (the stored XMLs are read on demand, by code).
struct TLinhaNFCe {
    int Codigo = 0;
    int Numero = 0;
    QString Serie, Modelo, Chave, Protocolo, CpfNota, Situacao;
    QDate DataEmissao;
    db::Decimal Subtotal, Desconto, Outros, Total, TribFed, TribEst, TribMun, TribImp;
    int FkVenda = 0, FkEmpresa = 0;
    QString Razao, Email, Whatsapp, Caixa, Vendedor, Login;
    bool TemCStat = false;
    int UltimoCStat = 0;
    QString UltimoXMotivo;
    int Tentativas = 0;
    bool TemTentativas = false;
    QDateTime UltimaTentativa;
};

struct TListaNFCe {
    std::vector<TLinhaNFCe> Linhas;
    db::Decimal TTotal;
};

// Every row of the list, with the running total.
TListaNFCe CarregarListaNFCe(db::Connection &c, const TFiltroListaNFCe &f, db::Transaction *tx = nullptr);
// Q0..Q7 in the order of SituacoesNFCe(); with `total`, the sum of TOTAL of the selected situation
// (the list's running total, without fetching the list).
std::array<int, 8> ContarSituacoesNFCe(db::Connection &c, const TFiltroListaNFCe &f, db::Transaction *tx = nullptr,
                                       db::Decimal *total = nullptr);
// The columns the list leaves out (the last answer, attempts, the customer's name, e-mail and
// WhatsApp), read for one row when it is selected.
void CompletarLinha(db::Connection &c, TLinhaNFCe &l);

// The list read in pages. Opening it runs two statements: the selected situation's codes and totals
// in the list's order (its counter and running total), and the other situations' counters; each
// receipt of the period is read once and only the selected rows are sorted and sent. Each page then
// reads its rows by their codes. The screen shows the first rows at once and fetches the rest as the
// grid scrolls (or all of them for a batch action).
class TCursorListaNFCe {
public:
    TCursorListaNFCe();
    ~TCursorListaNFCe();
    // Throws ErroPesquisaNFCe for a Total search that is not a number.
    void Abrir(db::Connection &c, const TFiltroListaNFCe &f);
    // Appends up to `quantos` rows (all with a negative count); the number appended. A row gone
    // since the list was opened is left out.
    int Buscar(std::vector<TLinhaNFCe> &linhas, int quantos);
    bool Fim() const { return proxima_ >= codigos_.size(); }
    int Quantidade() const { return int(codigos_.size()); }
    const std::array<int, 8> &Contadores() const { return contadores_; }
    const db::Decimal &Total() const { return total_; }
    void Fechar();

private:
    db::Connection *c_ = nullptr;
    std::vector<int> codigos_;
    std::size_t proxima_ = 0;
    std::array<int, 8> contadores_{};
    db::Decimal total_;
};

// The receipt's stored XML and cancellation XML.
QString XmlDaNota(db::Connection &c, int codigo, bool cancelamento = false);

// Whether the user may change receipts on the screen of this menu item (EDITAR 'S').
bool UsuarioPodeEditar(db::Connection &c, int usuario, const QString &menu = QStringLiteral("MnNFCe"));

} // namespace nfce
