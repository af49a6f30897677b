#include "ApoioPix.h"
#include "tests/support/ImpressaoHostil.h"

using namespace apoio_pix;
using pix::TCobrancaPixDinamica;
using pix::TDmPix;

namespace {

class CobrancaPixTest : public FixturePix {
protected:
    // Ticks until the pending charge was queried once more.
    void consultar(TCobrancaPixDinamica &cob)
    {
        for (int i = 0; i < 3; ++i)
            cob.Tick();
    }
    };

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

    EXPECT_FALSE(cob.Gerar(QStringLiteral("100,01")));
    EXPECT_EQ(TDialogo::Pedidos().last().Texto, QStringLiteral("Valor nao pode ser maior que o restante do PIX."));
    ASSERT_TRUE(cob.Gerar(QStringLiteral("60,00")));
    EXPECT_TRUE(QFile::exists(cob.ArquivoQrCode()));
    EXPECT_EQ(cob.Status(), QStringLiteral("Aguardando pagamento... (ATIVA)"));
    EXPECT_EQ(cob.SegRestantes(), 600);
    const QString tx1 = cob.TxId();
    consultar(cob);
    EXPECT_EQ(cob.Status(), QStringLiteral("Aguardando pagamento... (ATIVA)"));
    psp.pagar(tx1, QStringLiteral("E2E-PRIMEIRO"));
    consultar(cob);
    EXPECT_FALSE(cob.Pendente());
    EXPECT_EQ(cob.Status(), QStringLiteral("Pagamento parcial confirmado. Gere o restante (F2)."));
    EXPECT_EQ(cob.ValorRestante(), D("40.00"));
    EXPECT_EQ(cob.ValorSugerido(), QStringLiteral("40,00"));
    EXPECT_FALSE(fechou);

    ASSERT_TRUE(cob.Gerar(QStringLiteral("40")));
    psp.pagar(cob.TxId(), QStringLiteral("E2E-SEGUNDO"));
    consultar(cob);
    EXPECT_TRUE(fechou);
    EXPECT_TRUE(cob.bAprovado);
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
    c().execute(QStringLiteral("UPDATE PIX_PSP_CONFIG SET EXPIRACAO_SEG = 5 WHERE CODIGO = 1"));
    c().commit();
    TDmPix m(*dados);
    TCobrancaPixDinamica cob(*dados, m);
    cob.rValorTotalPix = D("20");
    cob.iCodVenda = 11;
    cob.iBanco = 1;
    ASSERT_TRUE(cob.Abrir());
    ASSERT_TRUE(cob.Gerar(QStringLiteral("20")));
    for (int i = 0; i < 4; ++i)
        cob.Tick();
    EXPECT_TRUE(cob.Pendente());
    cob.Tick();
    EXPECT_FALSE(cob.Pendente());
    EXPECT_EQ(cob.Status(), QStringLiteral("TEMPO EXPIRADO. Gere um novo QR Code (F2)."));
    EXPECT_FALSE(QFile::exists(cob.ArquivoQrCode()));

    ASSERT_TRUE(cob.Gerar(QStringLiteral("20")));
    psp.remover(cob.TxId(), QStringLiteral("REMOVIDA_PELO_USUARIO_RECEBEDOR"));
    consultar(cob);
    EXPECT_EQ(cob.Status(), QStringLiteral("Cobranca removida pelo PSP/recebedor. Gere um novo QR Code (F2)."));
    db::Query q(c());
    q.exec(QStringLiteral("SELECT STATUS FROM PIX ORDER BY CODIGO"));
    QStringList st;
    while (q.next())
        st << q.field(0).asString();
    EXPECT_EQ(st, (QStringList{QStringLiteral("EXPIRADA"), QStringLiteral("REMOVIDA_PELO_USUARIO_RECEBEDOR")}));
    EXPECT_FALSE(cob.bAprovado);

    // a pending charge asks before leaving; "Não" stays
    ASSERT_TRUE(cob.Gerar(QStringLiteral("20")));
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});
    EXPECT_FALSE(cob.PodeFechar());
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
    EXPECT_EQ(TDialogo::Pedidos().last().Texto, QStringLiteral("Cobranca invalida. Chave inexistente."));
    EXPECT_TRUE(logPix().contains(QStringLiteral("CriarCobranca: Cobranca invalida. Chave inexistente.")));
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
        cob.bAprovado = telas > 1;
    };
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
    c().execute(QStringLiteral("UPDATE PIX SET STATUS = 'CONCLUIDA', E2EID = 'E2EB' WHERE CODIGO = 91"));
    c().commit();
    novoForm = false;
    EXPECT_TRUE(pix::CobrarPix(*dados, 20, novoForm));
    EXPECT_TRUE(novoForm);
    EXPECT_EQ(telas, 3);   // all paid: nothing shown, nothing charged
    c().execute(QStringLiteral("DELETE FROM PIX WHERE CODIGO IN (90, 91)"));
    c().commit();

    // static key: leaving without confirming stops the conclusion and the QR file goes
    c().execute(QStringLiteral("UPDATE EMPRESA SET API_PIX_BANCO = 5, CHAVE_PIX = '+5541999998888'"));
    c().commit();
    QString arquivo;
    pix::OnMostrarPixEstatico = [&](TDados &, pix::TPixEstatico &t) {
        t.Montar(*dados);
        arquivo = t.sDirQrCodePNG;
        EXPECT_TRUE(QFile::exists(arquivo));
        EXPECT_EQ(t.ValorTexto(), QStringLiteral("R$ 30,00"));
        EXPECT_TRUE(t.brCode.contains(QStringLiteral("0204PV20")));
        EXPECT_TRUE(t.brCode.contains(QStringLiteral("6206050220")));   // txid = the sale code
        return false;
    };
    bool outro = false;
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
    EXPECT_TRUE(code.contains("0114+5541999998888"));
}

TEST_F(CobrancaPixTest, ConciliacaoAtualizaAtivasEListaRecebidos)
{
    venda(30, "50.00");
    forma(4, "PIX", "I");
    pagamento(301, 30, 4, "I", "50.00");
    TDmPix m(*dados);
    m.ConfigurarPSP(1);
    QString tx[3], br, erro;
    for (auto &t : tx)
        ASSERT_TRUE(m.CriarCobranca(D("10"), {}, {}, {}, t, br, erro));
    for (int i = 0; i < 3; ++i)
        inserir(c(), QStringLiteral("PIX"), {{"CODIGO", i + 1}, {"FK_VENDA", i == 0 ? 30 : 0}, {"TXID", tx[i]}, {"STATUS", "ATIVA"},
                                             {"PSP", "GERENCIANET/EFI"}, {"VALOR", D("10.00")}, {"DATAHORA", QDateTime::currentDateTime()}});
    inserir(c(), QStringLiteral("PIX"), {{"CODIGO", 4}, {"FK_VENDA", 0}, {"TXID", "VELHO"}, {"STATUS", "ATIVA"}, {"PSP", "GERENCIANET/EFI"},
                                         {"VALOR", D("10.00")}, {"DATAHORA", QDateTime(QDate::currentDate().addDays(-9), QTime(12, 0))}});
    c().commit();
    psp.pagar(tx[0], QStringLiteral("E2E-CONC"));
    psp.remover(tx[1]);

    pix::TConciliacaoPix k(*dados, m);
    k.de = k.ate = QDate::currentDate();
    k.CarregarLista();
    EXPECT_EQ(k.rodape, QStringLiteral("3 cobranca(s) no periodo - total R$ 30,00"));
    k.ConsultarAtivas();
    EXPECT_EQ(TDialogo::Pedidos().last().Texto,
              QStringLiteral("Consulta concluida:\r\n1 pagamento(s) confirmado(s) (CONCLUIDA)\r\n1 ainda ATIVA(s)\r\n1 removida(s)\r\n0 falha(s) de consulta"));
    EXPECT_EQ(statusPix(1), QStringLiteral("CONCLUIDA"));
    EXPECT_EQ(statusPix(2), QStringLiteral("REMOVIDA_PELO_PSP"));
    EXPECT_EQ(statusPix(3), QStringLiteral("ATIVA"));
    EXPECT_EQ(statusPix(4), QStringLiteral("ATIVA"));   // outside the period
    EXPECT_EQ(c().scalar(QStringLiteral("SELECT CODIGOPAGAMENTOPIX FROM VENDAS_FPG WHERE CODIGO = 301")).toString(), QStringLiteral("E2E-CONC"));
    k.status = QStringLiteral("REMOVIDA");
    k.CarregarLista();
    ASSERT_EQ(k.linhas.size(), 1u);

    // refunds: only a concluded row, and its status follows the provider's answer
    k.status = QStringLiteral("TODOS");
    k.CarregarLista();
    const auto linha = [&](int codigo) { for (auto &l : k.linhas) if (l.codigo == codigo) return l; return pix::TLinhaPix{}; };
    k.DevolverSelecionado(linha(2));
    EXPECT_EQ(TDialogo::Pedidos().last().Texto, QStringLiteral("Somente PIX com status CONCLUIDA pode ser devolvido."));
    psp.respostaDevolucao(fakes::FakePsp::Devolucao::NaoRealizado);
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1), TRespostaDialogo::Botao(0)});
    k.DevolverSelecionado(linha(1));
    EXPECT_EQ(statusPix(1), QStringLiteral("CONCLUIDA"));
    EXPECT_TRUE(TDialogo::Pedidos().last().Texto.contains(QStringLiteral("NAO_REALIZADO")));

    struct Caso { int quantidade; const char *texto; };
    const Caso casos[] = {{99, "99 PIX recebidos no PSP GERENCIANET/EFI."}, {100, "100 PIX recebidos (pagina 1 - podem existir mais registros no PSP)."}};
    for (const Caso &cs : casos) {
        psp.definirRecebidos(cs.quantidade - 1);   // besides the charge paid above
        ASSERT_TRUE(k.CarregarRecebidos());
        EXPECT_EQ(k.informacao, QString::fromLatin1(cs.texto));
        ASSERT_EQ(k.recebidos.size(), size_t(cs.quantidade));
        EXPECT_EQ(k.recebidos.front().e2eid, QStringLiteral("E2E-CONC"));
        EXPECT_EQ(k.recebidos.front().txid, tx[0]);
    }
}

} // namespace
