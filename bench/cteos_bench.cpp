// Cost of a CT-e OS against the one RSA signature inside it, and the CT-e OS list's first screen.
//   cteos_bench [folder]
// A CT-e OS row (company in Sao Paulo with CEP 01310-100; a service taker with a blank IE; UFINI
// "MG", so the ICMS of another state; TIPOSERVICO 5; TOTAL 3,500.00; VTOTTIRB 1234.5; a 12-digit
// TAF; a carrier with plate and RENAVAM; a technical responsible) in a migrated database. Each round
// builds it from the row (MontarCTeOS), writes, signs and checks it against the CT-e OS schemas;
// the same key makes bare RSA-2048 SHA-1 signatures, both in CPU time of the process. Then 60,000
// CT-e OS of the company over the 24 months up to today, and the list's first screen (the month,
// number descending). It prints montar_assinar_validar_ms, rsa_ms, lista_p95_ms (goal 50) and, last,
// the ratio (goal at most 6). With a folder it writes there cteos.xml, cert.pem, cteOSProc.xml (as
// the fake authority on 127.0.0.1 authorised it), cce_os.xml (the second correction letter, carrying
// both) and inutilizacao_os.xml.

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "bench/AssinaturaNua.h"
#include "bench/Carga.h"
#include "bench/Grava.h"
#include "core/data/Dados.h"
#include "dfe/Assinador.h"
#include "dfe/ClienteSefaz.h"
#include "dfe/CTeOS.h"
#include "fakes/CertificadosTeste.h"
#include "fakes/FakeSefaz.h"
#include "fiscal/transport/cte/CTeOS.h"
#include "tests/support/BancoTeste.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <cstdio>

using db::Decimal;

using carga::grava;

namespace {

// Builds the db::Decimal straight from the digits, so 22.75 or 1234.5 is bound without the
// rounding a double could bring.
QVariant dec(const char *s) { return QVariant::fromValue(Decimal::fromString(QString::fromLatin1(s))); }

// Leaves the database with a single CT-e OS, code 1, and the rows it points at, then sets the
// company and user on d. It must run before anything builds or transmits that CT-e OS. It deletes
// what the tables held, so it is meant for the bench's own database only.
void amostra(TDados &d)
{
    db::Connection &c = d.Conexao;
    // Rows that point at others go first: letters before CT-e, CT-e before its service taker and
    // carrier, and the company last. Emptying the tables also frees code 1 for the inserts below.
    // A table name cannot be a bound parameter, hence the text replacement.
    for (const char *t : {"CTE_CARTA", "CTE_MASTER", "TOMADOR", "TRANSPORTADORA", "RESPONSAVEL_TECNICO", "VENDAS_PARAMETROS", "EMPRESA"})
        c.execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
    // The CNPJ is taken from the test certificates rather than typed in, so the issuer of the CT-e
    // OS and the holder of the signing certificate agree.
    teste::InserirMinimo(c, QStringLiteral("EMPRESA"),
                         {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("CNPJ"), fakes::certificadosTeste().cnpj},
                          {QStringLiteral("IE"), QStringLiteral("110.042.490.114")}, {QStringLiteral("RAZAO"), QStringLiteral("TURISMO TESTE LTDA")},
                          {QStringLiteral("FANTASIA"), QStringLiteral("TURTESTE")}, {QStringLiteral("UF"), QStringLiteral("SP")},
                          {QStringLiteral("ID_UF"), 35}, {QStringLiteral("CRT"), 3}, {QStringLiteral("ENDERECO"), QStringLiteral("AV PAULISTA")},
                          {QStringLiteral("NUMERO"), QStringLiteral("1000")}, {QStringLiteral("BAIRRO"), QStringLiteral("BELA VISTA")},
                          {QStringLiteral("CIDADE"), QStringLiteral("SAO PAULO")}, {QStringLiteral("ID_CIDADE"), 3550308},
                          {QStringLiteral("CEP"), QStringLiteral("01310100")}, {QStringLiteral("FONE"), QStringLiteral("(11) 3333-4444")},
                          {QStringLiteral("RESPONSAVEL_TECNICO"), QStringLiteral("S")}, {QStringLiteral("PESQUISA_POR_PARTE"), QStringLiteral("N")}},
                         QStringLiteral("N"));
    teste::InserirMinimo(c, QStringLiteral("VENDAS_PARAMETROS"),
                         {{QStringLiteral("EMPRESA"), 1}, {QStringLiteral("AMBIENTE"), 1}, {QStringLiteral("CTE_SERIE"), QStringLiteral("1")},
                          {QStringLiteral("VERSAO_CTE"), 2}},
                         QStringLiteral("N"));
    // Belongs with RESPONSAVEL_TECNICO "S" in the company row above: one turns the block on, the
    // other supplies its data.
    teste::InserirMinimo(c, QStringLiteral("RESPONSAVEL_TECNICO"),
                         {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("CNPJ"), QStringLiteral("11.444.777/0001-61")},
                          {QStringLiteral("NOME"), QStringLiteral("SOFTHOUSE")}, {QStringLiteral("EMAIL"), QStringLiteral("suporte@example.com")},
                          {QStringLiteral("TELEFONE"), QStringLiteral("(11) 4000-0000")}, {QStringLiteral("IDCSRT"), QStringLiteral("1")},
                          {QStringLiteral("CSRT"), QStringLiteral("G8063VRTNDMO886SFNK5LDUDEI24XJ22YIPO")}},
                         QStringLiteral("N"));
    // The IE is two spaces, neither null nor an empty string, so the builder meets a value that is
    // blank only once trimmed.
    c.execute(QStringLiteral("INSERT INTO TOMADOR (CODIGO, RAZAO, FANTASIA, ENDERECO, NUMERO, BAIRRO, CODMUN, MUNICIPIO, UF, CEP, FKEMPRESA, CNPJ, IE) "
                             "VALUES (1, 'CLIENTE VIAGEM LTDA', 'CLIVIA', 'RUA B', '20', 'CENTRO', 3106200, 'BELO HORIZONTE', 'MG', '30130000', 1, "
                             "'11.444.777/0001-61', '  ')"));
    teste::InserirMinimo(c, QStringLiteral("TRANSPORTADORA"),
                         {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("NOME"), QStringLiteral("FROTA PROPRIA")}, {QStringLiteral("PLACA"), QStringLiteral("ABC1D23")},
                          {QStringLiteral("RENAVAM"), QStringLiteral("12345678901")}, {QStringLiteral("UFPLACA"), QStringLiteral("SP")}},
                         QStringLiteral("N"));
    c.execute(QStringLiteral("UPDATE OR INSERT INTO CFOP (CODIGO, DESCRICAO, ATIVO, TIPO) VALUES (6357, 'PRESTACAO DE SERVICO DE TRANSPORTE', 'S', 'S') "
                             "MATCHING (CODIGO)"));
    // The trip starts in MG and ends in SP, and the CFOP is 6357, from the group for other states.
    // The taxes fit the total of 3,500.00: 0.65% gives the 22.75 of VPIS and 3% the 105.00 of
    // VCOFINS.
    teste::InserirMinimo(c, QStringLiteral("CTE_MASTER"),
                         {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("FKEMPRESA"), 1}, {QStringLiteral("NUMERO"), 1}, {QStringLiteral("SERIE"), 1},
                          {QStringLiteral("MODELO"), 67}, {QStringLiteral("SITUACAO"), QStringLiteral("1")}, {QStringLiteral("DATA"), QDate::currentDate()},
                          {QStringLiteral("CFOP"), 6357}, {QStringLiteral("FINALIDADE"), 0}, {QStringLiteral("TIPOSERVICO"), QStringLiteral("5")},
                          {QStringLiteral("FKTOMADOR"), 1}, {QStringLiteral("FKTRANSPORTADOR"), 1}, {QStringLiteral("CODMUNINI"), 3106200},
                          {QStringLiteral("MUNICIPIOINI"), QStringLiteral("BELO HORIZONTE")}, {QStringLiteral("UFINI"), QStringLiteral("MG")},
                          {QStringLiteral("CODMUNFIM"), 3550308}, {QStringLiteral("MINICIPIOFIM"), QStringLiteral("SAO PAULO")},
                          {QStringLiteral("UFFIM"), QStringLiteral("SP")}, {QStringLiteral("DESCRICAOSERVICO"), QStringLiteral("FRETAMENTO EXCURSAO")},
                          {QStringLiteral("QTD"), dec("42")}, {QStringLiteral("TOTAL"), dec("3500")}, {QStringLiteral("RECEBIDO"), dec("3500")},
                          {QStringLiteral("VTOTTIRB"), dec("1234.5")}, {QStringLiteral("VPIS"), dec("22.75")}, {QStringLiteral("VCOFINS"), dec("105")},
                          {QStringLiteral("VIR"), dec("0")}, {QStringLiteral("VINSS"), dec("0")}, {QStringLiteral("VCLSS"), dec("0")},
                          {QStringLiteral("XSEG"), QStringLiteral("SEGURADORA X")}, {QStringLiteral("NAPOLICE"), QStringLiteral("AP-778")},
                          {QStringLiteral("TAF"), QStringLiteral("123456789012")}, {QStringLiteral("DOCUMENTO"), QStringLiteral("N")}},
                         QStringLiteral("N"));
    // Commits the sample before the ids are set, so the export and the timings start from stored
    // rows.
    c.commit();
    d.idEmpresa = 1;
    d.idUsuario = 1;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QString pasta = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    dfe::defineDiretorioSchemasCTe(QStringLiteral(VAREJO_SCHEMAS_CTE));
    // Answers at once so that no dialog can stop the run: text prompts get an empty text and the
    // others their default button. The letters below pass their texts as arguments.
    TDialogo::DefinirRespondedor([](const TPedidoDialogo &p) {
        return p.Especie == TPedidoDialogo::peTexto ? TRespostaDialogo::Digitar(QString()) : TRespostaDialogo::Botao(p.Padrao);
    });

    teste::Banco banco = carga::bancoDoBench(QStringLiteral("cteos_bench"));
    TDados dados;
    dados.Conexao.open(banco.params());
    // The sample goes in before dm is built, and the model is chosen before dm.Config() is first
    // used, because every MontarCTeOS call below takes that configuration.
    amostra(dados);
    cte::TdmCTe dm(dados);
    dm.ConfiguraCTe(cte::kModeloCTeOS);

    const auto &c = fakes::certificadosTeste();
    // One certificate serves for signing, for the connection to the fake and for the bare
    // signatures. The ratio printed at the end only makes sense while both sides use the same key.
    dfe::Certificado cert = dfe::CertificadoA1::carregaPfx(c.clientePfx, c.senhaPfx);
    dfe::Assinador assinador(cert);

    // Warm-up: the schemas parsed once per process, as in the programs.
    QByteArray ultima = dfe::assinaCTeOS(assinador, dfe::serializaCTeOS(cte::MontarCTeOS(dados, 1, dm.Config())));
    // A document that fails the schemas would make the timings meaningless, so the errors are
    // printed, one per line, and the run stops before measuring.
    if (const QStringList f = dfe::validaCTeOS(ultima); !f.isEmpty()) {
        std::fprintf(stderr, "CT-e OS fora do schema: %s\n", qPrintable(f.join(u'\n')));
        return 1;
    }
    const int rodadas = 40;
    double tudo = 0, rsa = 0;
    for (int k = 0; k < rodadas; ++k) {
        // CPU time leaves out the time spent waiting for the disk or for other processes, which
        // would blur a ratio between such short pieces of work.
        double t = carga::cpuMs();
        // The row is read again in each round, so the cost includes the database work of the
        // builder and not just the XML. The last document stays in ultima and is the one exported
        // below.
        ultima = dfe::assinaCTeOS(assinador, dfe::serializaCTeOS(cte::MontarCTeOS(dados, 1, dm.Config())));
        // The check sits before the clock is read, so validation is part of the measured cost.
        if (!dfe::validaCTeOS(ultima).isEmpty())
            return 1;
        tudo += carga::cpuMs() - t;
        t = carga::cpuMs();
        // Ten signatures are timed together because a single one is short against the clock's
        // resolution; the division by 10 brings the figure back to one. If the ten take 8 ms, the
        // round adds 0.8 to rsa. Running them in the same round as the full work exposes both to
        // the same state of the machine.
        for (int s = 0; s < 10; ++s) {
            carga::assinaturaNua(cert->chave());
        }
        rsa += (carga::cpuMs() - t) / 10;
    }
    // Both sums turn into averages over the 40 rounds, and the ratio printed last is taken from
    // these two values.
    tudo /= rodadas;
    rsa /= rodadas;
    std::printf("montar_assinar_validar_ms %.3f\n", tudo);
    std::printf("rsa_ms %.3f\n", rsa);

    if (!pasta.isEmpty()) {
        QDir().mkpath(pasta);
        const QDir dir(pasta);
        grava(dir.filePath(QStringLiteral("cteos.xml")), ultima);
        grava(dir.filePath(QStringLiteral("cert.pem")), cert->certificadoPem());
        fakes::FakeSefaz fake;
        fake.atende(QStringLiteral("SP"), dfe::Modelo::CTeOS, dfe::Ambiente::Homologacao);
        dfe::ConfigSefaz cfg;
        cfg.uf = QStringLiteral("SP");
        cfg.modelo = dfe::Modelo::CTeOS;
        cfg.certificado = cert;
        cfg.caBundle = c.caPem;
        dfe::ClienteSefaz cliente(cfg);
        cte::TAcoesCTeOS acoes(dados, dm);
        // The export is a side product: a failure while talking to the fake is printed, the
        // remaining files are skipped and the list below is still measured.
        try {
            if (acoes.Transmitir(1, cliente, assinador) != cte::TResultadoTransmissao::Autorizado)
                std::fprintf(stderr, "a autoridade de teste não autorizou o CT-e OS\n");
            // Taken from the row and not from the fake, so the file holds the XML that the
            // transmission stored in CTE_MASTER.
            grava(dir.filePath(QStringLiteral("cteOSProc.xml")),
                  dados.Conexao.scalar(QStringLiteral("SELECT XML FROM CTE_MASTER WHERE CODIGO = 1")).toString().toUtf8());
            dados.Conexao.commit();
            // A later correction letter replaces the earlier ones, so the second has to repeat the
            // first correction beside its own. The fake returns only its latest event, which is
            // why one file is written after both.
            acoes.EnviarCarta(1, QStringLiteral("ide"), QStringLiteral("xMunFim"), QStringLiteral("CAMPINAS"), cliente, assinador);
            acoes.EnviarCarta(1, QStringLiteral("infServico"), QStringLiteral("xDescServ"), QStringLiteral("FRETAMENTO ESCOLAR"), cliente, assinador);
            grava(dir.filePath(QStringLiteral("cce_os.xml")), fake.ultimoEventoCTe());
            cte::TEventosCTe::TFaixa f = acoes.PresetsInutilizacao(67);
            // Number 1 is the CT-e OS just transmitted, so 2 and 3 are still unused. The bulk load
            // comes later and starts at number 1001, so it does not meet them either.
            f.Inicial = QStringLiteral("2");
            f.Final = QStringLiteral("3");
            acoes.Inutilizar(f, cliente, assinador);
            grava(dir.filePath(QStringLiteral("inutilizacao_os.xml")), fake.ultimaInutilizacaoCTe());
        } catch (const std::exception &e) {
            std::fprintf(stderr, "falha com a autoridade de teste: %s\n", e.what());
        }
    }

    // 60,000 CT-e OS of the company over 730 days, in every state of the list and some denied.
    db::Connection &cn = dados.Conexao;
    const int total = 60000;
    // Loaded only now, so the CPU timings ran on a small table. Codes 1001 to 61000 stay clear of
    // the sample's code 1. The state takes character MOD(:I, 13) + 1 of the string: 1001 is 77
    // times 13 and gets the first, '2', while 1009 gets the ninth, '1'. Eight rows in 13 are '2'.
    carga::laco(cn, 1001, 1000 + total,
                carga::insercao(cn, QStringLiteral("CTE_MASTER"),
                                {{QStringLiteral("CODIGO"), QStringLiteral(":I")}, {QStringLiteral("FKEMPRESA"), QStringLiteral("1")},
                                 {QStringLiteral("NUMERO"), QStringLiteral(":I")}, {QStringLiteral("SERIE"), QStringLiteral("1")},
                                 {QStringLiteral("MODELO"), QStringLiteral("67")},
                                 {QStringLiteral("SITUACAO"), QStringLiteral("SUBSTRING('2222222213456' FROM MOD(:I, 13) + 1 FOR 1)")},
                                 {QStringLiteral("DATA"), QStringLiteral("DATEADD(-MOD(:I, 730) DAY TO CURRENT_DATE)")},
                                 {QStringLiteral("CHAVE"), QStringLiteral("'352612112223330001816700100' || LPAD(:I, 17, '0')")},
                                 {QStringLiteral("PROTOCOLO"), QStringLiteral("'135' || LPAD(:I, 12, '0')")},
                                 {QStringLiteral("TOTAL"), QStringLiteral("MOD(:I, 4999) + 0.50")}, {QStringLiteral("CFOP"), QStringLiteral("6357")}}));
    // Needed after so many inserts: Firebird keeps the old index selectivity until it is
    // recomputed, and the plan chosen for the list rests on it.
    carga::estatisticas(cn, {QStringLiteral("CTE_MASTER")});
    cte::TFiltroListaCTeOS f;
    f.Empresa = 1;
    f.Ate = QDate::currentDate();
    f.De = QDate(f.Ate.year(), f.Ate.month(), 1);
    f.PorParte = cte::PesquisaPorParte(cn, 1);
    std::vector<double> lista;
    QElapsedTimer t;
    for (int volta = 0; volta < 30; ++volta) {
        // Clears the chosen column, so each round's click is a first click on the number heading.
        // Otherwise it would fall on a column already chosen, and the order could differ from
        // round to round.
        f.Idx = -1;
        cte::CliqueNoTituloOS(f, cte::coNumero);
        // The clock starts after the click, so a sample covers only the reading of the list.
        t.start();
        const auto linhas = cte::LerListaCTeOS(cn, f);
        lista.push_back(double(t.nsecsElapsed()) / 1e6);
        if (volta == 0 && linhas.empty())
            std::fprintf(stderr, "lista vazia\n");
    }
    std::printf("lista_p95_ms %.1f (meta 50)\n", carga::percentil(lista, 0.95));
    // How many bare signatures one complete CT-e OS costs: 4.5 ms against 1.0 ms prints 4.50. The
    // goal is not enforced, and the exit code stays 0 when the ratio is above it.
    std::printf("razao %.2f\n", tudo / rsa);
    return 0;
}
