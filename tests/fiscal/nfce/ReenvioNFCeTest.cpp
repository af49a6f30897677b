#include "ApoioRetransmissao.h"

#include "fiscal/nfce/ReenvioNFCe.h"

#include "core/data/Dados.h"
#include "dfe/Serializador.h"
#include "base/dialogo/Dialogo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace nfce;
using apoio::contaLog;
using apoio::le;
using db::Decimal;

namespace {

// Expected amounts are written as text, so 7.70 is compared as an exact decimal and not as a
// rounded binary fraction.
Decimal D(const char *s) { return Decimal::fromString(QLatin1String(s)); }

// Holds what the tests share. The static members live for the whole suite because migrating and
// opening a database is needed once; the others belong to a single test.
class ReenvioNFCeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("reenvio_nfce")));
        amb_ = new apoio::Ambiente();
        banco_ = new teste::Banco(teste::BancoMigrado(QStringLiteral("reenvio_nfce")));
        dados_ = new TDados();
        dados_->Conexao.open(banco_->params());
        db::Connection &c = dados_->Conexao;
        // The migrated database may already hold company 1, so it is removed first and the insert
        // below cannot collide with its key.
        c.execute(QStringLiteral("DELETE FROM EMPRESA WHERE CODIGO = 1"));
        c.execute(QStringLiteral(
            "INSERT INTO EMPRESA (CODIGO, TIPO, RAZAO, FANTASIA, CNPJ, IE, CEP, ENDERECO, NUMERO, BAIRRO, CIDADE, UF, FONE, "
            "FUNDACAO, ID_CIDADE, ID_UF, CRT) VALUES (1, 'JURÍDICA', 'EMPRESA TESTE LTDA', 'LOJA', '11.222.333/0001-81', "
            "'111111111119', '01001000', 'RUA DAS FLORES', '100', 'CENTRO', 'SAO PAULO', 'SP', '', CURRENT_DATE, 3550308, 35, 1)"));
        c.execute(QStringLiteral("UPDATE OR INSERT INTO VENDAS_PARAMETROS (EMPRESA, AMBIENTE, CLIENTE_PADRAO) VALUES (1, 1, 1) MATCHING (EMPRESA)"));
        // Both products get ORIGEM 0, so a foreign origin can be seen only in the first digit of
        // the four-digit CST: '0102' is origin 0 and '2102' is origin 2. The item tests depend on
        // that difference.
        auto produto = [&](int codigo, const QString &cst, const char *aliq, const QString &unidade) {
            c.execute(QStringLiteral("INSERT INTO PRODUTO (CODIGO, EMPRESA, DESCRICAO, UNIDADE, NCM, TIPO, ATIVO, PR_VENDA, "
                                     "PR_CUSTO, MARGEM, ULT_COMPRA, ULT_COMPRA_ANTERIOR, QTD_ATUAL, QTD_MIN, ALIQ_ICM, ALIQ_PIS, "
                                     "ALIQ_COF, GRUPO, DT_CADASTRO, CSTICMS, CSOSN, CFOP, CSTS, ORIGEM) VALUES (%1, 1, 'PRODUTO %1', '%4', "
                                     "'22011000', 'PRODUTO', 'S', 1, 1, 0, 0, 0, 0, 0, %3, 0, 0, 1, CURRENT_DATE, '%2', '102', "
                                     "'5102', '49', 0)")
                          .arg(codigo).arg(cst).arg(QLatin1String(aliq)).arg(unidade));
        };
        produto(1, QStringLiteral("0102"), "0", QStringLiteral("UN"));
        produto(2, QStringLiteral("2102"), "18", QStringLiteral("KG"));
        // The only tax rates the tests add for this NCM: 10% federal for national goods, 20%
        // federal for imported goods, 18% state and 0% municipal. The amounts expected in the item
        // tests are worked out from these.
        c.execute(QStringLiteral("INSERT INTO IBPT (CODIGO, NACIONALFEDERAL, IMPORTADOSFEDERAL, ESTADUAL, MUNICIPAL) "
                                 "VALUES ('22011000', '10.00', '20.00', '18.00', '0')"));
        c.commit();
    }
    static void TearDownTestSuite()
    {
        // The connection goes before the database it is open on.
        delete dados_;
        delete banco_;
        delete amb_;
    }
    // Rebuilds the component, the service and the resend object, so flags such as Silencioso or
    // callbacks set by one test do not reach the next.
    void SetUp() override
    {
        amb_->configura(comp_);
        comp_.Csc = apoio::kCsc;
        svc_ = std::make_unique<TServiceNFCe>(dados_->Conexao, &comp_);
        reenvio_ = std::make_unique<TReenvioNFCe>(*dados_, *svc_);
        reenvio_->Versao = QStringLiteral("2026.12.17.1234");
        // Stands in for the user: every dialog is answered at once with button 0 and kept as
        // "title | text". Tests then compare this list, and an empty list proves that silent mode
        // asked nothing.
        TDialogo::DefinirRespondedor([this](const TPedidoDialogo &p) {
            dialogos_ << p.Titulo + QStringLiteral(" | ") + p.Texto;
            return TRespostaDialogo::Botao(0);
        });
    }
    // The responder is held statically and captures this fixture, which is destroyed after the
    // test, so it must be taken out here.
    void TearDown() override { TDialogo::DefinirRespondedor({}); }

    // A receipt of 42.30 paid with 30.00 and 20.00.
    TLinhaListaNFCe nota(const QString &extras = {}, const QString &valores = {})
    {
        // One number gives all the keys of a receipt. With n = 1 the receipt and its item are 1,
        // the sale is 5001 and the two payments are 10 and 11, so receipts never clash.
        const int n = ++codigo_;
        db::Connection &c = dados_->Conexao;
        // Each arg() fills the lowest marker still left, so the order of the calls matters: extra
        // columns, n (used for both CODIGO and NUMERO), the sale, then the extra values. The extra
        // columns and values must match in number and order; the leading comma is added only when
        // there are some.
        c.execute(QStringLiteral("INSERT INTO NFCE_MASTER (CODIGO, FK_VENDA, NUMERO, SERIE, FKEMPRESA, SITUACAO, CNF, TOTAL, "
                                 "SUBTOTAL, DESCONTO, OUTROS, DATA_EMISSAO, ID_CLIENTE, ABERTO, FLAG%1) VALUES (%2, %3, %2, '1', 1, "
                                 "'G', '12345678', 42.30, 42.30, 0, 0, CURRENT_DATE, 1, 'S', 'S'%4)")
                      .arg(extras.isEmpty() ? QString() : QStringLiteral(", ") + extras)
                      .arg(n)
                      .arg(5000 + n)
                      .arg(valores.isEmpty() ? QString() : QStringLiteral(", ") + valores));
        c.execute(QStringLiteral("INSERT INTO NFCE_DETALHE (CODIGO, FKVENDA, ITEM, ID_PRODUTO, NCM, CFOP, UNIDADE, QTD, PRECO, "
                                 "VALOR_ITEM, TOTAL, VDESCONTO, OUTROS, CSOSN, CST, CST_PIS, CST_COFINS) VALUES "
                                 "(%1, %1, 1, 1, '22011000', '5102', 'UN', 1, 42.30, 42.30, 42.30, 0, 0, '102', '0102', '49', '49')")
                      .arg(n));
        c.execute(QStringLiteral("INSERT INTO VENDAS_FPG (CODIGO, VENDAS_MASTER, TIPO, VALOR) VALUES (%1, %2, 'D', 30)").arg(n * 10).arg(5000 + n));
        c.execute(QStringLiteral("INSERT INTO VENDAS_FPG (CODIGO, VENDAS_MASTER, TIPO, VALOR) VALUES (%1, %2, 'D', 20)").arg(n * 10 + 1).arg(5000 + n));
        c.commit();
        // A snapshot of the row as a screen list would show it. It does not follow later changes
        // in the database, which the test of the outdated list relies on.
        return {n, 5000 + n, QStringLiteral("G"), D("42.30")};
    }

    static apoio::Ambiente *amb_;
    static teste::Banco *banco_;
    static TDados *dados_;
    // Never reset between tests, because the receipts of earlier tests stay in the shared
    // database.
    static int codigo_;
    // Declaration order matters: members are destroyed in reverse, so the resend object goes
    // before the service it was given, and the service before this component.
    TComponenteNFCe comp_;
    std::unique_ptr<TServiceNFCe> svc_;
    std::unique_ptr<TReenvioNFCe> reenvio_;
    QStringList dialogos_;
};
apoio::Ambiente *ReenvioNFCeTest::amb_ = nullptr;
teste::Banco *ReenvioNFCeTest::banco_ = nullptr;
TDados *ReenvioNFCeTest::dados_ = nullptr;
int ReenvioNFCeTest::codigo_ = 0;

} // namespace

// Covers the search for a 44-character access key inside free text, such as a rejection message,
// and the check of a single key.
TEST(ChaveNoTexto, FormaDaChaveEProcura)
{
    const QString chave = QStringLiteral("35261211222333000181650010000000011123456780");
    const QString alfa = QStringLiteral("352612AB2C3D4E5F6G7H650010000000011123456780");
    // The cases fix the limits of the search: a key between brackets is found, letters count in
    // the CNPJ part but only in upper case, and a run of 50 digits yields its first 44. In the
    // last case 43 digits, a space and 10 more give nothing, so digits are not joined across a
    // gap. The run of sevens also shows that the search goes by shape alone, since its modulo 11
    // check digit would be 3.
    const struct {
        QString texto, esperado;
    } casos[] = {
        {QStringLiteral("Rejeicao: Duplicidade [chNFe:") + chave + u']', chave},
        {QStringLiteral("x ") + alfa + u' ', alfa},
        {QStringLiteral("x 352612ab2c3d4e5f6g7h650010000000011123456780"), QString()},
        {QString(50, u'7'), QString(44, u'7')},
        {QString(43, u'7') + QStringLiteral(" ") + QString(10, u'1'), QString()},
    };
    for (const auto &c : casos)
        EXPECT_EQ(TReenvioNFCe::ProcurarChaveNoTexto(c.texto), c.esperado) << c.texto.toStdString();
    EXPECT_TRUE(TReenvioNFCe::ChaveNFCeValida(alfa));
    // The key starts with the numeric state code, so a letter there is refused although letters
    // are accepted further on.
    EXPECT_FALSE(TReenvioNFCe::ChaveNFCeValida(QStringLiteral("A") + chave.mid(1)));
}

// A resend must carry the same key as the first attempt, or the authority would see another
// document under the same number. The key includes the year and month of issue and the random
// code, so both rebuilds have to take these from stable data.
TEST_F(ReenvioNFCeTest, DuasReconstrucoesDaoAMesmaChaveEDataETroco)
{
    const TLinhaListaNFCe l = nota();
    dfe::Documento a = reenvio_->GerarNFCeDaVenda(l);
    dfe::Documento b = reenvio_->GerarNFCeDaVenda(l);
    EXPECT_EQ(a.ide.dhEmi, b.ide.dhEmi);
    EXPECT_EQ(dfe::preparaChave(a), dfe::preparaChave(b));
    EXPECT_EQ(a.ide.tpEmis, 1);
    // The layout allows 20 characters for verProc. "Kandrel " takes 8, which leaves 12 of the
    // version: 2026.12.17.1234 becomes 2026.12.17.1.
    EXPECT_EQ(a.ide.verProc, QStringLiteral("Kandrel 2026.12.17.1"));
    ASSERT_EQ(a.pag.size(), 2u);
    // 30.00 + 20.00 - 42.30 = 7.70. Both payments stay whole and the excess is given as change.
    EXPECT_EQ(a.vTroco.value_or(Decimal()), D("7.70"));
    ASSERT_EQ(a.det.size(), 1u);
}

// A receipt issued offline was printed with a key that contains emission type 9, so the rebuilt
// document must keep that type and the stored times, even when it is sent later over a working
// connection.
TEST_F(ReenvioNFCeTest, NotaOfflineGuardaTpEmis9EPrimeiraContingencia)
{
    const TLinhaListaNFCe l =
        nota(QStringLiteral("FLAG_CONTINGENCIA, DH_CONTINGENCIA, X_JUST, DH_EMISSAO_ORIGINAL"),
             QStringLiteral("'S', TIMESTAMP '2026-12-17 09:00:00', 'SEM REDE 1', TIMESTAMP '2026-12-17 08:59:00'"));
    const dfe::Documento d = reenvio_->GerarNFCeDaVenda(l);
    // The service's own mode stays online; type 9 belongs to the document alone.
    EXPECT_EQ(reenvio_->TipoEmissao, QStringLiteral("ON"));
    EXPECT_EQ(d.ide.tpEmis, 9);
    EXPECT_EQ(d.ide.dhCont, QDateTime(QDate(2026, 12, 17), QTime(9, 0)));
    EXPECT_EQ(d.ide.dhEmi, QDateTime(QDate(2026, 12, 17), QTime(8, 59)));
    // The stored reason has 10 characters and the layout asks for at least 15, so a fixed suffix
    // is added to it.
    EXPECT_EQ(d.ide.xJust, QStringLiteral("SEM REDE 1 (CONTINGENCIA OFFLINE)"));
}

// When the total in the list row and the stored receipt disagree, rebuilding stops with an error
// naming both amounts, and no payment is adjusted to close the gap.
TEST_F(ReenvioNFCeTest, TotaisDiferentesRecusamEmVezDeInventarPagamento)
{
    TLinhaListaNFCe l = nota();
    // Only the row in memory changes; the database still holds 42.30.
    l.Total = D("40.00");
    try {
        reenvio_->GerarNFCeDaVenda(l);
        FAIL() << "sem recusa";
    } catch (const std::runtime_error &e) {
        const QString m = QString::fromUtf8(e.what());
        EXPECT_TRUE(m.startsWith(QStringLiteral("Erro:")));
        EXPECT_TRUE(m.contains(QStringLiteral("40.00")) && m.contains(QStringLiteral("42.30"))) << e.what();
    }
    // silent: nothing is sent, the reason is kept in the row and the log
    const int antes = amb_->fake->requisicoes();
    // The same mismatch now goes through the full resend. It must return false instead of
    // throwing, since a silent run has nobody to answer a dialog.
    reenvio_->Silencioso = true;
    EXPECT_FALSE(reenvio_->RetransmitirNFCe(l));
    EXPECT_TRUE(dialogos_.isEmpty());
    EXPECT_LE(amb_->fake->requisicoes(), antes + 1);   // only the status query
    db::Query q(dados_->Conexao);
    q.exec(QStringLiteral("SELECT ULTIMO_XMOTIVO FROM NFCE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), l.Codigo}});
    ASSERT_TRUE(q.next());
    EXPECT_TRUE(q.field(0).asString().contains(QStringLiteral("42.30")));
    // The cursor is closed before the commit ends the transaction it reads in.
    q.close();
    dados_->Conexao.commit();
    EXPECT_EQ(contaLog(dados_->Conexao, QStringLiteral("FK_NFCE_MASTER = :M AND EVENTO = 'EXCECAO'"), {{QStringLiteral("M"), l.Codigo}}), 1);
}

// The first resend authorises the receipt and moves it from 'G' to 'T'. The second uses the same
// old row and must be stopped by the state in the database, not the one in the row.
TEST_F(ReenvioNFCeTest, RetransmissaoManualAutorizaEListaDesatualizadaAvisa)
{
    const TLinhaListaNFCe l = nota();
    EXPECT_TRUE(reenvio_->RetransmitirNFCe(l)) << dialogos_.join(u'\n').toStdString();
    const apoio::Nota n = le(dados_->Conexao, l.Codigo);
    EXPECT_EQ(n.situacao, QStringLiteral("T"));
    EXPECT_FALSE(n.protocolo.isEmpty());
    EXPECT_EQ(n.tentativas, 1);
    EXPECT_EQ(dialogos_.value(0).section(u'|', 0, 0).trimmed(), QStringLiteral("Pronto"));

    // the list still says 'G': a warning, nothing sent
    dialogos_.clear();
    int recargas = 0;
    // The callback lets the screen reload its list; the refused resend must call it once so the
    // user sees the current state.
    reenvio_->RecarregarLista = [&] { ++recargas; };
    EXPECT_FALSE(reenvio_->RetransmitirNFCe(l));
    ASSERT_EQ(dialogos_.size(), 1);
    EXPECT_TRUE(dialogos_[0].startsWith(QStringLiteral("Atenção | Esta NFCe foi atualizada por outro terminal"))) << dialogos_[0].toStdString();
    EXPECT_EQ(recargas, 1);
}

// The selected row of the screen; an authorised receipt carries the document's emission date
// and time and its XML file lands in the documents folder by CNPJ and month.
TEST_F(ReenvioNFCeTest, VendaAtualAutorizadaGravaDatasEArquivo)
{
    QTemporaryDir pasta;
    db::Connection &c = dados_->Conexao;
    // Points the documents folder to a temporary directory. This row is shared by the suite, so it
    // is cleared again at the end of the test.
    c.execute(QStringLiteral("UPDATE VENDAS_PARAMETROS SET PATHNFE = :P WHERE EMPRESA = 1"), {{QStringLiteral("P"), pasta.path()}});
    c.commit();
    // LinhaAtual is not set yet, which counts as no selection: the call returns false.
    EXPECT_FALSE(reenvio_->RetransmitirVendaAtual()) << "no row selected";

    const TLinhaListaNFCe l = nota();
    // The exit date and emission time start as null, so the matching values checked below can only
    // have been written by the resend.
    c.execute(QStringLiteral("UPDATE NFCE_MASTER SET DATA_EMISSAO = CURRENT_DATE - 3, DATA_SAIDA = NULL, HORA_EMISSAO = NULL "
                             "WHERE CODIGO = :C"), {{QStringLiteral("C"), l.Codigo}});
    c.commit();
    int recargas = 0;
    reenvio_->RecarregarLista = [&] { ++recargas; };
    reenvio_->LinhaAtual = [&] { return l; };
    ASSERT_TRUE(reenvio_->RetransmitirVendaAtual()) << dialogos_.join(u'\n').toStdString();
    // Both callbacks capture local variables by reference, while the resend object outlives this
    // function, so they are removed once used.
    reenvio_->LinhaAtual = nullptr;
    reenvio_->RecarregarLista = nullptr;
    EXPECT_EQ(recargas, 1);

    db::Query q(c);
    q.exec(QStringLiteral("SELECT DH_EMISSAO_ORIGINAL, DATA_EMISSAO, DATA_SAIDA, HORA_EMISSAO, HORA_SAIDA, CHAVE FROM NFCE_MASTER "
                          "WHERE CODIGO = :C"), {{QStringLiteral("C"), l.Codigo}});
    ASSERT_TRUE(q.next());
    const QDateTime dhEmi = q.field(0).asDateTime();
    ASSERT_TRUE(dhEmi.isValid());
    EXPECT_EQ(q.field(1).asDate(), dhEmi.date());
    EXPECT_EQ(q.field(2).asDate(), dhEmi.date());
    EXPECT_EQ(q.field(3).asTime().toString(QStringLiteral("HH:mm:ss")), dhEmi.time().toString(QStringLiteral("HH:mm:ss")));
    EXPECT_EQ(q.field(4).asTime().toString(QStringLiteral("HH:mm:ss")), dhEmi.time().toString(QStringLiteral("HH:mm:ss")));
    const QString chave = q.field(5).asString().trimmed();
    q.close();
    // The company's CNPJ is stored with punctuation but the folder uses its digits alone. The
    // month comes from the document's emission date, not from the day the file is written.
    QFile f(QDir(pasta.path()).filePath(QStringLiteral("11222333000181/") + dhEmi.date().toString(QStringLiteral("yyyyMM")) +
                                        QStringLiteral("/") + chave + QStringLiteral("-nfe.xml")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
    const QByteArray xml = f.readAll();
    // The protocol element shows that the saved file is the authorised document with the
    // authority's answer, not just the signed request.
    EXPECT_TRUE(xml.contains("<protNFe") && xml.contains(chave.toUtf8())) << xml.left(200).toStdString();
    c.execute(QStringLiteral("UPDATE VENDAS_PARAMETROS SET PATHNFE = NULL WHERE EMPRESA = 1"));
    c.commit();
}

// Rewrites the items from the product table and checks the recomputed taxes and total, then checks
// that one failing item leaves the whole receipt as it was.
TEST_F(ReenvioNFCeTest, ItensReescritosPeloCadastroNumaTransacao)
{
    const TLinhaListaNFCe l = nota();
    db::Connection &c = dados_->Conexao;
    // The second item has an empty unit, to be filled from the product. Its code starts at 90000
    // to stay clear of the item codes that nota() takes from the counter.
    c.execute(QStringLiteral("INSERT INTO NFCE_DETALHE (CODIGO, FKVENDA, ITEM, ID_PRODUTO, UNIDADE, TOTAL, VALOR_ITEM, VDESCONTO, OUTROS) "
                             "VALUES (%1, %2, 2, 2, '', 10.05, 10.05, 0, 0)").arg(90000 + l.Codigo).arg(l.Codigo));
    c.commit();
    reenvio_->RecalcularItensPeloCadastro(l.Codigo);
    db::Query q(c);
    q.exec(QStringLiteral("SELECT ITEM, UNIDADE, BASE_ICMS, VALOR_ICMS, TRIB_FED, TRIB_IMP, TRIB_EST FROM NFCE_DETALHE "
                          "WHERE FKVENDA = :M ORDER BY ITEM"), {{QStringLiteral("M"), l.Codigo}});
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.field(1).asString(), QStringLiteral("UN"));
    EXPECT_EQ(q.field(2).asDecimal(), Decimal());   // rate 0: no base
    // National goods: 10% of 42.30 is 4.23.
    EXPECT_EQ(q.field(4).asDecimal(), D("4.23"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.field(0).asInt(), 2);
    EXPECT_EQ(q.field(1).asString(), QStringLiteral("KG"));
    // 18% of 10.05 is 1.809, rounded to 1.81.
    EXPECT_EQ(q.field(3).asDecimal(), D("1.81"));
    EXPECT_EQ(q.field(4).asDecimal(), Decimal());   // origin 2: imported
    // The federal share of imported goods goes to its own column: 20% of 10.05 is 2.01, and the
    // national column stays at zero.
    EXPECT_EQ(q.field(5).asDecimal(), D("2.01"));
    q.close();
    // The receipt's total follows its items: 42.30 + 10.05 = 52.35.
    EXPECT_EQ(c.scalar(QStringLiteral("SELECT TOTAL FROM NFCE_MASTER WHERE CODIGO = %1").arg(l.Codigo)).value<Decimal>(), D("52.35"));
    c.commit();

    // a product gone: nothing of the receipt changes
    c.execute(QStringLiteral("UPDATE NFCE_DETALHE SET ID_PRODUTO = 999, CFOP = 'XXXX' WHERE CODIGO = %1").arg(90000 + l.Codigo));
    // A marker on the item whose product still exists. If that item were rewritten and kept, its
    // CFOP would turn back into the product's 5102.
    c.execute(QStringLiteral("UPDATE NFCE_DETALHE SET CFOP = 'YYYY' WHERE CODIGO = %1").arg(l.Codigo));
    // Without this commit, the rollback of the failed call would also undo the markers and the
    // check below would prove nothing.
    c.commit();
    EXPECT_THROW(reenvio_->RecalcularItensPeloCadastro(l.Codigo), std::runtime_error);
    EXPECT_EQ(c.scalar(QStringLiteral("SELECT CFOP FROM NFCE_DETALHE WHERE CODIGO = %1").arg(l.Codigo)).toString(), QStringLiteral("YYYY"));
    c.commit();
}

TEST_F(ReenvioNFCeTest, NcmForaDoIbptDaTributoAproximadoZero)
{
    // The checkout issued the receipt with zero approximate taxes; the back office keeps it so.
    const TLinhaListaNFCe l = nota();
    db::Connection &c = dados_->Conexao;
    // The new code has no row in the tax table. The change is committed to the shared product
    // table and stays there for tests that run later.
    c.execute(QStringLiteral("UPDATE PRODUTO SET NCM = '99999999' WHERE CODIGO IN (SELECT ID_PRODUTO FROM NFCE_DETALHE WHERE FKVENDA = %1)")
                  .arg(l.Codigo));
    c.commit();
    EXPECT_NO_THROW(reenvio_->RecalcularItensPeloCadastro(l.Codigo));
    EXPECT_EQ(c.scalar(QStringLiteral("SELECT SUM(TRIB_MUN + TRIB_EST + TRIB_FED + TRIB_IMP) FROM NFCE_DETALHE WHERE FKVENDA = %1")
                           .arg(l.Codigo))
                  .value<Decimal>(),
              Decimal());
    // Shows that the item was really rewritten from the product, so the zero taxes above are a
    // result and not values left untouched.
    EXPECT_EQ(c.scalar(QStringLiteral("SELECT MAX(NCM) FROM NFCE_DETALHE WHERE FKVENDA = %1").arg(l.Codigo)).toString(),
              QStringLiteral("99999999"));
    c.commit();
}

// An attempt with status 0 and no reason text had no answer from the authority. It leaves two log
// rows, the sending and the exception, but counts as one attempt.
TEST_F(ReenvioNFCeTest, TentativaManualSemRespostaGravaEnvioEExcecao)
{
    const TLinhaListaNFCe l = nota();
    // The error text is handed over through this field, so it has to be set before the attempt is
    // recorded.
    reenvio_->UltimaExcecaoMsg = QStringLiteral("Couldn't connect to server");
    reenvio_->RegistrarTentativaManual(l.Codigo, l.FkVenda, QStringLiteral("3526"), 0, QString());
    EXPECT_EQ(contaLog(dados_->Conexao, QStringLiteral("FK_NFCE_MASTER = :M AND EVENTO = 'ENVIO' AND TIPO_EMISSAO = 'ON'"),
                       {{QStringLiteral("M"), l.Codigo}}), 1);
    EXPECT_EQ(contaLog(dados_->Conexao, QStringLiteral("FK_NFCE_MASTER = :M AND EVENTO = 'EXCECAO' AND CSTAT = 0"),
                       {{QStringLiteral("M"), l.Codigo}}), 1);
    EXPECT_EQ(le(dados_->Conexao, l.Codigo).tentativas, 1);
}

TEST_F(ReenvioNFCeTest, RespostaMostradaEValidacaoLocalSilenciosa)
{
    // With status 0 there is no answer to quote, so the text must not show a status number; a real
    // status is shown together with its reason.
    reenvio_->MostrarRetornoSefaz(0, QString(), QStringLiteral("Element '{http://www.portalfiscal.inf.br/nfe}CFOP': invalid"));
    reenvio_->MostrarRetornoSefaz(778, QStringLiteral("Rejeicao: NCM inexistente"), QString());
    ASSERT_EQ(dialogos_.size(), 2);
    EXPECT_TRUE(dialogos_[0].startsWith(QStringLiteral("Atenção | ")));
    EXPECT_FALSE(dialogos_[0].contains(QStringLiteral("cStat ")));
    EXPECT_TRUE(dialogos_[1].endsWith(QStringLiteral("cStat 778: Rejeicao: NCM inexistente"))) << dialogos_[1].toStdString();

    // a document the local rules refuse: silent mode keeps the reason in the row
    const TLinhaListaNFCe l = nota();
    dfe::Documento d = reenvio_->GerarNFCeDaVenda(l);
    // 6102 is a sale to another state, while an NFC-e covers sales within the state, so the local
    // rules refuse it before anything is sent.
    d.det.front().prod.CFOP = QStringLiteral("6102");
    reenvio_->Silencioso = true;
    dialogos_.clear();
    EXPECT_FALSE(reenvio_->ValidarNotaAntesDeEnviar(d, l.Codigo));
    EXPECT_TRUE(dialogos_.isEmpty());
    EXPECT_TRUE(dados_->Conexao.scalar(QStringLiteral("SELECT ULTIMO_XMOTIVO FROM NFCE_MASTER WHERE CODIGO = %1").arg(l.Codigo))
                    .toString().startsWith(QStringLiteral("Validacao local: ")));
    dados_->Conexao.commit();
}

// Importing an XML replaces the receipt's items and total. The faulty copy is tried first, so the
// original receipt is there to show that a failed import changes nothing.
TEST_F(ReenvioNFCeTest, ReimportarXMLReescreveNotaEItensNumaTransacao)
{
    const TLinhaListaNFCe l = nota();
    db::Connection &c = dados_->Conexao;
    dfe::Documento amostra = fakes::amostraNFCe(3, 777);
    const dfe::NFeGerada g = dfe::geraNFe(amostra, *amb_->assinador, apoio::kCsc);
    QByteArray ruim = g.xml;
    ruim.replace("<uCom>UN</uCom>", "<uCom>UNIDADES</uCom>");   // does not fit the item's unit column
    EXPECT_THROW(reenvio_->ReimportarXMLNaNota(l.Codigo, QString::fromUtf8(ruim)), std::exception);
    // The single old item and its total must survive, so whatever the import had removed or
    // written before the failure has to be undone.
    EXPECT_EQ(c.scalar(QStringLiteral("SELECT COUNT(*) FROM NFCE_DETALHE WHERE FKVENDA = %1").arg(l.Codigo)).toInt(), 1);
    EXPECT_EQ(c.scalar(QStringLiteral("SELECT TOTAL FROM NFCE_MASTER WHERE CODIGO = %1").arg(l.Codigo)).value<Decimal>(), D("42.30"));
    c.commit();

    reenvio_->ReimportarXMLNaNota(l.Codigo, QString::fromUtf8(g.xml));
    db::Query q(c);
    q.exec(QStringLiteral("SELECT ITEM, UNIDADE, VALOR_ITEM, CST, CST_PIS FROM NFCE_DETALHE WHERE FKVENDA = :M ORDER BY ITEM"),
           {{QStringLiteral("M"), l.Codigo}});
    int n = 0;
    while (q.next()) {
        ++n;
        // Items are numbered from 1 without gaps, in the order of the query.
        EXPECT_EQ(q.field(0).asInt(), n);
        EXPECT_EQ(q.field(1).asString(), QStringLiteral("UN"));
        EXPECT_EQ(q.field(3).asString(), QStringLiteral("0102"));
        EXPECT_EQ(q.field(4).asString(), QStringLiteral("49"));
    }
    // Checked after the loop because an empty result would skip every comparison inside it and
    // pass.
    EXPECT_EQ(n, 3);
    // The expected total is read from the XML itself, so the test does not depend on the amounts
    // of the sample.
    const QString vNF = dfe::textoElemento(g.xml, "vNF");
    EXPECT_EQ(c.scalar(QStringLiteral("SELECT TOTAL FROM NFCE_MASTER WHERE CODIGO = %1").arg(l.Codigo)).value<Decimal>(),
              Decimal::fromString(vNF));
    // the rebuilt items carry their totals: the receipt no longer counts as divergent
    EXPECT_TRUE(c.scalar(QStringLiteral("SELECT M.TOTAL - COALESCE((SELECT SUM(COALESCE(D.TOTAL, 0) + COALESCE(D.OUTROS, 0)) FROM NFCE_DETALHE D "
                                       "WHERE D.FKVENDA = M.CODIGO), 0) FROM NFCE_MASTER M WHERE M.CODIGO = %1").arg(l.Codigo)).value<Decimal>().isZero());
    c.commit();
}
