/*
 * Provides the common frame of the report parameter dialogs and the dialogs built on it. A derived
 * constructor adds its rows through helpers such as NovoPick, NovaEscolha and NovoPeriodo, and its
 * Montar turns the widgets into the parameters of one report function. F4 or the footer button
 * calls btnImpClick, which runs Montar under a wait cursor, opens the preview and turns exceptions
 * into messages. Montar can therefore simply throw when the input is wrong or there is nothing to
 * print. In the pick boxes key 0 is the entry that stands for no restriction or no choice.
 */
#include "reports/forms/ui/TelasParametros.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "catalogue/ui/KitEstoque.h"
#include "core/data/Dados.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>

namespace relatorios {

// --- TPickBox ---

TPickBox::TPickBox(QWidget *pai) : QComboBox(pai)
{
    setMinimumWidth(320);
    setMaxVisibleItems(20);
}

// Replaces the whole list, with the text shown and the code kept as item data, and goes back to
// key 0. A caller that wants to keep the selection has to save it first.
void TPickBox::Carregar(const std::vector<TItemPick> &itens)
{
    clear();
    for (const TItemPick &i : itens)
        addItem(i.texto, i.codigo);
    PorChave(0);
}

// Selects by code, not by position. With the codes 0, 5 and 9 loaded, 9 selects the third entry,
// while 7 is not found and falls back to the entry of code 0. If the list has no code 0 either,
// findData gives -1 and nothing is selected.
void TPickBox::PorChave(int chave)
{
    const int i = findData(chave);
    setCurrentIndex(i >= 0 ? i : findData(0));
}

// --- TfrmParRelatorio ---

TfrmParRelatorio::TfrmParRelatorio(TDados &dados, const QString &nome, const QString &titulo, const QString &subtitulo, QWidget *pai)
    : QDialog(pai), d_(dados)
{
    // Builds the frame before the derived constructor adds its rows to form_. The stretch added
    // last to corpo_ keeps the card at the top, and TFrmAniversariante counts on it being the last
    // item when it inserts its grid.
    setObjectName(nome);
    setWindowTitle(titulo);
    resize(720, 420);
    corpo_ = kitestoque::Janela(this, titulo, subtitulo);
    form_ = new QFormLayout;
    form_->setVerticalSpacing(8);
    corpo_->addWidget(kitestoque::Cartao(this, QStringLiteral("Parâmetros"), form_));
    corpo_->addStretch(1);
    TPainelBS *rodape = kitestoque::Rodape(this);
    kitestoque::NoRodape(rodape, QStringLiteral("F4 | Imprimir"), QStringLiteral("Mostra o relatório para imprimir"), fnImprimir,
                         kitestoque::GlImprimir, [this] { btnImpClick(); });
    kitestoque::NoRodape(rodape, QStringLiteral("Esc | Sair"), QStringLiteral("Fecha a tela"), fnSair, kitestoque::GlSair,
                         [this] { bbSairClick(); });
    auto *f4 = new QShortcut(QKeySequence(Qt::Key_F4), this);
    f4->setContext(Qt::WindowShortcut);
    // btnImpClick is virtual, so the shortcut and the footer button both reach an override in a
    // derived dialog without being connected again.
    connect(f4, &QShortcut::activated, this, &TfrmParRelatorio::btnImpClick);
}

// Gathers what the report functions need: the connection, the company in use and the folder
// Relatorio below the program's folder, where the report files are looked up. It is made anew on
// each call and keeps no state in the dialog.
TContexto TfrmParRelatorio::Contexto() const
{
    return TContexto{d_.Conexao, d_.idEmpresa, QDir(d_.PastaPrograma()).filePath(QStringLiteral("Relatorio"))};
}

// Adds a labelled pick box filled from the database. Rows appear in the order of the calls, and
// the list is read once, when the dialog is built, so later changes to the table show up only in a
// new dialog. The dialog owns the box.
TPickBox *TfrmParRelatorio::NovoPick(const QString &rotulo, const TPick &pick)
{
    auto *cb = new TPickBox(this);
    cb->Carregar(LerPick(d_.Conexao, pick));
    form_->addRow(rotulo, cb);
    return cb;
}

// Adds a fixed list that starts on its first entry. The derived dialogs mostly interpret the
// choice by its index, so reordering the items also changes what they send to the report.
QComboBox *TfrmParRelatorio::NovaEscolha(const QString &rotulo, const QStringList &itens)
{
    auto *cb = new QComboBox(this);
    cb->addItems(itens);
    cb->setCurrentIndex(0);
    form_->addRow(rotulo, cb);
    return cb;
}

// Adds the period row, from the first of the month to today. With semBox the period is mandatory
// and no check box is made; otherwise chkPeriodo lets the user decide whether the dates count.
// Periodo and MaskInicioExit use the widgets made here.
void TfrmParRelatorio::NovoPeriodo(bool semBox)
{
    const QDate hoje = QDate::currentDate();
    MaskInicio = new QDateEdit(QDate(hoje.year(), hoje.month(), 1), this);
    MaskFim = new QDateEdit(hoje, this);
    for (QDateEdit *d : {MaskInicio, MaskFim}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    }
    auto *linha = new QHBoxLayout;
    linha->addWidget(MaskInicio);
    linha->addWidget(new QLabel(QStringLiteral("até"), this));
    linha->addWidget(MaskFim);
    linha->addStretch(1);
    if (semBox) {
        form_->addRow(QStringLiteral("Período"), linha);
    } else {
        chkPeriodo = new QCheckBox(QStringLiteral("Informar Período"), this);
        form_->addRow(chkPeriodo, linha);
    }
}

// Without a check box the period counts as given, which is the case after NovoPeriodo(true). With
// one, its state decides, but the dates are copied in either case, so the receiver must look at
// informado before using them. Dates without a widget come out as invalid QDate values.
TPeriodo TfrmParRelatorio::Periodo() const
{
    TPeriodo p;
    p.informado = chkPeriodo ? chkPeriodo->isChecked() : true;
    p.inicio = MaskInicio ? MaskInicio->date() : QDate();
    p.fim = MaskFim ? MaskFim->date() : QDate();
    return p;
}

// Makes three linked views of the product table, by code, by reference and by description, and
// hands the boxes back through the reference parameters. All three carry the product's code as
// their key, so a choice in one can be copied to the others with PorChave.
void TfrmParRelatorio::NovosPicksProduto(const QString &todosRef, TPickBox *&codigo, TPickBox *&ref, TPickBox *&produto)
{
    // Each list starts with its key 0 entry and the products are added after it. The descriptions
    // and references are sorted in separate vectors so that this entry stays first whatever the
    // texts are.
    std::vector<TItemPick> codigos{{0, QStringLiteral("0")}}, refs{{0, todosRef}}, descs{{0, QStringLiteral("  <todos os produtos>")}};
    {
        db::Connection::ReadingScope leitura(d_.Conexao);
        db::Query q(d_.Conexao, &d_.Conexao.reading());
        q.exec(QStringLiteral("SELECT CODIGO, TRIM(DESCRICAO), TRIM(REFERENCIA) FROM PRODUTO ORDER BY CODIGO"));
        std::vector<TItemPick> ds, rs;
        while (q.next()) {
            const int c = int(q.field(0).asInt());
            codigos.push_back({c, QString::number(c)});
            ds.push_back({c, q.field(1).asString()});
            // A product without a reference gets no line in the reference list. When such a
            // product is chosen by code, PorChave does not find it there and that box shows its
            // key 0 entry.
            if (!q.field(2).asString().isEmpty())
                rs.push_back({c, q.field(2).asString()});
        }
        // One query ordered by code serves the three lists, and the text order is made here. The
        // stable sort leaves products with equal texts in code order. The comparison goes by
        // character value, so capitals come before small letters and accented letters after both.
        auto porTexto = [](const TItemPick &a, const TItemPick &b) { return a.texto < b.texto; };
        std::stable_sort(ds.begin(), ds.end(), porTexto);
        std::stable_sort(rs.begin(), rs.end(), porTexto);
        descs.insert(descs.end(), ds.begin(), ds.end());
        refs.insert(refs.end(), rs.begin(), rs.end());
    }
    codigo = new TPickBox(this);
    codigo->Carregar(codigos);
    // The code can be typed. NoInsert is needed because an entry added from typed text would carry
    // no product code as its data.
    codigo->setEditable(true);
    codigo->setInsertPolicy(QComboBox::NoInsert);
    ref = new TPickBox(this);
    ref->Carregar(refs);
    produto = new TPickBox(this);
    produto->Carregar(descs);
    form_->addRow(QStringLiteral("Código"), codigo);
    form_->addRow(QStringLiteral("Referência"), ref);
    form_->addRow(QStringLiteral("Produto"), produto);
}

// Moves the end date to the last day of the month of the start date: a start on 10/02/2024 gives
// an end on 29/02/2024. It replaces whatever end date was there.
void TfrmParRelatorio::MaskInicioExit()
{
    const QDate d = MaskInicio->date();
    MaskFim->setDate(QDate(d.year(), d.month(), d.daysInMonth()));
}

// Builds and previews the report. The wait cursor covers only Montar and is removed before the
// preview opens, which waits for the user. If the preview itself throws, the second restore in the
// catch block has no effect.
void TfrmParRelatorio::btnImpClick()
{
    try {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        relatorio::TRelatorio rel = Montar();
        QApplication::restoreOverrideCursor();
        TLog::Passo(QStringLiteral("Relatorios"), objectName(), rel.arquivo());
        rel.visualizar(this, windowTitle());
    } catch (const ENadaEncontrado &e) {
        QApplication::restoreOverrideCursor();
        TDialogo::Informar(e.Titulo, e.Texto);
    } catch (const relatorio::ERelatorio &e) {
        QApplication::restoreOverrideCursor();
        TDialogo::Avisar(windowTitle(), e.mensagem());
    } catch (const std::exception &e) {
        QApplication::restoreOverrideCursor();
        TGanchoErro::AoFalhar(this, e);
    }
}

// Enter moves to the next field, as in a data entry form. Without this branch QDialog would treat
// it as a press of the default button. F4 is handled here as well for key events that do not go
// through the shortcut.
void TfrmParRelatorio::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_F4) {
        btnImpClick();
        return;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        focusNextChild();
        return;
    }
    QDialog::keyPressEvent(e);
}

// --- Quotation history ---

TfrmParOrcamento::TfrmParOrcamento(TDados &dados, QWidget *pai)
    : TfrmParRelatorio(dados, QStringLiteral("TfrmParOrcamento"), QStringLiteral("Parâmetros - Orçamento"),
                       QStringLiteral("Orçamentos por empresa, cliente, vendedor e período."), pai)
{
    cbEmpresa = NovoPick(QStringLiteral("Empresa"), PickEmpresas());
    cbCliente = NovoPick(QStringLiteral("Cliente"), PickClientes());
    cbVendedor = NovoPick(QStringLiteral("Vendedor"), PickVendedores(QStringLiteral("<Todos os vendedores>")));
    NovoPeriodo();
}

relatorio::TRelatorio TfrmParOrcamento::Montar()
{
    // The parameter struct is filled by position, so the order here must follow its fields:
    // company, customer, salesperson, period.
    return ImprimirOrcamento(Contexto(), {cbEmpresa->Escolhido(), cbCliente->Escolhido(), cbVendedor->Escolhido(), Periodo()});
}

// --- Product ranking ---

TfrmParProduto::TfrmParProduto(TDados &dados, int tag, const QString &caption, QWidget *pai)
    : TfrmParRelatorio(dados, QStringLiteral("TfrmParProduto"), caption.isEmpty() ? QStringLiteral("Produtos") : caption,
                       QStringLiteral("Produtos das vendas finalizadas, por quantidade, valor ou lucro."), pai),
      tag_(tag)
{
    // One dialog serves several product reports, and tag decides which fields are seen. Tags 1 and
    // 2 show the choice between quantity and value, tags from 3 up show the margin. Hidden fields
    // keep their defaults, 1 for the quantity and 30 for the margin.
    edtNumero = new QLineEdit(QStringLiteral("1"), this);
    edtNumero->setValidator(new QIntValidator(0, 100000, edtNumero));
    auto *lblNumero = new QLabel(QStringLiteral("Quantidade"), this);
    form_->addRow(lblNumero, edtNumero);
    auto *grupo = new QGroupBox(QStringLiteral("Ordenado Por"), this);
    auto *hg = new QHBoxLayout(grupo);
    rbQuantidade = new QRadioButton(QStringLiteral("Quantidade"), grupo);
    rbValor = new QRadioButton(QStringLiteral("Valor"), grupo);
    rbQuantidade->setChecked(true);
    hg->addWidget(rbQuantidade);
    hg->addWidget(rbValor);
    form_->addRow(grupo);
    EditMargem = new QLineEdit(QStringLiteral("30"), this);
    EditMargem->setValidator(new QIntValidator(0, 100000, EditMargem));
    auto *lblMargem = new QLabel(QStringLiteral("Margem (%)"), this);
    form_->addRow(lblMargem, EditMargem);
    NovoPeriodo();
    // Leaving the start date sets the end date to the end of that month. The connection must
    // follow NovoPeriodo, which creates MaskInicio.
    connect(MaskInicio, &QDateEdit::editingFinished, this, &TfrmParProduto::MaskInicioExit);
    grupo->setVisible(tag == 1 || tag == 2);
    lblMargem->setVisible(tag >= 3);
    EditMargem->setVisible(tag >= 3);
    // Tag 5 does not ask for a quantity. The hidden field is set to 100000, the highest number its
    // validator admits, and Parametros then reads it like any other value.
    if (tag == 5) {
        edtNumero->setText(QStringLiteral("100000"));
        edtNumero->hide();
        lblNumero->hide();
    }
}

// The validators still allow an empty field, for which toInt fails, so the numbers are checked
// again here. The quantity is required for every tag, the margin only from tag 3 up, where it is
// visible. With tag 1, an unreadable margin is passed over and p.margem is 0.
TParProduto TfrmParProduto::Parametros() const
{
    bool ok1 = false, ok2 = false;
    TParProduto p;
    p.tag = tag_;
    p.quantidade = edtNumero->text().trimmed().toInt(&ok1);
    p.margem = EditMargem->text().trimmed().toInt(&ok2);
    if (!ok1 || (tag_ >= 3 && !ok2))
        throw std::runtime_error("Informe a quantidade e a margem.");
    p.porValor = rbValor->isChecked();
    p.periodo = Periodo();
    return p;
}

relatorio::TRelatorio TfrmParProduto::Montar()
{
    // ImprimirProduto may return no report. That becomes ENadaEncontrado, which btnImpClick shows
    // as information, so the move below works only on a report that exists.
    auto rel = ImprimirProduto(Contexto(), Parametros());
    if (!rel)
        throw ENadaEncontrado(windowTitle(), QStringLiteral("Relatório não disponível."));
    return std::move(*rel);
}

// --- Commission ---

TfrmParComissao::TfrmParComissao(TDados &dados, QWidget *pai)
    : TfrmParRelatorio(dados, QStringLiteral("TfrmParComissao"), QStringLiteral("Parâmetros - Comissão"),
                       QStringLiteral("Comissão dos vendedores nas vendas finalizadas e nas NF-e de saída."), pai)
{
    // The period has no check box here, so both dates are always sent, and Montar can read the two
    // date fields directly instead of going through Periodo.
    cbEmpresa = NovoPick(QStringLiteral("Empresa"), PickEmpresas());
    cbVendedor = NovoPick(QStringLiteral("Vendedor"), PickVendedores());
    cbSituacao = NovaEscolha(QStringLiteral("Relatório"), {QStringLiteral("Resumido"), QStringLiteral("Detalhado")});
    cbTipoComissao = NovaEscolha(QStringLiteral("Tipo de Comissão"), {QStringLiteral("Produto"), QStringLiteral("Forma de Pagamento")});
    NovoPeriodo(true);
    form_->addRow(new QLabel(QStringLiteral("* Atenção: Só é gerada comissão de vendas finalizadas."), this));
}

relatorio::TRelatorio TfrmParComissao::Montar()
{
    // Index 1 of cbSituacao is Detalhado and becomes the flag for the detailed report.
    return ImprimirComissao(Contexto(), {cbEmpresa->Escolhido(), cbVendedor->Escolhido(), cbSituacao->currentIndex() == 1,
                                         MaskInicio->date(), MaskFim->date()});
}

// --- Payment methods ---

TfrmParFPG::TfrmParFPG(TDados &dados, QWidget *pai)
    : TfrmParRelatorio(dados, QStringLiteral("TfrmParFPG"), QStringLiteral("Parâmetros - Vendas por Forma de Pgto"),
                       QStringLiteral("Pagamentos das vendas finalizadas por forma de pagamento."), pai)
{
    cbEmpresa = NovoPick(QStringLiteral("Empresa"), PickEmpresas());
    cbTipo = NovaEscolha(QStringLiteral("Tipo"), {QStringLiteral("RESUMIDO"), QStringLiteral("DETALHADO")});
    NovoPeriodo();
}

relatorio::TRelatorio TfrmParFPG::Montar()
{
    // The first entry, RESUMIDO, gives false and the other gives the detailed report. The period
    // is optional and travels with its own flag.
    return ImprimirFPG(Contexto(), {cbEmpresa->Escolhido(), cbTipo->currentIndex() != 0, Periodo()});
}

// --- Cash diary ---

TfrmParDiario::TfrmParDiario(TDados &dados, QWidget *pai)
    : TfrmParRelatorio(dados, QStringLiteral("TfrmParDiario"), QStringLiteral("Parâmetros - Diário de Caixa"),
                       QStringLiteral("Movimentos do caixa num dia."), pai)
{
    // This report covers a single day, so it makes its own date field, starting today, instead of
    // calling NovoPeriodo.
    cbCaixa = NovoPick(QStringLiteral("Caixa"), PickCaixas());
    cbUsuario = NovoPick(QStringLiteral("Usuário"), PickUsuarios());
    MaskData = new QDateEdit(QDate::currentDate(), this);
    MaskData->setCalendarPopup(true);
    MaskData->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    form_->addRow(QStringLiteral("Data"), MaskData);
}

relatorio::TRelatorio TfrmParDiario::Montar()
{
    return ImprimirDiario(Contexto(), {cbCaixa->Escolhido(), cbUsuario->Escolhido(), MaskData->date()});
}

// --- Changed prices ---

TfrmPrecoAlterado::TfrmPrecoAlterado(TDados &dados, QWidget *pai)
    : TfrmParRelatorio(dados, QStringLiteral("TfrmPrecoAlterado"), QStringLiteral("Produto Preço Alterado"),
                       QStringLiteral("Produtos da empresa cujo preço mudou no período."), pai)
{
    NovoPeriodo();
}

relatorio::TRelatorio TfrmPrecoAlterado::Montar() { return ImprimirPrecoAlterado(Contexto(), Periodo()); }

// --- Product sales history ---

TfrmHistoricoVendaProdutoBase::TfrmHistoricoVendaProdutoBase(TDados &dados, THistorico forma, QWidget *pai)
    : TfrmParRelatorio(dados,
                       forma == THistorico::Geral     ? QStringLiteral("TfrmHistoricoVendaProduto")
                       : forma == THistorico::Cliente ? QStringLiteral("TfrmHistoricoVendaProduto_Cliente")
                                                      : QStringLiteral("TfrmHistoricoVendaProduto_VDD"),
                       forma == THistorico::Geral     ? QStringLiteral("Histórico de Vendas de Produtos - Data")
                       : forma == THistorico::Cliente ? QStringLiteral("Histórico de Vendas de Produtos p/ Clientes")
                                                      : QStringLiteral("Histórico de Vendas de Produtos p/ Vendedor"),
                       QStringLiteral("O que foi vendido, produto a produto, nas vendas finalizadas."), pai),
      forma_(forma)
{
    // Builds the three forms of the sales history, with forma choosing the name, the titles and
    // the filters. The product lists follow the same scheme as NovosPicksProduto: key 0 first,
    // then one query split into three lists that share the product code as key.
    std::vector<TItemPick> codigos{{0, QStringLiteral("0")}}, refs, descs;
    refs.push_back({0, forma == THistorico::Geral ? QStringLiteral(" Todos") : QStringLiteral("  <Todos>")});
    descs.push_back({0, QStringLiteral("  <todos os produtos>")});
    {
        db::Connection::ReadingScope leitura(d_.Conexao);
        db::Query q(d_.Conexao, &d_.Conexao.reading());
        q.exec(QStringLiteral("SELECT CODIGO, TRIM(DESCRICAO), TRIM(REFERENCIA) FROM PRODUTO ORDER BY CODIGO"));
        std::vector<TItemPick> ds, rs;
        while (q.next()) {
            const int c = int(q.field(0).asInt());
            codigos.push_back({c, QString::number(c)});
            ds.push_back({c, q.field(1).asString()});
            if (!q.field(2).asString().isEmpty())
                rs.push_back({c, q.field(2).asString()});
        }
        auto porTexto = [](const TItemPick &a, const TItemPick &b) { return a.texto < b.texto; };
        std::stable_sort(ds.begin(), ds.end(), porTexto);
        std::stable_sort(rs.begin(), rs.end(), porTexto);
        descs.insert(descs.end(), ds.begin(), ds.end());
        refs.insert(refs.end(), rs.begin(), rs.end());
    }
    cbCodigo = new TPickBox(this);
    cbCodigo->Carregar(codigos);
    cbCodigo->setEditable(true);
    cbCodigo->setInsertPolicy(QComboBox::NoInsert);
    cbRef = new TPickBox(this);
    cbRef->Carregar(refs);
    cbProduto = new TPickBox(this);
    cbProduto->Carregar(descs);
    form_->addRow(QStringLiteral("Código"), cbCodigo);
    form_->addRow(QStringLiteral("Referência"), cbRef);
    form_->addRow(QStringLiteral("Produto"), cbProduto);
    cbGrupo = NovoPick(QStringLiteral("Grupo"), {QStringLiteral("GRUPO"), QStringLiteral("DESCRICAO"), QStringLiteral("  <Todos os Grupos>"), {}});
    cbCliente = NovoPick(QStringLiteral("Cliente"), {QStringLiteral("PESSOA"), QStringLiteral("RAZAO"), QStringLiteral("  <Todos os Clientes>"), {}});
    // The customer form has no salesperson filter, so cbVendedor is not created for it. Code that
    // uses the box has to test it for null first, as Parametros does.
    if (forma != THistorico::Cliente)
        cbVendedor = NovoPick(QStringLiteral("Vendedor"), PickVendedores(QStringLiteral("  <Todos os Vendedores>")));
    cbTipo = NovaEscolha(QStringLiteral("Tipo"), {QStringLiteral("Resumido"), QStringLiteral("Detalhado")});
    NovoPeriodo();
    chkPeriodo->setText(QStringLiteral("Informar Período"));
    // The code box needs two signals: editingFinished for a typed code and activated for one
    // picked from the list. Since activated comes only from the user's own choice, the PorChave
    // calls in these handlers do not set each other off in a loop.
    connect(cbCodigo->lineEdit(), &QLineEdit::editingFinished, this, &TfrmHistoricoVendaProdutoBase::cbCodigoExit);
    connect(cbCodigo, &QComboBox::activated, this, &TfrmHistoricoVendaProdutoBase::cbCodigoExit);
    connect(cbRef, &QComboBox::activated, this, &TfrmHistoricoVendaProdutoBase::cbRefExit);
    connect(cbProduto, &QComboBox::activated, this, [this] {
        cbCodigo->PorChave(cbProduto->Chave());
        cbRef->PorChave(cbProduto->Chave());
    });
}

// Applies the typed or picked code and copies it to the other two boxes. Typing " 12 " finds
// product 12, while "abc" counts as 0. The copies use the key the box ended up with, not the typed
// number: if 999 does not exist the box falls back to 0, and the others follow it to their key 0
// entries.
void TfrmHistoricoVendaProdutoBase::cbCodigoExit()
{
    bool ok = false;
    const int c = cbCodigo->currentText().trimmed().toInt(&ok);
    cbCodigo->PorChave(ok ? c : 0);
    cbProduto->PorChave(cbCodigo->Chave());
    cbRef->PorChave(cbCodigo->Chave());
}

// The reference sets the code first, and the product then follows the code, so the three boxes end
// on the same key.
void TfrmHistoricoVendaProdutoBase::cbRefExit()
{
    cbCodigo->PorChave(cbRef->Chave());
    cbProduto->PorChave(cbCodigo->Chave());
}

TParHistorico TfrmHistoricoVendaProdutoBase::Parametros() const
{
    TParHistorico p;
    p.forma = forma_;
    p.produto = cbProduto->Escolhido();
    p.grupo = cbGrupo->Escolhido();
    p.cliente = cbCliente->Escolhido();
    if (cbVendedor)
        p.vendedor = cbVendedor->Escolhido();
    // The two tests agree as long as the list holds only Resumido, in first place, and Detalhado.
    // A new entry or a changed text would have to be checked against both.
    p.detalhado = forma_ == THistorico::Geral ? cbTipo->currentIndex() != 0 : cbTipo->currentText() != QStringLiteral("Resumido");
    p.periodo = Periodo();
    return p;
}

relatorio::TRelatorio TfrmHistoricoVendaProdutoBase::Montar()
{
    // F4 does not move the focus, so a code just typed has not yet sent editingFinished. Applying
    // it here is necessary because Parametros reads the product from cbProduto, which would still
    // hold the earlier choice.
    if (cbCodigo->hasFocus())
        cbCodigoExit();
    return ImprimirHistorico(Contexto(), Parametros());
}

// --- ABC curve ---

TfrmParCurvaABC::TfrmParCurvaABC(TDados &dados, QWidget *pai)
    : TfrmParRelatorio(dados, QStringLiteral("TfrmParCurvaABC"), QStringLiteral("Parâmetros Produtos"),
                       QStringLiteral("Curva ABC dos produtos pelo valor vendido no período."), pai)
{
    // Only the company and an optional period are asked for; Montar passes both straight to the
    // report.
    cbEmpresa = NovoPick(QStringLiteral("Selecione Empresa"), PickEmpresas());
    NovoPeriodo();
}

relatorio::TRelatorio TfrmParCurvaABC::Montar() { return ImprimirCurvaABC(Contexto(), {cbEmpresa->Escolhido(), Periodo()}); }

// --- Birthdays ---

TFrmAniversariante::TFrmAniversariante(TDados &dados, QWidget *pai)
    : TfrmParRelatorio(dados, QStringLiteral("TFrmAniversariante"), QStringLiteral("Relação Aniversariantes"),
                       QStringLiteral("Pessoas que fazem aniversário entre dois dias do ano."), pai)
{
    // Uses two masked text fields of its own, maskInicio and maskFim, in place of the base class's
    // date fields, because only the day and month are taken from them. They start at 180 days ago
    // and today: on 01/07/2024 that is 03/01/2024 to 01/07/2024.
    resize(1000, 600);
    maskInicio = new QLineEdit(this);
    maskFim = new QLineEdit(this);
    for (QLineEdit *e : {maskInicio, maskFim})
        e->setInputMask(QStringLiteral("99/99/0000;_"));
    const QDate hoje = QDate::currentDate();
    maskInicio->setText(Data(hoje.addDays(-180)));
    maskFim->setText(Data(hoje));
    chkPeriodo = new QCheckBox(QStringLiteral("Informar Período"), this);
    auto *linha = new QHBoxLayout;
    linha->addWidget(maskInicio);
    linha->addWidget(new QLabel(QStringLiteral("até"), this));
    linha->addWidget(maskFim);
    auto *btnFiltrar = new QPushButton(QStringLiteral("Filtrar Período"), this);
    linha->addWidget(btnFiltrar);
    linha->addStretch(1);
    form_->addRow(chkPeriodo, linha);
    combocons = NovaEscolha(QStringLiteral("Ordenar por:"), {QStringLiteral("Nome"), QStringLiteral("Código"), QStringLiteral("Dt. Nascimento")});
    grade = new QTableWidget(0, 8, this);
    grade->setHorizontalHeaderLabels({QStringLiteral("CÓDIGO"), QStringLiteral("NOME"), QStringLiteral("APELIDO"), QStringLiteral("DT. NASC."),
                                      QStringLiteral("CELULAR 1"), QStringLiteral("CELULAR 2"), QStringLiteral("ENDEREÇO"), QStringLiteral("CIDADE")});
    grade->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grade->setSelectionBehavior(QAbstractItemView::SelectRows);
    grade->verticalHeader()->hide();
    grade->horizontalHeader()->setStretchLastSection(true);
    kitestoque::ListaDoKit(grade);
    // The grid goes in just before the stretch that the base constructor put last, and its factor
    // of 10 against 1 gives it nearly all the spare height.
    corpo_->insertWidget(corpo_->count() - 1, grade, 10);
    connect(btnFiltrar, &QPushButton::clicked, this, &TFrmAniversariante::btnFiltrarClick);
}

// Fills lista and the grid, and has to run before printing because Montar uses lista. An unchecked
// box does not mean everybody: the two fields are set back to the last 180 days and that range is
// searched.
void TFrmAniversariante::btnFiltrarClick()
{
    try {
        if (!chkPeriodo->isChecked()) {
            const QDate hoje = QDate::currentDate();
            maskInicio->setText(Data(hoje.addDays(-180)));
            maskFim->setText(Data(hoje));
        }
        TParAniversario p;
        if (!LerDiaMes(maskInicio->text(), p.dia1, p.mes1) || !LerDiaMes(maskFim->text(), p.dia2, p.mes2))
            throw std::runtime_error("Data inválida: informe dia e mês (dd/mm).");
        p.ordem = combocons->currentIndex();
        // The result stays in a local table until it is known to have rows. An empty search throws
        // before lista is touched, so the earlier list, its grid and what would be printed still
        // agree.
        relatorio::TTabela t = Aniversariantes(Contexto(), p);
        if (t.linhas() == 0)
            throw std::runtime_error("Nenhum aniversariante neste período !");
        lista = std::move(t);
        // The field names run parallel to the eight column titles set in the constructor. Column 3
        // is the birth date and is formatted as a date; the others are shown as trimmed text.
        static const char *campos[] = {"CODIGO", "RAZAO", "FANTASIA", "DT_NASC", "CELULAR1", "CELULAR2", "ENDERECO", "MUNICIPIO"};
        grade->setRowCount(lista.linhas());
        for (int i = 0; i < lista.linhas(); ++i)
            for (int c = 0; c < 8; ++c) {
                const QVariant v = lista.valor(i, QString::fromLatin1(campos[c]));
                grade->setItem(i, c, new QTableWidgetItem(c == 3 ? Data(v.toDate()) : v.toString().trimmed()));
            }
        grade->resizeColumnsToContents();
    } catch (const std::exception &e) {
        TGanchoErro::AoFalhar(this, e);
    }
}

// Prints the rows already in lista without querying again, so a changed filter takes effect only
// after another press of the filter button. The report file is checked first and its absence gives
// a warning, while an empty list only gives a note to filter before printing.
relatorio::TRelatorio TFrmAniversariante::Montar()
{
    const QString arquivo = QDir(Contexto().pastaRelatorios).filePath(QStringLiteral("RelAniversariante.xml"));
    if (!QFileInfo::exists(arquivo))
        throw relatorio::ERelatorio(QStringLiteral("Arquivo Relatório não encontrado!"));
    if (lista.linhas() == 0)
        throw ENadaEncontrado(windowTitle(), QStringLiteral("Filtre a lista antes de imprimir."));
    return ImprimirAniversariantes(Contexto(), lista);
}

} // namespace relatorios
