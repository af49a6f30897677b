/*
 * Fills the Sintegra tables of a test database through one borrowed connection, each call
 * inserting a company, a participant, a product or a whole document and committing it, so that
 * other connections can read it too. Rows refer to each other by the plain codes the caller
 * passes, and nothing here checks that they exist. The usual order is to clear the tables, add the
 * company, participants and products, and then the documents. Amounts travel as text and become
 * decimals just before the insert, and header totals are separate arguments, not sums of the
 * items.
 */
#pragma once
// A company with its documents for the Sintegra tests: purchases, own invoices and consumer
// receipts written with the columns the file reads, the others filled by teste::InserirMinimo.
#include "platform/db/Database.h"
#include "platform/db/Decimal.h"
#include "tests/support/BancoTeste.h"

#include <QDate>
#include <QString>
#include <QVariant>

namespace apoio_sintegra {

// Goes from text straight to Decimal, so that an amount such as 1.8 is not rounded through a
// double on its way to the bound value.
inline QVariant Dec(const char *v) { return QVariant::fromValue(db::Decimal::fromString(QString::fromLatin1(v))); }

// Keeps no state besides the connection, so a temporary object on the same connection can add one
// more document in the middle of a test.
class TMovimento {
public:
    explicit TMovimento(db::Connection &c) : c_(c) {}

    void Limpar()
    {
        // Items are deleted before their headers, and headers before the products, participants
        // and companies they name, so no row is left pointing at a deleted one. The single commit
        // after the loop makes the clearing one step.
        for (const char *t : {"COMPRA_ITENS", "COMPRA", "NFE_DETALHE", "NFE_MASTER", "NFCE_DETALHE", "NFCE_MASTER", "PRODUTO", "PESSOA", "EMPRESA"})
            c_.execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
        c_.commit();
    }

    // The CNPJ is the same for each code, so two companies differ by code, IE and name; a document
    // of the wrong company can therefore be told only by its own data, not by the CNPJ in the
    // file. A blank or null IE is the way to ask for the ISENTO case.
    void Empresa(int codigo, const QString &ie = QStringLiteral("111.222.333.444"), const QString &razao = QStringLiteral("MERCADO SÃO JOÃO LTDA"))
    {
        teste::InserirMinimo(c_, QStringLiteral("EMPRESA"),
                             {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("CNPJ"), QStringLiteral("12.345.678/0001-95")},
                              {QStringLiteral("IE"), ie}, {QStringLiteral("RAZAO"), razao}, {QStringLiteral("FANTASIA"), QStringLiteral("SAO JOAO")},
                              {QStringLiteral("UF"), QStringLiteral("SP")}, {QStringLiteral("ENDERECO"), QStringLiteral("AV PAULISTA")},
                              {QStringLiteral("NUMERO"), QStringLiteral("1000")}, {QStringLiteral("BAIRRO"), QStringLiteral("BELA VISTA")},
                              {QStringLiteral("CIDADE"), QStringLiteral("SAO PAULO")}, {QStringLiteral("CEP"), QStringLiteral("01310100")},
                              {QStringLiteral("FONE"), QStringLiteral("(11) 3333-4444")}, {QStringLiteral("RESPONSAVEL_EMPRESA"), QStringLiteral("JOSE")}},
                             QStringLiteral("N"));
        c_.commit();
    }

    // One table serves both sides: Compra takes any code as supplier, with 1 as the default, and
    // Nota always names participant 1 as customer. The EMPRESA column stays 1, also when the
    // documents belong to company 2.
    void Pessoa(int codigo, const QString &cnpj, const QString &ie, const QString &uf = QStringLiteral("MG"))
    {
        teste::InserirMinimo(c_, QStringLiteral("PESSOA"),
                             {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("EMPRESA"), 1}, {QStringLiteral("RAZAO"), QStringLiteral("FORNECEDOR %1").arg(codigo)},
                              {QStringLiteral("CNPJ"), cnpj}, {QStringLiteral("IE"), ie}, {QStringLiteral("UF"), uf}},
                             QStringLiteral("N"));
        c_.commit();
    }

    // The cost matters to the inventory: with "2.5", a balance of 4 units is expected to be worth
    // 10.00.
    void Produto(int codigo, const QString &descricao, const char *custo = "0")
    {
        teste::InserirMinimo(c_, QStringLiteral("PRODUTO"),
                             {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("EMPRESA"), 1}, {QStringLiteral("DESCRICAO"), descricao},
                              {QStringLiteral("UNIDADE"), QStringLiteral("UN")}, {QStringLiteral("NCM"), QStringLiteral("10063021")},
                              {QStringLiteral("PR_CUSTO"), Dec(custo)}, {QStringLiteral("ATIVO"), QStringLiteral("S")}},
                             QStringLiteral("N"));
        c_.commit();
    }

    // Tests fill this by position, so the order of the fields is part of its use: {1, "1403", "1",
    // "100", "0", "0", "0", "120", "12"} sets an ST base of 120 and an ST value of 12. Inserting a
    // field in the middle would shift amounts silently, since all of them are text.
    struct TItemCompra {
        int Produto = 1;
        const char *Cfop = "1102";
        // Plain pointers to the caller's text, not copies; string literals, as the tests use,
        // outlive the call.
        const char *Qtd = "1", *Valor = "100", *Base = "0", *Icms = "0", *Aliquota = "0", *BaseSt = "0", *ValorSt = "0";
    };
    // A finished purchase of model 55 with its items (E_MEDIO = QTD).
    void Compra(int id, int empresa, const QDate &data, const QString &numero, const QList<TItemCompra> &itens,
                const QString &serie = QStringLiteral("1"), int fornecedor = 1, const char *totalSt = "0")
    {
        // Entry and issue share one date, so a test cannot tell which of the two is read. TOTAL_ST
        // comes from the argument: a purchase with ST in its items keeps 0 here unless the caller
        // passes the total as well. The supplier code may have no PESSOA row, which a test uses to
        // get a blank participant.
        teste::InserirMinimo(c_, QStringLiteral("COMPRA"),
                             {{QStringLiteral("ID"), id}, {QStringLiteral("FORNECEDOR"), fornecedor}, {QStringLiteral("DTENTRADA"), data},
                              {QStringLiteral("DTEMISSAO"), data}, {QStringLiteral("MODELO"), QStringLiteral("55")}, {QStringLiteral("SERIE"), serie},
                              {QStringLiteral("NR_NOTA"), numero}, {QStringLiteral("STATUS"), QStringLiteral("F")},
                              {QStringLiteral("EMPRESA"), empresa}, {QStringLiteral("TOTAL_ST"), Dec(totalSt)},
                              {QStringLiteral("EHFISCAL"), QStringLiteral("S")}},
                             QStringLiteral("N"));
        int n = 0;
        // Braced lists are evaluated from left to right, so ID takes n before ++n raises it for
        // ITEM: purchase 1 gets the IDs 100 and 101 with the items 1 and 2. The hundred IDs of a
        // purchase bound its items, as a 101st would take the ID 200, the first of purchase 2.
        for (const TItemCompra &i : itens)
            teste::InserirMinimo(c_, QStringLiteral("COMPRA_ITENS"),
                                 {{QStringLiteral("ID"), id * 100 + n}, {QStringLiteral("FK_COMPRA"), id}, {QStringLiteral("ITEM"), ++n},
                                  {QStringLiteral("FK_PRODUTO"), i.Produto}, {QStringLiteral("CFOP"), QString::fromLatin1(i.Cfop)},
                                  {QStringLiteral("CST_ICM"), QStringLiteral("000")}, {QStringLiteral("QTD"), Dec(i.Qtd)},
                                  {QStringLiteral("E_MEDIO"), Dec(i.Qtd)}, {QStringLiteral("VL_ITEM"), Dec(i.Valor)},
                                  {QStringLiteral("BASE_ICMS"), Dec(i.Base)}, {QStringLiteral("VL_ICMS"), Dec(i.Icms)},
                                  {QStringLiteral("ALIQ_ICMS"), Dec(i.Aliquota)}, {QStringLiteral("BASE_ST"), Dec(i.BaseSt)},
                                  {QStringLiteral("VL_ST"), Dec(i.ValorSt)}},
                                 QStringLiteral("N"));
        c_.commit();
    }

    // Same positional layout as TItemCompra, with a sale as the default CFOP.
    struct TItemNota {
        int Produto = 1;
        const char *Cfop = "5102";
        const char *Qtd = "1", *Valor = "100", *Base = "0", *Icms = "0", *Aliquota = "0", *BaseSt = "0", *ValorSt = "0";
    };
    // A transmitted (state '2') invoice of the company.
    void Nota(int codigo, int empresa, const QDate &data, int numero, const QString &movimento, const QList<TItemNota> &itens,
              const QString &serie = QStringLiteral("1"), const char *valorSt = "0", const QString &situacao = QStringLiteral("2"))
    {
        // Movimento is stored as given: the tests pass "S" for exits and "E" for entries. As with
        // purchases, the ST of the header is not added up from the items.
        teste::InserirMinimo(c_, QStringLiteral("NFE_MASTER"),
                             {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("ID_CLIENTE"), 1}, {QStringLiteral("DATA_EMISSAO"), data},
                              {QStringLiteral("MODELO"), QStringLiteral("55")}, {QStringLiteral("SERIE"), serie}, {QStringLiteral("NUMERO"), numero},
                              {QStringLiteral("SITUACAO"), situacao}, {QStringLiteral("FKEMPRESA"), empresa},
                              {QStringLiteral("MOVIMENTO"), movimento}, {QStringLiteral("VALOR_ICMS_ST"), Dec(valorSt)}},
                             QStringLiteral("N"));
        int n = 0;
        // IDs follow the scheme of the purchases, so invoice 10 gets 1000 and 1001. Valor fills
        // both VL_OPERACAO and TOTAL, so a test sees no difference between the two columns.
        for (const TItemNota &i : itens)
            teste::InserirMinimo(c_, QStringLiteral("NFE_DETALHE"),
                                 {{QStringLiteral("CODIGO"), codigo * 100 + n}, {QStringLiteral("FKNFE"), codigo}, {QStringLiteral("ITEM"), ++n},
                                  {QStringLiteral("ID_PRODUTO"), i.Produto}, {QStringLiteral("CFOP"), QString::fromLatin1(i.Cfop)},
                                  {QStringLiteral("CST"), QStringLiteral("00")}, {QStringLiteral("QTD"), Dec(i.Qtd)},
                                  {QStringLiteral("VL_OPERACAO"), Dec(i.Valor)}, {QStringLiteral("TOTAL"), Dec(i.Valor)},
                                  {QStringLiteral("BASE_ICMS"), Dec(i.Base)}, {QStringLiteral("VALOR_ICMS"), Dec(i.Icms)},
                                  {QStringLiteral("ALIQ_ICMS"), Dec(i.Aliquota)}, {QStringLiteral("BASE_ICMS_ST"), Dec(i.BaseSt)},
                                  {QStringLiteral("VALOR_ICMS_ST"), Dec(i.ValorSt)}},
                                 QStringLiteral("N"));
        c_.commit();
    }

    // An authorised consumer receipt (model 65, series 1) of one item.
    void Cupom(int codigo, int empresa, const QDate &data, int numero, int produto, const char *qtd, const char *total,
               const char *aliquota = "18", const QString &situacao = QStringLiteral("T"))
    {
        // No participant is set, and the state can be changed from 'T' to make, for instance, a
        // cancelled receipt with 'C'.
        teste::InserirMinimo(c_, QStringLiteral("NFCE_MASTER"),
                             {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("DATA_EMISSAO"), data}, {QStringLiteral("MODELO"), QStringLiteral("65")},
                              {QStringLiteral("SERIE"), QStringLiteral("1")}, {QStringLiteral("NUMERO"), numero},
                              {QStringLiteral("SITUACAO"), situacao}, {QStringLiteral("FKEMPRESA"), empresa}},
                             QStringLiteral("N"));
        // A receipt has a single item, so its own code serves as the item's key. The total is
        // written whole to the item value, the total and the ICMS base: 2 units for "20" store 20
        // in each, not a unit price of 10.
        teste::InserirMinimo(c_, QStringLiteral("NFCE_DETALHE"),
                             {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("FKVENDA"), codigo}, {QStringLiteral("ITEM"), 1},
                              {QStringLiteral("ID_PRODUTO"), produto}, {QStringLiteral("QTD"), Dec(qtd)},
                              {QStringLiteral("VALOR_ITEM"), Dec(total)}, {QStringLiteral("TOTAL"), Dec(total)},
                              {QStringLiteral("BASE_ICMS"), Dec(total)}, {QStringLiteral("ALIQ_ICMS"), Dec(aliquota)}},
                             QStringLiteral("N"));
        c_.commit();
    }

private:
    // Borrowed, so the connection has to outlive this object.
    db::Connection &c_;
};

} // namespace apoio_sintegra
