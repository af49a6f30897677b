#pragma once
// "Repasse NCM por Grupo": products listed by filters, the user's own selection (a tick per row,
// never the label queue's flag), and the taxation written onto the selected rows after a preview,
// in one transaction; blank NCMs filled from the IBPT table by the group's name or from the NCM
// suggestion service; the active products whose NCM is not in the IBPT table and their report.

#include "products/TributacaoLote.h"

#include <QWidget>

class TDados;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTableWidget;
class QTabWidget;

class TFrmRepasseNCM : public QWidget {
    Q_OBJECT
public:
    explicit TFrmRepasseNCM(TDados &dados, QWidget *parent = nullptr);

    // "F5 | Pesquisar"
    void Pesquisar();
    // "F8 | Ajustar Opções" and "F9 | Ajustar": preview, confirmation, one transaction.
    int AjustarIcms();
    int AjustarPisCofins();
    void AutoNcmGrupo();
    void AtualizarPorSugestao();
    void SelecionarInvalidos();
    void GerarRelatorio();
    QVector<int> Selecionados() const;
    void SelecionarTodos(bool marcar);
    // The exit buttons and Esc: the screen closes.
    void Sair();

    QComboBox *cbGrupo = nullptr, *cbMarca = nullptr, *cbOrigem = nullptr;
    QLineEdit *edtDescricao = nullptr, *edtNcmFiltro = nullptr, *edtCfopFiltro = nullptr;
    QComboBox *cbEstoque = nullptr, *cbStatus = nullptr;
    QComboBox *cbTributacao = nullptr;
    QCheckBox *ckNcm = nullptr, *ckCst = nullptr, *ckCsosn = nullptr, *ckCfop = nullptr, *ckCste = nullptr, *ckCsts = nullptr, *ckTodos = nullptr;
    QLineEdit *edtNcm = nullptr, *edtCst = nullptr, *edtCsosn = nullptr, *edtCfop = nullptr, *edtCest = nullptr;
    QLineEdit *edtCste = nullptr, *edtCsts = nullptr, *edtPis = nullptr, *edtCofins = nullptr;
    QLabel *lblTotal = nullptr;
    QTabWidget *abas = nullptr;
    QTableWidget *grade = nullptr;
    QLineEdit *edtIbs_[3] = {nullptr, nullptr, nullptr}; // "IBS / CBS": code, name, CST description

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    bool aplicar(const produtos::TPreviaRepasse &p, const QString &titulo);
    void mostrar();
    void cfopSaiu();
    TDados &d_;
    produtos::TTributacaoLote lote_;
    QVector<produtos::TProdutoRepasse> lista_;
};
