// A hand tool to try the road CT-e's documents against the fake tax authority:
//   cte_vitrine [folder]
// Makes a scratch database (a company in Sao Paulo, CRT 3; a sender, a recipient in Minas Gerais,
// a vehicle with a trailer and a carrier), builds CT-e number 150 of series 1 through MontarCTe,
// transmits it to the fake authority on 127.0.0.1 and prints each answer and the stored files:
// authorised (the cteProc and the DACTE written); refused with its cStat; an answer lost after
// the authority recorded it, then the key's query answering 100; HTTP 500. The folder (a temporary
// one when omitted) receives the CT-e folders (Enviadas, PDF) and stays for a look.

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "dfe/Assinador.h"
#include "dfe/Certificado.h"
#include "dfe/Chave.h"
#include "dfe/ClienteSefaz.h"
#include "dfe/CTe.h"
#include "dfe/Dacte.h"
#include "fiscal/transport/cte/CTeRodoviario.h"
#include "fiscal/transport/cte/TransmissaoCTe.h"
#include "platform/db/Database.h"
#include "tests/fakes/CertificadosTeste.h"
#include "tests/fakes/FakeSefaz.h"
#include "tests/support/BancoTeste.h"

#include <QDir>
#include <QDirIterator>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdio>

using db::Decimal;

namespace {

// Nothing is asserted here: each step prints what happened, to be read by eye. main opens the
// database, cadastros fills it, and every scenario then inserts its own CT-e with novoCTe, sends
// it with TransmitirCTe and prints the stored row with mostraLinha. One fake authority and one
// client serve all the scenarios, so what the authority has recorded stays from one to the next. A
// failure has to be set on the fake before the transmission it is meant for.
void linha(const QString &s) { std::printf("%s\n", qPrintable(s)); }
// Builds the decimal from text, so a quantity such as 1250.5 does not pass through a binary
// floating-point number.
QVariant dec(const char *s) { return QVariant::fromValue(Decimal::fromString(QString::fromLatin1(s))); }

// Seeds the records that novoCTe refers to by fixed keys: sender 1, recipient 1, carrier 1 and the
// vehicle's plate. Changing a key here means changing it there.
void cadastros(TDados &d, const QString &pasta)
{
    db::Connection &c = d.Conexao;
    // The CNPJ is taken from the test certificate, so the company that issues the CT-e is the one
    // whose certificate signs it.
    teste::InserirMinimo(c, QStringLiteral("EMPRESA"),
                         {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("CNPJ"), fakes::certificadosTeste().cnpj},
                          {QStringLiteral("IE"), QStringLiteral("110.042.490.114")}, {QStringLiteral("RAZAO"), QStringLiteral("TRANSPORTES VITRINE LTDA")},
                          {QStringLiteral("FANTASIA"), QStringLiteral("TRANSVITRINE")}, {QStringLiteral("UF"), QStringLiteral("SP")},
                          {QStringLiteral("ID_UF"), 35}, {QStringLiteral("CRT"), 3}, {QStringLiteral("ENDERECO"), QStringLiteral("AV PAULISTA")},
                          {QStringLiteral("NUMERO"), QStringLiteral("1000")}, {QStringLiteral("BAIRRO"), QStringLiteral("BELA VISTA")},
                          {QStringLiteral("CIDADE"), QStringLiteral("SAO PAULO")}, {QStringLiteral("ID_CIDADE"), 3550308},
                          {QStringLiteral("CEP"), QStringLiteral("01310100")}, {QStringLiteral("FONE"), QStringLiteral("(11) 3333-4444")},
                          {QStringLiteral("RESPONSAVEL_TECNICO"), QStringLiteral("N")}},
                         QStringLiteral("N"));
    // The output folders all lie below the chosen folder, which is how the listing at the end of
    // main finds the files.
    teste::InserirMinimo(c, QStringLiteral("VENDAS_PARAMETROS"),
                         {{QStringLiteral("EMPRESA"), 1}, {QStringLiteral("AMBIENTE"), 1}, {QStringLiteral("CTE_SERIE"), QStringLiteral("1")},
                          {QStringLiteral("CTE_NUMERO"), QStringLiteral("150")}, {QStringLiteral("VERSAO_CTE"), 2},
                          {QStringLiteral("PATH_ENVIADAS_CTE"), QDir(pasta).filePath(QStringLiteral("Enviadas"))},
                          {QStringLiteral("PATH_PDF_CTE"), QDir(pasta).filePath(QStringLiteral("PDF"))},
                          {QStringLiteral("PATH_EVENTO_CTE"), QDir(pasta).filePath(QStringLiteral("Eventos"))},
                          {QStringLiteral("PATH_INU_CTE"), QDir(pasta).filePath(QStringLiteral("Inutilizacao"))}},
                         QStringLiteral("N"));
    // The migrated database may already hold this code, and the MATCHING clause then updates the
    // row where a plain insert would fail. A CFOP beginning with 6 is for another state, in line
    // with a transport from SP to MG.
    c.execute(QStringLiteral("UPDATE OR INSERT INTO CFOP (CODIGO, DESCRICAO, ATIVO, TIPO) VALUES (6353, 'PRESTACAO DE SERVICO DE TRANSPORTE', 'S', 'S') "
                             "MATCHING (CODIGO)"));
    c.execute(QStringLiteral("INSERT INTO CTE_REMETENTE (CODIGO, NOME, ENDERECO, NUMERO, BAIRRO, ID_CIDADE, CIDADE, CEP, UF, PESSOA, CNPJ, IE, FK_EMPRESA, "
                             "ATIVO, CONTRIBUINTE) VALUES (1, 'REMETENTE SA', 'RUA A', '10', 'CENTRO', 3550308, 'SAO PAULO', '01001000', 'SP', "
                             "'JURÍDICA', '11.222.333/0001-81', '110.042.490.114', 1, 1, 'S')"));
    c.execute(QStringLiteral("INSERT INTO CTE_DESTINATARIO (CODIGO, NOME, ENDERECO, NUMERO, BAIRRO, ID_CIDADE, CIDADE, CEP, UF, PESSOA, CNPJ, IE, "
                             "FK_EMPRESA, ATIVO) VALUES (1, 'DESTINO LTDA', 'RUA B', '20', 'CENTRO', 3106200, 'BELO HORIZONTE', '30130000', 'MG', "
                             "'JURÍDICA', '11.444.777/0001-61', 'ISENTO', 1, 1)"));
    // This plate ties four records together: the trailer's PLACA_CAVALO, the carrier's PLACA and
    // the CT-e's FK_VEICULO all repeat ABC1D23.
    teste::InserirMinimo(c, QStringLiteral("VEICULOS_CAVALO"),
                         {{QStringLiteral("PLACA"), QStringLiteral("ABC1D23")}, {QStringLiteral("DESCRICAO"), QStringLiteral("CAVALO MECANICO")},
                          {QStringLiteral("UF"), QStringLiteral("SP")}, {QStringLiteral("RENAVAM"), QStringLiteral("12345678901")},
                          {QStringLiteral("TIPO"), 2}, {QStringLiteral("CARROCERIA"), 0}, {QStringLiteral("ATIVO"), QStringLiteral("S")},
                          {QStringLiteral("TARA"), dec("8000")}, {QStringLiteral("PESO"), dec("30000")}},
                         QStringLiteral("N"));
    teste::InserirMinimo(c, QStringLiteral("VEICULOS_REBOQUE"),
                         {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("PLACA_CAVALO"), QStringLiteral("ABC1D23")}, {QStringLiteral("PLACA"), QStringLiteral("REB2E34")},
                          {QStringLiteral("UF"), QStringLiteral("SP")}, {QStringLiteral("RENAVAM"), QStringLiteral("987654321")},
                          {QStringLiteral("CARROCERIA"), 2}, {QStringLiteral("TARA"), dec("6000")}, {QStringLiteral("PESO"), dec("25000")}},
                         QStringLiteral("N"));
    teste::InserirMinimo(c, QStringLiteral("TRANSPORTADORA"),
                         {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("NOME"), QStringLiteral("JOAO MOTORISTA")}, {QStringLiteral("CNPJ"), QStringLiteral("123.456.789-09")},
                          {QStringLiteral("PLACA"), QStringLiteral("ABC1D23")}, {QStringLiteral("UFPLACA"), QStringLiteral("SP")}},
                         QStringLiteral("N"));
    // Committed before main builds the CT-e module. The ids set next name the company just
    // inserted and the user in whose name the CT-e is made.
    c.commit();
    d.idEmpresa = 1;
    d.idUsuario = 1;
}

// A road CT-e row of the number ProximoNumero gives, with one NF-e document.
int novoCTe(TDados &d, const cte::TConfigCTe &cfg, int codigo)
{
    db::Connection &c = d.Conexao;
    // The number is asked for before the insert, because the row has to carry it.
    const int numero = cte::ProximoNumero(c, 1, cfg.serie, cfg.numeroInicial);
    // The amounts agree with each other: a base of 1000 at 12 per cent gives the ICMS of 120, and
    // the base equals the price of the service. Change them together.
    teste::InserirMinimo(c, QStringLiteral("CTE_MASTER"),
                         {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("FKEMPRESA"), 1}, {QStringLiteral("NUMERO"), numero}, {QStringLiteral("SERIE"), 1},
                          {QStringLiteral("MODELO"), 57}, {QStringLiteral("SITUACAO"), QStringLiteral("A")}, {QStringLiteral("TIPO"), QStringLiteral("CTE")},
                          {QStringLiteral("DATA"), QDate::currentDate()}, {QStringLiteral("CFOP"), 6353}, {QStringLiteral("FINALIDADE"), 0},
                          {QStringLiteral("TOMADOR"), QStringLiteral("0")}, {QStringLiteral("FK_REMETENTE"), 1}, {QStringLiteral("FK_DESTINATARIO"), 1},
                          {QStringLiteral("FKTRANSPORTADOR"), 1}, {QStringLiteral("FK_VEICULO"), QStringLiteral("ABC1D23")},
                          {QStringLiteral("CODMUNINI"), 3550308}, {QStringLiteral("UFINI"), QStringLiteral("SP")}, {QStringLiteral("CODMUNFIM"), 3106200},
                          {QStringLiteral("UFFIM"), QStringLiteral("MG")}, {QStringLiteral("DOCUMENTO"), QStringLiteral("N")},
                          {QStringLiteral("METRAGEM"), QStringLiteral("1")}, {QStringLiteral("QTD"), dec("1250.5")}, {QStringLiteral("VALOR_CARGA"), dec("35000")},
                          {QStringLiteral("VALOR_SERVICO"), dec("1000")}, {QStringLiteral("RECEBIDO"), dec("0")}, {QStringLiteral("CST_ICMS"), QStringLiteral("00")},
                          {QStringLiteral("BASE_ICMS"), dec("1000")}, {QStringLiteral("ALIQUOTA_ICMS"), dec("12")}, {QStringLiteral("VALOR_ICMS"), dec("120")},
                          {QStringLiteral("OUTROS_TRIBUTOS"), dec("0")}},
                         QStringLiteral("N"));
    // The NF-e key carries the sender's CNPJ without punctuation and the number 1000 + codigo,
    // which the detail row repeats in NUMERO. CT-e 1 thus refers to NF-e 1001 and CT-e 2 to 1002,
    // so no two share a document.
    const QString chaveNFe = dfe::montaChave({35, 26, 12, QStringLiteral("11222333000181"), 55, 1, qint64(1000 + codigo), 1, QStringLiteral("12345678")});
    c.execute(QStringLiteral("INSERT INTO CTE_DETALHE (CODIGO, FK_CTE_MASTER, NUMERO, CHAVE, DESCRICAO, QTD, PRECO, TOTAL) "
                             "VALUES (:C, :M, :N, :K, 'MERCADORIA', 1, 100, 100)"),
              {{QStringLiteral("C"), codigo}, {QStringLiteral("M"), codigo}, {QStringLiteral("N"), 1000 + codigo}, {QStringLiteral("K"), chaveNFe}});
    c.commit();
    return numero;
}

// Reads the row again from the database, so what is printed is what the transmission stored and
// not what it returned. Prints nothing when the code does not exist.
void mostraLinha(TDados &d, int codigo)
{
    db::Query q(d.Conexao);
    q.exec(QStringLiteral("SELECT NUMERO, SITUACAO, CHAVE, PROTOCOLO FROM CTE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}});
    // The five values are given to a single arg() call, which replaces them in one pass; a percent
    // sign inside a value is not taken for another placeholder.
    if (q.next())
        linha(QStringLiteral("  linha: número %1, situação %2 (%3), chave %4, protocolo %5")
                  .arg(q.field(0).asString().trimmed(), q.field(1).asString().trimmed(), cte::SituacaoCTe(q.field(1).asString()),
                       q.field(2).asString().trimmed(), q.field(3).asString().trimmed()));
    q.close();
    // Ends the read's transaction, so none is left open when the next transmission starts.
    d.Conexao.commit();
}

// There is no default case, so a compiler that warns about switches can point out a result added
// later; the "?" is left for a value outside the list.
const char *nomeResultado(cte::TResultadoTransmissao r)
{
    switch (r) {
    case cte::TResultadoTransmissao::Autorizado: return "autorizado";
    case cte::TResultadoTransmissao::Duplicidade: return "duplicidade";
    case cte::TResultadoTransmissao::Recusado: return "recusado";
    case cte::TResultadoTransmissao::Falta: return "falta preencher";
    }
    return "?";
}

} // namespace

int main(int argc, char **argv)
{
    // Drawing text in Qt, as for a printed document, needs a QGuiApplication and not just the core
    // one, and it must exist before that work starts.
    QGuiApplication app(argc, argv);
    QTemporaryDir temporaria;
    // The files are there to be looked at after the run, so the temporary folder must not vanish
    // with its object.
    temporaria.setAutoRemove(false);
    const QString pasta = QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : temporaria.path()).absolutePath();
    QDir().mkpath(pasta);
    TLog::DefinirPastaPrograma(pasta);
    dfe::defineDiretorioSchemasCTe(QStringLiteral(VAREJO_SCHEMAS_CTE));
    // Every message the transmit shows is printed here.
    TDialogo::DefinirRespondedor([](const TPedidoDialogo &p) {
        // Line breaks inside a message become bars, which keeps each dialog on one line of the
        // output.
        linha(QStringLiteral("  [%1] %2").arg(p.Titulo, QString(p.Texto).replace(u'\n', QStringLiteral(" | "))));
        // Each dialog is answered with its own default button, so the run never stops to wait for
        // someone.
        return TRespostaDialogo::Botao(p.Padrao);
    });

    // Declared before dados, and so destroyed after it: the connection is gone before the database
    // object it was opened on.
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("cte_vitrine"));
    TDados dados;
    Dados = &dados;
    dados.Conexao.open(banco.params());
    cadastros(dados, pasta);
    // Comes after cadastros, so that the company and its parameters exist when the module is
    // configured.
    cte::TdmCTe dm(dados);
    dm.ConfiguraCTe(cte::kModeloCTe);

    fakes::FakeSefaz fake;
    fake.atende(QStringLiteral("SP"), dfe::Modelo::CTe, dfe::Ambiente::Homologacao);
    // The fake waits 3000 ms, while the client configured below gives up after 2000 ms. That gap
    // produces the lost answer: the authority has recorded the CT-e, but the client stops
    // listening a second too early. Keep the delay above the limit.
    fake.defineDemoraMs(3000);
    const auto &t = fakes::certificadosTeste();
    dfe::ConfigSefaz cfg;
    cfg.uf = QStringLiteral("SP");
    cfg.modelo = dfe::Modelo::CTe;
    // One test certificate serves both the connection and, through the Assinador below, the
    // signature. The caBundle is the test authority's, so that the fake's own certificate is
    // accepted.
    cfg.certificado = dfe::CertificadoA1::carregaPfx(t.clientePfx, t.senhaPfx);
    cfg.caBundle = t.caPem;
    cfg.tempoLimiteMs = 2000;
    dfe::ClienteSefaz cliente(cfg);
    dfe::Assinador assinador(cfg.certificado);
    linha(QStringLiteral("autoridade de teste em %1, pasta %2").arg(fake.url(), pasta));

    // cStat matters only for the refusal; the other scenarios leave it at 0, which also leaves the
    // reason passed to the fake empty.
    struct Cenario {
        const char *titulo;
        fakes::FakeSefaz::Falha falha;
        int cStat;
    };
    const Cenario cenarios[] = {{"autorizado", fakes::FakeSefaz::Falha::Nenhuma, 0},
                                {"recusado com o seu cStat", fakes::FakeSefaz::Falha::Rejeita, 999},
                                {"resposta perdida depois de gravada", fakes::FakeSefaz::Falha::DemoraDepoisDeGravar, 0},
                                {"HTTP 500", fakes::FakeSefaz::Falha::Http500, 0}};
    int codigo = 0;
    for (const Cenario &k : cenarios) {
        // The code is raised before use, so the scenarios get rows 1 to 4 and none works on a CT-e
        // left by another.
        const int numero = novoCTe(dados, dm.Config(), ++codigo);
        linha(QStringLiteral("\n== CT-e %1: %2").arg(numero).arg(QLatin1String(k.titulo)));
        if (k.falha != fakes::FakeSefaz::Falha::Nenhuma)
            fake.proximaFalha(k.falha, k.cStat, k.cStat ? QStringLiteral("Rejeição: recusa de teste") : QString());
        const cte::TResultadoTransmissao r = cte::TransmitirCTe(dados, dm, codigo, cliente, assinador);
        linha(QStringLiteral("  resultado: %1").arg(QLatin1String(nomeResultado(r))));
        mostraLinha(dados, codigo);
        // Only the lost answer needs a second look. The key is read from the row, where it must
        // have been stored although no answer came, and the authority is asked about it directly.
        if (k.falha == fakes::FakeSefaz::Falha::DemoraDepoisDeGravar) {
            const QString chave = dados.Conexao.scalar(QStringLiteral("SELECT CHAVE FROM CTE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}})
                                      .toString()
                                      .trimmed();
            dados.Conexao.commit();
            const dfe::RespostaSefaz c = dfe::consultaCTe(cliente, chave);
            linha(QStringLiteral("  consulta da chave %1: %2 %3, protocolo %4").arg(chave).arg(c.cStat).arg(c.xMotivo, c.nProt));
            linha(QStringLiteral("  nova transmissão:"));
            // Sends the same row again, not a new CT-e, to show what happens when the authority
            // already holds that key.
            const cte::TResultadoTransmissao r2 = cte::TransmitirCTe(dados, dm, codigo, cliente, assinador);
            linha(QStringLiteral("  resultado: %1").arg(QLatin1String(nomeResultado(r2))));
            mostraLinha(dados, codigo);
        }
    }
    linha(QStringLiteral("\n== arquivos gravados"));
    QDirIterator it(pasta, QDir::Files, QDirIterator::Subdirectories);
    QStringList arquivos;
    while (it.hasNext()) {
        const QString f = it.next();
        // The comparison respects case: the XML files are expected with a small extension and the
        // PDF files with a capital one. Other files, such as logs, are left out.
        if (f.endsWith(QStringLiteral(".xml")) || f.endsWith(QStringLiteral(".PDF")))
            arquivos << QDir(pasta).relativeFilePath(f);
    }
    // QDirIterator promises no order, so sorting makes two runs comparable.
    arquivos.sort();
    for (const QString &f : arquivos)
        linha(QStringLiteral("  ") + f);
    // The count comes from the authority's side, so it can be set against the states printed for
    // the rows.
    linha(QStringLiteral("CT-e autorizados pela autoridade de teste: %1").arg(fake.ctesAutorizados()));
    // dados is a local about to be destroyed, so the global must stop pointing to it first.
    Dados = nullptr;
    return 0;
}
