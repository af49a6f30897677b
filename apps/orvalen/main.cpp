// The back office: single instance, exception hook, data module, migrations under the
// start-up window, the data modules in their fixed order, the main window (terminal row,
// company, first supervisor or login, loading steps), then the forms after it.

#include "payment/cardservice/ui/FrmSuperTEF.h"
#include "payment/tef/ui/FrmTef.h"
#include "apps/orvalen/Ligacoes.h"
#include "apps/vuk/Ligacoes.h"
#include "apps/orvalen/atualizacao/AtualizadorConfig.h"
#include "apps/orvalen/notificacoes/NotificacaoUI.h"
#include "apps/orvalen/principal/FrmPrincipal.h"
#include "catalogue/DMEstoque.h"
#include "checkout/ui/FrmVuk.h"
#include "core/access/ui/Acesso.h"
#include "core/access/Inicio.h"
#include "core/access/ObjetosDoPrograma.h"
#include "fiscal/transport/cte/CTeRodoviario.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "fiscal/nfce/DmNFe.h"
#include "fiscal/nfce/FilaTransmissaoNFCe.h"
#include "fiscal/nfce/ui/FrmNFCe.h"
#include "fiscal/nfe/ui/FrmConsNFe.h"
#include "fiscal/transport/mdfe/DmMDFe.h"
#include "fiscal/taxfiles/sped/DadosSped.h"
#include "payment/ui/FechaVenda.h"
#include "core/access/ui/InicioTela.h"
#include "ui/Dialogo.h"

#include <QEventLoop>
#include <QLocale>
#include <QPointer>
#include <QScreen>

int main(int argc, char **argv)
{
    TAplicacao app(argc, argv);
    InstalarJanelasDoPrograma();
    tef::InstalarJanelaTef();
    cardservice::InstalarJanelaSuperTEF();
    // The home panel reads a few hundred thousand rows at each refresh: with the engine's
    // default cache (2048 pages) most of them come from the file again every time. The embedded
    // engine runs shared (SuperClassic): each attachment has its own cache, and the back office
    // holds the main one and one per lane of the home panel, so 4096 pages (32 MB of 8 KB pages)
    // each; the engine's file cache of the system holds the rest.
    TInicio inicio = IniciarPrograma(&app, QStringLiteral(VAREJO_VERSAO), 4096);
    if (inicio.CodigoSaida >= 0)
        return inicio.CodigoSaida;
    TDados &dados = *inicio.Dados;

    // The schema is brought up to date before anything else reads it. The operator may leave
    // in the middle ("Sair mesmo assim"): the program ends there.
    TfrmAcesso::AtualizarBanco();
    if (dados.vFechaPrograma) {
        if (TfrmAcesso *restante = TfrmAcesso::TomarAntecipada())
            delete restante;
        return 0;
    }

    TObjetosDoPrograma objetos(&app);
    TDMEstoque *estoque = nullptr;
    TdmNFe *dmNFe = nullptr;
    for (const QString &classe : ObjetosDoOrvalenAntesDaJanela()) {
        if (classe == QLatin1String("TDadosSped")) {
            objetos.Criar(classe, [&](QObject *dono) {
                return new TGuardaObjeto<sped::TDadosSped>(dono, std::make_unique<sped::TDadosSped>(dados));
            });
        } else if (classe == QLatin1String("TdmNFe")) {
            objetos.Criar(classe, [&](QObject *dono) {
                auto *g = new TGuardaObjeto<TdmNFe>(dono, std::make_unique<TdmNFe>(dados));
                dmNFe = g->Objeto.get();
                return g;
            });
        } else if (classe == QLatin1String("TdmCTe")) {
            objetos.Criar(classe, [&](QObject *dono) {
                auto *g = new TGuardaObjeto<cte::TdmCTe>(dono, std::make_unique<cte::TdmCTe>(dados));
                cte::dmCTe = g->Objeto.get();
                return g;
            });
        } else if (classe == QLatin1String("TDmMDFe")) {
            // after TdmNFe: its certificate and trust list are the NF-e's
            objetos.Criar(classe, [&](QObject *dono) { return new TGuardaObjeto<TDmMDFe>(dono, std::make_unique<TDmMDFe>(dados, dmNFe)); });
        } else if (classe == QLatin1String("TDMEstoque")) {
            objetos.Criar(classe, [&](QObject *dono) {
                auto *g = new TGuardaObjeto<TDMEstoque>(dono, std::make_unique<TDMEstoque>(dados));
                estoque = g->Objeto.get();
                return g;
            });
        } else {
            objetos.Criar(classe);
        }
    }

    // The main window's creation: schema safety net, terminal row, settings, the NFC-e queue.
    GarantirBancoAtualizado(dados);
    AcertarNumerosFiscaisDoTerminal(dados);
    dados.qryTerminal->Parametros = {{QStringLiteral("NOME"), TDados::Getcomputer()}};
    dados.CriaTerminal();
    try {
        dados.qryEmpresa.Fechar();
        dados.qryEmpresa.Abrir();
        dados.AplicaNomeDoSistema();
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Principal"), QStringLiteral("configuracoes"), QString::fromUtf8(e.what()));
    }
    atualizacao::LigarAtualizadorAoBanco();
    LigarPartesDoOrvalen(dados, *dmNFe, *estoque);

    // The sale screen from the back office's menu, shown until it closes.
    TfrmPrincipal::OnAbrirVuk = [&](const QString &) {
        vuk::TFrmVuk tela(dados, *estoque);
        LigarComandosDaTela(dados, tela);
        tela.FecharVenda = [&](int venda) { return FecharVenda(dados, venda, false, &tela); };
        tela.setWindowModality(Qt::ApplicationModal);
        if (QScreen *monitor = QGuiApplication::primaryScreen())
            tela.setGeometry(monitor->availableGeometry()); // no window manager: no maximise
        tela.showMaximized();
        tela.Iniciar();
        QEventLoop laco;
        while (tela.isVisible())
            laco.processEvents(QEventLoop::WaitForMoreEvents);
    };

    TfrmPrincipal::DataDoPrograma = QLocale::c().toDate(QString::fromLatin1(__DATE__).simplified(), QStringLiteral("MMM d yyyy"));
    TfrmPrincipal principal(dados);
    // The NFC-e screen refreshes the home cards when it closes and can sweep the queue at once.
    TfrmNFCe::OnAtualizarPainelInicial = [&principal] {
        principal.carrega_painel();
        notificacoes::TNotificacaoUI::RecontarNFCe();
    };
    TfrmConsNFe::OnAtualizarPainelInicial = [&principal] { principal.carrega_painel(); };
    TfrmNFCe::OnForcarVarredura = [&principal] {
        if (auto *fila = principal.Fila())
            fila->ProcessarAgora();
    };
    objetos.Criar(QStringLiteral("TfrmPrincipal"), [&](QObject *) { return static_cast<QObject *>(&principal); });
    for (const QString &classe : ObjetosDoOrvalenDepoisDaJanela())
        objetos.Criar(classe);

    // Its show: company, first supervisor or login, loading steps; nothing opens without a
    // logged-in user.
    TfrmAcesso *carregando = CarregaSistema(dados);
    if (dados.vFechaPrograma || dados.idUsuario <= 0) {
        if (carregando)
            carregando->EncerrarCarregamento();
        if (TfrmAcesso *restante = TfrmAcesso::TomarAntecipada())
            delete restante;
        return 0;
    }
    principal.Mostrar(carregando);
    return app.exec();
}
