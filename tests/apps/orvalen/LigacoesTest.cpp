// The back office joins its parts at start: the sale screen its menu opens must close sales as
// the checkout does (money records, outcome road, cards, PIX), not only show the outcome page.
#include "apps/orvalen/Ligacoes.h"
#include "catalogue/DMEstoque.h"
#include "fiscal/nfce/DmNFe.h"
#include "payment/DesfechoVenda.h"
#include "payment/ui/FechaVenda.h"
#include "tests/core/access/Apoio.h"

#include <gtest/gtest.h>

namespace {

class LigacoesOrvalen : public login_teste::ComBanco {};

TEST_F(LigacoesOrvalen, TheSaleScreenOfTheMenuClosesSalesAsTheCheckoutDoes)
{
    TfrmFechaVenda::OnConcluir = nullptr;
    TfrmFechaVenda::OnTransmitir = nullptr;
    fechamento::TDesfechoVenda::OnProcessarCartoes = nullptr;
    fechamento::TDesfechoVenda::OnCobrarPix = nullptr;
    TdmNFe dmNFe(*dados);
    TDMEstoque estoque(*dados);
    LigarPartesDoOrvalen(*dados, dmNFe, estoque);
    EXPECT_TRUE(TfrmFechaVenda::OnConcluir);
    EXPECT_TRUE(TfrmFechaVenda::OnTransmitir);
    EXPECT_TRUE(fechamento::TDesfechoVenda::OnProcessarCartoes);
    EXPECT_TRUE(fechamento::TDesfechoVenda::OnCobrarPix);
}

} // namespace
