#pragma once
// Text routines of the slip module's screens: Brazilian document numbers, phones, postal codes,
// NCM/CEST/CNAE, the typing masks, the search conditions of a list and the module's log.
#include <QString>
#include <QStringList>

namespace financeiro::boleto {

// "*" in a mask takes the next character of the value (nothing once it is exhausted); every
// other character is copied.
QString AplicarMascara(const QString &mascara, const QString &valor);
QString CompletarTexto(const QString &texto, QChar preenchimento, int tamanho);
QString FormatarCNAE(const QString &texto);
QString FormatarCEST(const QString &texto);
QString FormatarNCM(const QString &texto);
QString FormatarTelefone(const QString &texto);
QString FormatarCPFCNPJ(const QString &texto);
QString FormatarInscricaoEstadual(const QString &numero, const QString &uf);
QString FormatarDocumento(const QString &texto);
QString MascararCNPJDigitado(const QString &texto);
QString MascararCPFDigitado(const QString &texto);
QString MascararCEPDigitado(const QString &texto);

// The search conditions of a list, one SQL condition each (the program's own text; values
// the user types travel as bound parameters). Blank conditions are not added.
class TParametrosSelecao {
public:
    int Add(const QString &condicao);
    int Count() const { return int(lista_.size()); }
    void Clear() { lista_.clear(); }
    const QStringList &condicoes() const { return lista_; }
    // The text followed, for each condition, by a line break, " AND " and the condition.
    QString GetCondicaoSQL(const QString &texto = QString()) const;

private:
    QStringList lista_;
};

// The module's log: a line in the operation log, category "Boleto".
struct TLogBoleto {
    static void Logar(const QString &evento, const QString &texto);
};

} // namespace financeiro::boleto
