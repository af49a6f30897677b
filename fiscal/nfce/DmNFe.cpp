/*
 * Carries out the fiscal work of NF-e and NFC-e with the tax authority: consulting, cancelling,
 * correcting, voiding numbers, printing, mailing and settling sends that got no reply. An
 * operation first calls ConfiguraNFe, which loads the company's parameters into cfg_; Cliente and
 * Certificado then read cfg_, so that order matters. The authority answers with a status code, and
 * only the codes listed in each method let a row or a file change. cfg_ and the cached certificate
 * belong to the object, so a call for another document type replaces the settings of the call
 * before.
 */
#include "DmNFe.h"

#include "dfe/ClienteMDFe.h"
#include "TransmissorNFCe.h"

#include "platform/crypt/Segredo.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "base/util/ERPUtils.h"
#include "base/dialogo/Dialogo.h"
#include "dfe/Assinador.h"
#include "dfe/Chave.h"
#include "dfe/EnderecosSefaz.h"
#include "dfe/QrCode.h"
#include "dfe/DanfeNFCe.h"
#include "dfe/Mensagens.h"
#include "dfe/ValidadorSchema.h"
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/mail/EnvioSMTP.h"
#include "PosPrinter.h"
#include "core/cash/ImpressoraTerminal.h"

#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <atomic>
#include <optional>
#include <libxml/tree.h>
#include <stdexcept>

namespace {

// Being noreturn, it can close a function that must return a value, as in Inutilizar and
// CancelaNFe. toStdString writes UTF-8, so handlers read what() back with fromUtf8 to keep the
// accents.
[[noreturn]] void falha(const QString &texto) { throw std::runtime_error(texto.toStdString()); }

// Letters are kept and raised to upper case, not only digits, so a CNPJ containing letters passes
// through whole. "12.345-a" becomes "12345A".
QString soLetrasEDigitos(const QString &s)
{
    QString r;
    for (QChar c : s)
        if (c.isLetterOrNumber())
            r += c.toUpper();
    return r;
}

// The comparison is exact and case matters: "NFCE" or "nfce" counts as not being an NFC-e in every
// method that asks here.
bool ehNFCe(const QString &Tipo) { return Tipo == u"NFCe"; }

} // namespace

// Two conditions must hold: the company's flag is S, and RESPONSAVEL_TECNICO has a row. Otherwise
// the result is empty. The responsible person is not tied to the company: the row with the lowest
// CODIGO serves every company whose flag is on.
std::optional<dfe::ResponsavelTecnico> ResponsavelTecnicoDaEmpresa(db::Connection &conexao, int empresa)
{
    db::Query e(conexao);
    e.exec(QStringLiteral("SELECT RESPONSAVEL_TECNICO FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), empresa}});
    const bool resp = e.next() && e.field(0).asString().trimmed().toUpper() == u"S";
    e.close();
    if (!resp)
        return std::nullopt;
    db::Query r(conexao);
    r.exec(QStringLiteral("SELECT FIRST 1 CNPJ, NOME, EMAIL, TELEFONE, IDCSRT, CSRT FROM RESPONSAVEL_TECNICO ORDER BY CODIGO"));
    std::optional<dfe::ResponsavelTecnico> t;
    if (r.next()) {
        t.emplace();
        t->CNPJ = soLetrasEDigitos(r.field(0).asString());
        t->xContato = r.field(1).asString().trimmed();
        t->email = r.field(2).asString().trimmed();
        t->fone = soLetrasEDigitos(r.field(3).asString());
        t->idCSRT = r.field(4).asString().trimmed().toInt();
        // The CSRT is stored in a protected form and becomes readable only here, so the returned
        // structure must not go to the log as it is.
        t->CSRT = cripto::revelarSegredo(r.field(5).asString().trimmed());
    }
    r.close();
    return t;
}

// ConfiguraNFe writes this text to the log each time it runs, so the passwords and the CSC are
// left out and only the certificate's path is shown.
QString TConfigFiscal::Resumo() const
{
    return QStringLiteral("tipo=%1 uf=%2 ambiente=%3 tls=%4 certificado=%5")
        .arg(Tipo, UF, Ambiente == dfe::Ambiente::Producao ? QStringLiteral("producao") : QStringLiteral("homologacao"),
             Tls == dfe::VersaoTls::Tls13 ? QStringLiteral("1.3") : QStringLiteral("1.2"), CaminhoCertificado);
}

TdmNFe::TdmNFe(TDados &dados) : d_(dados) {}
TdmNFe::~TdmNFe() = default;

// Accepts seconds or milliseconds in the same column: 5 becomes 5000, while 1500 stays as it is.
// The border is 1000, so 999 is still read as seconds and gives 999000.
int TdmNFe::ConverteTempo(int valor) { return valor < 1000 ? valor * 1000 : valor; }

// The result is the position in the list, so the order of the names is part of the contract:
// "pc850" gives 2. An unknown name, or one in another case, gives -1.
int TdmNFe::StrToPaginaCodigo(const QString &texto)
{
    static const QStringList nomes = {"pcNone", "pc437", "pc850", "pc852", "pc860", "pcUTF8", "pc1252"};
    return int(nomes.indexOf(texto));
}

// ConfiguraNFe has to run before Cliente, which builds its configuration from cfg_. The reference
// kept here points at cfg_ itself and stays usable because Cliente does not reload it.
void TdmNFe::ConfigurarComponenteNFCe(nfce::TComponenteNFCe &componente)
{
    const TConfigFiscal &cfg = ConfiguraNFe(QStringLiteral("NFCe"));
    componente.Config = Cliente().config();
    componente.Csc = cfg.Csc;
    componente.EmpresaConfigurada = d_.idEmpresa;
    componente.Configurado = true;
}

// Builds a complete new configuration from the company's row and puts it in cfg_ at the end, so an
// exception on the way leaves the former one in place. The reference returned is to cfg_: the next
// call, for whatever type, changes what it shows. Evento matters only for choosing the events
// folder.
const TConfigFiscal &TdmNFe::ConfiguraNFe(const QString &Tipo, const QString &Evento)
{
    db::Query q(d_.Conexao);
    q.exec(QStringLiteral("SELECT * FROM VENDAS_PARAMETROS WHERE EMPRESA = :E"), {{QStringLiteral("E"), d_.idEmpresa}});
    if (!q.next())
        falha(QStringLiteral("Configure os parâmetros para emissão do NFe/NFCe!"));
    auto txt = [&q](const char *c) { return q.field(QString::fromLatin1(c)).asString().trimmed(); };
    auto sim = [&](const char *c) { return txt(c).toUpper() == u"S"; };
    TConfigFiscal c;
    c.Tipo = Tipo;
    c.Evento = Evento;
    c.Modelo = ehNFCe(Tipo) ? dfe::Modelo::NFCe : dfe::Modelo::NFe;
    c.FormatoAlerta = txt("FORMATOALERTA");
    c.VersaoNFe = int(q.field(QStringLiteral("VERSAONFE")).asInt());
    // The QR code version and the CSC are read for NFC-e only. For other types they keep the
    // initial values of the structure, not those of an earlier NFC-e configuration, because c
    // starts fresh.
    if (ehNFCe(Tipo)) {
        c.VersaoQrCode = int(q.field(QStringLiteral("VERSAOQRCODE")).asInt());
        c.Csc.id = txt("IDTOKEN").toInt();
        c.Csc.codigo = cripto::revelarSegredo(txt("TOKEN"));
    }
    c.TipoEmissao = int(q.field(QStringLiteral("TIPO_EMISSAO")).asInt());
    c.CryptLib = txt("CRYPTLIB");
    c.HttpLib = txt("HTTPLIB");
    c.XmlSign = txt("XMLSIGN");
    c.SslTipo = q.field(QStringLiteral("SSL_TIPO")).isNull() ? 0 : int(q.field(QStringLiteral("SSL_TIPO")).asInt());
    if (c.SslTipo >= 1 && c.SslTipo <= 4) {
        // SSLv2 to TLS 1.1 are refused by the authorities and by us: TLS 1.2 is the floor.
        static std::atomic<bool> avisado{false};
        // exchange returns the former value, so only the first call in the life of the program
        // logs the warning, although the configuration is loaded many times.
        if (!avisado.exchange(true))
            TLog::Aviso(QStringLiteral("Fiscal"), QStringLiteral("protocolo TLS"),
                        QStringLiteral("SSL_TIPO %1 pede um protocolo abaixo de TLS 1.2; usado TLS 1.2").arg(c.SslTipo));
    }
    // Only 6 selects TLS 1.3. A null column, 0, 5 or any other number gives TLS 1.2.
    c.Tls = c.SslTipo == 6 ? dfe::VersaoTls::Tls13 : dfe::VersaoTls::Tls12;
    c.SenhaCertificado = cripto::revelarSegredo(txt("SENHACERTIFICADO"));
    c.CaminhoCertificado = txt("CAMINHO_CERTIFICADO");
    c.NumeroSerieCertificado = txt("NUMEROSERIECERTFICADO");
    c.UF = txt("UF").toUpper();
    // Zero is production and any other number is homologation. The choice reaches both the address
    // of the authority and the documents built from cfg_.
    c.Ambiente = q.field(QStringLiteral("AMBIENTE")).asInt() == 0 ? dfe::Ambiente::Producao : dfe::Ambiente::Homologacao;
    c.Visualizar = sim("VISUALIZAR");
    c.SalvarSoap = sim("SALVARSOAP");
    c.AjustarAuto = sim("AJUSTARAUTO");
    // A null column leaves the field as TConfigFiscal initialises it, which differs from a stored
    // zero: zero is written as zero. The flag is on for the two durations and off for the number
    // of attempts, which must not be multiplied by 1000.
    auto tempo = [&](const char *coluna, int &destino, bool converte) {
        if (q.field(QString::fromLatin1(coluna)).isNull())
            return;   // the current value stays in force
        const int v = int(q.field(QString::fromLatin1(coluna)).asInt());
        destino = converte ? ConverteTempo(v) : v;
    };
    tempo("AGUARDAR", c.AguardarMs, true);
    tempo("TENTATIVAS", c.Tentativas, false);
    tempo("INTERVALO", c.IntervaloMs, true);
    c.ProxyHost = txt("PROXY_HOST");
    c.ProxyPorta = txt("PROXY_PORTA");
    c.ProxyUsuario = txt("PROXY_USUARIO");
    c.ProxySenha = cripto::revelarSegredo(txt("PROXY_SENHA"));
    c.Literal = sim("LITERAL");
    c.PastaSchemas = txt("PATHSCHEMAS");
    c.PastaPdfNFCe = txt("PATHPDF");
    c.PastaPdfNFe = txt("PATHPDF_NFE");
    c.Logo = txt("LOGOMARCA");
    const QString evento = Evento.toUpper();
    if (ehNFCe(Tipo)) {
        c.PastaGeral = txt("PATHSALVAR");
        c.PastaDocumentos = txt("PATHNFE");
        c.PastaInutilizacao = txt("PATHINUTI");
        // An NFC-e cancellation and a correction share one folder. The NF-e branch below separates
        // them, and in both branches any other event goes to the general events folder.
        c.PastaEventos = evento == u"CANCELAMENTO" || evento == u"CCE" ? txt("PATHCAN") : txt("PATHEVENTO");
    } else if (Tipo == u"NFe") {
        c.PastaGeral = txt("PATHSALVARNFE");
        c.PastaDocumentos = txt("PATHENVIADA_NFE");
        c.PastaInutilizacao = txt("PATHINUTI_NFE");
        c.PastaEventos = evento == u"CANCELAMENTO" ? txt("PATHCAN_NFE")
                         : evento == u"CCE"        ? txt("PATHCCE_NFE")
                                                   : txt("PATHEVENTO_NFE");
    } else {
        // A type that is neither NFCe nor NFe inherits the folders of the previous configuration.
        // This works because cfg_ still holds the old values here; it is replaced only further
        // down.
        c.PastaGeral = cfg_.PastaGeral;
        c.PastaDocumentos = cfg_.PastaDocumentos;
        c.PastaInutilizacao = cfg_.PastaInutilizacao;
        c.PastaEventos = cfg_.PastaEventos;
    }
    q.close();

    c.RespTec = ResponsavelTecnicoDaEmpresa(d_.Conexao, d_.idEmpresa);
    // The schema test, the folder setting and the log below read cfg_, so the new configuration
    // must be in place before them.
    cfg_ = c;
    // The company's schema folder when it holds the package, else the one beside the programs (never
    // the folder of a company configured before).
    const bool pastaPropria = !cfg_.PastaSchemas.isEmpty()
        && QFileInfo(QDir(cfg_.PastaSchemas).filePath(QStringLiteral("nfe_v4.00.xsd"))).exists();
    dfe::defineDiretorioSchemas(pastaPropria ? cfg_.PastaSchemas : QString());
    TLog::Passo(QStringLiteral("Fiscal"), QStringLiteral("ConfiguraNFe"), cfg_.Resumo());
    return cfg_;
}

// With no version given, the one of the running executable is read. Without a QCoreApplication
// there is no path to ask for, and the empty text goes on to verProcDaVersao.
QString TdmNFe::VerProc(const QString &versao)
{
    const QString v = versao.isEmpty() && QCoreApplication::instance()
        ? TDados::GetBuildInfo(QCoreApplication::applicationFilePath())
        : versao;
    return dfe::verProcDaVersao(v);
}

// The path is base folder, then the CNPJ's digits, then year and month as six digits. For
// "12.345.678/0001-95" the middle level is "12345678000195". A CNPJ without digits adds no level,
// so the month folder stands directly under the base. Nothing is created on disk here.
QString TdmNFe::PastaXmlAutorizada(const QString &pastaBase, const QString &cnpj, const QDate &emissao)
{
    QString digitos;
    for (const QChar ch : cnpj)
        if (ch >= u'0' && ch <= u'9')
            digitos += ch;
    QDir d(pastaBase);
    if (!digitos.isEmpty())
        d.setPath(d.filePath(digitos));
    return d.filePath(emissao.toString(QStringLiteral("yyyyMM")));
}

// Returns the full path of the file written. An empty base folder means the company keeps no
// files, and gives an empty text instead of an error; a bad key or a failed write throws.
QString TdmNFe::GravaXmlAutorizado(const QString &pastaBase, const QString &cnpj, const QDate &emissao,
                                   const QString &chave, const QByteArray &xml)
{
    if (pastaBase.trimmed().isEmpty())
        return {};
    // The file is named by the access key alone: anything else never reaches a path.
    if (!dfe::chaveValida(chave))
        throw std::runtime_error(QStringLiteral("chave de acesso inválida para o nome do arquivo: \"%1\"").arg(chave).toStdString());
    const QString pasta = PastaXmlAutorizada(pastaBase, cnpj, emissao.isValid() ? emissao : QDate::currentDate());
    // QSaveFile writes to a temporary file and puts it under the final name at commit. A write
    // that fails halfway leaves an earlier XML of the same key untouched.
    QSaveFile f(QDir(pasta).filePath(chave + QStringLiteral("-nfe.xml")));
    // The order counts: the folder must exist before open, and commit comes last because only then
    // does the file take its name. The first step that fails stops the rest.
    if (!QDir().mkpath(pasta) || !f.open(QIODevice::WriteOnly) || f.write(xml) < 0 || !f.commit())
        throw std::runtime_error(QStringLiteral("não foi possível gravar %1: %2").arg(f.fileName(), f.errorString()).toStdString());
    return f.fileName();
}

// Loads the PFX once and keeps it while the path and the file's modification time stay the same,
// so a renewed certificate saved over the old one is picked up without a restart. The path and
// time are noted only after a successful load, so a failed one is tried again on the next call.
dfe::Certificado TdmNFe::Certificado()
{
    if (cfg_.CaminhoCertificado.isEmpty()) {
        if (!cfg_.NumeroSerieCertificado.isEmpty())
            falha(QStringLiteral("O certificado está informado só pelo número de série (%1). Este sistema usa o "
                                 "certificado A1: informe o arquivo PFX e a senha dele nas configurações fiscais.")
                      .arg(cfg_.NumeroSerieCertificado));
        falha(QStringLiteral("Informe o arquivo PFX do certificado A1 e a senha dele nas configurações fiscais."));
    }
    const QDateTime data = QFileInfo(cfg_.CaminhoCertificado).lastModified();
    if (!cert_ || certCaminho_ != cfg_.CaminhoCertificado || certData_ != data) {
        cert_ = dfe::CertificadoA1::carregaPfx(cfg_.CaminhoCertificado, cfg_.SenhaCertificado);
        certCaminho_ = cfg_.CaminhoCertificado;
        certData_ = data;
    }
    return cert_;
}


// Reports only a real disagreement. An unknown company, a company without a parameters row (the
// LEFT JOIN gives a null UF) and a blank UF on either side all return an empty text, which Cliente
// takes as permission to go on.
QString TdmNFe::DivergenciaUF(db::Connection &c, int empresa)
{
    db::Query q(c);
    q.exec(QStringLiteral("SELECT FIRST 1 E.UF, P.UF FROM EMPRESA E LEFT JOIN VENDAS_PARAMETROS P ON P.EMPRESA = E.CODIGO "
                          "WHERE E.CODIGO = :E"),
           {{QStringLiteral("E"), empresa}});
    if (!q.next())
        return {};
    const QString ufEmpresa = q.field(0).asString().trimmed().toUpper(), ufFiscal = q.field(1).asString().trimmed().toUpper();
    if (ufEmpresa.isEmpty() || ufFiscal.isEmpty() || ufEmpresa == ufFiscal)
        return {};
    return QStringLiteral("O estado das configurações fiscais (UF %1) não é o da empresa (%2). Corrija a UF em Config. Fiscais: "
                          "nenhum documento fiscal é transmitido enquanto os dois forem diferentes.")
        .arg(ufFiscal, ufEmpresa);
}

// Needs cfg_ filled by ConfiguraNFe. Each call builds a new client and repeats the state check and
// the certificate lookup, so a method that calls it twice, such as CancelaNFe, checks twice. It
// throws when the states differ or the certificate cannot be loaded, before anything is sent.
dfe::ClienteSefaz TdmNFe::Cliente()
{
    // A document never goes to the authority of a state the company is not in.
    if (const QString uf = DivergenciaUF(d_.Conexao, d_.idEmpresa); !uf.isEmpty()) {
        TLog::Aviso(QStringLiteral("Fiscal"), QStringLiteral("UF das configuracoes fiscais"), uf);
        falha(uf);
    }
    dfe::ConfigSefaz s;
    // Homologation only: a test authority named beside the program.
    AplicarEnderecosHomologacao(d_.PastaPrograma(), cfg_.UF, cfg_.Modelo, cfg_.Ambiente);
    // The system's list, and besides it the CAs of EnderecosSefaz.ini (the authority's own chain).
    s.caBundle = CadeiaCertificados;
    s.caAdicionais = CAsConfiaveis(d_.PastaPrograma(), cfg_.Ambiente);
    s.uf = cfg_.UF;
    s.modelo = cfg_.Modelo;
    s.ambiente = cfg_.Ambiente;
    s.certificado = Certificado();
    s.tlsMinimo = cfg_.Tls;
    s.tempoLimiteMs = TempoLimiteMs;
    s.aguardarMs = cfg_.AguardarMs;
    s.tentativas = cfg_.Tentativas;
    s.intervaloMs = cfg_.IntervaloMs;
    s.proxyHost = cfg_.ProxyHost;
    // A blank or non-numeric port becomes 0.
    s.proxyPorta = cfg_.ProxyPorta.toInt();
    s.proxyUsuario = cfg_.ProxyUsuario;
    s.proxySenha = cfg_.ProxySenha;
    return dfe::ClienteSefaz(s);
}

// Writes all six columns on every call, so a caller must pass the values it wants kept:
// RecuperaNFe passes no cancellation XML and the column goes to null. The commit ends the
// transaction of the shared connection, and with it any work a caller had left open there.
void TdmNFe::AtualizaNota(bool nfce, const QString &chave, const QString &protocolo, const QString &xml,
                          const QString &xmlCancelamento, const QString &situacao, const QString &flag, int codigo)
{
    d_.Conexao.execute(QStringLiteral("UPDATE %1 SET CHAVE = :CHAVE, PROTOCOLO = :PROTOCOLO, XML = :XML, "
                                      "XML_CANCELAMENTO = :XMLC, SITUACAO = :SITUACAO, FLAG = :FLAG WHERE CODIGO = :CODIGO")
                           .arg(nfce ? QStringLiteral("NFCE_MASTER") : QStringLiteral("NFE_MASTER")),
                       {{QStringLiteral("CHAVE"), chave},
                        {QStringLiteral("PROTOCOLO"), protocolo},
                        {QStringLiteral("XML"), xml},
                        {QStringLiteral("XMLC"), xmlCancelamento.isEmpty() ? QVariant() : QVariant(xmlCancelamento)},
                        {QStringLiteral("SITUACAO"), situacao},
                        {QStringLiteral("FLAG"), flag},
                        {QStringLiteral("CODIGO"), codigo}});
    d_.Conexao.commit();
}

// Asks the authority about the key found in the XML and, when it is authorised, brings the row
// into line with the answer. The three tax amounts are only for the printed document. Returns true
// or throws; a refusal leaves the row as it was.
bool TdmNFe::RecuperaNFe(int Codigo, const QString &XML, const db::Decimal &TRIB_FED, const db::Decimal &TRIB_EST,
                         const db::Decimal &TRIB_MUN, const QString &Tipo)
{
    ConfiguraNFe(Tipo);
    const auto lida = leNFe(XML.toUtf8());
    if (!lida)
        falha(QStringLiteral("Não foi possível carregar o XML do documento."));
    const dfe::RespostaSefaz r = Cliente().consulta(lida->chave, lida->nfe);
    if (r.cStat != 100 && r.cStat != 120 && r.cStat != 150)
        falha(QStringLiteral("Status:\r%1-%2").arg(r.cStat).arg(r.xMotivo));
    const bool nfce = ehNFCe(Tipo);
    // The reply may bring the document joined with its protocol; if it does not, the signed
    // document read from the XML is stored. An authorised NFC-e is marked T and an authorised NF-e
    // is marked 2.
    AtualizaNota(nfce, lida->chave, r.nProt, QString::fromUtf8(r.processado.isEmpty() ? lida->nfe : r.processado), QString(),
                 nfce ? QStringLiteral("T") : QStringLiteral("2"), QStringLiteral("N"), Codigo);
    if (nfce) {
        dfe::DadosDanfe dados;
        dados.documento = lida->documento;
        // The sum goes into the copy used for the PDF. The stored XML keeps its own total, since
        // changing it would break the signature.
        dados.documento.total.icms.vTotTrib = TRIB_FED + TRIB_EST + TRIB_MUN;
        dados.chave = lida->chave;
        dados.protocolo = r.nProt;
        dados.dhAutorizacao = QDateTime::fromString(r.dhRecbto, Qt::ISODate);
        // The PDF comes after the row has been committed, so an error while drawing it does not
        // undo the recovery.
        if (!cfg_.PastaPdfNFCe.isEmpty())
            dfe::gravaDanfeNFCePdf(dados, cfg_.PastaPdfNFCe);
    }
    return true;
}

// Works from its arguments alone, without cfg_ or the database. The year is cut to two digits, so
// "2031" and "31" both give 31. Text that is not a number gives 0 for year, model or series.
dfe::Inutilizacao TdmNFe::MontaInutilizacao(const QString &UF, dfe::Ambiente Ambiente, const QString &Justificativa,
                                             const QString &CNPJ, const QString &Ano, const QString &Modelo,
                                             const QString &Serie, int nInicial, int nFinal)
{
    dfe::Inutilizacao i;
    i.cUF = dfe::codigoUF(UF);
    i.tpAmb = Ambiente;
    i.ano = Ano.toInt() % 100;
    i.CNPJ = soLetrasEDigitos(CNPJ);
    i.modelo = Modelo.toInt();
    i.serie = Serie.toInt();
    i.nNFIni = nInicial;
    i.nNFFin = nFinal;
    i.xJust = Justificativa;
    return i;
}

// Asks the authority to void the range and hands back its whole answer in Retorno, also when it
// refuses, so the caller can show the reason. It does not touch the database: marking the rows is
// the caller's task.
bool TdmNFe::Inutilizar(const QString &Justificativa, const QString &CNPJ, const QString &Ano, const QString &Modelo,
                        const QString &Serie, int nInicial, int nFinal, const QString &Tipo, TRetornoEventoNFe &Retorno)
{
    ConfiguraNFe(Tipo, QStringLiteral("INUTILIZACAO"));
    // The length is checked before any contact with the authority. It is counted as typed, blanks
    // included, unlike in CancelaNFe, which trims first.
    if (Justificativa.size() < 15)
        falha(QStringLiteral("A justificativa da inutilização deve ter no mínimo 15 caracteres."));
    const dfe::Inutilizacao i =
        MontaInutilizacao(cfg_.UF, cfg_.Ambiente, Justificativa, CNPJ, Ano, Modelo, Serie, nInicial, nFinal);
    auto cert = Certificado();
    dfe::Assinador assinador(cert);
    const dfe::RespostaSefaz r = Cliente().inutiliza(i, assinador);
    Retorno = {};
    Retorno.cStat = r.cStat;
    Retorno.xMotivo = r.xMotivo;
    Retorno.nProt = r.nProt;
    Retorno.processado = r.processado;
    Retorno.id = i.id();
    // The file is kept only for 102, the voiding accepted now. Not being able to open it does not
    // change the result, because the authority has already registered the range. mid(2) drops the
    // two letters that open the id.
    if (r.cStat == 102 && !cfg_.PastaInutilizacao.isEmpty()) {
        QDir().mkpath(cfg_.PastaInutilizacao);
        QFile f(QDir(cfg_.PastaInutilizacao).filePath(i.id().mid(2) + QStringLiteral("-procInutNFe.xml")));
        if (f.open(QIODevice::WriteOnly))
            f.write(r.processado);
    }
    // 563 says that the same range was already asked for, so repeating a voiding whose answer was
    // lost counts as done. No file is written in that case.
    return r.cStat == 102 || r.cStat == 563;
}

// Returns true or throws, with the code and the reason joined by a bar. It reads the code in r
// instead of the inner result because it also accepts 256, which the other form reports as false.
bool TdmNFe::Inutilizar(const QString &Justificativa, const QString &CNPJ, const QString &Ano, const QString &Modelo,
                        const QString &Serie, int nInicial, int nFinal, const QString &Tipo)
{
    TRetornoEventoNFe r;
    Inutilizar(Justificativa, CNPJ, Ano, Modelo, Serie, nInicial, nFinal, Tipo, r);
    if (r.cStat == 256 || r.cStat == 563 || r.cStat == 102)
        return true;
    falha(QStringLiteral("%1|%2").arg(r.cStat).arg(r.xMotivo));
}

// Exactly one of CNPJ and CPF may identify the author, so the other is cleared whatever
// eventoCartaCorrecao put there. Time and environment come in as arguments, which makes the event
// depend on nothing but the input.
dfe::EventoNFe TdmNFe::MontaCartaCorrecao(const QString &Chave, const QString &Documento, bool Fisica, int Sequencia,
                                          const QString &Texto, dfe::Ambiente Ambiente, const QDateTime &Quando)
{
    dfe::EventoNFe ev = dfe::eventoCartaCorrecao(Chave, Texto, Sequencia, Ambiente, Quando);
    // The author is the issuer: its CNPJ, or the CPF of a company that is a person.
    if (Fisica) {
        ev.CNPJ.clear();
        ev.CPF = soLetrasEDigitos(Documento);
    } else {
        ev.CNPJ = soLetrasEDigitos(Documento);
        ev.CPF.clear();
    }
    return ev;
}

bool TdmNFe::CartaCorrecao(const QString &Chave, const QString &CNPJ, int Sequencia, const QString &Texto,
                           const QString &Tipo, TRetornoEventoNFe &Retorno)
{
    ConfiguraNFe(Tipo, QStringLiteral("CCE"));
    db::Query q(d_.Conexao);
    q.exec(QStringLiteral("SELECT TIPO FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), d_.idEmpresa}});
    // A TIPO beginning with F marks a company that is a person; its document then goes out as CPF.
    // A missing row counts as a legal entity.
    const bool fisica = q.next() && q.field(0).asString().trimmed().toUpper().startsWith(QStringLiteral("F"));
    q.close();
    // The sequence comes from the caller and is not checked here. The event is built after
    // ConfiguraNFe because it carries the environment held in cfg_.
    const dfe::EventoNFe ev =
        MontaCartaCorrecao(Chave, CNPJ, fisica, Sequencia, Texto, cfg_.Ambiente, QDateTime::currentDateTime());
    auto cert = Certificado();
    dfe::Assinador assinador(cert);
    const dfe::RespostaSefaz r = Cliente().evento(ev, assinador);
    Retorno = {};
    Retorno.cStat = r.cStat;
    Retorno.xMotivo = r.xMotivo;
    Retorno.nProt = r.nProt;
    Retorno.processado = r.processado;
    Retorno.chave = Chave;
    Retorno.id = ev.id();
    // 135 and 136 both mean that the event was registered; they differ in whether the authority
    // tied it to the document. Any other code returns false with the reason in Retorno, and no
    // file is written.
    const bool registrada = r.cStat == 135 || r.cStat == 136;
    if (registrada && !cfg_.PastaEventos.isEmpty()) {
        QDir().mkpath(cfg_.PastaEventos);
        QFile f(QDir(cfg_.PastaEventos).filePath(ev.id().mid(2) + QStringLiteral("-procEventoNFe.xml")));
        if (f.open(QIODevice::WriteOnly))
            f.write(r.processado);
    }
    return registrada;
}

// Turns the two ways of failing, a refusal and an exception, into one exception beginning with
// "Erro:". The refusal is thrown inside the try so that it gets the same prefix as the rest.
bool TdmNFe::CartaCorrecao(const QString &Chave, const QString &CNPJ, int Sequencia, const QString &Texto,
                           const QString &Tipo)
{
    try {
        TRetornoEventoNFe r;
        if (!CartaCorrecao(Chave, CNPJ, Sequencia, Texto, Tipo, r))
            throw std::runtime_error(r.xMotivo.toStdString());
    } catch (const std::exception &e) {
        falha(QStringLiteral("Erro:\r\n") + QString::fromUtf8(e.what()));
    }
    return true;
}

// Only asks and returns the answer; the row in the database stays as it is. RecuperaNFe is the
// method that also stores the result.
dfe::RespostaSefaz TdmNFe::ConsultaNFe(const QString &XML, const QString &Tipo)
{
    ConfiguraNFe(Tipo);
    const auto lida = leNFe(XML.toUtf8());
    if (!lida)
        falha(QStringLiteral("Não foi possível carregar o XML do documento."));
    return Cliente().consulta(lida->chave, lida->nfe);
}

// Cancels at the authority and fills Retorno without touching the database, so the caller decides
// how to store it. The steps are: check the justification, load the settings, read the document,
// complete its authorisation if needed, then sign and send the event.
bool TdmNFe::CancelaNFe(const QString &XML, const QString &Justificativa, const QString &Tipo, TRetornoEventoNFe &Retorno)
{
    const QString just = Justificativa.trimmed();
    if (just.size() < 15)
        falha(QStringLiteral("A justificativa de cancelamento deve ter no mínimo 15 caracteres."));
    ConfiguraNFe(Tipo, QStringLiteral("CANCELAMENTO"));
    const auto lida = leNFe(XML.toUtf8());
    if (!lida)
        falha(QStringLiteral("Não foi possível carregar o XML para cancelamento."));
    // A document stored without its authorisation (no nfeProc) gets it from the authority first:
    // the event needs the protocol and the row keeps the nfeProc.
    QString protocolo = lida->protocolo;
    QString nfeProc = XML.contains(QStringLiteral("<nfeProc")) ? XML : QString();
    // Either part may be missing on its own: an XML can hold a protocol without the nfeProc
    // wrapper. Each is replaced only by a value that is not empty, so a poor answer does not erase
    // what the XML already gave.
    if (protocolo.isEmpty() || nfeProc.isEmpty()) {
        try {
            const dfe::RespostaSefaz c = Cliente().consulta(lida->chave, lida->nfe);
            if (!c.nProt.isEmpty())
                protocolo = c.nProt;
            if (!c.processado.isEmpty())
                nfeProc = QString::fromUtf8(c.processado);
        } catch (const dfe::ErroComunicacao &) {
            falha(QStringLiteral("Erro de Comunicação com a SEFAZ. Tente novamente."));
        }
    }
    // When the consultation brought no joined document either, the signed one is kept, so that
    // Retorno has something to store.
    if (nfeProc.isEmpty())
        nfeProc = QString::fromUtf8(lida->nfe);
    const dfe::EventoNFe ev = dfe::eventoCancelamento(lida->chave, protocolo, just, cfg_.Ambiente,
                                                      QDateTime::currentDateTime());
    auto cert = Certificado();
    dfe::Assinador assinador(cert);
    dfe::RespostaSefaz r;
    try {
        r = Cliente().evento(ev, assinador, 1);
    } catch (const dfe::ErroComunicacao &) {
        falha(QStringLiteral("Erro de Comunicação com a SEFAZ. Tente novamente."));
    }
    // Filled only after an answer arrived: if the sending throws, the caller's Retorno stays as it
    // was. When the event itself has no reason, that of the batch is used, which is where a
    // refusal of the whole request appears.
    Retorno = {};
    Retorno.cStat = r.cStat;
    Retorno.xMotivo = r.xMotivo.isEmpty() ? r.xMotivoLote : r.xMotivo;
    Retorno.nProt = r.nProt;
    Retorno.processado = r.processado;
    Retorno.chave = r.chave.isEmpty() ? lida->chave : r.chave;
    Retorno.protocoloNota = protocolo;
    Retorno.nfeProc = nfeProc.toUtf8();
    Retorno.id = ev.id();
    // Besides 135 and 136, a cancellation may come back as 155, accepted after the deadline. It
    // counts as registered too.
    const bool registrado = r.cStat == 135 || r.cStat == 136 || r.cStat == 155;
    if (registrado && !cfg_.PastaEventos.isEmpty()) {
        QDir().mkpath(cfg_.PastaEventos);
        QFile f(QDir(cfg_.PastaEventos).filePath(ev.id().mid(2) + QStringLiteral("-procEventoNFe.xml")));
        if (f.open(QIODevice::WriteOnly))
            f.write(r.processado);
    }
    return registrado;
}

// Cancels and stores the result in the row. The change is written only after the authority has
// registered the event, and Situacao is the state the caller wants for a cancelled document.
// Returns true or throws.
bool TdmNFe::CancelaNFe(const QString &XML, const QString &Justificativa, int Codigo, const QString &Tipo,
                        const QString &Situacao)
{
    if (Justificativa.trimmed().size() < 15)
        falha(QStringLiteral("A justificativa de cancelamento deve ter no mínimo 15 caracteres."));
    try {
        TRetornoEventoNFe r;
        // 136 is registered as far as the inner method is concerned, but the event is not tied to
        // a document, so the row is not marked cancelled and the code ends up in the message
        // below.
        if (CancelaNFe(XML, Justificativa, Tipo, r) && r.cStat != 136) {
            // XML: the authorised document (nfeProc); XML_CANCELAMENTO: the registered event (procEventoNFe),
            // which the month close prints from.
            AtualizaNota(ehNFCe(Tipo), r.chave, r.nProt, QString::fromUtf8(r.nfeProc), QString::fromUtf8(r.processado),
                         Situacao, QStringLiteral("N"), Codigo);
            return true;
        }
        // 501 gets a message telling the user what to do instead. Both this exception and the next
        // are caught just below, so they reach the caller with the technical failure prefix in
        // front.
        if (r.cStat == 501)
            falha(QStringLiteral("O prazo legal para cancelamento de NFCe (30 minutos) expirou.\r\nPara estornar essa "
                                 "venda, realize uma NFe de Devolução."));
        falha(QStringLiteral("Rejeição SEFAZ: %1 - %2").arg(r.cStat).arg(r.xMotivo));
    } catch (const std::exception &e) {
        falha(QStringLiteral("Falha técnica no Cancelamento: ") + QString::fromUtf8(e.what()));
    }
}

// Prints the receipt and returns the path of the PDF, or an empty text when none was written. The
// terminal's row decides the way: types 1 and 3 use a graphic printer, any other value uses the
// roll. The tax amounts replace the total only in the printed copy.
QString TdmNFe::ImprimirNFe(const QString &XML, const QString &Situacao, const QString &Tipo, const db::Decimal &TRIBF,
                            const db::Decimal &TRIBM, const db::Decimal &TRIBE)
{
    const auto lida = leNFe(XML.toUtf8());
    if (!lida)
        falha(QStringLiteral("Não há XML gravado para este documento - nada a imprimir.\r\nAcontece com registro "
                             "inutilizado, gravado sem transmitir ou com o XML corrompido no banco. Confira a situação "
                             "do documento na consulta de NFC-e."));
    if (!ehNFCe(Tipo))
        falha(QStringLiteral("A impressão do DANFE da NF-e (modelo 55) ainda não está disponível neste sistema."));
    db::Query t(d_.Conexao);
    t.exec(QStringLiteral("SELECT TIPOIMPRESSORA, IMPRESSORA_FORTESREPORT FROM VENDAS_TERMINAIS WHERE NOME = :N"),
           {{QStringLiteral("N"), d_.nometerminal}});
    QString tipoImpressora, impressora;
    if (t.next()) {
        tipoImpressora = t.field(0).asString().trimmed();
        impressora = t.field(1).asString().trimmed();
    }
    t.close();
    ConfiguraNFe(QStringLiteral("NFCe"));
    dfe::DadosDanfe dados;
    dados.documento = lida->documento;
    dados.documento.total.icms.vTotTrib = TRIBF + TRIBE + TRIBM;
    dados.chave = lida->chave;
    dados.protocolo = lida->protocolo;
    dados.dhAutorizacao = lida->dhRecbto;
    dados.cancelada = Situacao == u"3" || Situacao == u"C";
    // An empty or wrong path leaves the receipt without a logo instead of stopping the print.
    if (QFileInfo::exists(cfg_.Logo))
        dados.logo = cfg_.Logo;
    QString pdf;
    if (tipoImpressora == u"1" || tipoImpressora == u"3") {
        // With no printer name nothing is printed on this path, yet the PDF below may still be
        // written.
        if (!impressora.isEmpty())
            dfe::imprimeDanfeNFCeGrafico(dados, impressora, tipoImpressora == u"1");
    } else {
        // the ESC/POS roll through the receipt printer module, set up from this computer's row
        impressao::TDMImpressao modulo(
            [this] { return LerImpressoraTerminal(d_.Conexao, d_.nometerminal, d_.idEmpresa); });
        modulo.ConfiguraImpressora();
        dfe::imprimeDanfeNFCe(modulo.PosPrinter(), dados);
        modulo.PosPrinter().Desativar();
    }
    // Only an authorised document leaves a PDF, so a cancelled one prints without writing a file.
    // Printer type 2 is excluded as well.
    if ((Situacao == u"2" || Situacao == u"T") && tipoImpressora != u"2" && !cfg_.PastaPdfNFCe.isEmpty())
        pdf = dfe::gravaDanfeNFCePdf(dados, cfg_.PastaPdfNFCe);
    return pdf;
}

// Returns the authority's message, or the failure as text: an exception during the consultation is
// logged and does not reach the caller. A blank document or state returns an empty text without
// any contact.
QString TdmNFe::ConsultaIE(const QString &aDocumento, const QString &aUF, db::DataSet *pessoa)
{
    const QString documento = soLetrasEDigitos(aDocumento);
    const QString uf = aUF.trimmed().toUpper();
    if (documento.isEmpty() || uf.isEmpty())
        return {};
    try {
        ConfiguraNFe(QStringLiteral("NFe"));
        // The length tells the two documents apart: a CPF has 11 characters and a CNPJ 14, so
        // fewer than 12 goes in the CPF argument.
        const dfe::RespostaCadastro r = documento.size() < 12 ? Cliente().consultaCadastro(uf, {}, documento)
                                                              : Cliente().consultaCadastro(uf, documento);
        // The fields are set only while the record is being edited or inserted, and nothing is
        // posted here. If several registrations come back, the first one is used.
        if (!r.contribuintes.empty() && pessoa &&
            (pessoa->estado() == db::DataSet::Estado::Editando || pessoa->estado() == db::DataSet::Estado::Inserindo)) {
            const dfe::Contribuinte &c = r.contribuintes.front();
            // Only a text beginning with NORMAL gives NORMAL; anything else, an empty one
            // included, becomes SIMPLES.
            pessoa->definir(QStringLiteral("REGIME_TRIBUTARIO"),
                            c.xRegApur.trimmed().toUpper().startsWith(QStringLiteral("NORMAL")) ? QStringLiteral("NORMAL")
                                                                                               : QStringLiteral("SIMPLES"));
            pessoa->definir(QStringLiteral("IE"), soLetrasEDigitos(c.IE));
        }
        return r.xMotivo;
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Fiscal"), QStringLiteral("ConsultaIE"), QString::fromUtf8(e.what()));
        return QStringLiteral("Falha na consulta: ") + QString::fromUtf8(e.what());
    }
}

// Without a company e-mail it returns without sending and without an error. The parameter Cliente
// hides the method of the same name inside this body.
void TdmNFe::EnviarEmal(const QString &email, const QString &Numero, const QString &XML, const QString &Cliente)
{
    db::Query q(d_.Conexao);
    q.exec(QStringLiteral("SELECT EMAIL FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), d_.idEmpresa}});
    const QString emailEmpresa = q.next() ? q.field(0).asString().trimmed() : QString();
    q.close();
    if (emailEmpresa.isEmpty())
        return;
    const auto lida = leNFe(XML.toUtf8());
    const TConfigSMTP smtp = TEmailSMTP::Ler(d_.Conexao, d_.idEmpresa);
    TMensagemEmail m;
    m.NomeRemetente = Cliente;
    // A blank recipient means that the message goes to the company itself. The account that sends,
    // when known, is added as a second recipient and so receives a copy.
    m.Para = {(email.trimmed().isEmpty() ? emailEmpresa : email.trimmed()).toLower()};
    if (!smtp.Usuario.isEmpty())
        m.Para << smtp.Usuario.toLower();
    m.Assunto = QStringLiteral("NFE-") + Cliente;
    m.Corpo = QStringLiteral("SEGUE EM ANEXO XML e DANFE NFE nº ") + Numero;
    // An XML that cannot be read is still attached, named by the document number instead of the
    // key, but no PDF can be made from it. An NF-e goes out with its XML alone, since the PDF here
    // is that of the NFC-e.
    const QString chave = lida ? lida->chave : Numero;
    m.Anexos.push_back({chave + QStringLiteral("-nfe.xml"), XML.toUtf8(), QStringLiteral("application/xml")});
    if (lida && lida->documento.ide.mod == dfe::Modelo::NFCe) {
        dfe::DadosDanfe dados;
        dados.documento = lida->documento;
        dados.chave = lida->chave;
        dados.protocolo = lida->protocolo;
        dados.dhAutorizacao = lida->dhRecbto;
        m.Anexos.push_back({dfe::nomeArquivoPdf(chave), dfe::danfeNFCePdf(dados), QStringLiteral("application/pdf")});
    }
    TLog::Passo(QStringLiteral("Email"), QStringLiteral("configurado"), smtp.Resumo());
    TEnvioSMTP::Enviar(smtp, m);
}

// A note is marked by a time in ENVIO_SEM_RESPOSTA, and null means that no send is pending. The
// commit ends the reading, and with it whatever else was open on that connection.
bool TdmNFe::EnvioSemResposta(db::Connection &conexao, int aCodigo)
{
    const bool marcada =
        !conexao.scalar(QStringLiteral("SELECT ENVIO_SEM_RESPOSTA FROM NFE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), aCodigo}})
             .isNull();
    conexao.commit();
    return marcada;
}

// Settles a note that was sent and got no answer, by asking the authority about its key.
// Authorised or denied is stored in the row; a key the authority does not have only clears the
// mark. Everything doubtful returns esSemResposta with the mark kept, so the note can be asked
// about again. esNenhum means that there was nothing left to settle.
TEnvioSemResposta TdmNFe::ConsultarEnvioSemResposta(TDados &dados, dfe::ClienteSefaz &cliente, int aCodigo, QString *aMotivo)
{
    const QString cat = QStringLiteral("NFe");
    db::Connection &c = dados.Conexao;
    QString chave, xml, numero;
    QVariant marca;
    {
        // The row must still be open, marked and without a protocol. Query and transaction end
        // before the network call, so no database transaction stays open while the authority is
        // slow.
        db::Query q(c);
        q.exec(QStringLiteral("SELECT CHAVE, XML, NUMERO, ENVIO_SEM_RESPOSTA FROM NFE_MASTER WHERE CODIGO = :C AND SITUACAO = '1' "
                              "AND ENVIO_SEM_RESPOSTA IS NOT NULL AND (PROTOCOLO IS NULL OR PROTOCOLO = '')"),
               {{QStringLiteral("C"), aCodigo}});
        if (!q.next()) {
            q.close();
            c.commit();
            return TEnvioSemResposta::esNenhum;
        }
        chave = q.field(0).asString().trimmed();
        xml = q.field(1).asString();
        numero = q.field(2).asString();
        // The mark's time is kept to recognise this very send when writing. If the note was sent
        // again meanwhile, the time differs and the UPDATE finds no row.
        marca = q.field(3).asDateTime();
        q.close();
        c.commit();
    }
    if (chave.size() != 44) {
        TLog::Erro(cat, QStringLiteral("envio sem resposta sem chave"), QStringLiteral("nota %1 numero %2").arg(aCodigo).arg(numero));
        return TEnvioSemResposta::esSemResposta;
    }
    TLog::Passo(cat, QStringLiteral("envio sem resposta - consultando a chave"), chave);
    dfe::RespostaSefaz r;
    try {
        // The document goes along only when it is signed, so that the reply can be joined with it.
        // Without a signature the key alone is consulted.
        const QByteArray assinada = xml.contains(QStringLiteral("<Signature")) ? xml.toUtf8() : QByteArray();
        r = cliente.consulta(chave, assinada);
    } catch (const std::exception &e) {
        TLog::Aviso(cat, QStringLiteral("consulta do envio sem resposta falhou"),
                    QStringLiteral("numero %1: %2").arg(numero, QString::fromUtf8(e.what())));
        if (aMotivo)
            *aMotivo = QString::fromUtf8(e.what());
        return TEnvioSemResposta::esSemResposta;
    }
    if (aMotivo)
        *aMotivo = QStringLiteral("%1 - %2").arg(r.cStat).arg(r.xMotivo);
    // These codes all mean that the document was denied. They are accepted below only with a
    // protocol, because without one there is no proof to store; such an answer counts as
    // inconclusive.
    const bool denegada = r.cStat == 110 || r.cStat == 301 || r.cStat == 302 || r.cStat == 303 || r.cStat == 304 || r.cStat == 305
        || r.cStat == 306;
    QString sql;
    QVariantHash p{{QStringLiteral("C"), aCodigo}, {QStringLiteral("M"), marca}};
    TEnvioSemResposta resultado = TEnvioSemResposta::esSemResposta;
    if (r.autorizada() || (denegada && !r.nProt.isEmpty())) {
        resultado = r.autorizada() ? TEnvioSemResposta::esAutorizada : TEnvioSemResposta::esDenegada;
        sql = QStringLiteral("UPDATE NFE_MASTER SET PROTOCOLO = :P, XML = :X, SITUACAO = :S, FLAG = 'N', ENVIO_SEM_RESPOSTA = NULL, "
                             "HORA_EMISSAO = CURRENT_TIME, HORA_SAIDA = CURRENT_TIME ");
        p.insert(QStringLiteral("P"), r.nProt.left(20));
        // If the reply brings no joined document, the XML already in the row is written back.
        p.insert(QStringLiteral("X"), r.processado.isEmpty() ? xml : QString::fromUtf8(r.processado));
        p.insert(QStringLiteral("S"), r.autorizada() ? QStringLiteral("2") : QStringLiteral("6"));
    } else if (r.cStat == 217) {
        resultado = TEnvioSemResposta::esNaoConsta;
        sql = QStringLiteral("UPDATE NFE_MASTER SET ENVIO_SEM_RESPOSTA = NULL ");
    } else {
        TLog::Aviso(cat, QStringLiteral("consulta do envio sem resposta inconclusiva"),
                    QStringLiteral("numero %1 cStat=%2 %3").arg(numero).arg(r.cStat).arg(r.xMotivo));
        return TEnvioSemResposta::esSemResposta;
    }
    // The row as it was read: still open, still marked by that very send.
    sql += QStringLiteral("WHERE CODIGO = :C AND SITUACAO = '1' AND ENVIO_SEM_RESPOSTA = :M");
    // A transaction of its own keeps this write apart from the connection's default one, so that a
    // rollback here undoes nothing else.
    std::unique_ptr<db::Transaction> tx = c.newTransaction();
    try {
        tx->start();
        db::Query q(c, tx.get());
        const int n = q.exec(sql, p);
        tx->commit();
        // Zero rows means that between the reading and the writing someone else settled or resent
        // the note. The answer just received is then dropped.
        if (n != 1) {
            TLog::Info(cat, QStringLiteral("envio sem resposta ja resolvido por outro terminal"), QStringLiteral("numero ") + numero);
            return TEnvioSemResposta::esNenhum;
        }
    } catch (const std::exception &e) {
        // The rollback has its own guard so that a second failure, for example with the connection
        // lost, does not hide the first one or leave this method as an exception.
        try {
            if (tx->isActive())
                tx->rollback();
        } catch (...) {
        }
        TLog::Erro(cat, QStringLiteral("gravar a consulta do envio sem resposta"), QStringLiteral("numero %1: %2").arg(numero, QString::fromUtf8(e.what())));
        // The authority has answered, but the row still carries the mark, so the next consultation
        // repeats the question and can store the result.
        return TEnvioSemResposta::esSemResposta;
    }
    TLog::Info(cat,
               resultado == TEnvioSemResposta::esAutorizada ? QStringLiteral("envio sem resposta: nota autorizada")
               : resultado == TEnvioSemResposta::esDenegada ? QStringLiteral("envio sem resposta: nota denegada")
                                                            : QStringLiteral("envio sem resposta: a Sefaz nao tem a chave"),
               QStringLiteral("numero %1 cStat=%2 protocolo=%3").arg(numero).arg(r.cStat).arg(r.nProt));
    return resultado;
}

TEnvioSemResposta TdmNFe::ConsultarEnvioSemResposta(int aCodigo, QString *aMotivo)
{
    // A cheap look at the mark comes first, so a note that needs no settling costs neither loading
    // the settings nor opening the certificate.
    if (!EnvioSemResposta(d_.Conexao, aCodigo))
        return TEnvioSemResposta::esNenhum;
    // The optional lets the client be built inside the try and used after it, where the other
    // overload handles its own errors.
    std::optional<dfe::ClienteSefaz> cliente;
    try {
        ConfiguraNFe(QStringLiteral("NFe"));
        cliente.emplace(Cliente());
    } catch (const std::exception &e) {
        // no settings, no certificate: the authority cannot be asked, so nothing is settled
        if (aMotivo)
            *aMotivo = QString::fromUtf8(e.what());
        TLog::Aviso(QStringLiteral("NFe"), QStringLiteral("consulta do envio sem resposta sem configuracao"), QString::fromUtf8(e.what()));
        return TEnvioSemResposta::esSemResposta;
    }
    return ConsultarEnvioSemResposta(d_, *cliente, aCodigo, aMotivo);
}

// Goes through this company's marked notes, the oldest mark first, and returns how many got a
// definite answer. esNenhum neither counts nor stops the sweep.
int TdmNFe::ConsultarEnviosSemResposta()
{
    std::vector<int> codigos;
    {
        // The codes are gathered before the loop because each consultation commits on the same
        // connection, which could close a query still being read.
        db::Query q(d_.Conexao);
        q.exec(QStringLiteral("SELECT CODIGO FROM NFE_MASTER WHERE ENVIO_SEM_RESPOSTA IS NOT NULL AND SITUACAO = '1' "
                              "AND FKEMPRESA = :E ORDER BY ENVIO_SEM_RESPOSTA"),
               {{QStringLiteral("E"), d_.idEmpresa}});
        while (q.next())
            codigos.push_back(int(q.field(0).asInt()));
        q.close();
        d_.Conexao.commit();
    }
    int resolvidas = 0;
    for (const int codigo : codigos) {
        const TEnvioSemResposta r = ConsultarEnvioSemResposta(codigo);
        if (r == TEnvioSemResposta::esAutorizada || r == TEnvioSemResposta::esDenegada || r == TEnvioSemResposta::esNaoConsta)
            ++resolvidas;
        else if (r == TEnvioSemResposta::esSemResposta)
            break;   // the authority is still away: the others wait for the next sweep
    }
    return resolvidas;
}

// Removes an open note without leaving a hole in the numbering. The order is: confirm that it is
// open, settle a send without reply, try to give the number back, and only then offer to void it.
// Each refusal or failure on the way returns enMantidaAberta.
TExclusaoNotaAberta TdmNFe::ExcluirNotaAberta(int aCodigo, int aEmpresa, const QString &aSerie, int aNumero,
                                              const QDate &aDataEmissao)
{
    db::Query q(d_.Conexao);
    q.exec(QStringLiteral("SELECT SITUACAO, ENVIO_SEM_RESPOSTA FROM NFE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), aCodigo}});
    // The state is read again from the database, since the list on the screen may be old. A note
    // that no longer exists also ends as enMantidaAberta.
    const bool existe = q.next();
    const bool aberta = existe && q.field(0).asString().trimmed() == u"1";
    const bool semResposta = existe && !q.field(1).isNull();
    q.close();
    d_.Conexao.commit();
    if (!aberta)
        return TExclusaoNotaAberta::enMantidaAberta;
    const QString numero = QString::number(aNumero);
    if (semResposta) {
        // Sent and never answered: the authority may hold it authorised. It is asked first; only a
        // note it does not hold may lose its number.
        QString motivo;
        const TEnvioSemResposta r = ConsultarEnvioSemResposta(aCodigo, &motivo);
        if (r == TEnvioSemResposta::esAutorizada || r == TEnvioSemResposta::esDenegada) {
            TDialogo::Avisar(QString::fromUtf8(kTituloSemRespostaSefaz),
                             QStringLiteral("A NF-e número ") + numero +
                                 (r == TEnvioSemResposta::esAutorizada
                                      ? QStringLiteral(" foi AUTORIZADA pela SEFAZ no envio que ficou sem resposta: ela não pode ser "
                                                       "excluída. A nota agora está TRANSMITIDA.")
                                      : QStringLiteral(" foi DENEGADA pela SEFAZ no envio que ficou sem resposta: ela não pode ser "
                                                       "excluída. A nota agora está DENEGADA.")));
            return TExclusaoNotaAberta::enMantidaAberta;
        }
        if (r != TEnvioSemResposta::esNaoConsta && r != TEnvioSemResposta::esNenhum) {
            TLog::Aviso(QStringLiteral("NFe"), QStringLiteral("exclusao recusada: envio sem resposta"),
                        QStringLiteral("numero ") + numero + QStringLiteral(" serie ") + aSerie);
            TDialogo::Avisar(QString::fromUtf8(kTituloSemRespostaSefaz),
                             QStringLiteral("A NF-e número ") + numero +
                                 QStringLiteral(" foi enviada e a SEFAZ ainda não respondeu se a autorizou. Enquanto a SEFAZ não "
                                                "responder, a nota não pode ser excluída nem o número devolvido ou inutilizado: "
                                                "ela pode estar autorizada."),
                             {},
                             QStringLiteral("A nota é consultada pela chave ao ser aberta, pelo F6 · Recuperar da lista e a cada "
                                            "varredura do sistema. Tente de novo quando a SEFAZ responder."));
            return TExclusaoNotaAberta::enMantidaAberta;
        }
    }
    // The number can go back only while it is the last one of its series. If 101 was already used,
    // returning 100 would leave a gap, so the method goes on to voiding.
    if (d_.DevolverNumeroFiscal(QStringLiteral("55"), aEmpresa, aSerie, aNumero, aCodigo)) {
        TLog::Info(QStringLiteral("NFe"), QStringLiteral("nota aberta excluida"),
                   QStringLiteral("numero ") + numero + QStringLiteral(" serie ") + aSerie +
                       QStringLiteral(" devolvido ao contador (proxima nota o reutiliza)"));
        return TExclusaoNotaAberta::enExcluida;
    }
    const QString pergunta =
        QStringLiteral("O número ") + numero + QStringLiteral(" (série ") + aSerie +
        QStringLiteral(") já não é o último da série. Excluir a nota ") +
        QStringLiteral("deixaria essa numeração sem nenhum registro - é o buraco que o ") + QStringLiteral("contador cobra.") +
        QStringLiteral("\r\n\r\nDeseja INUTILIZAR o número na Sefaz agora?\r\n\r\n") +
        QStringLiteral("Sim - inutiliza e a nota fica registrada como INUTILIZADA.\r\n") +
        QStringLiteral("Não - a nota permanece ABERTA para ser aproveitada ou inutilizada depois.");
    if (!TDialogo::Confirmar(QStringLiteral("Numeração fiscal"), pergunta, {}, QString(), QStringLiteral("Sim"),
                             QStringLiteral("Não"))) {
        TLog::Info(QStringLiteral("NFe"), QStringLiteral("exclusao de nota aberta recusada"),
                   QStringLiteral("numero ") + numero + QStringLiteral(" serie ") + aSerie +
                       QStringLiteral(" mantido em nota ABERTA (operador nao quis inutilizar)"));
        return TExclusaoNotaAberta::enMantidaAberta;
    }
    // The suggested text is longer than the 15 characters demanded, so the user may accept it as
    // it stands. The dialog edits this variable, and the edited text is what goes to the
    // authority.
    QString justificativa = QStringLiteral("Numeracao de nota iniciada e abandonada sem emissao");
    if (!TDialogo::PedirTexto(QStringLiteral("Inutilizar número ") + numero, QStringLiteral("Justificativa da inutilização"),
                              QStringLiteral("Diga por que o número não foi usado. A Sefaz exige no mínimo 15 caracteres, "
                                             "e o texto fica gravado no registro da inutilização."),
                              justificativa, 255,
                              QStringLiteral("Série ") + aSerie + QStringLiteral(" - a nota fica registrada como INUTILIZADA."),
                              false, EstadoDaJustificativaFiscal, QStringLiteral("Inutilizar")))
        return TExclusaoNotaAberta::enMantidaAberta;
    // The voiding belongs to the year of the note, which may differ from the current one. Today's
    // date serves only when the note has no valid date.
    const QString ano = (aDataEmissao.isValid() ? aDataEmissao : QDate::currentDate()).toString(QStringLiteral("yyyy"));
    try {
        db::Query e(d_.Conexao);
        e.exec(QStringLiteral("SELECT CNPJ FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), aEmpresa}});
        const QString cnpj = e.next() ? e.field(0).asString() : QString();
        e.close();
        // First and last number are the same, so the range holds this note alone. A refusal
        // arrives as an exception and is handled in the catch below.
        if (Inutilizar(justificativa, cnpj, ano, QStringLiteral("55"), aSerie, aNumero, aNumero, QStringLiteral("NFe"))) {
            // The row is kept and marked 5, so the number still has a record. This comes after the
            // authority's answer, so that a refused voiding leaves the note open.
            d_.Conexao.execute(QStringLiteral("UPDATE NFE_MASTER SET SITUACAO = '5' WHERE CODIGO = :C"),
                               {{QStringLiteral("C"), aCodigo}});
            d_.Conexao.commit();
            TLog::Info(QStringLiteral("NFe"), QStringLiteral("numero inutilizado na exclusao de nota aberta"),
                       QStringLiteral("numero ") + numero + QStringLiteral(" serie ") + aSerie + QStringLiteral(" ano ") + ano);
            TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("Número ") + numero +
                                                           QStringLiteral(" inutilizado na Sefaz. ") +
                                                           QStringLiteral("A nota ficará registrada como INUTILIZADA."));
            return TExclusaoNotaAberta::enInutilizada;
        }
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("A Sefaz não homologou a inutilização do número ") +
                                                       numero + QStringLiteral(". A nota permanecerá ABERTA."));
        return TExclusaoNotaAberta::enMantidaAberta;
    } catch (const std::exception &ex) {
        const QString texto = QString::fromUtf8(ex.what());
        TLog::Erro(QStringLiteral("NFe"), QStringLiteral("inutilizar numero de nota abandonada"), texto);
        TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Não foi possível inutilizar o número ") + numero +
                                                    QStringLiteral(":\r\n") + texto +
                                                    QStringLiteral("\r\n\r\nA nota permanecerá ABERTA. Inutilize a numeração ") +
                                                    QStringLiteral("depois pela tela de NF-e Emitidas."));
        return TExclusaoNotaAberta::enMantidaAberta;
    }
}
