#pragma once
// "NFS-e Emitidas", a tab of the back office: the service invoices of the active company issued
// in a period, counted by state, and the actions on the selected one (query at the environment,
// cancel, delete a record that never became a note, verification link, XML copy, DANFSE on
// screen, on the receipt printer or as a PDF, and the DANFSE by WhatsApp). The rules live in
// services/nfse (ListaNFSe, DanfseNFSe); the environment is reached through TOperacoesNFSe.

#include "core/access/DireitosTela.h"
#include "services/nfse/DanfseNFSe.h"
#include "services/nfse/ListaNFSe.h"

#include <QDateTime>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class TAbasBS;
class TBotaoBS;
class TCabecalhoBS;
class TCampoData;
class TDados;
class TDmNFSe;
class TGradeBS;
class TPainelBS;
namespace db {
class QueryModel;
}

// What the list asks of the NFS-e service object (tests put a stand-in in its place).
class TOperacoesNFSe {
public:
    virtual ~TOperacoesNFSe() = default;
    virtual bool Hidratar(int aCodigo, QString &oMsg) = 0;
    virtual QString GarantirChaveNacional(int aCodigo) = 0;
    virtual bool Cancelar(const QString &aNumero, const QString &aCodVerif, const QString &aSerieRps, int aRps, double aValor,
                          const QDateTime &aEmissao, const QString &aChave, const QString &aMotivo, QString &oMsg) = 0;
    virtual bool Excluir(int aCodigo, QString &oMsg) = 0;
    virtual bool GerarPDF(int aCodigo, QString &oArquivo, QString &oMsg) = 0;
    virtual QString RaizNFSe() = 0;
    virtual bool Homologacao() = 0;
};
// The operations over the program's TDmNFSe.
std::unique_ptr<TOperacoesNFSe> OperacoesDoServico(TDmNFSe &dm);

class TfrmConsNFSe : public QWidget {
    Q_OBJECT
public:
    TfrmConsNFSe(TDados &dados, std::unique_ptr<TOperacoesNFSe> operacoes, QWidget *parent = nullptr);
    ~TfrmConsNFSe() override;

    // How a link or file is opened, the HTML page shown, a page turned into a PDF and the message
    // handed over (the system's handler, the HTML viewer and the messaging bridge unless tests
    // replace them).
    static std::function<bool(const QUrl &)> OnAbrirUrl;
    static std::function<void(const QString &aArquivo, const QString &aTitulo, std::function<void()> aTermica80, const QString &aFone,
                              const QString &aNome)>
        OnExibirHtml;
    static std::function<bool(const QString &aHtml, const QString &aTitulo, QString &oPdf, QString &oMotivo)> OnGerarPdfHtml;
    static std::function<bool(const QString &aTitulo, const QString &aFone, const QString &aMensagem, const QString &aAnexo,
                              const QString &aOrigem, const QString &aNome, const QString &aEmpresa)>
        OnEnviarZap;

    // State, also for tests.
    TDireitosTela Direitos;
    nfse::TTotaisListaNFSe Totais;
    QLineEdit *edtBusca = nullptr;
    TCampoData *edtDataIni = nullptr, *edtDataFim = nullptr;
    TAbasBS *tabs = nullptr;
    TGradeBS *gridNFSe = nullptr;
    TPainelBS *Cartoes[5] = {};
    QLabel *lblResumo = nullptr, *lblTotAut = nullptr, *lblTotCanc = nullptr, *lblCapCanc = nullptr;
    QLabel *Numeros[5] = {};
    int Linhas() const;
    bool Localizar(int aCodigo);
    TBotaoBS *Botao(const QString &nome) const;

    static QString RotuloSituacao(const QString &aSituacao);
    static QString CorSituacao(const QString &aSituacao);

    // Actions (also by their keys).
    void CarregarLista();
    void btnFiltrarClick() { CarregarLista(); }
    void cxAtualizarClick();
    void cxConsultarClick();
    void cxCancelarClick();
    void cxExcluirClick();
    void cxLinkClick();
    void cxXmlClick();
    void cxPdfClick();
    void cxWhatsNfseClick();
    void cxFecharClick();
    void CartaoClick(int aSituacao);
    void ImprimirDanfse80mm();
    // Builds and saves the page of the current row; shows it when asked. The file, empty when none.
    QString DanfseHtml(bool aMostrar);

protected:
    bool eventFilter(QObject *o, QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void MontarTela();
    void AplicarDireitos();
    void AtualizarTotais();
    void Redispor();
    void OrdenarColunas();
    bool TeclaDeFuncao(int tecla);
    bool ComLinha() const;
    QVariant Campo(const QString &aCampo) const;
    QString Texto(const QString &aCampo) const;
    nfse::TFiltroListaNFSe Filtro() const;
    void SelecionarLinha(int linha);
    nfse::TNotaDanfse NotaDaLinha();
    nfse::TEmpresaDanfse EmpresaDanfse();

    TDados &d_;
    std::unique_ptr<TOperacoesNFSe> op_;
    db::QueryModel *qryNFSe = nullptr;
    TCabecalhoBS *FCabecalho = nullptr;
    TPainelBS *FCartao = nullptr, *FFiltros = nullptr, *FTotais = nullptr, *FRodape = nullptr;
    QWidget *FCaixaBusca = nullptr;
    QLabel *FLblPeriodo = nullptr, *FLblAte = nullptr, *FCapAut = nullptr;
    TBotaoBS *FBtFiltrar = nullptr;
    TBotaoBS *btConsultar = nullptr, *btCancelar = nullptr, *btExcluirNfse = nullptr, *btWhats = nullptr, *btDanfse = nullptr,
             *btLink = nullptr, *btXml = nullptr, *btAtualizar = nullptr, *btSair = nullptr;
    bool FMostrado = false;
};
