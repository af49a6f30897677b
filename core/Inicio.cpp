/*
 * Carries a program through the first moments of a run and hands the outcome back in a TInicio.
 * IniciarPrograma takes the lock file first and goes on to the error hook and the data module when
 * it holds the lock. The lock travels inside the result, so the caller must keep that result for
 * as long as the program runs. TJanelaSituacao reads the connected module once, in its
 * constructor, and does not refresh its figures.
 */
#include "Inicio.h"

#include "core/Dados.h"
#include "core/Migracoes.h"
#include "ui/Dialogo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

QString NomeInstanciaUnica()
{
    return QStringLiteral("Mutex_") + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

std::unique_ptr<QLockFile> ObterInstanciaUnica()
{
    QString pasta = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (pasta.isEmpty())
        pasta = QDir::tempPath();
    // QLockFile does not create missing folders; without this the lock would fail and look like a
    // second copy.
    QDir().mkpath(pasta);
    auto trava = std::make_unique<QLockFile>(pasta + QLatin1Char('/') + NomeInstanciaUnica() + QStringLiteral(".lock"));
    trava->setStaleLockTime(0); // a lock left by a copy that died is taken over
    if (!trava->tryLock(0))
        return nullptr;
    return trava;
}

TInicio IniciarPrograma(QObject *Dono)
{
    TInicio r;
    r.Instancia = ObterInstanciaUnica();
    if (!r.Instancia) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("O sistema já está em execução."));
        // Any code from 0 up ends the program; 0 is used here because a refused second copy is not
        // an error.
        r.CodigoSaida = 0;
        return r;
    }
    TDialogo::InstalarGanchoDeErro();
    r.Dados = new TDados(Dono);
    // The user has already been told of a failed connection, so just the exit code is set.
    if (!r.Dados->DataModuleCreate())
        r.CodigoSaida = 1;
    return r;
}

QString TextoBancoDesatualizado(int Pendentes)
{
    return QStringLiteral("O banco de dados ainda nao foi atualizado para esta versao do sistema.\r\n\r\nFaltam ")
        + QString::number(Pendentes) + QStringLiteral(" atualizacao(oes) de estrutura.") + QStringLiteral("\r\n")
        + QStringLiteral("\r\n") + QStringLiteral("Abra o ORVALEN uma vez neste servidor para aplicar e depois abra o Vuk novamente.");
}

TJanelaSituacao::TJanelaSituacao(const QString &Programa, TDados &Dados, QWidget *parent) : QWidget(parent)
{
    setWindowTitle(Programa);
    auto *l = new QVBoxLayout(this);
    const db::ConnectionParams &p = Dados.Conexao.params();
    QVector<TLinhaEstado> estado;
    TfrmExecute::LevantarEstado(Dados.Conexao, estado);
    int aplicadas = 0, pendentes = 0, erros = 0;
    for (const TLinhaEstado &e : estado) {
        // Each comparison adds 1 or 0; a row in some other state enters none of the three counts.
        aplicadas += e.Situacao == QLatin1String("APLICADA");
        pendentes += e.Situacao == QLatin1String("PENDENTE");
        erros += e.Situacao == QLatin1String("ERRO");
    }
    auto *texto = new QLabel(this);
    texto->setTextFormat(Qt::PlainText);
    // The four texts fill %1 to %4 in one call. Each later call fills the lowest marker left, so
    // the counts must follow in this order.
    texto->setText(QStringLiteral("%1 conectado.\n\nBanco: %2\nServidor: %3\nTerminal: %4\n\n"
                                  "Migrações aplicadas: %5 | pendentes: %6 | com erro: %7\n\n"
                                  "As telas deste programa ainda não fazem parte desta versão.")
                       .arg(Programa, p.database, p.host.isEmpty() ? QStringLiteral("este computador (embutido)") : p.host,
                            Dados.nometerminal)
                       .arg(aplicadas)
                       .arg(pendentes)
                       .arg(erros));
    l->addWidget(texto);
    auto *fechar = new QPushButton(QStringLiteral("Fechar"), this);
    connect(fechar, &QPushButton::clicked, this, &QWidget::close);
    l->addWidget(fechar, 0, Qt::AlignRight);
    resize(520, 260);
}
