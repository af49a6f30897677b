/*
 * Edits two rows together, the software house's in CONFIG and the technical responsible's, through
 * data sets that belong to TDados. Abrir leaves both in edit or insert state, the window changes
 * them, and Gravar runs Conferir, posts whichever is pending and commits once; Cancelar drops the
 * pending changes instead. Abrir has to come first, because Gravar skips a row that is not being
 * edited.
 */
#include "registers/config/RespTecnico.h"

#include "core/data/Dados.h"
#include "registers/ChecagemCliente.h"
#include "platform/db/DataSet.h"
#include "registers/config/Configuracoes.h"

using db::DataSet;

namespace config {

// Letters are kept and count towards the 14 characters, leaving the verdict on them to CNPJValido.
// An empty text passes here because Conferir refuses it later, with the message for a missing
// CNPJ.
QString ProblemaCnpjSoftHouse(const QString &texto)
{
    QString limpo;
    for (QChar c : texto)
        if (!QStringLiteral(" (),-./").contains(c))
            limpo += c;
    if (limpo.isEmpty())
        return QString();
    // Length is tested after the punctuation is gone: 18 characters typed as 00.000.000/0000-00
    // count as 14.
    if (limpo.size() != 14)
        return QStringLiteral("Tamanho do CPF/CNPJ Inválido!");
    if (!checagem::CNPJValido(limpo))
        return QStringLiteral("CNPJ inválido: dígito verificador não confere (%1).").arg(limpo);
    return QString();
}

QChar TeclaCnpj(QChar c)
{
    // Limited to ASCII: "a" becomes "A", while an accented letter falls through to the null
    // character and is dropped.
    if (c.isLetter() && c.unicode() < 128)
        return c.toUpper();
    if (c.isDigit() || c == QChar(8) || c == QChar(127) || c == QChar(9) || c == QChar(13) || c == QChar(27))
        return c;
    return QChar();
}

// Keeps a reference, so the TDados must outlive this object.
TRespTecnico::TRespTecnico(TDados &dados) : d_(dados) {}

DataSet &TRespTecnico::Config() { return *d_.qryCadParametro; }
DataSet &TRespTecnico::Responsavel() { return *d_.qryRespTecnico; }

void TRespTecnico::Abrir()
{
    // CONFIG is not reopened when already active, and an edit under way is kept. It must be ready
    // before the responsible's row, whose initial values are copied from it.
    if (!Config().ativo())
        Config().abrir();
    if (Config().vazio())
        Config().inserir();
    else if (!Config().emEdicao())
        Config().editar();
    Responsavel().fechar();
    Responsavel().abrir();
    if (!Responsavel().vazio()) {
        Responsavel().editar();
        return;
    }
    // The new row stays pending with these suggested values until Gravar posts it; Cancelar
    // discards it.
    Responsavel().inserir();
    Responsavel().definir(QStringLiteral("CODIGO"), 1);
    Responsavel().definir(QStringLiteral("CNPJ"), Config().valor(QStringLiteral("CNPJ")));
    Responsavel().definir(QStringLiteral("NOME"), Config().valor(QStringLiteral("CONTATO")));
    Responsavel().definir(QStringLiteral("EMAIL"), Config().valor(QStringLiteral("EMAIL_SUPORTE")));
    Responsavel().definir(QStringLiteral("TELEFONE"), Config().valor(QStringLiteral("FONE1")));
}

QString TRespTecnico::TextoInicialCsrt() const
{
    const DataSet &r = *d_.qryRespTecnico;
    // The stored value is only tested for being blank; what leaves is the marker or an empty text.
    // A closed data set gives empty without reading the column.
    return r.ativo() && !r.original(QStringLiteral("CSRT")).toString().trimmed().isEmpty() ? MarcadorSegredo() : QString();
}

// Stops at the first refusal. Campo carries the caption of the edit, such as "Razão Social" for
// the column EMPRESA, and its being empty is what Gravar takes as approval.
TRecusaRespTecnico TRespTecnico::Conferir() const
{
    const DataSet &c = *d_.qryCadParametro;
    const QString cnpj = ProblemaCnpjSoftHouse(c.texto(QStringLiteral("CNPJ")));
    if (!cnpj.isEmpty())
        return {QStringLiteral("CNPJ"), cnpj};
    const std::tuple<const char *, const char *, const char *> obrigatorios[] = {
        {"TITULO_SISTEMA", "Título do Sistema", "Informe o Título do Sistema!"},
        {"SUB_TITULO_SISTEMA", "SubTitulo Sistema", "Informe o Sub Título do Sistema!"},
        {"EMPRESA", "Razão Social", "Informe o nome da SoftHouse!"},
        {"CNPJ", "CNPJ", "Informe o CNPJ da SoftHouse!"},
        {"EMAIL_SUPORTE", "Email Contato", "Informe o Email da SoftHouse!"},
        {"FONE1", "Fone1", "Informe o Fone da SoftHouse!"},
        {"CONTATO", "Contato", "Informe o Contato da SoftHouse!"},
    };
    // The table's order decides which message appears when several fields are blank; spaces alone
    // count as blank.
    for (const auto &[coluna, rotulo, mensagem] : obrigatorios)
        if (c.texto(QString::fromLatin1(coluna)).trimmed().isEmpty())
            return {QString::fromUtf8(rotulo), QString::fromUtf8(mensagem)};
    // The CSRT id the documents carry: empty (no CSRT) or a number from 1 to 99.
    const DataSet &r = *d_.qryRespTecnico;
    if (r.ativo() && r.temCampo(QStringLiteral("IDCSRT"))) {
        const QString id = r.texto(QStringLiteral("IDCSRT")).trimmed();
        bool numero = !id.isEmpty();
        for (const QChar ch : id)
            numero = numero && ch.isDigit();
        // "07" gives 7 and passes; "0", "100" and "1a" are refused. A number too long for an int
        // converts to 0 and so is refused as well.
        const int n = numero ? id.toInt() : 0;
        if (!id.isEmpty() && (!numero || n < 1 || n > 99))
            return {QStringLiteral("ID CSRT (1-99)"), QStringLiteral("O ID CSRT deve ser um número de 1 a 99!")};
    }
    return {};
}

void TRespTecnico::Gravar(const QString &csrtEdicao)
{
    // Checked before anything is posted, so a refusal leaves both rows pending for correction.
    const TRecusaRespTecnico r = Conferir();
    if (!r.Campo.isEmpty())
        throw std::runtime_error(r.Mensagem.toStdString());
    // The marker means the edit was left untouched, and writing it would replace the real secret.
    // An emptied edit differs from the marker, so it clears the stored CSRT.
    if (csrtEdicao != MarcadorSegredo() && Responsavel().emEdicao())
        Responsavel().definir(QStringLiteral("CSRT"), csrtEdicao);   // sealed by the row's rule
    if (Config().emEdicao())
        Config().gravar();
    if (Responsavel().emEdicao())
        Responsavel().gravar();
    // One commit covers both rows, and the system's name is applied only after it succeeds.
    d_.Conexao.commit();
    d_.AplicaNomeDoSistema();
}

void TRespTecnico::Cancelar()
{
    // Each row is tested on its own, as one may be pending without the other.
    if (Config().emEdicao())
        Config().cancelar();
    if (Responsavel().emEdicao())
        Responsavel().cancelar();
}

} // namespace config
