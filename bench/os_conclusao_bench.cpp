// Finishing, billing, receiving and messaging a service order from its screens, offscreen, the
// questions answered by the dialog service's responder and the service invoices sent to the fake
// on 127.0.0.1.
//   os_conclusao_bench [fraction]
// On 50,000 orders and 20,000 products (times the fraction), orders of 20 items (10 services of
// two service-list codes with a technician, 10 parts with stock) and a required custom field
// filled. Figures, each the median of five:
//   finalizar_ms  F3 in the editor: the questions, the custom fields, the transition with stock
//                 and commission (message and billing offers declined); goal 300 ms;
//   faturar_ms    F8 on the concluded order: the NF-e draft of the parts, the review hook, the
//                 two NFS-e groups authorised by the fake; goal 1500 ms;
//   receber_ms    the receive dialog confirming cash with change, customer credit and a static
//                 PIX (the PIX window answered by its hook): three ReceberOS; goal 250 ms;
//   mensagem_ms   the message dialog filling the template, checking the number, queueing the
//                 message and writing the event; goal 60 ms.

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "bench/Carga.h"
#include "platform/crypt/Segredo.h"
#include "core/data/Dados.h"
#include "core/reports/MensagemZap.h"
#include "dfe/ValidadorSchema.h"
#include "fakes/CertificadosTeste.h"
#include "fakes/FakeNfse.h"
#include "services/nfse/DmNFSe.h"
#include "services/orders/OSController.h"
#include "services/orders/OSNFSe.h"
#include "services/orders/ui/FaturarOS.h"
#include "services/orders/ui/FrmCadOS.h"
#include "services/orders/ui/FrmReceberOS.h"
#include "services/orders/ui/FrmWhatsOS.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>

#include <algorithm>
#include <cstdio>

using carga::insercao;
using carga::laco;
using carga::percentil;
using carga::v;
using os::TOSController;

namespace {

QString n(int i) { return QString::number(i); }
// Keeps the fraction of a millisecond, which `elapsed()` would cut off.
double ms(const QElapsedTimer &r) { return r.nsecsElapsed() / 1e6; }

// Yes to every question except the offers that open another step (message, billing and receiving
// after finishing or billing, closing the order as invoiced).
TRespostaDialogo responder(const TPedidoDialogo &p)
{
    // A plain notice is dismissed with button 0. Requests that are not messages skip this test and
    // go on to the list below.
    if (p.Especie == TPedidoDialogo::peMensagem && p.Tipo != tdPergunta)
        return TRespostaDialogo::Botao(0);
    // The offers are recognised by a piece of their text, case included. If a screen's wording
    // changes, its offer falls through to button 1 and the extra step runs inside the measured
    // time, so this list has to follow the screens.
    for (const char *nao : {"WhatsApp", "FATURAR agora", "RECEBER agora", "Marcar a OS como FATURADA", "encerrar a OS como FATURADA"})
        if (p.Texto.contains(QString::fromUtf8(nao)))
            return TRespostaDialogo::Botao(0);
    return TRespostaDialogo::Botao(1);
}

} // namespace

// Five orders are finished and then billed, five others are received, and one more is messaged
// five times. After each step the database, the fake's counter or the form's own result is
// checked, and a mismatch ends the run with 1. The figures are printed only at the end, so a run
// that prints them passed every check.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double fracao = argc > 1 ? std::max(0.001, QString::fromLatin1(argv[1]).toDouble()) : 1.0;
    // Text that is not a number has become fraction 0.001 by now, and both sizes then stop at 500.
    const int ordens = std::max(500, int(50000 * fracao));
    const int produtos = std::max(500, int(20000 * fracao));
    const int rodadas = 5;
    // Installed before a window is opened: offscreen, a question without a responder would wait
    // for an answer that never comes.
    TDialogo::DefinirRespondedor(responder);
    dfe::defineDiretorioSchemas(QStringLiteral(VAREJO_SCHEMAS_NFE));
    const QString pasta = teste::PastaPrograma(QStringLiteral("os_conclusao_bench"));
    TLog::DefinirPastaPrograma(pasta);
    // Set before protegerSegredo is called for the certificate password below, so protecting and
    // later reading it use the same folder.
    cripto::definirPastaSegredos(pasta);
    teste::Banco banco = carga::bancoDoBench(QStringLiteral("os_conclusao_bench"));
    auto c = banco.conectar();
    const auto &cert = fakes::certificadosTeste();

    QElapsedTimer relogio;
    relogio.start();
    for (const char *t : {"VENDAS_PARAMETROS", "EMPRESA", "PESSOA", "FORMA_PAGAMENTO", "CONTAS"})
        c->execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
    c->execute(QStringLiteral("UPDATE OR INSERT INTO CIDADE (CODIGO, DESCRICAO, UF, CODUF) VALUES (3550308, 'SAO PAULO', 'SP', 35) MATCHING (CODIGO)"));
    // The issuer has to match the test certificate, hence its CNPJ here, and it sits in
    // municipality 3550308, the CIDADE row just written.
    laco(*c, 1, 1, insercao(*c, QStringLiteral("EMPRESA"),
                            {v("CODIGO", "1"), v("UF", "'SP'"), v("CRT", "3"), v("NFE_SERIE", "'1'"), v("USAR_NUMERO_INICIAL", "'N'"),
                             v("RAZAO", "'ASSISTENCIA TESTE LTDA'"), v("FANTASIA", "'ASSISTENCIA'"), v("CNPJ", "'" + cert.cnpj + "'"),
                             v("IE", "'111111111111'"), v("IM", "'12345'"), v("ENDERECO", "'AV PAULISTA'"), v("NUMERO", "'1000'"),
                             v("BAIRRO", "'BELA VISTA'"), v("CIDADE", "'SAO PAULO'"), v("ID_CIDADE", "3550308"), v("ID_UF", "35"),
                             v("CEP", "'01310100'"), v("FONE", "'1133334444'"), v("NFSE_AMBIENTE", "0"), v("ID_CAIXA_GERAL", "1"),
                             v("ID_PLANO_VENDA", "1"), v("COD_FPG_DINHEIRO", "1"), v("SUPER_TEF_ATIVO", "0"), v("API_PIX_BANCO", "5")}));
    c->execute(QStringLiteral("UPDATE EMPRESA SET ATIVAR_REFORMA = TRUE WHERE CODIGO = 1"));
    // The default customer is 99, the CONSUMIDOR FINAL row below, while the orders use customer
    // 10, who has a document and a full address for the invoices.
    c->execute(QStringLiteral("INSERT INTO VENDAS_PARAMETROS (EMPRESA, UF, AMBIENTE, GERA_FI_ES, CLIENTE_PADRAO, CAMINHO_CERTIFICADO, SENHACERTIFICADO, PATH_NFSE) "
                              "VALUES (1, 'SP', 2, 'N', 99, :CERT, :SENHA, :RAIZ)"),
               {{"CERT", cert.clientePfx}, {"SENHA", cripto::protegerSegredo(cert.senhaPfx)}, {"RAIZ", pasta + QStringLiteral("/NFSe")}});
    // Equal bounds run the statement once with :I = 10, so the loop helper doubles as a plain
    // insert with a chosen code.
    laco(*c, 10, 10, insercao(*c, QStringLiteral("PESSOA"),
                              {v("CODIGO", ":I"), v("EMPRESA", "1"), v("RAZAO", "'MARIA DA SILVA'"), v("FANTASIA", "'MARIA'"), v("CNPJ", "'529.982.247-25'"),
                               v("UF", "'SP'"), v("ISENTO", "'9'"), v("ENDERECO", "'RUA A'"), v("NUMERO", "'10'"), v("BAIRRO", "'CENTRO'"),
                               v("CODMUN", "3550308"), v("MUNICIPIO", "'SAO PAULO'"), v("CEP", "'01001000'"), v("CELULAR1", "'(48)99999-8888'"),
                               v("CLI", "'S'")}));
    // Technician 70 is named by the service items of the measured orders, and the 10 here gives
    // the finishing step a commission to work out.
    laco(*c, 70, 70, insercao(*c, QStringLiteral("PESSOA"), {v("CODIGO", ":I"), v("RAZAO", "'JOAO TECNICO'"), v("FANTASIA", "'JOAO'"), v("UF", "'SP'"),
                                                           v("TECNICO", "'S'"), v("COMISSAO_PADRAO", "10")}));
    laco(*c, 99, 99, insercao(*c, QStringLiteral("PESSOA"), {v("CODIGO", ":I"), v("RAZAO", "'CONSUMIDOR FINAL'"), v("UF", "'SP'")}));
    // No product here is a kit or a service, and a stock of 100,000 each cannot run out during the
    // bench. The barcode is 789 plus ten digits: product 1 gets 7890000000001.
    laco(*c, 1, produtos, insercao(*c, QStringLiteral("PRODUTO"), {v("CODIGO", ":I"), v("EMPRESA", "1"), v("DESCRICAO", "'PRODUTO ' || :I"),
                                                                   v("ATIVO", "'S'"), v("PR_VENDA", "20"), v("QTD_ATUAL", "100000"), v("SERVICO", "'N'"),
                                                                   v("COMPOSICAO", "'N'"), v("NCM", "'85177000'"), v("CFOP", "'5102'"),
                                                                   v("CFOP_EXTERNO", "'6102'"), v("CSTICMS", "'000'"), v("CST_EXTERNO", "'000'"),
                                                                   v("ALIQ_ICM", "18"), v("ALIQ_ICMS_EXTERNO", "12"), v("CSTS", "'01'"),
                                                                   v("ALIQ_PIS", "1.65"), v("ALIQ_COF", "7.6"), v("UNIDADE", "'UN'"),
                                                                   v("CODBARRA", "'789' || LPAD(:I, 10, '0')")}));
    // The two services, of two service-list codes.
    const int servico1 = produtos + 1, servico2 = produtos + 2;
    // The services come after the last product, so the MOD expressions that pick parts never reach
    // them. Their different codes, 14.01 and 07.01, are what splits an order's services into two
    // NFS-e.
    laco(*c, servico1, servico2, insercao(*c, QStringLiteral("PRODUTO"), {v("CODIGO", ":I"), v("EMPRESA", "1"), v("DESCRICAO", "'SERVICO ' || :I"),
                                                                          v("ATIVO", "'S'"), v("PR_VENDA", "10"), v("SERVICO", "'S'"), v("UNIDADE", "'UN'"),
                                                                          v("COD_SERVICO_LC116", "IIF(:I = " + n(servico1) + ", '14.01', '07.01')"),
                                                                          v("NCM_NBS", "'120012200'"), v("CCLASSTRIB", "'000001'"), v("ALIQ_ISS", "2")}));
    // The database may already hold these codes, so each is inserted only when its count is zero.
    for (int cfop : {5102, 6102, 5933})
        if (c->scalar(QStringLiteral("SELECT COUNT(*) FROM CFOP WHERE CODIGO = :C"), {{"C", cfop}}).toInt() == 0)
            c->execute(QStringLiteral("INSERT INTO CFOP (CODIGO, DESCRICAO) VALUES (:C, 'VENDA')"), {{"C", cfop}});
    c->execute(QStringLiteral("UPDATE OS_TIPO SET CIND_OP = '050101', FATURA_NFSE = 'S' WHERE CODIGO = 1"));
    // Other fields of type 1 are removed so that field 900, inserted next, is the only one the
    // finishing step can ask for.
    c->execute(QStringLiteral("DELETE FROM OS_TIPO_CAMPO WHERE FK_OS_TIPO = 1"));
    c->execute(QStringLiteral("INSERT INTO OS_TIPO_CAMPO (CODIGO, FK_OS_TIPO, NOME, ROTULO, TIPO_DADO, OBRIGATORIO, ORDEM, ATIVO) "
                              "VALUES (900, 1, 'SERIE', 'Número de série', 'C', 'S', 1, 'S')"));
    // The descriptions of these three payment methods are looked up later by exact text in
    // `linha`, so a change here has to be made there too.
    c->execute(QStringLiteral("INSERT INTO FORMA_PAGAMENTO (CODIGO, DESCRICAO, TIPO) VALUES (1, 'DINHEIRO', 'D')"));
    c->execute(QStringLiteral("INSERT INTO FORMA_PAGAMENTO (CODIGO, DESCRICAO, TIPO) VALUES (3, 'PIX', 'I')"));
    c->execute(QStringLiteral("INSERT INTO FORMA_PAGAMENTO (CODIGO, DESCRICAO, USA_CREDITO_CLIENTE) VALUES (5, 'CREDITO CLIENTE', 'S')"));
    // Register 5 is open and belongs to user 1, the same pair that is set in `dados` before the
    // screens are used.
    c->execute(QStringLiteral("INSERT INTO CONTAS (CODIGO, DESCRICAO, TIPO, SITUACAO, LOTE, ID_USUARIO) VALUES (5, 'CAIXA 01', 'S', 'A', 300, 1)"));
    // The credit of 10,000 is for customer 10, who owns the orders. The five receipts use 5 * 30 =
    // 150 of it.
    c->execute(QStringLiteral("INSERT INTO CLIENTE_CREDITO (CODIGO, TIPO, FK_CLIENTE, FKEMPRESA, DATA, VALOR, HISTORICO) "
                              "VALUES (900000001, 'G', 10, 1, CURRENT_DATE, 10000, 'CREDITO INICIAL')"));
    // The loaded orders, eight items each.
    laco(*c, 1, ordens, insercao(*c, QStringLiteral("OS_MASTER"),
                                 {v("CODIGO", ":I"), v("SITUACAO", "DECODE(MOD(:I, 5), 0, 'F', 1, 'I', 2, 'C', 'A')"), v("FK_OS_TIPO", "1"),
                                  v("FK_EMPRESA", "1"), v("FK_CLIENTE", "10"), v("NOME", "'MARIA DA SILVA'"), v("TOTAL_GERAL", "160"),
                                  v("DATA_EMISSAO", "CURRENT_DATE - MOD(:I, 1500)")}));
    // Counting from 0 puts items 0 to 7 in order 1 and 8 to 15 in order 2. Five parts and three
    // services at 20 add up to the 160 written in each order.
    laco(*c, 0, ordens * 8 - 1, insercao(*c, QStringLiteral("OS_DETALHE"),
                                         {v("CODIGO", ":I + 1"), v("FK_OS_MASTER", ":I / 8 + 1"), v("TIPO", "IIF(MOD(:I, 8) < 5, 'P', 'S')"),
                                          v("FK_PRODUTO", "IIF(MOD(:I, 8) < 5, MOD(:I, " + n(produtos) + ") + 1, " + n(servico1) + ")"),
                                          v("QTD", "1"), v("PRECO", "20"), v("TOTAL", "20"), v("DISCRIMINACAO", "'ITEM ' || :I")}));
    // The orders finished and billed: 10 services (two codes, technician 70) and 10 parts; the
    // required custom field filled.
    const int primeira = ordens + 1, itemBase = ordens * 8 + 1;
    // These five orders follow the loaded ones and start open, since finishing is what gets
    // measured. Their totals are set by hand and match the items below: 10 services at 10 make
    // 100, 10 parts at 20 make 200, together 300.
    laco(*c, primeira, primeira + rodadas - 1,
         insercao(*c, QStringLiteral("OS_MASTER"),
                  {v("CODIGO", ":I"), v("SITUACAO", "'A'"), v("FK_OS_TIPO", "1"), v("FK_EMPRESA", "1"), v("FK_CLIENTE", "10"),
                   v("NOME", "'MARIA DA SILVA'"), v("DATA_EMISSAO", "CURRENT_DATE"), v("DATA_INICIO", "CURRENT_DATE"), v("SUBTOTAL", "300"),
                   v("SUBTOTAL_SERVICOS", "100"), v("SUBTOTAL_PECAS", "200"), v("TOTAL_SERVICOS", "100"), v("TOTAL_PRODUTOS", "200"),
                   v("TOTAL_MATERIAIS", "0"), v("TOTAL_GERAL", "300")}));
    // 100 rows, 20 to an order through :I / 20. The first ten of each are services that alternate
    // between the two codes by parity, five of each. The other ten are parts spread by the factor
    // 37: :I = 10 gives product 371.
    laco(*c, 0, rodadas * 20 - 1,
         insercao(*c, QStringLiteral("OS_DETALHE"),
                  {v("CODIGO", n(itemBase) + " + :I"), v("FK_OS_MASTER", n(primeira) + " + :I / 20"), v("TIPO", "IIF(MOD(:I, 20) < 10, 'S', 'P')"),
                   v("FK_PRODUTO", "IIF(MOD(:I, 20) < 10, IIF(MOD(:I, 2) = 0, " + n(servico1) + ", " + n(servico2) + "), MOD(:I * 37, " + n(produtos) + ") + 1)"),
                   v("FK_FUNCIONARIO", "IIF(MOD(:I, 20) < 10, 70, NULL)"), v("QTD", "1"), v("PRECO", "IIF(MOD(:I, 20) < 10, 10, 20)"),
                   v("TOTAL", "IIF(MOD(:I, 20) < 10, 10, 20)"), v("DISCRIMINACAO", "IIF(MOD(:I, 20) < 10, 'SERVICO ', 'PECA ') || :I"),
                   v("ALIQ_ISS", "IIF(MOD(:I, 20) < 10, 2, NULL)")}));
    // Gives each order a value for required field 900. Without it the editor would find the field
    // empty when finishing.
    laco(*c, primeira, primeira + rodadas - 1,
         insercao(*c, QStringLiteral("OS_CAMPO_VALOR"), {v("CODIGO", "800000000 + :I"), v("FK_OS", ":I"), v("FK_TIPO_OS_CAMPO", "900"), v("VALOR", "'SN' || :I")}));
    // The orders received (100.00 pending) and the one messaged.
    const int receber = primeira + rodadas, mensagem = receber + rodadas;
    // The bounds include both ends, so this makes six orders: five to receive and `mensagem` as
    // the last. With 50,000 loaded orders they are 50006 to 50010 and 50011. They start concluded
    // and have no items, only a total.
    laco(*c, receber, mensagem, insercao(*c, QStringLiteral("OS_MASTER"),
                                         {v("CODIGO", ":I"), v("SITUACAO", "'F'"), v("FK_OS_TIPO", "1"), v("FK_EMPRESA", "1"), v("FK_CLIENTE", "10"),
                                          v("NOME", "'MARIA DA SILVA'"), v("DATA_EMISSAO", "CURRENT_DATE"), v("TOTAL_GERAL", "100")}));
    // The screens work on another connection, opened below, which sees the load only once it is
    // committed.
    c->commit();
    carga::estatisticas(*c, {QStringLiteral("OS_MASTER"), QStringLiteral("OS_DETALHE"), QStringLiteral("PRODUTO")});
    std::printf("carga %.1f s (%d ordens, %d produtos)\n", relogio.elapsed() / 1000.0, ordens, produtos);

    TDados dados;
    // The global has to be set before a screen or controller call, and `dados` has to outlive them
    // all.
    Dados = &dados;
    dados.Conexao.open(banco.params());
    dados.idEmpresa = 1;
    dados.idUsuario = 1;
    dados.idCaixa = 5;
    dados.vUsuario = QStringLiteral("BENCH");
    TOSController::TUsarDados usar(dados);
    fakes::FakeNfse fake;
    // Sends the service invoices to the fake. It is set before `dm` is created and long before the
    // first billing.
    nfse::TClienteNacional::DefinirBase(nfse::Ambiente::Producao, fake.url());
    TDmNFSe dm(dados);
    dm.CasConfiaveis << cert.caPem;
    // Makes the order billing use this `dm` while `usarNFSe` lives, so both have to remain in
    // scope until the last FaturarOrdemServico.
    os::TUsarServicoNFSe usarNFSe(dm);
    int revisadas = 0;
    // Takes the place of the review window. It issues nothing itself: it counts the call and
    // answers whether the NF-e is already issued. The count is printed beside the billing figure,
    // one review per order making 5.
    os::OnRevisarNFeOS = [&](int nfe, QWidget *) {
        ++revisadas;
        return os::NFeEmitida(nfe);
    };
    TFalciraSelo::DefinirChave(QByteArrayLiteral("chave-do-bench"));

    // TRIM removes padding, so the comparison with "F" does not depend on how the column stores a
    // single letter.
    auto situacao = [&](int os) { return dados.Conexao.scalar(QStringLiteral("SELECT TRIM(SITUACAO) FROM OS_MASTER WHERE CODIGO = :C"), {{"C", os}}).toString(); };
    std::vector<double> finalizar, faturar, receberMs, mensagemMs;
    // Each round takes a new order, because finishing and billing change its state and could not
    // be repeated on the same one.
    for (int k = 0; k < rodadas; ++k) {
        const int os = primeira + k;
        {
            // The editor lives in its own block and is destroyed before the same order is billed.
            TfrmCadOS f(dados, os::TModoOS::Alterar, os, nullptr);
            f.show();
            // Handles the events left by `show()` first, so the cost of opening the window is not
            // counted as finishing.
            QApplication::processEvents();
            QElapsedTimer r;
            r.start();
            f.cxFinalizarClick();
            finalizar.push_back(ms(r));
            f.close();
        }
        // The click handler's outcome is not used here; the stored SITUACAO decides. An order that
        // is not 'F' could not go on to billing.
        if (situacao(os) != QLatin1String("F")) {
            std::fprintf(stderr, "a OS %d nao foi concluida (%s)\n", os, qPrintable(situacao(os)));
            return 1;
        }
        {
            // The fake's counter runs through all five orders, so only the difference around this
            // billing says how many invoices belong to it.
            const int antes = fake.emissoes();
            QElapsedTimer r;
            r.start();
            os::FaturarOrdemServico(os, os::TOrigemFaturamento::Editor);
            faturar.push_back(ms(r));
            const int nfe = dados.Conexao.scalar(QStringLiteral("SELECT COALESCE(FK_NFE, 0) FROM OS_MASTER WHERE CODIGO = :C"), {{"C", os}}).toInt();
            // Billing counts as done only with an NF-e linked to the order and exactly two new
            // NFS-e, one per service code.
            if (nfe <= 0 || fake.emissoes() - antes != 2) {
                std::fprintf(stderr, "a OS %d nao foi faturada (NF-e %d, NFS-e %d)\n", os, nfe, fake.emissoes() - antes);
                return 1;
            }
        }
    }
    for (int k = 0; k < rodadas; ++k) {
        const int os = receber + k;
        // Approves at once whatever the amount, so no PIX window opens and the figure contains no
        // waiting for a payment.
        os::TfrmReceberOS::OnReceberPix = [](TDados &, int, int, const db::Decimal &, QWidget *) {
            os::TCobrancaOS r;
            r.Aprovado = true;
            r.Nota = QStringLiteral("PIX ESTATICO");
            return r;
        };
        os::TfrmReceberOS f(dados, os);
        f.show();
        QApplication::processEvents();
        // Finds a payment row of the form by its description and gives -1 when the form does not
        // offer it. Searching by text avoids depending on the order of the rows.
        auto linha = [&](const char *descricao) {
            for (int i = 0; i < int(f.FFormas.size()); ++i)
                if (f.FFormas[size_t(i)].Descricao == QLatin1String(descricao))
                    return i;
            return -1;
        };
        QElapsedTimer r;
        r.start();
        // 30 credit, 40 PIX and 50 cash make 120 against the 100 pending. Only 30 of the cash is
        // needed, so 20 is change.
        f.DefinirValor(linha("CREDITO CLIENTE"), QStringLiteral("30"));
        f.DefinirValor(linha("PIX"), QStringLiteral("40"));
        f.DefinirValor(linha("DINHEIRO"), QStringLiteral("50"));
        f.Confirmar();
        receberMs.push_back(ms(r));
        const int pagos = dados.Conexao.scalar(QStringLiteral("SELECT COUNT(*) FROM OS_PAGAMENTO WHERE FK_OS = :C"), {{"C", os}}).toInt();
        // The three methods must leave exactly three payment rows, with the change adding none,
        // and FFez must show that the form completed the receipt.
        if (pagos != 3 || !f.FFez) {
            std::fprintf(stderr, "a OS %d recebeu %d pagamentos\n", os, pagos);
            return 1;
        }
    }
    for (int k = 0; k < rodadas; ++k) {
        QElapsedTimer r;
        r.start();
        // The form is built inside the timed span, unlike the editor and the receive dialog,
        // because filling the template is part of this figure. The same order serves all five
        // rounds.
        os::TfrmWhatsOS f(dados, mensagem, QStringLiteral("CONCLUSAO"), QString());
        // The same number as the customer's CELULAR1, set explicitly so the check of the number
        // has a complete one to work on.
        f.edtFone->setText(QStringLiteral("(48) 99999-8888"));
        const bool ok = f.Enviar();
        mensagemMs.push_back(ms(r));
        if (!ok) {
            std::fprintf(stderr, "a mensagem da OS %d nao foi enfileirada\n", mensagem);
            return 1;
        }
    }
    // 0.5 asks for the median of the five rounds, so a slow first round does not decide a figure.
    std::printf("finalizar_ms %.1f (meta 300)\n", percentil(finalizar, 0.5));
    std::printf("faturar_ms %.1f (meta 1500; %d NF-e revisadas)\n", percentil(faturar, 0.5), revisadas);
    std::printf("receber_ms %.1f (meta 250)\n", percentil(receberMs, 0.5));
    std::printf("mensagem_ms %.1f (meta 60)\n", percentil(mensagemMs, 0.5));
    return 0;
}
