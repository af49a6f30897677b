#include "Tema.h"


#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <vector>


QColor QCor(TCor c, int alfa) {
    if (c == clNone) return QColor(0, 0, 0, 0);
    return QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, alfa);
}

TCor DeQColor(const QColor &c) {
    return (TCor(c.red()) << 16) | (TCor(c.green()) << 8) | TCor(c.blue());
}

static inline int R(TCor c) { return (c >> 16) & 0xFF; }
static inline int G(TCor c) { return (c >> 8) & 0xFF; }
static inline int B(TCor c) { return c & 0xFF; }
static inline TCor RGB(int r, int g, int b) { return (TCor(r) << 16) | (TCor(g) << 8) | TCor(b); }

const TItemDoCatalogo CATALOGO_BS[23] = {
    {"(nenhuma)", clNone, "sem cor própria: vale o Estilo, a tabela das ações ou a função"},
    {"primary", 0x0D6EFD, "ação principal: cria, começa, finaliza"},
    {"secondary", 0x6C757D, "sai da tela; acessório"},
    {"success", 0x198754, "grava, confirma, recebe"},
    {"info", 0x0DCAF0, "mostra, consulta, envia, imprime (texto escuro)"},
    {"warning", 0xFFC107, "altera ou desfaz (texto escuro)"},
    {"danger", 0xDC3545, "apaga, queima numeração, tira de uso"},
    {"light", 0xF8F9FA, "superfície clara (texto escuro)"},
    {"dark", 0x212529, "texto e chrome escuro"},
    {"orange", 0xC84E10, "laranja queimado: acento quente que não é perigo"},
    {"amber", 0xA56710, "ocre: neutro quente, combina com navy e graphite"},
    {"olive", 0x5F7F0F, "musgo: verde terroso, 31 graus do success"},
    {"teal", 0x12827D, "azul-esverdeado: a cor calma de dados"},
    {"sky", 0x127CAF, "o azul clássico do AdminLTE, o antigo lightblue"},
    {"indigo", 0x6F60EA, "azul-violeta: cara de marca, 31 graus do primary"},
    {"violet", 0x9553DB, "roxo"},
    {"fuchsia", 0xB347BE, "magenta: ênfase, com parcimônia"},
    {"pink", 0xCD388D, "rosa profundo: o maroon do v3 redesenhado"},
    {"navy", 0x1D2D4C, "azul-marinho de sidebar: profundo e frio, não é preto"},
    {"steel", 0x3A4860, "cinza-azulado escuro: o tom de sidebar dos kits admin"},
    {"slate", 0x566577, "neutro médio: cinza-azulado para cabeçalhos e cartões"},
    {"graphite", 0x32363C, "cinza frio quase preto, para sidebars discretas"},
    {"midnight", 0x1E1D2D, "quase preto com toque violeta: chrome totalmente escuro"},
};

const TCor PALETA_VIVA[10] = {0x0D6EFD, 0x6F60EA, 0x9553DB, 0xCD388D, 0xDC3545,
                              0xC84E10, 0xFFC107, 0x198754, 0x12827D, 0x0DCAF0};

const TCorDaAcao CORES_DAS_ACOES[94] = {
    {"Buscar XML", ebPrimario, tmCheio}, {"Carregar", ebPrimario, tmCheio},
    {"Finalizar", ebPrimario, tmCheio}, {"Finalizar OS", ebPrimario, tmCheio},
    {"Importar", ebPrimario, tmCheio}, {"Incluir", ebPrimario, tmCheio},
    {"Nova", ebPrimario, tmCheio}, {"Nova Entrada", ebPrimario, tmCheio},
    {"Nova forma", ebPrimario, tmCheio}, {"Nova O.S", ebPrimario, tmCheio},
    {"Novo", ebPrimario, tmCheio}, {"Tirar a foto", ebPrimario, tmCheio},
    {"Aceitar", ebSucesso, tmCheio}, {"Aplicar", ebSucesso, tmCheio},
    {"Ativar", ebSucesso, tmCheio}, {"Baixa em Lote", ebSucesso, tmCheio},
    {"Baixar", ebSucesso, tmCheio}, {"Cad. Todos", ebSucesso, tmCheio},
    {"Cadastrar", ebSucesso, tmCheio}, {"Confirmar", ebSucesso, tmCheio},
    {"Enviar", ebSucesso, tmCheio}, {"Enviar agora", ebSucesso, tmCheio},
    {"Gravar", ebSucesso, tmCheio}, {"Liberar", ebSucesso, tmCheio},
    {"Receber", ebSucesso, tmCheio}, {"Salvar", ebSucesso, tmCheio},
    {"Usar esta foto", ebSucesso, tmCheio},
    {"Alterar", ebAmarelo, tmCheio}, {"Desv. Todos", ebAmarelo, tmCheio},
    {"Desvincular", ebAmarelo, tmCheio}, {"Editar", ebAmarelo, tmCheio},
    {"Estornar", ebAmarelo, tmCheio},
    {"Cancelar", ebLaranja, tmCheio},
    {"Desativar", ebPerigo, tmCheio}, {"Excluir", ebPerigo, tmCheio},
    {"Excluir registro", ebPerigo, tmCheio}, {"Inutilizar", ebPerigo, tmCheio},
    {"Recusar", ebPerigo, tmCheio}, {"Retirar", ebPerigo, tmCheio},
    {"Abrir link", ebCiano, tmCheio}, {"Cobrança", ebCiano, tmCheio},
    {"Consultar", ebCiano, tmCheio}, {"Créditos", ebCiano, tmCheio},
    {"DANFE", ebCiano, tmCheio}, {"E-mail", ebCiano, tmCheio},
    {"Espelho", ebCiano, tmCheio}, {"Kanban", ebCiano, tmCheio},
    {"Movimentação", ebCiano, tmCheio}, {"Vendas", ebCiano, tmCheio},
    {"Ver XML", ebCiano, tmCheio}, {"Visualizar", ebCiano, tmCheio},
    {"Whats", ebCiano, tmCheio}, {"WhatsApp", ebCiano, tmCheio},
    {"Atualizar", ebCiano, tmCheio}, {"Carnê", ebCiano, tmCheio},
    {"Copiar", ebCiano, tmCheio}, {"DANFSE", ebCiano, tmCheio},
    {"Etiquetas", ebCiano, tmCheio}, {"Imprimir", ebCiano, tmCheio},
    {"Imprimir etiquetas", ebCiano, tmCheio}, {"Imprimir o pedido", ebCiano, tmCheio},
    {"Marcar todas", ebCiano, tmCheio}, {"Padrão", ebCiano, tmCheio},
    {"Posição de Recebíveis", ebCiano, tmCheio}, {"Relatório da lista", ebCiano, tmCheio},
    {"Repetir", ebCiano, tmCheio},
    {"Buscar", ebTeal, tmCheio}, {"Embalagem", ebTeal, tmCheio},
    {"Grupo", ebTeal, tmCheio}, {"Pesquisar", ebTeal, tmCheio},
    {"Pessoas", ebTeal, tmCheio}, {"Por Chave", ebTeal, tmCheio},
    {"Produtos", ebTeal, tmCheio}, {"Transp.", ebTeal, tmCheio},
    {"Boleto", ebRoxo, tmCheio}, {"CC-e", ebRoxo, tmCheio},
    {"Clonar Geral", ebRoxo, tmCheio}, {"Duplicar", ebRoxo, tmCheio},
    {"e-commerce", ebRoxo, tmCheio}, {"Faturar", ebRoxo, tmCheio},
    {"Faturar NF-e", ebRoxo, tmCheio}, {"Fechar o mês", ebRoxo, tmCheio},
    {"Forçar varredura agora", ebRoxo, tmCheio}, {"Foto na referência", ebRoxo, tmCheio},
    {"Gerar", ebRoxo, tmCheio}, {"Gerar arquivo", ebRoxo, tmCheio},
    {"Gerar Grade", ebRoxo, tmCheio}, {"Preencher preços", ebRoxo, tmCheio},
    {"Recuperar", ebRoxo, tmCheio}, {"Replicar tributação", ebRoxo, tmCheio},
    {"Transmitir", ebRoxo, tmCheio},
    {"Fechar", ebNeutro, tmCheio}, {"Sair", ebNeutro, tmCheio},
    {"sem rotulo", ebNeutro, tmClaro},
};

// ---------------------------------------------------------------- fonts

const QString FONTE_UI = QStringLiteral("Open Sans");
const QString FONTE_ICONE = QStringLiteral("Material Design Icons");
const QString FONTE_DET = QStringLiteral("DejaVu Sans Mono");

static int FTemFonteIcone = -1;
static int FForcado = -1;
static bool FFontesCarregadas = false;

void CarregarFontesDoTema() {
    if (FFontesCarregadas || !qobject_cast<QGuiApplication *>(QCoreApplication::instance())) return;
    FFontesCarregadas = true;
    const char *textos[] = {
        "/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf",
        "/usr/share/fonts/truetype/open-sans/OpenSans-Bold.ttf",
        "/usr/share/fonts/truetype/open-sans/OpenSans-Italic.ttf",
        "/usr/share/fonts/truetype/open-sans/OpenSans-BoldItalic.ttf",
        "/usr/share/fonts/truetype/open-sans/OpenSans-Semibold.ttf",
    };
    for (const char *c : textos)
        if (QFile::exists(QString::fromLatin1(c))) QFontDatabase::addApplicationFont(QString::fromLatin1(c));
    const char *icones[] = {
        "/usr/share/fonts/truetype/materialdesignicons-webfont/materialdesignicons-webfont.ttf",
        "/usr/share/fonts-materialdesignicons-webfont/fonts/materialdesignicons-webfont.ttf",
    };
    for (const char *c : icones)
        if (QFile::exists(QString::fromLatin1(c))) {
            if (QFontDatabase::addApplicationFont(QString::fromLatin1(c)) >= 0) break;
        }
}

int PtParaPx(double pt) { return int(std::lround(pt * 96.0 / 72.0)); }

QFont FontePx(int px, bool negrito, bool italico) {
    CarregarFontesDoTema();
    QFont f(FONTE_UI);
    f.setPixelSize(std::max(1, px));
    f.setBold(negrito);
    f.setItalic(italico);
    f.setStyleHint(QFont::SansSerif);
    return f;
}

QFont FontePt(double pt, bool negrito, bool italico) { return FontePx(PtParaPx(pt), negrito, italico); }

QFont FonteIconePx(int px) {
    CarregarFontesDoTema();
    QFont f(FONTE_ICONE);
    f.setPixelSize(std::max(1, px));
    return f;
}

QFont FonteDetalhe(double pt) {
    QFont f(FONTE_DET);
    f.setStyleHint(QFont::Monospace);
    f.setPixelSize(PtParaPx(pt));
    return f;
}

bool TemFonteIcone() {
    if (FForcado >= 0) return FForcado == 1;
    if (FTemFonteIcone < 0) {
        if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) return false;
        CarregarFontesDoTema();
        FTemFonteIcone = QFontDatabase::families().contains(FONTE_ICONE) ? 1 : 0;
    }
    return FTemFonteIcone == 1;
}

void ForcarFonteIcone(int estado) { FForcado = estado; }

// ---------------------------------------------------------------- glyphs

#define GLIFO(nome, cp) const QString nome = QString(QChar(cp))
GLIFO(GL_INFO, 0xE946); GLIFO(GL_AVISO, 0xE7BA); GLIFO(GL_ERRO, 0xEA39); GLIFO(GL_OK, 0xE930);
GLIFO(GL_PERGUNTA, 0xE9CE); GLIFO(GL_FECHAR, 0xE711); GLIFO(GL_NUMERO, 0xE8EF);
GLIFO(GL_CADEADO, 0xE72E); GLIFO(GL_ESCUDO, 0xEA18); GLIFO(GL_OLHO, 0xE7B3);
GLIFO(GL_PESSOA, 0xE77B); GLIFO(GL_CHEVRON, 0xE70D); GLIFO(GL_SETA_ESQ, 0xE76B);
GLIFO(GL_SETA_DIR, 0xE76C); GLIFO(GL_CALEND, 0xE787); GLIFO(GL_LIXEIRA, 0xE74D);
GLIFO(GL_LUPA, 0xE721); GLIFO(GL_CEDULA, 0xE1D7); GLIFO(GL_QRCODE, 0xED14);
GLIFO(GL_CARTAO, 0xE8C7); GLIFO(GL_RELOGIO, 0xE121); GLIFO(GL_TROCAR, 0xE13C);
GLIFO(GL_SACOLA, 0xE719); GLIFO(GL_ENGRENAGEM, 0xE713); GLIFO(GL_MAIS, 0xE710);
GLIFO(GL_MENOS, 0xE738); GLIFO(GL_CONCLUIR, 0xEC61); GLIFO(GL_EDITAR, 0xE70F);
GLIFO(GL_ALERTA, 0xE814); GLIFO(GL_QUADRO, 0xE8A9); GLIFO(GL_LISTA, 0xE8FD);
GLIFO(GL_INUTILIZAR, 0xE711); GLIFO(GL_MAIS_ACOES, 0xE712); GLIFO(GL_RECUPERAR, 0xE896);
GLIFO(GL_SALVAR, 0xE74E); GLIFO(GL_EMAIL, 0xE715); GLIFO(GL_RELATORIO, 0xE9F9);
GLIFO(GL_CORRECAO, 0xE932); GLIFO(GL_LINK, 0xE71B); GLIFO(GL_CODIGO, 0xE943);
GLIFO(GL_AGRUPAR, 0xE8F1); GLIFO(GL_IMPRIMIR, 0xE749); GLIFO(GL_LISTA_OK, 0xE9D5);
GLIFO(GL_DESFAZER, 0xE7A7); GLIFO(GL_BANCO, 0xE825); GLIFO(GL_ATUALIZA, 0xE72C);
GLIFO(GL_SAIR, 0xF3B1); GLIFO(GL_CAMERA, 0xE722); GLIFO(GL_IMAGEM, 0xEB9F);
GLIFO(GL_MENSAGEM, 0xE8BD); GLIFO(GL_COPIAR, 0xE8C8); GLIFO(GL_ETIQUETA, 0xE8EC);
GLIFO(GL_GLOBO, 0xE774); GLIFO(GL_LOJA, 0xE719); GLIFO(GL_HISTORICO, 0xE81C);
GLIFO(GL_MOVIMENTO, 0xE8CB); GLIFO(GL_ESTRELA, 0xE734); GLIFO(GL_ESTRELA_CHEIA, 0xE735);
#undef GLIFO

// The one map from the kit's glyph code points to the icon font's.
static const QHash<ushort, ushort> &MapaDeGlifos() {
    static const QHash<ushort, ushort> mapa = {
        {0xE946, 0xF2FC}, /* information */    {0xE7BA, 0xF026}, /* alert */
        {0xEA39, 0xF159}, /* close-circle */   {0xE930, 0xF5E0}, /* check-circle */
        {0xE9CE, 0xF2D7}, /* help-circle */    {0xE711, 0xF156}, /* close */
        {0xE8EF, 0xF3A0}, /* numeric */        {0xE72E, 0xF33E}, /* lock */
        {0xEA18, 0xF498}, /* shield */         {0xE7B3, 0xF208}, /* eye */
        {0xE890, 0xF209}, /* eye-off */
        {0xE77B, 0xF004}, /* account */        {0xE70D, 0xF140}, /* chevron-down */
        {0xE76B, 0xF141}, /* chevron-left */   {0xE76C, 0xF142}, /* chevron-right */
        {0xE787, 0xF0ED}, /* calendar */       {0xE74D, 0xF1C0}, /* delete */
        {0xE721, 0xF349}, /* magnify */        {0xE1D7, 0xF114}, /* cash */
        {0xED14, 0xF432}, /* qrcode */         {0xE8C7, 0xF19B}, /* credit-card */
        {0xE121, 0xF150}, /* clock */          {0xE13C, 0xF4E1}, /* swap-horizontal */
        {0xE719, 0xF49A}, /* shopping */       {0xE713, 0xF493}, /* settings */
        {0xE710, 0xF415}, /* plus */           {0xE738, 0xF374}, /* minus */
        {0xEC61, 0xF12D}, /* check-all */      {0xE70F, 0xF3EB}, /* pencil */
        {0xE814, 0xF029}, /* alert-octagon */  {0xE8A9, 0xF56E}, /* view-dashboard */
        {0xE8FD, 0xF279}, /* list-bulleted */  {0xE712, 0xF1D8}, /* dots-horizontal */
        {0xE896, 0xF06F}, /* backup-restore */ {0xE74E, 0xF193}, /* content-save */
        {0xE715, 0xF1EE}, /* email */          {0xE9F9, 0xF219}, /* file-document */
        {0xE932, 0xF4C6}, /* spellcheck */     {0xE71B, 0xF337}, /* link */
        {0xE943, 0xF174}, /* code-tags */      {0xE8F1, 0xF2C3}, /* group */
        {0xE749, 0xF42A}, /* printer */        {0xE9D5, 0xF14C}, /* clipboard-check */
        {0xE7A7, 0xF54C}, /* undo */           {0xE825, 0xF070}, /* bank */
        {0xE72C, 0xF450}, /* refresh */        {0xF3B1, 0xF343}, /* logout */
        {0xE722, 0xF100}, /* camera */         {0xEB9F, 0xF2E9}, /* image */
        {0xE8BD, 0xF361}, /* message */        {0xE8C8, 0xF18F}, /* content-copy */
        {0xE8EC, 0xF4F9}, /* tag */            {0xE774, 0xF1E7}, /* earth */
        {0xE81C, 0xF2DA}, /* history */        {0xE8CB, 0xF4E2}, /* swap-vertical */
        {0xE734, 0xF4D2}, /* star-outline */   {0xE735, 0xF4CE}, /* star */
        {0xE7E7, 0xF09A}, /* bell */           {0xE724, 0xF48A}, /* send */
    };
    return mapa;
}

QString GlifoNaFonte(const QString &glifo) {
    QString r = glifo;
    const auto &mapa = MapaDeGlifos();
    for (QChar &c : r) {
        auto it = mapa.constFind(c.unicode());
        if (it != mapa.constEnd()) c = QChar(it.value());
    }
    return r;
}

bool GlifoExiste(const QString &glifo) {
    if (glifo.isEmpty() || !TemFonteIcone()) return false;
    const QFontMetrics fm(FonteIconePx(12));
    const QString g = GlifoNaFonte(glifo);
    for (const QChar c : g)
        if (!fm.inFont(c)) return false;
    return true;
}

int PintarGlifo(QPainter &p, const QString &glifo, const QRect &r, int px, TCor cor) {
    QFont f = FonteIconePx(px);
    p.setFont(f);
    p.setPen(QCor(cor));
    const QString g = GlifoNaFonte(glifo);
    p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, g);
    return QFontMetrics(f).horizontalAdvance(g);
}

// ---------------------------------------------------------------- text

bool EhMemo(const QWidget *controle) {
    if (!controle) return false;
    if (qobject_cast<const QPlainTextEdit *>(controle) || qobject_cast<const QTextEdit *>(controle))
        return true;
    return QString::fromLatin1(controle->metaObject()->className()).toUpper().contains("MEMO");
}

int TextoCentral(QPainter &p, const QString &texto, const QRect &r) {
    p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, texto);
    return p.fontMetrics().horizontalAdvance(texto);
}

int AlturaDoTexto(const QFont &fonte, const QString &texto, int largura) {
    if (texto.trimmed().isEmpty()) return 0;
    QFontMetrics fm(fonte);
    QRect r = fm.boundingRect(QRect(0, 0, std::max(1, largura), 10000),
                              Qt::TextWordWrap, texto);
    return r.height() + fm.boundingRect(QStringLiteral("Wg")).height() / 2;
}

int LarguraDoTexto(const QFont &fonte, const QString &texto) {
    return QFontMetrics(fonte).horizontalAdvance(texto);
}

// ---------------------------------------------------------------- colours

TCor Misturar(TCor a, TCor b, int p) {
    auto m = [p](int x, int y) { return (p * x + (100 - p) * y) / 100; };
    return RGB(m(R(a), R(b)), m(G(a), G(b)), m(B(a), B(b)));
}

TCor Sombrear(TCor c, int p) {
    auto ajusta = [p](int v) {
        int r = p < 0 ? v + (-p) * (255 - v) / 100 : v - v * p / 100;
        return std::clamp(r, 0, 255);
    };
    return RGB(ajusta(R(c)), ajusta(G(c)), ajusta(B(c)));
}

static double Linear(int c) {
    double x = c / 255.0;
    return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
}

double Luminancia(TCor c) {
    return 0.2126 * Linear(R(c)) + 0.7152 * Linear(G(c)) + 0.0722 * Linear(B(c));
}

TCor CorDoTextoSobre(TCor fundo) { return Luminancia(fundo) > 0.45 ? BS_BODY : clWhite; }

TCor TextoPorContraste(TCor fundo) {
    return 1.05 / (Luminancia(fundo) + 0.05) >= 4.5 ? clWhite : BS_BODY;
}

TCor CorDoEstilo(TEstiloBotao e) {
    switch (e) {
    case ebPrimario: return BS_PRIMARY;
    case ebPerigo: return BS_DANGER;
    case ebSucesso: return BS_SUCCESS;
    case ebAviso: return BS_WARNING;
    case ebInfo: return BS_INFO;
    case ebAmarelo: return BS_AMARELO;
    case ebCiano: return BS_CIANO;
    case ebRoxo: return BS_ROXO;
    case ebTeal: return BS_TEAL;
    case ebLaranja: return BS_LARANJA;
    default: return BS_SECONDARY;
    }
}

TCor CorSuaveDoEstilo(TEstiloBotao e) { return Sombrear(CorDoEstilo(e), -68); }

TCor CorDoCatalogo(TCorBS c) {
    int i = int(c);
    if (i < 0 || i > 22) return clNone;
    return CATALOGO_BS[i].Cor;
}

TCor CorAtrasDe(const QWidget *controle, TCor padrao) {
    if (controle)
        if (auto *p = dynamic_cast<const TComCorDeFundo *>(controle->parentWidget())) return p->CorFundo();
    return padrao;
}

TEstiloBotao EstiloDaFuncao(TFuncaoBotao f) {
    switch (f) {
    case fnNovo: return ebPrimario;
    case fnGravar: return ebSucesso;
    case fnEditar: return ebAmarelo;
    case fnProcessar: return ebRoxo;
    case fnConsultar: return ebCiano;
    case fnExcluir:
    case fnSair: return ebPerigo;
    default: return ebNeutro;
    }
}

TTomBotao TomDaFuncao(TFuncaoBotao f, bool contorno) {
    if (EstiloDaFuncao(f) == ebNeutro) return tmClaro;
    if (f == fnSair && contorno) return tmContorno;
    return tmCheio;
}

// Position (0-based) of the key separator "·" when it stands at 1..13 (1-based).
static int PosicaoDaTecla(const QString &t) {
    int i = t.indexOf(QChar(0x00B7));
    return (i >= 0 && i + 1 <= 13) ? i : -1;
}

static QString SemTecla(const QString &t) {
    int i = PosicaoDaTecla(t);
    return (i >= 0 ? t.mid(i + 1) : t).trimmed();
}

QString VerboDoBotao(const QString &legenda, const QString &dica) {
    QString v = SemTecla(legenda);
    if (v.isEmpty()) {
        v = SemTecla(dica);
        int i = v.indexOf(QStringLiteral("--"));
        if (i >= 0) v = v.left(i);
        v = v.trimmed();
    }
    if (v.isEmpty()) v = QStringLiteral("sem rotulo");
    return v;
}

bool CorDaAcao(const QString &verbo, TEstiloBotao &estilo, TTomBotao &tom) {
    for (const auto &a : CORES_DAS_ACOES) {
        if (QString::compare(QString::fromUtf8(a.Texto), verbo, Qt::CaseInsensitive) == 0) {
            estilo = a.Estilo;
            tom = a.Tom;
            return true;
        }
    }
    estilo = ebNeutro;
    tom = tmCheio;
    return false;
}

bool CorDoBotaoDeBarra(const QString &legenda, const QString &dica, TEstiloBotao &estilo,
                       TTomBotao &tom) {
    if (legenda.trimmed().isEmpty()) {
        estilo = ebNeutro;
        tom = tmClaro;
        return true;
    }
    int i = PosicaoDaTecla(legenda);
    if (i >= 0 && legenda.left(i).trimmed().compare(QStringLiteral("ESC"), Qt::CaseInsensitive) == 0) {
        estilo = ebNeutro;
        tom = tmCheio;
        return true;
    }
    return CorDaAcao(VerboDoBotao(legenda, dica), estilo, tom);
}

bool CorDaPaleta(TCor c) {
    return std::find(std::begin(PALETA_VIVA), std::end(PALETA_VIVA), c) != std::end(PALETA_VIVA);
}

int MatizDe(TCor c) {
    const double r = R(c), g = G(c), b = B(c);
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    if (mx == mn) return 0;
    double h;
    if (mx == r) h = 60.0 * (g - b) / (mx - mn);
    else if (mx == g) h = 60.0 * ((b - r) / (mx - mn) + 2);
    else h = 60.0 * ((r - g) / (mx - mn) + 4);
    if (h < 0) h += 360;
    return int(std::lround(h)) % 360;
}

int DistanciaDeMatiz(TCor a, TCor b) {
    int d = std::abs(MatizDe(a) - MatizDe(b));
    return d > 180 ? 360 - d : d;
}

TCor PassoDaCadeia(TCor base, int passo) {
    const TCor escuro = Sombrear(base, 60);
    auto pega = [&](std::initializer_list<TCor> l) {
        std::vector<TCor> v(l);
        v.push_back(escuro);
        return v[std::clamp(passo, 0, 7)];
    };
    switch (base) {
    case 0x0D6EFD: return pega({0x6F60EA, 0x12827D, 0x9553DB, 0x0DCAF0, 0xCD388D, 0xC84E10, 0xFFC107});
    case 0x198754: return pega({0x12827D, 0x9553DB, 0x0D6EFD, 0x6F60EA, 0xCD388D, 0xC84E10, 0xFFC107});
    case 0x0DCAF0: return pega({0x12827D, 0x6F60EA, 0x9553DB, 0x0D6EFD, 0xCD388D, 0xC84E10, 0xFFC107});
    case 0x12827D: return pega({0x0DCAF0, 0x6F60EA, 0x9553DB, 0x0D6EFD, 0xCD388D, 0xC84E10, 0xFFC107});
    case 0x9553DB: return pega({0x12827D, 0x0DCAF0, 0x0D6EFD, 0x6F60EA, 0xCD388D, 0xC84E10, 0xFFC107});
    case 0x6F60EA: return pega({0x0D6EFD, 0x12827D, 0x9553DB, 0x0DCAF0, 0xCD388D, 0xC84E10, 0xFFC107});
    case 0xFFC107:
    case 0xC84E10: {
        const TCor outra = base == 0xFFC107 ? 0xC84E10 : 0xFFC107;
        return pega({outra, 0x9553DB, 0x12827D, 0x0DCAF0, 0x6F60EA, 0x0D6EFD, 0xCD388D});
    }
    case 0xDC3545: return pega({0x9553DB, 0xC84E10, 0xFFC107, 0x12827D, 0x6F60EA, 0x0DCAF0, 0x0D6EFD});
    default: return escuro;
    }
}


// ---------------------------------------------------------------- shapes

QRect Retangulo(int l, int t, int r, int b) { return QRect(QPoint(l, t), QPoint(r - 1, b - 1)); }

QPainterPath CaminhoArredondado(const QRect &r, int raio) {
    return CaminhoLado(r, raio, true, true);
}

QPainterPath CaminhoLado(const QRect &r, int raio, bool esquerda, bool direita) {
    const double L = r.left(), T = r.top(), Rt = r.right() + 1, Bt = r.bottom() + 1;
    const double d = 2.0 * std::max(0, raio);
    QPainterPath c;
    if (d <= 0) {
        c.addRect(QRectF(QPointF(L, T), QPointF(Rt - 1, Bt - 1)));
        return c;
    }
    if (esquerda) {
        c.arcMoveTo(QRectF(L, T, d, d), 180);
        c.arcTo(QRectF(L, T, d, d), 180, -90);
    } else {
        c.moveTo(L, T);
    }
    if (direita) {
        c.arcTo(QRectF(Rt - d - 1, T, d, d), 90, -90);
        c.arcTo(QRectF(Rt - d - 1, Bt - d - 1, d, d), 0, -90);
    } else {
        c.lineTo(Rt - 1, T);
        c.lineTo(Rt - 1, Bt - 1);
    }
    if (esquerda) {
        c.arcTo(QRectF(L, Bt - d - 1, d, d), 270, -90);
    } else {
        c.lineTo(L, Bt - 1);
    }
    c.closeSubpath();
    return c;
}

static void Pintar(QPainter &p, const QPainterPath &c, TCor fundo, TCor borda, int alfa,
                   double largura) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.translate(0.5, 0.5);
    if (fundo != clNone) p.fillPath(c, QCor(fundo, alfa));
    if (borda != clNone) {
        QPen pen(QCor(borda), largura);
        pen.setJoinStyle(Qt::RoundJoin);
        p.strokePath(c, pen);
    }
    p.restore();
}

void PintarPastilha(QPainter &p, const QRect &r, int raio, TCor fundo, TCor borda, int alfa,
                    double largura) {
    Pintar(p, CaminhoArredondado(r, raio), fundo, borda, alfa, largura);
}

void PintarPastilhaLado(QPainter &p, const QRect &r, int raio, TCor fundo, TCor borda,
                        bool esquerda, bool direita, double largura) {
    Pintar(p, CaminhoLado(r, raio, esquerda, direita), fundo, borda, 255, largura);
}

void PintarCirculo(QPainter &p, const QRect &r, TCor cor, int alfa) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(QCor(cor, alfa));
    p.drawEllipse(QRectF(r.left(), r.top(), r.width(), r.height()));
    p.restore();
}

void PintarAnelFoco(QPainter &p, int largura, int altura) {
    PintarPastilha(p, Retangulo(1, 1, largura - 1, altura - 1), 8, clNone, Sombrear(0x0D6EFD, -70),
                   255, 3);
}

