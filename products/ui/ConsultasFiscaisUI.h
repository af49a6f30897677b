#pragma once
// The small code pickers of the tax-rule screens. The caller sets the argument, shows the dialog
// modally and reads Codigo() afterwards; the dialog never writes.

#include "products/ConsultasFiscais.h"

#include <QDialog>
#include <functional>

class QLineEdit;
class QTableWidget;
class TDados;

class TfrmConsultaCodigo : public QDialog {
    Q_OBJECT
public:
    using Busca = std::function<QVector<produtos::CodigoDescricao>(const QString &texto)>;
    // `rotuloBusca` empty: no search field. `soDigitos`: the search takes digits only.
    // `fechaComZero`: whether a chosen "0" (or empty) code closes the dialog.
    TfrmConsultaCodigo(const QString &titulo, const QString &rotuloBusca, bool soDigitos, bool fechaComZero, QWidget *parent);

    QLineEdit *edtBusca = nullptr;
    QTableWidget *grade = nullptr;
    // The code of the current row ("" when none).
    QString Codigo() const;
    void Mostrar(const QVector<produtos::CodigoDescricao> &linhas);
    // Called at each change of the search text.
    Busca AoBuscar;
    void Escolher();

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    bool fechaComZero_;
};

// "Buscar NCM - Descontinuado"
class TfrmBuscaNCM : public TfrmConsultaCodigo {
public:
    TfrmBuscaNCM(TDados &dados, QWidget *parent = nullptr);
};
// "Consulta Estado": `cons` "N" means no initial search.
class TfrmConsEstado : public TfrmConsultaCodigo {
public:
    TfrmConsEstado(TDados &dados, const QString &cons = QStringLiteral("N"), QWidget *parent = nullptr);
};
// "Consulta CFOP": the expected direction (or "ES" for both) and place.
class TfrmConsultaCFOP : public TfrmConsultaCodigo {
public:
    TfrmConsultaCFOP(TDados &dados, const QString &filtro1, const QString &filtro2, QWidget *parent = nullptr);
};
// "Consulta CST De ICMS" ("CST") or "Consulta CSOSN".
class TfrmConsultaCST : public TfrmConsultaCodigo {
public:
    TfrmConsultaCST(TDados &dados, const QString &CSOSNorCST, QWidget *parent = nullptr);
};
class TfrmConsultaPisCofins : public TfrmConsultaCodigo {
public:
    TfrmConsultaPisCofins(TDados &dados, const QString &tipo, QWidget *parent = nullptr);
};
class TfrmConsultaIPI : public TfrmConsultaCodigo {
public:
    TfrmConsultaIPI(TDados &dados, const QString &tipo, QWidget *parent = nullptr);
};
