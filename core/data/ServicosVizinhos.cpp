/*
 * Holds the program's one TEF instance, which the installed factory makes on the first CriarTef
 * and LiberarTef drops, beside two callbacks that start empty. DefinirFabricaTef has to run before
 * that first CriarTef, which otherwise throws.
 */
#include "core/data/ServicosVizinhos.h"

#include <stdexcept>

namespace servicos {

namespace {
TFabricaTef g_fabricaTef;
std::unique_ptr<TServicoTef> g_tef;
} // namespace

TBaixarBoletosVenda OnBaixarBoletosVenda;
TConsultarCliente OnConsultarCliente;

void DefinirFabricaTef(TFabricaTef fabrica)
{
    g_fabricaTef = std::move(fabrica);
}

TServicoTef *Tef()
{
    return g_tef.get();
}

TServicoTef &CriarTef()
{
    if (!g_tef) {
        if (!g_fabricaTef)
            throw std::runtime_error("nenhum TEF está instalado neste programa");
        g_tef = g_fabricaTef();
        if (!g_tef)
            throw std::runtime_error("o TEF não pôde ser criado");
    }
    return *g_tef;
}

void LiberarTef()
{
    g_tef.reset();
}

} // namespace servicos
