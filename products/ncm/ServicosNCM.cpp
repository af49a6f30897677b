/*
 * Joins the settings, the nomenclature files and the suggestion service, and answers whether a
 * code is known. PrepararNCM fills two process-wide objects, Nomenclatura() and NCMResolver(), and
 * should run before they are relied on. NCMConhecido then asks the IBPT table first and the loaded
 * nomenclature second.
 */
#include "products/ncm/ServicosNCM.h"

#include "base/log/Log.h"
#include "platform/db/Database.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace ncm {

// Built on the first call and shared from then on, so a list loaded by PrepararNCM is the one
// NCMConhecido and the validator see.
TNomenclaturaNCM &Nomenclatura()
{
    static TNomenclaturaNCM n;
    return n;
}

void PrepararNCM(db::Connection &c, const QString &pastaPrograma, bool atualizarArquivo)
{
    // Starts from the current configuration, so values not read below keep their setting; with no
    // row in VENDAS_PARAMETROS the address stays too.
    ConfigNCM cfg = NCMResolver().Config();
    QString urlNomenclatura;
    {
        db::Query q(c);
        q.exec(QStringLiteral("SELECT FIRST 1 NCM_SUGESTAO_URL, NCM_NOMENCLATURA_URL FROM VENDAS_PARAMETROS"));
        if (q.next()) {
            cfg.endereco = q.field(QStringLiteral("NCM_SUGESTAO_URL")).asString().trimmed();
            urlNomenclatura = q.field(QStringLiteral("NCM_NOMENCLATURA_URL")).asString().trimmed();
        }
    }
    // The block above has already destroyed the query when the transaction ends.
    c.commit();
    const QString ini = QDir(pastaPrograma).filePath(QStringLiteral("EnderecosNCM.ini"));
    if (QFileInfo::exists(ini))
        cfg.caConfiavel = QSettings(ini, QSettings::IniFormat).value(QStringLiteral("NCM/CAConfiavel")).toString().trimmed();
    NCMResolver().Configurar(cfg);

    const QString arquivo = TNomenclaturaNCM::CaminhoPadrao();
    QString erro;
    // Refreshing comes before loading so that a new file is used in this same run. A failure is
    // logged, and whatever file is there is still tried.
    if (atualizarArquivo && !TNomenclaturaNCM::AtualizarSeVelho(urlNomenclatura, arquivo, &erro, 30, cfg.caConfiavel))
        TLog::Aviso(QStringLiteral("Produtos"), QStringLiteral("Atualização da nomenclatura NCM falhou"), erro);
    if (QFileInfo::exists(arquivo) && !Nomenclatura().Carregar(arquivo, &erro))
        TLog::Aviso(QStringLiteral("Produtos"), QStringLiteral("Nomenclatura NCM ilegível"), erro);
    // No newer list fetched: the one shipped with the programs.
    if (!Nomenclatura().Carregado()) {
        const QString tabela = CaminhoTabelaNCM(pastaPrograma);
        if (!QFileInfo::exists(tabela))
            TLog::Aviso(QStringLiteral("Produtos"), QStringLiteral("Tabela NCM ausente"), tabela);
        else if (!Nomenclatura().CarregarCSV(tabela, &erro))
            TLog::Aviso(QStringLiteral("Produtos"), QStringLiteral("Tabela NCM ilegível"), tabela + QStringLiteral(" | ") + erro);
        else
            TLog::Info(QStringLiteral("Produtos"), QStringLiteral("Tabela NCM carregada"),
                       QStringLiteral("%1 códigos de %2").arg(Nomenclatura().Quantidade()).arg(tabela));
    }
    // The lambda reads the shared list at each call, so a later reload takes effect without
    // setting it again. Clearing it makes ConferirVigencia leave results unchecked.
    if (Nomenclatura().Carregado())
        NCMResolver().FValidadorVigencia = [](const QString &n) { return Nomenclatura().EmVigor(n); };
    else
        NCMResolver().FValidadorVigencia = nullptr;
}

QString CaminhoTabelaNCM(const QString &pastaPrograma)
{
    return QDir(pastaPrograma).filePath(QStringLiteral("Tabelas/") + TNomenclaturaNCM::NomeArquivoCSV());
}

bool NCMConhecido(db::Connection &c, const QString &ncm)
{
    const QString codigo = TNomenclaturaNCM::SoDigitos(ncm);
    if (codigo.size() != 8)
        return false;
    db::Query q(c);
    // The match is by code alone; the validity dates of the IBPT row play no part.
    q.exec(QStringLiteral("SELECT 1 FROM IBPT WHERE CODIGO = :CODIGO"), {{QStringLiteral("CODIGO"), codigo}});
    if (q.next()) {
        q.close();
        return true;
    }
    q.close();
    return Nomenclatura().Carregado() && Nomenclatura().EmVigor(codigo);
}

QString TextoNCMDesconhecido(const QString &ncm)
{
    return QStringLiteral("NCM \"%1\" não existe ou está inativo (consultado em IBPT local e SISCOMEX). Confira o código; "
                          "a tabela IBPT é importada em Fiscal > Tabelas Fiscais > IBPT.")
        .arg(ncm);
}

} // namespace ncm
