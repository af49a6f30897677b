// Import of authorised NFC-e XML files.
#include "ImportaXMLNFCe.h"

#include "DmNFe.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "dfe/Assinador.h"
#include "dfe/ClienteSefaz.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace nfce {

using db::Decimal;

// Each listed letter is swapped for the one at the same position in para, so the two strings must
// keep equal length and order. The targets are capitals even for small letters, and the cedilla is
// kept: "maçã" becomes "maÇA". Callers that want uniform capitals also call toUpper().
QString TirarAcentos(const QString &texto)
{
    static const QString de = QStringLiteral("àâêôûãõáéíóúçüÀÂÊÔÛÃÕÁÉÍÓÚÇÜ");
    static const QString para = QStringLiteral("AAEOUAOAEIOUÇUAAEOUAOAEIOUÇU");
    QString r = texto;
    for (QChar &c : r) {
        const qsizetype i = de.indexOf(c);
        if (i >= 0)
            c = para.at(i);
    }
    return r;
}

// Cuts before trimming, so a blank left at the cut goes too: with tamanho 5, "Café preto" gives
// "Café ", then "CAFÉ", then "CAFE". Gravar searches and registers products with this same form,
// so a product registered by one import is found by the next.
QString DescricaoNormalizada(const QString &texto, int tamanho)
{
    return TirarAcentos(texto.left(tamanho).trimmed().toUpper());
}

// Returns bare names, sorted, hidden files included; Processar receives the folder separately and
// ProcessarArquivo joins the two. The extension's case does not matter, and a name without a dot,
// such as "notaxml", is left out. The content is judged later, by Conferir.
QStringList ListarArquivosXML(const QString &pasta)
{
    QStringList r;
    const QFileInfoList arquivos = QDir(pasta).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo &f : arquivos) {
        const QString nome = f.fileName();
        const qsizetype ponto = nome.indexOf(QLatin1Char('.'));
        if (ponto >= 0 && nome.endsWith(QStringLiteral("xml"), Qt::CaseInsensitive) && nome.size() - ponto >= 4)
            r << nome;
    }
    return r;
}

// Brings a document number to a form that can be compared whatever its punctuation:
// "12.345.678/0001-95" becomes "12345678000195". Letters are kept and capitalised, not dropped, so
// two numbers that differ only in a letter stay different.
QString SoLetrasEDigitos(const QString &texto)
{
    QString r;
    for (QChar c : texto)
        if (c.isLetterOrNumber())
            r += c.toUpper();
    return r;
}

// Works by length alone, without checking digits: 11 characters give 123.456.789-01 and FÍSICA, 14
// give 12.345.678/0001-95 and JURÍDICA. Any other length gives an empty text and clears tipo, so
// the caller never keeps an earlier value there. The input must come without punctuation.
QString MascaraDocumento(const QString &d, QString *tipo)
{
    if (d.size() == 11) {
        if (tipo)
            *tipo = QStringLiteral("FÍSICA");
        return d.left(3) + u'.' + d.mid(3, 3) + u'.' + d.mid(6, 3) + u'-' + d.right(2);
    }
    if (d.size() == 14) {
        if (tipo)
            *tipo = QStringLiteral("JURÍDICA");
        return d.left(2) + u'.' + d.mid(2, 3) + u'.' + d.mid(5, 3) + u'/' + d.mid(8, 4) + u'-' + d.right(2);
    }
    if (tipo)
        tipo->clear();
    return QString();
}

// Database errors carry their own text in message(), so they are tested first. The other
// exceptions are read as UTF-8, which matches the toStdString() used where this unit throws.
QString TextoDaFalha(const std::exception &e)
{
    if (const auto *b = dynamic_cast<const db::Error *>(&e))
        return b->message();
    return QString::fromUtf8(e.what());
}

namespace {

// Shared by Conferir, which refuses before the authority is asked, and by Gravar, which looks
// again inside its own transaction.
const char *const kCancelada = "A NFC-e está cancelada no sistema; o XML de autorização não a reativa.";

// An element that is absent or does not parse becomes a default Decimal instead of an error, so an
// optional value such as vDesc does not stop the import.
QVariant dec(const QByteArray &x, const char *nome)
{
    return QVariant::fromValue(Decimal::parse(dfe::textoElemento(x, nome)).value_or(Decimal()));
}

} // namespace

// A file that passed every check but the authority's: what the import stores.
// Everything stored is read from `inf`, the element the signature covers: the rest of the file
// is not signed.
struct TImportadorXMLNFCe::Conferida {
    QByteArray xml;
    QByteArray inf;               // the signed infNFe
    NFeLida lida;
    // Ties the three sources together: Conferir compares it with the digVal in the file's
    // protocol, Confirmar with the digVal the authority returns.
    QString digest;               // the verified signature's DigestValue
};

// One object stands for one run: the Sefaz client and the "no answer" state in foraDoAr_ last as
// long as it does, so asking again after an outage takes a new object. Both references must
// outlive it.
TImportadorXMLNFCe::TImportadorXMLNFCe(TDados &dados, TdmNFe &dm) : d_(dados), dm_(dm) {}
// Defined here, where dfe::ClienteSefaz is a complete type, as deleting the client held by
// cliente_ requires.
TImportadorXMLNFCe::~TImportadorXMLNFCe() = default;

TDesfechoImportacao TImportadorXMLNFCe::ImportarArquivo(const QString &caminho)
{
    // By its size first: a huge file is never read, let alone parsed.
    const QFileInfo info(caminho);
    if (info.exists() && info.size() > kTamanhoMaximoXMLNFCe)
        throw ErroImportacaoNFCe(QStringLiteral("Arquivo com mais de 2 MB (%1 bytes): não é um XML de NFC-e.")
                                     .arg(QLocale(QLocale::Portuguese, QLocale::Brazil).toString(info.size()))
                                     .toStdString());
    // A path that does not exist passes the size test above and is refused here, when the open
    // fails.
    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::ReadOnly))
        throw ErroImportacaoNFCe("Não foi possível ler o arquivo.");
    // A file that grew after its size was taken is still read only up to the limit.
    const QByteArray xml = arquivo.read(kTamanhoMaximoXMLNFCe + 1);
    // The one extra byte requested tells the cases apart: a file of exactly the limit returns that
    // many bytes and passes, a longer one returns limit + 1 and is refused.
    if (xml.size() > kTamanhoMaximoXMLNFCe)
        throw ErroImportacaoNFCe("Arquivo com mais de 2 MB: não é um XML de NFC-e.");
    return Importar(xml, info.fileName());
}

// Common path of new files and waiting rows: Conferir checks the content locally, Confirmar asks
// the authority, and its answer decides between Gravar, Aguardar and an exception. Nothing is
// written to the receipts before a confirmation. Refusals leave as ErroImportacaoNFCe, which
// ConfirmarPendentes relies on to tell a final refusal from a passing failure.
TDesfechoImportacao TImportadorXMLNFCe::Importar(const QByteArray &xml, const QString &arquivo)
{
    const std::optional<Conferida> n = Conferir(xml);
    if (!n)
        return TDesfechoImportacao::Ignorada;
    QString motivo;
    switch (Confirmar(*n, motivo)) {
    case Resposta::Confirmada:
        Gravar(*n);
        return TDesfechoImportacao::Importada;
    case Resposta::SemResposta:
        Aguardar(*n, arquivo, motivo);
        // Kept in a member because the return value has no room for the reason; the callers read
        // it right after this call to fill the Aguardando list.
        motivoAguardando_ = motivo;
        return TDesfechoImportacao::Aguardando;
    case Resposta::Negada:
        break;
    }
    // A new file refused leaves a waiting file of the same key alone (that one may be authentic).
    throw ErroImportacaoNFCe(motivo.toStdString());
}

// Runs the checks that need no network. An empty result means a readable document of another
// model, which is counted as ignored; any other failure throws. The model is tested first so that
// an NF-e in the same folder is not reported as an error.
std::optional<TImportadorXMLNFCe::Conferida> TImportadorXMLNFCe::Conferir(const QByteArray &xml)
{
    auto lida = leNFe(xml);
    if (!lida)
        throw ErroImportacaoNFCe("O arquivo não é um XML de NF-e/NFC-e.");
    // The model is read from ide inside infNFe, the signed part, and not from a "mod" found
    // elsewhere in the file.
    const QByteArray inf = dfe::elementoXml(xml, "infNFe");
    if (dfe::textoElemento(dfe::elementoXml(inf, "ide"), "mod") != QLatin1String("65"))
        return std::nullopt;

    // Only an authorisation of this very document, signed by its issuer, of this company.
    if (!xml.contains("<nfeProc") || !xml.contains("<protNFe"))
        throw ErroImportacaoNFCe("O arquivo não traz o protocolo de autorização (nfeProc).");
    // The protocol lies outside the issuer's signature, so what is read from it here only screens
    // the file; Confirmar later compares it with the authority's own record.
    const QByteArray prot = dfe::elementoXml(xml, "infProt");
    // In the NF-e standard 100 is an authorised use and 150 an authorisation granted after the
    // deadline; both are valid receipts.
    const QString cStat = dfe::textoElemento(prot, "cStat");
    if (cStat != QLatin1String("100") && cStat != QLatin1String("150"))
        throw ErroImportacaoNFCe(QStringLiteral("A NFC-e não está autorizada (cStat %1).").arg(cStat.isEmpty() ? QStringLiteral("ausente") : cStat)
                                     .toStdString());
    // The key in the protocol must be the document's own, otherwise a protocol copied from another
    // receipt would pass the status test above.
    if (dfe::textoElemento(prot, "chNFe") != lida->chave || lida->protocolo.isEmpty())
        throw ErroImportacaoNFCe("O protocolo de autorização é de outra nota.");
    dfe::AssinaturaConferida conferida;
    // Returns the reason for the failure, empty when the signature holds, and fills conferida with
    // the signer's CNPJ and the digest used further down.
    const QString assinatura = dfe::verificaAssinatura(xml, "infNFe", conferida);
    const QString &signatario = conferida.cnpj;
    if (!assinatura.isEmpty())
        throw ErroImportacaoNFCe(QStringLiteral("Assinatura inválida: %1.").arg(assinatura).toStdString());
    db::Connection &c = d_.Conexao;
    const QString cnpjEmpresa = SoLetrasEDigitos(c.scalar(QStringLiteral("SELECT CNPJ FROM EMPRESA WHERE CODIGO = :E"),
                                                          {{QStringLiteral("E"), d_.idEmpresa}}).toString());
    // Read here so that a receipt already cancelled is refused without a query to the authority.
    const QString situacao = c.scalar(QStringLiteral("SELECT FIRST 1 SITUACAO FROM NFCE_MASTER WHERE CHAVE = :C ORDER BY CODIGO"),
                                      {{QStringLiteral("C"), lida->chave}}).toString().trimmed();
    // Ends the transaction of the two reads before Confirmar waits on the network.
    c.commit();
    // The issuer is identified by CNPJ, or by CPF when there is none, and reduced to the same bare
    // form as the company's number.
    const QString emitente =
        SoLetrasEDigitos(lida->documento.emitente.CNPJ.isEmpty() ? lida->documento.emitente.CPF : lida->documento.emitente.CNPJ);
    // The empty test matters when the company has no CNPJ recorded: two empty texts would
    // otherwise be equal and let the file through.
    if (emitente.isEmpty() || emitente != cnpjEmpresa)
        throw ErroImportacaoNFCe(QStringLiteral("O emitente (%1) não é a empresa ativa.").arg(emitente).toStdString());
    // Anyone can make a certificate that names any company: the one that signed must at least be
    // of the company's CNPJ root (a branch's certificate signs for the company too).
    if (signatario.size() != 14 || signatario.left(8) != cnpjEmpresa.left(8))
        throw ErroImportacaoNFCe((signatario.isEmpty()
                                      ? QStringLiteral("O certificado que assinou a NFC-e não traz CNPJ: não é da empresa ativa.")
                                      : QStringLiteral("O certificado que assinou a NFC-e (CNPJ %1) não é da empresa ativa.").arg(signatario))
                                     .toStdString());
    // Moves the parsed document out of lida, so from here on it must be read through n.lida.
    Conferida n{xml, inf, std::move(*lida), conferida.digestValue};
    // digVal is the digest the authority recorded for the content it authorised. Equality with the
    // verified DigestValue ties the protocol to this exact content, where the key alone would not.
    // An empty digest is refused first, since it would match a missing digVal.
    if (n.digest.isEmpty() || dfe::textoElemento(prot, "digVal") != n.digest)
        throw ErroImportacaoNFCe("O protocolo não é desta NFC-e: o digVal dele difere do DigestValue da assinatura.");
    // The authorisation's XML is older than a cancellation recorded here: it never turns the row back.
    if (situacao == QLatin1String("C"))
        throw ErroImportacaoNFCe(kCancelada);
    return n;
}

// Gives one of three answers: confirmed, refused, or no answer, with motivo filled for the last
// two. The difference matters to the data: a refusal discards a waiting file, while no answer
// keeps it for another run.
TImportadorXMLNFCe::Resposta TImportadorXMLNFCe::Confirmar(const Conferida &n, QString &motivo)
{
    // Once one query has failed to communicate, the remaining files of the run get the same reason
    // at once instead of each waiting for its own timeout. They still go through Aguardar, so
    // their attempt counts rise.
    if (!foraDoAr_.isEmpty()) {
        motivo = foraDoAr_;
        return Resposta::SemResposta;
    }
    dfe::RespostaSefaz r;
    try {
        // Built on the first query and reused for the rest, so a run that asks nothing never
        // configures the connection. ConfiguraNFe must come first, because Cliente() supplies what
        // the new client is made from.
        if (!cliente_) {
            dm_.ConfiguraNFe(QStringLiteral("NFCe"));
            cliente_ = std::make_unique<dfe::ClienteSefaz>(dm_.Cliente());
        }
        // Only a communication error is taken as "no answer". Other exceptions pass through to the
        // callers, which list them as errors, and a waiting row stays in place.
        r = cliente_->consulta(n.lida.chave);
    } catch (const dfe::ErroComunicacao &e) {
        // No answer: the authority is not asked again in this run.
        foraDoAr_ = motivo = QStringLiteral("Sefaz sem resposta: %1").arg(QString::fromUtf8(e.what()));
        TLog::Aviso(QStringLiteral("Fiscal"), QStringLiteral("importar XML de NFC-e"), motivo);
        return Resposta::SemResposta;
    }
    const QString sefaz = QStringLiteral("%1 - %2").arg(r.cStat).arg(r.xMotivo.trimmed());
    // The service itself is down or busy: nothing was said about the key.
    if (r.cStat == 0 || r.cStat == 108 || r.cStat == 109 || r.cStat == 656 || r.cStat == 999) {
        // Unlike a communication error, this leaves foraDoAr_ empty: the service did reply, so the
        // next file is still asked about.
        motivo = QStringLiteral("Sefaz indisponível: %1").arg(sefaz);
        return Resposta::SemResposta;
    }
    // Both the reply and the protocol inside it must say authorised. A reply without a protocol
    // gives an empty text, which converts to 0 and is refused.
    const int cStatProt = dfe::textoElemento(r.protocolo, "cStat").toInt();
    if (!r.autorizada() || (cStatProt != 100 && cStatProt != 150)) {
        motivo = QStringLiteral("A Sefaz não confirma a autorização desta NFC-e: %1").arg(sefaz);
        return Resposta::Negada;
    }
    // The key may be authorised while the file carries another protocol number; storing it would
    // leave a PROTOCOLO the authority does not know.
    if (r.nProt.trimmed() != n.lida.protocolo.trimmed()) {
        motivo = QStringLiteral("A Sefaz não confirma o protocolo do arquivo (%1): o protocolo desta chave é %2.")
                     .arg(n.lida.protocolo, r.nProt);
        return Resposta::Negada;
    }
    // The decisive comparison: key and protocol number can be copied into an altered file, but a
    // changed infNFe has a different digest from the one the authority holds.
    if (dfe::textoElemento(r.protocolo, "digVal") != n.digest) {
        motivo = QStringLiteral("A Sefaz autorizou esta chave com outro conteúdo (digVal diferente): o arquivo foi alterado.");
        return Resposta::Negada;
    }
    return Resposta::Confirmada;
}

// Stores or refreshes the waiting row of a file the authority could not answer about. The row
// holds the whole XML, so ConfirmarPendentes can repeat the import without the original file. The
// receipts are not touched.
void TImportadorXMLNFCe::Aguardar(const Conferida &n, const QString &arquivo, const QString &motivo)
{
    db::Connection &c = d_.Conexao;
    const QByteArray ide = dfe::elementoXml(n.inf, "ide");
    const QByteArray tot = dfe::elementoXml(n.inf, "ICMSTot");
    // The same text serves the search by content and the insert, so a later attempt with the same
    // file finds its row.
    const QString xml = QString::fromUtf8(n.xml);
    // The waiting row of this very content is the one this attempt updates; a file of another
    // content with the same key (a forged copy, say) waits in a row of its own and never takes
    // the place of the one already waiting.
    int codigo = 0, tentativas = 0;
    {
        db::Query q(c);
        // WITH LOCK holds the row until the commit or rollback below, so two stations retrying the
        // same file cannot both read the same TENTATIVAS and lose one attempt.
        q.exec(QStringLiteral("SELECT FIRST 1 CODIGO, TENTATIVAS FROM NFCE_IMPORTACAO_PENDENTE WHERE CHAVE = :C AND XML = :X "
                              "ORDER BY CODIGO WITH LOCK"),
               {{QStringLiteral("C"), n.lida.chave}, {QStringLiteral("X"), xml}});
        if (q.next()) {
            codigo = int(q.field(0).asInt());
            tentativas = int(q.field(1).asInt());
        }
        q.close();
    }
    // Parameters common to both statements; COD is added in each branch, since one uses the code
    // found and the other a new one. T counts this attempt: 1 for a new row, 4 for a row that had
    // 3.
    QVariantHash p{{QStringLiteral("C"), n.lida.chave}, {QStringLiteral("ARQ"), arquivo.left(255)},
                   {QStringLiteral("NUM"), dfe::textoElemento(ide, "nNF").toInt()}, {QStringLiteral("SERIE"), dfe::textoElemento(ide, "serie")},
                   {QStringLiteral("D"), QDateTime::fromString(dfe::textoElemento(ide, "dhEmi"), Qt::ISODate).date()},
                   {QStringLiteral("TOTAL"), dec(tot, "vNF")}, {QStringLiteral("PROT"), n.lida.protocolo},
                   {QStringLiteral("USU"), d_.idUsuario}, {QStringLiteral("T"), tentativas + 1}, {QStringLiteral("MOT"), motivo.left(1024)}};
    try {
        if (codigo > 0) {
            p.insert(QStringLiteral("COD"), codigo);
            // XML, FKEMPRESA and DATA_IMPORTACAO are left as they were: the row was found by that
            // very XML, and the date keeps its place in the retry order.
            c.execute(QStringLiteral("UPDATE NFCE_IMPORTACAO_PENDENTE SET ARQUIVO = :ARQ, NUMERO = :NUM, SERIE = :SERIE, DATA_EMISSAO = :D, "
                                     "TOTAL = :TOTAL, PROTOCOLO = :PROT, FK_USUARIO = :USU, ULTIMA_TENTATIVA = CURRENT_TIMESTAMP, "
                                     "TENTATIVAS = :T, ULTIMO_MOTIVO = :MOT WHERE CODIGO = :COD AND CHAVE = :C"),
                      p);
        } else {
            // DATA_IMPORTACAO keeps the first time the file came in (its default, on insert only).
            p.insert(QStringLiteral("COD"), d_.ProximoCodigoGerador(QStringLiteral("NFCE_IMPORTACAO_PENDENTE"), QStringLiteral("CODIGO"),
                                                                    QStringLiteral("GEN_NFCE_IMPORTACAO_PENDENTE_ID")));
            p.insert(QStringLiteral("XML"), xml);
            p.insert(QStringLiteral("EMP"), d_.idEmpresa);
            c.execute(QStringLiteral("INSERT INTO NFCE_IMPORTACAO_PENDENTE (CODIGO, CHAVE, FKEMPRESA, ARQUIVO, NUMERO, SERIE, DATA_EMISSAO, "
                                     "TOTAL, PROTOCOLO, XML, FK_USUARIO, ULTIMA_TENTATIVA, TENTATIVAS, ULTIMO_MOTIVO) VALUES (:COD, :C, "
                                     ":EMP, :ARQ, :NUM, :SERIE, :D, :TOTAL, :PROT, :XML, :USU, CURRENT_TIMESTAMP, :T, :MOT)"),
                      p);
        }
        c.commit();
    } catch (...) {
        // Gives back the row lock and leaves the connection usable for the next file; the error
        // still reaches the caller.
        c.rollback();
        throw;
    }
}

// Deletes by row code and not by key, so refusing one content leaves alone another content waiting
// under the same key.
void TImportadorXMLNFCe::Esquecer(int codigo)
{
    d_.Conexao.execute(QStringLiteral("DELETE FROM NFCE_IMPORTACAO_PENDENTE WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}});
    d_.Conexao.commit();
}

// Writes a confirmed receipt in one transaction: consumer, receipt row, items, missing products
// and the removal from the waiting list. A throw at any step leaves it all uncommitted. Importing
// the same key again updates the existing row and replaces its items, so nothing is duplicated.
void TImportadorXMLNFCe::Gravar(const Conferida &n)
{
    const QByteArray &xml = n.xml;
    const NFeLida *lida = &n.lida;
    const QByteArray ide = dfe::elementoXml(n.inf, "ide");
    db::Connection &c = d_.Conexao;
    std::unique_ptr<db::Transaction> tx = c.newTransaction();
    tx->start();
    // Bound to tx, as are the code requests below; a statement run on the plain connection would
    // fall outside this commit.
    db::Query q(c, tx.get());
    const QByteArray dest = dfe::elementoXml(n.inf, "dest");
    const QByteArray ender = dfe::elementoXml(dest, "enderDest");
    auto t = [](const QByteArray &x, const char *n) { return dfe::textoElemento(x, n); };

    // 2-3. The consumer.
    QString tipo;
    // PESSOA is searched and filled with the punctuated form, so the mask must stay the same in
    // both uses.
    const QString doc = MascaraDocumento(t(dest, "CNPJ").isEmpty() ? t(dest, "CPF") : t(dest, "CNPJ"), &tipo);
    q.exec(QStringLiteral("SELECT FIRST 1 CODIGO FROM PESSOA WHERE COALESCE(CNPJ, '') = :CNPJ ORDER BY CODIGO"),
           {{QStringLiteral("CNPJ"), doc}});
    // A person already registered is used as is: the data in the XML does not overwrite the
    // register. Zero means none was found.
    int pessoa = q.next() ? int(q.field(0).asInt()) : 0;
    q.close();
    if (pessoa == 0) {
        pessoa = d_.ProximoCodigoGerador(QStringLiteral("PESSOA"), QStringLiteral("CODIGO"), QStringLiteral("GEN_PESSOA_ID"), tx.get());
        {
            const int novo = pessoa;
            const QString nome = TirarAcentos(t(dest, "xNome")).toUpper();
            // The name goes to RAZAO cut at 100 characters and to FANTASIA cut at 50. ISENTO
            // depends on tipo: "2" for FÍSICA, "0" for the rest, including a consumer without a
            // document.
            q.exec(QStringLiteral("INSERT INTO PESSOA (EMPRESA, CODIGO, RAZAO, FANTASIA, ENDERECO, NUMERO, BAIRRO, MUNICIPIO, UF, CODMUN, "
                                  "CEP, FONE1, CNPJ, TIPO, IE, ATIVO, LIMITE, FATURA, CHEQUE, CCF, SPC, REGIME_TRIBUTARIO, ISENTO, ADM, "
                                  "TRAN, CLI, FORN, FAB, FUN, DT_CADASTRO) VALUES (:EMP, :COD, :RAZAO, :NOME, :END, :NUM, :BAI, :MUN, :UF, "
                                  ":CODMUN, :CEP, :FONE, :CNPJ, :TIPO, :IE, 'S', 0, 'N', 'N', 'N', 'N', 'SIMPLES', :ISENTO, 'N', 'N', "
                                  "'S', 'N', 'N', 'N', CURRENT_DATE)"),
                   {{QStringLiteral("EMP"), d_.idEmpresa}, {QStringLiteral("COD"), novo}, {QStringLiteral("RAZAO"), nome.left(100)}, {QStringLiteral("NOME"), nome.left(50)},
                    {QStringLiteral("END"), TirarAcentos(t(ender, "xLgr")).toUpper().left(50)}, {QStringLiteral("NUM"), t(ender, "nro")},
                    {QStringLiteral("BAI"), t(ender, "xBairro").toUpper().left(35)}, {QStringLiteral("MUN"), t(ender, "xMun").toUpper().left(35)},
                    {QStringLiteral("UF"), t(ender, "UF").toUpper()}, {QStringLiteral("CODMUN"), t(ender, "cMun").toInt()},
                    {QStringLiteral("CEP"), t(ender, "CEP")}, {QStringLiteral("FONE"), t(ender, "fone")},
                    {QStringLiteral("CNPJ"), doc}, {QStringLiteral("TIPO"), tipo}, {QStringLiteral("IE"), t(dest, "IE")},
                    {QStringLiteral("ISENTO"), tipo == QStringLiteral("FÍSICA") ? QStringLiteral("2") : QStringLiteral("0")}});
        }
    }

    // 4-6. The receipt row by its key; its items are replaced.
    q.exec(QStringLiteral("SELECT FIRST 1 CODIGO, SITUACAO FROM NFCE_MASTER WHERE CHAVE = :NUM ORDER BY CODIGO"),
           {{QStringLiteral("NUM"), lida->chave}});
    int codigo = 0;
    // Read again although Conferir already did: the query to the authority takes time, and a
    // cancellation may have been recorded meanwhile.
    QString situacao;
    if (q.next()) {
        codigo = int(q.field(0).asInt());
        situacao = q.field(1).asString().trimmed();
    }
    q.close();
    // The authorisation's XML is older than a cancellation recorded here: it never turns the row back.
    if (situacao == QLatin1String("C"))
        throw ErroImportacaoNFCe(kCancelada);
    const QByteArray &nfe = n.inf;
    const QByteArray tot = dfe::elementoXml(nfe, "ICMSTot");
    // The offset in dhEmi is kept, so date() is the issuer's own day: 23:30-03:00 stays on that
    // day, though in UTC it is already the next.
    const QDateTime dhEmi = QDateTime::fromString(t(ide, "dhEmi"), Qt::ISODate);
    const QDateTime dhSai = QDateTime::fromString(t(ide, "dhSaiEnt"), Qt::ISODate);
    const QVariantHash valores{
        {QStringLiteral("EMP"), d_.idEmpresa}, {QStringLiteral("CLI"), pessoa}, {QStringLiteral("D"), dhEmi.date()},
        {QStringLiteral("H"), dhSai.isValid() ? QVariant(dhSai.time()) : QVariant()}, {QStringLiteral("NUMERO"), t(ide, "nNF").toInt()},
        {QStringLiteral("MODELO"), t(ide, "mod")}, {QStringLiteral("SERIE"), t(ide, "serie")}, {QStringLiteral("CHAVE"), lida->chave},
        {QStringLiteral("PROT"), lida->protocolo}, {QStringLiteral("VPROD"), dec(tot, "vProd")}, {QStringLiteral("VDESC"), dec(tot, "vDesc")},
        {QStringLiteral("VNF"), dec(tot, "vNF")}, {QStringLiteral("VBC"), dec(tot, "vBC")}, {QStringLiteral("VICMS"), dec(tot, "vICMS")},
        {QStringLiteral("VPIS"), dec(tot, "vPIS")}, {QStringLiteral("VCOF"), dec(tot, "vCOFINS")},
        {QStringLiteral("XML"), QString::fromUtf8(xml)}};
    // A row already here keeps its till, user, seller and issuer; a new one gets the defaults.
    const QString campos = QStringLiteral(
        "SITUACAO = 'T', FKEMPRESA = :EMP, %1ID_CLIENTE = :CLI, "
        "ABERTO = 'N', FLAG = 'N', DATA_EMISSAO = :D, DATA_SAIDA = :D, HORA_EMISSAO = :H, HORA_SAIDA = :H, NUMERO = :NUMERO, "
        "MODELO = :MODELO, SERIE = :SERIE, CHAVE = :CHAVE, PROTOCOLO = :PROT, SUBTOTAL = :VPROD, DESCONTO = :VDESC, TOTAL = :VNF, "
        "BASEICMS = :VBC, TOTALICMS = :VICMS, TOTALICMSPIS = :VPIS, TOTALICMSCOFINS = :VCOF, XML = :XML")
        .arg(codigo == 0 ? QStringLiteral("FK_CAIXA = 1, FK_USUARIO = 1, FK_VENDEDOR = 1, ID_EMITENTE = 1, ") : QString());
    // The new row is inserted with its code alone and filled by the UPDATE below, so one field
    // list serves both cases. campos has to be built before this point, because it tests codigo ==
    // 0 to include the defaults.
    if (codigo == 0) {
        codigo = d_.InserirComProximoCodigo(QStringLiteral("NFCE_MASTER"), tx.get(), [&](int novo) {
            q.exec(QStringLiteral("INSERT INTO NFCE_MASTER (CODIGO) VALUES (:C)"), {{QStringLiteral("C"), novo}});
        });
    }
    QVariantHash v = valores;
    v.insert(QStringLiteral("C"), codigo);
    q.exec(QStringLiteral("UPDATE NFCE_MASTER SET ") + campos + QStringLiteral(" WHERE CODIGO = :C"), v);
    // Clears the items of an earlier import of this receipt; without it the loop below would add
    // them a second time. FKVENDA holds the receipt's code here.
    q.exec(QStringLiteral("DELETE FROM NFCE_DETALHE WHERE FKVENDA = :C"), {{QStringLiteral("C"), codigo}});

    // 7. The items, each with its product found or registered.
    QVariantHash empresa;
    // The column names become parameter names in the product INSERT (CFOP feeds :CFOP, ALIQ_ICMS
    // feeds :ALIQ_ICMS), so a column renamed or given an alias here must be changed there too.
    q.exec(QStringLiteral("SELECT CFOP, CSOSN, CST_ICMS, ALIQ_ICMS, CST_ENTRADA, CST_SAIDA, ALIQ_PIS, ALIQ_COF, CST_IPI, ALIQ_IPI, "
                          "CFOP_EXTERNO, CSOSN_EXTERNO, CST_EXTERNO, ALIQ_ICMS_EXTERNO FROM EMPRESA WHERE CODIGO = :E"),
           {{QStringLiteral("E"), d_.idEmpresa}});
    if (q.next())
        for (int i = 0; i < q.fieldCount(); ++i)
            empresa.insert(q.fieldName(i), q.field(i).value());
    q.close();
    // Items are numbered from 1 by their order in the file; the nItem attribute is not read.
    int item = 0;
    qsizetype pos = 0;
    // The blank after "<det" keeps other tags out, such as the payment group's <detPag>.
    while ((pos = nfe.indexOf("<det ", pos)) >= 0) {
        const qsizetype fim = nfe.indexOf("</det>", pos);
        if (fim < 0)
            break;
        // The 6 is the length of "</det>": with pos 100 and fim 500 the item is the 406 bytes from
        // 100, and the search goes on at 506.
        const QByteArray det = nfe.mid(pos, fim + 6 - pos);
        pos = fim + 6;
        ++item;
        const QByteArray prod = dfe::elementoXml(det, "prod");
        // Each tax is cut out on its own because CST and vBC occur in all three; read from the
        // whole item, one tax's value could be taken for another's.
        const QByteArray icms = dfe::elementoXml(det, "ICMS");
        const QByteArray pis = dfe::elementoXml(det, "PIS");
        const QByteArray cofins = dfe::elementoXml(det, "COFINS");
        const QString ean = t(prod, "cEAN").trimmed();
        // "SEM GTIN" is the standard's text for a product without a barcode. Using it as a filter
        // would treat it as a real code, so such items are searched by description alone.
        const bool comBarra = !ean.isEmpty() && ean != QLatin1String("SEM GTIN");
        const QString descricao = DescricaoNormalizada(t(prod, "xProd"));
        // B is bound only when the filter mentions it; the same set of parameters serves the
        // second, accent-blind search.
        QVariantHash pp{{QStringLiteral("D"), descricao}};
        QString filtro = QStringLiteral("DESCRICAO = :D");
        if (comBarra) {
            filtro += QStringLiteral(" AND CODBARRA = :B");
            pp.insert(QStringLiteral("B"), ean);
        }
        // With a barcode both must match: the same description under another barcode is another
        // product. The search runs inside tx, so a product registered for an earlier item of this
        // receipt is already found.
        q.exec(QStringLiteral("SELECT FIRST 1 CODIGO FROM PRODUTO WHERE ") + filtro + QStringLiteral(" ORDER BY CODIGO"), pp);
        int produto = q.next() ? int(q.field(0).asInt()) : 0;
        q.close();
        if (produto == 0) {
            // a product registered by hand with accents is the same product
            q.exec(QStringLiteral("SELECT FIRST 1 CODIGO FROM PRODUTO WHERE UPPER(DESCRICAO) COLLATE UNICODE_CI_AI = :D ")
                       + (comBarra ? QStringLiteral("AND CODBARRA = :B ") : QString()) + QStringLiteral("ORDER BY CODIGO"),
                   pp);
            produto = q.next() ? int(q.field(0).asInt()) : 0;
            q.close();
        }
        if (produto == 0) {
            // Product codes come from the generator the product form uses too.
            produto = d_.ProximoCodigoGerador(QStringLiteral("PRODUTO"), QStringLiteral("CODIGO"), QStringLiteral("GEN_PRODUTO_ID"), tx.get());
            {
                const int novo = produto;
                // A copy, so one product's fields do not leak into the next. The company's tax
                // settings are the starting values of a product the XML brings in; a product that
                // already exists is not changed.
                QVariantHash p = empresa;
                p.insert(QStringLiteral("COD"), novo);
                p.insert(QStringLiteral("D"), descricao);
                p.insert(QStringLiteral("B"), ean);
                p.insert(QStringLiteral("UN"), t(prod, "uCom"));
                p.insert(QStringLiteral("NCM"), t(prod, "NCM"));
                p.insert(QStringLiteral("CEST"), t(prod, "CEST"));
                p.insert(QStringLiteral("PRECO"), dec(prod, "vUnCom"));
                p.insert(QStringLiteral("EMP"), d_.idEmpresa);
                q.exec(QStringLiteral(
                           "INSERT INTO PRODUTO (CODIGO, DESCRICAO, CODBARRA, UNIDADE, NCM, CEST, PR_VENDA, PR_CUSTO, TIPO, GRUPO, QTD_MIN, "
                           "ATIVO, PAGA_COMISSAO, EFISCAL, REMEDIO, GRADE, COMBUSTIVEL, IMPRIME_TICKET, PRECO_VARIAVEL, SERVICO, "
                           "COMPOSICAO, RESTAUTANTE, DT_CADASTRO, EMPRESA, CFOP, CSOSN, CSTICMS, ALIQ_ICM, CSTE, CSTS, ALIQ_PIS, ALIQ_COF, "
                           "CSTIPI, ALIQ_IPI, CFOP_EXTERNO, CSOSN_EXTERNO, CST_EXTERNO, ALIQ_ICMS_EXTERNO, PR_CUSTO2, PERC_CUSTO, "
                           "ESTOQUE_INICIAL, E_MEDIO, QTD_FISCAL, ICMS_DIFERIDO, ORIGEM, MVA_NORMAL, MARGEM, QTD_ATUAL, QTD_ATACADO, "
                           "PR_CUSTO_ANTERIOR, PR_VENDA_ANTERIOR, ULT_COMPRA, ULT_COMPRA_ANTERIOR, PRECO_ATACADO, COMISSAO, DESCONTO, "
                           "MVA, REDUCAO_BASE, FCP, APLICACAO, LOCALIZACAO) VALUES (:COD, :D, :B, :UN, :NCM, :CEST, :PRECO, :PRECO, "
                           "'00-MERCADORIA PARA REVENDA', 1, 1, 'S', 'S', 'S', 'N', 'N', 'N', 'N', 'N', 'N', 'N', 'N', CURRENT_DATE, "
                           ":EMP, :CFOP, :CSOSN, :CST_ICMS, COALESCE(:ALIQ_ICMS, 0), :CST_ENTRADA, :CST_SAIDA, COALESCE(:ALIQ_PIS, 0), COALESCE(:ALIQ_COF, 0), :CST_IPI, "
                           ":ALIQ_IPI, :CFOP_EXTERNO, :CSOSN_EXTERNO, :CST_EXTERNO, :ALIQ_ICMS_EXTERNO, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "
                           "0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '', '')"),
                       p);
            }
        }
        // The stored CST is the origin digit followed by the code: orig "0" and CST "60" give
        // "060". An item taxed under Simples Nacional has CSOSN and no CST, so CST stays empty
        // instead of holding the origin alone.
        const QString cst = t(icms, "CST");
        d_.InserirComProximoCodigo(QStringLiteral("NFCE_DETALHE"), tx.get(), [&](int novo) {
            // VALOR_ITEM keeps the gross vProd and TOTAL takes off the discount: 50.00 with vDesc
            // 5.00 gives 45.00. The amounts are copied from the XML, not recalculated from the
            // product's rates.
            q.exec(QStringLiteral(
                       "INSERT INTO NFCE_DETALHE (FKVENDA, CODIGO, ID_PRODUTO, ITEM, NCM, CFOP, PRECO, UNIDADE, QTD, VALOR_ITEM, COD_BARRA, "
                       "VDESCONTO, OUTROS, TOTAL, BLOQUEADO, CST, CSOSN, BASE_ICMS, VALOR_ICMS, ALIQ_ICMS, CST_PIS, BASE_PIS_ICMS, "
                       "VALOR_PIS_ICMS, ALIQ_PIS_ICMS, CST_COFINS, BASE_COFINS_ICMS, ALIQ_COFINS_ICMS, VALOR_COFINS_ICMS) VALUES (:M, :C, "
                       ":P, :ITEM, :NCM, :CFOP, :PRECO, :UN, :QTD, :VPROD, :B, :VDESC, :VOUTRO, :TOTAL, 'S', :CST, :CSOSN, :VBC, :VICMS, "
                       ":PICMS, :CSTPIS, :VBCPIS, :VPIS, :PPIS, :CSTCOF, :VBCCOF, :PCOF, :VCOF)"),
                   {{QStringLiteral("M"), codigo}, {QStringLiteral("C"), novo}, {QStringLiteral("P"), produto},
                    {QStringLiteral("ITEM"), item}, {QStringLiteral("NCM"), t(prod, "NCM")}, {QStringLiteral("CFOP"), t(prod, "CFOP")},
                    {QStringLiteral("PRECO"), dec(prod, "vUnCom")}, {QStringLiteral("UN"), t(prod, "uCom")},
                    {QStringLiteral("QTD"), dec(prod, "qCom")}, {QStringLiteral("VPROD"), dec(prod, "vProd")},
                    {QStringLiteral("B"), ean}, {QStringLiteral("VDESC"), dec(prod, "vDesc")},
                    {QStringLiteral("VOUTRO"), dec(prod, "vOutro")},
                    {QStringLiteral("TOTAL"), QVariant::fromValue(dec(prod, "vProd").value<Decimal>() - dec(prod, "vDesc").value<Decimal>())},
                    {QStringLiteral("CST"), cst.isEmpty() ? QString() : t(icms, "orig") + cst}, {QStringLiteral("CSOSN"), t(icms, "CSOSN")},
                    {QStringLiteral("VBC"), dec(icms, "vBC")}, {QStringLiteral("VICMS"), dec(icms, "vICMS")},
                    {QStringLiteral("PICMS"), dec(icms, "pICMS")}, {QStringLiteral("CSTPIS"), t(pis, "CST")},
                    {QStringLiteral("VBCPIS"), dec(pis, "vBC")}, {QStringLiteral("VPIS"), dec(pis, "vPIS")},
                    {QStringLiteral("PPIS"), dec(pis, "pPIS")}, {QStringLiteral("CSTCOF"), t(cofins, "CST")},
                    {QStringLiteral("VBCCOF"), dec(cofins, "vBC")}, {QStringLiteral("PCOF"), dec(cofins, "pCOFINS")},
                    {QStringLiteral("VCOF"), dec(cofins, "vCOFINS")}});
        });
    }
    // In the receipts now: it waits no longer.
    q.exec(QStringLiteral("DELETE FROM NFCE_IMPORTACAO_PENDENTE WHERE CHAVE = :C"), {{QStringLiteral("C"), lida->chave}});
    // The receipt enters and its waiting rows leave in the same commit, so a file is not seen in
    // both places or in neither. Every waiting content of the key goes, since the authority has
    // confirmed this one.
    tx->commit();
}

namespace {

// Adds one outcome to the totals. Waiting files are listed as "name|reason", the format the
// callers also use for Erros; failures arrive as exceptions and are added there, not here.
void contar(TDesfechoImportacao d, const QString &nome, const QString &motivo, TResultadoImportacao &r)
{
    switch (d) {
    case TDesfechoImportacao::Importada:
        ++r.Importadas;
        break;
    case TDesfechoImportacao::Ignorada:
        ++r.Ignoradas;
        break;
    case TDesfechoImportacao::Aguardando:
        r.Aguardando << nome + QLatin1Char('|') + motivo;
        break;
    }
}

} // namespace

// Turns an exception into a line of Erros, so one bad file does not stop the rest of the batch.
void TImportadorXMLNFCe::ProcessarArquivo(const QString &pasta, const QString &nome, TResultadoImportacao &r)
{
    try {
        // The reason is passed by reference, so contar sees what this very call to ImportarArquivo
        // stored, whatever order the arguments are evaluated in.
        contar(ImportarArquivo(pasta + QLatin1Char('/') + nome), nome, motivoAguardando_, r);
    } catch (const std::exception &e) {
        r.Erros << nome + QLatin1Char('|') + TextoDaFalha(e);
    }
}

// Tries the waiting files again through the same checks as a new file. Imported rows are removed
// by Gravar, refused or ignored ones by Esquecer, and those still without an answer are updated by
// Aguardar.
void TImportadorXMLNFCe::ConfirmarPendentes(TResultadoImportacao &r)
{
    struct Pendente { QString chave, arquivo; QByteArray xml; int codigo; };
    // The rows are copied out and the cursor closed before the loop, because Importar commits on
    // this same connection and deletes or updates the table being read.
    std::vector<Pendente> pendentes;
    {
        db::Query q(d_.Conexao);
        // The company filter protects the other companies' rows: Conferir would refuse them for
        // having another issuer, and that refusal deletes the row. The oldest are tried first.
        q.exec(QStringLiteral("SELECT CHAVE, ARQUIVO, XML, CODIGO FROM NFCE_IMPORTACAO_PENDENTE WHERE FKEMPRESA = :E "
                              "ORDER BY DATA_IMPORTACAO, CHAVE, CODIGO"),
               {{QStringLiteral("E"), d_.idEmpresa}});
        // The text goes back to UTF-8 bytes because the signature is verified again over them, and
        // Aguardar must find the row by equal content.
        while (q.next())
            pendentes.push_back({q.field(0).asString().trimmed(), q.field(1).asString(), q.field(2).asString().toUtf8(),
                                 int(q.field(3).asInt())});
        q.close();
        d_.Conexao.commit();
    }
    for (const Pendente &p : pendentes) {
        // The name is only a label in the results; a row saved without one is shown by its key.
        const QString nome = p.arquivo.isEmpty() ? p.chave : p.arquivo;
        try {
            const TDesfechoImportacao d = Importar(p.xml, p.arquivo);
            // Importar writes nothing for an ignored document, so its row has to be removed here
            // or it would return in every run.
            if (d == TDesfechoImportacao::Ignorada)
                Esquecer(p.codigo);
            contar(d, nome, motivoAguardando_, r);
        } catch (const ErroImportacaoNFCe &e) {
            // Refused for good (by the authority or by the checks): this content waits no longer.
            Esquecer(p.codigo);
            r.Erros << nome + QLatin1Char('|') + QString::fromUtf8(e.what());
        } catch (const std::exception &e) {
            // A failure that is not a refusal, such as a database error, says nothing about the
            // file: it is reported and the row stays for the next run.
            r.Erros << nome + QLatin1Char('|') + TextoDaFalha(e);
        }
    }
}

// The waiting files go first. If the authority does not answer for one of them, the new files
// learn it from foraDoAr_ and go to the waiting list without a query of their own.
TResultadoImportacao TImportadorXMLNFCe::Processar(const QString &pasta, const QStringList &nomes)
{
    TResultadoImportacao r;
    ConfirmarPendentes(r);
    for (const QString &nome : nomes)
        ProcessarArquivo(pasta, nome, r);
    Registrar(r);
    return r;
}

void TImportadorXMLNFCe::Registrar(const TResultadoImportacao &r)
{
    TLog::Info(QStringLiteral("Fiscal"), QStringLiteral("importar XML de NFC-e"),
               QStringLiteral("importadas %1, ignoradas %2, aguardando a Sefaz %3, com erro %4")
                   .arg(r.Importadas).arg(r.Ignoradas).arg(r.Aguardando.size()).arg(r.Erros.size()));
}

// The plain success text needs both lists empty. With 3 imported, none in error and 2 waiting, the
// counts are shown with "Com erro: 0", followed by the waiting line. Ignored files are not
// mentioned.
QString TImportadorXMLNFCe::MensagemFinal(const TResultadoImportacao &r)
{
    QString msg = r.Erros.isEmpty() && r.Aguardando.isEmpty()
                      ? QStringLiteral("NFC-e Importado com sucesso!")
                      : QStringLiteral("NFC-e importadas: %1. Com erro: %2 (veja a aba Erros).").arg(r.Importadas).arg(r.Erros.size());
    if (!r.Aguardando.isEmpty())
        msg += QStringLiteral("\r\nAguardando confirmação da Sefaz: %1 (veja a aba Aguardando confirmação); "
                              "elas entram quando a Sefaz confirmar, na próxima importação.")
                   .arg(r.Aguardando.size());
    return msg;
}

// The period applies only when both dates are valid, and includes both ends; otherwise all the
// company's waiting files are returned. Within a period, a row without DATA_EMISSAO is left out.
std::vector<TImportacaoPendente> ImportacoesPendentes(db::Connection &c, int empresa, const QDate &de, const QDate &ate)
{
    std::vector<TImportacaoPendente> r;
    QString sql = QStringLiteral("SELECT CHAVE, ARQUIVO, SERIE, PROTOCOLO, ULTIMO_MOTIVO, NUMERO, DATA_EMISSAO, TOTAL, "
                                 "DATA_IMPORTACAO, ULTIMA_TENTATIVA, TENTATIVAS FROM NFCE_IMPORTACAO_PENDENTE WHERE FKEMPRESA = :E");
    QVariantHash p{{QStringLiteral("E"), empresa}};
    if (de.isValid() && ate.isValid()) {
        sql += QStringLiteral(" AND DATA_EMISSAO BETWEEN :DE AND :ATE");
        p.insert(QStringLiteral("DE"), de);
        p.insert(QStringLiteral("ATE"), ate);
    }
    db::Query q(c);
    q.exec(sql + QStringLiteral(" ORDER BY DATA_EMISSAO, NUMERO, CHAVE"), p);
    while (q.next()) {
        // Fields are read by position, so the indexes must follow the order of the columns in the
        // SELECT above.
        TImportacaoPendente i;
        i.Chave = q.field(0).asString().trimmed();
        i.Arquivo = q.field(1).asString();
        i.Serie = q.field(2).asString().trimmed();
        i.Protocolo = q.field(3).asString().trimmed();
        i.UltimoMotivo = q.field(4).asString();
        i.Numero = int(q.field(5).asInt());
        i.DataEmissao = q.field(6).value().toDate();
        i.Total = q.field(7).asDecimal();
        i.DataImportacao = q.field(8).value().toDateTime();
        i.UltimaTentativa = q.field(9).value().toDateTime();
        i.Tentativas = int(q.field(10).asInt());
        r.push_back(i);
    }
    q.close();
    // Ends the transaction of this read on the caller's connection, so it should not be called in
    // the middle of changes pending there.
    c.commit();
    return r;
}

// An empty list gives an empty text, with no heading, so the caller can test the result to know
// whether there is anything to show.
QString TextoImportacoesPendentes(const std::vector<TImportacaoPendente> &pendentes)
{
    if (pendentes.empty())
        return QString();
    QString t = QStringLiteral("Arquivos importados aguardando confirmação da Sefaz (fora do fechamento):");
    // The five values go in a single arg() call, which replaces them in one pass: a file name
    // containing "%2" is shown as it is instead of being filled in.
    for (const TImportacaoPendente &p : pendentes)
        t += QStringLiteral("\r\n%1 - NFC-e %2 série %3 de %4 - chave %5")
                 .arg(p.Arquivo, QString::number(p.Numero), p.Serie, p.DataEmissao.toString(QStringLiteral("dd/MM/yyyy")), p.Chave);
    return t;
}

} // namespace nfce
