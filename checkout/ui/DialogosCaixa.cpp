/*
 * Builds the two cash dialogs and passes what is typed in them to a rules object that each one
 * owns. In the opening dialog Preparar must run before exec, since it loads the till list that
 * Abrir later indexes, and the result of the rules decides whether the dialog closes or where the
 * focus goes. The supply and withdrawal dialog loads its data in the constructor, and its Gravar
 * copies the fields into the rules' Mov before asking them to save. The till and plan combo boxes
 * hold texts alone, so a row number becomes a code through a list kept in the same order.
 */
#include "checkout/ui/DialogosCaixa.h"

#include "checkout/VendaVuk.h"
#include "core/access/ui/Supervisor.h"
#include "core/data/Dados.h"
#include "core/data/Formatacao.h"
#include "base/log/Log.h"
#include "ui/Botoes.h"
#include "ui/Campos.h"
#include "ui/Dialogo.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

QLabel *rotulo(const QString &texto, QWidget *pai)
{
    auto *l = new QLabel(texto, pai);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

TBotaoBS *botao(const QString &texto, TFuncaoBotao funcao, QWidget *pai)
{
    auto *b = new TBotaoBS(pai);
    b->PorFuncao(funcao);
    b->PorEstilo(EstiloDaFuncao(funcao));
    b->PorTom(TomDaFuncao(funcao, false));
    b->setText(texto);
    b->setMinimumWidth(140);
    return b;
}

// The fund and value fields take digits, the comma and the editing keys only.
bool teclaDeValor(QKeyEvent *k)
{
    switch (k->key()) {
    case Qt::Key_Backspace: case Qt::Key_Tab: case Qt::Key_Return: case Qt::Key_Enter: case Qt::Key_Escape:
    case Qt::Key_Left: case Qt::Key_Right: case Qt::Key_Delete: case Qt::Key_Home: case Qt::Key_End:
        return true;
    default:
        break;
    }
    const QString t = k->text();
    if (t.isEmpty() || !t.at(0).isPrint())
        return true; // function keys (F10, Esc...) go on to the dialog
    // One digit or a comma passes: "5" and "," reach the field, while "." and "-" do not.
    return t.size() == 1 && (t.at(0).isDigit() || t == QLatin1String(","));
}

// Swallows refused keys in the field it is installed on. Returning true ends the event there, so
// neither the field nor the dialog sees the key; other event types pass untouched.
class FiltroValor : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *, QEvent *e) override
    {
        return e->type() == QEvent::KeyPress && !teclaDeValor(static_cast<QKeyEvent *>(e));
    }
};

} // namespace

// ---------------------------------------------------------------- opening

TfrmAbreCaixa::TfrmAbreCaixa(TDados &dados, QWidget *parent) : QDialog(parent), FDados(dados), FRegras(dados)
{
    setWindowTitle(QStringLiteral("Abertura do Caixa"));
    setStyleSheet(QStringLiteral("QDialog{background:#F4F6F9;} QLineEdit{background:white;border:1px solid #6C757D;"
                                 "border-radius:4px;padding:6px;font-size:16px;}"));
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(24, 20, 24, 20);
    lay->setSpacing(8);
    lay->addWidget(rotulo(QStringLiteral("Caixa"), this));
    cbCaixa = new TCampoLista(this);
    cbCaixa->setMinimumHeight(38);
    lay->addWidget(cbCaixa);
    lay->addWidget(rotulo(QStringLiteral("Fundo de troco (R$)"), this));
    edtValor = new QLineEdit(QStringLiteral("0,00"), this);
    edtValor->setAlignment(Qt::AlignRight);
    // The filter is a child of the field and is deleted along with it.
    edtValor->installEventFilter(new FiltroValor(edtValor));
    lay->addWidget(edtValor);
    auto *botoes = new QHBoxLayout;
    btnCancelar = botao(QStringLiteral("Esc | Sair"), fnSair, this);
    btnAbrir = botao(QStringLiteral("F10 | Abrir"), fnGravar, this);
    botoes->addWidget(btnCancelar);
    botoes->addStretch();
    botoes->addWidget(btnAbrir);
    lay->addSpacing(12);
    lay->addLayout(botoes);
    connect(btnAbrir, &TBotaoBS::clicked, this, &TfrmAbreCaixa::Abrir);
    connect(btnCancelar, &TBotaoBS::clicked, this, &TfrmAbreCaixa::Sair);
    resize(420, 260);
}

// Rows go in the order of FRegras.Lista, so a row number in cbCaixa is also an index into that
// list. Preparar and Abrir both depend on this.
void TfrmAbreCaixa::preencherLista()
{
    QStringList nomes;
    for (const vuk::TCaixaLivre &c : FRegras.Lista)
        nomes << c.Descricao;
    cbCaixa->PorItens(nomes);
    // A refill leaves no row selected, and Abrir reads that as till 0.
    cbCaixa->setItemIndex(-1);
}

// Call this before exec, because the constructor leaves the till list empty. Mostrar comes first:
// its answer enables or disables the open button, and the combo box is filled from Lista after it.
void TfrmAbreCaixa::Preparar()
{
    const bool tem = FRegras.Mostrar();
    preencherLista();
    btnAbrir->setEnabled(tem);
    if (tem) {
        const int pre = FRegras.Preselecao();
        // Looks up the preselected code's row. If no till has that code, the combo box stays
        // without a selection.
        for (size_t i = 0; i < FRegras.Lista.size(); ++i)
            if (FRegras.Lista[i].Codigo == pre)
                cbCaixa->setItemIndex(int(i));
    }
    cbCaixa->setFocus();
}

void TfrmAbreCaixa::Abrir()
{
    const int i = cbCaixa->ItemIndex();
    // With three tills, row 2 gives Lista[2].Codigo, while row -1 (nothing chosen) gives 0.
    // Refusing a missing choice is left to the rules.
    const int caixa = i >= 0 && i < int(FRegras.Lista.size()) ? FRegras.Lista[size_t(i)].Codigo : 0;
    try {
        // Only Aberto closes the dialog. The other results keep it open so the operator can
        // correct the entry and try again.
        switch (FRegras.Abrir(caixa, edtValor->text())) {
        case vuk::TAberturaCaixa::TResultado::Aberto:
            accept();
            break;
        case vuk::TAberturaCaixa::TResultado::Recusado:
            // Shows the rules' current list again and drops the selection, so a till has to be
            // picked anew.
            preencherLista();
            break;
        case vuk::TAberturaCaixa::TResultado::Invalido:
            cbCaixa->setFocus();
            break;
        case vuk::TAberturaCaixa::TResultado::ValorInvalido:
            edtValor->setFocus();
            // Selecting the whole text lets the next digit replace the rejected value.
            edtValor->selectAll();
            break;
        case vuk::TAberturaCaixa::TResultado::Nada:
            break;
        }
    } catch (const vuk::TErroVuk &e) {
        // The error is shown here because an exception must not escape from a slot into Qt's event
        // loop. The dialog stays open.
        TDialogo::Erro(QStringLiteral("Erro"), e.Texto);
    }
}

void TfrmAbreCaixa::Sair()
{
    if (TDialogo::Confirmar(QString::fromUtf8("Confirmação"), QStringLiteral("Deseja Sair da Tela?")))
        reject();
}

void TfrmAbreCaixa::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_F10) {
        btnAbrir->Click();
        return;
    }
    // Esc is taken before QDialog gets it, since QDialog would reject at once and skip the
    // question asked by Sair.
    if (e->key() == Qt::Key_Escape) {
        btnCancelar->Click();
        return;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // Enter walks to the next field instead of pressing a default button, so it can't open the
        // till by accident.
        focusNextChild();
        return;
    }
    QDialog::keyPressEvent(e);
}

bool TfrmAbreCaixa::eventFilter(QObject *o, QEvent *e)
{
    return QDialog::eventFilter(o, e);
}

// ---------------------------------------------------------------- supply and withdrawal

TFrmSuprimento_Sangria::TFrmSuprimento_Sangria(TDados &dados, vuk::TTipoMovCaixa tipo, QWidget *parent)
    : QDialog(parent), FDados(dados), FRegras(dados, tipo)
{
    const bool sangria = tipo == vuk::TTipoMovCaixa::Sangria;
    setWindowTitle(sangria ? QStringLiteral("SANGRIA") : QStringLiteral("SUPRIMENTO"));
    setStyleSheet(QStringLiteral("QDialog{background:#F4F6F9;} QLineEdit{background:white;border:1px solid #6C757D;"
                                 "border-radius:4px;padding:6px;font-size:16px;}"));
    // Runs before the fields are built, because edtHistorico takes its starting text from
    // FRegras.Mov.
    FRegras.Preparar();
    // Asks a supervisor and answers with an id, where 0 means refused. The flag is cleared first
    // so that an earlier approval can't count for this one. An approval with id 0 still returns 1,
    // and one with id 7 returns 7.
    FRegras.Autorizar = [this]() -> int {
        FDados.vAutorizar = false;
        TFrmSupervisor::Autorizar(QStringLiteral("Confirmar a sangria do caixa."));
        return FDados.vAutorizar ? std::max(1, FDados.idSupervisorAutorizou) : 0;
    };
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(24, 20, 24, 20);
    lay->setSpacing(8);
    lay->addWidget(rotulo(QStringLiteral("Valor"), this));
    edtValor = new QLineEdit(QStringLiteral("0,00"), this);
    edtValor->setAlignment(Qt::AlignRight);
    edtValor->setStyleSheet(sangria ? QStringLiteral("background:#F8D7DA;font-size:22px;font-weight:bold;")
                                    : QStringLiteral("background:#D1E7DD;font-size:22px;font-weight:bold;"));
    edtValor->installEventFilter(new FiltroValor(edtValor));
    lay->addWidget(edtValor);
    lay->addWidget(rotulo(QString::fromUtf8("Histórico"), this));
    edtHistorico = new QLineEdit(FRegras.Mov.Historico, this);
    edtHistorico->setMaxLength(50);
    // Turns the history into capitals while it is typed. textEdited is not emitted by setText, so
    // the handler doesn't call itself; setText moves the cursor to the end, so its position is put
    // back for edits in the middle.
    connect(edtHistorico, &QLineEdit::textEdited, edtHistorico, [this](const QString &t) {
        const int pos = edtHistorico->cursorPosition();
        edtHistorico->setText(t.toUpper());
        edtHistorico->setCursorPosition(pos);
    });
    lay->addWidget(edtHistorico);
    lay->addWidget(rotulo(QStringLiteral("Tipo de Contas"), this));
    cbPlano = new TCampoLista(this);
    cbPlano->setMinimumHeight(38);
    QStringList planos;
    {
        // FPlanos and planos grow in the same loop, so row i of cbPlano belongs to FPlanos[i].
        // Skipping or sorting one without the other would save the wrong plan.
        db::Query q(dados.Conexao);
        q.exec(QStringLiteral("SELECT CODIGO, DESCRICAO FROM PLANO ORDER BY DESCRICAO"));
        while (q.next()) {
            FPlanos.push_back(int(q.field(0).asInt()));
            planos << q.field(1).asString().trimmed();
        }
        // Ends the read before the dialog starts waiting for the operator.
        dados.Conexao.commit();
    }
    cbPlano->PorItens(planos);
    lay->addWidget(cbPlano);
    if (sangria) {
        lay->addWidget(rotulo(QStringLiteral("Destino do Lançamento"), this));
        cbDestino = new TCampoLista(this);
        cbDestino->setMinimumHeight(38);
        // Gravar goes by position: row 1 is RetiradaDinheiro and any other is CaixaGeral. Keep
        // this order when changing the texts.
        cbDestino->PorItens({QStringLiteral("SANGRIA P/ CAIXA GERAL"), QStringLiteral("RETIRADA DE DINHEIRO")});
        cbDestino->setItemIndex(0);
        lay->addWidget(cbDestino);
    }
    auto *botoes = new QHBoxLayout;
    btnCancelar = botao(QStringLiteral("Esc | Cancelar"), fnSair, this);
    btnGravar = botao(QStringLiteral("F10 | Gravar"), fnGravar, this);
    botoes->addWidget(btnCancelar);
    botoes->addStretch();
    botoes->addWidget(btnGravar);
    lay->addSpacing(12);
    lay->addLayout(botoes);
    connect(btnGravar, &TBotaoBS::clicked, this, &TFrmSuprimento_Sangria::Gravar);
    connect(btnCancelar, &TBotaoBS::clicked, this, &QDialog::reject);
    resize(440, sangria ? 400 : 330);
}

void TFrmSuprimento_Sangria::Gravar()
{
    const formatacao::TValorDigitado lido = formatacao::LerValorDigitado(edtValor->text());
    // An unreadable value stops here, before anything is written to FRegras.Mov.
    if (!lido.valido) {
        TDialogo::Avisar(QStringLiteral("Valor inválido"), lido.mensagem);
        edtValor->setFocus();
        edtValor->selectAll();
        return;
    }
    edtHistorico->setFocus();
    const db::Decimal d = lido.valor;
    // The movement's type picks the side: 150,00 goes to Saida in a withdrawal and to Entrada in a
    // supply.
    if (FRegras.Mov.Tipo == vuk::TTipoMovCaixa::Sangria)
        FRegras.Mov.Saida = d;
    else
        FRegras.Mov.Entrada = d;
    FRegras.Mov.Historico = edtHistorico->text();
    const int i = cbPlano->ItemIndex();
    // No chosen plan is passed on as 0.
    FRegras.Mov.Plano = i >= 0 && i < int(FPlanos.size()) ? FPlanos[size_t(i)] : 0;
    // cbDestino exists in a withdrawal alone; for a supply the pointer is null and Destino is left
    // as it was.
    if (cbDestino)
        FRegras.Mov.Destino = cbDestino->ItemIndex() == 1 ? vuk::TDestinoSangria::RetiradaDinheiro : vuk::TDestinoSangria::CaixaGeral;
    try {
        // False keeps the dialog open with its fields intact, and the next attempt overwrites the
        // same Mov.
        if (FRegras.Gravar())
            accept();
    } catch (const vuk::TErroVuk &e) {
        TDialogo::Erro(QStringLiteral("Erro"), e.Texto);
    }
}

void TFrmSuprimento_Sangria::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_F10) {
        btnGravar->Click();
        return;
    }
    if (e->key() == Qt::Key_Escape) {
        // Leaves without asking, unlike the opening dialog.
        reject();
        return;
    }
    QDialog::keyPressEvent(e);
}
