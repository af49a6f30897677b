/*
 * Collects the SAT settings from the company's parameters, the software house and company records
 * and the terminal's row into one TConfiguracaoSat, then creates the device from it. ConfiguraSAT
 * has to run before Dispositivo for the model, library path and emulator flag to be those of the
 * terminal. Later reads may override earlier ones, so their order matters.
 */
#include "fiscal/taxfiles/sat/DMSat.h"

#include "platform/crypt/Segredo.h"
#include "core/data/Dados.h"
#include "platform/sat/CFe.h"

#include <QDir>
#include <QRegularExpression>

namespace sat {

std::function<std::unique_ptr<DispositivoSat>(const TConfiguracaoSat &)> TDMSat::OnCriarDispositivo;

// Strips blanks and the usual punctuation of document numbers, so "12.345.678/0001-90" becomes
// "12345678000190".
static QString limpa(const QString &s)
{
    QString r = s;
    r.remove(QRegularExpression(QStringLiteral("[\\s(),\\-./]")));
    return r;
}

TDMSat::TDMSat(TDados &dados) : FDados(dados) {}

void TDMSat::ConfiguraSAT(const QString &terminal)
{
    db::Connection &c = FDados.Conexao;
    db::Query p(c);
    p.exec(QStringLiteral("SELECT * FROM VENDAS_PARAMETROS WHERE EMPRESA = :E"), {{QStringLiteral("E"), FDados.idEmpresa}});
    if (!p.next())
        throw std::runtime_error("Módulo DF-e ainda não foi configurado, impossível continuar!");
    // A column the table lacks reads as an empty string, which toInt turns into 0, so a database
    // without one of these columns still loads.
    auto t = [](const db::Query &q, const char *n) {
        const int i = q.fieldIndex(QString::fromLatin1(n));
        return i < 0 ? QString() : q.field(i).asString().trimmed();
    };
    // FConfig is filled in place and not reset first: a value whose row is not found below stays
    // as the previous call left it.
    TConfiguracaoSat &k = FConfig;
    k.versao = versaoLayout(t(p, "CFE_VERSAO"));
    // Only 0 selects production, and toInt also gives 0 for an empty or non-numeric AMBIENTE.
    k.producao = t(p, "AMBIENTE").toInt() == 0;
    k.tipoAplicativo = t(p, "TIPO_APLICATIVO").toUpper();
    k.pastaSchema = t(p, "PASTA_CFE_SCHEMA");
    k.pastaVenda = t(p, "PASTA_CFE_VENDA");
    k.pastaCancelamento = t(p, "PASTA_CFE_CANCELAMENTO");
    k.pastaEnvio = t(p, "PASTA_CFE_ENVIO");
    k.codigoAtivacao = cripto::revelarSegredo(t(p, "CODIGO_ATIVACAO")).trimmed();
    k.assinaturaAC = cripto::revelarSegredo(t(p, "CODIGO_VINCULACAO")).trimmed();
    k.logomarca = t(p, "LOGOMARCA");
    k.clientePadrao = t(p, "CLIENTE_PADRAO").toInt();
    p.close();

    db::Query cfg(c);
    cfg.exec(QStringLiteral("SELECT FIRST 1 CNPJ, EMPRESA FROM CONFIG"));
    if (cfg.next()) {
        k.cnpjSH = limpa(cfg.field(0).asString());
        k.nomeSoftwareHouse = cfg.field(1).asString().trimmed();
    }
    cfg.close();
    db::Query e(c);
    e.exec(QStringLiteral("SELECT CNPJ, IE, IM, CRT, SITE, EMAIL FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), FDados.idEmpresa}});
    if (e.next()) {
        k.cnpjEmit = limpa(e.field(0).asString());
        k.ie = limpa(e.field(1).asString());
        k.im = limpa(e.field(2).asString());
        const int crt = e.field(3).asString().trimmed().toInt();
        if (crt == 1 || crt == 2)
            k.simplesNacional = true;
        else if (crt == 3)
            k.simplesNacional = false;
        k.site = e.field(4).asString().trimmed();
        k.email = e.field(5).asString().trimmed();
    }
    e.close();
    k.numeroCaixa = FDados.idCaixa;

    db::Query term(c);
    term.exec(QStringLiteral("SELECT * FROM VENDAS_TERMINAIS WHERE NOME = :N"), {{QStringLiteral("N"), terminal}});
    // Cleared before the lookup, so a terminal without a row does not inherit the emulator from an
    // earlier call.
    k.emulador = false;
    if (term.next()) {
        const QString modelo = t(term, "TIPO_SAT_DLL");
        // A model name outside these four is ignored, and the previous modelo stays.
        if (QStringList{QStringLiteral("satNenhum"), QStringLiteral("satDinamico_cdecl"), QStringLiteral("satDinamico_stdcall"),
                        QStringLiteral("mfe_Integrador_XML")}
                .contains(modelo))
            k.modelo = modelo;
        k.caminhoBiblioteca = t(term, "CAMINHO_SAT_DLL");
        k.emulador = t(term, "MODELO_SAT_DLL").toUpper().startsWith(QLatin1Char('S'));
        k.tipoImpressora = t(term, "TIPOIMPRESSORA");
    }
    // Has to stay after the CONFIG and EMPRESA reads, whose identities it overwrites. Both
    // conditions are needed: the emulator alone, with another application type, keeps the real
    // identities.
    if (k.tipoAplicativo == QLatin1String("S") && k.emulador) {
        k.cnpjSH = QString::fromLatin1(kCnpjEmulador);
        k.cnpjEmit = QString::fromLatin1(kCnpjEmulador);
        k.ie = QString::fromLatin1(kIEEmulador);
    }
}

std::unique_ptr<DispositivoSat> TDMSat::Dispositivo() const
{
    // When the hook is set it decides alone: neither the emulator's state file nor the configured
    // library is touched here.
    if (OnCriarDispositivo)
        return OnCriarDispositivo(FConfig);
    // The emulator keeps its numbering beside the program, as a device keeps it across starts.
    if (FConfig.emulador && EmuladorSat::arquivoEstado().isEmpty())
        EmuladorSat::definirArquivoEstado(QDir(FDados.PastaPrograma()).filePath(QStringLiteral("SatEmulador.json")));
    return criarDispositivo(FConfig.modelo, FConfig.caminhoBiblioteca, FConfig.emulador);
}

} // namespace sat
