// The e-mail form.
#include "FrmEmail.h"

#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "ui/Dialogo.h"

#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

std::function<void(const TConfigSMTP &, const TMensagemEmail &)> TFrmEmail::OnEnviar;

TFrmEmail::TFrmEmail(TDados &dados, QWidget *parent) : QDialog(parent), d_(dados)
{
    setWindowTitle(QStringLiteral("Enviar e-mail"));
    setModal(true);
    resize(560, 420);
    auto *form = new QFormLayout;
    edtPara = new QLineEdit(this);
    edtAssunto = new QLineEdit(this);
    memMensagem = new QPlainTextEdit(this);
    lstAnexos = new QListWidget(this);
    form->addRow(QStringLiteral("Para:"), edtPara);
    form->addRow(QStringLiteral("Assunto:"), edtAssunto);
    form->addRow(QStringLiteral("Mensagem:"), memMensagem);
    form->addRow(QStringLiteral("Anexos:"), lstAnexos);
    auto *enviar = new QPushButton(QStringLiteral("F5 | Enviar"), this);
    auto *sair = new QPushButton(QStringLiteral("ESC | Sair"), this);
    auto *botoes = new QHBoxLayout;
    botoes->addStretch();
    botoes->addWidget(enviar);
    botoes->addWidget(sair);
    auto *v = new QVBoxLayout(this);
    v->addLayout(form);
    v->addLayout(botoes);
    connect(sair, &QPushButton::clicked, this, &QDialog::reject);
    connect(enviar, &QPushButton::clicked, this, [this] {
        if (edtPara->text().trimmed().isEmpty()) {
            TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Informe o e-mail do destinatário!"));
            return;
        }
        try {
            Enviar();
        } catch (const std::exception &e) {
            const QString texto = QString::fromUtf8(e.what());
            const QString dica = TEnvioSMTP::ExplicarErro(texto);
            TDialogo::Erro(QStringLiteral("Falha"), dica.isEmpty() ? texto : dica + QStringLiteral("\r\n\r\n") + texto);
            return;
        }
        TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("E-mail Enviado Com Sucesso!"));
        accept();
    });
}

void TFrmEmail::AdicionarAnexo(const QString &arquivo)
{
    if (!arquivo.isEmpty() && !Anexos().contains(arquivo))
        lstAnexos->addItem(arquivo);
}

QStringList TFrmEmail::Anexos() const
{
    QStringList r;
    for (int i = 0; i < lstAnexos->count(); ++i)
        r << lstAnexos->item(i)->text();
    return r;
}

TMensagemEmail TFrmEmail::Montar() const
{
    TMensagemEmail m;
    m.NomeRemetente = vNome;
    for (const QString &p : edtPara->text().split(QRegularExpression(QStringLiteral("[;,]")), Qt::SkipEmptyParts))
        m.Para << p.trimmed().toLower();
    m.Assunto = edtAssunto->text();
    m.Corpo = memMensagem->toPlainText();
    for (const QString &a : Anexos()) {
        QFile f(a);
        if (!f.open(QIODevice::ReadOnly))
            throw std::runtime_error(QStringLiteral("Não foi possível ler o anexo %1.").arg(a).toStdString());
        TAnexoEmail anexo;
        anexo.Nome = QFileInfo(a).fileName();
        anexo.Dados = f.readAll();
        if (a.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
            anexo.Tipo = QStringLiteral("application/pdf");
        else if (a.endsWith(QStringLiteral(".xml"), Qt::CaseInsensitive))
            anexo.Tipo = QStringLiteral("application/xml");
        m.Anexos.push_back(anexo);
    }
    return m;
}

void TFrmEmail::Enviar()
{
    const TMensagemEmail m = Montar();
    const TConfigSMTP cfg = TEmailSMTP::Ler(d_.Conexao, d_.idEmpresa);
    d_.Conexao.commit();
    if (OnEnviar)
        OnEnviar(cfg, m);
    else
        TEnvioSMTP::Enviar(cfg, m);
    TLog::Info(QStringLiteral("Email"), QStringLiteral("envio"), QStringLiteral("%1 %2: %3").arg(vTipo, vNumero, m.Assunto));
}
