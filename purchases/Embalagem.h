#pragma once
// Packaging rules of a supplier note's line: whether the note's unit is a package, how many sale
// units one purchased unit holds (and where that number came from), whether a line would still
// enter as a closed package, and how to take the supplier's packaging marker out of a product name
// while keeping the product's own size and container ("PEPSI PET 2L CAIXA C/6" -> "PEPSI PET 2L").
//
// Plain routines without state, apart from the loaded word lists (EMBALAGEM_TERMO); while no list
// is loaded the built-in one serves. Nothing here raises: a text that does not match gives the
// neutral result (factor 0, text unchanged).

#include "platform/db/Decimal.h"

#include <QString>
#include <QStringList>

namespace db {
class Connection;
}

enum class TFonteFator { ffNenhuma, ffXmlTributavel, ffUnidade, ffDescricao };

struct TFatorEmbalagem {
    int Fator = 0;
    TFonteFator Fonte = TFonteFator::ffNenhuma;
    bool Exato = false;     // only when the note states it (taxable unit and quantity)
    QString Explicacao;
};

// One staging line as the packaging rules see it.
struct TLinhaEntrada {
    QString UnidadeEntrada, UnidadeVenda;
    db::Decimal QtdEntrada;       // quantity on the note
    db::Decimal QtdVenda;         // sale units per purchased unit; 1 or less: none
    QString DescricaoLocal, DescricaoFornecedor;
    db::Decimal ValorUnitario;    // unit price on the note
    db::Decimal MedianaDaNota;    // median unit price of the note's lines

    bool CaraDemaisParaSerUnidade() const;
    bool EntraComoEmbalagem() const;
    bool VendeSoltoNaoAEmbalagem() const;
    bool TemNomeCruDoFornecedor() const;
};

QString NormalizarTermo(const QString &texto);
QString LetrasIniciais(const QString &texto);

// Installs the word lists (a missing or empty list leaves the built-in one in force).
void DefinirVocabularioEmbalagem(const QStringList &transporte, const QStringList &produto);
// Reads the active rows of EMBALAGEM_TERMO ('P' to the product list, others to the transport
// list); no transport word, or a failure, installs the built-ins (a failure is logged).
void CarregarVocabularioEmbalagem(db::Connection &c);
bool EhTermoDeTransporte(const QString &palavra);
bool EhTermoDeProduto(const QString &palavra);

bool EhUnidadeEmbalagem(const QString &unidade);
bool EhUnidadeDeMedida(const QString &unidade);
int FatorPelaUnidade(const QString &unidade);
int FatorPelaDescricao(const QString &descricao);
TFatorEmbalagem DeduzirFatorEmbalagem(const QString &unidadeNota, const QString &unidadeTributavel,
                                      const QString &descricao, const db::Decimal &qtdComercial,
                                      const db::Decimal &qtdTributavel);

QString RemoverMarcadoresEmbalagem(const QString &texto);
QString CortarCaudaEmbalagem(const QString &texto);
QString LimparDescricaoEmbalagem(const QString &descricao, const QString &unidade);
