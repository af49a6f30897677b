// A 20-item cash sale from F10 to an authorised NFC-e against the fake tax authority on
// 127.0.0.1, the DANFE written to a file port: the conclusion's checks, the receipt rows, the
// document, its signature and schema check, the send, the authorised finish and the print.
//   fechamento_nfce_bench [seconds]
// With BENCH_DETALHE set, each sale runs the steps one by one and prints the time of each.
// With BENCH_SEM_MANTER set, the fake authority closes every connection after its answer.
// Prints the median and the 90th percentile per sale (goal: median under 60 ms), and the same of the
// process's CPU time per sale, which a busy machine or a slow disk changes little, and the
// engine's page writes (each a synchronous disk write), transactions and statements per sale.

#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "dfe/GeradorNFe.h"
#include "fakes/CertificadosTeste.h"
#include "fakes/FakeSefaz.h"
#include "payment/DesfechoVenda.h"
#include "tests/support/BancoTeste.h"
#include "ui/Dialogo.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>

using db::Decimal;

namespace {
double cpuProcesso()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double segundos = argc > 1 ? std::max(0.1, atof(argv[1])) : 3.0;
    TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("fechamento_nfce_bench")));
    dfe::defineDiretorioSchemas(QStringLiteral(VAREJO_SCHEMAS_NFE));
    const auto &t = fakes::certificadosTeste();
    const dfe::Csc csc{1, QStringLiteral("123456789012345678901234567890123456")};
    // The authority keeps its connections, as the real ones do: the till's sales go on one TLS
    // connection. BENCH_SEM_MANTER set: one connection (and handshake) per call.
    fakes::FakeSefaz fake(!qEnvironmentVariableIsSet("BENCH_SEM_MANTER"));
    fake.defineCsc(csc.id, csc.codigo);
    fake.atende(QStringLiteral("SP"), dfe::Modelo::NFCe, dfe::Ambiente::Homologacao);
    nfce::TComponenteNFCe comp;
    comp.Config.uf = QStringLiteral("SP");
    comp.Config.certificado = dfe::CertificadoA1::carregaPfx(t.clientePfx, t.senhaPfx);
    comp.Config.caBundle = t.caPem;
    comp.Config.tempoLimiteMs = 10000;
    comp.Csc = csc;
    comp.Configurado = true;
    TDialogo::DefinirRespondedor([](const TPedidoDialogo &) { return TRespostaDialogo::Botao(0); });

    teste::Banco banco = teste::BancoMigrado(QStringLiteral("fechamento_nfce_bench"));
    TDados dados;
    dados.Conexao.open(banco.params());
    dados.idEmpresa = 1;
    dados.idUsuario = 1;
    dados.idCaixa = 3;
    dados.Lote = 1;
    dados.TerminalCaixa = true;
    dados.nometerminal = QStringLiteral("CAIXA-BENCH");
    QTemporaryDir pasta(QStringLiteral("/tmp/fnb-XXXXXX"));
    dados.Sispath = pasta.path();
    auto &c = dados.Conexao;
    c.execute(QStringLiteral("DELETE FROM EMPRESA WHERE CODIGO = 1"));
    c.execute(QStringLiteral(
        "INSERT INTO EMPRESA (CODIGO, TIPO, RAZAO, FANTASIA, CNPJ, IE, CEP, ENDERECO, NUMERO, BAIRRO, CIDADE, UF, FONE, FUNDACAO, "
        "ID_CIDADE, ID_UF, CRT, EXIBE_ESTOQUE_FISCAL, ATIVAR_REFORMA) VALUES (1, 'JURÍDICA', 'EMPRESA TESTE LTDA', 'LOJA', "
        "'11.222.333/0001-81', '111111111119', '01001000', 'RUA DAS FLORES', '100', 'CENTRO', 'SAO PAULO', 'SP', '1133334444', "
        "CURRENT_DATE, 3550308, 35, 1, 'S', FALSE)"));
    c.execute(QStringLiteral("UPDATE OR INSERT INTO VENDAS_PARAMETROS (EMPRESA, AMBIENTE, CLIENTE_PADRAO, VERSAODF, TIPO_APLICATIVO) "
                             "VALUES (1, 1, 1, 3, 'N') MATCHING (EMPRESA)"));
    c.execute(QStringLiteral("DELETE FROM FORMA_PAGAMENTO WHERE CODIGO = 1"));
    c.execute(QStringLiteral("INSERT INTO FORMA_PAGAMENTO (CODIGO, DESCRICAO, TIPO, ATIVO) VALUES (1, 'DINHEIRO', 'D', 'S')"));
    c.execute(QStringLiteral("INSERT INTO VENDAS_TERMINAIS (NOME, SERIE, NUMERACAO_INICIAL, USAR_NUMERO_INICIAL, IMPRIME, TIPOIMPRESSORA, "
                             "MODELO, PORTA, COLUNAS, USAGAVETA, FLAG) VALUES ('CAIXA-BENCH', '1', 1, 'N', 'N', '2', 'EPSON', :P, 48, 'N', 'N')"),
              {{QStringLiteral("P"), QStringLiteral("file:") + pasta.filePath(QStringLiteral("p.bin"))}});
    c.execute(QStringLiteral("INSERT INTO IBPT (CODIGO, NACIONALFEDERAL, IMPORTADOSFEDERAL, ESTADUAL, MUNICIPAL) "
                             "VALUES ('22011000', '10.00', '20.00', '18.00', '2.50')"));
    for (int p = 1; p <= 20; ++p)
        c.execute(QStringLiteral("INSERT INTO PRODUTO (CODIGO, EMPRESA, DESCRICAO, UNIDADE, NCM, TIPO, ATIVO, PR_VENDA, PR_CUSTO, MARGEM, "
                                 "ULT_COMPRA, ULT_COMPRA_ANTERIOR, QTD_ATUAL, QTD_MIN, QTD_FISCAL, ALIQ_ICM, ALIQ_PIS, ALIQ_COF, GRUPO, "
                                 "DT_CADASTRO, CSTICMS, CSOSN, CFOP, CSTS, ORIGEM) VALUES (%1, 1, 'PRODUTO DE TESTE %1', 'UN', '22011000', "
                                 "'PRODUTO', 'S', 1.25, 1, 0, 0, 0, 0, 0, 100000, 0, 0, 0, 1, CURRENT_DATE, '0102', '102', '5102', '49', 0)")
                      .arg(p));
    c.commit();

    std::vector<double> tempos, cpus;
    // Work of the engine per sale that the machine's load does not change: page writes (each a
    // synchronous disk write with forced writes), transactions and statements.
    double escritas = 0, transacoes = 0, comandos = 0;
    QElapsedTimer geral;
    geral.start();
    int venda = 1000;
    int falhas = 0;
    while (geral.nsecsElapsed() < qint64(segundos * 1e9) || tempos.size() < 5) {
        ++venda;
        c.execute(QStringLiteral("INSERT INTO VENDAS_MASTER (CODIGO, SITUACAO, FKEMPRESA, NOME, ID_CLIENTE, FK_VENDEDOR, FK_USUARIO, SUBTOTAL, "
                                 "DESCONTO, ACRESCIMO, TOTAL, DINHEIRO, TROCO, DATA_EMISSAO) VALUES (:V, 'X', 1, 'CONSUMIDOR', 1, 1, 1, 25, "
                                 "0, 0, 25, 30, 5, CURRENT_DATE)"),
                  {{QStringLiteral("V"), venda}});
        for (int i = 1; i <= 20; ++i)
            c.execute(QStringLiteral("INSERT INTO VENDAS_DETALHE (CODIGO, FKVENDA, ITEM, ID_PRODUTO, QTD, PRECO, VALOR_ITEM, VDESCONTO, "
                                     "ACRESCIMO, TOTAL) VALUES (:C, :V, :I, :I, 1, 1.25, 1.25, 0, 0, 1.25)"),
                      {{QStringLiteral("C"), venda * 100 + i}, {QStringLiteral("V"), venda}, {QStringLiteral("I"), i}});
        c.execute(QStringLiteral("INSERT INTO VENDAS_FPG (CODIGO, VENDAS_MASTER, ID_FORMA, TIPO, VALOR, FEZ_TEF) VALUES (:V, :V, 1, 'D', 30, 'N')"),
                  {{QStringLiteral("V"), venda}});
        c.commit();
        const auto contAntes = c.counters();
        QElapsedTimer um;
        um.start();
        const double cpuAntes = cpuProcesso();
        fechamento::TDesfechoVenda d(dados, venda, comp);
        d.ConfigurarComponente = [](nfce::TComponenteNFCe &) {};
        d.Dinheiro = [] { return true; };
        bool ok = false;
        if (qEnvironmentVariableIsSet("BENCH_DETALHE")) {
            QElapsedTimer e;
            e.start();
            auto &n = d.NFCe();
            d.SefazDisponivel();
            const double st = e.nsecsElapsed() / 1e6;
            n.ImportarPedido();
            const double im = e.nsecsElapsed() / 1e6;
            n.GerarNFCe(n.NumeroDaNota());
            const double ge = e.nsecsElapsed() / 1e6;
            n.EnviarGravarNFCe();
            const double en = e.nsecsElapsed() / 1e6;
            std::printf("status %.1f importar %.1f gerar %.1f enviar %.1f (rede %.1f)\n", st, im - st, ge - im, en - ge, comp.TempoRedeNs / 1e6);
            comp.TempoRedeNs = 0;
            ok = n.VendaFinalizada;
        } else {
            ok = d.Concluir() == fechamento::TFimConclusao::Finalizada;
        }
        tempos.push_back(double(um.nsecsElapsed()) / 1e6);
        cpus.push_back(cpuProcesso() - cpuAntes);
        const auto contDepois = c.counters();
        escritas += double(contDepois.pageWrites - contAntes.pageWrites);
        transacoes += double(contDepois.nextTransaction - contAntes.nextTransaction);
        comandos += double(contDepois.statements - contAntes.statements);
        if (!ok)
            ++falhas;
    }
    std::sort(tempos.begin(), tempos.end());
    const double p50 = tempos[tempos.size() / 2];
    const double p90 = tempos[std::min(tempos.size() - 1, tempos.size() * 9 / 10)];
    std::printf("Venda de 20 itens, F10 ate a NFC-e autorizada e impressa: p50 %.2f ms, p90 %.2f ms (%zu vendas, %d sem autorizar)\n", p50,
                p90, tempos.size(), falhas);
    // CPU of the whole process per sale (this thread, the fake authority's and the embedded
    // database engine's): what the sale costs with the waits for disk and for a busy machine left out.
    std::sort(cpus.begin(), cpus.end());
    std::printf("CPU do processo por venda: p50 %.2f ms, p90 %.2f ms\n", cpus[cpus.size() / 2],
                cpus[std::min(cpus.size() - 1, cpus.size() * 9 / 10)]);
    const double n = double(tempos.size());
    std::printf("Por venda: %.1f escritas de pagina, %.1f transacoes, %.1f comandos\n", escritas / n, transacoes / n, comandos / n);
    std::printf("Meta p50 < 60 ms: %s\n", p50 < 60.0 && falhas == 0 ? "atingida" : "NAO atingida");
    TDialogo::RemoverRespondedor();
    return falhas == 0 ? 0 : 1;
}
