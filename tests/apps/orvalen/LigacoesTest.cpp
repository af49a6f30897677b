// The back office's parts joined at start-up: the sale screen its menu opens closes sales with the
// checkout's parts, so a sale there issues its receipt instead of ending without one.
#include "apps/orvalen/Ligacoes.h"
#include "apps/orvalen/principal/AberturaTelas.h"
#include "catalogue/DMEstoque.h"
#include "core/data/Dados.h"
#include "core/log/Log.h"
#include "fiscal/nfce/DmNFe.h"
#include "payment/ui/FechaVenda.h"
#include "tests/support/BancoTeste.h"

#include <gtest/gtest.h>

TEST(LigacoesOrvalen, VendaDoMenuFechaComAsPartesDoCaixa)
{
    TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("ligacoes_orvalen")));
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("ligacoes_orvalen"));
    TDados dados;
    dados.Conexao.open(banco.params());
    dados.idEmpresa = 1;
    TdmNFe dmNFe(dados);
    TDMEstoque estoque(dados);
    TfrmFechaVenda::OnTransmitir = nullptr;
    TfrmFechaVenda::OnPedido = nullptr;
    TfrmFechaVenda::OnFinalizar = nullptr;
    LigarPartesDoOrvalen(dados, dmNFe, estoque);
    // "NFC-e Online" transmits, "Finalizar" asks before ending without a receipt, "Pedido" prints.
    EXPECT_TRUE(bool(TfrmFechaVenda::OnTransmitir));
    EXPECT_TRUE(bool(TfrmFechaVenda::OnFinalizar));
    EXPECT_TRUE(bool(TfrmFechaVenda::OnPedido));
    // The screens the menu names, the NFC-e XML import among them, are there to open.
    for (const char *classe : {"TfrmNFCe", "TfrmImportaXML"})
        EXPECT_TRUE(RegistroTelas().Tem(QString::fromLatin1(classe))) << classe;
}
