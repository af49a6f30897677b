// The financial report forms on screen: the receivables' print and the cash summary parameters.
#include "reports/forms/ui/TelasFinanceiras.h"
#include "tests/reports/forms/ApoioTelas.h"

#include <QDateEdit>

using namespace relatorios;
using namespace telas_relatorios;

namespace {

class FinanceiroTelas : public BaseTelas {};

TEST_F(FinanceiroTelas, ReceberImprimeComOsTotais)
{
    TfrmParReceber f(*dados);
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Parâmetros - Contas à Receber"));
    EXPECT_EQ(f.cbSituacao->itemText(3), QStringLiteral("Atrasadas"));
    // F4 prints with the form untouched, so the file and the parameter checked below come from its
    // default choices.
    tecla(&f, Qt::Key_F4);
    ASSERT_TRUE(visto);
    EXPECT_TRUE(visto->endsWith(QStringLiteral("RelReceber.xml")));
    EXPECT_EQ(parametro, QStringLiteral("<TODO O PERÍODO>"));
    TfrmParPagar p(*dados);
    EXPECT_EQ(p.cbPeriodo->itemText(3), QStringLiteral("Pagamento"));
}

TEST_F(FinanceiroTelas, ResumoCaixaAvisosETurnos)
{
    // SetUp does not empty USUARIOS, so a user 77 left in the suite's database would collide with
    // the insert below.
    dados->Conexao.execute(QStringLiteral("DELETE FROM USUARIOS WHERE CODIGO = 77"));
    dados->Conexao.commit();
    ins(QStringLiteral("USUARIOS"), {{QStringLiteral("CODIGO"), 77}, {QStringLiteral("LOGIN"), QStringLiteral("CAIXA1")}});
    int c = 0;
    // Two shifts come out of three movements: lot 10 runs from 08:00 to 09:00 and lot 11 has just
    // the one at 14:00.
    for (const auto &[lote, hora] : {std::pair{10, QTime(8, 0)}, std::pair{10, QTime(9, 0)}, std::pair{11, QTime(14, 0)}})
        ins(QStringLiteral("CONTAS_MOVIMENTO"), {{QStringLiteral("CODIGO"), ++c}, {QStringLiteral("ID_USUARIO"), 77}, {QStringLiteral("LOTE"), lote},
                                                  {QStringLiteral("DATA"), QDate(2026, 12, 9)}, {QStringLiteral("HORA"), hora}});
    int loteAberto = 0;
    QString login;
    // The hook is static and the lambda refers to locals of this test, so the former value is kept
    // and put back at the end.
    const auto antes = TfrmParResumoCaixa::OnAbrirResumo;
    TfrmParResumoCaixa::OnAbrirResumo = [&](TDados &, int lote, int, const QString &l, QWidget *) {
        loteAberto = lote;
        login = l;
    };
    TfrmParResumoCaixa f(*dados);
    tecla(&f, Qt::Key_F4);
    EXPECT_EQ(ultimoDialogo(), QStringLiteral("Falta preencher | Selecione o usuário!"));
    f.MaskInicio->setDate(QDate(2026, 12, 9));
    const int usuario = f.CbUsuario->findData(77);
    ASSERT_GE(usuario, 0);
    f.CbUsuario->setCurrentIndex(usuario);
    // User 77 has no movement on the 10th, so leaving the user field finds no shift and F4 stops
    // at the cash register warning.
    f.MaskInicio->setDate(QDate(2026, 12, 10));
    f.CbUsuarioExit();
    tecla(&f, Qt::Key_F4);
    EXPECT_EQ(ultimoDialogo(), QStringLiteral("Falta preencher | Selecione o Caixa!"));
    // Back on the day with movements, leaving the field again reloads the shifts for the new date.
    f.MaskInicio->setDate(QDate(2026, 12, 9));
    f.CbUsuarioExit();
    ASSERT_EQ(f.cbCaixa->count(), 2);
    EXPECT_TRUE(f.cbCaixa->itemText(0).startsWith(QStringLiteral("08:00 - 09:00")));
    // Index 1 is the second shift, so the hook must receive lot 11, not the list position.
    f.cbCaixa->setCurrentIndex(1);
    tecla(&f, Qt::Key_F4);
    EXPECT_EQ(loteAberto, 11);
    EXPECT_EQ(login, f.CbUsuario->currentText());
    TfrmParResumoCaixa::OnAbrirResumo = antes;
}

} // namespace
