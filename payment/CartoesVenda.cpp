/*
 * Charges the card and similar payment rows of a sale before it is concluded. The rows come from
 * vendas_fpg, and the flags of each payment form decide whether a row goes to the TEF terminal or
 * to the POS service. When the amount due through them equals the amount marked as paid, the
 * transmission callback runs, and only then is the TEF sale finalized; a failure before that
 * cancels the TEF side, while approved POS payments stay on the sale and the operator is told so.
 * One module-wide flag stops a second run from starting inside the first. Separate code captures
 * authorization data for cards taken outside both channels and installs the TEF hooks.
 */
#include "payment/CartoesVenda.h"

#include "core/data/Dados.h"
#include "core/data/ServicosVizinhos.h"
#include "base/log/Log.h"
#include "payment/Fechamento.h"
#include "payment/LancamentosVenda.h"
#include "payment/cardservice/PagamentoSuperTEF.h"
#include "payment/tef/Tef.h"
#include "base/dialogo/Dialogo.h"

namespace fechamento {

// Asks for the authorization data of one payment and fills the answer. While it is unset,
// VincularPagamentosCE treats each row that needs linking as cancelled.
std::function<bool(TDados &, const QString &, TRespostaVinculo &)> TCartoesVenda::OnCapturarVinculo;

namespace {
// Shared by all instances, so a second TCartoesVenda on another sale is refused as well. It is a
// plain bool, with no protection between threads.
bool g_emAndamento = false;
}

bool TCartoesVenda::EmAndamento() { return g_emAndamento; }

TCartoesVenda::TCartoesVenda(TDados &dados, int venda, QWidget *parent) : FDados(dados), FVenda(venda), FParent(parent) {}

// A null scalar becomes a default Decimal, so the sums below can be compared and passed on without
// a null check.
static db::Decimal dec(const QVariant &v)
{
    return v.isNull() ? db::Decimal() : v.value<db::Decimal>();
}

db::Decimal TCartoesVenda::SomarCartoes()
{
    return dec(FDados.Conexao.scalar(
        QStringLiteral("select coalesce(SUM(VFPG.valor),0)TOTAL from vendas_fpg vfpg "
                       "left join forma_pagamento fpg on fpg.codigo = vfpg.id_forma "
                       "where vfpg.vendas_master = :V and vfpg.tipo in ('C','E','I')"),
        {{QStringLiteral("V"), FVenda}}));
}

// The amount that must go through TEF or POS, whether already paid or not. The flag test in the
// where clause drops rows without a payment form, despite the left join. ProcessarCartoes compares
// this total with SomarPagoNoTef to decide whether the sale can be transmitted.
db::Decimal TCartoesVenda::SomarPagamentosTef()
{
    return dec(FDados.Conexao.scalar(
        QStringLiteral("select coalesce(SUM(VFPG.valor),0) from vendas_fpg vfpg "
                       "left join forma_pagamento fpg on fpg.codigo = vfpg.id_forma "
                       "where vfpg.vendas_master = :V and vfpg.tipo in ('C','E','I','R','O','P','A') "
                       "and ((fpg.usa_tef = 'S') or (fpg.usa_supertef = 'S'))"),
        {{QStringLiteral("V"), FVenda}}));
}

// Counts rows by the fez_tef mark alone, not by type or payment form. It reads the database on
// each call, so it reflects marks written while the loop is running.
db::Decimal TCartoesVenda::SomarPagoNoTef()
{
    return dec(FDados.Conexao.scalar(QStringLiteral("select coalesce(SUM(valor),0) from vendas_fpg where vendas_master = :V "
                                                    "and fez_tef = 'S'"),
                                     {{QStringLiteral("V"), FVenda}}));
}

// Returns 1 to 3, matching the number shown in the chosen option, or 0 when the dialog gives an
// index outside the list.
int TCartoesVenda::EscolherTipoFinanciamento()
{
    const QStringList opcoes{QStringLiteral(" 1 - A VISTA"), QStringLiteral(" 2 - Parcelado Emissor"),
                             QStringLiteral(" 3 - Parcelado Estabelecimento")};
    const int i = TDialogo::Escolher(QStringLiteral("Selecione uma opção"), QStringLiteral("Selecione o Tipo de Financiamento"),
                                     opcoes, {}, {}, 0);
    return i >= 0 && i < 3 ? i + 1 : 0;
}

// Offers 1 to maximo instalments and returns the number chosen: with maximo 6, the third option
// has index 2 and returns 3. An index outside the list returns 0, and so does a maximo below 1,
// because the list is then empty.
int TCartoesVenda::EscolherParcelas(int maximo)
{
    QStringList opcoes;
    for (int k = 1; k <= maximo; ++k)
        opcoes << QStringLiteral("%1 - (%1x) %2").arg(k).arg(k == 1 ? QStringLiteral("Parcela") : QStringLiteral("Parcelas"));
    const int i = TDialogo::Escolher(QStringLiteral("Selecione uma opção"), QStringLiteral("Selecione Quantidade de Parcelas"),
                                     opcoes, {}, {}, 0);
    return i >= 0 && i < maximo ? i + 1 : 0;
}

// Records an approved POS payment on its row, trying up to three times because the money has
// already been taken. Only a true result from SalvarDadosTEF is committed. An exception is logged
// and rolled back before the next try, and an error in that rollback is swallowed so that the
// remaining tries still happen. False means that no try succeeded and the caller must show the
// payment id.
bool TCartoesVenda::salvarDadosServico(int id, int codigo)
{
    auto &dm = cardservice::DMSuperTEF(FDados);
    for (int tentativa = 0; tentativa < 3; ++tentativa) {
        try {
            if (dm.SalvarDadosTEF(id, FVenda, codigo)) {
                FDados.Conexao.commit();
                return true;
            }
        } catch (const std::exception &e) {
            TLog::Erro(QStringLiteral("Fechamento"), QStringLiteral("SuperTEF dados nao gravados"),
                       QStringLiteral("pagamento %1 | %2").arg(id).arg(QString::fromUtf8(e.what())));
            try {
                FDados.Conexao.rollback();
            } catch (...) {
            }
        }
    }
    return false;
}

// Lists the rows marked as paid that also carry a payment id, one text per row for the operator
// and the log. TEF rows without such an id do not appear.
QStringList TCartoesVenda::AprovadosNoServico()
{
    QStringList r;
    db::Query q(FDados.Conexao);
    q.exec(QStringLiteral("select coalesce(fpg.descricao, ''), vfpg.valor, vfpg.codigopagamento from vendas_fpg vfpg "
                          "left join forma_pagamento fpg on fpg.codigo = vfpg.id_forma "
                          "where vfpg.vendas_master = :V and vfpg.fez_tef = 'S' and vfpg.valor > 0 and vfpg.codigopagamento > 0 "
                          "order by vfpg.codigo"),
           {{QStringLiteral("V"), FVenda}});
    while (q.next())
        r << QStringLiteral("%1: R$ %2 (pagamento %3)")
                 .arg(q.field(0).asString().trimmed(), q.field(1).asDecimal().toBrazilian(2))
                 .arg(q.field(2).asInt());
    return r;
}

// Runs on the failure paths of ProcessarCartoes, one of them inside its catch block, so an error
// in reading the list is logged and not thrown again. With nothing approved it stays silent.
void TCartoesVenda::avisarAprovadosMantidos()
{
    QStringList aprovados;
    try {
        aprovados = AprovadosNoServico();
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Fechamento"), QStringLiteral("nao li os cartoes aprovados"), QString::fromUtf8(e.what()));
        return;
    }
    if (aprovados.isEmpty())
        return;
    TLog::Aviso(QStringLiteral("Fechamento"), QStringLiteral("cartoes aprovados mantidos na venda"),
                QStringLiteral("venda %1 | %2").arg(FVenda).arg(aprovados.join(QStringLiteral(" | "))));
    TDialogo::Avisar(QStringLiteral("Atenção"),
                     QStringLiteral("A venda não foi concluída, mas estes pagamentos já foram APROVADOS no POS e continuam nesta "
                                    "venda:\r\n")
                         + aprovados.join(QStringLiteral("\r\n"))
                         + QStringLiteral("\r\n\r\nEles não serão cobrados de novo: conclua a venda com eles."));
}

// A pending payment row with the settings of its payment form, copied out of the query. A
// tipoFinanc of 0 or less means that the form fixes no financing type, and a positive
// codigoPagamento is a payment id left by an earlier attempt.
struct TLinhaCartao {
    int codigo = 0, vendasMaster = 0, tipoFinanc = 0, parcelas = 0, codigoPagamento = 0;
    QString tipo;
    db::Decimal valor;
    bool usaTef = false, usaSuper = false;
};

// Returns true when no row failed, and also when there was nothing to charge. On false, Erro holds
// the reason. Errors derived from std::exception are caught here and turned into false, so callers
// test the result.
bool TCartoesVenda::ProcessarCartoes()
{
    // The dialogs opened below can process events, so a second click could enter here again. This
    // return comes before the guard object exists, so it leaves the flag of the running call set.
    if (g_emAndamento) {
        Erro = QStringLiteral("Um pagamento já está em andamento.");
        return false;
    }
    g_emAndamento = true;
    // Clears the flag on each way out after this point, including early returns and exceptions.
    struct Fim {
        ~Fim() { g_emAndamento = false; }
    } fim;
    Erro.clear();

    // The rows are copied and the query leaves scope before the loop, which updates and commits on
    // the same connection.
    std::vector<TLinhaCartao> linhas;
    {
        db::Query q(FDados.Conexao);
        // Only rows with fez_tef 'N' are read, so when a conclusion is repeated, the cards already
        // marked 'S' are not charged again.
        q.exec(QStringLiteral("select vfpg.vendas_master, vfpg.codigo, vfpg.tipo, fpg.tipo_financiamentoTEF, vfpg.valor, "
                              "fpg.usa_tef, fpg.usa_supertef, fpg.parcelas, vfpg.codigopagamento "
                              "from vendas_fpg vfpg left join forma_pagamento fpg on fpg.codigo=vfpg.id_forma "
                              "where (vfpg.tipo in ('C','E','I','R','O','P','A')) and (vfpg.vendas_master=:id) "
                              "and (vfpg.valor>0) and (vfpg.fez_tef='N') and ((fpg.usa_tef='S') or (fpg.usa_supertef='S')) "
                              "order by vfpg.codigo"),
               {{QStringLiteral("id"), FVenda}});
        while (q.next()) {
            TLinhaCartao l;
            l.vendasMaster = q.field(0).asInt();
            l.codigo = q.field(1).asInt();
            l.tipo = q.field(2).asString().trimmed().toUpper();
            l.tipoFinanc = q.field(3).asInt();
            l.valor = q.field(4).asDecimal();
            l.usaTef = q.field(5).asString().trimmed() == u"S";
            l.usaSuper = q.field(6).asString().trimmed() == u"S";
            l.parcelas = q.field(7).asInt();
            l.codigoPagamento = q.field(8).asInt();
            linhas.push_back(l);
        }
    }

    bool resultado = true;
    bool tefUsado = false;
    tef::TTef *frm = nullptr;
    // Cancels the TEF sale only if this run got as far as using the terminal. It captures by
    // reference because frm and tefUsado are set later, in the loop. POS payments are not touched
    // here.
    auto desfazerTef = [&]() {
        if (tefUsado && frm)
            frm->CancelarVenda();
    };
    try {
        QString cliente, mesa, tela;
        {
            // These texts only label the payment sent to the POS service. The registered name of
            // the customer comes first, and the name typed on the sale is used when that is null.
            db::Query h(FDados.Conexao);
            h.exec(QStringLiteral("select coalesce(p.razao, vm.nome), coalesce(m.descricao, ''), vm.tela from vendas_master vm "
                                  "left join pessoa p on p.codigo = vm.id_cliente left join mesas m on m.codigo = vm.fk_mesa "
                                  "where vm.codigo = :V"),
                   {{QStringLiteral("V"), FVenda}});
            if (h.next()) {
                cliente = h.field(0).asString().trimmed();
                mesa = h.field(1).asString().trimmed();
                tela = h.field(2).asString().trimmed();
            }
        }
        for (const TLinhaCartao &l : linhas) {
            // F is the financing type and N the number of instalments. Both start from the payment
            // form and are then adjusted by payment type.
            int F = l.tipoFinanc, N = l.parcelas;
            if (l.tipo == u"E") {
                F = 1;
                N = 1;
            } else if (l.tipo == u"R" || l.tipo == u"O" || l.tipo == u"P") {
                F = 0;
                N = 1;
            }
            // Runs after the type rules and replaces their F when the form has no financing type:
            // a row of type E first gets F = 1 and then ends with 99, while a type C row asks the
            // operator.
            if (l.tipoFinanc <= 0) {
                if (l.tipo == u"E" || l.tipo == u"I")
                    F = 99;
                else
                    F = EscolherTipoFinanciamento();
            }
            // Only types C and A can be split. With F = 1 the count is 1 without asking; with F =
            // 3 and a form that allows 6 instalments, the operator picks from 1 to 6.
            if (l.parcelas > 1 && (l.tipo == u"C" || l.tipo == u"A"))
                N = F == 1 ? 1 : EscolherParcelas(l.parcelas);
            // Checked before this row is charged, so a split below the minimum never reaches the
            // terminal. Rows charged earlier in the loop are handled by the common failure path
            // after it.
            if (lancamentos::ParcelaAbaixoDoMinimo(l.valor, N)) {
                Erro = lancamentos::MensagemParcelaMinima(QStringLiteral("Cartão"), l.valor, N);
                TDialogo::Avisar(QStringLiteral("Atenção"), Erro);
                resultado = false;
                break;
            }

            if (l.usaTef && !l.usaSuper) {
                // The service is looked up again after InicializaTef, because the pointer read
                // before it may have been null. If there is still no TEF object, the loop stops
                // with an error.
                frm = dynamic_cast<tef::TTef *>(servicos::Tef());
                if (!frm || !frm->GetIniciado()) {
                    if (!FDados.InicializaTef() || !(frm = dynamic_cast<tef::TTef *>(servicos::Tef()))) {
                        TDialogo::Erro(QStringLiteral("Falha"),
                                       QStringLiteral("Falha crítica ao inicializar o TEF. A operação será cancelada."));
                        Erro = QStringLiteral("Falha crítica ao inicializar o TEF.");
                        resultado = false;
                        break;
                    }
                }
                // The totals are read again for each row, since the previous payment may have
                // changed the paid amount.
                frm->FTotalVenda = SomarPagamentosTef();
                frm->FTotalPago = SomarPagoNoTef();
                // Set before the payment is attempted, so that a failed attempt also leads to the
                // cancellation in desfazerTef.
                tefUsado = true;
                // Translates the row type to the code that AdicionarPagamento expects; O, P and R
                // share 06. A type without a code leaves the string empty, and the row then fails
                // without calling the terminal.
                QString codigo;
                if (l.tipo == u"A")
                    codigo = QStringLiteral("01");
                else if (l.tipo == u"C")
                    codigo = QStringLiteral("03");
                else if (l.tipo == u"E")
                    codigo = QStringLiteral("04");
                else if (l.tipo == u"I")
                    codigo = QStringLiteral("05");
                else if (l.tipo == u"O" || l.tipo == u"P" || l.tipo == u"R")
                    codigo = QStringLiteral("06");
                bool ok = false;
                if (codigo.isEmpty())
                    TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Tipo de pagamento TEF não reconhecido: ") + l.tipo);
                else
                    ok = frm->AdicionarPagamento(codigo, F, N, l.valor, SomarPagamentosTef(), SomarPagoNoTef(), l.codigo);
                if (!ok) {
                    TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("A transação TEF falhou. A finalização da venda foi interrompida."));
                    Erro = QStringLiteral("A transação TEF falhou.");
                    resultado = false;
                    break;
                }
            } else if (l.usaSuper && !l.usaTef) {
                const int tipo = l.tipo == u"E" ? 1 : l.tipo == u"C" ? 2 : l.tipo == u"I" ? 3 : l.tipo == u"A" ? 0 : 4;
                // Values 2 and 3 trade places between the two numberings: F = 2 is sent as 3 and F
                // = 3 as 2. Any other F, including 0 and 99, is sent as 1.
                const int parcelamento = F == 2 ? 3 : F == 3 ? 2 : 1;
                auto &dm = cardservice::DMSuperTEF(FDados);
                const cardservice::TClienteTEF cli = dm.LoadClientTEF();
                // An empty company name is taken as a configuration that did not load, and the
                // data module supplies the reason shown.
                if (cli.NomeEmpresa.isEmpty()) {
                    Erro = dm.MotivoFalhaConfig();
                    TDialogo::Avisar(QStringLiteral("Atenção"), Erro);
                    resultado = false;
                    break;
                }
                // An id kept from an earlier attempt is passed on with the row; -1 says that there
                // is none.
                int id = l.codigoPagamento > 0 ? l.codigoPagamento : -1;
                const int codigoFpg = l.codigo;
                int status = 5;
                {
                    cardservice::TPagamentoSuperTEF dlg(dm, FParent);
                    status = dlg.ExecutarTransacao(
                        cli, cliente + QStringLiteral(" - [") + mesa + u']', l.valor, tipo, parcelamento, N, id,
                        QStringLiteral("Venda Cod. [%1]").arg(l.vendasMaster), QStringLiteral("VENDA GERADA NO Vuk-") + tela,
                        TempoLimiteSuperTEF, [this, codigoFpg](int novo) {
                            // the id is on the row before anything else can fail
                            FDados.Conexao.execute(QStringLiteral("UPDATE VENDAS_FPG SET CODIGOPAGAMENTO = :I WHERE CODIGO = :C"),
                                                   {{QStringLiteral("I"), novo}, {QStringLiteral("C"), codigoFpg}});
                            // Committed at once, so a later rollback, such as the one in
                            // salvarDadosServico, cannot remove the id from the row.
                            FDados.Conexao.commit();
                        });
                }
                // Status 4 is the only one treated as approved. Every other value counts as not
                // paid and makes the whole run fail.
                if (status == 4) {
                    if (!salvarDadosServico(id, l.codigo)) {
                        TDialogo::Erro(QStringLiteral("Falha"),
                                       QStringLiteral("ATENÇÃO: O pagamento foi APROVADO, mas ocorreu um erro ao salvar os dados na "
                                                      "venda local. Anote o ID do pagamento: %1").arg(id));
                        Erro = QStringLiteral("Pagamento %1 aprovado e não gravado na venda.").arg(id);
                        resultado = false;
                    }
                } else {
                    if (status == 999)
                        TDialogo::Informar(QStringLiteral("Nada encontrado"),
                                           QStringLiteral("Erro: O pagamento não foi encontrado após a criação."));
                    if (id > 0) {
                        // not paid: the next conclusion creates a new payment
                        FDados.Conexao.execute(QStringLiteral("UPDATE VENDAS_FPG SET CODIGOPAGAMENTO = NULL WHERE CODIGO = :C"),
                                               {{QStringLiteral("C"), l.codigo}});
                        FDados.Conexao.commit();
                    }
                    // Keeps a message set by an earlier row, so the first cause is the one
                    // reported.
                    if (Erro.isEmpty())
                        Erro = QStringLiteral("O pagamento no POS não foi aprovado.");
                    resultado = false;
                }
            }
        }
        // TEF payments of this run are cancelled first; then the operator is told which POS
        // approvals remain on the sale.
        if (!resultado) {
            desfazerTef();
            avisarAprovadosMantidos();
            return false;
        }
        // Transmission waits until everything due is marked as paid. A sale with no such rows has
        // 0 on both sides, so it passes and is transmitted too.
        if (SomarPagamentosTef() == SomarPagoNoTef()) {
            // No row in this run may have used TEF, for example when its cards were paid in an
            // earlier attempt. The service is fetched here so that the TEF sale can still be
            // finalized or cancelled.
            if (!frm)
                frm = dynamic_cast<tef::TTef *>(servicos::Tef());
            // Transmitir returns nothing, so throwing is its only way to report failure. It runs
            // before FinalizarVenda because the catch below still has to be able to cancel the TEF
            // sale.
            try {
                if (Transmitir)
                    Transmitir();
            } catch (const std::exception &e) {
                Erro = QString::fromUtf8(e.what());
                TLog::Erro(QStringLiteral("Fechamento"), QStringLiteral("falha na transmissao"),
                           QStringLiteral("cartoes desfeitos | %1").arg(Erro));
                if (frm && frm->GetIniciado())
                    frm->CancelarVenda();
                avisarAprovadosMantidos();
                return false;
            }
            if (frm && frm->GetIniciado())
                frm->FinalizarVenda();
        }
        return true;
    } catch (const std::exception &e) {
        Erro = QString::fromUtf8(e.what());
        TLog::Erro(QStringLiteral("Fechamento"), QStringLiteral("falha no TEF"),
                   QStringLiteral("cartao %1 | tef %2 | %3").arg(SomarPagamentosTef().toString(), SomarPagoNoTef().toString(), Erro));
        TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Ocorreu um erro inesperado no processo de pagamento: ") + Erro);
        // Cancelling may fail as well. Its error is only logged, so Erro keeps the original cause
        // and the notice about kept approvals still appears.
        try {
            desfazerTef();
        } catch (const std::exception &x) {
            TLog::Erro(QStringLiteral("Fechamento"), QStringLiteral("falha no TEF"), QString::fromUtf8(x.what()));
        }
        avisarAprovadosMantidos();
        return false;
    }
}

// Asks for authorization data for C and E rows whose form requires the capture and uses neither
// TEF nor POS. It does nothing unless VinculacaoPagObrigatoriaCE() is true. Unlike
// ProcessarCartoes it throws when the operator cancels, so the caller must catch that to stop the
// conclusion.
void TCartoesVenda::VincularPagamentosCE()
{
    if (!FDados.VinculacaoPagObrigatoriaCE())
        return;
    struct L {
        int codigo;
        QString texto;
    };
    std::vector<L> linhas;
    {
        db::Query q(FDados.Conexao);
        // Rows that already have an authorization code are left out, so a repeated conclusion asks
        // only for what is still missing.
        q.exec(QStringLiteral("SELECT vf.CODIGO, vf.TIPO, vf.VALOR, fp.DESCRICAO FROM VENDAS_FPG vf JOIN FORMA_PAGAMENTO fp ON "
                              "fp.CODIGO = vf.ID_FORMA WHERE vf.VENDAS_MASTER = :VM AND vf.VALOR > 0 AND vf.TIPO IN ('C', 'E') "
                              "AND COALESCE(vf.FEZ_TEF, 'N') <> 'S' AND COALESCE(fp.USA_TEF, 'N') <> 'S' AND "
                              "COALESCE(fp.USA_SUPERTEF, 'N') <> 'S' AND COALESCE(fp.EXIGE_CAPTURA_CART, 'N') = 'S' AND "
                              "(vf.CODIGOAUTORIZACAO IS NULL OR CHAR_LENGTH(TRIM(vf.CODIGOAUTORIZACAO)) = 0)"),
               {{QStringLiteral("VM"), FVenda}});
        while (q.next())
            linhas.push_back({q.field(0).asInt(), q.field(3).asString().trimmed() + QStringLiteral("    Valor: R$ ")
                                                      + q.field(2).asDecimal().toBrazilian(2)});
    }
    for (const L &l : linhas) {
        TRespostaVinculo r;
        if (!OnCapturarVinculo || !OnCapturarVinculo(FDados, l.texto, r))
            throw std::runtime_error("Vinculacao do pagamento (CE) cancelada. Finalizacao abortada.");
        FDados.Conexao.execute(QStringLiteral("UPDATE VENDAS_FPG SET CODIGOAUTORIZACAO = :CAUT, CNPJ_ADQUIRENTE = :CNPJ, "
                                              "ID_TERM_PAG = :IDTERM, BANDEIRA = :BAND, DT_PAGAMENTO = CURRENT_TIMESTAMP, "
                                              "TP_INTEGRA = '2' WHERE CODIGO = :COD"),
                               {{QStringLiteral("CAUT"), r.cAut}, {QStringLiteral("CNPJ"), r.cnpj},
                                {QStringLiteral("IDTERM"), r.idTerminal}, {QStringLiteral("BAND"), r.bandeira},
                                {QStringLiteral("COD"), l.codigo}});
        // Each row is committed on its own: if the second of three is cancelled, the first stays
        // linked and is not asked for again, provided its code was not blank.
        FDados.Conexao.commit();
    }
}

// One-call form of the class for callers that only need the result. The erro pointer may be null;
// otherwise it is always written, and is empty after a success.
bool ProcessarCartoes(TDados &dados, int venda, const std::function<void()> &transmitir, QWidget *parent, QString *erro)
{
    TCartoesVenda c(dados, venda, parent);
    c.Transmitir = transmitir;
    const bool ok = c.ProcessarCartoes();
    if (erro)
        *erro = c.Erro;
    return ok;
}

} // namespace fechamento

namespace fechamento {

// Sets up TEF and the two hooks through which other code asks about a TEF sale or cancels it. The
// hooks capture nothing and look up the service on each call, so they follow a TEF object created
// or replaced later.
void InstalarCartoes(TDados &dados)
{
    tef::InstalarTef(dados);
    // True when the terminal is initialized and its journal on disk holds at least one response
    // still waiting for the third leg, that is, the confirmation step. One such entry is enough to
    // stop the search.
    OnVendaTefIniciada = [] {
        auto *f = dynamic_cast<tef::TTef *>(servicos::Tef());
        if (!f || !f->GetIniciado())
            return false;
        for (const auto &r : pagamento::TDiarioTef(f->DiretorioPGWeb()).respostas())
            if (pagamento::TDiarioTef::PendenteDeTerceiraPerna(r))
                return true;
        return false;
    };
    // Does nothing when there is no TEF service of the expected type.
    OnCancelarVendaTef = [] {
        if (auto *f = dynamic_cast<tef::TTef *>(servicos::Tef()))
            f->CancelarVenda();
    };
}

} // namespace fechamento
