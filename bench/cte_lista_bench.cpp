// The road CT-e list, the editor's save and the NF-e import on a loaded database.
//   cte_lista_bench [folder|-] [fraction]
// 60,000 CT-e of company 1 over the 24 months up to today (road CT-e in every state and CT-e OS
// rows of the same series) and 60,000 of company 2 (the fraction scales both). It prints
// lista_p95_ms (the first screen of the month on each tab, number descending; goal 50),
// busca_chave_p95_ms (12 inner digits of a key with PESQUISA_POR_PARTE "S"; goal 150),
// gravar_p50_ms ("F2 | Gravar" of an open CT-e holding 50 document rows; goal 50) and
// importar_nfe_p50_ms (a system NF-e of 100 items imported with its recipient and totals; goal 80).
// With a folder it writes there, as sent to the fake authority on 127.0.0.1, cancelamento.xml,
// cce.xml (a letter of three items), inutilizacao.xml and the signing certificate cert.pem.

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "bench/Carga.h"
#include "bench/Grava.h"
#include "core/data/Dados.h"
#include "dfe/Assinador.h"
#include "dfe/Certificado.h"
#include "dfe/ClienteSefaz.h"
#include "dfe/CTe.h"
#include "fakes/CertificadosTeste.h"
#include "fakes/FakeSefaz.h"
#include "fiscal/transport/cte/EditorCTe.h"
#include "fiscal/transport/cte/ListaCTe.h"
#include "platform/db/Database.h"
#include "tests/support/BancoTeste.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <cstdio>

using carga::insercao;
using carga::laco;
using carga::percentil;

using carga::grava;

namespace {

// Parses the number from text, so an amount such as "1250.5" reaches the bind as a db::Decimal and
// never passes through a double.
QVariant dec(const char *s) { return QVariant::fromValue(db::Decimal::fromString(QString::fromLatin1(s))); }

// The company, its settings and the parties a CT-e of it needs.
void cadastros(db::Connection &c)
{
    // Company 1 is the one whose list, save and import are measured. Its CNPJ, without the
    // punctuation, is also the one written inside the keys built in main, and PESQUISA_POR_PARTE
    // "S" has to be stored before main reads it into the list filter.
    teste::InserirMinimo(c, QStringLiteral("EMPRESA"),
                         {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("CNPJ"), QStringLiteral("11.222.333/0001-81")},
                          {QStringLiteral("IE"), QStringLiteral("110.042.490.114")}, {QStringLiteral("RAZAO"), QStringLiteral("TRANSPORTES TESTE LTDA")},
                          {QStringLiteral("FANTASIA"), QStringLiteral("TRANSTESTE")}, {QStringLiteral("UF"), QStringLiteral("SP")},
                          {QStringLiteral("ID_UF"), 35}, {QStringLiteral("CRT"), 3}, {QStringLiteral("ENDERECO"), QStringLiteral("AV PAULISTA")},
                          {QStringLiteral("NUMERO"), QStringLiteral("1000")}, {QStringLiteral("BAIRRO"), QStringLiteral("BELA VISTA")},
                          {QStringLiteral("CIDADE"), QStringLiteral("SAO PAULO")}, {QStringLiteral("ID_CIDADE"), 3550308},
                          {QStringLiteral("CEP"), QStringLiteral("01310100")}, {QStringLiteral("FONE"), QStringLiteral("(11) 3333-4444")},
                          {QStringLiteral("RESPONSAVEL_TECNICO"), QStringLiteral("N")}, {QStringLiteral("PESQUISA_POR_PARTE"), QStringLiteral("S")}},
                         QStringLiteral("N"));
    // Company 2 needs no more than a code and a name. Its CT-e share CTE_MASTER with those of
    // company 1, so the measured queries have to tell the two apart.
    teste::InserirMinimo(c, QStringLiteral("EMPRESA"), {{QStringLiteral("CODIGO"), 2}, {QStringLiteral("RAZAO"), QStringLiteral("OUTRA LTDA")}},
                         QStringLiteral("N"));
    teste::InserirMinimo(c, QStringLiteral("VENDAS_PARAMETROS"),
                         {{QStringLiteral("EMPRESA"), 1}, {QStringLiteral("AMBIENTE"), 1}, {QStringLiteral("CTE_SERIE"), QStringLiteral("1")},
                          {QStringLiteral("CTE_NUMERO"), QStringLiteral("1")}, {QStringLiteral("VERSAO_CTE"), 2}},
                         QStringLiteral("N"));
    // MATCHING (CODIGO) makes this work whether or not the database already holds CFOP 5353. A
    // plain INSERT would stop on a duplicate key if it did.
    c.execute(QStringLiteral("UPDATE OR INSERT INTO CFOP (CODIGO, DESCRICAO, ATIVO, TIPO) VALUES (5353, 'PRESTACAO DE SERVICO DE TRANSPORTE', 'S', 'S') "
                             "MATCHING (CODIGO)"));
    // The codes are fixed at 1 because the open CT-e in main points at this sender and at the
    // recipient below through FK_REMETENTE 1 and FK_DESTINATARIO 1.
    c.execute(QStringLiteral("INSERT INTO CTE_REMETENTE (CODIGO, NOME, ENDERECO, NUMERO, BAIRRO, ID_CIDADE, CIDADE, CEP, UF, PESSOA, CNPJ, IE, "
                             "FK_EMPRESA, ATIVO, CONTRIBUINTE) VALUES (1, 'REMETENTE SA', 'RUA A', '10', 'CENTRO', 3550308, 'SAO PAULO', "
                             "'01001000', 'SP', 'JURÍDICA', '11.222.333/0001-81', '110.042.490.114', 1, 1, 'S')"));
    // The same CNPJ as customer 9000 of the NF-e loaded in main, so a recipient with that number
    // is already on file when the import runs.
    c.execute(QStringLiteral("INSERT INTO CTE_DESTINATARIO (CODIGO, NOME, ENDERECO, NUMERO, BAIRRO, ID_CIDADE, CIDADE, CEP, UF, PESSOA, CNPJ, IE, "
                             "FK_EMPRESA, ATIVO) VALUES (1, 'DESTINO LTDA', 'RUA B', '20', 'CENTRO', 3106200, 'BELO HORIZONTE', '30130000', "
                             "'MG', 'JURÍDICA', '11.444.777/0001-61', 'ISENTO', 1, 1)"));
    c.commit();
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // "-" stands for no folder, which lets a fraction be given without writing files: "- 0.01"
    // measures on a hundredth of the rows and exports nothing.
    const QString pasta = argc > 1 && QString::fromLocal8Bit(argv[1]) != QLatin1String("-") ? QString::fromLocal8Bit(argv[1]) : QString();
    // atof gives 0 for text that is not a number, and the lower limit turns that into 0.0001
    // instead of an empty load. There is no upper limit, so 2 doubles the rows.
    const double fracao = argc > 2 ? std::max(0.0001, atof(argv[2])) : 1.0;
    // At least 240 rows for each company. A fraction of 0.01 gives 600, while 0.001 would give 60
    // and is raised to 240.
    const int porEmpresa = std::max(240, int(60000 * fracao));
    dfe::defineDiretorioSchemasCTe(QStringLiteral(VAREJO_SCHEMAS_CTE));
    // Nobody sits at the screen, so a dialog left open would hang the run. Text prompts get a
    // reason of 30 characters, above the 15 that the CT-e layout asks of a cancellation or
    // inutilização reason; other dialogs get their default button.
    TDialogo::DefinirRespondedor([](const TPedidoDialogo &p) {
        if (p.Especie == TPedidoDialogo::peTexto)
            return TRespostaDialogo::Digitar(QStringLiteral("ERRO NO VALOR DO FRETE COBRADO"));
        return TRespostaDialogo::Botao(p.Padrao);
    });

    // Declared before dados, so at the end of main the connection inside dados is destroyed first
    // and the database object after it.
    teste::Banco banco = carga::bancoDoBench(QStringLiteral("cte_lista_bench"));
    TDados dados;
    dados.Conexao.open(banco.params());
    // There is no login here, so the company and the user are set by hand before the editor, the
    // import and the events work with dados.
    dados.idEmpresa = 1;
    dados.idUsuario = 1;
    db::Connection &c = dados.Conexao;
    cadastros(c);

    // Company 1 from code 1, company 2 after it; every 7th row a CT-e OS of the same series. The
    // dates spread over the 730 days up to today; the road states mostly T, then A, C, D and I.
    const QString situacao = QStringLiteral("IIF(MOD(:I, 7) = 0, SUBSTRING('123456' FROM MOD(:I, 6) + 1 FOR 1), "
                                            "SUBSTRING('TTTTTTTTTTTTAACDI' FROM MOD(:I, 17) + 1 FOR 1))");
    // Codes run on from one company to the next while numbers start again at 1. At full size
    // company 2 has base 60000, so its first row has code 60001 and number 1.
    for (int empresa = 1; empresa <= 2; ++empresa) {
        const int base = (empresa - 1) * porEmpresa;
        // The 27 fixed digits and the code padded to 17 make a key of 44, different for each row
        // because the code is. For the state, row 14 is a multiple of 7 and takes character 14 mod
        // 6 + 1 = 3 of '123456', which is '3'; row 15 takes character 16 of the road string, which
        // is 'D'. Each of the 730 days gets 82 or 83 rows per company at full size.
        laco(c, base + 1, base + porEmpresa,
             insercao(c, QStringLiteral("CTE_MASTER"),
                      {{QStringLiteral("CODIGO"), QStringLiteral(":I")}, {QStringLiteral("FKEMPRESA"), QString::number(empresa)},
                       {QStringLiteral("NUMERO"), QStringLiteral(":I - %1").arg(base)}, {QStringLiteral("SERIE"), QStringLiteral("1")},
                       {QStringLiteral("MODELO"), QStringLiteral("IIF(MOD(:I, 7) = 0, 67, 57)")}, {QStringLiteral("SITUACAO"), situacao},
                       {QStringLiteral("TIPO"), QStringLiteral("'CTE'")}, {QStringLiteral("DATA"), QStringLiteral("DATEADD(-MOD(:I, 730) DAY TO CURRENT_DATE)")},
                       {QStringLiteral("CHAVE"), QStringLiteral("'352612112223330001815700100' || LPAD(:I, 17, '0')")},
                       {QStringLiteral("PROTOCOLO"), QStringLiteral("'135' || LPAD(:I, 12, '0')")},
                       {QStringLiteral("VALOR_SERVICO"), QStringLiteral("MOD(:I, 4999) + 0.50")}, {QStringLiteral("CFOP"), QStringLiteral("5353")}}));
    }
    // The first code after both companies, 120001 at full size. It names the CT-e that is saved,
    // transmitted, corrected and cancelled below; its number, porEmpresa + 1, follows the last one
    // loaded for company 1.
    const int proximo = 2 * porEmpresa + 1;
    // The open CT-e of the save: 50 documents.
    teste::InserirMinimo(c, QStringLiteral("CTE_MASTER"),
                         {{QStringLiteral("CODIGO"), proximo}, {QStringLiteral("FKEMPRESA"), 1}, {QStringLiteral("NUMERO"), porEmpresa + 1},
                          {QStringLiteral("SERIE"), 1}, {QStringLiteral("MODELO"), 57}, {QStringLiteral("SITUACAO"), QStringLiteral("A")},
                          {QStringLiteral("TIPO"), QStringLiteral("CTE")}, {QStringLiteral("DATA"), QDate::currentDate()}, {QStringLiteral("CFOP"), 5353},
                          {QStringLiteral("FINALIDADE"), 0}, {QStringLiteral("TOMADOR"), QStringLiteral("0")}, {QStringLiteral("FK_REMETENTE"), 1},
                          {QStringLiteral("FK_DESTINATARIO"), 1}, {QStringLiteral("CODMUNINI"), 3550308}, {QStringLiteral("UFINI"), QStringLiteral("SP")},
                          {QStringLiteral("CODMUNFIM"), 3106200}, {QStringLiteral("UFFIM"), QStringLiteral("MG")}, {QStringLiteral("DOCUMENTO"), QStringLiteral("N")},
                          {QStringLiteral("METRAGEM"), QStringLiteral("1")}, {QStringLiteral("FK_VEICULO"), QStringLiteral("ABC1D23")},
                          {QStringLiteral("QTD"), dec("1250.5")}, {QStringLiteral("VALOR_CARGA"), dec("35000")}, {QStringLiteral("VALOR_SERVICO"), dec("1000")},
                          {QStringLiteral("RECEBIDO"), dec("0")}, {QStringLiteral("CST_ICMS"), QStringLiteral("00")}, {QStringLiteral("BASE_ICMS"), dec("1000")},
                          {QStringLiteral("ALIQUOTA_ICMS"), dec("12")}, {QStringLiteral("VALOR_ICMS"), dec("120")}, {QStringLiteral("OUTROS_TRIBUTOS"), dec("0")}},
                         QStringLiteral("N"));
    // The 30 fixed digits plus 14 padded ones again make 44, this time with model 55, since these
    // rows stand for NF-e carried by the CT-e. The 50 keys all differ.
    laco(c, 1, 50,
         insercao(c, QStringLiteral("CTE_DETALHE"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")}, {QStringLiteral("FK_CTE_MASTER"), QString::number(proximo)},
                   {QStringLiteral("NUMERO"), QStringLiteral("1000 + :I")}, {QStringLiteral("CHAVE"), QStringLiteral("'352612112223330001815500100000' || LPAD(:I, 14, '0')")},
                   {QStringLiteral("DESCRICAO"), QStringLiteral("'MERCADORIA ' || :I")}, {QStringLiteral("QTD"), QStringLiteral("1")},
                   {QStringLiteral("PRECO"), QStringLiteral("100")}, {QStringLiteral("TOTAL"), QStringLiteral("100")}}));
    // The system NF-e of 100 items, its customer and products.
    c.execute(insercao(c, QStringLiteral("PESSOA"), {{QStringLiteral("CODIGO"), QStringLiteral("9000")}, {QStringLiteral("RAZAO"), QStringLiteral("'CLIENTE DA NOTA'")},
                                                    {QStringLiteral("CNPJ"), QStringLiteral("'11.444.777/0001-61'")}, {QStringLiteral("UF"), QStringLiteral("'MG'")},
                                                    {QStringLiteral("CODMUN"), QStringLiteral("3106200")}, {QStringLiteral("MUNICIPIO"), QStringLiteral("'BELO HORIZONTE'")}}));
    laco(c, 9001, 9100,
         insercao(c, QStringLiteral("PRODUTO"), {{QStringLiteral("CODIGO"), QStringLiteral(":I")}, {QStringLiteral("DESCRICAO"), QStringLiteral("'PRODUTO ' || :I")},
                                                 {QStringLiteral("UNIDADE"), QStringLiteral("'UN'")}}));
    c.execute(insercao(c, QStringLiteral("NFE_MASTER"),
                       {{QStringLiteral("CODIGO"), QStringLiteral("9000")}, {QStringLiteral("FKEMPRESA"), QStringLiteral("1")}, {QStringLiteral("NUMERO"), QStringLiteral("9000")},
                        {QStringLiteral("CHAVE"), QStringLiteral("'35261211222333000181550010000090001000090001'")}, {QStringLiteral("ID_CLIENTE"), QStringLiteral("9000")},
                        {QStringLiteral("ID_TRANSPORTADOR"), QStringLiteral("0")}, {QStringLiteral("TOTAL"), QStringLiteral("15000")}, {QStringLiteral("SITUACAO"), QStringLiteral("'2'")}}));
    // TOTAL is a fixed 150 whatever QTD and PRECO hold, so the 100 items add up to the 15000 in
    // NFE_MASTER. QTD runs from 1 to 13 and PRECO from 1.5 to 97.5.
    laco(c, 9001, 9100,
         insercao(c, QStringLiteral("NFE_DETALHE"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")}, {QStringLiteral("FKNFE"), QStringLiteral("9000")}, {QStringLiteral("ID_PRODUTO"), QStringLiteral(":I")},
                   {QStringLiteral("QTD"), QStringLiteral("MOD(:I, 13) + 1")}, {QStringLiteral("PRECO"), QStringLiteral("MOD(:I, 97) + 1.5")},
                   {QStringLiteral("TOTAL"), QStringLiteral("150")}}));
    c.commit();
    // Comes after the load and its commit. Firebird does not refresh index selectivity while rows
    // are inserted, and its optimiser picks plans by it, so the timings below depend on this step.
    carga::estatisticas(c, {QStringLiteral("CTE_MASTER"), QStringLiteral("CTE_DETALHE"), QStringLiteral("NFE_DETALHE")});

    // One dm serves every editor below and later the transmission and the events, so it is set to
    // the road model once, before the first of them is built.
    cte::TdmCTe dm(dados);
    dm.ConfiguraCTe(cte::kModeloCTe);

    // The first screen of the month on each tab, number descending.
    std::vector<double> lista, busca, gravar, importar;
    cte::TFiltroListaCTe f;
    f.Empresa = 1;
    f.Ate = QDate::currentDate();
    // The range grows with the day on which the bench runs. On the 1st it covers one day; on the
    // 15th it covers 15 days, about 1,230 rows of company 1 at full size before the tab narrows
    // them. Compare runs made on similar days.
    f.De = QDate(f.Ate.year(), f.Ate.month(), 1);
    // Read once, outside the clock, so the list timings do not include the query for this setting.
    f.PorParte = cte::PesquisaPorParte(c, 1);
    QElapsedTimer t;
    // Eight rounds of five tabs give 40 samples in one vector. A single slow tab makes up 8 of
    // them, a fifth, so it still shows in the 95th percentile. The first, coldest read counts as
    // well.
    for (int volta = 0; volta < 8; ++volta)
        for (int aba = 0; aba < 5; ++aba) {
            f.Aba = aba;
            f.Idx = cte::ccNumero;
            f.Ordem = QStringLiteral(" DESC");
            f.Pesquisa.clear();
            t.start();
            const auto linhas = cte::LerListaCTe(c, f);
            lista.push_back(double(t.nsecsElapsed()) / 1e6);
            // An empty list would give a fine time for no work, so it is reported once, on the
            // first tab. The run goes on.
            if (volta == 0 && aba == 0 && linhas.empty())
                std::fprintf(stderr, "lista vazia\n");
        }
    // 12 inner digits of a key, searched anywhere in the key.
    f.Aba = 0;
    // The tab loop leaves the filter on tab 4, hence the return to tab 0 before the key column is
    // chosen. The heading is clicked once, ahead of the loop, and the searched text is filled in
    // afterwards on each round.
    cte::CliqueNoTitulo(f, cte::ccChave);
    for (int volta = 0; volta < 20; ++volta) {
        // The term changes each round, from 000000000100 to 000000000233. At full size 111 keys of
        // company 1 contain the first one: those of codes 100, 1000 to 1009 and 10000 to 10099.
        f.Pesquisa = QStringLiteral("000000%1").arg(100 + volta * 7, 6, 10, QChar(u'0'));
        t.start();
        cte::LerListaCTe(c, f);
        busca.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    // F2 on the open CT-e of 50 documents.
    for (int volta = 0; volta < 20; ++volta) {
        // A fresh editor for each round, opened before the clock starts, so reading the CT-e and
        // its 50 documents is not part of the save time.
        cte::TEditorCTe ed(dados, dm);
        ed.Abrir(proximo, true);
        // The text differs in every round, VOLTA 0 to VOLTA 19, so each save has a changed field
        // to write.
        ed.Cte.definir(QStringLiteral("OBS_CONTRIBUINTE"), QStringLiteral("VOLTA %1").arg(volta));
        t.start();
        ed.Gravar();
        gravar.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    // The NF-e of 100 items into a new CT-e.
    for (int volta = 0; volta < 15; ++volta) {
        cte::TEditorCTe ed(dados, dm);
        // The new CT-e, its CFOP and its 12% rate are prepared outside the clock. Gravar is not
        // called in this loop, so the time is that of the import alone.
        ed.AbrirNovo();
        ed.Cte.definir(QStringLiteral("CFOP"), 5353);
        ed.Cte.definir(QStringLiteral("ALIQUOTA_ICMS"), dec("12"));
        cte::TImportarCTe imp(dados, ed);
        t.start();
        // A refused import is reported, but its time still enters the samples. When this message
        // appears, importar_nfe_p50_ms does not measure a full import.
        if (!imp.ImportarNota(1, QStringLiteral("9000")))
            std::fprintf(stderr, "importação recusada\n");
        importar.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    // The goals are only printed beside the results. A run that misses them still returns 0, so a
    // script has to compare the numbers itself.
    std::printf("lista_p95_ms %.1f (meta 50)\n", percentil(lista, 0.95));
    std::printf("busca_chave_p95_ms %.1f (meta 150)\n", percentil(busca, 0.95));
    std::printf("gravar_p50_ms %.1f (meta 50)\n", percentil(gravar, 0.5));
    std::printf("importar_nfe_p50_ms %.1f (meta 80)\n", percentil(importar, 0.5));

    // The export comes after all timings because it changes the data they use: it rewrites
    // document keys, transmits the open CT-e and then cancels it.
    if (!pasta.isEmpty()) {
        QDir().mkpath(pasta);
        fakes::FakeSefaz fake;
        fake.atende(QStringLiteral("SP"), dfe::Modelo::CTe, dfe::Ambiente::Homologacao);
        const auto &k = fakes::certificadosTeste();
        dfe::ConfigSefaz cfg;
        cfg.uf = QStringLiteral("SP");
        cfg.modelo = dfe::Modelo::CTe;
        // The client certificate and the CA bundle come from the same set of test certificates,
        // and the signer below takes this certificate too, so no real one is needed.
        cfg.certificado = dfe::CertificadoA1::carregaPfx(k.clientePfx, k.senhaPfx);
        cfg.caBundle = k.caPem;
        dfe::ClienteSefaz cliente(cfg);
        dfe::Assinador assinador(cfg.certificado);
        // Gives all 50 documents the key of NF-e 9000. Done only now, so that the save was
        // measured with 50 different keys, and committed before the transmission.
        c.execute(QStringLiteral("UPDATE CTE_DETALHE SET CHAVE = (SELECT CHAVE FROM NFE_MASTER WHERE CODIGO = 9000) WHERE FK_CTE_MASTER = :C"),
                  {{QStringLiteral("C"), proximo}});
        c.commit();
        // The letter and the cancellation both act on an authorised CT-e, so without the
        // authorisation the run ends here with 1 and writes no event file.
        if (cte::TransmitirCTe(dados, dm, proximo, cliente, assinador) != cte::TResultadoTransmissao::Autorizado) {
            std::fprintf(stderr, "CT-e não autorizado pelo fake\n");
            return 1;
        }
        cte::TEventosCTe ev(dados, dm);
        // The three items are first gathered under the CT-e's code, and the single EnviarCarta
        // after them sends them in one letter.
        ev.NovoItemCarta(proximo, QStringLiteral("ide"), QStringLiteral("natOp"), QStringLiteral("PRESTACAO DE SERVICO DE TRANSPORTE"));
        ev.NovoItemCarta(proximo, QStringLiteral("compl"), QStringLiteral("xObs"), QStringLiteral("ENTREGA NO PATIO 2"));
        ev.NovoItemCarta(proximo, QStringLiteral("rem"), QStringLiteral("xNome"), QStringLiteral("REMETENTE S.A."));
        ev.EnviarCarta(proximo, cliente, assinador);
        // The fake hands back its latest event, so the letter must be saved before Cancelar puts
        // another in its place. The letter also has to go first because a cancelled CT-e takes no
        // correction.
        grava(QDir(pasta).filePath(QStringLiteral("cce.xml")), fake.ultimoEventoCTe());
        ev.Cancelar(proximo, cliente, assinador);
        grava(QDir(pasta).filePath(QStringLiteral("cancelamento.xml")), fake.ultimoEventoCTe());
        cte::TEventosCTe::TFaixa faixa = ev.PresetsInutilizacao();
        // Inutilização is for numbers never used. The highest number in the series is porEmpresa +
        // 1, so at full size this asks for 60100 to 60102, clear of every loaded CT-e.
        faixa.Inicial = QString::number(porEmpresa + 100);
        faixa.Final = QString::number(porEmpresa + 102);
        ev.Inutilizar(faixa, cliente, assinador);
        grava(QDir(pasta).filePath(QStringLiteral("inutilizacao.xml")), fake.ultimaInutilizacaoCTe());
        // QFile::copy does not overwrite an existing file, so a cert.pem left by an earlier run
        // would stay. The result of remove is ignored because there may be nothing to delete.
        QFile::remove(QDir(pasta).filePath(QStringLiteral("cert.pem")));
        QFile::copy(k.clientePem, QDir(pasta).filePath(QStringLiteral("cert.pem")));
        std::printf("eventos aceitos pelo fake: %s\n", qPrintable(fake.eventosCTe().join(u' ')));
    }
    return 0;
}
