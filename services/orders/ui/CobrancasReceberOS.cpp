/*
 * Runs the two charges of the receive dialog that depend on something outside the order: a card on
 * a POS terminal and a PIX payment. Each charge starts from a fresh TCobrancaOS, collects what the
 * service needs (company settings, payer, financing) and sets Aprovado and Nota only once the
 * payment is confirmed; on the other paths it warns or just returns the result as it was created.
 * Nothing is written to the order here, so the caller has to act on the result. The dialog reaches
 * both functions through static hooks that are set at the end of the code.
 */
#include "services/orders/ui/CobrancasReceberOS.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "payment/cardservice/DMSuperTEF.h"
#include "payment/cardservice/PagamentoSuperTEF.h"
#include "payment/pix/CobrancaPixDinamica.h"
#include "payment/pix/CobrancaPixVenda.h"
#include "finance/pix/DmPix.h"
#include "payment/pix/PixEstatico.h"
#include "platform/db/Database.h"

#include <QFile>

namespace os {

namespace {

// The customer's name and document of the order (empty without a customer).
void pagador(TDados &d, int cliente, QString &nome, QString &doc)
{
    // Both are cleared before the first return, so a caller that reuses its strings never keeps
    // the payer of an earlier order.
    nome.clear();
    doc.clear();
    if (cliente < 1)
        return;
    db::Query q(d.Conexao);
    q.exec(QStringLiteral("SELECT RAZAO, CNPJ FROM PESSOA WHERE CODIGO = :C"), {{"C", cliente}});
    if (!q.next())
        return;
    nome = q.field(0).asString().trimmed();
    // Only the digits are kept, so 12.345.678/0001-00 becomes 12345678000100 and ReceberPix can
    // judge the document by its length.
    for (QChar c : q.field(1).asString())
        if (c.isDigit())
            doc += c;
}

} // namespace

TCobrancaOS ReceberNoPOS(TDados &dados, int aOS, int aCliente, const TFormaRecebimentoOS &aForma, const Decimal &aValor, QWidget *aPai)
{
    TCobrancaOS r;
    auto &dm = cardservice::DMSuperTEF(dados);
    const cardservice::TClienteTEF cli = dm.LoadClientTEF();
    // An empty company name is the sign that the terminal configuration could not be loaded; the
    // reason is then asked from the same dm object.
    if (cli.NomeEmpresa.isEmpty()) {
        TDialogo::Avisar(QStringLiteral("TEF POS"), dm.MotivoFalhaConfig());
        return r;
    }
    const QString letra = aForma.Tipo;
    const int tipo = TRecebimentoOS::TipoTransacaoPOS(letra);
    int financiamento = aForma.TefFin, maximo = std::max(1, aForma.TefParc);
    // These kinds of payment are forced to financing 1 with one instalment, whatever the form
    // says, so neither of the questions below appears for them.
    if (letra == u"E" || letra == u"I" || letra == u"O" || letra == u"P" || letra == u"R") {
        financiamento = 1;
        maximo = 1;
    }
    // A form without a fixed financing asks the operator. The list index starts at 0 and the
    // financing at 1, so choosing the third line gives 3; an index outside the list ends the
    // charge before the terminal is involved.
    if (financiamento < 1) {
        const int i = TDialogo::Escolher(QStringLiteral("Selecione uma opção"), QStringLiteral("Selecione o Tipo de Financiamento"),
                                         {QStringLiteral(" 1 - À Vista"), QStringLiteral(" 2 - Parcelado Cliente"), QStringLiteral(" 3 - Parcelado Loja")},
                                         {}, {}, 0);
        if (i < 0 || i > 2)
            return r;
        financiamento = i + 1;
    }
    int parcelas = 1;
    // Instalments are asked only for the letters C and A, when financing is not 1 and the form
    // allows at least two. With TefParc 3 the list runs from 1 to 3, and index 2 gives 3
    // instalments. In other cases the charge goes out with one.
    if (maximo >= 2 && (letra == u"C" || letra == u"A") && financiamento != 1) {
        QStringList opcoes;
        for (int n = 1; n <= maximo; ++n)
            opcoes << QString::number(n) + QStringLiteral(" - (") + QString::number(n) + (n == 1 ? QStringLiteral("x) Parcela") : QStringLiteral("x) Parcelas"));
        const int i = TDialogo::Escolher(QStringLiteral("Selecione uma opção"), QStringLiteral("Selecione Quantidade de Parcelas"), opcoes, {}, {}, 0);
        if (i < 0 || i >= maximo)
            return r;
        parcelas = i + 1;
    }
    // The transaction numbers the two instalment kinds the other way round from the menu: menu 2
    // (customer) is sent as 3, menu 3 (store) as 2, and anything else as 1.
    const int tipoParcelamento = financiamento == 2 ? 3 : financiamento == 3 ? 2 : 1;
    QString nome, doc;
    pagador(dados, aCliente, nome, doc);
    if (nome.isEmpty())
        nome = QStringLiteral("CONSUMIDOR");
    int id = -1;
    int status = 5;
    {
        // The inner block destroys the payment object before the outcome is handled, while id and
        // status live outside it because the note and the messages need them.
        cardservice::TPagamentoSuperTEF pagamento(dm, aPai);
        status = pagamento.ExecutarTransacao(cli, nome, aValor, tipo, tipoParcelamento, parcelas, id,
                                             QStringLiteral("OS Cod. [") + QString::number(aOS) + QStringLiteral("]"),
                                             QStringLiteral("RECEBIMENTO OS ORVALEN"), 180);
    }
    // Status 4 is the only one treated as approved; 5 is reported as cancelled on the terminal and
    // the others as not approved.
    if (status == 4) {
        r.Aprovado = true;
        r.Nota = QStringLiteral("TEF POS #") + QString::number(id);
        // The summary is an extra. The card has already been charged at this point, so a failure
        // while reading it is swallowed and the approved result still reaches the caller.
        try {
            const QString resumo = dm.ResumoPagamentoTEF(id);
            if (!resumo.isEmpty())
                r.Nota = r.Nota.left(100) + QStringLiteral(" ") + resumo;
        } catch (...) {
        }
        return r;
    }
    if (status == 5)
        TDialogo::Avisar(QStringLiteral("TEF POS"),
                         QStringLiteral("Pagamento CANCELADO na maquininha. As formas já registradas permanecem; ajuste e confirme o restante."));
    else
        TDialogo::Avisar(QStringLiteral("TEF POS"), QStringLiteral("Pagamento NÃO aprovado no POS. As formas já registradas permanecem; ajuste e confirme o restante."));
    return r;
}

TCobrancaOS ReceberPix(TDados &dados, int aOS, int aCliente, const Decimal &aValor, QWidget *)
{
    TCobrancaOS r;
    // Stays 0 when the company has no row; a null bank is also read as 0.
    int banco = 0;
    {
        db::Query q(dados.Conexao);
        q.exec(QStringLiteral("SELECT COALESCE(API_PIX_BANCO, 0) FROM EMPRESA WHERE CODIGO = :E"), {{"E", dados.idEmpresa}});
        if (q.next())
            banco = int(q.field(0).asInt());
    }
    // Bank 5 takes the static key route, which skips the configuration check and the payer lookup
    // and returns from inside this block.
    if (banco == 5) {
        pix::TPixEstatico p;
        p.rValorTotalPix = aValor;
        p.iCodVenda = QString::number(aOS);
        p.nVenda = QStringLiteral("OS") + QString::number(aOS);
        bool ok = false;
        try {
            // An unset hook gives false without a call. An exception is shown and leaves ok false,
            // and the code still goes on to remove the picture.
            ok = pix::OnMostrarPixEstatico && pix::OnMostrarPixEstatico(dados, p);
        } catch (const std::exception &e) {
            TDialogo::Avisar(QStringLiteral("PIX"), QString::fromUtf8(e.what()));
        }
        // The QR code picture is deleted whether or not the payment was confirmed.
        if (!p.sDirQrCodePNG.isEmpty() && QFile::exists(p.sDirQrCodePNG))
            QFile::remove(p.sDirQrCodePNG);
        if (ok) {
            r.Aprovado = true;
            r.Nota = QStringLiteral("PIX ESTATICO");
        }
        return r;
    }
    pix::TDmPix &modulo = pix::TDmPix::DmPix();
    QString motivo;
    if (!modulo.ConfiguracaoValida(banco, motivo)) {
        TDialogo::Avisar(QStringLiteral("PIX"), motivo);
        return r;
    }
    QString nome, doc;
    pagador(dados, aCliente, nome, doc);
    // A CPF has 11 digits and a CNPJ 14. With any other length the name is dropped together with
    // the document, so the charge goes out without a payer instead of with half of one.
    if (doc.size() != 11 && doc.size() != 14) {
        doc.clear();
        nome.clear();
    }
    pix::TCobrancaPixDinamica c(dados, modulo);
    c.rValorTotalPix = aValor;
    c.iCodVenda = aOS;
    c.bModoOS = true;
    c.iBanco = banco;
    c.sDescricao = QStringLiteral("Referente a OS Num: ") + QString::number(aOS);
    c.sDoc = doc;
    c.sNome = nome;
    // The hook works on c itself, and its outcome is read back from bAprovado and sRefPagamento.
    if (pix::OnMostrarPixDinamico)
        pix::OnMostrarPixDinamico(dados, c);
    if (c.bAprovado) {
        r.Aprovado = true;
        // The trim removes the space left after PIX when there is no reference.
        r.Nota = (QStringLiteral("PIX ") + c.sRefPagamento).trimmed();
    }
    return r;
}

void InstalarCobrancasReceberOS()
{
    // The hooks are static, so one call serves every receive dialog opened afterwards.
    TfrmReceberOS::OnReceberNoPOS = ReceberNoPOS;
    TfrmReceberOS::OnReceberPix = ReceberPix;
}

} // namespace os
