/*
 * Takes a sale from the finish button to its conclusion through a chain of checks and small
 * writes, each committed on its own, so a later stop does not undo the earlier ones. The closing
 * form itself is the Fechamento callback; its answer decides between Concluida and Abandonada.
 * TerminalCaixa picks the branch: a till takes the payment, another terminal records the sale
 * through venda_.FecharTolvisa.
 */
#include "checkout/FinalizaVuk.h"

#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "base/dialogo/Dialogo.h"

#include <QDate>
#include <QTime>
#include "checkout/TextosVuk.h"

namespace vuk {

namespace {
}

TFinalizaVuk::TFinalizaVuk(TVendaVuk &venda, TDados &dados) : venda_(venda), dados_(dados) {}

void TFinalizaVuk::ZerarPagamentosSemTef(int venda)
{
    // Rows whose FEZ_TEF is anything but 'N' keep their value, so an amount already charged
    // through the payment terminal is not lost when the closing is tried again.
    dados_.Conexao.execute(QStringLiteral("UPDATE VENDAS_FPG SET VALOR = 0 WHERE VENDAS_MASTER = :V AND FEZ_TEF = 'N'"),
                           {{QStringLiteral("V"), venda}});
    dados_.Conexao.commit();
}

TFinalizaVuk::TResultado TFinalizaVuk::btnFinalizaClick()
{
    db::Connection &c = dados_.Conexao;
    const int venda = venda_.Venda;
    TLog::Passo(VUK, QStringLiteral("operador pediu o fechamento da venda"));
    // 2.
    const QVariant padrao = c.scalar(QStringLiteral("SELECT CLIENTE_PADRAO FROM VENDAS_PARAMETROS WHERE EMPRESA = :E"),
                                     {{QStringLiteral("E"), dados_.idEmpresa}});
    c.commit();
    // Without a default customer the delivery check below would have nothing to compare with, so
    // the finish stops before it writes anything.
    if (padrao.isNull() || !padrao.isValid()) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Vá à em configurações e informe o código do cliente Consumidor Final!"));
        return TResultado::Parou;
    }
    if (venda < 1)
        return TResultado::Parou;
    // 3.
    c.execute(QStringLiteral("UPDATE VENDAS_MASTER SET DATA_EMISSAO = :D, DATA_SAIDA = :D, HORA = :H WHERE CODIGO = :V"),
              {{QStringLiteral("D"), QDate::currentDate()}, {QStringLiteral("H"), QTime::currentTime()}, {QStringLiteral("V"), venda}});
    c.commit();
    // 4. A delivery goes to somebody.
    const int cliente = c.scalar(QStringLiteral("SELECT COALESCE(ID_CLIENTE, 0) FROM VENDAS_MASTER WHERE CODIGO = :V"),
                                 {{QStringLiteral("V"), venda}})
                            .toInt();
    c.commit();
    // On a delivery, the default customer means nobody was chosen. The focus moves first because
    // the throw leaves the method.
    if (dados_.FTIpoVuk == QLatin1String("DELIVERY") && cliente == padrao.toInt()) {
        if (FocarFone)
            FocarFone();
        throw TErroVuk(QStringLiteral("Informe o Cliente!"));
    }
    // 5. The name on the receipt.
    c.execute(QStringLiteral("UPDATE VENDAS_MASTER M SET NOME = (SELECT P.RAZAO FROM PESSOA P WHERE P.CODIGO = M.ID_CLIENTE) "
                             "WHERE CODIGO = :V AND (NOME IS NULL OR TRIM(NOME) = '')"),
              {{QStringLiteral("V"), venda}});
    c.commit();
    const int itens = c.scalar(QStringLiteral("SELECT COUNT(*) FROM VENDAS_DETALHE WHERE FKVENDA = :V"), {{QStringLiteral("V"), venda}}).toInt();
    c.commit();
    if (itens < 1) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Digite os itens!"));
        return TResultado::SemItens;
    }
    const QString telaAntes = dados_.tela;
    dados_.tela = QStringLiteral("FPG");
    // The destructor puts tela back to "VUK" on every way out, an exception from the form
    // included. While tela is "FPG", gravarItens in the import moves no stock.
    struct Volta {
        TDados &d;
        ~Volta() { d.tela = QStringLiteral("VUK"); }
    } volta{dados_};
    ZerarPagamentosSemTef(venda);
    bool finalizou = false;
    if (dados_.TerminalCaixa) {
        // 6. The till takes the payment; a sale with its receipt number issued keeps its payments.
        const bool podeEditar = !dados_.checanfce(venda);
        // An unset Fechamento counts as abandoned.
        finalizou = Fechamento && Fechamento(venda, true, podeEditar);
        if (LimparFone)
            LimparFone();
        if (finalizou) {
            venda_.VendaConcluida();
            return TResultado::Concluida;
        }
        TLog::Aviso(VUK, QStringLiteral("fechamento abandonado"), QStringLiteral("o operador saiu da tela de pagamento sem concluir a venda"));
        return TResultado::Abandonada;
    }
    // 7. Another terminal records the sale for a till.
    finalizou = Fechamento && Fechamento(venda, false, true);
    if (!finalizou)
        return TResultado::Abandonada;
    // Reached only when the form concluded the sale; an abandoned one returns above and stays
    // open.
    venda_.FecharTolvisa();
    venda_.VendaConcluida();
    return TResultado::Concluida;
}

} // namespace vuk
