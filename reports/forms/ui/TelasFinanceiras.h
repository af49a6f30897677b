#pragma once
// The financial and fiscal report forms' screens, on the frame of TelasParametros.h, and the
// cash summary parameters that open the checkout's summary of a past shift.

#include "reports/forms/RelatoriosFinanceiros.h"
#include "reports/forms/ui/TelasParametros.h"

namespace relatorios {

class TfrmParContas : public TfrmParRelatorio {
    Q_OBJECT
public:
    TfrmParContas(TDados &dados, TLadoConta lado, QWidget *pai = nullptr);
    relatorio::TRelatorio Montar() override;
    TParContas Parametros() const;
    TPickBox *cbEmpresa, *cbPessoa;
    QComboBox *cbSituacao, *cbPeriodo;
    TLadoConta lado_;
};
class TfrmParReceber : public TfrmParContas {
    Q_OBJECT
public:
    explicit TfrmParReceber(TDados &dados, QWidget *pai = nullptr) : TfrmParContas(dados, TLadoConta::Receber, pai) {}
};
class TfrmParPagar : public TfrmParContas {
    Q_OBJECT
public:
    explicit TfrmParPagar(TDados &dados, QWidget *pai = nullptr) : TfrmParContas(dados, TLadoConta::Pagar, pai) {}
};

class TfrmParFinanceiro : public TfrmParRelatorio {
    Q_OBJECT
public:
    explicit TfrmParFinanceiro(TDados &dados, QWidget *pai = nullptr);
    relatorio::TRelatorio Montar() override;
    TPickBox *cbEmpresa;
    QDateEdit *MaskData;
};

class TfrmParBalanco : public TfrmParRelatorio {
    Q_OBJECT
public:
    explicit TfrmParBalanco(TDados &dados, QWidget *pai = nullptr);
    relatorio::TRelatorio Montar() override;
    TPickBox *cbEmpresa;
};

class TfrmParFinanceiroCartao : public TfrmParRelatorio {
    Q_OBJECT
public:
    explicit TfrmParFinanceiroCartao(TDados &dados, QWidget *pai = nullptr);
    relatorio::TRelatorio Montar() override;
    TPickBox *cbEmpresa;
    QComboBox *cbLocal;
};

class TfrmParPlanoConta : public TfrmParRelatorio {
    Q_OBJECT
public:
    explicit TfrmParPlanoConta(TDados &dados, QWidget *pai = nullptr);
    relatorio::TRelatorio Montar() override;
    TPickBox *cbEmpresa, *cbPlano;
    QComboBox *cbTipo;
};

class TfrmParCSOSNCST : public TfrmParRelatorio {
    Q_OBJECT
public:
    explicit TfrmParCSOSNCST(TDados &dados, QWidget *pai = nullptr);
    relatorio::TRelatorio Montar() override;
};

// The product picks by code, reference and description of the fiscal stock and the
// single-stage report (the exits copy the key into the others).
class TfrmParProdutoFiscal : public TfrmParRelatorio {
    Q_OBJECT
public:
    TfrmParProdutoFiscal(TDados &dados, const QString &nome, const QString &titulo, const QString &subtitulo, QWidget *pai);
    void cbCodigoExit();
    void cbRefExit();
    TPickBox *cbCodigo, *cbRef, *cbProduto;
    QComboBox *cbTipo;
};

class TfrmParEstoqueFI : public TfrmParProdutoFiscal {
    Q_OBJECT
public:
    explicit TfrmParEstoqueFI(TDados &dados, QWidget *pai = nullptr);
    relatorio::TRelatorio Montar() override;
    QComboBox *cbOpcao;
};

class TfrmParCSOSN_CFOP : public TfrmParRelatorio {
    Q_OBJECT
public:
    explicit TfrmParCSOSN_CFOP(TDados &dados, QWidget *pai = nullptr);
    relatorio::TRelatorio Montar() override;
};

class TfrmParProdutoMono : public TfrmParProdutoFiscal {
    Q_OBJECT
public:
    explicit TfrmParProdutoMono(TDados &dados, QWidget *pai = nullptr);
    relatorio::TRelatorio Montar() override;
};

// "Parâmetros - Resumo Caixa": a day, a user and one of the user's shifts of that day; F4 opens
// the checkout's summary of that shift, read-only and without its print button.
class TfrmParResumoCaixa : public TfrmParRelatorio {
    Q_OBJECT
public:
    explicit TfrmParResumoCaixa(TDados &dados, QWidget *pai = nullptr);
    relatorio::TRelatorio Montar() override { return {}; }
    void btnImpClick() override { Abrir(); }
    // Reloads the shifts of the picked user on the picked day.
    void CbUsuarioExit();
    // Checks the picks and opens the summary.
    void Abrir();
    // Opens the summary form (the program's: TfrmResumoCaixa; tests take it).
    static std::function<void(TDados &, int lote, int usuario, const QString &login, QWidget *pai)> OnAbrirResumo;
    QComboBox *CbUsuario, *cbCaixa;

protected:
    void keyPressEvent(QKeyEvent *e) override;
};

} // namespace relatorios
