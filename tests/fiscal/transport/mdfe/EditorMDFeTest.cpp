// The MDF-e editor's rules: the new manifest and its numbering, the save and complement tests,
// the screen's state rule, the complements and the import of CT-e and NF-e.
#define VAREJO_BANCO_MDFE "transport_mdfe_editor"
#include "ApoioMDFe.h"

#include "fiscal/transport/mdfe/EditorMDFe.h"
#include "tests/fakes/AmostraNotaFornecedor.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

QString aviso(const std::function<void()> &f)
{
    try {
        f();
    } catch (const TAvisoMDFe &e) {
        return e.Titulo + u'|' + e.Texto;
    }
    return {};
}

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
    const int codigo = InserirMDFe(*dados, v);
    EXPECT_EQ(valor(QStringLiteral("SELECT NUMERO_MDFE FROM MDFE_MASTER WHERE CODIGO = %1").arg(codigo)).toInt(), 6);
    // a number used in the series is refused; in another series it saves
    QVariantHash usado = PadroesNovoMDFe(*dados);
    usado.insert(QStringLiteral("NUMERO_MDFE"), 5);
    EXPECT_EQ(aviso([&] { InserirMDFe(*dados, usado); }), QStringLiteral("Atenção|Já existe MDFe com esta numeração!"));
    usado.insert(QStringLiteral("SERIE"), 3);
    const int outra = InserirMDFe(*dados, usado);
    EXPECT_EQ(valor(QStringLiteral("SELECT SERIE || '/' || NUMERO_MDFE FROM MDFE_MASTER WHERE CODIGO = %1").arg(outra)).toString(), u"3/5");
}

TEST_F(MDFe, TestesDeGravacaoEComplementosEmOrdem)
{
    const int codigo = InserirMDFe(*dados, PadroesNovoMDFe(*dados));
    EXPECT_EQ(TesteGravacaoMDFe(c(), codigo), u"Informe os itens da NF-e");   // the header is saved all the same
    EXPECT_EQ(TesteComplementosMDFe(c(), codigo).second, u"Informe os itens da NF-e/CT-e antes de abrir os complementos.");
    ins(QStringLiteral("MDFE_DETALHE"), {{"CODIGO", 900}, {"FK_MDFE_MASTER", codigo}, {"CHAVE", chaveDoc(55, 1)}, {"FK_DESTINATARIO", 1}});
    c().commit();
    struct Passo {
        const char *sql, *gravar, *complementos;
    };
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
        EXPECT_EQ(TesteGravacaoMDFe(c(), codigo), QString::fromUtf8(p.gravar)) << (p.sql ? p.sql : "");
        if (p.complementos)
            EXPECT_EQ(TesteComplementosMDFe(c(), codigo).second, QString::fromUtf8(p.complementos)) << (p.sql ? p.sql : "");
    }
    EXPECT_EQ(TesteComplementosMDFe(c(), 0).second, u"Grave o MDFe antes de cadastrar complementos.");
    // the screen by state
    for (auto [s, gravar, imprimir, editar] : {std::tuple{"A", true, false, true}, std::tuple{"T", false, true, false},
                                               std::tuple{"E", true, false, false}, std::tuple{"C", true, false, false}}) {
        const TEstadoTelaMDFe e = AjustarTelaMDFe(QString::fromLatin1(s));
        EXPECT_EQ(e.Gravar, gravar) << s;
        EXPECT_EQ(e.Imprimir, imprimir) << s;
        EXPECT_EQ(e.Editar, editar) << s;
    }
    EXPECT_EQ(UnidadesCargaMDFe().size(), 2);
}

TEST_F(MDFe, Complementos)
{
    manifesto(70);
    sql(QStringLiteral("DELETE FROM MDFE_LOTACAO"));
    TComplementosMDFe comp(*dados, 70);
    comp.CarregarComplementos();
    EXPECT_FALSE(comp.SomenteLeitura());
    const int pg = comp.AdicionarPagamento();
    comp.AdicionarComponente(pg);
    comp.AdicionarBanco(pg);
    EXPECT_EQ(aviso([&] { comp.AdicionarBanco(pg); }), QStringLiteral("Atenção|Já existe registro bancário para este pagamento."));
    EXPECT_EQ(aviso([&] { comp.AdicionarComponente(0); }), QStringLiteral("Falta preencher|Selecione um pagamento primeiro."));
    const int ciot = comp.AdicionarCIOT();
    comp.Alterar(QStringLiteral("MDFE_CIOT"), ciot, QStringLiteral("CIOT"), QStringLiteral("999888777666"));
    comp.Fechar();   // the row in edit and the lotação with only its key are saved
    EXPECT_EQ(valor(QStringLiteral("SELECT CIOT FROM MDFE_CIOT WHERE CODIGO = %1").arg(ciot)).toString(), u"999888777666");
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) || '|' || COALESCE(MAX(ORIG_CEP), 0) FROM MDFE_LOTACAO WHERE FK_MDFE_MASTER = 70")).toString(),
              u"1|0");
    // the payment goes with its components and bank row
    comp.ExcluirPagamento(pg);
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM MDFE_PAGTO_COMP WHERE FK_MDFE_PAGTO = %1").arg(pg)).toInt(), 0);
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM MDFE_PAGTO_BANCO WHERE FK_MDFE_PAGTO = %1").arg(pg)).toInt(), 0);
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM MDFE_PAGTO WHERE CODIGO = %1").arg(pg)).toInt(), 0);
    // the empty lotação sends no infLotacao
    const QByteArray xml = assinado(montar(70));
    EXPECT_FALSE(xml.contains("infLotacao"));
    // the toll voucher's types of layout 3.00
    QStringList tipos;
    for (const auto &[rotulo, v] : TComplementosMDFe::TiposValePedagio())
        tipos << rotulo + u'=' + QString::number(v);
    EXPECT_EQ(tipos, (QStringList{"Nenhum=0", "TAG=1", "Leitura Placa=4"}));
    // outside A the lists are read-only
    sql(QStringLiteral("UPDATE MDFE_MASTER SET SITUACAO = 'T' WHERE CODIGO = 70"));
    TComplementosMDFe lido(*dados, 70);
    lido.CarregarComplementos();
    EXPECT_TRUE(lido.SomenteLeitura());
    EXPECT_FALSE(aviso([&] { lido.AdicionarLacre(); }).isEmpty());
    TComplementosMDFe semCodigo(*dados, 0);
    EXPECT_EQ(aviso([&] { semCodigo.CarregarComplementos(); }), QStringLiteral("Atenção|Grave o MDFe antes de cadastrar complementos."));
}

TEST_F(MDFe, ImportacaoDoBancoEFiltros)
{
    const int codigo = InserirMDFe(*dados, PadroesNovoMDFe(*dados));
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
    cte(3, 12, 57, "A", "1.00");
    cte(4, 13, 67, "T", "1.00");
    cte(5, 14, 57, "C", "1.00");
    TImportacaoMDFe imp(*dados, codigo);
    imp.ImportarDoBanco(QStringLiteral("CTE"), 1, 10);
    imp.ImportarDoBanco(QStringLiteral("CTE"), 1, 11);
    EXPECT_EQ(valor(QStringLiteral("SELECT QTD_CTE || '|' || VALOR_CARGA || '|' || QTD_CARGA || '|' || CARGA_PROPRIA || '|' || TIPO_MDFE "
                                   "|| '|' || UF_INICIO || '|' || ID_DESTINO FROM MDFE_MASTER WHERE CODIGO = %1")
                        .arg(codigo))
                  .toString(),
              u"2|1500.50|200.000|S|CTE|SP|3304557");
    for (int numero : {12, 13, 14, 99})
        EXPECT_EQ(aviso([&] { imp.ImportarDoBanco(QStringLiteral("CTE"), 1, numero); }),
                  QStringLiteral("Nada encontrado|CTe não foi encontrada ou não foi transmitido!"))
            << numero;
    EXPECT_EQ(aviso([&] { imp.ImportarDoBanco(QStringLiteral("CTE"), 1, 10); }), QStringLiteral("Atenção|Documento já incluído neste MDF-e!"));
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM MDFE_DETALHE WHERE FK_MDFE_MASTER = %1").arg(codigo)).toInt(), 2);
    // NF-e of the company: only transmitted ones ("2")
    EXPECT_EQ(aviso([&] { imp.ImportarDoBanco(QStringLiteral("NFE"), 1, 500); }), QStringLiteral("Nada encontrado|Nota não foi encontrada!"));
}

TEST_F(MDFe, ImportacaoDeXmlEDestinatario)
{
    const int codigo = InserirMDFe(*dados, PadroesNovoMDFe(*dados));
    TImportacaoMDFe imp(*dados, codigo);
    QTemporaryDir dir;
    // an NF-e whose recipient number has neither 11 nor 14 digits, without volume
    fakes::NotaFornecedor n;
    n.cnpjDestinatario = QStringLiteral("12345");
    n.numero = 4321;
    n.itens.push_back({});
    n.itens.back().cProd = QStringLiteral("1");
    n.itens.back().xProd = QStringLiteral("PRODUTO");
    n.itens.back().qCom = D("2");
    n.itens.back().vUnCom = D("10.00");
    QString chaveNFe;
    const QByteArray xml = fakes::notaFornecedor(n, &chaveNFe);
    const QString arquivo = dir.filePath(QStringLiteral("nota.xml"));
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(xml);
    f.close();
    const int antes = valor(QStringLiteral("SELECT COUNT(*) FROM CTE_DESTINATARIO")).toInt();
    imp.ImportarDoXml(QStringLiteral("NFE"), arquivo, 1);
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM CTE_DESTINATARIO")).toInt(), antes + 1);
    EXPECT_EQ(valor(QStringLiteral("SELECT D.CNPJ || '|' || M.PESO || '|' || M.NUMERO FROM MDFE_DETALHE M "
                                   "JOIN CTE_DESTINATARIO D ON D.CODIGO = M.FK_DESTINATARIO WHERE M.CHAVE = '%1'")
                        .arg(chaveNFe))
                  .toString(),
              u"|0.000|4321");
    EXPECT_EQ(aviso([&] { imp.ImportarDoXml(QStringLiteral("NFE"), dir.filePath(QStringLiteral("nada.xml")), 1); }),
              QStringLiteral("Atenção|Arquivo Inválido!"));
    EXPECT_EQ(aviso([&] { imp.ImportarDoXml(QStringLiteral("CTE"), dir.filePath(QStringLiteral("nada.xml")), 1); }),
              QStringLiteral("Nada encontrado|Arquivo não encontrado!"));
    // a CT-e XML adds value 0
    const QString chaveCTe = chaveDoc(57, 777);
    const QString arqCTe = dir.filePath(QStringLiteral("cte.xml"));
    QFile g(arqCTe);
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.write(QStringLiteral("<cteProc xmlns=\"http://www.portalfiscal.inf.br/cte\"><CTe><infCte versao=\"4.00\" Id=\"CTe%1\"><ide><nCT>777</nCT></ide>"
                           "<dest><CNPJ>55666777000188</CNPJ><xNome>DEST XML</xNome><enderDest><xLgr>RUA</xLgr><nro>1</nro>"
                           "<xBairro>CENTRO</xBairro><cMun>3509502</cMun><xMun>CAMPINAS</xMun><CEP>13010000</CEP><UF>SP</UF></enderDest></dest>"
                           "</infCte></CTe></cteProc>")
                .arg(chaveCTe)
                .toUtf8());
    g.close();
    const QString valorAntes = valor(QStringLiteral("SELECT VALOR_CARGA FROM MDFE_MASTER WHERE CODIGO = %1").arg(codigo)).toString();
    imp.ImportarDoXml(QStringLiteral("CTE"), arqCTe, 1);
    EXPECT_EQ(valor(QStringLiteral("SELECT VALOR_CARGA FROM MDFE_MASTER WHERE CODIGO = %1").arg(codigo)).toString(), valorAntes);
    EXPECT_EQ(valor(QStringLiteral("SELECT QTD_CTE FROM MDFE_MASTER WHERE CODIGO = %1").arg(codigo)).toInt(), 2);
    // the recipient is looked up by the number as stored: the punctuated one is a new row
    EXPECT_EQ(valor(QStringLiteral("SELECT D.CNPJ FROM MDFE_DETALHE M JOIN CTE_DESTINATARIO D ON D.CODIGO = M.FK_DESTINATARIO "
                                   "WHERE M.CHAVE = '%1'").arg(chaveCTe)).toString(),
              u"55.666.777/0001-88");
    EXPECT_EQ(imp.LocalizarDestinatario({}, QStringLiteral("55666777000188"), 0, {}, {}, {}, {}, {}, {}, {}, {}, 1), 2);
    EXPECT_EQ(TImportacaoMDFe::FormataDocumento(QStringLiteral("12345678909")), u"123.456.789-09");
}

TEST_F(MDFe, PercursoSeguradorasEAverbacoes)
{
    EXPECT_EQ(aviso([&] { IncluirPercursoMDFe(*dados, 0, QStringLiteral("PR")); }), u"Atenção|Grave o MDFe antes de incluir.");
    manifesto(1);
    sql(QStringLiteral("DELETE FROM MDFE_AVERBACAO"));
    sql(QStringLiteral("DELETE FROM MDFE_SEGURADORA"));
    sql(QStringLiteral("DELETE FROM MDFE_PERCURSO"));
    IncluirPercursoMDFe(*dados, 1, QStringLiteral("pr"));
    const int seg = IncluirSeguradoraMDFe(*dados, 1);
    AlterarDetalheMDFe(*dados, QStringLiteral("MDFE_SEGURADORA"), seg, QStringLiteral("NOME"), QStringLiteral("SEGURADORA Y"));
    AlterarDetalheMDFe(*dados, QStringLiteral("MDFE_SEGURADORA"), seg, QStringLiteral("CNPJ"), QStringLiteral("33.444.555/0001-66"));
    AlterarDetalheMDFe(*dados, QStringLiteral("MDFE_SEGURADORA"), seg, QStringLiteral("APOLICE"), QStringLiteral("AP9"));
    AlterarDetalheMDFe(*dados, QStringLiteral("MDFE_SEGURADORA"), seg, QStringLiteral("RESPONSAVEL"), QStringLiteral("Tomador"));
    IncluirAverbacaoMDFe(*dados, seg, QStringLiteral("AV1"));
    IncluirAverbacaoMDFe(*dados, seg, QStringLiteral("AV2"));
    EXPECT_ANY_THROW(AlterarDetalheMDFe(*dados, QStringLiteral("MDFE_SEGURADORA"), seg, QStringLiteral("FK_MDFE"), QStringLiteral("2")));
    // the manifest carries them
    const auto m = montar(1);
    EXPECT_EQ(m.percurso, QStringList{QStringLiteral("PR")});
    ASSERT_EQ(m.seguros.size(), 1u);
    EXPECT_EQ(m.seguros[0].nAver.size(), 2u);
    // an insurer goes with its endorsements; outside A nothing changes
    ExcluirDetalheMDFe(*dados, QStringLiteral("MDFE_SEGURADORA"), seg);
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM MDFE_AVERBACAO")).toInt(), 0);
    sql(QStringLiteral("UPDATE MDFE_MASTER SET SITUACAO = 'T' WHERE CODIGO = 1"));
    EXPECT_EQ(aviso([&] { IncluirSeguradoraMDFe(*dados, 1); }), u"Atenção|MDFe transmitido não pode ser alterado.");
    const int perc = valor(QStringLiteral("SELECT CODIGO FROM MDFE_PERCURSO")).toInt();
    EXPECT_EQ(aviso([&] { ExcluirDetalheMDFe(*dados, QStringLiteral("MDFE_PERCURSO"), perc); }), u"Atenção|MDFe transmitido não pode ser alterado.");
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM MDFE_PERCURSO")).toInt(), 1);
}

} // namespace
