#include "catalogue/ui/TelasEstoque.h"

#include "catalogue/DMEstoque.h"
#include "catalogue/RazaoEstoque.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "platform/reports/Relatorio.h"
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

QString textoDe(const QVariant &v)
{
    if (v.isNull())
        return QString();
    if (v.canConvert<Decimal>() && v.userType() == qMetaTypeId<Decimal>())
        return Numero(v.value<Decimal>(), 0, 3, true);
    if (v.userType() == QMetaType::QDate)
        return v.toDate().toString(QStringLiteral("dd/MM/yyyy"));
    return v.toString().trimmed();
}

} // namespace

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
    db::Connection::ReadingScope leitura(d.Conexao);
    db::Query q(d.Conexao, &d.Conexao.reading());
    q.exec(QStringLiteral("SELECT * FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), d.idEmpresa}});
    return relatorio::TTabela::daConsulta(q);
}

// Loads a template of the Relatorio folder; a missing or broken one is said under `titulo`.
bool carregarModelo(TDados &d, relatorio::TRelatorio &rel, const QString &arquivo, const QString &titulo)
{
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
    setObjectName(QStringLiteral("TfrmAcerta"));
    setWindowTitle(regra_.Titulo());
    resize(900, 560);
    regra_.CarregarDireitos(aMenu.isEmpty() ? dados.aMenu : aMenu, QStringLiteral("TfrmAcerta"));

    auto *raiz = new QVBoxLayout(this);
    paginas = new QStackedWidget(this);
    raiz->addWidget(paginas);

    // List page.
    auto *pLista = new QWidget(paginas);
    auto *vl = new QVBoxLayout(pLista);
    auto *filtro = new QHBoxLayout;
    dtInicio = new QDateEdit(QDate(QDate::currentDate().year(), QDate::currentDate().month(), 1), pLista);
    dtFim = new QDateEdit(QDate::currentDate(), pLista);
    for (QDateEdit *d : {dtInicio, dtFim}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    }
    auto *btFiltrar = new QPushButton(QStringLiteral("Filtrar Período"), pLista);
    lbBusca = new QLabel(QStringLiteral("F6 | Localizar <<Data>>"), pLista);
    edtBusca = new QLineEdit(pLista);
    edtBusca->setMaxLength(35);
    auto *btLimpar = new QPushButton(QStringLiteral("Limpar"), pLista);
    filtro->addWidget(new QLabel(QStringLiteral("Período"), pLista));
    filtro->addWidget(dtInicio);
    filtro->addWidget(new QLabel(QStringLiteral("até"), pLista));
    filtro->addWidget(dtFim);
    filtro->addWidget(btFiltrar);
    filtro->addSpacing(16);
    filtro->addWidget(lbBusca);
    filtro->addWidget(edtBusca, 1);
    filtro->addWidget(btLimpar);
    vl->addLayout(filtro);
    lista = NovaTabelaEstoque(pLista, {QStringLiteral(">>Data"), QStringLiteral("Código"), QStringLiteral("Produto"),
                                QStringLiteral("Qtd. Ajust."), QStringLiteral("Motivo"), QStringLiteral("E/S")});
    vl->addWidget(lista, 1);
    auto *rodape = new QHBoxLayout;
    btnNovo = new QPushButton(QStringLiteral("F2 | Novo"), pLista);
    btnNovo->setVisible(regra_.PodeIncluir());
    auto *btImprimir = new QPushButton(QStringLiteral("F4 | Imprimir"), pLista);
    auto *btAtualizar = new QPushButton(QStringLiteral("F5 | Atualizar"), pLista);
    auto *btSair = new QPushButton(QStringLiteral("Esc | Sair"), pLista);
    rodape->addWidget(btnNovo);
    rodape->addWidget(btImprimir);
    rodape->addWidget(btAtualizar);
    rodape->addStretch(1);
    rodape->addWidget(new QLabel(QStringLiteral("Ctrl+Del exclui o ajuste selecionado"), pLista));
    rodape->addWidget(btSair);
    vl->addLayout(rodape);
    paginas->addWidget(pLista);

    // Entry page.
    auto *pCad = new QWidget(paginas);
    auto *vc = new QVBoxLayout(pCad);
    auto *form = new QFormLayout;
    lbCodigo = new QLabel(pCad);
    form->addRow(QStringLiteral("Código do ajuste"), lbCodigo);
    form->addRow(QStringLiteral("Data"), new QLabel(QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")), pCad));
    edtCodigo = new QLineEdit(pCad);
    form->addRow(QStringLiteral("Cód. Int."), edtCodigo);
    cbProduto = new QComboBox(pCad);
    cbProduto->setEditable(false);
    form->addRow(QStringLiteral("Selecione pela Descrição"), cbProduto);
    edtBarra = new QLineEdit(pCad);
    form->addRow(QStringLiteral("Código de Barras"), edtBarra);
    edtReferencia = new QLineEdit(pCad);
    form->addRow(QStringLiteral("Informe Referência"), edtReferencia);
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
    form->addRow(lbQtd, edtQuantidade);
    cbMotivo = new QComboBox(pCad);
    cbMotivo->addItem(QString());
    for (const TMotivoAjuste &m : MotivosAjuste())
        cbMotivo->addItem(m.Rotulo());
    form->addRow(QStringLiteral("Motivo"), cbMotivo);
    vc->addLayout(form);
    painelGrade = new QGroupBox(QStringLiteral("Grade"), pCad);
    auto *vg = new QVBoxLayout(painelGrade);
    grade = NovaTabelaEstoque(painelGrade, {QStringLiteral("Descrição"), QStringLiteral("Quantidade")});
    grade->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    lbTotalGrade = new QLabel(QStringLiteral("Total: 0"), painelGrade);
    vg->addWidget(grade);
    vg->addWidget(lbTotalGrade);
    painelGrade->hide();
    vc->addWidget(painelGrade, 1);
    auto *rodapeCad = new QHBoxLayout;
    auto *btGravar = new QPushButton(QStringLiteral("F5 | Gravar"), pCad);
    auto *btCancelar = new QPushButton(QStringLiteral("| Cancelar"), pCad);
    rodapeCad->addWidget(btGravar);
    rodapeCad->addWidget(btCancelar);
    rodapeCad->addStretch(1);
    vc->addLayout(rodapeCad);
    paginas->addWidget(pCad);

    // Products of the description list.
    {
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
        connect(atalho, &QShortcut::activated, this, [this, tecla] {
            QKeyEvent e(QEvent::KeyPress, tecla, Qt::NoModifier);
            keyPressEvent(&e);
        });
    }
    connect(btFiltrar, &QPushButton::clicked, this, &TfrmAcerta::CarregarLista);
    connect(btLimpar, &QPushButton::clicked, this, [this] {
        edtBusca->clear();
        CarregarLista();
    });
    connect(edtBusca, &QLineEdit::textChanged, this, &TfrmAcerta::CarregarLista);
    connect(lista->horizontalHeader(), &QHeaderView::sectionClicked, this, &TfrmAcerta::escolherColuna);
    connect(btnNovo, &QPushButton::clicked, this, &TfrmAcerta::NovoAjuste);
    connect(btImprimir, &QPushButton::clicked, this, &TfrmAcerta::Imprimir);
    connect(btAtualizar, &QPushButton::clicked, this, &TfrmAcerta::CarregarLista);
    connect(btSair, &QPushButton::clicked, this, &QDialog::reject);
    connect(btGravar, &QPushButton::clicked, this, &TfrmAcerta::Gravar);
    connect(btCancelar, &QPushButton::clicked, this, [this] { paginas->setCurrentIndex(0); });
    connect(edtCodigo, &QLineEdit::editingFinished, this, [this] { produtoEscolhido(edtCodigo->text().trimmed().toInt()); });
    connect(cbProduto, &QComboBox::activated, this, [this](int i) { produtoEscolhido(cbProduto->itemData(i).toInt()); });
    connect(edtBarra, &QLineEdit::textEdited, this, [this](const QString &t) {
        if (t.trimmed().isEmpty())
            return;
        db::Connection::ReadingScope leitura(dados_.Conexao);
        db::Query q(dados_.Conexao, &dados_.Conexao.reading());
        q.exec(QStringLiteral("SELECT FIRST 1 CODIGO FROM PRODUTO WHERE CAST(CODIGO AS VARCHAR(20)) STARTING WITH :T "
                              "OR CODBARRA STARTING WITH :T ORDER BY DESCRICAO"),
               {{QStringLiteral("T"), t.trimmed()}});
        if (q.next())
            produtoEscolhido(int(q.field(0).asInt()));
    });
    connect(edtReferencia, &QLineEdit::textEdited, this, [this](const QString &t) {
        db::Connection::ReadingScope leitura(dados_.Conexao);
        db::Query q(dados_.Conexao, &dados_.Conexao.reading());
        q.exec(QStringLiteral("SELECT FIRST 1 CODIGO FROM PRODUTO WHERE REFERENCIA = :R"), {{QStringLiteral("R"), t.trimmed()}});
        if (q.next())
            produtoEscolhido(int(q.field(0).asInt()));
    });
    connect(chkContado, &QCheckBox::toggled, this, &TfrmAcerta::contadoMudou);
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
    if (cOutraTela)
        paginas->setCurrentIndex(1);
    else
        CarregarLista();
}

void TfrmAcerta::escolherColuna(int coluna)
{
    if (coluna > 4)
        return;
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
        edtBusca->blockSignals(true);
        edtBusca->clear();
        edtBusca->blockSignals(false);
        edtBusca->setFocus();
    }
    CarregarLista();
}

TFiltroAjustes TfrmAcerta::filtro() const
{
    TFiltroAjustes f;
    f.inicio = dtInicio->date();
    f.fim = dtFim->date();
    f.coluna = coluna_;
    f.texto = edtBusca->text();
    f.descendente = descendente_;
    f.porParte = dados_.qryEmpresa.Ativa() && !dados_.qryEmpresa.Fim()
        && dados_.qryEmpresa.TemCampo(QStringLiteral("PESQUISA_POR_PARTE"))
        && dados_.qryEmpresa.Texto(QStringLiteral("PESQUISA_POR_PARTE")).trimmed() == QLatin1String("S");
    return f;
}

void TfrmAcerta::CarregarLista()
{
    QVariantHash p;
    const QString sql = regra_.SqlLista(filtro(), p);
    const int selecionado = lista->currentRow() >= 0 && lista->item(lista->currentRow(), 0)
        ? lista->item(lista->currentRow(), 0)->data(Qt::UserRole).toInt()
        : ultimo_;
    lista->setRowCount(0);
    db::Connection::ReadingScope leitura(dados_.Conexao);
    db::Query q(dados_.Conexao, &dados_.Conexao.reading());
    q.exec(sql, p);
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
        lista->item(r, 0)->setData(Qt::UserRole, codigo);
        if (codigo == selecionado)
            lista->setCurrentCell(r, 0);
    }
    lista->resizeColumnsToContents();
}

bool TfrmAcerta::NovoAjuste()
{
    if (!regra_.PodeIncluir())
        return false;
    paginas->setCurrentIndex(1);
    produto_ = 0;
    edtCodigo->clear();
    edtBarra->clear();
    edtReferencia->clear();
    cbProduto->setCurrentIndex(0);
    edtQuantidade->setText(QStringLiteral("0"));
    cbMotivo->setCurrentIndex(0);
    chkContado->setChecked(false);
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

void TfrmAcerta::Localiza_prodC(int codigo)
{
    if (paginas->currentIndex() == 1)
        produtoEscolhido(codigo);
}

void TfrmAcerta::produtoEscolhido(int codigo)
{
    db::Connection::ReadingScope leitura(dados_.Conexao);
    db::Query q(dados_.Conexao, &dados_.Conexao.reading());
    q.exec(QStringLiteral("SELECT CODIGO, DESCRICAO, COALESCE(QTD_ATUAL, 0), COALESCE(QTD_FISCAL, 0), COALESCE(GRADE, 'N') "
                          "FROM PRODUTO WHERE CODIGO = :C"),
           {{QStringLiteral("C"), codigo}});
    if (!q.next()) {
        produto_ = 0;
        lbSaldo->setText(QStringLiteral("—"));
        return;
    }
    produto_ = codigo;
    edtCodigo->setText(QString::number(codigo));
    cbProduto->setCurrentIndex(std::max(0, cbProduto->findData(codigo)));
    lbSaldo->setText(Numero(tag_ == 1 ? q.field(2).asDecimal() : q.field(3).asDecimal(), 0, 3, true));
    const bool comGrade = tag_ == 1 && q.field(4).asString().trimmed() == QLatin1String("S");
    q.close();
    painelGrade->setVisible(comGrade);
    grade->setRowCount(0);
    if (comGrade) {
        q.exec(QStringLiteral("SELECT CODIGO, DESCRICAO, COALESCE(QTD, 0) FROM PRODUTO_GRADE WHERE FK_PRODUTO = :P ORDER BY CODIGO"),
               {{QStringLiteral("P"), codigo}});
        grade->blockSignals(true);
        while (q.next()) {
            const int r = grade->rowCount();
            grade->insertRow(r);
            auto *d = new QTableWidgetItem(q.field(1).asString().trimmed());
            d->setFlags(d->flags() & ~Qt::ItemIsEditable);
            d->setData(Qt::UserRole, int(q.field(0).asInt()));
            grade->setItem(r, 0, d);
            grade->setItem(r, 1, new QTableWidgetItem(Numero(q.field(2).asDecimal(), 0, 3)));
        }
        grade->blockSignals(false);
        emit grade->itemChanged(nullptr);
    }
}

void TfrmAcerta::contadoMudou()
{
    const bool contado = chkContado->isChecked();
    lbQtd->setText(contado ? QStringLiteral("Saldo contado") : QStringLiteral("Quantidade"));
    rbEntrada->setEnabled(!contado);
    rbSaida->setEnabled(!contado);
    edtQuantidade->setText(QStringLiteral("0"));
    if (contado && cbMotivo->currentIndex() <= 0)
        cbMotivo->setCurrentIndex(MotivoInventario() + 1);
}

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

bool TfrmAcerta::Gravar()
{
    if (paginas->currentIndex() != 1)
        return false;
    TEntradaAjuste e;
    e.produto = produto_;
    e.es = rbEntrada->isChecked() ? QStringLiteral("E") : rbSaida->isChecked() ? QStringLiteral("S") : QString();
    const auto q = LerNumero(edtQuantidade->text());
    if (!q) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Informe a quantidade!"));
        edtQuantidade->setFocus();
        return false;
    }
    e.quantidade = *q;
    e.motivo = cbMotivo->currentText();
    e.saldoContado = chkContado->isChecked();
    e.comGrade = painelGrade->isVisible() || (!isVisible() && grade->rowCount() > 0);
    for (int r = 0; r < grade->rowCount(); ++r)
        if (grade->item(r, 0) && grade->item(r, 1))
            e.grades[grade->item(r, 0)->data(Qt::UserRole).toInt()] = LerNumero(grade->item(r, 1)->text()).value_or(Decimal());
    const Decimal mostrado = LerNumero(lbSaldo->text().remove(QLatin1Char('.'))).value_or(Decimal());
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
    relatorio::TTabela t({QStringLiteral("CODIGO"), QStringLiteral("FKPRODUTO"), QStringLiteral("E_S"), QStringLiteral("QTD_F"),
                          QStringLiteral("QTD_A"), QStringLiteral("DATA"), QStringLiteral("VIRTUAL_PRODUTO"), QStringLiteral("MOTIVO")});
    QVariantHash p;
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
    QString parametro = QStringLiteral("PERÍODO DE ") + dtInicio->date().toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" ATÉ ")
        + dtFim->date().toString(QStringLiteral("dd/MM/yyyy"));
    if (!edtBusca->text().trimmed().isEmpty())
        parametro += QStringLiteral(" | FILTRO:") + edtBusca->text().trimmed();
    rel.definirVariavel(QStringLiteral("PARAMETRO"), parametro);
    rel.visualizar(this, windowTitle());
}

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
        if (lista_ || cOutraTela)
            reject();
        else if (TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Tem Certeza de que deseja sair da tela?")))
            paginas->setCurrentIndex(0);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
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
    setObjectName(QStringLiteral("TFrmAcertaGrupo"));
    setWindowTitle(QStringLiteral("Ajusta Estoque - Por Grupo"));
    resize(820, 520);
    auto *raiz = new QVBoxLayout(this);
    auto *filtros = new QHBoxLayout;
    cbGrupo = new QComboBox(this);
    cbMarca = new QComboBox(this);
    cbStatus = new QComboBox(this);
    cbStatus->addItems({QStringLiteral("ATIVO"), QStringLiteral("INATIVO"), QStringLiteral("TODOS")});
    cbEstoque = new QComboBox(this);
    cbEstoque->addItems({QStringLiteral("ATUAL"), QStringLiteral("NEGATIVO"), QStringLiteral("ZERADO"), QStringLiteral("TODOS")});
    {
        db::Connection::ReadingScope leitura(dados_.Conexao);
        db::Query q(dados_.Conexao, &dados_.Conexao.reading());
        cbGrupo->addItem(QStringLiteral("<todos os grupos>"), 0);
        q.exec(QStringLiteral("SELECT CODIGO, DESCRICAO FROM GRUPO ORDER BY CODIGO"));
        while (q.next())
            cbGrupo->addItem(q.field(1).asString().trimmed(), int(q.field(0).asInt()));
        cbMarca->addItem(QStringLiteral("<todas as marcas>"), 0);
        q.exec(QStringLiteral("SELECT CODIGO, DESCRICAO FROM MARCA ORDER BY CODIGO"));
        while (q.next())
            cbMarca->addItem(q.field(1).asString().trimmed(), int(q.field(0).asInt()));
    }
    filtros->addWidget(new QLabel(QStringLiteral(" Selecione o Grupo"), this));
    filtros->addWidget(cbGrupo, 1);
    filtros->addWidget(new QLabel(QStringLiteral(" Selecione o Marca"), this));
    filtros->addWidget(cbMarca, 1);
    filtros->addWidget(new QLabel(QStringLiteral("Status"), this));
    filtros->addWidget(cbStatus);
    filtros->addWidget(new QLabel(QStringLiteral("Com (Estoque)"), this));
    filtros->addWidget(cbEstoque);
    auto *btPesquisar = new QPushButton(QStringLiteral("F5 | Pesquisar"), this);
    filtros->addWidget(btPesquisar);
    raiz->addLayout(filtros);
    lista = NovaTabelaEstoque(this, {QStringLiteral("Código"), QStringLiteral("Produto"), QStringLiteral("Qtd. Atual")});
    raiz->addWidget(lista, 1);
    connect(btPesquisar, &QPushButton::clicked, this, &TFrmAcertaGrupo::Pesquisar);
    connect(lista, &QTableWidget::cellDoubleClicked, this, [this] { AbrirAjuste(); });
}

void TFrmAcertaGrupo::Pesquisar()
{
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
    TfrmAcerta f(dados_, estoque_, 1, QStringLiteral("MnAjustaEstGrupo"), this);
    f.cOutraTela = true;
    if (!f.NovoAjuste()) {
        TDialogo::Avisar(QStringLiteral("Ajusta Estoque - Por Grupo"), QStringLiteral("Você não tem permissão para incluir ajustes de estoque."));
        return;
    }
    f.Localiza_prodC(produto);
    f.exec();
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
    resize(640, 240);
    auto *form = new QFormLayout(this);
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
            if (!q.field(2).asString().trimmed().isEmpty())
                refs.append({q.field(2).asString().trimmed(), c});
        }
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
    auto *botoes = new QHBoxLayout;
    auto *btImp = new QPushButton(QStringLiteral("F4 | Imprimir"), this);
    auto *btSair = new QPushButton(QStringLiteral("Esc | Sair"), this);
    botoes->addStretch(1);
    botoes->addWidget(btImp);
    botoes->addWidget(btSair);
    form->addRow(botoes);
    connect(new QShortcut(QKeySequence(Qt::Key_F4), this), &QShortcut::activated, this, &TfrmHistoricoProduto::Imprimir);
    connect(btImp, &QPushButton::clicked, this, &TfrmHistoricoProduto::Imprimir);
    connect(btSair, &QPushButton::clicked, this, &QDialog::reject);
    for (QComboBox *cb : {cbCodigo, cbRef, cbProduto})
        connect(cb, &QComboBox::activated, this, [this, cb](int i) { escolher(cb->itemData(i).toInt()); });
    connect(MaskInicio, &QDateEdit::editingFinished, this, [this] {
        const QDate d = MaskInicio->date();
        MaskFim->setDate(QDate(d.year(), d.month(), d.daysInMonth()));
    });
}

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
    chkPeriodo->setFocus();
    const int codigo = cbProduto->currentData().toInt();
    relatorio::TRelatorio rel;
    if (!carregarModelo(dados_, rel, QStringLiteral("RelHistoricoProduto.xml"), windowTitle()))
        return;
    relatorio::TTabela t({QStringLiteral("TIPO"), QStringLiteral("CODIGO"), QStringLiteral("DESCRICAO"), QStringLiteral("DATA"),
                          QStringLiteral("NUMERO"), QStringLiteral("QTDRENTRADA"), QStringLiteral("QTDRSAIDA"), QStringLiteral("SALDO_MOV")});
    {
        db::Connection::ReadingScope leitura(dados_.Conexao);
        db::Query q(dados_.Conexao, &dados_.Conexao.reading());
        q.exec(SqlHistoricoProduto(), ParametrosHistorico(codigo, chkPeriodo->isChecked(), MaskInicio->date(), MaskFim->date()));
        while (q.next()) {
            const Decimal e = q.field(5).asDecimal(), s = q.field(6).asDecimal();
            t.adicionar({q.field(0).asString().trimmed(), q.field(1).value(), q.field(2).asString().trimmed(), q.field(3).value(),
                         q.field(4).asString().trimmed(), QVariant::fromValue(e), QVariant::fromValue(s), QVariant::fromValue(e - s)});
        }
    }
    TLog::Passo(QStringLiteral("Produtos"), QStringLiteral("historico de produtos"), QStringLiteral("%1 linha(s)").arg(t.linhas()));
    relatorio::TTabela empresa = tabelaEmpresa(dados_);
    auto texto = [&](const char *c) { return empresa.coluna(QString::fromLatin1(c)) >= 0 ? empresa.valor(0, QString::fromLatin1(c)).toString().trimmed() : QString(); };
    rel.definirVariavel(QStringLiteral("ENDERECO"), QStringLiteral("%1, %2 - %3 - %4/%5")
                                                      .arg(texto("ENDERECO"), texto("NUMERO"), texto("BAIRRO"), texto("CIDADE"), texto("UF")));
    rel.definirVariavel(QStringLiteral("CONTATO"), texto("FONE") + QStringLiteral("  ") + texto("EMAIL"));
    rel.definirVariavel(QStringLiteral("EMITIDO"),
                        QStringLiteral("Relatório emitido em ") + QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm")));
    // A company without a logo prints the header without it.
    QImage logo;
    if (empresa.coluna(QStringLiteral("LOGOMARCA")) >= 0)
        logo = QImage::fromData(empresa.valor(0, QStringLiteral("LOGOMARCA")).toByteArray());
    rel.definirVariavel(QStringLiteral("LOGO"), logo);
    rel.definirDados(QStringLiteral("frxDBHistorico"), std::move(t));
    rel.definirDados(QStringLiteral("frxDBEmpresa"), std::move(empresa));
    rel.visualizar(this, windowTitle());
}

void TfrmHistoricoProduto::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_F4)
        Imprimir();
    else if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        focusNextChild();
    else
        QDialog::keyPressEvent(e);
}
