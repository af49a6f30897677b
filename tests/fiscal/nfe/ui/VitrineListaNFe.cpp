// A small host to try the NF-e list by hand: a migrated database with a shop, notes in every
// situation of this month (the authorised ones with receivables and stock), a fake tax authority
// and a fake mail server on 127.0.0.1. The editor is not part of this host: "Novo" and "Alterar"
// open the note's instalment panel instead, so billing can be tried too.
//   nfe_lista_vitrine [semdireitos]
#include "base/dialogo/Autorizacao.h"
#include "catalogue/DMEstoque.h"
#include "core/access/Sinais.h"
#include "platform/crypt/Segredo.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "dfe/Assinador.h"
#include "dfe/GeradorNFe.h"
#include "fakes/AmostraNFCe.h"
#include "fakes/CertificadosTeste.h"
#include "fakes/FakeSefaz.h"
#include "fakes/FakeSmtp.h"
#include "fiscal/nfce/DmNFe.h"
#include "fiscal/nfe/ui/FrmConsNFe.h"
#include "fiscal/nfe/ImpressaoNFe.h"
#include "fiscal/nfce/EmailDocumento.h"
#include "fiscal/nfe/ui/PainelFaturaNFe.h"
#include "platform/mail/EnvioSMTP.h"
#include "tests/support/BancoTeste.h"
#include "ui/Dialogo.h"
#include "ui/Espera.h"
#include "platform/reports/ui/ImpressaoRelatorio.h"
#include "core/reports/MensagemZap.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    InstalarGanchoDeErro();
    InstalarEspera();
    relatorio::InstalarImpressaoDeRelatorios();
    const bool semDireitos = argc > 1 && QString::fromLocal8Bit(argv[1]) == QLatin1String("semdireitos");
    const QString pasta = teste::PastaPrograma(QStringLiteral("nfe_lista_vitrine"));
    TLog::DefinirPastaPrograma(pasta);
    cripto::definirPastaSegredos(pasta);
    cripto::definirChave({QStringLiteral("Q7w3E9r1T5y8U2i6O4p0AsDfGhJkLzXcVbNm1234567890ab"), 83});
    dfe::defineDiretorioSchemas(QStringLiteral(VAREJO_SCHEMAS_NFE));
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("nfe_lista_vitrine"));
    TDados dados;
    Dados = &dados;
    dados.Conexao.open(banco.params());
    dados.idEmpresa = 1;
    dados.idUsuario = 1;
    dados.nometerminal = TDados::Getcomputer();
    dados.aMenu = QStringLiteral("MnNFe");
    db::Connection &c = dados.Conexao;
    const auto &t = fakes::certificadosTeste();
    fakes::FakeSmtp smtp(fakes::FakeSmtp::Modo::StartTls);
    teste::InserirMinimo(c, QStringLiteral("EMPRESA"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("CNPJ"), t.cnpj},
                         {QStringLiteral("RAZAO"), QStringLiteral("MERCADO BOM PRECO LTDA")}, {QStringLiteral("FANTASIA"), QStringLiteral("MERCADO BOM PRECO")},
                         {QStringLiteral("UF"), QStringLiteral("SP")}, {QStringLiteral("NFE_SERIE"), 1}, {QStringLiteral("TIPO"), QStringLiteral("JURÍDICA")}},
                         QStringLiteral("X"));
    teste::InserirMinimo(c, QStringLiteral("TELAS"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("TELA"), QStringLiteral("MnNFe")}}, QStringLiteral("X"));
    const QString s = semDireitos ? QStringLiteral("N") : QStringLiteral("S");
    teste::InserirMinimo(c, QStringLiteral("PEMISSOES"), {{QStringLiteral("FKUSUARIO"), 1}, {QStringLiteral("FKTELA"), 1},
                         {QStringLiteral("VISUALIZAR"), QStringLiteral("S")}, {QStringLiteral("INCLUIR"), s}, {QStringLiteral("EDITAR"), s},
                         {QStringLiteral("EXCLUIR"), s}}, QStringLiteral("X"));
    c.execute(QStringLiteral("UPDATE OR INSERT INTO VENDAS_PARAMETROS (EMPRESA, UF, AMBIENTE, CAMINHO_CERTIFICADO, SENHACERTIFICADO, "
                             "AGUARDAR, TENTATIVAS, INTERVALO, SSL_TIPO, PATHCAN_NFE, PATHEVENTO_NFE, PATHINUTI_NFE, GERA_FI_ES, "
                             "EMAILHOST, EMAILPORTA, EMAILUSER, EMAILSSL, EMAILTLS, PATHENVIADA_NFE, PATHPDF) VALUES (1, 'SP', 1, :CERT, :SENHA, 0, 1, 0, 5, :CAN, "
                             ":CAN, :INU, 'S', '127.0.0.1', :PORTA, 'loja@exemplo.com.br', 'N', 'N', :ENV, :PDF) MATCHING (EMPRESA)"),
              {{QStringLiteral("CERT"), t.clientePfx}, {QStringLiteral("SENHA"), cripto::protegerSegredo(t.senhaPfx)},
               {QStringLiteral("CAN"), pasta + QStringLiteral("/NFe/Eventos")}, {QStringLiteral("INU"), pasta + QStringLiteral("/NFe/Inu")},
               {QStringLiteral("PORTA"), QString::number(smtp.porta())}, {QStringLiteral("ENV"), pasta + QStringLiteral("/NFe/Enviadas")},
               {QStringLiteral("PDF"), pasta + QStringLiteral("/PDF")}});
    teste::InserirMinimo(c, QStringLiteral("VENDAS_TERMINAIS"), {{QStringLiteral("NOME"), TDados::Getcomputer()}, {QStringLiteral("SERIE"), QStringLiteral("1")}},
                         QStringLiteral("X"));
    for (int p = 1; p <= 3; ++p)
        teste::InserirMinimo(c, QStringLiteral("PESSOA"), {{QStringLiteral("CODIGO"), p}, {QStringLiteral("CLI"), QStringLiteral("S")},
                             {QStringLiteral("RAZAO"), QStringLiteral("CLIENTE %1 COMERCIO LTDA").arg(p)},
                             {QStringLiteral("EMAIL1"), QStringLiteral("Compras%1@Cliente.com.br").arg(p)}}, QStringLiteral("X"));
    teste::InserirMinimo(c, QStringLiteral("PRODUTO"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("DESCRICAO"), QStringLiteral("CAFE TORRADO 500G")},
                         {QStringLiteral("QTD_ATUAL"), 100}, {QStringLiteral("COMPOSICAO"), QStringLiteral("N")}, {QStringLiteral("SERVICO"), QStringLiteral("N")},
                         {QStringLiteral("MEDIDAS"), QStringLiteral("500G")}}, QStringLiteral("X"));
    c.commit();
    fakes::FakeSefaz sefaz;
    sefaz.atende(QStringLiteral("SP"), dfe::Modelo::NFe, dfe::Ambiente::Homologacao);
    TEnvioSMTP::DefinirCadeiaCertificados(t.caPem);
    TdmNFe dm(dados);
    dm.CadeiaCertificados = t.caPem;
    TDMEstoque estoque(dados);

    dm.ConfiguraNFe(QStringLiteral("NFe"));
    dfe::Assinador assinador(dm.Certificado());
    const QDate hoje = QDate::currentDate();
    const QString situacoes = QStringLiteral("11222234567");
    for (int i = 0; i < situacoes.size(); ++i) {
        dfe::Documento d = fakes::amostraNFCe(2, 100 + i);
        d.ide.mod = dfe::Modelo::NFe;
        d.ide.tpImp = 1;
        d.ide.indPres = 1;
        d.emitente.CNPJ = t.cnpj;
        const dfe::NFeGerada g = dfe::geraNFe(d, assinador, dfe::Csc{});
        QByteArray xml = g.xml;
        QString prot;
        if (situacoes[i] == QLatin1Char('2') || situacoes[i] == QLatin1Char('4')) {
            const dfe::RespostaSefaz r = dm.Cliente().autoriza(g.xml, g.chave, 1);
            xml = situacoes[i] == QLatin1Char('2') ? r.processado : g.xml;
            prot = situacoes[i] == QLatin1Char('2') ? r.nProt : QString();
        }
        const bool aberta = situacoes[i] == QLatin1Char('1');
        teste::InserirMinimo(c, QStringLiteral("NFE_MASTER"),
                             {{QStringLiteral("CODIGO"), i + 1}, {QStringLiteral("NUMERO"), 100 + i}, {QStringLiteral("SERIE"), QStringLiteral("1")},
                              {QStringLiteral("MODELO"), QStringLiteral("55")}, {QStringLiteral("FKEMPRESA"), 1}, {QStringLiteral("MOVIMENTO"), QStringLiteral("S")},
                              {QStringLiteral("SITUACAO"), QString(situacoes[i])}, {QStringLiteral("CHAVE"), aberta ? QString() : g.chave},
                              {QStringLiteral("PROTOCOLO"), prot}, {QStringLiteral("ID_CLIENTE"), 1 + i % 3}, {QStringLiteral("INDPAG"), 1},
                              {QStringLiteral("CFOP"), 5102}, {QStringLiteral("NUMERO_WHATSAPP"), QStringLiteral("11987654321")},
                              {QStringLiteral("DATA_EMISSAO"), hoje.addDays(-(i % 3))}, {QStringLiteral("DATA_SAIDA"), hoje},
                              {QStringLiteral("TOTAL"), QVariant::fromValue(d.total.icms.vNF)},
                              {QStringLiteral("XML"), aberta ? QString() : QString::fromUtf8(xml)}},
                             QStringLiteral("X"));
        teste::InserirMinimo(c, QStringLiteral("NFE_DETALHE"), {{QStringLiteral("CODIGO"), i + 1}, {QStringLiteral("FKNFE"), i + 1},
                             {QStringLiteral("ITEM"), 1}, {QStringLiteral("ID_PRODUTO"), 1}, {QStringLiteral("QTD"), 2},
                             {QStringLiteral("UNIDADE"), QStringLiteral("UN")}, {QStringLiteral("PRECO"), QVariant::fromValue(db::Decimal(1990, 2))}, {QStringLiteral("TOTAL"), QVariant::fromValue(db::Decimal(3980, 2))},
                             {QStringLiteral("EVENDA"), QStringLiteral("N")}, {QStringLiteral("CFOP"), QStringLiteral("5102")},
                             {QStringLiteral("DESCRICAO"), QStringLiteral("CAFE TORRADO 500G")}}, QStringLiteral("X"));
    }
    // Last month, closed for the accountant: authorised notes and a cancelled one with its event.
    const QDate mesPassado = QDate(hoje.year(), hoje.month(), 1).addMonths(-1);
    for (int i = 0; i < 3; ++i) {
        dfe::Documento d = fakes::amostraNFCe(2, 200 + i);
        d.ide.mod = dfe::Modelo::NFe;
        d.ide.tpImp = 1;
        d.ide.indPres = 1;
        d.emitente.CNPJ = t.cnpj;
        const dfe::NFeGerada g = dfe::geraNFe(d, assinador, dfe::Csc{});
        const dfe::RespostaSefaz r = dm.Cliente().autoriza(g.xml, g.chave, 1);
        const bool cancelada = i == 2;
        const QString evento = QStringLiteral("<procEventoNFe versao=\"1.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><evento versao=\"1.00\">"
                                              "<infEvento><chNFe>%1</chNFe><tpEvento>110111</tpEvento></infEvento></evento><retEvento "
                                              "versao=\"1.00\"><infEvento><cStat>135</cStat><chNFe>%1</chNFe></infEvento></retEvento></procEventoNFe>")
                                   .arg(g.chave);
        teste::InserirMinimo(c, QStringLiteral("NFE_MASTER"),
                             {{QStringLiteral("CODIGO"), 100 + i}, {QStringLiteral("NUMERO"), 200 + i}, {QStringLiteral("SERIE"), QStringLiteral("1")},
                              {QStringLiteral("MODELO"), QStringLiteral("55")}, {QStringLiteral("FKEMPRESA"), 1}, {QStringLiteral("MOVIMENTO"), QStringLiteral("S")},
                              {QStringLiteral("SITUACAO"), cancelada ? QStringLiteral("3") : QStringLiteral("2")}, {QStringLiteral("CHAVE"), g.chave},
                              {QStringLiteral("PROTOCOLO"), r.nProt}, {QStringLiteral("ID_CLIENTE"), 1 + i}, {QStringLiteral("INDPAG"), 1},
                              {QStringLiteral("CFOP"), 5102},
                              {QStringLiteral("DATA_EMISSAO"), mesPassado.addDays(3 + i)}, {QStringLiteral("DATA_SAIDA"), mesPassado.addDays(3 + i)},
                              {QStringLiteral("TOTAL"), QVariant::fromValue(d.total.icms.vNF)}, {QStringLiteral("XML"), QString::fromUtf8(r.processado)},
                              {QStringLiteral("XML_CANCELAMENTO"), cancelada ? QVariant(evento) : QVariant()},
                              {QStringLiteral("NUMERO_WHATSAPP"), QStringLiteral("11987654321")}},
                             QStringLiteral("X"));
    }
    c.execute(QStringLiteral("UPDATE EMPRESA SET EMAIL_CONTADOR = 'contador@escritorio.com.br' WHERE CODIGO = 1"));
    c.commit();
    TFalciraSelo::DefinirChave(QByteArray(64, 'v'));
    std::printf("vitrine: smtp 127.0.0.1:%d, sefaz %s\n", smtp.porta(), qPrintable(sefaz.url()));
    std::fflush(stdout);
    TAutorizacaoSupervisor::Instalar([](const QString &motivo) {
        return TDialogo::Confirmar(QStringLiteral("Supervisor"), QStringLiteral("Liberar: ") + motivo + QStringLiteral("?"));
    });
    TfrmConsNFe::OnAbrirEditor = [&dados](int codigo, int, QWidget *pai) {
        QDialog d(pai);
        d.setWindowTitle(QStringLiteral("Pagamento da NF-e (vitrine: no lugar do editor)"));
        auto *v = new QVBoxLayout(&d);
        auto *p = new TPainelFaturaNFe(dados, &d);
        p->DefinirNota(codigo, true);
        v->addWidget(p);
        d.resize(700, 400);
        d.exec();
    };
    // The mail of a note carries its DANFE, as in the back office.
    TEnvioEmailDocumento::OnDanfeNFe = [](const QString &xml) { return nfe::DanfeNFePdfDoXml(xml); };
    // SIGTERM and SIGINT end the host through its event loop (after the client library attached).
    TEncerramentoPorSinal::PrazoSegundos = 10;
    TEncerramentoPorSinal::Instalar([](int) { QCoreApplication::quit(); });
    TfrmConsNFe tela(dados, dm, estoque);
    tela.setWindowTitle(QStringLiteral("NF-e (vitrine)"));
    tela.resize(1280, 760);
    tela.show();
    QObject::connect(&app, &QApplication::aboutToQuit, [&] {
        for (const auto &m : smtp.mensagens())
            std::printf("smtp: de %s para %s, %lld bytes\n", qPrintable(m.de), qPrintable(m.para.join(',')), static_cast<long long>(m.dados.size()));
        try {
            db::Query q(c);
            q.exec(QStringLiteral("SELECT FONE, MENSAGEM, ANEXO FROM MENSAGEM_ZAP"));
            while (q.next())
                std::printf("fila do WhatsApp: %s | %s | %s\n", qPrintable(q.field(0).asString()), qPrintable(q.field(1).asString()),
                            qPrintable(q.field(2).asString()));
            c.commit();
        } catch (const std::exception &e) {
            std::printf("fila do WhatsApp: %s\n", e.what());
        }
    });
    return app.exec();
}
