/*
 * Sends a stored manifest to the authority and records the outcome in MDFE_MASTER, and draws the
 * PDF of one from its stored XML. Transmitir commits the key and signed XML before the network
 * call and the protocol after it, so an attempt that got no answer can be recognised by its key
 * next time. Consultar is the query that recognition rests on. The free functions at the top
 * answer whether the caller should ask the user something first; Transmitir does not call them.
 */
#include "TransmissaoMDFe.h"

#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "dfe/DamdfeMDFe.h"
#include "fiscal/nfce/DmNFe.h"
#include "platform/db/Database.h"

#include <QDir>
#include <QScopeGuard>

// The manifest's own code is left out, so a row already in T does not count against itself.
bool PlacaComMDFeEmAberto(db::Connection &c, const QString &placa, int empresa, int codigo)
{
    return c.scalar(QStringLiteral("SELECT COUNT(*) FROM MDFE_MASTER WHERE PLACA = :P AND SITUACAO = 'T' AND FK_EMPRESA = :E "
                                   "AND CODIGO <> :C"),
                    {{QStringLiteral("P"), placa}, {QStringLiteral("E"), empresa}, {QStringLiteral("C"), codigo}})
               .toLongLong() > 0;
}

QString PerguntaPlacaEmAberto(const QString &placa)
{
    return QStringLiteral("Existe MDFe Transmitido em aberto (não encerrado) para a placa %1.\n"
                          "A SEFAZ rejeita um novo MDFe para a mesma placa enquanto outro não for encerrado.\n"
                          "Continuar mesmo assim?")
        .arg(placa);
}

// True means the payment is missing. The type is trimmed and upper-cased first, and types other
// than these three return without touching the database.
bool ExigePagamentoMDFe(db::Connection &c, const QString &tipo, int codigo)
{
    const QString t = tipo.trimmed().toUpper();
    if (t != u"TAC" && t != u"ETC" && t != u"CTC")
        return false;
    return c.scalar(QStringLiteral("SELECT COUNT(*) FROM MDFE_PAGTO WHERE FK_MDFE_MASTER = :C"), {{QStringLiteral("C"), codigo}})
               .toLongLong() == 0;
}

QString PerguntaPagamento(const QString &tipo)
{
    return QStringLiteral("MDFe com tipo de transportador %1 exige dados de Pagamento da Operação (CIOT).\n"
                          "Use F9 - Complementos para cadastrar antes de transmitir.\n\nContinuar mesmo assim?")
        .arg(tipo.trimmed().toUpper());
}

QString TResultadoTransmissaoMDFe::Mensagem() const
{
    switch (desfecho) {
    case Desfecho::Autorizado: return QStringLiteral(" MDFe transmitido com sucesso!");
    case Desfecho::JaTransmitido: return QStringLiteral("MDFe já transmitido!");
    case Desfecho::Recusado: return QStringLiteral("Status:\n%1-%2").arg(cStat).arg(xMotivo);
    case Desfecho::SemResposta:
        return QStringLiteral("A SEFAZ não respondeu a tempo. O MDFe ficou gravado com a chave %1: "
                              "transmita de novo para consultar se foi autorizado.")
            .arg(chave);
    }
    return {};
}

TTransmissaoMDFe::TTransmissaoMDFe(TDmMDFe &dm, TDados &dados) : dm_(dm), d_(dados) {}

// The transaction is committed before the network call, so none opened here stays open while the
// authority answers. A code without a row leaves the key and XML empty.
dfe::mdfe::RespostaMDFe TTransmissaoMDFe::Consultar(int codigo)
{
    db::Query q(d_.Conexao);
    q.exec(QStringLiteral("SELECT CHAVE, XML FROM MDFE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}});
    QString chave;
    QByteArray xml;
    if (q.next()) {
        chave = q.field(0).asString().trimmed();
        xml = q.field(1).asString().toUtf8();
    }
    q.close();
    d_.Conexao.commit();
    dm_.ConfiguraMDFe();
    TDmMDFe::MostrarEstadoNaEspera(TDmMDFe::EstadoMDFe::Consultando);
    // The guard puts the idle state back even when the query throws.
    const auto ocioso = qScopeGuard([] { TDmMDFe::MostrarEstadoNaEspera(TDmMDFe::EstadoMDFe::Ocioso); });
    return dm_.Cliente().consulta(chave, xml);
}

TResultadoTransmissaoMDFe TTransmissaoMDFe::Transmitir(int codigo)
{
    using R = TResultadoTransmissaoMDFe;
    R r;
    const TConfigMDFe &cfg = dm_.ConfiguraMDFe();
    db::Query q(d_.Conexao);
    q.exec(QStringLiteral("SELECT CHAVE, XML FROM MDFE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}});
    QString chave;
    QString xml;
    if (q.next()) {
        chave = q.field(0).asString().trimmed();
        xml = q.field(1).asString();
    }
    q.close();
    d_.Conexao.commit();
    // already authorised: the stored key held as authorised by the authority
    if (chave.size() == 44 && !xml.trimmed().isEmpty()) {
        // Reached when an earlier attempt left a full key and an XML, as the no-answer path below
        // does. An exception here ends the transmission with the row unchanged.
        const auto c = Consultar(codigo);
        if (c.cStat == 100) {
            // State D moves the row to the "Duplicidade" tab, one of the two where the list offers
            // "Recuperar". No protocol is written here. Answers other than 100 go on to a new
            // build.
            d_.Conexao.execute(QStringLiteral("UPDATE MDFE_MASTER SET SITUACAO = 'D' WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}});
            d_.Conexao.commit();
            r.desfecho = R::Desfecho::JaTransmitido;
            r.cStat = 100;
            r.chave = chave;
            return r;
        }
    }
    // Built again from the rows as they are now, so corrections made since the last attempt are
    // included; the XML stored before is not reused.
    dfe::mdfe::Manifesto m = MontarMDFe(d_.Conexao, codigo, d_.idEmpresa, cfg, ResponsavelTecnicoDaEmpresa(d_.Conexao, d_.idEmpresa));
    std::vector<dfe::FalhaSchema> f;
    // Schema failures are collected in f and not raised by themselves. The test below throws with
    // the first one before the update, so a refused build leaves the row as it was.
    r.enviado = dfe::mdfe::assinaMDFe(m, dm_.Assinador(), &f);
    r.chave = dfe::mdfe::chaveDe(m);
    if (!f.empty())
        throw dfe::mdfe::ErroMontagem(QStringLiteral("Falha na validação do MDF-e: %1").arg(f.front().texto()).toStdString());
    // Committed before sending: if the answer is lost, this key is what the next attempt queries.
    // The old protocol is cleared because it does not belong to the new XML, and the state is left
    // alone.
    d_.Conexao.execute(QStringLiteral("UPDATE MDFE_MASTER SET PROTOCOLO = NULL, CHAVE = :K, XML = :X WHERE CODIGO = :C"),
                       {{QStringLiteral("K"), r.chave}, {QStringLiteral("X"), QString::fromUtf8(r.enviado)}, {QStringLiteral("C"), codigo}});
    d_.Conexao.commit();
    dfe::mdfe::RespostaMDFe resp;
    TDmMDFe::MostrarEstadoNaEspera(TDmMDFe::EstadoMDFe::Enviando);
    try {
        resp = dm_.Cliente().autoriza(r.enviado);
    } catch (const dfe::ErroComunicacao &e) {
        TDmMDFe::MostrarEstadoNaEspera(TDmMDFe::EstadoMDFe::Ocioso);
        // After a time-out the authority may still have accepted the manifest, so it is returned
        // as an outcome of its own. Other communication failures go up to the caller.
        if (!e.tempoEsgotado())
            throw;
        TLog::Aviso(QStringLiteral("MDFe"), QStringLiteral("Transmissao sem resposta"), r.chave);
        r.desfecho = R::Desfecho::SemResposta;
        return r;
    }
    TDmMDFe::MostrarEstadoNaEspera(TDmMDFe::EstadoMDFe::Ocioso);
    r.cStat = resp.cStat;
    r.xMotivo = resp.xMotivo;
    // On a refusal the row keeps the key and XML written above, and its state does not change.
    if (!resp.autorizado()) {
        r.desfecho = R::Desfecho::Recusado;
        return r;
    }
    r.desfecho = R::Desfecho::Autorizado;
    r.protocolo = resp.nProt;
    r.processado = resp.processado;
    // The signed XML gives way to the processed document that carries the protocol. DATA_EMISSAO
    // takes this machine's current date, and the 30-day count and the 24-hour cancellation test
    // start from it.
    d_.Conexao.execute(QStringLiteral("UPDATE MDFE_MASTER SET PROTOCOLO = :P, CHAVE = :K, XML = :X, DATA_EMISSAO = :D, SITUACAO = 'T' "
                                      "WHERE CODIGO = :C"),
                       {{QStringLiteral("P"), r.protocolo},
                        {QStringLiteral("K"), r.chave},
                        {QStringLiteral("X"), QString::fromUtf8(r.processado)},
                        {QStringLiteral("D"), QDate::currentDate()},
                        {QStringLiteral("C"), codigo}});
    d_.Conexao.commit();
    return r;
}

// The document is drawn from the stored XML and not from the rows, so later changes in the tables
// do not show. The state column supplies the cancelled and closed marks.
QString TTransmissaoMDFe::GravarPdf(int codigo, const QString &pastaRelatorios)
{
    db::Query q(d_.Conexao);
    q.exec(QStringLiteral("SELECT XML, SITUACAO FROM MDFE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}});
    if (!q.next())
        throw dfe::mdfe::ErroDamdfe("MDF-e não encontrado.");
    const QByteArray xml = q.field(0).asString().toUtf8();
    const QString sit = q.field(1).asString().trimmed();
    q.close();
    d_.Conexao.commit();
    const TConfigMDFe &cfg = dm_.ConfiguraMDFe();
    dfe::mdfe::OpcoesDamdfe o;
    o.pastaRelatorios = pastaRelatorios;
    o.cancelado = sit == u"C";
    o.encerrado = sit == u"E";
    o.logo = cfg.Logo;
    o.sistema = cfg.Sistema;
    o.site = cfg.Site;
    // A configured folder is used as it stands; otherwise the PDF goes to MDFe/PDF under the
    // program's folder.
    const QString pasta = cfg.PastaPdf.isEmpty() ? QDir(d_.PastaPrograma()).filePath(QStringLiteral("MDFe/PDF")) : cfg.PastaPdf;
    return dfe::mdfe::gravaDamdfePdf(dfe::mdfe::leMDFe(xml), o, pasta);
}
