// The MDF-e layer: the manifest built from its rows, signed, checked against the layout's schemas
// and sent to the fake authority; the numbering; the event senders and their log rows.
#include "ApoioMDFe.h"

namespace {

// Takes one CT-e manifest through the whole path: rows, build, signature, schema check, sending,
// query. The checks before sending come first so that a layout error shows up as schema text and
// not as a bare status from the authority.
TEST_F(MDFe, ManifestoDeCTeAssinadoValidoEAutorizado)
{
    manifesto(1);
    const dfe::mdfe::Manifesto m = montar(1);
    const QByteArray xml = assinado(m);
    // The validators and the signature check return text, and an empty string means nothing was
    // found. Comparing with QString() instead of testing a bool puts the failure itself in the
    // test output.
    EXPECT_EQ(falhasTexto(dfe::mdfe::validaMDFe(xml)), QString());
    EXPECT_EQ(dfe::verificaAssinatura(xml, "infMDFe"), QString());
    const QString x = QString::fromUtf8(xml);
    // the mended formats and the layout's codes
    for (const char *trecho :
         {"<mod>58</mod>", "<serie>1</serie>", "<tpEmit>1</tpEmit>", "<tpTransp>1</tpTransp>", "<indCarregaPosterior>1</indCarregaPosterior>",
          "<IE>110042490114</IE>", "<CEP>01310100</CEP>", "<fone>1133334444</fone>", "<UFPer>SP</UFPer>",
          "<cMunCarrega>3550308</cMunCarrega><xMunCarrega>SAO PAULO</xMunCarrega>", "<categCombVeic>06</categCombVeic>",
          "<tpValePed>01</tpValePed>", "<tpComp>01</tpComp>", "<tpComp>04</tpComp>", "<indAltoDesemp>1</indAltoDesemp>",
          "<infBanc><PIX>pix@teste.com.br</PIX></infBanc>", "<tara>8000</tara>", "<tpRod>03</tpRod>", "<tpCar>02</tpCar>",
          "<cInt>002</cInt>", "<cInt>004</cInt>", "<nLacre>LACRE0</nLacre>", "<tpCarga>05</tpCarga>", "<cEAN>SEM GTIN</cEAN>",
          "<infLocalCarrega><CEP>01310100</CEP></infLocalCarrega>", "<qCTe>3</qCTe>", "<cUnid>01</cUnid>",
          "<respSeg>2</respSeg><CNPJ>55666777000188</CNPJ>", "<infSeg><xSeg>SEGURADORA X</xSeg><CNPJ>33444555000166</CNPJ>",
          "<nAver>AV1</nAver>", "<infContratante><CNPJ>55666777000188</CNPJ></infContratante>",
          "<autXML><CNPJ>55666777000188</CNPJ></autXML>", "<autXML><CPF>12345678909</CPF></autXML>"})
        EXPECT_TRUE(x.contains(QString::fromUtf8(trecho))) << trecho;
    // The list above proves presence only, so values that must stay out of the XML need their own
    // checks: the form with 002 and 004 has no 005, and of the seals only LACRE0 is written.
    EXPECT_FALSE(x.contains(u"<cInt>005</cInt>"));
    EXPECT_FALSE(x.contains(u"LACRE1"));
    EXPECT_FALSE(x.contains(u"LACRE2"));
    // A manifest of CT-e carries the total qCTe alone; a qNFe beside it, even a zero one, would
    // fail here.
    EXPECT_FALSE(x.contains(u"<qNFe>"));
    EXPECT_EQ(x.count(u"<infMunDescarga>"), 2);   // Campinas with two CT-e, Rio with one
    EXPECT_EQ(x.count(u"<autXML>"), 2);           // the same CNPJ punctuated or not is one reader
    EXPECT_EQ(x.count(u"<prop>"), 4);             // the tractor's and the three trailers'

    // The bytes sent are the same ones validated above; building or signing again here would leave
    // the sent document unchecked.
    const auto r = dm->Cliente().autoriza(xml);
    EXPECT_EQ(r.cStat, 100) << r.xMotivo.toStdString();
    EXPECT_FALSE(r.nProt.isEmpty());
    // The processed document has a schema of its own, so it is validated by name and not through
    // validaMDFe.
    EXPECT_EQ(falhasTexto(dfe::mdfe::validaMensagemMDFe(r.processado, QStringLiteral("procMDFe_v3.00.xsd"))), QString());
    // The status is read twice, straight from the fake's records and then through the client's
    // query, so an error in reading the query's answer is not mistaken for a failed authorisation.
    EXPECT_EQ(fake->situacaoMDFe(r.chave), 100);
    EXPECT_EQ(dm->Cliente().consulta(r.chave).cStat, 100);
}

TEST_F(MDFe, ManifestoDeNFeCargaPropriaSemLotacao)
{
    manifesto(2, QStringLiteral("NFE"));
    // Own cargo turns tpEmit from 1 into 2, and TIPO 'NENHUM' leaves tpTransp out altogether.
    // COD_BARRA takes the place of the SEM GTIN seen in the first test.
    sql(QStringLiteral("UPDATE MDFE_MASTER SET CARGA_PROPRIA = 'S', TIPO = 'NENHUM', COD_BARRA = '7891234567895' WHERE CODIGO = 2"));
    // A postal code of 0 stands for one not filled in; the test expects the whole infLotacao group
    // to be gone, not an element with zeros.
    sql(QStringLiteral("UPDATE MDFE_LOTACAO SET ORIG_CEP = 0 WHERE FK_MDFE_MASTER = 2"));
    // Without PIX the bank data falls to the next form available. These rows end in bank 001 and
    // branch 1234, which also shows that they hold no institution CNPJ, since that would come
    // before the bank and branch.
    sql(QStringLiteral("UPDATE MDFE_PAGTO_BANCO SET PIX = NULL"));
    const QByteArray xml = assinado(montar(2));
    EXPECT_EQ(falhasTexto(dfe::mdfe::validaMDFe(xml)), QString());
    const QString x = QString::fromUtf8(xml);
    EXPECT_TRUE(x.contains(u"<tpEmit>2</tpEmit>"));
    EXPECT_FALSE(x.contains(u"<tpTransp>"));
    EXPECT_TRUE(x.contains(u"<qNFe>3</qNFe>"));
    EXPECT_FALSE(x.contains(u"<qCTe>"));
    EXPECT_FALSE(x.contains(u"<seg>"));
    EXPECT_FALSE(x.contains(u"<infContratante>"));
    EXPECT_FALSE(x.contains(u"<infLotacao>"));
    EXPECT_TRUE(x.contains(u"<cEAN>7891234567895</cEAN>"));
    EXPECT_TRUE(x.contains(u"<infBanc><codBanco>001</codBanco><codAgencia>1234</codAgencia></infBanc>"));
    EXPECT_EQ(x.count(u"<prop>"), 3);   // own cargo: no owner for the tractor, the trailers keep theirs
    // Three keys, matching the qNFe of 3 checked above: the total has to agree with the documents
    // listed.
    EXPECT_EQ(x.count(u"<chNFe>"), 3);
}

// Checks that a manifest which cannot be built stops in montar with the exact message for the
// user, before anything is signed or sent.
TEST_F(MDFe, RecusasDaMontagem)
{
    struct Caso {
        const char *sql;
        const char *mensagem;
    };
    // Each case is one UPDATE that spoils an otherwise good manifest, and the message it must
    // cause. The updates have no WHERE, so they rely on the fixture holding just the rows of the
    // case. A new case should break one thing only, or the message may come from another check.
    const Caso casos[] = {
        {"UPDATE MDFE_MASTER SET MODAL = 2", "Modal não rodoviário ainda não implementado - solicite ao suporte"},
        {"UPDATE MDFE_MASTER SET PLACA = 'ZZZ9999'", "Veículo não foi encontrado!"},
        {"UPDATE VEICULOS_CAVALO SET TIPO = 0",
         "Veículo com Tipo NÃO APLICÁVEL não é aceito no MDF-e: escolha o Tipo no cadastro de veículos."},
        {"UPDATE MDFE_MASTER SET FK_MOTORISTA = 99", "Motorista não foi encontrado!"},
        {"UPDATE MDFE_VALE_PEDAGIO SET TP_VALE_PED = 2",
         "Vale-pedágio do tipo Cupom ou Cartão Frete não existe no MDF-e 3.00: use TAG ou Leitura Placa."},
        {"UPDATE MDFE_PAGTO_BANCO SET PIX = NULL, COD_AGENCIA = NULL",
         "Pagamento sem dados bancários: informe PIX, CNPJ da instituição ou banco e agência."},
        {"UPDATE MDFE_MASTER SET UNIDADE_CARGA = '0'", "Informe a Unidade de Carga"},
    };
    for (const Caso &caso : casos) {
        // The fixture is set up and torn down for each case, so that manifesto(3) can use the same
        // code again and one case's damage does not reach the next. As gtest also calls both
        // around the test body, SetUp and TearDown must bear repeated calls on the same object.
        SetUp();
        manifesto(3);
        // The SQL is plain ASCII, so fromLatin1 is enough; the messages have accents and must go
        // through fromUtf8.
        sql(QString::fromLatin1(caso.sql));
        try {
            montar(3);
            // Reached only when montar did not throw. The SQL is printed because it is what tells
            // the cases apart.
            ADD_FAILURE() << caso.sql;
        } catch (const dfe::mdfe::ErroMontagem &e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), QString::fromUtf8(caso.mensagem)) << caso.sql;
        }
        TearDown();
    }
}

// Pins the conversion between the positions stored in the rows and the codes of the layout. A
// position is not always the code less one, so inserting or reordering an entry would change the
// meaning of rows already stored.
TEST_F(MDFe, CodigosDoLeiaute)
{
    using namespace dfe::mdfe;
    // The first four positions give position plus one, but 4 gives 99, and 5, past the end, gives
    // an empty string instead of an error.
    EXPECT_EQ((QStringList{codigoTpComp(0), codigoTpComp(1), codigoTpComp(2), codigoTpComp(3), codigoTpComp(4), codigoTpComp(5)}),
              (QStringList{"01", "02", "03", "04", "99", ""}));
    EXPECT_EQ(codigoTpCarga(0), u"01");
    EXPECT_EQ(codigoTpCarga(10), u"11");
    QStringList cat;
    // The loop runs beyond both ends on purpose: 0, 11 and 12 have no code and give an empty
    // string. Between them the codes have gaps, for example 1 gives 02, 2 gives 04 and 3 gives 06.
    for (int i = 0; i <= 12; ++i)
        cat << codigoCategCombVeic(i);
    EXPECT_EQ(cat, (QStringList{"", "02", "04", "06", "07", "08", "10", "11", "12", "13", "14", "", ""}));
    EXPECT_EQ(categoriasVeiculo().front().rotulo, u"Veic. Comum 2 eixos");
    // The last entry offered has the value 10, which is also the last position with a code (14) in
    // the list above; the two tables must grow together.
    EXPECT_EQ(categoriasVeiculo().back().valor, 10);
    // Three outcomes: 0 is not informed and gives an empty string, 4 gives its code, and 3 is a
    // type the layout does not have and throws. An empty string there would drop the field without
    // telling the user.
    EXPECT_EQ(codigoTpValePed(0), QString());
    EXPECT_EQ(codigoTpValePed(4), u"04");
    EXPECT_THROW(codigoTpValePed(3), ErroMontagem);
    // The way back from code to position: 99 returns to 4, and a code outside the table gives -1,
    // which must not be taken for position 0.
    EXPECT_EQ(ordinalTpComp(QStringLiteral("01")), 0);
    EXPECT_EQ(ordinalTpComp(QStringLiteral("99")), 4);
    EXPECT_EQ(ordinalTpComp(QStringLiteral("05")), -1);
    // the bank form: PIX, else the institution's CNPJ, else bank and branch
    EXPECT_EQ(escolheBanco("001", "1", "12.345.678/0001-95", "chave").PIX, u"chave");
    // With no PIX the CNPJ wins over the bank and branch also given, and comes out with digits
    // only.
    EXPECT_EQ(escolheBanco("001", "1", "12.345.678/0001-95", "").CNPJIPEF, u"12345678000195");
    EXPECT_EQ(escolheBanco("001", "1", "", "").codBanco, u"001");
    // A bank with no branch is not a complete form, and as nothing else was given the choice
    // throws.
    EXPECT_THROW(escolheBanco("001", "", "", ""), ErroMontagem);
    EXPECT_EQ(IEEmitenteMDFe(QStringLiteral("ISENTO")), QString());
    // The postal code is filled on the left to eight digits, so one that lost its leading zero is
    // recovered. A phone too short to be valid is dropped instead, since it cannot be mended.
    EXPECT_EQ(CepMDFe(QStringLiteral("1310100")), u"01310100");
    EXPECT_EQ(FoneMDFe(QStringLiteral("123")), QString());
}

TEST_F(MDFe, Numeracao)
{
    EXPECT_EQ(ProximoNumeroMDFe(c(), 1, 1), 1);
    // The last argument gives the number to start from when the series has no manifest yet.
    EXPECT_EQ(ProximoNumeroMDFe(c(), 1, 1, QStringLiteral("7")), 7);
    manifesto(10, QStringLiteral("CTE"), 5);
    // Moves manifest 10 to series 2 with its number 5 kept, so that the two series have different
    // last numbers: 5 in series 2 and 3 in series 1.
    sql(QStringLiteral("UPDATE MDFE_MASTER SET SERIE = 2 WHERE CODIGO = 10"));
    manifesto(11, QStringLiteral("CTE"), 3);
    EXPECT_EQ(ProximoNumeroMDFe(c(), 1, 1), 4);   // series 2's 5 does not count
    // The last number of series 2 is 5, so the next is 6, whatever series 1 has reached.
    EXPECT_EQ(ProximoNumeroMDFe(c(), 1, 2), 6);
    EXPECT_EQ(ProximoNumeroMDFe(c(), 2, 1), 1);   // another company
    EXPECT_TRUE(NumeroMDFeEmUso(c(), 1, 1, 3));
    // The last argument is the CODIGO to leave out; without it, saving manifest 11 again would
    // find its own number 3 in use.
    EXPECT_FALSE(NumeroMDFeEmUso(c(), 1, 1, 3, 11));   // its own row
    EXPECT_FALSE(NumeroMDFeEmUso(c(), 1, 1, 5));       // used in series 2 only: a new series may start there
}

TEST_F(MDFe, CancelamentoEEncerramentoMudamASituacao)
{
    manifesto(20);
    const QString chave = transmitido(20);
    const QString prot = valor(QStringLiteral("SELECT PROTOCOLO FROM MDFE_MASTER WHERE CODIGO = 20")).toString();
    // refused: the state stays and the row keeps the status
    fake->proximaFalha(fakes::FakeSefaz::Falha::Rejeita, 686, QStringLiteral("Rejeição: motivo de teste"));
    // The sender returns true because an answer arrived, even though that answer is a refusal.
    // Whether the event was accepted is told by the status in the log row. The CNPJ is given with
    // punctuation here and without it below, and both are taken.
    EXPECT_TRUE(dm->EnviarCancelamento(chave, prot, QStringLiteral("JUSTIFICATIVA DE TESTE"), QStringLiteral("11.222.333/0001-81")));
    EXPECT_EQ(valor(QStringLiteral("SELECT SITUACAO FROM MDFE_MASTER WHERE CODIGO = 20")).toString(), u"T");
    // Joins four columns to compare them at once. There is no WHERE, so this must run while the
    // refused cancellation is the only row in MDFE_EVENTOS.
    EXPECT_EQ(valor(QStringLiteral("SELECT CSTAT || '|' || X_MOTIVO || '|' || FK_MDFE_MASTER || '|' || USUARIO FROM MDFE_EVENTOS")).toString(),
              u"686|Rejeição: motivo de teste|20|42");
    // closed
    EXPECT_TRUE(dm->EnviarEncerramento(chave, prot, QStringLiteral("11222333000181"), 33, 3304557));
    EXPECT_EQ(valor(QStringLiteral("SELECT SITUACAO FROM MDFE_MASTER WHERE CODIGO = 20")).toString(), u"E");
    EXPECT_EQ(fake->situacaoMDFe(chave), 132);
    // The event is read back from the log row, so it is the stored text that has to satisfy the
    // schema and the signature. The type filter is needed because the refused cancellation is
    // already in the table.
    const QByteArray ev = valor(QStringLiteral("SELECT XML_EVENTO FROM MDFE_EVENTOS WHERE TIPO_EVENTO = 110112")).toString().toUtf8();
    EXPECT_EQ(falhasTexto(dfe::mdfe::validaEventoMDFe(ev)), QString());
    EXPECT_EQ(dfe::verificaAssinatura(ev, "infEvento"), QString());

    // A second manifest, with its own number, because the first one is already closed and its
    // state could no longer show a plain cancellation.
    manifesto(21, QStringLiteral("CTE"), 2);
    const QString chave2 = transmitido(21);
    EXPECT_TRUE(dm->EnviarCancelamento(chave2, valor(QStringLiteral("SELECT PROTOCOLO FROM MDFE_MASTER WHERE CODIGO = 21")).toString(),
                                       QStringLiteral("JUSTIFICATIVA DE TESTE"), QStringLiteral("11222333000181")));
    EXPECT_EQ(valor(QStringLiteral("SELECT SITUACAO FROM MDFE_MASTER WHERE CODIGO = 21")).toString(), u"C");
    EXPECT_EQ(valor(QStringLiteral("SELECT CSTAT FROM MDFE_EVENTOS WHERE TIPO_EVENTO = 110111 AND FK_MDFE_MASTER = 21")).toInt(), 135);
}

TEST_F(MDFe, EventoSemManifestoMotivoLongoESemResposta)
{
    // A well-formed key of model 58 with no row in MDFE_MASTER: the event can still be sent and
    // logged, but there is no manifest to tie it to.
    const QString chave = chaveDoc(58, 999);
    // Longer than the log keeps: 300 characters go in and 255 are expected in the row. The event
    // must still be logged, not lost because of a long reason.
    const QString longo = QString(300, u'x');
    fake->proximaFalha(fakes::FakeSefaz::Falha::Rejeita, 217, longo);
    EXPECT_TRUE(dm->EnviarCancelamento(chave, QStringLiteral("135000000000001"), QStringLiteral("JUSTIFICATIVA DE TESTE"),
                                       QStringLiteral("11222333000181")));
    // toInt gives 0 for a NULL as well as for a stored 0, so this accepts either as meaning no
    // manifest.
    EXPECT_EQ(valor(QStringLiteral("SELECT FK_MDFE_MASTER FROM MDFE_EVENTOS")).toInt(), 0);
    EXPECT_EQ(valor(QStringLiteral("SELECT CHAR_LENGTH(X_MOTIVO) FROM MDFE_EVENTOS")).toInt(), 255);
    // The queries on the log below have no WHERE, so the table is emptied before each new
    // scenario.
    sql(QStringLiteral("DELETE FROM MDFE_EVENTOS"));
    // no answer within the time limit: the row has status 0, no protocol, no reason
    fake->proximaFalha(fakes::FakeSefaz::Falha::DemoraAntesDeGravar);
    // False is the result for no answer at all, in contrast with the true returned for a refusal
    // above.
    EXPECT_FALSE(dm->EnviarInclusaoCondutor(chave, QStringLiteral("11222333000181"), QStringLiteral("MARIA"),
                                            QStringLiteral("12345678909"), 2));
    // In SQL, joining with a NULL makes the whole result NULL, hence the COALESCE on the two
    // columns that may be empty.
    EXPECT_EQ(valor(QStringLiteral("SELECT CSTAT || '|' || COALESCE(N_PROT, '') || '|' || COALESCE(X_MOTIVO, '') FROM MDFE_EVENTOS")).toString(),
              u"0||");
    // 110113 is refused: nothing sent, nothing written
    sql(QStringLiteral("DELETE FROM MDFE_EVENTOS"));
    // Read once before both refusals below; the two later comparisons with it show that neither
    // reached the authority.
    const int antes = fake->requisicoes();
    try {
        dm->EnviarCancelEncerramento(chave, QStringLiteral("1"), QStringLiteral("JUSTIFICATIVA DE TESTE"), QStringLiteral("1"));
    } catch (const std::runtime_error &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  u"Cancelamento de Encerramento (110113) ainda não disponível nesta versão. Aguardando NT 2024.002.");
    }
    EXPECT_EQ(fake->requisicoes(), antes);
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM MDFE_EVENTOS")).toInt(), 0);
    // the document inclusion needs the manifest: a key with none is refused, nothing sent
    try {
        // The key is the one without a manifest, and this event takes data from the manifest's
        // rows, so it stops before any request. The cancellation above needed no such data and was
        // sent with the same key.
        dm->EnviarInclusaoDFe(chave, QStringLiteral("11222333000181"), {chaveDoc(55, 1)}, 1, 2);
        ADD_FAILURE();
    } catch (const std::runtime_error &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QString::fromUtf8(kMDFeNaoEncontrado));
    }
    EXPECT_EQ(fake->requisicoes(), antes);
}

TEST_F(MDFe, InclusaoDeDFeEPagamentosLevamOsDadosDoManifesto)
{
    manifesto(30);
    const QString chave = transmitido(30);
    const QString prot = valor(QStringLiteral("SELECT PROTOCOLO FROM MDFE_MASTER WHERE CODIGO = 30")).toString();
    // ASSERT and not EXPECT, because the lines below read the last answer, which would belong to
    // another call if this one had failed.
    ASSERT_TRUE(dm->EnviarInclusaoDFe(chave, QStringLiteral("11222333000181"), {chaveDoc(55, 1), chaveDoc(55, 2)}, 1, 2));
    EXPECT_EQ(dm->UltimaResposta().cStat, 135) << dm->UltimaResposta().xMotivo.toStdString();
    QByteArray ev = dm->UltimaResposta().enviado;
    EXPECT_EQ(falhasTexto(dfe::mdfe::validaEventoMDFe(ev)), QString());
    // The call passes neither the protocol nor the loading town, so finding them in the event
    // proves they were taken from the manifest.
    EXPECT_TRUE(ev.contains("<nProt>" + prot.toLatin1() + "</nProt><cMunCarrega>3550308</cMunCarrega><xMunCarrega>SAO PAULO</xMunCarrega>"));
    // The unloading town is repeated for each document: two keys were passed, so it appears twice.
    EXPECT_EQ(ev.count("<cMunDescarga>3304557</cMunDescarga><xMunDescarga>RIO DE JANEIRO</xMunDescarga>"), 2);

    TMDFePagtoEvento p;
    p.xNome = QStringLiteral("PARCEIRO");
    // Both the CNPJ and the foreign identification are filled on purpose. The event must carry one
    // of them, and the checks below show that the foreign one wins.
    p.CPFCNPJ = QStringLiteral("44.555.666/0001-77");
    p.idEstrangeiro = QStringLiteral("EXT12345");
    p.vContrato = D("100.00");
    // Set to true to prove that the event leaves it out: indAltoDesemp appears in the manifest
    // itself but must not appear in the payment event.
    p.indAltoDesemp = true;
    p.indAntecipa = true;
    // The first value is the position of the component type, not its code; 0 comes out as tpComp
    // 01.
    p.comp = {{0, D("100.00"), QStringLiteral("VALE")}};
    p.PIX = QStringLiteral("pix@parceiro");
    ASSERT_TRUE(dm->EnviarPagtoOperacao(chave, QStringLiteral("11222333000181"), p, 3));
    EXPECT_EQ(dm->UltimaResposta().cStat, 135) << dm->UltimaResposta().xMotivo.toStdString();
    ev = dm->UltimaResposta().enviado;
    EXPECT_EQ(falhasTexto(dfe::mdfe::validaEventoMDFe(ev)), QString());
    // The trip numbers are padded with zeros to five digits, so 1 is written as 00001.
    EXPECT_TRUE(ev.contains("<infViagens><qtdViagens>00001</qtdViagens><nroViagem>00001</nroViagem></infViagens>"));
    EXPECT_TRUE(ev.contains("<idEstrangeiro>EXT12345</idEstrangeiro>"));
    EXPECT_FALSE(ev.contains("<CNPJ>44555666000177</CNPJ>"));
    EXPECT_FALSE(ev.contains("indAltoDesemp"));
    EXPECT_TRUE(ev.contains("<indAntecipaAdiant>1</indAntecipaAdiant>"));
    EXPECT_TRUE(ev.contains("<tpComp>01</tpComp>"));

    // With the foreign identification cleared, the CNPJ is the one left to identify the payee.
    p.idEstrangeiro.clear();
    ASSERT_TRUE(dm->EnviarAlteracaoPagto(chave, QStringLiteral("11222333000181"), p, 4));
    EXPECT_EQ(dm->UltimaResposta().cStat, 135) << dm->UltimaResposta().xMotivo.toStdString();
    ev = dm->UltimaResposta().enviado;
    EXPECT_EQ(falhasTexto(dfe::mdfe::validaEventoMDFe(ev)), QString());
    // indAntecipa is still true in p, yet the change event must not write it, unlike the payment
    // event sent before with the same struct.
    EXPECT_FALSE(ev.contains("indAntecipaAdiant"));
    // Inclusion, payment and change: three accepted events. This is counted before the repeated
    // one below, which adds a refused row.
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM MDFE_EVENTOS WHERE FK_MDFE_MASTER = 30 AND CSTAT = 135")).toInt(), 3);
    // the same event again is refused by the authority and logged
    EXPECT_TRUE(dm->EnviarAlteracaoPagto(chave, QStringLiteral("11222333000181"), p, 4));
    // The call returned true since an answer came; the refusal is seen in the status 631.
    EXPECT_EQ(dm->UltimaResposta().cStat, 631);
}

TEST_F(MDFe, ConfiguracaoVersaoAmbienteENaoEncerrados)
{
    struct Caso {
        int versao, ambiente;
        dfe::Ambiente esperado;
        bool avisa;
    };
    // Environment 1 gives homologation, while 0 and 2 both give production. Versions 0 and 2 are
    // replaced by 1 and leave a warning in the log; version 1 is taken with no warning.
    for (const Caso caso : {Caso{2, 0, dfe::Ambiente::Producao, true}, Caso{0, 2, dfe::Ambiente::Producao, true},
                            Caso{1, 1, dfe::Ambiente::Homologacao, false}}) {
        // The day's log is removed before each case, otherwise a warning written earlier would be
        // found again and the case without one would fail.
        QDir(TLog::PastaDoDia()).removeRecursively();
        sql(QStringLiteral("UPDATE VENDAS_PARAMETROS SET MDFE_VERSAO = %1, AMBIENTE = %2").arg(caso.versao).arg(caso.ambiente));
        const TConfigMDFe &cfg = dm->ConfiguraMDFe();
        EXPECT_EQ(cfg.Ambiente, caso.esperado);
        EXPECT_EQ(cfg.Versao, 1);
        QString log;
        // Joins all the files of the day's folder, so the check does not depend on the name of the
        // log file.
        for (const QFileInfo &f : QDir(TLog::PastaDoDia()).entryInfoList(QDir::Files)) {
            QFile a(f.filePath());
            if (a.open(QIODevice::ReadOnly))
                log += QString::fromUtf8(a.readAll());
        }
        // Compares the search result with avisa, so it fails both when the warning is missing and
        // when it appears without cause. The version in the text is the one configured, not the 1
        // finally used.
        EXPECT_EQ(log.contains(QStringLiteral("configurada: %1 - a emissao vai usar a 3.00").arg(caso.versao)), caso.avisa);
    }
    sql(QStringLiteral("UPDATE VENDAS_PARAMETROS SET MDFE_VERSAO = 1, AMBIENTE = 1"));
    manifesto(40);
    const QString chave = transmitido(40);
    const QString externo = chaveDoc(58, 777);
    // A manifest the authority knows but this database does not. The query has to return it too,
    // which shows that the list comes from the authority and not from MDFE_MASTER.
    fake->adicionaMDFeExterno(externo, QStringLiteral("135999999999999"));
    dm->ConfiguraMDFe();
    const auto r = dm->Cliente().naoEncerrados(QStringLiteral("11.222.333/0001-81"));
    EXPECT_EQ(r.cStat, 111);
    // ASSERT, because the two first entries are read by index below.
    ASSERT_EQ(r.manifestos.size(), 2u);
    EXPECT_EQ(falhasTexto(dfe::mdfe::validaMensagemMDFe(r.pedido, QStringLiteral("consMDFeNaoEnc_v3.00.xsd"))), QString());
    EXPECT_EQ(falhasTexto(dfe::mdfe::validaMensagemMDFe(r.retorno, QStringLiteral("retConsMDFeNaoEnc_v3.00.xsd"))), QString());
    // The keys are gathered in a list because the order in which the authority returns them is not
    // part of what is checked.
    QStringList chaves{r.manifestos[0].chave, r.manifestos[1].chave};
    EXPECT_TRUE(chaves.contains(chave));
    EXPECT_TRUE(chaves.contains(externo));
}

} // namespace

#include "fiscal/transport/mdfe/TransmissaoMDFe.h"
#include "dfe/DamdfeMDFe.h"

namespace {

TEST_F(MDFe, TransmissaoAutorizadaRecusadaESemResposta)
{
    manifesto(50);
    TTransmissaoMDFe t(*dm, *dados);
    // refused with 686: the key and XML written before sending stay, the state stays A
    fake->proximaFalha(fakes::FakeSefaz::Falha::Rejeita, 686, QStringLiteral("Rejeição: CIOT obrigatório"));
    auto r = t.Transmitir(50);
    EXPECT_EQ(r.desfecho, TResultadoTransmissaoMDFe::Desfecho::Recusado);
    EXPECT_EQ(r.Mensagem(), QStringLiteral("Status:\n686-Rejeição: CIOT obrigatório"));
    // The key is compared with the one in the result, so the row and the caller must agree on it
    // even after a refusal.
    EXPECT_EQ(valor(QStringLiteral("SELECT SITUACAO || '|' || CHAVE FROM MDFE_MASTER WHERE CODIGO = 50")).toString(),
              QStringLiteral("A|") + r.chave);
    // authorised
    r = t.Transmitir(50);
    ASSERT_EQ(r.desfecho, TResultadoTransmissaoMDFe::Desfecho::Autorizado) << r.xMotivo.toStdString();
    EXPECT_EQ(valor(QStringLiteral("SELECT SITUACAO || '|' || PROTOCOLO FROM MDFE_MASTER WHERE CODIGO = 50")).toString(),
              QStringLiteral("T|") + r.protocolo);
    // The stored XML is expected to be the authorised document with its protocol, which leMDFe
    // reads back below; the schema and the signature must still hold for it in that form.
    const QByteArray proc = valor(QStringLiteral("SELECT XML FROM MDFE_MASTER WHERE CODIGO = 50")).toString().toUtf8();
    EXPECT_EQ(falhasTexto(dfe::mdfe::validaMDFe(proc)), QString());
    EXPECT_EQ(dfe::verificaAssinatura(proc, "infMDFe"), QString());
    // the DAMDFE of the stored one
    sql(QStringLiteral("UPDATE VENDAS_PARAMETROS SET MDFE_PATH_PDF = '%1'").arg(QDir::temp().filePath(QStringLiteral("mdfe_pdf_teste"))));
    const QString pdf = t.GravarPdf(50, QStringLiteral(VAREJO_RELATORIOS));
    EXPECT_TRUE(pdf.endsWith(r.chave + QStringLiteral("-mdfe.PDF")));
    // A low bound on the size, enough to tell a rendered page from an empty or cut file without
    // depending on the exact output.
    EXPECT_GT(QFileInfo(pdf).size(), 1000);
    const auto lido = dfe::mdfe::leMDFe(proc);
    EXPECT_EQ(lido.chave, r.chave);
    EXPECT_EQ(lido.nProt, r.protocolo);
    EXPECT_EQ(lido.documentos.size(), 3u);
    EXPECT_EQ(lido.reboques.size(), 3);

    // a time-out after the authority recorded it: the key stays; the next transmission finds it authorised
    manifesto(51, QStringLiteral("CTE"), 2);
    fake->proximaFalha(fakes::FakeSefaz::Falha::DemoraDepoisDeGravar);
    r = t.Transmitir(51);
    // The result carries the key even with no answer, and the next line uses it to show that the
    // authority did record the manifest.
    EXPECT_EQ(r.desfecho, TResultadoTransmissaoMDFe::Desfecho::SemResposta);
    EXPECT_EQ(fake->situacaoMDFe(r.chave), 100);
    EXPECT_EQ(t.Consultar(51).cStat, 100);
    // Read after Consultar, so that its request is not counted in the comparison below.
    const int pedidos = fake->requisicoes();
    r = t.Transmitir(51);
    EXPECT_EQ(r.desfecho, TResultadoTransmissaoMDFe::Desfecho::JaTransmitido);
    EXPECT_EQ(r.Mensagem(), QStringLiteral("MDFe já transmitido!"));
    EXPECT_EQ(fake->requisicoes(), pedidos + 1);   // the query only, nothing sent again
    // A manifest found authorised by the query ends as D, not as the T of a transmission answered
    // directly.
    EXPECT_EQ(valor(QStringLiteral("SELECT SITUACAO FROM MDFE_MASTER WHERE CODIGO = 51")).toString(), u"D");
}

TEST_F(MDFe, PerguntasAntesDeTransmitir)
{
    manifesto(60);
    manifesto(61, QStringLiteral("CTE"), 2);
    // Manifest 60 is left out as the one about to be sent, and 61 has not been transmitted, so it
    // does not hold the plate. Once 61 becomes T the answer changes.
    EXPECT_FALSE(PlacaComMDFeEmAberto(c(), QStringLiteral("ABC1D23"), 1, 60));
    sql(QStringLiteral("UPDATE MDFE_MASTER SET SITUACAO = 'T' WHERE CODIGO = 61"));
    EXPECT_TRUE(PlacaComMDFeEmAberto(c(), QStringLiteral("ABC1D23"), 1, 60));
    // Now 61 itself is left out, and 60 was never transmitted, so nothing else is open for the
    // plate.
    EXPECT_FALSE(PlacaComMDFeEmAberto(c(), QStringLiteral("ABC1D23"), 1, 61));
    // Manifest 60 still has its payment rows, so nothing is missing. After they are deleted the
    // same call must return true, but not for the type NENHUM, which needs no payment.
    EXPECT_FALSE(ExigePagamentoMDFe(c(), QStringLiteral("ETC"), 60));
    sql(QStringLiteral("DELETE FROM MDFE_PAGTO_BANCO"));
    sql(QStringLiteral("DELETE FROM MDFE_PAGTO_COMP"));
    sql(QStringLiteral("DELETE FROM MDFE_PAGTO"));
    EXPECT_TRUE(ExigePagamentoMDFe(c(), QStringLiteral("ETC"), 60));
    EXPECT_FALSE(ExigePagamentoMDFe(c(), QStringLiteral("NENHUM"), 60));
}

} // namespace

namespace {

TEST_F(MDFe, IdCSRTComLetrasViraZero)
{
    sql(QStringLiteral("UPDATE EMPRESA SET RESPONSAVEL_TECNICO = 'S'"));
    c().execute(QStringLiteral("DELETE FROM RESPONSAVEL_TECNICO"));
    ins(QStringLiteral("RESPONSAVEL_TECNICO"), {{"CODIGO", 1}, {"CNPJ", QStringLiteral("11222333000181")}, {"NOME", QStringLiteral("SUPORTE")},
                                                {"IDCSRT", QStringLiteral("AB1")}});
    c().commit();
    const TConfigMDFe &cfg = dm->ConfiguraMDFe();
    EXPECT_TRUE(cfg.TemRespTecnico);
    // "AB1" is not a number and becomes 0 without an error, while the technical contact itself
    // stays configured.
    EXPECT_EQ(cfg.IdCSRT, 0);
    sql(QStringLiteral("UPDATE RESPONSAVEL_TECNICO SET IDCSRT = '7'"));
    // The configuration is asked for again because the change was made in the table; the call must
    // read it anew and turn '7' into 7.
    EXPECT_EQ(dm->ConfiguraMDFe().IdCSRT, 7);
}

} // namespace
