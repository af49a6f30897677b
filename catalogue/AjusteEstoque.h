#pragma once
// Stock adjustment: movements no document explains (losses, internal use, samples, transfers,
// own production, opening balances, counting differences), each with one reason of a fixed
// table, on the real balance (screen Tag 1, ACERTA_ESTOQUE.QTD_A) or the fiscal one (Tag 2,
// QTD_F). Written, and deleted, as one unit of work with the balance's move (TMovimentoPorMao).

#include "catalogue/MovimentoEstoque.h"

#include <QVariantHash>
#include <array>
#include <map>

namespace estoque {

struct TMotivoAjuste {
    const char *rotulo;  // shown and stored in MOTIVO (UTF-8)
    const char *codigo;  // stored in TRANSACAO
    char direcao;        // 'S' exit only, 'E' entry only, 'A' either
    QString Rotulo() const { return QString::fromUtf8(rotulo); }
    QString Codigo() const { return QString::fromLatin1(codigo); }
};

const std::array<TMotivoAjuste, 14> &MotivosAjuste();
// The reason whose label equals the trimmed text (case ignored); -1 when none.
int MotivoPorTexto(const QString &motivo);
// The default reason of the counted-balance mode ("AJUSTE INVENTARIO").
int MotivoInventario();

enum class Eixo { Real = 1, Fiscal = 2 };

struct TEntradaAjuste {
    int produto = 0;
    QString es;              // "E", "S" or empty (counted mode decides)
    db::Decimal quantidade;  // the movement, or the counted balance in counted mode
    QString motivo;          // the reason's label
    bool saldoContado = false;
    bool comGrade = false;   // the variant panel is shown (real, product with variants)
    // Variant rows (PRODUTO_GRADE.CODIGO) and the quantities typed in the panel.
    std::map<int, db::Decimal> grades;
};

// One row of the list.
struct TFiltroAjustes {
    QDate inicio, fim;
    int coluna = 0;          // 0 Data, 1 Código, 2 Produto, 3 quantity, 4 Motivo
    QString texto;           // the search box
    bool porParte = false;   // EMPRESA.PESQUISA_POR_PARTE
    bool descendente = false;
};

class TAjusteEstoque {
public:
    TAjusteEstoque(TMovimentoPorMao &mov, Eixo eixo) : mov_(mov), eixo_(eixo) {}

    Eixo eixo() const { return eixo_; }
    // The quantity column of this balance: QTD_A or QTD_F.
    QString ColunaQtd() const;
    // The screen's caption for this balance.
    QString Titulo() const;

    // The user's rights on the menu item that opened the screen (read once, by Habilitacoes).
    void CarregarDireitos(const QString &menu, const QString &form);
    bool PodeIncluir() const { return incluir_; }
    bool PodeExcluir() const { return excluir_; }

    // The list: statement and parameters (typed values travel as parameters).
    QString SqlLista(const TFiltroAjustes &f, QVariantHash &params) const;

    // Checks and saves a new adjustment. `saldoMostrado` is the balance the entry showed (used
    // by the question of the counted mode). Returns a warning, the counted mode's question
    // (when not `confirmado`), a failure, or done; *codigo gets the row's code.
    TResposta Gravar(const TEntradaAjuste &e, const db::Decimal &saldoMostrado, bool confirmado, int *codigo = nullptr);
    // Deletes an adjustment after the question (when not `confirmado`): its move is reversed
    // and the row removed in one unit of work. Needs the EXCLUIR right.
    TResposta Excluir(int codigo, bool confirmado);

private:
    TMovimentoPorMao &mov_;
    Eixo eixo_;
    bool incluir_ = false, excluir_ = false;
};

} // namespace estoque
