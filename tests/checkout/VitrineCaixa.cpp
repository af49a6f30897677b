// A small host to try the checkout's cash dialogs, footer and entry line by hand (or under a
// virtual display): a migrated database with a shop, three tills and a few products.
//   checkout_vitrine [pasta para os comprovantes]
#include "catalogue/DMEstoque.h"
#include "checkout/Caixa.h"
#include "checkout/VendaVuk.h"
#include "checkout/ui/DialogosCaixa.h"
#include "checkout/ui/TemaVuk.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "tests/catalogue/Apoio.h"
#include "tests/support/BancoTeste.h"
#include "ui/Dialogo.h"

#include "platform/printing/DMImpressao.h"

#include <QApplication>
#include <QDir>
#include <cstdio>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

using catalogo_teste::inserirMinimo;
using catalogo_teste::V;

// Builds everything as locals of main, so it all lives until app.exec() returns and is then
// destroyed in reverse order: window first, then sale, stock module, data module and database. The
// lambdas below capture these locals by reference and depend on that. The footer buttons and the
// key filter call the same two lambdas, abrirCaixa and movimento.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("checkout_vitrine")));
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("checkout_vitrine"));
    TDados dados;
    // The global pointer is set to a local object, so it is valid only while main runs; it is
    // cleared again after the event loop ends.
    Dados = &dados;
    dados.Conexao.open(banco.params());
    db::Connection &c = dados.Conexao;
    // Company 1 is the one the session fields below select, and its ID_PLANO_ABERTURA points to
    // the PLANO row with code 1 inserted further down.
    inserirMinimo(c, QStringLiteral("EMPRESA"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("FANTASIA"), QStringLiteral("MERCADO BOM PRECO")},
                                                 {QStringLiteral("ID_PLANO_ABERTURA"), 1}, {QStringLiteral("ID_CAIXA_GERAL"), 100}});
    // Counted from 1, position 8 comes right after the seven characters of the prefix 2012300
    // given to product 56, and a value of five digits from there ends at position 12. Changing one
    // of these numbers means checking that product's prefix too.
    inserirMinimo(c, QStringLiteral("VENDAS_PARAMETROS"), {{QStringLiteral("EMPRESA"), 1}, {QStringLiteral("CLIENTE_PADRAO"), 1},
                                                           {QStringLiteral("PREFIXO_BALANCA"), QStringLiteral("2")}, {QStringLiteral("MODELO_BALANCA"), 1},
                                                           {QStringLiteral("BAL_POS_VALOR"), 8}, {QStringLiteral("BAL_TAM_VALOR"), 5}});
    inserirMinimo(c, QStringLiteral("USUARIOS"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("LOGIN"), QStringLiteral("ANA")}});
    inserirMinimo(c, QStringLiteral("PLANO"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("DESCRICAO"), QStringLiteral("ABERTURA DE CAIXA")}});
    inserirMinimo(c, QStringLiteral("PLANO"), {{QStringLiteral("CODIGO"), 2}, {QStringLiteral("DESCRICAO"), QStringLiteral("SANGRIA")}});
    // Removes the cash methods already in the migrated database, so that code 50 is the only one
    // of type D.
    c.execute(QStringLiteral("DELETE FROM FORMA_PAGAMENTO WHERE TIPO = 'D'")); c.commit();
    inserirMinimo(c, QStringLiteral("FORMA_PAGAMENTO"), {{QStringLiteral("CODIGO"), 50}, {QStringLiteral("DESCRICAO"), QStringLiteral("DINHEIRO")}, {QStringLiteral("TIPO"), QStringLiteral("D")}});
    const char *caixas[] = {"CAIXA 01", "CAIXA 02", "CAIXA 03"};
    // Codes run from 1 to 3 while the array starts at 0, hence i - 1: code 1 is CAIXA 01 and code
    // 3 is CAIXA 03.
    for (int i = 1; i <= 3; ++i)
        inserirMinimo(c, QStringLiteral("CONTAS"), {{QStringLiteral("CODIGO"), i}, {QStringLiteral("DESCRICAO"), QString::fromLatin1(caixas[i - 1])},
                                                   {QStringLiteral("TIPO"), QStringLiteral("S")}, {QStringLiteral("ATIVO"), QStringLiteral("S")}});
    // Price and stock go in as text through V. The bar code and the scale prefix are QVariants so
    // that a product can go without either, by passing an empty QVariant(). Descriptions are read
    // as Latin-1, so keep these literals to plain ASCII.
    auto produto = [&](int cod, const char *desc, const char *preco, const char *un, const QVariant &barra, const QVariant &prefixo) {
        inserirMinimo(c, QStringLiteral("PRODUTO"), {{QStringLiteral("CODIGO"), cod}, {QStringLiteral("EMPRESA"), 1}, {QStringLiteral("DESCRICAO"), QString::fromLatin1(desc)},
                                                     {QStringLiteral("ATIVO"), QStringLiteral("S")}, {QStringLiteral("PR_VENDA"), V(preco)}, {QStringLiteral("QTD_ATUAL"), V("100")},
                                                     {QStringLiteral("UNIDADE"), QString::fromLatin1(un)}, {QStringLiteral("CODBARRA"), barra},
                                                     {QStringLiteral("PREFIXO_BALANCA"), prefixo}, {QStringLiteral("COMPOSICAO"), QStringLiteral("N")},
                                                     {QStringLiteral("FABRICADO"), QStringLiteral("N")}, {QStringLiteral("GRADE"), QStringLiteral("N")},
                                                     {QStringLiteral("SERVICO"), QStringLiteral("N")}, {QStringLiteral("CONTROLA_LOTE"), QStringLiteral("N")}});
    };
    // One product is found by bar code and the next, sold by KG, has only a scale prefix, so both
    // kinds of entry can be tried.
    produto(55, "REFRIGERANTE LATA", "4.50", "UN", QStringLiteral("7891000000014"), QVariant());
    produto(56, "PAO FRANCES", "18.90", "KG", QVariant(), QStringLiteral("2012300"));
    // A pack of product 55 with its own code and price: 12 units for 48.00 is 4.00 each, against
    // 4.50 for a single can, so a pack sale is easy to tell from twelve single ones.
    inserirMinimo(c, QStringLiteral("EMBALAGEM"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("FK_CODPRO"), 55}, {QStringLiteral("QUANTIDADE"), V("12")},
                                                   {QStringLiteral("AUXILIAR"), QStringLiteral("FD12")}, {QStringLiteral("PRECO"), V("48.00")}});
    // Fills in by hand the session that the checkout classes read from the data module. The ids
    // must match the EMPRESA and USUARIOS rows inserted above, and qryEmpresa is opened only once
    // the row exists and the id is set.
    dados.idEmpresa = 1;
    dados.idUsuario = 1;
    dados.vUsuario = QStringLiteral("ANA");
    dados.TerminalCaixa = true;
    dados.tela = QStringLiteral("VUK");
    dados.qryEmpresa.Abrir();
    TDMEstoque estoque(dados);
    vuk::TVendaVuk venda(dados, estoque);

    QWidget janela;
    janela.setWindowTitle(QStringLiteral(" VUK - Venda de Balcão"));
    janela.resize(1100, 640);
    janela.setStyleSheet(QStringLiteral("QWidget#fundo{background:#F4F6F9;} QLineEdit{font-size:22px;padding:8px;}"));
    // The style sheet above selects the window by this object name, so the two must stay the same.
    janela.setObjectName(QStringLiteral("fundo"));
    auto *lay = new QVBoxLayout(&janela);
    lay->setContentsMargins(0, 0, 0, 0);
    auto *estado = new QLabel(QStringLiteral("CAIXA FECHADO"), &janela);
    estado->setStyleSheet(QStringLiteral("font-size:18px;font-weight:bold;padding:10px;color:#DC3545;"));
    lay->addWidget(estado);
    auto *entrada = new QLineEdit(&janela);
    entrada->setPlaceholderText(QStringLiteral("Código, código de barras, embalagem ou etiqueta"));
    // Stays disabled until abrirCaixa finds an open till, so nothing can be entered without one.
    entrada->setEnabled(false);
    lay->addWidget(entrada);
    auto *itens = new QListWidget(&janela);
    itens->setStyleSheet(QStringLiteral("font-size:16px;"));
    lay->addWidget(itens, 1);
    auto *valor = new TCampoValorVuk(&janela);
    valor->Vestir(QStringLiteral("TOTAL DA VENDA"), 0x0D6EFD, true, true);
    valor->setFixedHeight(58);
    lay->addWidget(valor);
    TRodapeVuk *rodape = CriarRodapeVuk(&janela, &janela);
    lay->addWidget(rodape);
    // Redraws the list and the total from the database rather than from memory, so the window
    // shows what was really stored for venda.Venda.
    auto recarregar = [&] {
        itens->clear();
        db::Query q(c);
        q.exec(QStringLiteral("SELECT D.ITEM, P.DESCRICAO, D.QTD, D.PRECO, D.TOTAL, P.QTD_ATUAL FROM VENDAS_DETALHE D JOIN PRODUTO P "
                              "ON P.CODIGO = D.ID_PRODUTO WHERE D.FKVENDA = :V ORDER BY D.ITEM"),
               {{QStringLiteral("V"), venda.Venda}});
        // The item number is replaced first and the five texts in a single arg call. That way a
        // description that happens to contain something like %3 is not taken for a placeholder.
        while (q.next())
            itens->addItem(QStringLiteral("%1  %2   %3 x R$ %4 = R$ %5   (estoque %6)")
                               .arg(q.field(0).asInt())
                               .arg(q.field(1).asString().trimmed(), q.field(2).asDecimal().normalized().toBrazilian(3),
                                    q.field(3).asDecimal().toBrazilian(2), q.field(4).asDecimal().toBrazilian(2),
                                    q.field(5).asDecimal().normalized().toBrazilian(3)));
        q.close();
        // The total can be null, for example before anything is sold; a default Decimal is shown
        // then.
        const QVariant t = c.scalar(QStringLiteral("SELECT TOTAL FROM VENDAS_MASTER WHERE CODIGO = :V"), {{QStringLiteral("V"), venda.Venda}});
        c.commit();
        valor->PorValor(t.isNull() ? db::Decimal() : t.value<db::Decimal>(), false);
    };
    auto abrirCaixa = [&] {
        TfrmAbreCaixa d(dados, &janela);
        d.Preparar();
        const int r = d.exec();
        // The dialog's result is only logged. What counts is whether a till is open afterwards, so
        // cancelling the dialog while one is already open still enables the entry line.
        const bool aberto = venda.VerificaCaixaAberto();
        std::fprintf(stderr, "abertura: dialogo %d, caixa aberto %d (caixa %d, lote %d)\n", r, int(aberto), dados.idCaixa, dados.Lote);
        if (aberto) {
            estado->setText(QStringLiteral("CAIXA ABERTO  ·  lote %1").arg(dados.Lote));
            estado->setStyleSheet(QStringLiteral("font-size:18px;font-weight:bold;padding:10px;color:#198754;"));
            entrada->setEnabled(true);
            // Must come before recarregar, which filters by the current sale number.
            venda.VendaExiste();
            recarregar();
            entrada->setFocus();
        }
    };
    auto movimento = [&](vuk::TTipoMovCaixa tipo) {
        TFrmSuprimento_Sangria d(dados, tipo, &janela);
        // Set before exec, because the dialog prints while it runs. The callback refers to d,
        // which is fine since both end with this call.
        d.Regras().Imprimir = [&](const QStringList &linhas) {
            impressao::TDadosImpressoraTerminal t;
            t.tipoImpressora = QStringLiteral("3");
            // The port is a file path, so the printer output lands in impressora.prn, in the
            // folder given on the command line or else in the temporary folder. No real printer is
            // needed.
            t.porta = QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath()).filePath(QStringLiteral("impressora.prn"));
            impressao::TDMImpressao m([t] { return t; });
            d.Regras().ImprimeComprovante(m, argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath(), linhas);
        };
        d.exec();
        entrada->setFocus();
    };
    BotaoNoRodapeVuk(&janela, rodape, QStringLiteral("F2"), QStringLiteral("Abrir caixa"), QString(), fnProcessar, 1, abrirCaixa);
    BotaoNoRodapeVuk(&janela, rodape, QStringLiteral("F3"), QStringLiteral("Suprimento"), QString(), fnNovo, 2,
                     [&] { movimento(vuk::TTipoMovCaixa::Suprimento); });
    BotaoNoRodapeVuk(&janela, rodape, QStringLiteral("F4"), QStringLiteral("Sangria"), QString(), fnExcluir, 2,
                     [&] { movimento(vuk::TTipoMovCaixa::Sangria); });
    BotaoNoRodapeVuk(&janela, rodape, QStringLiteral("F10"), QStringLiteral("Finalizar"), QString(), fnGravar, 100, {});
    // A refused entry raises TErroVuk and is shown as a message. In both cases the line is then
    // cleared and the list reloaded, ready for the next code.
    QObject::connect(entrada, &QLineEdit::returnPressed, &janela, [&] {
        try {
            venda.Entrada(entrada->text());
        } catch (const vuk::TErroVuk &e) {
            TDialogo::Erro(QStringLiteral("Erro"), e.Texto);
        }
        entrada->clear();
        recarregar();
    });
    // A local class cannot use Q_OBJECT, so the filter passes the key on through a plain function
    // member instead of a signal.
    struct Teclas : QObject {
        std::function<void(int)> f;
        bool eventFilter(QObject *, QEvent *e) override
        {
            // Qt may send a ShortcutOverride before the KeyPress of the same key; acting on the
            // KeyPress alone keeps one stroke from running the action twice.
            if (e->type() == QEvent::ShortcutOverride || e->type() != QEvent::KeyPress)
                return false;
            const int k = static_cast<QKeyEvent *>(e)->key();
            if (k == Qt::Key_F2 || k == Qt::Key_F3 || k == Qt::Key_F4) {
                // Returning true ends the handling of the key here, so the focused widget does not
                // receive it as well.
                f(k);
                return true;
            }
            return false;
        }
    } teclas;
    teclas.f = [&](int k) {
        // The filter sees the keys of dialogs too. Without this check, F3 pressed inside an open
        // dialog would open another on top of it.
        if (QApplication::activeModalWidget())
            return;
        if (k == Qt::Key_F2)
            abrirCaixa();
        else if (k == Qt::Key_F3)
            movimento(vuk::TTipoMovCaixa::Suprimento);
        else
            movimento(vuk::TTipoMovCaixa::Sangria);
    };
    // Installed on the application so that the keys work whichever widget has the focus. f must be
    // set by now, since calling an empty std::function throws.
    app.installEventFilter(&teclas);
    janela.show();
    const int r = app.exec();
    Dados = nullptr;
    return r;
}
