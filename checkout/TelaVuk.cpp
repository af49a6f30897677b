/*
 * Decides what the sale screen shows and allows, without touching a window. The mode, cash-state,
 * layout and text functions turn plain values into a struct or a string that the caller applies to
 * its controls. ConsultarCaixaAberto reads the operator's session, whose opening date
 * SituacaoDoCaixa can then judge. Work with outside effects goes through what the caller passes in
 * (the updater interface, the link opener, the supervisor prompt), so it can be replaced by a
 * stand-alone implementation.
 */
#include "checkout/TelaVuk.h"

#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "base/dialogo/Dialogo.h"
#include "checkout/TextosVuk.h"

namespace vuk {

namespace {
}

// The page of the terminal's own mode is shown whatever its flag says; the flags only add the
// other two tabs. With DELIVERY, vuk true and restaurante false, the tabs are delivery and
// counter, and delivery is active. The comparison is exact, so the caller must pass the mode
// trimmed and in upper case.
TPaginasVuk PaginasDoModo(const QString &modo, bool vuk, bool restaurante, bool delivery)
{
    TPaginasVuk p;
    if (modo == QLatin1String("DELIVERY")) {
        p.Ativa = TPaginaVuk::Delivery;
        p.AbaDelivery = true;
        p.AbaBalcao = vuk;
        p.AbaMesas = restaurante;
    } else if (modo == QLatin1String("RESTAURANTE")) {
        p.Ativa = TPaginaVuk::Mesas;
        p.AbaMesas = true;
        p.AbaBalcao = vuk;
        p.AbaDelivery = delivery;
    }
    // The counter alone shows no tab at all.
    return p;
}

TSituacaoCaixaVuk SituacaoDoCaixa(bool ehCaixa, bool sessaoAberta, const QDate &abertura, const QDate &hoje,
                                  bool travarCaixaDeOntem)
{
    TSituacaoCaixaVuk s;
    // Settled before the session is looked at, so sessaoAberta and abertura have no effect on a
    // computer that is not a till. TagCaixa stays 0 and BotaoCaixa empty.
    if (!ehCaixa) {
        s.Estado = TEstadoCaixaVuk::PreVenda;
        s.Status = QStringLiteral("TOLVISA");
        s.Titulo = QStringLiteral("PV - Pedido de Venda");
        s.CamposVenda = true;
        s.BotaoCaixaAtivo = false;
        s.AcoesCaixa = true;
        s.Espera = false;
        return s;
    }
    if (!sessaoAberta) {
        s.Estado = TEstadoCaixaVuk::Fechado;
        s.Status = QStringLiteral("CAIXA FECHADO");
        s.BotaoCaixa = QStringLiteral("Abrir caixa");
        s.TagCaixa = 1;
        s.CamposVenda = false;
        return s;
    }
    s.Estado = TEstadoCaixaVuk::Aberto;
    s.Status = QStringLiteral("CAIXA ABERTO");
    s.BotaoCaixa = QStringLiteral("Fechar caixa");
    s.TagCaixa = 2;
    s.CamposVenda = true;
    s.TimerOcioso = true;
    // This overrides the open state just filled in, and keeps its button text and TagCaixa 2 so
    // that the old session can still be closed. The test is strict: a session opened on the 9th is
    // blocked on the 10th, one opened today is not, and an invalid date never blocks.
    if (travarCaixaDeOntem && abertura.isValid() && abertura < hoje) {
        // Only closing the cash remains possible.
        s.Estado = TEstadoCaixaVuk::Indisponivel;
        s.Status = QStringLiteral("CAIXA INDISPONÍVEL");
        s.CamposVenda = false;
        s.AcoesCaixa = false;
        s.Informacao = QStringLiteral("Caixa não é de hoje! Feche o caixa em Aberto e Abra um Novo! ");
    }
    return s;
}

bool ConsultarCaixaAberto(TDados &dados, TSessaoCaixa &sessao)
{
    db::Query q(dados.Conexao);
    // Should the user have several open sessions, the one with the highest CODIGO wins. When there
    // is no row, sessao keeps whatever the caller had in it, so only the return value tells
    // whether it may be used.
    q.exec(QStringLiteral("SELECT FIRST 1 CODIGO, DATA_ABERTURA, LOTE FROM CONTAS WHERE ID_USUARIO = :U AND SITUACAO = 'A' "
                          "ORDER BY CODIGO DESC"),
           {{QStringLiteral("U"), dados.idUsuario}});
    if (!q.next())
        return false;
    sessao.Codigo = int(q.field(0).asInt());
    sessao.Abertura = q.field(1).asDate();
    sessao.Lote = int(q.field(2).asInt());
    return true;
}

TBotoesModoVuk BotoesDoModo(const QString &modo)
{
    TBotoesModoVuk b;
    if (modo == QLatin1String("DELIVERY")) {
        b.ImprimeItem = b.ImprimirPedidos = true;
    } else if (modo == QLatin1String("RESTAURANTE")) {
        b.TransferirMesa = b.ImprimirPedidos = b.ImprimeItem = b.AtualizaMesa = b.AbrirMesa = true;
    } else {
        b.Importar = b.Avancada = b.RemoveProduto = true;
    }
    return b;
}

void IniciarAtualizador(IAtualizadorVuk &a, bool dentroDoOrvalen, bool offline)
{
    if (dentroDoOrvalen)
        return;
    // Leftovers are removed before a new download can start. Being offline skips only the
    // download; the cleaning and the registration still run.
    a.LimparRestos();
    a.RegistrarVersaoDoTerminal();
    if (!offline)
        a.VerificarEBaixar();
}

void AplicarAtualizacaoAoFechar(IAtualizadorVuk &a, bool dentroDoOrvalen)
{
    if (dentroDoOrvalen)
        return;
    // The check for a package is inside the try as well, so a standard exception from either call
    // is logged and does not stop the program from closing.
    try {
        if (a.TemPacotePronto())
            a.Aplicar();
    } catch (const std::exception &e) {
        TLog::Aviso(QStringLiteral("Atualizacao"), QStringLiteral("nao aplicada no fechamento do VUK"),
                    QString::fromUtf8(e.what()));
    }
}

bool AbrirLinkTreinamento(const QString &link, const std::function<bool(const QUrl &)> &abrir)
{
    const QUrl url(link.trimmed(), QUrl::StrictMode);
    const QString esquema = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (esquema != QLatin1String("http") && esquema != QLatin1String("https"))) {
        TLog::Aviso(VUK, QStringLiteral("link de treinamento recusado"),
                    QStringLiteral("CONFIG.LINK_TREINAMENTO nao e um endereco http ou https: ") + link.left(200));
        return false;
    }
    return abrir && abrir(url);
}

bool TrocarImagemFundo(TDados &dados, const QString &arquivo, bool direitoConfiguracao,
                       const std::function<bool(const QString &)> &autorizarSupervisor)
{
    if (arquivo.trimmed().isEmpty())
        return false;
    // The supervisor is asked only when the operator has neither the right nor the supervisor
    // role. A missing callback counts as a refusal.
    if (!direitoConfiguracao && !dados.eSupervisor) {
        if (!autorizarSupervisor || !autorizarSupervisor(QStringLiteral("Trocar a imagem de fundo do caixa"))) {
            TLog::Aviso(VUK, QStringLiteral("imagem de fundo"), QStringLiteral("troca recusada: sem direito nem autorizacao"));
            return false;
        }
    }
    db::Query q(dados.Conexao);
    // There is no WHERE, so the picture applies to every terminal that reads CONFIG.
    q.exec(QStringLiteral("UPDATE CONFIG SET TELA_FUNDO = :F"), {{QStringLiteral("F"), arquivo}});
    dados.Conexao.commit();
    TLog::Info(VUK, QStringLiteral("imagem de fundo"), arquivo);
    return true;
}

QString CorDoStatusCaixa(const QString &texto)
{
    const QString t = texto.toUpper();
    if (t.contains(QLatin1String("ABERTO")))
        return QStringLiteral("#198754");
    // The word is cut before its accented letter, so the match does not depend on how the "Í" is
    // written.
    if (t.contains(QLatin1String("INDISPON")))
        return QStringLiteral("#B98900");
    if (t.contains(QLatin1String("VENDA")))
        return QStringLiteral("#0D6EFD");
    return QStringLiteral("#DC3545");
}

TCartaoTotais LayoutCartaoTotais(bool vendaAberta, bool temDesconto, bool temAcrescimo)
{
    TCartaoTotais c;
    c.Desconto = vendaAberta && temDesconto;
    c.Acrescimo = vendaAberta && temAcrescimo;
    c.Subtotal = c.Desconto || c.Acrescimo;
    // y is the top of the last row shown and moves down as rows are added. With both rows the
    // discount is at 34, the surcharge at 60, the separator at 90 and the height is 198. With a
    // surcharge alone it takes the place at 34, the separator is at 64 and the height is 172.
    int y = 8;
    if (c.Desconto)
        y = 34;
    if (c.Acrescimo) {
        c.TopoAcrescimo = y + 26;
        y = c.TopoAcrescimo;
    }
    if (c.Subtotal) {
        y += 30;
        c.Separador = y;
    } else {
        y = 8;
    }
    c.TopoLegenda = y + 4;
    c.TopoRS = y + 44;
    c.TopoTotal = y + 22;
    c.Altura = y + 108;
    return c;
}

QString TextoItens(int n)
{
    if (n <= 0)
        return QString();
    return n == 1 ? QStringLiteral("1 ITEM") : QString::number(n) + QStringLiteral(" ITENS");
}

bool TStatusTextosVuk::Definir(int indice, const QString &texto)
{
    if (indice < 0 || indice > 3)
        return false;
    Texto[indice] = texto;
    // True for every write to the seller's slot, even when the text is the same as before.
    return indice == 2;
}

QString TStatusTextosVuk::LinhaVendedor() const
{
    QString nome = Texto[2].trimmed();
    const int doisPontos = int(nome.indexOf(QLatin1Char(':')));
    // "Vendedor: Ana" gives "Ana", and "Vendedor: " leaves nothing, so the line stays empty. A
    // text without a colon is taken whole as the name.
    if (doisPontos >= 0)
        nome = nome.mid(doisPontos + 1).trimmed();
    return nome.isEmpty() ? QString() : QStringLiteral("Vendedor ") + nome;
}

QString SubtituloCaixa(const QString &terminal, const QString &usuario, const QString &conta)
{
    QString t = QStringLiteral("Terminal ") + terminal;
    if (!usuario.trimmed().isEmpty())
        t += QString::fromUtf8("  ·  Operador ") + usuario.trimmed();
    if (!conta.trimmed().isEmpty())
        t += QString::fromUtf8("  ·  Conta ") + conta.trimmed();
    return t;
}

bool ConfirmarSaida()
{
    return TDialogo::Confirmar(QStringLiteral("Sair do VUK"),
                               QStringLiteral("O caixa será fechado nesta estação. Confira se não há venda em andamento na tela."),
                               {}, QString(), QStringLiteral("Sair do VUK"), QStringLiteral("Continuar no VUK"));
}

} // namespace vuk
