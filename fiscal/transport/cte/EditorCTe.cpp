/*
 * Drives the editing of a road CT-e and the import of NF-e into it, apart from message boxes
 * without any widget of its own. The editor holds one CTE_MASTER row and two child sets, items and
 * insurances, reopened whenever the master's code may have changed. The master is posted before a
 * child row is inserted, because the child stores the master's code. Two flags follow the work: a
 * complete save releases transmission, and a later change to an item withdraws it. The importer
 * works through the same editor: it fills the route, posts, adds an item and then writes the
 * totals from the stored items.
 */
#include "fiscal/transport/cte/EditorCTe.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "dfe/ClienteSefaz.h"
#include "dfe/CTe.h"
#include "dfe/Dacte.h"
#include "dfe/LeitorNFe.h"
#include "dfe/Serializador.h"
#include "fiscal/nfce/EmailDocumento.h"
#include "platform/db/Database.h"

#include <QFile>
#include <QFileInfo>
#include <stdexcept>

namespace cte {

namespace {
const QString FISCAL_EDITOR = QStringLiteral("Fiscal");
const QString FALTA_PREENCHER = QStringLiteral("Falta preencher");

// Wraps the value in its own decimal type, so the data set gets it without a detour through a
// floating-point number.
QVariant decimalEditor(const db::Decimal &v) { return QVariant::fromValue(v); }
} // namespace

// One connection object for the whole program, built at the first call and kept until exit.
// Callers get a reference to the same object, so what one of them changes is seen by the others.
TConexaoSefazCTe &ConexaoSefazCTe()
{
    static TConexaoSefazCTe c;
    return c;
}

// Turns a product's unit code into the METRAGEM key the CT-e stores, ignoring case and outer
// blanks: " ton " gives "2". A code that is not recognised, an empty one included, falls to "3",
// so the import always has a key to store.
QString MetragemDaUnidade(const QString &unidade)
{
    const QString u = unidade.trimmed().toUpper();
    if (u == u"M3")
        return QStringLiteral("0");
    if (u == u"KG")
        return QStringLiteral("1");
    if (u == u"T" || u == u"TON")
        return QStringLiteral("2");
    if (u == u"L" || u == u"LT")
        return QStringLiteral("4");
    return QStringLiteral("3");
}

// Puts the punctuation into a bare CPF or CNPJ, chosen by length alone: 12345678901 becomes
// 123.456.789-01 (14 characters), and a CNPJ of 14 digits becomes 18 characters. Any other length,
// already punctuated text included, gives an empty string. ImportarXml relies on these resulting
// lengths.
QString DocumentoFormatado(const QString &d)
{
    if (d.size() == 11)
        return QStringLiteral("%1.%2.%3-%4").arg(d.mid(0, 3), d.mid(3, 3), d.mid(6, 3), d.mid(9, 2));
    if (d.size() == 14)
        return QStringLiteral("%1.%2.%3/%4-%5").arg(d.mid(0, 2), d.mid(2, 3), d.mid(5, 3), d.mid(8, 4), d.mid(12, 2));
    return QString();
}

// Rebuilds the document from the current rows with MontarCTe, then puts back what belongs to the
// issued one: key, cCT, emission time, protocol and receipt time. Throws when the code has no row.
// A situation of "C" marks the print as cancelled.
dfe::DadosDacte DacteDoCTe(TDados &dados, const TConfigCTe &cfg, int codigo)
{
    const QVariantHash p{{QStringLiteral("C"), codigo}};
    db::Query q(dados.Conexao);
    q.exec(QStringLiteral("SELECT CHAVE, PROTOCOLO, XML, SITUACAO FROM CTE_MASTER WHERE CODIGO = :C"), p);
    if (!q.next())
        throw std::runtime_error("CT-e não encontrado");
    // The fields are copied out before the query is closed and the read transaction ended, since
    // MontarCTe runs its own reads on the same connection afterwards.
    const QString chave = q.field(0).asString().trimmed();
    const QByteArray xml = q.field(2).asString().toUtf8();
    const bool cancelado = q.field(3).asString().trimmed() == u"C";
    q.close();
    dados.Conexao.commit();
    // When the stored XML yields no valid emission time, for instance before a transmission, the
    // current time stands in for it.
    const dfe::CTeLido lido = dfe::leCTe(xml);
    // The document as it was sent: its draw of cCT and its emission time come from the key and the XML.
    dfe::CTe doc = MontarCTe(dados, codigo, cfg, lido.dhEmi.isValid() ? lido.dhEmi : QDateTime::currentDateTime());
    // In the 44-digit key, state (2), year and month (4), CNPJ (14), model (2), series (3), number
    // (9) and emission type (1) fill 35 places, so cCT is the 8 digits from index 35 and the check
    // digit stays at index 43. The QR code carries the key and is made again with the stored one.
    // With no full key, the key computed from the rebuilt document is printed.
    if (chave.size() == 44) {
        doc.cCT = chave.mid(35, 8);
        doc.qrCodCTe = dfe::qrCodeCTe(chave, doc.tpAmb);
    }
    dfe::DadosDacte d{doc, chave.size() == 44 ? chave : dfe::chaveDoCTe(doc), lido.nProt, lido.dhRecbto, cancelado,
                      cfg.logomarca, cfg.sistema, cfg.site};
    return d;
}

// Hooks the DACTE into the e-mail sender as a callback, so the sender can ask for the PDF by code.
// The callback keeps a reference to `dados`, which must therefore outlive it, and its own copy of
// the folder.
void InstalarDacteNoEmail(TDados &dados, const QString &pastaRelatorios)
{
    TEnvioEmailDocumento::OnDacteCTe = [&dados, pastaRelatorios](int codigo, const QString &) {
        if (!dmCTe)
            return QByteArray();
        // The data module is shared with model 67, so it is set to the road model again before its
        // configuration is read. Without a data module the callback returns an empty array
        // instead.
        dmCTe->ConfiguraCTe(kModeloCTe);
        return dfe::dactePdf(DacteDoCTe(dados, dmCTe->Config(), codigo), pastaRelatorios);
    };
}

// ---------------------------------------------------------------- editor

TEditorCTe::TEditorCTe(TDados &dados, TdmCTe &dm)
    : Cte(dados.Conexao, QStringLiteral("CTE_MASTER")), Itens(dados.Conexao, QStringLiteral("CTE_DETALHE")),
      Seguros(dados.Conexao, QStringLiteral("CTE_SEGURADORA")), d_(dados), dm_(dm)
{
    // The three sets share the parameter name :cod, which holds the master's code in each of them.
    // Nothing is read until a set is opened.
    Cte.definirSQL(QStringLiteral("select * from CTE_MASTER where codigo=:cod"));
    Itens.definirSQL(QStringLiteral("select * from CTE_DETALHE where FK_CTE_MASTER=:cod order by 1"));
    Seguros.definirSQL(QStringLiteral("select * from cte_seguradora where fk_cte=:cod"));
}

// Starts a new CT-e that exists only in the data set; the row reaches the database at the first
// PostarCTe. The configuration is loaded first because PreparaNovoCTe takes its defaults from it.
void TEditorCTe::AbrirNovo()
{
    dm_.ConfiguraCTe(kModeloCTe);
    Cte.fechar();
    // Code -1 opens the set without an existing document, giving PreparaNovoCTe an open set to
    // insert into.
    Cte.Parametros = {{QStringLiteral("cod"), -1}};
    Cte.abrir();
    PreparaNovoCTe(d_, Cte, dm_.Config());
    d_.Conexao.commit();
    GravarLiberado = true;
    TransmitirLiberado = false;
    RecarregarFilhos();
}

// Loads a stored CT-e, for editing or only for reading. An unknown code leaves the set empty and
// out of edit state, even when editing was asked for. Transmission starts locked, so a reopened
// draft must go through Gravar again before it can be sent.
void TEditorCTe::Abrir(int codigo, bool editar)
{
    Cte.fechar();
    Cte.Parametros = {{QStringLiteral("cod"), codigo}};
    Cte.abrir();
    d_.Conexao.commit();
    if (editar && !Cte.vazio())
        Cte.editar();
    GravarLiberado = true;
    TransmitirLiberado = false;
    RecarregarFilhos();
}

// Reopens items and insurances for the master's present code. A child edit not yet stored is
// cancelled, so whatever must survive has to be posted before this call.
void TEditorCTe::RecarregarFilhos()
{
    // With no master row at hand, -1 takes the place of the code and the children do not keep
    // showing the previous document's rows. A master being inserted counts as present, because its
    // code is already assigned.
    const int c = Cte.ativo() && (!Cte.vazio() || Cte.inserindo()) ? Codigo() : -1;
    for (db::DataSet *f : {&Itens, &Seguros}) {
        if (f->emEdicao())
            f->cancelar();
        f->fechar();
        f->Parametros = {{QStringLiteral("cod"), c}};
        f->abrir();
    }
    d_.Conexao.commit();
}

int TEditorCTe::Codigo() const { return int(Cte.inteiro(QStringLiteral("CODIGO"))); }
QString TEditorCTe::Situacao() const { return Cte.texto(QStringLiteral("SITUACAO")).trimmed().toUpper(); }

// Derives the buttons from the situation and the two flags and changes nothing. Only "A" can be
// edited, saved, sent or imported into, and only "T" can be printed, so a flag left on has no
// effect once the situation has moved on.
TEstadoTelaCTe TEditorCTe::AjustarTela() const
{
    TEstadoTelaCTe e;
    const QString s = Situacao();
    e.editavel = s == u"A";
    e.gravar = e.editavel && GravarLiberado;
    e.transmitir = e.editavel && TransmitirLiberado;
    e.importar = e.editavel;
    e.imprimir = s == u"T";
    return e;
}

void TEditorCTe::CalcularICMS()
{
    // The cte:: prefix is needed: without it the name would resolve to this method instead of the
    // free function that does the calculation.
    Cte.definir(QStringLiteral("VALOR_ICMS"), decimalEditor(cte::CalcularICMS(Cte.texto(QStringLiteral("CST_ICMS")), Cte.decimal(QStringLiteral("BASE_ICMS")),
                                                                     Cte.decimal(QStringLiteral("ALIQUOTA_ICMS")))));
}

// Stores the master if it is being edited or inserted, and returns true when there is nothing to
// store, so callers can use it freely as a precondition. It returns false only when a new row's
// number is already taken; other database errors are thrown.
bool TEditorCTe::PostarCTe()
{
    if (!Cte.emEdicao())
        return true;
    if (Cte.inserindo()) {
        const TConfigCTe &cfg = dm_.Config();
        const QString serie = Cte.texto(QStringLiteral("SERIE"));
        const int numero = int(Cte.inteiro(QStringLiteral("NUMERO")));
        // The row's own code is excluded so that only another document of the company counts as a
        // clash.
        if (!d_.Conexao.scalar(QStringLiteral("SELECT FIRST 1 CODIGO FROM CTE_MASTER WHERE NUMERO = :N AND CODIGO <> :C AND FKEMPRESA = :E"),
                               {{QStringLiteral("N"), numero}, {QStringLiteral("C"), Codigo()}, {QStringLiteral("E"), d_.idEmpresa}})
                 .isNull()) {
            // Ends the read transaction before the message box, which may stay open as long as the
            // user likes.
            d_.Conexao.commit();
            TDialogo::Avisar(QStringLiteral("Atenção"), QString::fromUtf8(kTextoNumeroEmUso));
            return false;
        }
        // The number shown during editing may be old by now, so the one stored is drawn again at
        // the moment of posting.
        Cte.definir(QStringLiteral("NUMERO"), ProximoNumero(d_.Conexao, d_.idEmpresa, serie.isEmpty() ? cfg.serie : serie, cfg.numeroInicial));
        // Another terminal may take the same code meanwhile: a fresh one then.
        for (int tentativa = 0;; ++tentativa) {
            try {
                Cte.gravar();
                d_.Conexao.commit();
                break;
            } catch (const db::Error &e) {
                // The failed transaction must be undone before a new code and number are read.
                // Only a taken key is retried: attempts 0 to 4 draw again and attempt 5 throws,
                // which makes six tries at most. Other errors go straight to the caller.
                d_.Conexao.rollback();
                if (!db::chaveTomada(e) || tentativa >= 5)
                    throw;
                Cte.definir(QStringLiteral("CODIGO"), d_.Numerador(QStringLiteral("CTE_MASTER"), QStringLiteral("CODIGO"), QStringLiteral("N"), {}, {}));
                Cte.definir(QStringLiteral("NUMERO"), ProximoNumero(d_.Conexao, d_.idEmpresa, serie, cfg.numeroInicial));
            }
        }
        TLog::Info(FISCAL_EDITOR, QStringLiteral("CT-e gravado"), QStringLiteral("número ") + Cte.texto(QStringLiteral("NUMERO")));
        // A retry may have changed the master's code, and the child sets were opened with the
        // earlier one.
        RecarregarFilhos();
        return true;
    }
    Cte.gravar();
    d_.Conexao.commit();
    return true;
}

// Posts first and checks afterwards, so an incomplete CT-e is still kept as a draft; the checks
// decide only whether transmission is released. They stop at the first missing field, in the order
// plate, CST, measure, items. After a refusal both flags stay as they were.
bool TEditorCTe::Gravar()
{
    if (!PostarCTe())
        return false;
    if (Cte.texto(QStringLiteral("FK_VEICULO")).trimmed().isEmpty()) {
        TDialogo::Avisar(FALTA_PREENCHER, QStringLiteral("Informe a Placa"));
        return false;
    }
    if (Cte.texto(QStringLiteral("CST_ICMS")).trimmed().isEmpty()) {
        TDialogo::Avisar(FALTA_PREENCHER, QStringLiteral("Informe o CST"));
        return false;
    }
    if (Cte.texto(QStringLiteral("METRAGEM")).trimmed().isEmpty()) {
        TDialogo::Avisar(FALTA_PREENCHER, QStringLiteral("Informe a Metragem"));
        return false;
    }
    if (Itens.vazio()) {
        TDialogo::Avisar(FALTA_PREENCHER, QStringLiteral("Informe os itens da NF-e"));
        return false;
    }
    GravarLiberado = false;
    TransmitirLiberado = true;
    return true;
}

// Sends the stored row, not the screen's: pending edits are posted first, and TransmitirCTe
// receives only the code. A refused post gives Falta without contacting the authority.
TResultadoTransmissao TEditorCTe::Transmitir(dfe::ClienteSefaz &cliente, const dfe::Assinador &assinador)
{
    if (!PostarCTe())
        return TResultadoTransmissao::Falta;
    const int codigo = Codigo();
    const TResultadoTransmissao r = TransmitirCTe(d_, dm_, codigo, cliente, assinador);
    // Reads the row again so that the situation is the one stored after the call. Abrir also locks
    // transmission, which the next step lifts when the CT-e was not authorised and is still "A",
    // allowing another try without a new save.
    Abrir(codigo, false);
    if (r != TResultadoTransmissao::Autorizado) {
        GravarLiberado = true;
        TransmitirLiberado = Situacao() == u"A";
    }
    return r;
}

// Tells whether the CT-e's CFOP is in the register with both ATIVO and TIPO equal to 'S'. A blank
// CFOP is refused without a query.
bool TEditorCTe::CfopNaLista() const
{
    const QString cfop = Cte.texto(QStringLiteral("CFOP")).trimmed();
    if (cfop.isEmpty())
        return false;
    const bool ok = !d_.Conexao.scalar(QStringLiteral("SELECT FIRST 1 CODIGO FROM CFOP WHERE ATIVO = 'S' AND TIPO = 'S' AND CODIGO = :C"),
                                        {{QStringLiteral("C"), cfop}})
                         .isNull();
    d_.Conexao.commit();
    return ok;
}

// Opens a new item for filling; GravarItem stores it. The CFOP is checked before the post, so a
// bad one stops here without writing the master. Failures are thrown, not returned, and callers
// need no result check.
void TEditorCTe::NovoItem()
{
    if (!CfopNaLista())
        throw std::runtime_error("CFOP não encontrado!");
    if (!PostarCTe())
        throw std::runtime_error("CT-e não gravado");
    // An item still open from before is stored first, or the insert would compete with it.
    if (Itens.emEdicao())
        GravarItem();
    Itens.inserir();
    Itens.definir(QStringLiteral("CODIGO"), d_.Numerador(QStringLiteral("CTE_DETALHE"), QStringLiteral("CODIGO"), QStringLiteral("N"), {}, {}));
    // Read after the post, because a retry there can give the master another code.
    Itens.definir(QStringLiteral("FK_CTE_MASTER"), Codigo());
    // An item starts with quantity 1, price 0 and total 0. The XML import relies on that quantity
    // and does not set its own.
    Itens.definir(QStringLiteral("PRECO"), decimalEditor(db::Decimal()));
    Itens.definir(QStringLiteral("QTD"), decimalEditor(db::Decimal::fromInt(1)));
    Itens.definir(QStringLiteral("TOTAL"), decimalEditor(db::Decimal()));
    TransmitirLiberado = false;
    GravarLiberado = true;
}

void TEditorCTe::RecalcularItem()
{
    if (!Itens.emEdicao())
        Itens.editar();
    Itens.definir(QStringLiteral("TOTAL"),
                  decimalEditor((Itens.decimal(QStringLiteral("QTD")) * Itens.decimal(QStringLiteral("PRECO"))).rounded(2, db::Decimal::Rounding::HalfAwayFromZero)));
    TransmitirLiberado = false;
    GravarLiberado = true;
}

// Stores the open item, or does nothing when none is open. As in PostarCTe, a taken key draws a
// new code for up to five retries; here only CODIGO changes, since the master it points to is
// already stored.
void TEditorCTe::GravarItem()
{
    if (!Itens.emEdicao())
        return;
    for (int tentativa = 0;; ++tentativa) {
        try {
            Itens.gravar();
            d_.Conexao.commit();
            return;
        } catch (const db::Error &e) {
            d_.Conexao.rollback();
            if (!db::chaveTomada(e) || tentativa >= 5)
                throw;
            Itens.definir(QStringLiteral("CODIGO"), d_.Numerador(QStringLiteral("CTE_DETALHE"), QStringLiteral("CODIGO"), QStringLiteral("N"), {}, {}));
        }
    }
}

// Removes the current item after the user confirms. Returns false when there is none or the user
// declines.
bool TEditorCTe::ExcluirItem()
{
    if (Itens.vazio() && !Itens.inserindo())
        return false;
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Tem certeza que Excluir Item?")))
        return false;
    // A row never stored has nothing to delete in the database, so dropping the insert is enough
    // and the flags stay as they are.
    if (Itens.inserindo()) {
        Itens.cancelar();
        return true;
    }
    // Pending changes are dropped first, so that the delete acts on the stored row.
    if (Itens.editando())
        Itens.cancelar();
    Itens.excluir();
    d_.Conexao.commit();
    TransmitirLiberado = false;
    GravarLiberado = true;
    return true;
}

// Opens a new insurance for the posted CT-e, proposing the issuer as responsible and the whole
// cargo value as the insured one. CODIGO is left unset here; GravarSeguro assigns it.
void TEditorCTe::NovoSeguro()
{
    if (!PostarCTe())
        throw std::runtime_error("CT-e não gravado");
    d_.Conexao.commit();
    if (Seguros.emEdicao())
        GravarSeguro();
    Seguros.inserir();
    Seguros.definir(QStringLiteral("FK_CTE"), Codigo());
    Seguros.definir(QStringLiteral("RESPONSAVEL"), QStringLiteral("Emitente do CT-e"));
    Seguros.definir(QStringLiteral("VALOR_SEGURADO"), decimalEditor(Cte.decimal(QStringLiteral("VALOR_CARGA"))));
}

void TEditorCTe::GravarSeguro()
{
    if (!Seguros.emEdicao())
        return;
    // A code is drawn only for a new row that has none yet, so storing an edited insurance keeps
    // its code.
    if (Seguros.inserindo() && Seguros.nulo(QStringLiteral("CODIGO")))
        Seguros.definir(QStringLiteral("CODIGO"), d_.Numerador(QStringLiteral("CTE_SEGURADORA"), QStringLiteral("CODIGO"), QStringLiteral("N"), {}, {}));
    Seguros.gravar();
    d_.Conexao.commit();
}

// Checks only that something was typed, before the import begins. Whether the CFOP is in the
// register is decided later, in NovoItem.
bool TEditorCTe::PodeImportar(const QString &cfopDigitado) const
{
    if (cfopDigitado.trimmed().isEmpty()) {
        TDialogo::Avisar(FALTA_PREENCHER, QStringLiteral("Informe a Natureza de operação, antes de importar"));
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- import

TImportarCTe::TImportarCTe(TDados &dados, TEditorCTe &editor) : d_(dados), e_(editor) {}

// Returns the code of the recipient with this CNPJ, creating it when missing. The text is compared
// exactly as stored, so punctuation counts. An existing recipient is returned unchanged;
// `preencher` runs only for a new one, and its keys must be column names of CTE_DESTINATARIO.
int TImportarCTe::destinatario(const QString &cnpj, const std::function<void(QVariantHash &)> &preencher)
{
    const QVariant achado = d_.Conexao.scalar(QStringLiteral("SELECT FIRST 1 CODIGO FROM CTE_DESTINATARIO WHERE CNPJ = :C"), {{QStringLiteral("C"), cnpj}});
    d_.Conexao.commit();
    if (!achado.isNull())
        return achado.toInt();
    QVariantHash v;
    preencher(v);
    // Set after `preencher`, so the stored CNPJ is the one searched for and the next import finds
    // this row.
    v.insert(QStringLiteral("CNPJ"), cnpj);
    const int codigo = d_.InserirComProximoCodigo(QStringLiteral("CTE_DESTINATARIO"), nullptr, [&](int c) {
        v.insert(QStringLiteral("CODIGO"), c);
        QStringList cols, ps;
        // Column and parameter lists are built in the same pass, so they match whatever order the
        // hash gives. The values themselves are bound, not written into the SQL text.
        for (auto it = v.constBegin(); it != v.constEnd(); ++it) {
            cols << it.key();
            ps << u':' + it.key();
        }
        d_.Conexao.execute(QStringLiteral("INSERT INTO CTE_DESTINATARIO (%1) VALUES (%2)").arg(cols.join(u','), ps.join(u',')), v);
    });
    d_.Conexao.commit();
    return codigo;
}

// Writes the sums of the stored items into the master and posts it. It reads the table, not the
// open set, so the item must have been stored by GravarItem first. `metragem` replaces the
// previous measure, so the latest import decides it.
void TImportarCTe::somarTotais(bool recebido, const QString &metragem)
{
    db::Query q(d_.Conexao);
    q.exec(QStringLiteral("select sum(cte.total)valor , sum(cte.qtd) qtd from cte_detalhe CTE where cte.fk_cte_master=:id"),
           {{QStringLiteral("id"), e_.Codigo()}});
    db::Decimal valor, qtd;
    if (q.next()) {
        // A sum over no rows comes back as one row of nulls, which leaves both totals at zero.
        if (!q.field(0).isNull())
            valor = q.field(0).asDecimal();
        if (!q.field(1).isNull())
            qtd = q.field(1).asDecimal();
    }
    q.close();
    db::DataSet &c = e_.Cte;
    if (!c.emEdicao())
        c.editar();
    c.definir(QStringLiteral("VALOR_CARGA"), decimalEditor(valor));
    // The received amount follows the cargo value only when the caller asks for it and the ICMS
    // rate is above zero; otherwise it keeps its present value.
    if (recebido && c.decimal(QStringLiteral("ALIQUOTA_ICMS")) > db::Decimal())
        c.definir(QStringLiteral("RECEBIDO"), decimalEditor(valor));
    c.definir(QStringLiteral("QTD"), decimalEditor(qtd));
    c.definir(QStringLiteral("METRAGEM"), metragem);
    e_.PostarCTe();
}

// Imports a note issued in this system, found by company and number. Returns false after telling
// the user when the number is blank, the note is not found, it is already in this CT-e or the
// master's post is refused; a CFOP outside the register throws from NovoItem.
bool TImportarCTe::ImportarNota(int empresa, const QString &numero)
{
    if (numero.trimmed().isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Digite o número da Nota"));
        return false;
    }
    bool ok = false;
    const qint64 n = numero.trimmed().toLongLong(&ok);
    db::Query nf(d_.Conexao);
    nf.exec(QStringLiteral("select FIRST 1 NM.CODIGO, NM.CHAVE, NM.NUMERO, NM.ID_CLIENTE, NM.ID_TRANSPORTADOR, NM.TOTAL from NFE_MASTER NM "
                           "WHERE NM.FKEMPRESA = :E AND NM.NUMERO = :N"),
            {{QStringLiteral("E"), empresa}, {QStringLiteral("N"), ok ? n : -1}});
    // Text that is not a number is searched as -1 and refused here by `ok`, whatever the query
    // returned.
    if (!ok || !nf.next()) {
        nf.close();
        d_.Conexao.commit();
        TDialogo::Informar(QStringLiteral("Nada encontrado"), QStringLiteral("Nota não foi encontrada ou não foi gerada por este emitente!"));
        return false;
    }
    const int codNFe = int(nf.field(0).asInt());
    const QString chave = nf.field(1).asString().trimmed();
    const int numNFe = int(nf.field(2).asInt());
    const int cliente = int(nf.field(3).asInt());
    const int transp = nf.field(4).isNull() ? 0 : int(nf.field(4).asInt());
    const db::Decimal total = nf.field(5).isNull() ? db::Decimal() : nf.field(5).asDecimal();
    nf.close();
    // The predominant product: the largest quantity of its own rows, and its largest price.
    int produto = 0;
    db::Decimal qtd, preco;
    {
        db::Query p(d_.Conexao);
        // Quantities are compared by largest single row, not by sum: with product A in rows of 5
        // and 4 and product B in one row of 8, B is chosen with quantity 8, although A adds up to
        // 9.
        p.exec(QStringLiteral("SELECT NFD.id_produto , MAX(NFD.qtd) qtd,  max(nfd.preco)preco FROM nfe_detalhe NFD "
                              "left join nfe_master NFM on nfm.codigo=nfd.fknfe WHERE NFM.CODIGO=:nfe GROUP BY 1 ORDER BY 2 DESC"),
               {{QStringLiteral("nfe"), codNFe}});
        if (p.next()) {
            produto = int(p.field(0).asInt());
            qtd = p.field(1).isNull() ? db::Decimal() : p.field(1).asDecimal();
            preco = p.field(2).isNull() ? db::Decimal() : p.field(2).asDecimal();
        }
    }
    QString descricao, unidade;
    {
        db::Query p(d_.Conexao);
        p.exec(QStringLiteral("select pro.DESCRICAO, un.codigo from produto pro left join unidade un on pro.unidade=un.codigo where pro.codigo=:id"),
               {{QStringLiteral("id"), produto}});
        if (p.next()) {
            descricao = p.field(0).asString().trimmed();
            unidade = p.field(1).asString().trimmed();
        }
    }
    // The same NF-e twice in this CT-e would count its cargo twice.
    const bool nesteCTe = !chave.isEmpty() &&
                          !d_.Conexao.scalar(QStringLiteral("SELECT FIRST 1 CODIGO FROM CTE_DETALHE WHERE CHAVE = :K AND FK_CTE_MASTER = :M"),
                                             {{QStringLiteral("K"), chave}, {QStringLiteral("M"), e_.Codigo()}})
                               .isNull();
    if (nesteCTe) {
        d_.Conexao.commit();
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Nota já importada neste CT-e!"));
        return false;
    }
    const bool transmitida = !chave.isEmpty() && !d_.Conexao.scalar(QStringLiteral("SELECT FIRST 1 CD.CHAVE FROM CTE_DETALHE CD "
                                                                                    "LEFT JOIN cte_master CM on cm.codigo=CD.fk_cte_master "
                                                                                    "WHERE CD.CHAVE=:CHAVE and CM.situacao ='T'"),
                                                                     {{QStringLiteral("CHAVE"), chave}})
                                                      .isNull();
    d_.Conexao.commit();
    // Only a warning: a note already in a transmitted CT-e is still imported. The check above, for
    // the same CT-e, is the one that stops.
    if (transmitida)
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Nota já foi cadastrada!"));
    // The recipient: the note's customer, found by its CNPJ as stored or written to the register.
    db::Query pe(d_.Conexao);
    pe.exec(QStringLiteral("SELECT RAZAO, CNPJ, IE, ENDERECO, NUMERO, BAIRRO, CODMUN, CEP, UF, MUNICIPIO FROM PESSOA WHERE CODIGO = :C"),
            {{QStringLiteral("C"), cliente}});
    QVariantHash pessoa;
    if (pe.next())
        for (const char *c : {"RAZAO", "CNPJ", "IE", "ENDERECO", "NUMERO", "BAIRRO", "CODMUN", "CEP", "UF", "MUNICIPIO"})
            pessoa.insert(QLatin1String(c), pe.field(QLatin1String(c)).isNull() ? QVariant() : QVariant(pe.field(QLatin1String(c)).asString().trimmed()));
    pe.close();
    d_.Conexao.commit();
    const int dest = destinatario(pessoa.value(QStringLiteral("CNPJ")).toString(), [&](QVariantHash &v) {
        v.insert(QStringLiteral("NOME"), pessoa.value(QStringLiteral("RAZAO")).toString().left(50));
        v.insert(QStringLiteral("IE"), pessoa.value(QStringLiteral("IE")));
        v.insert(QStringLiteral("ENDERECO"), pessoa.value(QStringLiteral("ENDERECO")));
        v.insert(QStringLiteral("NUMERO"), pessoa.value(QStringLiteral("NUMERO")));
        v.insert(QStringLiteral("BAIRRO"), pessoa.value(QStringLiteral("BAIRRO")));
        v.insert(QStringLiteral("ID_CIDADE"), pessoa.value(QStringLiteral("CODMUN")).toString().toInt());
        v.insert(QStringLiteral("CEP"), pessoa.value(QStringLiteral("CEP")));
        v.insert(QStringLiteral("UF"), pessoa.value(QStringLiteral("UF")));
        v.insert(QStringLiteral("CIDADE"), pessoa.value(QStringLiteral("MUNICIPIO")));
    });
    QString ufDest, cidadeDest;
    int codMunDest = 0;
    {
        db::Query q(d_.Conexao);
        // The destination is read back from the recipient register, because a recipient found
        // there may hold another address than the customer's record.
        q.exec(QStringLiteral("SELECT UF, ID_CIDADE, CIDADE FROM CTE_DESTINATARIO WHERE CODIGO = :C"), {{QStringLiteral("C"), dest}});
        if (q.next()) {
            ufDest = q.field(0).asString().trimmed();
            codMunDest = int(q.field(1).asInt());
            cidadeDest = q.field(2).asString().trimmed();
        }
    }
    QString ufEmp, cidadeEmp;
    int codMunEmp = 0;
    {
        db::Query q(d_.Conexao);
        q.exec(QStringLiteral("SELECT UF, ID_CIDADE, CIDADE FROM EMPRESA WHERE CODIGO = :C"), {{QStringLiteral("C"), d_.idEmpresa}});
        if (q.next()) {
            ufEmp = q.field(0).asString().trimmed();
            codMunEmp = int(q.field(1).asInt());
            cidadeEmp = q.field(2).asString().trimmed();
        }
    }
    d_.Conexao.commit();
    db::DataSet &c = e_.Cte;
    if (!c.emEdicao())
        c.editar();
    c.definir(QStringLiteral("FK_REMETENTE"), 0);
    c.definir(QStringLiteral("FKTRANSPORTADOR"), transp);
    c.definir(QStringLiteral("UFINI"), ufEmp);
    c.definir(QStringLiteral("UFFIM"), ufDest);
    c.definir(QStringLiteral("FK_DESTINATARIO"), dest);
    c.definir(QStringLiteral("CODMUNINI"), codMunEmp);
    c.definir(QStringLiteral("CODMUNFIM"), codMunDest);
    c.definir(QStringLiteral("MUNICIPIOINI"), cidadeEmp.left(40));
    c.definir(QStringLiteral("MINICIPIOFIM"), cidadeDest.left(40));
    // Amounts of an earlier import are cleared before the post. somarTotais then fills quantity
    // and cargo value from the items, while the service value stays zero.
    for (const char *z : {"QTD", "RECEBIDO", "VALOR_CARGA", "VALOR_SERVICO"})
        c.definir(QLatin1String(z), decimalEditor(db::Decimal()));
    if (!e_.PostarCTe())
        return false;
    e_.NovoItem();   // "CFOP não encontrado!" stops here
    db::DataSet &i = e_.Itens;
    i.definir(QStringLiteral("CHAVE"), chave);
    i.definir(QStringLiteral("NUMERO"), numNFe);
    i.definir(QStringLiteral("DESCRICAO"), descricao.left(100));
    i.definir(QStringLiteral("FK_DESTINATARIO"), dest);
    i.definir(QStringLiteral("QTD"), decimalEditor(qtd));
    i.definir(QStringLiteral("UNIDADE"), unidade.left(3));
    i.definir(QStringLiteral("PRECO"), decimalEditor(preco));
    // The note's own total is kept, not quantity times price, since the item stands for the whole
    // note and names only its main product.
    i.definir(QStringLiteral("TOTAL"), decimalEditor(total));
    e_.GravarItem();
    somarTotais(true, MetragemDaUnidade(unidade));
    e_.RecarregarFilhos();
    TLog::Info(FISCAL_EDITOR, QStringLiteral("NF-e importada no CT-e"), QStringLiteral("NF-e %1 no CT-e %2").arg(numNFe).arg(e_.Cte.texto(QStringLiteral("NUMERO"))));
    return true;
}

// Imports a note from an XML file, which need not be in the database. A missing or unreadable file
// gives a message and false, while a file that cannot be read as an NF-e throws.
bool TImportarCTe::ImportarXml(const QString &caminho)
{
    if (caminho.trimmed().isEmpty() || !QFileInfo(caminho).isFile()) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Arquivo Inválido!"));
        return false;
    }
    QFile f(caminho);
    if (!f.open(QIODevice::ReadOnly)) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Arquivo Inválido!"));
        return false;
    }
    const std::optional<dfe::NFeLida> lida = dfe::leNFe(f.readAll());
    if (!lida)
        throw std::runtime_error("Erro ao carragar arquivo XML!");
    const dfe::Documento &n = lida->documento;
    // A note may lack the recipient or the address; empty structures then take their place and the
    // fields below come out blank.
    const dfe::Destinatario dest = n.dest.value_or(dfe::Destinatario{});
    const QString doc = DocumentoFormatado(!dest.CNPJ.isEmpty() ? dest.CNPJ : dest.CPF);
    const dfe::Endereco end = dest.ender.value_or(dfe::Endereco{});
    const int codDest = destinatario(doc, [&](QVariantHash &v) {
        v.insert(QStringLiteral("NOME"), dest.xNome.left(50));
        // `doc` is already punctuated here, so 14 is the length of a formatted CPF (11 digits and
        // 3 marks), not of a bare CNPJ, which would now have 18 characters.
        v.insert(QStringLiteral("PESSOA"), doc.size() == 14 ? QStringLiteral("FÍSICA") : QStringLiteral("JURÍDICA"));
        v.insert(QStringLiteral("IE"), dest.IE);
        v.insert(QStringLiteral("ENDERECO"), end.xLgr);
        v.insert(QStringLiteral("NUMERO"), end.nro);
        v.insert(QStringLiteral("BAIRRO"), end.xBairro);
        v.insert(QStringLiteral("ID_CIDADE"), end.cMun.toInt());
        v.insert(QStringLiteral("CIDADE"), end.xMun);
        v.insert(QStringLiteral("CEP"), end.CEP);
        v.insert(QStringLiteral("UF"), end.UF);
        v.insert(QStringLiteral("FK_EMPRESA"), d_.idEmpresa);
        v.insert(QStringLiteral("FK_USUARIO"), d_.idUsuario);
        v.insert(QStringLiteral("ATIVO"), 0);
    });
    QString ufEmp, cidadeEmp;
    int codMunEmp = 0;
    {
        db::Query q(d_.Conexao);
        q.exec(QStringLiteral("SELECT UF, ID_CIDADE, CIDADE FROM EMPRESA WHERE CODIGO = :C"), {{QStringLiteral("C"), d_.idEmpresa}});
        if (q.next()) {
            ufEmp = q.field(0).asString().trimmed();
            codMunEmp = int(q.field(1).asInt());
            cidadeEmp = q.field(2).asString().trimmed();
        }
    }
    d_.Conexao.commit();
    // A file without a stored key gets one computed from its contents, so the duplicate check and
    // the item still have a key to use.
    const QString chave = lida->chave.isEmpty() ? dfe::chaveDe(n) : lida->chave;
    const bool nesteCTe = !d_.Conexao.scalar(QStringLiteral("SELECT FIRST 1 CODIGO FROM CTE_DETALHE WHERE CHAVE = :K AND FK_CTE_MASTER = :M"),
                                             {{QStringLiteral("K"), chave}, {QStringLiteral("M"), e_.Codigo()}})
                               .isNull();
    d_.Conexao.commit();
    if (nesteCTe) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Nota já importada neste CT-e!"));
        return false;
    }
    db::DataSet &c = e_.Cte;
    if (!c.emEdicao())
        c.editar();
    c.definir(QStringLiteral("FK_REMETENTE"), 0);
    c.definir(QStringLiteral("FKTRANSPORTADOR"), 0);
    c.definir(QStringLiteral("UFINI"), ufEmp);
    c.definir(QStringLiteral("UFFIM"), end.UF);
    c.definir(QStringLiteral("FK_DESTINATARIO"), codDest);
    c.definir(QStringLiteral("CODMUNINI"), codMunEmp);
    c.definir(QStringLiteral("CODMUNFIM"), end.cMun.toInt());
    c.definir(QStringLiteral("MUNICIPIOINI"), cidadeEmp.left(40));
    c.definir(QStringLiteral("MINICIPIOFIM"), end.xMun.left(40));
    c.definir(QStringLiteral("RECEBIDO"), decimalEditor(db::Decimal()));
    c.definir(QStringLiteral("VALOR_CARGA"), decimalEditor(n.total.icms.vNF));
    c.definir(QStringLiteral("VALOR_SERVICO"), decimalEditor(db::Decimal()));
    c.definir(QStringLiteral("METRAGEM"), QStringLiteral("0"));
    if (!e_.PostarCTe())
        return false;
    e_.NovoItem();
    db::DataSet &i = e_.Itens;
    i.definir(QStringLiteral("CHAVE"), chave);
    i.definir(QStringLiteral("NUMERO"), n.ide.nNF);
    i.definir(QStringLiteral("FK_DESTINATARIO"), codDest);
    i.definir(QStringLiteral("DESCRICAO"), n.det.empty() ? QString() : n.det.back().prod.xProd.left(100));
    // The whole note enters as one unit: with NovoItem's quantity of 1, a note of 1500.00 gives
    // price 1500.00 and total 1500.00. Two such notes make somarTotais write quantity 2 and cargo
    // value 3000.00.
    i.definir(QStringLiteral("PRECO"), decimalEditor(n.total.icms.vNF));
    i.definir(QStringLiteral("TOTAL"), decimalEditor(n.total.icms.vNF));
    e_.GravarItem();
    // Called with false, so RECEBIDO stays at the zero set above even when there is an ICMS rate.
    somarTotais(false, QStringLiteral("0"));
    e_.RecarregarFilhos();
    return true;
}

} // namespace cte
