// The back office's parts joined at start-up: the sale screen its menu opens closes sales with the
// checkout's parts, so a sale there issues its receipt instead of ending without one.
#include "apps/orvalen/Ligacoes.h"
#include "apps/orvalen/principal/AberturaTelas.h"
#include "catalogue/DMEstoque.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "fiscal/nfce/DmNFe.h"
#include "fiscal/nfce/ServiceNFCe.h"
#include "payment/DesfechoVenda.h"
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
    TfrmFechaVenda::OnConcluir = nullptr;
    fechamento::TDesfechoVenda::OnProcessarCartoes = nullptr;
    fechamento::TDesfechoVenda::OnCobrarPix = nullptr;
    LigarPartesDoOrvalen(dados, dmNFe, estoque);
    // F10 writes the sale's money (cash and change, cards, PIX) before the outcome page.
    EXPECT_TRUE(bool(TfrmFechaVenda::OnConcluir));
    EXPECT_TRUE(bool(fechamento::TDesfechoVenda::OnProcessarCartoes));
    EXPECT_TRUE(bool(fechamento::TDesfechoVenda::OnCobrarPix));
    // "NFC-e Online" transmits, "Finalizar" asks before ending without a receipt, "Pedido" prints.
    EXPECT_TRUE(bool(TfrmFechaVenda::OnTransmitir));
    EXPECT_TRUE(bool(TfrmFechaVenda::OnFinalizar));
    EXPECT_TRUE(bool(TfrmFechaVenda::OnPedido));
    // The screens the menu names, the NFC-e XML import among them, are there to open.
    for (const char *classe : {"TfrmNFCe", "TfrmImportaXML", "TfrmCFOP", "TFrmICMS", "TfrmIBPT", "Tfrmibs", "TfrmCadOS", "TfrmContador"})
        EXPECT_TRUE(RegistroTelas().Tem(QString::fromLatin1(classe))) << classe;
    EXPECT_TRUE(RegistroTelas().Tem(QStringLiteral("TFrmSpedSP")));   // Fiscal > SPED e Obrigações > Sped Contribuições

    // A receipt the back office gets authorised leaves the fiscal stock of a company that keeps one.
    ASSERT_TRUE(bool(nfce::TServiceNFCe::OnNotaAutorizada));
    for (const QString &s : {QStringLiteral("DELETE FROM EMPRESA WHERE CODIGO = 1"),
                             QStringLiteral("INSERT INTO EMPRESA (CODIGO, TIPO, RAZAO, FANTASIA, CNPJ, IE, CEP, ENDERECO, NUMERO, "
                                            "BAIRRO, CIDADE, UF, FONE, FUNDACAO, ID_CIDADE, ID_UF, CRT, EXIBE_ESTOQUE_FISCAL) VALUES (1, "
                                            "'JURÍDICA', 'EMPRESA TESTE LTDA', 'LOJA', '11.222.333/0001-81', '111111111119', '01001000', "
                                            "'RUA DAS FLORES', '100', 'CENTRO', 'SAO PAULO', 'SP', '1133334444', CURRENT_DATE, 3550308, 35, "
                                            "1, 'S')"),
                             QStringLiteral("INSERT INTO PRODUTO (CODIGO, EMPRESA, DESCRICAO, UNIDADE, NCM, TIPO, ATIVO, PR_VENDA, "
                                            "PR_CUSTO, MARGEM, ULT_COMPRA, ULT_COMPRA_ANTERIOR, QTD_ATUAL, QTD_MIN, QTD_FISCAL, ALIQ_ICM, "
                                            "ALIQ_PIS, ALIQ_COF, GRUPO, DT_CADASTRO, CSTICMS, CSOSN, CFOP, CSTS, ORIGEM) VALUES (50, 1, "
                                            "'AGUA', 'UN', '22011000', 'PRODUTO', 'S', 1, 1, 0, 0, 0, 10, 0, 10, 0, 0, 0, 1, CURRENT_DATE, "
                                            "'0102', '102', '5102', '49', 0)"),
                             QStringLiteral("INSERT INTO NFCE_MASTER (CODIGO, NUMERO, SERIE, FKEMPRESA, SITUACAO) VALUES (7, 7, '1', 1, 'T')"),
                             QStringLiteral("INSERT INTO NFCE_DETALHE (CODIGO, FKVENDA, ITEM, ID_PRODUTO, QTD, VALOR_ITEM, TOTAL) "
                                            "VALUES (70, 7, 1, 50, 3, 3, 3)")})
        dados.Conexao.execute(s);
    dados.Conexao.commit();
    nfce::TServiceNFCe::OnNotaAutorizada(7);
    EXPECT_EQ(dados.Conexao.scalar(QStringLiteral("SELECT CAST(QTD_FISCAL AS INTEGER) FROM PRODUTO WHERE CODIGO = 50")).toInt(), 7);
    EXPECT_EQ(dados.Conexao.scalar(QStringLiteral("SELECT CAST(QTD_ATUAL AS INTEGER) FROM PRODUTO WHERE CODIGO = 50")).toInt(), 10);
    dados.Conexao.commit();
    nfce::TServiceNFCe::OnNotaAutorizada = nullptr;
}
