#include "apps/vuk/Ligacoes.h"
#include "sales/returns/ui/TelasDevolucao.h"

#include "catalogue/DMEstoque.h"
#include "checkout/CadastrosVuk.h"
#include "checkout/CancelaVuk.h"
#include "checkout/GuardasVuk.h"
#include "products/ui/FrmCadProduto.h"
#include "checkout/DeliveryVuk.h"
#include "checkout/ui/FrmPesquisaVuk.h"
#include "checkout/ui/FrmReimpressao.h"
#include "fiscal/nfce/DmNFe.h"
#include "fiscal/nfce/ImpressoraNFCe.h"
#include "checkout/ui/FrmVuk.h"
#include "finance/boleto/ModuloBoleto.h"
#include "finance/boleto/ui/EmissaoBoletos.h"
#include "finance/ui/ListasFinanceiro.h"
#include "payment/PlanoParcelasVenda.h"
#include "core/data/ServicosVizinhos.h"
#include "payment/cardservice/ui/ConsultaTransacoesSuperTEF.h"
#include "payment/tef/Tef.h"
#include "checkout/ui/FrmAuditoriaCancelamentos.h"
#include "checkout/ui/FrmResumoCaixa.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "payment/CartoesVenda.h"
#include "payment/DesfechoVenda.h"
#include "payment/NFCeVenda.h"
#include "payment/econf/DmECONF.h"
#include "payment/pix/CobrancaPixVenda.h"
#include "finance/pix/DmPix.h"
#include "payment/pix/ui/TelasPix.h"
#include "payment/sat/CupomSat.h"
#include "payment/ui/ClienteFechamento.h"
#include "payment/ui/DesfechoFechamento.h"
#include "payment/ui/NFeFechamento.h"
#include "payment/ui/DinheiroFechamento.h"
#include "registers/ui/TelasPessoas.h"
#include "ui/Dialogo.h"

#include <QApplication>
#include <QDialog>
#include <QVBoxLayout>
#include <exception>

namespace {

// The product form as the checkout drives it.
class FormProdutoVuk : public vuk::IFormProduto {
public:
    explicit FormProdutoVuk(TDados &d) : estoque_(d), form_(d, estoque_, QApplication::activeWindow()) {}
    void AbrirProduto(int codigo) override { form_.AbrirProduto(codigo); }
    void Editar() override {}
    void Inserir(const QVariantHash &valores) override { form_.Inserir(valores); }
    void AjustarParaCaixa() override { form_.AjustarParaCaixa(); }
    void MostrarModal() override { form_.exec(); }

private:
    TDMEstoque estoque_;
    TFrmCadProduto form_;
};

} // namespace

void LigarPartesDoVuk(TDados &dados)
{
    // The program's one bank-slip module; the sale reversal asks it to write off registered slips.
    static std::unique_ptr<financeiro::boleto::TdtmCBR> modulo;
    auto novo = std::make_unique<financeiro::boleto::TdtmCBR>(dados, dados.PastaPrograma());
    financeiro::boleto::InstalarModuloBoleto(novo.get());
    modulo = std::move(novo);
    // "F5 | Boleto" of the instalment form: the slips of the stored instalments.
    fechamento::TPlanoParcelasVenda::OnGerarBoletos = [](TDados &, int, const std::vector<financeiro::ParcelaGravada> &parcelas,
                                                         QString &msg) {
        QList<int> codigos;
        for (const auto &p : parcelas)
            codigos << p.codigo;
        return financeiro::boleto::GerarBoletosNaTela(codigos, QApplication::activeWindow(), msg);
    };
    // Ctrl+R: the receivables list, modal, working for this cash session.
    vuk::TFrmVuk::OnReceber = [](TDados &d, QWidget *pai) {
        QDialog janela(pai);
        janela.setWindowTitle(QStringLiteral("Contas à Receber"));
        auto *lista = new TfrmConsReceber(d, &janela);
        auto *v = new QVBoxLayout(&janela);
        v->setContentsMargins(0, 0, 0, 0);
        v->addWidget(lista);
        janela.resize(1150, 680);
        janela.exec();
    };
    TfrmConsReceber::OnBoleto = [](const QList<int> &codigos, QWidget *pai) {
        QString msg;
        if (!financeiro::boleto::GerarBoletosNaTela(codigos, pai, msg))
            TDialogo::Erro(QStringLiteral("Registro Online"), msg);
    };
    // The product register: the checkout's "Cadastrar produto" and the sale grid's double click.
    vuk::FabricaFormProduto = [&dados]() -> std::unique_ptr<vuk::IFormProduto> { return std::make_unique<FormProdutoVuk>(dados); };
    vuk::AbrirCadastroProduto = [&dados](int produto) {
        FormProdutoVuk f(dados);
        f.AbrirProduto(produto);
        f.MostrarModal();
        return true;
    };
    // The closing form: money, customer, the outcome road, cards and PIX screens.
    fechamento::InstalarDinheiroNoFechamento(dados);
    fechamento::InstalarClienteNoFechamento(dados);
    fechamento::InstalarDesfechoNoFechamento(dados);
    fechamento::InstalarNFeNoFechamento(dados);
    fechamento::InstalarCartoes(dados);
    pix::InstalarTelasPix();
    // The person register (closing form's customer card, Ctrl+C of the sale screen) and the
    // customer look-up.
    InstalarCadastroDePessoas(dados);
    fechamento::TClienteFechamento::OnAbrirCadastroPessoa = [](TDados &d, int pessoa) { AbrirCadastroPessoa(d, pessoa); };
    ConsultaContribuintePessoa = [](TDados &d, const QString &doc, const QString &uf, db::DataSet &ds) {
        TdmNFe(d).ConsultaIE(doc, uf, &ds);
    };

    fechamento::TDesfechoVenda::OnProcessarCartoes = [](TDados &d, int venda, const std::function<void()> &transmitir) {
        QString erro;
        return fechamento::ProcessarCartoes(d, venda, transmitir, nullptr, &erro);
    };
    // A sale without a PIX row has nothing to charge; a charge not paid stops the conclusion
    // with the provider's text.
    fechamento::TDesfechoVenda::OnCobrarPix = [](TDados &d, int venda) {
        bool feito = false;
        try {
            pix::CobrarPix(d, venda, feito);
            return true;
        } catch (const std::exception &e) {
            TDialogo::Erro(QStringLiteral("PIX"), QString::fromUtf8(e.what()));
            return false;
        }
    };
    fechamento::TDesfechoVenda::OnEmitirSAT = [](TDados &d, int venda, QString &mensagem) {
        try {
            const sat::TResultadoSat r = sat::EmitirCupomSat(d, venda);
            // The coupon is recorded: a failed extract is only told.
            if (!r.erroImpressao.isEmpty())
                TDialogo::Erro(QStringLiteral("SAT"), r.erroImpressao);
            return true;
        } catch (const std::exception &e) {
            mensagem = QString::fromUtf8(e.what());
            return false;
        }
    };
    fechamento::TNFCeVenda::OnEnviarECONF = [](TDados &d, int venda) { econf::DmECONF(d).EnviarECONF(venda); };
    fechamento::TNFCeVenda::OnVincularPagamentosCE = [](TDados &d, int venda) {
        fechamento::TCartoesVenda(d, venda).VincularPagamentosCE();
    };

    // Ctrl+I of the sale screen prints the stored NFC-e through the fiscal data module.
    vuk::ImpressoraNFCe = [](TDados &d) { return vuk::ImpressoraNFCeArmazenada(d); };
    // The sale cancellation offers the refund of the sale's PIX.
    vuk::OferecerDevolucaoVenda = [](int venda) { pix::OferecerDevolucaoVenda(venda); };
    // "F6 | Auditoria" of the cash summary: the cancellation audit of that batch.
    TfrmResumoCaixa::OnAbrirAuditoria = [&dados](int lote, QWidget *pai) { vuk::AbrirAuditoriaCancelamentos(dados, lote, pai); };
    // Ctrl+Shift+D on the sale screen (here and in the back office's counter sale): the quick return.
    vuk::TFrmVuk::OnDevolucaoRapida = [](TDados &d, QWidget *pai) { devolucao::AbrirDevolucaoRapida(d, pai); };
}

void LigarComandosDaTela(TDados &dados, vuk::TFrmVuk &tela)
{
    tela.ImprimirPedido = [&dados](int venda) { vuk::ComandoImprimirPedidoVuk(dados, venda); };
    tela.ImprimirItem = [&dados](int venda, int item) { vuk::ComandoImprimirItemVuk(dados, venda, item); };
    tela.BuscaAvancada = [&dados, &tela] { return vuk::AbrirPesquisaDetalhada(dados, &tela); };
    tela.EscolherCliente = [&dados, &tela] { return vuk::EscolherCliente(dados, &tela); };
    tela.TefAdministrativo = [] {
        if (auto *t = dynamic_cast<tef::TTef *>(servicos::Tef()))
            t->Administrativo();
        else
            TDialogo::Informar(QStringLiteral("TEF"), QStringLiteral("O TEF não está configurado neste terminal."));
    };
    tela.ConsultaTransacoesCartao = [&dados, &tela] {
        cardservice::TfrmConsultaTransacoesSuperTEF f(dados, &tela);
        f.exec();
    };
    tela.CadastrarProduto = [&dados] { vuk::CadastrarProdutoNovo(dados); };
    // Ctrl+P reprints a sale's order ticket (DAV), Ctrl+I an NFC-e from its stored XML: the
    // screen's key map reaches them (its ReimprimirPedido and ReimprimirNFCe).
    vuk::CadastroRapidoCliente = [&dados, &tela](int codigo, const QString &celular) {
        vuk::AbrirCadastroRapido(dados, codigo, celular, &tela);
    };
}
