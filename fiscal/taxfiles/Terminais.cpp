/*
 * Supplies the option lists for the terminal settings and keeps the VENDAS_TERMINAIS rows in
 * memory, each as a hash from upper-case column name to value. Abrir must run first: it loads the
 * rows and picks the current one, which Valor and Definir then read and change. Edits stay in
 * memory, flagged by alterado_, until IrPara or Salvar has gravar write the row and then commits.
 * An atual_ of -1 means there is no row, and the methods that work on the current row then do
 * nothing or return an empty value.
 */
#include "fiscal/taxfiles/Terminais.h"

#include "base/log/Log.h"
#include "core/data/Dados.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

namespace terminais {

namespace {

const QString kCategoria = QStringLiteral("Terminais");

// The columns the screen edits and the save writes (NOME is the key).
const QStringList &colunas()
{
    // These names are pasted into the UPDATE text, so they must be real column names, and upper
    // case to match the keys that ler creates. A column missing from this list can be read and
    // changed in memory, but gravar will not store it.
    static const QStringList c = {
        QStringLiteral("TIPOIMPRESSORA"), QStringLiteral("NUMERACAO_INICIAL"), QStringLiteral("NVIAS"), QStringLiteral("SERIE"),
        QStringLiteral("USAR_NUMERO_INICIAL"), QStringLiteral("MODELO"), QStringLiteral("PORTA"), QStringLiteral("CAMINHO_COZINHA"),
        QStringLiteral("CAMINHO_BAR"), QStringLiteral("IMPRESSORA_FORTESREPORT"), QStringLiteral("TIPOFECHAMENTO"),
        QStringLiteral("MEIAFOLHA"), QStringLiteral("USAGAVETA"), QStringLiteral("EH_CAIXA"), QStringLiteral("IMPRIME"),
        QStringLiteral("IMPRIME_PREVIEW"), QStringLiteral("VUK"), QStringLiteral("DELIVERY"), QStringLiteral("RESTAURANTE"),
        QStringLiteral("FLAG"), QStringLiteral("EXIBE_F4"), QStringLiteral("EXIBE_F5"), QStringLiteral("EXIBE_F6"),
        QStringLiteral("EXIBE_F7"), QStringLiteral("BALANCA_MARCA"), QStringLiteral("BALANCA_PORTA"),
        QStringLiteral("BALANCA_VELOCIDADE"), QStringLiteral("BALANCA_DATABITS"), QStringLiteral("BALANCA_PARIDADE"),
        QStringLiteral("BALANCA_STOPBITS"), QStringLiteral("BALANCA_HANDSHAKING"), QStringLiteral("LER_PESO"),
        QStringLiteral("TIPO_SAT_DLL"), QStringLiteral("CAMINHO_SAT_DLL"), QStringLiteral("MODELO_SAT_DLL"),
        QStringLiteral("VELOCIDADE"), QStringLiteral("PAGINA_CODIGO"), QStringLiteral("COLUNAS"), QStringLiteral("LARGURA_BOBINA"),
        QStringLiteral("TAMANHO_FONTE"), QStringLiteral("MARGEM_ESQUERDA"), QStringLiteral("MARGEM_DIREITA"),
        QStringLiteral("MARGEM_INFERIOR"), QStringLiteral("MARGEM_SUPERIOR"), QStringLiteral("LINHAS_ENTRE_CUPOM"),
        QStringLiteral("ESPACO_ENTRE_LINHAS"), QStringLiteral("L1"), QStringLiteral("L2"), QStringLiteral("L3"), QStringLiteral("L4"),
        QStringLiteral("QRCODE_LATERAL"), QStringLiteral("TEF_GERENCIADOR"), QStringLiteral("TEF_LOG"),
        QStringLiteral("TEF_SOFT_HOUSE"), QStringLiteral("NUMERO_LOJA"), QStringLiteral("TEF_APLICACAO"),
        QStringLiteral("TEF_VERSAO"), QStringLiteral("TEF_QRCODE"), QStringLiteral("TEF_VIA_CLIENTE"),
        QStringLiteral("TEF_TRANSACAO_PENDENTE"), QStringLiteral("TEF_PENDENCIA_INICIALIZACAO"),
        QStringLiteral("TEF_TERMINAL_AUTOATENDIMENTO"), QStringLiteral("TEF_CONFIRMA_TRANS_AUTO"), QStringLiteral("TEF_VIA_REDUZIDA"),
        QStringLiteral("TEF_SUPORTA_DESCONTO"), QStringLiteral("TEF_SUPORTA_SAQUE"), QStringLiteral("USA_TEF")};
    return c;
}

// The literals are read as UTF-8, which accented captions such as "Gráfico" need.
QVector<TOpcao> opcoes(std::initializer_list<std::pair<const char *, const char *>> l)
{
    QVector<TOpcao> r;
    for (const auto &[rotulo, valor] : l)
        r.push_back({QString::fromUtf8(rotulo), QString::fromUtf8(valor)});
    return r;
}

QStringList textos(std::initializer_list<const char *> l)
{
    QStringList r;
    for (const char *t : l)
        r << QString::fromUtf8(t);
    return r;
}

} // namespace

const QVector<TOpcao> &TiposImpressora()
{
    // Built once, on the first call, so the returned reference stays valid. The other TOpcao lists
    // work the same way.
    static const auto o = opcoes({{"Pedido A4", "1"}, {"ESC/POS", "2"}, {"Gráfico", "3"}});
    return o;
}
const QVector<TOpcao> &TiposFechamento()
{
    static const auto o = opcoes({{"A4 - Padrão", "0"}, {"A4 - Detalhado", "1"}, {"Bobina - Detalhado", "2"}, {"Bobina - Sintético", "3"}});
    return o;
}
const QVector<TOpcao> &TiposOperacao()
{
    static const auto o = opcoes({{"Modo Híbrido (Marcar botões abaixo)", ""}, {"NFCe - Transmitir ", "N"}, {"Pedido Não Fiscal", "P"},
                                  {"ECF Fiscal - Finalizar", "F"}});
    return o;
}
const QVector<TOpcao> &ParidadesBalanca()
{
    static const auto o = opcoes({{"none", "0"}, {"odd", "1"}, {"even", "2"}, {"mark", "3"}, {"space", "4"}});
    return o;
}
const QVector<TOpcao> &StopBitsBalanca()
{
    static const auto o = opcoes({{"s1", "0"}, {"s1,5", "1"}, {"s2", "2"}});
    return o;
}
const QVector<TOpcao> &HandshakesBalanca()
{
    static const auto o = opcoes({{"Nenhum", "0"}, {"XON/XOFF", "1"}, {"RTS/CTS", "2"}, {"DTR/DSR", "3"}});
    return o;
}
const QVector<TOpcao> &QrCodeTef()
{
    static const auto o = opcoes({{"Não Suportado", "0"}, {"Auto", "1"}, {"Exibir no PinPad", "2"}, {"Exibir na Tela", "3"}, {"Imprimir", "4"}});
    return o;
}
const QVector<TOpcao> &ViaClienteTef()
{
    static const auto o = opcoes({{"Imprimir", "0"}, {"Perguntar", "1"}, {"Não Imprimir", "2"}});
    return o;
}
const QVector<TOpcao> &PendenteTef()
{
    static const auto o = opcoes({{"Confirmar", "0"}, {"Estornar", "1"}, {"Perguntar", "2"}});
    return o;
}
const QVector<TOpcao> &PendenciaInicioTef()
{
    static const auto o = opcoes({{"Não Fazer nada", "0"}, {"Processar Pendentes", "1"}, {"Cancelar/Estornar", "2"}});
    return o;
}
QStringList ModelosImpressora()
{
    return textos({"TEXTO", "ELGIN", "EPSON", "BEMATECH", "DARUMA", "VOX", "DIEBOLD", "EPSONP2", "POSSTAR", "GPRINTER", "JIANG"});
}
QStringList MarcasBalanca()
{
    // Order matters, since the position is what gets stored: balToledo is 2 and the last entry is
    // 28. Inserting or removing a name in the middle would change the meaning of rows already
    // saved; new ones belong at the end.
    return textos({"balNenhum", "balFilizola", "balToledo", "balToledo2090", "balToledo2180", "balUrano", "balLucasTec", "balMagna",
                   "balDigitron", "balMagellan", "balUranoPOP", "balLider", "balRinnert", "balMuller", "balSaturno", "balAFTS",
                   "balGenerica", "balLibratek", "balMicheletti", "balAlfa", "balToledo9091_8530_8540", "balWeightechWT1000",
                   "balMarelCG62XL", "balWeightechWT3000_ABS", "balToledo2090N", "balToledoBCS21", "balPrecision", "balDigitron_UL",
                   "balLibratekWT3000IR"});
}
QStringList PortasBalanca()
{
    QStringList r;
    for (int i = 1; i <= 10; ++i)
        r << QStringLiteral("COM%1").arg(i);
    return r;
}
QStringList VelocidadesBalanca()
{
    return textos({"110", "300", "600", "1200", "2400", "4800", "9600", "14400", "19200", "38400", "56000", "57600"});
}
QStringList DataBitsBalanca() { return textos({"5", "6", "7", "8"}); }
QStringList TiposSat() { return textos({"satNenhum", "satDinamico_cdecl", "satDinamico_stdcall", "mfe_Integrador_XML"}); }
QStringList VersoesSat() { return textos({"0.07", "0.08", "0.09"}); }
QStringList VelocidadesImpressora()
{
    return textos({"75", "110", "134", "150", "300", "600", "1200", "1800", "2400", "4800", "7200", "9600", "14400", "19200",
                   "38400", "57600", "115200", "128000"});
}
QStringList PaginasCodigo() { return textos({"pcNone", "pc437", "pc850", "pc852", "pc860", "pcUTF8", "pc1252"}); }
QStringList GerenciadoresTef()
{
    // IndiceTef checks the stored number against this list's size, so the order is part of the
    // data: tefApiCliSiTEF is 2. Add new kinds at the end.
    return textos({"tefApiNenhum", "tefApiPayGoWeb", "tefApiCliSiTEF", "tefApiElgin", "tefStoneAutoTEF", "tefAditumAPI",
                   "tefScopeAPI", "tefDestaxaAPI", "tefTPag", "tefEquals", "tefDirectPin", "tefTXT", "tefAuttar"});
}

QStringList PortasImpressora(const QString &dev, const QStringList &filasCups)
{
    QStringList r;
    const QDir d(dev);
    // Serial ports, USB serial adapters and USB printers.
    for (const char *padrao : {"ttyS*", "ttyUSB*", "ttyACM*"}) {
        // Device nodes are not regular files, so without QDir::System they would be left out. A
        // folder that does not exist gives an empty list.
        QStringList nomes = d.entryList({QString::fromLatin1(padrao)}, QDir::System | QDir::Files | QDir::NoDotAndDotDot);
        // Names of one pattern share a prefix, so sorting by length first puts ttyS2 before
        // ttyS10, where plain text order would reverse them.
        std::sort(nomes.begin(), nomes.end(), [](const QString &a, const QString &b) {
            return a.size() != b.size() ? a.size() < b.size() : a < b;
        });
        // ttyS0..ttyS3 always exist on a PC; more than that are kept too, up to 64 as the
        // Windows search did.
        for (const QString &n : nomes.mid(0, 64))
            r << d.filePath(n);
    }
    // USB printers sit in a subfolder, as in /dev/usb/lp0.
    const QDir usb(d.filePath(QStringLiteral("usb")));
    for (const QString &n : usb.entryList({QStringLiteral("lp*")}, QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        r << usb.filePath(n);
    for (const QString &f : filasCups)
        r << QStringLiteral("RAW:") + f;
    // Added whatever was found, so the list is never empty and shows how the network and file
    // forms are written.
    r << QStringLiteral("tcp:192.168.0.100:9100") << QStringLiteral("file:cupom.prn");
    return r;
}

QStringList FilasCupsDoComputador()
{
    const QString lpstat = QStandardPaths::findExecutable(QStringLiteral("lpstat"));
    // lpstat is not on the path, so there are no queues to offer.
    if (lpstat.isEmpty())
        return {};
    QProcess p;
    p.start(lpstat, {QStringLiteral("-e")});
    // Blocks the caller for up to three seconds. A timeout, a failed start or a non-zero exit code
    // gives an empty list, so a stuck print service delays the screen but does not hang it.
    if (!p.waitForFinished(3000) || p.exitCode() != 0) {
        p.kill();
        return {};
    }
    QStringList r;
    for (const QString &l : QString::fromLocal8Bit(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (!l.trimmed().isEmpty())
            r << l.trimmed();
    return r;
}

TTerminais::TTerminais(TDados &dados) : dados_(dados) {}

void TTerminais::ler()
{
    // Discards the rows in memory, including edits not yet saved.
    linhas_.clear();
    db::Query q(dados_.Conexao);
    q.exec(QStringLiteral("SELECT * FROM VENDAS_TERMINAIS ORDER BY NOME"));
    while (q.next()) {
        QVariantHash l;
        // SELECT * brings more than the columns listed above, and all are kept. A null field
        // becomes an invalid QVariant: it reads as empty text, and gravar can still recognise it
        // with isNull.
        for (int i = 0; i < q.fieldCount(); ++i)
            l.insert(q.fieldName(i).trimmed().toUpper(), q.field(i).isNull() ? QVariant() : q.field(i).value());
        linhas_.push_back(l);
    }
    // The query is closed before the commit ends the transaction it was reading in.
    q.close();
    dados_.Conexao.commit();
}

void TTerminais::Abrir(const QString &computador)
{
    ler();
    // The first row is the fallback, or -1 for an empty table. The loop replaces it when a name
    // matches, ignoring case and outer spaces, so " caixa1" finds "CAIXA1".
    atual_ = linhas_.isEmpty() ? -1 : 0;
    for (int i = 0; i < linhas_.size(); ++i)
        if (linhas_[i].value(QStringLiteral("NOME")).toString().trimmed().compare(computador.trimmed(), Qt::CaseInsensitive) == 0)
            atual_ = i;
    alterado_ = false;
}

QString TTerminais::Nome(int i) const
{
    // An index outside the list gives an empty string, so passing Atual() is fine even when it is
    // -1.
    return i >= 0 && i < linhas_.size() ? linhas_[i].value(QStringLiteral("NOME")).toString().trimmed() : QString();
}

void TTerminais::IrPara(int i)
{
    // Choosing the current row again returns early and leaves its edits pending.
    if (i == atual_ || i < 0 || i >= linhas_.size())
        return;
    // Leaving a row saves it without Salvar's checks on speed and version. gravar works on atual_,
    // so it must run before the index moves, and it does not commit by itself.
    if (alterado_) {
        gravar();
        dados_.Conexao.commit();
    }
    atual_ = i;
    alterado_ = false;
}

QVariant TTerminais::Valor(const QString &coluna) const
{
    return atual_ >= 0 ? linhas_[atual_].value(coluna.toUpper()) : QVariant();
}

void TTerminais::Definir(const QString &coluna, const QVariant &valor)
{
    if (atual_ < 0)
        return;
    const QString c = coluna.toUpper();
    // value() returns an invalid QVariant both for a missing key and for a stored null, so
    // contains() is needed to tell them apart. Setting an equal value leaves alterado_ as it was,
    // so refilling a field with the same content does not cause a save.
    if (linhas_[atual_].value(c) == valor && linhas_[atual_].contains(c))
        return;
    linhas_[atual_].insert(c, valor);
    alterado_ = true;
}

int TTerminais::IndiceTef() const
{
    bool ok = false;
    const int i = Valor(QStringLiteral("TEF_GERENCIADOR")).toInt(&ok);
    // Text that is not a number also falls back to 0. With 13 kinds in the list, "12" gives 12
    // while "13", "-1" and "abc" give 0.
    return ok && i >= 0 && i < GerenciadoresTef().size() ? i : 0;
}

void TTerminais::IdentificarTef(const QString &razao, const QString &titulo, const QString &versao, const QString &pastaPrograma)
{
    // Each text is cut to a fixed number of characters before it is stored: the version
    // "1.2.3.45678" becomes "1.2.3.4567". Going through Definir means nothing reaches the table
    // yet, and the row is flagged just when something differs.
    Definir(QStringLiteral("TEF_SOFT_HOUSE"), razao.left(100));
    Definir(QStringLiteral("TEF_APLICACAO"), titulo.left(50));
    Definir(QStringLiteral("TEF_VERSAO"), versao.left(10));
    Definir(QStringLiteral("TEF_LOG"), QDir(pastaPrograma).filePath(QStringLiteral("TEF/Tef.log")).left(200));
}

QString TTerminais::VersaoSat() const
{
    const QVariant v = dados_.Conexao.scalar(QStringLiteral("SELECT FIRST 1 CFE_VERSAO FROM VENDAS_PARAMETROS WHERE EMPRESA = :E"),
                                             {{QStringLiteral("E"), dados_.idEmpresa}});
    dados_.Conexao.commit();
    QString t = v.toString().trimmed();
    // A version stored as "0,09" becomes "0.09", the form used in VersoesSat.
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    return t;
}

void TTerminais::gravar()
{
    if (atual_ < 0)
        return;
    QVariantHash &l = linhas_[atual_];
    // Done before the columns are collected, so the row in memory and the UPDATE both receive "N".
    // An empty closing type counts as different from "0" and also forces it.
    if (l.value(QStringLiteral("TIPOFECHAMENTO")).toString().trimmed() != QLatin1String("0"))
        l.insert(QStringLiteral("MEIAFOLHA"), QStringLiteral("N"));
    QStringList sets;
    QVariantHash p;
    int i = 0;
    for (const QString &c : colunas()) {
        // The printer speed cannot be empty in the table: leaving without one keeps the stored.
        if (!l.contains(c) || (c == QLatin1String("VELOCIDADE") && l.value(c).isNull()))
            continue;
        // The counter advances just for columns that are written, so the names have no gaps:
        // "TIPOIMPRESSORA = :P0, NUMERACAO_INICIAL = :P1" when the row has both. Values are bound
        // as parameters and do not enter the SQL text.
        const QString nome = QStringLiteral("P%1").arg(i++);
        sets << c + QStringLiteral(" = :") + nome;
        p.insert(nome, l.value(c));
    }
    // The key goes back exactly as it was read, without trimming. Its name cannot clash with the
    // numbered ones.
    p.insert(QStringLiteral("NOME"), l.value(QStringLiteral("NOME")));
    // Neither commits nor clears alterado_; both are left to IrPara and Salvar.
    dados_.Conexao.execute(QStringLiteral("UPDATE VENDAS_TERMINAIS SET %1 WHERE NOME = :NOME").arg(sets.join(QStringLiteral(", "))), p);
    TLog::Info(kCategoria, QStringLiteral("terminal gravado"), l.value(QStringLiteral("NOME")).toString());
}

TResultadoSalvar TTerminais::Salvar(const QString &versaoSat, bool checarVelocidade)
{
    // With no row there is nothing to write, and the caller is told that the save succeeded.
    if (atual_ < 0)
        return TResultadoSalvar::Salvo;
    // The refusals come before any write, so the table is untouched and the edits stay pending for
    // another try.
    if (checarVelocidade && Texto(QStringLiteral("VELOCIDADE")).isEmpty())
        return TResultadoSalvar::FaltaVelocidade;
    // A company without a settings row has nowhere to keep the version, so it is neither demanded
    // nor stored.
    const bool temParametros =
        dados_.Conexao.scalar(QStringLiteral("SELECT COUNT(*) FROM VENDAS_PARAMETROS WHERE EMPRESA = :E"), {{QStringLiteral("E"), dados_.idEmpresa}})
            .toInt() > 0;
    // A null versaoSat means the caller does not deal with the version and passes; an empty one
    // that is not null is refused. The commit here just ends the transaction used by the count.
    if (checarVelocidade && temParametros && !versaoSat.isNull() && versaoSat.trimmed().isEmpty()) {
        dados_.Conexao.commit();
        return TResultadoSalvar::FaltaVersao;
    }
    gravar();
    // Runs before the commit below, so the terminal and the company's version are confirmed
    // together. A null or blank version leaves the stored one alone, which also covers an empty
    // version let through by checarVelocidade = false.
    if (temParametros && !versaoSat.trimmed().isEmpty())
        dados_.Conexao.execute(QStringLiteral("UPDATE VENDAS_PARAMETROS SET CFE_VERSAO = :V WHERE EMPRESA = :E"),
                               {{QStringLiteral("V"), versaoSat.trimmed()}, {QStringLiteral("E"), dados_.idEmpresa}});
    dados_.Conexao.commit();
    alterado_ = false;
    return TResultadoSalvar::Salvo;
}

void TTerminais::Excluir()
{
    if (atual_ < 0)
        return;
    // Copied first, because the log still needs the name after the DELETE.
    const QString nome = linhas_[atual_].value(QStringLiteral("NOME")).toString();
    dados_.Conexao.execute(QStringLiteral("DELETE FROM VENDAS_TERMINAIS WHERE NOME = :N"), {{QStringLiteral("N"), nome}});
    dados_.Conexao.commit();
    TLog::Aviso(kCategoria, QStringLiteral("terminal excluido"), nome);
    // The row leaves memory after the commit, keeping the list in step with the table without
    // reading it again.
    linhas_.removeAt(atual_);
    // The index stays put, so the following row becomes current; after deleting the last one it
    // steps back. With three rows, deleting index 2 gives min(2, 1) = 1, and deleting index 0
    // stays at 0.
    atual_ = linhas_.isEmpty() ? -1 : std::min<int>(atual_, int(linhas_.size()) - 1);
    // Pending edits belonged to the deleted row. Left set, the flag would make the next IrPara
    // save a row nobody changed.
    alterado_ = false;
}

} // namespace terminais
