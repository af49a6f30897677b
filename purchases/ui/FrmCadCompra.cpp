#include "purchases/ui/FrmCadCompra.h"
#include "purchases/EntradaXml.h"
#include "purchases/ui/FrmXml.h"
#include "purchases/ui/FrmGradeEntrada.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "catalogue/MovimentoEstoque.h"
#include "core/data/Dados.h"
#include "purchases/Compra.h"
#include "purchases/TextosCompras.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTableWidget>
#include <QScopeGuard>
#include <QVBoxLayout>

using db::Decimal;
using namespace textos_compras;

namespace {
const QString kTitulo = QStringLiteral("Parcelas da compra");
const QString kAtencao = QStringLiteral("Atenção");
QString valor(const Decimal &v) { return estoque::Numero(v, 2, 2, true); }
Decimal lerDecimal(const QString &t) { return estoque::LerNumero(t).value_or(Decimal()); }
} // namespace

// ---------------------------------------------------------------- payables form

TfrmCPParcela::TfrmCPParcela(TDados &dados, TParcelasCompra &parcelas, QWidget *parent) : QDialog(parent), d_(dados), p_(parcelas)
{
    setObjectName(QStringLiteral("TfrmCPParcela"));
    setWindowTitle(QStringLiteral("Contas à Pagar - Parcelas"));
    edtParcelas = new QLineEdit(QStringLiteral("1"), this);
    edtIntervalo = new QLineEdit(QStringLiteral("1"), this);
    edtEntrada = new QLineEdit(QStringLiteral("0,00"), this);
    lblTotal = new QLabel(valor(p_.TotalCompra()), this);
    lblSoma = new QLabel(this);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("SubTotal"), new QLabel(valor(p_.TotalCompra()), this));
    form->addRow(QStringLiteral("Parcelas"), edtParcelas);
    form->addRow(QStringLiteral("Intervalo"), edtIntervalo);
    form->addRow(QStringLiteral("Entrada (dinheiro)"), edtEntrada);
    form->addRow(QStringLiteral("Total"), lblTotal);
    connect(edtEntrada, &QLineEdit::editingFinished, this,
            [this] { lblTotal->setText(valor(p_.TotalCompra() - lerDecimal(edtEntrada->text()))); });
    grade = new QTableWidget(0, 3, this);
    grade->setHorizontalHeaderLabels({QStringLiteral("Documento"), QStringLiteral("Vencimento"), QStringLiteral("Valor")});
    grade->horizontalHeader()->setStretchLastSection(true);
    auto *btnGerar = new QPushButton(QStringLiteral("F2 · Gerar"), this);
    auto *btnExcluir = new QPushButton(QStringLiteral("F3 · Excluir"), this);
    auto *btnCancelar = new QPushButton(QStringLiteral("F4 · Cancelar"), this);
    auto *btnConcluir = new QPushButton(QStringLiteral("F5 · Concluir"), this);
    connect(btnGerar, &QPushButton::clicked, this, &TfrmCPParcela::Gerar);
    connect(btnExcluir, &QPushButton::clicked, this, &TfrmCPParcela::Excluir);
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnConcluir, &QPushButton::clicked, this, &TfrmCPParcela::Concluir);
    auto *botoes = new QHBoxLayout;
    for (QPushButton *b : {btnGerar, btnExcluir, btnCancelar, btnConcluir}) {
        b->setAutoDefault(false);
        botoes->addWidget(b);
    }
    auto *v = new QVBoxLayout(this);
    v->addLayout(form);
    v->addWidget(grade, 1);
    v->addWidget(lblSoma, 0, Qt::AlignRight);
    v->addLayout(botoes);
    resize(520, 460);
    mostrar();
}

Decimal TfrmCPParcela::total() const { return lerDecimal(lblTotal->text().remove(QLatin1Char('.'))); }

void TfrmCPParcela::mostrar()
{
    grade->setRowCount(0);
    const auto &ps = p_.Parcelas();
    for (int i = 0; i < int(ps.size()); ++i) {
        grade->insertRow(i);
        grade->setItem(i, 0, new QTableWidgetItem(ps[size_t(i)].Doc));
        grade->setItem(i, 1, new QTableWidgetItem(ps[size_t(i)].Vencimento.toString(QStringLiteral("dd/MM/yyyy"))));
        grade->setItem(i, 2, new QTableWidgetItem(valor(ps[size_t(i)].Valor)));
    }
    lblSoma->setText(QStringLiteral("TOTAL DAS PARCELAS ") + valor(p_.Soma()));
}

void TfrmCPParcela::Gerar()
{
    const int n = edtParcelas->text().toInt();
    const int intervalo = edtIntervalo->text().toInt();
    if (n <= 0) {
        TDialogo::Avisar(kTitulo, QStringLiteral("Informe o número de parcelas."));
        return;
    }
    if (intervalo <= 0) {
        TDialogo::Avisar(kTitulo, QStringLiteral("Informe o intervalo, em dias, entre as parcelas."));
        return;
    }
    p_.DefinirEntrada(lerDecimal(edtEntrada->text()));
    const int mantidas = p_.Gerar(n, intervalo, total());
    mostrar();
    if (mantidas > 0)
        TDialogo::Avisar(kTitulo, TextoParcelasMantidas(mantidas));
}

void TfrmCPParcela::Excluir()
{
    const int mantidas = p_.Excluir();
    mostrar();
    if (mantidas > 0)
        TDialogo::Avisar(kTitulo, TextoParcelasMantidas(mantidas));
}

void TfrmCPParcela::Concluir()
{
    p_.DefinirEntrada(lerDecimal(edtEntrada->text()));
    const QString erro = p_.Conferir(total(), p_.BonificacaoDaCompra());
    if (!erro.isEmpty()) {
        TDialogo::Avisar(kTitulo, erro, {}, erro.startsWith(QLatin1String("Gere")) ? QString() : NotaParcelasNaoConferem());
        return;
    }
    accept();
}

void TfrmCPParcela::ImportarDuplicatasDaNota()
{
    if (!p_.Parcelas().empty())
        return;
    const auto dups = LerDuplicatas(p_.XmlDaCompra());
    if (dups.empty())
        return;
    const TResultadoDuplicatas r = ResumirDuplicatas(dups);
    QString msg;
    bool usar;
    if (ConferirDuplicatas(r, p_.TotalCompra(), msg)) {
        usar = TDialogo::Confirmar(TituloDuplicatasDaNota(),
                                   TextoDuplicatasDaNota(r.Quantidade, r.Total, r.PrimeiroVencimento, r.UltimoVencimento), {},
                                   NotaDuplicatasDaNota(), QStringLiteral("Usar os vencimentos"), QStringLiteral("Parcelar manualmente"));
    } else {
        const Decimal bonus = p_.BonificacaoDaCompra();
        if (bonus > Decimal() && (p_.TotalCompra() - bonus - r.Total).abs() <= Decimal::fromString(QStringLiteral("0.02")))
            usar = TDialogo::Confirmar(TituloDuplicataMenor(), TextoDuplicataMenor(p_.TotalCompra(), r.Total, p_.TotalCompra() - r.Total), {},
                                       NotaDuplicataMenor(), QStringLiteral("Usar os vencimentos"), QStringLiteral("Parcelar manualmente"));
        else
            usar = TDialogo::Confirmar(TituloDuplicatasDaNota(), msg + QStringLiteral("\r\n\r\nUsar as duplicatas da nota mesmo assim?"), {},
                                       NotaDuplicatasDaNota(), QStringLiteral("Usar mesmo assim"), QStringLiteral("Parcelar manualmente"));
    }
    if (usar)
        p_.UsarDuplicatas(dups);
    mostrar();
}

void TfrmCPParcela::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_F2: Gerar(); break;
    case Qt::Key_F3: Excluir(); break;
    case Qt::Key_F4: reject(); break;
    case Qt::Key_F5: Concluir(); break;
    default: QDialog::keyPressEvent(e); return;
    }
    e->accept();
}

// ---------------------------------------------------------------- purchase form

TfrmCadCompra::TfrmCadCompra(TDados &dados, TDMEstoque &estoque, int compra, bool editavel, QWidget *parent)
    : QDialog(parent), d_(dados), estoque_(estoque), compra_(compra), editavel_(editavel)
{
    setObjectName(QStringLiteral("TfrmCadCompra"));
    setWindowTitle(QStringLiteral("Lançamento de Compras"));
    edtFornecedor = new QLineEdit(this);
    edtFornecedor->setPlaceholderText(QStringLiteral("Escolha o fornecedor da nota"));
    edtNota = new QLineEdit(this);
    edtChave = new QLineEdit(this);
    edtChave->setMaxLength(44);
    edtFrete = new QLineEdit(QStringLiteral("0,00"), this);
    dtEmissao = new QDateEdit(QDate::currentDate(), this);
    dtEntrada = new QDateEdit(QDate::currentDate(), this);
    chkGeraES = new QCheckBox(QStringLiteral("Gera Estoque"), this);
    chkGeraCP = new QCheckBox(QStringLiteral("Gerar Financeiro"), this);
    chkAjustaPV = new QCheckBox(QStringLiteral("Atualiza Preço de Venda"), this);
    chkGeraES->setChecked(true);
    chkGeraCP->setChecked(true);
    lblSituacao = new QLabel(QStringLiteral("ALTERANDO"), this);
    lblTotal = new QLabel(this);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Fornecedor"), edtFornecedor);
    form->addRow(QStringLiteral("Nota"), edtNota);
    form->addRow(QStringLiteral("Chave"), edtChave);
    form->addRow(QStringLiteral("Dt.Emissão"), dtEmissao);
    form->addRow(QStringLiteral("Dt.Entrada"), dtEntrada);
    form->addRow(QStringLiteral("Frete"), edtFrete);
    grade = new QTableWidget(0, 5, this);
    grade->setHorizontalHeaderLabels({QStringLiteral("Código"), QStringLiteral("Grade"), QStringLiteral("Qtd.Compra"), QStringLiteral("Preço"),
                                      QStringLiteral("Pr.Venda")});
    grade->horizontalHeader()->setStretchLastSection(true);
    // The margin bar above the items.
    edtMargem = new QLineEdit(this);
    edtMargem->setObjectName(QStringLiteral("edtMargem"));
    edtMargem->setMaximumWidth(80);
    edtMargem->setAlignment(Qt::AlignRight);
    edtMargem->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}([.,][0-9]{0,2})?")), edtMargem));
    rbItemSelecionado = new QRadioButton(QStringLiteral("Item selecionado"), this);
    rbTodos = new QRadioButton(QStringLiteral("Todos"), this);
    btnAplicarMargem = new QPushButton(QStringLiteral("Aplicar Margem"), this);
    btnAplicarMargem->setAutoDefault(false);
    lblValorCompra = new QLabel(QStringLiteral("0,0000"), this);
    lblValorMargem = new QLabel(QStringLiteral("0,0000"), this);
    lblValorVenda = new QLabel(QStringLiteral("0,0000"), this);
    for (QLabel *l : {lblValorCompra, lblValorMargem, lblValorVenda})
        l->setStyleSheet(QStringLiteral("font-weight: bold;"));
    auto *barraMargem = new QHBoxLayout;
    auto *dicaExcluir = new QLabel(QStringLiteral("Ctrl+Delete exclui o item selecionado"), this);
    dicaExcluir->setStyleSheet(QStringLiteral("color: #6C757D;"));
    barraMargem->addWidget(dicaExcluir);
    barraMargem->addStretch();
    barraMargem->addWidget(new QLabel(QStringLiteral("Margem de Lucro"), this));
    barraMargem->addWidget(edtMargem);
    barraMargem->addWidget(new QLabel(QStringLiteral("%"), this));
    barraMargem->addSpacing(8);
    barraMargem->addWidget(new QLabel(QStringLiteral("Aplicar a"), this));
    barraMargem->addWidget(rbItemSelecionado);
    barraMargem->addWidget(rbTodos);
    barraMargem->addWidget(btnAplicarMargem);
    barraMargem->addSpacing(12);
    barraMargem->addWidget(new QLabel(QStringLiteral("Valor Compra"), this));
    barraMargem->addWidget(lblValorCompra);
    barraMargem->addWidget(new QLabel(QStringLiteral("+ Valor Margem"), this));
    barraMargem->addWidget(lblValorMargem);
    barraMargem->addWidget(new QLabel(QStringLiteral("= Valor Venda"), this));
    barraMargem->addWidget(lblValorVenda);
    auto *btnItem = new QPushButton(QStringLiteral("Novo item"), this);
    connect(btnItem, &QPushButton::clicked, this, [this] {
        grade->insertRow(grade->rowCount());
        grade->setCurrentCell(grade->rowCount() - 1, 0);
    });
    // A purchase typed by hand whose supplier sent the XML: the goods entry reads it instead.
    auto *btnXml = new QPushButton(QStringLiteral("Importar XML da nota"), this);
    btnXml->setToolTip(QStringLiteral("Tem o XML do fornecedor? A entrada pelo XML preenche itens, custos e parcelas"));
    btnXml->setVisible(editavel_ && compra_ == 0);
    btnXml->setAutoDefault(false);
    connect(btnXml, &QPushButton::clicked, this, [this] {
        TLog::Passo(QStringLiteral("Compras"), QStringLiteral("lancamento manual trocado pela entrada do XML"));
        {
            TFrmXml f(d_, estoque_, this);
            f.exec();
        }
        try {
            entrada_xml::TEntradaXml(d_, estoque_).LimparStaging();
        } catch (const std::exception &e) {
            TLog::Aviso(QStringLiteral("Compras"), QStringLiteral("staging do XML nao apagado"), QString::fromUtf8(e.what()));
        }
        reject();
    });
    btnFinalizar = new QPushButton(QStringLiteral("F3 · Finalizar"), this);
    auto *btnSair = new QPushButton(QStringLiteral("ESC · Sair"), this);
    connect(btnFinalizar, &QPushButton::clicked, this, &TfrmCadCompra::Finalizar);
    connect(btnSair, &QPushButton::clicked, this, &QDialog::reject);
    connect(grade, &QTableWidget::cellChanged, this, &TfrmCadCompra::itemEditado);
    connect(grade, &QTableWidget::currentCellChanged, this, [this] { AtualizarLeituras(); });
    connect(edtMargem, &QLineEdit::textChanged, this, [this] { AtualizarLeituras(); });
    connect(btnAplicarMargem, &QPushButton::clicked, this, &TfrmCadCompra::AplicarMargem);
    auto *opcoes = new QHBoxLayout;
    for (QCheckBox *c : {chkAjustaPV, chkGeraES, chkGeraCP})
        opcoes->addWidget(c);
    opcoes->addStretch();
    opcoes->addWidget(new QLabel(QStringLiteral("TOTAL DA COMPRA"), this));
    opcoes->addWidget(lblTotal);
    auto *botoes = new QHBoxLayout;
    botoes->addWidget(btnItem);
    botoes->addWidget(btnXml);
    botoes->addStretch();
    botoes->addWidget(btnFinalizar);
    botoes->addWidget(btnSair);
    for (QPushButton *b : {btnItem, btnFinalizar, btnSair})
        b->setAutoDefault(false);
    auto *v = new QVBoxLayout(this);
    v->addWidget(lblSituacao);
    v->addLayout(form);
    v->addLayout(barraMargem);
    v->addWidget(grade, 1);
    v->addLayout(opcoes);
    v->addLayout(botoes);
    btnFinalizar->setEnabled(editavel_);
    btnAplicarMargem->setEnabled(editavel_);
    btnItem->setEnabled(editavel_ && compra_ == 0);
    if (!editavel_)
        grade->setEditTriggers(QAbstractItemView::NoEditTriggers);
    resize(820, 560);
    carregar();
}

void TfrmCadCompra::carregar()
{
    if (compra_ <= 0)
        return;
    carregando_ = true;
    db::Connection &c = d_.Conexao;
    db::Query q(c, &c.reading());
    q.exec(QStringLiteral("SELECT FORNECEDOR, NR_NOTA, CHAVE, DTEMISSAO, DTENTRADA, FRETE, GERA_ES, GERA_CP, AJUSTA_PV, STATUS, TOTAL "
                          "FROM COMPRA WHERE ID = :ID"),
           {{QStringLiteral("ID"), compra_}});
    if (q.next()) {
        edtFornecedor->setText(q.field(0).asString());
        edtNota->setText(q.field(1).asString().trimmed());
        edtChave->setText(q.field(2).asString().trimmed());
        dtEmissao->setDate(q.field(3).asDate());
        dtEntrada->setDate(q.field(4).asDate());
        edtFrete->setText(valor(q.field(5).asDecimal()));
        chkGeraES->setChecked(q.field(6).asString() != QLatin1String("N"));
        chkGeraCP->setChecked(q.field(7).asString() != QLatin1String("N"));
        chkAjustaPV->setChecked(q.field(8).asString() == QLatin1String("S"));
        lblSituacao->setText(TCompraController::TextoStatus(q.field(9).asString()));
        lblTotal->setText(valor(q.field(10).asDecimal()));
    }
    q.close();
    for (QWidget *w : std::initializer_list<QWidget *>{edtFornecedor, edtNota, edtChave, edtFrete, dtEmissao, dtEntrada, chkGeraES, chkGeraCP})
        w->setEnabled(false);
    chkAjustaPV->setEnabled(editavel_);
    grade->setRowCount(0);
    q.exec(QStringLiteral("SELECT ID, FK_PRODUTO, FK_GRADE_PRODUTO, QTD, VL_UNITARIO, PR_VENDA FROM COMPRA_ITENS WHERE FK_COMPRA = :ID ORDER BY ITEM"),
           {{QStringLiteral("ID"), compra_}});
    int l = 0;
    while (q.next()) {
        grade->insertRow(l);
        auto *codigo = new QTableWidgetItem(q.field(1).asString());
        codigo->setData(Qt::UserRole, int(q.field(0).asInt()));
        codigo->setFlags(codigo->flags() & ~Qt::ItemIsEditable);
        grade->setItem(l, 0, codigo);
        auto *g = new QTableWidgetItem(q.field(2).asString());
        g->setFlags(g->flags() & ~Qt::ItemIsEditable);
        grade->setItem(l, 1, g);
        grade->setItem(l, 2, new QTableWidgetItem(estoque::Numero(q.field(3).asDecimal(), 0, 3)));
        grade->setItem(l, 3, new QTableWidgetItem(valor(q.field(4).asDecimal())));
        grade->setItem(l, 4, new QTableWidgetItem(valor(q.field(5).asDecimal())));
        ++l;
    }
    carregando_ = false;
}

void TfrmCadCompra::itemEditado(int linha, int coluna)
{
    // A stored item's quantity or cost: saved at once, with its stock (one transaction).
    if (carregando_)
        return;
    AtualizarLeituras();
    if (compra_ <= 0 && coluna == 0 && grade->item(linha, 0)) {
        // A product that keeps variants: the variant row that is coming in.
        const int produto = grade->item(linha, 0)->text().trimmed().toInt();
        if (TFrmGradeEntrada::ProdutoTemGrade(d_, produto)) {
            const int g = TFrmGradeEntrada::Escolher(d_, produto, this);
            grade->setItem(linha, 1, new QTableWidgetItem(g > 0 ? QString::number(g) : QString()));
        }
        return;
    }
    if (compra_ <= 0 || coluna < 2 || coluna > 4)
        return;
    if (coluna == 4) {
        // The sale price of a stored item.
        const int item = grade->item(linha, 0) ? grade->item(linha, 0)->data(Qt::UserRole).toInt() : 0;
        if (item <= 0 || !grade->item(linha, 4))
            return;
        try {
            TCompraController(d_, estoque_).AlterarPrecoVenda(item, lerDecimal(grade->item(linha, 4)->text()));
        } catch (const std::exception &e) {
            TDialogo::Erro(kAtencao, QString::fromUtf8(e.what()));
        }
        carregar();
        return;
    }
    const int item = grade->item(linha, 0) ? grade->item(linha, 0)->data(Qt::UserRole).toInt() : 0;
    if (item <= 0 || !grade->item(linha, 2) || !grade->item(linha, 3))
        return;
    try {
        TCompraController(d_, estoque_).AlterarItem(item, lerDecimal(grade->item(linha, 2)->text()), lerDecimal(grade->item(linha, 3)->text()),
                                                    d_.idUsuario);
    } catch (const std::exception &e) {
        TDialogo::Erro(kAtencao, QString::fromUtf8(e.what()));
    }
    carregar();
}

bool TfrmCadCompra::Finalizar()
{
    if (!btnFinalizar->isEnabled())
        return false;
    btnFinalizar->setEnabled(false);
    const auto fim = qScopeGuard([this] { btnFinalizar->setEnabled(true); });
    TCompraController ctl(d_, estoque_);
    if (compra_ <= 0) {
        TCabecalhoCompra cab;
        cab.Fornecedor = edtFornecedor->text().trimmed().toInt();
        std::vector<TItemCompra> itens;
        for (int l = 0; l < grade->rowCount(); ++l) {
            auto texto = [&](int c) { return grade->item(l, c) ? grade->item(l, c)->text() : QString(); };
            TItemCompra i;
            i.Produto = texto(0).trimmed().toInt();
            if (i.Produto <= 0)
                continue;
            i.Grade = texto(1).trimmed().toInt();
            i.Qtd = lerDecimal(texto(2));
            i.VlUnitario = lerDecimal(texto(3));
            i.PrVenda = lerDecimal(texto(4));
            itens.push_back(i);
        }
        if (itens.empty()) {
            TDialogo::Avisar(kAtencao, QStringLiteral("Informe os itens da compra."));
            return false;
        }
        if (cab.Fornecedor <= 0) {
            TDialogo::Avisar(kAtencao, QStringLiteral("Informe o fornecedor da compra."));
            return false;
        }
        const QString chave = edtChave->text().trimmed();
        if (!chave.isEmpty()) {
            const auto dadosChave = TCompraController::LerChave(chave);
            if (!dadosChave) {
                edtChave->setFocus();
                TDialogo::Erro(kAtencao, QStringLiteral("Chave da NFe é Inválida"));
                return false;
            }
            cab.Chave = chave;
            cab.Modelo = dadosChave->Modelo;
            cab.Serie = dadosChave->Serie;
            cab.NrNota = dadosChave->NrNota;
        } else {
            cab.NrNota = edtNota->text().trimmed();
        }
        cab.DtEmissao = dtEmissao->date();
        cab.DtEntrada = dtEntrada->date();
        cab.Frete = lerDecimal(edtFrete->text());
        cab.GeraES = chkGeraES->isChecked() ? QStringLiteral("S") : QStringLiteral("N");
        cab.GeraCP = chkGeraCP->isChecked() ? QStringLiteral("S") : QStringLiteral("N");
        cab.AjustaPV = chkAjustaPV->isChecked() ? QStringLiteral("S") : QStringLiteral("N");
        try {
            compra_ = ctl.GravarCompra(cab, itens, d_.idUsuario);
        } catch (const std::exception &e) {
            TDialogo::Erro(kAtencao, QString::fromUtf8(e.what()));
            return false;
        }
        carregar();
    } else {
        d_.Conexao.execute(QStringLiteral("UPDATE COMPRA SET AJUSTA_PV = :PV WHERE ID = :ID"),
                           {{QStringLiteral("PV"), chkAjustaPV->isChecked() ? QStringLiteral("S") : QStringLiteral("N")},
                            {QStringLiteral("ID"), compra_}});
        d_.Conexao.commit();
    }
    const int semPreco = ctl.ItensSemPreco(compra_);
    if (semPreco > 0 &&
        TDialogo::Escolher(QStringLiteral("Produto sem preço de venda"),
                           QStringLiteral("%1 %2 vinculado a um produto que ficará SEM preço de venda.")
                               .arg(semPreco)
                               .arg(Plural(semPreco, QStringLiteral("item está"), QStringLiteral("itens estão"))),
                           {QStringLiteral("Voltar e informar os preços"), QStringLiteral("Finalizar assim mesmo")}, {},
                           QStringLiteral("A coluna Pr.Venda desta tela aceita o preço item a item.")) != 1)
        return false;
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Tem certeza que FINALIZAR COMPRA?")))
        return false;
    TParcelasCompra parcelas(d_, compra_);
    parcelas.Carregar();
    const bool gerar = chkGeraCP->isChecked() && parcelas.TotalCompra() > Decimal();
    if (gerar) {
        TfrmCPParcela f(d_, parcelas, this);
        f.ImportarDuplicatasDaNota();
        if (f.exec() != QDialog::Accepted) {
            TLog::Info(QStringLiteral("Compras"), QStringLiteral("Finalizar: cancelado pelo operador"),
                       QStringLiteral("compra=%1 segue ABERTA").arg(compra_));
            return false;
        }
    }
    try {
        ctl.FinalizarCompra(compra_, gerar ? &parcelas : nullptr, d_.idUsuario, edtFornecedor->text());
    } catch (const std::exception &e) {
        TDialogo::Erro(kAtencao, QString::fromUtf8(e.what()));
        return false;
    }
    accept();
    return true;
}

void TfrmCadCompra::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_F3) {
        Finalizar();
        e->accept();
        return;
    }
    if (e->key() == Qt::Key_Delete && (e->modifiers() & Qt::ControlModifier) && editavel_ && compra_ > 0) {
        const int l = grade->currentRow();
        const int item = l >= 0 && grade->item(l, 0) ? grade->item(l, 0)->data(Qt::UserRole).toInt() : 0;
        if (item > 0) {
            try {
                TCompraController(d_, estoque_).ExcluirItem(item, d_.idUsuario);
            } catch (const std::exception &ex) {
                TDialogo::Erro(kAtencao, QString::fromUtf8(ex.what()));
            }
            carregar();
        }
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

namespace {
Decimal margemDigitada(const QLineEdit *e) { return lerDecimal(e->text().trimmed().isEmpty() ? QStringLiteral("0") : e->text()); }
QString quatroCasas(const Decimal &v) { return estoque::Numero(v, 4, 4, true); }
} // namespace

void TfrmCadCompra::AtualizarLeituras()
{
    const int l = grade->currentRow();
    if (l < 0 || !grade->item(l, 3)) {
        for (QLabel *x : {lblValorCompra, lblValorMargem, lblValorVenda})
            x->setText(QStringLiteral("0,0000"));
        return;
    }
    const Decimal custo = lerDecimal(grade->item(l, 3)->text());
    const Decimal margem = (custo * margemDigitada(edtMargem)).divided(Decimal::fromInt(100), 4);
    lblValorCompra->setText(quatroCasas(custo));
    lblValorMargem->setText(quatroCasas(margem));
    lblValorVenda->setText(quatroCasas(custo + margem));
}

void TfrmCadCompra::AplicarMargem()
{
    if (!rbItemSelecionado->isChecked() && !rbTodos->isChecked()) {
        TDialogo::Avisar(QStringLiteral("Margem em lote"), QStringLiteral("Escolha como deseja aplicar a margem."));
        return;
    }
    if (grade->rowCount() == 0) {
        TDialogo::Avisar(kAtencao, QStringLiteral("Esta compra não tem itens."));
        return;
    }
    const Decimal margem = margemDigitada(edtMargem);
    const int atual = std::max(grade->currentRow(), 0);
    if (compra_ > 0) {
        const int item = rbTodos->isChecked() ? 0 : (grade->item(atual, 0) ? grade->item(atual, 0)->data(Qt::UserRole).toInt() : -1);
        try {
            TCompraController(d_, estoque_).AplicarMargem(compra_, item, margem);
        } catch (const std::exception &e) {
            TDialogo::Erro(kAtencao, QString::fromUtf8(e.what()));
        }
        carregar();
        grade->setCurrentCell(std::min(atual, grade->rowCount() - 1), 4);
        return;
    }
    // A purchase not yet saved: the grid's rows.
    for (int l = rbTodos->isChecked() ? 0 : atual; l < grade->rowCount(); ++l) {
        const Decimal custo = grade->item(l, 3) ? lerDecimal(grade->item(l, 3)->text()) : Decimal();
        grade->setItem(l, 4, new QTableWidgetItem(valor(TCompraController::PrecoPelaMargem(custo, margem))));
        if (!rbTodos->isChecked())
            break;
    }
}
