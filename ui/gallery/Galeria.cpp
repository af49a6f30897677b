// Gallery of the control kit: every control in every style, to check by eye
// that the screens share one coherent look.
//   ui_gallery                 shows the window
//   ui_gallery --salvar DIR    saves PNG pictures of the gallery and of the dialogs, then ends

#include "ui/Abas.h"
#include "ui/Botoes.h"
#include "ui/CampoData.h"
#include "ui/Campos.h"
#include "ui/Dialogo.h"
#include "ui/Espera.h"
#include "ui/MenuBS.h"
#include "ui/Paineis.h"

#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

// Places a muted caption at fixed coordinates. No layout manages these labels, so adjustSize() has
// to give them their size, and it comes after the font because the size depends on it.
static QLabel *Titulo(QWidget *pai, const QString &t, int x, int y) {
    auto *l = new QLabel(t, pai);
    l->setFont(FontePx(12, true));
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, QCor(BS_MUTED));
    l->setPalette(p);
    l->move(x, y);
    l->adjustSize();
    return l;
}

// Builds the whole window without showing it. Only the outer column uses a layout; inside the body
// the cards sit at fixed coordinates worked out for a width of 1500. Their vertical spans are 12
// to 262, 272 to 572 and 582 to 832, so a taller card means moving those under it. Each widget
// hangs from a parent, so the returned window owns the tree.
static QWidget *MontarGaleria() {
    auto *janela = new QWidget;
    janela->setWindowTitle(QStringLiteral("Galeria do kit"));
    janela->setAutoFillBackground(true);
    janela->setPalette(QPalette(QCor(BS_FUNDO)));
    janela->resize(1500, 1080);
    auto *lay = new QVBoxLayout(janela);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    CriarFaixaTituloBS(janela, QStringLiteral("Galeria do kit"), QStringLiteral("Faixa de título com subtítulo"));
    CriarCabecalhoBS(janela, QStringLiteral("Cabeçalho da tela"),
                     QStringLiteral("Subtítulo que quebra em mais de uma linha quando a largura não basta para o texto."));
    auto *corpo = new QWidget(janela);
    // The stretch of 1 gives the body the height left in the column, which the footer position
    // below depends on.
    lay->addWidget(corpo, 1);

    // buttons: every style in every tone
    auto *cartao = new TPainelBS(corpo);
    cartao->PorCartao(true);
    cartao->setGeometry(16, 12, 1468, 250);
    const char *estilos[] = {"Secundário", "Primário", "Perigo", "Sucesso", "Aviso", "Info",
                             "Neutro", "Amarelo", "Ciano", "Roxo", "Teal", "Laranja"};
    const char *tons[] = {"Cheio", "Contorno", "Suave", "Claro"};
    // One row per tone and one column per style. Columns are 114 apart for buttons 112 wide, so
    // the last one starts at 80 + 11 * 114 = 1334 and ends at 1446, inside the card's 1468. A
    // thirteenth style would not fit.
    for (int t = 0; t < 4; ++t) {
        Titulo(cartao, QString::fromLatin1(tons[t]), 14, 22 + t * 50);
        for (int e = 0; e < 12; ++e) {
            auto *b = new TBotaoBS(cartao);
            b->PorCorFundo(clWhite);
            b->setText(QString::fromUtf8(estilos[e]));
            // The loop indexes are cast straight to the enums, so the order of estilos and tons
            // must follow the order of TEstiloBotao and TTomBotao, or the captions name the wrong
            // look.
            b->PorEstilo(TEstiloBotao(e));
            b->PorTom(TTomBotao(t));
            b->setGeometry(80 + e * 114, 8 + t * 50, 112, 46);
        }
    }

    auto *cartao2 = new TPainelBS(corpo);
    cartao2->PorCartao(true);
    cartao2->setGeometry(16, 272, 720, 300);
    Titulo(cartao2, QStringLiteral("Glifos, desabilitado, bloco, vertical, ícone"), 14, 10);
    const QString glifos[] = {GL_SALVAR, GL_IMPRIMIR, GL_LIXEIRA, GL_LUPA};
    const char *rotulos[] = {"F2 · Gravar", "Imprimir", "Excluir", "Pesquisar"};
    // auto-width buttons re-arrange a themed panel as a footer: keep them on a plain strip
    auto *faixa = new QWidget(cartao2);
    faixa->setGeometry(1, 30, 700, 54);
    for (int i = 0; i < 4; ++i) {
        auto *b = new TBotaoBS(faixa);
        b->PorCorFundo(clWhite);
        b->setText(QString::fromUtf8(rotulos[i]));
        b->PorGlifo(glifos[i]);
        b->PorPadraoDaAcao(true);
        b->PorLarguraAutomatica(true);
        // Only the position is set, since the width is automatic; the starts are 150 apart (13,
        // 163, 313, 463).
        b->move(13 + i * 150, 4);
    }
    auto *desl = new TBotaoBS(cartao2);
    desl->setText(QStringLiteral("Desabilitado"));
    desl->PorEstilo(ebPrimario);
    desl->PorCorFundo(clWhite);
    desl->setEnabled(false);
    desl->setGeometry(14, 90, 140, 46);
    auto *foco = new TBotaoBS(cartao2);
    foco->setText(QStringLiteral("Com foco"));
    foco->PorEstilo(ebSucesso);
    foco->PorCorFundo(clWhite);
    foco->setGeometry(164, 90, 140, 46);
    // main() finds the button by this name to focus it before the picture is taken, so the two
    // strings must stay equal.
    foco->setObjectName(QStringLiteral("comFoco"));
    auto *traco = new TBotaoBS(cartao2);
    traco->setText(QStringLiteral("Foco traço"));
    traco->PorEstilo(ebPrimario);
    traco->PorFocoTraco(true);
    traco->PorCorFundo(clWhite);
    traco->setGeometry(314, 90, 140, 46);
    const TLugarNoBloco lugares[] = {lbPrimeiro, lbMeio, lbUltimo};
    const char *seg[] = {"Dia", "Semana", "Mês"};
    // The three buttons form one block: each is 100 wide and they start at 14, 114 and 214, so
    // they touch with no gap. The first is filled to stand for the chosen segment, the others are
    // outlined.
    for (int i = 0; i < 3; ++i) {
        auto *b = new TBotaoBS(cartao2);
        b->setText(QString::fromUtf8(seg[i]));
        b->PorEstilo(ebPrimario);
        b->PorTom(i == 0 ? tmCheio : tmContorno);
        b->PorLugar(lugares[i]);
        b->PorCorFundo(clWhite);
        b->setGeometry(14 + i * 100, 146, 100, 46);
    }
    auto *vert = new TBotaoBS(cartao2);
    vert->setText(QStringLiteral("Vertical"));
    vert->PorEstilo(ebRoxo);
    vert->PorVertical(true);
    vert->PorCorFundo(clWhite);
    vert->setGeometry(340, 146, 46, 130);
    for (int i = 0; i < 3; ++i) {
        auto *cor = new TBotaoBS(cartao2);
        cor->setText(QStringLiteral("Catálogo"));
        // Takes three consecutive catalogue colours starting at cbNavy, so the result depends on
        // the order of the values in TCorBS.
        cor->PorCor(TCorBS(cbNavy + i));
        cor->PorCorFundo(clWhite);
        cor->setGeometry(400, 146 + i * 46, 130, 46);
    }
    auto *ic = new TBotaoIcone(cartao2);
    ic->move(560, 150);
    auto *icEscuro = new TBotaoIcone(cartao2);
    icEscuro->PorCorFundo(COR_FAIXA);
    icEscuro->move(600, 150);
    auto *dicaImg = new QLabel(cartao2);
    // The hint is drawn into an image and shown in a label, so it appears in the picture without a
    // mouse hovering. Medir and Montar get the same text; with different texts the balloon would
    // have the wrong size.
    dicaImg->setPixmap(QPixmap::fromImage(TDicaBS::Montar(TDicaBS::Medir(QStringLiteral("Dica em balão")).width(),
                                                          TDicaBS::Medir(QStringLiteral("Dica em balão")).height(),
                                                          QStringLiteral("Dica em balão"))));
    dicaImg->move(14, 210);
    dicaImg->adjustSize();

    // inputs
    auto *cartao3 = new TPainelBS(corpo);
    cartao3->PorCartao(true);
    cartao3->setGeometry(746, 272, 738, 300);
    Titulo(cartao3, QStringLiteral("Campos"), 14, 10);
    auto *edit = new QLineEdit(QStringLiteral("Texto digitado"));
    auto *caixa = new TCaixaCampo(cartao3);
    caixa->Hospedar(edit);
    caixa->setGeometry(10, 34, 240, 42);
    auto *edit2 = new QLineEdit(QStringLiteral("Desabilitado"));
    auto *caixa2 = new TCaixaCampo(cartao3);
    caixa2->Hospedar(edit2);
    caixa2->setGeometry(260, 34, 190, 42);
    caixa2->setEnabled(false);
    auto *lista = new TCampoLista(cartao3);
    lista->PorItens({QStringLiteral("Ativo"), QStringLiteral("Inativo")});
    lista->setGeometry(10, 84, 240, 42);
    auto *lista2 = new TCampoLista(cartao3);
    lista2->PorItens({QStringLiteral("Dinheiro"), QStringLiteral("Cartão")});
    // The items are set first, so index 1, "Cartão", exists when it is chosen.
    lista2->SetIndice(1);
    lista2->setGeometry(260, 84, 190, 42);
    auto *data = new TCampoData(cartao3);
    // A leap day, valid because 2024 is a leap year. This date and the calendar's are fixed, so
    // neither depends on the day the gallery runs.
    data->SetData(QDate(2024, 2, 29));
    data->setGeometry(10, 134, 160, 42);
    auto *data2 = new TCampoData(cartao3);
    data2->setGeometry(180, 134, 160, 42);
    data2->setEnabled(false);
    auto *cal = new TCalendarioMes(cartao3);
    cal->Preparar(QDate(2026, 2, 10));
    cal->move(462, 28);

    // tabs in every style
    auto *cartao4 = new TPainelBS(corpo);
    cartao4->PorCartao(true);
    cartao4->setGeometry(16, 582, 1468, 250);
    const char *nomes[] = {"eaSublinha", "eaPilula", "eaPilulaSuave", "eaCartao", "eaSegmento"};
    for (int i = 0; i < 5; ++i) {
        // The caption is the name of the enum value, and the index is cast to TEstiloAbas below,
        // so this list must keep the order of the enum. Rows are 44 apart for tabs 40 high; the
        // fifth ends at 8 + 4 * 44 + 40 = 224 of the card's 250.
        Titulo(cartao4, QString::fromLatin1(nomes[i]), 14, 20 + i * 44);
        auto *a = new TAbasBS(cartao4);
        a->PorCor(clWhite);
        for (const char *t : {"Geral", "Fiscal", "Estoque", "Preços"}) a->Adicionar(QString::fromUtf8(t));
        a->SetIndice(1);
        a->PorEstilo(TEstiloAbas(i));
        a->setGeometry(140, 8 + i * 44, 600, 40);
    }

    // a responsive footer
    auto *rodape = new TRodapeBS(corpo);
    // The body has not been laid out yet, so its height here is provisional; the timer below puts
    // the footer at the real bottom.
    rodape->setGeometry(0, corpo->height() - 64, 1500, 64);
    // Each caption is paired with a function, and the style is derived from that function, so
    // buttons sharing fnConsultar get the same style.
    for (auto [t, f] : std::initializer_list<std::pair<const char *, TFuncaoBotao>>{
             {"F2 · Novo", fnNovo}, {"F3 · Editar", fnEditar}, {"Excluir", fnExcluir}, {"Imprimir", fnConsultar},
             {"Etiquetas", fnConsultar}, {"Copiar", fnConsultar}, {"ESC · Sair", fnSair}}) {
        auto *b = new TBotaoBS(rodape);
        b->setText(QString::fromUtf8(t));
        b->PorFuncao(f);
        b->PorEstilo(EstiloDaFuncao(f));
        // The exit button is the only one of the seven that gets false here.
        b->PorPadraoDaAcao(f != fnSair);
        b->PorLarguraAutomatica(true);
    }
    // Arranged once, after the loop, when the footer holds all its buttons.
    rodape->Arrumar();
    QObject::connect(qApp, &QApplication::focusChanged, janela, [] {});
    auto *reposicionar = new QTimer(janela);
    // The footer is outside any layout, so this timer keeps it 64 high at the bottom and as wide
    // as the body. After a resize it can lag by about 100 ms. The window is both the timer's
    // parent and the context of the connection, so the captured pointers are not used once it is
    // gone.
    QObject::connect(reposicionar, &QTimer::timeout, janela, [rodape, corpo] {
        rodape->setGeometry(0, corpo->height() - 64, corpo->width(), 64);
    });
    reposicionar->start(100);
    return janela;
}

int main(int argc, char **argv) {
    TAplicacao app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Galeria"));
    QWidget *janela = MontarGaleria();
    janela->show();
    // Without a directory after --salvar, argc is 2 and the gallery simply stays open. The count
    // is tested first because argv[1] and argv[2] are read after it.
    if (argc >= 3 && QString::fromLocal8Bit(argv[1]) == QLatin1String("--salvar")) {
        const QString pasta = QString::fromLocal8Bit(argv[2]);
        QDir().mkpath(pasta);
        // Nothing here runs until app.exec() starts the event loop. The 300 ms let the window be
        // shown and laid out, and let the footer timer fire before the picture.
        QTimer::singleShot(300, [janela, pasta] {
            if (auto *f = janela->findChild<QWidget *>(QStringLiteral("comFoco"))) f->setFocus();
            // A second wait, so the focused look is painted before grab() copies the window.
            QTimer::singleShot(200, [janela, pasta] {
                janela->grab().save(pasta + QStringLiteral("/galeria.png"));
                // each dialog: the window is grabbed and closed as soon as it shows
                auto grabar = [pasta](const QString &nome) {
                    // Must be armed before the dialog opens: the call that opens it waits for an
                    // answer, and the timer fires inside that wait. Arming it afterwards would
                    // leave the dialog open until somebody closed it.
                    QTimer::singleShot(300, [pasta, nome] {
                        // The dialog is created inside TDialogo and no pointer to it is at hand,
                        // so it is searched for among the top-level windows; the visibility test
                        // passes over hidden ones.
                        for (QWidget *w : QApplication::topLevelWidgets())
                            if (auto *d = qobject_cast<TFormDialogo *>(w); d && d->isVisible()) {
                                d->grab().save(pasta + QStringLiteral("/") + nome + QStringLiteral(".png"));
                                // Rejecting ends the wait, so the sequence goes on to the next
                                // dialog. The answers are not used.
                                d->reject();
                            }
                    });
                };
                grabar(QStringLiteral("confirmar"));
                TDialogo::Confirmar(QStringLiteral("Excluir produto"),
                                    QStringLiteral("Excluir o produto <b>Café 500 g</b>?\nEsta ação não pode ser desfeita."),
                                    TDialogo::Linhas(QStringLiteral("Código: 1234\nEstoque: 12,000")),
                                    QStringLiteral("Os movimentos do produto continuam no histórico."),
                                    QStringLiteral("Sim"), QStringLiteral("Não"), true);
                grabar(QStringLiteral("valor"));
                db::Decimal v;
                TDialogo::PedirValor(QStringLiteral("Desconto"), QStringLiteral("Desconto no item"),
                                     QStringLiteral("Informe o desconto em reais."), v, QStringLiteral("R$"));
                grabar(QStringLiteral("erro"));
                // The 300 letters without a space test how the dialog copes with a word that
                // cannot be broken between words.
                TDialogo::Erro(QStringLiteral("Falha"), QString(QStringLiteral("Linha muito longa sem espaços: ")) +
                                                            QString(300, QLatin1Char('x')));
                frmStatus()->ShowStatus(QStringLiteral("Gerando relatório..."), 10);
                frmStatus()->UpdateProgress(5);
                // The status window does not hold up the code, so its picture is scheduled after
                // it is shown, and it is reached directly through frmStatus() rather than by the
                // search used for dialogs.
                QTimer::singleShot(300, [pasta] {
                    frmStatus()->grab().save(pasta + QStringLiteral("/status.png"));
                    frmStatus()->CloseStatus();
                    // Ends app.exec(), so save mode finishes by itself; without it the program
                    // runs until the window is closed.
                    qApp->quit();
                });
            });
        });
    }
    return app.exec();
}
