#pragma once
// "Layouts de Etiqueta": the packaging label's layouts of the working folder, the chosen one
// previewed with the packaging's values; print (through the report preview), new layout (a copy
// of the default under a plain file name), delete.

#include <QDialog>
#include <QVariantHash>

class TDados;
class QLabel;
class QListWidget;

class TfrmEtiquetaEmbalagem : public QDialog {
    Q_OBJECT
public:
    TfrmEtiquetaEmbalagem(const QString &pasta, const QVariantHash &dados, QWidget *parent = nullptr);

    void Imprimir();
    void NovoLayout();
    void Excluir();
    void Editar();
    QListWidget *Lista() const { return lista_; }

private:
    void recarregar(const QString &selecionar = {});
    void previa();
    QString selecionado() const;
    QString pasta_;
    QVariantHash dados_;
    QListWidget *lista_;
    QLabel *previa_;
};

// F8 of the packaging window: the packaging's label by the chosen layout.
void ImprimirEtiquetaEmbalagem(TDados &dados, int codigoEmbalagem, QWidget *pai);
