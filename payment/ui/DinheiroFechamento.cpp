/*
 * Handles the money side of closing a sale: discount and surcharge changes, customer checks, the
 * operator's answers for each payment, and the financial records. ConcluirDinheiro gathers the
 * answers in memory and writes them with one Gravar call at the end, so a cancelled dialog means
 * none of that run's records are written. Printing follows as a separate step that reads the
 * stored instalments back. The dialogs sit behind replaceable function objects, and an empty one
 * counts as a refusal when an answer is required. InstalarDinheiroNoFechamento connects these
 * steps to the window's hooks.
 */
#include "payment/ui/DinheiroFechamento.h"

#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "payment/CartoesVenda.h"
#include "payment/ChecagemClienteVenda.h"
#include "payment/DescontoVenda.h"
#include "payment/saleorder/ui/DialogosDinheiro.h"
#include "payment/ui/FechaVenda.h"
#include "finance/ImpressaoReceber.h"
#include "ui/Dialogo.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QUrl>

namespace fechamento {

using db::Decimal;

std::function<bool(TDados &, const financeiro::PagamentoVenda &, int, financeiro::ConjuntoParcelas &)> OnPedirParcelas =
    [](TDados &dados, const financeiro::PagamentoVenda &pg, int venda, financeiro::ConjuntoParcelas &conjunto) {
        int cliente = dados.Conexao.scalar(QStringLiteral("SELECT ID_CLIENTE FROM VENDAS_MASTER WHERE CODIGO = :V"), {{"V", venda}}).toInt();
        const int vendedor =
            dados.Conexao.scalar(QStringLiteral("SELECT FK_VENDEDOR FROM VENDAS_MASTER WHERE CODIGO = :V"), {{"V", venda}}).toInt();
        // For options C and E the person recorded on the payment replaces the sale's customer,
        // provided there is one (code above 0).
        if ((pg.acao.opcao == QLatin1Char('C') || pg.acao.opcao == QLatin1Char('E')) && pg.fkPessoa > 0)
            cliente = pg.fkPessoa;
        TfrmCRParcela f(dados, venda, pg.idForma, pg.acao.opcao, cliente, vendedor, pg.valor, pg.parcelas, pg.intervalo);
        f.exec();
        // On a cancelled dialog conjunto stays as the caller passed it, and the false result stops
        // the conclusion.
        if (!f.Concluido())
            return false;
        conjunto = f.Plano().Conjunto();
        return true;
    };

std::function<bool(TDados &, const financeiro::PagamentoVenda &, int, int &)> OnPedirContaDeposito =
    [](TDados &dados, const financeiro::PagamentoVenda &pg, int venda, int &conta) {
        TFrmContaDeposito f(dados, venda, pg.idForma, pg.valor);
        f.exec();
        // The account is copied out even when the dialog was not concluded, so callers must go by
        // the return value and not by conta.
        conta = f.Conta();
        return f.Concluido();
    };

std::function<void(TDados &, int, const std::vector<financeiro::ParcelaGravada> &)> OnImprimirCarne =
    [](TDados &dados, int, const std::vector<financeiro::ParcelaGravada> &parcelas) {
        const int escolha = TDialogo::Escolher(QStringLiteral("Impressão | Carnê"), QStringLiteral("Como imprimir o carnê?"),
                                               {QStringLiteral("Visualizar"), QStringLiteral("Bobina"), QStringLiteral("Sair")});
        // Index 2 is "Sair". Any other answer outside 0 and 1 also prints nothing.
        if (escolha != 0 && escolha != 1)
            return;
        MontarCarneDaVenda(dados, parcelas, escolha == 1).visualizar(nullptr, QStringLiteral("Carnê"));
    };

relatorio::TRelatorio MontarCarneDaVenda(TDados &dados, const std::vector<financeiro::ParcelaGravada> &parcelas, bool bobina)
{
    std::vector<int> codigos;
    for (const auto &p : parcelas)
        codigos.push_back(p.codigo);
    // Without a configured program folder, the templates are looked for beside the executable.
    const QString base = dados.Sispath.isEmpty() ? QCoreApplication::applicationDirPath() : dados.Sispath;
    return financeiro::MontarCarne(dados, codigos, bobina, QDir(base).filePath(QStringLiteral("Relatorio")));
}

void ImprimirDepoisDaConclusao(TDados &dados, int venda, const financeiro::Respostas &respostas)
{
    financeiro::TFinanceiroVenda registros(dados);
    for (const auto &cj : respostas.parcelas) {
        if (!cj.imprimirCarne && !cj.gerarBoletos)
            continue;
        // The try sits inside the loop so that a failure in one instalment set does not stop the
        // sets after it.
        try {
            const auto gravadas = registros.ParcelasGravadas(venda, cj.idForma, cj.opcao);
            if (gravadas.empty())
                continue;
            // A refusal by OnGerarBoletos is shown, but the carnê of the same set is still printed
            // afterwards.
            if (cj.gerarBoletos && TPlanoParcelasVenda::OnGerarBoletos) {
                QString msg;
                if (!TPlanoParcelasVenda::OnGerarBoletos(dados, venda, gravadas, msg))
                    TDialogo::Erro(QStringLiteral("Registro Online"), msg);
            }
            if (cj.imprimirCarne && OnImprimirCarne)
                OnImprimirCarne(dados, venda, gravadas);
        } catch (const std::exception &e) {
            // The records are committed: a printing failure is told and the sale goes on.
            TLog::Erro(QStringLiteral("Fechamento"), QStringLiteral("impressao das parcelas"), QString::fromUtf8(e.what()));
            TDialogo::Erro(QStringLiteral("Atenção"), QString::fromUtf8(e.what()));
        }
    }
}

namespace {
void barrado(const QString &motivo)
{
    TLog::Aviso(QStringLiteral("Fechamento"), QStringLiteral("pagamento barrado"), motivo);
}
} // namespace

bool ConcluirDinheiro(TDados &dados, int venda)
{
    try {
        // The checks run in this order and the first refusal ends the conclusion, so later ones
        // are not run. Each refusal is logged with its reason.
        TChecagemCliente ch(dados, venda);
        if (!ch.ConferirCpfCnpjNota()) {
            barrado(QStringLiteral("CPF/CNPJ da nota"));
            return false;
        }
        if (!ch.ConferirParcelasEmAtraso()) {
            barrado(QStringLiteral("faturas do cliente"));
            return false;
        }
        if (!ch.ConferirContaCliente()) {
            barrado(QStringLiteral("notinhas do cliente"));
            return false;
        }
        if (!ch.ConferirLimiteCredito()) {
            barrado(QStringLiteral("limite de credito do cliente"));
            return false;
        }
        if (!ch.ConferirCreditoCliente()) {
            barrado(QStringLiteral("credito do cliente"));
            return false;
        }
        // The spread runs only once all five checks have passed, and before the payments are read.
        TDescontoVenda(dados, venda).RatearNaConclusao();

        financeiro::TFinanceiroVenda registros(dados);
        financeiro::Respostas respostas;
        // Cheques, instalments and deposits need an answer; other payments pass through. A sale
        // with one cheque and one deposit opens two dialogs, and cancelling the second also drops
        // the answer to the first.
        for (const auto &pg : registros.Pagamentos(venda)) {
            using lancamentos::Acao;
            if (pg.acao.acao == Acao::Cheque || pg.acao.acao == Acao::Parcelas) {
                financeiro::ConjuntoParcelas conjunto;
                if (!OnPedirParcelas || !OnPedirParcelas(dados, pg, venda, conjunto))
                    return false;
                respostas.parcelas.push_back(conjunto);
            } else if (pg.acao.acao == Acao::ContaDeposito) {
                int conta = 0;
                if (!OnPedirContaDeposito || !OnPedirContaDeposito(dados, pg, venda, conta))
                    return false;
                // Accounts are keyed by payment form, so a later row of the same form replaces the
                // earlier account. Instalment sets are appended to a list.
                respostas.contaDeposito[pg.idForma] = conta;
            }
        }
        registros.Gravar(venda, respostas);
        // Failures while printing a set are caught in there, so they do not turn a recorded
        // conclusion into a refused one.
        ImprimirDepoisDaConclusao(dados, venda, respostas);
        return true;
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Fechamento"), QStringLiteral("conclusao recusada"), QString::fromUtf8(e.what()));
        TDialogo::Erro(QStringLiteral("Atenção"), QString::fromUtf8(e.what()));
        return false;
    }
}

void InstalarDinheiroNoFechamento(TDados &dados)
{
    TDados *d = &dados;
    auto mudar = [d](TfrmFechaVenda &f, bool acrescimo) {
        if (acrescimo) {
            // The company's permission is read on each press, so a changed setting applies without
            // reopening the window. Without an S, the press does nothing.
            const QString habilita =
                d->Conexao.scalar(QStringLiteral("SELECT HABILITA_ACRESCIMO FROM EMPRESA WHERE CODIGO = :E"), {{"E", d->idEmpresa}})
                    .toString()
                    .trimmed();
            if (habilita != QLatin1String("S"))
                return;
        }
        TDescontoVenda dv(*d, f.Venda());
        const auto cab = dv.Ler();
        // The dialog starts from the value already on the sale, so the operator edits the current
        // amount and does not add to it.
        Decimal valor = acrescimo ? cab.acrescimo : cab.desconto;
        if (!TDialogo::PedirValor(acrescimo ? QStringLiteral("Acréscimo") : QStringLiteral("Desconto"), QStringLiteral("Valor"),
                                  QString(), valor, QStringLiteral("R$")))
            return;
        const bool ok = acrescimo ? dv.AlterarAcrescimo(valor) : dv.AlterarDesconto(valor);
        if (!ok)
            return;
        // The payments are redone after the new total is stored, and only then does the window
        // read them back. The other way round, the cards would show the old amounts.
        dv.RefazerPagamentos();
        f.AtualizarValoresDosCartoes();
        f.AtualizarSubtitulo();
    };
    TfrmFechaVenda::OnDesconto = [mudar](TfrmFechaVenda &f) { mudar(f, false); };
    TfrmFechaVenda::OnAcrescimo = [mudar](TfrmFechaVenda &f) { mudar(f, true); };
    // The card-machine link of the state of Ceará asks the operator on its screen.
    if (!TCartoesVenda::OnCapturarVinculo)
        TCartoesVenda::OnCapturarVinculo = [](TDados &dd, const QString &texto, TRespostaVinculo &r) {
            return TfrmVinculaPagamento::Capturar(dd, texto, r.cnpj, r.idTerminal, r.bandeira, r.cAut);
        };
    if (!TfrmFechaVenda::OnConcluir)
        TfrmFechaVenda::OnConcluir = [d](TfrmFechaVenda &f) {
            // As the fallback conclusion, success goes straight to the outcome page without
            // choosing its buttons or an automatic outcome.
            if (ConcluirDinheiro(*d, f.Venda()))
                f.MostrarDesfecho();
        };
}

} // namespace fechamento
