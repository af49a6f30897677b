#pragma once
// The back office's SAT coupons (NFCE_MASTER rows issued through the SAT device): the list of
// one company's coupons of a period in one state, with its search, order and running total, and
// the month's package for the accountant (the stored XML of every coupon, unchanged, and the
// zip). Every typed value reaches the statement as a parameter.

#include "platform/db/Database.h"
#include "platform/mail/EnvioSMTP.h"
#include "platform/db/Decimal.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace relatorio {
class TRelatorio;
}

namespace satlista {

// The tabs, in order: T "Transmitidos", G "Gravados", O "Contingência", C "Cancelados".
struct TAbaSat {
    QChar Situacao;
    QString Titulo;
};
const std::array<TAbaSat, 4> &AbasSat();
// The row label (VIRTUAL_SITUACAO): TRANSMITIDO, CANCELADO, GRAVADO, CONTINGÊNCIA.
QString RotuloDaSituacao(const QString &situacao);

// The columns of the list, in grid order (idx 0..9).
enum TColunaSat { csSerie, csNumero, csEmissao, csChave, csProtocolo, csCpf, csCaixa, csUsuario, csVendedor, csTotal };
const std::array<QString, 10> &TitulosColunasSat();

struct TFiltroSat {
    int Empresa = 0;
    QDate De, Ate;
    QString Pesquisa;
    int Idx = csSerie;
    QString Ordem = QStringLiteral(" ASC");
    QChar Situacao = QLatin1Char('T');
};

struct TConsultaSat {
    QString Sql;
    QVariantHash Parametros;
};
// The list's statement: the company and period, the search by the chosen column (text columns
// by prefix, Total as "at least" when the text is a number, else no condition), the tab's state
// and the chosen order.
TConsultaSat MontarConsultaSat(const TFiltroSat &f);

struct TLinhaSat {
    int Codigo = 0, Numero = 0, FkVenda = 0, FkCaixa = 0;
    QString Serie, NumeroCFe, SerieSat, Chave, Protocolo, CpfNota, Situacao, Caixa, Login, Vendedor, Razao;
    QDate DataEmissao;
    db::Decimal Total;
};
struct TListaSat {
    std::vector<TLinhaSat> Linhas;
    db::Decimal TTotal;
};
TListaSat CarregarListaSat(db::Connection &c, const TFiltroSat &f);
// The screen's rows by pages: `quantas` rows from row `primeira` (0-based) in the list's order.
std::vector<TLinhaSat> CarregarPaginaSat(db::Connection &c, const TFiltroSat &f, int primeira, int quantas);
// The screen's pages. The default order (series and number, ascending) comes page by page from
// the engine's index walk. Any other order of one set of rows (the company, the period and the
// tab) reads that set's codes and ordering columns once and sorts them here, with a search on the
// coupon's own columns applied here too, so a title click or a new search text over the same
// rows reads only the page's own rows. The rows come in the order the engine gives the list
// (CarregarListaSat). Like the count and total, the set is read again when its conditions change
// or after Esquecer (the screen's "Filtrar Período" and its own sends and cancellations); a search
// on the cashier's, user's or seller's name goes to the engine each time.
class TPaginasSat {
public:
    std::vector<TLinhaSat> Pagina(db::Connection &c, const TFiltroSat &f, int primeira, int quantas);
    void Esquecer();

private:
    struct TChave {
        int Codigo = 0;
        std::optional<QByteArray> Serie, Chave, Protocolo, Cpf;
        std::optional<qint64> Numero;
        std::optional<int> Caixa, Usuario, Vendedor;
        std::optional<qint64> Emissao; // the day number
        std::optional<db::Decimal> Total;
    };
    void LerConjunto(db::Connection &c, const TFiltroSat &semPesquisa, const QString &conjunto);
    bool Ordenar(db::Connection &c, const TFiltroSat &f);
    QString conjunto_, ordenado_;
    std::vector<TChave> chaves_;
    std::vector<int> ordem_;
};
// How many rows the filter lists and their total; the same for every order of one set of rows,
// which ChaveDoConjunto names (the screen reads it again only when the set changes).
struct TResumoSat {
    int Quantidade = 0;
    db::Decimal TTotal;
};
TResumoSat ResumirListaSat(db::Connection &c, const TFiltroSat &f);
QString ChaveDoConjunto(const TFiltroSat &f);
// "TOTAL DE NFC-E  |" and the total with two decimals and the decimal comma.
QString TextoTotal(const db::Decimal &total);
// Whether this computer has its terminal row (VENDAS_TERMINAIS by name); the screen warns
// "Terminal não cadastrado!" without it and works all the same.
bool TerminalCadastrado(db::Connection &c, const QString &computador);
// The accountants' addresses (CONTADOR.EMAIL) in alphabetical order, for the package's mail.
QStringList EmailsDosContadores(db::Connection &c);

// ---- The month's package.

class ErroExportacaoSat : public std::runtime_error {
public:
    explicit ErroExportacaoSat(const QString &titulo, const QString &mensagem);
    const QString &Titulo() const { return FTitulo; }
    const QString &Mensagem() const { return FMensagem; }

private:
    QString FTitulo, FMensagem;
};

// <pasta>/CFe/Remessa/<CNPJ digits>/<yyyymm> and the zip beside it.
QString PastaDoMes(const QString &pastaPrograma, const QString &cnpj, const QDate &inicio);
QString ArquivoZip(const QString &pastaPrograma, const QString &cnpj, const QDate &inicio);
// "XML SAT REF." + the period's yyyymm.
QString AssuntoDoEmail(const QDate &inicio);

// Refuses (ErroExportacaoSat) a period that is not within one month, and one with coupons of
// the company still in state G or O.
void ConferirExportacao(db::Connection &c, int empresa, const QDate &de, const QDate &ate);
// Writes the stored XML of every coupon of the period in state T or C (XML_CANCELAMENTO for a
// cancelled one when present) unchanged, as <CHAVE>.xml in the month folder; a coupon without
// XML stops with "ERRO XML não encontrado NFCe." and its number (the files before it stay).
// Returns the files written; `progresso` is told each one.
QStringList GravarXmlsDoMes(db::Connection &c, int empresa, const QDate &de, const QDate &ate, const QString &pastaDoMes,
                            const std::function<void(int, int)> &progresso = {});
// The zip of the month folder's XML files under their bare names.
void CompactarMes(const QString &pastaDoMes, const QString &zip);

// The period report RelSat over the coupons of the period in state T or C (frxDBDataset1, with
// VIRTUAL_SITUACAO) and the company (frxDBEmpresa); false when the period has no such coupon.
// A missing template says so (the report layer's "Relatório não encontrado: <path>").
bool PrepararRelatorioSat(relatorio::TRelatorio &rel, db::Connection &c, int empresa, const QDate &de, const QDate &ate,
                          const QString &pastaPrograma);
// "Lista SAT.pdf" of the period in the folder.
void GerarListaPdf(db::Connection &c, int empresa, const QDate &de, const QDate &ate, const QString &pastaPrograma,
                   const QString &pasta);

// The text of a stage of the mail (the progress steps 0 to 11; step 2 has none) and its step.
int PassoDoEmail(TEtapaEmail etapa);
QString TextoDoPassoDoEmail(TEtapaEmail etapa);
// Mails the package to the accountant: the zip, then "Lista SAT.pdf" of the report folder when it
// is there, subject AssuntoDoEmail, sender name the company's FANTASIA, the address in lower
// case, a read receipt asked. Refuses ("Falta preencher" / "Informe E-mail do Contador!",
// "Nada encontrado" / "Arquivo não existe") before connecting; a failure of the server comes as
// ErroEmail.
void EnviarPacoteAoContador(db::Connection &c, int empresa, const TConfigSMTP &config, const QString &email, const QString &zip,
                            const QString &pastaRelatorio, const QDate &inicio, const TProgressoEmail &progresso = {});

} // namespace satlista
