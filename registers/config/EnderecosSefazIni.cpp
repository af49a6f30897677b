/*
 * Reads EnderecosSefaz.ini from a given folder and makes two things of it: a list of extra CA
 * files, returned to the caller, and a redirection of the homologation services to one base
 * address, handed to the define functions of dfe and dfe::mdfe. The redirection outlives the call,
 * so it has to run before the requests that should follow it. Each call reads the file anew;
 * without the file the results are an empty list and false.
 */
#include "registers/config/EnderecosSefazIni.h"

#include "base/log/Log.h"
#include "dfe/ClienteMDFe.h"
#include "dfe/ClienteSefaz.h"
#include "dfe/EnderecosSefaz.h"
#include "dfe/QrCode.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <atomic>

namespace enderecos_sefaz {

// Paths come back absolute, the [Sefaz] one before the [Homologacao] one; a missing or blank key
// adds nothing. The CA files themselves are not opened here.
QStringList CAsConfiaveis(const QString &pasta, dfe::Ambiente ambiente)
{
    const QString arquivo = QDir(pasta).filePath(QStringLiteral("EnderecosSefaz.ini"));
    if (!QFileInfo::exists(arquivo))
        return {};
    QSettings ini(arquivo, QSettings::IniFormat);
    QStringList chaves{QStringLiteral("Sefaz/CAConfiavel")};
    // Asked for in homologation alone, so that a test authority's CA never enters the list used in
    // production.
    if (ambiente == dfe::Ambiente::Homologacao)
        chaves << QStringLiteral("Homologacao/CAConfiavel");
    QStringList cas;
    for (const QString &chave : chaves) {
        const QString ca = ini.value(chave).toString().trimmed();
        // Compared after resolving against the folder, so the same file named once as relative and
        // once as absolute is listed once.
        if (!ca.isEmpty() && !cas.contains(QDir(pasta).absoluteFilePath(ca)))
            cas << QDir(pasta).absoluteFilePath(ca);
    }
    return cas;
}


// True means the addresses were redefined by this call; on false none was touched, since each
// refusal comes before the first define.
bool AplicarEnderecosHomologacao(const QString &pasta, const QString &uf, dfe::Modelo modelo, dfe::Ambiente ambiente)
{
    // This test comes before the file is even looked for, which keeps a Base left in the folder
    // from affecting production.
    if (ambiente != dfe::Ambiente::Homologacao)
        return false;
    const QString arquivo = QDir(pasta).filePath(QStringLiteral("EnderecosSefaz.ini"));
    if (!QFileInfo::exists(arquivo))
        return false;
    QSettings ini(arquivo, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("Homologacao"));
    QString base = ini.value(QStringLiteral("Base")).toString().trimmed();
    if (base.isEmpty())
        return false;
    // Service names are appended directly to the base: "srv/ws" becomes "srv/ws/", giving
    // "srv/ws/NFeStatusServico4" and not "srv/wsNFeStatusServico4".
    if (!base.endsWith(u'/'))
        base += u'/';
    using S = dfe::Servico;
    const std::pair<S, const char *> servicos[] = {
        {S::Autorizacao, "NFeAutorizacao4"},     {S::RetAutorizacao, "NFeRetAutorizacao4"},
        {S::ConsultaProtocolo, "NFeConsultaProtocolo4"}, {S::StatusServico, "NFeStatusServico4"},
        {S::RecepcaoEvento, "NFeRecepcaoEvento4"}, {S::Inutilizacao, "NFeInutilizacao4"},
        {S::ConsultaCadastro, "CadConsultaCadastro4"}};
    // Every service of every state and model, the contingency authorities and the national
    // environment: a try in homologation reaches no outside address, whichever state a key, an
    // event or a setting names.
    QStringList autorizadores = dfe::siglasUF();
    autorizadores << QStringLiteral("SVC-AN") << QStringLiteral("SVC-RS");
    for (const QString &a : autorizadores)
        for (dfe::Modelo m : {dfe::Modelo::NFe, dfe::Modelo::NFCe})
            for (const auto &[servico, nome] : servicos)
                dfe::defineEnderecoServico(a, m, dfe::Ambiente::Homologacao, servico, base + QString::fromLatin1(nome));
    // The CT-e 4.00 services by their names.
    const std::pair<S, const char *> servicosCTe[] = {
        {S::Autorizacao, "CTeRecepcaoSincV4"}, {S::ConsultaProtocolo, "CTeConsultaV4"}, {S::StatusServico, "CTeStatusServicoV4"},
        {S::RecepcaoEvento, "CTeRecepcaoEventoV4"}, {S::Inutilizacao, "CTeInutilizacaoV4"}};
    for (const QString &a : dfe::siglasUF())
        for (const auto &[servico, nome] : servicosCTe) {
            // With the base "srv/", StatusServico gives "srv/CTeStatusServicoV4" for both models,
            // while Autorizacao gives "srv/CTeRecepcaoSincV4" here and "srv/CTeRecepcaoOSV4" for
            // the CT-e OS.
            dfe::defineEnderecoServico(a, dfe::Modelo::CTe, dfe::Ambiente::Homologacao, servico, base + QString::fromLatin1(nome));
            // The CT-e OS: its own reception, the other services the road CT-e's.
            dfe::defineEnderecoServico(a, dfe::Modelo::CTeOS, dfe::Ambiente::Homologacao, servico,
                                       base + (servico == S::Autorizacao ? QStringLiteral("CTeRecepcaoOSV4") : QString::fromLatin1(nome)));
        }
    dfe::defineEnderecoServico(QStringLiteral("AN"), dfe::Modelo::NFe, dfe::Ambiente::Homologacao, S::RecepcaoEvento,
                               base + QStringLiteral("NFeRecepcaoEvento4"));
    // DistribuicaoDFe is absent from the table of services above, so the loops do not cover it and
    // it needs its own define.
    dfe::defineEnderecoServico(QStringLiteral("AN"), dfe::Modelo::NFe, dfe::Ambiente::Homologacao, S::DistribuicaoDFe,
                               base + QStringLiteral("NFeDistribuicaoDFe"));
    // The MDF-e's services, by their names.
    for (dfe::mdfe::ServicoMDFe m : dfe::mdfe::servicosMDFe())
        dfe::mdfe::defineEnderecoMDFe(dfe::Ambiente::Homologacao, m, base + dfe::mdfe::nomeServico(m));
    // The group opened above is still current, so both keys are read from [Homologacao]. The
    // fallback built on the base serves only when the key is absent; a value that is present is
    // taken whole, without the base in front.
    const dfe::EnderecosConsulta consulta{ini.value(QStringLiteral("QrCode"), base + QStringLiteral("qrcode")).toString(),
                                          ini.value(QStringLiteral("Consulta"), base + QStringLiteral("consulta")).toString()};
    for (const QString &a : dfe::siglasUF())
        dfe::defineEnderecosConsulta(a, dfe::Ambiente::Homologacao, consulta);
    Q_UNUSED(uf);
    Q_UNUSED(modelo);
    // The exchange returns the previous value, so a single caller logs even if several threads
    // arrive together. The notice appears once per process, although the addresses are defined
    // again on each call.
    static std::atomic<bool> avisado{false};
    if (!avisado.exchange(true))
        TLog::Aviso(QStringLiteral("Fiscal"), QStringLiteral("EnderecosSefaz.ini"),
                    QStringLiteral("homologacao enviada a %1").arg(base));
    return true;
}

} // namespace enderecos_sefaz
