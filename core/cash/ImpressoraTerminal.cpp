/*
 * Supplies the receipt printer module with its settings from the database and runs its test page.
 * The module is built once and given a callback; when the callback runs, it looks up the global
 * data module and reads the terminal's row and the company's logo through LerImpressoraTerminal.
 * Changed settings therefore need no new module, and a closed database gives blank settings
 * instead of an error.
 */
#include "core/cash/ImpressoraTerminal.h"

#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "platform/printing/ErroImpressora.h"
#include "base/dialogo/Dialogo.h"

impressao::TDadosImpressoraTerminal LerImpressoraTerminal(db::Connection &conexao, const QString &terminal, int empresa)
{
    impressao::TDadosImpressoraTerminal d;
    // Reads only: no transaction is started for them (each start and commit writes two pages).
    db::Connection::ReadingScope leitura(conexao);
    db::Query q(conexao);
    q.exec(QStringLiteral("SELECT TIPOIMPRESSORA, MODELO, PORTA, VELOCIDADE, COLUNAS, LINHAS_ENTRE_CUPOM, "
                          "ESPACO_ENTRE_LINHAS, L1, L2, L3, L4 FROM VENDAS_TERMINAIS WHERE NOME = :NOME"),
           {{QStringLiteral("NOME"), terminal}});
    // Without a row for this terminal name the fields stay as constructed, and the logo is still
    // read below.
    if (q.next()) {
        d.tipoImpressora = q.field(0).asString();
        d.modelo = q.field(1).asString();
        d.porta = q.field(2).asString();
        d.velocidade = q.field(3).isNull() ? QString() : q.field(3).asString();
        d.colunas = q.field(4).isNull() ? QString() : q.field(4).asString();
        d.linhasEntreCupom = q.field(5).asString();
        d.espacoEntreLinhas = q.field(6).asString();
        d.l1 = q.field(7).isNull() ? QString() : q.field(7).asString();
        d.l2 = q.field(8).isNull() ? QString() : q.field(8).asString();
        d.l3 = q.field(9).isNull() ? QString() : q.field(9).asString();
        d.l4 = q.field(10).isNull() ? QString() : q.field(10).asString();
    }
    q.close();
    q.exec(QStringLiteral("SELECT LOGOMARCA FROM VENDAS_PARAMETROS WHERE EMPRESA = :E"), {{QStringLiteral("E"), empresa}});
    if (q.next())
        d.logomarca = q.field(0).asString();
    return d;
}

impressao::TDMImpressao &DMImpressao()
{
    // Built on the first call and kept until the program ends. The callback captures nothing and
    // reads the global Dados when it runs, so the module may be created before the data module
    // exists.
    static impressao::TDMImpressao modulo([]() {
        if (!Dados || !Dados->Conexao.isOpen())
            return impressao::TDadosImpressoraTerminal{};
        return LerImpressoraTerminal(Dados->Conexao, Dados->nometerminal, Dados->idEmpresa);
    });
    return modulo;
}

bool TestarImpressora(impressao::TDMImpressao &modulo)
{
    try {
        modulo.TestaImpressora();
        return true;
    } catch (const impressao::EImpressora &e) {
        // A printer error already carries a text fit for the user; the handler below adds a prefix
        // to the others.
        TLog::Aviso(QStringLiteral("Sistema"), QStringLiteral("teste de impressao"), e.mensagem());
        TDialogo::Erro(QStringLiteral("Falha na impressora"), e.mensagem());
    } catch (const std::exception &e) {
        const auto *d = dynamic_cast<const db::Error *>(&e);
        const QString msg = d ? d->message() : QString::fromUtf8(e.what());
        TLog::Aviso(QStringLiteral("Sistema"), QStringLiteral("teste de impressao"), msg);
        TDialogo::Erro(QStringLiteral("Falha na impressora"), QStringLiteral("Falha no teste de impressão: ") + msg);
    }
    return false;
}
