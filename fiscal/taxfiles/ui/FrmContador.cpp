/*
 * Connects the accountant records to the shared register form: listing, editing, saving and
 * printing. linhas() keeps the records it found in lista_, and both preencherLinha() and
 * impressao() read them from there, so the list has to stay in step with the rows shown. One
 * record at a time is edited in atual_: preencherNovo() or preencherLinha() sets it, mostrar()
 * copies it to the fields, and gravar() copies the fields back and passes it to
 * sped::GravarContador.
 */
#include "fiscal/taxfiles/ui/FrmContador.h"

#include "core/data/Dados.h"

#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Typed in upper case, as every field of the form.
QLineEdit *campo(QWidget *pai, int tamanho)
{
    auto *e = new QLineEdit(pai);
    e->setMaxLength(tamanho);
    // textEdited comes only from the user's typing, not from setText(), so replacing the text in
    // this handler does not call it again.
    QObject::connect(e, &QLineEdit::textEdited, e, [e](const QString &t) {
        if (t != t.toUpper()) {
            // setText() moves the cursor to the end. Typing "b" between A and C gives "AbC" with
            // the cursor at 2; without the restore it would jump to 3.
            const int pos = e->cursorPosition();
            e->setText(t.toUpper());
            e->setCursorPosition(pos);
        }
    });
    return e;
}

} // namespace

TfrmContador::TfrmContador(TDados &dados, QWidget *parent)
    : TFormCadastroAuxiliar(dados, QStringLiteral("Contadores"), QStringLiteral("MnContador"), QStringLiteral("TfrmContador"),
                            {QStringLiteral("Código"), QStringLiteral("Nome")}, parent)
{
    setObjectName(QStringLiteral("frmContador"));
    btnImprimir->setVisible(true);
    btnSalvar->setText(QStringLiteral("F5 | Gravar"));
    btnCancelar->setText(QStringLiteral("Esc | Sair"));
    edtCodigo = new QLineEdit(this);
    edtCodigo->setReadOnly(true);
    edtCodigo->setFocusPolicy(Qt::NoFocus);
    edtNome = campo(this, 50);
    edtCpf = campo(this, 11);
    edtCep = new QLineEdit(this);
    // The separators belong to text(), so the digits 01234567 are read back by gravar() as
    // "01.234-567".
    edtCep->setInputMask(QStringLiteral("99.999-999;_"));
    edtEndereco = campo(this, 50);
    edtNumero = campo(this, 10);
    edtBairro = campo(this, 40);
    cbCidade = new QComboBox(this);
    cbUf = new QComboBox(this);
    // The blank entry at index 0 means no state; mostrar() falls back to it.
    cbUf->addItem(QString());
    cbUf->addItems(sped::UfsContador());
    edtCrc = campo(this, 10);
    edtEmail = campo(this, 70);
    edtFone = campo(this, 12);
    formulario->addRow(QStringLiteral("Código"), edtCodigo);
    formulario->addRow(QStringLiteral("Nome"), edtNome);
    formulario->addRow(QStringLiteral("CPF"), edtCpf);
    formulario->addRow(QStringLiteral("CEP"), edtCep);
    formulario->addRow(QStringLiteral("Endereço"), edtEndereco);
    formulario->addRow(QStringLiteral("Número"), edtNumero);
    formulario->addRow(QStringLiteral("Bairro"), edtBairro);
    formulario->addRow(QStringLiteral("Cidade"), cbCidade);
    formulario->addRow(QStringLiteral("UF"), cbUf);
    formulario->addRow(QStringLiteral("CRC"), edtCrc);
    formulario->addRow(QStringLiteral("Email"), edtEmail);
    formulario->addRow(QStringLiteral("Fone"), edtFone);
    CarregarCidades();
}

void TfrmContador::CarregarCidades()
{
    // clear() drops the selection, so the chosen city's code is kept first and looked up again
    // afterwards. The code is used because positions may shift when the list is read again.
    const QVariant atual = cbCidade->currentData();
    cbCidade->clear();
    // Code 0 stands for no city: gravar() stores it in CodMun and impressao() prints it as a null.
    cbCidade->addItem(QString(), 0);
    for (const sped::TCidadeContador &c : sped::ListarCidades(d_.Conexao))
        cbCidade->addItem(c.Descricao + QStringLiteral(" - ") + c.Uf, c.Codigo);
    const int i = cbCidade->findData(atual);
    cbCidade->setCurrentIndex(i < 0 ? 0 : i);
}

void TfrmContador::showEvent(QShowEvent *e)
{
    CarregarCidades();
    TFormCadastroAuxiliar::showEvent(e);
    lblLocalizar->setText(QStringLiteral("F6 | Localizar <<%1>>").arg(coluna_ == 0 ? QStringLiteral("Código") : QStringLiteral("Nome")));
}

QVector<QStringList> TfrmContador::linhas(const cadastros::TBusca &b)
{
    // Row i of the result is lista_[i]. Sorting or filtering only one of the two would make
    // preencherLinha() open another accountant.
    lista_ = sped::ListarContadores(d_, b);
    QVector<QStringList> r;
    for (const sped::TContador &c : lista_)
        r.push_back({QString::number(c.Codigo), c.Nome});
    return r;
}

void TfrmContador::mostrar(const sped::TContador &c)
{
    edtCodigo->setText(QString::number(c.Codigo));
    edtNome->setText(c.Nome);
    edtCpf->setText(c.Cpf);
    edtCep->setText(c.Cep);
    edtEndereco->setText(c.Endereco);
    edtNumero->setText(c.Numero);
    edtBairro->setText(c.Bairro);
    // findData() gives -1 for a city that is not in the list, and the blank entry is selected
    // instead; the state below works the same way.
    const int cidade = cbCidade->findData(c.CodMun);
    cbCidade->setCurrentIndex(cidade < 0 ? 0 : cidade);
    const int uf = cbUf->findText(c.Uf);
    cbUf->setCurrentIndex(uf < 0 ? 0 : uf);
    edtCrc->setText(c.Crc);
    edtEmail->setText(c.Email);
    edtFone->setText(c.Fone);
    edtNome->setFocus();
}

void TfrmContador::preencherNovo()
{
    atual_ = sped::NovoContador(d_);
    mostrar(atual_);
}

void TfrmContador::preencherLinha(int i)
{
    // value() returns a default record for an index out of range, where operator[] would not check
    // it.
    atual_ = lista_.value(i);
    // The record takes the current user before it is edited, so a save carries that user and not
    // the one read from the list.
    atual_.Usuario = d_.idUsuario;
    mostrar(atual_);
}

bool TfrmContador::gravar(bool novo)
{
    // Upper case is applied again because text placed by mostrar() never passes through the typing
    // handler. Members of atual_ without a field here, such as Empresa, keep the values they were
    // loaded with.
    atual_.Nome = edtNome->text().toUpper();
    atual_.Cpf = edtCpf->text();
    atual_.Cep = edtCep->text();
    atual_.Endereco = edtEndereco->text().toUpper();
    atual_.Numero = edtNumero->text().toUpper();
    atual_.Bairro = edtBairro->text().toUpper();
    atual_.CodMun = cbCidade->currentData().toInt();
    atual_.Uf = cbUf->currentText();
    atual_.Crc = edtCrc->text().toUpper();
    atual_.Email = edtEmail->text().toUpper();
    atual_.Fone = edtFone->text().toUpper();
    sped::TCampoContador foco = sped::TCampoContador::Nenhum;
    // On refusal foco tells which field to return to; anything other than Cpf leads to the name.
    if (!sped::GravarContador(d_, atual_, novo, &foco)) {
        (foco == sped::TCampoContador::Cpf ? edtCpf : edtNome)->setFocus();
        return false;
    }
    return true;
}

TFormCadastroAuxiliar::TImpressao TfrmContador::impressao() const
{
    TImpressao p{QStringLiteral("RelContador.xml"), QStringLiteral("frxDBContador"),
                 relatorio::TTabela({QStringLiteral("CODIGO"), QStringLiteral("NOME"), QStringLiteral("CPF"), QStringLiteral("CRC"),
                                     QStringLiteral("ENDERECO"), QStringLiteral("NUMERO"), QStringLiteral("BAIRRO"), QStringLiteral("CEP"),
                                     QStringLiteral("COD_MUN"), QStringLiteral("UF"), QStringLiteral("FONE"), QStringLiteral("EMAIL"),
                                     QStringLiteral("FK_EMPRESA"), QStringLiteral("FK_USUARIO")}),
                 {{QStringLiteral("EMITIDO"), QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm"))}}};
    // The values follow the order of the 14 column names above, so a column added there needs its
    // value at the same position here. The rows are those of the last search held in lista_.
    for (const sped::TContador &c : lista_)
        p.Linhas.adicionar({c.Codigo, c.Nome, c.Cpf, c.Crc, c.Endereco, c.Numero, c.Bairro, c.Cep,
                            c.CodMun > 0 ? QVariant(c.CodMun) : QVariant(), c.Uf, c.Fone, c.Email, c.Empresa, c.Usuario});
    return p;
}
