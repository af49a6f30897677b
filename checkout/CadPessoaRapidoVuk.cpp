/*
 * Keeps one PESSOA row in a hash keyed by column name, lets the form change it in memory, and
 * writes it back when the operator saves. Abrir chooses between edit and insertion and takes a
 * snapshot. The Saiu* handlers and BuscarCep then change Linha and leave the table alone, and
 * Gravar checks the row and sends the INSERT or UPDATE. The free functions hold the rules that
 * need no form state. estado_ ties the steps together: Gravar writes nothing until Abrir has run,
 * and a completed Gravar or a confirmed Sair returns it to Navegando.
 */
#include "CadPessoaRapidoVuk.h"

#include "platform/crypt/Segredo.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "base/dialogo/Dialogo.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <utility>

namespace vuk {

namespace {

// Abrir trims these columns when they hold text, and the UPDATE in Gravar writes exactly this
// list. A field added to the form must be added here too, or its change is lost on an existing
// customer; an insert sends the whole of Linha instead.
const QStringList kColunasForm{QStringLiteral("RAZAO"), QStringLiteral("ENDERECO"), QStringLiteral("BAIRRO"),
                               QStringLiteral("CEP"), QStringLiteral("CODMUN"), QStringLiteral("MUNICIPIO"),
                               QStringLiteral("FANTASIA"), QStringLiteral("NUMERO"), QStringLiteral("CELULAR1"),
                               QStringLiteral("COMPLEMENTO"), QStringLiteral("UF")};

// A missing key and a null both come back as an empty string, so callers can test for blank
// without checking the key first.
QString txt(const QVariantHash &l, const char *c) { return l.value(QLatin1String(c)).toString(); }

// Drops punctuation and spaces: "(11) 5555-0000" becomes "1155550000".
QString soDigitos(const QString &s)
{
    QString r;
    for (QChar ch : s)
        if (ch.isDigit())
            r += ch;
    return r;
}

} // namespace

// Nothing is written to PESSOA here. The keys later become the column list of the INSERT in
// Gravar, so each one must be a real column name.
QVariantHash PessoaRapidaPadrao(TDados &d, int empresa)
{
    QVariantHash l;
    l[QStringLiteral("CODIGO")] = d.ProximoCodigoGerador(QStringLiteral("PESSOA"), QStringLiteral("CODIGO"), QStringLiteral("GEN_PESSOA_ID"));
    l[QStringLiteral("EMPRESA")] = empresa;
    l[QStringLiteral("TIPO")] = QStringLiteral("FÍSICA");
    l[QStringLiteral("CNPJ")] = QStringLiteral("000.000.000-00");
    l[QStringLiteral("IE")] = QString();
    for (const char *c : {"ATIVO", "CLI"})
        l[QLatin1String(c)] = QStringLiteral("S");
    for (const char *c : {"FORN", "FAB", "FUN", "ADM", "CCF", "SPC", "TRAN", "FATURA", "CHEQUE"})
        l[QLatin1String(c)] = QStringLiteral("N");
    l[QStringLiteral("ISENTO")] = QStringLiteral("2");
    l[QStringLiteral("LIMITE")] = QVariant::fromValue(db::Decimal());
    l[QStringLiteral("SALARIO")] = QVariant::fromValue(db::Decimal());
    db::Query q(d.Conexao);
    q.exec(QStringLiteral("SELECT UF, CIDADE, ID_CIDADE FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), empresa}});
    // Without a company row these three keys stay absent, and the required-field check then asks
    // for the city and the state.
    if (q.next()) {
        l[QStringLiteral("UF")] = q.field(QStringLiteral("UF")).asString().trimmed();
        l[QStringLiteral("MUNICIPIO")] = q.field(QStringLiteral("CIDADE")).asString().trimmed();
        // A null city code stays null instead of turning into 0.
        l[QStringLiteral("CODMUN")] = q.field(QStringLiteral("ID_CIDADE")).isNull() ? QVariant() : QVariant(int(q.field(QStringLiteral("ID_CIDADE")).asInt()));
    }
    l[QStringLiteral("DT_CADASTRO")] = QDate::currentDate();
    return l;
}

// The order of the table decides which warning appears, one at a time: with NUMERO and CEP both
// blank, the answer is "Digite o NÚMERO!". FANTASIA is not listed because Gravar fills it from the
// name.
QString CampoObrigatorioFaltando(const QVariantHash &l)
{
    static const std::pair<const char *, const char *> obrigatorios[] = {
        {"RAZAO", "Digite o NOME!"},       {"ENDERECO", "Digite o ENDEREÇO!"},   {"NUMERO", "Digite o NÚMERO!"},
        {"BAIRRO", "Digite o BAIRRO!"},    {"MUNICIPIO", "Digite o MUNICIPIO!"}, {"CEP", "Digite o CEP!"},
        {"UF", "Digite o UF!"}};
    for (const auto &[coluna, texto] : obrigatorios)
        if (txt(l, coluna).trimmed().isEmpty())
            return QString::fromUtf8(texto);
    return {};
}

// Excluding `codigo` keeps a customer being edited from matching its own stored row.
bool NomeJaCadastrado(TDados &d, const QString &nome, int codigo)
{
    db::Query q(d.Conexao);
    q.exec(QStringLiteral("SELECT FIRST 1 CODIGO FROM PESSOA WHERE RAZAO = :N AND CODIGO <> :C"),
           {{QStringLiteral("N"), nome}, {QStringLiteral("C"), codigo}});
    return q.next();
}

bool AplicarEndereco(QVariantHash &l, const QVector<cep::EnderecoCep> &achados,
                     const std::function<int(const QString &, const QString &)> &ibgeDaCidade)
{
    if (achados.isEmpty())
        return false;
    const auto &e = achados.first();
    // The trim removes the joining space when the street type or the street itself comes empty.
    l[QStringLiteral("ENDERECO")] = (e.tipoLogradouro + QLatin1Char(' ') + e.logradouro).trimmed().toUpper();
    l[QStringLiteral("BAIRRO")] = e.bairro.toUpper();
    l[QStringLiteral("COMPLEMENTO")] = e.complemento.toUpper();
    l[QStringLiteral("MUNICIPIO")] = e.cidade.toUpper();
    bool ok = false;
    // An empty or non-numeric IBGE text leaves `ok` false, and CODMUN becomes 0.
    const int ibge = e.ibge.trimmed().toInt(&ok);
    l[QStringLiteral("CODMUN")] = ok ? ibge : 0;
    l[QStringLiteral("UF")] = e.uf.toUpper();
    // Calling an empty std::function would throw, hence the test. A look-up answer of 0 or less
    // keeps the code that came with the address.
    if (ibgeDaCidade) {
        const int daCidade = ibgeDaCidade(e.cidade.toUpper(), e.uf.toUpper());
        if (daCidade > 0)
            l[QStringLiteral("CODMUN")] = daCidade;
    }
    return true;
}

TCadPessoaRapido::TCadPessoaRapido(TDados &d) : d_(d) {}

void TCadPessoaRapido::Abrir(int codigo, const QString &celular)
{
    db::Query q(d_.Conexao);
    q.exec(QStringLiteral("SELECT * FROM PESSOA WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}});
    Linha.clear();
    if (q.next()) {
        // The whole row is copied, including columns the form does not show. Nulls become invalid
        // variants, so they stay distinct from empty text.
        for (int i = 0; i < q.fieldCount(); ++i) {
            const db::Field f = q.field(i);
            Linha.insert(f.name(), f.isNull() ? QVariant() : f.value());
        }
        // The type test leaves numbers and nulls as they are; toString would turn them into text.
        for (const auto &c : kColunasForm)
            if (Linha.value(c).typeId() == QMetaType::QString)
                Linha[c] = Linha[c].toString().trimmed();
        estado_ = Estado::Edicao;
    } else {
        Linha = PessoaRapidaPadrao(d_, d_.idEmpresa);
        Linha[QStringLiteral("CELULAR1")] = soDigitos(celular);
        estado_ = Estado::Insercao;
    }
    // Taken after the trims and defaults, so Sair brings back the row as the form first showed it.
    original_ = Linha;
}

void TCadPessoaRapido::SaiuDoApelido()
{
    // Cut to 50 characters: a 60-character name gives its first 50.
    if (Editando() && txt(Linha, "FANTASIA").trimmed().isEmpty())
        Linha[QStringLiteral("FANTASIA")] = txt(Linha, "RAZAO").left(50);
}

void TCadPessoaRapido::SaiuDaCidade(int codMun)
{
    db::Query q(d_.Conexao);
    q.exec(QStringLiteral("SELECT DESCRICAO FROM CIDADE WHERE CODIGO = :C"), {{QStringLiteral("C"), codMun}});
    // An unknown code leaves MUNICIPIO as it was; CODMUN is not touched here.
    if (q.next())
        Linha[QStringLiteral("MUNICIPIO")] = q.field(0).asString().trimmed();
}

void TCadPessoaRapido::BuscarCep(const cep::ClienteCep &cliente)
{
    QVector<cep::EnderecoCep> achados;
    // A failed look-up is logged, shown and ends here, with Linha unchanged.
    try {
        achados = cliente.Buscar(txt(Linha, "CEP"));
    } catch (const std::exception &e) {
        TLog::Aviso(QStringLiteral("VUK"), QStringLiteral("busca de CEP"), QString::fromUtf8(e.what()));
        TDialogo::Erro(QStringLiteral("Falha"), QString::fromUtf8(e.what()));
        return;
    }
    if (!AplicarEndereco(Linha, achados, [this](const QString &cidade, const QString &uf) {
            return d_.BuscaCodigoIbge(cidade, uf);
        })) {
        TDialogo::Informar(QStringLiteral("Nada encontrado"), QStringLiteral("Nenhum Endereço encontrado"));
    }
}

// The duplicate-name question comes before the required fields, so an operator may confirm the
// name and still be sent back to fill something in. Database errors are not caught here.
bool TCadPessoaRapido::Gravar()
{
    if (!Editando())
        return true;
    const int codigo = Linha.value(QStringLiteral("CODIGO")).toInt();
    if (NomeJaCadastrado(d_, txt(Linha, "RAZAO"), codigo)
        && !TDialogo::Confirmar(QStringLiteral("Confirmação"),
                                QStringLiteral("Já existe pessoa cadastrada com este NOME!\r\nDeseja Continuar?")))
        return false;
    const QString falta = CampoObrigatorioFaltando(Linha);
    // FANTASIA is required by the table: a nickname field never visited takes the name, as
    // leaving it blank does.
    if (falta.isEmpty() && txt(Linha, "FANTASIA").trimmed().isEmpty())
        Linha[QStringLiteral("FANTASIA")] = txt(Linha, "RAZAO").left(50);
    if (!falta.isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), falta);
        return false;
    }
    if (Inserindo()) {
        // The code was taken from the generator when the row was opened; a writer that bypassed
        // the generator and took it meanwhile makes the insert try again with a fresh one.
        bool primeiro = true;
        // The first function supplies a code and the second inserts the row under it.
        const int novo = d_.InserirComCodigoNovo(
            [&]() {
                // std::exchange returns the old value and stores false: the first call gives the
                // code already shown, later calls draw a new one.
                if (std::exchange(primeiro, false))
                    return codigo;
                return d_.ProximoCodigoGerador(QStringLiteral("PESSOA"), QStringLiteral("CODIGO"), QStringLiteral("GEN_PESSOA_ID"));
            },
            [this](int cod) {
                // Must precede the loop, which reads the code from Linha together with the other
                // columns.
                Linha[QStringLiteral("CODIGO")] = cod;
                QStringList cols, pars;
                QVariantHash valores;
                // Names and parameters are built in the same pass, so they match whatever order
                // the hash has: CODIGO and RAZAO give "(CODIGO,RAZAO) VALUES (:CODIGO,:RAZAO)".
                // The keys go into the SQL text itself, so they must be column names and not typed
                // text.
                for (auto it = Linha.cbegin(); it != Linha.cend(); ++it) {
                    cols << it.key();
                    pars << QLatin1Char(':') + it.key();
                    valores.insert(it.key(), it.value());
                }
                db::Query q(d_.Conexao);
                q.exec(QStringLiteral("INSERT INTO PESSOA (%1) VALUES (%2)").arg(cols.join(QLatin1Char(',')), pars.join(QLatin1Char(','))),
                       valores);
            });
        Linha[QStringLiteral("CODIGO")] = novo;
    } else {
        // CODIGO appears in the WHERE clause and not among the assignments, so an edit cannot
        // renumber the customer.
        QStringList sets;
        QVariantHash valores{{QStringLiteral("CODIGO"), codigo}};
        for (const auto &c : kColunasForm) {
            sets << c + QStringLiteral(" = :") + c;
            valores.insert(c, Linha.value(c));
        }
        db::Query q(d_.Conexao);
        q.exec(QStringLiteral("UPDATE PESSOA SET %1 WHERE CODIGO = :CODIGO").arg(sets.join(QStringLiteral(", "))), valores);
    }
    d_.Transacao().commit();
    // Logged before estado_ changes, because Inserindo() tells "novo" from "alterado".
    TLog::Info(QStringLiteral("VUK"), QStringLiteral("cadastro rapido de cliente"),
               QStringLiteral("codigo=%1 %2").arg(Linha.value(QStringLiteral("CODIGO")).toInt()).arg(Inserindo() ? QStringLiteral("novo") : QStringLiteral("alterado")));
    // Reached after the commit; an exception earlier leaves the form still editing, with the typed
    // values in Linha.
    estado_ = Estado::Navegando;
    return true;
}

bool TCadPessoaRapido::Sair()
{
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Tem Certeza de que deseja sair da tela?")))
        return false;
    Linha = original_;
    estado_ = Estado::Navegando;
    return true;
}

cep::ConfigCep ConfigCepDoSistema(TDados &d)
{
    cep::ConfigCep c;
    db::Query q(d.Conexao);
    q.exec(QStringLiteral("SELECT FIRST 1 CEP_URL, CEP_CHAVE FROM VENDAS_PARAMETROS"));
    // With no parameter row, address and key keep the defaults of ConfigCep.
    if (q.next()) {
        c.endereco = q.field(QStringLiteral("CEP_URL")).asString().trimmed();
        // Kept encrypted like the other secrets of the sale parameters (a plain one is read too).
        c.chave = cripto::revelarSegredo(q.field(QStringLiteral("CEP_CHAVE")).asString().trimmed());
    }
    // A private or test service signed by its own CA: EnderecosCep.ini beside the program names
    // the CA file ([Cep] CAConfiavel), as EnderecosPix.ini and EnderecosSefaz.ini do for theirs.
    const QString ini = QDir(d.PastaPrograma()).filePath(QStringLiteral("EnderecosCep.ini"));
    if (QFileInfo::exists(ini))
        c.caConfiavel = QSettings(ini, QSettings::IniFormat).value(QStringLiteral("Cep/CAConfiavel")).toString().trimmed();
    return c;
}

} // namespace vuk
