// Cost of an MDF-e (model 58) against the one RSA signature inside it.
//   mdfe_bench [folder]
// A manifest of 200 CT-e (recipients in 5 municipalities, 12 recipient CNPJs), a tractor with 4
// trailers, 2 insurers with 2 registrations each, a CIOT, a toll voucher, seals of types 0 and 1,
// a payment with two components and a PIX key and a lotação row is written into a migrated
// database. Each round builds it from the rows (MontarMDFe), signs it and checks it against the
// schemas; the same key makes bare RSA-2048 SHA-1 signatures. Both in CPU time of the process;
// it prints montar_assinar_validar_ms, rsa_ms and, last, their ratio (goal at most 6). With a
// folder it writes mdfe.xml, cert.pem, mdfeProc.xml (after the fake on 127.0.0.1 authorised it),
// damdfe.pdf and each event the fake registered: canc.xml (of another manifest), enc.xml,
// condutor.xml, incdfe.xml, pagto.xml, altpagto.xml.

#include "base/log/Log.h"
#include "bench/AssinaturaNua.h"
#include "bench/Carga.h"
#include "bench/Grava.h"
#include "core/data/Dados.h"
#include "dfe/Assinador.h"
#include "dfe/Chave.h"
#include "dfe/MDFe.h"
#include "fakes/CertificadosTeste.h"
#include "fakes/FakeSefaz.h"
#include "fiscal/transport/mdfe/DmMDFe.h"
#include "fiscal/transport/mdfe/TransmissaoMDFe.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <cstdio>
#include <ctime>

using carga::grava;

namespace {

// Reads the CPU time used by the whole process, all threads together, so time spent waiting is
// left out. Only the difference between two readings means anything: 2 s and 500,000,000 ns read
// as 2500 ms.
double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Goes from text straight to a decimal, so amounts such as 12500.5 never pass through a binary
// double.
QVariant dec(const char *s) { return QVariant::fromValue(db::Decimal::fromString(QString::fromLatin1(s))); }

// The pairs are gathered in a hash, so their order does not matter and a column given twice keeps
// its last value. Nothing is committed here; the caller does that after a group of rows.
void ins(db::Connection &c, const char *tabela, std::initializer_list<std::pair<const char *, QVariant>> v)
{
    QVariantHash h;
    for (const auto &[k, x] : v)
        h.insert(QString::fromLatin1(k), x);
    teste::InserirMinimo(c, QString::fromLatin1(tabela), h, QStringLiteral("X"));
}

// Everything but model and number is fixed, so a key is unique only while that pair is. manifesto
// uses model 57 with the document's row code, and the inclusion event in main uses model 55 with
// numbers 1 and 2.
QString chave(int modelo, int numero)
{
    dfe::PartesChave p;
    p.cUF = 35;
    p.ano = 26;
    p.mes = 12;
    p.cnpj = QStringLiteral("11222333000181");
    p.modelo = modelo;
    p.serie = 1;
    p.numero = numero;
    p.cNF = QStringLiteral("10203040");
    return dfe::montaChave(p);
}

// Writes the master row and its documents without committing. Document codes are codigo * 1000 +
// i, so manifest 1 gets 1001 to 1200 and manifest 2 gets 2001 to 2003. More than 1000 documents in
// one manifest would run into the codes of the next.
void manifesto(db::Connection &c, int codigo, int numero, int documentos)
{
    // The totals are constants and do not follow documentos. They are sized for the 200-document
    // manifest, where 200 x 1250.00 gives the 250000.00 of VALOR_CARGA; the small manifest carries
    // the same figures.
    ins(c, "MDFE_MASTER",
        {{"CODIGO", codigo}, {"FK_EMPRESA", 1}, {"NUMERO_MDFE", numero}, {"SERIE", 1}, {"SITUACAO", QStringLiteral("A")},
         {"TIPO_MDFE", QStringLiteral("CTE")}, {"TIPO", QStringLiteral("ETC")}, {"MODAL", 1}, {"FK_TRANSPORTADOR", 5},
         {"FK_MOTORISTA", 7}, {"PLACA", QStringLiteral("ABC1D23")}, {"CARGA_PROPRIA", QStringLiteral("N")},
         {"UF_INICIO", QStringLiteral("SP")}, {"UF_FIM", QStringLiteral("SP")}, {"ID_ORIGEM", 3550308}, {"ID_DESTINO", 3509502},
         {"ID_MUNICIPIO", QStringLiteral("0")}, {"UNIDADE_CARGA", QStringLiteral("1")}, {"QTD_CARGA", dec("12500.5")},
         {"VALOR_CARGA", dec("250000.00")}, {"QTD_CTE", documentos}, {"PRODUTO_PREDOMINANTE", QStringLiteral("CARGA GERAL")},
         {"TIPO_CARGA", 4}, {"COD_BARRA", QStringLiteral("7891234567895")}, {"NCM", QStringLiteral("22030000")},
         {"CNPJ_RESPONSAVEL", QStringLiteral("55666777000188")}, {"CATEG_COMB_VEIC", 5}});
    // Recipients repeat in a cycle of 12: document 12 goes to recipient 12 and document 13 back to
    // recipient 1. The rows 1 to 12 of CTE_DESTINATARIO have to exist for this.
    for (int i = 1; i <= documentos; ++i)
        ins(c, "MDFE_DETALHE", {{"CODIGO", codigo * 1000 + i}, {"FK_MDFE_MASTER", codigo}, {"CHAVE", chave(57, codigo * 1000 + i)},
                                {"FK_DESTINATARIO", 1 + (i - 1) % 12}, {"VALOR", dec("1250.00")}, {"PESO", dec("62.5")}});
}

} // namespace

int main(int argc, char **argv)
{
    // Has to run before QGuiApplication is constructed, because Qt picks its platform plugin
    // there. The offscreen default lets the bench run without a display, and a value already set
    // by the caller is kept.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    const QString pasta = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    // VAREJO_SCHEMAS_MDFE must be a string literal supplied by the build, since QStringLiteral
    // accepts nothing else. The folder is set before the warm-up makes the first validation.
    dfe::mdfe::defineDiretorioSchemasMDFe(QStringLiteral(VAREJO_SCHEMAS_MDFE));

    teste::Banco banco = carga::bancoDoBench(QStringLiteral("mdfe_bench"));
    TDados dados;
    dados.Conexao.open(banco.params());
    // The fixtures are written through the same connection that dados hands to the code being
    // measured, so both see the same rows.
    db::Connection &c = dados.Conexao;
    const auto &t = fakes::certificadosTeste();
    // Tables that refer to others come first, such as MDFE_PAGTO_COMP before MDFE_PAGTO and
    // MDFE_DETALHE before MDFE_MASTER, so that a foreign key between them does not block a delete.
    // Keep that order when adding a table.
    for (const char *tabela : {"MDFE_EVENTOS", "MDFE_PAGTO_BANCO", "MDFE_PAGTO_COMP", "MDFE_PAGTO", "MDFE_LOTACAO", "MDFE_LACRES",
                               "MDFE_VALE_PEDAGIO", "MDFE_CIOT", "MDFE_AVERBACAO", "MDFE_SEGURADORA", "MDFE_DETALHE", "MDFE_MASTER",
                               "CTE_DESTINATARIO", "VEICULOS_REBOQUE", "VEICULOS_CAVALO", "TRANSPORTADORA_MOTORISTA", "TRANSPORTADORA",
                               "VENDAS_PARAMETROS", "EMPRESA"})
        c.execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(tabela)));
    // CIDADE keeps its other rows; only the six codes inserted below are removed, so that they do
    // not end up duplicated. A new municipality in the fixtures must be added to this list too.
    c.execute(QStringLiteral("DELETE FROM CIDADE WHERE CODIGO IN (3550308, 3509502, 3548708, 3552205, 3518800, 3534401)"));
    c.commit();
    // This array and nomes are read with the same index, and the loops below assume five entries
    // in each.
    const int municipios[] = {3509502, 3548708, 3552205, 3518800, 3534401};
    const char *nomes[] = {"CAMPINAS", "SAO BERNARDO DO CAMPO", "SOROCABA", "GUARULHOS", "OSASCO"};
    ins(c, "CIDADE", {{"CODIGO", 3550308}, {"DESCRICAO", QStringLiteral("SAO PAULO")}, {"UF", QStringLiteral("SP")}});
    for (int i = 0; i < 5; ++i)
        ins(c, "CIDADE", {{"CODIGO", municipios[i]}, {"DESCRICAO", QString::fromLatin1(nomes[i])}, {"UF", QStringLiteral("SP")}});
    // The company takes the CNPJ of the test certificate, so the issuer and the signer of the
    // manifest are the same.
    ins(c, "EMPRESA", {{"CODIGO", 1}, {"RAZAO", QStringLiteral("TRANSPORTES BENCH LTDA")}, {"FANTASIA", QStringLiteral("BENCH")},
                       {"CNPJ", t.cnpj}, {"IE", QStringLiteral("110.042.490.114")}, {"ENDERECO", QStringLiteral("AV PAULISTA")},
                       {"NUMERO", QStringLiteral("1000")}, {"BAIRRO", QStringLiteral("BELA VISTA")}, {"ID_CIDADE", 3550308},
                       {"CIDADE", QStringLiteral("SAO PAULO")}, {"CEP", QStringLiteral("01310100")}, {"UF", QStringLiteral("SP")},
                       {"ID_UF", 35}, {"FONE", QStringLiteral("(11) 3333-4444")}});
    ins(c, "VENDAS_PARAMETROS", {{"EMPRESA", 1}, {"AMBIENTE", 1}, {"UF", QStringLiteral("SP")}, {"MDFE_VERSAO", 1}, {"MDFE_SERIE", 1}});
    ins(c, "TRANSPORTADORA", {{"CODIGO", 5}, {"NOME", QStringLiteral("TRANSPORTADORA PARCEIRA")}, {"CNPJ", QStringLiteral("44555666000177")},
                              {"IE", QStringLiteral("123456789110")}, {"UF", QStringLiteral("SP")}});
    ins(c, "TRANSPORTADORA_MOTORISTA", {{"CODIGO", 7}, {"FK_TRANSPORTADORA", 5}, {"NOME", QStringLiteral("JOAO MOTORISTA")},
                                        {"CPF", QStringLiteral("12345678909")}});
    ins(c, "VEICULOS_CAVALO", {{"PLACA", QStringLiteral("ABC1D23")}, {"UF", QStringLiteral("SP")}, {"RENAVAM", QStringLiteral("123456789")},
                               {"RNTC", QStringLiteral("12345678")}, {"TIPO", 3}, {"CARROCERIA", 2}, {"TARA", dec("8000")},
                               {"PESO", dec("30000")}});
    // The plates become REB1A00 to REB4A00, and PLACA_CAVALO ties each trailer to the tractor
    // named in the manifest.
    for (int i = 1; i <= 4; ++i)
        ins(c, "VEICULOS_REBOQUE", {{"CODIGO", i}, {"PLACA_CAVALO", QStringLiteral("ABC1D23")}, {"PLACA", QStringLiteral("REB%1A00").arg(i)},
                                    {"UF", QStringLiteral("SP")}, {"RNTC", QStringLiteral("87654321")}, {"CARROCERIA", 1},
                                    {"TARA", dec("5000")}, {"PESO", dec("20000")}});
    // Twelve recipients share five municipalities: recipient 6 returns to the first, so the first
    // two municipalities get three recipients and the others two. The branch number is padded to
    // four digits, which makes recipient 1 55666777000188, 14 digits in all.
    for (int i = 1; i <= 12; ++i)
        ins(c, "CTE_DESTINATARIO", {{"CODIGO", i}, {"NOME", QStringLiteral("DESTINATARIO %1").arg(i)}, {"ID_CIDADE", municipios[(i - 1) % 5]},
                                    {"CIDADE", QString::fromLatin1(nomes[(i - 1) % 5])},
                                    {"CNPJ", QStringLiteral("55666777%1").arg(i, 4, 10, QChar(u'0')) + QStringLiteral("88")}});
    manifesto(c, 1, 1, 200);
    for (int s = 1; s <= 2; ++s) {
        ins(c, "MDFE_SEGURADORA", {{"CODIGO", s}, {"FK_MDFE", 1}, {"RESPONSAVEL", s == 1 ? QStringLiteral("Emitente") : QStringLiteral("Tomador")},
                                   {"NOME", QStringLiteral("SEGURADORA %1").arg(s)}, {"CNPJ", QStringLiteral("3344455500016%1").arg(s)},
                                   {"APOLICE", QStringLiteral("AP%1").arg(s)}});
        // The code joins insurer and registration, giving 11, 12, 21 and 22, so the codes stay
        // distinct across both insurers.
        for (int a = 1; a <= 2; ++a)
            ins(c, "MDFE_AVERBACAO", {{"CODIGO", s * 10 + a}, {"FK_MDFE_SEGURADORA", s}, {"AVERBACAO", QStringLiteral("AVERB%1%2").arg(s).arg(a)}});
    }
    ins(c, "MDFE_CIOT", {{"CODIGO", 1}, {"FK_MDFE_MASTER", 1}, {"CIOT", QStringLiteral("123456789012")}, {"CNPJCPF", QStringLiteral("44555666000177")}});
    ins(c, "MDFE_VALE_PEDAGIO", {{"CODIGO", 1}, {"FK_MDFE_MASTER", 1}, {"CNPJ_FORN", QStringLiteral("44555666000177")},
                                 {"CNPJ_PG", t.cnpj}, {"N_COMPRA", QStringLiteral("998877")}, {"V_VALE_PED", dec("150.00")}, {"TP_VALE_PED", 1}});
    ins(c, "MDFE_LACRES", {{"CODIGO", 1}, {"FK_MDFE_MASTER", 1}, {"TIPO", 0}, {"N_LACRE", QStringLiteral("LACRE001")}});
    ins(c, "MDFE_LACRES", {{"CODIGO", 2}, {"FK_MDFE_MASTER", 1}, {"TIPO", 1}, {"N_LACRE", QStringLiteral("LACRE002")}});
    ins(c, "MDFE_LOTACAO", {{"FK_MDFE_MASTER", 1}, {"ORIG_CEP", 1310100}, {"DEST_CEP", 13010000}});
    ins(c, "MDFE_PAGTO", {{"CODIGO", 1}, {"FK_MDFE_MASTER", 1}, {"X_NOME", QStringLiteral("TRANSPORTADORA PARCEIRA")},
                          {"CPF_CNPJ", QStringLiteral("44555666000177")}, {"V_CONTRATO", dec("3000.00")}, {"IND_PAG", 0}});
    // The two components add up to the contract value of the payment row: 150.00 + 2850.00 =
    // 3000.00. Change them together.
    ins(c, "MDFE_PAGTO_COMP", {{"CODIGO", 1}, {"FK_MDFE_PAGTO", 1}, {"TP_COMP", 0}, {"V_COMP", dec("150.00")}, {"X_COMP", QStringLiteral("VALE")}});
    ins(c, "MDFE_PAGTO_COMP", {{"CODIGO", 2}, {"FK_MDFE_PAGTO", 1}, {"TP_COMP", 3}, {"V_COMP", dec("2850.00")}, {"X_COMP", QStringLiteral("FRETE")}});
    ins(c, "MDFE_PAGTO_BANCO", {{"CODIGO", 1}, {"FK_MDFE_PAGTO", 1}, {"PIX", QStringLiteral("pix@parceiro.com.br")}});
    manifesto(c, 2, 2, 3);   // the one cancelled
    c.commit();
    // Must match the CODIGO of the EMPRESA row and the FK_EMPRESA of the manifests written above.
    dados.idEmpresa = 1;

    dfe::Certificado cert = dfe::CertificadoA1::carregaPfx(t.clientePfx, t.senhaPfx);
    TDmMDFe dm(dados);
    // The lambda holds references to cert and t rather than copies, so both have to outlive every
    // send made through dm. As locals of main declared before dm, they do.
    dm.Transporte = [&]() {
        dfe::ConfigSefaz s;
        s.certificado = cert;
        s.caBundle = t.caPem;
        return s;
    };
    // Read once, outside the rounds, so the settings are not part of the measured cost.
    const TConfigMDFe cfg = dm.ConfiguraMDFe();
    dfe::Assinador assinador(cert);
    // warm-up: the schemas parsed once per process, as in the programs
    QByteArray ultimo;
    {
        // The steps are spelled out here, while the rounds use assinaMDFe. preparaChave works on
        // m, so it has to run before serializaMDFe turns m into the XML that is signed. A schema
        // failure stops the bench here, before anything is timed.
        dfe::mdfe::Manifesto m = MontarMDFe(c, 1, 1, cfg);
        dfe::mdfe::preparaChave(m);
        ultimo = assinador.assina(dfe::mdfe::serializaMDFe(m), "infMDFe");
        const auto f = dfe::mdfe::validaMDFe(ultimo);
        if (!f.empty()) {
            std::fprintf(stderr, "o MDF-e não passou no schema: %s\n", qPrintable(f.front().texto()));
            return 1;
        }
    }
    // RODADAS replaces the 30 rounds. It has to be at least 1, because both sums are divided by it
    // afterwards.
    const int rodadas = getenv("RODADAS") ? atoi(getenv("RODADAS")) : 30;
    double mdfe = 0, rsa = 0;
    // Each round measures the manifest and the bare signatures one after the other, so a change in
    // processor speed during the run touches both sides of the ratio.
    for (int k = 0; k < rodadas; ++k) {
        double t0 = cpuMs();
        dfe::mdfe::Manifesto m = MontarMDFe(c, 1, 1, cfg);
        const double t1 = cpuMs();
        std::vector<dfe::FalhaSchema> falhas;
        ultimo = dfe::mdfe::assinaMDFe(m, assinador, &falhas);
        // A manifest that fails the schemas ends the run, so no figure is ever printed for an
        // invalid document.
        if (!falhas.empty())
            return 1;
        // The sum is taken before the optional PROF line is printed, which keeps the cost of
        // printing out of it.
        mdfe += cpuMs() - t0;
        if (getenv("PROF"))
            std::printf("montar %.2f assinar_validar %.2f\n", t1 - t0, cpuMs() - t1);
        t0 = cpuMs();
        // One signature is short beside the noise of the clock, so ten are timed and a tenth is
        // added: 12 ms for the ten adds 1.2 ms to rsa.
        for (int j = 0; j < 10; ++j) {
            carga::assinaturaNua(cert->chave());
        }
        rsa += (cpuMs() - t0) / 10;
    }
    mdfe /= rodadas;
    rsa /= rodadas;

    // Everything below runs after the timing is over and only produces sample files, so it has no
    // effect on the printed figures.
    if (!pasta.isEmpty()) {
        QDir().mkpath(pasta);
        const QDir dir(pasta);
        grava(dir.filePath(QStringLiteral("mdfe.xml")), ultimo);
        grava(dir.filePath(QStringLiteral("cert.pem")), cert->certificadoPem());
        fakes::FakeSefaz fake;
        fake.atendeMDFe(dfe::Ambiente::Homologacao);
        TTransmissaoMDFe tr(dm, dados);
        // A refusal is reported on stderr but does not stop the run, and the exit code stays 0.
        const auto r = tr.Transmitir(1);
        if (r.desfecho != TResultadoTransmissaoMDFe::Desfecho::Autorizado)
            std::fprintf(stderr, "a autoridade de teste não autorizou o MDF-e: %d %s\n", r.cStat, qPrintable(r.xMotivo));
        grava(dir.filePath(QStringLiteral("mdfeProc.xml")), r.processado);
        // QFile::rename does not replace an existing file, so a PDF left by an earlier run has to
        // go first.
        QFile::remove(dir.filePath(QStringLiteral("damdfe.pdf")));
        {
            c.execute(QStringLiteral("UPDATE VENDAS_PARAMETROS SET MDFE_PATH_PDF = :P"), {{QStringLiteral("P"), dir.absolutePath()}});
            c.commit();
            const QString pdf = tr.GravarPdf(1, QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Relatorio")));
            QFile::rename(pdf, dir.filePath(QStringLiteral("damdfe.pdf")));
        }
        // The second manifest is sent only to be cancelled. The first has to stay authorised for
        // the events that follow.
        const auto r2 = tr.Transmitir(2);
        const QString cnpj = t.cnpj;
        // Saves the request of the latest send held by dm, so it must be called straight after
        // each event; a second send in between would put the wrong XML in the file.
        auto evento = [&](const char *arquivo) { grava(dir.filePath(QString::fromLatin1(arquivo)), dm.UltimaResposta().enviado); };
        dm.EnviarCancelamento(r2.chave, r2.protocolo, QStringLiteral("DESISTENCIA DO TRANSPORTE"), cnpj);
        evento("canc.xml");
        dm.EnviarInclusaoCondutor(r.chave, cnpj, QStringLiteral("MARIA CONDUTORA"), QStringLiteral("98765432100"), 2);
        evento("condutor.xml");
        dm.EnviarInclusaoDFe(r.chave, cnpj, {chave(55, 1), chave(55, 2)}, 1, 3);
        evento("incdfe.xml");
        TMDFePagtoEvento p;
        p.xNome = QStringLiteral("TRANSPORTADORA PARCEIRA");
        p.CPFCNPJ = QStringLiteral("44555666000177");
        p.vContrato = db::Decimal::fromString(QStringLiteral("3000.00"));
        // The components again sum to vContrato, 150.00 + 2850.00 = 3000.00. The same p serves
        // both the payment and its alteration.
        p.comp = {{0, db::Decimal::fromString(QStringLiteral("150.00")), QStringLiteral("VALE")},
                  {3, db::Decimal::fromString(QStringLiteral("2850.00")), QStringLiteral("FRETE")}};
        p.PIX = QStringLiteral("pix@parceiro.com.br");
        dm.EnviarPagtoOperacao(r.chave, cnpj, p, 4);
        evento("pagto.xml");
        dm.EnviarAlteracaoPagto(r.chave, cnpj, p, 5);
        evento("altpagto.xml");
        // The closing comes last, so the manifest is still open when the driver, document and
        // payment events arrive.
        dm.EnviarEncerramento(r.chave, r.protocolo, cnpj, 35, 3509502);
        evento("enc.xml");
        const QStringList registrados = fake.eventosMDFe();
        // Six events are expected: one cancellation of manifest 2 and five on manifest 1. Adding
        // an event above means raising this number.
        if (registrados.size() != 6)
            std::fprintf(stderr, "a autoridade de teste registrou %lld eventos: %s\n", static_cast<long long>(registrados.size()),
                         qPrintable(registrados.join(u' ')));
    }
    std::printf("montar_assinar_validar_ms %.3f\n", mdfe);
    std::printf("rsa_ms %.3f\n", rsa);
    // With 5.4 ms for the manifest and 0.9 ms for a signature this prints 6.00, just at the goal.
    // Missing the goal does not change the exit code.
    std::printf("razao %.2f\n", mdfe / rsa);
    return 0;
}
