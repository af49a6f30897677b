/*
 * Lists, checks and saves the packagings of a product on the program's shared connection. Gravar
 * validates the typed values, has GerarAuxiliarUnico fill a blank barcode, looks for another
 * holder of that code and then inserts or updates in one step. MudarSituacao alone changes the
 * active flag of an existing row. The methods end the connection's transaction themselves, reads
 * included, so a caller should have no unfinished work of its own on that connection.
 */
#include "products/Embalagens.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "products/CadastroProduto.h"

#include <QRandomGenerator>
#include <stdexcept>

namespace produtos {

using db::Decimal;

namespace {

// "2,5" and "2.5" alike; false when it is not a number.
bool lerNumero(const QString &t, Decimal &d)
{
    // A dot is a decimal point here, not a thousands mark: "2.5" is two and a half. When the text
    // does not parse, `d` keeps its former value.
    const QString s = t.trimmed().replace(QLatin1Char(','), QLatin1Char('.'));
    const auto v = Decimal::parse(s);
    if (!v)
        return false;
    d = *v;
    return true;
}

} // namespace

TEmbalagens::TEmbalagens(TDados &dados) : d_(dados)
{
    // Built as text so that leading zeros survive and the length is always ten. It is a member so
    // that a test can replace it with a fixed sequence.
    Sorteio = [] {
        QString c;
        for (int i = 0; i < 10; ++i)
            c += QLatin1Char(char('0' + QRandomGenerator::global()->bounded(10)));
        return c;
    };
}

QVector<TEmbalagem> TEmbalagens::Listar(int produto, int empresa) const
{
    QVector<TEmbalagem> r;
    if (produto <= 0)
        return r;
    db::Query q(d_.Conexao);
    // The company condition and its parameter hang on the same test and must change together, or
    // the SQL and the hash would disagree about :E.
    q.exec(QStringLiteral("SELECT E.CODIGO, E.FK_CODPRO, E.EMBALAGEM, E.UNI_MEDIDA, E.AUXILIAR, E.QUANTIDADE, E.PRECO, E.FK_EMPRESA, "
                          "E.EAN_TRIBUTAVEL, E.ATIVO, COALESCE(EMP.FANTASIA, EMP.RAZAO) FROM EMBALAGEM E LEFT JOIN EMPRESA EMP ON "
                          "EMP.CODIGO = E.FK_EMPRESA WHERE E.FK_CODPRO = :P")
               + (empresa > 0 ? QStringLiteral(" AND E.FK_EMPRESA = :E") : QString()) + QStringLiteral(" ORDER BY E.EMBALAGEM, E.AUXILIAR"),
           empresa > 0 ? QVariantHash{{QStringLiteral("P"), produto}, {QStringLiteral("E"), empresa}} : QVariantHash{{QStringLiteral("P"), produto}});
    while (q.next()) {
        TEmbalagem e;
        e.Codigo = int(q.field(0).asInt());
        e.Produto = int(q.field(1).asInt());
        e.Embalagem = q.field(2).asString().trimmed();
        e.UniMedida = q.field(3).asString().trimmed();
        e.Auxiliar = q.field(4).asString().trimmed();
        e.Quantidade = q.field(5).asDecimal();
        e.Preco = q.field(6).asDecimal();
        e.Empresa = int(q.field(7).asInt());
        e.EanTributavel = q.field(8).asString().trimmed().toUpper() == QLatin1String("S");
        // Anything but "N" counts as active, so a row with an empty flag stays in use; the
        // tributable mark above is the opposite and needs an explicit "S".
        e.Ativo = q.field(9).asString().trimmed() != QLatin1String("N");
        e.EmpresaNome = q.field(10).asString().trimmed();
        r << e;
    }
    d_.Conexao.commit();
    return r;
}

QString TEmbalagens::GerarAuxiliarUnico() const
{
    for (int i = 0; i < 5000; ++i) {
        const QString c = Sorteio().trimmed().toUpper();
        // No row gives an invalid variant, which means the code is free. Only EMBALAGEM is looked
        // at here; Gravar checks the other holders. The code is not reserved, so it is free only
        // as of this query.
        if (!d_.Conexao.scalar(QStringLiteral("SELECT 1 FROM EMBALAGEM WHERE UPPER(TRIM(AUXILIAR)) = :A"), {{QStringLiteral("A"), c}}).isValid()) {
            d_.Conexao.commit();
            return c;
        }
    }
    d_.Conexao.commit();
    throw std::runtime_error("Não foi possível gerar um código auxiliar único.");
}

// Refusals come back as 0 with a warning already shown, while database errors come out as
// exceptions, so the caller must handle both. A refused `e` may already carry the parsed quantity
// and price or a generated code.
int TEmbalagens::Gravar(TEmbalagem &e, const QString &quantidade, const QString &preco, QString &campo)
{
    // Sets the field to focus, warns and yields 0, so each check can refuse in a single return.
    auto recusar = [&](const QString &titulo, const QString &texto, const char *c) {
        campo = QLatin1String(c);
        TDialogo::Avisar(titulo, texto);
        return 0;
    };
    if (e.Embalagem.trimmed().isEmpty())
        return recusar(QStringLiteral("Falta preencher"), QStringLiteral("Informe a embalagem."), "embalagem");
    if (e.Produto <= 0)
        return recusar(QStringLiteral("Falta escolher"), QStringLiteral("Selecione o produto."), "produto");
    if (e.Empresa <= 0)
        return recusar(QStringLiteral("Falta escolher"), QStringLiteral("Selecione a empresa."), "empresa");
    if (!lerNumero(quantidade, e.Quantidade))
        return recusar(QStringLiteral("Atenção"), QStringLiteral("Quantidade inválida."), "quantidade");
    if (e.Quantidade <= Decimal())
        return recusar(QStringLiteral("Atenção"), QStringLiteral("A quantidade deve ser maior que zero."), "quantidade");
    // Cleared first so that a blank price means zero and not the price `e` came with.
    e.Preco = Decimal();
    if (!preco.trimmed().isEmpty() && (!lerNumero(preco, e.Preco) || e.Preco < Decimal()))
        return recusar(QStringLiteral("Atenção"), QStringLiteral("Preço inválido."), "preco");
    e.Preco = e.Preco.rounded(2);
    e.Quantidade = e.Quantidade.rounded(3);
    // Done before the duplicate check, so a generated code passes through it as well.
    if (e.Auxiliar.trimmed().isEmpty())
        e.Auxiliar = GerarAuxiliarUnico();
    // The checkout finds one product per code: a code another row holds is refused.
    const QString dono = TCadastroProduto::CodigoBarrasEmOutraLinha(d_.Conexao, e.Auxiliar, 0, 0, e.Codigo);
    // Ends the look-up's transaction before a warning can be shown.
    d_.Conexao.commit();
    if (!dono.isEmpty())
        return recusar(QStringLiteral("Atenção"), QStringLiteral("Já existe produto cadastrado com este CÓDIGO DE BARRAS!\n") + dono, "auxiliar");
    // The kind is kept as three capitals: "caixa" is stored as "CAI".
    e.Embalagem = e.Embalagem.trimmed().toUpper().left(3);
    e.UniMedida = e.UniMedida.trimmed().left(10);
    e.Auxiliar = e.Auxiliar.trimmed().left(16);
    TLog::Passo(QStringLiteral("Produtos"), QStringLiteral("gravando a embalagem"),
                QStringLiteral("codigo=%1 edicao=%2 produto=%3").arg(e.Codigo).arg(e.Codigo > 0 ? QStringLiteral("True") : QStringLiteral("False")).arg(e.Produto));
    // Shared by both statements; the key is added in each branch, because an update has it already
    // and an insert must draw it.
    QVariantHash p{{QStringLiteral("EMB"), e.Embalagem},
                   {QStringLiteral("UN"), e.UniMedida},
                   {QStringLiteral("AUX"), e.Auxiliar},
                   {QStringLiteral("PRO"), e.Produto},
                   {QStringLiteral("QTD"), QVariant::fromValue(e.Quantidade)},
                   {QStringLiteral("PRE"), QVariant::fromValue(e.Preco)},
                   {QStringLiteral("EMP"), e.Empresa},
                   {QStringLiteral("EAN"), e.EanTributavel ? QStringLiteral("S") : QStringLiteral("N")}};
    try {
        if (e.Codigo > 0) {
            p.insert(QStringLiteral("C"), e.Codigo);
            d_.Conexao.execute(QStringLiteral("UPDATE EMBALAGEM SET EMBALAGEM = :EMB, AUXILIAR = :AUX, FK_CODPRO = :PRO, QUANTIDADE = :QTD, PRECO = :PRE, "
                                              "FK_EMPRESA = :EMP, EAN_TRIBUTAVEL = :EAN, UNI_MEDIDA = :UN WHERE CODIGO = :C"),
                               p);
            d_.Conexao.commit();
        } else {
            const int codigo = d_.ProximoCodigoGerador(QStringLiteral("EMBALAGEM"), QStringLiteral("CODIGO"), QStringLiteral("GEN_EMBALAGEM"));
            p.insert(QStringLiteral("C"), codigo);
            // A new packaging starts active. The UPDATE above leaves ATIVO alone, so editing an
            // inactive one does not bring it back.
            d_.Conexao.execute(QStringLiteral("INSERT INTO EMBALAGEM (CODIGO, EMBALAGEM, UNI_MEDIDA, AUXILIAR, FK_CODPRO, QUANTIDADE, PRECO, "
                                              "FK_EMPRESA, EAN_TRIBUTAVEL, ATIVO) VALUES (:C, :EMB, :UN, :AUX, :PRO, :QTD, :PRE, :EMP, :EAN, 'S')"),
                               p);
            d_.Conexao.commit();
            // Set only after the commit: if the insert fails, `e` is still new and a second try
            // inserts again.
            e.Codigo = codigo;
        }
    } catch (...) {
        // The failed statement's transaction is closed here so that the shared connection can be
        // used again, and the error goes on to the caller.
        d_.Conexao.rollback();
        throw;
    }
    TLog::Info(QStringLiteral("Produtos"), QStringLiteral("embalagem gravada"), QStringLiteral("codigo=%1").arg(e.Codigo));
    return e.Codigo;
}

// The row stays in the table and Listar still returns it, with Ativo false when switched off.
void TEmbalagens::MudarSituacao(int codigo, bool ativo)
{
    TLog::Passo(QStringLiteral("Produtos"), QStringLiteral("mudando a situacao da embalagem"),
                QStringLiteral("codigo=%1 ativo=%2").arg(codigo).arg(ativo ? QStringLiteral("S") : QStringLiteral("N")));
    d_.Conexao.execute(QStringLiteral("UPDATE EMBALAGEM SET ATIVO = :A WHERE CODIGO = :C"),
                       {{QStringLiteral("A"), ativo ? QStringLiteral("S") : QStringLiteral("N")}, {QStringLiteral("C"), codigo}});
    d_.Conexao.commit();
}

} // namespace produtos
