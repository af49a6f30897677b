/*
 * Collects a PIX amount in one or more parts, each through a charge at the provider and a row in
 * the table PIX. Abrir takes the total into FValorRestante, Gerar opens a charge for a part of it,
 * and Tick polls that charge and hands a payment to Pago. FTxId carries the state: while it is set
 * a charge is pending, and LimparCobranca empties it together with the code, the image and the row
 * key. The caller must fill the public fields before Abrir, and Abrir must run before Gerar, which
 * checks the typed amount against FValorRestante.
 */
#include "CobrancaPixDinamica.h"
#include "CobrancaPixVenda.h"

#include "core/cash/ImpressoraTerminal.h"
#include "core/data/Dados.h"
#include "platform/pix/BrCode.h"
#include "platform/printing/DecodificadorTags.h"
#include "base/dialogo/Dialogo.h"

#include <QDir>
#include <QFile>

namespace pix {

using db::Decimal;

namespace {
QString moedaCobrancaPixDinamica(const Decimal &v) { return QStringLiteral("R$ ") + v.toBrazilian(2); }
// Shown at the start and again when LimparCobranca gets no text of its own.
const QString kInicial = QStringLiteral("Informe o valor e gere o QR Code (F2).");
} // namespace

// Static, so one assignment serves all instances; while it is empty, Pago prints through
// DMImpressao.
std::function<void(const QString &)> TCobrancaPixDinamica::OnImprimirComprovante;
std::function<void(const QString &)> TCobrancaPixDinamica::OnPontoDeGeracao;

TCobrancaPixDinamica::TCobrancaPixDinamica(TDados &dados, TDmPix &modulo) : FDados(dados), FModulo(modulo)
{
    // Set directly instead of through Avisar, since no OnMudou can be attached during
    // construction.
    FStatus = kInicial;
}

QString TCobrancaPixDinamica::ArquivoQrCode() const
{
    // The name is fixed, so each new charge overwrites the image of the one before it.
    return QDir(FDados.PastaPrograma()).filePath(QStringLiteral("img/QrCode.png"));
}

std::optional<Decimal> TCobrancaPixDinamica::LerValor(const QString &texto)
{
    QString t = texto.trimmed();
    // Both separators end up as a point, so "1,30" and "1.30" both become "1.30", while "1.234,56"
    // becomes "1.234.56" and is refused by the count below instead of being read as another
    // amount.
    t.replace(QLatin1Char('.'), QLatin1Char(',')).replace(QLatin1Char(','), QLatin1Char('.'));
    if (t.count(QLatin1Char('.')) > 1)
        return std::nullopt;
    return Decimal::parse(t);
}

bool TCobrancaPixDinamica::Abrir()
{
    try {
        // The provider is configured before any amount is accepted; a failure leaves bAprovado
        // false and asks the screen to close through OnFechar.
        FModulo.ConfigurarPSP(iBanco);
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("PIX"), QStringLiteral("Falha na configuracao do PIX: \r\n") + QString::fromUtf8(e.what()));
        bAprovado = false;
        if (OnFechar)
            OnFechar();
        return false;
    }
    // From here on the remainder lives in FValorRestante, so changing rValorTotalPix after Abrir
    // has no effect on the amounts accepted.
    FValorRestante = rValorTotalPix;
    Avisar(kInicial);
    return true;
}

bool TCobrancaPixDinamica::Gerar(const QString &textoValor)
{
    // Returning true keeps the existing charge as the pending one; a second would leave the first
    // payable but no longer polled, because only one txid is held.
    if (Pendente()) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Ja existe um QR Code aguardando pagamento."));
        return true;
    }
    const auto valor = LerValor(textoValor);
    if (!valor) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Valor invalido. Digite um numero como 1,30."));
        return false;
    }
    if (*valor <= Decimal()) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Valor nao pode ser zero ou negativo."));
        return false;
    }
    // An amount equal to the remainder is accepted: with 40,00 left, 40,00 passes and 40,01 is
    // refused.
    if (*valor > FValorRestante) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Valor nao pode ser maior que o restante do PIX."));
        return false;
    }
    auto ponto = [](const QString &passo) {
        if (OnPontoDeGeracao)
            OnPontoDeGeracao(passo);
    };
    Avisar(QStringLiteral("Gerando cobranca PIX..."));
    // Charges of this sale still open or expired are asked first: one the payer paid (also in
    // its last second) counts, and an open one is removed, before another is made.
    if (!bModoOS && iCodVenda > 0) {
        try {
            Decimal pagoAntes;
            // A failure to settle an old charge arrives as an exception, and the catch below then
            // ends the attempt, so no second payable code appears beside an unresolved one.
            const int pagas = AcertarCobrancasAbertas(FDados, FModulo, iCodVenda, &pagoAntes);
            // Settling configures the module for the provider stored in each old row, which may
            // differ from iBanco, so the caller's choice is restored before a charge is created.
            if (FModulo.BancoAtual() != iBanco)
                FModulo.ConfigurarPSP(iBanco);
            if (pagas > 0) {
                // With 50,00 remaining and an old charge of 20,00 found paid, 30,00 is left and
                // the operator is asked for it. The remainder stops at zero when the old payment
                // exceeds it.
                FValorRestante = FValorRestante > pagoAntes ? FValorRestante - pagoAntes : Decimal(0, 2);
                TDialogo::Sucesso(QStringLiteral("PIX confirmado"),
                                  QStringLiteral("Uma cobrança anterior desta venda foi paga: ") + moedaCobrancaPixDinamica(pagoAntes) + QStringLiteral("."));
                AposPagamentoConfirmado();
                // False although money came in: the answer tells whether a charge is pending, and
                // none was created here.
                return false;
            }
        } catch (const std::exception &e) {
            Avisar(QStringLiteral("Falha ao gerar a cobranca."));
            TDialogo::Erro(QStringLiteral("Falha ao gerar PIX"), QString::fromUtf8(e.what()));
            return false;
        }
    }
    // The charge's row, with the txid it will carry, is committed before the provider is
    // called: whatever happens after (a kill, a lost answer), the next attempt asks about it.
    const QString txidNovo = TDmPix::NovoTxId();
    // Must be set before the row is registered, because the INSERT takes its VALOR from this
    // field.
    FValorAtual = valor->rounded(2);
    if (!RegistrarCobrancaGerada(txidNovo)) {
        FValorAtual = Decimal();
        Avisar(QStringLiteral("Falha ao gerar a cobranca."));
        TDialogo::Erro(QStringLiteral("Falha ao gerar PIX"),
                       QStringLiteral("A cobrança não pôde ser registrada no sistema e não foi enviada ao PSP. Tente novamente."));
        return false;
    }
    ponto(QStringLiteral("registrada"));
    QString txid, brcode, erro;
    if (!FModulo.CriarCobranca(*valor, sDescricao, sNome, sDoc, txid, brcode, erro, txidNovo)) {
        const int http = FModulo.UltimoStatusHttp();
        // Only a definite refusal counts. For instance 400 or 422 deletes the row, while 408
        // (timeout), 409 (conflict), 429 (too many requests), any 5xx or a missing answer keeps
        // it, since the charge may exist at the provider.
        const bool recusada = http >= 400 && http < 500 && http != 408 && http != 409 && http != 429;
        TDmPix::GravarLogPix(QStringLiteral("CriarCobranca: ") + erro);
        if (recusada) {
            // The provider refused it: nothing was made there, and the row goes.
            try {
                // The status condition spares a row that is no longer open. If the delete fails
                // the row simply stays, and for a sale it is queried at the next attempt.
                FDados.Conexao.execute(QStringLiteral("DELETE FROM PIX WHERE CODIGO = :C AND STATUS = 'ATIVA'"),
                                       {{QStringLiteral("C"), FCodigoPixTab}});
                FDados.Conexao.commit();
            } catch (const std::exception &e) {
                TDmPix::GravarLogPix(QStringLiteral("CriarCobranca recusada, linha mantida: ") + QString::fromUtf8(e.what()));
            }
        } else {
            TDmPix::GravarLogPix(QStringLiteral("CriarCobranca sem resposta: txid=%1 valor=%2 fica para ser consultada antes de outra")
                                     .arg(txidNovo, FValorAtual.toString(2)));
            erro = QStringLiteral("O PSP não respondeu ao pedido da cobrança (") + erro
                + QStringLiteral("). Ao gerar de novo (F2), ela é consultada no PSP antes de uma nova.");
        }
        // The object lets go of the row in both cases; a row that was kept is found again through
        // the sale's number, not through this key.
        FCodigoPixTab = 0;
        FValorAtual = Decimal();
        Avisar(QStringLiteral("Falha ao gerar a cobranca."));
        TDialogo::Erro(QStringLiteral("Falha ao gerar PIX"), erro);
        return false;
    }
    if (txid != txidNovo)
        TDmPix::GravarLogPix(QStringLiteral("CriarCobranca: o PSP respondeu o txid %1 para %2").arg(txid, txidNovo));
    // Setting the txid makes the charge pending, so Tick starts to work on it. The txid stored in
    // the row is kept even if the provider answered with another, so that row and queries agree.
    FTxId = txidNovo;
    FBRCode = brcode;
    ponto(QStringLiteral("criada"));
    // The charge already exists at the provider, so an image that cannot be built or saved is only
    // logged and the charge stays pending.
    try {
        FImagem = imagemQr(FBRCode);
        QDir().mkpath(QFileInfo(ArquivoQrCode()).absolutePath());
        if (!imagemQr(FBRCode, true).save(ArquivoQrCode(), "PNG"))
            TDmPix::GravarLogPix(QStringLiteral("Salvar QrCode.png: falha ao gravar ") + ArquivoQrCode());
    } catch (const std::exception &e) {
        TDmPix::GravarLogPix(QStringLiteral("Salvar QrCode.png: ") + QString::fromUtf8(e.what()));
    }
    FSegRestantes = FModulo.ExpiracaoSeg();
    // Starting from zero puts the first query on the third tick.
    FTickConsulta = 0;
    Avisar(QStringLiteral("Aguardando pagamento... (ATIVA)"));
    return true;
}

// Inserts the row of the new charge as ATIVA and commits it, leaving its key in FCodigoPixTab. On
// failure the key goes back to 0, the transaction is rolled back and the result is false.
bool TCobrancaPixDinamica::RegistrarCobrancaGerada(const QString &txid)
{
    try {
        int fpg = 0;
        // Links the charge to the sale's first payment entry of type 'I' with a positive value. In
        // OS mode the link stays 0, as does FK_VENDA in the row.
        if (!bModoOS)
            fpg = FDados.Conexao
                      .scalar(QStringLiteral("SELECT FIRST 1 CODIGO FROM VENDAS_FPG WHERE VENDAS_MASTER = :V AND TIPO = 'I' "
                                             "AND VALOR > 0 ORDER BY CODIGO"),
                              {{QStringLiteral("V"), iCodVenda}})
                      .toInt();
        FCodigoPixTab = FDados.ProximoCodigoGerador(QStringLiteral("PIX"), QStringLiteral("CODIGO"), QStringLiteral("GEN_PIX"));
        FDados.Conexao.execute(
            QStringLiteral("INSERT INTO PIX (CODIGO, FK_VENDA, FK_VENDA_FPG, ID_PIX, TXID, STATUS, PSP, VALOR, DATAHORA) "
                           "VALUES (:C, :V, :F, :T, :T, 'ATIVA', :P, :VALOR, CURRENT_TIMESTAMP)"),
            {{QStringLiteral("C"), FCodigoPixTab}, {QStringLiteral("V"), bModoOS ? 0 : iCodVenda}, {QStringLiteral("F"), fpg},
             {QStringLiteral("T"), txid}, {QStringLiteral("P"), TDmPix::NomePSP(iBanco)},
             {QStringLiteral("VALOR"), QVariant::fromValue(FValorAtual)}});
        FDados.Conexao.commit();
        return true;
    } catch (const std::exception &e) {
        FCodigoPixTab = 0;
        // An error of the rollback itself is swallowed so that the original cause is the one
        // logged.
        try {
            FDados.Conexao.rollback();
        } catch (...) {
        }
        TDmPix::GravarLogPix(QStringLiteral("RegistrarCobrancaGerada: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

// Marks the row as concluded and sets sRefPagamento, falling back to the txid when the provider
// gave no e2eid. It reads FTxId and FValorAtual, so it has to run before LimparCobranca.
bool TCobrancaPixDinamica::RegistrarPagamento(const QString &e2eid)
{
    sRefPagamento = e2eid.isEmpty() ? FTxId : e2eid;
    QString erro;
    // A charge whose row was never inserted gets it now, so the payment is in the table.
    if (FCodigoPixTab <= 0 && !RegistrarCobrancaGerada(FTxId))
        erro = QStringLiteral("a cobranca nao foi registrada na tabela PIX");
    if (erro.isEmpty()) {
        try {
            GravarPixConcluido(FDados.Conexao, FCodigoPixTab, bModoOS ? 0 : iCodVenda, FTxId, e2eid);
            return true;
        } catch (const db::Error &e) {
            erro = e.message();
        } catch (const std::exception &e) {
            erro = QString::fromUtf8(e.what());
        }
    }
    TDmPix::GravarLogPix(QStringLiteral("RegistrarPagamento: ") + erro);
    // Enough is logged to match the payment by hand: origin, number, txid, e2eid, amount and
    // provider.
    TDmPix::GravarLogPix(QStringLiteral("PIX CONFIRMADO NAO GRAVADO - conciliar: %1 %2 txid=%3 e2eid=%4 valor=%5 psp=%6")
                             .arg(bModoOS ? QStringLiteral("os") : QStringLiteral("venda"))
                             .arg(iCodVenda)
                             .arg(FTxId, e2eid, FValorAtual.toString(2), TDmPix::NomePSP(iBanco)));
    sErroGravacao = QStringLiteral("O pagamento PIX de ") + moedaCobrancaPixDinamica(FValorAtual)
        + QStringLiteral(" foi CONFIRMADO pelo PSP, mas não foi gravado no sistema:\r\n") + erro
        + QStringLiteral("\r\n\r\nA venda não foi concluída e o PIX não deve ser cobrado de novo. Tente concluir outra vez; se "
                         "persistir, confira em Financeiro > PIX - Conciliacao e Devolucao (TXID ")
        + FTxId + QStringLiteral(").");
    return false;
}

// A failed update is only logged. The row then remains ATIVA, so a sale's next attempt asks the
// provider about it again.
void TCobrancaPixDinamica::AtualizarStatusPixTab(const QString &status)
{
    if (FCodigoPixTab <= 0)
        return;
    try {
        GravarStatusPix(FDados.Conexao, FCodigoPixTab, status);
    } catch (const std::exception &e) {
        TDmPix::GravarLogPix(QStringLiteral("AtualizarStatusPixTab: ") + QString::fromUtf8(e.what()));
    }
}

// Resets the object only; the row in PIX is untouched. A status must therefore be written before
// this call, which drops the row's key, and FValorRestante survives for the next part.
void TCobrancaPixDinamica::LimparCobranca(const QString &texto)
{
    FTxId.clear();
    FBRCode.clear();
    FValorAtual = Decimal();
    FCodigoPixTab = 0;
    FImagem = QImage();
    FSegRestantes = 0;
    QFile::remove(ArquivoQrCode());
    Avisar(texto.isEmpty() ? kInicial : texto);
}

// Builds the receipt from the charge still held in FTxId and FValorAtual, so it must be called
// before LimparCobranca.
QString TCobrancaPixDinamica::TextoComprovante(const QString &e2eid) const
{
    db::Query q(FDados.Conexao);
    q.exec(QStringLiteral("SELECT FANTASIA, RAZAO, CNPJ FROM EMPRESA WHERE CODIGO = :C"), {{QStringLiteral("C"), FDados.idEmpresa}});
    q.next();
    // text from data and from the provider joins the tags escaped: a "<" in it is printed, not obeyed
    using impressao::escapaTexto;
    QStringList l;
    l << QStringLiteral("<n>") + escapaTexto(q.field(0).asString()) + QStringLiteral("</n>") << QStringLiteral("</linha_simples>")
      << QStringLiteral("<n><ce>COMPROVANTE PIX</ce></n>")
      << QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"))
      << (bModoOS ? QStringLiteral("OS: ") : QStringLiteral("Venda: ")) + QString::number(iCodVenda) + QStringLiteral("<ad><n>")
             + moedaCobrancaPixDinamica(FValorAtual) + QStringLiteral("</n></ad>")
      << QStringLiteral("PSP: ") + escapaTexto(TDmPix::NomePSP(iBanco)) << QStringLiteral("TXID: ") + escapaTexto(FTxId);
    if (!e2eid.isEmpty())
        l << QStringLiteral("E2E: ") + escapaTexto(e2eid);
    l << QStringLiteral("<ce>TRANSACAO AUTORIZADA POR APLICATIVO</ce>") << QStringLiteral("</linha_simples>") << escapaTexto(q.field(1).asString())
      << QStringLiteral("CNPJ: ") + escapaTexto(q.field(2).asString()) << QStringLiteral("</corte>");
    return l.join(QLatin1Char('\n'));
}

void TCobrancaPixDinamica::Tick()
{
    // FConsultando stops a tick that arrives while an earlier one is still querying or showing the
    // dialogs of Pago; without it the same payment could be processed twice, as FTxId is still set
    // then.
    if (!Pendente() || FConsultando)
        return;
    // The time ran out: the charge is asked once more now (a payer may have paid in its last
    // seconds), and again every third second while that query fails.
    if (FSegRestantes > 0 && --FSegRestantes == 0)
        FTickConsulta = 2;
    const bool esgotado = FSegRestantes <= 0;
    // At zero seconds the counter was just set to 2, so this increment reaches 3 and the query
    // happens in the same tick. Otherwise two of three ticks only refresh the screen.
    if (++FTickConsulta < 3) {
        if (OnMudou)
            OnMudou();
        return;
    }
    FTickConsulta = 0;
    FConsultando = true;
    // The destructor releases the flag on each return below and also on an exception; a flag left
    // set would stop the polling for good.
    struct Fim { bool &b; ~Fim() { b = false; } } fim{FConsultando};
    QString status, e2eid, erro;
    if (!FModulo.ConsultarCobranca(FTxId, status, e2eid, erro)) {
        TDmPix::GravarLogPix(QStringLiteral("ConsultarCobranca: ") + erro);
        Avisar(esgotado ? QStringLiteral("Tempo esgotado. Confirmando com o PSP... (consulta falhou)")
                        : QStringLiteral("Aguardando pagamento... (consulta falhou)"));
        return;
    }
    if (status == QLatin1String("CONCLUIDA")) {
        Pago(e2eid);
        return;
    }
    // Matching the prefix covers the variants of removal, such as REMOVIDA_PELO_PSP, and the exact
    // text is what gets stored.
    if (status.startsWith(QLatin1String("REMOVIDA"))) {
        AtualizarStatusPixTab(status);
        LimparCobranca(QStringLiteral("Cobranca removida pelo PSP/recebedor. Gere um novo QR Code (F2)."));
        return;
    }
    // Reached only after the provider answered that the charge is neither paid nor removed, so a
    // failed query never expires it. An EXPIRADA row of a sale is still asked about before the
    // next charge.
    if (esgotado) {
        AtualizarStatusPixTab(QStringLiteral("EXPIRADA"));
        LimparCobranca(QStringLiteral("TEMPO EXPIRADO. Gere um novo QR Code (F2)."));
        return;
    }
    Avisar(QStringLiteral("Aguardando pagamento... (") + status + QStringLiteral(")"));
}

// Order matters here: the payment is stored first, then the remainder, receipt and dialog use
// FValorAtual and FTxId, and only at the end does LimparCobranca wipe them.
void TCobrancaPixDinamica::Pago(const QString &e2eid)
{
    const bool gravado = RegistrarPagamento(e2eid);
    // Deducted even when storing failed, because the provider has confirmed the money.
    FValorRestante -= FValorAtual;
    if (OnMudou)
        OnMudou();   // the remaining amount is shown before the confirmation
    // The payer paid: the receipt is printed even when the payment could not be stored.
    try {
        const QString texto = TextoComprovante(e2eid);
        if (OnImprimirComprovante)
            OnImprimirComprovante(texto);
        else
            DMImpressao().ImprimeTexto(texto);
    } catch (const std::exception &e) {
        TDmPix::GravarLogPix(QStringLiteral("Imprimir comprovante PIX: ") + QString::fromUtf8(e.what()));
    }
    if (!gravado) {
        // The dialog closes unapproved; the caller stops with sErroGravacao.
        bAprovado = false;
        LimparCobranca(QStringLiteral("Pagamento confirmado e NAO gravado."));
        if (OnFechar)
            OnFechar();
        return;
    }
    // A payment received is good news: the success dialog, not a warning.
    TDialogo::Sucesso(QStringLiteral("PIX confirmado"), QStringLiteral("PAGAMENTO PIX DE ") + moedaCobrancaPixDinamica(FValorAtual) + QStringLiteral(" CONFIRMADO!"));
    AposPagamentoConfirmado();
}

// Shared by Pago and by Gerar when an old charge turns out paid. Of a total of 100,00, a part of
// 60,00 leaves 40,00 and asks for more; paying those 40,00 leaves zero and approves.
void TCobrancaPixDinamica::AposPagamentoConfirmado()
{
    if (FValorRestante <= Decimal()) {
        // Set before OnFechar, since PodeFechar reads it while the dialog closes.
        bAprovado = true;
        LimparCobranca(QStringLiteral("Pagamento confirmado."));
        if (OnFechar)
            OnFechar();
    } else {
        LimparCobranca(QStringLiteral("Pagamento parcial confirmado. Gere o restante (F2)."));
        if (OnPedirValor)
            OnPedirValor();
    }
}

// Confirming the close does not cancel anything at the provider: the row stays ATIVA, and a sale's
// open charge is settled by AcertarCobrancasAbertas the next time PIX is collected.
bool TCobrancaPixDinamica::PodeFechar()
{
    if (!Pendente() || bAprovado)
        return true;
    return TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Existe um QR Code aguardando pagamento.\r\nCancelar mesmo assim?"));
}

void TCobrancaPixDinamica::Fechado()
{
    QFile::remove(ArquivoQrCode());
}

} // namespace pix
