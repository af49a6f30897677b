/*
 * Takes dynamic PIX charges through their whole life against the fake provider: generated, polled,
 * paid, expired, removed, refunded, or left behind for the sale's next conclusion. Some tests
 * drive TCobrancaPixDinamica directly; others call pix::CobrarPix, and the OnMostrarPixDinamico
 * hook then plays the window and whoever uses it. The countdown advances by calls to Tick, not by
 * the clock, so a test steps through it at once. Results are compared in the PIX table, in the
 * provider's own record, and in the dialogs, receipts and log.
 */
#include "ApoioPix.h"
#include "tests/support/ImpressaoHostil.h"

#include <thread>

using namespace apoio_pix;
using pix::TCobrancaPixDinamica;
using pix::TDmPix;

namespace {

// Charges made here keep references to the data module and to the TDmPix given, so both have to
// outlive them.
class CobrancaPixTest : public FixturePix {
protected:
    // Ticks until the pending charge was queried once more.
    void consultar(TCobrancaPixDinamica &cob)
    {
        // Three ticks bring one query: in the last-second test below, four ticks of a five-second
        // charge leave the provider with a single query.
        for (int i = 0; i < 3; ++i)
            cob.Tick();
    }
    // The PIX of a sale collected at provider 1, opened.
    std::unique_ptr<TCobrancaPixDinamica> abrir(TDmPix &m, int codVenda, const char *valor)
    {
        auto cob = std::make_unique<TCobrancaPixDinamica>(*dados, m);
        cob->rValorTotalPix = D(valor);
        cob->iCodVenda = codVenda;
        cob->iBanco = 1;
        // The total, the sale and the provider are set before Abrir. EXPECT is used because the
        // function returns a value, so a failed opening is reported and the object still comes
        // back.
        EXPECT_TRUE(cob->Abrir());
        return cob;
    }
};

// A sale of 100.00 is paid in two charges. The first, of 60.00, leaves 40.00 and keeps the window
// open; approval and closing come when nothing remains.
TEST_F(CobrancaPixTest, CemPagosEmSessentaEQuarentaDaoDuasLinhasDoisComprovantesEAprovacao)
{
    venda(10, "100.00");
    forma(4, "PIX", "I");
    pagamento(101, 10, 4, "I", "100.00");
    TDmPix m(*dados);
    TCobrancaPixDinamica cob(*dados, m);
    cob.rValorTotalPix = D("100.00");
    cob.iCodVenda = 10;
    cob.iBanco = 1;
    cob.sDescricao = QStringLiteral("Referente a Venda Num: 10");
    bool fechou = false;
    cob.OnFechar = [&] { fechou = true; };
    ASSERT_TRUE(cob.Abrir());

    // One cent over the 100.00 still due is refused before a charge is made, and the amount stays
    // available for the next Gerar.
    EXPECT_FALSE(cob.Gerar(QStringLiteral("100,01")));
    EXPECT_EQ(TDialogo::Pedidos().last().Texto, QStringLiteral("Valor nao pode ser maior que o restante do PIX."));
    ASSERT_TRUE(cob.Gerar(QStringLiteral("60,00")));
    EXPECT_TRUE(QFile::exists(cob.ArquivoQrCode()));
    EXPECT_EQ(cob.Status(), QStringLiteral("Aguardando pagamento... (ATIVA)"));
    // The 600 seconds come from EXPIRACAO_SEG, written by the fixture.
    EXPECT_EQ(cob.SegRestantes(), 600);
    // Kept now because TxId() follows the current charge and will change at the second Gerar.
    const QString tx1 = cob.TxId();
    // A query made before the payment has to leave the charge pending; this separates a real
    // confirmation from one that any answer would give.
    consultar(cob);
    EXPECT_EQ(cob.Status(), QStringLiteral("Aguardando pagamento... (ATIVA)"));
    psp.pagar(tx1, QStringLiteral("E2E-PRIMEIRO"));
    consultar(cob);
    EXPECT_FALSE(cob.Pendente());
    // the confirmation is told as a success, not as a warning
    EXPECT_EQ(TDialogo::Pedidos().last().Texto, QStringLiteral("PAGAMENTO PIX DE R$ 60,00 CONFIRMADO!"));
    EXPECT_EQ(TDialogo::Pedidos().last().Tipo, tdSucesso);
    EXPECT_EQ(cob.Status(), QStringLiteral("Pagamento parcial confirmado. Gere o restante (F2)."));
    EXPECT_EQ(cob.ValorRestante(), D("40.00"));
    EXPECT_EQ(cob.ValorSugerido(), QStringLiteral("40,00"));
    // A partial payment must not close the window, or the remaining 40.00 would not be charged.
    EXPECT_FALSE(fechou);

    ASSERT_TRUE(cob.Gerar(QStringLiteral("40")));
    psp.pagar(cob.TxId(), QStringLiteral("E2E-SEGUNDO"));
    consultar(cob);
    EXPECT_TRUE(fechou);
    EXPECT_TRUE(cob.bAprovado);
    // The window's reference is that of the last charge, E2E-SEGUNDO, while the payment row
    // checked further down keeps the first one, E2E-PRIMEIRO.
    EXPECT_EQ(cob.sRefPagamento, QStringLiteral("E2E-SEGUNDO"));

    db::Query q(c());
    q.exec(QStringLiteral("SELECT FK_VENDA, FK_VENDA_FPG, STATUS, E2EID, VALOR, PSP, TXID, ID_PIX, DATAHORA_PAGO FROM PIX ORDER BY CODIGO"));
    QStringList linhas;
    while (q.next())
        linhas << QStringLiteral("%1|%2|%3|%4|%5|%6|%7").arg(q.field(0).asInt()).arg(q.field(1).asInt()).arg(q.field(2).asString(),
                                                                                                            q.field(3).asString(), q.field(4).asDecimal().toString(),
                                                                                                            q.field(5).asString(), q.field(6).asString() == q.field(7).asString() ? "tx" : "??")
               + (q.field(8).isNull() ? "" : "|pago");
    EXPECT_EQ(linhas, (QStringList{QStringLiteral("10|101|CONCLUIDA|E2E-PRIMEIRO|60.00|GERENCIANET/EFI|tx|pago"),
                                   QStringLiteral("10|101|CONCLUIDA|E2E-SEGUNDO|40.00|GERENCIANET/EFI|tx|pago")}));
    EXPECT_EQ(c().scalar(QStringLiteral("SELECT CODIGOPAGAMENTOPIX FROM VENDAS_FPG WHERE CODIGO = 101")).toString(), QStringLiteral("E2E-PRIMEIRO"));
    ASSERT_EQ(comprovantes.size(), 2);
    EXPECT_TRUE(comprovantes[0].contains(QStringLiteral("Venda: 10<ad><n>R$ 60,00</n></ad>")));
    EXPECT_TRUE(comprovantes[1].contains(QStringLiteral("E2E: E2E-SEGUNDO")));
    EXPECT_TRUE(comprovantes[1].startsWith(QStringLiteral("<n>BOA VISTA</n>\n</linha_simples>\n<n><ce>COMPROVANTE PIX</ce></n>")));
    EXPECT_TRUE(comprovantes[1].endsWith(QStringLiteral("MERCADO BOA VISTA LTDA\nCNPJ: 12345678000190\n</corte>")));
}

// The PIX receipt prints a hostile company name and the provider's ids as text.
TEST_F(CobrancaPixTest, NomeHostilNoComprovanteSaiComoTexto)
{
    TDmPix m(*dados);
    TCobrancaPixDinamica cob(*dados, m);
    cob.iCodVenda = 10;
    cob.iBanco = 1;
    // No charge is opened: the receipt text is built directly. Each name supplied by the helper is
    // stored as both company names and also passed as the argument of TextoComprovante, so it
    // reaches the receipt by both ways.
    testes::ConferirNomeHostil([&](const QString &nome) {
        c().execute(QStringLiteral("UPDATE EMPRESA SET FANTASIA = :N, RAZAO = :N WHERE CODIGO = :E"),
                    {{QStringLiteral("N"), nome}, {QStringLiteral("E"), dados->idEmpresa}});
        c().commit();
        return cob.TextoComprovante(nome);
    });
}

TEST_F(CobrancaPixTest, ValoresDigitados)
{
    struct Caso { const char *texto; const char *valor; };
    // A comma or a point may separate the decimals, and blanks around are ignored. A text with
    // both, such as 1.234,56, is refused rather than interpreted, as are letters and an empty
    // text; nullptr marks these cases.
    const Caso casos[] = {{"1,30", "1.30"}, {"1.30", "1.30"}, {" 2 ", "2"}, {"1.234,56", nullptr}, {"abc", nullptr}, {"", nullptr}};
    for (const Caso &k : casos) {
        const auto v = TCobrancaPixDinamica::LerValor(QString::fromLatin1(k.texto));
        if (k.valor)
            EXPECT_EQ(v, std::optional(D(k.valor))) << k.texto;
        else
            EXPECT_FALSE(v.has_value()) << k.texto;
    }
}

TEST_F(CobrancaPixTest, CobrancaNaoPagaExpiraERemovidaVoltaAoInicio)
{
    // Set before the charge is opened, so that it is created with a life of five ticks instead of
    // the fixture's 600.
    c().execute(QStringLiteral("UPDATE PIX_PSP_CONFIG SET EXPIRACAO_SEG = 5 WHERE CODIGO = 1"));
    c().commit();
    TDmPix m(*dados);
    TCobrancaPixDinamica cob(*dados, m);
    cob.rValorTotalPix = D("20");
    cob.iCodVenda = 11;
    cob.iBanco = 1;
    ASSERT_TRUE(cob.Abrir());
    ASSERT_TRUE(cob.Gerar(QStringLiteral("20")));
    // Four of the five ticks: the charge has to be still pending here, and the next tick ends it.
    // This pins the exact tick of the expiry.
    for (int i = 0; i < 4; ++i)
        cob.Tick();
    EXPECT_TRUE(cob.Pendente());
    cob.Tick();
    EXPECT_FALSE(cob.Pendente());
    EXPECT_EQ(cob.Status(), QStringLiteral("TEMPO EXPIRADO. Gere um novo QR Code (F2)."));
    // The image goes with the charge, so an expired code does not stay available to be shown and
    // paid.
    EXPECT_FALSE(QFile::exists(cob.ArquivoQrCode()));

    ASSERT_TRUE(cob.Gerar(QStringLiteral("20")));
    // This time the charge ends at the provider's side, and the window learns it from its next
    // query instead of from the countdown.
    psp.remover(cob.TxId(), QStringLiteral("REMOVIDA_PELO_USUARIO_RECEBEDOR"));
    consultar(cob);
    EXPECT_EQ(cob.Status(), QStringLiteral("Cobranca removida pelo PSP/recebedor. Gere um novo QR Code (F2)."));
    db::Query q(c());
    q.exec(QStringLiteral("SELECT STATUS FROM PIX ORDER BY CODIGO"));
    QStringList st;
    while (q.next())
        st << q.field(0).asString();
    // the expired charge was asked once more and removed at the provider before the next one
    EXPECT_EQ(st, (QStringList{QStringLiteral("REMOVIDA_PELO_USUARIO_RECEBEDOR"), QStringLiteral("REMOVIDA_PELO_USUARIO_RECEBEDOR")}));
    // The single request is for the expired charge. The second was already removed at the
    // provider, so the window had nothing to ask for.
    EXPECT_EQ(psp.remocoesPedidas().size(), 1);
    EXPECT_FALSE(cob.bAprovado);

    // a pending charge asks before leaving; "Não" stays
    ASSERT_TRUE(cob.Gerar(QStringLiteral("20")));
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});
    EXPECT_FALSE(cob.PodeFechar());
}

// The countdown ends on a query: a payer who paid in the last seconds has paid; while that query
// fails the charge stays pending (and its row open), and only an unpaid answer expires it.
TEST_F(CobrancaPixTest, CobrancaPagaNoUltimoSegundoNaoExpira)
{
    c().execute(QStringLiteral("UPDATE PIX_PSP_CONFIG SET EXPIRACAO_SEG = 5 WHERE CODIGO = 1"));
    c().commit();
    venda(40, "20.00");
    forma(4, "PIX", "I");
    pagamento(401, 40, 4, "I", "20.00");
    TDmPix m(*dados);
    auto primeira = abrir(m, 40, "20");
    TCobrancaPixDinamica &cob = *primeira;
    ASSERT_TRUE(cob.Gerar(QStringLiteral("20")));
    const QString tx = cob.TxId();
    // Paid as of the second query. The regular one, at the third tick, still finds it open, and
    // the one made when the time ends, at the fifth, finds it paid.
    psp.pagarNaConsulta(tx, 2, QStringLiteral("E2E-ULTIMO"));
    for (int i = 0; i < 4; ++i)
        cob.Tick();
    EXPECT_EQ(psp.cobranca(tx).consultas, 1);
    EXPECT_TRUE(cob.Pendente());
    cob.Tick();   // the time runs out: asked once more, and it was paid
    EXPECT_EQ(psp.cobranca(tx).consultas, 2);
    EXPECT_TRUE(cob.bAprovado);
    EXPECT_EQ(cob.sRefPagamento, QStringLiteral("E2E-ULTIMO"));
    // No filter is needed while the table has a single row; the later checks, with two charges,
    // select by txid.
    EXPECT_EQ(c().scalar(QStringLiteral("SELECT STATUS FROM PIX")).toString(), QStringLiteral("CONCLUIDA"));
    EXPECT_EQ(comprovantes.size(), 1);

    auto segunda = abrir(m, 40, "20");
    TCobrancaPixDinamica &outra = *segunda;
    ASSERT_TRUE(outra.Gerar(QStringLiteral("20")));
    psp.indisponivel(true);
    // Eight ticks go past the end of the five-second charge, so several of them fall in the state
    // where the time is over but the provider has not confirmed the outcome.
    for (int i = 0; i < 8; ++i)
        outra.Tick();
    EXPECT_TRUE(outra.Pendente()) << "not expired while the provider does not answer";
    EXPECT_EQ(outra.Status(), QStringLiteral("Tempo esgotado. Confirmando com o PSP... (consulta falhou)"));
    EXPECT_EQ(c().scalar(QStringLiteral("SELECT STATUS FROM PIX WHERE TXID = :T"), {{QStringLiteral("T"), outra.TxId()}}).toString(),
              QStringLiteral("ATIVA"));
    psp.indisponivel(false);
    // Enough ticks for the final query to be tried again now that the provider answers. It finds
    // the charge unpaid, and that answer is what expires it.
    for (int i = 0; i < 3; ++i)
        outra.Tick();
    EXPECT_FALSE(outra.Pendente());
    EXPECT_EQ(outra.Status(), QStringLiteral("TEMPO EXPIRADO. Gere um novo QR Code (F2)."));
    EXPECT_EQ(c().scalar(QStringLiteral("SELECT COUNT(*) FROM PIX WHERE STATUS = 'EXPIRADA'")).toInt(), 1);
}

// A charge left open when the PIX window closed is settled before the next conclusion charges:
// paid after the window closed, it counts; still open, it is removed at the provider first; paid
// as the removal arrives, it counts; the provider not answering stops the conclusion.
TEST_F(CobrancaPixTest, CobrancaAbertaAoFecharAJanelaContaOuERemovidaAntesDeOutra)
{
    forma(4, "PIX", "I");
    int telas = 0;
    QString deixada;
    db::Decimal pedido;
    // The first window generates a charge and is closed with it open; later ones approve.
    const auto deixarAberta = [&](int codVenda) {
        venda(codVenda, "30.00");
        // The payment's code is the sale's times ten: sale 51 has payment 510, which is the row
        // looked up below.
        pagamento(codVenda * 10, codVenda, 4, "I", "30.00");
        pix::OnMostrarPixDinamico = [&](TDados &, TCobrancaPixDinamica &cob) {
            // An ASSERT inside a lambda leaves just the lambda; the test itself goes on, with the
            // failure recorded.
            ASSERT_TRUE(cob.Abrir());
            ASSERT_TRUE(cob.Gerar(QStringLiteral("30")));
            deixada = cob.TxId();
        };
        bool feito = false;
        // The window returns without approval, so the conclusion is stopped; the charge stays open
        // at the provider and in the table, which is the starting point of each case.
        EXPECT_THROW(pix::CobrarPix(*dados, codVenda, feito), std::runtime_error);
        // From here on the window approves without generating a charge. What matters is whether it
        // was shown, counted in telas, and the amount it was asked for.
        pix::OnMostrarPixDinamico = [&](TDados &, TCobrancaPixDinamica &cob) {
            ++telas;
            pedido = cob.rValorTotalPix;
            cob.bAprovado = true;
        };
    };
    const auto statusDe = [&](const QString &tx) {
        return c().scalar(QStringLiteral("SELECT STATUS FROM PIX WHERE TXID = :T"), {{QStringLiteral("T"), tx}}).toString();
    };

    deixarAberta(51);
    psp.pagar(deixada, QStringLiteral("E2E-DEPOIS"));
    bool feito = false;
    EXPECT_TRUE(pix::CobrarPix(*dados, 51, feito));
    EXPECT_EQ(telas, 0) << "paid after the window closed: not charged again";
    EXPECT_EQ(statusDe(deixada), QStringLiteral("CONCLUIDA"));
    EXPECT_EQ(c().scalar(QStringLiteral("SELECT CODIGOPAGAMENTOPIX FROM VENDAS_FPG WHERE CODIGO = 510")).toString(),
              QStringLiteral("E2E-DEPOIS"));
    // the PIX amount taken off the sale afterwards: what was received stops the conclusion
    c().execute(QStringLiteral("UPDATE VENDAS_FPG SET VALOR = 0 WHERE CODIGO = 510"));
    c().commit();
    // Reset for the new call, since a flag already true makes CobrarPix accept the payment as done
    // and the received amount would not be checked.
    feito = false;
    try {
        pix::CobrarPix(*dados, 51, feito);
        ADD_FAILURE() << "a PIX received and not counted must stop the conclusion";
    } catch (const std::runtime_error &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("Esta venda já recebeu R$ 30,00 por PIX"))) << e.what();
    }

    deixarAberta(52);
    feito = false;
    EXPECT_TRUE(pix::CobrarPix(*dados, 52, feito));
    // The list has this one txid, which also shows that no removal was requested for the paid
    // charge of sale 51.
    EXPECT_EQ(psp.remocoesPedidas(), QStringList{deixada});
    EXPECT_EQ(statusDe(deixada), QStringLiteral("REMOVIDA_PELO_USUARIO_RECEBEDOR"));
    EXPECT_EQ(psp.cobranca(deixada).status, QStringLiteral("REMOVIDA_PELO_USUARIO_RECEBEDOR"));
    EXPECT_EQ(telas, 1);
    EXPECT_EQ(pedido, D("30.00")) << "the old charge removed, the whole amount charged anew";

    deixarAberta(53);
    // The query finds the charge open and the payment wins the race with the removal. The row has
    // to end as CONCLUIDA and the count of windows must not move.
    psp.pagarNaRemocao(deixada, QStringLiteral("E2E-CORRIDA"));
    feito = false;
    EXPECT_TRUE(pix::CobrarPix(*dados, 53, feito));
    EXPECT_EQ(telas, 1) << "paid as the removal arrived: counted";
    EXPECT_EQ(statusDe(deixada), QStringLiteral("CONCLUIDA"));

    deixarAberta(54);
    // With the provider down, nobody can tell whether the old charge was paid. The conclusion
    // stops, and the row stays ATIVA so that a later conclusion can settle it.
    psp.indisponivel(true);
    feito = false;
    try {
        pix::CobrarPix(*dados, 54, feito);
        ADD_FAILURE() << "an open charge that cannot be settled must stop the conclusion";
    } catch (const std::runtime_error &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("ainda em aberto (TXID ") + deixada)) << e.what();
    }
    EXPECT_EQ(telas, 1) << "no new charge over one that may still be paid";
    EXPECT_EQ(statusDe(deixada), QStringLiteral("ATIVA"));
    EXPECT_TRUE(logPix().contains(QStringLiteral("Cobranca aberta nao acertada: venda=54 txid=") + deixada));
}

// A payment the provider confirmed that cannot be stored stops the conclusion with a message and
// stays open in the table and in LogPIX.txt; the next conclusion stores it and charges nothing.
TEST_F(CobrancaPixTest, PagamentoConfirmadoQueNaoSeGravaParaAConclusao)
{
    venda(60, "25.00");
    forma(4, "PIX", "I");
    pagamento(601, 60, 4, "I", "25.00");
    c().execute(QStringLiteral("CREATE EXCEPTION EX_TESTE_PIX 'falha injetada'"));
    // The exception is committed first because the trigger created next names it.
    c().commit();
    // Fails just the update that marks a charge as CONCLUIDA. Recording the charge and its other
    // changes still work, so the failure falls exactly between the provider's confirmation and its
    // storage.
    c().execute(QStringLiteral("CREATE TRIGGER TESTE_FALHA_PIX FOR PIX BEFORE UPDATE AS BEGIN "
                               "IF (NEW.STATUS = 'CONCLUIDA') THEN EXCEPTION EX_TESTE_PIX; END"));
    c().commit();
    QString tx;
    int telas = 0;
    pix::OnMostrarPixDinamico = [&](TDados &, TCobrancaPixDinamica &cob) {
        ++telas;
        ASSERT_TRUE(cob.Abrir());
        ASSERT_TRUE(cob.Gerar(QStringLiteral("25")));
        tx = cob.TxId();
        psp.pagar(tx, QStringLiteral("E2E-NAOGRAVADO"));
        for (int i = 0; i < 3; ++i)
            cob.Tick();
        // Neither approved nor pending: the window stops polling a charge the provider has
        // confirmed, but does not report as received what it could not store.
        EXPECT_FALSE(cob.bAprovado);
        EXPECT_FALSE(cob.Pendente());
    };
    bool feito = false;
    try {
        pix::CobrarPix(*dados, 60, feito);
        ADD_FAILURE() << "a confirmed payment not stored must stop the conclusion";
    } catch (const std::runtime_error &e) {
        const QString m = QString::fromUtf8(e.what());
        EXPECT_TRUE(m.startsWith(QStringLiteral("O pagamento PIX de R$ 25,00 foi CONFIRMADO pelo PSP, mas não foi gravado"))) << e.what();
        // The database's own error text is carried in the message, beside the amount.
        EXPECT_TRUE(m.contains(QStringLiteral("falha injetada"))) << e.what();
    }
    EXPECT_FALSE(feito);
    EXPECT_EQ(comprovantes.size(), 1) << "the payer paid: the receipt is printed";
    EXPECT_EQ(c().scalar(QStringLiteral("SELECT STATUS FROM PIX WHERE TXID = :T"), {{QStringLiteral("T"), tx}}).toString(),
              QStringLiteral("ATIVA"));
    EXPECT_TRUE(logPix().contains(QStringLiteral("PIX CONFIRMADO NAO GRAVADO - conciliar: venda 60 txid=") + tx
                                  + QStringLiteral(" e2eid=E2E-NAOGRAVADO valor=25.00")));

    // With the trigger gone the same update succeeds. The row left ATIVA is what leads the next
    // conclusion back to this txid.
    c().execute(QStringLiteral("DROP TRIGGER TESTE_FALHA_PIX"));
    c().commit();
    EXPECT_TRUE(pix::CobrarPix(*dados, 60, feito));
    // The hook that generates a charge is still installed, so a second window would have raised
    // this to 2.
    EXPECT_EQ(telas, 1) << "stored at the next conclusion, not charged again";
    EXPECT_EQ(c().scalar(QStringLiteral("SELECT STATUS FROM PIX WHERE TXID = :T"), {{QStringLiteral("T"), tx}}).toString(),
              QStringLiteral("CONCLUIDA"));
}

// The checkout killed between the provider's answer and anything after it: the charge's row,
// with its txid, was committed before the request, so the next conclusion asks the provider
// about it and finds it paid; nothing is charged again. Killed before the request left the
// process, the provider does not know the txid: the row goes and the sale is charged anew.
TEST_F(CobrancaPixTest, CheckoutMortoDepoisDeCriarACobrancaAchaElaPagaNaProximaConclusao)
{
    forma(4, "PIX", "I");
    int telas = 0;
    const auto morrerEm = [&](int codVenda, const char *passo) {
        venda(codVenda, "30.00");
        pagamento(codVenda * 10, codVenda, 4, "I", "30.00");
        // Gerar announces its steps by name through this hook, and throwing at the chosen one cuts
        // it there. "registrada" comes after the row is committed and before the request; "criada"
        // comes once the provider has created the charge.
        TCobrancaPixDinamica::OnPontoDeGeracao = [passo](const QString &p) {
            if (p == QLatin1String(passo))
                throw std::runtime_error("processo morto");
        };
        pix::OnMostrarPixDinamico = [&](TDados &, TCobrancaPixDinamica &cob) {
            ASSERT_TRUE(cob.Abrir());
            // The exception is caught here, so the window returns without approval and CobrarPix
            // then throws its own error, expected below.
            EXPECT_THROW(cob.Gerar(QStringLiteral("30")), std::runtime_error);
        };
        bool feito = false;
        EXPECT_THROW(pix::CobrarPix(*dados, codVenda, feito), std::runtime_error);
        // Cleared so that the next conclusion runs without being cut.
        TCobrancaPixDinamica::OnPontoDeGeracao = nullptr;
        pix::OnMostrarPixDinamico = [&](TDados &, TCobrancaPixDinamica &cob) {
            ++telas;
            cob.bAprovado = true;
        };
    };
    const auto statusDe = [&](const QString &tx) {
        return c().scalar(QStringLiteral("SELECT STATUS FROM PIX WHERE TXID = :T"), {{QStringLiteral("T"), tx}}).toString();
    };

    morrerEm(71, "criada");
    ASSERT_EQ(psp.cobrancasCriadas(), 1);
    // Read from the provider, because the charge object is gone with the window, as it would be
    // with the process.
    const QString tx = psp.txids().last();
    EXPECT_EQ(statusDe(tx), QStringLiteral("ATIVA")) << "recorded before the provider was called";
    psp.pagar(tx, QStringLiteral("E2E-MORTO"));
    bool feito = false;
    EXPECT_TRUE(pix::CobrarPix(*dados, 71, feito));
    EXPECT_EQ(telas, 0) << "found paid: no new charge";
    EXPECT_EQ(psp.cobrancasCriadas(), 1);
    EXPECT_EQ(statusDe(tx), QStringLiteral("CONCLUIDA"));

    // The counter stays at 1, the charge of sale 71, while sale 72 has its row: the txid exists in
    // the table and nowhere else.
    morrerEm(72, "registrada");
    EXPECT_EQ(psp.cobrancasCriadas(), 1) << "killed before the request";
    EXPECT_EQ(c().scalar(QStringLiteral("SELECT COUNT(*) FROM PIX WHERE FK_VENDA = 72")).toInt(), 1);
    feito = false;
    EXPECT_TRUE(pix::CobrarPix(*dados, 72, feito));
    EXPECT_EQ(telas, 1) << "unknown to the provider: charged anew";
    // The abandoned row was deleted, and the new window approves without generating a charge, so
    // no row of the sale is left.
    EXPECT_EQ(c().scalar(QStringLiteral("SELECT COUNT(*) FROM PIX WHERE FK_VENDA = 72")).toInt(), 0);
    EXPECT_TRUE(logPix().contains(QStringLiteral("Cobranca registrada e nunca criada no PSP: venda=72")));
}

// The provider recorded the charge and its answer was lost: the next F2 asks about that txid and
// removes it before making another, so only one charge of the sale can ever be paid.
TEST_F(CobrancaPixTest, CobrancaSemRespostaEConsultadaERemovidaAntesDeOutra)
{
    venda(73, "30.00");
    forma(4, "PIX", "I");
    pagamento(730, 73, 4, "I", "30.00");
    TDmPix m(*dados);
    auto cob = abrir(m, 73, "30");
    // The fake creates the charge but its answer does not arrive, so Gerar fails although a
    // payable charge exists.
    psp.perderRespostaDaProximaCobranca();
    EXPECT_FALSE(cob->Gerar(QStringLiteral("30")));
    EXPECT_FALSE(cob->Pendente());
    EXPECT_TRUE(TDialogo::Pedidos().last().Texto.contains(QStringLiteral("O PSP não respondeu"))) << TDialogo::Pedidos().last().Texto.toStdString();
    ASSERT_EQ(psp.cobrancasCriadas(), 1);
    const QString perdida = psp.txids().first();
    // Without an answer the row is kept as ATIVA, since it is the record that lets the next Gerar
    // ask about this txid. A refusal, by contrast, leaves no row.
    EXPECT_EQ(c().scalar(QStringLiteral("SELECT STATUS FROM PIX WHERE TXID = :T"), {{QStringLiteral("T"), perdida}}).toString(),
              QStringLiteral("ATIVA"));
    ASSERT_TRUE(cob->Gerar(QStringLiteral("30")));
    EXPECT_EQ(psp.remocoesPedidas(), QStringList{perdida});
    EXPECT_EQ(psp.cobranca(perdida).status, QStringLiteral("REMOVIDA_PELO_USUARIO_RECEBEDOR"));
    // Two were created in all, but the first was removed before the second, so the sale has one
    // payable charge.
    EXPECT_EQ(psp.cobrancasCriadas(), 2);
    EXPECT_NE(cob->TxId(), perdida);
}

// Paid in the charge's last second, confirmed by the provider only after the checkout's final
// query marked it expired: the next conclusion asks the expired charge and counts it.
TEST_F(CobrancaPixTest, CobrancaPagaNaExpiracaoContaNaProximaConclusao)
{
    // Two ticks of life, short because this test also waits for that time to pass by the clock.
    c().execute(QStringLiteral("UPDATE PIX_PSP_CONFIG SET EXPIRACAO_SEG = 2 WHERE CODIGO = 1"));
    c().commit();
    venda(74, "20.00");
    forma(4, "PIX", "I");
    pagamento(740, 74, 4, "I", "20.00");
    QString tx;
    pix::OnMostrarPixDinamico = [&](TDados &, TCobrancaPixDinamica &cob) {
        ASSERT_TRUE(cob.Abrir());
        ASSERT_TRUE(cob.Gerar(QStringLiteral("20")));
        tx = cob.TxId();
        psp.pagarNaExpiracao(tx, QStringLiteral("E2E-ULTIMO-SEGUNDO"));
        cob.Tick();
        cob.Tick();   // the countdown ends: asked once more, still open at the provider
        EXPECT_FALSE(cob.Pendente());
        EXPECT_EQ(cob.Status(), QStringLiteral("TEMPO EXPIRADO. Gere um novo QR Code (F2)."));
    };
    bool feito = false;
    // The window ended with an expired charge and no approval, so this first conclusion fails.
    EXPECT_THROW(pix::CobrarPix(*dados, 74, feito), std::runtime_error);
    EXPECT_EQ(c().scalar(QStringLiteral("SELECT STATUS FROM PIX WHERE TXID = :T"), {{QStringLiteral("T"), tx}}).toString(),
              QStringLiteral("EXPIRADA"));
    // The ticks above ran at once, while the fake confirms the payment at the charge's real
    // expiry. Waiting 2.3 seconds goes past its 2 seconds; with a larger EXPIRACAO_SEG this wait
    // has to grow too.
    std::this_thread::sleep_for(std::chrono::milliseconds(2300));
    int telas = 0;
    pix::OnMostrarPixDinamico = [&](TDados &, TCobrancaPixDinamica &cob) {
        ++telas;
        cob.bAprovado = true;
    };
    feito = false;
    EXPECT_TRUE(pix::CobrarPix(*dados, 74, feito));
    EXPECT_EQ(telas, 0) << "counted, not charged again";
    // Still the first charge: the money was found by asking about the expired txid, not by
    // charging again.
    EXPECT_EQ(psp.cobrancasCriadas(), 1);
    EXPECT_EQ(c().scalar(QStringLiteral("SELECT STATUS FROM PIX WHERE TXID = :T"), {{QStringLiteral("T"), tx}}).toString(),
              QStringLiteral("CONCLUIDA"));
    EXPECT_EQ(c().scalar(QStringLiteral("SELECT CODIGOPAGAMENTOPIX FROM VENDAS_FPG WHERE CODIGO = 740")).toString(),
              QStringLiteral("E2E-ULTIMO-SEGUNDO"));
}

TEST_F(CobrancaPixTest, ProvedorRecusaACobranca)
{
    TDmPix m(*dados);
    TCobrancaPixDinamica cob(*dados, m);
    cob.rValorTotalPix = D("20");
    cob.iBanco = 1;
    ASSERT_TRUE(cob.Abrir());
    psp.recusarProximaCobranca(QStringLiteral("Cobranca invalida."), QStringLiteral("Chave inexistente."));
    EXPECT_FALSE(cob.Gerar(QStringLiteral("20")));
    EXPECT_EQ(cob.Status(), QStringLiteral("Falha ao gerar a cobranca."));
    // The dialog joins the provider's two texts with a space, and the log has the same text after
    // the name of the operation.
    EXPECT_EQ(TDialogo::Pedidos().last().Texto, QStringLiteral("Cobranca invalida. Chave inexistente."));
    EXPECT_TRUE(logPix().contains(QStringLiteral("CriarCobranca: Cobranca invalida. Chave inexistente.")));
    // A definite refusal leaves no row, since there is no charge to ask about later. This is the
    // opposite of a lost answer, which keeps the row open.
    EXPECT_EQ(c().scalar(QStringLiteral("SELECT COUNT(*) FROM PIX")).toInt(), 0);
}

TEST_F(CobrancaPixTest, PassoPixDoFechamento)
{
    venda(20, "30.00");
    forma(4, "PIX", "I");
    // no PIX row: nothing shown
    bool jaFeito = false;
    int telas = 0;
    pix::OnMostrarPixDinamico = [&](TDados &, TCobrancaPixDinamica &cob) {
        ++telas;
        EXPECT_EQ(cob.sDoc, QStringLiteral("52998224725"));
        EXPECT_EQ(cob.sDescricao, QStringLiteral("Referente a Venda Num: 20"));
        EXPECT_EQ(cob.rValorTotalPix, D("30.00"));
        // The first window is left without approval and the later ones approve, so one hook serves
        // both the failed and the successful conclusion.
        cob.bAprovado = telas > 1;
    };
    // False here means the sale has no PIX to collect, which is different from a payment not
    // received, reported by an exception.
    EXPECT_FALSE(pix::CobrarPix(*dados, 20, jaFeito));
    EXPECT_EQ(telas, 0);

    pagamento(201, 20, 4, "I", "30.00");
    c().execute(QStringLiteral("UPDATE VENDAS_MASTER SET CPF_NOTA = '529.982.247-25' WHERE CODIGO = 20"));
    c().commit();
    try {
        pix::CobrarPix(*dados, 20, jaFeito);
        ADD_FAILURE() << "nao recebido deveria parar a conclusao";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "PAGAMENTO PIX CANCELADO, VERIFIQUE E TENTE NOVAMENTE!");
    }
    EXPECT_TRUE(pix::CobrarPix(*dados, 20, jaFeito));
    EXPECT_TRUE(jaFeito);
    EXPECT_TRUE(pix::CobrarPix(*dados, 20, jaFeito));   // confirmed before: no new charge
    EXPECT_EQ(telas, 2);

    // the form opened again (its flag lost) after the payer paid: no second charge of what was paid
    c().execute(QStringLiteral("INSERT INTO PIX (CODIGO, FK_VENDA, TXID, E2EID, STATUS, PSP, VALOR, DATAHORA) "
                               "VALUES (90, 20, 'TXA', 'E2EA', 'CONCLUIDA', 'GERENCIANET/EFI', 12, CURRENT_TIMESTAMP)"));
    // Of the 30.00 due, 12 were received. The expired 18 do not count as received, so the window
    // is asked for 30 - 12 = 18.
    c().execute(QStringLiteral("INSERT INTO PIX (CODIGO, FK_VENDA, TXID, STATUS, PSP, VALOR, DATAHORA) "
                               "VALUES (91, 20, 'TXB', 'EXPIRADA', 'GERENCIANET/EFI', 18, CURRENT_TIMESTAMP)"));
    c().commit();
    bool novoForm = false;
    pix::OnMostrarPixDinamico = [&](TDados &, TCobrancaPixDinamica &cob) {
        ++telas;
        EXPECT_EQ(cob.rValorTotalPix, D("18.00"));   // only what is still missing
        cob.bAprovado = true;
    };
    EXPECT_TRUE(pix::CobrarPix(*dados, 20, novoForm));
    EXPECT_EQ(telas, 3);
    // Now 12 + 18 = 30 are received and nothing is missing: the conclusion succeeds and sets the
    // flag without showing the window.
    c().execute(QStringLiteral("UPDATE PIX SET STATUS = 'CONCLUIDA', E2EID = 'E2EB' WHERE CODIGO = 91"));
    c().commit();
    novoForm = false;
    EXPECT_TRUE(pix::CobrarPix(*dados, 20, novoForm));
    EXPECT_TRUE(novoForm);
    EXPECT_EQ(telas, 3);   // all paid: nothing shown, nothing charged
    // Without these rows the whole 30.00 is due again, which the static key part below expects.
    c().execute(QStringLiteral("DELETE FROM PIX WHERE CODIGO IN (90, 91)"));
    c().commit();

    // static key: leaving without confirming stops the conclusion and the QR file goes
    c().execute(QStringLiteral("UPDATE EMPRESA SET API_PIX_BANCO = 5, CHAVE_PIX = '+5541999998888'"));
    c().commit();
    QString arquivo;
    pix::OnMostrarPixEstatico = [&](TDados &, pix::TPixEstatico &t) {
        // Montar produces both the code text and the QR image. The path is kept in a local,
        // because the object belongs to the call and the file has to be looked for after it ends.
        t.Montar(*dados);
        arquivo = t.sDirQrCodePNG;
        EXPECT_TRUE(QFile::exists(arquivo));
        EXPECT_EQ(t.ValorTexto(), QStringLiteral("R$ 30,00"));
        // The code is a chain of fields made of a two-digit id, a two-digit length and the value:
        // id 02, length 04, PV20. The txid checked next follows the same form: field 62 of length
        // 06 holds id 05, length 02, value 20.
        EXPECT_TRUE(t.brCode.contains(QStringLiteral("0204PV20")));
        EXPECT_TRUE(t.brCode.contains(QStringLiteral("6206050220")));   // txid = the sale code
        // False means the operator did not confirm the payment, which must stop the conclusion.
        return false;
    };
    bool outro = false;
    // The inner catch compares the message and throws again, so the outer macro can still see the
    // exception and check its type.
    EXPECT_THROW(
        {
            try {
                pix::CobrarPix(*dados, 20, outro);
            } catch (const std::runtime_error &e) {
                EXPECT_STREQ(e.what(), "PAGAMENTO PIX NÃO RECEBIDO, TENTE NOVAMENTE!");
                throw;
            }
        },
        std::runtime_error);
    EXPECT_FALSE(arquivo.isEmpty());
    EXPECT_FALSE(QFile::exists(arquivo));
    QFile gerado(QDir(pasta).filePath(QStringLiteral("logs/pixgerado.txt")));
    ASSERT_TRUE(gerado.open(QIODevice::ReadOnly));
    const QByteArray code = gerado.readAll();
    EXPECT_TRUE(code.startsWith("000201"));
    // Id 01 with length 14, the number of characters of the key, counting the plus sign.
    EXPECT_TRUE(code.contains("0114+5541999998888"));
}

TEST_F(CobrancaPixTest, ConciliacaoAtualizaAtivasEListaRecebidos)
{
    venda(30, "50.00");
    forma(4, "PIX", "I");
    pagamento(301, 30, 4, "I", "50.00");
    TDmPix m(*dados);
    // Comes before CriarCobranca, which is called on the module directly, with no window to choose
    // the provider.
    m.ConfigurarPSP(1);
    QString tx[3], br, erro;
    for (auto &t : tx)
        ASSERT_TRUE(m.CriarCobranca(D("10"), {}, {}, {}, t, br, erro));
    // CriarCobranca left no rows for these charges, so they are inserted by hand. Just the first
    // belongs to a sale, so that its payment reference can be checked as well.
    for (int i = 0; i < 3; ++i)
        inserir(c(), QStringLiteral("PIX"), {{"CODIGO", i + 1}, {"FK_VENDA", i == 0 ? 30 : 0}, {"TXID", tx[i]}, {"STATUS", "ATIVA"},
                                             {"PSP", "GERENCIANET/EFI"}, {"VALOR", D("10.00")}, {"DATAHORA", QDateTime::currentDateTime()}});
    // Nine days old and with a txid the provider never created. If the period were ignored, it
    // would show up in the totals or in the counts of the query.
    inserir(c(), QStringLiteral("PIX"), {{"CODIGO", 4}, {"FK_VENDA", 0}, {"TXID", "VELHO"}, {"STATUS", "ATIVA"}, {"PSP", "GERENCIANET/EFI"},
                                         {"VALOR", D("10.00")}, {"DATAHORA", QDateTime(QDate::currentDate().addDays(-9), QTime(12, 0))}});
    c().commit();
    // One charge paid, one removed and one left alone give the three outcomes counted in the
    // summary, one of each.
    psp.pagar(tx[0], QStringLiteral("E2E-CONC"));
    psp.remover(tx[1]);

    pix::TConciliacaoPix k(*dados, m);
    k.de = k.ate = QDate::currentDate();
    k.CarregarLista();
    // Three charges of 10.00; the old fourth row is outside the one-day period.
    EXPECT_EQ(k.rodape, QStringLiteral("3 cobranca(s) no periodo - total R$ 30,00"));
    k.ConsultarAtivas();
    EXPECT_EQ(TDialogo::Pedidos().last().Texto,
              QStringLiteral("Consulta concluida:\r\n1 pagamento(s) confirmado(s) (CONCLUIDA)\r\n1 ainda ATIVA(s)\r\n1 removida(s)\r\n0 falha(s) de consulta"));
    EXPECT_EQ(statusPix(1), QStringLiteral("CONCLUIDA"));
    EXPECT_EQ(statusPix(2), QStringLiteral("REMOVIDA_PELO_PSP"));
    EXPECT_EQ(statusPix(3), QStringLiteral("ATIVA"));
    EXPECT_EQ(statusPix(4), QStringLiteral("ATIVA"));   // outside the period
    EXPECT_EQ(c().scalar(QStringLiteral("SELECT CODIGOPAGAMENTOPIX FROM VENDAS_FPG WHERE CODIGO = 301")).toString(), QStringLiteral("E2E-CONC"));
    // The filter is a shorter text than the stored status: REMOVIDA finds the row with
    // REMOVIDA_PELO_PSP.
    k.status = QStringLiteral("REMOVIDA");
    k.CarregarLista();
    ASSERT_EQ(k.linhas.size(), 1u);

    // refunds: only a concluded row, and its status follows the provider's answer
    k.status = QStringLiteral("TODOS");
    k.CarregarLista();
    // Returns a copy of the row, so it stays valid if the list is loaded again. A code not in the
    // list gives an empty row.
    const auto linha = [&](int codigo) { for (auto &l : k.linhas) if (l.codigo == codigo) return l; return pix::TLinhaPix{}; };
    k.DevolverSelecionado(linha(2));
    EXPECT_EQ(TDialogo::Pedidos().last().Texto, QStringLiteral("Somente PIX com status CONCLUIDA pode ser devolvido."));
    // The provider answers that the refund was not carried out, so the row has to stay CONCLUIDA
    // even though the request itself got an answer.
    psp.respostaDevolucao(fakes::FakePsp::Devolucao::NaoRealizado);
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1), TRespostaDialogo::Botao(0)});
    k.DevolverSelecionado(linha(1));
    EXPECT_EQ(statusPix(1), QStringLiteral("CONCLUIDA"));
    EXPECT_TRUE(TDialogo::Pedidos().last().Texto.contains(QStringLiteral("NAO_REALIZADO")));

    struct Caso { int quantidade; const char *texto; };
    // The two sides of a page limit: 99 rows are known to be all of them, while a full page of 100
    // may be followed by more, and the text says so.
    const Caso casos[] = {{99, "99 PIX recebidos no PSP GERENCIANET/EFI."}, {100, "100 PIX recebidos (pagina 1 - podem existir mais registros no PSP)."}};
    for (const Caso &cs : casos) {
        // One less than expected because the charge paid above is also in the list: 98 + 1 = 99
        // and 99 + 1 = 100. That charge comes first, which the checks on front() rely on.
        psp.definirRecebidos(cs.quantidade - 1);   // besides the charge paid above
        ASSERT_TRUE(k.CarregarRecebidos());
        EXPECT_EQ(k.informacao, QString::fromLatin1(cs.texto));
        ASSERT_EQ(k.recebidos.size(), size_t(cs.quantidade));
        EXPECT_EQ(k.recebidos.front().e2eid, QStringLiteral("E2E-CONC"));
        EXPECT_EQ(k.recebidos.front().txid, tx[0]);
    }
}

} // namespace
