/*
 * Carrier registration for the NF-e: a searchable list window and a modal form for one carrier and
 * its drivers. Both work on the shared dataset d_.qryTransp: the list opens the record and puts it
 * in edit or insert state, then runs the form over it. In the form, recolher copies the widgets
 * into the record, the nfe helpers work on the record, and carregar paints it back, so typed text
 * has to be collected before a helper or a repaint. Drivers live in d_.qryMotorista and are stored
 * cell by cell from the grid, apart from the form's own save. The list can also serve as a picker,
 * leaving the chosen code in idtransport before it closes.
 */
#include "fiscal/nfe/ui/FrmTransportadora.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "checkout/CadPessoaRapidoVuk.h"
#include "core/access/DireitosTela.h"
#include "core/data/Dados.h"
#include "fiscal/nfe/Transportadoras.h"
#include "platform/cep/ClienteCep.h"
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/QueryModel.h"
#include "platform/reports/Relatorio.h"
#include "registers/ConsultaCNPJ.h"
#include "registers/Documentos.h"
#include "ui/Botoes.h"
#include "ui/Paineis.h"
#include "ui/shell/GradeBS.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabBar>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
const QString CAD = QStringLiteral("Cadastros");
// These two texts are both what the user sees and what goes into the PESSOA column, and carregar
// finds the combo entry by the same text. Changing the spelling would leave stored records with no
// type selected.
const QString FISICA = QStringLiteral("FÍSICA");
const QString JURIDICA = QStringLiteral("JURÍDICA");
const char *const kUFs[] = {"AC", "AL", "AM", "AP", "BA", "CE", "DF", "ES", "GO", "MA", "MG", "MS", "MT", "PA",
                            "PB", "PE", "PI", "PR", "RJ", "RN", "RO", "RR", "RS", "SC", "SE", "SP", "TO"};

QLabel *rotuloFrmTransportadora(const QString &t, QWidget *pai)
{
    auto *l = new QLabel(t, pai);
    l->setStyleSheet(QStringLiteral("color:#495057; font-size:11px;"));
    return l;
}
} // namespace

// ============================================================================ register

TfrmCadTransp::TfrmCadTransp(TDados &dados, QWidget *parent) : QDialog(parent), d_(dados)
{
    setObjectName(QStringLiteral("TfrmCadTransp"));
    setWindowTitle(QStringLiteral("Cadastro de Transportadora / Motorista"));
    resize(900, 600);
    auto *raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->addWidget(CriarCabecalhoBS(this, QStringLiteral("Cadastro de Transportadora"),
                                     QStringLiteral("A empresa ou o autônomo que leva a mercadoria, com os motoristas dela. F2 no CNPJ ou no CEP preenche o resto.")));
    auto *card = new QFrame(this);
    card->setStyleSheet(QStringLiteral("QFrame{background:white;}"));
    auto *g = new QGridLayout(card);
    auto *titulo = new QLabel(QStringLiteral("Dados da transportadora"), card);
    titulo->setStyleSheet(QStringLiteral("font-weight:bold;"));
    g->addWidget(titulo, 0, 0, 1, 6);
    cbPessoa = new QComboBox(card);
    cbPessoa->addItems({FISICA, JURIDICA});
    // Nothing is selected at first, so the person type is an explicit choice; until one is made
    // aplicarMascara uses the CPF mask.
    cbPessoa->setCurrentIndex(-1);
    edtCnpj = new QLineEdit(card);
    auto *btCnpj = new QPushButton(QStringLiteral("Buscar"), card);
    btCnpj->setToolTip(QStringLiteral("Busca na Receita o nome e o endereço pelo CNPJ (ou F2 no campo)"));
    // Without focus the button stays out of the Tab path, and clicking it leaves the cursor in the
    // field being filled.
    btCnpj->setFocusPolicy(Qt::NoFocus);
    edtIE = new QLineEdit(card);
    edtCodigo = new QLineEdit(card);
    edtCodigo->setReadOnly(true);
    edtCodigo->setStyleSheet(QStringLiteral("background:#E9ECEF;"));
    edtNome = new QLineEdit(card);
    // The limit also cuts text set by the program, so a longer name painted by carregar would be
    // shortened here and then collected in that form.
    edtNome->setMaxLength(50);
    edtApelido = new QLineEdit(card);
    edtApelido->setMaxLength(40);
    edtCep = new QLineEdit(card);
    edtCep->setInputMask(QStringLiteral("99.999-999;_"));
    auto *btCep = new QPushButton(QStringLiteral("Buscar"), card);
    btCep->setToolTip(QStringLiteral("Busca o endereço pelo CEP (ou F2 no campo)"));
    btCep->setFocusPolicy(Qt::NoFocus);
    edtEndereco = new QLineEdit(card);
    edtEndereco->setMaxLength(50);
    edtNumero = new QLineEdit(card);
    edtNumero->setMaxLength(10);
    edtBairro = new QLineEdit(card);
    edtBairro->setMaxLength(35);
    edtIbge = new QLineEdit(card);
    cbCidade = new QComboBox(card);
    cbCidade->setMaxVisibleItems(16);
    cbCidade->view()->setMinimumWidth(420);
    cbUF = new QComboBox(card);
    for (const char *uf : kUFs)
        cbUF->addItem(QLatin1String(uf));
    cbUF->setMaxVisibleItems(12);
    auto campo = [&](int l, int c, int w, const QString &t, QWidget *x) {
        g->addWidget(rotuloFrmTransportadora(t, card), l * 2 + 1, c, 1, w);
        g->addWidget(x, l * 2 + 2, c, 1, w);
    };
    campo(0, 0, 1, QStringLiteral("Pessoa"), cbPessoa);
    campo(0, 1, 2, QStringLiteral("CPF/CNPJ"), edtCnpj);
    g->addWidget(btCnpj, 2, 3);
    campo(0, 4, 1, QStringLiteral("RG/IE"), edtIE);
    campo(0, 5, 1, QStringLiteral("Código"), edtCodigo);
    campo(1, 0, 4, QStringLiteral("Proprietário"), edtNome);
    campo(1, 4, 2, QStringLiteral("Apelido"), edtApelido);
    campo(2, 0, 1, QStringLiteral("CEP"), edtCep);
    g->addWidget(btCep, 6, 1);
    campo(2, 2, 3, QStringLiteral("Endereço"), edtEndereco);
    campo(2, 5, 1, QStringLiteral("Número"), edtNumero);
    campo(3, 0, 2, QStringLiteral("Bairro"), edtBairro);
    campo(3, 2, 1, QStringLiteral("Cód. IBGE"), edtIbge);
    campo(3, 3, 2, QStringLiteral("Cidade"), cbCidade);
    campo(3, 5, 1, QStringLiteral("UF"), cbUF);
    raiz->addWidget(card);
    setTabOrder(cbPessoa, edtCnpj);
    setTabOrder(edtCnpj, edtIE);
    setTabOrder(edtIE, edtNome);
    setTabOrder(edtNome, edtApelido);
    setTabOrder(edtApelido, edtCep);
    setTabOrder(edtCep, edtEndereco);
    setTabOrder(edtEndereco, edtNumero);
    setTabOrder(edtNumero, edtBairro);
    setTabOrder(edtBairro, edtIbge);
    setTabOrder(edtIbge, cbCidade);
    setTabOrder(cbCidade, cbUF);

    auto *mot = new QFrame(this);
    auto *vm = new QVBoxLayout(mot);
    auto *tm = new QLabel(QStringLiteral("Motoristas"), mot);
    tm->setStyleSheet(QStringLiteral("font-weight:bold;"));
    vm->addWidget(tm);
    vm->addWidget(rotuloFrmTransportadora(QStringLiteral("Digite o nome e o CPF direto na grade. Na última linha, a seta para baixo abre outra."), mot));
    grdMotoristas = new QTableWidget(0, 2, mot);
    grdMotoristas->setObjectName(QStringLiteral("grdMotoristas"));
    grdMotoristas->setHorizontalHeaderLabels({QStringLiteral("Nome"), QStringLiteral("CPF")});
    grdMotoristas->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    grdMotoristas->setColumnWidth(1, 120);
    vm->addWidget(grdMotoristas);
    raiz->addWidget(mot, 1);
    // Stores a driver as soon as a cell is changed. Filling the grid raises this same signal, so
    // carregando_ must be set while carregarMotoristas works, or the loading itself would write to
    // the database.
    connect(grdMotoristas, &QTableWidget::cellChanged, this, [this](int r, int) {
        if (carregando_)
            return;
        // A cell nobody has typed in has no item at all, as in the blank last row, so the pointer
        // is tested before its text is read.
        const QString nome = grdMotoristas->item(r, 0) ? grdMotoristas->item(r, 0)->text().trimmed() : QString();
        const QString cpf = grdMotoristas->item(r, 1) ? documentos::SemPontuacao(grdMotoristas->item(r, 1)->text()) : QString();
        db::DataSet &m = *d_.qryMotorista;
        try {
            // Grid rows match dataset rows by position, and the blank row comes after them. With 2
            // stored drivers, rows 0 and 1 are edits and row 2 is a new one. An inactive dataset,
            // as with a carrier still being inserted, also means a new driver.
            if (r >= m.quantidade() || !m.ativo()) {
                // A CPF typed before the name waits in the grid; the driver is created when the
                // name arrives, and both cells are read then.
                if (nome.isEmpty())
                    return;
                NovoMotorista(nome, cpf);
            } else {
                m.irPara(r);
                m.editar();
                m.definir(QStringLiteral("NOME"), nome.left(50));
                m.definir(QStringLiteral("CPF"), cpf.left(11));
                m.gravar();
            }
        } catch (const std::exception &e) {
            TDialogo::Erro(QStringLiteral("Motorista"), QString::fromUtf8(e.what()));
        }
        // Reloading after success or failure makes the grid show what is stored, and adds a fresh
        // blank row below a driver just created.
        carregarMotoristas();
    });

    auto *rodape = CriarRodapeBS(this);
    BotaoNoRodape(rodape, QStringLiteral("F5 · Salvar"), QStringLiteral("Confere os campos e grava a transportadora"), fnGravar, [this] { Salvar(); });
    BotaoNoRodape(rodape, QStringLiteral("ESC · Sair"), QStringLiteral("Fecha sem gravar"), fnSair, [this] { Sair(false); });
    raiz->addWidget(rodape);

    // The activated signal comes from a user's choice and not from setCurrentIndex, so carregar
    // can select the type without running this again.
    connect(cbPessoa, &QComboBox::activated, this, [this] {
        recolher();
        aplicarMascara();
        edtCnpj->setFocus();
    });
    connect(btCnpj, &QPushButton::clicked, this, &TfrmCadTransp::BuscarCnpj);
    connect(btCep, &QPushButton::clicked, this, &TfrmCadTransp::BuscarCep);
    connect(edtApelido, &QLineEdit::editingFinished, this, [this] {
        recolher();
        // The helper receives the record and not the widgets, so the typed values are collected
        // first and the result is painted afterwards.
        nfe::PreencheApelido(*d_.qryTransp);
        carregar();
    });
    connect(cbCidade, &QComboBox::activated, this, [this] {
        edtIbge->setText(cbCidade->currentData().toString());
        // The state is the part after the last separator, so a city name that contains one still
        // works: "A - B - SP" gives "SP".
        const QString uf = cbCidade->currentText().section(QStringLiteral(" - "), -1);
        if (cbUF->findText(uf) >= 0)
            cbUF->setCurrentText(uf);
    });
    connect(edtIbge, &QLineEdit::editingFinished, this, [this] {
        // The combo keeps the city codes as int, so the typed text is converted before the search.
        // An unknown code leaves the current city selected.
        const int i = cbCidade->findData(edtIbge->text().trimmed().toInt());
        if (i >= 0)
            cbCidade->setCurrentIndex(i);
    });
}

TfrmCadTransp::~TfrmCadTransp() = default;

void TfrmCadTransp::aplicarMascara()
{
    // Changing the mask can clear or rearrange the content, so the text is kept and set again
    // under the new mask.
    const QString atual = edtCnpj->text();
    if (cbPessoa->currentText() == JURIDICA)
        edtCnpj->setInputMask(QStringLiteral(">NN.NNN.NNN/NNNN-99;_"));
    else
        edtCnpj->setInputMask(QStringLiteral("999.999.999-99;_"));
    edtCnpj->setText(atual);
    // An empty masked field still returns its separators, "..-" for a CPF, so they are stripped
    // before the test. The cursor then goes to the start, where typing must begin.
    if (documentos::SemPontuacao(edtCnpj->text()).remove(u'_').isEmpty())
        edtCnpj->setCursorPosition(0);
}

void TfrmCadTransp::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // The cities have to be in the combo before carregar runs, because it selects the record's
    // city by code.
    carregando_ = true;
    cbCidade->clear();
    try {
        db::Query q(d_.Conexao);
        q.exec(QStringLiteral("SELECT CODIGO, DESCRICAO, UF FROM CIDADE ORDER BY DESCRICAO"));
        // Each entry reads "name - UF" and carries the code as its data. The separator is part of
        // the contract: the state and the city name are cut out of this text again when a city is
        // chosen and when the record is collected.
        while (q.next())
            cbCidade->addItem(q.field(1).asString().trimmed() + QStringLiteral(" - ") + q.field(2).asString().trimmed(), int(q.field(0).asInt()));
        // If the read fails the form still opens, and carregar then adds the record's own city
        // when it has a name.
        q.close();
    } catch (const std::exception &) {
    }
    carregando_ = false;
    carregar();
    carregarMotoristas();
    db::DataSet &t = *d_.qryTransp;
    TLog::Info(CAD, t.inserindo() ? QStringLiteral("transportadora: cadastro novo") : QStringLiteral("transportadora: alteracao"),
               QStringLiteral("codigo=") + t.texto(QStringLiteral("CODIGO")));
    cbPessoa->setFocus();
}

// Paints the record into the widgets, replacing whatever was typed and not yet collected. The flag
// is a plain bool and is false on return, so a caller that needs it set must set it again after
// this call.
void TfrmCadTransp::carregar()
{
    carregando_ = true;
    const db::DataSet &t = *d_.qryTransp;
    cbPessoa->setCurrentIndex(cbPessoa->findText(t.texto(QStringLiteral("PESSOA")).trimmed()));
    // The mask depends on the person type selected just above, and it must be in place before the
    // document is set, or the text would be fitted to the previous type's mask.
    aplicarMascara();
    edtCnpj->setText(t.texto(QStringLiteral("CNPJ")).trimmed());
    edtIE->setText(t.texto(QStringLiteral("IE")).trimmed());
    edtCodigo->setText(t.texto(QStringLiteral("CODIGO")));
    edtNome->setText(t.texto(QStringLiteral("NOME")).trimmed());
    edtApelido->setText(t.texto(QStringLiteral("APELIDO")).trimmed());
    edtCep->setText(t.texto(QStringLiteral("CEP")).trimmed());
    edtEndereco->setText(t.texto(QStringLiteral("ENDERECO")).trimmed());
    edtNumero->setText(t.texto(QStringLiteral("NUMERO")).trimmed());
    edtBairro->setText(t.texto(QStringLiteral("BAIRRO")).trimmed());
    edtIbge->setText(t.nulo(QStringLiteral("COD_CIDADE")) ? QString() : t.texto(QStringLiteral("COD_CIDADE")));
    const int i = cbCidade->findData(int(t.inteiro(QStringLiteral("COD_CIDADE"))));
    cbCidade->setCurrentIndex(i);
    // A city missing from the table is added as an extra entry with the record's own name, state
    // and code; otherwise the combo would appear empty although the record has a city.
    if (i < 0 && !t.texto(QStringLiteral("CIDADE")).trimmed().isEmpty()) {
        cbCidade->addItem(t.texto(QStringLiteral("CIDADE")).trimmed() + QStringLiteral(" - ") + t.texto(QStringLiteral("UF")).trimmed(),
                          int(t.inteiro(QStringLiteral("COD_CIDADE"))));
        cbCidade->setCurrentIndex(cbCidade->count() - 1);
    }
    cbUF->setCurrentText(t.texto(QStringLiteral("UF")).trimmed());
    carregando_ = false;
}

// Copies the widgets into the record, without saving it. Outside edit or insert state it does
// nothing, so callers may run it without checking.
void TfrmCadTransp::recolher()
{
    db::DataSet &t = *d_.qryTransp;
    if (!t.emEdicao())
        return;
    // A masked field left blank returns separators, which must not be stored as a value. This
    // yields an empty string in that case, and otherwise the text without the mask's blank marks.
    auto texto = [](QLineEdit *e) {
        QString s = e->text();
        if (!e->inputMask().isEmpty() && !e->hasAcceptableInput() && documentos::SemPontuacao(s).remove(u'_').isEmpty())
            return QString();
        return s.remove(u'_').trimmed();
    };
    t.definir(QStringLiteral("PESSOA"), cbPessoa->currentText());
    const QString doc = texto(edtCnpj);
    // The document keeps the mask's separators when stored, unlike the CEP below, which is
    // stripped and cut to 8 characters. Code that needs the bare document strips it after reading,
    // as BuscarCnpj does.
    t.definir(QStringLiteral("CNPJ"), documentos::SemPontuacao(doc).isEmpty() ? QString() : doc.toUpper());
    t.definir(QStringLiteral("IE"), edtIE->text().trimmed());
    t.definir(QStringLiteral("NOME"), edtNome->text().trimmed());
    t.definir(QStringLiteral("APELIDO"), edtApelido->text().trimmed());
    t.definir(QStringLiteral("CEP"), documentos::SemPontuacao(texto(edtCep)).left(8));
    t.definir(QStringLiteral("ENDERECO"), edtEndereco->text().trimmed());
    t.definir(QStringLiteral("NUMERO"), edtNumero->text().trimmed());
    t.definir(QStringLiteral("BAIRRO"), edtBairro->text().trimmed());
    const int cidade = edtIbge->text().trimmed().toInt();
    // An empty or non-numeric code converts to 0, and that is stored as null and not as city 0.
    t.definir(QStringLiteral("COD_CIDADE"), cidade > 0 ? QVariant(cidade) : QVariant());
    // Drops the last part, the state, and keeps the rest: "A - B - SP" gives "A - B". With no city
    // selected the name already in the record stays.
    if (cbCidade->currentIndex() >= 0)
        t.definir(QStringLiteral("CIDADE"), cbCidade->currentText().section(QStringLiteral(" - "), 0, -2).left(45));
    t.definir(QStringLiteral("UF"), cbUF->currentText());
}

// Rebuilds the driver grid from the database. A carrier still being inserted gets just the blank
// row, and a driver dataset left open from another carrier is closed so that its rows are not
// taken for this one's.
void TfrmCadTransp::carregarMotoristas()
{
    carregando_ = true;
    db::DataSet &t = *d_.qryTransp;
    db::DataSet &m = *d_.qryMotorista;
    grdMotoristas->setRowCount(0);
    if (!t.inserindo() && !t.fim()) {
        m.Parametros.insert(QStringLiteral("CODIGO"), t.valor(QStringLiteral("CODIGO")));
        m.abrir();
        grdMotoristas->setRowCount(m.quantidade());
        for (int r = 0; r < m.quantidade(); ++r) {
            // Row r of the grid is row r of the dataset, and the cell handler relies on this order
            // to find the driver to edit.
            m.irPara(r);
            grdMotoristas->setItem(r, 0, new QTableWidgetItem(m.texto(QStringLiteral("NOME")).trimmed()));
            grdMotoristas->setItem(r, 1, new QTableWidgetItem(m.texto(QStringLiteral("CPF")).trimmed()));
        }
    } else if (m.ativo()) {
        m.fechar();
    }
    grdMotoristas->insertRow(grdMotoristas->rowCount());   // the row for a new driver
    carregando_ = false;
}

// Creates a driver for the carrier on screen and returns false when the helper refuses. The typed
// carrier data is collected first, since the helper is given the carrier record too.
bool TfrmCadTransp::NovoMotorista(const QString &nome, const QString &cpf)
{
    recolher();
    QString campo;
    db::DataSet &m = *d_.qryMotorista;
    if (!nfe::NovoMotorista(d_, *d_.qryTransp, m, campo)) {
        // On refusal the helper may name the field at fault; the cursor goes there and the grid
        // row is not stored.
        if (!campo.isEmpty())
            focar(campo);
        carregar();
        return false;
    }
    // The helper leaves the driver dataset ready to receive values, so name and CPF are set after
    // it and then posted. Both are cut, to 50 and 11 characters, because grid cells have no length
    // limit of their own.
    m.definir(QStringLiteral("NOME"), nome.left(50));
    m.definir(QStringLiteral("CPF"), cpf.left(11));
    m.gravar();
    TLog::Info(CAD, QStringLiteral("motorista gravado"), QStringLiteral("transportadora=") + d_.qryTransp->texto(QStringLiteral("CODIGO")));
    carregar();
    return true;
}

// Maps the column name reported by a helper to its widget. A name not in the table gives a null
// pointer and the focus stays where it is. COD_CIDADE leads to the code field and not to the city
// combo.
void TfrmCadTransp::focar(const QString &campo)
{
    const QHash<QString, QWidget *> w{{QStringLiteral("PESSOA"), cbPessoa}, {QStringLiteral("CNPJ"), edtCnpj}, {QStringLiteral("IE"), edtIE},
                                      {QStringLiteral("NOME"), edtNome}, {QStringLiteral("ENDERECO"), edtEndereco},
                                      {QStringLiteral("BAIRRO"), edtBairro}, {QStringLiteral("COD_CIDADE"), edtIbge}, {QStringLiteral("UF"), cbUF}};
    if (QWidget *x = w.value(campo))
        x->setFocus();
}

// Returns true when the form closes. With nothing in edit there is nothing to write, and it closes
// as accepted. A refusal or an error keeps the form open with the record still holding what was
// collected.
bool TfrmCadTransp::Salvar()
{
    db::DataSet &t = *d_.qryTransp;
    if (!t.emEdicao()) {
        done(QDialog::Accepted);
        return true;
    }
    recolher();
    QString campo;
    try {
        if (!nfe::GravaTransportadora(d_, t, campo)) {
            focar(campo);
            carregar();
            return false;
        }
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Transportadora"), QString::fromUtf8(e.what()));
        return false;
    }
    done(QDialog::Accepted);
    return true;
}

// The footer button leaves without the question, while Esc and closing the window ask first.
// Leaving cancels the pending edit, so the shared dataset does not keep half-typed values.
void TfrmCadTransp::Sair(bool perguntar)
{
    if (perguntar && !TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Tem Certeza de que deseja sair do cadastro de transportadoras?")))
        return;
    if (d_.qryTransp->emEdicao())
        d_.qryTransp->cancelar();
    // It must be done() and not reject(), because reject() is overridden to call this method and
    // the two would call each other without end.
    done(QDialog::Rejected);
}

// QDialog sends the window's close button through reject() as well, so that path gets the same
// question, and answering no keeps the form open.
void TfrmCadTransp::reject() { Sair(true); }

// Fills the carrier from a CNPJ search. The number is read from the record, so recolher has to run
// first. An individual, or no type chosen, is turned away before the number is checked or looked
// up.
void TfrmCadTransp::BuscarCnpj()
{
    recolher();
    db::DataSet &t = *d_.qryTransp;
    if (cbPessoa->currentText() != JURIDICA) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Não é possivel buscar informações de pessoas físicas!"));
        return;
    }
    const QString digitos = documentos::SemPontuacao(t.texto(QStringLiteral("CNPJ"))).toUpper();
    const QString erro = documentos::ValidarCNPJ(digitos);
    if (!erro.isEmpty()) {
        TDialogo::Erro(QStringLiteral("CNPJ"), erro);
        return;
    }
    TLog::Passo(CAD, QStringLiteral("transportadora: busca de CNPJ"), digitos);
    try {
        TDMRotinas r(ConfigConsultaCNPJDoSistema(d_));
        if (!r.BuscaCNPJ(digitos))
            return;
        // The values go in by position, so their order must follow the struct. This search brings
        // no city code, hence the final 0.
        nfe::TEnderecoTransp e{r.Pessoa.razao, r.Pessoa.logradouro, r.Pessoa.numero, r.Pessoa.bairro, r.Pessoa.municipio, r.Pessoa.uf,
                               r.Pessoa.cep, 0};
        nfe::AplicaEndereco(d_, t, e, true);
        carregar();
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Falha"), QString::fromUtf8(e.what()));
    }
}

// Fills the address from the CEP. Collecting first matters here because carregar repaints the
// whole form at the end, and a name or number typed but not collected would be lost.
void TfrmCadTransp::BuscarCep()
{
    recolher();
    TLog::Passo(CAD, QStringLiteral("transportadora: busca de CEP"), edtCep->text());
    try {
        const cep::ClienteCep cliente(vuk::ConfigCepDoSistema(d_));
        const auto r = cliente.Buscar(cep::NormalizarCep(edtCep->text()));
        if (r.isEmpty()) {
            TDialogo::Informar(QStringLiteral("Nada encontrado"), QStringLiteral("Nenhum Endereço encontrado"));
            return;
        }
        // When the search returns several addresses the first one is used.
        const cep::EnderecoCep &a = r.front();
        // Name and number stay empty because a CEP does not supply them. The trim removes the
        // leading space left when the street type is empty, and a city code that is not a number
        // becomes 0.
        nfe::TEnderecoTransp e{{}, (a.tipoLogradouro + u' ' + a.logradouro).trimmed(), {}, a.bairro, a.cidade, a.uf, a.cep, a.ibge.toInt()};
        nfe::AplicaEndereco(d_, *d_.qryTransp, e, false);
        carregar();
    } catch (const std::exception &e) {
        TLog::Erro(CAD, QStringLiteral("transportadora: busca de CEP"), QString::fromUtf8(e.what()));
        TDialogo::Erro(QStringLiteral("Falha"), QString::fromUtf8(e.what()));
    }
}

void TfrmCadTransp::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_F5: Salvar(); return;
    case Qt::Key_Escape: Sair(true); return;
    case Qt::Key_F2:
        if (edtCnpj->hasFocus())
            BuscarCnpj();
        else if (edtCep->hasFocus())
            BuscarCep();
        return;
    // Enter moves to the next field. Passing it to QDialog would press the default button instead,
    // so it is handled here even when the driver grid has the focus and nothing moves.
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!grdMotoristas->hasFocus())
            focusNextChild();
        return;
    default: QDialog::keyPressEvent(e);
    }
}

// ============================================================================ list

TfrmTransportadora::TfrmTransportadora(TDados &dados, QWidget *parent) : QWidget(parent), d_(dados)
{
    setObjectName(QStringLiteral("TfrmTransportadora"));
    setWindowTitle(QStringLiteral("Transportadores"));
    // A QWidget with a parent would be drawn inside it; this flag gives it a window of its own.
    setWindowFlag(Qt::Window, parent != nullptr);
    resize(1000, 560);
    auto *raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->addWidget(CriarCabecalhoBS(this, QStringLiteral("Transportadores"), QStringLiteral("Transportadoras e motoristas da empresa.")));
    auto *corpo = new QVBoxLayout;
    corpo->setContentsMargins(12, 6, 12, 6);
    lblLocalizar = new QLabel(QStringLiteral("F6 | Localizar "), this);
    corpo->addWidget(lblLocalizar);
    edtPesquisa = new QLineEdit(this);
    edtPesquisa->setObjectName(QStringLiteral("edtPesquisa"));
    edtPesquisa->setPlaceholderText(QStringLiteral("Digite aqui sua pesquisa"));
    edtPesquisa->setMaxLength(35);
    // The filter sees keys before the search box does, which lets the arrows move the grid row
    // while the typing focus stays here.
    edtPesquisa->installEventFilter(this);
    corpo->addWidget(edtPesquisa);
    grade = new TGradeBS(this);
    modelo_ = new db::QueryModel(d_.Conexao, this);
    grade->setSelectionBehavior(QAbstractItemView::SelectRows);
    grade->setSelectionMode(QAbstractItemView::SingleSelection);
    grade->setEditTriggers(QAbstractItemView::NoEditTriggers);
    corpo->addWidget(grade, 1);
    abaStatus = new QTabBar(this);
    abaStatus->addTab(QStringLiteral("Todos"));
    abaStatus->addTab(QStringLiteral("Ativos"));
    abaStatus->addTab(QStringLiteral("Inativos"));
    corpo->addWidget(abaStatus);
    raiz->addLayout(corpo, 1);
    auto *rodape = CriarRodapeBS(this);
    btNovo = BotaoNoRodape(rodape, QStringLiteral("F2 | Novo"), QStringLiteral("Cadastra uma transportadora"), fnNovo, [this] { Novo(); });
    btAlterar = BotaoNoRodape(rodape, QStringLiteral("F3 | Alterar"), QStringLiteral("Altera a transportadora da linha"), fnEditar, [this] { Alterar(); });
    btImprimir = BotaoNoRodape(rodape, QStringLiteral("F4 | Imprimir"), QStringLiteral("Imprime a lista"), fnImprimir, [this] { Imprimir(); });
    btAtualizar = BotaoNoRodape(rodape, QStringLiteral("F5 | Atualizar"), QStringLiteral("Lê a lista de novo"), fnAtualizar, [this] { Atualizar(); });
    btFechar = BotaoNoRodape(rodape, QStringLiteral("Fechar"), QStringLiteral("Fecha a lista"), fnSair, [this] { close(); });
    raiz->addWidget(rodape);

    try {
        // Without a menu name from the session the rights are read under the default entry. A
        // supervisor gets both rights whatever the table says.
        const QString menu = d_.aMenu.isEmpty() ? QStringLiteral("MnMotorista") : d_.aMenu;
        const TDireitosTela r = LerDireitosTela(d_, menu, objectName());
        PodeIncluir = r.incluir || d_.eSupervisor;
        PodeEditar = r.editar || d_.eSupervisor;
    } catch (const std::exception &e) {
        TLog::Erro(CAD, QStringLiteral("direitos da lista de transportadoras"), QString::fromUtf8(e.what()));
    }
    // Hiding a button does not disable its shortcut key, so Novo and Alterar test the same flags
    // again. The footer is arranged after the visibility is settled.
    btNovo->setVisible(PodeIncluir);
    btAlterar->setVisible(PodeEditar);
    ArrumarRodape(rodape);

    connect(edtPesquisa, &QLineEdit::textChanged, this, [this](const QString &t) {
        // Setting the upper-case text would raise this signal again and load the list twice, so
        // signals are blocked meanwhile. setText also sends the cursor to the end, which would
        // disturb typing in the middle of a word, so its position is restored.
        if (t != t.toUpper()) {
            const QSignalBlocker b(edtPesquisa);
            const int p = edtPesquisa->cursorPosition();
            edtPesquisa->setText(t.toUpper());
            edtPesquisa->setCursorPosition(p);
        }
        Carregar();
    });
    connect(abaStatus, &QTabBar::currentChanged, this, [this] { Carregar(); });
    connect(grade->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int s) { OrdenarPor(s); });
    connect(grade, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &i) {
        if (!i.isValid())
            return;
        if (ModoEscolha) {
            idtransport = codigoAtual();
            close();
            return;
        }
        if (PodeEditar)
            Alterar();
    });
    // Performs the first load. The model has no columns yet, so 0 is taken directly as the
    // position in the column table.
    OrdenarPor(0);
}

TfrmTransportadora::~TfrmTransportadora() = default;

int TfrmTransportadora::Linhas() const { return modelo_->rowCount(); }

// Returns 0 when no row is current, and abrirRegistro treats that as nothing to open.
int TfrmTransportadora::codigoAtual() const
{
    const QModelIndex i = grade->currentIndex();
    return i.isValid() ? modelo_->value(i.row(), QStringLiteral("CODIGO")).toInt() : 0;
}

// Runs the query again from the sort column, the search text and the status tab. It is called on
// every change of the search text, and a failure goes to the log without a message to the user.
void TfrmTransportadora::Carregar()
{
    bool porParte = false;
    try {
        // The setting is read again at each load, so a change in the company record takes effect
        // at once. An empty value counts as no.
        porParte = d_.Conexao.scalar(QStringLiteral("SELECT PESQUISA_POR_PARTE FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), d_.idEmpresa}})
                       .toString()
                       .trimmed() == u"S";
        const nfe::TConsultaTransportadoras c =
            nfe::MontaListaTransportadoras(FColuna, edtPesquisa->text(), abaStatus->currentIndex(), d_.idEmpresa, porParte);
        modelo_->setQuery(c.sql, c.parametros);
        // The model is attached once; attaching it again would replace the grid's selection model
        // and reset the view.
        if (grade->model() != modelo_)
            grade->setModel(modelo_);
        QStringList visiveis;
        for (const auto &c2 : nfe::kColunasTransportadora)
            visiveis << QLatin1String(c2[0]);
        for (int i = 0; i < modelo_->columnCount(); ++i)
            grade->setColumnHidden(i, !visiveis.contains(modelo_->fieldName(i)));
        // Headers are set again on every load, which removes the ">>" from the previous sort
        // column. Columns are placed from left to right: when column k moves, places 0 to k - 1
        // are already settled, and coming from the right it does not disturb them.
        for (int k = 0; k < 7; ++k) {
            const int col = modelo_->columnOf(QLatin1String(nfe::kColunasTransportadora[k][0]));
            if (col >= 0) {
                modelo_->setHeader(col, (k == FColuna ? QStringLiteral(">>") : QString()) + QString::fromUtf8(nfe::kColunasTransportadora[k][1]));
                grade->horizontalHeader()->moveSection(grade->horizontalHeader()->visualIndex(col), k);
            }
        }
        if (modelo_->rowCount() > 0 && !grade->currentIndex().isValid())
            grade->selectRow(0);
    } catch (const std::exception &e) {
        TLog::Erro(CAD, QStringLiteral("lista de transportadoras"), QString::fromUtf8(e.what()));
    }
}

// Makes a column both the sort order and the search field, clears the search text and reloads.
void TfrmTransportadora::OrdenarPor(int coluna)
{
    int k = coluna;
    // A header click gives the position in the query, which can differ from the position in the
    // column table, so the two are matched by field name. If the query returns CODIGO third, index
    // 2 is translated to the place CODIGO has in the table. A field not in the table is ignored.
    if (modelo_->columnCount() > 0 && coluna >= 0 && coluna < modelo_->columnCount()) {
        const QString nome = modelo_->fieldName(coluna);
        k = -1;
        for (int i = 0; i < 7; ++i)
            if (nome == QLatin1String(nfe::kColunasTransportadora[i][0]))
                k = i;
        if (k < 0)
            return;
    }
    FColuna = std::clamp(k, 0, 6);
    {
        // Clearing the box would trigger a load of its own; blocked, it leaves the single load
        // below.
        const QSignalBlocker b(edtPesquisa);
        edtPesquisa->clear();
    }
    lblLocalizar->setText(QStringLiteral("F6 | Localizar <<") + QString::fromUtf8(nfe::kColunasTransportadora[FColuna][1]) + QStringLiteral(">>"));
    Carregar();
    edtPesquisa->setFocus();
}

// Opens the form over the shared record. The record must be in edit or insert state before the
// form runs, because in any other state recolher does nothing and Salvar closes without writing.
void TfrmTransportadora::abrirRegistro(bool novo)
{
    db::DataSet &t = *d_.qryTransp;
    if (novo) {
        nfe::PreparaNovaTransportadora(d_, t);
    } else {
        const int codigo = codigoAtual();
        if (codigo <= 0)
            return;
        t.definirSQL(QStringLiteral("SELECT * FROM TRANSPORTADORA WHERE CODIGO = :CODIGO"));
        t.Parametros.insert(QStringLiteral("CODIGO"), codigo);
        t.abrir();
        // The row may have been removed since the list was loaded, and then there is no record to
        // edit.
        if (t.vazio())
            return;
        t.editar();
    }
    {
        TfrmCadTransp f(d_, this);
        f.exec();
    }
    // Whatever way the form was closed, a record still in edit is cancelled here so that the next
    // use of the dataset starts clean.
    if (t.emEdicao())
        t.cancelar();
    Atualizar();
    edtPesquisa->setFocus();
}

void TfrmTransportadora::Novo()
{
    if (!PodeIncluir)
        return;
    abrirRegistro(true);
}

void TfrmTransportadora::Alterar()
{
    if (!PodeEditar || modelo_->rowCount() == 0)
        return;
    abrirRegistro(false);
}

// Reloads and returns to the same carrier by its code, since an edited name or a new record can
// shift the rows. If the code is no longer listed, the selection made by the load stays.
void TfrmTransportadora::Atualizar()
{
    const int atual = codigoAtual();
    Carregar();
    for (int r = 0; r < modelo_->rowCount(); ++r)
        if (modelo_->value(r, QStringLiteral("CODIGO")).toInt() == atual) {
            grade->selectRow(r);
            break;
        }
}

void TfrmTransportadora::Imprimir()
{
    if (modelo_->rowCount() == 0) {
        TDialogo::Informar(QStringLiteral("Nada encontrado"), QStringLiteral("Informações não encontradas!"));
        return;
    }
    try {
        relatorio::TRelatorio rel;
        // The layout is looked up beside the executable, so printing does not depend on the
        // current working directory.
        rel.carregar(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Relatorio/RelTransportadora.xml")));
        bool porParte = false;
        const nfe::TConsultaTransportadoras c =
            nfe::MontaListaTransportadoras(FColuna, edtPesquisa->text(), abaStatus->currentIndex(), d_.idEmpresa, porParte);
        // The report runs its own query and does not read the grid, so it reflects the database at
        // the moment of printing.
        rel.definirDados(QStringLiteral("transportadoras"), relatorio::TTabela::daConsulta(d_.Conexao, c.sql, c.parametros));
        rel.definirDados(QStringLiteral("empresa"), relatorio::TTabela::daConsulta(d_.Conexao, QStringLiteral("SELECT RAZAO, CNPJ FROM EMPRESA WHERE CODIGO = :E"),
                                                                                  {{QStringLiteral("E"), d_.idEmpresa}}));
        rel.definirVariavel(QStringLiteral("PARAMETRO"),
                            nfe::ParametroListaTransportadoras(abaStatus->tabText(abaStatus->currentIndex()), edtPesquisa->text(), FColuna));
        rel.visualizar(this, QStringLiteral("Transportadoras"));
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Imprimir"), QString::fromUtf8(e.what()));
    }
}

void TfrmTransportadora::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    edtPesquisa->setFocus();
    // Widths depend on the real size of the grid, so they are set on showing and not in the
    // constructor. The shares add up to 94 percent: a 1000 pixel viewport gives 50, 250, 210, 100,
    // 100, 190 and 40, leaving 60 free.
    const int w = grade->viewport()->width();
    const int partes[] = {5, 25, 21, 10, 10, 19, 4};
    for (int k = 0; k < 7; ++k) {
        const int col = modelo_->columnOf(QLatin1String(nfe::kColunasTransportadora[k][0]));
        if (col >= 0)
            grade->setColumnWidth(col, w * partes[k] / 100);
    }
}

bool TfrmTransportadora::eventFilter(QObject *o, QEvent *e)
{
    if (o == edtPesquisa && e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        // While searching by the first column, printable characters other than digits are
        // swallowed. Backspace and the arrows pass, as their text is not printable or is empty.
        if (FColuna == 0 && !k->text().isEmpty() && k->text().at(0).isPrint() && !k->text().at(0).isDigit())
            return true;
        if ((k->key() == Qt::Key_Down || k->key() == Qt::Key_Up) && modelo_->rowCount() > 0) {
            // The clamp stops at both ends: with 3 rows, Down on row 2 asks for 3 and stays on 2.
            // With no current row the count starts from 0.
            const int r = std::clamp((grade->currentIndex().isValid() ? grade->currentIndex().row() : 0) + (k->key() == Qt::Key_Down ? 1 : -1), 0,
                                     modelo_->rowCount() - 1);
            grade->selectRow(r);
            return true;
        }
        // Outside picker mode Enter is left to the box, which passes it on to keyPressEvent below,
        // where it moves the focus.
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && ModoEscolha && modelo_->rowCount() > 0) {
            idtransport = codigoAtual();
            close();
            return true;
        }
    }
    return QWidget::eventFilter(o, e);
}

void TfrmTransportadora::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_F2: Novo(); return;
    case Qt::Key_F3: Alterar(); return;
    case Qt::Key_F4: Imprimir(); return;
    case Qt::Key_F5: Atualizar(); return;
    case Qt::Key_F6: edtPesquisa->setFocus(); return;
    case Qt::Key_Escape: close(); return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (ModoEscolha && modelo_->rowCount() > 0) {
            // The code must be stored before close(), because closeEvent emits fechada during that
            // call and a listener may read idtransport right then.
            idtransport = codigoAtual();
            close();
            return;
        }
        focusNextChild();
        return;
    default: QWidget::keyPressEvent(e);
    }
}

void TfrmTransportadora::closeEvent(QCloseEvent *e)
{
    // The signal is sent on closing with or without a choice, so a listener cannot take it as
    // proof that a carrier was picked.
    QWidget::closeEvent(e);
    emit fechada();
}
