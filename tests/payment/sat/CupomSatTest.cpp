#include "platform/crypt/Segredo.h"
#include "payment/sat/CupomSat.h"
#include "tests/payment/Apoio.h"
#include "tests/support/ImpressaoHostil.h"

using namespace apoio_fpg;
using namespace sat;

namespace {

class CupomSatTest : public FixtureFechamento {
protected:
    void SetUp() override
    {
        FixtureFechamento::SetUp();
        cripto::definirPastaSegredos(pasta);
        EmuladorSat::esquecerSessoes();
        c().execute(QStringLiteral("UPDATE EMPRESA SET CRT = '1', IE = '123456789', FANTASIA = 'BOA VISTA' WHERE CODIGO = 1"));
        inserir(c(), QStringLiteral("VENDAS_PARAMETROS"), {{"EMPRESA", 1}, {"TIPO_APLICATIVO", "S"}, {"CFE_VERSAO", "0,08"},
                                                           {"CODIGO_ATIVACAO", cripto::protegerSegredo(QStringLiteral("12345678"))},
                                                           {"CODIGO_VINCULACAO", "SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT"},
                                                           {"CLIENTE_PADRAO", 1}, {"AMBIENTE", 1}});
        inserir(c(), QStringLiteral("VENDAS_TERMINAIS"), {{"NOME", "CAIXA01"}, {"TIPO_SAT_DLL", "satDinamico_cdecl"}, {"MODELO_SAT_DLL", "S"}});
        if (c().scalar(QStringLiteral("SELECT COUNT(*) FROM CONFIG")).toInt() == 0)
            inserir(c(), QStringLiteral("CONFIG"), {{"CNPJ", "99.888.777/0001-66"}, {"EMPRESA", "SOFTWARE HOUSE"}});
        inserir(c(), QStringLiteral("PRODUTO"), {{"CODIGO", 10}, {"DESCRICAO", "PAO DE QUEIJO"}});
        c().commit();
        TCupomSat::OnImprimirExtrato = [this](const QString &t) {
            // the coupon is already recorded when its extract prints
            situacaoAoImprimir = c().scalar(QStringLiteral("SELECT SITUACAO FROM NFCE_MASTER WHERE FK_VENDA = 40")).toString();
            extratos << t;
            if (falharImpressora)
                throw std::runtime_error("Impressora sem papel");
        };
    }
    void TearDown() override
    {
        TCupomSat::OnImprimirExtrato = nullptr;
        FixtureFechamento::TearDown();
    }
    // Sale 40 of 42.30, its receipt rows, and one payment row per (type, value).
    void vendaSat(std::initializer_list<std::tuple<const char *, const char *, const char *>> pagamentos, const char *totalNota = "42.30",
                  const char *dinheiro = "0")
    {
        venda(40, "42.30");
        c().execute(QStringLiteral("UPDATE VENDAS_MASTER SET ID_CLIENTE = 1, DINHEIRO = :D WHERE CODIGO = 40"), {{QStringLiteral("D"), QVariant::fromValue(D(dinheiro))}});
        inserir(c(), QStringLiteral("NFCE_MASTER"), {{"CODIGO", 400}, {"FK_VENDA", 40}, {"NUMERO", 77}, {"SITUACAO", "G"}, {"MODELO", "59"},
                                                    {"TOTAL", D(totalNota)}, {"DESCONTO", D("0")}, {"ID_CLIENTE", 1},
                                                    {"TRIB_FED", D("1.00")}, {"TRIB_EST", D("2.00")}, {"TRIB_MUN", D("0")}, {"TRIB_IMP", D("0")}});
        inserir(c(), QStringLiteral("NFCE_DETALHE"), {{"CODIGO", 4000}, {"FKVENDA", 400}, {"ITEM", 1}, {"ID_PRODUTO", 10}, {"CFOP", "5102"},
                                                     {"UNIDADE", "UN"}, {"NCM", "19059090"}, {"CST", "000"}, {"CSOSN", "102"},
                                                     {"CST_PIS", "49"}, {"CST_COFINS", "49"}, {"QTD", D("3")}, {"PRECO", D("14.10")},
                                                     {"VALOR_ITEM", D("42.30")}, {"VDESCONTO", D("0")}, {"OUTROS", D("0")}, {"TOTAL", D("42.30")}});
        int codigo = 401, forma = 60;
        for (const auto &[tipo, valor, aut] : pagamentos) {
            forma_(forma, tipo);
            pagamento(codigo, 40, forma, tipo, valor);
            if (aut)
                c().execute(QStringLiteral("UPDATE VENDAS_FPG SET CODIGOAUTORIZACAO = :A WHERE CODIGO = :C"),
                            {{QStringLiteral("A"), QString::fromLatin1(aut)}, {QStringLiteral("C"), codigo}});
            ++codigo;
            ++forma;
        }
        c().commit();
    }
    void forma_(int codigo, const char *tipo) { forma(codigo, tipo, tipo); }
    TDMSat modulo() { TDMSat m(*dados); m.ConfiguraSAT(QStringLiteral("CAIXA01")); return m; }
    QString situacao() { return c().scalar(QStringLiteral("SELECT SITUACAO FROM NFCE_MASTER WHERE FK_VENDA = 40")).toString(); }
    QString situacaoVenda() { return c().scalar(QStringLiteral("SELECT SITUACAO FROM VENDAS_MASTER WHERE CODIGO = 40")).toString(); }

    QStringList extratos;
    QString situacaoAoImprimir;
    bool falharImpressora = false;
};

TEST_F(CupomSatTest, CupomDoEmuladorGravadoAntesDoExtratoEVendaFinalizada)
{
    vendaSat({{"D", "42.30", nullptr}}, "42.30", "50.00");
    TDMSat m = modulo();
    EXPECT_EQ(m.Config().versao, QStringLiteral("0.08"));
    EXPECT_EQ(m.Config().cnpjEmit, QStringLiteral("11111111111111"));   // emulator identities
    TCupomSat cupom(*dados, m, 40);
    const TResultadoSat r = cupom.Emitir();
    EXPECT_EQ(r.chave.size(), 44);
    EXPECT_TRUE(r.erroImpressao.isEmpty());
    EXPECT_EQ(situacaoAoImprimir, QStringLiteral("T"));
    db::Query q(c());
    q.exec(QStringLiteral("SELECT SITUACAO, FLAG, ABERTO, CHAVE, SAT_NUMERO_CFE, SAT_NUMERO_SERIE, DATA_EMISSAO, XML FROM NFCE_MASTER WHERE FK_VENDA = 40"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.field(0).asString(), QStringLiteral("T"));
    EXPECT_EQ(q.field(1).asString(), QStringLiteral("N"));
    EXPECT_EQ(q.field(2).asString(), QStringLiteral("N"));
    EXPECT_EQ(q.field(3).asString(), r.chave);
    EXPECT_EQ(q.field(4).asInt(), r.numeroCFe);
    EXPECT_EQ(q.field(5).asString(), QStringLiteral("900004019"));
    EXPECT_EQ(q.field(6).asDate(), QDate::currentDate());
    EXPECT_TRUE(q.field(7).asString().contains(QStringLiteral("<vMP>50.00</vMP>")));   // cash handed over; the device gives change
    q.close();
    EXPECT_EQ(situacaoVenda(), QStringLiteral("F"));
    ASSERT_EQ(extratos.size(), 1);
    EXPECT_TRUE(extratos[0].contains(QStringLiteral("Troco R$<ad>7,70</ad>")));
}

TEST_F(CupomSatTest, FalhaDaImpressoraDeixaOCupomGravadoEAVendaFinalizada)
{
    vendaSat({{"D", "42.30", nullptr}});
    falharImpressora = true;
    TDMSat m = modulo();
    const TResultadoSat r = TCupomSat(*dados, m, 40).Emitir();
    EXPECT_EQ(r.erroImpressao, QStringLiteral("Impressora sem papel"));
    EXPECT_EQ(situacao(), QStringLiteral("T"));
    EXPECT_EQ(situacaoVenda(), QStringLiteral("F"));
    EXPECT_EQ(EmuladorSat::vendasEmitidas(), 1);
}

TEST_F(CupomSatTest, MeiosDePagamentoDeCadaTipo)
{
    struct Caso { const char *tipo; bool tef; const char *modalidade; bool creditoCliente; bool cobrancaPix; const char *cMP; bool cartao; bool bloqueado; };
    const Caso casos[] = {
        {"D", false, "", false, false, "01", false, false}, {"Q", false, "", false, false, "02", false, false},
        {"C", false, "", false, false, "03", true, false},  {"E", false, "", false, false, "04", true, false},
        {"F", false, "", false, false, "05", false, false}, {"R", false, "", false, false, "11", false, false},
        {"O", false, "", false, false, "13", false, false}, {"P", false, "", false, false, "12", false, false},
        {"I", false, "", false, true, "99", false, false},  {"B", false, "", false, false, "99", false, false},
        {"X", false, "", false, false, "99", false, false}, {"V", false, "", false, false, "99", false, false},
        {"N", false, "", false, false, "99", false, false}, {"T", false, "", false, false, "99", false, false},
        {"T", false, "", true, false, "05", false, false},  {"A", true, "D", false, false, "04", true, false},
        {"A", true, "C", false, false, "03", true, false},  {"A", false, "", false, false, "", false, true},
        {"Z", false, "", false, false, "", false, true},
    };
    for (const Caso &k : casos) {
        const TMeioCFe m = MeioDoTipo(QString::fromLatin1(k.tipo), k.tef, QString::fromLatin1(k.modalidade), k.creditoCliente, k.cobrancaPix);
        EXPECT_EQ(m.bloqueio.isEmpty(), !k.bloqueado) << k.tipo;
        if (!k.bloqueado) {
            EXPECT_EQ(m.cMP, QString::fromLatin1(k.cMP)) << k.tipo << k.modalidade;
            EXPECT_EQ(m.cartao, k.cartao) << k.tipo;
        }
    }
}

TEST_F(CupomSatTest, LinhasDoCupomCartaoComAutorizacaoDaLinha)
{
    vendaSat({{"C", "20.00", "AUT-778899"}, {"E", "10.00", nullptr}, {"R", "12.30", nullptr}});
    TDMSat m = modulo();
    TCupomSat cupom(*dados, m, 40);
    ASSERT_TRUE(cupom.MontarCFe());
    QStringList linhas;
    for (const PagamentoCFe &p : cupom.Cupom().pagamentos)
        linhas << p.cMP + QLatin1Char('|') + p.vMP.toString(2) + QLatin1Char('|') + p.cAdmC + QLatin1Char('|') + p.cAut;
    EXPECT_EQ(linhas, (QStringList{QStringLiteral("03|20.00|999|AUT-778899"), QStringLiteral("04|10.00|999|"), QStringLiteral("11|12.30||")}));
    EXPECT_EQ(cupom.Cupom().docDest, QString());
    EXPECT_EQ(cupom.Cupom().nomeDest, QStringLiteral("CONSUMIDOR FINAL"));
    EXPECT_EQ(*cupom.Cupom().vCFeLei12741, D("3.00"));
}

// The extract prints a hostile product or company name, and the device's own texts, as text.
TEST_F(CupomSatTest, NomeHostilNoExtratoSaiComoTexto)
{
    vendaSat({{"D", "42.30", nullptr}});
    TDMSat m = modulo();
    testes::ConferirNomeHostil([&](const QString &nome) {
        c().execute(QStringLiteral("UPDATE PRODUTO SET DESCRICAO = :N WHERE CODIGO = 10"), {{QStringLiteral("N"), nome}});
        c().execute(QStringLiteral("UPDATE EMPRESA SET RAZAO = :N WHERE CODIGO = 1"), {{QStringLiteral("N"), nome}});
        c().commit();
        TCupomSat cupom(*dados, m, 40);
        EXPECT_TRUE(cupom.MontarCFe());
        RespostaSat r;
        r.numeroCFe = 12;
        r.numeroSerie = nome;
        r.dataEmissao = QDate(2026, 12, 17);
        r.horaEmissao = QTime(10, 0);
        r.chave = QString(44, u'1');
        return cupom.TextoExtrato(r);
    });
}

TEST_F(CupomSatTest, TotalDiferenteERecusadoENadaSeGrava)
{
    vendaSat({{"D", "42.30", nullptr}}, "40.00");
    TDMSat m = modulo();
    try {
        TCupomSat(*dados, m, 40).Emitir();
        ADD_FAILURE() << "total diferente deveria ser recusado";
    } catch (const std::runtime_error &e) {
        const QString t = QString::fromUtf8(e.what());
        EXPECT_TRUE(t.startsWith(QStringLiteral("Erro ao processar pagamentos: Os itens desta venda mudaram"))) << e.what();
    }
    EXPECT_EQ(situacao(), QStringLiteral("G"));
    EXPECT_EQ(EmuladorSat::vendasEmitidas(), 0);
}

TEST_F(CupomSatTest, RetornoDiferenteDe6000MostraCodigoEMensagemENaoGrava)
{
    vendaSat({{"D", "42.30", nullptr}});
    // MF-e on a terminal marked as emulator keeps the real identities, which the emulator refuses
    c().execute(QStringLiteral("UPDATE VENDAS_PARAMETROS SET TIPO_APLICATIVO = 'M'"));
    c().commit();
    TDMSat m = modulo();
    EXPECT_EQ(m.Config().cnpjEmit, QStringLiteral("12345678000190"));
    try {
        TCupomSat(*dados, m, 40).Emitir();
        ADD_FAILURE() << "o emulador deveria recusar";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "6010 - CNPJ da software house diferente do emulador.");
    }
    EXPECT_EQ(situacao(), QStringLiteral("G"));
    EXPECT_EQ(situacaoVenda(), QStringLiteral("X"));
    EXPECT_TRUE(c().scalar(QStringLiteral("SELECT SAT_SESSAO FROM NFCE_MASTER WHERE FK_VENDA = 40")).isNull());
    EXPECT_TRUE(extratos.isEmpty());
}

TEST_F(CupomSatTest, NovaTentativaPedeARespostaDaChamadaAnteriorEmVezDeEmitirOutro)
{
    vendaSat({{"D", "42.30", nullptr}});
    TDMSat m = modulo();
    // an earlier attempt sent the coupon and the program stopped before recording it
    {
        TCupomSat antes(*dados, m, 40);
        ASSERT_TRUE(antes.MontarCFe());
        c().execute(QStringLiteral("UPDATE NFCE_MASTER SET SAT_SESSAO = 424242 WHERE FK_VENDA = 40"));
        c().commit();
        EmuladorSat e;
        ASSERT_EQ(antes.EnviarCFe(e, 424242).codigo, 6000);
    }
    const TResultadoSat r = TCupomSat(*dados, m, 40).Emitir();
    EXPECT_TRUE(r.reaproveitado);
    EXPECT_EQ(EmuladorSat::vendasEmitidas(), 1);
    EXPECT_EQ(situacao(), QStringLiteral("T"));
    EXPECT_EQ(situacaoVenda(), QStringLiteral("F"));
}

TEST_F(CupomSatTest, VendaSemItensMostraNadaEncontrado)
{
    vendaSat({{"D", "42.30", nullptr}});
    c().execute(QStringLiteral("DELETE FROM NFCE_DETALHE"));
    c().commit();
    TDMSat m = modulo();
    EXPECT_FALSE(TCupomSat(*dados, m, 40).MontarCFe());
    ASSERT_FALSE(TDialogo::Pedidos().isEmpty());
    EXPECT_EQ(TDialogo::Pedidos().last().Titulo, QStringLiteral("Nada encontrado"));
    EXPECT_TRUE(TDialogo::Pedidos().last().Texto.contains(QStringLiteral("Vá na tela cadastro de produtos")));
}

TEST_F(CupomSatTest, ConfiguracaoSemParametrosEDocumentoDoConsumidorPadrao)
{
    vendaSat({{"D", "42.30", nullptr}});
    struct Caso { const char *cpf; const char *doc; };
    const Caso casos[] = {{"123.456.78", ""}, {"123.456.789", "123456789"}, {"529.982.247-25", "52998224725"}};
    TDMSat m = modulo();
    for (const Caso &k : casos) {
        c().execute(QStringLiteral("UPDATE VENDAS_MASTER SET CPF_NOTA = :C WHERE CODIGO = 40"), {{QStringLiteral("C"), QString::fromLatin1(k.cpf)}});
        c().commit();
        TCupomSat cupom(*dados, m, 40);
        ASSERT_TRUE(cupom.MontarCFe());
        EXPECT_EQ(cupom.Cupom().docDest, QString::fromLatin1(k.doc)) << k.cpf;
    }
    c().execute(QStringLiteral("DELETE FROM VENDAS_PARAMETROS"));
    c().commit();
    TDMSat vazio(*dados);
    EXPECT_THROW(vazio.ConfiguraSAT(QStringLiteral("CAIXA01")), std::runtime_error);
}

} // namespace

// The back office sending a listed coupon: its own till, the row recorded, the sale's cash
// movement untouched, no extract; a retry after a lost answer recovers the same coupon.
TEST_F(CupomSatTest, RetaguardaEnviaComOCaixaDaLinhaSemRefazerAVenda)
{
    vendaSat({{"D", "42.30", nullptr}}, "42.30", "50.00");
    c().execute(QStringLiteral("UPDATE NFCE_MASTER SET FK_CAIXA = 7, SITUACAO = 'O' WHERE CODIGO = 400"));
    c().commit();
    const QString antes = situacaoVenda();
    TDMSat m = modulo();
    TCupomSat cupom(*dados, m, 40);
    cupom.DefinirRetaguarda(true);
    const TResultadoSat r = cupom.Emitir();
    EXPECT_EQ(r.chave.size(), 44);
    EXPECT_EQ(situacao(), QStringLiteral("T"));
    EXPECT_EQ(situacaoVenda(), antes) << "the sale is not finished again";
    EXPECT_TRUE(extratos.isEmpty());
    const QString xml = c().scalar(QStringLiteral("SELECT XML FROM NFCE_MASTER WHERE CODIGO = 400")).toString();
    EXPECT_TRUE(xml.contains(QStringLiteral("<numeroCaixa>007</numeroCaixa>"))) << qPrintable(xml);
    EXPECT_EQ(c().scalar(QStringLiteral("SELECT FK_VENDA FROM NFCE_MASTER WHERE CODIGO = 400")).toInt(), 40);
}

// A reprint from the stored XML and the cancellation extract from XML_CANCELAMENTO.
TEST_F(CupomSatTest, ReimpressaoEExtratoDoCancelamentoDoXmlArmazenado)
{
    vendaSat({{"D", "42.30", nullptr}}, "42.30", "50.00");
    TDMSat m = modulo();
    TCupomSat emissao(*dados, m, 40);
    const TResultadoSat r = emissao.Emitir();
    const QByteArray xml = c().scalar(QStringLiteral("SELECT XML FROM NFCE_MASTER WHERE FK_VENDA = 40")).toString().toUtf8();
    TCupomSat reimpressao(*dados, m, 40);
    const QString texto = reimpressao.TextoReimpressao(xml);
    EXPECT_EQ(texto, extratos.value(0)) << "the same extract as at the issue";

    EmuladorSat e;
    CancelamentoCFe pedido;
    pedido.chave = r.chave;
    pedido.cnpjSH = QString::fromLatin1(kCnpjEmulador);
    pedido.signAC = QStringLiteral("SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT");
    const RespostaSat canc = lerResposta(e.cancelarUltimaVenda(777, QStringLiteral("12345678"), QStringLiteral("CFe") + r.chave, xmlCancelamento(pedido)));
    ASSERT_EQ(canc.codigo, 7000);
    const QString extrato = reimpressao.TextoExtratoCancelamento(canc.xml);
    EXPECT_TRUE(extrato.contains(QStringLiteral("CANCELAMENTO")));
    EXPECT_TRUE(extrato.contains(QStringLiteral("TOTAL R$<ad>42,30</ad>")));
    QString k = r.chave;
    for (int i = 40; i > 0; i -= 4)
        k.insert(i, QLatin1Char(' '));
    EXPECT_TRUE(extrato.contains(k)) << qPrintable(extrato);
    EXPECT_THROW(reimpressao.TextoExtratoCancelamento(xml), std::runtime_error);
}
