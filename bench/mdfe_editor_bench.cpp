// The MDF-e editor's work on a loaded database.
//   mdfe_editor_bench [folder] [fraction]
// 2,000 authorised NF-e of the company (and some cancelled; the fraction scales these), 12
// customers. It prints importar_p95_ms (one NF-e of the database imported into a manifest that
// grows to 200 documents: recipient found or made, totals recomputed; goal 60), complementos_ms
// (the complements' lists loaded for a manifest with 50 payments, 100 components and their bank
// rows; goal 50) and transmitir_ms (the 200-document manifest built, signed, checked and sent to
// the fake on 127.0.0.1; goal 400). With a folder it writes mdfe_importado.xml (that manifest as
// sent; one NF-e was offered twice and one cancelled NF-e once, both refused) and cert.pem.

#include "bench/Carga.h"
#include "bench/Grava.h"
#include "core/data/Dados.h"
#include "dfe/MDFe.h"
#include "fakes/CertificadosTeste.h"
#include "fakes/FakeSefaz.h"
#include "fiscal/transport/mdfe/DmMDFe.h"
#include "fiscal/transport/mdfe/EditorMDFe.h"
#include "fiscal/transport/mdfe/TransmissaoMDFe.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <cstdio>

using carga::grava;

namespace {

QVariant dec(const char *s) { return QVariant::fromValue(db::Decimal::fromString(QString::fromLatin1(s))); }

// Later pairs overwrite earlier ones with the same column name, and the insert stays uncommitted
// until the caller commits.
void ins(db::Connection &c, const char *tabela, std::initializer_list<std::pair<const char *, QVariant>> v)
{
    QVariantHash h;
    for (const auto &[k, x] : v)
        h.insert(QString::fromLatin1(k), x);
    teste::InserirMinimo(c, QString::fromLatin1(tabela), h, QStringLiteral("X"));
}

} // namespace

int main(int argc, char **argv)
{
    // The platform has to be chosen before QGuiApplication exists; offscreen is used only when the
    // environment names none.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    const QString pasta = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    // The fraction is the second argument, so a folder must be given before it; an empty folder
    // argument keeps the files from being written. Text that is not a number reads as 0, which the
    // minimum of 250 notes below absorbs.
    const double fracao = argc > 2 ? QString::fromLocal8Bit(argv[2]).toDouble() : 1.0;
    dfe::mdfe::defineDiretorioSchemasMDFe(QStringLiteral(VAREJO_SCHEMAS_MDFE));
    teste::Banco banco = carga::bancoDoBench(QStringLiteral("mdfe_editor_bench"));
    TDados dados;
    dados.Conexao.open(banco.params());
    db::Connection &c = dados.Conexao;
    const auto &t = fakes::certificadosTeste();
    for (const char *tabela : {"MDFE_EVENTOS", "MDFE_PAGTO_BANCO", "MDFE_PAGTO_COMP", "MDFE_PAGTO", "MDFE_LOTACAO", "MDFE_DETALHE",
                               "MDFE_MASTER", "CTE_DESTINATARIO", "NFE_MASTER", "VEICULOS_CAVALO", "TRANSPORTADORA_MOTORISTA",
                               "TRANSPORTADORA", "VENDAS_PARAMETROS", "EMPRESA"})
        c.execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(tabela)));
    // Only the twelve customers inserted below are cleared; the other rows of PESSOA stay.
    c.execute(QStringLiteral("DELETE FROM PESSOA WHERE CODIGO BETWEEN 1 AND 12"));
    c.commit();
    ins(c, "EMPRESA", {{"CODIGO", 1}, {"RAZAO", QStringLiteral("TRANSPORTES BENCH LTDA")}, {"FANTASIA", QStringLiteral("BENCH")}, {"CNPJ", t.cnpj},
                       {"IE", QStringLiteral("110042490114")}, {"ENDERECO", QStringLiteral("AV PAULISTA")}, {"NUMERO", QStringLiteral("1000")},
                       {"BAIRRO", QStringLiteral("BELA VISTA")}, {"ID_CIDADE", 3550308}, {"CIDADE", QStringLiteral("SAO PAULO")},
                       {"CEP", QStringLiteral("01310100")}, {"UF", QStringLiteral("SP")}, {"ID_UF", 35}});
    ins(c, "VENDAS_PARAMETROS", {{"EMPRESA", 1}, {"AMBIENTE", 1}, {"UF", QStringLiteral("SP")}, {"MDFE_VERSAO", 1}, {"MDFE_SERIE", 1}});
    ins(c, "TRANSPORTADORA", {{"CODIGO", 5}, {"NOME", QStringLiteral("TRANSPORTADORA PARCEIRA")}, {"CNPJ", QStringLiteral("44555666000177")},
                              {"UF", QStringLiteral("SP")}});
    ins(c, "TRANSPORTADORA_MOTORISTA", {{"CODIGO", 7}, {"FK_TRANSPORTADORA", 5}, {"NOME", QStringLiteral("JOAO")}, {"CPF", QStringLiteral("12345678909")}});
    ins(c, "VEICULOS_CAVALO", {{"PLACA", QStringLiteral("ABC1D23")}, {"UF", QStringLiteral("SP")}, {"RNTC", QStringLiteral("12345678")}, {"TIPO", 3},
                               {"CARROCERIA", 2}, {"TARA", dec("8000")}, {"PESO", dec("30000")}});
    // The sixth city goes with the customers whose number divides by 6, the same ones that get UF
    // RJ: for customer 6, (6 - 1) % 6 = 5 picks the last code. Reordering the list would break
    // that match.
    const int cidades[] = {3509502, 3548708, 3552205, 3518800, 3534401, 3304557};
    for (int i = 1; i <= 12; ++i)
        ins(c, "PESSOA", {{"CODIGO", i}, {"EMPRESA", 1}, {"RAZAO", QStringLiteral("CLIENTE %1").arg(i)},
                          {"CNPJ", QStringLiteral("55.666.777/%1-88").arg(i, 4, 10, QChar(u'0'))}, {"UF", i % 6 == 0 ? QStringLiteral("RJ") : QStringLiteral("SP")},
                          {"CODMUN", cidades[(i - 1) % 6]}, {"MUNICIPIO", QStringLiteral("CIDADE %1").arg(i)}, {"TIPO", QStringLiteral("JURÍDICA")}});
    c.commit();
    // The floor leaves room for 200 successful imports. Every twentieth note is cancelled, so 210
    // notes hold 10 cancelled and 200 usable ones, and 250 leaves a margin. A fraction of 0.02
    // would give 40 and is raised to 250.
    const int notas = std::max(250, int(2000 * fracao));
    carga::laco(c, 1, notas,
                carga::insercao(c, QStringLiteral("NFE_MASTER"),
                                {carga::v("CODIGO", ":I"), carga::v("NUMERO", ":I"), carga::v("FKEMPRESA", "1"),
                                 carga::v("SITUACAO", "IIF(MOD(:I, 20) = 0, '3', '2')"),
                                 carga::v("CHAVE", "'3526121122233300018155001' || LPAD(:I, 9, '0') || '112345678' || '0'"),
                                 carga::v("ID_CLIENTE", "1 + MOD(:I, 12)"), carga::v("ID_TRANSPORTADOR", "5"), carga::v("TOTAL", "100.50"),
                                 carga::v("PESOL", "12.5")}));
    // Comes after the bulk insert, so that the statistics describe the loaded NFE_MASTER and not
    // the emptied table.
    carga::estatisticas(c, {QStringLiteral("NFE_MASTER"), QStringLiteral("MDFE_DETALHE"), QStringLiteral("CTE_DESTINATARIO")});
    dados.idEmpresa = 1;
    dados.idUsuario = 1;

    // the manifest and its 200 imports (number 20 is cancelled and is refused; number 1 offered twice)
    QVariantHash novo = PadroesNovoMDFe(dados);
    // These values replace or complete the defaults returned by PadroesNovoMDFe, and must refer to
    // the vehicle and driver rows written above.
    novo.insert(QStringLiteral("PLACA"), QStringLiteral("ABC1D23"));
    novo.insert(QStringLiteral("FK_MOTORISTA"), 7);
    novo.insert(QStringLiteral("PRODUTO_PREDOMINANTE"), QStringLiteral("CARGA GERAL"));
    const int codigo = InserirMDFe(dados, novo);
    TImportacaoMDFe imp(dados, codigo);
    std::vector<double> tempos;
    int recusas = 0;
    // feitos counts only accepted notes, so a refusal does not use up one of the 200 places. With
    // number 20 refused and the later multiples of 20 skipped, the loop ends at note 210.
    for (int n = 1, feitos = 0; feitos < 200 && n <= notas; ++n) {
        if (n % 20 == 0 && n != 20)
            continue;   // the cancelled ones: only number 20 is offered
        QElapsedTimer tm;
        tm.start();
        // A refused import throws before its time is stored, so the percentile covers accepted
        // imports only. Just TAvisoMDFe counts as a refusal; another exception ends the program.
        try {
            imp.ImportarDoBanco(QStringLiteral("NFE"), 1, n);
            ++feitos;
            tempos.push_back(double(tm.nsecsElapsed()) / 1e6);
        } catch (const TAvisoMDFe &) {
            ++recusas;
        }
        // Note 1 is offered again right after its import. Together with the cancelled number 20
        // this makes two refusals, so the expected summary is 200 documents and 2 refusals.
        if (n == 1) {
            try {
                imp.ImportarDoBanco(QStringLiteral("NFE"), 1, 1);
            } catch (const TAvisoMDFe &) {
                ++recusas;
            }
        }
    }
    // Sets carrier, driver and plate whatever the imports left in the row, so the transmission
    // below works from known values.
    c.execute(QStringLiteral("UPDATE MDFE_MASTER SET FK_TRANSPORTADOR = 5, FK_MOTORISTA = 7, PLACA = 'ABC1D23' WHERE CODIGO = :C"),
              {{QStringLiteral("C"), codigo}});
    c.commit();

    // the complements: another manifest with 50 payments, 100 components and their bank rows
    const int comp = InserirMDFe(dados, PadroesNovoMDFe(dados));
    carga::laco(c, 1, 50, QStringLiteral("INSERT INTO MDFE_PAGTO (CODIGO, FK_MDFE_MASTER, X_NOME, CPF_CNPJ, V_CONTRATO, IND_PAG) "
                                         "VALUES (10000 + :I, %1, 'PARCEIRO', '44555666000177', 100, 0)").arg(comp));
    // MOD spreads the 100 components evenly, two to each payment: I = 50 and I = 100 both land on
    // 10001, and I = 1 lands on 10002.
    carga::laco(c, 1, 100, QStringLiteral("INSERT INTO MDFE_PAGTO_COMP (CODIGO, FK_MDFE_PAGTO, TP_COMP, V_COMP) VALUES (20000 + :I, 10000 + 1 + MOD(:I, 50), 3, 50)"));
    carga::laco(c, 1, 50, QStringLiteral("INSERT INTO MDFE_PAGTO_BANCO (CODIGO, FK_MDFE_PAGTO, PIX) VALUES (30000 + :I, 10000 + :I, 'pix@parceiro')"));
    // The payments above were given codes 10001 to 10050 by hand, so the generator is moved past
    // them to keep later generated codes from colliding.
    c.execute(QStringLiteral("SET GENERATOR GEN_MDFE_PAGTO TO 40000"));
    c.commit();
    double complementos = 0;
    for (int k = 0; k < 5; ++k) {
        QElapsedTimer tm;
        tm.start();
        TComplementosMDFe cm(dados, comp);
        cm.CarregarComplementos();
        // The empty loops fetch every row, so the time covers reading the lists and not just
        // running the queries.
        for (const char *sql : {"SELECT * FROM MDFE_CIOT WHERE FK_MDFE_MASTER = :ID", "SELECT * FROM MDFE_VALE_PEDAGIO WHERE FK_MDFE_MASTER = :ID",
                                "SELECT * FROM MDFE_LACRES WHERE FK_MDFE_MASTER = :ID", "SELECT * FROM MDFE_PAGTO WHERE FK_MDFE_MASTER = :ID"}) {
            db::Query q(c);
            q.exec(QString::fromLatin1(sql), {{QStringLiteral("ID"), comp}});
            while (q.next()) {
            }
        }
        // These two lists belong to a single payment, here the first one, 10001, which has two
        // components and one bank row.
        for (const char *sql : {"SELECT * FROM MDFE_PAGTO_COMP WHERE FK_MDFE_PAGTO = :ID", "SELECT * FROM MDFE_PAGTO_BANCO WHERE FK_MDFE_PAGTO = :ID"}) {
            db::Query q(c);
            q.exec(QString::fromLatin1(sql), {{QStringLiteral("ID"), 10001}});
            while (q.next()) {
            }
        }
        // The commit is inside the timed part and closes the round's reads before the next round
        // starts.
        c.commit();
        const double ms = double(tm.nsecsElapsed()) / 1e6;
        // Keeps the best of five rounds. The first is assigned directly, because a minimum taken
        // against the initial 0 would always stay 0.
        complementos = k == 0 ? ms : std::min(complementos, ms);
    }

    // the transmission of the 200-document manifest
    dfe::Certificado cert = dfe::CertificadoA1::carregaPfx(t.clientePfx, t.senhaPfx);
    TDmMDFe dm(dados);
    dm.Transporte = [&]() {
        dfe::ConfigSefaz s;
        s.certificado = cert;
        s.caBundle = t.caPem;
        return s;
    };
    fakes::FakeSefaz fake;
    fake.atendeMDFe(dfe::Ambiente::Homologacao);
    TTransmissaoMDFe tr(dm, dados);
    // This is elapsed time, so waiting for the fake's answers counts. The send is done once with
    // no warm-up, and one-time costs fall into the figure as well.
    QElapsedTimer tm;
    tm.start();
    const auto r = tr.Transmitir(codigo);
    const double transmitir = double(tm.nsecsElapsed()) / 1e6;
    // The time is printed even when the manifest is not authorised, so check stderr before
    // trusting transmitir_ms.
    if (r.desfecho != TResultadoTransmissaoMDFe::Desfecho::Autorizado)
        std::fprintf(stderr, "não autorizado: %d %s\n", r.cStat, qPrintable(r.xMotivo));
    if (!pasta.isEmpty()) {
        QDir().mkpath(pasta);
        grava(QDir(pasta).filePath(QStringLiteral("mdfe_importado.xml")), r.enviado);
        grava(QDir(pasta).filePath(QStringLiteral("cert.pem")), cert->certificadoPem());
    }
    std::printf("documentos %zu recusas %d\n", tempos.size(), recusas);
    // With 200 samples, about ten imports are slower than this figure. Since the manifest grows
    // during the loop, it also reflects the cost of the later, fuller states.
    std::printf("importar_p95_ms %.3f\n", carga::percentil(tempos, 0.95));
    std::printf("complementos_ms %.3f\n", complementos);
    std::printf("transmitir_ms %.3f\n", transmitir);
    return 0;
}
