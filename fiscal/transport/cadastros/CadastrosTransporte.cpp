/*
 * Keeps the rules of the transport registers apart from their screens: it builds list statements,
 * presets new rows, checks rows before a save and writes look-up results into them. Table and
 * column names come from constants here, while typed values travel as bound parameters. The row
 * functions work on a DataSet that the caller owns, and posting is left to the caller except in
 * GravaVeiculo; that save and ExcluiParte commit on their own. Refusals come back as values, while
 * exceptions pass through to the caller.
 */
#include "fiscal/transport/cadastros/CadastrosTransporte.h"

#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "registers/Documentos.h"

namespace transporte {

namespace {
const QString CAD = QStringLiteral("Cadastros");
const QString FALTA = QStringLiteral("Falta preencher");
const QString FISICA = QStringLiteral("FÍSICA");
const QString JURIDICA = QStringLiteral("JURÍDICA");

// A code given at "Novo" is taken afresh at the post when another terminal stored it meanwhile.
void regraDeCodigo(TDados &dados, db::DataSet &ds, const QString &tabela)
{
    db::RegrasTabela &t = ds.regras().tabela(tabela);
    // The rule stays with the dataset, so it is installed once and later new rows find it in
    // place.
    if (t.codigoNovo)
        return;
    t.campoCodigo = QStringLiteral("CODIGO");
    TDados *d = &dados;
    // The lambda runs at a later post and keeps a plain pointer, so dados has to outlive the
    // dataset that holds the rule.
    t.codigoNovo = [d, tabela](db::DataSet &) -> QVariant {
        return d->Numerador(tabela, QStringLiteral("CODIGO"), QStringLiteral("N"), QString(), QString());
    };
}

QString texto(const db::DataSet &ds, const char *campo) { return ds.texto(QLatin1String(campo)).trimmed(); }

} // namespace

// The direction goes into the statement as text, because SQL does not accept it as a parameter.
// Whatever comes in, one of two constants comes out: " desc " gives DESC, an empty text gives ASC.
QString OrdemValida(const QString &ordem) { return ordem.trimmed().toUpper() == u"DESC" ? QStringLiteral("DESC") : QStringLiteral("ASC"); }

// toUpper follows Unicode, so "Jurídica" matches; the accent itself is required, and "JURIDICA"
// answers false.
bool PessoaJuridica(const QString &tipo) { return tipo.trimmed().toUpper() == JURIDICA; }

// ---------------------------------------------------------------- service takers

TConsultaCadastro MontaListaTomador(int idx, const QString &t, const QString &ordem)
{
    TConsultaCadastro r;
    // Upper case matches what the screens' edits store, since they turn typed text into upper
    // case.
    const QString busca = t.trimmed().toUpper();
    QString sql = QStringLiteral("SELECT * FROM TOMADOR");
    // A blank search adds neither the WHERE nor the parameter, so the whole table is listed.
    if (!busca.isEmpty()) {
        // Prefix searches: STARTING WITH walks the index and takes the text as typed.
        sql += idx == 0 ? QStringLiteral(" WHERE CAST(CODIGO AS VARCHAR(12)) STARTING WITH :BUSCA")
                        : QStringLiteral(" WHERE RAZAO STARTING WITH :BUSCA");
        r.parametros.insert(QStringLiteral("BUSCA"), busca);
    }
    sql += (idx == 0 ? QStringLiteral(" ORDER BY CODIGO ") : QStringLiteral(" ORDER BY RAZAO ")) + OrdemValida(ordem);
    r.sql = sql;
    return r;
}

void PreparaNovoTomador(TDados &dados, db::DataSet &t)
{
    regraDeCodigo(dados, t, QStringLiteral("TOMADOR"));
    // The dataset may arrive closed, open or already in edit; it is opened and put into insertion
    // as far as needed, and the presets then go to its current row.
    if (!t.ativo())
        t.abrirVazio();
    if (!t.emEdicao())
        t.inserir();
    t.definir(QStringLiteral("CODIGO"), dados.Numerador(QStringLiteral("TOMADOR"), QStringLiteral("CODIGO"), QStringLiteral("N"), {}, {}));
    t.definir(QStringLiteral("TIPO"), JURIDICA);
    t.definir(QStringLiteral("FKEMPRESA"), dados.idEmpresa);
    db::Query q(dados.Conexao);
    // The city table's name wins, and the company's own CIDADE text stands in when the join finds
    // no city.
    q.exec(QStringLiteral("SELECT E.ID_CIDADE, COALESCE(C.DESCRICAO, E.CIDADE), E.CEP FROM EMPRESA E "
                          "LEFT JOIN CIDADE C ON C.CODIGO = E.ID_CIDADE WHERE E.CODIGO = :E"),
           {{QStringLiteral("E"), dados.idEmpresa}});
    if (q.next()) {
        // A company without a city code leaves CODMUN unset instead of storing 0.
        if (!q.field(0).isNull())
            t.definir(QStringLiteral("CODMUN"), q.field(0).asInt());
        t.definir(QStringLiteral("MUNICIPIO"), q.field(1).asString().trimmed().left(40));
        t.definir(QStringLiteral("CEP"), documentos::SemPontuacao(q.field(2).asString()).left(8));
    }
    q.close();
}

std::optional<TFalhaCadastro> ConfereTomador(const db::DataSet &t)
{
    // The texts are trimmed first, so a field holding nothing but blanks is refused like an empty
    // one. The first refusal ends the check.
    if (texto(t, "RAZAO").isEmpty())
        return TFalhaCadastro{FALTA, QStringLiteral("Informe a Razão Social do Tomador !"), QStringLiteral("RAZAO")};
    if (texto(t, "FANTASIA").isEmpty())
        return TFalhaCadastro{FALTA, QStringLiteral("Informe a Fantasia do Tomador !"), QStringLiteral("FANTASIA")};
    return std::nullopt;
}

// ---------------------------------------------------------------- vehicles

QString NormalizaPlaca(const QString &placa)
{
    QString r;
    for (const QChar ch : placa.toUpper())
        if ((ch >= u'A' && ch <= u'Z') || ch.isDigit())
            r += ch;
    // The cut comes after the filter, so a hyphen costs no place: "abc-1d23" becomes "ABC1D23".
    return r.left(7);
}

TConsultaCadastro MontaListaVeiculos(int idx, const QString &t, const QString &ordem)
{
    static const char *const colunas[] = {"PLACA", "DESCRICAO", "RENAVAM", "RNTC"};
    // Keeps the array access in range: -1 searches by PLACA and 9 by RNTC.
    idx = std::clamp(idx, 0, 3);
    TConsultaCadastro r;
    QString sql = QStringLiteral("SELECT * FROM VEICULOS_CAVALO");
    // The plate search gets the same normalisation as the stored plate, so "abc-12" finds ABC1234.
    const QString busca = idx == 0 ? NormalizaPlaca(t) : t.trimmed().toUpper();
    if (!busca.isEmpty()) {
        sql += QStringLiteral(" WHERE %1 STARTING WITH :BUSCA").arg(QLatin1String(colunas[idx]));
        r.parametros.insert(QStringLiteral("BUSCA"), busca);
    }
    sql += QStringLiteral(" ORDER BY %1 ").arg(QLatin1String(colunas[idx])) + OrdemValida(ordem);
    r.sql = sql;
    return r;
}

void PreparaNovoVeiculo(db::DataSet &v)
{
    if (!v.ativo())
        v.abrirVazio();
    if (!v.emEdicao())
        v.inserir();
    v.definir(QStringLiteral("ATIVO"), QStringLiteral("S"));
}

std::optional<TFalhaCadastro> ConfereVeiculo(const db::DataSet &v)
{
    if (NormalizaPlaca(v.texto(QStringLiteral("PLACA"))).isEmpty())
        return TFalhaCadastro{FALTA, QStringLiteral("Digite a Placa!"), QStringLiteral("PLACA")};
    if (texto(v, "DESCRICAO").isEmpty())
        return TFalhaCadastro{FALTA, QStringLiteral("Digite a Descrição!"), QStringLiteral("DESCRICAO")};
    return std::nullopt;
}

bool GravaVeiculo(TDados &dados, db::DataSet &v, std::optional<TFalhaCadastro> &falha)
{
    falha.reset();
    if (!v.emEdicao())
        return true;
    if ((falha = ConfereVeiculo(v)))
        return false;
    const QString placa = NormalizaPlaca(v.texto(QStringLiteral("PLACA")));
    // The old plate has to be read before the post. An inserted row has none, so its antiga stays
    // empty and no trailer is touched.
    const QString antiga = v.editando() ? NormalizaPlaca(v.original(QStringLiteral("PLACA")).toString()) : QString();
    // Trailers find their vehicle by this text, so the normalised form is stored whatever the
    // screen held.
    v.definir(QStringLiteral("PLACA"), placa);
    v.gravar();
    // PLACA_CAVALO is the link between trailer and vehicle. When ABC1234 becomes ABC1D23, the
    // trailers under ABC1234 move to ABC1D23; without this they would no longer be listed with the
    // vehicle.
    if (!antiga.isEmpty() && antiga != placa)
        dados.Conexao.execute(QStringLiteral("UPDATE VEICULOS_REBOQUE SET PLACA_CAVALO = :N WHERE PLACA_CAVALO = :A"),
                              {{QStringLiteral("N"), placa}, {QStringLiteral("A"), antiga}});
    // The commit waits for both statements, so the vehicle and its trailers change plate together.
    dados.Conexao.commit();
    TLog::Info(CAD, QStringLiteral("veiculo gravado"), QStringLiteral("placa=") + placa);
    return true;
}

void LerReboques(db::DataSet &reboques, const QString &placaCavalo)
{
    reboques.definirSQL(QStringLiteral("SELECT * FROM VEICULOS_REBOQUE WHERE PLACA_CAVALO = :PLACA ORDER BY CODIGO"));
    // Normalised here as well, because PLACA_CAVALO is written in that form by NovoReboque and
    // GravaVeiculo.
    reboques.Parametros.insert(QStringLiteral("PLACA"), NormalizaPlaca(placaCavalo));
    reboques.abrir();
}

bool NovoReboque(TDados &dados, const db::DataSet &cavalo, db::DataSet &reboques)
{
    const QString placa = NormalizaPlaca(cavalo.texto(QStringLiteral("PLACA")));
    if (placa.isEmpty())
        return false;
    // A closed dataset has no row to insert into, so the vehicle's trailers are read first.
    if (!reboques.ativo())
        LerReboques(reboques, placa);
    if (!reboques.inserir())
        return false;
    // A code the row already has after the insertion is kept; a number is drawn when the field is
    // null.
    if (reboques.nulo(QStringLiteral("CODIGO")))
        reboques.definir(QStringLiteral("CODIGO"),
                         dados.Numerador(QStringLiteral("VEICULOS_REBOQUE"), QStringLiteral("CODIGO"), QStringLiteral("N"), {}, {}));
    reboques.definir(QStringLiteral("PLACA_CAVALO"), placa);
    return true;
}

// ---------------------------------------------------------------- senders and recipients

QString TabelaDaParte(TTipoParte tipo) { return tipo == TTipoParte::Remetente ? QStringLiteral("CTE_REMETENTE") : QStringLiteral("CTE_DESTINATARIO"); }

TConsultaCadastro MontaListaParte(TTipoParte tipo, int idx, const QString &t, const QString &ordem, int empresa, bool porParte)
{
    TConsultaCadastro r;
    QString sql = QStringLiteral("SELECT * FROM %1 WHERE FK_EMPRESA = :ID").arg(TabelaDaParte(tipo));
    // The company filter is part of the statement in each branch, so the later conditions can
    // start with AND.
    r.parametros.insert(QStringLiteral("ID"), empresa);
    const QString busca = t.trimmed().toUpper();
    if (!busca.isEmpty()) {
        if (idx == 0) {
            bool ok = false;
            const qlonglong n = busca.toLongLong(&ok);
            // 2147483647 is the largest 32-bit int, so the cast below cannot overflow. "12" binds
            // 12; "ABC", "-1" and "3000000000" fall to the other branch.
            if (ok && n >= 0 && n <= 2147483647) {
                sql += QStringLiteral(" AND CODIGO = :CODIGO");
                r.parametros.insert(QStringLiteral("CODIGO"), int(n));
            } else {
                // A condition that is false for each row keeps the statement valid and the list
                // empty.
                sql += QStringLiteral(" AND 1 = 0");
            }
        } else {
            const bool contem = porParte && tipo == TTipoParte::Destinatario;
            if (contem) {
                sql += QStringLiteral(" AND NOME CONTAINING :BUSCA");
                r.parametros.insert(QStringLiteral("BUSCA"), busca);
            } else {
                sql += QStringLiteral(" AND NOME STARTING WITH :BUSCA");
                r.parametros.insert(QStringLiteral("BUSCA"), busca);
            }
        }
    }
    // The company leads the order as it leads the indexes, so the first screen walks one of them;
    // a name contained anywhere is looked for along the name index in its order (no sort of the
    // company's whole list before the first screen).
    const QString o = OrdemValida(ordem);
    // Firebird wants the PLAN before the ORDER BY and refuses one that names an index it cannot
    // use, so renaming or dropping that index means changing this text. The plan is given for the
    // ascending order alone; a descending list is left to the optimizer.
    if (idx == 1 && porParte && tipo == TTipoParte::Destinatario && !busca.isEmpty() && o == u"ASC")
        sql += QStringLiteral(" PLAN (CTE_DESTINATARIO ORDER IDX_CTE_DESTINATARIO_EMP_NOME INDEX (IDX_CTE_DESTINATARIO_EMP_NOME))");
    // Both columns take the same direction, because %1 appears twice and arg() replaces both;
    // mixed directions could not follow a single index.
    sql += (idx == 0 ? QStringLiteral(" ORDER BY FK_EMPRESA %1, CODIGO %1") : QStringLiteral(" ORDER BY FK_EMPRESA %1, NOME %1")).arg(o);
    r.sql = sql;
    return r;
}

void PreparaNovaParte(TDados &dados, db::DataSet &p, TTipoParte tipo)
{
    const QString tabela = TabelaDaParte(tipo);
    regraDeCodigo(dados, p, tabela);
    if (!p.ativo())
        p.abrirVazio();
    if (!p.emEdicao())
        p.inserir();
    p.definir(QStringLiteral("CODIGO"), dados.Numerador(tabela, QStringLiteral("CODIGO"), QStringLiteral("N"), {}, {}));
    p.definir(QStringLiteral("ATIVO"), 1);
    p.definir(QStringLiteral("FK_EMPRESA"), dados.idEmpresa);
    p.definir(QStringLiteral("FK_USUARIO"), dados.idUsuario);
    if (tipo == TTipoParte::Remetente)
        p.definir(QStringLiteral("CONTRIBUINTE"), QStringLiteral("N"));
}

bool IeSemInscricao(const QString &ie)
{
    const QString s = ie.trimmed().toUpper();
    return s.isEmpty() || s == u"0" || s == u"ISENTO";
}

// Senders and recipients go through the same checks, so the type is not used. The order decides
// which message the user sees first.
std::optional<TFalhaCadastro> ConfereParte(const db::DataSet &p, TTipoParte)
{
    const QString pessoa = texto(p, "PESSOA").toUpper();
    const QString doc = texto(p, "CNPJ").toUpper();
    if (pessoa.isEmpty())
        return TFalhaCadastro{FALTA, QStringLiteral("Digite o Tipo de Pessoa!"), QStringLiteral("PESSOA")};
    if (documentos::SemPontuacao(doc).isEmpty())
        return TFalhaCadastro{FALTA, QStringLiteral("Digite CNPJ!"), QStringLiteral("CNPJ")};
    if (texto(p, "NOME").isEmpty())
        return TFalhaCadastro{FALTA, QStringLiteral("Digite NOME!"), QStringLiteral("NOME")};
    const QString titulo = QStringLiteral("Documento inválido");
    // The all-zero document passes without validation, but in its punctuated form alone: the
    // comparison is made with the mask's dots and hyphen in place.
    if (pessoa == FISICA && doc != u"000.000.000-00") {
        const QString e = documentos::ValidarCPF(doc);
        if (!e.isEmpty())
            return TFalhaCadastro{titulo, e, QStringLiteral("CNPJ"), true};
    }
    if (pessoa == JURIDICA && doc != u"00.000.000/0000-00") {
        const QString e = documentos::ValidarCNPJ(doc);
        if (!e.isEmpty())
            return TFalhaCadastro{titulo, e, QStringLiteral("CNPJ"), true};
    }
    // For a natural person the same field holds the RG, so the state registration is validated for
    // JURÍDICA only, and it needs the row's UF.
    if (pessoa == JURIDICA && !IeSemInscricao(texto(p, "IE"))) {
        const QString e = documentos::ValidarIE(texto(p, "IE"), texto(p, "UF"));
        if (!e.isEmpty())
            return TFalhaCadastro{titulo, e, QStringLiteral("IE"), true};
    }
    if (texto(p, "ENDERECO").isEmpty())
        return TFalhaCadastro{FALTA, QStringLiteral("Digite ENDEREÇO!"), QStringLiteral("ENDERECO")};
    if (texto(p, "BAIRRO").isEmpty())
        return TFalhaCadastro{FALTA, QStringLiteral("Digite BAIRRO!"), QStringLiteral("BAIRRO")};
    // CIDADE has no edit of its own, so the refusal sends the focus to the city code's field.
    if (texto(p, "CIDADE").isEmpty())
        return TFalhaCadastro{FALTA, QStringLiteral("Digite MUNICIPIO!"), QStringLiteral("ID_CIDADE")};
    if (texto(p, "UF").isEmpty())
        return TFalhaCadastro{FALTA, QStringLiteral("Digite UF!"), QStringLiteral("UF")};
    return std::nullopt;
}

bool ParteEmUso(db::Connection &c, TTipoParte tipo, int codigo)
{
    const QVariantHash p{{QStringLiteral("C"), codigo}};
    if (tipo == TTipoParte::Remetente)
        return c.scalar(QStringLiteral("SELECT FIRST 1 1 FROM CTE_MASTER WHERE FK_REMETENTE = :C"), p).isNull() == false;
    // RDB$DATABASE is Firebird's one-row table: the query answers one row if some EXISTS holds and
    // none otherwise, and a null scalar then means the row is free.
    return c.scalar(QStringLiteral("SELECT FIRST 1 1 FROM RDB$DATABASE WHERE EXISTS(SELECT 1 FROM CTE_MASTER WHERE FK_DESTINATARIO = :C) "
                                   "OR EXISTS(SELECT 1 FROM CTE_DETALHE WHERE FK_DESTINATARIO = :C) "
                                   "OR EXISTS(SELECT 1 FROM MDFE_DETALHE WHERE FK_DESTINATARIO = :C)"),
                    p)
               .isNull() == false;
}

std::optional<QString> ExcluiParte(TDados &dados, TTipoParte tipo, int codigo, bool podeExcluir)
{
    if (!podeExcluir)
        return QStringLiteral("Você não tem permissão para excluir este registro.");
    if (ParteEmUso(dados.Conexao, tipo, codigo))
        return QStringLiteral("Registro usado em CT-e ou MDF-e: não pode ser excluído.");
    // The company condition keeps a row of another company out of the deletion; in that case
    // nothing matches and nothing is deleted.
    dados.Conexao.execute(QStringLiteral("DELETE FROM %1 WHERE CODIGO = :C AND FK_EMPRESA = :E").arg(TabelaDaParte(tipo)),
                          {{QStringLiteral("C"), codigo}, {QStringLiteral("E"), dados.idEmpresa}});
    dados.Conexao.commit();
    TLog::Info(CAD, tipo == TTipoParte::Remetente ? QStringLiteral("remetente excluido") : QStringLiteral("destinatario excluido"),
               QStringLiteral("codigo=") + QString::number(codigo));
    return std::nullopt;
}

// ---------------------------------------------------------------- look-ups

void AplicaEnderecoBuscado(TDados &dados, db::DataSet &row, const TEnderecoBuscado &e, bool tomador)
{
    if (!row.emEdicao())
        row.editar();
    const QString campoNome = tomador ? QStringLiteral("RAZAO") : QStringLiteral("NOME");
    const QString campoCidade = tomador ? QStringLiteral("MUNICIPIO") : QStringLiteral("CIDADE");
    const QString campoCodigo = tomador ? QStringLiteral("CODMUN") : QStringLiteral("ID_CIDADE");
    // Blank results are skipped so that a poor answer does not wipe what was typed; the others are
    // trimmed, put in upper case and cut to the given length.
    auto por = [&row](const QString &campo, const QString &v, int max) {
        if (!v.trimmed().isEmpty())
            row.definir(campo, v.trimmed().toUpper().left(max));
    };
    // A CEP tells neither name nor house number, so these are written for the company look-up
    // only.
    if (e.comNome) {
        por(campoNome, e.razao, 50);
        if (tomador)
            por(QStringLiteral("FANTASIA"), e.fantasia, 50);
        por(QStringLiteral("NUMERO"), e.numero, 10);
    }
    por(QStringLiteral("ENDERECO"), e.endereco, 50);
    por(QStringLiteral("BAIRRO"), e.bairro, 35);
    por(campoCidade, e.municipio, tomador ? 40 : 35);
    por(QStringLiteral("UF"), e.uf, 2);
    if (!documentos::SemPontuacao(e.cep).isEmpty())
        row.definir(QStringLiteral("CEP"), documentos::SemPontuacao(e.cep).left(8));
    int codigo = e.codIbge;
    // City and UF are read back from the row after the writes above, so values the service left
    // empty are filled by what the row already had.
    const int local = dados.BuscaCodigoIbge(row.texto(campoCidade).trimmed(), row.texto(QStringLiteral("UF")).trimmed());
    if (local > 0)
        codigo = local;
    // With no code from either source the row keeps its present one.
    if (codigo > 0)
        row.definir(campoCodigo, codigo);
}

} // namespace transporte
