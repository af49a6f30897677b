/*
 * Checks and saves one person's registration, held in the data set p_ that the methods read and
 * write directly, so the screen and these rules share a single record. Field-exit methods and the
 * CNPJ and postal-code searches fill fields in the record while it is being edited. Gravar and
 * GravarAntesDeDetalhe then send it through Conferir before posting and committing. A refusal
 * arrives in one of two ways: false after a dialog, or a std::runtime_error carrying the message,
 * so callers of Conferir, Gravar and BuscarCNPJ must handle exceptions too.
 */
#include "registers/CadPessoa.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "checkout/CadPessoaRapidoVuk.h"
#include "core/data/Dados.h"
#include "platform/db/DataSet.h"
#include "registers/ConsultaCNPJ.h"
#include "registers/Documentos.h"

#include <QRegularExpression>
#include <stdexcept>

namespace pessoas {

// UTF-8 bytes, so read them with QString::fromUtf8; Latin-1 would garble the accents.
const char *const kTiposPessoa[2] = {"FÍSICA", "JURÍDICA"};
const char *const kUFs[27] = {"AC", "AL", "AM", "AP", "BA", "CE", "DF", "ES", "GO", "MA", "MG", "MS", "MT", "PA",
                              "PB", "PE", "PI", "PR", "RJ", "RN", "RO", "RR", "RS", "SC", "SE", "SP", "TO"};

namespace {

// Conferir and BuscarCNPJ compare TIPO with this exactly, accent and capitals included, so it must
// stay equal to kTiposPessoa[1].
const QString kJuridica = QStringLiteral("JURÍDICA");

// The text travels in the exception as UTF-8, which is why the handlers in this class rebuild it
// with QString::fromUtf8.
void recusar(const QString &texto) { throw std::runtime_error(texto.toStdString()); }

} // namespace

// Whatever is not JURÍDICA, a blank type included, gets the CPF mask.
QString MascaraDocumento(const QString &tipo)
{
    return tipo.trimmed().toUpper() == kJuridica ? QStringLiteral(">AA.AAA.AAA/AAAA-99;_") : QStringLiteral("999.999.999-99;_");
}

// Turns typed money into plain text with a decimal point: "R$ 1.234,56" loses the symbol and the
// space, splits into "1234" and "56", and leaves valor as "1234.56". Use valor only when the
// result is true; erro may be null.
bool LerLimite(const QString &texto, QString &valor, QString *erro)
{
    QString t = texto.trimmed();
    t.remove(QStringLiteral("R$")).remove(QLatin1Char(' '));
    // A blank field, or the currency symbol alone, means a limit of zero and is not an error.
    if (t.isEmpty()) {
        valor = QStringLiteral("0");
        return true;
    }
    auto falha = [&](const QString &m) {
        if (erro)
            *erro = m;
        return false;
    };
    // Tested ahead of the patterns, which accept no sign, so that a negative amount gets its own
    // message instead of the general "inválido" one.
    if (t.startsWith(QLatin1Char('-')))
        return falha(QStringLiteral("O limite de crédito não pode ser negativo."));
    // "1.234,56": points group thousands and the comma marks the decimals; without a comma, a
    // single point followed by one or two digits is the decimal mark.
    static const QRegularExpression brasileiro(QStringLiteral("^\\d{1,3}(\\.\\d{3})*(,\\d+)?$|^\\d+(,\\d+)?$"));
    static const QRegularExpression ponto(QStringLiteral("^\\d+\\.\\d{1,2}$"));
    QString inteiro, decimais;
    // The two patterns never accept the same point: "1.234" has three digits after it and reads as
    // 1234, "12.34" has two and reads as 12.34, and "1234.567" fits neither and is refused.
    if (brasileiro.match(t).hasMatch()) {
        const int v = t.indexOf(QLatin1Char(','));
        // The conditional yields a temporary, so removing the points leaves t intact and v still
        // marks the comma for the mid() below.
        inteiro = (v < 0 ? t : t.left(v)).remove(QLatin1Char('.'));
        decimais = v < 0 ? QString() : t.mid(v + 1);
    } else if (ponto.match(t).hasMatch()) {
        const int v = t.indexOf(QLatin1Char('.'));
        inteiro = t.left(v);
        decimais = t.mid(v + 1);
    } else {
        return falha(QStringLiteral("Limite de crédito inválido: \"%1\". Digite o valor como 1.234,56.").arg(texto.trimmed()));
    }
    // The patterns let any number of decimals through so that this case can be explained: "1,234"
    // is refused for its three decimals, not taken as a thousand.
    if (decimais.size() > 2)
        return falha(QStringLiteral("O limite de crédito tem no máximo duas casas decimais (centavos)."));
    valor = inteiro + (decimais.isEmpty() ? QString() : QLatin1Char('.') + decimais);
    // Counts whole digits once the thousands points are gone, leading zeros included.
    if (inteiro.size() > 16)
        return falha(QStringLiteral("Limite de crédito grande demais."));
    return true;
}

TCadPessoa::TCadPessoa(TDados &d, db::DataSet &pessoa) : d_(d), p_(pessoa) {}

bool TCadPessoa::EmEdicao() const { return p_.emEdicao(); }

// Brings ISENTO into line with IE, so that step 2 of Conferir does not refuse the pair. A filled
// IE makes it "0" (contributor); an empty IE turns "0" into "2" (non-contributor). With an empty
// IE, "1", "2" and blank stay as they are, and a blank is asked for in step 9 of Conferir.
void TCadPessoa::CorrigeIE()
{
    if (!EmEdicao())
        return;
    const QString ie = documentos::SemPontuacao(p_.texto(QStringLiteral("IE")));
    if (!ie.isEmpty())
        p_.definir(QStringLiteral("ISENTO"), QStringLiteral("0"));
    else if (p_.texto(QStringLiteral("ISENTO")) == QLatin1String("0"))
        p_.definir(QStringLiteral("ISENTO"), QStringLiteral("2"));
}

// Only a blank FANTASIA is filled, so a typed one is kept. Both save methods apply the same
// default, so saving does not depend on the user having left this field.
void TCadPessoa::SaiuDoApelido()
{
    if (EmEdicao() && p_.texto(QStringLiteral("FANTASIA")).trimmed().isEmpty())
        p_.definir(QStringLiteral("FANTASIA"), p_.texto(QStringLiteral("RAZAO")).left(50));
}

// Code and name are written together, from the same CIDADE row, so they agree. A code with no row
// changes neither.
void TCadPessoa::SaiuDaCidade(int codMun)
{
    if (!EmEdicao())
        return;
    db::Query q(d_.Conexao);
    q.exec(QStringLiteral("SELECT DESCRICAO, UF FROM CIDADE WHERE CODIGO = :C"), {{QStringLiteral("C"), codMun}});
    if (q.next()) {
        p_.definir(QStringLiteral("CODMUN"), codMun);
        p_.definir(QStringLiteral("MUNICIPIO"), q.field(0).asString().trimmed().left(35));
    }
}

// On false the user has already seen the reason and LIMITE keeps its former value.
bool TCadPessoa::DefinirLimite(const QString &texto)
{
    QString valor, erro;
    if (!LerLimite(texto, valor, &erro)) {
        TDialogo::Avisar(QStringLiteral("Limite de crédito"), erro);
        return false;
    }
    p_.definir(QStringLiteral("LIMITE"), QVariant::fromValue(db::Decimal::fromString(valor)));
    return true;
}

// Runs the checks in order and stops at the first refusal. A missing field warns, puts its name in
// foco and returns false; inconsistent or invalid data throws. Declining a duplicate question also
// returns false but leaves foco untouched, so the caller should pass it in empty.
bool TCadPessoa::Conferir(QString *foco)
{
    auto avisar = [&](const QString &texto, const QString &campo) {
        if (foco)
            *foco = campo;
        TDialogo::Avisar(QStringLiteral("Falta preencher"), texto);
        return false;
    };
    auto t = [this](const char *c) { return p_.texto(QString::fromLatin1(c)).trimmed(); };
    // Keeps the person out of both duplicate searches; without it, saving an existing person again
    // would find its own row.
    const int codigo = int(p_.inteiro(QStringLiteral("CODIGO")));

    // 1. The person type.
    if (t("TIPO").isEmpty())
        return avisar(QStringLiteral("Escolha se o cadastro é de pessoa física ou jurídica."), QStringLiteral("TIPO"));
    // 2. The registration against the contributor type.
    const QString ie = documentos::SemPontuacao(t("IE"));
    const QString isento = t("ISENTO");
    if (isento == QLatin1String("0") && ie.isEmpty())
        recusar(QStringLiteral("Para cadastro marcado como CONTRIBUINTE, a Inscrição Estadual é obrigatória."));
    // A blank ISENTO also lands here when an IE is filled; with both blank it passes and is caught
    // in step 9.
    if (isento != QLatin1String("0") && !ie.isEmpty())
        recusar(QStringLiteral("Para cadastro ISENTO ou NÃO CONTRIBUINTE, o campo Inscrição Estadual deve ficar vazio.\r\n"
                               "Apague a IE ou mude o tipo para Contribuinte."));
    // 3. (the screen shows the first page)
    // 4. The same name.
    {
        db::Query q(d_.Conexao);
        q.exec(QStringLiteral("SELECT FIRST 1 CODIGO FROM PESSOA WHERE RAZAO = :RAZAO AND CODIGO <> :COD"),
               {{QStringLiteral("RAZAO"), p_.texto(QStringLiteral("RAZAO"))}, {QStringLiteral("COD"), codigo}});
        if (q.next()) {
            // Closed before the question, so the query does not stay open while the dialog waits
            // for an answer.
            q.close();
            if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Já existe pessoa cadastrada com este NOME!\r\nDeseja Continuar?")))
                return false;
        }
    }
    // 5. The same CPF/CNPJ, unless empty or the all-zero placeholder.
    const QString doc = t("CNPJ");
    if (!documentos::SemPontuacao(doc).isEmpty() && !documentos::EhDocumentoZerado(doc)) {
        db::Query q(d_.Conexao);
        q.exec(QStringLiteral("SELECT FIRST 1 CODIGO, RAZAO FROM PESSOA WHERE CNPJ = :CNPJ AND CODIGO <> :COD"),
               {{QStringLiteral("CNPJ"), p_.texto(QStringLiteral("CNPJ"))}, {QStringLiteral("COD"), codigo}});
        if (q.next()) {
            // Copied out before the query is closed, because the refusal below shows the other
            // person's name.
            const QString outro = q.field(1).asString().trimmed();
            q.close();
            db::Query e(d_.Conexao);
            e.exec(QStringLiteral("SELECT BLOQUEAR_CPF FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), d_.idEmpresa}});
            // The company decides how strict a repeated document is: "S" refuses the save
            // outright, while another value, or no company row, only asks.
            const bool bloquear = e.next() && e.field(0).asString().trimmed() == QLatin1String("S");
            e.close();
            if (bloquear)
                recusar(QStringLiteral("Já existe pessoa cadastrada com este CPF/CNPJ: \r\n") + outro);
            if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Já existe pessoa cadastrada com este CPF/CNPJ!\r\nDeseja Continuar?")))
                return false;
        }
    }
    // 6. The documents.
    if (t("TIPO") == kJuridica) {
        // The masked all-zero placeholder skips validation, as it skipped the duplicate search
        // above. The CPF branch does the same with its own placeholder.
        if (doc != QLatin1String("00.000.000/0000-00")) {
            const QString m = documentos::ValidarCNPJ(doc);
            if (!m.isEmpty())
                recusar(m);
        }
        // The IE is checked against the rules of the person's state, and only for a JURÍDICA; an
        // IE of "0" is let through.
        if (t("IE") != QLatin1String("0")) {
            const QString m = documentos::ValidarIE(t("IE"), t("UF"));
            if (!m.isEmpty())
                recusar(m);
        }
    } else if (doc != QLatin1String("000.000.000-00")) {
        const QString m = documentos::ValidarCPF(doc);
        if (!m.isEmpty())
            recusar(m);
    }
    // 7. Required fields, in order.
    if (t("RAZAO").isEmpty())
        return avisar(QStringLiteral("Informe o nome ou a razão social."), QStringLiteral("RAZAO"));
    // A positive CODMUN is not enough: it must still have a CIDADE row with a name, so a code
    // absent from the table is refused.
    bool cidadeValida = false;
    if (p_.inteiro(QStringLiteral("CODMUN")) > 0) {
        db::Query q(d_.Conexao);
        q.exec(QStringLiteral("SELECT DESCRICAO FROM CIDADE WHERE CODIGO = :C"), {{QStringLiteral("C"), p_.inteiro(QStringLiteral("CODMUN"))}});
        cidadeValida = q.next() && !q.field(0).asString().trimmed().isEmpty();
    }
    if (!cidadeValida)
        return avisar(QStringLiteral("Informe uma cidade válida."), QStringLiteral("CIDADE"));
    if (t("ENDERECO").isEmpty())
        return avisar(QStringLiteral("Informe o endereço."), QStringLiteral("ENDERECO"));
    if (t("NUMERO").isEmpty())
        return avisar(QStringLiteral("Informe o número do endereço."), QStringLiteral("NUMERO"));
    if (t("BAIRRO").isEmpty())
        return avisar(QStringLiteral("Informe o bairro."), QStringLiteral("BAIRRO"));
    // The focus goes to CODMUN because choosing a city is what fills MUNICIPIO.
    if (t("MUNICIPIO").isEmpty())
        return avisar(QStringLiteral("Informe o município."), QStringLiteral("CODMUN"));
    if (t("CEP").isEmpty())
        return avisar(QStringLiteral("Informe o CEP."), QStringLiteral("CEP"));
    if (t("UF").isEmpty())
        return avisar(QStringLiteral("Informe o estado (UF)."), QString());
    // 8. No e-mail only warns.
    if (t("EMAIL1").isEmpty())
        TDialogo::Avisar(QStringLiteral("Sem e-mail cadastrado"),
                         QStringLiteral("O XML da NF-e é enviado por e-mail. Sem o endereço aqui, o envio terá de ser feito à mão a cada nota."));
    // 9. Contributor type and regime.
    if (isento.isEmpty())
        return avisar(QStringLiteral("Informe o tipo de contribuinte."), QStringLiteral("ISENTO"));
    if (t("REGIME_TRIBUTARIO").isEmpty())
        return avisar(QStringLiteral("Informe o regime tributário."), QStringLiteral("REGIME_TRIBUTARIO"));
    return true;
}

// True also means there was nothing to save, when the record is not being edited. Exceptions from
// Conferir or from the database pass through to the caller.
bool TCadPessoa::Gravar(QString *foco)
{
    if (!EmEdicao())
        return true;
    if (!Conferir(foco))
        return false;
    // Conferir has already made sure RAZAO is not blank, so this cannot leave FANTASIA empty.
    if (p_.texto(QStringLiteral("FANTASIA")).trimmed().isEmpty())
        p_.definir(QStringLiteral("FANTASIA"), p_.texto(QStringLiteral("RAZAO")).left(50));
    // Works one way only: CCF "S" forces SPC to "S", but another CCF value leaves SPC as it was.
    if (p_.texto(QStringLiteral("CCF")) == QLatin1String("S"))
        p_.definir(QStringLiteral("SPC"), QStringLiteral("S"));
    p_.gravar();  // the data module normalises the photo, gives the code and REFERENCIA
    p_.comitar();
    // Logged after the commit, so the entry stands for a person really stored, and after gravar(),
    // which gives a new person its code.
    TLog::Info(QStringLiteral("Pessoas"), QStringLiteral("pessoa gravada"), QStringLiteral("codigo %1").arg(p_.inteiro(QStringLiteral("CODIGO"))));
    return true;
}

// Details hang on a stored person, so this saves first and tells the caller whether to go on.
// Unlike Gravar, it lets no std::exception out: a refusal or database failure becomes a log entry,
// a warning and false.
bool TCadPessoa::GravarAntesDeDetalhe(const QString &oque)
{
    if (!EmEdicao())
        return true;
    QString falha;
    try {
        if (Conferir()) {
            if (p_.texto(QStringLiteral("FANTASIA")).trimmed().isEmpty())
                p_.definir(QStringLiteral("FANTASIA"), p_.texto(QStringLiteral("RAZAO")).left(50));
            p_.gravar();
            p_.comitar();
            p_.editar();  // the register goes on editing the person
            return true;
        }
        // Conferir returned false after its own dialog and left no text behind, so the log gets a
        // fixed reason.
        falha = QStringLiteral("conferencia do cadastro recusada");
    } catch (const std::exception &e) {
        falha = QString::fromUtf8(e.what());
    }
    TLog::Erro(QStringLiteral("Pessoas"), QStringLiteral("novo ") + oque, falha);
    TDialogo::Avisar(QStringLiteral("Falta preencher"),
                     QStringLiteral("Complete o cadastro da pessoa e grave (F5) antes de lançar ") + oque
                         + QStringLiteral(". O que você lança aqui fica preso ao cadastro, então o cadastro precisa existir primeiro."));
    return false;
}

// Replaces name, address and contact with what the CNPJ search returns, blanks included, each cut
// to a fixed length. A null cep skips the postal-code step. An invalid CNPJ throws before the
// search, with the person unchanged.
void TCadPessoa::BuscarCNPJ(TDMRotinas &rotinas, const cep::ClienteCep *cep)
{
    if (!EmEdicao())
        return;
    const QString doc = p_.texto(QStringLiteral("CNPJ"));
    if (p_.texto(QStringLiteral("TIPO")).trimmed() != kJuridica) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Não é possivel buscar informações de pessoas físicas!"));
        return;
    }
    const QString semPontos = documentos::SemPontuacao(doc).toUpper();
    // An empty document is not validated here and goes on to BuscaCNPJ as empty text.
    if (!semPontos.isEmpty()) {
        const QString m = documentos::ValidarCNPJ(doc);
        if (!m.isEmpty())
            recusar(m);
    }
    // The result lives in rotinas and outlasts the call, so data from an earlier search must go
    // first.
    rotinas.Pessoa.Clear();
    if (!rotinas.BuscaCNPJ(semPontos))
        return;  // told the user; the person keeps what it had
    const TPessoa &r = rotinas.Pessoa;
    auto up = [](const QString &s) { return s.trimmed().toUpper(); };
    p_.definir(QStringLiteral("RAZAO"), up(r.razao).left(100));
    // A company without a trade name gets its RAZAO here, as in SaiuDoApelido.
    p_.definir(QStringLiteral("FANTASIA"), up(r.fantasia.trimmed().isEmpty() ? r.razao : r.fantasia).left(50));
    p_.definir(QStringLiteral("ENDERECO"), up(r.logradouro).left(50));
    p_.definir(QStringLiteral("NUMERO"), up(r.numero).left(10));
    p_.definir(QStringLiteral("BAIRRO"), up(r.bairro).left(35));
    p_.definir(QStringLiteral("MUNICIPIO"), up(r.municipio).left(35));
    p_.definir(QStringLiteral("UF"), up(r.uf).left(2));
    p_.definir(QStringLiteral("CEP"), documentos::SemPontuacao(r.cep).left(8));
    p_.definir(QStringLiteral("EMAIL1"), up(r.email).left(60));
    // Looks the city up by its full name, not by the 35 characters kept in MUNICIPIO.
    p_.definir(QStringLiteral("CODMUN"), d_.BuscaCodigoIbge(up(r.municipio), up(r.uf)));
    // The taxpayer register and the postal code: each keeps what the person had when it fails.
    if (ConsultarContribuinte)
        ConsultarContribuinte(semPontos, up(r.uf), p_);
    // Comes last because BuscarCep reads the CEP written above, and what it finds replaces the
    // address from the CNPJ search. A failure is only logged, since the company data is already in
    // place.
    if (cep && !documentos::SemPontuacao(r.cep).isEmpty()) {
        try {
            BuscarCep(*cep);
        } catch (const std::exception &e) {
            TLog::Aviso(QStringLiteral("Pessoas"), QStringLiteral("busca de CEP apos CNPJ"), QString::fromUtf8(e.what()));
        }
    }
}

// Collects the address in a separate hash and touches the person only once AplicarEndereco accepts
// the result, so false leaves the record as it was.
bool TCadPessoa::BuscarCep(const cep::ClienteCep &cliente)
{
    const QVector<cep::EnderecoCep> achados = cliente.Buscar(p_.texto(QStringLiteral("CEP")));  // FalhaCep reaches the caller
    QVariantHash l;
    if (!vuk::AplicarEndereco(l, achados, [this](const QString &c, const QString &uf) { return d_.BuscaCodigoIbge(c, uf); }))
        return false;
    // A hash has no fixed order, so these writes must not depend on one another.
    for (auto it = l.cbegin(); it != l.cend(); ++it)
        p_.definir(it.key(), it.value());
    return true;
}

// Shows the assistant's answer if there is a usable one, and otherwise a built-in text. Only the
// exact question "REGIME TRIBUTARIO" gets the regime text; other questions get the
// contributor-type one.
void TCadPessoa::Ajuda(const QString &pergunta)
{
    QString resposta;
    try {
        resposta = d_.GptTavilo(pergunta);
    } catch (const std::exception &e) {
        TLog::Aviso(QStringLiteral("Pessoas"), QStringLiteral("ajuda"), QString::fromUtf8(e.what()));
    }
    // A failed call leaves resposta empty, and a reply starting with "Ainda N" counts as no
    // answer; both fall through to the built-in texts.
    if (!resposta.trimmed().isEmpty() && !resposta.startsWith(QStringLiteral("Ainda N"))) {
        TDialogo::Informar(pergunta, resposta);
        return;
    }
    if (pergunta == QLatin1String("REGIME TRIBUTARIO")) {
        TDialogo::Informar(QStringLiteral("Regime Tributário"),
                           QStringLiteral("É o regime DESTA pessoa (o cliente ou o fornecedor), não o da sua empresa — o seu fica em "
                                          "Configurações > Config. Fiscais."),
                           {QStringLiteral("SIMPLES — optante pelo Simples Nacional."),
                            QStringLiteral("NORMAL — Lucro Presumido, Lucro Real ou qualquer regime fora do Simples."), QString(),
                            QStringLiteral("Apertando F2 no CPF/CNPJ o sistema consulta a Sefaz e preenche este campo e a Inscrição "
                                           "Estadual sozinho.")},
                           QStringLiteral("O imposto da nota não sai daqui: quem manda é a tributação do produto e o regime da sua "
                                          "empresa. Aqui é informação de cadastro, e o preenchimento é obrigatório para gravar."));
        return;
    }
    QString texto = QStringLiteral("Diz se esta pessoa é inscrita no ICMS. É o que decide se a nota fiscal leva ou omite a Inscrição "
                                   "Estadual dela — errar aqui faz a Sefaz recusar a nota.");
    // The position is the ISENTO code, so the order must not change.
    static const char *const kContribuintes[3] = {"CONTRIBUINTE", "ISENTO", "NÃO CONTRIBUINTE"};
    const QString isento = p_.texto(QStringLiteral("ISENTO")).trimmed();
    // Guards the array index: "2" gives '2' - '0' = 2, NÃO CONTRIBUINTE, while a blank or a value
    // such as "9" just leaves the sentence out.
    if (isento.size() == 1 && isento[0] >= QLatin1Char('0') && isento[0] <= QLatin1Char('2'))
        texto += QStringLiteral("\r\n\r\nSelecionado agora: ") + QString::fromUtf8(kContribuintes[isento[0].unicode() - '0'])
            + QLatin1Char('.');
    TDialogo::Informar(QStringLiteral("Tipo de Contribuinte"), texto,
                       {QStringLiteral("CONTRIBUINTE — tem Inscrição Estadual, e ela vai na nota."),
                        QStringLiteral("ISENTO — é contribuinte, mas dispensado de inscrição."),
                        QStringLiteral("NÃO CONTRIBUINTE — pessoa física comum, órgão público ou empresa sem inscrição. A nota sai "
                                       "sem a Inscrição Estadual."),
                        QString(),
                        QStringLiteral("Cadastro com CPF e sem Inscrição Estadual é sempre tratado como não contribuinte, mesmo que "
                                       "aqui diga outra coisa."),
                        QStringLiteral("Tipo em branco (cadastro antigo) ou CONTRIBUINTE sem Inscrição Estadual: a nota sai como "
                                       "não contribuinte, sem a IE."),
                        QStringLiteral("Na venda para outro estado, só o não contribuinte recebe a partilha do ICMS (DIFAL).")},
                       QStringLiteral("CONTRIBUINTE exige a Inscrição Estadual preenchida; ISENTO e NÃO CONTRIBUINTE exigem o campo "
                                      "vazio — a tela recusa gravar fora disso."));
}

} // namespace pessoas
