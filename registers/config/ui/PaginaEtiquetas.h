#pragma once
// The "Etiquetas" tab of the settings: the label-printer layouts (ETIQUETAS) and their fields
// (ETIQUETA_CAMPOS) through the data module's qryEtiqueta / qryEtq_Campos, a rough preview of
// the labels and a test sheet printed on the layout's printer.

#include "catalogue/ModeloEtiqueta.h"

#include <QWidget>

class QComboBox;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class TDados;

class TPaginaEtiquetas : public QWidget {
    Q_OBJECT
public:
    explicit TPaginaEtiquetas(TDados &dados, QWidget *parent = nullptr);

    // Opening: the list shown, the layouts reopened.
    void Abrir();
    // The settings' save: a layout left in edit is posted and the list shown again.
    void GravarSeEditando();

    void Novo();
    void Alterar();
    void Gravar();
    void Visualizar();
    void Imprimir();
    void AdicionarCampo();
    void ExcluirCampo();

    // The port list: serial and USB devices found, the usual device names, CUPS queues.
    static QStringList PortasDisponiveis();

    QStackedWidget *paginas = nullptr;
    QTableWidget *tbLista = nullptr, *tbCampos = nullptr;
    QLineEdit *edtDescricao = nullptr, *edtLargura = nullptr, *edtAltura = nullptr, *edtEsquerda = nullptr, *edtTopo = nullptr,
              *edtColunas = nullptr, *edtBarraAltura = nullptr, *edtBarraLargura = nullptr, *edtBarraFina = nullptr;
    QComboBox *cbPorta = nullptr, *cbModelo = nullptr, *cbDpi = nullptr, *cbBackFeed = nullptr;
    QPushButton *btnNovo = nullptr, *btnAlterar = nullptr, *btnGravar = nullptr, *btnVisualizar = nullptr, *btnImprimir = nullptr;
    QWidget *previa = nullptr;

    // Sample labels the last preview showed (-1 before any preview).
    int EtiquetasMostradas() const { return mostradas_; }
    const etiquetas::TModeloEtiqueta &ModeloDaPrevia() const { return modelo_; }

private:
    void carregarLista();
    void mostrarRegistro();
    void descarregar();
    void postar();
    void carregarCampos();
    void gravarCampo(int linha);

    TDados &d_;
    etiquetas::TModeloEtiqueta modelo_;
    int mostradas_ = -1;
    bool carregandoCampos_ = false;
};
