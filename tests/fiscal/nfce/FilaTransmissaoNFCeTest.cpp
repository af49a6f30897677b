#include "ApoioRetransmissao.h"

#include "fiscal/nfce/FilaTransmissaoNFCe.h"
#include "fiscal/nfce/RetransmissaoDaFila.h"

#include <QSet>
#include <thread>

using namespace nfce;
using apoio::contaLog;
using apoio::insere;
using apoio::le;

namespace {

class FilaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("fila_nfce")));
        banco_ = std::make_unique<teste::Banco>(teste::BancoMigrado(QStringLiteral("fila_nfce")));
        con_ = banco_->conectar();
    }
    QStringList mensagens(const QString &evento)
    {
        QStringList l;
        db::Query q(*con_);
        q.exec(QStringLiteral("SELECT MENSAGEM FROM LOG_NFCE WHERE EVENTO = :E AND ID_TERMINAL = 'FILA' ORDER BY CODIGO"),
               {{QStringLiteral("E"), evento}});
        while (q.next())
            l << q.field(0).asString();
        con_->commit();
        return l;
    }
    std::unique_ptr<teste::Banco> banco_;
    std::unique_ptr<db::Connection> con_;
};

} // namespace

TEST_F(FilaTest, EsperaPorTentativasEIntervaloDoTimer)
{
    const int esperado[] = {0, 0, 1, 5, 15, 30, 60, 120, 240, 1440, 1440};
    for (int t = 0; t <= 10; ++t)
        EXPECT_EQ(TFilaTransmissaoNFCe::MinutosDeEspera(t), esperado[t]) << t;
    EXPECT_EQ(TFilaTransmissaoNFCe::MinutosDeEspera(12), 1440);
    EXPECT_EQ(TFilaTransmissaoNFCe::MinutosDeEspera(-1), 1440);

    TFilaTransmissaoNFCe fila(*con_, [](int, int) { return false; });
    for (const auto &[pedido, ms] : {std::pair{0, 60000}, {-3, 60000}, {5, 300000}}) {
        fila.Iniciar(pedido);
        EXPECT_EQ(fila.Timer().interval(), ms);
        EXPECT_TRUE(fila.Timer().isActive());
    }
    fila.Parar();
    EXPECT_FALSE(fila.Timer().isActive());
    EXPECT_EQ(mensagens(QStringLiteral("FILA_ON")).value(2), QStringLiteral("Timer iniciado, intervalo=5 min"));
}

TEST_F(FilaTest, VarreduraEscolheCandidatosComEspera)
{
    const QDateTime agora = QDateTime::currentDateTime();
    // 2 attempts: 1 minute of back-off
    insere(*con_, 1, QStringLiteral("G"), QString(), QString(), 2, agora.addSecs(-59));
    insere(*con_, 2, QStringLiteral("R"), QString(), QString(), 2, agora.addSecs(-60));
    insere(*con_, 3, QStringLiteral("O"), QString(), QString(), 12, QVariant());   // never tried: at once
    for (const char *s : {"D", "T", "C", "X", "I"})
        insere(*con_, 10 + int(s[0]), QString::fromLatin1(s), QString(), QString());
    insere(*con_, 9, QStringLiteral("G"), QString(), QString());
    con_->execute(QStringLiteral("UPDATE NFCE_MASTER SET ABERTO = 'N' WHERE CODIGO = 9"));
    con_->commit();

    QList<int> chamadas;
    TFilaTransmissaoNFCe fila(*con_, [&](int venda, int master) {
        EXPECT_EQ(venda, 1000 + master);
        chamadas << master;
        if (master == 3)
            throw std::runtime_error("falhou");
        return true;
    });
    fila.Relogio = [agora] { return agora; };
    fila.ProcessarAgora();
    EXPECT_EQ(chamadas, (QList<int>{2, 3}));
    EXPECT_FALSE(fila.Processando());
    EXPECT_EQ(mensagens(QStringLiteral("TICK_FIM")), QStringList{QStringLiteral("cand=3 disp=2 aguard=1")});
    EXPECT_EQ(mensagens(QStringLiteral("RETRY_OK")), QStringList{QStringLiteral("Callback retornou True (tentativa=3)")});
    const QStringList falhas = mensagens(QStringLiteral("RETRY_FAIL"));
    ASSERT_EQ(falhas.size(), 2);
    EXPECT_TRUE(falhas[0].startsWith(QStringLiteral("Excecao no callback: "))) << falhas[0].toStdString();
    EXPECT_TRUE(falhas[0].endsWith(QStringLiteral(": falhou")));
    EXPECT_EQ(falhas[1], QStringLiteral("Callback retornou False (tentativa=13)"));
}

// What shows the receipts' state is told once per sweep that sent something, after the sends.
TEST_F(FilaTest, FimDaVarreduraAvisaQuandoDespachou)
{
    QList<int> avisos;
    QString situacaoNoAviso;
    TFilaTransmissaoNFCe fila(*con_, [&](int, int master) {
        con_->execute(QStringLiteral("UPDATE NFCE_MASTER SET SITUACAO = 'T' WHERE CODIGO = :C"), {{QStringLiteral("C"), master}});
        con_->commit();
        return true;
    });
    fila.AoTerminarVarredura = [&](int n) {
        avisos << n;
        situacaoNoAviso = le(*con_, 2).situacao;
        throw std::runtime_error("tela fechada");
    };
    fila.ProcessarAgora(); // nothing pending: no notice
    EXPECT_TRUE(avisos.isEmpty());
    insere(*con_, 1, QStringLiteral("O"), QString(), QString());
    insere(*con_, 2, QStringLiteral("G"), QString(), QString());
    fila.ProcessarAgora();
    EXPECT_EQ(avisos, QList<int>{2});
    EXPECT_EQ(situacaoNoAviso, QStringLiteral("T"));
    EXPECT_FALSE(fila.Processando());
    EXPECT_EQ(mensagens(QStringLiteral("EXCECAO")), QStringList{QStringLiteral("Aviso de fim da varredura: tela fechada")});
}

TEST_F(FilaTest, ChaveGeralEReentrada)
{
    insere(*con_, 1, QStringLiteral("G"), QString(), QString());
    int chamadas = 0;
    TFilaTransmissaoNFCe *ptr = nullptr;
    TFilaTransmissaoNFCe fila(*con_, [&](int, int) {
        ++chamadas;
        ptr->ProcessarAgora();   // a forced sweep while this one runs
        return false;
    });
    ptr = &fila;
    const struct {
        QVariant valor;
        bool varre;
    } casos[] = {{QStringLiteral("N"), false}, {QStringLiteral("n "), false}, {QVariant(), true}};
    for (const auto &c : casos) {
        con_->execute(QStringLiteral("UPDATE CONFIG SET AUTO_RETRY_NFCE = :V"), {{QStringLiteral("V"), c.valor}});
        con_->commit();
        chamadas = 0;
        con_->execute(QStringLiteral("DELETE FROM LOG_NFCE"));
        con_->commit();
        fila.ProcessarAgora();
        EXPECT_EQ(chamadas, c.varre ? 1 : 0);
        if (!c.varre) {
            EXPECT_EQ(mensagens(QStringLiteral("TICK_SKIP")), QStringList{QStringLiteral("CONFIG.AUTO_RETRY_NFCE=N")});
            EXPECT_EQ(contaLog(*con_, QStringLiteral("1 = 1")), 2);
        } else {
            EXPECT_EQ(mensagens(QStringLiteral("TICK_INI")).size(), 2);
            EXPECT_EQ(mensagens(QStringLiteral("TICK_SKIP")), QStringList{QStringLiteral("Ja existe rodada em andamento")});
            EXPECT_EQ(mensagens(QStringLiteral("TICK_FIM")), QStringList{QStringLiteral("cand=1 disp=1 aguard=0")});
        }
    }
    // without any CONFIG row the sweep runs too
    con_->execute(QStringLiteral("DELETE FROM CONFIG"));
    con_->commit();
    chamadas = 0;
    fila.ProcessarAgora();
    EXPECT_EQ(chamadas, 1);
}

// The callback of the main window: each row goes out under its own company's settings, a skip
// counts no attempt, a company without settings is never sent.
TEST_F(FilaTest, CallbackConfiguraAEmpresaDaNotaEContaSoTentativasReais)
{
    apoio::Ambiente amb;
    TComponenteNFCe comp;
    TServiceNFCe svc(*con_, &comp);
    QList<int> empresas;
    TRetransmissaoDaFila cb(&svc, [&](int empresa, TComponenteNFCe &c) {
        empresas << empresa;
        if (empresa == 3)
            throw std::runtime_error("empresa 3 sem certificado configurado");
        c.Config = amb.config();
    });
    const dfe::NFeGerada g1 = amb.gera(1), g2 = amb.gera(2);
    insere(*con_, 1, QStringLiteral("G"), g1.chave, QString::fromUtf8(g1.xml), 0, QVariant(), 2);
    insere(*con_, 2, QStringLiteral("G"), g2.chave, QString::fromUtf8(g2.xml), 0, QVariant(), 3);
    insere(*con_, 3, QStringLiteral("G"), g1.chave, QString::fromUtf8(g1.xml), 1, apoio::segundosAtras(10), 2);

    EXPECT_TRUE(cb.RetransmitirDaFila(1001, 1));
    EXPECT_EQ(le(*con_, 1).tentativas, 1);
    EXPECT_EQ(le(*con_, 1).situacao, QStringLiteral("T"));

    const int pedidos = amb.fake->requisicoes();
    EXPECT_FALSE(cb.RetransmitirDaFila(1002, 2));
    EXPECT_EQ(amb.fake->requisicoes(), pedidos);
    EXPECT_FALSE(comp.Configurado);
    EXPECT_EQ(le(*con_, 2).tentativas, 1);   // keeps its back-off
    EXPECT_EQ(contaLog(*con_, QStringLiteral("FK_NFCE_MASTER = 2 AND EVENTO = 'EXCECAO' AND MENSAGEM LIKE 'ConfiguraNFe na fila: %'")), 1);

    EXPECT_FALSE(cb.RetransmitirDaFila(1003, 3));   // held by another instance
    EXPECT_EQ(le(*con_, 3).tentativas, 1);
    EXPECT_EQ(empresas, (QList<int>{2, 3, 2}));
}

// What an attempt writes from its outcome on (outcome, count, trace, log rows) waits for the
// outermost group of its connection and goes in one commit: nothing is seen before, a failing
// statement is undone alone, the caller's own open work stays uncommitted.
TEST_F(FilaTest, TentativaGravaContagemERegistrosNumaSoTransacao)
{
    insere(*con_, 1, QStringLiteral("R"), QString(), QStringLiteral("<NFe/>"));
    insere(*con_, 9, QStringLiteral("C"), QString(), QStringLiteral("<NFe/>"));
    con_->execute(QStringLiteral("UPDATE NFCE_MASTER SET ULTIMO_XMOTIVO = 'do chamador' WHERE CODIGO = 9"));
    auto outra = banco_->conectar();
    auto visiveis = [&] {
        const int n = contaLog(*outra, QStringLiteral("FK_NFCE_MASTER = 1 AND EVENTO IN ('A', 'B')"));
        const int t = outra->scalar(QStringLiteral("SELECT TENTATIVAS_TRANSMISSAO FROM NFCE_MASTER WHERE CODIGO = 1")).toInt();
        outra->commit();
        return std::make_pair(n, t);
    };
    TLinhaLogNFCe a, b;
    a.FkNfceMaster = b.FkNfceMaster = 1;
    a.Evento = QStringLiteral("A");
    b.Evento = QStringLiteral("B");
    {
        TGrupoGravacaoNFCe externo(*con_);
        {
            TGrupoGravacaoNFCe interno(*con_);
            EXPECT_TRUE(GravarLogNFCe(*con_, a));
            EXPECT_TRUE(TGrupoGravacaoNFCe::Depois(*con_, [](db::Connection &c, db::Transaction *tx) {
                db::Query(c, tx).exec(QStringLiteral("UPDATE NFCE_MASTER SET PROTOCOLO = :P WHERE CODIGO = 1"),
                                      {{QStringLiteral("P"), QString(60, u'9')}});   // too long: fails
            }));
            TComponenteNFCe comp;
            TServiceNFCe(*con_, &comp).RegistrarTentativa(1, 778, QStringLiteral("NCM"));
        }
        EXPECT_TRUE(GravarLogNFCe(*con_, b));
        EXPECT_EQ(visiveis(), std::make_pair(0, 0));
    }
    EXPECT_EQ(visiveis(), std::make_pair(2, 1));
    EXPECT_FALSE(TGrupoGravacaoNFCe::Depois(*con_, [](db::Connection &, db::Transaction *) {}));
    con_->rollback();   // the caller's own update was never committed by the group
    EXPECT_TRUE(con_->scalar(QStringLiteral("SELECT ULTIMO_XMOTIVO FROM NFCE_MASTER WHERE CODIGO = 9")).isNull());
    con_->commit();
    EXPECT_EQ(le(*con_, 1).ultimoCStat.toInt(), 778);

    apoio::Ambiente amb;
    TComponenteNFCe comp;
    TServiceNFCe svc(*con_, &comp);
    // The outcome inside a group: written in the group's transaction, seen when the group ends;
    // a failing one leaves its row as it was and the rest of the group is written.
    insere(*con_, 4, QStringLiteral("G"), QString(), QStringLiteral("<NFe>antiga</NFe>"));
    insere(*con_, 5, QStringLiteral("G"), QString(), QStringLiteral("<NFe>antiga</NFe>"));
    {
        TGrupoGravacaoNFCe grupo(*con_);
        TResultadoTransmissaoNFCe r;
        r.cStat = 100;
        r.XMLAssinado = QStringLiteral("<NFe>nova</NFe>");
        r.Protocolo = QString(60, u'9');
        EXPECT_FALSE(svc.AplicarResultado(4, r));
        r.Protocolo = QStringLiteral("135000000000001");
        EXPECT_TRUE(svc.AplicarResultado(5, r));
        svc.RegistrarTentativa(5, 100, QString());
        EXPECT_EQ(outra->scalar(QStringLiteral("SELECT SITUACAO FROM NFCE_MASTER WHERE CODIGO = 5")).toString(), QStringLiteral("G"));
        outra->commit();
    }
    EXPECT_EQ(le(*con_, 4).situacao, QStringLiteral("G"));
    EXPECT_EQ(le(*con_, 4).xml, QStringLiteral("<NFe>antiga</NFe>"));
    EXPECT_EQ(le(*con_, 5).situacao, QStringLiteral("T"));
    EXPECT_EQ(le(*con_, 5).protocolo, QStringLiteral("135000000000001"));
    EXPECT_EQ(le(*con_, 5).tentativas, 1);
    con_->execute(QStringLiteral("UPDATE NFCE_MASTER SET ABERTO = 'N' WHERE CODIGO IN (1, 4)"));   // out of the sweeps below
    con_->commit();

    TRetransmissaoDaFila cb(&svc, [&](int, TComponenteNFCe &c) { c.Config = amb.config(); });
    const dfe::NFeGerada g = amb.gera(2);
    insere(*con_, 2, QStringLiteral("G"), g.chave, QString::fromUtf8(g.xml));
    TFilaTransmissaoNFCe fila(*con_, cb.Callback());
    fila.ProcessarAgora();   // the first sweep reads the settings once
    const dfe::NFeGerada g3 = amb.gera(3);
    insere(*con_, 3, QStringLiteral("G"), g3.chave, QString::fromUtf8(g3.xml));
    const db::Connection::Counters antes = con_->counters();
    fila.ProcessarAgora();
    const db::Connection::Counters depois = con_->counters();
    EXPECT_EQ(le(*con_, 3).situacao, QStringLiteral("T"));
    EXPECT_EQ(le(*con_, 3).tentativas, 1);
    EXPECT_EQ(mensagens(QStringLiteral("RETRY_OK")).size(), 2);
    // The sweep's transactions: its tick rows, the switch and the list, then the company, the
    // reservation (which reads the row) and one for the rest of the attempt (outcome, count, trace
    // and the queue's row; with the read, each in its own, they were four more).
    EXPECT_LE(depois.nextTransaction - antes.nextTransaction, 7);
}

// Two back offices, each with its own connection and fiscal client, sweep 200 pending receipts at once.
TEST(FilaServidor, DuasInstanciasTerminamCadaNotaUmaVez)
{
    if (!teste::ServidorDisponivel())
        GTEST_SKIP() << "sem servidor Firebird";
    TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("fila_servidor")));
    apoio::Ambiente amb;
    teste::Banco banco = teste::BancoServidor(QStringLiteral("fila_duas"), true);
    auto con = banco.conectar();
    constexpr int kNotas = 200;
    for (int i = 1; i <= kNotas; ++i) {
        const dfe::NFeGerada g = amb.gera(i);
        insere(*con, i, i % 3 == 0 ? QStringLiteral("O") : i % 3 == 1 ? QStringLiteral("G") : QStringLiteral("R"),
               g.chave, QString::fromUtf8(g.xml));
    }
    auto instancia = [&] {
        auto c = banco.conectar();
        TComponenteNFCe comp;
        TServiceNFCe svc(*c, &comp);
        TRetransmissaoDaFila cb(&svc, [&](int, TComponenteNFCe &k) { k.Config = amb.config(); });
        TFilaTransmissaoNFCe fila(*c, cb.Callback());
        fila.ProcessarAgora();
    };
    std::thread a(instancia), b(instancia);
    a.join();
    b.join();

    EXPECT_EQ(amb.fake->autorizadas(), kNotas);
    for (int i = 1; i <= kNotas; ++i) {
        const apoio::Nota n = le(*con, i);
        ASSERT_EQ(n.situacao, QStringLiteral("T")) << i;
        ASSERT_FALSE(n.protocolo.isEmpty()) << i;
        ASSERT_EQ(n.tentativas, 1) << i;
    }
    EXPECT_EQ(contaLog(*con, QStringLiteral("EVENTO = 'SVC_APL_SIT' AND MENSAGEM = 'SITUACAO=T'")), kNotas);
    EXPECT_EQ(contaLog(*con, QStringLiteral("EVENTO = 'RETORNO' AND CSTAT = 204")), 0);
    EXPECT_EQ(contaLog(*con, QStringLiteral("EVENTO = 'RETRY_OK'")), kNotas);
    EXPECT_EQ(contaLog(*con, QStringLiteral("EVENTO = 'TICK_FIM'")), 2);
}

// One connection reset right after the TLS handshake is no answer: the contingency receipt keeps
// no refusal mark and the next sweep sends it.
TEST_F(FilaTest, ResetAposOHandshakeNaoCongelaOReciboEmContingencia)
{
    apoio::Ambiente amb;
    TComponenteNFCe comp;
    TServiceNFCe svc(*con_, &comp);
    TRetransmissaoDaFila cb(&svc, [&](int, TComponenteNFCe &c) { c.Config = amb.config(); });
    const dfe::NFeGerada g = amb.gera(8);
    insere(*con_, 8, QStringLiteral("O"), g.chave, QString::fromUtf8(g.xml));
    TFilaTransmissaoNFCe fila(*con_, cb.Callback());
    fila.MarcaConfiguracao = [&](int m) { return cb.MarcaConfiguracao(m); };
    amb.fake->proximasFalhas(fakes::FakeSefaz::Falha::ResetAposHandshake, 20);
    fila.ProcessarAgora();
    EXPECT_EQ(le(*con_, 8).situacao, QStringLiteral("O"));
    EXPECT_TRUE(con_->scalar(QStringLiteral("SELECT RECUSA_TLS FROM NFCE_MASTER WHERE CODIGO = 8")).isNull())
        << "a reset is no TLS refusal";
    con_->commit();

    amb.fake->proximaFalha(fakes::FakeSefaz::Falha::Nenhuma);
    con_->execute(QStringLiteral("UPDATE NFCE_MASTER SET ULTIMA_TENTATIVA = DATEADD(-2 MINUTE TO CURRENT_TIMESTAMP) WHERE CODIGO = 8"));
    con_->commit();
    fila.ProcessarAgora();
    EXPECT_EQ(le(*con_, 8).situacao, QStringLiteral("T")) << "the next sweep reaches the authority";
    EXPECT_TRUE(amb.fake->autorizada(g.chave));
}

// A receipt refused by the TLS layer (here: a server the trust list does not cover) keeps the mark
// of those settings: the queue does not send it again for an hour while they stay as they were,
// sends it at the first sweep after the hour, and at once after they change.
TEST_F(FilaTest, RecusaTlsSoVoltaAFilaQuandoAsConfiguracoesMudamOuPassaUmaHora)
{
    apoio::Ambiente amb;
    TComponenteNFCe comp;
    TServiceNFCe svc(*con_, &comp);
    QString ca = fakes::certificadosTeste().outroCaPem;
    TRetransmissaoDaFila cb(&svc, [&](int, TComponenteNFCe &c) {
        c.Config = amb.config();
        c.Config.caBundle = ca;
    });
    const dfe::NFeGerada g = amb.gera(7);
    insere(*con_, 7, QStringLiteral("O"), g.chave, QString::fromUtf8(g.xml));
    TFilaTransmissaoNFCe fila(*con_, cb.Callback());
    fila.MarcaConfiguracao = [&](int m) { return cb.MarcaConfiguracao(m); };
    auto recusa = [&] {
        const QVariant v = con_->scalar(QStringLiteral("SELECT RECUSA_TLS FROM NFCE_MASTER WHERE CODIGO = 7"));
        con_->commit();
        return v.toString();
    };
    auto semEspera = [&](int minutos = 2) {
        // neither the back-off nor the service's one-minute reservation holds the row
        con_->execute(QStringLiteral("UPDATE NFCE_MASTER SET ULTIMA_TENTATIVA = DATEADD(-%1 MINUTE TO CURRENT_TIMESTAMP) "
                                     "WHERE CODIGO = 7").arg(minutos));
        con_->commit();
    };

    fila.ProcessarAgora();
    EXPECT_EQ(le(*con_, 7).tentativas, 1);
    EXPECT_EQ(le(*con_, 7).situacao, QStringLiteral("O"));
    EXPECT_FALSE(recusa().isEmpty());
    EXPECT_EQ(recusa(), cb.MarcaConfiguracao(7));
    EXPECT_EQ(con_->scalar(QStringLiteral("SELECT ULTIMO_XMOTIVO FROM NFCE_MASTER WHERE CODIGO = 7")).toString(),
              QStringLiteral("Certificado do servidor não confiável"));
    con_->commit();

    for (int i = 0; i < 2; ++i) {
        semEspera();
        fila.ProcessarAgora();
    }
    EXPECT_EQ(le(*con_, 7).tentativas, 1) << "not sent again under the same settings";
    EXPECT_EQ(mensagens(QStringLiteral("TICK_FIM")).last(), QStringLiteral("cand=1 disp=0 aguard=0 recusa_tls=1"));

    // an hour on, the same settings are tried again (and refused again)
    semEspera(61);
    fila.ProcessarAgora();
    EXPECT_EQ(le(*con_, 7).tentativas, 2) << "the refusal mark expires after an hour";
    EXPECT_EQ(recusa(), cb.MarcaConfiguracao(7));

    // the trust list mended: sent at the next sweep, and the mark is gone
    ca = fakes::certificadosTeste().caPem;
    semEspera();
    fila.ProcessarAgora();
    EXPECT_EQ(le(*con_, 7).situacao, QStringLiteral("T"));
    EXPECT_EQ(le(*con_, 7).tentativas, 3);
    EXPECT_TRUE(recusa().isEmpty());
}
