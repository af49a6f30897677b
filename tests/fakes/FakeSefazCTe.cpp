// The fake authority's CT-e 4.00 services: the synchronous reception (checks the schema, the
// signature and the key's digit; keeps what it authorised: 204 for the same key again, 539 for the
// number with another key), the query by key and the service status. The scripted faults of the
// NF-e services apply the same way (the caller holds the mutex).

#include "FakeSefaz.h"

#include "dfe/Assinador.h"
#include "dfe/Chave.h"
#include "dfe/ClienteSefaz.h"
#include "dfe/CTe.h"
#include "dfe/Serializador.h"

namespace fakes {

using dfe::EscritorXml;
using dfe::textoElemento;

namespace {
const QString kNsCTe = QString::fromLatin1(dfe::kNamespaceCTe);
QString agoraCTe() { return dfe::formataDataHora(QDateTime::currentDateTime().toOffsetFromUtc(-3 * 3600)); }
} // namespace

int FakeSefaz::ctesAutorizados() const
{
    std::lock_guard l(mutex_);
    int n = 0;
    for (const Nota &c : ctes_)
        n += c.cStat == 100;
    return n;
}

bool FakeSefaz::cteAutorizado(const QString &chave) const
{
    std::lock_guard l(mutex_);
    return ctes_.contains(chave) && ctes_.value(chave).cStat == 100;
}

QByteArray FakeSefaz::protocoloCTe(const QString &chave, int cStat, const QString &xMotivo, const QString &nProt, const QString &digVal)
{
    EscritorXml w;
    w.abre("protCTe", {{"versao", QStringLiteral("4.00")}});
    w.abre("infProt");
    w.texto("tpAmb", QStringLiteral("2"));
    w.texto("verAplic", QStringLiteral("FAKE-1.0"));
    w.texto("chCTe", chave);
    w.texto("dhRecbto", agoraCTe());
    w.textoSe("nProt", nProt);
    w.textoSe("digVal", digVal);
    w.texto("cStat", QString::number(cStat));
    w.texto("xMotivo", xMotivo);
    w.fecha("infProt");
    w.fecha("protCTe");
    return w.xml();
}

QByteArray FakeSefaz::retCTe(int cUF, int cStat, const QString &xMotivo, const QByteArray &prot)
{
    EscritorXml w;
    w.abre("retCTe", {{"xmlns", kNsCTe}, {"versao", QStringLiteral("4.00")}});
    w.texto("tpAmb", QStringLiteral("2"));
    w.texto("cUF", QString::number(cUF));
    w.texto("verAplic", QStringLiteral("FAKE-1.0"));
    w.texto("cStat", QString::number(cStat));
    w.texto("xMotivo", xMotivo);
    w.bruto(prot);
    w.fecha("retCTe");
    return w.xml();
}

QByteArray FakeSefaz::autorizacaoCTe(const QByteArray &cte, bool &gravou)
{
    gravou = false;
    const QByteArray inf = dfe::elementoXml(cte, "infCte");
    const qsizetype i = inf.indexOf("Id=\"CTe");
    const QString chave = i >= 0 ? QString::fromLatin1(inf.mid(i + 7, 44)) : QString();
    const int cUF = chave.left(2).toInt();
    if (falha_ == Falha::Rejeita)
        return retCTe(cUF, falhaCStat_, falhaMotivo_, protocoloCTe(chave, falhaCStat_, falhaMotivo_));
    const QStringList schema = dfe::validaCTe(cte);
    if (!schema.isEmpty())
        return retCTe(cUF, 225, QStringLiteral("Rejeição: Falha no Schema XML do CTe"));
    if (!dfe::verificaAssinatura(cte, "infCte").isEmpty())
        return retCTe(cUF, 297, QStringLiteral("Rejeição: Assinatura difere do calculado"));
    if (!dfe::chaveValida(chave))
        return retCTe(cUF, 502, QStringLiteral("Rejeição: Erro na Chave de Acesso - Campo Id não corresponde à concatenação dos campos correspondentes"));
    if (ctes_.contains(chave)) {
        const Nota &n = ctes_.value(chave);
        const QString m = QStringLiteral("Rejeição: Duplicidade de CT-e [nProt:%1][dhAut:%2]").arg(n.nProt, n.recebida.toString(Qt::ISODate));
        return retCTe(cUF, 204, m, protocoloCTe(chave, 204, m));
    }
    const QString numero = textoElemento(cte, "CNPJ") + u'|' + textoElemento(cte, "serie") + u'|' + textoElemento(cte, "nCT");
    if (numerosCTe_.contains(numero)) {
        const QString m = QStringLiteral("Rejeição: Duplicidade de CT-e, com diferença na Chave de Acesso [chCTe:%1]").arg(numerosCTe_.value(numero));
        return retCTe(cUF, 539, m, protocoloCTe(chave, 539, m));
    }
    Nota n;
    n.nProt = novoProtocolo();
    n.recebida = QDateTime::currentDateTime();
    n.protNFe = protocoloCTe(chave, 100, QStringLiteral("Autorizado o uso do CT-e"), n.nProt, dfe::digestValue(cte));
    ctes_.insert(chave, n);
    numerosCTe_.insert(numero, chave);
    gravou = true;
    return retCTe(cUF, 100, QStringLiteral("Autorizado o uso do CT-e"), n.protNFe);
}

QByteArray FakeSefaz::consultaCTe(const QByteArray &msg)
{
    ++consultas_;
    const QString chave = textoElemento(msg, "chCTe");
    EscritorXml w;
    w.abre("retConsSitCTe", {{"xmlns", kNsCTe}, {"versao", QStringLiteral("4.00")}});
    w.texto("tpAmb", QStringLiteral("2"));
    w.texto("verAplic", QStringLiteral("FAKE-1.0"));
    if (falha_ == Falha::Rejeita) {
        w.texto("cStat", QString::number(falhaCStat_));
        w.texto("xMotivo", falhaMotivo_);
        w.texto("cUF", chave.left(2));
    } else if (ctes_.contains(chave)) {
        const Nota &n = ctes_.value(chave);
        w.texto("cStat", n.cancelada ? QStringLiteral("101") : QStringLiteral("100"));
        w.texto("xMotivo", n.cancelada ? QStringLiteral("Cancelamento de CT-e homologado") : QStringLiteral("Autorizado o uso do CT-e"));
        w.texto("cUF", chave.left(2));
        w.bruto(n.protNFe);
    } else {
        w.texto("cStat", QStringLiteral("217"));
        w.texto("xMotivo", QStringLiteral("Rejeição: CT-e não consta na base de dados da SEFAZ"));
        w.texto("cUF", chave.left(2));
    }
    w.fecha("retConsSitCTe");
    return w.xml();
}

QByteArray FakeSefaz::statusServicoCTe(const QByteArray &msg)
{
    EscritorXml w;
    w.abre("retConsStatServCTe", {{"xmlns", kNsCTe}, {"versao", QStringLiteral("4.00")}});
    w.texto("tpAmb", QStringLiteral("2"));
    w.texto("verAplic", QStringLiteral("FAKE-1.0"));
    w.texto("cStat", QStringLiteral("107"));
    w.texto("xMotivo", QStringLiteral("Serviço em Operação"));
    w.texto("cUF", textoElemento(msg, "cUF"));
    w.texto("dhRecbto", agoraCTe());
    w.texto("tMed", QStringLiteral("1"));
    w.fecha("retConsStatServCTe");
    return w.xml();
}

} // namespace fakes
