#include "FormAtualizacao.h"

#include "base/log/Log.h"
#include "ui/Dialogo.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace atualizacao {

namespace {
QPointer<TFormAtualizacao> g_aberta;

const char *COR_VERDE = "#50AF4C";
const char *COR_LARANJA = "#E87C1A";
const char *COR_VERMELHA = "#D6303B";
} // namespace

TFormAtualizacao *AtualizacaoAberta()
{
    return g_aberta.data();
}

TFormAtualizacao::TFormAtualizacao(TAtualizador &aAtualizador, QWidget *parent)
    : QDialog(parent)
    , FAtualizador(aAtualizador)
{
    AoReiniciar = [this] {
        FAtualizador.Reiniciar();
        QCoreApplication::quit();
    };
    setWindowTitle(QStringLiteral("Atualização do sistema"));
    setFont(QFont(QStringLiteral("Segoe UI"), 9));
    setFixedSize(760, 600);

    auto *raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);

    auto *cabecalho = new QFrame(this);
    cabecalho->setFixedHeight(58);
    cabecalho->setStyleSheet(QStringLiteral("background:#2C5AA0; color:white;"));
    auto *titulo = new QLabel(QStringLiteral("Atualização do sistema"), cabecalho);
    titulo->setGeometry(20, 8, 720, 24);
    QFont ft = titulo->font();
    ft.setPointSize(13);
    ft.setBold(true);
    titulo->setFont(ft);
    auto *sub = new QLabel(QStringLiteral("O download acontece em segundo plano — você pode fechar esta janela e "
                                          "continuar trabalhando"), cabecalho);
    sub->setGeometry(20, 33, 720, 18);
    raiz->addWidget(cabecalho);

    auto *corpo = new QWidget(this);
    auto *lc = new QVBoxLayout(corpo);
    lc->setContentsMargins(20, 20, 20, 4);
    lc->setSpacing(0);
    FSituacao = new QFrame(corpo);
    FSituacao->setFrameShape(QFrame::Box);
    FSituacao->setFixedHeight(140);
    lc->addWidget(FSituacao);
    lc->addSpacing(14);
    FEstado = new QLabel(corpo);
    FEstado->setFixedHeight(22);
    QFont fe = FEstado->font();
    fe.setPointSize(10);
    fe.setBold(true);
    FEstado->setFont(fe);
    lc->addWidget(FEstado);
    lc->addSpacing(6);
    FProgresso = new QProgressBar(corpo);
    FProgresso->setRange(0, 100);
    FProgresso->setFixedHeight(20);
    FProgresso->setVisible(false);
    lc->addWidget(FProgresso);
    lc->addSpacing(10);
    auto *tituloNotas = new QLabel(QStringLiteral("O que muda nesta versão"), corpo);
    tituloNotas->setFixedHeight(18);
    tituloNotas->setStyleSheet(QStringLiteral("color:grey;"));
    lc->addWidget(tituloNotas);
    lc->addSpacing(4);
    FNotas = new QPlainTextEdit(corpo);
    FNotas->setReadOnly(true);
    FNotas->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    FNotas->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FNotas->setFocusPolicy(Qt::NoFocus);
    lc->addWidget(FNotas, 1);
    raiz->addWidget(corpo, 1);

    auto *rodape = new QWidget(this);
    rodape->setFixedHeight(58);
    FBtnVerificar = new QPushButton(QStringLiteral("F5 · Procurar"), rodape);
    FBtnVerificar->setGeometry(20, 10, 150, 36);
    FBtnBaixar = new QPushButton(QStringLiteral("F2 · Baixar agora"), rodape);
    FBtnBaixar->setGeometry(180, 10, 150, 36);
    FBtnInstalar = new QPushButton(QStringLiteral("F8 · Instalar e reiniciar"), rodape);
    FBtnInstalar->setGeometry(340, 10, 190, 36);
    FBtnSair = new QPushButton(QStringLiteral("ESC · Fechar"), rodape);
    FBtnSair->setGeometry(610, 10, 130, 36);
    for (QPushButton *b : {FBtnVerificar, FBtnBaixar, FBtnInstalar, FBtnSair})
        b->setAutoDefault(false);
    raiz->addWidget(rodape);

    connect(FBtnVerificar, &QPushButton::clicked, this, [this] {
        FAtualizador.Verificar();
        Atualizar();
    });
    connect(FBtnBaixar, &QPushButton::clicked, this, [this] {
        FAtualizador.Baixar();
        Atualizar();
    });
    connect(FBtnInstalar, &QPushButton::clicked, this, &TFormAtualizacao::Instalar);
    connect(FBtnSair, &QPushButton::clicked, this, &TFormAtualizacao::reject);

    FAnterior = FAtualizador.AoMudar();
    QPointer<TFormAtualizacao> eu(this);
    FAtualizador.DefinirAoMudar([eu] {
        if (eu)
            eu->Atualizar();
    });
    g_aberta = this;
    Atualizar();
}

TFormAtualizacao::~TFormAtualizacao()
{
    FAtualizador.DefinirAoMudar(FAnterior);
    if (g_aberta == this)
        g_aberta = nullptr;
}

void TFormAtualizacao::AdicionarLinha(int &y, const QString &rotulo, const QString &valor, const QString &cor)
{
    auto *r = new QLabel(rotulo, FSituacao);
    r->setGeometry(14, y, 170, 17);
    r->setStyleSheet(QStringLiteral("color:grey;"));
    auto *v = new QLabel(valor, FSituacao);
    v->setGeometry(190, y, std::max(160, FSituacao->contentsRect().width() - 204), 17);
    QFont f = v->font();
    f.setBold(true);
    v->setFont(f);
    v->setProperty("cor", cor);
    if (!cor.isEmpty())
        v->setStyleSheet(QStringLiteral("color:%1;").arg(cor));
    r->show();
    v->show();
    FLinhas.append(qMakePair(r, v));
    y += 24;
}

QStringList TFormAtualizacao::Linhas() const
{
    QStringList l;
    for (const auto &p : FLinhas)
        l << p.first->text() + QStringLiteral(": ") + p.second->text();
    return l;
}

QStringList TFormAtualizacao::CoresDosValores() const
{
    QStringList l;
    for (const auto &p : FLinhas)
        l << p.second->property("cor").toString();
    return l;
}

void TFormAtualizacao::Atualizar()
{
    const TEstadoAtualizacao estado = FAtualizador.Estado();
    const TManifesto m = FAtualizador.Manifesto();
    const bool pronto = FAtualizador.TemPacotePronto();
    const bool configurado = FAtualizador.Configurado();
    const bool ocupado = FAtualizador.Ocupado();

    for (const auto &p : FLinhas) {
        delete p.first;
        delete p.second;
    }
    FLinhas.clear();
    int y = 14;
    AdicionarLinha(y, QStringLiteral("Versão instalada"), FAtualizador.VersaoLocal().Completa());
    if (configurado)
        AdicionarLinha(y, QStringLiteral("Procura em"), FAtualizador.UrlManifesto());
    else
        AdicionarLinha(y, QStringLiteral("Servidor"), QStringLiteral("não configurado"), QLatin1String(COR_LARANJA));
    if (configurado && m.Lido) {
        if (m.Versao.Compare(FAtualizador.VersaoLocal()) <= 0)
            AdicionarLinha(y, QStringLiteral("Versão no servidor"), m.Versao.Texto());
        else
            AdicionarLinha(y, QStringLiteral("Versão disponível"), m.Versao.Texto(), QLatin1String(COR_VERDE));
        AdicionarLinha(y, QStringLiteral("Tamanho do pacote"), TextoTamanho(m.Tamanho));
        if (m.Obrigatoria)
            AdicionarLinha(y, QStringLiteral("Tipo"), QStringLiteral("atualização obrigatória"), QLatin1String(COR_VERMELHA));
    }
    if (pronto)
        AdicionarLinha(y, QStringLiteral("Pacote baixado"),
                       QStringLiteral("versão ") + FAtualizador.VersaoPronta().Texto() + QStringLiteral(", conferido e pronto"),
                       QLatin1String(COR_VERDE));
    if (estado == eaBaixando)
        AdicionarLinha(y, QStringLiteral("Recebido"),
                       TextoTamanho(FAtualizador.BytesBaixados()) + QStringLiteral(" de ")
                           + TextoTamanho(FAtualizador.BytesTotal()));

    QString texto = FAtualizador.DescricaoEstado();
    if (texto.isEmpty())
        texto = configurado ? QStringLiteral("Clique em Procurar para ver se há versão nova.")
                            : QStringLiteral("Informe o endereço de atualização em Configurações > Config. Fiscais > "
                                             "Atualização.");
    FEstado->setText(texto);
    QString cor;
    if (estado == eaSemNovidade || estado == eaPronta)
        cor = QLatin1String(COR_VERDE);
    else if (estado == eaDisponivel)
        cor = QLatin1String(COR_LARANJA);
    else if (estado == eaErro)
        cor = QLatin1String(COR_VERMELHA);
    FEstado->setProperty("cor", cor);
    FEstado->setStyleSheet(cor.isEmpty() ? QString() : QStringLiteral("color:%1;").arg(cor));

    FProgresso->setVisible(estado == eaBaixando || estado == eaConferindo);
    FProgresso->setValue(estado == eaConferindo ? 100 : FAtualizador.Percentual());

    QString notas;
    if (m.Lido && !m.Notas.isEmpty())
        notas = QString(m.Notas).replace(QLatin1String("\r\n"), QLatin1String("\n"));
    else if (m.Lido)
        notas = QStringLiteral("O servidor não publicou a lista de mudanças desta versão.");
    else
        notas = QStringLiteral("A lista de mudanças aparece aqui depois que o sistema consultar o servidor.");
    if (FNotas->toPlainText() != notas)
        FNotas->setPlainText(notas);

    FBtnVerificar->setEnabled(configurado && !ocupado && !FInstalando);
    FBtnBaixar->setEnabled(estado == eaDisponivel && !ocupado && !FInstalando);
    FBtnInstalar->setEnabled(pronto && !FInstalando);
    FBtnSair->setEnabled(!FInstalando);
}

void TFormAtualizacao::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    Atualizar();
}

void TFormAtualizacao::keyPressEvent(QKeyEvent *e)
{
    if (FInstalando) {
        e->accept();
        return;
    }
    auto acionar = [e](QPushButton *b) {
        e->accept();
        if (b->isEnabled())
            b->click();
    };
    switch (e->key()) {
    case Qt::Key_Escape: e->accept(); reject(); return;
    case Qt::Key_F5: acionar(FBtnVerificar); return;
    case Qt::Key_F2: acionar(FBtnBaixar); return;
    case Qt::Key_F8: acionar(FBtnInstalar); return;
    default: QDialog::keyPressEvent(e);
    }
}

void TFormAtualizacao::reject()
{
    if (FInstalando)
        return;
    QDialog::reject();
}

void TFormAtualizacao::closeEvent(QCloseEvent *e)
{
    if (FInstalando) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

void TFormAtualizacao::Instalar()
{
    if (FInstalando || !FAtualizador.TemPacotePronto())
        return;
    if (!TDialogo::Confirmar(QStringLiteral("Instalar a versão ") + FAtualizador.VersaoPronta().Texto() + QStringLiteral("?"),
                             QStringLiteral("O pacote já está baixado e conferido. A instalação leva alguns segundos."),
                             {QStringLiteral("O sistema vai fechar e abrir de novo sozinho."),
                              QStringLiteral("A versão atual fica guardada como cópia, e é apagada na abertura seguinte."),
                              QStringLiteral("Nenhum dado é alterado: a troca é só dos arquivos de programa.")},
                             QStringLiteral("Feche as outras telas antes de continuar."),
                             QStringLiteral("Instalar e reiniciar"), QStringLiteral("Agora não"), false))
        return;
    FInstalando = true;
    Atualizar();
    QCoreApplication::processEvents();
    QString erro;
    if (FAtualizador.Aplicar(erro)) {
        FInstalando = false;
        done(QDialog::Accepted);
        if (AoReiniciar)
            AoReiniciar();
        return;
    }
    FInstalando = false;
    Atualizar();
    TDialogo::Erro(QStringLiteral("Não foi possível instalar"), erro);
}

void AbrirAtualizacao(QWidget *aDono)
{
    if (g_aberta) {
        g_aberta->raise();
        g_aberta->activateWindow();
        return;
    }
    TLog::Passo(QStringLiteral("Atualizacao"), QStringLiteral("tela"), QStringLiteral("abrindo"));
    TAtualizador &a = Atualizador();
    auto *f = new TFormAtualizacao(a, aDono ? aDono : QApplication::activeWindow());
    if (a.Configurado() && !a.Ocupado() && !a.TemPacotePronto())
        a.Verificar();
    f->exec();
    delete f;
}

} // namespace atualizacao
