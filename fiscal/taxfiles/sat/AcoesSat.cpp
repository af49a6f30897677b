/*
 * Sends, cancels and reprints coupons of the SAT list. A row's state decides which action it
 * admits, and the work that needs the sale's coupon goes through the callbacks of CupomDaLista,
 * which must therefore be set before that point is reached. A refusal or failure leaves as
 * ErroAcaoSat with the dialog's title and text, while a user who declines gets an empty or false
 * result. Commits are placed so that what was done at the device is on record before a later step,
 * such as printing, can fail.
 */
#include "fiscal/taxfiles/sat/AcoesSat.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "fiscal/taxfiles/sat/DMSat.h"
#include "platform/sat/CFe.h"
#include "platform/sat/DispositivoSat.h"

#include "core/cash/ImpressoraTerminal.h"

#include <QRandomGenerator>

namespace satlista {

TCupomDaLista CupomDaLista;

ErroAcaoSat::ErroAcaoSat(const QString &titulo, const QString &mensagem)
    : std::runtime_error(mensagem.toStdString()), FTitulo(titulo), FMensagem(mensagem)
{
}

namespace {

// The coupon of a sale as the program set it, or the refusal when it did not.
const TCupomDaLista &Cupom()
{
    // The three are tested together, so one missing callback refuses an action that needs only
    // another. Imprimir is not tested, because the printing below has its own fallback when it is
    // unset.
    if (!CupomDaLista.Enviar || !CupomDaLista.TextoCancelamento || !CupomDaLista.TextoReimpressao)
        throw ErroAcaoSat(QStringLiteral("Erro"), QStringLiteral("Cupom SAT indisponível."));
    return CupomDaLista;
}

// The upper bound is exclusive, so the number runs from 100000 to 999998 and has six digits in
// each case.
int SessaoNova() { return int(QRandomGenerator::global()->bounded(100000, 999999)); }

void ConferirEnviavel(const TLinhaSat &l)
{
    if (l.Situacao != QLatin1String("G") && l.Situacao != QLatin1String("O"))
        throw ErroAcaoSat(QStringLiteral("Atenção"), QStringLiteral("Só é possível enviar os documentos gravados ou em contingência!"));
}

// The device in operation, or its status text as the refusal.
void ConferirStatus(sat::DispositivoSat &dev)
{
    const QString status = dev.consultarSat(SessaoNova());
    if (!status.contains(QLatin1String("8000")))
        throw ErroAcaoSat(QStringLiteral("Erro"), status);
}

void Imprimir(const QString &extrato)
{
    if (CupomDaLista.Imprimir)
        CupomDaLista.Imprimir(extrato);
    else
        DMImpressao().ImprimeTexto(extrato);
}

// Runs the Enviar callback for one sale and commits whether it succeeds or throws, so what the
// callback wrote before failing is kept and no transaction stays open.
void EnviarUm(TDados &dados, sat::TDMSat &modulo, const TLinhaSat &l)
{
    const TCupomDaLista &cupom = Cupom();
    try {
        // ErroAcaoSat derives from std::exception, so its handler has to come first; the general
        // one would replace its title with "Erro".
        cupom.Enviar(dados, modulo, l.FkVenda);
    } catch (const ErroAcaoSat &) {
        dados.Conexao.commit();
        throw;
    } catch (const std::exception &e) {
        dados.Conexao.commit();
        throw ErroAcaoSat(QStringLiteral("Erro"), QString::fromUtf8(e.what()));
    }
    dados.Conexao.commit();
}

} // namespace

void EnviarCupom(TDados &dados, sat::TDMSat &modulo, const TLinhaSat &linha)
{
    ConferirEnviavel(linha);
    EnviarUm(dados, modulo, linha);
}

int EnviarTodos(TDados &dados, sat::TDMSat &modulo, const TListaSat &lista, const TLinhaSat &atual)
{
    // Testing the current row stands for the others: a list loaded by CarregarListaSat holds one
    // state only, since its statement filters on SITUACAO.
    ConferirEnviavel(atual);
    int enviados = 0;
    for (const TLinhaSat &l : lista.Linhas) {
        {
            // The status is asked again before each coupon, so a device that stops answering
            // halfway ends the run before the next sale is touched. The inner block destroys this
            // device object before EnviarUm hands modulo to the callback.
            std::unique_ptr<sat::DispositivoSat> dev = modulo.Dispositivo();
            ConferirStatus(*dev);
        }
        EnviarUm(dados, modulo, l);
        ++enviados;
    }
    return enviados;
}

QByteArray CancelarCupom(TDados &dados, sat::TDMSat &modulo, const TLinhaSat &linha, const TAutorizar &autorizar)
{
    if (linha.Situacao != QLatin1String("T"))
        throw ErroAcaoSat(QStringLiteral("Erro"), QStringLiteral("Não é possível efetuar o cancelamento deste cupom eletrônico"));
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Confirmar o cancelamento do documento fiscal?")))
        return {};
    // A supervisor skips the authorisation. For another user, an unset autorizar counts as a
    // refusal.
    if (!dados.eSupervisor && !(autorizar && autorizar(QStringLiteral("Cancelar um cupom fiscal já emitido."))))
        return {};
    db::Connection &c = dados.Conexao;
    std::unique_ptr<sat::DispositivoSat> dev = modulo.Dispositivo();
    ConferirStatus(*dev);
    const QString ativacao = modulo.Config().codigoAtivacao;

    sat::RespostaSat r;
    // A call of an earlier attempt may have cancelled it already: its answer decides.
    const QVariant anterior = c.scalar(QStringLiteral("SELECT SAT_SESSAO FROM NFCE_MASTER WHERE CODIGO = :K"), {{QStringLiteral("K"), linha.Codigo}});
    // A null or zero SAT_SESSAO means there is no earlier call to ask about. Otherwise the old
    // session goes as the last argument, under a new session number for the question itself.
    if (!anterior.isNull() && anterior.toInt() > 0) {
        const sat::RespostaSat antes = sat::lerResposta(dev->consultarNumeroSessao(SessaoNova(), ativacao, anterior.toInt()));
        // Only 7000 is taken over. Another code leaves r as it was constructed, and a new
        // cancellation is requested below.
        if (antes.codigo == 7000)
            r = antes;
    }
    if (r.codigo != 7000) {
        sat::CancelamentoCFe pedido;
        pedido.chave = linha.Chave;
        pedido.cnpjSH = modulo.Config().cnpjSH;
        pedido.signAC = modulo.Config().assinaturaAC;
        pedido.numeroCaixa = linha.FkCaixa;
        const int sessao = SessaoNova();
        c.execute(QStringLiteral("UPDATE NFCE_MASTER SET SAT_SESSAO = :S WHERE CODIGO = :K"),
                  {{QStringLiteral("S"), sessao}, {QStringLiteral("K"), linha.Codigo}});
        // This commit has to precede the call: the device may cancel the coupon and the answer
        // still be lost, and a session left in an open transaction could then be rolled back with
        // it.
        c.commit();
        QString bruta;
        try {
            bruta = dev->cancelarUltimaVenda(sessao, ativacao, QStringLiteral("CFe") + linha.Chave, sat::xmlCancelamento(pedido));
        } catch (const std::exception &e) {
            throw ErroAcaoSat(QStringLiteral("Erro"), QString::fromUtf8(e.what()));
        }
        r = sat::lerResposta(bruta);
        if (r.codigo != 7000)
            throw ErroAcaoSat(QStringLiteral("Erro"), QStringLiteral("%1 - %2").arg(r.codigo).arg(r.mensagem));
    }
    // Reached with code 7000 on both paths, by the answer to the earlier session or by the new
    // request, so r.xml comes from an accepted cancellation.
    c.execute(QStringLiteral("UPDATE NFCE_MASTER SET SITUACAO = 'C', FLAG = 'N', XML_CANCELAMENTO = :X WHERE CODIGO = :K"),
              {{QStringLiteral("X"), QString::fromUtf8(r.xml)}, {QStringLiteral("K"), linha.Codigo}});
    c.commit();
    // The cancellation is recorded first: a printer failure leaves it recorded and is said apart.
    try {
        // Cupom() is called inside the try as well, so missing callbacks end in the warning and do
        // not make a recorded cancellation look failed.
        Imprimir(Cupom().TextoCancelamento(dados, modulo, linha.FkVenda, r.xml));
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("SAT"), QStringLiteral("extrato do cancelamento nao impresso"), QString::fromUtf8(e.what()));
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("O cupom foi cancelado, mas o extrato não foi impresso: ") + QString::fromUtf8(e.what()));
    }
    TLog::Info(QStringLiteral("SAT"), QStringLiteral("cupom cancelado"), QStringLiteral("cupom %1 | chave %2").arg(linha.Codigo).arg(linha.Chave));
    TDialogo::Informar(QStringLiteral("Pronto"), QStringLiteral("Cancelamento realizado com sucesso!"));
    return r.xml;
}

bool ReimprimirCupom(TDados &dados, const TLinhaSat &linha)
{
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Confirmar reimpressão do comprovante?")))
        return false;
    db::Query q(dados.Conexao);
    q.exec(QStringLiteral("SELECT XML, XML_CANCELAMENTO FROM NFCE_MASTER WHERE CODIGO = :K"), {{QStringLiteral("K"), linha.Codigo}});
    QByteArray xml, cancelamento;
    if (q.next()) {
        xml = q.field(0).asBytes();
        cancelamento = q.field(1).asBytes();
        q.close();
    }
    dados.Conexao.commit();
    sat::TDMSat modulo(dados);
    try {
        const TCupomDaLista &cupom = Cupom();
        // The state chooses both the text and the XML: C takes the cancellation's, other states
        // the stored coupon's. A row not found leaves both byte arrays empty, and they are passed
        // on as such.
        if (linha.Situacao == QLatin1String("C"))
            Imprimir(cupom.TextoCancelamento(dados, modulo, linha.FkVenda, cancelamento));
        else
            Imprimir(cupom.TextoReimpressao(dados, modulo, linha.FkVenda, xml));
    } catch (const std::exception &e) {
        throw ErroAcaoSat(QStringLiteral("Erro"), QString::fromUtf8(e.what()));
    }
    return true;
}

} // namespace satlista
