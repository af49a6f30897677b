/*
 * Lists products by filter and writes tax codes onto many of them at once. lista_ holds the last
 * listing and the grid mirrors it row for row, so ticks, the IBS / CBS boxes and the report are
 * all resolved through it. Each write takes one path: fields or choices become a TPreviaRepasse,
 * aplicar() has it confirmed, lote_ writes it and Pesquisar() lists again. The ICMS and PIS/COFINS
 * adjustments act on the ticked rows, while the group and suggestion routines start from the whole
 * of lista_ and ignore the ticks.
 */
#include "products/ui/FrmRepasseNCM.h"

#include "base/dialogo/Dialogo.h"
#include "core/data/Dados.h"
#include "products/ncm/SugestaoNCM.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

using namespace produtos;

namespace {

// Builds a text box that takes digits, plus one comma or dot when virgula is set. The limit counts
// the separator too, so a size of 6 has room for "12,345". Both parts of the pattern may be empty,
// so the box can be cleared. pai owns the box and the box owns its validator.
QLineEdit *numeros(QWidget *pai, int tamanho, bool virgula = false)
{
    auto *e = new QLineEdit(pai);
    e->setMaxLength(tamanho);
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(virgula ? QStringLiteral("[0-9]*[,.]?[0-9]*") : QStringLiteral("[0-9]*")), e));
    return e;
}

// Refills a combo from a query whose first column is the code and whose second is the text. The
// code is stored as item data, which is what Pesquisar reads, so the text can change freely.
void lista(db::Connection &c, QComboBox *cb, const QString &sql, const QString &todos)
{
    cb->clear();
    // The "all" entry carries 0; both queries passed in ask for CODIGO > 0, so no real row shares
    // that value.
    cb->addItem(todos, 0);
    db::Query q(c);
    q.exec(sql);
    while (q.next())
        cb->addItem(q.field(1).asString().trimmed(), int(q.field(0).asInt()));
    // Ends the transaction of the read, so it does not stay open on the connection shared through
    // TDados.
    c.commit();
}

} // namespace

// Builds the widgets first, then the connections, and fills the group and brand combos last. No
// search runs here: the grid stays empty until the user asks for a listing.
TFrmRepasseNCM::TFrmRepasseNCM(TDados &dados, QWidget *parent) : QWidget(parent), d_(dados), lote_(dados)
{
    setWindowTitle(QStringLiteral("Repasse NCM por Grupo"));
    auto *raiz = new QVBoxLayout(this);
    auto *filtros = new QGridLayout;
    cbGrupo = new QComboBox(this);
    cbMarca = new QComboBox(this);
    edtDescricao = new QLineEdit(this);
    edtNcmFiltro = numeros(this, 10);
    edtCfopFiltro = numeros(this, 4);
    cbEstoque = new QComboBox(this);
    // Pesquisar casts the index of this combo to TEstoqueRepasse, so the items must keep the order
    // of that enum.
    cbEstoque->addItems({QStringLiteral("ATUAL"), QStringLiteral("NEGATIVO"), QStringLiteral("ZERADO"), QStringLiteral("TODOS")});
    cbStatus = new QComboBox(this);
    // Index 0 is read as "active"; the text itself is not looked at.
    cbStatus->addItems({QStringLiteral("ATIVO"), QStringLiteral("INATIVO")});
    auto *btnPesquisar = new QPushButton(QStringLiteral("F5 | Pesquisar"), this);
    const QStringList rotulos{QStringLiteral("Selecione o Grupo"), QStringLiteral("Selecione o Marca"), QStringLiteral("Pesquisa por Descrição"),
                              QStringLiteral("Pesquisa por NCM"), QStringLiteral("Pesquisa por CFOP"), QStringLiteral("Com (Estoque)"),
                              QStringLiteral("Status")};
    // Runs parallel to rotulos: entry i gives the field under label i, both in grid column i. A
    // new filter needs an entry in both lists and a higher loop limit.
    QWidget *campos[] = {cbGrupo, cbMarca, edtDescricao, edtNcmFiltro, edtCfopFiltro, cbEstoque, cbStatus};
    for (int i = 0; i < 7; ++i) {
        filtros->addWidget(new QLabel(rotulos[i], this), 0, i);
        filtros->addWidget(campos[i], 1, i);
    }
    filtros->setColumnStretch(2, 2);
    filtros->addWidget(btnPesquisar, 1, 7);
    raiz->addLayout(filtros);

    abas = new QTabWidget(this);
    // ICMS
    auto *pIcms = new QWidget(abas);
    auto *gi = new QGridLayout(pIcms);
    cbTributacao = new QComboBox(pIcms);
    // AjustarIcms sends only the first character of the chosen text, for example F for "F -
    // Substituição Tributária", so each text must go on starting with its letter.
    cbTributacao->addItems({QStringLiteral("T - Tributado"), QStringLiteral("F - Substituição Tributária"), QStringLiteral("I - Isento"),
                            QStringLiteral("N - Não Tributado")});
    ckNcm = new QCheckBox(QStringLiteral("NCM"), pIcms);
    edtNcm = numeros(pIcms, 8);
    ckCst = new QCheckBox(QStringLiteral("CST"), pIcms);
    edtCst = numeros(pIcms, 3);
    ckCsosn = new QCheckBox(QStringLiteral("CSON "), pIcms);
    edtCsosn = numeros(pIcms, 3);
    ckCfop = new QCheckBox(QStringLiteral("CFOP"), pIcms);
    edtCfop = numeros(pIcms, 4);
    edtCest = numeros(pIcms, 7);
    edtCest->setPlaceholderText(QStringLiteral("Obrigatorio"));
    // This field has no tick box of its own; cfopSaiu switches it on for CFOP 5405 and off for
    // 5102.
    edtCest->setEnabled(false);
    gi->addWidget(new QLabel(QStringLiteral("Tributação"), pIcms), 0, 0);
    gi->addWidget(cbTributacao, 0, 1, 1, 3);
    int col = 0;
    // Each tick box takes two columns with its field and switches that field on or off. Four pairs
    // leave col at 8, where the CEST label goes. Unticking disables a field but keeps its text,
    // which is why the options sent later carry the tick and the text separately.
    for (auto [ck, ed] : {std::pair{ckNcm, edtNcm}, {ckCst, edtCst}, {ckCsosn, edtCsosn}, {ckCfop, edtCfop}}) {
        gi->addWidget(ck, 1, col);
        gi->addWidget(ed, 1, col + 1);
        ed->setEnabled(false);
        connect(ck, &QCheckBox::toggled, ed, &QWidget::setEnabled);
        col += 2;
    }
    gi->addWidget(new QLabel(QStringLiteral("Cest"), pIcms), 1, col);
    gi->addWidget(edtCest, 1, col + 1);
    auto *btnF8 = new QPushButton(QStringLiteral("F8 |  Ajustar Opçoes"), pIcms);
    auto *btnAutoNcm = new QPushButton(QStringLiteral("Auto NCM Grupo"), pIcms);
    auto *btnIA = new QPushButton(QStringLiteral("Atualizar Usando I.A."), pIcms);
    gi->addWidget(btnF8, 2, 0, 1, 2);
    gi->addWidget(btnAutoNcm, 2, 2, 1, 2);
    gi->addWidget(btnIA, 2, 4, 1, 2);
    abas->addTab(pIcms, QStringLiteral("ICMS | Ajustes"));
    // PIS/COFINS
    auto *pPis = new QWidget(abas);
    auto *gp = new QGridLayout(pPis);
    ckCste = new QCheckBox(QStringLiteral("Cst Entrada"), pPis);
    edtCste = numeros(pPis, 2);
    ckCsts = new QCheckBox(QStringLiteral("Cst Saída"), pPis);
    edtCsts = numeros(pPis, 2);
    for (auto [ck, ed] : {std::pair{ckCste, edtCste}, {ckCsts, edtCsts}}) {
        ed->setEnabled(false);
        connect(ck, &QCheckBox::toggled, ed, &QWidget::setEnabled);
    }
    cbOrigem = new QComboBox(pPis);
    // The position of each item equals the digit it starts with, and AjustarPisCofins sends the
    // index as the origin, so items may not be reordered or left out.
    cbOrigem->addItems({QStringLiteral("0 - Nacional, exceto códigos 3 a 5"), QStringLiteral("1 - Estrangeira – Importação direta, exceto código 6"),
                        QStringLiteral("2 - Estrangeira – Adquirida no mercado interno, exceto código 7"),
                        QStringLiteral("3 - Nacional, mercadoria ou bem com Conteúdo de Importação superior a 40%"),
                        QStringLiteral("4 - Nacional, em conformidade o Decreto-Lei nº 288/1967 "), QStringLiteral("5 - Nacional, inferior ou igual a 40%"),
                        QStringLiteral("6 - Estrangeira – Importação direta, sem similar nacional"),
                        QStringLiteral("7 - Estrangeira – Adquirida no mercado interno, sem similar nacional")});
    edtPis = numeros(pPis, 6, true);
    edtCofins = numeros(pPis, 6, true);
    gp->addWidget(ckCste, 0, 0);
    gp->addWidget(edtCste, 0, 1);
    gp->addWidget(ckCsts, 0, 2);
    gp->addWidget(edtCsts, 0, 3);
    gp->addWidget(new QLabel(QStringLiteral("Origem"), pPis), 1, 0);
    gp->addWidget(cbOrigem, 1, 1, 1, 3);
    gp->addWidget(new QLabel(QStringLiteral("% Pis"), pPis), 2, 0);
    gp->addWidget(edtPis, 2, 1);
    gp->addWidget(new QLabel(QStringLiteral("% Cofins"), pPis), 2, 2);
    gp->addWidget(edtCofins, 2, 3);
    auto *btnF9 = new QPushButton(QStringLiteral("F9 |  Ajustar"), pPis);
    gp->addWidget(btnF9, 3, 0, 1, 2);
    abas->addTab(pPis, QStringLiteral("Pis|Cofins"));
    // Invalid NCMs
    auto *pInv = new QWidget(abas);
    auto *gv = new QGridLayout(pInv);
    auto *btnRel = new QPushButton(QStringLiteral("Gerar Relatorio"), pInv);
    auto *btnInv = new QPushButton(QStringLiteral("Selecionar Invalidos "), pInv);
    lblTotal = new QLabel(QStringLiteral("Total Itens Encontrados: 000"), pInv);
    auto *nota = new QLabel(QStringLiteral("A conferência usa a tabela IBPT local. Atualize-a pela tela \"IBPT\" com o arquivo publicado no site do IBPT."), pInv);
    nota->setWordWrap(true);
    gv->addWidget(btnInv, 0, 0);
    gv->addWidget(btnRel, 0, 1);
    gv->addWidget(lblTotal, 0, 2);
    gv->addWidget(nota, 1, 0, 1, 3);
    abas->addTab(pInv, QStringLiteral("NCMs Invalidos"));
    // IBS / CBS: the current product's classification.
    auto *pIbs = new QWidget(abas);
    auto *gb = new QGridLayout(pIbs);
    const QStringList titulosIbs{QStringLiteral("Cod. Class. Trib."), QStringLiteral("Nome Classificação Tributária"),
                                 QStringLiteral("Desc. Classificação Tributária")};
    // These boxes are read-only and follow the current grid row, through the currentCellChanged
    // connection below.
    for (int i = 0; i < 3; ++i) {
        auto *e = new QLineEdit(pIbs);
        e->setReadOnly(true);
        edtIbs_[i] = e;
        gb->addWidget(new QLabel(titulosIbs[i], pIbs), 0, i);
        gb->addWidget(e, 1, i);
    }
    gb->setColumnStretch(1, 2);
    gb->setColumnStretch(2, 2);
    gb->setRowStretch(2, 1);
    abas->addTab(pIbs, QStringLiteral("IBS / CBS"));
    // The exits: one on each of the first two tabs, "Sair" on the third.
    auto sair = [this](QWidget *pagina, QGridLayout *g, const QString &legenda, int linha, int coluna) {
        auto *b = new QPushButton(legenda, pagina);
        g->addWidget(b, linha, coluna, 1, 2);
        connect(b, &QPushButton::clicked, this, &TFrmRepasseNCM::Sair);
    };
    sair(pIcms, gi, QStringLiteral("ESC | Sair"), 2, 6);
    sair(pPis, gp, QStringLiteral("ESC | Sair"), 3, 2);
    sair(pInv, gv, QStringLiteral("Sair"), 0, 3);
    raiz->addWidget(abas);

    ckTodos = new QCheckBox(QStringLiteral("Selecionar todos"), this);
    raiz->addWidget(ckTodos);
    // Column 0 is the tick and columns 1 to 16 are filled by mostrar() from its list of 16 texts,
    // so titles and texts must stay in the same order.
    grade = new QTableWidget(0, 17, this);
    grade->setHorizontalHeaderLabels({QStringLiteral("ok"), QStringLiteral("Código"), QStringLiteral("Cód. Barra"), QStringLiteral("Descrição"),
                                      QStringLiteral("Estoque"), QStringLiteral("Pcr. Venda"), QStringLiteral("Unid."), QStringLiteral("NCM"),
                                      QStringLiteral("CFOP"), QStringLiteral("CEST"), QStringLiteral("ICMS"), QStringLiteral("Cst E"), QStringLiteral("Cst S"),
                                      QStringLiteral("Sit. T"), QStringLiteral("CSON"), QStringLiteral("Origem"), QStringLiteral("% Pis / % Cof.")});
    // This stops typing in the cells but not the tick in column 0, which a click still toggles
    // because the item is user-checkable.
    grade->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grade->setSelectionBehavior(QAbstractItemView::SelectRows);
    grade->verticalHeader()->hide();
    grade->setColumnWidth(3, 300);
    raiz->addWidget(grade, 1);

    connect(btnPesquisar, &QPushButton::clicked, this, &TFrmRepasseNCM::Pesquisar);
    connect(btnF8, &QPushButton::clicked, this, &TFrmRepasseNCM::AjustarIcms);
    connect(btnF9, &QPushButton::clicked, this, &TFrmRepasseNCM::AjustarPisCofins);
    connect(btnAutoNcm, &QPushButton::clicked, this, &TFrmRepasseNCM::AutoNcmGrupo);
    connect(btnIA, &QPushButton::clicked, this, &TFrmRepasseNCM::AtualizarPorSugestao);
    connect(btnInv, &QPushButton::clicked, this, &TFrmRepasseNCM::SelecionarInvalidos);
    connect(btnRel, &QPushButton::clicked, this, &TFrmRepasseNCM::GerarRelatorio);
    connect(ckTodos, &QCheckBox::toggled, this, &TFrmRepasseNCM::SelecionarTodos);
    // The row is -1 when the grid is emptied, and lista_ has already been replaced when mostrar()
    // does that. The range test therefore uses the size of lista_, and the boxes go blank when
    // there is no product.
    connect(grade, &QTableWidget::currentCellChanged, this, [this](int linha) {
        const bool ha = linha >= 0 && linha < lista_.size();
        edtIbs_[0]->setText(ha ? lista_[linha].CClassTrib : QString());
        edtIbs_[1]->setText(ha ? lista_[linha].NomeCClassTrib : QString());
        edtIbs_[2]->setText(ha ? lista_[linha].DescrCstIbsCbs : QString());
    });
    connect(edtCfop, &QLineEdit::editingFinished, this, &TFrmRepasseNCM::cfopSaiu);
    // Unticking CFOP also takes back the CST that cfopSaiu may have filled in. A CST typed by hand
    // is cleared as well.
    connect(ckCfop, &QCheckBox::toggled, this, [this](bool v) {
        if (!v) {
            ckCst->setChecked(false);
            edtCfop->clear();
            edtCst->clear();
        }
    });

    // Both lists are read once, so groups or brands added later appear only when the screen is
    // opened again.
    lista(d_.Conexao, cbGrupo, QStringLiteral("SELECT CODIGO, DESCRICAO FROM GRUPO WHERE CODIGO > 0 ORDER BY CODIGO"), QStringLiteral("<todos os grupos>"));
    lista(d_.Conexao, cbMarca, QStringLiteral("SELECT CODIGO, DESCRICAO FROM MARCA WHERE CODIGO > 0 ORDER BY CODIGO"), QStringLiteral("<todas as marcas>"));
}

void TFrmRepasseNCM::Sair()
{
    // In a tab the screen is freed on close and its tab goes with it.
    close();
}

// The keys do not depend on the tab in front: F9 applies the PIS/COFINS fields even while the ICMS
// tab is showing.
void TFrmRepasseNCM::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_Escape: Sair(); return;
    case Qt::Key_F5: Pesquisar(); return;
    case Qt::Key_F8: AjustarIcms(); return;
    case Qt::Key_F9: AjustarPisCofins(); return;
    default: QWidget::keyPressEvent(e);
    }
}

// Runs when editing of the CFOP ends and proposes the CST that goes with it: 5102 gives 041, and
// 5405 gives 060 and opens the CEST field. With another CFOP the CST and the CEST field stay as
// they are.
void TFrmRepasseNCM::cfopSaiu()
{
    const QString c = edtCfop->text().trimmed();
    if (c == QLatin1String("5102") || c == QLatin1String("5405")) {
        // The tick also enables edtCst through its toggled connection, so the proposed value can
        // still be changed.
        ckCst->setChecked(true);
        edtCst->setText(c == QLatin1String("5102") ? QStringLiteral("041") : QStringLiteral("060"));
        edtCest->setEnabled(c == QLatin1String("5405"));
    }
}

// Turns the filter row into a TFiltroRepasse and replaces lista_ and the grid. Ticks belong to the
// old rows and are lost; aplicar() calls this too, after a write.
void TFrmRepasseNCM::Pesquisar()
{
    TFiltroRepasse f;
    f.Grupo = cbGrupo->currentData().toInt();
    f.Marca = cbMarca->currentData().toInt();
    f.Descricao = edtDescricao->text();
    f.Ncm = edtNcmFiltro->text();
    f.Cfop = edtCfopFiltro->text();
    f.Estoque = TEstoqueRepasse(cbEstoque->currentIndex());
    f.Ativos = cbStatus->currentIndex() == 0;
    // lista_ must be replaced before mostrar(), which draws from it and sets the total.
    lista_ = lote_.Listar(f);
    mostrar();
}

// Draws lista_ into the grid, row i for entry i. Selecionados and the IBS / CBS boxes rely on that
// match, so the grid must not be sorted on its own.
void TFrmRepasseNCM::mostrar()
{
    // Going through zero rows drops the old items and the current row, which blanks the IBS / CBS
    // boxes instead of leaving them on a product of the previous listing.
    grade->setRowCount(0);
    grade->setRowCount(int(lista_.size()));
    for (int i = 0; i < lista_.size(); ++i) {
        const auto &p = lista_[i];
        auto *ok = new QTableWidgetItem;
        ok->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        ok->setCheckState(Qt::Unchecked);
        grade->setItem(i, 0, ok);
        // The texts start at column 1 because column 0 holds the tick, hence c + 1 below.
        const QStringList v{QString::number(p.Codigo), p.CodBarra, p.Descricao, p.QtdAtual.toBrazilian(3), p.PrVenda.toBrazilian(2), p.Unidade, p.Ncm, p.Cfop,
                            p.Cest, p.CstIcms, p.Cste, p.Csts, p.SituacaoTributaria, p.Csosn, QString::number(p.Origem),
                            p.AliqPis.toBrazilian(2) + QStringLiteral(" / ") + p.AliqCof.toBrazilian(2)};
        for (int c = 0; c < v.size(); ++c)
            grade->setItem(i, c + 1, new QTableWidgetItem(v[c]));
    }
    // The count is padded to three digits: 7 shows as 007, and 1234 stays 1234.
    lblTotal->setText(QStringLiteral("Total Itens Encontrados: %1").arg(lista_.size(), 3, 10, QLatin1Char('0')));
}

// Reads the ticks back as product codes, in grid order. The loop stops at the shorter of grid and
// lista_, so a row without a product behind it is never read; with no ticks the result is empty.
QVector<int> TFrmRepasseNCM::Selecionados() const
{
    QVector<int> r;
    for (int i = 0; i < grade->rowCount() && i < lista_.size(); ++i)
        if (grade->item(i, 0) && grade->item(i, 0)->checkState() == Qt::Checked)
            r << lista_[i].Codigo;
    return r;
}

// Works on the rows in the grid at that moment; rows listed afterwards start unticked.
void TFrmRepasseNCM::SelecionarTodos(bool marcar)
{
    for (int i = 0; i < grade->rowCount(); ++i)
        if (grade->item(i, 0))
            grade->item(i, 0)->setCheckState(marcar ? Qt::Checked : Qt::Unchecked);
}

// Shared last step of the four routines that change products. It returns false when the preview is
// invalid, the user declines or the write throws, and true once Aplicar has returned, even if it
// reports 0 products.
bool TFrmRepasseNCM::aplicar(const TPreviaRepasse &p, const QString &titulo)
{
    if (!p.Valida()) {
        TDialogo::Avisar(p.Erro_Titulo, p.Erro);
        return false;
    }
    // The lines of the preview are shown with the question, so the user sees the changes before
    // anything is written.
    if (!TDialogo::Confirmar(titulo, QStringLiteral("Gravar estas alterações?"), p.Linhas()))
        return false;
    int n = 0;
    try {
        // On an exception the function leaves before relisting, so the ticks and fields are still
        // there for another try.
        n = lote_.Aplicar(p);
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Nenhum produto foi alterado: ") + QString::fromUtf8(e.what()));
        return false;
    }
    // Lists again so the grid shows the stored values. It uses the filter row, so after
    // SelecionarInvalidos the list of invalid NCMs gives way to the filtered one.
    Pesquisar();
    if (n > 0)
        TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("Foram atualizados %1 itens.").arg(n));
    else
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Nenhum Produto foi atualizado ! "));
    return true;
}

// Gathers the ICMS tab into options, has PreviaIcms work them out for the ticked products and
// passes the result to aplicar(). The return value counts the products in the preview, not those
// Aplicar reports as updated, and is 0 if aplicar() returned false.
int TFrmRepasseNCM::AjustarIcms()
{
    TOpcoesIcms o;
    // The combo has fixed items and is not editable, so there is a first character to take.
    o.Tributacao = cbTributacao->currentText().at(0);
    o.ComNcm = ckNcm->isChecked();
    o.Ncm = edtNcm->text();
    o.ComCst = ckCst->isChecked();
    o.Cst = edtCst->text();
    o.ComCsosn = ckCsosn->isChecked();
    o.Csosn = edtCsosn->text();
    o.ComCfop = ckCfop->isChecked();
    o.Cfop = edtCfop->text();
    // The CEST has no Com flag, so its text goes along on each call, even when the field is
    // disabled.
    o.Cest = edtCest->text();
    const auto p = TTributacaoLote::PreviaIcms(o, Selecionados());
    return aplicar(p, QStringLiteral("ICMS | Ajustes")) ? int(p.Produtos.size()) : 0;
}

// Same path as AjustarIcms for the PIS/COFINS tab, with the same meaning of the return value.
int TFrmRepasseNCM::AjustarPisCofins()
{
    TOpcoesPisCofins o;
    o.ComCste = ckCste->isChecked();
    o.Cste = edtCste->text();
    o.ComCsts = ckCsts->isChecked();
    o.Csts = edtCsts->text();
    // The origin has no tick box: whatever the combo shows is sent with each F9, and that is 0 if
    // nobody touched it.
    o.Origem = cbOrigem->currentIndex();
    // The percentages travel as typed, with comma or dot; this screen does not convert them.
    o.Pis = edtPis->text();
    o.Cofins = edtCofins->text();
    const auto p = TTributacaoLote::PreviaPisCofins(o, Selecionados());
    return aplicar(p, QStringLiteral("Pis|Cofins")) ? int(p.Produtos.size()) : 0;
}

// Offers NCM codes for the candidates found in lista_ for the group selected now, lets the user
// choose one per product and sends the choices to aplicar(), which asks once more before writing.
void TFrmRepasseNCM::AutoNcmGrupo()
{
    // The group is read from the combo at this moment, so it may differ from the one used for the
    // last search.
    const auto cand = lote_.CandidatosPorGrupo(lista_, cbGrupo->currentData().toInt());
    if (cand.isEmpty()) {
        TDialogo::Informar(QStringLiteral("Nada encontrado"), QStringLiteral("Escolha um grupo e liste produtos com o NCM em branco."));
        return;
    }
    // Each blank-NCM product with the IBPT rows of the group's name; the user picks or leaves it.
    QDialog dlg(this);
    dlg.setWindowTitle(QStringLiteral("Auto NCM Grupo"));
    dlg.resize(900, 480);
    auto *l = new QVBoxLayout(&dlg);
    auto *t = new QTableWidget(int(cand.size()), 2, &dlg);
    t->setHorizontalHeaderLabels({QStringLiteral("Produto"), QStringLiteral("NCM")});
    t->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Entry i is the combo of candidate i; the choices are matched back to products by this index.
    QVector<QComboBox *> escolhas;
    for (int i = 0; i < cand.size(); ++i) {
        t->setItem(i, 0, new QTableWidgetItem(QString::number(cand[i].Produto) + QStringLiteral(" - ") + cand[i].Descricao));
        auto *cb = new QComboBox(t);
        // This first item is preselected and carries an empty string, so a product the user does
        // not touch is left without a choice.
        cb->addItem(QStringLiteral("(deixar em branco)"), QString());
        // Codigos and Descricoes are read with the same index k; only the code is stored as item
        // data.
        for (int k = 0; k < cand[i].Codigos.size(); ++k)
            cb->addItem(cand[i].Codigos[k] + QStringLiteral(" - ") + cand[i].Descricoes[k], cand[i].Codigos[k]);
        t->setCellWidget(i, 1, cb);
        escolhas << cb;
    }
    l->addWidget(t);
    auto *bb = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    connect(bb, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    connect(bb, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    l->addWidget(bb);
    // dlg owns the combos, so the choices have to be read before this function returns and
    // destroys it.
    if (dlg.exec() != QDialog::Accepted)
        return;
    QVector<QPair<int, QString>> e;
    // Each candidate goes in, also those with an empty choice; PreviaNcm receives the pairs as
    // they are.
    for (int i = 0; i < cand.size(); ++i)
        e << qMakePair(cand[i].Produto, escolhas[i]->currentData().toString());
    aplicar(TTributacaoLote::PreviaNcm(e), QStringLiteral("Auto NCM Grupo"));
}

// Asks for a suggested NCM by product description and sends the accepted ones through the usual
// preview. Only the products in lista_ are handed over, so the last listing decides the scope, and
// ticks play no part.
void TFrmRepasseNCM::AtualizarPorSugestao()
{
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"),
                             QStringLiteral("Esta rotina altera todos os NCMs em branco, buscando pela nomenclatura.Este processo leva vários minutos, "
                                            "Confirma a execução ?")))
        return;
    // PreviaSugestoes gets this callback for turning a description into a code, which keeps the
    // resolver out of the batch class.
    const auto p = TTributacaoLote::PreviaSugestoes(lista_, [](const QString &descricao) {
        const ncm::TNCMResultado r = ncm::NCMResolver().ResolverDetalhado(descricao);
        // The flag is true only if the lookup succeeded and its decision is ndAceitar. With
        // another decision the code is still returned, but marked as not accepted.
        return std::pair<bool, QString>{r.Sucesso && r.Decisao() == ncm::TNCMDecisao::ndAceitar, r.NCM};
    });
    aplicar(p, QStringLiteral("Atualizar Usando I.A."));
}

// Replaces the listing with what ListarNcmInvalido returns, without using the filter row. It ticks
// nothing: the user still has to select rows before F8 or F9.
void TFrmRepasseNCM::SelecionarInvalidos()
{
    lista_ = lote_.ListarNcmInvalido();
    mostrar();
}

// Writes lista_ to an HTML file and opens it in the system's default program. It takes the listing
// as it stands, so SelecionarInvalidos has to come first for a report on invalid NCMs.
void TFrmRepasseNCM::GerarRelatorio()
{
    // Reads the company name for the report; the commit after it closes the read before the file
    // is written.
    const QString empresa =
        d_.Conexao.scalar(QStringLiteral("SELECT RAZAO FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), d_.idEmpresa}}).toString().trimmed();
    d_.Conexao.commit();
    try {
        QDesktopServices::openUrl(QUrl::fromLocalFile(TTributacaoLote::GravarHtmlNcmInvalido(lista_, empresa)));
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Falha"), QString::fromUtf8(e.what()));
    }
}
