/*
 * Two label dialogs share one base: the operator searches products, moves them from the result
 * grid into a print list, and prints that list. The base owns the search, both grids, the keys and
 * the vectors resultado_ and lista_, whose indexes match the grid rows, so a change to a vector is
 * followed by a redraw of its grid. TfrmEtiquetasFast picks a model file and keeps its choices in
 * Position.ini. TfrmEtiquetasForts picks a size and column count, and can also send the list
 * straight to a port. Each derived constructor relies on the widgets the base constructor has
 * already created, and may fill lista_ from the product selection before any search.
 */
#include "catalogue/ui/FrmEtiquetasProdutos.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "ui/Botoes.h"
#include "ui/Paineis.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace etiquetas_produtos;
using db::Decimal;

namespace {

// Falls back to the executable's folder when Sispath is empty. Position.ini and the model files
// are both resolved from here, so changing it moves the saved settings as well as the models.
QString pastaPrograma(TDados &d)
{
    return d.Sispath.isEmpty() ? QCoreApplication::applicationDirPath() : d.Sispath;
}

// Only a db::Decimal gets the Brazilian format with two decimals; a value of another type is shown
// with its plain text conversion.
QString preco(const QVariant &v)
{
    return v.userType() == qMetaTypeId<Decimal>() ? v.value<Decimal>().toBrazilian(2) : v.toString();
}

// Builds a read-only grid with single-row selection. Column 2 takes the spare width, so titulos
// needs at least three entries; both callers pass four, with the description at index 2.
QTableWidget *gradeFrmEtiquetasProdutos(QWidget *pai, const QStringList &titulos)
{
    auto *g = new QTableWidget(pai);
    g->setColumnCount(int(titulos.size()));
    g->setHorizontalHeaderLabels(titulos);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setAlternatingRowColors(true);
    g->verticalHeader()->setVisible(false);
    g->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    return g;
}

// Fills row r, which must already exist through setRowCount. The order of v has to follow the grid
// titles. The table owns the items, and setItem deletes the one it replaces, so redrawing over old
// rows does not leak.
void linha(QTableWidget *g, int r, const TLinhaEtiqueta &l)
{
    const QString v[] = {l.value(QStringLiteral("CODIGO")).toString(), l.value(QStringLiteral("CODBARRA")).toString(),
                         l.value(QStringLiteral("DESCRICAO")).toString(), preco(l.value(QStringLiteral("PR_VENDA")))};
    for (int c = 0; c < 4; ++c) {
        auto *i = new QTableWidgetItem(v[c]);
        if (c == 3)
            i->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        g->setItem(r, c, i);
    }
}

} // namespace

// The padrao flag only changes captions and the names of the search types; the behaviour that
// differs lives in the derived classes.
TFrmEtiquetasBase::TFrmEtiquetasBase(TDados &dados, bool padrao, QWidget *parent) : QDialog(parent), d_(dados), padrao_(padrao)
{
    resize(1000, 680);
    auto *raiz = new QVBoxLayout(this);
    raiz->addWidget(CriarCabecalhoBS(this, padrao ? QStringLiteral("Impressão Etiqueta Padrão") : QStringLiteral("Impressão Etiquetas PDF"),
                                     QStringLiteral("Pesquise o produto, tecle Enter para pôr as etiquetas na lista e Ctrl+P para imprimir.")));
    // Kept as a member because the derived constructors insert their own fields at the front of
    // this row.
    parametros_ = new QHBoxLayout;
    parametros_->addWidget(new QLabel(QStringLiteral("Impressoras"), this));
    cbImpressoras = new QComboBox(this);
    cbImpressoras->addItems(QPrinterInfo::availablePrinterNames());
    parametros_->addWidget(cbImpressoras, 1);
    parametros_->addWidget(new QLabel(QStringLiteral("Qtde. Etiquetas"), this));
    edtQtdeEtq = new QSpinBox(this);
    edtQtdeEtq->setRange(1, 9999);
    edtQtdeEtq->setValue(1);
    parametros_->addWidget(edtQtdeEtq);
    chkVisualizar = new QCheckBox(QStringLiteral("Visualizar Impressão"), this);
    parametros_->addWidget(chkVisualizar);
    raiz->addLayout(parametros_);
    grupoTipos_ = new QGroupBox(QStringLiteral("[F2] - Tipo de Busca"), this);
    auto *lt = new QHBoxLayout(grupoTipos_);
    tipos_ = new QButtonGroup(this);
    const QStringList nomes = padrao ? QStringList{QStringLiteral("Código EAN"), QStringLiteral("Código Reduzido"), QStringLiteral("Descrição")}
                                     : QStringList{QStringLiteral("Código de Barras"), QStringLiteral("Código"), QStringLiteral("Descrição")};
    // The button id is the search type used everywhere else: 0 and 1 are the two code searches and
    // 2 is the description. Reordering the names would change what Pesquisar filters and what the
    // saved setting means.
    for (int i = 0; i < 3; ++i) {
        auto *b = new QRadioButton(nomes[i], grupoTipos_);
        tipos_->addButton(b, i);
        lt->addWidget(b);
    }
    tipos_->button(0)->setChecked(true);
    edtBusca = new QLineEdit(grupoTipos_);
    lt->addWidget(edtBusca, 1);
    raiz->addWidget(grupoTipos_);
    raiz->addWidget(new QLabel(QStringLiteral("Resultado da Pesquisa"), this));
    gridResultado = gradeFrmEtiquetasProdutos(this, {QStringLiteral("Cód."), QStringLiteral("Cód. Barras"), QStringLiteral("Descrição"), QStringLiteral("Valor")});
    raiz->addWidget(gridResultado, 1);
    raiz->addWidget(new QLabel(QStringLiteral("Produtos a Serem Impressos"), this));
    gridLista = gradeFrmEtiquetasProdutos(this, {QStringLiteral("Cód."), QStringLiteral("Cód. Barras"), QStringLiteral("Descrição"), QStringLiteral("Valor")});
    raiz->addWidget(gridLista, 1);
    auto *rodape = CriarRodapeBS(this);
    BotaoNoRodape(rodape, QStringLiteral("Imprimir"), QStringLiteral("Imprime as etiquetas da lista (Ctrl+P)"), fnImprimir, [this] { Imprimir(); });
    BotaoNoRodape(rodape, padrao ? QStringLiteral("Limpar Seleçao") : QStringLiteral("Limpar"), QStringLiteral("Esvazia a lista"), fnCancelar,
                  [this] { Limpar(); });
    BotaoNoRodape(rodape, QStringLiteral("ESC - Sair"), QStringLiteral("Fecha a tela"), fnSair, [this] { reject(); });
    raiz->addWidget(rodape);

    // Each text change searches at once, including changes made by code, so clearing a filled box
    // also empties the results.
    connect(edtBusca, &QLineEdit::textChanged, this, [this] { Pesquisar(); });
    // Enter in the search box hands the focus to the results, because keyPressEvent adds a product
    // only while that grid has the focus. A row that is already current is kept.
    connect(edtBusca, &QLineEdit::returnPressed, this, [this] {
        gridResultado->setFocus();
        if (gridResultado->rowCount() > 0 && gridResultado->currentRow() < 0)
            gridResultado->selectRow(0);
    });
    // idClicked fires on a user's click and not on setChecked, which is why PorTipoBusca clears
    // and focuses the box by itself.
    connect(tipos_, &QButtonGroup::idClicked, this, [this] {
        edtBusca->clear();
        edtBusca->setFocus();
    });
    connect(gridResultado, &QTableWidget::cellDoubleClicked, this, [this] { AdicionarAtual(); });
    connect(gridLista, &QTableWidget::cellDoubleClicked, this, [this] { RemoverAtual(); });
    gridResultado->installEventFilter(this);
}

// Trade name of the current company for the labels, or an empty string when the company has no
// row.
QString TFrmEtiquetasBase::fantasia() const
{
    db::Query q(d_.Conexao);
    q.exec(QStringLiteral("SELECT FANTASIA FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), d_.idEmpresa}});
    return q.next() ? q.field(0).asString().trimmed() : QString();
}

int TFrmEtiquetasBase::TipoBusca() const
{
    return tipos_->checkedId();
}

// Wraps any integer into 0 to 2. F2 on type 2 passes 3, which gives 0; a value of -1 gives -1 + 3
// = 2. The second modulo is needed because C++ keeps the sign of a negative remainder. This also
// makes a stray number from the settings usable as a button id.
void TFrmEtiquetasBase::PorTipoBusca(int t)
{
    tipos_->button(((t % 3) + 3) % 3)->setChecked(true);
    edtBusca->clear();
    edtBusca->setFocus();
}

void TFrmEtiquetasBase::Pesquisar()
{
    // Code searches accept digits only. Typing "12a3" makes setText("123") emit textChanged, which
    // runs this method again and does the search, so the outer call must return or the search
    // would run twice.
    if (TipoBusca() < 2) {
        const QString so = edtBusca->text().remove(QRegularExpression(QStringLiteral("[^0-9]")));
        if (so != edtBusca->text()) {
            edtBusca->setText(so);
            return;
        }
    }
    try {
        // Blank text gives an empty result without querying. If Buscar throws, the assignment does
        // not happen, so resultado_ still matches the rows on screen.
        resultado_ = edtBusca->text().trimmed().isEmpty() ? std::vector<TLinhaEtiqueta>() : Buscar(d_, TipoBusca(), edtBusca->text().toUpper());
        gridResultado->setRowCount(int(resultado_.size()));
        for (int r = 0; r < int(resultado_.size()); ++r)
            linha(gridResultado, r, resultado_[size_t(r)]);
        // Makes the first match current, so AdicionarAtual has a valid row as soon as the grid
        // gets the focus.
        if (!resultado_.empty())
            gridResultado->selectRow(0);
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Falha: \r\n") + QString::fromUtf8(e.what()));
    }
}

// Adds the current result to the print list, after offering the quantity for confirmation. The
// answer goes through the spin box, which limits it to 1 to 9999 and keeps it as the proposal for
// the next product. When PedirTexto returns false the spin box value is used unchanged.
void TFrmEtiquetasBase::AdicionarAtual()
{
    const int r = gridResultado->currentRow();
    if (resultado_.empty() || r < 0 || r >= int(resultado_.size()))
        return;
    QString resposta = QString::number(edtQtdeEtq->value());
    if (TDialogo::PedirTexto(QStringLiteral("Quantidade"), QStringLiteral("Confirme a quantidade de etiquetas"), QString(), resposta)) {
        int q = 0;
        // An answer that LerQuantidade rejects ends the whole operation, leaving both the list and
        // the previous quantity as they were.
        if (!LerQuantidade(resposta, q)) {
            TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Quantidade invalida, digite uma quantidade valida."));
            return;
        }
        edtQtdeEtq->setValue(q);
    }
    // Colecao is the hook of the derived dialog and may open another prompt, so it comes after the
    // quantity has been accepted.
    Adicionar(lista_, resultado_[size_t(r)], edtQtdeEtq->value(), Colecao());
    mostrarLista();
}

void TFrmEtiquetasBase::mostrarLista()
{
    gridLista->setRowCount(int(lista_.size()));
    for (int r = 0; r < int(lista_.size()); ++r)
        linha(gridLista, r, lista_[size_t(r)]);
}

void TFrmEtiquetasBase::Limpar()
{
    lista_.clear();
    mostrarLista();
}

// The grid row is used directly as the index in lista_, so sorting the grid on its own would
// remove the wrong entry.
void TFrmEtiquetasBase::RemoverAtual()
{
    const int r = gridLista->currentRow();
    if (r < 0 || r >= int(lista_.size()))
        return;
    lista_.erase(lista_.begin() + r);
    mostrarLista();
}

void TFrmEtiquetasBase::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_F2) {
        PorTipoBusca(TipoBusca() + 1);
        return;
    }
    if (e->key() == Qt::Key_F3) {
        edtBusca->setFocus();
        return;
    }
    if (e->key() == Qt::Key_F4) {
        edtQtdeEtq->setFocus();
        return;
    }
    if (e->key() == Qt::Key_P && (e->modifiers() & Qt::ControlModifier)) {
        Imprimir();
        return;
    }
    // Handled before QDialog sees the key, since QDialog would use Enter to press its default
    // button. Without focus on the results, Enter falls through to that normal handling.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && gridResultado->hasFocus()) {
        AdicionarAtual();
        return;
    }
    // Escape arrives here too, and QDialog turns it into a call to reject(), which asks for
    // confirmation.
    QDialog::keyPressEvent(e);
}

// AoFechar runs before the question, so the settings are stored even when the user answers no and
// stays. QDialog also routes the window's close button through here.
void TFrmEtiquetasBase::reject()
{
    AoFechar();
    if (TDialogo::Confirmar(QStringLiteral("A T E N Ç Ã O !"), QStringLiteral("Deseja Sair?")))
        QDialog::reject();
}

// --- PDF labels ---

TfrmEtiquetasFast::TfrmEtiquetasFast(TDados &dados, QWidget *parent) : TFrmEtiquetasBase(dados, false, parent)
{
    setObjectName(QStringLiteral("TfrmEtiquetasFast"));
    setWindowTitle(QStringLiteral("Impressão Etiquetas PDF"));
    cbModeloEtq = new QComboBox(this);
    cbModeloEtq->addItems(Modelos());
    // Positions 0 and 1 put the model ahead of the printer fields already placed by the base.
    parametros_->insertWidget(0, new QLabel(QStringLiteral("Modelos de Etiquetas"), this));
    parametros_->insertWidget(1, cbModeloEtq, 1);
    QSettings ini(QDir(pastaPrograma(dados)).filePath(QStringLiteral("Position.ini")), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("Etiquetas"));
    // The saved index is clamped because the model list may be shorter than when it was stored:
    // with 10 models, a saved 13 selects index 9.
    cbModeloEtq->setCurrentIndex(std::clamp(ini.value(QStringLiteral("TfrmEtiquetasFast.cbModeloEtq"), 0).toInt(), 0, cbModeloEtq->count() - 1));
    const int imp = ini.value(QStringLiteral("TfrmEtiquetasFast.cbImpressoras"), 0).toInt();
    // The printer is remembered by position, not by name. An index beyond the printers installed
    // now is ignored and the combo keeps its initial choice.
    if (imp >= 0 && imp < cbImpressoras->count())
        cbImpressoras->setCurrentIndex(imp);
    PorTipoBusca(ini.value(QStringLiteral("TfrmEtiquetasFast.rgTipoBusca"), 0).toInt());
    chkVisualizar->setChecked(ini.value(QStringLiteral("TfrmEtiquetasFast.chkVisualizar"), false).toBool());
    // A missing key reads as 0, which max raises to 1, the smallest quantity the spin box takes.
    edtQtdeEtq->setValue(std::max(1, ini.value(QStringLiteral("TfrmEtiquetasFast.edtQtdeEtq"), 0).toInt()));
    ini.endGroup();
    // The product dataset is used only if it is already open with rows; this dialog does not open
    // it.
    if (dados.cdsProduto.Aberta() && !dados.cdsProduto.Vazia()) {
        const int n = TrazerSelecao(dados.cdsProduto, lista_);
        TLog::Info(QStringLiteral("Produtos"), QStringLiteral("etiquetas FastReport"), QString::number(n) + QStringLiteral(" etiqueta(s) vindas da selecao do cadastro"));
        mostrarLista();
    }
}

// Asks for a collection name only for the model at index 13, the fourteenth entry of Modelos(),
// and only if the company's PEDIR_COLE_ETIQUETA is "S" after trimming and upper-casing. Otherwise
// it returns an empty string. Inserting a model before that position would attach the prompt to
// another one.
QString TfrmEtiquetasFast::Colecao()
{
    if (cbModeloEtq->currentIndex() != 13)
        return {};
    db::Query q(d_.Conexao);
    q.exec(QStringLiteral("SELECT PEDIR_COLE_ETIQUETA FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), d_.idEmpresa}});
    if (!q.next() || q.field(0).asString().trimmed().toUpper() != QLatin1String("S"))
        return {};
    QString c;
    TDialogo::PedirTexto(QStringLiteral("Coleção"), QStringLiteral("Digite a coleção para sair na Etiqueta."), QString(), c);
    return c.trimmed();
}

// Writes the same group and keys the constructor reads, so a key renamed here must be renamed
// there.
void TfrmEtiquetasFast::AoFechar()
{
    QSettings ini(QDir(pastaPrograma(d_)).filePath(QStringLiteral("Position.ini")), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("Etiquetas"));
    ini.setValue(QStringLiteral("TfrmEtiquetasFast.cbModeloEtq"), cbModeloEtq->currentIndex());
    // With no printer installed currentIndex() is -1, which is stored as 0.
    ini.setValue(QStringLiteral("TfrmEtiquetasFast.cbImpressoras"), std::max(0, cbImpressoras->currentIndex()));
    ini.setValue(QStringLiteral("TfrmEtiquetasFast.rgTipoBusca"), TipoBusca());
    ini.setValue(QStringLiteral("TfrmEtiquetasFast.chkVisualizar"), chkVisualizar->isChecked());
    ini.setValue(QStringLiteral("TfrmEtiquetasFast.edtQtdeEtq"), edtQtdeEtq->value());
    ini.endGroup();
}

void TfrmEtiquetasFast::Imprimir()
{
    if (lista_.empty())
        return;
    try {
        const QString pasta = pastaPrograma(d_);
        QString arquivo = ArquivoModelo(pasta, cbModeloEtq->currentIndex());
        // Previewing prefers the alternative model file, but only when it exists on disk;
        // otherwise the preview uses the same file as the print.
        if (chkVisualizar->isChecked() && QFile::exists(ArquivoModelo(pasta, cbModeloEtq->currentIndex(), true)))
            arquivo = ArquivoModelo(pasta, cbModeloEtq->currentIndex(), true);
        relatorio::TRelatorio rel;
        PrepararModelo(rel, arquivo, lista_, fantasia());
        if (chkVisualizar->isChecked())
            rel.visualizar(this, cbModeloEtq->currentText());
        else
            rel.imprimir(cbImpressoras->currentText(), 1);
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Falha: \r\n") + QString::fromUtf8(e.what()));
    }
}

// --- standard labels ---

TfrmEtiquetasForts::TfrmEtiquetasForts(TDados &dados, QWidget *parent) : TFrmEtiquetasBase(dados, true, parent)
{
    setObjectName(QStringLiteral("TfrmEtiquetasForts"));
    setWindowTitle(QStringLiteral("Impressão Etiqueta Padrão"));
    cbTamanho = new QComboBox(this);
    // Editable, so the text may match no entry. The code therefore works from currentText() and
    // not from the index.
    cbTamanho->setEditable(true);
    cbTamanho->addItems({QStringLiteral("25x45"), QStringLiteral("25x40"), QStringLiteral("25x45 Lote"), QStringLiteral("25x40 Gondola")});
    cbTamanho->setCurrentText(QStringLiteral("25x40"));
    edtColunas = new QSpinBox(this);
    edtColunas->setRange(1, 2);
    edtColunas->setValue(2);
    edtColunas->setToolTip(QStringLiteral("1 Coluna = Gondola"));
    cbPorta = new QComboBox(this);
    cbPorta->setEditable(true);
    cbPorta->addItems({QStringLiteral("Lpt1:"), QStringLiteral("Lpt2:"), QStringLiteral("Lpt3:"), QStringLiteral("com1:"), QStringLiteral("com2:"),
                       QStringLiteral("com3:"), QStringLiteral("com4:"), QStringLiteral("com5:")});
    cbPorta->setToolTip(QStringLiteral("Porta da impressora de etiquetas: com1, lpt1, /dev/usb/lp0, 192.168.0.50:9100, raw:FILA ou file:caminho"));
    parametros_->insertWidget(0, new QLabel(QStringLiteral("Tamanho/Tipo"), this));
    parametros_->insertWidget(1, cbTamanho);
    parametros_->insertWidget(2, new QLabel(QStringLiteral("Colunas"), this));
    parametros_->insertWidget(3, edtColunas);
    auto *linhaPorta = new QHBoxLayout;
    linhaPorta->addWidget(new QLabel(QStringLiteral("Porta Serial:"), this));
    linhaPorta->addWidget(cbPorta, 1);
    auto *zebra = new TBotaoBS(this);
    zebra->setText(QStringLiteral("Zebra Serial"));
    zebra->PorEstilo(ebAmarelo);
    connect(zebra, &TBotaoBS::clicked, this, [this] { ZebraSerial(); });
    linhaPorta->addWidget(zebra);
    // Index 0 is the header and 1 the parameter row, so index 2 places the port row just above the
    // search group. Adding something earlier in the base layout would shift it.
    if (auto *raiz = qobject_cast<QVBoxLayout *>(layout()))
        raiz->insertLayout(2, linhaPorta);
    // Choosing the shelf size forces one column. Going back to another size leaves the column
    // count as it is.
    connect(cbTamanho, &QComboBox::currentTextChanged, this, [this](const QString &t) {
        if (t == u"25x40 Gondola")
            edtColunas->setValue(1);
    });
    // Unlike the PDF dialog, this one opens the product dataset itself before taking the
    // selection.
    dados.cdsProduto.Abrir();
    TrazerSelecao(dados.cdsProduto, lista_);
    mostrarLista();
}

void TfrmEtiquetasForts::Imprimir()
{
    if (lista_.empty())
        return;
    try {
        if (cbTamanho->currentText() == u"25x45 Lote") {
            QString validade;
            TDialogo::PedirTexto(QStringLiteral("Validade"), QStringLiteral("Informe a Data Validade do Lote:"), QString(), validade);
            // The rows are changed by reference, so the date stays in lista_ for later prints
            // until the list is cleared. One answer serves every row.
            for (auto &l : lista_)
                l.insert(QStringLiteral("VALIDADE"), validade.trimmed());
        }
        // A typed size and column count without a layout end the print silently here, before a
        // report is built.
        if (LayoutPadrao(cbTamanho->currentText(), edtColunas->value()).isEmpty())
            return;
        relatorio::TRelatorio rel;
        PrepararPadrao(rel, cbTamanho->currentText(), edtColunas->value(), lista_, fantasia());
        // One column always opens the preview, whatever the check box says; two columns go
        // directly to the chosen printer unless the preview is ticked.
        if (edtColunas->value() == 1 || chkVisualizar->isChecked())
            rel.visualizar(this, windowTitle());
        else
            rel.imprimir(cbImpressoras->currentText(), 1);
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Falha: \r\n") + QString::fromUtf8(e.what()));
    }
}

// Sends the list to the port as Zebra lines, bypassing both the report and the printer combo. The
// list is kept afterwards, so the same labels can be sent again.
void TfrmEtiquetasForts::ZebraSerial()
{
    if (lista_.empty())
        return;
    QString porta = cbPorta->currentText().trimmed();
    // Drops the final colon of short device names: "Lpt1:" has 5 characters and becomes "Lpt1".
    // Longer text is left alone.
    if (porta.endsWith(QLatin1Char(':')) && porta.size() <= 5)
        porta.chop(1);
    try {
        EnviarZebra(porta, LinhasZebra(lista_, fantasia()));
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Não foi possível enviar as etiquetas para %1: %2").arg(porta, QString::fromUtf8(e.what())));
        // Leaves before the success message, which must appear only when EnviarZebra returned
        // without throwing.
        return;
    }
    gridLista->setCurrentCell(0, 0);
    TDialogo::Informar(QStringLiteral("Informação"), QStringLiteral("Etiquetas Geradas!"));
}
