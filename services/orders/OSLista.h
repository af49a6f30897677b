#pragma once
// The service-order list without its screen: the life-cycle letters as the list shows them
// (label, colour), the columns and tabs, the list's statement with every typed value bound as a
// parameter, the counters per letter, the summary line and the columns of the kanban board.
// The screen (services/orders/ui/FrmConsOS) calls these and paints what they return.
//
// Reads go through the data module of the calling thread (DadosOS, OSController.h).

#include "services/orders/OSController.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariantHash>
#include <vector>

namespace os {

// The letter as the list treats it: trimmed, upper case; an empty or unknown one is "A".
QString LetraDaLista(const QString &aSituacao);
// Colour (0xRRGGBB) and label of a letter: O #B98900 "ORÇAMENTO", A #0D6EFD "EM ABERTO",
// F #198754 "CONCLUÍDA", I #9553DB "FATURADA", C #6C757D "CANCELADA".
unsigned CorDaSituacao(const QString &aSituacao);
QString RotuloDaSituacao(const QString &aSituacao);

// Status tabs, index 0 to 5: "Todas", "Aberta", "Finalizada", "Cancelada", "Faturada", "Orçamentos".
QStringList AbasDaListaOS();
// The letter a tab asks for ("" for "Todas").
QString LetraDaAba(int aAba);

// Grid columns 0 to 7 (the search and sort column): field and title.
constexpr int QTD_COLUNAS_LISTA_OS = 8;
QString CampoDaColunaOS(int aIdx);
QString TituloDaColunaOS(int aIdx);
// The search box's placeholder for a column.
QString PlaceholderDaBuscaOS(int aIdx);
// Whether a key's text is accepted in the search box for the column: with column 0 only digits;
// with column 7 (the total) digits and the comma; other columns take every key.
bool TeclaAceitaNaBusca(int aIdx, const QString &aTexto);

struct TFiltroListaOS {
    int Empresa = 0;
    QDate De, Ate;
    int Coluna = 5;      // idx: search and sort column
    QString Texto;       // search text as typed
    int Aba = 0;         // status tab
    bool Descendente = false;
    bool PorParte = false; // the company's PESQUISA_POR_PARTE
};

struct TSentencaListaOS {
    QString Condicoes;        // " AND ..." after "os.codigo>0"
    QVariantHash Parametros;  // every value of the conditions
    QString Ordem;            // " ORDER BY ..."
    QString Sql() const;      // the list
    QString SqlContagem() const; // the summary's count
};
TSentencaListaOS MontarSentencaListaOS(const TFiltroListaOS &aFiltro);

// The company's search-by-part setting (PESQUISA_POR_PARTE = "S").
bool PesquisaPorParte(int aEmpresa);

// Counter cards by tag: 1 EM ABERTO (A and every other letter), 2 CONCLUÍDAS, 3 CANCELADAS,
// 4 FATURADAS, 5 ORÇAMENTOS.
struct TContadoresOS {
    qint64 Numeros[6] = {0, 0, 0, 0, 0, 0};
    bool MostrarOrcamento = false;
    qint64 PorTag(int aTag) const { return aTag >= 1 && aTag <= 5 ? Numeros[aTag] : 0; }
};
// The company's orders emitted in the period by letter (search and tab ignored); the budget
// card is shown when some budget was counted or the company's default type starts as budget.
TContadoresOS AtualizarContadores(int aEmpresa, const QDate &aDe, const QDate &aAte);
// The tab (index) a counter card selects: its tag.
inline int AbaDoContador(int aTag) { return aTag; }

// "1 O.S no período", otherwise "#,##0" + " O.S no período".
QString TextoResumoOS(qint64 aQtd);
// The summary of the list's conditions: the count's text (empty when the count failed; the
// failure is logged, category "OS", event "resumo da lista") and the sum of TOTAL_GERAL.
struct TResumoListaOS {
    bool Ok = false;
    qint64 Qtd = 0;
    Decimal Total;
    QString Texto;
};
TResumoListaOS AtualizarResumo(const TFiltroListaOS &aFiltro);

// Board columns of the company's default order type: its active statuses not of letter O, and
// those of letter O when the type starts as budget, by ORDEM and CODIGO; key = letter
// (A when empty), title = the status, colour = the letter's.
struct TColunaQuadroOS {
    QString Chave;
    QString Titulo;
    unsigned Cor = 0;
};
std::vector<TColunaQuadroOS> ColunasDoQuadroOS();

} // namespace os
