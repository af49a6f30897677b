/*
 * Drives one receipt printer: Ativar makes and opens a port, the printing calls have the decoder
 * turn text, cuts, drawer commands and images into bytes, and envia writes those to the port.
 * m_cupomAberto marks a receipt in progress: envia sets it on the first bytes, and ConcluirCupom
 * or Desativar clears it. Port and decoder are held only between Ativar and Desativar.
 */
#include "PosPrinter.h"

#include "ErroImpressora.h"
#include "ImagemRaster.h"

#include <utility>

namespace impressao {

TPosPrinter::TPosPrinter()
    : m_fabrica([](const QString &porta, const ConfigPorta &cfg) { return criaPorta(porta, cfg); })
{
}

TPosPrinter::~TPosPrinter()
{
    // Desativar can throw, and an exception leaving a destructor would end the program.
    try {
        Desativar();
    } catch (...) {
        // a receipt that could not go out was already reported to whoever printed it
    }
}

void TPosPrinter::Ativar()
{
    Desativar();
    // The port becomes a member only once it is open, so a failure here leaves the printer
    // inactive.
    auto porta = m_fabrica(m_cfg.porta, m_cfg.configPorta);
    porta->abrir();
    m_porta = std::move(porta);
    m_decodificador = std::make_unique<DecodificadorTags>(m_cfg.decodificador);
    m_cupomAberto = false;
}

void TPosPrinter::Desativar()
{
    // State is cleared before the port is touched, so the printer ends up inactive even when
    // concluding or closing fails. If concluding fails, the port is still closed and that first
    // error is the one raised.
    std::unique_ptr<TPortaImpressora> porta = std::move(m_porta);
    m_decodificador.reset();
    const bool pendente = std::exchange(m_cupomAberto, false);
    if (!porta)
        return;
    if (pendente) {
        try {
            porta->concluir();
        } catch (...) {
            try {
                porta->fechar();
            } catch (...) {
            }
            throw;
        }
    }
    porta->fechar();
}

void TPosPrinter::ConcluirCupom()
{
    exigeAtivo();
    // Cleared before the call, so a receipt that fails to conclude is not concluded again by
    // Desativar; without an open receipt nothing happens.
    if (std::exchange(m_cupomAberto, false))
        m_porta->concluir();
}

bool TPosPrinter::Ativo() const
{
    return m_porta && m_porta->aberta();
}

QString TPosPrinter::descricaoPorta() const
{
    return m_porta ? m_porta->descricao() : m_cfg.porta;
}

int TPosPrinter::LarguraPontos() const
{
    if (m_cfg.larguraPontos > 0)
        return m_cfg.larguraPontos;
    return m_cfg.decodificador.colunas <= 32 ? 384 : 576;
}

void TPosPrinter::exigeAtivo() const
{
    if (!Ativo())
        throw EImpressora(QStringLiteral("A impressora não está ativa (porta \"%1\").").arg(m_cfg.porta));
}

void TPosPrinter::envia(const QByteArray &dados)
{
    exigeAtivo();
    if (dados.isEmpty())
        return;
    if (!m_cupomAberto) {
        // Set before the write, so a receipt whose first write fails still gets concluded.
        m_cupomAberto = true;
        m_porta->escrever(m_decodificador->inicializacao() + dados);
        return;
    }
    m_porta->escrever(dados);
}

void TPosPrinter::Imprimir(const QString &textoComTags)
{
    // Checked before envia does, because the decoder is null while inactive.
    exigeAtivo();
    envia(m_decodificador->decodifica(textoComTags));
}

void TPosPrinter::CortarPapel(bool parcial)
{
    exigeAtivo();
    envia(m_decodificador->comandoCorte(parcial));
}

void TPosPrinter::AbrirGaveta(int gaveta)
{
    exigeAtivo();
    envia(m_decodificador->comandoGaveta(gaveta));
}

void TPosPrinter::ImprimirImagem(const ImagemMono &imagem, Alinhamento alinhamento)
{
    exigeAtivo();
    envia(m_decodificador->comandoImagem(imagem, alinhamento));
}

void TPosPrinter::ImprimirImagemArquivo(const QString &arquivo, Alinhamento alinhamento)
{
    exigeAtivo();
    ImprimirImagem(paraMono(reduzParaLargura(carregaImagem(arquivo), LarguraPontos())), alinhamento);
}

} // namespace impressao
