// The MDF-e editor's rules: the new manifest and its numbering, the save and complement tests,
// the screen's state rule, the complements and the import of CT-e and NF-e.
#define VAREJO_BANCO_MDFE "transport_mdfe_editor"
#include "ApoioMDFe.h"

#include "base/dialogo/Dialogo.h"
#include "fiscal/transport/mdfe/EditorMDFe.h"
#include "fiscal/transport/mdfe/EmissaoMDFe.h"
#include "tests/fakes/AmostraNotaFornecedor.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

// Turns a warning into "title|text" so that one comparison covers both parts. An empty result
// means that nothing was thrown; an exception of another type passes through and fails the test.
QString aviso(const std::function<void()> &f)
{
    try {
        f();
    } catch (const TAvisoMDFe &e) {
        return e.Titulo + u'|' + e.Texto;
    }
    return {};
}

// Questions answered in order (true: "Sim"), every message with its button; what was shown is
// read back by dialogos().
void responder(QList<bool> sim = {})
{
    // Held through a shared pointer because the responder is stored and may be copied: the copies
    // must consume the same queue, and the lambda can change it without being mutable.
    auto fila = std::make_shared<QList<bool>>(std::move(sim));
    TDialogo::DefinirRespondedor([fila](const TPedidoDialogo &p) {
        // With {true} the first question gets button 1 and a second one gets 0. An empty queue
        // means No, so an unexpected question cannot confirm anything.
        if (p.Tipo == tdPergunta)
            return TRespostaDialogo::Botao(!fila->isEmpty() && fila->takeFirst() ? 1 : 0);
        return TRespostaDialogo::Botao(0);
    });
    // Forgets earlier dialogs, so dialogos() returns only what was shown since the latest
    // responder().
    TDialogo::LimparPedidos();
}

// Reading does not clear the list, so a test can check the text and then the count of the same
// dialogs.
QString dialogos()
{
    QStringList t;
    for (const TPedidoDialogo &p : TDialogo::Pedidos())
        t << p.Titulo + u'|' + p.Texto;
    return t.join(u'\n');
}

// Empties only the manifest tables, for tests that need several manifests in a row, and leaves the
// company, carrier, vehicles and recipients from SetUp in place. Dependent rows go first, as in
// SetUp.
void limparManifestos(db::Connection &c)
{
    for (const char *t : {"MDFE_EVENTOS", "MDFE_PAGTO_BANCO", "MDFE_PAGTO_COMP", "MDFE_PAGTO", "MDFE_LOTACAO", "MDFE_LACRES", "MDFE_VALE_PEDAGIO",
                          "MDFE_CIOT", "MDFE_AVERBACAO", "MDFE_SEGURADORA", "MDFE_PERCURSO", "MDFE_DETALHE", "MDFE_MASTER"})
        c.execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
    c.commit();
}

// Follows the number from suggestion to save. The defaults are read while the table is empty, so v
// carries number 1 throughout the first part.
TEST_F(MDFe, NovoManifestoENumeracaoNaPrimeiraGravacao)
{
    QVariantHash v = PadroesNovoMDFe(*dados);
    EXPECT_EQ(v.value(QStringLiteral("NUMERO_MDFE")).toInt(), 1);
    EXPECT_EQ(v.value(QStringLiteral("SITUACAO")).toString(), u"A");
    EXPECT_EQ(v.value(QStringLiteral("TIPO_MDFE")).toString(), u"NFE");
    EXPECT_EQ(v.value(QStringLiteral("TIPO")).toString(), u"NENHUM");
    EXPECT_EQ(v.value(QStringLiteral("UNIDADE_CARGA")).toString(), u"1");
    EXPECT_EQ(v.value(QStringLiteral("TIPO_CARGA")).toInt(), 4);
    EXPECT_EQ(v.value(QStringLiteral("SERIE")).toInt(), 1);
    // another user saves number 5 meanwhile: the first save takes the next one
    manifesto(1, QStringLiteral("CTE"), 5);
    // Number 1 is still free in the series, yet the expected number is 6, one above the stored 5.
    // The suggestion is thus not kept when the series has moved on.
    const int codigo = InserirMDFe(*dados, v);
    EXPECT_EQ(valor(QStringLiteral("SELECT NUMERO_MDFE FROM MDFE_MASTER WHERE CODIGO = %1").arg(codigo)).toInt(), 6);
    // a number used in the series is refused; in another series it saves
    QVariantHash usado = PadroesNovoMDFe(*dados);
    // Replaces the suggested number with one already taken in series 1, so the save is refused
    // instead of being renumbered.
    usado.insert(QStringLiteral("NUMERO_MDFE"), 5);
    EXPECT_EQ(aviso([&] { InserirMDFe(*dados, usado); }), QStringLiteral("Atenção|Já existe MDFe com esta numeração!"));
    usado.insert(QStringLiteral("SERIE"), 3);
    const int outra = InserirMDFe(*dados, usado);
    // Series and number are checked together: in series 3 the chosen 5 is kept as given.
    EXPECT_EQ(valor(QStringLiteral("SELECT SERIE || '/' || NUMERO_MDFE FROM MDFE_MASTER WHERE CODIGO = %1").arg(outra)).toString(), u"3/5");
}

// Fills one manifest field by field and checks which message comes next. The messages depend on
// the order of the tests, so moving a check in the save rule shows up here as a wrong text.
TEST_F(MDFe, TestesDeGravacaoEComplementosEmOrdem)
{
    const int codigo = InserirMDFe(*dados, PadroesNovoMDFe(*dados));
    EXPECT_EQ(TesteGravacaoMDFe(c(), codigo), u"Informe os itens da NF-e");   // the header is saved all the same
    EXPECT_EQ(TesteComplementosMDFe(c(), codigo).second, u"Informe os itens da NF-e/CT-e antes de abrir os complementos.");
    // With one document present, the item message no longer hides the checks that come after it.
    ins(QStringLiteral("MDFE_DETALHE"), {{"CODIGO", 900}, {"FK_MDFE_MASTER", codigo}, {"CHAVE", chaveDoc(55, 1)}, {"FK_DESTINATARIO", 1}});
    c().commit();
    // A null sql means no update before the check, and a null complementos means that the
    // complement test is skipped for that step. An empty text is different: it expects the test to
    // pass without a message.
    struct Passo {
        const char *sql, *gravar, *complementos;
    };
    // The updates add up on the same row, so each step keeps what the earlier ones filled. The
    // second step sets the plate but puts the load unit at '0', which brings up the unit message;
    // the third sets it to '2' and the origin state is the next one missing.
    const Passo passos[] = {
        {nullptr, "Informe a Placa", "Informe a Placa Principal antes de abrir os complementos."},
        {"PLACA = 'ABC1D23', UNIDADE_CARGA = '0'", "Informe a Unidade de Carga", nullptr},
        {"UNIDADE_CARGA = '2'", "Informe a UF de Origem!", "Informe a UF de Origem antes de abrir os complementos."},
        {"UF_INICIO = 'SP'", "Informe a UF de Destino!", "Informe a UF de Destino antes de abrir os complementos."},
        {"UF_FIM = 'RJ'", "Informe o Produto Predominante", "Informe o Produto Predominante antes de abrir os complementos."},
        {"PRODUTO_PREDOMINANTE = 'CARGA'", "", ""},
    };
    for (const Passo &p : passos) {
        if (p.sql)
            sql(QStringLiteral("UPDATE MDFE_MASTER SET %1 WHERE CODIGO = %2").arg(QString::fromLatin1(p.sql)).arg(codigo));
        // The update text is added to the failure message, since the same line checks every step.
        EXPECT_EQ(TesteGravacaoMDFe(c(), codigo), QString::fromUtf8(p.gravar)) << (p.sql ? p.sql : "");
        if (p.complementos)
            EXPECT_EQ(TesteComplementosMDFe(c(), codigo).second, QString::fromUtf8(p.complementos)) << (p.sql ? p.sql : "");
    }
    // Code 0 stands for a manifest not yet saved and is answered before any field is looked at.
    EXPECT_EQ(TesteComplementosMDFe(c(), 0).second, u"Grave o MDFe antes de cadastrar complementos.");
    // the screen by state
    for (auto [s, gravar, imprimir, editar] : {std::tuple{"A", true, false, true}, std::tuple{"T", false, true, false},
                                               std::tuple{"E", true, false, false}, std::tuple{"C", true, false, false}}) {
        // A allows saving and editing, T only printing. E and C leave saving enabled while editing
        // is off, so the two flags cannot be derived from one another.
        const TEstadoTelaMDFe e = AjustarTelaMDFe(QString::fromLatin1(s));
        EXPECT_EQ(e.Gravar, gravar) << s;
        EXPECT_EQ(e.Imprimir, imprimir) << s;
        EXPECT_EQ(e.Editar, editar) << s;
    }
    EXPECT_EQ(UnidadesCargaMDFe().size(), 2);
}

// Takes a full manifest through the complement screen's object: adding, changing, closing and
// deleting. The payment that manifesto() created under code 70 stays beside the new one, so the
// later checks filter by pg.
TEST_F(MDFe, Complementos)
{
    manifesto(70);
    // Removes the row that manifesto() filled, so that the one found after closing was created by
    // the screen's object.
    sql(QStringLiteral("DELETE FROM MDFE_LOTACAO"));
    TComplementosMDFe comp(*dados, 70);
    comp.CarregarComplementos();
    EXPECT_FALSE(comp.SomenteLeitura());
    // The returned code is the parent of the component and bank row added next.
    const int pg = comp.AdicionarPagamento();
    comp.AdicionarComponente(pg);
    comp.AdicionarBanco(pg);
    // A payment takes a single bank row; the second attempt is refused.
    EXPECT_EQ(aviso([&] { comp.AdicionarBanco(pg); }), QStringLiteral("Atenção|Já existe registro bancário para este pagamento."));
    // Code 0 means that no payment is selected, and it is reported under a different title from a
    // refused duplicate.
    EXPECT_EQ(aviso([&] { comp.AdicionarComponente(0); }), QStringLiteral("Falta preencher|Selecione um pagamento primeiro."));
    const int ciot = comp.AdicionarCIOT();
    // Changes the row being edited; the check after Fechar() shows the value reached the database.
    comp.Alterar(QStringLiteral("MDFE_CIOT"), ciot, QStringLiteral("CIOT"), QStringLiteral("999888777666"));
    comp.Fechar();   // the row in edit and the lotação with only its key are saved
    EXPECT_EQ(valor(QStringLiteral("SELECT CIOT FROM MDFE_CIOT WHERE CODIGO = %1").arg(ciot)).toString(), u"999888777666");
    // Exactly one row, with no origin postal code: COALESCE turns a missing value into 0, so the
    // text is "1|0" rather than NULL.
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) || '|' || COALESCE(MAX(ORIG_CEP), 0) FROM MDFE_LOTACAO WHERE FK_MDFE_MASTER = 70")).toString(),
              u"1|0");
    // the payment goes with its components and bank row
    comp.ExcluirPagamento(pg);
    // The three counts together show that nothing is left of the payment: components, bank row and
    // the payment itself.
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM MDFE_PAGTO_COMP WHERE FK_MDFE_PAGTO = %1").arg(pg)).toInt(), 0);
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM MDFE_PAGTO_BANCO WHERE FK_MDFE_PAGTO = %1").arg(pg)).toInt(), 0);
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM MDFE_PAGTO WHERE CODIGO = %1").arg(pg)).toInt(), 0);
    // the empty lotação sends no infLotacao
    const QByteArray xml = assinado(montar(70));
    // The row does exist, as the count above showed, so it is its lack of content that keeps the
    // group out of the XML.
    EXPECT_FALSE(xml.contains("infLotacao"));
    // the toll voucher's types of layout 3.00
    QStringList tipos;
    // Label and value are compared together because the values are not consecutive: the third
    // entry is 4, so a position in the list cannot serve as the value.
    for (const auto &[rotulo, v] : TComplementosMDFe::TiposValePedagio())
        tipos << rotulo + u'=' + QString::number(v);
    EXPECT_EQ(tipos, (QStringList{"Nenhum=0", "TAG=1", "Leitura Placa=4"}));
    // outside A the lists are read-only
    sql(QStringLiteral("UPDATE MDFE_MASTER SET SITUACAO = 'T' WHERE CODIGO = 70"));
    // A new object is loaded after the state change, so it sees T from the start.
    TComplementosMDFe lido(*dados, 70);
    lido.CarregarComplementos();
    EXPECT_TRUE(lido.SomenteLeitura());
    // Checks only that a warning is raised, without fixing its text.
    EXPECT_FALSE(aviso([&] { lido.AdicionarLacre(); }).isEmpty());
    TComplementosMDFe semCodigo(*dados, 0);
    EXPECT_EQ(aviso([&] { semCodigo.CarregarComplementos(); }), QStringLiteral("Atenção|Grave o MDFe antes de cadastrar complementos."));
}

// Imports documents from the system's own tables into one manifest and follows the header's totals
// after each group. The refusals in between must leave the header and the details as they were,
// because the last check adds up all three accepted documents.
TEST_F(MDFe, ImportacaoDoBancoEFiltros)
{
    const int codigo = InserirMDFe(*dados, PadroesNovoMDFe(*dados));
    // Inserts a CT-e and commits it at once. The key is built from the same model and number as
    // the row, so it agrees with them; weight, carrier, route and recipient are the same for all.
    auto cte = [&](int cod, int numero, int modelo, const char *sit, const char *valorCarga) {
        ins(QStringLiteral("CTE_MASTER"), {{"CODIGO", cod}, {"FKEMPRESA", 1}, {"NUMERO", numero}, {"SERIE", 1}, {"MODELO", modelo},
                                           {"SITUACAO", QString::fromLatin1(sit)}, {"CHAVE", chaveDoc(modelo, numero)},
                                           {"FKTRANSPORTADOR", 5}, {"UFINI", QStringLiteral("SP")}, {"CODMUNINI", 3550308},
                                           {"UFFIM", QStringLiteral("RJ")}, {"CODMUNFIM", 3304557}, {"FK_DESTINATARIO", 3},
                                           {"VALOR_CARGA", DV(valorCarga)}, {"QTD", DV("100")}});
        c().commit();
    };
    cte(1, 10, 57, "T", "1000.00");
    cte(2, 11, 57, "T", "500.50");
    // These three must be refused, each for one reason: number 12 is still in state A, 13 has
    // model 67 instead of 57, and 14 is in state C.
    cte(3, 12, 57, "A", "1.00");
    cte(4, 13, 67, "T", "1.00");
    cte(5, 14, 57, "C", "1.00");
    TImportacaoMDFe imp(*dados, codigo);
    imp.ImportarDoBanco(QStringLiteral("CTE"), 1, 10);
    imp.ImportarDoBanco(QStringLiteral("CTE"), 1, 11);
    // The totals come from the two documents: 1000.00 + 500.50 = 1500.50 in value and 100 + 100 =
    // 200.000 in weight. The type has changed from the default NFE to CTE, and the cargo flag is
    // S.
    EXPECT_EQ(valor(QStringLiteral("SELECT QTD_CTE || '|' || VALOR_CARGA || '|' || QTD_CARGA || '|' || CARGA_PROPRIA || '|' || TIPO_MDFE "
                                   "|| '|' || UF_INICIO || '|' || ID_DESTINO FROM MDFE_MASTER WHERE CODIGO = %1")
                        .arg(codigo))
                  .toString(),
              u"2|1500.50|200.000|S|CTE|SP|3304557");
    // Number 99 has no row at all, and it gets the same message as the three that exist but do not
    // qualify.
    for (int numero : {12, 13, 14, 99})
        EXPECT_EQ(aviso([&] { imp.ImportarDoBanco(QStringLiteral("CTE"), 1, numero); }),
                  QStringLiteral("Nada encontrado|CTe não foi encontrada ou não foi transmitido!"))
            << numero;
    // Number 10 is already in the manifest. The count that follows shows that neither this attempt
    // nor the earlier refusals added a detail.
    EXPECT_EQ(aviso([&] { imp.ImportarDoBanco(QStringLiteral("CTE"), 1, 10); }), QStringLiteral("Atenção|Documento já incluído neste MDF-e!"));
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM MDFE_DETALHE WHERE FK_MDFE_MASTER = %1").arg(codigo)).toInt(), 2);
    // NF-e of the company: only transmitted ones ("2")
    EXPECT_EQ(aviso([&] { imp.ImportarDoBanco(QStringLiteral("NFE"), 1, 500); }), QStringLiteral("Nada encontrado|Nota não foi encontrada!"));
    // SetUp does not empty PESSOA, so a row left by an earlier test or run would clash with this
    // code.
    c().execute(QStringLiteral("DELETE FROM PESSOA WHERE CODIGO = 900"));
    ins(QStringLiteral("PESSOA"), {{"CODIGO", 900}, {"EMPRESA", 1}, {"RAZAO", QStringLiteral("CLIENTE NOVO")}, {"TIPO", QStringLiteral("JURÍDICA")},
                                   {"CNPJ", QStringLiteral("66.777.888/0001-99")}, {"UF", QStringLiteral("RJ")}, {"CODMUN", 3304557},
                                   {"MUNICIPIO", QStringLiteral("RIO DE JANEIRO")}});
    // Only 500 meets both conditions, situation "2" and company 1. Number 503 has the right
    // situation but belongs to company 2.
    for (auto [cod, numero, sit, empresa] : {std::tuple{1, 500, "2", 1}, std::tuple{2, 501, "3", 1}, std::tuple{3, 502, "1", 1},
                                            std::tuple{4, 503, "2", 2}})
        ins(QStringLiteral("NFE_MASTER"), {{"CODIGO", cod}, {"FKEMPRESA", empresa}, {"NUMERO", numero}, {"SITUACAO", QString::fromLatin1(sit)},
                                           {"CHAVE", chaveDoc(55, numero)}, {"ID_CLIENTE", 900}, {"ID_TRANSPORTADOR", 5},
                                           {"TOTAL", DV("250.25")}, {"PESOL", DV("12.5")}});
    c().commit();
    for (int numero : {501, 502, 503})   // cancelled, open, another company's
        EXPECT_EQ(aviso([&] { imp.ImportarDoBanco(QStringLiteral("NFE"), 1, numero); }), QStringLiteral("Nada encontrado|Nota não foi encontrada!"))
            << numero;
    // The CT-e import left S here. Setting N first makes the final check meaningful: if the NF-e
    // import wrote S, it would show.
    sql(QStringLiteral("UPDATE MDFE_MASTER SET CARGA_PROPRIA = 'N' WHERE CODIGO = %1").arg(codigo));
    // Counted beforehand so that the check can demand exactly one new recipient, however many
    // SetUp created.
    const int destinatarios = valor(QStringLiteral("SELECT COUNT(*) FROM CTE_DESTINATARIO")).toInt();
    imp.ImportarDoBanco(QStringLiteral("NFE"), 1, 500);
    // the customer becomes a recipient (its CNPJ as stored); an NF-e leaves CARGA_PROPRIA; the totals of the three
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM CTE_DESTINATARIO WHERE CNPJ = '66.777.888/0001-99'")).toInt(), 1);
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM CTE_DESTINATARIO")).toInt(), destinatarios + 1);
    // Adds the NF-e to the earlier totals: 1500.50 + 250.25 = 1750.75 and 200 + 12.5 = 212.500.
    // The type follows the last import and is NFE again, although two of the three documents are
    // CT-e.
    EXPECT_EQ(valor(QStringLiteral("SELECT QTD_CTE || '|' || VALOR_CARGA || '|' || QTD_CARGA || '|' || CARGA_PROPRIA || '|' || TIPO_MDFE "
                                   "|| '|' || UF_INICIO || '|' || UF_FIM || '|' || ID_DESTINO FROM MDFE_MASTER WHERE CODIGO = %1")
                        .arg(codigo))
                  .toString(),
              u"3|1750.75|212.500|N|NFE|SP|RJ|3304557");
}

// Imports from files instead of tables: first an NF-e with a recipient number of the wrong length,
// then a CT-e with few fields. Both go into the same manifest, so the later checks count on the
// first import.
TEST_F(MDFe, ImportacaoDeXmlEDestinatario)
{
    const int codigo = InserirMDFe(*dados, PadroesNovoMDFe(*dados));
    TImportacaoMDFe imp(*dados, codigo);
    QTemporaryDir dir;
    // an NF-e whose recipient number has neither 11 nor 14 digits, without volume
    fakes::NotaFornecedor n;
    // Five digits fit neither a CPF nor a CNPJ; the check after the import expects the recipient
    // to be stored with an empty number.
    n.cnpjDestinatario = QStringLiteral("12345");
    n.numero = 4321;
    n.itens.push_back({});
    n.itens.back().cProd = QStringLiteral("1");
    n.itens.back().xProd = QStringLiteral("PRODUTO");
    n.itens.back().qCom = D("2");
    n.itens.back().vUnCom = D("10.00");
    QString chaveNFe;
    // Also fills chaveNFe, which is used below to find the imported detail.
    const QByteArray xml = fakes::notaFornecedor(n, &chaveNFe);
    const QString arquivo = dir.filePath(QStringLiteral("nota.xml"));
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(xml);
    // Closing writes out the buffered data; without it the import could read an incomplete file.
    f.close();
    const int antes = valor(QStringLiteral("SELECT COUNT(*) FROM CTE_DESTINATARIO")).toInt();
    imp.ImportarDoXml(QStringLiteral("NFE"), arquivo, 1);
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM CTE_DESTINATARIO")).toInt(), antes + 1);
    // Reads the recipient's number, the weight and the document number in one text. In SQL a NULL
    // would make the whole concatenation NULL, so the result also shows that the number is an
    // empty text and the weight a real zero.
    EXPECT_EQ(valor(QStringLiteral("SELECT D.CNPJ || '|' || M.PESO || '|' || M.NUMERO FROM MDFE_DETALHE M "
                                   "JOIN CTE_DESTINATARIO D ON D.CODIGO = M.FK_DESTINATARIO WHERE M.CHAVE = '%1'")
                        .arg(chaveNFe))
                  .toString(),
              u"|0.000|4321");
    // The same missing file gives different messages by type: an invalid file for the NF-e here,
    // and a file not found for the CT-e below.
    EXPECT_EQ(aviso([&] { imp.ImportarDoXml(QStringLiteral("NFE"), dir.filePath(QStringLiteral("nada.xml")), 1); }),
              QStringLiteral("Atenção|Arquivo Inválido!"));
    EXPECT_EQ(aviso([&] { imp.ImportarDoXml(QStringLiteral("CTE"), dir.filePath(QStringLiteral("nada.xml")), 1); }),
              QStringLiteral("Nada encontrado|Arquivo não encontrado!"));
    // a CT-e XML adds value 0
    const QString chaveCTe = chaveDoc(57, 777);
    const QString arqCTe = dir.filePath(QStringLiteral("cte.xml"));
    QFile g(arqCTe);
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    // Holds only the key, the number and the recipient, with no carrier, value or weight. That is
    // what lets the next checks tell fields the import fills from fields it must leave alone.
    g.write(QStringLiteral("<cteProc xmlns=\"http://www.portalfiscal.inf.br/cte\"><CTe><infCte versao=\"4.00\" Id=\"CTe%1\"><ide><nCT>777</nCT></ide>"
                           "<dest><CNPJ>55666777000188</CNPJ><xNome>DEST XML</xNome><enderDest><xLgr>RUA</xLgr><nro>1</nro>"
                           "<xBairro>CENTRO</xBairro><cMun>3509502</cMun><xMun>CAMPINAS</xMun><CEP>13010000</CEP><UF>SP</UF></enderDest></dest>"
                           "</infCte></CTe></cteProc>")
                .arg(chaveCTe)
                .toUtf8());
    g.close();
    // Taken after the NF-e import, so the comparison below isolates what the CT-e adds.
    const QString valorAntes = valor(QStringLiteral("SELECT VALOR_CARGA FROM MDFE_MASTER WHERE CODIGO = %1").arg(codigo)).toString();
    // Sets a carrier and driver before the import, so the check can show whether a file without a
    // carrier clears them.
    sql(QStringLiteral("UPDATE MDFE_MASTER SET FK_TRANSPORTADOR = 5, FK_MOTORISTA = 7 WHERE CODIGO = %1").arg(codigo));
    imp.ImportarDoXml(QStringLiteral("CTE"), arqCTe, 1);
    // the file names no carrier: the chosen one and its driver stay
    EXPECT_EQ(valor(QStringLiteral("SELECT FK_TRANSPORTADOR || '|' || FK_MOTORISTA || '|' || UF_FIM FROM MDFE_MASTER WHERE CODIGO = %1").arg(codigo))
                  .toString(),
              u"5|7|SP");
    EXPECT_EQ(valor(QStringLiteral("SELECT VALOR_CARGA FROM MDFE_MASTER WHERE CODIGO = %1").arg(codigo)).toString(), valorAntes);
    // The NF-e and the CT-e; the two failed attempts with a missing file add nothing.
    EXPECT_EQ(valor(QStringLiteral("SELECT QTD_CTE FROM MDFE_MASTER WHERE CODIGO = %1").arg(codigo)).toInt(), 2);
    // the recipient is looked up by the number as stored: the punctuated one is a new row
    EXPECT_EQ(valor(QStringLiteral("SELECT D.CNPJ FROM MDFE_DETALHE M JOIN CTE_DESTINATARIO D ON D.CODIGO = M.FK_DESTINATARIO "
                                   "WHERE M.CHAVE = '%1'").arg(chaveCTe)).toString(),
              u"55.666.777/0001-88");
    // Finds recipient 2, whose stored text is exactly these digits. Recipient 1 has the same
    // number with punctuation and is not the match.
    EXPECT_EQ(imp.LocalizarDestinatario({}, QStringLiteral("55666777000188"), 0, {}, {}, {}, {}, {}, {}, {}, {}, 1), 2);
    // Eleven digits get the CPF mask, not that of the CNPJ.
    EXPECT_EQ(TImportacaoMDFe::FormataDocumento(QStringLiteral("12345678909")), u"123.456.789-09");
}

// Covers the route states and the insurers with their endorsements, from the insert to the built
// manifest and the removal. It also checks that a transmitted manifest refuses such changes.
TEST_F(MDFe, PercursoSeguradorasEAverbacoes)
{
    EXPECT_EQ(aviso([&] { IncluirPercursoMDFe(*dados, 0, QStringLiteral("PR")); }), u"Atenção|Grave o MDFe antes de incluir.");
    manifesto(1);
    // Removes what manifesto() created, endorsements before the insurer they belong to, so the
    // sizes and counts below refer only to rows added here.
    sql(QStringLiteral("DELETE FROM MDFE_AVERBACAO"));
    sql(QStringLiteral("DELETE FROM MDFE_SEGURADORA"));
    sql(QStringLiteral("DELETE FROM MDFE_PERCURSO"));
    // Goes in as lower case; the built manifest must give it back as PR.
    IncluirPercursoMDFe(*dados, 1, QStringLiteral("pr"));
    const int seg = IncluirSeguradoraMDFe(*dados, 1);
    // Each call writes a single column of the row, so the insurer is filled in four steps.
    AlterarDetalheMDFe(*dados, QStringLiteral("MDFE_SEGURADORA"), seg, QStringLiteral("NOME"), QStringLiteral("SEGURADORA Y"));
    AlterarDetalheMDFe(*dados, QStringLiteral("MDFE_SEGURADORA"), seg, QStringLiteral("CNPJ"), QStringLiteral("33.444.555/0001-66"));
    AlterarDetalheMDFe(*dados, QStringLiteral("MDFE_SEGURADORA"), seg, QStringLiteral("APOLICE"), QStringLiteral("AP9"));
    AlterarDetalheMDFe(*dados, QStringLiteral("MDFE_SEGURADORA"), seg, QStringLiteral("RESPONSAVEL"), QStringLiteral("Tomador"));
    IncluirAverbacaoMDFe(*dados, seg, QStringLiteral("AV1"));
    IncluirAverbacaoMDFe(*dados, seg, QStringLiteral("AV2"));
    // The link to the manifest is not an editable column: changing it would move the insurer to
    // another manifest. The type of the exception is left open.
    EXPECT_ANY_THROW(AlterarDetalheMDFe(*dados, QStringLiteral("MDFE_SEGURADORA"), seg, QStringLiteral("FK_MDFE"), QStringLiteral("2")));
    // the manifest carries them
    const auto m = montar(1);
    EXPECT_EQ(m.percurso, QStringList{QStringLiteral("PR")});
    // Fatal on purpose, because the next line indexes the first element and would read past the
    // end of an empty list.
    ASSERT_EQ(m.seguros.size(), 1u);
    EXPECT_EQ(m.seguros[0].nAver.size(), 2u);
    // an insurer goes with its endorsements; outside A nothing changes
    ExcluirDetalheMDFe(*dados, QStringLiteral("MDFE_SEGURADORA"), seg);
    // The whole table can be counted, because the endorsements of manifesto() were deleted above
    // and SetUp had emptied the rest.
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM MDFE_AVERBACAO")).toInt(), 0);
    sql(QStringLiteral("UPDATE MDFE_MASTER SET SITUACAO = 'T' WHERE CODIGO = 1"));
    EXPECT_EQ(aviso([&] { IncluirSeguradoraMDFe(*dados, 1); }), u"Atenção|MDFe transmitido não pode ser alterado.");
    const int perc = valor(QStringLiteral("SELECT CODIGO FROM MDFE_PERCURSO")).toInt();
    EXPECT_EQ(aviso([&] { ExcluirDetalheMDFe(*dados, QStringLiteral("MDFE_PERCURSO"), perc); }), u"Atenção|MDFe transmitido não pode ser alterado.");
    // The refused removal must also leave the row in place, not just warn.
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM MDFE_PERCURSO")).toInt(), 1);
}

// Follows the editor from an unsaved manifest to a transmitted one and checks, after each action,
// the return value, the dialogs, the stored row and the flags that enable save and transmit.
TEST_F(MDFe, GravarCabecalhoTestesEBotoes)
{
    // Code -1 means that nothing has been saved; the object takes its real code from the first
    // successful write.
    TEmissaoMDFe e(*dados, *dm, -1);
    EXPECT_EQ(e.Novo().value(QStringLiteral("NUMERO_MDFE")).toInt(), 1);
    EXPECT_FALSE(e.TransmitirLiberado);
    // another user saves number 1 meanwhile: refused, and the next number is offered for the next save
    manifesto(5, QStringLiteral("CTE"), 1);
    responder();
    const QVariantHash cabecalho{{QStringLiteral("PLACA"), QStringLiteral("ABC1D23")}, {QStringLiteral("UF_INICIO"), QStringLiteral("SP")}};
    // The stored number equals the suggested 1, a direct clash, and this save is refused. In
    // NovoManifestoENumeracaoNaPrimeiraGravacao the suggested number was free and the save moved
    // on to the next one.
    EXPECT_FALSE(e.Gravar(cabecalho));
    EXPECT_EQ(dialogos(), u"Atenção|Já existe MDFe com esta numeração!");
    EXPECT_EQ(e.Codigo(), -1);
    EXPECT_EQ(e.Novo().value(QStringLiteral("NUMERO_MDFE")).toInt(), 2);
    // Clears the clash message, so the next comparison sees only the dialogs of the second save.
    responder();
    // False does not mean that nothing was written: the header is stored and only the completeness
    // test failed. Codigo() is what tells the two apart.
    EXPECT_FALSE(e.Gravar(cabecalho));
    ASSERT_GT(e.Codigo(), 0);   // no document: the header is saved all the same
    EXPECT_EQ(dialogos(), u"Falta preencher|Informe os itens da NF-e");
    EXPECT_FALSE(e.TransmitirLiberado);
    EXPECT_EQ(valor(QStringLiteral("SELECT NUMERO_MDFE || '|' || PLACA || '|' || UF_INICIO FROM MDFE_MASTER WHERE CODIGO = %1").arg(e.Codigo()))
                  .toString(),
              u"2|ABC1D23|SP");
    // Two equal documents, 501 and 502, of 100.50 and 10 each, so the totals after one is removed
    // are easy to predict.
    for (int i = 1; i <= 2; ++i)
        ins(QStringLiteral("MDFE_DETALHE"), {{"CODIGO", 500 + i}, {"FK_MDFE_MASTER", e.Codigo()}, {"CHAVE", chaveDoc(57, 500 + i)},
                                             {"FK_DESTINATARIO", 1}, {"VALOR", DV("100.50")}, {"PESO", DV("10")}});
    c().commit();
    responder();
    // Passes only the two missing columns. The plate and origin state from the previous save are
    // kept, otherwise the completeness test would stop at them.
    EXPECT_TRUE(e.Gravar({{QStringLiteral("UF_FIM"), QStringLiteral("RJ")}, {QStringLiteral("PRODUTO_PREDOMINANTE"), QStringLiteral("CARGA")}}));
    EXPECT_EQ(dialogos(), u"Pronto|MDFe gravado com sucesso!");
    EXPECT_TRUE(e.TransmitirLiberado);
    EXPECT_FALSE(e.GravarLiberado);
    e.Mudou();   // any change: transmit off, save on
    EXPECT_FALSE(e.TransmitirLiberado);
    EXPECT_TRUE(e.GravarLiberado);
    // Ctrl+Delete: asked, removed, the totals of the one left
    responder({false});
    // A No leaves the document in place, which is why the next attempt can still remove it.
    EXPECT_FALSE(e.ExcluirDocumento(501));
    responder({true});
    EXPECT_TRUE(e.ExcluirDocumento(501));
    // One document of the two remains, so the header goes to 1, 100.50 and 10.000 without another
    // save.
    EXPECT_EQ(valor(QStringLiteral("SELECT QTD_CTE || '|' || VALOR_CARGA || '|' || QTD_CARGA FROM MDFE_MASTER WHERE CODIGO = %1").arg(e.Codigo()))
                  .toString(),
              u"1|100.50|10.000");
    // outside A nothing is removed
    sql(QStringLiteral("UPDATE MDFE_MASTER SET SITUACAO = 'T' WHERE CODIGO = %1").arg(e.Codigo()));
    // A Yes is ready, but the state must stop the removal before the question: the list of dialogs
    // stays empty.
    responder({true});
    EXPECT_FALSE(e.ExcluirDocumento(502));
    EXPECT_EQ(dialogos(), QString());
    // The responder belongs to TDialogo, not to this test, so it would otherwise stay in force for
    // the tests that follow.
    TDialogo::RemoverRespondedor();
}

// Runs the transmission through a table of situations, each on a freshly built manifest 80, and
// checks the outcome, dialogs, stored state and requests made. A separate part at the end covers a
// manifest that the authority already holds.
TEST_F(MDFe, TransmitirPerguntasEDesfechos)
{
    using D = TEmissaoMDFe::TDesfecho;
    // One situation: preparar changes the rows or arms a failure in the fake, and the other fields
    // say what is expected afterwards.
    struct Caso {
        const char *nome;
        std::function<void()> preparar;
        // Answers in the order of the questions. Its size is also the number of questions
        // expected, so an answer that is never used makes the case fail.
        QList<bool> respostas;
        // Here D is the outcome type declared above and hides the decimal helper of the same name.
        D desfecho;
        bool transmitirDepois;
        const char *dialogo;      // what the dialogs showed, in part
        const char *situacao;
        // Whether a request reached the fake, which separates a stop before sending from a refusal
        // by the authority.
        bool enviado;
    };
    const Caso casos[] = {
        {"placa em aberto, Não",
         [&] {
             // Another manifest on the same plate. Its number is far above those given to manifest
             // 80, so the two do not clash in the series.
             manifesto(81, QStringLiteral("CTE"), 900);
             sql(QStringLiteral("UPDATE MDFE_MASTER SET SITUACAO = 'T' WHERE CODIGO = 81"));
         },
         {false}, D::Parado, true, "Atenção|Existe MDFe Transmitido em aberto (não encerrado) para a placa ABC1D23.", "A", false},
        {"placa em aberto de outra empresa", [&] {
             // The same open manifest, but of company 2: it raises no question and the
             // transmission goes through.
             manifesto(81, QStringLiteral("CTE"), 901);
             sql(QStringLiteral("UPDATE MDFE_MASTER SET SITUACAO = 'T', FK_EMPRESA = 2 WHERE CODIGO = 81"));
         },
         {}, D::Autorizado, false, "Pronto| MDFe transmitido com sucesso!", "T", true},
        {"ETC sem pagamento, Não", [&] { sql(QStringLiteral("DELETE FROM MDFE_PAGTO_BANCO")); sql(QStringLiteral("DELETE FROM MDFE_PAGTO_COMP")); sql(QStringLiteral("DELETE FROM MDFE_PAGTO")); },
         {false}, D::Parado, true, "Atenção|MDFe com tipo de transportador ETC exige dados de Pagamento da Operação (CIOT).", "A", false},
        {"NENHUM sem pagamento nunca pergunta",
         [&] {
             // Components and bank row go before the payment they refer to.
             sql(QStringLiteral("DELETE FROM MDFE_PAGTO_BANCO"));
             sql(QStringLiteral("DELETE FROM MDFE_PAGTO_COMP"));
             sql(QStringLiteral("DELETE FROM MDFE_PAGTO"));
             // The same lack of payment as in the case above; only the type differs, and with
             // NENHUM it is not asked about.
             sql(QStringLiteral("UPDATE MDFE_MASTER SET TIPO = 'NENHUM' WHERE CODIGO = 80"));
         },
         {}, D::Autorizado, false, "Pronto| MDFe transmitido com sucesso!", "T", true},
        {"686", [&] { fake->proximaFalha(fakes::FakeSefaz::Falha::Rejeita, 686, QStringLiteral("Rejeição: placa com MDF-e não encerrado")); },
         {}, D::Recusado, true, "Falha|ERRO:MDFe rejeitado pela SEFAZ (686)\nMotivo:Rejeição: placa com MDF-e não encerrado", "A", true},
        {"outra recusa", [&] { fake->proximaFalha(fakes::FakeSefaz::Falha::Rejeita, 611, QStringLiteral("Rejeição: qualquer")); },
         {}, D::Recusado, true, "Atenção|Status:\n611-Rejeição: qualquer", "A", true},
        {"sem resposta", [&] { fake->proximaFalha(fakes::FakeSefaz::Falha::DemoraAntesDeGravar); },
         {}, D::SemResposta, true, "Atenção|A SEFAZ não respondeu a tempo.", "A", true},
        {"falha no envio", [&] { fake->proximaFalha(fakes::FakeSefaz::Falha::Http500); }, {}, D::Falha, true, "Falha|ERRO:", "A", true},
    };
    int numero = 10;
    for (const Caso &k : casos) {
        // Codes 80 and 81 are used again in each round, so the rows of the previous one must go
        // first.
        limparManifestos(c());
        // a new number each time: the fake keeps what it authorised
        manifesto(80, QStringLiteral("CTE"), ++numero);
        // Runs after the manifest exists, because several cases update or delete its rows.
        k.preparar();
        // The fake counts across cases, so only the difference from this point belongs to the
        // transmission.
        const int antes = fake->requisicoes();
        responder(k.respostas);
        TEmissaoMDFe e(*dados, *dm, 80);
        EXPECT_EQ(e.Transmitir(), k.desfecho) << k.nome;
        EXPECT_EQ(e.TransmitirLiberado, k.transmitirDepois) << k.nome;
        // Compares a part only, since some texts end in details that vary, as after "ERRO:".
        EXPECT_TRUE(dialogos().contains(QString::fromUtf8(k.dialogo))) << k.nome << ": " << dialogos().toStdString();
        // One dialog per question plus the final message, except when the user's No stops the
        // transmission. The case of the open plate gives 1 + 0, and a refusal such as 686 gives 0
        // + 1.
        EXPECT_EQ(TDialogo::Pedidos().size(), k.respostas.size() + (k.desfecho == D::Parado ? 0 : 1)) << k.nome;
        EXPECT_EQ(valor(QStringLiteral("SELECT SITUACAO FROM MDFE_MASTER WHERE CODIGO = 80")).toString(), QString::fromLatin1(k.situacao)) << k.nome;
        EXPECT_EQ(fake->requisicoes() > antes, k.enviado) << k.nome;
        // Includes the cases of refusal, timeout and server error: the key must survive them, so
        // that a later attempt can ask the authority about it.
        if (k.enviado) {
            // the key and the XML written before sending stay; what was sent is valid and signed
            const QByteArray xml = valor(QStringLiteral("SELECT XML FROM MDFE_MASTER WHERE CODIGO = 80")).toString().toUtf8();
            EXPECT_EQ(valor(QStringLiteral("SELECT CHAR_LENGTH(CHAVE) FROM MDFE_MASTER WHERE CODIGO = 80")).toInt(), 44) << k.nome;
            EXPECT_EQ(falhasTexto(dfe::mdfe::validaMDFe(xml)), QString()) << k.nome;
            EXPECT_EQ(dfe::verificaAssinatura(xml, "infMDFe"), QString()) << k.nome;
        }
    }
    // a key with XML the authority holds as authorised: "D", nothing sent again
    limparManifestos(c());
    manifesto(80, QStringLiteral("CTE"), ++numero);
    transmitido(80);
    // Puts only the state back to A; key, protocol and XML stay, and the fake still has the
    // authorisation. This resembles an accepted manifest whose answer was never recorded.
    sql(QStringLiteral("UPDATE MDFE_MASTER SET SITUACAO = 'A' WHERE CODIGO = 80"));
    const int antes = fake->requisicoes();
    responder();
    TEmissaoMDFe e(*dados, *dm, 80);
    EXPECT_EQ(e.Transmitir(), D::JaTransmitido);
    EXPECT_EQ(dialogos(), u"Atenção|MDFe já transmitido!");
    // Exactly one more request; a second would mean that the manifest had been sent again.
    EXPECT_EQ(fake->requisicoes(), antes + 1);   // the query alone
    EXPECT_EQ(valor(QStringLiteral("SELECT SITUACAO FROM MDFE_MASTER WHERE CODIGO = 80")).toString(), u"D");
    TDialogo::RemoverRespondedor();
}

// Printing depends on the stored state alone: the same object is used throughout while the row
// changes under it.
TEST_F(MDFe, ImprimirSoTransmitido)
{
    QTemporaryDir dir;
    // Two separate folders, neither of them created yet, so a file in the wrong place can be
    // noticed.
    sql(QStringLiteral("UPDATE VENDAS_PARAMETROS SET MDFE_PATH_PDF = '%1', MDFE_PATH_MDFE = '%2'")
            .arg(dir.filePath(QStringLiteral("pdf")), dir.filePath(QStringLiteral("xml"))));
    manifesto(90);
    TEmissaoMDFe e(*dados, *dm, 90);
    // Still in state A and without a key, so there is nothing to print and the result is empty.
    EXPECT_FALSE(e.Imprimir(QStringLiteral(VAREJO_RELATORIOS)).has_value());
    const QString chave = transmitido(90);
    // Key, protocol and authorised XML are all present in these rounds, so it is the state that
    // prevents the printing.
    for (const char *s : {"E", "C", "D"}) {
        sql(QStringLiteral("UPDATE MDFE_MASTER SET SITUACAO = '%1' WHERE CODIGO = 90").arg(QLatin1String(s)));
        EXPECT_FALSE(e.Imprimir(QStringLiteral(VAREJO_RELATORIOS)).has_value()) << s;
    }
    sql(QStringLiteral("UPDATE MDFE_MASTER SET SITUACAO = 'T' WHERE CODIGO = 90"));
    EXPECT_TRUE(e.Imprimir(QStringLiteral(VAREJO_RELATORIOS)).has_value());
    // the PDF in MDFE_PATH_PDF (not the XML folder), the XML in MDFE_PATH_MDFE
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("pdf/") + chave + QStringLiteral("-mdfe.PDF"))));
    // The key names both files, and the suffixes differ in case as well as in type; on a
    // case-sensitive file system "-mdfe.pdf" would not be found.
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("xml/") + chave + QStringLiteral("-mdfe.xml"))));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("xml/") + chave + QStringLiteral("-mdfe.PDF"))));
}

// Checks two things about the complement screen: an edit is not lost when the user moves on to
// another list, and a failure to load gives a usable message.
TEST_F(MDFe, ComplementosLinhaEmEdicaoEFalhaAoCarregar)
{
    manifesto(71);
    TComplementosMDFe comp(*dados, 71);
    comp.CarregarComplementos();
    const int lacre = comp.AdicionarLacre();
    // The new seal is still the row in edit at this point; no explicit save is made before the
    // next addition.
    comp.Alterar(QStringLiteral("MDFE_LACRES"), lacre, QStringLiteral("N_LACRE"), QStringLiteral("L-77"));
    // adding another row saves the one in edit
    comp.AdicionarValePedagio();
    // The row added in between belongs to a different list, so the saving is not limited to
    // additions in the same one.
    EXPECT_EQ(valor(QStringLiteral("SELECT N_LACRE FROM MDFE_LACRES WHERE CODIGO = %1").arg(lacre)).toString(), u"L-77");
    // a database that cannot be read: the hint at the database update
    TDados fechado;
    // The connection of this object is never opened, so loading fails even though manifest 71
    // exists. The company is set to rule that out as the cause.
    fechado.idEmpresa = 1;
    TComplementosMDFe semBanco(fechado, 71);
    const QString a = aviso([&] { semBanco.CarregarComplementos(); });
    // Only the fixed beginning is compared, because what follows "Detalhe: " is the detail of the
    // underlying error.
    EXPECT_TRUE(a.startsWith(u"Falha|Falha ao carregar os complementos do MDFe.\nVerifique se a atualização do banco (frmExecute) foi aplicada.\n\nDetalhe: "))
        << a.toStdString();
}

} // namespace
