/*
 * Turns what the operator typed on the entry line into an item of the sale, or into a result the
 * screen can act on. Enter splits off the quantity prefix, looks the rest up through the sale
 * object and falls back to the description list, then either inserts at once or leaves the
 * resolved item in textoItem_ for InserirDaLinha. Both work on the shared TVendaVuk, whose Produto
 * and Linha carry the state between the two calls, so InserirDaLinha does nothing until an Enter
 * has resolved a product.
 */
#include "checkout/EntradaTelaVuk.h"

#include "base/log/Log.h"
#include "platform/scale/Balanca.h"
#include "base/dialogo/Dialogo.h"

#include "checkout/Arredondamento.h"

#include <Qt>

#include <optional>
#include "checkout/TextosVuk.h"

namespace vuk {

namespace {

// Enter uses this to tell a code from a description. Because an empty text passes, a blank line
// triggers neither the pending search nor the description list.
bool soDigitos(const QString &s)
{
    for (QChar c : s)
        if (!c.isDigit())
            return false;
    return true; // an empty text counts as digits
}

} // namespace

TEntradaTelaVuk::TEntradaTelaVuk(TVendaVuk &venda) : venda_(venda) {}

QString TEntradaTelaVuk::ParteBusca(const QString &texto)
{
    // Only the first "*" separates: "3*789" gives "789" and "2*3*5" gives "3*5".
    const QString t = texto.trimmed();
    const int ast = t.indexOf(QLatin1Char('*'));
    return (ast >= 0 ? t.mid(ast + 1).trimmed() : t).left(1000);
}

bool TEntradaTelaVuk::AceitaTecla(const QString &textoAtual, int tecla, const QString &caractere)
{
    if (!textoAtual.trimmed().startsWith(QLatin1Char('*')))
        return true;
    if (tecla == Qt::Key_Backspace || tecla == Qt::Key_Tab || tecla == Qt::Key_Escape)
        return true;
    // Enter is taken by the field but does nothing on such a line.
    if (tecla == Qt::Key_Return || tecla == Qt::Key_Enter)
        return true;
    // Exactly one character is required, so keys that produce no text, such as the arrows, are
    // refused here too.
    return caractere.size() == 1 && caractere.at(0) >= QLatin1Char('1') && caractere.at(0) <= QLatin1Char('9');
}

QString TEntradaTelaVuk::TextoCodigoBalanca(int codigo)
{
    switch (codigo) {
    case -10: return QStringLiteral("Sobrepeso !");
    case -2: return QStringLiteral("Peso Negativo !");
    case -1: return QStringLiteral("Peso Instavel ! \r\nTente Nova Leitura");
    // Any code not listed above reads as a timeout.
    default: return QStringLiteral("TimeOut !\r\nColoque o produto sobre a Balança!");
    }
}

// Throws when the scale answers without a usable weight. Enter turns that into Recusado; any other
// caller has to catch TErroVuk itself.
void TEntradaTelaVuk::LerPesoBalanca()
{
    if (venda_.Produto.Pesado != QLatin1String("S") || !TerminalLePeso)
        return;
    if (!Balanca || !Balanca->Ativo()) {
        TDialogo::Avisar(QStringLiteral("Aviso"),
                         QStringLiteral("A balança não está conectada ou está desligada. Verifique a conexão."));
        return;
    }
    balanca::TLeituraPeso l;
    try {
        l = Balanca->LePeso(2000);
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Erro"), QStringLiteral("Erro ao ler peso da balança:\r\n") + QString::fromUtf8(e.what()));
        return;
    }
    // The weight must be above zero as well as flagged Peso; otherwise the throw below is reached.
    // The quantity is stored as text with four decimals and a comma, so 1.25 kg becomes "1,2500".
    if (l.Codigo == balanca::TLeituraPeso::Peso && l.Kg > db::Decimal()) {
        venda_.Linha.Quantidade = l.Kg.rounded(4).toString(4).replace(QLatin1Char('.'), QLatin1Char(','));
        return;
    }
    throw TErroVuk(TextoCodigoBalanca(int(l.Codigo)));
}

TEntradaTelaVuk::TResultado TEntradaTelaVuk::naoEncontrado(const QString &busca)
{
    TLog::Passo(VUK, QStringLiteral("EdtProdutoPKeyPress nao_encontrado entrada=") + busca);
    TLog::Aviso(VUK, QStringLiteral("produto nao encontrado"), busca);
    // A code (or bar code) that is not registered, or a description that no product has.
    const QString motivo = soDigitos(busca)
                               ? QStringLiteral("O código do produto informado não está cadastrado no sistema.")
                               : QStringLiteral("Nenhum produto tem \"%1\" na descrição.").arg(busca);
    TDialogo::Avisar(QStringLiteral("Aviso Importante"), QStringLiteral("PRODUTO NÃO ENCONTRADO"), {motivo},
                     QStringLiteral("Pressione ESC para fechar esta mensagem."));
    venda_.Linha.Limpar();
    TextoDaLinha.clear();
    // Without this, InserirDaLinha could still insert the item resolved by an earlier Enter.
    textoItem_.clear();
    return TResultado::NaoEncontrado;
}

// Inserts the resolved product with the values now in venda_.Linha. Each refusal returns before
// limparLinha, so the operator's fields are still there to correct.
TEntradaTelaVuk::TResultado TEntradaTelaVuk::inserir(const QString &textoItem)
{
    const TLinhaEntrada &l = venda_.Linha;
    venda_.vSerie.clear();
    if (venda_.Produto.Serial == QLatin1String("S")) {
        // A product sold by serial number goes in only with one of its own serial numbers.
        QString serial;
        // A missing hook, a cancelled prompt and a blank serial all refuse the item before
        // InsereItem is called.
        if (!PedirSerial || !PedirSerial(serial) || serial.trimmed().isEmpty())
            return TResultado::Recusado;
        venda_.vSerie = QString::number(venda_.BuscarSerial(venda_.Produto.Codigo, serial.trimmed()));
    }
    // The destructor clears vSerie on every way out from here, including an exception from
    // InsereItem, so the serial cannot stick to the next item.
    struct Limpa {
        TVendaVuk &v;
        ~Limpa() { v.vSerie.clear(); }
    } limpa{venda_};
    const bool ok = venda_.InsereItem(textoItem, l.Observacao, LerDecimal(l.Preco, db::Decimal()),
                                      LerDecimal(l.Quantidade, db::Decimal(1, 0)), LerDecimal(l.Total, db::Decimal()));
    if (!ok)
        return TResultado::Recusado;
    // textoItem may refer to textoItem_ itself and l refers to venda_.Linha. This call empties
    // both, so neither may be read after it.
    limparLinha();
    return TResultado::Inserido;
}

void TEntradaTelaVuk::limparLinha()
{
    venda_.Linha.Limpar();
    TextoDaLinha.clear();
    textoItem_.clear();
}

TEntradaTelaVuk::TResultado TEntradaTelaVuk::escolherGrade()
{
    if (!venda_.EscolherGrade(SeletorGrade))
        return TResultado::Recusado;
    limparLinha();
    return TResultado::Inserido;
}

TEntradaTelaVuk::TResultado TEntradaTelaVuk::Enter(const QString &textoBruto)
{
    const QString texto = textoBruto.trimmed();
    // Set up front so that an early refusal hands the typed text back unchanged.
    TextoDaLinha = textoBruto;
    if (texto.startsWith(QLatin1Char('*')))
        return TResultado::Nada;
    const QString busca = ParteBusca(texto);
    TLog::Passo(VUK, QStringLiteral("entrada no caixa"),
                QStringLiteral("texto=\"%1\" | busca=\"%2\" | qtd=%3").arg(textoBruto, busca, venda_.Linha.Quantidade));
    // The waiting search runs first so that ProdutoDaLista, asked further down, answers for the
    // text just typed.
    if (!busca.isEmpty() && !soDigitos(busca) && ExecutarBuscaPendente)
        ExecutarBuscaPendente();
    // A line to look up runs on one transaction, look-up to stored item (an empty line finishes
    // the sale, outside it).
    std::optional<TVendaVuk::TTransacaoDaEntrada> transacao;
    if (!busca.isEmpty())
        transacao.emplace(venda_);
    try {
        bool resolvido = false;
        if (!busca.isEmpty()) {
            bool embalagem = false;
            QString mostrar;
            const bool achou = venda_.LocalizarProdutoPorEntrada(busca, texto, embalagem, mostrar);
            if (achou && embalagem) {
                // A packaging goes in at once, whatever the mode.
                LerPesoBalanca();
                TLog::Passo(VUK, QStringLiteral("EdtProdutoPKeyPress inclusao_imediata_embalagem grade=%1 serial=%2")
                                     .arg(venda_.Produto.Grade, venda_.Produto.Serial));
                // the picker inserts the line's own text (the packaging's quantity and product)
                venda_.Linha.Produto = mostrar;
                venda_.PreencherLinhaItem(mostrar);
                if (venda_.Produto.Grade == QLatin1String("S"))
                    return escolherGrade();
                return inserir(mostrar);
            }
            if (achou) {
                // a scale label carries its own weight or price: the terminal's scale is not asked
                if (!venda_.EhEntradaDeEtiqueta(busca, texto))
                    LerPesoBalanca();
                // From here on InserirDaLinha has an item to insert. The scale was read first, so
                // a refused weighing throws before textoItem_ takes the new text.
                textoItem_ = mostrar;
                TextoDaLinha = mostrar;
                venda_.Linha.Produto = mostrar;
                venda_.PreencherLinhaItem(mostrar);
                resolvido = true;
            } else if (soDigitos(busca)) {
                // Digits are not tried against the description list; other text that was not found
                // goes on to it below.
                return naoEncontrado(busca);
            }
        }
        if (!resolvido && !soDigitos(busca)) {
            // A description: the list's current row.
            const int codigo = ProdutoDaLista ? ProdutoDaLista() : 0;
            if (codigo < 1 || !venda_.CarregarProdutoPorCodigo(codigo))
                return naoEncontrado(busca);
            // Keeps the typed quantity: "3*arroz" with the list on product 57 makes textoItem_
            // "3*57", while the line shows "3*" and the description.
            const int ast = texto.indexOf(QLatin1Char('*'));
            const QString prefixo = ast >= 0 ? texto.left(ast + 1) : QString();
            textoItem_ = prefixo + QString::number(codigo);
            TextoDaLinha = prefixo + venda_.Produto.Descricao.trimmed();
            venda_.Linha.Produto = textoItem_;
            LerPesoBalanca();
            venda_.PreencherLinhaItem(textoItem_);
        }
        // Tests the whole text and not the search part, so "3*" does not finish the sale.
        if (texto.isEmpty()) {
            venda_.Linha.Limpar();
            TextoDaLinha.clear();
            if (Finalizar)
                Finalizar();
            return TResultado::Finalizado;
        }
        venda_.AjustarEdicaoPreco();
        const bool rapido = venda_.ehCaixaRapido == QLatin1String("S");
        if (rapido) {
            if (venda_.Produto.Grade == QLatin1String("S"))
                return escolherGrade();
            const TResultado r = inserir(textoItem_);
            return r;
        }
        // Refuses only when the picker returns false and FGrade holds no variant; with FGrade at 1
        // or more the item goes on to the quantity field. FGrade must be read after the call.
        if (venda_.Produto.Grade == QLatin1String("S") && !venda_.EscolherGrade(SeletorGrade) && venda_.FGrade < 1)
            return TResultado::Recusado;
        if (!venda_.Produto.Valido || textoItem_.isEmpty())
            return TResultado::Recusado;
        // Normal mode shows the product's description and waits for the quantity and price.
        if (!TextoDaLinha.contains(venda_.Produto.Descricao.trimmed())) {
            // The line still shows a code here: "3*789" becomes "3*" plus the description. A blank
            // description never gets this far, since every text contains the empty string.
            const int ast = texto.indexOf(QLatin1Char('*'));
            TextoDaLinha = (ast >= 0 ? texto.left(ast + 1) : QString()) + venda_.Produto.Descricao.trimmed();
        }
        return TResultado::IrParaQuantidade;
    } catch (const TErroVuk &e) {
        // Only TErroVuk is handled; other exceptions pass on to the caller.
        TLog::Aviso(VUK, QStringLiteral("item recusado"), e.Texto);
        TDialogo::Avisar(QStringLiteral("Atenção"), e.Texto);
        return TResultado::Recusado;
    }
}

// Inserts what the last Enter left in textoItem_. A successful insertion empties it, so a repeated
// Enter on the field returns Nada instead of adding the item twice. In normal mode the serial
// number is asked for at this stage.
TEntradaTelaVuk::TResultado TEntradaTelaVuk::InserirDaLinha()
{
    if (textoItem_.isEmpty() || !venda_.Produto.Valido)
        return TResultado::Nada;
    TVendaVuk::TTransacaoDaEntrada transacao(venda_);
    try {
        return inserir(textoItem_);
    } catch (const TErroVuk &e) {
        TLog::Aviso(VUK, QStringLiteral("item recusado"), e.Texto);
        TDialogo::Avisar(QStringLiteral("Atenção"), e.Texto);
        return TResultado::Recusado;
    }
}

} // namespace vuk
