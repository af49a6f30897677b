/*
 * Holds one entry form and two searchable lists, Qt widgets that work on a TDados passed in by
 * whoever opens them. The lists plug into TfrmDefaultConsulta by overriding its hooks, and the
 * remittance list also overrides AbrirCadastro, which receives the operation and a key. The form
 * keeps its edit in an object of its own.
 */
#pragma once
// The remittance list ("Remessa Manutenção") with its entry form ("REMESSA"), and the return
// list ("Retorno Manutenção"): screens over TCbrREMESSA and TCbrRETORNO, shown as tabs.
#include "core/access/DireitosTela.h"
#include "finance/boleto/Remessa.h"
#include "finance/boleto/ui/FormsBoleto.h"

class QTabBar;

namespace financeiro::boleto {

class TfrmREMESSAcadastro : public TfrmDefaultClean {
    Q_OBJECT
public:
    TfrmREMESSAcadastro(TDados &dados, int idRemessa, QWidget *parent = nullptr);
    ~TfrmREMESSAcadastro() override;
    QTableWidget *grdTitulos;
    QPushButton *btnLimpar, *btnExcluir, *btnIncluir;
    bool FGravouRemessa = false;
    int Id() const;
    void IncluirTitulos();
    void Excluir();
    void Limpar();
    void Confirmar() override;
    void Cancelar() override;

protected:
    void closeEvent(QCloseEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    void listar();
    // Bound at construction and not owned, so the TDados must outlive the form; the two lists hold
    // theirs the same way.
    TDados &d_;
    // Owned by the form alone: the edit object is destroyed with the form at the latest.
    std::unique_ptr<TCbrREMESSA::Edicao> e_;
};

class TfrmREMESSAmanutencao : public TfrmDefaultConsulta {
    Q_OBJECT
public:
    TfrmREMESSAmanutencao(TDados &dados, QWidget *parent = nullptr);
    QPushButton *btnRemessa, *btnProcessada, *btnImprimir, *btnFechar;
    void PrepararTela() override;
    void Pesquisar() override;
    void GerarRemessa();
    void MarcarProcessada();
    void Imprimir();

protected:
    bool AbrirCadastro(TOperacao op, const QVariant &chave) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    void ajustar();
    QString celula(const QString &coluna) const;
    TDados &d_;
    TDireitosTela direitos_;
};

class TfrmRETORNOmanutencao : public TfrmDefaultConsulta {
    Q_OBJECT
public:
    TfrmRETORNOmanutencao(TDados &dados, QWidget *parent = nullptr);
    QTabBar *abasFiltro;
    QTabWidget *paginas;
    QTableWidget *grdTitulos;
    QPushButton *btnImprimir, *btnFechar;
    void PrepararTela() override;
    void Pesquisar() override;
    // Default arguments follow the static type of the call, so through a base class pointer the
    // base's own default applies, not this one.
    QString GetCondicaoSQL(const QString &texto = QString()) const override;
    void Importar();
    void Processar();
    void Arquivar();
    void Imprimir();

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    void ajustar();
    void listarTitulos();
    TDados &d_;
    TDireitosTela direitos_;
};

} // namespace financeiro::boleto
