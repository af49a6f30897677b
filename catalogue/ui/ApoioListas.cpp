/*
 * Gives list screens a user's rights, a report template with the company's row, a boxed edit and a
 * clickable card. The functions keep no state of their own: what they read comes through the
 * TDados passed in, and a template that fails to load ends as a notice and a false result. The
 * card keeps its colour and labels, and on a click runs the callback the screen has put in
 * AoClicar.
 */
#include "catalogue/ui/ApoioListas.h"

#include "base/dialogo/Dialogo.h"
#include "core/access/DireitosTela.h"
#include "core/data/Dados.h"
#include "ui/Campos.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace listas_ui {

TDireitos LerDireitos(TDados &d, const QString &menu, const QString &form)
{
    if (menu.isEmpty())
        return {true, true, true, true};
    // Writes the menu item into the shared TDados; with an empty item the early return leaves
    // aMenu untouched.
    d.aMenu = menu;
    const TDireitosTela lidos = LerDireitosTela(d, menu, form);
    TDireitos r;
    r.Visualizar = lidos.visualizar;
    r.Editar = lidos.editar;
    r.Incluir = lidos.incluir;
    r.Excluir = lidos.excluir;
    return r;
}

relatorio::TTabela TabelaEmpresa(TDados &d)
{
    db::Connection::ReadingScope leitura(d.Conexao);
    db::Query q(d.Conexao, &d.Conexao.reading());
    q.exec(QStringLiteral("SELECT * FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), d.idEmpresa}});
    return relatorio::TTabela::daConsulta(q);
}

bool CarregarModelo(TDados &d, relatorio::TRelatorio &rel, const QString &arquivo, const QString &titulo, const QString &prefixo)
{
    const QString caminho = QDir(QDir(d.PastaPrograma()).filePath(QStringLiteral("Relatorio"))).filePath(arquivo);
    if (!prefixo.isEmpty() && !QFileInfo::exists(caminho)) {
        TDialogo::Avisar(titulo, prefixo + QDir::toNativeSeparators(caminho));
        return false;
    }
    try {
        rel.carregar(caminho);
        return true;
    } catch (const relatorio::ERelatorio &e) {
        TDialogo::Avisar(titulo, e.mensagem());
        return false;
    }
}

QWidget *CampoEmCaixa(QWidget *edit)
{
    edit->setFixedHeight(26);
    // ArredondarCampo can give null; the layout then gets the bare edit, without the box's height
    // and minimum width.
    QWidget *caixa = ArredondarCampo(edit);
    if (!caixa)
        return edit;
    caixa->setFixedHeight(34);
    caixa->setMinimumWidth(160);
    return caixa;
}

TCartaoLista::TCartaoLista(const QString &titulo, const QString &dica, unsigned cor, QWidget *pai) : QFrame(pai), FCor(cor)
{
    setToolTip(dica);
    setCursor(Qt::PointingHandCursor);
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(12, 6, 12, 6);
    l->setSpacing(0);
    FTitulo = new QLabel(titulo, this);
    FNumero = new QLabel(QStringLiteral("-"), this);
    // The colour is padded to six hexadecimal digits, so leading zeros survive: 0x1A2B gives
    // #001a2b.
    FTitulo->setStyleSheet(QStringLiteral("color:#%1; font-weight:bold; font-size:8pt;").arg(cor, 6, 16, QLatin1Char('0')));
    FNumero->setStyleSheet(QStringLiteral("color:#212529; font-weight:bold; font-size:15pt;"));
    l->addWidget(FTitulo);
    l->addWidget(FNumero);
    setMinimumWidth(110);
    PorMarcado(false);
}

void TCartaoLista::PorNumero(const QString &n)
{
    FNumero->setText(n);
}

QString TCartaoLista::Numero() const
{
    return FNumero->text();
}

void TCartaoLista::PorMarcado(bool m)
{
    // QLabel derives from QFrame, so the card's border would also be drawn round both labels
    // without the last rule.
    setStyleSheet(QStringLiteral("TCartaoLista, QFrame { background:white; border-radius:8px; }") +
                  (m ? QStringLiteral("QFrame { border:2px solid #%1; }").arg(FCor, 6, 16, QLatin1Char('0')) : QStringLiteral("QFrame { border:1px solid #DEE5E6; }")) +
                  QStringLiteral("QLabel { border:none; }"));
}

void TCartaoLista::mousePressEvent(QMouseEvent *e)
{
    // QLabel lets mouse presses through to its parent, so a click on the title or the figure
    // arrives here too.
    if (e->button() == Qt::LeftButton && AoClicar)
        AoClicar();
}

} // namespace listas_ui
