// The SAT list's actions at the device (the emulator): sending a listed coupon, sending all,
// cancelling only a sent coupon, with the supervisor, the retry by session and the refusals.
#include "platform/crypt/Segredo.h"
#include "fiscal/taxfiles/sat/AcoesSat.h"
#include "payment/sat/CupomSat.h"
#include "fiscal/taxfiles/sat/DMSat.h"
#include "platform/sat/DispositivoSat.h"
#include "tests/payment/Apoio.h"
#include "tests/support/CupomSatLista.h"

using namespace apoio_fpg;
using namespace satlista;

namespace {

// Each test runs the real list actions against the test database and the SAT emulator. SetUp
// replaces the static hooks for printing, dialogs and device creation with lambdas that capture
// this fixture, so a test can read what was asked (pedidos) and printed (extratos) and can choose
// the device (dispositivo).
class AcoesSat : public FixtureFechamento {
protected:
    void SetUp() override
    {
        FixtureFechamento::SetUp();
        // The secrets folder has to be set before protegerSegredo is called for the activation
        // code in the row below.
        cripto::definirPastaSegredos(pasta);
        // The emulator's sessions belong to the class, not to an instance, so they outlive a test.
        // Without this call a session of an earlier test could still be known here.
        sat::EmuladorSat::esquecerSessoes();
        c().execute(QStringLiteral("UPDATE EMPRESA SET CRT = '1', IE = '123456789', FANTASIA = 'BOA VISTA' WHERE CODIGO = 1"));
        inserir(c(), QStringLiteral("VENDAS_PARAMETROS"), {{"EMPRESA", 1}, {"TIPO_APLICATIVO", "S"}, {"CFE_VERSAO", "0,08"},
                                                           {"CODIGO_ATIVACAO", cripto::protegerSegredo(QStringLiteral("12345678"))},
                                                           {"CODIGO_VINCULACAO", "SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT"},
                                                           {"CLIENTE_PADRAO", 1}, {"AMBIENTE", 1}});
        inserir(c(), QStringLiteral("VENDAS_TERMINAIS"), {{"NOME", "CAIXA01"}, {"TIPO_SAT_DLL", "satDinamico_cdecl"}, {"MODELO_SAT_DLL", "S"}});
        if (c().scalar(QStringLiteral("SELECT COUNT(*) FROM CONFIG")).toInt() == 0)
            inserir(c(), QStringLiteral("CONFIG"), {{"CNPJ", "99.888.777/0001-66"}, {"EMPRESA", "SOFTWARE HOUSE"}});
        inserir(c(), QStringLiteral("PRODUTO"), {{"CODIGO", 10}, {"DESCRICAO", "PAO DE QUEIJO"}});
        c().commit();
        sat::TCupomSat::OnImprimirExtrato = [this](const QString &t) { extratos << t; };
        // A dialog that offers "Sim" gets the index of the button named in resposta; any other
        // dialog, such as a plain notice, gets button 0. The question is recorded as "title /
        // text" before it is answered.
        TDialogo::DefinirRespondedor([this](const TPedidoDialogo &p) {
            pedidos << p.Titulo + QStringLiteral(" / ") + p.Texto;
            return TRespostaDialogo::Botao(p.Opcoes.indexOf(QStringLiteral("Sim")) >= 0 ? int(p.Opcoes.indexOf(resposta)) : 0);
        });
        // The factory looks at dispositivo when a device is created, not when the module is
        // configured. That is why a test can swap the device after calling modulo().
        sat::TDMSat::OnCriarDispositivo = [this](const sat::TConfiguracaoSat &) -> std::unique_ptr<sat::DispositivoSat> {
            if (dispositivo)
                return dispositivo();
            return std::make_unique<sat::EmuladorSat>();
        };
    }
    void TearDown() override
    {
        // The hooks are static and hold a pointer to this fixture, so they must be cleared before
        // it is destroyed.
        sat::TDMSat::OnCriarDispositivo = nullptr;
        sat::TCupomSat::OnImprimirExtrato = nullptr;
        TDialogo::DefinirRespondedor(nullptr);
        FixtureFechamento::TearDown();
    }
    // Sale `v` of 42.30 paid in cash with its coupon row (state `situacao`) of code v * 10.
    void cupomDaVenda(int v, const char *situacao)
    {
        // All codes derive from v so that several sales can coexist: sale 41 gets coupon 410, item
        // 4100, payment form 101 and payment 411. The one item, 3 x 14.10, equals the 42.30 of the
        // sale, the coupon and the payment.
        venda(v, "42.30");
        c().execute(QStringLiteral("UPDATE VENDAS_MASTER SET ID_CLIENTE = 1, DINHEIRO = 50 WHERE CODIGO = :V"), {{QStringLiteral("V"), v}});
        inserir(c(), QStringLiteral("NFCE_MASTER"), {{"CODIGO", v * 10}, {"FK_VENDA", v}, {"NUMERO", v}, {"SITUACAO", situacao}, {"MODELO", "59"},
                                                    {"TOTAL", D("42.30")}, {"DESCONTO", D("0")}, {"ID_CLIENTE", 1}, {"FKEMPRESA", 1},
                                                    {"FK_CAIXA", 2}, {"DATA_EMISSAO", QDate::currentDate()},
                                                    {"TRIB_FED", D("0")}, {"TRIB_EST", D("0")}, {"TRIB_MUN", D("0")}, {"TRIB_IMP", D("0")}});
        inserir(c(), QStringLiteral("NFCE_DETALHE"), {{"CODIGO", v * 100}, {"FKVENDA", v * 10}, {"ITEM", 1}, {"ID_PRODUTO", 10}, {"CFOP", "5102"},
                                                     {"UNIDADE", "UN"}, {"NCM", "19059090"}, {"CST", "000"}, {"CSOSN", "102"},
                                                     {"CST_PIS", "49"}, {"CST_COFINS", "49"}, {"QTD", D("3")}, {"PRECO", D("14.10")},
                                                     {"VALOR_ITEM", D("42.30")}, {"VDESCONTO", D("0")}, {"OUTROS", D("0")}, {"TOTAL", D("42.30")}});
        forma(60 + v, "DINHEIRO", "D");
        pagamento(v * 10 + 1, v, 60 + v, "D", "42.30");
        c().commit();
    }
    // The rows returned are a snapshot. After a send or a cancellation the list must be read again
    // to see the new state and key.
    TListaSat lista(QChar situacao)
    {
        TFiltroSat f;
        f.Empresa = 1;
        f.De = f.Ate = QDate::currentDate();
        f.Situacao = situacao;
        return CarregarListaSat(c(), f);
    }
    sat::TDMSat modulo() { sat::TDMSat m(*dados); m.ConfiguraSAT(QStringLiteral("CAIXA01")); return m; }
    // Reads the state from the database, so the assertions do not depend on a list row held in
    // memory.
    QString situacao(int codigo) { return c().scalar(QStringLiteral("SELECT SITUACAO FROM NFCE_MASTER WHERE CODIGO = :K"), {{QStringLiteral("K"), codigo}}).toString(); }
    // Turns a refusal into "title / message", and gives an empty string when f ends normally. Only
    // ErroAcaoSat is caught; another exception goes through and fails the test.
    static QString recusa(const std::function<void()> &f)
    {
        try {
            f();
        } catch (const ErroAcaoSat &e) {
            return e.Titulo() + QStringLiteral(" / ") + e.Mensagem();
        }
        return QString();
    }

    teste::CupomSatNaLista cupomSat;
    QStringList pedidos, extratos;
    QString resposta = QStringLiteral("Sim");
    // While this is empty the factory gives a plain emulator.
    std::function<std::unique_ptr<sat::DispositivoSat>()> dispositivo;
};

// A device answering as scripted, over the emulator.
class DispositivoRoteiro : public sat::EmuladorSat {
public:
    QString status = QStringLiteral("1|08000|SAT em operacao||");
    bool perderResposta = false;   // throws after the device did the work
    QString consultarSat(int) override { return status; }
    QString cancelarUltimaVenda(int s, const QString &a, const QString &k, const QByteArray &d) override
    {
        // The emulator must do its work before the throw: the cancellation is then recorded at the
        // device while the caller gets only an error.
        const QString r = sat::EmuladorSat::cancelarUltimaVenda(s, a, k, d);
        if (perderResposta)
            throw sat::ErroSat("Tempo esgotado na comunicação com o SAT");
        return r;
    }
};

} // namespace

TEST_F(AcoesSat, SendOnlySavedOrOfflineAndSendAllStopsAtAStatusWithout8000)
{
    cupomDaVenda(41, "O");
    cupomDaVenda(42, "O");
    cupomDaVenda(43, "T");
    sat::TDMSat m = modulo();
    const TLinhaSat transmitido = lista(QLatin1Char('T')).Linhas.at(0);
    // Coupon 430 was inserted as "T" and never went to the device, so the refusal rests on the
    // row's state alone.
    EXPECT_EQ(recusa([&] { EnviarCupom(*dados, m, transmitido); }),
              QStringLiteral("Atenção / Só é possível enviar os documentos gravados ou em contingência!"));

    TListaSat contingencia = lista(QLatin1Char('O'));
    ASSERT_EQ(contingencia.Linhas.size(), 2u);
    EnviarCupom(*dados, m, contingencia.Linhas[0]);
    EXPECT_EQ(situacao(410), QStringLiteral("T"));
    EXPECT_EQ(c().scalar(QStringLiteral("SELECT CHAVE FROM NFCE_MASTER WHERE CODIGO = 410")).toString().size(), 44);

    // Send all: the second row meets a device that is not in operation.
    cupomDaVenda(44, "O");
    // 410 has left this tab, so reading again gives 420 and the new 440.
    contingencia = lista(QLatin1Char('O'));
    ASSERT_EQ(contingencia.Linhas.size(), 2u);
    // Counts devices created, not coupons. The first two answer normally, which is enough for 420
    // to be sent; from the third on the status is 08098, and the refusal falls on 440. If a send
    // came to open a different number of devices, this limit would have to change.
    int chamadas = 0;
    dispositivo = [&]() -> std::unique_ptr<sat::DispositivoSat> {
        auto d = std::make_unique<DispositivoRoteiro>();
        if (++chamadas > 2)
            d->status = QStringLiteral("1|08098|SAT bloqueado||");
        return d;
    };
    // The device's raw status line is the message, shown unaltered.
    EXPECT_EQ(recusa([&] { EnviarTodos(*dados, m, contingencia, contingencia.Linhas[0]); }), QStringLiteral("Erro / 1|08098|SAT bloqueado||"));
    EXPECT_EQ(situacao(420), QStringLiteral("T")) << "sent before the refusal";
    EXPECT_EQ(situacao(440), QStringLiteral("O"));
}

TEST_F(AcoesSat, CancelOnlySentWithSupervisorAndRecoverALostAnswer)
{
    cupomDaVenda(41, "O");
    sat::TDMSat m = modulo();
    // The coupon is really sent rather than inserted as "T", because the emulator must know the
    // sale before it can cancel it.
    EnviarCupom(*dados, m, lista(QLatin1Char('O')).Linhas.at(0));
    TLinhaSat linha = lista(QLatin1Char('T')).Linhas.at(0);

    // Only the state differs from the sent row. The empty callback shows that the state is refused
    // before any authorisation is asked.
    TLinhaSat gravado = linha;
    gravado.Situacao = QStringLiteral("G");
    EXPECT_EQ(recusa([&] { CancelarCupom(*dados, m, gravado, {}); }),
              QStringLiteral("Erro / Não é possível efetuar o cancelamento deste cupom eletrônico"));

    // Not a supervisor and no authorisation: nothing happens.
    dados->eSupervisor = false;
    QStringList motivos;
    // A denied authorisation is not an error: the call returns an empty XML and throws nothing.
    EXPECT_TRUE(CancelarCupom(*dados, m, linha, [&](const QString &motivo) { motivos << motivo; return false; }).isEmpty());
    EXPECT_EQ(motivos, QStringList{QStringLiteral("Cancelar um cupom fiscal já emitido.")});
    EXPECT_EQ(situacao(410), QStringLiteral("T"));

    // The answer is lost after the device cancelled: the retry takes it by session.
    dispositivo = [] {
        auto d = std::make_unique<DispositivoRoteiro>();
        d->perderResposta = true;
        return std::unique_ptr<sat::DispositivoSat>(std::move(d));
    };
    EXPECT_EQ(recusa([&] { CancelarCupom(*dados, m, linha, [](const QString &) { return true; }); }),
              QStringLiteral("Erro / Tempo esgotado na comunicação com o SAT"));
    // Device and database now disagree: the emulator has cancelled, but the row stays "T" because
    // no answer arrived to be stored. This is what makes a retry possible.
    EXPECT_EQ(situacao(410), QStringLiteral("T"));
    // The retry gets a new emulator instance, which can still find the earlier cancellation
    // because sessions are shared by the class.
    dispositivo = nullptr;
    pedidos.clear();
    const QByteArray xml = CancelarCupom(*dados, m, linha, [](const QString &) { return true; });
    EXPECT_TRUE(xml.contains("chCanc=\"CFe" + linha.Chave.toLatin1() + "\"")) << xml.constData();
    EXPECT_EQ(situacao(410), QStringLiteral("C"));
    EXPECT_EQ(c().scalar(QStringLiteral("SELECT XML_CANCELAMENTO FROM NFCE_MASTER WHERE CODIGO = 410")).toString().toUtf8(), xml);
    EXPECT_EQ(pedidos, (QStringList{QStringLiteral("Confirmação / Confirmar o cancelamento do documento fiscal?"),
                                    QStringLiteral("Pronto / Cancelamento realizado com sucesso!")}));
    // The lost attempt and its retry together count as one cancellation.
    EXPECT_EQ(sat::EmuladorSat::vendasEmitidas(), 2) << "one coupon, one cancellation";
    // The list is not cleared in this test, so a single extract also shows that neither the send
    // nor the failed attempt printed one through this hook.
    ASSERT_EQ(extratos.size(), 1);
    EXPECT_TRUE(extratos[0].contains(QStringLiteral("CANCELAMENTO")));

    // F5 on the cancelled coupon reprints the cancellation extract.
    linha.Situacao = QStringLiteral("C");
    pedidos.clear();
    EXPECT_TRUE(ReimprimirCupom(*dados, linha));
    EXPECT_EQ(pedidos, QStringList{QStringLiteral("Confirmação / Confirmar reimpressão do comprovante?")});
    ASSERT_EQ(extratos.size(), 2);
    EXPECT_EQ(extratos[1], extratos[0]);
}

TEST_F(AcoesSat, AKeyThatIsNotTheDevicesLastIsRefused)
{
    cupomDaVenda(41, "O");
    cupomDaVenda(42, "O");
    sat::TDMSat m = modulo();
    const TListaSat o = lista(QLatin1Char('O'));
    // 410 goes first and 420 second, which leaves 420 as the device's last sale and 410 as the one
    // that can no longer be cancelled.
    EnviarCupom(*dados, m, o.Linhas.at(0));
    EnviarCupom(*dados, m, o.Linhas.at(1));
    // With a supervisor logged in no authorisation is needed, so the empty callback below is
    // enough.
    dados->eSupervisor = true;
    const TListaSat t = lista(QLatin1Char('T'));
    // Picks the row by code, so the test does not depend on how the "T" tab is ordered.
    const TLinhaSat primeiro = t.Linhas.at(0).Codigo == 410 ? t.Linhas.at(0) : t.Linhas.at(1);
    const QString r = recusa([&] { CancelarCupom(*dados, m, primeiro, {}); });
    EXPECT_TRUE(r.startsWith(QStringLiteral("Erro / 7007 - "))) << qPrintable(r);
    EXPECT_EQ(situacao(410), QStringLiteral("T"));
}

// A program that did not hand in the coupon of a sale: sending and reprinting refuse, the row is
// left as it was.
TEST_F(AcoesSat, WithoutTheSaleCouponSendingAndReprintRefuse)
{
    // "G" is a state that may be sent, so the refusal below comes from the absent coupon and not
    // from the state.
    cupomDaVenda(51, "G");
    satlista::CupomDaLista = {};
    sat::TDMSat m = modulo();
    const TLinhaSat linha = lista(QLatin1Char('G')).Linhas.at(0);
    EXPECT_EQ(recusa([&] { EnviarCupom(*dados, m, linha); }), QStringLiteral("Erro / Cupom SAT indisponível."));
    EXPECT_EQ(recusa([&] { ReimprimirCupom(*dados, linha); }), QStringLiteral("Erro / Cupom SAT indisponível."));
    EXPECT_EQ(situacao(510), QStringLiteral("G"));
    EXPECT_TRUE(extratos.isEmpty());
}
