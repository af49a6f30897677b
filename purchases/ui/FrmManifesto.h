#pragma once
// "Notas recebidas da SEFAZ" (TFrmManifesto, a tab of the back office): the notes issued to the
// company's CNPJ, the sweep (F3), the fetch by key (F2, with TfrmChaveAcesso), the recipient's
// events (F4 Confirmação, F5 Desconhecimento) and the goods entry of a note (F6). The rules are
// in purchases/Manifesto.h; every message goes through the dialog service.

#include "core/access/DireitosTela.h"
#include "purchases/Manifesto.h"

#include <QDialog>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTimer;
class TCartoesStatus;
class TDados;
class TDMEstoque;
namespace db { class QueryModel; }

class TfrmChaveAcesso : public QDialog {
    Q_OBJECT
public:
    explicit TfrmChaveAcesso(QWidget *parent = nullptr);
    QLineEdit *edtChave;
    QLabel *lblContador;
    QPushButton *btnConsultar;
    // Shows the dialog; true with the 44 digits when confirmed.
    static bool Pedir(QString &chave);
    // Tests answer in place of the window.
    static std::function<bool(QString &)> OnPedir;

protected:
    void showEvent(QShowEvent *e) override;

private:
    void mudou(const QString &texto);
    bool reescrevendo_ = false;
};

class TFrmManifesto : public QWidget {
    Q_OBJECT
public:
    TFrmManifesto(TDados &dados, TDMEstoque &estoque, QWidget *parent = nullptr);
    ~TFrmManifesto() override;

    // The one instance the back office opened, if any.
    static TFrmManifesto *Instancia();

    TCartoesStatus *Cartoes;
    QLabel *lblPeriodo, *lblRodape, *lblTotal, *lblChave;
    QLineEdit *edtBusca;
    QDateEdit *cpDataInicial, *cpDataFinal;
    QTableView *grade;
    QPushButton *btnChave, *btnLote, *btnAceitar, *btnRecusar, *btnGerar, *btnFechar;

    void LocalizarPorChave(const QString &chave);
    void Filtrar();
    // The cards and the footer, at once. Filtrar has them counted on a thread of their own a
    // moment after the list's rows are shown.
    void Contar();
    void btnFiltrarClick();
    void OrdenarPor(int coluna);
    void SelecionarCard(int card);
    void AtualizarBotoes();
    void Buscar();
    void PorChave();
    void Aceitar();
    void Recusar();
    void Gerar();
    int CodigoAtual() const;
    QString ChaveAtual() const;
    QString SituacaoAtual() const;
    int Linhas() const;
    manifesto::TManifesto &Regras();

    // The service of the national environment (tests hand the fake's).
    static std::function<std::unique_ptr<manifesto::TServicoNacional>(TDados &)> OnCriarServico;
    // The goods entry of a note's XML (tests replace it).
    static std::function<void(TDados &, TDMEstoque &, const QByteArray &xml, QWidget *dono)> OnGerarEntrada;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    manifesto::TFiltro filtro() const;
    void manifestar(bool confirmar);
    void contar(const manifesto::TFiltro &f);
    void contarAoFundo();
    void mostrarContagem(const std::vector<qint64> &n, const std::vector<double> &soma, bool porData);
    struct TContadoresFundo;
    std::unique_ptr<TContadoresFundo> fundo_;
    TDados &d_;
    TDMEstoque &estoque_;
    std::unique_ptr<manifesto::TServicoNacional> servico_;
    std::unique_ptr<manifesto::TManifesto> regras_;
    db::QueryModel *modelo_;
    QTimer *tmrContadores_;
    int idx = -1;
    QString vOrdem = QStringLiteral(" DESC");
    int FSituacao = 0;
    bool mostrado_ = false;
    bool podeEditar_ = true;
};
