#include "sales/quotes/ui/FrmPedidoVenda.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/access/DireitosTela.h"
#include "core/access/ui/Supervisor.h"
#include "core/data/Dados.h"
#include "platform/db/QueryModel.h"
#include "sales/quotes/CancelaVendaLista.h"
#include "ui/shell/GradeBS.h"
#include "sales/quotes/DocumentosOrcamento.h"
#include "ui/Abas.h"
#include "ui/CartoesStatus.h"
#include "ui/Paineis.h"

#include <QComboBox>
#include <QTimer>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace orcamento;

namespace {

const QString kCtxFrmPedidoVenda = QStringLiteral("Vendas");
const QString kListaFrmPedidoVenda = QStringLiteral("lista de vendas");
const char *const kCampos[] = {"CODIGO", "VIRTUAL_SITUACAO", "DATA_EMISSAO", "RAZAO", "VIRTUAL_VENDEDOR", "TOTAL", "VIRTUAL_TIPO", "HORA", "OBS"};
const char *const kTitulosFrmPedidoVenda[] = {"Número", "Situação", "Data", "Cliente", "Vendedor", "Total", "Tipo", "Hora", "Local"};

QTableWidget *grade(QWidget *pai, const QStringList &titulos)
{
    auto *g = new QTableWidget(0, titulos.size(), pai);
    g->setHorizontalHeaderLabels(titulos);
    g->verticalHeader()->hide();
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setStyleSheet(QStringLiteral("QTableWidget { color: #212529; background: white; border: none; selection-background-color: #CFE2FF; "
                                    "selection-color: #212529; }"));
    return g;
}

void celula(QTableWidget *g, int r, int c, const QString &t, Qt::Alignment a = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto *it = new QTableWidgetItem(t);
    it->setTextAlignment(a);
    g->setItem(r, c, it);
}

} // namespace

std::function<void(TDados &, QWidget *)> TfrmPedidoVenda::OnNovaVenda;
std::function<void(TDados &, int, const QString &, QWidget *)> TfrmPedidoVenda::OnAlterarVenda;

TfrmPedidoVenda::TfrmPedidoVenda(TDados &dados, QWidget *parent)
    : QWidget(parent), FDados(dados), FAcoes(dados, this), FEstoque(dados)
{
    setObjectName(QStringLiteral("TfrmPedidoVenda"));
    setWindowTitle(QStringLiteral("Lista de Vendas"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral("TfrmPedidoVenda { background: #F4F6F9; }"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    TCabecalhoBS *cab = CriarCabecalhoBS(this, QStringLiteral("Lista de Vendas"),
                                         QStringLiteral("Tudo que foi vendido no período: pedido, cupom e nota. Os cartões contam e filtram."));
    cab->setObjectName(QStringLiteral("pnFaixaTopo"));
    cab->setMinimumHeight(64);
    std::vector<DefinicaoCartao> defs;
    const TCor cores[kCartoesVenda] = {BS_SECONDARY, BS_PRIMARY, BS_WARNING, BS_SUCCESS, BS_SECONDARY};
    for (int i = 0; i < kCartoesVenda; ++i)
        defs.push_back({CaptionDoCartaoVenda(i), cores[i], DicaDoCartaoVenda(i)});
    Cartoes = new TCartoesStatus(cab, defs, 92, 98);
    Cartoes->OnClicado = [this](int i) {
        TLog::Passo(kCtxFrmPedidoVenda, kListaFrmPedidoVenda, QStringLiteral("situação ") + CaptionDoCartaoVenda(i));
        CarregarVendas();
    };
    v->addWidget(cab);

    auto *cartao = new TPainelBS(this);
    cartao->setObjectName(QStringLiteral("pnCartaoPagina"));
    cartao->ComoCartao(BS_FUNDO);
    cartao->PorRaio(8);
    auto *margem = new QVBoxLayout;
    margem->setContentsMargins(16, 16, 16, 16);
    margem->addWidget(cartao);
    v->addLayout(margem, 1);
    auto *vc = new QVBoxLayout(cartao);
    vc->setContentsMargins(1, 1, 1, 1);
    vc->setSpacing(0);

    auto *filtros = new TPainelBS(cartao);
    filtros->setObjectName(QStringLiteral("pnLinhaFiltros"));
    filtros->PorCorFundo(BS_SUPERFICIE);
    filtros->PorLinhaBase(true);
    filtros->setFixedHeight(46);
    auto *hf = new QHBoxLayout(filtros);
    hf->setContentsMargins(14, 6, 14, 6);
    edtLoc = new QLineEdit(filtros);
    edtLoc->setObjectName(QStringLiteral("edtLoc"));
    edtLoc->setMaxLength(35);
    edtLoc->setMinimumWidth(150);
    edtLoc->setMaximumWidth(330);
    edtLoc->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid #CED4DA; border-radius: 6px; padding: 3px 8px; background: white; "
                                         "color: #212529; font-size: 10pt; } QLineEdit:focus { border-color: #0D6EFD; }"));
    hf->addWidget(edtLoc, 1);
    hf->addSpacing(28);
    auto rot = [&](const QString &t) {
        auto *l = new QLabel(t, filtros);
        l->setStyleSheet(QStringLiteral("color: #6C757D; font-size: 11px; background: transparent;"));
        hf->addWidget(l);
    };
    rot(QStringLiteral("Período"));
    const QDate hoje = QDate::currentDate();
    FDe = new QDateEdit(hoje.addDays(1 - hoje.dayOfWeek()), filtros);
    FDe->setObjectName(QStringLiteral("cpDataInicial"));
    FAte = new QDateEdit(hoje, filtros);
    FAte->setObjectName(QStringLiteral("cpDataFinal"));
    for (QDateEdit *d : {FDe, FAte}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        d->setFixedWidth(132);
        d->setToolTip(QStringLiteral("Digite a data ou F4 para o calendário"));
    }
    hf->addWidget(FDe);
    rot(QStringLiteral("até"));
    hf->addWidget(FAte);
    auto *filtrar = new TBotaoBS(filtros);
    filtrar->setObjectName(QStringLiteral("btFiltrar"));
    filtrar->setText(QStringLiteral("Filtrar"));
    filtrar->PorEstilo(ebNeutro);
    filtrar->PorDica(QStringLiteral("Aplica o período digitado"));
    filtrar->setFixedSize(72, 30);
    connect(filtrar, &TBotaoBS::clicked, this, [this] {
        CarregarVendas(true);
        edtLoc->setFocus();
    });
    hf->addWidget(filtrar);
    hf->addStretch();
    FAbasDoc = new QComboBox(filtros);
    FAbasDoc->setObjectName(QStringLiteral("abasDocumento"));
    FAbasDoc->addItems({QStringLiteral("Todos"), QStringLiteral("Sem nota"), QStringLiteral("Com nota")});
    FAbasDoc->setToolTip(QStringLiteral("Sem nota: a venda ainda não virou DAV em documento fiscal. Com nota: já tem NFC-e ou NF-e autorizada."));
    connect(FAbasDoc, &QComboBox::currentIndexChanged, this, [this](int i) {
        TLog::Passo(kCtxFrmPedidoVenda, kListaFrmPedidoVenda, QStringLiteral("documento ") + FAbasDoc->itemText(i));
        CarregarVendas();
    });
    hf->addWidget(FAbasDoc);
    vc->addWidget(filtros);

    auto *paginas = new QTabWidget(cartao);
    QStringList titulos;
    for (const char *t : kTitulosFrmPedidoVenda)
        titulos << QString::fromUtf8(t);
    Q_UNUSED(titulos);
    FModelo = new db::QueryModel(dados.Conexao, this);
    FModelo->setPageSize(100);
    DBGrid1 = new TGradeBS(paginas);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->PorSomenteLeitura(true);
    DBGrid1->PorBotaoIncluir(false);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int c) { OrdenarPorCampo(FModelo->fieldName(c).toUpper()); });
    // The state column shows a badge in the colour of the sale's state.
    DBGrid1->OnDesenharCelula = [this](QPainter &p, const QRect &r, const QModelIndex &i, TColunaBS *, QStyle::State) {
        if (FModelo->fieldName(i.column()).toUpper() != u"VIRTUAL_SITUACAO")
            return;
        const QString texto = i.data().toString();
        if (texto.isEmpty())
            return;
        const QString letra = FModelo->value(i.row(), QStringLiteral("SITUACAO")).toString();
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(r.adjusted(1, 1, -1, -1), i.row() == DBGrid1->currentIndex().row() ? QColor(0xCF, 0xE2, 0xFF) : QColor(Qt::white));
        QFont f = p.font();
        f.setBold(true);
        f.setPointSizeF(f.pointSizeF() * 0.85);
        p.setFont(f);
        const int w = std::min(r.width() - 8, p.fontMetrics().horizontalAdvance(texto) + 16);
        const QRect b(r.center().x() - w / 2, r.center().y() - 9, w, 18);
        QPainterPath caminho;
        caminho.addRoundedRect(b, 9, 9);
        p.fillPath(caminho, QColor(CorDaSituacaoVenda(letra)));
        p.setPen(Qt::white);
        p.drawText(b, Qt::AlignCenter, texto);
        p.restore();
    };
    DBGrid1->setModel(FModelo);
    connect(DBGrid1, &QAbstractItemView::doubleClicked, this, [this] {
        if (FBtAlterar->Disponivel())
            AlterarVenda();
    });
    DBGrid1->installEventFilter(this);
    DBGrid2 = grade(paginas, {QStringLiteral("Item"), QStringLiteral("Código"), QStringLiteral("Produto"), QStringLiteral("Qtd"),
                              QStringLiteral("Preço"), QStringLiteral("Valor Item"), QStringLiteral("Desconto"), QStringLiteral("Total")});
    DBGrid2->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    DBGrid3 = grade(paginas, {QStringLiteral("VALOR"), QStringLiteral("FORMA DE PGTO")});
    DBGrid3->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    paginas->addTab(DBGrid1, QStringLiteral("Vendas"));
    paginas->addTab(DBGrid2, QStringLiteral("Itens"));
    paginas->addTab(DBGrid3, QStringLiteral("Forma de Pagamento"));
    vc->addWidget(paginas, 1);

    auto *totais = new TPainelBS(cartao);
    totais->setObjectName(QStringLiteral("pnRodapeTotais"));
    totais->PorLinhaTopo(true);
    totais->setFixedHeight(44);
    auto *ht = new QHBoxLayout(totais);
    ht->setContentsMargins(14, 0, 14, 0);
    FLbContagem = new QLabel(totais);
    FLbContagem->setObjectName(QStringLiteral("lbContagem"));
    FLbContagem->setStyleSheet(QStringLiteral("color: #6C757D; font-size: 12px;"));
    ht->addWidget(FLbContagem, 1);
    auto *tt = new QLabel(QStringLiteral("TOTAL |"), totais);
    FLbTotal = new QLabel(QStringLiteral("R$ 0,00"), totais);
    FLbTotal->setObjectName(QStringLiteral("lbTotal"));
    for (QLabel *l : {tt, FLbTotal})
        l->setStyleSheet(QStringLiteral("color: #198754; font-size: 11pt; font-weight: bold;"));
    ht->addWidget(tt);
    ht->addSpacing(6);
    ht->addWidget(FLbTotal);
    vc->addWidget(totais);

    TPainelBS *rodape = CriarRodapeBS(this);
    rodape->setObjectName(QStringLiteral("pnRodapeAcoes"));
    auto botao = [&](const char *nome, const QString &leg, const QString &dica, TEstiloBotao e, TTomBotao t, ushort glifo, int grupo,
                     std::function<void()> acao) {
        TBotaoBS *b = BotaoNoRodape(rodape, leg, dica, e, std::move(acao), t);
        b->setObjectName(QString::fromLatin1(nome));
        b->PorGlifo(QString(QChar(glifo)));
        b->PorGrupo(grupo);
        return b;
    };
    FBtNova = botao("btNova", QStringLiteral("F2 · Nova"), QStringLiteral("Abre uma venda nova"), ebPrimario, tmCheio, 0xE710, 1,
                    [this] { NovaVenda(); });
    FBtAlterar = botao("btAlterar", QStringLiteral("F3 · Alterar"), QStringLiteral("Abre a venda selecionada para edição"), ebRoxo, tmCheio,
                       0xE70F, 1, [this] { AlterarVenda(); });
    FBtCancelar = botao("btCancelar", QStringLiteral("F4 · Cancelar"), QStringLiteral("Cancela a venda selecionada e estorna estoque e financeiro"),
                        ebAmarelo, tmCheio, 0xE814, 1, [this] { CancelarVenda(); });
    botao("btImprimir", QStringLiteral("F6 · Imprimir"), QStringLiteral("Abre o quadro de impressão do pedido"), ebInfo, tmCheio, 0xE749, 2,
          [this] { FAcoes.Imprimir(CodigoAtual()); });
    botao("btWhatsApp", QStringLiteral("F7 · WhatsApp"), QStringLiteral("Manda o pedido em PDF ao cliente pelo Falcira"), ebSucesso, tmCheio,
          0xE8BD, 2, [this] { FAcoes.WhatsApp(CodigoAtual()); });
    botao("btEmail", QStringLiteral("F9 · E-mail"), QStringLiteral("Manda o pedido em PDF por e-mail"), ebNeutro, tmClaro, 0xE715, 2,
          [this] { FAcoes.Email(CodigoAtual()); });
    botao("btAtualizar", QString(), QStringLiteral("F5 · Atualizar -- recarrega a lista"), ebNeutro, tmClaro, 0xE72C, 3, [this] { Atualizar(); });
    TBotaoBS *sair = BotaoNoRodape(rodape, QStringLiteral("ESC · Fechar"), QStringLiteral("Fecha a tela"), fnSair, [this] { close(); });
    sair->setObjectName(QStringLiteral("btFechar"));
    sair->PorGlifo(QString(QChar(0xF3B1)));
    v->addWidget(rodape);

    connect(edtLoc, &QLineEdit::textEdited, this, [this](const QString &t) {
        const int pos = edtLoc->cursorPosition();
        edtLoc->setText(t.toUpper());
        edtLoc->setCursorPosition(pos);
        CarregarVendas();
    });
    edtLoc->installEventFilter(this);
    // Rights: a new sale needs INCLUIR, a change and a cancel EDITAR.
    const QString menu = FDados.aMenu;
    FDireitos = LerDireitosTela(FDados, menu.isEmpty() ? QStringLiteral("MnListadeVendas") : menu, objectName());
    FDados.aMenu = menu;
    FBtNova->setVisible(FDireitos.incluir);
    FBtAlterar->setVisible(FDireitos.editar);
    FBtCancelar->setVisible(FDireitos.editar);
    TLog::Passo(kCtxFrmPedidoVenda, kListaFrmPedidoVenda, QStringLiteral("tela aberta"));
    OrdenarPor(0);
}

void TfrmPedidoVenda::indisponivel()
{
    TDialogo::Informar(QStringLiteral("Atenção"), QStringLiteral("Esta tela ainda não está disponível nesta versão."));
}

TFiltroVendas TfrmPedidoVenda::filtro() const
{
    TFiltroVendas f;
    f.Empresa = FDados.idEmpresa;
    f.De = FDe->date();
    f.Ate = FAte->date();
    f.Campo = vCampo;
    f.Descendente = FDesc;
    f.Texto = edtLoc->text();
    f.Cartao = Cartoes->Selecionado();
    f.Documento = FAbasDoc->currentIndex();
    return f;
}

void TfrmPedidoVenda::OrdenarPor(int coluna)
{
    OrdenarPorCampo(QString::fromLatin1(kCampos[std::clamp(coluna, 0, 8)]));
}

void TfrmPedidoVenda::OrdenarPorCampo(const QString &campo)
{
    int coluna = -1;
    for (int c = 0; c < 9; ++c)
        if (campo == QLatin1String(kCampos[c]))
            coluna = c;
    if (coluna < 0)
        return;
    edtLoc->blockSignals(true);
    edtLoc->clear();
    edtLoc->blockSignals(false);
    FDesc = campo == vCampo && !FDesc;
    vCampo = campo;
    edtLoc->setPlaceholderText(campo == u"DATA_EMISSAO" ? QStringLiteral("A busca por Data é pelo período ao lado")
                                                        : QStringLiteral("Localizar por ") + QString::fromUtf8(kTitulosFrmPedidoVenda[coluna]));
    if (campo == u"DATA_EMISSAO")
        FDe->setFocus();
    else
        edtLoc->setFocus();
    CarregarVendas();
}

void TfrmPedidoVenda::atualizarTitulos()
{
    for (int c = 0; c < 9; ++c) {
        TColunaBS *col = DBGrid1->Coluna(QString::fromLatin1(kCampos[c]));
        QString t = QString::fromUtf8(kTitulosFrmPedidoVenda[c]);
        if (vCampo == QLatin1String(kCampos[c]))
            t += FDesc ? QStringLiteral(" ▼") : QStringLiteral(" ▲");
        col->PorTitulo(t);
    }
    DBGrid1->Coluna(QStringLiteral("SITUACAO"))->PorVisivel(false);
}

void TfrmPedidoVenda::CarregarVendas(bool recontar)
{
    if (FCarregando)
        return;
    FCarregando = true;
    const TFiltroVendas f = filtro();
    try {
        const TConsultaVendas q = ConsultaGradeVendas(f);
        FModelo->setQuery(q.Sql, q.Params);
        atualizarTitulos();
        // The customer's name takes the width the other columns leave.
        if (const int razao = FModelo->columnOf(QStringLiteral("RAZAO")); razao >= 0)
            DBGrid1->horizontalHeader()->setSectionResizeMode(razao, QHeaderView::Stretch);
        // The counters come after the first rows are on the screen: they read the whole period.
        // A state card or a new order keeps the ones already read.
        if (!recontar && FFiltroContado && MesmasContagensVenda(*FFiltroContado, f)) {
            mostrarContagens(f);
        } else {
            FFiltroContado.reset();
            Cartoes->PorContagens(std::vector<std::optional<qint64>>(kCartoesVenda, std::nullopt));
            const int geracao = ++FGeracaoContagem;
            QTimer::singleShot(0, this, [this, f, geracao] {
                if (geracao == FGeracaoContagem)
                    LerContagens(f);
            });
        }
    } catch (const std::exception &e) {
        FCarregando = false;
        TGanchoErro::AoFalhar(this, e);
        return;
    }
    if (FModelo->rowCount() > 0)
        DBGrid1->selectRow(0);
    if (DBGrid1->selectionModel())
        connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { mostrarDetalhes(); },
                Qt::UniqueConnection);
    mostrarDetalhes();
    FCarregando = false;
}

void TfrmPedidoVenda::LerContagens(const TFiltroVendas &f)
{
    try {
        FContagens = LerContagensVenda(FDados.Conexao, f);
        FDados.Conexao.commit();
        FFiltroContado = f;
        mostrarContagens(f);
    } catch (const std::exception &e) {
        FDados.Conexao.rollback();
        TLog::Erro(kCtxFrmPedidoVenda, QStringLiteral("contadores da lista de vendas"), QString::fromUtf8(e.what()));
        Cartoes->PorContagens(std::vector<std::optional<qint64>>(kCartoesVenda, qint64(0)));
        FLbTotal->setText(QStringLiteral("R$ 0,00"));
        FLbContagem->setText(TextoDaContagemVenda(0, f.Cartao));
    }
}

void TfrmPedidoVenda::mostrarContagens(const TFiltroVendas &f)
{
    const TContagensVenda &k = FContagens;
    std::vector<std::optional<qint64>> n;
    for (int i = 0; i < kCartoesVenda; ++i)
        n.push_back(k.Quantidade[i]);
    Cartoes->PorContagens(n);
    FLbTotal->setText(QStringLiteral("R$ ") + Moeda(k.Total[f.Cartao]));
    FLbContagem->setText(TextoDaContagemVenda(k.Quantidade[f.Cartao], f.Cartao));
}

QString TfrmPedidoVenda::valorAtual(const QString &campo) const
{
    const int r = DBGrid1->currentIndex().row();
    return r >= 0 && r < FModelo->rowCount() ? FModelo->value(r, campo).toString().trimmed() : QString();
}

int TfrmPedidoVenda::CodigoAtual() const
{
    return valorAtual(QStringLiteral("CODIGO")).toInt();
}

void TfrmPedidoVenda::Atualizar()
{
    const int c = CodigoAtual();
    CarregarVendas(true);
    for (int i = 0; i < 5000 && (i < FModelo->rowCount() || FModelo->canFetchMore()); ++i) {
        if (i >= FModelo->rowCount())
            FModelo->fetchMore();
        if (i >= FModelo->rowCount())
            break;
        if (FModelo->value(i, QStringLiteral("CODIGO")).toInt() == c) {
            DBGrid1->selectRow(i);
            break;
        }
    }
}

void TfrmPedidoVenda::NovaVenda()
{
    if (!FBtNova->Disponivel())
        return;
    if (!OnNovaVenda) {
        indisponivel();
        return;
    }
    FBtNova->setEnabled(false);
    try {
        OnNovaVenda(FDados, this);
    } catch (const std::exception &e) {
        TGanchoErro::AoFalhar(this, e);
    }
    FBtNova->setEnabled(true);
    Atualizar();
    devolverFoco();
}

void TfrmPedidoVenda::AlterarVenda()
{
    if (!FBtAlterar->Disponivel())
        return;
    FDados.vAutorizar = true;
    const QString s = valorAtual(QStringLiteral("SITUACAO"));
    if (CodigoAtual() < 1 || (s != u"X" && s != u"G")) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Não é possível Alterar."));
        return;
    }
    if (!FDados.eSupervisor && !TFrmSupervisor::Autorizar(QStringLiteral("Alterar um pedido de venda já finalizado.")))
        return;
    if (!FDados.vAutorizar)
        return;
    if (!OnAlterarVenda) {
        indisponivel();
        return;
    }
    try {
        OnAlterarVenda(FDados, CodigoAtual(), valorAtual(QStringLiteral("RAZAO")), this);
    } catch (const std::exception &e) {
        TGanchoErro::AoFalhar(this, e);
    }
    Atualizar();
    devolverFoco();
}

void TfrmPedidoVenda::devolverFoco()
{
    // With no window manager nobody activates the list's window again when the sale-order
    // entry closes: the list takes it back, so F2, F3 and F4 work without a click.
    DevolverAtivacao(DBGrid1);
}

void TfrmPedidoVenda::CancelarVenda()
{
    if (!FBtCancelar->Disponivel())
        return;
    const int venda = CodigoAtual();
    if (venda < 1)
        return;
    TCancelaVendaLista cancela(FDados, FEstoque);
    const QString recusa = cancela.Recusa(venda);
    if (!recusa.isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Atenção"), recusa);
        return;
    }
    FDados.vAutorizar = true;
    if (valorAtual(QStringLiteral("SITUACAO")) == u"F" && !FDados.eSupervisor) {
        FBtCancelar->setEnabled(false);
        const bool ok = TFrmSupervisor::Autorizar(QStringLiteral("Cancelar um pedido de venda já finalizado."));
        FBtCancelar->setEnabled(true);
        if (!ok)
            return;
    }
    if (!FDados.vAutorizar)
        return;
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Tem certeza que CANCELAR PEDIDO?")))
        return;
    try {
        cancela.Cancelar(venda);
    } catch (const std::exception &e) {
        FDados.Conexao.rollback();
        TDialogo::Erro(QStringLiteral("Atenção"), QString::fromUtf8(e.what()));
        return;
    }
    TLog::Passo(kCtxFrmPedidoVenda, kListaFrmPedidoVenda, QStringLiteral("venda %1 cancelada").arg(venda));
    TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("Pedido de Venda Cancelado Com Sucesso!"));
    Atualizar();
}

void TfrmPedidoVenda::mostrarDetalhes()
{
    const int venda = CodigoAtual();
    DBGrid2->setRowCount(0);
    DBGrid3->setRowCount(0);
    if (venda < 1)
        return;
    try {
        const auto itens = ItensDaVenda(FDados.Conexao, venda);
        const auto pagamentos = PagamentosDaVenda(FDados.Conexao, venda);
        FDados.Conexao.commit();
        const Qt::Alignment dir = Qt::AlignRight | Qt::AlignVCenter;
        DBGrid2->setRowCount(int(itens.size()));
        for (int r = 0; r < int(itens.size()); ++r) {
            const TItemListaVenda &i = itens[r];
            celula(DBGrid2, r, 0, QString::number(i.Item), Qt::AlignCenter);
            celula(DBGrid2, r, 1, QString::number(i.Produto), Qt::AlignCenter);
            celula(DBGrid2, r, 2, i.Descricao);
            celula(DBGrid2, r, 3, QtdTexto(i.Qtd), dir);
            celula(DBGrid2, r, 4, Moeda(i.Preco), dir);
            celula(DBGrid2, r, 5, Moeda(i.ValorItem), dir);
            celula(DBGrid2, r, 6, Moeda(i.Desconto), dir);
            celula(DBGrid2, r, 7, Moeda(i.Total), dir);
        }
        DBGrid3->setRowCount(int(pagamentos.size()));
        for (int r = 0; r < int(pagamentos.size()); ++r) {
            celula(DBGrid3, r, 0, Moeda(pagamentos[r].Valor), dir);
            celula(DBGrid3, r, 1, pagamentos[r].Forma);
        }
    } catch (const std::exception &e) {
        FDados.Conexao.rollback();
        TGanchoErro::AoFalhar(this, e);
    }
}

void TfrmPedidoVenda::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_Escape: close(); return;
    case Qt::Key_F2: NovaVenda(); return;
    case Qt::Key_F3: AlterarVenda(); return;
    case Qt::Key_F4: CancelarVenda(); return;
    case Qt::Key_F5: Atualizar(); return;
    case Qt::Key_F6: FAcoes.Imprimir(CodigoAtual()); return;
    case Qt::Key_F7: FAcoes.WhatsApp(CodigoAtual()); return;
    case Qt::Key_F9: FAcoes.Email(CodigoAtual()); return;
    case Qt::Key_F12: FDe->setFocus(); return;
    default: QWidget::keyPressEvent(e);
    }
}

bool TfrmPedidoVenda::eventFilter(QObject *o, QEvent *e)
{
    if (e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        const int tecla = k->key();
        if ((tecla >= Qt::Key_F1 && tecla <= Qt::Key_F12) || tecla == Qt::Key_Escape) {
            keyPressEvent(k);
            return true;
        }
        if (o == edtLoc && (tecla == Qt::Key_Up || tecla == Qt::Key_Down)) {
            if (FModelo->rowCount() > 0)
                DBGrid1->selectRow(std::clamp(DBGrid1->currentIndex().row() + (tecla == Qt::Key_Down ? 1 : -1), 0, FModelo->rowCount() - 1));
            return true;
        }
        if (o == edtLoc && (vCampo == u"CODIGO" || vCampo == u"TOTAL")) {
            const QString t = k->text();
            if (!t.isEmpty() && t.at(0).isPrint() && !(t.at(0).isDigit() || (vCampo == u"TOTAL" && t.at(0) == QLatin1Char(','))))
                return true;
        }
    }
    return QWidget::eventFilter(o, e);
}
