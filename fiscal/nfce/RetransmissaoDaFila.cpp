#include "RetransmissaoDaFila.h"

namespace nfce {

int TRetransmissaoDaFila::EmpresaDaNota(int master)
{
    db::Connection &c = servico_->Conexao();
    auto tx = c.newTransaction(db::TxOptions::readOnlyCommitted());
    tx->start();
    db::Query q(c, tx.get());
    q.exec(QStringLiteral("SELECT FKEMPRESA FROM NFCE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), master}});
    const int empresa = q.next() ? int(q.field(0).asInt()) : 0;
    q.close();
    tx->commit();
    return empresa;
}

void TRetransmissaoDaFila::Configurar(int empresa, TComponenteNFCe &comp)
{
    // Never let a receipt go out under the settings (certificate) of the company configured before.
    comp.Configurado = false;
    comp.EmpresaConfigurada = 0;
    comp.Config = dfe::ConfigSefaz();
    if (!configurar_)
        throw std::runtime_error("configuracao fiscal nao disponivel");
    configurar_(empresa, comp);
    comp.Configurado = true;
    comp.EmpresaConfigurada = empresa;
}

QString TRetransmissaoDaFila::MarcaConfiguracao(int master)
{
    try {
        TComponenteNFCe comp;
        Configurar(EmpresaDaNota(master), comp);
        return dfe::ClienteSefaz(comp.Config).marcaConfiguracao();
    } catch (const std::exception &) {
        return {};
    }
}

bool TRetransmissaoDaFila::RetransmitirDaFila(int venda, int master)
{
    if (!servico_ || !servico_->Componente())
        return false;
    TComponenteNFCe &comp = *servico_->Componente();
    // The attempt's count goes with its trace and log rows, in one commit when it ends.
    TGrupoGravacaoNFCe grupo(servico_->Conexao());
    try {
        Configurar(EmpresaDaNota(master), comp);
    } catch (const std::exception &e) {
        comp.Configurado = false;
        comp.Config = dfe::ConfigSefaz();
        const db::Error *dbe = dynamic_cast<const db::Error *>(&e);
        servico_->Log().RegistrarExcecao(master, venda, QStringLiteral("ConfiguraNFe na fila: ") +
                                                            (dbe ? dbe->message() : QString::fromUtf8(e.what())));
        servico_->RegistrarTentativa(master, 0, QStringLiteral("Falha ConfiguraNFe - reten para proximo tick"));
        return false;
    }
    try {
        const TResultadoTransmissaoNFCe r = servico_->RetransmitirContingencia(master);
        // A skip (another instance holds the row, or it is no longer pending) is not an attempt.
        if (!r.ContaTentativa)
            return false;
        // A TLS refusal leaves the mark of these settings on the row: the queue does not try it
        // again until they change. Any other outcome clears it.
        const QString recusa = r.RecusaTls ? dfe::ClienteSefaz(comp.Config).marcaConfiguracao() : QString();
        if (r.RecusaTls)
            servico_->Log().RegistrarAlerta(master, QStringLiteral("Conexao com a SEFAZ recusada (TLS): ") + r.xMotivo.left(500)
                                                        + QStringLiteral(". A fila so tenta de novo quando as configuracoes mudarem "
                                                                         "(certificado, autoridades confiaveis, enderecos)."));
        if (r.cStat != 0 && !r.xMotivo.trimmed().isEmpty()) {
            const TMensagemSEFAZ m = TraduzirCStat(r.cStat, r.xMotivo);
            QString texto = (m.Titulo + u' ' + m.AcaoSugerida).trimmed();
            if (texto.isEmpty())
                texto = r.xMotivo;
            servico_->RegistrarTentativa(master, r.cStat, texto, recusa);
        } else {
            servico_->RegistrarTentativa(master, r.cStat, r.RecusaTls ? r.xMotivo : QString(), recusa);
        }
        return r.Sucesso;
    } catch (const std::exception &e) {
        servico_->Log().RegistrarExcecao(master, venda, QStringLiteral("Fila retransmissao: ") + QString::fromUtf8(e.what()));
        servico_->RegistrarTentativa(master, 0, QStringLiteral("Excecao: ") + QString::fromUtf8(e.what()).left(950));
        return false;
    }
}

} // namespace nfce
