/*
 * Connects the actions of the product list to the routines in acoes_produtos.
 * RegistrarAcoesListaProdutos stores one handler per action in TAcoesListaProdutos, and each
 * handler receives the list, the selected product and the filter in a TContextoAcaoProduto. The
 * handlers take care of questions, authorisation, messages and refreshing the list, while the data
 * work is left to acoes_produtos. IncluirEtiquetas adds label rows to the shared dados.cdsProduto,
 * and AbrirTelaEtiquetas opens one of the two label screens on the same TDados.
 */
#include "catalogue/ui/AcoesListaProdutosUI.h"

#include "base/dialogo/Autorizacao.h"
#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "catalogue/AcoesProdutos.h"
#include "catalogue/ui/FrmEtiquetasProdutos.h"
#include "core/data/Dados.h"
#include "core/reports/RelatorioHtml.h"
#include "catalogue/EtiquetasProduto.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// A supervisor passes without being asked; for anyone else the answer of the authorisation dialog
// decides. The result is also left in d.vAutorizar, which is shared state overwritten by every
// call, so it speaks only for the latest request.
bool autorizar(TDados &d, const QString &motivo)
{
    d.vAutorizar = true;
    if (!d.eSupervisor)
        d.vAutorizar = TAutorizacaoSupervisor::Autorizar(motivo);
    return d.vAutorizar;
}

// Dialogs open over the window in use, and over the list when the application has no active
// window. The list may be null, in which case the dialog simply has no parent.
QWidget *janela(const TContextoAcaoProduto &c)
{
    return QApplication::activeWindow() ? QApplication::activeWindow() : c.Lista;
}

// The web-store panel: options, Confirmar / Encerrar and the status line.
class TPainelLoja : public QDialog {
public:
    explicit TPainelLoja(TDados &d, QWidget *pai) : QDialog(pai), d_(d)
    {
        setWindowTitle(QStringLiteral("Atualizar Site (Exportar e-commerce)"));
        auto *raiz = new QVBoxLayout(this);
        auto *grupo = new QGroupBox(QStringLiteral("Opções"), this);
        auto *lg = new QHBoxLayout(grupo);
        opcoes_ = new QButtonGroup(this);
        // The button ids follow the order of the captions: 0 Saldo, 1 Preços, 2 Produtos.
        // Confirmar turns these ids into TOpcaoLoja, so a change of order here must be made there
        // too.
        int i = 0;
        for (const char *t : {"Saldo", "Preços", "Produtos"}) {
            auto *b = new QRadioButton(QString::fromUtf8(t), grupo);
            opcoes_->addButton(b, i++);
            lg->addWidget(b);
        }
        // opcao_ is static and written only by Confirmar, so a new panel starts on the last
        // confirmed option; a choice abandoned with Encerrar is not remembered.
        opcoes_->button(opcao_)->setChecked(true);
        raiz->addWidget(grupo);
        status_ = new QLabel(QStringLiteral("Aguardando..."), this);
        raiz->addWidget(status_);
        auto *botoes = new QHBoxLayout;
        auto *confirmar = new QPushButton(QStringLiteral("Confirmar"), this);
        confirmar->setToolTip(QStringLiteral("Gera o arquivo e manda para a loja virtual"));
        auto *encerrar = new QPushButton(QStringLiteral("Encerrar"), this);
        encerrar->setToolTip(QStringLiteral("Fecha este painel"));
        botoes->addStretch();
        botoes->addWidget(confirmar);
        botoes->addWidget(encerrar);
        raiz->addLayout(botoes);
        connect(confirmar, &QPushButton::clicked, this, [this] { Confirmar(); });
        connect(encerrar, &QPushButton::clicked, this, &QDialog::reject);
    }

private:
    // Exports the chosen option and reports the outcome. The panel stays open afterwards, so
    // another option can be exported without reopening it.
    void Confirmar()
    {
        opcao_ = opcoes_->checkedId();
        const auto opcao = opcao_ == 0 ? acoes_produtos::TOpcaoLoja::Saldo
                           : opcao_ == 1 ? acoes_produtos::TOpcaoLoja::Precos
                                         : acoes_produtos::TOpcaoLoja::Produtos;
        // The export runs in the interface thread, so the status label would not repaint until the
        // end without processEvents. User input is excluded because a second click on Confirmar
        // would otherwise start another export inside this one.
        const auto r = acoes_produtos::ExportarLoja(d_, opcao, QDateTime::currentDateTime(), [this](const QString &s) {
            status_->setText(s);
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        });
        if (r.Vazia) {
            TDialogo::Informar(QStringLiteral("Nada encontrado"), QStringLiteral("Não Existem Produtos Marcados para integração Magento web"));
            return;
        }
        status_->setText(QStringLiteral("Atualizados: %1").arg(r.Atualizados));
        TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("Exportação Encerrada !"), {r.Arquivo},
                          QStringLiteral("Produtos sem grade saem com o código de barras, o saldo e o preço de venda do próprio produto."));
    }
    TDados &d_;
    QButtonGroup *opcoes_;
    QLabel *status_;
    static inline int opcao_ = 0; // stays as chosen while the program runs
};

} // namespace

// The answer picks the screen: yes opens TfrmEtiquetasForts, no opens TfrmEtiquetasFast.
// dados.aMenu is set before the form is built, so the constructor already finds the value for its
// screen.
void AbrirTelaEtiquetas(TDados &dados, QWidget *pai)
{
    if (TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Usar Etiqueta Padrão Sistema  ?"))) {
        dados.aMenu = QStringLiteral("MnEtiquetaFortes");
        TfrmEtiquetasForts f(dados, pai);
        f.exec();
    } else {
        dados.aMenu = QStringLiteral("MnEtiquetaFast");
        TfrmEtiquetasFast f(dados, pai);
        f.exec();
    }
}

// Collects the instalments, offers to set a zero balance, asks the quantity and only then adds the
// label rows. It returns true only when it reached that last step; a missing product, a text that
// LerParcelas or LerQuantidade rejects, or a failed balance update returns false.
bool IncluirEtiquetas(TDados &dados, int produto, const QString &descricao, const std::function<void()> &implantarSaldo)
{
    if (produto <= 0) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Selecione um Item para Gerar Etiqueta."));
        return false;
    }
    // The default is kept in texto and the prompt edits a copy. A prompt that returns false or a
    // blank answer therefore leaves the default in force and does not stop the routine.
    QString texto = QString::number(acoes_produtos::ParcelasPadrao(dados));
    QString resposta = texto;
    if (TDialogo::PedirTexto(QStringLiteral("Parcelas Etiqueta"), QStringLiteral("Parcelas Max:"), QString(), resposta, 0, QString(), false, nullptr,
                             QStringLiteral("Ok")) &&
        !resposta.trimmed().isEmpty())
        texto = resposta;
    int parcelas = 0;
    if (!produtos::TEtiquetasProduto::LerParcelas(texto, parcelas))
        return false;
    // An empty implantarSaldo skips the whole balance step, including the query.
    if (implantarSaldo) {
        db::Query q(dados.Conexao);
        q.exec(QStringLiteral("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = :C"), {{QStringLiteral("C"), produto}});
        // Only a balance of exactly zero leads to the question: a negative one does not, and
        // neither does a product the query does not find.
        const bool semSaldo = q.next() && q.field(0).asDecimal() == db::Decimal();
        // Closed before the question, so the query does not stay open while the dialog waits or
        // while the callback does its own work.
        q.close();
        if (semSaldo && TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Atualizar o Saldo do Produto ?"))) {
            try {
                implantarSaldo();
            } catch (const std::exception &e) {
                TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("O saldo não foi atualizado; nada foi gravado."), {QString::fromUtf8(e.what())});
                return false;
            }
        }
    }
    // Read after the balance step, so QuantidadePadrao sees the product as the callback left it.
    texto = QString::number(acoes_produtos::QuantidadePadrao(dados, produto));
    resposta = texto;
    if (TDialogo::PedirTexto(descricao.isEmpty() ? QStringLiteral("Quantidade") : descricao, QStringLiteral("Quantidade:"), QString(), resposta, 0,
                             QString(), false, nullptr, QStringLiteral("Ok")) &&
        !resposta.trimmed().isEmpty())
        texto = resposta;
    int quantidade = 0;
    if (!produtos::TEtiquetasProduto::LerQuantidade(texto, quantidade))
        return false;
    // Up to here this routine has added nothing to cdsProduto, so each early return above leaves
    // the label list without a partial product.
    dados.cdsProduto.Abrir();
    for (const QVariantHash &l : acoes_produtos::LinhasEtiqueta(dados, produto, parcelas, quantidade))
        dados.cdsProduto.Adicionar(l);
    TLog::Info(QStringLiteral("Produtos"), QStringLiteral("etiquetas do produto"), QStringLiteral("produto=%1 quantidade=%2").arg(produto).arg(quantidade));
    return true;
}

// The handlers outlive this call: they hold a copy of abrirFormulario but only a pointer to dados,
// so dados must live for as long as the actions can be triggered.
void RegistrarAcoesListaProdutos(TDados &dados, TAbrirFormularioProduto abrirFormulario)
{
    TDados *d = &dados;
    TAcoesListaProdutos::Registrar(TAcaoProduto::Novo, [abrirFormulario, d](const TContextoAcaoProduto &c) {
        // A code of -1 opens the form for a new product, with the given values as its starting
        // content. Alterar passes the real code and no values.
        abrirFormulario(c, -1, acoes_produtos::ValoresNovoProduto(*d));
        if (c.Lista) {
            c.Lista->edtLoc->clear();
            c.Lista->edtLoc->setFocus();
        }
    });
    TAcoesListaProdutos::Registrar(TAcaoProduto::Alterar, [abrirFormulario, d](const TContextoAcaoProduto &c) {
        // The selection is tested first, so nobody is asked for a supervisor's authorisation when
        // there is no product to change.
        if (c.Produto <= 0 || !autorizar(*d, QStringLiteral("Alterar o cadastro do produto.")))
            return;
        abrirFormulario(c, c.Produto, {});
        if (c.Lista) {
            c.Lista->Reapresentar();
            c.Lista->edtLoc->clear();
            c.Lista->edtLoc->setFocus();
        }
    });
    TAcoesListaProdutos::Registrar(TAcaoProduto::Duplicar, [abrirFormulario, d](const TContextoAcaoProduto &c) {
        if (c.Produto <= 0 || !autorizar(*d, QStringLiteral("Clonar o cadastro de um produto.")))
            return;
        try {
            // The copied values only fill a form opened with -1, as for a new product; this
            // handler writes nothing itself. An empty result means there is nothing to copy, and
            // no form is opened.
            const auto v = acoes_produtos::ValoresDuplicados(*d, c.Produto);
            if (!v)
                return;
            abrirFormulario(c, -1, *v);
            if (c.Lista) {
                c.Lista->Reapresentar();
                c.Lista->edtLoc->setFocus();
            }
        } catch (const std::exception &e) {
            TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Erro técnico ao clonar registro: ") + QString::fromUtf8(e.what()));
        }
    });
    TAcoesListaProdutos::Registrar(TAcaoProduto::Excluir, [d](const TContextoAcaoProduto &c) {
        if (c.Produto <= 0)
            return;
        // Confirmation comes before authorisation, so a supervisor is called only for a deletion
        // the user has already confirmed.
        if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Tem certeza que Excluir este Registro ?"), {c.Descricao}, QString(),
                                 QStringLiteral("Excluir"), QStringLiteral("Cancelar"), true))
            return;
        if (!autorizar(*d, QStringLiteral("Excluir um produto do cadastro.")))
            return;
        try {
            acoes_produtos::ExcluirProduto(*d, c.Produto);
        } catch (const std::exception &e) {
            // The exception's text is shown as the reason for the refusal, so what ExcluirProduto
            // throws must be readable by the user. The list is not reloaded in that case.
            TDialogo::Avisar(QStringLiteral("Não permitido"), QString::fromUtf8(e.what()));
            return;
        }
        if (c.Lista)
            c.Lista->Reapresentar();
    });
    TAcoesListaProdutos::Registrar(TAcaoProduto::EtiquetaDoProduto,
                                   [d](const TContextoAcaoProduto &c) { IncluirEtiquetas(*d, c.Produto, c.Descricao); });
    TAcoesListaProdutos::Registrar(TAcaoProduto::Etiquetas, [d](const TContextoAcaoProduto &c) { AbrirTelaEtiquetas(*d, janela(c)); });
    TAcoesListaProdutos::Registrar(TAcaoProduto::Imprimir, [d](const TContextoAcaoProduto &c) {
        if (c.Produto <= 0) {
            TDialogo::Informar(QStringLiteral("Nada encontrado"), QStringLiteral("A lista está vazia: não há o que imprimir."));
            return;
        }
        // Counted with the same command the report uses, before any report is built, so a long
        // list can still be declined at this point. The totals are then handed to RelatorioLista.
        const acoes_produtos::TTotais t = acoes_produtos::Totais(*d, c.Comando);
        if (acoes_produtos::ListaLonga(t.Produtos) &&
            !TDialogo::Confirmar(QStringLiteral("Lista longa"), acoes_produtos::TextoListaLonga(t.Produtos)))
            return;
        static const char *const palavras[] = {"Ativos", "Inativos", "Todos"};
        const QString ordem = lista_produtos::TituloDaColuna(c.Filtro.CampoOrdem);
        TLog::Passo(QStringLiteral("Produtos"), QStringLiteral("imprimir lista"),
                    QStringLiteral("%1 / %2 produto(s) / ordem %3").arg(QLatin1String(palavras[std::clamp(c.Filtro.Situacao, 0, 2)])).arg(t.Produtos).arg(ordem));
        QApplication::setOverrideCursor(Qt::WaitCursor);
        try {
            auto rel = acoes_produtos::RelatorioLista(*d, c.Comando, c.Filtro.Situacao, ordem, c.Filtro.Busca, t);
            // Override cursors form a stack, so each set needs its restore. It is done before a
            // message or the report opens, and again in the catch for a failure while building;
            // restoring an empty stack has no effect.
            QApplication::restoreOverrideCursor();
            if (!rel)
                TDialogo::Informar(QStringLiteral("Nada encontrado"), QStringLiteral("A consulta do relatório não trouxe nenhum produto."));
            else
                rel->Abrir();
        } catch (const std::exception &e) {
            QApplication::restoreOverrideCursor();
            TLog::Erro(QStringLiteral("Produtos"), QStringLiteral("imprimir lista"), QString::fromUtf8(e.what()));
            TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Não foi possível gerar a lista de produtos: ") + QString::fromUtf8(e.what()));
        }
        if (c.Lista)
            c.Lista->edtLoc->setFocus();
    });
    TAcoesListaProdutos::Registrar(TAcaoProduto::ClonarGeral, [d](const TContextoAcaoProduto &c) {
        // The target must be a chosen company other than the one in use, otherwise the products
        // would be copied onto their own company.
        if (c.EmpresaAlvo <= 0 || c.EmpresaAlvo == d->idEmpresa) {
            TDialogo::Avisar(QStringLiteral("Falta preencher"),
                             QStringLiteral("Selecione na aba \"Empresas\" uma empresa diferente da empresa em uso para receber os produtos."));
            return;
        }
        // The inner block ends the query before the confirmation opens. If the company is not
        // found, fantasia stays empty and the messages appear without a name.
        QString fantasia;
        {
            db::Query q(d->Conexao);
            q.exec(QStringLiteral("SELECT FANTASIA FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), c.EmpresaAlvo}});
            if (q.next())
                fantasia = q.field(0).asString().trimmed();
        }
        if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Confirma Duplicar Todos Produtos?"),
                                 {QStringLiteral("Os produtos da empresa em uso serão copiados para: ") + fantasia})) {
            TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Operação cancelada. Nenhum produto foi duplicado."));
            return;
        }
        if (!autorizar(*d, QStringLiteral("Copiar todos os produtos para a empresa ") + fantasia))
            return;
        try {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            // The copy is attributed to idUsuario when the user is a supervisor and to
            // idSupervisorAutorizou otherwise. That field is read only after autorizar has
            // succeeded.
            const int n = acoes_produtos::ClonarParaEmpresa(*d, d->idEmpresa, c.EmpresaAlvo, d->eSupervisor ? d->idUsuario : d->idSupervisorAutorizou);
            QApplication::restoreOverrideCursor();
            TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("Produtos Clonados com Sucesso!\r") + QStringLiteral("Empresa: ") + fantasia,
                              {QStringLiteral("%1 produto(s) copiados.").arg(n)});
        } catch (const std::exception &e) {
            QApplication::restoreOverrideCursor();
            // This message holds only as long as ClonarParaEmpresa leaves no copied product behind
            // when it throws; keep that in mind when changing it.
            TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Ocorreu um erro ao tentar clonar: ") + QString::fromUtf8(e.what()),
                           {QStringLiteral("Nenhum produto foi copiado.")});
        }
        if (c.Lista)
            c.Lista->Reapresentar();
    });
    TAcoesListaProdutos::Registrar(TAcaoProduto::Ecommerce, [d](const TContextoAcaoProduto &c) {
        TPainelLoja p(*d, janela(c));
        p.exec();
    });
}
