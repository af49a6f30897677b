// Transmission of a saved NF-e and the handling of the tax authority's answer.
#include "fiscal/nfe/NotaNFe.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "catalogue/DMEstoque.h"
#include "core/data/Dados.h"
#include "dfe/Chave.h"
#include "dfe/EnderecosSefaz.h"
#include "dfe/GeradorNFe.h"
#include "dfe/Serializador.h"
#include "fiscal/nfce/DmNFe.h"
#include "fiscal/nfce/TradutorRetornoSEFAZ.h"

#include <QTime>
#include <optional>
#include <stdexcept>
#include <typeinfo>

namespace nfe {

namespace {
// Names the log that each TLog call here writes to; MostraErroSefaz also passes it to
// TLog::Caminho, so the path shown to the operator is that of the same log.
const QString NFETransmissaoNFe = QStringLiteral("NFe");

// The NF-e settings of the fiscal module, sent straight to the authority (no proxy).
dfe::ConfigSefaz configSemProxy(TdmNFe &fiscal)
{
    // ConfiguraNFe has to run before the settings are read from Cliente(). The proxy fields are
    // then blanked in the local copy c, so the module's own client keeps its proxy.
    fiscal.ConfiguraNFe(QStringLiteral("NFe"));
    dfe::ConfigSefaz c = fiscal.Cliente().config();
    c.proxyHost.clear();
    c.proxyPorta = 0;
    c.proxyUsuario.clear();
    c.proxySenha.clear();
    return c;
}
} // namespace

// Every header write here goes through this method, which updates the given columns of the current
// note, commits and reopens. Callers read qryVenda, situacao() or EnvioSemResposta() right
// afterwards and count on seeing the new values. At least one field is needed, since an empty hash
// would leave the SET list blank.
void TNotaNFe::gravaCabecalho(const QVariantHash &campos)
{
    // Both %1 marks take the key, so a hash holding CHAVE and XML gives "CHAVE = :CHAVE, XML =
    // :XML". The hash has no fixed order, which does no harm because the parameters are bound by
    // name.
    QStringList sets;
    QVariantHash p = campos;
    for (auto it = campos.constBegin(); it != campos.constEnd(); ++it)
        sets << QStringLiteral("%1 = :%1").arg(it.key());
    // The key of the WHERE clause gets its own parameter name so that it can't collide with a
    // column being set.
    p.insert(QStringLiteral("CODIGO_NOTA"), codigoNota());
    // The names are this file's own constants, never outside input.
    d_.Conexao.execute(QStringLiteral("UPDATE NFE_MASTER SET %1 WHERE CODIGO = :CODIGO_NOTA").arg(sets.join(QStringLiteral(", "))), p);
    d_.Conexao.commit();
    reabrir();
}

// Builds the columns shared by the two outcomes that carry a protocol: gravaAutorizada passes
// situation "2", the denial branch of TrataRecusaDefinitiva passes "6". The null
// ENVIO_SEM_RESPOSTA is part of the set, so the pending mark disappears in the same UPDATE that
// records the outcome. The key is cut to 44 characters.
QVariantHash TNotaNFe::camposAutorizada(const QString &chave, const QString &protocolo, const QByteArray &xml, const QString &situacao)
{
    const QTime agora = QTime::currentTime();
    return {{QStringLiteral("CHAVE"), chave.left(44)},
            {QStringLiteral("PROTOCOLO"), protocolo},
            {QStringLiteral("XML"), QString::fromUtf8(xml)},
            {QStringLiteral("FLAG"), QStringLiteral("N")},
            {QStringLiteral("SITUACAO"), situacao},
            {QStringLiteral("ENVIO_SEM_RESPOSTA"), QVariant()},
            {QStringLiteral("HORA_EMISSAO"), agora},
            {QStringLiteral("HORA_SAIDA"), agora}};
}

// The mark is simply a non-null ENVIO_SEM_RESPOSTA in the open row. A closed or empty dataset
// counts as no pending send, so callers need no check of their own.
bool TNotaNFe::EnvioSemResposta() const
{
    return qryVenda->ativo() && !qryVenda->vazio() && !qryVenda->valor(QStringLiteral("ENVIO_SEM_RESPOSTA")).isNull();
}

// Records key, signed XML and mark in one UPDATE, committed before Transmitir calls the authority.
// If the program stops during the call, the row already holds all that a later query by key needs.
void TNotaNFe::marcaEnvio(const QString &chave, const QByteArray &assinada)
{
    // Whole seconds: the mark is compared as stored when the answer is recorded.
    QDateTime agora = QDateTime::currentDateTime();
    // Rebuilding the time without milliseconds turns 14:03:07.482 into 14:03:07.000.
    agora.setTime(QTime(agora.time().hour(), agora.time().minute(), agora.time().second()));
    gravaCabecalho({{QStringLiteral("CHAVE"), chave.left(44)},
                    {QStringLiteral("XML"), QString::fromUtf8(assinada)},
                    {QStringLiteral("ENVIO_SEM_RESPOSTA"), agora}});
}

// Used when it is certain that the authority keeps nothing of the send. The test avoids a needless
// UPDATE and reopen when there is no mark; key and XML stay in the row.
void TNotaNFe::limpaEnvio()
{
    if (EnvioSemResposta())
        gravaCabecalho({{QStringLiteral("ENVIO_SEM_RESPOSTA"), QVariant()}});
}

// nadaEnviado decides both the wording and the flag: true means the request never left and
// FSemResposta becomes false, false means the note may already be authorised. The method doesn't
// touch the stored mark; the caller clears it beforehand or leaves it in place.
void TNotaNFe::MostraSemResposta(bool nadaEnviado, const QString &tecnico)
{
    FSemResposta = !nadaEnviado;
    const QString numero = qryVenda->texto(QStringLiteral("NUMERO")).trimmed();
    // The transport's own words go to the log only: the operator reads Portuguese.
    if (!tecnico.trimmed().isEmpty())
        TLog::Aviso(NFETransmissaoNFe, QStringLiteral("sem resposta da Sefaz"), QStringLiteral("numero %1: %2").arg(numero, tecnico.trimmed()));
    const QStringList detalhes;
    if (nadaEnviado) {
        TDialogo::Avisar(QString::fromUtf8(kTituloSemRespostaSefaz),
                         QStringLiteral("Não foi possível falar com a SEFAZ: a NF-e número ") + numero +
                             QStringLiteral(" não chegou a ser enviada.\r\nA nota continua ABERTA, com o seu número, para ser "
                                            "transmitida de novo."),
                         detalhes, QStringLiteral("Confira a internet e transmita de novo (F3) quando a conexão voltar."));
        return;
    }
    TDialogo::Avisar(QString::fromUtf8(kTituloSemRespostaSefaz),
                     QStringLiteral("A NF-e número ") + numero +
                         QStringLiteral(" foi enviada, mas a SEFAZ não respondeu, e a consulta pela chave também ficou sem "
                                        "resposta.\r\nA nota fica SEM RESPOSTA: ela pode já estar autorizada, por isso não será "
                                        "excluída nem o seu número reaproveitado."),
                     detalhes,
                     QStringLiteral("A nota é consultada pela chave ao ser aberta de novo, pelo F6 · Recuperar da lista e a cada "
                                    "varredura do sistema; autorizada, fica TRANSMITIDA. Não emita outra nota no lugar dela."));
}

// Settles a pending send by asking about its key, without sending anything. True means the matter
// is settled: authorised, denied, or a key the authority doesn't hold. False means there was no
// mark or no conclusive answer. Since true covers three outcomes, Transmitir ignores it and looks
// at the situation and the mark again.
bool TNotaNFe::ConsultaEnvioSemResposta(dfe::ClienteSefaz &cliente, bool avisar)
{
    if (!EnvioSemResposta())
        return false;
    QString motivo;
    const TEnvioSemResposta r = TdmNFe::ConsultarEnvioSemResposta(d_, cliente, codigoNota(), &motivo);
    // The static query works on the database by note code, not through this object's dataset, so
    // the row is reopened before its fields are read below.
    reabrir();
    if (r == TEnvioSemResposta::esAutorizada) {
        // Key and XML are taken from the reopened row. Only the delivery (file and e-mail) is run
        // here, not gravaAutorizada, so the header isn't written a second time by this method. It
        // runs even when avisar is false, which silences only the dialogs of this method.
        entregaAutorizada(qryVenda->texto(QStringLiteral("CHAVE")).trimmed(), qryVenda->texto(QStringLiteral("XML")).toUtf8());
        if (avisar)
            TDialogo::Sucesso(QStringLiteral("Nota transmitida"),
                              QStringLiteral("A SEFAZ respondeu à consulta pela chave: a NF-e número %1, enviada sem resposta, "
                                             "foi AUTORIZADA.")
                                  .arg(qryVenda->texto(QStringLiteral("NUMERO")).trimmed()),
                              {}, QStringLiteral("Protocolo gravado -- nada precisa ser reenviado."));
        return true;
    }
    if (r == TEnvioSemResposta::esDenegada) {
        if (avisar)
            TDialogo::Avisar(QStringLiteral("NF-e denegada"),
                             QStringLiteral("A SEFAZ respondeu à consulta pela chave: a NF-e número %1 foi DENEGADA.")
                                 .arg(qryVenda->texto(QStringLiteral("NUMERO")).trimmed()));
        return true;
    }
    if (r == TEnvioSemResposta::esSemResposta && avisar)
        TDialogo::Avisar(QString::fromUtf8(kTituloSemRespostaSefaz),
                         QStringLiteral("A NF-e número %1 foi enviada e a SEFAZ ainda não respondeu se a autorizou: a consulta pela "
                                        "chave também ficou sem resposta. Nada foi enviado de novo.")
                             .arg(qryVenda->texto(QStringLiteral("NUMERO")).trimmed()),
                         {},
                         QStringLiteral("A nota continua SEM RESPOSTA e é consultada de novo ao ser aberta, pelo F6 · Recuperar da "
                                        "lista e a cada varredura do sistema."));
    // A key that isn't on record gives true without a message, because the note may simply be sent
    // again. Every other outcome that reaches this line gives false.
    return r == TEnvioSemResposta::esNaoConsta;
}

// Stores key and XML only; the situation and the pending mark stay as they are.
void TNotaNFe::GravaChaveDoEspelho(const QString &chave, const QByteArray &xml)
{
    gravaCabecalho({{QStringLiteral("CHAVE"), chave}, {QStringLiteral("XML"), QString::fromUtf8(xml)}});
}

// The authorisation is committed before the delivery starts, so a failure to save the file or send
// the e-mail can't undo it.
void TNotaNFe::gravaAutorizada(const QString &chave, const QString &protocolo, const QByteArray &xml)
{
    gravaCabecalho(camposAutorizada(chave, protocolo, xml, QStringLiteral("2")));
    entregaAutorizada(chave.left(44), xml);
}

// Delivers a note whose authorisation is already recorded: first the XML file, then the e-mail.
// Each has its own try block, so a failed file doesn't stop the e-mail, and a std::exception from
// either is logged and shown rather than passed on as a failed transmission.
void TNotaNFe::entregaAutorizada(const QString &chave, const QByteArray &xml)
{
    const QString numero = qryVenda->texto(QStringLiteral("NUMERO")).trimmed();
    try {
        const QString arquivo =
            TdmNFe::GravaXmlAutorizado(cfg_.pastaXml, cfg_.cnpj, qryVenda->valor(QStringLiteral("DATA_EMISSAO")).toDate(), chave, xml);
        // An empty path means there is no saved file to report, and it isn't treated as an error.
        if (!arquivo.isEmpty())
            TLog::Info(NFETransmissaoNFe, QStringLiteral("xml da nota salvo"), arquivo);
    } catch (const std::exception &e) {
        TLog::Erro(NFETransmissaoNFe, QStringLiteral("salvar xml da NF-e ") + numero, QString::fromUtf8(e.what()));
        TDialogo::Avisar(QStringLiteral("XML não salvo"),
                         QStringLiteral("A NF-e foi autorizada e está gravada, mas o arquivo XML não foi salvo na pasta: ") +
                             QString::fromUtf8(e.what()));
    }
    if (!cfg_.enviarEmailNfe)
        return;
    // When the EnviaEmailNFe callback is set it replaces the built-in sending completely,
    // including the address lookup below.
    if (EnviaEmailNFe) {
        EnviaEmailNFe();
        return;
    }
    try {
        // The recipient's address of the note, else the customer's register (the company's own when both are blank).
        db::Query q(d_.Conexao);
        // The LEFT JOIN keeps the note's row even when its customer has no PESSOA record; the
        // address on the note can then still be used, and the register's fields come back null.
        q.exec(QStringLiteral("SELECT M.EMAIL, P.EMAIL1, P.RAZAO FROM NFE_MASTER M LEFT JOIN PESSOA P ON P.CODIGO = M.ID_CLIENTE "
                              "WHERE M.CODIGO = :C"),
               {{QStringLiteral("C"), codigoNota()}});
        QString email, cliente;
        if (q.next()) {
            email = q.field(0).asString().trimmed();
            if (email.isEmpty())
                email = q.field(1).asString().trimmed();
            cliente = q.field(2).asString().trimmed();
        }
        q.close();
        // There is no DANFE of the NF-e yet: the XML goes alone.
        TdmNFe(d_).EnviarEmal(email, numero, QString::fromUtf8(xml), cliente);
        TLog::Info(NFETransmissaoNFe, QStringLiteral("nota enviada por e-mail"), QStringLiteral("numero=") + numero);
    } catch (const std::exception &e) {
        TLog::Erro(NFETransmissaoNFe, QStringLiteral("e-mail da NF-e ") + numero, QString::fromUtf8(e.what()));
        TDialogo::Avisar(QStringLiteral("E-mail não enviado"),
                         QStringLiteral("A NF-e foi autorizada e está gravada, mas o e-mail não foi enviado: ") +
                             QString::fromUtf8(e.what()));
    }
}

// Records an authorised answer and returns whether it was one. avisar governs only the success
// message; the refusal message is always shown, and in that case nothing is written.
bool TNotaNFe::GravaNotaAutorizada(const dfe::RespostaSefaz &r, const QByteArray &assinada, bool avisar)
{
    if (!r.autorizada()) {
        TDialogo::Avisar(QStringLiteral("Atenção"),
                         QStringLiteral("Nota não foi autorizada!\r\ncStat: %1\r\nMotivo: %2").arg(r.cStat).arg(r.xMotivo));
        return false;
    }
    // The authority's own data come first. Without a key in the answer the key built by Transmitir
    // is used, and without a processed XML the signed document that was sent is stored.
    gravaAutorizada(r.chave.isEmpty() ? chaveMontada_ : r.chave, r.nProt, r.processado.isEmpty() ? assinada : r.processado);
    if (avisar) {
        if (r.cStat == 150)
            TDialogo::Sucesso(QStringLiteral("Pronto"),
                              QStringLiteral("Nota Transmitida com sucesso!\r\nATENÇÃO: Autorizada fora do prazo de 7 dias (cStat 150)\r\n"
                                             "Protocolo: ") +
                                  r.nProt);
        else
            TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("Nota Transmitida com sucesso!"));
    }
    return true;
}

// Asks about the key just built when a send ended without a usable answer or was called a
// duplicate. True means the note was found authorised and has been recorded. False covers no key,
// a failed query and any other status; the method then changes nothing, so the caller must choose
// what happens to the note.
bool TNotaNFe::RecuperaPelaConsulta(dfe::ClienteSefaz &cliente, const QByteArray &assinada)
{
    if (chaveMontada_.isEmpty())
        return false;
    TLog::Passo(NFETransmissaoNFe, QStringLiteral("consultando a chave na Sefaz"), chaveMontada_);
    dfe::RespostaSefaz c;
    try {
        c = cliente.consulta(chaveMontada_, assinada);
    } catch (const std::exception &e) {
        // The failure stops here on purpose: the callers are already handling a failed or refused
        // send and need a plain false to carry on with.
        TLog::Aviso(NFETransmissaoNFe, QStringLiteral("consulta de recuperacao tambem falhou"), QString::fromUtf8(e.what()));
        return false;
    }
    if (!c.autorizada()) {
        TLog::Info(NFETransmissaoNFe, QStringLiteral("consulta de recuperacao sem autorizacao"), QStringLiteral("cStat=%1 %2").arg(c.cStat).arg(c.xMotivo));
        return false;
    }
    if (c.chave.isEmpty())
        c.chave = chaveMontada_;
    // The status was checked above, so this call can't reach its refusal message. Passing false
    // also suppresses the usual success text, as the message below explains the interrupted send
    // instead.
    GravaNotaAutorizada(c, assinada, false);
    TLog::Info(NFETransmissaoNFe, QStringLiteral("nota recuperada pela consulta"), QStringLiteral("protocolo=") + c.nProt);
    TDialogo::Sucesso(QStringLiteral("Nota transmitida"),
                      QStringLiteral("O envio caiu no meio do caminho, mas a consulta confirmou: a NF-e foi autorizada pela Sefaz."), {},
                      QStringLiteral("Protocolo gravado -- nada precisa ser reenviado."));
    return true;
}

// Sets situation "4" and clears the pending mark, since the authority did answer. Key and XML
// aren't touched. Transmitir still lets a note in situation "4" start a new attempt.
void TNotaNFe::MarcaDuplicidade(int cStat, const QString &motivo)
{
    const QTime agora = QTime::currentTime();
    gravaCabecalho({{QStringLiteral("SITUACAO"), QStringLiteral("4")},
                    {QStringLiteral("ENVIO_SEM_RESPOSTA"), QVariant()},
                    {QStringLiteral("HORA_EMISSAO"), agora},
                    {QStringLiteral("HORA_SAIDA"), agora}});
    TLog::Info(NFETransmissaoNFe, QStringLiteral("nota marcada como DUPLICIDADE"),
               QStringLiteral("numero=%1 cStat=%2").arg(qryVenda->texto(QStringLiteral("NUMERO"))).arg(cStat));
    // For 613 the caller goes on to RecuperaNFe, which reports its own refusal or failure, so the
    // duplicate message is left out here.
    if (cStat == 613)
        return;
    TDialogo::Avisar(QStringLiteral("Duplicidade na Sefaz"), motivo, {},
                     QStringLiteral("A nota fica como DUPLICIDADE e não pode ser retransmitida: a Sefaz já tem este número com outra "
                                    "chave. Emita uma nova NF-e -- ela nasce no número seguinte."));
}

// A non-empty erro takes priority and is translated as free text; otherwise cStat and motivo are
// used. The TLS refusal in Transmitir relies on this by passing 0, an empty reason and the
// exception's text.
void TNotaNFe::MostraErroSefaz(int cStat, const QString &motivo, const QString &erro)
{
    const TMensagemSEFAZ m = erro.isEmpty() ? TraduzirCStat(cStat, motivo) : TraduzirMensagemSEFAZ(erro);
    QString texto = m.Descricao;
    // Only the description is shortened: 700 characters pass whole, while 701 become the first 700
    // plus the path of the log.
    if (texto.size() > 700)
        texto = texto.left(700) + QStringLiteral("...\r\nMensagem completa em ") + TLog::Caminho(NFETransmissaoNFe);
    if (m.Severidade == TSeveridadeSEFAZ::svErro)
        TDialogo::Erro(m.Titulo, texto);
    else
        TDialogo::Avisar(m.Titulo, texto, {}, m.AcaoSugerida);
}

// Handles the denied and duplicate answers. A denial is final and is stored with its protocol. A
// duplicate is first checked by key, because it may refer to this very document, and is marked as
// a duplicate only if that check finds no authorisation.
void TNotaNFe::TrataRecusaDefinitiva(dfe::ClienteSefaz &cliente, const dfe::RespostaSefaz &r, const QByteArray &assinada)
{
    TLog::Aviso(NFETransmissaoNFe, QStringLiteral("recusa definitiva da Sefaz"), QStringLiteral("cStat=%1 %2").arg(r.cStat).arg(r.xMotivo));
    if (CStatDenegado(r.cStat)) {
        MostraErroSefaz(r.cStat, r.xMotivo);
        QByteArray xml = r.processado;
        QString protocolo = r.nProt;
        // The denial may arrive without its protocol, so the key is queried for it. The call may
        // also replace xml, which is why xml is a separate variable and is tested for emptiness
        // only afterwards.
        if (protocolo.isEmpty())
            protocolo = ProtocoloDaDenegacao(cliente, assinada, xml);
        // Situation "6" is written even when no protocol was found, and the signed document stands
        // in for a missing processed XML.
        gravaCabecalho(camposAutorizada(chaveMontada_, protocolo, xml.isEmpty() ? assinada : xml, QStringLiteral("6")));
        TLog::Info(NFETransmissaoNFe, QStringLiteral("nota marcada como DENEGADA"),
                   QStringLiteral("numero=%1 protocolo=%2").arg(qryVenda->texto(QStringLiteral("NUMERO")), protocolo));
        return;
    }
    // An earlier send may have been authorised while its answer was lost; sending again would then
    // be called a duplicate. The query finds that authorisation, and the note ends in situation
    // "2" instead of "4".
    if (RecuperaPelaConsulta(cliente, assinada))
        return;
    // The mark is written before RecuperaNFe runs, so that a successful recovery can replace
    // situation "4" with "2". In the reverse order a recovered note would end up as a duplicate.
    MarcaDuplicidade(r.cStat, r.xMotivo);
    // The authority holds this number under a key it may still know: the stored note is queried.
    if (r.cStat == 613)
        RecuperaNFe(cliente, assinada);
}

// Returns the protocol only if the query confirms the denial and carries one; otherwise it returns
// an empty string. processado is overwritten only in the successful case, so the caller's earlier
// XML survives a failed query.
QString TNotaNFe::ProtocoloDaDenegacao(dfe::ClienteSefaz &cliente, const QByteArray &assinada, QByteArray &processado)
{
    TLog::Passo(NFETransmissaoNFe, QStringLiteral("consultando o protocolo da denegacao"), chaveMontada_);
    try {
        const dfe::RespostaSefaz c = cliente.consulta(chaveMontada_, assinada);
        if (CStatDenegado(c.cStat) && !c.nProt.isEmpty()) {
            processado = c.processado;
            return c.nProt;
        }
        TLog::Aviso(NFETransmissaoNFe, QStringLiteral("consulta da denegada sem protocolo"), QStringLiteral("cStat=%1 %2").arg(c.cStat).arg(c.xMotivo));
    } catch (const std::exception &e) {
        TLog::Aviso(NFETransmissaoNFe, QStringLiteral("consulta do protocolo da denegacao falhou"), QString::fromUtf8(e.what()));
    }
    return QString();
}

// Queries the note by its key and records it if authorised. With an empty assinada it works from
// the XML and key stored in the row. Errors, including a missing key, are logged and shown here
// and come back as false.
bool TNotaNFe::RecuperaNFe(dfe::ClienteSefaz &cliente, const QByteArray &assinada)
{
    try {
        const QByteArray xml = assinada.isEmpty() ? qryVenda->texto(QStringLiteral("XML")).toUtf8() : assinada;
        const qsizetype id = xml.indexOf("Id=\"NFe");
        // The marker Id="NFe is 7 characters long, so the key is the 44 characters that start at
        // id + 7. Reading it from the XML keeps key and document together; the CHAVE column is
        // used only when the XML has no such marker.
        const QString chave = id >= 0 ? QString::fromLatin1(xml.mid(id + 7, 44)) : qryVenda->texto(QStringLiteral("CHAVE")).trimmed();
        // This throw lands in the catch below, so a missing or short key is reported the same way
        // as a failed query.
        if (chave.size() != 44)
            throw std::runtime_error("a NF-e não tem chave gravada");
        // The stored XML may be the unsigned one that Transmitir saves before the confirmation.
        // Such a document isn't passed to the query, which then goes out with the key alone.
        const dfe::RespostaSefaz c = cliente.consulta(chave, xml.contains("<Signature") ? xml : QByteArray());
        if (!c.autorizada()) {
            TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Status:\r\n%1-%2").arg(c.cStat).arg(c.xMotivo));
            return false;
        }
        gravaAutorizada(chave, c.nProt, c.processado.isEmpty() ? xml : c.processado);
        TLog::Info(NFETransmissaoNFe, QStringLiteral("nota recuperada pela consulta"), QStringLiteral("protocolo=") + c.nProt);
        return true;
    } catch (const std::exception &e) {
        const QString texto = QString::fromLatin1(typeid(e).name()) + QStringLiteral(": ") + QString::fromUtf8(e.what());
        TLog::Erro(NFETransmissaoNFe, QStringLiteral("recuperar NF-e pela consulta"), texto);
        TDialogo::Erro(QStringLiteral("Recuperar NF-e"),
                       QStringLiteral("Não foi possível consultar a NF-e na Sefaz: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

// Runs one attempt: check the situation, build the document and key, settle any earlier key,
// confirm, sign, record the mark, send, and store the outcome. Returns the situation after the
// attempt; an unchanged value can mean cancelled, refused or unanswered, so the two flags reset
// here tell the last two apart. It throws when the situation forbids sending, when the UF has no
// contingency service or when a stored key can't be settled.
QString TNotaNFe::Transmitir(dfe::ClienteSefaz &cliente, const dfe::Assinador &assinador)
{
    FTransmissaoRecusada = false;
    FSemResposta = false;
    const QString numero = qryVenda->texto(QStringLiteral("NUMERO")).trimmed();
    const QString sit = situacao();
    // The emission form is set per company. Zero is normal sending; any other value selects
    // contingency throughout this method.
    const int forma = d_.Conexao
                          .scalar(QStringLiteral("SELECT FIRST 1 FORMAEMISSAO FROM VENDAS_PARAMETROS WHERE EMPRESA = :E"),
                                  {{QStringLiteral("E"), qryVenda->valor(QStringLiteral("FKEMPRESA"))}})
                          .toInt();
    // Situation "7" stops the attempt only while contingency is still on. With form 0 the same
    // note passes the next test and is sent normally.
    if (forma != 0 && sit == QLatin1String("7")) {
        TLog::Aviso(NFETransmissaoNFe, QStringLiteral("transmissao abortada"), QStringLiteral("nota ja transmitida em contingencia (situacao 7)"));
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Nota já foi transmitida em modo de CONTINGÊNCIA!!!"));
        return sit;
    }
    // A note signed in contingency by an earlier version ('7') is rebuilt and sent normally.
    if (sit != QLatin1String("1") && sit != QLatin1String("4") && sit != QLatin1String("7"))
        throw std::runtime_error(QStringLiteral("A NF-e %1 está na situação %2 e não pode ser transmitida.").arg(numero, sit).toStdString());
    // Contingency: the reason (15 to 100 characters) is asked before the document is built.
    QString motivo = qryVenda->texto(QStringLiteral("MOTIVO_CONTIGENCIA")).trimmed();
    // A stored reason of valid length is reused without asking. One of 120 characters is offered
    // cut to 100 for editing, and an answer that trims to 14 characters ends the attempt with
    // nothing sent.
    if (forma != 0 && (motivo.size() < 15 || motivo.size() > 100)) {
        QString resposta = motivo.left(100);
        if (!TDialogo::PedirTexto(QStringLiteral("Contingência"), QStringLiteral("Motivo da contingência"),
                                  QStringLiteral("A NF-e será enviada ao serviço de contingência. Informe o motivo (15 a 100 caracteres)."),
                                  resposta, 100) ||
            resposta.trimmed().size() < 15) {
            TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Informe o motivo, com no mínimo 15 caracteres."));
            return sit;
        }
        motivo = resposta.trimmed().left(100);
        // Saved before the document is built, so a later attempt finds a valid reason and doesn't
        // ask again.
        gravaCabecalho({{QStringLiteral("MOTIVO_CONTIGENCIA"), motivo}});
    }
    const QDateTime inicio = TLog::Inicio(NFETransmissaoNFe, QStringLiteral("transmitir NF-e ") + numero);
    RateiaDiferencas();
    dfe::Documento d = MontaNFe(numero);
    if (FDevolSemRefItem) {
        TLog::Aviso(NFETransmissaoNFe, QStringLiteral("devolucao sem item de origem"), QStringLiteral("a partir de 05/10/2026 a Sefaz recusa (rejeicao 321)"));
        // The comparison includes the limit day itself: the day before, the operator is only
        // warned and the attempt goes on; from that day it ends here.
        const bool bloqueia = DataDeHoje() >= QDate(2026, 10, 5);
        TDialogo::Avisar(
            QStringLiteral("Falta preencher"),
            bloqueia ? QStringLiteral("Esta devolução não diz de qual item da nota original cada linha veio, e desde 05/10/2026 a SEFAZ "
                                      "recusa por isso (rejeição 321).\r\n\r\nPreencha a coluna \"Nº item na origem\", no fim do grid: "
                                      "é o número de ORDEM do item na nota devolvida -- 1 para o primeiro item da nota, 2 para o segundo, "
                                      "e assim por diante. Não é o código do produto.\r\n\r\nOu gere a devolução pelo módulo de "
                                      "Devolução, que preenche sozinho.")
                     : QStringLiteral("Aviso: a partir de 05/10/2026 a SEFAZ passa a recusar devolução que não diga de qual item da "
                                      "nota original cada linha veio.\r\n\r\nPreencha a coluna \"Nº item na origem\", no fim do grid: "
                                      "é o número de ORDEM do item na nota devolvida -- 1 para o primeiro item da nota, 2 para o "
                                      "segundo. Não é o código do produto.\r\n\r\nOu gere a devolução pelo módulo de Devolução. Esta "
                                      "nota ainda será aceita."));
        if (bloqueia) {
            TLog::Fim(NFETransmissaoNFe, QStringLiteral("transmitir NF-e ") + numero, QStringLiteral("situacao=") + sit, inicio);
            return sit;
        }
    }
    // Declared at this level because the reference envio below may point into it, so it has to
    // live until the end of the method.
    std::optional<dfe::ClienteSefaz> contingencia;
    if (forma != 0) {
        // The emission type is one of the parts of the NF-e access key, so it must be set before
        // preparaChave. Zero means that the UF has no contingency service, and the attempt ends
        // before a key is built.
        d.ide.tpEmis = dfe::tpEmisContingencia(d.emitente.ender.UF);
        if (d.ide.tpEmis == 0)
            throw std::runtime_error(QStringLiteral("A UF %1 não tem serviço de contingência da NF-e.").arg(d.emitente.ender.UF).toStdString());
        const QDateTime agora = QDateTime::currentDateTime();
        // Removes the milliseconds: at 10:20:30.250 it subtracts 250 ms and leaves 10:20:30.000.
        d.ide.dhCont = agora.addMSecs(-agora.time().msec());
        d.ide.xJust = motivo;
        // The flag is set on a copy of the settings, so the caller's client keeps its normal
        // service.
        dfe::ConfigSefaz c = cliente.config();
        c.contingencia = true;
        contingencia.emplace(c);
    }
    dfe::ClienteSefaz &envio = contingencia ? *contingencia : cliente;
    // The recovery and recording methods read chaveMontada_ as the key of the current attempt, so
    // it has to be set before any of them can be called.
    chaveMontada_ = dfe::preparaChave(d);
    TLog::Info(NFETransmissaoNFe, QStringLiteral("nota montada"),
               QStringLiteral("nNF=%1 serie=%2 idDest=%3 indFinal=%4 UFemit=%5 | dest=...%6 UFdest=%7 indIEDest=%8 IE=...%9 itens=%10")
                   .arg(numero)
                   .arg(d.ide.serie)
                   .arg(d.ide.idDest)
                   .arg(d.ide.indFinal)
                   .arg(d.emitente.ender.UF)
                   .arg((d.dest->CNPJ.isEmpty() ? d.dest->CPF : d.dest->CNPJ).right(4))
                   .arg(d.dest->ender ? d.dest->ender->UF : QString())
                   .arg(d.dest->indIEDest)
                   .arg(d.dest->IE.right(4))
                   .arg(d.det.size()));

    // A send of this note still without an answer: the authority is asked about its key before
    // anything is sent again; only a key it does not hold lets the note go again.
    if (EnvioSemResposta()) {
        ConsultaEnvioSemResposta(envio, true);
        // A changed situation means the query settled the note; a remaining mark means there is
        // still no answer. Both end the attempt. Only an unchanged situation with the mark gone
        // goes on to a new send. FSemResposta is then true only in the second case.
        if (situacao() != sit || EnvioSemResposta()) {
            FSemResposta = EnvioSemResposta();
            TLog::Fim(NFETransmissaoNFe, QStringLiteral("transmitir NF-e ") + numero, QStringLiteral("situacao=") + situacao(), inicio);
            return situacao();
        }
    }

    // A stored key that is no longer the note's: the authority is asked about it first.
    const QString guardada = qryVenda->texto(QStringLiteral("CHAVE")).trimmed();
    // The access key holds the year and month of issue, the series and the number, among others,
    // so changing one of these gives a new key. The old key may already be authorised, and
    // replacing it unasked could lead to two authorised documents for one note.
    if (!guardada.isEmpty() && guardada != chaveMontada_) {
        const dfe::RespostaSefaz c = cliente.consulta(guardada);
        if (c.autorizada()) {
            gravaAutorizada(guardada, c.nProt, c.processado.isEmpty() ? c.retorno : c.processado);
            TDialogo::Informar(QStringLiteral("NF-e já autorizada"),
                               QStringLiteral("A chave gravada desta NF-e já estava autorizada na Sefaz: a nota foi recuperada."));
            TLog::Fim(NFETransmissaoNFe, QStringLiteral("transmitir NF-e ") + numero, QStringLiteral("situacao=2"), inicio);
            return situacao();
        }
        // Status 217 alone lets the new key replace the stored one. Any other answer that isn't an
        // authorisation throws, which leaves the stored key in place and sends nothing.
        if (c.cStat != 217)
            throw std::runtime_error(QStringLiteral("A chave gravada desta NF-e (%1) não pôde ser conferida na Sefaz: %2 - %3. Nada foi enviado.")
                                         .arg(guardada)
                                         .arg(c.cStat)
                                         .arg(c.xMotivo)
                                         .toStdString());
        // The unsigned XML is stored with the new key so that the two columns belong to the same
        // document. marcaEnvio replaces it with the signed one just before the send.
        gravaCabecalho({{QStringLiteral("CHAVE"), chaveMontada_}, {QStringLiteral("XML"), QString::fromUtf8(dfe::serializaNFe(d))}});
    } else if (guardada.isEmpty()) {
        gravaCabecalho({{QStringLiteral("CHAVE"), chaveMontada_}, {QStringLiteral("XML"), QString::fromUtf8(dfe::serializaNFe(d))}});
    }

    // Declining leaves the key and the unsigned XML in the row but no pending mark, so the next
    // attempt isn't treated as an unanswered send.
    if (!ConfirmarSimNao(QStringLiteral("NFe"), QStringLiteral("Deseja Enviar a NFe ?"))) {
        TLog::Fim(NFETransmissaoNFe, QStringLiteral("transmitir NF-e ") + numero, QStringLiteral("situacao=") + situacao(), inicio);
        return situacao();
    }
    const dfe::NFeGerada g = dfe::geraNFe(d, assinador, dfe::Csc{});
    // The signed document and its key are recorded before the call, with the mark of a send whose
    // answer is still to come: whatever happens to this program or to the answer, the next attempt
    // asks the authority about this key first.
    marcaEnvio(g.chave, g.xml);
    TLog::Passo(NFETransmissaoNFe, QStringLiteral("enviar a Sefaz"), QStringLiteral("lote=%1 sincrono=S").arg(codigoNota()));
    dfe::RespostaSefaz r;
    try {
        r = envio.autoriza(g.xml, g.chave, codigoNota());
    } catch (const std::exception &e) {
        TLog::Erro(NFETransmissaoNFe, QStringLiteral("transmitir NF-e ") + numero,
                   QString::fromLatin1(typeid(e).name()) + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        // Any other type of exception gives a null pointer here and is handled like a request that
        // may have arrived, which is the cautious reading: the mark stays until the key has been
        // queried.
        const auto *falha = dynamic_cast<const dfe::ErroComunicacao *>(&e);
        if (falha && falha->nadaEnviado()) {
            // The request never left: the authority has nothing of this send.
            limpaEnvio();
            if (falha->recusaTls()) {
                // A TLS refusal counts as a refused transmission, which lets
                // OfereceExclusaoRecusada offer the deletion. A plain connection failure doesn't
                // set the flag.
                FTransmissaoRecusada = true;
                MostraErroSefaz(0, QString(), QString::fromUtf8(e.what()));
            } else {
                MostraSemResposta(true, QString::fromUtf8(e.what()));
            }
        } else if (!RecuperaPelaConsulta(envio, g.xml)) {
            // The mark written by marcaEnvio is left in place, so the next attempt starts by
            // querying this key instead of sending again.
            MostraSemResposta(false, QString::fromUtf8(e.what()));
        }
        TLog::Fim(NFETransmissaoNFe, QStringLiteral("transmitir NF-e ") + numero, QStringLiteral("situacao=") + situacao(), inicio);
        return situacao();
    }
    TLog::Info(NFETransmissaoNFe, QStringLiteral("retorno Sefaz"),
               QStringLiteral("cStat=%1 %2 | envio cStat=%3 %4").arg(r.cStat).arg(r.xMotivo).arg(r.cStatLote).arg(r.xMotivoLote));
    // TrataRecusaDefinitiva and the recording step work for this document, so an answer without a
    // key is given the one that was sent.
    if (r.chave.isEmpty())
        r.chave = g.chave;
    if (CStatAutorizado(r.cStat)) {
        GravaNotaAutorizada(r, g.xml, true);
    } else if (CStatDenegado(r.cStat) || CStatDuplicidade(r.cStat)) {
        TrataRecusaDefinitiva(envio, r, g.xml);
    } else if (r.cStat == 101 || r.cStat == 563) {
        // 101 gives situation "3" and 563 gives "5". The mark is cleared in the same UPDATE
        // because the authority did answer about the document.
        gravaCabecalho({{QStringLiteral("SITUACAO"), r.cStat == 101 ? QStringLiteral("3") : QStringLiteral("5")},
                        {QStringLiteral("ENVIO_SEM_RESPOSTA"), QVariant()}});
        TDialogo::Avisar(QStringLiteral("Atenção"), r.xMotivo);
    } else if (r.cStat == 0 || r.xMotivo.trimmed().isEmpty() || r.cStat == 103 || r.cStat == 105) {
        // No answer about the document itself (a lot still in processing, an answer without its
        // status): its fate is unknown until the key's query says it.
        if (!RecuperaPelaConsulta(envio, g.xml))
            MostraSemResposta(false, r.cStatLote ? QStringLiteral("%1 - %2").arg(r.cStatLote).arg(r.xMotivoLote) : QString());
    } else {
        // The authority answered and refused the document: nothing of this send stays with it.
        limpaEnvio();
        // Set after the mark is cleared; OfereceExclusaoRecusada requires both this flag and the
        // absence of a mark. The situation isn't changed, so the note can be corrected and sent
        // again.
        FTransmissaoRecusada = true;
        MostraErroSefaz(r.cStat, r.xMotivo);
    }
    TLog::Fim(NFETransmissaoNFe, QStringLiteral("transmitir NF-e ") + numero, QStringLiteral("situacao=") + situacao(), inicio);
    return situacao();
}

// Builds the client from the proxy-free settings and the signer from the module's certificate,
// then runs the attempt. Both are local and last only for this call.
QString TNotaNFe::Transmitir(TdmNFe &fiscal)
{
    dfe::ConfigSefaz c = configSemProxy(fiscal);
    dfe::ClienteSefaz cliente(c);
    const dfe::Assinador assinador(fiscal.Certificado());
    return Transmitir(cliente, assinador);
}

// The mark is tested before the settings and client are built, so a note with nothing pending
// costs no setup. The other overload tests it again for its own callers.
bool TNotaNFe::ConsultaEnvioSemResposta(TdmNFe &fiscal, bool avisar)
{
    if (!EnvioSemResposta())
        return false;
    dfe::ConfigSefaz c = configSemProxy(fiscal);
    // The query goes to the service that the company's current emission form selects, as in
    // Transmitir, where the pending send is queried through the contingency client when that form
    // is on.
    c.contingencia = d_.Conexao
                         .scalar(QStringLiteral("SELECT FIRST 1 FORMAEMISSAO FROM VENDAS_PARAMETROS WHERE EMPRESA = :E"),
                                 {{QStringLiteral("E"), qryVenda->valor(QStringLiteral("FKEMPRESA"))}})
                         .toInt() != 0;
    dfe::ClienteSefaz cliente(c);
    return ConsultaEnvioSemResposta(cliente, avisar);
}

// Offers to delete a note that the last Transmitir on this object left refused. It requires
// situation "1", a header that isn't being inserted and at least one item. True means the note
// left the open state and its stock was returned; false means it was kept.
bool TNotaNFe::OfereceExclusaoRecusada(TdmNFe &fiscal)
{
    if (!FTransmissaoRecusada || situacao() != QLatin1String("1") || qryVenda->inserindo() || qryItem->vazio())
        return false;
    // A send whose answer never came is no refusal: that note is never offered for deletion.
    if (EnvioSemResposta())
        return false;
    const QString numero = qryVenda->texto(QStringLiteral("NUMERO")).trimmed();
    const QString serie = qryVenda->texto(QStringLiteral("SERIE")).trimmed();
    const bool excluir = TDialogo::Confirmar(
        QStringLiteral("NF-e não aceita"),
        QStringLiteral("A transmissão da NF-e número ") + numero +
            QStringLiteral(" não foi aceita e ela continua ABERTA, com o número já consumido.\r\n\r\nExcluir esta NF-e e devolver "
                           "o número?\r\nSe ele ainda for o último da série, volta ao contador e a próxima nota o reaproveita; se a "
                           "série já avançou, será oferecida a inutilização na Sefaz. Os itens são excluídos junto e o estoque que a "
                           "nota baixou volta.\r\nPara corrigir e transmitir depois, mantenha a nota aberta."),
        {}, QString(), QStringLiteral("Excluir"), QStringLiteral("Manter aberta"), true);
    if (!excluir) {
        TLog::Info(NFETransmissaoNFe, QStringLiteral("nota recusada mantida aberta"), QStringLiteral("numero %1 (operador nao quis excluir)").arg(numero));
        return false;
    }
    // Unsaved edits are dropped before the deletion, with the invoice and item datasets handled
    // ahead of the header.
    for (db::DataSet *ds : {QryFatura.get(), qryItem.get(), qryVenda.get()})
        if (ds->ativo() && ds->emEdicao())
            ds->cancelar();
    TLog::Passo(NFETransmissaoNFe, QStringLiteral("excluir nota recusada pelo funil"), QStringLiteral("numero %1 serie %2").arg(numero, serie));
    const int codigo = codigoNota();
    // The item list is taken before the deletion, because the note's items are deleted with it and
    // the stock return below still needs them.
    const std::vector<TItemEstornoNFe> itens = estoque_->ItensNFeParaEstorno(codigo);
    const TExclusaoNotaAberta r = fiscal.ExcluirNotaAberta(codigo, int(qryVenda->inteiro(QStringLiteral("FKEMPRESA"))), serie,
                                                            numero.toInt(), qryVenda->valor(QStringLiteral("DATA_EMISSAO")).toDate());
    // If the deletion routine kept the note open, its stock movements still stand, so returning
    // here avoids giving back stock for a note that still exists.
    if (r == TExclusaoNotaAberta::enMantidaAberta)
        return false;
    // What the note moved goes back: item by item (GERA_FI_ES) or what its saves moved.
    estoque_->EstornarItensNFe(itens, qryVenda->texto(QStringLiteral("MOVIMENTO")), int(qryVenda->inteiro(QStringLiteral("FKVENDA"))));
    TLog::Info(NFETransmissaoNFe, QStringLiteral("estoque da nota recusada devolvido"), QStringLiteral("numero %1 itens=%2").arg(numero).arg(itens.size()));
    // The header is closed only now because the stock return above still reads MOVIMENTO and
    // FKVENDA from it. For an outcome other than enExcluida it stays open, and the result is still
    // true.
    if (r == TExclusaoNotaAberta::enExcluida)
        qryVenda->fechar();
    return true;
}

} // namespace nfe
