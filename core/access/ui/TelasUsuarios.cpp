/*
 * Lets the staff manage logins, screen rights and their own password in three dialogs. Each dialog
 * gathers input and redraws, while the rules and the writing lie in the usuarios and permissoes
 * functions. TFrmUsuarios switches between a list page and an edit page, and codigo_ says which
 * user a save belongs to, with 0 for a new one. TfrmPermissoes writes each click at once and then
 * reloads its table from the database, so the ticks show what is stored. Reads close their query
 * and commit before the screen waits for the user.
 */
#include "core/access/ui/TelasUsuarios.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/access/DireitosTela.h"
#include "core/access/Usuarios.h"
#include "core/data/Dados.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableWidget>

namespace {

// Without focus the buttons stay out of the Tab order, so Enter, which moves to the next field,
// does not stop on them, and a click leaves the cursor in its field.
QPushButton *botao(const QString &t, QWidget *pai)
{
    auto *b = new QPushButton(t, pai);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

QLineEdit *senhaEdit(QWidget *pai)
{
    auto *e = new QLineEdit(pai);
    e->setEchoMode(QLineEdit::Password);
    e->setMaxLength(64);  // stored as the hash: the same limit on both boxes
    return e;
}

} // namespace

// ---------------------------------------------------------------- users

TFrmUsuarios::TFrmUsuarios(TDados &dados, bool primeiroUsuario, QWidget *parent)
    : QDialog(parent), dados_(dados), primeiro_(primeiroUsuario)
{
    // More than a label: modoLista passes this name to LerDireitosTela, so changing it changes
    // what the rights are looked up by.
    setObjectName(QStringLiteral("TFrmUsuarios"));
    setWindowTitle(QStringLiteral("Usuários"));
    setMinimumSize(860, 580);
    auto *raiz = new QVBoxLayout(this);
    auto *titulo = new QLabel(QStringLiteral("<b style='font-size:15pt'>Usuários</b>"), this);
    lbSub_ = new QLabel(this);
    raiz->addWidget(titulo);
    raiz->addWidget(lbSub_);
    // Page 0 is the list and page 1 the edit form. Recarregar and keyPressEvent test these
    // numbers, so the pages must be added in this order.
    paginas_ = new QStackedWidget(this);
    // The first column holds the user's code as text, and Alterar and Excluir turn it back into a
    // number; keep it first.
    lista = new QTableWidget(0, 4, this);
    lista->setHorizontalHeaderLabels({QStringLiteral("Código"), QStringLiteral("Situação"), QStringLiteral("Usuário"), QStringLiteral("Perfil")});
    lista->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lista->setSelectionBehavior(QAbstractItemView::SelectRows);
    lista->setSelectionMode(QAbstractItemView::SingleSelection);
    lista->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    // Goes through Alterar and not straight to the form, so a double click obeys the same right as
    // the button.
    connect(lista, &QTableWidget::cellDoubleClicked, this, [this] { Alterar(); });
    paginas_->addWidget(lista);
    auto *edicao = new QWidget(this);
    auto *colunas = new QHBoxLayout(edicao);
    auto *acesso = new QFormLayout();
    // The fields take the width of their column (the style's default may keep them at their hint).
    acesso->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    acesso->addRow(new QLabel(QStringLiteral("<b>ACESSO</b>"), edicao));
    edtLogin = new QLineEdit(edicao);
    edtLogin->setMaxLength(50);
    edtSenha = senhaEdit(edicao);
    edtRepete = senhaEdit(edicao);
    edtSenhaApp = senhaEdit(edicao);
    acesso->addRow(QStringLiteral("Usuário"), edtLogin);
    acesso->addRow(QStringLiteral("Senha"), edtSenha);
    acesso->addRow(QStringLiteral("Repita a senha"), edtRepete);
    acesso->addRow(QStringLiteral("Senha do app Força de Vendas"), edtSenhaApp);
    lbErro = new QLabel(edicao);
    lbErro->setStyleSheet(QStringLiteral("color:#c62828;font-weight:bold"));
    lbErro->setWordWrap(true);
    for (QLineEdit *e : {edtLogin, edtSenha, edtRepete, edtSenhaApp})
        e->setMinimumWidth(200);
    acesso->addRow(lbErro);
    auto *perfil = new QFormLayout();
    perfil->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // The explanations wrap in their column instead of widening it over the fields.
    auto nota = [edicao](const QString &t) {
        auto *l = new QLabel(t, edicao);
        l->setWordWrap(true);
        return l;
    };
    perfil->addRow(new QLabel(QStringLiteral("<b>PERFIL</b>"), edicao));
    cbVendedor = new QComboBox(edicao);
    perfil->addRow(QStringLiteral("Vendedor padrão"), cbVendedor);
    ckAtivo = new QCheckBox(QStringLiteral("Usuário ativo"), edicao);
    ckSupervisor = new QCheckBox(QStringLiteral("É supervisor"), edicao);
    perfil->addRow(ckAtivo);
    perfil->addRow(ckSupervisor);
    perfil->addRow(nota(QStringLiteral("O supervisor autoriza cancelamento de item, desconto acima do limite e sangria.")));
    perfil->addRow(new QLabel(QStringLiteral("<b>PERMISSÕES</b>"), edicao));
    ckCopiar = new QCheckBox(QStringLiteral("Copiar as permissões de outro usuário"), edicao);
    perfil->addRow(ckCopiar);
    perfil->addRow(nota(QStringLiteral("Sem marcar, o usuário novo nasce enxergando tudo e você ajusta depois em Acesso > Permissões.")));
    cbCopiar = new QComboBox(edicao);
    perfil->addRow(QStringLiteral("Copiar de qual usuário"), cbCopiar);
    // Hides the label together with the box. It can only work after addRow has put cbCopiar in the
    // layout.
    perfil->setRowVisible(cbCopiar, false);
    connect(ckCopiar, &QCheckBox::toggled, this, [perfil, this](bool v) { perfil->setRowVisible(cbCopiar, v); });
    colunas->addLayout(acesso, 1);
    colunas->addLayout(perfil, 1);
    paginas_->addWidget(edicao);
    raiz->addWidget(paginas_, 1);
    auto *rodape = new QHBoxLayout();
    btNovo_ = botao(QStringLiteral("F2 · Novo"), this);
    btAlterar_ = botao(QStringLiteral("F3 · Alterar"), this);
    btExcluir_ = botao(QStringLiteral("F4 · Excluir"), this);
    btGravar_ = botao(QStringLiteral("F10 · Gravar"), this);
    btVoltar_ = botao(QStringLiteral("ESC · Voltar"), this);
    btSair_ = botao(QStringLiteral("ESC · Sair"), this);
    connect(btNovo_, &QPushButton::clicked, this, &TFrmUsuarios::Novo);
    connect(btAlterar_, &QPushButton::clicked, this, &TFrmUsuarios::Alterar);
    connect(btExcluir_, &QPushButton::clicked, this, &TFrmUsuarios::Excluir);
    connect(btGravar_, &QPushButton::clicked, this, &TFrmUsuarios::Gravar);
    connect(btVoltar_, &QPushButton::clicked, this, &TFrmUsuarios::Voltar);
    connect(btSair_, &QPushButton::clicked, this, &QDialog::reject);
    // All six sit in the footer, and the two mode methods choose which are seen. The two ESC
    // buttons take turns: exactly one of them is visible in either mode.
    for (auto *b : {btNovo_, btAlterar_, btExcluir_, btGravar_, btVoltar_, btSair_})
        rodape->addWidget(b);
    rodape->addStretch();
    raiz->addLayout(rodape);

    // The salespeople of the active company and the users to copy from.
    db::Query q(dados_.Conexao);
    q.exec(QStringLiteral("SELECT CODIGO, NOME FROM VENDEDORES WHERE EMPRESA = :ID ORDER BY NOME"), {{QStringLiteral("ID"), dados_.idEmpresa}});
    // The name is what the person sees; the code travels as item data and is what Gravar sends.
    while (q.next())
        cbVendedor->addItem(q.field(1).asString().trimmed(), int(q.field(0).asInt()));
    q.close();
    // Needed before the branch, because the first-user path goes straight to the form and would
    // otherwise find the box of users to copy from unfilled.
    Recarregar();
    if (primeiro_)
        Novo();
    else
        modoLista();
}

void TFrmUsuarios::Recarregar()
{
    // Rebuilds the table and the copy box from one read, so both list the same users. The selected
    // row is lost on the way.
    lista->setRowCount(0);
    cbCopiar->clear();
    int ativos = 0;
    db::Query q(dados_.Conexao);
    q.exec(QStringLiteral("SELECT CODIGO, ATIVO, LOGIN, SUPERVISOR FROM USUARIOS ORDER BY LOGIN"));
    while (q.next()) {
        const int r = lista->rowCount();
        lista->insertRow(r);
        const bool ativo = q.field(1).asString().trimmed() == QLatin1String("S");
        ativos += ativo ? 1 : 0;
        lista->setItem(r, 0, new QTableWidgetItem(QString::number(q.field(0).asInt())));
        lista->setItem(r, 1, new QTableWidgetItem(ativo ? QStringLiteral("ATIVO") : QStringLiteral("INATIVO")));
        lista->setItem(r, 2, new QTableWidgetItem(q.field(2).asString().trimmed()));
        lista->setItem(r, 3, new QTableWidgetItem(q.field(3).asString().trimmed() == QLatin1String("S") ? QStringLiteral("SUPERVISOR")
                                                                                                          : QStringLiteral("OPERADOR")));
        cbCopiar->addItem(q.field(2).asString().trimmed(), int(q.field(0).asInt()));
    }
    q.close();
    // Ends the transaction the read ran in, so none stays open while the person looks at the list.
    dados_.Conexao.commit();
    // Adding the first item to an empty combo selects it. Going back to -1 keeps anyone from
    // copying the rights of whoever comes first by name.
    cbCopiar->setCurrentIndex(-1);
    // On the edit page the line under the title says what is being edited, so the counts are
    // written only while the list shows.
    if (paginas_->currentIndex() == 0)
        lbSub_->setText(QStringLiteral("%1 usuário(s), %2 ativo(s). Quem entra no sistema, e o que cada um pode fazer.").arg(lista->rowCount()).arg(ativos));
}

void TFrmUsuarios::modoLista()
{
    // The page changes before Recarregar runs, otherwise the counts would not be written.
    paginas_->setCurrentIndex(0);
    // The rights are read on each return to the list. A button hidden here also blocks its key and
    // the double click, because Novo, Alterar and Excluir test its visibility.
    const TDireitosTela direitos = LerDireitosTela(dados_, QStringLiteral("MnUsuarios"), objectName());
    btNovo_->setVisible(direitos.incluir);
    btAlterar_->setVisible(direitos.editar);
    btExcluir_->setVisible(direitos.excluir);
    btGravar_->setVisible(false);
    btVoltar_->setVisible(false);
    btSair_->setVisible(true);
    Recarregar();
    lista->setFocus();
}

void TFrmUsuarios::modoEdicao(const QString &subtitulo)
{
    lbErro->clear();
    // Called once the fields are filled, since it ends by giving the person the focus on the
    // login.
    paginas_->setCurrentIndex(1);
    btNovo_->setVisible(false);
    btAlterar_->setVisible(false);
    btExcluir_->setVisible(false);
    btGravar_->setVisible(true);
    // The first user has no list to go back to, so ESC leaves the dialog instead.
    btVoltar_->setVisible(!primeiro_);
    btSair_->setVisible(primeiro_);
    lbSub_->setText(subtitulo);
    edtLogin->setFocus();
}

void TFrmUsuarios::Novo()
{
    // A widget does not count as visible until its window is shown. The constructor calls this
    // method before that, so the first user must pass without the button test.
    if (!primeiro_ && !btNovo_->isVisible())
        return;
    codigo_ = 0;
    edtLogin->clear();
    edtSenha->clear();
    edtRepete->clear();
    edtSenhaApp->clear();
    // Offers the first salesperson, or nothing when the company has none; Gravar then sends 0.
    cbVendedor->setCurrentIndex(cbVendedor->count() > 0 ? 0 : -1);
    ckAtivo->setChecked(true);
    // Without a supervisor nobody could grant rights later, so the first user starts as one and
    // the box is locked below.
    ckSupervisor->setChecked(primeiro_);
    // Only a supervisor sets the profile; the first user is always an active supervisor.
    ckAtivo->setEnabled(!primeiro_ && dados_.eSupervisor);
    ckSupervisor->setEnabled(!primeiro_ && dados_.eSupervisor);
    ckCopiar->setChecked(false);
    cbCopiar->setCurrentIndex(-1);
    modoEdicao(QStringLiteral("Novo usuário."));
}

void TFrmUsuarios::Alterar()
{
    const int r = lista->currentRow();
    // Also leaves when no row is selected, where the current row is -1 and item() would give null.
    if (!btAlterar_->isVisible() || r < 0)
        return;
    codigo_ = lista->item(r, 0)->text().toInt();
    db::Query q(dados_.Conexao);
    // The form is filled from the database and not from the table, which may be older and lacks
    // the salesperson.
    q.exec(QStringLiteral("SELECT LOGIN, SUPERVISOR, ATIVO, FK_VENDEDOR FROM USUARIOS WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo_}});
    // If the user was deleted after the list was read, there is no row and the list page stays.
    if (!q.next())
        return;
    edtLogin->setText(q.field(0).asString().trimmed());
    ckSupervisor->setChecked(q.field(1).asString().trimmed() == QLatin1String("S"));
    ckAtivo->setChecked(q.field(2).asString().trimmed() != QLatin1String("N"));
    // findData gives -1 for a salesperson that is not among those of the active company, and the
    // box then shows nothing.
    cbVendedor->setCurrentIndex(cbVendedor->findData(int(q.field(3).asInt())));
    q.close();
    // Stored passwords are never brought to the screen; the boxes start empty in both modes.
    edtSenha->clear();
    edtRepete->clear();
    edtSenhaApp->clear();
    // Only a supervisor changes the profile, and never on the own account.
    const bool pode = dados_.eSupervisor && codigo_ != dados_.idUsuario;
    ckAtivo->setEnabled(pode);
    ckSupervisor->setEnabled(pode);
    ckCopiar->setChecked(false);
    cbCopiar->setCurrentIndex(-1);
    modoEdicao(QStringLiteral("Alterando o usuário ") + edtLogin->text() + QLatin1Char('.'));
}

bool TFrmUsuarios::Gravar()
{
    // The last refusal leaves the screen before the save (which takes a moment) starts.
    lbErro->clear();
    // Draws at once. A normal update would wait for the event loop, which does not run until the
    // save returns.
    lbErro->repaint();
    usuarios::Edicao e;
    e.codigo = codigo_;
    e.login = edtLogin->text();
    e.senha = edtSenha->text();
    e.repetida = edtRepete->text();
    e.senhaApp = edtSenhaApp->text();
    // With nothing selected the data is invalid and toInt gives 0, so 0 stands for no salesperson.
    e.vendedor = cbVendedor->currentData().toInt();
    e.supervisor = ckSupervisor->isChecked();
    e.ativo = ckAtivo->isChecked();
    e.copiar = ckCopiar->isChecked();
    // May still hold a user after the box was unticked, because hiding the row does not clear it;
    // copiar tells whether it counts.
    e.copiarDe = cbCopiar->currentData().toInt();
    const usuarios::Resultado r = usuarios::Gravar(dados_, e, primeiro_);
    if (!r.gravou) {
        lbErro->setText(r.erro);
        QWidget *foco = nullptr;
        // The rules name the field at fault and this maps the name to its control: "REPETIDA" puts
        // the cursor in the second password box. A name not listed leaves the focus where it is.
        if (r.foco == QLatin1String("LOGIN"))
            foco = edtLogin;
        else if (r.foco == QLatin1String("SENHA"))
            foco = edtSenha;
        else if (r.foco == QLatin1String("REPETIDA"))
            foco = edtRepete;
        else if (r.foco == QLatin1String("ATIVO"))
            foco = ckAtivo;
        else if (r.foco == QLatin1String("SUPERVISOR"))
            foco = ckSupervisor;
        if (foco)
            foco->setFocus();
        return false;
    }
    // e.codigo still holds what was sent, so 0 marks a user just created. The notice is for new
    // users only; a change goes back to the list in silence.
    if (e.codigo <= 0) {
        TDialogo::Informar(QStringLiteral("Usuário criado"), QStringLiteral("Feche o sistema, abra novamente e faça login com o novo usuário."));
        if (primeiro_) {
            // Ends the dialog with the accepted result, while leaving by ESC gives the rejected
            // one, so the two can be told apart.
            accept();
            return true;
        }
    }
    modoLista();
    return true;
}

void TFrmUsuarios::Excluir()
{
    const int r = lista->currentRow();
    if (!btExcluir_->isVisible() || r < 0)
        return;
    // The table is read again only after a deletion took place, so a refusal keeps the selected
    // row.
    if (usuarios::Excluir(dados_, lista->item(r, 0)->text().toInt()))
        Recarregar();
}

void TFrmUsuarios::Voltar()
{
    if (primeiro_)
        reject();
    else
        modoLista();
}

void TFrmUsuarios::keyPressEvent(QKeyEvent *e)
{
    // The function keys follow the page: F2, F3 and F4 belong to the list and F10 to the form. On
    // the other page they are swallowed, so F2 cannot wipe a form that is half filled.
    const bool listando = paginas_->currentIndex() == 0;
    switch (e->key()) {
    case Qt::Key_F2:
        if (listando)
            Novo();
        return;
    case Qt::Key_F3:
        if (listando)
            Alterar();
        return;
    case Qt::Key_F4:
        if (listando)
            Excluir();
        return;
    case Qt::Key_F10:
        if (!listando)
            Gravar();
        return;
    case Qt::Key_Escape:
        if (listando)
            reject();
        else
            Voltar();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // In the form Enter works like Tab. It must not reach QDialog, which would answer it by
        // pressing its default button.
        if (listando && lista->hasFocus())
            Alterar();
        else
            focusNextChild();
        return;
    default:
        QDialog::keyPressEvent(e);
    }
}

// ---------------------------------------------------------------- rights

TfrmPermissoes::TfrmPermissoes(TDados &dados, QWidget *parent) : QDialog(parent), dados_(dados)
{
    setObjectName(QStringLiteral("TfrmPermissoes"));
    setWindowTitle(QStringLiteral("Controle de Permissões"));
    resize(980, 600);
    auto *raiz = new QHBoxLayout(this);
    usuarios = new QListWidget(this);
    usuarios->setMaximumWidth(220);
    raiz->addWidget(usuarios);
    auto *direita = new QVBoxLayout();
    abas = new QTabBar(this);
    // Tab 0 has no group, so a tab's group number is its index minus one: -1 means all screens,
    // and tab 3 stands for PAI 2.
    abas->addTab(QStringLiteral("Todos"));
    db::Query q(dados_.Conexao);
    // The order by PAI is what ties a tab to its group. The index arithmetic holds only while the
    // level 0 rows number their PAI from 0 without gaps.
    q.exec(QStringLiteral("SELECT TELA FROM TELAS WHERE NIVEL = 0 ORDER BY PAI"));
    // Drops the first two characters of the stored name and shows the rest as the caption.
    while (q.next())
        abas->addTab(q.field(0).asString().trimmed().mid(2));
    q.close();
    q.exec(QStringLiteral("SELECT CODIGO, LOGIN FROM USUARIOS ORDER BY LOGIN"));
    while (q.next()) {
        auto *i = new QListWidgetItem(q.field(1).asString().trimmed(), usuarios);
        // The code goes with the item, so the click handlers and CarregarDireitos need not search
        // by login.
        i->setData(Qt::UserRole, int(q.field(0).asInt()));
    }
    q.close();
    dados_.Conexao.commit();
    direita->addWidget(abas);
    auto *marcas = new QHBoxLayout();
    marcas->addStretch();
    // These titles, permissoes::kColunas and the four right fields read in CarregarDireitos must
    // keep one order, because a single index serves all three.
    const char *titulos[4] = {"Ver", "Incluir", "Editar", "Excluir"};
    for (int i = 0; i < 4; ++i) {
        colunas[i] = new QCheckBox(QString::fromLatin1(titulos[i]), this);
        marcas->addWidget(colunas[i]);
        // The clicked signal fires for the person's clicks and not for setChecked, so ticking a
        // box from code would write nothing.
        connect(colunas[i], &QCheckBox::clicked, this, [this, i](bool marcado) {
            auto *u = usuarios->currentItem();
            if (!u)
                return;
            // Applies the tick to a whole column for the selected user, limited to the group of
            // the current tab, or with -1 to all screens.
            permissoes::MarcarColuna(dados_, u->data(Qt::UserRole).toInt(), abas->currentIndex() - 1, QLatin1String(permissoes::kColunas[i]), marcado);
            CarregarDireitos();
        });
    }
    direita->addLayout(marcas);
    direitos = new QTableWidget(0, 5, this);
    direitos->setHorizontalHeaderLabels({QStringLiteral("Tela"), QStringLiteral("Ver"), QStringLiteral("Incluir"), QStringLiteral("Editar"),
                                         QStringLiteral("Excluir")});
    direitos->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    direitos->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The cells are not checkable by themselves, so the click is handled here. Column 0 is the
    // screen name and is ignored; column 3, Editar, uses kColunas[2].
    connect(direitos, &QTableWidget::cellClicked, this, [this](int r, int c) {
        auto *u = usuarios->currentItem();
        if (!u || c < 1)
            return;
        permissoes::Alternar(dados_, u->data(Qt::UserRole).toInt(), direitos->item(r, 0)->data(Qt::UserRole).toInt(),
                             QLatin1String(permissoes::kColunas[c - 1]));
        CarregarDireitos();
        // The reload empties the table and loses the current cell. User and tab are unchanged, so
        // the same row is taken again and the keyboard position stays.
        direitos->setCurrentCell(r, c);
    });
    direita->addWidget(direitos, 1);
    auto *reiniciar = new QPushButton(QStringLiteral("Aplicar e Reiniciar"), this);
    connect(reiniciar, &QPushButton::clicked, this, [this] {
        if (!TDialogo::Confirmar(QStringLiteral("Reiniciar o sistema"), QStringLiteral("As novas permissões só passam a valer depois que o sistema reabre."),
                                 {}, QString(), QStringLiteral("Reiniciar agora"), QStringLiteral("Depois")))
            return;
        // A failure here is only logged; the program still closes, since the person has already
        // agreed to it.
        try {
            dados_.AtualizaTerminal();
        } catch (const std::exception &e) {
            TLog::Erro(QStringLiteral("Permissoes"), QStringLiteral("atualiza terminal"), QString::fromUtf8(e.what()));
        }
        // Set before the dialog closes, so that code running after it already sees that the
        // program is ending.
        dados_.vFechaPrograma = true;
        accept();
        QCoreApplication::quit();
    });
    direita->addWidget(reiniciar, 0, Qt::AlignRight);
    raiz->addLayout(direita, 1);
    // Connected only now, when the tabs and the table exist. Adding the first tab earlier would
    // otherwise have called CarregarDireitos with no table to fill.
    connect(usuarios, &QListWidget::currentRowChanged, this, &TfrmPermissoes::CarregarDireitos);
    connect(abas, &QTabBar::currentChanged, this, &TfrmPermissoes::CarregarDireitos);
    if (usuarios->count() > 0)
        usuarios->setCurrentRow(0);
}

void TfrmPermissoes::CarregarDireitos()
{
    // Emptied before the user test, so with nobody selected the table stays blank instead of
    // showing the previous user's rights.
    direitos->setRowCount(0);
    auto *u = usuarios->currentItem();
    if (!u)
        return;
    db::Query q(dados_.Conexao);
    // The left join keeps a right whose screen is no longer in TELAS; an inner join would hide it.
    q.exec(QStringLiteral("SELECT P.FKTELA, T.NOME, T.PAI, P.VISUALIZAR, P.INCLUIR, P.EDITAR, P.EXCLUIR FROM PEMISSOES P "
                          "LEFT JOIN TELAS T ON T.CODIGO = P.FKTELA WHERE P.FKUSUARIO = :FK ORDER BY T.NOME"),
           {{QStringLiteral("FK"), u->data(Qt::UserRole)}});
    const int pai = abas->currentIndex() - 1;
    while (q.next()) {
        // Rows of other groups are skipped here and not in the SQL, so one query serves all tabs.
        if (pai >= 0 && int(q.field(2).asInt()) != pai)
            continue;
        const int r = direitos->rowCount();
        direitos->insertRow(r);
        auto *nome = new QTableWidgetItem(q.field(1).asString().trimmed());
        // Stored on the name cell because the click handler takes the screen code from column 0 of
        // the clicked row.
        nome->setData(Qt::UserRole, int(q.field(0).asInt()));
        direitos->setItem(r, 0, nome);
        for (int c = 0; c < 4; ++c) {
            auto *i = new QTableWidgetItem();
            // Fields 3 to 6 are the four rights, shown one column after the name: field 5, EDITAR,
            // lands in column 3. Anything other than "S" shows as unticked.
            i->setCheckState(q.field(3 + c).asString().trimmed() == QLatin1String("S") ? Qt::Checked : Qt::Unchecked);
            // Leaves out the checkable flag, so a click cannot flip the tick before the database
            // has the change.
            i->setFlags(Qt::ItemIsEnabled);
            direitos->setItem(r, c + 1, i);
        }
    }
    q.close();
    dados_.Conexao.commit();
}

// ---------------------------------------------------------------- password change

TFrmTrocaSenha::TFrmTrocaSenha(TDados &dados, QWidget *parent) : QDialog(parent), dados_(dados)
{
    setObjectName(QStringLiteral("TFrmTrocaSenha"));
    setWindowTitle(QStringLiteral("Nova Senha"));
    auto *f = new QFormLayout(this);
    // Current password, new one and confirmation, handed to TrocarSenha in this order.
    Edit1 = senhaEdit(this);
    Edit2 = senhaEdit(this);
    Edit3 = senhaEdit(this);
    f->addRow(QStringLiteral("Senha Atual"), Edit1);
    f->addRow(QStringLiteral("Nova Senha"), Edit2);
    f->addRow(QStringLiteral("Confirmar"), Edit3);
    auto *b = new QHBoxLayout();
    auto *gravar = botao(QStringLiteral("F10 | Alterar"), this);
    auto *sair = botao(QStringLiteral("Esc | Sair"), this);
    connect(gravar, &QPushButton::clicked, this, &TFrmTrocaSenha::Gravar);
    // Names the override of this class, so the button asks for confirmation just as Esc does.
    connect(sair, &QPushButton::clicked, this, &TFrmTrocaSenha::reject);
    b->addWidget(gravar);
    b->addWidget(sair);
    f->addRow(b);
}

bool TFrmTrocaSenha::Gravar()
{
    // On a refusal the dialog stays open with the typed text, so it can be corrected.
    if (!usuarios::TrocarSenha(dados_, Edit1->text(), Edit2->text(), Edit3->text()))
        return false;
    QDialog::accept();
    return true;
}

void TFrmTrocaSenha::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_F10) {
        Gravar();
        return;
    }
    // Keeps Enter from pressing the default button of the dialog; it only moves to the next field,
    // and F10 or the button saves.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        focusNextChild();
        return;
    }
    // Esc goes on to QDialog, which calls the virtual reject and so reaches the question below.
    QDialog::keyPressEvent(e);
}

void TFrmTrocaSenha::reject()
{
    // If the answer is no, nothing is called and the dialog stays. A successful change leaves
    // through accept and is not asked.
    if (TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Tem Certeza de que deseja sair da tela?")))
        QDialog::reject();
}
