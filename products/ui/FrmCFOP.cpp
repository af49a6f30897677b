#include "products/ui/FrmCFOP.h"

#include "core/access/DireitosTela.h"
#include "core/data/Dados.h"
#include "ui/Dialogo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

const QString kTitulos[2] = {QStringLiteral("Código"), QStringLiteral("Descrição")};

} // namespace

TfrmCFOP::TfrmCFOP(TDados &dados, QWidget *parent) : TFormTabelaFiscal(dados, parent)
{
    setWindowTitle(QStringLiteral("CFOP"));
    setFixedSize(936, 590);
    setStyleSheet(QStringLiteral("TfrmCFOP { background: #575757; } QStackedWidget > QWidget { background: white; }"));
    auto *layout = new QVBoxLayout(this);
    paginas = new QStackedWidget(this);
    layout->addWidget(paginas);

    // "Lista"
    auto *lista = new QWidget(paginas);
    auto *ll = new QVBoxLayout(lista);
    lblLocalizar = new QLabel(QStringLiteral("F6 | Localizar "), lista);
    edtLocalizar = new QLineEdit(lista);
    edtLocalizar->setMaxLength(35);
    edtLocalizar->installEventFilter(this);
    ll->addWidget(lblLocalizar);
    ll->addWidget(edtLocalizar);
    grade = new QTableWidget(0, 2, lista);
    grade->setHorizontalHeaderLabels({QStringLiteral(">>Código"), QStringLiteral("Descrição")});
    grade->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grade->setSelectionBehavior(QAbstractItemView::SelectRows);
    grade->setSelectionMode(QAbstractItemView::SingleSelection);
    grade->verticalHeader()->hide();
    grade->setColumnWidth(0, 90);
    grade->horizontalHeader()->setStretchLastSection(true);
    grade->setAlternatingRowColors(true);
    grade->setStyleSheet(QStringLiteral("QTableWidget { background: #E7EBF1; alternate-background-color: #F5F9FA; }"
                                        "QTableWidget::item:selected { background: #808080; color: white; }"));
    ll->addWidget(grade, 1);
    abasSituacao = new QTabBar(lista);
    abasSituacao->addTab(QStringLiteral("Todos"));
    abasSituacao->addTab(QStringLiteral("Ativos"));
    abasSituacao->addTab(QStringLiteral("Inativos"));
    ll->addWidget(abasSituacao);
    auto *botoes = new QHBoxLayout;
    btnNovo = new QPushButton(QStringLiteral("F2 | Novo"), lista);
    btnAlterar = new QPushButton(QStringLiteral("F3 | Alterar"), lista);
    botoes->addStretch();
    botoes->addWidget(btnNovo);
    botoes->addWidget(btnAlterar);
    ll->addLayout(botoes);
    paginas->addWidget(lista);

    // "Cadastro"
    auto *cadastro = new QWidget(paginas);
    auto *lc = new QVBoxLayout(cadastro);
    auto *form = new QFormLayout;
    edtCodigo = new QLineEdit(cadastro);
    edtCodigo->setMaxLength(4);
    edtNome = new QLineEdit(cadastro);
    edtNome->setMaxLength(250);
    cbOperacao = new QComboBox(cadastro);
    cbOperacao->addItems({QStringLiteral("DENTRO DO ESTADO"), QStringLiteral("FORA DO ESTADO")});
    cbTipo = new QComboBox(cadastro);
    cbTipo->addItems({QStringLiteral("ENTRADA"), QStringLiteral("SAÍDA")});
    form->addRow(QStringLiteral("Código"), edtCodigo);
    form->addRow(QStringLiteral("Nome"), edtNome);
    form->addRow(QStringLiteral("Operação"), cbOperacao);
    form->addRow(QStringLiteral("Tipo"), cbTipo);
    lc->addLayout(form);
    ckMovEstoque = new QCheckBox(QStringLiteral("Movimenta Estoque"), cadastro);
    ckAtivo = new QCheckBox(QStringLiteral("Ativo"), cadastro);
    ckNaoOnerosa = new QCheckBox(QStringLiteral("Entrada não onerosa (bonificação, brinde, doação)"), cadastro);
    ckNaoOnerosa->setToolTip(
        QStringLiteral("Mercadoria que entra sem pagamento: o custo do lote nao e diluido entre as unidades bonificadas."));
    ckExclusivo = new QCheckBox(QStringLiteral("Autorizado ao contribuinte exclusivo de IBS/CBS"), cadastro);
    ckExclusivo->setToolTip(QStringLiteral("Marcado nos CFOP que a tabela nacional autoriza ao contribuinte exclusivo de IBS e CBS."));
    for (QCheckBox *c : {ckMovEstoque, ckAtivo, ckNaoOnerosa, ckExclusivo})
        lc->addWidget(c);
    lc->addStretch();
    auto *botoesC = new QHBoxLayout;
    btnSair = new QPushButton(QStringLiteral("ESC | Sair"), cadastro);
    btnSalvar = new QPushButton(QStringLiteral("F5 | Salvar"), cadastro);
    botoesC->addStretch();
    botoesC->addWidget(btnSair);
    botoesC->addWidget(btnSalvar);
    lc->addLayout(botoesC);
    paginas->addWidget(cadastro);

    // Rights of the screen: the edit and new buttons only with their rights.
    const TDireitosTela direitos = LerDireitosTela(d_, QStringLiteral("MnCFOP"), QStringLiteral("TfrmCFOP"));
    podeEditar_ = direitos.editar;
    podeIncluir_ = direitos.incluir;
    btnAlterar->setVisible(podeEditar_);
    btnNovo->setVisible(podeIncluir_);

    connect(edtLocalizar, &QLineEdit::textChanged, this, &TfrmCFOP::Listar);
    connect(abasSituacao, &QTabBar::currentChanged, this, &TfrmCFOP::Listar);
    connect(grade->horizontalHeader(), &QHeaderView::sectionClicked, this, &TfrmCFOP::OrdenarPor);
    connect(grade, &QTableWidget::cellDoubleClicked, this, [this] { Alterar(); });
    connect(btnNovo, &QPushButton::clicked, this, &TfrmCFOP::Novo);
    connect(btnAlterar, &QPushButton::clicked, this, &TfrmCFOP::Alterar);
    connect(btnSalvar, &QPushButton::clicked, this, &TfrmCFOP::Salvar);
    connect(btnSair, &QPushButton::clicked, this, [this] {
        if (ConfirmarSimNao(QStringLiteral("Confirmação"), QStringLiteral("Tem certeza de que deseja sair do cadastro de CFOP?")))
            Sair();
    });
    connect(edtCodigo, &QLineEdit::textEdited, this, [this](const QString &t) { edtCodigo->setText(t.toUpper()); });
    connect(edtLocalizar, &QLineEdit::textEdited, this, [this](const QString &t) {
        const int pos = edtLocalizar->cursorPosition();
        edtLocalizar->setText(t.toUpper());
        edtLocalizar->setCursorPosition(pos);
    });
}

bool TfrmCFOP::Cadastrando() const { return paginas->currentIndex() == 1; }

void TfrmCFOP::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    paginas->setCurrentIndex(0);
    idx_ = 0;
    Listar();
    edtLocalizar->setFocus();
}


void TfrmCFOP::Listar()
{
    produtos::FiltroCFOP f;
    f.porDescricao = idx_ == 1;
    f.busca = edtLocalizar->text();
    f.situacao = abasSituacao->currentIndex();
    f.decrescente = decrescente_;
    f.porParte = d_.Conexao
                     .scalar(QStringLiteral("SELECT PESQUISA_POR_PARTE FROM EMPRESA WHERE CODIGO = :E"),
                             {{QStringLiteral("E"), d_.idEmpresa}})
                     .toString()
                     .trimmed()
                 == QLatin1String("S");
    linhas_ = produtos::ListarCFOP(d_.Conexao, f);
    d_.Conexao.commit();
    grade->setRowCount(int(linhas_.size()));
    for (int r = 0; r < linhas_.size(); ++r) {
        grade->setItem(r, 0, new QTableWidgetItem(linhas_[r].codigo));
        grade->setItem(r, 1, new QTableWidgetItem(linhas_[r].descricao));
    }
    if (!linhas_.isEmpty())
        grade->selectRow(0);
}

void TfrmCFOP::OrdenarPor(int coluna)
{
    if (coluna == idx_)
        decrescente_ = !decrescente_;
    else
        decrescente_ = false;
    idx_ = coluna;
    for (int i = 0; i < 2; ++i) {
        auto *t = new QTableWidgetItem(i == idx_ ? QStringLiteral(">>") + kTitulos[i] : kTitulos[i]);
        QFont fonte = t->font();
        fonte.setBold(i == idx_);
        t->setFont(fonte);
        grade->setHorizontalHeaderItem(i, t);
    }
    lblLocalizar->setText(QStringLiteral("F6 | Localizar <<") + kTitulos[idx_] + QStringLiteral(">>"));
    edtLocalizar->blockSignals(true);
    edtLocalizar->clear();
    edtLocalizar->blockSignals(false);
    edtLocalizar->setFocus();
    Listar();
}

void TfrmCFOP::mostrarRegistro(const produtos::LinhaCFOP &l)
{
    edtCodigo->setText(l.codigo);
    edtNome->setText(l.descricao);
    cbOperacao->setCurrentIndex(l.operacao == QLatin1String("E") ? 1 : 0);
    cbTipo->setCurrentIndex(l.tipo == QLatin1String("E") ? 0 : 1);
    ckMovEstoque->setChecked(l.movEs == QLatin1String("S"));
    ckAtivo->setChecked(l.ativo == QLatin1String("S"));
    ckNaoOnerosa->setChecked(l.naoOnerosa == QLatin1String("S"));
    ckExclusivo->setChecked(l.indExcIbsCbs == QLatin1String("S"));
    paginas->setCurrentIndex(1);
}

void TfrmCFOP::Novo()
{
    if (!podeIncluir_)
        return;
    inserindo_ = true;
    mostrarRegistro(produtos::LinhaCFOP{});
    edtCodigo->setReadOnly(false);
    edtCodigo->setFocus();
}

void TfrmCFOP::Alterar()
{
    const int r = grade->currentRow();
    if (!podeEditar_ || r < 0 || r >= linhas_.size())
        return;
    inserindo_ = false;
    mostrarRegistro(linhas_.at(r));
    edtCodigo->setReadOnly(true);
    edtNome->setFocus();
}

void TfrmCFOP::Salvar()
{
    if (!Cadastrando())
        return;
    const auto recusa = produtos::ValidarCFOP(d_.Conexao, inserindo_, edtCodigo->text(), edtNome->text());
    d_.Conexao.commit();
    if (recusa) {
        TDialogo::Avisar(recusa->titulo, recusa->texto);
        (recusa->noCodigo ? edtCodigo : edtNome)->setFocus();
        return;
    }
    produtos::LinhaCFOP l;
    l.codigo = edtCodigo->text().trimmed();
    l.descricao = edtNome->text().trimmed();
    l.operacao = cbOperacao->currentIndex() == 1 ? QStringLiteral("E") : QStringLiteral("I");
    l.tipo = cbTipo->currentIndex() == 0 ? QStringLiteral("E") : QStringLiteral("S");
    auto sn = [](QCheckBox *c) { return c->isChecked() ? QStringLiteral("S") : QStringLiteral("N"); };
    l.movEs = sn(ckMovEstoque);
    l.ativo = sn(ckAtivo);
    l.naoOnerosa = sn(ckNaoOnerosa);
    l.indExcIbsCbs = sn(ckExclusivo);
    produtos::GravarCFOP(d_.Conexao, l, inserindo_);
    Sair();
}

void TfrmCFOP::Sair()
{
    inserindo_ = false;
    paginas->setCurrentIndex(0);
    Listar();
    edtLocalizar->setFocus();
}

void TfrmCFOP::keyPressEvent(QKeyEvent *e)
{
    if (!Cadastrando()) {
        switch (e->key()) {
        case Qt::Key_F2: Novo(); return;
        case Qt::Key_F3: Alterar(); return;
        case Qt::Key_F6: edtLocalizar->setFocus(); return;
        case Qt::Key_F5: return;
        default: break;
        }
    } else {
        if (e->key() == Qt::Key_F5) {
            Salvar();
            return;
        }
        if (e->key() == Qt::Key_Escape) {
            btnSair->click();
            return;
        }
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            focusNextChild();
            return;
        }
    }
    QDialog::keyPressEvent(e);
}

bool TfrmCFOP::eventFilter(QObject *o, QEvent *e)
{
    if (o == edtLocalizar && e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        if ((k->key() == Qt::Key_Up || k->key() == Qt::Key_Down) && grade->rowCount() > 0) {
            const int nova = std::clamp(grade->currentRow() + (k->key() == Qt::Key_Down ? 1 : -1), 0, grade->rowCount() - 1);
            grade->selectRow(nova);
            return true;
        }
        // Searching by code: only digits and the editing keys.
        if (idx_ == 0 && !k->text().isEmpty() && k->text().at(0).isPrint() && !k->text().at(0).isDigit())
            return true;
    }
    return QDialog::eventFilter(o, e);
}
