/*
 * Drives a month's generation from the user's request to the saved file, and keeps the hand-typed
 * rows of SPED_1601. Gerar wraps GeraSped, turning a failure into MemoErro and the closing dialog.
 * GeraSped works in a fixed order: company settings, lock, clearing, header row, import, checks,
 * blocks. The header's code is stored in the staging module's CodSped, which ties the later stages
 * to one run. Fim, Caminho, Resultado and Passos hold the outcome for the caller. The 1601
 * functions at the end are independent of a run and work by company.
 */
#include "fiscal/taxfiles/sped/GeraSped.h"

#include "base/dialogo/Dialogo.h"
#include "core/access/DireitosTela.h"
#include "core/data/Dados.h"
#include "fiscal/taxfiles/sped/DadosSped.h"
#include "fiscal/taxfiles/sped/SpedConfig.h"
#include "platform/db/Database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTime>

#include <memory>

namespace sped {

namespace {

const QString kTitulo = QStringLiteral("Sped Fiscal");

// Wraps a date for the bind lists, whose values are QVariant.
QVariant data(const QDate &d) { return QVariant(d); }

} // namespace

// Keeps references, so both modules must outlive this object; the lock and the run code live in
// the staging module, not here.
TGeraSpedFiscal::TGeraSpedFiscal(TDados &dados, TDadosSped &sped) : d_(dados), sp_(sped) {}

QString TGeraSpedFiscal::Pasta() const
{
    return PastaSped.isEmpty() ? QDir(d_.PastaPrograma()).filePath(QStringLiteral("Sped")) : PastaSped;
}

QString TGeraSpedFiscal::ArquivoDiagnostico() const { return QDir(Pasta()).filePath(QStringLiteral("sped_diag.log")); }

// Returns the bare file name, without the folder. The CNPJ comes from EMPRESA and the overload
// that takes it builds the name.
QString TGeraSpedFiscal::NomeCaminho(int empresa, const QDate &inicio) const
{
    const QString cnpj = d_.Conexao.scalar(QStringLiteral("SELECT CNPJ FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), empresa}}).toString();
    d_.Conexao.commit();
    return NomeCaminho(cnpj, inicio);
}

int TGeraSpedFiscal::CodSped() const { return sp_.CodSped; }

// Passos starts empty on each run, and emProgresso_ is set before the hook so that concluir has
// something to close even if the hook throws.
void TGeraSpedFiscal::iniciar(int total)
{
    Total = total;
    Passos.clear();
    emProgresso_ = true;
    if (AoIniciarProgresso)
        AoIniciarProgresso(total);
}

// May be called more than once per run: the flag lets the first call through and makes later ones
// do nothing. GeraSped relies on this, calling it before a closing dialog and again from its scope
// guard.
void TGeraSpedFiscal::concluir()
{
    if (!emProgresso_)
        return;
    emProgresso_ = false;
    if (AoConcluirProgresso)
        AoConcluirProgresso();
}

// Records the step in three places: Passos, the screen's hook and the diagnostics file. The file
// is opened and closed for each step, so the steps already logged stay on disk if the run dies
// later.
void TGeraSpedFiscal::RegistrarPasso(const QString &texto)
{
    Passos << texto;
    if (AoRegistrarPasso)
        AoRegistrarPasso(texto);
    const QString arquivo = ArquivoDiagnostico();
    QDir().mkpath(QFileInfo(arquivo).absolutePath());
    QFile f(arquivo);
    // A log that can't be opened is passed over in silence; the run goes on and the step is still
    // in Passos.
    if (f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        f.write((QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("  ") + texto + QLatin1Char('\n')).toUtf8());
}

// Matches both dates exactly, so 01/11 to 15/11 and 01/11 to 30/11 have separate headers. With
// several for one period the highest code wins.
int TGeraSpedFiscal::cabecalho(const TPedidoSpedFiscal &p) const
{
    const int r = d_.Conexao
                      .scalar(QStringLiteral("SELECT FIRST 1 CODIGO FROM SPED WHERE FK_EMPRESA = :E AND DATA_INI = :I AND DATA_FIM = :F "
                                             "AND CODIGO > 0 ORDER BY CODIGO DESC"),
                              {{QStringLiteral("E"), p.Empresa}, {QStringLiteral("I"), data(p.Inicio)}, {QStringLiteral("F"), data(p.Fim)}})
                      .toInt();
    d_.Conexao.commit();
    return r;
}

// Sizes the progress bar before the run starts. Inventory plus 1601 rows gives 21 + 1 + 2 = 24; a
// run without movement, inventory or 1601 rows gives 21 - 10 = 11.
int TGeraSpedFiscal::TotalPassos(const TPedidoSpedFiscal &p, int codSpedAtual) const
{
    int total = 21;
    if (p.Inventario.Gerar)
        ++total;
    // Looks at rows staged by an earlier run of the same period. On a month's first run the code
    // is 0, so the two 1601 steps are not counted even if the import later brings rows.
    if (codSpedAtual > 0 && Tem1601(d_.Conexao, p.Empresa, codSpedAtual))
        total += 2;
    if (p.SemMovimento)
        total -= 10;
    d_.Conexao.commit();
    return total;
}

void TGeraSpedFiscal::ConsultarDados(const TPedidoSpedFiscal &p)
{
    // The staging module's settings row is the company's; the header of the month decides CodSped
    // only once it is written (step "Inserindo cabeçalho").
    sp_.DefinirEmpresa(p.Empresa);
    d_.Conexao.commit();
}

// Fills the staging tables for the period. It passes no run code to the staging module, so
// GeraSped sets sp_.CodSped before calling it.
void TGeraSpedFiscal::ImportarDados(const TPedidoSpedFiscal &p)
{
    const QDate i = p.Inicio, f = p.Fim;
    const int e = p.Empresa;
    sp_.ImportaMovimento(i, f, e, QStringLiteral("F"), [this](const QString &t) { RegistrarPasso(t); });
    RegistrarPasso(QStringLiteral("Consolidando registros C190 (totais por CST/CFOP)..."));
    // Runs after the movement import because it totals the month's documents by CST and CFOP.
    sp_.REGC190(i, f, e);
    if (p.Inventario.Gerar) {
        RegistrarPasso(QStringLiteral("Importando inventário (Bloco H)..."));
        sp_.ImportaInventario(p.Inventario.Data, e);
    }
    const TLinhaConfigSped cfg = TLinhaConfigSped::DaEmpresa(d_.Conexao, e);
    d_.Conexao.commit();
    // Trimmed and upper-cased first, so " s" also counts as yes. Any other answer, or an empty
    // one, skips the 1601 import.
    if (cfg.Texto(QStringLiteral("IND_CART")).trimmed().toUpper() == u"S") {
        RegistrarPasso(QStringLiteral("Importando registro 1601 (cartões)..."));
        sp_.Importa1601(i, f, cfg.Texto(QStringLiteral("CONFIG_1601")));
    }
}

// Returns true when generation may go on. A validator that can't be built or that throws does not
// end the run: the error is logged and the user decides. Findings don't block either; they too end
// in a question.
bool TGeraSpedFiscal::PreValidar(const TPedidoSpedFiscal &p)
{
    const QString pergunta = QStringLiteral("Deseja gerar o SPED Fiscal mesmo assim?");
    std::unique_ptr<TSpedPreValidator> v;
    try {
        v = std::make_unique<TSpedPreValidator>(d_.Conexao, sp_.CodSped, p.Empresa);
    } catch (const std::exception &e) {
        const QString t = QString::fromUtf8(e.what());
        RegistrarPasso(QStringLiteral("Pre-validacao indisponivel: ") + t);
        return TDialogo::Confirmar(QStringLiteral("Pré-validação indisponível"),
                                   QStringLiteral("Não foi possível rodar a pré-validação:\n") + t + QStringLiteral("\n\n") + pergunta, {}, {},
                                   QStringLiteral("Gerar assim mesmo"), QStringLiteral("Cancelar"));
    }
    QVector<TInconsistencia> achados;
    try {
        achados = v->Validar();
        d_.Conexao.commit();
    } catch (const std::exception &e) {
        // Ends the failed read before the dialog opens, so that the connection is usable if the
        // user chooses to generate anyway.
        d_.Conexao.rollback();
        const QString t = QString::fromUtf8(e.what());
        RegistrarPasso(QStringLiteral("Pre-validacao falhou: ") + t);
        return TDialogo::Confirmar(QStringLiteral("Pré-validação falhou"), QStringLiteral("A pré-validação falhou:\n") + t + QStringLiteral("\n\n") + pergunta,
                                   {}, {}, QStringLiteral("Gerar assim mesmo"), QStringLiteral("Cancelar"));
    }
    if (achados.isEmpty())
        return true;
    RegistrarPasso(QStringLiteral("Pre-validacao: %1 pendencia(s) detectada(s).").arg(achados.size()));
    // With the hook set, its answer is final and the message loop below is not reached.
    if (AoPendencias)
        return AoPendencias(achados);
    const QStringList op{QStringLiteral("Copiar pendencias"), QStringLiteral("Cancelar - vou corrigir"), QStringLiteral("Gerar mesmo assim")};
    // Answers are indexes into op: 0 shows the copied notice and asks again, 1 stops the run, 2
    // goes on. Any other value counts as a stop.
    for (;;) {
        const int r = TDialogo::Montar(tdAviso, QStringLiteral("Pre-validacao SPED - %1 pendencia(s)").arg(achados.size()),
                                       QStringLiteral("Foram detectadas inconsistencias nos dados que podem causar erros no PVA."),
                                       op, TDialogo::Linhas(TextoPendencias(achados)), QString(), 2, false);
        if (r != 0)
            return r == 2;
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Pendencias copiadas para a area de transferencia."));
    }
}

// Early stops set Fim and return false; failures leave as exceptions. The progress panel is closed
// before each of the closing messages. The header is committed before the import, so a run stopped
// by SAT coupons, by the pre-validation or by a later failure leaves its SPED row, and the next
// run of that period asks about generating again.
bool TGeraSpedFiscal::GeraSped(const TPedidoSpedFiscal &p)
{
    Fim = TFimSpedFiscal::Nenhum;
    Caminho.clear();
    Resultado = {};
    db::Connection &c = d_.Conexao;
    // Read before TomarTrava, so that a lock the caller already held is still held when this run
    // ends.
    const bool tinhaTrava = sp_.TemTrava();
    // Whatever way the run ends: the panel goes and the lock taken here is released.
    const auto fim = qScopeGuard([&] {
        concluir();
        if (!tinhaTrava)
            sp_.LiberarTrava();
    });
    // The total is worked out before the clearing below, while the earlier run's 1601 rows can
    // still be counted.
    iniciar(TotalPassos(p, cabecalho(p)));

    RegistrarPasso(QStringLiteral("Consultando dados..."));
    ConsultarDados(p);

    const TLinhaConfigSped cfg = TLinhaConfigSped::DaEmpresa(c, p.Empresa);
    const int crt = c.scalar(QStringLiteral("SELECT CRT FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), p.Empresa}}).toInt();
    c.commit();
    // EMPRESA.CRT outranks the regime in SPED_CONFIG. When the two disagree the run only logs a
    // warning and continues with the one from CRT.
    const TSpedRegime regime = TSpedConfig::ObterRegimeComCRT(cfg, crt);
    RegistrarPasso(QStringLiteral("Regime detectado: ") + TSpedConfig::DescricaoRegime(regime));
    const TSpedRegime daConfig = TSpedConfig::ObterRegime(cfg);
    if (daConfig != regime)
        RegistrarPasso(QStringLiteral("AVISO: SPED_CONFIG diz \"") + TSpedConfig::DescricaoRegime(daConfig)
                       + QStringLiteral("\" - cadastro desatualizado. EMPRESA.CRT prevaleceu."));
    // Tested before the lock and the clearing, so an exempt company's run leaves the staging
    // tables and the SPED header untouched.
    if (crt == 4) {
        concluir();
        Fim = TFimSpedFiscal::Mei;
        TDialogo::Informar(QStringLiteral("MEI dispensado"), QStringLiteral("Empresa cadastrada como MEI (EMPRESA.CRT=4).\n\n"
                                                                            "O MEI e DISPENSADO da entrega da EFD ICMS/IPI (SPED Fiscal)."));
        return false;
    }

    RegistrarPasso(QStringLiteral("Renovando registros anteriores..."));
    // Must come before ApagaRegistro: without the lock, this run could clear rows that another
    // computer is still using.
    if (!sp_.TomarTrava()) {
        concluir();
        Fim = TFimSpedFiscal::Ocupado;
        TDialogo::Avisar(kTitulo, MensagemSpedOcupado());
        return false;
    }
    sp_.ApagaRegistro();

    RegistrarPasso(QStringLiteral("Inserindo cabeçalho do SPED..."));
    const QString remessa = p.Substituto ? QStringLiteral("S") : QStringLiteral("O");
    const QString semMov = p.SemMovimento ? QStringLiteral("T") : QStringLiteral("F");
    // Looked up again, now under the lock, since the lookup made for the step total came before
    // it.
    int cod = cabecalho(p);
    if (cod > 0) {
        if (!TDialogo::Confirmar(kTitulo, QStringLiteral("O SPED Fiscal deste mês já foi gerado!\nDeseja gerar o SPED Fiscal novamente?"))) {
            concluir();
            Fim = TFimSpedFiscal::NaoRegerar;
            return false;
        }
        // Reuses the row and its code, so a repeated month keeps one header. A contador of 0 is
        // stored as NULL, as in the insert below.
        c.execute(QStringLiteral("UPDATE SPED SET FK_CONTADOR = :C, DTEMISSAO = :D, REMESSA = :R, SEMMOVIMENTO = :M WHERE CODIGO = :S"),
                  {{QStringLiteral("C"), p.Contador > 0 ? QVariant(p.Contador) : QVariant()},
                   {QStringLiteral("D"), data(QDate::currentDate())},
                   {QStringLiteral("R"), remessa},
                   {QStringLiteral("M"), semMov},
                   {QStringLiteral("S"), cod}});
        c.commit();
    } else {
        auto tx = c.newTransaction();
        tx->start();
        // The insert runs inside the callback with the code it is handed, and on the same
        // transaction, so the code and its row are committed together.
        cod = d_.InserirComProximoCodigo(QStringLiteral("SPED"), tx.get(), [&](int codigo) {
            db::Query(c, tx.get()).exec(QStringLiteral("INSERT INTO SPED (CODIGO, DATA_INI, DATA_FIM, FK_EMPRESA, FK_USUARIO, FK_CONTADOR, DTEMISSAO, REMESSA, SEMMOVIMENTO) "
                                     "VALUES (:S, :I, :F, :E, :U, :C, :D, :R, :M)"),
                      {{QStringLiteral("S"), codigo},
                       {QStringLiteral("I"), data(p.Inicio)},
                       {QStringLiteral("F"), data(p.Fim)},
                       {QStringLiteral("E"), p.Empresa},
                       {QStringLiteral("U"), d_.idUsuario > 0 ? QVariant(d_.idUsuario) : QVariant()},
                       {QStringLiteral("C"), p.Contador > 0 ? QVariant(p.Contador) : QVariant()},
                       {QStringLiteral("D"), data(QDate::currentDate())},
                       {QStringLiteral("R"), remessa},
                       {QStringLiteral("M"), semMov}});
        });
        tx->commit();
    }
    // From here on the staging module works for this header; PreValidar reads the code from it
    // too.
    sp_.CodSped = cod;

    // Without movement the import, the SAT test and the pre-validation are all skipped, and the
    // run goes straight to the blocks.
    if (!p.SemMovimento) {
        ImportarDados(p);
        // Counts staged documents, so it has to follow the import. It comes before the
        // pre-validation to spare the user questions about a file that won't be written.
        const int sat = c.scalar(QStringLiteral("SELECT COUNT(*) FROM SPED_C100 WHERE FK_SPED = :S AND TRIM(COD_MOD) = '59'"),
                                 {{QStringLiteral("S"), cod}})
                            .toInt();
        c.commit();
        if (sat > 0) {
            RegistrarPasso(QStringLiteral("Geração interrompida: o período tem cupons fiscais SAT (modelo 59)."));
            concluir();
            Fim = TFimSpedFiscal::CuponsSat;
            TDialogo::Avisar(kTitulo, QStringLiteral("O período tem %1 cupom(ns) fiscal(is) SAT (modelo 59).").arg(sat),
                             {QStringLiteral("Os registros dos cupons SAT (C800 a C890) ainda não são gerados; nenhum arquivo foi gerado.")});
            return false;
        }
        if (!PreValidar(p)) {
            RegistrarPasso(QStringLiteral("Geração cancelada pelo usuário (pre-validação)."));
            concluir();
            Fim = TFimSpedFiscal::Cancelado;
            return false;
        }
    }

    TGeracaoEfdIcms g;
    g.CodSped = cod;
    g.Empresa = p.Empresa;
    g.Contador = p.Contador;
    g.Substituto = p.Substituto;
    g.Inventario = p.Inventario;
    g.Pasta = Pasta();
    // Block steps go through the same recorder, so they appear in the panel, in Passos and in the
    // log in the order they happen.
    g.Passo = [this](const QString &t) { RegistrarPasso(t); };
    QDir().mkpath(g.Pasta);
    Resultado = GerarEfdIcms(c, p.Inicio, p.Fim, g);
    Caminho = Resultado.Caminho;
    RegistrarPasso(QStringLiteral("SPED Fiscal finalizado com sucesso!"));
    concluir();
    Fim = TFimSpedFiscal::Gerado;
    return true;
}

// Adds the error handling and closing messages that GeraSped leaves out. An early stop leaves
// MemoErro empty, so it returns false without a further dialog.
bool TGeraSpedFiscal::Gerar(const TPedidoSpedFiscal &p)
{
    MemoErro.clear();
    // Removed here and not in GeraSped, so the log covers one call of Gerar, while direct calls to
    // GeraSped append to it.
    QFile::remove(ArquivoDiagnostico());
    bool gerado = false;
    try {
        gerado = GeraSped(p);
    } catch (const EDialogoSemResposta &) {
        // A dialog left without an answer goes on to the caller: it is not reported as a failure,
        // and Fim and MemoErro are not changed here.
        throw;
    } catch (const std::exception &e) {
        // A rollback that fails as well is swallowed, so that MemoErro reports the first error,
        // the one that ended the run.
        try {
            d_.Conexao.rollback();
        } catch (const std::exception &) {
        }
        Fim = TFimSpedFiscal::Falhou;
        MemoErro += QStringLiteral("Falha ao gerar SPED: ") + QString::fromUtf8(e.what());
    }
    if (gerado && MemoErro.trimmed().isEmpty()) {
        if (!Resultado.BlocoE.AvisoImportante.isEmpty())
            TDialogo::Avisar(QStringLiteral("Pronto"), QStringLiteral("Sped Fiscal gerado com avisos"), {Resultado.BlocoE.AvisoImportante});
        else
            TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("Sped Fiscal Gerado com sucesso"));
        return true;
    }
    if (!MemoErro.trimmed().isEmpty()) {
        if (TDialogo::Confirmar(kTitulo, QStringLiteral("Sped está com erro!\nDeseja visualizar erro?")))
            TDialogo::Avisar(QStringLiteral("Atenção"), MemoErro);
    }
    return gerado;
}

// ---- register 1601 typed by hand ----

TConfig1601 Carregar1601(db::Connection &c, int empresa)
{
    const TLinhaConfigSped cfg = TLinhaConfigSped::DaEmpresa(c, empresa);
    c.commit();
    return {cfg.Texto(QStringLiteral("IND_CART")).trimmed().toUpper(), cfg.Texto(QStringLiteral("CONFIG_1601")).trimmed().toUpper()};
}

QVector<TLinha1601> Listar1601(db::Connection &c, int empresa)
{
    QVector<TLinha1601> r;
    db::Query q(c);
    q.exec(QStringLiteral("SELECT CODIGO, COD_PART_IP, COD_PART_IT, TOT_VS, TOT_ISS, TOT_OUTROS FROM SPED_1601 WHERE FK_EMPRESA = :E ORDER BY CODIGO"),
           {{QStringLiteral("E"), empresa}});
    while (q.next()) {
        TLinha1601 l;
        l.Codigo = int(q.field(0).asInt());
        l.CodPartIp = q.field(1).asString().trimmed();
        l.CodPartIt = q.field(2).asString().trimmed();
        l.TotVs = q.field(3).asDecimal();
        l.TotIss = q.field(4).asDecimal();
        l.TotOutros = q.field(5).asDecimal();
        r << l;
    }
    c.commit();
    return r;
}

// Each entry starts with the code that Gravar1601 accepts: CODIGO 12 is listed as "312 - " and the
// name. CodPart1601 takes that code back out.
QStringList Administradoras1601(db::Connection &c)
{
    QStringList r;
    db::Query q(c);
    q.exec(QStringLiteral("SELECT CODIGO, RAZAO FROM PESSOA WHERE ADM = 'S' ORDER BY CODIGO"));
    while (q.next())
        r << QStringLiteral("3") + QString::number(q.field(0).asInt()) + QStringLiteral(" - ") + q.field(1).asString().trimmed();
    c.commit();
    return r;
}

// Cuts at the first separator, so a name that contains " - " does no harm: "312 - CARD - SOUTH"
// gives "312". Text without a separator is kept whole, trimmed.
QString CodPart1601(const QString &digitado)
{
    const QString t = digitado.trimmed();
    const int i = t.indexOf(QStringLiteral(" - "));
    return (i < 0 ? t : t.left(i)).trimmed();
}

// Checks the administrator, then updates or inserts in its own transaction. The row is changed in
// place: CodPartIp becomes the bare code and a new row receives its Codigo. A refused row returns
// false with nothing written; a database error is rolled back and rethrown.
bool Gravar1601(TDados &d, int empresa, TLinha1601 &l)
{
    db::Connection &c = d.Conexao;
    const QString cod = CodPart1601(l.CodPartIp);
    // The prefix needs a number after it: "3" alone fails here, and "30" fails below because the
    // person's code would be 0.
    bool valido = cod.size() > 1 && cod.startsWith(QLatin1Char('3'));
    qint64 pessoa = 0;
    if (valido) {
        bool ok = false;
        pessoa = cod.mid(1).toLongLong(&ok);
        valido = ok && pessoa > 0;
        // The conversion accepts a sign or blanks, so "3+5" would pass as person 5; testing each
        // character refuses it.
        for (const QChar ch : cod)
            valido = valido && ch.isDigit();
    }
    if (valido) {
        // The code must belong to a person marked as a card administrator; a well-formed number is
        // not enough.
        valido = c.scalar(QStringLiteral("SELECT COUNT(*) FROM PESSOA WHERE CODIGO = :P AND ADM = 'S'"), {{QStringLiteral("P"), pessoa}}).toInt() > 0;
        c.commit();
    }
    if (!valido) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Escolha em \"Adm. Pagamentos\" uma administradora de cartão da lista."));
        return false;
    }
    l.CodPartIp = cod;
    // Values shared by the update and the insert, each of which adds the row's code as C. A blank
    // CodPartIt is stored as NULL, and the totals are rounded to two decimals.
    const QVariantHash campos{{QStringLiteral("IP"), cod},
                              {QStringLiteral("IT"), l.CodPartIt.trimmed().isEmpty() ? QVariant() : QVariant(l.CodPartIt.trimmed())},
                              {QStringLiteral("VS"), QVariant::fromValue(l.TotVs.rounded(2))},
                              {QStringLiteral("ISS"), QVariant::fromValue(l.TotIss.rounded(2))},
                              {QStringLiteral("OU"), QVariant::fromValue(l.TotOutros.rounded(2))},
                              {QStringLiteral("E"), empresa}};
    auto tx = c.newTransaction();
    tx->start();
    try {
        // The update also filters by company, so a code belonging to another company's row changes
        // nothing.
        if (l.Codigo > 0) {
            QVariantHash p = campos;
            p.insert(QStringLiteral("C"), l.Codigo);
            db::Query(c, tx.get()).exec(QStringLiteral("UPDATE SPED_1601 SET COD_PART_IP = :IP, COD_PART_IT = :IT, TOT_VS = :VS, TOT_ISS = :ISS, TOT_OUTROS = :OU "
                                     "WHERE CODIGO = :C AND FK_EMPRESA = :E"),
                      p);
        } else {
            l.Codigo = d.InserirComProximoCodigo(QStringLiteral("SPED_1601"), tx.get(), [&](int codigo) {
                QVariantHash p = campos;
                p.insert(QStringLiteral("C"), codigo);
                db::Query(c, tx.get()).exec(QStringLiteral("INSERT INTO SPED_1601 (CODIGO, COD_PART_IP, COD_PART_IT, TOT_VS, TOT_ISS, TOT_OUTROS, FK_EMPRESA) "
                                         "VALUES (:C, :IP, :IT, :VS, :ISS, :OU, :E)"),
                          p);
            });
        }
        tx->commit();
    } catch (...) {
        tx->rollback();
        throw;
    }
    return true;
}

// Checks the right before asking, so a user without it never sees the confirmation. True means the
// delete was committed, even if the company had no rows; a refusal, a "no" or a database error
// gives false.
bool Limpar1601(TDados &d, int empresa)
{
    if (!LerDireitosTela(d, QStringLiteral("MnSpedFiscal"), QStringLiteral("TFrmSpedSf")).excluir) {
        d.Conexao.commit();
        TDialogo::Avisar(QStringLiteral("Permissão negada"), QStringLiteral("Seu usuário não tem permissão para apagar os dados do registro 1601."));
        return false;
    }
    d.Conexao.commit();
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Tem certeza de que deseja apagar todos os dados?")))
        return false;
    try {
        d.Conexao.execute(QStringLiteral("DELETE FROM SPED_1601 WHERE FK_EMPRESA = :E"), {{QStringLiteral("E"), empresa}});
        d.Conexao.commit();
    } catch (const std::exception &e) {
        // Unlike Gravar1601, the error stops here: it is rolled back and shown, and the caller
        // sees just false.
        d.Conexao.rollback();
        TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Erro ao apagar os dados: ") + QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

} // namespace sped
