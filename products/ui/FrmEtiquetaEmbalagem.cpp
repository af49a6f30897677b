#include "products/ui/FrmEtiquetaEmbalagem.h"

#include "base/dialogo/Dialogo.h"
#include "core/data/Dados.h"
#include "platform/reports/Relatorio.h"
#include "products/EtiquetaEmbalagem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

using produtos::TEtiquetaEmbalagem;

TfrmEtiquetaEmbalagem::TfrmEtiquetaEmbalagem(const QString &pasta, const QVariantHash &dados, QWidget *parent)
    : QDialog(parent), pasta_(pasta), dados_(dados)
{
    setWindowTitle(QStringLiteral("Layouts de Etiqueta"));
    resize(900, 360);
    auto *raiz = new QVBoxLayout(this);
    auto *meio = new QHBoxLayout;
    lista_ = new QListWidget(this);
    lista_->setFixedWidth(300);
    previa_ = new QLabel(this);
    previa_->setMinimumSize(560, 260);
    previa_->setAlignment(Qt::AlignCenter);
    previa_->setStyleSheet(QStringLiteral("background: #FFFFFF; border: 1px solid #DEE2E6;"));
    meio->addWidget(lista_);
    meio->addWidget(previa_, 1);
    raiz->addLayout(meio, 1);
    auto *rodape = new QHBoxLayout;
    const std::pair<const char *, void (TfrmEtiquetaEmbalagem::*)()> botoes[] = {{"Imprimir", &TfrmEtiquetaEmbalagem::Imprimir},
                                                                                 {"Editar", &TfrmEtiquetaEmbalagem::Editar},
                                                                                 {"Novo Layout", &TfrmEtiquetaEmbalagem::NovoLayout},
                                                                                 {"Excluir", &TfrmEtiquetaEmbalagem::Excluir}};
    for (const auto &[texto, acao] : botoes) {
        auto *b = new QPushButton(QString::fromUtf8(texto), this);
        connect(b, &QPushButton::clicked, this, acao);
        rodape->addWidget(b);
    }
    rodape->addStretch();
    auto *cancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    connect(cancelar, &QPushButton::clicked, this, &QDialog::reject);
    rodape->addWidget(cancelar);
    raiz->addLayout(rodape);
    connect(lista_, &QListWidget::currentRowChanged, this, &TfrmEtiquetaEmbalagem::previa);
    recarregar();
}

void TfrmEtiquetaEmbalagem::recarregar(const QString &selecionar)
{
    lista_->clear();
    QStringList velhos;
    for (const QString &l : TEtiquetaEmbalagem::Layouts(pasta_, &velhos)) {
        auto *i = new QListWidgetItem(QFileInfo(l).completeBaseName(), lista_);
        i->setData(Qt::UserRole, l);
        if (l == selecionar)
            lista_->setCurrentItem(i);
    }
    for (const QString &v : velhos) {
        auto *i = new QListWidgetItem(v + QStringLiteral(" (não legível)"), lista_);
        i->setFlags(Qt::NoItemFlags);
    }
    if (!lista_->currentItem() && lista_->count() > 0)
        lista_->setCurrentRow(0);
}

QString TfrmEtiquetaEmbalagem::selecionado() const
{
    return lista_->currentItem() ? lista_->currentItem()->data(Qt::UserRole).toString() : QString();
}

void TfrmEtiquetaEmbalagem::previa()
{
    const QString l = selecionado();
    previa_->clear();
    if (l.isEmpty())
        return;
    try {
        relatorio::TRelatorio rel;
        TEtiquetaEmbalagem::Preparar(rel, l, dados_);
        const QSizeF mm = rel.tamanhoPaginaMm();
        const double dpi = std::min(540.0 / mm.width(), 240.0 / std::max(mm.height(), 1.0)) * 25.4;
        QImage img(int(mm.width() * dpi / 25.4), int(mm.height() * dpi / 25.4), QImage::Format_RGB32);
        img.setDotsPerMeterX(int(dpi / 0.0254));
        img.setDotsPerMeterY(int(dpi / 0.0254));
        img.fill(Qt::white);
        QPainter p(&img);
        rel.pintarPagina(p, 0);
        p.end();
        previa_->setPixmap(QPixmap::fromImage(img));
    } catch (const relatorio::ERelatorio &e) {
        previa_->setText(e.mensagem());
    }
}

void TfrmEtiquetaEmbalagem::Imprimir()
{
    const QString l = selecionado();
    if (l.isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Falta escolher"), QStringLiteral("Selecione um layout para imprimir."));
        return;
    }
    try {
        relatorio::TRelatorio rel;
        TEtiquetaEmbalagem::Preparar(rel, l, dados_);
        rel.visualizar(this, QStringLiteral("Etiqueta de Embalagem"));
    } catch (const relatorio::ERelatorio &e) {
        TDialogo::Erro(QStringLiteral("Falha"), e.mensagem());
    }
}

void TfrmEtiquetaEmbalagem::Editar()
{
    if (selecionado().isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Falta escolher"), QStringLiteral("Selecione um layout para editar."));
        return;
    }
    TDialogo::Informar(QStringLiteral("Atenção"), QStringLiteral("Esta tela ainda não está disponível nesta versão."));
}

void TfrmEtiquetaEmbalagem::NovoLayout()
{
    QString nome;
    if (!TDialogo::PedirTexto(QStringLiteral("Novo Layout"), QStringLiteral("Nome do novo layout (sem extensao):"), QString(), nome) ||
        nome.trimmed().isEmpty())
        return;
    QString erro;
    const QString novo = TEtiquetaEmbalagem::NovoLayout(pasta_, nome, erro);
    if (novo.isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Atenção"), erro);
        return;
    }
    recarregar(novo);
}

void TfrmEtiquetaEmbalagem::Excluir()
{
    const QString l = selecionado();
    if (l.isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Falta escolher"), QStringLiteral("Selecione um layout para excluir."));
        return;
    }
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Confirma excluir o layout \"%1\"?").arg(QFileInfo(l).fileName())))
        return;
    QFile::remove(l);
    TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("Layout excluído com sucesso."));
    recarregar();
}

void ImprimirEtiquetaEmbalagem(TDados &dados, int codigoEmbalagem, QWidget *pai)
{
    if (codigoEmbalagem <= 0) {
        TDialogo::Avisar(QStringLiteral("Falta escolher"), QStringLiteral("Selecione uma embalagem na lista para imprimir a etiqueta."));
        return;
    }
    const auto d = TEtiquetaEmbalagem::Dados(dados.Conexao, codigoEmbalagem);
    if (!d) {
        TDialogo::Informar(QStringLiteral("Nada encontrado"), QStringLiteral("Nenhum dado encontrado para a embalagem selecionada."));
        return;
    }
    TfrmEtiquetaEmbalagem f(TEtiquetaEmbalagem::Pasta(QDir::currentPath()), *d, pai);
    f.exec();
}
