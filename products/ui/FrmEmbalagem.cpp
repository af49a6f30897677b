#include "products/ui/FrmEmbalagem.h"
#include "products/ui/FrmEtiquetaEmbalagem.h"

#include "base/dialogo/Dialogo.h"
#include "core/data/Dados.h"
#include "ui/Botoes.h"
#include "ui/shell/GridDesenho.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <stdexcept>

TfrmEmbalagem::TfrmEmbalagem(TDados &dados, int produto, const QString &descricaoProduto, QWidget *parent)
    : QDialog(parent), d_(dados), regras_(dados), produto_(produto)
{
    setObjectName(QStringLiteral("TfrmEmbalagem"));
    setWindowTitle(QStringLiteral("Cadastro de Embalagem"));
    setStyleSheet(QStringLiteral("QDialog#TfrmEmbalagem { background: #F4F6F9; }"));
    resize(1100, 600);
    auto *raiz = new QVBoxLayout(this);
    auto *cab = new QLabel(QStringLiteral("<b style='font-size:18px'>Cadastro de Embalagem</b><br><span style='color:#6C757D'>A embalagem é um "
                                          "segundo código de barras do produto: o caixa lê esse código e já lança a quantidade que vem dentro dela."
                                          "</span>"),
                           this);
    cab->setWordWrap(true);
    raiz->addWidget(cab);
    auto *topo = new QHBoxLayout;
    topo->addWidget(new QLabel(QStringLiteral("<b>Produto:</b> %1 - %2").arg(produto).arg(descricaoProduto.toHtmlEscaped()), this), 1);
    topo->addWidget(new QLabel(QStringLiteral("Empresa"), this));
    empresa_ = new QComboBox(this);
    empresa_->setMinimumWidth(260);
    db::Query q(d_.Conexao);
    q.exec(QStringLiteral("SELECT CODIGO, COALESCE(FANTASIA, RAZAO) FROM EMPRESA ORDER BY 2"));
    while (q.next())
        empresa_->addItem(q.field(1).asString().trimmed(), int(q.field(0).asInt()));
    d_.Conexao.commit();
    topo->addWidget(empresa_);
    raiz->addLayout(topo);

    auto *meio = new QHBoxLayout;
    auto *dados_ = new QWidget(this);
    dados_->setFixedWidth(400);
    auto *g = new QGridLayout(dados_);
    titulo_ = new QLabel(dados_);
    g->addWidget(titulo_, 0, 0, 1, 3);
    auto campo = [&](const QString &rotulo, int linha) {
        auto *e = new QLineEdit(dados_);
        g->addWidget(new QLabel(rotulo, dados_), linha, 0);
        g->addWidget(e, linha, 1);
        return e;
    };
    codigo_ = campo(QStringLiteral("Código"), 1);
    codigo_->setReadOnly(true);
    codigo_->setFocusPolicy(Qt::NoFocus);
    embalagem_ = campo(QStringLiteral("Embalagem"), 2);
    embalagem_->setMaxLength(3);
    embalagem_->setPlaceholderText(QStringLiteral("FD"));
    unidade_ = campo(QStringLiteral("Uni. de Medida"), 3);
    unidade_->setMaxLength(10);
    unidade_->setPlaceholderText(QStringLiteral("30X1KG"));
    auxiliar_ = campo(QStringLiteral("Auxiliar"), 4);
    auxiliar_->setMaxLength(16);
    auto *gerar = new QPushButton(QStringLiteral("Gerar"), dados_);
    gerar->setToolTip(QStringLiteral("Sorteia um código auxiliar de 10 dígitos que ainda não exista"));
    gerar->setFocusPolicy(Qt::NoFocus); // Enter goes from the auxiliary code to the quantity
    gerar->setAutoDefault(false);
    g->addWidget(gerar, 4, 2);
    connect(gerar, &QPushButton::clicked, this, [this] {
        auxiliar_->setText(regras_.GerarAuxiliarUnico());
        auxiliar_->setFocus();
    });
    quantidade_ = campo(QStringLiteral("Quantidade"), 5);
    preco_ = campo(QStringLiteral("Preço"), 6);
    auto nota = [&](const QString &texto, int linha) {
        auto *l = new QLabel(texto, dados_);
        l->setWordWrap(true);
        l->setStyleSheet(QStringLiteral("color: #6C757D; font-size: 11px;"));
        g->addWidget(l, linha, 0, 1, 3);
    };
    nota(QStringLiteral("A quantidade é quantas unidades do produto vêm dentro da embalagem, e o preço é o da embalagem fechada. Deixando o "
                        "auxiliar em branco, o sistema sorteia um."),
         7);
    ean_ = new QCheckBox(QStringLiteral("EAN Tributável"), dados_);
    g->addWidget(ean_, 8, 0, 1, 3);
    nota(QStringLiteral("Marque quando o auxiliar for o código de barras da própria embalagem: é ele que vai para o item da nota, no lugar do "
                        "código de barras do produto."),
         9);
    g->setRowStretch(10, 1);
    meio->addWidget(dados_);
    lista_ = new QTableWidget(0, 7, this);
    lista_->setObjectName(QStringLiteral("tbEmbalagens"));
    lista_->setHorizontalHeaderLabels({QStringLiteral("Emb."), QStringLiteral("Situação"), QStringLiteral("Auxiliar"), QStringLiteral("Qtd."),
                                       QStringLiteral("Preço"), QStringLiteral("EAN trib."), QStringLiteral("Empresa")});
    lista_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    lista_->verticalHeader()->hide();
    lista_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lista_->setSelectionBehavior(QAbstractItemView::SelectRows);
    AplicarGradeModelo(lista_);
    connect(lista_, &QTableWidget::cellDoubleClicked, this, &TfrmEmbalagem::Editar);
    meio->addWidget(lista_, 1);
    raiz->addLayout(meio, 1);

    auto *rodape = new QHBoxLayout;
    auto botao = [&](const QString &legenda, TFuncaoBotao f, auto slot) {
        auto *b = new TBotaoBS(this);
        b->setText(legenda);
        b->PorFuncao(f);
        b->setFocusPolicy(Qt::NoFocus);
        b->setMinimumSize(legenda.size() > 14 ? 180 : 120, 40);
        connect(b, &TBotaoBS::clicked, this, slot);
        rodape->addWidget(b);
        return b;
    };
    salvar_ = botao(QStringLiteral("F2 · Salvar"), fnGravar, [this] { Salvar(); });
    botao(QStringLiteral("F3 · Novo"), fnNovo, [this] { Novo(); });
    botao(QStringLiteral("F4 · Editar"), fnEditar, [this] { Editar(); });
    botao(QStringLiteral("F6 · Ativar"), fnProcessar, [this] { Situacao(true); });
    botao(QStringLiteral("F7 · Desativar"), fnExcluir, [this] { Situacao(false); });
    botao(QStringLiteral("F8 · Imprimir etiquetas"), fnImprimir, [this] { ImprimirEtiqueta(); });
    rodape->addStretch();
    botao(QStringLiteral("ESC · Fechar"), fnSair, [this] { QDialog::reject(); });
    raiz->addLayout(rodape);
    connect(empresa_, &QComboBox::currentIndexChanged, this, &TfrmEmbalagem::carregar);
    const int ativa = empresa_->findData(d_.idEmpresa);
    empresa_->setCurrentIndex(ativa >= 0 ? ativa : 0);
    Novo();
}

void TfrmEmbalagem::carregar()
{
    linhas_ = regras_.Listar(produto_, empresa_->currentData().toInt());
    lista_->setRowCount(0);
    for (const auto &e : linhas_) {
        const int r = lista_->rowCount();
        lista_->insertRow(r);
        const QStringList v{e.Embalagem, e.Ativo ? QStringLiteral("Ativa") : QStringLiteral("Inativa"), e.Auxiliar, e.Quantidade.toBrazilian(3),
                            e.Preco.toBrazilian(2), e.EanTributavel ? QStringLiteral("S") : QStringLiteral("N"), e.EmpresaNome};
        for (int c = 0; c < v.size(); ++c)
            lista_->setItem(r, c, new QTableWidgetItem(v[c]));
        lista_->item(r, 1)->setForeground(e.Ativo ? QColor(0x198754) : QColor(0x6C757D));
    }
}

void TfrmEmbalagem::Novo()
{
    editando_ = 0;
    titulo_->setText(QStringLiteral("<b>Nova embalagem</b>"));
    salvar_->setText(QStringLiteral("F2 · Salvar"));
    codigo_->setText(QStringLiteral("novo"));
    for (auto *e : {embalagem_, unidade_, auxiliar_, preco_})
        e->clear();
    quantidade_->setText(QStringLiteral("1"));
    carregar();
    embalagem_->setFocus();
}

bool TfrmEmbalagem::Salvar()
{
    produtos::TEmbalagem e;
    e.Codigo = editando_;
    e.Produto = produto_;
    e.Empresa = empresa_->currentData().toInt();
    e.Embalagem = embalagem_->text();
    e.UniMedida = unidade_->text();
    e.Auxiliar = auxiliar_->text();
    e.EanTributavel = ean_->isChecked();
    QString campo;
    const bool edicao = editando_ > 0;
    if (regras_.Gravar(e, quantidade_->text(), preco_->text(), campo) <= 0) {
        QLineEdit *foco = campo == QLatin1String("quantidade") ? quantidade_
                          : campo == QLatin1String("preco")    ? preco_
                          : campo == QLatin1String("auxiliar") ? auxiliar_
                                                               : embalagem_;
        foco->setFocus();
        return false;
    }
    TDialogo::Sucesso(QStringLiteral("Pronto"), edicao ? QStringLiteral("Embalagem atualizada com sucesso.") : QStringLiteral("Embalagem salva com sucesso."));
    Novo();
    return true;
}

void TfrmEmbalagem::Editar()
{
    const int r = lista_->currentRow();
    if (r < 0 || r >= linhas_.size())
        return;
    const auto &e = linhas_[r];
    editando_ = e.Codigo;
    codigo_->setText(QString::number(e.Codigo));
    embalagem_->setText(e.Embalagem);
    unidade_->setText(e.UniMedida);
    auxiliar_->setText(e.Auxiliar);
    quantidade_->setText(e.Quantidade.toBrazilian(3));
    preco_->setText(e.Preco > db::Decimal() ? e.Preco.toBrazilian(2) : QString());
    ean_->setChecked(e.EanTributavel);
    titulo_->setText(QStringLiteral("<b>Editando a embalagem %1</b>").arg(e.Codigo));
    salvar_->setText(QStringLiteral("F2 · Atualizar"));
    embalagem_->setFocus();
}

void TfrmEmbalagem::Situacao(bool ativo)
{
    const int r = lista_->currentRow();
    if (r < 0 || r >= linhas_.size()) {
        TDialogo::Avisar(QStringLiteral("Falta escolher"), QStringLiteral("Selecione uma embalagem na lista."));
        return;
    }
    regras_.MudarSituacao(linhas_[r].Codigo, ativo);
    carregar();
}

void TfrmEmbalagem::ImprimirEtiqueta()
{
    const int r = lista_->currentRow();
    ImprimirEtiquetaEmbalagem(d_, r >= 0 && r < linhas_.size() ? linhas_[r].Codigo : 0, this);
}

void TfrmEmbalagem::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_F2:
        Salvar();
        return;
    case Qt::Key_F3:
        Novo();
        return;
    case Qt::Key_F4:
        Editar();
        return;
    case Qt::Key_F6:
        Situacao(true);
        return;
    case Qt::Key_F7:
        Situacao(false);
        return;
    case Qt::Key_F8:
        ImprimirEtiqueta();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!qobject_cast<QTableWidget *>(focusWidget())) {
            focusNextChild();
            return;
        }
        break;
    default:
        break;
    }
    QDialog::keyPressEvent(e);
}
