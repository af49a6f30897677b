// Look-ups in the registers, bank-slip numbering, the cash-book receipt row and the small
// routines of the data module that screens call instead of repeating a query.
#include "core/data/Dados.h"
#include "core/data/ColunasIcms.h"

#include "core/data/ServicosVizinhos.h"
#include "base/log/Log.h"
#include "base/dialogo/Dialogo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <algorithm>

using db::Decimal;

namespace {

// The look-ups below share this one-value read and take a null result as "not found", which
// toString turns into an empty text and toInt into 0.
QVariant primeiro(db::Connection &c, const QString &sql, const QVariantHash &p = {})
{
    return c.scalar(sql, p);
}

// Null and text that does not parse both become zero, so callers can calculate with the result
// directly. A value that already holds a Decimal is taken as it is, without a detour through text.
Decimal decimalDe(const QVariant &v)
{
    if (v.isNull())
        return {};
    if (v.userType() == qMetaTypeId<Decimal>())
        return v.value<Decimal>();
    return Decimal::parse(v.toString()).value_or(Decimal());
}

// Waits for a started process while the screen keeps answering; its exit code.
int esperar(QProcess &p, int intervaloMs)
{
    // Each turn waits up to intervaloMs and then gives the screen up to 50 ms of events.
    // waitForFinished also returns false for a process that has already ended, for example while
    // those events ran, so the state check is what ends the loop in that case.
    while (!p.waitForFinished(intervaloMs))
        if (p.state() == QProcess::NotRunning)
            break;
        else
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return p.exitCode();
}

} // namespace

QString TDados::PegaNomePessoa(int id)
{
    return primeiro(Conexao, QStringLiteral("SELECT RAZAO FROM PESSOA WHERE CODIGO = :C"), {{QStringLiteral("C"), id}}).toString();
}

QString TDados::buscaemailPessoa(int Codigo)
{
    return primeiro(Conexao, QStringLiteral("SELECT EMAIL1 FROM PESSOA WHERE CODIGO = :C"), {{QStringLiteral("C"), Codigo}})
        .toString();
}

QString TDados::BuscaDescricaoProduto(int Codigo)
{
    return primeiro(Conexao, QStringLiteral("SELECT DESCRICAO FROM PRODUTO WHERE CODIGO = :C"), {{QStringLiteral("C"), Codigo}})
        .toString();
}

QString TDados::BuscaDescricaoProdutoBarra(const QString &Codigo)
{
    return primeiro(Conexao, QStringLiteral("SELECT FIRST 1 DESCRICAO FROM PRODUTO WHERE CODBARRA = :C"),
                    {{QStringLiteral("C"), Codigo}})
        .toString();
}

bool TDados::BuscaPlanoConta(int Codigo)
{
    // Selecting the constant 1 makes the null test speak of the row alone; an empty column in
    // PLANO could not be mistaken for a missing account.
    return !primeiro(Conexao, QStringLiteral("SELECT 1 FROM PLANO WHERE CODIGO = :C"), {{QStringLiteral("C"), Codigo}}).isNull();
}

// Answers with the texts SIM and NAO. The code must be a plain whole number: " 5102 " is looked up
// as 5102, while "5.102", a blank or a negative number gives NAO without a query.
QString TDados::BuscarCFOP(const QString &CFOP)
{
    bool ok = false;
    const int n = CFOP.trimmed().toInt(&ok);
    if (!ok || n <= 0)
        return QStringLiteral("NAO");
    const bool existe =
        !primeiro(Conexao, QStringLiteral("SELECT 1 FROM CFOP WHERE CODIGO = :C"), {{QStringLiteral("C"), n}}).isNull();
    return existe ? QStringLiteral("SIM") : QStringLiteral("NAO");
}

bool TDados::DadosCFOP(const QString &CFOP, QString &ATipo, QString &AOperacao)
{
    // Cleared first, so that every false return leaves both outputs empty instead of holding the
    // values of an earlier call.
    ATipo.clear();
    AOperacao.clear();
    bool ok = false;
    const int n = CFOP.trimmed().toInt(&ok);
    if (!ok)
        return false;
    db::Query q(Conexao);
    q.exec(QStringLiteral("SELECT TIPO, OPERACAO FROM CFOP WHERE CODIGO = :C"), {{QStringLiteral("C"), n}});
    if (!q.next())
        return false;
    ATipo = q.field(0).asString().trimmed();
    AOperacao = q.field(1).asString().trimmed();
    return true;
}

// When several payment forms share a type, the one with the lowest code is used; 0 means there is
// none.
int TDados::buscafpg(const QString &tipo)
{
    return primeiro(Conexao, QStringLiteral("SELECT FIRST 1 CODIGO FROM FORMA_PAGAMENTO WHERE TIPO = :T ORDER BY CODIGO"),
                    {{QStringLiteral("T"), tipo}})
        .toInt();
}

// Uses the same filter and order as buscafpg, so the interval belongs to the very form whose code
// that method returns. Change the two together.
int TDados::BuscaIntervalo(const QString &tipo)
{
    return primeiro(Conexao, QStringLiteral("SELECT FIRST 1 INTERVALO FROM FORMA_PAGAMENTO WHERE TIPO = :T ORDER BY CODIGO"),
                    {{QStringLiteral("T"), tipo}})
        .toInt();
}

// SUM gives null when no form has this code, which decimalDe turns into zero. A failed query also
// ends as zero, so the caller needs no error handling of its own.
Decimal TDados::BuscaTaxaCartao(int id)
{
    try {
        return decimalDe(primeiro(Conexao, QStringLiteral("SELECT SUM(TAXA) FROM FORMA_PAGAMENTO WHERE CODIGO = :C"),
                                  {{QStringLiteral("C"), id}}));
    } catch (...) {
        return {};
    }
}

QString TDados::GetParcelas(int Codigo)
{
    // Each instalment adds its own leading blank, so the text starts with one; a sale without
    // instalments gives an empty text.
    QString r;
    db::Query q(Conexao);
    q.exec(QStringLiteral("SELECT DTVENCIMENTO, VALOR FROM CRECEBER WHERE FK_VENDA = :V"), {{QStringLiteral("V"), Codigo}});
    // each instalment as the screens show it: " dd/mm/yyyy 0,00"
    while (q.next())
        r += QLatin1Char(' ') + q.field(0).asDate().toString(QStringLiteral("dd/MM/yyyy")) + QLatin1Char(' ')
            + q.field(1).asDecimal().toString(2).replace(QLatin1Char('.'), QLatin1Char(','));
    return r;
}

// Tries the exact name first, which the server can answer alone, and only then reads the cities of
// the state and compares simplified names here. Returns 0 when neither way finds the city.
int TDados::BuscaCodigoIbge(const QString &cidade, const QString &uf)
{
    db::Query q(Conexao);
    q.exec(QStringLiteral("SELECT FIRST 1 CODIGO FROM CIDADE WHERE DESCRICAO = :D AND UF = :UF"),
           {{QStringLiteral("D"), cidade}, {QStringLiteral("UF"), uf}});
    if (q.next())
        return int(q.field(0).asInt());
    q.close();
    // the same name written in another case or with blanks around it
    // and without its accents ("SAO PAULO" finds "SÃO PAULO")
    auto chave = [](const QString &s) {
        // Form D splits an accented letter into the letter and its mark, and the marks are
        // dropped: "Ã" becomes "A" plus a tilde, and only "A" stays. With the capitals and
        // simplified(), " são  paulo" and "SÃO PAULO" both become "SAO PAULO".
        QString r;
        for (const QChar ch : s.trimmed().toUpper().normalized(QString::NormalizationForm_D))
            if (ch.category() != QChar::Mark_NonSpacing)
                r += ch;
        return r.simplified();
    };
    const QString alvo = chave(cidade);
    // Only the city name is compared loosely; uf must match the stored text in both queries. The
    // order by code makes the lowest one win when two names simplify to the same key.
    q.exec(QStringLiteral("SELECT CODIGO, DESCRICAO FROM CIDADE WHERE UF = :UF ORDER BY CODIGO"), {{QStringLiteral("UF"), uf}});
    while (q.next())
        if (chave(q.field(1).asString()) == alvo)
            return int(q.field(0).asInt());
    return 0;
}

// The destination chooses the column and the origin the row: from SP to PI reads P_I in the row of
// SP. The first argument plays no part. An unknown destination throws, whereas an origin without a
// row gives a zero rate.
Decimal TDados::BuscaIcms(const QString &, const QString &UFOrigem, const QString &UFDestino)
{
    const QString coluna = icms::ColunaDaUF(UFDestino);
    if (coluna.isEmpty())
        throw std::invalid_argument(("UF de destino desconhecida: " + UFDestino).toStdString());
    // the column comes from the fixed list above; the origin is a bound value
    return decimalDe(primeiro(Conexao, QStringLiteral("SELECT FIRST 1 ") + coluna
                                           + QStringLiteral(" FROM TABELA_ICMS WHERE ORIGEM = :ORIGEM"),
                              {{QStringLiteral("ORIGEM"), UFOrigem}}));
}

int TDados::GeraNumeroNFe(int idEmpresa_, const QString &idserie)
{
    // The result is the highest number already stored for this series and company, or 0 when there
    // is none. Nothing is added to it and nothing is reserved.
    return primeiro(Conexao, QStringLiteral("SELECT COALESCE(MAX(NUMERO), 0) FROM NFE_MASTER WHERE SERIE = :S AND FKEMPRESA = :E"),
                    {{QStringLiteral("S"), idserie}, {QStringLiteral("E"), idEmpresa_}})
        .toInt();
}

QString TDados::GptTavilo(const QString &Pergunta)
{
    // CONTAINING ignores case and looks for the whole question inside REFERENCIA, not the other
    // way round, so a short phrase finds more than a long sentence.
    const QVariant r = primeiro(Conexao, QStringLiteral("SELECT FIRST 1 RESPOSTA FROM TAVILO_GPT WHERE REFERENCIA CONTAINING :P"),
                                {{QStringLiteral("P"), Pergunta}});
    if (r.isNull())
        return QStringLiteral("Ainda Não Tenho a resposta, mais estou trabalhando nisso.");
    return r.toString();
}

// True only when every test passes for the company with the lowest code, which need not be the one
// in idEmpresa: state CE, CRT other than 4, the flag at S, and a start date that has been reached.
bool TDados::VinculacaoPagObrigatoriaCE()
{
    db::Query q(Conexao);
    q.exec(QStringLiteral("SELECT FIRST 1 UF, CRT, OBRIG_VINC_PAG, DT_VIGENCIA_VINC_PAG FROM EMPRESA ORDER BY CODIGO"));
    if (!q.next())
        return false;
    if (q.field(0).asString().trimmed().toUpper() != QLatin1String("CE"))
        return false;
    if (q.field(1).asInt() == 4)
        return false;
    if (q.field(2).asString().trimmed().toUpper() != QLatin1String("S"))
        return false;
    const QDate vigencia = q.field(3).isNull() ? QDate() : q.field(3).asDate();
    // A company without a start date is already bound by the rule, and the start date itself
    // counts as in force.
    return !vigencia.isValid() || QDate::currentDate() >= vigencia;
}

Decimal TDados::CalculaJuros()
{
    // Works on the row where qryCR stands; no dataset, a closed one or one past its end gives zero
    // interest.
    if (!qryCR || !qryCR->ativo() || qryCR->fim())
        return {};
    return CalculaJuros(qryCR->valor(QStringLiteral("DTVENCIMENTO")).toDate());
}

Decimal TDados::CalculaJuros(const QDate &vencimento)
{
    db::Query q(Conexao);
    // The IIF sorts the current company first and leaves the others by code. With companies 1, 2
    // and 3 and idEmpresa 2 the order is 2, 1, 3; with an idEmpresa that does not exist, company 1
    // supplies the settings.
    q.exec(QStringLiteral("SELECT FIRST 1 CARENCIA_JUROS, JUROS_DIA FROM EMPRESA ORDER BY IIF(CODIGO = :E, 0, 1), CODIGO"),
           {{QStringLiteral("E"), idEmpresa}});
    if (!q.next())
        return {};
    // The days of grace go into the day count, and the count is then multiplied by JUROS_DIA: 10
    // days at 0.50 give 5.00. The amount of the receivable plays no part, so JUROS_DIA acts as a
    // fixed sum per day.
    const int dias = formatacao::DiasAtraso(vencimento, QDate::currentDate(), int(q.field(0).asInt()));
    return Decimal::fromInt(dias) * q.field(1).asDecimal();
}

// Builds the text that follows a product name. A grade takes precedence, giving " - M AZUL" for
// size M and colour AZUL; the product's MEDIDAS are read only when no grade is passed. With
// nothing to show the result is empty, without the dash.
QString TDados::SufixoGrade(int aProduto, int aGrade)
{
    QString valor;
    if (aGrade > 0) {
        db::Query q(Conexao);
        q.exec(QStringLiteral("SELECT TAMANHO, COR FROM PRODUTO_GRADE WHERE CODIGO = :G"), {{QStringLiteral("G"), aGrade}});
        // A grade code without a row ends here and does not fall back to the product's measures.
        if (!q.next())
            return QString();
        valor = q.field(0).asString().trimmed();
        const QString cor = q.field(1).asString().trimmed();
        if (!cor.isEmpty())
            valor += QLatin1Char(' ') + cor;
        // Removes the blank left in front of the colour when the size is empty.
        valor = valor.trimmed();
    } else if (aProduto > 0) {
        valor = primeiro(Conexao, QStringLiteral("SELECT MEDIDAS FROM PRODUTO WHERE CODIGO = :P"), {{QStringLiteral("P"), aProduto}})
                    .toString()
                    .trimmed();
    }
    return valor.isEmpty() ? QString() : QStringLiteral(" - ") + valor;
}

QString TDados::GradeGetText(const QString &texto, qint64 fkGrade, bool exibir)
{
    // The product is passed as 0, so only the grade can add a suffix here; MEDIDAS is never
    // consulted.
    if (exibir && fkGrade > 0)
        return texto + SufixoGrade(0, int(fkGrade));
    return texto;
}

bool TDados::DeveExplodirKitFiscal(int aIdProduto)
{
    if (aIdProduto < 1)
        return false;
    db::Query q(Conexao);
    q.exec(QStringLiteral("SELECT EXPLODIR_NF, COMPOSICAO FROM PRODUTO WHERE CODIGO = :P"), {{QStringLiteral("P"), aIdProduto}});
    // Both columns must hold a capital S: the product has to be a composition and also be marked
    // for splitting on the invoice. A missing product gives false before any field is read.
    return q.next() && q.field(0).asString().trimmed() == QLatin1String("S")
        && q.field(1).asString().trimmed() == QLatin1String("S");
}

// Splits a kit that was already sold, using the components stored with the sale item. Their
// quantities are taken as stored, unlike in ExplodirKitFiscalPorReceita, which multiplies. An item
// code below 1 gives an empty list.
std::vector<formatacao::TItemKitFiscal> TDados::ExplodirKitFiscal(int aFkVendaDetalhe, int aIdKit, const Decimal &aValorItem,
                                                                  const Decimal &aDesconto, const Decimal &aAcrescimo)
{
    if (aFkVendaDetalhe < 1)
        return {};
    std::vector<formatacao::TComponenteKit> comp;
    db::Query q(Conexao);
    // The price of a component is the first positive one in the kit's recipe, then the product's
    // sale price, then 0. The LEFT JOIN keeps a component whose product no longer exists, so it
    // still reaches DividirKit.
    q.exec(QStringLiteral(
               "SELECT VC.ID_PRODUTO, VC.QTD, COALESCE((SELECT FIRST 1 PC.PRECO FROM PRODUTO_COMPOSICAO PC "
               "WHERE PC.FK_PRODUTO = :KIT AND PC.ID_PRODUTO = VC.ID_PRODUTO AND PC.PRECO > 0), P.PR_VENDA, 0) "
               "FROM VENDAS_COMPOSICAO VC LEFT JOIN PRODUTO P ON P.CODIGO = VC.ID_PRODUTO "
               "WHERE VC.FK_VENDA_DETALHE = :ITEM ORDER BY VC.CODIGO"),
           {{QStringLiteral("KIT"), aIdKit}, {QStringLiteral("ITEM"), aFkVendaDetalhe}});
    while (q.next())
        comp.push_back({int(q.field(0).asInt()), q.field(1).asDecimal(), q.field(2).asDecimal()});
    return formatacao::DividirKit(comp, aValorItem, aDesconto, aAcrescimo);
}

// Splits a kit from its recipe in PRODUTO_COMPOSICAO, with no stored sale item needed. The price
// rule is the same as in ExplodirKitFiscal.
std::vector<formatacao::TItemKitFiscal> TDados::ExplodirKitFiscalPorReceita(int aIdKit, const Decimal &aQtdKit,
                                                                            const Decimal &aValorItem, const Decimal &aDesconto,
                                                                            const Decimal &aAcrescimo)
{
    std::vector<formatacao::TComponenteKit> comp;
    db::Query q(Conexao);
    q.exec(QStringLiteral("SELECT PC.ID_PRODUTO, PC.QUANTIDADE, IIF(COALESCE(PC.PRECO, 0) > 0, PC.PRECO, COALESCE(P.PR_VENDA, 0)) "
                          "FROM PRODUTO_COMPOSICAO PC LEFT JOIN PRODUTO P ON P.CODIGO = PC.ID_PRODUTO "
                          "WHERE PC.FK_PRODUTO = :KIT ORDER BY PC.ID_PRODUTO"),
           {{QStringLiteral("KIT"), aIdKit}});
    while (q.next())
        comp.push_back({int(q.field(0).asInt()), q.field(1).asDecimal() * aQtdKit, q.field(2).asDecimal()});
    return formatacao::DividirKit(comp, aValorItem, aDesconto, aAcrescimo);
}

int TDados::RetornoNumeroBoleto(db::Transaction *tx)
{
    // Every slip number comes from GEN_NBOLETO, whoever asks (the receivable form, the list,
    // the instalment form), so two terminals never get the same one. The generator is pulled
    // past the largest number stored and never gives one below the first number of the slip
    // settings.
    db::Query q(Conexao, tx);
    q.exec(QStringLiteral("SELECT GEN_ID(GEN_NBOLETO, 1) AS NOVO, "
                          "(SELECT COALESCE(MAX(NBOLETO), 0) FROM CRECEBER WHERE TIPO = 'B') AS MAIOR, "
                          "(SELECT FIRST 1 NUMERO_BOLETO FROM CBR_CONFIG ORDER BY IIF(ID_EMPRESA = :E, 0, 1), ID_EMPRESA) AS PRIMEIRO "
                          "FROM RDB$DATABASE"),
           {{QStringLiteral("E"), idEmpresa}});
    // RDB$DATABASE has exactly one row, so the query yields one row whatever the other tables
    // hold. A missing slip configuration leaves only PRIMEIRO null.
    q.next();
    const qint64 novo = q.field(QStringLiteral("NOVO")).asInt();
    const qint64 maior = q.field(QStringLiteral("MAIOR")).asInt();
    const qint64 primeiro = q.field(QStringLiteral("PRIMEIRO")).asInt();
    q.close();
    // The floor is the last number that may not be given out. With 120 as the largest stored and
    // 100 as the first configured, it is max(120, 99) = 120; with no slips stored it is 99, so
    // that 100 itself can be used.
    const qint64 piso = std::max(maior, primeiro - 1);
    if (novo > piso)
        return int(novo);
    // Moves the generator just past the floor: after drawing 5 with a floor of 120 the step is 120
    // - 5 + 1 = 116, giving 121. GEN_ID adds to the value the generator has at that moment, so a
    // draw by another terminal in between only makes the result higher, never equal.
    q.exec(QStringLiteral("SELECT GEN_ID(GEN_NBOLETO, %1) AS NOVO FROM RDB$DATABASE").arg(piso - novo + 1));
    q.next();
    const qint64 r = q.field(0).asInt();
    q.close();
    return int(r);
}

void TDados::UpdateTipoBoleto(int Codigo, db::Transaction *tx)
{
    // Inside the caller's transaction when given (the caller commits); on the shared one,
    // committed here, otherwise.
    db::Query q(Conexao, tx);
    q.exec(QStringLiteral("SELECT NBOLETO FROM CRECEBER WHERE CODIGO = :C"), {{QStringLiteral("C"), Codigo}});
    const bool temNumero = q.next() && q.field(0).asInt() > 0;
    q.close();
    // A receivable that already has a slip number keeps it. Nothing is written or committed, and
    // no number is drawn from the generator.
    if (temNumero)
        return;
    const int numero = RetornoNumeroBoleto(tx);
    // The WHERE repeats the test, so a number stored since the read above is not overwritten; the
    // drawn one then stays unused. TIPO and NBOLETO are set together because RetornoNumeroBoleto
    // counts only rows of type B when it looks for the largest number.
    q.exec(QStringLiteral("UPDATE CRECEBER SET TIPO = 'B', NBOLETO = :N WHERE CODIGO = :CODIGO AND COALESCE(NBOLETO, 0) <= 0"),
           {{QStringLiteral("N"), numero}, {QStringLiteral("CODIGO"), Codigo}});
    if (!tx)
        Conexao.commit();
}

void TDados::AlteraDataPreco(int Codigo)
{
    Conexao.execute(QStringLiteral("UPDATE PRODUTO SET DATA_PRECO = CURRENT_DATE WHERE CODIGO = :CODIGO"),
                    {{QStringLiteral("CODIGO"), Codigo}});
    // This commits the shared transaction, so whatever the caller has pending there is committed
    // as well. The same holds for limpacadrapido, limpaFlagCR and limpaFlagCP; do not call them in
    // the middle of work that may be rolled back.
    Conexao.commit();
}

void TDados::limpacadrapido()
{
    // Blanks only the exact all-zero text with its punctuation; other values of the column stay
    // untouched.
    Conexao.execute(QStringLiteral("UPDATE PESSOA SET CNPJ = '' WHERE CNPJ = '000.000.000-00'"));
    Conexao.commit();
}

void TDados::ExecutarPython()
{
    QString programa = Sispath + QStringLiteral("Lomtrek/Vindrak.exe");
#ifndef Q_OS_WIN
    // Outside Windows the .exe is still preferred when it exists; otherwise the name without
    // extension is tried.
    if (!QFileInfo::exists(programa))
        programa = Sispath + QStringLiteral("Lomtrek/Vindrak");
#endif
    QProcess p;
    p.setProgram(programa);
    // The program runs from its own folder, so the relative paths it uses resolve there and not in
    // the folder of this process.
    p.setWorkingDirectory(QFileInfo(programa).absolutePath());
    p.start();
    if (!p.waitForStarted(10000)) {
        TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Falha ao executar o Python."));
        return;
    }
    // Returns only when the program has ended; its exit code is not used.
    esperar(p, 700);
}

// Returns the program's exit code; an empty command or a program that does not start within 10
// seconds throws, so no exit code has to be reserved for those cases.
int TDados::ExecuteAndWaitEx(const QString &CommandLine)
{
    // The command line is split into the program and its arguments; no shell reads it.
    const QStringList partes = QProcess::splitCommand(CommandLine);
    if (partes.isEmpty())
        throw std::runtime_error("linha de comando vazia");
    QProcess p;
    // Quotes keep a path with blanks together as one part. Characters such as > or | reach the
    // program as ordinary arguments, with no redirection or pipe.
    p.setProgram(partes.first());
    p.setArguments(partes.mid(1));
    p.start();
    if (!p.waitForStarted(10000))
        throw std::runtime_error(p.errorString().toStdString());
    return esperar(p, 100);
}

void TDados::InsereCaixa(int Empresa, int IDCR, int FKPLANO, int FKCONTA, int ID_USUARIO, const QString &TIPO_MOVIMENTO,
                         const QString &FPG, const QString &DOC, const QString &HISTORICO, const QString &TRANSFERENCIA,
                         const QString &ECARTAO, const Decimal &ENTRADA)
{
    // Written on the shared transaction and not committed: the caller commits or rolls back
    // with its own work.
    const QDateTime agora = QDateTime::currentDateTime();
    // Cash-book codes come from their generator.
    db::Query q(Conexao);
    const int codigo = ProximoCodigoGerador(QStringLiteral("CAIXA"), QStringLiteral("CODIGO"), QStringLiteral("GEN_CAIXA"));
    // SAIDA is fixed at 0, so this routine records receipts only. Date and time come from the
    // single reading in agora, which keeps them consistent around midnight, and :EMISSAO fills
    // both EMISSAO and DT_CADASTRO. Long texts are cut, not refused: a HISTORICO of 60 characters
    // keeps its first 50. TRANSFERENCIA that is not a number becomes 0, and an empty FPG is stored
    // as null.
    q.exec(QStringLiteral("INSERT INTO CAIXA (CODIGO, EMISSAO, HORA_EMISSAO, DT_CADASTRO, EMPRESA, DOC, FKPLANO, FKCONTA, "
                          "HISTORICO, TRANSFERENCIA, ECARTAO, ID_USUARIO, TIPO_MOVIMENTO, FPG, FKRECEBER, ENTRADA, SAIDA) "
                          "VALUES (:CODIGO, :EMISSAO, :HORA, :EMISSAO, :EMPRESA, :DOC, :FKPLANO, :FKCONTA, :HISTORICO, "
                          ":TRANSFERENCIA, :ECARTAO, :ID_USUARIO, :TIPO_MOVIMENTO, :FPG, :FKRECEBER, :ENTRADA, 0)"),
           {{QStringLiteral("CODIGO"), codigo},
            {QStringLiteral("EMISSAO"), agora.date()},
            {QStringLiteral("HORA"), agora.time()},
            {QStringLiteral("EMPRESA"), Empresa},
            {QStringLiteral("DOC"), DOC.left(20)},
            {QStringLiteral("FKPLANO"), FKPLANO},
            {QStringLiteral("FKCONTA"), FKCONTA},
            {QStringLiteral("HISTORICO"), HISTORICO.left(50)},
            {QStringLiteral("TRANSFERENCIA"), TRANSFERENCIA.trimmed().toInt()},
            {QStringLiteral("ECARTAO"), ECARTAO.left(1)},
            {QStringLiteral("ID_USUARIO"), ID_USUARIO},
            {QStringLiteral("TIPO_MOVIMENTO"), TIPO_MOVIMENTO.left(2)},
            {QStringLiteral("FPG"), FPG.trimmed().isEmpty() ? QVariant() : QVariant(FPG.trimmed().toInt())},
            {QStringLiteral("FKRECEBER"), IDCR},
            {QStringLiteral("ENTRADA"), QVariant::fromValue(ENTRADA)}});
}

Decimal TDados::BuscaValor(int Codigo, const QString &tp)
{
    // Only positive payments are added: rows of 50 and -10 give 50, not 40. No matching row gives
    // zero.
    return decimalDe(primeiro(Conexao, QStringLiteral("SELECT SUM(VALOR) FROM VENDAS_FPG WHERE VENDAS_MASTER = :V AND TIPO = :T "
                                                      "AND VALOR > 0"),
                              {{QStringLiteral("V"), Codigo}, {QStringLiteral("T"), tp}}));
}

int TDados::GetIdFormaForAtalho(const QString &sAtalho)
{
    return primeiro(Conexao, QStringLiteral("SELECT FIRST 1 CODIGO FROM FORMA_PAGAMENTO WHERE ATALHO = :A ORDER BY CODIGO"),
                    {{QStringLiteral("A"), sAtalho}})
        .toInt();
}

void TDados::ConsultaCliente(int &Codigo, QString &Razao, QString &Fantasia)
{
    try {
        // The search screen is reached through a hook, so this module does not depend on it. With
        // no hook set the arguments stay as they came; if the hook throws, the exception ends here
        // and the arguments keep what it had written so far.
        if (servicos::OnConsultarCliente)
            servicos::OnConsultarCliente(Codigo, Razao, Fantasia);
    } catch (...) {
    }
}

void TDados::limpaFlagCR(int Codigo)
{
    // Resets every receivable of the client, whatever its state; limpaFlagCP does the same for the
    // payables of a supplier.
    Conexao.execute(QStringLiteral("UPDATE CRECEBER SET FLAG = 'N' WHERE FKCLIENTE = :C"), {{QStringLiteral("C"), Codigo}});
    Conexao.commit();
}

void TDados::limpaFlagCP(int Codigo)
{
    Conexao.execute(QStringLiteral("UPDATE CPAGAR SET FLAG = 'N' WHERE FKFORNECE = :C"), {{QStringLiteral("C"), Codigo}});
    Conexao.commit();
}

int TDados::buscacodigoPessoa(const QString &referencia)
{
    bool ok = false;
    const qint64 ref = referencia.trimmed().toLongLong(&ok);
    if (!ok)
        return 0; // the reference column holds numbers only
    return primeiro(Conexao, QStringLiteral("SELECT FIRST 1 CODIGO FROM PESSOA WHERE REFERENCIA = :R ORDER BY CODIGO"),
                    {{QStringLiteral("R"), ref}})
        .toInt();
}

// The caller supplies the SELECT, whose first column must be the product code. Unlike the other
// look-ups, which answer 0, this one throws when no row is found.
int TDados::buscacodigoProduto(const QString &sql, const QString &parametro)
{
    db::Query q(Conexao);
    q.prepare(sql);
    const QStringList nomes = q.paramNames();
    // The text goes into the first parameter whatever its name; SQL without parameters runs as it
    // stands.
    if (!nomes.isEmpty())
        q.bind(nomes.first(), parametro);
    q.exec();
    if (!q.next())
        throw std::runtime_error(QStringLiteral("Produto não encontrado!").toStdString());
    return int(q.field(0).asInt());
}

bool TDados::VerificaCodigoVenda(int Codigo)
{
    // True only for a sale that exists with SITUACAO F; false does not tell a missing sale from
    // one in another state.
    return !primeiro(Conexao, QStringLiteral("SELECT 1 FROM VENDAS_MASTER WHERE CODIGO = :C AND SITUACAO = 'F'"),
                     {{QStringLiteral("C"), Codigo}})
                .isNull();
}
