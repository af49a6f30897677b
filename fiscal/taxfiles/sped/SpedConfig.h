#pragma once
// The SPED settings of a company (SPED_CONFIG) and its PIS/COFINS rates (SPED_CONFIG_ALIQ):
// the regime, the rates of a date, the establishments of the company's group, the ICMS revenue
// code and the notice on the EFD ICMS/IPI obligation of Simples Nacional companies. No state:
// every method is static and takes the connection or the company's settings row.

#include "fiscal/taxfiles/sped/SpedTipos.h"
#include "platform/db/Database.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <QVector>

class TConsulta;

namespace sped {

// The company's SPED_CONFIG row as read: a column the row lacks reads as empty text.
class TLinhaConfigSped {
public:
    TLinhaConfigSped() = default;
    explicit TLinhaConfigSped(QHash<QString, QString> campos) : campos_(std::move(campos)) {}
    // The current row of a query (every column it has).
    static TLinhaConfigSped DaConsulta(const TConsulta &q);
    // The SPED_CONFIG row of the company; no row gives an empty one.
    static TLinhaConfigSped DaEmpresa(db::Connection &c, int empresa, db::Transaction *tx = nullptr);
    QString Texto(const QString &coluna) const { return campos_.value(coluna.toUpper()); }
    bool Tem(const QString &coluna) const { return campos_.contains(coluna.toUpper()); }
    bool Vazia() const { return campos_.isEmpty(); }

private:
    QHash<QString, QString> campos_;
};

class TSpedConfig {
public:
    static void GarantirTabelaAliquotas(db::Connection &Conexao);
    static TSpedAliquotas ObterAliquotas(db::Connection &Conexao, int EmpresaID, const QDate &Data);
    static TSpedRegime ObterRegime(const TLinhaConfigSped &qryConfigSped);
    static TSpedRegime ObterRegimeComCRT(const TLinhaConfigSped &qryConfigSped, int CRT);
    static QString DescricaoRegime(TSpedRegime Regime);
    static bool EhSimples(const TLinhaConfigSped &q) { return ObterRegime(q) == TSpedRegime::srSimplesNacional; }
    static bool EhMEI(const TLinhaConfigSped &q) { return ObterRegime(q) == TSpedRegime::srMEI; }
    static bool EhLucroReal(const TLinhaConfigSped &q) { return ObterRegime(q) == TSpedRegime::srLucroReal; }
    static bool EhLucroArbitrado(const TLinhaConfigSped &q) { return ObterRegime(q) == TSpedRegime::srLucroArbitrado; }
    static bool EhLucroPresumido(const TLinhaConfigSped &q);
    static bool DispensaContribuicoes(const TLinhaConfigSped &q);
    static bool EhComercio(const TLinhaConfigSped &q);
    static bool EhRegimeNaoCumulativo(const TLinhaConfigSped &q);
    static bool EhRegimeCumulativo(const TLinhaConfigSped &q);
    static bool EhRegimeCaixa(const TLinhaConfigSped &q);
    static bool EhRegimeCompetencia(const TLinhaConfigSped &q);
    // The companies whose cleaned CNPJ shares its first 8 digits with the main one's, by code;
    // never empty (the main company alone when nothing matches, the query fails, or its CNPJ has
    // fewer than 8 digits).
    static QVector<int> ListaEstabelecimentos(db::Connection &Conexao, int EmpresaPrincipal);
    static QString ObterCodRecICMS(const TLinhaConfigSped &q, const QString &UfEmpresa);
    static QString AvisoObrigatoriedadeFiscalSimples(const QString &UF, const db::Decimal &ReceitaBrutaAnoAnterior);
};

} // namespace sped
