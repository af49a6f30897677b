#pragma once
// Report templates of our own: one XML layout file renders to a printer, to PDF, to a
// preview and to the receipt printer's text width.
//
// How a caller uses it:
//
//     relatorio::TRelatorio rel;
//     rel.carregar(pastaDoPrograma + "/Relatorio/RelResumoCaixa80mm.xml"); // ERelatorio when missing
//     rel.definirDados("resumo", relatorio::TTabela::daConsulta(q));       // a query, read whole
//     rel.definirDados("empresa", tabelaEmMemoria);                         // or a table built here
//     rel.definirVariavel("CAIXA", "CAIXA 01");                             // text, number, Decimal,
//     rel.definirVariavel("LOGO", QImage(...));                             // date, or a picture
//     rel.imprimir("Impressora X", 2);   // or gerarPdf(arquivo), visualizar(), textoBobina(42)
//
// Datasets are named tables of rows; a template names them in its bands and fields. Amounts
// should be handed as db::Decimal (sums stay exact). Variables are looked up by name, upper
// case not required. Every output can be called more than once; datasets and variables may be
// changed between calls.
//
// The layout (units in millimetres, fonts in points):
//
//   <relatorio>
//     <pagina formato="A4|meia|bobina80" largura="80" altura="0" margem="5"
//             margemEsquerda=".." margemDireita=".." margemTopo=".." margemBase=".."/>
//         altura 0 (the default of bobina80) is a roll: one page as long as its content.
//     <banda tipo="titulo|cabecalhoPagina|cabecalhoDados|dados|cabecalhoGrupo|rodapeGrupo|rodapeDados|
//                  resumo|rodapePagina" altura="5" dados="conjunto" grupo="CAMPO">
//         dados: the dataset a data band repeats over (and that its group bands belong to);
//         cabecalhoDados / rodapeDados: printed before / after the rows of their dataset, and
//         not at all when it has none;
//         grupo: the field a group header/footer breaks on (several levels in file order).
//         colunas="3" espacoColunas="2" (data bands): labels side by side, each column the
//         printable width plus the gaps over the count; a page of a label sheet takes as many
//         rows as fit.
//       <texto x y largura altura alinhamento="esquerda|centro|direita" fonte tamanho negrito italico>
//           Literal text; [NOME] is replaced by a variable, [conjunto.CAMPO] by a field of the
//           current row, [PAGINA] and [PAGINAS] by the page numbers.</texto>
//       <campo ... dados="conjunto" campo="CAMPO" formato=",0.00"/>   a field of the current row
//       <campo ... variavel="NOME" formato="dd/MM/yyyy"/>            a variable
//         (any text element: quebra="s" wraps a long text instead of cutting it)
//       <soma ... dados="conjunto" campo="CAMPO" escopo="grupo|relatorio" formato=",0.00"/>
//       <contagem ... dados="conjunto" escopo="grupo|relatorio"/>
//       <linha x1 y1 x2 y2 espessura="0.2"/>
//       <figura x y largura altura arquivo="logo.png" variavel="LOGO"/>  (or dados=".." campo="..": a picture per row)
//       <barras x y largura altura tipo="code128|ean13|i25|code39|auto" dados="conjunto" campo="CAMPO" (or variavel="NOME")
//               digitos="s|n" tamanho="7"/>   a bar code drawn as vectors, its digits under it unless
//               digitos="n" ("auto": EAN-13 for 13 digits with a right check digit, else Code 39);
//               a value the symbology cannot carry raises ERelatorio
//     </banda>
//   </relatorio>
//
// The current row of a dataset outside its own data band is its first row (a group footer
// sees the last row of its group). A "soma" or "contagem" in a group band counts that group;
// elsewhere, or with escopo="relatorio", the whole dataset. Number formats: ",0.00" gives
// "1.234,50", "0.000" gives "1234,500"; dates and times take Qt's format letters.
//
// On the receipt printer (textoBobina) the printable width maps to the terminal's columns:
// each field keeps its share of the width, rows of fields that share a top become one line,
// a horizontal line becomes "</linha_simples>", bold text is wrapped in "<n>", pictures are
// left out and every text that came from data is escaped for the tag language.
#include "platform/db/Decimal.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

class QPainter;
class QPagedPaintDevice;
class QWidget;

namespace db { class Connection; class Query; }
namespace impressao { class TDMImpressao; }

namespace relatorio {

class ERelatorio : public std::runtime_error
{
public:
    explicit ERelatorio(const QString &mensagem) : std::runtime_error(mensagem.toStdString()) {}
    QString mensagem() const { return QString::fromStdString(what()); }
};

// A dataset: named columns and rows of values, held in memory.
class TTabela
{
public:
    TTabela() = default;
    explicit TTabela(QStringList colunas);
    // Every row the query still has to give (the query is executed by the caller).
    static TTabela daConsulta(db::Query &consulta);
    // The rows of a statement run here with its parameters (on the connection's shared transaction).
    static TTabela daConsulta(db::Connection &c, const QString &sql, const QVariantHash &parametros = {});

    const QStringList &colunas() const { return m_colunas; }
    int coluna(const QString &nome) const;        // -1 when absent (case-insensitive)
    void adicionar(QVariantList linha);           // in column order; short rows get nulls
    int linhas() const { return int(m_linhas.size()); }
    // Raises ERelatorio when the column is not there; a row outside the table gives null.
    QVariant valor(int linha, const QString &campo) const;
    // By column index (from coluna()), for loops over many rows; no checks.
    const QVariant &valor(int linha, int coluna) const { return m_linhas[size_t(linha)][coluna]; }

private:
    QStringList m_colunas;
    std::vector<QVariantList> m_linhas;
};

struct Layout;   // the parsed template

class TRelatorio
{
public:
    TRelatorio();
    ~TRelatorio();
    TRelatorio(TRelatorio &&) noexcept;
    TRelatorio &operator=(TRelatorio &&) noexcept;

    // Reads a template file. A missing file raises "Relatório não encontrado: <file>", a
    // malformed one the place of the fault.
    void carregar(const QString &arquivo);
    void carregarXml(const QString &xml, const QString &pastaBase = {});
    QString arquivo() const { return m_arquivo; }

    void definirDados(const QString &nome, TTabela tabela);
    void definirVariavel(const QString &nome, const QVariant &valor);
    const TTabela *dados(const QString &nome) const;
    QVariant variavel(const QString &nome) const;

    // Number of pages the layout gives with the current data.
    int paginas() const;
    // Draws one page (0-based) on a painter whose device has the page's size.
    void pintarPagina(QPainter &painter, int pagina) const;
    // Page size in millimetres of the layout with the current data (a roll's length included).
    QSizeF tamanhoPaginaMm() const;

    // The named printer (empty: the system's default), in the number of copies, through
    // Imprimir. ERelatorio when the printer is not there or cannot start, or when the program
    // has no printing installed.
    void imprimir(const QString &impressora = {}, int copias = 1) const;
    void gerarPdf(const QString &arquivoPdf) const;
    // Shows the report in the preview window (through Visualizar, so tests can take it); its
    // print button prints CopiasNaVisualizacao copies.
    void visualizar(QWidget *pai = nullptr, const QString &titulo = {}) const;
    int CopiasNaVisualizacao = 1;
    // Lays the pages out on a paged device (a PDF, a printer). ERelatorio with `erro` when the
    // painter cannot start; false when it could not finish.
    bool pintarPaginas(QPagedPaintDevice &dispositivo, const QString &erro) const;

    // The datasets the data bands repeat over, in template order (names as the template gives them).
    QStringList conjuntosDasBandas() const;
    // Those datasets as a spreadsheet (CSV): ";" between fields, UTF-8, decimal comma, a header
    // line per dataset; several datasets are separated by an empty line.
    QByteArray planilha() const;

    // Tag-language lines for a receipt printer of that many columns.
    QString textoBobina(int colunas) const;
    // Prints textoBobina in the configured printer's normal-font columns (the caller has
    // configured the module). Raises EImpressora as the printing module does.
    void imprimirBobina(impressao::TDMImpressao &impressora) const;

    // How the preview is shown and how a printer prints: the print library
    // (platform/reports/ui) installs the print preview dialog and the system's printers
    // in the programs; unset, a preview shows nothing and printing fails.
    static std::function<void(const TRelatorio &, QWidget *, const QString &)> Visualizar;
    static std::function<void(const TRelatorio &, const QString &impressora, int copias)> Imprimir;

private:
    std::unique_ptr<Layout> m_layout;
    QString m_arquivo;
    std::map<QString, TTabela> m_dados;       // keys in upper case
    std::map<QString, QVariant> m_variaveis;  // keys in upper case
};

// The layer's number formatting: ",0.00" -> "1.234,50", "0.00" -> "1234,50", "0" -> "1234";
// dates and times by Qt's format letters; no format: the value as a person reads it.
QString formatarValor(const QVariant &valor, const QString &formato);

} // namespace relatorio
