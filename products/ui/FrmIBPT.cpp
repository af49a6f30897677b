/*
 * Reads an IBPT tax table from a CSV file, shows it for checking and then loads it into the
 * database. A file comes in through the path field, the picker or a download, and these routes all
 * end in Atualizar, which parses it, keeps the outcome in revisao_ and has mostrar paint the
 * labels, grid and button from it. Confirma writes the rows held in revisao_, not the file, so a
 * later change on disk has no effect until the file is read again.
 */
#include "products/ui/FrmIBPT.h"

#include "core/data/Dados.h"
#include "base/dialogo/Espera.h"
#include "products/ibpt/DownloadIBPT.h"
#include "ui/Dialogo.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

const QString kAzul = QStringLiteral("color: #000080;");

// An invalid date gives an empty string, so a review without dates leaves blanks in the validity
// label.
QString dataCurta(const QDate &d) { return d.toString(QStringLiteral("dd/MM/yyyy")); }

} // namespace

// Resolved against the working directory at each call, so the picker's start folder and the
// download target both move if it changes.
QString TfrmIBPT::PastaIBPT() { return QDir::current().absoluteFilePath(QStringLiteral("IBPT")); }

TfrmIBPT::TfrmIBPT(TDados &dados, QWidget *parent) : TFormTabelaFiscal(dados, parent)
{
    setWindowTitle(QStringLiteral("IBPT"));
    setFixedSize(832, 545);
    auto *layout = new QVBoxLayout(this);
    auto *topo = new QGridLayout;
    topo->addWidget(new QLabel(QStringLiteral("Caminho do Arquivo"), this), 0, 0);
    edtCaminho = new QLineEdit(this);
    btnEscolher = new QPushButton(QStringLiteral("..."), this);
    btnAtualizar = new QPushButton(QStringLiteral("Atualizar"), this);
    topo->addWidget(edtCaminho, 0, 1);
    topo->addWidget(btnEscolher, 0, 2);
    topo->addWidget(btnAtualizar, 0, 3);
    topo->addWidget(new QLabel(QStringLiteral("URL do arquivo .csv no padrão IBPT"), this), 1, 0);
    cbUrl = new QComboBox(this);
    // Must come before lineEdit() is used below: a combo that is not editable has no line edit and
    // returns null.
    cbUrl->setEditable(true);
    cbUrl->lineEdit()->clear();
    cbUrl->lineEdit()->setPlaceholderText(QStringLiteral("https://exemplo.com.br/ibpt/"));
    btnDownload = new QPushButton(QStringLiteral("&Download"), this);
    topo->addWidget(cbUrl, 1, 1);
    topo->addWidget(btnDownload, 1, 2, 1, 2);
    lblAviso = new QLabel(this);
    lblAviso->setStyleSheet(kAzul);
    lblAviso->hide();
    topo->addWidget(lblAviso, 2, 0, 1, 4);
    layout->addLayout(topo);

    auto *fatos = new QHBoxLayout;
    lblVersao = new QLabel(QStringLiteral("Versão:"), this);
    lblQuantidade = new QLabel(QStringLiteral("Quantidade de itens: "), this);
    lblRecusadas = new QLabel(this);
    lblVigencia = new QLabel(QStringLiteral("Vigência: "), this);
    lblChave = new QLabel(QStringLiteral("Chave: "), this);
    lblFonte = new QLabel(QStringLiteral("Fonte:"), this);
    for (QLabel *l : {lblVersao, lblQuantidade, lblRecusadas, lblVigencia, lblChave, lblFonte})
        fatos->addWidget(l);
    layout->addLayout(fatos);

    abas = new QTabWidget(this);
    auto *pagDados = new QWidget(abas);
    auto *ld = new QVBoxLayout(pagDados);
    grade = new QTableWidget(0, 8, pagDados);
    grade->setHorizontalHeaderLabels({QStringLiteral("NCM"), QStringLiteral("Ex"), QStringLiteral("Tipo"),
                                      QStringLiteral("Descrição"), QStringLiteral("Fed. Nacional"),
                                      QStringLiteral("Fed. Importado"), QStringLiteral("Estadual"), QStringLiteral("Municipal")});
    grade->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grade->setSelectionBehavior(QAbstractItemView::SelectRows);
    grade->verticalHeader()->hide();
    grade->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    ld->addWidget(grade);
    auto *rodape = new QHBoxLayout;
    progresso = new QProgressBar(pagDados);
    progresso->setValue(0);
    btnConfirma = new QPushButton(QStringLiteral("Confirma"), pagDados);
    // Starts disabled because there is no review yet; mostrar turns it on once a read file can be
    // confirmed.
    btnConfirma->setEnabled(false);
    rodape->addWidget(progresso, 1);
    rodape->addWidget(btnConfirma);
    ld->addLayout(rodape);
    abas->addTab(pagDados, QStringLiteral("Dados importados"));
    memErros = new QPlainTextEdit(abas);
    memErros->setReadOnly(true);
    abas->addTab(memErros, QStringLiteral("Erros"));
    layout->addWidget(abas, 1);

    connect(btnAtualizar, &QPushButton::clicked, this, &TfrmIBPT::Atualizar);
    connect(btnDownload, &QPushButton::clicked, this, &TfrmIBPT::Download);
    // The dialog closes only after a successful load; a declined question or a failed write leaves
    // it open with the rows still listed, ready for another try.
    connect(btnConfirma, &QPushButton::clicked, this, [this] {
        if (Confirma())
            accept();
    });
    // Cancelling the picker warns and leaves the path as it was. A chosen file goes into the field
    // first, because Atualizar takes its path from there.
    connect(btnEscolher, &QPushButton::clicked, this, [this] {
        const QString f = QFileDialog::getOpenFileName(this, QStringLiteral("Abrir arquivo"), PastaIBPT(),
                                                       QStringLiteral("Tabela IBPTax (*.csv)"));
        if (f.isEmpty()) {
            TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Arquivo Inválido!"));
            return;
        }
        edtCaminho->setText(f);
        Atualizar();
    });
}


// An empty path or one that does not exist opens the picker instead of failing; the same test is
// made again afterwards because the picker may be cancelled.
void TfrmIBPT::Atualizar()
{
    QString f = edtCaminho->text().trimmed();
    if (f.isEmpty() || !QFileInfo::exists(f))
        f = QFileDialog::getOpenFileName(this, QStringLiteral("Abrir arquivo"), PastaIBPT(),
                                         QStringLiteral("Tabela IBPTax (*.csv)"));
    if (f.isEmpty() || !QFileInfo::exists(f)) {
        TDialogo::Informar(QStringLiteral("Nada encontrado"), QStringLiteral("Nenhum arquivo selecionado ou arquivo não encontrado!"));
        return;
    }
    memErros->clear();
    edtCaminho->setText(f);
    ibpt::ArquivoIBPT arquivo;
    QString erro;
    if (!ibpt::LerArquivoIBPT(f, arquivo, erro)) {
        TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Erro ao abrir o arquivo IBPT. Verifique o formato e tente novamente."),
                       {erro});
        return;
    }
    revisao_ = ibpt::Revisar(arquivo);
    for (const QString &e : std::as_const(revisao_.erros))
        memErros->appendPlainText(e + QStringLiteral("\n"));
    // Warns only when there were neither items nor refused lines; refusals are counted on their
    // own label. mostrar still runs, so an empty file also clears the old rows.
    if (arquivo.itens.isEmpty() && revisao_.recusadas == 0)
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("O arquivo IBPT foi carregado, mas não contém registros para importar."));
    mostrar();
}

void TfrmIBPT::mostrar()
{
    lblVersao->setText(QStringLiteral("Versão: ") + revisao_.versao);
    lblVigencia->setText(QStringLiteral("Vigência: %1 a %2").arg(dataCurta(revisao_.vigenciaInicio), dataCurta(revisao_.vigenciaFim)));
    lblChave->setText(QStringLiteral("Chave: ") + revisao_.chave);
    lblFonte->setText(QStringLiteral("Fonte: ") + revisao_.fonte);
    // Repainting is held back while the cells are filled and must be turned on again afterwards,
    // or the grid stays frozen.
    grade->setUpdatesEnabled(false);
    grade->setRowCount(int(revisao_.mantidos.size()));
    for (int r = 0; r < revisao_.mantidos.size(); ++r) {
        const ibpt::ItemIBPT &it = revisao_.mantidos.at(r);
        // The order must match the eight headers set in the constructor, since column c simply
        // takes valores[c].
        const QString valores[8] = {it.codigo, it.excecao, QString::number(it.tabela), it.descricao,
                                    it.nacionalFederal.toBrazilian(2), it.importadosFederal.toBrazilian(2),
                                    it.estadual.toBrazilian(2), it.municipal.toBrazilian(2)};
        for (int c = 0; c < 8; ++c)
            grade->setItem(r, c, new QTableWidgetItem(valores[c]));
    }
    grade->setUpdatesEnabled(true);
    const QLocale br(QLocale::Portuguese, QLocale::Brazil);
    lblQuantidade->setText(QStringLiteral("Quantidade de itens: ") + br.toString(qlonglong(revisao_.mantidos.size())));
    lblRecusadas->setText(revisao_.recusadas ? QStringLiteral("%1 linhas recusadas").arg(revisao_.recusadas) : QString());
    btnConfirma->setEnabled(revisao_.podeConfirmar());
    progresso->setValue(0);
    // At least 1, because a QProgressBar whose minimum and maximum are both 0 shows a busy
    // animation, so an empty list would look like running work.
    progresso->setMaximum(std::max(1, int(revisao_.mantidos.size())));
}

void TfrmIBPT::Download()
{
    const QString url = cbUrl->currentText().trimmed();
    if (url.isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Favor informar a URL para download do arquivo."));
        return;
    }
    // The company's state decides the file name. The commit right after the read keeps its
    // transaction from staying open during the slow download.
    const QString uf = d_.Conexao
                           .scalar(QStringLiteral("SELECT UF FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), d_.idEmpresa}})
                           .toString();
    d_.Conexao.commit();
    const QString nome = ibpt::NomeArquivoIBPT(uf);
    // No name could be made for this state code, so the method stops before anything on the screen
    // or disk changes.
    if (nome.isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Atenção"),
                         QStringLiteral("A UF da empresa (%1) não é um dos 27 estados: corrija o cadastro da empresa.").arg(uf.trimmed()));
        return;
    }
    lblAviso->setText(QStringLiteral("Download em execução.... Aguarde!"));
    lblAviso->show();
    btnDownload->setEnabled(false);
    // Override cursors stack, so each path from here must reach restoreOverrideCursor; failure is
    // therefore tested only after the cursor, notice and button are back.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    edtCaminho->clear();
    QString erro;
    const QString destino = QDir(PastaIBPT()).filePath(nome);
    QDir().mkpath(PastaIBPT());
    // Declared outside the block because the block's end destroys the wait window, and the result
    // is needed after that, when an error message may open.
    bool ok = false;
    {
        // The wait window stays while the file comes; the screen keeps painting under it.
        std::unique_ptr<TEsperaTela> espera = NovaEspera();
        espera->ShowStatus(QStringLiteral("Download em execução.... Aguarde!"), 0, true);
        ok = ibpt::BaixarArquivoIBPT(ibpt::UrlDoArquivoIBPT(url, nome), destino, erro);
    }
    QApplication::restoreOverrideCursor();
    lblAviso->hide();
    btnDownload->setEnabled(true);
    if (!ok) {
        TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Não foi possível baixar o arquivo IBPT."), {erro});
        return;
    }
    edtCaminho->setText(destino);
    Atualizar();
}

bool TfrmIBPT::Confirma()
{
    // Repeats the button's condition because the method is public and can be called without the
    // button.
    if (!revisao_.podeConfirmar())
        return false;
    if (!ConfirmarSimNao(QStringLiteral("Confirmação"), QStringLiteral("Confirma a importação dos registros do arquivo?")))
        return false;
    lblAviso->setText(QStringLiteral("Inserindo no Banco.... Aguarde!"));
    lblAviso->show();
    btnConfirma->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    progresso->setMaximum(std::max(1, int(revisao_.mantidos.size())));
    bool ok = false;
    QString erro;
    try {
        // The callback moves the bar on every 500th row, so 1200 rows give steps at 500 and 1000.
        // Pending events are processed then to keep the window painting, with user input excluded
        // so that no click or key starts another action during the load.
        ibpt::RecarregarTabelaIBPT(d_.Conexao, revisao_.mantidos, [this](int i) {
            if (i % 500 == 0) {
                progresso->setValue(i);
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            }
        });
        // Reached only if the reload threw nothing; both handlers below leave ok false and keep
        // the text for the message.
        ok = true;
    } catch (const db::Error &e) {
        erro = e.message();
    } catch (const std::exception &e) {
        erro = QString::fromUtf8(e.what());
    }
    QApplication::restoreOverrideCursor();
    lblAviso->hide();
    btnConfirma->setEnabled(true);
    progresso->setValue(0);
    if (!ok) {
        TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Erro ao gravar registros: ") + erro);
        return false;
    }
    TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("NCMS inseridos com sucesso! "));
    return true;
}
