// Recurring contracts: defaults, checks, saving, the model's line, ATIVO and the messages.
#include "Apoio.h"
#include "services/orders/OSContratos.h"

using namespace apoio_os;
using namespace os;

namespace {

class Contratos : public FixtureOS {};

// Covers a contract's life from defaults to deletion. The checks report one problem at a time, in
// a fixed order, and saving goes through the same checks.
TEST_F(Contratos, NovoEChecagensEmOrdem)
{
    const QDate hoje = QDate::currentDate();
    TContratoOS c0 = NovoContratoOS(hoje);
    EXPECT_EQ(c0.Periodicidade, 30);
    EXPECT_EQ(c0.Proxima, hoje.addDays(30));
    EXPECT_EQ(c0.Ativo, QStringLiteral("S"));
    ordem(10, "A", "150");
    ordem(11, "C");
    // Each row mends what the row before was refused for, so the messages prove the order:
    // description, model number, period, date, then whether the model exists and is not cancelled.
    struct Caso {
        const char *descricao;
        int modelo, periodo;
        bool comData;
        const char *msg;
    } casos[] = {
        {"  ", 0, 0, false, "Informe a descrição do contrato!"},
        {"X", 0, 0, false, "Informe o número da OS modelo!"},
        {"X", 10, 0, false, "Periodicidade mínima: 1 dia!"},
        {"X", 10, 1, false, "Informe a data da próxima geração!"},
        {"X", 99, 1, true, "OS modelo 99 não encontrada!"},
        {"X", 11, 1, true, "OS modelo 11 está CANCELADA - escolha outra."},
    };
    for (const auto &k : casos) {
        TContratoOS c = c0;
        c.Descricao = QString::fromLatin1(k.descricao);
        c.Modelo = k.modelo;
        c.Periodicidade = k.periodo;
        // The copy of c0 already has a date 30 days ahead, so the missing date has to be made by
        // clearing it.
        if (!k.comData)
            c.Proxima = QDate();
        QString msg;
        EXPECT_FALSE(ValidarContratoOS(c, msg));
        EXPECT_EQ(msg, QString::fromUtf8(k.msg));
        // Saving checks again by itself and throws, so a caller that skips ValidarContratoOS still
        // cannot store a bad contract.
        EXPECT_THROW(GravarContratoOS(c), std::runtime_error);
    }
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_RECORRENCIA")), 0);
    c0.Descricao = QStringLiteral(" manutencao mensal ");
    c0.Modelo = 10;
    const int cod = GravarContratoOS(c0);
    EXPECT_GT(cod, 0);
    const auto lista = ListarContratosOS();
    ASSERT_EQ(lista.size(), 1u);
    // Saving trims the description and puts it in capitals.
    EXPECT_EQ(lista[0].Descricao, QStringLiteral("MANUTENCAO MENSAL"));
    // The contract was never given a customer; the name comes from the model order.
    EXPECT_EQ(lista[0].Cliente, QStringLiteral("MARIA DA SILVA"));
    EXPECT_EQ(lista[0].Proxima, hoje.addDays(30));
    // The listed contract carries its code, so saving it updates the same row and returns the same
    // code instead of adding a second contract.
    TContratoOS alterado = lista[0];
    alterado.Periodicidade = 90;
    EXPECT_EQ(GravarContratoOS(alterado), cod);
    EXPECT_EQ(ListarContratosOS()[0].Periodicidade, 90);
    ExcluirContratoOS(cod);
    EXPECT_TRUE(ListarContratosOS().empty());
    // Deleting a contract must leave its model order in place.
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM OS_MASTER WHERE CODIGO = 10")), 1);
}

// The line under the model field has four outcomes: blank for 0, an error for an unknown or a
// cancelled order, and otherwise the customer with the total. Both errors share one colour, while
// the blank and the good line share the other.
TEST_F(Contratos, LinhaDoModelo)
{
    ordem(10, "A", "1234.5");
    ordem(11, "C");
    EXPECT_EQ(InfoModeloOS(0).Texto, QString());
    EXPECT_EQ(InfoModeloOS(0).Cor, 0x767676u);
    EXPECT_EQ(InfoModeloOS(99).Texto, QString::fromUtf8("OS modelo não encontrada!"));
    EXPECT_EQ(InfoModeloOS(99).Cor, 0xDB4444u);
    EXPECT_EQ(InfoModeloOS(11).Texto, QString::fromUtf8("OS modelo está CANCELADA!"));
    EXPECT_EQ(InfoModeloOS(11).Cor, 0xDB4444u);
    EXPECT_EQ(InfoModeloOS(10).Texto, QString::fromUtf8("Modelo: MARIA DA SILVA  ·  R$ 1.234,50"));
    EXPECT_EQ(InfoModeloOS(10).Cor, 0x767676u);
}

TEST_F(Contratos, AtivoPorRotulo)
{
    // Case, surrounding spaces and the accent do not matter. Empty text is accepted too and gives
    // an empty code, not N.
    const std::pair<const char *, const char *> casos[] = {{"Sim", "S"}, {"s", "S"}, {"Não", "N"}, {"Nao", "N"}, {" n ", "N"}, {"", ""}};
    for (const auto &[t, cod] : casos) {
        // Starting from "?" shows that the function writes the code even when the result is empty.
        QString c = QStringLiteral("?"), msg;
        EXPECT_TRUE(AtivoDoTextoContrato(QString::fromUtf8(t), c, msg)) << t;
        EXPECT_EQ(c, QLatin1String(cod)) << t;
    }
    QString c, msg;
    EXPECT_FALSE(AtivoDoTextoContrato(QStringLiteral("talvez"), c, msg));
    EXPECT_EQ(msg, QString::fromUtf8("Use Sim ou Não."));
    EXPECT_EQ(RotuloAtivoContrato(QStringLiteral("S")), QStringLiteral("Sim"));
    EXPECT_EQ(RotuloAtivoContrato(QStringLiteral("N")), QString::fromUtf8("Não"));
    // A code without a label is shown as it is, so odd data stays visible.
    EXPECT_EQ(RotuloAtivoContrato(QStringLiteral("X")), QStringLiteral("X"));
}

TEST_F(Contratos, MensagensDaGeracao)
{
    auto m = MensagensGeracaoOS(0, QString());
    EXPECT_EQ(m.Informacao, QStringLiteral("Nenhum contrato vencido para gerar."));
    EXPECT_TRUE(m.Falhas.isEmpty());
    // The count and the failures go into separate messages, so a partly failed run shows both. The
    // line break at the end of the failure text is dropped.
    m = MensagensGeracaoOS(2, QStringLiteral("Contrato 3: falhou\r\n"));
    EXPECT_EQ(m.Informacao, QString::fromUtf8("2 OS gerada(s) pelos contratos vencidos.\r\nElas estão EM ABERTO no browse de Ordens de Serviço."));
    EXPECT_EQ(m.Falhas, QString::fromUtf8("Falhas na geração:\r\nContrato 3: falhou"));
    // With nothing generated but a failure to report, the information stays empty; saying that no
    // contract was due would be false.
    m = MensagensGeracaoOS(0, QStringLiteral("Contrato 3: falhou"));
    EXPECT_TRUE(m.Informacao.isEmpty());
    EXPECT_FALSE(m.Falhas.isEmpty());
    // A due contract generates through the business layer.
    ordem(10, "A", "50");
    TContratoOS c = NovoContratoOS(QDate::currentDate());
    c.Descricao = QStringLiteral("VISITA");
    c.Modelo = 10;
    // A new contract is due only in 30 days, so the date is brought to today for the generation to
    // pick it up.
    c.Proxima = QDate::currentDate();
    GravarContratoOS(c);
    int geradas = 0;
    QString falhas;
    TOSController::GerarOSRecorrentes(geradas, falhas);
    EXPECT_EQ(geradas, 1);
    EXPECT_TRUE(MensagensGeracaoOS(geradas, falhas).Informacao.startsWith(QStringLiteral("1 OS gerada(s)")));
}

} // namespace
