#pragma once
// How the back office opens its screens. Screens live in other parts of the system: the program
// registers a factory per screen class (TRegistroTelas), and the opener creates the screen the
// way its menu item says (modal, or once into a tab) after storing the item's rights key in
// TDados::aMenu. A screen not registered in this build answers "Esta tela ainda não está
// disponível nesta versão.". Routines of the main window (commands, the sale screen, outside
// programs) are registered by name.

#include "apps/orvalen/principal/MenuPrincipal.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class TDados;
namespace db {
class Connection;
}

// What a screen's factory gets: the item, its rights key and the settings the menu gives it.
struct TPedidoTela {
    QString Item;   // the menu item's name
    QString AMenu;  // the rights key (also stored in TDados::aMenu before the factory runs)
    int Tag = 0;
    QString Ajuste; // caption or report kind given by the menu
    int CodigoInicial = 0; // a person's code the report form preselects (0 for none)
    QWidget *Dono = nullptr;
};

using TFabricaTela = std::function<QWidget *(const TPedidoTela &)>;

class TRegistroTelas {
public:
    void Registrar(const QString &Classe, TFabricaTela Fabrica) { FFabricas.insert(Classe, std::move(Fabrica)); }
    bool Tem(const QString &Classe) const { return FFabricas.contains(Classe); }
    TFabricaTela Fabrica(const QString &Classe) const { return FFabricas.value(Classe); }
    void Limpar() { FFabricas.clear(); }

private:
    QHash<QString, TFabricaTela> FFabricas;
};

// The program's registry (the program's main file fills it).
TRegistroTelas &RegistroTelas();

inline const QString &TextoTelaIndisponivel()
{
    static const QString t = QStringLiteral("Esta tela ainda não está disponível nesta versão.");
    return t;
}

class TAbridorTelas {
public:
    TAbridorTelas(TDados &Dados, TRegistroTelas &Registro) : FDados(Dados), FRegistro(Registro) {}

    // Shows a form in a tab of the main window (the window's tab routine). Without it a tab
    // screen is shown as a window of its own.
    std::function<void(QWidget *Form, const QString &Item)> AbrirEmAba;
    // Runs a modal screen (tests replace it).
    std::function<void(QWidget *Form)> ExecutarModal;
    // Routines of the main window by item name (commands, sale screen, programs, reports).
    void RegistrarRotina(const QString &Item, std::function<void()> Rotina) { FRotinas.insert(Item, std::move(Rotina)); }
    bool TemRotina(const QString &Item) const { return FRotinas.contains(Item); }

    // Opens the item's screen or runs its routine. False when nothing could be opened (the
    // user was told).
    bool Abrir(const QString &Item);
    // Runs the modal screen of a class with the request given (a screen's own action, outside
    // the menu). A class not in this build answers the unavailable text under `Titulo`.
    bool AbrirModal(const QString &Classe, const TPedidoTela &Pedido, const QString &Titulo);
    // The tab screen of a class while it is open.
    QWidget *Instancia(const QString &Classe) const { return FAbas.value(Classe).data(); }

private:
    TDados &FDados;
    TRegistroTelas &FRegistro;
    QHash<QString, std::function<void()>> FRotinas;
    QHash<QString, QPointer<QWidget>> FAbas;
};

// The training link is opened only when it is an http or https address with a host; anything
// else (file:, a program path, another scheme) is refused.
bool LinkTreinamentoAceito(const QString &Link);

// The sale screen from the back office: the open drawer the sale would use (the first open
// cash account) and its operator. 0 when no drawer is open.
int OperadorDoCaixaAberto(db::Connection &Conexao);
// When that drawer belongs to another operator, that operator must log in before selling on
// it: asks the operator's password (the dialog service) and checks it. True when the sale may
// go on (no drawer open, the current user's drawer, or the other operator confirmed).
bool LiberaVendaNoCaixa(TDados &Dados);
