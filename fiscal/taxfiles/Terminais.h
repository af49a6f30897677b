#pragma once
// The device settings of the terminals: one VENDAS_TERMINAIS row per computer (key NOME), with
// its printers, the checkout's pages and default operation, the serial scale, the SAT device,
// the receipt printer's layout and the card terminal. The rows are read ordered by NOME and the
// one of this computer is current; the screen edits the current row's values here and saves
// them through these rules. The programs read the settings when they start.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantHash>
#include <QVector>

class TDados;

namespace terminais {

// A list entry: caption shown, value stored.
struct TOpcao {
    QString Rotulo, Valor;
};

const QVector<TOpcao> &TiposImpressora();      // TIPOIMPRESSORA
const QVector<TOpcao> &TiposFechamento();      // TIPOFECHAMENTO
const QVector<TOpcao> &TiposOperacao();        // FLAG
const QVector<TOpcao> &ParidadesBalanca();     // BALANCA_PARIDADE
const QVector<TOpcao> &StopBitsBalanca();      // BALANCA_STOPBITS
const QVector<TOpcao> &HandshakesBalanca();    // BALANCA_HANDSHAKING
const QVector<TOpcao> &QrCodeTef();            // TEF_QRCODE
const QVector<TOpcao> &ViaClienteTef();        // TEF_VIA_CLIENTE
const QVector<TOpcao> &PendenteTef();          // TEF_TRANSACAO_PENDENTE
const QVector<TOpcao> &PendenciaInicioTef();   // TEF_PENDENCIA_INICIALIZACAO
QStringList ModelosImpressora();               // MODELO
QStringList MarcasBalanca();                   // BALANCA_MARCA: the position is the key "0".."28"
QStringList PortasBalanca();                   // "COM1".."COM10"
QStringList VelocidadesBalanca();
QStringList DataBitsBalanca();
QStringList TiposSat();                        // TIPO_SAT_DLL
QStringList VersoesSat();                      // the company's SAT layout version
QStringList VelocidadesImpressora();           // VELOCIDADE
QStringList PaginasCodigo();                   // PAGINA_CODIGO
QStringList GerenciadoresTef();                // TEF_GERENCIADOR: the position is the value

// The ports the receipt, kitchen and bar printers can use on this computer, as the printer layer
// reads them: the serial and USB devices found under `dev` (normally "/dev"), "RAW:<queue>"
// for each queue of `filasCups`, a network printer "tcp:host:9100" and a file "file:<path>".
QStringList PortasImpressora(const QString &dev, const QStringList &filasCups);
// The print queues of this computer's CUPS ("lpstat -e"); none when CUPS is not there.
QStringList FilasCupsDoComputador();

enum class TResultadoSalvar { Salvo, FaltaVelocidade, FaltaVersao };

class TTerminais {
public:
    explicit TTerminais(TDados &dados);

    // Reads the rows ordered by NOME and stands on this computer's (TDados::Getcomputer), or on
    // the first row when this computer has none.
    void Abrir(const QString &computador);
    int Quantidade() const { return int(linhas_.size()); }
    QString Nome(int i) const;
    int Atual() const { return atual_; }
    // Moves to another row; the current one's edits are saved first (as leaving a row does).
    void IrPara(int i);

    QVariant Valor(const QString &coluna) const;
    QString Texto(const QString &coluna) const { return Valor(coluna).toString().trimmed(); }
    void Definir(const QString &coluna, const QVariant &valor);
    bool Alterado() const { return alterado_; }

    // The half-page option is offered for "A4 - Padrão" only.
    bool MeiaFolhaVisivel() const { return Texto(QStringLiteral("TIPOFECHAMENTO")) == QLatin1String("0"); }
    // The stored card-terminal kind as a list position (the first, "tefApiNenhum", when negative
    // or out of the list).
    int IndiceTef() const;
    // What the card terminal tells the acquirer about the software: the company's name, the
    // system's title, the program's version and its log file (kept with the row when saved).
    void IdentificarTef(const QString &razao, const QString &titulo, const QString &versao, const QString &pastaPrograma);

    // The company's SAT layout version ("0.09"); empty when the company has no settings row.
    QString VersaoSat() const;
    // Saving: refused without a printer speed (when `checarVelocidade`); MEIAFOLHA is "N" unless
    // the closing type is "0"; the company's SAT version is stored when one is chosen (refused
    // without one when `versaoSat` is not null and is empty). Commits.
    TResultadoSalvar Salvar(const QString &versaoSat, bool checarVelocidade = true);
    // Deletes the current row and commits.
    void Excluir();

private:
    void ler();
    void gravar();
    TDados &dados_;
    QVector<QVariantHash> linhas_;
    int atual_ = -1;
    bool alterado_ = false;
};

} // namespace terminais
