#pragma once
// The NF-e of model 55 as one headless note: the header (NFE_MASTER), its items (NFE_DETALHE),
// the keys it refers to (NFE_REFERENCIA) and its instalments (NFE_FATURA), each an editable
// dataset on the data module's connection with the rules of its table. The editor, the imports,
// the returns and the drafts of other rooms write notes through it.
//
// Every change is committed right after its post or delete; an item post, its stock movement and
// the header totals are one transaction, and so is the recompute of all items. A failure rolls
// that transaction back whole.

#include "dfe/Assinador.h"
#include "dfe/ClienteSefaz.h"
#include "dfe/Documento.h"
#include "fiscal/nfe/ImpostosItemNFe.h"
#include "platform/db/DataSet.h"

#include <QHash>
#include <QSet>
#include <QDate>
#include <functional>
#include <memory>
#include <optional>

class TDados;
class TDMEstoque;
class TdmNFe;

namespace nfe {

// Company and sale-parameter settings the note reads.
// An instalment of the note as the payment page lists it.
struct TParcelaNota {
    QString numero;      // NFE_FATURA.NUMERO ("001", ...)
    QDate vencimento;    // DATA_VENCIMENTO
    Decimal valor;
    QString boleto;      // "SIM" when the slip's PDF was made (PATH_PDF_BOLETO), else "NÃO"
};

struct TConfigNFe {
    int empresa = 0;
    QString uf, serie;
    int crt = 3;
    int numeroInicial = 0;
    bool puxaCfopProduto = false, recolheFcp = false;
    Decimal difalOrigem, difalDestino;
    bool geraFiEs = false; // VENDAS_PARAMETROS.GERA_FI_ES: items move stock as they are posted
    bool baixarEstoqueNfe = false; // EMPRESA.BAIXAR_ESTOQUE_NFE: saving the note moves its stock
    bool enviarEmailNfe = false;   // EMPRESA.ENVIAR_EMAIL_NFE: the authorised note is mailed at once
    QString cnpj;                  // EMPRESA.CNPJ
    QString pastaXml;              // VENDAS_PARAMETROS.PATHENVIADA_NFE: folder of the authorised notes' XML
};

class TNotaNFe {
public:
    explicit TNotaNFe(TDados &dados);
    ~TNotaNFe();
    TNotaNFe(const TNotaNFe &) = delete;
    TNotaNFe &operator=(const TNotaNFe &) = delete;

    std::unique_ptr<db::DataSet> qryVenda, qryItem, qryReferencia, QryFatura;

    // Opens the note of that code with its items, references and instalments.
    void Abrir(int codigo);
    // A new header row (not yet saved) with its defaults and the previewed number.
    bool NovaNota();
    // Posts the header; false when a rule abandoned the post (the row stays in edit).
    // A failure rolls the shared transaction back and is passed on.
    bool GravarNota();
    // A new item row of the note (runs the checks before an item is inserted).
    bool NovoItem();
    // The product of the next item, as the entry line has just read it: that item is filled and
    // taxed from it without reading the product again.
    void LembrarProduto(const TProdutoNFe &p) { produtoLembrado_ = p; }
    // The recipient's state and exemption are read once per note (and afresh by each save); a
    // caller that changed the person asks for them again.
    void EsquecerDestinatario() { destinatario_ = Destinatario{}; }
    // Posts the current item with its taxes, stock and the header totals in one transaction;
    // false when a rule abandoned it. A failure rolls all of it back and is passed on.
    bool GravarItem();
    // The item-taxes page's save: posts the current item like GravarItem, and what its freight,
    // insurance, other amounts and expenses changed there moves the header's amounts by the same
    // difference, so that the save's spread keeps them on this item.
    bool GravarItemComMontantes();
    // Deletes the current item (only in an open note), gives its stock back, renumbers the
    // others and totals the header, in one transaction.
    void ExcluirItem();
    // The editor is closing: a number taken and never saved is logged as burnt.
    void FecharEditor();
    // Saving (F2): whatever is being edited is posted, every item recomputed, the header totalled
    // and, when the company moves stock at save, the stock moved, all in one transaction; false
    // when a rule abandoned a post.
    bool Gravar();
    // Stock of a saved note (EMPRESA.BAIXAR_ESTOQUE_NFE, not GERA_FI_ES, not from a sale): each
    // item moves the difference between its quantity and what the note already moved of it
    // (NFE_DETALHE.QTD_MOVIDA), which then becomes its quantity.
    void AtualizaSaldosEstoque();
    bool AtualizarEstoque() const;

    // The saved note as the NF-e document (kits replaced by their components while the note is
    // open); sets FDevolSemRefItem. Raises on the refusals of the assembly (monophasic ICMS of the
    // items other than the saved total, items that do not add up to the subtotal beyond a cent
    // per item) and on what the item builder refuses.
    dfe::Documento MontaNFe(const QString &numero);
    // The items' products, grades, lots and rates are read for the whole note in a few set
    // queries; off, each item reads its own, as the item builder does alone (the reference the
    // set reads are held to).
    bool LeituraDosItensEmConjunto = true;
    // The first accountant of the note's company with a 14-digit CNPJ, else `padrao` (logged).
    QString CNPJContadorAutXML(const QString &padrao);
    // Adds the CNPJ to the document's autXML unless invalid, the issuer's or recipient's, or present.
    static void IncluiAutXML(dfe::Documento &d, const QString &cnpj);

    // Transmits the saved note (finality, kits and header amounts reconciled, document built,
    // stored key checked, "Deseja Enviar a NFe ?" asked, signed and sent) and turns the answer into
    // the note's situation, which it returns: 100/150 '2' with key, protocol and nfeProc; a denial
    // '6'; a number the authority already holds '2' when the query finds this key authorised, else
    // '4'; 101 '3'; 563 '5'; no usable answer: the key is queried; anything else leaves the note
    // as it was with FTransmissaoRecusada set.
    QString Transmitir(dfe::ClienteSefaz &cliente, const dfe::Assinador &assinador);
    // The same with the fiscal data module's one configuration of the NF-e (ConfiguraNFe("NFe"):
    // certificate and secrets from Segredos.key); the proxy settings are not used for the NF-e.
    QString Transmitir(TdmNFe &fiscal);
    // Closing the editor after a refused transmission: asks whether to delete the open note and
    // give its number back (or void it); deleted, the stock the note moved goes back. True when
    // the note is gone (deleted or voided).
    bool OfereceExclusaoRecusada(TdmNFe &fiscal);
    bool GravaNotaAutorizada(const dfe::RespostaSefaz &r, const QByteArray &assinada, bool avisar);
    void TrataRecusaDefinitiva(dfe::ClienteSefaz &cliente, const dfe::RespostaSefaz &r, const QByteArray &assinada);
    bool RecuperaPelaConsulta(dfe::ClienteSefaz &cliente, const QByteArray &assinada);
    // After 613 (duplicate, MarcaDuplicidade): the note itself went through under a duplicate
    // number; the stored (or just signed) note is queried by its key. Authorised: stored as '2'.
    // A failed query is logged and shown. True when recovered.
    bool RecuperaNFe(dfe::ClienteSefaz &cliente, const QByteArray &assinada = {});
    // The protocol of a denial whose answer did not carry it, from the key's query (empty when none).
    QString ProtocoloDaDenegacao(dfe::ClienteSefaz &cliente, const QByteArray &assinada, QByteArray &processado);
    // Today's date for the rules that change on a date (tests set it).
    std::function<QDate()> DataDeHoje = [] { return QDate::currentDate(); };
    void MarcaDuplicidade(int cStat, const QString &motivo);
    void MostraErroSefaz(int cStat, const QString &motivo, const QString &erro = QString());
    bool FTransmissaoRecusada = false;
    // The last transmission was sent and got no answer (the note stays SEM RESPOSTA).
    bool FSemResposta = false;
    // The note was sent and its answer is still unknown (NFE_MASTER.ENVIO_SEM_RESPOSTA): it is
    // queried by its key before anything else and never deleted nor its number given back.
    bool EnvioSemResposta() const;
    // Queries the key of a send without answer and stores what the authority says (authorised:
    // TRANSMITIDA with its file and mail; denied; not held: the mark cleared). True when the note
    // was settled; with `avisar` the operator is told the outcome.
    bool ConsultaEnvioSemResposta(dfe::ClienteSefaz &cliente, bool avisar);
    // The same through the fiscal module's client of the NF-e (contingency when the settings say so).
    bool ConsultaEnvioSemResposta(TdmNFe &fiscal, bool avisar);
    // "Sem resposta da SEFAZ": nothing was sent (the note goes again as it is), or it was sent
    // and its fate is unknown.
    void MostraSemResposta(bool nadaEnviado, const QString &tecnico);
    // The mirror of an open note without a key: key and unsigned XML stored once, committed.
    void GravaChaveDoEspelho(const QString &chave, const QByteArray &xml);
    // The mail of an authorised note when the company asks for it (EMPRESA.ENVIAR_EMAIL_NFE): the
    // editor shows the e-mail form; unset, the XML is mailed through the fiscal module.
    std::function<void()> EnviaEmailNFe;

    // Runs `passo` as one unit of work of the note: posts inside it neither commit nor total;
    // committed once at the end; a failure rolls all of it back, reopens the rows and is passed on.
    void EmUnidade(const std::function<void()> &passo) { emTransacao(passo, true); }

    void AtualizaTotais();
    // The note's instalments in their order (the instalment dataset opened afresh).
    std::vector<TParcelaNota> Parcelas();
    bool NumeroJaUsado();
    void RenumeraItens();
    void ExplodeKitsFiscais();
    void RecalculaItens();
    void RateiaDiferencas();
    void AtualizaNaturezaPelosItens();
    // The discount typed as a percentage ("," as the point): clamps it to 0..100, sets DESCONTO
    // and totals; returns the text the field then shows.
    QString AplicaDescontoPercentual(const QString &texto);
    // DESCONTO / SUBTOTAL x 100 as "0.##" ("0" without a discount).
    QString PercentualDoDesconto() const;

    const TConfigNFe &Config() const { return cfg_; }
    void RecarregarConfiguracao();
    TContextoNota Contexto();

    // Editor state kept beside the rows.
    int FNumeroAlocado = 0;
    Decimal QuantidadeAnterior;
    bool FExplodindoKit = false;
    bool FDevolSemRefItem = false;
    bool AlteracoesPendentes = false;

private:
    void registrarRegras();
    void gravaCabecalho(const QVariantHash &campos);
    void marcaEnvio(const QString &chave, const QByteArray &assinada);
    void limpaEnvio();
    // Stores the note as authorised ('2'), then writes its XML file and, when the company asks,
    // mails it; a failure of the file or the mail is logged and shown, the note stays authorised.
    void gravaAutorizada(const QString &chave, const QString &protocolo, const QByteArray &xml);
    void entregaAutorizada(const QString &chave, const QByteArray &xml);
    static QVariantHash camposAutorizada(const QString &chave, const QString &protocolo, const QByteArray &xml,
                                         const QString &situacao);
    void numerar(db::DataSet &v);
    void antesDeGravarItem(db::DataSet &i);
    void moverEstoque(const db::DataSet &i, const Decimal &quantidade, bool devolver);
    void moverSalvo(int produto, int grade, const Decimal &diferenca);
    void devolverMovido(int codigoItem, int produto, int grade);
    void aposGravarItem();
    void aposExcluirItem();
    void reabrir();
    const TProdutoNFe &produto(int codigo);
    void carregarProdutosDaNota();
    // Whether that CFOP is active (an active code is asked once per note).
    bool cfopAtivo(const QString &codigo);
    // Drops the products read for the item being written: an item's fill and its post read them
    // once, and the next item or unit of work reads them again. `tudo` drops the recipient and the
    // remembered product too (another note, a failure).
    void esquecerLeituras(bool tudo = false);
    // What was read stays valid while an item is being written or a unit of work runs.
    bool leiturasValem() const;
    void emTransacao(const std::function<void()> &passo, bool reabrirAoFalhar);
    int codigoNota() const;
    QString situacao() const;
    void avisarNcmForaIbpt(const db::DataSet &i, const TProdutoNFe &p);

    TDados &d_;
    std::unique_ptr<TDMEstoque> estoque_;
    db::Regras regras_;
    TConfigNFe cfg_;
    int lote_ = 0;            // inside a unit of work: the hooks neither commit nor total
    bool recalculando_ = false;
    QSet<int> avisosFcp_;
    QHash<int, TProdutoNFe> produtos_;
    std::optional<TProdutoNFe> produtoLembrado_;
    struct Destinatario {
        int codigo = -1;
        QString uf, isento;
    } destinatario_;
    QSet<QString> cfopsAtivos_;
    QHash<QString, Decimal> aliquotas_;
    QString chaveMontada_;
};

} // namespace nfe
