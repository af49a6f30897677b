#include "catalogue/ui/MovimentoCardex.h"

#include "catalogue/ui/TelasEstoque.h"

#include "catalogue/DMEstoque.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "core/reports/RelatorioHtml.h"
#include "ui/Dialogo.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

using db::Decimal;
using namespace estoque;

namespace {

const QString Produtos = QStringLiteral("Produtos");

QString celula(const QVariant &v, bool numero)
{
    if (v.isNull())
        return QString();
    if (v.userType() == qMetaTypeId<Decimal>())
        return numero ? Numero(v.value<Decimal>(), 2, 2, true) : Numero(v.value<Decimal>(), 0, 3);
    if (v.userType() == QMetaType::QDate)
        return v.toDate().toString(QStringLiteral("dd/MM/yyyy"));
    if (v.userType() == QMetaType::QTime)
        return v.toTime().toString(QStringLiteral("HH:mm:ss"));
    return v.toString().trimmed();
}

struct Coluna {
    const char *campo;
    const char *titulo;
};

const std::vector<Coluna> &Colunas(int lista)
{
    static const std::vector<Coluna> compras{{"COD_COMPRA", "Compra"}, {"DTENTRADA", "Dt. Entrada"}, {"DTEMISSAO", "Dt. Emissão"},
                                             {"NR_NOTA", "Nota Nº"}, {"FORNECEDOR_RAZAO", "Fornecedor"}, {"QTD", "Qtde"},
                                             {"VL_UNITARIO", "Valor"}, {"TOTAL", "Total"}, {"EHFISCAL", "Xml"}, {"STATUS", "Status"}};
    static const std::vector<Coluna> acerto{{"CODIGO", "Código"}, {"DATA", "Data"}, {"QTD_A", "Estoque"}, {"QTD_F", "Contábil"},
                                            {"TRANSACAO", "Observação"}};
    static const std::vector<Coluna> vendas{{"CODIGO", "Venda"}, {"DATA_EMISSAO", "Dt. Emissão"}, {"CLIENTE_RAZAO", "Cliente"},
                                            {"QTD", "Qtde"}, {"VALOR_ITEM", "Valor"}, {"TOTAL", "Total"}};
    static const std::vector<Coluna> nfe{{"CODIGO", "NFe"}, {"NUMERO", "Número"}, {"FKVENDA", "Venda"}, {"DATA_EMISSAO", "Dt. Emissão"},
                                         {"HORA_EMISSAO", "Hrs. Emissão"}, {"CLIENTE_RAZAO", "Cliente"}, {"QTD", "Qtde"},
                                         {"PRECO", "Valor"}, {"TOTAL", "Total"}, {"SITUACAO", "Situação"}};
    static const std::vector<Coluna> nfce{{"CODIGO", "NFCe"}, {"NUMERO", "Número"}, {"FK_VENDA", "Venda"}, {"DATA_EMISSAO", "Dt. Emissão"},
                                          {"HORA_EMISSAO", "Hrs. Emissão"}, {"QTD", "Qtde"}, {"PRECO", "Valor"}, {"TOTAL", "Total"},
                                          {"SITUACAO", "Situação"}};
    switch (lista) {
    case LCompras: return compras;
    case LVendas: return vendas;
    case LNFe: return nfe;
    case LNFCe: return nfce;
    default: return acerto;
    }
}

} // namespace

// --- manual movement ---

TFrmMovManual::TFrmMovManual(TDados &dados, TDMEstoque &estoque, int produto, QWidget *parent)
    : QDialog(parent), dados_(dados), mov_(dados, estoque), produto_(produto)
{
    setObjectName(QStringLiteral("TFrmMovManual"));
    setWindowTitle(QStringLiteral("Movimentação de Mercadorias"));
    resize(760, 520);
    TLog::Passo(Produtos, QStringLiteral("abrindo a movimentação de mercadorias"));
    QString descricao;
    Decimal custo, venda;
    {
        db::Connection::ReadingScope leitura(dados_.Conexao);
        db::Query q(dados_.Conexao, &dados_.Conexao.reading());
        q.exec(QStringLiteral("SELECT DESCRICAO, COALESCE(QTD_ATUAL, 0), COALESCE(PR_CUSTO, 0), COALESCE(PR_VENDA, 0) FROM PRODUTO "
                              "WHERE CODIGO = :C"),
               {{QStringLiteral("C"), produto}});
        if (q.next()) {
            descricao = q.field(0).asString().trimmed();
            saldoHoje_ = q.field(1).asDecimal();
            custo = q.field(2).asDecimal();
            venda = q.field(3).asDecimal();
        }
    }
    auto *raiz = new QVBoxLayout(this);
    auto *titulo = new QLabel(QStringLiteral("<b>Movimentação de Mercadorias</b><br>Entrada, saída, perda ou acerto de preço deste "
                                             "produto. O saldo em estoque muda ao gravar."),
                              this);
    raiz->addWidget(titulo);
    raiz->addWidget(new QLabel(QStringLiteral("%1 - %2   ·   Saldo atual %3   ·   Preço de custo %4")
                                   .arg(produto)
                                   .arg(descricao, Numero(saldoHoje_, 2, 2, true), Numero(custo, 2, 2, true)),
                               this));
    auto *ops = new QHBoxLayout;
    for (int i = 0; i < 4; ++i) {
        auto *b = new QPushButton(LegendaOperacao(i), this);
        b->setCheckable(true);
        ops->addWidget(b);
        botoes_ << b;
        connect(b, &QPushButton::clicked, this, [this, i] { Operacao(i); });
    }
    raiz->addWidget(new QLabel(QStringLiteral("O que fazer"), this));
    raiz->addLayout(ops);
    lbDica = new QLabel(this);
    lbDica->setWordWrap(true);
    raiz->addWidget(lbDica);
    auto *form = new QFormLayout;
    lbQtd = new QLabel(this);
    Edit1 = new QLineEdit(QStringLiteral("0"), this);
    Edit4 = new QLineEdit(Numero(custo, 2, 2), this);
    Edit2 = new QLineEdit(Numero(venda, 2, 2), this);
    cbFornecedor = new QComboBox(this);
    cbFornecedor->setMaxVisibleItems(14);
    cbFornecedor->addItem(QString(), QVariant());
    try {
        db::Connection::ReadingScope leitura(dados_.Conexao);
        db::Query q(dados_.Conexao, &dados_.Conexao.reading());
        q.exec(QStringLiteral("SELECT CODIGO, RAZAO FROM PESSOA WHERE FORN = 'S' ORDER BY RAZAO"));
        while (q.next())
            cbFornecedor->addItem(q.field(1).asString().trimmed(), int(q.field(0).asInt()));
    } catch (const db::Error &e) {
        TLog::Erro(Produtos, QStringLiteral("falha ao carregar os fornecedores"), e.message());
    }
    Edit3 = new QLineEdit(this);
    form->addRow(lbQtd, Edit1);
    form->addRow(QStringLiteral("Preço de custo"), Edit4);
    form->addRow(QStringLiteral("Preço de venda"), Edit2);
    form->addRow(QStringLiteral("Fornecedor"), cbFornecedor);
    form->addRow(QStringLiteral("Observação"), Edit3);
    raiz->addLayout(form);
    auto *previaBox = new QHBoxLayout;
    lbTituloPrevia = new QLabel(this);
    lbHoje = new QLabel(this);
    lbFica = new QLabel(this);
    previaBox->addWidget(lbTituloPrevia);
    previaBox->addStretch(1);
    previaBox->addWidget(new QLabel(QStringLiteral("saldo hoje"), this));
    previaBox->addWidget(lbHoje);
    previaBox->addWidget(new QLabel(QStringLiteral("→  fica em"), this));
    previaBox->addWidget(lbFica);
    raiz->addLayout(previaBox);
    raiz->addStretch(1);
    auto *rodape = new QHBoxLayout;
    auto *btGravar = new QPushButton(QStringLiteral("F2 · Gravar"), this);
    btGravar->setToolTip(QStringLiteral("Grava o movimento e fecha a tela"));
    auto *btSair = new QPushButton(QStringLiteral("ESC · Sair"), this);
    btSair->setToolTip(QStringLiteral("Fecha sem gravar nada"));
    rodape->addWidget(btGravar);
    rodape->addStretch(1);
    rodape->addWidget(btSair);
    raiz->addLayout(rodape);
    connect(btGravar, &QPushButton::clicked, this, &TFrmMovManual::GravarClick);
    connect(btSair, &QPushButton::clicked, this, &QDialog::reject);
    connect(Edit1, &QLineEdit::textChanged, this, &TFrmMovManual::previa);
    Operacao(0, false);
}

void TFrmMovManual::Operacao(int op, bool comObservacao)
{
    op_ = OperacaoValida(op);
    for (int i = 0; i < botoes_.size(); ++i)
        botoes_[i]->setChecked(i == op_);
    lbDica->setText(DicaOperacao(op_));
    lbQtd->setText(RotuloQuantidade(op_));
    Edit4->setEnabled(op_ == OpEntrada || op_ == OpCustoVenda);
    Edit2->setEnabled(op_ == OpCustoVenda);
    Edit3->setEnabled(op_ != OpPerda);
    cbFornecedor->setVisible(op_ == OpEntrada || op_ == OpCustoVenda);
    if (comObservacao || op_ == OpPerda)
        Edit3->setText(ObservacaoPadrao(op_));
    previa();
}

void TFrmMovManual::previa()
{
    const TPreviaMovimento p = PreviaMovimento(saldoHoje_, op_, Edit1->text());
    lbHoje->setText(p.saldoHoje);
    lbFica->setText(p.ficaEm);
    lbTituloPrevia->setText(p.titulo);
    static const char *cores[] = {"#212529", "#DC3545", "#198754", "#FD7E14"};
    const QString cor = QString::fromLatin1(cores[int(p.cor)]);
    lbFica->setStyleSheet(QStringLiteral("color: %1; font-weight: bold").arg(cor));
    lbTituloPrevia->setStyleSheet(p.cor == TPreviaMovimento::Cor::Vermelho ? QStringLiteral("color: #DC3545") : QString());
}

bool TFrmMovManual::GravarClick()
{
    TEntradaManual e;
    e.produto = produto_;
    e.operacao = op_;
    e.quantidade = Edit1->text();
    e.custo = Edit4->text();
    e.precoVenda = Edit2->text();
    e.observacao = Edit3->text();
    if (cbFornecedor->isVisible() || op_ == OpEntrada || op_ == OpCustoVenda)
        e.fornecedor = cbFornecedor->currentData();
    TMovimentoManual m(mov_);
    TResposta r = m.Gravar(e, saldoHoje_, false);
    if (r.tipo == TResposta::Tipo::Pergunta) {
        if (!TDialogo::Confirmar(r.titulo, r.texto))
            return false;
        r = m.Gravar(e, saldoHoje_, true);
    }
    switch (r.tipo) {
    case TResposta::Tipo::Aviso:
        TDialogo::Avisar(r.titulo, r.texto);
        if (r.foco == QLatin1String("quantidade"))
            Edit1->setFocus();
        else if (r.foco == QLatin1String("custo"))
            Edit4->setFocus();
        return false;
    case TResposta::Tipo::Erro:
        TDialogo::Erro(r.titulo, r.texto);
        return false;
    default:
        TDialogo::Sucesso(r.titulo, r.texto);
        accept();
        return true;
    }
}

void TFrmMovManual::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_F2)
        GravarClick();
    else if (e->key() == Qt::Key_Escape)
        reject();
    else if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        focusNextChild();
    else
        QDialog::keyPressEvent(e);
}

// --- ledger ---

std::function<void(const QString &, const QString &, const QString &)> TFrmCardex::OnImprimirDocumento;

TFrmCardex::TFrmCardex(TDados &dados, int produto, const QString &nome, QWidget *parent)
    : QDialog(parent), dados_(dados), razao_(dados.Conexao), produto_(produto), nome_(nome)
{
    setObjectName(QStringLiteral("TFrmCardex"));
    setWindowTitle(QStringLiteral("Histórico de Movimentação"));
    resize(1000, 600);
    TLog::Passo(Produtos, QStringLiteral("kardex: abrir tela"), QStringLiteral("chassi montado"));
    auto *raiz = new QVBoxLayout(this);
    lbProduto = new QLabel(this);
    raiz->addWidget(lbProduto);
    auto *cartoes = new QHBoxLayout;
    const struct {
        const char *titulo, *dica, *cor;
        int lista;
    } defs[] = {{"COMPRAS", "Quantidade que entrou por nota de compra. Clique para ver a lista", "#0D6EFD", LCompras},
                {"VENDAS", "Quantidade vendida no caixa. Clique para ver a lista", "#198754", LVendas},
                {"PERDAS", "Quantidade perdida ou descartada. Clique para ver a lista", "#DC3545", LPerdas}};
    for (int i = 0; i < 3; ++i) {
        cartoes_[i] = new QPushButton(QStringLiteral("%1\n-").arg(QString::fromLatin1(defs[i].titulo)), this);
        cartoes_[i]->setToolTip(QString::fromUtf8(defs[i].dica));
        cartoes_[i]->setStyleSheet(QStringLiteral("color: white; background: %1; padding: 8px; font-weight: bold").arg(QLatin1String(defs[i].cor)));
        const int lista = defs[i].lista;
        connect(cartoes_[i], &QPushButton::clicked, this, [this, lista] { Lista(lista); });
        cartoes->addWidget(cartoes_[i]);
    }
    raiz->addLayout(cartoes);
    abas = new QTabWidget(this);
    for (int l = 0; l < NListas; ++l) {
        QStringList titulos;
        for (const Coluna &c : Colunas(l))
            titulos << QString::fromUtf8(c.titulo);
        QTableWidget *t = NovaTabelaEstoque(abas, titulos);
        grades_[l] = t;
        abas->addTab(t, TituloAba(l));
    }
    raiz->addWidget(abas, 1);
    lbSecao = new QLabel(this);
    raiz->addWidget(lbSecao);
    auto *totais = new QHBoxLayout;
    lbCompras = new QLabel(this);
    lbVendas = new QLabel(this);
    lbVendas->setStyleSheet(QStringLiteral("color: #198754; font-weight: bold"));
    totais->addWidget(new QLabel(QStringLiteral("Compras"), this));
    totais->addWidget(lbCompras);
    totais->addSpacing(24);
    totais->addWidget(new QLabel(QStringLiteral("Vendas"), this));
    totais->addWidget(lbVendas);
    totais->addStretch(1);
    raiz->addLayout(totais);
    auto *rodape = new QHBoxLayout;
    btDanfe = new QPushButton(QStringLiteral("F6 · DANFE"), this);
    auto *btImprimir = new QPushButton(QStringLiteral("F7 · Imprimir"), this);
    btImprimir->setToolTip(QStringLiteral("Gera o histórico completo em uma página para impressão"));
    auto *btAtualizar = new QPushButton(QStringLiteral("F5 · Atualizar"), this);
    btAtualizar->setToolTip(QStringLiteral("Relê o movimento do produto"));
    auto *btSair = new QPushButton(QStringLiteral("ESC · Fechar"), this);
    btSair->setToolTip(QStringLiteral("Fecha a tela"));
    rodape->addWidget(btDanfe);
    rodape->addSpacing(24);
    rodape->addWidget(btImprimir);
    rodape->addWidget(btAtualizar);
    rodape->addStretch(1);
    rodape->addWidget(btSair);
    raiz->addLayout(rodape);
    connect(abas, &QTabWidget::currentChanged, this, &TFrmCardex::Lista);
    connect(btDanfe, &QPushButton::clicked, this, &TFrmCardex::btnVerDanfeClick);
    connect(btImprimir, &QPushButton::clicked, this, [this] {
        TLog::Passo(Produtos, QStringLiteral("kardex: imprimir"), QStringLiteral("gerando o relatorio HTML"));
        GerarRelatorioHTML();
    });
    connect(btAtualizar, &QPushButton::clicked, this, [this] { AbrirQuerys(produto_); });
    connect(btSair, &QPushButton::clicked, this, &QDialog::reject);
    AbrirQuerys(produto);
}

void TFrmCardex::AbrirQuerys(int produto)
{
    TLog::Passo(Produtos, QStringLiteral("kardex: abrir movimento"), QStringLiteral("produto %1").arg(produto));
    produto_ = produto;
    razao_.Abrir(produto);
    try {
        lbProduto->setText(razao_.LinhaProduto(nome_));
    } catch (const db::Error &e) {
        TLog::Erro(Produtos, QStringLiteral("kardex: ler o produto"), e.message());
        lbProduto->setText(QStringLiteral("Produto %1").arg(produto));
    }
    lbProduto->setToolTip(lbProduto->text());
    for (int l = 0; l < NListas; ++l) {
        QTableWidget *t = grades_[l];
        const auto &cols = Colunas(l);
        t->setRowCount(0);
        for (const TLinhaRazao &linha : razao_.Lista(l)) {
            const int r = t->rowCount();
            t->insertRow(r);
            for (int c = 0; c < int(cols.size()); ++c) {
                const QString campo = QString::fromLatin1(cols[size_t(c)].campo);
                const bool dinheiro = l != LEntradaManual && l != LSaidaManual && l != LPerdas
                    && (campo == QLatin1String("QTD") || campo == QLatin1String("TOTAL") || campo == QLatin1String("PRECO")
                        || campo == QLatin1String("VALOR_ITEM") || campo == QLatin1String("VL_UNITARIO"));
                t->setItem(r, c, new QTableWidgetItem(celula(linha.valor(campo), dinheiro)));
            }
        }
        t->resizeColumnsToContents();
    }
    cartoes_[0]->setText(QStringLiteral("COMPRAS\n") + Numero(razao_.CartaoCompras(), 0, 3, true));
    cartoes_[1]->setText(QStringLiteral("VENDAS\n") + Numero(razao_.CartaoVendas(), 0, 3, true));
    cartoes_[2]->setText(QStringLiteral("PERDAS\n") + Numero(razao_.CartaoPerdas(), 0, 3, true));
    lbCompras->setText(QStringLiteral("R$ ") + Numero(razao_.TotalCompras(), 2, 2, true));
    lbVendas->setText(QStringLiteral("R$ ") + Numero(razao_.TotalVendas(), 2, 2, true));
    Lista(abas->currentIndex());
}

void TFrmCardex::Lista(int lista)
{
    if (abas->currentIndex() != lista)
        abas->setCurrentIndex(lista);
    const bool documento = lista == LCompras || lista == LNFe || lista == LNFCe;
    btDanfe->setEnabled(documento);
    btDanfe->setToolTip(lista == LCompras ? QStringLiteral("Abre a DANFE da nota do fornecedor selecionada")
                        : lista == LNFe  ? QStringLiteral("Abre a DANFE da NF-e selecionada")
                        : lista == LNFCe ? QStringLiteral("Abre o cupom da NFC-e selecionada")
                                         : QStringLiteral("Só vale nas listas de Entrada XML, NF-e e NFC-e"));
    lbSecao->setText(razao_.LinhaResumo(lista));
    lbSecao->setToolTip(lbSecao->text());
}

void TFrmCardex::btnVerDanfeClick()
{
    const int lista = abas->currentIndex();
    const int linha = grades_[lista]->currentRow();
    TRazaoProduto::TDocumento d = razao_.Documento(lista, linha, dados_.idEmpresa, false);
    if (!d.pergunta.isEmpty()) {
        if (!TDialogo::Confirmar(QStringLiteral("Reimprimir cupom"), d.pergunta))
            return;
        d = razao_.Documento(lista, linha, dados_.idEmpresa, true);
    }
    if (!d.erro.isEmpty()) {
        TDialogo::Erro(windowTitle(), d.erro);
        return;
    }
    TLog::Passo(Produtos, QStringLiteral("kardex: ver documento"), d.tipo);
    if (OnImprimirDocumento)
        OnImprimirDocumento(d.xml, d.situacao, d.tipo);
}

void TFrmCardex::GerarRelatorioHTML()
{
    TLog::Passo(Produtos, QStringLiteral("kardex: imprimir"), QStringLiteral("montando o extrato do produto"));
    const auto linhas = razao_.Extrato();
    if (linhas.empty()) {
        TDialogo::Informar(QStringLiteral("Sem movimento"), QStringLiteral("Este produto ainda não tem movimento para imprimir."));
        return;
    }
    TTabelaMemoria t({QStringLiteral("ORIGEM"), QStringLiteral("DATA"), QStringLiteral("DOCUMENTO"), QStringLiteral("PESSOA"),
                      QStringLiteral("OBS"), QStringLiteral("ENTRADA"), QStringLiteral("SAIDA"), QStringLiteral("UNITARIO"),
                      QStringLiteral("TOTAL")});
    auto valor = [](const Decimal &d) { return d.isZero() ? QVariant() : QVariant::fromValue(d); };
    for (const auto &l : linhas)
        t.Adicionar({l.origem, l.data.isValid() ? QVariant(l.data) : QVariant(), l.documento, l.pessoa, l.obs, valor(l.entrada),
                     valor(l.saida), valor(l.unitario), valor(l.total)});
    TRelatorioHtml rel(QStringLiteral("Histórico de Movimentação"), lbProduto->text());
    for (int l = 0; l < NListas; ++l)
        if (!razao_.LinhaResumo(l).trimmed().isEmpty())
            rel.AddInfo(razao_.LinhaResumo(l));
    rel.DefinirGrupo(QStringLiteral("ORIGEM"));
    rel.AddGrupoColuna(QString(), QStringLiteral("ORIGEM"));
    rel.AddColuna(QStringLiteral("Data"), QStringLiteral("DATA"), raCentro, QStringLiteral("data"));
    rel.AddColuna(QStringLiteral("Documento"), QStringLiteral("DOCUMENTO"));
    rel.AddColuna(QStringLiteral("Cliente / Fornecedor"), QStringLiteral("PESSOA"));
    rel.AddColuna(QStringLiteral("Observação"), QStringLiteral("OBS"));
    rel.AddColuna(QStringLiteral("Entrada"), QStringLiteral("ENTRADA"), raDireita, QStringLiteral("qtd"), true);
    rel.AddColuna(QStringLiteral("Saída"), QStringLiteral("SAIDA"), raDireita, QStringLiteral("qtd"), true);
    rel.AddColuna(QStringLiteral("Vl. Unit."), QStringLiteral("UNITARIO"), raDireita, QStringLiteral("moeda"), false);
    rel.AddColuna(QStringLiteral("Total R$"), QStringLiteral("TOTAL"), raDireita, QStringLiteral("moeda"), true);
    rel.CarregarDataset(t);
    TLog::Info(Produtos, QStringLiteral("kardex: imprimir"),
               QStringLiteral("%1 lancamento(s) em %2 origem(ns)").arg(rel.QtdLinhas()).arg(rel.QtdGrupos()));
    rel.Abrir();
}

void TFrmCardex::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_Escape: reject(); return;
    case Qt::Key_F5: AbrirQuerys(produto_); return;
    case Qt::Key_F6: btnVerDanfeClick(); return;
    case Qt::Key_F7: GerarRelatorioHTML(); return;
    default: QDialog::keyPressEvent(e);
    }
}

void AbrirMovimentoManual(TDados &dados, TDMEstoque &estoque, int produto, QWidget *pai)
{
    TFrmMovManual f(dados, estoque, produto, pai);
    f.exec();
}

void AbrirRazaoProduto(TDados &dados, int produto, const QString &nome, QWidget *pai)
{
    TFrmCardex f(dados, produto, nome, pai);
    f.exec();
}
