// A SAT library of the standard interface for the tests: always in operation, refuses sales.
#include <cstdio>
extern "C" {
static char buffer[256];
char *ConsultarSAT(int sessao) { snprintf(buffer, sizeof buffer, "%d|08000|SAT em operacao||", sessao); return buffer; }
char *EnviarDadosVenda(int sessao, const char *ativacao, const char *dados)
{
    static_cast<void>(dados);
    snprintf(buffer, sizeof buffer, "%d|06001|1999|Codigo de ativacao %s recusado|||", sessao, ativacao);
    return buffer;
}
char *ConsultarNumeroSessao(int sessao, const char *ativacao, int consultada)
{
    static_cast<void>(ativacao);
    snprintf(buffer, sizeof buffer, "%d|11003|Sessao %d nao existe||", sessao, consultada);
    return buffer;
}
}
