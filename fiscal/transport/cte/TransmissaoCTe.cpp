#include "fiscal/transport/cte/TransmissaoCTe.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "dfe/Assinador.h"
#include "dfe/ClienteSefaz.h"
#include "dfe/Dacte.h"
#include "platform/db/Database.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace cte {

namespace {
const QString FISCAL_ENVIO = QStringLiteral("Fiscal");
}

db::Decimal CalcularICMS(const QString &cst, const db::Decimal &base, const db::Decimal &aliquota)
{
    const QString c = cst.trimmed();
    if ((c != u"00" && c != u"20" && c != u"90") || base == db::Decimal() || aliquota == db::Decimal())
        return db::Decimal();
    return (base * aliquota).divided(db::Decimal::fromInt(100), 2, db::Decimal::Rounding::HalfEven);
}

QString ArquivoXmlAutorizado(const TConfigCTe &cfg, const QString &cnpj, const QDate &emissao, const QString &chave)
{
    QString digitos;
    for (const QChar ch : cnpj.toUpper())
        if (ch.isDigit() || (ch >= u'A' && ch <= u'Z'))
            digitos += ch;
    return QDir(cfg.pastaEnviadas).filePath(digitos + u'/' + emissao.toString(QStringLiteral("yyyyMM")) + u'/' + chave + QStringLiteral("-cte.xml"));
}

TResultadoTransmissao TransmitirCTe(TDados &dados, TdmCTe &dm, int codigo, dfe::ClienteSefaz &cliente, const dfe::Assinador &assinador)
{
    db::Connection &c = dados.Conexao;
    db::Query q(c);
    q.exec(QStringLiteral("SELECT CFOP, CST_ICMS, CHAVE, XML FROM CTE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}});
    if (!q.next())
        return TResultadoTransmissao::Falta;
    const QString cfop = q.field(0).asString().trimmed(), cst = q.field(1).asString().trimmed(), chaveGuardada = q.field(2).asString().trimmed();
    const QByteArray xmlGuardado = q.field(3).asString().toUtf8();
    q.close();
    c.commit();
    if (cfop.isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Digite a CFOP!"));
        return TResultadoTransmissao::Falta;
    }
    if (cst.isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Digite o CST!"));
        return TResultadoTransmissao::Falta;
    }
    dm.ConfiguraCTe(kModeloCTe);
    try {
        // A key stored by an earlier try: the authority may have it already.
        if (chaveGuardada.size() == 44) {
            const dfe::RespostaSefaz r = dfe::consultaCTe(cliente, chaveGuardada, xmlGuardado);
            if (r.cStat == 100) {
                TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Conhecimento de frete já transmitido!"));
                c.execute(QStringLiteral("UPDATE CTE_MASTER SET SITUACAO = 'D' WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}});
                c.commit();
                TLog::Aviso(FISCAL_ENVIO, QStringLiteral("CT-e em duplicidade"), chaveGuardada);
                return TResultadoTransmissao::Duplicidade;
            }
        }
        dfe::CTe doc = MontarCTe(dados, codigo, dm.Config());
        const QString chave = dfe::chaveDoCTe(doc);
        const QByteArray assinado = dfe::assinaCTe(assinador, dfe::serializaCTe(doc));
        if (const QStringList falhas = dfe::validaCTe(assinado); !falhas.isEmpty()) {
            TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("CT-e fora do schema: ") + falhas.join(u'\n'));
            return TResultadoTransmissao::Recusado;
        }
        c.execute(QStringLiteral("UPDATE CTE_MASTER SET CHAVE = :K, XML = :X WHERE CODIGO = :C"),
                  {{QStringLiteral("K"), chave}, {QStringLiteral("X"), QString::fromUtf8(assinado)}, {QStringLiteral("C"), codigo}});
        c.commit();
        TLog::Passo(FISCAL_ENVIO, QStringLiteral("Enviando CT-e"), chave);
        const dfe::RespostaSefaz r = dfe::autorizaCTe(cliente, assinado);
        if (!r.autorizada() || r.processado.isEmpty()) {
            TLog::Aviso(FISCAL_ENVIO, QStringLiteral("CT-e recusado"), QString::number(r.cStat) + u' ' + r.xMotivo);
            TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Status:") + u'\n' + QString::number(r.cStat) + u'-' + r.xMotivo);
            return TResultadoTransmissao::Recusado;
        }
        c.execute(QStringLiteral("UPDATE CTE_MASTER SET PROTOCOLO = :P, XML = :X, DATA = :D, SITUACAO = 'T' WHERE CODIGO = :C"),
                  {{QStringLiteral("P"), r.nProt}, {QStringLiteral("X"), QString::fromUtf8(r.processado)}, {QStringLiteral("D"), doc.dhEmi.date()},
                   {QStringLiteral("C"), codigo}});
        c.commit();
        TLog::Info(FISCAL_ENVIO, QStringLiteral("CT-e autorizado"), chave + QStringLiteral(" protocolo ") + r.nProt);
        const QString arquivo = ArquivoXmlAutorizado(dm.Config(), doc.emitCNPJ, doc.dhEmi.date(), chave);
        QDir().mkpath(QFileInfo(arquivo).path());
        QFile f(arquivo);
        if (!f.open(QIODevice::WriteOnly) || f.write(r.processado) != r.processado.size())
            TLog::Erro(FISCAL_ENVIO, QStringLiteral("XML do CT-e não gravado"), arquivo);
        f.close();
        // The DACTE as PDF in the PDF folder.
        try {
            dfe::DadosDacte dacte{doc, chave, r.nProt, r.dhRecbto, false, dm.Config().logomarca, dm.Config().sistema, dm.Config().site};
            dfe::gravaDactePdf(dacte, QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Relatorio")), dm.Config().pastaPdf);
        } catch (const std::exception &e) {
            TLog::Erro(FISCAL_ENVIO, QStringLiteral("DACTE não gravado"), QString::fromUtf8(e.what()));
        }
        return TResultadoTransmissao::Autorizado;
    } catch (const ErroMontagemCTe &e) {
        TDialogo::Erro(QStringLiteral("Falha"), QString::fromUtf8(e.what()));
    } catch (const dfe::ErroComunicacao &e) {
        TLog::Erro(FISCAL_ENVIO, QStringLiteral("CT-e sem resposta"), QString::fromStdString(e.detalhe()));
        TDialogo::Erro(QStringLiteral("Falha"), QString::fromUtf8(e.what()));
    }
    return TResultadoTransmissao::Recusado;
}

} // namespace cte
