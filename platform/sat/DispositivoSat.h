#pragma once
// The SAT device as the system uses it: its status, sending a sale coupon, and asking for the
// answer of an earlier call by its session number. Two back ends: an emulator (the identities
// the state's emulator accepts, checks of the coupon's required fields and totals), and a
// standard SAT library loaded by absolute path (cdecl). The Windows-only models (stdcall
// libraries, the MF-e integrator) are refused with a message.

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QTime>
#include <map>
#include <memory>
#include <stdexcept>

namespace sat {

class ErroSat : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An answer of the device ("session|code|...|message|..." of the standard interface).
struct RespostaSat {
    QString bruta;
    int sessao = 0;
    int codigo = 0;                 // 6000 sale accepted, 7000 cancelled, 8000 in operation ...
    QString mensagem;
    int codigoSefaz = 0;
    QString mensagemSefaz;
    QByteArray xml;                 // the CF-e (or the cancellation CFeCanc) as signed by the device
    QDate dataEmissao;
    QTime horaEmissao;
    QString chave;                  // 44 digits (without "CFe")
    int numeroCFe = 0;
    QString numeroSerie;
};

RespostaSat lerResposta(const QString &texto);

struct CFe;
// A stored CF-e or CFeCanc as the device signed it: number, serial, date and time, key (the Id's
// digits) and, in `cancelada`, the key of the coupon a CFeCanc cancels; the items, totals and
// payments into `cupom`. False when the text is not such a document.
struct CFeLido {
    RespostaSat dados;
    QString chaveCancelada;
    bool cancelamento = false;
};
bool lerCFeArmazenado(const QByteArray &xml, CFe &cupom, CFeLido &lido);

class DispositivoSat {
public:
    virtual ~DispositivoSat() = default;
    virtual QString consultarSat(int sessao) = 0;
    virtual QString enviarDadosVenda(int sessao, const QString &codigoAtivacao, const QByteArray &dadosVenda) = 0;
    virtual QString consultarNumeroSessao(int sessao, const QString &codigoAtivacao, int sessaoConsultada) = 0;
    // Cancels the last coupon the device issued (`chave` "CFe" + its 44 digits); the answer is
    // kept by session like a sale's. A device that cannot cancel throws ErroSat.
    virtual QString cancelarUltimaVenda(int sessao, const QString &codigoAtivacao, const QString &chave,
                                        const QByteArray &dadosCancelamento);
};

// The emulator's identities.
inline constexpr const char *kCnpjEmulador = "11111111111111";
inline constexpr const char *kIEEmulador = "111111111111";

class EmuladorSat : public DispositivoSat {
public:
    explicit EmuladorSat(QString numeroSerie = QStringLiteral("900004019"));
    QString consultarSat(int sessao) override;
    QString enviarDadosVenda(int sessao, const QString &codigoAtivacao, const QByteArray &dadosVenda) override;
    QString consultarNumeroSessao(int sessao, const QString &codigoAtivacao, int sessaoConsultada) override;
    // Accepts only the key of the last coupon it issued, once.
    QString cancelarUltimaVenda(int sessao, const QString &codigoAtivacao, const QString &chave,
                                const QByteArray &dadosCancelamento) override;
    // The answers the emulator keeps, by session (shared by every emulator of the process, as
    // a device keeps them across program starts).
    // Forgets the answers, the numbering and the state file (memory only again).
    static void esquecerSessoes();
    static int vendasEmitidas();
    // The file where the emulator keeps its last coupon number and its answers, so that a
    // program started again goes on numbering (empty: memory only). Reads what the file holds;
    // without the file yet, the numbering of this process goes on.
    static void definirArquivoEstado(const QString &arquivo);
    static QString arquivoEstado();

private:
    QString serie_;
};

// A SAT library of the standard interface (cdecl), loaded from an absolute path.
class BibliotecaSat : public DispositivoSat {
public:
    explicit BibliotecaSat(const QString &caminho);   // throws ErroSat
    ~BibliotecaSat() override;
    QString consultarSat(int sessao) override;
    QString enviarDadosVenda(int sessao, const QString &codigoAtivacao, const QByteArray &dadosVenda) override;
    QString consultarNumeroSessao(int sessao, const QString &codigoAtivacao, int sessaoConsultada) override;
    // The library's "CancelarUltimaVenda"; a library without it says so (ErroSat).
    QString cancelarUltimaVenda(int sessao, const QString &codigoAtivacao, const QString &chave,
                                const QByteArray &dadosCancelamento) override;

private:
    void *h_ = nullptr;
    using FConsultar = char *(*)(int);
    using FEnviar = char *(*)(int, const char *, const char *);
    using FSessao = char *(*)(int, const char *, int);
    FConsultar consultar_ = nullptr;
    FEnviar enviar_ = nullptr;
    FSessao sessao_ = nullptr;
    using FCancelar = char *(*)(int, const char *, const char *, const char *);
    FCancelar cancelar_ = nullptr;
};

// By the terminal's model text: "satDinamico_cdecl" the library, emulator when `emulador`;
// "satNenhum", "satDinamico_stdcall", "mfe_Integrador_XML" or an unknown text are refused.
std::unique_ptr<DispositivoSat> criarDispositivo(const QString &modelo, const QString &caminho, bool emulador);

} // namespace sat
