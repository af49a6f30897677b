/*
 * Lets the operator pick a label layout file, see it filled with one packaging's values, and
 * print, edit, add or delete layouts. ImprimirEtiquetaEmbalagem loads the values once, and the
 * dialog keeps them in dados_ for the preview, the print and the editor. The current list item
 * carries the file's path, and an empty path from selecionado means there is nothing to act on.
 * TEditorLayout keeps three forms of one layout in step: the text, the parsed layout_ and the
 * table. The text is what gets saved; table edits reach it through layout_, and text edits come
 * back through a timer.
 */
#include "products/ui/FrmEtiquetaEmbalagem.h"

#include "base/dialogo/Dialogo.h"
#include "core/data/Dados.h"
#include "platform/reports/Layout.h"
#include "platform/reports/Relatorio.h"
#include "products/EtiquetaEmbalagem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QHeaderView>
#include <QTableWidget>
#include <QSaveFile>
#include <QTimer>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

using produtos::TEtiquetaEmbalagem;

TfrmEtiquetaEmbalagem::TfrmEtiquetaEmbalagem(const QString &pasta, const QVariantHash &dados, QWidget *parent)
    : QDialog(parent), pasta_(pasta), dados_(dados)
{
    setWindowTitle(QStringLiteral("Layouts de Etiqueta"));
    resize(900, 360);
    auto *raiz = new QVBoxLayout(this);
    auto *meio = new QHBoxLayout;
    lista_ = new QListWidget(this);
    lista_->setFixedWidth(300);
    previa_ = new QLabel(this);
    previa_->setMinimumSize(560, 260);
    previa_->setAlignment(Qt::AlignCenter);
    previa_->setStyleSheet(QStringLiteral("background: #FFFFFF; border: 1px solid #DEE2E6;"));
    meio->addWidget(lista_);
    meio->addWidget(previa_, 1);
    raiz->addLayout(meio, 1);
    auto *rodape = new QHBoxLayout;
    // Each caption is paired with the member function its button runs, so another action needs
    // just one more row here.
    const std::pair<const char *, void (TfrmEtiquetaEmbalagem::*)()> botoes[] = {{"Imprimir", &TfrmEtiquetaEmbalagem::Imprimir},
                                                                                 {"Editar", &TfrmEtiquetaEmbalagem::Editar},
                                                                                 {"Novo Layout", &TfrmEtiquetaEmbalagem::NovoLayout},
                                                                                 {"Excluir", &TfrmEtiquetaEmbalagem::Excluir}};
    for (const auto &[texto, acao] : botoes) {
        auto *b = new QPushButton(QString::fromUtf8(texto), this);
        connect(b, &QPushButton::clicked, this, acao);
        rodape->addWidget(b);
    }
    rodape->addStretch();
    auto *cancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    connect(cancelar, &QPushButton::clicked, this, &QDialog::reject);
    rodape->addWidget(cancelar);
    raiz->addLayout(rodape);
    // Connected before recarregar fills the list, so the row chosen there already draws the first
    // preview.
    connect(lista_, &QListWidget::currentRowChanged, this, &TfrmEtiquetaEmbalagem::previa);
    recarregar();
}

// Rebuilds the list from the folder and selects the entry whose full path equals selecionar. With
// no match, as with the default empty argument, the first row becomes current. The change of row
// runs previa through the signal.
void TfrmEtiquetaEmbalagem::recarregar(const QString &selecionar)
{
    lista_->clear();
    QStringList velhos;
    for (const QString &l : TEtiquetaEmbalagem::Layouts(pasta_, &velhos)) {
        auto *i = new QListWidgetItem(QFileInfo(l).completeBaseName(), lista_);
        i->setData(Qt::UserRole, l);
        if (l == selecionar)
            lista_->setCurrentItem(i);
    }
    for (const QString &v : velhos) {
        // These entries get no flags and no path, so they can't be clicked, and selecionado would
        // return an empty string for one of them.
        auto *i = new QListWidgetItem(v + QStringLiteral(" (não legível)"), lista_);
        i->setFlags(Qt::NoItemFlags);
    }
    // Layouts with a path were added first, so row 0 is one of them whenever there is one.
    if (!lista_->currentItem() && lista_->count() > 0)
        lista_->setCurrentRow(0);
}

QString TfrmEtiquetaEmbalagem::selecionado() const
{
    return lista_->currentItem() ? lista_->currentItem()->data(Qt::UserRole).toString() : QString();
}

namespace {

// The first page of a label, scaled into the preview's box.
QPixmap pagina(const relatorio::TRelatorio &rel)
{
    const QSizeF mm = rel.tamanhoPaginaMm();
    // Picks the resolution at which the whole page fits 540 by 240 pixels in proportion. A 100 by
    // 50 mm page gives min(5.4, 4.8) = 4.8 pixels per mm, that is 121.92 dpi and an image of about
    // 480 by 240. The floor of 1 mm prevents a division by zero.
    const double dpi = std::min(540.0 / std::max(mm.width(), 1.0), 240.0 / std::max(mm.height(), 1.0)) * 25.4;
    QImage img(int(mm.width() * dpi / 25.4), int(mm.height() * dpi / 25.4), QImage::Format_RGB32);
    // QImage keeps its resolution in dots per metre, so 121.92 dpi becomes 4800. It must agree
    // with the pixel size above, because a painter scales point-sized fonts by its device's
    // resolution.
    img.setDotsPerMeterX(int(dpi / 0.0254));
    img.setDotsPerMeterY(int(dpi / 0.0254));
    img.fill(Qt::white);
    QPainter p(&img);
    rel.pintarPagina(p, 0);
    p.end();
    return QPixmap::fromImage(img);
}

// The layout's elements (kind, position, size, font, field or text) in a table and its text,
// with a live preview; saved only when it reads as a template.
class TEditorLayout : public QDialog {
public:
    // The file is read into the text box before textChanged is connected, so loading doesn't start
    // the timer; the mostrar call at the end does the first parse. A file that can't be opened
    // leaves the text empty.
    TEditorLayout(const QString &arquivo, const QVariantHash &dados, QWidget *pai) : QDialog(pai), arquivo_(arquivo), dados_(dados)
    {
        setWindowTitle(QStringLiteral("Editar layout - ") + QFileInfo(arquivo).completeBaseName());
        resize(1180, 600);
        auto *raiz = new QVBoxLayout(this);
        auto *meio = new QHBoxLayout;
        auto *esquerda = new QVBoxLayout;
        elementos_ = new QTableWidget(this);
        elementos_->setColumnCount(9);
        elementos_->setHorizontalHeaderLabels({QStringLiteral("Elemento"), QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("Largura"),
                                               QStringLiteral("Altura"), QStringLiteral("Fonte"), QStringLiteral("Tamanho"), QStringLiteral("Negrito"),
                                               QStringLiteral("Campo ou texto")});
        elementos_->horizontalHeader()->setDefaultSectionSize(58);
        elementos_->horizontalHeader()->setSectionResizeMode(8, QHeaderView::Stretch);
        elementos_->verticalHeader()->setVisible(false);
        esquerda->addWidget(elementos_, 3);
        auto *acoes = new QHBoxLayout;
        for (const char *t : {"Novo texto", "Novo campo", "Remover elemento"}) {
            auto *b = new QPushButton(QString::fromUtf8(t), this);
            const QString nome = QString::fromUtf8(t);
            connect(b, &QPushButton::clicked, this, [this, nome] { acao(nome); });
            acoes->addWidget(b);
        }
        acoes->addStretch();
        esquerda->addLayout(acoes);
        texto_ = new QPlainTextEdit(this);
        texto_->setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 9));
        QFile f(arquivo);
        if (f.open(QIODevice::ReadOnly))
            texto_->setPlainText(QString::fromUtf8(f.readAll()));
        esquerda->addWidget(texto_, 2);
        previa_ = new QLabel(this);
        previa_->setMinimumSize(520, 260);
        previa_->setAlignment(Qt::AlignCenter);
        previa_->setWordWrap(true);
        previa_->setStyleSheet(QStringLiteral("background: #FFFFFF; border: 1px solid #DEE2E6;"));
        meio->addLayout(esquerda, 3);
        meio->addWidget(previa_, 2);
        raiz->addLayout(meio, 1);
        auto *ajuda = new QLabel(QStringLiteral("Medidas em mm. Campo: AUXILIAR, PRODUTO, PRECO, EMBALAGEM, QUANTIDADE, UNI_MEDIDA, CODIGO, EMPRESA; "
                                                "texto com [CAMPO] entre colchetes. O código de barras usa o campo da coluna \"Campo ou texto\"."),
                                 this);
        ajuda->setWordWrap(true);
        raiz->addWidget(ajuda);
        auto *rodape = new QHBoxLayout;
        rodape->addStretch();
        auto *btnSalvar = new QPushButton(QStringLiteral("Salvar"), this);
        auto *cancelar = new QPushButton(QStringLiteral("Cancelar"), this);
        rodape->addWidget(btnSalvar);
        rodape->addWidget(cancelar);
        raiz->addLayout(rodape);
        // Each text change restarts the single-shot timer, so parsing waits for a 300 ms pause in
        // typing. The table is refilled only after a successful parse; until then it keeps its
        // last rows while the preview shows the error.
        espera_.setSingleShot(true);
        espera_.setInterval(300);
        connect(&espera_, &QTimer::timeout, this, [this] {
            if (mostrar())
                encherTabela();
        });
        connect(texto_, &QPlainTextEdit::textChanged, &espera_, qOverload<>(&QTimer::start));
        connect(elementos_, &QTableWidget::cellChanged, this, [this](int r, int c) { editou(r, c); });
        connect(btnSalvar, &QPushButton::clicked, this, [this] { salvar(); });
        connect(cancelar, &QPushButton::clicked, this, &QDialog::reject);
        if (mostrar())
            encherTabela();
    }

private:
    static QString nomeTipo(relatorio::Elemento::Tipo t)
    {
        switch (t) {
        case relatorio::Elemento::Tipo::Texto: return QStringLiteral("texto");
        case relatorio::Elemento::Tipo::Campo: return QStringLiteral("campo");
        case relatorio::Elemento::Tipo::Barras: return QStringLiteral("barras");
        case relatorio::Elemento::Tipo::Linha: return QStringLiteral("linha");
        case relatorio::Elemento::Tipo::Figura: return QStringLiteral("figura");
        default: return QStringLiteral("outro");
        }
    }
    // Rebuilds the table from layout_, one row per element, and records in indices_ the band and
    // element behind each row. Two elements in band 0 and one in band 1 give {0,0}, {0,1} and
    // {1,0}. Adding or removing an element makes these pairs stale until this runs again.
    void encherTabela()
    {
        if (escrevendo_)
            return;
        // Setting items emits cellChanged just as a user's edit does. lendo_ makes editou ignore
        // those signals, otherwise filling the table would rewrite the text cell by cell.
        lendo_ = true;
        indices_.clear();
        elementos_->setRowCount(0);
        for (int b = 0; b < int(layout_.bandas.size()); ++b)
            for (int i = 0; i < int(layout_.bandas[size_t(b)].elementos.size()); ++i) {
                const relatorio::Elemento &e = layout_.bandas[size_t(b)].elementos[size_t(i)];
                const int r = elementos_->rowCount();
                elementos_->insertRow(r);
                indices_.push_back({b, i});
                auto *tipo = new QTableWidgetItem(nomeTipo(e.tipo));
                tipo->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
                elementos_->setItem(r, 0, tipo);
                const double v[] = {e.x, e.y, e.largura, e.altura};
                for (int c = 0; c < 4; ++c)
                    elementos_->setItem(r, c + 1, new QTableWidgetItem(QString::number(v[c], 'g', 6)));
                elementos_->setItem(r, 5, new QTableWidgetItem(e.fonte));
                elementos_->setItem(r, 6, new QTableWidgetItem(QString::number(e.tamanho, 'g', 4)));
                auto *negrito = new QTableWidgetItem;
                negrito->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
                negrito->setCheckState(e.negrito ? Qt::Checked : Qt::Unchecked);
                elementos_->setItem(r, 7, negrito);
                // The last column shows a text's own words, otherwise the variable name, or the
                // field name when the variable is empty.
                const QString conteudo = e.tipo == relatorio::Elemento::Tipo::Texto ? e.texto : !e.variavel.isEmpty() ? e.variavel : e.campo;
                elementos_->setItem(r, 8, new QTableWidgetItem(conteudo));
            }
        lendo_ = false;
    }
    // Carries one edited cell into the element behind its row, then rewrites the text from
    // layout_. The table isn't rebuilt here: the text change starts the timer, and that pass
    // refills the rows.
    void editou(int r, int c)
    {
        if (lendo_ || r < 0 || r >= int(indices_.size()))
            return;
        relatorio::Elemento &e = layout_.bandas[size_t(indices_[size_t(r)].first)].elementos[size_t(indices_[size_t(r)].second)];
        const QString t = elementos_->item(r, c)->text().trimmed();
        bool ok = true;
        // Accepts a decimal comma, so 2,5 is read as 2.5. Text that doesn't convert clears ok, and
        // the numeric columns then leave the element as it was. The font, bold and content columns
        // ignore ok.
        const double n = QString(t).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        switch (c) {
        case 1: if (ok) e.x = n; break;
        case 2: if (ok) e.y = n; break;
        case 3: if (ok) e.largura = n; break;
        case 4: if (ok) e.altura = n; break;
        case 5: e.fonte = t; break;
        case 6: if (ok && n > 0) e.tamanho = n; break;
        case 7: e.negrito = elementos_->item(r, c)->checkState() == Qt::Checked; break;
        case 8:
            // Fixed text keeps its surrounding spaces, so it takes the raw cell and not the
            // trimmed t. An element without dados gets a variable name and loses its campo; one
            // with dados gets campo instead. Both names are stored in upper case.
            if (e.tipo == relatorio::Elemento::Tipo::Texto)
                e.texto = elementos_->item(r, c)->text();
            else if (e.dados.isEmpty()) {
                e.variavel = t.toUpper();
                e.campo.clear();
            } else
                e.campo = t.toUpper();
            break;
        default: return;
        }
        escrever();
    }
    // The action is chosen by the button's caption, so the strings compared here must match those
    // in the constructor.
    void acao(const QString &nome)
    {
        // New elements go into the front band, which doesn't exist while no layout with a band has
        // been parsed.
        if (layout_.bandas.empty())
            return;
        if (nome == u"Remover elemento") {
            const int r = elementos_->currentRow();
            if (r < 0 || r >= int(indices_.size()))
                return;
            auto &els = layout_.bandas[size_t(indices_[size_t(r)].first)].elementos;
            els.erase(els.begin() + indices_[size_t(r)].second);
        } else {
            relatorio::Elemento e;
            e.tipo = nome == u"Novo texto" ? relatorio::Elemento::Tipo::Texto : relatorio::Elemento::Tipo::Campo;
            e.x = 2;
            e.y = 2;
            e.largura = 30;
            e.altura = 4;
            e.tamanho = 8;
            if (e.tipo == relatorio::Elemento::Tipo::Texto)
                e.texto = QStringLiteral("TEXTO");
            else
                e.variavel = QStringLiteral("PRODUTO");
            layout_.bandas.front().elementos.push_back(e);
        }
        escrever();
        // Done at once and not left to the timer, because the rows no longer match: after {0,1} is
        // removed, the old {0,2} has become {0,1}. An edit within the next 300 ms would otherwise
        // reach the wrong element.
        encherTabela();
    }
    // setPlainText emits textChanged while the flag is set, but the timer it starts fires after
    // the flag is cleared, so the delayed refill isn't blocked.
    void escrever()
    {
        escrevendo_ = true;
        texto_->setPlainText(relatorio::escreverLayout(layout_));
        escrevendo_ = false;
    }
    // Parses the text into layout_ for the table and into a report that draws the preview with
    // dados_ as its variables. When lerLayout throws, the assignment never happens and layout_
    // keeps its last parsed value. The error text stays in previa_, where salvar picks it up.
    bool mostrar()
    {
        try {
            layout_ = relatorio::lerLayout(texto_->toPlainText(), QFileInfo(arquivo_).absolutePath());
            relatorio::TRelatorio rel;
            rel.carregarXml(texto_->toPlainText(), QFileInfo(arquivo_).absolutePath());
            for (auto it = dados_.begin(); it != dados_.end(); ++it)
                rel.definirVariavel(it.key(), it.value());
            previa_->setPixmap(pagina(rel));
            return true;
        } catch (const relatorio::ERelatorio &e) {
            previa_->setText(e.mensagem());
            return false;
        }
    }
    void salvar()
    {
        // Parses again because the timer may still be pending for the latest keystrokes.
        if (!mostrar()) {
            TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("O layout tem erros: ") + previa_->text());
            return;
        }
        // QSaveFile writes to a temporary file and replaces the layout at commit, so a failed
        // write leaves the old file in place.
        QSaveFile f(arquivo_);
        if (!f.open(QIODevice::WriteOnly) || f.write(texto_->toPlainText().toUtf8()) < 0 || !f.commit()) {
            TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Não foi possível gravar o layout: ") + f.errorString());
            return;
        }
        accept();
    }
    QString arquivo_;
    QVariantHash dados_;
    relatorio::Layout layout_;
    std::vector<std::pair<int, int>> indices_;
    bool lendo_ = false, escrevendo_ = false;
    QTableWidget *elementos_;
    QPlainTextEdit *texto_;
    QLabel *previa_;
    QTimer espera_;
};

} // namespace

// Clears first, so a row without a path shows an empty box and not the previous layout's picture.
void TfrmEtiquetaEmbalagem::previa()
{
    const QString l = selecionado();
    previa_->clear();
    if (l.isEmpty())
        return;
    try {
        relatorio::TRelatorio rel;
        TEtiquetaEmbalagem::Preparar(rel, l, dados_);
        previa_->setPixmap(pagina(rel));
    } catch (const relatorio::ERelatorio &e) {
        previa_->setText(e.mensagem());
    }
}

void TfrmEtiquetaEmbalagem::Imprimir()
{
    const QString l = selecionado();
    if (l.isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Falta escolher"), QStringLiteral("Selecione um layout para imprimir."));
        return;
    }
    // Prepares a new report from the file with the same call as previa, so printing follows the
    // file as it is now.
    try {
        relatorio::TRelatorio rel;
        TEtiquetaEmbalagem::Preparar(rel, l, dados_);
        rel.visualizar(this, QStringLiteral("Etiqueta de Embalagem"));
    } catch (const relatorio::ERelatorio &e) {
        TDialogo::Erro(QStringLiteral("Falha"), e.mensagem());
    }
}

void TfrmEtiquetaEmbalagem::Editar()
{
    const QString l = selecionado();
    if (l.isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Falta escolher"), QStringLiteral("Selecione um layout para editar."));
        return;
    }
    // Has to come before the editor is built, because TEditorLayout reads the file once, in its
    // constructor.
    TEtiquetaEmbalagem::NormalizarLayout(l);
    TEditorLayout editor(l, dados_, this);
    if (editor.exec() == QDialog::Accepted)
        previa();
}

void TfrmEtiquetaEmbalagem::NovoLayout()
{
    QString nome;
    // Cancelling and a blank name both end quietly, without a message.
    if (!TDialogo::PedirTexto(QStringLiteral("Novo Layout"), QStringLiteral("Nome do novo layout (sem extensao):"), QString(), nome) ||
        nome.trimmed().isEmpty())
        return;
    QString erro;
    const QString novo = TEtiquetaEmbalagem::NovoLayout(pasta_, nome, erro);
    // An empty path signals a refusal, with the reason in erro. Otherwise the path goes to
    // recarregar so that the new layout comes up selected.
    if (novo.isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Atenção"), erro);
        return;
    }
    recarregar(novo);
}

void TfrmEtiquetaEmbalagem::Excluir()
{
    const QString l = selecionado();
    if (l.isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Falta escolher"), QStringLiteral("Selecione um layout para excluir."));
        return;
    }
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Confirma excluir o layout \"%1\"?").arg(QFileInfo(l).fileName())))
        return;
    QFile::remove(l);
    TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("Layout excluído com sucesso."));
    // No path is passed, so the selection returns to the first row, if there is one.
    recarregar();
}

// A code of zero or less means no packaging was chosen, and a code without data gets its own
// message; the dialog opens in neither case. The layouts folder is derived from the process's
// working directory, so running from another directory can list other layouts.
void ImprimirEtiquetaEmbalagem(TDados &dados, int codigoEmbalagem, QWidget *pai)
{
    if (codigoEmbalagem <= 0) {
        TDialogo::Avisar(QStringLiteral("Falta escolher"), QStringLiteral("Selecione uma embalagem na lista para imprimir a etiqueta."));
        return;
    }
    const auto d = TEtiquetaEmbalagem::Dados(dados.Conexao, codigoEmbalagem);
    if (!d) {
        TDialogo::Informar(QStringLiteral("Nada encontrado"), QStringLiteral("Nenhum dado encontrado para a embalagem selecionada."));
        return;
    }
    TfrmEtiquetaEmbalagem f(TEtiquetaEmbalagem::Pasta(QDir::currentPath()), *d, pai);
    f.exec();
}
