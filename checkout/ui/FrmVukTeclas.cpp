// The sale screen's keyboard: the key handler that sees every key before the focused control,
// the action list of the Ctrl shortcuts, the bottom bar's key captions and the options menu
// (F1). All of them read the one key map of MapaTeclasVuk.h.
#include "checkout/ui/FrmVuk.h"
#include "checkout/ui/LayoutFluxo.h"

#include "checkout/EmpresaVuk.h"
#include "checkout/ui/FrmPesquisaVuk.h"
#include "checkout/ui/FrmReimpressao.h"
#include "core/cash/ImpressoraTerminal.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "ui/Dialogo.h"
#include "ui/MenuBS.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <chrono>

namespace vuk {

std::function<void(TDados &, QWidget *)> TFrmVuk::OnDevolucaoRapida;
std::function<void(TDados &, QWidget *)> TFrmVuk::OnReceber;

namespace {

const QString VUK = QStringLiteral("VUK");

QString SFrmVukTeclas(const char *t)
{
    return QString::fromUtf8(t);
}

// Pause after the options menu closed during which F1 or its button do not open it again (the
// click that closed it would).
constexpr qint64 PausaReaberturaMenuMs = 300;

// Hands the application's events to the screen's key preview.
class TPreviaTeclasVuk : public QObject {
public:
    explicit TPreviaTeclasVuk(TFrmVuk *tela) : QObject(tela), tela_(tela) {}
    bool eventFilter(QObject *o, QEvent *e) override { return tela_->PreviaDeTecla(o, e); }

private:
    TFrmVuk *tela_;
};

} // namespace

void TFrmVuk::montarTeclas(QBoxLayout *raiz)
{
    // The bottom bar's key captions.
    auto *barra = new QWidget(this);
    barra->setObjectName(QStringLiteral("pnlTeclas"));
    auto *l = new TLayoutFluxo(barra, 18); // wraps rather than widening the screen
    l->setContentsMargins(12, 0, 12, 4);
    for (const TDefRotuloTeclaVuk &d : RotulosDaBarraVuk()) {
        auto *r = new QLabel(d.Texto, barra);
        r->setObjectName(d.Nome);
        r->setStyleSheet(QStringLiteral("color:#6C757D;font-size:11px;"));
        l->addWidget(r);
        RotulosTeclas.insert(int(d.Rotulo), r);
    }
    raiz->addWidget(barra);

    // The action list: the Ctrl shortcuts with their captions. The key handler triggers them;
    // they are not bound to the window, so no other control takes their keys first.
    for (const TTeclaVuk &t : MapaTeclasVuk()) {
        if (t.Via != TViaTeclaVuk::Acao)
            continue;
        auto *a = new QAction(t.Legenda, this);
        a->setShortcut(QKeySequence(t.Tecla));
        a->setShortcutContext(Qt::WidgetShortcut);
        a->setData(t.Tecla);
        const TComandoVuk cmd = t.Comando;
        connect(a, &QAction::triggered, this, [this, cmd] { ExecutarComando(cmd); });
        ActionList1 << a;
    }

    // The companion windows, as the program has them; tests give their own.
    AbrirGaveta = [this] {
        // The NFC-e's roll printer; the drawer opens only when the printer is on.
        impressao::TDMImpressao &m = DMImpressao();
        try {
            m.ConfiguraImpressora();
        } catch (const std::exception &e) {
            TLog::Aviso(VUK, QStringLiteral("gaveta: impressora nao ativa"), QString::fromUtf8(e.what()));
            return;
        }
        if (m.Ativo())
            m.PosPrinter().AbrirGaveta(1);
    };
    ReimprimirPedido = [this] { AbrirReimpressaoPedido(dados_, this); };
    ReimprimirNFCe = [this] { AbrirReimpressaoNFCe(dados_, this); };
    BuscaPreco = [this] { AbrirBuscaPreco(dados_, this); };

    // Key preview: the screen sees every key before the focused control.
    qApp->installEventFilter(new TPreviaTeclasVuk(this));
}

void TFrmVuk::ajustarRotulosTeclas(const TComandosVuk &c)
{
    const QString nome = dados_.nometerminal.isEmpty() ? TDados::Getcomputer() : dados_.nometerminal;
    const QVariant usaTef = dados_.Conexao.scalar(QStringLiteral("SELECT FIRST 1 USA_TEF FROM VENDAS_TERMINAIS WHERE UPPER(NOME) = :N"),
                                                  {{QStringLiteral("N"), nome.toUpper()}});
    dados_.Conexao.commit();
    const bool tef = usaTef.toString().trimmed() == QLatin1String("S") || ColunaEmpresa(dados_, QStringLiteral("SUPER_TEF_ATIVO")) == QLatin1String("1");
    const std::set<TRotuloTeclaVuk> visiveis = RotulosVisiveisVuk(c, tef);
    for (auto it = RotulosTeclas.cbegin(); it != RotulosTeclas.cend(); ++it)
        it.value()->setVisible(visiveis.count(TRotuloTeclaVuk(it.key())) > 0);
}

bool TFrmVuk::botaoAtivo(int comando) const
{
    const QWidget *b = Rodape.value(comando);
    return b && !b->isHidden() && b->isEnabled();
}

bool TFrmVuk::rotuloVisivel(TRotuloTeclaVuk r) const
{
    const QLabel *l = RotulosTeclas.value(int(r));
    return l && !l->isHidden();
}

TEstadoTeclasVuk TFrmVuk::EstadoDasTeclas() const
{
    TEstadoTeclasVuk e;
    switch (venda_->Modo) {
    case TModoVuk::Restaurante: e.Pagina = TPaginaVuk::Mesas; break;
    case TModoVuk::Delivery: e.Pagina = TPaginaVuk::Delivery; break;
    default: e.Pagina = TPaginaVuk::Balcao; break;
    }
    e.AcoesDoCaixaLiberadas = FAcoesDoCaixaLiberadas;
    e.ListaProdutosVisivel = !LinhaAtiva().Busca->isHidden();
    if (const QWidget *f = QApplication::focusWidget(); f && (f == this || isAncestorOf(f))) {
        const QString n = f->objectName();
        if (n == QLatin1String("DBGridP") || n == QLatin1String("DBGridR") || n == QLatin1String("DBGridD")) {
            e.Foco = TFocoTeclaVuk::GradeItens;
        } else if (n == QLatin1String("EdtProdutoP") || n == QLatin1String("edtProdutoR") || n == QLatin1String("edtProdutoD")) {
            const auto *c = qobject_cast<const QLineEdit *>(f);
            e.Foco = c && !c->text().isEmpty() ? TFocoTeclaVuk::EntradaComTexto : TFocoTeclaVuk::EntradaVazia;
        }
    }
    using B = TBotaoTeclaVuk;
    using C = TComandoVuk;
    if (btnCaixa && !btnCaixa->isHidden() && btnCaixa->isEnabled())
        e.BotoesAtivos.insert(B::Caixa);
    const std::pair<B, C> botoes[] = {{B::Avancada, C::BuscaAvancada}, {B::Importar, C::Importar}, {B::CancVenda, C::CancelarVenda},
                                      {B::Finaliza, C::Finalizar},     {B::Resumo, C::Resumo},     {B::Sangria, C::Sangria},
                                      {B::Suprimento, C::Suprimento}};
    for (const auto &[b, c] : botoes)
        if (botaoAtivo(int(c)))
            e.BotoesAtivos.insert(b);
    for (auto it = RotulosTeclas.cbegin(); it != RotulosTeclas.cend(); ++it)
        if (!it.value()->isHidden())
            e.RotulosVisiveis.insert(TRotuloTeclaVuk(it.key()));
    return e;
}

bool TFrmVuk::PreviaDeTecla(QObject *o, QEvent *e)
{
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::ShortcutOverride)
        return false;
    // Only the key going to this screen's focused control (or to the screen itself when
    // nothing has the focus): a modal window opened by a key keeps the keyboard.
    QWidget *alvo = QApplication::focusWidget();
    if (!alvo)
        alvo = QApplication::activeWindow();
    // With no window manager a closed dialog may leave no focused or active window: the key
    // then goes straight to the window under the pointer, which is this screen or one of its
    // controls.
    if (!alvo)
        alvo = qobject_cast<QWidget *>(o);
    if (!alvo || o != alvo || !(alvo == this || isAncestorOf(alvo)))
        return false;
    if (QWidget *modal = QApplication::activeModalWidget(); modal && modal != window())
        return false;
    auto *k = static_cast<QKeyEvent *>(e);
    if (e->type() == QEvent::ShortcutOverride) {
        // The map's keys come to the key handler, not to a control's own shortcut.
        if (!TeclaDoMapa(SequenciaDaTecla(k->key(), k->modifiers())))
            return false;
        e->accept();
        return true;
    }
    return FormKeyDown(k);
}

bool TFrmVuk::FormKeyDown(QKeyEvent *k)
{
    const TResultadoTeclaVuk r = ResolverTeclaVuk(SequenciaDaTecla(k->key(), k->modifiers()), EstadoDasTeclas());
    if (!r.Linha)
        return false;
    if (r.Linha->Via == TViaTeclaVuk::Acao) {
        for (QAction *a : std::as_const(ActionList1))
            if (a->data().toString() == r.Linha->Tecla) {
                a->trigger();
                return true;
            }
    }
    ExecutarComando(r.Linha->Comando);
    return r.Consumida();
}

void TFrmVuk::MontarMenuOpcoes()
{
    if (!MenuOpcoes) {
        MenuOpcoes = new TMenuBS(this);
        MenuOpcoes->OnFechado = [this](TMenuBS *) {
            FMenuFechadoEm = RelogioMs ? RelogioMs()
                                       : std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
        };
    }
    MenuOpcoes->Limpar();
    TSessaoCaixa sessao;
    FAcoesDoCaixaLiberadas = ConsultarCaixaAberto(dados_, sessao);
    const bool mesas = venda_->Modo == TModoVuk::Restaurante;
    for (const TTeclaVuk *t : MenuOpcoesVuk()) {
        if (t->SeparadorAntes)
            MenuOpcoes->Separar();
        const TComandoVuk cmd = t->Comando;
        MenuOpcoes->Adicionar(t->Menu, ItemMenuLigado(*t, FAcoesDoCaixaLiberadas, mesas), nullptr, QString(),
                              [this, cmd](QObject *) { ExecutarComando(cmd); });
    }
}

void TFrmVuk::OpcoesClick()
{
    if (MenuOpcoes && MenuOpcoes->Aberto())
        return;
    const qint64 agora = RelogioMs ? RelogioMs()
                                   : std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    if (MenuOpcoes && FMenuFechadoEm >= 0 && agora - FMenuFechadoEm < PausaReaberturaMenuMs)
        return;
    MontarMenuOpcoes();
    QWidget *f1 = Rodape.value(int(TComandoVuk::Opcoes));
    if (f1 && f1->isVisible())
        MenuOpcoes->AbrirSobre(f1);
    else
        MenuOpcoes->AbrirEm(mapToGlobal(rect().center()).x(), mapToGlobal(rect().center()).y());
}

void TFrmVuk::btnReimprimirClick()
{
    if (rotuloVisivel(TRotuloTeclaVuk::Reimprimir) && ReimprimirNFCe)
        ReimprimirNFCe();
}

void TFrmVuk::actAbrirExecute()
{
    if (rotuloVisivel(TRotuloTeclaVuk::Gaveta) && AbrirGaveta)
        AbrirGaveta();
}

void TFrmVuk::actReceberExecute()
{
    if (!rotuloVisivel(TRotuloTeclaVuk::Receber))
        return;
    // Payments taken there go to this cash session; the mark is taken off also on a failure.
    struct Marca {
        TDados &d;
        ~Marca() { d.vLancamentoCaixa = false; }
    } marca{dados_};
    dados_.vLancamentoCaixa = true;
    dados_.vidLote = dados_.Lote;
    if (OnReceber)
        OnReceber(dados_, this);
    else
        TDialogo::Informar(QStringLiteral("Receber"), SFrmVukTeclas("A tela de contas a receber não está instalada neste sistema."));
}

void TFrmVuk::actBuscaExecute()
{
    if (rotuloVisivel(TRotuloTeclaVuk::BuscaPreco) && BuscaPreco)
        BuscaPreco();
}

void TFrmVuk::actClienteExecute()
{
    CtrlCClienteClick();
}

void TFrmVuk::CtrlCSelecionarCliente1Click()
{
    btnConsCliForClick();
}

void TFrmVuk::CtrlPReimprimirPedido1Click()
{
    if (ReimprimirPedido)
        ReimprimirPedido();
}

void TFrmVuk::CtrlShiftDDevolucao1Click()
{
    AbrirDevolucaoRapida();
}

void TFrmVuk::AbrirDevolucaoRapida()
{
    if (OnDevolucaoRapida)
        OnDevolucaoRapida(dados_, this);
    else
        TDialogo::Informar(SFrmVukTeclas("Devolução rápida"), SFrmVukTeclas("A tela de devolução rápida não está instalada neste sistema."));
}

} // namespace vuk
