// A host to try the MDF-e layer by hand: a scratch database with a company in São Paulo, a
// carrier and its driver, a vehicle with four trailers, recipients in two municipalities, three
// transmitted CT-e and manifests of them, and the fake tax authority on 127.0.0.1.
//   mdfe_vitrine --editor   the MDF-e editor on a new manifest
//   mdfe_vitrine [folder]   a window whose buttons build, sign and send the manifests and their
//                           events to the fake, showing each answer with the stored row and the
//                           files written (the DAMDFE PDF and the XML files go into folder).
#include "base/log/Log.h"
#include "core/access/Sinais.h"
#include "core/data/Dados.h"
#include "dfe/Chave.h"
#include "dfe/DamdfeMDFe.h"
#include "dfe/MDFe.h"
#include "fakes/CertificadosTeste.h"
#include "fakes/FakeSefaz.h"
#include "fiscal/transport/mdfe/DmMDFe.h"
#include "fiscal/transport/mdfe/TransmissaoMDFe.h"
#include "fiscal/transport/mdfe/ui/FrmCadMDFe.h"
#include "platform/reports/ui/ImpressaoRelatorio.h"
#include "tests/support/BancoTeste.h"
#include "ui/Dialogo.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// Takes the number as text so that an amount such as "3000.00" never passes through a double and
// keeps its exact digits.
QVariant dec(const char *s) { return QVariant::fromValue(db::Decimal::fromString(QString::fromLatin1(s))); }

// Gathers the column and value pairs in a hash before handing them to InserirMinimo, so their
// order does not matter and a column listed twice keeps its last value. It does not commit:
// preparaBanco commits once for all the rows.
void ins(db::Connection &c, const char *tabela, std::initializer_list<std::pair<const char *, QVariant>> v)
{
    QVariantHash h;
    for (const auto &[k, x] : v)
        h.insert(QString::fromLatin1(k), x);
    teste::InserirMinimo(c, QString::fromLatin1(tabela), h, QStringLiteral("X"));
}

// Builds the same key each time for the same number, because only numero varies. CTE_MASTER and
// MDFE_DETALHE rely on this: they are filled in different functions and must hold equal keys for
// document 1, 2 or 3. Changing any fixed part here changes both sides together.
QString chaveCTe(int numero)
{
    dfe::PartesChave p;
    p.cUF = 35;
    p.ano = 26;
    p.mes = 12;
    p.cnpj = fakes::certificadosTeste().cnpj;
    p.modelo = 57;
    p.serie = 1;
    p.numero = numero;
    p.cNF = QStringLiteral("31415926");
    return dfe::montaChave(p);
}

// Inserts one open manifest with its documents and complements, parents before children. The
// master points at carrier 5, driver 7, plate ABC1D23 and recipients 1 to 3, so preparaBanco has
// to insert those first. The single complement rows reuse codigo as their own code, which keeps
// them distinct between manifests. The caller commits.
void manifesto(db::Connection &c, int codigo)
{
    ins(c, "MDFE_MASTER",
        {{"CODIGO", codigo}, {"FK_EMPRESA", 1}, {"NUMERO_MDFE", codigo}, {"SERIE", 1}, {"SITUACAO", QStringLiteral("A")},
         {"TIPO_MDFE", QStringLiteral("CTE")}, {"TIPO", QStringLiteral("ETC")}, {"MODAL", 1}, {"FK_TRANSPORTADOR", 5}, {"FK_MOTORISTA", 7},
         {"PLACA", QStringLiteral("ABC1D23")}, {"CARGA_PROPRIA", QStringLiteral("N")}, {"UF_INICIO", QStringLiteral("SP")},
         {"UF_FIM", QStringLiteral("RJ")}, {"ID_ORIGEM", 3550308}, {"ID_DESTINO", 3304557}, {"ID_MUNICIPIO", QStringLiteral("0")},
         {"UNIDADE_CARGA", QStringLiteral("1")}, {"QTD_CARGA", dec("1500")}, {"VALOR_CARGA", dec("25000.00")}, {"QTD_CTE", 3},
         {"PRODUTO_PREDOMINANTE", QStringLiteral("CARGA GERAL")}, {"TIPO_CARGA", 4}, {"CNPJ_RESPONSAVEL", QStringLiteral("55666777000188")},
         {"DATA", QDate::currentDate()}});
    // The codes are codigo * 10 + i, so manifest 2 gets rows 21, 22 and 23 and manifests never
    // collide while there are fewer than ten documents in each. The loop count must agree with
    // QTD_CTE, and the three weights of 500 make the QTD_CARGA of 1500.
    for (int i = 1; i <= 3; ++i)
        ins(c, "MDFE_DETALHE", {{"CODIGO", codigo * 10 + i}, {"FK_MDFE_MASTER", codigo}, {"CHAVE", chaveCTe(i)}, {"NUMERO", i},
                                {"FK_DESTINATARIO", i}, {"VALOR", dec("8000")}, {"PESO", dec("500")}});
    ins(c, "MDFE_CIOT", {{"CODIGO", codigo}, {"FK_MDFE_MASTER", codigo}, {"CIOT", QStringLiteral("123456789012")},
                         {"CNPJCPF", QStringLiteral("44555666000177")}});
    ins(c, "MDFE_LACRES", {{"CODIGO", codigo}, {"FK_MDFE_MASTER", codigo}, {"TIPO", 0}, {"N_LACRE", QStringLiteral("LACRE%1").arg(codigo)}});
    ins(c, "MDFE_PAGTO", {{"CODIGO", codigo}, {"FK_MDFE_MASTER", codigo}, {"X_NOME", QStringLiteral("TRANSPORTADORA PARCEIRA")},
                          {"CPF_CNPJ", QStringLiteral("44555666000177")}, {"V_CONTRATO", dec("3000.00")}, {"IND_PAG", 0}});
    // FK_MDFE_PAGTO can take codigo only because the payment above was inserted with that same
    // code. The one component carries the whole V_CONTRATO, 3000.00; a change to either amount
    // needs the other changed too.
    ins(c, "MDFE_PAGTO_COMP", {{"CODIGO", codigo}, {"FK_MDFE_PAGTO", codigo}, {"TP_COMP", 3}, {"V_COMP", dec("3000.00")},
                               {"X_COMP", QStringLiteral("FRETE")}});
    ins(c, "MDFE_PAGTO_BANCO", {{"CODIGO", codigo}, {"FK_MDFE_PAGTO", codigo}, {"PIX", QStringLiteral("pix@parceiro.com.br")}});
}

// Empties the tables and fills them again with fixed codes, so it can run on a database that
// already holds these rows. The deletes have no condition except for CIDADE, which makes this fit
// for a scratch database only.
void preparaBanco(db::Connection &c)
{
    const auto &t = fakes::certificadosTeste();
    // The order matters: tables that point at others come first, for example MDFE_PAGTO_COMP, then
    // MDFE_PAGTO, then MDFE_MASTER. A new child table belongs before its parent. The names are
    // joined into the SQL because a table name cannot be a bound parameter.
    for (const char *x : {"MDFE_EVENTOS", "MDFE_PAGTO_BANCO", "MDFE_PAGTO_COMP", "MDFE_PAGTO", "MDFE_LOTACAO", "MDFE_LACRES",
                          "MDFE_VALE_PEDAGIO", "MDFE_CIOT", "MDFE_AVERBACAO", "MDFE_SEGURADORA", "MDFE_PERCURSO", "MDFE_DETALHE",
                          "MDFE_MASTER", "CTE_DESTINATARIO", "CTE_MASTER", "VEICULOS_REBOQUE", "VEICULOS_CAVALO",
                          "TRANSPORTADORA_MOTORISTA", "TRANSPORTADORA", "VENDAS_PARAMETROS", "EMPRESA"})
        c.execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(x)));
    // Only the three cities inserted below are removed; other rows of CIDADE stay.
    c.execute(QStringLiteral("DELETE FROM CIDADE WHERE CODIGO IN (3550308, 3509502, 3304557)"));
    ins(c, "CIDADE", {{"CODIGO", 3550308}, {"DESCRICAO", QStringLiteral("SAO PAULO")}, {"UF", QStringLiteral("SP")}});
    ins(c, "CIDADE", {{"CODIGO", 3509502}, {"DESCRICAO", QStringLiteral("CAMPINAS")}, {"UF", QStringLiteral("SP")}});
    ins(c, "CIDADE", {{"CODIGO", 3304557}, {"DESCRICAO", QStringLiteral("RIO DE JANEIRO")}, {"UF", QStringLiteral("RJ")}});
    // The CNPJ is the test certificate's, the same one that chaveCTe puts in the keys and that
    // eventos sends, so issuer, keys and signing certificate agree. Code 1 is also the idEmpresa
    // that main sets.
    ins(c, "EMPRESA", {{"CODIGO", 1}, {"RAZAO", QStringLiteral("TRANSPORTES VITRINE LTDA")}, {"FANTASIA", QStringLiteral("VITRINE")},
                       {"CNPJ", t.cnpj}, {"IE", QStringLiteral("110.042.490.114")}, {"ENDERECO", QStringLiteral("AV PAULISTA")},
                       {"NUMERO", QStringLiteral("1000")}, {"BAIRRO", QStringLiteral("BELA VISTA")}, {"ID_CIDADE", 3550308},
                       {"CIDADE", QStringLiteral("SAO PAULO")}, {"CEP", QStringLiteral("01310100")}, {"UF", QStringLiteral("SP")},
                       {"ID_UF", 35}, {"FONE", QStringLiteral("(11) 3333-4444")}});
    ins(c, "VENDAS_PARAMETROS", {{"EMPRESA", 1}, {"AMBIENTE", 1}, {"UF", QStringLiteral("SP")}, {"MDFE_VERSAO", 1}, {"MDFE_SERIE", 1}});
    ins(c, "TRANSPORTADORA", {{"CODIGO", 5}, {"NOME", QStringLiteral("TRANSPORTADORA PARCEIRA")}, {"CNPJ", QStringLiteral("44555666000177")},
                              {"IE", QStringLiteral("123456789110")}, {"UF", QStringLiteral("SP")}, {"EMPRESA", 1}});
    ins(c, "TRANSPORTADORA_MOTORISTA", {{"CODIGO", 7}, {"FK_TRANSPORTADORA", 5}, {"NOME", QStringLiteral("JOAO MOTORISTA")},
                                        {"CPF", QStringLiteral("12345678909")}});
    ins(c, "VEICULOS_CAVALO", {{"PLACA", QStringLiteral("ABC1D23")}, {"DESCRICAO", QStringLiteral("CAVALO SCANIA")}, {"UF", QStringLiteral("SP")},
                               {"RENAVAM", QStringLiteral("123456789")}, {"RNTC", QStringLiteral("12345678")}, {"TIPO", 3},
                               {"CARROCERIA", 2}, {"TARA", dec("8000")}, {"PESO", dec("30000")}, {"ATIVO", QStringLiteral("S")}});
    // Gives plates REB1A00 to REB4A00, all tied to the tractor by PLACA_CAVALO, which must match
    // the plate used in VEICULOS_CAVALO and in manifesto.
    for (int i = 1; i <= 4; ++i)
        ins(c, "VEICULOS_REBOQUE", {{"CODIGO", i}, {"PLACA_CAVALO", QStringLiteral("ABC1D23")}, {"PLACA", QStringLiteral("REB%1A00").arg(i)},
                                    {"UF", QStringLiteral("SP")}, {"RNTC", QStringLiteral("87654321")}, {"CARROCERIA", 1},
                                    {"TARA", dec("5000")}, {"PESO", dec("20000")}});
    // This array and the next are read in parallel at i - 1, so both need one entry for each
    // recipient of the loop: 1 and 2 are in Campinas, 3 is in Rio de Janeiro.
    const char *cidades[] = {"CAMPINAS", "CAMPINAS", "RIO DE JANEIRO"};
    const int codigos[] = {3509502, 3509502, 3304557};
    for (int i = 1; i <= 3; ++i) {
        // The number is padded to two digits to keep the CNPJ at 14: for i = 1, "5566677700" +
        // "01" + "88" gives 55666777000188, which is also the CNPJ_RESPONSAVEL of the manifests.
        ins(c, "CTE_DESTINATARIO", {{"CODIGO", i}, {"NOME", QStringLiteral("DESTINATARIO %1").arg(i)}, {"ID_CIDADE", codigos[i - 1]},
                                    {"CIDADE", QString::fromLatin1(cidades[i - 1])}, {"CNPJ", QStringLiteral("5566677700%1").arg(i, 2, 10, QChar(u'0')) + QStringLiteral("88")}});
        // UFFIM is derived from the city code: 3304557 gives RJ, the Campinas code gives SP. The
        // recipient, code and key follow i, as in the rows that manifesto writes for each
        // document.
        ins(c, "CTE_MASTER", {{"CODIGO", i}, {"FKEMPRESA", 1}, {"NUMERO", i}, {"SERIE", 1}, {"MODELO", 57}, {"SITUACAO", QStringLiteral("T")},
                              {"CHAVE", chaveCTe(i)}, {"DATA", QDate::currentDate()}, {"FKTRANSPORTADOR", 5},
                              {"UFINI", QStringLiteral("SP")}, {"CODMUNINI", 3550308}, {"UFFIM", codigos[i - 1] == 3304557 ? QStringLiteral("RJ") : QStringLiteral("SP")},
                              {"CODMUNFIM", codigos[i - 1]}, {"FK_DESTINATARIO", i}, {"VALOR_CARGA", dec("8000.00")}, {"QTD", dec("500")}});
    }
    // Comes last because the manifests refer to the rows above. The buttons count on all four: 1
    // to 3 for the transmissions, 1 and 4 for the events, 1 for the DAMDFE.
    for (int m = 1; m <= 4; ++m)
        manifesto(c, m);
    c.commit();
}

// Window whose buttons drive TTransmissaoMDFe and TDmMDFe against the fake and write what happened
// to a log. It owns none of the objects it gets by reference, so main must keep them alive longer
// than the window. The work runs in the click handler itself, so the window does not respond while
// an answer is awaited.
class Vitrine : public QWidget {
public:
    Vitrine(TDados &dados, TDmMDFe &dm, fakes::FakeSefaz &fake, const QString &saida)
        : d_(dados), dm_(dm), fake_(fake), saida_(saida), tr_(dm, dados)
    {
        setWindowTitle(QStringLiteral("MDF-e - vitrine"));
        auto *v = new QVBoxLayout(this);
        auto *botoes = new QHBoxLayout;
        auto botao = [&](const QString &t, std::function<void()> f) {
            auto *b = new QPushButton(t, this);
            botoes->addWidget(b);
            // The action is captured by copy, since the handler outlives the constructor. An
            // exception must not escape into Qt's event loop, so it ends here as an ERRO line and
            // the other buttons stay usable.
            connect(b, &QPushButton::clicked, this, [this, f] {
                try {
                    f();
                } catch (const std::exception &e) {
                    escreve(QStringLiteral("ERRO: ") + QString::fromUtf8(e.what()));
                }
            });
        };
        botao(QStringLiteral("1 Autorizar"), [this] { transmite(1, fakes::FakeSefaz::Falha::Nenhuma); });
        botao(QStringLiteral("2 Recusa 686"), [this] { transmite(2, fakes::FakeSefaz::Falha::Rejeita); });
        // The fake is set to delay 4000 ms while the client waits 3000 ms, both in main, so the
        // answer comes too late. Consultar then asks by the manifest's code what became of it,
        // which is how a lost answer is settled.
        botao(QStringLiteral("3 Sem resposta"), [this] {
            transmite(3, fakes::FakeSefaz::Falha::DemoraDepoisDeGravar);
            const auto r = tr_.Consultar(3);
            escreve(QStringLiteral("Consulta da chave: %1 - %2").arg(r.cStat).arg(r.xMotivo));
        });
        botao(QStringLiteral("4 Eventos"), [this] { eventos(); });
        botao(QStringLiteral("5 DAMDFE"), [this] { damdfe(); });
        v->addLayout(botoes);
        log_ = new QPlainTextEdit(this);
        log_->setReadOnly(true);
        QFont f(QStringLiteral("Monospace"));
        f.setPointSize(8);
        log_->setFont(f);
        v->addWidget(log_);
        resize(1260, 780);
    }

private:
    // Writes to the window and to standard output, flushing each line so that it shows at once
    // even through a pipe. It uses log_, which the constructor creates after the buttons; that
    // holds because clicks arrive only once the event loop runs.
    void escreve(const QString &t)
    {
        log_->appendPlainText(t);
        std::printf("%s\n", t.toUtf8().constData());
        std::fflush(stdout);
    }
    // Reads the row back from the database instead of trusting the answer in memory, so the log
    // shows what was really stored. For the XML it gives only the length. A code without a row
    // writes nothing. The query is closed before the commit that ends the read.
    void linha(int codigo)
    {
        db::Query q(d_.Conexao);
        q.exec(QStringLiteral("SELECT CODIGO, NUMERO_MDFE, SITUACAO, CHAVE, PROTOCOLO, DATA_EMISSAO, CHAR_LENGTH(XML) FROM MDFE_MASTER "
                              "WHERE CODIGO = :C"),
               {{QStringLiteral("C"), codigo}});
        // All values go in one arg call, which replaces the markers in a single pass; a percent
        // sign inside a value is then not taken for a marker.
        if (q.next())
            escreve(QStringLiteral("  MDFE_MASTER: codigo=%1 numero=%2 situacao=%3 (%4) chave=%5 protocolo=%6 emissao=%7 xml=%8 caracteres")
                        .arg(q.field(0).asString(), q.field(1).asString(), q.field(2).asString(),
                             RotuloSituacaoMDFe(q.field(2).asString()), q.field(3).asString(), q.field(4).asString(),
                             q.field(5).asString(), q.field(6).asString()));
        q.close();
        d_.Conexao.commit();
    }
    // Without a folder on the command line nothing is written. A file of the same name from an
    // earlier click is replaced.
    void grava(const QString &nome, const QByteArray &xml)
    {
        if (saida_.isEmpty())
            return;
        QFile f(QDir(saida_).filePath(nome));
        if (f.open(QIODevice::WriteOnly))
            f.write(xml);
        escreve(QStringLiteral("  arquivo: ") + f.fileName());
    }
    // Arms the fake first, because the failure applies to its next answer, then transmits and logs
    // the answer, the row and the XML. Nenhuma arms nothing.
    void transmite(int codigo, fakes::FakeSefaz::Falha falha)
    {
        escreve(QStringLiteral("== Transmitir o MDF-e %1").arg(codigo));
        // The refusal is staged and does not come from the data: manifest 2 has its MDFE_CIOT row
        // like the others. This failure needs the code and reason to be returned, unlike the
        // others.
        if (falha == fakes::FakeSefaz::Falha::Rejeita)
            fake_.proximaFalha(falha, 686, QStringLiteral("Rejeição: Tipo de transportador ETC exige informações do CIOT"));
        else if (falha != fakes::FakeSefaz::Falha::Nenhuma)
            fake_.proximaFalha(falha);
        const auto r = tr_.Transmitir(codigo);
        escreve(QStringLiteral("  resposta: %1 | %2").arg(r.cStat).arg(r.Mensagem()));
        if (!r.xMotivo.isEmpty())
            escreve(QStringLiteral("  Motivo: ") + r.xMotivo);
        linha(codigo);
        // Keeps the processed XML when there is one, otherwise the XML as sent, so a refused or
        // unanswered manifest can still be examined.
        grava(QStringLiteral("mdfe%1.xml").arg(codigo), r.processado.isEmpty() ? r.enviado : r.processado);
    }
    // Runs one event and logs its outcome. The action returns only whether it was sent, so code,
    // reason and protocol are read from dm_ right after it, before another call replaces them. The
    // action is called before this returns, which is why callers may capture locals by reference.
    void evento(const char *nome, const std::function<bool()> &f)
    {
        const bool ok = f();
        const auto &r = dm_.UltimaResposta();
        // The markers are filled in steps: the first arg takes %1 and %2, the second %3, the last
        // %4 and %5. The reason and protocol go last and together, so text from the answer cannot
        // disturb other markers.
        escreve(QStringLiteral("== %1: enviado=%2 cStat=%3 %4 protocolo=%5")
                    .arg(QString::fromLatin1(nome), ok ? QStringLiteral("sim") : QStringLiteral("não"))
                    .arg(r.cStat)
                    .arg(r.xMotivo, r.nProt));
        db::Query q(d_.Conexao);
        // Takes the highest CODIGO of the whole table, with no filter by manifest or event type.
        q.exec(QStringLiteral("SELECT FIRST 1 CODIGO, FK_MDFE_MASTER, TIPO_EVENTO, N_SEQ_EVENTO, CSTAT, X_MOTIVO, N_PROT, USUARIO "
                              "FROM MDFE_EVENTOS ORDER BY CODIGO DESC"));
        if (q.next())
            escreve(QStringLiteral("  MDFE_EVENTOS: codigo=%1 mdfe=%2 tipo=%3 seq=%4 cstat=%5 motivo=%6 protocolo=%7 usuario=%8")
                        .arg(q.field(0).asString(), q.field(1).asString(), q.field(2).asString(), q.field(3).asString(),
                             q.field(4).asString(), q.field(5).asString(), q.field(6).asString(), q.field(7).asString()));
        q.close();
        d_.Conexao.commit();
        grava(QString::fromLatin1(nome) + QStringLiteral(".xml"), r.enviado);
    }
    // Returns the first value as text, empty for NULL. It commits after reading, which would also
    // commit pending changes on the shared connection, so call it only between finished steps.
    QString valor(const QString &sql)
    {
        const QString v = d_.Conexao.scalar(sql).toString();
        d_.Conexao.commit();
        return v;
    }
    // Makes sure manifests 1 and 4 are authorized, as the events need their key and protocol, then
    // sends the events in an order that matters: driver, documents and payment go to manifest 1
    // while it is open, and closing it comes after them. Cancellation uses manifest 4 because 1 is
    // closed by then.
    void eventos()
    {
        if (valor(QStringLiteral("SELECT SITUACAO FROM MDFE_MASTER WHERE CODIGO = 1")) != u"T")
            transmite(1, fakes::FakeSefaz::Falha::Nenhuma);
        if (valor(QStringLiteral("SELECT SITUACAO FROM MDFE_MASTER WHERE CODIGO = 4")) != u"T")
            transmite(4, fakes::FakeSefaz::Falha::Nenhuma);
        const QString k1 = valor(QStringLiteral("SELECT CHAVE FROM MDFE_MASTER WHERE CODIGO = 1"));
        const QString p1 = valor(QStringLiteral("SELECT PROTOCOLO FROM MDFE_MASTER WHERE CODIGO = 1"));
        const QString k4 = valor(QStringLiteral("SELECT CHAVE FROM MDFE_MASTER WHERE CODIGO = 4"));
        const QString p4 = valor(QStringLiteral("SELECT PROTOCOLO FROM MDFE_MASTER WHERE CODIGO = 4"));
        const QString cnpj = fakes::certificadosTeste().cnpj;
        evento("condutor", [&] { return dm_.EnviarInclusaoCondutor(k1, cnpj, QStringLiteral("MARIA CONDUTORA"), QStringLiteral("98765432100"), 2); });
        // Sends two NF-e keys that differ only in number, 101 and 102. The first key must be built
        // before numero changes, since the same parts are reused.
        evento("incdfe", [&] {
            dfe::PartesChave p;
            p.cUF = 35; p.ano = 26; p.mes = 12; p.cnpj = cnpj; p.modelo = 55; p.serie = 1; p.cNF = QStringLiteral("27182818");
            p.numero = 101;
            const QString a = dfe::montaChave(p);
            p.numero = 102;
            return dm_.EnviarInclusaoDFe(k1, cnpj, {a, dfe::montaChave(p)}, 1, 3);
        });
        TMDFePagtoEvento pg;
        pg.xNome = QStringLiteral("TRANSPORTADORA PARCEIRA");
        pg.CPFCNPJ = QStringLiteral("44555666000177");
        pg.vContrato = db::Decimal::fromString(QStringLiteral("3000.00"));
        pg.comp = {{3, db::Decimal::fromString(QStringLiteral("3000.00")), QStringLiteral("FRETE")}};
        pg.PIX = QStringLiteral("pix@parceiro.com.br");
        evento("pagto", [&] { return dm_.EnviarPagtoOperacao(k1, cnpj, pg, 4); });
        evento("altpagto", [&] { return dm_.EnviarAlteracaoPagto(k1, cnpj, pg, 5); });
        // State 33 and city 3304557 are Rio de Janeiro, the same end of the journey that manifesto
        // stores in UF_FIM and ID_DESTINO.
        evento("enc", [&] { return dm_.EnviarEncerramento(k1, p1, cnpj, 33, 3304557); });
        linha(1);
        evento("canc", [&] { return dm_.EnviarCancelamento(k4, p4, QStringLiteral("DESISTENCIA DO TRANSPORTE"), cnpj); });
        linha(4);
        // Called outside evento because the point here is the exception: its message is logged
        // under its own label instead of as the button's ERRO. A normal return logs nothing.
        try {
            dm_.EnviarCancelEncerramento(k1, p1, QStringLiteral("ENCERRADO POR ENGANO"), cnpj);
        } catch (const std::exception &e) {
            escreve(QStringLiteral("== 110113: ") + QString::fromUtf8(e.what()));
        }
    }
    // Transmits manifest 1 only if it is still open, then prints from the stored XML. XML and
    // situation are read after that step because the transmission changes them. The closed and
    // cancelled marks come from the situation column, not from the XML.
    void damdfe()
    {
        if (valor(QStringLiteral("SELECT SITUACAO FROM MDFE_MASTER WHERE CODIGO = 1")) == u"A")
            transmite(1, fakes::FakeSefaz::Falha::Nenhuma);
        const QByteArray xml = valor(QStringLiteral("SELECT XML FROM MDFE_MASTER WHERE CODIGO = 1")).toUtf8();
        const QString sit = valor(QStringLiteral("SELECT SITUACAO FROM MDFE_MASTER WHERE CODIGO = 1"));
        dfe::mdfe::OpcoesDamdfe o;
        o.pastaRelatorios = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Relatorio"));
        o.encerrado = sit == u"E";
        o.cancelado = sit == u"C";
        o.sistema = dm_.ConfiguraMDFe().Sistema;
        // The folder is committed to the parameters before GravarPdf is called, since the path is
        // not among its arguments. The update has no condition and relies on preparaBanco leaving
        // a single parameters row. Without a folder only the preview below is shown.
        if (!saida_.isEmpty()) {
            d_.Conexao.execute(QStringLiteral("UPDATE VENDAS_PARAMETROS SET MDFE_PATH_PDF = :P"), {{QStringLiteral("P"), saida_}});
            d_.Conexao.commit();
            escreve(QStringLiteral("  PDF: ") + tr_.GravarPdf(1, o.pastaRelatorios));
        }
        dfe::mdfe::relatorioDamdfe(dfe::mdfe::leMDFe(xml), o).visualizar(this, QStringLiteral("DAMDFE"));
    }

    TDados &d_;
    TDmMDFe &dm_;
    fakes::FakeSefaz &fake_;
    QString saida_;
    TTransmissaoMDFe tr_;
    QPlainTextEdit *log_ = nullptr;
};

} // namespace

// Prepares database, fake and data module the same way for both modes, then opens one window. The
// order of declaration is also a lifetime rule: the windows come last, so they are destroyed
// before the objects they refer to.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Only the first argument can be the folder, and not if it starts with a dash: "saida" becomes
    // an absolute path, while "--editor" leaves it empty and no files are written.
    const QString saida = args.size() > 1 && !args[1].startsWith(u'-') ? QDir(args[1]).absolutePath() : QString();
    if (!saida.isEmpty())
        QDir().mkpath(saida);
    const QString pasta = teste::PastaPrograma(QStringLiteral("mdfe_vitrine"));
    TLog::DefinirPastaPrograma(pasta);
    dfe::mdfe::defineDiretorioSchemasMDFe(QStringLiteral(VAREJO_SCHEMAS_MDFE));
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("mdfe_vitrine"));
    TDados dados;
    dados.Conexao.open(banco.params());
    dados.idEmpresa = 1;
    dados.idUsuario = 1;
    preparaBanco(dados.Conexao);
    // The handler keeps a reference to dados, which lives until main returns.
    TEncerramentoPorSinal::Instalar([&dados](int sinal) { EncerrarPorSinal(sinal, &dados, nullptr); });
    fakes::FakeSefaz fake;
    fake.atendeMDFe(dfe::Ambiente::Homologacao);
    const auto &t = fakes::certificadosTeste();
    dfe::Certificado cert = dfe::CertificadoA1::carregaPfx(t.clientePfx, t.senhaPfx);
    TDmMDFe dm(dados);
    // A function, not a fixed value: the settings are built on each call, from cert and t by
    // reference, so both must outlive dm. The test CA is given as the bundle because the fake's
    // certificate is not issued by a public authority.
    dm.Transporte = [&]() {
        dfe::ConfigSefaz s;
        s.certificado = cert;
        s.caBundle = t.caPem;
        return s;
    };
    // Must stay below the fake's delay on the next line: 3000 against 4000 ms is what makes the
    // no-answer case time out. Raising the limit past the delay would turn it into a slow success.
    dm.TempoLimiteMs = 3000;
    fake.defineDemoraMs(4000);
    relatorio::InstalarImpressaoDeRelatorios();
    TJanelaDialogo::Instalar();
    if (args.contains(QStringLiteral("--editor"))) {
        // the editor on a new manifest (the MDF-e list opens it with F2 Novo)
        TfrmCadMDFe f(dados, dm, -1);
        f.show();
        return app.exec();
    }
    Vitrine v(dados, dm, fake, saida);
    v.show();
    return app.exec();
}
