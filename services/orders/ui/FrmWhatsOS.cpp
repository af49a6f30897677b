/*
 * Holds two dialogs around the WhatsApp messages of a service order. TfrmWhatsOS sends one
 * message: its constructor reads the order, picks the template that fits the moment and lets
 * Escolher fill the text, which the user may edit before Enviar queues it and records the event.
 * TfrmCadMsgOS maintains the templates: Carregar fills a grid from FModelos, and the text box
 * shows the row in FAtual. There, FEditado marks unsaved changes of that one row and FCarregando
 * mutes the change signals while code fills the widgets. A row is saved through GravarAtual before
 * the selection moves on.
 */
#include "services/orders/ui/FrmWhatsOS.h"

#include "base/dialogo/Dialogo.h"
#include "core/data/Dados.h"
#include "core/reports/MensagemZap.h"
#include "platform/db/Database.h"
#include "services/orders/OSController.h"
#include "ui/Campos.h"
#include "ui/Paineis.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QTableWidget>
#include <QVBoxLayout>

namespace os {

namespace {

// Builds a label with inline style; px is the font size in pixels, and negrito adds a weight of
// 600. The parent owns the label, so callers may drop the pointer once it is in a layout.
QLabel *rotWhats(QWidget *pai, const QString &t, int px = 12, const char *cor = "#212529", bool negrito = false)
{
    auto *l = new QLabel(t, pai);
    l->setStyleSheet(QStringLiteral("color:%1;font-size:%2px;%3").arg(QLatin1String(cor)).arg(px).arg(negrito ? QStringLiteral("font-weight:600;") : QString()));
    return l;
}

} // namespace

TfrmWhatsOS::TfrmWhatsOS(TDados &dados, int aOS, const QString &aEvento, const QString &aAnexo, QWidget *parent)
    : QDialog(parent), FOS(aOS), FAnexo(aAnexo), FDados(dados)
{
    setObjectName(QStringLiteral("TfrmWhatsOS"));
    setWindowTitle(QStringLiteral("WhatsApp ao cliente"));
    setStyleSheet(QStringLiteral("TfrmWhatsOS{background:#F4F6F9;}"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    auto *card = new TPainelBS(this);
    card->ComoCartao(BS_FUNDO);
    card->PorRaio(8);
    auto *m = new QVBoxLayout;
    m->setContentsMargins(10, 10, 10, 4);
    m->addWidget(card, 1);
    v->addLayout(m, 1);
    auto *c = new QVBoxLayout(card);
    c->setContentsMargins(12, 10, 12, 10);
    lblTitulo = rotWhats(card, QString(), 15, "#212529", true);
    lblTitulo->setObjectName(QStringLiteral("lblTitulo"));
    c->addWidget(lblTitulo);
    c->addWidget(rotWhats(card, QStringLiteral("WhatsApp do cliente (DDD + número)")));
    edtFone = new QLineEdit(card);
    edtFone->setObjectName(QStringLiteral("edtFone"));
    edtFone->setToolTip(QStringLiteral("Somente números, com DDD (ex.: 48999998888). O DDI 55 entra sozinho"));
    c->addWidget(edtFone);
    c->addWidget(rotWhats(card, QStringLiteral("Modelo da mensagem")));
    FCbModelo = new TCampoLista(card);
    FCbModelo->setObjectName(QStringLiteral("FCbModelo"));
    FCbModelo->setMinimumHeight(38);
    c->addWidget(FCbModelo);
    c->addWidget(rotWhats(card, QStringLiteral("Mensagem (revise e ajuste à vontade)")));
    memMensagem = new QPlainTextEdit(card);
    memMensagem->setObjectName(QStringLiteral("memMensagem"));
    c->addWidget(memMensagem, 1);
    chkAnexo = new QCheckBox(card);
    chkAnexo->setObjectName(QStringLiteral("chkAnexo"));
    c->addWidget(chkAnexo);
    lblServidor = rotWhats(card, QString(), 12);
    lblServidor->setObjectName(QStringLiteral("lblServidor"));
    c->addWidget(lblServidor);

    TPainelBS *rodape = CriarRodapeBS(this);
    BotaoNoRodape(rodape, QStringLiteral("F2 · Enviar agora"), QStringLiteral("O Falcira envia sozinho, em segundo plano - com o anexo, quando houver"),
                  fnProcessar, [this] { Enviar(); });
    BotaoNoRodape(rodape, QStringLiteral("Copiar"), QStringLiteral("Copiar o texto da mensagem"), fnNeutro, [this] { Copiar(); });
    BotaoNoRodape(rodape, QStringLiteral("ESC · Fechar"), QStringLiteral("Fecha a tela"), fnSair, [this] { reject(); });
    ArrumarRodape(rodape);
    v->addWidget(rodape);
    resize(565, 478);

    // Loading: title, moment, list, number, selection.
    QString nome, situacao = QStringLiteral("A");
    {
        // The query sits in its own block so that it is destroyed before the controller calls
        // further down. An order that is not found, or has a blank status, goes on with status A.
        db::Query q(FDados.Conexao);
        q.exec(QStringLiteral("SELECT NOME, SITUACAO FROM OS_MASTER WHERE CODIGO = :OS"), {{"OS", FOS}});
        if (q.next()) {
            nome = q.field(0).asString().trimmed();
            if (!q.field(1).value().isNull() && !q.field(1).asString().trimmed().isEmpty())
                situacao = q.field(1).asString().trimmed();
        }
    }
    // Enviar cuts the client's name back out of this title at the first middle dot, so the
    // separator must stay in step with the code there.
    lblTitulo->setText(QStringLiteral("OS ") + QString::number(FOS) + QStringLiteral("  ·  ") + nome);
    // An event passed by the caller wins; a blank one falls back to the moment that belongs to the
    // order's status.
    const QString momento = aEvento.trimmed().isEmpty() ? TMensagensOS::MomentoDaSituacao(situacao) : aEvento.trimmed();
    QStringList itens;
    // FEventos runs parallel to the list items: the index in the combo is the index of the event.
    // Both must be filled in the same order.
    for (const auto &t : TMensagensOS::ModelosAtivos()) {
        itens << t.Descricao;
        FEventos << t.Evento;
    }
    itens << QStringLiteral("Mensagem livre");
    // The free message is the last item and is marked by an empty event, which Escolher and Enviar
    // both test for.
    FEventos << QString();
    FCbModelo->PorItens(itens);
    edtFone->setText(TOSController::TelefoneClienteOS(FOS));
    // Starts on the free message and moves to the first event that matches, ignoring case. With
    // three active templates the free message is index 3; if the second one matches the moment,
    // sel becomes 1. A moment whose template is inactive therefore opens as a free message.
    int sel = int(FEventos.size()) - 1;
    if (!momento.isEmpty())
        for (int i = 0; i < FEventos.size(); ++i)
            if (FEventos[i].compare(momento, Qt::CaseInsensitive) == 0) {
                sel = i;
                break;
            }
    Escolher(sel);
    // Attached after the first selection, so the opening text is loaded by the direct call above
    // and not by the list's callback.
    FCbModelo->OnTrocar = [this](TCampoLista *l) { Escolher(l->ItemIndex()); };

    const bool ativo = TWhatsApp::ServidorAtivo();
    lblServidor->setText(ativo ? QStringLiteral("Falcira conectado") : QStringLiteral("Falcira fechado - a mensagem fica na fila"));
    lblServidor->setStyleSheet(QStringLiteral("color:%1;font-size:12px;font-weight:600;").arg(ativo ? QStringLiteral("#008000") : QStringLiteral("#800000")));
    // The box appears only for a file that exists now. Hiding it explicitly matters, because
    // Enviar reads that hidden state to decide whether there is an attachment.
    const bool temAnexo = !FAnexo.isEmpty() && QFileInfo::exists(FAnexo);
    chkAnexo->setVisible(temAnexo);
    if (temAnexo) {
        chkAnexo->setText(QStringLiteral("Enviar também o arquivo  ") + QFileInfo(FAnexo).fileName());
        chkAnexo->setChecked(true);
    }
}

// Puts the chosen template's text, filled in for this order, in the message box, replacing
// whatever was typed there. The free message and an index out of range leave the text alone, so a
// user can load a template, switch to the free message and keep editing.
void TfrmWhatsOS::Escolher(int indice)
{
    // Runs both from the constructor and from the list's own change callback. In the second case
    // the index already agrees, and setting it again is skipped.
    if (FCbModelo->ItemIndex() != indice)
        FCbModelo->PorIndice(indice);
    if (indice < 0 || indice >= FEventos.size() || FEventos[indice].isEmpty())
        return;
    memMensagem->setPlainText(TOSController::MontarMensagemOS(FOS, FEventos[indice]));
}

// Queues the message and answers true only when it was accepted for sending, closing the dialog
// with accept. On a bad number, an empty text or a refused send it warns and answers false, and
// the dialog stays open with what was typed.
bool TfrmWhatsOS::Enviar()
{
    const QString fone = TMensagensOS::SoDigitos(edtFone->text());
    if (!TWhatsApp::FoneValido(fone)) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Número inválido! Informe DDD + número (ex.: 48999998888)."));
        edtFone->setFocus();
        return false;
    }
    const QString texto = memMensagem->toPlainText();
    if (texto.trimmed().isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Escreva a mensagem!"));
        memMensagem->setFocus();
        return false;
    }
    const int i = FCbModelo->ItemIndex();
    // The free message has an empty event, so the order's history gets the word livre in its
    // place.
    const QString evento = i < 0 || i >= FEventos.size() || FEventos[i].isEmpty() ? QStringLiteral("livre") : FEventos[i];
    // isVisible is false for a child while the dialog itself is not shown, so the second test
    // accepts a box that was not explicitly hidden. That lets Enviar work on a dialog that was
    // built but not opened. An unticked box sends no file.
    const QString anexo = chkAnexo->isVisible() || (!chkAnexo->isHidden() && !FAnexo.isEmpty()) ? (chkAnexo->isChecked() ? FAnexo : QString()) : QString();
    TWhatsApp::GarantirServidor();
    const QString titulo = lblTitulo->text();
    // Takes what follows the first dot: "OS 15  ·  ANA" gives "ANA". A dot inside the name itself
    // survives, since only the first one counts.
    const int ponto = titulo.indexOf(QStringLiteral("·"));
    const QString cliente = ponto >= 0 ? titulo.mid(ponto + 1).trimmed() : QString();
    QString empresa;
    {
        db::Query q(FDados.Conexao);
        q.exec(QStringLiteral("SELECT RAZAO FROM EMPRESA WHERE CODIGO = :E"), {{"E", FDados.idEmpresa}});
        if (q.next())
            empresa = q.field(0).asString().trimmed();
    }
    const TWhatsResultado r = TWhatsApp::Enviar(fone, texto, anexo, QStringLiteral("OS"), cliente, empresa);
    // Both results mean the message is in the queue, with or without the server running. Any other
    // result records nothing in the order's history.
    if (r == wrEnfileirada || r == wrEnfileiradaSemServidor) {
        TOSController::GravarEvento(FOS, QStringLiteral("WHATSAPP"),
                                    QStringLiteral("Mensagem ao cliente (") + evento + QStringLiteral(") pelo Falcira no número ") + fone);
        // Committed before the message box, so the event is stored and the transaction does not
        // wait for the user to close it.
        FDados.Conexao.commit();
        TDialogo::Informar(QStringLiteral("WhatsApp"), TWhatsApp::DescreverResultado(r));
        accept();
        return true;
    }
    TDialogo::Avisar(QStringLiteral("WhatsApp"), TWhatsApp::DescreverResultado(r));
    return false;
}

// Leaves the dialog open and neither checks the number nor records an event on the order.
void TfrmWhatsOS::Copiar()
{
    QApplication::clipboard()->setText(memMensagem->toPlainText());
    TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Texto copiado!"));
}

void TfrmWhatsOS::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_F2) {
        Enviar();
        return;
    }
    if (e->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    QDialog::keyPressEvent(e);
}

// Opens the dialog modally and returns once it is closed. An order number below 1 is ignored
// without a message, so callers with no order selected need no test of their own.
void AbrirWhatsOS(int aOS, const QString &aEvento, const QString &aAnexo, QWidget *aPai)
{
    if (aOS < 1)
        return;
    TfrmWhatsOS f(DadosOS(), aOS, aEvento, aAnexo, aPai);
    f.exec();
}

// ---------------------------------------------------------------------------------------------

TfrmCadMsgOS::TfrmCadMsgOS(TDados &dados, QWidget *parent) : QDialog(parent), FDados(dados)
{
    // Builds the template editor. The signals are connected before Carregar runs, which is why the
    // handlers have to test FCarregando.
    setObjectName(QStringLiteral("TfrmCadMsgOS"));
    setWindowTitle(QStringLiteral("Mensagens de OS (WhatsApp)"));
    setStyleSheet(QStringLiteral("TfrmCadMsgOS{background:#F4F6F9;}"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    auto *card = new TPainelBS(this);
    card->ComoCartao(BS_FUNDO);
    card->PorRaio(8);
    auto *m = new QVBoxLayout;
    m->setContentsMargins(10, 10, 10, 4);
    m->addWidget(card, 1);
    v->addLayout(m, 1);
    auto *c = new QVBoxLayout(card);
    c->addWidget(rotWhats(card, QStringLiteral("Mensagens automáticas da OS"), 16, "#212529", true));
    grdModelos = new QTableWidget(0, 3, card);
    grdModelos->setObjectName(QStringLiteral("grdModelos"));
    grdModelos->setHorizontalHeaderLabels({QStringLiteral("Momento"), QStringLiteral("Descrição"), QStringLiteral("Ativo")});
    grdModelos->verticalHeader()->hide();
    grdModelos->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    grdModelos->setSelectionMode(QAbstractItemView::SingleSelection);
    c->addWidget(grdModelos, 1);
    memTexto = new QPlainTextEdit(card);
    memTexto->setObjectName(QStringLiteral("memTexto"));
    memTexto->setToolTip(QStringLiteral("Use *asteriscos* para deixar o texto em negrito no WhatsApp."));
    c->addWidget(memTexto, 1);
    c->addWidget(rotWhats(card,
                     QStringLiteral("Variáveis disponíveis: {CLIENTE} nome do cliente da OS, {OS} número da OS, {TOTAL} total (ex.: 150,00), "
                                    "{EMPRESA} nome da loja, {OBJETO} o equipamento (descrição, marca, modelo), {PREVISAO} previsão de entrega, "
                                    "{VALIDADE} validade do orçamento. Desmarcar o Ativo desliga a oferta automática daquele momento."),
                     11, "#6C757D"));
    // Fetches the label just added as the last item of the layout, so this line must directly
    // follow that addWidget. A widget inserted between them would make the cast give null or wrap
    // the wrong label.
    qobject_cast<QLabel *>(c->itemAt(c->count() - 1)->widget())->setWordWrap(true);
    TPainelBS *rodape = CriarRodapeBS(this);
    BotaoNoRodape(rodape, QStringLiteral("F4 · Gravar"), QStringLiteral("Grava as mensagens"), fnGravar, [this] { Gravar(); });
    BotaoNoRodape(rodape, QStringLiteral("ESC · Sair"), QStringLiteral("Fecha a tela"), fnSair, [this] { reject(); });
    ArrumarRodape(rodape);
    v->addWidget(rodape);
    resize(720, 560);

    // Saves the row being left before showing the next one. FAtual still points to the old row
    // while GravarAtual runs and moves only afterwards. A change of column within the same row
    // does nothing.
    connect(grdModelos, &QTableWidget::currentCellChanged, this, [this](int linha, int, int anterior, int) {
        if (FCarregando || linha == anterior)
            return;
        if (FEditado && !GravarAtual()) {
            // When the save is refused, the selection goes back to the old row. The blocker keeps
            // that step from entering this handler again.
            const QSignalBlocker b(grdModelos);
            grdModelos->setCurrentCell(anterior, 1);
            return;
        }
        FAtual = linha;
        mostrarTexto();
    });
    // Covers the description and active columns, while the next handler covers the text box. Both
    // feed the same flag, as they edit the same template.
    connect(grdModelos, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *) {
        if (!FCarregando)
            FEditado = true;
    });
    connect(memTexto, &QPlainTextEdit::textChanged, this, [this] {
        if (!FCarregando)
            FEditado = true;
    });
    Carregar();
}

// Reads the templates again and rebuilds the grid, dropping unsaved edits. Row r of the grid is
// FModelos[r], a match the other methods rely on, so the grid must not be sorted on its own.
void TfrmCadMsgOS::Carregar()
{
    FCarregando = true;
    FModelos = TMensagensOS::Modelos();
    grdModelos->setRowCount(int(FModelos.size()));
    for (int r = 0; r < int(FModelos.size()); ++r) {
        auto *ev = new QTableWidgetItem(FModelos[size_t(r)].Evento);
        // The event identifies the template, so its cell is read-only; the description and the
        // active flag can be edited in place.
        ev->setFlags(ev->flags() & ~Qt::ItemIsEditable);
        grdModelos->setItem(r, 0, ev);
        grdModelos->setItem(r, 1, new QTableWidgetItem(FModelos[size_t(r)].Descricao));
        grdModelos->setItem(r, 2, new QTableWidgetItem(TMensagensOS::MostrarAtivo(FModelos[size_t(r)].Ativo)));
    }
    // With no templates FAtual is -1, which mostrarTexto shows as an empty text and GravarAtual
    // treats as nothing to save.
    FAtual = FModelos.empty() ? -1 : 0;
    if (FAtual >= 0)
        grdModelos->setCurrentCell(0, 1);
    FCarregando = false;
    mostrarTexto();
    FEditado = false;
}

void TfrmCadMsgOS::mostrarTexto()
{
    // Keeps the caller's flag and puts it back, so the method works the same inside or outside a
    // load. Without the mute, showing a row's text would mark it as edited.
    const bool antes = FCarregando;
    FCarregando = true;
    memTexto->setPlainText(FAtual >= 0 && FAtual < int(FModelos.size()) ? FModelos[size_t(FAtual)].Texto : QString());
    FCarregando = antes;
}

// Answers true when the row is saved or there was nothing to save, so callers can read false as
// "stay here". Any failure leaves FEditado set and FModelos unchanged.
bool TfrmCadMsgOS::GravarAtual()
{
    if (!FEditado || FAtual < 0 || FAtual >= int(FModelos.size()))
        return true;
    // Works on a copy, which replaces the entry in FModelos only after the save succeeds.
    TModeloMsgOS m = FModelos[size_t(FAtual)];
    m.Descricao = grdModelos->item(FAtual, 1)->text().trimmed();
    QString ativo;
    if (!TMensagensOS::LerAtivo(grdModelos->item(FAtual, 2)->text(), ativo)) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Use Sim ou Não."));
        return false;
    }
    m.Ativo = ativo;
    m.Texto = memTexto->toPlainText();
    QString msg;
    // Must stay in scope until the end of the function, so that it is still in place while
    // TMensagensOS::Gravar runs.
    TOSController::TUsarDados usar(FDados);
    if (!TMensagensOS::Gravar(m, msg)) {
        TDialogo::Avisar(QStringLiteral("Atenção"), msg);
        return false;
    }
    FModelos[size_t(FAtual)] = m;
    FCarregando = true;
    // Shows the accepted value in its standard wording, whatever form the user typed. The flag
    // around it keeps this from counting as an edit.
    grdModelos->item(FAtual, 2)->setText(TMensagensOS::MostrarAtivo(m.Ativo));
    FCarregando = false;
    FEditado = false;
    return true;
}

void TfrmCadMsgOS::Gravar()
{
    GravarAtual();
    TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Mensagens gravadas!"));
}

// Asks what to do with unsaved changes before closing. Qt also sends the window's close button
// through reject, so that way out asks too.
void TfrmCadMsgOS::reject()
{
    if (FEditado) {
        const int r = TDialogo::Escolher(QStringLiteral("Alterações não gravadas"), QStringLiteral("Há alterações nesta tela que ainda não foram gravadas."),
                                         {QStringLiteral("Continuar aqui"), QStringLiteral("Sair sem gravar"), QStringLiteral("Gravar e sair")}, {},
                                         QStringLiteral("Sair sem gravar descarta o que foi digitado."), 2);
        // The result is the index of the option: 2 saves and leaves, 1 discards, and anything else
        // stays. If the save is refused, the dialog stays open so the row can be corrected.
        if (r == 2) {
            if (!GravarAtual())
                return;
        } else if (r == 1) {
            FEditado = false;
        } else {
            return;
        }
    }
    QDialog::reject();
}

void TfrmCadMsgOS::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_F4) {
        Gravar();
        return;
    }
    // Handled here through the overridden reject, so leaving by keyboard asks about unsaved
    // changes as well.
    if (e->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    QDialog::keyPressEvent(e);
}

} // namespace os
