// The editor's F3 (approving a budget, concluding an order), F8 (billing), F9 (receiving),
// Ctrl+W (message to the customer) and its "Financeiro" page with the refund of a payment.
#include "services/orders/ui/FrmCadOS.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "platform/db/Database.h"
#include "services/orders/OSConclusao.h"
#include "services/orders/OSController.h"
#include "services/orders/OSRecebimento.h"
#include "services/orders/ui/FaturarOS.h"
#include "services/orders/ui/FrmReceberOS.h"
#include "ui/Paineis.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTabBar>
#include "services/orders/ui/GradeTabelaOS.h"
#include <QTimer>
#include <QVBoxLayout>

using namespace os;
using db::Decimal;

// Empty until the program installs a dialog. Calling an empty std::function throws
// std::bad_function_call, so each use in aprovar, finalizar and cxWhatsClick tests it first.
std::function<void(int, const QString &, const QString &, QWidget *)> TfrmCadOS::OnAbrirWhats;

namespace {

const QString nlAcoes = QStringLiteral("\r\n");

// Disables a button while an action runs and enables it again whatever the outcome.
struct Desligado {
    // Borrowed, not owned: the button must still exist when the guard goes out of scope.
    QWidget *b;
    explicit Desligado(QWidget *w) : b(w) { b->setEnabled(false); }
    // Enables without looking at the state the button had before, so a setEnabled made while the
    // guard is alive is overridden here.
    ~Desligado() { b->setEnabled(true); }
};

// Both grids of the finance page come from here: cells cannot be edited and a click selects the
// whole row, which the refund relies on to find its payment.
TGradeTabelaOS *gradeFin(QWidget *pai, const QString &nome, const QStringList &titulos)
{
    auto *g = new TGradeTabelaOS(titulos, pai);
    g->setObjectName(nome);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return g;
}

QStandardItem *cel(const QString &t, Qt::Alignment al = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto *i = new QStandardItem(t);
    i->setTextAlignment(al);
    // Only the editable flag is removed; the cell can still be selected and clicked, as the refund
    // column needs.
    i->setFlags(i->flags() & ~Qt::ItemIsEditable);
    return i;
}

} // namespace

// Only builds the widgets and the refund click; no query runs here. MostrarFinanceiro fills both
// grids and may be called again at will.
QWidget *TfrmCadOS::montarFinanceiro(QWidget *pai)
{
    auto *fin = new QWidget(pai);
    fin->setObjectName(QStringLiteral("pgFinanceiro"));
    auto *h = new QHBoxLayout(fin);
    h->setContentsMargins(0, 4, 0, 0);
    auto *esq = new QVBoxLayout;
    auto *t1 = new QLabel(QStringLiteral("Recebimentos da OS"), fin);
    t1->setStyleSheet(QStringLiteral("color:#212529;font-weight:600;"));
    esq->addWidget(t1);
    grdPagtos = gradeFin(fin, QStringLiteral("qryPagtos"),
                         {QStringLiteral(" "), QStringLiteral("Data"), QStringLiteral("Tipo"), QStringLiteral("Forma"), QStringLiteral("Valor R$"),
                          QStringLiteral("Usuário"), QStringLiteral("Situação")});
    grdPagtos->setColumnWidth(0, 28);
    esq->addWidget(grdPagtos, 1);
    auto *dir = new QVBoxLayout;
    auto *t2 = new QLabel(QStringLiteral("Parcelas no contas a receber"), fin);
    t2->setStyleSheet(QStringLiteral("color:#212529;font-weight:600;"));
    dir->addWidget(t2);
    grdParcelasOS = gradeFin(fin, QStringLiteral("qryParcelasOS"),
                             {QStringLiteral("Doc"), QStringLiteral("Vencimento"), QStringLiteral("Valor"), QStringLiteral("Situação")});
    dir->addWidget(grdParcelasOS, 1);
    // Stretch factors, not pixels: of 1000 spare pixels the payments get about 580 and the
    // installments about 420.
    h->addLayout(esq, 58);
    h->addLayout(dir, 42);
    // The refund sits in the action column: a click on its cell makes the payment current and
    // runs the refund once the click has been processed.
    connect(grdPagtos, &TGradeTabelaOS::cellClicked, this, [this](int linha, int coluna) {
        // Only column 0 refunds. The row number is also the index in FPagtos, so a row outside
        // that vector is ignored.
        if (coluna != 0 || linha < 0 || linha >= int(FPagtos.size()))
            return;
        // btnEstornarPagtoClick takes no argument and reads currentRow(), so the clicked row has
        // to become the current one first.
        grdPagtos->selectRow(linha);
        // False while a refund is already running, so clicks made meanwhile start nothing. The
        // refund empties and refills this same grid, which must not happen inside the grid's own
        // click signal, hence the zero timer.
        if (FEstornoAtivo)
            QTimer::singleShot(0, this, [this] { btnEstornarPagtoClick(); });
    });
    return fin;
}

// Rebuilds both grids from the database. Each payment is added to the grid and to FPagtos in the
// same pass, so grid row r is always FPagtos[r]; sorting or filtering the grid alone would make
// the refund act on the wrong payment.
void TfrmCadOS::MostrarFinanceiro()
{
    // From now on RecarregarCabecalho refreshes this page too; before the first load it skips
    // these queries.
    FFinanceiroCarregado = true;
    const int os = FEd.Codigo();
    FPagtos.clear();
    grdPagtos->setRowCount(0);
    {
        // The enclosing block destroys this query before the installments query starts on the same
        // connection.
        db::Query q(FDados.Conexao);
        // The LEFT JOINs keep payments that have no payment form or user. A null value counts as 0
        // and a null situation as 'A'. Fields are read by position below, so a new column belongs
        // at the end of the list.
        q.exec(QStringLiteral("SELECT P.CODIGO, P.DATA, P.HORA, TRIM(P.TIPO), F.DESCRICAO, COALESCE(P.VALOR, 0), P.OBSERVACAO, U.LOGIN, "
                              "COALESCE(TRIM(P.SITUACAO), 'A') FROM OS_PAGAMENTO P LEFT JOIN FORMA_PAGAMENTO F ON F.CODIGO = P.FK_FORMA "
                              "LEFT JOIN USUARIOS U ON U.CODIGO = P.FK_USUARIO WHERE P.FK_OS = :OS ORDER BY P.CODIGO"),
               {{"OS", os}});
        // The icon font is not present on every machine; without it the action cell shows a plain
        // "✕" in the default font. Looked up once per load, not per row.
        const bool glifo = QFontDatabase::families().contains(QStringLiteral("Segoe MDL2 Assets"));
        while (q.next()) {
            TPagamentoLinha p;
            p.Codigo = int(q.field(0).asInt());
            p.Valor = q.field(5).asDecimal();
            p.Observacao = q.field(6).asString().trimmed();
            p.SitDesc = TRecebimentoOS::SituacaoPagamento(q.field(8).asString());
            const int r = grdPagtos->rowCount();
            grdPagtos->insertRow(r);
            auto *acao = cel(glifo ? QString(QChar(0xE74D)) : QStringLiteral("✕"), Qt::AlignCenter);
            if (glifo)
                acao->setFont(QFont(QStringLiteral("Segoe MDL2 Assets"), 11));
            // Red when a refund can be started, grey while one is running. The colour is fixed
            // when the row is built, so changing FEstornoAtivo shows only after a reload.
            acao->setForeground(QColor(FEstornoAtivo ? "#DC3545" : "#DEE5E6"));
            acao->setToolTip(QStringLiteral("Estornar este pagamento"));
            grdPagtos->setItem(r, 0, acao);
            const QDate dt = q.field(1).value().toDate();
            const QTime hr = q.field(2).value().toTime();
            // A payment without a time shows the date alone: "05/03/2024 14:30" against
            // "05/03/2024".
            grdPagtos->setItem(r, 1, cel(dt.toString(QStringLiteral("dd/MM/yyyy")) + (hr.isValid() ? QStringLiteral(" ") + hr.toString(QStringLiteral("HH:mm")) : QString())));
            // The query trims TIPO, so a padded "S" still matches; every other value is shown as
            // RECEBIMENTO.
            grdPagtos->setItem(r, 2, cel(q.field(3).asString() == QLatin1String("S") ? QStringLiteral("SINAL") : QStringLiteral("RECEBIMENTO")));
            grdPagtos->setItem(r, 3, cel(q.field(4).asString().trimmed()));
            grdPagtos->setItem(r, 4, cel(QStringLiteral("R$ ") + TOSController::FormatarValor(p.Valor), Qt::AlignRight | Qt::AlignVCenter));
            grdPagtos->setItem(r, 5, cel(q.field(7).asString().trimmed()));
            grdPagtos->setItem(r, 6, cel(p.SitDesc));
            // The note becomes the tooltip of columns 1 to 6; column 0 keeps its refund hint.
            if (!p.Observacao.isEmpty())
                for (int c = 1; c < 7; ++c)
                    grdPagtos->item(r, c)->setToolTip(p.Observacao);
            FPagtos.push_back(p);
        }
    }
    grdParcelasOS->setRowCount(0);
    db::Query q(FDados.Conexao);
    q.exec(QStringLiteral("SELECT DOC, DTVENCIMENTO, COALESCE(VALOR, 0), COALESCE(VRECEBIDO, 0), COALESCE(SITUACAO, 'A') FROM CRECEBER "
                          "WHERE FK_OS = :OS ORDER BY DTVENCIMENTO"),
           {{"OS", os}});
    while (q.next()) {
        const int r = grdParcelasOS->rowCount();
        grdParcelasOS->insertRow(r);
        grdParcelasOS->setItem(r, 0, cel(q.field(0).asString().trimmed()));
        grdParcelasOS->setItem(r, 1, cel(q.field(1).value().toDate().toString(QStringLiteral("dd/MM/yyyy"))));
        grdParcelasOS->setItem(r, 2, cel(TOSController::FormatarValor(q.field(2).asDecimal()), Qt::AlignRight | Qt::AlignVCenter));
        grdParcelasOS->setItem(r, 3, cel(TRecebimentoOS::SituacaoParcela(q.field(4).asString())));
    }
}

// Run after an approval, a conclusion, a billing, a receipt or a refund, since those change the
// order outside the editor's own fields. Everything is read again from the database, so edits not
// yet posted must be saved before calling it.
void TfrmCadOS::RecarregarCabecalho()
{
    const int os = FEd.Codigo();
    // By now the order exists. Reopening in Novo would number another order instead of returning
    // to this one, so that mode becomes Alterar.
    FEd.Abrir(os, FModo == TModoOS::Novo ? TModoOS::Alterar : FModo);
    if (lstClientes)
        lstClientes->hide();
    vPessoa = edtCliente->text();
    mostrarCabecalho();
    vPessoa = edtCliente->text().trimmed();
    // Switching to the tab already selected redraws its items while the user stays where they
    // were.
    TrocarAba(tabItens->currentIndex());
    mostrarEventos();
    mostrarHoras();
    mostrarChecklist();
    mostrarAnexos();
    if (FFinanceiroCarregado)
        MostrarFinanceiro();
}

// Disables the editing widgets once the order is concluded. The action buttons are not in the
// list, so billing and receiving stay within reach. It must run after RecarregarCabecalho, so that
// the lock has the last word.
void TfrmCadOS::travarAposConclusao()
{
    // The casts give the braced list one element type, which the range loop needs; pnlObjeto is
    // already a QWidget pointer. Widgets that were not created are skipped.
    for (QWidget *w : {static_cast<QWidget *>(edtCliente), static_cast<QWidget *>(edtFone), static_cast<QWidget *>(edtDocumento),
                       static_cast<QWidget *>(cbAtendente), static_cast<QWidget *>(edtDataInicio), static_cast<QWidget *>(edtHoraInicio),
                       static_cast<QWidget *>(edtPrevisao), static_cast<QWidget *>(edtDataTermino), static_cast<QWidget *>(edtHoraTermino),
                       static_cast<QWidget *>(cbTecnicoAgenda), static_cast<QWidget *>(edtDataAgendada), static_cast<QWidget *>(edtHoraAgendada),
                       static_cast<QWidget *>(edtProduto), pnlObjeto, static_cast<QWidget *>(grdItens), static_cast<QWidget *>(tabItens),
                       static_cast<QWidget *>(edtDescPercServicos), static_cast<QWidget *>(edtDescServicos),
                       static_cast<QWidget *>(edtDescPercPecas), static_cast<QWidget *>(edtDescPecas),
                       static_cast<QWidget *>(edtDescPercMateriais), static_cast<QWidget *>(edtDescMateriais),
                       static_cast<QWidget *>(pgPaginas), static_cast<QWidget *>(tabPaginas)})
        if (w)
            w->setEnabled(false);
}

// One key for two transitions: a budget (situation "O") is approved, any other situation goes on
// to be concluded. Both need at least one item, and a read-only editor does nothing.
void TfrmCadOS::cxFinalizarClick()
{
    if (FEd.SomenteLeitura())
        return;
    // Declared before the first static call and alive until this method returns, so it also covers
    // aprovar and finalizar, which do not declare their own.
    TOSController::TUsarDados usar(FDados);
    Desligado g(cxFinalizar);
    const int os = FEd.Codigo();
    if (TConclusaoOS::Itens(os) < 1) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Informe os Itens da OS!"));
        return;
    }
    if (FEd.Situacao() == u"O")
        aprovar();
    else
        finalizar();
}

// Nothing is written until the user confirms. Then the header is posted, the status changes to "A"
// and the approver is stored, in that order, so a refused transition records no approver.
void TfrmCadOS::aprovar()
{
    const int os = FEd.Codigo();
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("APROVAR o orçamento ") + QString::number(os) + QStringLiteral("?") + nlAcoes
                                                               + QStringLiteral("A OS entra em execução (EM ABERTO).")))
        return;
    QString aprovador;
    // Cancelling this box does not cancel the approval; it only means that no name was given.
    if (!TDialogo::PedirTexto(QStringLiteral("Aprovação do orçamento"), QStringLiteral("Aprovado por (quem autorizou - opcional):"), QString(), aprovador,
                              60))
        aprovador.clear();
    // Pending header edits are posted first, because the reload at the end would otherwise replace
    // them with the stored values.
    if (!executar([&] { FEd.PostarCabecalho(); }))
        return;
    const TResultadoTransicaoOS r = TOSController::MudarStatusPorEspelho(os, QStringLiteral("A"), false);
    if (!r.Sucesso) {
        TDialogo::Avisar(QStringLiteral("Atenção"), r.Mensagem);
        return;
    }
    if (!executar([&] { TConclusaoOS::GravarAprovadoPor(os, aprovador); }))
        return;
    RecarregarCabecalho();
    TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Orçamento aprovado! A OS está EM ABERTO para execução."));
    if (!r.AvisoComissao.isEmpty())
        TDialogo::Avisar(QStringLiteral("Atenção"), r.AvisoComissao);
    // Evaluated left to right: the user is asked only when there is a message text and the
    // customer has a phone.
    if (!TOSController::MontarMensagemOS(os, QStringLiteral("APROVACAO")).isEmpty() && !TOSController::TelefoneClienteOS(os).isEmpty()
        && TDialogo::Confirmar(QStringLiteral("WhatsApp"), QStringLiteral("Confirmar a aprovação ao cliente por WhatsApp?")) && OnAbrirWhats)
        OnAbrirWhats(os, QStringLiteral("APROVACAO"), QString(), this);
}

// All questions and the required-field check come before the first write, so any "no" leaves the
// order untouched. After that the end time, header and custom fields are stored, the status moves
// to "F", and the window reloads, locks, offers the message and the billing, and closes.
void TfrmCadOS::finalizar()
{
    const int os = FEd.Codigo();
    // The three checks that follow warn without forbidding: each asks only when it finds
    // something. With 2 services started and unfinished the user reads "2 serviço(s)
    // iniciado(s)..." and may still conclude.
    const int emExecucao = TConclusaoOS::ServicosEmExecucao(os);
    if (emExecucao > 0
        && !TDialogo::Confirmar(QStringLiteral("Serviços em execução"), QString::number(emExecucao) + QStringLiteral(" serviço(s) iniciado(s) e ainda NÃO ")
                                                                              + QStringLiteral("finalizado(s) (F7).") + nlAcoes + QStringLiteral("Concluir a OS mesmo assim?")))
        return;
    const int semTecnico = TConclusaoOS::ServicosSemTecnico(os);
    if (semTecnico > 0
        && !TDialogo::Confirmar(QStringLiteral("Comissão"), QString::number(semTecnico) + QStringLiteral(" serviço(s) sem técnico atribuído não gerarão ")
                                                                + QStringLiteral("comissão.") + nlAcoes + QStringLiteral("Concluir mesmo assim?")))
        return;
    const QString semComissao = TConclusaoOS::TecnicosSemComissao(os);
    if (!semComissao.isEmpty()
        && !TDialogo::Confirmar(QStringLiteral("Comissão"), QStringLiteral("Técnico(s) sem % de comissão no cadastro: ") + semComissao + QStringLiteral(".") + nlAcoes
                                                                + QStringLiteral("A comissão deles sairá R$ 0,00 - ")
                                                                + QStringLiteral("configure o campo Comissão no cadastro de Pessoas.") + nlAcoes
                                                                + QStringLiteral("Concluir mesmo assim?")))
        return;
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Tem certeza que FINALIZAR OS?")))
        return;
    // The required custom fields are checked before the end is stamped: a refusal leaves the
    // order as it was.
    const QString falta = ConferirCamposObrigatorios();
    if (!falta.isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Atenção"), falta);
        return;
    }
    // The clock is read once for both fields; two readings around midnight could pair one day's
    // date with the next day's time.
    const QDateTime agora = QDateTime::currentDateTime();
    if (!executar([&] {
            FEd.Definir(QStringLiteral("DATA_TERMINO"), agora.date());
            // Rebuilt from hour, minute and second to drop the milliseconds: 14:05:09.730 is
            // stored as 14:05:09.
            FEd.Definir(QStringLiteral("HORA_TERMINO"), QTime(agora.time().hour(), agora.time().minute(), agora.time().second()));
            FEd.PostarCabecalho();
        }))
        return;
    if (!executar([&] { salvarCamposExtras(); }))
        return;
    const TResultadoTransicaoOS r = TOSController::MudarStatusPorEspelho(os, QStringLiteral("F"), false);
    // The end date and time are already posted at this point, so the reload shows the order as it
    // is now stored.
    if (!r.Sucesso) {
        TDialogo::Avisar(QStringLiteral("Atenção"), r.Mensagem);
        RecarregarCabecalho();
        return;
    }
    cxFinalizar->setEnabled(true);
    RecarregarCabecalho();
    travarAposConclusao();
    if (!r.AvisoComissao.isEmpty())
        TDialogo::Avisar(QStringLiteral("Atenção"), r.AvisoComissao);
    // The order is already concluded, so a failure in the message is only logged and the billing
    // offer and the closing still follow.
    try {
        if (!TOSController::MontarMensagemOS(os, QStringLiteral("CONCLUSAO")).isEmpty() && !TOSController::TelefoneClienteOS(os).isEmpty()
            && TDialogo::Confirmar(QStringLiteral("WhatsApp"), QStringLiteral("Avisar o cliente por WhatsApp que a OS está pronta?")) && OnAbrirWhats)
            OnAbrirWhats(os, QStringLiteral("CONCLUSAO"), QString(), this);
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("OS"), QStringLiteral("mensagem de conclusão"), QString::fromUtf8(e.what()));
    }
    // Accepting keeps the window open on the billed order; declining, or having nothing to bill,
    // goes on to close it.
    if (TOSController::FaturamentoPendente(os)
        && TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("OS concluida com sucesso.") + nlAcoes + QStringLiteral("Deseja FATURAR agora (NF-e / NFS-e)?"))) {
        cxFaturarClick();
        // cxFaturarClick ends by reloading the header, so the lock is applied again.
        travarAposConclusao();
        return;
    }
    // Closing waits for the event loop, so that this method and the guards in cxFinalizarClick
    // have finished before the dialog ends.
    QTimer::singleShot(0, this, [this] { reject(); });
}

// Also called from finalizar. Billing receives only the order's code, not the values on screen, so
// a changed header has to be saved by the user first.
void TfrmCadOS::cxFaturarClick()
{
    if (FEd.Codigo() <= 0)
        return;
    if (FEd.CabecalhoAlterado()) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Grave a OS antes de faturar."));
        return;
    }
    TOSController::TUsarDados usar(FDados);
    Desligado g(cxFaturar);
    try {
        // An exception is logged and shown but goes no further, and the reload below runs on
        // success and on failure alike, so the screen follows whatever was stored.
        FaturarOrdemServico(FEd.Codigo(), TOrigemFaturamento::Editor, this);
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("OS"), QStringLiteral("faturamento da OS ") + QString::number(FEd.Codigo()), QString::fromUtf8(e.what()));
        TDialogo::Erro(QStringLiteral("Atenção"), QString::fromUtf8(e.what()));
    }
    RecarregarCabecalho();
}

void TfrmCadOS::cxReceberClick()
{
    if (FEd.Codigo() <= 0)
        return;
    if (FEd.CabecalhoAlterado()) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Grave a OS antes de receber."));
        return;
    }
    TOSController::TUsarDados usar(FDados);
    Desligado g(cxReceber);
    // Reloads only when the receiving window reports true; otherwise the screen stays as it is.
    if (AbrirReceberOS(FEd.Codigo(), this))
        RecarregarCabecalho();
}

void TfrmCadOS::cxWhatsClick()
{
    if (FEd.Codigo() <= 0)
        return;
    // Unlike F8 and F9, which ask the user to save, this posts a changed header by itself and
    // stops if that fails. A read-only order goes straight to the message.
    if (!FEd.SomenteLeitura() && FEd.CabecalhoAlterado() && !executar([&] { FEd.PostarCabecalho(); }))
        return;
    if (!OnAbrirWhats) {
        TDialogo::Informar(QStringLiteral("Lançamento OS"), QStringLiteral("Esta tela ainda não está disponível nesta versão."));
        return;
    }
    TOSController::TUsarDados usar(FDados);
    OnAbrirWhats(FEd.Codigo(), QString(), QString(), this);
}

// Refunds the payment of the current grid row: supervisor, confirmation, refund, reload, and
// finally a notice that depends on how the payment was made. It is reached through the grid's
// click or called directly, so the row is checked again here.
void TfrmCadOS::btnEstornarPagtoClick()
{
    const int linha = grdPagtos->currentRow();
    if (linha < 0 || linha >= int(FPagtos.size()))
        return;
    // A copy, not a reference: the reload below clears FPagtos, and the observation is still
    // needed after it.
    const TPagamentoLinha p = FPagtos[size_t(linha)];
    // Compares the display text that MostrarFinanceiro got from SituacaoPagamento, so changing
    // that wording there would block every refund here.
    if (p.SitDesc != QLatin1String("ATIVO")) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Este pagamento ja esta estornado."));
        return;
    }
    TOSController::TUsarDados usar(FDados);
    // Blocks the grid's refund click while the dialogs below are open.
    FEstornoAtivo = false;
    // Sets the flag back on every way out, including a refused supervisor, a "no", a failed refund
    // or an exception.
    struct Religar {
        TfrmCadOS *f;
        ~Religar() { f->FEstornoAtivo = true; }
    } religar{this};
    if (!AutorizarSupervisorOS(QStringLiteral("Estornar um pagamento já lançado nesta O.S.")))
        return;
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Estornar o pagamento de R$ ") + TOSController::FormatarValor(p.Valor)
                                                               + QStringLiteral(" (saída de estorno no caixa)?")))
        return;
    QString msg;
    if (!TOSController::EstornarPagamentoOS(p.Codigo, msg)) {
        TDialogo::Avisar(QStringLiteral("Atenção"), msg);
        return;
    }
    TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Pagamento estornado."));
    // The grid is rebuilt below: its action column is drawn usable again, as it is.
    FEstornoAtivo = true;
    RecarregarCabecalho();
    MostrarFinanceiro();
    // The refund is recorded in the system only. For TEF and PIX the user is told that returning
    // the money is a separate step; other payments need no notice.
    switch (TRecebimentoOS::AvisoEstorno(p.Observacao)) {
    case TRecebimentoOS::TAvisoEstorno::TEF:
        TDialogo::Avisar(QStringLiteral("Estorno TEF"),
                         QStringLiteral("O estorno foi registrado no SISTEMA. O cancelamento na ADQUIRENTE não é automático: se for devolver ao cliente, "
                                        "cancele também no portal da adquirente ou na maquininha."));
        break;
    case TRecebimentoOS::TAvisoEstorno::PIX:
        TDialogo::Avisar(QStringLiteral("Estorno PIX"), QStringLiteral("O estorno foi registrado no SISTEMA. Para DEVOLVER o valor ao cliente use "
                                                                       "Financeiro > PIX - Conciliação e Devolução."));
        break;
    case TRecebimentoOS::TAvisoEstorno::Nenhum: break;
    }
}
