/*
 * Takes a paid sale from the closing form to its end, either by concluding the payment or by
 * transmitting its fiscal document. `Concluir` checks the sale header and the limits, compares the
 * payments with the total, runs the money, card and PIX steps, and answers with what the form
 * should do next. On the way it may transmit automatically through `TransmitirNaConclusao`, which
 * remembers its first answer until the next conclusion. `Transmitir` asks where the coupon goes
 * and hands over to the private `transmitir`, which must find `Destino` already set. Cards, PIX
 * and SAT come in through static hooks shared by all instances, while the money step and the
 * component settings belong to each object.
 */
#include "payment/DesfechoVenda.h"

#include "core/data/FuncoesDados.h"
#include "base/log/Log.h"
#include "dfe/Certificado.h"
#include "dfe/ClienteSefaz.h"
#include "fiscal/nfce/DmNFe.h"
#include "fiscal/nfce/TradutorRetornoSEFAZ.h"
#include "payment/ChecagemClienteVenda.h"
#include "payment/EstoqueFiscalVenda.h"
#include "payment/Fechamento.h"
#include "finance/RegrasPagamento.h"
#include "base/dialogo/Dialogo.h"

namespace fechamento {

// The default never calls the transmission it is handed. `Concluir` covers this by asking for the
// automatic transmit again after the walk.
std::function<bool(TDados &, int, const std::function<void()> &)> TDesfechoVenda::OnProcessarCartoes =
    [](TDados &, int, const std::function<void()> &) { return true; };
// Without a PIX step installed a sale with a PIX amount is not concluded: it would finish as paid
// with its PIX never charged.
std::function<bool(TDados &, int)> TDesfechoVenda::OnCobrarPix = [](TDados &dados, int venda) {
    // A sale whose amount of this type is zero or less passes, so sales without PIX still conclude
    // with the default in place.
    if (dados.BuscaValor(venda, QStringLiteral("I")) <= Decimal())
        return true;
    TDialogo::Avisar(QStringLiteral("PIX"), QStringLiteral("A cobrança PIX não está instalada neste programa: conclua a venda no caixa."));
    return false;
};
// The text left in `mensagem` is what `transmitir` shows to the operator when the answer is false.
std::function<bool(TDados &, int, QString &)> TDesfechoVenda::OnEmitirSAT = [](TDados &, int, QString &mensagem) {
    mensagem = QStringLiteral("O SAT não está instalado neste programa: nada foi enviado.");
    return false;
};

bool TDesfechoVenda::AvisouTerminalSemNFCe = false;

QString AvisoTerminalSemNFCe(const TTerminalVenda &t)
{
    // A terminal row that was not found gives no notice here, because `Concluir` stops on that
    // case with its own message.
    if (!t.Achou || t.Flag == u"N" || t.ExibeF4 == u"S")
        return {};
    // Every flag other than P and F, an empty one included, falls to the last text; N has already
    // returned above.
    const QString tipo = t.Flag == u"P"   ? QStringLiteral("Pedido Não Fiscal")
                         : t.Flag == u"F" ? QStringLiteral("ECF Fiscal - Finalizar")
                                          : QStringLiteral("Modo Híbrido, sem o botão F4");
    // Both `%1` places take the terminal name. Passing the two values in one `arg` call keeps a
    // name that itself contains `%2` from being replaced again.
    return QStringLiteral("Este terminal (%1) não transmite a NFC-e: o seu tipo de operação é \"%2\", e a venda termina "
                          "sem nota fiscal.\r\n\r\nPara emitir a NFC-e, abra na retaguarda \"Configurações > Terminais\", "
                          "escolha o terminal %1 e, na aba \"Configurações\", no quadro \"Tipo de Operação padrão\", selecione "
                          "\"NFCe - Transmitir\" ou marque \"Botão F4 - Transmitir (NFCe)\". A mudança vale a partir da "
                          "próxima venda.")
        .arg(t.Nome, tipo);
}

namespace {
const QString kFechamento = QStringLiteral("Fechamento");

QString msgDesfechoVenda(const std::exception &e)
{
    // Database errors carry their text in `message()`; the other exceptions are read from `what()`
    // as UTF-8, the encoding `toStdString` writes when this unit throws its own errors.
    if (auto *d = dynamic_cast<const db::Error *>(&e))
        return d->message();
    return QString::fromUtf8(e.what());
}
// Runs a step and puts its label in front of its failure.
template <class F> auto etapa(const QString &rotulo, F &&f)
{
    try {
        return f();
    } catch (const std::exception &e) {
        // The original exception type is lost here: whoever catches it sees a plain
        // `std::runtime_error`. A step whose caller must tell error types apart cannot be wrapped
        // in this helper.
        throw std::runtime_error((rotulo + msgDesfechoVenda(e)).toStdString());
    }
}
} // namespace

// `dados` and `componente` are kept by reference and must outlive this object. The default
// settings function captures `this`, so the object must also stay at the same address.
TDesfechoVenda::TDesfechoVenda(TDados &dados, int venda, nfce::TComponenteNFCe &componente)
    : FDados(dados), FVenda(venda), FComp(componente), FNFCe(std::make_unique<TNFCeVenda>(dados, venda, componente))
{
    ConfigurarComponente = [this](nfce::TComponenteNFCe &comp) {
        TdmNFe(FDados).ConfigurarComponenteNFCe(comp);
    };
}

// Answers false only when the operator backs out of the question; both the silent print and the
// choice of no paper answer true.
bool TDesfechoVenda::PerguntarDestinoCupom(const QString &titulo, const QString &pergunta)
{
    // Raised before the terminal is read, so a coupon that prints without a question is counted as
    // well.
    ++PerguntasDeDestino;
    // Printing is set first, so that the choice made for an earlier attempt does not carry over.
    Destino = ddImprimir;
    const TTerminalVenda t = LerTerminal(FDados);
    // Only a terminal that was found and has something other than S skips the question. Without a
    // terminal row the operator is asked.
    if (t.Achou && t.Imprime != u"S") {
        TLog::Info(kFechamento, QStringLiteral("cupom sai na impressora sem perguntar"),
                   QStringLiteral("venda %1 | %2 | terminal nao pergunta").arg(FVenda).arg(titulo));
        return true;
    }
    const int r = TDialogo::Escolher(titulo, pergunta, {QStringLiteral("Imprimir"), QStringLiteral("WhatsApp"), QStringLiteral("Sem imprimir")}, {},
                                     QStringLiteral("Imprimir sai na impressora do caixa; WhatsApp manda o PDF pelo Falcira; Sem imprimir "
                                                    "finaliza sem papel. Esc volta sem finalizar."),
                                     0);
    // An index outside the three options means the question was left without a choice; the caller
    // must then stop before sending anything.
    if (r < 0 || r > 2) {
        TLog::Info(kFechamento, QStringLiteral("desfecho recusado na pergunta do cupom"), QStringLiteral("venda %1 | %2").arg(FVenda).arg(titulo));
        return false;
    }
    // Option 2 maps to `ddCancelar`, which here drops the paper and not the sale: the method still
    // answers true and the transmission goes on.
    Destino = r == 0 ? ddImprimir : (r == 1 ? ddWhatsApp : ddCancelar);
    TLog::Info(kFechamento, QStringLiteral("destino do cupom escolhido"), QStringLiteral("venda %1 | %2 | %3").arg(FVenda).arg(titulo).arg(r));
    return true;
}

// No exception derived from `std::exception` leaves the query itself; it becomes a status and a
// log entry. Callers can therefore branch on the result without a handler of their own.
TDesfechoVenda::TStatusSefaz TDesfechoVenda::ConsultarStatusSefaz(QString &recusaTls)
{
    // Cleared first because `transmitir` tells a refusal from a normal answer by whether this text
    // is empty.
    recusaTls.clear();
    try {
        const dfe::RespostaSefaz r = FComp.Status();
        if (r.cStat == 107)
            return TStatusSefaz::Disponivel;
        // An answer with another code is logged and then leaves the `try`, reaching the offline
        // result at the end of the method.
        TLog::Aviso(QStringLiteral("Fiscal"), QStringLiteral("Sefaz sem resposta na consulta de status"),
                    QStringLiteral("venda %1 | cStat %2 - %3").arg(FVenda).arg(r.cStat).arg(r.xMotivo));
    } catch (const dfe::ErroComunicacao &e) {
        // This handler has to stand before the general one, which would otherwise take the TLS
        // refusal too and turn it into an offline issue.
        if (e.recusaTls()) {
            recusaTls = msgDesfechoVenda(e);
            // The caller gets only the message for the operator; the technical detail goes to the
            // log alone.
            TLog::Aviso(QStringLiteral("Fiscal"), QStringLiteral("conexao segura com a Sefaz recusada"),
                        QStringLiteral("venda %1 | %2 | %3").arg(FVenda).arg(recusaTls, QString::fromStdString(e.detalhe())));
            return TStatusSefaz::RecusaTls;
        }
        TLog::Aviso(QStringLiteral("Fiscal"), QStringLiteral("Sefaz sem resposta na consulta de status"),
                    QStringLiteral("venda %1 | %2: %3").arg(FVenda).arg(QString::fromLatin1(typeid(e).name()), msgDesfechoVenda(e)));
    } catch (const std::exception &e) {
        TLog::Aviso(QStringLiteral("Fiscal"), QStringLiteral("Sefaz sem resposta na consulta de status"),
                    QStringLiteral("venda %1 | %2: %3").arg(FVenda).arg(QString::fromLatin1(typeid(e).name()), msgDesfechoVenda(e)));
    }
    return TStatusSefaz::Indisponivel;
}

// A TLS refusal also reads as false here and its text is dropped. Code that must decide on an
// offline issue needs `ConsultarStatusSefaz`.
bool TDesfechoVenda::SefazDisponivel()
{
    QString recusa;
    return ConsultarStatusSefaz(recusa) == TStatusSefaz::Disponivel;
}

bool TDesfechoVenda::TransmitirNaConclusao()
{
    // Later calls in the same conclusion get the stored answer, without a second question or a
    // second sending.
    if (FTransmitiuNaConclusao)
        return FFinalizou;
    // Set before the attempt, so an attempt that fails or raises still counts as the only one.
    FTransmitiuNaConclusao = true;
    try {
        FFinalizou = Transmitir();
    } catch (const std::exception &) {
        // Shown and logged by the action; the sale stays on the form.
        FFinalizou = false;
    }
    return FFinalizou;
}

bool TDesfechoVenda::Transmitir()
{
    // Away from a till nothing is asked, counted or sent.
    if (!FDados.TerminalCaixa)
        return false;
    ++Transmissoes;
    if (!PerguntarDestinoCupom(QStringLiteral("NFC-e"), QStringLiteral("Emitir a NFC-e desta venda. O que fazer com o cupom?")))
        return false;
    return transmitir();
}

// Does the work behind the destination question: gates that write nothing, then the status check,
// then the import, generation and sending of the receipt. True means the sale is finished; false
// leaves it open after a message or a refused question.
bool TDesfechoVenda::transmitir()
{
    auto &c = FDados.Conexao;
    TNFCeVenda &n = *FNFCe;
    // `FNFCe` lives as long as this object, so destination and progress are handed over again on
    // each transmission.
    n.Destino = Destino;
    n.Progresso = Progresso;
    auto progresso = [this](const QString &t, int p) {
        if (Progresso)
            Progresso(t, p);
    };
    const int empresa = c.scalar(QStringLiteral("SELECT FKEMPRESA FROM VENDAS_MASTER WHERE CODIGO = :V"), {{QStringLiteral("V"), FVenda}}).toInt();
    db::Query par(c);
    par.exec(QStringLiteral("SELECT TIPO_APLICATIVO, VERSAODF, CLIENTE_PADRAO, AMBIENTE FROM VENDAS_PARAMETROS WHERE EMPRESA = :E"),
             {{QStringLiteral("E"), empresa > 0 ? empresa : FDados.idEmpresa}});
    // Without a parameter row the version stays 0, and the version check further down stops the
    // transmission.
    const bool temPar = par.next();
    const QString tipoApp = temPar ? par.field(0).asString().trimmed() : QString();
    const int versao = temPar ? int(par.field(1).asInt()) : 0;
    const int clientePadrao = temPar ? int(par.field(2).asInt()) : 0;
    const QString ambiente = temPar ? par.field(3).asString() : QString();
    par.close();
    // Anything but S or M, an empty or missing type included, takes the NFC-e road; those two go
    // to `OnEmitirSAT`.
    const bool modoNFCe = tipoApp != u"S" && tipoApp != u"M";

    // Payment gate.
    const QString recusa = pagamento::ConferirPagamentosDaVenda(c, FVenda);
    // An empty text means the payments passed; otherwise it is the reason, which is both logged
    // and shown.
    if (!recusa.isEmpty()) {
        TLog::Aviso(kFechamento, QStringLiteral("transmissao barrada"), recusa);
        TDialogo::Avisar(QStringLiteral("Falta preencher"), recusa);
        return false;
    }
    // A legal-person customer.
    {
        db::Query v(c);
        v.exec(QStringLiteral("SELECT V.CPF_NOTA, V.ID_CLIENTE, P.CNPJ FROM VENDAS_MASTER V LEFT JOIN PESSOA P ON P.CODIGO = V.ID_CLIENTE "
                              "WHERE V.CODIGO = :V"),
               {{QStringLiteral("V"), FVenda}});
        QString doc;
        if (v.next()) {
            doc = TDados::SoNumero(v.field(0).asString());
            const int cliente = int(v.field(1).asInt());
            // The document typed on the sale wins if it has 14 digits. Otherwise the registered
            // one replaces it, unless the customer is the default one: with default customer 1, a
            // sale for customer 7 with an 11-digit CPF and a registered 14-digit CNPJ still brings
            // the question.
            if (doc.size() != 14 && cliente > 0 && cliente != clientePadrao)
                doc = TDados::SoNumero(v.field(2).asString());
        }
        v.close();
        if (modoNFCe && doc.size() == 14
            && !TDialogo::Confirmar(QStringLiteral("Confirmação"),
                                    QStringLiteral("O cliente desta venda é Pessoa Jurídica (CNPJ).\r\nA NFCe destina-se a consumidor final "
                                                   "(pessoa física).\r\n\r\nDeseja emitir a NFCe mesmo assim?\r\n\r\nNão = voltar e usar o "
                                                   "botão F7 | NFe Online para emitir NF-e (modelo 55).")))
            return false;
    }
    try {
        if (versao <= 2) {
            TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Informe a Versão do NFCE "));
            return false;
        }
        // Must come before the certificate and status checks, since both use the component that
        // this call fills.
        if (modoNFCe && ConfigurarComponente)
            ConfigurarComponente(FComp);
        progresso(QStringLiteral("Conferindo a venda"), 15);
        progresso(QStringLiteral("Montando a NFC-e"), 30);
        // Kept for the comparison with the receipt's own total after the import.
        const Decimal total =
            c.scalar(QStringLiteral("SELECT COALESCE(TOTAL, 0) FROM VENDAS_MASTER WHERE CODIGO = :V"), {{QStringLiteral("V"), FVenda}}).value<Decimal>();
        TLog::Passo(QStringLiteral("Fiscal"), QStringLiteral("transmitindo a NFC-e"),
                    QStringLiteral("venda %1 | total %2 | ambiente %3").arg(FVenda).arg(total.toString(2), ambiente));
        // Put back to online each time, because the same `n` serves every attempt on this sale.
        n.TipoEmissao = QStringLiteral("ON");

        if (modoNFCe) {
            // A receipt is signed, online or offline: a certificate out of its validity stops here.
            QString recusa;
            // Only a certificate error becomes a refusal text. Other exceptions go to the outer
            // handler, and a component without a certificate skips this test.
            try {
                if (FComp.Config.certificado)
                    FComp.Config.certificado->exigeValidade();
            } catch (const dfe::ErroCertificado &e) {
                recusa = msgDesfechoVenda(e);
            }
            // An invalid certificate skips the query through the short circuit. After the query
            // there are three roads: unavailable issues offline, a TLS refusal leaves its text in
            // `recusa` and stops below, and available leaves it empty and goes on.
            if (recusa.isEmpty() && ConsultarStatusSefaz(recusa) == TStatusSefaz::Indisponivel) {
                // The offline issue returns from here, so the steps below serve only the online
                // and SAT roads.
                const bool fim = etapa(QStringLiteral("[Importar Pedido] "), [&] { return n.EmitirEmContingencia(u'C'); });
                c.commit();
                return fim;
            }
            if (!recusa.isEmpty()) {
                // Not offline: the settings (certificate, trust list, address) must be mended first.
                c.commit();
                TLog::Aviso(kFechamento, QStringLiteral("transmissao barrada"), recusa);
                n.UltimaMensagem = TNFCeVenda::TextoVendaContinuaAberta(recusa);
                TDialogo::Avisar(QStringLiteral("Atenção"), n.UltimaMensagem);
                return false;
            }
        }
        // Fiscal stock: the short items are listed; still short, no receipt.
        if (!TEstoqueFiscalVenda::Conferir(FDados, FVenda, empresa)) {
            c.commit();
            return false;
        }
        etapa(QStringLiteral("[Importar Pedido] "), [&] { return n.ImportarPedido(); });
        // `Master()` is used after the import, which writes the receipt rows; an import without
        // items ends here, before anything is generated or sent.
        if (c.scalar(QStringLiteral("SELECT COUNT(*) FROM NFCE_DETALHE WHERE FKVENDA = :F"), {{QStringLiteral("F"), n.Master()}}).toInt() == 0) {
            TDialogo::Informar(QStringLiteral("Nada encontrado"),
                               QStringLiteral("Não Existe Produto Cadastrado Para Venda!\rVá na tela cadastro de produtos\r e marque a opção Permitir Venda"));
            c.commit();
            return false;
        }
        {
            QString diferenca;
            const Decimal totalNota =
                c.scalar(QStringLiteral("SELECT TOTAL FROM NFCE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), n.Master()}}).value<Decimal>();
            // True means the totals disagree, and `diferenca` then holds the text to show.
            if (TFechamento::ConferirTotalDaNota(totalNota, total, diferenca, FVenda)) {
                TLog::Aviso(kFechamento, QStringLiteral("transmissao barrada"), QStringLiteral("total da nota x total da venda"));
                TDialogo::Avisar(QStringLiteral("Atenção"), diferenca);
                c.commit();
                return false;
            }
        }
        progresso(QStringLiteral("Enviando à Sefaz"), 55);
        if (!modoNFCe) {
            // The coupon is built from the receipt rows just written.
            QString mensagem;
            // An empty hook counts as a failure, so the sale is not finished without a coupon
            // step.
            const bool ok = OnEmitirSAT && OnEmitirSAT(FDados, FVenda, mensagem);
            c.commit();
            if (!ok) {
                TDialogo::Avisar(QStringLiteral("Atenção"), mensagem);
                return false;
            }
            return true;
        }
        // The payment link runs before the generation and under the same label, so a failure in
        // either reads as a generation failure.
        etapa(QStringLiteral("[Gerar NFCe] "), [&] {
            if (TNFCeVenda::OnVincularPagamentosCE)
                TNFCeVenda::OnVincularPagamentosCE(FDados, FVenda);
            n.GerarNFCe(n.NumeroDaNota());
            return 0;
        });
        etapa(QStringLiteral("[Enviar/Gravar NFCe] "), [&] {
            n.EnviarGravarNFCe();
            return 0;
        });
        c.commit();
        // The sending returns nothing; its result is read from `Desfecho` and `VendaFinalizada`. A
        // key already recorded is resolved apart, after the commit.
        if (n.Desfecho == TDesfechoNFCe::ChaveGravada)
            return n.ResolverChaveGravada();
        // Every answer of the authority finishes the sale, but a local refusal of an offline
        // receipt, which keeps the form open.
        return n.VendaFinalizada;
    } catch (const std::exception &e) {
        // Commits instead of rolling back, in line with the message below, which tells the
        // operator that the financial entries were kept.
        c.commit();
        const QString texto = QStringLiteral("Erro ao transmitir venda: ") + msgDesfechoVenda(e)
            + QStringLiteral("\r\n\r\nOs lancamentos financeiros foram mantidos; reimporte o pedido (F5) para reemitir a NFC-e.");
        TLog::Erro(QStringLiteral("Fiscal"), QStringLiteral("falha ao transmitir a venda"),
                   QStringLiteral("venda %1 | cStat envio %2 | cStat retorno %3 | %4").arg(FVenda).arg(FComp.CStatEnvio).arg(FComp.CStatConsulta).arg(msgDesfechoVenda(e)));
        TDialogo::Avisar(QStringLiteral("Atenção"), texto);
        // The operator has already seen this text, so a caller that catches it need not show it
        // again; `TransmitirNaConclusao` just turns it into false.
        throw std::runtime_error(texto.toStdString());
    }
}

// Works from cheap checks to steps that are hard to undo: header, limits, terminal, payment sums,
// money, then cards or PIX, and last the automatic outcome. `Parou` keeps the sale on the form.
TFimConclusao TDesfechoVenda::Concluir()
{
    auto &c = FDados.Conexao;
    TLog::Passo(kFechamento, QStringLiteral("concluir o pagamento"), QStringLiteral("venda %1").arg(FVenda));
    // A new conclusion may transmit again. Without this reset, a retry after a failure would get
    // the old false answer at once.
    FTransmitiuNaConclusao = false;
    FFinalizou = false;
    db::Query v(c);
    v.exec(QStringLiteral("SELECT V.NOME, V.FK_VENDEDOR, V.FKEMPRESA, COALESCE(V.PERCENTUAL, 0), COALESCE(V.SUBTOTAL, 0), "
                          "COALESCE(V.ACRESCIMO, 0) FROM VENDAS_MASTER V WHERE V.CODIGO = :V"),
           {{QStringLiteral("V"), FVenda}});
    if (!v.next())
        return TFimConclusao::Parou;
    const QString cliente = v.field(0).asString().trimmed();
    const int vendedor = int(v.field(1).asInt());
    const int empresa = int(v.field(2).asInt()) > 0 ? int(v.field(2).asInt()) : FDados.idEmpresa;
    const Decimal percentual = v.field(3).asDecimal(), subtotal = v.field(4).asDecimal(), acrescimo = v.field(5).asDecimal();
    v.close();
    if (cliente.isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Selecione um cliente!"));
        return TFimConclusao::Parou;
    }
    if (vendedor <= 0) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Selecione um vendedor!"));
        return TFimConclusao::Parou;
    }
    db::Query e(c);
    e.exec(QStringLiteral("SELECT COALESCE(DESCONTO_MAXIMO, 0), COALESCE(ACRESCIMO_MAXIMO, 0), COALESCE(SUPER_TEF_ATIVO, 0), "
                          "COALESCE(TRANSMITIR_CARTAO_AUTO, 'N') FROM EMPRESA WHERE CODIGO = :E"),
           {{QStringLiteral("E"), empresa}});
    // A missing company row leaves both limits at zero, and a zero limit means no limit in the
    // checks below.
    Decimal descMax, acrMax;
    bool superTef = false;
    bool transmitirCartao = false;
    if (e.next()) {
        descMax = e.field(0).asDecimal();
        acrMax = e.field(1).asDecimal();
        superTef = e.field(2).asInt() == 1;
        transmitirCartao = e.field(3).asString().trimmed() == u"S";
    }
    e.close();
    // The warning comes first, then the authorization. With no hook installed the answer is false,
    // so a value over the limit stops the conclusion.
    auto supervisor = [&](const QString &aviso, const QString &motivo) {
        TDialogo::Avisar(QStringLiteral("Atenção"), aviso);
        return TChecagemCliente::OnAutorizarSupervisor && TChecagemCliente::OnAutorizarSupervisor(motivo);
    };
    if (descMax > Decimal() && percentual > descMax
        && !supervisor(QStringLiteral("ATENÇÃO! Desconto maior que o máximo permitido!"), QStringLiteral("Dar desconto acima do máximo permitido.")))
        return TFimConclusao::Parou;
    // The surcharge is turned into a percentage of the subtotal: 7.50 on 200.00 gives 7.50 x 100 /
    // 200.00 = 3.75, which passes a limit of 5 but needs the supervisor with a limit of 3. A zero
    // subtotal gives 0 and avoids the division.
    const Decimal percAcrescimo = subtotal > Decimal() ? (acrescimo * Decimal::fromInt(100)).divided(subtotal, 2) : Decimal();
    if (acrMax > Decimal() && percAcrescimo > acrMax
        && !supervisor(QStringLiteral("ATENÇÃO! Acrescimo maior que o máximo permitido!"), QStringLiteral("Lançar acréscimo acima do máximo permitido.")))
        return TFimConclusao::Parou;
    const TTerminalVenda t = LerTerminal(FDados);
    if (!t.Achou) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Terminal não cadastrado!"));
        return TFimConclusao::Parou;
    }
    // Away from a till the sale stops at the outcome page with only the order and finish buttons;
    // no payment is checked and no card or PIX step runs.
    if (!FDados.TerminalCaixa) {
        Botoes = {false, true, true, false, false};
        return TFimConclusao::MostrarDesfecho;
    }
    try {
        TFechamento regras(FDados, FVenda);
        // Recalculated first, so the payments are compared with the current total and not with a
        // stale one.
        regras.RecalcularTotal();
        db::Query s(c);
        s.exec(QStringLiteral("SELECT COALESCE(SUM(VALOR), 0), COALESCE(SUM(CASE WHEN TIPO <> 'D' THEN VALOR ELSE 0 END), 0) FROM VENDAS_FPG "
                              "WHERE VENDAS_MASTER = :V"),
               {{QStringLiteral("V"), FVenda}});
        s.next();
        const Decimal pago = s.field(0).asDecimal(), outros = s.field(1).asDecimal();
        s.close();
        const Decimal total = regras.TotalDaVenda();
        // Paying more than the total passes here. For a total of 100.00, a type D payment of
        // 120.00 gives `pago` 120.00 and `outros` 0, so both checks let it through.
        if (total > pago) {
            TLog::Aviso(kFechamento, QStringLiteral("pagamento barrado"),
                        QStringLiteral("total da venda %1 e o somatorio das formas %2").arg(total.toString(2), pago.toString(2)));
            TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Total do pagamento menor que Total da Venda!"));
            return TFimConclusao::Parou;
        }
        // Types other than D may not exceed the total, as no change is given on them: 110.00 on a
        // card for a sale of 100.00 stops here.
        if (outros > total) {
            TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Não exite troco para outras Especies!!!"));
            return TFimConclusao::Parou;
        }
        TLog::Passo(kFechamento, QStringLiteral("gerando o financeiro da venda"), QStringLiteral("venda %1").arg(FVenda));
        // Runs before cards and PIX, and its refusal stops the conclusion before anything is
        // charged. An unset step counts as nothing to do.
        if (Dinheiro && !Dinheiro())
            return TFimConclusao::Parou;

        Botoes.MantemTransmitir = t.ExibeF3 == u"S";
        Botoes.Transmitir = t.ExibeF4 == u"S";
        Botoes.Pedido = t.ExibeF5 == u"S";
        Botoes.Finalizar = t.ExibeF6 == u"S";
        Botoes.NFe = t.ExibeF7 == u"S";
        // Either the terminal's own setting or the company's is enough to turn the card terminal
        // on.
        const QString usaTef = (t.UsaTef == u"S" || superTef) ? QStringLiteral("S") : QStringLiteral("N");
        const bool cartaoNoTerminal = VendaUsaTef(c, FVenda, usaTef);
        const Decimal cartoes = c.scalar(QStringLiteral("SELECT COALESCE(SUM(VALOR), 0) FROM VENDAS_FPG WHERE VENDAS_MASTER = :V AND TIPO IN "
                                                        "('C', 'E', 'I')"),
                                         {{QStringLiteral("V"), FVenda}})
                                    .value<Decimal>();
        // The automatic transmits of a conclusion share one guarded call: the destination is
        // asked and the receipt sent at most once.
        if (cartaoNoTerminal) {
            TLog::Passo(kFechamento, QStringLiteral("chamando o TEF"), QStringLiteral("cartao %1 | forma 0").arg(cartoes.toString(2)));
            // With the automatic transmission the receipt goes out inside the walk, before the
            // cards are confirmed: a receipt that was not issued undoes them.
            const auto transmitirNaVolta = [this, transmitirCartao] {
                // Without the automatic transmission this does nothing, and the walk confirms its
                // cards with no receipt involved.
                if (transmitirCartao && !TransmitirNaConclusao())
                    throw std::runtime_error("a NFC-e da venda nao foi emitida");
            };
            if (OnProcessarCartoes && !OnProcessarCartoes(FDados, FVenda, transmitirNaVolta)) {
                TLog::Aviso(kFechamento, QStringLiteral("pagamento barrado"), QStringLiteral("o TEF nao concluiu a transacao"));
                return TFimConclusao::Parou;
            }
            // If the walk already transmitted, this only reads the stored answer; if it never
            // called the function, the receipt goes out here.
            if (transmitirCartao && TransmitirNaConclusao())
                return TFimConclusao::Finalizada;
        } else {
            // The PIX is charged before any automatic transmit: a receipt issued first would
            // finish the sale with its PIX never received.
            if (OnCobrarPix && !OnCobrarPix(FDados, FVenda))
                return TFimConclusao::Parou;
            if (cartoes > Decimal() && transmitirCartao && TransmitirNaConclusao())
                return TFimConclusao::Finalizada;
        }
        // After a failed card transmit this does not send again: the guard answers false and the
        // flow goes on to the outcome page.
        if (t.Flag == u"N" && TransmitirNaConclusao())
            return TFimConclusao::Finalizada;
        // The terminal's automatic outcome.
        regras.ApagarPagamentosZerados();
        // The flag is static, so the notice shows once per run and not once per sale.
        if (const QString aviso = AvisoTerminalSemNFCe(t); !aviso.isEmpty() && !AvisouTerminalSemNFCe) {
            AvisouTerminalSemNFCe = true;
            TLog::Aviso(kFechamento, QStringLiteral("terminal sem NFC-e"), QStringLiteral("%1 | FLAG '%2'").arg(t.Nome, t.Flag));
            TDialogo::Informar(QStringLiteral("Nota fiscal"), aviso);
        }
        // With TEF, POS and automatic card transmission all on, the automatic outcome is skipped
        // and the operator chooses on the outcome page.
        if (!(t.UsaTef == u"S" && t.UsaPos == u"S" && transmitirCartao)) {
            if (t.Flag == u"N") {
                if (TransmitirNaConclusao())
                    return TFimConclusao::Finalizada;
            } else if (t.Flag == u"P" || vTelaPEDIDO == u"S") {
                // Tested before F, so `vTelaPEDIDO` set to S leads a type F terminal to the order
                // as well; a type N terminal never gets here.
                return TFimConclusao::Pedido;
            } else if (t.Flag == u"F") {
                return TFimConclusao::Finalizar;
            }
        }
        return TFimConclusao::MostrarDesfecho;
    } catch (const std::exception &x) {
        // Covers the steps from the recalculation on. A failure in the earlier header, company or
        // terminal reads goes up to the caller.
        TDialogo::Erro(QStringLiteral("Falha"), msgDesfechoVenda(x));
        return TFimConclusao::Parou;
    }
}

} // namespace fechamento
