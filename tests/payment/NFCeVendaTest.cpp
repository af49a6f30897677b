// A sale concluded and issued as NFC-e against the fake tax authority on 127.0.0.1: authorised,
// rejected, answer lost after the authority recorded it, authority away (contingency), TLS
// refusals (server certificate, host name, the company's certificate) and an expired certificate;
// the receipt printer is a file.
#include "ApoioNFCeVenda.h"

#include "dfe/Assinador.h"
#include "dfe/Serializador.h"
#include "dfe/ValidadorSchema.h"
#include "fiscal/nfce/FilaTransmissaoNFCe.h"
#include "finance/ImpressaoFechamento.h"

#include <QCoreApplication>

using namespace apoio_nfce;
using fechamento::TDesfechoNFCe;
using fechamento::TDesfechoVenda;
using fechamento::TFimConclusao;
using fechamento::TNFCeVenda;

namespace {

// Fixture for whole conclusions. Its helpers look rows up by the sale number, through FK_VENDA in
// NFCE_MASTER and in the log, so a test can check the receipt, the sale and the event trail
// without knowing the receipt's own code.
class NFCeVendaTest : public FixtureNFCeVenda {
protected:
    // Builds a new outcome object on each call. A test that transmits the same sale twice
    // therefore starts the second time from what the database holds, not from the first object's
    // memory.
    std::unique_ptr<TDesfechoVenda> desfecho(int v)
    {
        auto d = std::make_unique<TDesfechoVenda>(*dados, v, comp);
        // The hooks are replaced so that nothing waits for a person: the component stays as the
        // fixture configured it, and the cash step answers true at once.
        d->ConfigurarComponente = [](nfce::TComponenteNFCe &) {};
        d->Dinheiro = [] { return true; };
        return d;
    }
    int master(int v) { return inteiro(QStringLiteral("SELECT CODIGO FROM NFCE_MASTER WHERE FK_VENDA = :K"), v); }
    QString situacao(int v) { return texto(QStringLiteral("SELECT SITUACAO FROM NFCE_MASTER WHERE FK_VENDA = :K"), v); }
    QString daVenda(int v, const char *coluna)
    {
        return texto(QStringLiteral("SELECT %1 FROM VENDAS_MASTER WHERE CODIGO = :K").arg(QLatin1String(coluna)), v);
    }
    // Counts log rows of one event for one sale. Tests use it to show that a step was recorded
    // once, or not at all.
    int eventos(int v, const char *evento)
    {
        return apoio::contaLog(dados->Conexao, QStringLiteral("FK_VENDA = :V AND EVENTO = :E"),
                               {{QStringLiteral("V"), v}, {QStringLiteral("E"), QLatin1String(evento)}});
    }
};

TEST_F(NFCeVendaTest, VendaEmDinheiroConcluidaComF10TerminaAutorizadaImpressaEComEstoqueFiscalMovidoUmaVez)
{
    venda(10, 3, "5.00", "10.00");
    // A non-integrated card row makes the conclusion reach the transmit in three places (card
    // with TRANSMITIR_CARTAO_AUTO, FLAG 'N', the terminal's outcome): one question, one send.
    dados->Conexao.execute(QStringLiteral("UPDATE VENDAS_FPG SET VALOR = 3 WHERE CODIGO = 100"));
    // The card row of 2 completes the cash row cut to 3, so the payments still cover the 5.00
    // sale. DINHEIRO and TROCO are rewritten to match, since the fixture had recorded 10.00 in
    // cash.
    dados->Conexao.execute(QStringLiteral("INSERT INTO VENDAS_FPG (CODIGO, VENDAS_MASTER, ID_FORMA, TIPO, VALOR, FEZ_TEF) VALUES (101, 10, 2, 'C', 2, 'N')"));
    dados->Conexao.execute(QStringLiteral("UPDATE VENDAS_MASTER SET DINHEIRO = 3, TROCO = 0 WHERE CODIGO = 10"));
    dados->Conexao.commit();
    // The fake authority's counters keep running, so tests take a reading first and compare
    // differences, never absolute counts.
    const int antes = amb_->fake->autorizadas();
    auto d = desfecho(10);
    EXPECT_EQ(d->Concluir(), TFimConclusao::Finalizada);

    EXPECT_EQ(perguntasDestino, 1);
    EXPECT_EQ(d->Transmissoes, 1);
    EXPECT_EQ(amb_->fake->autorizadas(), antes + 1);
    EXPECT_EQ(situacao(10), QStringLiteral("T"));
    const int m = master(10);
    const QString chave = texto(QStringLiteral("SELECT CHAVE FROM NFCE_MASTER WHERE CODIGO = :K"), m);
    EXPECT_EQ(chave.size(), 44);
    EXPECT_TRUE(amb_->fake->autorizada(chave));
    EXPECT_FALSE(texto(QStringLiteral("SELECT PROTOCOLO FROM NFCE_MASTER WHERE CODIGO = :K"), m).isEmpty());
    const QByteArray xml = texto(QStringLiteral("SELECT XML FROM NFCE_MASTER WHERE CODIGO = :K"), m).toUtf8();
    // The NFe element is cut out of the stored XML because the schema checked here describes that
    // element, and the signature covers the infNFe inside it.
    const QByteArray nfe = dfe::elementoXml(xml, "NFe");
    EXPECT_TRUE(dfe::validaXml(nfe, QStringLiteral("nfe_v4.00.xsd")).empty());
    EXPECT_TRUE(dfe::verificaAssinatura(nfe, "infNFe").isEmpty()) << dfe::verificaAssinatura(nfe, "infNFe").toStdString();
    // The expected version is read from the running test binary itself, so the check holds when
    // the build number changes.
    EXPECT_TRUE(xml.contains("<verProc>Kandrel " + TDados::GetBuildInfo(QCoreApplication::applicationFilePath()).toUtf8() + "</verProc>"))
        << dfe::elementoXml(xml, "verProc").toStdString();
    EXPECT_TRUE(xml.contains("<tpIntegra>2</tpIntegra>"));
    EXPECT_FALSE(xml.contains("<cAut>")) << "a card machine that is not integrated gets no invented authorisation code";

    EXPECT_EQ(daVenda(10, "SITUACAO"), QStringLiteral("F"));
    EXPECT_EQ(daVenda(10, "FLAG_NFCE"), QStringLiteral("S"));
    // 100 fiscal units each, one out per item, moved once.
    EXPECT_EQ(dados->Conexao.scalar(QStringLiteral("SELECT SUM(QTD_FISCAL) FROM PRODUTO WHERE CODIGO BETWEEN 1001 AND 1003")).value<Decimal>().toString(2),
              QStringLiteral("297.00"));
    const QByteArray papel = impresso();
    // The printer file holds raw ESC/POS bytes. GS ( k is the command family for two-dimensional
    // symbols, so finding it shows that a QR code was sent to the paper. The length is given
    // because the bytes are binary, not text.
    EXPECT_TRUE(papel.contains(QByteArray("\x1d(k", 3))) << "the DANFE carries the QR-code command " << papel.size() << " " << papel.left(300).toStdString();
    EXPECT_EQ(eventos(10, "ENVIO"), 1);
    EXPECT_EQ(eventos(10, "RETORNO"), 1);
}

TEST_F(NFCeVendaTest, PixCobradoAntesDaTransmissaoAutomaticaENaoRecebidoNaoEmiteNota)
{
    // Part of the sale in PIX, TRANSMITIR_CARTAO_AUTO 'S': the PIX is charged before the receipt.
    venda(14, 1, "6.00", "2.00");
    // PIX of 4 and cash of 2 make up the 6.00. The cash alone does not cover the sale, so
    // concluding it depends on the charge.
    dados->Conexao.execute(QStringLiteral("INSERT INTO VENDAS_FPG (CODIGO, VENDAS_MASTER, ID_FORMA, TIPO, VALOR, FEZ_TEF) VALUES (141, 14, 2, 'I', 4, 'N')"));
    dados->Conexao.execute(QStringLiteral("UPDATE VENDAS_MASTER SET DINHEIRO = 2, TROCO = 0 WHERE CODIGO = 14"));
    dados->Conexao.commit();
    // OnCobrarPix is static and shared by the tests in this program. The destructor puts the old
    // hook back even when the test leaves early; otherwise the hook would keep references to
    // locals that no longer exist.
    struct Restaura {
        decltype(TDesfechoVenda::OnCobrarPix) antes = TDesfechoVenda::OnCobrarPix;
        ~Restaura() { TDesfechoVenda::OnCobrarPix = antes; }
    } restaura;
    bool recebido = false;
    // Starts at -1, a value the request counter can't have, so the order check further down fails
    // if the hook was never called.
    int cobrancas = 0, requisicoesNaCobranca = -1;
    TDesfechoVenda::OnCobrarPix = [&](TDados &, int v) {
        EXPECT_EQ(v, 14);
        ++cobrancas;
        // Reading the counter inside the hook fixes the order of steps: if it still equals the
        // value taken before the conclusion, not even a status query had gone out when the PIX was
        // charged.
        requisicoesNaCobranca = amb_->fake->requisicoes();
        return recebido;
    };
    const int req = amb_->fake->requisicoes();
    EXPECT_EQ(desfecho(14)->Concluir(), TFimConclusao::Parou);
    EXPECT_EQ(cobrancas, 1);
    EXPECT_EQ(amb_->fake->requisicoes(), req) << "no receipt for a PIX not received";
    EXPECT_EQ(perguntasDestino, 0);
    EXPECT_EQ(daVenda(14, "SITUACAO"), QStringLiteral("X"));

    recebido = true;
    // The same sale is concluded again with a new object and is charged again, because the first
    // attempt left no payment received. Only now may the receipt go out.
    EXPECT_EQ(desfecho(14)->Concluir(), TFimConclusao::Finalizada);
    EXPECT_EQ(cobrancas, 2);
    EXPECT_EQ(requisicoesNaCobranca, req) << "charged before anything went to the authority";
    EXPECT_EQ(situacao(14), QStringLiteral("T"));
}

TEST_F(NFCeVendaTest, EscNaPerguntaDoDestinoNaoPerguntaDeNovoNemEnviaNaMesmaConclusao)
{
    venda(11, 1, "4.00", "4.00");
    // Queues the answer for the destination question, the first dialog this conclusion raises.
    // Sair stands for leaving it with Esc.
    respostas << TRespostaDialogo::Sair();
    const int req = amb_->fake->requisicoes();
    auto d = desfecho(11);
    EXPECT_EQ(d->Concluir(), TFimConclusao::MostrarDesfecho);
    // One question in total: the later places in the same conclusion that could transmit must
    // respect the refusal instead of asking again. The sale stays open in 'X'.
    EXPECT_EQ(perguntasDestino, 1);
    EXPECT_EQ(amb_->fake->requisicoes(), req);
    EXPECT_EQ(daVenda(11, "SITUACAO"), QStringLiteral("X"));
}

TEST_F(NFCeVendaTest, TerminalQueNaoTransmiteDizUmaVezQualAjusteMudar)
{
    // The terminal rows whose conclusion never transmits name the setting to change.
    struct Caso {
        const char *flag, *f4;
        bool avisa;
    } casos[] = {{"P", "", true}, {"F", "N", true}, {"", "", true}, {"", "S", false}, {"P", "S", false}, {"N", "", false}};
    // The cases follow one rule: the notice appears when ExibeF4 is not "S" and Flag is not "N".
    // Flag "P" with ExibeF4 "S" is silent because F4 still lets the operator transmit, and Flag
    // "N" is silent without F4.
    for (const Caso &c : casos) {
        fechamento::TTerminalVenda t;
        t.Achou = true;
        t.Nome = QStringLiteral("CAIXA-TESTE");
        t.Flag = QLatin1String(c.flag);
        t.ExibeF4 = QLatin1String(c.f4);
        const QString aviso = fechamento::AvisoTerminalSemNFCe(t);
        EXPECT_EQ(!aviso.isEmpty(), c.avisa) << c.flag << "/" << c.f4;
        if (c.avisa) {
            EXPECT_TRUE(aviso.contains(QStringLiteral("\"Configurações > Terminais\""))) << aviso.toStdString();
            EXPECT_TRUE(aviso.contains(QStringLiteral("CAIXA-TESTE")));
            EXPECT_TRUE(aviso.contains(QStringLiteral("\"NFCe - Transmitir\"")));
        }
    }

    // The row the first start makes: "Pedido Não Fiscal", no F4. The first conclusion says it
    // before the order; the next ones go straight to the order.
    dados->Conexao.execute(QStringLiteral("UPDATE VENDAS_TERMINAIS SET FLAG = 'P', EXIBE_F4 = NULL, EXIBE_F5 = NULL, EXIBE_F6 = NULL"));
    dados->Conexao.commit();
    // The flag is static and lasts for the whole program, so it is cleared first to make this the
    // first conclusion. It is cleared again at the end so that the order of tests doesn't matter.
    TDesfechoVenda::AvisouTerminalSemNFCe = false;
    const int req = amb_->fake->requisicoes();
    venda(21, 1, "3.00", "3.00");
    EXPECT_EQ(desfecho(21)->Concluir(), TFimConclusao::Pedido);
    // ASSERT stops the test here when there is no dialog, since the next check reads the first
    // entry of the list.
    ASSERT_EQ(dialogos.size(), 1) << dialogos.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(dialogos[0].startsWith(QStringLiteral("Nota fiscal | Este terminal (CAIXA-TESTE) não transmite a NFC-e: "
                                                      "o seu tipo de operação é \"Pedido Não Fiscal\"")))
        << dialogos[0].toStdString();
    // A second sale with a new outcome object still adds no dialog, so the memory of having warned
    // belongs to the program and not to the object.
    venda(22, 1, "3.00", "3.00");
    EXPECT_EQ(desfecho(22)->Concluir(), TFimConclusao::Pedido);
    EXPECT_EQ(dialogos.size(), 1) << "said once";
    EXPECT_EQ(amb_->fake->requisicoes(), req);
    TDesfechoVenda::AvisouTerminalSemNFCe = false;
}

TEST_F(NFCeVendaTest, Rejeicao778GravaRComTextoTraduzidoETrilhaEFechaAVendaSemNota)
{
    venda(12, 2, "7.50", "7.50");
    auto d = desfecho(12);
    // The receipt object belongs to d, so this reference is valid only while d lives. Driving it
    // directly lets the test act between import, generation and send.
    TNFCeVenda &n = d->NFCe();
    n.ImportarPedido();
    n.GerarNFCe(n.NumeroDaNota());
    // Armed after the document is built and right before the send, so the send is the request that
    // meets the rejection.
    amb_->fake->proximaFalha(fakes::FakeSefaz::Falha::Rejeita, 778, QStringLiteral("Rejeicao: Informado NCM inexistente"));
    n.EnviarGravarNFCe();

    EXPECT_EQ(n.Desfecho, TDesfechoNFCe::Rejeitada);
    EXPECT_EQ(situacao(12), QStringLiteral("R"));
    // The expected wording comes from the same translation the program uses, so the test checks
    // that the title and the suggested action reach the screen and the row without fixing their
    // text here.
    const TMensagemSEFAZ m = TraduzirCStat(778, QStringLiteral("Rejeicao: Informado NCM inexistente"));
    EXPECT_TRUE(n.UltimaMensagem.contains(m.Titulo));
    EXPECT_TRUE(dialogos.join(u'\n').contains(QStringLiteral("NFC-e REJEITADA pela SEFAZ")));
    const QString motivo = texto(QStringLiteral("SELECT ULTIMO_XMOTIVO FROM NFCE_MASTER WHERE FK_VENDA = :K"), 12);
    EXPECT_TRUE(motivo.contains(m.Titulo) && motivo.contains(m.AcaoSugerida)) << motivo.toStdString();
    EXPECT_EQ(inteiro(QStringLiteral("SELECT ULTIMO_CSTAT FROM NFCE_MASTER WHERE FK_VENDA = :K"), 12), 778);
    EXPECT_EQ(eventos(12, "ENVIO"), 1);
    EXPECT_EQ(eventos(12, "RETORNO"), 1);
    // A rejection still closes the sale: the customer has paid, so SITUACAO becomes 'F', while
    // FLAG_NFCE 'N' records that it has no receipt. The receipt row keeps 'R' and the code 778.
    EXPECT_EQ(daVenda(12, "SITUACAO"), QStringLiteral("F"));
    EXPECT_EQ(daVenda(12, "FLAG_NFCE"), QStringLiteral("N"));
}

TEST_F(NFCeVendaTest, RespostaPerdidaDepoisDeGravarConsultaUmaVezETerminaAutorizadaComUmaSoNota)
{
    venda(13, 2, "6.00", "6.00");
    // The delay of 1500 ms must stay above the send limit of 700 ms set below. If the two came
    // closer, the answer could arrive in time and the lost-answer path would not run.
    amb_->fake->defineDemoraMs(1500);
    auto d = desfecho(13);
    TNFCeVenda &n = d->NFCe();
    n.ImportarPedido();
    const QString numero = n.NumeroDaNota();
    n.GerarNFCe(numero);
    const int antes = amb_->fake->autorizadas();
    // The fake stores the receipt first and delays only its answer. The sender times out without
    // knowing that the receipt exists, so it must ask by key; a plain resend would risk a
    // duplicate.
    amb_->fake->proximaFalha(fakes::FakeSefaz::Falha::DemoraDepoisDeGravar);
    n.TempoLimiteEnvioMs = 700;
    const int req = amb_->fake->requisicoes();
    n.EnviarGravarNFCe();
    EXPECT_EQ(amb_->fake->requisicoes(), req + 2) << "the send and one query, no resend";

    EXPECT_TRUE(n.ConfirmadaPelaConsulta);
    EXPECT_EQ(n.Desfecho, TDesfechoNFCe::Autorizada);
    EXPECT_EQ(situacao(13), QStringLiteral("T"));
    EXPECT_EQ(n.NumeroDaNota(), numero);
    // One more authorised receipt, under the number taken before the send: the query found the
    // receipt already recorded and no second one was made.
    EXPECT_EQ(amb_->fake->autorizadas(), antes + 1);
    EXPECT_TRUE(impresso().contains(QByteArray("\x1d(k", 3)));
    EXPECT_EQ(daVenda(13, "FLAG_NFCE"), QStringLiteral("S"));
    EXPECT_EQ(dialogos.filter(QStringLiteral("Nota transmitida")).size(), 1);
}

// A program without the PIX step does not conclude a sale with a PIX amount as paid.
TEST_F(NFCeVendaTest, SemCobrancaPixInstaladaVendaComPixNaoConclui)
{
    venda(16, 1, "4.00", "0.00");
    dados->Conexao.execute(QStringLiteral("INSERT INTO FORMA_PAGAMENTO (CODIGO, DESCRICAO, TIPO, ATIVO) VALUES (3, 'PIX', 'I', 'S')"));
    dados->Conexao.execute(QStringLiteral("UPDATE VENDAS_FPG SET ID_FORMA = 3, TIPO = 'I', VALOR = 4 WHERE VENDAS_MASTER = 16"));
    dados->Conexao.execute(QStringLiteral("UPDATE VENDAS_MASTER SET DINHEIRO = 0, TROCO = 0 WHERE CODIGO = 16"));
    dados->Conexao.commit();
    // The hook is set even when no PIX step is installed, and its default refuses. ASSERT guards
    // the calls below, because calling an empty std::function throws.
    ASSERT_TRUE(TDesfechoVenda::OnCobrarPix);
    EXPECT_FALSE(TDesfechoVenda::OnCobrarPix(*dados, 16));
    EXPECT_TRUE(dialogos.last().startsWith(QStringLiteral("PIX | "))) << dialogos.join(u'\n').toStdString();
    EXPECT_TRUE(TDesfechoVenda::OnCobrarPix(*dados, 15));   // no PIX amount: nothing to charge
}

// A SAT company: the sale is copied into the receipt rows (model 59) before the coupon is
// built from them; the tax authority is not asked.
TEST_F(NFCeVendaTest, EmpresaSatCopiaAVendaParaOCupomAntesDeEmitir)
{
    venda(15, 2, "6.00", "10.00");
    dados->Conexao.execute(QStringLiteral("UPDATE VENDAS_PARAMETROS SET TIPO_APLICATIVO = 'S'"));
    dados->Conexao.commit();
    // With the authority away, a SAT sale that tried to reach it would fail or fall into
    // contingency, so success here shows that it was not needed.
    autoridadeFora();
    const auto antes = TDesfechoVenda::OnEmitirSAT;
    QString visto;
    TDesfechoVenda::OnEmitirSAT = [&](TDados &d, int v, QString &) {
        // The rows are read inside the hook, at the moment the coupon would be issued, which
        // proves they were already written by then. Model, item count and total are joined so one
        // comparison covers all three.
        visto = d.Conexao.scalar(QStringLiteral("SELECT M.MODELO || '|' || (SELECT COUNT(*) FROM NFCE_DETALHE D WHERE D.FKVENDA = M.CODIGO) "
                                                "|| '|' || M.TOTAL FROM NFCE_MASTER M WHERE M.FK_VENDA = :V"),
                                 {{QStringLiteral("V"), v}})
                    .toString();
        return true;
    };
    auto d = desfecho(15);
    const bool ok = d->Transmitir();
    // The static hook is put back before the checks, since it refers to locals of this test.
    TDesfechoVenda::OnEmitirSAT = antes;
    EXPECT_TRUE(ok) << dialogos.join(u'\n').toStdString();
    // The total is the 6.00 of the sale, not the 10.00 handed over.
    EXPECT_EQ(visto, QStringLiteral("59|2|6.00"));
}

TEST_F(NFCeVendaTest, AutoridadeForaEmiteEmContingenciaImpressaMesmoComGavetaQuebradaEFicaNaFila)
{
    venda(14, 2, "8.00", "10.00");
    dados->Conexao.execute(QStringLiteral("UPDATE VENDAS_TERMINAIS SET USAGAVETA = 'S'"));
    dados->Conexao.commit();
    autoridadeFora();
    auto d = desfecho(14);
    // The drawer fails on purpose. By then the sale may already have a valid offline receipt, so a
    // hardware error must not stop the printing or leave the sale open.
    d->NFCe().AbrirGaveta = [] { throw std::runtime_error("gaveta sem resposta"); };
    EXPECT_TRUE(d->Transmitir());

    // tpEmis 9 is the offline contingency of the NFC-e: the receipt is handed over now and sent to
    // the authority later.
    EXPECT_EQ(d->NFCe().Documento().ide.tpEmis, 9);
    EXPECT_EQ(daVenda(14, "SITUACAO"), QStringLiteral("F"));
    EXPECT_EQ(daVenda(14, "FLAG_NFCE"), QStringLiteral("S"));
    // The sale is closed while its receipt is still 'O'. That pair of states is what a receipt
    // waiting in the transmission queue looks like.
    EXPECT_EQ(situacao(14), QStringLiteral("O"));
    const QByteArray papel = impresso();
    EXPECT_TRUE(papel.contains(QByteArray("\x1d(k", 3)));
    EXPECT_TRUE(papel.contains("CONTING")) << "the offline receipt says so on paper";
    const QString xml = texto(QStringLiteral("SELECT XML FROM NFCE_MASTER WHERE FK_VENDA = :K"), 14);
    EXPECT_TRUE(xml.contains(QStringLiteral("<tpEmis>9</tpEmis>")));

    std::vector<std::pair<int, int>> pegas;
    // This callback stands in for the sender: it notes the sale and receipt it was given and
    // returns false, so nothing is transmitted and only the queue's choice is tested.
    nfce::TFilaTransmissaoNFCe fila(dados->Conexao, [&](int v, int m) {
        pegas.emplace_back(v, m);
        return false;
    });
    fila.ProcessarAgora();
    // Searches for the pair instead of expecting a single entry, so other waiting receipts don't
    // break the test.
    EXPECT_NE(std::find(pegas.begin(), pegas.end(), std::make_pair(14, master(14))), pegas.end());
}

TEST_F(NFCeVendaTest, EnvioSemConexaoGravaTrilhaEReconstroiComoContingenciaComOMesmoNumero)
{
    venda(15, 1, "3.00", "3.00");
    auto d = desfecho(15);
    TNFCeVenda &n = d->NFCe();
    n.ImportarPedido();
    const QString numero = n.NumeroDaNota();
    n.GerarNFCe(numero);
    // Taken before the send because tpEmis is one of the parts of the access key: the rebuilt
    // contingency document has another key, and only the log still shows this one.
    const QString chaveOnline = dfe::chaveDe(n.Documento());
    // The authority goes away after the document was built as a normal one, so the failure is met
    // by the send itself and not by an earlier status check.
    autoridadeFora();
    n.EnviarGravarNFCe();

    EXPECT_EQ(n.Desfecho, TDesfechoNFCe::Contingencia);
    EXPECT_EQ(n.Documento().ide.tpEmis, 9);
    // A contingency document must state why and when it began, so both fields have to be filled
    // during the rebuild.
    EXPECT_FALSE(n.Documento().ide.xJust.isEmpty());
    EXPECT_TRUE(n.Documento().ide.dhCont.isValid());
    // The number is reused because the online version never reached the authority; taking a new
    // one would leave a gap in the sequence.
    EXPECT_EQ(n.NumeroDaNota(), numero);
    EXPECT_EQ(eventos(15, "ENVIO"), 1);
    EXPECT_EQ(eventos(15, "EXCECAO"), 1);
    EXPECT_EQ(eventos(15, "CONTINGENCIA"), 1);
    EXPECT_EQ(apoio::contaLog(dados->Conexao, QStringLiteral("FK_VENDA = 15 AND EVENTO = 'ENVIO' AND CHAVE = :K"),
                              {{QStringLiteral("K"), chaveOnline}}),
              1)
        << "the online key stays in the trail";
    // Zero means that no status code came back from the authority, unlike a rejection, which
    // stores its own code.
    EXPECT_EQ(inteiro(QStringLiteral("SELECT ULTIMO_CSTAT FROM NFCE_MASTER WHERE FK_VENDA = :K"), 15), 0);
    EXPECT_EQ(daVenda(15, "FLAG_NFCE"), QStringLiteral("S"));
    EXPECT_TRUE(impresso().contains("CONTING"));
}

// A send refused by the TLS layer reached no authority: no contingency, no closing without a
// receipt; the sale waits with its key stored, and the next transmit asks for it first.
TEST_F(NFCeVendaTest, CertificadoRuimDoServidorNoEnvioDeixaAVendaAbertaSemContingencia)
{
    venda(16, 1, "3.00", "3.00");
    comp.Config.caBundle = fakes::certificadosTeste().outroCaPem;   // not the test authority's CA
    auto d = desfecho(16);
    TNFCeVenda &n = d->NFCe();
    n.ImportarPedido();
    n.GerarNFCe(n.NumeroDaNota());
    n.EnviarGravarNFCe();

    EXPECT_EQ(n.Desfecho, TDesfechoNFCe::RecusaTls);
    EXPECT_FALSE(n.VendaFinalizada);
    // Neither rejected nor in contingency: no authority judged the receipt, and a trust problem is
    // for someone to correct, not an outage to work around. The sale stays in 'X', with nothing
    // printed.
    EXPECT_NE(situacao(16), QStringLiteral("R"));
    EXPECT_NE(texto(QStringLiteral("SELECT FLAG_CONTINGENCIA FROM NFCE_MASTER WHERE FK_VENDA = :K"), 16), QStringLiteral("S"));
    EXPECT_EQ(eventos(16, "CONTINGENCIA"), 0);
    EXPECT_TRUE(n.UltimaMensagem.startsWith(QStringLiteral("Certificado do servidor não confiável"))) << n.UltimaMensagem.toStdString();
    EXPECT_FALSE(n.UltimaMensagem.contains(QStringLiteral("CONTINGÊNCIA")));
    EXPECT_TRUE(impresso().isEmpty());
    EXPECT_EQ(daVenda(16, "SITUACAO"), QStringLiteral("X"));

    // with the trust list mended, the same sale ends authorised with its stored key
    comp.Config.caBundle = fakes::certificadosTeste().caPem;
    // The new outcome object is made after the trust list changed. It picks up the stored row and
    // completes the sale that the first attempt left open.
    EXPECT_TRUE(desfecho(16)->Transmitir()) << dialogos.join(u'\n').toStdString();
    EXPECT_EQ(situacao(16), QStringLiteral("T"));
    EXPECT_EQ(daVenda(16, "SITUACAO"), QStringLiteral("F"));
}

// The status check before the receipt: a TLS failure is a refusal with its own text, the sale stays
// open and nothing goes to contingency; the authority refused or silent is still offline.
TEST_F(NFCeVendaTest, FalhaTlsNaConsultaDeStatusRecusaSemContingencia)
{
    const auto &t = fakes::certificadosTeste();
    struct Caso {
        int venda;
        fakes::FakeSefaz::IdentidadeTls tls;
        QString caBundle;
        QString texto;
    };
    // The cases break the handshake in three ways: the client doesn't trust the server's CA, the
    // server shows a certificate for another name, and the server accepts only client certificates
    // from another CA. Each must give its own message.
    const Caso casos[] = {
        {20, {}, t.outroCaPem, QStringLiteral("Certificado do servidor não confiável")},
        {21, {t.outroNomePem, t.outroNomeChave, {}}, t.caPem, QStringLiteral("O certificado do servidor não corresponde ao endereço chamado")},
        {22, {{}, {}, t.outroCaPem}, t.caPem, QStringLiteral("O servidor recusou o certificado digital da empresa")},
    };
    for (const Caso &caso : casos) {
        // Each case has a server of its own, and atende routes the SP calls to it. It ends with
        // the loop pass, so the shared fake has to be registered again after the loop before it
        // can answer.
        fakes::FakeSefaz fake(false, caso.tls);
        fake.defineCsc(apoio::kCsc.id, apoio::kCsc.codigo);
        fake.atende(QStringLiteral("SP"), dfe::Modelo::NFCe, dfe::Ambiente::Homologacao);
        comp.Config.caBundle = caso.caBundle;
        venda(caso.venda, 1, "4.00", "5.00");
        // Cleared so that the count of one message below covers this case alone.
        dialogos.clear();
        auto d = desfecho(caso.venda);
        EXPECT_FALSE(d->Transmitir()) << caso.texto.toStdString();
        EXPECT_EQ(dialogos.filter(caso.texto).size(), 1) << dialogos.join(u'\n').toStdString();
        EXPECT_TRUE(dialogos.filter(QStringLiteral("CONTINGÊNCIA")).isEmpty());
        EXPECT_EQ(d->NFCe().Desfecho, TDesfechoNFCe::Nenhum);
        // No receipt row exists because the status check runs before the import. A refusal at this
        // point therefore uses up no number.
        EXPECT_EQ(inteiro(QStringLiteral("SELECT COUNT(*) FROM NFCE_MASTER WHERE FK_VENDA = :K"), caso.venda), 0);
        EXPECT_EQ(eventos(caso.venda, "CONTINGENCIA"), 0);
        EXPECT_EQ(daVenda(caso.venda, "SITUACAO"), QStringLiteral("X")) << "the sale stays open";
        // The handshake fails before an HTTP request is complete, so the server counts none.
        EXPECT_EQ(fake.requisicoes(), 0);
    }
    EXPECT_TRUE(impresso().isEmpty());

    // a status call past the time limit still means offline
    amb_->fake->atende(QStringLiteral("SP"), dfe::Modelo::NFCe, dfe::Ambiente::Homologacao);
    comp.Config.caBundle = t.caPem;
    // The time limit of 700 ms is below the 1500 ms delay, so the status call times out. Unlike a
    // TLS refusal, silence counts as the authority being offline: the transmit succeeds and the
    // receipt waits in 'O'.
    comp.Config.tempoLimiteMs = 700;
    amb_->fake->defineDemoraMs(1500);
    amb_->fake->proximaFalha(fakes::FakeSefaz::Falha::DemoraAntesDeGravar);
    venda(23, 1, "4.00", "5.00");
    EXPECT_TRUE(desfecho(23)->Transmitir());
    EXPECT_EQ(situacao(23), QStringLiteral("O"));
    EXPECT_EQ(daVenda(23, "SITUACAO"), QStringLiteral("F"));
}

// A certificate out of its validity stops the transmit before anything is signed or sent.
TEST_F(NFCeVendaTest, CertificadoVencidoParaAntesDeAssinar)
{
    const auto &t = fakes::certificadosTeste();
    comp.Config.certificado = dfe::CertificadoA1::carregaPfx(t.clienteVencidoPfx, t.senhaPfx);
    // The expiry is turned into local time before the day is taken. Near midnight the UTC day can
    // differ from the one the message shows.
    const QString data = comp.Config.certificado->validade().toLocalTime().date().toString(QStringLiteral("dd/MM/yyyy"));
    venda(24, 1, "4.00", "5.00");
    const int antes = amb_->fake->requisicoes();
    auto d = desfecho(24);
    EXPECT_FALSE(d->Transmitir());
    EXPECT_EQ(dialogos.filter(QStringLiteral("Certificado digital vencido em ") + data).size(), 1) << dialogos.join(u'\n').toStdString();
    EXPECT_EQ(amb_->fake->requisicoes(), antes);
    // The validity check comes before the import, so the sale leaves no receipt row behind and can
    // be transmitted later with a valid certificate.
    EXPECT_EQ(inteiro(QStringLiteral("SELECT COUNT(*) FROM NFCE_MASTER WHERE FK_VENDA = :K"), 24), 0);
    EXPECT_EQ(daVenda(24, "SITUACAO"), QStringLiteral("X"));
    EXPECT_TRUE(impresso().isEmpty());
}

TEST_F(NFCeVendaTest, ChaveJaGravadaConsultaAChaveETerminaAutorizadaSemNovoEnvio)
{
    venda(17, 1, "3.00", "3.00");
    // A first transmit authorised at the authority whose answer never arrived and whose query
    // failed too: the row keeps its key.
    auto d = desfecho(17);
    TNFCeVenda &n = d->NFCe();
    n.ImportarPedido();
    n.GerarNFCe(n.NumeroDaNota());
    n.EnviarGravarNFCe();
    ASSERT_EQ(situacao(17), QStringLiteral("T"));
    // Simulates the row left with its key and the sale still open.
    dados->Conexao.execute(QStringLiteral("UPDATE NFCE_MASTER SET SITUACAO = 'O' WHERE FK_VENDA = 17"));
    // Only the two states are set back. CHAVE stays in the receipt row, and the authority still
    // has the receipt on record, so the next transmit can settle the sale by asking for that key.
    dados->Conexao.execute(QStringLiteral("UPDATE VENDAS_MASTER SET SITUACAO = 'X' WHERE CODIGO = 17"));
    dados->Conexao.commit();
    // Read after the first authorisation, so an unchanged count means that the second transmit
    // created no receipt.
    const int antes = amb_->fake->autorizadas();
    auto d2 = desfecho(17);
    EXPECT_TRUE(d2->Transmitir());
    EXPECT_EQ(amb_->fake->autorizadas(), antes);
    EXPECT_EQ(situacao(17), QStringLiteral("T"));
    EXPECT_EQ(daVenda(17, "SITUACAO"), QStringLiteral("F"));
}

TEST_F(NFCeVendaTest, ContingenciaRecusadaNaValidacaoLocalAvisaEDeixaAVendaAberta)
{
    venda(18, 1, "3.00", "3.00");
    // CFOP codes that start with 6 are for sales to another state, while an NFC-e serves sales
    // within the state, so local validation refuses the item. It is set before the import, which
    // copies the product's data into the receipt rows.
    dados->Conexao.execute(QStringLiteral("UPDATE PRODUTO SET CFOP = '6102' WHERE CODIGO = 1801"));
    dados->Conexao.commit();
    auto d = desfecho(18);
    TNFCeVenda &n = d->NFCe();
    n.ImportarPedido();
    n.GerarNFCe(n.NumeroDaNota());
    autoridadeFora();
    n.EnviarGravarNFCe();

    // The document fails its local check when it should go offline. An offline receipt is handed
    // over before the authority sees it, so one that can't pass must not be printed, and the sale
    // stays open for correction.
    EXPECT_EQ(n.Desfecho, TDesfechoNFCe::RecusaLocal);
    EXPECT_FALSE(n.VendaFinalizada) << "the form stays open";
    EXPECT_EQ(daVenda(18, "SITUACAO"), QStringLiteral("X"));
    EXPECT_EQ(dialogos.filter(QStringLiteral("Erros encontrados")).size(), 1);
    EXPECT_EQ(dialogos.filter(QStringLiteral("CONTINGÊNCIA")).size(), 0) << "no contingency is announced for a refused receipt";
    EXPECT_TRUE(impresso().isEmpty());
}

TEST_F(NFCeVendaTest, SchemaIlegivelRecusaANotaDizendoAPastaENadaVaiParaAAutoridade)
{
    venda(19, 1, "3.00", "3.00");
    QTemporaryDir quebrada;
    // Opening the file for writing creates it, and closing it at once leaves it with zero bytes:
    // the schema exists but can't be read as one.
    QFile xsd(quebrada.filePath(QStringLiteral("nfe_v4.00.xsd")));
    ASSERT_TRUE(xsd.open(QIODevice::WriteOnly));
    xsd.close();
    dfe::defineDiretorioSchemas(quebrada.path());
    // The schema folder is a global setting. This guard is declared after the temporary folder and
    // so is destroyed before it, which points the setting back at the real schemas before the
    // broken folder is removed.
    struct Restaura {
        ~Restaura() { dfe::defineDiretorioSchemas(QStringLiteral(VAREJO_SCHEMAS_NFE)); }
    } restaura;
    const int antes = amb_->fake->autorizadas();
    auto d = desfecho(19);
    TNFCeVenda &n = d->NFCe();
    n.ImportarPedido();
    n.GerarNFCe(n.NumeroDaNota());
    n.EnviarGravarNFCe();

    EXPECT_EQ(n.Desfecho, TDesfechoNFCe::RecusaLocal);
    EXPECT_EQ(amb_->fake->autorizadas(), antes);
    EXPECT_EQ(situacao(19), QStringLiteral("R")) << "kept as refused, to be corrected and sent from the back office";
    // The message must name the folder in use, so that whoever reads it can tell a broken
    // installation from an error in the sale.
    EXPECT_TRUE(n.UltimaMensagem.contains(QDir(quebrada.path()).absolutePath())) << n.UltimaMensagem.toStdString();
    EXPECT_TRUE(impresso().isEmpty());

    // With the authority away, no offline receipt goes on paper unchecked: the sale stays open.
    venda(20, 1, "3.00", "3.00");
    // The same unreadable schema now meets the offline path. With the authority up, the receipt
    // was kept as 'R'; here the conclusion must not finish, because paper would go out with no
    // check by either side.
    autoridadeFora();
    dialogos.clear();
    EXPECT_NE(desfecho(20)->Concluir(), TFimConclusao::Finalizada);
    EXPECT_EQ(daVenda(20, "SITUACAO"), QStringLiteral("X"));
    // Both filters apply to the same list, so a single dialog must hold the error heading and the
    // folder.
    EXPECT_EQ(dialogos.filter(QStringLiteral("Erros encontrados")).filter(QDir(quebrada.path()).absolutePath()).size(), 1)
        << dialogos.join(u'\n').toStdString();
    EXPECT_TRUE(impresso().isEmpty());
}

} // namespace

// The sale read for its prints: an item of a variant carries the variant once, as the screen shows it.
TEST_F(NFCeVendaTest, ItemDeGradeNoCupomComOSufixoUmaVez)
{
    venda(60, 1, "1.00", "1.00");
    dados->Conexao.execute(QStringLiteral("INSERT INTO PRODUTO_GRADE (CODIGO, FK_PRODUTO, DESCRICAO, QTD, TAMANHO, COR) "
                                          "VALUES (5, 6001, 'M AZUL', 3, 'M', 'AZUL')"));
    // The variant's description 'M AZUL' repeats its size and colour, so joining both sources, or
    // adding the suffix at two stages, would print it twice.
    dados->Conexao.execute(QStringLiteral("UPDATE VENDAS_DETALHE SET FK_GRADE = 5 WHERE FKVENDA = 60"));
    dados->Conexao.commit();
    const fechamento::TDadosVenda v = fechamento::LerDadosVenda(*dados, 60);
    // Stops the test if the item is missing, since the next line reads the first element.
    ASSERT_EQ(v.Itens.size(), 1u);
    EXPECT_EQ(v.Itens[0].Descricao, QStringLiteral("PRODUTO 6001 - M AZUL"));
}
