#pragma once
// The ABC curve panel ("Curva ABC - Giro, Margem e Estoque"): the curve of a period, base and
// filters in the embedded browser, and what the page asks for: a recalculation ("filtro"), the
// product register or the stock ledger of one product ("produto"), the variants of a product sold
// in the period ("grade") and a printable purchase preview per supplier ("previa"). Closing its
// tab frees it with its curve.

#include "reports/dashboards/CurvaABC.h"
#include "reports/dashboards/ui/PainelWeb.h"

#include <functional>
#include <memory>

class TDados;
class TRelatorioHtml;

namespace paineis {

TConfigPainel ConfigCurvaABC();

class TfrmRelCurvaABC : public TfrmPainelWeb {
    Q_OBJECT
public:
    TfrmRelCurvaABC(TDados &Dados, QWidget *Parent = nullptr);
    ~TfrmRelCurvaABC() override;

    QString MontarDados() override;
    // Runs the action after the page's message event has returned; nothing once the form is gone.
    void DepoisDoCallback(const QString &aAcao, int aValor, const QString &aModo);
    void AbrirProduto(int aValor, const QString &aModo);
    void EnviarGrade(int aProduto);
    void MostrarPrevia(int aFornecedor);

    // A member as an integer (the default when absent or no integer); a member "yyyy-mm-dd" as a
    // date (invalid when shorter or no calendar date).
    static int LerInteiro(const QJsonObject &Mensagem, const QString &Membro, int Padrao);
    static QDate LerData(const QJsonObject &Mensagem, const QString &Membro);

    // The parameters of the next computation.
    TBaseABC FBase = TBaseABC::baFaturamento;
    int FEmpresa = 0, FGrupo = 0, FMarca = 0, FForn = 0, FAlvo = 30;
    bool FSoEstoque = false;
    std::unique_ptr<TCurvaABC> FCurva;

    // The program joins the product form and the stock ledger here.
    static std::function<void(TDados &, int, QWidget *)> OnAbrirCadastro;
    static std::function<void(TDados &, int, QWidget *)> OnAbrirRazao;
    // Opens the purchase preview (the HTML viewer; tests read it instead).
    static std::function<void(TRelatorioHtml &)> OnAbrirPrevia;
    // Tests: runs after each computation.
    static std::function<void(TCurvaABC &)> AposCalcular;

protected:
    bool TratarAcao(const QString &Acao, const QJsonObject &Mensagem) override;

private:
    void Filtro(const QJsonObject &Mensagem);
    int EmpresaValida(int Codigo) const;

    TDados &FDados;
};

} // namespace paineis
