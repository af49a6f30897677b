#pragma once
// Exception diagnostics: writes an exception with its context and a sketch of
// the stack to the operation log, category "Excecoes".

#include <QString>
#include <exception>
#include <functional>

// Name of an exception's class ("db::Error", "std::runtime_error" ...).
QString NomeDaClasse(const std::exception &e);

class TDiagnostico {
public:
    TDiagnostico() = delete;
    // Never raises.
    static void Registrar(const QString &operacao, const std::exception &e);
    // The line Registrar writes (after the event), for tests.
    static QString Montar(const std::exception &e, const void *endereco);
    // Who tells the active screen and field ("tela=... campo=..."); the GUI binds it.
    static void DefinirContextoDeTela(std::function<QString()> f);
    static QString ContextoDeTela();
    // Offsets (hex, comma-separated) of up to 24 return addresses inside the program's image.
    static QString Pilha();
};
