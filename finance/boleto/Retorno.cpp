/*
 * Stores the bank's return files and carries their answers over to the receivables. Importar reads
 * the .RET files of the configured folder, each in its own transaction, writes a header and one
 * row per title, posts receipts for settlements and then moves the file to BKP. A stored return
 * starts open (SITUACAO 0); Processar later copies its occurrences to CRECEBER and sets 1, while
 * Arquivar sets 2 without touching the receivables. Money therefore moves at import, and the
 * registration and return columns change at processing. Relatorio and the SQL texts read back what
 * was stored.
 */
#include "finance/boleto/Retorno.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "finance/Receber.h"
#include "finance/boleto/Formatadores.h"
#include "platform/boleto/Cnab.h"
#include "platform/db/Database.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace financeiro::boleto {

namespace oc = ::boleto::ocorrencia;

// One hook shared by all instances and empty until someone sets it.
std::function<void(const QString &)> TCbrRETORNO::OnPontoDeGravacao;

namespace {

// Calls the hook inside Importar's open transaction, after each title row and once more before the
// commit. An exception derived from std::exception that leaves the hook rolls back the file being
// imported.
void ponto(const QString &p)
{
    if (TCbrRETORNO::OnPontoDeGravacao)
        TCbrRETORNO::OnPontoDeGravacao(p);
}

QString TRetorno(const QVariantHash &l, const char *c) { return l.value(QString::fromLatin1(c)).toString().trimmed(); }

// Wraps a decimal for binding, so amounts reach the statement without passing through floating
// point here.
QVariant dec(const db::Decimal &d) { return QVariant::fromValue(d); }

// Shared by two outcomes of Importar: the same file found committed by someone else, and a row
// that another transaction holds or has already written.
const QString kRetornoEmOutroTerminal = QStringLiteral("Este retorno já está sendo processado em outro terminal.");

// The same file committed by another terminal while this one read it.
struct ErroRetornoConcorrente : std::exception {};

} // namespace

TCbrRETORNO::TCbrRETORNO(TDados &dados, TdtmCBR &modulo) : d_(dados), m_(modulo) {}

// Hashes the raw bytes, so a renamed copy is still recognised as the same file, while a single
// different byte makes it a new one.
QString TCbrRETORNO::Md5(const QByteArray &conteudo)
{
    return QString::fromLatin1(QCryptographicHash::hash(conteudo, QCryptographicHash::Md5).toHex());
}

// The texts here fix the meaning of SITUACAO: 0 open, 1 processed, 2 archived. Importar, Processar
// and Arquivar write these same numbers.
QString TCbrRETORNO::SQLLista()
{
    return QStringLiteral("SELECT ID_CBR_RETORNO, DTHORA_CADASTRO, ARQUIVO_DATA, ARQUIVO_NOME, CASE SITUACAO WHEN 0 THEN 'ABERTO' "
                          "WHEN 1 THEN 'PROCESSADO' WHEN 2 THEN 'ARQUIVADO' END AS SITUACAO_DESCRICAO, DTHORA_PROCESSAMENTO, "
                          "DTHORA_ARQUIVAMENTO, ARQUIVO_LOCAL, ARQUIVO_MD5, SITUACAO FROM CBR_RETORNO WHERE ID_EMPRESA = :EMPRESA");
}

// Relatorio reads these columns by position, so a column added or moved here must be followed
// there. The left joins keep titles that have no receivable or customer, and the order by row id
// gives back the order of the file, because Importar numbers the rows as it reads them.
QString TCbrRETORNO::SQLTitulos()
{
    return QStringLiteral("SELECT T.NOSSO_NUMERO, T.VALOR_DOCUMENTO, T.VALOR_PAGO, T.VALOR_RECEBIDO, T.VALOR_JUROS, T.VALOR_DESCONTO, "
                          "T.VALOR_DESPESA, T.TITULO_LOCALIZADO, T.TITULO_JALIQUIDADO, T.TITULO_LIQUIDADO_LIMITEP, T.TITULO_RECUSADO, "
                          "T.TITULO_SEMREGISTRO, T.TIPO_OCORRENCIA_DESC, T.HISTORICO, P.RAZAO, P.CNPJ FROM CBR_RETORNO_TITULOS T "
                          "LEFT JOIN CRECEBER R ON R.FKEMPRESA = T.ID_EMPRESA AND R.NBOLETO = T.TITULO "
                          "LEFT JOIN PESSOA P ON P.CODIGO = R.FKCLIENTE "
                          "WHERE T.ID_EMPRESA = :EMPRESA AND T.ID_CBR_RETORNO = :RETORNO ORDER BY T.ID_CBR_RETORNO_TITULOS");
}

// Moves a file into the BKP folder beside it. A file that is no longer there is not an error,
// which lets Arquivar call this for a return whose file was moved at import.
void TCbrRETORNO::MoverParaBkp(const QString &arquivo)
{
    const QFileInfo f(arquivo);
    if (!f.exists())
        return;
    const QDir bkp(f.absoluteDir().filePath(QStringLiteral("BKP")));
    if (!bkp.exists() && !QDir().mkpath(bkp.path()))
        throw ErroCobranca(QStringLiteral("Não foi possível criar a pasta ") + QDir::toNativeSeparators(bkp.path()));
    const QString destino = bkp.filePath(f.fileName());
    // QFile::rename does not overwrite, so an earlier backup of the same name has to step aside
    // first. It gets the current milliseconds as three digits: at 7 ms, A.RET becomes A.RET.007.
    if (QFile::exists(destino)) {
        const QString antigo = destino + u'.' + QStringLiteral("%1").arg(QTime::currentTime().msec(), 3, 10, QLatin1Char('0'));
        if (!QFile::rename(destino, antigo))
            throw ErroCobranca(QStringLiteral("Não foi possível renomear ") + QDir::toNativeSeparators(destino));
    }
    if (!QFile::rename(f.absoluteFilePath(), destino))
        throw ErroCobranca(QStringLiteral("Não foi possível mover ") + QDir::toNativeSeparators(arquivo) + QStringLiteral(" para BKP"));
}

// Returns how many files were stored and moved. Each file commits on its own, so an error in the
// third file leaves the first two imported and ends the run there.
int TCbrRETORNO::Importar()
{
    const Configuracao &cfg = m_.ConfigurarBoleta();
    int plano = 0, caixaGeral = 0;
    {
        db::Query q(d_.Conexao, &d_.Conexao.reading());
        q.exec(QStringLiteral("SELECT ID_PLANO_BOLETO, ID_CAIXA_GERAL FROM EMPRESA WHERE CODIGO = :E"), {{"E", d_.idEmpresa}});
        if (q.next()) {
            plano = int(q.field(0).asInt());
            caixaGeral = int(q.field(1).asInt());
        }
        while (q.next()) {}
    }
    // Checked before any file is opened, because each receipt posted below carries this account
    // plan.
    if (plano <= 0 || !d_.BuscaPlanoConta(plano))
        throw ErroCobranca(QStringLiteral("Plano de Contas de Recebimento de Boletos não configurado!"));
    const QString pasta = TRetorno(cfg.linha, "DIRRECEBE");
    const QDir dir(pasta);
    if (pasta.isEmpty() || !dir.exists())
        throw ErroCobranca(QStringLiteral("Aviso!!! Diretório \"%1\" configurado para retorno não existe, processo interronpido.")
                               .arg(QDir::toNativeSeparators(pasta) + QDir::separator()));
    // The name filter ignores case, so .ret files are found too. Files are taken in name order,
    // which decides which of two returns for the same title is applied first.
    const QStringList arquivos = dir.entryList({QStringLiteral("*.RET")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    if (arquivos.isEmpty())
        throw ErroCobranca(QStringLiteral("Não foi encontrado nenhum arquivo para processamento!"));
    const int banco = cfg.instituicao->numero;
    const auto layout = cfg.cnab400 ? ::boleto::LayoutCnab::C400 : ::boleto::LayoutCnab::C240;
    int importados = 0;
    for (const QString &nome : arquivos) {
        const QString caminho = dir.filePath(nome);
        QFile f(caminho);
        if (!f.open(QIODevice::ReadOnly))
            throw ErroCobranca(QStringLiteral("Não foi possível ler o arquivo ") + QDir::toNativeSeparators(caminho));
        // The same bytes serve the hash, the parser and the stored copy, so the three cannot
        // differ even if the file on disk changes meanwhile.
        const QByteArray conteudo = f.readAll();
        f.close();
        const QString md5 = Md5(conteudo);
        // Remembered until just before the commit, where the second search for the same file is
        // skipped if the user already agreed to a repeat.
        bool jaConfirmado = false;   // the user agreed to import a file already stored
        {
            db::Query q(d_.Conexao, &d_.Conexao.reading());
            q.exec(QStringLiteral("SELECT COUNT(*) FROM CBR_RETORNO WHERE ARQUIVO_MD5 = :M"), {{"M", md5}});
            q.next();
            const bool repetido = q.field(0).asInt() > 0;
            q.close();
            jaConfirmado = repetido;
            // Declining ends the whole run, not just this file. The files imported before it stay
            // stored, and the later ones remain in the folder for another run.
            if (repetido && !TDialogo::Confirmar(QStringLiteral("Confirmação!"),
                                                 QStringLiteral("Atenção!!! Este arquivo já foi processado! Continua mesmo assim ?")))
                return importados;
        }
        ::boleto::ArquivoRetorno ret;
        try {
            // Parsed before the transaction starts, so a refused file has nothing to undo.
            ret = ::boleto::LerRetorno(banco, layout, conteudo);
        } catch (const ::boleto::ErroBoleto &e) {
            // refused whole (no header, another bank or layout): nothing stored, the file stays
            TLog::Erro(QStringLiteral("Boleto"), QStringLiteral("retorno recusado"), nome + QStringLiteral(": ") + QString::fromUtf8(e.what()));
            throw ErroCobranca(QStringLiteral("Arquivo de retorno recusado: %1\r\n%2").arg(nome, QString::fromUtf8(e.what())));
        }
        // A file with neither titles nor unreadable lines is not stored, moved or counted. This
        // also guarantees that the block of numbers reserved below has at least one entry.
        if (ret.titulos.isEmpty() && ret.ilegiveis.isEmpty())
            continue;
        for (const auto &i : ret.ilegiveis)
            TLog::Aviso(QStringLiteral("Boleto"), QStringLiteral("linha ilegivel no retorno"),
                        QStringLiteral("%1 linha %2: %3").arg(nome).arg(i.linha).arg(i.motivo));
        auto tx = d_.Conexao.newTransaction();
        tx->start();
        try {
            db::Query q(d_.Conexao, tx.get());
            // Taken inside the transaction before any insert, since the header, the title rows and
            // the applied occurrences all carry this id.
            const int id = d_.ProximoCodigoGerador(QStringLiteral("CBR_RETORNO"), QStringLiteral("ID_CBR_RETORNO"),
                                                   QStringLiteral("GEN_CBR_RETORNO"), tx.get());
            // The header starts open (0). ARQUIVO_QUANT_TITULOS counts the readable titles, so it
            // can be lower than the number of rows when the file has unreadable lines. Latin-1
            // maps each byte to one character, so the stored text keeps the file's content.
            q.exec(QStringLiteral("INSERT INTO CBR_RETORNO (ID_EMPRESA, ID_CBR_RETORNO, DTHORA_CADASTRO, ARQUIVO, ARQUIVO_NOME, "
                                  "ARQUIVO_DATA, ARQUIVO_NUMERO, ARQUIVO_LOCAL, ARQUIVO_MD5, ARQUIVO_QUANT_TITULOS, SITUACAO) "
                                  "VALUES (:E, :ID, CURRENT_TIMESTAMP, :A, :N, :D, :NUM, :L, :M, :Q, 0)"),
                   {{"E", d_.idEmpresa}, {"ID", id}, {"A", QString::fromLatin1(conteudo)}, {"N", nome},
                    {"D", ret.dataArquivo.isValid() ? QVariant(QDateTime(ret.dataArquivo, QTime(0, 0))) : QVariant()},
                    {"NUM", ret.numeroArquivo}, {"L", QDir::toNativeSeparators(pasta) + QDir::separator()}, {"M", md5},
                    {"Q", int(ret.titulos.size())}});
            financeiro::TBaixaReceber baixa(d_);
            // one statement each, prepared once for the whole file
            db::Query semNumero(d_.Conexao, tx.get()), busca(d_.Conexao, tx.get()), insere(d_.Conexao, tx.get()),
                trava(d_.Conexao, tx.get()), aplicada(d_.Conexao, tx.get()), aplicar(d_.Conexao, tx.get());
            // Two ways to find a title, tried in this order: a snapshot row without slip number by
            // the title's code, then any row by its slip number. Each condition has its own query
            // object, so switching between them does not change the text of a prepared statement.
            const std::pair<db::Query *, const char *> buscas[] = {{&semNumero, "S.NBOLETO IS NULL AND S.ID_CBR_TITULOS = :K"},
                                                                    {&busca, "S.NBOLETO = :K"}};
            // the titles' numbers: a block of the generator
            const qint64 linhas = ret.titulos.size() + ret.ilegiveis.size();
            // One call reserves numbers for all rows of the file, unreadable lines included,
            // instead of one call per row.
            q.exec(QStringLiteral("SELECT GEN_ID(GEN_CBR_RETORNO_TITULOS, %1) FROM RDB$DATABASE").arg(linhas));
            q.next();
            // GEN_ID returns the last number of the block. With the generator at 100 and 5 lines
            // it returns 105, so the first row gets 105 - 5 + 1 = 101 and the last gets 105.
            qint64 proximoTitulo = q.field(0).asInt() - linhas + 1;
            q.close();
            for (const ::boleto::TituloRetorno &t : ret.titulos) {
                // The key depends on the layout: CNAB 240 uses the bank's number without its check
                // digit, CNAB 400 the document number.
                const QString chaveTexto = layout == ::boleto::LayoutCnab::C240
                    ? ::boleto::NossoNumeroSemDigito(banco, layout, t.nossoNumero)
                    : t.numeroDocumento.trimmed();
                bool ok = false;
                const qint64 chave = chaveTexto.toLongLong(&ok);
                // A key that is empty or not a number becomes -1. The search still runs, and if
                // nothing matches, -1 is stored as the row's TITULO.
                const qint64 k = ok ? chave : -1;
                // the title in this company's snapshots: a row without slip number by its code, then by NBOLETO
                QVariantHash s;
                bool achou = false;
                for (const auto &[consulta, onde] : buscas) {
                    db::Query &b = *consulta;
                    // A title can be in several remittances; the highest remittance id wins. The
                    // left join keeps the snapshot row when its receivable no longer exists, with
                    // the C columns null.
                    b.exec(QStringLiteral("SELECT FIRST 1 S.ID_CBR_TITULOS, S.NBOLETO, S.CLI_RAZAOSOCIAL, S.VALOR, C.SITUACAO, C.CODIGO, "
                                          "C.VL_RESTANTE FROM CBR_REMESSA_TITULOS S LEFT JOIN CRECEBER C ON C.CODIGO = S.ID_CBR_TITULOS "
                                          "WHERE S.ID_EMPRESA = :E AND %1 ORDER BY S.ID_CBR_REMESSA DESC")
                               .arg(QLatin1String(onde)),
                           {{"E", d_.idEmpresa}, {"K", k}});
                    achou = b.next();
                    // The fields are copied by name before the query closes, because the same
                    // object is used again for the next title.
                    if (achou)
                        for (int i = 0; i < b.fieldCount(); ++i)
                            s[b.fieldName(i)] = b.field(i).value();
                    b.close();
                    if (achou)
                        break;
                }
                // The stored TITULO is the snapshot's slip number, or the title's code when the
                // snapshot has none. Processar later searches CRECEBER.NBOLETO for this value.
                const qint64 numero = achou ? (s.value("NBOLETO").isNull() ? s.value("ID_CBR_TITULOS").toLongLong()
                                                                           : s.value("NBOLETO").toLongLong())
                                            : k;
                QString historico, jaLiquidado = QStringLiteral("N");
                // These two occurrences are the ones that can post a receipt; the others are just
                // recorded here and take effect in Processar.
                const bool liquidacao = t.tipoOcorrencia == oc::Liquidado || t.tipoOcorrencia == oc::LiquidadoAposBaixaOuNaoRegistro;
                // Uses the received amount when the file brings no paid amount: paid 0.00 and
                // received 150.00 give 150.00. The result is both the receipt's value and part of
                // the key that recognises a repeated occurrence.
                const db::Decimal pago = t.valorPago > db::Decimal() ? t.valorPago : t.valorRecebido;
                // In SQL a null date never equals another, so an undated occurrence gets a fixed
                // date and is still recognised when it comes again. The title row keeps null
                // instead.
                const QDate dataOc = t.dataOcorrencia.isValid() ? t.dataOcorrencia : QDate(1900, 1, 1);
                // Cut once and used in both the search and the insert of the applied occurrence;
                // cutting differently in one of them would make a repeat go unnoticed.
                const QString nossoArquivo = t.nossoNumero.trimmed().left(50);
                // the receivable as it is now, held until the commit: a settlement elsewhere waits or is seen
                QString situacao;
                db::Decimal restante;
                // Becomes 0 when the title was not found or its receivable is gone, since a null
                // code converts to 0. No lock is taken then and no receipt can be posted.
                const int receber = achou ? s.value("CODIGO").toInt() : 0;
                if (receber > 0) {
                    // The status and balance from the search above were read without a lock, so
                    // they are read again here and these values decide. If the row has vanished,
                    // the status stays empty and the balance at its default, which rules out a
                    // receipt.
                    trava.exec(QStringLiteral("SELECT SITUACAO, VL_RESTANTE FROM CRECEBER WHERE CODIGO = :C WITH LOCK"), {{"C", receber}});
                    if (trava.next()) {
                        situacao = trava.field(0).asString().trimmed();
                        restante = trava.field(1).asDecimal();
                    }
                    trava.close();
                }
                bool jaAplicada = false;
                // Looked up after the lock, and just for settlements of a located title. Bank,
                // number, occurrence code, date and amount must all match, so a second payment of
                // another amount is not taken for a repeat.
                if (achou && liquidacao) {
                    aplicada.exec(QStringLiteral("SELECT ID_CBR_RETORNO FROM CBR_OCORRENCIA_APLICADA WHERE ID_EMPRESA = :E AND BANCO = :B "
                                                 "AND NOSSO_NUMERO = :NN AND OCORRENCIA = :O AND DATA_OCORRENCIA = :D AND VALOR = :V"),
                                  {{"E", d_.idEmpresa}, {"B", banco}, {"NN", nossoArquivo}, {"O", t.codigoOcorrencia},
                                   {"D", dataOc}, {"V", dec(pago)}});
                    jaAplicada = aplicada.next();
                    aplicada.close();
                }
                // The order of the cases matters. A title settled by this very occurrence in an
                // earlier return would also pass the test for status T, so the repeat is tested
                // first to give the more exact history. A settlement with nothing left to receive
                // falls through to the last case.
                if (!achou) {
                    historico = QStringLiteral("Título não Localizado.");
                } else if (jaAplicada) {
                    jaLiquidado = QStringLiteral("S");
                    historico = QStringLiteral("Ocorrência já aplicada em retorno anterior.");
                } else if (situacao == u"T" || (receber <= 0 && TRetorno(s, "SITUACAO") == u"T")) {
                    jaLiquidado = QStringLiteral("S");
                    historico = QStringLiteral("Título já se encontrada Liquidado.");
                } else if (liquidacao && receber > 0 && restante > db::Decimal()) {
                    // one receipt for what remains: the bank's paid value, interest and discount;
                    // earlier receipts stay
                    financeiro::Recebimento r;
                    r.fkReceber = receber;
                    r.razao = TRetorno(s, "CLI_RAZAOSOCIAL");
                    r.data = QDate::currentDate();
                    r.fkPlano = plano;
                    r.fkConta = caixaGeral;
                    r.fkForma = 1;
                    // The instalment is the current balance, not the document's value: a 100.00
                    // title with 70.00 left gives a receipt with valorParcela 70.00.
                    r.valorParcela = restante;
                    r.juros = t.juros;
                    r.desconto = t.desconto;
                    r.valorRecebido = pago;
                    // Written in the file's transaction, so the receipt, the applied occurrence
                    // and the title row are kept or dropped together.
                    const int recibo = baixa.GravarNaTransacao(*tx, r);
                    // Uses the same key values as the search above and links the occurrence to its
                    // return, receivable and receipt. A unique violation on this table is reported
                    // below as another terminal's work.
                    aplicar.exec(QStringLiteral("INSERT INTO CBR_OCORRENCIA_APLICADA (ID_EMPRESA, BANCO, NOSSO_NUMERO, OCORRENCIA, "
                                                 "DATA_OCORRENCIA, VALOR, ID_CBR_RETORNO, FK_CRECEBER, FK_CRRECEBIMENTO) "
                                                 "VALUES (:E, :B, :NN, :O, :D, :V, :R, :C, :REC)"),
                                  {{"E", d_.idEmpresa}, {"B", banco}, {"NN", nossoArquivo}, {"O", t.codigoOcorrencia},
                                   {"D", dataOc}, {"V", dec(pago)}, {"R", id}, {"C", receber}, {"REC", recibo}});
                    historico = QStringLiteral("Título Liquidado.");
                } else {
                    // Located, but no receipt posted. This covers registration answers, write-offs
                    // and tariffs, whose effect on the receivable waits for Processar.
                    historico = QStringLiteral("Título Localizado.");
                }
                const qint64 idt = proximoTitulo++;
                const bool aposBaixa = t.tipoOcorrencia == oc::LiquidadoAposBaixaOuNaoRegistro;
                // Each title gets a row, whatever case was chosen above. Texts are cut to the
                // lengths given here, several reasons are joined with line breaks, and a missing
                // occurrence date stays null.
                insere.exec(QStringLiteral("INSERT INTO CBR_RETORNO_TITULOS (ID_EMPRESA, ID_CBR_RETORNO, ID_CBR_RETORNO_TITULOS, TITULO, "
                                      "TITULO_LOCALIZADO, TITULO_JALIQUIDADO, TITULO_SEMREGISTRO, TITULO_LIQUIDADO_LIMITEP, TITULO_RECUSADO, "
                                      "SEU_NUMERO, NOSSO_NUMERO, VALOR_DOCUMENTO, VALOR_PAGO, VALOR_RECEBIDO, VALOR_DESCONTO, VALOR_JUROS, "
                                      "VALOR_DESPESA, DATA_OCORRENCIA, ID_BANCO, ID_AGENCIA, TIPO_OCORRENCIA, TIPO_OCORRENCIA_DESC, "
                                      "MOT_REJ_COMANDO, MOT_REJ_COMANDO_DESC, HISTORICO) VALUES (:E, :R, :ID, :TIT, :LOC, :JA, :SR, :LIM, :REC, "
                                      ":SEU, :NN, :VD, :VP, :VR, :DESC, :J, :DESP, :DOC, :BC, :AG, :TO, :TOD, :MOT, :MOTD, :H)"),
                       {{"E", d_.idEmpresa}, {"R", id}, {"ID", idt}, {"TIT", numero}, {"LOC", achou ? "S" : "N"}, {"JA", jaLiquidado},
                        {"SR", aposBaixa ? "S" : "N"}, {"LIM", t.tipoOcorrencia == oc::BaixadoInstAgencia ? "S" : "N"}, {"REC", t.tipoOcorrencia == oc::RegistroRecusado ? "S" : "N"},
                        {"SEU", t.seuNumero.left(50)}, {"NN", t.nossoNumero.left(50)}, {"VD", dec(t.valorDocumento)},
                        {"VP", dec(t.valorPago)}, {"VR", dec(t.valorRecebido)}, {"DESC", dec(t.desconto)}, {"J", dec(t.juros)},
                        {"DESP", dec(t.despesa)}, {"DOC", t.dataOcorrencia.isValid() ? QVariant(t.dataOcorrencia) : QVariant()},
                        {"BC", t.bancoCobrador.left(3)}, {"AG", t.agenciaCobradora.left(11)}, {"TO", t.tipoOcorrencia},
                        {"TOD", t.descricaoOcorrencia.left(300)}, {"MOT", t.motivos.join(u'\n').left(300)},
                        {"MOTD", t.motivosDescricao.join(u'\n').left(300)}, {"H", historico}});
                ponto(QStringLiteral("titulo"));
            }
            // lines that are not records: listed, never read as titles
            for (const auto &i : ret.ilegiveis)
                insere.exec(QStringLiteral("INSERT INTO CBR_RETORNO_TITULOS (ID_EMPRESA, ID_CBR_RETORNO, ID_CBR_RETORNO_TITULOS, "
                                           "TITULO_LOCALIZADO, TITULO_JALIQUIDADO, TITULO_SEMREGISTRO, TITULO_LIQUIDADO_LIMITEP, "
                                           "TITULO_RECUSADO, TIPO_OCORRENCIA_DESC, HISTORICO) VALUES (:E, :R, :ID, 'N', 'N', 'N', 'N', 'N', "
                                           ":TOD, :H)"),
                            {{"E", d_.idEmpresa}, {"R", id}, {"ID", proximoTitulo++}, {"TOD", QStringLiteral("Registro ilegível")},
                             {"H", QStringLiteral("Linha %1 ilegível: %2").arg(i.linha).arg(i.motivo).left(300)}});
            // Every row is written at this point, but nothing is committed yet.
            ponto(QStringLiteral("arquivo"));
            // another terminal that imported the same file meanwhile has committed first (its
            // titles held ours until then): this copy is dropped, unless the user asked for it
            if (!jaConfirmado) {
                // The search before the import may have run before the other terminal committed,
                // so it is repeated here. The own id is excluded because this transaction's header
                // carries the same hash.
                q.exec(QStringLiteral("SELECT COUNT(*) FROM CBR_RETORNO WHERE ARQUIVO_MD5 = :M AND ID_CBR_RETORNO <> :ID"),
                       {{"M", md5}, {"ID", id}});
                q.next();
                const bool outro = q.field(0).asInt() > 0;
                q.close();
                if (outro)
                    throw ErroRetornoConcorrente();
            }
            tx->commit();
        } catch (const ErroRetornoConcorrente &) {
            // This type derives from std::exception, so its handler must stand before the general
            // one, which would replace the message with the generic error.
            tx->rollback();
            TLog::Aviso(QStringLiteral("Boleto"), QStringLiteral("retorno importado em outro terminal"), nome);
            throw ErroCobranca(kRetornoEmOutroTerminal);
        } catch (const db::Error &e) {
            tx->rollback();
            TLog::Erro(QStringLiteral("Boleto"), QStringLiteral("retorno nao importado"), nome + QStringLiteral(": ") + e.message());
            // a row another terminal holds or has just written (an occurrence it applied, a
            // receivable it settled): nothing of this file is kept
            const bool ocorrenciaDeOutro = e.kind() == db::ErrorKind::UniqueViolation &&
                                           e.message().contains(QLatin1String("CBR_OCORRENCIA_APLICADA"), Qt::CaseInsensitive);
            // The three kinds mean that another transaction got there first, so the user is told
            // the file is in use elsewhere. Other database errors keep their own text.
            if (ocorrenciaDeOutro || e.kind() == db::ErrorKind::LockConflict || e.kind() == db::ErrorKind::UpdateConflict)
                throw ErroCobranca(kRetornoEmOutroTerminal);
            throw ErroCobranca(QStringLiteral("Erro ao processar os arquivos de retorno:\r\n") + QString::fromUtf8(e.what()));
        } catch (const std::exception &e) {
            tx->rollback();
            TLog::Erro(QStringLiteral("Boleto"), QStringLiteral("retorno nao importado"), nome + QStringLiteral(": ") + QString::fromUtf8(e.what()));
            throw ErroCobranca(QStringLiteral("Erro ao processar os arquivos de retorno:\r\n") + QString::fromUtf8(e.what()));
        }
        // after the commit: a file that cannot move is reported; its return stays stored
        try {
            // If the move fails, the file stays in the folder with its hash already stored, so the
            // next run asks before importing it again. The failed move also ends the run before
            // this file is counted.
            MoverParaBkp(caminho);
        } catch (const std::exception &e) {
            throw ErroCobranca(QStringLiteral("Erro ao processar os arquivos de retorno:\r\n") + QString::fromUtf8(e.what()));
        }
        ++importados;
        TLog::Info(QStringLiteral("Boleto"), QStringLiteral("retorno importado"), nome);
    }
    return importados;
}

// Applies the occurrences of one open return to the company's receivables, all in one transaction.
// It posts no receipts; Importar has done that already.
void TCbrRETORNO::Processar(int id)
{
    auto tx = d_.Conexao.newTransaction();
    tx->start();
    try {
        db::Query q(d_.Conexao, tx.get());
        q.exec(QStringLiteral("SELECT SITUACAO, ARQUIVO_NOME FROM CBR_RETORNO WHERE ID_EMPRESA = :E AND ID_CBR_RETORNO = :R"),
               {{"E", d_.idEmpresa}, {"R", id}});
        if (!q.next())
            throw ErroCobranca(QStringLiteral("Retorno %1 não encontrado.").arg(id));
        // Accepts just an open return, so one that was processed or archived cannot be applied
        // again.
        if (q.field(0).asInt() != 0)
            throw ErroCobranca(QStringLiteral("O retorno %1 já foi processado ou arquivado.").arg(id));
        const QString arquivo = q.field(1).asString().trimmed();
        q.close();
        struct Tit {
            qint64 titulo;
            int tipo;
            QVariant data;
        };
        // The titles are read into memory first because the same query object runs the updates
        // below.
        QVector<Tit> titulos;
        // an unreadable line (no occurrence) changes nothing
        q.exec(QStringLiteral("SELECT TITULO, TIPO_OCORRENCIA, DATA_OCORRENCIA, TITULO_LOCALIZADO FROM CBR_RETORNO_TITULOS "
                              "WHERE ID_EMPRESA = :E AND ID_CBR_RETORNO = :R AND TIPO_OCORRENCIA IS NOT NULL "
                              "ORDER BY ID_CBR_RETORNO_TITULOS"),
               {{"E", d_.idEmpresa}, {"R", id}});
        // Runs parallel to titulos: the entry at index i belongs to the title at the same index.
        QVector<QString> localizados;
        while (q.next()) {
            titulos << Tit{q.field(0).asInt(), int(q.field(1).asInt()), q.field(2).value()};
            localizados << q.field(3).asString().trimmed();
        }
        q.close();
        for (int i = 0; i < titulos.size(); ++i) {
            const Tit &t = titulos.at(i);
            // Holds the SET part of the update. Its placeholders differ by occurrence, which is
            // why the parameters are chosen from this text further down.
            QString sets;
            switch (t.tipo) {
            case oc::BaixadoInstAgencia:
                sets = QStringLiteral("RETORNO_ID_CBR_RETORNO = :R, RETORNO_LIMITE_PRAZO = 'S', REGISTRO_DATA = :D, "
                                      "REGISTRO_ARQUIVO = :A, REGISTRO_HISTORICO = 'LIMITE'");
                break;
            case oc::BaixadoViaArquivo:
            case oc::BaixaSimples:
            case oc::DebitoTarifas:
            case oc::Liquidado:
                sets = QStringLiteral("RETORNO_ID_CBR_RETORNO = :R");
                break;
            case oc::LiquidadoAposBaixaOuNaoRegistro:
                sets = QStringLiteral("RETORNO_SEM_REGISTRO = 'S', RETORNO_ID_CBR_RETORNO = :R");
                break;
            // The two registration answers fill the same columns and differ in REGISTRO_STATUS: R
            // when confirmed, E when refused.
            case oc::RegistroConfirmado:
                sets = QStringLiteral("REGISTRO_ID_CBR_RETORNO = :R, REGISTRO_STATUS = 'R', REGISTRO_DATA = :D, REGISTRO_ARQUIVO = :A");
                break;
            case oc::RegistroRecusado:
                sets = QStringLiteral("REGISTRO_ID_CBR_RETORNO = :R, REGISTRO_STATUS = 'E', REGISTRO_DATA = :D, REGISTRO_ARQUIVO = :A");
                break;
            default:
                // Stops the whole return and undoes the updates already made. It comes before the
                // test for titles not located, so an unexpected type stops the processing even
                // when its title is unknown.
                throw ErroCobranca(QStringLiteral("Tipo de ocorrência do título de retorno não esperada, favor chamar suporte!"));
            }
            // the registration's answers change the receivable whatever the amount
            if (localizados.at(i) == u"N")
                continue;
            QVariantHash p{{"R", id}, {"E", d_.idEmpresa}, {"T", t.titulo}};
            // Binds the date and the file name just where the text uses them. A plain settlement
            // has :R alone in its SET part, so its parameters are R, E and T.
            if (sets.contains(QLatin1String(":D")))
                p.insert(QStringLiteral("D"), t.data);
            if (sets.contains(QLatin1String(":A")))
                p.insert(QStringLiteral("A"), arquivo.left(200));
            q.exec(QStringLiteral("UPDATE CRECEBER SET %1 WHERE FKEMPRESA = :E AND NBOLETO = :T").arg(sets), p);
        }
        // Set in the same transaction as the receivables, so a return marked as processed has had
        // its updates applied.
        q.exec(QStringLiteral("UPDATE CBR_RETORNO SET SITUACAO = 1, DTHORA_PROCESSAMENTO = CURRENT_TIMESTAMP "
                              "WHERE ID_EMPRESA = :E AND ID_CBR_RETORNO = :R"),
               {{"E", d_.idEmpresa}, {"R", id}});
        tx->commit();
    } catch (const std::exception &e) {
        tx->rollback();
        throw ErroCobranca(QStringLiteral("Erro no processamento do arquivo: \r\n\r\n") + QString::fromUtf8(e.what()));
    }
}

// Closes an open return without applying its occurrences; receipts posted at import stay. After a
// normal import the file is already in BKP, so the move finds nothing to do. It matters when the
// move at import failed.
void TCbrRETORNO::Arquivar(int id)
{
    QString arquivo;
    auto tx = d_.Conexao.newTransaction();
    tx->start();
    try {
        db::Query q(d_.Conexao, tx.get());
        // The status is part of the search, so a return that does not exist and one that is no
        // longer open give the same message.
        q.exec(QStringLiteral("SELECT ARQUIVO_LOCAL, ARQUIVO_NOME FROM CBR_RETORNO WHERE ID_EMPRESA = :E AND ID_CBR_RETORNO = :R AND SITUACAO = 0"),
               {{"E", d_.idEmpresa}, {"R", id}});
        if (!q.next())
            throw ErroCobranca(QStringLiteral("Retorno %1 não está em aberto.").arg(id));
        QString local = q.field(0).asString().trimmed();
        // Importar stores the folder with a separator at its end; it is removed before the path is
        // joined again with the file name.
        while (local.endsWith(u'\\') || local.endsWith(u'/'))
            local.chop(1);
        arquivo = QDir(QDir::fromNativeSeparators(local)).filePath(q.field(1).asString().trimmed());
        q.close();
        q.exec(QStringLiteral("UPDATE CBR_RETORNO SET SITUACAO = 2, DTHORA_ARQUIVAMENTO = CURRENT_TIMESTAMP "
                              "WHERE ID_EMPRESA = :E AND ID_CBR_RETORNO = :R"),
               {{"E", d_.idEmpresa}, {"R", id}});
        tx->commit();
        MoverParaBkp(arquivo);
    } catch (const std::exception &e) {
        tx->rollback();
        throw ErroCobranca(QStringLiteral("Erro no arquivamento do arquivo: \r\n\r\n") + QString::fromUtf8(e.what()));
    }
}

// Builds the printed return from two tables, one header row and one row per title. For an id not
// found in the active company, both tables are empty and no error is raised.
relatorio::TRelatorio TCbrRETORNO::Relatorio(int id)
{
    relatorio::TRelatorio rel;
    rel.carregar(QDir(d_.PastaPrograma()).filePath(QStringLiteral("Relatorio/RelRetorno.xml")));
    auto momento = [](const QVariant &v) { return v.toDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")); };
    db::Query q(d_.Conexao, &d_.Conexao.reading());
    q.exec(QStringLiteral("SELECT E.RAZAO, R.ID_CBR_RETORNO, R.DTHORA_CADASTRO, R.DTHORA_PROCESSAMENTO, R.DTHORA_ARQUIVAMENTO, "
                          "R.ARQUIVO_LOCAL, R.ARQUIVO_NOME FROM CBR_RETORNO R LEFT JOIN EMPRESA E ON E.CODIGO = R.ID_EMPRESA "
                          "WHERE R.ID_EMPRESA = :E AND R.ID_CBR_RETORNO = :R"),
           {{"E", d_.idEmpresa}, {"R", id}});
    relatorio::TTabela cab(QStringList{"EMPRESA", "NUMERO", "CADASTRO", "LINHA_DATA", "ARQUIVO"});
    if (q.next()) {
        // The processing date takes precedence over the archiving date; with neither, the line
        // says the file has not been processed yet.
        const QVariant proc = q.field(3).value(), arq = q.field(4).value();
        const QString linha = !proc.isNull() ? QStringLiteral("Data Processamento.: ") + momento(proc)
            : !arq.isNull()                  ? QStringLiteral("Data Arquivamento..: ") + momento(arq)
                                             : QStringLiteral("Data Arquivamento..: Arquivo ainda não processado.");
        // Folder and file name are simply joined, because the stored folder already ends in a
        // separator.
        cab.adicionar({q.field(0).asString().trimmed(), q.field(1).asString(), momento(q.field(2).value()), linha,
                       q.field(5).asString().trimmed() + q.field(6).asString().trimmed()});
    }
    while (q.next()) {}
    // The values added below must follow this column order.
    relatorio::TTabela tit(QStringList{"NOSSO_NUMERO", "VALOR_DOCUMENTO", "VALOR_PAGO", "VALOR_JUROS", "VALOR_DESCONTO", "VALOR_DESPESA",
                                       "OCORRENCIA", "RC", "NR", "JL", "LT", "LC", "SACADO", "DOC"});
    QVariantHash p{{"EMPRESA", d_.idEmpresa}, {"RETORNO", id}};
    q.exec(SQLTitulos(), p);
    // The indexes are the column positions in SQLTitulos. RC, NR, JL, LT and LC take 10, 11, 8, 9
    // and 7: refused, without registration, already settled, term limit and located. Positions 3
    // (amount received) and 13 (history) are not printed, and the description and the name are cut
    // to 15 and 22 characters.
    while (q.next())
        tit.adicionar({q.field(0).asString(), QVariant::fromValue(q.field(1).asDecimal()), QVariant::fromValue(q.field(2).asDecimal()),
                       QVariant::fromValue(q.field(4).asDecimal()), QVariant::fromValue(q.field(5).asDecimal()),
                       QVariant::fromValue(q.field(6).asDecimal()), q.field(12).asString().left(15), q.field(10).asString(),
                       q.field(11).asString(), q.field(8).asString(), q.field(9).asString(), q.field(7).asString(),
                       q.field(14).asString().trimmed().left(22), FormatarCPFCNPJ(q.field(15).asString())});
    // The tables are moved into the report under these two names, so cab and tit must not be used
    // afterwards.
    rel.definirDados(QStringLiteral("retorno"), std::move(cab));
    rel.definirDados(QStringLiteral("titulos"), std::move(tit));
    return rel;
}

} // namespace financeiro::boleto
