/*
 * Collects the drawn items of a label as bytes and sends them to the port as one job. Ativar
 * creates the writer that the drawing methods and Imprimir need; without it they raise EEtiqueta.
 * The body and the item count are reset together by Ativar, Desativar and Imprimir.
 */
#include "platform/labels/ImpressoraEtiqueta.h"

namespace etiquetas {

TImpressoraEtiqueta::TImpressoraEtiqueta()
{
    // The lambda reads ConfigPorta when a job is printed, so port settings changed after
    // construction still count.
    fabrica_ = [this](const QString &porta) { return impressao::criaPorta(porta, ConfigPorta); };
}

void TImpressoraEtiqueta::Ativar()
{
    if (Porta.trimmed().isEmpty())
        throw EEtiqueta(QStringLiteral("Informe a porta da impressora de etiquetas."));
    // Created before the reset, so if the language is missing the exception leaves the earlier
    // writer and its pending items as they were.
    escritor_ = TEscritorEtiqueta::Criar(Config);
    corpo_.clear();
    itens_ = 0;
}

void TImpressoraEtiqueta::Desativar()
{
    escritor_.reset();
    corpo_.clear();
    itens_ = 0;
}

void TImpressoraEtiqueta::ExigeAtivo() const
{
    if (!escritor_)
        throw EEtiqueta(QStringLiteral("A impressora de etiquetas não está ativa."));
}

void TImpressoraEtiqueta::ImprimirTexto(TOrientacaoEtiqueta o, const QString &fonte, int multH, int multV, int verticalMm,
                                        int horizontalMm, const QString &texto)
{
    ExigeAtivo();
    corpo_ += escritor_->Texto(o, fonte, multH, multV, verticalMm, horizontalMm, texto);
    ++itens_;
}

void TImpressoraEtiqueta::ImprimirBarras(TOrientacaoEtiqueta o, int barraLarga, int barraFina, int verticalMm,
                                         int horizontalMm, const QString &codigo, int alturaMm, bool exibeCodigo)
{
    ExigeAtivo();
    corpo_ += escritor_->Ean13(o, barraLarga, barraFina, verticalMm, horizontalMm, codigo, alturaMm, exibeCodigo);
    ++itens_;
}

QByteArray MontaTrabalho(const TEscritorEtiqueta &e, const QByteArray &corpo, int copias)
{
    return e.Inicio() + corpo + e.Fim(copias < 1 ? 1 : copias);
}

bool TImpressoraEtiqueta::Imprimir(int copias)
{
    ExigeAtivo();
    if (itens_ == 0)
        return false;
    const QByteArray job = MontaTrabalho(*escritor_, corpo_, copias);
    // Cleared before the port is opened, so a failed job is not mixed into the next one. ultimo_
    // is set only after all the port steps have succeeded.
    corpo_.clear();
    itens_ = 0;
    auto porta = fabrica_(Porta.trimmed());
    porta->abrir();
    porta->escrever(job);
    porta->concluir();
    porta->fechar();
    ultimo_ = job;
    return true;
}

} // namespace etiquetas
