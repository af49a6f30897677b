#include "checkout/ui/PaineisModoVuk.h"

#include "checkout/Ocioso.h"
#include "core/data/Dados.h"
#include "core/log/Log.h"
#include "ui/Dialogo.h"

#include <QApplication>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace vuk {

namespace {

// A table tile: a click takes the table up; a double click on a free one opens it.
class TTileMesa : public QPushButton {
public:
    using QPushButton::QPushButton;
    std::function<void()> AoDuploClique;

protected:
    void mouseDoubleClickEvent(QMouseEvent *e) override
    {
        if (AoDuploClique)
            AoDuploClique();
        QPushButton::mouseDoubleClickEvent(e);
    }
};

QString corHex(quint32 c)
{
    return QStringLiteral("#%1").arg(c, 6, 16, QLatin1Char('0'));
}

} // namespace

TPainelMesas::TPainelMesas(TMesasVuk &mesas, QWidget *parent) : QWidget(parent), mesas_(mesas)
{
    auto *raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    lblResumo = new QLabel(this);
    raiz->addWidget(lblResumo);
    auto *rolagem = new QScrollArea(this);
    rolagem->setWidgetResizable(true);
    rolagem->setFixedHeight(190);
    grade_ = new QWidget(rolagem);
    layout_ = new QGridLayout(grade_);
    rolagem->setWidget(grade_);
    raiz->addWidget(rolagem);
    Timer_Mesas = new QTimer(this);
    connect(Timer_Mesas, &QTimer::timeout, this, [this] { Timer_MesasTimer(); });
}

void TPainelMesas::ConfigurarTimerMesas()
{
    Timer_Mesas->stop();
    const int s = TMesasVuk::IntervaloDoTerminal(mesas_.dados_);
    if (s > 0) {
        Timer_Mesas->setInterval(s * 1000);
        Timer_Mesas->start();
    }
}

void TPainelMesas::Timer_MesasTimer()
{
    if (!TMesasVuk::DeveAtualizar(FAtualizandoMesas, isVisible(), QApplication::activeModalWidget() != nullptr, SegundosOcioso()))
        return;
    FAtualizandoMesas = true;
    try {
        AtualizarMesas();
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("VUK"), QStringLiteral("atualizacao automatica das mesas"), QString::fromUtf8(e.what()));
    }
    FAtualizandoMesas = false;
}

void TPainelMesas::AtualizarMesas()
{
    mesas_.AtualizarMesas();
    montarTiles();
}

void TPainelMesas::montarTiles()
{
    while (QLayoutItem *it = layout_->takeAt(0)) {
        delete it->widget();
        delete it;
    }
    for (int i = 0; i < mesas_.Mesas.size(); ++i) {
        const TMesaVuk &m = mesas_.Mesas[i];
        auto *t = new TTileMesa(QStringLiteral("%1\n%2").arg(m.Codigo, 3, 10, QLatin1Char('0')).arg(m.Descricao), grade_);
        t->setFixedSize(96, 72);
        t->setFocusPolicy(Qt::NoFocus);
        const bool atual = i == mesas_.Cursor;
        t->setStyleSheet(QStringLiteral("QPushButton{background:%1;border:%2;border-radius:6px;font-weight:bold;}")
                             .arg(corHex(m.Cor()), atual ? QStringLiteral("2px solid #0D6EFD") : QStringLiteral("1px solid #DEE5E6")));
        const int codigo = m.Codigo;
        connect(t, &QPushButton::clicked, this, [this, codigo] {
            mesas_.Posicionar(codigo);
            mesas_.ImgOcupadoClick();
            montarTiles();
            if (AoMudarVenda)
                AoMudarVenda();
        });
        t->AoDuploClique = [this, codigo] {
            if (!mesas_.Posicionar(codigo) || mesas_.Atual()->Ocupada())
                return;
            // the tile goes away with the refresh: run after the event
            QTimer::singleShot(0, this, [this] {
                mesas_.imgLivreDblClick();
                montarTiles();
                if (AoMudarVenda)
                    AoMudarVenda();
            });
        };
        layout_->addWidget(t, i / 8, i % 8);
    }
    lblResumo->setText(mesas_.Resumo());
}

TPainelDelivery::TPainelDelivery(TDeliveryVuk &delivery, QWidget *parent) : QWidget(parent), delivery_(delivery)
{
    auto *raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    auto *linha = new QHBoxLayout;
    linha->addWidget(new QLabel(QStringLiteral("Celular sem DDD"), this));
    edtFone = new QLineEdit(this);
    edtFone->setObjectName(QStringLiteral("edtFone"));
    edtFone->setMaxLength(11);
    edtFone->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,11}")), edtFone));
    linha->addWidget(edtFone);
    auto *cartao = new QVBoxLayout;
    edtCliente = new QLabel(this);
    edtCliente->setStyleSheet(QStringLiteral("font-weight:bold;"));
    pnEndereco = new QLabel(this);
    cartao->addWidget(edtCliente);
    cartao->addWidget(pnEndereco);
    linha->addLayout(cartao, 1);
    raiz->addLayout(linha);
    DBGridClie = new QTableWidget(0, 5, this);
    DBGridClie->setHorizontalHeaderLabels({QStringLiteral("Código"), QStringLiteral("Nome"), QStringLiteral("Endereço"), QStringLiteral("Numero"),
                                           QStringLiteral("Celular")});
    DBGridClie->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGridClie->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGridClie->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    DBGridClie->setFixedHeight(160);
    DBGridClie->hide();
    raiz->addWidget(DBGridClie);
    FTimerFone = new QTimer(this);
    FTimerFone->setSingleShot(true);
    FTimerFone->setInterval(300);
    connect(FTimerFone, &QTimer::timeout, this, [this] {
        FTimerFone->stop();
        const bool mostrar = delivery_.BuscarFoneAposPausa(edtFone->text());
        if (mostrar)
            listar();
        MostrarListaClientes(mostrar);
    });
    connect(edtFone, &QLineEdit::textChanged, this, [this] {
        if (!escrevendo_)
            FTimerFone->start();
    });
    connect(DBGridClie, &QTableWidget::cellDoubleClicked, this, [this](int r, int) { EscolherClienteDaLista(r); });
    edtFone->installEventFilter(this);
    LimparClienteDelivery();
}

void TPainelDelivery::listar()
{
    DBGridClie->setRowCount(0);
    for (const TClienteFone &c : delivery_.Clientes) {
        const int r = DBGridClie->rowCount();
        DBGridClie->insertRow(r);
        DBGridClie->setItem(r, 0, new QTableWidgetItem(QString::number(c.Codigo)));
        DBGridClie->setItem(r, 1, new QTableWidgetItem(c.Fantasia));
        DBGridClie->setItem(r, 2, new QTableWidgetItem(c.Endereco));
        DBGridClie->setItem(r, 3, new QTableWidgetItem(c.Numero));
        DBGridClie->setItem(r, 4, new QTableWidgetItem(c.Celular1));
    }
}

void TPainelDelivery::MostrarListaClientes(bool visivel)
{
    DBGridClie->setVisible(visivel);
}

void TPainelDelivery::mostrarCartao()
{
    edtCliente->setText(delivery_.Cartao1);
    pnEndereco->setText(delivery_.Cartao2);
}

void TPainelDelivery::edtFoneExit()
{
    FTimerFone->stop();
    MostrarListaClientes(false);
    try {
        const auto acao = delivery_.edtFoneExit(edtFone->text());
        switch (acao) {
        case TDeliveryVuk::TAcao::Lista:
            listar();
            MostrarListaClientes(true);
            break;
        case TDeliveryVuk::TAcao::Cadastro:
            delivery_.CadastrarCliente(0, edtFone->text());
            break;
        case TDeliveryVuk::TAcao::Pedido:
            if (AoMudarVenda)
                AoMudarVenda();
            break;
        default:
            break;
        }
        if (acao != TDeliveryVuk::TAcao::Nada)
            mostrarCartao();
    } catch (const TErroVuk &e) {
        TDialogo::Avisar(QStringLiteral("Atenção"), e.Texto);
    }
}

void TPainelDelivery::EscolherClienteDaLista(int linha)
{
    if (linha < 0 || linha >= delivery_.Clientes.size())
        return;
    delivery_.Cursor = linha;
    const QString cel = TDeliveryVuk::SomenteDigitos(delivery_.Clientes.at(linha).Celular1).right(11);
    delivery_.EscolherClienteDaLista();
    escrevendo_ = true;
    edtFone->setText(cel);
    escrevendo_ = false;
    MostrarListaClientes(false);
    const TClienteFone &c = delivery_.Clientes.front();
    edtCliente->setText(c.Fantasia);
    pnEndereco->setText(QStringLiteral("%1, %2 - %3").arg(c.Endereco, c.Numero, c.Bairro));
    if (AoMudarVenda)
        AoMudarVenda();
    if (FocarEntrada)
        FocarEntrada();
}

void TPainelDelivery::LimparClienteDelivery()
{
    delivery_.LimparClienteDelivery();
    escrevendo_ = true;
    edtFone->clear();
    escrevendo_ = false;
    MostrarListaClientes(false);
    mostrarCartao();
}

bool TPainelDelivery::eventFilter(QObject *o, QEvent *e)
{
    if (o == edtFone && e->type() == QEvent::FocusOut) {
        const auto r = static_cast<QFocusEvent *>(e)->reason();
        if (r != Qt::ActiveWindowFocusReason && r != Qt::PopupFocusReason)
            edtFoneExit();
    }
    if (o == edtFone && e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            if (FocarEntrada)
                FocarEntrada();
            else
                edtFoneExit();
            return true;
        }
    }
    return QWidget::eventFilter(o, e);
}

} // namespace vuk
