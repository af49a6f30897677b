/*
 * Builds the Sintegra window in code, fills its default dates from the current day and turns the
 * choices on screen into parameters for the file generator. The constructor creates the widgets,
 * connects the button to Gerar and then runs Preparar, which needs them to exist and reads the
 * company from the database. Gerar checks the period first, because the file name depends on the
 * parsed start date. It then generates the lines, shows them and saves them, in that order.
 * Failures inside that sequence end in a dialog and an empty return value.
 */
#include "fiscal/taxfiles/sintegra/ui/FrmSintegra.h"
#include "fiscal/taxfiles/ui/Rotulado.h"

#include "base/dialogo/Dialogo.h"
#include "core/data/Dados.h"
#include "fiscal/taxfiles/sintegra/GeraSintegra.h"
#include "platform/db/Database.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace sintegra;

namespace {

// The mask takes digits only and keeps the slashes in place, so a field left blank still returns
// "//" from text() rather than an empty string. Code reading these fields has to test whether the
// date parses, not whether the text is empty.
QLineEdit *CampoData(QWidget *pai)
{
    auto *e = new QLineEdit(pai);
    e->setInputMask(QStringLiteral("99/99/9999;_"));
    e->setFixedWidth(100);
    return e;
}

} // namespace

TfrmSintegra::TfrmSintegra(TDados &dados, QWidget *parent) : QDialog(parent), dados_(dados)
{
    setObjectName(QStringLiteral("frmSintegra"));
    setWindowTitle(QStringLiteral("Sintegra (Sistema Integrado de Informações sobre Operações Interestaduais com Mercadorias e Serviços)"));
    auto *raiz = new QVBoxLayout(this);

    auto *cabecalho = new QGroupBox(QStringLiteral(" Cabeçalho do Arquivo "), this);
    auto *gc = new QGridLayout(cabecalho);
    ComboBox1 = new QComboBox(cabecalho);
    ComboBox1->addItems({QStringLiteral("1 - Convênio 57/95 Versão 31/99 Alt. 30/02"),
                         QStringLiteral("2 - Convênio 57/95 Versão 69/02 Alt. 142/02  "),
                         QStringLiteral("3 - Convênio 57/95 Alt. 76/03")});
    // The disabled boxes still supply their values: Gerar sends index + 1, so index 2 becomes "3".
    // Inserting or reordering entries changes the code written to the file.
    ComboBox1->setCurrentIndex(2);
    ComboBox1->setEnabled(false);
    ComboBox2 = new QComboBox(cabecalho);
    ComboBox2->addItems({QStringLiteral("1 - Interestaduais - Somente operações sujeitas ao regime de Substituição Tributária"),
                         QStringLiteral("2 - Interestaduais - Operações com ou sem Substituição Tributária"),
                         QStringLiteral("3 - Totalidade das operações do informante")});
    ComboBox2->setCurrentIndex(2);
    ComboBox2->setEnabled(false);
    ComboBox3 = new QComboBox(cabecalho);
    ComboBox3->addItems({QStringLiteral("1 - Normal"), QStringLiteral("2 - Retificação Total de Arquivo"),
                         QStringLiteral("5 - Desfazimento de Arquivo")});
    ComboBox3->setCurrentIndex(0);
    for (QComboBox *c : {ComboBox1, ComboBox2, ComboBox3})
        c->setMinimumContentsLength(20);
    Edit2 = new QLineEdit(cabecalho);
    Edit3 = new QLineEdit(cabecalho);
    for (QLineEdit *e : {Edit2, Edit3}) {
        e->setReadOnly(true);
        // Affects the display only: a longer text is cut to 28 characters here, while Gerar reads
        // the company again and takes nothing from these two boxes.
        e->setMaxLength(28);
    }
    gc->addWidget(Rotulado(QStringLiteral("Convênio"), ComboBox1, cabecalho), 0, 0);
    gc->addWidget(Rotulado(QStringLiteral("Natureza das Operações Informadas"), ComboBox2, cabecalho), 0, 1);
    gc->addWidget(Rotulado(QStringLiteral("Finalidade"), ComboBox3, cabecalho), 1, 0);
    auto *documentos = new QWidget(cabecalho);
    auto *ld = new QHBoxLayout(documentos);
    ld->setContentsMargins(0, 0, 0, 0);
    ld->addWidget(Rotulado(QStringLiteral("CNPJ"), Edit2, documentos), 2);
    ld->addWidget(Rotulado(QStringLiteral("IE"), Edit3, documentos), 1);
    gc->addWidget(documentos, 1, 1);
    raiz->addWidget(cabecalho);

    auto *linha = new QHBoxLayout;
    auto *periodo = new QGroupBox(QStringLiteral(" Período "), this);
    auto *lp = new QHBoxLayout(periodo);
    MaskEdit1 = CampoData(periodo);
    MaskEdit2 = CampoData(periodo);
    lp->addWidget(Rotulado(QStringLiteral("Inicial"), MaskEdit1, periodo));
    lp->addWidget(Rotulado(QStringLiteral("Final"), MaskEdit2, periodo));
    linha->addWidget(periodo);
    auto *inventario = new QGroupBox(QStringLiteral("Inventário"), this);
    auto *li = new QHBoxLayout(inventario);
    MaskEdit3 = CampoData(inventario);
    CheckBox1 = new QCheckBox(QStringLiteral("Gerar Inventário"), inventario);
    li->addWidget(MaskEdit3);
    li->addWidget(CheckBox1);
    linha->addWidget(inventario);
    linha->addStretch(1);
    Button1 = new QPushButton(QStringLiteral("Gerar"), this);
    Button1->setMinimumHeight(40);
    // Buttons in a QDialog are auto-default unless told otherwise, so without this Enter in a date
    // field would start the generation.
    Button1->setAutoDefault(false);
    linha->addWidget(Button1, 0, Qt::AlignBottom);
    raiz->addLayout(linha);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setReadOnly(true);
    // Without wrapping, and with the fixed-pitch font below, each record stays on one row and the
    // columns of equal records line up.
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont f(QStringLiteral("Monospace"));
    f.setStyleHint(QFont::TypeWriter);
    Memo1->setFont(f);
    raiz->addWidget(Memo1, 1);

    setFixedSize(760, 480);
    connect(Button1, &QPushButton::clicked, this, [this] { Gerar(); });
    Preparar();
}

// A date set through DefinirHoje wins over the system clock. The constructor has already run
// Preparar by then, so the default dates follow the new day only after Preparar is called again.
QDate TfrmSintegra::Hoje() const { return hoje_.isValid() ? hoje_ : QDate::currentDate(); }

void TfrmSintegra::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    dados_.vForm = this;
}

void TfrmSintegra::Preparar()
{
    const TEmpresaSintegra empresa = TEmpresaSintegra::Ler(dados_.Conexao, dados_.idEmpresa);
    // Ends the transaction opened by the read, so the window does not hold it while it stays open.
    dados_.Conexao.commit();
    Edit2->setText(empresa.Razao.toUpper());
    Edit3->setText(empresa.IeOuIsento().toUpper());
    const QDate hoje = Hoje();
    // Both ends are counted from the first of this month, which handles month lengths and the turn
    // of the year: on 15 March 2024 the period is 1 to 29 February 2024, and on 10 January 2024 it
    // is 1 to 31 December 2023.
    const QDate inicioDoMes(hoje.year(), hoje.month(), 1);
    MaskEdit1->setText(TextoData(inicioDoMes.addMonths(-1)));
    MaskEdit2->setText(TextoData(inicioDoMes.addDays(-1)));
    MaskEdit3->setText(TextoData(QDate(hoje.year() - 1, 12, 31)));
}

QString TfrmSintegra::Gerar()
{
    TParametrosSintegra p;
    // Fills p.Inicio and p.Fim as well as judging them; they are used only after the result is
    // Valido.
    const TPeriodo periodo = ConferirPeriodo(MaskEdit1->text(), MaskEdit2->text(), Hoje(), &p.Inicio, &p.Fim);
    if (periodo != TPeriodo::Valido) {
        TDialogo::Erro(TituloDoPeriodo(periodo), TextoDoPeriodo(periodo));
        (periodo == TPeriodo::Invalido ? MaskEdit1 : MaskEdit2)->setFocus();
        return QString();
    }
    p.Convenio = QString::number(ComboBox1->currentIndex() + 1);
    p.Natureza = QString::number(ComboBox2->currentIndex() + 1);
    // The code comes from the text because the numbering has a gap: the third entry is "5", where
    // index + 1 would give 3. Each entry must therefore begin with its one-character code.
    p.Finalidade = ComboBox3->currentText().left(1);
    p.Inventario = CheckBox1->isChecked();
    p.DataInventario = LerData(MaskEdit3->text());
    const QString arquivo = TGeradorSintegra::NomeArquivo(dados_.PastaPrograma(), p.Inicio);
    try {
        // The inventory date matters only when the box is ticked. Throwing here reuses the error
        // dialog below, and happens before the memo is cleared, so the previous result stays
        // visible.
        if (p.Inventario && !p.DataInventario.isValid())
            throw std::runtime_error("Data do inventário inválida");
        Memo1->clear();
        const TEmpresaSintegra empresa = TEmpresaSintegra::Ler(dados_.Conexao, dados_.idEmpresa);
        TGeradorSintegra gerador(dados_.Conexao, empresa);
        const QStringList linhas = gerador.Gerar(p);
        // Shown before saving, so if Salvar throws, the generated lines remain on screen although
        // the function returns an empty string.
        Memo1->setPlainText(linhas.join(QLatin1Char('\n')));
        TGeradorSintegra::Salvar(linhas, arquivo);
    } catch (const ESintegraValor &e) {
        // ESintegraValor derives from std::runtime_error, so this handler must stay ahead of the
        // std::exception one to show the QString message directly.
        TDialogo::Erro(QStringLiteral("Erro"), QStringLiteral("Erro ao gerar arquivo do sintegra!\rErro: ") + e.Mensagem());
        return QString();
    } catch (const db::Error &e) {
        TDialogo::Erro(QStringLiteral("Erro"), QStringLiteral("Erro ao gerar arquivo do sintegra!\rErro: ") + e.message());
        return QString();
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Erro"), QStringLiteral("Erro ao gerar arquivo do sintegra!\rErro: ") + QString::fromUtf8(e.what()));
        return QString();
    }
    TDialogo::Informar(QStringLiteral("Informação"), QStringLiteral("Geração concluída"));
    return arquivo;
}
