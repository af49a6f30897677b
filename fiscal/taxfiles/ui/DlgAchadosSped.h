#pragma once
// The findings of a SPED pre-validation, before the file is written: the warning on top, the
// findings' text in a memo, "Copiar pendencias" (the memo to the clipboard), "Cancelar - vou
// corrigir" and "Gerar mesmo assim". Both EFD screens show it with their own caption prefix
// ("Pre-validacao SPED - ", "Pre-validacao SPED Contribuições - ") and warning text.
//
// The question goes through the dialog service: with a responder installed (tests) it is
// asked as a message with the three options and the memo's lines as details (option 0 copies
// and asks again); otherwise this window shows it. Either way the answer is logged.

#include "fiscal/taxfiles/sped/SpedPreValidator.h"

#include <QDialog>
#include <QString>
#include <QVector>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TDlgAchadosSped : public QDialog {
    Q_OBJECT
public:
    // The caption is the prefix, the count and " pendencia(s)".
    TDlgAchadosSped(QWidget *dono, const QString &prefixoTitulo, const QString &aviso,
                    const QVector<sped::TInconsistencia> &achados);

    // The warning texts of the two screens.
    static QString AvisoSpedFiscal();
    static QString AvisoSpedContribuicoes();

    // Shows the findings modally; true only for "Gerar mesmo assim" (Esc, the close icon and
    // "Cancelar - vou corrigir" answer false).
    static bool Perguntar(QWidget *dono, const QString &prefixoTitulo, const QString &aviso,
                          const QVector<sped::TInconsistencia> &achados);

    // The memo's text on the clipboard, then the notice "Pendencias copiadas para a area de
    // transferencia.".
    static void CopiarPendencias(const QString &texto);
    void CopiarPendencias();

    QPlainTextEdit *Memo() const { return FMemo; }
    QLabel *LbAviso() const { return FAviso; }
    QPushButton *BtCopiar() const { return FCopiar; }
    QPushButton *BtCancelar() const { return FCancelar; }
    QPushButton *BtGerar() const { return FGerar; }

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    QLabel *FAviso = nullptr;
    QPlainTextEdit *FMemo = nullptr;
    QWidget *FRodape = nullptr;
    QPushButton *FCopiar = nullptr, *FCancelar = nullptr, *FGerar = nullptr;
};
