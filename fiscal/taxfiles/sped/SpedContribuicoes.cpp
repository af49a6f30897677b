/*
 * Produces a company's monthly PIS/COFINS file: GeraSped takes the lock, empties the staging
 * tables, opens the month's SPED header, stages and checks the documents, recomputes their items,
 * and then has each block add its records to the shared Escritor before the file is saved. The
 * order matters: CodSped must be set before the import, the items recomputed before they are read,
 * and GeraBloco0 run first because it starts the writer. leituraItens walks the items once and
 * keeps the result for blocks 0, C and M, and GeraBlocoM leaves the total that register 0900
 * states. A cumulative company gets blocks F and 1 in place of block C.
 */
#include "fiscal/taxfiles/sped/SpedContribuicoes.h"
#include "fiscal/taxfiles/sped/EfdIcmsIpi.h"

#include "base/dialogo/Dialogo.h"
#include "core/data/Dados.h"
#include "fiscal/taxfiles/sped/DadosSped.h"
#include "fiscal/taxfiles/sped/SpedConfig.h"
#include "platform/db/Database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTime>

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>

namespace sped {

using efd::TArquivoEfd;
using efd::TEfdContribuicoes;
using db::Decimal;

namespace {

const QString kTitulo = QStringLiteral("SPED Contribuições");

QString T(const db::Query &q, int i) { return q.field(i).asString().trimmed(); }
// A missing amount counts as zero, so sums run on past it. Where missing and zero must stay apart,
// as for the highest rate of a group or a date, the callers test isNull themselves.
Decimal V(const db::Query &q, int i) { return q.field(i).isNull() ? Decimal() : q.field(i).asDecimal(); }
QString v(const Decimal &d, int casas = 2) { return TArquivoEfd::Valor(d, casas); }
QString aliq(const Decimal &d) { return TArquivoEfd::Valor(d, 4); }
QVariant dv(const Decimal &d) { return QVariant::fromValue(d); }

// The same four situations that kSaidaValida leaves out in SQL; the two lists have to change
// together. The code is compared as it stands, so it must come trimmed.
bool cancelado(const QString &sit) { return sit == u"02" || sit == u"03" || sit == u"04" || sit == u"05"; }

// A PIS/COFINS situation of the layout's table, or empty.
QString cstTabela(const QString &c) { return TEfdContribuicoes::CstPisCofinsValido(c) ? c.trimmed() : QString(); }
// The code of an item of block C: "49" when empty or outside the table.
QString cstBlocoC(const QString &c)
{
    const QString t = c.trimmed();
    return TEfdContribuicoes::CstPisCofinsValido(t) ? t : QStringLiteral("49");
}

// Only the length and the first character are tested: "5102" passes, "4102" and "510" do not. An
// item that fails is left out of C170, and a group that fails out of C175.
bool cfopAceito(const QString &cfop)
{
    const QString c = cfop.trimmed();
    return c.size() == 4 && QStringLiteral("123567").contains(c.at(0));
}

// Writes the CFOP as a plain number, so blanks and leading zeros go, and a text that is not a
// number gives "0" and not an empty field.
QString cfopNumero(const QString &cfop)
{
    bool ok = false;
    const int n = cfop.trimmed().toInt(&ok);
    return QString::number(ok ? n : 0);
}

// A code is kept only with three digits, the first from 3 to 8 and the last two in the list: "360"
// stays, "399" and a two-digit "60" give an empty field.
QString cstIcmsContrib(const QString &cst)
{
    static const QStringList sit{QStringLiteral("00"), QStringLiteral("10"), QStringLiteral("20"), QStringLiteral("30"),
                                 QStringLiteral("40"), QStringLiteral("41"), QStringLiteral("50"), QStringLiteral("51"),
                                 QStringLiteral("60"), QStringLiteral("70"), QStringLiteral("90")};
    const QString c = cst.trimmed();
    if (c.size() == 3 && c.at(0) >= QLatin1Char('3') && c.at(0) <= QLatin1Char('8') && c.at(1).isDigit() && c.at(2).isDigit() && sit.contains(c.right(2)))
        return c;
    return QString();
}

// The documents of the run (of the establishment when given) that are exits and not cancelled.
const char *kSaidaValida = "D.FK_SPED = :S AND D.IND_OPER = '1' AND COALESCE(TRIM(D.COD_SIT), '') NOT IN ('02', '03', '04', '05')";

} // namespace

TSpedContribuicoes::TSpedContribuicoes(TDados &dados, TDadosSped &dadosSped) : d_(dados), sp_(dadosSped) {}

// Each call queries the database again. A method that asks several things of the row keeps it in a
// local, as GeraBloco0 and apuracao do.
TLinhaConfigSped TSpedContribuicoes::config() const { return TLinhaConfigSped::DaEmpresa(d_.Conexao, Empresa); }

QString TSpedContribuicoes::incidencia() const { return config().Texto(QStringLiteral("COD_INC_TRIB")).trimmed(); }

QVector<int> TSpedContribuicoes::estabelecimentos() const { return TSpedConfig::ListaEstabelecimentos(d_.Conexao, Empresa); }

QString TSpedContribuicoes::Pasta() const
{
    return PastaDestino.isEmpty() ? QDir(d_.PastaPrograma()).filePath(QStringLiteral("Sped")) : PastaDestino;
}

// Besides returning the name, this sets the writer's folder and file, so it has to run before
// SaveFileTXT. The month is written without a leading zero: March 2024 ends in "_SPC_32024.txt".
// The folder itself is made later, just before saving.
QString TSpedContribuicoes::NomeCaminho()
{
    const QString cnpj = d_.Conexao.scalar(QStringLiteral("SELECT CNPJ FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), Empresa}}).toString();
    const QString nome = TextoLimpo(cnpj) + QStringLiteral("_SPC_") + QString::number(DtIni.month()) + QString::number(DtIni.year()) + QStringLiteral(".txt");
    Escritor.Path = Pasta();
    Escritor.Arquivo = nome;
    return nome;
}

// The path is worked out by the same rule as in RegistrarPasso, and both have to change together.
// GeraSped does not call this and RegistrarPasso appends, so the log grows from run to run until a
// caller removes it.
void TSpedContribuicoes::ApagarDiagnostico()
{
    const QString f = ArquivoDiagnostico.isEmpty() ? QDir(d_.PastaPrograma()).filePath(QStringLiteral("Sped/sped_contrib_diag.log")) : ArquivoDiagnostico;
    QFile::remove(f);
}

// ---- progress ----

void TSpedContribuicoes::IniciarProgresso(int total)
{
    FPassoAtual = 0;
    FTotalPassos = total;
    if (AoIniciar)
        AoIniciar(total);
}

void TSpedContribuicoes::RegistrarPasso(const QString &texto)
{
    // The count stops at the announced total. A run logs a varying number of steps (one more per
    // establishment, one for a regime that disagrees, those the import reports), so with a total
    // of 16 the seventeenth step still reports 16 and the bar does not run over.
    if (FPassoAtual < FTotalPassos)
        ++FPassoAtual;
    const QString linha = QTime::currentTime().toString(QStringLiteral("hh:mm:ss")) + QStringLiteral("  ") + texto;
    const QString arquivo =
        ArquivoDiagnostico.isEmpty() ? QDir(d_.PastaPrograma()).filePath(QStringLiteral("Sped/sped_contrib_diag.log")) : ArquivoDiagnostico;
    QDir().mkpath(QFileInfo(arquivo).absolutePath());
    QFile f(arquivo);
    // A log that cannot be opened is passed over: the step still reaches AoPasso and the run goes
    // on.
    if (f.open(QIODevice::Append | QIODevice::Text))
        f.write((linha + QLatin1Char('\n')).toUtf8());
    if (AoPasso)
        AoPasso(texto, linha, FPassoAtual, FTotalPassos);
}

// Every way out of GeraSped passes here, the early returns and the exception included, so that a
// listener that opened a progress window on AoIniciar gets its AoConcluir. The count jumps to the
// total even when steps were left undone.
void TSpedContribuicoes::ConcluirProgresso()
{
    FPassoAtual = FTotalPassos;
    if (AoConcluir)
        AoConcluir();
}

// ---- the run ----

bool TSpedContribuicoes::GeraSped()
{
    // What an earlier run on this object left is cleared first: a run that returns false then
    // leaves CaminhoGerado empty, and the credit totals, which creditos only adds to, start from
    // zero.
    CaminhoGerado.clear();
    saidasGravadas_ = false;
    FTotalCredPis = FTotalCredCofins = Decimal(0, 4);
    IniciarProgresso(16);
    db::Connection &c = d_.Conexao;
    // Gives the lock back on every way out, by return or by exception, but only when this run took
    // it. A caller that held it beforehand still holds it afterwards.
    struct Trava {
        TDadosSped &sp;
        bool minha = false;
        ~Trava()
        {
            if (minha)
                sp.LiberarTrava();
        }
    } trava{sp_};
    try {
        // Revenue is not split between the regimes: a mixed incidence is not written at all.
        if (incidencia() == u"3") {
            ConcluirProgresso();
            TDialogo::Avisar(kTitulo, QStringLiteral("Incidência tributária 3 (cumulativo e não cumulativo) ainda não é gerada: a receita não é "
                                                     "separada por regime."));
            return false;
        }
        // This has to be asked before TomarTrava, because afterwards a lock taken here could not
        // be told from one the caller already had.
        trava.minha = !sp_.TemTrava();
        if (!sp_.TomarTrava()) {
            // Nothing was taken, so the destructor must not release a lock that belongs to another
            // run.
            trava.minha = false;
            ConcluirProgresso();
            TDialogo::Avisar(kTitulo, MensagemSpedOcupado());
            return false;
        }
        RegistrarPasso(QStringLiteral("Limpando dados anteriores..."));
        // The staged rows are gone from here on, even when the run stops below because of the CRT
        // or the user's answer.
        LimparDadosAnteriores();

        Escritor.DT_INI = DtIni;
        Escritor.DT_FIN = DtFim;
        NomeCaminho();
        sp_.DefinirEmpresa(Empresa);
        const TLinhaConfigSped cfg = config();
        const int crt = c.scalar(QStringLiteral("SELECT CRT FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), Empresa}}).toInt();
        // The regime is only logged and compared with the one of the settings row. What stops the
        // run further down is the CRT itself, and what the blocks go by is COD_INC_TRIB.
        const TSpedRegime regime = TSpedConfig::ObterRegimeComCRT(cfg, crt);
        RegistrarPasso(QStringLiteral("Regime detectado: ") + TSpedConfig::DescricaoRegime(regime));
        const TSpedRegime daLinha = TSpedConfig::ObterRegime(cfg);
        if (daLinha != regime)
            RegistrarPasso(QStringLiteral("AVISO: SPED_CONFIG diz \"") + TSpedConfig::DescricaoRegime(daLinha)
                           + QStringLiteral("\" - cadastro desatualizado. EMPRESA.CRT prevaleceu."));
        if (crt == 1 || crt == 2) {
            ConcluirProgresso();
            TDialogo::Informar(QStringLiteral("SPED Contribuições dispensado"),
                               QStringLiteral("Empresa cadastrada como SIMPLES NACIONAL (EMPRESA.CRT=%1).\n\n"
                                              "O Simples Nacional e DISPENSADO da entrega da EFD-Contribuições (IN RFB 1.252/2012).\n\n"
                                              "Se a empresa NAO e Simples, ajuste em CADASTROS > EMPRESA, campo \"Regime Tributario\" para NORMAL.")
                                   .arg(crt));
            return false;
        }
        if (crt == 4) {
            ConcluirProgresso();
            TDialogo::Informar(QStringLiteral("MEI dispensado"),
                               QStringLiteral("Empresa cadastrada como MEI (EMPRESA.CRT=4).\n\n"
                                              "O MEI e DISPENSADO da entrega da EFD-Contribuições e da EFD ICMS/IPI."));
            return false;
        }

        // The month's header.
        const QVariantHash chave{{QStringLiteral("E"), Empresa}, {QStringLiteral("I"), DtIni}, {QStringLiteral("F"), DtFim}};
        // Only a header with exactly these two dates counts as the same month. Should there be
        // several, the one with the lowest code is used again.
        const QVariant existente =
            c.scalar(QStringLiteral("SELECT FIRST 1 CODIGO FROM SPED WHERE FK_EMPRESA = :E AND DATA_INI = :I AND DATA_FIM = :F ORDER BY CODIGO"), chave);
        // Only the exact text "SUBSTITUTO" marks a replacement; anything else is sent as an
        // original, "O".
        const bool substituto = Tipo == u"SUBSTITUTO";
        const QString remessa = substituto ? QStringLiteral("S") : QStringLiteral("O");
        const QString semMov = SemMovimento ? QStringLiteral("T") : QStringLiteral("F");
        if (!existente.isNull()) {
            // The question comes before the header or its records are touched, so a refusal leaves
            // both as they were.
            if (!TDialogo::Confirmar(QStringLiteral("Sped Fiscal"), QStringLiteral("O SPED CONTRIBUIÇÕES deste mês já foi gerado!\n"
                                                                                   "Deseja gerar o SPED CONTRIBUIÇÕES novamente?"))) {
                ConcluirProgresso();
                return false;
            }
            CodSped = existente.toInt();
            c.execute(QStringLiteral("UPDATE SPED SET FK_CONTADOR = :C, DTEMISSAO = CURRENT_DATE, REMESSA = :R, SEMMOVIMENTO = :M WHERE CODIGO = :S"),
                      {{QStringLiteral("C"), Contador > 0 ? QVariant(Contador) : QVariant()}, {QStringLiteral("R"), remessa},
                       {QStringLiteral("M"), semMov}, {QStringLiteral("S"), CodSped}});
            c.commit();
            // ApagaRegistro is given no code, so sp_ must hold this run's before the call.
            sp_.CodSped = CodSped;
            sp_.ApagaRegistro();
        } else {
            // COALESCE lets an empty table start at 1; with 41 as the highest code the new header
            // gets 42.
            CodSped = c.scalar(QStringLiteral("SELECT COALESCE(MAX(CODIGO), 0) + 1 FROM SPED")).toInt();
            c.execute(QStringLiteral("INSERT INTO SPED (CODIGO, DATA_INI, DATA_FIM, FK_EMPRESA, FK_CONTADOR, FK_USUARIO, REMESSA, RECIBO, "
                                     "SEMMOVIMENTO, DTEMISSAO) VALUES (:S, :I, :F, :E, :C, :U, :R, :REC, :M, CURRENT_DATE)"),
                      {{QStringLiteral("S"), CodSped}, {QStringLiteral("I"), DtIni}, {QStringLiteral("F"), DtFim}, {QStringLiteral("E"), Empresa},
                       {QStringLiteral("C"), Contador > 0 ? QVariant(Contador) : QVariant()}, {QStringLiteral("U"), d_.idUsuario},
                       {QStringLiteral("R"), remessa}, {QStringLiteral("REC"), substituto ? QVariant(Recibo) : QVariant()},
                       {QStringLiteral("M"), semMov}});
            c.commit();
            sp_.CodSped = CodSped;
        }

        if (!SemMovimento) {
            ImportarDados();
            // Counted after the import because the staged documents are what tells whether the
            // month has any receipt of model 59. One is enough to stop the run before any block is
            // built. The header and the staged rows are already committed and stay.
            const int sat = c.scalar(QStringLiteral("SELECT COUNT(*) FROM SPED_C100 WHERE FK_SPED = :S AND TRIM(COD_MOD) = '59'"),
                                     {{QStringLiteral("S"), CodSped}})
                                .toInt();
            c.commit();
            if (sat > 0) {
                RegistrarPasso(QStringLiteral("Geração interrompida: o período tem cupons fiscais SAT (modelo 59)."));
                ConcluirProgresso();
                TDialogo::Avisar(kTitulo, QStringLiteral("O período tem %1 cupom(ns) fiscal(is) SAT (modelo 59).").arg(sat),
                                 {QStringLiteral("Os registros dos cupons SAT (C800 a C890) ainda não são gerados; nenhum arquivo foi gerado.")});
                return false;
            }
            if (!PreValidar()) {
                RegistrarPasso(QStringLiteral("Geração cancelada pelo usuário (pre-validação)."));
                ConcluirProgresso();
                return false;
            }
        }
        RegistrarPasso(QStringLiteral("Preparando dados para geração..."));
        // Runs also for a month without movement, where no document is staged under this code and
        // so no item changes.
        RecalcularPisCofins();

        RegistrarPasso(QStringLiteral("Gerando Bloco 0 (cadastros)..."));
        GeraBloco0();
        RegistrarPasso(QStringLiteral("Gerando Bloco C (documentos fiscais)..."));
        GeraBlocoC();
        RegistrarPasso(QStringLiteral("Gerando Bloco F (F500/F550 conforme regime)..."));
        GeraBlocoF();
        RegistrarPasso(QStringLiteral("Gerando Bloco M (apuração PIS/COFINS)..."));
        GeraBlocoM();
        RegistrarPasso(QStringLiteral("Gerando Bloco 1 (1900 consolidação)..."));
        GeraBloco1();
        RegistrarPasso(QStringLiteral("Gerando Registro 0900 (composição de receitas)..."));
        // Register 0900 is built last because it states the revenue total that GeraBlocoM has just
        // left in totalSaidas_.
        GeraBloco0900();
        // The database work is committed before the file is written, so a failure while saving
        // does not undo the header or the recomputed items.
        c.commit();
        RegistrarPasso(QStringLiteral("Salvando arquivo TXT..."));
        QDir().mkpath(Escritor.Path);
        Escritor.SaveFileTXT();
        CaminhoGerado = QDir(Escritor.Path).filePath(Escritor.Arquivo);
        RegistrarPasso(QStringLiteral("SPED Contribuições finalizado com sucesso!"));
        ConcluirProgresso();
        return true;
    } catch (...) {
        // The rollback can itself throw, for instance on a lost connection. That second error is
        // swallowed so that the caller gets the first one, which the bare throw passes on. Steps
        // committed earlier in the run are not undone.
        try {
            c.rollback();
        } catch (...) {
        }
        ConcluirProgresso();
        throw;
    }
}

// Empties the tables whole, with no filter by run, so the staging area holds one run at a time and
// the lock must be held by now. Detail tables come before the ones they point to: H010 before
// H005, C190 and C170 before C100. This way no row is left naming a deleted one.
void TSpedContribuicoes::LimparDadosAnteriores()
{
    db::Connection &c = d_.Conexao;
    for (const char *t : {"SPED_PARTICIPANTES", "SPED_H010", "SPED_H005", "SPED_UNIDADE", "SPED_PRODUTOS", "SPED_C190", "SPED_C170", "SPED_C100"})
        c.execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
    c.commit();
}

void TSpedContribuicoes::ImportarDados()
{
    db::Connection &c = d_.Conexao;
    const QVector<int> lista = estabelecimentos();
    const int n = int(lista.size());
    if (n > 1)
        RegistrarPasso(QStringLiteral("Detectados %1 estabelecimentos (matriz+filiais)").arg(n));
    // The exit documents and items are written with their establishment, natures and rates (the
    // recomputation's values), so that the recomputation rewrites only the entries' items.
    const TTaxas t = taxas();
    sp_.PisCofinsSaidas = TDadosSped::TPisCofinsSaidas{t.aliqPis.toString(), t.aliqCofins.toString(), t.fatorPis.toString(), t.fatorCofins.toString()};
    // Clears the rates from sp_ even when an import throws, so that a later import through the
    // same object does not write its exits with this company's rates.
    struct Fim {
        TDadosSped &sp;
        ~Fim() { sp.PisCofinsSaidas.reset(); }
    } fim{sp_};
    // The flag is raised only after the last establishment is in. An import that breaks off leaves
    // it down, and the recomputation then looks at every item and not just at the pending ones.
    saidasGravadas_ = false;
    for (int i = 0; i < n; ++i) {
        const int est = lista[i];
        if (n > 1)
            RegistrarPasso(QStringLiteral("--- Estabelecimento %1/%2 (cod %3) ---").arg(i + 1).arg(n).arg(est));
        sp_.ImportaMovimento(DtIni, DtFim, est, QStringLiteral("P"), [this](const QString &t) { RegistrarPasso(t); });
        // The entries' items take their document's establishment in the recomputation, which
        // rewrites them anyway (a second pass over every item here left each with one more old version).
        const QVariantHash p{{QStringLiteral("EMP"), est}, {QStringLiteral("SPED"), CodSped}};
        // This must follow each import and not wait for the end of the loop. The documents still
        // without an establishment are then those just imported; run once at the end, it would
        // give them all to one establishment.
        c.execute(QStringLiteral("UPDATE SPED_C100 SET FK_EMPRESA = :EMP WHERE FK_SPED = :SPED AND FK_EMPRESA IS NULL"), p);
        c.commit();
    }
    saidasGravadas_ = true;
}

QString TSpedContribuicoes::TituloPendencias(int n)
{
    return QStringLiteral("Pre-validacao SPED Contribuições - ") + QString::number(n) + QStringLiteral(" pendencia(s)");
}

QString TSpedContribuicoes::RotuloPendencias()
{
    return QStringLiteral("Foram detectadas inconsistencias nos dados que podem causar erros no PVA.\n"
                          "O sistema corrige o que e seguro, mas o ideal e ajustar o cadastro. Voce pode gerar o SPED mesmo assim.");
}

// The namespace is spelled out because the member has the same name and parameter: without it the
// call would find the member and never end.
QString TSpedContribuicoes::TextoPendencias(const QVector<TInconsistencia> &lista) { return sped::TextoPendencias(lista); }

// Tells whether to go on. A checker that cannot be built or that fails does not decide alone: the
// error is logged and shown, and the user chooses. The two steps have separate handlers so that
// each gets its own message.
bool TSpedContribuicoes::PreValidar()
{
    const QString pergunta = QStringLiteral("Deseja gerar o SPED Contribuições mesmo assim?");
    std::unique_ptr<TSpedPreValidator> v;
    try {
        v = std::make_unique<TSpedPreValidator>(d_.Conexao, CodSped, Empresa);
    } catch (const std::exception &e) {
        const QString t = QString::fromStdString(e.what());
        RegistrarPasso(QStringLiteral("Pre-validacao indisponivel: ") + t);
        return TDialogo::Confirmar(QStringLiteral("Pré-validação indisponível"),
                                   QStringLiteral("Não foi possível rodar a pré-validação:\n") + t + QStringLiteral("\n\n") + pergunta, {}, QString(),
                                   QStringLiteral("Gerar assim mesmo"), QStringLiteral("Cancelar"));
    }
    QVector<TInconsistencia> lista;
    try {
        lista = v->Validar();
    } catch (const std::exception &e) {
        const QString t = QString::fromStdString(e.what());
        RegistrarPasso(QStringLiteral("Pre-validacao falhou: ") + t);
        return TDialogo::Confirmar(QStringLiteral("Pré-validação falhou"), QStringLiteral("A pré-validação falhou:\n") + t + QStringLiteral("\n\n") + pergunta,
                                   {}, QString(), QStringLiteral("Gerar assim mesmo"), QStringLiteral("Cancelar"));
    }
    if (lista.isEmpty())
        return true;
    RegistrarPasso(QStringLiteral("Pre-validacao: %1 pendencia(s) detectada(s).").arg(lista.size()));
    const QString memo = TextoPendencias(lista);
    // A handler set by the host takes the place of the dialog, and its answer is final.
    if (AoPendencias)
        return AoPendencias(lista, memo);
    // The options count from 0, so 1 is "Gerar mesmo assim". Any other answer cancels the run.
    return TDialogo::Escolher(TituloPendencias(int(lista.size())), RotuloPendencias(),
                              {QStringLiteral("Cancelar - vou corrigir"), QStringLiteral("Gerar mesmo assim")}, TDialogo::Linhas(memo), QString(), 1)
        == 1;
}

// Picks the pair of rates by the incidence: "1" takes the non-cumulative ones, anything else the
// cumulative ones. The table is made sure of first because ObterAliquotas would otherwise hide its
// absence behind the defaults. The rates are those in force on the first day of the period.
TSpedContribuicoes::TTaxas TSpedContribuicoes::taxas() const
{
    db::Connection &c = d_.Conexao;
    TSpedConfig::GarantirTabelaAliquotas(c);
    const TSpedAliquotas a = TSpedConfig::ObterAliquotas(c, Empresa, DtIni);
    const bool nc = TSpedConfig::EhRegimeNaoCumulativo(config());
    const Decimal pis = nc ? a.AliqPisNaoCumulativo : a.AliqPisCumulativo;
    const Decimal cofins = nc ? a.AliqCofinsNaoCumulativo : a.AliqCofinsCumulativo;
    // The factors are the rates over one hundred with four places, ready to multiply an amount:
    // 1.65 gives 0.0165 and 7.60 gives 0.0760. ImportarDados hands over the same four values that
    // RecalcularPisCofins binds, which is why imported exits need no second pass.
    const Decimal cem = Decimal::fromInt(100);
    return {pis.rescaled(4), cofins.rescaled(4), pis.divided(cem, 4), cofins.divided(cem, 4)};
}

// Completes the run's items in one block executed by the engine, and falls back to simpler
// statements when that block fails. The block gathers documents into ranges: codes 10, 11, 12 and
// 14 of one establishment and operation give the ranges 10 to 12 and 14 alone, and a range is
// closed at 256 codes. Only after this may the items be read for the blocks.
void TSpedContribuicoes::RecalcularPisCofins()
{
    db::Connection &c = d_.Conexao;
    const TTaxas t = taxas();
    // The items are about to change, so a reading kept from before would be out of date.
    itens_.reset();
    QVariantHash p{{QStringLiteral("S"), CodSped}};
    p.insert(QStringLiteral("AP"), dv(t.aliqPis));
    p.insert(QStringLiteral("AC"), dv(t.aliqCofins));
    p.insert(QStringLiteral("FP"), dv(t.fatorPis));
    p.insert(QStringLiteral("FC"), dv(t.fatorCofins));
    // After this run's own imports the exit items already hold these values: only the items
    // written without them (the entries') are looked at.
    const QString pendentes = saidasGravadas_ ? QStringLiteral(" AND (I.NAT_REC_PIS IS NULL OR I.NAT_REC_COFINS IS NULL)") : QString();
    // The flag serves one recomputation only. A later one, without an import of its own, goes over
    // all the items again.
    saidasGravadas_ = false;
    // One statement per document of the run, over its items by their index: the establishment of
    // the document, the COFINS situation from the PIS one, the revenue natures (the product's,
    // else the default of the situation, else "999") and, for exit items of CST 01, 02 or 05
    // without a rate, the company's rates on VL_OPR (the amounts rounded half away from zero
    // into the two-decimal columns). Only the items whose values change are rewritten. The
    // defaults of the situations (a few rows) come in as the block's parameters, and the product
    // is looked up only when some product has a nature of its own.
    try {
        // Three pieces of SQL grow together, one step per default row. The first row adds the
        // block parameters C0, P0 and K0 to entradas, the pair ":C0, :P0" to padraoPis and ":C0,
        // :K0" to padraoCofins. The pairs become arguments of DECODE, and the values themselves
        // travel bound in p.
        QString entradas, padraoPis, padraoCofins;
        {
            db::Query q(c);
            q.exec(QStringLiteral("SELECT CST, NAT_REC_PIS, NAT_REC_COFINS FROM SPED_NAT_REC_PADRAO ORDER BY CST"));
            for (int n = 0; q.next(); ++n) {
                const QString i = QString::number(n);
                entradas += QStringLiteral(", C%1 TYPE OF COLUMN SPED_NAT_REC_PADRAO.CST = :C%1, P%1 TYPE OF COLUMN SPED_NAT_REC_PADRAO.NAT_REC_PIS = :P%1, "
                                           "K%1 TYPE OF COLUMN SPED_NAT_REC_PADRAO.NAT_REC_COFINS = :K%1")
                                .arg(i);
                padraoPis += QStringLiteral(", :C%1, :P%1").arg(i);
                padraoCofins += QStringLiteral(", :C%1, :K%1").arg(i);
                p.insert(QStringLiteral("C") + i, q.field(0).value());
                p.insert(QStringLiteral("P") + i, q.field(1).value());
                p.insert(QStringLiteral("K") + i, q.field(2).value());
            }
        }
        const bool doProduto = !c.scalar(QStringLiteral("SELECT FIRST 1 1 FROM PRODUTO WHERE NAT_REC_PIS IS NOT NULL OR NAT_REC_COFINS IS NOT NULL")).isNull();
        // Builds the expression of one nature, for example COALESCE((the product's),
        // DECODE(TRIM(I.CST_PIS), :C0, :P0), '999'). DECODE gives NULL for a situation without a
        // default, which lets COALESCE reach "999". With an empty table of defaults the DECODE is
        // left out, since without pairs it would not be valid SQL.
        auto natureza = [&](const char *coluna, const QString &cst, const QString &padrao) {
            QString r = QStringLiteral("COALESCE(");
            if (doProduto)
                r += QStringLiteral("(SELECT PR.%1 FROM PRODUTO PR WHERE PR.CODIGO = I.FK_PRODUTO), ").arg(QLatin1String(coluna));
            if (!padrao.isEmpty())
                r += QStringLiteral("DECODE(TRIM(%1)%2), ").arg(cst, padrao);
            return r + QStringLiteral("'999')");
        };
        const QString np = natureza("NAT_REC_PIS", QStringLiteral("I.CST_PIS"), padraoPis);
        // The fallback to CST_PIS is repeated here although the same UPDATE fills CST_COFINS,
        // because the right-hand sides of a SET see the columns as they were before it.
        const QString nc = natureza("NAT_REC_COFINS", QStringLiteral("COALESCE(I.CST_COFINS, I.CST_PIS)"), padraoCofins);
        // The rule of the rates, as the engine tests it for an item of an exit document.
        const QString r = QStringLiteral("(TRIM(I.CST_PIS) IN ('01', '02', '05') AND COALESCE(I.ALIQ_PIS_PERC, 0) = 0)");
        // Assignments shared by both statements. An establishment or a COFINS situation already
        // present is kept, while the natures are always written anew.
        const QString comuns = QStringLiteral("I.FK_EMPRESA = COALESCE(I.FK_EMPRESA, :REMP), I.CST_COFINS = COALESCE(I.CST_COFINS, I.CST_PIS), "
                                              "I.NAT_REC_PIS = %1, I.NAT_REC_COFINS = %2")
                                   .arg(np, nc);
        // The run's documents in runs of consecutive codes of one establishment and operation (the
        // imports write a month's documents in a few such runs), and per run two statements over
        // its items by their index, so that the rule is tested once per item: first the items it
        // leaves (only those whose values change), then, in an exit, the items it rates (all
        // rewritten). The first leaves the columns the rule reads as they are.
        c.execute(QStringLiteral(
                      "EXECUTE BLOCK (S INTEGER = :S, AP NUMERIC(18,4) = :AP, AC NUMERIC(18,4) = :AC, FP NUMERIC(18,4) = :FP, "
                      "FC NUMERIC(18,4) = :FC%1) AS "
                      "DECLARE DOC INTEGER; DECLARE EMP TYPE OF COLUMN SPED_C100.FK_EMPRESA; DECLARE OPER TYPE OF COLUMN SPED_C100.IND_OPER; "
                      "DECLARE INI INTEGER; DECLARE FIM INTEGER; DECLARE REMP TYPE OF COLUMN SPED_C100.FK_EMPRESA; "
                      "DECLARE ROPER TYPE OF COLUMN SPED_C100.IND_OPER; DECLARE MAIS BOOLEAN = TRUE; "
                      "DECLARE DOCS CURSOR FOR (SELECT CODIGO, FK_EMPRESA, IND_OPER FROM SPED_C100 WHERE FK_SPED = :S ORDER BY CODIGO); "
                      "BEGIN "
                      "OPEN DOCS; "
                      "WHILE (MAIS) DO BEGIN "
                      "FETCH DOCS INTO :DOC, :EMP, :OPER; "
                      "MAIS = (ROW_COUNT = 1); "
                      "IF (INI IS NOT NULL AND (NOT MAIS OR DOC <> FIM + 1 OR DOC - INI >= 256 OR EMP IS DISTINCT FROM REMP OR OPER IS DISTINCT FROM ROPER)) THEN BEGIN "
                      "UPDATE SPED_C170 I SET %2 "
                      "WHERE I.FK_C100 BETWEEN :INI AND :FIM%5 AND (:ROPER = '1' AND %6) IS NOT TRUE AND (I.NAT_REC_PIS IS DISTINCT FROM %3 "
                      "OR I.NAT_REC_COFINS IS DISTINCT FROM %4 OR (I.CST_COFINS IS NULL AND I.CST_PIS IS NOT NULL) OR (I.FK_EMPRESA IS NULL AND :REMP IS NOT NULL)); "
                      "IF (ROPER = '1') THEN "
                      "UPDATE SPED_C170 I SET %2, I.VL_BC_PIS = I.VL_OPR, I.VL_PIS = ROUND(I.VL_OPR * :FP, 2), I.ALIQ_COFINS_PERC = :AC, "
                      "I.VL_BC_COFINS = I.VL_OPR, I.VL_COFINS = ROUND(I.VL_OPR * :FC, 2), I.ALIQ_PIS_PERC = :AP "
                      "WHERE I.FK_C100 BETWEEN :INI AND :FIM%5 AND %6; "
                      "INI = NULL; "
                      "END "
                      "IF (MAIS) THEN BEGIN "
                      "IF (INI IS NULL) THEN BEGIN INI = DOC; REMP = EMP; ROPER = OPER; END "
                      "FIM = DOC; "
                      "END "
                      "END "
                      "CLOSE DOCS; "
                      "END")
                      .arg(entradas, comuns, np, nc, pendentes, r),
                  p);
        c.commit();
        return;
    } catch (const db::Error &) {
        c.rollback();   // a database without the natures: the rates alone, below
    }
    // The fallback works in three statements over the run's items: the document's establishment
    // where the item has none, the COFINS situation from the PIS one, and the company's rates on
    // the exit items that lack one. No nature is written on this path.
    const QString recalcular = QStringLiteral("D.IND_OPER = '1' AND TRIM(X.CST_PIS) IN ('01', '02', '05') AND COALESCE(X.ALIQ_PIS_PERC, 0) = 0");
    // The text has a condition in each assignment; the last statement replaces it with "1 = 1"
    // because its WHERE already picks just the items to be rated.
    const QString novas = QStringLiteral(
        "I.ALIQ_PIS_PERC = IIF(%1, CAST(:AP AS NUMERIC(18,4)), I.ALIQ_PIS_PERC), I.VL_BC_PIS = IIF(%1, I.VL_OPR, I.VL_BC_PIS), "
        "I.VL_PIS = IIF(%1, ROUND(I.VL_OPR * CAST(:FP AS NUMERIC(18,4)), 2), I.VL_PIS), "
        "I.ALIQ_COFINS_PERC = IIF(%1, CAST(:AC AS NUMERIC(18,4)), I.ALIQ_COFINS_PERC), I.VL_BC_COFINS = IIF(%1, I.VL_OPR, I.VL_BC_COFINS), "
        "I.VL_COFINS = IIF(%1, ROUND(I.VL_OPR * CAST(:FC AS NUMERIC(18,4)), 2), I.VL_COFINS)");
    const QString daCorrida = QStringLiteral("EXISTS (SELECT 1 FROM SPED_C100 D WHERE D.CODIGO = I.FK_C100 AND D.FK_SPED = :S)");
    c.execute(QStringLiteral("UPDATE SPED_C170 I SET I.FK_EMPRESA = (SELECT D.FK_EMPRESA FROM SPED_C100 D WHERE D.CODIGO = I.FK_C100) "
                             "WHERE I.FK_EMPRESA IS NULL AND ") + daCorrida,
              {{QStringLiteral("S"), CodSped}});
    c.execute(QStringLiteral("UPDATE SPED_C170 I SET I.CST_COFINS = I.CST_PIS WHERE I.CST_COFINS IS NULL AND I.CST_PIS IS NOT NULL AND ") + daCorrida,
              {{QStringLiteral("S"), CodSped}});
    // The item is joined to itself as X, so that the rule, written on D and X, can be tested
    // inside the EXISTS beside its document.
    c.execute(QStringLiteral("UPDATE SPED_C170 I SET %1 WHERE EXISTS (SELECT 1 FROM SPED_C100 D JOIN SPED_C170 X ON X.CODIGO = I.CODIGO "
                             "WHERE D.CODIGO = I.FK_C100 AND D.FK_SPED = :S AND %2)")
                  .arg(QString(novas).replace(QStringLiteral("%1"), QStringLiteral("1 = 1")), recalcular),
              p);
    c.commit();
}

// ---- the run's items, read once ----

// The run's valid exit items grouped by their situations and natures (one reading for both
// contributions).
struct TSpedContribuicoes::TGrupoSaida {
    QString cstPis, cstCofins, natPis, natCofins;
    // The amounts are sums, while each rate is the highest found in the group, or zero when no
    // item has one.
    Decimal opr, bcPis, aliqPis, bcCofins, aliqCofins;
};

// All that the blocks need from the items, filled by leituraItens in one pass. An establishment or
// receipt without an entry simply had no items, and the readers treat it as empty.
struct TSpedContribuicoes::TLeituraItens {
    // Block 0: the products each establishment's items name, and the staged units they are
    // written with (the unit, its description or the unit itself).
    QHash<int, QSet<int>> itensPorEst;
    QHash<int, std::map<QString, QString>> unidadesC170;
    // Block C: each receipt's C175 groups, in CFOP and situation order.
    QHash<int, QVector<QStringList>> c175;
    // Block M: the valid exit items by situations and natures, and their VL_OPR; the credits of
    // the valid entries' items of each establishment (the document's), by the situation of each
    // contribution (of the credit codes), in its order.
    QVector<TGrupoSaida> saidas;
    Decimal totalSaidas;
    struct TCredito {
        // Empty until an item of the group brings a rate, so that no rate at all can be told from
        // a rate of zero while reading.
        std::optional<Decimal> aliq;
        Decimal base, valor;
    };
    QHash<int, std::map<QByteArray, TCredito>> creditosPis, creditosCofins;
};

namespace {

// A column value as the engine compares and sorts it: NULL before any value; texts by their
// UTF-8 bytes, the shorter one taken as padded with spaces.
using TTextoSql = std::optional<QByteArray>;

TTextoSql textoSql(const db::Query &q, int i)
{
    return q.field(i).isNull() ? TTextoSql() : TTextoSql(q.field(i).asBytes());
}

// The engine's TRIM: the spaces at both ends (the text is read as stored and trimmed here, which
// costs the engine less than trimming every column of every item).
QByteArray semEspacos(const QByteArray &b)
{
    qsizetype i = 0, f = b.size();
    while (i < f && b.at(i) == ' ')
        ++i;
    while (f > i && b.at(f - 1) == ' ')
        --f;
    return b.mid(i, f - i);
}

// NULL stays apart from an empty text here. The C175 groups depend on it, as the engine too would
// put them in different groups.
TTextoSql aparado(const db::Query &q, int i)
{
    return q.field(i).isNull() ? TTextoSql() : TTextoSql(semEspacos(q.field(i).asBytes()));
}

// Returns a negative, zero or positive number. "5" and "5  " are equal, and so are an empty text
// and one of blanks, but NULL comes before both. The bytes are compared as unsigned: as signed
// values, accented letters would sort before the plain ones.
int compararSql(const TTextoSql &a, const TTextoSql &b)
{
    if (!a || !b)
        return !a && !b ? 0 : !a ? -1 : 1;
    const qsizetype n = std::max(a->size(), b->size());
    for (qsizetype i = 0; i < n; ++i) {
        const uchar x = i < a->size() ? uchar(a->at(i)) : uchar(' ');
        const uchar y = i < b->size() ? uchar(b->at(i)) : uchar(' ');
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

// From here on NULL, empty and blank texts are the same empty text, so this serves for output and
// merged keys, not for keeping groups apart.
QString textoDe(const TTextoSql &t) { return t ? QString::fromUtf8(*t).trimmed() : QString(); }

// The sums of a group of items; a MAX of no value stays empty (the engine's NULL).
struct TSomaItens {
    Decimal opr, desc, bcPis, pis, bcCofins, cofins;
    std::optional<Decimal> aliqPis, aliqCofins;
    // Expects eight columns in a row from i: VL_OPR, VL_DESC, then base, rate and amount of PIS,
    // then the same three of COFINS. The item query of leituraItens has them from column 12 on,
    // and a change in its column list has to keep that order.
    void somar(const db::Query &q, int i)
    {
        opr += V(q, i);
        desc += V(q, i + 1);
        bcPis += V(q, i + 2);
        // The rates are not added up: the group keeps the highest, as MAX would. The test for an
        // empty aliqPis lets the first rate in even when it is zero or negative.
        if (!q.field(i + 3).isNull() && (!aliqPis || q.field(i + 3).asDecimal() > *aliqPis))
            aliqPis = q.field(i + 3).asDecimal();
        pis += V(q, i + 4);
        bcCofins += V(q, i + 5);
        if (!q.field(i + 6).isNull() && (!aliqCofins || q.field(i + 6).asDecimal() > *aliqCofins))
            aliqCofins = q.field(i + 6).asDecimal();
        cofins += V(q, i + 7);
    }
    // Another group's sums (an item's, read once for all the groups it goes to).
    void somar(const TSomaItens &o)
    {
        opr += o.opr;
        desc += o.desc;
        bcPis += o.bcPis;
        if (o.aliqPis && (!aliqPis || *o.aliqPis > *aliqPis))
            aliqPis = o.aliqPis;
        pis += o.pis;
        bcCofins += o.bcCofins;
        if (o.aliqCofins && (!aliqCofins || *o.aliqCofins > *aliqCofins))
            aliqCofins = o.aliqCofins;
        cofins += o.cofins;
    }
};

} // namespace

// One walk over the run's documents and, by their index, their items (no engine sort): the
// distinct products and units of each establishment for block 0, the receipts' groups by CFOP
// and situation for C175 and the exit groups of block M, as the grouped queries over the same
// items gave them.
const TSpedContribuicoes::TLeituraItens &TSpedContribuicoes::leituraItens()
{
    // The kept reading is good only for the run it was made for. RecalcularPisCofins and
    // GeraBloco0 drop it, so a reference returned from here must not be used across a call to
    // either.
    if (itens_ && itensSped_ == CodSped)
        return *itens_;
    db::Connection &c = d_.Conexao;
    // Filled aside and stored in itens_ only at the very end, so that an error halfway through the
    // walk cannot leave a partial reading to be served later.
    auto r = std::make_shared<TLeituraItens>();
    struct TUnidade {
        TTextoSql unidade, descricao;
        QString nome;
    };
    // TPrimeira keeps pointers to the entries of this table, so it must not grow once the walk is
    // over and the units are being compared.
    QHash<qint64, TUnidade> unidades;
    {
        db::Query q(c);
        q.exec(QStringLiteral("SELECT CODIGO, TRIM(UNIDADE), TRIM(DESCRICAO) FROM SPED_UNIDADE"));
        while (q.next()) {
            TUnidade u{textoSql(q, 1), textoSql(q, 2), QString()};
            u.nome = textoDe(u.unidade);
            unidades.insert(q.field(0).asInt(), u);
        }
    }
    // Block 0: of the rows naming one unit text in an establishment, the first in the order of
    // product, unit and description gives its description.
    struct TPrimeira {
        std::optional<qint64> produto;
        const TUnidade *unidade;
        bool antes(const TPrimeira &o) const
        {
            // An empty optional sorts before any number, which puts items without a product first,
            // as the engine does with NULL.
            if (produto != o.produto)
                return produto < o.produto;
            if (const int u = compararSql(unidade->unidade, o.unidade->unidade))
                return u < 0;
            return compararSql(unidade->descricao, o.unidade->descricao) < 0;
        }
    };
    std::map<std::pair<int, QString>, TPrimeira> primeiras;
    // Per establishment and staged unit, the least product of its items (none before any).
    QHash<std::pair<int, qint64>, std::optional<qint64>> menorProduto;
    // C175: per receipt, by CFOP and situation (each as the engine keeps them apart and orders them).
    struct TChave175 {
        TTextoSql cfop, cst;
        bool operator<(const TChave175 &o) const
        {
            if (const int a = compararSql(cfop, o.cfop))
                return a < 0;
            return compararSql(cst, o.cst) < 0;
        }
    };
    // The receipt being read (its items come together) and its groups so far.
    qint64 receita = -1;
    // A plain list searched from the start: one receipt has few groups, and the list is emptied
    // for the next one.
    std::vector<std::pair<TChave175, TSomaItens>> grupos175;
    const Decimal zero;
    // Turns the groups of the receipt just read into C175 rows, in order of CFOP and situation,
    // and gets ready for the next. It runs at each change of document, where it does nothing if
    // the previous one was no receipt, and once more after the walk.
    auto fecharReceita = [&] {
        if (receita < 0)
            return;
        std::sort(grupos175.begin(), grupos175.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        QVector<QStringList> &linhas = r->c175[int(receita)];
        for (const auto &[chave, g] : grupos175) {
            const QString cfop = textoDe(chave.cfop);
            // A group whose VL_OPR does not add up to more than zero, or whose CFOP is not
            // accepted, gives no row. Two items of 10.00 and -10.00 under one CFOP thus vanish
            // together.
            if (!(g.opr > zero) || !cfopAceito(cfop))
                continue;
            const QString cst = cstBlocoC(textoDe(chave.cst));
            // One situation code serves both contributions here, as it does in C170. A group
            // without a rate is written with zero.
            linhas.push_back({cfop, v(g.opr), v(g.desc), cst, v(g.bcPis), aliq(g.aliqPis.value_or(Decimal())), QString(), QString(), v(g.pis), cst,
                              v(g.bcCofins), aliq(g.aliqCofins.value_or(Decimal())), QString(), QString(), v(g.cofins), QStringLiteral("01"),
                              QString()});
        }
        grupos175.clear();
        receita = -1;
    };
    // Block M: by the four texts as stored (merged by their trimmed texts below).
    std::map<std::tuple<TTextoSql, TTextoSql, TTextoSql, TTextoSql>, TSomaItens> saidasLidas;
    {
        db::Query q(c);
        // There is no ORDER BY, yet the code below needs the items of a document to come together.
        // Adding 0 to D.CODIGO keeps its index out of the join, so the engine goes from each
        // document to its items. An item's establishment is its own, else its document's, else the
        // main company.
        q.exec(QStringLiteral("SELECT D.CODIGO, COALESCE(I.FK_EMPRESA, D.FK_EMPRESA, :E), I.FK_PRODUTO, I.FK_UNIDADE, D.IND_OPER, D.COD_SIT, "
                              "D.COD_MOD, I.CFOP, I.CST_PIS, I.CST_COFINS, I.NAT_REC_PIS, I.NAT_REC_COFINS, I.VL_OPR, I.VL_DESC, I.VL_BC_PIS, "
                              "I.ALIQ_PIS_PERC, I.VL_PIS, I.VL_BC_COFINS, I.ALIQ_COFINS_PERC, I.VL_COFINS, D.FK_EMPRESA "
                              "FROM SPED_C100 D JOIN SPED_C170 I ON I.FK_C100 = D.CODIGO + 0 WHERE D.FK_SPED = :S"),
               {{QStringLiteral("S"), CodSped}, {QStringLiteral("E"), Empresa}});
        // The document's own tests, once per document (its items come together): a valid exit
        // (IND_OPER '1', COD_SIT not 02 to 05) and a receipt (COD_MOD '65').
        qint64 doc = -1;
        bool valida = false, nfce = false, entrada = false;
        // The situations that give a credit. Any other code on an entry's item adds nothing to
        // block M.
        static const QSet<QByteArray> codigosCredito{"50", "51", "52", "53", "54", "55", "56", "60", "61", "62", "63", "64", "65", "66", "67"};
        // Adds an item to the credit group of its situation: the base and the amount are summed
        // and the highest rate is kept. The arguments are column positions, so that PIS and COFINS
        // share the code.
        auto creditar = [&](std::map<QByteArray, TLeituraItens::TCredito> &grupos, int cst, int aliquota, int base, int valor) {
            if (q.field(cst).isNull())
                return;
            QByteArray codigo = semEspacos(q.field(cst).asBytes());
            if (!codigosCredito.contains(codigo))
                return;
            TLeituraItens::TCredito &g = grupos[codigo];
            if (!q.field(aliquota).isNull() && (!g.aliq || q.field(aliquota).asDecimal() > *g.aliq))
                g.aliq = q.field(aliquota).asDecimal();
            g.base += V(q, base);
            g.valor += V(q, valor);
        };
        // The establishment's products, looked up again only when the establishment changes.
        int estAtual = 0;
        QSet<int> *produtosEst = nullptr;
        while (q.next()) {
            if (q.field(0).asInt() != doc) {
                doc = q.field(0).asInt();
                const TTextoSql oper = textoSql(q, 4);
                const QByteArray sit = q.field(5).isNull() ? QByteArray() : semEspacos(q.field(5).asBytes());
                valida = oper && compararSql(oper, QByteArray("1")) == 0 && sit != "02" && sit != "03" && sit != "04" && sit != "05";
                // An entry counts for credits only when its document names an establishment. The
                // credits are kept under that one, with no fallback to the main company.
                entrada = oper && compararSql(oper, QByteArray("0")) == 0 && sit != "02" && sit != "03" && sit != "04" && sit != "05"
                    && !q.field(20).isNull();
                nfce = !q.field(6).isNull() && semEspacos(q.field(6).asBytes()) == "65";
                // The previous receipt is closed before receita takes the new code, otherwise its
                // groups would be filed under the wrong document.
                fecharReceita();
                if (nfce)
                    receita = doc;
            }
            const int est = int(q.field(1).asInt());
            if (!produtosEst || est != estAtual) {
                estAtual = est;
                // The pointer is taken again whenever operator[] may have added an establishment,
                // because a QHash that grows can move its values.
                produtosEst = &r->itensPorEst[est];
            }
            produtosEst->insert(int(q.field(2).asInt()));
            if (!q.field(3).isNull()) {
                // An item without a product counts as the lowest of all. For one unit, items of
                // products 7 and 3 leave 3, and one more item without a product leaves none.
                const std::optional<qint64> produto = q.field(2).isNull() ? std::optional<qint64>() : q.field(2).asInt();
                const std::pair<int, qint64> chave{est, q.field(3).asInt()};
                const auto it = menorProduto.find(chave);
                if (it == menorProduto.end())
                    menorProduto.insert(chave, produto);
                else if (produto < *it)
                    *it = produto;
            }
            // A receipt is grouped here even when cancelled; GeraBlocoC is what leaves out its
            // C175 rows. A valid receipt that is an exit feeds both the C175 groups and the totals
            // of block M, which is why the item is read once into its own sums.
            if (nfce || valida) {
                TSomaItens item;
                item.somar(q, 12);
                if (nfce) {
                    TChave175 chave{aparado(q, 7), aparado(q, 8)};
                    auto g = std::find_if(grupos175.begin(), grupos175.end(), [&](const auto &e) {
                        return compararSql(e.first.cfop, chave.cfop) == 0 && compararSql(e.first.cst, chave.cst) == 0;
                    });
                    if (g == grupos175.end())
                        g = grupos175.insert(grupos175.end(), {std::move(chave), TSomaItens()});
                    g->second.somar(item);
                }
                if (valida)
                    saidasLidas[{textoSql(q, 8), textoSql(q, 9), textoSql(q, 10), textoSql(q, 11)}].somar(item);
            }
            if (entrada) {
                const int dono = int(q.field(20).asInt());
                // Each contribution is filed by its own situation, so one item may give a PIS
                // credit under "50" and a COFINS credit under another code, or none.
                creditar(r->creditosPis[dono], 8, 15, 14, 16);
                creditar(r->creditosCofins[dono], 9, 18, 17, 19);
            }
        }
        // No further document comes to close the last receipt, so it is closed here.
        fecharReceita();
    }
    // The first row of each unit text: for one unit of an establishment its product decides.
    for (auto it = menorProduto.cbegin(); it != menorProduto.cend(); ++it) {
        const auto u = unidades.constFind(it.key().second);
        // Items may name a unit that is not staged or whose text is blank; neither can be declared
        // in block 0.
        if (u == unidades.cend() || u->nome.isEmpty())
            continue;
        // The hash gives the units in no fixed order, so each candidate is compared with the one
        // kept. Of two staged units both named "CX" in one establishment, with lowest products 8
        // and 5, the one with 5 gives the description, whichever comes first.
        const TPrimeira p{it.value(), &u.value()};
        const auto [pr, nova] = primeiras.try_emplace({it.key().first, u->nome}, p);
        if (!nova && p.antes(pr->second))
            pr->second = p;
    }
    for (const auto &[chave, p] : primeiras) {
        const QString desc = textoDe(p.unidade->descricao);
        r->unidadesC170[chave.first].emplace(chave.second, desc.isEmpty() ? chave.second : desc);
    }
    std::map<std::tuple<QString, QString, QString, QString>, TSomaItens> saidas;
    // Groups that differ only in blanks, or in NULL against empty, become one: "01" with 100.00
    // and "01 " with 50.00 give a single "01" with 150.00 and the higher of their rates. Only the
    // fields that block M reads are carried over.
    for (const auto &[chave, g] : saidasLidas) {
        TSomaItens &t = saidas[{textoDe(std::get<0>(chave)), textoDe(std::get<1>(chave)), textoDe(std::get<2>(chave)), textoDe(std::get<3>(chave))}];
        t.opr += g.opr;
        t.bcPis += g.bcPis;
        t.bcCofins += g.bcCofins;
        if (g.aliqPis && (!t.aliqPis || *g.aliqPis > *t.aliqPis))
            t.aliqPis = g.aliqPis;
        if (g.aliqCofins && (!t.aliqCofins || *g.aliqCofins > *t.aliqCofins))
            t.aliqCofins = g.aliqCofins;
    }
    for (const auto &[chave, g] : saidas) {
        r->saidas.push_back({std::get<0>(chave), std::get<1>(chave), std::get<2>(chave), std::get<3>(chave), g.opr, g.bcPis,
                             g.aliqPis.value_or(Decimal()), g.bcCofins, g.aliqCofins.value_or(Decimal())});
        // The total covers every valid exit whatever its situation, taxed or not. It is the
        // revenue that register 0900 states.
        r->totalSaidas += g.opr;
    }
    itens_ = r;
    itensSped_ = CodSped;
    return *itens_;
}

// ---- block 0 ----

void TSpedContribuicoes::GeraBloco0()
{
    db::Connection &c = d_.Conexao;
    TEfdContribuicoes &a = Escritor;
    a.DT_INI = DtIni;
    a.DT_FIN = DtFim;
    a.IniciaGeracao();
    // Figures of an earlier generation are dropped here as well, so that the blocks read afresh
    // even when block 0 is run again for the same code.
    totalSaidas_.reset();
    itens_.reset();
    const TLinhaConfigSped cfg = config();
    const bool substituto = Tipo == u"SUBSTITUTO";
    {
        db::Query q(c);
        q.exec(QStringLiteral("SELECT RAZAO, CNPJ, UF, ID_CIDADE FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), Empresa}});
        // Without the company there is nothing to open the file with, so this throws and GeraSped
        // rolls back and passes the error on.
        if (!q.next())
            throw efd::EArquivoEfd(QStringLiteral("Empresa %1 não encontrada.").arg(Empresa));
        const QString ativ = cfg.Texto(QStringLiteral("IND_ATIV")).trimmed();
        // "O" gives 9, "C" gives 2 and "P" gives 1; any other activity, an empty one included,
        // gives 0.
        const QString indAtiv = ativ == u"O" ? QStringLiteral("9") : ativ == u"C" ? QStringLiteral("2") : ativ == u"P" ? QStringLiteral("1") : QStringLiteral("0");
        a.Adicionar(QStringLiteral("0000"), {TEfdContribuicoes::CodVer(DtIni), substituto ? QStringLiteral("1") : QStringLiteral("0"), QString(),
                                             substituto ? Recibo.trimmed() : QString(), TArquivoEfd::Data(DtIni), TArquivoEfd::Data(DtFim),
                                             T(q, 0), TextoLimpo(T(q, 1)), T(q, 2), T(q, 3), QString(), QStringLiteral("00"), indAtiv});
    }
    {
        db::Query q(c);
        q.exec(QStringLiteral("SELECT NOME, CPF, CRC, CNPJ, CEP, ENDERECO, NUMERO, COMPLEMENTO, BAIRRO, FONE, FAX, EMAIL, COD_MUN "
                              "FROM CONTADOR WHERE CODIGO = :C"),
               {{QStringLiteral("C"), Contador}});
        if (q.next()) {
            QString cpf = T(q, 1), cnpj;
            // The digits of the CNPJ column decide where they go: 11 of them are a CPF and replace
            // the one of the CPF column, 14 are a CNPJ. With any other length the CPF column is
            // used and the CNPJ field stays empty. An accountant that is not found gives no 0100
            // record.
            const QString doc = TextoLimpo(T(q, 3));
            if (doc.size() == 11)
                cpf = doc;
            else if (doc.size() == 14)
                cnpj = doc;
            a.Adicionar(QStringLiteral("0100"), {T(q, 0), cpf, T(q, 2), cnpj, T(q, 4), T(q, 5), T(q, 6), T(q, 7), T(q, 8), TextoLimpo(T(q, 9)),
                                                 TextoLimpo(T(q, 10)), T(q, 11), T(q, 12)});
        }
    }
    // A setting outside its list is replaced by the default, so 0110 has a valid code in each
    // field even for a company without a settings row. For COD_TIPO_CONT the list holds just "2",
    // as "1" is the default anyway.
    auto um = [&](const char *coluna, const QStringList &validos, const QString &padrao) {
        const QString x = cfg.Texto(QLatin1String(coluna)).trimmed();
        return validos.contains(x) ? x : padrao;
    };
    const QString um1 = QStringLiteral("1");
    a.Adicionar(QStringLiteral("0110"), {um("COD_INC_TRIB", {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}, um1),
                                         um("IND_APRO_CRED", {QStringLiteral("1"), QStringLiteral("2")}, um1),
                                         um("COD_TIPO_CONT", {QStringLiteral("2")}, um1),
                                         um("IND_REG_CUM", {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("9")}, um1)});
    if (SemMovimento) {
        // A file without data says why (a company without revenue or credits) and still lists
        // the company as its establishment.
        a.Adicionar(QStringLiteral("0120"), {DtIni.toString(QStringLiteral("MMyyyy")), QStringLiteral("04")});
        db::Query q(c);
        q.exec(QStringLiteral("SELECT CODIGO, RAZAO, CNPJ, UF, IE, IM, ID_CIDADE FROM EMPRESA WHERE CODIGO = :C"), {{QStringLiteral("C"), Empresa}});
        if (q.next())
            a.Adicionar(QStringLiteral("0140"), {T(q, 0), T(q, 1), TextoLimpo(T(q, 2)), T(q, 3), TextoLimpo(T(q, 4)), T(q, 6), T(q, 5), QString()});
        return;
    }
    GerarRegistros0140();
    db::Query q(c);
    q.exec(QStringLiteral("SELECT RAZAO, CNPJ FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), Empresa}});
    q.next();
    // This declares account "01", the code that the C170, C175, M400 and M410 records, and their
    // COFINS counterparts, write in their account field. Changing it here means changing it there.
    a.Adicionar(QStringLiteral("0500"), {TArquivoEfd::Data(DtIni), QStringLiteral("01"), QStringLiteral("S"), QStringLiteral("0"), QStringLiteral("01"),
                                         T(q, 0), QStringLiteral("0"), TextoLimpo(T(q, 1))});
}

// Writes, for each establishment, its own record followed by the participants, units and products
// that its documents use. The tables are read once before the loop and filtered per establishment
// in memory, so the only query repeated is the one for the establishment's own data.
void TSpedContribuicoes::GerarRegistros0140()
{
    db::Connection &c = d_.Conexao;
    TEfdContribuicoes &a = Escritor;
    const QVector<int> lista = estabelecimentos();
    // The run's participants, units and items, each read once and handed to the establishments
    // whose documents name them.
    QHash<qint64, QStringList> participantes;
    QVector<qint64> ordemPart;
    {
        db::Query q(c);
        q.exec(QStringLiteral("SELECT COD_PART, NOME, CNPJ, CPF, IE, COD_MUN, ENDERECO, NUMERO, COMPLEMENTO, BAIRRO FROM SPED_PARTICIPANTES "
                              "WHERE FK_SPED = :S ORDER BY CODIGO"),
               {{QStringLiteral("S"), CodSped}});
        while (q.next()) {
            const qint64 cod = T(q, 0).toLongLong();
            // A participant staged more than once, as happens when several establishments deal
            // with it, keeps the row with the lowest code. The separate list holds the order of
            // reading, which the hash does not.
            if (participantes.contains(cod))
                continue;
            ordemPart << cod;
            participantes.insert(cod, {T(q, 0), T(q, 1), QStringLiteral("1058"), TextoLimpo(T(q, 2)), TextoLimpo(T(q, 3)), TextoLimpo(T(q, 4)),
                                       T(q, 5), QString(), T(q, 6), T(q, 7), T(q, 8), T(q, 9)});
        }
    }
    QHash<int, QSet<qint64>> partPorEst;
    {
        db::Query q(c);
        q.exec(QStringLiteral("SELECT DISTINCT COALESCE(FK_EMPRESA, :E), FK_PARTICIPANTES FROM SPED_C100 WHERE FK_SPED = :S AND FK_PARTICIPANTES IS NOT NULL"),
               {{QStringLiteral("S"), CodSped}, {QStringLiteral("E"), Empresa}});
        while (q.next())
            partPorEst[int(q.field(0).asInt())].insert(q.field(1).asInt());
    }
    // Items per establishment (the tag of the item, else its document's), with the product's unit
    // and the staged unit the item is written with.
    struct TItem {
        QStringList campos;
        QString unidade, descricaoUnidade;
    };
    // An ordered map, so that the 0200 records come out by product code. Of several staged rows
    // for one product the first by S.CODIGO is used.
    std::map<int, TItem> itens;
    {
        db::Query q(c);
        q.exec(QStringLiteral("SELECT S.FK_PRODUTO, S.DESCRICAO, S.COD_BARRA, S.TIPO_ITEM, S.COD_NCM, P.CODIGO, TRIM(P.UNIDADE), U.DESCRICAO "
                              "FROM SPED_PRODUTOS S LEFT JOIN PRODUTO P ON P.CODIGO = S.FK_PRODUTO LEFT JOIN UNIDADE U ON U.CODIGO = P.UNIDADE "
                              "WHERE S.FK_SPED = :S ORDER BY S.FK_PRODUTO, S.CODIGO"),
               {{QStringLiteral("S"), CodSped}});
        while (q.next()) {
            const int cod = int(q.field(0).asInt());
            if (itens.count(cod))
                continue;
            const QString tipo = T(q, 3);
            bool ok = false;
            const int n = tipo.toInt(&ok);
            // Only two digits from "00" to "11" are kept. "4", "12" and an empty type all become
            // "00".
            const QString tipoItem = ok && tipo.size() == 2 && n >= 0 && n <= 11 ? tipo : QStringLiteral("00");
            const QString unid = q.field(5).isNull() ? QStringLiteral("UN") : T(q, 6);
            TItem it;
            it.campos = {QString::number(cod), T(q, 1), T(q, 2), QString(), unid, tipoItem, T(q, 4), QString(), QString(), QString(), QString()};
            // A unit is noted for declaration only when it comes from the product register. One
            // without a description there is described by its own text.
            if (!q.field(5).isNull() && !unid.isEmpty()) {
                it.unidade = unid;
                it.descricaoUnidade = q.field(7).isNull() ? unid : T(q, 7);
            }
            itens.emplace(cod, it);
        }
    }
    // The staged units the establishment's items are written with in C170, so that every unit
    // named there is declared.
    const TLeituraItens &lidos = leituraItens();
    const QHash<int, QSet<int>> &itensPorEst = lidos.itensPorEst;
    const QHash<int, std::map<QString, QString>> &unidadesC170 = lidos.unidadesC170;
    for (const int est : lista) {
        db::Query q(c);
        q.exec(QStringLiteral("SELECT CODIGO, RAZAO, CNPJ, UF, IE, IM, ID_CIDADE FROM EMPRESA WHERE CODIGO = :CODIGO"), {{QStringLiteral("CODIGO"), est}});
        // An establishment that is not in EMPRESA is passed over with all its records, since they
        // belong under its 0140.
        if (!q.next())
            continue;
        a.Adicionar(QStringLiteral("0140"), {T(q, 0), T(q, 1), TextoLimpo(T(q, 2)), T(q, 3), TextoLimpo(T(q, 4)), T(q, 6), T(q, 5), QString()});
        const QSet<qint64> meus = partPorEst.value(est);
        for (const qint64 p : ordemPart)
            if (meus.contains(p))
                a.Adicionar(QStringLiteral("0150"), participantes.value(p));
        const QSet<int> meusItens = itensPorEst.value(est);
        // The units of the product register first; a staged unit of the items only when the
        // register does not name it.
        std::map<QString, QString> unidades;
        for (const auto &[cod, it] : itens)
            if (meusItens.contains(cod) && !it.unidade.isEmpty())
                unidades.emplace(it.unidade, it.descricaoUnidade);
        // emplace does not replace what is there: if the register gave "CX" as "CAIXA", a staged
        // "CX" changes nothing. The map also makes each unit appear once, in order of its text.
        for (const auto &[u, desc] : unidadesC170.value(est))
            unidades.emplace(u, desc);
        for (const auto &[u, desc] : unidades)
            a.Adicionar(QStringLiteral("0190"), {u, desc});
        for (const auto &[cod, it] : itens)
            if (meusItens.contains(cod))
                a.Adicionar(QStringLiteral("0200"), it.campos);
    }
}

void TSpedContribuicoes::GeraBloco0900()
{
    // The register exists from the layout of January 2020 on.
    if (DtIni < QDate(2020, 1, 1))
        return;
    Decimal total;
    // The sum that block M left is used only if it was made for this same run. Otherwise the query
    // below adds up the same valid exit items. A month without movement states zero.
    if (!SemMovimento && totalSaidas_ && totalSaidasSped_ == CodSped) {
        total = *totalSaidas_;
    } else if (!SemMovimento) {
        db::Query q(d_.Conexao);
        q.exec(QStringLiteral("SELECT SUM(I.VL_OPR) FROM SPED_C170 I JOIN SPED_C100 D ON D.CODIGO + 0 = I.FK_C100 WHERE %1").arg(QLatin1String(kSaidaValida)),
               {{QStringLiteral("S"), CodSped}});
        if (q.next())
            total = V(q, 0);
    }
    // The revenue goes in one place by regime and once more as the total of the period. A
    // cumulative company with 1,000.00 has it in the seventh field (block F) and the thirteenth;
    // any other has it in the third (block C) and the thirteenth.
    const bool cum = TSpedConfig::EhRegimeCumulativo(config());
    const Decimal zero;
    Escritor.Adicionar(QStringLiteral("0900"), {v(zero), v(zero), v(cum ? zero : total), v(zero), v(zero), v(zero), v(cum ? total : zero),
                                                         v(zero), v(zero), v(zero), v(zero), v(zero), v(total), v(zero)});
}

// ---- block C ----

void TSpedContribuicoes::GeraBlocoC()
{
    // A cumulative company states its revenue in block F instead, so its documents are not listed
    // here.
    if (SemMovimento || TSpedConfig::EhRegimeCumulativo(config()))
        return;
    db::Connection &c = d_.Conexao;
    TEfdContribuicoes &a = Escritor;
    const QVariantHash par{{QStringLiteral("S"), CodSped}, {QStringLiteral("E"), Empresa}};
    QHash<int, QString> unidades;
    {
        db::Query q(c);
        q.exec(QStringLiteral("SELECT CODIGO, UNIDADE FROM SPED_UNIDADE WHERE FK_SPED = :S"), {{QStringLiteral("S"), CodSped}});
        while (q.next())
            unidades.insert(int(q.field(0).asInt()), T(q, 1));
    }
    // The items of the documents (not of receipts), in document and product order (each
    // document's few items sorted here: the engine need not sort the run's items).
    QHash<int, QVector<QStringList>> itens;
    {
        struct TItemC170 {
            // Kept as an optional so that an item without a product sorts first and is not
            // mistaken for product 0.
            std::optional<qint64> produto;
            qint64 codigo;
            QStringList campos;
        };
        QHash<int, QVector<TItemC170>> lidos;
        db::Query q(c);
        // As in the item walk, adding 0 to D.CODIGO makes the engine pick the run's documents
        // first and reach their items through FK_C100, without scanning items that belong
        // elsewhere.
        q.exec(QStringLiteral("SELECT I.FK_C100, I.FK_PRODUTO, I.DESCRICAO, I.QTD, I.FK_UNIDADE, I.VL_ITEM, I.VL_DESC, I.CST_ICMS, I.CFOP, "
                              "I.VL_BC_ICMS, I.ALIQ_ICM, I.VL_ICMS, I.VL_BC_ICMS_ST, I.ALIQ_ST, I.VL_ICMS_ST, I.VL_BC_IPI, I.ALIQ_IPI, I.VL_IPI, "
                              "I.CST_PIS, I.VL_BC_PIS, I.ALIQ_PIS_PERC, I.VL_PIS, I.VL_BC_COFINS, I.ALIQ_COFINS_PERC, I.VL_COFINS, I.CODIGO "
                              "FROM SPED_C170 I JOIN SPED_C100 D ON D.CODIGO + 0 = I.FK_C100 "
                              "WHERE D.FK_SPED = :S AND TRIM(D.COD_MOD) IN ('01', '1B', '04', '55')"),
               {{QStringLiteral("S"), CodSped}});
        const Decimal zero;
        while (q.next()) {
            if (!cfopAceito(T(q, 8)))
                continue;
            const int doc = int(q.field(0).asInt());
            // A contribution without a rate above zero is written with base, rate and amount all
            // zero: an item with a base of 100.00 and no PIS rate shows 0 in the three PIS fields.
            // PIS and COFINS are judged separately.
            const bool pis = V(q, 20) > zero, cofins = V(q, 23) > zero;
            const QString cst = cstBlocoC(T(q, 18));
            // The first field is left empty for the item number, which is known only after
            // sorting.
            lidos[doc].push_back({q.field(1).isNull() ? std::optional<qint64>() : q.field(1).asInt(), q.field(25).asInt(), {QString(), T(q, 1), T(q, 2), v(V(q, 3), 5),
                                  q.field(4).isNull() ? QString() : unidades.value(int(q.field(4).asInt())), v(V(q, 5)), v(V(q, 6)),
                                  QStringLiteral("1"), cstIcmsContrib(T(q, 7)), T(q, 8), QString(), v(V(q, 9)), v(V(q, 10)), v(V(q, 11)),
                                  v(V(q, 12)), v(V(q, 13)), v(V(q, 14)), QString(), QString(), QString(), v(V(q, 15)), v(V(q, 16)), v(V(q, 17)), cst,
                                  v(pis ? V(q, 19) : zero), aliq(pis ? V(q, 20) : zero), QString(), QString(), v(pis ? V(q, 21) : zero), cst,
                                  v(cofins ? V(q, 22) : zero), aliq(cofins ? V(q, 23) : zero), QString(), QString(), v(cofins ? V(q, 24) : zero),
                                  QStringLiteral("01")}});
        }
        // By product (none first) and code, numbered in that order.
        for (auto it = lidos.begin(); it != lidos.end(); ++it) {
            QVector<TItemC170> &l = it.value();
            std::sort(l.begin(), l.end(), [](const TItemC170 &a, const TItemC170 &b) {
                return a.produto != b.produto ? a.produto < b.produto : a.codigo < b.codigo;
            });
            QVector<QStringList> &saida = itens[it.key()];
            saida.reserve(l.size());
            for (TItemC170 &i : l) {
                // Numbered by what has already been kept, so the sequence runs 1, 2, 3 without
                // gaps even when items were left out for their CFOP.
                i.campos[0] = QString::number(saida.size() + 1);
                saida.push_back(std::move(i.campos));
            }
        }
    }
    // The receipts' groups by CFOP and situation.
    const QHash<int, QVector<QStringList>> &grupos = leituraItens().c175;
    // Per establishment, its documents' C100 fields and codes, in the order of operation, number
    // and code (sorted here: the engine need not sort the run's documents with all their columns).
    struct TDocC100 {
        TTextoSql oper;
        std::optional<qint64> numero;
        qint64 codigo;
        int est;
        QStringList campos;
    };
    QHash<int, QVector<TDocC100>> documentos;
    {
        QVector<TDocC100> lidos;
        db::Query q(c);
        q.exec(QStringLiteral("SELECT COALESCE(FK_EMPRESA, :E), CODIGO, IND_OPER, IND_EMIT, COD_MOD, COD_SIT, SER, NUM_DOC, CHV_NFE, FK_PARTICIPANTES, "
                              "DT_DOC, DT_E_S, VL_DOC, VL_DESC, VL_ABAT_NT, VL_MERC, VL_FRETE, VL_SEGURO, VL_OUT_DA, VL_BC_ICMS, VL_ICMS, "
                              "VL_BC_ICMS_ST, VL_ICMS_ST, VL_IPI, VL_PIS, VL_COFINS, VL_PIS_ST, VL_COFINS_ST FROM SPED_C100 "
                              "WHERE FK_SPED = :S AND TRIM(COD_MOD) IN ('01', '1B', '04', '55', '65')"),
               par);
        static const QStringList situacoes{QStringLiteral("00"), QStringLiteral("01"), QStringLiteral("02"), QStringLiteral("03"), QStringLiteral("04"),
                                           QStringLiteral("05"), QStringLiteral("06"), QStringLiteral("07"), QStringLiteral("08")};
        while (q.next()) {
            const QString mod = T(q, 4);
            const bool nfce = mod == u"65";
            const QString sit = situacoes.contains(T(q, 5)) ? T(q, 5) : QStringLiteral("00");
            // In these two situations the document is identified but its amounts are written as
            // zero and its participant is left empty.
            const bool semValores = sit == u"02" || sit == u"04";
            QString ser = T(q, 6);
            const QString chave = T(q, 8);
            if (chave.size() == 44 && !ser.isEmpty()) {
                bool okK = false, okS = false;
                // The 23rd to 25th digits of an access key hold the series, and the key prevails
                // over the document's own. Compared as numbers, "1" and "001" agree and the series
                // stays as typed. A series "2" or "U" against a key with "001" becomes "1". An
                // empty series, or a key that is not 44 long, is left alone.
                const int serChave = chave.mid(22, 3).toInt(&okK);
                const int serDoc = ser.toInt(&okS);
                if (!(okK && okS && serChave == serDoc))
                    ser = QString::number(okK ? serChave : 0);
            }
            // Filled with zeros up to eight places, so 123 gives "00000123"; a longer number is
            // written whole.
            const QString num = QStringLiteral("%1").arg(T(q, 7).toLongLong(), 8, 10, QLatin1Char('0'));
            auto val = [&](int i) { return v(semValores ? Decimal() : V(q, i)); };
            // A receipt is always written as an exit of own issue without a participant, whatever
            // was staged. The goods field adds the discount back: goods of 90.00 with a discount
            // of 10.00 are written as 100.00. The loop below finds the model in position 3 and the
            // situation in position 4, so these must not move.
            QStringList f{T(q, 2) == u"1" || nfce ? QStringLiteral("1") : QStringLiteral("0"),
                          T(q, 3) == u"1" && !nfce ? QStringLiteral("1") : QStringLiteral("0"),
                          nfce || semValores ? QString() : T(q, 9), mod, sit, ser, num, chave,
                          q.field(10).isNull() ? QString() : TArquivoEfd::Data(q.field(10).asDate()),
                          q.field(11).isNull() ? QString() : TArquivoEfd::Data(q.field(11).asDate()), val(12), QString(), val(13), val(14),
                          v(semValores ? Decimal() : V(q, 15) + V(q, 13)), QStringLiteral("9"), val(16), val(17), val(18), val(19), val(20), val(21),
                          val(22), val(23), val(24), val(25), val(26), val(27)};
            lidos.push_back({textoSql(q, 2), q.field(7).isNull() ? std::optional<qint64>() : q.field(7).asInt(), q.field(1).asInt(),
                             int(q.field(0).asInt()), std::move(f)});
        }
        // Document numbers that are missing come first, and the code settles equal ones, so the
        // same data gives the same order each time.
        std::sort(lidos.begin(), lidos.end(), [](const TDocC100 &a, const TDocC100 &b) {
            if (const int o = compararSql(a.oper, b.oper))
                return o < 0;
            return a.numero != b.numero ? a.numero < b.numero : a.codigo < b.codigo;
        });
        for (TDocC100 &d : lidos)
            documentos[d.est].push_back(std::move(d));
    }
    // Starts from the group's establishments in their order and adds any other that the documents
    // name, so that no staged document is left out of the file.
    QVector<int> ordem = estabelecimentos();
    for (auto it = documentos.cbegin(); it != documentos.cend(); ++it)
        if (!ordem.contains(it.key()))
            ordem << it.key();
    for (int n = 0; n < ordem.size(); ++n) {
        const int est = ordem[n];
        // The establishment's documents and items taken out of their tables when it is not listed
        // again, so that each document's fields are freed as soon as it is written.
        const bool ultima = ordem.indexOf(est, n + 1) < 0;
        QVector<TDocC100> docs = ultima ? documentos.take(est) : documentos.value(est);
        if (docs.isEmpty())
            continue;
        const QString cnpj = c.scalar(QStringLiteral("SELECT CNPJ FROM EMPRESA WHERE CODIGO = :C"), {{QStringLiteral("C"), est}}).toString();
        a.Adicionar(QStringLiteral("C010"), {TextoLimpo(cnpj.trimmed()), QStringLiteral("2")});
        for (TDocC100 &d : docs) {
            const QStringList &f = d.campos;
            const int codigo = int(d.codigo);
            a.Adicionar(QStringLiteral("C100"), f);
            // A cancelled, denied or voided document has its C100 and nothing under it. A receipt
            // is detailed by its groups (C175), the others item by item (C170).
            if (!cancelado(f[4])) {
                if (f[3] == u"65") {
                    for (const QStringList &g : grupos.value(codigo))
                        a.Adicionar(QStringLiteral("C175"), g);
                } else {
                    for (const QStringList &i : ultima ? itens.take(codigo) : itens.value(codigo))
                        a.Adicionar(QStringLiteral("C170"), i);
                }
            }
            // f refers to these same fields, so nothing may use it after this line.
            if (ultima)
                d.campos = QStringList();
        }
    }
}

// ---- block F and block 1 (cumulative regime) ----

void TSpedContribuicoes::GeraBlocoF()
{
    const TLinhaConfigSped cfg = config();
    if (SemMovimento || !TSpedConfig::EhRegimeCumulativo(cfg))
        return;
    db::Connection &c = d_.Conexao;
    // Cash basis ("1") gives F500; every other value of IND_REG_CUM, an empty one too, gives F550.
    const QString reg = TSpedConfig::EhRegimeCaixa(cfg) ? QStringLiteral("F500") : QStringLiteral("F550");
    for (const int est : estabelecimentos()) {
        db::Query e(c);
        e.exec(QStringLiteral("SELECT CNPJ FROM EMPRESA WHERE CODIGO = :CODIGO"), {{QStringLiteral("CODIGO"), est}});
        if (!e.next())
            continue;
        // Written for every establishment found, even one without revenue rows under it.
        Escritor.Adicionar(QStringLiteral("F010"), {TextoLimpo(T(e, 0))});
        db::Query q(c);
        // One row per pair of situations and CFOP, with the highest rates of its items. The filter
        // on D.FK_EMPRESA finds no document without an establishment, so it relies on
        // ImportarDados having filled that column.
        q.exec(QStringLiteral("SELECT TRIM(I.CST_PIS), TRIM(I.CST_COFINS), TRIM(I.CFOP), COALESCE(MAX(I.ALIQ_PIS_PERC), 0), COALESCE(MAX(I.ALIQ_COFINS_PERC), 0), "
                              "COALESCE(SUM(I.VL_OPR), 0), COALESCE(SUM(I.VL_DESC), 0), COALESCE(SUM(I.VL_BC_PIS), 0), COALESCE(SUM(I.VL_BC_COFINS), 0) "
                              "FROM SPED_C170 I JOIN SPED_C100 D ON D.CODIGO + 0 = I.FK_C100 WHERE %1 AND D.FK_EMPRESA = :E "
                              "GROUP BY 1, 2, 3 ORDER BY 3, 1")
                   .arg(QLatin1String(kSaidaValida)),
               {{QStringLiteral("S"), CodSped}, {QStringLiteral("E"), est}});
        const Decimal cem = Decimal::fromInt(100);
        while (q.next()) {
            const QString pis = T(q, 0).isEmpty() ? QStringLiteral("49") : T(q, 0);
            // A missing COFINS situation takes the PIS one, and "49" when both are missing.
            // cstTabela then empties any code that the layout does not know.
            const QString cofins = !T(q, 1).isEmpty() ? T(q, 1) : !T(q, 0).isEmpty() ? T(q, 0) : QStringLiteral("49");
            const Decimal ap = V(q, 3), ac = V(q, 4), bcp = V(q, 7), bcc = V(q, 8);
            // The contribution is worked out from the group's base and not added up from the
            // items: a base of 1,000.00 at 0.65 gives 6.50 of PIS, and at 3.00 gives 30.00 of
            // COFINS.
            Escritor.Adicionar(reg, {v(V(q, 5)), cstTabela(pis), v(V(q, 6)), v(bcp), aliq(ap), v((bcp * ap).divided(cem, 2)), cstTabela(cofins),
                                              v(V(q, 6)), v(bcc), aliq(ac), v((bcc * ac).divided(cem, 2)), QString(), cfopNumero(T(q, 2)), QString(),
                                              QString()});
        }
    }
}

void TSpedContribuicoes::GeraBloco1()
{
    if (SemMovimento || !TSpedConfig::EhRegimeCumulativo(config()))
        return;
    db::Connection &c = d_.Conexao;
    for (const int est : estabelecimentos()) {
        db::Query e(c);
        e.exec(QStringLiteral("SELECT CNPJ FROM EMPRESA WHERE CODIGO = :CODIGO"), {{QStringLiteral("CODIGO"), est}});
        if (!e.next())
            continue;
        const QString cnpj = TextoLimpo(T(e, 0));
        db::Query q(c);
        // The join repeats a document once per item, so the count is of distinct codes: three
        // items of one note under the same CFOP count as one document. A note with two CFOPs
        // counts once in each of the two rows.
        q.exec(QStringLiteral("SELECT TRIM(D.COD_MOD), TRIM(D.SER), TRIM(I.CST_PIS), TRIM(I.CST_COFINS), TRIM(I.CFOP), COALESCE(SUM(I.VL_OPR), 0), "
                              "COUNT(DISTINCT D.CODIGO) FROM SPED_C170 I JOIN SPED_C100 D ON D.CODIGO + 0 = I.FK_C100 WHERE %1 AND D.FK_EMPRESA = :E "
                              "GROUP BY 1, 2, 3, 4, 5 ORDER BY 1, 5, 3")
                   .arg(QLatin1String(kSaidaValida)),
               {{QStringLiteral("S"), CodSped}, {QStringLiteral("E"), est}});
        while (q.next()) {
            const QString pis = T(q, 2).isEmpty() ? QStringLiteral("49") : T(q, 2);
            const QString cofins = !T(q, 3).isEmpty() ? T(q, 3) : !T(q, 2).isEmpty() ? T(q, 2) : QStringLiteral("49");
            Escritor.Adicionar(QStringLiteral("1900"), {cnpj, T(q, 0), T(q, 1), QString(), QStringLiteral("00"), v(V(q, 5)),
                                                                 QString::number(q.field(6).asInt()), cstTabela(pis), cstTabela(cofins),
                                                                 cfopNumero(T(q, 4)), QString(), QString()});
        }
    }
}

// ---- block M ----

db::Decimal TSpedContribuicoes::creditos(bool pis, const Decimal &devido)
{
    // From the run's one item walk.
    Decimal usado(0, 4);
    const Decimal zero;
    const TLeituraItens &lidos = leituraItens();
    const QHash<int, std::map<QByteArray, TLeituraItens::TCredito>> &porEst = pis ? lidos.creditosPis : lidos.creditosCofins;
    // Credits are used up in the order of the establishments and, inside each, of the situation
    // codes, so this order decides which records show a remainder.
    for (const int est : estabelecimentos()) {
        const auto grupos = porEst.constFind(est);
        if (grupos == porEst.cend())
            continue;
        for (const auto &[codigo, g] : grupos.value()) {
            const Decimal base = g.base, credito = g.valor;
            Decimal resta = devido - usado;
            if (resta < zero)
                resta = zero;
            // Each credit covers at most what is still due. With 100.00 due and credits of 60.00
            // and 70.00, the first is used whole, the second gives 40.00 and keeps 30.00, and
            // 100.00 is returned.
            const Decimal desc = credito < resta ? credito : resta;
            usado += desc;
            (pis ? FTotalCredPis : FTotalCredCofins) += credito;
            // The indicator is "0" when the credit was used whole and "1" when part of it is left;
            // the last field holds that remainder.
            Escritor.Adicionar(pis ? QStringLiteral("M100") : QStringLiteral("M500"),
                                        {QStringLiteral("101"), QStringLiteral("0"), v(base), aliq(g.aliq.value_or(Decimal())), QString(), QString(), v(credito), v(zero),
                                         v(zero), v(zero), v(credito), desc == credito ? QStringLiteral("0") : QStringLiteral("1"), v(desc),
                                         v(credito - desc)});
            Escritor.Adicionar(pis ? QStringLiteral("M105") : QStringLiteral("M505"),
                                        {QStringLiteral("01"), QString::fromUtf8(codigo), v(base), v(zero), v(base), v(base), QString(), QString(),
                                         QStringLiteral("Credito sobre aquisicao de bens para revenda")});
        }
    }
    return usado;
}

db::Decimal TSpedContribuicoes::GeraCreditosPis(const Decimal &devido) { return creditos(true, devido); }
db::Decimal TSpedContribuicoes::GeraCreditosCofins(const Decimal &devido) { return creditos(false, devido); }

void TSpedContribuicoes::GeraBlocoM()
{
    if (SemMovimento)
        return;
    const TLeituraItens &lidos = leituraItens();
    const QVector<TGrupoSaida> &grupos = lidos.saidas;
    // Kept with the run's code so that GeraBloco0900 need not add the items up again, and can tell
    // if the total belongs to another run.
    totalSaidas_ = lidos.totalSaidas;
    totalSaidasSped_ = CodSped;
    apuracao(true, grupos);
    apuracao(false, grupos);
}

// Works out one contribution from the grouped exits: the taxed groups give the amount due, the
// credits reduce it for a non-cumulative company, and the summary, its breakdown and the untaxed
// revenue are then written. It runs once for PIS and once for COFINS on the same groups, the flag
// choosing columns and register names.
void TSpedContribuicoes::apuracao(bool pis, const QVector<TGrupoSaida> &linhas)
{
    const TLinhaConfigSped cfg = config();
    const bool cumulativo = cfg.Texto(QStringLiteral("COD_INC_TRIB")).trimmed() == u"2";
    const Decimal zero, cem = Decimal::fromInt(100);
    auto nat = [](const QString &n) { return n.isEmpty() ? QStringLiteral("999") : n; };
    // The taxable exit groups: by both situations and both natures (a missing one is "999").
    struct TGrupo {
        Decimal opr, bc, aliquota, contribuicao;
    };
    std::map<std::tuple<QString, QString, QString, QString>, TGrupo> porChave;
    for (const TGrupoSaida &l : linhas) {
        if (l.cstPis != u"01" && l.cstPis != u"02" && l.cstPis != u"03" && l.cstPis != u"05")
            continue;
        // Groups whose nature is empty and groups that carry "999" fall under the same key and are
        // added together.
        TGrupo &g = porChave[{l.cstPis, l.cstCofins, nat(l.natPis), nat(l.natCofins)}];
        g.opr += l.opr;
        g.bc += pis ? l.bcPis : l.bcCofins;
        const Decimal &a = pis ? l.aliqPis : l.aliqCofins;
        if (a > g.aliquota)
            g.aliquota = a;
    }
    QVector<TGrupo> grupos;
    Decimal devido;
    for (auto &[chave, g] : porChave) {
        // Rounded per group before adding, so that the detail records add up to the summary
        // exactly. A base of 1,000.00 at 1.65 gives 16.50.
        g.contribuicao = (g.bc * g.aliquota).divided(cem, 2);
        devido += g.contribuicao;
        grupos << g;
    }
    Decimal usado;
    // This must come before the summary record, which states the credit used. Creditos also writes
    // the M100 and M105 records, or M500 and M505, as it goes.
    if (TSpedConfig::EhRegimeNaoCumulativo(cfg))
        usado = creditos(pis, devido);
    Decimal ncPer, ncDev, cumPer;
    // The whole amount goes to one side: with 500.00 due and 120.00 of credit, a non-cumulative
    // company has 380.00 left to pay, while a cumulative one has the 500.00 on its own side and no
    // credit. The side not used stays zero, so their sum in the last field is the total to pay.
    if (!cumulativo) {
        ncPer = devido;
        ncDev = devido - usado;
        if (ncDev < zero)
            ncDev = zero;
    } else {
        cumPer = devido;
    }
    TEfdContribuicoes &a = Escritor;
    a.Adicionar(pis ? QStringLiteral("M200") : QStringLiteral("M600"), {v(ncPer), v(usado), v(zero), v(ncDev), v(zero), v(zero), v(ncDev), v(cumPer),
                                                                        v(zero), v(zero), v(cumPer), v(ncDev + cumPer)});
    const QString m205 = pis ? QStringLiteral("M205") : QStringLiteral("M605");
    // The "08" here and the "12" below are field positions in the summary record just written,
    // counting the register name as 01: ncDev is its seventh value and cumPer its eleventh. Moving
    // a value there means changing these. An amount of zero gets no breakdown.
    if (ncDev > zero)
        a.Adicionar(m205, {QStringLiteral("08"), pis ? QStringLiteral("810902") : QStringLiteral("585602"), v(ncDev)});
    if (cumPer > zero)
        a.Adicionar(m205, {QStringLiteral("12"), pis ? QStringLiteral("691201") : QStringLiteral("217201"), v(cumPer)});
    const QString codCont = cumulativo ? QStringLiteral("51") : QStringLiteral("01");
    for (const TGrupo &g : grupos)
        a.Adicionar(pis ? QStringLiteral("M210") : QStringLiteral("M610"),
                    {codCont, v(g.opr), v(g.bc), v(zero), v(zero), v(g.bc), aliq(g.aliquota), QString(), QString(), v(g.contribuicao), v(zero),
                     v(zero), QString(), QString(), v(g.contribuicao)});
    // Revenue without contribution, by situation and nature.
    static const QStringList semContribuicao{QStringLiteral("04"), QStringLiteral("06"), QStringLiteral("07"), QStringLiteral("08"), QStringLiteral("09")};
    // Per situation, the total and its split by nature, built together so that the M410 rows add
    // up to their M400. Situation "06" with 300.00 under one nature and 200.00 under another gives
    // one M400 of 500.00 and two M410.
    std::map<QString, std::pair<Decimal, std::map<QString, Decimal>>> porCst;
    for (const TGrupoSaida &l : linhas) {
        // Here each contribution goes by its own situation, so revenue may appear as untaxed for
        // one of them and not for the other.
        const QString &cst = pis ? l.cstPis : l.cstCofins;
        if (!semContribuicao.contains(cst))
            continue;
        auto &e = porCst[cst];
        e.first += l.opr;
        e.second[nat(pis ? l.natPis : l.natCofins)] += l.opr;
    }
    for (const auto &[codigo, e] : porCst) {
        a.Adicionar(pis ? QStringLiteral("M400") : QStringLiteral("M800"), {cstTabela(codigo), v(e.first), QStringLiteral("01"), QString()});
        for (const auto &[natureza, valor] : e.second)
            a.Adicionar(pis ? QStringLiteral("M410") : QStringLiteral("M810"),
                        {natureza, v(valor), QStringLiteral("01"), QStringLiteral("Receita nao tributada - revenda")});
    }
}

} // namespace sped
