// Cost of a road CT-e against the one RSA signature inside it.
//   cte_bench [folder]
// A road CT-e (company in Sao Paulo with CEP 01310-100, CRT 3 and phone "(11) 3333-4444"; a
// contributor sender; a recipient in Minas Gerais with IE "ISENTO"; TOMADOR "0"; CST "00", base 1000,
// rate 12, VALOR_ICMS 120.00; METRAGEM "1"; 50 NF-e document rows; OBS_FISCO; a technical
// responsible with IDCSRT) is written into a migrated database. Each round builds it from the rows
// (MontarCTe), writes, signs and checks it against the CT-e schemas; the same key makes bare
// RSA-2048 SHA-1 signatures. Both in CPU time of the process: it prints montar_assinar_validar_ms,
// rsa_ms and, last, their ratio (the goal is at most 6). With a folder it also writes there the
// signed CTe (cte.xml), the signing certificate (cert.pem) and the cteProc the fake authority on
// 127.0.0.1 authorised (cteProc.xml) and its DACTE (dacte.pdf).

#include "base/log/Log.h"
#include "bench/AssinaturaNua.h"
#include "bench/Carga.h"
#include "bench/Grava.h"
#include "core/data/Dados.h"
#include "dfe/Assinador.h"
#include "dfe/Chave.h"
#include "dfe/ClienteSefaz.h"
#include "dfe/CTe.h"
#include "dfe/Dacte.h"
#include "fakes/CertificadosTeste.h"
#include "fakes/FakeSefaz.h"
#include "fiscal/transport/cte/CTeRodoviario.h"
#include "tests/support/BancoTeste.h"

#include <QGuiApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <cstdio>
#include <ctime>

using db::Decimal;

using carga::grava;

namespace {

// CPU time of the whole process, all threads included, in milliseconds: 2 s and 500,000,000 ns
// give 2500. Time spent waiting is not counted. Only the difference between two readings is of
// use.
double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Goes from text to Decimal without passing through a double, so 1250.5 or 120.00 reaches the row
// exactly as written.
QVariant dec(const char *s) { return QVariant::fromValue(Decimal::fromString(QString::fromLatin1(s))); }

void sql(db::Connection &c, const QString &s, const QVariantHash &p = {})
{
    c.execute(s, p);
    c.commit();
}

// Replaces the company, its parameters and the CT-e rows with one known document, all under code
// 1, and then makes that company the current one. Nothing is committed until the 50 document rows
// are in.
void amostra(TDados &d)
{
    db::Connection &c = d.Conexao;
    // Rows that refer to others go first: details before the master, the master before sender and
    // recipient, and the company last. Another order could run into foreign keys. Table names
    // cannot be bound as parameters, hence the text substitution from this fixed list.
    for (const char *t : {"CTE_DETALHE", "CTE_MASTER", "CTE_REMETENTE", "CTE_DESTINATARIO", "RESPONSAVEL_TECNICO", "VENDAS_PARAMETROS", "EMPRESA"})
        c.execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
    // The CNPJ is read from the test certificate, so the issuer in the document and the owner of
    // the signing key are the same company.
    teste::InserirMinimo(c, QStringLiteral("EMPRESA"),
                         {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("CNPJ"), fakes::certificadosTeste().cnpj},
                          {QStringLiteral("IE"), QStringLiteral("110.042.490.114")}, {QStringLiteral("RAZAO"), QStringLiteral("TRANSPORTES TESTE LTDA")},
                          {QStringLiteral("FANTASIA"), QStringLiteral("TRANSTESTE")}, {QStringLiteral("UF"), QStringLiteral("SP")},
                          {QStringLiteral("ID_UF"), 35}, {QStringLiteral("CRT"), 3}, {QStringLiteral("ENDERECO"), QStringLiteral("AV PAULISTA")},
                          {QStringLiteral("NUMERO"), QStringLiteral("1000")}, {QStringLiteral("BAIRRO"), QStringLiteral("BELA VISTA")},
                          {QStringLiteral("CIDADE"), QStringLiteral("SAO PAULO")}, {QStringLiteral("ID_CIDADE"), 3550308},
                          {QStringLiteral("CEP"), QStringLiteral("01310100")}, {QStringLiteral("FONE"), QStringLiteral("(11) 3333-4444")},
                          {QStringLiteral("RESPONSAVEL_TECNICO"), QStringLiteral("S")}},
                         QStringLiteral("N"));
    teste::InserirMinimo(c, QStringLiteral("VENDAS_PARAMETROS"),
                         {{QStringLiteral("EMPRESA"), 1}, {QStringLiteral("AMBIENTE"), 1}, {QStringLiteral("CTE_SERIE"), QStringLiteral("1")},
                          {QStringLiteral("CTE_NUMERO"), QStringLiteral("150")}, {QStringLiteral("VERSAO_CTE"), 2}},
                         QStringLiteral("N"));
    // Goes with the RESPONSAVEL_TECNICO flag set to S on the company above. CNPJ and phone are
    // stored with punctuation, so building the document also has to cope with formatted values.
    teste::InserirMinimo(c, QStringLiteral("RESPONSAVEL_TECNICO"),
                         {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("CNPJ"), QStringLiteral("11.444.777/0001-61")},
                          {QStringLiteral("NOME"), QStringLiteral("SOFTHOUSE")}, {QStringLiteral("EMAIL"), QStringLiteral("suporte@example.com")},
                          {QStringLiteral("TELEFONE"), QStringLiteral("(11) 4000-0000")}, {QStringLiteral("IDCSRT"), QStringLiteral("1")},
                          {QStringLiteral("CSRT"), QStringLiteral("G8063VRTNDMO886SFNK5LDUDEI24XJ22YIPO")}},
                         QStringLiteral("N"));
    // The sender's code 1 is what FK_REMETENTE in the master refers to, and its CNPJ is the one
    // inside the 50 NF-e keys.
    c.execute(QStringLiteral("INSERT INTO CTE_REMETENTE (CODIGO, NOME, ENDERECO, NUMERO, BAIRRO, ID_CIDADE, CIDADE, CEP, UF, PESSOA, CNPJ, IE, "
                             "FK_EMPRESA, ATIVO, CONTRIBUINTE) VALUES (1, 'REMETENTE SA', 'RUA A', '10', 'CENTRO', 3550308, 'SAO PAULO', "
                             "'01001000', 'SP', 'JURÍDICA', '11.222.333/0001-81', '110.042.490.114', 1, 1, 'S')"));
    c.execute(QStringLiteral("INSERT INTO CTE_DESTINATARIO (CODIGO, NOME, ENDERECO, NUMERO, BAIRRO, ID_CIDADE, CIDADE, CEP, UF, PESSOA, CNPJ, IE, "
                             "FK_EMPRESA, ATIVO) VALUES (1, 'DESTINO LTDA', 'RUA B', '20', 'CENTRO', 3106200, 'BELO HORIZONTE', '30130000', "
                             "'MG', 'JURÍDICA', '11.444.777/0001-61', 'ISENTO', 1, 1)"));
    // The values have to agree with one another and with the rows above: 12% of the 1000 base is
    // the 120.00 of ICMS, and the start and end cities are those of the sender and the recipient.
    // When changing one, change its counterpart.
    teste::InserirMinimo(c, QStringLiteral("CTE_MASTER"),
                         {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("FKEMPRESA"), 1}, {QStringLiteral("NUMERO"), 150}, {QStringLiteral("SERIE"), 1},
                          {QStringLiteral("MODELO"), 57}, {QStringLiteral("SITUACAO"), QStringLiteral("A")}, {QStringLiteral("TIPO"), QStringLiteral("CTE")},
                          {QStringLiteral("DATA"), QDate::currentDate()}, {QStringLiteral("CFOP"), QStringLiteral("5353")},
                          {QStringLiteral("FINALIDADE"), 0}, {QStringLiteral("TOMADOR"), QStringLiteral("0")}, {QStringLiteral("FK_REMETENTE"), 1},
                          {QStringLiteral("FK_DESTINATARIO"), 1}, {QStringLiteral("CODMUNINI"), 3550308}, {QStringLiteral("UFINI"), QStringLiteral("SP")},
                          {QStringLiteral("CODMUNFIM"), 3106200}, {QStringLiteral("UFFIM"), QStringLiteral("MG")},
                          {QStringLiteral("DOCUMENTO"), QStringLiteral("N")}, {QStringLiteral("METRAGEM"), QStringLiteral("1")},
                          {QStringLiteral("QTD"), dec("1250.5")}, {QStringLiteral("VALOR_CARGA"), dec("35000")},
                          {QStringLiteral("VALOR_SERVICO"), dec("1000")}, {QStringLiteral("RECEBIDO"), dec("0")},
                          {QStringLiteral("CST_ICMS"), QStringLiteral("00")}, {QStringLiteral("BASE_ICMS"), dec("1000")},
                          {QStringLiteral("ALIQUOTA_ICMS"), dec("12")}, {QStringLiteral("VALOR_ICMS"), dec("120.00")},
                          {QStringLiteral("OUTROS_TRIBUTOS"), dec("0")}, {QStringLiteral("OBS_FISCO"), QStringLiteral("CARGA COM DESTINO A BELO HORIZONTE")}},
                         QStringLiteral("N"));
    // CFOP is not among the tables emptied above, so a migrated database may already have this
    // code; inserting it without looking could create a duplicate.
    if (c.scalar(QStringLiteral("SELECT COUNT(*) FROM CFOP WHERE CODIGO = '5353'")).toInt() == 0)
        teste::InserirMinimo(c, QStringLiteral("CFOP"), {{QStringLiteral("CODIGO"), QStringLiteral("5353")},
                                                          {QStringLiteral("DESCRICAO"), QStringLiteral("PRESTACAO DE SERVICO DE TRANSPORTE")}},
                             QStringLiteral("N"));
    for (int i = 1; i <= 50; ++i) {
        // Only the number changes, from 1001 to 1050, and that is enough to make each key
        // different. The same number is stored in NUMERO, so row and key agree.
        const QString chave = dfe::montaChave({35, 26, 12, QStringLiteral("11222333000181"), 55, 1, qint64(1000 + i), 1, QStringLiteral("12345678")});
        c.execute(QStringLiteral("INSERT INTO CTE_DETALHE (CODIGO, FK_CTE_MASTER, NUMERO, CHAVE, DESCRICAO, TOTAL) VALUES (:C, 1, :N, :K, :D, 100)"),
                  {{QStringLiteral("C"), i}, {QStringLiteral("N"), 1000 + i}, {QStringLiteral("K"), chave}, {QStringLiteral("D"), QStringLiteral("MERCADORIA %1").arg(i)}});
    }
    c.commit();
    // Set here because the CT-e code works for the current company, and code 1 is the one just
    // written.
    d.idEmpresa = 1;
    d.idUsuario = 1;
}

} // namespace

// Prepares database and certificate, runs the measured rounds, and only then writes the optional
// files. Exits with 1 when the document does not pass the schemas; a ratio above the goal does not
// change the exit code.
int main(int argc, char **argv)
{
    // Qt's fonts and text drawing need a QGuiApplication, which matters for the DACTE page at the
    // end; a QCoreApplication would be enough for the measurements.
    QGuiApplication app(argc, argv);
    const QString pasta = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    // Must be set before the first validaCTe, which needs the schemas. The path is a string
    // literal fixed when the program is built.
    dfe::defineDiretorioSchemasCTe(QStringLiteral(VAREJO_SCHEMAS_CTE));

    teste::Banco banco = carga::bancoDoBench(QStringLiteral("cte_bench"));
    TDados dados;
    dados.Conexao.open(banco.params());
    // The rows must be there before dm is configured and before MontarCTe reads document 1.
    amostra(dados);
    cte::TdmCTe dm(dados);
    dm.ConfiguraCTe(cte::kModeloCTe);

    const auto &c = fakes::certificadosTeste();
    // This one certificate signs the CT-e, supplies the key for the bare signatures and identifies
    // the client to the fake authority. Sharing the key is what makes the ratio meaningful.
    dfe::Certificado cert = dfe::CertificadoA1::carregaPfx(c.clientePfx, c.senhaPfx);
    dfe::Assinador assinador(cert);

    // Warm-up: the schemas parsed once per process, as in the programs.
    QByteArray ultima = dfe::assinaCTe(assinador, dfe::serializaCTe(cte::MontarCTe(dados, 1, dm.Config())));
    // The first check prints the schema messages, so a broken sample is explained here; inside the
    // rounds a failure just ends the program.
    if (const QStringList f = dfe::validaCTe(ultima); !f.isEmpty()) {
        std::fprintf(stderr, "CT-e fora do schema: %s\n", qPrintable(f.join(u'\n')));
        return 1;
    }

    const int rodadas = 40;
    double tudo = 0, rsa = 0;
    // Both measurements alternate within each round, so a change in processor speed during the run
    // touches both sides of the ratio.
    for (int k = 0; k < rodadas; ++k) {
        double t = cpuMs();
        // Assigned to the outer variable so that the document of the last round is still there to
        // be written out and sent. Reading the rows is part of the measured time.
        ultima = dfe::assinaCTe(assinador, dfe::serializaCTe(cte::MontarCTe(dados, 1, dm.Config())));
        if (!dfe::validaCTe(ultima).isEmpty())
            return 1;
        tudo += cpuMs() - t;
        t = cpuMs();
        // One signature is short next to the clock readings around it, so ten are made and the
        // time divided by ten. Over 40 rounds the mean rests on 400 signatures.
        for (int s = 0; s < 10; ++s) {
            carga::assinaturaNua(cert->chave());
        }
        rsa += (cpuMs() - t) / 10;
    }
    tudo /= rodadas;
    rsa /= rodadas;
    std::printf("montar_assinar_validar_ms %.3f\n", tudo);
    std::printf("rsa_ms %.3f\n", rsa);

    // Everything in this block comes after the measurements, so neither the files nor the exchange
    // with the authority affects the figures.
    if (!pasta.isEmpty()) {
        QDir().mkpath(pasta);
        const QDir dir(pasta);
        grava(dir.filePath(QStringLiteral("cte.xml")), ultima);
        grava(dir.filePath(QStringLiteral("cert.pem")), cert->certificadoPem());
        fakes::FakeSefaz fake;
        // The fake answers for this state, model and environment, so cfg below has to name the
        // same state and model.
        fake.atende(QStringLiteral("SP"), dfe::Modelo::CTe, dfe::Ambiente::Homologacao);
        dfe::ConfigSefaz cfg;
        cfg.uf = QStringLiteral("SP");
        cfg.modelo = dfe::Modelo::CTe;
        cfg.certificado = cert;
        // The fake's certificate comes from the test authority, which the system does not know;
        // without this bundle the TLS connection would be refused.
        cfg.caBundle = c.caPem;
        dfe::ClienteSefaz cliente(cfg);
        const dfe::RespostaSefaz r = dfe::autorizaCTe(cliente, ultima);
        // A refusal is only reported. The files below are still written from whatever the response
        // holds, so check stderr before using them.
        if (!r.autorizada())
            std::fprintf(stderr, "a autoridade de teste não autorizou o CT-e (%d %s)\n", r.cStat, qPrintable(r.xMotivo));
        grava(dir.filePath(QStringLiteral("cteProc.xml")), r.processado);
        // The signed CT-e has no protocol yet, so key, protocol number and time of receipt come
        // from the response, while the rest is built again from the rows.
        dfe::DadosDacte dacte{cte::MontarCTe(dados, 1, dm.Config()), r.chave, r.nProt, r.dhRecbto, false, {}, QStringLiteral("TRANSTESTE"), {}};
        grava(dir.filePath(QStringLiteral("dacte.pdf")), dfe::dactePdf(dacte, QStringLiteral(VAREJO_RELATORIOS)));
    }
    // Printed last so that a script can take the final line. For example, 4.5 ms against 0.9 ms
    // gives 5.00, inside the goal.
    std::printf("razao %.2f\n", tudo / rsa);
    return 0;
}
