// The MDF-e list on a loaded database.
//   mdfe_lista_bench [folder] [fraction]
// 50,000 manifests of the company over 24 months (every state; the old ones mostly closed) and
// 50,000 of another company (the fraction scales these two). It prints lista_p95_ms (the month's
// first screen of each tab, by number descending; goal 50), aviso30_ms (the 30-day count of the
// screen's showing; goal 20) and conferencia_ms (the not-closed query and the reconciliation of
// 500 stored T manifests against an open list of 450 at the fake on 127.0.0.1, the other 50
// queried by key and corrected; goal 3000), and the line "conferencia_contagens E C I N" with the
// summary's four counts (20 closed, 20 cancelled and 10 still authorised: 20 20 10 0). With a
// folder it writes naoenc.xml (the not-closed request), encerramento.xml (the closing sent from
// the window), pagto_cadeia.xml (the payment event of the dialog chain, component 1 and a PIX
// key) and cert.pem.

#include "bench/Carga.h"
#include "bench/Grava.h"
#include "base/dialogo/Dialogo.h"
#include "core/data/Dados.h"
#include "dfe/Chave.h"
#include "dfe/MDFe.h"
#include "fakes/CertificadosTeste.h"
#include "fakes/FakeSefaz.h"
#include "fiscal/transport/mdfe/AcoesMDFe.h"
#include "fiscal/transport/mdfe/DmMDFe.h"
#include "fiscal/transport/mdfe/EncerramentoMDFe.h"
#include "fiscal/transport/mdfe/ListaMDFe.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <cstdio>

using carga::grava;

namespace {

void ins(db::Connection &c, const char *tabela, std::initializer_list<std::pair<const char *, QVariant>> v)
{
    QVariantHash h;
    for (const auto &[k, x] : v)
        h.insert(QString::fromLatin1(k), x);
    teste::InserirMinimo(c, QString::fromLatin1(tabela), h, QStringLiteral("X"));
}

QString chave(const QString &cnpj, int numero)
{
    dfe::PartesChave p;
    p.cUF = 35;
    p.ano = 26;
    p.mes = 12;
    p.cnpj = cnpj;
    p.modelo = 58;
    p.serie = 2;
    p.numero = numero;
    p.cNF = QStringLiteral("87654321");
    return dfe::montaChave(p);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    const QString pasta = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const double fracao = argc > 2 ? QString::fromLocal8Bit(argv[2]).toDouble() : 1.0;
    dfe::mdfe::defineDiretorioSchemasMDFe(QStringLiteral(VAREJO_SCHEMAS_MDFE));
    teste::Banco banco = carga::bancoDoBench(QStringLiteral("mdfe_lista_bench"));
    TDados dados;
    dados.Conexao.open(banco.params());
    db::Connection &c = dados.Conexao;
    const auto &t = fakes::certificadosTeste();
    for (const char *tabela : {"MDFE_EVENTOS", "MDFE_ENCERRAR", "MDFE_DETALHE", "MDFE_MASTER", "VENDAS_PARAMETROS", "EMPRESA"})
        c.execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(tabela)));
    c.commit();
    ins(c, "EMPRESA", {{"CODIGO", 1}, {"RAZAO", QStringLiteral("TRANSPORTES BENCH LTDA")}, {"FANTASIA", QStringLiteral("BENCH")}, {"CNPJ", t.cnpj},
                       {"ID_CIDADE", 3550308}, {"UF", QStringLiteral("SP")}, {"ID_UF", 35}, {"PESQUISA_POR_PARTE", QStringLiteral("N")}});
    ins(c, "EMPRESA", {{"CODIGO", 2}, {"RAZAO", QStringLiteral("OUTRA LTDA")}, {"FANTASIA", QStringLiteral("OUTRA")}, {"CNPJ", QStringLiteral("99888777000166")}});
    ins(c, "VENDAS_PARAMETROS", {{"EMPRESA", 1}, {"AMBIENTE", 1}, {"UF", QStringLiteral("SP")}, {"MDFE_VERSAO", 1}, {"MDFE_SERIE", 1}});
    c.commit();

    // 24 months of each company: in the last 30 days every state; before, closed, cancelled and
    // duplicated ones, and now and then one still transmitted. The company's transmitted ones are
    // the 500 below, which the reconciliation walks.
    const int n = std::max(2000, int(50000 * fracao));
    for (int empresa : {1, 2}) {
        const int base = empresa == 1 ? 0 : 1000000;
        carga::laco(c, 1, n,
                    carga::insercao(c, QStringLiteral("MDFE_MASTER"),
                                    {carga::v("CODIGO", QStringLiteral("%1 + :I").arg(base)), carga::v("FK_EMPRESA", QString::number(empresa)),
                                     carga::v("NUMERO_MDFE", ":I"), carga::v("SERIE", "1"),
                                     carga::v("SITUACAO", QStringLiteral("IIF(MOD(:I, 730) <= 30, SUBSTRING('%1' FROM 1 + MOD(:I, 5) FOR 1), "
                                                                         "IIF(MOD(:I, 2500) = 77, '%2', SUBSTRING('EECD' FROM 1 + MOD(:I, 4) FOR 1)))")
                                                              .arg(empresa == 1 ? QStringLiteral("EAECD") : QStringLiteral("TAECD"),
                                                                   empresa == 1 ? QStringLiteral("E") : QStringLiteral("T"))),
                                     carga::v("DATA", "DATEADD(-MOD(:I, 730) DAY TO CURRENT_DATE)"),
                                     carga::v("DATA_EMISSAO", "DATEADD(-MOD(:I, 730) DAY TO CURRENT_DATE)"),
                                     carga::v("CHAVE", "'3526121122233300018158001' || LPAD(:I, 9, '0') || '187654321' || '0'"),
                                     carga::v("PROTOCOLO", "'13526' || LPAD(:I, 10, '0')"), carga::v("VALOR_CARGA", "1000 + MOD(:I, 997)"),
                                     carga::v("TIPO", "'ETC'"), carga::v("XML", "'<mdfeProc><MDFe><tpAmb>1</tpAmb></MDFe></mdfeProc>'")}));
    }
    // the 500 transmitted manifests the reconciliation walks: 450 open at the authority, 20 closed,
    // 20 cancelled, 10 authorised under another CNPJ (so absent from the open list)
    fakes::FakeSefaz fake;
    fake.atendeMDFe(dfe::Ambiente::Homologacao);
    QStringList abertas;
    for (int i = 1; i <= 500; ++i) {
        const QString k = chave(i <= 490 ? t.cnpj : QStringLiteral("99888777000166"), i);
        fake.adicionaMDFeExterno(k, QStringLiteral("1352600000%1").arg(i, 5, 10, QChar(u'0')));
        if (i > 450 && i <= 470)
            fake.defineSituacaoMDFe(k, 132);
        else if (i > 470 && i <= 490)
            fake.defineSituacaoMDFe(k, 101);
        ins(c, "MDFE_MASTER", {{"CODIGO", 3000000 + i}, {"FK_EMPRESA", 1}, {"NUMERO_MDFE", 900000 + i}, {"SERIE", 2}, {"SITUACAO", QStringLiteral("T")},
                               {"DATA", QDate::currentDate().addDays(-(i % 28))}, {"DATA_EMISSAO", QDate::currentDate().addDays(i % 25 == 0 ? -45 : -(i % 28))}, {"CHAVE", k},
                               {"PROTOCOLO", QStringLiteral("1352600000%1").arg(i, 5, 10, QChar(u'0'))}, {"TIPO", QStringLiteral("ETC")},
                               {"VALOR_CARGA", QVariant::fromValue(db::Decimal::fromString(QStringLiteral("10")))}});
        if (i <= 450)
            abertas << k;
    }
    c.commit();
    carga::estatisticas(c, {QStringLiteral("MDFE_MASTER"), QStringLiteral("MDFE_EVENTOS")});
    dados.idEmpresa = 1;
    dados.idUsuario = 1;

    // the month's first screen of each tab, by number descending
    std::vector<double> tempos;
    TFiltroListaMDFe f;
    f.Empresa = 1;
    f.Inicio = QDate(QDate::currentDate().year(), QDate::currentDate().month(), 1);
    f.Fim = QDate::currentDate();
    f.Descendente = true;
    size_t linhas = 0;
    for (int volta = 0; volta < 10; ++volta)
        for (int aba = 0; aba < kAbasMDFe; ++aba) {
            f.Aba = aba;
            QElapsedTimer tm;
            tm.start();
            linhas += ListarMDFe(c, f).size();
            c.commit();
            tempos.push_back(double(tm.nsecsElapsed()) / 1e6);
        }
    // the 30-day count
    double aviso = 0;
    int semEncerrar = 0;
    for (int k = 0; k < 5; ++k) {
        QElapsedTimer tm;
        tm.start();
        semEncerrar = ContarMDFeSemEncerramento(c, 1);
        const double ms = double(tm.nsecsElapsed()) / 1e6;
        aviso = k == 0 ? ms : std::min(aviso, ms);
    }

    // the reconciliation
    dfe::Certificado cert = dfe::CertificadoA1::carregaPfx(t.clientePfx, t.senhaPfx);
    TDmMDFe dm(dados);
    dm.Transporte = [&]() {
        dfe::ConfigSefaz s;
        s.certificado = cert;
        s.caBundle = t.caPem;
        return s;
    };
    QList<TRespostaDialogo> respostas;
    TDialogo::DefinirRespondedor([&](const TPedidoDialogo &p) {
        if (p.Especie == TPedidoDialogo::peMensagem && p.Opcoes.size() <= 1)
            return TRespostaDialogo::Botao(0);
        return respostas.isEmpty() ? TRespostaDialogo::Sair() : respostas.takeFirst();
    });
    TEncerramentoMDFe enc(dados, dm);
    QElapsedTimer tm;
    tm.start();
    enc.Pesquisar();
    const double conferencia = double(tm.nsecsElapsed()) / 1e6;
    const TContagemConferenciaMDFe cont = enc.UltimaConferencia();
    const int listadas = int(enc.Abertos().size());

    // the closing sent from the window, and the payment chain on an open manifest
    const QString fechar = abertas.first();
    enc.Encerrar(fechar, QStringLiteral("135260000000001"));
    const QByteArray encerramento = dm.UltimaResposta().enviado;
    TAcoesMDFe acoes(dados, dm);
    acoes.Editar = true;
    respostas = {TRespostaDialogo::Digitar(QStringLiteral("TRANSPORTADORA PARCEIRA")), TRespostaDialogo::Digitar(QStringLiteral("44555666000177")),
                 TRespostaDialogo::Digitar(QStringLiteral("3000,00")),          TRespostaDialogo::Botao(0),
                 TRespostaDialogo::Botao(1),                                     TRespostaDialogo::Digitar(QStringLiteral("1")),
                 TRespostaDialogo::Digitar(QStringLiteral("150,00")),          TRespostaDialogo::Digitar(QStringLiteral("VALE PEDAGIO")),
                 TRespostaDialogo::Botao(0),                                     TRespostaDialogo::Digitar(QStringLiteral("pix@parceiro.com.br"))};
    acoes.PagtoOperacao(3000000 + 2);
    const QByteArray pagto = dm.UltimaResposta().enviado;
    if (dm.UltimaResposta().cStat != 135)
        std::fprintf(stderr, "pagamento: %d %s\n", dm.UltimaResposta().cStat, qPrintable(dm.UltimaResposta().xMotivo));

    if (!pasta.isEmpty()) {
        QDir().mkpath(pasta);
        grava(QDir(pasta).filePath(QStringLiteral("naoenc.xml")), enc.UltimoPedido());
        grava(QDir(pasta).filePath(QStringLiteral("encerramento.xml")), encerramento);
        grava(QDir(pasta).filePath(QStringLiteral("pagto_cadeia.xml")), pagto);
        grava(QDir(pasta).filePath(QStringLiteral("cert.pem")), cert->certificadoPem());
    }
    std::printf("linhas_por_tela %.1f abertos_listados %d sem_encerrar_30 %d\n", double(linhas) / double(tempos.size()), listadas, semEncerrar);
    std::printf("lista_p95_ms %.3f\n", carga::percentil(tempos, 0.95));
    std::printf("aviso30_ms %.3f\n", aviso);
    std::printf("conferencia_ms %.3f\n", conferencia);
    std::printf("conferencia_contagens %d %d %d %d\n", cont.Encerrados, cont.Cancelados, cont.Inconclusivos, cont.NaoConsultados);
    TDialogo::RemoverRespondedor();
    return 0;
}
