/*
 * Implements four dialogs for the money side of a sale in the checkout's look: instalments,
 * deposit account, card-machine link and items short of fiscal stock. Shared helpers dress the
 * dialog and its grid and build the footer, to which each constructor adds its buttons before
 * arranging it. Actions in the instalment and card dialogs go to a model (FPlano, FModelo), and
 * the widgets are redrawn from the model's state, with signals blocked where a redraw would look
 * like an edit. The deposit and stock dialogs query the database themselves.
 */
#include "payment/saleorder/ui/DialogosDinheiro.h"

#include "checkout/ui/TemaVuk.h"
#include "core/data/Dados.h"
#include "base/dialogo/Dialogo.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QVBoxLayout>

using db::Decimal;

namespace {
// The checkout's dress: the light page, white fields and grid, and the key-labelled footer.
void vestir(QDialog *d)
{
    // Set on the dialog, the sheet reaches all its children; labels that need another size or
    // colour set their own sheet, which wins over this one.
    d->setStyleSheet(QStringLiteral(
        "QDialog{background:#F4F6F9;} QLabel{color:#212529;font-size:13px;}"
        "QLineEdit,QComboBox{background:white;border:1px solid #CED4DA;border-radius:4px;padding:5px;font-size:14px;}"
        "QLineEdit:focus,QComboBox:focus{border:1px solid #0D6EFD;}"
        "QTableWidget{background:white;border:1px solid #DEE2E6;gridline-color:#EEF0F2;font-size:13px;"
        "selection-background-color:#CFE2FF;selection-color:#212529;}"
        "QHeaderView::section{background:#F8F9FA;border:0;border-bottom:1px solid #DEE2E6;padding:4px;"
        "font-weight:bold;color:#495057;}"));
}

void vestirGrade(QTableWidget *g)
{
    g->verticalHeader()->setVisible(false);
    g->verticalHeader()->setDefaultSectionSize(24);
    // Fixed mode keeps every row at the 24 pixels set above, whatever its content, and stops the
    // operator from resizing rows.
    g->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->horizontalHeader()->setStretchLastSection(true);
}

TRodapeVuk *rodape(QDialog *d, QBoxLayout *raiz)
{
    // The footer goes straight into the root layout, whose margins are 0, so it spans the full
    // width while the body keeps its own margins.
    auto *r = CriarRodapeVuk(d, d);
    raiz->addWidget(r);
    return r;
}

TBotaoVuk *botao(QDialog *d, TRodapeVuk *r, const QString &tecla, const QString &legenda, TFuncaoBotao funcao, int grupo,
                 const std::function<void()> &acao)
{
    auto *b = BotaoNoRodapeVuk(d, r, tecla, legenda, QString(), funcao, grupo, acao);
    // Without a focus policy, a click or Tab never takes the focus from the field or grid in use.
    // The button is returned so that callers can highlight it or keep a pointer to it.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}
} // namespace

// ---- Instalments ----

TfrmCRParcela::TfrmCRParcela(TDados &dados, int idVenda, int idForma, QChar eOpcao, int idCliente, int idvendedor,
                             const Decimal &vValor, int parcelas, int intervalo, QWidget *parent)
    : QDialog(parent), FDados(dados), FPlano(idVenda, idForma, eOpcao, idCliente, idvendedor, vValor)
{
    setWindowTitle(QStringLiteral("Contas Receber | Parcelas"));
    vestir(this);
    auto *raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);
    auto *corpo = new QVBoxLayout;
    corpo->setContentsMargins(18, 14, 18, 12);
    corpo->setSpacing(10);
    auto *topo = new QHBoxLayout;
    topo->addWidget(new QLabel(QStringLiteral("Total "), this));
    edtTotal = new QLineEdit(vValor.toBrazilian(2), this);
    // For reference only: the amount to split was fixed when FPlano was built, and Gerar never
    // reads this field.
    edtTotal->setReadOnly(true);
    edtTotal->setAlignment(Qt::AlignRight);
    topo->addWidget(edtTotal);
    topo->addWidget(new QLabel(QStringLiteral("Parcelas"), this));
    edtParcela = new QLineEdit(QString::number(parcelas), this);
    // Letters are blocked, but an empty field is still possible while typing, and Gerar passes the
    // text on as it stands.
    edtParcela->setValidator(new QIntValidator(0, 999, edtParcela));
    topo->addWidget(edtParcela);
    topo->addWidget(new QLabel(QStringLiteral("Intervalo"), this));
    edtIntervalo = new QLineEdit(QString::number(intervalo), this);
    edtIntervalo->setValidator(new QIntValidator(0, 9999, edtIntervalo));
    topo->addWidget(edtIntervalo);
    corpo->addLayout(topo);

    grdParcelas = new QTableWidget(0, 3, this);
    grdParcelas->setHorizontalHeaderLabels({QStringLiteral("Documento"), QStringLiteral("Vencimento"), QStringLiteral("Valor")});
    vestirGrade(grdParcelas);
    // Connected once the grid exists; from here on, any cell filled without a signal blocker would
    // be taken as an edit by the operator.
    connect(grdParcelas, &QTableWidget::cellChanged, this, [this] { lerGrade(); });
    corpo->addWidget(grdParcelas, 1);

    auto *totais = new QHBoxLayout;
    totais->addWidget(new QLabel(QStringLiteral("Total Parcelas:"), this));
    lblTotalParcelas = new QLabel(this);
    lblTotalParcelas->setStyleSheet(QStringLiteral("font-weight:bold;font-size:15px;"));
    totais->addWidget(lblTotalParcelas);
    totais->addStretch();
    lblPedidos = new QLabel(this);
    lblPedidos->setStyleSheet(QStringLiteral("color:#6C757D;font-size:12px;"));
    totais->addWidget(lblPedidos);
    corpo->addLayout(totais);
    raiz->addLayout(corpo, 1);

    auto *r = rodape(this, raiz);
    // Kept in a member because Gerar disables it while the plan is being built.
    btnGerar = botao(this, r, QStringLiteral("F2"), QStringLiteral("Gerar"), fnProcessar, 1, [this] { Gerar(); });
    botao(this, r, QStringLiteral("F3"), QStringLiteral("Excluir"), fnExcluir, 1, [this] { Excluir(); });
    botao(this, r, QStringLiteral("F5"), QStringLiteral("Boleto"), fnImprimir, 2, [this] { Boleto(); });
    botao(this, r, QStringLiteral("F6"), QStringLiteral("Carnê"), fnImprimir, 2, [this] { Carne(); });
    botao(this, r, QStringLiteral("F4"), QStringLiteral("Cancelar"), fnSair, 100, [this] { Cancelar(); });
    botao(this, r, QStringLiteral("F7"), QStringLiteral("Concluir"), fnGravar, 100, [this] { Concluir(); })->PorDestaque(true);
    // Called after the last button has been added; a new button belongs above this line.
    ArrumarRodapeVuk(r);
    resize(640, 440);
    // Shows the plan as built by its constructor; the first generation happens in showEvent.
    mostrar();
}

void TfrmCRParcela::mostrar()
{
    // setItem emits cellChanged, and lerGrade ends by calling this method, so without the blocker
    // a redraw would never finish.
    const QSignalBlocker bloqueio(grdParcelas);
    const auto &ps = FPlano.Conjunto().parcelas;
    grdParcelas->setRowCount(int(ps.size()));
    for (int i = 0; i < int(ps.size()); ++i) {
        auto *doc = new QTableWidgetItem(lancamentos::DocParcela(FPlano.Venda(), ps[i].numero));
        // Column 0 is computed from the sale and the instalment number, and edits to it would be
        // lost, since lerGrade reads only columns 1 and 2.
        doc->setFlags(doc->flags() & ~Qt::ItemIsEditable);
        grdParcelas->setItem(i, 0, doc);
        grdParcelas->setItem(i, 1, new QTableWidgetItem(ps[i].vencimento.toString(QStringLiteral("dd/MM/yyyy"))));
        grdParcelas->setItem(i, 2, new QTableWidgetItem(ps[i].valor.toBrazilian(2)));
    }
    lblTotalParcelas->setText(FPlano.TotalParcelas().toBrazilian(2));
    QStringList pedidos;
    // The label tells the operator what has been requested for the end of the sale. With both
    // flags set it reads "Ao concluir a venda: boletos e carnê"; with neither it is empty.
    if (FPlano.Conjunto().gerarBoletos)
        pedidos << QStringLiteral("boletos");
    if (FPlano.Conjunto().imprimirCarne)
        pedidos << QStringLiteral("carnê");
    lblPedidos->setText(pedidos.isEmpty() ? QString()
                                          : QStringLiteral("Ao concluir a venda: %1").arg(pedidos.join(QStringLiteral(" e "))));
}

// Runs after any cell edit and passes every row to the plan, not just the edited one. Unreadable
// input falls back to what the plan already holds, so clearing a date cell brings the old due date
// back.
void TfrmCRParcela::lerGrade()
{
    const auto &ps = FPlano.Conjunto().parcelas;
    // Both limits are checked so that neither a missing row nor a missing instalment is accessed
    // if grid and plan differ in length.
    for (int i = 0; i < grdParcelas->rowCount() && i < int(ps.size()); ++i) {
        const QDate venc = QDate::fromString(grdParcelas->item(i, 1)->text(), QStringLiteral("dd/MM/yyyy"));
        // The cells show Brazilian format, where the dot separates thousands: "2.500,00" must
        // reach the parser as "2500,00".
        const auto valor = TDialogo::LerValor(grdParcelas->item(i, 2)->text().remove(QLatin1Char('.')));
        FPlano.AlterarParcela(i, venc.isValid() ? venc : ps[i].vencimento, valor ? *valor : ps[i].valor);
    }
    // Redrawing replaces the typed text with the value the plan now holds.
    mostrar();
}

void TfrmCRParcela::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    FDados.vForm = this;
    // The flag limits automatic generation to the first show, so that showing the dialog again
    // keeps edited due dates and values.
    if (!FGerouAoMostrar) {
        FGerouAoMostrar = true;
        Gerar();
    }
}

void TfrmCRParcela::keyPressEvent(QKeyEvent *e)
{
    // The footer's keys are handled here. Escape shares Cancelar with F4, so both leave FConcluido
    // false.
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
    // Disabled during the call so that a click arriving meanwhile does not start a second
    // generation; it must be enabled again on every way out.
    btnGerar->setEnabled(false);
    FPlano.Gerar(edtParcela->text(), edtIntervalo->text());
    btnGerar->setEnabled(true);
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

void TfrmCRParcela::Boleto()
{
    FPlano.Boletos();
    // Redrawn because the request flags shown in lblPedidos live in the plan.
    mostrar();
}

void TfrmCRParcela::Carne()
{
    // Nothing is printed by this dialog itself: the request goes to the plan, and mostrar then
    // shows whether the carnê is marked.
    FPlano.Carne();
    mostrar();
}

void TfrmCRParcela::Concluir()
{
    // While the instalments do not match the total the dialog stays open, and FConcluido keeps its
    // value.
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
    vestir(this);
    auto *raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);
    auto *corpo = new QVBoxLayout;
    corpo->setContentsMargins(18, 14, 18, 14);
    corpo->setSpacing(8);
    auto *valor = new QLabel(QStringLiteral("Valor: R$ %1").arg(vValor.toBrazilian(2)), this);
    valor->setStyleSheet(QStringLiteral("font-weight:bold;font-size:16px;"));
    corpo->addWidget(valor);
    corpo->addWidget(new QLabel(QStringLiteral("Conta de destino"), this));
    cbConta = new QComboBox(this);
    // Code 0 with no text marks "nothing chosen"; being first, it is selected when the dialog
    // opens, so no account is taken by default.
    cbConta->addItem(QString(), 0);
    db::Query q(dados.Conexao);
    q.exec(QStringLiteral("SELECT CODIGO, DESCRICAO FROM CONTAS WHERE TIPO = 'B' ORDER BY DESCRICAO"));
    // The description is trimmed for display, and the account code travels as item data, from
    // which Concluir takes its answer.
    while (q.next())
        cbConta->addItem(q.field(1).asString().trimmed(), int(q.field(0).asInt()));
    corpo->addWidget(cbConta);
    raiz->addLayout(corpo, 1);
    auto *r = rodape(this, raiz);
    botao(this, r, QStringLiteral("F5"), QStringLiteral("Cancelar"), fnSair, 100, [this] { Cancelar(); });
    botao(this, r, QStringLiteral("F4"), QStringLiteral("Concluir"), fnGravar, 100, [this] { Concluir(); })->PorDestaque(true);
    ArrumarRodapeVuk(r);
    resize(420, 200);
}

void TFrmContaDeposito::Concluir()
{
    // Both the placeholder and an account without a description fail here, and the dialog stays
    // open after the warning.
    if (cbConta->currentText().trimmed().isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Informe a conta de destino!"));
        return;
    }
    FConta = cbConta->currentData().toInt();
    // Both flags are set before accept(), so the result is complete when the caller resumes and
    // closeEvent lets the dialog go.
    FConcluido = FPodeFechar = true;
    accept();
}

void TFrmContaDeposito::Cancelar()
{
    FConcluido = false;
    // Leaving without an account is allowed, but only through this method, which opens the way for
    // closeEvent.
    FPodeFechar = true;
    reject();
}

void TFrmContaDeposito::closeEvent(QCloseEvent *e)
{
    // The frame's close button ends here; it has no effect until one of the two actions has been
    // taken.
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
    // Left to QDialog, Escape would call reject() without passing through Cancelar.
    if (e->key() == Qt::Key_Escape)
        return;  // only the two buttons leave
    // Enter takes the operator to the account list and is not passed on, so it cannot conclude the
    // deposit.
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
    vestir(this);
    auto *raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);
    auto *corpo = new QVBoxLayout;
    corpo->setContentsMargins(18, 14, 18, 14);
    corpo->setSpacing(6);
    auto *titulo = new QLabel(descricao.isEmpty() ? QStringLiteral("Pagamento") : descricao, this);
    titulo->setStyleSheet(QStringLiteral("font-weight:bold;font-size:16px;"));
    corpo->addWidget(titulo);
    corpo->addWidget(new QLabel(QStringLiteral("Máquina"), this));
    cbMaquina = new QComboBox(this);
    for (const auto &m : FModelo.Maquinas())
        cbMaquina->addItem(m.nome, m.codigo);
    // The selection comes from the model and is applied before the connections below, so it does
    // not come back as an operator's choice.
    cbMaquina->setCurrentIndex(FModelo.MaquinaSelecionada());
    corpo->addWidget(cbMaquina);
    corpo->addWidget(new QLabel(QStringLiteral("Bandeira"), this));
    cbBandeira = new QComboBox(this);
    corpo->addWidget(cbBandeira);
    corpo->addWidget(new QLabel(QStringLiteral("Numero de autorizacao (cAut)"), this));
    edtCAut = new QLineEdit(this);
    edtCAut->setMaxLength(60);
    corpo->addWidget(edtCAut);
    raiz->addLayout(corpo, 1);
    auto *r = rodape(this, raiz);
    // Escape itself needs no handler in this class: QDialog already turns it into reject(), the
    // same action as this button.
    botao(this, r, QStringLiteral("ESC"), QStringLiteral("Cancelar"), fnSair, 100, [this] { reject(); });
    botao(this, r, QStringLiteral("ENTER"), QStringLiteral("OK"), fnGravar, 100, [this] { Ok(); })->PorDestaque(true);
    ArrumarRodapeVuk(r);
    // This connection makes Enter in the authorization field confirm, as the OK button's label
    // says.
    connect(edtCAut, &QLineEdit::returnPressed, this, [this] { Ok(); });
    resize(420, 300);
    listarBandeiras();
    connect(cbMaquina, &QComboBox::currentIndexChanged, this, [this](int i) {
        // Order matters: the brand list depends on the machine, so the model is told before the
        // list is rebuilt.
        FModelo.SelecionarMaquina(i);
        listarBandeiras();
    });
    connect(cbBandeira, &QComboBox::currentIndexChanged, this, [this](int i) { FModelo.SelecionarBandeira(i); });
}

void TfrmVinculaPagamento::listarBandeiras()
{
    // Rebuilding changes the index several times, to -1 on clear() and to 0 on the first item. The
    // blocker keeps these from reaching SelecionarBandeira, so the model's own selection is still
    // there for the last line.
    const QSignalBlocker bloqueio(cbBandeira);
    cbBandeira->clear();
    for (const auto &b : FModelo.Bandeiras())
        cbBandeira->addItem(fechamento::NomeDaBandeira(b), b);
    cbBandeira->setCurrentIndex(FModelo.BandeiraSelecionada());
}

void TfrmVinculaPagamento::Ok()
{
    // The model decides whether the data is complete and, if so, fills FResposta. Otherwise the
    // dialog stays open and the cursor moves only when the authorization number is what needs
    // attention.
    if (FModelo.Confirmar(edtCAut->text(), FResposta)) {
        accept();
        return;
    }
    if (FModelo.FocarAutorizacao())
        edtCAut->setFocus();
}

// Runs the whole card link in one call: true means the four outputs hold the confirmed answer,
// false means the operator gave up and all four are empty.
bool TfrmVinculaPagamento::Capturar(TDados &dados, const QString &ADescricao, QString &ACnpj, QString &AIdTerm,
                                    QString &ABandNome, QString &ACAut)
{
    ACnpj.clear();
    AIdTerm.clear();
    ABandNome.clear();
    ACAut.clear();
    TfrmVinculaPagamento f(dados, ADescricao);
    if (f.exec() != QDialog::Accepted)
        return false;
    // FResposta belongs to the local dialog, so its values are taken before f goes out of scope.
    ACnpj = f.FResposta.cnpj;
    AIdTerm = f.FResposta.idTerminal;
    ABandNome = f.FResposta.bandeira;
    ACAut = f.FResposta.cAut;
    return true;
}

// ---- Items without fiscal stock ----

TfrmEstoque_FI_Insuficiente::TfrmEstoque_FI_Insuficiente(TDados &dados, QWidget *parent) : QDialog(parent), FDados(dados)
{
    setWindowTitle(QStringLiteral("Lista de Produtos com Estoque Fiscal Insuficiente"));
    vestir(this);
    auto *raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);
    auto *corpo = new QVBoxLayout;
    corpo->setContentsMargins(18, 14, 18, 12);
    corpo->setSpacing(8);
    grdItens = new QTableWidget(0, 7, this);
    vestirGrade(grdItens);
    grdItens->setHorizontalHeaderLabels({QStringLiteral("Item"), QStringLiteral("Código"), QStringLiteral("Descrição"),
                                         QStringLiteral("Qtd"), QStringLiteral("Qtd.Fiscal"), QStringLiteral("Preço"),
                                         QStringLiteral("Total")});
    grdItens->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The description gets spare width too, besides the last column stretched by vestirGrade.
    grdItens->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    corpo->addWidget(grdItens, 1);
    auto *nota = new QLabel(QStringLiteral("A NFC-e não sai com item sem saldo fiscal. Acerte o estoque fiscal destes produtos "
                                              "(ou emita pelo pedido) e transmita de novo. Esc fecha."),
                            this);
    nota->setWordWrap(true);
    nota->setStyleSheet(QStringLiteral("color:#842029;font-size:12px;"));
    corpo->addWidget(nota);
    raiz->addLayout(corpo, 1);
    auto *r = rodape(this, raiz);
    botao(this, r, QStringLiteral("ESC"), QStringLiteral("Fechar"), fnSair, 100, [this] { reject(); });
    ArrumarRodapeVuk(r);
    resize(760, 360);
}

// Loads the items that block the sale's NFC-e and returns their number, without opening the
// dialog; 0 means that no line is short.
int TfrmEstoque_FI_Insuficiente::Abrir(int venda)
{
    db::Query q(FDados.Conexao);
    // COALESCE treats a product without a fiscal quantity as having 0. Stock equal to the quantity
    // sold is enough: 5 against 5 is not listed, 4 against 5 is.
    q.exec(QStringLiteral("SELECT D.ITEM, D.ID_PRODUTO, P.DESCRICAO, D.QTD, P.QTD_FISCAL, D.PRECO, D.TOTAL FROM VENDAS_DETALHE D "
                          "JOIN PRODUTO P ON P.CODIGO = D.ID_PRODUTO WHERE D.FKVENDA = :V AND COALESCE(P.QTD_FISCAL, 0) < D.QTD "
                          "ORDER BY D.ITEM"),
           {{QStringLiteral("V"), venda}});
    // Starts from an empty grid, so calling again for another sale does not mix its lines with the
    // previous ones.
    grdItens->setRowCount(0);
    while (q.next()) {
        const int r = grdItens->rowCount();
        grdItens->insertRow(r);
        for (int c = 0; c < 7; ++c) {
            // Quantities with three places, money with two, in the Brazilian way.
            const bool numero = c >= 3;
            // A null number is shown as zero, which agrees with the COALESCE in the query: a
            // missing QTD_FISCAL appears as 0,000. Columns 3 and 4 are the quantities, 5 and 6 the
            // price and total.
            auto *it = new QTableWidgetItem(
                numero ? (q.field(c).isNull() ? Decimal(0, 2) : q.field(c).asDecimal()).toBrazilian(c <= 4 ? 3 : 2)
                       : q.field(c).asString().trimmed());
            if (numero)
                it->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            grdItens->setItem(r, c, it);
        }
    }
    return grdItens->rowCount();
}
