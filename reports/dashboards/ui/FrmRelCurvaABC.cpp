/*
 * Runs the ABC curve panel, turning the page's messages into recalculations, product grids,
 * product screens and a purchase preview. MontarDados computes a curve from the filter fields and
 * keeps it in FCurva; the grid and the preview read that same object and do nothing while there is
 * none. TratarAcao handles filters and grids at once, but queues the actions that open windows.
 * The other screens are reached through static hooks, so this form does not depend on them
 * directly.
 */
#include "reports/dashboards/ui/FrmRelCurvaABC.h"

#include "base/dialogo/Autorizacao.h"
#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "core/reports/RelatorioHtml.h"
#include "platform/db/Database.h"

#include <QJsonDocument>
#include <QPointer>
#include <QTimer>

#include <exception>
#include <stdexcept>

namespace paineis {

namespace {

const QString CatCurva = QStringLiteral("CurvaABC");
const QString TituloCurva = QStringLiteral("Curva ABC");

// Reads the exception's bytes as UTF-8, so accented messages such as those thrown below reach the
// log and the dialogs intact.
QString Mensagem(const std::exception &e) { return QString::fromUtf8(e.what()); }

} // namespace

// Empty until the program sets it, like the next hook; AbrirProduto turns an empty one into a
// warning to the user.
std::function<void(TDados &, int, QWidget *)> TfrmRelCurvaABC::OnAbrirCadastro;
std::function<void(TDados &, int, QWidget *)> TfrmRelCurvaABC::OnAbrirRazao;
std::function<void(TRelatorioHtml &)> TfrmRelCurvaABC::OnAbrirPrevia = [](TRelatorioHtml &r) { r.Abrir(); };
// Optional. It gets the curve after the calculation and before Json() is called, so a change made
// there also reaches the page.
std::function<void(TCurvaABC &)> TfrmRelCurvaABC::AposCalcular;

TConfigPainel ConfigCurvaABC()
{
    TConfigPainel c;
    c.Titulo = QStringLiteral("Curva ABC - Giro, Margem e Estoque");
    c.TituloAlertas = TituloCurva;
    c.Categoria = CatCurva;
    c.Arquivo = QStringLiteral("curvaabc.html");
    c.Pagina = QStringLiteral("curvaabc");
    c.Presets = {QStringLiteral("mes"), QStringLiteral("mesant"), QStringLiteral("trim"), QStringLiteral("sem"),
                 QStringLiteral("ano"), QStringLiteral("livre")};
    c.MantemAnterior = false;
    c.DatasEstritas = true;
    c.MostraCarregando = false;
    c.LogaMensagemInvalida = true;
    c.NavegacaoComoErro = false;
    c.TextoNavegacao = QStringLiteral("A página do painel não carregou (erro %1).");
    c.TextoFalha = [](const QString &motivo) {
        return QStringLiteral("O painel da Curva ABC é uma página interna e precisa do navegador embutido, que não está "
                              "disponível nesta máquina.\n\nMotivo: ") +
               motivo +
               QStringLiteral("\n\nO painel já foi gerado e pode ser aberto no navegador padrão pelo botão abaixo (lá os "
                              "filtros e os botões que abrem telas do sistema não funcionam -- eles dependem da ponte com o "
                              "programa).");
    };
    c.LayoutFixo = false;
    c.FalhaComoDialogo = false;
    c.TextoFalhaCarga = QStringLiteral("Não foi possível montar a curva: ");
    c.TextoFalhaRecarga = QStringLiteral("Não foi possível recalcular a curva: ");
    c.OperacaoRecarga = QStringLiteral("recalcular");
    c.CronometraRecarga = true;
    c.OcultarAoFechar = false;
    return c;
}

TfrmRelCurvaABC::TfrmRelCurvaABC(TDados &Dados, QWidget *Parent)
    : TfrmPainelWeb(ConfigCurvaABC(), Dados.PastaPrograma(), Parent), FDados(Dados)
{
    resize(1240, 660);
    FEmpresa = Dados.idEmpresa;
}

TfrmRelCurvaABC::~TfrmRelCurvaABC() = default;

QString TfrmRelCurvaABC::MontarDados()
{
    // The old curve goes first: if the calculation throws, FCurva stays empty, and a later grid or
    // preview request cannot answer with figures from the previous filter.
    FCurva.reset();
    auto curva = std::make_unique<TCurvaABC>(FDados.Conexao);
    curva->Calcular(FEmpresa, FIni, FFim, FBase, FGrupo, FMarca, FForn, FSoEstoque, FAlvo);
    if (AposCalcular)
        AposCalcular(*curva);
    FCurva = std::move(curva);
    return FCurva->Json();
}

// Padrao stands in for text that is not a whole number in int range: " 12 " gives 12, while "1,5"
// or an empty text gives Padrao. A written 0 is kept as 0.
int TfrmRelCurvaABC::LerInteiro(const QJsonObject &Mensagem, const QString &Membro, int Padrao)
{
    bool ok = false;
    const int v = LerCampo(Mensagem, Membro).trimmed().toInt(&ok);
    return ok ? v : Padrao;
}

QDate TfrmRelCurvaABC::LerData(const QJsonObject &Mensagem, const QString &Membro)
{
    return LerDataEstrita(LerCampo(Mensagem, Membro));
}

int TfrmRelCurvaABC::EmpresaValida(int Codigo) const
{
    // The page may name any number: only "all" or a company on the register is taken.
    if (Codigo == 0)
        return 0;
    if (Codigo > 0) {
        db::Query q(FDados.Conexao, &FDados.Conexao.reading());
        q.exec(QStringLiteral("SELECT COUNT(*) FROM EMPRESA WHERE CODIGO = :C"), {{QStringLiteral("C"), Codigo}});
        if (q.next() && q.field(0).asInt() > 0)
            return Codigo;
    }
    // A negative or unregistered code falls back to the program's current company, not to all
    // companies.
    return FDados.idEmpresa;
}

// The result tells whether the action was recognised, not whether it worked: a failure is logged
// together with the whole message and still returns true.
bool TfrmRelCurvaABC::TratarAcao(const QString &Acao, const QJsonObject &Msg)
{
    try {
        if (Acao == QLatin1String("produto"))
            DepoisDoCallback(Acao, LerInteiro(Msg, QStringLiteral("id"), 0), LerCampo(Msg, QStringLiteral("modo")));
        else if (Acao == QLatin1String("grade"))
            EnviarGrade(LerInteiro(Msg, QStringLiteral("id"), 0));
        else if (Acao == QLatin1String("previa"))
            DepoisDoCallback(Acao, LerInteiro(Msg, QStringLiteral("forn"), -1), QString());
        else if (Acao == QLatin1String("filtro"))
            Filtro(Msg);
        else
            return false;
    } catch (const std::exception &e) {
        TLog::Erro(CatCurva, QStringLiteral("mensagem da pagina"),
                   Mensagem(e) + QStringLiteral(" | ") + QString::fromUtf8(QJsonDocument(Msg).toJson(QJsonDocument::Compact)));
    }
    return true;
}

void TfrmRelCurvaABC::Filtro(const QJsonObject &Msg)
{
    const QDate ini = LerData(Msg, QStringLiteral("ini"));
    const QDate fim = LerData(Msg, QStringLiteral("fim"));
    const QString preset = LerCampo(Msg, QStringLiteral("preset"));
    // Leaves before any field changes, so a free period with an unreadable date keeps the current
    // filter and curve.
    if (preset == QLatin1String("livre") && (!ini.isValid() || !fim.isValid()))
        return;
    FBase = TextoParaBase(LerCampo(Msg, QStringLiteral("base")));
    // A message with no readable "emp" gives 0, which means all companies.
    FEmpresa = EmpresaValida(LerInteiro(Msg, QStringLiteral("emp"), 0));
    FGrupo = LerInteiro(Msg, QStringLiteral("grupo"), 0);
    FMarca = LerInteiro(Msg, QStringLiteral("marca"), 0);
    FForn = LerInteiro(Msg, QStringLiteral("forn"), 0);
    FAlvo = LerInteiro(Msg, QStringLiteral("alvo"), 30);
    FSoEstoque = LerInteiro(Msg, QStringLiteral("estoque"), 0) == 1;
    // Without a preset the period stays as it was, and any dates in the message are ignored.
    if (!preset.isEmpty())
        AplicarPreset(preset, ini, fim);
    // A filter before the first load takes its place.
    if (FTimerDados)
        FTimerDados->stop();
    FCarregou = true;
    Recarregar();
}

// Posts the action to the event loop, so it runs only after the page's message handler has
// returned and a window opened by it does not hold that handler up. The arguments are captured by
// copy because the references may be gone by then, and the QPointer guards against a form
// destroyed in the meantime.
void TfrmRelCurvaABC::DepoisDoCallback(const QString &aAcao, int aValor, const QString &aModo)
{
    QPointer<TfrmRelCurvaABC> eu(this);
    QMetaObject::invokeMethod(
        this,
        [eu, aAcao, aValor, aModo] {
            if (!eu)
                return;
            // The try in TratarAcao has already ended when this runs, so exceptions must be caught
            // here; Qt does not support them escaping into the event loop.
            try {
                if (aAcao == QLatin1String("produto"))
                    eu->AbrirProduto(aValor, aModo);
                else if (aAcao == QLatin1String("previa"))
                    eu->MostrarPrevia(aValor);
            } catch (const std::exception &e) {
                TLog::Erro(CatCurva, QStringLiteral("acao ") + aAcao, Mensagem(e));
            }
        },
        Qt::QueuedConnection);
}

// Mode "cadastro" opens the product's register after a supervisor's release; any other mode opens
// its stock movement.
void TfrmRelCurvaABC::AbrirProduto(int aValor, const QString &aModo)
{
    if (aValor <= 0)
        return;
    if (aModo == QLatin1String("cadastro")) {
        // A supervisor keeps this true without being asked; for anyone else the answer to the
        // request overwrites it. The flag belongs to the shared FDados and keeps its last value
        // after this method ends.
        FDados.vAutorizar = true;
        if (!FDados.eSupervisor)
            FDados.vAutorizar = TAutorizacaoSupervisor::Autorizar(QStringLiteral("Abrir o cadastro do produto pelo relatório."));
        if (!FDados.vAutorizar)
            return;
        TLog::Passo(CatCurva, QStringLiteral("abrir cadastro do produto"), QString::number(aValor));
        // A missing hook is thrown as an error, so it takes the same path as a failure inside the
        // screen: one log entry and one warning.
        try {
            if (!OnAbrirCadastro)
                throw std::runtime_error("o cadastro de produtos não está disponível neste programa");
            OnAbrirCadastro(FDados, aValor, this);
        } catch (const std::exception &e) {
            TLog::Erro(CatCurva, QStringLiteral("abrir cadastro"), Mensagem(e));
            TDialogo::Avisar(TituloCurva, QStringLiteral("Não foi possível abrir o cadastro deste produto.\n\n") + Mensagem(e));
        }
        return;
    }
    TLog::Passo(CatCurva, QStringLiteral("abrir kardex"), QString::number(aValor));
    try {
        if (!OnAbrirRazao)
            throw std::runtime_error("a movimentação de estoque não está disponível neste programa");
        OnAbrirRazao(FDados, aValor, this);
    } catch (const std::exception &e) {
        TLog::Erro(CatCurva, QStringLiteral("abrir kardex"), Mensagem(e));
        TDialogo::Avisar(TituloCurva, QStringLiteral("Não foi possível abrir a movimentação deste produto.\n\n") + Mensagem(e));
    }
}

void TfrmRelCurvaABC::EnviarGrade(int aProduto)
{
    if (!FCurva || aProduto <= 0 || !FPronta)
        return;
    QString linhas;
    try {
        db::Query q(FDados.Conexao, &FDados.Conexao.reading());
        FCurva->CarregarGrade(q, aProduto);
        while (q.next()) {
            if (!linhas.isEmpty())
                linhas += QLatin1Char(',');
            // Each row becomes a JavaScript object from columns 0 to 5, in the order of the SELECT
            // behind CarregarGrade; reordering those columns would put values under the wrong
            // keys. The keys are unquoted, so the text is valid as script but not as strict JSON.
            linhas += QStringLiteral("{t:") + TextoJson(q.field(0).asString().trimmed()) + QStringLiteral(",c:") +
                      TextoJson(q.field(1).asString().trimmed()) + QStringLiteral(",b:") + TextoJson(q.field(2).asString().trimmed()) +
                      QStringLiteral(",s:") + NumeroJson(q.field(3).asDecimal(), 2) + QStringLiteral(",vd:") +
                      NumeroJson(q.field(4).asDecimal(), 2) + QStringLiteral(",v:") + NumeroJson(q.field(5).asDecimal(), 2) +
                      QLatin1Char('}');
        }
    } catch (const std::exception &e) {
        TLog::Erro(CatCurva, QStringLiteral("grade do produto"), QString::number(aProduto) + QStringLiteral(" | ") + Mensagem(e));
    }
    // Runs even after a failed read, with the rows gathered so far, so the page still gets an
    // answer. For product 15 with no rows the call is receberGrade(15,[]).
    ExecutarNaPagina(QStringLiteral("receberGrade(") + QString::number(aProduto) + QLatin1Char(',') + QLatin1Char('[') + linhas +
                     QStringLiteral("])"));
}

void TfrmRelCurvaABC::MostrarPrevia(int aFornecedor)
{
    if (!FCurva)
        return;
    TLog::Passo(CatCurva, QStringLiteral("previa de compra"), QString::number(aFornecedor));
    // Filled by SugestaoCompra from the curve on screen, so the preview follows the last
    // calculated filter. A failure there is only logged and no dialog appears.
    TTabelaMemoria tabela({});
    try {
        FCurva->SugestaoCompra(tabela, aFornecedor);
    } catch (const std::exception &e) {
        TLog::Erro(CatCurva, QStringLiteral("previa de compra"), Mensagem(e));
        return;
    }
    // An empty suggestion is explained to the user instead of opening a blank preview.
    if (tabela.Quantidade() == 0) {
        TDialogo::Informar(TituloCurva, QStringLiteral("Não há item de Curva A ou B abaixo do alvo de cobertura para este fornecedor."));
        return;
    }
    auto rel = MontarPreviaCompra(*FCurva, tabela, aFornecedor);
    // The report belongs to this call, so a replacement hook must be done with the reference
    // before it returns.
    if (rel->QtdLinhas() > 0 && OnAbrirPrevia)
        OnAbrirPrevia(*rel);
}

} // namespace paineis
