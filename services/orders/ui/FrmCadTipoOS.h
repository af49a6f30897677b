#pragma once
// "Tipos de OS": the register of service-order types. The type list at the left, the type's own
// columns in the upper panel and its four lists (custom fields, statuses, transitions, checklist
// templates with their items) in tabs, edited in their grids. Its rules are
// services/orders/OSTiposEditor.

#include "services/orders/OSController.h"
#include "services/orders/OSTiposEditor.h"

#include <QDialog>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTabWidget;
class TDados;
class TGradeBS;
class TModeloLinhasOS;

class TfrmCadTipoOS : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCadTipoOS(TDados &dados, QWidget *pai = nullptr);
    ~TfrmCadTipoOS() override;

    // The footer's operations (also by their keys).
    void NovoTipo();
    void GravarTudo(bool aMensagem = true);
    void Atualizar();
    void ExcluirTipo();
    void DefinirPadrao();
    // Rows added in a list (the grid's own insert).
    void NovaLinha(os::TListaTipoOS aLista);
    void ExcluirLinha(os::TListaTipoOS aLista);

    int TipoAtual() const;
    int TemplateAtual() const;
    bool Pendente() const;
    bool PadraoVisivel() const;
    TModeloLinhasOS *Modelo(os::TListaTipoOS aLista) const;
    TGradeBS *Grade(os::TListaTipoOS aLista) const;
    QLineEdit *edtDescricao = nullptr;
    QComboBox *cbCIndOp = nullptr;
    QTabWidget *Abas = nullptr;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void reject() override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    struct TLista;
    TLista &lista(os::TListaTipoOS l) const;
    void montar();
    void abrirTipos(int aManter);
    void tipoMudou();
    void abrirListas();
    void abrirLista(os::TListaTipoOS l);
    void mostrarTipo();
    void tipoEditado();
    bool gravarTipo();
    bool gravarLinha(os::TListaTipoOS l, int linha);
    void depoisDeGravar(os::TListaTipoOS l);
    bool podeFechar();

    TDados &d_;
    os::TOSController::TUsarDados usar_;
    std::unique_ptr<TLista> listas_[6];
    QVariantHash FTipo;
    bool FTipoSujo = false;
    bool FEraInsertTipo = false;
    bool FMostrando = false;
    bool FFechar = false;
    QLabel *lblPadrao = nullptr;
    QButtonGroup *grpNatureza = nullptr;
    QCheckBox *chkAtivo = nullptr, *chkEstoque = nullptr, *chkNFe = nullptr, *chkNFSe = nullptr, *chkOrcamento = nullptr;
    QLineEdit *edtRotProblema = nullptr, *edtRotLaudo = nullptr, *edtRotObjeto = nullptr;
    QSpinBox *spnValidade = nullptr;
};
