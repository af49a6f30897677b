#include "FrmConsMDFe.h"

#include "FrmCadMDFe.h"
#include "base/dialogo/Dialogo.h"
#include "core/data/Dados.h"
#include "dfe/DamdfeMDFe.h"
#include "fiscal/transport/mdfe/DmMDFe.h"
#include "fiscal/transport/mdfe/TransmissaoMDFe.h"
#include "platform/db/Database.h"

#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

TfrmConsMDFe::TfrmConsMDFe(TDados &dados, TDmMDFe &dm, QWidget *pai) : QWidget(pai), d_(dados), dm_(dm)
{
    setWindowTitle(QStringLiteral("Manifesto de Transporte Eletrônico - MDFe"));
    auto *v = new QVBoxLayout(this);
    v->addWidget(new QLabel(QStringLiteral("Manifesto de Transporte Eletrônico - MDFe"), this));
    grade_ = new QTableWidget(0, 6, this);
    grade_->setHorizontalHeaderLabels({QStringLiteral("Nº MDFe"), QStringLiteral("Série"), QStringLiteral("Data"), QStringLiteral("Situação"),
                                       QStringLiteral("Placa"), QStringLiteral("Chave")});
    grade_->horizontalHeader()->setStretchLastSection(true);
    grade_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grade_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->addWidget(grade_, 1);
    auto *b = new QHBoxLayout;
    auto botao = [&](const QString &t, auto f) {
        auto *x = new QPushButton(t, this);
        b->addWidget(x);
        connect(x, &QPushButton::clicked, this, f);
    };
    botao(QStringLiteral("F2 Novo"), [this] { Novo(); });
    botao(QStringLiteral("F3 | Alterar"), [this] { Alterar(); });
    botao(QStringLiteral("F8 | Imprimir"), [this] { Imprimir(); });
    b->addStretch();
    v->addLayout(b);
    connect(grade_, &QTableWidget::cellDoubleClicked, this, [this] { Alterar(); });
    Atualizar();
}

void TfrmConsMDFe::Atualizar()
{
    grade_->setRowCount(0);
    db::Query q(d_.Conexao);
    q.exec(QStringLiteral("SELECT FIRST 500 CODIGO, NUMERO_MDFE, SERIE, DATA, SITUACAO, PLACA, CHAVE FROM MDFE_MASTER WHERE FK_EMPRESA = :E "
                          "ORDER BY NUMERO_MDFE DESC"),
           {{QStringLiteral("E"), d_.idEmpresa}});
    while (q.next()) {
        const int r = grade_->rowCount();
        grade_->insertRow(r);
        const QString sit = q.field(4).asString().trimmed();
        const QStringList t{q.field(1).asString(), q.field(2).asString(), q.field(3).asDate().toString(QStringLiteral("dd/MM/yyyy")),
                            RotuloSituacaoMDFe(sit), q.field(5).asString(), q.field(6).asString()};
        for (int i = 0; i < t.size(); ++i) {
            auto *it = new QTableWidgetItem(t[i]);
            it->setData(Qt::UserRole, q.field(0).asInt());
            it->setData(Qt::UserRole + 1, sit);
            grade_->setItem(r, i, it);
        }
    }
    q.close();
    d_.Conexao.commit();
}

int TfrmConsMDFe::codigoAtual() const
{
    const int r = grade_->currentRow();
    return r >= 0 && grade_->item(r, 0) ? grade_->item(r, 0)->data(Qt::UserRole).toInt() : 0;
}

QString TfrmConsMDFe::situacaoAtual() const
{
    const int r = grade_->currentRow();
    return r >= 0 && grade_->item(r, 0) ? grade_->item(r, 0)->data(Qt::UserRole + 1).toString() : QString();
}

void TfrmConsMDFe::Novo()
{
    TfrmCadMDFe f(d_, dm_, -1, this);
    f.exec();
    Atualizar();
}

void TfrmConsMDFe::Alterar()
{
    const int c = codigoAtual();
    if (c <= 0)
        return;
    TfrmCadMDFe f(d_, dm_, c, this);
    f.exec();
    Atualizar();
}

void TfrmConsMDFe::Imprimir()
{
    const int c = codigoAtual();
    if (c <= 0 || situacaoAtual() == u"A")
        return;
    try {
        TTransmissaoMDFe t(dm_, d_);
        t.GravarPdf(c, QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Relatorio")));
        const QByteArray xml = d_.Conexao.scalar(QStringLiteral("SELECT XML FROM MDFE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), c}})
                                   .toString()
                                   .toUtf8();
        d_.Conexao.commit();
        dfe::mdfe::OpcoesDamdfe o;
        o.pastaRelatorios = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Relatorio"));
        o.cancelado = situacaoAtual() == u"C";
        o.encerrado = situacaoAtual() == u"E";
        o.sistema = dm_.Config().Sistema;
        dfe::mdfe::relatorioDamdfe(dfe::mdfe::leMDFe(xml), o).visualizar(this, QStringLiteral("DAMDFE"));
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Falha"), QString::fromUtf8(e.what()));
    }
}

void TfrmConsMDFe::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_F2: Novo(); return;
    case Qt::Key_F3: Alterar(); return;
    case Qt::Key_F8: Imprimir(); return;
    default: QWidget::keyPressEvent(e);
    }
}
