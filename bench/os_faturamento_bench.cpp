// Billing the parts of a service order as an NF-e draft, and the pending-billing queries.
//   os_faturamento_bench [folder|-] [fraction]
// On 20,000 products and 5,000 orders (times the fraction), a 50-line order: 45 parts (two of
// them free text of 50.00 each), 5 materials, a parts discount of 10.00 and a materials discount
// of 3.00, a customer in another state and one frozen CFOP. Figures, each the median of seven:
//   rascunho_ms      FaturarPecasOS (number, header, 48 lines, CFOP check, commit); goal 300 ms;
//   pendente_p95_ms  FaturamentoPendente + FaturamentoCompleto of an order with 100 items and 10
//                    service-invoice rows; goal 15 ms.
// With a folder, the last draft is built from its rows by the NF-e class, signed and written as
// nfe.xml, with the signing certificate as cert.pem.

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "bench/Carga.h"
#include "bench/Grava.h"
#include "core/data/Dados.h"
#include "dfe/Assinador.h"
#include "dfe/GeradorNFe.h"
#include "dfe/ValidadorSchema.h"
#include "fakes/CertificadosTeste.h"
#include "fiscal/nfe/NotaNFe.h"
#include "services/orders/OSController.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>

using carga::insercao;
using carga::laco;
using carga::percentil;
using carga::v;
using os::TOSController;

using carga::grava;

namespace {

QString n(int i) { return QString::number(i); }

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Both a missing argument and a lone dash leave the folder empty, which skips the XML at the
    // end; the dash lets a fraction be given without writing files.
    const QString pasta = argc > 1 && QString::fromLocal8Bit(argv[1]) != QLatin1String("-") ? QString::fromLocal8Bit(argv[1]) : QString();
    const double fracao = argc > 2 ? std::max(0.001, QString::fromLatin1(argv[2]).toDouble()) : 1.0;
    const int produtos = std::max(500, int(20000 * fracao));
    // The floor of 100 keeps the number of orders above the seven that are billed, so the count of
    // remaining orders used in the ranges below stays positive.
    const int ordens = std::max(100, int(5000 * fracao));
    const int rodadas = 7;
    TDialogo::DefinirRespondedor([](const TPedidoDialogo &) { return TRespostaDialogo::Botao(0); });
    dfe::defineDiretorioSchemas(QStringLiteral(VAREJO_SCHEMAS_NFE));
    TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("os_faturamento_bench")));
    teste::Banco banco = carga::bancoDoBench(QStringLiteral("os_faturamento_bench"));
    auto c = banco.conectar();
    // The same test certificate supplies the company's CNPJ in the load and signs the XML at the
    // end, so issuer and signature agree. Changing one without the other would break that match.
    const auto &cert = fakes::certificadosTeste();

    QElapsedTimer relogio;
    relogio.start();
    // Detail rows go before their masters, and the company and people are emptied because the load
    // inserts them again under fixed codes.
    for (const char *t : {"NFE_DETALHE", "NFE_MASTER", "CONTADOR_FISCAL", "VENDAS_PARAMETROS", "EMPRESA", "PESSOA"})
        c->execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
    laco(*c, 1, 1, insercao(*c, QStringLiteral("EMPRESA"), {v("CODIGO", "1"), v("UF", "'SP'"), v("CRT", "3"), v("NFE_SERIE", "'1'"),
                                                          v("USAR_NUMERO_INICIAL", "'N'"), v("RAZAO", "'ASSISTENCIA TESTE LTDA'"),
                                                          v("FANTASIA", "'ASSISTENCIA'"), v("CNPJ", "'" + cert.cnpj + "'"), v("IE", "'111111111111'"),
                                                          v("ENDERECO", "'AV PAULISTA'"), v("NUMERO", "'1000'"), v("BAIRRO", "'BELA VISTA'"),
                                                          v("CIDADE", "'SAO PAULO'"), v("ID_CIDADE", "3550308"), v("ID_UF", "35"),
                                                          v("CEP", "'01310100'"), v("FONE", "'1133334444'")}));
    laco(*c, 1, 1, insercao(*c, QStringLiteral("VENDAS_PARAMETROS"), {v("EMPRESA", "1"), v("GERA_FI_ES", "'N'"), v("AMBIENTE", "2"), v("CLIENTE_PADRAO", "99")}));
    // The customer in Paraná.
    laco(*c, 1, 1, insercao(*c, QStringLiteral("PESSOA"), {v("CODIGO", "1"), v("EMPRESA", "1"), v("RAZAO", "'CLIENTE DO PARANA LTDA'"), v("UF", "'PR'"),
                                                         v("ISENTO", "'0'"), v("CNPJ", "'12.345.678/0001-95'"), v("IE", "'1234567850'"),
                                                         v("ENDERECO", "'RUA XV'"), v("NUMERO", "'1'"), v("BAIRRO", "'CENTRO'"), v("CODMUN", "4106902"),
                                                         v("MUNICIPIO", "'CURITIBA'"), v("CEP", "'80010000'")}));
    // Each product carries both sets of tax data: CFOP 5102 with ICMS 18 inside the state and CFOP
    // 6102 with 12 outside it. The company is in SP and the customer in PR, so the billed orders
    // are interstate sales.
    laco(*c, 1, produtos, insercao(*c, QStringLiteral("PRODUTO"), {v("CODIGO", ":I"), v("EMPRESA", "1"), v("DESCRICAO", "'PRODUTO ' || :I"),
                                                                   v("ATIVO", "'S'"), v("PR_VENDA", "10"), v("QTD_ATUAL", "1000"), v("SERVICO", "'N'"),
                                                                   v("COMPOSICAO", "'N'"), v("NCM", "'85177000'"), v("CFOP", "'5102'"),
                                                                   v("CFOP_EXTERNO", "'6102'"), v("CSTICMS", "'000'"), v("CST_EXTERNO", "'000'"),
                                                                   v("ALIQ_ICM", "18"), v("ALIQ_ICMS_EXTERNO", "12"), v("CSTS", "'01'"),
                                                                   v("ALIQ_PIS", "1.65"), v("ALIQ_COF", "7.6"), v("UNIDADE", "'UN'"),
                                                                   v("CODBARRA", "'789' || LPAD(:I, 10, '0')")}));
    // Covers the two CFOPs of the products and the 6108 frozen on one line of each billed order. A
    // code is inserted only when the table lacks it, so a row already there is neither duplicated
    // nor changed.
    for (int cfop : {5102, 6102, 6108})
        if (c->scalar(QStringLiteral("SELECT COUNT(*) FROM CFOP WHERE CODIGO = :C"), {{"C", cfop}}).toInt() == 0)
            c->execute(QStringLiteral("INSERT INTO CFOP (CODIGO, DESCRICAO) VALUES (:C, 'VENDA')"), {{"C", cfop}});
    // The two discounts are stored on each of these orders, so whichever order is billed carries
    // 10.00 off the parts and 3.00 off the materials.
    laco(*c, 1, ordens, insercao(*c, QStringLiteral("OS_MASTER"), {v("CODIGO", ":I"), v("SITUACAO", "'F'"), v("FK_OS_TIPO", "1"), v("FK_EMPRESA", "1"),
                                                                   v("FK_CLIENTE", "1"), v("NOME", "'CLIENTE'"), v("TOTAL_GERAL", "2000"),
                                                                   v("VL_DESC_PECAS", "10"), v("VL_DESC_MATERIAIS", "3")}));
    // Orders 1..rodadas are the ones billed: 45 parts (items 1 and 2 free text), 5 materials, the
    // third part with a frozen CFOP. The others carry 8 items each.
    laco(*c, 0, rodadas * 50 - 1, insercao(*c, QStringLiteral("OS_DETALHE"),
                                           {v("CODIGO", ":I + 1"), v("FK_OS_MASTER", ":I / 50 + 1"), v("TIPO", "IIF(MOD(:I, 50) < 45, 'P', 'M')"),
                                            v("FK_PRODUTO", "IIF(MOD(:I, 50) < 2, NULL, MOD(:I * 37, " + n(produtos) + ") + 1)"),
                                            v("QTD", "1"), v("PRECO", "IIF(MOD(:I, 50) < 2, 50, 20)"), v("TOTAL", "IIF(MOD(:I, 50) < 2, 50, 20)"),
                                            v("CFOP", "IIF(MOD(:I, 50) = 2, '6108', NULL)"), v("DISCRIMINACAO", "'PECA ' || :I")}));
    const int base = rodadas * 50 + 1;
    laco(*c, 0, (ordens - rodadas) * 8 - 1, insercao(*c, QStringLiteral("OS_DETALHE"),
                                                      {v("CODIGO", n(base) + " + :I"), v("FK_OS_MASTER", n(rodadas + 1) + " + :I / 8"),
                                                       v("TIPO", "IIF(MOD(:I, 8) < 5, 'P', 'S')"), v("FK_PRODUTO", "MOD(:I, " + n(produtos) + ") + 1"),
                                                       v("QTD", "1"), v("PRECO", "20"), v("TOTAL", "20")}));
    // The order of the pending figures: 100 items (half services), 10 service-invoice rows.
    const int pendente = ordens + 1, pBase = base + (ordens - rodadas) * 8;
    // Takes the code right after the last loaded order, 5001 at the default size, so its items and
    // invoices mix with no other order.
    laco(*c, 1, 1, insercao(*c, QStringLiteral("OS_MASTER"), {v("CODIGO", n(pendente)), v("SITUACAO", "'F'"), v("FK_OS_TIPO", "1"), v("FK_EMPRESA", "1"),
                                                            v("FK_CLIENTE", "1")}));
    // Even offsets are parts and odd ones services, 50 of each. At the default size the codes are
    // 40295 to 40394, and the invoice details below rely on this alternation.
    laco(*c, 0, 99, insercao(*c, QStringLiteral("OS_DETALHE"), {v("CODIGO", n(pBase) + " + :I"), v("FK_OS_MASTER", n(pendente)),
                                                              v("TIPO", "IIF(MOD(:I, 2) = 0, 'P', 'S')"), v("FK_PRODUTO", ":I + 1"), v("QTD", "1"),
                                                              v("PRECO", "20"), v("TOTAL", "20")}));
    // Nine of the ten rows get situation 2 and the last gets 4, so the pending queries meet both
    // values.
    laco(*c, 1, 10, insercao(*c, QStringLiteral("NFSE_MASTER"), {v("CODIGO", ":I"), v("FK_OS", n(pendente)), v("SITUACAO", "IIF(:I < 10, '2', '4')")}));
    // Links each of the 50 services to one invoice row, five to a row. The offset :I * 2 + 1 lands
    // on odd positions only: :I = 0 gives 40296 and :I = 49 gives 40394. Row 10, the one with
    // situation 4, holds offsets 19, 39, 59, 79 and 99.
    laco(*c, 0, 49, insercao(*c, QStringLiteral("NFSE_DETALHE"), {v("CODIGO", ":I + 1"), v("FK_NFSE", "MOD(:I, 10) + 1"),
                                                                v("FK_OS_DETALHE", n(pBase) + " + :I * 2 + 1")}));
    // The billing runs through the connection in dados, which sees this load only after the
    // commit.
    c->commit();
    carga::estatisticas(*c, {QStringLiteral("OS_MASTER"), QStringLiteral("OS_DETALHE"), QStringLiteral("PRODUTO"), QStringLiteral("NFE_MASTER"),
                             QStringLiteral("NFE_DETALHE"), QStringLiteral("NFSE_MASTER"), QStringLiteral("NFSE_DETALHE")});
    std::printf("carga %.1f s (%d produtos, %d ordens)\n", relogio.elapsed() / 1000.0, produtos, ordens);

    TDados dados;
    Dados = &dados;
    dados.Conexao.open(banco.params());
    dados.idEmpresa = 1;
    dados.idUsuario = 1;
    std::vector<double> rascunho, pend;
    os::TResultadoFaturamentoOS ultimo;
    // Each round bills another of the prepared orders, so no round meets a draft left by an
    // earlier one. All seven have the same shape, which makes their times comparable.
    for (int i = 1; i <= rodadas; ++i) {
        QElapsedTimer t;
        t.start();
        ultimo = TOSController::FaturarPecasOS(i);
        rascunho.push_back(t.nsecsElapsed() / 1e6);
        // An order has 50 lines, and the two free-text parts have no product, so 43 parts and 5
        // materials make the 48 expected. Any other result ends the run with code 1, before a
        // figure is printed for a billing that did less work. The sample is taken before this
        // test, so the check is not timed.
        if (!ultimo.Sucesso || ultimo.ItensFaturados != 48) {
            std::fprintf(stderr, "a OS %d nao foi faturada: %s (%d itens)\n", i, qPrintable(ultimo.Mensagem), ultimo.ItensFaturados);
            return 1;
        }
    }
    bool p = false, completo = false;
    // Both queries are timed together as one sample, a hundred times on the same order. Their last
    // answers are printed with the figure, so a change in the result shows up along with a change
    // in speed.
    for (int i = 0; i < 100; ++i) {
        QElapsedTimer t;
        t.start();
        p = TOSController::FaturamentoPendente(pendente);
        completo = TOSController::FaturamentoCompleto(pendente);
        pend.push_back(t.nsecsElapsed() / 1e6);
    }
    // The median keeps a slow first billing from setting the draft figure, while the 95th
    // percentile of the queries shows their slower runs.
    const double fr = percentil(rascunho, 0.5), fp = percentil(pend, 0.95);
    std::printf("rascunho_ms %.1f (meta 300)\n", fr);
    std::printf("pendente_p95_ms %.2f (meta 15; pendente %s, completo %s)\n", fp, p ? "sim" : "nao", completo ? "sim" : "nao");

    if (!pasta.isEmpty()) {
        QDir().mkpath(pasta);
        const QDir dir(pasta);
        nfe::TNotaNFe nota(dados);
        // ultimo holds the result of the last round, so this opens the draft of order 7 and reads
        // it back from its rows rather than from anything kept in memory by the billing.
        nota.Abrir(ultimo.CodigoNFe);
        // The number comes from the draft row just opened, so Abrir has to run first.
        dfe::Documento doc = nota.MontaNFe(nota.qryVenda->texto(QStringLiteral("NUMERO")));
        dfe::Certificado certificado = dfe::CertificadoA1::carregaPfx(cert.clientePfx, cert.senhaPfx);
        dfe::Assinador assinador(certificado);
        // Building and signing come after both figures were printed and affect neither.
        const dfe::NFeGerada gerada = dfe::geraNFe(doc, assinador, dfe::Csc{});
        grava(dir.filePath(QStringLiteral("nfe.xml")), gerada.xml);
        // The certificate is written beside the XML so that the signature can be checked from the
        // folder's own files.
        grava(dir.filePath(QStringLiteral("cert.pem")), certificado->certificadoPem());
        std::printf("nfe.xml: NF-e %s de %zu itens\n", qPrintable(nota.qryVenda->texto(QStringLiteral("NUMERO"))), doc.det.size());
    }
    return 0;
}
