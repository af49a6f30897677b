// The NF-e list's month close on a loaded company.
//   fechamento_nfe_bench [fraction] [folder]
// Embedded, or on the Firebird server of VAREJO_FB_HOST. A company with 200,000 notes, 3,000 of
// them in December 2026 (a tenth cancelled, the rest authorised, each with its signed XML): the
// month close as the card runs it (every XML file, every DANFE PDF, the list PDF and the zip;
// goal: under 2 minutes on 2 cores, `taskset -c 0,1`). Where the folder import of supplier files
// is in the build, it also times the import of 1,000 supplier XML files (goal: under 60 s). Prints
// each figure beside its goal and, last, the largest figure-to-goal ratio. With a folder it
// copies the month's package there as 202612.zip and writes notas.txt holding "xml: n", the
// number of XML files the package must hold. A fraction scales the counts (0.01 runs in seconds).

#include "bench/Carga.h"
#include "fiscal/nfe/lista/FechamentoNFe.h"

#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "dfe/Assinador.h"
#include "dfe/Certificado.h"
#include "dfe/GeradorNFe.h"
#include "fakes/AmostraNFCe.h"
#include "fakes/CertificadosTeste.h"

#ifdef VAREJO_BENCH_IMPORTACAO_PASTA
#include "bench/ImportacaoPastaCarga.h"
#endif

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QThread>
#include <cstdio>

using carga::insercao;
using carga::laco;

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    const double fracao = argc > 1 ? std::max(0.0001, atof(argv[1])) : 1.0;
    const QString pastaSaida = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    const int total = std::max(200, int(200000 * fracao));
    const int doMes = std::max(20, int(3000 * fracao));
    const QString pasta = teste::PastaPrograma(QStringLiteral("fechamento_nfe_bench"));
    teste::Banco banco = carga::bancoDoBench(QStringLiteral("fechamento_nfe_bench"));
    TDados dados;
    dados.Conexao.open(banco.params());
    dados.idEmpresa = 1;
    db::Connection &c = dados.Conexao;
    const auto &t = fakes::certificadosTeste();
    QElapsedTimer relogio;
    relogio.start();

    // The company, its folders, and the notes of the 20 months before December 2026.
    c.execute(insercao(c, QStringLiteral("EMPRESA"), {{QStringLiteral("CODIGO"), QStringLiteral("1")},
                                                      {QStringLiteral("CNPJ"), QStringLiteral("'%1'").arg(t.cnpj)},
                                                      {QStringLiteral("RAZAO"), QStringLiteral("'EMPRESA DO FECHAMENTO LTDA'")}}));
    QDir(pasta + QStringLiteral("/NFe")).removeRecursively();
    QDir(pasta + QStringLiteral("/PDF")).removeRecursively();
    c.execute(QStringLiteral("UPDATE OR INSERT INTO VENDAS_PARAMETROS (EMPRESA, PATHENVIADA_NFE, PATHPDF) VALUES (1, :X, :P) MATCHING (EMPRESA)"),
              {{QStringLiteral("X"), pasta + QStringLiteral("/NFe")}, {QStringLiteral("P"), pasta + QStringLiteral("/PDF")}});
    c.commit();
    const int antes = total - doMes;
    const QString antigas = insercao(c, QStringLiteral("NFE_MASTER"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")}, {QStringLiteral("NUMERO"), QStringLiteral(":I")},
                   {QStringLiteral("SERIE"), QStringLiteral("'1'")}, {QStringLiteral("MODELO"), QStringLiteral("'55'")},
                   {QStringLiteral("FKEMPRESA"), QStringLiteral("1")},
                   {QStringLiteral("SITUACAO"), QStringLiteral("SUBSTRING('2222222223' FROM MOD(:I, 10) + 1 FOR 1)")},
                   {QStringLiteral("DATA_EMISSAO"), QStringLiteral("DATEADD(-(MOD(:I, 600) + 1) DAY TO DATE '2026-12-01')")},
                   {QStringLiteral("CHAVE"), QStringLiteral("'3526111122233300018155001' || LPAD(:I, 19, '0')")},
                   {QStringLiteral("PROTOCOLO"), QStringLiteral("'135' || LPAD(:I, 12, '0')")},
                   {QStringLiteral("TOTAL"), QStringLiteral("MOD(:I, 4999) + 0.90")}});
    laco(c, 1, antes, antigas);
    std::printf("carga: %d notas fora do mês em %.1f s\n", antes, relogio.elapsed() / 1000.0);

    // The month: signed notes with their authorisation; every tenth cancelled, with its event.
    relogio.restart();
    const dfe::Certificado cert = dfe::CertificadoA1::carregaPfx(t.clientePfx, t.senhaPfx);
    dfe::Assinador assinador(cert);
    int autorizadas = 0, canceladas = 0;
    {
        auto tx = c.newTransaction();
        tx->start();
        db::Query q(c, tx.get());
        q.prepare(QStringLiteral("INSERT INTO NFE_MASTER (CODIGO, NUMERO, SERIE, MODELO, FKEMPRESA, MOVIMENTO, SITUACAO, DATA_EMISSAO, CHAVE, "
                                 "PROTOCOLO, TOTAL, TRIB_FED, TRIB_EST, TRIB_MUN, XML, XML_CANCELAMENTO) VALUES (:C, :N, '1', '55', 1, 'S', :S, "
                                 ":D, :K, :P, :T, 1.10, 0.50, 0, :XMLNOTA, :XMLCANC)"));
        for (int i = 1; i <= doMes; ++i) {
            dfe::Documento d = fakes::amostraNFCe(1 + i % 5, antes + i);
            d.ide.mod = dfe::Modelo::NFe;
            d.ide.tpImp = 1;
            d.ide.indPres = 1;
            d.ide.dhEmi = QDateTime(QDate(2026, 12, 1 + i % 28), QTime(10, 0));
            d.emitente.CNPJ = t.cnpj;
            const dfe::NFeGerada g = dfe::geraNFe(d, assinador, dfe::Csc{});
            const QByteArray prot = "135" + QByteArray::number(100000000000LL + i);
            const QByteArray proc = "<nfeProc versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">" + g.xml +
                                    "<protNFe versao=\"4.00\"><infProt><tpAmb>2</tpAmb><verAplic>SP</verAplic><chNFe>" + g.chave.toUtf8() +
                                    "</chNFe><dhRecbto>2026-12-10T10:00:00-03:00</dhRecbto><nProt>" + prot +
                                    "</nProt><cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo></infProt></protNFe></nfeProc>";
            const bool cancelada = i % 10 == 0;
            const QString evento = QStringLiteral("<procEventoNFe versao=\"1.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><evento versao=\"1.00\">"
                                                  "<infEvento Id=\"ID110111%1001\"><cOrgao>35</cOrgao><tpAmb>2</tpAmb><chNFe>%1</chNFe>"
                                                  "<tpEvento>110111</tpEvento><nSeqEvento>1</nSeqEvento></infEvento></evento><retEvento versao=\"1.00\">"
                                                  "<infEvento><tpAmb>2</tpAmb><cStat>135</cStat><chNFe>%1</chNFe></infEvento></retEvento></procEventoNFe>")
                                       .arg(g.chave);
            q.bind(QStringLiteral("C"), antes + i).bind(QStringLiteral("N"), antes + i).bind(QStringLiteral("S"), cancelada ? QStringLiteral("3") : QStringLiteral("2"));
            q.bind(QStringLiteral("D"), QDate(2026, 12, 1 + i % 28)).bind(QStringLiteral("K"), g.chave).bind(QStringLiteral("P"), QString::fromLatin1(prot));
            q.bind(QStringLiteral("T"), QVariant::fromValue(d.total.icms.vNF)).bind(QStringLiteral("XMLNOTA"), QString::fromUtf8(proc));
            q.bind(QStringLiteral("XMLCANC"), cancelada ? QVariant(evento) : QVariant());
            q.exec();
            (cancelada ? canceladas : autorizadas)++;
        }
        tx->commit();
    }
    c.execute(QStringLiteral("SET STATISTICS INDEX IDX_NFE_MASTER_EMP_SIT_EMISSAO"));
    c.commit();
    std::printf("carga do mês: %d notas assinadas (%d autorizadas, %d canceladas) em %.1f s\n", doMes, autorizadas, canceladas,
                relogio.elapsed() / 1000.0);

    nfe::TFechamentoMesNFe f(dados);
    f.LerConfiguracao();
    f.De = QDate(2026, 12, 1);
    f.Ate = QDate(2026, 12, 31);
    relogio.restart();
    const nfe::TResultadoFechamentoNFe r = f.Gerar();
    const double segundos = relogio.elapsed() / 1000.0;
    std::printf("fechamento do mês: %d notas, %d XML + %s no zip, DANFE não gerados %d, %.1f s em %d núcleos (%.1f ms por nota; meta: "
                "abaixo de 120 s)%s\n",
                r.Notas, r.Xml, r.PdfLista ? "a lista" : "sem a lista", r.DanfeFalhas, segundos, QThread::idealThreadCount(),
                segundos * 1000.0 / std::max(1, r.Notas), r.Compactado ? "" : " ZIP FALHOU");
    if (r.DanfeFalhas > 0)
        std::printf("  primeiro DANFE que falhou: %s\n", qPrintable(r.DanfeErro));
    double razao = segundos / 120.0;

#ifdef VAREJO_BENCH_IMPORTACAO_PASTA
    const double importacao = MedirImportacaoCompras(fracao, pasta + QStringLiteral("/importacao"));
    std::printf("importação de %d XML de compra de uma pasta: %.1f s (meta: abaixo de 60 s)\n", std::max(1, int(1000 * fracao)), importacao);
    razao = std::max(razao, importacao / 60.0);
#else
    std::printf("importação de XML de compra de uma pasta: não está neste build\n");
#endif

    if (!pastaSaida.isEmpty()) {
        QDir().mkpath(pastaSaida);
        const QString destino = QDir(pastaSaida).filePath(QStringLiteral("202612.zip"));
        QFile::remove(destino);
        const bool copiou = QFile::copy(f.Arquivos().Zip, destino);
        // The XML files the package must hold: one per authorised or cancelled note of the month.
        const int esperados = c.scalar(QStringLiteral("SELECT COUNT(*) FROM NFE_MASTER WHERE FKEMPRESA = 1 AND DATA_EMISSAO BETWEEN "
                                                      "'2026-12-01' AND '2026-12-31' AND SITUACAO IN ('2', '3')"))
                                  .toInt();
        c.commit();
        QFile n(QDir(pastaSaida).filePath(QStringLiteral("notas.txt")));
        const bool escreveu = n.open(QIODevice::WriteOnly) && n.write(QStringLiteral("xml: %1\n").arg(esperados).toUtf8()) > 0;
        n.close();
        std::printf("pacote em %s: %s\n", qPrintable(pastaSaida), copiou && escreveu ? "202612.zip, notas.txt" : "FALHOU");
    }
    std::printf("maior razão medida/meta: %.2f\n", razao);
    return r.Compactado ? 0 : 1;
}
