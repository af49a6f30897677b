/*
 * Carries one manifest through the editor's buttons: save, transmit, print, complements and
 * document removal. While codigo_ is zero or less the header lives only in novo_; the first
 * GravarCabecalho inserts it and takes the new code, and later ones update the stored row. The
 * state letter is read from the database when a flow needs it, not kept in memory. Two flags link
 * the flows: Gravar releases transmission, Mudou withdraws it, and Transmitir switches it off at
 * the start and back on where another attempt can follow.
 */
#include "EmissaoMDFe.h"

#include "AcoesMDFe.h"
#include "DmMDFe.h"
#include "base/dialogo/Dialogo.h"
#include "core/data/Dados.h"
#include "dfe/ClienteSefaz.h"
#include "platform/db/Database.h"

namespace {
const QString kAtencaoEmissao = QStringLiteral("Atenção");
const QString kFalhaEmissao = QStringLiteral("Falha");
} // namespace

TEmissaoMDFe::TEmissaoMDFe(TDados &dados, TDmMDFe &dm, int codigo) : d_(dados), dm_(dm), codigo_(codigo)
{
    if (codigo_ <= 0)
        novo_ = PadroesNovoMDFe(d_);
}

QString TEmissaoMDFe::Situacao() const
{
    if (codigo_ <= 0)
        return QStringLiteral("A");
    // No row, a null and a blank state all end as an empty text, which the return turns into A.
    const QString s = d_.Conexao.scalar(QStringLiteral("SELECT SITUACAO FROM MDFE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo_}})
                          .toString()
                          .trimmed();
    // Ends the read's transaction, and with it commits whatever the caller left pending on this
    // connection.
    d_.Conexao.commit();
    return s.isEmpty() ? QStringLiteral("A") : s;
}

void TEmissaoMDFe::Mudou()
{
    TransmitirLiberado = false;
    if (Situacao() != u"T")
        GravarLiberado = true;
}

bool TEmissaoMDFe::GravarCabecalho(const QVariantHash &valores)
{
    if (codigo_ <= 0) {
        // Works on a copy with the screen's values laid over the defaults, so a refused insert
        // leaves novo_ ready for the next attempt.
        QVariantHash n = novo_;
        for (auto it = valores.cbegin(); it != valores.cend(); ++it)
            n.insert(it.key(), it.value());
        try {
            codigo_ = InserirMDFe(d_, n);
        } catch (const TAvisoMDFe &a) {
            // the number is read-only on the screen: the next one of the series is offered, so that
            // the next save can go through instead of being refused for ever
            novo_.insert(QStringLiteral("NUMERO_MDFE"),
                         ProximoNumeroMDFe(d_.Conexao, n.value(QStringLiteral("FK_EMPRESA"), d_.idEmpresa).toInt(),
                                           n.value(QStringLiteral("SERIE")).toInt(), n.value(QStringLiteral("NUMERO_MDFE")).toString()));
            d_.Conexao.commit();
            TDialogo::Avisar(a.Titulo, a.Texto);
            return false;
        }
        novo_.clear();
        return true;
    }
    // An empty hash has to stop here, since the UPDATE below would have no column after SET.
    if (Situacao() != u"A" || valores.isEmpty())
        return true;
    QStringList sets;
    QVariantHash p = valores;
    // Each key serves as column and parameter name: SERIE and PLACA give "SERIE = :SERIE,PLACA =
    // :PLACA". Keys enter the SQL text as they are, so they must be columns of MDFE_MASTER. The
    // hash's order does not matter because values bind by name.
    for (auto it = valores.cbegin(); it != valores.cend(); ++it)
        sets << it.key() + QStringLiteral(" = :") + it.key();
    p.insert(QStringLiteral("CODIGO_MDFE"), codigo_);
    d_.Conexao.execute(QStringLiteral("UPDATE MDFE_MASTER SET %1 WHERE CODIGO = :CODIGO_MDFE").arg(sets.join(u',')), p);
    d_.Conexao.commit();
    return true;
}

bool TEmissaoMDFe::Gravar(const QVariantHash &valores)
{
    // The header is stored first because the test receives only the connection and the code. A
    // failing test therefore leaves the header saved and both flags untouched.
    if (!GravarCabecalho(valores))
        return false;
    const QString falta = TesteGravacaoMDFe(d_.Conexao, codigo_);
    if (!falta.isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), falta);
        return false;
    }
    GravarLiberado = false;
    TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("MDFe gravado com sucesso!"));
    TransmitirLiberado = true;
    return true;
}

TEmissaoMDFe::TDesfecho TEmissaoMDFe::Transmitir()
{
    // An exception other than ErroComunicacao leaves this method with transmission still off,
    // until a save passes its tests.
    TransmitirLiberado = false;
    db::Connection &c = d_.Conexao;
    QString placa, tipo;
    {
        db::Query q(c);
        q.exec(QStringLiteral("SELECT PLACA, TIPO FROM MDFE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo_}});
        if (q.next()) {
            placa = q.field(0).asString().trimmed();
            tipo = q.field(1).asString().trimmed();
        }
    }
    c.commit();
    if (PlacaComMDFeEmAberto(c, placa, d_.idEmpresa, codigo_)) {
        // Closes the transaction before the question, so none stays open while the user decides.
        c.commit();
        if (!TDialogo::Confirmar(kAtencaoEmissao, PerguntaPlacaEmAberto(placa))) {
            TransmitirLiberado = true;
            return TDesfecho::Parado;
        }
    }
    c.commit();
    if (ExigePagamentoMDFe(c, tipo, codigo_)) {
        c.commit();
        if (!TDialogo::Confirmar(kAtencaoEmissao, PerguntaPagamento(tipo))) {
            TransmitirLiberado = true;
            return TDesfecho::Parado;
        }
    }
    c.commit();
    using R = TResultadoTransmissaoMDFe::Desfecho;
    TResultadoTransmissaoMDFe r;
    try {
        r = TTransmissaoMDFe(dm_, d_).Transmitir(codigo_);
    } catch (const dfe::ErroComunicacao &e) {
        // the send failed: the key and XML written before it stay, the manifest stays A
        TransmitirLiberado = true;
        TDialogo::Erro(kFalhaEmissao, QStringLiteral("ERRO:") + QString::fromUtf8(e.what()));
        return TDesfecho::Falha;
    }
    switch (r.desfecho) {
    case R::Autorizado:
        GravarLiberado = false;
        TDialogo::Sucesso(QStringLiteral("Pronto"), r.Mensagem());
        return TDesfecho::Autorizado;
    // Transmission stays off here, unlike after a refusal or a missing answer, which can be sent
    // again.
    case R::JaTransmitido:
        TDialogo::Avisar(kAtencaoEmissao, r.Mensagem());
        return TDesfecho::JaTransmitido;
    case R::Recusado:
        TransmitirLiberado = true;
        if (r.cStat == 686)
            TDialogo::Erro(kFalhaEmissao, QStringLiteral("ERRO:MDFe rejeitado pela SEFAZ (%1)\nMotivo:%2").arg(r.cStat).arg(r.xMotivo));
        else
            TDialogo::Avisar(kAtencaoEmissao, r.Mensagem());
        return TDesfecho::Recusado;
    case R::SemResposta:
        TransmitirLiberado = true;
        TDialogo::Avisar(kAtencaoEmissao, r.Mensagem());
        return TDesfecho::SemResposta;
    }
    return TDesfecho::Falha;
}

std::optional<relatorio::TRelatorio> TEmissaoMDFe::Imprimir(const QString &pastaRelatorios)
{
    if (codigo_ <= 0 || Situacao() != u"T")
        return std::nullopt;
    TAcoesMDFe acoes(d_, dm_);
    acoes.PastaRelatorios = pastaRelatorios;
    dm_.ConfiguraMDFe();
    return acoes.Imprimir(codigo_);
}

bool TEmissaoMDFe::PodeAbrirComplementos(const QVariantHash &valores)
{
    // the stored header with what the screen holds, tested before anything is written
    if (codigo_ > 0 && Situacao() == u"A" && !valores.isEmpty()) {
        try {
            GravarCabecalho(valores);
        } catch (const std::exception &e) {
            // Drops the failed update, so that a later commit on this connection cannot write part
            // of it.
            d_.Conexao.shared().rollback();
            TDialogo::Erro(kFalhaEmissao, QStringLiteral("Não foi possível gravar o MDFe antes de abrir os complementos.\nDetalhe: ") +
                                       QString::fromUtf8(e.what()));
            return false;
        }
    }
    const auto [titulo, texto] = TesteComplementosMDFe(d_.Conexao, codigo_);
    if (!texto.isEmpty()) {
        TDialogo::Avisar(titulo, texto);
        return false;
    }
    return true;
}

bool TEmissaoMDFe::ExcluirDocumento(int codigoDetalhe)
{
    if (codigo_ <= 0 || codigoDetalhe <= 0 || Situacao() != u"A")
        return false;
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Excluir este item do MDFe?")))
        return false;
    // Matching the manifest as well means that a row code belonging to another manifest deletes
    // nothing.
    d_.Conexao.execute(QStringLiteral("DELETE FROM MDFE_DETALHE WHERE CODIGO = :C AND FK_MDFE_MASTER = :M"),
                       {{QStringLiteral("C"), codigoDetalhe}, {QStringLiteral("M"), codigo_}});
    d_.Conexao.commit();
    // Runs after the delete so the removed document no longer counts; Mudou then makes a new save
    // necessary before transmission.
    RecalcularTotaisMDFe(d_.Conexao, codigo_);
    Mudou();
    return true;
}
