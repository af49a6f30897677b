// The MDF-e list's rules: the statement and the button rule, the 30-day count, cancelling and
// recovering by the authority's answer, the closing window with its reconciliation, and the
// events after transmission with their validators and chains.
#define VAREJO_BANCO_MDFE "transport_mdfe_lista"
#include "ApoioMDFe.h"

#include "base/dialogo/Dialogo.h"
#include "fiscal/transport/mdfe/AcoesMDFe.h"
#include "fiscal/transport/mdfe/EncerramentoMDFe.h"
#include "fiscal/transport/mdfe/ListaMDFe.h"

#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// Questions answered from a queue; plain messages (one button) are acknowledged. A confirmation
// of a text that the live validator holds back is a fault of the test's script.
QList<TRespostaDialogo> respostas;
// Every call replaces the script as a whole: new answers, an empty request log and a fresh
// responder. A test therefore calls it just before each action it wants to observe, and whatever
// mensagens() and rotulos() return afterwards belongs to that action alone.
void roteiro(const QList<TRespostaDialogo> &r)
{
    // The answers live outside the function because the responder captures nothing and keeps
    // running after this call has returned.
    respostas = r;
    TDialogo::LimparPedidos();
    TDialogo::DefinirRespondedor([](const TPedidoDialogo &p) {
        // A message with a single button uses up no answer, so a script lists only the real
        // questions. A notice that an action adds or drops does not shift the answers that follow
        // it.
        if (p.Especie == TPedidoDialogo::peMensagem && p.Opcoes.size() <= 1)
            return TRespostaDialogo::Botao(0);
        // An exhausted script leaves the question as Esc would. So roteiro({}) means that no
        // question is expected, and an unexpected one makes the action give up instead of
        // proceeding.
        if (respostas.isEmpty())
            return TRespostaDialogo::Sair();
        // Answers are taken strictly in the order listed, so a script must follow the order in
        // which the action asks.
        const TRespostaDialogo x = respostas.takeFirst();
        // ADD_FAILURE marks the test as failed without stopping it, and the answer is still
        // delivered. Questions without a validator, such as a choice between buttons, skip this
        // check.
        if (x.Opcao == 1 && p.Validar && !p.Validar(x.Texto).Libera)
            ADD_FAILURE() << "confirmado sem liberar: " << p.Rotulo.toStdString() << " / " << x.Texto.toStdString();
        return x;
    });
}
// In a two-button question, button 1 goes ahead and button 0 declines. In a choice list 0 is an
// ordinary option, which is why opcao() exists beside these two.
TRespostaDialogo sim() { return TRespostaDialogo::Botao(1); }
TRespostaDialogo nao() { return TRespostaDialogo::Botao(0); }
TRespostaDialogo txt(const QString &t) { return TRespostaDialogo::Digitar(t); }
TRespostaDialogo opcao(int i) { return TRespostaDialogo::Botao(i); }
// The plain messages shown, "title|text".
QStringList mensagens()
{
    // The condition is the same one the responder uses, so this returns exactly the requests that
    // were acknowledged without using up an answer.
    QStringList r;
    for (const TPedidoDialogo &p : TDialogo::Pedidos())
        if (p.Especie == TPedidoDialogo::peMensagem && p.Opcoes.size() <= 1)
            r << p.Titulo + u'|' + p.Texto;
    return r;
}
// Covers every request, questions included, in the order shown. Tests use it to find out whether
// one particular question was asked or skipped.
QStringList rotulos()
{
    QStringList r;
    for (const TPedidoDialogo &p : TDialogo::Pedidos())
        r << (p.Especie == TPedidoDialogo::peMensagem ? p.Texto : p.Rotulo);
    return r;
}

class Lista : public MDFe {
protected:
    void SetUp() override
    {
        // The base set-up has to come first: the statements below need the database, and acoes is
        // built from dados and dm, which this class does not create.
        MDFe::SetUp();
        // Rows left in this table by an earlier test would otherwise mix with the answers that the
        // closing test stores and counts.
        sql(QStringLiteral("DELETE FROM MDFE_ENCERRAR"));
        sql(QStringLiteral("UPDATE EMPRESA SET PESQUISA_POR_PARTE = 'N'"));
        acoes = std::make_unique<TAcoesMDFe>(*dados, *dm);
        // The action object checks this right by itself, apart from the buttons. With it off, an
        // action ends without showing anything, as the events test proves.
        acoes->Editar = true;
        acoes->PastaRelatorios = QStringLiteral(VAREJO_RELATORIOS);
    }
    void TearDown() override
    {
        // The responder is registered on the TDialogo class and not on this fixture, so it would
        // go on answering in later tests if it stayed.
        TDialogo::RemoverRespondedor();
        // acoes was constructed over dados and dm, so it is destroyed before the base tear-down
        // runs.
        acoes.reset();
        MDFe::TearDown();
    }
    // A manifest transmitted to the fake and stored as T, issued on `emissao`.
    QString emitido(int codigo, int numero, const QDate &emissao = QDate::currentDate())
    {
        // The row is created and sent first and its dates are overwritten afterwards. The date
        // given here is thus local only: the authority's fake has already received the manifest as
        // it was sent.
        manifesto(codigo, QStringLiteral("CTE"), numero);
        const QString chave = transmitido(codigo);
        // Both dates move together. The list is filtered by a period, while the 24-hour question
        // of a cancellation depends on the issue date. The named parameter D is bound once and
        // used twice.
        c().execute(QStringLiteral("UPDATE MDFE_MASTER SET DATA = :D, DATA_EMISSAO = :D WHERE CODIGO = :C"),
                    {{QStringLiteral("D"), emissao}, {QStringLiteral("C"), codigo}});
        c().commit();
        return chave;
    }
    // Reads the table on each call, so an assertion sees what the action stored and not something
    // held in memory.
    QString situacao(int codigo) { return valor(QStringLiteral("SELECT SITUACAO FROM MDFE_MASTER WHERE CODIGO = %1").arg(codigo)).toString(); }
    // A valid key of this company's CNPJ that the fake never saw.
    QString chaveDesconhecida(int numero) { return chaveDoc(58, numero); }

    // Built anew for each test, so a changed right or folder does not leak into the next one.
    std::unique_ptr<TAcoesMDFe> acoes;
};

// ---------------------------------------------------------------- list

TEST_F(Lista, ComandoDaListaComTextoComoParametro)
{
    const QDate hoje = QDate::currentDate();
    struct L {
        int codigo, numero;
        const char *sit, *chave, *prot, *valor;
    };
    // Rows 2 and 3 lack a key in two different ways, empty text and NULL, and the key column must
    // hide both. The three T protocols all contain 1234 but none begins with it, which separates a
    // search from the start from a search anywhere. Row 4 is the only A.
    const L linhas[] = {{1, 120, "T", "35261211222333000181580010000001201000001201", "135260000001234", "100.00"},
                        {2, 121, "T", "", "135269991234000", "900.50"},
                        {3, 220, "T", nullptr, "991234", "50.00"},
                        {4, 122, "A", "35261211222333000181580010000001221000001221", nullptr, "10.00"}};
    for (const L &l : linhas)
        ins(QStringLiteral("MDFE_MASTER"), {{"CODIGO", l.codigo}, {"FK_EMPRESA", 1}, {"NUMERO_MDFE", l.numero}, {"SERIE", 1},
                                            {"SITUACAO", QString::fromLatin1(l.sit)}, {"DATA", hoje},
                                            {"CHAVE", l.chave ? QVariant(QString::fromLatin1(l.chave)) : QVariant()},
                                            {"PROTOCOLO", l.prot ? QVariant(QString::fromLatin1(l.prot)) : QVariant()},
                                            {"VALOR_CARGA", DV(l.valor)}});
    // This row matches the state, the date and even the number search "12", since its number is
    // 123. Its absence from every result shows that the company filter holds.
    ins(QStringLiteral("MDFE_MASTER"), {{"CODIGO", 9}, {"FK_EMPRESA", 2}, {"NUMERO_MDFE", 123}, {"SERIE", 1}, {"SITUACAO", QStringLiteral("T")},
                                        {"DATA", hoje}, {"VALOR_CARGA", DV("1")}});
    c().commit();
    TFiltroListaMDFe f;
    f.Empresa = 1;
    // The period begins yesterday and ends today, so the rows dated today also check that the last
    // day is included.
    f.Inicio = hoje.addDays(-1);
    f.Fim = hoje;
    // The lambda changes the shared filter f and does not restore it, so the column set by one
    // call is still chosen in the next step. Codes are joined in the order returned, which makes
    // each comparison check the order as well as the content.
    auto codigos = [&](int coluna, const QString &texto, bool porParte = false) {
        f.Coluna = coluna;
        f.Texto = texto;
        f.PorParte = porParte;
        QStringList r;
        for (const TLinhaMDFe &l : ListarMDFe(c(), f))
            r << QString::number(l.Codigo);
        return r.join(u',');
    };
    struct Caso {
        int coluna;
        const char *texto;
        bool porParte;
        const char *esperado;
    };
    // An amount works as a lower limit: "100" keeps 100.00 and 900.50 and drops 50.00, while
    // "100,5", read with a decimal comma, drops 100.00 too. When the text is no number the
    // condition disappears but the order by amount stays, hence 3,1,2 for 50.00, 100.00 and
    // 900.50.
    const Caso casos[] = {
        {0, "", false, "1,2,3"},
        {0, "12", false, "1,2"},           // the number from the start
        {0, "20", false, ""},
        {0, "1' OR '1'='1", false, ""},    // typed text is a value, never SQL
        {2, "", false, "1"},               // the key column hides rows without key
        {2, "3526", false, "1"},
        {3, "1234", false, ""},            // from the start
        {3, "1234", true, "1,2,3"},        // anywhere
        {3, "9912", false, "3"},
        {4, "100", false, "1,2"},
        {4, "100,5", false, "2"},
        {4, "abc", false, "3,1,2"},        // not a number: no condition (by amount)
        {4, "1.2.3", false, "3,1,2"},
        {1, "XYZ", false, "1,2,3"},        // the date column searches nothing
    };
    for (const Caso &k : casos)
        EXPECT_EQ(codigos(k.coluna, QString::fromLatin1(k.texto), k.porParte), QString::fromLatin1(k.esperado))
            << k.coluna << " " << k.texto;
    // the tab's state, the order and the title click
    f.Coluna = 0;
    f.Texto.clear();
    // Tab 1 stands for state A, so the single A row appears and the three T rows go.
    f.Aba = 1;
    EXPECT_EQ(codigos(0, {}), u"4");
    f.Aba = 0;
    CliqueTituloMDFe(f, 0);   // the number column already chosen, ascending: descending
    EXPECT_TRUE(f.Descendente);
    EXPECT_EQ(codigos(0, {}), u"3,2,1");
    // A second click on the same column turns the order back to ascending.
    CliqueTituloMDFe(f, 0);
    EXPECT_FALSE(f.Descendente);
    // The third click makes the order descending again, so that the click on another column has
    // something to reset. Without it the next check would pass even if the direction were simply
    // kept.
    CliqueTituloMDFe(f, 0);
    CliqueTituloMDFe(f, 4);   // another column: ascending
    EXPECT_FALSE(f.Descendente);
    EXPECT_EQ(codigos(4, {}), u"3,1,2");
}

// The buttons depend on two rights and the tab and on nothing else, so a table of inputs and
// outputs covers them. The second half goes past the buttons and calls the action directly, as a
// shortcut key can.
TEST_F(Lista, BotoesPorDireitoEAba)
{
    // tabs 0 T, 1 A, 2 E, 3 C, 4 D; each row: Novo Alterar Cancelar Recuperar Encerrar Imprimir Eventos Relatorio Enviar
    auto bits = [](const TBotoesMDFe &b) {
        QString s;
        // The sequence must stay the same as in the row description above, because each expected
        // string is read by position.
        for (bool x : {b.Novo, b.Alterar, b.Cancelar, b.Recuperar, b.Encerrar, b.Imprimir, b.Eventos, b.Relatorio, b.Enviar})
            s += x ? u'1' : u'0';
        return s;
    };
    struct Caso {
        bool editar, incluir;
        int aba;
        const char *esperado;
    };
    // "101111111" leaves off only Alterar, the second position. Comparing the two rows of tab 2
    // shows what the right to include controls: without it Novo alone changes, from "100010111" to
    // "000010111". With neither right, tab 1 keeps just Relatorio. Imprimir is on in tab 0 only.
    const Caso casos[] = {
        {true, true, 0, "101111111"},  {true, true, 1, "111010010"},  {true, true, 2, "100010111"},
        {true, true, 3, "100010011"},  {true, true, 4, "100110010"},  {false, true, 0, "100001011"},
        {false, false, 1, "000000010"}, {true, false, 2, "000010111"},
    };
    for (const Caso &k : casos)
        EXPECT_EQ(bits(EstadoBotoesMDFe(k.editar, k.incluir, k.aba)), QString::fromLatin1(k.esperado)) << k.editar << k.incluir << k.aba;
    // F4 on "Encerrado": the button is off, and the action itself does nothing to an E row
    EXPECT_FALSE(EstadoBotoesMDFe(true, true, 2).Cancelar);
    ins(QStringLiteral("MDFE_MASTER"), {{"CODIGO", 5}, {"FK_EMPRESA", 1}, {"NUMERO_MDFE", 5}, {"SITUACAO", QStringLiteral("E")},
                                        {"VALOR_CARGA", DV("1")}});
    c().commit();
    // A yes is ready on purpose. If the action asked anything it would be told to go ahead, so the
    // empty request log shows that the state is checked before the confirmation.
    roteiro({sim()});
    EXPECT_FALSE(acoes->Cancelar(5));
    EXPECT_TRUE(TDialogo::Pedidos().isEmpty());
    EXPECT_EQ(situacao(5), u"E");
}

TEST_F(Lista, AvisoDeTrintaDiasEPrazoDeVinteQuatroHoras)
{
    const QDate hoje = QDate::currentDate();
    struct M {
        int codigo, empresa;
        const char *sit;
        int dias;
        const char *xml;
    };
    // Two rows count. Row 1 is 40 days old with tpAmb 1, and row 2 is 31 days old with no XML, so
    // a missing XML does not exclude a row. The others fail one condition each: tpAmb 2 in row 3,
    // exactly 30 days in row 4, state E in row 5, another company in row 6 and no issue date in
    // row 7, where -1 stands for NULL.
    const M ms[] = {{1, 1, "T", 40, "<tpAmb>1</tpAmb>"}, {2, 1, "T", 31, nullptr},       {3, 1, "T", 40, "<tpAmb>2</tpAmb>"},
                    {4, 1, "T", 30, ""},                 {5, 1, "E", 60, ""},            {6, 2, "T", 60, ""},
                    {7, 1, "T", -1, ""}};
    for (const M &m : ms)
        ins(QStringLiteral("MDFE_MASTER"), {{"CODIGO", m.codigo}, {"FK_EMPRESA", m.empresa}, {"NUMERO_MDFE", m.codigo},
                                            {"SITUACAO", QString::fromLatin1(m.sit)},
                                            {"DATA_EMISSAO", m.dias >= 0 ? QVariant(hoje.addDays(-m.dias)) : QVariant()},
                                            {"XML", m.xml ? QVariant(QString::fromLatin1(m.xml)) : QVariant()}, {"VALOR_CARGA", DV("1")}});
    c().commit();
    const int n = ContarMDFeSemEncerramento(c(), 1);
    EXPECT_EQ(n, 2);
    // The number in the text comes from the count above, while the 30 days are part of the fixed
    // wording.
    EXPECT_EQ(AvisoMDFeSemEncerramento(n), QStringLiteral("Atenção: existem 2 MDFe(s) Transmitido(s) há mais de 30 dias sem encerramento.\r\n"
                                                          "Encerre o quanto antes para evitar multas em fiscalização."));
    // 24 hours by the issue date, which has no time
    const QDateTime oito(hoje, QTime(8, 0));
    // With no time stored, the issue counts from midnight. A manifest of yesterday seen at 08:00
    // is 32 hours old and past the limit, even if it was really issued late in the evening.
    EXPECT_TRUE(CancelamentoAposPrazoMDFe(hoje.addDays(-1), oito));
    EXPECT_TRUE(CancelamentoAposPrazoMDFe(hoje.addDays(-3), oito));
    EXPECT_FALSE(CancelamentoAposPrazoMDFe(hoje, QDateTime(hoje, QTime(23, 59))));
    // Midnight of the next day is exactly 24 hours, and that still counts as within the limit.
    EXPECT_FALSE(CancelamentoAposPrazoMDFe(hoje.addDays(-1), QDateTime(hoje, QTime(0, 0))));
    // An unknown issue date gives false, so a row without one does not raise the question about
    // the limit.
    EXPECT_FALSE(CancelamentoAposPrazoMDFe(QDate(), oito));
}

// ---------------------------------------------------------------- recovery and cancellation

TEST_F(Lista, RecuperacaoPeloCodigoDaSefaz)
{
    struct Caso {
        int cStat;   // 0: a key the authority does not know
        const char *antes, *depois, *mensagem;
    };
    // The state before differs from the state expected in every case but the last, so a row left
    // alone by mistake would be noticed. That last case must stay T: an unknown key is reported
    // with the authority's code and text, and is no proof that the manifest was cancelled.
    const Caso casos[] = {
        {100, "D", "T", nullptr},
        {101, "T", "C", "Consulta na Sefaz|Este MDF-e está CANCELADO na Sefaz.\r\nA situação foi atualizada no sistema."},
        {151, "T", "C", "Consulta na Sefaz|Este MDF-e está CANCELADO na Sefaz.\r\nA situação foi atualizada no sistema."},
        {155, "D", "C", "Consulta na Sefaz|Este MDF-e está CANCELADO na Sefaz.\r\nA situação foi atualizada no sistema."},
        {132, "T", "E", "Consulta na Sefaz|Este MDF-e já está ENCERRADO na Sefaz.\r\nA situação foi atualizada no sistema."},
        {0, "T", "T", "Consulta na Sefaz|A Sefaz respondeu 217 - Rejeição: MDF-e não consta na base de dados da SEFAZ.\r\n"
                      "Nada foi alterado no sistema."},
    };
    // Each case gets its own manifest, 11 to 16, with the code also used as the number, so the
    // keys differ and no case sees the row of another.
    int codigo = 10;
    for (const Caso &k : casos) {
        ++codigo;
        // The manifest is really transmitted first, so the fake knows it. Only then is the local
        // row or the fake's answer altered to create the disagreement.
        const QString chave = emitido(codigo, codigo);
        // The XML is cleared along with the key because the stored manifest still carries the real
        // key, and the case with code 100 shows that recovery can work from the XML alone.
        if (k.cStat == 0)
            sql(QStringLiteral("UPDATE MDFE_MASTER SET CHAVE = '%1', XML = NULL WHERE CODIGO = %2").arg(chaveDesconhecida(900 + codigo)).arg(codigo));
        else if (k.cStat != 100)
            fake->defineSituacaoMDFe(chave, k.cStat);
        else   // a row whose answer never came back: no key, no protocol, only the signed manifest
            sql(QStringLiteral("UPDATE MDFE_MASTER SET CHAVE = NULL, PROTOCOLO = NULL, DATA_EMISSAO = NULL, "
                               "XML = (SELECT XML FROM MDFE_MASTER WHERE CODIGO = %1) WHERE CODIGO = %1")
                    .arg(codigo));
        // emitido() leaves T, so the starting state of the case has to be forced after it.
        sql(QStringLiteral("UPDATE MDFE_MASTER SET SITUACAO = '%1' WHERE CODIGO = %2").arg(QString::fromLatin1(k.antes)).arg(codigo));
        roteiro({});
        acoes->Recuperar(codigo);
        EXPECT_EQ(situacao(codigo), QString::fromLatin1(k.depois)) << k.cStat;
        // The whole list of messages is compared, so an extra one fails as well. For code 100
        // nothing may be shown at all.
        EXPECT_EQ(mensagens().join(u'\n'), k.mensagem ? QString::fromUtf8(k.mensagem) : QString()) << k.cStat;
        // This row had lost its key, protocol and issue date, so all of them have to come back
        // from the signed manifest and the authority's answer.
        if (k.cStat == 100) {
            db::Query q(c());
            q.exec(QStringLiteral("SELECT CHAVE, PROTOCOLO, XML, DATA_EMISSAO FROM MDFE_MASTER WHERE CODIGO = %1").arg(codigo));
            ASSERT_TRUE(q.next());
            EXPECT_EQ(q.field(0).asString(), chave);
            EXPECT_FALSE(q.field(1).asString().trimmed().isEmpty());
            // The stored text has to become the mdfeProc form, which joins the manifest with its
            // protocol, and not remain the bare signed manifest.
            EXPECT_TRUE(q.field(2).asString().startsWith(u"<mdfeProc")) << q.field(2).asString().left(60).toStdString();
            EXPECT_EQ(q.field(3).asDate(), QDate::currentDate());
            q.close();
            c().commit();
        }
    }
    // a query that fails changes nothing and reaches the caller
    const QString chave = emitido(30, 30);
    // The authority now holds this manifest as closed, so a query that worked would move the row
    // to E. Remaining T therefore proves that the failed query wrote nothing.
    fake->defineSituacaoMDFe(chave, 132);
    // The failure applies to the next request, so it is armed after emitido(); earlier, the
    // transmission would have used it up.
    fake->proximaFalha(fakes::FakeSefaz::Falha::Http500);
    roteiro({});
    EXPECT_ANY_THROW(acoes->Recuperar(30));
    EXPECT_EQ(situacao(30), u"T");
}

// Walks through Cancelar for T and A rows. A T row needs an event at the authority. An A row with
// a key is first looked up there, and the answer decides between an event, a local change or
// another state. Each block uses its own code, so the row of one does not influence the next.
TEST_F(Lista, CancelamentoPorSituacao)
{
    const QString cnpj = QStringLiteral("11222333000181");
    // T issued today: confirm, justification, event; the row becomes C
    const QString chave = emitido(1, 1);
    // Two answers are enough because the manifest was issued today; the question about the 24
    // hours would need a third between them.
    roteiro({sim(), txt(QStringLiteral("CARGA DESISTIDA PELO CLIENTE"))});
    EXPECT_TRUE(acoes->Cancelar(1));
    EXPECT_EQ(situacao(1), u"C");
    EXPECT_EQ(fake->situacaoMDFe(chave), 101);
    EXPECT_FALSE(rotulos().contains(QString::fromUtf8(kPerguntaPrazoCancelamentoMDFe)));
    // The bytes are read straight after the action, since UltimaResposta() refers to the latest
    // exchange.
    const QByteArray ev = dm->UltimaResposta().enviado;
    EXPECT_TRUE(ev.contains("<CNPJ>" + cnpj.toLatin1() + "</CNPJ>"));
    // This check and the next report problems as text, so a pass is an empty string. The first
    // looks at the structure of the event, the second at the signature over infEvento.
    EXPECT_EQ(falhasTexto(dfe::mdfe::validaEventoMDFe(ev)), QString());
    EXPECT_EQ(dfe::verificaAssinatura(ev, "infEvento"), QString());

    // T issued yesterday: the 24-hour question; "Não" sends nothing; Esc on the reason neither
    emitido(2, 2, QDate::currentDate().addDays(-1));
    // Counted after emitido(), because the transmission itself makes requests. The same number is
    // compared after both attempts below.
    int antes = fake->requisicoes();
    roteiro({sim(), nao()});
    EXPECT_FALSE(acoes->Cancelar(2));
    EXPECT_TRUE(rotulos().contains(QString::fromUtf8(kPerguntaPrazoCancelamentoMDFe)));
    // This attempt gets one step further: confirmation, acceptance of the expired limit, then Esc
    // at the justification.
    roteiro({sim(), sim(), TRespostaDialogo::Sair()});
    EXPECT_FALSE(acoes->Cancelar(2));
    EXPECT_EQ(fake->requisicoes(), antes);
    EXPECT_EQ(situacao(2), u"T");

    // A without key: only the row changes
    manifesto(3, QStringLiteral("CTE"), 3);
    antes = fake->requisicoes();
    // A single answer is enough: with no event to send, no justification is needed. The unchanged
    // request count shows that the authority is not even queried.
    roteiro({sim()});
    EXPECT_TRUE(acoes->Cancelar(3));
    EXPECT_EQ(situacao(3), u"C");
    EXPECT_EQ(fake->requisicoes(), antes);

    // A whose key the authority holds as authorised (the answer was lost): recovered, then
    // cancelled at the authority as a T row
    const QString perdida = emitido(4, 4);
    // The key stays while the protocol and the issue date go, as if the manifest had been accepted
    // but the reply never arrived.
    sql(QStringLiteral("UPDATE MDFE_MASTER SET SITUACAO = 'A', PROTOCOLO = NULL, DATA_EMISSAO = NULL WHERE CODIGO = 4"));
    // No answer is provided for the 24-hour question. Recovery restores the issue date, which is
    // today, before the limit is checked.
    roteiro({sim(), txt(QStringLiteral("MANIFESTO EMITIDO EM DUPLICIDADE"))});
    EXPECT_TRUE(acoes->Cancelar(4));
    EXPECT_EQ(fake->situacaoMDFe(perdida), 101);
    EXPECT_EQ(situacao(4), u"C");
    // The event is recorded with its own result code, so the state C rests on an answer from the
    // authority and not on a local change.
    EXPECT_EQ(valor(QStringLiteral("SELECT CSTAT FROM MDFE_EVENTOS WHERE TIPO_EVENTO = 110111 AND FK_MDFE_MASTER = 4")).toInt(), 135);

    // A with a key the authority does not know: cancelled locally, no event
    manifesto(5, QStringLiteral("CTE"), 5);
    sql(QStringLiteral("UPDATE MDFE_MASTER SET CHAVE = '%1' WHERE CODIGO = 5").arg(chaveDesconhecida(777)));
    // Only the confirmation is scripted. Since the authority has no such manifest there is nothing
    // to cancel there, and no justification is asked.
    roteiro({sim()});
    EXPECT_TRUE(acoes->Cancelar(5));
    EXPECT_EQ(situacao(5), u"C");
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM MDFE_EVENTOS WHERE FK_MDFE_MASTER = 5")).toInt(), 0);

    // A with a key the authority holds as closed: E with the recovery's message
    const QString fechada = emitido(6, 6);
    fake->defineSituacaoMDFe(fechada, 132);
    sql(QStringLiteral("UPDATE MDFE_MASTER SET SITUACAO = 'A' WHERE CODIGO = 6"));
    roteiro({sim()});
    // The result is true although the row ends as E and not C, so a caller must not take true to
    // mean that the manifest was cancelled.
    EXPECT_TRUE(acoes->Cancelar(6));
    EXPECT_EQ(situacao(6), u"E");
    EXPECT_TRUE(mensagens().join(u'\n').contains(u"ENCERRADO na Sefaz"));

    // A with a key and a failing query: nothing changes
    manifesto(7, QStringLiteral("CTE"), 7);
    // The key is unknown to the authority, as in block 5, so an answered query would allow the
    // local cancellation. A failed one must not be mistaken for that answer, or a manifest that is
    // valid there could be marked C here.
    sql(QStringLiteral("UPDATE MDFE_MASTER SET CHAVE = '%1' WHERE CODIGO = 7").arg(chaveDesconhecida(778)));
    fake->proximaFalha(fakes::FakeSefaz::Falha::Http500);
    roteiro({sim()});
    EXPECT_ANY_THROW(acoes->Cancelar(7));
    EXPECT_EQ(situacao(7), u"A");

    // a refused cancellation keeps T and says why
    emitido(8, 8);
    // Here the request is answered with a refusal, unlike the HTTP failure above, so the outcome
    // is a message with code and text instead of an exception.
    fake->proximaFalha(fakes::FakeSefaz::Falha::Rejeita, 220, QStringLiteral("Rejeição: Prazo de Cancelamento superior a 24 horas"));
    roteiro({sim(), txt(QStringLiteral("CARGA DESISTIDA PELO CLIENTE"))});
    acoes->Cancelar(8);
    EXPECT_EQ(situacao(8), u"T");
    EXPECT_TRUE(mensagens().join(u'\n').contains(u"220 - Rejeição: Prazo de Cancelamento superior a 24 horas")) << mensagens().join(u'\n').toStdString();
}

TEST_F(Lista, ImpressaoERelatorioDoPeriodo)
{
    QTemporaryDir pasta;
    // Both folders point to the temporary one before anything is issued, so whichever step writes
    // the XML or the PDF, the files land there and disappear with the directory.
    sql(QStringLiteral("UPDATE VENDAS_PARAMETROS SET MDFE_PATH_PDF = '%1', MDFE_PATH_MDFE = '%1'").arg(pasta.path()));
    const QString chave = emitido(1, 1);
    manifesto(2, QStringLiteral("CTE"), 2);
    EXPECT_FALSE(acoes->Imprimir(2).has_value());   // only T
    QString pdf;
    const auto rel = acoes->Imprimir(1, &pdf);
    ASSERT_TRUE(rel.has_value());
    EXPECT_TRUE(QFileInfo(pdf).size() > 0);
    EXPECT_EQ(QFileInfo(pdf).fileName(), chave + QStringLiteral("-mdfe.PDF"));
    EXPECT_TRUE(QFileInfo::exists(QDir(pasta.path()).filePath(chave + QStringLiteral("-mdfe.xml"))));

    TFiltroListaMDFe f;
    f.Empresa = 1;
    f.Inicio = QDate::currentDate().addDays(-1);
    f.Fim = QDate::currentDate();
    const auto lista = ListarMDFe(c(), f);
    // Manifest 2 is still A, so the T tab returns just one row. The assertion also protects the
    // report below, which is checked at row 0.
    ASSERT_EQ(lista.size(), 1u);
    roteiro({});
    auto r = acoes->Relatorio(f.Inicio, f.Fim, lista);
    ASSERT_TRUE(r.has_value());
    const relatorio::TTabela *t = r->dados(QStringLiteral("frxDBDataset2"));
    ASSERT_TRUE(t);
    // The report shows a word in place of the letter stored in SITUACAO.
    EXPECT_EQ(t->valor(0, QStringLiteral("VIRTUAL_SITUACAO")).toString(), u"TRANSMITIDA");
    const QString arquivo = QDir(pasta.path()).filePath(QStringLiteral("lista.pdf"));
    r->gerarPdf(arquivo);
    EXPECT_GT(QFileInfo(arquivo).size(), 0);
    // a period without T, E, C or D: the warning, no report
    EXPECT_FALSE(acoes->Relatorio(f.Inicio.addYears(-2), f.Fim.addYears(-2), lista).has_value());
    // Only the beginning is compared, since the period follows it. The list passed still holds a T
    // row, so it is the period, and not the list, that decides there is nothing to report. Being
    // the first message also shows that the successful report above gave no notice.
    EXPECT_TRUE(mensagens().join(u'\n').startsWith(u"Atenção|Nenhum MDFe Transmitido/Encerrado/Cancelado/Duplicado no período "));
}

// ---------------------------------------------------------------- closing and reconciliation

TEST_F(Lista, EncerramentoEConferenciaComASefaz)
{
    // open at the authority: 1 (ours) and another system's; 2 cancelled, 3 closed, 4 authorised
    // under another CNPJ (absent from the open list), 5 with a short key, 6 C already
    const QString aberta = emitido(1, 1), cancelada = emitido(2, 2), encerrada = emitido(3, 3);
    // The two states change only at the fake. Locally rows 2 and 3 are still T, which is the
    // disagreement that the reconciliation has to settle.
    fake->defineSituacaoMDFe(cancelada, 101);
    fake->defineSituacaoMDFe(encerrada, 132);
    // The key is taken apart and rebuilt rather than edited as text, because its last digit is a
    // check digit over the others and would no longer match after the CNPJ changed.
    dfe::PartesChave p = *dfe::leChave(chaveDoc(58, 4));
    p.cnpj = QStringLiteral("99888777000166");
    const QString outroCnpj = dfe::montaChave(p);
    fake->adicionaMDFeExterno(outroCnpj, QStringLiteral("135260000009999"));
    const QString externa = chaveDoc(58, 500);
    // Known to the fake but without a row in MDFE_MASTER, so it must be listed, and later closed,
    // with no local manifest behind it.
    fake->adicionaMDFeExterno(externa, QStringLiteral("135260000000500"));
    ins(QStringLiteral("MDFE_MASTER"), {{"CODIGO", 4}, {"FK_EMPRESA", 1}, {"NUMERO_MDFE", 4}, {"SITUACAO", QStringLiteral("T")},
                                        {"CHAVE", outroCnpj}, {"VALOR_CARGA", DV("1")}});
    ins(QStringLiteral("MDFE_MASTER"), {{"CODIGO", 5}, {"FK_EMPRESA", 1}, {"NUMERO_MDFE", 5}, {"SITUACAO", QStringLiteral("T")},
                                        {"CHAVE", QStringLiteral("3526")}, {"VALOR_CARGA", DV("1")}});
    // another company's last answer stays
    ins(QStringLiteral("MDFE_ENCERRAR"), {{"CHAVE", QStringLiteral("OUTRA")}, {"FK_EMPRESA", 2}, {"SITUACAO", QString()}});
    c().commit();

    // One object serves the whole test. Its open list and its last count carry over from block to
    // block, so the order of the blocks matters.
    TEncerramentoMDFe e(*dados, *dm);
    roteiro({});
    e.Pesquisar();
    // The reconciliation may send further queries after the first, yet UltimoPedido() must still
    // give the request for the open list, which is why that schema applies.
    EXPECT_EQ(falhasTexto(dfe::mdfe::validaMensagemMDFe(e.UltimoPedido(), QStringLiteral("consMDFeNaoEnc_v3.00.xsd"))), QString());
    QStringList chaves;
    for (const TMDFeAberto &a : e.Abertos())
        chaves << a.Chave;
    QStringList esperadas{aberta, externa};
    // Only the expected keys are sorted, so the comparison also requires Abertos() to come in key
    // order.
    esperadas.sort();
    EXPECT_EQ(chaves, esperadas);
    const TContagemConferenciaMDFe n = e.UltimaConferencia();
    // Row 3 counts as closed, row 2 as cancelled and row 4 as inconclusive, since it is authorised
    // but absent from the open list. Row 5 has too short a key and enters no count, as the later
    // search confirms: it is still T there and no summary appears.
    EXPECT_EQ(QStringLiteral("%1 %2 %3 %4").arg(n.Encerrados).arg(n.Cancelados).arg(n.Inconclusivos).arg(n.NaoConsultados), u"1 1 1 0");
    EXPECT_EQ(mensagens(), QStringList{QStringLiteral("Conferência com a Sefaz|") + n.Texto()});
    EXPECT_TRUE(n.Texto().contains(u"1 já estavam ENCERRADOS e foram atualizados\r\n1 estavam CANCELADOS"));
    EXPECT_EQ(situacao(1), u"T");   // in the open list: untouched
    EXPECT_EQ(situacao(2), u"C");
    EXPECT_EQ(situacao(3), u"E");
    EXPECT_EQ(situacao(4), u"T");
    EXPECT_EQ(situacao(5), u"T");
    // Storing the new answer replaces only the rows of the company being searched.
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM MDFE_ENCERRAR WHERE FK_EMPRESA = 2")).toInt(), 1);

    // the update moves a manifest only out of T; a query that fails is counted and the others go on
    sql(QStringLiteral("UPDATE MDFE_MASTER SET SITUACAO = 'T' WHERE CODIGO IN (2, 3)"));
    // The authority still says closed for row 3. If the update ignored the current state it would
    // overwrite this D with E.
    sql(QStringLiteral("UPDATE MDFE_MASTER SET SITUACAO = 'D' WHERE CODIGO = 3"));
    fake->proximaFalha(fakes::FakeSefaz::Falha::Http500);
    // The keys passed count as open, so rows 1 and 4 are left out and row 5 cannot be queried. Row
    // 2 remains, and the sum accepts either outcome for it: the query failed or the cancellation
    // was found.
    const TContagemConferenciaMDFe m = e.Conferir({aberta, outroCnpj});
    EXPECT_EQ(m.NaoConsultados + m.Cancelados, 1);
    EXPECT_EQ(m.Encerrados, 0);
    EXPECT_EQ(situacao(3), u"D");

    // nothing outside the list: no summary
    sql(QStringLiteral("UPDATE MDFE_MASTER SET SITUACAO = 'C' WHERE CODIGO IN (2, 4)"));
    roteiro({});
    e.Pesquisar();
    // The count belongs to the latest search, so the figures of earlier ones must not remain.
    EXPECT_FALSE(e.UltimaConferencia().Algum());
    EXPECT_TRUE(mensagens().isEmpty());

    // closing: a refusal keeps the row; the other system's manifest closes
    fake->proximaFalha(fakes::FakeSefaz::Falha::Rejeita, 609, QStringLiteral("Rejeição: teste"));
    roteiro({});
    EXPECT_FALSE(e.Encerrar(externa, QStringLiteral("135260000000500")));
    // After a refusal the manifest is still open at the authority, so it has to stay in the list
    // where the user can try again.
    EXPECT_EQ(e.Abertos().size(), 2u);
    EXPECT_FALSE(mensagens().join(u'\n').contains(u"MDFe encerrado com sucesso!"));
    roteiro({});
    EXPECT_TRUE(e.Encerrar(externa, QStringLiteral("135260000000500")));
    EXPECT_EQ(mensagens(), QStringList{QStringLiteral("Pronto|MDFe encerrado com sucesso!")});
    // ASSERT stops the test here if the size is wrong, because the next line reads element 0.
    ASSERT_EQ(e.Abertos().size(), 1u);
    EXPECT_EQ(e.Abertos()[0].Chave, aberta);
    const QByteArray ev = dm->UltimaResposta().enviado;
    EXPECT_TRUE(ev.contains("<CNPJ>11222333000181</CNPJ>"));
    EXPECT_EQ(falhasTexto(dfe::mdfe::validaEventoMDFe(ev)), QString());
    EXPECT_EQ(dfe::verificaAssinatura(ev, "infEvento"), QString());
    roteiro({});
    // With nothing selected both values are empty. The call must end with a notice and false, not
    // with an event that has no key.
    EXPECT_FALSE(e.Encerrar(QString(), QString()));
    EXPECT_EQ(mensagens(), QStringList{QStringLiteral("Nada encontrado|Não existe MDFe para ser ENCERRADA ")});

    // a failed query leaves the company's list empty and reconciles nothing
    fake->defineSituacaoMDFe(aberta, 132);
    // Row 1 is closed at the fake and T here, so it is the row that would change if reconciliation
    // ran.
    sql(QStringLiteral("UPDATE MDFE_MASTER SET SITUACAO = 'T' WHERE CODIGO = 1"));
    fake->proximaFalha(fakes::FakeSefaz::Falha::Http500);
    EXPECT_ANY_THROW(e.Pesquisar());
    // An empty list means two things: the old answer is not left on screen as if it were current,
    // and it must not be read as "nothing is open". Reconciling against it would treat every T row
    // as missing from the open list.
    EXPECT_TRUE(e.Abertos().empty());
    EXPECT_EQ(situacao(1), u"T");
}

// ---------------------------------------------------------------- events after transmission

TEST_F(Lista, ValidadoresDosEventos)
{
    struct Doc {
        const char *texto;
        TDocumentoAceito aceito;
        const char *estado;
        bool libera;
    };
    // Punctuation is ignored and only digits count. Where both documents are accepted the length
    // picks the target: 9 digits lack 2 for a CPF, 12 digits are already too many for one and lack
    // 2 for a CNPJ. Where only a CNPJ is accepted, a complete CPF of 11 digits still lacks 3.
    const Doc docs[] = {
        {"", TDocumentoAceito::Cpf, "Digite os 11 números do CPF.", false},
        {"", TDocumentoAceito::CpfOuCnpj, "Digite os números: 11 do CPF ou 14 do CNPJ.", false},
        {"", TDocumentoAceito::Cnpj, "Digite os 14 números do CNPJ.", false},
        {"123456789", TDocumentoAceito::Cpf, "Faltam 2 números para o CPF.", false},
        {"123.456.789-09", TDocumentoAceito::CpfOuCnpj, "CPF completo.", true},
        {"123456789012", TDocumentoAceito::CpfOuCnpj, "Faltam 2 números para o CNPJ.", false},
        {"11.222.333/0001-81", TDocumentoAceito::CpfOuCnpj, "CNPJ completo.", true},
        {"12345678909", TDocumentoAceito::Cnpj, "Faltam 3 números para o CNPJ.", false},
        {"1234", TDocumentoAceito::Cnpj, "Faltam 10 números para o CNPJ.", false},
        {"11222333000181", TDocumentoAceito::Cnpj, "CNPJ completo.", true},
    };
    for (const Doc &d : docs) {
        const TEstadoCampo e = EstadoCpfCnpjMDFe(QString::fromLatin1(d.texto), d.aceito);
        EXPECT_EQ(e.Texto, QString::fromUtf8(d.estado)) << d.texto;
        EXPECT_EQ(e.Libera, d.libera) << d.texto;
    }
    struct Comp {
        const char *texto, *estado;
        int ordinal;
    };
    // The ordinal is a position in the list 01, 02, 03, 04, 99, so 99 gives 4, not 98. The leading
    // zero is optional, and anything outside the list gives -1. A null text marks an entry that is
    // refused.
    const Comp comps[] = {{"1", "Componente 01.", 0}, {"01", "Componente 01.", 0}, {"4", "Componente 04.", 3},
                          {"99", "Componente 99.", 4}, {"0", nullptr, -1},         {"5", nullptr, -1},
                          {"98", nullptr, -1},        {"100", nullptr, -1},       {"x", nullptr, -1}};
    for (const Comp &k : comps) {
        const TEstadoCampo e = EstadoComponenteMDFe(QString::fromLatin1(k.texto));
        EXPECT_EQ(e.Texto, k.estado ? QString::fromLatin1(k.estado) : QStringLiteral("Informe 01, 02, 03, 04 ou 99.")) << k.texto;
        EXPECT_EQ(e.Libera, k.estado != nullptr) << k.texto;
        EXPECT_EQ(OrdinalComponenteMDFe(QString::fromLatin1(k.texto)), k.ordinal) << k.texto;
    }
    const QString k1 = chaveDoc(55, 1), k2 = chaveDoc(55, 2);
    QString agrupada;
    // Splits the 44 digits into eleven groups of four, each followed by a blank, as a key often
    // appears in print.
    for (int i = 0; i < 44; i += 4)
        agrupada += k1.mid(i, 4) + u' ';
    EXPECT_EQ(ChavesDoTextoMDFe(agrupada + QStringLiteral(",123")), QStringList{k1});
    // The piece "123" is dropped without blocking the field, since one whole key remains. Below,
    // "123" alone does block it.
    EXPECT_EQ(EstadoChavesMDFe(agrupada + QStringLiteral(",123")).Texto, u"1 chave de 44 dígitos.");
    // A dot inside a key is removed and does not split it; the comma is what separates keys.
    EXPECT_EQ(EstadoChavesMDFe(k1 + u',' + k2.left(20) + u'.' + k2.mid(20)).Texto, u"2 chaves de 44 dígitos.");
    EXPECT_EQ(ChavesDoTextoMDFe(k1 + u' ' + k2), QStringList{});   // blanks do not split: 88 characters
    EXPECT_FALSE(EstadoChavesMDFe(QStringLiteral("123")).Libera);
    EXPECT_EQ(EstadoChavesMDFe(QString()).Texto, u"Cole as chaves separadas por vírgula.");
    // One character is refused and two are enough. The check after the loop covers the other end,
    // where 61 characters are too many.
    for (auto [pix, ok] : {std::pair{"a", false}, std::pair{"ab", true}, std::pair{"", false}})
        EXPECT_EQ(EstadoChavePixMDFe(QString::fromLatin1(pix)).Libera, ok) << pix;
    EXPECT_FALSE(EstadoChavePixMDFe(QString(61, u'x')).Libera);
    // Three and five digits pass while two and six do not, and a letter is refused even when the
    // length is right.
    for (auto [b, ok] : {std::pair{"12", false}, std::pair{"001", true}, std::pair{"12345", true}, std::pair{"123456", false},
                         std::pair{"00A", false}})
        EXPECT_EQ(EstadoCodigoBancoMDFe(QString::fromLatin1(b)).Libera, ok) << b;
    EXPECT_TRUE(EstadoAgenciaMDFe(QStringLiteral("1234-5")).Libera);
    EXPECT_FALSE(EstadoAgenciaMDFe(QStringLiteral("12345678901")).Libera);
}

TEST_F(Lista, MenuSequenciaEMensagensDosEventos)
{
    // Lists the codes of the enabled items in menu order, so an item that moves fails the
    // comparison too.
    auto ligados = [](const QString &sit) {
        QStringList r;
        for (const auto &i : TAcoesMDFe::ItensMenuEventos(sit))
            if (i.Ligado)
                r << QString::number(i.Evento);
        return r.join(u',');
    };
    EXPECT_EQ(ligados(QStringLiteral("E")), u"110113");
    EXPECT_EQ(ligados(QStringLiteral("T")), u"110114,110115,110116,110117");
    EXPECT_EQ(ligados(QString()), QString());
    EXPECT_EQ(ligados(QStringLiteral("A")), QString());

    const QString chave = emitido(1, 1);
    EXPECT_EQ(ProximaSequenciaEventoMDFe(c(), chave), 1);
    // Two events of different types are recorded directly, with sequences 1 and 2. The next number
    // is 3, although neither type was used twice: the sequence runs over the manifest and not over
    // each type.
    dm->RegistrarEventoMDFe(chave, 110114, {}, 135, {}, {}, 1);
    dm->RegistrarEventoMDFe(chave, 110115, {}, 135, {}, {}, 2);
    EXPECT_EQ(ProximaSequenciaEventoMDFe(c(), chave), 3);

    // wrong state and transporter type: the warning, nothing asked
    manifesto(2, QStringLiteral("CTE"), 2);
    struct Caso {
        int codigo;
        std::function<bool()> acao;
        const char *mensagem;
    };
    // Manifest 2 is still A, neither transmitted nor closed, so every action has to refuse it,
    // each with its own wording.
    const Caso casos[] = {
        {2, [&] { return acoes->IncluirCondutor(2); }, "Atenção|Apenas MDFe Transmitido aceita inclusão de condutor."},
        {2, [&] { return acoes->IncluirDFe(2); }, "Atenção|Apenas MDFe Transmitido aceita inclusão de DFe."},
        {2, [&] { return acoes->CancelarEncerramento(2); }, "Atenção|Apenas MDFe Encerrado pode ter o encerramento cancelado."},
        {2, [&] { return acoes->PagtoOperacao(2); }, "Atenção|Apenas MDFe Transmitido aceita pagto de operação."},
        {2, [&] { return acoes->AlteracaoPagto(2); }, "Atenção|Apenas MDFe Transmitido aceita alteração de pagto."},
    };
    for (const Caso &k : casos) {
        roteiro({});
        k.acao();
        EXPECT_EQ(mensagens(), QStringList{QString::fromUtf8(k.mensagem)});
        // Exactly one request means the warning was the only thing shown and no question came
        // before or after it.
        EXPECT_EQ(TDialogo::Pedidos().size(), 1);
    }
    // Manifest 1 is T, so it passes the check of the state, and the refusal that follows can only
    // come from the missing type.
    sql(QStringLiteral("UPDATE MDFE_MASTER SET TIPO = NULL WHERE CODIGO = 1"));
    roteiro({});
    acoes->PagtoOperacao(1);
    EXPECT_EQ(mensagens(), QStringList{QStringLiteral("Atenção|Pagto Operação aplica-se apenas a TAC/ETC/CTC.")});
    roteiro({});
    acoes->AlteracaoPagto(1);
    EXPECT_EQ(mensagens(), QStringList{QStringLiteral("Atenção|Alteração Pagto aplica-se apenas a TAC/ETC/CTC.")});
    // without the right nothing happens at all
    acoes->Editar = false;
    roteiro({});
    acoes->IncluirCondutor(1);
    EXPECT_TRUE(TDialogo::Pedidos().isEmpty());
    // The right is restored because the rest of the test uses the same object.
    acoes->Editar = true;

    // the driver: sent with the next sequence
    roteiro({txt(QStringLiteral("MARIA CONDUTORA")), txt(QStringLiteral("12345678909"))});
    acoes->IncluirCondutor(1);
    EXPECT_EQ(mensagens(), QStringList{QStringLiteral("Pronto|Condutor incluído com sucesso!")}) << rotulos().join(u'|').toStdString();
    QByteArray ev = dm->UltimaResposta().enviado;
    // Continues from the two events recorded by hand above.
    EXPECT_TRUE(ev.contains("<nSeqEvento>3</nSeqEvento>"));
    EXPECT_TRUE(ev.contains("<CPF>12345678909</CPF>"));
    EXPECT_EQ(falhasTexto(dfe::mdfe::validaEventoMDFe(ev)), QString());
    // the documents: one key pasted in groups, a short piece dropped
    QString agrupada;
    // chaveDoc() gives the same key for the same arguments, so the eleven calls supply pieces of
    // one key.
    for (int i = 0; i < 44; i += 4)
        agrupada += chaveDoc(55, 9).mid(i, 4) + u' ';
    roteiro({txt(agrupada + QStringLiteral(", 123"))});
    acoes->IncluirDFe(1);
    EXPECT_EQ(mensagens(), QStringList{QStringLiteral("Pronto|DFe(s) incluído(s) com sucesso!")});
    ev = dm->UltimaResposta().enviado;
    EXPECT_EQ(ev.count("<chNFe>"), 1);
    // The driver event just sent was recorded as 3, so this one must read the table again and take
    // 4.
    EXPECT_TRUE(ev.contains("<nSeqEvento>4</nSeqEvento>"));
    EXPECT_EQ(falhasTexto(dfe::mdfe::validaEventoMDFe(ev)), QString());
    // a refusal is a failure
    fake->proximaFalha(fakes::FakeSefaz::Falha::Rejeita, 631, QStringLiteral("Rejeição: Duplicidade de evento"));
    roteiro({txt(QStringLiteral("MARIA CONDUTORA")), txt(QStringLiteral("12345678909"))});
    acoes->IncluirCondutor(1);
    // The notice names the table in which to look up the reason instead of repeating the
    // authority's text. The success message must not appear beside it.
    EXPECT_EQ(mensagens(), QStringList{QStringLiteral("Falha|Falha ao incluir condutor. Consulte mdfe_eventos.")});

    // cancelling a closing: no closing event recorded
    sql(QStringLiteral("UPDATE MDFE_MASTER SET SITUACAO = 'E' WHERE CODIGO = 1"));
    roteiro({txt(QStringLiteral("ENCERRADO POR ENGANO NA VIAGEM"))});
    acoes->CancelarEncerramento(1);
    // E was set by SQL, so no closing event was ever stored. Without its protocol there is nothing
    // for the cancellation to refer to, even though the justification was given.
    EXPECT_EQ(mensagens(), QStringList{QStringLiteral("Nada encontrado|Protocolo de encerramento não encontrado em mdfe_eventos.")});
}

TEST_F(Lista, CadeiaDoPagamentoComDadosBancarios)
{
    const QString chave = emitido(1, 1);
    const QString cnpjIpef = QStringLiteral("33444555000166");
    // Builds the script in the order of the questions: name, document, total, choices, component
    // with amount and description, and last the bank answers. A new payment asks one choice more
    // than a change does, and an answer too many or too few would shift all that follow.
    auto cadeia = [&](bool alteracao, QList<TRespostaDialogo> banco) {
        QList<TRespostaDialogo> r{txt(QStringLiteral("TRANSPORTADORA PARCEIRA")), txt(QStringLiteral("44555666000177")),
                                  txt(QStringLiteral("3000,00")), opcao(1)};
        if (!alteracao)
            r << opcao(1);
        r << txt(QStringLiteral("1")) << txt(QStringLiteral("150,00")) << txt(QStringLiteral("VALE PEDAGIO"));
        r << banco;
        roteiro(r);
        return alteracao ? acoes->AlteracaoPagto(1) : acoes->PagtoOperacao(1);
    };
    struct Caso {
        bool alteracao;
        QList<TRespostaDialogo> banco;
        const char *grupo, *sucesso;
    };
    // The first bank answer picks the form: 0 for Pix, 1 for the CNPJ of the IPEF, 2 for bank and
    // agency. Only the elements of that form may appear in infBanc, so the group is compared as a
    // whole.
    const Caso casos[] = {
        {false, {opcao(0), txt(QStringLiteral("pix@parceiro.com.br"))}, "<infBanc><PIX>pix@parceiro.com.br</PIX></infBanc>",
         "Pronto|Pagto Operação registrado com sucesso!"},
        {false, {opcao(1), txt(cnpjIpef)}, "<infBanc><CNPJIPEF>33444555000166</CNPJIPEF></infBanc>",
         "Pronto|Pagto Operação registrado com sucesso!"},
        {true, {opcao(2), txt(QStringLiteral("001")), txt(QStringLiteral("1234"))},
         "<infBanc><codBanco>001</codBanco><codAgencia>1234</codAgencia></infBanc>", "Pronto|Alteração de Pagto registrada com sucesso!"},
    };
    for (const Caso &k : casos) {
        // Read before sending, because the event is recorded and moves the next number on.
        const int antes = ProximaSequenciaEventoMDFe(c(), chave);
        cadeia(k.alteracao, k.banco);
        EXPECT_EQ(mensagens(), QStringList{QString::fromUtf8(k.sucesso)}) << k.grupo;
        const QByteArray ev = dm->UltimaResposta().enviado;
        EXPECT_TRUE(ev.contains(k.grupo)) << ev.toStdString();
        EXPECT_EQ(ev.count("<infBanc>"), 1);
        // Shows the conversion of typed values: "1" becomes 01 and "150,00" becomes 150.00 with a
        // decimal point.
        EXPECT_TRUE(ev.contains("<tpComp>01</tpComp><vComp>150.00</vComp><xComp>VALE PEDAGIO</xComp>")) << ev.toStdString();
        EXPECT_TRUE(ev.contains("<indPag>1</indPag>"));
        EXPECT_TRUE(ev.contains(QStringLiteral("<nSeqEvento>%1</nSeqEvento>").arg(antes).toLatin1()));
        EXPECT_EQ(falhasTexto(dfe::mdfe::validaEventoMDFe(ev)), QString());
        EXPECT_EQ(dfe::verificaAssinatura(ev, "infEvento"), QString());
    }
    // Esc anywhere in the chain, the bank question included, sends nothing
    const int antes = fake->requisicoes();
    // The ten rounds match the ten answers of the chain with Pix, so each question is left once.
    // If a question is added, both the list and this limit have to grow with it.
    for (int corte = 0; corte < 10; ++corte) {
        QList<TRespostaDialogo> r{txt(QStringLiteral("TRANSPORTADORA PARCEIRA")), txt(QStringLiteral("44555666000177")),
                                  txt(QStringLiteral("3000,00")), opcao(0),  opcao(0), txt(QStringLiteral("1")),
                                  txt(QStringLiteral("150,00")),              txt(QStringLiteral("VALE")), opcao(0),
                                  txt(QStringLiteral("pix@parceiro"))};
        // The answers after the cut stay in the queue. If the action went on after an Esc it would
        // find them, complete the chain and send the event, which the request count would reveal.
        r[corte] = TRespostaDialogo::Sair();
        roteiro(r);
        acoes->PagtoOperacao(1);
        EXPECT_TRUE(mensagens().isEmpty()) << corte;
    }
    EXPECT_EQ(fake->requisicoes(), antes);
}

} // namespace
