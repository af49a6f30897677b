/*
 * Runs three stock dialogs: hand-entered adjustments, a by-group product picker that opens an
 * adjustment, and a printed product history. TfrmAcerta holds a list page and an entry page in one
 * stack; it collects the fields, while regra_ decides, saves, deletes and supplies the SQL used
 * both on screen and on paper. A save or delete is first tried unconfirmed and, if a question
 * comes back, repeated as confirmed. TFrmAcertaGrupo drives TfrmAcerta through cOutraTela,
 * NovoAjuste and Localiza_prodC, in that order, before showing it. Tables keep the record's code
 * in the UserRole of column 0, which later actions read back.
 */
#include "catalogue/ui/TelasEstoque.h"

#include "catalogue/DMEstoque.h"
#include "catalogue/RazaoEstoque.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "platform/reports/Relatorio.h"
#include "catalogue/ui/KitEstoque.h"
#include "ui/Dialogo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

using db::Decimal;
using namespace estoque;

namespace {

// Turns a database value into cell text by its type: null gives an empty cell, a Decimal goes
// through Numero with up to three decimal places, a date is written day first, and the rest is
// trimmed text.
QString textoDe(const QVariant &v)
{
    if (v.isNull())
        return QString();
    // The exact type is compared as well because canConvert alone also accepts types that merely
    // convert to Decimal, and a text or whole-number code could then be formatted as a quantity.
    if (v.canConvert<Decimal>() && v.userType() == qMetaTypeId<Decimal>())
        return Numero(v.value<Decimal>(), 0, 3, true);
    if (v.userType() == QMetaType::QDate)
        return v.toDate().toString(QStringLiteral("dd/MM/yyyy"));
    return v.toString().trimmed();
}

} // namespace

// The common base of the tables here: no rows yet, read-only, and one whole row selected at a
// time, so currentRow() is enough to know the chosen record. A table that must be edited changes
// its edit triggers after this call.
QTableWidget *NovaTabelaEstoque(QWidget *pai, const QStringList &titulos)
{
    auto *t = new QTableWidget(0, int(titulos.size()), pai);
    t->setHorizontalHeaderLabels(titulos);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setAlternatingRowColors(true);
    t->verticalHeader()->hide();
    t->horizontalHeader()->setStretchLastSection(true);
    return t;
}

namespace {

// The company's row for the reports.
relatorio::TTabela tabelaEmpresa(TDados &d)
{
    // The scope is opened before the query and outlives it, since the query runs on the
    // connection's reading(). The same pair of lines opens the other reads below.
    db::Connection::ReadingScope leitura(d.Conexao);
    db::Query q(d.Conexao, &d.Conexao.reading());
    q.exec(QStringLiteral("SELECT * FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), d.idEmpresa}});
    return relatorio::TTabela::daConsulta(q);
}

// Loads a template of the Relatorio folder; a missing or broken one is said under `titulo`.
bool carregarModelo(TDados &d, relatorio::TRelatorio &rel, const QString &arquivo, const QString &titulo)
{
    // Only ERelatorio is turned into a message and a false result; another kind of exception
    // passes on to the caller. Callers stop on false, before they query any data.
    try {
        rel.carregar(QDir(QDir(d.PastaPrograma()).filePath(QStringLiteral("Relatorio"))).filePath(arquivo));
        return true;
    } catch (const relatorio::ERelatorio &e) {
        TDialogo::Avisar(titulo, e.mensagem());
        return false;
    }
}

} // namespace

// --- TfrmAcerta ---

TfrmAcerta::TfrmAcerta(TDados &dados, TDMEstoque &estoque, int tag, const QString &aMenu, QWidget *parent)
    : QDialog(parent), dados_(dados), mov_(dados, estoque), regra_(mov_, tag == 2 ? Eixo::Fiscal : Eixo::Real), tag_(tag == 2 ? 2 : 1)
{
    // A tag of 2 selects the fiscal stock; another value, 0 or 7 for instance, is stored as 1 and
    // means the real stock. From here on tag_ can be tested as 1 or not 1.
    setObjectName(QStringLiteral("TfrmAcerta"));
    setWindowTitle(regra_.Titulo());
    resize(900, 560);
    // The rights must be loaded before the buttons are built, because PodeIncluir() decides below
    // whether F2 is shown. An empty aMenu falls back to the menu entry held in dados, so a caller
    // can ask for the rights of its own entry instead.
    regra_.CarregarDireitos(aMenu.isEmpty() ? dados.aMenu : aMenu, QStringLiteral("TfrmAcerta"));

    QVBoxLayout *raiz = kitestoque::Janela(this, regra_.Titulo(),
                                           tag_ == 1 ? QStringLiteral("Entradas e saídas do estoque real lançadas à mão, com o motivo de cada uma.")
                                                     : QStringLiteral("Entradas e saídas do estoque fiscal lançadas à mão, com o motivo de cada uma."));
    raiz->setContentsMargins(0, 0, 0, 0);
    paginas = new QStackedWidget(this);
    raiz->addWidget(paginas);

    // List page.
    auto *pLista = new QWidget(paginas);
    auto *vl = new QVBoxLayout(pLista);
    vl->setContentsMargins(0, 0, 0, 0);
    auto *filtro = new QHBoxLayout;
    // The period starts as the first day of the current month up to today, so the first load is
    // limited to this month.
    dtInicio = new QDateEdit(QDate(QDate::currentDate().year(), QDate::currentDate().month(), 1), pLista);
    dtFim = new QDateEdit(QDate::currentDate(), pLista);
    for (QDateEdit *d : {dtInicio, dtFim})
        d->setMinimumHeight(ALT_CAMPO);
    for (QDateEdit *d : {dtInicio, dtFim}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    }
    auto *cartaoLista = kitestoque::Cartao(pLista, QString(), nullptr);
    // The card was created without content, so its own vertical layout is taken here and filled by
    // hand with the filter row, the table and the hint.
    auto *lCartaoLista = static_cast<QVBoxLayout *>(cartaoLista->layout());
    TBotaoBS *btFiltrar = kitestoque::Botao(cartaoLista, QStringLiteral("Filtrar Período"), QString(), ebPrimario, GL_LUPA, tmContorno);
    lbBusca = kitestoque::Rotulo(QStringLiteral("F6 | Localizar <<Data>>"), cartaoLista);
    edtBusca = new QLineEdit(cartaoLista);
    edtBusca->setMaxLength(35);
    TBotaoBS *btLimpar = kitestoque::Botao(cartaoLista, QStringLiteral("Limpar"), QString(), ebSecundario, QString(), tmContorno);
    filtro->addWidget(kitestoque::Rotulo(QStringLiteral("Período"), cartaoLista));
    filtro->addWidget(dtInicio);
    filtro->addWidget(kitestoque::Rotulo(QStringLiteral("até"), cartaoLista));
    filtro->addWidget(dtFim);
    filtro->addWidget(btFiltrar);
    filtro->addSpacing(16);
    filtro->addWidget(lbBusca);
    filtro->addWidget(kitestoque::Caixa(edtBusca), 1);
    filtro->addWidget(btLimpar);
    lCartaoLista->addLayout(filtro);
    // The order of these titles is the column order that CarregarLista fills and escolherColuna
    // indexes. The >> mark shows the sorted column and starts on the date; escolherColuna moves
    // it.
    lista = NovaTabelaEstoque(cartaoLista, {QStringLiteral(">>Data"), QStringLiteral("Código"), QStringLiteral("Produto"),
                                QStringLiteral("Qtd. Ajust."), QStringLiteral("Motivo"), QStringLiteral("E/S")});
    kitestoque::ListaDoKit(lista);
    lCartaoLista->addWidget(lista, 1);
    auto *dicaExcluir = kitestoque::Rotulo(QStringLiteral("Ctrl+Del exclui o ajuste selecionado"), cartaoLista);
    lCartaoLista->addWidget(dicaExcluir);
    auto *margemLista = new QVBoxLayout;
    margemLista->setContentsMargins(MARGEM_PAGINA, 12, MARGEM_PAGINA, 12);
    margemLista->addWidget(cartaoLista);
    vl->addLayout(margemLista, 1);
    TPainelBS *rodape = kitestoque::Rodape(pLista);
    btnNovo = kitestoque::NoRodape(rodape, QStringLiteral("F2 | Novo"), QStringLiteral("Lança um ajuste novo"), fnNovo, kitestoque::GlNovo,
                                   [this] { NovoAjuste(); });
    // Hiding the button does not stop the F2 key, which reaches NovoAjuste through keyPressEvent;
    // that method tests the same right again.
    btnNovo->setVisible(regra_.PodeIncluir());
    kitestoque::NoRodape(rodape, QStringLiteral("F4 | Imprimir"), QStringLiteral("Imprime os ajustes da lista"), fnImprimir,
                         kitestoque::GlImprimir, [this] { Imprimir(); }, 1);
    kitestoque::NoRodape(rodape, QStringLiteral("F5 | Atualizar"), QStringLiteral("Relê a lista do período"), fnAtualizar,
                         kitestoque::GlAtualizar, [this] { CarregarLista(); }, 1);
    kitestoque::NoRodape(rodape, QStringLiteral("Esc | Sair"), QStringLiteral("Fecha a tela"), fnSair, kitestoque::GlSair,
                         [this] { reject(); });
    paginas->addWidget(pLista);

    // Entry page.
    auto *pCad = new QWidget(paginas);
    auto *vc = new QVBoxLayout(pCad);
    vc->setContentsMargins(0, 0, 0, 0);
    auto *form = new QFormLayout;
    form->setHorizontalSpacing(14);
    form->setVerticalSpacing(8);
    lbCodigo = new QLabel(pCad);
    form->addRow(QStringLiteral("Código do ajuste"), lbCodigo);
    form->addRow(QStringLiteral("Data"), new QLabel(QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")), pCad));
    edtCodigo = new QLineEdit(pCad);
    form->addRow(QStringLiteral("Cód. Int."), kitestoque::Caixa(edtCodigo));
    cbProduto = new QComboBox(pCad);
    cbProduto->setEditable(false);
    form->addRow(QStringLiteral("Selecione pela Descrição"), cbProduto);
    edtBarra = new QLineEdit(pCad);
    form->addRow(QStringLiteral("Código de Barras"), kitestoque::Caixa(edtBarra));
    edtReferencia = new QLineEdit(pCad);
    form->addRow(QStringLiteral("Informe Referência"), kitestoque::Caixa(edtReferencia));
    lbSaldo = new QLabel(QStringLiteral("—"), pCad);
    form->addRow(tag_ == 1 ? QStringLiteral("Estoque atual") : QStringLiteral("Estoque fiscal atual"), lbSaldo);
    chkContado = new QCheckBox(QStringLiteral("Informar SALDO CONTADO (inventário)"), pCad);
    chkContado->setToolTip(QStringLiteral("Marque para digitar o saldo que você contou na prateleira. O sistema calcula sozinho a "
                                          "entrada ou a saída."));
    form->addRow(QString(), chkContado);
    auto *es = new QHBoxLayout;
    rbEntrada = new QRadioButton(QStringLiteral("Entrada"), pCad);
    rbSaida = new QRadioButton(QStringLiteral("Saída"), pCad);
    es->addWidget(rbEntrada);
    es->addWidget(rbSaida);
    es->addStretch(1);
    form->addRow(QStringLiteral("Movimentação"), es);
    lbQtd = new QLabel(QStringLiteral("Quantidade"), pCad);
    edtQuantidade = new QLineEdit(pCad);
    form->addRow(lbQtd, kitestoque::Caixa(edtQuantidade));
    cbMotivo = new QComboBox(pCad);
    // The blank first item means that no reason was chosen. It shifts the reasons by one: the
    // reason at index i of MotivosAjuste() sits at i + 1 in the combo, which contadoMudou takes
    // into account.
    cbMotivo->addItem(QString());
    for (const TMotivoAjuste &m : MotivosAjuste())
        cbMotivo->addItem(m.Rotulo());
    form->addRow(QStringLiteral("Motivo"), cbMotivo);
    auto *colunasCad = new QHBoxLayout;
    colunasCad->setContentsMargins(MARGEM_PAGINA, 12, MARGEM_PAGINA, 12);
    colunasCad->setSpacing(10);
    colunasCad->addWidget(kitestoque::Cartao(pCad, QStringLiteral("Lançamento"), form), 3);
    vc->addLayout(colunasCad, 1);
    painelGrade = new QGroupBox(QStringLiteral("Grade"), pCad);
    auto *vg = new QVBoxLayout(painelGrade);
    grade = NovaTabelaEstoque(painelGrade, {QStringLiteral("Descrição"), QStringLiteral("Quantidade")});
    // Reopens editing, which NovaTabelaEstoque turned off, so quantities can be typed. The
    // description cells stay locked through their own item flags, set when the rows are loaded.
    grade->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    lbTotalGrade = new QLabel(QStringLiteral("Total: 0"), painelGrade);
    vg->addWidget(grade);
    vg->addWidget(lbTotalGrade);
    // Stays hidden until produtoEscolhido finds a product that is kept by grade.
    painelGrade->hide();
    colunasCad->addWidget(painelGrade, 2);
    TPainelBS *rodapeCad = kitestoque::Rodape(pCad);
    kitestoque::NoRodape(rodapeCad, QStringLiteral("F5 | Gravar"), QStringLiteral("Grava o ajuste e move o estoque"), fnGravar,
                         kitestoque::GlGravar, [this] { Gravar(); });
    // Goes straight back to the list without a question, unlike Esc on this page, which asks
    // first. The typed values stay in the fields until NovoAjuste clears them.
    kitestoque::NoRodape(rodapeCad, QStringLiteral("| Cancelar"), QStringLiteral("Volta para a lista sem gravar"), fnCancelar,
                         GL_DESFAZER, [this] { paginas->setCurrentIndex(0); });
    paginas->addWidget(pCad);

    // Products of the description list.
    {
        // The products are read once, when the screen is built. Each item carries the product's
        // code as its data; the blank first item carries 0, which stands for no product.
        db::Connection::ReadingScope leitura(dados_.Conexao);
        db::Query q(dados_.Conexao, &dados_.Conexao.reading());
        q.exec(QStringLiteral("SELECT CODIGO, DESCRICAO FROM PRODUTO ORDER BY DESCRICAO"));
        cbProduto->addItem(QString(), 0);
        while (q.next())
            cbProduto->addItem(q.field(1).asString().trimmed(), int(q.field(0).asInt()));
    }

    // The function keys reach the screen before the focused field (F4 would open a combo's or a
    // date field's popup).
    for (int tecla : {int(Qt::Key_F2), int(Qt::Key_F4), int(Qt::Key_F5), int(Qt::Key_F6)}) {
        auto *atalho = new QShortcut(QKeySequence(tecla), this);
        // The shortcut fires instead of the normal key event, so an equivalent one is made and
        // handed to keyPressEvent. That keeps the meaning of each key in one place; a new function
        // key there needs its entry in this list too if a field could swallow it.
        connect(atalho, &QShortcut::activated, this, [this, tecla] {
            QKeyEvent e(QEvent::KeyPress, tecla, Qt::NoModifier);
            keyPressEvent(&e);
        });
    }
    connect(btFiltrar, &TBotaoBS::clicked, this, &TfrmAcerta::CarregarLista);
    // clear() emits textChanged, and so reloads, only when there was text to erase. The explicit
    // call makes the button re-read the list when the field was already empty.
    connect(btLimpar, &TBotaoBS::clicked, this, [this] {
        edtBusca->clear();
        CarregarLista();
    });
    // The list is queried again on each change of the text, so the search narrows while typing.
    // Code that changes this field without wanting a reload has to block its signals, as
    // escolherColuna does.
    connect(edtBusca, &QLineEdit::textChanged, this, &TfrmAcerta::CarregarLista);
    connect(lista->horizontalHeader(), &QHeaderView::sectionClicked, this, &TfrmAcerta::escolherColuna);
    // Runs on Enter or when the field loses focus, not on each digit. Text that is not a number
    // becomes 0, which is then looked up like another code and normally leaves no product chosen.
    connect(edtCodigo, &QLineEdit::editingFinished, this, [this] { produtoEscolhido(edtCodigo->text().trimmed().toInt()); });
    connect(cbProduto, &QComboBox::activated, this, [this](int i) { produtoEscolhido(cbProduto->itemData(i).toInt()); });
    // textEdited comes from typing only, not from setText, so clearing the field in NovoAjuste
    // starts no search. Empty text is left out because STARTING WITH an empty prefix would match
    // the first product of the table.
    connect(edtBarra, &QLineEdit::textEdited, this, [this](const QString &t) {
        if (t.trimmed().isEmpty())
            return;
        db::Connection::ReadingScope leitura(dados_.Conexao);
        db::Query q(dados_.Conexao, &dados_.Conexao.reading());
        // The typed text is a prefix of either the code or the bar code, and the first match by
        // description wins. Typing 12 can pick product 12, product 120 or one whose bar code
        // begins with 12; further digits refine the choice.
        q.exec(QStringLiteral("SELECT FIRST 1 CODIGO FROM PRODUTO WHERE CAST(CODIGO AS VARCHAR(20)) STARTING WITH :T "
                              "OR CODBARRA STARTING WITH :T ORDER BY DESCRICAO"),
               {{QStringLiteral("T"), t.trimmed()}});
        if (q.next())
            produtoEscolhido(int(q.field(0).asInt()));
    });
    // Unlike the bar code field, the reference has to match in full, so nothing is picked until
    // the whole reference has been typed.
    connect(edtReferencia, &QLineEdit::textEdited, this, [this](const QString &t) {
        db::Connection::ReadingScope leitura(dados_.Conexao);
        db::Query q(dados_.Conexao, &dados_.Conexao.reading());
        q.exec(QStringLiteral("SELECT FIRST 1 CODIGO FROM PRODUTO WHERE REFERENCIA = :R"), {{QStringLiteral("R"), t.trimmed()}});
        if (q.next())
            produtoEscolhido(int(q.field(0).asInt()));
    });
    connect(chkContado, &QCheckBox::toggled, this, &TfrmAcerta::contadoMudou);
    // The whole column is added up again on each change, so the handler needs no argument and can
    // be triggered with a null item. Cells that cannot be read as a number count as zero: 3, 4 and
    // a stray letter give a total of 7.
    connect(grade, &QTableWidget::itemChanged, this, [this] {
        Decimal total;
        for (int r = 0; r < grade->rowCount(); ++r)
            if (auto *it = grade->item(r, 1))
                total += LerNumero(it->text()).value_or(Decimal());
        lbTotalGrade->setText(QStringLiteral("Total: ") + Numero(total, 0, 3, true));
    });
}

void TfrmAcerta::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // cOutraTela has to be set before the dialog is shown, since it is read here. In that mode the
    // entry page is kept in front and the list is not loaded.
    if (cOutraTela)
        paginas->setCurrentIndex(1);
    else
        CarregarLista();
}

// Makes the clicked column both the sort key and the column searched. The new column starts
// ascending and a repeated click reverses it: from the date, a first click on the product sorts
// ascending, a second one descending.
void TfrmAcerta::escolherColuna(int coluna)
{
    // Column 5, E/S, is shown but is neither sorted nor searched; it also has no entry in the
    // titles below, so letting it through would index past their end.
    if (coluna > 4)
        return;
    // The comparison needs the previous coluna_, so the direction is settled before the new column
    // is stored.
    descendente_ = coluna == coluna_ ? !descendente_ : false;
    coluna_ = coluna;
    const QStringList titulos{QStringLiteral("Data"), QStringLiteral("Código"), QStringLiteral("Produto"), QStringLiteral("Qtd. Ajust."),
                              QStringLiteral("Motivo")};
    for (int i = 0; i < titulos.size(); ++i)
        lista->horizontalHeaderItem(i)->setText(i == coluna ? QStringLiteral(">>") + titulos[i] : titulos[i]);
    lbBusca->setText(QStringLiteral("F6 | Localizar <<") + titulos[coluna] + QStringLiteral(">>"));
    if (coluna == 0) {
        dtInicio->setFocus();
    } else {
        // Without the block, clear() would emit textChanged and load the list once here and again
        // at the end of the method.
        edtBusca->blockSignals(true);
        edtBusca->clear();
        edtBusca->blockSignals(false);
        edtBusca->setFocus();
    }
    CarregarLista();
}

// Gathers the period, the search and the sort order. CarregarLista and Imprimir both go through
// it, so the printed report follows the same filter as the list.
TFiltroAjustes TfrmAcerta::filtro() const
{
    TFiltroAjustes f;
    f.inicio = dtInicio->date();
    f.fim = dtFim->date();
    f.coluna = coluna_;
    f.texto = edtBusca->text();
    f.descendente = descendente_;
    // The order of the tests matters: the company query must be open, on a row and own the field
    // before its text is read. If one of these fails, or the value is not S, porParte is false.
    f.porParte = dados_.qryEmpresa.Ativa() && !dados_.qryEmpresa.Fim()
        && dados_.qryEmpresa.TemCampo(QStringLiteral("PESQUISA_POR_PARTE"))
        && dados_.qryEmpresa.Texto(QStringLiteral("PESQUISA_POR_PARTE")).trimmed() == QLatin1String("S");
    return f;
}

// Rebuilds the list from the current filter and puts the selection back on the same adjustment
// when it is still there.
void TfrmAcerta::CarregarLista()
{
    QVariantHash p;
    // SqlLista returns the statement and fills p with its parameters, so the two have to be used
    // together.
    const QString sql = regra_.SqlLista(filtro(), p);
    // The selected code is taken before the rows are removed. With no current row, ultimo_, which
    // is handed to regra_.Gravar, serves instead, so a saved adjustment can be selected in a list
    // that had no selection.
    const int selecionado = lista->currentRow() >= 0 && lista->item(lista->currentRow(), 0)
        ? lista->item(lista->currentRow(), 0)->data(Qt::UserRole).toInt()
        : ultimo_;
    lista->setRowCount(0);
    db::Connection::ReadingScope leitura(dados_.Conexao);
    db::Query q(dados_.Conexao, &dados_.Conexao.reading());
    q.exec(sql, p);
    // The name of the quantity column comes from the rule, because the real and the fiscal
    // adjustments are shown from different columns.
    const QString qtd = regra_.ColunaQtd();
    while (q.next()) {
        const int r = lista->rowCount();
        lista->insertRow(r);
        const QStringList vals{textoDe(q.field(QStringLiteral("DATA")).value()), textoDe(q.field(QStringLiteral("FKPRODUTO")).value()),
                               textoDe(q.field(QStringLiteral("DESCRICAO")).value()), textoDe(q.field(qtd).value()),
                               textoDe(q.field(QStringLiteral("MOTIVO")).value()), textoDe(q.field(QStringLiteral("E_S")).value())};
        for (int c = 0; c < vals.size(); ++c)
            lista->setItem(r, c, new QTableWidgetItem(vals[c]));
        const int codigo = int(q.field(QStringLiteral("CODIGO")).asInt());
        // The adjustment's own code is not a visible column: the one titled Código is the
        // product's. It travels in the first cell, where ExcluirSelecionado and the selection
        // above look for it.
        lista->item(r, 0)->setData(Qt::UserRole, codigo);
        if (codigo == selecionado)
            lista->setCurrentCell(r, 0);
    }
    lista->resizeColumnsToContents();
}

// Empties the entry page and brings it to the front. Returns false, with nothing changed, when the
// user may not include adjustments; callers from another screen rely on that to give their own
// message.
bool TfrmAcerta::NovoAjuste()
{
    if (!regra_.PodeIncluir())
        return false;
    paginas->setCurrentIndex(1);
    // Forgets the product of the previous entry; without this, saving right after F2 would send
    // the old code.
    produto_ = 0;
    edtCodigo->clear();
    edtBarra->clear();
    edtReferencia->clear();
    cbProduto->setCurrentIndex(0);
    edtQuantidade->setText(QStringLiteral("0"));
    cbMotivo->setCurrentIndex(0);
    // If the box was checked, this runs contadoMudou, which enables the two radio buttons again
    // and restores the quantity label.
    chkContado->setChecked(false);
    // Qt refuses to uncheck the checked button of an exclusive group, so exclusivity is lifted
    // while both are cleared and then put back. Otherwise the side of the previous entry would
    // stay marked and go into the next one.
    rbEntrada->setAutoExclusive(false);
    rbEntrada->setChecked(false);
    rbSaida->setChecked(false);
    rbEntrada->setAutoExclusive(true);
    lbSaldo->setText(QStringLiteral("—"));
    painelGrade->hide();
    // The code shown is provisional: the row takes the generator's next code when written.
    lbCodigo->setText(QStringLiteral("(novo)"));
    edtCodigo->setFocus();
    return true;
}

// Acts only on the entry page, so a caller must have run NovoAjuste first; on the list page the
// call does nothing.
void TfrmAcerta::Localiza_prodC(int codigo)
{
    if (paginas->currentIndex() == 1)
        produtoEscolhido(codigo);
}

// The single point where a product is chosen, whichever field it came from. It reads the product
// again, aligns the code field and the description combo, shows the balance and loads the grade.
// The setters used here emit neither editingFinished nor activated, so it does not call itself.
void TfrmAcerta::produtoEscolhido(int codigo)
{
    db::Connection::ReadingScope leitura(dados_.Conexao);
    db::Query q(dados_.Conexao, &dados_.Conexao.reading());
    q.exec(QStringLiteral("SELECT CODIGO, DESCRICAO, COALESCE(QTD_ATUAL, 0), COALESCE(QTD_FISCAL, 0), COALESCE(GRADE, 'N') "
                          "FROM PRODUTO WHERE CODIGO = :C"),
           {{QStringLiteral("C"), codigo}});
    // An unknown code clears produto_ and the balance, so the entry no longer points to the
    // product chosen before.
    if (!q.next()) {
        produto_ = 0;
        lbSaldo->setText(QStringLiteral("—"));
        return;
    }
    produto_ = codigo;
    edtCodigo->setText(QString::number(codigo));
    // findData gives -1 for a product that is not in the combo, for example one registered after
    // this screen was built; max turns that into the blank item at 0.
    cbProduto->setCurrentIndex(std::max(0, cbProduto->findData(codigo)));
    lbSaldo->setText(Numero(tag_ == 1 ? q.field(2).asDecimal() : q.field(3).asDecimal(), 0, 3, true));
    // The grade belongs to the real stock only; on the fiscal screen the panel stays hidden even
    // for a product marked S.
    const bool comGrade = tag_ == 1 && q.field(4).asString().trimmed() == QLatin1String("S");
    // The same query object is used for the grade below, so the fields of the product row have to
    // be read before this point.
    q.close();
    painelGrade->setVisible(comGrade);
    grade->setRowCount(0);
    if (comGrade) {
        q.exec(QStringLiteral("SELECT CODIGO, DESCRICAO, COALESCE(QTD, 0) FROM PRODUTO_GRADE WHERE FK_PRODUTO = :P ORDER BY CODIGO"),
               {{QStringLiteral("P"), codigo}});
        // Filling the cells would run the total's handler for each one. Signals are held back
        // during the load and a single itemChanged is emitted at the end, which computes the total
        // once.
        grade->blockSignals(true);
        while (q.next()) {
            const int r = grade->rowCount();
            grade->insertRow(r);
            auto *d = new QTableWidgetItem(q.field(1).asString().trimmed());
            d->setFlags(d->flags() & ~Qt::ItemIsEditable);
            // The grade item's code is kept with its description; Gravar uses it as the key of the
            // quantity typed in the same row.
            d->setData(Qt::UserRole, int(q.field(0).asInt()));
            grade->setItem(r, 0, d);
            // Each quantity starts as the stock the item has now, so a row left untouched is sent
            // with its current balance.
            grade->setItem(r, 1, new QTableWidgetItem(Numero(q.field(2).asDecimal(), 0, 3)));
        }
        grade->blockSignals(false);
        emit grade->itemChanged(nullptr);
    }
}

// Switches the quantity between an amount to move and a counted balance. With a counted balance
// the direction is worked out from the difference, so the entry and exit buttons are disabled.
void TfrmAcerta::contadoMudou()
{
    const bool contado = chkContado->isChecked();
    lbQtd->setText(contado ? QStringLiteral("Saldo contado") : QStringLiteral("Quantidade"));
    rbEntrada->setEnabled(!contado);
    rbSaida->setEnabled(!contado);
    // The number already typed would change its meaning with the mode, so it has to be typed
    // again.
    edtQuantidade->setText(QStringLiteral("0"));
    // A reason the user already picked is kept; only a blank one is replaced. The + 1 skips the
    // blank item: an inventory reason at index 2 of the list is item 3 of the combo.
    if (contado && cbMotivo->currentIndex() <= 0)
        cbMotivo->setCurrentIndex(MotivoInventario() + 1);
}

// Shows the rule's answer and then moves the focus to the field it names, in that order so that
// the cursor is in place once the message closes. A focus name other than these two leaves the
// focus alone.
void TfrmAcerta::mostrarResposta(const TResposta &r)
{
    if (r.tipo == TResposta::Tipo::Aviso)
        TDialogo::Avisar(r.titulo, r.texto);
    else if (r.tipo == TResposta::Tipo::Erro)
        TDialogo::Erro(r.titulo, r.texto);
    if (r.foco == QLatin1String("motivo"))
        cbMotivo->setFocus();
    else if (r.foco == QLatin1String("quantidade"))
        edtQuantidade->setFocus();
}

// Collects the entry, lets the rule check and save it, and returns true only when it was saved. On
// a refusal the entry page keeps its contents, so the user can correct them and try again.
bool TfrmAcerta::Gravar()
{
    if (paginas->currentIndex() != 1)
        return false;
    TEntradaAjuste e;
    e.produto = produto_;
    // With neither button checked the direction goes as an empty text, and the rule decides what
    // to answer.
    e.es = rbEntrada->isChecked() ? QStringLiteral("E") : rbSaida->isChecked() ? QStringLiteral("S") : QString();
    // Text that is not a number is stopped here, because there would be no quantity to hand to the
    // rule. A zero does parse and is left for the rule to judge.
    const auto q = LerNumero(edtQuantidade->text());
    if (!q) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Informe a quantidade!"));
        edtQuantidade->setFocus();
        return false;
    }
    e.quantidade = *q;
    e.motivo = cbMotivo->currentText();
    e.saldoContado = chkContado->isChecked();
    // A child widget reports itself as not visible while its window is hidden, so the panel alone
    // cannot answer when saving without the dialog on screen. In that case the presence of grade
    // rows tells.
    e.comGrade = painelGrade->isVisible() || (!isVisible() && grade->rowCount() > 0);
    // Each row goes in under its grade code. A quantity that cannot be read is sent as zero, the
    // same reading the total on screen uses.
    for (int r = 0; r < grade->rowCount(); ++r)
        if (grade->item(r, 0) && grade->item(r, 1))
            e.grades[grade->item(r, 0)->data(Qt::UserRole).toInt()] = LerNumero(grade->item(r, 1)->text()).value_or(Decimal());
    // The balance the user was looking at goes along with the entry. The dots are taken out before
    // the number is read, so 1.250 is read as 1250; the dash shown without a product falls back to
    // zero.
    const Decimal mostrado = LerNumero(lbSaldo->text().remove(QLatin1Char('.'))).value_or(Decimal());
    // The false says that the user has confirmed nothing yet. If the rule asks a question, the
    // same entry is sent again with true; answering no leaves the page as it was.
    TResposta r = regra_.Gravar(e, mostrado, false, &ultimo_);
    if (r.tipo == TResposta::Tipo::Pergunta) {
        if (!TDialogo::Confirmar(r.titulo, r.texto))
            return false;
        r = regra_.Gravar(e, mostrado, true, &ultimo_);
    }
    if (!r.ok()) {
        mostrarResposta(r);
        return false;
    }
    paginas->setCurrentIndex(0);
    CarregarLista();
    return true;
}

// Follows the same two steps as Gravar: the first call may return a question, and the second one
// carries the user's yes. The list is read again only after a successful deletion.
void TfrmAcerta::ExcluirSelecionado()
{
    const int linha = lista->currentRow();
    if (linha < 0 || !lista->item(linha, 0))
        return;
    const int codigo = lista->item(linha, 0)->data(Qt::UserRole).toInt();
    TResposta r = regra_.Excluir(codigo, false);
    if (r.tipo == TResposta::Tipo::Pergunta) {
        if (!TDialogo::Confirmar(r.titulo, r.texto))
            return;
        r = regra_.Excluir(codigo, true);
    }
    if (!r.ok()) {
        mostrarResposta(r);
        return;
    }
    CarregarLista();
}

void TfrmAcerta::Imprimir()
{
    relatorio::TRelatorio rel;
    if (!carregarModelo(dados_, rel, QStringLiteral("RelAcerta.xml"), QStringLiteral("Imprimir")))
        return;
    // The rows below are added by position, so their values must keep the order of these names.
    // Both quantity columns go in, whichever stock the screen handles.
    relatorio::TTabela t({QStringLiteral("CODIGO"), QStringLiteral("FKPRODUTO"), QStringLiteral("E_S"), QStringLiteral("QTD_F"),
                          QStringLiteral("QTD_A"), QStringLiteral("DATA"), QStringLiteral("VIRTUAL_PRODUTO"), QStringLiteral("MOTIVO")});
    QVariantHash p;
    // The braces end the reading before the preview is opened, so it is not held while the user
    // looks at the report.
    const QString sql = regra_.SqlLista(filtro(), p);
    {
        db::Connection::ReadingScope leitura(dados_.Conexao);
        db::Query q(dados_.Conexao, &dados_.Conexao.reading());
        q.exec(sql, p);
        while (q.next())
            t.adicionar({q.field(QStringLiteral("CODIGO")).value(), q.field(QStringLiteral("FKPRODUTO")).value(),
                         q.field(QStringLiteral("E_S")).value(), q.field(QStringLiteral("QTD_F")).value(),
                         q.field(QStringLiteral("QTD_A")).value(), q.field(QStringLiteral("DATA")).value(),
                         q.field(QStringLiteral("VIRTUAL_PRODUTO")).value(), q.field(QStringLiteral("MOTIVO")).value()});
    }
    rel.definirDados(QStringLiteral("frxDBAcerta"), std::move(t));
    rel.definirDados(QStringLiteral("frxDBEmpresa"), tabelaEmpresa(dados_));
    // Tells the reader of the paper which filter was used. With a search for abc, the period is
    // followed by | FILTRO:abc; without a search only the period is printed.
    QString parametro = QStringLiteral("PERÍODO DE ") + dtInicio->date().toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" ATÉ ")
        + dtFim->date().toString(QStringLiteral("dd/MM/yyyy"));
    if (!edtBusca->text().trimmed().isEmpty())
        parametro += QStringLiteral(" | FILTRO:") + edtBusca->text().trimmed();
    rel.definirVariavel(QStringLiteral("PARAMETRO"), parametro);
    rel.visualizar(this, windowTitle());
}

// Gives the keys their meaning by page: F5 reloads on the list but saves on the entry page, while
// F2, F4 and F6 work on the list and are swallowed on the entry page.
void TfrmAcerta::keyPressEvent(QKeyEvent *e)
{
    const bool lista_ = paginas->currentIndex() == 0;
    if (lista_ && e->key() == Qt::Key_Delete && (e->modifiers() & Qt::ControlModifier)) {
        ExcluirSelecionado();
        return;
    }
    switch (e->key()) {
    case Qt::Key_F2:
        if (lista_)
            NovoAjuste();
        return;
    case Qt::Key_F4:
        if (lista_)
            Imprimir();
        return;
    case Qt::Key_F5:
        if (lista_)
            CarregarLista();
        else
            Gravar();
        return;
    case Qt::Key_F6:
        if (lista_)
            edtBusca->setFocus();
        return;
    case Qt::Key_Escape:
        // Opened from another screen, Esc closes the whole dialog without a question. Otherwise,
        // leaving an entry asks first and returns to the list.
        if (lista_ || cOutraTela)
            reject();
        else if (TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Tem Certeza de que deseja sair da tela?")))
            paginas->setCurrentIndex(0);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter moves to the next field as in a form; QDialog's own handling would press the
        // default button.
        focusNextChild();
        return;
    default:
        QDialog::keyPressEvent(e);
    }
}

// --- TFrmAcertaGrupo ---

TFrmAcertaGrupo::TFrmAcertaGrupo(TDados &dados, TDMEstoque &estoque, QWidget *parent)
    : QDialog(parent), dados_(dados), estoque_(estoque)
{
    // Only the filters are filled here. The product table stays empty until the user asks for a
    // search, so opening the screen does not list the whole catalogue.
    setObjectName(QStringLiteral("TFrmAcertaGrupo"));
    setWindowTitle(QStringLiteral("Ajusta Estoque - Por Grupo"));
    resize(980, 600);
    QVBoxLayout *raiz = kitestoque::Janela(this, QStringLiteral("Ajusta Estoque - Por Grupo"),
                                           QStringLiteral("Escolha o grupo, a marca e a situação do estoque; duplo clique no produto lança o ajuste."));
    auto *filtros = new QHBoxLayout;
    cbGrupo = new QComboBox(this);
    cbMarca = new QComboBox(this);
    cbStatus = new QComboBox(this);
    // Pesquisar tests these two combos by position, not by text, so reordering or inserting items
    // here means changing its conditions as well.
    cbStatus->addItems({QStringLiteral("ATIVO"), QStringLiteral("INATIVO"), QStringLiteral("TODOS")});
    cbEstoque = new QComboBox(this);
    cbEstoque->addItems({QStringLiteral("ATUAL"), QStringLiteral("NEGATIVO"), QStringLiteral("ZERADO"), QStringLiteral("TODOS")});
    {
        db::Connection::ReadingScope leitura(dados_.Conexao);
        db::Query q(dados_.Conexao, &dados_.Conexao.reading());
        // The data 0 means no filter; Pesquisar adds a condition only for codes above zero. The
        // brands below follow the same rule.
        cbGrupo->addItem(QStringLiteral("<todos os grupos>"), 0);
        q.exec(QStringLiteral("SELECT CODIGO, DESCRICAO FROM GRUPO ORDER BY CODIGO"));
        while (q.next())
            cbGrupo->addItem(q.field(1).asString().trimmed(), int(q.field(0).asInt()));
        cbMarca->addItem(QStringLiteral("<todas as marcas>"), 0);
        q.exec(QStringLiteral("SELECT CODIGO, DESCRICAO FROM MARCA ORDER BY CODIGO"));
        while (q.next())
            cbMarca->addItem(q.field(1).asString().trimmed(), int(q.field(0).asInt()));
    }
    filtros->addWidget(kitestoque::Rotulo(QStringLiteral(" Selecione o Grupo"), this));
    filtros->addWidget(cbGrupo, 1);
    filtros->addWidget(kitestoque::Rotulo(QStringLiteral(" Selecione o Marca"), this));
    filtros->addWidget(cbMarca, 1);
    filtros->addWidget(kitestoque::Rotulo(QStringLiteral("Status"), this));
    filtros->addWidget(cbStatus);
    filtros->addWidget(kitestoque::Rotulo(QStringLiteral("Com (Estoque)"), this));
    filtros->addWidget(cbEstoque);
    auto *lLista = new QVBoxLayout;
    lLista->addLayout(filtros);
    auto *cartao = kitestoque::Cartao(this, QString(), lLista);
    lista = NovaTabelaEstoque(cartao, {QStringLiteral("Código"), QStringLiteral("Produto"), QStringLiteral("Qtd. Atual")});
    kitestoque::ListaDoKit(lista);
    lLista->addWidget(lista, 1);
    raiz->addWidget(cartao, 1);
    TPainelBS *rodape = kitestoque::Rodape(this);
    kitestoque::NoRodape(rodape, QStringLiteral("F5 | Pesquisar"), QStringLiteral("Lista os produtos do filtro"), fnConsultar, GL_LUPA,
                         [this] { Pesquisar(); });
    kitestoque::NoRodape(rodape, QStringLiteral("Esc | Sair"), QStringLiteral("Fecha a tela"), fnSair, kitestoque::GlSair,
                         [this] { reject(); });
    connect(lista, &QTableWidget::cellDoubleClicked, this, [this] { AbrirAjuste(); });
}

// Adds one condition for each filter in use and lists the result by description. Active, negative
// stock and group 5 give ATIVO LIKE 'S', QTD_ATUAL < 0 and GRUPO = :GRUPO, with 5 as the
// parameter.
void TFrmAcertaGrupo::Pesquisar()
{
    // The always-true 1=1 lets each filter begin with AND, whether or not another came before it.
    QString sql = QStringLiteral("SELECT CODIGO, DESCRICAO, QTD_ATUAL, CODBARRA FROM PRODUTO WHERE 1=1");
    QVariantHash p;
    if (cbStatus->currentIndex() == 0)
        sql += QStringLiteral(" AND ATIVO LIKE 'S'");
    else if (cbStatus->currentIndex() == 1)
        sql += QStringLiteral(" AND ATIVO LIKE 'N'");
    if (cbEstoque->currentIndex() == 0)
        sql += QStringLiteral(" AND QTD_ATUAL > 0");
    else if (cbEstoque->currentIndex() == 1)
        sql += QStringLiteral(" AND QTD_ATUAL < 0");
    else if (cbEstoque->currentIndex() == 2)
        sql += QStringLiteral(" AND QTD_ATUAL = 0");
    if (cbGrupo->currentData().toInt() > 0) {
        sql += QStringLiteral(" AND GRUPO = :GRUPO");
        p.insert(QStringLiteral("GRUPO"), cbGrupo->currentData().toInt());
    }
    if (cbMarca->currentData().toInt() > 0) {
        sql += QStringLiteral(" AND FK_MARCA = :MARCA");
        p.insert(QStringLiteral("MARCA"), cbMarca->currentData().toInt());
    }
    sql += QStringLiteral(" ORDER BY DESCRICAO");
    // Remembers the selected product before the table is emptied, so that the cursor returns to it
    // after AbrirAjuste refreshes the list. The 0 stands for no selection.
    const int antes = lista->currentRow() >= 0 && lista->item(lista->currentRow(), 0)
        ? lista->item(lista->currentRow(), 0)->data(Qt::UserRole).toInt()
        : 0;
    lista->setRowCount(0);
    db::Connection::ReadingScope leitura(dados_.Conexao);
    db::Query q(dados_.Conexao, &dados_.Conexao.reading());
    q.exec(sql, p);
    while (q.next()) {
        const int r = lista->rowCount();
        lista->insertRow(r);
        // The column titled Código shows the bar code. The product's own code, which AbrirAjuste
        // needs, is kept in the cell's data.
        lista->setItem(r, 0, new QTableWidgetItem(q.field(3).asString().trimmed()));
        lista->item(r, 0)->setData(Qt::UserRole, int(q.field(0).asInt()));
        lista->setItem(r, 1, new QTableWidgetItem(q.field(1).asString().trimmed()));
        lista->setItem(r, 2, new QTableWidgetItem(Numero(q.field(2).asDecimal(), 0, 3, true)));
        if (int(q.field(0).asInt()) == antes)
            lista->setCurrentCell(r, 0);
    }
    lista->resizeColumnsToContents();
}

void TFrmAcertaGrupo::AbrirAjuste()
{
    const int linha = lista->currentRow();
    if (linha < 0 || !lista->item(linha, 0))
        return;
    const int produto = lista->item(linha, 0)->data(Qt::UserRole).toInt();
    // Tag 1 makes this an adjustment of the real stock, with the rights taken from this screen's
    // menu entry instead of the one in dados.
    TfrmAcerta f(dados_, estoque_, 1, QStringLiteral("MnAjustaEstGrupo"), this);
    // The order matters from here: the flag is read when the dialog is shown, NovoAjuste clears
    // the fields and selects the entry page, and only then can Localiza_prodC fill in the product.
    f.cOutraTela = true;
    if (!f.NovoAjuste()) {
        TDialogo::Avisar(QStringLiteral("Ajusta Estoque - Por Grupo"), QStringLiteral("Você não tem permissão para incluir ajustes de estoque."));
        return;
    }
    f.Localiza_prodC(produto);
    f.exec();
    // Runs even if the entry was given up. After a saved one the product's quantity is new, and it
    // may no longer fit the filter, for example a negative balance brought to zero.
    Pesquisar();
}

void TFrmAcertaGrupo::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_F5)
        Pesquisar();
    else if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && lista->hasFocus())
        AbrirAjuste();
    else
        QDialog::keyPressEvent(e);
}

// --- TfrmHistoricoProduto ---

TfrmHistoricoProduto::TfrmHistoricoProduto(TDados &dados, QWidget *parent) : QDialog(parent), dados_(dados)
{
    setObjectName(QStringLiteral("TfrmHistoricoProduto"));
    setWindowTitle(QStringLiteral("Histórico de Produtos"));
    resize(720, 420);
    QVBoxLayout *raiz = kitestoque::Janela(this, QStringLiteral("Histórico de Produtos"),
                                           QStringLiteral("Entradas e saídas de um produto, ou de todos, com o saldo de cada um no período."));
    auto *form = new QFormLayout;
    form->setVerticalSpacing(8);
    raiz->addWidget(kitestoque::Cartao(this, QStringLiteral("Filtro"), form));
    raiz->addStretch(1);
    // Three views of one choice: the same products by code, reference and description, each item
    // carrying the product code. escolher keeps them in step, and 0 stands for the whole
    // catalogue.
    cbCodigo = new QComboBox(this);
    cbRef = new QComboBox(this);
    cbProduto = new QComboBox(this);
    {
        db::Connection::ReadingScope leitura(dados_.Conexao);
        db::Query q(dados_.Conexao, &dados_.Conexao.reading());
        cbCodigo->addItem(QStringLiteral("0"), 0);
        cbRef->addItem(QStringLiteral(" Todos"), 0);
        cbProduto->addItem(QStringLiteral("<todos os produtos>"), 0);
        q.exec(QStringLiteral("SELECT CODIGO, TRIM(DESCRICAO), REFERENCIA FROM PRODUTO ORDER BY CODIGO"));
        QList<QPair<QString, int>> refs, descs;
        while (q.next()) {
            const int c = int(q.field(0).asInt());
            cbCodigo->addItem(QString::number(c), c);
            descs.append({q.field(1).asString(), c});
            // Products without a reference are left out of that combo; when one of them is chosen,
            // escolher shows its first item there.
            if (!q.field(2).asString().trimmed().isEmpty())
                refs.append({q.field(2).asString().trimmed(), c});
        }
        // Sorting the pairs orders by text and then by code, so equal descriptions come out in a
        // fixed order. QString compares character values, so accented capitals come after Z.
        std::sort(descs.begin(), descs.end());
        std::sort(refs.begin(), refs.end());
        for (const auto &[t, c] : descs)
            cbProduto->addItem(t, c);
        for (const auto &[t, c] : refs)
            cbRef->addItem(t, c);
    }
    form->addRow(QStringLiteral("Código"), cbCodigo);
    form->addRow(QStringLiteral("Referência"), cbRef);
    form->addRow(QStringLiteral("Produto"), cbProduto);
    chkPeriodo = new QCheckBox(QStringLiteral("Informar Periodo de"), this);
    MaskInicio = new QDateEdit(QDate(QDate::currentDate().year(), QDate::currentDate().month(), 1), this);
    MaskFim = new QDateEdit(QDate::currentDate(), this);
    auto *periodo = new QHBoxLayout;
    for (QDateEdit *d : {MaskInicio, MaskFim}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    }
    periodo->addWidget(MaskInicio);
    periodo->addWidget(new QLabel(QStringLiteral("até"), this));
    periodo->addWidget(MaskFim);
    form->addRow(chkPeriodo, periodo);
    TPainelBS *rodape = kitestoque::Rodape(this);
    kitestoque::NoRodape(rodape, QStringLiteral("F4 | Imprimir"), QStringLiteral("Mostra o histórico do filtro para imprimir"), fnImprimir,
                         kitestoque::GlImprimir, [this] { Imprimir(); });
    kitestoque::NoRodape(rodape, QStringLiteral("Esc | Sair"), QStringLiteral("Fecha a tela"), fnSair, kitestoque::GlSair,
                         [this] { reject(); });
    // As a shortcut, F4 reaches the report even when a combo or a date field has the focus and
    // would open its popup.
    connect(new QShortcut(QKeySequence(Qt::Key_F4), this), &QShortcut::activated, this, &TfrmHistoricoProduto::Imprimir);
    for (QComboBox *cb : {cbCodigo, cbRef, cbProduto})
        connect(cb, &QComboBox::activated, this, [this, cb](int i) { escolher(cb->itemData(i).toInt()); });
    // Leaving the start date moves the end to the last day of that month, replacing what was
    // there: a start on the 10th of April sets the end to the 30th. The end can still be changed
    // afterwards.
    connect(MaskInicio, &QDateEdit::editingFinished, this, [this] {
        const QDate d = MaskInicio->date();
        MaskFim->setDate(QDate(d.year(), d.month(), d.daysInMonth()));
    });
}

// Puts the three combos on the same product. One that does not hold the code goes to its first
// item, so the choice to print is read from cbProduto and not from the reference. While the combos
// are being set, mudando_ makes a nested call return at once.
void TfrmHistoricoProduto::escolher(int codigo)
{
    if (mudando_)
        return;
    mudando_ = true;
    for (QComboBox *cb : {cbCodigo, cbRef, cbProduto}) {
        const int i = cb->findData(codigo);
        cb->setCurrentIndex(i >= 0 ? i : 0);
    }
    mudando_ = false;
}

void TfrmHistoricoProduto::Imprimir()
{
    // Takes the focus away from a date being typed. This ends its editing, so the adjustment of
    // the end date has already run when the period is read below; F4 alone would not move the
    // focus.
    chkPeriodo->setFocus();
    const int codigo = cbProduto->currentData().toInt();
    relatorio::TRelatorio rel;
    if (!carregarModelo(dados_, rel, QStringLiteral("RelHistoricoProduto.xml"), windowTitle()))
        return;
    // The names match the values by position, and the query's fields are read by index as well. A
    // change to the column order of SqlHistoricoProduto() therefore has to be followed in the
    // loop.
    relatorio::TTabela t({QStringLiteral("TIPO"), QStringLiteral("CODIGO"), QStringLiteral("DESCRICAO"), QStringLiteral("DATA"),
                          QStringLiteral("NUMERO"), QStringLiteral("QTDRENTRADA"), QStringLiteral("QTDRSAIDA"), QStringLiteral("SALDO_MOV")});
    {
        db::Connection::ReadingScope leitura(dados_.Conexao);
        db::Query q(dados_.Conexao, &dados_.Conexao.reading());
        q.exec(SqlHistoricoProduto(), ParametrosHistorico(codigo, chkPeriodo->isChecked(), MaskInicio->date(), MaskFim->date()));
        while (q.next()) {
            // SALDO_MOV is the net of one line, not a running balance: 10 in and 0 out give 10, 0
            // in and 4 out give -4.
            const Decimal e = q.field(5).asDecimal(), s = q.field(6).asDecimal();
            t.adicionar({q.field(0).asString().trimmed(), q.field(1).value(), q.field(2).asString().trimmed(), q.field(3).value(),
                         q.field(4).asString().trimmed(), QVariant::fromValue(e), QVariant::fromValue(s), QVariant::fromValue(e - s)});
        }
    }
    // Has to come before the table is moved into the report further down, since the number of
    // lines is read from it.
    TLog::Passo(QStringLiteral("Produtos"), QStringLiteral("historico de produtos"), QStringLiteral("%1 linha(s)").arg(t.linhas()));
    relatorio::TTabela empresa = tabelaEmpresa(dados_);
    // Reads a field of the company's first row, or gives an empty text when the column does not
    // exist. It refers to empresa, so its calls must stay above the line that moves that table
    // into the report.
    auto texto = [&](const char *c) { return empresa.coluna(QString::fromLatin1(c)) >= 0 ? empresa.valor(0, QString::fromLatin1(c)).toString().trimmed() : QString(); };
    // The five texts go in with a single arg() call, so a percent sign followed by a digit inside
    // an address is not taken for another placeholder.
    rel.definirVariavel(QStringLiteral("ENDERECO"), QStringLiteral("%1, %2 - %3 - %4/%5")
                                                      .arg(texto("ENDERECO"), texto("NUMERO"), texto("BAIRRO"), texto("CIDADE"), texto("UF")));
    rel.definirVariavel(QStringLiteral("CONTATO"), texto("FONE") + QStringLiteral("  ") + texto("EMAIL"));
    rel.definirVariavel(QStringLiteral("EMITIDO"),
                        QStringLiteral("Relatório emitido em ") + QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm")));
    // A company without a logo prints the header without it.
    QImage logo;
    // QImage::fromData gives a null image for empty or unreadable bytes, so these cases end like a
    // missing column: LOGO is set to an empty picture.
    if (empresa.coluna(QStringLiteral("LOGOMARCA")) >= 0)
        logo = QImage::fromData(empresa.valor(0, QStringLiteral("LOGOMARCA")).toByteArray());
    rel.definirVariavel(QStringLiteral("LOGO"), logo);
    rel.definirDados(QStringLiteral("frxDBHistorico"), std::move(t));
    rel.definirDados(QStringLiteral("frxDBEmpresa"), std::move(empresa));
    rel.visualizar(this, windowTitle());
}

// Enter walks through the filters instead of pressing a button. Esc is left to QDialog, which
// closes the screen.
void TfrmHistoricoProduto::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_F4)
        Imprimir();
    else if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        focusNextChild();
    else
        QDialog::keyPressEvent(e);
}
