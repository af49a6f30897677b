#pragma once
// The card-machine link of a card row paid outside the integrated terminal: the operator picks
// the machine and the brand and types the authorisation code of the slip. The dialog
// TfrmVinculaPagamento shows this model; tests drive it without a screen.

#include <QString>
#include <QVector>

class TDados;

namespace fechamento {

// Brand name by its two-digit code; a code without a name is shown as itself.
QString NomeDaBandeira(const QString &codigo);

struct TRespostaVinculo {
    QString cnpj, idTerminal, bandeira, cAut;
};

class TVinculoPagamento {
public:
    explicit TVinculoPagamento(TDados &dados);

    struct Maquina { int codigo = 0; QString nome; };
    const QVector<Maquina> &Maquinas() const { return FMaquinas; }
    // Codes of the selected machine's brands, trimmed.
    const QVector<QString> &Bandeiras() const { return FBandeiras; }
    int MaquinaSelecionada() const { return FMaquina; }
    int BandeiraSelecionada() const { return FBandeira; }

    void SelecionarMaquina(int indice);
    void SelecionarBandeira(int indice) { FBandeira = (indice >= 0 && indice < FBandeiras.size()) ? indice : -1; }

    // OK: warns about the first missing choice and answers false; otherwise fills the answer.
    bool Confirmar(const QString &cAut, TRespostaVinculo &resposta);
    // Set when Confirmar refused a blank authorisation (the dialog focuses that field).
    bool FocarAutorizacao() const { return FFocarAut; }

private:
    TDados &FDados;
    QVector<Maquina> FMaquinas;
    QVector<QString> FBandeiras;
    int FMaquina = -1, FBandeira = -1;
    bool FFocarAut = false;
};

} // namespace fechamento
