// The notification centre: its checks on a migrated database, the per-company settings, the
// order of the list and the recurring service orders.
#include "ApoioNotificacoes.h"

#include "apps/orvalen/atualizacao/Versao.h"
#include "apps/orvalen/notificacoes/Novidades.h"

#include "platform/crypt/Segredo.h"
#include "dfe/Certificado.h"
#include "tests/fakes/CertificadosTeste.h"

#include <QFile>

using namespace notificacoes;

namespace {
class Central : public apoio::BaseCentral {
protected:
    void SetUp() override
    {
        BaseCentral::SetUp();
        atualizacao::DefinirVersaoPrograma(QStringLiteral("9.0.0")); // nothing new in the catalogue
    }
    void TearDown() override
    {
        atualizacao::DefinirVersaoPrograma(QString());
        BaseCentral::TearDown();
    }
};
} // namespace

TEST_F(Central, PrazosDoCertificado)
{
    struct Caso {
        int dias;             // expiry relative to today
        const char *formato;  // how the setting holds it
        bool aviso;
        TNivelNotificacao nivel;
        QString titulo;
    };
    const Caso casos[] = {
        {-1, "dd/MM/yyyy", true, nvCritico, QStringLiteral("Certificado digital VENCIDO")},
        {0, "dd/MM/yyyy", true, nvCritico, QStringLiteral("Certificado vence em 0 dia(s)")},
        {3, "yyyy-MM-dd", true, nvCritico, QStringLiteral("Certificado vence em 3 dia(s)")},
        {4, "dd/MM/yyyy", true, nvAviso, QStringLiteral("Certificado vence em 4 dias")},
        {7, "dd/MM/yyyy", true, nvAviso, QStringLiteral("Certificado vence em 7 dias")},
        {8, "yyyy-MM-dd", true, nvInfo, QStringLiteral("Certificado vence em 8 dias")},
        {15, "dd/MM/yyyy", true, nvInfo, QStringLiteral("Certificado vence em 15 dias")},
        {16, "dd/MM/yyyy", false, nvInfo, QString()},
        {-1, "MM/dd/yy", false, nvInfo, QString()},     // a machine's short format is no date
        {-1, "dd.MM.yyyy", false, nvInfo, QString()},
    };
    for (const Caso &c : casos) {
        const QDate venc = hoje.addDays(c.dias);
        certificado = venc.toString(QString::fromLatin1(c.formato));
        central->Avaliar();
        const TNotificacao *n = Achar(QStringLiteral("CERT_VENCIDO"));
        ASSERT_EQ(n != nullptr, c.aviso) << c.dias << " " << certificado.toStdString();
        if (!n)
            continue;
        EXPECT_EQ(n->Nivel, c.nivel) << c.dias;
        EXPECT_EQ(n->Titulo, c.titulo);
        EXPECT_EQ(n->Fixa, c.nivel == nvCritico);
        EXPECT_TRUE(n->Detalhe.contains(venc.toString(QStringLiteral("dd/MM/yyyy"))));
        EXPECT_EQ(n->AcaoMenu, QStringLiteral("MnConfigFiscais"));
    }
    EXPECT_FALSE(LerDataDoCertificado(QStringLiteral("31/02/2026")).isValid());
    EXPECT_EQ(LerDataDoCertificado(QStringLiteral(" 2026-03-01 ")), QDate(2026, 3, 1));
}

// By default the date comes from the A1 certificate the fiscal settings point at, never from a
// stored text.
TEST_F(Central, DataDoCertificadoVemDoProprioA1)
{
    const auto &t = fakes::certificadosTeste();
    cripto::definirPastaSegredos(temp.path());
    Sql(QStringLiteral("update or insert into VENDAS_PARAMETROS (EMPRESA, CAMINHO_CERTIFICADO, SENHACERTIFICADO, VERSAO_BROWSER) "
                       "values (1, :C, :S, :V) matching (EMPRESA)"),
        {{QStringLiteral("C"), t.clientePfx}, {QStringLiteral("S"), cripto::protegerSegredo(t.senhaPfx)},
         {QStringLiteral("V"), QDate::currentDate().addDays(1).toString(QStringLiteral("dd/MM/yyyy"))}});
    const QDate validade = dfe::CertificadoA1::carregaPfx(t.clientePfx, t.senhaPfx)->validade().toLocalTime().date();
    TFonteNotificacoes f;
    f.Conexao = [this] { return con.get(); };
    f.Empresa = [] { return 1; };
    f.PastaPrograma = [this] { return temp.path() + QStringLiteral("/"); };
    f.Hoje = [this] { return hoje; };
    TCentralNotificacoes propria(f);

    hoje = validade.addDays(-10);
    propria.Avaliar();
    auto cert = [&]() -> const TNotificacao * {
        for (const auto &n : propria.Lista())
            if (n.Id == u"CERT_VENCIDO")
                return &n;
        return nullptr;
    };
    ASSERT_NE(cert(), nullptr);
    EXPECT_EQ(cert()->Titulo, QStringLiteral("Certificado vence em 10 dias"));
    EXPECT_EQ(cert()->Nivel, nvInfo);
    EXPECT_TRUE(cert()->Detalhe.contains(validade.toString(QStringLiteral("dd/MM/yyyy"))));

    hoje = QDate::currentDate();
    propria.Avaliar();
    EXPECT_EQ(cert(), nullptr) << "years away; the stored text (tomorrow) is not read";

    Sql(QStringLiteral("update VENDAS_PARAMETROS set CAMINHO_CERTIFICADO = :C where EMPRESA = 1"),
        {{QStringLiteral("C"), t.clienteVencidoPfx}});
    propria.Avaliar();
    ASSERT_NE(cert(), nullptr);
    EXPECT_EQ(cert()->Titulo, QStringLiteral("Certificado digital VENCIDO"));
    EXPECT_TRUE(cert()->Detalhe.startsWith(QStringLiteral("Venceu em ") + hoje.addDays(-1).toString(QStringLiteral("dd/MM/yyyy"))));
}

TEST_F(Central, AvisoDesligadoNuncaAparece)
{
    ContaAPagar(1, QDate::currentDate(), "10.00");
    central->Avaliar();
    ASSERT_NE(Achar(QStringLiteral("CPAGAR")), nullptr);
    central->DefinirHabilitada(QStringLiteral("cpagar"), false);
    EXPECT_FALSE(central->LigadaNaEmpresa(QStringLiteral("CPAGAR")));
    central->Avaliar();
    EXPECT_EQ(Achar(QStringLiteral("CPAGAR")), nullptr);
    EXPECT_FALSE(central->Publicar(QStringLiteral("CPagar"), nvAviso, QStringLiteral("x"), QString(), QString(), QString(), false));
    EXPECT_EQ(con->scalar(QStringLiteral("select ATIVO from NOTIFICACAO_CONFIG where FK_EMPRESA = 1 and ID = 'CPAGAR'")).toString(),
              QStringLiteral("N"));
    // Another company keeps it on (the settings are read again at the next evaluation).
    empresa = 2;
    central->Avaliar();
    EXPECT_TRUE(central->Publicar(QStringLiteral("CPAGAR"), nvAviso, QStringLiteral("x"), QString(), QString(), QString(), false));
}

TEST_F(Central, SilencioDeDiasInteiros)
{
    central->DefinirHabilitada(QStringLiteral("BACKUP"), false);
    ASSERT_TRUE(QFile::remove(temp.path() + QStringLiteral("/backup/loja.fbk")));
    central->SilenciarAte(QStringLiteral("backup"), 0); // 0 days counts as 1, and switches it on again
    QDate ate;
    EXPECT_TRUE(central->SilenciadaAte(QStringLiteral("BACKUP"), ate));
    EXPECT_EQ(ate, hoje.addDays(1));
    EXPECT_TRUE(central->LigadaNaEmpresa(QStringLiteral("BACKUP")));
    central->Avaliar();
    EXPECT_EQ(Achar(QStringLiteral("BACKUP")), nullptr);
    // The day the stored date is reached it is back.
    hoje = hoje.addDays(1);
    central->Avaliar();
    ASSERT_NE(Achar(QStringLiteral("BACKUP")), nullptr);
    EXPECT_EQ(Achar(QStringLiteral("BACKUP"))->Detalhe,
              QStringLiteral("A pasta de backup está vazia. Um disco que falhar leva a loja junto."));
    hoje = hoje.addDays(-1);
    central->SilenciarAte(QStringLiteral("BACKUP"), -5);
    EXPECT_EQ(Achar(QStringLiteral("BACKUP")), nullptr);
    central->ReativarAgora(QStringLiteral("backup"));
    central->Avaliar();
    EXPECT_NE(Achar(QStringLiteral("BACKUP")), nullptr);
    EXPECT_TRUE(con->scalar(QStringLiteral("select SILENCIAR_ATE from NOTIFICACAO_CONFIG where ID = 'BACKUP'")).isNull());
}

TEST_F(Central, DoisAvisosDoMesmoIdEOrdemDaLista)
{
    const QDate d = QDate::currentDate();
    ContaAPagar(1, d, "100.50");
    ContaAPagar(2, d.addDays(-3), "1234.56");
    ContaAPagar(3, d.addDays(-1), "0.44");
    Sql(QStringLiteral("insert into SCHEMA_MIGRACAO (ID, SITUACAO) values ('x', 'E')"));
    QFile::remove(temp.path() + QStringLiteral("/backup/loja.fbk"));
    QDir(temp.path() + QStringLiteral("/backup")).removeRecursively();
    certificado = hoje.addDays(10).toString(QStringLiteral("dd/MM/yyyy"));
    central->Avaliar();
    const QStringList t = Titulos();
    EXPECT_TRUE(t.contains(QStringLiteral("1 conta(s) a pagar vence(m) hoje"))) << t.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(t.contains(QStringLiteral("2 conta(s) a pagar em atraso")));
    bool viuTotal = false;
    for (const auto &n : central->Lista())
        viuTotal = viuTotal || n.Detalhe == QStringLiteral("Saldo devedor vencido: R$ 1.235,00.");
    EXPECT_TRUE(viuTotal);
    // Critical first, then warnings, then information.
    for (int i = 1; i < central->Total(); ++i)
        EXPECT_GE(central->Lista()[i - 1].Nivel, central->Lista()[i].Nivel);
    EXPECT_EQ(central->Lista().first().Id, QStringLiteral("MIGRACAO"));
    EXPECT_TRUE(central->TemCritico());
    EXPECT_EQ(central->Lista().last().Id, QStringLiteral("CERT_VENCIDO"));
    // A notice published later stands at the top, whatever its level.
    ASSERT_TRUE(central->Publicar(QStringLiteral("ATUALIZACAO"), nvInfo, QStringLiteral("Versão 1.0.1 pronta para instalar"),
                                  QString(), QStringLiteral("Instalar agora"), QStringLiteral("MnAtualiza"), false));
    EXPECT_EQ(central->Lista().first().Id, QStringLiteral("ATUALIZACAO"));
    const int total = central->Total();
    central->SilenciarAte(QStringLiteral("cpagar"), 1);
    EXPECT_EQ(central->Total(), total - 2);
    central->MarcarTodasLidas();
    EXPECT_EQ(central->TotalNaoLidas(), 0);
}

TEST_F(Central, SemEmpresaAbertaSoOsAvisosDeTodas)
{
    ContaAPagar(1, QDate::currentDate(), "10.00", 0);
    ContaAPagar(2, QDate::currentDate(), "10.00", 1);
    Sql(QStringLiteral("insert into SCHEMA_MIGRACAO (ID, SITUACAO) values ('x', 'E')"));
    empresa = 0;
    central->Avaliar();
    EXPECT_EQ(Titulos().filter(QStringLiteral("a pagar")), QStringList{QStringLiteral("1 conta(s) a pagar vence(m) hoje")});
    EXPECT_NE(Achar(QStringLiteral("MIGRACAO")), nullptr);
}

TEST_F(Central, RecorrenciaSoComOAvisoLigadoESoUmTerminalPorVez)
{
    int chamadas = 0;
    DefinirGeradorDeRecorrencia([&](int &geradas, QString &msg) {
        ++chamadas;
        geradas = 2;
        msg.clear();
        return true;
    });
    central->Avaliar();
    EXPECT_EQ(chamadas, 1);
    ASSERT_NE(Achar(QStringLiteral("OS_RECORRENCIA")), nullptr);
    EXPECT_EQ(Achar(QStringLiteral("OS_RECORRENCIA"))->Titulo, QStringLiteral("2 O.S. gerada(s) por recorrência"));
    // Another back office holds the lock: nothing generated here.
    auto outro = banco->conectar();
    auto tx = outro->newTransaction();
    tx->start();
    db::Query q(*outro, tx.get());
    q.exec(QStringLiteral("update NOTIFICACAO_CONFIG set ATIVO = ATIVO where FK_EMPRESA = 1 and ID = 'OS_RECORRENCIA'"));
    central->Avaliar();
    EXPECT_EQ(chamadas, 1);
    tx->rollback();
    // Switched off: never generated.
    central->DefinirHabilitada(QStringLiteral("OS_RECORRENCIA"), false);
    central->Avaliar();
    EXPECT_EQ(chamadas, 1);
    // A failure is a notice with the start of the message.
    central->DefinirHabilitada(QStringLiteral("OS_RECORRENCIA"), true);
    DefinirGeradorDeRecorrencia([](int &geradas, QString &msg) {
        geradas = 0;
        msg = QStringLiteral("Contrato 7: ") + QString(300, QLatin1Char('x'));
        return false;
    });
    central->Avaliar();
    ASSERT_NE(Achar(QStringLiteral("OS_RECORRENCIA")), nullptr);
    EXPECT_EQ(Achar(QStringLiteral("OS_RECORRENCIA"))->Detalhe.size(), 220);
}

TEST_F(Central, AvaliarDentroDoAvisoDeMudancaNaoReentra)
{
    int avisos = 0;
    central->AoMudar = [&](TCentralNotificacoes *c) {
        ++avisos;
        c->Avaliar();
    };
    central->Avaliar();
    EXPECT_EQ(avisos, 1);
    // Without a connection every notice counts as on, and the checks fail alone.
    TFonteNotificacoes f;
    f.Conexao = []() -> db::Connection * { return nullptr; };
    f.PastaPrograma = [this] { return temp.path() + QStringLiteral("/"); };
    TCentralNotificacoes semBanco(f);
    EXPECT_TRUE(semBanco.Habilitada(QStringLiteral("CPAGAR")));
    semBanco.Avaliar();
    EXPECT_EQ(semBanco.Total(), 0);
}

TEST_F(Central, TodasAsChecagensRodamNoEsquemaMigrado)
{
    central->Avaliar();
    QFile log(TLog::Caminho(QStringLiteral("Notificacoes")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString texto = QString::fromUtf8(log.readAll());
    // Every check's SQL runs on the schema the migrations make: none logged a failure.
    EXPECT_FALSE(texto.contains(QStringLiteral("[ERRO"))) << texto.toStdString();
    EXPECT_FALSE(texto.contains(QStringLiteral("[AVISO]"))) << texto.toStdString();
    // With an empty IBPT table the tax-burden notice is there.
    ASSERT_NE(Achar(QStringLiteral("IBPT")), nullptr);
}

// The receipts' notices follow the rows when something else (the queue, a screen) changed them.
TEST_F(Central, AvisosDaNFCeSeguemOsDados)
{
    NFCe(1, "O");
    NFCe(2, "O");
    NFCe(3, "O", 2); // another company's
    central->Avaliar();
    const int outros = central->Total() - 1;
    ASSERT_NE(Achar(QStringLiteral("NFCE_CONTINGENCIA")), nullptr);
    EXPECT_EQ(Achar(QStringLiteral("NFCE_CONTINGENCIA"))->Titulo, QStringLiteral("2 NFC-e em contingência"));
    central->MarcarTodasLidas();
    int avisos = 0;
    central->AoMudar = [&](TCentralNotificacoes *) { ++avisos; };

    SituacaoNFCe(1, "T");
    central->RecontarNFCe();
    ASSERT_NE(Achar(QStringLiteral("NFCE_CONTINGENCIA")), nullptr);
    EXPECT_EQ(Achar(QStringLiteral("NFCE_CONTINGENCIA"))->Titulo, QStringLiteral("1 NFC-e em contingência"));
    EXPECT_FALSE(Achar(QStringLiteral("NFCE_CONTINGENCIA"))->Lida);
    EXPECT_EQ(avisos, 1);

    central->RecontarNFCe(); // nothing changed: no change notice
    EXPECT_EQ(avisos, 1);

    SituacaoNFCe(2, "R");
    central->RecontarNFCe();
    EXPECT_EQ(Achar(QStringLiteral("NFCE_CONTINGENCIA")), nullptr);
    ASSERT_NE(Achar(QStringLiteral("DOC_REJEITADO")), nullptr);
    EXPECT_EQ(Achar(QStringLiteral("DOC_REJEITADO"))->Titulo, QStringLiteral("1 NFC-e rejeitada(s) nos últimos 60 dias"));
    EXPECT_EQ(central->Total(), outros + 1); // the other notices stay
    EXPECT_EQ(avisos, 2);

    // A new receipt in contingency comes back at the top, with the critical ones.
    NFCe(4, "O");
    central->RecontarNFCe();
    EXPECT_EQ(central->Lista().first().Id, QStringLiteral("NFCE_CONTINGENCIA"));
    // Switched off in this company: not brought back.
    SituacaoNFCe(4, "T");
    central->RecontarNFCe();
    central->DefinirHabilitada(QStringLiteral("NFCE_CONTINGENCIA"), false);
    NFCe(5, "O");
    central->RecontarNFCe();
    EXPECT_EQ(Achar(QStringLiteral("NFCE_CONTINGENCIA")), nullptr);
}

TEST_F(Central, RecontagemSemBancoDeixaOAvisoComoEstava)
{
    NFCe(1, "O");
    central->Avaliar();
    ASSERT_NE(Achar(QStringLiteral("NFCE_CONTINGENCIA")), nullptr);
    SituacaoNFCe(1, "T");
    con->close();
    central->RecontarNFCe();
    EXPECT_NE(Achar(QStringLiteral("NFCE_CONTINGENCIA")), nullptr);
}
