#include "Icones.h"

#include "base/log/Log.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>

const QString IC_BARRAS = QString(QChar(0xF0C9));
const QString IC_CHEVRON_BAIXO = QString(QChar(0xF107));
const QString IC_CHEVRON_DIR = QString(QChar(0xF105));

static int FForcado = -1;

void ForcarIcones(int estado) { FForcado = estado; }

QString FonteDeIcones() {
    static bool tentou = false;
    static QString familia;
    if (FForcado == 0) return QString();
    if (tentou) return familia;
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) return QString();
    tentou = true;
    try {
        QFile f(QStringLiteral(":/varejo/shell/icones.ttf"));
        if (!f.open(QIODevice::ReadOnly)) return familia;
        const int id = QFontDatabase::addApplicationFontFromData(f.readAll());
        if (id < 0) throw std::runtime_error("a fonte de ícones não pôde ser carregada");
        const QStringList fam = QFontDatabase::applicationFontFamilies(id);
        if (fam.isEmpty()) {
            QFontDatabase::removeApplicationFont(id);
            throw std::runtime_error("a fonte de ícones não declara família");
        }
        familia = fam.first();
    } catch (const std::exception &e) {
        familia.clear();
        RegistrarNoTema(ntErro, QStringLiteral("Icones"), QStringLiteral("fonte de icones"), QString::fromUtf8(e.what()));
    }
    return familia;
}

bool TemIcones() { return !FonteDeIcones().isEmpty(); }

// The codepoints screens use, to the pictures of the font carried by the program.
static const QHash<ushort, ushort> &MapaDoIcone() {
    static const QHash<ushort, ushort> m = {
        {0xF0C9, 0xF35C}, /* bars: menu */       {0xF107, 0xF140}, /* chevron down */
        {0xF105, 0xF142}, /* chevron right */    {0xF015, 0xF2DC}, /* home */
        {0xF07A, 0xF110}, /* shopping cart */    {0xF0C0, 0xF00E}, /* users */
        {0xF1B2, 0xF1A7}, /* cube */             {0xF0D6, 0xF114}, /* money */
        {0xF15C, 0xF219}, /* file text */        {0xF013, 0xF493}, /* cog */
        {0xF080, 0xF128}, /* bar chart */        {0xF0D1, 0xF53E}, /* truck */
        {0xF02F, 0xF42A}, /* print */            {0xF19C, 0xF070}, /* bank */
        {0xF0AD, 0xF5B7}, /* wrench */           {0xF007, 0xF004}, /* user */
        {0xF0F3, 0xF09A}, /* bell */             {0xF02B, 0xF4F9}, /* tag */
        // home cards
        {0xF7D9, 0xF5B7}, /* tools */            {0xF290, 0xF49A}, /* shopping bag */
        {0xF201, 0xF12A}, /* chart line */       {0xF468, 0xF3D7}, /* boxes */
        {0xF788, 0xF0EC}, /* cash register */    {0xF56C, 0xF14E}, /* quote */
        {0xE097, 0xF05F}, /* money out */        {0xE098, 0xF047}, /* money in */
        {0xF1AD, 0xF1D7}, /* building */         {0xF570, 0xF216}, /* invoice */
        {0xF543, 0xF449}, /* receipt */          {0xEC61, 0xF133}, /* check mark */
        // header shortcuts and side-menu top menus
        {0xF4DE, 0xF112}, /* purchases */        {0xF555, 0xF584}, /* wallet */
        {0xF4C0, 0xF047}, /* receive */          {0xF53A, 0xF05F}, /* pay */
        {0xF2F5, 0xF343}, /* exit */             {0xF200, 0xF12B}, /* reports */
        {0xF084, 0xF306}, /* key */              {0xF059, 0xF2D7}, /* help */
    };
    return m;
}

QString GlifoDoIcone(const QString &glifo) {
    QString r = glifo;
    for (QChar &c : r) {
        const auto it = MapaDoIcone().constFind(c.unicode());
        if (it != MapaDoIcone().constEnd()) c = QChar(it.value());
    }
    return GlifoNaFonte(r); // the kit's glyph constants
}

void PintarIcone(QPainter &p, const QRect &r, const QString &glifo, TCor cor, int px, int alfa) {
    const QString fam = FonteDeIcones();
    if (fam.isEmpty() || glifo.isEmpty()) return;
    p.save();
    QFont f(fam);
    f.setPixelSize(std::max(1, px));
    f.setBold(false);
    p.setFont(f);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setPen(QCor(cor, alfa));
    p.drawText(QRectF(r), Qt::AlignCenter | Qt::TextSingleLine, GlifoDoIcone(glifo));
    p.restore();
}

QPixmap BitmapDoIcone(const QString &glifo, TCor cor, int tamanho, int tamanhoGlifo) {
    QPixmap pm(tamanho, tamanho);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    PintarIcone(p, QRect(0, 0, tamanho, tamanho), glifo, cor, tamanhoGlifo, 255);
    return pm;
}
