#pragma once
// A company's bank-slip settings (CBR_CONFIG): the defaults of a new row, the checks before a
// row is written, and the API credentials sealed at rest with the installation's secret key
// (a plain value an earlier version stored is still read, and sealed at the next start).
#include <QString>
#include <QStringList>
#include <QVariantHash>
#include <optional>
#include <stdexcept>

namespace db { class Connection; }

namespace financeiro::boleto {

class ErroCobranca : public std::runtime_error {
public:
    explicit ErroCobranca(const QString &m) : std::runtime_error(m.toStdString()) {}
    QString mensagem() const { return QString::fromStdString(what()); }
};

// The columns of CBR_CONFIG (ID_EMPRESA first).
const QStringList &ColunasCobranca();
// The four API credentials, stored sealed.
const QStringList &ColunasSecretas();

// A new row for the company: the folders under the program's folder when they exist, the
// place of payment, CNAB 240, file registration, production, no PIX, no charges, layout 0.
QVariantHash NovaConfiguracao(int empresa, const QString &pastaPrograma);
// Creates "Boleto", "Boleto/Remessa", "Boleto/Retorno" and "Boleto/Backup" under the program's
// folder when missing; a folder that cannot be made is passed over.
void CriaPastasBoleto(const QString &pastaPrograma);

// The stored row of the company (credentials as stored), or nothing.
std::optional<QVariantHash> CarregaConfiguracao(db::Connection &c, int empresa);
// The checks before writing (a blank form of registration becomes 'C'); raises ErroCobranca.
void ValidaConfiguracao(QVariantHash &linha);
// Checks, seals the credentials and writes the row in a transaction of its own.
void GravaConfiguracao(db::Connection &c, QVariantHash linha);
// A credential's plain text, whether stored sealed or plain.
QString Credencial(const QVariantHash &linha, const QString &coluna);
// Seals every credential still stored plain (every company); returns the number of rows changed.
int SelaCredenciaisCobranca(db::Connection &c);

// Captions of the choices of the form, index = stored value.
const QStringList &LegendasLayout();
const QStringList &LegendasTipoChave();
// The hint line under the API version for an institution identifier.
QString DicaVersaoApi(const QString &tipoCobranca);

} // namespace financeiro::boleto
