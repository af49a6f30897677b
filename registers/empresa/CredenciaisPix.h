#pragma once
// The credentials of one PIX provider (one row of PIX_PSP_CONFIG per provider code, shared by every
// company), as the credentials window edits them: the fields each provider uses and their labels,
// the hint, loading, the save (secrets sealed, shown only as a marker), and the test of the minimum
// credentials for a company.

#include <QString>

class TDados;

namespace pixcred {

struct TCamposPSP {
    bool Chave = true, ClientId = true, Token = false, DeveloperKey = false, Certificados = true, Expiracao = true;
    QString RotuloClientId = QStringLiteral("Client ID:");
    QString RotuloSecret = QStringLiteral("Client Secret:");
    QString RotuloToken = QStringLiteral("Access Token:");
};
TCamposPSP CamposPSP(int codigo);
QString DicaPSP(int codigo);

struct TCredenciais {
    QString Chave, ClientId, ClientSecret, AccessToken, DeveloperKey, ArqCertificado, ArqChavePrivada, ArqPfx, SenhaPfx;
    QString Expiracao = QStringLiteral("3600");
};
// The row as the edits show it: texts trimmed, each stored secret as the marker.
TCredenciais Carregar(TDados &d, int codigo);
// One update-or-insert of the row: a secret edit left at the marker keeps the stored value, any
// other text replaces it sealed (empty clears). The static PIX key (provider 5) also goes to every
// company. Committed and audited (which columns changed, never a value of a secret).
void Gravar(TDados &d, int codigo, const TCredenciais &c);
// Whether the provider's minimum credentials are present for the company `empresa` (0: the active
// one), as the PIX module reads them (that company's environment and older keys). Never raises: a
// failure is `msg`.
bool ValidarParaEmpresa(TDados &d, int codigo, int empresa, QString &msg);
// Saves, then asks the PIX module whether the provider's minimum credentials are present for the
// company `empresa` (its environment and older keys). True when valid; otherwise `msg` says why.
bool Testar(TDados &d, int codigo, const TCredenciais &c, int empresa, QString &msg);

} // namespace pixcred
