// The NF-e list's actions on the selected note.
#include "fiscal/nfe/lista/AcoesNFe.h"

#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "core/reports/RelatorioHtml.h"
#include "dfe/DanfeNFe.h"
#include "dfe/LeitorNFe.h"
#include "fiscal/nfe/ImpressaoNFe.h"
#include "fiscal/nfe/NotaNFe.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace nfe {

namespace {

// Resolves a configured folder against the program's directory instead of the current one, which
// can vary with how the program was started. An empty setting gives `padrao` inside that
// directory, a relative one is joined to it, and an absolute one is returned with its separators
// normalised.
QString pastaAbsoluta(const QString &pasta, const QString &padrao)
{
    const QString p = QDir::fromNativeSeparators(pasta.trimmed());
    if (p.isEmpty())
        return QDir(QCoreApplication::applicationDirPath()).filePath(padrao);
    return QDir::isAbsolutePath(p) ? p : QDir(QCoreApplication::applicationDirPath()).filePath(p);
}

// The DANFE of a stored XML with the note's approximate taxes, cancelled on '3'.
dfe::DadosDanfe danfeDoXml(const QString &xml, const TLinhaNFe &nota)
{
    // Callers rely on the exception: printing and file generation both stop here, before a page or
    // a file is produced.
    if (xml.trimmed().isEmpty())
        throw std::runtime_error("Esta NF-e não tem o XML gravado para mostrar o DANFE.");
    const auto lida = dfe::leNFe(xml.toUtf8());
    if (!lida)
        throw std::runtime_error("O XML gravado desta NF-e não pôde ser lido.");
    dfe::DadosDanfe d;
    d.documento = lida->documento;
    d.chave = lida->chave;
    // The protocol inside the XML wins. The list row's protocol fills in when the XML has none and
    // the note is in situation '2'; in another situation the field stays empty.
    d.protocolo = lida->protocolo.isEmpty() && nota.Situacao.trimmed() == QLatin1String("2") ? nota.Protocolo.trimmed() : lida->protocolo;
    d.dhAutorizacao = lida->dhRecbto;
    d.sistema = QStringLiteral("Emitido por Orvalen");
    // The cancelled mark comes from the list row, not from the XML.
    d.cancelada = nota.Situacao.trimmed() == QLatin1String("3");
    return d;
}

// The approximate taxes are taken from the list row, and an empty report folder falls back to the
// program's own.
dfe::OpcoesDanfeNFe opcoes(const TLinhaNFe &nota, bool simplificado, const QString &pastaRelatorios)
{
    dfe::OpcoesDanfeNFe o;
    o.layout = simplificado ? dfe::LayoutDanfeNFe::Simplificado : dfe::LayoutDanfeNFe::Retrato;
    o.pastaRelatorios = pastaRelatorios.isEmpty() ? PastaRelatoriosDoPrograma() : pastaRelatorios;
    o.vTribFed = nota.TribFed;
    o.vTribEst = nota.TribEst;
    o.vTribMun = nota.TribMun;
    return o;
}

} // namespace

// DuplicarNFe reads the header with SELECT *, so a column added to NFE_MASTER is copied unless it
// is named here. Names must be in upper case: the caller upper-cases the column's name and then
// looks for an exact match.
const QStringList &ColunasNaoDuplicadas()
{
    static const QStringList c{
        QStringLiteral("CODIGO"), QStringLiteral("FKEMPRESA"), QStringLiteral("SITUACAO"), QStringLiteral("DATA_EMISSAO"),
        QStringLiteral("DATA_SAIDA"), QStringLiteral("HORA_EMISSAO"), QStringLiteral("HORA_SAIDA"), QStringLiteral("CHAVE"),
        QStringLiteral("NUMERO"), QStringLiteral("XML"), QStringLiteral("XML_CANCELAMENTO"), QStringLiteral("PROTOCOLO"),
        QStringLiteral("CHAVE_NFE_REFERENCIADA"), QStringLiteral("MOTIVO_CONTIGENCIA"), QStringLiteral("CNF"),
        QStringLiteral("PATH_XML_WHATS"), QStringLiteral("PATH_PDF_WHATS"), QStringLiteral("ENVIO_WHATS_STATUS"),
        // The documents the source came from: the copy is a note of its own, whose stock moves.
        QStringLiteral("FKVENDA"), QStringLiteral("FKORCAMENTO"), QStringLiteral("FKNOTA"), QStringLiteral("FK_CAIXA"),
        QStringLiteral("FLAG"), QStringLiteral("FK_OS"), QStringLiteral("FK_PEDIDO_WEB"), QStringLiteral("GERA_ES"),
        QStringLiteral("RAZAO"), QStringLiteral("EMAIL1"), QStringLiteral("FK_USUARIO"), QStringLiteral("ID_EMITENTE")};
    return c;
}

// Follows the same upper-case rule as the header's list. EVENDA and QTD_MOVIDA are left out here
// because DuplicaItens gives them fixed values itself.
const QStringList &ColunasItemNaoDuplicadas()
{
    static const QStringList c{QStringLiteral("FKNFE"),   QStringLiteral("CODIGO"),  QStringLiteral("VL_OPERACAO"), QStringLiteral("TPESO_L"),
                               QStringLiteral("TPESO_B"), QStringLiteral("EVENDA"),  QStringLiteral("GERA_ES"),     QStringLiteral("QTD_MOVIDA")};
    return c;
}

// Expects the header of `nota` to be posted already, as DuplicarNFe does. A failure is thrown, not
// returned, so that the surrounding unit of work is undone together with the header.
void DuplicaItens(TDados &d, TNotaNFe &nota, int origem)
{
    // Each item's columns in the table's order; the product first, so that what its choice fills
    // in the new row is then given the source's values.
    using TLinha = QList<QPair<QString, QVariant>>;
    std::vector<TLinha> itens;
    {
        // The source's items are read to the end inside this block, so the query is gone before
        // the first new item is posted to the note.
        db::Query q(d.Conexao);
        q.exec(QStringLiteral("SELECT * FROM NFE_DETALHE WHERE FKNFE = :N ORDER BY ITEM, CODIGO"), {{QStringLiteral("N"), origem}});
        while (q.next()) {
            TLinha l;
            for (int i = 0; i < q.fieldCount(); ++i) {
                const QString nome = q.fieldName(i).trimmed().toUpper();
                if (!ColunasItemNaoDuplicadas().contains(nome))
                    l.append({nome, q.field(i).value()});
            }
            // Moves the product and its grid to the front and keeps the rest in table order: ITEM,
            // ID_PRODUTO, QTD becomes ID_PRODUTO, ITEM, QTD.
            std::stable_partition(l.begin(), l.end(), [](const QPair<QString, QVariant> &c) {
                return c.first == QLatin1String("ID_PRODUTO") || c.first == QLatin1String("FK_GRADE");
            });
            itens.push_back(std::move(l));
        }
    }
    for (const TLinha &l : itens) {
        if (!nota.NovoItem())
            throw std::runtime_error("O item da NF-e duplicada não pôde ser incluído.");
        db::DataSet &it = *nota.qryItem;
        // A column of the table that this dataset lacks is skipped.
        const QStringList campos = it.campos();
        // Two passes, because setting one column can change another that was already copied. If a
        // quantity set late recalculated a total set early, the second pass would put the source's
        // total back. Columns that already hold the right value are not written again.
        for (int passo = 0; passo < 2; ++passo)
            for (const auto &[nome, valor] : l)
                if (campos.contains(nome, Qt::CaseInsensitive) && it.valor(nome) != valor)
                    it.definir(nome, valor);
        // Nothing of the copy came from a sale, and none of its stock has moved yet.
        it.definir(QStringLiteral("EVENDA"), QStringLiteral("N"));
        if (campos.contains(QStringLiteral("QTD_MOVIDA"), Qt::CaseInsensitive))
            it.definir(QStringLiteral("QTD_MOVIDA"), QVariant::fromValue(db::Decimal(0, 3)));
        // Cleared before each post, since a new item has no earlier quantity to compare with.
        nota.QuantidadeAnterior = db::Decimal(0, 3);
        if (!nota.GravarItem())
            throw std::runtime_error("O item da NF-e duplicada não pôde ser gravado.");
    }
}

// Copies the header into memory, then creates, posts and fills the new note in one unit of work. A
// failure is thrown to the caller; on success the new note's code is returned.
int DuplicarNFe(TDados &d, int origem)
{
    QVariantHash cabecalho;
    {
        db::Query q(d.Conexao);
        // The company condition makes a note of another company count as not found.
        q.exec(QStringLiteral("SELECT * FROM NFE_MASTER WHERE CODIGO = :C AND FKEMPRESA = :E"),
               {{QStringLiteral("C"), origem}, {QStringLiteral("E"), d.idEmpresa}});
        if (!q.next())
            throw std::runtime_error("A NF-e selecionada não foi encontrada.");
        for (int i = 0; i < q.fieldCount(); ++i) {
            const QString nome = q.fieldName(i).trimmed().toUpper();
            if (!ColunasNaoDuplicadas().contains(nome))
                cabecalho.insert(nome, q.field(i).value());
        }
        // Ends the read before the unit of work below starts its own writing.
        q.close();
        d.Conexao.commit();
    }
    TNotaNFe nota(d);
    // Declared outside the lambda because the catch block needs them. A `numero` still at zero
    // there means the header was not posted, so there is no number to give back.
    int codigo = 0;
    int numero = 0, empresa = 0;
    QString serie;
    try {
        nota.EmUnidade([&] {
            if (!nota.NovaNota())
                throw std::runtime_error("A NF-e nova não pôde ser criada.");
            db::DataSet &v = *nota.qryVenda;
            const QStringList campos = v.campos();
            // The hash has no defined order, so the header must not depend on one column being set
            // before another. Columns the dataset lacks are skipped.
            for (auto c = cabecalho.begin(); c != cabecalho.end(); ++c)
                if (campos.contains(c.key(), Qt::CaseInsensitive))
                    v.definir(c.key(), c.value());
            // Set after the copy so that these values stand: the new note is open ('1') and
            // carries today's date and time.
            const QDate hoje = QDate::currentDate();
            v.definir(QStringLiteral("SITUACAO"), QStringLiteral("1"));
            v.definir(QStringLiteral("DATA_EMISSAO"), hoje);
            v.definir(QStringLiteral("DATA_SAIDA"), hoje);
            v.definir(QStringLiteral("HORA_EMISSAO"), QTime::currentTime());
            v.definir(QStringLiteral("HORA_SAIDA"), QTime::currentTime());
            if (!nota.GravarNota())
                throw std::runtime_error("A NF-e duplicada não pôde ser gravada.");
            // Read after the post, when the note has its number. They are kept at once because a
            // later failure in the items undoes the row but still needs these values.
            codigo = int(v.inteiro(QStringLiteral("CODIGO")));
            numero = int(v.inteiro(QStringLiteral("NUMERO")));
            empresa = int(v.inteiro(QStringLiteral("FKEMPRESA")));
            serie = v.texto(QStringLiteral("SERIE")).trimmed();
            DuplicaItens(d, nota, origem);
            // The header's totals are the items' once more (the header was posted before them).
            nota.AtualizaTotais();
        });
    } catch (...) {
        // The copy was undone with its header: the number it took goes back to the series when
        // no note holds it, so a refused copy leaves no hole to void.
        if (numero > 0 && !d.DevolverNumeroFiscalSemNota(QStringLiteral("55"), empresa, serie, numero))
            TLog::Aviso(QStringLiteral("Fiscal"), QStringLiteral("numero da NF-e duplicada nao devolvido"),
                        QStringLiteral("origem %1 numero %2 serie %3").arg(origem).arg(numero).arg(serie));
        // The original error goes on to the caller; a number that could not be returned is merely
        // logged.
        throw;
    }
    TLog::Info(QStringLiteral("Fiscal"), QStringLiteral("NF-e duplicada"), QStringLiteral("origem %1 nova %2").arg(origem).arg(codigo));
    return codigo;
}

// An access key has 44 digits; a note without a complete one is named by number and series: 12 and
// " 1 " give "NFe-12-serie-1.xml".
QString NomeProposto(const QString &chave, int numero, const QString &serie)
{
    const QString c = chave.trimmed();
    if (c.size() == 44)
        return c + QStringLiteral("-nfe.xml");
    return QStringLiteral("NFe-") + QString::number(numero) + QStringLiteral("-serie-") + serie.trimmed() + QStringLiteral(".xml");
}

QString ComExtensaoXml(const QString &arquivo)
{
    // The part after the last dot is compared without regard to case: "nota.XML" is kept,
    // "nota.v2" becomes "nota.v2.xml" and "nota" becomes "nota.xml".
    if (QFileInfo(arquivo).suffix().compare(QLatin1String("xml"), Qt::CaseInsensitive) == 0)
        return arquivo;
    return arquivo + QStringLiteral(".xml");
}

// Reports failure through the returned text instead of an exception. `tituloErro` may be null and
// is written on failure alone.
QString SalvarXmlNFe(const QString &xml, const QString &arquivo, QString *tituloErro)
{
    auto erro = [&](const QString &titulo, const QString &texto) {
        if (tituloErro)
            *tituloErro = titulo;
        return texto;
    };
    // Checked before the file is opened, so an unreadable XML leaves an existing file of that name
    // as it was.
    const auto lida = dfe::leNFe(xml.toUtf8());
    if (!lida)
        return erro(QStringLiteral("Falha"), QStringLiteral("Não foi possível interpretar o XML desta nota."));
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failed write
    // does not leave half an XML in its place.
    QSaveFile f(arquivo);
    if (!f.open(QIODevice::WriteOnly) || f.write(xml.toUtf8()) < 0 || !f.commit())
        return erro(QStringLiteral("Falha"), QStringLiteral("Não foi possível salvar o XML: ") + f.errorString());
    if (!QFileInfo::exists(arquivo))
        return erro(QStringLiteral("Falha"), QStringLiteral("Falha ao gravar o arquivo XML."));
    return {};
}

// Printing comes first and the PDF last, so a note that is not authorised is still printed and
// returns an empty path.
QString ImprimirDanfeDaLista(TDados &d, const TLinhaNFe &nota, bool simplificado, const TImprimirRelatorio &imprimir,
                             const QString &pastaRelatorios)
{
    const QString xml = XmlDaNFe(d.Conexao, nota.Codigo);
    const TConfigImpressaoNFe cfg = LerConfigImpressaoNFe(d, d.idEmpresa);
    // Ends the read before the slower work of building and printing the DANFE.
    d.Conexao.commit();
    const dfe::DadosDanfe dados = danfeDoXml(xml, nota);
    const dfe::OpcoesDanfeNFe o = opcoes(nota, simplificado, pastaRelatorios);
    const relatorio::TRelatorio rel = dfe::relatorioDanfeNFe(dados, o);
    // Without a callback the report is printed directly, with the same number of copies.
    if (imprimir)
        imprimir(rel, cfg.copias, QStringLiteral("DANFE da NF-e"));
    else
        rel.imprimir({}, cfg.copias);
    if (nota.Situacao.trimmed() != QLatin1String("2"))
        return {};
    // An empty PDF path in the settings means the folder "PDF" under the program's directory.
    return dfe::gravaDanfeNFePdf(dados, o, pastaAbsoluta(cfg.pathPdf, QStringLiteral("PDF")));
}

QString NomeDocumentoWhatsNFe(int numero, const QString &serie)
{
    return QStringLiteral("NFe Numero ") + QString::number(numero) + QStringLiteral(" Serie ") + serie.trimmed();
}

// The names come from number and series, so generating the files again replaces the earlier ones.
// The PDF uses the portrait layout, and the XML is the stored text itself.
TArquivosWhatsNFe GerarArquivosWhatsNFe(TDados &d, const TLinhaNFe &nota, const QString &pasta, const QString &pastaRelatorios)
{
    const QString xml = XmlDaNFe(d.Conexao, nota.Codigo);
    d.Conexao.commit();
    const dfe::DadosDanfe dados = danfeDoXml(xml, nota);
    // mkpath creates missing parent folders and also succeeds when the folder already exists.
    if (!QDir().mkpath(pasta))
        throw std::runtime_error(QStringLiteral("Não foi possível criar a pasta %1.").arg(pasta).toStdString());
    TArquivosWhatsNFe a;
    const QString nome = NomeDocumentoWhatsNFe(nota.Numero, nota.Serie);
    a.Pdf = QDir(pasta).filePath(nome + QStringLiteral(".pdf"));
    a.Xml = QDir(pasta).filePath(nome + QStringLiteral(".xml"));
    // Rendered before the loop opens a file, so an exception while drawing leaves nothing written.
    const QByteArray pdf = dfe::danfeNFePdf(dados, opcoes(nota, false, pastaRelatorios));
    // Both files take the same path: open, write, commit. The first failure throws with the file's
    // name and the system's reason.
    for (const auto &[arquivo, conteudo] : {std::pair{a.Pdf, pdf}, std::pair{a.Xml, xml.toUtf8()}}) {
        QSaveFile f(arquivo);
        if (!f.open(QIODevice::WriteOnly) || f.write(conteudo) < 0 || !f.commit())
            throw std::runtime_error(QStringLiteral("Não foi possível gravar %1: %2").arg(arquivo, f.errorString()).toStdString());
    }
    return a;
}

QString MensagemWhatsNFe(int numero)
{
    return QStringLiteral("Conforme solicitado, segue o DANFE da NF-e número ") + QString::number(numero) + QStringLiteral(".");
}

void GravarEnvioWhatsNFe(TDados &d, int codigo, const TArquivosWhatsNFe &a)
{
    // The rollback clears the failed update from the shared connection before the error goes on;
    // otherwise later work would start inside it.
    try {
        d.Conexao.execute(QStringLiteral("UPDATE NFE_MASTER SET ENVIO_WHATS_STATUS = 1, PATH_PDF_WHATS = :PDF, PATH_XML_WHATS = :XML "
                                         "WHERE CODIGO = :C"),
                          {{QStringLiteral("PDF"), a.Pdf.left(500)}, {QStringLiteral("XML"), a.Xml.left(500)}, {QStringLiteral("C"), codigo}});
        d.Conexao.commit();
    } catch (...) {
        d.Conexao.rollback();
        throw;
    }
}

QString SubtituloRelatorioNFe(int situacao, const QDate &de, const QDate &ate, const QString &cliente)
{
    // The clamp keeps the index within the first seven situations, so 9 is shown as number 6. The
    // result reads "situation - start a end", followed by " - customer" when one is given.
    QString s = SituacoesNFe()[size_t(std::clamp(situacao, 0, 6))].Nome + QStringLiteral(" - ") + de.toString(QStringLiteral("dd/MM/yyyy")) +
                QStringLiteral(" a ") + ate.toString(QStringLiteral("dd/MM/yyyy"));
    if (!cliente.trimmed().isEmpty())
        s += QStringLiteral(" - ") + cliente.trimmed();
    return s;
}

int MontarRelatorioListaNFe(db::Connection &c, const TFiltroListaNFe &f, TRelatorioHtml &rel)
{
    rel.AddColuna(QStringLiteral("Nº"), QStringLiteral("NUMERO"), raCentro, QStringLiteral("inteiro"));
    rel.AddColuna(QStringLiteral("Série"), QStringLiteral("SERIE"), raCentro);
    rel.AddColuna(QStringLiteral("Emissão"), QStringLiteral("DATA_EMISSAO"), raCentro, QStringLiteral("data"));
    rel.AddColuna(QStringLiteral("Cliente"), QStringLiteral("RAZAO"), raEsquerda);
    rel.AddColuna(QStringLiteral("Chave de acesso"), QStringLiteral("CHAVE"), raEsquerda);
    rel.AddColuna(QStringLiteral("Total R$"), QStringLiteral("TOTAL"), raDireita, QStringLiteral("moeda"), true);
    // The rows are copied by position, so these names must follow the order of the columns
    // selected by MontarConsultaRelatorio. The report's columns above then find their values by
    // these names.
    const QStringList campos{QStringLiteral("NUMERO"), QStringLiteral("SERIE"), QStringLiteral("DATA_EMISSAO"),
                             QStringLiteral("RAZAO"),  QStringLiteral("CHAVE"), QStringLiteral("TOTAL")};
    // The rows are held in memory, so the query is finished before the report is filled. The count
    // returned is zero when the filter finds nothing.
    TTabelaMemoria t(campos);
    const TConsultaListaNFe consulta = MontarConsultaRelatorio(f);
    {
        db::Query q(c, &c.reading());
        q.exec(consulta.Sql, consulta.Parametros);
        while (q.next()) {
            QVariantList v;
            for (int i = 0; i < q.fieldCount(); ++i)
                v << q.field(i).value();
            t.Adicionar(v);
        }
    }
    rel.CarregarDataset(t);
    return t.Quantidade();
}

} // namespace nfe
