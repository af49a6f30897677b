/*
 * Turns a sale into an NF-e model 55 draft and hands it to an editor. Conferir reports the first
 * reason to refuse, PrepararNFe copies header and items under one transaction, AbrirNFeParaRevisao
 * tells whether the editor left the note issued, and MarcarVendaComNFe records that on the sale;
 * they are meant to run in that order. The number and series taken by CriarCabecalhoNFe stay in
 * the object, because PrepararNFe needs them to undo a failed run. Problems while preparing are
 * raised as exceptions, whereas Conferir returns its refusals as data.
 */
#include "payment/NFeVenda.h"

#include "fiscal/nfe/EditorNFe.h"
#include "fiscal/nfe/ImpostosItemNFe.h"

#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "fiscal/nfce/BandeirasCartao.h"
#include "registers/ChecagemCliente.h"
#include "payment/ChecagemClienteVenda.h"
#include "finance/RegrasPagamento.h"
#include "platform/dfe/Chave.h"
#include "products/TabelasFiscais.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>

#include <stdexcept>

namespace fechamento {

std::function<void(TDados &, int nota, QWidget *pai)> TNFeVenda::OnAbrirEditor;

namespace {

const QString kFiscal = QStringLiteral("Fiscal");

// Stops the current step with a message. toStdString stores the text as UTF-8, which is why
// mensagemDe decodes what() with fromUtf8; changing one side alone would garble the accents.
[[noreturn]] void falhar(const QString &t)
{
    throw std::runtime_error(t.toStdString());
}

QString mensagemDe(const std::exception &e)
{
    if (auto *d = dynamic_cast<const db::Error *>(&e))
        return d->message();
    return QString::fromUtf8(e.what());
}

// The item query uses 0 for no lot or no grade, and this turns it back into NULL for the note. Lot
// 7 stays 7; 0 or a negative value becomes NULL.
QVariant nuloSeZero(qint64 v) { return v > 0 ? QVariant(v) : QVariant(); }

struct Empresa {
    int serie = 0, inicial = 0;
    bool reiniciar = false;
    QString uf, cfop, cfopExterno;
};

// A company without a row returns the struct's defaults, and serie 0 then makes CriarCabecalhoNFe
// refuse the note.
Empresa lerEmpresa(db::Connection &c, db::Transaction *tx, int empresa)
{
    db::Query q(c, tx);
    q.exec(QStringLiteral("SELECT COALESCE(NFE_SERIE, 0), COALESCE(N_INICIAL_NFE, 0), USAR_NUMERO_INICIAL, UF, CFOP, CFOP_EXTERNO "
                          "FROM EMPRESA WHERE CODIGO = :E"),
           {{QStringLiteral("E"), empresa}});
    Empresa e;
    if (q.next()) {
        e.serie = int(q.field(0).asInt());
        e.inicial = int(q.field(1).asInt());
        e.reiniciar = q.field(2).asString().trimmed() == u"S";
        e.uf = q.field(3).asString().trimmed().toUpper();
        e.cfop = q.field(4).asString().trimmed();
        e.cfopExterno = q.field(5).asString().trimmed();
    }
    return e;
}

} // namespace

// The position of the code in the array is the result, so the order of codigos must not change:
// code 5 gives 4, code 10 gives 5, code 90 gives 15. An unknown code, such as 99, ends as 17
// (OUTRO), and 16 is not returned by this function.
int TPPAGDoCodigo(int codigo)
{
    // DINHEIRO, CHEQUE, CARTÃO CREDITO, CARTÃO DEBITO, CREDITO LOJA, VALE ALIMENTAÇÃO, VALE
    // REFEIÇÃO, VALE PRESENTE, VALE COMBUSTÍVEL, DUPLICATA MERCANTIL, BOLETO, DEPÓSITO, PIX,
    // TRANSFERÊNCIA, FIDELIDADE, SEM PAGAMENTO, REGIME ESPECIAL, OUTRO.
    static const int codigos[] = {1, 2, 3, 4, 5, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 90};
    if (codigo == 20)
        return 12; // a static PIX QR is a PIX on the note
    for (int i = 0; i < int(std::size(codigos)); ++i)
        if (codigos[i] == codigo)
            return i;
    return 17;
}

// Codes 1 to 9 move down by one while 10 to 27 are kept, which leaves ordinal 9 free for
// everything else. So 1 gives 0, 9 gives 8, 10 gives 10, and both 0 and 99 give 9.
int TPBANDEIRADoCodigo(int codigo)
{
    if (codigo >= 1 && codigo <= 9)
        return codigo - 1;
    if (codigo >= 10 && codigo <= 27)
        return codigo;
    return 9;
}

TNFeVenda::TNFeVenda(TDados &dados, int venda) : FDados(dados), FVenda(venda) {}

// Stops at the first check that fails, so the result holds one refusal at most. A sale that is not
// found leaves cliente at 0 and is refused as an unidentified customer. Nothing is shown here:
// Titulo and Texto go to the caller, and the text for an incomplete record ends in a question the
// caller must put to the user.
TNFeVenda::TConferencia TNFeVenda::Conferir()
{
    db::Connection &c = FDados.Conexao;
    TConferencia r;
    int cliente = 0, empresa = 0;
    QString flagNfce, flagNfe;
    {
        db::Query q(c);
        q.exec(QStringLiteral("SELECT COALESCE(ID_CLIENTE, 0), COALESCE(FKEMPRESA, 0), FLAG_NFCE, FLAG_NFE FROM VENDAS_MASTER WHERE CODIGO = :V"),
               {{QStringLiteral("V"), FVenda}});
        if (q.next()) {
            cliente = int(q.field(0).asInt());
            empresa = int(q.field(1).asInt());
            flagNfce = q.field(2).asString().trimmed();
            flagNfe = q.field(3).asString().trimmed();
        }
    }
    r.Cliente = cliente;
    const int padrao = c.scalar(QStringLiteral("SELECT FIRST 1 COALESCE(CLIENTE_PADRAO, 0) FROM VENDAS_PARAMETROS WHERE EMPRESA = :E"),
                                {{QStringLiteral("E"), empresa}})
                           .toInt();
    const QVariant doc = c.scalar(QStringLiteral("SELECT COALESCE(CNPJ, '') FROM PESSOA WHERE CODIGO = :C"), {{QStringLiteral("C"), cliente}});
    const QString digitos = checagem::SomenteDigitos(doc.toString());
    // A customer counts as identified when it is not the company's default one and its document
    // passes the check for its length: 11 digits as CPF, 14 as CNPJ. Any other length, an empty
    // document included, fails.
    const bool identificado = cliente > 0 && cliente != padrao && doc.isValid()
        && ((digitos.size() == 11 && checagem::CPFValido(digitos)) || (digitos.size() == 14 && checagem::CNPJValido(digitos)));
    if (!identificado) {
        r.Recusa = TRecusa::ClienteNaoIdentificado;
        r.Titulo = QStringLiteral("Falta preencher");
        r.Texto = QStringLiteral("Para emitir NFe (modelo 55) selecione um cliente identificado com CPF ou CNPJ válido.\r\n"
                                 "O consumidor final padrão (sem identificação) não pode receber NFe modelo 55.");
    } else {
        QString faltas;
        TChecagemCliente checagem(FDados, FVenda);
        if (!checagem.ConferirCadastroParaNFe(faltas)) {
            r.Recusa = TRecusa::CadastroIncompleto;
            r.Titulo = QStringLiteral("Atenção");
            r.Texto = QStringLiteral("Não é possível emitir NFe. Cadastro do cliente incompleto:\r\n\r\n")
                + faltas.trimmed().replace(QLatin1Char('\n'), QStringLiteral("\r\n")) + QStringLiteral("\r\n\r\nDeseja completar o cadastro do cliente agora?");
        } else if (flagNfce == u"S" || FDados.checanfce(FVenda)) {
            // Either sign is enough: the flag on the sale or checanfce, which is asked only when
            // the flag is not 'S'.
            r.Recusa = TRecusa::JaTemNFCe;
            r.Titulo = QStringLiteral("Atenção");
            r.Texto = QStringLiteral("Esta venda já possui NFCe emitida.\r\nNão é possível emitir NFe para a mesma venda.");
        } else if (flagNfe == u"S") {
            r.Recusa = TRecusa::JaTemNFe;
            r.Titulo = QStringLiteral("Atenção");
            r.Texto = QStringLiteral("Esta venda já possui NFe emitida.");
        }
    }
    c.commit();
    return r;
}

// Inserts the NFE_MASTER row inside tx and leaves the commit to the caller. FSerie and FNumero are
// set before the insert, so that PrepararNFe can give the number back when a later step fails;
// another caller would have to do that itself.
int TNFeVenda::CriarCabecalhoNFe(db::Transaction &tx)
{
    db::Connection &c = FDados.Conexao;
    // 1. Every paid row must be able to go on a fiscal document.
    const QString gate = pagamento::ConferirPagamentosDaVenda(c, FVenda);
    if (!gate.isEmpty())
        falhar(gate);

    db::Query q(c, &tx);
    q.exec(QStringLiteral("SELECT COALESCE(ID_CLIENTE, 0), FK_USUARIO, FK_CAIXA, FK_VENDEDOR, COALESCE(FKEMPRESA, 0), "
                          "COALESCE(ACRESCIMO, 0), COALESCE(DESCONTO, 0), COALESCE(SUBTOTAL, 0), COALESCE(TROCO, 0) "
                          "FROM VENDAS_MASTER WHERE CODIGO = :V"),
           {{QStringLiteral("V"), FVenda}});
    if (!q.next())
        falhar(QStringLiteral("Venda %1 não encontrada.").arg(FVenda));
    const int cliente = int(q.field(0).asInt());
    const QVariant usuario = q.field(1).value(), caixa = q.field(2).value(), vendedor = q.field(3).value();
    const int empresa = int(q.field(4).asInt());
    const db::Decimal acrescimo = q.field(5).asDecimal(), desconto = q.field(6).asDecimal(), subtotal = q.field(7).asDecimal(),
                      troco = q.field(8).asDecimal();
    q.close();

    const Empresa e = lerEmpresa(c, &tx, empresa);
    if (e.serie == 0)
        falhar(QStringLiteral("Configure a Série da NFe em Cadastro da Empresa antes de emitir NFe pelo Vuk."));
    FSerie = QString::number(e.serie);

    // 2. The note's code and its fiscal number (the number in a short transaction of its own).
    const int codigo = FDados.ProximoCodigoGerador(QStringLiteral("NFE_MASTER"), QStringLiteral("CODIGO"), QStringLiteral("GEN_NFE_MASTER_ID"), &tx);
    // A restart passes true as the last argument, but only after checking that the initial number
    // is still free for this series and company. If N_INICIAL_NFE is 500 and note 500 exists in
    // the series, the run stops before a number is taken.
    if (!e.reiniciar) {
        FNumero = FDados.ProximoNumeroFiscal(QStringLiteral("55"), empresa, FSerie, e.inicial, false);
    } else {
        q.exec(QStringLiteral("SELECT COUNT(*) qtd FROM NFE_MASTER WHERE SERIE=:S AND FKEMPRESA=:E AND NUMERO=:N"),
               {{QStringLiteral("S"), FSerie}, {QStringLiteral("E"), empresa}, {QStringLiteral("N"), e.inicial}});
        const qint64 usados = q.next() ? q.field(0).asInt() : 0;
        q.close();
        if (usados > 0)
            falhar(QStringLiteral("O Numero Inicial da NFe (%1) ja existe na serie %2. Ajuste o Numero Inicial antes de reiniciar.")
                       .arg(e.inicial)
                       .arg(FSerie));
        FNumero = FDados.ProximoNumeroFiscal(QStringLiteral("55"), empresa, FSerie, e.inicial, true);
        // The restart is used once; it stands or falls with the note.
        q.exec(QStringLiteral("UPDATE EMPRESA SET USAR_NUMERO_INICIAL = 'N' WHERE CODIGO = :E"), {{QStringLiteral("E"), empresa}});
    }
    // PrepararNFe reads FNumero 0 as no number taken, so a number in use must be at least 1.
    if (FNumero < 1)
        FNumero = 1;

    // 3. CFOP and final consumer from the customer.
    QString ufCliente, isento;
    q.exec(QStringLiteral("SELECT UF, ISENTO FROM PESSOA WHERE CODIGO = :ID"), {{QStringLiteral("ID"), cliente}});
    // Without a customer row both texts stay empty. An empty isento differs from "0", so the
    // header gets CONSUMIDOR_FINAL 'S'; an empty UF differs from a filled company UF and picks the
    // external CFOP below.
    if (q.next()) {
        ufCliente = q.field(0).asString().trimmed().toUpper();
        isento = q.field(1).asString().trimmed();
    }
    q.close();
    // First the choice by state, then 5102 when the chosen column is empty, and only then the
    // correction by CfopPeloCliente. The order matters because 5102 is an internal code that may
    // still have to follow an out-of-state customer.
    QString cfop = ufCliente != e.uf ? e.cfopExterno : e.cfop;
    if (cfop.isEmpty())
        cfop = QStringLiteral("5102");
    // An internal code for a customer of another state (or the other way) follows the destination.
    cfop = nfe::CfopPeloCliente(cfop, QStringLiteral("S"), e.uf, ufCliente, {e.cfop, e.cfopExterno});

    // 4. Payment data from the largest paid row.
    int tppag = 1, tpintegra = 0, tpbandeira = 0;
    QString cnpjCartao, autorizacao;
    // The header has room for one means of payment, so the row with the highest value speaks for
    // the sale. With 70.00 on a card and 30.00 in cash the note carries the card.
    q.exec(QStringLiteral("SELECT FIRST 1   vfpg.TIPO, vfpg.FEZ_TEF, vfpg.TEF_MODALIDADE, vfpg.CODIGOPAGAMENTOPIX,   "
                          "coalesce(fpg.USA_CREDITO_CLIENTE, 'N') AS USA_CREDITO_CLIENTE,   vfpg.REDECNPJ, vfpg.CODIGOAUTORIZACAO,   "
                          "vfpg.BANDEIRA FROM VENDAS_FPG vfpg LEFT JOIN FORMA_PAGAMENTO fpg ON fpg.CODIGO = vfpg.ID_FORMA "
                          "WHERE vfpg.VENDAS_MASTER = :V AND vfpg.VALOR > 0 ORDER BY vfpg.VALOR DESC"),
           {{QStringLiteral("V"), FVenda}});
    if (q.next()) {
        const QString tipo = q.field(0).asString().trimmed().toUpper();
        const bool fezTef = q.field(1).asString().trimmed() == u"S";
        const int modalidade = pagamento::ModalidadeDaColuna(q.field(2).asString());
        const bool pix = !q.field(3).asString().trimmed().isEmpty();
        const bool credito = q.field(4).asString().trimmed() == u"S";
        cnpjCartao = q.field(5).asString().remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")));
        // An empty authorisation code stays empty: no code is made up for the card.
        autorizacao = q.field(6).asString().trimmed();
        const QString bandeira = q.field(7).asString();
        // TPagDoTipo turns the row's type, TEF data, store credit and PIX into a layout code, and
        // TPPAGDoCodigo turns that code into the stored ordinal. The test that follows therefore
        // compares ordinals: 2 is credit card and 3 is debit card, from codes 3 and 4.
        tppag = TPPAGDoCodigo(int(pagamento::TPagDoTipo(tipo, fezTef, modalidade, credito, pix)));
        if (tppag == 2 || tppag == 3) {
            // 1 for a payment made through TEF or of type 'A', 2 for any other card; other means
            // of payment keep 0.
            tpintegra = (fezTef || tipo == u"A") ? 1 : 2;
            tpbandeira = TPBANDEIRADoCodigo(int(DeduzirBandeiraNFCe(bandeira)));
            if (cnpjCartao.isEmpty())
                cnpjCartao = DeduzirCNPJPorBandeiraNFCe(bandeira);
        }
    }
    q.close();

    const QDate hoje = QDate::currentDate();
    const QTime agora = QTime::currentTime();
    // With subtotal 100.00, discount 5.00 and surcharge 2.50 the total is 100.00 - 5.00 + 2.50 =
    // 97.50, rounded to two places. The surcharge goes to OUTROS. The CFOP is bound as a number
    // here, while the items bind it as text.
    QVariantHash p{{QStringLiteral("CODIGO"), codigo},
                   {QStringLiteral("NUMERO"), FNumero},
                   {QStringLiteral("SERIE"), FSerie},
                   {QStringLiteral("DEM"), hoje},
                   {QStringLiteral("DSA"), hoje},
                   {QStringLiteral("HEM"), agora},
                   {QStringLiteral("HSA"), agora},
                   {QStringLiteral("CLI"), cliente},
                   {QStringLiteral("USU"), usuario},
                   {QStringLiteral("CXA"), caixa},
                   {QStringLiteral("VEN"), vendedor},
                   {QStringLiteral("EMP"), empresa},
                   {QStringLiteral("FKVENDA"), FVenda},
                   {QStringLiteral("CONS"), isento != u"0" ? QStringLiteral("S") : QStringLiteral("N")},
                   {QStringLiteral("TPPAG"), tppag},
                   {QStringLiteral("TPINTEG"), tpintegra},
                   {QStringLiteral("TPBAND"), tpbandeira},
                   {QStringLiteral("CNPJCART"), cnpjCartao},
                   {QStringLiteral("NUMAUT"), autorizacao},
                   {QStringLiteral("CFOP"), cfop.toInt()},
                   {QStringLiteral("CNF"), dfe::sorteiaCNF(FNumero)},
                   {QStringLiteral("OUTROS"), QVariant::fromValue(acrescimo)},
                   {QStringLiteral("DESC"), QVariant::fromValue(desconto)},
                   {QStringLiteral("SUB"), QVariant::fromValue(subtotal)},
                   {QStringLiteral("TOT"), QVariant::fromValue((subtotal - desconto + acrescimo).rounded(2))},
                   {QStringLiteral("TROCO"), QVariant::fromValue(troco)}};
    q.exec(QStringLiteral("INSERT INTO NFE_MASTER (  CODIGO, NUMERO, SERIE, MODELO, DATA_EMISSAO, DATA_SAIDA,   HORA_EMISSAO, HORA_SAIDA,   "
                          "ID_CLIENTE, FK_USUARIO, FK_CAIXA, FK_VENDEDOR, FKEMPRESA, FKVENDA,   TIPO_FRETE, FINALIDADE, CONSUMIDOR_FINAL, "
                          "MOVIMENTO,   INDPAG, TPPAG, TPINTEGRA, TPBANDEIRA, CNPJ_CARTAO, NUMERO_AUTORIZACAO,   CFOP, CNF, FRETE, SEGURO, "
                          "OUTROS, DESCONTO, DESPESAS,   SUBTOTAL, TOTAL, TROCO,   SITUACAO, FLAG, TIPO_EMISSAO) VALUES (  :CODIGO, :NUMERO, "
                          ":SERIE, '55', :DEM, :DSA,   :HEM, :HSA,   :CLI, :USU, :CXA, :VEN, :EMP, :FKVENDA,   '1', '0', :CONS, 'S',   0, "
                          ":TPPAG, :TPINTEG, :TPBAND, :CNPJCART, :NUMAUT,   :CFOP, :CNF, 0, 0, :OUTROS, :DESC, 0,   :SUB, :TOT, :TROCO,   "
                          "'1', 'S', '0')"),
           p);
    // The number is the note's from now on: its reservation leaves with the same commit.
    FDados.ConsumirReservaFiscal(QStringLiteral("55"), empresa, FSerie, FNumero, &tx);
    return codigo;
}

// Writes one NFE_DETALHE row for each sale item, or for each component of an exploded kit. Fiscal
// data come from PRODUTO as it stands now, while quantities and amounts come from the sale.
// Nothing is committed here, so it must run in the transaction that inserted the header.
void TNFeVenda::CriarItensNFe(int nota, db::Transaction &tx)
{
    db::Connection &c = FDados.Conexao;
    db::Query q(c, &tx);
    struct ItemVenda {
        int codigo, produto, lote, grade;
        db::Decimal qtd, preco, valor, desconto, acrescimo;
        QString descricao;
    };
    std::vector<ItemVenda> itens;
    // The left join keeps an item whose product has been deleted. It would otherwise vanish from
    // the note in silence; this way the product lookup further down finds no row and stops the
    // run. CODIGO in the ordering settles items with the same ITEM.
    q.exec(QStringLiteral("SELECT D.CODIGO, D.ID_PRODUTO, COALESCE(D.FK_LOTE, 0), COALESCE(D.FK_GRADE, 0), COALESCE(D.QTD, 0), "
                          "COALESCE(D.PRECO, 0), COALESCE(D.VALOR_ITEM, 0), COALESCE(D.VDESCONTO, 0), COALESCE(D.ACRESCIMO, 0), "
                          "COALESCE(P.DESCRICAO, '') FROM VENDAS_DETALHE D LEFT JOIN PRODUTO P ON P.CODIGO = D.ID_PRODUTO "
                          "WHERE D.FKVENDA = :V ORDER BY D.ITEM, D.CODIGO"),
           {{QStringLiteral("V"), FVenda}});
    while (q.next())
        itens.push_back({int(q.field(0).asInt()), int(q.field(1).asInt()), int(q.field(2).asInt()), int(q.field(3).asInt()),
                         q.field(4).asDecimal(), q.field(5).asDecimal(), q.field(6).asDecimal(), q.field(7).asDecimal(),
                         q.field(8).asDecimal(), q.field(9).asString().trimmed()});
    q.close();
    if (itens.empty())
        falhar(QStringLiteral("Não há itens na venda para importar para a NFe."));

    q.exec(QStringLiteral("SELECT P.UF, E.UF, COALESCE(E.CRT, 3), E.CFOP, E.CFOP_EXTERNO FROM VENDAS_MASTER V "
                          "LEFT JOIN PESSOA P ON P.CODIGO = V.ID_CLIENTE LEFT JOIN EMPRESA E ON E.CODIGO = V.FKEMPRESA WHERE V.CODIGO = :V"),
           {{QStringLiteral("V"), FVenda}});
    bool mesmoEstado = true;
    int crt = 3;
    QString ufCliente, ufEmpresa;
    nfe::TCfopsEmpresa cfopsEmpresa;
    if (q.next()) {
        ufCliente = q.field(0).asString().trimmed().toUpper();
        ufEmpresa = q.field(1).asString().trimmed().toUpper();
        mesmoEstado = ufCliente == ufEmpresa;
        crt = int(q.field(2).asInt());
        cfopsEmpresa = {q.field(3).asString().trimmed(), q.field(4).asString().trimmed()};
    }
    q.close();

    db::Query prod(c, &tx), ins(c, &tx);
    int numero = 0;
    for (const ItemVenda &it : itens) {
        struct Linha {
            int produto, lote, grade;
            db::Decimal qtd, preco, total, desconto, acrescimo;
        };
        std::vector<Linha> linhas;
        // A kit gives way to its components, worked out from the item's value, discount and
        // surcharge. Components carry no lot or grade, hence the two zeros, which are stored as
        // NULL.
        if (FDados.DeveExplodirKitFiscal(it.produto)) {
            for (const formatacao::TItemKitFiscal &k : FDados.ExplodirKitFiscal(it.codigo, it.produto, it.valor, it.desconto, it.acrescimo))
                linhas.push_back({k.ID_PRODUTO, 0, 0, k.QTD, k.PRECO, k.VALOR_ITEM, k.VDESCONTO, k.ACRESCIMO});
        }
        // Catches both an ordinary product and a kit whose explosion gave no rows: the sold item
        // then goes on the note itself.
        if (linhas.empty())
            linhas.push_back({it.produto, it.lote, it.grade, it.qtd, it.preco, it.valor, it.desconto, it.acrescimo});
        for (const Linha &l : linhas) {
            prod.exec(QStringLiteral("SELECT CODBARRA, NCM, CEST, CFOP, CFOP_EXTERNO, CSTICMS, CSOSN, CSTS, CSTIPI, TIPO, UNIDADE, "
                                     "ALIQ_ICM, ALIQ_PIS, ALIQ_COF, ALIQ_IPI, PST_RET, VICMS_SUBSTITUTO, DESCRICAO, COALESCE(ORIGEM, 0) FROM PRODUTO WHERE CODIGO = :ID"),
                      {{QStringLiteral("ID"), l.produto}});
            // Fails the whole note rather than skipping the line, because the header's total was
            // taken from the sale and would no longer match the items.
            if (!prod.next())
                falhar(QStringLiteral("Produto codigo %1 (\"%2\") nao esta mais cadastrado. Edite ou exclua o item antes de emitir a NFe.")
                           .arg(l.produto)
                           .arg(it.descricao));
            const QString externo = prod.field(4).asString().trimmed();
            // The external code is taken for another state when it is neither blank nor "0";
            // otherwise the product's internal code is used, then 5102.
            QString cfop = !mesmoEstado && !externo.isEmpty() && externo != u"0" ? externo : prod.field(3).asString().trimmed();
            if (cfop.isEmpty())
                cfop = QStringLiteral("5102");
            // The product's code follows the destination like the note's (an internal code
            // for a customer of another state never goes out).
            cfop = nfe::CfopPeloCliente(cfop, QStringLiteral("S"), ufEmpresa, ufCliente, cfopsEmpresa);
            const QString tipo = prod.field(9).asString().trimmed().left(1).toUpper();
            // The product's ICMS code may carry the goods origin before the CST or CSOSN ("0102");
            // the item keeps them apart, as the editor's launch does. The other code columns are
            // narrower than the product's (a dotted CST): the rightmost digits that fit.
            const nfe::TCodigoIcmsItem icms = nfe::DividirCodigoIcms(prod.field(5).asString(), prod.field(6).asString(),
                                                                     int(prod.field(18).asInt()), crt);
            const QString csts = fiscal::NormalizarCodigoFiscal(prod.field(7).asString(), 2);
            // Counts the note's lines, not the sale's: a kit of three components followed by a
            // plain product gives items 1, 2, 3 and 4. An exception thrown by the hook below stops
            // the note before this row is written.
            ++numero;
            if (AntesDoItem)
                AntesDoItem(numero);
            // Built while prod is still on the product's row, since the values are read from it;
            // prod is closed only afterwards. Unit and description are cut to 3 and 100
            // characters, and a blank type becomes "P".
            const QVariantHash p{
                {QStringLiteral("COD"), FDados.ProximoCodigoGerador(QStringLiteral("NFE_DETALHE"), QStringLiteral("CODIGO"),
                                                                   QStringLiteral("GEN_NFE_DETALHE_ID"), &tx)},
                {QStringLiteral("FKNFE"), nota},
                {QStringLiteral("ITEM"), numero},
                {QStringLiteral("PROD"), l.produto},
                {QStringLiteral("BARRA"), prod.field(0).value()},
                {QStringLiteral("NCM"), prod.field(1).value()},
                {QStringLiteral("CEST"), prod.field(2).value()},
                {QStringLiteral("CFOP"), cfop},
                {QStringLiteral("CST"), icms.cst.isEmpty() ? QVariant() : QVariant(icms.cst)},
                {QStringLiteral("CSOSN"), icms.csosn.isEmpty() ? QVariant() : QVariant(icms.csosn)},
                {QStringLiteral("ORIGEM"), icms.origem},
                {QStringLiteral("CSTP"), csts},
                {QStringLiteral("CSTC"), csts},
                {QStringLiteral("CSTIPI"), fiscal::NormalizarCodigoFiscal(prod.field(8).asString(), 2)},
                {QStringLiteral("TIPO"), tipo.isEmpty() ? QStringLiteral("P") : tipo},
                {QStringLiteral("UN"), prod.field(10).asString().trimmed().left(3)},
                {QStringLiteral("QTD"), QVariant::fromValue(l.qtd)},
                {QStringLiteral("PRECO"), QVariant::fromValue(l.preco)},
                {QStringLiteral("TOTAL"), QVariant::fromValue(l.total)},
                {QStringLiteral("VDESC"), QVariant::fromValue(l.desconto)},
                {QStringLiteral("VOUTROS"), QVariant::fromValue(l.acrescimo)},
                {QStringLiteral("AICMS"), prod.field(11).value()},
                {QStringLiteral("APIS"), prod.field(12).value()},
                {QStringLiteral("ACOF"), prod.field(13).value()},
                {QStringLiteral("AIPI"), prod.field(14).value()},
                {QStringLiteral("PST_RET"), prod.field(15).value()},
                {QStringLiteral("VICMS_SUB"), prod.field(16).value()},
                {QStringLiteral("DESCR"), prod.field(17).asString().trimmed().left(100)},
                // The sale has moved the goods: the note's stock is moved.
                {QStringLiteral("QTD_MOVIDA"), QVariant::fromValue(l.qtd)},
                {QStringLiteral("FK_LOTE"), nuloSeZero(l.lote)},
                {QStringLiteral("FK_GRADE"), nuloSeZero(l.grade)}};
            prod.close();
            ins.exec(QStringLiteral("INSERT INTO NFE_DETALHE (  CODIGO, FKNFE, ITEM, ID_PRODUTO, COD_BARRA, NCM, CEST, CFOP,   CST, CSOSN, "
                                    "CST_PIS, CST_COFINS, CST_IPI, TIPO, UNIDADE,   QTD, PRECO, TOTAL, DESCONTO, OUTROS,   ALIQ_ICMS, "
                                    "ALIQ_PIS_ICMS, ALIQ_COFINS_ICMS, ALIQ_IPI,   PST_RET, VICMS_SUBSTITUTO,   SITUACAO, FLAG, DESCRICAO, "
                                    "FK_LOTE, FK_GRADE, ORIGEM, QTD_MOVIDA) VALUES (  :COD, :FKNFE, :ITEM, :PROD, :BARRA, :NCM, :CEST, :CFOP,   :CST, :CSOSN, "
                                    ":CSTP, :CSTC, :CSTIPI, :TIPO, :UN,   :QTD, :PRECO, :TOTAL, :VDESC, :VOUTROS,   :AICMS, :APIS, :ACOF, "
                                    ":AIPI,   :PST_RET, :VICMS_SUB,   '1', 'S', :DESCR, :FK_LOTE, :FK_GRADE, :ORIGEM, :QTD_MOVIDA)"),
                     p);
        }
    }
}

// Owns the transaction around header and items. Undoing a failure takes two acts, because the
// fiscal number is taken in a transaction of its own: the rollback removes the rows, and
// DevolverNumeroFiscalSemNota gives back the number.
int TNFeVenda::PrepararNFe()
{
    db::Connection &c = FDados.Conexao;
    c.commit();
    // Cleared first, so that a failure before numbering does not give back a number from an
    // earlier call.
    FNumero = 0;
    int empresa = 0;
    db::TxOptions op;
    // A lock held elsewhere makes the statement fail after 15 seconds instead of waiting without
    // end; the failure then takes the catch path.
    op.wait = db::TxOptions::Wait::Timeout;
    op.lockTimeoutSeconds = 15;
    std::unique_ptr<db::Transaction> tx = c.newTransaction(op);
    tx->start();
    try {
        // Fetched before the header is made because the catch block needs the company to give the
        // number back.
        empresa = c.scalar(QStringLiteral("SELECT COALESCE(FKEMPRESA, 0) FROM VENDAS_MASTER WHERE CODIGO = :V"), {{QStringLiteral("V"), FVenda}}).toInt();
        c.commit();
        const int nota = CriarCabecalhoNFe(*tx);
        CriarItensNFe(nota, *tx);
        tx->commit();
        TLog::Info(kFiscal, QStringLiteral("NF-e 55 preparada a partir da venda"),
                   QStringLiteral("venda %1 | nota %2 | numero %3 serie %4").arg(FVenda).arg(nota).arg(FNumero).arg(FSerie));
        return nota;
    } catch (const std::exception &e) {
        // The rollback comes before the number is given back, so that the header using it is gone
        // by then. Its own failure is only logged: an exception leaving here would hide the first
        // error and skip the return of the number.
        try {
            if (tx->isActive())
                tx->rollback();
        } catch (const std::exception &r) {
            TLog::Erro(kFiscal, QStringLiteral("rollback falhou apos erro ao preparar a NFe"), mensagemDe(r));
        }
        // The number taken for the note goes back: no header holds it.
        if (FNumero > 0 && !FDados.DevolverNumeroFiscalSemNota(QStringLiteral("55"), empresa, FSerie, FNumero))
            TLog::Aviso(kFiscal, QStringLiteral("numero da NF-e nao devolvido"),
                        QStringLiteral("venda %1 | numero %2 serie %3").arg(FVenda).arg(FNumero).arg(FSerie));
        FNumero = 0;
        // Rethrows the original exception with its own type, so a db::Error is still a db::Error
        // to the caller.
        throw;
    }
}

// OnAbrirEditor returns nothing, so the outcome is read from the note's row after the call. The
// hook therefore has to return only when the user is done; a note still being edited at that point
// would be reported as not issued.
bool TNFeVenda::AbrirNFeParaRevisao(int nota, QWidget *pai)
{
    if (!OnAbrirEditor)
        falhar(QStringLiteral("Esta tela ainda não está disponível nesta versão."));
    OnAbrirEditor(FDados, nota, pai);
    const QString s = FDados.Conexao.scalar(QStringLiteral("SELECT SITUACAO FROM NFE_MASTER WHERE CODIGO=:C"), {{QStringLiteral("C"), nota}})
                          .toString()
                          .trimmed();
    FDados.Conexao.commit();
    return s == u"2" || s == u"7";
}

// Call it only after AbrirNFeParaRevisao returned true, since it does not look at the note's
// state. From then on FLAG_NFE makes Conferir refuse a second note.
void TNFeVenda::MarcarVendaComNFe(int nota)
{
    FDados.Conexao.execute(QStringLiteral("UPDATE VENDAS_MASTER SET FLAG_NFE = 'S', FK_NFE = :N WHERE CODIGO = :V"),
                           {{QStringLiteral("N"), nota}, {QStringLiteral("V"), FVenda}});
    FDados.Conexao.commit();
}

} // namespace fechamento
