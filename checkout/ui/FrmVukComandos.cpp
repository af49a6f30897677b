// The sale screen's commands beside item entry: the keys, footer buttons and options menu of
// the table in ComandosVuk.h and what each handler checks before it opens its form.
#include "checkout/ui/FrmVuk.h"
#include "checkout/ui/LayoutFluxo.h"

#include "checkout/ComandosVuk.h"
#include "checkout/DeliveryVuk.h"
#include "checkout/EmpresaVuk.h"
#include "checkout/PrecoItemVuk.h"
#include "checkout/ui/ComandosCaixa.h"
#include "checkout/ui/DialogosCaixa.h"
#include "checkout/ui/DialogosVendaVuk.h"
#include "checkout/ui/PaineisModoVuk.h"
#include "checkout/ui/TemaVuk.h"
#include "core/access/ui/Supervisor.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "ui/Dialogo.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QMenu>
#include <QShortcut>
#include <QTableWidget>

namespace vuk {

namespace {

// Builds the sale screen's button row, decides which buttons each page shows, and carries out the
// checkout's commands. The buttons built from the command table go through ExecutarComando, which
// offers the command to OnComando, runs its handler and turns exceptions into dialogs. The
// handlers share venda_, dados_ and Situacao: they first check the page's mode, the open sale or
// the cash state and leave silently when the command does not apply. Those that change the sale
// hand the rule to a class such as TPrecoItemVuk and then call AtualizarTela, so that the grid and
// totals show what was stored.
const QString VUK = QStringLiteral("VUK");

QString SFrmVukComandos(const char *t)
{
    return QString::fromUtf8(t);
}

// Buttons without a key of their own: the table transfer, the seller and the courier.
enum { BotaoTransferir = 1000, BotaoVendedor, BotaoEntregador, BotaoCliente };

} // namespace

// Fills the row from the command table, adds the buttons outside it, then builds the key captions.
// The buttons are created once; later changes of mode or cash state only go through ajustarRodape.
void TFrmVuk::montarComandos(QBoxLayout *raiz)
{
    // An authorisation already installed is kept; the supervisor dialog is only the default.
    if (!Autorizar)
        Autorizar = [](const QString &m) { return TFrmSupervisor::Autorizar(m); };
    auto *rodape = new QWidget(this);
    rodape->setObjectName(QStringLiteral("pnlRodape"));
    // The buttons wrap to a second row when the page shows more than the screen's width holds.
    // Each button keeps a clear edge of its own around what it paints, which is the gap between
    // two: the counter page's buttons stand on one row of a 1280-pixel screen.
    auto *l = new TLayoutFluxo(rodape, 0);
    l->setContentsMargins(6, 4, 6, 4);
    // Creates one button and files it in Rodape under its id, which is how ajustarRodape and the
    // item bar find it later. An id used twice would leave only the last button within their
    // reach.
    auto botao = [&](int id, const QString &tecla, const QString &texto, const QString &dica, std::function<void()> f) {
        auto *b = new TBotaoVuk(rodape);
        b->setText(texto);
        // Without a key the button shows its text alone.
        if (!tecla.isEmpty())
            b->PorTecla(tecla);
        b->setToolTip(dica);
        // A click must not take the keyboard focus from the entry field, or the next digits typed
        // would miss it.
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &TBotaoBS::clicked, this, std::move(f));
        l->addWidget(b);
        Rodape.insert(id, b);
    };
    // The keys themselves are the key map's (FrmVukTeclas.cpp); the buttons show their key.
    for (const TDefComandoVuk &c : ComandosDaTela()) {
        // Copied by value because the click handler outlives the loop variable.
        const TComandoVuk cmd = c.Comando;
        botao(int(c.Comando), c.Tecla, c.Botao, c.Dica, [this, cmd] { ExecutarComando(cmd); });
    }
    // These ids start at 1000 and share the Rodape hash with the command numbers, so a command
    // must never be given one of them.
    botao(BotaoTransferir, QString(), QStringLiteral("Transferir mesa"), QStringLiteral("Transfere o pedido para outra mesa"),
          [this] { btnTransfMesaClick(); });
    botao(BotaoCliente, QString(), QStringLiteral("Identificar o cliente"), QStringLiteral("Identifica o cliente da venda"),
          [this] { ExecutarComando(TComandoVuk::IdentificarCliente); });
    botao(BotaoVendedor, QString(), QStringLiteral("Vendedor"), QStringLiteral("Escolhe o vendedor da venda"), [this] { btnVendedorClick(); });
    botao(BotaoEntregador, QString(), QStringLiteral("Entregador"), QStringLiteral("Escolhe o entregador do pedido"), [this] { btnEntregadorClick(); });
    raiz->addWidget(rodape);
    montarTeclas(raiz);
    // Comes last: it returns at once while Rodape is empty, and it ends by adjusting the key
    // captions too.
    ajustarRodape();
}

// Sets visibility and enabling separately: a button hidden here does not belong to the page or
// terminal, a disabled one belongs but cannot be used in the present cash state.
void TFrmVuk::ajustarRodape()
{
    if (Rodape.isEmpty())
        return;
    // The vuk:: prefix is needed: inside the class the plain name finds the member
    // habilitacampos(bool), which hides the free function that answers what the page shows.
    const TComandosVuk c = vuk::habilitacampos(Situacao.CamposVenda, TelaDoModo(venda_->Modo));
    auto mostrar = [&](int id, bool v) {
        if (auto *b = Rodape.value(id))
            b->setVisible(v);
    };
    using C = TComandoVuk;
    mostrar(int(C::Caixa), dados_.TerminalCaixa);
    // The F2 button follows the cash state as the header's does.
    if (auto *b = static_cast<TBotaoVuk *>(Rodape.value(int(C::Caixa)))) {
        // An empty caption in Situacao keeps the text the button already has.
        if (!Situacao.BotaoCaixa.isEmpty())
            b->setText(Situacao.BotaoCaixa);
        b->setEnabled(Situacao.BotaoCaixaAtivo);
    }
    // Resumo, Sangria and Suprimento are shown here and enabled further down; both steps are
    // needed for them.
    for (C cmd : {C::CancelarVenda, C::Finalizar, C::Resumo, C::Sangria, C::Suprimento})
        mostrar(int(cmd), c.Comandos);
    // Pre-sale orders take no money: import, summary, withdrawal and supply are off.
    const bool preVenda = Situacao.Estado == TEstadoCaixaVuk::PreVenda;
    // With Estado at PreVenda and c.Comandos true, Sangria therefore stays on the row but greyed,
    // while Finalizar is not touched and can still be used.
    for (C cmd : {C::Importar, C::Resumo, C::Sangria, C::Suprimento})
        if (QWidget *b = Rodape.value(int(cmd)))
            b->setEnabled(!preVenda);
    btnRemoveProduto->setVisible(c.Comandos && c.RemoverProduto);
    mostrar(int(C::Importar), c.Comandos && c.Importar);
    mostrar(int(C::BuscaAvancada), c.Comandos && c.BuscaAvancada);
    // Holding a sale exists on the counter page of a cash terminal only; on the other pages the
    // same command moves to the product field, as ExecutarComando shows.
    mostrar(int(C::Espera), c.Comandos && venda_->Modo == TModoVuk::Balcao && dados_.TerminalCaixa);
    mostrar(BotaoTransferir, c.TransferirMesa);
    mostrar(BotaoVendedor, c.Comandos);
    mostrar(BotaoCliente, c.Comandos);
    mostrar(BotaoEntregador, c.Comandos && venda_->Modo == TModoVuk::Delivery);
    ajustarRotulosTeclas(c);
}

// The handlers may throw freely: what they raise ends here as a dialog and does not escape into
// Qt's event loop, which does not support exceptions passing through it.
void TFrmVuk::ExecutarComando(TComandoVuk c)
{
    if (OnComando && OnComando(c))
        return;
    try {
        switch (c) {
        case TComandoVuk::Caixa: btnCaixaClick(); break;
        case TComandoVuk::BuscaAvancada: btnAvancadaClick(); break;
        case TComandoVuk::Importar: btnImportarClick(); break;
        case TComandoVuk::CancelarVenda: btnCancVendaClick(); break;
        case TComandoVuk::Finalizar: btnFinalizaClick(); break;
        case TComandoVuk::Resumo: btnResumoClick(); break;
        case TComandoVuk::Sangria: btnSangriaClick(); break;
        case TComandoVuk::Espera:
            // One command with two meanings: hold on the counter page, go to the product field on
            // tables and delivery.
            if (venda_->Modo == TModoVuk::Balcao)
                btnEsperaClick();
            else
                F12_InserirItemClick();
            break;
        case TComandoVuk::InserirItem: F12_InserirItemClick(); break;
        case TComandoVuk::DeletarItem: btnDelItemClick(); break;
        case TComandoVuk::Desconto: btnDescontoClick(); break;
        case TComandoVuk::Tef: btnTefClick(); break;
        case TComandoVuk::ImprimirPedido: btnImprimirPedidosClick(); break;
        case TComandoVuk::ImprimirItem: btnImprimeItemClick(); break;
        case TComandoVuk::AbrirMesa: btnAbrirMesaClick(); break;
        case TComandoVuk::AtualizarMesas: btnAtualizaMesaClick(); break;
        case TComandoVuk::IdentificarCliente: btnConsCliForClick(); break;
        case TComandoVuk::CadastrarProduto: CadProdutoClick(); break;
        case TComandoVuk::AlterarPreco: AlterarPrecoItem(); break;
        case TComandoVuk::TransferirMesa: btnTransfMesaClick(); break;
        case TComandoVuk::Nenhum: break;
        case TComandoVuk::Opcoes: OpcoesClick(); break;
        // close() sends a close event, so closeEvent still has its say.
        case TComandoVuk::Fechar: close(); break;
        case TComandoVuk::DevolucaoRapida: CtrlShiftDDevolucao1Click(); break;
        case TComandoVuk::Vendedor: btnVendedorClick(); break;
        case TComandoVuk::Suprimento: BtnSuprimentoClick(); break;
        case TComandoVuk::RemoverItens: btnRemoveProdutoClick(); break;
        case TComandoVuk::ReimprimirPedido: CtrlPReimprimirPedido1Click(); break;
        case TComandoVuk::AbrirGaveta: actAbrirExecute(); break;
        case TComandoVuk::Receber: actReceberExecute(); break;
        case TComandoVuk::BuscaPreco: actBuscaExecute(); break;
        case TComandoVuk::Cliente: actClienteExecute(); break;
        case TComandoVuk::ReimprimirNFCe: btnReimprimirClick(); break;
        }
    } catch (const TErroVuk &e) {
        // A refusal by a checkout rule is shown as a warning, a database or other failure as an
        // error. The general std::exception handler must stay last, or it would take the
        // exceptions derived from it before their own handlers.
        TDialogo::Avisar(SFrmVukComandos("Atenção"), e.Texto);
    } catch (const db::Error &e) {
        TDialogo::Erro(QStringLiteral("Falha"), e.message());
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Falha"), QString::fromUtf8(e.what()));
    }
}

void TFrmVuk::btnCaixaClick()
{
    // The command can also arrive by key, so the button's enabled state is tested here as well.
    if (!btnCaixa->isEnabled() || !dados_.TerminalCaixa)
        return;
    if (!Situacao.CamposVenda) {
        TLog::Passo(VUK, QStringLiteral("abrindo o caixa"));
        dados_.tela = VUK;
        TfrmAbreCaixa abertura(dados_, this);
        abertura.Preparar();
        abertura.exec();
        // Runs whatever the opening form answered, so the screen takes the cash state as it is
        // now.
        Iniciar();
        return;
    }
    // With the till open the button closes it through the cash summary; the screen closes.
    if (FecharCaixaDaTela(dados_, *venda_, this)) {
        Iniciar();
        // Set before close(), because the close event is delivered during that call and closeEvent
        // must already find the flag.
        caixaFechado_ = true;
        close();
    }
}

void TFrmVuk::btnAvancadaClick()
{
    if (!Situacao.CamposVenda || venda_->Modo != TModoVuk::Balcao || !BuscaAvancada)
        return;
    // A blank answer leaves the typed text as it was; the focus returns to the field either way.
    // On the counter field setText also emits textChanged, so the product preview follows the
    // chosen description.
    const QString d = BuscaAvancada();
    QLineEdit *const produto = LinhaAtiva().Produto;
    if (!d.trimmed().isEmpty())
        produto->setText(d);
    produto->setFocus();
}

void TFrmVuk::btnImportarClick()
{
    if (venda_->Modo != TModoVuk::Balcao)
        return;
    if (ImportarNaTela(dados_, *venda_, this))
        AtualizarTela();
    // Checked even when nothing was imported: if dados_ holds a cash session while the sale fields
    // are still off, Iniciar reads the state again.
    if (!Situacao.CamposVenda && dados_.idCaixa > 0)
        Iniciar();
}

void TFrmVuk::btnResumoClick()
{
    if (Situacao.CamposVenda)
        MostrarResumoDaTela(dados_, this);
}

void TFrmVuk::btnSangriaClick()
{
    if (!Situacao.CamposVenda)
        return;
    // Work pending on the connection is committed first, so it does not depend on how the dialogs
    // below end.
    dados_.Conexao.commit();
    // Cleared so that an earlier authorisation is not logged for this withdrawal; when none is
    // asked for, the log line shows supervisor 0.
    dados_.idSupervisorAutorizou = 0;
    if (ColunaEmpresa(dados_, QStringLiteral("EXCLUI_VUK")) == QLatin1String("S")) {
        // The answer is kept in dados_, shared with other commands, so it starts at true here and
        // an earlier refusal does not decide this one. A supervisor at the till is not asked.
        dados_.vAutorizar = true;
        if (!dados_.eSupervisor)
            dados_.vAutorizar = Autorizar(QStringLiteral("Retirar dinheiro do caixa (sangria)."));
        if (!dados_.vAutorizar)
            return;
    }
    TLog::Passo(VUK, QStringLiteral("abrindo a sangria (retirada de dinheiro)"), QStringLiteral("supervisor %1").arg(dados_.idSupervisorAutorizou));
    TFrmSuprimento_Sangria f(dados_, TTipoMovCaixa::Sangria, this);
    f.exec();
}

void TFrmVuk::btnEsperaClick()
{
    if (!Situacao.CamposVenda)
        return;
    // The default question is chosen at each call and not stored, so PedirEspera can be set or
    // replaced at any time.
    auto pedir = PedirEspera ? PedirEspera : [](QString &id) {
        return TDialogo::PedirTexto(QStringLiteral("ESPERA"), SFrmVukComandos("Informe uma identificação para localizar no F5 Importar:"), QString(), id);
    };
    if (ColocarVendaEmEspera(dados_, *venda_, pedir))
        AtualizarTela();
}

void TFrmVuk::F12_InserirItemClick()
{
    // The page's own entry field when it has one.
    QLineEdit *campo = EdtProdutoP;
    if (venda_->Modo == TModoVuk::Restaurante && edtProdutoR)
        campo = edtProdutoR;
    else if (venda_->Modo == TModoVuk::Delivery && edtProdutoD)
        campo = edtProdutoD;
    // On the tables page the panel that holds the chosen field must be enabled: PanelVuk for the
    // counter's field, pnRestaurante for the page's own.
    if (venda_->Modo == TModoVuk::Restaurante && !(campo == EdtProdutoP ? PanelVuk->isEnabled() : pnRestaurante->isEnabled()))
        return;
    campo->setFocus();
    // The old text is selected so that the next typing replaces it.
    campo->selectAll();
}

// Finds the item that the discount, price and print commands act on. Answers false when the grid
// is empty or the row carries no item code; the output values count only when it answers true.
bool TFrmVuk::linhaSelecionada(int &item, QString &descricao, db::Decimal &preco)
{
    QTableWidget *const DBGridP = LinhaAtiva().Itens; // the active page's items
    // Without a cursor the last row is taken: with 5 rows and currentRow() at -1, r is 4. With no
    // rows r is -1 and no cell is found.
    const int r = DBGridP->currentRow() >= 0 ? DBGridP->currentRow() : DBGridP->rowCount() - 1;
    const auto *it = r >= 0 ? DBGridP->item(r, 0) : nullptr;
    if (!it)
        return false;
    item = it->data(Qt::UserRole).toInt();
    descricao = DBGridP->item(r, 2) ? DBGridP->item(r, 2)->text() : QString();
    // The price is read from the stored item and not from the grid, whose cells hold formatted
    // text. A null price becomes zero.
    const QVariant p = dados_.Conexao.scalar(QStringLiteral("SELECT PRECO FROM VENDAS_DETALHE WHERE CODIGO = :C"), {{QStringLiteral("C"), item}});
    dados_.Conexao.commit();
    preco = p.isNull() ? db::Decimal() : p.value<db::Decimal>();
    return item > 0;
}

void TFrmVuk::btnDescontoClick()
{
    if (!Situacao.CamposVenda)
        return;
    int item = 0;
    QString descricao;
    db::Decimal preco;
    if (!linhaSelecionada(item, descricao, preco))
        return;
    // The supervisor is asked only when this parameter is "S"; otherwise the discount form opens
    // directly.
    if (ColunaEmpresa(dados_, QStringLiteral("DESCONTO_ITEM_VUK")) == QLatin1String("S")) {
        dados_.vAutorizar = true;
        if (!dados_.eSupervisor)
            dados_.vAutorizar = Autorizar(QStringLiteral("Dar desconto no item da venda."));
        if (!dados_.vAutorizar)
            return;
    }
    Tfrmdesconhecido f(this);
    f.lblProduto->setText(descricao);
    f.preco_atual = preco;
    f.limite_percentual = TDescontoItem::Ler(ColunaEmpresa(dados_, QStringLiteral("DESCONTO_MAXIMO")));
    f.exec();
    // The text left in the form's field decides, not the result of exec(): zero or less means no
    // discount.
    const db::Decimal v = TDescontoItem::Ler(f.edtPreco->text());
    if (!(v > db::Decimal()))
        return;
    // The discount is an amount taken off the price: 10,00 less 1,50 charges 8,50. A discount
    // equal to the price gives zero and passes the test below; 10,01 would give -0,01 and is
    // refused.
    const db::Decimal cobrado = preco - v;
    if (cobrado.isNegative()) {
        TDialogo::Avisar(SFrmVukComandos("Atenção"), QStringLiteral("Desconto não pode ser maior que o valor do produto."));
        return;
    }
    TPrecoItemVuk precos(dados_, *venda_);
    // Passed on so that the price rule can ask for a supervisor itself, through the same
    // replaceable function.
    precos.Autorizar = Autorizar;
    const auto r = precos.AplicarPrecoItem(item, cobrado);
    AtualizarTela();
    // Written after the refresh, so that the item's new total is what remains on the label.
    LinhaAtiva().Total->setText(r.Total.toBrazilian(2));
}

void TFrmVuk::AlterarPrecoItem()
{
    if (!Situacao.CamposVenda)
        return;
    int item = 0;
    QString descricao;
    db::Decimal preco;
    if (!linhaSelecionada(item, descricao, preco))
        return;
    TPrecoItemVuk precos(dados_, *venda_);
    precos.Autorizar = Autorizar;
    // The price form is handed over as a function: TPrecoItemVuk supplies the description and list
    // price and takes back the price typed, without knowing the dialog.
    const bool ok = precos.AlterarPrecoItem(item, descricao, [this](const QString &d, const db::Decimal &tabela) {
        TfrmAlteraPrecoItem f(this);
        f.lblProduto->setText(d);
        f.preco_padrao = tabela;
        f.exec();
        return f.novo_preco;
    });
    if (!ok)
        return;
    AtualizarTela();
    LinhaAtiva().Total->setText(precos.Ultimo.Total.toBrazilian(2));
    if (PanelVuk->isEnabled())
        EdtProdutoP->setFocus();
}

void TFrmVuk::btnTefClick()
{
    // This parameter is compared with "1", not with the "S" of the other company parameters. In
    // either branch a function that was not joined leaves the command without effect.
    if (ColunaEmpresa(dados_, QStringLiteral("SUPER_TEF_ATIVO")) == QLatin1String("1")) {
        if (ConsultaTransacoesCartao)
            ConsultaTransacoesCartao();
    } else if (TefAdministrativo) {
        TefAdministrativo();
    }
}

void TFrmVuk::btnImprimirPedidosClick()
{
    // Orders are printed from the tables and delivery pages only, and only once a sale exists.
    if (venda_->Modo == TModoVuk::Balcao || venda_->Venda < 1 || !ImprimirPedido)
        return;
    ImprimirPedido(venda_->Venda);
}

void TFrmVuk::btnImprimeItemClick()
{
    if (venda_->Modo == TModoVuk::Balcao || venda_->Venda < 1 || !ImprimirItem)
        return;
    int item = 0;
    QString descricao;
    db::Decimal preco;
    if (linhaSelecionada(item, descricao, preco))
        ImprimirItem(venda_->Venda, item);
}

// btnAbrirMesaClick and btnAtualizaMesaClick: with the tables page, in FrmVukMesas.cpp.

void TFrmVuk::btnTransfMesaClick()
{
    if (venda_->Modo != TModoVuk::Restaurante || !Situacao.CamposVenda)
        return;
    TfrmTransfComanda f(dados_, this);
    // The current table is offered as the origin; without one the field is left as the form has
    // it.
    if (mesas_->Atual())
        f.edtOrigem->setText(QString::number(mesas_->Atual()->Codigo));
    if (f.exec() == QDialog::Accepted) {
        pnRestaurante->AtualizarMesas();
        mesas_->ImgOcupadoClick();
        ajustarPainelEntrada();
        // Last of the four steps, so the grid and totals show the sale that is current after the
        // tables were read again. Cancelling the form skips them all.
        AtualizarTela();
    }
}

void TFrmVuk::btnConsCliForClick()
{
    TComandosTelaVuk cmd(dados_, *venda_);
    if (venda_->Venda < 1) {
        // Without a sale the picker is not opened; the call with 0 leaves the answer to the
        // command rule.
        cmd.IdentificarCliente(0);
        return;
    }
    // A picker that was not joined counts as no customer chosen.
    const int cliente = EscolherCliente ? EscolherCliente() : 0;
    try {
        if (cliente > 0)
            cmd.IdentificarCliente(cliente);
    } catch (...) {
        // The screen is refreshed even when recording the customer fails; the exception then goes
        // on to the caller.
        AtualizarTela();
        throw;
    }
    AtualizarTela();
}

void TFrmVuk::btnVendedorClick()
{
    if (venda_->Venda < 1)
        return;
    TFrmConsPessoaVuk f(dados_, TFrmConsPessoaVuk::Vendedor, this);
    // The form starts from the seller already on the sale, 0 when there is none. Whatever idPessoa
    // holds once the form closes is written back, with no test of the form's result.
    f.idPessoa = dados_.Conexao.scalar(QStringLiteral("SELECT FK_VENDEDOR FROM VENDAS_MASTER WHERE CODIGO = :C"),
                                       {{QStringLiteral("C"), venda_->Venda}}).toInt();
    dados_.Conexao.commit();
    f.exec();
    TComandosTelaVuk(dados_, *venda_).GravarVendedor(f.idPessoa);
    // the sale card's seller line reads the header again
    AtualizarTela();
}

void TFrmVuk::btnEntregadorClick()
{
    if (venda_->Venda < 1)
        return;
    TFrmConsPessoaVuk f(dados_, TFrmConsPessoaVuk::Entregador, this);
    f.idPessoa = dados_.Conexao.scalar(QStringLiteral("SELECT FK_ENTREGADOR FROM VENDAS_MASTER WHERE CODIGO = :C"),
                                       {{QStringLiteral("C"), venda_->Venda}}).toInt();
    dados_.Conexao.commit();
    try {
        f.exec();
    } catch (...) {
        // The courier is stored even when the form ends in an exception, which is then passed on.
        TComandosTelaVuk(dados_, *venda_).GravarEntregador(f.idPessoa);
        throw;
    }
    TComandosTelaVuk(dados_, *venda_).GravarEntregador(f.idPessoa);
}

void TFrmVuk::CadProdutoClick()
{
    // Registering a product asks for authorisation from anyone who is not a supervisor, with no
    // company parameter to turn this off.
    dados_.vAutorizar = true;
    if (!dados_.eSupervisor)
        dados_.vAutorizar = Autorizar(QStringLiteral("Cadastrar um produto novo pelo VUK."));
    if (!dados_.vAutorizar)
        return;
    if (CadastrarProduto)
        CadastrarProduto();
}

} // namespace vuk
