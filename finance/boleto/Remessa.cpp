/*
 * Groups a company's open slip receivables into a remittance, writes them as a CNAB file for the
 * bank and records the result. A receivable belongs to a remittance while its ID_CBR_REMESSA_UUID
 * holds the header's UUID; clearing that column releases it. Edicao keeps one transaction from its
 * constructor until Confirmar or Fechar, so its attachments stay uncommitted while the remittance
 * is put together. GerarArquivo then copies the attached receivables into CBR_REMESSA_TITULOS and
 * formats the file from that copy, which Relatorio also prints. Cancelar releases the titles and
 * marks the header, which then drops out of the list.
 */
#include "finance/boleto/Remessa.h"

#include "base/log/Log.h"
#include "base/util/ERPUtils.h"
#include "finance/boleto/Formatadores.h"
#include "core/data/Dados.h"
#include "platform/boleto/Cnab.h"
#include "platform/db/Database.h"

#include <QDir>
#include <QFile>
#include <QUuid>

namespace financeiro::boleto {

namespace {

// A missing or null column gives an empty string, so callers need only test for emptiness.
QString TRemessa(const QVariantHash &l, const char *c) { return l.value(QString::fromLatin1(c)).toString().trimmed(); }

// Copies the current row into a hash keyed by column name, so it outlives the query's next step or
// close. The query must already stand on a row.
QVariantHash linhaDe(db::Query &q)
{
    QVariantHash l;
    for (int i = 0; i < q.fieldCount(); ++i)
        l[q.fieldName(i)] = q.field(i).value();
    return l;
}

// Reads the header inside the caller's transaction. The company is part of the condition, so the
// id of another company's remittance counts as not found and raises.
QVariantHash cabecalho(TDados &d, db::Transaction &tx, int id)
{
    db::Query q(d.Conexao, &tx);
    q.exec(QStringLiteral("SELECT * FROM CBR_REMESSA WHERE ID_EMPRESA = :E AND ID_CBR_REMESSA = :R"), {{"E", d.idEmpresa}, {"R", id}});
    if (!q.next())
        throw ErroCobranca(QStringLiteral("Remessa %1 não encontrada.").arg(id));
    QVariantHash l = linhaDe(q);
    q.close();
    return l;
}

} // namespace

TCbrREMESSA::TCbrREMESSA(TDados &dados, TdtmCBR &modulo) : d_(dados), m_(modulo) {}

// Draws the id within the caller's transaction; a value below 1 is taken as a failure of the
// generator and raises before a row is inserted with it.
int TCbrREMESSA::GetNewID(TDados &dados, db::Transaction &tx)
{
    const int id = dados.ProximoCodigoGerador(QStringLiteral("CBR_REMESSA"), QStringLiteral("ID_CBR_REMESSA"),
                                              QStringLiteral("GEN_CBR_REMESSA"), &tx);
    if (id < 1)
        throw ErroCobranca(QStringLiteral("Erro na geração do identificador das Remessas!"));
    return id;
}

// Fits a code to exactly two characters: "9" becomes "09", "123" becomes "12" and an empty setting
// becomes "00".
QString TCbrREMESSA::Instrucao(const QString &texto) { return texto.trimmed().left(2).rightJustified(2, u'0'); }

// The caller binds :EMPRESA and adds any ordering it needs, as the statement has none. Cancelled
// remittances are left out.
QString TCbrREMESSA::SQLLista()
{
    return QStringLiteral("SELECT ID_CBR_REMESSA, DATA, IDBANCO, AGENCIA, CONTA, CODIGO_CEDENTE, CONVENIO, MODALIDADE, "
                          "LOCAL_DE_PAGAMENTO, LOCAL_ARQUIVO, DATA_GERACAO, DATA_PROC_BANCO FROM CBR_REMESSA "
                          "WHERE ID_EMPRESA = :EMPRESA AND CANCELADA = 'N'");
}

// ---- entry form -----------------------------------------------------------------------------

TCbrREMESSA::Edicao::Edicao(TDados &dados, int idRemessa) : d_(dados), tx_(dados.Conexao.newTransaction())
{
    // Started once and kept by the object: the header insert and each later attachment run in it,
    // so they are committed or undone together.
    tx_->start();
    db::Query q(d_.Conexao, tx_.get());
    // A positive id reopens a stored remittance. Only its UUID is needed, since the titles are
    // found through it; any other id creates a new header below.
    if (idRemessa > 0) {
        const QVariantHash h = cabecalho(d_, *tx_, idRemessa);
        id_ = idRemessa;
        uuid_ = TRemessa(h, "ID_CBR_REMESSA_UUID");
        return;
    }
    const auto cfg = CarregaConfiguracao(d_.Conexao, d_.idEmpresa);
    if (!cfg) {
        // The destructor does not run for an object whose constructor throws, so Fechar cannot end
        // the transaction and it is rolled back here.
        tx_->rollback();
        throw ErroCobranca(QStringLiteral("Erro, não foi localizado registro de configuração para gerar a remessa, favor conferir!"));
    }
    const QVariantHash &c = *cfg;
    id_ = GetNewID(d_, *tx_);
    // This text is the join key between header and receivables and is compared as a string, so
    // braces and upper case must stay the same on both sides.
    uuid_ = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
    // The account data is copied from the settings into the header. GerarArquivo later takes
    // agency, account, agreement and portfolio from this row, so a change of settings in between
    // does not move the remittance to another account.
    q.exec(QStringLiteral("INSERT INTO CBR_REMESSA (ID_EMPRESA, ID_CBR_REMESSA, ID_CBR_REMESSA_UUID, DATA, IDBANCO, AGENCIA, "
                          "AGENCIA_DIGITO, CONTA, CONTA_DIGITO, CODIGO_CEDENTE, CONVENIO, MODALIDADE, CARTEIRA, LOCAL_DE_PAGAMENTO, "
                          "MENSAGEM, INSTRUCAO1, INSTRUCAO2, PERCENTUAL_JUROS, PERCENTUAL_MULTA, CANCELADA) VALUES (:E, :ID, :U, "
                          "CURRENT_TIMESTAMP, :BANCO, :AG, :AGD, :CONTA, :CONTAD, :CED, :CONV, :MOD, :CART, :LOCAL, '', :I1, :I2, 0, 0, 'N')"),
           {{"E", d_.idEmpresa}, {"ID", id_}, {"U", uuid_}, {"BANCO", c.value("CODBANCO")}, {"AG", TRemessa(c, "AGENCIA")},
            {"AGD", TRemessa(c, "AGENCIAD").left(3)}, {"CONTA", TRemessa(c, "CONTA")}, {"CONTAD", TRemessa(c, "CONTADIG").left(3)},
            {"CED", TRemessa(c, "CODCEDENTE").left(20)}, {"CONV", TRemessa(c, "CONVENIO")}, {"MOD", TRemessa(c, "MODALIDADE")},
            {"CART", TRemessa(c, "CARTEIRA")}, {"LOCAL", TRemessa(c, "LOCALPAGTO")}, {"I1", TRemessa(c, "INSTRUCAO1")}, {"I2", TRemessa(c, "INSTRUCAO2")}});
}

// An edit dropped without Confirmar releases its titles here. The exception is logged and
// swallowed because one leaving a destructor would end the program.
TCbrREMESSA::Edicao::~Edicao()
{
    try {
        if (!confirmada_ && !fechada_)
            Fechar();
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Boleto"), QStringLiteral("remessa nao liberada"), QString::fromUtf8(e.what()));
    }
}

// Attaches the eligible receivables in one statement: open slips, in no remittance, and either not
// yet sent or flagged for resending. The result counts what is attached now, not what this call
// added: with 3 already attached and 2 new ones it returns 5.
int TCbrREMESSA::Edicao::IncluirTitulos()
{
    db::Query q(d_.Conexao, tx_.get());
    // only the active company's receivables: the file carries no other company's titles
    // a slip without its number cannot go to the bank: it waits until its slip is issued
    const QString elegivel = QStringLiteral("FKEMPRESA = :E AND SITUACAO = 'A' AND TIPO = 'B' AND ID_CBR_REMESSA_UUID IS NULL "
                                            "AND (REMESSA = 'N' OR REMESSA IS NULL OR REMESSA_REENVIAR = 'S')");
    q.exec(QStringLiteral("UPDATE CRECEBER SET ID_CBR_REMESSA_UUID = :U WHERE ") + elegivel + QStringLiteral(" AND NBOLETO > 0"),
           {{"U", uuid_}, {"E", d_.idEmpresa}});
    // Must follow the update: the rows just attached no longer have a null UUID, so what still
    // matches are the eligible slips without a number. Of 10 eligible with 8 numbered, the update
    // takes 8 and this counts 2.
    q.exec(QStringLiteral("SELECT COUNT(*) FROM CRECEBER WHERE ") + elegivel, {{"E", d_.idEmpresa}});
    semNumero_ = q.next() ? int(q.field(0).asInt()) : 0;
    q.close();
    return int(Titulos().size());
}

// The UUID in the condition keeps a receivable of another remittance untouched. The sending flags
// stay as they were, unlike in Limpar, so IncluirTitulos takes the title again only if those flags
// allow it.
void TCbrREMESSA::Edicao::Excluir(int codigo)
{
    db::Query q(d_.Conexao, tx_.get());
    q.exec(QStringLiteral("UPDATE CRECEBER SET ID_CBR_REMESSA_UUID = NULL WHERE CODIGO = :C AND ID_CBR_REMESSA_UUID = :U"),
           {{"C", codigo}, {"U", uuid_}});
}

// Releases the titles and also sets the flags so that a later IncluirTitulos finds them eligible,
// even if they had been sent before. It runs in the edit's transaction and takes effect with
// Confirmar.
void TCbrREMESSA::Edicao::Limpar()
{
    db::Query q(d_.Conexao, tx_.get());
    q.exec(QStringLiteral("UPDATE CRECEBER SET ID_CBR_REMESSA_UUID = NULL, REMESSA_REENVIAR = 'S', REMESSA = 'N' "
                          "WHERE ID_CBR_REMESSA_UUID = :U"),
           {{"U", uuid_}});
}

// Reads through the edit's own transaction, so attachments not yet committed are included. The
// left join keeps a title whose payer is missing, with empty name and document.
QVector<QVariantHash> TCbrREMESSA::Edicao::Titulos()
{
    QVector<QVariantHash> r;
    db::Query q(d_.Conexao, tx_.get());
    q.exec(QStringLiteral("SELECT R.FKEMPRESA, R.CODIGO, R.VALOR, R.HISTORICO, R.DATA, R.DTVENCIMENTO, P.RAZAO, P.CNPJ, "
                          "CASE WHEN R.REMESSA_REENVIAR = 'S' THEN 'Sim' ELSE 'Não' END AS REMESSA_REENVIO "
                          "FROM CRECEBER R LEFT JOIN PESSOA P ON P.CODIGO = R.FKCLIENTE "
                          "WHERE R.ID_CBR_REMESSA_UUID = :U AND R.TIPO = 'B' ORDER BY R.CODIGO"),
           {{"U", uuid_}});
    while (q.next())
        r << linhaDe(q);
    return r;
}

void TCbrREMESSA::Edicao::Confirmar()
{
    tx_->commit();
    // Set only after the commit has succeeded; if the commit raises, the destructor still calls
    // Fechar and the titles are released.
    confirmada_ = true;
}

// Abandons the edit. It may be called more than once, and does nothing after Confirmar.
void TCbrREMESSA::Edicao::Fechar()
{
    if (confirmada_ || fechada_)
        return;
    // Set before the work, so that a failure below is not tried a second time by the destructor.
    fechada_ = true;
    // Has to come first: it undoes a new header and fresh attachments, and ends the hold on those
    // rows that would conflict with the update made by the second transaction.
    tx_->rollback();
    // titles attached before (an existing remittance opened again) are released in one statement
    auto tx = d_.Conexao.newTransaction();
    tx->start();
    db::Query q(d_.Conexao, tx.get());
    // For a new remittance the rollback has already removed the marks and this matches no row; it
    // matters for a reopened one, whose titles were committed with the UUID earlier.
    q.exec(QStringLiteral("UPDATE CRECEBER SET ID_CBR_REMESSA_UUID = NULL, REMESSA_REENVIAR = 'S', REMESSA = 'N' "
                          "WHERE ID_CBR_REMESSA_UUID = :U"),
           {{"U", uuid_}});
    tx->commit();
}

// ---- file -----------------------------------------------------------------------------------

QString TCbrREMESSA::GerarArquivo(int id)
{
    QString arquivo;
    // One transaction covers the snapshot, the header and the marks on the receivables, so a
    // failure on the way leaves the remittance as not generated and it can be tried again.
    auto tx = d_.Conexao.newTransaction();
    tx->start();
    try {
        const QVariantHash h = cabecalho(d_, *tx, id);
        // The stored path doubles as the "already generated" mark: it is filled only at the end of
        // a successful run, so a remittance yields one file.
        if (!TRemessa(h, "LOCAL_ARQUIVO").isEmpty())
            throw ErroCobranca(QStringLiteral("Arquivo de Remessa já foi gerado!") + TRemessa(h, "LOCAL_ARQUIVO"));
        const QString uuid = TRemessa(h, "ID_CBR_REMESSA_UUID");
        db::Query q(d_.Conexao, tx.get());
        q.exec(QStringLiteral("DELETE FROM CBR_REMESSA_TITULOS WHERE ID_EMPRESA = :E AND ID_CBR_REMESSA = :R"), {{"E", d_.idEmpresa}, {"R", id}});
        // the snapshot: the remittance's receivables with their payers
        q.exec(QStringLiteral("INSERT INTO CBR_REMESSA_TITULOS (ID_EMPRESA, ID_CBR_REMESSA, ID_CBR_TITULOS, NBOLETO, DT_EMISSAO, "
                              "DT_VENCIMENTO, VALOR, CLI_RAZAOSOCIAL, CLI_CNPJCPF, CLI_ENDERECO, CLI_ENDNUMERO, CLI_ENDBAIRRO, "
                              "CLI_ENDCIDADE, CLI_ENDUF, CLI_ENDCEP, DT_PAGAMENTO, PAGAMENTO_LOJA, CANCELAMENTO_LOJA, ALTERACAO_LOJA) "
                              "SELECT :E, :R, C.CODIGO, C.NBOLETO, C.DATA, C.DTVENCIMENTO, C.VALOR, SUBSTRING(P.RAZAO FROM 1 FOR 100), "
                              "SUBSTRING(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(COALESCE(P.CNPJ, ''), ' ', ''), "
                              "'(', ''), ')', ''), ',', ''), '-', ''), '.', ''), '/', ''), '\\', '') FROM 1 FOR 15), "
                              "SUBSTRING(P.ENDERECO FROM 1 FOR 100), SUBSTRING(P.NUMERO FROM 1 FOR 20), SUBSTRING(P.BAIRRO FROM 1 FOR 100), "
                              "SUBSTRING(P.MUNICIPIO FROM 1 FOR 100), P.UF, SUBSTRING(REPLACE(REPLACE(COALESCE(P.CEP, ''), '-', ''), '.', '') FROM 1 FOR 8), "
                              "C.DATA_RECEBIMENTO, C.PAGAMENTO_LOJA, C.CANCELAMENTO_LOJA, C.ALTERACAO_LOJA "
                              "FROM CRECEBER C LEFT JOIN PESSOA P ON P.CODIGO = C.FKCLIENTE "
                              "WHERE C.ID_CBR_REMESSA_UUID = :U AND C.FKEMPRESA = :E"),
               {{"E", d_.idEmpresa}, {"R", id}, {"U", uuid}});
        // The file is built from the stored copy, so both agree, including shortened names and
        // documents without punctuation ("12.345.678/0001-90" is held as "12345678000190").
        // Ordering by receivable code fixes the sequence of the records.
        q.exec(QStringLiteral("SELECT * FROM CBR_REMESSA_TITULOS WHERE ID_EMPRESA = :E AND ID_CBR_REMESSA = :R ORDER BY ID_CBR_TITULOS"),
               {{"E", d_.idEmpresa}, {"R", id}});
        QVector<QVariantHash> snap;
        while (q.next())
            snap << linhaDe(q);
        q.close();
        // Reached when the titles were released or belong to another company; no file is written
        // for an empty remittance.
        if (snap.isEmpty())
            throw ErroCobranca(QStringLiteral("Não foram encontrados Títulos para Geração da Remessa, favor verificar!"));

        const Configuracao &cfg = m_.ConfigurarBoleta();
        const int banco = cfg.instituicao->numero;
        // The layout and the number rules follow the bank of the current settings, while the
        // account comes from the header; the two must belong to the same bank.
        if (h.value("IDBANCO").toInt() != banco)
            throw ErroCobranca(QStringLiteral("Banco gerado nesta remessa difere da configuração selecionada!"));
        ::boleto::Conta conta = cfg.conta;
        // The header's values replace those of the settings, so the file carries the account the
        // remittance was opened with. Fields not replaced here keep the configured value.
        conta.agencia = TRemessa(h, "AGENCIA");
        conta.agenciaDigito = TRemessa(h, "AGENCIA_DIGITO");
        conta.conta = TRemessa(h, "CONTA");
        conta.contaDigito = TRemessa(h, "CONTA_DIGITO");
        conta.codigoCedente = TRemessa(h, "CODIGO_CEDENTE");
        conta.convenio = TRemessa(h, "CONVENIO");
        conta.modalidade = TRemessa(h, "MODALIDADE");
        conta.carteira = TRemessa(h, "CARTEIRA");
        // the instruction codes of the settings (the slip's printed texts are not codes)
        const QString i1 = TCbrREMESSA::Instrucao(TRemessa(cfg.linha, "CNAB_INSTRUCAO1"));
        const QString i2 = TCbrREMESSA::Instrucao(TRemessa(cfg.linha, "CNAB_INSTRUCAO2"));
        // the charges as the slip prints them
        auto decimal = [&](const char *col) {
            // Accepts a decimal as the database gives it or its text form. Empty or unreadable
            // text counts as zero, which leaves the charge out below.
            const QVariant v = cfg.linha.value(QString::fromLatin1(col));
            if (v.userType() == qMetaTypeId<db::Decimal>())
                return v.value<db::Decimal>();
            return db::Decimal::parse(v.toString()).value_or(db::Decimal());
        };
        const db::Decimal multa = decimal("PERC_MULTA"), juros = decimal("PERC_JUROS_MES");
        const int diasProtesto = cfg.linha.value("DIAS_PROTESTO").toInt();
        QVector<::boleto::TituloRemessa> titulos;
        for (const QVariantHash &s : snap) {
            ::boleto::TituloRemessa tr;
            ::boleto::Titulo &t = tr.titulo;
            // A title paid or cancelled at the store goes out as a write-off instead of a
            // registration. The flags are those of the snapshot, and a null one counts as not set.
            tr.baixa = TRemessa(s, "PAGAMENTO_LOJA") == u"S" || TRemessa(s, "CANCELAMENTO_LOJA") == u"S";
            tr.instrucao1 = i1;
            tr.instrucao2 = i2;
            t.vencimento = s.value("DT_VENCIMENTO").toDate();
            t.dataDocumento = s.value("DT_EMISSAO").toDate();
            t.numeroDocumento = s.value("NBOLETO").toString();
            t.especieDoc = cfg.linha.value("ESPECIEDOC").toString();
            t.dataProcessamento = h.value("DATA").toDateTime();
            t.carteira = conta.carteira;
            // Needs the portfolio and document number set just above. With portfolio "17" and slip
            // 123, bank 1 gets "17123" and the others "123".
            t.nossoNumero = banco == 1 ? t.carteira + t.numeroDocumento : t.numeroDocumento;
            t.valor = s.value("VALOR").value<db::Decimal>();
            t.sacado.nome = TRemessa(s, "CLI_RAZAOSOCIAL");
            t.sacado.cnpjCpf = TRemessa(s, "CLI_CNPJCPF");
            t.sacado.logradouro = TRemessa(s, "CLI_ENDERECO");
            t.sacado.numero = TRemessa(s, "CLI_ENDNUMERO");
            t.sacado.bairro = TRemessa(s, "CLI_ENDBAIRRO");
            t.sacado.cidade = TRemessa(s, "CLI_ENDCIDADE");
            t.sacado.uf = TRemessa(s, "CLI_ENDUF");
            t.sacado.cep = TRemessa(s, "CLI_ENDCEP");
            t.localPagamento = TRemessa(h, "LOCAL_DE_PAGAMENTO");
            // Splitting an empty text would give a list with one blank line, hence the test; new
            // remittances start with an empty message.
            if (!TRemessa(h, "MENSAGEM").isEmpty())
                t.mensagem = h.value("MENSAGEM").toString().split(u'\n');
            // Rate and date are set together, so a title without a fine carries neither. The fine
            // counts from the day after the due date: due on 10 March, it starts on 11 March.
            // Interest below follows the same pattern.
            if (multa > db::Decimal()) {
                t.percentualMulta = multa;
                t.dataMulta = t.vencimento.addDays(1);
            }
            if (juros > db::Decimal()) {
                t.jurosMes = juros;
                t.dataJuros = t.vencimento.addDays(1);
            }
            // Calendar days from the due date: 5 days on a slip due on 10 March give 15 March.
            // Zero, empty or non-numeric settings leave the date unset.
            if (diasProtesto > 0)
                t.dataProtesto = t.vencimento.addDays(diasProtesto);
            // Computed from the account of the header and the number set above, so both must be
            // final by this point.
            t.nossoNumeroImpresso = ::boleto::CalculaBanco(banco, conta, t.nossoNumero).nossoNumero;
            titulos << tr;
        }
        // Taken once, so that the content, the file name and the dates stored below agree even
        // when the run crosses midnight.
        const QDateTime agora = QDateTime::currentDateTime();
        const auto layout = cfg.cnab400 ? ::boleto::LayoutCnab::C400 : ::boleto::LayoutCnab::C240;
        const QByteArray conteudo = ::boleto::GerarRemessa(banco, layout, {cfg.empresaRazao, cfg.empresaCnpj, conta}, id, agora, titulos);
        const QString pasta = TRemessa(cfg.linha, "DIRENVIA");
        arquivo = QDir::toNativeSeparators(QDir(pasta).filePath(::boleto::NomeArquivoRemessa(banco, layout, id, agora.date())));
        if (QFile::exists(arquivo))
            throw ErroCobranca(QStringLiteral("O arquivo ") + arquivo + QStringLiteral(" já existe na pasta de remessa."));
        QFile f(arquivo);
        // A short write or a failed flush, such as on a full disk, counts as failure like a failed
        // open. The error text is taken before the close, which resets it, and the partial file is
        // removed.
        if (!f.open(QIODevice::WriteOnly) || f.write(conteudo) != conteudo.size() || !f.flush()) {
            const QString erro = f.errorString();
            f.close();
            QFile::remove(arquivo);
            arquivo.clear();
            throw ErroCobranca(QStringLiteral("Não foi possível gravar o arquivo: ") + erro);
        }
        f.close();
        // The header gets the path, which blocks a second generation, and the content itself.
        // Latin-1 maps each byte to one character, so the stored text has the same length as the
        // file.
        q.exec(QStringLiteral("UPDATE CBR_REMESSA SET DATA_GERACAO = :D, LOCAL_ARQUIVO = :A, ARQUIVO = :C "
                              "WHERE ID_EMPRESA = :E AND ID_CBR_REMESSA = :R"),
               {{"D", agora}, {"A", arquivo}, {"C", QString::fromLatin1(conteudo)}, {"E", d_.idEmpresa}, {"R", id}});
        // These flags take the titles out of what IncluirTitulos considers eligible. The UUID
        // stays, so Cancelar can still find them; the path is cut to 200 characters for this
        // column only.
        q.exec(QStringLiteral("UPDATE CRECEBER SET REMESSA = 'S', REMESSA_REENVIAR = 'N', REMESSA_DATA = :D, REMESSA_ARQUIVO = :A "
                              "WHERE ID_CBR_REMESSA_UUID = :U AND FKEMPRESA = :E"),
               {{"D", agora.date()}, {"A", arquivo.left(200)}, {"U", uuid}, {"E", d_.idEmpresa}});
        tx->commit();
    } catch (const std::exception &e) {
        tx->rollback();
        if (!arquivo.isEmpty())
            QFile::remove(arquivo);
        TLog::Erro(QStringLiteral("Boleto"), QStringLiteral("remessa nao gerada"), QString::fromUtf8(e.what()));
        // Whatever standard exception was raised, callers see one type, with the original message
        // after the heading.
        throw ErroCobranca(QStringLiteral("Ocorreu erro na geraçao do arquivo da remessa:\r\n\r\n") + QString::fromUtf8(e.what()));
    }
    TLog::Info(QStringLiteral("Boleto"), QStringLiteral("remessa gerada"), QStringLiteral("remessa %1: %2").arg(id).arg(arquivo));
    return arquivo;
}

// Releases the titles and marks the header in one transaction, so neither happens alone. The
// sending flags are not changed: titles of a remittance never generated can be taken again at
// once, while sent ones need the resend flag. The snapshot rows and the file stay.
void TCbrREMESSA::Cancelar(int id)
{
    auto tx = d_.Conexao.newTransaction();
    tx->start();
    try {
        const QVariantHash h = cabecalho(d_, *tx, id);
        db::Query q(d_.Conexao, tx.get());
        q.exec(QStringLiteral("UPDATE CRECEBER SET ID_CBR_REMESSA_UUID = NULL WHERE ID_CBR_REMESSA_UUID = :U"),
               {{"U", TRemessa(h, "ID_CBR_REMESSA_UUID")}});
        q.exec(QStringLiteral("UPDATE CBR_REMESSA SET CANCELADA = 'S' WHERE ID_EMPRESA = :E AND ID_CBR_REMESSA = :R"),
               {{"E", d_.idEmpresa}, {"R", id}});
        tx->commit();
    } catch (const std::exception &e) {
        tx->rollback();
        throw ErroCobranca(QStringLiteral("Ocorreu erro ao tentar cancelar a Remessa.\r\n\r\n") + QString::fromUtf8(e.what()));
    }
}

// Stamps the database server's time; a second call replaces it. An id that does not exist for the
// active company changes no row and raises nothing.
void TCbrREMESSA::MarcarProcessada(int id)
{
    auto tx = d_.Conexao.newTransaction();
    tx->start();
    db::Query q(d_.Conexao, tx.get());
    q.exec(QStringLiteral("UPDATE CBR_REMESSA SET DATA_PROC_BANCO = CURRENT_TIMESTAMP WHERE ID_EMPRESA = :E AND ID_CBR_REMESSA = :R"),
           {{"E", d_.idEmpresa}, {"R", id}});
    tx->commit();
}

// Fills the layout with two tables, the header and the snapshot's titles. The titles exist only
// once GerarArquivo has run; before that the second table is empty.
relatorio::TRelatorio TCbrREMESSA::Relatorio(int id)
{
    relatorio::TRelatorio rel;
    rel.carregar(QDir(d_.PastaPrograma()).filePath(QStringLiteral("Relatorio/RelRemessa.xml")));
    db::Query q(d_.Conexao, &d_.Conexao.reading());
    q.exec(QStringLiteral("SELECT E.RAZAO, R.ID_CBR_REMESSA, R.DATA_GERACAO, R.LOCAL_ARQUIVO, R.IDBANCO, R.AGENCIA, R.CONTA "
                          "FROM CBR_REMESSA R LEFT JOIN EMPRESA E ON E.CODIGO = R.ID_EMPRESA "
                          "WHERE R.ID_EMPRESA = :E AND R.ID_CBR_REMESSA = :R AND R.CANCELADA = 'N'"),
           {{"E", d_.idEmpresa}, {"R", id}});
    relatorio::TTabela cab(QStringList{"EMPRESA", "NUMERO", "DATA_GERACAO", "ARQUIVO", "CONTA_CEDENTE"});
    // The values must follow the column order declared above. The account is joined with zero
    // padding: bank 1, agency "123" and account "4567" print as "001 00123 4567". A remittance
    // without a file has an empty date, and a cancelled one gives no header row.
    if (q.next())
        cab.adicionar({q.field(0).asString().trimmed(), q.field(1).asString(),
                       q.field(2).value().toDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")), q.field(3).asString().trimmed(),
                       QStringLiteral("%1 %2 %3").arg(int(q.field(4).asInt()), 3, 10, QLatin1Char('0'))
                           .arg(q.field(5).asString().trimmed().toInt(), 5, 10, QLatin1Char('0'))
                           .arg(q.field(6).asString().trimmed())});
    // Reads the result to its end before the same query object runs the next statement.
    while (q.next()) {}
    relatorio::TTabela tit(QStringList{"ID_CBR_TITULOS", "VALOR", "DT_VENCIMENTO", "CLIENTE", "PAGAMENTO_LOJA", "ALTERACAO_LOJA",
                                       "CANCELAMENTO_LOJA", "DOC"});
    q.exec(QStringLiteral("SELECT ID_CBR_TITULOS, VALOR, DT_VENCIMENTO, CLI_RAZAOSOCIAL, PAGAMENTO_LOJA, ALTERACAO_LOJA, "
                          "CANCELAMENTO_LOJA, CLI_CNPJCPF FROM CBR_REMESSA_TITULOS WHERE ID_EMPRESA = :E AND ID_CBR_REMESSA = :R "
                          "ORDER BY ID_CBR_TITULOS"),
           {{"E", d_.idEmpresa}, {"R", id}});
    // Value and date are passed as typed values, not text, while the payer's name is cut to 22
    // characters. The order again matches the columns declared above.
    while (q.next())
        tit.adicionar({q.field(0).asString(), QVariant::fromValue(q.field(1).asDecimal()), q.field(2).value().toDate(),
                       q.field(3).asString().trimmed().left(22), q.field(4).asString(), q.field(5).asString(), q.field(6).asString(),
                       FormatarCPFCNPJ(q.field(7).asString())});
    rel.definirDados(QStringLiteral("remessa"), std::move(cab));
    rel.definirDados(QStringLiteral("titulos"), std::move(tit));
    return rel;
}

} // namespace financeiro::boleto
