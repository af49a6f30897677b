#pragma once
// The catalogue's small registers (groups, units, active ingredients, brands): one window, a list
// page and an entry page, over the rules of catalogue/CadastrosCatalogo.h.

#include "catalogue/CadastrosCatalogo.h"
#include "catalogue/ui/ApoioListas.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QStandardItemModel;
class TBotaoBS;
class TGradeBS;
class TDados;

class TfrmCadastroCatalogo : public QDialog {
    Q_OBJECT
public:
    TfrmCadastroCatalogo(TDados &dados, cadastros_catalogo::TTipoCadastro tipo, QWidget *parent = nullptr);

    // The list's search column (0 code, 1 description), as a title click chooses it.
    void EscolherColuna(int coluna);
    void Listar();
    void Novo();
    void Alterar();
    void Gravar();
    void Cancelar();
    void Imprimir();

    QLineEdit *Busca() const { return FBusca; }
    QLineEdit *Codigo() const { return FCodigo; }
    QLineEdit *Nome() const { return FNome; }
    TGradeBS *Grade() const { return FGrade; }
    bool NaEntrada() const;
    cadastros_catalogo::TCadastroCatalogo &Regras() { return FRegras; }

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    void mostrarLista();
    void paraCampos();
    TDados &FDados;
    cadastros_catalogo::TCadastroCatalogo FRegras;
    listas_ui::TDireitos FDireitos;
    int FColuna = 0;
    bool FDesc = false;
    QStackedWidget *FPaginas;
    TGradeBS *FGrade;
    QStandardItemModel *FModelo;
    QLineEdit *FBusca, *FCodigo, *FNome;
    QCheckBox *FAtivo = nullptr;
    class QValidator *FDigitos;
    QLabel *FLocalizar;
    TBotaoBS *FBtNovo, *FBtAlterar, *FBtImprimir, *FBtSair;
};
