#pragma once
// "Emissão de CTe": the road CT-e editor, and " CTe - Importar", the NF-e import it opens. The rules
// are fiscal/transport/cte/EditorCTe.h's; these screens show the row and collect what is typed.

#include "fiscal/transport/cte/EditorCTe.h"

#include <QDialog>
#include <QHash>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QTabWidget;
class TDados;

class TfrmCadCTe : public QDialog {
public:
    // codigo -1: a new CT-e (inserted, not yet written).
    TfrmCadCTe(TDados &dados, cte::TdmCTe &dm, int codigo, QWidget *pai = nullptr);
    ~TfrmCadCTe() override;
    cte::TEditorCTe &Editor() { return *ed_; }

    void AjustarTela();
    void CalcularICMS();
    bool Gravar();
    void Transmitir();
    void Imprimir();
    void Importar();
    void Destinatarios();
    void Transportadoras();
    void Veiculos();
    void Remetentes();
    void NovoItem();
    void ExcluirItem();

    // Widgets by column of CTE_MASTER (tests fill them as a user would).
    QWidget *Campo(const QString &coluna) const { return campos_.value(coluna); }
    QPushButton *bGravar = nullptr, *bTransmitir = nullptr, *bImprimir = nullptr, *bImportar = nullptr, *bDestinat = nullptr,
                *bTransp = nullptr, *bVeiculos = nullptr, *bRemet = nullptr, *bSair = nullptr;
    QTableWidget *Itens = nullptr;

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    void montar();
    void carregarListas();
    void carregarTela();
    void lerTela();
    void carregarItens();
    void carregarSeguros();
    void carregarReboques();
    void itemEditado(int linha, int coluna);
    void seguroEditado(int linha, int coluna);
    QComboBox *lista(const QString &coluna);
    QLineEdit *texto(const QString &coluna, bool leitura = false);
    void falha(const std::exception &e);

    TDados &d_;
    cte::TdmCTe &dm_;
    std::unique_ptr<cte::TEditorCTe> ed_;
    QHash<QString, QWidget *> campos_;
    QLabel *descCfop_ = nullptr, *situacao_ = nullptr;
    QTableWidget *seguros_ = nullptr, *reboques_ = nullptr;
    QTabWidget *abas_ = nullptr, *totais_ = nullptr;
    QWidget *cabecalho_ = nullptr;
    bool carregando_ = false;
};

class TfrmImportarCTe : public QDialog {
public:
    TfrmImportarCTe(TDados &dados, cte::TEditorCTe &editor, QWidget *pai = nullptr);
    void ImportarNota();
    void ImportarXml();
    void AjustarModo();
    void Importar();   // F2: the XML or the system's note, then closes

    QComboBox *empresa = nullptr;
    QLineEdit *numero = nullptr, *caminho = nullptr;
    QCheckBox *lerXml = nullptr;

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    TDados &d_;
    cte::TEditorCTe &ed_;
    QLabel *rotulo_ = nullptr;
    QPushButton *procurar_ = nullptr;
};
