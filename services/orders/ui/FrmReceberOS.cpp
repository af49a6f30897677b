#include "services/orders/ui/FrmReceberOS.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "platform/db/Database.h"
#include "sales/returns/DevolucaoController.h"
#include "services/orders/OSController.h"
#include "ui/Paineis.h"
#include "ui/Tema.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace os {

std::function<void(TDados &, QWidget *)> TfrmReceberOS::OnAbrirCaixa;
std::function<TCobrancaOS(TDados &, int, int, const TFormaRecebimentoOS &, const Decimal &, QWidget *)> TfrmReceberOS::OnReceberNoPOS;
std::function<TCobrancaOS(TDados &, int, int, const Decimal &, QWidget *)> TfrmReceberOS::OnReceberPix;

namespace {

const Decimal TOL_RECEBER(5, 3);     // 0.005
const Decimal NADA_RECEBER(4, 3);    // a total of at most 0.004 counts as nothing typed
const char *const kNadaPendenteOS = "Esta OS não tem saldo pendente: não há nada a receber.";
const QString nlReceber = QStringLiteral("\r\n");

QString fmtReceber(const Decimal &v) { return TOSController::FormatarValor(v); }

QLabel *rotuloReceber(QWidget *pai, const QString &t, int px, const char *cor, bool negrito = false)
{
    auto *l = new QLabel(t, pai);
    l->setStyleSheet(QStringLiteral("color:%1;font-size:%2px;%3").arg(QLatin1String(cor)).arg(px).arg(negrito ? QStringLiteral("font-weight:600;") : QString()));
    return l;
}

int numeroOuReceber(const QString &t, int padrao)
{
    bool ok = false;
    const int n = t.trimmed().toInt(&ok);
    return ok ? n : padrao;
}

} // namespace

TfrmReceberOS::TfrmReceberOS(TDados &dados, int aOS, QWidget *parent) : QDialog(parent), FOS(aOS), FDados(dados)
{
    setObjectName(QStringLiteral("TfrmReceberOS"));
    setWindowTitle(QStringLiteral("Receber da OS"));
    setStyleSheet(QStringLiteral("TfrmReceberOS{background:#F4F6F9;}"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    auto *card = new TPainelBS(this);
    card->ComoCartao(BS_FUNDO);
    card->PorRaio(8);
    auto *moldura = new QVBoxLayout;
    moldura->setContentsMargins(10, 10, 10, 4);
    moldura->addWidget(card, 1);
    v->addLayout(moldura, 1);
    auto *c = new QVBoxLayout(card);
    c->setContentsMargins(12, 10, 12, 10);
    lblTitulo = rotuloReceber(card, QString(), 16, "#212529", true);
    lblTitulo->setObjectName(QStringLiteral("lblTitulo"));
    lblResumo = rotuloReceber(card, QString(), 12, "#6C757D");
    lblResumo->setObjectName(QStringLiteral("lblResumo"));
    lblPendente = rotuloReceber(card, QString(), 14, "#212529", true);
    lblPendente->setObjectName(QStringLiteral("lblPendente"));
    c->addWidget(lblTitulo);
    c->addWidget(lblResumo);
    c->addWidget(lblPendente);

    auto *modo = new QHBoxLayout;
    rbVista = new QRadioButton(QStringLiteral("À vista (uma ou mais formas)"), card);
    rbVista->setObjectName(QStringLiteral("rbVista"));
    rbPrazo = new QRadioButton(QStringLiteral("A prazo (parcelas no receber)"), card);
    rbPrazo->setObjectName(QStringLiteral("rbPrazo"));
    rbVista->setFixedWidth(300);
    modo->addWidget(rbVista);
    modo->addWidget(rbPrazo);
    modo->addStretch();
    c->addLayout(modo);
    connect(rbVista, &QRadioButton::toggled, this, [this] { AplicarModo(); });

    grdFormas = new QTableWidget(card);
    grdFormas->setObjectName(QStringLiteral("grdFormas"));
    grdFormas->setColumnCount(2);
    grdFormas->setHorizontalHeaderLabels({QStringLiteral(" Forma de pagamento"), QStringLiteral("Valor R$")});
    grdFormas->verticalHeader()->hide();
    grdFormas->setColumnWidth(0, 360);
    grdFormas->setColumnWidth(1, 140);
    grdFormas->setSelectionMode(QAbstractItemView::SingleSelection);
    // Every trigger but the grid's own F2: F2 confirms the dialog, also from an open cell.
    grdFormas->setEditTriggers(QAbstractItemView::EditTriggers(QAbstractItemView::AllEditTriggers) & ~QAbstractItemView::EditTriggers(QAbstractItemView::EditKeyPressed));
    c->addWidget(grdFormas, 1);
    connect(grdFormas, &QTableWidget::currentCellChanged, this, [this](int, int, int, int) { reescreverCelulas(); });
    connect(grdFormas, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *) { RecalcularTotais(); });

    pnlTotais = new QWidget(card);
    auto *t = new QHBoxLayout(pnlTotais);
    t->setContentsMargins(0, 0, 0, 0);
    lblInformado = rotuloReceber(pnlTotais, QString(), 13, "#212529", true);
    lblInformado->setObjectName(QStringLiteral("lblInformado"));
    lblRestante = rotuloReceber(pnlTotais, QString(), 13, "#212529", true);
    lblRestante->setObjectName(QStringLiteral("lblRestante"));
    lblTroco = rotuloReceber(pnlTotais, QString(), 13, "#008000", true);
    lblTroco->setObjectName(QStringLiteral("lblTroco"));
    t->addWidget(lblInformado);
    t->addWidget(lblRestante);
    t->addWidget(lblTroco, 1);
    c->addWidget(pnlTotais);

    pnlParcelas = new QWidget(card);
    auto *p = new QVBoxLayout(pnlParcelas);
    auto *linha = new QHBoxLayout;
    linha->addWidget(rotuloReceber(pnlParcelas, QStringLiteral("Nº de parcelas"), 12, "#212529"));
    edtParcelas = new QLineEdit(pnlParcelas);
    edtParcelas->setObjectName(QStringLiteral("edtParcelas"));
    linha->addWidget(edtParcelas);
    linha->addWidget(rotuloReceber(pnlParcelas, QStringLiteral("1º vencimento"), 12, "#212529"));
    edtVencimento = new QDateEdit(pnlParcelas);
    edtVencimento->setObjectName(QStringLiteral("edtVencimento"));
    edtVencimento->setCalendarPopup(true);
    edtVencimento->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    linha->addWidget(edtVencimento);
    linha->addWidget(rotuloReceber(pnlParcelas, QStringLiteral("Intervalo (dias)"), 12, "#212529"));
    edtIntervalo = new QLineEdit(pnlParcelas);
    edtIntervalo->setObjectName(QStringLiteral("edtIntervalo"));
    linha->addWidget(edtIntervalo);
    p->addLayout(linha);
    p->addWidget(rotuloReceber(pnlParcelas, QStringLiteral("Parcela o SALDO PENDENTE inteiro no contas à receber."), 12, "#6C757D"));
    p->addStretch();
    c->addWidget(pnlParcelas, 1);

    TPainelBS *rodape = CriarRodapeBS(this);
    auto *ok = BotaoNoRodape(rodape, QStringLiteral("F2 · Confirmar"), QStringLiteral("Registra o recebimento"), fnGravar, [this] { Confirmar(); });
    ok->setObjectName(QStringLiteral("btnConfirmar"));
    auto *sair = BotaoNoRodape(rodape, QStringLiteral("ESC · Cancelar"), QStringLiteral("Fecha sem receber o que falta"), fnSair, [this] { reject(); });
    sair->setObjectName(QStringLiteral("btnCancelar"));
    ArrumarRodape(rodape);
    v->addWidget(rodape);
    resize(604, 520);

    // The methods offered, the order's summary, and the mode at once.
    FFormas = TRecebimentoOS::Formas();
    grdFormas->setRowCount(int(FFormas.size()));
    for (int i = 0; i < int(FFormas.size()); ++i) {
        auto *d = new QTableWidgetItem(QStringLiteral(" ") + FFormas[size_t(i)].Descricao);
        d->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        grdFormas->setItem(i, 0, d);
        auto *val = new QTableWidgetItem(QString());
        val->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grdFormas->setItem(i, 1, val);
    }
    CarregarCabecalho();
    edtParcelas->setText(QStringLiteral("1"));
    edtIntervalo->setText(QStringLiteral("30"));
    edtVencimento->setDate(QDate::currentDate().addDays(30));
    rbVista->setChecked(true);
    AplicarModo();
    FFez = false;
}

void TfrmReceberOS::CarregarCabecalho()
{
    Decimal total;
    {
        db::Query q(FDados.Conexao);
        q.exec(QStringLiteral("SELECT COALESCE(TOTAL_GERAL, 0), COALESCE(FK_CLIENTE, 0) FROM OS_MASTER WHERE CODIGO = :OS"), {{"OS", FOS}});
        if (q.next()) {
            total = q.field(0).asDecimal();
            FCliente = int(q.field(1).asInt());
        }
    }
    const Decimal recebido = TOSController::TotalRecebidoOS(FOS), parcelado = TOSController::TotalParceladoOS(FOS);
    FPend = TOSController::SaldoPendenteOS(FOS);
    lblTitulo->setText(QStringLiteral("Receber da OS ") + QString::number(FOS));
    lblResumo->setText(QStringLiteral("Total: R$ ") + fmtReceber(total) + QStringLiteral("   |   Recebido: R$ ") + fmtReceber(recebido) + QStringLiteral("   |   Parcelado: R$ ")
                       + fmtReceber(parcelado));
    lblPendente->setText(QStringLiteral("Pendente: R$ ") + fmtReceber(FPend));
    RecalcularTotais();
}

void TfrmReceberOS::AplicarModo()
{
    const bool vista = rbVista->isChecked();
    grdFormas->setVisible(vista);
    pnlTotais->setVisible(vista);
    pnlParcelas->setVisible(!vista);
}

Decimal TfrmReceberOS::ValorDaLinha(int linha) const
{
    const QTableWidgetItem *it = grdFormas->item(linha, 1);
    return it ? TRecebimentoOS::LerValor(it->text()) : Decimal();
}

void TfrmReceberOS::DefinirValor(int linha, const QString &texto)
{
    if (QTableWidgetItem *it = grdFormas->item(linha, 1))
        it->setText(texto);
}

void TfrmReceberOS::reescreverCelulas()
{
    const QSignalBlocker b(grdFormas);
    for (int i = 0; i < grdFormas->rowCount(); ++i)
        if (QTableWidgetItem *it = grdFormas->item(i, 1))
            it->setText(TRecebimentoOS::TextoCelula(TRecebimentoOS::LerValor(it->text())));
    grdFormas->viewport()->update();
}

void TfrmReceberOS::RecalcularTotais()
{
    if (!lblInformado)
        return;
    Decimal informado, dinheiro;
    for (int i = 0; i < int(FFormas.size()); ++i) {
        const Decimal v = ValorDaLinha(i);
        informado += v;
        if (FFormas[size_t(i)].Tipo == QLatin1String("D"))
            dinheiro += v;
    }
    lblInformado->setText(QStringLiteral("Informado: R$ ") + fmtReceber(informado));
    const Decimal excesso = informado - FPend;
    if (!(FPend > TOL_RECEBER)) {
        // nothing owed: what is typed is not change of a payment
        lblRestante->setText(QStringLiteral("Restante: R$ 0,00"));
        lblTroco->setText(informado > NADA_RECEBER ? QString::fromUtf8(kNadaPendenteOS) : QString());
        lblTroco->setStyleSheet(QStringLiteral("color:#FF0000;font-size:13px;font-weight:600;"));
    } else if (excesso > TOL_RECEBER) {
        lblRestante->setText(QStringLiteral("Restante: R$ 0,00"));
        if (excesso <= dinheiro + TOL_RECEBER) {
            lblTroco->setText(QStringLiteral("TROCO (dinheiro): R$ ") + fmtReceber(excesso));
            lblTroco->setStyleSheet(QStringLiteral("color:#008000;font-size:13px;font-weight:600;"));
        } else {
            lblTroco->setText(QStringLiteral("Excedente sem DINHEIRO suficiente!"));
            lblTroco->setStyleSheet(QStringLiteral("color:#FF0000;font-size:13px;font-weight:600;"));
        }
    } else {
        lblRestante->setText(QStringLiteral("Restante: R$ ") + fmtReceber(FPend - informado));
        lblTroco->clear();
    }
}

void TfrmReceberOS::Confirmar()
{
    // A value still being typed in its cell counts as entered (the open cell's editor is the
    // grid's viewport's own child).
    for (QWidget *w : grdFormas->viewport()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (w->isVisible()) {
                emit grdFormas->itemDelegate()->commitData(w);
                emit grdFormas->itemDelegate()->closeEditor(w);
            }
    if (rbPrazo->isChecked())
        confirmarAPrazo();
    else
        confirmarAVista();
}

void TfrmReceberOS::confirmarAPrazo()
{
    const int parcelas = numeroOuReceber(edtParcelas->text(), 1);
    const int intervalo = numeroOuReceber(edtIntervalo->text(), 30);
    QString msg;
    if (TOSController::GerarParcelasOS(FOS, parcelas, edtVencimento->date(), intervalo, msg)) {
        FFez = true;
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Parcela(s) gerada(s) no contas a receber."));
        accept();
    } else {
        TDialogo::Avisar(QStringLiteral("Atenção"), msg);
    }
}

bool TfrmReceberOS::GarantirCaixaAberto()
{
    int caixa = 0, lote = 0;
    if (TRecebimentoOS::CaixaAbertoDoOperador(caixa, lote)) {
        FDados.idCaixa = caixa;
        FDados.Lote = lote;
        return true;
    }
    if (!TDialogo::Confirmar(QStringLiteral("Caixa fechado"),
                             QStringLiteral("O caixa do operador está FECHADO.") + nlReceber
                                 + QStringLiteral("Para receber à vista o valor precisa entrar na gaveta do caixa aberto (fechamento de caixa).") + nlReceber + nlReceber
                                 + QStringLiteral("SIM = abrir o caixa agora (mesma tela da venda/VUK)") + nlReceber + QStringLiteral("NÃO = voltar sem receber"),
                             {}, QString(), QStringLiteral("Sim"), QStringLiteral("Não")))
        return false;
    if (OnAbrirCaixa) {
        const QString tela = FDados.tela;
        FDados.tela = QStringLiteral("OS");
        try {
            OnAbrirCaixa(FDados, this);
        } catch (const std::exception &e) {
            TLog::Erro(QStringLiteral("OS"), QStringLiteral("abertura de caixa"), QString::fromUtf8(e.what()));
        }
        FDados.tela = tela;
    }
    if (TRecebimentoOS::CaixaAbertoDoOperador(caixa, lote)) {
        FDados.idCaixa = caixa;
        FDados.Lote = lote;
        return true;
    }
    TDialogo::Avisar(QStringLiteral("Caixa fechado"), QStringLiteral("O caixa continua fechado. O recebimento não foi feito."));
    return false;
}

TCobrancaOS TfrmReceberOS::receberNoPOS(const TFormaRecebimentoOS &f, const Decimal &valor)
{
    if (!OnReceberNoPOS) {
        TDialogo::Avisar(QStringLiteral("TEF POS"), QStringLiteral("Pagamento NÃO aprovado no POS. As formas já registradas permanecem; ajuste e confirme o restante."));
        return {};
    }
    return OnReceberNoPOS(FDados, FOS, FCliente, f, valor, this);
}

TCobrancaOS TfrmReceberOS::receberPix(const Decimal &valor)
{
    TCobrancaOS r;
    if (OnReceberPix)
        r = OnReceberPix(FDados, FOS, FCliente, valor, this);
    if (!r.Aprovado)
        TDialogo::Avisar(QStringLiteral("PIX"), QStringLiteral("Pagamento PIX não confirmado. As formas já registradas permanecem; ajuste e confirme o restante."));
    return r;
}

void TfrmReceberOS::confirmarAVista()
{
    std::vector<TLinhaRecebimentoOS> linhas;
    for (int i = 0; i < int(FFormas.size()); ++i)
        linhas.push_back({FFormas[size_t(i)], ValorDaLinha(i)});
    const auto tot = TRecebimentoOS::Totais(linhas);
    if (tot.Informado <= NADA_RECEBER) {
        TDialogo::Avisar(QStringLiteral("Receber"), QStringLiteral("Informe o valor em pelo menos uma forma de pagamento."));
        return;
    }
    if (!(FPend > TOL_RECEBER)) {
        // With nothing owed every cash amount would be change and nothing would be recorded.
        TDialogo::Avisar(QStringLiteral("Receber"), QString::fromUtf8(kNadaPendenteOS));
        return;
    }
    const Decimal excesso = tot.Informado - FPend;
    if (excesso > TOL_RECEBER) {
        if (excesso > tot.Dinheiro + TOL_RECEBER) {
            TDialogo::Avisar(QStringLiteral("Receber"), QStringLiteral("O total informado (R$ ") + fmtReceber(tot.Informado) + QStringLiteral(") passa do pendente (R$ ")
                                                             + fmtReceber(FPend) + QStringLiteral(") e o excedente não está em DINHEIRO.") + nlReceber
                                                             + QStringLiteral("Só existe troco de DINHEIRO."));
            return;
        }
        if (!TDialogo::Confirmar(QStringLiteral("Troco"), QStringLiteral("Troco em dinheiro: R$ ") + fmtReceber(excesso) + QStringLiteral(".") + nlReceber
                                                              + QStringLiteral("Confirmar o recebimento?"),
                                 {}, QString(), QStringLiteral("Sim"), QStringLiteral("Não")))
            return;
    }
    if (tot.Credito > Decimal()) {
        const int padrao = TRecebimentoOS::ClientePadrao();
        if (FCliente < 1 || FCliente == padrao) {
            TDialogo::Avisar(QStringLiteral("Crédito de cliente"),
                             QStringLiteral("Crédito de cliente exige a OS com o CLIENTE identificado (não pode ser o consumidor final)."));
            return;
        }
        const Decimal saldo = devolucao::TDevolucaoController::SaldoCreditoCliente(FDados, FCliente);
        if (tot.Credito > saldo + TOL_RECEBER) {
            TDialogo::Avisar(QStringLiteral("Crédito de cliente"), QStringLiteral("Saldo de crédito insuficiente.") + nlReceber + QStringLiteral("Saldo do cliente: R$ ")
                                                                       + fmtReceber(saldo) + nlReceber + QStringLiteral("Informado em crédito: R$ ") + fmtReceber(tot.Credito));
            return;
        }
    }
    if (!GarantirCaixaAberto())
        return;
    const bool superTef = [&] {
        db::Query q(FDados.Conexao);
        q.exec(QStringLiteral("SELECT COALESCE(SUPER_TEF_ATIVO, 0) FROM EMPRESA WHERE CODIGO = :E"), {{"E", FDados.idEmpresa}});
        return q.next() && q.field(0).asInt() == 1;
    }();
    for (const TLinhaRecebimentoOS &l : TRecebimentoOS::AplicarTroco(linhas, FPend)) {
        QString nota;
        bool cobrado = false;
        const int credito = l.Forma.UsaCred ? FCliente : 0;
        QString msg;
        if ((l.Forma.UsaSTef && superTef) || (!l.Forma.UsaTef && l.Forma.Tipo == QLatin1String("I"))) {
            // Money moves outside: what ReceberOS would refuse is refused before the charge.
            if (!TOSController::PodeReceberOS(FOS, l.Valor, credito, msg)) {
                TDialogo::Avisar(QStringLiteral("Receber"), QStringLiteral("Falha na forma \"") + l.Forma.Descricao + QStringLiteral("\": ") + msg + nlReceber
                                                                 + QStringLiteral("As formas já confirmadas permanecem registradas - ajuste e confirme o restante."));
                CarregarCabecalho();
                return;
            }
        }
        if (l.Forma.UsaSTef && superTef) {
            const TCobrancaOS c = receberNoPOS(l.Forma, l.Valor);
            if (!c.Aprovado) {
                CarregarCabecalho();
                return;
            }
            nota = c.Nota;
            cobrado = true;
        } else if (l.Forma.UsaTef) {
            TDialogo::Avisar(QStringLiteral("TEF"), QStringLiteral("Esta forma está marcada para TEF de PINPAD, que ainda não foi liberado no recebimento da OS (será "
                                                                   "habilitado após validação com o equipamento).")
                                                        + nlReceber + QStringLiteral("Use uma forma POS (SuperTEF) ou registre por outra forma."));
            CarregarCabecalho();
            return;
        } else if (l.Forma.Tipo == QLatin1String("I")) {
            const TCobrancaOS c = receberPix(l.Valor);
            if (!c.Aprovado) {
                CarregarCabecalho();
                return;
            }
            nota = c.Nota;
            cobrado = true;
        }
        if (!TOSController::ReceberOS(FOS, l.Valor, l.Forma.Codigo, nota, credito, msg)) {
            QString texto = QStringLiteral("Falha na forma \"") + l.Forma.Descricao + QStringLiteral("\": ") + msg + nlReceber
                + QStringLiteral("As formas já confirmadas permanecem registradas - ajuste e confirme o restante.");
            if (cobrado) {
                // The customer paid outside and the order kept nothing: say so where it stays.
                TLog::Erro(QStringLiteral("OS"), QStringLiteral("pagamento aprovado não registrado na OS ") + QString::number(FOS),
                           QStringLiteral("forma ") + l.Forma.Descricao + QStringLiteral(", valor R$ ") + fmtReceber(l.Valor) + QStringLiteral(", ") + nota
                               + QStringLiteral(": ") + msg);
                texto += nlReceber + QStringLiteral("O pagamento aprovado (") + nota + QStringLiteral(") não foi registrado na OS: registre-o à mão ou estorne-o.");
            }
            TDialogo::Avisar(QStringLiteral("Receber"), texto);
            CarregarCabecalho();
            return;
        }
        FFez = true;
    }
    CarregarCabecalho();
    {
        const QSignalBlocker b(grdFormas);
        for (int i = 0; i < grdFormas->rowCount(); ++i)
            DefinirValor(i, QString());
    }
    RecalcularTotais();
    TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Recebimento registrado no caixa."));
    accept();
}

void TfrmReceberOS::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_F2) {
        Confirmar();
        return;
    }
    if (e->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    QDialog::keyPressEvent(e);
}

bool AbrirReceberOS(int aOS, QWidget *aPai)
{
    TfrmReceberOS f(DadosOS(), aOS, aPai);
    f.exec();
    return f.FFez;
}

} // namespace os
