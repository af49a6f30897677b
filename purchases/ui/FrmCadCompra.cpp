/*
 * Runs the manual entry of a purchase and the small dialog that splits its total into
 * installments. The purchase is stored with its first item; from then on edits to the header and
 * to stored items are saved as they are made, and carregar() redraws the form from the database.
 * At most one row is unsaved, the one at index pendente_, until GravarItemPendente posts it. While
 * carregando_ is set, changes made by the code are not taken for typing. status_, xml_ and
 * editavel_ decide what may be typed. Finalizar posts the open row, asks its questions, shows
 * TfrmCPParcela when payables are wanted and hands over to TCompraController.
 */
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
#include "core/access/DireitosTela.h"
#include "ui/Paineis.h"
#include "ui/shell/GradeBS.h"
#include "ui/shell/GridColunas.h"
#include "ui/shell/GridColunasUI.h"

#include <QComboBox>
#include <QCompleter>
#include <QApplication>
#include <QCoreApplication>
#include <QGridLayout>
#include <QStandardItemModel>
#include <QTimer>
#include <limits>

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
#include <QStyle>
#include <QVBoxLayout>

using db::Decimal;
using namespace textos_compras;

namespace {
const QString kTitulo = QStringLiteral("Parcelas da compra");
const QString kAtencaoFrmCadCompra = QStringLiteral("Atenção");
QString valor(const Decimal &v) { return estoque::Numero(v, 2, 2, true); }
// Text that cannot be read counts as zero, so a caller that must tell a bad number from a zero
// needs the optional that LerNumero gives.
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
    // The amount to split is the purchase total less the cash entry: 1.000,00 with an entry of
    // 200,00 shows 800,00. It is worked out from TotalCompra() again on each change, so correcting
    // the entry does not subtract twice.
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
        // In a dialog Qt lets Enter press an auto-default button; with this off, Enter in a field
        // does not generate, delete or conclude anything.
        b->setAutoDefault(false);
        botoes->addWidget(b);
    }
    auto *cab = new TCabecalhoBS(this);
    cab->PorTitulo(QStringLiteral("Contas à Pagar - Parcelas"));
    auto *v = new QVBoxLayout(this);
    v->addWidget(cab);
    v->addLayout(form);
    v->addWidget(grade, 1);
    v->addWidget(lblSoma, 0, Qt::AlignRight);
    v->addLayout(botoes);
    resize(520, 460);
    mostrar();
}

// The label itself holds the amount to split, and Gerar and Concluir read it back here. It was
// written with points grouping thousands, so they go first: "1.234,50" is read as "1234,50".
Decimal TfrmCPParcela::total() const { return lerDecimal(lblTotal->text().remove(QLatin1Char('.'))); }

// The grid is redrawn whole from p_. Whatever changes the installments changes p_ first and calls
// this after, which keeps the rows and the sum below them in step.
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

// Text that is not a whole number reads as 0 and is refused by the same tests as a zero or a
// negative. The entry is handed to p_ before the installments are made, and total() already has it
// taken off, so the installments share only the rest. A result above zero is the number of
// installments that were kept, which the operator is told.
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

// As in Gerar, a count above zero means some installments stayed, and the operator is told how
// many.
void TfrmCPParcela::Excluir()
{
    const int mantidas = p_.Excluir();
    mostrar();
    if (mantidas > 0)
        TDialogo::Avisar(kTitulo, TextoParcelasMantidas(mantidas));
}

void TfrmCPParcela::Concluir()
{
    // Handed over again, because the entry may have been edited after the installments were
    // generated, or none were generated here at all.
    p_.DefinirEntrada(lerDecimal(edtEntrada->text()));
    const QString erro = p_.Conferir(total(), p_.BonificacaoDaCompra());
    if (!erro.isEmpty()) {
        // The start of the message decides whether the explanatory note goes with it: a text
        // beginning with "Gere" is shown alone. Rewording what Conferir returns can therefore
        // change this dialog.
        TDialogo::Avisar(kTitulo, erro, {}, erro.startsWith(QLatin1String("Gere")) ? QString() : NotaParcelasNaoConferem());
        return;
    }
    accept();
}

// Offers the note's own due dates as installments. It steps back when installments already exist,
// so they are not replaced, and when the purchase's XML has no duplicates. Finalizar queues it to
// run once the dialog is open.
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
    // Three questions are possible: the duplicates agree with the total, they fall short by the
    // bonus, or they differ for another reason, when msg tells what is wrong. A yes has the same
    // effect in each case.
    if (ConferirDuplicatas(r, p_.TotalCompra(), msg)) {
        usar = TDialogo::Confirmar(TituloDuplicatasDaNota(),
                                   TextoDuplicatasDaNota(r.Quantidade, r.Total, r.PrimeiroVencimento, r.UltimoVencimento), {},
                                   NotaDuplicatasDaNota(), QStringLiteral("Usar os vencimentos"), QStringLiteral("Parcelar manualmente"));
    } else {
        // Goods given as a bonus are in the purchase total but not in what the supplier charges.
        // With a total of 100,00, a bonus of 10,00 and duplicates of 89,99, the difference is
        // 0,01, within the 0.02 allowed for rounding, so the shortfall is explained as the bonus.
        const Decimal bonus = p_.BonificacaoDaCompra();
        if (bonus > Decimal() && (p_.TotalCompra() - bonus - r.Total).abs() <= Decimal::fromString(QStringLiteral("0.02")))
            usar = TDialogo::Confirmar(TituloDuplicataMenor(), TextoDuplicataMenor(p_.TotalCompra(), r.Total, p_.TotalCompra() - r.Total), {},
                                       NotaDuplicataMenor(), QStringLiteral("Usar os vencimentos"), QStringLiteral("Parcelar manualmente"));
        else
            usar = TDialogo::Confirmar(TituloDuplicatasDaNota(), msg + QStringLiteral("\r\n\r\nUsar as duplicatas da nota mesmo assim?"), {},
                                       NotaDuplicatasDaNota(), QStringLiteral("Usar mesmo assim"), QStringLiteral("Parcelar manualmente"));
    }
    // A refusal leaves p_ without installments, and the operator generates them with F2.
    if (usar)
        p_.UsarDuplicatas(dups);
    mostrar();
}

// The four function keys mirror the buttons. Other keys go to QDialog, which keeps Esc closing the
// dialog as a rejection.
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

std::function<int(TDados &, TDMEstoque &, int)> TfrmCadCompra::OnCadastroProduto;
// Hook for choosing a product by free text. A result above zero is the chosen code; with no hook
// set, a text that is neither a code nor a barcode is reported as not found. The registration
// hooks are tested before use as well.
std::function<int(TDados &, const QString &)> TfrmCadCompra::OnPesquisarProduto;
std::function<int(TDados &)> TfrmCadCompra::OnCadastroPessoa;

namespace {
const QString kCategoriaFrmCadCompra = QStringLiteral("Compras");
const int kIdItem = Qt::UserRole + 1;   // on the "Item" cell: COMPRA_ITENS.ID, 0 while being typed
const int kCodGrade = Qt::UserRole + 1; // on the "Grade" cell: PRODUTO_GRADE.CODIGO
// In the order of the column enum, since the same index picks the name here, the title, the width
// and the cell. A new column has to enter at the same place in those lists, in the SELECT of
// carregar() and in the row it builds.
const char *const kCampos[TfrmCadCompra::NColunas] = {"ITEM",      "FK_PRODUTO", "REFERENCIA", "PRODUTO",   "GRADE",   "QTD",
                                                       "VL_UNITARIO", "VL_ITEM",  "PR_VENDA",   "CFOP",      "CST_ICM", "BASE_ICMS",
                                                       "ALIQ_ICMS", "VL_ICMS",    "BASE_ST",    "VL_ST",     "ALIQ_IPI"};
// The money and rate columns among those typed on an item.
bool colunaDeValor(int c) { return c >= TfrmCadCompra::cBaseIcms && c <= TfrmCadCompra::cAliqIpi; }
QString quatroCasas(const Decimal &v) { return estoque::Numero(v, 4, 4, true); }
QString qtd(const Decimal &v) { return estoque::Numero(v, 0, 3, true); }
QString simNao(bool v) { return v ? QStringLiteral("S") : QStringLiteral("N"); }
// Dark text on the amber badge, white on the others. The colour is compared with the literal that
// carregar() uses for its default badge, so the two must change together.
QString corDoTexto(const QString &fundo) { return fundo == QLatin1String("#B98900") ? QStringLiteral("#212529") : QStringLiteral("#FFFFFF"); }
QString erroDe(const std::exception &e) { return QString::fromUtf8(e.what()); }
// A number as the grid shows it or the operator types it: with a comma the points group
// thousands ("1.234,5"); without one, points in groups of three do ("1.000"), else a point is
// the decimal point ("1.5"). Empty: nothing.
std::optional<Decimal> lerNumeroDaGrade(const QString &texto)
{
    QString t = texto.trimmed();
    // "1.234.567" matches and loses its points, "12.50" does not and keeps its decimal point. With
    // exactly three digits after the point the grouping reading wins: "1.250" is one thousand two
    // hundred and fifty.
    static const QRegularExpression milhares(QStringLiteral("^-?[0-9]{1,3}(\\.[0-9]{3})+$"));
    if (t.contains(u',') || milhares.match(t).hasMatch())
        t.remove(u'.');
    return estoque::LerNumero(t);
}
} // namespace

// The name under which the column settings are kept: the constructor applies them by it and
// EscolherColunas() edits them by it.
const QString TfrmCadCompra::GRID_ITENS_COMPRA = QStringLiteral("COMPRA_ITENS");

TfrmCadCompra::TfrmCadCompra(TDados &dados, TDMEstoque &estoque, int compra, bool editavel, QWidget *parent)
    : QDialog(parent), d_(dados), estoque_(estoque), compra_(compra), editavel_(editavel)
{
    // Widgets are built first and connected after, so the initial check marks, texts and dates set
    // while building do not run any save. The suppliers and the purchase itself are loaded at the
    // very end, when the widgets and connections they touch exist.
    setObjectName(QStringLiteral("TfrmCadCompra"));
    setWindowTitle(QStringLiteral("Lançamento de Compras"));
    setStyleSheet(QStringLiteral("TfrmCadCompra { background: #F4F6F9; }"));
    try {
        // Header bar: title, the state seal and the total.
        auto *cab = new TCabecalhoBS(this);
        cab->PorTitulo(QStringLiteral("Lançamento de Compras"));
        cab->PorSubtitulo(QStringLiteral("Confira os itens, o custo e o preço de venda: o Finalizar grava estoque, custo e financeiro de uma vez."));
        // Builds a small title over a value and hands the value's label back through the
        // reference, which is how lblSituacao and lblTotal get created.
        auto selo = [this](const QString &titulo, QLabel *&valor, int largura) {
            auto *w = new QWidget(this);
            w->setFixedWidth(largura);
            auto *v = new QVBoxLayout(w);
            v->setContentsMargins(0, 0, 0, 0);
            v->addStretch();
            auto *t = new QLabel(titulo, w);
            t->setStyleSheet(QStringLiteral("color: #6C757D; font-size: 8pt;"));
            t->setAlignment(Qt::AlignCenter);
            valor = new QLabel(w);
            valor->setAlignment(Qt::AlignCenter);
            v->addWidget(t);
            v->addWidget(valor);
            v->addStretch();
            return w;
        };
        auto *topo = new QHBoxLayout;
        topo->addWidget(cab, 1);
        topo->addWidget(selo(QStringLiteral("SITUAÇÃO"), lblSituacao, 130));
        topo->addWidget(selo(QStringLiteral("TOTAL DA COMPRA"), lblTotal, 170));
        lblTotal->setStyleSheet(QStringLiteral("font-size: 16pt; font-weight: bold; color: #198754;"));

        // The data card.
        auto *cartaoDados = new TPainelBS(this);
        cartaoDados->ComoCartao(BS_FUNDO);
        cartaoDados->setObjectName(QStringLiteral("cartaoDados"));
        auto *gd = new QGridLayout(cartaoDados);
        gd->setContentsMargins(12, 8, 12, 8);
        gd->setVerticalSpacing(2);
        // A logical row takes two grid rows, the title over its field: row 1 uses grid rows 2 and
        // 3. The buddy ties the title to its field.
        auto titulo = [&](const QString &t, QWidget *campo, int linha, int coluna, int span = 1) {
            auto *l = new QLabel(t, cartaoDados);
            l->setStyleSheet(QStringLiteral("color: #6C757D; font-size: 8pt;"));
            l->setBuddy(campo);
            gd->addWidget(l, linha * 2, coluna, 1, span);
            gd->addWidget(campo, linha * 2 + 1, coluna, 1, span);
        };
        auto rotulo = [&](QLabel *&l) {
            l = new QLabel(cartaoDados);
            l->setStyleSheet(QStringLiteral("font-weight: bold;"));
            l->setMinimumHeight(22);
            return l;
        };
        titulo(QStringLiteral("Número"), rotulo(lblNumero), 0, 0);
        titulo(QStringLiteral("Empresa"), rotulo(lblEmpresa), 0, 1, 2);
        cbFornecedor = new QComboBox(cartaoDados);
        cbFornecedor->setObjectName(QStringLiteral("cbFornecedor"));
        cbFornecedor->setEditable(true);
        // What is typed serves to search the list and does not become a new entry. Fornecedor()
        // relies on this: it accepts only a text equal to that of the selected item.
        cbFornecedor->setInsertPolicy(QComboBox::NoInsert);
        cbFornecedor->lineEdit()->setPlaceholderText(QStringLiteral("Escolha o fornecedor da nota"));
        cbFornecedor->setToolTip(QStringLiteral("Escolha o fornecedor da nota (digite parte do nome ou o código)"));
        // Matches anywhere in the text, so a piece from the middle of a name, or the code at its
        // start, finds the supplier.
        cbFornecedor->completer()->setFilterMode(Qt::MatchContains);
        cbFornecedor->completer()->setCompletionMode(QCompleter::PopupCompletion);
        cbFornecedor->setMinimumWidth(320);
        titulo(QStringLiteral("Fornecedor"), cbFornecedor, 0, 3, 4);
        titulo(QStringLiteral("UF"), rotulo(lblUf), 0, 7);
        titulo(QStringLiteral("CNPJ"), rotulo(lblCnpj), 0, 8, 2);
        edtChave = new QLineEdit(cartaoDados);
        edtChave->setObjectName(QStringLiteral("edtChave"));
        edtChave->setMaxLength(44);
        // This restricts typing to digits and to the length. Whether the key is a real one is
        // decided in validarChave(), when the field is left.
        edtChave->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,44}")), edtChave));
        edtChave->setToolTip(QStringLiteral("Os 44 dígitos da chave de acesso da NF-e (deixe em branco quando não houver)"));
        edtChave->setMinimumWidth(330);
        titulo(QStringLiteral("Chave"), edtChave, 1, 0, 4);
        edtNota = new QLineEdit(cartaoDados);
        edtNota->setMaxLength(15);
        titulo(QStringLiteral("Nota"), edtNota, 1, 4);
        edtModelo = new QLineEdit(cartaoDados);
        edtModelo->setMaxLength(3);
        edtModelo->setMaximumWidth(50);
        titulo(QStringLiteral("Modelo"), edtModelo, 1, 5);
        edtSerie = new QLineEdit(cartaoDados);
        edtSerie->setMaxLength(3);
        edtSerie->setMaximumWidth(50);
        titulo(QStringLiteral("Série"), edtSerie, 1, 6);
        dtEmissao = new QDateEdit(QDate::currentDate(), cartaoDados);
        dtEntrada = new QDateEdit(QDate::currentDate(), cartaoDados);
        for (QDateEdit *dt : {dtEmissao, dtEntrada}) {
            dt->setCalendarPopup(true);
            dt->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
            dt->setToolTip(QStringLiteral("Digite a data ou F4 para o calendário"));
        }
        dtEntrada->setObjectName(QStringLiteral("dtEntrada"));
        titulo(QStringLiteral("Dt.Emissão"), dtEmissao, 1, 7);
        titulo(QStringLiteral("Dt.Entrada"), dtEntrada, 1, 8);
        gd->setColumnStretch(3, 1);

        // The items card: the margin bar over the grid.
        auto *cartaoItens = new TPainelBS(this);
        cartaoItens->ComoCartao(BS_FUNDO);
        auto *vi = new QVBoxLayout(cartaoItens);
        vi->setContentsMargins(8, 6, 8, 8);
        edtMargem = new QLineEdit(cartaoItens);
        edtMargem->setObjectName(QStringLiteral("edtMargem"));
        edtMargem->setMaximumWidth(80);
        edtMargem->setAlignment(Qt::AlignRight);
        edtMargem->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}([.,][0-9]{0,2})?")), edtMargem));
        rbItemSelecionado = new QRadioButton(QStringLiteral("Item selecionado"), cartaoItens);
        rbTodos = new QRadioButton(QStringLiteral("Todos"), cartaoItens);
        btnAplicarMargem = new QPushButton(QStringLiteral("Aplicar Margem"), cartaoItens);
        btnAplicarMargem->setAutoDefault(false);
        lblValorCompra = new QLabel(QStringLiteral("0,0000"), cartaoItens);
        lblValorMargem = new QLabel(QStringLiteral("0,0000"), cartaoItens);
        lblValorVenda = new QLabel(QStringLiteral("0,0000"), cartaoItens);
        for (QLabel *l : {lblValorCompra, lblValorMargem, lblValorVenda})
            l->setStyleSheet(QStringLiteral("font-weight: bold;"));
        auto *barraMargem = new QHBoxLayout;
        auto *dicaExcluir = new QLabel(QStringLiteral("Ctrl+Delete exclui o item selecionado"), cartaoItens);
        dicaExcluir->setStyleSheet(QStringLiteral("color: #6C757D;"));
        barraMargem->addWidget(dicaExcluir);
        barraMargem->addStretch();
        barraMargem->addWidget(new QLabel(QStringLiteral("Margem de Lucro"), cartaoItens));
        barraMargem->addWidget(edtMargem);
        barraMargem->addWidget(new QLabel(QStringLiteral("%"), cartaoItens));
        barraMargem->addSpacing(8);
        barraMargem->addWidget(new QLabel(QStringLiteral("Aplicar a"), cartaoItens));
        barraMargem->addWidget(rbItemSelecionado);
        barraMargem->addWidget(rbTodos);
        barraMargem->addWidget(btnAplicarMargem);
        barraMargem->addSpacing(12);
        barraMargem->addWidget(new QLabel(QStringLiteral("Valor Compra"), cartaoItens));
        barraMargem->addWidget(lblValorCompra);
        barraMargem->addWidget(new QLabel(QStringLiteral("+ Valor Margem"), cartaoItens));
        barraMargem->addWidget(lblValorMargem);
        barraMargem->addWidget(new QLabel(QStringLiteral("= Valor Venda"), cartaoItens));
        barraMargem->addWidget(lblValorVenda);
        vi->addLayout(barraMargem);

        modelo = new QStandardItemModel(0, NColunas, this);
        // The field name goes in the header's edit role, and the same name is used below to ask
        // the grid for the column's settings.
        for (int c = 0; c < NColunas; ++c)
            modelo->setHeaderData(c, Qt::Horizontal, QString::fromLatin1(kCampos[c]), Qt::EditRole);
        grade = new TGradeBS(cartaoItens);
        grade->setObjectName(QStringLiteral("gradeItens"));
        grade->PorBotaoIncluir(true);
        grade->PorTextoVazio(QStringLiteral("Nenhum item. Insert (ou o + no canto) inclui um item: digite o código, o código de barras ou "
                                            "parte da descrição do produto."));
        const QStringList titulos{QStringLiteral("Item"),      QStringLiteral("Código"),    QStringLiteral("Referência"),
                                  QStringLiteral("Produto"),   QStringLiteral("Grade"),     QStringLiteral("Qtd.Compra"),
                                  QStringLiteral("Preço"),     QStringLiteral("Total"),     QStringLiteral("Pr.Venda"),
                                  QStringLiteral("CFOP"),      QStringLiteral("CST"),       QStringLiteral("Base ICMS"),
                                  QStringLiteral("Aliq.ICMS%"), QStringLiteral("VL.ICMS"),  QStringLiteral("Base ST."),
                                  QStringLiteral("VL.ST"),     QStringLiteral("IPI%")};
        for (int c = 0; c < NColunas; ++c) {
            TColunaBS *col = grade->Coluna(QString::fromLatin1(kCampos[c]));
            col->PorTitulo(titulos[c]);
            // A first cut by column, for what the program fills in. The finer rules, which depend
            // on the purchase's state and on the row, are set cell by cell in ajustarEdicao().
            col->PorSomenteLeitura(c == cItem || c == cReferencia || c == cProduto || c == cGrade || c == cTotal);
            if ((c >= cQtd && c <= cPrVenda) || colunaDeValor(c) || c == cItem) {
                col->PorAlinhamento(taDireita);
                col->PorAlinhamentoTitulo(taDireita);
            }
            // The item's taxes: hidden until chosen in the column settings.
            col->PorVisivel(c < cCfop);
        }
        grade->setModel(modelo);
        grade->horizontalHeader()->setStretchLastSection(false);
        grade->horizontalHeader()->setSectionResizeMode(cProduto, QHeaderView::Stretch);
        // The 0 belongs to the product column, which stretches over the free space; the loop below
        // skips it.
        const int larguras[NColunas] = {44, 80, 100, 0, 130, 90, 100, 100, 100, 60, 56, 100, 84, 90, 100, 90, 60};
        for (int c = 0; c < NColunas; ++c)
            if (larguras[c] > 0)
                grade->setColumnWidth(c, larguras[c]);
        // The grid's include button takes the same path as Down on the last row and Enter past the
        // last column, so a row still open is dealt with first.
        grade->OnIncluir = [this](TGradeBS *) { NovoItem(); };
        TGridColunas::Aplicar(grade, GRID_ITENS_COMPRA);
        // The right button on the grid or on its titles opens the column settings.
        grade->setContextMenuPolicy(Qt::CustomContextMenu);
        grade->horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(grade, &QWidget::customContextMenuRequested, this, [this] { EscolherColunas(); });
        connect(grade->horizontalHeader(), &QWidget::customContextMenuRequested, this, [this] { EscolherColunas(); });
        grade->installEventFilter(this);
        vi->addWidget(grade, 1);

        // The totals card: parameters and the totals.
        auto *cartaoTotais = new TPainelBS(this);
        cartaoTotais->ComoCartao(BS_FUNDO);
        cartaoTotais->setStyleSheet(QStringLiteral("QLineEdit[readOnly=\"true\"] { background: #E9ECEF; color: #495057; }"));
        auto *gt = new QGridLayout(cartaoTotais);
        gt->setContentsMargins(12, 6, 12, 6);
        gt->setVerticalSpacing(2);
        auto secao = [&](const QString &t, int coluna, int span) {
            auto *l = new QLabel(t, cartaoTotais);
            l->setStyleSheet(QStringLiteral("color: #0D6EFD; font-weight: bold; font-size: 8pt;"));
            gt->addWidget(l, 0, coluna, 1, span);
        };
        secao(QStringLiteral("PARÂMETROS"), 0, 1);
        secao(QStringLiteral("TOTAIS"), 1, 16);
        chkAjustaPV = new QCheckBox(QStringLiteral("Atualiza Preço de Venda"), cartaoTotais);
        chkGeraES = new QCheckBox(QStringLiteral("Gera Estoque"), cartaoTotais);
        chkGeraCP = new QCheckBox(QStringLiteral("Gerar Financeiro"), cartaoTotais);
        chkGeraES->setChecked(true);
        chkGeraCP->setChecked(true);
        chkGeraES->setToolTip(QStringLiteral("Só pode ser mudado enquanto a compra não tem itens"));
        gt->addWidget(chkAjustaPV, 1, 0);
        gt->addWidget(chkGeraES, 2, 0);
        gt->addWidget(chkGeraCP, 3, 0);
        const QStringList nomes{QStringLiteral("SubTotal"),  QStringLiteral("Base ICMS"),   QStringLiteral("Valor ICMS"), QStringLiteral("Base IPI"),
                                QStringLiteral("Valor IPI"), QStringLiteral("Base PIS"),    QStringLiteral("Valor PIS"),  QStringLiteral("Frete"),
                                QStringLiteral("Seguro"),    QStringLiteral("Outras"),      QStringLiteral("Base Cofins"), QStringLiteral("Desconto"),
                                QStringLiteral("Valor Cofins"), QStringLiteral("Total"),    QStringLiteral("Valor ST"),   QStringLiteral("Base ST")};
        // Parallel to the titles above: the title at index i belongs to the field at index i.
        // carregar() fills the same sixteen fields in this same order from consecutive columns of
        // its query.
        QLineEdit **campos[] = {&edtSubTotal, &edtBaseICMS, &edtValorICMS, &edtBaseIPI, &edtValorIPI, &edtBasePIS, &edtValorPIS, &edtFrete,
                                &edtSeguro,   &edtOutras,   &edtBaseCofins, &edtDesconto, &edtValorCofins, &edtTotal, &edtValorST, &edtBaseST};
        for (int i = 0; i < nomes.size(); ++i) {
            auto *t = new QLabel(nomes[i], cartaoTotais);
            t->setStyleSheet(QStringLiteral("color: #6C757D; font-size: 8pt;"));
            auto *e = new QLineEdit(QStringLiteral("0,00"), cartaoTotais);
            // The object name is the title without its blanks: "Base ICMS" gives "edtBaseICMS".
            e->setObjectName(QStringLiteral("edt") + QString(nomes[i]).remove(u' '));
            e->setAlignment(Qt::AlignRight);
            e->setMaximumWidth(110);
            // Digits with points, then at most two decimals after a comma. No minus sign is
            // accepted, so these totals cannot be typed as negatives.
            e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]{0,12}(,[0-9]{0,2})?")), e));
            *campos[i] = e;
            // Eight columns of two rows: title over value.
            const int linha = 1 + (i / 8) * 2, coluna = 1 + (i % 8) * 2;
            // Index 9, "Outras", falls on grid row 1 + 1 * 2 = 3 and column 1 + 1 * 2 = 3, with
            // its value on row 4.
            gt->addWidget(t, linha, coluna, 1, 2);
            gt->addWidget(e, linha + 1, coluna, 1, 2);
        }
        edtTotal->setStyleSheet(QStringLiteral("font-weight: bold; color: #198754;"));
        gt->setColumnStretch(0, 1);

        // The footer.
        auto botao = [this](const QString &texto, const QString &dica) {
            auto *b = new QPushButton(texto, this);
            b->setToolTip(dica);
            b->setAutoDefault(false);
            return b;
        };
        btnFinalizar = botao(QStringLiteral("F3 · Finalizar"), QStringLiteral("Grava estoque, custo, preço de venda e contas a pagar, e fecha a compra"));
        btnFinalizar->setStyleSheet(QStringLiteral("font-weight: bold;"));
        btnProdutos = botao(QStringLiteral("F4 · Produtos"), QStringLiteral("Cadastra um produto novo"));
        btnPessoas = botao(QStringLiteral("F5 · Pessoas"), QStringLiteral("Cadastra um fornecedor novo"));
        btnSair = botao(QStringLiteral("ESC · Sair"), QStringLiteral("Fecha a tela; a compra fica ABERTA com o que já foi gravado"));
        // A purchase typed by hand whose supplier sent the XML: the goods entry reads it instead.
        auto *btnXml = botao(QStringLiteral("Importar XML da nota"), QStringLiteral("Tem o XML do fornecedor? A entrada pelo XML preenche itens, custos e parcelas"));
        // Offered only on a new purchase open for editing; one already stored is not swapped for
        // an XML entry.
        btnXml->setVisible(editavel_ && compra_ == 0);
        connect(btnXml, &QPushButton::clicked, this, [this] {
            TLog::Passo(kCategoriaFrmCadCompra, QStringLiteral("lancamento manual trocado pela entrada do XML"));
            {
                // The block ends the XML form before its staging data is cleared. If the clearing
                // fails it is logged and no more, and this form closes as rejected in both cases.
                TFrmXml f(d_, estoque_, this);
                f.exec();
            }
            try {
                entrada_xml::TEntradaXml(d_, estoque_).LimparStaging();
            } catch (const std::exception &e) {
                TLog::Aviso(kCategoriaFrmCadCompra, QStringLiteral("staging do XML nao apagado"), erroDe(e));
            }
            reject();
        });
        auto *rodape = new QHBoxLayout;
        rodape->addWidget(btnFinalizar);
        rodape->addWidget(btnProdutos);
        rodape->addWidget(btnPessoas);
        rodape->addSpacing(16);
        rodape->addWidget(btnXml);
        rodape->addStretch();
        rodape->addWidget(btnSair);

        auto *v = new QVBoxLayout(this);
        v->addLayout(topo);
        v->addWidget(cartaoDados);
        v->addWidget(cartaoItens, 1);
        v->addWidget(cartaoTotais);
        v->addLayout(rodape);
        resize(1180, 700);
    } catch (const std::exception &e) {
        // Logged here because the caller would otherwise get the exception without knowing that it
        // came from building the form; it is then passed on.
        TLog::Erro(kCategoriaFrmCadCompra, QStringLiteral("montagem do padrao visual do lancamento"), erroDe(e));
        throw;
    }

    connect(btnFinalizar, &QPushButton::clicked, this, &TfrmCadCompra::Finalizar);
    connect(btnSair, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnProdutos, &QPushButton::clicked, this, &TfrmCadCompra::novoProduto);
    connect(btnPessoas, &QPushButton::clicked, this, &TfrmCadCompra::novaPessoa);
    connect(btnAplicarMargem, &QPushButton::clicked, this, &TfrmCadCompra::AplicarMargem);
    connect(edtMargem, &QLineEdit::textChanged, this, [this] { AtualizarLeituras(); });
    // The model raises this for changes made by the code too. celulaEditada() ignores them while
    // carregando_ is set, so code that fills cells has to set it first.
    connect(modelo, &QStandardItemModel::itemChanged, this, [this](QStandardItem *it) { celulaEditada(it->row(), it->column()); });
    // The posting waits for a zero-delay timer because GravarItemPendente() rebuilds the rows,
    // which must not happen while the view is still changing its current one. Row changes caused
    // by a reload are kept out by carregando_.
    connect(grade->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &atual, const QModelIndex &antes) {
        AtualizarLeituras();
        // Leaving the row being typed posts it.
        if (pendente_ >= 0 && antes.isValid() && antes.row() == pendente_ && atual.row() != pendente_ && !carregando_)
            QTimer::singleShot(0, this, [this] { GravarItemPendente(); });
    });
    connect(grade, &QAbstractItemView::doubleClicked, this, [this] { abrirProdutoDoItem(); });
    connect(grade->itemDelegate(), &QAbstractItemDelegate::closeEditor, this, [this](QWidget *, QAbstractItemDelegate::EndEditHint dica) {
        // The editor is closed by now: a typed product is looked up at once (its dialogs open
        // over a grid with no editor), and Enter goes on to the next column.
        const QModelIndex i = grade->currentIndex();
        // The mark is cleared before the lookup, so the timer that celulaEditada() queued for the
        // same code finds nothing left to do. The move to the next column is skipped as well:
        // produtoDigitado() places the cursor itself.
        if (codigoDigitado_ >= 0) {
            const int linha = codigoDigitado_;
            codigoDigitado_ = -1;
            produtoDigitado(linha);
            return;
        }
        // Qt closes an editor with this hint on Enter. Closing by Tab, Esc or a click elsewhere
        // gives another one and does not advance here.
        if (dica == QAbstractItemDelegate::SubmitModelCache && i.isValid())
            proximaColuna();
    });
    // This signal comes from the operator's choice, not from setCurrentIndex, so loading a
    // purchase does not pass through here.
    connect(cbFornecedor, &QComboBox::activated, this, [this] {
        mostrarFornecedor();
        gravarCabecalho();
    });
    connect(cbFornecedor->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        // A typed code picks the supplier with it.
        const QString t = cbFornecedor->currentText().trimmed();
        // Typing "12" selects supplier 12 when the list has it. A text that matches no supplier
        // stays in the box, is read as none by Fornecedor() and leaves UF and CNPJ blank.
        bool numero = false;
        const int codigo = t.toInt(&numero);
        if (numero && codigo > 0 && cbFornecedor->findData(codigo) >= 0 && Fornecedor() != codigo)
            DefinirFornecedor(codigo);
        mostrarFornecedor();
        gravarCabecalho();
    });
    // The key is checked first because a valid one also fills model, series and number, which are
    // then saved together with it.
    connect(edtChave, &QLineEdit::editingFinished, this, [this] {
        if (validarChave())
            gravarCabecalho();
    });
    for (QLineEdit *e : {edtNota, edtModelo, edtSerie})
        connect(e, &QLineEdit::editingFinished, this, [this] { gravarCabecalho(); });
    // SubTotal and the two PIS fields are left out, since they are not typed. The filter installed
    // here makes Enter go on to the next field.
    for (QLineEdit *e : {edtBaseICMS, edtValorICMS, edtBaseIPI, edtValorIPI, edtFrete, edtSeguro, edtOutras, edtBaseCofins, edtDesconto,
                         edtValorCofins, edtTotal, edtValorST, edtBaseST}) {
        connect(e, &QLineEdit::editingFinished, this, [this, e] { totalDigitado(e); });
        e->installEventFilter(this);
    }
    for (QDateEdit *dt : {dtEmissao, dtEntrada})
        connect(dt, &QDateEdit::editingFinished, this, [this] { gravarCabecalho(); });
    // This signal also fires when carregar() sets the marks; the test of carregando_ in
    // gravarCabecalho() keeps that from saving what was just read.
    for (QCheckBox *c : {chkGeraES, chkGeraCP, chkAjustaPV})
        connect(c, &QCheckBox::toggled, this, [this] { gravarCabecalho(); });
    for (QWidget *w : std::initializer_list<QWidget *>{cbFornecedor, edtChave, edtNota, edtModelo, edtSerie, dtEmissao, dtEntrada})
        w->installEventFilter(this);

    // Must come before carregar(), which picks the purchase's supplier out of this list.
    encherFornecedores();
    {
        db::Connection &c = d_.Conexao;
        const QVariant f = c.scalar(QStringLiteral("SELECT FANTASIA FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), d_.idEmpresa}});
        lblEmpresa->setText(QString::number(d_.idEmpresa) + QStringLiteral(" - ") + f.toString().trimmed());
    }
    carregar();
}

TfrmCadCompra::~TfrmCadCompra() = default;

// Null for a row out of range and for a cell without an item, so callers test the result before
// using it.
QStandardItem *TfrmCadCompra::celula(int linha, int coluna) const
{
    if (linha < 0 || linha >= modelo->rowCount())
        return nullptr;
    return modelo->item(linha, coluna);
}

QString TfrmCadCompra::Texto(int linha, int coluna) const
{
    QStandardItem *it = celula(linha, coluna);
    return it ? it->text() : QString();
}

// Writes through the model as an editor would, without setting carregando_, so the change goes
// through celulaEditada() with its checks and follow-up values. A row out of range is ignored.
void TfrmCadCompra::Digitar(int linha, int coluna, const QString &texto)
{
    if (linha < 0 || linha >= modelo->rowCount())
        return;
    modelo->setData(modelo->index(linha, coluna), texto, Qt::EditRole);
}

void TfrmCadCompra::encherFornecedores()
{
    // The selection is noted before the list is emptied and restored by code at the end, so a
    // refill after registering a person keeps the chosen supplier. If that code is no longer in
    // the list, nothing is selected.
    const int atual = Fornecedor();
    carregando_ = true;
    cbFornecedor->clear();
    db::Connection &c = d_.Conexao;
    db::Query q(c, &c.reading());
    q.exec(QStringLiteral("SELECT CODIGO, TRIM(COALESCE(RAZAO, '')), TRIM(COALESCE(FANTASIA, '')), COALESCE(UF, ''), COALESCE(CNPJ, '') "
                          "FROM PESSOA WHERE FORN = 'S' ORDER BY RAZAO"));
    while (q.next()) {
        QString nome = q.field(1).asString();
        const QString fantasia = q.field(2).asString();
        // The trade name is added only when it says something new, giving "code - name | trade
        // name".
        if (!fantasia.isEmpty() && fantasia != nome)
            nome += QStringLiteral(" | ") + fantasia;
        const int codigo = int(q.field(0).asInt());
        cbFornecedor->addItem(QString::number(codigo) + QStringLiteral(" - ") + nome, codigo);
        // The code sits in the default data role, where findData looks for it; the next two hold
        // UF and CNPJ for mostrarFornecedor().
        cbFornecedor->setItemData(cbFornecedor->count() - 1, q.field(3).asString(), Qt::UserRole + 1);
        cbFornecedor->setItemData(cbFornecedor->count() - 1, q.field(4).asString(), Qt::UserRole + 2);
    }
    cbFornecedor->setCurrentIndex(atual > 0 ? cbFornecedor->findData(atual) : -1);
    if (atual <= 0)
        cbFornecedor->setEditText(QString());
    carregando_ = false;
}

// False when the list has no such code, and then the current choice is left as it was. It does not
// save: callers that want the change stored call gravarCabecalho() after it.
bool TfrmCadCompra::DefinirFornecedor(int aCodigo)
{
    const int i = cbFornecedor->findData(aCodigo);
    if (i < 0)
        return false;
    cbFornecedor->setCurrentIndex(i);
    mostrarFornecedor();
    return true;
}

// 0 means no supplier. In an editable combo the index can still point at the former item while
// other text is being typed, so the text must equal the item's too; otherwise a half typed name
// would count as the previous supplier.
int TfrmCadCompra::Fornecedor() const
{
    const int i = cbFornecedor->currentIndex();
    if (i < 0 || cbFornecedor->currentText() != cbFornecedor->itemText(i))
        return 0;
    return cbFornecedor->itemData(i).toInt();
}

void TfrmCadCompra::mostrarFornecedor()
{
    const int i = Fornecedor() > 0 ? cbFornecedor->currentIndex() : -1;
    lblUf->setText(i >= 0 ? cbFornecedor->itemData(i, Qt::UserRole + 1).toString() : QString());
    lblCnpj->setText(i >= 0 ? cbFornecedor->itemData(i, Qt::UserRole + 2).toString() : QString());
}

void TfrmCadCompra::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    d_.vForm = this;
    TLog::Passo(kCategoriaFrmCadCompra, QStringLiteral("abrindo o lancamento manual"));
    // Rights are read when the form is shown. The same visibility is tested again by novoProduto()
    // and novaPessoa(), so the F4 and F5 keys obey it too.
    const TDireitosTela produtos = LerDireitosTela(d_, QStringLiteral("MnProdutos"), QStringLiteral("TfrmProdutos"));
    btnProdutos->setVisible(produtos.incluir && editavel_);
    btnPessoas->setVisible(LerDireitosTela(d_, QStringLiteral("MnContatos"), QStringLiteral("TfrmPessoas")).incluir && editavel_);
    // Delayed until the dialog has finished showing, so that its own initial focus does not
    // override this one. Only a new purchase starts at the supplier.
    if (compra_ <= 0 && editavel_)
        QTimer::singleShot(0, cbFornecedor, [this] { cbFornecedor->setFocus(); });
}

// Takes the header as it stands on the screen, without checking it: a missing supplier is 0 and an
// unreadable number is zero. Callers test Fornecedor before storing. SubTotal and PIS are not
// collected, as they come from the items.
TCabecalhoCompra TfrmCadCompra::cabecalho() const
{
    TCabecalhoCompra cab;
    cab.Fornecedor = Fornecedor();
    cab.NrNota = edtNota->text().trimmed();
    cab.Chave = edtChave->text().trimmed();
    cab.Modelo = edtModelo->text().trimmed();
    cab.Serie = edtSerie->text().trimmed();
    cab.DtEmissao = dtEmissao->date();
    cab.DtEntrada = dtEntrada->date();
    cab.GeraES = simNao(chkGeraES->isChecked());
    cab.GeraCP = simNao(chkGeraCP->isChecked());
    cab.AjustaPV = simNao(chkAjustaPV->isChecked());
    auto ler = [](const QLineEdit *e) { return lerNumeroDaGrade(e->text()).value_or(Decimal()); };
    cab.Frete = ler(edtFrete);
    cab.Seguro = ler(edtSeguro);
    cab.Despesas = ler(edtOutras);
    cab.Desconto = ler(edtDesconto);
    TCabecalhoCompra::TTotaisDigitados t;
    t.BaseICM = ler(edtBaseICMS);
    t.TotalICM = ler(edtValorICMS);
    t.BaseIPI = ler(edtBaseIPI);
    t.TotalIPI = ler(edtValorIPI);
    t.BaseCOF = ler(edtBaseCofins);
    t.TotalCOF = ler(edtValorCofins);
    t.BaseST = ler(edtBaseST);
    t.TotalST = ler(edtValorST);
    t.Total = ler(edtTotal);
    cab.Totais = t;
    return cab;
}

// The field is first rewritten with two decimals. Freight, insurance, other expenses, discount and
// IPI then remake the total: 100,00 of items + 5,00 IPI + 10,00 freight + 2,00 other + 3,00
// insurance - 10,00 discount = 110,00. A total typed directly stands until one of those five is
// edited; the remaining fields do not touch it.
void TfrmCadCompra::totalDigitado(QLineEdit *campo)
{
    if (carregando_ || campo->isReadOnly())
        return;
    auto ler = [](const QLineEdit *e) { return lerNumeroDaGrade(e->text()).value_or(Decimal()); };
    campo->setText(valor(ler(campo).rounded(2)));
    if (campo == edtFrete || campo == edtSeguro || campo == edtOutras || campo == edtDesconto || campo == edtValorIPI) {
        const Decimal total = ler(edtSubTotal) + ler(edtValorIPI) + ler(edtFrete) + ler(edtOutras) + ler(edtSeguro) - ler(edtDesconto);
        edtTotal->setText(valor(total));
        lblTotal->setText(QStringLiteral("R$ ") + valor(total));
    } else if (campo == edtTotal) {
        lblTotal->setText(QStringLiteral("R$ ") + edtTotal->text());
    }
    gravarCabecalho();
}

// The leading :: in the call below is needed: without it this method would call itself instead of
// the free function of the same name.
void TfrmCadCompra::EscolherColunas()
{
    ::EscolherColunas(grade, GRID_ITENS_COMPRA);
    grade->viewport()->update();
}

// True for a blank key, which is allowed, and for a purchase read from XML, which is not checked
// here. A valid key overwrites model, series and number with those it carries. False means the
// operator was already told, so callers just stop.
bool TfrmCadCompra::validarChave()
{
    const QString chave = edtChave->text().trimmed();
    if (chave.isEmpty() || xml_)
        return true;
    const auto dados = TCompraController::LerChave(chave);
    if (!dados) {
        QTimer::singleShot(0, edtChave, [this] { edtChave->setFocus(); });
        TDialogo::Erro(kAtencaoFrmCadCompra, QStringLiteral("Chave da NFe é Inválida"));
        return false;
    }
    edtModelo->setText(dados->Modelo);
    edtSerie->setText(dados->Serie);
    edtNota->setText(dados->NrNota);
    return true;
}

void TfrmCadCompra::gravarCabecalho()
{
    // The header of a stored purchase typed by hand is saved as it is edited; a new one is
    // stored with its first item.
    if (carregando_ || finalizando_ || compra_ <= 0 || xml_ || !editavel_ || status_ == QLatin1String("F") || status_ == QLatin1String("C"))
        return;
    // A purchase keeps the supplier it has: while the box holds no valid one nothing is saved, and
    // the other fields wait for the next save that finds one.
    const TCabecalhoCompra cab = cabecalho();
    if (cab.Fornecedor <= 0)
        return;
    try {
        // Saved or refused, the form is reloaded below, so the screen ends up with what the
        // database holds and not with a value it did not take.
        TCompraController(d_, estoque_).AlterarCabecalho(compra_, cab);
    } catch (const std::exception &e) {
        TDialogo::Erro(kAtencaoFrmCadCompra, erroDe(e));
    }
    // The reload rebuilds the rows and loses the current cell, so its position is noted here and
    // restored after if the row still exists.
    const int linha = grade->currentIndex().row(), coluna = grade->currentIndex().column();
    carregar();
    if (linha >= 0 && linha < modelo->rowCount())
        grade->setCurrentIndex(modelo->index(linha, std::max(coluna, 0)));
}

// Redraws the form from the database: header, totals, state badge and items. The row being typed
// exists only in the grid, so it is copied out first and put back at the end. A new purchase,
// compra_ at 0 or below, leaves the header fields as typed.
void TfrmCadCompra::carregar()
{
    carregando_ = true;
    // Runs on the way out even if a query throws, so the form does not stay deaf to typing.
    // Permissions are set after the rows exist, since they are flags on the cells.
    const auto fim = qScopeGuard([this] {
        carregando_ = false;
        ajustarEdicao();
        AtualizarLeituras();
    });
    QStringList pendente;
    // The variant's code is data on the cell and not its text, so copying the texts alone would
    // lose it.
    QVariant gradePendente;
    if (pendente_ >= 0)
        for (int c = 0; c < NColunas; ++c)
            pendente << Texto(pendente_, c);
    if (pendente_ >= 0 && celula(pendente_, cGrade))
        gradePendente = celula(pendente_, cGrade)->data(kCodGrade);
    modelo->setRowCount(0);
    const auto corSituacao = [&] {
        const QString s = status_.trimmed();
        return s == QLatin1String("F") ? QStringLiteral("#198754") : s == QLatin1String("C") ? QStringLiteral("#DC3545")
                                     : s == QLatin1String("N") ? QStringLiteral("#0D6EFD") : QStringLiteral("#B98900");
    };
    // Kept as a function because it has to run after status_ has been read: the colour is worked
    // out at the moment of the call.
    auto selo = [&] {
        const QString cor = corSituacao();
        // A blank status is shown as "A".
        lblSituacao->setText(TCompraController::TextoStatus(status_.trimmed().isEmpty() ? QStringLiteral("A") : status_));
        lblSituacao->setStyleSheet(QStringLiteral("background: %1; color: %2; font-weight: bold; border-radius: 6px; padding: 4px 8px;")
                                       .arg(cor, corDoTexto(cor)));
    };
    if (compra_ <= 0) {
        lblNumero->setText(QStringLiteral("(nova)"));
        lblTotal->setText(valor(Decimal()));
        selo();
    } else {
        db::Connection &c = d_.Conexao;
        db::Query q(c, &c.reading());
        // Read by position further down: 0 to 11 are the header and 12 to 27 the sixteen totals.
        // Blank flags take defaults: stock and payables count as S, price update and XML as N.
        q.exec(QStringLiteral("SELECT FORNECEDOR, NR_NOTA, CHAVE, DTEMISSAO, DTENTRADA, COALESCE(GERA_ES, 'S'), COALESCE(GERA_CP, 'S'), "
                              "COALESCE(AJUSTA_PV, 'N'), COALESCE(STATUS, ''), COALESCE(LEUXML, 'N'), MODELO, SERIE, "
                              "SUBTOTAL, BASE_ICM, TOTAL_ICM, BASE_IPI, TOTAL_IPI, BASE_PIS, TOTAL_PIS, FRETE, SEGURO, DESPESAS, BASE_COF, "
                              "DESCONTO, TOTAL_COF, TOTAL, TOTAL_ST, BASE_ST FROM COMPRA WHERE ID = :ID"),
               {{QStringLiteral("ID"), compra_}});
        if (q.next()) {
            lblNumero->setText(QString::number(compra_));
            const int fornecedor = int(q.field(0).asInt());
            // The list brings only people marked as suppliers. One who is no longer marked is
            // added by number alone, so the purchase still shows and keeps its supplier.
            if (cbFornecedor->findData(fornecedor) < 0)
                cbFornecedor->addItem(QString::number(fornecedor), fornecedor);
            DefinirFornecedor(fornecedor);
            edtNota->setText(q.field(1).asString().trimmed());
            edtChave->setText(q.field(2).asString().trimmed());
            dtEmissao->setDate(q.field(3).asDate());
            dtEntrada->setDate(q.field(4).asDate());
            chkGeraES->setChecked(q.field(5).asString().trimmed() != QLatin1String("N"));
            chkGeraCP->setChecked(q.field(6).asString().trimmed() != QLatin1String("N"));
            chkAjustaPV->setChecked(q.field(7).asString().trimmed() == QLatin1String("S"));
            status_ = q.field(8).asString().trimmed();
            xml_ = q.field(9).asString().trimmed() == QLatin1String("S");
            edtModelo->setText(q.field(10).asString().trimmed());
            edtSerie->setText(q.field(11).asString().trimmed());
            // Must follow the order of the columns from SUBTOTAL to BASE_ST. Field 25, shown in
            // large type at the top, is edtTotal: index 13 plus 12.
            QLineEdit *totais[] = {edtSubTotal, edtBaseICMS, edtValorICMS, edtBaseIPI, edtValorIPI, edtBasePIS, edtValorPIS, edtFrete,
                                   edtSeguro,   edtOutras,   edtBaseCofins, edtDesconto, edtValorCofins, edtTotal, edtValorST, edtBaseST};
            for (int i = 0; i < 16; ++i)
                totais[i]->setText(valor(q.field(12 + i).asDecimal()));
            lblTotal->setText(QStringLiteral("R$ ") + valor(q.field(25).asDecimal()));
        }
        q.close();
        selo();
        // The left joins keep an item whose product or variant is gone; its description then falls
        // back to the one stored in the item. Columns 13 to 18 are the six tax values, in grid
        // order.
        q.exec(QStringLiteral("SELECT I.ID, I.ITEM, I.FK_PRODUTO, COALESCE(P.REFERENCIA, ''), COALESCE(P.DESCRICAO, I.DESCRICAO, ''), "
                              "COALESCE(I.FK_GRADE_PRODUTO, 0), COALESCE(G.DESCRICAO, ''), I.QTD, I.VL_UNITARIO, I.VL_ITEM, COALESCE(I.PR_VENDA, 0), "
                              "COALESCE(TRIM(I.CFOP), ''), COALESCE(TRIM(I.CST_ICM), ''), COALESCE(I.BASE_ICMS, 0), COALESCE(I.ALIQ_ICMS, 0), "
                              "COALESCE(I.VL_ICMS, 0), COALESCE(I.BASE_ST, 0), COALESCE(I.VL_ST, 0), COALESCE(I.ALIQ_IPI, 0) "
                              "FROM COMPRA_ITENS I LEFT JOIN PRODUTO P ON P.CODIGO = I.FK_PRODUTO "
                              "LEFT JOIN PRODUTO_GRADE G ON G.CODIGO = I.FK_GRADE_PRODUTO WHERE I.FK_COMPRA = :ID ORDER BY I.ITEM, I.ID"),
               {{QStringLiteral("ID"), compra_}});
        while (q.next()) {
            QList<QStandardItem *> linha;
            auto *item = new QStandardItem(q.field(1).asString());
            // The database ID travels with the item's number cell. Saving, deleting and the margin
            // find the stored item by it, not by the number shown.
            item->setData(int(q.field(0).asInt()), kIdItem);
            linha << item << new QStandardItem(q.field(2).asString()) << new QStandardItem(q.field(3).asString().trimmed())
                  << new QStandardItem(q.field(4).asString().trimmed());
            auto *g = new QStandardItem(q.field(6).asString().trimmed());
            g->setData(int(q.field(5).asInt()), kCodGrade);
            linha << g << new QStandardItem(qtd(q.field(7).asDecimal())) << new QStandardItem(estoque::Numero(q.field(8).asDecimal(), 2, 4, true))
                  << new QStandardItem(valor(q.field(9).asDecimal())) << new QStandardItem(valor(q.field(10).asDecimal()));
            linha << new QStandardItem(q.field(11).asString()) << new QStandardItem(q.field(12).asString());
            for (int f = 13; f <= 18; ++f)
                linha << new QStandardItem(valor(q.field(f).asDecimal()));
            modelo->appendRow(linha);
        }
    }
    // The row being typed stays at the bottom.
    if (!pendente.isEmpty()) {
        QList<QStandardItem *> linha;
        for (int c = 0; c < NColunas; ++c)
            linha << new QStandardItem(pendente[c]);
        // An ID of 0 marks the row as not stored yet.
        linha[cItem]->setData(0, kIdItem);
        linha[cGrade]->setData(gradePendente, kCodGrade);
        modelo->appendRow(linha);
        // Its index is taken again, as the number of stored rows above it may have changed.
        pendente_ = modelo->rowCount() - 1;
    }
}

void TfrmCadCompra::ajustarEdicao()
{
    // Flags set on the cells raise the model's itemChanged too: not an edit.
    const bool antes = carregando_;
    carregando_ = true;
    // Puts back the value found on entry and not a plain false, so a call made during a load would
    // not end that load's protection.
    const auto fim = qScopeGuard([this, antes] { carregando_ = antes; });
    // What may be typed: a manual purchase open for editing takes everything; an XML one only
    // the sale price of its items; a view nothing.
    const bool aberta = editavel_ && status_ != QLatin1String("F") && status_ != QLatin1String("C");
    const bool manual = aberta && !xml_;
    for (QWidget *w : std::initializer_list<QWidget *>{cbFornecedor, edtChave, edtNota, edtModelo, edtSerie, dtEmissao, dtEntrada})
        w->setEnabled(manual);
    // The totals take typing on a manual purchase; SubTotal and PIS always come from the items.
    for (QLineEdit *e : {edtBaseICMS, edtValorICMS, edtBaseIPI, edtValorIPI, edtFrete, edtSeguro, edtOutras, edtBaseCofins, edtDesconto,
                         edtValorCofins, edtTotal, edtValorST, edtBaseST})
        e->setReadOnly(!manual);
    for (QLineEdit *e : {edtSubTotal, edtBasePIS, edtValorPIS})
        e->setReadOnly(true);
    // A total that takes no typing looks it.
    for (QLineEdit *e : {edtSubTotal, edtBaseICMS, edtValorICMS, edtBaseIPI, edtValorIPI, edtBasePIS, edtValorPIS, edtFrete, edtSeguro, edtOutras,
                         edtBaseCofins, edtDesconto, edtValorCofins, edtTotal, edtValorST, edtBaseST}) {
        // A style sheet rule on a property such as readOnly is not worked out again when the
        // property changes; taking the style off and on applies the grey background.
        e->style()->unpolish(e);
        e->style()->polish(e);
    }
    chkGeraCP->setEnabled(aberta);
    chkAjustaPV->setEnabled(aberta);
    // "Gera Estoque" only while the purchase has no item.
    chkGeraES->setEnabled(manual && modelo->rowCount() == (pendente_ >= 0 ? 1 : 0));
    // These only say which gestures may open an editor. Whether a given cell accepts one is
    // decided by its own flag, set in the loop below.
    grade->setEditTriggers(aberta ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed
                                  : QAbstractItemView::NoEditTriggers);
    grade->PorBotaoIncluir(manual);
    for (int l = 0; l < modelo->rowCount(); ++l) {
        const bool nova = l == pendente_;
        for (int c = 0; c < NColunas; ++c) {
            QStandardItem *it = modelo->item(l, c);
            if (!it)
                continue;
            // Sale price: whenever the purchase is open, XML or not. Quantity, price and taxes:
            // manual purchases. Product code: only the row not stored yet, so a stored item
            // changes product by being deleted and typed again. The remaining columns are filled
            // by the program.
            bool pode = false;
            if (c == cPrVenda)
                pode = aberta;
            else if (c == cQtd || c == cPreco || c >= cCfop)
                pode = manual;
            else if (c == cCodigo)
                pode = manual && nova;
            it->setEditable(pode);
        }
    }
    btnFinalizar->setEnabled(aberta);
    for (QWidget *w : std::initializer_list<QWidget *>{btnAplicarMargem, edtMargem, rbItemSelecionado, rbTodos})
        w->setEnabled(aberta);
}

// Opens an empty row at the bottom and returns its index, or -1 when the purchase takes no items
// or the row already open could not be posted. There is at most one such row, so asking twice
// gives the same empty one.
int TfrmCadCompra::NovoItem()
{
    if (!editavel_ || xml_ || status_ == QLatin1String("F") || status_ == QLatin1String("C"))
        return -1;
    if (pendente_ >= 0) {
        // A row already being typed: it is posted first; an empty one is reused.
        if (Texto(pendente_, cCodigo).trimmed().isEmpty()) {
            grade->setCurrentIndex(modelo->index(pendente_, cCodigo));
            return pendente_;
        }
        if (!GravarItemPendente())
            return -1;
    }
    // One above the highest number in use, not the count of rows: with items 1 and 3 left after a
    // deletion, the new one is 4.
    int numero = 0;
    for (int l = 0; l < modelo->rowCount(); ++l)
        numero = std::max(numero, Texto(l, cItem).toInt());
    // Filling the row must not be taken for typing, so the flag covers it until the row is in the
    // model.
    carregando_ = true;
    QList<QStandardItem *> linha;
    for (int c = 0; c < NColunas; ++c)
        linha << new QStandardItem;
    linha[cItem]->setText(QString::number(numero + 1));
    linha[cItem]->setData(0, kIdItem);
    linha[cQtd]->setText(QStringLiteral("1"));
    linha[cPreco]->setText(valor(Decimal()));
    linha[cTotal]->setText(valor(Decimal()));
    linha[cPrVenda]->setText(valor(Decimal()));
    // The dots are what an empty CFOP and CST look like in this grid; celulaEditada() writes the
    // same ones when either is cleared.
    linha[cCfop]->setText(QStringLiteral("...."));
    linha[cCst]->setText(QStringLiteral("..."));
    for (int c = cBaseIcms; c <= cAliqIpi; ++c)
        linha[c]->setText(valor(Decimal()));
    modelo->appendRow(linha);
    pendente_ = modelo->rowCount() - 1;
    carregando_ = false;
    // After pendente_ is set, because the code cell is opened for typing only on that row.
    ajustarEdicao();
    grade->setCurrentIndex(modelo->index(pendente_, cCodigo));
    return pendente_;
}

// Entry point of what is typed in the grid. It checks the value, fills in the cells that depend on
// it and, for a stored item, saves the row at once; the row being typed waits for
// GravarItemPendente(). A product code goes to the lookup instead.
void TfrmCadCompra::celulaEditada(int linha, int coluna)
{
    if (carregando_)
        return;
    AtualizarLeituras();
    if (linha == pendente_ && coluna == cCodigo) {
        // Looked up when its editor closes; typed without one (a paste, a test), right after.
        codigoDigitado_ = linha;
        // If the editor's closing has already looked the code up, the mark is gone by now and this
        // does nothing, so one typed code gives one lookup.
        QTimer::singleShot(0, this, [this, linha] {
            if (codigoDigitado_ == linha) {
                codigoDigitado_ = -1;
                produtoDigitado(linha);
            }
        });
        return;
    }
    // Cells written in answer to an edit go through here: the flag keeps each of them from coming
    // back as an edit of its own.
    const auto escrever = [this, linha](int c, const QString &t) {
        carregando_ = true;
        modelo->item(linha, c)->setText(t);
        carregando_ = false;
    };
    const bool manual = !xml_;
    if (manual && (coluna == cQtd || coluna == cPreco)) {
        const Decimal q = decimalDe(linha, cQtd), u = decimalDe(linha, cPreco);
        try {
            // Throws when the pair is refused. The reload for a stored item is put off by a timer
            // because the model is still in the middle of reporting this very change.
            TCompraController::ValidarQuantidadeValor(q, u);
        } catch (const std::exception &e) {
            // A stored item shows its stored values again; the row being typed the defaults.
            if (linha == pendente_)
                escrever(coluna, coluna == cQtd ? QStringLiteral("1") : valor(Decimal()));
            else
                QTimer::singleShot(0, this, [this] { carregar(); });
            TDialogo::Avisar(kAtencaoFrmCadCompra, erroDe(e));
            return;
        }
        // The item's value, and the ICMS base with it.
        const Decimal total = (q * u).rounded(2);
        // 3 units at 10,50 give 31,50 as value and as ICMS base; with a rate of 18 the ICMS
        // becomes 5,67. A base typed earlier is replaced.
        escrever(cTotal, valor(total));
        escrever(cBaseIcms, valor(total));
        // Without a rate the ICMS value is left as it is.
        const Decimal aliq = decimalDe(linha, cAliqIcms);
        if (aliq > Decimal())
            escrever(cVlIcms, valor((total * aliq).divided(Decimal::fromInt(100), 8).rounded(2)));
    } else if (manual && coluna == cCfop) {
        // Digits only ("5.102" is 5102); empty is "....".
        QString t = Texto(linha, cCfop).trimmed();
        // Text without a digit, such as the dots themselves, is left alone here, so leaving an
        // empty cell does not change it.
        if (t.contains(QRegularExpression(QStringLiteral("[0-9]"))))
            t.remove(QRegularExpression(QStringLiteral("[^0-9]")));
        escrever(cCfop, t.isEmpty() ? QStringLiteral("....") : t.left(4));
    } else if (manual && coluna == cCst) {
        const QString t = Texto(linha, cCst).trimmed();
        escrever(cCst, t.isEmpty() ? QStringLiteral("...") : t.left(5));
    } else if (manual && colunaDeValor(coluna)) {
        const QString texto = Texto(linha, coluna).trimmed();
        // Clearing the cell means zero. Text that is no number, or a negative one, is replaced by
        // zero with a notice.
        const auto lido = texto.isEmpty() ? std::optional<Decimal>(Decimal()) : lerNumeroDaGrade(texto);
        if (!lido || lido->isNegative()) {
            escrever(coluna, valor(Decimal()));
            TDialogo::Avisar(kAtencaoFrmCadCompra, QStringLiteral("Valor Inválido!"));
        } else {
            escrever(coluna, valor(lido->rounded(2)));
        }
        // Typing the rate remakes the ICMS value even when the rate is 0, which clears it. Typing
        // the base does so only with a rate above 0, so an ICMS value typed by hand without a rate
        // survives.
        if (coluna == cAliqIcms || coluna == cBaseIcms) {
            // The ICMS value follows its base and rate.
            const Decimal aliq = decimalDe(linha, cAliqIcms);
            if (coluna == cAliqIcms || aliq > Decimal())
                escrever(cVlIcms, valor((decimalDe(linha, cBaseIcms) * aliq).divided(Decimal::fromInt(100), 8).rounded(2)));
        }
    } else if (coluna != cPrVenda) {
        return;
    }
    if (linha == pendente_)
        return;
    // A stored item: its typed row, or its sale price, saved at once (one transaction).
    QStandardItem *it = celula(linha, cItem);
    // No ID means there is nothing in the database to update.
    const int item = it ? it->data(kIdItem).toInt() : 0;
    if (item <= 0 || compra_ <= 0)
        return;
    // The sale price has a save of its own, as it is the one cell that an XML purchase leaves
    // open; the other edits send the whole row.
    try {
        if (coluna == cPrVenda)
            TCompraController(d_, estoque_).AlterarPrecoVenda(item, decimalDe(linha, cPrVenda));
        else
            TCompraController(d_, estoque_).AlterarItem(item, itemDaLinha(linha), d_.idUsuario);
    } catch (const std::exception &e) {
        TDialogo::Erro(kAtencaoFrmCadCompra, erroDe(e));
    }
    // Reloaded keeping the cell the operator is on by then (Enter may have moved on).
    QTimer::singleShot(0, this, [this] {
        const QModelIndex atual = grade->currentIndex();
        carregar();
        if (atual.isValid() && atual.row() < modelo->rowCount())
            grade->setCurrentIndex(modelo->index(atual.row(), atual.column()));
    });
}

// An empty or unreadable cell counts as zero.
Decimal TfrmCadCompra::decimalDe(int linha, int coluna) const { return lerNumeroDaGrade(Texto(linha, coluna)).value_or(Decimal()); }

// Turns a grid row into the item that TCompraController stores. The code is read as a number, so
// an empty or non-numeric one gives 0, which GravarItemPendente() takes as an empty row. The
// variant comes from the cell's data, 0 when none was chosen.
TItemCompra TfrmCadCompra::itemDaLinha(int linha) const
{
    TItemCompra i;
    i.Produto = Texto(linha, cCodigo).trimmed().toInt();
    i.Grade = celula(linha, cGrade) ? celula(linha, cGrade)->data(kCodGrade).toInt() : 0;
    i.Qtd = decimalDe(linha, cQtd);
    i.VlUnitario = decimalDe(linha, cPreco);
    i.PrVenda = decimalDe(linha, cPrVenda);
    i.Cfop = Texto(linha, cCfop).trimmed();
    i.CstIcm = Texto(linha, cCst).trimmed();
    i.BaseICMS = decimalDe(linha, cBaseIcms);
    i.AliqICMS = decimalDe(linha, cAliqIcms);
    i.VlICMS = decimalDe(linha, cVlIcms);
    i.VlST = decimalDe(linha, cVlSt);
    // ST typed without its base: the base is the item's value.
    const Decimal baseSt = decimalDe(linha, cBaseSt);
    if (!baseSt.isZero() || i.VlST.isZero())
        i.BaseST = baseSt;
    i.AliqIPI = decimalDe(linha, cAliqIpi);
    return i;
}

// Finds the product typed in the open row and fills in reference, description and unit cost, then
// asks for the variant if there are any and leaves the cursor on the quantity. Nothing is stored
// yet.
void TfrmCadCompra::produtoDigitado(int linha)
{
    // Reached through a timer or a closing editor, by when the row may have been posted or
    // dropped.
    if (linha != pendente_)
        return;
    const QString texto = Texto(linha, cCodigo).trimmed();
    if (texto.isEmpty())
        return;
    db::Connection &c = d_.Conexao;
    const QString campos = QStringLiteral("SELECT FIRST 1 CODIGO, COALESCE(REFERENCIA, ''), COALESCE(DESCRICAO, ''), COALESCE(PR_CUSTO, 0), "
                                          "COALESCE(PR_VENDA, 0) FROM PRODUTO WHERE ");
    // Returns an empty list when nothing matches; otherwise code, reference, description, cost and
    // sale price, in that order.
    auto buscar = [&](const QString &onde, const QVariantHash &par) {
        db::Query q(c, &c.reading());
        q.exec(campos + onde, par);
        QVariantList r;
        if (q.next())
            r = {q.field(0).asInt(), q.field(1).asString().trimmed(), q.field(2).asString().trimmed(), QVariant::fromValue(q.field(3).asDecimal()),
                 QVariant::fromValue(q.field(4).asDecimal())};
        return r;
    };
    // The code, else the barcode; any other text goes to the product search.
    QVariantList p;
    bool numero = false;
    const qlonglong n = texto.toLongLong(&numero);
    // A number is tried as a code first, so when one product's code equals another's barcode the
    // code wins. One too large for an int, above 2147483647, cannot be a code and goes straight to
    // the barcode.
    if (numero && n > 0 && n <= std::numeric_limits<int>::max())
        p = buscar(QStringLiteral("CODIGO = :C"), {{QStringLiteral("C"), int(n)}});
    if (p.isEmpty())
        p = buscar(QStringLiteral("CODBARRA = :B"), {{QStringLiteral("B"), texto}});
    if (p.isEmpty() && OnPesquisarProduto) {
        const int escolhido = OnPesquisarProduto(d_, texto);
        if (escolhido > 0)
            p = buscar(QStringLiteral("CODIGO = :C"), {{QStringLiteral("C"), escolhido}});
    }
    carregando_ = true;
    const auto fim = qScopeGuard([this] { carregando_ = false; });
    if (p.isEmpty()) {
        modelo->item(linha, cCodigo)->setText(QString());
        // Lowered before the notice, which runs its own event loop: with the flag up, edits
        // handled meanwhile would be ignored.
        carregando_ = false;
        TDialogo::Avisar(kAtencaoFrmCadCompra, QStringLiteral("Produto não encontrado: ") + texto);
        grade->setCurrentIndex(modelo->index(linha, cCodigo));
        return;
    }
    const int produto = p[0].toInt();
    modelo->item(linha, cCodigo)->setText(QString::number(produto));
    modelo->item(linha, cReferencia)->setText(p[1].toString());
    modelo->item(linha, cProduto)->setText(p[2].toString());
    // The product's cost as the unit cost of the item.
    const Decimal custo = p[3].value<Decimal>();
    modelo->item(linha, cPreco)->setText(estoque::Numero(custo, 2, 4, true));
    // Recomputed here because the price is written with carregando_ set and so does not pass
    // through celulaEditada(): 2 units at a cost of 10,00 show 20,00.
    modelo->item(linha, cTotal)->setText(valor((custo * lerDecimal(Texto(linha, cQtd))).rounded(2)));
    // The row may have held another product before; its variant must not stay with the new one.
    modelo->item(linha, cGrade)->setText(QString());
    modelo->item(linha, cGrade)->setData(0, kCodGrade);
    carregando_ = false;
    // A product that keeps variants: the variant row that is coming in.
    if (TFrmGradeEntrada::ProdutoTemGrade(d_, produto)) {
        // Closing the choice without a variant only warns here. The row keeps the product, and
        // GravarItemPendente() refuses to store it until a variant is set.
        const int g = TFrmGradeEntrada::Escolher(d_, produto, this);
        if (g > 0) {
            const QVariant desc = c.scalar(QStringLiteral("SELECT DESCRICAO FROM PRODUTO_GRADE WHERE CODIGO = :G"), {{QStringLiteral("G"), g}});
            carregando_ = true;
            modelo->item(linha, cGrade)->setText(desc.toString().trimmed());
            modelo->item(linha, cGrade)->setData(g, kCodGrade);
            carregando_ = false;
        } else {
            TDialogo::Avisar(kAtencaoFrmCadCompra, QStringLiteral("Este produto tem grade: escolha o tamanho/cor que está entrando."));
        }
    }
    AtualizarLeituras();
    grade->setFocus();
    grade->setCurrentIndex(modelo->index(linha, cQtd));
}

// Stores the row being typed. True means no row is left open, whether it was stored, dropped as
// empty or absent; false means it is still there and the operator was told why. NovoItem(),
// proximaColuna() and Finalizar() go on only when it is true.
bool TfrmCadCompra::GravarItemPendente()
{
    if (pendente_ < 0)
        return true;
    const int linha = pendente_;
    const TItemCompra i = itemDaLinha(linha);
    if (i.Produto <= 0) {
        // An empty row is dropped.
        carregando_ = true;
        modelo->removeRow(linha);
        pendente_ = -1;
        carregando_ = false;
        ajustarEdicao();
        return true;
    }
    // Checked again at this point because the choice of variant can be closed without picking one.
    if (i.Grade <= 0 && TFrmGradeEntrada::ProdutoTemGrade(d_, i.Produto)) {
        TDialogo::Avisar(kAtencaoFrmCadCompra, QStringLiteral("Este produto tem grade: escolha o tamanho/cor que está entrando."));
        return false;
    }
    TCompraController ctl(d_, estoque_);
    try {
        if (compra_ <= 0) {
            const TCabecalhoCompra cab = cabecalho();
            if (cab.Fornecedor <= 0) {
                TDialogo::Avisar(kAtencaoFrmCadCompra, QStringLiteral("Informe o fornecedor da compra."));
                cbFornecedor->setFocus();
                return false;
            }
            if (!validarChave())
                return false;
            // The header is collected a second time on purpose: validarChave() has just filled
            // model, series and number from the key. This call stores purchase and first item
            // together, and compra_ then holds the new ID, so the next items take the other
            // branch.
            compra_ = ctl.GravarCompra(cabecalho(), {i}, d_.idUsuario);
            TLog::Info(kCategoriaFrmCadCompra, QStringLiteral("compra digitada gravada"), QStringLiteral("compra=%1").arg(compra_));
        } else {
            ctl.IncluirItem(compra_, i, d_.idUsuario);
        }
    } catch (const std::exception &e) {
        TDialogo::Erro(kAtencaoFrmCadCompra, erroDe(e));
        return false;
    }
    // Cleared before the reload: otherwise carregar() would put the row back at the bottom next to
    // its stored copy.
    pendente_ = -1;
    carregar();
    if (modelo->rowCount() > 0)
        grade->setCurrentIndex(modelo->index(modelo->rowCount() - 1, cCodigo));
    return true;
}

// Moves on as Enter does, along the cells that can be typed in. With the tax columns hidden, the
// path from the quantity is price, sale price, then the end of the row.
void TfrmCadCompra::proximaColuna()
{
    const QModelIndex i = grade->currentIndex();
    if (!i.isValid())
        return;
    // The columns typed in, in order; the taxes' only while shown.
    static const int ordem[] = {cCodigo, cQtd, cPreco, cPrVenda, cCfop, cCst, cBaseIcms, cAliqIcms, cVlIcms, cBaseSt, cVlSt, cAliqIpi};
    int prox = -1;
    for (int c : ordem)
        if (c > i.column() && !grade->isColumnHidden(c)) {
            prox = c;
            break;
        }
    if (prox < 0) {
        // Past the last column: the row being typed is posted and a new one opened.
        if (i.row() == pendente_) {
            // Opens the next row only if this one was stored, so a refusal leaves the cursor where
            // the problem is.
            if (GravarItemPendente())
                NovoItem();
        } else if (i.row() + 1 < modelo->rowCount()) {
            // The next stored item starts at its quantity or, for an XML purchase, at the sale
            // price, its one open cell. On the last row nothing moves.
            grade->setCurrentIndex(modelo->index(i.row() + 1, xml_ ? cPrVenda : cQtd));
        }
        return;
    }
    // The other columns take no typing on an XML purchase, so they are jumped over.
    if (xml_)
        prox = cPrVenda;
    grade->setCurrentIndex(modelo->index(i.row(), prox));
}

// The row being typed is removed without a question, as nothing of it is stored. A stored item is
// deleted after a confirmation, and the grid is reloaded whether the deletion worked or not.
void TfrmCadCompra::ExcluirItemAtual()
{
    const int l = grade->currentIndex().row();
    if (l < 0 || !editavel_ || xml_ || status_ == QLatin1String("F") || status_ == QLatin1String("C"))
        return;
    if (l == pendente_) {
        carregando_ = true;
        modelo->removeRow(l);
        pendente_ = -1;
        carregando_ = false;
        ajustarEdicao();
        return;
    }
    const int item = celula(l, cItem) ? celula(l, cItem)->data(kIdItem).toInt() : 0;
    if (item <= 0)
        return;
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Excluir o item ") + Texto(l, cItem) + QStringLiteral(" (") + Texto(l, cProduto) +
                                                               QStringLiteral(")? O estoque que ele deu entrada sai junto.")))
        return;
    try {
        TCompraController(d_, estoque_).ExcluirItem(item, d_.idUsuario);
    } catch (const std::exception &ex) {
        TDialogo::Erro(kAtencaoFrmCadCompra, erroDe(ex));
    }
    carregar();
}

// Closes the purchase. In order: check the key, post the open row, store the header, ask about
// items without a price, confirm, arrange the installments and call FinalizarCompra. False at any
// point leaves the form open with what was stored so far; true means the form has been accepted.
bool TfrmCadCompra::Finalizar()
{
    // The button's state doubles as a lock. It is disabled while this runs, so a second F3 handled
    // by processEvents() below comes back here and stops.
    if (!btnFinalizar->isEnabled())
        return false;
    btnFinalizar->setEnabled(false);
    // Keeps gravarCabecalho() from saving and reloading as fields lose the focus; the header is
    // written further down.
    finalizando_ = true;
    const auto fim = qScopeGuard([this] {
        finalizando_ = false;
        btnFinalizar->setEnabled(true);
    });
    // A cell being typed in is committed, and the row being typed posted, before anything else.
    btnFinalizar->setFocus();
    // Also runs what edits left on zero-delay timers, such as the lookup of a code just typed, so
    // the row is read with its product in place.
    QCoreApplication::processEvents();
    if (!validarChave())
        return false;
    if (compra_ <= 0 && pendente_ >= 0 && Texto(pendente_, cCodigo).trimmed().toInt() > 0 && Fornecedor() <= 0) {
        TDialogo::Avisar(kAtencaoFrmCadCompra, QStringLiteral("Informe o fornecedor da compra."));
        return false;
    }
    finalizando_ = false;
    if (!GravarItemPendente())
        return false;
    finalizando_ = true;
    // Looked at after the posting, since that may have stored the purchase or dropped an empty
    // row.
    if (compra_ <= 0 || modelo->rowCount() == 0) {
        TDialogo::Avisar(kAtencaoFrmCadCompra, QStringLiteral("Informe os itens da compra."));
        return false;
    }
    if (Fornecedor() <= 0) {
        TDialogo::Avisar(kAtencaoFrmCadCompra, QStringLiteral("Informe o fornecedor da compra."));
        return false;
    }
    TCompraController ctl(d_, estoque_);
    // A manual purchase stores its whole header. For one read from XML only two marks can be
    // changed on this form, so just those are written and the rest of the note's header is left as
    // read.
    if (!xml_) {
        try {
            ctl.AlterarCabecalho(compra_, cabecalho());
        } catch (const std::exception &e) {
            TDialogo::Erro(kAtencaoFrmCadCompra, erroDe(e));
            return false;
        }
    } else {
        d_.Conexao.execute(QStringLiteral("UPDATE COMPRA SET AJUSTA_PV = :PV, GERA_CP = :CP WHERE ID = :ID"),
                           {{QStringLiteral("PV"), simNao(chkAjustaPV->isChecked())},
                            {QStringLiteral("CP"), simNao(chkGeraCP->isChecked())},
                            {QStringLiteral("ID"), compra_}});
        d_.Conexao.commit();
    }
    const int semPreco = ctl.ItensSemPreco(compra_);
    if (semPreco > 0) {
        TLog::Passo(kCategoriaFrmCadCompra, QStringLiteral("Finalizar: itens sem preco de venda"), QStringLiteral("%1 item(ns)").arg(semPreco));
        // Only choice 1, to finish anyway, goes on; another result counts as going back to fill in
        // the prices.
        if (TDialogo::Escolher(QStringLiteral("Produto sem preço de venda"), TextoProdutoSemPreco(semPreco),
                               {QStringLiteral("Voltar e informar os preços"), QStringLiteral("Finalizar assim mesmo")}, {},
                               QStringLiteral("A coluna Pr.Venda desta tela aceita o preço item a item.")) != 1) {
            TLog::Info(kCategoriaFrmCadCompra, QStringLiteral("Finalizar cancelado pelo operador"),
                       QStringLiteral("voltou para informar preco em %1 item(ns)").arg(semPreco));
            return false;
        }
    }
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Tem certeza que FINALIZAR COMPRA?"))) {
        TLog::Info(kCategoriaFrmCadCompra, QStringLiteral("Finalizar: cancelado pelo operador"), QStringLiteral("compra=%1 segue ABERTA").arg(compra_));
        return false;
    }
    TParcelasCompra parcelas(d_, compra_);
    parcelas.Carregar();
    // No payables are made when the mark is off or the total is zero, and the installments dialog
    // is then skipped.
    const bool gerar = chkGeraCP->isChecked() && parcelas.TotalCompra() > Decimal();
    TLog::Passo(kCategoriaFrmCadCompra, QStringLiteral("Finalizar: intencao"),
                QStringLiteral("compra=%1 nota=%2 itens=%3 total=%4 | financeiro=%5 preco=%6")
                    .arg(compra_)
                    .arg(edtNota->text().trimmed())
                    .arg(modelo->rowCount())
                    .arg(parcelas.TotalCompra().toString(2))
                    .arg(chkGeraCP->isChecked() ? QStringLiteral("True") : QStringLiteral("False"),
                         chkAjustaPV->isChecked() ? QStringLiteral("True") : QStringLiteral("False")));
    if (gerar) {
        TfrmCPParcela f(d_, parcelas, this);
        // Queued so that it runs inside exec(): the question about the note's duplicates then
        // opens over a dialog that is already visible.
        QTimer::singleShot(0, &f, [&f] { f.ImportarDuplicatasDaNota(); });
        if (f.exec() != QDialog::Accepted) {
            TLog::Info(kCategoriaFrmCadCompra, QStringLiteral("Finalizar: cancelado pelo operador"), QStringLiteral("compra=%1 segue ABERTA").arg(compra_));
            return false;
        }
    }
    try {
        // A null pointer tells it that there are no installments to store. If it throws, the
        // message is shown and the form reloaded, and the operator can try again.
        ctl.FinalizarCompra(compra_, gerar ? &parcelas : nullptr, d_.idUsuario, cbFornecedor->currentText());
    } catch (const std::exception &e) {
        TDialogo::Erro(kAtencaoFrmCadCompra, erroDe(e));
        carregar();
        return false;
    }
    accept();
    return true;
}

void TfrmCadCompra::novoProduto()
{
    if (!btnProdutos->isVisible() || !OnCadastroProduto)
        return;
    // 0 asks for a new product; abrirProdutoDoItem() passes the code of an existing one.
    const int codigo = OnCadastroProduto(d_, estoque_, 0);
    // The new product in the row being typed.
    if (codigo > 0 && pendente_ >= 0 && Texto(pendente_, cCodigo).trimmed().isEmpty())
        Digitar(pendente_, cCodigo, QString::number(codigo));
}

void TfrmCadCompra::novaPessoa()
{
    if (!btnPessoas->isVisible() || !OnCadastroPessoa)
        return;
    const int codigo = OnCadastroPessoa(d_);
    // Refilled before the selection, as the new person is not in the list yet. One not marked as
    // supplier will not be in it afterwards either, and then DefinirFornecedor() fails and nothing
    // is saved.
    encherFornecedores();
    if (codigo > 0 && DefinirFornecedor(codigo))
        gravarCabecalho();
}

void TfrmCadCompra::abrirProdutoDoItem()
{
    const QModelIndex i = grade->currentIndex();
    // A double click on a cell that takes typing edits it; on the others it opens the product.
    if (!i.isValid() || (modelo->item(i.row(), i.column()) && modelo->item(i.row(), i.column())->isEditable()))
        return;
    const int produto = Texto(i.row(), cCodigo).toInt();
    if (produto <= 0)
        return;
    // Rights are asked at the moment of opening, for editing, while the F4 button depends on the
    // right to include.
    if (!LerDireitosTela(d_, QStringLiteral("MnProdutos"), QStringLiteral("TfrmProdutos")).editar) {
        TDialogo::Avisar(QStringLiteral("Permissão negada"), QStringLiteral("Seu usuário não tem permissão para alterar o cadastro de produtos."));
        return;
    }
    if (OnCadastroProduto)
        OnCadastroProduto(d_, estoque_, produto);
    // Reference and description shown in the grid come from the product's record, which may have
    // just been changed.
    carregar();
}

bool TfrmCadCompra::eventFilter(QObject *o, QEvent *e)
{
    if (e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
        // Enter typed in a cell editor reaches the grid too, before the editor closes (its
        // close moves on): only Enter on the grid itself moves here.
        const bool naGrade = o == grade && QApplication::focusWidget() == grade;
        if (o == grade && enter) {
            if (naGrade)
                proximaColuna();
            // True swallows the key so that the grid does not act on it as well. While a cell
            // editor has the focus the result is false and the key follows its course.
            return naGrade;
        }
        // On an empty grid the current row is -1 and so is the count minus one, so Down opens the
        // first item too.
        if (o == grade && k->key() == Qt::Key_Down && grade->currentIndex().row() == modelo->rowCount() - 1 && grade->PodeInserir()) {
            NovoItem();
            return true;
        }
        // Enter on a header field moves to the next one.
        if (o != grade && enter && !(o == cbFornecedor && cbFornecedor->view()->isVisible())) {
            // With the supplier's list open, Enter is left to the combo, where it picks the
            // highlighted name.
            focusNextChild();
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

// Shortcuts of the footer buttons, tested by the same state as the buttons, since a key would
// otherwise reach an action that is hidden or disabled. Keys not handled go to QDialog.
void TfrmCadCompra::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_F3:
        if (btnFinalizar->isEnabled())
            Finalizar();
        break;
    case Qt::Key_F4:
        if (btnProdutos->isVisible() && btnProdutos->isEnabled())
            novoProduto();
        break;
    case Qt::Key_F5:
        if (btnPessoas->isVisible() && btnPessoas->isEnabled())
            novaPessoa();
        break;
    case Qt::Key_Escape:
        // Esc in the grid leaves the row being typed; elsewhere it closes.
        if (grade->hasFocus()) {
            // A row with no product yet is discarded; one with a product stays open in the grid.
            // The focus then goes to the supplier, so a second Esc closes the form.
            if (pendente_ >= 0 && Texto(pendente_, cCodigo).trimmed().isEmpty())
                ExcluirItemAtual();
            cbFornecedor->setFocus();
            break;
        }
        reject();
        break;
    case Qt::Key_Delete:
        // Plain Delete is not taken as a deletion of the item and goes on to the dialog.
        if (e->modifiers() & Qt::ControlModifier) {
            ExcluirItemAtual();
            break;
        }
        QDialog::keyPressEvent(e);
        return;
    default:
        QDialog::keyPressEvent(e);
        return;
    }
    e->accept();
}

namespace {
// An empty field is a margin of zero.
Decimal margemDigitada(const QLineEdit *e) { return lerDecimal(e->text().trimmed().isEmpty() ? QStringLiteral("0") : e->text()); }
} // namespace

// Shows cost, margin and resulting price for the current row, recalculated when the cell, the row
// or the margin changes. It is a preview: nothing is written to the grid or the database.
void TfrmCadCompra::AtualizarLeituras()
{
    const int l = grade->currentIndex().row();
    if (l < 0 || l >= modelo->rowCount()) {
        for (QLabel *x : {lblValorCompra, lblValorMargem, lblValorVenda})
            x->setText(QStringLiteral("0,0000"));
        return;
    }
    const Decimal custo = lerDecimal(QString(Texto(l, cPreco)).remove(u'.'));
    // A cost of 10,00 with a margin of 30 gives 3,0000, and the price shown is 13,0000.
    const Decimal margem = (custo * margemDigitada(edtMargem)).divided(Decimal::fromInt(100), 4);
    lblValorCompra->setText(quatroCasas(custo));
    lblValorMargem->setText(quatroCasas(margem));
    lblValorVenda->setText(quatroCasas(custo + margem));
}

// Sets sale prices from the cost and the margin, on the current row or on all. One of the two
// options must be chosen first, as neither is marked when the form opens.
void TfrmCadCompra::AplicarMargem()
{
    if (!rbItemSelecionado->isChecked() && !rbTodos->isChecked()) {
        TDialogo::Avisar(QStringLiteral("Margem em lote"), QStringLiteral("Escolha como deseja aplicar a margem."));
        return;
    }
    if (modelo->rowCount() == 0) {
        TDialogo::Avisar(kAtencaoFrmCadCompra, QStringLiteral("Esta compra não tem itens."));
        return;
    }
    const Decimal margem = margemDigitada(edtMargem);
    // With no current row the first one is taken.
    const int atual = std::max(grade->currentIndex().row(), 0);
    // The row being typed takes the margin in the grid; the stored items in the database.
    if (pendente_ >= 0 && (rbTodos->isChecked() || atual == pendente_)) {
        const Decimal custo = lerDecimal(QString(Texto(pendente_, cPreco)).remove(u'.'));
        Digitar(pendente_, cPrVenda, valor(TCompraController::PrecoPelaMargem(custo, margem)));
    }
    if (compra_ > 0 && (rbTodos->isChecked() || atual != pendente_)) {
        // Item 0 stands for all the items of the purchase. With a single row it is the stored ID,
        // or -1 if the row has no number cell.
        const int item = rbTodos->isChecked() ? 0 : (celula(atual, cItem) ? celula(atual, cItem)->data(kIdItem).toInt() : -1);
        try {
            TCompraController(d_, estoque_).AplicarMargem(compra_, item, margem);
        } catch (const std::exception &e) {
            TDialogo::Erro(kAtencaoFrmCadCompra, erroDe(e));
        }
        carregar();
    }
    // The reload lost the current cell; the same row is selected again on its sale price, so the
    // result is in view.
    if (modelo->rowCount() > 0)
        grade->setCurrentIndex(modelo->index(std::min(atual, modelo->rowCount() - 1), cPrVenda));
}
