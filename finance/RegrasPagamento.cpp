/*
 * Maps the payment rows of a sale to the fiscal payment means they go under, or to the text that
 * refuses them. RegraDoTipo takes the decision: LetraDoTipo first settles the type letter, letting
 * the debit or credit answer of a TEF transaction override the registered type, and that letter
 * then picks the code, the flags and the refusal. ConferirPagamentosDaVenda feeds it the paid rows
 * of one sale and stops at the first refusal, while TPagDoTipo keeps just the code.
 */
#include "finance/RegrasPagamento.h"

namespace pagamento {

QString CodigoTPag(TFormaPagamento f) { return QStringLiteral("%1").arg(int(f), 2, 10, QChar(u'0')); }

int ModalidadeDaColuna(const QString &valor)
{
    const QString v = valor.trimmed().toUpper();
    if (v == u"D")
        return 1;
    if (v == u"C")
        return 2;
    return 0;
}

// Credit wins when both flags are set. With neither set the null string comes back from
// ModalidadeDaColuna as 0.
QString ColunaDaModalidade(bool debito, bool credito)
{
    if (credito)
        return QStringLiteral("C");
    return debito ? QStringLiteral("D") : QString();
}

// Type 'A' paid by TEF with modality 1 becomes 'E', and with modality 2 becomes 'C'. Without TEF,
// or with modality 0, the first letter of the type stays. An empty type still gets a letter when
// the TEF gave the modality.
QChar LetraDoTipo(const QString &tipo, bool fezTef, int modalidade)
{
    const QString t = tipo.trimmed().toUpper();
    QChar letra = t.isEmpty() ? QChar() : t.at(0);
    if (fezTef && modalidade == 1)
        letra = u'E';
    else if (fezTef && modalidade == 2)
        letra = u'C';
    return letra;
}

TRegraPagamento RegraDoTipo(const QString &tipo, bool fezTef, int modalidade, bool usaCreditoCliente, bool temCobrancaPix)
{
    using F = TFormaPagamento;
    TRegraPagamento r;
    r.Letra = LetraDoTipo(tipo, fezTef, modalidade);
    if (r.Letra.isNull()) {
        r.Bloqueio = QStringLiteral("A forma de pagamento está sem Tipo. Informe o Tipo no cadastro de Formas de Pagamento.");
        return r;
    }
    switch (r.Letra.unicode()) {
    case 'A':
        // LetraDoTipo has already replaced 'A' when the modality was known, so fezTef here means a
        // transaction with modality 0.
        r.Bloqueio = fezTef
            ? QStringLiteral("A transação TEF desta venda não informou se foi débito ou crédito. Refaça o pagamento pelo "
                             "TEF ou feche a venda em Cartão de Crédito ou Cartão de Débito.")
            : QStringLiteral("A forma de pagamento \"Cartão TEF\" exige a transação no PinPad. Sem o TEF, feche a venda em "
                             "Cartão de Crédito ou Cartão de Débito.");
        break;
    case 'D': r.TPag = F::fpDinheiro; break;
    case 'Q': r.TPag = F::fpCheque; break;
    case 'F': r.TPag = F::fpCreditoLoja; break;
    case 'X': r.TPag = F::fpDepositoBancario; break;
    case 'C': r.TPag = F::fpCartaoCredito; r.Cartao = true; break;
    case 'E': r.TPag = F::fpCartaoDebito; r.Cartao = true; break;
    case 'B': r.TPag = F::fpBoletoBancario; break;
    case 'O': r.TPag = F::fpValeCombustivel; break;
    case 'P': r.TPag = F::fpValePresente; break;
    case 'R': r.TPag = F::fpValeRefeicao; r.Cartao = fezTef; break;
    case 'I':
        // A charge on the row gives code 17, a Pix without one gives 20.
        r.TPag = temCobrancaPix ? F::fpPagamentoInstantaneo : F::fpPagamentoInstantaneoEstatico;
        r.Pix = true;
        break;
    case 'T':
        if (usaCreditoCliente) {
            r.TPag = F::fpCreditoLoja;
        } else {
            r.TPag = F::fpOutro;
            r.XPag = QStringLiteral("Outros");
        }
        break;
    case 'N': r.TPag = F::fpOutro; r.XPag = QStringLiteral("Outros"); break;
    case 'V': r.TPag = F::fpOutro; r.XPag = QStringLiteral("Convênio"); break;
    default:
        r.Bloqueio = QStringLiteral("A forma de pagamento está com o Tipo \"%1\", que o sistema não sabe levar para a nota. "
                                    "Corrija o Tipo no cadastro de Formas de Pagamento.").arg(r.Letra);
    }
    return r;
}

// A refused type gives fpOutro, the same value as a legitimate 'N', so a caller that must tell
// them apart has to read Bloqueio from RegraDoTipo.
TFormaPagamento TPagDoTipo(const QString &tipo, bool fezTef, int modalidade, bool usaCreditoCliente, bool temCobrancaPix)
{
    const TRegraPagamento r = RegraDoTipo(tipo, fezTef, modalidade, usaCreditoCliente, temCobrancaPix);
    return r.Bloqueio.isEmpty() ? r.TPag : TFormaPagamento::fpOutro;
}

QString ConferirPagamentosDaVenda(db::Connection &conexao, int venda)
{
    db::Query q(conexao);
    // The left join keeps a paid row whose method is no longer registered, so its own TIPO is
    // still checked. The order makes the refused row with the lowest CODIGO the one reported.
    q.exec(QStringLiteral("select vfpg.TIPO, vfpg.FEZ_TEF, vfpg.TEF_MODALIDADE, vfpg.CODIGOPAGAMENTOPIX, fpg.DESCRICAO, "
                          "coalesce(fpg.USA_CREDITO_CLIENTE, 'N') as USA_CREDITO_CLIENTE from VENDAS_FPG vfpg "
                          "left join FORMA_PAGAMENTO fpg on fpg.CODIGO = vfpg.ID_FORMA "
                          "where vfpg.VENDAS_MASTER = :VENDA and vfpg.VALOR > 0 order by vfpg.CODIGO"),
           {{QStringLiteral("VENDA"), venda}});
    while (q.next()) {
        const TRegraPagamento r = RegraDoTipo(q.field(0).asString(), q.field(1).asString().trimmed().toUpper() == u"S",
                                              ModalidadeDaColuna(q.field(2).asString()),
                                              q.field(5).asString().trimmed().toUpper() == u"S",
                                              !q.field(3).asString().trimmed().isEmpty());
        if (!r.Bloqueio.isEmpty()) {
            const QString texto = q.field(4).asString().trimmed() + QStringLiteral(": ") + r.Bloqueio;
            q.close();
            return texto;
        }
    }
    return {};
}

} // namespace pagamento
