#pragma once
// The opening of a finished report as the rules see it: the report's file and its title. The
// viewer (core/reports/ui) is installed by each program at start-up; without it (a test, a
// command-line tool) the report stays in its file and the opening is only logged.

#include <QString>
#include <functional>

class TRelatorios {
public:
    TRelatorios() = delete;
    using TExibir = std::function<void(const QString &arquivo, const QString &titulo)>;
    static void Exibir(const QString &arquivo, const QString &titulo);
    // The program's viewer (an empty function removes it).
    static void Instalar(TExibir exibir);
};
