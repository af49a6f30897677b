#pragma once
// The register of service-order types without its screen: the coded columns' labels and how a
// typed label or code is taken, each list's new-row defaults, the checks before saving and
// deleting a row, saving a row (codes from the tables' generators; a new type gets the default
// statuses and transitions), the company's default type and the delete of a type with all its
// lists. The screen (services/orders/ui/FrmCadTipoOS) edits rows as field maps and calls these.
//
// Reads and writes go through the data module of the calling thread (DadosOS, OSController.h).
// Refusals and database failures raise std::runtime_error with the text to show.

#include "services/orders/OSController.h"

#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantHash>
#include <QVector>
#include <functional>

namespace os {

// A coded column: its caption in the refusal and its codes with their labels.
struct TTraducaoOS {
    QString Legenda;
    QVector<QPair<QString, QString>> Opcoes; // code, label
    QStringList Rotulos() const;
    // A stored code (trimmed, without case) shows its label; anything else shows as stored.
    QString Mostrar(const QVariant &aValor) const;
    // Typed text: trimmed; empty clears (null); a label or code (without case) gives the code;
    // anything else raises "<caption> inválido. Opções: <labels>".
    QVariant Tomar(const QString &aTexto) const;
};
const TTraducaoOS &TraducaoTipoDadoOS();   // C N D L
const TTraducaoOS &TraducaoEspelhoOS();    // O A F C I
const TTraducaoOS &TraducaoEfeitoOS();     // N B E
const TTraducaoOS &TraducaoSimNaoOS();     // S N

// The six lists the editor shows.
enum class TListaTipoOS { Tipo, Campo, Status, Transicao, Template, Item };
QString TabelaDaListaOS(TListaTipoOS aLista);

// A new row of a list with its defaults (the code comes at saving). The owner is the current
// type (the current template for items); an item without a template raises
// "Cadastre/selecione um checklist primeiro!".
QVariantHash NovaLinhaTipoOS(TListaTipoOS aLista, int aTipo, int aTemplate = 0);

// The checks before saving; they also clean the row (names, defaults of S/N columns). aTipo is
// the current type (transitions). Raise with the refusal.
void ValidarLinhaTipoOS(TListaTipoOS aLista, QVariantHash &aLinha, int aTipo);
// Checks, then inserts (new code from the table's generator, stored in the row) or updates,
// and commits. A new type is seeded with the default statuses and transitions first.
// Answers whether the row was new.
bool GravarLinhaTipoOS(TListaTipoOS aLista, QVariantHash &aLinha, int aTipo);
// Deletes a row and commits: a system status is refused; a template takes its items; a type
// goes through ExcluirTipoOS.
void ExcluirLinhaTipoOS(TListaTipoOS aLista, int aCodigo);

// The refusals of deleting a type (code 1, orders of the type, a company's default); empty when
// it may go.
QString RecusaExclusaoTipoOS(int aTipo);
// Deletes the type with its transitions, statuses, custom-field values, custom fields,
// checklist items and templates in one transaction of its own, committed only when the type
// row is gone and rolled back whole otherwise.
void ExcluirTipoOS(int aTipo);
// Tests: runs inside that transaction after the lists were deleted, before the type row.
extern std::function<void()> AntesDeExcluirLinhaDoTipoOS;

// The company's default type (EMPRESA.FK_OS_TIPO_PADRAO, null as 1).
int TipoPadraoDaEmpresaOS(int aEmpresa);
// Refuses an inactive type ("Tipo INATIVO não pode ser o padrão da empresa!").
void ValidarPadraoEmpresaOS(int aTipo);
void DefinirPadraoEmpresaOS(int aEmpresa, int aTipo);

QString PerguntaPadraoEmpresaOS(const QString &aDescricao);
QString PerguntaExclusaoTipoOS(const QString &aDescricao);

} // namespace os
