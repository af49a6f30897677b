#pragma once
// Theme primitives of the control kit: palette, enumerations, sizes, glyphs,
// colour arithmetic, the action colour table, the bar colour chain, rounded
// shapes. The two hooks through which the kit logs are in base/dialogo/RegistroTela.h.

#include "base/dialogo/RegistroTela.h"

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QRect>
#include <QString>
#include <QtGlobal>
#include <exception>
#include <functional>

class QPainter;
class QWidget;
class QFontMetrics;


// A colour is 0xRRGGBB; clNone (0x1FFFFFFF) means "not painted".
using TCor = quint32;
constexpr TCor clNone = 0x1FFFFFFF;
constexpr TCor clWhite = 0xFFFFFF;
constexpr TCor clBlack = 0x000000;

QColor QCor(TCor c, int alfa = 255);
TCor DeQColor(const QColor &c);

enum TEstiloBotao { ebSecundario, ebPrimario, ebPerigo, ebSucesso, ebAviso, ebInfo, ebNeutro,
                    ebAmarelo, ebCiano, ebRoxo, ebTeal, ebLaranja };
enum TTomBotao { tmCheio, tmContorno, tmSuave, tmClaro };
enum TFuncaoBotao { fnNovo, fnGravar, fnEditar, fnProcessar, fnConsultar, fnAtualizar, fnImprimir,
                    fnCancelar, fnExcluir, fnSair, fnNeutro };
enum TCorBS { cbNenhuma, cbPrimary, cbSecondary, cbSuccess, cbInfo, cbWarning, cbDanger, cbLight,
              cbDark, cbOrange, cbAmber, cbOlive, cbTeal, cbSky, cbIndigo, cbViolet, cbFuchsia,
              cbPink, cbNavy, cbSteel, cbSlate, cbGraphite, cbMidnight };
enum TLugarNoBloco { lbSozinho, lbPrimeiro, lbMeio, lbUltimo };
enum TLadoNoRodape { ldPelaFuncao, ldEsquerda, ldDireita };

// Named colours.
constexpr TCor BS_PRIMARY = 0x0D6EFD, BS_PRIMARY_SB = 0xCFE2FF;
constexpr TCor BS_SUCCESS = 0x198754, BS_SUCCESS_SB = 0xD1E7DD;
constexpr TCor BS_DANGER = 0xDC3545, BS_DANGER_SB = 0xF8D7DA;
constexpr TCor BS_WARNING = 0xB98900, BS_WARNING_SB = 0xFFF3CD;
constexpr TCor BS_INFO = 0x0B7CA8, BS_INFO_SB = 0xCFF4FC;
constexpr TCor BS_SECONDARY = 0x6C757D, BS_SECOND_SB = 0xE2E3E5;
constexpr TCor BS_AMARELO = 0xFFC107, BS_BODY = 0x212529;
constexpr TCor BS_CIANO = 0x0DCAF0, BS_MUTED = 0x6C757D;
constexpr TCor BS_TEAL = 0x12827D, BS_BORDA_CAMPO = 0x6C757D;
constexpr TCor BS_ROXO = 0x9553DB, BS_BORDA = 0xDEE5E6;
constexpr TCor BS_INDIGO = 0x6F60EA, BS_SUPERFICIE = 0xF8F9F9;
constexpr TCor BS_LARANJA = 0xC84E10, BS_CARD = 0xFFFFFF;
constexpr TCor BS_ROSA = 0xCD388D, BS_CAMPO_OFF = 0xE9ECEF;
constexpr TCor COR_FAIXA = 0x2C5AA0, BS_FUNDO = 0xF4F6F9;

// Sizes in pixels.
constexpr int RAIO_CARD = 10, RAIO_BOTAO = 6, RAIO_CAIXA = 5, RECUO_ABA = 32, ALT_BOTAO = 38,
              LARG_BOTAO_MIN = 118, PADDING_BOTAO = 12, RESPIRO_GLIFO = 6, AUMENTO_GLIFO = 3,
              ALT_CAMPO = 34, FOLGA_ANEL = 4, MARGEM_PAGINA = 16, MARGEM_CARD = 14,
              MARGEM_RODAPE = 12, ESPACO_BOTAO = 8, ESPACO_GRUPO = 22, ALT_ABAS = 40,
              ALT_RODAPE_BS = 64;

struct TItemDoCatalogo {
    const char *Nome;
    TCor Cor;
    const char *Uso;
};
extern const TItemDoCatalogo CATALOGO_BS[23];
extern const TCor PALETA_VIVA[10];

struct TCorDaAcao {
    const char *Texto;
    TEstiloBotao Estilo;
    TTomBotao Tom;
};
extern const TCorDaAcao CORES_DAS_ACOES[94];

// Fonts. The kit paints text in Open Sans and glyphs in the Material Design
// Icons font; glyph constants keep their fixed code points and are translated
// to the icon font's code points once, in GlifoNaFonte.
extern const QString FONTE_UI;
extern const QString FONTE_ICONE;
extern const QString FONTE_DET;
void CarregarFontesDoTema();
QFont FontePx(int px, bool negrito = false, bool italico = false);
QFont FontePt(double pt, bool negrito = false, bool italico = false);
QFont FonteIconePx(int px);
QFont FonteDetalhe(double pt);
int PtParaPx(double pt);
bool TemFonteIcone();
// For tests: -1 = look it up again, 0 = behave as if missing, 1 = present.
void ForcarFonteIcone(int estado);
QString GlifoNaFonte(const QString &glifo);

extern const QString GL_INFO, GL_AVISO, GL_ERRO, GL_OK, GL_PERGUNTA, GL_FECHAR, GL_NUMERO,
    GL_CADEADO, GL_ESCUDO, GL_OLHO, GL_PESSOA, GL_CHEVRON, GL_SETA_ESQ, GL_SETA_DIR, GL_CALEND,
    GL_LIXEIRA, GL_LUPA, GL_CEDULA, GL_QRCODE, GL_CARTAO, GL_RELOGIO, GL_TROCAR, GL_SACOLA,
    GL_ENGRENAGEM, GL_MAIS, GL_MENOS, GL_CONCLUIR, GL_EDITAR, GL_ALERTA, GL_QUADRO, GL_LISTA,
    GL_INUTILIZAR, GL_MAIS_ACOES, GL_RECUPERAR, GL_SALVAR, GL_EMAIL, GL_RELATORIO, GL_CORRECAO,
    GL_LINK, GL_CODIGO, GL_AGRUPAR, GL_IMPRIMIR, GL_LISTA_OK, GL_DESFAZER, GL_BANCO, GL_ATUALIZA,
    GL_SAIR, GL_CAMERA, GL_IMAGEM, GL_MENSAGEM, GL_COPIAR, GL_ETIQUETA, GL_GLOBO, GL_LOJA,
    GL_HISTORICO, GL_MOVIMENTO, GL_ESTRELA, GL_ESTRELA_CHEIA;

// Text.
bool EhMemo(const QWidget *controle);
int TextoCentral(QPainter &p, const QString &texto, const QRect &r);
int AlturaDoTexto(const QFont &fonte, const QString &texto, int largura);
int LarguraDoTexto(const QFont &fonte, const QString &texto);

// Colour arithmetic.
TCor Misturar(TCor a, TCor b, int p);
TCor Sombrear(TCor c, int p);
double Luminancia(TCor c);
TCor CorDoTextoSobre(TCor fundo);
TCor TextoPorContraste(TCor fundo);
TCor CorDoEstilo(TEstiloBotao e);
TCor CorSuaveDoEstilo(TEstiloBotao e);
TCor CorDoCatalogo(TCorBS c);
// A container that paints its own background colour (the kit's panels): the controls placed
// on it paint their corners in that colour.
class TComCorDeFundo {
public:
    virtual TCor CorFundo() const = 0;

protected:
    ~TComCorDeFundo() = default;
};
TCor CorAtrasDe(const QWidget *controle, TCor padrao);

TEstiloBotao EstiloDaFuncao(TFuncaoBotao f);
TTomBotao TomDaFuncao(TFuncaoBotao f, bool contorno);

QString VerboDoBotao(const QString &legenda, const QString &dica);
bool CorDaAcao(const QString &verbo, TEstiloBotao &estilo, TTomBotao &tom);
bool CorDoBotaoDeBarra(const QString &legenda, const QString &dica, TEstiloBotao &estilo,
                       TTomBotao &tom);
bool CorDaPaleta(TCor c);
int MatizDe(TCor c);
int DistanciaDeMatiz(TCor a, TCor b);
TCor PassoDaCadeia(TCor base, int passo);

// Shapes (rectangles are Left, Top, Right, Bottom with Right/Bottom exclusive,
// as QRect(QPoint(l, t), QPoint(r - 1, b - 1))).
QRect Retangulo(int l, int t, int r, int b);
QPainterPath CaminhoArredondado(const QRect &r, int raio);
QPainterPath CaminhoLado(const QRect &r, int raio, bool esquerda, bool direita);
void PintarPastilha(QPainter &p, const QRect &r, int raio, TCor fundo, TCor borda, int alfa,
                    double largura);
void PintarPastilhaLado(QPainter &p, const QRect &r, int raio, TCor fundo, TCor borda,
                        bool esquerda, bool direita, double largura);
void PintarCirculo(QPainter &p, const QRect &r, TCor cor, int alfa);
void PintarAnelFoco(QPainter &p, int largura, int altura);
// Draws a glyph (translated to the icon font) centred in r; returns its width.
int PintarGlifo(QPainter &p, const QString &glifo, const QRect &r, int px, TCor cor);
// Whether the icon font draws every character of the glyph (after the map).
bool GlifoExiste(const QString &glifo);

