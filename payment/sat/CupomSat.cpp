/*
 * Issues a sale as a SAT fiscal coupon and lays out its receipts as tagged printer text. Emitir
 * leads: it first asks the device about a session left by an earlier attempt, and only without an
 * issued coupon there does it build one from the database, send it and check the answer. The
 * answer is then stored in the note row, and the sale is closed and the receipt printed unless
 * FRetaguarda is set. FCupom is the shared state: building or reading a stored XML fills it, and
 * sending and the receipt text read it. The session number must be committed before the send,
 * since recovery depends on it.
 */
#include "CupomSat.h"

#include "core/cash/ImpressoraTerminal.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "platform/printing/DecodificadorTags.h"
#include "fiscal/nfce/MontadorItemFiscal.h"
#include "payment/Fechamento.h"
#include "finance/RegrasPagamento.h"
#include "base/dialogo/Dialogo.h"

#include <QRandomGenerator>
#include <QRegularExpression>

namespace sat {

using db::Decimal;

// These hooks are static, so one assignment serves every TCupomSat. Each is optional and tested
// before the call; OnImprimirExtrato, when set, takes the place of the terminal printer instead of
// adding to it.
std::function<void(TDados &, int)> TCupomSat::OnImportarPedido;
std::function<void(const QString &, int)> TCupomSat::OnProgresso;
std::function<void(const QString &)> TCupomSat::OnImprimirExtrato;

// Turns one payment row into the coupon's means code. A blocking reason from the rule is only
// carried in bloqueio, not raised here; the caller decides to stop. The cartao flag is set apart
// from the code because card rows need extra fields in the payment group.
TMeioCFe MeioDoTipo(const QString &tipo, bool fezTef, const QString &modalidade, bool usaCreditoCliente, bool temCobrancaPix)
{
    using F = pagamento::TFormaPagamento;
    const pagamento::TRegraPagamento r =
        pagamento::RegraDoTipo(tipo, fezTef, pagamento::ModalidadeDaColuna(modalidade), usaCreditoCliente, temCobrancaPix);
    TMeioCFe m;
    m.bloqueio = r.Bloqueio;
    m.cartao = r.TPag == F::fpCartaoCredito || r.TPag == F::fpCartaoDebito;
    switch (r.TPag) {
    case F::fpDinheiro: case F::fpCheque: case F::fpCartaoCredito: case F::fpCartaoDebito: case F::fpCreditoLoja:
    case F::fpValeAlimentacao: case F::fpValeRefeicao: case F::fpValePresente: case F::fpValeCombustivel:
        m.cMP = pagamento::CodigoTPag(r.TPag);
        break;
    default:
        // A blocked type can also end up here with 99, so bloqueio has to be tested before cMP is
        // used.
        m.cMP = QStringLiteral("99");   // the coupon layout knows no other means
    }
    return m;
}

TCupomSat::TCupomSat(TDados &dados, TDMSat &modulo, int venda) : FDados(dados), FModulo(modulo), FVenda(venda) {}

// Strips blanks, brackets, commas, hyphens, dots and slashes from a document number:
// "123.456.789-09" becomes "12345678909". Letters and other signs stay.
static QString limpaCupomSat(const QString &s)
{
    QString r = s;
    r.remove(QRegularExpression(QStringLiteral("[\\s(),\\-./]")));
    return r;
}

// Fills FCupom, FCodigoNfce and FCaixaNfce from the note, its items and the sale's payments. It
// sends nothing to the device and writes no fiscal data itself. A missing note or sale, a total
// that does not match or a blocked payment method raises an exception.
bool TCupomSat::MontarCFe()
{
    // The import hook has to come before the first select, so that what it changes in the database
    // is seen by the reads below. It is skipped for FRetaguarda.
    if (OnImportarPedido && !FRetaguarda)
        OnImportarPedido(FDados, FVenda);
    db::Connection &c = FDados.Conexao;
    db::Query m(c);
    m.exec(QStringLiteral("SELECT CODIGO, ID_CLIENTE, CPF_NOTA, DESCONTO, TOTAL, TRIB_FED, TRIB_EST, TRIB_MUN, TRIB_IMP, FK_CAIXA "
                          "FROM NFCE_MASTER WHERE FK_VENDA = :V"),
           {{QStringLiteral("V"), FVenda}});
    if (!m.next())
        throw std::runtime_error(QStringLiteral("NFC-e da venda %1 nao encontrada.").arg(FVenda).toStdString());
    // Kept in the object because GravarCFe updates the note by this key, not by the sale number.
    FCodigoNfce = int(m.field(0).asInt());
    FCaixaNfce = int(m.field(9).asInt());
    const int clienteNota = int(m.field(1).asInt());
    const QString cpfNota = m.field(2).asString();
    const Decimal desconto = m.field(3).asDecimal(), totalNota = m.field(4).asDecimal();
    // The four tax columns become one figure for the whole coupon: 1.20 federal, 0.80 state and
    // nothing in the other two give 2.00 in vCFeLei12741.
    const Decimal trib = m.field(5).asDecimal() + m.field(6).asDecimal() + m.field(7).asDecimal() + m.field(8).asDecimal();
    m.close();

    db::DataSet itens(c, QStringLiteral("NFCE_DETALHE"));
    // FKVENDA in the item table is matched with the note's CODIGO, not with the sale number in
    // FVenda. The left join keeps an item whose product row no longer exists.
    itens.definirSQL(QStringLiteral("SELECT D.*, P.DESCRICAO FROM NFCE_DETALHE D LEFT JOIN PRODUTO P ON P.CODIGO = D.ID_PRODUTO "
                                    "WHERE D.FKVENDA = %1 ORDER BY D.ITEM").arg(FCodigoNfce));
    itens.abrir();
    itens.primeiro();
    if (itens.fim()) {
        TDialogo::Informar(QStringLiteral("Nada encontrado"),
                           QStringLiteral("Não Existe Produto Cadastrado Para Venda!\rVá na tela cadastro de produtos\r e marque a opção Permitir Venda"));
        return false;
    }
    if (OnProgresso)
        OnProgresso(QStringLiteral("Enviando ao SAT"), 50);

    // The try covers the header, customer and items as well as the payments, so any std::exception
    // raised from here on reaches the caller with the same payment prefix in front of its own
    // text.
    try {
        const TConfiguracaoSat &k = FModulo.Config();
        // Starting from an empty coupon matters because items are appended below; a second build
        // on the same object would otherwise repeat them.
        FCupom = CFe{};
        FCupom.versao = k.versao;
        FCupom.cnpjSH = k.cnpjSH;
        FCupom.signAC = k.assinaturaAC;
        // With FRetaguarda the till recorded in the note is used, since the station running this
        // need not be the till that sold.
        FCupom.numeroCaixa = FRetaguarda ? FCaixaNfce : FDados.idCaixa;
        FCupom.cnpjEmit = k.cnpjEmit;
        FCupom.ie = k.ie;
        FCupom.im = k.im;

        db::Query v(c);
        v.exec(QStringLiteral("SELECT ID_CLIENTE, CPF_NOTA, TOTAL, DINHEIRO FROM VENDAS_MASTER WHERE CODIGO = :V"), {{QStringLiteral("V"), FVenda}});
        if (!v.next())
            throw std::runtime_error(QStringLiteral("Venda %1 nao encontrada.").arg(FVenda).toStdString());
        const int clienteVenda = int(v.field(0).asInt());
        const QString cpfVenda = v.field(1).asString();
        const Decimal totalVenda = v.field(2).asDecimal(), dinheiro = v.field(3).asDecimal();
        v.close();
        // The default customer is an anonymous buyer, so the document comes from the sale and is
        // dropped when fewer than 9 characters are left after cleaning. Any other customer takes
        // the document from the note and the name from the person's record. The choice looks at
        // the sale's customer, while the name is looked up with the note's.
        if (clienteVenda == k.clientePadrao) {
            const QString doc = limpaCupomSat(cpfVenda);
            FCupom.docDest = doc.size() >= 9 ? doc : QString();
            FCupom.nomeDest = QStringLiteral("CONSUMIDOR FINAL");
        } else {
            FCupom.docDest = limpaCupomSat(cpfNota);
            FCupom.nomeDest = c.scalar(QStringLiteral("SELECT RAZAO FROM PESSOA WHERE CODIGO = :C"), {{QStringLiteral("C"), clienteNota}})
                                  .toString().trimmed();
        }

        fiscal::TContextoEmissao ctx;
        ctx.Modelo = fiscal::TModeloItem::miCFe59;
        ctx.Dados = &FDados;
        ctx.RegTribSAT = k.simplesNacional ? fiscal::TRegTribSAT::SimplesNacional : fiscal::TRegTribSAT::Normal;
        int n = 0;
        for (itens.primeiro(); !itens.fim(); itens.proximo()) {
            fiscal::TItemFiscalEntrada e;
            fiscal::PreencherEntradaNFCe(itens, e);
            fiscal::TItemCFe f;
            fiscal::MontarItemCFe(f, e, ctx);
            ItemCFe i;
            // Items are renumbered from 1 without gaps, in ITEM order: stored numbers 1, 3 and 4
            // go out as 1, 2 and 3.
            i.nItem = ++n;
            i.cProd = f.cProd; i.cEAN = f.cEAN; i.xProd = f.xProd; i.NCM = f.NCM; i.CFOP = f.CFOP; i.uCom = f.uCom;
            i.CEST = f.CEST; i.infAdProd = f.infAdProd; i.indRegra = f.indRegra;
            i.qCom = f.qCom; i.vUnCom = f.vUnCom; i.vProd = f.vProd; i.vDesc = f.vDesc; i.vOutro = f.vOutro;
            i.Orig = f.Orig; i.CST = f.CST; i.CSOSN = f.CSOSN; i.pICMS = f.pICMS;
            i.CSTPIS = f.CSTPIS; i.CSTCOFINS = f.CSTCOFINS; i.vBCPIS = f.vBCPIS; i.pPIS = f.pPIS;
            i.vBCCOFINS = f.vBCCOFINS; i.pCOFINS = f.pCOFINS; i.vItem12741 = f.vItem12741;
            FCupom.itens.push_back(i);
        }
        FCupom.vDescSubtot = desconto;
        FCupom.vCFeLei12741 = trib;

        QString msg;
        // True means the totals of note and sale disagree, with the explanation in msg. The check
        // stands before the payments are read, so a coupon with a doubtful total never gets as far
        // as the send.
        if (fechamento::TFechamento::ConferirTotalDaNota(totalNota, totalVenda, msg, FVenda))
            throw std::runtime_error(msg.toStdString());
        db::Query p(c);
        // The type registered for the payment method wins; the type stored in the payment row is
        // used when the method is gone or has none. Rows of zero or less are left out.
        p.exec(QStringLiteral("SELECT COALESCE(FPG.TIPO, VF.TIPO), VF.VALOR, VF.FEZ_TEF, VF.TEF_MODALIDADE, VF.CODIGOPAGAMENTOPIX, "
                              "COALESCE(FPG.USA_CREDITO_CLIENTE, 'N'), FPG.DESCRICAO, VF.CODIGOAUTORIZACAO FROM VENDAS_FPG VF "
                              "LEFT JOIN FORMA_PAGAMENTO FPG ON FPG.CODIGO = VF.ID_FORMA "
                              "WHERE VF.VENDAS_MASTER = :V AND VF.VALOR > 0 ORDER BY VF.CODIGO"),
               {{QStringLiteral("V"), FVenda}});
        bool dinheiroFeito = false;
        Decimal somaDinheiro;
        std::vector<PagamentoCFe> linhas;
        int posDinheiro = -1;
        while (p.next()) {
            const TMeioCFe meio = MeioDoTipo(p.field(0).asString(), p.field(2).asString().trimmed().toUpper() == u"S",
                                             p.field(3).asString(), p.field(5).asString().trimmed().toUpper() == u"S",
                                             !p.field(4).asString().trimmed().isEmpty());
            // One blocked method stops the whole coupon, and its description is put before the
            // reason so that the operator knows which payment to change.
            if (!meio.bloqueio.isEmpty())
                throw std::runtime_error((p.field(6).asString().trimmed() + QStringLiteral(": ") + meio.bloqueio).toStdString());
            const Decimal valor = p.field(1).asDecimal();
            // All cash rows are merged into one line that keeps the place of the first. Later cash
            // rows only add to somaDinheiro, and the line's final value is set after the loop.
            if (meio.cMP == QLatin1String("01")) {
                somaDinheiro += valor;
                if (!dinheiroFeito) {
                    dinheiroFeito = true;
                    posDinheiro = int(linhas.size());
                    linhas.push_back({meio.cMP, valor, {}, {}});
                }
                continue;
            }
            PagamentoCFe l{meio.cMP, valor, {}, {}};
            // Only card lines carry an acquirer code and an authorisation; the code is the same
            // fixed value for every card, and the authorisation comes from the payment row.
            if (meio.cartao) {
                l.cAdmC = QStringLiteral("999");
                l.cAut = p.field(7).asString().trimmed();
            }
            linhas.push_back(l);
        }
        // Cash: what was handed over (the device gives the change), never less than the cash rows.
        if (posDinheiro >= 0)
            linhas[size_t(posDinheiro)].vMP = dinheiro > somaDinheiro ? dinheiro : somaDinheiro;
        FCupom.pagamentos = linhas;
    } catch (const std::exception &e) {
        throw std::runtime_error("Erro ao processar pagamentos: " + std::string(e.what()));
    }
    return true;
}

// Sends FCupom as it stands, so it must be built first. A failure in the call is raised again with
// a message for the operator. A refusal by the device is not an exception here: it comes back as a
// code in the answer, which the caller must check.
RespostaSat TCupomSat::EnviarCFe(DispositivoSat &dev, int sessao)
{
    QString bruta;
    try {
        bruta = dev.enviarDadosVenda(sessao, FModulo.Config().codigoAtivacao, xmlVenda(FCupom));
    } catch (const std::exception &e) {
        throw std::runtime_error(("Ocorreu o seguinte erro ao tentar enviar o CF-e:\r\n" + QString::fromUtf8(e.what()) + "\r\n\r\n"
                                  + QStringLiteral("%1 - %2").arg(0).arg(QString()))
                                     .toStdString());
    }
    return lerResposta(bruta);
}

// Runs only once the device has issued the coupon, and needs FCodigoNfce. Setting SITUACAO to 'T'
// also takes the note out of Emitir's search for an unfinished session.
void TCupomSat::GravarCFe(const RespostaSat &r)
{
    if (OnProgresso)
        OnProgresso(QStringLiteral("Gravando o CF-e"), 100);
    db::Connection &c = FDados.Conexao;
    // With FRetaguarda only the note row is updated: its sale link stays as it is, and the sale is
    // neither marked as finished nor cleared of zero payments.
    if (FRetaguarda) {
        c.execute(QStringLiteral("UPDATE NFCE_MASTER SET PROTOCOLO = '', XML = :X, CHAVE = :C, SAT_NUMERO_CFE = :N, SAT_NUMERO_SERIE = :S, "
                                 "FLAG = 'N', ABERTO = 'N', SITUACAO = 'T', DATA_EMISSAO = :D, DATA_SAIDA = :D, HORA_EMISSAO = :H, "
                                 "HORA_SAIDA = :H WHERE CODIGO = :K"),
                  {{QStringLiteral("X"), QString::fromUtf8(r.xml)}, {QStringLiteral("C"), r.chave}, {QStringLiteral("N"), r.numeroCFe},
                   {QStringLiteral("S"), r.numeroSerie}, {QStringLiteral("D"), r.dataEmissao}, {QStringLiteral("H"), r.horaEmissao},
                   {QStringLiteral("K"), FCodigoNfce}});
        c.commit();
        return;
    }
    c.execute(QStringLiteral("UPDATE NFCE_MASTER SET PROTOCOLO = '', XML = :X, CHAVE = :C, SAT_NUMERO_CFE = :N, SAT_NUMERO_SERIE = :S, "
                             "FLAG = 'N', ABERTO = 'N', SITUACAO = 'T', DATA_EMISSAO = :D, DATA_SAIDA = :D, HORA_EMISSAO = :H, "
                             "HORA_SAIDA = :H, FK_VENDA = :V WHERE CODIGO = :K"),
              {{QStringLiteral("X"), QString::fromUtf8(r.xml)}, {QStringLiteral("C"), r.chave}, {QStringLiteral("N"), r.numeroCFe},
               {QStringLiteral("S"), r.numeroSerie}, {QStringLiteral("D"), r.dataEmissao}, {QStringLiteral("H"), r.horaEmissao},
               {QStringLiteral("V"), FVenda}, {QStringLiteral("K"), FCodigoNfce}});
    // The issued coupon is committed before the sale is touched, so a failure in the closing steps
    // below cannot lose its key and XML.
    c.commit();
    // The sale is marked with the note's own NUMERO, not with the coupon number given by the
    // device.
    const QString numero = c.scalar(QStringLiteral("SELECT NUMERO FROM NFCE_MASTER WHERE CODIGO = :K"), {{QStringLiteral("K"), FCodigoNfce}})
                               .toString();
    fechamento::TFechamento f(FDados, FVenda);
    f.MarcarVendaFinalizada(QStringLiteral("S"), numero);
    f.ApagarPagamentosZerados();
}

// Items, payments and total come from FCupom as it is at the call, while number, key, serial and
// date come from r. The result is one string with a tagged line per printed row.
QString TCupomSat::TextoExtrato(const RespostaSat &r) const
{
    static const QHash<QString, QString> nomes = {
        {QStringLiteral("01"), QStringLiteral("Dinheiro")}, {QStringLiteral("02"), QStringLiteral("Cheque")},
        {QStringLiteral("03"), QStringLiteral("Cartao de Credito")}, {QStringLiteral("04"), QStringLiteral("Cartao de Debito")},
        {QStringLiteral("05"), QStringLiteral("Credito Loja")}, {QStringLiteral("10"), QStringLiteral("Vale Alimentacao")},
        {QStringLiteral("11"), QStringLiteral("Vale Refeicao")}, {QStringLiteral("12"), QStringLiteral("Vale Presente")},
        {QStringLiteral("13"), QStringLiteral("Vale Combustivel")}, {QStringLiteral("99"), QStringLiteral("Outros")}};
    db::Query q(FDados.Conexao);
    q.exec(QStringLiteral("SELECT RAZAO, CNPJ, IE FROM EMPRESA WHERE CODIGO = :C"), {{QStringLiteral("C"), FDados.idEmpresa}});
    q.next();
    QStringList l;
    // text from data and from the device joins the tags escaped: a "<" in it is printed, not obeyed
    using impressao::escapaTexto;
    // Only the data is escaped; the tags around it must stay raw to take effect. The coupon number
    // is padded to six digits, so 57 prints as 000057.
    l << QStringLiteral("<n><ce>") + escapaTexto(q.field(0).asString().trimmed()) + QStringLiteral("</ce></n>")
      << QStringLiteral("<ce>CNPJ: ") + escapaTexto(q.field(1).asString() + QStringLiteral(" IE: ") + q.field(2).asString()) + QStringLiteral("</ce>")
      << QStringLiteral("</linha_simples>")
      << QStringLiteral("<n><ce>Extrato No. %1</ce></n>").arg(r.numeroCFe, 6, 10, QLatin1Char('0'))
      << QStringLiteral("<ce>CUPOM FISCAL ELETRONICO - SAT</ce>") << QStringLiteral("</linha_simples>");
    if (!FCupom.docDest.isEmpty())
        l << QStringLiteral("CPF/CNPJ do Consumidor: ") + escapaTexto(FCupom.docDest);
    // Each item takes two lines: number, code and name, then quantity, unit and price with the
    // value at the right. Code and name are passed in a single arg call, so a "%1" inside a code
    // is not taken for a placeholder.
    for (const ItemCFe &i : FCupom.itens)
        l << escapaTexto(QStringLiteral("%1 %2 %3").arg(i.nItem, 3, 10, QLatin1Char('0')).arg(i.cProd, i.xProd))
          << escapaTexto(QStringLiteral("%1 %2 x %3").arg(i.qCom.normalized().toString(), i.uCom, i.vUnCom.toBrazilian(2)))
                 + QStringLiteral("<ad>%1</ad>").arg(i.vProd.toBrazilian(2));
    l << QStringLiteral("</linha_simples>") << QStringLiteral("<n>TOTAL R$<ad>") + FCupom.total().toBrazilian(2) + QStringLiteral("</ad></n>");
    // A means code without an entry in the table is printed as the code itself.
    for (const PagamentoCFe &p : FCupom.pagamentos)
        l << escapaTexto(nomes.value(p.cMP, p.cMP)) + QStringLiteral("<ad>") + p.vMP.toBrazilian(2) + QStringLiteral("</ad>");
    // The cash line holds what was handed over, so the surplus over the total is the change. With
    // cash rows of 30 and 20 on a total of 50 and 100 handed over, the line is 100 and the change
    // 50. No line is printed for zero or less.
    const Decimal troco = FCupom.totalPago() - FCupom.total();
    if (troco > Decimal())
        l << QStringLiteral("Troco R$<ad>") + troco.toBrazilian(2) + QStringLiteral("</ad>");
    QString chave = r.chave;
    // Spaces go in from the right, so an insertion does not shift the positions still to come. For
    // a 44-digit key i runs 40, 36 and so on down to 4, which gives eleven groups of four.
    for (int i = chave.size() - 4; i > 0; i -= 4)
        chave.insert(i, QLatin1Char(' '));
    l << QStringLiteral("</linha_simples>") << QStringLiteral("<ce>SAT No. ") + escapaTexto(r.numeroSerie) + QStringLiteral("</ce>")
      << QStringLiteral("<ce>") + QDateTime(r.dataEmissao, r.horaEmissao).toString(QStringLiteral("dd/MM/yyyy - hh:mm:ss")) + QStringLiteral("</ce>")
      << QStringLiteral("<c><ce>") + escapaTexto(chave) + QStringLiteral("</ce></c>") << QStringLiteral("</corte>");
    return l.join(QLatin1Char('\n'));
}

// Replaces FCupom with the coupon read from the stored XML, so that the normal receipt layout can
// be used again. XML that cannot be read, or that belongs to a cancellation, is refused.
QString TCupomSat::TextoReimpressao(const QByteArray &xml)
{
    CFeLido lido;
    if (!lerCFeArmazenado(xml, FCupom, lido) || lido.cancelamento)
        throw std::runtime_error("XML do CF-e armazenado invalido.");
    return TextoExtrato(lido.dados);
}

// Accepts only a cancellation XML, the reverse of the sale reprint. It reads into a local coupon,
// so FCupom keeps its contents.
QString TCupomSat::TextoExtratoCancelamento(const QByteArray &xmlCancelamento) const
{
    CFe cupom;
    CFeLido lido;
    if (!lerCFeArmazenado(xmlCancelamento, cupom, lido) || !lido.cancelamento)
        throw std::runtime_error("XML do cancelamento do CF-e invalido.");
    db::Query q(FDados.Conexao);
    q.exec(QStringLiteral("SELECT RAZAO, CNPJ, IE FROM EMPRESA WHERE CODIGO = :C"), {{QStringLiteral("C"), FDados.idEmpresa}});
    q.next();
    using impressao::escapaTexto;
    auto espacada = [](QString k) {
        for (int i = 40; i > 0; i -= 4)
            k.insert(i, QLatin1Char(' '));
        return k;
    };
    QStringList l;
    l << QStringLiteral("<n><ce>") + escapaTexto(q.field(0).asString().trimmed()) + QStringLiteral("</ce></n>")
      << QStringLiteral("<ce>CNPJ: ") + escapaTexto(q.field(1).asString() + QStringLiteral(" IE: ") + q.field(2).asString()) + QStringLiteral("</ce>")
      << QStringLiteral("</linha_simples>")
      << QStringLiteral("<n><ce>Extrato No. %1</ce></n>").arg(lido.dados.numeroCFe, 6, 10, QLatin1Char('0'))
      << QStringLiteral("<ce>CUPOM FISCAL ELETRONICO - SAT</ce>") << QStringLiteral("<n><ce>CANCELAMENTO</ce></n>")
      << QStringLiteral("</linha_simples>") << QStringLiteral("<n>DADOS DO CUPOM FISCAL ELETRONICO CANCELADO</n>");
    // For a cancellation, mensagemSefaz is read as the total of the cancelled coupon in number
    // form; when it is empty the total line is left out.
    if (!lido.dados.mensagemSefaz.isEmpty())
        l << QStringLiteral("<n>TOTAL R$<ad>") + escapaTexto(Decimal::fromString(lido.dados.mensagemSefaz).toBrazilian(2)) + QStringLiteral("</ad></n>");
    l << QStringLiteral("<c><ce>") + escapaTexto(espacada(lido.chaveCancelada)) + QStringLiteral("</ce></c>")
      << QStringLiteral("</linha_simples>") << QStringLiteral("<n>DADOS DO CUPOM FISCAL ELETRONICO DE CANCELAMENTO</n>")
      << QStringLiteral("<ce>SAT No. ") + escapaTexto(lido.dados.numeroSerie) + QStringLiteral("</ce>")
      << QStringLiteral("<ce>") + QDateTime(lido.dados.dataEmissao, lido.dados.horaEmissao).toString(QStringLiteral("dd/MM/yyyy - hh:mm:ss")) + QStringLiteral("</ce>")
      << QStringLiteral("<c><ce>") + escapaTexto(espacada(lido.dados.chave)) + QStringLiteral("</ce></c>") << QStringLiteral("</corte>");
    return l.join(QLatin1Char('\n'));
}

// Issues the coupon for the sale, or recovers one already issued. Failures before the coupon is
// stored are raised as exceptions; a printing failure is only reported in the result.
TResultadoSat TCupomSat::Emitir()
{
    // The upper bound is exclusive, so session numbers run from 100000 to 999998 and always have
    // six digits.
    auto sessaoNova = [] { return int(QRandomGenerator::global()->bounded(100000, 999999)); };
    std::unique_ptr<DispositivoSat> dev = FModulo.Dispositivo();
    // The status is asked before the database is read or written, so a device that does not answer
    // with 8000 leaves the sale as it was.
    const QString status = dev->consultarSat(sessaoNova());
    if (!status.contains(QLatin1String("8000")))
        throw std::runtime_error(dev->consultarSat(sessaoNova()).toStdString());

    TResultadoSat res;
    RespostaSat r;
    bool temResposta = false;
    db::Connection &c = FDados.Conexao;
    // Notes already at 'T' are left out, so a session number is found only for a note whose coupon
    // was not stored. Null or zero means no earlier attempt to ask about.
    const QVariant anterior = c.scalar(QStringLiteral("SELECT SAT_SESSAO FROM NFCE_MASTER WHERE FK_VENDA = :V AND SITUACAO <> 'T'"),
                                       {{QStringLiteral("V"), FVenda}});
    if (!anterior.isNull() && anterior.toInt() > 0) {
        // A call of an earlier attempt may have issued the coupon: its answer decides.
        const RespostaSat antes = lerResposta(dev->consultarNumeroSessao(sessaoNova(), FModulo.Config().codigoAtivacao, anterior.toInt()));
        if (antes.codigo == 6000) {
            r = antes;
            temResposta = true;
            res.reaproveitado = true;
            TLog::Aviso(QStringLiteral("SAT"), QStringLiteral("cupom de chamada anterior recuperado"),
                        QStringLiteral("venda %1 | sessao %2").arg(FVenda).arg(anterior.toInt()));
        }
    }
    if (!temResposta) {
        MontarCFe();
        const int sessao = sessaoNova();
        // The session is committed before the send. If the program or the connection dies during
        // the call, the next attempt finds the number and asks the device, instead of issuing a
        // second coupon for the same sale.
        c.execute(QStringLiteral("UPDATE NFCE_MASTER SET SAT_SESSAO = :S WHERE FK_VENDA = :V"),
                  {{QStringLiteral("S"), sessao}, {QStringLiteral("V"), FVenda}});
        c.commit();
        r = EnviarCFe(*dev, sessao);
        // Here the device did answer and issued nothing, so the session is cleared and the next
        // attempt starts afresh. When EnviarCFe throws, this is not reached and the number stays
        // for the recovery query.
        if (r.codigo != 6000) {
            c.execute(QStringLiteral("UPDATE NFCE_MASTER SET SAT_SESSAO = NULL WHERE FK_VENDA = :V"), {{QStringLiteral("V"), FVenda}});
            c.commit();
            throw std::runtime_error(QStringLiteral("%1 - %2").arg(r.codigo).arg(r.mensagem).toStdString());
        }
    } else {
        // MontarCFe, which normally loads the note's key, was skipped on this path; GravarCFe
        // needs the key for its update.
        db::Query m(c);
        m.exec(QStringLiteral("SELECT CODIGO FROM NFCE_MASTER WHERE FK_VENDA = :V"), {{QStringLiteral("V"), FVenda}});
        if (m.next())
            FCodigoNfce = int(m.field(0).asInt());
    }
    GravarCFe(r);
    res.chave = r.chave;
    res.numeroCFe = r.numeroCFe;
    if (FRetaguarda)
        return res;
    // The coupon is already issued and stored by now, so an error in the receipt must not look
    // like a failed emission. It is logged and returned in erroImpressao.
    try {
        const QString extrato = TextoExtrato(r);
        if (OnImprimirExtrato)
            OnImprimirExtrato(extrato);
        else
            DMImpressao().ImprimeTexto(extrato);
    } catch (const std::exception &e) {
        res.erroImpressao = QString::fromUtf8(e.what());
        TLog::Erro(QStringLiteral("SAT"), QStringLiteral("extrato do CF-e nao impresso"),
                   QStringLiteral("venda %1 | %2").arg(FVenda).arg(res.erroImpressao));
    }
    return res;
}

// The module must be configured before Emitir, which takes both the device and the settings from
// it. The terminal name picks the configuration, with the computer name used when it is empty.
TResultadoSat EmitirCupomSat(TDados &dados, int venda)
{
    TDMSat modulo(dados);
    modulo.ConfiguraSAT(dados.nometerminal.isEmpty() ? TDados::Getcomputer() : dados.nometerminal);
    return TCupomSat(dados, modulo, venda).Emitir();
}

} // namespace sat
