// The slip module: configuration, titles from receivables, online registration and the
// write-off of a cancelled sale's slips against a scripted bank.
#include "finance/boleto/ModuloBoleto.h"
#include "finance/boleto/Retorno.h"
#include "finance/Titulos.h"
#include "fakes/AmostraCnab.h"
#include "platform/boleto/ClienteApi.h"
#include "platform/crypt/Segredo.h"
#include "core/data/ServicosVizinhos.h"
#include "tests/finance/Apoio.h"
#include "fakes/CertificadosTeste.h"
#include "fakes/FakeBanco.h"
#include "fakes/FakeSmtp.h"
#include "platform/mail/EnvioSMTP.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

using namespace financeiro::boleto;
using boleto::Ocorrencia;
using boleto::RespostaBanco;
using boleto::Titulo;
using fin_teste::D;
using fin_teste::inserir;

namespace {

// A bank whose answers each test scripts; it can look at the database while it is asked.
struct BancoRoteiro : boleto::ClienteBanco {
    std::function<QVector<RespostaBanco>(const QVector<Titulo> &, Ocorrencia)> roteiro;
    QVector<RespostaBanco> Enviar(const QVector<Titulo> &t, Ocorrencia o) override { return roteiro(t, o); }
};

RespostaBanco Ok(const QString &linha = {})
{
    RespostaBanco r;
    r.httpCode = 200;
    r.nossoNumero = "123";
    r.linhaDigitavel = linha;
    r.json = "{\"ok\":true}";
    return r;
}
RespostaBanco Recusa()
{
    RespostaBanco r;
    r.httpCode = 400;
    r.codRetorno = "E01";
    r.msgRetorno = "Recusado";
    r.rejeicoes << boleto::Rejeicao{"12", "CEP invalido", "02"};
    return r;
}

class Modulo : public fin_teste::Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        cripto::definirPastaSegredos(chaves.path());
        CriaPastasBoleto(programa.path());
        modulo = std::make_unique<TdtmCBR>(*dados, programa.path());
        modulo->DefinirFabricaCliente([this](const Configuracao &) {
            auto b = std::make_unique<BancoRoteiro>();
            b->roteiro = roteiro;
            return b;
        });
    }
    void TearDown() override
    {
        InstalarModuloBoleto(nullptr);
        modulo.reset();
        Base::TearDown();
    }
    void configura(QVariantHash extra)
    {
        QVariantHash l = NovaConfiguracao(1, programa.path());
        l["TIPOCOBRANCA"] = "cobBradesco";
        l["CNAB"] = "CNAB 400";
        l["AGENCIA"] = 1234;
        l["CONTA"] = "12345";
        l["CARTEIRA"] = "09";
        for (auto it = extra.begin(); it != extra.end(); ++it)
            l[it.key()] = it.value();
        GravaConfiguracao(c(), l);
    }
    int receber(int codigo, int venda = 0, const char *status = nullptr)
    {
        inserir(c(), "CRECEBER", {{"CODIGO", codigo}, {"FKCLIENTE", 50}, {"FKEMPRESA", 1}, {"DOC", "B"}, {"VALOR", D("150.75")},
                                  {"VRECEBIDO", D("0")}, {"JUROS", D("0")}, {"DESCONTO", D("0")}, {"VL_RESTANTE", D("150.75")},
                                  {"SITUACAO", "A"}, {"TIPO", "T"}, {"DATA", QDate(2025, 3, 1)},
                                  {"DTVENCIMENTO", QDate(2025, 3, 10)}, {"FK_VENDA", venda > 0 ? QVariant(venda) : QVariant()},
                                  {"REGISTRO_STATUS", status ? QVariant(status) : QVariant()}});
        c().commit();
        dados->UpdateTipoBoleto(codigo);
        c().commit();
        return codigo;
    }
    QString status(int codigo)
    {
        return um("SELECT REGISTRO_STATUS FROM CRECEBER WHERE CODIGO = :C", {{"C", codigo}}).toString().trimmed();
    }
    QString falha(const std::function<void()> &f)
    {
        try {
            f();
        } catch (const ErroCobranca &e) {
            return e.mensagem();
        }
        return {};
    }

    QTemporaryDir chaves, programa;
    std::unique_ptr<TdtmCBR> modulo;
    std::function<QVector<RespostaBanco>(const QVector<Titulo> &, Ocorrencia)> roteiro;
};

TEST_F(Modulo, Configuracao)
{
    EXPECT_EQ(falha([&] { modulo->ConfigurarBoleta(); }), "Configuração da cobrança não foi efetuada, favor corrigir.");
    configura({{"TIPOCOBRANCA", "cobXpto"}});
    EXPECT_TRUE(falha([&] { modulo->ConfigurarBoleta(); })
                    .startsWith("Instituição de cobrança \"cobXpto\" inválida ou não suportada nesta versão."));

    struct Caso {
        const char *cnab;
        int ambiente, layout;
        bool cnab400, homologacao;
        int layoutFinal;
    } casos[] = {{"CNAB 400", 1, 8, true, true, 8}, {"CNAB 240", 0, 11, false, false, 0}, {"", 2, 10, false, false, 10},
                 {"cnab 400", 1, -1, false, true, 0}};
    for (const Caso &k : casos) {
        configura({{"FORMA_REGISTRO", "A"}, {"TIPOCOBRANCA", "cobItau"}, {"WS_CLIENT_ID", "id"}, {"CNAB", k.cnab},
                   {"WS_AMBIENTE", k.ambiente}, {"LAYOUT_IMPRESSAO", k.layout}, {"DIRENVIA", "/nao/existe"}});
        const Configuracao &cfg = modulo->ConfigurarBoleta();   // online: folders not tested
        EXPECT_EQ(cfg.cnab400, k.cnab400) << k.cnab;
        EXPECT_EQ(cfg.homologacao, k.homologacao) << k.ambiente;
        EXPECT_EQ(cfg.layout, k.layoutFinal);
        EXPECT_EQ(cfg.versaoApi, "V2");
    }
    // file registration: the folders must exist
    configura({{"FORMA_REGISTRO", "C"}, {"DIRRECEBE", "/nao/existe"}});
    EXPECT_TRUE(falha([&] { modulo->ConfigurarBoleta(); }).startsWith("Diretório de Retorno não existe"));
    configura({{"FORMA_REGISTRO", "C"}, {"DIRENVIA", "/nao/existe"}});
    EXPECT_TRUE(falha([&] { modulo->ConfigurarBoleta(); }).startsWith("Diretório de Remessa não existe"));
}

TEST_F(Modulo, TituloDoReceber)
{
    c().execute("UPDATE PESSOA SET CNPJ = '123.456.789-09', CEP = '88000100', CELULAR1 = '', FONE1 = '4833330000', "
                "EMAIL1 = 'sem-arroba' WHERE CODIGO = 50");
    c().commit();
    const int r = receber(1);
    configura({{"COBACEITE", " sim"}, {"PERC_MULTA", QVariant::fromValue(D("2"))}, {"DIAS_PROTESTO", 5}});
    modulo->ConfigurarBoleta();
    Titulo t = modulo->MontarTituloCREceber(modulo->LinhasReceber({r}).value(0));
    EXPECT_EQ(t.especieDoc, "DM");
    EXPECT_EQ(t.documentoImpresso, "B");          // the typed document is what the slip prints
    EXPECT_EQ(boleto::EspecieMoeda("9"), "R$");   // the currency's code prints as its sign
    EXPECT_TRUE(t.aceite);
    EXPECT_FALSE(t.numeroDocumento.isEmpty());
    EXPECT_EQ(t.nossoNumero, t.numeroDocumento);
    EXPECT_EQ(t.valor, D("150.75"));
    EXPECT_EQ(t.sacado.cnpjCpf, "12345678909");
    EXPECT_EQ(t.sacado.cep, "88000100");
    EXPECT_EQ(t.sacado.fone, "4833330000");
    EXPECT_TRUE(t.sacado.email.isEmpty());
    EXPECT_EQ(t.percentualMulta, D("2"));
    EXPECT_EQ(t.dataMulta, QDate(2025, 3, 11));
    EXPECT_FALSE(t.dataJuros.isValid());
    EXPECT_EQ(t.dataProtesto, QDate(2025, 3, 15));
    EXPECT_TRUE(boleto::LinhaValida(t.linhaDigitavel));
    EXPECT_EQ(t.codigoBarras.left(3), "237");

    // Banco do Brasil: wallet in front of the number only with file registration
    configura({{"TIPOCOBRANCA", "cobBancoDoBrasil"}, {"CNAB", "CNAB 240"}, {"CONVENIO", "1234567"}, {"CARTEIRA", "17"}, {"COBACEITE", "N"}});
    modulo->ConfigurarBoleta();
    t = modulo->MontarTituloCREceber(modulo->LinhasReceber({r}).value(0));
    EXPECT_EQ(t.nossoNumero, "17" + t.numeroDocumento);
    EXPECT_FALSE(t.aceite);
    configura({{"TIPOCOBRANCA", "cobBancoDoBrasilAPI"}, {"CONVENIO", "1234567"}, {"CARTEIRA", "17"},
               {"FORMA_REGISTRO", "A"}, {"WS_CLIENT_ID", "x"}});
    modulo->ConfigurarBoleta();
    EXPECT_EQ(modulo->MontarTituloCREceber(modulo->LinhasReceber({r}).value(0)).nossoNumero, t.numeroDocumento);
}

TEST_F(Modulo, RegistroTresTitulosDoisConfirmados)
{
    configura({{"FORMA_REGISTRO", "A"}, {"TIPOCOBRANCA", "cobItau"}, {"WS_CLIENT_ID", "id"}, {"AGENCIA", 57}, {"CARTEIRA", "110"}});
    QList<int> codigos{receber(1), receber(2), receber(3)};
    modulo->ConfigurarBoleta();
    QVector<Titulo> titulos;
    for (const QVariantHash &l : modulo->LinhasReceber(codigos))
        titulos << modulo->MontarTituloCREceber(l);
    const QString linhaBanco = titulos.at(0).linhaDigitavel;
    roteiro = [&](const QVector<Titulo> &t, Ocorrencia o) {
        EXPECT_EQ(o, Ocorrencia::Registro);
        EXPECT_EQ(t.size(), 3);
        return QVector<RespostaBanco>{Ok(linhaBanco), Recusa(), Ok()};
    };
    QString msg;
    EXPECT_FALSE(modulo->RegistrarBoletosOnline(titulos, codigos, msg));
    EXPECT_EQ(status(1), "R");
    EXPECT_EQ(status(2), "E");
    EXPECT_EQ(status(3), "R");
    EXPECT_EQ(conta("SELECT COUNT(*) FROM BOLETO_GERENCIADOR WHERE STATUS = 'REGISTRADO'"), 2);
    EXPECT_EQ(conta("SELECT COUNT(*) FROM BOLETO_GERENCIADOR WHERE FK_CRECEBER = 2"), 0);
    EXPECT_TRUE(msg.startsWith("Falha no registro online de 1 boleto(s):\r\nDocumento " + titulos.at(1).numeroDocumento));
    EXPECT_TRUE(msg.contains("12 - CEP invalido 02"));
    EXPECT_TRUE(um("SELECT REGISTRO_HISTORICO FROM CRECEBER WHERE CODIGO = 1").toString().startsWith("Registrado online"));

    // a line with a wrong check digit from the bank is refused, not stored
    QString ruim = linhaBanco;
    ruim[ruim.size() - 1] = QChar(u'0' + (ruim.back().digitValue() + 1) % 10);
    roteiro = [&](const QVector<Titulo> &, Ocorrencia) { return QVector<RespostaBanco>{Ok(ruim)}; };
    QVector<Titulo> um_{titulos.at(1)};
    EXPECT_FALSE(modulo->RegistrarBoletosOnline(um_, {2}, msg));
    EXPECT_EQ(status(2), "E");
    EXPECT_TRUE(msg.contains("Linha digitável devolvida pelo banco é inválida"));
    EXPECT_EQ(conta("SELECT COUNT(*) FROM BOLETO_GERENCIADOR"), 2);

    // no HTTP code at all (time-out): the title stays as sent, to be asked about next time
    roteiro = [&](const QVector<Titulo> &, Ocorrencia) { return QVector<RespostaBanco>{RespostaBanco{}}; };
    EXPECT_FALSE(modulo->RegistrarBoletosOnline(um_, {2}, msg));
    EXPECT_TRUE(msg.startsWith("O banco não devolveu retorno do registro online. Verifique o arquivo de log em Boleto\\Logs."));
    EXPECT_EQ(status(2), "S");
    EXPECT_EQ(conta("SELECT COUNT(*) FROM BOLETO_GERENCIADOR WHERE FK_CRECEBER = 2 AND STATUS = 'ENVIADO'"), 1);
    // a 200 that names no title is no answer either; the next attempt asks first (the bank
    // does not have it: 404) and only then sends it
    QVector<Ocorrencia> pedidos;
    roteiro = [&](const QVector<Titulo> &, Ocorrencia o) {
        pedidos << o;
        RespostaBanco r;
        r.httpCode = o == Ocorrencia::Consulta ? 404 : 200;
        return QVector<RespostaBanco>{r};
    };
    EXPECT_FALSE(modulo->RegistrarBoletosOnline(um_, {2}, msg));
    EXPECT_EQ(pedidos, (QVector<Ocorrencia>{Ocorrencia::Consulta, Ocorrencia::Registro}));
    EXPECT_EQ(status(2), "S");
    // a title registered before is filled from what is stored, the bank is not asked
    roteiro = [&](const QVector<Titulo> &, Ocorrencia) -> QVector<RespostaBanco> {
        ADD_FAILURE() << "bank asked";
        return {};
    };
    QVector<Titulo> primeiro{titulos.at(0)};
    primeiro[0].linhaDigitavel.clear();
    EXPECT_TRUE(modulo->RegistrarBoletosOnline(primeiro, {1}, msg)) << msg.toStdString();
    EXPECT_EQ(boleto::SoDigitos(primeiro[0].linhaDigitavel), boleto::SoDigitos(linhaBanco));
    QVector<Titulo> vazio;
    EXPECT_FALSE(modulo->RegistrarBoletosOnline(vazio, {}, msg));
    EXPECT_EQ(msg, "Nenhum título na lista para registrar.");
}

TEST_F(Modulo, BaixaDaVendaPeloGancho)
{
    configura({{"FORMA_REGISTRO", "A"}, {"TIPOCOBRANCA", "cobItau"}, {"WS_CLIENT_ID", "id"}, {"AGENCIA", 57}, {"CARTEIRA", "110"}});
    receber(1, 9, "R");
    receber(2, 9, "P");
    receber(3, 9, "E");
    receber(4, 9, "S");   // sent without an answer: the bank may have it
    InstalarModuloBoleto(modulo.get());
    ASSERT_TRUE(servicos::OnBaixarBoletosVenda);
    db::Connection outra;
    outra.open(banco.params());
    roteiro = [&](const QVector<Titulo> &t, Ocorrencia o) {
        EXPECT_EQ(o, Ocorrencia::Baixa);
        EXPECT_EQ(t.size(), 3);
        // the request is on record (committed) before the bank is asked
        EXPECT_EQ(outra.scalar("SELECT COUNT(*) FROM CRECEBER WHERE REGISTRO_STATUS = 'P'").toInt(), 3);
        outra.commit();
        return QVector<RespostaBanco>{Ok(), Recusa(), Ok()};
    };
    QString msg;
    EXPECT_FALSE(servicos::OnBaixarBoletosVenda(9, msg));
    EXPECT_EQ(status(1), "B");
    EXPECT_EQ(status(2), "P");
    EXPECT_EQ(status(3), "E");
    EXPECT_EQ(status(4), "B");
    EXPECT_EQ(msg, "O banco não confirmou a baixa da cobrança:\r\ntítulo 2: E01 Recusado\r\n");
    // no answer: stays 'P'
    roteiro = [&](const QVector<Titulo> &, Ocorrencia) { return QVector<RespostaBanco>{RespostaBanco{}}; };
    EXPECT_FALSE(servicos::OnBaixarBoletosVenda(9, msg));
    EXPECT_EQ(msg, "O banco não respondeu ao pedido de baixa da cobrança.");
    EXPECT_EQ(status(2), "P");
    // nothing left to write off, or another sale: true without asking the bank
    roteiro = [&](const QVector<Titulo> &, Ocorrencia) -> QVector<RespostaBanco> {
        ADD_FAILURE() << "bank asked";
        return {};
    };
    EXPECT_TRUE(servicos::OnBaixarBoletosVenda(8, msg));
    EXPECT_TRUE(msg.isEmpty());
    outra.close();
}

// The bank's API on 127.0.0.1 through the module's own client (EnderecosBoleto.ini, sealed
// credentials, the test CA's client certificate): a refusal stops the slips with the bank's
// message; confirmed slips get their PDF in Boleto/PDF and the manager row points at it.
TEST_F(Modulo, EmissaoPeloBancoFalsoPdfEGerenciador)
{
    fakes::FakeBanco banco(QStringLiteral("cobItau"));
    banco.escreverEnderecos(programa.path());
    QDir().mkpath(programa.filePath("Relatorio"));
    QFile::copy(QStringLiteral(VAREJO_RELATORIOS "/BoletoPadrao.xml"), programa.filePath("Relatorio/BoletoPadrao.xml"));
    configura({{"FORMA_REGISTRO", "A"}, {"TIPOCOBRANCA", "cobItau"}, {"WS_AMBIENTE", 1}, {"WS_CLIENT_ID", fakes::FakeBanco::clientId()},
               {"WS_CLIENT_SECRET", fakes::FakeBanco::clientSecret()}, {"WS_ARQ_PFX", fakes::certificadosTeste().clientePfx},
               {"WS_SENHA_PFX", fakes::certificadosTeste().senhaPfx}, {"AGENCIA", 57}, {"CARTEIRA", "109"}});
    receber(1);
    receber(2);
    receber(3);
    TdtmCBR m(*dados, programa.path());
    using A = fakes::FakeBanco::Acao;
    banco.roteiro({A::Confirmar, A::Recusar, A::Confirmar});
    TdtmCBR::Emissao e;
    QString msg;
    EXPECT_FALSE(m.EmitirBoletos({1, 2, 3}, e, msg));
    EXPECT_EQ(status(1), "R");
    EXPECT_EQ(status(2), "E");
    EXPECT_EQ(status(3), "R");
    EXPECT_TRUE(msg.contains("4001 - Pagador com CPF/CNPJ invalido pagador.documento"));
    EXPECT_EQ(conta("SELECT COUNT(*) FROM BOLETO_GERENCIADOR WHERE STATUS = 'REGISTRADO' AND PATH_PDF_BOLETO IS NULL"), 2);
    EXPECT_TRUE(QDir(m.PastaPdf()).entryList({"*.pdf"}).isEmpty());

    banco.roteiro({A::Confirmar});
    ASSERT_TRUE(m.EmitirBoletos({2}, e, msg)) << msg.toStdString();
    EXPECT_EQ(status(2), "R");
    ASSERT_EQ(e.pdfs.size(), 1);
    EXPECT_TRUE(QFile::exists(e.pdfs[0]));
    EXPECT_EQ(um("SELECT PATH_PDF_BOLETO FROM BOLETO_GERENCIADOR WHERE FK_CRECEBER = 2").toString(), e.pdfs[0]);
    EXPECT_EQ(um("SELECT NOSSO_NUMERO FROM BOLETO_GERENCIADOR WHERE FK_CRECEBER = 2").toString(), "0000000004");
    EXPECT_TRUE(boleto::LinhaValida(e.titulos[0].linhaDigitavel));
    EXPECT_EQ(e.titulos[0].linhaDigitavel, boleto::LinhaDigitavel(boleto::CodigoDaLinha(
                                               um("SELECT LINHA_DIGITAVEL FROM BOLETO_GERENCIADOR WHERE FK_CRECEBER = 2").toString())));

    // a bad line from the bank: the title is refused, nothing printed
    receber(4);
    banco.roteiro({A::LinhaInvalida});
    EXPECT_FALSE(m.EmitirBoletos({4}, e, msg));
    EXPECT_EQ(status(4), "E");
    // a registered slip is reprinted from what is stored: the bank is not asked again
    const int pedidos = int(banco.pedidos().size());
    ASSERT_TRUE(m.EmitirBoletos({3}, e, msg)) << msg.toStdString();
    EXPECT_EQ(int(banco.pedidos().size()), pedidos);
}

// The bank's faults through the module's own client: the bank records the title and then the
// answer is garbage, a 500 or nothing within the time-out. The title stays as sent; the next F7
// asks the bank by its "nosso número" and prints what the bank has, without a second
// registration; a third F7 reprints from what is stored without asking the bank.
TEST_F(Modulo, RegistroSemRespostaConsultaAntesDeReenviar)
{
    using A = fakes::FakeBanco::Acao;
    QDir().mkpath(programa.filePath("Relatorio"));
    QFile::copy(QStringLiteral(VAREJO_RELATORIOS "/BoletoPadrao.xml"), programa.filePath("Relatorio/BoletoPadrao.xml"));
    const struct {
        A falha;
        const char *nome;
    } casos[] = {{A::GravarELixo, "200 ilegível"}, {A::GravarE500, "500 depois de gravar"}, {A::GravarEAtrasar, "tempo esgotado"}};
    int codigo = 0;
    for (const auto &k : casos) {
        SCOPED_TRACE(k.nome);
        fakes::FakeBanco banco(QStringLiteral("cobItau"));
        banco.escreverEnderecos(programa.path());
        banco.atrasoMs(2500);
        configura({{"FORMA_REGISTRO", "A"}, {"TIPOCOBRANCA", "cobItau"}, {"WS_AMBIENTE", 1}, {"WS_CLIENT_ID", "id"},
                   {"AGENCIA", 57}, {"CARTEIRA", "109"}});
        modulo->DefinirFabricaCliente([&](const Configuracao &cfg) {
            boleto::CredenciaisApi cred;
            cred.clientId = fakes::FakeBanco::clientId();
            cred.clientSecret = fakes::FakeBanco::clientSecret();
            cred.arqPfx = fakes::certificadosTeste().clientePfx;
            cred.senhaPfx = fakes::certificadosTeste().senhaPfx;
            cred.timeoutMs = 800;
            return boleto::CriarClienteApi(cfg.instituicao->id, *boleto::LerEnderecosBoleto(programa.path(), cfg.instituicao->id, true),
                                           cred, cfg.conta, false);
        });
        receber(++codigo);
        TdtmCBR::Emissao e;
        QString msg;
        banco.roteiro({k.falha});
        EXPECT_FALSE(modulo->EmitirBoletos({codigo}, e, msg));
        EXPECT_TRUE(msg.contains("sem resposta do banco")) << msg.toStdString();
        EXPECT_EQ(status(codigo), "S");
        EXPECT_TRUE(e.pdfs.isEmpty());
        EXPECT_EQ(banco.titulosGravados(), 1);
        // the next F7: asked by "nosso número", found, printed; one registration in all
        banco.roteiro({});
        ASSERT_TRUE(modulo->EmitirBoletos({codigo}, e, msg)) << msg.toStdString();
        EXPECT_EQ(banco.registrosRecebidos(), 1);
        EXPECT_EQ(banco.pedidos().last().metodo, "GET");
        EXPECT_EQ(status(codigo), "R");
        ASSERT_EQ(e.pdfs.size(), 1);
        EXPECT_TRUE(QFile::exists(e.pdfs[0]));
        EXPECT_TRUE(boleto::LinhaValida(e.titulos[0].linhaDigitavel));
        EXPECT_EQ(conta("SELECT COUNT(*) FROM BOLETO_GERENCIADOR WHERE FK_CRECEBER = :C", {{"C", codigo}}), 1);
        // reprinting a registered slip never goes to the bank
        const int antes = int(banco.pedidos().size());
        ASSERT_TRUE(modulo->EmitirBoletos({codigo}, e, msg)) << msg.toStdString();
        EXPECT_EQ(int(banco.pedidos().size()), antes);
        EXPECT_EQ(e.titulos[0].linhaDigitavel,
                  boleto::LinhaDigitavel(boleto::CodigoDaLinha(
                      um("SELECT LINHA_DIGITAVEL FROM BOLETO_GERENCIADOR WHERE FK_CRECEBER = :C", {{"C", codigo}}).toString())));
    }

    // not recorded and no answer: the query finds nothing (404) and the title is sent then; a
    // query that is not answered sends nothing
    fakes::FakeBanco banco(QStringLiteral("cobItau"));
    banco.escreverEnderecos(programa.path());
    banco.atrasoMs(2500);
    receber(++codigo);
    TdtmCBR::Emissao e;
    QString msg;
    banco.roteiro({A::Atrasar});
    EXPECT_FALSE(modulo->EmitirBoletos({codigo}, e, msg));
    EXPECT_EQ(banco.titulosGravados(), 0);
    banco.roteiro({A::Erro500});
    EXPECT_FALSE(modulo->EmitirBoletos({codigo}, e, msg));
    EXPECT_TRUE(msg.contains("não respondeu à consulta")) << msg.toStdString();
    EXPECT_EQ(banco.registrosRecebidos(), 1);
    EXPECT_EQ(status(codigo), "S");
    banco.roteiro({});
    ASSERT_TRUE(modulo->EmitirBoletos({codigo}, e, msg)) << msg.toStdString();
    EXPECT_EQ(banco.registrosRecebidos(), 2);
    EXPECT_EQ(banco.titulosGravados(), 1);
    EXPECT_EQ(status(codigo), "R");
}

// A return file settles a slip: it leaves no mark on the receivable, and the list's F7 on the
// next open title makes and registers that one slip only.
TEST_F(Modulo, RetornoSemMarcaEF7SoNoTituloAberto)
{
    fakes::FakeBanco banco(QStringLiteral("cobItau"));
    banco.escreverEnderecos(programa.path());
    QDir().mkpath(programa.filePath("Relatorio"));
    QFile::copy(QStringLiteral(VAREJO_RELATORIOS "/BoletoPadrao.xml"), programa.filePath("Relatorio/BoletoPadrao.xml"));
    inserir(c(), "PLANO", {{"CODIGO", 300}, {"DESCRICAO", "BOLETOS"}, {"DC", "C"}});
    c().execute("UPDATE EMPRESA SET ID_PLANO_BOLETO = 300 WHERE CODIGO = 1");
    c().commit();
    const QString dirRet = programa.filePath("retorno");
    QDir().mkpath(dirRet);
    configura({{"FORMA_REGISTRO", "A"}, {"TIPOCOBRANCA", "cobItau"}, {"CODBANCO", 341}, {"CNAB", "CNAB 400"}, {"WS_AMBIENTE", 1},
               {"WS_CLIENT_ID", fakes::FakeBanco::clientId()}, {"WS_CLIENT_SECRET", fakes::FakeBanco::clientSecret()},
               {"WS_ARQ_PFX", fakes::certificadosTeste().clientePfx}, {"WS_SENHA_PFX", fakes::certificadosTeste().senhaPfx},
               {"AGENCIA", 57}, {"CARTEIRA", "109"}, {"DIRRECEBE", dirRet}});
    receber(1);
    receber(2);
    TdtmCBR m(*dados, programa.path());   // the module's own client, to the fake bank
    // the first printed and registered before; the return pays it
    TdtmCBR::Emissao e;
    QString msg;
    ASSERT_TRUE(m.EmitirBoletos({1}, e, msg)) << msg.toStdString();
    EXPECT_EQ(banco.registrosRecebidos(), 1);
    inserir(c(), "CBR_REMESSA_TITULOS", {{"ID_EMPRESA", 1}, {"ID_CBR_REMESSA", 1}, {"ID_CBR_TITULOS", 1},
                                         {"NBOLETO", um("SELECT NBOLETO FROM CRECEBER WHERE CODIGO = 1")},
                                         {"CLI_RAZAOSOCIAL", "MARIA DA SILVA"}, {"VALOR", D("150.75")}});
    c().commit();
    const QString nb1 = um("SELECT NBOLETO FROM CRECEBER WHERE CODIGO = 1").toString();
    QFile f(QDir(dirRet).filePath("itau.RET"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(fakes::RetornoCnab400(341, 1, QDate(2025, 3, 13), {{nb1, nb1, "06", "150.75", "150.75"}}));
    f.close();
    ASSERT_EQ(TCbrRETORNO(*dados, m).Importar(), 1);
    EXPECT_EQ(um("SELECT SITUACAO FROM CRECEBER WHERE CODIGO = 1").toString(), "T");
    EXPECT_EQ(conta("SELECT COUNT(*) FROM CRECEBER WHERE FLAG = 'S'"), 0);
    // the user marks the open title and presses F7: one slip, one registration
    financeiro::TMarcas marcas(c(), financeiro::Lado::Receber, dados->idUsuario);
    marcas.Definir({1, 2}, true);   // even a settled title marked by hand
    const std::vector<int> marcados = marcas.Marcados(50, true);
    EXPECT_EQ(marcados, std::vector<int>{2});
    ASSERT_TRUE(m.EmitirBoletos({1, 2}, e, msg)) << msg.toStdString();
    EXPECT_EQ(e.titulos.size(), 1);
    EXPECT_EQ(banco.registrosRecebidos(), 2);
    EXPECT_EQ(status(2), "R");
    // nothing open among the chosen: no slip, nothing sent
    EXPECT_FALSE(m.EmitirBoletos({1}, e, msg));
    EXPECT_EQ(banco.registrosRecebidos(), 2);
}

TEST_F(Modulo, SemRegistroOnlinePdfEGerenciadorSemStatus)
{
    QDir().mkpath(programa.filePath("Relatorio"));
    QFile::copy(QStringLiteral(VAREJO_RELATORIOS "/BoletoCarne.xml"), programa.filePath("Relatorio/BoletoCarne.xml"));
    configura({{"LAYOUT_IMPRESSAO", 1}});
    receber(1);
    TdtmCBR m(*dados, programa.path());
    TdtmCBR::Emissao e;
    QString msg;
    ASSERT_TRUE(m.EmitirBoletos({1}, e, msg));
    EXPECT_EQ(status(1), "");
    EXPECT_EQ(conta("SELECT COUNT(*) FROM BOLETO_GERENCIADOR WHERE STATUS IS NULL AND FK_CRECEBER = 1"), 1);
    EXPECT_TRUE(QFile::exists(um("SELECT PATH_PDF_BOLETO FROM BOLETO_GERENCIADOR WHERE FK_CRECEBER = 1").toString()));
    EXPECT_EQ(um("SELECT LINHA_DIGITAVEL FROM BOLETO_GERENCIADOR WHERE FK_CRECEBER = 1").toString(), e.titulos[0].linhaDigitavel);
}

// The slips mailed in the company's name (not the customer's), to the customer with a copy to the
// company, as PDF attachments; without a company e-mail nothing is sent.
TEST_F(Modulo, EmailEmNomeDaEmpresaComCopia)
{
    QDir().mkpath(programa.filePath("Relatorio"));
    QFile::copy(QStringLiteral(VAREJO_RELATORIOS "/BoletoPadrao.xml"), programa.filePath("Relatorio/BoletoPadrao.xml"));
    fakes::FakeSmtp smtp(fakes::FakeSmtp::Modo::TlsImplicito);
    TEnvioSMTP::DefinirCadeiaCertificados(fakes::certificadosTeste().caPem);
    c().execute("UPDATE OR INSERT INTO VENDAS_PARAMETROS (EMPRESA, EMAILHOST, EMAILPORTA, EMAILUSER, EMAILSENHA, EMAILSSL, EMAILTLS) "
                "VALUES (1, '127.0.0.1', :P, 'loja@exemplo.com.br', 'abcdefghijklmnop', 'S', 'N') MATCHING (EMPRESA)",
                {{"P", QString::number(smtp.porta())}});
    c().commit();
    configura({});
    receber(1);
    TdtmCBR m(*dados, programa.path());
    TdtmCBR::Emissao e;
    QString msg;
    ASSERT_TRUE(m.EmitirBoletos({1}, e, msg));
    m.EnviarEmal("Cliente@Exemplo.com.br", "MARIA DA SILVA", e.titulos);
    EXPECT_TRUE(smtp.mensagens().empty());   // the company has no e-mail
    c().execute("UPDATE EMPRESA SET EMAIL = ' Loja@Exemplo.com.br ' WHERE CODIGO = 1");
    c().commit();
    m.EnviarEmal("Cliente@Exemplo.com.br", "MARIA DA SILVA", e.titulos);
    const auto ms = smtp.mensagens();
    ASSERT_EQ(ms.size(), 1u);
    EXPECT_EQ(ms[0].para, (QStringList{"cliente@exemplo.com.br", "loja@exemplo.com.br"}));
    const QString dadosMsg = QString::fromUtf8(ms[0].dados);
    QString de;
    for (const QString &l : dadosMsg.split("\r\n"))
        if (l.startsWith("From:"))
            de = l;
    EXPECT_TRUE(de.contains("LOJA TESTE LTDA")) << de.toStdString();
    EXPECT_FALSE(de.contains("MARIA"));
    EXPECT_TRUE(dadosMsg.contains("Boleto -MARIA DA SILVA"));
    EXPECT_TRUE(dadosMsg.contains("boleto-" + e.titulos[0].numeroDocumento + ".pdf"));
    EXPECT_TRUE(dadosMsg.contains("application/pdf"));
}

} // namespace
