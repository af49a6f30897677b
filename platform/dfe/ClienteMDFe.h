#pragma once
// The MDF-e web services of the national MDF-e authority (every state's manifests go there), in
// both environments: synchronous reception, query by key, events, the manifests not closed and
// the service status. The transport (TLS, certificate, trust list, time limit) is ClienteSefaz's.

#include "ClienteSefaz.h"
#include "MDFe.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace dfe::mdfe {

enum class ServicoMDFe { RecepcaoSinc, Consulta, RecepcaoEvento, ConsNaoEnc, StatusServico };

// The service's name ("MDFeRecepcaoSinc"...), as the addresses and the homologation file name it.
QString nomeServico(ServicoMDFe s);
const std::vector<ServicoMDFe> &servicosMDFe();
// The published address, unless defineEnderecoMDFe pointed the service elsewhere (a test server,
// the homologation file); an empty url goes back to the published one.
QString enderecoMDFe(Ambiente amb, ServicoMDFe s);
QString enderecoOficialMDFe(Ambiente amb, ServicoMDFe s);
void defineEnderecoMDFe(Ambiente amb, ServicoMDFe s, const QString &url);

struct RespostaMDFe {
    int cStat = 0;           // of the manifest (protMDFe / retConsSitMDFe / retEventoMDFe)
    QString xMotivo;
    int cStatLote = 0;       // of the message (retMDFe)
    QString xMotivoLote;
    QString chave, nProt, dhRecbto;
    QByteArray retorno;      // the authority's message
    QByteArray protocolo;    // protMDFe / retEventoMDFe
    QByteArray processado;   // mdfeProc / procEventoMDFe when authorised or registered
    QByteArray enviado;      // the signed event sent
    bool autorizado() const { return cStat == 100; }
};

struct MDFeNaoEncerrado {
    QString chave, nProt;
};
struct RespostaNaoEncerrados {
    int cStat = 0;           // 111 some, 112 none
    QString xMotivo;
    std::vector<MDFeNaoEncerrado> manifestos;
    QByteArray pedido, retorno;
};

class ClienteMDFe {
public:
    explicit ClienteMDFe(ConfigSefaz config);
    const ConfigSefaz &config() const { return transporte_.config(); }

    // One synchronous call: the signed manifest goes gzipped in base64, retMDFe answers with its
    // protMDFe (no receipt to poll).
    RespostaMDFe autoriza(const QByteArray &mdfeAssinado);
    // By key; with the signed manifest an authorised answer also gives the mdfeProc.
    RespostaMDFe consulta(const QString &chave, const QByteArray &mdfeAssinado = {});
    // Signs infEvento and sends; the answer read at the first retEventoMDFe.
    RespostaMDFe evento(const EventoMDFe &evento, const Assinador &assinador);
    RespostaNaoEncerrados naoEncerrados(const QString &cnpjCpf);
    RespostaMDFe status();

    QByteArray chama(ServicoMDFe s, const QByteArray &dados);

private:
    ClienteSefaz transporte_;
};

QByteArray gzip(const QByteArray &dados);
QByteArray gunzip(const QByteArray &dados);

} // namespace dfe::mdfe
