#include "registers/config/ui/FrmRespTecnico.h"

#include "base/dialogo/Dialogo.h"
#include "core/data/Dados.h"
#include "platform/db/DataSet.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmRespTecnico::TfrmRespTecnico(TDados &dados, QWidget *parent) : QDialog(parent), regras_(dados)
{
    setWindowTitle(QStringLiteral("Configuração da SoftHouse"));
    auto *raiz = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    raiz->addLayout(form);
    auto campo = [this](QFormLayout *f, const char *rotulo, const char *coluna, bool resp, int tamanho) {
        auto *e = new QLineEdit(this);
        e->setMaxLength(tamanho);
        f->addRow(QString::fromUtf8(rotulo), e);
        porRotulo_.insert(QString::fromUtf8(rotulo), e);
        colunas_.insert(e, {resp, QString::fromLatin1(coluna)});
        return e;
    };
    campo(form, "Título do Sistema", "TITULO_SISTEMA", false, 50);
    campo(form, "SubTitulo Sistema", "SUB_TITULO_SISTEMA", false, 100);
    campo(form, "Razão Social", "EMPRESA", false, 50);
    campo(form, "CNPJ", "CNPJ", false, 18)->installEventFilter(this);
    campo(form, "Email Contato", "EMAIL_SUPORTE", false, 100);
    campo(form, "Fone1", "FONE1", false, 14);
    campo(form, "Fone2", "FONE2", false, 14);
    campo(form, "Contato", "CONTATO", false, 14);
    campo(form, "Site", "SITE", false, 100);
    campo(form, "Link treinamento", "LINK_TREINAMENTO", false, 200);
    ckBloquear = new QCheckBox(QStringLiteral("Bloquear Personalização"), this);
    form->addRow(QString(), ckBloquear);
    auto *grupo = new QGroupBox(QStringLiteral("  Responsável Técnico (Sefaz)  "), this);
    auto *fg = new QFormLayout(grupo);
    campo(fg, "CNPJ SoftHouse", "CNPJ", true, 20)->installEventFilter(this);
    campo(fg, "Contato (xContato Sefaz)", "NOME", true, 50);
    campo(fg, "Email do Contato", "EMAIL", true, 100);
    campo(fg, "Telefone do Contato", "TELEFONE", true, 14);
    campo(fg, "ID CSRT (1-99)", "IDCSRT", true, 20);
    edtCsrt = new QLineEdit(grupo);
    edtCsrt->setEchoMode(QLineEdit::Password);
    edtCsrt->setMaxLength(50);
    fg->addRow(QStringLiteral("CSRT (chave da Sefaz, 16-36 chars)"), edtCsrt);
    raiz->addWidget(grupo);
    auto *nota = new QLabel(QStringLiteral("O hash CSRT é calculado automaticamente pelo sistema na emissão. Preencha apenas IDCSRT e CSRT conforme "
                                           "cadastro da SoftHouse na Sefaz."),
                            this);
    nota->setWordWrap(true);
    raiz->addWidget(nota);
    auto *rodape = new QHBoxLayout;
    rodape->addStretch();
    btnGravar = new QPushButton(QStringLiteral("F5 | Gravar"), this);
    btnCancelar = new QPushButton(QStringLiteral("Esc | Cancelar"), this);
    for (QPushButton *b : {btnGravar, btnCancelar}) {
        b->setAutoDefault(false);
        rodape->addWidget(b);
    }
    raiz->addLayout(rodape);
    connect(btnGravar, &QPushButton::clicked, this, [this] {
        if (Gravar())
            accept();
    });
    connect(btnCancelar, &QPushButton::clicked, this, [this] {
        Cancelar();
        reject();
    });

    regras_.Abrir();
    for (auto it = colunas_.begin(); it != colunas_.end(); ++it) {
        const db::DataSet &ds = it.value().first ? regras_.Responsavel() : regras_.Config();
        it.key()->setText(ds.temCampo(it.value().second) ? ds.texto(it.value().second) : QString());
    }
    ckBloquear->setChecked(regras_.Config().texto(QStringLiteral("BLOQUEAR_PERSONALIZACAO")).trimmed().toUpper() == u"S");
    edtCsrt->setText(regras_.TextoInicialCsrt());
}

void TfrmRespTecnico::descarregar()
{
    for (auto it = colunas_.begin(); it != colunas_.end(); ++it) {
        db::DataSet &ds = it.value().first ? regras_.Responsavel() : regras_.Config();
        if (ds.emEdicao() && ds.temCampo(it.value().second))
            ds.definir(it.value().second, it.key()->text().trimmed());
    }
    if (regras_.Config().emEdicao())
        regras_.Config().definir(QStringLiteral("BLOQUEAR_PERSONALIZACAO"), ckBloquear->isChecked() ? QStringLiteral("S") : QStringLiteral("N"));
}

bool TfrmRespTecnico::Gravar()
{
    descarregar();
    const config::TRecusaRespTecnico r = regras_.Conferir();
    if (!r.Campo.isEmpty()) {
        if (QLineEdit *e = porRotulo_.value(r.Campo))
            e->setFocus();
        TDialogo::Avisar(QStringLiteral("Atenção"), r.Mensagem);
        return false;
    }
    try {
        regras_.Gravar(edtCsrt->text());
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Falha"), QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

void TfrmRespTecnico::Cancelar() { regras_.Cancelar(); }

void TfrmRespTecnico::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_F5) {
        if (Gravar())
            accept();
        return;
    }
    if (e->key() == Qt::Key_Escape) {
        if (TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Tem Certeza de que deseja sair?"), {}, QString(),
                                QStringLiteral("Sim"), QStringLiteral("Não"))) {
            Cancelar();
            reject();
        }
        return;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        focusNextChild();
        return;
    }
    QDialog::keyPressEvent(e);
}

bool TfrmRespTecnico::eventFilter(QObject *o, QEvent *e)
{
    // The CNPJ edits: letters upper-cased, digits and letters pass, Backspace and Delete too.
    if (e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        auto *ed = qobject_cast<QLineEdit *>(o);
        const QString t = k->text();
        if (ed && !t.isEmpty() && t.at(0).isPrint()) {
            const QChar c = config::TeclaCnpj(t.at(0));
            if (c.isNull())
                return true;
            if (c != t.at(0)) {
                ed->insert(QString(c));
                return true;
            }
        }
    }
    return QDialog::eventFilter(o, e);
}
