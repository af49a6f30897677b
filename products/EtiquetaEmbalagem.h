#pragma once
// The packaging label: layouts are report templates of ours (platform/reports) in the working
// folder's Etiquetas_emb; "Etiqueta_Padrao.xml" (90 x 30 mm, the product, a Code 128 of the
// auxiliary code with its digits, the kind, quantity, price and the company) is written when
// missing. A label's values are the variables CODIGO, EMBALAGEM, UNI_MEDIDA, AUXILIAR,
// QUANTIDADE, PRECO, PRODUTO and EMPRESA.

#include "platform/db/Database.h"

#include <QString>
#include <QStringList>
#include <QVariantHash>
#include <optional>

namespace relatorio { class TRelatorio; }

namespace produtos {

class TEtiquetaEmbalagem {
public:
    // <working folder>/Etiquetas_emb, made when missing, with the default layout.
    static QString Pasta(const QString &pastaTrabalho);
    static QString LayoutPadrao(); // the default layout's text
    // The layouts of the folder by path; `ilegiveis` gets the old report engine's files found there.
    static QStringList Layouts(const QString &pasta, QStringList *ilegiveis = nullptr);
    // A plain file name: no separators, no "..", no leading dot, no control characters.
    static bool NomeValido(const QString &nome);
    // A copy of the default layout under that name (an existing file is never overwritten): its
    // path, or empty with `erro` filled.
    static QString NovoLayout(const QString &pasta, const QString &nome, QString &erro);
    // The dataset-qualified fields of the label ([frxDBEtiquetas."AUXILIAR"] and the like) become
    // the plain variables ([AUXILIAR]); true when the file changed.
    static bool NormalizarLayout(const QString &arquivo);

    // One packaging's values; none when the code has no row.
    static std::optional<QVariantHash> Dados(db::Connection &c, int codigoEmbalagem);
    // The values of a label typed by hand (the command line).
    static QVariantHash Dados(const QString &auxiliar, const QString &produto, const db::Decimal &preco);
    // The layout (normalised first; empty: the default one) loaded with a label's values.
    static void Preparar(relatorio::TRelatorio &rel, const QString &layout, const QVariantHash &dados);
    // The label to a PDF (throws relatorio::ERelatorio); an empty layout is the default one.
    static void GerarPdf(const QString &layout, const QVariantHash &dados, const QString &pdf);
};

} // namespace produtos
