// The NFC-e screen's divergent receipts, list report, month close and technical details.
#include "FechamentoNFCe.h"

#include "DmNFe.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "base/util/Parada.h"
#include "core/reports/RelatorioHtml.h"
#include "dfe/DanfeNFCe.h"
#include "platform/mail/EnvioSMTP.h"
#include "platform/reports/Relatorio.h"

#include <QDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <QFile>
#include <QFileInfo>
#include <QPdfWriter>
#include <QTextDocument>
#include <zip.h>

namespace nfce {

using db::Decimal;

namespace {
// The three values the period queries share. They use BETWEEN, so both end days count. A query
// that needs more, such as AbrirRelatorio, inserts its own into the copy returned.
QVariantHash periodo(int empresa, const QDate &de, const QDate &ate)
{
    return {{QStringLiteral("EMPRESA"), empresa}, {QStringLiteral("DE"), de}, {QStringLiteral("ATE"), ate}};
}

// Keeps letters as well as digits, in upper case, and drops punctuation and blanks:
// "12.345.678/0001-95" gives "12345678000195". The result names the company's folder, so a change
// here would point at a different folder from the one already filled.
QString soDigitos(const QString &s)
{
    QString r;
    for (QChar c : s)
        if (c.isLetterOrNumber())
            r += c.toUpper();
    return r;
}

// Gives a folder forward slashes and exactly one added slash at its end when it has none, so
// callers can append a name directly. An empty folder stays empty instead of becoming the root
// "/".
QString barra(const QString &pasta)
{
    QString p = QDir::fromNativeSeparators(pasta);
    if (!p.isEmpty() && !p.endsWith(QLatin1Char('/')))
        p += QLatin1Char('/');
    return p;
}
} // namespace

// Lists receipts whose stored total differs from the sum of their items, with both amounts for
// comparison. A null total or a receipt without items counts as zero, and a null situation is kept
// in, since only 'I' is left out.
std::vector<TNotaDivergente> NotasDivergentes(db::Connection &c, int empresa, const QDate &de, const QDate &ate)
{
    std::vector<TNotaDivergente> r;
    db::Query q(c);
    // The same sum as the month close's check (items' TOTAL + OUTROS): a receipt with other expenses
    // is not divergent, and a rebuild could never make it agree with a sum that leaves them out.
    q.exec(QStringLiteral("SELECT M.CODIGO, M.NUMERO, M.TOTAL, COALESCE((SELECT SUM(COALESCE(D.TOTAL, 0) + COALESCE(D.OUTROS, 0)) "
                          "FROM NFCE_DETALHE D WHERE D.FKVENDA = M.CODIGO), 0) FROM NFCE_MASTER M WHERE M.FKEMPRESA = :EMPRESA AND "
                          "M.DATA_EMISSAO BETWEEN :DE AND :ATE AND COALESCE(M.SITUACAO, '') <> 'I' AND COALESCE(M.TOTAL, 0) <> "
                          "COALESCE((SELECT SUM(COALESCE(D.TOTAL, 0) + COALESCE(D.OUTROS, 0)) FROM NFCE_DETALHE D "
                          "WHERE D.FKVENDA = M.CODIGO), 0) ORDER BY M.NUMERO"),
           periodo(empresa, de, ate));
    while (q.next())
        r.push_back({int(q.field(0).asInt()), int(q.field(1).asInt()), q.field(2).asDecimal(), q.field(3).asDecimal()});
    // Ends the transaction the reading opened; the rows are already copied into the vector. The
    // other readers here do the same.
    c.commit();
    return r;
}

// The narrower check: only receipts in situation 'T', and only their numbers, which suits the text
// TextoNotasDivergentes builds. NotasDivergentes also takes the other situations except 'I'.
std::vector<int> NotasComTotalDivergente(db::Connection &c, int empresa, const QDate &de, const QDate &ate)
{
    std::vector<int> r;
    db::Query q(c);
    q.exec(QStringLiteral("SELECT M.NUMERO FROM NFCE_MASTER M WHERE M.FKEMPRESA = :EMPRESA AND M.DATA_EMISSAO BETWEEN :DE AND :ATE "
                          "AND M.SITUACAO = 'T' AND COALESCE(M.TOTAL, 0) <> COALESCE((SELECT SUM(COALESCE(D.TOTAL, 0) + "
                          "COALESCE(D.OUTROS, 0)) FROM NFCE_DETALHE D WHERE D.FKVENDA = M.CODIGO), 0) ORDER BY M.NUMERO"),
           periodo(empresa, de, ate));
    while (q.next())
        r.push_back(int(q.field(0).asInt()));
    c.commit();
    return r;
}

// One number per line after a blank line: 12 and 15 give the heading, an empty line, "12" and
// "15". An empty list still returns the heading, so the caller has to test for that.
QString TextoNotasDivergentes(const std::vector<int> &numeros)
{
    QString t = QStringLiteral("Recupere as NFC-e:\r\n");
    for (int n : numeros)
        t += QStringLiteral("\r\n") + QString::number(n);
    return t;
}

std::unique_ptr<TTabelaMemoria> AbrirRelatorio(db::Connection &c, TDadosRelatorio qual, const QString &modo, QChar situacao,
                                               int empresa, const QDate &de, const QDate &ate)
{
    QVariantHash p = periodo(empresa, de, ate);
    QString cond;
    if (modo == QLatin1String("RELATORIO")) {
        cond = QStringLiteral("M.SITUACAO = :SITUACAO");
        // Bound only in this branch, because the other condition has no such parameter in its
        // text.
        p.insert(QStringLiteral("SITUACAO"), QString(situacao));
    } else {
        cond = QStringLiteral("M.SITUACAO IN ('T', 'I', 'C')");
    }
    // The left join keeps receipts without items: their single joined row has null amounts, which
    // COALESCE turns into a total of zero.
    const QString base = QStringLiteral(" FROM NFCE_MASTER M LEFT JOIN NFCE_DETALHE D ON D.FKVENDA = M.CODIGO ");
    const QString onde = QStringLiteral(" WHERE M.FKEMPRESA = :EMPRESA AND M.DATA_EMISSAO BETWEEN :DE AND :ATE AND ") + cond;
    QString sql;
    QStringList campos;
    switch (qual) {
    case TDadosRelatorio::PorDia:
        sql = QStringLiteral("SELECT M.SITUACAO, M.DATA_EMISSAO, SUM(COALESCE(D.TOTAL, 0) + COALESCE(D.OUTROS, 0)) AS TOTAL") + base + onde
            + QStringLiteral(" GROUP BY M.SITUACAO, M.DATA_EMISSAO ORDER BY M.SITUACAO, M.DATA_EMISSAO");
        // The names follow the order of the SELECT columns, since each row is added by position.
        // VIRTUAL_SITUACAO is not in the query and stays last, because its value is appended after
        // the query's own.
        campos = {QStringLiteral("SITUACAO"), QStringLiteral("DATA_EMISSAO"), QStringLiteral("TOTAL"), QStringLiteral("VIRTUAL_SITUACAO")};
        break;
    case TDadosRelatorio::NotaANota:
        sql = QStringLiteral("SELECT M.NUMERO, M.DATA_EMISSAO, M.CHAVE, M.PROTOCOLO, M.SITUACAO, SUM(COALESCE(D.TOTAL, 0) + "
                             "COALESCE(D.OUTROS, 0)) AS TOTAL") + base + onde
            + QStringLiteral(" GROUP BY M.NUMERO, M.DATA_EMISSAO, M.CHAVE, M.PROTOCOLO, M.SITUACAO ORDER BY M.SITUACAO, "
                             "M.DATA_EMISSAO, M.NUMERO");
        campos = {QStringLiteral("NUMERO"), QStringLiteral("DATA_EMISSAO"), QStringLiteral("CHAVE"), QStringLiteral("PROTOCOLO"),
                  QStringLiteral("SITUACAO"), QStringLiteral("TOTAL"), QStringLiteral("VIRTUAL_SITUACAO")};
        break;
    // Groups by the tax codes of the product's record as it stands now, not by codes kept with the
    // sold item. An item whose product row is gone stays in the sum under null codes, while a
    // receipt without items has nothing to add here.
    case TDadosRelatorio::PorTributacao:
        sql = QStringLiteral("SELECT P.CSTICMS AS CST, P.CSOSN, SUM(COALESCE(D.TOTAL, 0) + COALESCE(D.OUTROS, 0)) AS TOTAL FROM "
                             "NFCE_MASTER M JOIN NFCE_DETALHE D ON D.FKVENDA = M.CODIGO LEFT JOIN PRODUTO P ON P.CODIGO = D.ID_PRODUTO")
            + onde + QStringLiteral(" GROUP BY P.CSTICMS, P.CSOSN");
        campos = {QStringLiteral("CST"), QStringLiteral("CSOSN"), QStringLiteral("TOTAL")};
        break;
    }
    auto t = std::make_unique<TTabelaMemoria>(campos);
    db::Query q(c);
    q.exec(sql, p);
    while (q.next()) {
        QVariantList v;
        for (int i = 0; i < q.fieldCount(); ++i)
            v << q.field(i).value();
        // The label is worked out from the row's situation, and only for the field lists that ask
        // for it; the tax summary has neither column.
        if (campos.contains(QStringLiteral("VIRTUAL_SITUACAO")))
            v << RotuloDaLinha(q.field(QStringLiteral("SITUACAO")).asString(), true);
        t->Adicionar(v);
    }
    c.commit();
    return t;
}

// Builds the on-screen list of one situation in three sections. Each section is opened, given its
// columns and then loaded, and the next NovaSecao comes only after that, so the calls of a section
// must stay together. The column names must match the fields AbrirRelatorio puts in its tables.
QString MontarRelatorioLista(db::Connection &c, QChar situacao, int empresa, const QDate &de, const QDate &ate, int &linhas,
                             QString *arquivo)
{
    const TSituacaoNFCe &s = SituacoesNFCe()[IndiceDaSituacao(situacao)];
    TRelatorioHtml rel(QStringLiteral("Lista de NFC-e"), s.Rotulo + QStringLiteral(" - ") + de.toString(QStringLiteral("dd/MM/yyyy"))
                                                             + QStringLiteral(" a ") + ate.toString(QStringLiteral("dd/MM/yyyy")));
    rel.NovaSecao(QStringLiteral("Resumo por dia"));
    rel.AddColuna(QStringLiteral("Emissão"), QStringLiteral("DATA_EMISSAO"), raCentro, QStringLiteral("data"));
    rel.AddColuna(QStringLiteral("Total R$"), QStringLiteral("TOTAL"), raDireita, QStringLiteral("moeda"), true);
    auto dia = AbrirRelatorio(c, TDadosRelatorio::PorDia, QStringLiteral("RELATORIO"), situacao, empresa, de, ate);
    rel.CarregarDataset(*dia);
    rel.NovaSecao(QStringLiteral("Nota a nota"));
    rel.AddColuna(QStringLiteral("Nº"), QStringLiteral("NUMERO"), raCentro, QStringLiteral("inteiro"));
    rel.AddColuna(QStringLiteral("Emissão"), QStringLiteral("DATA_EMISSAO"), raCentro, QStringLiteral("data"));
    rel.AddColuna(QStringLiteral("Chave de acesso"), QStringLiteral("CHAVE"), raEsquerda);
    rel.AddColuna(QStringLiteral("Protocolo"), QStringLiteral("PROTOCOLO"), raCentro);
    rel.AddColuna(QStringLiteral("Total R$"), QStringLiteral("TOTAL"), raDireita, QStringLiteral("moeda"), true);
    auto nota = AbrirRelatorio(c, TDadosRelatorio::NotaANota, QStringLiteral("RELATORIO"), situacao, empresa, de, ate);
    rel.CarregarDataset(*nota);
    rel.NovaSecao(QStringLiteral("Por tipo de tributação"));
    rel.AddColuna(QStringLiteral("CST"), QStringLiteral("CST"), raCentro);
    rel.AddColuna(QStringLiteral("CSOSN"), QStringLiteral("CSOSN"), raCentro);
    rel.AddColuna(QStringLiteral("Total R$"), QStringLiteral("TOTAL"), raDireita, QStringLiteral("moeda"), true);
    auto trib = AbrirRelatorio(c, TDadosRelatorio::PorTributacao, QStringLiteral("RELATORIO"), situacao, empresa, de, ate);
    rel.CarregarDataset(*trib);
    // Counted after the three loads. With a count of zero no file is made and arquivo keeps what
    // the caller had in it, though the HTML is still returned.
    linhas = rel.QtdLinhas();
    if (arquivo && linhas > 0)
        *arquivo = rel.GerarArquivo();
    return rel.MontaHtml();
}

// Both dates must be valid and share month and year: the 1st to the 15th of one month passes, the
// 31st of one to the 1st of the next does not. The close depends on it because its folder, zip and
// subject are named from the start date's month alone.
bool PeriodoDeUmMes(const QDate &de, const QDate &ate)
{
    return de.isValid() && ate.isValid() && de.month() == ate.month() && de.year() == ate.year();
}

// Looks for receipts still in D, G or O; a single one is enough for Gerar to refuse the month.
bool TemNotasPendentesNoPeriodo(db::Connection &c, int empresa, const QDate &de, const QDate &ate)
{
    const int n = c.scalar(QStringLiteral("SELECT COUNT(*) FROM NFCE_MASTER WHERE FKEMPRESA = :EMPRESA AND DATA_EMISSAO BETWEEN :DE "
                                          "AND :ATE AND SITUACAO IN ('D', 'G', 'O')"),
                           periodo(empresa, de, ate)).toInt();
    c.commit();
    return n > 0;
}

// Works out every name of the close from three values without touching the disk, so the writer and
// the mailer reach the same files. With the folder "C:\xml" and the CNPJ above, the XML folder is
// "C:/xml/12345678000195/yyyyMM/" and the zip "C:/xml/12345678000195/yyyyMM.zip". The zip lies
// beside the month's folder, the PDF list inside it.
TArquivosFechamento ArquivosDoFechamento(const QString &pastaXml, const QString &cnpj, const QDate &de)
{
    TArquivosFechamento a;
    const QString mes = de.toString(QStringLiteral("yyyyMM"));
    const QString base = barra(pastaXml) + soDigitos(cnpj) + QLatin1Char('/');
    a.PastaXml = base + mes + QLatin1Char('/');
    a.Zip = base + mes + QStringLiteral(".zip");
    a.PdfLista = a.PastaXml + QStringLiteral("Lista NFC-e ") + mes + QStringLiteral(".pdf");
    a.Assunto = QStringLiteral("XML E DANFE NFC-e REF. ") + mes;
    return a;
}

TFechamentoMesNFCe::TFechamentoMesNFCe(TDados &dados) : d_(dados) {}

// Takes the active company and loads its CNPJ and folders. It has to run before Gerar, which reads
// Empresa and the folders from the members. The left join lets a company without a settings row
// still give its CNPJ, with blank folders.
void TFechamentoMesNFCe::LerConfiguracao()
{
    Empresa = d_.idEmpresa;
    db::Query q(d_.Conexao);
    q.exec(QStringLiteral("SELECT E.CNPJ, P.PATHNFE, P.PATHSALVAR, P.PATHPDF FROM EMPRESA E LEFT JOIN VENDAS_PARAMETROS P ON "
                          "P.EMPRESA = E.CODIGO WHERE E.CODIGO = :E"),
           {{QStringLiteral("E"), Empresa}});
    if (q.next()) {
        Cnpj = q.field(0).asString();
        // PATHNFE is preferred and PATHSALVAR is used only when the first is blank.
        PastaXml = q.field(1).asString().trimmed().isEmpty() ? q.field(2).asString().trimmed() : q.field(1).asString().trimmed();
        PastaPdf = q.field(3).asString().trimmed();
    }
    q.close();
    d_.Conexao.commit();
}

// Writes one receipt's PDF and XML, and its cancellation XML when there is one. Gerar calls it
// from several threads at once, so it takes all receipt data as arguments, does not use the
// connection and only reads the object's members; keep it that way. File names carry the receipt's
// key, which keeps the threads on different files.
void TFechamentoMesNFCe::GerarPdfEXmlDaNota(int numero, const QString &situacao, const QString &xml, const QString &xmlCancelamento,
                                            const Decimal &fed, const Decimal &est, const Decimal &mun, const Decimal &imp)
{
    // Gerar relies on this test: it passes the first receipt without XML here on purpose, to get
    // this error with its number.
    if (xml.trimmed().isEmpty())
        throw std::runtime_error(QStringLiteral("ERRO XML não encontrado NFCe. %1").arg(numero).toStdString());
    const bool cancelada = situacao.trimmed() == QLatin1String("C");
    const auto lida = leNFe(xml.toUtf8());
    if (!lida)
        throw std::runtime_error(QStringLiteral("ERRO XML não encontrado NFCe. %1").arg(numero).toStdString());
    dfe::DadosDanfe dados;
    dados.documento = lida->documento;
    // The tax total printed is the sum of the four stored amounts, put over whatever the XML
    // carried. For 10.00, 5.00, 2.00 and 1.00 it is 18.00. Only the PDF is changed by this; the
    // XML file is written from the stored text.
    dados.documento.total.icms.vTotTrib = fed + imp + est + mun;
    dados.chave = lida->chave;
    dados.protocolo = lida->protocolo;
    dados.dhAutorizacao = lida->dhRecbto;
    dados.cancelada = cancelada;
    // A blank PDF folder skips the PDF alone; the XML is needed for the zip and is written either
    // way.
    if (!PastaPdf.isEmpty()) {
        QDir().mkpath(PastaPdf);
        dfe::gravaDanfeNFCePdf(dados, PastaPdf);
    }
    const QString pasta = Arquivos().PastaXml;
    QDir().mkpath(pasta);
    QFile f(pasta + lida->chave + QStringLiteral("-nfe.xml"));
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error(QStringLiteral("Não foi possível gravar %1").arg(f.fileName()).toStdString());
    f.write(xml.toUtf8());
    f.close();
    // The extra file exists only for a cancelled receipt with stored cancellation XML. Its name
    // also ends in "xml", so ListarXmlDaPasta picks it up for the zip.
    if (cancelada && !xmlCancelamento.trimmed().isEmpty()) {
        QFile can(pasta + lida->chave + QStringLiteral("-can.xml"));
        if (can.open(QIODevice::WriteOnly))
            can.write(xmlCancelamento.toUtf8());
    }
}

// Writes the month's list to one fixed path by the first of three roads that applies: the hook,
// the template file, or a plain HTML report turned into a PDF. Every road must write to
// a.PdfLista, since that is where EnviarEmailContador looks.
void TFechamentoMesNFCe::GerarPdfDaLista()
{
    const TArquivosFechamento a = Arquivos();
    QDir().mkpath(a.PastaXml);
    // The hook takes over completely and is given only the target path, so it must find the
    // company and the period by itself.
    if (OnGerarPdfDaListaTemplate) {
        OnGerarPdfDaListaTemplate(a.PdfLista);
        return;
    }
    const QString modelo = PastaModelos.isEmpty() ? d_.PastaPrograma() + QStringLiteral("/Relatorio/ListadeNFCe.xml")
                                                  : PastaModelos + QStringLiteral("/ListadeNFCe.xml");
    if (QFile::exists(modelo)) {
        relatorio::TRelatorio rel;
        rel.carregar(modelo);
        // Copies a memory table into the template layer's table by field name, so the fields may
        // be listed in another order than AbrirRelatorio used. It starts by going back to the
        // first row, which is why the same table can be converted twice below.
        auto tabela = [](TTabelaMemoria &t, const QStringList &campos) {
            relatorio::TTabela r(campos);
            for (t.Primeiro(); !t.Fim(); t.Proximo()) {
                QVariantList linha;
                for (const QString &c : campos)
                    linha << t.Valor(c);
                r.adicionar(linha);
            }
            return r;
        };
        auto dia = AbrirRelatorio(d_.Conexao, TDadosRelatorio::PorDia, QStringLiteral("EMAIL"), QLatin1Char('T'), Empresa, De, Ate);
        auto nota = AbrirRelatorio(d_.Conexao, TDadosRelatorio::NotaANota, QStringLiteral("EMAIL"), QLatin1Char('T'), Empresa, De, Ate);
        auto trib = AbrirRelatorio(d_.Conexao, TDadosRelatorio::PorTributacao, QStringLiteral("EMAIL"), QLatin1Char('T'), Empresa, De, Ate);
        const QStringList camposNota{QStringLiteral("NUMERO"), QStringLiteral("DATA_EMISSAO"), QStringLiteral("CHAVE"),
                                     QStringLiteral("PROTOCOLO"), QStringLiteral("SITUACAO"), QStringLiteral("VIRTUAL_SITUACAO"),
                                     QStringLiteral("TOTAL")};
        // The note rows are handed over under two names and the other tables under one each. These
        // names are the link to the template file, so they can only change together with it.
        rel.definirDados(QStringLiteral("frxDBRelatorioD"), tabela(*nota, camposNota));
        rel.definirDados(QStringLiteral("frxDBDataset3"), tabela(*nota, camposNota));
        rel.definirDados(QStringLiteral("frxDBRelatorioR"), tabela(*dia, {QStringLiteral("SITUACAO"), QStringLiteral("VIRTUAL_SITUACAO"),
                                                                           QStringLiteral("DATA_EMISSAO"), QStringLiteral("TOTAL")}));
        rel.definirDados(QStringLiteral("frxDBTributacao"), tabela(*trib, {QStringLiteral("CST"), QStringLiteral("CSOSN"), QStringLiteral("TOTAL")}));
        db::Query q(d_.Conexao);
        q.exec(QStringLiteral("SELECT CODIGO, FANTASIA, RAZAO, CNPJ, IE, IM, ENDERECO, NUMERO, COMPLEMENTO, BAIRRO, CIDADE, UF, CEP, FONE, "
                              "FAX, EMAIL, SITE, LOGOMARCA, CFOP, CSOSN, CST_ICMS, ALIQ_ICMS FROM EMPRESA WHERE CODIGO = :E"),
               {{QStringLiteral("E"), Empresa}});
        // The query is turned into a table before it is closed and the transaction ended.
        rel.definirDados(QStringLiteral("frxDBEmpresa"), relatorio::TTabela::daConsulta(q));
        q.close();
        d_.Conexao.commit();
        rel.definirVariavel(QStringLiteral("PERIODO"), De.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" a ")
                                                            + Ate.toString(QStringLiteral("dd/MM/yyyy")));
        rel.gerarPdf(a.PdfLista);
        return;
    }
    // Without the report-template layer, the list is the list report of T, I and C receipts.
    TRelatorioHtml rel(QStringLiteral("Lista de NFC-e"),
                       De.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" a ") + Ate.toString(QStringLiteral("dd/MM/yyyy")));
    rel.Agora = QDateTime::currentDateTime();
    rel.NovaSecao(QStringLiteral("Resumo por dia"));
    rel.AddColuna(QStringLiteral("Situação"), QStringLiteral("VIRTUAL_SITUACAO"), raEsquerda);
    rel.AddColuna(QStringLiteral("Emissão"), QStringLiteral("DATA_EMISSAO"), raCentro, QStringLiteral("data"));
    rel.AddColuna(QStringLiteral("Total R$"), QStringLiteral("TOTAL"), raDireita, QStringLiteral("moeda"), true);
    auto dia = AbrirRelatorio(d_.Conexao, TDadosRelatorio::PorDia, QStringLiteral("EMAIL"), QLatin1Char('T'), Empresa, De, Ate);
    rel.CarregarDataset(*dia);
    rel.NovaSecao(QStringLiteral("Nota a nota"));
    rel.AddColuna(QStringLiteral("Nº"), QStringLiteral("NUMERO"), raCentro, QStringLiteral("inteiro"));
    rel.AddColuna(QStringLiteral("Emissão"), QStringLiteral("DATA_EMISSAO"), raCentro, QStringLiteral("data"));
    rel.AddColuna(QStringLiteral("Chave de acesso"), QStringLiteral("CHAVE"), raEsquerda);
    rel.AddColuna(QStringLiteral("Situação"), QStringLiteral("VIRTUAL_SITUACAO"), raEsquerda);
    rel.AddColuna(QStringLiteral("Total R$"), QStringLiteral("TOTAL"), raDireita, QStringLiteral("moeda"), true);
    auto nota = AbrirRelatorio(d_.Conexao, TDadosRelatorio::NotaANota, QStringLiteral("EMAIL"), QLatin1Char('T'), Empresa, De, Ate);
    rel.CarregarDataset(*nota);
    rel.NovaSecao(QStringLiteral("Por tipo de tributação"));
    rel.AddColuna(QStringLiteral("CST"), QStringLiteral("CST"), raCentro);
    rel.AddColuna(QStringLiteral("CSOSN"), QStringLiteral("CSOSN"), raCentro);
    rel.AddColuna(QStringLiteral("Total R$"), QStringLiteral("TOTAL"), raDireita, QStringLiteral("moeda"), true);
    auto trib = AbrirRelatorio(d_.Conexao, TDadosRelatorio::PorTributacao, QStringLiteral("EMAIL"), QLatin1Char('T'), Empresa, De, Ate);
    rel.CarregarDataset(*trib);
    // The HTML is laid out by Qt's text document and printed to A4 pages at 150 dots per inch; the
    // PDF is finished when the writer goes out of scope.
    QTextDocument doc;
    doc.setHtml(rel.MontaHtml());
    QPdfWriter pdf(a.PdfLista);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setResolution(150);
    doc.print(&pdf);
}

// Returns full paths sorted by name within each folder, and goes into subfolders only when asked.
// The test is on the ending "xml" in either case, without the dot. It takes whatever the folder
// holds, so files from an earlier close of the same month are listed too. A missing folder gives
// an empty list.
QStringList TFechamentoMesNFCe::ListarXmlDaPasta(const QString &pasta, bool recursivo)
{
    QStringList r;
    QDir dir(pasta);
    for (const QFileInfo &f : dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (f.isDir()) {
            if (recursivo)
                r << ListarXmlDaPasta(f.absoluteFilePath(), true);
        } else if (f.fileName().endsWith(QStringLiteral("xml"), Qt::CaseInsensitive)) {
            r << f.absoluteFilePath();
        }
    }
    return r;
}

// Packs the files into a new zip, replacing one of the same name. Entries carry only the file
// name, without folders. Adding a file merely registers it: libzip reads the contents at
// zip_close, so the files must stay in place until then. Each way out before the close discards
// the handle, which frees it without writing.
void TFechamentoMesNFCe::CompactarArquivos(const QString &zip, const QStringList &arquivos)
{
    QDir().mkpath(QFileInfo(zip).absolutePath());
    int erro = 0;
    zip_t *z = zip_open(QFile::encodeName(zip).constData(), ZIP_CREATE | ZIP_TRUNCATE, &erro);
    if (!z)
        throw std::runtime_error(QStringLiteral("Não foi possível criar %1 (erro %2).").arg(zip).arg(erro).toStdString());
    // Writing the zip (at its close) is the long part: a stop request cancels it, and the file
    // is not left half written.
    zip_register_cancel_callback_with_state(z, [](zip_t *, void *) { return parada::Pedida() ? 1 : 0; }, nullptr, nullptr);
    for (const QString &a : arquivos) {
        if (parada::Pedida()) {
            zip_discard(z);
            throw parada::TParadaPedida();
        }
        // Start 0 and length -1 mean the whole file.
        zip_source_t *fonte = zip_source_file(z, QFile::encodeName(a).constData(), 0, -1);
        if (!fonte) {
            zip_discard(z);
            throw std::runtime_error(QStringLiteral("Não foi possível ler %1.").arg(a).toStdString());
        }
        // With the overwrite flag, a second file of the same name from another folder replaces the
        // first entry instead of failing.
        const zip_int64_t i = zip_file_add(z, QFileInfo(a).fileName().toUtf8().constData(), fonte, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (i < 0) {
            // The archive takes ownership of the source only when the add succeeds; after a
            // failure it still has to be freed here, and after a success it must not be.
            zip_source_free(fonte);
            zip_discard(z);
            throw std::runtime_error(QStringLiteral("Não foi possível incluir %1 no zip.").arg(a).toStdString());
        }
        zip_set_file_compression(z, zip_uint64_t(i), ZIP_CM_DEFLATE, 0);
    }
    // A failed close leaves the archive open, so it still has to be discarded. The message is
    // copied first because its text belongs to the handle.
    if (zip_close(z) != 0) {
        const QString msg = QString::fromUtf8(zip_strerror(z));
        zip_discard(z);
        // A stop request makes zip_close fail through the callback, so it is told apart from a
        // real write error here: the file is removed and the stop is raised in place of the error
        // text.
        if (parada::Pedida()) {
            QFile::remove(zip);
            throw parada::TParadaPedida();
        }
        throw std::runtime_error(QStringLiteral("Não foi possível gravar %1: %2").arg(zip, msg).toStdString());
    }
}

// Runs gerar once for each index from 0 to quantas - 1 on a few threads and returns when all have
// ended. gerar must stand being called from several threads, while progresso is called only from
// the calling thread, which makes it fit for the screen. total is just passed on to progresso and
// may be larger than quantas.
void GerarEmParalelo(std::size_t quantas, const std::function<void(std::size_t)> &gerar,
                     const std::function<void(int, int)> &progresso, int total)
{
    std::atomic<std::size_t> proximo{0};
    std::atomic<int> feitas{0};
    std::atomic<bool> parar{false};
    std::mutex guarda;
    QString falha;
    auto trabalho = [&] {
        for (;;) {
            // Taking and advancing the index is one atomic step, so two threads cannot get the
            // same note. The test follows the step: the index may run past quantas, which does no
            // harm.
            const std::size_t i = proximo++;
            if (i >= quantas || parar || parada::Pedida())
                return;
            try {
                gerar(i);
            } catch (const std::exception &e) {
                std::lock_guard<std::mutex> l(guarda);
                // Only the first failure is kept. Threads in the middle of a note finish it, then
                // see the flag and take no other, so a few notes after the failed one may already
                // be written.
                if (falha.isEmpty())
                    falha = QString::fromUtf8(e.what());
                parar = true;
            }
            ++feitas;
        }
    };
    // At least one and at most four threads, and below never more than there are notes: 8 cores
    // and 3 notes give 3 threads, and 0 notes give none.
    const int nucleos = std::clamp(QThread::idealThreadCount(), 1, 4);
    std::vector<std::thread> trabalhadores;
    for (int t = 0; t < std::min<int>(nucleos, int(quantas)); ++t)
        trabalhadores.emplace_back(trabalho);
    // Leaves early on a failure or a stop, since the count would then not reach quantas. It looks
    // every 50 ms, so the last count may go unreported; Gerar makes one more call for that.
    while (feitas < int(quantas) && !parar && !parada::Pedida()) {
        if (progresso)
            progresso(feitas, total);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The threads use this function's local variables by reference, so they must all have ended
    // before it returns or raises. After the joins falha can be read without the lock.
    for (std::thread &t : trabalhadores)
        t.join();
    // A stop request ends the work between two notes.
    parada::Conferir();
    if (!falha.isEmpty())
        throw std::runtime_error(falha.toStdString());
}

// Closes the month: checks the period and the open receipts, loads the receipts, writes their
// files, makes the list, zips the folder and notes which imports still wait. The order matters:
// the checks come before any file is written, and the zip comes after the XML it packs. Returns
// the zipped XML paths; the PDF list is not among them.
QStringList TFechamentoMesNFCe::Gerar()
{
    // Long work on the screen thread: a stop request is seen between its steps.
    const parada::TTrabalhoLongo emAndamento;
    AguardandoConfirmacao.clear();
    if (!PeriodoDeUmMes(De, Ate))
        throw std::runtime_error("Período Inválido");
    if (TemNotasPendentesNoPeriodo(d_.Conexao, Empresa, De, Ate))
        throw std::runtime_error("Existem NFC-E com DUPLICIDADE, GRAVADO E/OU OFFLINE!\r\nNão é possível continuar!");
    // A full copy of what each receipt needs, so that the threads work from memory and the
    // connection stays with this thread.
    struct Nota { int numero; QString situacao, xml, can; Decimal fed, est, mun, imp; };
    std::vector<Nota> notas;
    {
        db::Query q(d_.Conexao);
        q.exec(QStringLiteral("SELECT NUMERO, SITUACAO, XML, XML_CANCELAMENTO, TRIB_FED, TRIB_EST, TRIB_MUN, TRIB_IMP FROM NFCE_MASTER "
                              "WHERE FKEMPRESA = :EMPRESA AND DATA_EMISSAO BETWEEN :DE AND :ATE AND SITUACAO IN ('T', 'C') ORDER BY NUMERO"),
               periodo(Empresa, De, Ate));
        while (q.next()) {
            // The stop is looked for before the first row and then every 256 rows, enough for a
            // long month without asking at each one.
            if (notas.size() % 256 == 0)
                parada::Conferir();
            notas.push_back({int(q.field(0).asInt()), q.field(1).asString(), q.field(2).asString(), q.field(3).asString(),
                             q.field(4).asDecimal(), q.field(5).asDecimal(), q.field(6).asDecimal(), q.field(7).asDecimal()});
        }
        d_.Conexao.commit();
    }
    // A receipt without XML stops the close there: the ones before it are written, then it fails.
    std::size_t limite = 0;
    while (limite < notas.size() && !notas[limite].xml.trimmed().isEmpty())
        ++limite;
    // The PDF and XML of each receipt are independent: they are written on every core the machine
    // has (at most 4), and the calling thread reports the progress.
    GerarEmParalelo(
        limite,
        [&](std::size_t i) {
            const Nota &n = notas[i];
            GerarPdfEXmlDaNota(n.numero, n.situacao, n.xml, n.can, n.fed, n.est, n.mun, n.imp);
        },
        Progresso, int(notas.size()));
    if (Progresso)
        Progresso(int(limite), int(notas.size()));
    // With five receipts and the third lacking XML, limite is 2: two are written above and this
    // call raises for the third, so neither the list nor the zip is made.
    if (limite < notas.size())
        GerarPdfEXmlDaNota(notas[limite].numero, notas[limite].situacao, notas[limite].xml, notas[limite].can, notas[limite].fed,
                           notas[limite].est, notas[limite].mun, notas[limite].imp);
    parada::Conferir();
    GerarPdfDaLista();
    parada::Conferir();
    const TArquivosFechamento a = Arquivos();
    // Read back from the folder instead of being built from the notes, which brings in the
    // cancellation files as well.
    const QStringList xmls = ListarXmlDaPasta(a.PastaXml);
    CompactarArquivos(a.Zip, xmls);
    // Kept in a member for the caller to show; receipts waiting here do not stop the close.
    AguardandoConfirmacao = ImportacoesPendentes(d_.Conexao, Empresa, De, Ate);
    TLog::Info(QStringLiteral("Fiscal"), QStringLiteral("fechamento do mês"),
               QStringLiteral("%1 notas, %2 arquivos em %3, %4 importadas aguardando a Sefaz")
                   .arg(notas.size()).arg(xmls.size()).arg(a.Zip).arg(AguardandoConfirmacao.size()));
    return xmls;
}

// Mails what Gerar left on disk, found again through the same Arquivos names, so the members must
// still hold the closed company and period. The address is trimmed and put in lower case before
// use.
void TFechamentoMesNFCe::EnviarEmailContador(const QString &email)
{
    const TArquivosFechamento a = Arquivos();
    TMensagemEmail m;
    QString fantasia = d_.Conexao.scalar(QStringLiteral("SELECT FANTASIA FROM EMPRESA WHERE CODIGO = :E"),
                                         {{QStringLiteral("E"), Empresa}}).toString();
    d_.Conexao.commit();
    m.NomeRemetente = fantasia;
    m.Para << email.trimmed().toLower();
    m.Assunto = a.Assunto;
    m.Corpo = QStringLiteral("SEGUE EM ANEXO ARQUIVOS DE NF-E");
    // A file that cannot be opened is left out and the message goes with the other one.
    for (const QString &arq : {a.Zip, a.PdfLista}) {
        QFile f(arq);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        m.Anexos.push_back({QFileInfo(arq).fileName(), f.readAll(),
                            arq.endsWith(QStringLiteral(".pdf")) ? QStringLiteral("application/pdf") : QStringLiteral("application/zip")});
    }
    TEnvioSMTP::Enviar(TEmailSMTP::Ler(d_.Conexao, Empresa), m);
}

// Gathers what the printed receipt needs from stored XML. The tax total becomes the sum of the
// three amounts given, and the cancelled mark comes from the caller, not from the XML. Unreadable
// XML gives no value instead of raising, which PdfDaNota turns into an empty path.
std::optional<dfe::DadosDanfe> DanfeDaNota(const QString &xml, bool cancelada, const Decimal &fed, const Decimal &est,
                                           const Decimal &mun)
{
    const auto lida = leNFe(xml.toUtf8());
    if (!lida)
        return std::nullopt;
    dfe::DadosDanfe dados;
    dados.documento = lida->documento;
    dados.documento.total.icms.vTotTrib = fed + est + mun;
    dados.chave = lida->chave;
    dados.protocolo = lida->protocolo;
    dados.dhAutorizacao = lida->dhRecbto;
    dados.cancelada = cancelada;
    return dados;
}

// Returns the path of the receipt's PDF, drawing it only when no file of that name is there yet. A
// blank folder means the system's temporary one. The path relies on gravaDanfeNFCePdf naming its
// file through nomeArquivoPdf as well.
QString PdfDaNota(const QString &pastaPdf, const QString &xml, bool cancelada, const Decimal &fed, const Decimal &est,
                  const Decimal &mun)
{
    const auto dados = DanfeDaNota(xml, cancelada, fed, est, mun);
    if (!dados)
        return QString();
    const QString pasta = barra(pastaPdf.isEmpty() ? QDir::tempPath() : pastaPdf);
    const QString pdf = pasta + dfe::nomeArquivoPdf(dados->chave);
    if (QFile::exists(pdf))
        return pdf;
    QDir().mkpath(pasta);
    dfe::gravaDanfeNFCePdf(*dados, pasta);
    return pdf;
}

// Fills the mail form for one receipt. Subject and text are set before the XML is looked at, so a
// receipt without XML, or with XML that cannot be read, still gives a usable form with no
// attachments.
TEmailNFCe PrepararEmailNFCe(const QString &pastaPdf, const TLinhaNFCe &l, const QString &xml)
{
    TEmailNFCe e;
    e.Para = l.Email.trimmed();
    e.Assunto = QStringLiteral("NFC-e nº %1").arg(l.Numero);
    e.Mensagem = QStringLiteral("SEGUE EM ANEXO XML E DANFE NFC-e nº %1").arg(l.Numero);
    if (xml.trimmed().isEmpty())
        return e;
    const QString pdf = PdfDaNota(pastaPdf, xml, l.Situacao.trimmed() == QLatin1String("C"), l.TribFed, l.TribEst, l.TribMun);
    if (!pdf.isEmpty()) {
        // The XML is put in the PDF's own folder, which may be the temporary one, and is listed
        // only once it has been opened for writing.
        const QString arquivoXml = QFileInfo(pdf).absolutePath() + QLatin1Char('/') + l.Chave.trimmed() + QStringLiteral("-nfe.xml");
        QFile f(arquivoXml);
        if (f.open(QIODevice::WriteOnly)) {
            f.write(xml.toUtf8());
            e.Anexos << arquivoXml;
        }
        e.Anexos << pdf;
    }
    return e;
}

QString MensagemWhatsAppNFCe(int numero)
{
    return QStringLiteral("Conforme solicitado, segue o DANFE da NFC-e número %1.").arg(numero);
}

// Builds the plain text of the technical details: the receipt's last known state, then its log
// with the newest event first. Missing values are written as marks such as "-" or "(nenhum)", so a
// line is not taken for a lost one.
QString TextoTecnico(db::Connection &c, const TLinhaNFCe &l)
{
    const QString igual(70, QLatin1Char('='));
    const QString nl = QStringLiteral("\r\n");
    QString t = QStringLiteral("NFCe selecionada\r\n") + igual + nl;
    t += QStringLiteral("Chave:        ") + l.Chave + nl;
    t += QStringLiteral("Situação:     ") + (l.Situacao.isEmpty() ? QStringLiteral("?") : l.Situacao) + nl;
    t += QStringLiteral("cStat:        ") + (l.TemCStat ? QString::number(l.UltimoCStat) : QStringLiteral("-")) + nl;
    t += QStringLiteral("Protocolo:    ") + (l.Protocolo.trimmed().isEmpty() ? QStringLiteral("(nenhum)") : l.Protocolo) + nl;
    t += QStringLiteral("Tentativas:   ") + (l.TemTentativas ? QString::number(l.Tentativas) : QString()) + nl;
    t += QStringLiteral("Última em:    ")
        + (l.UltimaTentativa.isValid() ? l.UltimaTentativa.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")) : QStringLiteral("(nunca)")) + nl;
    t += igual + nl + QStringLiteral("Última mensagem SEFAZ:") + nl + nl
        + (l.UltimoXMotivo.trimmed().isEmpty() ? QStringLiteral("(sem mensagem)") : l.UltimoXMotivo) + nl + nl;
    t += igual + nl + QStringLiteral("Histórico completo (LOG_NFCE)") + nl + igual + nl;
    try {
        db::Query q(c);
        q.exec(QStringLiteral("SELECT DATAHORA, EVENTO, CSTAT, TIPO_EMISSAO, XMOTIVO, MENSAGEM FROM LOG_NFCE WHERE FK_NFCE_MASTER = :C "
                              "ORDER BY DATAHORA DESC, CODIGO DESC"),
               {{QStringLiteral("C"), l.Codigo}});
        int n = 0;
        while (q.next()) {
            ++n;
            // The event name is padded to 14 characters so that what follows lines up in a
            // fixed-width font; a longer name is kept whole.
            t += QStringLiteral("[%1] %2").arg(q.field(0).asDateTime().toString(QStringLiteral("dd/MM hh:mm:ss")),
                                               q.field(1).asString().leftJustified(14, QLatin1Char(' ')));
            // Null and zero both mean there is no status to show.
            if (!q.field(2).isNull() && q.field(2).asInt() != 0)
                t += QStringLiteral(" cStat=%1").arg(q.field(2).asInt());
            if (!q.field(3).asString().trimmed().isEmpty())
                t += QStringLiteral(" (") + q.field(3).asString().trimmed() + QLatin1Char(')');
            if (!q.field(4).asString().isEmpty())
                t += nl + QStringLiteral("    ") + q.field(4).asString();
            if (!q.field(5).asString().isEmpty())
                t += nl + QStringLiteral("    ") + q.field(5).asString();
            t += nl;
        }
        c.commit();
        if (n == 0)
            t += nl + QStringLiteral("(nenhum evento registrado para esta NFCe)") + nl;
    } catch (const std::exception &e) {
        // A failure in the log does not cost the text gathered so far: the transaction is undone
        // and the reason is written in place of the history. The database's own error type is
        // asked for its message, and other errors give what().
        c.rollback();
        const auto *d = dynamic_cast<const db::Error *>(&e);
        t += nl + QStringLiteral("(erro carregando o histórico: ") + (d ? d->message() : QString::fromUtf8(e.what())) + QLatin1Char(')');
    }
    return t;
}

// Puts the last sweep and the wait for the next into words, on a cycle of 5 minutes. Whole minutes
// are counted: 3 min 50 s ago is 230 / 60 = 3, so "em ~2 min". From 5 minutes on nothing is left
// and the text becomes "a qualquer momento". An invalid date means no sweep yet.
void TextosVarredura(const QDateTime &ultima, const QDateTime &agora, QString &ultimaTexto, QString &proximaTexto)
{
    if (!ultima.isValid()) {
        ultimaTexto = QStringLiteral("nunca rodou ainda");
        proximaTexto = QStringLiteral("aguardando o primeiro ciclo");
        return;
    }
    ultimaTexto = ultima.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"));
    const qint64 minutos = ultima.secsTo(agora) / 60;
    const qint64 falta = 5 - minutos;
    proximaTexto = falta > 0 ? QStringLiteral("em ~%1 min").arg(falta) : QStringLiteral("a qualquer momento");
}

// The sweep leaves a TICK_INI event in the log, and the newest one is its last run. No such event
// and a failed query both give an invalid date, which TextosVarredura words as never run; the
// failure is told apart only in the log.
QDateTime UltimaVarredura(db::Connection &c)
{
    try {
        const QVariant v = c.scalar(QStringLiteral("SELECT MAX(DATAHORA) FROM LOG_NFCE WHERE EVENTO = 'TICK_INI'"));
        c.commit();
        return v.isNull() ? QDateTime() : v.toDateTime();
    } catch (const std::exception &e) {
        c.rollback();
        TLog::Erro(QStringLiteral("Fiscal"), QStringLiteral("detalhes técnicos"), QStringLiteral("última varredura: ") + QString::fromUtf8(e.what()));
        return QDateTime();
    }
}

// The queue counts as on unless the setting clearly says otherwise: no CONFIG row, null, blank,
// "S" or " s " all give true, and "N" gives false. A read error also gives true, with a warning in
// the log.
bool LerFilaLigada(db::Connection &c)
{
    try {
        db::Query q(c);
        q.exec(QStringLiteral("SELECT COALESCE(AUTO_RETRY_NFCE, 'S') FROM CONFIG"));
        // The test for a missing row comes first, so the field is not read when there is none.
        const bool ligada = !q.next() || q.field(0).asString().trimmed().toUpper() == QLatin1String("S")
                            || q.field(0).asString().trimmed().isEmpty();
        q.close();
        c.commit();
        return ligada;
    } catch (const std::exception &e) {
        c.rollback();
        TLog::Aviso(QStringLiteral("Fiscal"), QStringLiteral("detalhes técnicos"),
                    QStringLiteral("AUTO_RETRY_NFCE ilegivel: ") + QString::fromUtf8(e.what()));
        return true;
    }
}

// Stores "S" or "N", the values LerFilaLigada understands. The update has no condition, so it sets
// every row of CONFIG. Errors go on to the caller, and the log line is written only after the
// commit.
void GravarFilaLigada(db::Connection &c, bool ligada)
{
    c.execute(QStringLiteral("UPDATE CONFIG SET AUTO_RETRY_NFCE = :V"), {{QStringLiteral("V"), ligada ? QStringLiteral("S") : QStringLiteral("N")}});
    c.commit();
    TLog::Info(QStringLiteral("Fiscal"), QStringLiteral("fila de retransmissão"), ligada ? QStringLiteral("LIGADA") : QStringLiteral("DESLIGADA"));
}

} // namespace nfce
