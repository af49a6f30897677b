#include "registers/config/ui/PaginaEtiquetas.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "platform/db/DataSet.h"
#include "platform/reports/CodigoBarras.h"

#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace etiquetas;

namespace {

// The sample labels as the layout's numbers draw them (millimetres taken as pixels).
class TPreviaEtiquetas : public QWidget {
public:
    explicit TPreviaEtiquetas(TPaginaEtiquetas *p) : QWidget(p), pagina_(p)
    {
        setObjectName(QStringLiteral("pnlPrevia"));
        setMinimumHeight(220);
    }
    QList<TEtiquetaPrevia> etiquetas;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter g(this);
        g.fillRect(rect(), QColor(0xE9, 0xEC, 0xEF));
        for (int e = 0; e < etiquetas.size(); ++e) {
            const TEtiquetaPrevia &et = etiquetas[e];
            g.setPen(QColor(0x86, 0x8E, 0x96));
            g.setBrush(Qt::white);
            g.drawRect(et.Retangulo);
            // The items are drawn where the layout puts them, also past the sample's height.
            g.save();
            g.translate(et.Retangulo.topLeft());
            for (const TItemPrevia &i : et.Itens) {
                if (i.Barras) {
                    const QString codigo = e == 0 ? CodigoAmostra() : QStringLiteral("978854310593");
                    std::vector<bool> m;
                    try {
                        m = relatorio::modulosEAN13(codigo);
                    } catch (...) {
                    }
                    const QSize t = et.TamanhoBarras;
                    if (m.empty() || t.width() <= 0 || t.height() <= 0)
                        continue;
                    const double passo = double(t.width()) / double(m.size());
                    for (size_t k = 0; k < m.size(); ++k)
                        if (m[k])
                            g.fillRect(QRectF(i.Posicao.x() + k * passo, i.Posicao.y(), std::max(passo, 1.0), t.height()), Qt::black);
                    continue;
                }
                QFont f = font();
                f.setPixelSize(std::max(6, i.TamanhoFonte));
                g.setFont(f);
                g.setPen(Qt::black);
                g.drawText(QPoint(i.Posicao.x(), i.Posicao.y() + QFontMetrics(f).ascent()), i.Texto);
            }
            g.restore();
        }
    }

private:
    TPaginaEtiquetas *pagina_;
};

QLineEdit *Numero(QWidget *pai, const QString &nome, int tamanho = 10)
{
    auto *e = new QLineEdit(pai);
    e->setObjectName(nome);
    e->setMaxLength(tamanho);
    return e;
}

QVariant DecimalDe(const QLineEdit *e)
{
    const auto v = db::Decimal::parse(e->text().trimmed());
    return QVariant::fromValue(v ? v->rounded(2) : db::Decimal());
}

QString TextoDecimal(const db::Decimal &d) { return d.normalized().toString().replace(QLatin1Char('.'), QLatin1Char(',')); }

} // namespace

TPaginaEtiquetas::TPaginaEtiquetas(TDados &dados, QWidget *parent) : QWidget(parent), d_(dados)
{
    setObjectName(QStringLiteral("tabEtiquetas"));
    auto *raiz = new QVBoxLayout(this);
    paginas = new QStackedWidget(this);
    raiz->addWidget(paginas);

    // "Lista"
    auto *lista = new QWidget(paginas);
    auto *vl = new QVBoxLayout(lista);
    tbLista = new QTableWidget(0, 2, lista);
    tbLista->setObjectName(QStringLiteral("grdEtiquetas"));
    tbLista->setHorizontalHeaderLabels({QStringLiteral("Código"), QStringLiteral("Descrição")});
    tbLista->horizontalHeader()->setStretchLastSection(true);
    tbLista->setSelectionBehavior(QAbstractItemView::SelectRows);
    tbLista->setSelectionMode(QAbstractItemView::SingleSelection);
    tbLista->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tbLista->verticalHeader()->setVisible(false);
    vl->addWidget(tbLista);
    auto *hl = new QHBoxLayout;
    btnNovo = new QPushButton(QStringLiteral("Novo"), lista);
    btnAlterar = new QPushButton(QStringLiteral("Alterar"), lista);
    hl->addWidget(btnNovo);
    hl->addWidget(btnAlterar);
    hl->addStretch();
    vl->addLayout(hl);
    paginas->addWidget(lista);
    connect(btnNovo, &QPushButton::clicked, this, &TPaginaEtiquetas::Novo);
    connect(btnAlterar, &QPushButton::clicked, this, &TPaginaEtiquetas::Alterar);
    connect(tbLista, &QTableWidget::cellDoubleClicked, this, [this] { Alterar(); });

    // "Configurações"
    auto *cfg = new QWidget(paginas);
    auto *vc = new QVBoxLayout(cfg);
    auto *topo = new QHBoxLayout;
    auto *f1 = new QFormLayout;
    auto *f2 = new QFormLayout;
    edtDescricao = Numero(cfg, QStringLiteral("DESCRICAO"), 50);
    edtLargura = Numero(cfg, QStringLiteral("LARGURA"));
    edtAltura = Numero(cfg, QStringLiteral("ALTURA"));
    edtEsquerda = Numero(cfg, QStringLiteral("ESQUERDA"));
    edtTopo = Numero(cfg, QStringLiteral("TOPO"));
    edtColunas = Numero(cfg, QStringLiteral("COLUNAS"), 3);
    edtColunas->setValidator(new QIntValidator(0, 999, edtColunas));
    edtBarraAltura = Numero(cfg, QStringLiteral("BARRA_ALTURA"), 20);
    edtBarraLargura = Numero(cfg, QStringLiteral("BARRA_LARGURA"));
    edtBarraFina = Numero(cfg, QStringLiteral("BARRA_FINA"));
    f1->addRow(QStringLiteral("Descrição"), edtDescricao);
    f1->addRow(QStringLiteral("Largura"), edtLargura);
    f1->addRow(QStringLiteral("Altura"), edtAltura);
    f1->addRow(QStringLiteral("Esquerda"), edtEsquerda);
    f1->addRow(QStringLiteral("Topo"), edtTopo);
    f1->addRow(QStringLiteral("Colunas"), edtColunas);
    cbPorta = new QComboBox(cfg);
    cbPorta->setObjectName(QStringLiteral("PORTA"));
    cbPorta->setEditable(true);
    cbPorta->addItems(PortasDisponiveis());
    cbPorta->setToolTip(QStringLiteral("Porta serial ou USB (/dev/ttyUSB0, /dev/usb/lp0), impressora de rede (192.168.0.50:9100), "
                                       "fila do CUPS (RAW:nome da fila) ou arquivo (file:/caminho)"));
    cbModelo = new QComboBox(cfg);
    cbModelo->setObjectName(QStringLiteral("MODELO"));
    cbModelo->addItems(NomesLinguagem());
    cbDpi = new QComboBox(cfg);
    cbDpi->setObjectName(QStringLiteral("DPI"));
    cbDpi->addItems(NomesDpi());
    cbBackFeed = new QComboBox(cfg);
    cbBackFeed->setObjectName(QStringLiteral("BACKFEED"));
    cbBackFeed->addItems(NomesBackFeed());
    f2->addRow(QStringLiteral("Barra Altura"), edtBarraAltura);
    f2->addRow(QStringLiteral("Barra Largura"), edtBarraLargura);
    f2->addRow(QStringLiteral("Barra Fina"), edtBarraFina);
    f2->addRow(QStringLiteral("Porta"), cbPorta);
    f2->addRow(QStringLiteral("Modelo"), cbModelo);
    f2->addRow(QStringLiteral("DPI Impressão"), cbDpi);
    f2->addRow(QStringLiteral("BackFeed"), cbBackFeed);
    topo->addLayout(f1);
    topo->addLayout(f2);
    vc->addLayout(topo);

    auto *grp = new QGroupBox(QStringLiteral("Campos"), cfg);
    auto *vg = new QVBoxLayout(grp);
    tbCampos = new QTableWidget(0, 5, grp);
    tbCampos->setObjectName(QStringLiteral("grdCampos"));
    tbCampos->setHorizontalHeaderLabels({QStringLiteral("Campo"), QStringLiteral("Coluna"), QStringLiteral("Linha"), QStringLiteral("T.Fonte"),
                                         QStringLiteral("Caracteres")});
    tbCampos->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    tbCampos->verticalHeader()->setVisible(false);
    tbCampos->setMinimumHeight(150);
    vg->addWidget(tbCampos);
    auto *hc = new QHBoxLayout;
    auto *mais = new QPushButton(QStringLiteral("Adicionar campo"), grp);
    mais->setObjectName(QStringLiteral("btnAdicionarCampo"));
    auto *menos = new QPushButton(QStringLiteral("Excluir campo"), grp);
    menos->setObjectName(QStringLiteral("btnExcluirCampo"));
    // A click keeps the focus on the field's row, which is the one removed.
    menos->setFocusPolicy(Qt::TabFocus);
    hc->addWidget(mais);
    hc->addWidget(menos);
    hc->addWidget(new QLabel(QStringLiteral("Até cinco campos por etiqueta; posições e tamanhos em milímetros."), grp));
    hc->addStretch();
    vg->addLayout(hc);
    connect(mais, &QPushButton::clicked, this, &TPaginaEtiquetas::AdicionarCampo);
    connect(menos, &QPushButton::clicked, this, &TPaginaEtiquetas::ExcluirCampo);
    connect(tbCampos, &QTableWidget::cellChanged, this, [this](int linha, int) {
        if (!carregandoCampos_)
            gravarCampo(linha);
    });
    vc->addWidget(grp);

    auto *hb = new QHBoxLayout;
    btnGravar = new QPushButton(QStringLiteral("Gravar"), cfg);
    btnVisualizar = new QPushButton(QStringLiteral("Visualizar"), cfg);
    btnImprimir = new QPushButton(QStringLiteral("Imprimir"), cfg);
    for (auto *b : {btnGravar, btnVisualizar, btnImprimir})
        hb->addWidget(b);
    hb->addStretch();
    vc->addLayout(hb);
    connect(btnGravar, &QPushButton::clicked, this, &TPaginaEtiquetas::Gravar);
    connect(btnVisualizar, &QPushButton::clicked, this, &TPaginaEtiquetas::Visualizar);
    connect(btnImprimir, &QPushButton::clicked, this, &TPaginaEtiquetas::Imprimir);
    previa = new TPreviaEtiquetas(this);
    vc->addWidget(previa, 1);
    paginas->addWidget(cfg);
}

QStringList TPaginaEtiquetas::PortasDisponiveis()
{
    QStringList r;
    for (const QSerialPortInfo &p : QSerialPortInfo::availablePorts())
        r << p.systemLocation();
    for (const char *n : {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/usb/lp0", "/dev/usb/lp1"})
        if (!r.contains(QLatin1String(n)))
            r << QLatin1String(n);
    for (const QString &fila : QPrinterInfo::availablePrinterNames())
        r << QStringLiteral("RAW:") + fila;
    return r;
}

void TPaginaEtiquetas::Abrir()
{
    paginas->setCurrentIndex(0);
    carregarLista();
}

void TPaginaEtiquetas::carregarLista()
{
    db::DataSet &lay = *d_.qryEtiqueta;
    const int atual = lay.ativo() && !lay.fim() ? int(lay.inteiro(QStringLiteral("CODIGO"))) : 0;
    lay.abrir();
    tbLista->setRowCount(0);
    int linhaAtual = 0;
    for (lay.primeiro(); !lay.fim(); lay.proximo()) {
        const int r = tbLista->rowCount();
        tbLista->insertRow(r);
        tbLista->setItem(r, 0, new QTableWidgetItem(QString::number(lay.inteiro(QStringLiteral("CODIGO")))));
        tbLista->setItem(r, 1, new QTableWidgetItem(lay.texto(QStringLiteral("DESCRICAO"))));
        if (lay.inteiro(QStringLiteral("CODIGO")) == atual)
            linhaAtual = r;
    }
    if (tbLista->rowCount() > 0)
        tbLista->selectRow(linhaAtual);
}

void TPaginaEtiquetas::Novo()
{
    db::DataSet &lay = *d_.qryEtiqueta;
    if (!lay.ativo())
        lay.abrir();
    if (!lay.inserir())
        return;
    for (const char *c : {"LARGURA", "ALTURA", "ESQUERDA", "TOPO", "ESPACAMENTO", "BARRA_ALTURA", "BARRA_LARGURA", "BARRA_FINA"})
        lay.definir(QLatin1String(c), QVariant::fromValue(db::Decimal()));
    lay.definir(QStringLiteral("COLUNAS"), 0);
    lay.reabrirDetalhes();
    mostrarRegistro();
    paginas->setCurrentIndex(1);
    edtDescricao->setFocus();
}

void TPaginaEtiquetas::Alterar()
{
    db::DataSet &lay = *d_.qryEtiqueta;
    const int linha = tbLista->currentRow();
    if (linha < 0 || !lay.ativo() || linha >= lay.quantidade())
        return;
    lay.irPara(linha);
    lay.reabrirDetalhes();
    lay.editar();
    mostrarRegistro();
    paginas->setCurrentIndex(1);
    edtDescricao->setFocus();
}

void TPaginaEtiquetas::mostrarRegistro()
{
    db::DataSet &lay = *d_.qryEtiqueta;
    edtDescricao->setText(lay.texto(QStringLiteral("DESCRICAO")));
    edtLargura->setText(QString::number(MmInteiro(lay.decimal(QStringLiteral("LARGURA")))));
    const QList<QPair<QLineEdit *, const char *>> decimais = {{edtAltura, "ALTURA"}, {edtEsquerda, "ESQUERDA"}, {edtTopo, "TOPO"},
                                                              {edtBarraAltura, "BARRA_ALTURA"}, {edtBarraLargura, "BARRA_LARGURA"},
                                                              {edtBarraFina, "BARRA_FINA"}};
    for (const auto &[e, c] : decimais)
        e->setText(TextoDecimal(lay.decimal(QLatin1String(c))));
    edtColunas->setText(QString::number(lay.inteiro(QStringLiteral("COLUNAS"))));
    cbPorta->setCurrentText(lay.texto(QStringLiteral("PORTA")));
    const auto escolher = [](QComboBox *cb, const QString &v) {
        const int i = cb->findText(v.trimmed(), Qt::MatchFixedString);
        cb->setCurrentIndex(i >= 0 ? i : 0);
    };
    QString modelo = lay.texto(QStringLiteral("MODELO"));
    if (modelo.trimmed().compare(QLatin1String("etqZPLII"), Qt::CaseInsensitive) == 0)
        modelo = QStringLiteral("etqZPLI");
    escolher(cbModelo, modelo);
    escolher(cbDpi, lay.texto(QStringLiteral("DPI")));
    escolher(cbBackFeed, lay.texto(QStringLiteral("BACKFEED")));
    carregarCampos();
}

void TPaginaEtiquetas::descarregar()
{
    db::DataSet &lay = *d_.qryEtiqueta;
    if (!lay.emEdicao())
        return;
    lay.definir(QStringLiteral("DESCRICAO"), edtDescricao->text().trimmed().left(50));
    lay.definir(QStringLiteral("LARGURA"), DecimalDe(edtLargura));
    lay.definir(QStringLiteral("ALTURA"), DecimalDe(edtAltura));
    lay.definir(QStringLiteral("ESQUERDA"), DecimalDe(edtEsquerda));
    lay.definir(QStringLiteral("TOPO"), DecimalDe(edtTopo));
    lay.definir(QStringLiteral("COLUNAS"), edtColunas->text().trimmed().toInt());
    lay.definir(QStringLiteral("BARRA_ALTURA"), DecimalDe(edtBarraAltura));
    lay.definir(QStringLiteral("BARRA_LARGURA"), DecimalDe(edtBarraLargura));
    lay.definir(QStringLiteral("BARRA_FINA"), DecimalDe(edtBarraFina));
    lay.definir(QStringLiteral("PORTA"), cbPorta->currentText().trimmed().left(100));
    lay.definir(QStringLiteral("MODELO"), cbModelo->currentText());
    lay.definir(QStringLiteral("DPI"), cbDpi->currentText());
    lay.definir(QStringLiteral("BACKFEED"), cbBackFeed->currentText());
}

void TPaginaEtiquetas::postar()
{
    db::DataSet &lay = *d_.qryEtiqueta;
    if (lay.emEdicao()) {
        descarregar();
        lay.gravar();
    }
}

void TPaginaEtiquetas::GravarSeEditando()
{
    if (d_.qryEtiqueta->emEdicao()) {
        postar();
        Abrir();
    }
}

void TPaginaEtiquetas::Gravar()
{
    try {
        postar();
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Etiquetas"), QString::fromUtf8(e.what()));
        return;
    }
    Abrir();
}

void TPaginaEtiquetas::carregarCampos()
{
    carregandoCampos_ = true;
    db::DataSet &campos = *d_.qryEtq_Campos;
    tbCampos->setRowCount(0);
    if (!campos.ativo()) {
        carregandoCampos_ = false;
        return;
    }
    for (campos.primeiro(); !campos.fim(); campos.proximo()) {
        const int r = tbCampos->rowCount();
        tbCampos->insertRow(r);
        auto *cb = new QComboBox(tbCampos);
        cb->addItems(DescricoesCampo());
        const QString desc = campos.texto(QStringLiteral("DESCRICAO"));
        if (cb->findText(desc) < 0 && !desc.isEmpty())
            cb->addItem(desc);
        cb->setCurrentText(desc);
        connect(cb, &QComboBox::currentTextChanged, this, [this, cb] {
            for (int i = 0; i < tbCampos->rowCount(); ++i)
                if (tbCampos->cellWidget(i, 0) == cb)
                    gravarCampo(i);
        });
        tbCampos->setCellWidget(r, 0, cb);
        int col = 1;
        for (const char *c : {"COLUNA", "LINHA", "FONTES", "CARACTERES"})
            tbCampos->setItem(r, col++, new QTableWidgetItem(QString::number(campos.inteiro(QLatin1String(c)))));
    }
    carregandoCampos_ = false;
}

void TPaginaEtiquetas::gravarCampo(int linha)
{
    db::DataSet &campos = *d_.qryEtq_Campos;
    if (linha < 0 || linha >= campos.quantidade())
        return;
    try {
        campos.irPara(linha);
        campos.editar();
        if (auto *cb = qobject_cast<QComboBox *>(tbCampos->cellWidget(linha, 0)))
            campos.definir(QStringLiteral("DESCRICAO"), cb->currentText());
        int col = 1;
        for (const char *c : {"COLUNA", "LINHA", "FONTES", "CARACTERES"}) {
            QTableWidgetItem *it = tbCampos->item(linha, col++);
            campos.definir(QLatin1String(c), it ? it->text().trimmed().toInt() : 0);
        }
        campos.gravar();
    } catch (const std::exception &e) {
        if (campos.emEdicao())
            campos.cancelar();
        TDialogo::Erro(QStringLiteral("Etiquetas"), QString::fromUtf8(e.what()));
    }
}

void TPaginaEtiquetas::AdicionarCampo()
{
    db::DataSet &campos = *d_.qryEtq_Campos;
    try {
        descarregar();
        if (!campos.ativo())
            campos.abrirVazio();
        if (!campos.inserir()) // a sixth field is refused
            return;
        campos.definir(QStringLiteral("DESCRICAO"), DescricoesCampo().value(1));
        for (const char *c : {"COLUNA", "LINHA", "FONTES"})
            campos.definir(QLatin1String(c), 1);
        campos.definir(QStringLiteral("CARACTERES"), 20);
        campos.gravar();
        d_.qryEtiqueta->editar();
    } catch (const std::exception &e) {
        if (campos.emEdicao())
            campos.cancelar();
        TDialogo::Erro(QStringLiteral("Etiquetas"), QString::fromUtf8(e.what()));
    }
    carregarCampos();
}

void TPaginaEtiquetas::ExcluirCampo()
{
    db::DataSet &campos = *d_.qryEtq_Campos;
    int linha = tbCampos->currentRow();
    for (int i = 0; i < tbCampos->rowCount(); ++i)
        if (QWidget *w = tbCampos->cellWidget(i, 0); w && w->hasFocus())
            linha = i;
    if (linha < 0 || linha >= campos.quantidade())
        return;
    try {
        campos.irPara(linha);
        campos.excluir();
        campos.comitar();
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Etiquetas"), QString::fromUtf8(e.what()));
    }
    carregarCampos();
}

void TPaginaEtiquetas::Visualizar()
{
    int codigo = 0;
    try {
        postar();
        codigo = int(d_.qryEtiqueta->inteiro(QStringLiteral("CODIGO")));
        d_.qryEtiqueta->editar();
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Etiquetas"), QString::fromUtf8(e.what()));
        return;
    }
    modelo_ = LerModeloEtiqueta(d_.Conexao, codigo, &d_.Conexao.reading());
    auto *p = static_cast<TPreviaEtiquetas *>(previa);
    p->etiquetas = Previa(modelo_);
    mostradas_ = int(p->etiquetas.size());
    p->update();
}

void TPaginaEtiquetas::Imprimir()
{
    QString resposta = QStringLiteral("1");
    const bool aceito = TDialogo::PedirTexto(QStringLiteral("Quantidade"), QStringLiteral("Informe o número de cópias"), QString(), resposta, 4,
                                             QString(), true);
    const int copias = CopiasDaResposta(aceito, resposta);
    if (copias == 0)
        return;
    // The layout as on the screen (posted), its fields as saved.
    TModeloEtiqueta m;
    try {
        postar();
        const int codigo = int(d_.qryEtiqueta->inteiro(QStringLiteral("CODIGO")));
        d_.qryEtiqueta->editar();
        m = LerModeloEtiqueta(d_.Conexao, codigo, &d_.Conexao.reading());
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Etiquetas"), QString::fromUtf8(e.what()));
        return;
    }
    TImpressoraEtiqueta imp;
    try {
        imp.Config = ConfigDoTeste(m);
        imp.Porta = m.Porta;
        imp.Ativar();
        const int itens = DesenhaFolhaTeste(imp, m, mostradas_);
        const bool enviado = imp.Imprimir(copias);
        imp.Desativar();
        TLog::Info(QStringLiteral("Etiquetas"), QStringLiteral("folha de teste"),
                   QStringLiteral("layout=%1 porta=%2 itens=%3 copias=%4").arg(m.Codigo).arg(m.Porta).arg(itens).arg(copias));
        if (!enviado)
            TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Nada para imprimir: a prévia não mostra etiqueta (confira Colunas e os campos)."));
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Etiquetas"), QStringLiteral("A etiqueta de teste não foi impressa: ") + QString::fromUtf8(e.what()));
    }
}
