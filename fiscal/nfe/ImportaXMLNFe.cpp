// Import of a folder of issued NF-e XML files, and the parties and products of imported notes.
#include "ImportaXMLNFe.h"
#include "products/ClassificacaoTributaria.h"

#include "base/log/Log.h"
#include "catalogue/DMEstoque.h"
#include "core/data/Dados.h"
#include "dfe/ClienteSefaz.h"
#include "fiscal/nfce/ImportaXMLNFCe.h"
#include "platform/db/Database.h"
#include "products/CadastroProduto.h"
#include "registers/Documentos.h"

#include <QFile>
#include <QFileInfo>

#include <QScopeGuard>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace nfe {

using db::Decimal;

namespace {

// Documents on both sides of a comparison, such as the issuer's and the company's, pass through
// this so that punctuation does not make them differ.
QString so(const QString &s) { return nfce::SoLetrasEDigitos(s); }

QVariant dec(const Decimal &v) { return QVariant::fromValue(v); }
// A value absent from the XML is stored as zero, not as null.
QVariant dec(const dfe::Valor &v) { return QVariant::fromValue(v.value_or(Decimal())); }

const QString kSemGtin = QStringLiteral("SEM GTIN");

} // namespace

// An empty result means the document could not be formatted, and the callers test for that. tipo
// receives the kind of person, which Pessoa uses to pick the document check.
QString DocumentoFormatado(const QString &d, QString *tipo)
{
    return nfce::MascaraDocumento(d, tipo);
}

// The CNPJ wins over the CPF. With neither, the recipient counts as foreign and Pessoa looks for
// it by foreign id or by name.
TParteNota TParteNota::DoDestinatario(const dfe::Destinatario &d)
{
    TParteNota p;
    p.Documento = so(d.CNPJ.isEmpty() ? d.CPF : d.CNPJ);
    p.IdEstrangeiro = d.idEstrangeiro.trimmed();
    p.Estrangeiro = p.Documento.isEmpty();
    p.Nome = d.xNome;
    // The recipient's data brings no trade name here, so the name serves for both.
    p.Fantasia = d.xNome;
    p.IE = d.IE;
    if (d.ender)
        p.Endereco = *d.ender;
    return p;
}

TParteNota TParteNota::DoEmitente(const dfe::Emitente &e)
{
    TParteNota p;
    p.Documento = so(e.CNPJ.isEmpty() ? e.CPF : e.CNPJ);
    // An issuer is never taken as foreign, even without a document, so Pessoa always goes through
    // the document branch for it.
    p.Estrangeiro = false;
    p.Nome = e.xNome;
    p.Fantasia = e.xFant.isEmpty() ? e.xNome : e.xFant;
    p.IE = e.IE;
    p.Endereco = e.ender;
    return p;
}

TCadastrosImportacao::TCadastrosImportacao(TDados &dados, TDMEstoque &estoque) : d_(dados), estoque_(estoque) {}

// Finds the person or registers one inside the caller's transaction, and returns its code. A
// person already registered is returned as it is: neither the address from the XML nor the
// requested role is written to it. criada becomes true only after the insert.
int TCadastrosImportacao::Pessoa(const TParteNota &p, TPapelPessoa papel, db::Transaction &tx, bool *criada)
{
    if (criada)
        *criada = false;
    db::Query q(d_.Conexao, &tx);
    const bool cliente = papel == TPapelPessoa::Cliente;
    // This column name goes into the SQL text itself; it can only be one of these two constants.
    // Among rows with the same document it puts the one already holding the role first, and then
    // the lowest code.
    const QString preferido = cliente ? QStringLiteral("CLI") : QStringLiteral("FORN");
    QString tipo, documento;
    if (!p.Estrangeiro) {
        documento = DocumentoFormatado(p.Documento, &tipo);
        if (documento.isEmpty())
            throw ErroImportacaoXML(QStringLiteral("Documento da pessoa inválido (%1).").arg(p.Documento).toStdString());
        // Stored formatted by the register; a row typed in digits is the same person.
        q.exec(QStringLiteral("SELECT FIRST 1 CODIGO FROM PESSOA WHERE CNPJ = :F OR CNPJ = :D "
                              "ORDER BY CASE WHEN %1 = 'S' THEN 0 ELSE 1 END, CODIGO").arg(preferido),
               {{QStringLiteral("F"), documento}, {QStringLiteral("D"), p.Documento}});
    } else if (!p.IdEstrangeiro.isEmpty()) {
        tipo = QStringLiteral("JURÍDICA");
        q.exec(QStringLiteral("SELECT FIRST 1 CODIGO FROM PESSOA WHERE ID_ESTRANGEIRO = :I ORDER BY CODIGO"),
               {{QStringLiteral("I"), p.IdEstrangeiro}});
    } else {
        tipo = QStringLiteral("JURÍDICA");
        // Last resort for a foreigner without an id. The name is put through the same conversion
        // and cut at 100 as in the insert below, so a person registered by an earlier import is
        // found again.
        q.exec(QStringLiteral("SELECT FIRST 1 CODIGO FROM PESSOA WHERE UF = 'EX' AND COALESCE(ID_ESTRANGEIRO, '') = '' "
                              "AND RAZAO = :N ORDER BY CODIGO"),
               {{QStringLiteral("N"), nfce::TirarAcentos(p.Nome).toUpper().left(100)}});
    }
    if (q.next())
        return int(q.field(0).asInt());
    q.close();

    // The person register's document check.
    if (!p.Estrangeiro) {
        // Only a new person gets this far, so a document already in the register is accepted
        // without being checked again.
        const QString m = tipo == QStringLiteral("JURÍDICA") ? documentos::ValidarCNPJ(documento) : documentos::ValidarCPF(documento);
        if (!m.isEmpty())
            throw ErroImportacaoXML(QStringLiteral("%1 (%2)").arg(m, documento).toStdString());
    }
    const dfe::Endereco &e = p.Endereco;
    QString cep = so(e.CEP);
    // "1310100" becomes "01310100". The test for empty keeps a missing CEP from turning into eight
    // zeros.
    if (!cep.isEmpty())
        cep = cep.rightJustified(8, u'0').right(8);
    const QString ie = p.IE.trimmed();
    const QString nome = nfce::TirarAcentos(p.Nome).toUpper();
    const int codigo = d_.ProximoCodigoGerador(QStringLiteral("PESSOA"), QStringLiteral("CODIGO"), QStringLiteral("GEN_PESSOA_ID"), &tx);
    // Texts are cut to a fixed length before they are bound. A foreigner without a state gets
    // "EX", which is also what the search by name above requires.
    QVariantHash v{{QStringLiteral("EMP"), d_.idEmpresa},
                   {QStringLiteral("COD"), codigo},
                   {QStringLiteral("RAZAO"), nome.left(100)},
                   {QStringLiteral("FANT"), nfce::TirarAcentos(p.Fantasia).toUpper().left(50)},
                   {QStringLiteral("END"), nfce::TirarAcentos(e.xLgr).toUpper().left(50)},
                   {QStringLiteral("NUM"), e.nro.left(10)},
                   {QStringLiteral("BAI"), nfce::TirarAcentos(e.xBairro).toUpper().left(35)},
                   {QStringLiteral("MUN"), e.xMun.toUpper().left(35)},
                   {QStringLiteral("CODMUN"), e.cMun.toInt()},
                   {QStringLiteral("UF"), (p.Estrangeiro && e.UF.isEmpty() ? QStringLiteral("EX") : e.UF.toUpper()).left(2)},
                   {QStringLiteral("CEP"), cep},
                   {QStringLiteral("FONE"), e.fone.left(14)},
                   {QStringLiteral("CNPJ"), documento},
                   {QStringLiteral("IDE"), p.Estrangeiro ? QVariant(p.IdEstrangeiro.left(20)) : QVariant()},
                   {QStringLiteral("TIPO"), tipo},
                   {QStringLiteral("IE"), ie.left(20)},
                   // As the register requires: a contributor has a registration, anyone else none.
                   {QStringLiteral("ISENTO"), ie.isEmpty() || ie.toUpper() == QLatin1String("ISENTO") ? QStringLiteral("2") : QStringLiteral("0")},
                   {QStringLiteral("REGIME"), cliente ? QVariant(QStringLiteral("SIMPLES")) : QVariant()},
                   {QStringLiteral("CLI"), cliente ? QStringLiteral("S") : QStringLiteral("N")},
                   {QStringLiteral("FORN"), cliente ? QStringLiteral("N") : QStringLiteral("S")}};
    // The word "ISENTO" may arrive as the registration itself; it is blanked here, so that only
    // the indicator carries it.
    if (v.value(QStringLiteral("ISENTO")).toString() == QLatin1String("2"))
        v.insert(QStringLiteral("IE"), QString());
    // The new person gets the requested role alone, starts active with a zero limit, and has the
    // other roles set to 'N'.
    q.exec(QStringLiteral("INSERT INTO PESSOA (EMPRESA, CODIGO, RAZAO, FANTASIA, ENDERECO, NUMERO, BAIRRO, MUNICIPIO, CODMUN, UF, CEP, FONE1, "
                          "CNPJ, ID_ESTRANGEIRO, TIPO, IE, ATIVO, LIMITE, FATURA, CHEQUE, CCF, SPC, REGIME_TRIBUTARIO, ISENTO, CLI, ADM, "
                          "TRAN, FORN, FAB, FUN, DT_CADASTRO) VALUES (:EMP, :COD, :RAZAO, :FANT, :END, :NUM, :BAI, :MUN, :CODMUN, :UF, "
                          ":CEP, :FONE, :CNPJ, :IDE, :TIPO, :IE, 'S', 0, 'N', 'N', 'N', 'N', :REGIME, :ISENTO, :CLI, 'N', 'N', :FORN, "
                          "'N', 'N', CURRENT_DATE)"),
           v);
    if (criada)
        *criada = true;
    return codigo;
}

int TCadastrosImportacao::marcaPara(const QString &ncm, db::Transaction &tx)
{
    // The register asks for a brand: the newest product of the same NCM gives its own, else the
    // shop's first active brand.
    db::Query q(d_.Conexao, &tx);
    if (!ncm.isEmpty()) {
        // Products without a brand are filtered out, so a recent one lacking it does not hide an
        // older one that has it.
        q.exec(QStringLiteral("SELECT FIRST 1 FK_MARCA FROM PRODUTO WHERE EMPRESA = :E AND NCM = :N AND FK_MARCA > 0 ORDER BY CODIGO DESC"),
               {{QStringLiteral("E"), d_.idEmpresa}, {QStringLiteral("N"), ncm}});
        if (q.next())
            return int(q.field(0).asInt());
    }
    q.exec(QStringLiteral("SELECT MIN(CODIGO) FROM MARCA WHERE COALESCE(ATIVO, 'S') = 'S'"));
    // Zero stands for no brand; Produto then leaves the field as the new record had it.
    return q.next() ? int(q.field(0).asInt()) : 0;
}

// Finds the item's product or registers it inside the caller's transaction. Each search is looser
// than the one before: stored description, description without case and accents, then the GTIN
// alone. A product that is found keeps its own prices and taxation; the XML's values only fill a
// new one.
int TCadastrosImportacao::Produto(const dfe::Produto &p, db::Transaction &tx, bool *criado)
{
    if (criado)
        *criado = false;
    const QString descricao = nfce::DescricaoNormalizada(p.xProd);
    const QString ean = p.cEAN.trimmed();
    // Both an empty cEAN and the text "SEM GTIN" mean there is no barcode to search by. The
    // description then decides alone; with a GTIN, the first two searches require both to match.
    const bool comGtin = !ean.isEmpty() && ean.toUpper() != kSemGtin;
    db::Query q(d_.Conexao, &tx);
    QVariantHash pp{{QStringLiteral("D"), descricao}};
    const QString barra = comGtin ? QStringLiteral(" AND CODBARRA = :B") : QString();
    if (comGtin)
        pp.insert(QStringLiteral("B"), ean);
    // The stored form first (an index answers it), then any product typed by hand with accents or
    // in lower case: both sides compared without case and accents (an index of its own answers it).
    // The lowest code of the few rows an index finds (MIN, so no walk along the primary key).
    auto menor = [&q](const QString &sql, const QVariantHash &p) {
        q.exec(sql, p);
        // MIN over no rows still returns one row, holding null. Turning it into 0 lets the callers
        // below read the result as "not found" and go on to the next search.
        const int r = q.next() && !q.field(0).isNull() ? int(q.field(0).asInt()) : 0;
        q.close();
        return r;
    };
    if (int c = menor(QStringLiteral("SELECT MIN(CODIGO) FROM PRODUTO WHERE DESCRICAO = :D%1").arg(barra), pp))
        return c;
    if (int c = menor(QStringLiteral("SELECT MIN(CODIGO) FROM PRODUTO WHERE DESCRICAO COLLATE UNICODE_CI_AI = :D%1").arg(barra), pp))
        return c;
    // The register lets one product hold a GTIN: the item is that product.
    if (comGtin)
        if (int c = menor(QStringLiteral("SELECT MIN(CODIGO) FROM PRODUTO WHERE CODBARRA = :B"), {{QStringLiteral("B"), ean}}))
            return c;

    produtos::TCadastroProduto cad(d_, estoque_);
    cad.Novo();   // the company's default taxation
    const QString ncm = p.NCM.trimmed();
    cad.Definir(QStringLiteral("DESCRICAO"), descricao);
    // Stored as the XML brings it, so a product without a barcode may carry "SEM GTIN" here.
    cad.Definir(QStringLiteral("CODBARRA"), ean);
    cad.Definir(QStringLiteral("UNIDADE"), p.uCom.trimmed().left(6));
    // An empty NCM is not written, which keeps whatever Novo put there.
    if (!ncm.isEmpty())
        cad.Definir(QStringLiteral("NCM"), ncm);
    cad.Definir(QStringLiteral("CEST"), p.CEST.trimmed());
    // The note knows a single unit price, so sale price and cost both start from it.
    cad.DefinirNumero(QStringLiteral("PR_VENDA"), p.vUnCom);
    cad.DefinirNumero(QStringLiteral("PR_CUSTO"), p.vUnCom);
    cad.Definir(QStringLiteral("TIPO"), QStringLiteral("00-MERCADORIA PARA REVENDA"));
    cad.Definir(QStringLiteral("GRUPO"), 1);
    cad.DefinirNumero(QStringLiteral("QTD_MIN"), Decimal::fromInt(1));
    for (const char *s : {"ATIVO", "EFISCAL", "PAGA_COMISSAO"})
        cad.Definir(QLatin1String(s), QStringLiteral("S"));
    for (const char *n : {"REMEDIO", "GRADE", "COMBUSTIVEL", "IMPRIME_TICKET", "PRECO_VARIAVEL", "SERVICO", "COMPOSICAO", "RESTAUTANTE",
                          "CONTROLA_LOTE"})
        cad.Definir(QLatin1String(n), QStringLiteral("N"));
    cad.Definir(QStringLiteral("APLICACAO"), QString());
    cad.Definir(QStringLiteral("LOCALIZACAO"), QString());
    // The reform's classification of the company, as the rest of its default taxation.
    {
        const produtos::TPadraoReformaEmpresa reforma = produtos::PadraoReformaEmpresa(d_.Conexao, d_.idEmpresa, &tx);
        // Only fills gaps: a column that Novo already filled stays, and a company without a value
        // writes nothing.
        for (const auto &[coluna, valor] : {std::pair{QStringLiteral("CCLASSTRIB"), reforma.cClassTrib},
                                            std::pair{QStringLiteral("CST_IBS_CBS"), reforma.cstIbsCbs}})
            if (cad.Texto(coluna).trimmed().isEmpty() && !valor.isEmpty())
                cad.Definir(coluna, valor);
    }
    const int marca = marcaPara(ncm, tx);
    if (marca > 0)
        cad.Definir(QStringLiteral("FK_MARCA"), marca);
    // The register answers with a text, and empty means stored. A refusal has to become an
    // exception, because that is what makes Gravar undo the person and the products created
    // earlier for the same note.
    const QString recusa = cad.GravarNovoEm(tx);
    // Line breaks become spaces so the reason stays on one line. Passing both texts to a single
    // arg call keeps a "%2" inside a description from being replaced.
    if (!recusa.isEmpty())
        throw ErroImportacaoXML(QStringLiteral("Produto \"%1\" recusado pelo cadastro: %2")
                                    .arg(descricao, QString(recusa).replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\n', u' '))
                                    .toStdString());
    if (criado)
        *criado = true;
    return cad.Codigo();
}

QByteArray LerArquivoXML(const QString &caminho)
{
    QFile f(caminho);
    if (!f.open(QIODevice::ReadOnly))
        throw ErroImportacaoXML("Não foi possível ler o arquivo.");
    // Asks for one byte more than the limit: if it comes, the file is too large, and no more than
    // that was ever held in memory.
    const QByteArray xml = f.read(kTamanhoMaximoXMLNFe + 1);
    if (xml.size() > kTamanhoMaximoXMLNFe)
        throw ErroImportacaoXML("Arquivo com mais de 20 MB: não é um XML de NF-e.");
    return xml;
}

// Has three outcomes: true with nota filled, false for a document of another model, and an
// exception for anything that cannot be imported.
bool LerNFeAutorizada(const QByteArray &xml, dfe::NFeConferida &nota)
{
    const auto lida = dfe::leNFe(xml);
    if (!lida)
        throw ErroImportacaoXML("O arquivo não é um XML de NF-e.");
    // Decided before the authorisation check, so a consumer receipt in the folder is counted as
    // ignored and not as an error.
    if (lida->documento.ide.mod != dfe::Modelo::NFe)
        return false;
    // One note a file: what is stored is what the signature covers.
    if (xml.count("<infNFe") != 1)
        throw ErroImportacaoXML("O arquivo traz mais de uma NF-e.");
    // An empty reason means the note was accepted and nota was filled; otherwise the reason
    // becomes the file's error.
    const QString motivo = dfe::conferirNFeAutorizada(xml, *lida, nota);
    if (!motivo.isEmpty())
        throw ErroImportacaoXML(motivo.toStdString());
    return true;
}

// Parses and checks without the database, which allows it to run on the reader thread. A failure
// is kept as text in Erro and thrown again by Gravar on the thread that stores.
TArquivoPreparado PrepararXml(const QString &nome, const QByteArray &xml)
{
    TArquivoPreparado p;
    p.Nome = nome;
    p.Xml = xml;
    try {
        p.OutroModelo = !LerNFeAutorizada(xml, p.Nota);
    } catch (const std::exception &e) {
        p.Erro = TextoDaFalha(e);
    }
    return p;
}

// A file that cannot be read also yields an entry, with its name and error. ProcessarPasta depends
// on this: it waits for one entry per name, and an exception leaving the reader thread would end
// the program.
TArquivoPreparado PrepararArquivo(const QString &pasta, const QString &nome)
{
    try {
        return PrepararXml(nome, LerArquivoXML(pasta + QLatin1Char('/') + nome));
    } catch (const std::exception &e) {
        TArquivoPreparado p;
        p.Nome = nome;
        p.Erro = TextoDaFalha(e);
        return p;
    }
}

// Reading and checking run ahead on the reader thread while gravar and aposArquivo run on the
// calling one, in the order of nomes. The two threads share only the queue and the stop flag, both
// under the mutex.
void ProcessarPasta(const QString &pasta, const QStringList &nomes, const TGravarArquivo &gravar, TResultadoImportacaoXML &r,
                    const TAposArquivo &aposArquivo)
{
    // One reader thread for the whole run: the signature check keeps its certificate stores per
    // thread, and making them (the system's CA list) costs more than checking a note.
    std::mutex m;
    std::condition_variable cv;
    std::deque<TArquivoPreparado> prontos;
    bool parar = false;
    // At most four prepared files wait in the queue, plus one in the reader's hands. Without the
    // limit a slow database would let a whole folder of XML pile up in memory.
    constexpr std::size_t kAdiante = 4;
    std::thread leitor([&] {
        for (const QString &nome : nomes) {
            // Prepared before the lock is taken, so the calling thread can empty the queue
            // meanwhile.
            TArquivoPreparado p = PrepararArquivo(pasta, nome);
            std::unique_lock<std::mutex> l(m);
            // The stop flag is part of the condition; otherwise a reader waiting for room would
            // never wake after the consumer has left, and the join would hang.
            cv.wait(l, [&] { return parar || prontos.size() < kAdiante; });
            if (parar)
                return;
            prontos.push_back(std::move(p));
            cv.notify_all();
        }
    });
    // Runs on every way out, including an exception from aposArquivo. A std::thread destroyed
    // while still joinable ends the program, so the reader is told to stop and joined here. It is
    // declared after the queue and the mutex, which therefore outlive the thread.
    const auto fim = qScopeGuard([&] {
        {
            std::lock_guard<std::mutex> l(m);
            parar = true;
        }
        cv.notify_all();
        leitor.join();
    });
    for (int i = 0; i < nomes.size(); ++i) {
        TArquivoPreparado p;
        {
            std::unique_lock<std::mutex> l(m);
            // Cannot wait forever: the reader pushes exactly one entry per name unless told to
            // stop, and that happens only after this loop.
            cv.wait(l, [&] { return !prontos.empty(); });
            p = std::move(prontos.front());
            prontos.pop_front();
            // Wakes the reader if it was waiting for room. Both sides share one condition
            // variable, so each tests its own condition again.
            cv.notify_all();
        }
        // The lock is already released here, so the reader goes on preparing files during the
        // database work.
        ContarArquivo(p.Nome, [&] { return gravar(p); }, r);
        if (aposArquivo)
            aposArquivo(i, r);
    }
}

// Every file ends in one of three counters or as one line in Erros, made of the name, a bar and
// the reason. Catching here is what lets the rest of the folder continue after a bad file.
void ContarArquivo(const QString &nome, const std::function<TDesfechoArquivo()> &importar, TResultadoImportacaoXML &r)
{
    try {
        switch (importar()) {
        case TDesfechoArquivo::Importada:
            ++r.Importadas;
            break;
        case TDesfechoArquivo::JaExistente:
            ++r.JaExistentes;
            break;
        case TDesfechoArquivo::Ignorada:
            ++r.Ignoradas;
            break;
        }
    } catch (const std::exception &e) {
        r.Erros << nome + QLatin1Char('|') + TextoDaFalha(e);
    }
}

QString TextoDaFalha(const std::exception &e)
{
    return nfce::TextoDaFalha(e);
}

// --- the issued notes --------------------------------------------------------------------------

TImportadorXMLNFe::TImportadorXMLNFe(TDados &dados, TDMEstoque &estoque) : d_(dados), cadastros_(dados, estoque) {}

// The route for a single file: it prepares and stores on the same thread, and a failure reaches
// the caller as an exception.
TDesfechoArquivo TImportadorXMLNFe::ImportarArquivo(const QString &caminho)
{
    const QFileInfo f(caminho);
    return Gravar(PrepararArquivo(f.path(), f.fileName()));
}

// For XML already in memory. The name stays empty, since Gravar does not use it.
TDesfechoArquivo TImportadorXMLNFe::Importar(const QByteArray &xml)
{
    return Gravar(PrepararXml(QString(), xml));
}

// Stores one prepared note. The checks that need only the note and the company come first; then a
// single transaction covers the duplicate searches, the customer, the header and the items, so a
// note is stored whole or not at all.
TDesfechoArquivo TImportadorXMLNFe::Gravar(const TArquivoPreparado &p)
{
    // The failure was only recorded during preparation; thrown here, it is counted like one that
    // happens while storing.
    if (!p.Erro.isEmpty())
        throw ErroImportacaoXML(p.Erro.toStdString());
    if (p.OutroModelo)
        return TDesfechoArquivo::Ignorada;
    const dfe::NFeConferida &n = p.Nota;
    const QByteArray &xml = p.Xml;
    const dfe::Documento &doc = n.lida.documento;
    db::Connection &c = d_.Conexao;
    // Read once and kept for the following files. The commit closes this read before the note's
    // own transaction starts.
    if (cnpjEmpresa_.isEmpty()) {
        cnpjEmpresa_ = so(c.scalar(QStringLiteral("SELECT CNPJ FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), d_.idEmpresa}}).toString());
        c.commit();
    }
    const QString &cnpjEmpresa = cnpjEmpresa_;
    const QString emitente = so(doc.emitente.CNPJ.isEmpty() ? doc.emitente.CPF : doc.emitente.CNPJ);
    // The test for empty matters when the company has no CNPJ either: two empty texts would
    // otherwise compare as equal.
    if (emitente.isEmpty() || emitente != cnpjEmpresa)
        throw ErroImportacaoXML(QStringLiteral("O emitente (%1) não é a empresa ativa.").arg(DocumentoFormatado(emitente).isEmpty() ? emitente : DocumentoFormatado(emitente))
                                    .toStdString());
    // The issuer field is only text in the file, so the certificate that signed it has to belong
    // to the company too. The message depends on whether the certificate carries a CNPJ at all.
    if (!dfe::assinadaPelaRaiz(n.assinatura, cnpjEmpresa))
        throw ErroImportacaoXML((n.assinatura.cnpj.isEmpty()
                                     ? QStringLiteral("O certificado que assinou a NF-e não traz CNPJ: não é da empresa ativa.")
                                     : QStringLiteral("O certificado que assinou a NF-e (CNPJ %1) não é da empresa ativa.").arg(n.assinatura.cnpj))
                                    .toStdString());
    // Refused before the transaction, because the customer is built from the recipient further on.
    if (!doc.dest)
        throw ErroImportacaoXML("A NF-e não traz destinatário.");

    std::unique_ptr<db::Transaction> tx = c.newTransaction();
    tx->start();
    try {
        db::Query q(c, tx.get());
        // A key already here (the system's own note, a cancelled one, an earlier import) stays as it is.
        q.exec(QStringLiteral("SELECT FIRST 1 CODIGO FROM NFE_MASTER WHERE CHAVE = :K"), {{QStringLiteral("K"), n.lida.chave}});
        if (q.next()) {
            // Nothing was written, so the transaction is simply closed. Running the same folder
            // twice therefore counts its notes as already existing and changes nothing.
            q.close();
            tx->rollback();
            return TDesfechoArquivo::JaExistente;
        }
        const QString serie = QString::number(doc.ide.serie);
        // The key is unknown at this point, so the same number and series can only belong to a
        // different note. That is a conflict to report, not a repeated import.
        q.exec(QStringLiteral("SELECT FIRST 1 CODIGO FROM NFE_MASTER WHERE FKEMPRESA = :E AND MODELO = '55' AND SERIE = :S AND NUMERO = :N"),
               {{QStringLiteral("E"), d_.idEmpresa}, {QStringLiteral("S"), serie}, {QStringLiteral("N"), doc.ide.nNF}});
        if (q.next())
            throw ErroImportacaoXML(QStringLiteral("Já existe a NF-e número %1 série %2 desta empresa com outra chave (código %3).")
                                        .arg(doc.ide.nNF).arg(serie).arg(q.field(0).asInt())
                                        .toStdString());
        q.close();

        // The customer comes before the header, which stores its code. It shares the transaction,
        // so a person created for a note that fails later disappears with it.
        const int cliente = cadastros_.Pessoa(TParteNota::DoDestinatario(*doc.dest), TPapelPessoa::Cliente, *tx);
        const int codigo = d_.ProximoCodigoGerador(QStringLiteral("NFE_MASTER"), QStringLiteral("CODIGO"), QStringLiteral("GEN_NFE_MASTER_ID"),
                                                   tx.get());
        const dfe::TotaisICMS &t = doc.total.icms;
        // A note without a valid departure time uses its time of issue.
        const QDateTime saida = doc.ide.dhSaiEnt.isValid() ? doc.ide.dhSaiEnt : doc.ide.dhEmi;
        // Taken from the first item only; a note without items stores null.
        const QString cfopCabecalho = doc.det.empty() ? QString() : TDados::SoNumero(doc.det.front().prod.CFOP);
        // State '2' is the one the editor labels TRANSMITIDA: it can be mirrored and printed, but
        // neither saved nor sent again. The totals are the XML's own and are not worked out from
        // the items.
        q.exec(QStringLiteral("INSERT INTO NFE_MASTER (CODIGO, CHAVE, SITUACAO, FKEMPRESA, FK_CAIXA, FK_USUARIO, FK_VENDEDOR, ID_EMITENTE, "
                              "ID_CLIENTE, FLAG, DATA_EMISSAO, DATA_SAIDA, HORA_EMISSAO, HORA_SAIDA, NUMERO, MODELO, SERIE, PROTOCOLO, "
                              "SUBTOTAL, DESCONTO, FRETE, SEGURO, OUTROS, TOTAL, BASEICMS, TOTALICMS, TOTALICMSPIS, TOTALICMSCOFINS, XML, "
                              "CFOP, MOVIMENTO) "
                              "VALUES (:C, :K, '2', :E, 1, :U, 1, :E, :CLI, 'N', :D, :D, :H, :H, :N, '55', :S, :P, :VPROD, :VDESC, :VFRETE, "
                              ":VSEG, :VOUTRO, :VNF, :VBC, :VICMS, :VPIS, :VCOF, :XML, :CFOP, :MOV)"),
               {{QStringLiteral("C"), codigo}, {QStringLiteral("K"), n.lida.chave}, {QStringLiteral("E"), d_.idEmpresa},
                {QStringLiteral("U"), d_.idUsuario}, {QStringLiteral("CLI"), cliente}, {QStringLiteral("D"), doc.ide.dhEmi.date()},
                {QStringLiteral("H"), saida.time()}, {QStringLiteral("N"), doc.ide.nNF}, {QStringLiteral("S"), serie},
                {QStringLiteral("P"), n.lida.protocolo.trimmed()}, {QStringLiteral("VPROD"), dec(t.vProd)},
                {QStringLiteral("VDESC"), dec(t.vDesc)}, {QStringLiteral("VFRETE"), dec(t.vFrete)}, {QStringLiteral("VSEG"), dec(t.vSeg)},
                {QStringLiteral("VOUTRO"), dec(t.vOutro)}, {QStringLiteral("VNF"), dec(t.vNF)}, {QStringLiteral("VBC"), dec(t.vBC)},
                {QStringLiteral("VICMS"), dec(t.vICMS)}, {QStringLiteral("VPIS"), dec(t.vPIS)}, {QStringLiteral("VCOF"), dec(t.vCOFINS)},
                {QStringLiteral("XML"), QString::fromUtf8(xml)},
                // The note's operation as the editor keeps it: the first item's CFOP and the
                // direction of the note, so a note brought in can be copied and listed like ours.
                {QStringLiteral("CFOP"), cfopCabecalho.isEmpty() ? QVariant() : QVariant(cfopCabecalho)},
                {QStringLiteral("MOV"), doc.ide.tpNF == 0 ? QStringLiteral("E") : QStringLiteral("S")}});
        int item = 0;
        for (const dfe::Item &it : doc.det) {
            // Items are numbered from 1 by their position in the note.
            ++item;
            const dfe::Produto &p = it.prod;
            const dfe::ICMS &icms = it.imposto.icms;
            // Searches in the same transaction, so when a new product appears on two items of the
            // note, the second finds the one registered for the first.
            const int produto = cadastros_.Produto(p, *tx);
            const int detalhe = d_.ProximoCodigoGerador(QStringLiteral("NFE_DETALHE"), QStringLiteral("CODIGO"),
                                                        QStringLiteral("GEN_NFE_DETALHE_ID"), tx.get());
            const dfe::ContribuicaoSocial &pis = it.imposto.pis, &cof = it.imposto.cofins;
            // The taxes are copied as the note declares them, with nothing calculated again. CST
            // is stored with the origin in front, so origin 0 and CST 00 give "000", while CSOSN
            // goes without it. Whichever of the two the item lacks is stored as null.
            q.exec(QStringLiteral("INSERT INTO NFE_DETALHE (CODIGO, FKNFE, ID_PRODUTO, ITEM, NCM, CFOP, PRECO, TOTAL, UNIDADE, QTD, COD_BARRA, "
                                  "DESCONTO, FRETE, DESPESAS, SEGURO, BLOQUEADO, GERA_ES, CST, CSOSN, BASE_ICMS, ALIQ_ICMS, VALOR_ICMS, "
                                  "CST_PIS, BASE_PIS_ICMS, ALIQ_PIS_ICMS, VALOR_PIS_ICMS, CST_COFINS, BASE_COFINS_ICMS, ALIQ_COFINS_ICMS, "
                                  "VALOR_COFINS_ICMS, DESCRICAO) VALUES (:C, :M, :P, :ITEM, :NCM, :CFOP, :PRECO, :TOTAL, :UN, :QTD, :B, :VDESC, "
                                  ":VFRETE, :VOUTRO, :VSEG, 'S', 'N', :CST, :CSOSN, :VBC, :PICMS, :VICMS, :CSTPIS, :VBCPIS, :PPIS, :VPIS, "
                                  ":CSTCOF, :VBCCOF, :PCOF, :VCOF, :DESCR)"),
                   {{QStringLiteral("C"), detalhe}, {QStringLiteral("M"), codigo}, {QStringLiteral("P"), produto},
                    {QStringLiteral("ITEM"), item}, {QStringLiteral("NCM"), p.NCM}, {QStringLiteral("CFOP"), p.CFOP},
                    {QStringLiteral("PRECO"), dec(p.vUnCom)}, {QStringLiteral("TOTAL"), dec(p.vProd)}, {QStringLiteral("UN"), p.uCom},
                    {QStringLiteral("QTD"), dec(p.qCom)}, {QStringLiteral("B"), p.cEAN}, {QStringLiteral("VDESC"), dec(p.vDesc)},
                    {QStringLiteral("VFRETE"), dec(p.vFrete)}, {QStringLiteral("VOUTRO"), dec(p.vOutro)},
                    {QStringLiteral("VSEG"), dec(p.vSeg)},
                    {QStringLiteral("CST"), icms.CST.isEmpty() ? QVariant() : QVariant(icms.orig + icms.CST)},
                    {QStringLiteral("CSOSN"), icms.CSOSN.isEmpty() ? QVariant() : QVariant(icms.CSOSN)},
                    {QStringLiteral("VBC"), dec(icms.vBC)}, {QStringLiteral("PICMS"), dec(icms.pICMS)},
                    {QStringLiteral("VICMS"), dec(icms.vICMS)}, {QStringLiteral("CSTPIS"), pis.CST}, {QStringLiteral("VBCPIS"), dec(pis.vBC)},
                    {QStringLiteral("PPIS"), dec(pis.aliquota)}, {QStringLiteral("VPIS"), dec(pis.valor)},
                    {QStringLiteral("CSTCOF"), cof.CST}, {QStringLiteral("VBCCOF"), dec(cof.vBC)},
                    {QStringLiteral("PCOF"), dec(cof.aliquota)}, {QStringLiteral("VCOF"), dec(cof.valor)},
                    // The item as the note names it, as the editor and the DANFE show an item.
                    {QStringLiteral("DESCR"), p.xProd.trimmed().left(120)}});
        }
        tx->commit();
    } catch (...) {
        // Also reached by the number conflict and by refusals from the person and product
        // registers. The exception goes on unchanged, so ContarArquivo records its reason.
        tx->rollback();
        throw;
    }
    return TDesfechoArquivo::Importada;
}

// Counts a single file into a result the caller keeps. It writes no summary to the log; Registrar
// does that.
void TImportadorXMLNFe::ProcessarArquivo(const QString &pasta, const QString &nome, TResultadoImportacaoXML &r)
{
    ContarArquivo(nome, [&] { return ImportarArquivo(pasta + QLatin1Char('/') + nome); }, r);
}

// Runs a whole folder: IniciarExecucao comes before the first file and the summary is logged after
// the last. Failures of single files come back inside the result.
TResultadoImportacaoXML TImportadorXMLNFe::Processar(const QString &pasta, const QStringList &nomes, const TAposArquivo &aposArquivo)
{
    TResultadoImportacaoXML r;
    IniciarExecucao();
    // Gravar runs on this thread, so the object's connection and its cached CNPJ are not touched
    // by the reader.
    ProcessarPasta(pasta, nomes, [this](const TArquivoPreparado &p) { return Gravar(p); }, r, aposArquivo);
    Registrar(r);
    return r;
}

// The log also counts files of another model, which the final message leaves out.
void TImportadorXMLNFe::Registrar(const TResultadoImportacaoXML &r)
{
    TLog::Info(QStringLiteral("NFe"), QStringLiteral("importar XML de NF-e"),
               QStringLiteral("importadas %1, já existentes %2, de outro modelo %3, com erro %4")
                   .arg(r.Importadas).arg(r.JaExistentes).arg(r.Ignoradas).arg(r.Erros.size()));
}

QString TImportadorXMLNFe::MensagemFinal(const TResultadoImportacaoXML &r)
{
    // Any file already present or in error switches to the detailed text, so the short one appears
    // only when neither happened.
    if (r.JaExistentes == 0 && r.Erros.isEmpty())
        return QStringLiteral("NF-e Importado com sucesso!");
    return QStringLiteral("NF-e importadas: %1. Já existentes: %2. Com erro: %3 (veja a aba Erros).")
        .arg(r.Importadas).arg(r.JaExistentes).arg(r.Erros.size());
}

} // namespace nfe
