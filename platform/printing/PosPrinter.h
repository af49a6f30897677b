#pragma once
// The receipt printer as the programs drive it: settings, the open port, and printing of
// tagged text, images, cuts and the cash drawer.
#include "DecodificadorTags.h"
#include "PortaImpressora.h"

#include <functional>
#include <memory>

namespace impressao {

struct ConfigPosPrinter
{
    QString porta;
    ConfigPorta configPorta;
    ConfigDecodificador decodificador;
    int larguraPontos = 0;   // printable width in dots; 0: 384 up to 32 columns, else 576
};

class TPosPrinter
{
public:
    using FabricaPorta = std::function<std::unique_ptr<TPortaImpressora>(const QString &, const ConfigPorta &)>;

    TPosPrinter();
    ~TPosPrinter();

    // Settings may be changed while inactive; they take effect at the next Ativar.
    ConfigPosPrinter &config() { return m_cfg; }
    const ConfigPosPrinter &config() const { return m_cfg; }

    // Opens the port. Raises EImpressora.
    void Ativar();
    // Concludes a receipt still open (raising EImpressora when it cannot go out) and closes
    // the port.
    void Desativar();
    bool Ativo() const;

    // A receipt begins with the first thing printed after Ativar or after the last receipt
    // was concluded: the code page and line spacing go before it, once. ConcluirCupom ends it
    // (a CUPS queue then gets it as one job). Each call below raises EImpressora when the
    // printer is not active or the port fails.
    void ConcluirCupom();
    void Imprimir(const QString &textoComTags);
    void CortarPapel(bool parcial = true);
    void AbrirGaveta(int gaveta = 1);
    void ImprimirImagem(const ImagemMono &imagem, Alinhamento alinhamento = Alinhamento::Esquerda);
    // The image file (BMP or PNG) shrunk to the paper width when wider.
    void ImprimirImagemArquivo(const QString &arquivo, Alinhamento alinhamento = Alinhamento::Esquerda);

    int ColunasFonteNormal() const { return m_cfg.decodificador.colunas; }
    int ColunasFonteExpandida() const { return m_cfg.decodificador.colunasExpandida(); }
    int ColunasFonteCondensada() const { return m_cfg.decodificador.colunasCondensada(); }
    int LarguraPontos() const;

    // Replaces how ports are made (tests; the default understands every port name).
    void definirFabricaPorta(FabricaPorta fabrica) { m_fabrica = std::move(fabrica); }
    QString descricaoPorta() const;

private:
    void exigeAtivo() const;
    void envia(const QByteArray &dados);

    ConfigPosPrinter m_cfg;
    FabricaPorta m_fabrica;
    std::unique_ptr<TPortaImpressora> m_porta;
    std::unique_ptr<DecodificadorTags> m_decodificador;
    bool m_cupomAberto = false;
};

} // namespace impressao
