#pragma once
// The data module: one per program, created at start right after the global exception hook
// and owned by the application until exit. Holds the connection, the shared transaction, the
// run-time state of the program and the routines every screen calls.

#include "core/data/Consulta.h"
#include "core/data/Formatacao.h"
#include "core/data/SelecaoEtiquetas.h"
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QList>
#include <QObject>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

struct TEmail {
    QString usuario;
    QString Senha;
    QString servidor;
    QString porta;
    bool SSL = false;
    bool TLS = false;
    // Fills the record from the active company's SMTP settings.
    void GetEmail(db::Connection &conexao, int idEmpresa);
};

class TDados : public QObject {
    Q_OBJECT
public:
    explicit TDados(QObject *parent = nullptr);
    ~TDados() override;

    // Start-up: reads Banco.ini, connects (or tells the user and marks the program as closing),
    // then reads the machine identity, the company and settings rows. Returns false when the
    // connection failed; the caller then ends the program with a non-zero code.
    bool DataModuleCreate();
    // Pages of the embedded engine's cache for this program's database (0: the engine's default),
    // taken when the program is the first to open the file; set before DataModuleCreate.
    int PaginasCacheEmbutido = 0;
    // Runs after every successful connection.
    void ConexaoAfterConnect();

    // Connection and shared transaction.
    db::Connection Conexao;
    db::Transaction &Transacao() { return Conexao.shared(); }

    // Design-time queries opened at start.
    TConsulta qryEmpresa;
    TConsulta qryParametro;
    // Scratch queries whose SQL each caller sets, runs and leaves.
    TConsulta qryConsulta;

    // Run-time state.
    int idUsuario = 0;
    QString vUsuario;
    bool eSupervisor = false;
    int idEmpresa = 0;
    QString nometerminal;
    QString MAC;
    QString Sispath;
    QDateTime FDataSistema;
    QString FTIpoVuk;
    bool vOrvalen = false;
    bool TerminalCaixa = false;
    int idCaixa = 0;
    int Lote = 0;
    QString aMenu;
    QPointer<QObject> vForm;
    QString tela;
    bool vAutorizar = false;
    int idSupervisorAutorizou = 0;
    bool tem_internet = false;
    bool vFechaPrograma = false;
    bool fIsDebug = false;
    // The receivables screen opened from the checkout: payments go to this cash batch.
    bool vLancamentoCaixa = false;
    int vidLote = 0;

    TEmail Email;

    // --- codigos: record codes, fiscal numbers, audit trail, rights, record defaults ---
    // Record codes (core/Codigos.cpp). Numerador: the largest code plus one, for the tables,
    // code columns and parent filters of the fixed list in Codigos.cpp (others are refused).
    // Read in `tx` (null: the shared transaction), so that rows written and not yet committed
    // in that transaction count.
    int Numerador(const QString &Tabela, const QString &Campo, const QString &filtra, const QString &where,
                  const QString &Valor, db::Transaction *tx = nullptr);
    // The next code of a table whose codes come from a generator, pulled past the table's
    // largest code when the generator fell behind; read in `tx` (null: the shared transaction).
    int ProximoCodigoGerador(const QString &aTabela, const QString &aCampo, const QString &aGerador,
                             db::Transaction *tx = nullptr);
    int GetCodigoGenerator(const QString &pTabela);
    // Inserts with a code of the largest-plus-one kind (tables without a generator): `inserir`
    // gets a fresh code from `codigo` and is run again when another terminal took the same code
    // first (db::chaveTomada); a fresh code is never at or below the one that failed.
    int InserirComCodigoNovo(const std::function<int()> &codigo, const std::function<void(int)> &inserir,
                             int tentativas = 5);
    // The same with Numerador's code of `Tabela`.CODIGO, read in `tx` (null: the shared transaction).
    int InserirComProximoCodigo(const QString &Tabela, db::Transaction *tx, const std::function<void(int)> &inserir);

    // Fiscal-number counter (core/NumeroFiscal.cpp).
    // With a sale (aVenda > 0) the number is also recorded, in the same short transaction, as
    // reserved for that sale by aTerminal; LiberarReservaFiscal clears it with the document.
    int ProximoNumeroFiscal(const QString &aModelo, int aEmpresa, const QString &aSerie, int aNumeroInicial,
                            bool aForcarReinicio, int aVenda = 0, const QString &aTerminal = QString());
    // The number still reserved for the sale in that series (0: none).
    int NumeroFiscalReservadoDaVenda(const QString &aModelo, int aEmpresa, const QString &aSerie, int aVenda);
    // The number of the sale's document: the one a dead run of the sale left reserved, or a new
    // one reserved for it (a forced restart always takes a new one).
    int NumeroFiscalDaVenda(const QString &aModelo, int aEmpresa, const QString &aSerie, int aNumeroInicial,
                            bool aForcarReinicio, int aVenda, const QString &aTerminal);
    // On the shared transaction, with the row of the document holding the number: its
    // reservation leaves. Raises when the reservation is gone (a start-up settled it meanwhile:
    // the number is no longer this document's).
    void LiberarReservaFiscal(const QString &aModelo, int aEmpresa, const QString &aSerie, int aNumero);
    // In `aTx` (null: the shared transaction) that writes the document holding the number: its
    // reservation leaves, whatever its state; false when there was none. Every NF-e (model 55)
    // number is reserved by ProximoNumeroFiscal, sale or not, and an NF-e number left to void goes
    // to the next NF-e of its series.
    bool ConsumirReservaFiscal(const QString &aModelo, int aEmpresa, const QString &aSerie, int aNumero,
                               db::Transaction *aTx = nullptr);
    // At the start of a program: the reservations a program of this terminal left when it
    // died (every terminal's when aTerminal is empty). A reservation whose sale is still open
    // and has no receipt is kept for that sale; otherwise the number goes back to the counter
    // while it is the top of its series, or is kept as a number to void.
    struct TAcertoReservas {
        int Mantidas = 0, Devolvidas = 0, AInutilizar = 0, JaUsadas = 0;
    };
    TAcertoReservas AcertarReservasFiscais(const QString &aTerminal);
    // The numbers of the model and company that were taken, never used and never given back:
    // they must be voided (series, number), in order.
    std::vector<std::pair<QString, int>> NumerosFiscaisAInutilizar(const QString &aModelo, int aEmpresa);
    // Reservations and numbers to void of the range leave (the range was voided).
    void RetirarReservasFiscais(const QString &aModelo, int aEmpresa, const QString &aSerie, int aInicial, int aFinal);
    // False when the number was not given back; with aErro, the database's message when a
    // database failure was the reason (empty when the number is not the top of its series).
    bool DevolverNumeroFiscal(const QString &aModelo, int aEmpresa, const QString &aSerie, int aNumero, int aCodigoNota,
                              QString *aErro = nullptr);
    bool DevolverNumeroFiscalSemNota(const QString &aModelo, int aEmpresa, const QString &aSerie, int aNumero);
    // Also settles a number still only reserved for the sale (given back or set to void).
    bool DevolverNumeroNFCeDaVenda(int aVenda);

    // Audit trail, screens and rights (core/Auditoria.cpp).
    void GravarLog(const QString &Operacao, const QString &ClienteRazao, const QString &ClienteCodigo,
                   const QString &HISTORICO);
    // The same entry written in the caller's transaction `tx` and not committed; TELA is `Tela`
    // (the current screen's name when empty).
    void GravarLog(db::Transaction &tx, const QString &Tela, const QString &Operacao, const QString &ClienteRazao,
                   const QString &ClienteCodigo, const QString &HISTORICO);
    void AjustaPermissoes();
    void InserePermissoes(int aTela);
    void UpdateTela(const QString &aform);
    void UpdateTela(const QString &Tela, const QString &aform);
    // The user's rights on the screen whose key (menu item) is given, into qryPermissoesBotao.
    void Habilitacoes(const QString &aMenu, const QString &aform);
    QString Crypt(const QString &Action, const QString &Src);
    TConsulta qryTelas{Conexao, QStringLiteral("SELECT * FROM TELAS ORDER BY CODIGO")};
    TConsulta qryUsuarios{Conexao, QStringLiteral("SELECT * FROM USUARIOS ORDER BY LOGIN")};
    TConsulta qryPermissoesBotao{Conexao,
        QStringLiteral("SELECT P.VISUALIZAR, P.EDITAR, P.INCLUIR, P.EXCLUIR FROM PEMISSOES P "
                       "JOIN TELAS T ON T.CODIGO = P.FKTELA WHERE T.TELA = :TELA AND P.FKUSUARIO = :USUARIO")};
    // Brings the stored login passwords to the salted hash (run after every connection).
    void ProtegeSenhasAposConectar();

    // Document name fill-in (core/CamposNovos.cpp).
    void AjustaCamposNovos(const QString &tela);

    // Record defaults and dataset rules (core/RegrasDados.cpp): the rules of every table the
    // data module's datasets edit, registered on Conexao at creation; any db::DataSet opened
    // on Conexao over those tables follows them.
    void RegistrarRegras();
    void LimpaTerminais();
    int vCodGrupo = 0;
    QString ServidorAPP, UsuarioAPP, SenhaAPP, DatabaseAPP, DatabasLI, SenhaLI;
    std::unique_ptr<db::DataSet> qryConfig, qryTerminal, qryVersao, qryPessoas, qryEtiqueta, qryEtq_Campos, qryMesas,
        qryOrcamento, qryContas, qryCR, qryCRRecebimento, qryCP, qryCPPagamento, qryFPG, qryGrupo, qryIdiomas, qryTransp,
        qryMotorista, qryVeiculos_cavalo, qryVeiculos_Reboque, qryNFCE_M, QRYNFCE_D, qrySped_Config, qryXmlMaster,
        QryXmlDetail, qryXMLProduto, qryItensO, qryFichaCliente, qryVendedor, qryEntregador, qryPlano, qryPermissoes,
        qryCadEmpresa, qryCadParametro, qryRespTecnico;
    // The catalogue's small registers edit these in place (their last list stays for the callers);
    // qryProdutos holds the product the list's action works on.
    std::unique_ptr<db::DataSet> qryUnidade, qryMarca, qryPrincipio, qryProdutos;
    // The shared label selection the product list and form fill and the label screens take.
    TSelecaoEtiquetas cdsProduto;
private:
    // Registers the rules and makes the datasets while the module is built; forgets the rules
    // of Conexao when it goes.
    struct RegistroRegras {
        explicit RegistroRegras(TDados *d);
        ~RegistroRegras();
        TDados *d;
    } registroRegras_{this};
public:
    // --- end codigos ---

    // --- caixa: terminal row, sale reversals, look-ups, cash book, message queue ---
    // Terminal row and checkout kind (core/Terminal.cpp).
    void CriaTerminal();
    void AtualizaTerminal();
    void AbreTerminal();
    void ChecaVuk();
    bool InicializaTef();
    // Starts the TEF layer (again when already started) with the terminal settings `campo`
    // answers by column name, e.g. those a settings screen shows before they are saved.
    bool InicializaTefCom(const std::function<QVariant(const char *)> &campo);
    void LimpaTEF(const QString &NSU);
    bool checanfce(int Codigo);
    // Sale reversals (core/Estorno.cpp). EstornaFinanceiro undoes the sale's money in one
    // transaction: everything or nothing.
    void EstornaFinanceiro(int Codigo);
    // The same deletions inside the caller's transaction, neither committed nor rolled back
    // here (the bank check is the caller's): a conclusion redoes the sale's money in one go.
    void EstornaFinanceiro(int Codigo, db::Transaction &tx);
    bool VendaTemDevolucaoAtiva(int aVenda);
    void LimpaReservadasVazias(int ACaixa, int ACodigoCorrente);
    void EstornaEstoque(int Codigo, const db::Decimal &QtdAtual, const db::Decimal &QtdFiscal, int op);
    void estornaserial(int idSerial);
    // The same inside the caller's transaction, not committed here.
    void estornaserial(int idSerial, db::Transaction &tx);
    void LimpaCaixa(int Codigo);
    void DeletaRemessa(const QString &Caminho, const QString &Arquivo);
    // Look-ups and formatting (core/Consultas.cpp).
    QString PegaNomePessoa(int id);
    QString buscaemailPessoa(int Codigo);
    QString BuscaDescricaoProduto(int Codigo);
    QString BuscaDescricaoProdutoBarra(const QString &Codigo);
    bool BuscaPlanoConta(int Codigo);
    QString BuscarCFOP(const QString &CFOP);
    bool DadosCFOP(const QString &CFOP, QString &ATipo, QString &AOperacao);
    int buscafpg(const QString &tipo);
    int BuscaIntervalo(const QString &tipo);
    db::Decimal BuscaTaxaCartao(int id);
    QString GetParcelas(int Codigo);
    int BuscaCodigoIbge(const QString &cidade, const QString &uf);
    db::Decimal BuscaIcms(const QString &tipo, const QString &UFOrigem, const QString &UFDestino);
    int GeraNumeroNFe(int idEmpresa, const QString &idserie);
    QString GptTavilo(const QString &Pergunta);
    bool VinculacaoPagObrigatoriaCE();
    db::Decimal CalculaJuros();                          // the current receivable of qryCR
    db::Decimal CalculaJuros(const QDate &vencimento);
    QString SufixoGrade(int aProduto, int aGrade);
    QString GradeGetText(const QString &texto, qint64 fkGrade, bool exibir);
    bool DeveExplodirKitFiscal(int aIdProduto);
    std::vector<formatacao::TItemKitFiscal> ExplodirKitFiscal(int aFkVendaDetalhe, int aIdKit, const db::Decimal &aValorItem,
                                                              const db::Decimal &aDesconto, const db::Decimal &aAcrescimo);
    std::vector<formatacao::TItemKitFiscal> ExplodirKitFiscalPorReceita(int aIdKit, const db::Decimal &aQtdKit,
                                                                        const db::Decimal &aValorItem,
                                                                        const db::Decimal &aDesconto,
                                                                        const db::Decimal &aAcrescimo);
    // The next slip number, from GEN_NBOLETO (see Consultas.cpp); read in `tx` when given.
    int RetornoNumeroBoleto(db::Transaction *tx = nullptr);
    void UpdateTipoBoleto(int Codigo, db::Transaction *tx = nullptr);
    void AlteraDataPreco(int Codigo);
    void limpacadrapido();
    void ExecutarPython();
    static int ExecuteAndWaitEx(const QString &CommandLine);
    // Cash-book entry and small routines (core/Consultas.cpp).
    void InsereCaixa(int Empresa, int IDCR, int FKPLANO, int FKCONTA, int ID_USUARIO, const QString &TIPO_MOVIMENTO,
                     const QString &FPG, const QString &DOC, const QString &HISTORICO, const QString &TRANSFERENCIA,
                     const QString &ECARTAO, const db::Decimal &ENTRADA);
    db::Decimal BuscaValor(int Codigo, const QString &tp);
    int GetIdFormaForAtalho(const QString &sAtalho);
    void ConsultaCliente(int &Codigo, QString &Razao, QString &Fantasia);
    void limpaFlagCR(int Codigo);
    void limpaFlagCP(int Codigo);
    int buscacodigoPessoa(const QString &referencia);
    int buscacodigoProduto(const QString &sql, const QString &parametro);
    bool VerificaCodigoVenda(int Codigo);
    static QString GetLocalIP();
    // The rules of core/Formatacao.h under the data module's names.
    static db::Decimal TBRound(const db::Decimal &Value, int Decimals) { return formatacao::TBRound(Value, Decimals); }
    static db::Decimal Truncar(const db::Decimal &Valor, int casas) { return formatacao::Truncar(Valor, casas); }
    static int DiasAtraso(const QDate &DataVencimento, const QDate &DataAtual, int Carencia)
    {
        return formatacao::DiasAtraso(DataVencimento, DataAtual, Carencia);
    }
    static bool VerificarDiferencaTempo(const QDateTime &Inicio, const QDateTime &Fim, int tempo)
    {
        return formatacao::VerificarDiferencaTempo(Inicio, Fim, tempo);
    }
    static QDate DataVigenciaGrupoVincPag(const QString &AGrupo, const QDate &ADtOverride = QDate())
    {
        return formatacao::DataVigenciaGrupoVincPag(AGrupo, ADtOverride);
    }
    static QString FormataCPFCNPJ(const QString &Valor) { return formatacao::FormataCPFCNPJ(Valor); }
    static QString FormataFoneContato(const QString &aFone) { return formatacao::FormataFoneContato(aFone); }
    static bool EhNumero(const QString &S) { return formatacao::EhNumero(S); }
    static QString Spaces(int n) { return formatacao::Spaces(n); }
    static QString Alinha(const QString &Texto, int Total, bool Lado) { return formatacao::Alinha(Texto, Total, Lado); }
    static QString LimpaString(const QString &str) { return formatacao::LimpaString(str); }
    static QString SoNumero(const QString &fField) { return formatacao::SoNumero(fField); }
    static bool EhSoNumero(const QString &fField) { return formatacao::EhSoNumero(fField); }
    static bool EhLetra(const QString &S) { return formatacao::EhLetra(S); }
    static bool ValidaGTIN(const QString &AGTIN) { return formatacao::ValidaGTIN(AGTIN); }
    // Message queue of the messaging program (core/MensagemZap.cpp).
    void InsereMensagemZap(const QString &anexo, const QString &fone, const QString &Mensagem,
                           const QString &MensagemPadrao, const QString &Pessoa, const QString &Empresa,
                           const QString &Origem);
    void GravarAnexoMensagemZap(int aCodigo, const QString &aArquivo);
    QString TextoContato();
    void ChamaContato(const QString &Msg);
    void AbrirWhatsweb(const QString &Numero, const QString &Mensagem, const QString &URL);
    void FecharNavegador();
    // --- end caixa ---

    // --- relat: prices, costs and last-price history (core/Precos.cpp) ---
    // Purchase price and sale price with the markup; true when the product was updated and
    // committed.
    bool AjustaPreco(int produto, int compra, const db::Decimal &preco, const db::Decimal &venda, bool bAjusteCompra,
                     bool bAtualizaCusto);
    // Purchase price and final cost; the markup follows the unchanged sale price.
    bool AjustaCusto(int produto, const db::Decimal &compra, const db::Decimal &custo);
    // Adds Qtd (negative takes away) to the real stock of a product that keeps stock, in the
    // shared transaction, without committing; a failure reaches the caller.
    void AtualizaEstoque(const db::Decimal &Qtd, int IdProduto);
    // Records a previous sale price (not committed); false, logged, when it could not be stored.
    // In `tx` when given (the shared transaction otherwise).
    bool GravaUltimoPreco(int IdProduto, const db::Decimal &UltimoPreco, db::Transaction *tx = nullptr);
    bool DeletarUltimoPreco(int IdProduto);
    // --- end relat ---

    // Machine identity.
    static QString Getcomputer();
    static QString GetMacAddress();          // throws std::runtime_error("Nenhuma conexão ativa encontrada!")
    static bool IsConnectedToInternet();
    static QString GetBuildInfo(const QString &Prog);

    // Working folders, system title and screen images.
    void CriaPastas();
    void AplicaNomeDoSistema();
    void AplicaNomeDoSistemaNoDFe(QObject *Component);
    // The data module and the given windows (the program's top-level windows).
    void AplicaNomeDoSistemaEmTudo(const QList<QObject *> &Janelas);
    QString LogoDaTela(const QString &aColuna, const QString &aTela);
    void FecharFormulario(QObject *Formulario);
    void GetComponentes() {}
    void BloqueiaCliente() {}

    // The system name chosen in CONFIG.TITULO_SISTEMA (empty when none).
    QString NomeDoSistema() const { return nomeSistema_; }
    QString PastaPrograma() const;

    // Texts of the start-up failure, public for tests.
    static QString TextoFalhaConexao(const db::ConnectionParams &p, const QString &mensagem);

private:
    static bool colunaDeImagemValida(const QString &coluna);
    QString nomeSistema_;
    // Table, column and generator names already found in the catalogue of this connection's
    // database (ProximoCodigoGerador checks them once, not at every code).
    QStringList geradoresConferidos_;
};

// Codes of several rows of one table without a generator written one after the other in one
// transaction: the largest is read once and each row takes the code after the previous one; a
// code another terminal took meanwhile makes that row read the largest again
// (TDados::InserirComCodigoNovo).
class TCodigosEmSequencia {
public:
    TCodigosEmSequencia(TDados &dados, const QString &tabela, db::Transaction *tx = nullptr)
        : dados_(dados), tabela_(tabela), tx_(tx)
    {
    }
    // Runs `inserir` with the row's code; returns that code.
    int Inserir(const std::function<void(int)> &inserir);

private:
    TDados &dados_;
    QString tabela_;
    db::Transaction *tx_;
    int proximo_ = 0;
};

extern TDados *Dados;
