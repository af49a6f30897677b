// This computer's terminal row, the checkout kind, the card terminal's start and the
// data module's look-ups.
#include "Apoio.h"

#include "core/data/ServicosVizinhos.h"

using namespace apoio;

namespace {

// The card terminal service and its factory live outside the fixture, so a test that installs them
// would pass them on to the next one unless they are cleared here.
class Terminal : public Fixture {
protected:
    void TearDown() override
    {
        // The running service is released before its factory is removed, and both before the base
        // fixture takes down what they may still use.
        servicos::LiberarTef();
        servicos::DefinirFabricaTef(nullptr);
        Fixture::TearDown();
    }
};

// Card terminal that records what it is given. The records are static because the instance is
// handed over to the service holder and the test keeps no pointer to it; `iniciado` belongs to the
// instance, so a new one begins as not started.
struct TefDeTeste : TServicoTef {
    static inline TConfigTef config;
    // -1 means AtivarTEF was not called; it is distinct from the type 2 used by the test.
    static inline int ativadoCom = -1;
    static inline QString pastaDesfeita;
    bool iniciado = false;
    bool GetIniciado() const override { return iniciado; }
    void ConfigurarTEF(const TConfigTef &c) override { config = c; }
    QString DiretorioPGWeb() const override { return QStringLiteral("/tef/PGWeb"); }
    void DesfazerPendentesPorQuedaDeEnergia(const QString &pasta) override { pastaDesfeita = pasta; }
    void AtivarTEF(int tipo) override
    {
        // Type 99 plays a pinpad that does not answer: it throws before anything is recorded, so
        // the service stays not started.
        if (tipo == 99)
            throw std::runtime_error("pinpad nao respondeu");
        ativadoCom = tipo;
        iniciado = true;
    }
};

} // namespace

TEST_F(Terminal, PrimeiraPartidaCriaALinhaEASegundaSoAtualiza)
{
    dados->qryEmpresa.Abrir();
    // No name is passed: the row is created for this computer, which is CAIXA01 under the fixture,
    // and the query below looks for that name.
    dados->CriaTerminal();
    db::Query q(c());
    q.exec(QStringLiteral("SELECT FLAG, IMPRIME, USAGAVETA, SERIE, NVIAS, COLUNAS, L1, L3, TIPOIMPRESSORA, MODELO, PORTA, "
                          "VELOCIDADE, EH_CAIXA, DATA_SISTEMA, ORVALEN FROM VENDAS_TERMINAIS WHERE NOME = 'CAIXA01'"));
    // Stops the test when there is no row, as the field reads below need a current one.
    ASSERT_TRUE(q.next());
    EXPECT_EQ(QStringLiteral("P"), q.field(0).asString());
    EXPECT_EQ(QStringLiteral("S"), q.field(1).asString());
    EXPECT_EQ(QStringLiteral("N"), q.field(2).asString());
    EXPECT_EQ(QStringLiteral("1"), q.field(3).asString().trimmed());
    EXPECT_EQ(1, q.field(4).asInt());
    EXPECT_EQ(42, q.field(5).asInt());
    EXPECT_EQ(32, q.field(6).asInt());
    EXPECT_EQ(1, q.field(7).asInt());
    EXPECT_EQ(QStringLiteral("1"), q.field(8).asString().trimmed());
    EXPECT_EQ(QStringLiteral("ELGIN"), q.field(9).asString());
    EXPECT_EQ(QStringLiteral("COM2"), q.field(10).asString());
    EXPECT_EQ(115200, q.field(11).asInt());
    EXPECT_EQ(QStringLiteral("S"), q.field(12).asString());
    EXPECT_EQ(QDate::currentDate(), q.field(13).asDate());
    q.close();
    EXPECT_EQ(1, conta(QStringLiteral("SELECT COUNT(*) FROM VENDAS_PARAMETROS WHERE EMPRESA = 1")))
        << "the first company gets its settings row";

    // a clock running behind keeps the later date; the program name stays
    const QDate adiante = QDate::currentDate().addDays(5);
    // The table has one row, so no WHERE is needed. The 'x' in IP is a marker that the next
    // CriaTerminal has to overwrite.
    c().execute(QStringLiteral("UPDATE VENDAS_TERMINAIS SET DATA_SISTEMA = :D, ORVALEN = 'orvalen', IP = 'x'"), {{QStringLiteral("D"), adiante}});
    c().commit();
    dados->CriaTerminal();
    EXPECT_EQ(1, conta(QStringLiteral("SELECT COUNT(*) FROM VENDAS_TERMINAIS")));
    EXPECT_EQ(1, conta(QStringLiteral("SELECT COUNT(*) FROM VENDAS_PARAMETROS")));
    // The stored date is five days ahead of today and has to survive: the start may move
    // DATA_SISTEMA forward but not back.
    EXPECT_EQ(adiante, um(QStringLiteral("SELECT DATA_SISTEMA FROM VENDAS_TERMINAIS")).toDate());
    EXPECT_EQ(QStringLiteral("orvalen"), um(QStringLiteral("SELECT ORVALEN FROM VENDAS_TERMINAIS")).toString());
    // The real address depends on the machine, so the check is just that the marker is gone.
    EXPECT_NE(QStringLiteral("x"), um(QStringLiteral("SELECT IP FROM VENDAS_TERMINAIS")).toString());

    dados->AtualizaTerminal();
    EXPECT_EQ(1, um(QStringLiteral("SELECT EMPRESA_ATIVA FROM VENDAS_TERMINAIS")).toInt());
}

TEST_F(Terminal, TipoDoCheckout)
{
    // DELIVERY is looked at first, so S in both columns gives DELIVERY. NULL in both counts as
    // "not S" and ends in VUK, as N does.
    const struct { const char *delivery; const char *restaurante; const char *tipo; } casos[] = {
        {"S", "S", "DELIVERY"}, {"N", "S", "RESTAURANTE"}, {"N", "N", "VUK"}, {nullptr, nullptr, "VUK"}};
    for (const auto &caso : casos) {
        // Each round starts without a row, so the values of the previous case cannot decide the
        // result.
        c().execute(QStringLiteral("DELETE FROM VENDAS_TERMINAIS"));
        // Uses the name that ChecaVuk will search for, whatever the computer is called.
        inserir(c(), QStringLiteral("VENDAS_TERMINAIS"), {{"NOME", TDados::Getcomputer()},
                                                          {"DELIVERY", caso.delivery ? QVariant(caso.delivery) : QVariant()},
                                                          {"RESTAURANTE", caso.restaurante ? QVariant(caso.restaurante) : QVariant()}});
        c().commit();
        // The kind is not returned: it is left in FTIpoVuk, which is read next.
        dados->ChecaVuk();
        EXPECT_EQ(QString::fromLatin1(caso.tipo), dados->FTIpoVuk);
    }
}

TEST_F(Terminal, ChecaNfce)
{
    // An invoice counts as issued with situation T or C and a number other than zero. G and O do
    // not count even with a number, T with number 0 does not either, and sale 6 has no invoice at
    // all.
    const struct { int venda; const char *situacao; int numero; bool saiu; } casos[] = {
        {1, "G", 10, false}, {2, "O", 11, false}, {3, "T", 12, true}, {4, "C", 13, true}, {5, "T", 0, false}, {6, nullptr, 0, false}};
    int codigo = 1;
    // All rows are inserted before the first check, so each lookup must pick its own sale among
    // the others. The code advances just for cases that get a row, giving 1 to 5.
    for (const auto &caso : casos)
        if (caso.situacao)
            inserir(c(), QStringLiteral("NFCE_MASTER"), {{"CODIGO", codigo++}, {"FK_VENDA", caso.venda}, {"SITUACAO", caso.situacao}, {"NUMERO", caso.numero}});
    c().commit();
    for (const auto &caso : casos)
        EXPECT_EQ(caso.saiu, dados->checanfce(caso.venda)) << caso.venda;
}

TEST_F(Terminal, TefComConfiguracaoDoTerminalEFalhaMostrada)
{
    // Mixes the kinds of setting: "x" is no number, "0" is a valid zero, and columns such as the
    // pinpad port are left out so that the defaults show.
    inserir(c(), QStringLiteral("VENDAS_TERMINAIS"), {{"NOME", "CAIXA01"}, {"TEF_QRCODE", "x"}, {"TEF_REGISTRO", "T0001"},
                                                      {"TEF_GERENCIADOR", 2}, {"TEF_VIA_REDUZIDA", "S"}, {"TEF_PENDENCIA_INICIALIZACAO", "0"}});
    c().commit();
    dados->qryTerminal->definirSQL(QStringLiteral("SELECT * FROM VENDAS_TERMINAIS"));
    // InicializaTef takes no arguments, so the terminal's settings are made available through this
    // open query before the first call.
    dados->qryTerminal->abrir();

    // no card terminal in this program: the user is told
    EXPECT_FALSE(dados->InicializaTef());
    auto pedidos = TDialogo::Pedidos();
    ASSERT_EQ(1, pedidos.size());
    EXPECT_EQ(QStringLiteral("Falha"), pedidos[0].Titulo);
    // Compares the fixed beginning; what follows the colon is the reason, which is not pinned down
    // here.
    EXPECT_TRUE(pedidos[0].Texto.startsWith(QStringLiteral("Falha ao inicializar o TEF Digital: ")));

    // From here on the service can be created, and the same call that failed above must succeed
    // without opening the query again.
    servicos::DefinirFabricaTef([] { return std::make_unique<TefDeTeste>(); });
    EXPECT_TRUE(dados->InicializaTef());
    // The unreadable "x" becomes 1, while the "0" of the start-up setting two lines below is
    // respected and stays 0. A default applied to both would hide the difference.
    EXPECT_EQ(1, TefDeTeste::config.QRCodeItemIndex);
    EXPECT_EQ(0, TefDeTeste::config.ImprimeViaItemIndex);
    EXPECT_EQ(0, TefDeTeste::config.TratamentoInicializacaoItemIndex);
    EXPECT_TRUE(TefDeTeste::config.ImprimirViaReduzida);
    EXPECT_EQ(QStringLiteral("T0001"), TefDeTeste::config.TermCodTerminal);
    // No port was set in the row, so the pinpad is searched automatically.
    EXPECT_EQ(QStringLiteral("AUTO"), TefDeTeste::config.TermPortaPinPad);
    EXPECT_EQ(QStringLiteral("MERCADO BOA VISTA LTDA"), TefDeTeste::config.EstRazaoSocial);
    // The folder reported by DiretorioPGWeb comes back here, which shows that transactions left
    // pending by a power cut are undone with that same folder.
    EXPECT_EQ(QStringLiteral("/tef/PGWeb"), TefDeTeste::pastaDesfeita);
    // The type comes from TEF_GERENCIADOR in the terminal row.
    EXPECT_EQ(2, TefDeTeste::ativadoCom);
    // Puts the marker back so that a second activation would be noticed: an already started
    // service must answer true without calling AtivarTEF again.
    TefDeTeste::ativadoCom = -1;
    EXPECT_TRUE(dados->InicializaTef()) << "already started";
    EXPECT_EQ(-1, TefDeTeste::ativadoCom);
}

TEST_F(Terminal, LimpaTef)
{
    inserir(c(), QStringLiteral("VENDAS_FPG"), {{"CODIGO", 1}, {"VENDAS_MASTER", 9}, {"NSU", "123"}, {"REDE", "R"}, {"FEZ_TEF", "S"}});
    // Same sale as the first payment, different NSU: clearing must go by the NSU and leave this
    // one alone.
    inserir(c(), QStringLiteral("VENDAS_FPG"), {{"CODIGO", 2}, {"VENDAS_MASTER", 9}, {"NSU", "456"}, {"FEZ_TEF", "S"}});
    c().commit();
    dados->LimpaTEF(QStringLiteral("123"));
    // Joining text with NULL gives NULL in SQL, hence the COALESCE around the two cleared columns.
    // The comparison then uses the first letter alone, which is FEZ_TEF.
    EXPECT_EQ(QStringLiteral("N"), um(QStringLiteral("SELECT FEZ_TEF || COALESCE(NSU, '-') || COALESCE(REDE, '-') FROM VENDAS_FPG WHERE CODIGO = 1")).toString().left(1));
    EXPECT_TRUE(um(QStringLiteral("SELECT NSU FROM VENDAS_FPG WHERE CODIGO = 1")).isNull());
    EXPECT_EQ(QStringLiteral("456"), um(QStringLiteral("SELECT NSU FROM VENDAS_FPG WHERE CODIGO = 2")).toString());
}

// --- look-ups ---

namespace {
// Adds nothing to the fixture; it gives the look-up tests a group name of their own.
class Consultas : public Fixture {};
}

TEST_F(Consultas, IcmsPorListaFixaDeUFs)
{
    c().execute(QStringLiteral("DELETE FROM TABELA_ICMS WHERE ORIGEM = 'SC'")); // a new database has the federal rates
    // One column per destination state, but PI and TO are stored as P_I and T_O. The state
    // therefore has to be translated to a column name and cannot be used as typed.
    inserir(c(), QStringLiteral("TABELA_ICMS"), {{"ORIGEM", "SC"}, {"P_I", D("7.00")}, {"SP", D("12.00")}, {"T_O", D("7.50")}});
    c().commit();
    EXPECT_EQ(D("7.00"), dados->BuscaIcms(QString(), QStringLiteral("SC"), QStringLiteral("PI")));
    // The destination is accepted in lower case as well.
    EXPECT_EQ(D("12.00"), dados->BuscaIcms(QString(), QStringLiteral("SC"), QStringLiteral("sp")));
    EXPECT_EQ(D("7.50"), dados->BuscaIcms(QString(), QStringLiteral("SC"), QStringLiteral("TO")));
    // The origin is a value in the search: a stray quote in it simply finds no row, and the rate
    // is zero.
    EXPECT_EQ(D("0"), dados->BuscaIcms(QString(), QStringLiteral("S'"), QStringLiteral("SP")));
    // The destination chooses a column, and a column name cannot be a bound parameter. It must be
    // one of the listed states; any longer text is refused before it reaches the SQL, and so is
    // the well-formed but unlisted XX.
    EXPECT_THROW(dados->BuscaIcms(QString(), QStringLiteral("SC"), QStringLiteral("SP FROM RDB$DATABASE --")), std::invalid_argument);
    EXPECT_THROW(dados->BuscaIcms(QString(), QStringLiteral("SC"), QStringLiteral("XX")), std::invalid_argument);
}

TEST_F(Consultas, AjudaComFraseEntreAspas)
{
    inserir(c(), QStringLiteral("TAVILO_GPT"), {{"REFERENCIA", "NFE DEVOLUCAO D'AGUA"}, {"RESPOSTA", "use a finalidade 4"}});
    c().commit();
    // Finds the entry from part of its reference and in another letter case, with the apostrophe
    // taken as plain text.
    EXPECT_EQ(QStringLiteral("use a finalidade 4"), dados->GptTavilo(QStringLiteral("devolucao d'agua")));
    // Quotes in the question do not alter the condition: nothing matches, and the standing answer
    // is returned instead of an empty one.
    EXPECT_EQ(QStringLiteral("Ainda Não Tenho a resposta, mais estou trabalhando nisso."),
              dados->GptTavilo(QStringLiteral("x' OR '1'='1")));
}

TEST_F(Consultas, BoletosPagamentosEPessoas)
{
    inserir(c(), QStringLiteral("CBR_CONFIG"), {{"ID_EMPRESA", 1}, {"NUMERO_BOLETO", 500}});
    c().commit();
    // No title has a number yet, so the configured 500 itself is the first one given out.
    EXPECT_EQ(500, dados->RetornoNumeroBoleto());
    inserir(c(), QStringLiteral("CRECEBER"), {{"CODIGO", 1}, {"TIPO", "B"}, {"NBOLETO", 512}, {"VALOR", D("1")}, {"FK_VENDA", 3},
                                              {"DTVENCIMENTO", QDate(2026, 3, 10)}});
    inserir(c(), QStringLiteral("CRECEBER"), {{"CODIGO", 2}, {"VALOR", D("2.5")}, {"FK_VENDA", 3}, {"DTVENCIMENTO", QDate(2026, 4, 10)}});
    c().commit();
    // A number drawn is spent: the next one follows it.
    EXPECT_EQ(513, dados->RetornoNumeroBoleto());
    // Draws the next number, 514, for a title without one. The call for title 1 draws nothing and
    // leaves its 512, so a slip already issued keeps its number.
    dados->UpdateTipoBoleto(2);
    dados->UpdateTipoBoleto(1);
    EXPECT_EQ(514, um(QStringLiteral("SELECT NBOLETO FROM CRECEBER WHERE CODIGO = 2")).toInt());
    EXPECT_EQ(512, um(QStringLiteral("SELECT NBOLETO FROM CRECEBER WHERE CODIGO = 1")).toInt());
    const QString parcelas = dados->GetParcelas(3);
    // Each instalment is written as a space, the due date and the value with a decimal comma, in
    // due date order. The leading space is part of the result.
    EXPECT_EQ(QStringLiteral(" 10/03/2026 1,00 10/04/2026 2,50"), parcelas);
    EXPECT_EQ(QString(), dados->GetParcelas(4));

    inserir(c(), QStringLiteral("FORMA_PAGAMENTO"), {{"CODIGO", 4}, {"TIPO", "I"}, {"ATALHO", "P"}, {"TAXA", D("1.5")}});
    inserir(c(), QStringLiteral("VENDAS_FPG"), {{"CODIGO", 1}, {"VENDAS_MASTER", 3}, {"TIPO", "I"}, {"VALOR", D("10.00")}});
    // The negative row must not reduce the payment: BuscaValor gives 10.00 below, not 9.00.
    inserir(c(), QStringLiteral("VENDAS_FPG"), {{"CODIGO", 2}, {"VENDAS_MASTER", 3}, {"TIPO", "I"}, {"VALOR", D("-1.00")}});
    inserir(c(), QStringLiteral("PESSOA"), {{"CODIGO", 8}, {"RAZAO", "JOAO"}, {"REFERENCIA", 77}, {"CNPJ", "000.000.000-00"}});
    inserir(c(), QStringLiteral("PRODUTO"), {{"CODIGO", 9}, {"DESCRICAO", "CAFE"}, {"CODBARRA", "7890000000017"}, {"MEDIDAS", " 500G "}});
    c().commit();
    EXPECT_EQ(D("10.00"), dados->BuscaValor(3, QStringLiteral("I")));
    EXPECT_EQ(D("0"), dados->BuscaValor(3, QStringLiteral("D")));
    EXPECT_EQ(4, dados->GetIdFormaForAtalho(QStringLiteral("P")));
    // A shortcut that matches nothing gives 0, even when it is a quote.
    EXPECT_EQ(0, dados->GetIdFormaForAtalho(QStringLiteral("'")));
    EXPECT_EQ(D("1.50"), dados->BuscaTaxaCartao(4));
    // The search is by REFERENCIA 77 and the answer is the person's code 8. Text that is no number
    // gives 0 instead of a conversion error.
    EXPECT_EQ(8, dados->buscacodigoPessoa(QStringLiteral("77")));
    EXPECT_EQ(0, dados->buscacodigoPessoa(QStringLiteral("abc")));
    EXPECT_EQ(QStringLiteral("JOAO"), dados->PegaNomePessoa(8));
    // The caller supplies the SQL and the second argument fills its parameter. Unlike the person
    // look-up, finding nothing raises an exception, so callers must be ready to catch it.
    EXPECT_EQ(9, dados->buscacodigoProduto(QStringLiteral("SELECT CODIGO FROM PRODUTO WHERE CODBARRA = :B"), QStringLiteral("7890000000017")));
    EXPECT_THROW(dados->buscacodigoProduto(QStringLiteral("SELECT CODIGO FROM PRODUTO WHERE CODBARRA = :B"), QStringLiteral("1")), std::runtime_error);
    // With grade 0 the suffix comes from the product's own MEDIDAS, trimmed.
    EXPECT_EQ(QStringLiteral(" - 500G"), dados->SufixoGrade(9, 0));
    dados->limpacadrapido();
    // Reading NULL as text also gives an empty string, so this holds whether the placeholder CNPJ
    // was blanked or set to NULL.
    EXPECT_EQ(QString(), um(QStringLiteral("SELECT CNPJ FROM PESSOA WHERE CODIGO = 8")).toString());
}

TEST_F(Consultas, GradeEKitFiscal)
{
    inserir(c(), QStringLiteral("PRODUTO_GRADE"), {{"CODIGO", 1}, {"TAMANHO", " M "}});
    inserir(c(), QStringLiteral("PRODUTO_GRADE"), {{"CODIGO", 2}, {"TAMANHO", "M"}, {"COR", "AZUL"}});
    inserir(c(), QStringLiteral("PRODUTO_GRADE"), {{"CODIGO", 3}, {"COR", "VERDE"}});
    // The blank after the S is deliberate: the flag has to be recognised with padding around it.
    inserir(c(), QStringLiteral("PRODUTO"), {{"CODIGO", 20}, {"DESCRICAO", "KIT"}, {"COMPOSICAO", "S"}, {"EXPLODIR_NF", "S "}});
    inserir(c(), QStringLiteral("PRODUTO"), {{"CODIGO", 21}, {"DESCRICAO", "A"}, {"PR_VENDA", D("3.00")}});
    inserir(c(), QStringLiteral("PRODUTO"), {{"CODIGO", 22}, {"DESCRICAO", "B"}, {"PR_VENDA", D("9.00")}});
    // The recipe's price of 4.00 differs from the product's 3.00 on purpose, to show which one is
    // used. The next component has price 0 in the recipe, which sends the calculation to the
    // product's 9.00.
    inserir(c(), QStringLiteral("PRODUTO_COMPOSICAO"), {{"FK_PRODUTO", 20}, {"ID_PRODUTO", 21}, {"QUANTIDADE", D("2")}, {"PRECO", D("4.00")}});
    inserir(c(), QStringLiteral("PRODUTO_COMPOSICAO"), {{"FK_PRODUTO", 20}, {"ID_PRODUTO", 22}, {"QUANTIDADE", D("1")}, {"PRECO", D("0")}});
    inserir(c(), QStringLiteral("VENDAS_COMPOSICAO"), {{"CODIGO", 1}, {"FK_VENDA_DETALHE", 70}, {"ID_PRODUTO", 21}, {"QTD", D("2")}});
    inserir(c(), QStringLiteral("VENDAS_COMPOSICAO"), {{"CODIGO", 2}, {"FK_VENDA_DETALHE", 70}, {"ID_PRODUTO", 22}, {"QTD", D("1")}});
    c().commit();
    // Size and colour are trimmed and joined with one space, and a missing part leaves no gap. An
    // unknown grade gives no suffix at all, not a lone dash.
    EXPECT_EQ(QStringLiteral(" - M"), dados->SufixoGrade(0, 1));
    EXPECT_EQ(QStringLiteral(" - M AZUL"), dados->SufixoGrade(0, 2));
    EXPECT_EQ(QStringLiteral(" - VERDE"), dados->SufixoGrade(0, 3));
    EXPECT_EQ(QString(), dados->SufixoGrade(0, 99));
    EXPECT_EQ(QStringLiteral("CAMISA - M AZUL"), dados->GradeGetText(QStringLiteral("CAMISA"), 2, true));
    EXPECT_TRUE(dados->DeveExplodirKitFiscal(20));
    EXPECT_FALSE(dados->DeveExplodirKitFiscal(21));

    // weights: 4.00 x 2 (the recipe's price) and 9.00 x 1 (the component's own price)
    auto itens = dados->ExplodirKitFiscal(70, 20, D("17.00"), D("1.70"), D("0"));
    ASSERT_EQ(2u, itens.size());
    EXPECT_EQ(D("8.00"), itens[0].VALOR_ITEM);
    EXPECT_EQ(D("9.00"), itens[1].VALOR_ITEM);
    EXPECT_EQ(D("0.80"), itens[0].VDESCONTO);
    EXPECT_EQ(D("0.90"), itens[1].VDESCONTO);
    // Without a sale item there are no recorded components, and the recipe is not used in their
    // place: the list is empty.
    EXPECT_TRUE(dados->ExplodirKitFiscal(0, 20, D("1"), D("0"), D("0")).empty());
    // Works from the recipe and the number of kits. Two kits need 2 x 2 = 4 of the first
    // component; the weights become 16 and 18, so 34.00 splits into exactly those values.
    auto receita = dados->ExplodirKitFiscalPorReceita(20, D("2"), D("34.00"), D("0"), D("0"));
    ASSERT_EQ(2u, receita.size());
    EXPECT_EQ(D("4"), receita[0].QTD);
    EXPECT_EQ(D("16.00"), receita[0].VALOR_ITEM);
    EXPECT_EQ(D("18.00"), receita[1].VALOR_ITEM);
}

TEST_F(Consultas, CfopPlanoEVinculacaoCE)
{
    c().execute(QStringLiteral("DELETE FROM CFOP")); // the national table of a new database
    inserir(c(), QStringLiteral("CFOP"), {{"CODIGO", 5102}, {"TIPO", "S"}, {"OPERACAO", "V"}});
    inserir(c(), QStringLiteral("PLANO"), {{"CODIGO", 3}});
    c().commit();
    // Blanks around the code are ignored. Zero and text that is no number are answered with NAO
    // instead of an error.
    EXPECT_EQ(QStringLiteral("SIM"), dados->BuscarCFOP(QStringLiteral(" 5102 ")));
    EXPECT_EQ(QStringLiteral("NAO"), dados->BuscarCFOP(QStringLiteral("0")));
    EXPECT_EQ(QStringLiteral("NAO"), dados->BuscarCFOP(QStringLiteral("abc")));
    QString tipo, operacao;
    EXPECT_TRUE(dados->DadosCFOP(QStringLiteral("5102"), tipo, operacao));
    EXPECT_EQ(QStringLiteral("S"), tipo);
    // The two output variables still hold the values of 5102 here. A failed search must empty
    // them, or the caller would go on with the data of the previous code.
    EXPECT_FALSE(dados->DadosCFOP(QStringLiteral("6102"), tipo, operacao));
    EXPECT_TRUE(tipo.isEmpty() && operacao.isEmpty());
    EXPECT_TRUE(dados->BuscaPlanoConta(3));
    EXPECT_FALSE(dados->BuscaPlanoConta(4));

    EXPECT_FALSE(dados->VinculacaoPagObrigatoriaCE());
    // Fulfils the conditions together: state CE, CRT 1 and the flag at S. A NULL start date means
    // the obligation already applies.
    c().execute(QStringLiteral("UPDATE EMPRESA SET UF = 'CE', CRT = 1, OBRIG_VINC_PAG = 'S', DT_VIGENCIA_VINC_PAG = NULL"));
    c().commit();
    EXPECT_TRUE(dados->VinculacaoPagObrigatoriaCE());
    // A start date of tomorrow switches it off again. Each call sees the new value, so it does not
    // work from a copy read earlier.
    c().execute(QStringLiteral("UPDATE EMPRESA SET DT_VIGENCIA_VINC_PAG = :D"), {{QStringLiteral("D"), QDate::currentDate().addDays(1)}});
    c().commit();
    EXPECT_FALSE(dados->VinculacaoPagObrigatoriaCE());
}

TEST_F(Consultas, MarcasCidadesNotasJurosEProgramas)
{
    // Customer 6 is the control: clearing the marks of customer 5 must not touch this title.
    inserir(c(), QStringLiteral("CRECEBER"), {{"CODIGO", 1}, {"FKCLIENTE", 5}, {"FLAG", "S"}, {"VALOR", D("1")}});
    inserir(c(), QStringLiteral("CRECEBER"), {{"CODIGO", 2}, {"FKCLIENTE", 6}, {"FLAG", "S"}, {"VALOR", D("1")}});
    inserir(c(), QStringLiteral("CPAGAR"), {{"CODIGO", 1}, {"FKFORNECE", 5}, {"FLAG", "S"}});
    inserir(c(), QStringLiteral("VENDAS_MASTER"), {{"CODIGO", 30}, {"SITUACAO", "F"}, {"FKEMPRESA", 1}});
    inserir(c(), QStringLiteral("VENDAS_MASTER"), {{"CODIGO", 31}, {"SITUACAO", "C"}, {"FKEMPRESA", 1}});
    // the migrated list has both; one is written here as an older register may have it
    c().execute(QStringLiteral("UPDATE CIDADE SET DESCRICAO = 'Blumenau ' WHERE CODIGO = 4202404"));
    inserir(c(), QStringLiteral("NFE_MASTER"), {{"CODIGO", 1}, {"FKEMPRESA", 1}, {"SERIE", "1"}, {"NUMERO", 120}});
    // A higher number in another series, which must not leak into the answer for series 1.
    inserir(c(), QStringLiteral("NFE_MASTER"), {{"CODIGO", 2}, {"FKEMPRESA", 1}, {"SERIE", "2"}, {"NUMERO", 900}});
    c().execute(QStringLiteral("UPDATE EMPRESA SET CARENCIA_JUROS = 3, JUROS_DIA = 0.5"));
    c().commit();

    dados->limpaFlagCR(5);
    dados->limpaFlagCP(5);
    // Joins the flags in code order: N for the cleared title of customer 5, S for the untouched
    // one of customer 6.
    EXPECT_EQ(QStringLiteral("NS"), um(QStringLiteral("SELECT LIST(FLAG, '') FROM (SELECT FLAG FROM CRECEBER ORDER BY CODIGO)")).toString());
    EXPECT_EQ(QStringLiteral("N"), um(QStringLiteral("SELECT FLAG FROM CPAGAR")).toString());
    // The sale in situation F is found, while the one in situation C is treated as if it did not
    // exist.
    EXPECT_TRUE(dados->VerificaCodigoVenda(30));
    EXPECT_FALSE(dados->VerificaCodigoVenda(31));
    EXPECT_EQ(4205407, dados->BuscaCodigoIbge(QStringLiteral("FLORIANOPOLIS"), QStringLiteral("SC")));
    // The blank before the typed name, the one after the stored name and the letter case are all
    // ignored. The state is not: the same city under PR gives 0.
    EXPECT_EQ(4202404, dados->BuscaCodigoIbge(QStringLiteral(" blumenau"), QStringLiteral("SC")));
    EXPECT_EQ(0, dados->BuscaCodigoIbge(QStringLiteral("BLUMENAU"), QStringLiteral("PR")));
    // Returns the last number used in the series, not the next one; the caller has to add one. A
    // series without invoices gives 0.
    EXPECT_EQ(120, dados->GeraNumeroNFe(1, QStringLiteral("1")));
    EXPECT_EQ(0, dados->GeraNumeroNFe(1, QStringLiteral("3")));

    // Three days late is still within the grace period of 3, so nothing is charged.
    EXPECT_EQ(D("0"), dados->CalculaJuros(QDate::currentDate().addDays(-3)));
    // Once the grace period is over, the days count from the due date: 10 x 0.5 = 5.0. Discounting
    // the grace days would give 7 x 0.5 = 3.5.
    EXPECT_EQ(D("5.0"), dados->CalculaJuros(QDate::currentDate().addDays(-10)));

    EXPECT_EQ(0, TDados::ExecuteAndWaitEx(QStringLiteral("true")));
    // The quoted part must reach sh as one argument; split at the space, the exit code would not
    // be 3. A program that ends with an error is reported through its code, while one that cannot
    // be started raises an exception.
    EXPECT_EQ(3, TDados::ExecuteAndWaitEx(QStringLiteral("sh -c \"exit 3\"")));
    EXPECT_THROW(TDados::ExecuteAndWaitEx(QStringLiteral("/nao/existe/programa")), std::runtime_error);
}
