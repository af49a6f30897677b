// Remittances and returns on the database: eligibility (this company only), the entry form's own
// transaction, the file and the marks of one generation, instruction codes, a bad payer document;
// the import of return files (settling what remains, earlier receipts kept, BKP, the digest
// question, a failure mid-file), processing and its unexpected occurrence; the slip manager's
// search condition and PDF checks.
#include "finance/boleto/Gerenciador.h"
#include "finance/boleto/Remessa.h"
#include "finance/boleto/Retorno.h"
#include "platform/crypt/Segredo.h"
#include "fakes/AmostraCnab.h"
#include "platform/boleto/Cnab.h"
#include "tests/finance/Apoio.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <thread>

using namespace financeiro::boleto;
using fin_teste::D;
using fin_teste::inserir;

namespace {

// Runs remittances and returns end to end on a test database, with real files in temporary
// folders. SetUp stores a Bradesco CNAB 400 configuration for company 1. Tests then create
// receivables, confirm a remittance and generate its file, drop a sample return into the receiving
// folder, import it and, in some cases, process it. Checks read the tables, the folders and the
// messages. The static hook OnPontoDeGravacao lets a test step in at named points of an import, to
// fail it or to start a rival one.
class Cnab : public fin_teste::Base {
protected:
    // The order matters: the base opens the database, the secrets folder and the slip folders are
    // set up, the configuration is stored, and only then is the module built on it.
    void SetUp() override
    {
        Base::SetUp();
        cripto::definirPastaSegredos(chaves.path());
        CriaPastasBoleto(programa.path());
        // A second company exists so that tests can show its receivables staying out of company
        // 1's remittances.
        inserir(c(), "EMPRESA", {{"CODIGO", 2}, {"RAZAO", "OUTRA LTDA"}, {"CNPJ", "11222333000181"}, {"UF", "SC"}});
        inserir(c(), "PLANO", {{"CODIGO", 300}, {"DESCRICAO", "BOLETOS"}, {"DC", "C"}});
        // Account 300 becomes the slip account of company 1; the import test later looks for its
        // cash entry there.
        c().execute("UPDATE EMPRESA SET ID_PLANO_BOLETO = 300 WHERE CODIGO = 1");
        // The payer's document is stored with punctuation, and generation has to accept it; its 11
        // digits are those of a CPF.
        c().execute("UPDATE PESSOA SET CNPJ = '123.456.789-09', ENDERECO = 'RUA A', NUMERO = '1', MUNICIPIO = 'FLORIANOPOLIS', "
                    "UF = 'SC', CEP = '88010000' WHERE CODIGO = 50");
        c().commit();
        QVariantHash l = NovaConfiguracao(1, programa.path());
        l["TIPOCOBRANCA"] = "cobBradesco";
        l["CODBANCO"] = 237;
        l["AGENCIA"] = 1234;
        l["CONTA"] = "12345";
        l["CONTADIG"] = "6";
        l["CARTEIRA"] = "09";
        l["CNAB"] = "CNAB 400";
        l["INSTRUCAO1"] = "APOS O VENCIMENTO COBRAR MULTA";   // printed on the slip, not a code
        // The two codes are given in different forms, a bare digit and a code with its
        // description. Both are reduced to two digits, and the file carries them together as
        // "0705".
        l["CNAB_INSTRUCAO1"] = "7";
        l["CNAB_INSTRUCAO2"] = "05 - Protesto falimentar";
        // The decimal type is not one QVariant has built in, so it has to be wrapped with
        // fromValue.
        l["PERC_MULTA"] = QVariant::fromValue(D("2"));
        l["PERC_JUROS_MES"] = QVariant::fromValue(D("3"));
        GravaConfiguracao(c(), l);
        modulo = std::make_unique<TdtmCBR>(*dados, programa.path());
    }
    // The hook is static and may hold references to locals of a test that stopped early, so it is
    // cleared here for every test. The module goes before the base because it was built on the
    // base's data object.
    void TearDown() override
    {
        TCbrRETORNO::OnPontoDeGravacao = nullptr;
        modulo.reset();
        Base::TearDown();
    }
    // Inserts one receivable of customer 50. The defaults give an open, unsent one of company 1,
    // which a remittance may take; each test changes only what it is about. The slip number equals
    // the code, so return lines can be matched by eye. The commit makes the row visible to other
    // connections.
    void receber(int codigo, int empresa = 1, const char *situacao = "A", const char *remessa = "N", const char *reenviar = "N",
                 const char *valor = "150.75")
    {
        inserir(c(), "CRECEBER", {{"CODIGO", codigo}, {"FKCLIENTE", 50}, {"FKEMPRESA", empresa}, {"DOC", "B"}, {"VALOR", D(valor)},
                                  {"VRECEBIDO", D("0")}, {"JUROS", D("0")}, {"DESCONTO", D("0")}, {"VL_RESTANTE", D(valor)},
                                  {"SITUACAO", situacao}, {"TIPO", "B"}, {"NBOLETO", codigo}, {"DATA", QDate(2025, 3, 1)},
                                  {"DTVENCIMENTO", QDate(2025, 3, 10)}, {"REMESSA", remessa}, {"REMESSA_REENVIAR", reenviar}});
        c().commit();
    }
    // A column name cannot be a bound parameter, so it is put into the text with arg; callers pass
    // literals only. The result is trimmed, and a null comes back as an empty string.
    QString col(const char *coluna, int codigo)
    {
        return um(QString("SELECT %1 FROM CRECEBER WHERE CODIGO = :C").arg(coluna), {{"C", codigo}}).toString().trimmed();
    }
    // Makes a remittance of whatever is eligible at that moment, so a test must have its
    // receivables committed before the call. The edit object ends with the function, after the
    // confirmation.
    int remessaConfirmada()
    {
        TCbrREMESSA::Edicao e(*dados);
        EXPECT_GT(e.IncluirTitulos(), 0);
        e.Confirmar();
        return e.Id();
    }
    // Reads the configuration again on each call and dereferences it at once, so company 1 must
    // have one, as SetUp ensures.
    QString pasta(const char *coluna) { return CarregaConfiguracao(c(), 1)->value(coluna).toString(); }
    // Writes a sample return into the receiving folder, always with sequence 5 and date 13 March
    // 2025. The file is closed when the function ends, so it is complete before an import looks
    // for it. A fatal check here leaves only this helper, not the test that called it.
    void retorno(const QString &nome, const QVector<fakes::TituloAmostra> &ts)
    {
        QFile f(QDir(pasta("DIRRECEBE")).filePath(nome));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(fakes::RetornoCnab400(237, 5, QDate(2025, 3, 13), ts));
    }

    // Declared before the module, so the folders still exist when the module is destroyed; each is
    // removed with its object.
    QTemporaryDir chaves, programa;
    std::unique_ptr<TdtmCBR> modulo;
};

} // namespace

TEST_F(Cnab, IncluirSoDestaEmpresaEFecharSemConfirmarLibera)
{
    receber(1);
    receber(2, 2);                      // another company
    receber(3, 1, "T");                 // settled
    receber(4, 1, "A", "S", "S");       // sent, marked for resending
    receber(5, 1, "A", "S", "N");       // sent
    receber(6);                         // without its slip number: the file would be refused
    c().execute("UPDATE CRECEBER SET NBOLETO = NULL WHERE CODIGO = 6");
    c().commit();
    {
        TCbrREMESSA::Edicao e(*dados);
        // Only 1 and 4 qualify: one was never sent, the other was sent but marked for resending.
        // Receivable 6 is left out and counted apart, for want of a slip number.
        EXPECT_EQ(e.IncluirTitulos(), 2);
        EXPECT_EQ(e.SemNossoNumero(), 1);
        QList<int> cods;
        for (const auto &t : e.Titulos())
            cods << t.value("CODIGO").toInt();
        // The extra parentheses keep the comma inside the braces from being read by the macro as
        // another argument.
        EXPECT_EQ(cods, (QList<int>{1, 4}));
        // another connection sees nothing before the confirmation
        EXPECT_EQ(um("SELECT COUNT(*) FROM CRECEBER WHERE ID_CBR_REMESSA_UUID IS NOT NULL").toInt(), 0);
    }   // closed unconfirmed
    // The end of the block dropped the edit without a confirmation, so both the claims on the
    // receivables and the remittance row itself are gone.
    EXPECT_EQ(um("SELECT COUNT(*) FROM CRECEBER WHERE ID_CBR_REMESSA_UUID IS NOT NULL").toInt(), 0);
    EXPECT_EQ(um("SELECT COUNT(*) FROM CBR_REMESSA").toInt(), 0);
    // confirmed, then opened again and closed without confirming: its titles are released
    const int id = remessaConfirmada();
    EXPECT_EQ(um("SELECT COUNT(*) FROM CRECEBER WHERE ID_CBR_REMESSA_UUID IS NOT NULL").toInt(), 2);
    {
        // With an id the edit opens a remittance that already exists. Closing it unconfirmed gives
        // its titles up, and they come out marked for resending, ready for another remittance.
        TCbrREMESSA::Edicao e(*dados, id);
        e.Fechar();
    }
    EXPECT_EQ(um("SELECT COUNT(*) FROM CRECEBER WHERE ID_CBR_REMESSA_UUID IS NULL AND REMESSA_REENVIAR = 'S' AND REMESSA = 'N' "
                  "AND CODIGO IN (1, 4)").toInt(), 2);
    // An instruction becomes exactly two digits: "7" is padded to "07", while " 123" is trimmed
    // and then cut to "12".
    EXPECT_EQ(TCbrREMESSA::Instrucao("7"), "07");
    EXPECT_EQ(TCbrREMESSA::Instrucao("05"), "05");
    EXPECT_EQ(TCbrREMESSA::Instrucao(" 123"), "12");
}

TEST_F(Cnab, GeracaoMarcaReceberERecusaSegunda)
{
    receber(1);
    receber(2, 1, "A", "N", "N", "99999.99");
    // Paid at the shop means the bank must stop charging, so this title goes out with occurrence
    // 02 where title 1 goes with 01.
    c().execute("UPDATE CRECEBER SET PAGAMENTO_LOJA = 'S' WHERE CODIGO = 2");
    c().commit();
    const int id = remessaConfirmada();
    TCbrREMESSA r(*dados, *modulo);
    const QString arq = r.GerarArquivo(id);
    ASSERT_TRUE(QFile::exists(arq));
    // The path comes back with the platform's own separators, so the folder is converted before
    // the comparison.
    EXPECT_TRUE(arq.startsWith(QDir::toNativeSeparators(pasta("DIRENVIA"))));
    QFile f(arq);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> l = f.readAll().split('\n');
    EXPECT_EQ(l.at(1).mid(156, 4), "0705");
    // fine and interest as the slip prints them: 2 % and 3 % a month of 150,75 (0,15 a day)
    EXPECT_EQ(l.at(1).mid(65, 5), "20200");
    // 3 % of 150,75 is 4,5225 a month, and a thirtieth of it is 0,15 a day, written as 15 cents in
    // 13 digits. In the check above, the fine is a "2" followed by 0200, that is 2,00 %.
    EXPECT_EQ(l.at(1).mid(160, 13), "0000000000015");
    EXPECT_EQ(l.at(1).mid(108, 2), "01");
    EXPECT_EQ(l.at(2).mid(108, 2), "02");   // paid at the shop: write-off
    // The remittance's id is its sequence in the header, padded with zeros to 7 digits.
    EXPECT_EQ(l.at(0).mid(110, 7), QByteArray::number(id).rightJustified(7, '0'));
    EXPECT_EQ(col("REMESSA", 1), "S");
    EXPECT_EQ(col("REMESSA_ARQUIVO", 2), arq);
    EXPECT_EQ(um("SELECT COUNT(*) FROM CBR_REMESSA_TITULOS WHERE ID_CBR_REMESSA = :R", {{"R", id}}).toInt(), 2);
    EXPECT_EQ(um("SELECT LOCAL_ARQUIVO FROM CBR_REMESSA WHERE ID_CBR_REMESSA = :R", {{"R", id}}).toString(), arq);
    try {
        // The marks left by the first generation make the second one stop, and the message names
        // the file already written.
        r.GerarArquivo(id);
        FAIL();
    } catch (const ErroCobranca &e) {
        EXPECT_TRUE(e.mensagem().contains("Arquivo de Remessa já foi gerado!" + arq));
    }
}

TEST_F(Cnab, DocumentoRuimOuBancoTrocadoNaoGravaNada)
{
    receber(1);
    // Ten digits fit neither a CPF (11) nor a CNPJ (14). The remittance can still be confirmed, as
    // the document is checked when the file is generated.
    c().execute("UPDATE PESSOA SET CNPJ = '1234567890' WHERE CODIGO = 50");
    c().commit();
    const int id = remessaConfirmada();
    TCbrREMESSA r(*dados, *modulo);
    try {
        r.GerarArquivo(id);
        FAIL();
    } catch (const ErroCobranca &e) {
        EXPECT_EQ(e.mensagem(), "Ocorreu erro na geraçao do arquivo da remessa:\r\n\r\nErro com CPF/CNPJ Cliente: \r\n1234567890 | MARIA DA SILVA");
    }
    // The refusal comes with nothing left behind: no file in the folder, no mark on the receivable
    // and no title row, so the same remittance can be tried again.
    EXPECT_TRUE(QDir(pasta("DIRENVIA")).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(col("REMESSA", 1), "N");
    EXPECT_EQ(um("SELECT COUNT(*) FROM CBR_REMESSA_TITULOS").toInt(), 0);
    // the settings' bank changed after the remittance was made
    c().execute("UPDATE PESSOA SET CNPJ = '12345678909' WHERE CODIGO = 50");
    // The payer's document was put right just before, so the change of bank is the only reason
    // left for a refusal.
    c().execute("UPDATE CBR_CONFIG SET TIPOCOBRANCA = 'cobItau', CODBANCO = 341");
    c().commit();
    try {
        r.GerarArquivo(id);
        FAIL();
    } catch (const ErroCobranca &e) {
        EXPECT_TRUE(e.mensagem().endsWith("Banco gerado nesta remessa difere da configuração selecionada!"));
    }
}

TEST_F(Cnab, ImportacaoLiquidaSaldoGuardaRecebimentoAnteriorEMoveParaBkp)
{
    receber(1);
    receber(2);
    receber(3, 1, "T");
    // an earlier partial receipt of 50.75 on receivable 1 (its cash row stays)
    inserir(c(), "CRRECEBIMENTO", {{"CODIGO", 900}, {"FKRECEBER", 1}, {"DATA", QDate(2025, 3, 5)}, {"FKCONTA", 1}, {"FK_FORMA_PGTO", 1},
                                   {"VALOR_PARCELA", D("150.75")}, {"JUROS", D("0")}, {"DESCONTO", D("0")},
                                   {"VALOR_RECEBIDO", D("50.75")}, {"FKKEMPRESA", 1}});
    // 150.75 less the 50.75 already received leaves 100.00, the amount the import should settle.
    c().execute("UPDATE CRECEBER SET VRECEBIDO = 50.75, VL_RESTANTE = 100, SITUACAO = 'A' WHERE CODIGO = 1");
    c().commit();
    // Receivable 3 is opened for a moment so that it enters the remittance, and is settled again
    // after the file is made. This plays a customer who pays at the shop while the slip is at the
    // bank.
    c().execute("UPDATE CRECEBER SET SITUACAO = 'A' WHERE CODIGO = 3");
    c().commit();
    const int id = remessaConfirmada();
    TCbrREMESSA(*dados, *modulo).GerarArquivo(id);
    c().execute("UPDATE CRECEBER SET SITUACAO = 'T' WHERE CODIGO = 3");
    c().commit();
    // 1 paid (what remains, with the bank's interest), 2 registered, 3 paid but already settled, 99 unknown
    retorno("b.RET", {{"000000000011", "1", "06", "150.75", "101.50", "1.50", "0"}, {"000000000022", "2", "02", "150.75", {}},
                      {"000000000033", "3", "06", "150.75", "150.75"}});
    // The lower-case extension is deliberate input: both .ret and .RET are picked up. Title 99
    // matches no receivable.
    retorno("a.ret", {{"000000000990", "99", "06", "10.00", "10.00"}});
    TCbrRETORNO ret(*dados, *modulo);
    EXPECT_EQ(ret.Importar(), 2);
    // a.ret was written second but has the lower id, so files are imported in name order and not
    // in order of creation.
    EXPECT_EQ(um("SELECT LIST(ARQUIVO_NOME, ',') FROM (SELECT ARQUIVO_NOME FROM CBR_RETORNO ORDER BY ID_CBR_RETORNO)").toString(), "a.ret,b.RET");
    EXPECT_TRUE(QFile::exists(QDir(pasta("DIRRECEBE")).filePath("BKP/a.ret")));
    EXPECT_TRUE(QFile::exists(QDir(pasta("DIRRECEBE")).filePath("BKP/b.RET")));
    // The earlier receipt 900 stays and the import adds one of its own.
    EXPECT_EQ(um("SELECT COUNT(*) FROM CRRECEBIMENTO WHERE FKRECEBER = 1").toInt(), 2);
    EXPECT_EQ(col("SITUACAO", 1), "T");
    // The bank paid 101.50, of which 1.50 is interest, so 100.00 goes against the balance and
    // leaves zero.
    EXPECT_EQ(um("SELECT VL_RESTANTE FROM CRECEBER WHERE CODIGO = 1").value<db::Decimal>().toString(2), "0.00");
    EXPECT_EQ(um("SELECT JUROS FROM CRRECEBIMENTO WHERE FKRECEBER = 1 AND CODIGO <> 900").value<db::Decimal>().toString(2), "1.50");
    // Cash receives the full 101.50, interest included, in one entry on the slip account set in
    // SetUp.
    EXPECT_EQ(um("SELECT COUNT(*) FROM CAIXA WHERE FKPLANO = 300 AND ENTRADA = 101.50").toInt(), 1);
    // A payment for a settled receivable moves no money; its title row is kept and flagged so that
    // someone can look into it.
    EXPECT_EQ(um("SELECT COUNT(*) FROM CRRECEBIMENTO WHERE FKRECEBER = 3").toInt(), 0);
    EXPECT_EQ(um("SELECT TITULO_JALIQUIDADO FROM CBR_RETORNO_TITULOS WHERE TITULO = 3").toString(), "S");
    EXPECT_EQ(um("SELECT HISTORICO FROM CBR_RETORNO_TITULOS WHERE TITULO = 99").toString(), "Título não Localizado.");
    EXPECT_EQ(col("SITUACAO", 2), "A");

    // processing: the registration confirmed sets 'R' whatever the amount
    const int idb = um("SELECT ID_CBR_RETORNO FROM CBR_RETORNO WHERE ARQUIVO_NOME = 'b.RET'").toInt();
    // Importing stores the titles and settles payments; this separate step applies the
    // registration status and closes the return, taking SITUACAO from 0 to 1.
    ret.Processar(idb);
    EXPECT_EQ(col("REGISTRO_STATUS", 2), "R");
    EXPECT_EQ(um("SELECT SITUACAO FROM CBR_RETORNO WHERE ID_CBR_RETORNO = :R", {{"R", idb}}).toInt(), 1);

    // the same file again: the question; "Não" stops everything and leaves the file
    QFile::copy(QDir(pasta("DIRRECEBE")).filePath("BKP/b.RET"), QDir(pasta("DIRRECEBE")).filePath("b.RET"));
    // Button 0 is "Não". The content was imported before, so the import asks before it goes on.
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});
    EXPECT_EQ(ret.Importar(), 0);
    EXPECT_TRUE(QFile::exists(QDir(pasta("DIRRECEBE")).filePath("b.RET")));
    // "Sim": imported again; the older copy in BKP keeps its name with the millisecond suffix
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1)});
    EXPECT_EQ(ret.Importar(), 1);
    // The pattern needs something after "b.RET.", so it counts only the renamed older copy and not
    // the file just moved in.
    EXPECT_EQ(QDir(QDir(pasta("DIRRECEBE")).filePath("BKP")).entryList({"b.RET.*"}).size(), 1);
    EXPECT_EQ(um("SELECT COUNT(*) FROM CRRECEBIMENTO WHERE FKRECEBER = 1").toInt(), 2);   // not settled twice
}

TEST_F(Cnab, FalhaNoMeioDoArquivoNaoDeixaNadaEOcorrenciaInesperada)
{
    receber(1);
    receber(2);
    const int id = remessaConfirmada();
    TCbrREMESSA(*dados, *modulo).GerarArquivo(id);
    retorno("x.RET", {{"000000000011", "1", "06", "150.75", "150.75"}, {"000000000022", "2", "06", "150.75", "150.75"}});
    int n = 0;
    // Fails at the second title, when the first one has already been handled, so the checks below
    // show that the work done for title 1 is undone too.
    TCbrRETORNO::OnPontoDeGravacao = [&](const QString &p) {
        if (p == "titulo" && ++n == 2)
            throw std::runtime_error("falha simulada");
    };
    TCbrRETORNO ret(*dados, *modulo);
    try {
        ret.Importar();
        FAIL();
    } catch (const ErroCobranca &e) {
        // An ordinary exception raised inside the import reaches the caller as ErroCobranca, with
        // the original text after a fixed first line.
        EXPECT_EQ(e.mensagem(), "Erro ao processar os arquivos de retorno:\r\nfalha simulada");
    }
    EXPECT_EQ(um("SELECT COUNT(*) FROM CBR_RETORNO").toInt(), 0);
    EXPECT_EQ(um("SELECT COUNT(*) FROM CRRECEBIMENTO").toInt(), 0);
    EXPECT_EQ(um("SELECT COUNT(*) FROM CAIXA").toInt(), 0);
    EXPECT_EQ(col("SITUACAO", 1), "A");
    // The file is still in the receiving folder, so the import can be repeated once the cause is
    // gone.
    EXPECT_TRUE(QFile::exists(QDir(pasta("DIRRECEBE")).filePath("x.RET")));
    TCbrRETORNO::OnPontoDeGravacao = nullptr;
    // an occurrence outside our list: processing fails and leaves the return open
    QFile::remove(QDir(pasta("DIRRECEBE")).filePath("x.RET"));
    // The good title comes first and the unexpected code 77 second, so processing has something to
    // undo when it fails.
    retorno("y.RET", {{"000000000022", "2", "02", "150.75", {}}, {"000000000011", "1", "77", "150.75", {}}});
    // The import itself accepts code 77; the list of expected occurrences is applied only by
    // Processar.
    EXPECT_EQ(ret.Importar(), 1);
    const int idr = um("SELECT MAX(ID_CBR_RETORNO) FROM CBR_RETORNO").toInt();
    try {
        ret.Processar(idr);
        FAIL();
    } catch (const ErroCobranca &e) {
        EXPECT_TRUE(e.mensagem().endsWith("Tipo de ocorrência do título de retorno não esperada, favor chamar suporte!"));
    }
    // Title 2 came before the failing one, yet its status is still blank: processing applies a
    // whole return or nothing.
    EXPECT_EQ(col("REGISTRO_STATUS", 2), "");
    EXPECT_EQ(um("SELECT SITUACAO FROM CBR_RETORNO WHERE ID_CBR_RETORNO = :R", {{"R", idr}}).toInt(), 0);
}

TEST(Gerenciador, CondicaoOrigemEPdf)
{
    QVariantHash p;
    // The search text is trimmed and travels as the parameter GER_TXT, so its apostrophe never
    // becomes part of the SQL.
    const QString c = CondicaoGerenciador(QDate(2025, 1, 1), QDate(2025, 1, 31), StatusGerenciador::SemStatus, " O'BRIEN ", p);
    EXPECT_TRUE(c.contains("BG.DATA_PROCESSAMENTO BETWEEN :GER_INI AND :GER_FIM"));
    EXPECT_TRUE(c.contains("(BG.STATUS IS NULL OR BG.STATUS = '')"));
    EXPECT_FALSE(c.contains("O'BRIEN"));
    EXPECT_EQ(p.value("GER_TXT").toString(), "O'BRIEN");
    EXPECT_EQ(p.value("GER_INI").toDate(), QDate(2025, 1, 1));
    // Cleared because the parameters are added to the caller's hash; GER_TXT from the first call
    // would spoil the check below.
    p.clear();
    // Null dates and an empty text are allowed: the status is then enough to build a condition,
    // and no text parameter is added.
    EXPECT_TRUE(CondicaoGerenciador({}, {}, StatusGerenciador::Registrado, "", p).contains("BG.STATUS = 'REGISTRADO'"));
    EXPECT_FALSE(p.contains("GER_TXT"));
    EXPECT_TRUE(SQLGerenciador().contains("WHEN COALESCE(BG.FK_NFE_FATURA, 0) > 0 THEN 'Fatura NFe'"));

    // Real files are needed because the expected value uses canonicalFilePath, which returns an
    // empty string for a path that does not exist.
    QTemporaryDir d;
    QDir().mkpath(d.filePath("Boleto/PDF"));
    QFile dentro(d.filePath("Boleto/PDF/b.pdf"));
    ASSERT_TRUE(dentro.open(QIODevice::WriteOnly));
    dentro.write("%PDF");
    dentro.close();
    QFile fora(d.filePath("fora.pdf"));
    ASSERT_TRUE(fora.open(QIODevice::WriteOnly));
    fora.close();
    QFile exe(d.filePath("Boleto/PDF/x.sh"));
    ASSERT_TRUE(exe.open(QIODevice::WriteOnly));
    exe.close();
    QString msg;
    bool aviso = false;
    EXPECT_EQ(PdfDoGerenciador(dentro.fileName(), d.filePath("Boleto"), msg, aviso), QFileInfo(dentro).canonicalFilePath());
    // A slip without a PDF path is an ordinary case, so it gives a message with aviso false; a
    // path whose file has vanished gives true.
    EXPECT_TRUE(PdfDoGerenciador("", d.filePath("Boleto"), msg, aviso).isEmpty());
    EXPECT_FALSE(aviso);
    EXPECT_TRUE(msg.startsWith("Este boleto não possui PDF gravado"));
    EXPECT_TRUE(PdfDoGerenciador(d.filePath("Boleto/PDF/sumiu.pdf"), d.filePath("Boleto"), msg, aviso).isEmpty());
    EXPECT_EQ(msg, "O arquivo PDF não foi encontrado:\r\n" + d.filePath("Boleto/PDF/sumiu.pdf"));
    EXPECT_TRUE(aviso);
    // Three refusals: a PDF outside the folder, a file inside it that is no PDF, and a path that
    // begins inside but climbs out. The last one resolves to fora.pdf, so comparing only the start
    // of the text would let it through.
    for (const QString &ruim : {fora.fileName(), exe.fileName(), d.filePath("Boleto/PDF/../../fora.pdf")}) {
        EXPECT_TRUE(PdfDoGerenciador(ruim, d.filePath("Boleto"), msg, aviso).isEmpty()) << ruim.toStdString();
        EXPECT_TRUE(msg.startsWith("O arquivo não é um PDF da pasta de boletos"));
    }
}

// A partly paid title: its entry moves money once, whether the same file is imported again
// ("Sim") or the bank's next file repeats it; a new payment of it (another date) is applied.
TEST_F(Cnab, OcorrenciaAplicadaUmaVez)
{
    receber(1);
    TCbrREMESSA(*dados, *modulo).GerarArquivo(remessaConfirmada());
    // 100.00 paid of 150.75 leaves 50.75, so the receivable becomes 'P' and not 'T'.
    const fakes::TituloAmostra parcial{"000000000011", "1", "06", "150.75", "100.00"};
    retorno("a.RET", {parcial});
    TCbrRETORNO ret(*dados, *modulo);
    EXPECT_EQ(ret.Importar(), 1);
    EXPECT_EQ(col("SITUACAO", 1), "P");
    EXPECT_EQ(um("SELECT VL_RESTANTE FROM CRECEBER WHERE CODIGO = 1").value<db::Decimal>().toString(2), "50.75");
    // the same file, "Sim"
    QFile::copy(QDir(pasta("DIRRECEBE")).filePath("BKP/a.RET"), QDir(pasta("DIRRECEBE")).filePath("a.RET"));
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1)});
    EXPECT_EQ(ret.Importar(), 1);
    // the bank's next file repeating the entry beside a new one
    QFile f(QDir(pasta("DIRRECEBE")).filePath("b.RET"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Written by hand because the helper always uses sequence 5 and 13 March. With another
    // sequence and date the content differs, so no question about a repeated file is queued here.
    f.write(fakes::RetornoCnab400(237, 6, QDate(2025, 3, 14), {parcial}));
    f.close();
    EXPECT_EQ(ret.Importar(), 1);
    EXPECT_EQ(um("SELECT COUNT(*) FROM CRRECEBIMENTO WHERE FKRECEBER = 1").toInt(), 1);
    EXPECT_EQ(um("SELECT COUNT(*) FROM CAIXA").toInt(), 1);
    EXPECT_EQ(um("SELECT VL_RESTANTE FROM CRECEBER WHERE CODIGO = 1").value<db::Decimal>().toString(2), "50.75");
    // One such row comes from the second import of a.RET and the other from b.RET; both are
    // recorded but move no money.
    EXPECT_EQ(um("SELECT COUNT(*) FROM CBR_RETORNO_TITULOS WHERE HISTORICO = 'Ocorrência já aplicada em retorno anterior.'").toInt(), 2);
    fakes::TituloAmostra resto{"000000000011", "1", "06", "150.75", "50.75"};
    // The date is part of what identifies an occurrence, so this entry counts as a new payment and
    // settles the last 50.75.
    resto.data = QDate(2025, 3, 20);
    retorno("c.RET", {resto});
    EXPECT_EQ(ret.Importar(), 1);
    EXPECT_EQ(col("SITUACAO", 1), "T");
    EXPECT_EQ(um("SELECT COUNT(*) FROM CRRECEBIMENTO WHERE FKRECEBER = 1").toInt(), 2);
    // One claim for the partial payment and one for the rest; the two repeats added none.
    EXPECT_EQ(um("SELECT COUNT(*) FROM CBR_OCORRENCIA_APLICADA").toInt(), 2);
}

// A value field with a letter refuses its line (listed as unreadable, nothing settled), a line
// that is no record is listed as unreadable, and a file without its header is refused whole.
TEST_F(Cnab, LinhasIlegiveisEArquivoSemHeader)
{
    receber(1);
    receber(2);
    TCbrREMESSA(*dados, *modulo).GerarArquivo(remessaConfirmada());
    QByteArray arq = fakes::RetornoCnab400(237, 5, QDate(2025, 3, 13),
                                           {{"000000000011", "1", "06", "150.75", "10.00"}, {"000000000022", "2", "02", "150.75", {}}});
    QList<QByteArray> l = arq.split('\n');
    // Positions 254 to 266 hold the paid value in cents, 10.00 being 1000. The check makes sure
    // the damage below hits that field.
    ASSERT_EQ(l.at(1).mid(253, 13), "0000000001000");
    // The replacement also has 13 characters, so the fields after it stay in place and only this
    // value is unreadable.
    l[1].replace(253, 13, "00000001O,000");   // the paid value, an "O" for a zero
    l.insert(2, "LINHA QUE NAO E REGISTRO\r");
    arq = l.join('\n');
    {
        QFile f(QDir(pasta("DIRRECEBE")).filePath("x.RET"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(arq);
    }
    TCbrRETORNO ret(*dados, *modulo);
    // Bad lines do not stop the file: it counts as imported, and title 2 is still stored.
    EXPECT_EQ(ret.Importar(), 1);
    EXPECT_EQ(col("SITUACAO", 1), "A");
    EXPECT_EQ(um("SELECT COUNT(*) FROM CRRECEBIMENTO").toInt(), 0);
    EXPECT_EQ(um("SELECT COUNT(*) FROM CBR_RETORNO_TITULOS WHERE HISTORICO = 'Título não Localizado.'").toInt(), 0);
    EXPECT_EQ(um("SELECT COUNT(*) FROM CBR_RETORNO_TITULOS WHERE TITULO = 2").toInt(), 1);
    // An unreadable line is kept as a title row with no occurrence type; this null tells it apart
    // from real entries.
    const QString ilegiveis = um("SELECT LIST(HISTORICO, '|') FROM CBR_RETORNO_TITULOS WHERE TIPO_OCORRENCIA IS NULL").toString();
    EXPECT_TRUE(ilegiveis.contains("Linha 2 ilegível: valor inválido nas posições 254 a 266")) << ilegiveis.toStdString();
    EXPECT_TRUE(ilegiveis.contains("Linha 3 ilegível: não é um registro CNAB 400")) << ilegiveis.toStdString();
    // processing skips the unreadable rows
    ret.Processar(um("SELECT MAX(ID_CBR_RETORNO) FROM CBR_RETORNO").toInt());
    EXPECT_EQ(col("REGISTRO_STATUS", 2), "R");

    // no header record: refused, nothing stored, the file stays
    l = fakes::RetornoCnab400(237, 7, QDate(2025, 3, 15), {{"000000000011", "1", "06", "150.75", "150.75"}}).split('\n');
    // Dropping the first line removes the header and leaves the title records intact.
    l.removeFirst();
    {
        QFile f(QDir(pasta("DIRRECEBE")).filePath("y.RET"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(l.join('\n'));
    }
    try {
        ret.Importar();
        FAIL();
    } catch (const ErroCobranca &e) {
        EXPECT_TRUE(e.mensagem().startsWith("Arquivo de retorno recusado: y.RET\r\nO arquivo não começa pelo registro header"))
            << e.mensagem().toStdString();
    }
    // The one return counted is x.RET from the first half; y.RET added nothing.
    EXPECT_EQ(um("SELECT COUNT(*) FROM CBR_RETORNO").toInt(), 1);
    EXPECT_EQ(um("SELECT COUNT(*) FROM CRRECEBIMENTO").toInt(), 0);
    EXPECT_TRUE(QFile::exists(QDir(pasta("DIRRECEBE")).filePath("y.RET")));
}

// Two back offices importing the same return file at once: the second one waits for the first,
// then stops with a message of ours (not the database's text) and applies nothing.
TEST_F(Cnab, MesmoRetornoEmDoisTerminaisAplicaUmaVez)
{
    receber(1);
    TCbrREMESSA(*dados, *modulo).GerarArquivo(remessaConfirmada());
    retorno("a.RET", {{"000000000011", "1", "06", "150.75", "100.00"}});
    // The second terminal has its own connection, user and module on the same database, so the two
    // imports meet only through its locks and keys.
    TDados outro;
    outro.Conexao.open(banco.params());
    outro.idEmpresa = 1;
    outro.idUsuario = 8;
    TdtmCBR moduloOutro(outro, programa.path());
    const std::thread::id primeiro = std::this_thread::get_id();
    std::thread segundo;
    QString falha;
    int importadosOutro = -1;
    TCbrRETORNO::OnPontoDeGravacao = [&](const QString &p) {
        // The hook is shared by both threads. The thread test makes the second import pass
        // straight through, and it comes before joinable so that only the first thread ever reads
        // segundo. joinable then keeps a second rival from being started.
        if (p != "arquivo" || std::this_thread::get_id() != primeiro || segundo.joinable())
            return;
        segundo = std::thread([&] {
            try {
                importadosOutro = TCbrRETORNO(outro, moduloOutro).Importar();
            } catch (const ErroCobranca &e) {
                // Exceptions are caught inside the thread, since one that leaves a thread function
                // ends the whole program. The general handler keeps a raw database text in falha,
                // where the comparison below would show it.
                falha = e.mensagem();
            } catch (const std::exception &e) {
                falha = QString::fromUtf8(e.what());
            }
        });
        // the other terminal reads the file and waits on this one's rows
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    };
    TCbrRETORNO ret(*dados, *modulo);
    EXPECT_EQ(ret.Importar(), 1);
    // Fatal, because join on a thread that was never started throws.
    ASSERT_TRUE(segundo.joinable());
    // The join comes before falha and importadosOutro are read, as the other thread writes them.
    segundo.join();
    TCbrRETORNO::OnPontoDeGravacao = nullptr;
    // Still at its initial -1: the rival import left by the exception and returned no count.
    EXPECT_EQ(importadosOutro, -1);
    EXPECT_EQ(falha, "Este retorno já está sendo processado em outro terminal.");
    EXPECT_EQ(um("SELECT COUNT(*) FROM CBR_RETORNO").toInt(), 1);
    EXPECT_EQ(um("SELECT COUNT(*) FROM CRRECEBIMENTO WHERE FKRECEBER = 1").toInt(), 1);
    EXPECT_EQ(um("SELECT COUNT(*) FROM CAIXA").toInt(), 1);
    EXPECT_EQ(um("SELECT VL_RESTANTE FROM CRECEBER WHERE CODIGO = 1").value<db::Decimal>().toString(2), "50.75");
    // The terminal that won also moved the file, so neither of them left it in the receiving
    // folder.
    EXPECT_TRUE(QFile::exists(QDir(pasta("DIRRECEBE")).filePath("BKP/a.RET")));
}

// The occurrence taken by another terminal while this import waited on its key: our message,
// and the receipt written before it is undone with the rest of the file.
TEST_F(Cnab, OcorrenciaTomadaPorOutroTerminalNaoDeixaNada)
{
    receber(1);
    TCbrREMESSA(*dados, *modulo).GerarArquivo(remessaConfirmada());
    const fakes::TituloAmostra parcial{"000000000011", "1", "06", "150.75", "100.00"};
    retorno("a.RET", {parcial});
    // The same bytes are read with the real parser so that the claim inserted below has the same
    // slip number and date the import will work out.
    const auto lido = ::boleto::LerRetorno(237, ::boleto::LayoutCnab::C400, fakes::RetornoCnab400(237, 5, QDate(2025, 3, 13), {parcial}));
    ASSERT_EQ(lido.titulos.size(), 1);
    // the other terminal has claimed the occurrence and not committed yet
    TDados outro;
    outro.Conexao.open(banco.params());
    // This row is the claim on the occurrence. Until it is committed, an import that inserts the
    // same key has to wait for the outcome.
    outro.Conexao.execute("INSERT INTO CBR_OCORRENCIA_APLICADA (ID_EMPRESA, BANCO, NOSSO_NUMERO, OCORRENCIA, DATA_OCORRENCIA, VALOR) "
                          "VALUES (1, 237, :NN, '06', :D, 100)",
                          {{"NN", lido.titulos[0].nossoNumero.trimmed()}, {"D", lido.titulos[0].dataOcorrencia}});
    QString falha;
    // The import runs in its own thread because it blocks; the main thread must stay free to
    // commit and release it.
    std::thread importa([&] {
        try {
            TCbrRETORNO(*dados, *modulo).Importar();
        } catch (const ErroCobranca &e) {
            falha = e.mensagem();
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));   // the import waits on the key
    // The commit makes the claim final, so the waiting insert fails on the duplicate key. A
    // rollback would have let the import go on.
    outro.Conexao.commit();
    importa.join();
    EXPECT_EQ(falha, "Este retorno já está sendo processado em outro terminal.");
    // Everything the import had written is gone, receipt and cash entry included, and the
    // receivable is open again as before.
    EXPECT_EQ(um("SELECT COUNT(*) FROM CBR_RETORNO").toInt(), 0);
    EXPECT_EQ(um("SELECT COUNT(*) FROM CRRECEBIMENTO").toInt(), 0);
    EXPECT_EQ(um("SELECT COUNT(*) FROM CAIXA").toInt(), 0);
    EXPECT_EQ(col("SITUACAO", 1), "A");
    EXPECT_TRUE(QFile::exists(QDir(pasta("DIRRECEBE")).filePath("a.RET")));
}
