/*
 * Parameter forms for the financial, fiscal and cash reports. Each constructor adds its pickers,
 * choices and dates to the base form, and Montar later reads those widgets, packs them into a
 * parameter struct and returns the template filled by the matching Imprimir function. Choices
 * travel as list positions or as a comparison with position 1, so the order of the entries is part
 * of the contract with the report code. Two fiscal forms share a base that keeps three product
 * pickers on one key. The cash summary form works differently: it picks a user and then one of
 * that user's cash batches, and opens a dialog through a replaceable static function.
 */
#include "reports/forms/ui/TelasFinanceiras.h"

#include "base/dialogo/Dialogo.h"
#include "checkout/ui/FrmResumoCaixa.h"
#include "core/data/Dados.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLineEdit>

namespace relatorios {

// --- Receivables and payables ---

TfrmParContas::TfrmParContas(TDados &dados, TLadoConta lado, QWidget *pai)
    : TfrmParRelatorio(dados, lado == TLadoConta::Receber ? QStringLiteral("TfrmParReceber") : QStringLiteral("TfrmParPagar"),
                       lado == TLadoConta::Receber ? QStringLiteral("Parâmetros - Contas à Receber") : QStringLiteral("Parâmetros - Contas à Pagar"),
                       lado == TLadoConta::Receber ? QStringLiteral("Títulos a receber por empresa, cliente, situação e período.")
                                                   : QStringLiteral("Títulos a pagar por empresa, fornecedor, situação e período."),
                       pai),
      lado_(lado)
{
    // One class serves both sides; lado decides the person picker and the labels here, and lado_
    // keeps it for Parametros.
    const bool receber = lado == TLadoConta::Receber;
    cbEmpresa = NovoPick(QStringLiteral("Empresa"), PickEmpresas());
    // Suppliers come from PESSOA narrowed by FORN = 'S'. The chart of accounts picker further down
    // uses the same four-part description with an empty last part, so it has no such condition.
    cbPessoa = receber ? NovoPick(QStringLiteral("Cliente"), PickClientes())
                       : NovoPick(QStringLiteral("Fornecedor"),
                                  {QStringLiteral("PESSOA"), QStringLiteral("RAZAO"), QStringLiteral("<todos os fornecedores>"), QStringLiteral("FORN = 'S'")});
    // Both lists must keep the same length and order, because only the position reaches the
    // report: 0 is all, 1 open, 2 settled and 3 overdue, whichever side is shown.
    cbSituacao = NovaEscolha(QStringLiteral("Situação"), receber ? QStringList{QStringLiteral("<Todos>"), QStringLiteral("À Receber"),
                                                                                QStringLiteral("Recebidas"), QStringLiteral("Atrasadas")}
                                                                  : QStringList{QStringLiteral("<Todos>"), QStringLiteral("À Pagar"),
                                                                                QStringLiteral("Pagas"), QStringLiteral("Atrasadas")});
    // Position 3 is the settlement date on both sides and only its label changes, so the report
    // gets the same number for Recebimento and Pagamento.
    cbPeriodo = NovaEscolha(QStringLiteral("Período por"), {QStringLiteral("<Todos>"), QStringLiteral("Emissão"), QStringLiteral("Vencimento"),
                                                        receber ? QStringLiteral("Recebimento") : QStringLiteral("Pagamento")});
    // The forms that pass true read MaskInicio and MaskFim directly when they build the report;
    // those that call it without an argument hand over Periodo() instead.
    NovoPeriodo(true);
}

TParContas TfrmParContas::Parametros() const
{
    // The struct is filled by position. Situation and period kind are both plain integers, and the
    // two dates share a type, so swapping either pair would still compile and give a wrong report.
    return {lado_, cbEmpresa->Escolhido(), cbPessoa->Escolhido(), cbSituacao->currentIndex(), cbPeriodo->currentIndex(), MaskInicio->date(),
            MaskFim->date()};
}

relatorio::TRelatorio TfrmParContas::Montar() { return ImprimirContas(Contexto(), Parametros()); }

// --- Summary per account ---

TfrmParFinanceiro::TfrmParFinanceiro(TDados &dados, QWidget *pai)
    : TfrmParRelatorio(dados, QStringLiteral("TfrmParFinanceiro"), QStringLiteral("Parâmetros - Resumo Financeiro"),
                       QStringLiteral("Saldo das contas, a receber e a pagar até uma data."), pai)
{
    cbEmpresa = NovoPick(QStringLiteral("Empresa"), PickEmpresas());
    // This report takes a single cut-off date, not a period, so the field is built here instead of
    // through NovoPeriodo.
    MaskData = new QDateEdit(QDate::currentDate(), this);
    MaskData->setCalendarPopup(true);
    MaskData->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    form_->addRow(QStringLiteral("Data"), MaskData);
}

relatorio::TRelatorio TfrmParFinanceiro::Montar() { return ImprimirFinanceiro(Contexto(), {cbEmpresa->Escolhido(), MaskData->date()}); }

// --- Balance ---

TfrmParBalanco::TfrmParBalanco(TDados &dados, QWidget *pai)
    : TfrmParRelatorio(dados, QStringLiteral("TfrmParBalanco"), QStringLiteral("Parâmetros - Balanço Financeiro"),
                       QStringLiteral("Caixa e bancos, contas a receber e a pagar do período."), pai)
{
    cbEmpresa = NovoPick(QStringLiteral("Empresa"), PickEmpresas());
    NovoPeriodo(true);
    const QDate hoje = QDate::currentDate();
    // Moves the end to the last day of the current month; opened on 10 February 2024 it shows 29
    // February. It has to follow NovoPeriodo, which provides MaskFim.
    MaskFim->setDate(QDate(hoje.year(), hoje.month(), hoje.daysInMonth()));
}

relatorio::TRelatorio TfrmParBalanco::Montar() { return ImprimirBalanco(Contexto(), {cbEmpresa->Escolhido(), MaskInicio->date(), MaskFim->date()}); }

// --- Card receipts ---

TfrmParFinanceiroCartao::TfrmParFinanceiroCartao(TDados &dados, QWidget *pai)
    : TfrmParRelatorio(dados, QStringLiteral("TfrmParFinanceiroCartao"), QStringLiteral("Parâmetros - Financeiro Cartão"),
                       QStringLiteral("Recebimentos em cartão no caixa ou nas contas a receber."), pai)
{
    cbEmpresa = NovoPick(QStringLiteral("Empresa"), PickEmpresas());
    cbLocal = NovaEscolha(QStringLiteral("Local"), {QStringLiteral("CAIXA"), QStringLiteral("CONTAS À RECEBER")});
    NovoPeriodo();
}

relatorio::TRelatorio TfrmParFinanceiroCartao::Montar()
{
    // The flag is true for position 1, CONTAS À RECEBER, and false for CAIXA; reordering the list
    // would reverse the source of the receipts.
    return ImprimirCartao(Contexto(), {cbEmpresa->Escolhido(), cbLocal->currentIndex() == 1, Periodo()});
}

// --- Chart of accounts ---

TfrmParPlanoConta::TfrmParPlanoConta(TDados &dados, QWidget *pai)
    : TfrmParRelatorio(dados, QStringLiteral("TfrmParPlanoConta"), QStringLiteral("Parâmetros - Financeiro Plano Conta"),
                       QStringLiteral("Entradas e saídas do caixa por plano de contas."), pai)
{
    cbEmpresa = NovoPick(QStringLiteral("Empresa"), PickEmpresas());
    cbPlano = NovoPick(QStringLiteral("Plano de Contas"),
                       {QStringLiteral("PLANO"), QStringLiteral("DESCRICAO"), QStringLiteral("<Todos os planos de contas >"), {}});
    cbTipo = NovaEscolha(QStringLiteral("Tipo"), {QStringLiteral("RESUMIDO"), QStringLiteral("DETALHADO")});
    NovoPeriodo();
}

relatorio::TRelatorio TfrmParPlanoConta::Montar()
{
    // Position 1, DETALHADO, becomes true; RESUMIDO becomes false.
    return ImprimirPlano(Contexto(), {cbEmpresa->Escolhido(), cbPlano->Escolhido(), cbTipo->currentIndex() == 1, Periodo()});
}

// --- CST/CSOSN ---

TfrmParCSOSNCST::TfrmParCSOSNCST(TDados &dados, QWidget *pai)
    : TfrmParRelatorio(dados, QStringLiteral("TfrmParCSOSNCST"), QStringLiteral("Parâmetros - Inventário CSOSN/CST"),
                       QStringLiteral("Valor das entradas e saídas fiscais por CST e CSOSN."), pai)
{
    NovoPeriodo(true);
    const QDate hoje = QDate::currentDate();
    // The same month-end default as in the balance form, so the proposed period covers the whole
    // current month.
    MaskFim->setDate(QDate(hoje.year(), hoje.month(), hoje.daysInMonth()));
}

relatorio::TRelatorio TfrmParCSOSNCST::Montar() { return ImprimirCsosnCst(Contexto(), MaskInicio->date(), MaskFim->date()); }

// --- Product picks of the fiscal forms ---

TfrmParProdutoFiscal::TfrmParProdutoFiscal(TDados &dados, const QString &nome, const QString &titulo, const QString &subtitulo, QWidget *pai)
    : TfrmParRelatorio(dados, nome, titulo, subtitulo, pai)
{
    // Sets the three combos, which the connections below depend on, so it must come first.
    NovosPicksProduto(QStringLiteral("  <Todos>"), cbCodigo, cbRef, cbProduto);
    cbTipo = NovaEscolha(QStringLiteral("Tipo"), {QStringLiteral("Resumido"), QStringLiteral("Detalhado")});
    // The code can be typed as well as picked, so both routes lead to cbCodigoExit.
    // editingFinished fires on Enter or when the field loses focus; activated fires only on a
    // choice by the user, so one picker updating another does not come back through these
    // activated connections.
    connect(cbCodigo->lineEdit(), &QLineEdit::editingFinished, this, &TfrmParProdutoFiscal::cbCodigoExit);
    connect(cbCodigo, &QComboBox::activated, this, &TfrmParProdutoFiscal::cbCodigoExit);
    connect(cbRef, &QComboBox::activated, this, &TfrmParProdutoFiscal::cbRefExit);
    connect(cbProduto, &QComboBox::activated, this, [this] {
        cbCodigo->PorChave(cbProduto->Chave());
        cbRef->PorChave(cbProduto->Chave());
    });
}

void TfrmParProdutoFiscal::cbCodigoExit()
{
    bool ok = false;
    const int c = cbCodigo->currentText().trimmed().toInt(&ok);
    cbCodigo->PorChave(ok ? c : 0);
    // The others copy the key cbCodigo ended up with, not the number typed, so all three agree
    // even if the code was not found.
    cbProduto->PorChave(cbCodigo->Chave());
    cbRef->PorChave(cbCodigo->Chave());
}

void TfrmParProdutoFiscal::cbRefExit()
{
    // Passes the key through cbCodigo first and then reads it back, so the product follows the
    // same key as the code field.
    cbCodigo->PorChave(cbRef->Chave());
    cbProduto->PorChave(cbCodigo->Chave());
}

// --- Fiscal stock ---

TfrmParEstoqueFI::TfrmParEstoqueFI(TDados &dados, QWidget *pai)
    : TfrmParProdutoFiscal(dados, QStringLiteral("TfrmParEstoqueFI"), QStringLiteral("Parâmetros - Estoque Fiscal"),
                           QStringLiteral("Saldo fiscal de cada produto: compras, ajustes, NFC-e e NF-e da empresa."), pai)
{
    cbOpcao = NovaEscolha(QStringLiteral("Opção"), {QStringLiteral("Todos"), QStringLiteral("Negativo"), QStringLiteral("Zerado"), QStringLiteral("Positivo")});
}

relatorio::TRelatorio TfrmParEstoqueFI::Montar()
{
    // The report is built from cbProduto, which follows a typed code only once editing finishes.
    // If printing starts with the cursor still in the code field, the product would still be the
    // previous one, so the exit step is run by hand.
    if (cbCodigo->hasFocus())
        cbCodigoExit();
    // The last value is the position in Opção: 0 all, 1 negative, 2 zero, 3 positive.
    return ImprimirEstoqueFiscal(Contexto(), {cbProduto->Chave(), cbTipo->currentIndex() == 1, cbOpcao->currentIndex()});
}

// --- CFOP ---

TfrmParCSOSN_CFOP::TfrmParCSOSN_CFOP(TDados &dados, QWidget *pai)
    : TfrmParRelatorio(dados, QStringLiteral("TfrmParCSOSN_CFOP"), QStringLiteral("Parâmetros CFOP"),
                       QStringLiteral("Vendas em NFC-e e NF-e por CFOP, CSOSN e CST."), pai)
{
    NovoPeriodo();
    // Connected after NovoPeriodo, since MaskInicio must exist by then.
    connect(MaskInicio, &QDateEdit::editingFinished, this, &TfrmParCSOSN_CFOP::MaskInicioExit);
}

relatorio::TRelatorio TfrmParCSOSN_CFOP::Montar() { return ImprimirCfop(Contexto(), Periodo()); }

// --- Single-stage taxation ---

TfrmParProdutoMono::TfrmParProdutoMono(TDados &dados, QWidget *pai)
    : TfrmParProdutoFiscal(dados, QStringLiteral("TfrmParProdutoMono"), QStringLiteral("Parâmetros Produto Monofásico"),
                           QStringLiteral("Vendas de produtos com tributação monofásica."), pai)
{
    NovoPeriodo();
    connect(MaskInicio, &QDateEdit::editingFinished, this, &TfrmParProdutoMono::MaskInicioExit);
}

relatorio::TRelatorio TfrmParProdutoMono::Montar()
{
    // Takes in a code still being typed before the product key is read, as in the fiscal stock
    // form.
    if (cbCodigo->hasFocus())
        cbCodigoExit();
    return ImprimirMonofasico(Contexto(), {cbProduto->Chave(), cbTipo->currentIndex() == 1, Periodo()});
}

// --- Cash summary parameters ---

std::function<void(TDados &, int, int, const QString &, QWidget *)> TfrmParResumoCaixa::OnAbrirResumo =
    [](TDados &dados, int lote, int usuario, const QString &login, QWidget *pai) {
        // The batch comes before the user and both are integers, so a replacement for this
        // function must keep that order.
        TfrmResumoCaixa form(dados, lote, usuario, 2, true, pai);
        const QString titulo = QStringLiteral("Fechamento de Caixa - Usuário: ") + login;
        form.setWindowTitle(titulo);
        form.Resumo().NomeUsuario = titulo;
        form.Preparar();
        // The button pointer may be null, hence the test before hiding it.
        if (form.btnImprimir)
            form.btnImprimir->hide();
        // Blocks until the dialog is closed; the form lives on the stack and is destroyed when the
        // function returns.
        form.exec();
    };

TfrmParResumoCaixa::TfrmParResumoCaixa(TDados &dados, QWidget *pai)
    : TfrmParRelatorio(dados, QStringLiteral("TfrmParResumoCaixa"), QStringLiteral("Parâmetros - Resumo Caixa"),
                       QStringLiteral("O resumo de um caixa de um usuário num dia."), pai)
{
    MaskInicio = new QDateEdit(QDate::currentDate(), this);
    MaskInicio->setCalendarPopup(true);
    MaskInicio->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    form_->addRow(QStringLiteral("Data"), MaskInicio);
    CbUsuario = new QComboBox(this);
    // The blank first entry carries user 0, so the form opens with nobody selected and Abrir can
    // refuse it.
    CbUsuario->addItem(QString(), 0);
    {
        const relatorio::TTabela u = Consultar(d_.Conexao, QStringLiteral("select CODIGO, LOGIN from usuarios order by LOGIN"));
        for (int i = 0; i < u.linhas(); ++i)
            CbUsuario->addItem(u.valor(i, QStringLiteral("LOGIN")).toString().trimmed(), u.valor(i, QStringLiteral("CODIGO")).toInt());
    }
    form_->addRow(QStringLiteral("Usuário"), CbUsuario);
    cbCaixa = new QComboBox(this);
    form_->addRow(QStringLiteral("Caixa"), cbCaixa);
    connect(CbUsuario, &QComboBox::activated, this, &TfrmParResumoCaixa::CbUsuarioExit);
}

void TfrmParResumoCaixa::CbUsuarioExit()
{
    // Cleared first so that batches of the previous user do not remain selectable. If the user has
    // none on that date, the list stays empty and its current index is -1, which Abrir tests.
    cbCaixa->clear();
    // The label is for reading only; the batch number is stored as item data and is what Abrir
    // passes on. Box 01 with batch 57 is shown as the period followed by "  (01, lote 57)".
    for (const TTurnoCaixa &t : TurnosDoUsuario(d_.Conexao, MaskInicio->date(), CbUsuario->currentData().toInt()))
        cbCaixa->addItem(t.periodo + QStringLiteral("  (") + t.caixa + QStringLiteral(", lote ") + QString::number(t.lote) + QLatin1Char(')'), t.lote);
}

void TfrmParResumoCaixa::Abrir()
{
    const int usuario = CbUsuario->currentData().toInt();
    // Catches the blank entry, whose data is 0, and also a missing selection, since an invalid
    // value converts to 0.
    if (usuario < 1) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Selecione o usuário!"));
        return;
    }
    if (cbCaixa->currentIndex() < 0) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Selecione o Caixa!"));
        return;
    }
    // Standard exceptions raised while the summary opens go to the common error hook with this
    // form as owner, and the parameters stay on screen for another try.
    try {
        OnAbrirResumo(d_, cbCaixa->currentData().toInt(), usuario, CbUsuario->currentText(), this);
    } catch (const std::exception &e) {
        TGanchoErro::AoFalhar(this, e);
    }
}

void TfrmParResumoCaixa::keyPressEvent(QKeyEvent *e)
{
    // F4 is consumed here; every other key goes on to the base form, whose own key handling would
    // otherwise be lost.
    if (e->key() == Qt::Key_F4) {
        Abrir();
        return;
    }
    TfrmParRelatorio::keyPressEvent(e);
}

} // namespace relatorios
