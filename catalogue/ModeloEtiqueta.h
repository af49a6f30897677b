#pragma once
// Label layouts of the label printers (ETIQUETAS and ETIQUETA_CAMPOS) as the queue and the
// settings' test sheet use them: reading a layout, setting the printer up from it, the preview's
// geometry and the test sheet.

#include "platform/db/Database.h"
#include "platform/labels/ImpressoraEtiqueta.h"

#include <QList>
#include <QRect>
#include <QString>

namespace etiquetas {

// Field captions in pick-list order, and the one printed as a bar code.
QStringList DescricoesCampo();
inline QString DescricaoCodigoBarra() { return QStringLiteral("CÓDIGO DE BARRA"); }

struct TCampoModelo {
    int Codigo = 0;
    QString Descricao, Campo;
    int Coluna = 0, Linha = 0, Fontes = 0, Caracteres = 0;
    bool EhCodigoBarra() const { return Descricao.trimmed() == DescricaoCodigoBarra(); }
};

struct TModeloEtiqueta {
    int Codigo = 0;
    QString Descricao;
    db::Decimal Largura, Altura, Esquerda, Topo, Espacamento, BarraAltura, BarraLargura, BarraFina;
    int Colunas = 0;
    QString Porta, Modelo, Dpi, BackFeed;
    QList<TCampoModelo> Campos;  // in the order the database gives them (by code)
};

// The layout and its fields; Codigo 0 when there is no such layout.
TModeloEtiqueta LerModeloEtiqueta(db::Connection &c, int codigo, db::Transaction *tx = nullptr);
// (code, description) of every layout, by description.
QList<QPair<int, QString>> ListaModelosEtiqueta(db::Connection &c, db::Transaction *tx = nullptr);

// Layout numbers in whole millimetres: to the nearest, a half to the even neighbour.
int MmInteiro(const db::Decimal &v);

// Labels across must be 1, 2 or 3: otherwise raises EEtiqueta "Informe o numero de Colunas!".
void ConfereColunas(const TModeloEtiqueta &m);

// The printer set-up of the print queue: 203 dpi, the layout's language (any unknown name keeps
// `atual`), its port, memory clearing, temperature 15, the printer's speed, no back feed.
TConfigEtiqueta ConfigDaFila(const TModeloEtiqueta &m, TLinguagemEtiqueta atual = TLinguagemEtiqueta::Nenhuma);
// The set-up of the test sheet: the layout's resolution, language and back feed as well.
TConfigEtiqueta ConfigDoTeste(const TModeloEtiqueta &m);

// ---- The preview of the settings tab -----------------------------------------------------------
// Sample labels drawn for COLUNAS (0 or 1: one, 2, 3; anything else none).
int EtiquetasDaPrevia(int colunas);
struct TItemPrevia {
    int Campo = 0;       // index of the field in the layout
    bool Barras = false; // the sample bar code
    QString Texto;       // the sample text (texts only)
    QPoint Posicao;      // within the label: COLUNA x 5, LINHA x 5
    int TamanhoFonte = 0; // FONTES x 5
};
struct TEtiquetaPrevia {
    QRect Retangulo;        // LARGURA x 3 wide, ALTURA high, at TOPO; ESQUERDA apart
    QSize TamanhoBarras;    // BARRA_LARGURA x 40 wide, BARRA_ALTURA x 5 high
    QList<TItemPrevia> Itens;
};
QList<TEtiquetaPrevia> Previa(const TModeloEtiqueta &m);
// Sample texts of label 0..2, in the order code, description, unit, price, reference.
QStringList TextosAmostra(int etiqueta);
// The sample bar code every test label prints.
inline QString CodigoAmostra() { return QStringLiteral("9788543105932"); }

// The test sheet: for each sample label shown (`mostradas` from the last preview; -1 before any
// preview: three labels with all their items), its items paired with the layout's fields,
// drawn at the field's position plus LARGURA times the label's place. Returns the items drawn.
int DesenhaFolhaTeste(TImpressoraEtiqueta &p, const TModeloEtiqueta &m, int mostradas);

// The copies answer of the test print: 0 (nothing printed) when cancelled, 1 when not a number.
int CopiasDaResposta(bool aceito, const QString &resposta);

} // namespace etiquetas
