/*
 * Collects how a product's sizes are to be made and creates them, either as rows in that product's
 * grid or as one product per size. Escolha gathers the widgets into one TEscolhaGrade, and
 * Atualizar passes it through PreviaGrade to show the outcome and enable the generate button.
 * Gerar repeats that check before writing, so the screen and the result follow the same rules. The
 * grouped path also updates the caller's TCadastroProduto, which is held by reference and must
 * outlive the dialog.
 */
#include "products/ui/FrmGradeAuto.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "catalogue/ui/KitEstoque.h"
#include "core/data/Dados.h"
#include "products/CadastroProduto.h"
#include "ui/Abas.h"
#include "ui/CampoData.h"
#include "ui/Campos.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

using namespace produtos;

namespace {

const QString kTitulo = QStringLiteral("Gerar Grade Automática");
// Each hint serves twice: as the tip of its mode button and as the text below the buttons, which
// escolherModo swaps.
const QString kDicaAgrupado = QStringLiteral("Os tamanhos entram na grade DESTE produto. No Vuk o operador escolhe o tamanho na hora da venda.");
const QString kDicaIndividual = QStringLiteral("Cada tamanho vira um produto separado, com código de barras próprio e saldo próprio.");

// With digitos the validator admits zero to six digits, so an empty field and 999999 both pass,
// while a sign or a separator can't be typed. The validator is a child of the edit and is
// destroyed with it.
QLineEdit *Edit(QWidget *pai, const QString &nome, const QString &texto, bool digitos)
{
    auto *e = new QLineEdit(texto, pai);
    e->setObjectName(nome);
    if (digitos)
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,6}")), e));
    return e;
}

QLabel *Valor(const QString &t, QWidget *pai, int px = 15, bool negrito = true)
{
    auto *l = new QLabel(t, pai);
    l->setFont(FontePx(px, negrito));
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("background: transparent;"));
    return l;
}

} // namespace

// Builds the cards, then connects the signals, then calls Atualizar. The order matters: Atualizar
// reads the edits and writes to the preview labels and btnGerar, so a signal arriving earlier
// would use pointers not yet set.
Tfrmgradeauto::Tfrmgradeauto(TDados &dados, TDMEstoque &estoque, TCadastroProduto &cadastro, QWidget *parent)
    : QDialog(parent), dados_(dados), estoque_(estoque), cad_(cadastro)
{
    TLog::Passo(QStringLiteral("Produtos"), QStringLiteral("abrindo a geracao automatica de grade"), QString());
    setObjectName(QStringLiteral("Tfrmgradeauto"));
    setWindowTitle(kTitulo);
    resize(820, 600);
    QVBoxLayout *corpo = kitestoque::Janela(this, kTitulo,
                                            QStringLiteral("Cria de uma vez todos os tamanhos deste produto. Escolha como os tamanhos são formados e se cada um "
                                                           "vira um produto separado."));

    // Product card.
    auto *gp = new QGridLayout;
    gp->addWidget(kitestoque::Rotulo(QStringLiteral("Produto"), this), 0, 0);
    gp->addWidget(kitestoque::Rotulo(QStringLiteral("Código"), this), 0, 1);
    gp->addWidget(Valor(cad_.Texto(QStringLiteral("DESCRICAO")).trimmed(), this), 1, 0);
    // A record still being inserted shows (novo) even if it already has a code.
    gp->addWidget(Valor(cad_.Codigo() > 0 && !cad_.Inserindo() ? QString::number(cad_.Codigo()) : QStringLiteral("(novo)"), this), 1, 1);
    gp->setColumnStretch(0, 1);
    corpo->addWidget(kitestoque::Cartao(this, QString(), gp));

    auto *meio = new QHBoxLayout;
    meio->setSpacing(10);
    // Sizes card.
    auto *vt = new QVBoxLayout;
    auto *tipos = new QHBoxLayout;
    btnNumero = kitestoque::Botao(this, QStringLiteral("Número (calçado)"), QStringLiteral("Gera a faixa de números que você informar, de um em um."),
                                  ebPrimario);
    // The outline tone here and the hidden roupaBox_ below draw number sizes as the chosen kind
    // without calling escolherTipo, so they have to agree with the starting value of numeros_. The
    // mode buttons are tied to individual_ in the same way.
    btnRoupa = kitestoque::Botao(this, QStringLiteral("Roupa (P, M, G)"), QStringLiteral("Gera exatamente os tamanhos que você escrever na lista."),
                                 ebPrimario, QString(), tmContorno);
    tipos->addWidget(btnNumero);
    tipos->addWidget(btnRoupa);
    tipos->addStretch(1);
    vt->addLayout(tipos);
    numerosBox_ = new QWidget(this);
    auto *gn = new QGridLayout(numerosBox_);
    gn->setContentsMargins(0, 0, 0, 0);
    edtDe = Edit(numerosBox_, QStringLiteral("edtDe"), QStringLiteral("28"), true);
    edtAte = Edit(numerosBox_, QStringLiteral("edtAte"), QStringLiteral("39"), true);
    cbDupla = new TCampoLista(numerosBox_);
    cbDupla->setObjectName(QStringLiteral("cbDupla"));
    // The order counts: Escolha takes index 1 as Sim.
    cbDupla->PorItens({QStringLiteral("Não"), QStringLiteral("Sim")});
    cbDupla->setItemIndex(0);
    cbDupla->setToolTip(QStringLiteral("Sim gera 28/29, 29/30... em vez de 28, 29, 30"));
    gn->addWidget(kitestoque::Rotulo(QStringLiteral("Do tamanho"), numerosBox_), 0, 0);
    gn->addWidget(kitestoque::Rotulo(QStringLiteral("Até o tamanho"), numerosBox_), 0, 1);
    gn->addWidget(kitestoque::Rotulo(QStringLiteral("Numeração dupla"), numerosBox_), 0, 2);
    gn->addWidget(kitestoque::Caixa(edtDe), 1, 0);
    gn->addWidget(kitestoque::Caixa(edtAte), 1, 1);
    gn->addWidget(cbDupla, 1, 2);
    vt->addWidget(numerosBox_);
    roupaBox_ = new QWidget(this);
    auto *vr = new QVBoxLayout(roupaBox_);
    vr->setContentsMargins(0, 0, 0, 0);
    edtLista = Edit(roupaBox_, QStringLiteral("edtLista"), QStringLiteral("PP,P,M,G,GG,XG"), false);
    vr->addWidget(kitestoque::Rotulo(QStringLiteral("Tamanhos (separe por vírgula)"), roupaBox_));
    vr->addWidget(kitestoque::Caixa(edtLista));
    roupaBox_->hide();
    vt->addWidget(roupaBox_);
    auto *gc = new QGridLayout;
    edtCor = Edit(this, QStringLiteral("edtCor"), QString(), false);
    edtCor->setMaxLength(70);
    edtSaldo = Edit(this, QStringLiteral("edtSaldo"), QStringLiteral("12"), true);
    gc->addWidget(kitestoque::Rotulo(QStringLiteral("Cor"), this), 0, 0);
    gc->addWidget(kitestoque::Rotulo(QStringLiteral("Saldo em cada tamanho"), this), 0, 1);
    gc->addWidget(kitestoque::Caixa(edtCor), 1, 0);
    gc->addWidget(kitestoque::Caixa(edtSaldo), 1, 1);
    vt->addLayout(gc);
    vt->addStretch(1);
    meio->addWidget(kitestoque::Cartao(this, QStringLiteral("Os tamanhos"), vt), 3);

    // Mode card.
    auto *vm = new QVBoxLayout;
    auto *modos = new QHBoxLayout;
    btnAgrupado = kitestoque::Botao(this, QStringLiteral("Agrupado"), kDicaAgrupado, ebPrimario);
    btnIndividual = kitestoque::Botao(this, QStringLiteral("Individual"), kDicaIndividual, ebPrimario, QString(), tmContorno);
    modos->addWidget(btnAgrupado);
    modos->addWidget(btnIndividual);
    modos->addStretch(1);
    vm->addLayout(modos);
    lbDicaModo = Valor(kDicaAgrupado, this, 13, false);
    lbDicaModo->setObjectName(QStringLiteral("lbDicaModo"));
    vm->addWidget(lbDicaModo);
    vm->addStretch(1);
    meio->addWidget(kitestoque::Cartao(this, QStringLiteral("Como gerar"), vm), 2);
    corpo->addLayout(meio, 1);

    // Preview card.
    auto *vp = new QVBoxLayout;
    lbTituloPrevia = Valor(QString(), this, 14);
    lbPrevia = Valor(QString(), this, 18);
    lbPrevia->setObjectName(QStringLiteral("lbPrevia"));
    lbDetalhe = Valor(QString(), this, 13, false);
    lbDetalhe->setObjectName(QStringLiteral("lbDetalhe"));
    vp->addWidget(lbTituloPrevia);
    vp->addWidget(lbPrevia);
    vp->addWidget(lbDetalhe);
    corpo->addWidget(kitestoque::Cartao(this, QString(), vp));

    TPainelBS *rodape = kitestoque::Rodape(this);
    btnGerar = kitestoque::NoRodape(rodape, QStringLiteral("F2 · Gerar Grade"), QStringLiteral("Cria os tamanhos com o que está na tela"), fnGravar,
                                    kitestoque::GlGravar, [this] { Gerar(); });
    btnSair = kitestoque::NoRodape(rodape, QStringLiteral("ESC · Sair"), QStringLiteral("Fecha sem gerar nada"), fnSair, kitestoque::GlSair,
                                   [this] { reject(); });
    ArrumarRodape(rodape);
    CriarFocoSublinhado(this);

    connect(btnNumero, &TBotaoBS::clicked, this, [this] { escolherTipo(true); });
    connect(btnRoupa, &TBotaoBS::clicked, this, [this] { escolherTipo(false); });
    connect(btnAgrupado, &TBotaoBS::clicked, this, [this] { escolherModo(false); });
    connect(btnIndividual, &TBotaoBS::clicked, this, [this] { escolherModo(true); });
    // textChanged also fires for setText, so the colour filled in by showEvent refreshes the
    // preview too.
    for (QLineEdit *e : {edtDe, edtAte, edtLista, edtCor, edtSaldo}) {
        connect(e, &QLineEdit::textChanged, this, [this] { Atualizar(); });
        connect(e, &QLineEdit::returnPressed, this, [this] { focusNextChild(); });
    }
    // Upper-cases the colour during typing. setText sends the cursor to the end, so its position
    // is restored; otherwise, after a letter inserted mid-word, the next one would land at the
    // end. textEdited doesn't fire for setText, so the handler doesn't call itself.
    connect(edtCor, &QLineEdit::textEdited, this, [this](const QString &t) {
        const int p = edtCor->cursorPosition();
        edtCor->setText(t.toUpper());
        edtCor->setCursorPosition(p);
    });
    cbDupla->OnTrocar = [this](TCampoLista *) { Atualizar(); };
    // Enter moves by focusNextChild, so this chain is the Enter order as well. Hidden widgets are
    // skipped: with number sizes chosen, cbDupla is followed by edtCor.
    QWidget::setTabOrder(btnNumero, btnRoupa);
    QWidget::setTabOrder(btnRoupa, edtDe);
    QWidget::setTabOrder(edtDe, edtAte);
    QWidget::setTabOrder(edtAte, cbDupla);
    QWidget::setTabOrder(cbDupla, edtLista);
    QWidget::setTabOrder(edtLista, edtCor);
    QWidget::setTabOrder(edtCor, edtSaldo);
    QWidget::setTabOrder(edtSaldo, btnAgrupado);
    QWidget::setTabOrder(btnAgrupado, btnIndividual);
    QWidget::setTabOrder(btnIndividual, btnGerar);
    QWidget::setTabOrder(btnGerar, btnSair);
    Atualizar();
}

// Covers a dialog destroyed while still visible: when the base destructor hides it, this class's
// hideEvent is no longer reached.
Tfrmgradeauto::~Tfrmgradeauto() { LiberarBackdrop(fundo_); }

// Blocks until the dialog closes. After a grouped run, cadastro already holds the new rows when
// this returns.
bool Tfrmgradeauto::Executar(TDados &dados, TDMEstoque &estoque, TCadastroProduto &cadastro, QWidget *parent)
{
    Tfrmgradeauto f(dados, estoque, cadastro, parent);
    f.exec();
    return f.Gerado();
}

// Takes the colour from the record at each show, replacing what was typed before. The backdrop is
// created before the base event, and only when none is held.
void Tfrmgradeauto::showEvent(QShowEvent *e)
{
    edtCor->setText(cad_.Texto(QStringLiteral("COR")).trimmed().toUpper());
    if (!fundo_)
        fundo_ = CriarBackdrop();
    QDialog::showEvent(e);
    edtDe->setFocus();
}

void Tfrmgradeauto::hideEvent(QHideEvent *e)
{
    LiberarBackdrop(fundo_);
    QDialog::hideEvent(e);
}

// numeros_ is set first because Atualizar reads it through Escolha. The boxes change visibility
// before setFocus, so the field receiving the focus is the one on screen. Text in the hidden box
// is kept.
void Tfrmgradeauto::escolherTipo(bool numeros)
{
    numeros_ = numeros;
    btnNumero->PorTom(numeros ? tmCheio : tmContorno);
    btnRoupa->PorTom(numeros ? tmContorno : tmCheio);
    numerosBox_->setVisible(numeros);
    roupaBox_->setVisible(!numeros);
    (numeros ? edtDe : edtLista)->setFocus();
    Atualizar();
}

// Tones and hint are redrawn from the argument, so pressing the active mode again changes nothing.
void Tfrmgradeauto::escolherModo(bool individual)
{
    individual_ = individual;
    btnAgrupado->PorTom(individual ? tmContorno : tmCheio);
    btnIndividual->PorTom(individual ? tmCheio : tmContorno);
    lbDicaModo->setText(individual ? kDicaIndividual : kDicaAgrupado);
    Atualizar();
}

// Copies the field texts without parsing them; PreviaGrade and SaldoDaGrade interpret them. The
// range and the list are both filled in, including the one that is hidden, and Numeros tells which
// was chosen.
TEscolhaGrade Tfrmgradeauto::Escolha() const
{
    TEscolhaGrade e;
    e.Numeros = numeros_;
    e.De = edtDe->text();
    e.Ate = edtAte->text();
    e.Dupla = cbDupla->ItemIndex() == 1;
    e.Lista = edtLista->text();
    e.Cor = edtCor->text();
    e.Saldo = edtSaldo->text();
    e.Individual = individual_;
    return e;
}

// Turns the current choice into screen state. An invalid one shows its preview in red, disables
// btnGerar and puts the reason in the button's tip.
void Tfrmgradeauto::Atualizar()
{
    const TPreviaGrade p = PreviaGrade(Escolha());
    lbTituloPrevia->setText(p.Titulo);
    lbPrevia->setText(p.Principal);
    lbPrevia->setStyleSheet(p.Valida ? QStringLiteral("background: transparent; color: #212529;")
                                     : QStringLiteral("background: transparent; color: #B02A37;"));
    lbDetalhe->setText(p.Detalhe);
    btnGerar->setEnabled(p.Valida);
    btnGerar->PorDica(p.Valida ? QStringLiteral("Cria os tamanhos com o que está na tela") : p.Mensagem);
}

// Checks, asks, writes and closes, in that order. It returns true once the sizes exist; each
// refusal returns false and leaves the dialog open for a correction. The choice is taken once at
// the top, so the check and the writing use the same values.
bool Tfrmgradeauto::Gerar()
{
    const TEscolhaGrade e = Escolha();
    const TPreviaGrade p = PreviaGrade(e);
    const int saldo = SaldoDaGrade(e.Saldo);
    if (!p.Valida) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), p.Mensagem);
        return false;
    }
    // Grouped sizes attach to an existing product code, so an unsaved record is turned back.
    // Individual mode skips this test, since each size becomes a product of its own.
    if (!e.Individual && (cad_.Inserindo() || cad_.Codigo() <= 0)) {
        TDialogo::Avisar(kTitulo, QStringLiteral("Grave o produto (F5) antes de gerar a grade agrupada: os tamanhos entram na grade dele."));
        return false;
    }
    bool pai = false;
    // Answering no doesn't cancel the run; it goes to GerarAgrupado as pai = false. Individual
    // mode doesn't ask.
    if (!e.Individual)
        pai = TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Deseja atualizar Saldo do Produto Pai ?"));
    TLog::Info(QStringLiteral("Produtos"), QStringLiteral("gerando grade automatica"),
               QStringLiteral("modo=%1 tamanhos=%2 saldo=%3").arg(ModoDaGrade(e)).arg(p.Tamanhos.size()).arg(saldo));
    TGradeAutomatica g(dados_, estoque_);
    // A non-empty text is a refusal and is shown to the operator. It is tested before anything is
    // written and for both modes, although the individual path writes through cad_ and not through
    // g.
    const QString recusa = g.Recusa();
    if (!recusa.isEmpty()) {
        TLog::Aviso(QStringLiteral("Produtos"), QStringLiteral("transacao ja ativa na conexao"), QStringLiteral("a grade nao foi gerada"));
        TDialogo::Avisar(kTitulo, recusa);
        return false;
    }
    try {
        // Qt stacks override cursors, so each set needs one restore. Both paths restore right
        // after the write, before a message appears, and the catch does it for a write that threw.
        // With the stack empty, a further restore does nothing.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        if (e.Individual) {
            // Takes the sizes from the preview and the balance as a decimal, so a field holding 12
            // passes 12. An empty result leaves gerado_ untouched.
            const QVector<int> novos = cad_.GerarProdutosPorTamanho(p.Tamanhos, db::Decimal::fromInt(saldo));
            QApplication::restoreOverrideCursor();
            if (novos.isEmpty())
                return false; // the validator's warning was shown
            QStringList codigos;
            for (int c : novos)
                codigos << QString::number(c);
            gerado_ = true;
            TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("%1 produto(s) gerado(s) com sucesso (um por tamanho).").arg(novos.size()),
                              {QStringLiteral("Códigos: ") + codigos.join(QStringLiteral(", "))});
        } else {
            // Receives the whole choice e, not p.Tamanhos and saldo as the individual path does.
            // The returned rows carry the codes and barcodes the form needs.
            const auto linhas = g.GerarAgrupado(cad_.Codigo(), e, pai);
            QApplication::restoreOverrideCursor();
            // The form's record follows what was written: its grid, the switch and the balance.
            for (const TGradeAutomatica::TLinha &l : linhas) {
                // Rows are appended, so those already in cad_.Grade stay.
                TVarianteProduto v;
                v.Codigo = l.Codigo;
                v.Descricao = l.Descricao;
                v.Cor = l.Cor;
                v.Tamanho = l.Tamanho;
                v.CodBarras = l.CodBarras;
                v.Qtd = l.Qtd;
                v.Preco = l.Preco;
                v.PrecoAtacado = l.PrecoAtacado;
                cad_.Grade.push_back(v);
            }
            cad_.Definir(QStringLiteral("GRADE"), QStringLiteral("S"));
            // The balance is read back and not added up here, so the form shows the stored value
            // whichever answer was given about the parent's balance. If no row comes back, the
            // form's QTD_ATUAL stays as it was.
            db::Query q(dados_.Conexao, &dados_.Conexao.reading());
            q.exec(QStringLiteral("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = :P"), {{QStringLiteral("P"), cad_.Codigo()}});
            if (q.next())
                cad_.DefinirNumero(QStringLiteral("QTD_ATUAL"), q.field(0).asDecimal());
            q.close();
            gerado_ = true;
            TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("%1 tamanho(s) gerado(s) na grade do produto.").arg(linhas.size()));
        }
    } catch (const std::exception &ex) {
        QApplication::restoreOverrideCursor();
        TLog::Erro(QStringLiteral("Produtos"), QStringLiteral("grade automatica NAO gerada"), QString::fromUtf8(ex.what()));
        TDialogo::Erro(kTitulo, QStringLiteral("Nada foi gerado: o produto, a grade e o estoque continuam como estavam. Tente de novo; persistindo, "
                                               "mande a pasta de logs de hoje. ")
                                    + QString::fromUtf8(ex.what()));
        return false;
    }
    // Both paths arrive here after success with gerado_ already set, so the result is ready when
    // accept ends the exec in Executar.
    TLog::Info(QStringLiteral("Produtos"), QStringLiteral("grade automatica gerada"),
               QStringLiteral("modo=%1 tamanhos=%2").arg(ModoDaGrade(e)).arg(p.Tamanhos.size()));
    accept();
    return true;
}

// F2 does nothing while btnGerar is disabled, so the key obeys the same check as the button. Enter
// moves the focus and isn't passed to QDialog, whose own handling would press a default button.
void Tfrmgradeauto::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_F2:
        if (btnGerar->isEnabled())
            Gerar();
        return;
    case Qt::Key_Escape:
        reject();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        focusNextChild();
        return;
    default:
        QDialog::keyPressEvent(e);
    }
}
