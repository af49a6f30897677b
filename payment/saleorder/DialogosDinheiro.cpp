/*
 * Implements four dialogs around the payment of a sale: splitting an amount into instalments,
 * choosing the account of a deposit, linking a card payment to a machine, and listing the sale's
 * items short of fiscal stock. The instalment and card dialogs keep their rules in a model
 * (FPlano, FModelo): an action calls the model and the widgets are then refilled from it. The grid
 * and the brand list are refilled with signals blocked, because the same signals carry the
 * operator's edits back to the model. The deposit and stock dialogs read the database directly.
 */
#include "payment/saleorder/DialogosDinheiro.h"

#include "core/data/Dados.h"
#include "payment/saleorder/Carne.h"
#include "ui/Dialogo.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

using db::Decimal;

namespace {
QPushButton *botao(QWidget *pai, QLayout *l, const QString &texto, const std::function<void()> &acao)
{
    auto *b = new QPushButton(texto, pai);
    // With auto-default off, QDialog does not pick this button as the one that Enter clicks, so
    // Enter in a field cannot trigger an action by accident.
    b->setAutoDefault(false);
    QObject::connect(b, &QPushButton::clicked, pai, acao);
    l->addWidget(b);
    return b;
}
} // namespace

// ---- Instalments ----

TfrmCRParcela::TfrmCRParcela(TDados &dados, int idVenda, int idForma, QChar eOpcao, int idCliente, int idvendedor,
                             const Decimal &vValor, int parcelas, int intervalo, QWidget *parent)
    : QDialog(parent), FDados(dados), FPlano(idVenda, idForma, eOpcao, idCliente, idvendedor, vValor)
{
    setWindowTitle(QStringLiteral("Contas Receber | Parcelas"));
    auto *raiz = new QVBoxLayout(this);
    auto *topo = new QHBoxLayout;
    topo->addWidget(new QLabel(QStringLiteral("Total "), this));
    edtTotal = new QLineEdit(vValor.toString(2), this);
    edtTotal->setReadOnly(true);
    topo->addWidget(edtTotal);
    topo->addWidget(new QLabel(QStringLiteral("Parcelas"), this));
    edtParcela = new QLineEdit(QString::number(parcelas), this);
    // The validator keeps letters out but still lets the field be left empty, so Gerar can hand an
    // empty text to the plan.
    edtParcela->setValidator(new QIntValidator(0, 999, edtParcela));
    topo->addWidget(edtParcela);
    topo->addWidget(new QLabel(QStringLiteral("Intervalo"), this));
    edtIntervalo = new QLineEdit(QString::number(intervalo), this);
    edtIntervalo->setValidator(new QIntValidator(0, 9999, edtIntervalo));
    topo->addWidget(edtIntervalo);
    botao(this, topo, QStringLiteral("F2 | Gerar"), [this] { Gerar(); });
    botao(this, topo, QStringLiteral("F3 | Excluir"), [this] { Excluir(); });
    botao(this, topo, QStringLiteral("F4 | Cancelar"), [this] { Cancelar(); });
    raiz->addLayout(topo);

    grdParcelas = new QTableWidget(0, 3, this);
    grdParcelas->setHorizontalHeaderLabels({QStringLiteral("Documento"), QStringLiteral("Vencimento"), QStringLiteral("Valor")});
    grdParcelas->horizontalHeader()->setStretchLastSection(true);
    // One slot serves every cell: lerGrade reads the whole grid again, whichever cell was edited.
    connect(grdParcelas, &QTableWidget::cellChanged, this, [this] { lerGrade(); });
    raiz->addWidget(grdParcelas);

    auto *rodape = new QHBoxLayout;
    rodape->addWidget(new QLabel(QStringLiteral("Total Parcelas:"), this));
    lblTotalParcelas = new QLabel(this);
    rodape->addWidget(lblTotalParcelas);
    rodape->addStretch();
    botao(this, rodape, QStringLiteral("F5 | Boleto"), [this] { Boleto(); });
    botao(this, rodape, QStringLiteral("F6 | Carnê"), [this] { Carne(); });
    botao(this, rodape, QStringLiteral("F7 | Concluir"), [this] { Concluir(); });
    raiz->addLayout(rodape);
    // Draws the plan before this dialog has asked it for instalments; the first Gerar waits for
    // showEvent.
    mostrar();
}

void TfrmCRParcela::mostrar()
{
    // Filling cells emits cellChanged, which leads to lerGrade and back here; without the blocker
    // the two would call each other endlessly.
    const QSignalBlocker bloqueio(grdParcelas);
    const auto &ps = FPlano.Conjunto().parcelas;
    grdParcelas->setRowCount(int(ps.size()));
    for (int i = 0; i < int(ps.size()); ++i) {
        auto *doc = new QTableWidgetItem(lancamentos::DocParcela(FPlano.Venda(), ps[i].numero));
        // The document number is derived from the sale and the instalment number, and lerGrade
        // never reads this column, so it is not editable.
        doc->setFlags(doc->flags() & ~Qt::ItemIsEditable);
        grdParcelas->setItem(i, 0, doc);
        grdParcelas->setItem(i, 1, new QTableWidgetItem(ps[i].vencimento.toString(QStringLiteral("dd/MM/yyyy"))));
        grdParcelas->setItem(i, 2, new QTableWidgetItem(ps[i].valor.toBrazilian(2)));
    }
    lblTotalParcelas->setText(FPlano.TotalParcelas().toBrazilian(2));
}

// Writes the due date and value of every row back to the plan, then redraws. A cell that cannot be
// read keeps the plan's value: 31/02/2025 is no valid date, so the old due date stays and mostrar
// puts it back in the cell.
void TfrmCRParcela::lerGrade()
{
    const auto &ps = FPlano.Conjunto().parcelas;
    for (int i = 0; i < grdParcelas->rowCount() && i < int(ps.size()); ++i) {
        const QDate venc = QDate::fromString(grdParcelas->item(i, 1)->text(), QStringLiteral("dd/MM/yyyy"));
        // Dots are taken as thousands marks and dropped before parsing: "1.234,56" is read as
        // "1234,56".
        const auto valor = TDialogo::LerValor(grdParcelas->item(i, 2)->text().remove(QLatin1Char('.')));
        FPlano.AlterarParcela(i, venc.isValid() ? venc : ps[i].vencimento, valor ? *valor : ps[i].valor);
    }
    // The redraw brings typed text back to the standard format and refreshes the total.
    mostrar();
}

void TfrmCRParcela::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    FDados.vForm = this;
    // Generates on the first show only; a later show of the same dialog must not replace
    // instalments the operator has edited.
    if (!FGerouAoMostrar) {
        FGerouAoMostrar = true;
        Gerar();
    }
}

void TfrmCRParcela::keyPressEvent(QKeyEvent *e)
{
    // These keys mirror the buttons. Escape is routed to Cancelar rather than left to QDialog, so
    // that FConcluido is cleared as well.
    switch (e->key()) {
    case Qt::Key_F2: Gerar(); return;
    case Qt::Key_F3: Excluir(); return;
    case Qt::Key_F4: Cancelar(); return;
    case Qt::Key_F5: Boleto(); return;
    case Qt::Key_F6: Carne(); return;
    case Qt::Key_F7: Concluir(); return;
    case Qt::Key_Escape: Cancelar(); return;
    default: QDialog::keyPressEvent(e);
    }
}

void TfrmCRParcela::Gerar()
{
    // The raw texts go to the plan, which does the conversion; whatever it decides, the grid is
    // redrawn from its current state.
    FPlano.Gerar(edtParcela->text(), edtIntervalo->text());
    mostrar();
}

void TfrmCRParcela::Excluir()
{
    FPlano.Excluir();
    mostrar();
}

void TfrmCRParcela::Cancelar()
{
    FConcluido = false;
    reject();
}

void TfrmCRParcela::Boleto() { FPlano.Boletos(); }

void TfrmCRParcela::Carne()
{
    // Without instalments there is nothing to print, and the empty test comes first so that the
    // total is compared only when some exist.
    if (FPlano.Conjunto().parcelas.empty() || FPlano.TotalDivergente())
        return;
    carne::Empresa emp;
    emp.fantasia = FDados.Conexao
                       .scalar(QStringLiteral("SELECT FANTASIA FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), FDados.idEmpresa}})
                       .toString();
    emp.obsCarne = FDados.Conexao
                       .scalar(QStringLiteral("SELECT OBS_CARNE FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), FDados.idEmpresa}})
                       .toString();
    const QString razao = FDados.Conexao
                              .scalar(QStringLiteral("SELECT RAZAO FROM PESSOA WHERE CODIGO = :C"),
                                      {{QStringLiteral("C"), FPlano.Conjunto().idCliente}})
                              .toString();
    const QString vendedor = FDados.Conexao
                                 .scalar(QStringLiteral("SELECT NOME FROM VENDEDORES WHERE CODIGO = :C"),
                                         {{QStringLiteral("C"), FPlano.Conjunto().idVendedor}})
                                 .toString();
    std::vector<carne::Cupom> cupons;
    // One coupon per instalment, in plan order, with today as the issue date; client, seller and
    // company texts are the same on all of them.
    for (const auto &p : FPlano.Conjunto().parcelas)
        cupons.push_back({p.numero, razao, QDate::currentDate(), p.vencimento, p.valor, vendedor});
    // The name depends on the sale alone, so sale 812 gives carne_812.pdf and a second preview of
    // that sale reuses the same file.
    const QString arquivo = QDir::temp().filePath(QStringLiteral("carne_%1.pdf").arg(FPlano.Venda()));
    if (carne::GerarPdf(arquivo, emp, cupons))
        QDesktopServices::openUrl(QUrl::fromLocalFile(arquivo));
}

void TfrmCRParcela::Concluir()
{
    // A plan whose total diverges keeps the dialog open, so FConcluido is set only when the plan
    // has passed this test.
    if (FPlano.TotalDivergente())
        return;
    FConcluido = true;
    accept();
}

// ---- Deposit account ----

TFrmContaDeposito::TFrmContaDeposito(TDados &dados, int idCodigo, int idForma, const Decimal &vValor, QWidget *parent)
    : QDialog(parent)
{
    Q_UNUSED(idCodigo);
    Q_UNUSED(idForma);
    setWindowTitle(QStringLiteral("Conta do Depósito"));
    auto *raiz = new QVBoxLayout(this);
    raiz->addWidget(new QLabel(QStringLiteral("Valor: R$ %1").arg(vValor.toBrazilian(2)), this));
    cbConta = new QComboBox(this);
    // The blank first entry is what the combo starts on, so the operator has to choose an account;
    // Concluir refuses it.
    cbConta->addItem(QString(), 0);
    db::Query q(dados.Conexao);
    q.exec(QStringLiteral("SELECT CODIGO, DESCRICAO FROM CONTAS WHERE TIPO = 'B' ORDER BY DESCRICAO"));
    while (q.next())
        cbConta->addItem(q.field(1).asString().trimmed(), int(q.field(0).asInt()));
    raiz->addWidget(cbConta);
    auto *botoes = new QHBoxLayout;
    botao(this, botoes, QStringLiteral("F4|Concluir"), [this] { Concluir(); });
    botao(this, botoes, QStringLiteral("F5|Cancelar"), [this] { Cancelar(); });
    raiz->addLayout(botoes);
}

void TFrmContaDeposito::Concluir()
{
    // The test is on the visible text, so an account with a blank description is refused just like
    // the empty first entry.
    if (cbConta->currentText().trimmed().isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Informe a conta de destino!"));
        return;
    }
    FConta = cbConta->currentData().toInt();
    // FPodeFechar is raised before accept() so that closeEvent no longer refuses.
    FConcluido = FPodeFechar = true;
    accept();
}

void TFrmContaDeposito::Cancelar()
{
    FConcluido = false;
    FPodeFechar = true;
    reject();
}

void TFrmContaDeposito::closeEvent(QCloseEvent *e)
{
    // Closing by the window frame is ignored until Concluir or Cancelar has raised FPodeFechar, so
    // the dialog cannot end without an explicit answer.
    if (!FPodeFechar)
        e->ignore();
    else
        QDialog::closeEvent(e);
}

void TFrmContaDeposito::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_F4)
        return Concluir();
    if (e->key() == Qt::Key_F5)
        return Cancelar();
    // QDialog would answer Escape with reject(), going round Cancelar, so the key is swallowed.
    if (e->key() == Qt::Key_Escape)
        return;  // only the two buttons leave
    // Enter only moves the focus to the account list; it never concludes.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        cbConta->setFocus();
        return;
    }
    QDialog::keyPressEvent(e);
}

// ---- Card-machine link ----

TfrmVinculaPagamento::TfrmVinculaPagamento(TDados &dados, const QString &descricao, QWidget *parent)
    : QDialog(parent), FModelo(dados)
{
    setWindowTitle(QStringLiteral("Pagamento"));
    auto *raiz = new QVBoxLayout(this);
    raiz->addWidget(new QLabel(descricao.isEmpty() ? QStringLiteral("Pagamento") : descricao, this));
    cbMaquina = new QComboBox(this);
    for (const auto &m : FModelo.Maquinas())
        cbMaquina->addItem(m.nome, m.codigo);
    // Set before the signals are connected, so showing the model's choice is not reported back to
    // the model as a new one.
    cbMaquina->setCurrentIndex(FModelo.MaquinaSelecionada());
    raiz->addWidget(cbMaquina);
    cbBandeira = new QComboBox(this);
    raiz->addWidget(cbBandeira);
    raiz->addWidget(new QLabel(QStringLiteral("Numero de autorizacao (cAut)"), this));
    edtCAut = new QLineEdit(this);
    edtCAut->setMaxLength(60);
    raiz->addWidget(edtCAut);
    auto *botoes = new QHBoxLayout;
    botao(this, botoes, QStringLiteral("OK"), [this] { Ok(); });
    botao(this, botoes, QStringLiteral("Cancelar"), [this] { reject(); });
    raiz->addLayout(botoes);
    listarBandeiras();
    connect(cbMaquina, &QComboBox::currentIndexChanged, this, [this](int i) {
        // The model must switch machine first, because listarBandeiras then asks it for the brands
        // and the selected one.
        FModelo.SelecionarMaquina(i);
        listarBandeiras();
    });
    connect(cbBandeira, &QComboBox::currentIndexChanged, this, [this](int i) { FModelo.SelecionarBandeira(i); });
}

void TfrmVinculaPagamento::listarBandeiras()
{
    // clear() and the first addItem both change the current index; unblocked, they would overwrite
    // the brand held by the model before it is read below.
    const QSignalBlocker bloqueio(cbBandeira);
    cbBandeira->clear();
    for (const auto &b : FModelo.Bandeiras())
        cbBandeira->addItem(fechamento::NomeDaBandeira(b), b);
    cbBandeira->setCurrentIndex(FModelo.BandeiraSelecionada());
}

void TfrmVinculaPagamento::Ok()
{
    // Confirmar fills FResposta, which Capturar reads after accept(). On refusal the dialog stays
    // open, and the focus goes to the authorization field only if the model asks for it.
    if (FModelo.Confirmar(edtCAut->text(), FResposta)) {
        accept();
        return;
    }
    if (FModelo.FocarAutorizacao())
        edtCAut->setFocus();
}

bool TfrmVinculaPagamento::Capturar(TDados &dados, const QString &ADescricao, QString &ACnpj, QString &AIdTerm,
                                    QString &ABandNome, QString &ACAut)
{
    // Cleared before the dialog runs, so a cancelled capture leaves empty strings and not the
    // values of an earlier payment.
    ACnpj.clear();
    AIdTerm.clear();
    ABandNome.clear();
    ACAut.clear();
    TfrmVinculaPagamento f(dados, ADescricao);
    if (f.exec() != QDialog::Accepted)
        return false;
    // Copied out while the dialog still exists; f and its FResposta end with this call.
    ACnpj = f.FResposta.cnpj;
    AIdTerm = f.FResposta.idTerminal;
    ABandNome = f.FResposta.bandeira;
    ACAut = f.FResposta.cAut;
    return true;
}

// ---- Items without fiscal stock ----

TfrmEstoque_FI_Insuficiente::TfrmEstoque_FI_Insuficiente(TDados &dados, QWidget *parent) : QDialog(parent), FDados(dados)
{
    setWindowTitle(QStringLiteral("Estoque fiscal insuficiente"));
    auto *raiz = new QVBoxLayout(this);
    grdItens = new QTableWidget(0, 7, this);
    grdItens->setHorizontalHeaderLabels({QStringLiteral("Item"), QStringLiteral("Código"), QStringLiteral("Descrição"),
                                         QStringLiteral("Qtd"), QStringLiteral("Qtd.Fiscal"), QStringLiteral("Preço"),
                                         QStringLiteral("Total")});
    grdItens->setEditTriggers(QAbstractItemView::NoEditTriggers);
    raiz->addWidget(grdItens);
    raiz->addWidget(new QLabel(QStringLiteral("A NFC-e não sai com item sem saldo fiscal. Acerte o estoque fiscal destes produtos "
                                              "(ou emita pelo pedido) e transmita de novo. Esc fecha."),
                               this));
}

// Fills the grid with the sale's items whose fiscal stock is below the quantity sold and returns
// how many there are. It does not show the dialog: the caller can skip that when the result is 0.
int TfrmEstoque_FI_Insuficiente::Abrir(int venda)
{
    db::Query q(FDados.Conexao);
    // A null QTD_FISCAL counts as 0, so it is listed for any positive quantity. With QTD 3, a
    // stock of 2 is listed and a stock of 3 is not. The column order here is the grid's column
    // order.
    q.exec(QStringLiteral("SELECT D.ITEM, D.ID_PRODUTO, P.DESCRICAO, D.QTD, P.QTD_FISCAL, D.PRECO, D.TOTAL FROM VENDAS_DETALHE D "
                          "JOIN PRODUTO P ON P.CODIGO = D.ID_PRODUTO WHERE D.FKVENDA = :V AND COALESCE(P.QTD_FISCAL, 0) < D.QTD "
                          "ORDER BY D.ITEM"),
           {{QStringLiteral("V"), venda}});
    // Drops the rows of an earlier call, which would otherwise be counted in the result.
    grdItens->setRowCount(0);
    while (q.next()) {
        const int r = grdItens->rowCount();
        grdItens->insertRow(r);
        for (int c = 0; c < 7; ++c)
            grdItens->setItem(r, c, new QTableWidgetItem(q.field(c).asString()));
    }
    return grdItens->rowCount();
}
