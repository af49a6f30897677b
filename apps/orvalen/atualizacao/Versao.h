#pragma once
// Program versions: four parts, of which only the first three count for any decision.

#include <QString>
#include <QtGlobal>

namespace atualizacao {

struct TVersao {
    quint16 Maior = 0;
    quint16 Menor = 0;
    quint16 Correcao = 0;
    quint16 Build = 0;

    // "7.4.6", "v7.4.6.12", " 7.4 " ...: missing parts are 0, each part held within 0..65535.
    static TVersao DoTexto(const QString &aTexto);
    // The running program's version (the build constant, or the one a test put in its place).
    static TVersao DoPrograma();

    QString Texto() const;     // "7.4.6"
    QString Completa() const;  // "7.4.6.120"
    bool Vazia() const;        // the first three parts are 0
    // Difference of the first of Maior, Menor, Correcao that differs; Build never counts.
    int Compare(const TVersao &aOutra) const;
};

// The version the program was built as; tests put another in its place (empty: back to the build's).
void DefinirVersaoPrograma(const QString &aVersao);
// The running program's file name and full path (tests may put others in their place).
QString NomeDoPrograma();
QString CaminhoDoPrograma();
void DefinirCaminhoDoPrograma(const QString &aCaminho);

} // namespace atualizacao
