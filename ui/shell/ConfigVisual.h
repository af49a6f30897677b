#pragma once
// Visual choices kept in the database: the home cards each company switches off
// (PAINEL_CARD_CONFIG), the company's side-menu flags (EMPRESA.MENU_LATERAL...) and each
// user's favourite menu entries (MENU_FAVORITO).

#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

struct TCardPainel {
    QString Id, Painel, Menu, Nome;
};

class TConfigCards {
public:
    static std::vector<TCardPainel> Catalogo();
    bool Habilitado(const QString &aId);
    void Definir(const QString &aId, bool aValor); // raises on failure
    void Recarregar();
    bool Carregada() const { return FCarregada; }

private:
    void Carregar();
    QHash<QString, bool> FDesligados;
    bool FCarregada = false;
};

// The one instance of the process.
TConfigCards &ConfigCards();

class TConfigMenuLateral {
public:
    TConfigMenuLateral() = delete;
    static bool Ligado();
    static bool Recolhido();
    static bool AutoRecolher();
    static bool Atalhos();
    static bool Pastilhas();
    static void DefinirLigado(bool v);
    static void DefinirRecolhido(bool v);
    static void DefinirAutoRecolher(bool v);
    static void DefinirAtalhos(bool v);
    static void DefinirPastilhas(bool v);
};

class TMenuFavorito {
public:
    TMenuFavorito() = delete;
    static QStringList Lista();
    static void Definir(const QString &aMenu, bool aLigar);
};
