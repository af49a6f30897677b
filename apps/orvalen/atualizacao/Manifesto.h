#pragma once
// The update server's manifest ("versao.json"), the manifest's address from the configured
// one, the package's signature and digest, and the size texts of the update window.

#include "Versao.h"

#include <QByteArray>
#include <QString>

namespace atualizacao {

struct TManifesto {
    bool Lido = false;
    TVersao Versao;
    QString UrlPacote;
    qint64 Tamanho = 0;
    QString Sha256;
    bool Obrigatoria = false;
    TVersao Minima;
    QString Notas;
    // What the release signed: the texts of "versao" and "arquivo" as published, and the
    // Ed25519 signature (base64) of TextoAssinado().
    QString VersaoPublicada;
    QString Arquivo;
    QString Assinatura;

    QString TextoAssinado() const;
};

// Reads a manifest. False with the reason in aMotivo when it is not a valid one; a key of the
// wrong JSON type for "tamanho" or "obrigatoria" raises std::runtime_error. aEndereco is the
// manifest's own address (empty for a manual drop).
bool LerManifesto(const QByteArray &aJson, const QString &aEndereco, TManifesto &aManifesto, QString &aMotivo);

// The manifest's address from the configured update address; empty when there is none.
QString EnderecoDoManifesto(const QString &aConfigurado);

// The signature check against the program's public key (raw 32-byte Ed25519 key, base64).
bool AssinaturaValida(const TManifesto &aManifesto);
bool AssinaturaValida(const TManifesto &aManifesto, const QByteArray &aChavePublica);
QByteArray ChavePublica();
// Tests put their own key in place of the built-in one (empty: back to the built-in one).
void DefinirChavePublica(const QByteArray &aChaveRaw);

// Signing at release: the signature (base64) of aTexto with a raw 32-byte private key.
QString Assinar(const QString &aTexto, const QByteArray &aChavePrivadaRaw);
// A new key pair (raw 32-byte keys); false when OpenSSL could not make one.
bool GerarParDeChaves(QByteArray &aPrivada, QByteArray &aPublica);

// SHA-256 of a file as lower-case hexadecimal, read in blocks; empty when it cannot be read.
QString Sha256DoArquivo(const QString &aCaminho);

// "-" for 0 or less; KB below 1,048,576 bytes ("#,##0"); MB from there ("#,##0.0"), with the
// separators of the default locale.
QString TextoTamanho(qint64 aBytes);

} // namespace atualizacao
