// The NFC-e screen's month close, list report and technical details.
#include "ApoioTelaNFCe.h"

#include "base/util/Parada.h"
#include "fiscal/nfce/FechamentoNFCe.h"

#include <QDir>
#include <QFile>
#include <atomic>
#include <zip.h>

using namespace nfce;

namespace {

// Exercises the month close of NFC-e receipts against a test database: which totals disagree, what
// blocks the close, and which XML, PDF and zip files it writes. The same fixture also checks the
// list report, the technical text, the sweep texts, the queue switch, the e-mail data and a stop
// request. Tests insert rows through notaComItem, build a close object with fechamento, then run
// Gerar through falha so that an exception can be compared as text. Rows and files stay in place
// through a test, so later steps build on earlier ones.
class FechamentoNFCeTest : public apoio::TelaNFCe {
protected:
    void SetUp() override
    {
        // The base fixture goes first because produto needs what it prepares; the items inserted
        // by notaComItem all point to this product 1.
        TelaNFCe::SetUp();
        produto(1, 10);
    }
    // A receipt of the company whose total agrees with its one item.
    void notaComItem(int codigo, const QString &sit, int total, const QVariantHash &extra = {}, int empresa = 1)
    {
        // These are defaults only: inserting into the hash replaces an existing key, so an entry
        // of extra with the same name wins over the parameter.
        QVariantHash v{{QStringLiteral("SITUACAO"), sit}, {QStringLiteral("TOTAL"), total}, {QStringLiteral("FKEMPRESA"), empresa}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            v.insert(it.key(), it.value());
        nota(codigo, v);
        itemNota(codigo, codigo, 1, 1);
        // Runs after itemNota because it updates the row just inserted. Forcing the item to 10
        // with no other expenses makes the total argument decide the outcome: 10 agrees, 99
        // diverges.
        m->sql(QStringLiteral("UPDATE NFCE_DETALHE SET TOTAL = 10, OUTROS = 0 WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}});
    }
    // Returns a close that is configured but not yet run, so a test can still set PastaModelos or
    // Progresso before calling Gerar.
    std::unique_ptr<TFechamentoMesNFCe> fechamento(const QDate &de, const QDate &ate)
    {
        auto f = std::make_unique<TFechamentoMesNFCe>(m->d());
        f->LerConfiguracao();
        f->De = de;
        f->Ate = ate;
        return f;
    }
    // Turns a thrown std::exception into its message and a normal return into an empty string, so
    // comparing with QString() means "did not throw". Anything not derived from std::exception
    // passes through and fails the test.
    static QString falha(const std::function<void()> &f)
    {
        try {
            f();
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
        return QString();
    }
};

TEST_F(FechamentoNFCeTest, DivergentesSoDaEmpresaAtivaEListadosSemReparo)
{
    notaComItem(1, QStringLiteral("T"), 10);
    notaComItem(2, QStringLiteral("T"), 99);                 // divergent
    notaComItem(3, QStringLiteral("I"), 99);                 // a voided row is never listed
    notaComItem(4, QStringLiteral("T"), 99, {}, 2);          // another company's
    notaComItem(5, QStringLiteral("R"), 99);                 // listed for repair, does not block the close
    notaComItem(6, QStringLiteral("T"), 12);                 // item 10 + other expenses 2: in agreement
    // The item now adds up to 10 + 2 = 12, the total of receipt 6. Without this update it would
    // join the divergent ones.
    m->sql(QStringLiteral("UPDATE NFCE_DETALHE SET OUTROS = 2 WHERE CODIGO = 6"));
    const QDate de(2026, 12, 1), ate(2026, 12, 31);
    std::vector<int> numeros;
    for (const auto &n : NotasDivergentes(m->c(), 1, de, ate))
        numeros.push_back(n.Numero);
    // The two functions differ on rejected receipts: this list includes 5 (situation R), while the
    // one that blocks the close returns only 2.
    EXPECT_EQ(numeros, (std::vector<int>{2, 5}));
    EXPECT_EQ(NotasComTotalDivergente(m->c(), 1, de, ate), (std::vector<int>{2}));
    EXPECT_EQ(TextoNotasDivergentes({2, 7}), QStringLiteral("Recupere as NFC-e:\r\n\r\n2\r\n7"));
    // listing repairs nothing
    EXPECT_EQ(m->valor(QStringLiteral("SELECT CAST(TOTAL AS INTEGER) FROM NFCE_MASTER WHERE CODIGO = 2")).toInt(), 99);
    // Receipt 4 shows up once its own company is asked for, so its absence above comes from the
    // company filter and not from its data.
    EXPECT_TRUE(NotasComTotalDivergente(m->c(), 2, de, ate).size() == 1);
}

TEST_F(FechamentoNFCeTest, FechamentoRecusaPeriodoEPendentesEGeraArquivosDoMes)
{
    // period across months
    auto f = fechamento(QDate(2026, 2, 1), QDate(2027, 1, 31));
    EXPECT_EQ(falha([&] { f->Gerar(); }), QStringLiteral("Período Inválido"));
    // The shortest overrun, a single day into March, is refused as well; a range check by number
    // of days would not be enough.
    EXPECT_FALSE(PeriodoDeUmMes(QDate(2026, 2, 1), QDate(2026, 3, 1)));

    // Real signed and authorised XML is needed because the close renders a PDF for each of these
    // receipts and names the files by the access key.
    const dfe::NFeGerada g1 = assinada(801);
    const QByteArray p1 = autorizar(g1).processado;
    const dfe::NFeGerada g2 = assinada(802);
    const QByteArray p2 = autorizar(g2).processado;
    notaComItem(1, QStringLiteral("T"), 10, {{QStringLiteral("XML"), QString::fromUtf8(p1)}, {QStringLiteral("NUMERO"), 801}});
    notaComItem(2, QStringLiteral("C"), 10, {{QStringLiteral("XML"), QString::fromUtf8(p2)}, {QStringLiteral("NUMERO"), 802},
                                             {QStringLiteral("XML_CANCELAMENTO"), QStringLiteral("<procEventoNFe/>")}});
    notaComItem(3, QStringLiteral("R"), 10);
    notaComItem(4, QStringLiteral("G"), 10);
    notaComItem(5, QStringLiteral("G"), 10, {}, 2);          // another company's pending receipt
    notaComItem(6, QStringLiteral("T"), 10, {{QStringLiteral("DATA_EMISSAO"), QDate(2026, 11, 30)}});   // outside, no XML

    // The period starts on the 5th, yet the files below are still named 202612: the name comes
    // from the year and month, not from the days.
    f = fechamento(QDate(2026, 12, 5), QDate(2026, 12, 31));
    const QString pendentes = QStringLiteral("Existem NFC-E com DUPLICIDADE, GRAVADO E/OU OFFLINE!\r\nNão é possível continuar!");
    EXPECT_EQ(falha([&] { f->Gerar(); }), pendentes);
    // The paths can be read although Gerar has just failed. They say where files would go, not
    // that they exist, which the zip check below relies on.
    const TArquivosFechamento a = f->Arquivos();
    EXPECT_FALSE(QFile::exists(a.Zip));

    // Only receipt 4 leaves the pending state. Receipt 3 (R) and the other company's receipt 5 (G)
    // stay as they were, so the success that follows shows that neither blocks the close.
    m->sql(QStringLiteral("UPDATE NFCE_MASTER SET SITUACAO = 'X' WHERE CODIGO = 4"));
    QStringList zipados;
    // A fatal assertion, since everything below reads the files this call writes.
    ASSERT_EQ(falha([&] { zipados = f->Gerar(); }), QString());
    const QString cnpj = fakes::certificadosTeste().cnpj;
    EXPECT_EQ(a.Zip, pasta + QStringLiteral("/NFCe/XML/") + cnpj + QStringLiteral("/202612.zip"));
    EXPECT_EQ(a.PdfLista, pasta + QStringLiteral("/NFCe/XML/") + cnpj + QStringLiteral("/202612/Lista NFC-e 202612.pdf"));
    EXPECT_EQ(a.Assunto, QStringLiteral("XML E DANFE NFC-e REF. 202612"));
    EXPECT_TRUE(QFile::exists(a.PdfLista));
    EXPECT_TRUE(QFile::exists(pasta + QStringLiteral("/NFCe/PDF/") + g1.chave + QStringLiteral("-nfe.PDF")));
    EXPECT_TRUE(QFile::exists(pasta + QStringLiteral("/NFCe/PDF/") + g2.chave + QStringLiteral("-nfe.PDF")));
    EXPECT_EQ(zipados.size(), 3);   // two receipts and the cancellation
    int erro = 0;
    zip_t *z = zip_open(QFile::encodeName(a.Zip).constData(), ZIP_RDONLY, &erro);
    // Stops here when the archive did not open, before the null handle reaches the calls below.
    ASSERT_NE(z, nullptr);
    QStringList nomes;
    // Each name is copied into a QString while the archive is open; the pointers from zip_get_name
    // belong to the archive and end with zip_close.
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i)
        nomes << QString::fromUtf8(zip_get_name(z, zip_uint64_t(i), 0));
    zip_close(z);
    // Entry order in the zip is not part of the check. Once sorted, the -can file of the second
    // key comes before its -nfe file.
    nomes.sort();
    EXPECT_EQ(nomes, (QStringList{g1.chave + QStringLiteral("-nfe.xml"), g2.chave + QStringLiteral("-can.xml"),
                                  g2.chave + QStringLiteral("-nfe.xml")}));

    // the list through the report template "ListadeNFCe"
    QFile::remove(a.PdfLista);
    f->PastaModelos = QStringLiteral(VAREJO_RELATORIOS_FONTE);
    f->GerarPdfDaLista();
    QFile pdf(a.PdfLista);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(4) == "%PDF");

    // a T receipt without XML stops the close with its number
    notaComItem(7, QStringLiteral("T"), 10, {{QStringLiteral("NUMERO"), 807}});
    EXPECT_EQ(falha([&] { f->Gerar(); }), QStringLiteral("ERRO XML não encontrado NFCe. 807"));
}

TEST_F(FechamentoNFCeTest, RelatorioDaListaSoDaSituacao)
{
    // The keys are plain markers to search for in the HTML; the two rows differ in situation but
    // share company and period.
    notaComItem(1, QStringLiteral("R"), 10, {{QStringLiteral("CHAVE"), QStringLiteral("CHAVE-REJEITADA")}});
    notaComItem(2, QStringLiteral("T"), 10, {{QStringLiteral("CHAVE"), QStringLiteral("CHAVE-AUTORIZADA")}});
    int linhas = 0;
    const QString html = MontarRelatorioLista(m->c(), QLatin1Char('R'), 1, QDate(2026, 12, 1), QDate(2026, 12, 31), linhas);
    EXPECT_GT(linhas, 0);
    EXPECT_TRUE(html.contains(QStringLiteral("CHAVE-REJEITADA")));
    EXPECT_FALSE(html.contains(QStringLiteral("CHAVE-AUTORIZADA")));
    EXPECT_TRUE(html.contains(QStringLiteral("REJEITADAS - 01/12/2026 a 31/12/2026")));
    // linhas still holds the positive count of the previous call, so the zero below shows that the
    // function resets it when no row matches.
    MontarRelatorioLista(m->c(), QLatin1Char('D'), 1, QDate(2026, 12, 1), QDate(2026, 12, 31), linhas);
    EXPECT_EQ(linhas, 0);
}

TEST_F(FechamentoNFCeTest, TextoTecnicoEVarredura)
{
    // TemCStat and TemTentativas are left unset, which makes the text show "-" for the status and
    // a blank for the attempts instead of a number.
    TLinhaNFCe l;
    l.Codigo = 1;
    l.Chave = QStringLiteral("3526");
    l.Situacao = QStringLiteral("R");
    const QString igual(70, QLatin1Char('='));
    const QString vazio = TextoTecnico(m->c(), l);
    EXPECT_EQ(vazio, QStringLiteral("NFCe selecionada\r\n") + igual + QStringLiteral("\r\nChave:        3526\r\nSituação:     R\r\n"
              "cStat:        -\r\nProtocolo:    (nenhum)\r\nTentativas:   \r\nÚltima em:    (nunca)\r\n") + igual
              + QStringLiteral("\r\nÚltima mensagem SEFAZ:\r\n\r\n(sem mensagem)\r\n\r\n") + igual
              + QStringLiteral("\r\nHistórico completo (LOG_NFCE)\r\n") + igual
              + QStringLiteral("\r\n\r\n(nenhum evento registrado para esta NFCe)\r\n"));

    m->sql(QStringLiteral("INSERT INTO LOG_NFCE (CODIGO, FK_NFCE_MASTER, DATAHORA, EVENTO, TIPO_EMISSAO, CSTAT, XMOTIVO, MENSAGEM) VALUES "
                          "(1, 1, '2026-12-10 08:00:00', 'ENVIO', 'ON', NULL, NULL, 'Retransmissao manual (F5) pelo Orvalen')"));
    // Five seconds later than the first row, with an empty emission type and a reason in XMOTIVO
    // instead of MENSAGEM, to cover the other form of a history entry.
    m->sql(QStringLiteral("INSERT INTO LOG_NFCE (CODIGO, FK_NFCE_MASTER, DATAHORA, EVENTO, TIPO_EMISSAO, CSTAT, XMOTIVO) VALUES "
                          "(2, 1, '2026-12-10 08:00:05', 'RETORNO', '', 539, 'Duplicidade')"));
    // The flag goes with the value: UltimoCStat counts as present only when TemCStat is set, and
    // Tentativas likewise with TemTentativas.
    l.TemCStat = true;
    l.UltimoCStat = 539;
    l.Protocolo = QStringLiteral("135");
    l.TemTentativas = true;
    l.Tentativas = 2;
    l.UltimaTentativa = QDateTime(QDate(2026, 12, 10), QTime(8, 0, 5));
    l.UltimoXMotivo = QStringLiteral("Duplicidade");
    const QString t = TextoTecnico(m->c(), l);
    EXPECT_TRUE(t.contains(QStringLiteral("cStat:        539\r\nProtocolo:    135\r\nTentativas:   2\r\nÚltima em:    10/12/2026 08:00:05")));
    // The history is newest first, the reverse of the insertion order. An entry shows cStat when
    // it has one, the emission type when not empty, and then the reason or the message on its own
    // line.
    EXPECT_TRUE(t.endsWith(QStringLiteral("[10/12 08:00:05] RETORNO        cStat=539\r\n    Duplicidade\r\n"
                                          "[10/12 08:00:00] ENVIO          (ON)\r\n    Retransmissao manual (F5) pelo Orvalen\r\n")))
        << t.toStdString();

    QString ultima, proxima;
    const QDateTime base(QDate(2026, 12, 10), QTime(8, 0, 0));
    // The next sweep is due 300 seconds after the last. At 180 there are 120 left, shown as 2 min;
    // at 299 the single second left still shows as 1 min; from 300 on, overdue included, no figure
    // is given.
    const struct { int segundos; QString esperado; } casos[] = {
        {180, QStringLiteral("em ~2 min")}, {299, QStringLiteral("em ~1 min")}, {300, QStringLiteral("a qualquer momento")},
        {900, QStringLiteral("a qualquer momento")}};
    for (const auto &c : casos) {
        TextosVarredura(base, base.addSecs(c.segundos), ultima, proxima);
        EXPECT_EQ(proxima, c.esperado) << c.segundos;
    }
    EXPECT_EQ(ultima, QStringLiteral("10/12/2026 08:00:00"));
    // An invalid date stands for a sweep that has not happened yet, and replaces both texts left
    // by the loop.
    TextosVarredura(QDateTime(), base, ultima, proxima);
    EXPECT_EQ(ultima + QLatin1Char('|') + proxima, QStringLiteral("nunca rodou ainda|aguardando o primeiro ciclo"));

    // the queue switch
    m->sql(QStringLiteral("UPDATE CONFIG SET AUTO_RETRY_NFCE = NULL"));
    EXPECT_TRUE(LerFilaLigada(m->c()));
    GravarFilaLigada(m->c(), false);
    EXPECT_EQ(coluna(QStringLiteral("SELECT AUTO_RETRY_NFCE FROM CONFIG")), QStringLiteral("N"));
    EXPECT_FALSE(LerFilaLigada(m->c()));
}

} // namespace

namespace {

TEST_F(FechamentoNFCeTest, EmailEWhatsAppDaNota)
{
    const dfe::NFeGerada g = assinada(901);
    const QString xml = QString::fromUtf8(autorizar(g).processado);
    TLinhaNFCe l;
    l.Numero = 901;
    l.Chave = g.chave;
    l.Situacao = QStringLiteral("T");
    // The surrounding spaces are deliberate: the recipient must come out trimmed.
    l.Email = QStringLiteral(" cliente@exemplo.com.br ");
    const QString pdfs = pasta + QStringLiteral("/NFCe/PDF");
    const TEmailNFCe e = PrepararEmailNFCe(pdfs, l, xml);
    EXPECT_EQ(e.Para, QStringLiteral("cliente@exemplo.com.br"));
    EXPECT_EQ(e.Assunto, QStringLiteral("NFC-e nº 901"));
    EXPECT_EQ(e.Mensagem, QStringLiteral("SEGUE EM ANEXO XML E DANFE NFC-e nº 901"));
    EXPECT_EQ(e.Anexos, (QStringList{pdfs + QLatin1Char('/') + g.chave + QStringLiteral("-nfe.xml"),
                                     pdfs + QLatin1Char('/') + g.chave + QStringLiteral("-nfe.PDF")}));
    // the PDF already there is not written again
    const QString pdf = e.Anexos.last();
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Overwrites the PDF with a marker no renderer would produce. If PdfDaNota wrote the file
    // again, the marker would be gone when it is read back.
    f.write("marca");
    f.close();
    EXPECT_EQ(PdfDaNota(pdfs, xml, false, {}, {}, {}), pdf);
    QFile lido(pdf);
    ASSERT_TRUE(lido.open(QIODevice::ReadOnly));
    EXPECT_EQ(lido.readAll(), QByteArray("marca"));
    // Without XML there is nothing to draw, and the result is an empty path rather than an
    // exception.
    EXPECT_TRUE(PdfDaNota(pdfs, QString(), false, {}, {}, {}).isEmpty());
    EXPECT_EQ(MensagemWhatsAppNFCe(901), QStringLiteral("Conforme solicitado, segue o DANFE da NFC-e número 901."));
}

} // namespace

namespace {

// A stop request (SIGTERM) ends the month close between two notes: the rest is not written, no
// zip is made, and the long work is over when the failure reaches the screen.
TEST_F(FechamentoNFCeTest, PedidoDeParadaEncerraEntreDuasNotas)
{
    // Atomic because the callback may run on several threads at once.
    std::atomic<int> geradas{0};
    parada::Limpar();
    try {
        GerarEmParalelo(
            500,
            [&](std::size_t) {
                // The increment and the comparison use one atomic result, so exactly one call sees
                // 20 and asks for the stop.
                if (++geradas == 20)
                    parada::Pedir();
            },
            {}, 500);
        ADD_FAILURE() << "went on after the stop request";
    } catch (const parada::TParadaPedida &) {
    }
    // Not exactly 20: items already under way when the stop is requested may still finish, so a
    // small margin is allowed, far below the 500 asked for.
    EXPECT_LT(geradas.load(), 30);
    // The request stays set until cleared; left over, it could end the close below before
    // Progresso is reached.
    parada::Limpar();

    const dfe::NFeGerada g1 = assinada(801);
    notaComItem(1, QStringLiteral("T"), 10, {{QStringLiteral("XML"), QString::fromUtf8(autorizar(g1).processado)}, {QStringLiteral("NUMERO"), 801}});
    auto f = fechamento(QDate(2026, 12, 1), QDate(2026, 12, 31));
    // Starts at -1 so that a Progresso that was never called can be told from one that saw no work
    // running.
    int emAndamento = -1;
    // Reads the count from inside the running close and then asks for the stop, so the request
    // arrives after the work has begun.
    f->Progresso = [&](int, int) {
        emAndamento = parada::TrabalhosEmAndamento();
        parada::Pedir();
    };
    EXPECT_THROW(f->Gerar(), parada::TParadaPedida);
    // Cleared before the checks, so a failing one does not leave the request set for later tests.
    parada::Limpar();
    EXPECT_EQ(emAndamento, 1) << "the ending by signal waits while the close runs";
    // The count is back to zero although Gerar left by exception, so an interrupted close does not
    // keep the ending waiting.
    EXPECT_EQ(parada::TrabalhosEmAndamento(), 0);
    EXPECT_FALSE(QFile::exists(f->Arquivos().Zip));
    EXPECT_FALSE(QFile::exists(f->Arquivos().PdfLista));
}

} // namespace
