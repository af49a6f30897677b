/*
 * Turns the state of an NF-e and the text typed on its entry line into what the editor may do, and
 * launches items into the note. Apart from the lookup of the company's CFOPs, the free functions
 * work only on their arguments and touch neither screen nor database. TEntradaItemNFe adds the
 * database side: a search or a lookup by code fills a TProdutoEntrada, Preco prices it for a
 * quantity and a customer, and Lancar checks both before it writes the item through the note. The
 * company's settings are read once per object and shared by the search and the launch.
 */
#include "fiscal/nfe/EditorNFe.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "catalogue/DMEstoque.h"
#include "catalogue/PrecoVenda.h"
#include "core/data/Dados.h"
#include "fiscal/nfe/NotaNFe.h"
#include "platform/db/Database.h"

namespace nfe {

using db::Decimal;

// Saving and transmitting exclude each other while the note is open: with '1' and pending changes
// only gravar and importar are on, and after the save transmitir and espelho replace gravar. State
// '7' ignores precisaGravar and may be transmitted, mirrored and printed. States '3', '5' and '6'
// leave every action off.
TBotoesNFe AtualizaBotoes(const QString &situacao, bool precisaGravar, bool ocupado, bool aberta)
{
    TBotoesNFe b;
    // A running operation or the absence of an open note returns the defaults, which are all
    // false.
    if (ocupado || !aberta)
        return b;
    const QString s = situacao.trimmed();
    const bool emAberto = s == u"1" || s == u"4";
    const bool pronta = emAberto && !precisaGravar;
    b.gravar = emAberto && precisaGravar;
    b.importar = s == u"1";
    b.transmitir = pronta || s == u"7";
    b.espelho = pronta || s == u"2" || s == u"7";
    b.imprimir = s == u"2" || s == u"7";
    return b;
}

bool NotaEditavel(const QString &situacao) { return situacao.trimmed() == u"1"; }

bool NumeroEditavel(const QString &situacao)
{
    const QString s = situacao.trimmed();
    return s == u"1" || s == u"4" || s == u"7";
}

TPastilhaNFe AtualizaPastilha(const QString &situacao)
{
    static const char *const textos[] = {"ABERTA", "TRANSMITIDA", "CANCELADA", "DUPLICIDADE", "INUTILIZADA", "DENEGADA", "CONTINGÊNCIA"};
    const QString s = situacao.trimmed();
    // A text of any length other than one gives -1, as does a character that is not a digit, so
    // "12" ends in "--" with the default colour and never indexes the table.
    const int n = s.size() == 1 ? s.at(0).digitValue() : -1;
    TPastilhaNFe p;
    p.texto = n >= 1 && n <= 7 ? QString::fromUtf8(textos[n - 1]) : QStringLiteral("--");
    switch (n) {
    case 2: p.cor = QStringLiteral("#198754"); break;
    case 3:
    case 6: p.cor = QStringLiteral("#DC3545"); break;
    case 4:
    case 7: p.cor = QStringLiteral("#B98900"); break;
    case 5: p.cor = QStringLiteral("#6C757D"); break;
    // State 1 lands here on purpose of the table: it shares its colour with unknown states, and
    // only the text tells them apart.
    default: p.cor = QStringLiteral("#0D6EFD"); break;
    }
    return p;
}

QString LinhaDaChave(const QString &situacao, const QString &chave, const QString &protocolo, std::optional<QTime> gravadaAs)
{
    const QString s = situacao.trimmed();
    // Tested before the key, so a fresh save in '1' or '4' hides a key the note may already have.
    // The function cannot see later edits: the caller has to pass no time once the note changes
    // again.
    if ((s == u"1" || s == u"4") && gravadaAs)
        return QStringLiteral("Gravada às ") + gravadaAs->toString(QStringLiteral("HH:mm")) + QStringLiteral("   ·   pronta para transmitir (F3)");
    if (chave.trimmed().isEmpty())
        return QStringLiteral("Sem chave de acesso: a nota ainda não foi transmitida");
    if (!protocolo.trimmed().isEmpty())
        return QStringLiteral("Chave ") + chave.trimmed() + QStringLiteral("   ·   Protocolo ") + protocolo.trimmed();
    return QStringLiteral("Chave ") + chave.trimmed();
}

// Replaces only the first digit: "5102" on an exit from SP to RJ becomes "6102", and on an entry
// "2102". Any movement other than "E" counts as an exit. A code that does not begin with a digit
// comes back trimmed but otherwise unchanged.
QString CfopPeloCliente(const QString &cfop, const QString &movimento, const QString &ufEmpresa, const QString &ufCliente)
{
    const QString c = cfop.trimmed();
    if (c.isEmpty() || !c.at(0).isDigit())
        return c;
    // A customer without a state is treated as being in the company's own, which gives the
    // internal digit.
    const bool mesmaUf = ufEmpresa.trimmed().compare(ufCliente.trimmed(), Qt::CaseInsensitive) == 0 || ufCliente.trimmed().isEmpty();
    const bool entrada = movimento.trimmed() == u"E";
    const QChar primeiro = entrada ? (mesmaUf ? u'1' : u'2') : (mesmaUf ? u'5' : u'6');
    return primeiro + c.mid(1);
}

// Adds the company's pair to the digit rule. With interno 5405 and externo 6404, an exit of 5405
// to another state would become 6405 by the digit alone; the pair makes it 6404, and 6404 returns
// to 5405 when the customer is in the same state again.
QString CfopPeloCliente(const QString &cfop, const QString &movimento, const QString &ufEmpresa, const QString &ufCliente,
                        const TCfopsEmpresa &empresa)
{
    const QString c = CfopPeloCliente(cfop, movimento, ufEmpresa, ufCliente);
    // An unchanged code already had the right first digit, so there is nothing to pair; entries
    // follow the digit rule alone.
    if (c == cfop.trimmed() || movimento.trimmed() == u"E")
        return c;
    const QString interno = empresa.interno.trimmed(), externo = empresa.externo.trimmed();
    // The pair counts only when both codes have four characters and begin with 5 and 6. A company
    // with one of them blank falls back to the digit rule.
    const bool pares = interno.size() == 4 && externo.size() == 4 && interno.startsWith(u'5') && externo.startsWith(u'6');
    // The comparison uses the code as it came in, because c already has its first digit replaced.
    if (pares && c.startsWith(u'6') && cfop.trimmed() == interno)
        return externo;
    if (pares && c.startsWith(u'5') && cfop.trimmed() == externo)
        return interno;
    return c;
}

// A company without a row gives two empty codes, which CfopPeloCliente treats as having no pair.
TCfopsEmpresa LeCfopsEmpresa(db::Connection &c, int empresa)
{
    db::Query q(c);
    q.exec(QStringLiteral("SELECT CFOP, CFOP_EXTERNO FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), empresa}});
    TCfopsEmpresa r;
    if (q.next()) {
        r.interno = q.field(0).asString().trimmed();
        r.externo = q.field(1).asString().trimmed();
    }
    return r;
}

QString CfopForaDoDestino(int item, const QString &descricao, const QString &cfop, int idDest)
{
    const QString c = cfop.trimmed();
    if (c.isEmpty() || !c.at(0).isDigit())
        return {};
    const int d = c.at(0).digitValue();
    // Any idDest other than 2 or 3 is judged as inside the state.
    const int esperado = idDest == 3 ? 3 : idDest == 2 ? 2 : 1;
    // Exits lie four above entries, so destination 2 accepts 2 and 6. A 6102 with idDest 1 is
    // refused, since 6 is neither 1 nor 5.
    if (d == esperado || d == esperado + 4)
        return {};
    static const char *const destinos[] = {"", "dentro do estado", "de outro estado", "do exterior"};
    // Folds 5, 6 and 7 onto 1, 2 and 3 to name the destination the code belongs to: 6102 gives 2,
    // "de outro estado". First digits 0, 4, 8 and 9 have no name and read "desconhecida".
    const int doCfop = d > 4 ? d - 4 : d;
    return QStringLiteral("O item %1 (%2) tem o CFOP %3, de operação %4, mas o destinatário é %5. Corrija o CFOP do item antes de transmitir.")
        .arg(item)
        .arg(descricao.trimmed())
        .arg(c)
        .arg(QLatin1String(doCfop >= 1 && doCfop <= 3 ? destinos[doCfop] : "desconhecida"))
        .arg(QLatin1String(destinos[esperado]));
}

bool ConsumidorFinalPeloDocumento(const QString &documento)
{
    // Counting digits lets a document typed with dots and a dash pass like a plain one.
    int digitos = 0;
    for (const QChar ch : documento)
        if (ch.isDigit())
            ++digitos;
    return digitos == 11;
}

bool SoDigitos(const QString &texto)
{
    // Empty text is refused so that a caller may convert an accepted text to a number.
    if (texto.isEmpty())
        return false;
    for (const QChar c : texto)
        if (!c.isDigit())
            return false;
    return true;
}

// "2,5*789" gives 2.5 and "789". Only the first "*" splits the text; a later one stays in the
// search.
TEntradaProduto LeEntradaProduto(const QString &texto)
{
    TEntradaProduto e;
    const int pos = int(texto.indexOf(u'*'));
    if (pos < 0) {
        e.pesquisa = texto.trimmed();
        return e;
    }
    e.marcador = true;
    e.pesquisa = texto.mid(pos + 1).trimmed();
    const auto q = Decimal::parse(texto.left(pos).trimmed().replace(u',', u'.'));
    // Zero and negative quantities are dropped as well, which leaves the default of 1.
    if (q && *q > Decimal())
        e.quantidade = *q;
    return e;
}

bool EhEtiquetaDeBalanca(const QString &texto, const QString &prefixo)
{
    const QString p = prefixo.trimmed();
    // An empty prefix has to be ruled out first: every text starts with an empty string.
    return !p.isEmpty() && texto.startsWith(p) && texto.size() >= 13 && texto.contains(u'*');
}

TConsultaProdutoNFe MontaPesquisaProdutoNFe(const QString &pesquisa, int empresa, bool porParte, bool soComEstoque)
{
    TConsultaProdutoNFe r;
    const QString t = pesquisa.trimmed().toUpper();
    r.parametros.insert(QStringLiteral("EMPRESA"), empresa);
    // A prefix walks the (EMPRESA, DESCRICAO) index; a part search reads the company's products.
    r.parametros.insert(QStringLiteral("DESCRICAO"), porParte ? QStringLiteral("%") + t + QStringLiteral("%") : t);
    // The reference query also excludes what the description finds, so it needs the same two
    // parameters and adds its own.
    r.parametrosReferencia = r.parametros;
    r.parametrosReferencia.insert(QStringLiteral("REFERENCIA"), t.left(19));
    const QString descricao = porParte ? QStringLiteral("P.DESCRICAO LIKE :DESCRICAO") : QStringLiteral("P.DESCRICAO STARTING WITH :DESCRICAO");
    // This first arg fills %1, the lowest marker, and leaves %2 for the search condition. The
    // percent signs of a part search travel in the bound value and never meet arg.
    const QString base = QStringLiteral("SELECT P.CODIGO, P.DESCRICAO, P.PR_VENDA, P.QTD_ATUAL, P.UNIDADE, P.LOCALIZACAO, P.QTD_FISCAL, "
                                        "P.INICIO_PROMOCAO, P.FIM_PROMOCAO FROM PRODUTO P "
                                        "WHERE P.EMPRESA = :EMPRESA AND P.ATIVO = 'S'%1 AND %2 ORDER BY P.DESCRICAO")
                             .arg(soComEstoque ? QStringLiteral(" AND P.QTD_ATUAL > 0") : QString());
    r.sql = base.arg(descricao);
    // Excluding the description matches lets the second list be appended to the first without
    // repeating a product.
    r.sqlReferencia = base.arg(QStringLiteral("P.REFERENCIA STARTING WITH :REFERENCIA AND NOT (%1)").arg(descricao));
    return r;
}

bool TProdutoEntrada::emPromocao(const QDate &hoje) const
{
    // Both end days belong to the promotion. Without an end date there is none, while a missing
    // start date means it has already begun.
    return fimPromocao.isValid() && hoje <= fimPromocao && (!inicioPromocao.isValid() || hoje >= inicioPromocao);
}

// ---------------------------------------------------------------------------------------------

TEntradaItemNFe::TEntradaItemNFe(TDados &dados, TNotaNFe &nota, TDMEstoque &estoque) : d_(dados), nota_(nota), estoque_(estoque) {}

void TEntradaItemNFe::lerEmpresa()
{
    // The settings are kept for the life of the object, so a change in the company's record is
    // seen only by a new one. A missing row leaves the flags off and the prefix empty, and is not
    // asked for again.
    if (lida_)
        return;
    db::Query q(d_.Conexao);
    q.exec(QStringLiteral("SELECT E.BLOQUEAR_ESTOQUE_NEGATIVO, E.DESCONTO_PROD_PROMO, "
                          "(SELECT FIRST 1 V.PREFIXO_BALANCA FROM VENDAS_PARAMETROS V WHERE V.EMPRESA = E.CODIGO) "
                          "FROM EMPRESA E WHERE E.CODIGO = :E"),
           {{QStringLiteral("E"), nota_.Config().empresa}});
    if (q.next()) {
        bloqueiaNegativo_ = q.field(0).asString().trimmed() == u"S";
        descontoEmPromocao_ = q.field(1).asString().trimmed() == u"S";
        prefixoBalanca_ = q.field(2).asString().trimmed();
    }
    q.close();
    lida_ = true;
}

namespace {
// The entry line's columns beside the fiscal ones of the note's items, in one row.
QString SelectProdutoEntrada()
{
    QString sql = SelectProdutoNFe(QStringLiteral("PRODUTO P"));
    // Position 7 is just after "SELECT ", so the text from SelectProdutoNFe has to begin with
    // exactly that.
    return sql.insert(7, QStringLiteral("P.QTD_ATUAL, P.DESCONTO, P.QTD_ATACADO, P.PRECO_ATACADO, P.PRECO_PROMO_VAREJO, "
                                        "P.PRECO_PROMO_ATACADO, P.E_MEDIO, P.INICIO_PROMOCAO, P.FIM_PROMOCAO, P.SERVICO, "
                                        "P.CONTROLA_LOTE, "));
}

TProdutoEntrada lerProduto(db::Query &q)
{
    TProdutoEntrada p;
    p.codigo = int(q.field(QStringLiteral("CODIGO")).asInt());
    p.descricao = q.field(QStringLiteral("DESCRICAO")).asString().trimmed();
    p.codBarra = q.field(QStringLiteral("CODBARRA")).asString().trimmed();
    p.unidade = q.field(QStringLiteral("UNIDADE")).asString().trimmed();
    p.precoLista = q.field(QStringLiteral("PR_VENDA")).asDecimal();
    p.estoque = q.field(QStringLiteral("QTD_ATUAL")).asDecimal();
    p.descontoMaximo = q.field(QStringLiteral("DESCONTO")).asDecimal();
    p.qtdAtacado = q.field(QStringLiteral("QTD_ATACADO")).asDecimal();
    p.precoAtacado = q.field(QStringLiteral("PRECO_ATACADO")).asDecimal();
    p.promoVarejo = q.field(QStringLiteral("PRECO_PROMO_VAREJO")).asDecimal();
    p.promoAtacado = q.field(QStringLiteral("PRECO_PROMO_ATACADO")).asDecimal();
    p.custoMedio = q.field(QStringLiteral("E_MEDIO")).asDecimal();
    p.inicioPromocao = q.field(QStringLiteral("INICIO_PROMOCAO")).value().toDate();
    p.fimPromocao = q.field(QStringLiteral("FIM_PROMOCAO")).value().toDate();
    p.servico = q.field(QStringLiteral("SERVICO")).asString().trimmed() == u"S";
    p.controlaLote = q.field(QStringLiteral("CONTROLA_LOTE")).asString().trimmed() == u"S";
    // Held by shared pointer, so copies of the entry share one read-only fiscal record.
    p.fiscal = std::make_shared<const TProdutoNFe>(LerProdutoNFe(q));
    return p;
}
} // namespace

// Unlike the search by code, this filters neither by company nor by active flag.
std::optional<TProdutoEntrada> TEntradaItemNFe::Produto(int codigo)
{
    db::Query q(d_.Conexao);
    q.exec(SelectProdutoEntrada() + QStringLiteral(" WHERE P.CODIGO = :C"), {{QStringLiteral("C"), codigo}});
    if (!q.next())
        return std::nullopt;
    TProdutoEntrada p = lerProduto(q);
    q.close();
    return p;
}

std::optional<TProdutoEntrada> TEntradaItemNFe::BuscaPorCodigo(const QString &pesquisa)
{
    lerEmpresa();
    const QString t = pesquisa.trimmed();
    if (t.isEmpty() || EhEtiquetaDeBalanca(t, prefixoBalanca_))
        return std::nullopt;
    QVariantHash p{{QStringLiteral("EMPRESA"), nota_.Config().empresa},
                   {QStringLiteral("BARRA"), t.left(14)},
                   {QStringLiteral("REF"), t.left(19)}};
    QString porCodigo;
    // Only the first six characters need to be digits: "15" looks for code 15, "12AB" adds no code
    // condition. Six digits also keep the number within an int.
    if (SoDigitos(t.left(6))) {
        porCodigo = QStringLiteral(" OR P.CODIGO = :COD");
        p.insert(QStringLiteral("COD"), t.left(6).toInt());
    }
    db::Query q(d_.Conexao);
    // mid(7) cuts the "SELECT " off the shared text so that "SELECT FIRST 1 " can take its place.
    // When several products match, the order by barcode decides which one is returned.
    q.exec(QStringLiteral("SELECT FIRST 1 ") + SelectProdutoEntrada().mid(7) +
               QStringLiteral(" WHERE P.EMPRESA = :EMPRESA AND P.ATIVO = 'S' AND (P.CODBARRA = :BARRA OR P.REFERENCIA = :REF%1) "
                              "ORDER BY P.CODBARRA")
                   .arg(porCodigo),
           p);
    if (!q.next())
        return std::nullopt;
    TProdutoEntrada r = lerProduto(q);
    q.close();
    return r;
}

Decimal TEntradaItemNFe::Preco(const TProdutoEntrada &p, const Decimal &quantidade, int cliente)
{
    Decimal preco;
    // A price found for the customer ends the search: quantity, wholesale and promotion are then
    // not looked at.
    if (cliente > 0 && TPrecoVenda::PrecoParaCliente(cliente, p.codigo, p.precoLista, preco))
        return preco;
    return TPrecoVenda::PrecoPorFaixa(quantidade, p.fimPromocao, p.inicioPromocao, p.promoAtacado, p.promoVarejo, p.qtdAtacado,
                                      p.precoAtacado, p.precoLista, Hoje());
}

// The checks come first and write nothing to the note; a refusal returns false after a warning.
// Only then are the header and the item stored, and a database failure there reaches the caller as
// an exception, not as false.
bool TEntradaItemNFe::Lancar(const TProdutoEntrada &p, const Decimal &quantidade, const Decimal &preco, bool &limparLinha)
{
    lerEmpresa();
    limparLinha = false;
    const QString atencao = QStringLiteral("Atenção");
    if (preco <= Decimal()) {
        TDialogo::Avisar(atencao, QStringLiteral("Produto está com o preço inválido"));
        return false;
    }
    // Exactly 9999 still passes. Zero or less keeps the typed line for correction, while an
    // excessive quantity clears it.
    if (quantidade <= Decimal() || quantidade > Decimal::fromInt(9999)) {
        limparLinha = quantidade > Decimal::fromInt(9999);
        TDialogo::Avisar(atencao, QStringLiteral("Produto está com a quantidade inválida"));
        return false;
    }
    // Services have no stock to run out of, so they skip both refusals.
    if (bloqueiaNegativo_ && !p.servico) {
        if (p.estoque <= Decimal()) {
            limparLinha = true;
            TDialogo::Avisar(atencao, QStringLiteral("Estoque Negativo!"));
            return false;
        }
        if (p.estoque < quantidade) {
            limparLinha = true;
            TDialogo::Avisar(atencao, QStringLiteral("Estoque insuficiente!"));
            return false;
        }
    }
    const bool promocao = p.emPromocao(Hoje());
    // Applies only when the company forbids discounts on promotions, and measures against the
    // retail promotion price.
    if (promocao && !descontoEmPromocao_ && p.promoVarejo > Decimal() && preco < p.promoVarejo) {
        TDialogo::Avisar(atencao, QStringLiteral("Não é permitido descontos para produtos em promoção!"));
        return false;
    }
    if (p.descontoMaximo > Decimal() && p.precoLista > Decimal()) {
        // The discount given, in percent: a list price of 29.99 sold at 26.99 gives 100 - 89.9967
        // = 10.0033, rounded to 10.00, so a limit of 10 accepts it. Without the rounding it would
        // be refused. A price above the list gives a negative discount and passes.
        const Decimal dado = Decimal::fromInt(100) - (preco * Decimal::fromInt(100)).divided(p.precoLista, 4);
        if (p.descontoMaximo < dado.rounded(2)) {
            TDialogo::Avisar(atencao, QStringLiteral("Desconto máximo para este produto é de") + p.descontoMaximo.toBrazilian(2) + u'%');
            return false;
        }
    }
    int lote = 0;
    // Only a product that controls batches asks for one (the search's row says whether it does).
    if (p.controlaLote && estoque_.LoteFEFO(p.codigo, false) > 0) {
        // The batch taken here is the one written to the item; if the first call finds none, the
        // item goes in without a batch.
        lote = estoque_.LoteFEFO(p.codigo, true, Hoje());
        if (lote <= 0) {
            TDialogo::Avisar(atencao,
                             QStringLiteral("Atenção!\r\nO produto \"") + p.descricao +
                                 QStringLiteral("\" controla lote, mas não há\r\nnenhum lote dentro da validade e com estoque disponível."),
                             {QStringLiteral("Confira o cadastro de lotes do produto (validade e quantidade).")});
            return false;
        }
    }
    try {
        // A header still being edited is stored before its item, and a refused save stops the
        // launch.
        if (nota_.qryVenda->emEdicao() && !nota_.GravarNota())
            return false;
        if (p.fiscal)
            nota_.LembrarProduto(*p.fiscal);
        if (!nota_.NovoItem())
            return false;
        db::DataSet &i = *nota_.qryItem;
        i.definir(QStringLiteral("ID_PRODUTO"), p.codigo);
        if (lote > 0)
            i.definir(QStringLiteral("FK_LOTE"), lote);
        i.definir(QStringLiteral("QTD"), QVariant::fromValue(quantidade));
        i.definir(QStringLiteral("PRECO"), QVariant::fromValue(preco));
        // The agreed price already contains any reduction, so the item's own discount starts at
        // zero.
        i.definir(QStringLiteral("DESCONTO"), QVariant::fromValue(Decimal()));
        if (promocao)
            i.definir(QStringLiteral("EMPROMO"), true);
        i.definir(QStringLiteral("COD_BARRA"), p.codBarra.left(14));
        i.definir(QStringLiteral("E_MEDIO"), QVariant::fromValue(p.custoMedio));
        if (!nota_.GravarItem()) {
            // A refused item must not stay half filled in edit state, where it would get in the
            // way of the next launch.
            if (i.emEdicao())
                i.cancelar();
            return false;
        }
    } catch (const std::exception &e) {
        if (nota_.qryItem->emEdicao())
            nota_.qryItem->cancelar();
        // The original exception type is lost here: callers can only rely on std::runtime_error
        // and its text.
        throw std::runtime_error(QString::fromUtf8(e.what()).append(QStringLiteral("\r\nEntre em contato com o suporte!")).toStdString());
    }
    return true;
}

} // namespace nfe
