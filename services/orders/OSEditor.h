#pragma once
// What the service-order editor "Lançamento OS" does, without its window: the header of one
// order (new, changed or only viewed), the customer look-up and the warranty notice, the type's
// labels and object nature, the items of the three tabs (services, parts, materials) with their
// checks and defaults, the barcode line, the totals and discounts in cents, the start and finish
// of service lines with the technicians' clock, the worked hours and the commission preview,
// the checklist, the custom fields and the attachments.
//
// Refusals are EOSEditor exceptions with the text the user is shown. Every item change, clock
// row, checklist answer and attachment is committed at once; header edits are written by
// PostarCabecalho. In view mode nothing is written.

#include "platform/db/Decimal.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariantHash>

#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

class TDados;

namespace os {

using db::Decimal;

class EOSEditor : public std::runtime_error {
public:
    explicit EOSEditor(const QString &texto, const QString &titulo = QString())
        : std::runtime_error(texto.toStdString()), FTexto(texto), FTitulo(titulo) {}
    QString Mensagem() const { return FTexto; }
    // A refusal shown as a warning with this title ("Item x aba"); empty: an error of the form.
    QString Titulo() const { return FTitulo; }

private:
    QString FTexto, FTitulo;
};

// --- rules on plain values ---

// "quantity*barcode": the quantity before the first "*" in the Brazilian format (1 when missing
// or not a number) and the trimmed barcode after it; without "*" the whole text, quantity 1.
struct TLinhaBarrasOS {
    Decimal Qtd = Decimal::fromInt(1);
    QString Codigo;
};
TLinhaBarrasOS LerLinhaBarrasOS(const QString &texto);

// The scheduled time typed as digits ("830" 08:30, "8" 08:00); an empty text clears (nullopt);
// hours above 23 or minutes above 59 raise "Hora inválida. Digite só os números (ex.: 830 = 08:30).".
std::optional<QTime> LerHoraAgenda(const QString &texto);

// Worked hours typed as "h:mm", "hmm" (three or more characters without ":", "," or "."), or a
// decimal number ("1,5", "1.5"); empty clears (nullopt); an unreadable number is 0.
std::optional<Decimal> LerHorasTrabalhadas(const QString &texto);
// Decimal hours shown as "hh:mm" (minutes rounded, halves to even); empty for none.
QString MostrarHorasTrabalhadas(const std::optional<Decimal> &horas);
// HORAS of a clock row between two moments: (fim − inicio) in hours to two decimals (halves
// away from zero), at least 0.
Decimal HorasEntre(const QDateTime &inicio, const QDateTime &fim);

// The first non-blank (trimmed) of the customer's four numbers, in the order given.
QString PrimeiroFone(const QString &celular1, const QString &celular2, const QString &fone1, const QString &fone2);

// A checklist answer trimmed and in capitals; one other than "", "SIM", "NAO", "N/A" raises
// "Resposta invalida! Use SIM, NAO ou N/A.".
QString NormalizarRespostaChecklist(const QString &resposta);

// The label position of the i-th custom field (from 0): three per row, x 12 + 410 × column,
// y 12 + 50 × row.
struct TPosicaoCampo {
    int x = 0, y = 0;
};
TPosicaoCampo PosicaoCampoExtra(int indice);
// A custom field whose name begins with SENHA holds a password: masked on screen.
bool CampoExtraSenha(const QString &nome);

// Amounts of the order header: cents, halves away from zero.
Decimal Centavos(const Decimal &v);

// The subtotals, discounts and totals of the header.
struct TTotaisOS {
    Decimal Subtotal, SubServicos, SubPecas, SubMateriais;
    Decimal PercServicos, PercPecas, PercMateriais;
    Decimal DescServicos, DescPecas, DescMateriais;
    Decimal TotalServicos, TotalPecas, TotalMateriais, TotalGeral;
};
// The three totals and the grand total from the subtotals and discount values.
void CalcularTotaisOS(TTotaisOS &t);
// Leaving a percentage box (parts and services together, or materials): values from the
// percentages; leaving a value box: percentages from the values (0 over a subtotal of 0).
void PercentuaisParaValores(TTotaisOS &t, bool materiais);
void ValoresParaPercentuais(TTotaisOS &t, bool materiais);
// A discount must lie between 0 and its subtotal: "Desconto inválido: informe entre 0 e o subtotal.".
extern const char *const kDescontoInvalido;
bool DescontoDentroDoSubtotal(const Decimal &desconto, const Decimal &subtotal);

// The commission preview: one group per technician of the service lines.
struct TComissaoTecnico {
    QString Nome;
    Decimal Perc, Base;
};
QString TextoComissaoPrevista(const std::vector<TComissaoTecnico> &tecnicos, const Decimal &totalServicos, const Decimal &subtotalServicos);

// The product search of the item grid: the typed letters kept (at most 50): Backspace removes
// the last one, a full stop does too and is then appended; printable characters are appended in
// capitals except the quotation mark, apostrophe, comma, "<", ">", backslash, "^", "_", backquote,
// "|" and "~"; control characters are not.
QString AcumularLetraPesquisa(const QString &letras, QChar tecla);

// Attachments: the file an ARQUIVO opens inside the base folder. A relative "OS_n\file" or
// "OS_n/file" resolves inside it; ".." and absolute paths are refused (empty result, oErro set),
// except the absolute path of a legacy picture (ARQUIVO equal to ORIGEM_LEGADO) that is an
// existing regular file. Files the system would run by their name are refused too.
QString ResolverAnexo(const QString &pastaBase, const QString &arquivo, const QString &origemLegado, QString &oErro);
bool AnexoExecutavel(const QString &nomeArquivo);
extern const char *const kAnexoTipoRecusado;

// --- the editor's data ---

enum class TModoOS { Novo, Alterar, Visualizar };

struct TClienteOS {
    int Codigo = 0;
    QString Cnpj, Razao, Celular1, Celular2, Fone1, Fone2, Ie;
};

struct TTipoOSInfo {
    bool Achou = false;
    QString Descricao = QStringLiteral("GERAL");
    QString Natureza = QStringLiteral("E");
    QString TituloObjeto = QStringLiteral("OBJETO DO SERVIÇO");
    QString TituloProblema = QStringLiteral("PROBLEMA / DEFEITO");
    QString TituloLaudo = QStringLiteral("LAUDO TÉCNICO");
};

struct TItemOS {
    int Codigo = 0;   // 0 until stored
    int Produto = 0;
    QString Descricao; // DISCRIMINACAO
    QString Tipo;      // "S", "P", "M"
    Decimal Qtd = Decimal(1000, 3);
    Decimal Preco, Total;
    int Tecnico = 0;
    QString NomeTecnico;
    QString Situacao;  // "", "A", "F"
    QDate DataInicio, DataTermino;
    QTime HoraInicio, HoraTermino;
    std::optional<int> GarantiaDias;
    QString IssRetido;
    int Grade = 0;
};

struct TEventoOS {
    QDateTime DataHora;
    QString Tipo, Descricao, De, Para, Usuario;
};

struct THoraOS {
    int Codigo = 0;
    int Pessoa = 0;
    QString Tecnico;
    QDate DataInicio, DataFim;
    QTime HoraInicio, HoraFim;
    std::optional<Decimal> Horas;
    QString Observacao;
};

struct TRespostaChecklistOS {
    int Codigo = 0;
    QString Item, Resposta, Observacao;
};

struct TCampoExtraOS {
    int Id = 0;
    QString Rotulo;  // without the required mark
    QString Nome;
    QString TipoDado;
    bool Obrigatorio = false;
    QStringList Opcoes; // list fields: the empty first entry, the options, a stored value no longer among them
    QString Valor;
};

struct TAnexoOS {
    int Codigo = 0;
    QString Descricao, Arquivo, OrigemLegado, Usuario;
    QDateTime DataHora;
};

struct TProdutoLista {
    int Codigo = 0;
    QString Descricao;
    Decimal Qtd, Preco;
};

struct TPessoaLista {
    int Codigo = 0;
    QString Nome;
};

class TOSEditor {
public:
    explicit TOSEditor(TDados &dados);

    // A new order: the next number, the company's default type and its initial letter, today,
    // the current time, the company and user. The row is written by the first PostarCabecalho
    // (with the event "OS criada").
    void Novo();
    void Abrir(int codigo, TModoOS modo);
    TModoOS Modo() const { return FModo; }
    bool SomenteLeitura() const { return FModo == TModoOS::Visualizar; }
    int Codigo() const;
    QString Situacao() const; // trimmed letter, "A" when empty
    bool Gravada() const { return FGravada; }

    // The header columns (OS_MASTER) as read or edited.
    QVariant Campo(const QString &coluna) const { return FCab.value(coluna); }
    QString Texto(const QString &coluna) const { return FCab.value(coluna).toString(); }
    Decimal Valor(const QString &coluna) const;
    void Definir(const QString &coluna, const QVariant &valor);
    bool CabecalhoAlterado() const { return !FAlterados.isEmpty() || !FGravada; }
    // Writes the header (insert or changed columns), NOME from the customer's register when
    // FK_CLIENTE is above 0, the creation event on the first write; commits. Nothing in view mode.
    void PostarCabecalho();
    void DescartarEdicao();
    // The editor closes: an order left empty is removed.
    void Fechar();

    // --- customer ---
    std::vector<TClienteOS> PesquisarClientes(const QString &texto);
    void AplicarCliente(const TClienteOS &c);
    // The "Retorno em garantia" text for the customer, empty when no other order is under warranty.
    QString AvisoGarantia(int cliente, const QDate &hoje = QDate::currentDate());

    std::vector<TPessoaLista> Atendentes();
    std::vector<TPessoaLista> Tecnicos();

    // --- type ---
    TTipoOSInfo Tipo();

    // Agenda conflict message of the scheduled technician, date and time ("" when none).
    QString ConflitoAgenda();

    // --- items ---
    std::vector<TItemOS> Itens(const QString &tipo);
    TItemOS NovoItem(const QString &tipo); // the defaults of a new line
    // The variant pick: called with the product; true with the chosen variant and its price.
    std::function<bool(int produto, int &grade, Decimal &preco)> EscolherGrade;
    // Inserts (Codigo 0) or updates an item with every check; commits; recomputes the totals.
    void GravarItem(TItemOS &item);
    void ExcluirItem(int codigo);
    // The barcode line on the tab `tipo`; the item added.
    TItemOS AdicionarPorBarras(const QString &texto, const QString &tipo);
    // The product picked for a line: price from PR_VENDA and TIPO from the tab and SERVICO.
    void AplicarProduto(TItemOS &item, int produto, const QString &aba);
    QString DescricaoProduto(int produto);
    // The product list of the item grid for the tab ("S" services, otherwise parts): the product
    // of that code when the text is all digits, else those whose description contains the text.
    std::vector<TProdutoLista> PesquisarProdutos(const QString &aba, const QString &texto);

    // --- totals ---
    TTotaisOS Totais() const;
    void DefinirTotais(const TTotaisOS &t);
    // Subtotals from the items and the totals; written with the header (never in view mode).
    void RecalcularTotais();
    // The discount boxes: `campo` is one of DESC_PERC_SERVICOS, VL_DESC_SERVICOS, DESC_PERC_PECAS,
    // VL_DESC_PECAS, DESC_PERC_MATERIAIS, VL_DESC_MATERIAIS; refuses a discount outside 0..subtotal.
    void SairDesconto(const QString &campo, const Decimal &valor);

    // --- service execution ---
    // Start or restart (SITUACAO null or F → A), finish (A → F) with the event and the clock.
    void IniciarServico(int item);
    void FinalizarServico(int item);
    std::vector<THoraOS> Horas();
    void GravarHora(THoraOS &h);
    void ExcluirHora(int codigo);
    QString ComissaoPrevista();

    // --- timeline ---
    std::vector<TEventoOS> Eventos();

    // --- checklist, custom fields, attachments ---
    std::vector<TRespostaChecklistOS> Checklist();
    int CarregarChecklist(); // rows added
    void ResponderChecklist(int codigo, const QString &resposta, const QString &observacao);
    std::vector<TCampoExtraOS> CamposExtras();
    void SalvarCamposExtras(const std::vector<std::pair<int, QString>> &valores);
    QString PastaAnexos();
    QString PastaPrograma; // where "AnexosOS" lies when no folder is set (the program's folder by default)
    std::vector<TAnexoOS> Anexos();
    void AdicionarAnexo(const QString &arquivo);
    // The path to open; raises the refusal or "Arquivo nao encontrado: " + path.
    QString CaminhoParaAbrir(const TAnexoOS &a);
    void ExcluirAnexo(int codigo);

private:
    void lerCabecalho(int codigo);
    void exigirEdicao() const;
    void recarregarItem(TItemOS &i);
    QString textoDaLinha(const TItemOS &i) const;
    void baterPonto(const TItemOS &i);
    void fecharPonto(const TItemOS &i);
    QDateTime agoraServidor();

    TDados &FDados;
    TModoOS FModo = TModoOS::Novo;
    QVariantHash FCab;
    QStringList FAlterados;
    bool FGravada = false;
    int FTipoLido = -1;
    TTipoOSInfo FTipo;
};

} // namespace os
