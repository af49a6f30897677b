/*
 * Reads a sale, its payment rows and its customer's debts from the database and decides whether
 * the conclusion may go on. The checks on overdue instalments, running account and credit limit
 * pass when no payment row concerns them; otherwise they weigh what the customer owes, and a debt
 * found there can be let through by liberar. Store credit, the receipt's document and the NF-e
 * register have no such release. Nothing is kept between calls, so each check sees what the
 * database holds at that moment, and a customer bound by CPF counts in the checks run after it.
 */
#include "registers/CreditoCliente.h"
#include "payment/ChecagemClienteVenda.h"

#include "catalogue/PrecoVenda.h"
#include "base/dialogo/Autorizacao.h"
#include "core/data/Dados.h"
#include "payment/ChecagemNota.h"
#include "payment/FinanceiroVenda.h"
#include "base/dialogo/Dialogo.h"

#include <stdexcept>

namespace fechamento {

using db::Decimal;

std::function<bool(const QString &)> TChecagemCliente::OnAutorizarSupervisor;

TChecagemCliente::TChecagemCliente(TDados &dados, int venda) : FDados(dados), FVenda(venda) {}

// One query brings the sale and the default consumer of the sale's own company. A sale without a
// customer reads as 0. A code that matches no sale leaves both customer and default consumer at 0;
// the two then compare equal, and the checks treat it like a sale to the default consumer.
TChecagemCliente::Venda TChecagemCliente::ler()
{
    db::Query q(FDados.Conexao);
    q.exec(QStringLiteral("SELECT COALESCE(V.ID_CLIENTE, 0), V.TOTAL, V.CPF_NOTA, "
                          "(SELECT FIRST 1 CLIENTE_PADRAO FROM VENDAS_PARAMETROS WHERE EMPRESA = V.FKEMPRESA) "
                          "FROM VENDAS_MASTER V WHERE V.CODIGO = :V"),
           {{QStringLiteral("V"), FVenda}});
    Venda v;
    if (q.next()) {
        v.cliente = int(q.field(0).asInt());
        v.total = q.field(1).asDecimal();
        v.cpfNota = q.field(2).asString();
        v.clientePadrao = int(q.field(3).asInt());
    }
    return v;
}

// Adds up the sale's positive payment rows of the given types; no such row gives zero, not null.
// The list goes into the SQL text as it stands, because a single parameter cannot carry an IN
// list, so callers must pass quoted literals and never typed text.
Decimal TChecagemCliente::somaTipos(const QString &tiposSql)
{
    return FDados.Conexao
        .scalar(QStringLiteral("SELECT COALESCE(SUM(VALOR), 0) FROM VENDAS_FPG WHERE VENDAS_MASTER = :V AND VALOR > 0 AND TIPO IN (%1)")
                    .arg(tiposSql),
                {{QStringLiteral("V"), FVenda}})
        .value<Decimal>();
}

// Ends a refused check with a person's decision. A user who is already a supervisor just confirms;
// for others the answer of the hook, or of the supervisor dialog when no hook is set, is returned
// and also left in the shared vAutorizar.
bool TChecagemCliente::liberar(const QString &motivo)
{
    FDados.vAutorizar = true;
    if (FDados.eSupervisor)
        return TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Deseja continuar a venda?"));
    FDados.vAutorizar = OnAutorizarSupervisor ? OnAutorizarSupervisor(motivo) : TAutorizacaoSupervisor::Autorizar(motivo);
    return FDados.vAutorizar;
}

bool TChecagemCliente::ConferirCpfCnpjNota()
{
    const Venda v = ler();
    const QString uf = FDados.Conexao
                           .scalar(QStringLiteral("SELECT UF FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), FDados.idEmpresa}})
                           .toString()
                           .trimmed();
    // The state is that of the company in use, not of the customer. A refusal leaves here as an
    // exception carrying the text, so this method either returns true or throws.
    const auto r = checagem::ConferirCpfCnpjNota(v.cpfNota, uf, v.total);
    if (!r.erro.isEmpty())
        throw std::runtime_error(r.erro.toStdString());
    return true;
}

bool TChecagemCliente::ConferirParcelasEmAtraso()
{
    // Without a row of these two types the customer's debts do not matter, and the sale passes
    // before the customer is even read.
    if (somaTipos(QStringLiteral("'Q', 'F'")) <= Decimal())
        return true;
    const Venda v = ler();
    // These rows need a real customer to owe them, so the default consumer is refused outright,
    // with no supervisor release.
    if (v.cliente == v.clientePadrao)
        throw std::runtime_error(checagem::kSelecioneCliente);
    // An instalment due today is not yet overdue: the comparison is strict and uses the database
    // server's date.
    const Decimal atraso =
        FDados.Conexao
            .scalar(QStringLiteral("SELECT COALESCE(SUM(VL_RESTANTE), 0) FROM CRECEBER WHERE FKCLIENTE = :ID AND DTVENCIMENTO < CURRENT_DATE "
                                   "AND SITUACAO <> 'T'"),
                    {{QStringLiteral("ID"), v.cliente}})
            .value<Decimal>();
    if (atraso <= Decimal())
        return true;
    TDialogo::Avisar(QStringLiteral("Atenção"), QString::fromUtf8(checagem::kParcelasEmAtraso));
    return liberar(QStringLiteral("Concluir a venda com parcelas em atraso no nome do cliente."));
}

bool TChecagemCliente::ConferirContaCliente()
{
    if (somaTipos(QStringLiteral("'N'")) <= Decimal())
        return true;
    const Venda v = ler();
    if (v.cliente == v.clientePadrao)
        throw std::runtime_error(checagem::kSelecioneCliente);
    const QVariant prazoV = FDados.Conexao.scalar(QStringLiteral("SELECT PRAZO_MAXIMO FROM EMPRESA WHERE CODIGO = :E"),
                                                  {{QStringLiteral("E"), FDados.idEmpresa}});
    // Without a maximum term there is no way to tell which debt is late, so the check stops the
    // sale until the company's register is filled in.
    if (prazoV.isNull()) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QString::fromUtf8(checagem::kPrazoMaximoFalta));
        return false;
    }
    const int prazo = prazoV.toInt();
    const QVariantHash id{{QStringLiteral("ID"), v.cliente}};
    // The balance covers the whole account, credits minus debits, so a customer who owes has a
    // negative one.
    const Decimal saldo =
        FDados.Conexao.scalar(QStringLiteral("SELECT COALESCE(SUM(COALESCE(ENTRADA, 0) - COALESCE(SAIDA, 0)), 0) FROM PESSOA_CONTA WHERE FKPESSOA = :ID"), id)
            .value<Decimal>();
    // Credits strictly after today minus the term. With a term of 30 days on 31 March the bound is
    // 1 March. The date comes from this machine's clock, unlike the server date used for overdue
    // instalments.
    const Decimal pagos =
        FDados.Conexao
            .scalar(QStringLiteral("SELECT COALESCE(SUM(ENTRADA), 0) FROM PESSOA_CONTA WHERE ENTRADA > 0 AND FKPESSOA = :ID AND DATA_EMISSAO > :DATA"),
                    {{QStringLiteral("ID"), v.cliente}, {QStringLiteral("DATA"), QDate::currentDate().addDays(-prazo)}})
            .value<Decimal>();
    const auto debito = checagem::DebitoEmAtraso(prazo, saldo, pagos);
    if (!debito)
        return true;
    TDialogo::Avisar(QStringLiteral("Atenção"), checagem::TextoDebitoEmAtraso(prazo, *debito));
    return liberar(QStringLiteral("Concluir a venda com o cliente tendo débito em aberto."));
}

// The limit is checked for companies that set CHECA_LIMITE to 'S'; the default consumer passes,
// having no credit of its own to exceed.
bool TChecagemCliente::ConferirLimiteCredito()
{
    const Venda v = ler();
    if (v.cliente == v.clientePadrao)
        return true;
    const QString checa = FDados.Conexao
                              .scalar(QStringLiteral("SELECT CHECA_LIMITE FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), FDados.idEmpresa}})
                              .toString()
                              .trimmed();
    if (checa != QLatin1String("S"))
        return true;
    // Only the part of the sale that becomes customer debt counts against the limit. The COALESCE
    // on TIPO matters: a null would make NOT IN unknown and drop the row from the sum.
    const Decimal parte =
        FDados.Conexao
            .scalar(QStringLiteral("SELECT COALESCE(SUM(VF.VALOR), 0) FROM VENDAS_FPG VF JOIN FORMA_PAGAMENTO F ON F.CODIGO = VF.ID_FORMA "
                                   "WHERE VF.VENDAS_MASTER = :V AND VF.VALOR > 0 AND F.GERACR IN ('C', 'R') "
                                   "AND COALESCE(F.TIPO, '') NOT IN ('C', 'E', 'A', 'I')"),
                    {{QStringLiteral("V"), FVenda}})
            .value<Decimal>();
    if (parte <= Decimal())
        return true;
    db::Query q(FDados.Conexao);
    // Debt is open receivables plus the account's debits minus credits, the opposite sign of the
    // balance in ConferirContaCliente. Receivables of 300, debits of 200 and credits of 50 give
    // 450. Separate subqueries keep the two tables from multiplying each other's rows, as a join
    // would.
    q.exec(QStringLiteral("SELECT COALESCE(P.LIMITE, 0), "
                          "(SELECT COALESCE(SUM(R.VL_RESTANTE), 0) FROM CRECEBER R WHERE R.FKCLIENTE = P.CODIGO) + "
                          "(SELECT COALESCE(SUM(COALESCE(C.SAIDA, 0) - COALESCE(C.ENTRADA, 0)), 0) FROM PESSOA_CONTA C WHERE C.FKPESSOA = P.CODIGO) "
                          "FROM PESSOA P WHERE P.CODIGO = :ID"),
           {{QStringLiteral("ID"), v.cliente}});
    Decimal limite, debito;
    if (q.next()) {
        limite = q.field(0).asDecimal();
        debito = q.field(1).asDecimal();
    }
    // Closed before the dialogs below, which wait on the operator.
    q.close();
    if (!checagem::AcimaDoLimite(limite, debito, parte))
        return true;
    TDialogo::Avisar(QStringLiteral("Atenção"), checagem::TextoLimite(limite, debito, parte));
    return liberar(QStringLiteral("Concluir a venda acima do limite de crédito do cliente."));
}

bool TChecagemCliente::ConferirCreditoCliente()
{
    const Decimal usado =
        FDados.Conexao
            .scalar(QStringLiteral("SELECT COALESCE(SUM(VF.VALOR), 0) FROM VENDAS_FPG VF JOIN FORMA_PAGAMENTO F ON F.CODIGO = VF.ID_FORMA "
                                   "WHERE VF.VENDAS_MASTER = :V AND VF.VALOR > 0 AND F.USA_CREDITO_CLIENTE = 'S'"),
                    {{QStringLiteral("V"), FVenda}})
            .value<Decimal>();
    if (usado <= Decimal())
        return true;
    const Venda v = ler();
    // Store credit belongs to one person, so a sale with no customer is refused as well as one to
    // the default consumer. Both refusals in this method show their own message and return false.
    if (v.cliente < 1 || v.cliente == v.clientePadrao) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("CREDITO DE CLIENTE exige cliente identificado na venda\r\n"
                                                                  "(nao pode ser o consumidor padrao)."));
        return false;
    }
    const Decimal saldo = credito::SaldoCreditoCliente(FDados.Conexao, v.cliente);
    if (!checagem::CreditoSuficiente(usado, saldo)) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Saldo de credito do cliente insuficiente!\r\nSaldo disponivel: R$")
                                                       + saldo.toBrazilian(2) + QStringLiteral("\r\nValor informado..: R$")
                                                       + usado.toBrazilian(2));
        return false;
    }
    return true;
}

bool TChecagemCliente::ConferirCadastroParaNFe(QString &mensagem)
{
    // Cleared first because the result is decided by whether the text is still empty at the end;
    // text left by the caller would read as a missing item. No dialog opens here: showing the list
    // is up to the caller.
    mensagem.clear();
    const Venda v = ler();
    db::Query q(FDados.Conexao);
    q.exec(QStringLiteral("SELECT IE, ISENTO, ENDERECO, NUMERO, BAIRRO, CEP, MUNICIPIO, UF, CODMUN, EMAIL1 FROM PESSOA WHERE CODIGO = :ID"),
           {{QStringLiteral("ID"), v.cliente}});
    if (!q.next()) {
        mensagem = QStringLiteral("Cliente não encontrado no cadastro.");
        return false;
    }
    checagem::CadastroPessoa c;
    c.ie = q.field(0).asString();
    c.isento = q.field(1).asString();
    c.endereco = q.field(2).asString();
    c.numero = q.field(3).asString();
    c.bairro = q.field(4).asString();
    c.cep = q.field(5).asString();
    c.municipio = q.field(6).asString();
    c.uf = q.field(7).asString();
    c.codmun = int(q.field(8).asInt());
    for (const QString &l : checagem::FaltasDoCadastro(c))
        mensagem += l + QLatin1Char('\n');
    return mensagem.isEmpty();
}

int TChecagemCliente::PessoaDoDocumento(TDados &dados, const QString &cpfCnpj)
{
    const QString doc = checagem::SomenteDigitos(cpfCnpj);
    // Anything but a full CPF or CNPJ ends here, so a half-typed number never reaches the
    // register.
    if (doc.size() != 11 && doc.size() != 14)
        return 0;
    db::Query q(dados.Conexao);
    // Compared by digits: the register keeps the document with or without punctuation.
    q.exec(QStringLiteral("SELECT CODIGO FROM PESSOA WHERE REPLACE(REPLACE(REPLACE(REPLACE(COALESCE(CNPJ, ''), '.', ''), '-', ''), '/', ''), ' ', '') = :D AND COALESCE(ATIVO, 'S') = 'S'"),
           {{QStringLiteral("D"), doc}});
    int achado = 0, n = 0;
    // Reads all the matches instead of stopping at the first, since two people with the same
    // document must give 0 and not an arbitrary one of them.
    while (q.next()) {
        achado = int(q.field(0).asInt());
        ++n;
    }
    return n == 1 ? achado : 0;
}

} // namespace fechamento

namespace fechamento {

// The CPF is taken from the sale's row, so it must be saved there before this call. A customer
// already chosen is never replaced, and a 14-digit CNPJ binds nobody.
int TChecagemCliente::VincularClientePorCpf()
{
    const Venda v = ler();
    const QString cpf = checagem::SomenteDigitos(v.cpfNota);
    if (cpf.size() != 11 || v.cliente != v.clientePadrao)
        return 0;
    const QString vincula = FDados.Conexao
                                .scalar(QStringLiteral("SELECT COALESCE(VINCULA_CLIENTE_CPF, 'S') FROM VENDAS_PARAMETROS WHERE EMPRESA = :E"),
                                        {{QStringLiteral("E"), FDados.idEmpresa}})
                                .toString()
                                .trimmed();
    if (vincula == QLatin1String("N"))
        return 0;
    const int pessoa = PessoaDoDocumento(FDados, cpf);
    if (pessoa < 1 || pessoa == v.clientePadrao)
        return 0;
    FDados.Conexao.execute(QStringLiteral("UPDATE VENDAS_MASTER SET ID_CLIENTE = :C, NOME = (SELECT RAZAO FROM PESSOA WHERE CODIGO = :C) "
                                          "WHERE CODIGO = :V"),
                           {{QStringLiteral("C"), pessoa}, {QStringLiteral("V"), FVenda}});
    // Committed before the re-pricing, so the customer stays bound even if the new prices fail.
    FDados.Conexao.commit();
    if (TPrecoVenda::Habilitado())
        TPrecoVenda::ReprecificarVenda(FVenda, pessoa);
    return pessoa;
}

} // namespace fechamento
