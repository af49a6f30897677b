#include "PosPrinter.h"

#include "ErroImpressora.h"
#include "ImagemRaster.h"

namespace impressao {

TPosPrinter::TPosPrinter()
    : m_fabrica([](const QString &porta, const ConfigPorta &cfg) { return criaPorta(porta, cfg); })
{
}

TPosPrinter::~TPosPrinter()
{
    Desativar();
}

void TPosPrinter::Ativar()
{
    Desativar();
    auto porta = m_fabrica(m_cfg.porta, m_cfg.configPorta);
    porta->abrir();
    auto decodificador = std::make_unique<DecodificadorTags>(m_cfg.decodificador);
    const QByteArray inicio = decodificador->inicializacao();
    if (!inicio.isEmpty())
        porta->escrever(inicio);
    m_porta = std::move(porta);
    m_decodificador = std::move(decodificador);
}

void TPosPrinter::Desativar()
{
    if (m_porta)
        m_porta->fechar();
    m_porta.reset();
    m_decodificador.reset();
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
    if (!dados.isEmpty())
        m_porta->escrever(dados);
}

void TPosPrinter::Imprimir(const QString &textoComTags)
{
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
