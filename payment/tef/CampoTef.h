#pragma once
// What the operator types for a prompt of the card terminal: which keys a field takes, how the
// text is redrawn after each key, and the answer handed back to the acquirer.
#include "platform/payment/TefApi.h"

#include <QString>

namespace tef {

enum class TTipoCampo { tcoString = 0, tcoNumeric, tcoCurrency, tcoAlfa, tcoAlfaNum, tcoDecimal };

// The field type of a prompt: a currency mask wins over the entry type.
TTipoCampo TipoDoCampo(const pagamento::TDefinicaoCampo &def, bool *somenteLeitura = nullptr);

class TCampoTef {
public:
    TCampoTef(TTipoCampo tipo, const QString &mascara, int minimo, int maximo, bool manterMascara = false);
    // A key as typed: false when the field drops it. Backspace is '\b'.
    bool Tecla(QChar c);
    void DefinirTexto(const QString &digitado);   // the typed characters, one after another
    const QString &Texto() const { return FTexto; }      // as shown
    QString Resposta() const;
    // Empty when the answer may close the field, else the warning text.
    QString Recusa() const;
    int Minimo() const { return FMin; }
    int Maximo() const { return FMax; }

private:
    void Redesenhar();
    TTipoCampo FTipo;
    QString FMascara;
    int FMin, FMax;
    bool FManterMascara;
    QString FDigitos;   // what the operator typed, without formatting
    QString FTexto;
};

} // namespace tef
