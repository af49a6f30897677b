#pragma once
// The system's title and the software house (CONFIG) and the technical responsible the fiscal
// documents carry (RESPONSAVEL_TECNICO, row 1, its CSRT sealed): opening, checks in their order
// and the save.

#include <QString>

class TDados;
namespace db { class DataSet; }

namespace config {

struct TRecusaRespTecnico {
    QString Campo;     // the edit's caption to focus
    QString Mensagem;
};

// The CNPJ check of the software house: empty passes; punctuation is ignored; 14 digits with
// valid check digits. Empty text when it passes.
QString ProblemaCnpjSoftHouse(const QString &texto);
// Typing in the CNPJ edits: letters are upper-cased; digits, letters, Backspace, Delete and the
// movement keys pass; anything else is dropped. Returns the character to keep (null: none).
QChar TeclaCnpj(QChar c);

class TRespTecnico {
public:
    explicit TRespTecnico(TDados &dados);
    // Opens CONFIG (inserting its row with VERSAO 500 when the table is empty) and the technical
    // responsible, inserting row 1 from CONFIG's CNPJ, contact, e-mail and phone when it is empty.
    void Abrir();
    db::DataSet &Config();
    db::DataSet &Responsavel();
    // What the CSRT edit starts with (the marker when one is stored).
    QString TextoInicialCsrt() const;
    // The checks in their order; the first refusal, or an empty Campo when every check passed.
    TRecusaRespTecnico Conferir() const;
    // Checks, then posts both rows (CSRT replaced only when typed) and commits. Throws the refusal's
    // message as std::runtime_error (the window focuses its field first).
    void Gravar(const QString &csrtEdicao);
    void Cancelar();

private:
    TDados &d_;
};

} // namespace config
