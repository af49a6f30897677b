/*
 * Creates the fake authority and the database once for the suite, then rebuilds the company, till,
 * payment forms and tax rates before each test. A test adds a sale with venda, runs the closing,
 * and reads the outcome through texto, inteiro and impresso. Dialogs are answered by a responder
 * that takes queued replies first and records what was asked. Because the database is shared, rows
 * that SetUp neither deletes nor rewrites carry over from one test to the next.
 */
#pragma once
// Fixture of the receipt tests of the closing: a migrated database with a company in SP, a till
// whose receipt printer is a file, a cash sale, and the fake tax authority on 127.0.0.1.

#include "tests/fiscal/nfce/ApoioRetransmissao.h"

#include "core/data/Dados.h"
#include "payment/DesfechoVenda.h"
#include "base/dialogo/Dialogo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace apoio_nfce {

using db::Decimal;
inline Decimal D(const char *s) { return Decimal::fromString(QLatin1String(s)); }

class FixtureNFCeVenda : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("nfce_venda")));
        amb_ = new apoio::Ambiente();
        banco_ = new teste::Banco(teste::BancoMigrado(QStringLiteral("nfce_venda")));
    }
    static void TearDownTestSuite()
    {
        // Released in the reverse order of creation.
        delete banco_;
        delete amb_;
    }
    void SetUp() override
    {
        // Repeated for each test because autoridadeFora changes the addresses of this state
        // through a free function, outside anything the fixture owns.
        amb_->fake->atende(QStringLiteral("SP"), dfe::Modelo::NFCe, dfe::Ambiente::Homologacao);
        dados = std::make_unique<TDados>();
        dados->Conexao.open(banco_->params());
        dados->idEmpresa = 1;
        dados->idUsuario = 1;
        dados->idCaixa = 3;
        dados->Lote = 44;
        dados->TerminalCaixa = true;
        // Must equal the NOME of the VENDAS_TERMINAIS row inserted below, which ties this session
        // to that till's printer.
        dados->nometerminal = QStringLiteral("CAIXA-TESTE");
        dados->Sispath = pasta.path();
        porta = pasta.filePath(QStringLiteral("p.bin"));
        // The list below names detail tables before their masters and PRODUTO last, so a foreign
        // key from a detail row does not block a delete.
        auto &c = dados->Conexao;
        // Each test starts from an empty sale side.
        for (const char *t : {"LOG_NFCE", "NFCE_DETALHE", "NFCE_MASTER", "VENDAS_FPG", "VENDAS_DETALHE", "CONTAS_MOVIMENTO", "VENDAS_MASTER",
                              "VENDAS_TERMINAIS", "IBPT", "PRODUTO"})
            c.execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
        // These rows are inserted again with fixed keys, so the ones from the previous test must
        // go first.
        c.execute(QStringLiteral("DELETE FROM EMPRESA WHERE CODIGO = 1"));
        c.execute(QStringLiteral("DELETE FROM FORMA_PAGAMENTO WHERE CODIGO IN (1, 2)"));
        c.execute(QStringLiteral(
            "INSERT INTO EMPRESA (CODIGO, TIPO, RAZAO, FANTASIA, CNPJ, IE, CEP, ENDERECO, NUMERO, BAIRRO, CIDADE, UF, FONE, "
            "FUNDACAO, ID_CIDADE, ID_UF, CRT, EXIBE_ESTOQUE_FISCAL, TRANSMITIR_CARTAO_AUTO, ATIVAR_REFORMA) VALUES (1, 'JURÍDICA', "
            "'EMPRESA TESTE LTDA', 'LOJA', '11.222.333/0001-81', '111111111119', '01001000', 'RUA DAS FLORES', '100', 'CENTRO', "
            "'SAO PAULO', 'SP', '1133334444', CURRENT_DATE, 3550308, 35, 1, 'S', 'S', FALSE)"));
        // An existing row is updated in the named columns alone; another column changed by a test
        // keeps that value for the next one.
        c.execute(QStringLiteral("UPDATE OR INSERT INTO VENDAS_PARAMETROS (EMPRESA, AMBIENTE, CLIENTE_PADRAO, VERSAODF, TIPO_APLICATIVO) "
                                 "VALUES (1, 1, 1, 3, 'N') MATCHING (EMPRESA)"));
        // Relies on the migrated database already having person 1: with no such row, the update
        // changes nothing.
        c.execute(QStringLiteral("UPDATE PESSOA SET RAZAO = 'CONSUMIDOR FINAL' WHERE CODIGO = 1"));
        c.execute(QStringLiteral("INSERT INTO FORMA_PAGAMENTO (CODIGO, DESCRICAO, TIPO, ATIVO) VALUES (1, 'DINHEIRO', 'D', 'S')"));
        c.execute(QStringLiteral("INSERT INTO FORMA_PAGAMENTO (CODIGO, DESCRICAO, TIPO, ATIVO) VALUES (2, 'CARTAO MAQUININHA', 'C', 'S')"));
        c.execute(QStringLiteral("INSERT INTO VENDAS_TERMINAIS (NOME, SERIE, NUMERACAO_INICIAL, USAR_NUMERO_INICIAL, IMPRIME, "
                                 "TIPOIMPRESSORA, MODELO, PORTA, COLUNAS, USAGAVETA, FLAG, EXIBE_F4, EXIBE_F5, EXIBE_F6) VALUES ('CAIXA-TESTE', "
                                 "'1', 1, 'N', 'S', '2', 'EPSON', :P, 48, 'N', 'N', 'S', 'S', 'S')"),
                  {{QStringLiteral("P"), QStringLiteral("file:") + porta}});
        // The code equals the NCM that produto writes, so the products have a tax rate row to
        // match.
        c.execute(QStringLiteral("INSERT INTO IBPT (CODIGO, NACIONALFEDERAL, IMPORTADOSFEDERAL, ESTADUAL, MUNICIPAL) "
                                 "VALUES ('22011000', '10.00', '20.00', '18.00', '2.50')"));
        c.commit();
        amb_->configura(comp);
        // Assigned after configura, so this is the value that stands.
        comp.Csc = apoio::kCsc;
        // The lambda holds this, so TearDown must remove it before the fixture goes. With
        // respostas empty, an "NFC-e" dialog gets button 0 and any other gets button 1.
        TDialogo::DefinirRespondedor([this](const TPedidoDialogo &p) {
            dialogos << p.Titulo + QStringLiteral(" | ") + p.Texto;
            // Counted before the queue is looked at, so a question answered from respostas counts
            // too.
            if (p.Titulo == u"NFC-e")
                ++perguntasDestino;
            if (!respostas.isEmpty())
                return respostas.takeFirst();
            return TRespostaDialogo::Botao(p.Titulo == u"NFC-e" ? 0 : 1);
        });
    }
    void TearDown() override
    {
        TDialogo::RemoverRespondedor();
        dados.reset();
    }

    // extra and extraValor are pasted as SQL right after ORIGEM and its 0, so each must begin with
    // a comma, and they must bring as many values as columns.
    void produto(int codigo, const char *preco, const char *cst = "0102", const char *extra = "", const char *extraValor = "")
    {
        dados->Conexao.execute(
            QStringLiteral("INSERT INTO PRODUTO (CODIGO, EMPRESA, DESCRICAO, UNIDADE, NCM, TIPO, ATIVO, PR_VENDA, PR_CUSTO, MARGEM, ULT_COMPRA, "
                           "ULT_COMPRA_ANTERIOR, QTD_ATUAL, QTD_MIN, QTD_FISCAL, ALIQ_ICM, ALIQ_PIS, ALIQ_COF, GRUPO, DT_CADASTRO, CSTICMS, "
                           "CSOSN, CFOP, CSTS, ORIGEM%1) VALUES (%2, 1, 'PRODUTO %2', 'UN', '22011000', 'PRODUTO', 'S', %3, 1, 0, 0, 0, 0, 0, "
                           "100, 0, 0, 0, 1, CURRENT_DATE, '%4', '102', '5102', '49', 0%5)")
                .arg(QLatin1String(extra))
                .arg(codigo)
                .arg(QLatin1String(preco), QLatin1String(cst), QLatin1String(extraValor)));
        dados->Conexao.commit();
    }
    // An open sale of `itens` items of 1.00 up to the total, paid in cash with `dinheiro`.
    void venda(int codigo, int itens, const char *total, const char *dinheiro)
    {
        auto &c = dados->Conexao;
        // The change is the cash minus the total: 20.00 for a sale of 15.00 gives TROCO 5.00. Cash
        // below the total would give a negative one.
        const Decimal t = D(total);
        c.execute(QStringLiteral("INSERT INTO VENDAS_MASTER (CODIGO, SITUACAO, FKEMPRESA, NOME, ID_CLIENTE, FK_VENDEDOR, FK_USUARIO, SUBTOTAL, "
                                 "DESCONTO, ACRESCIMO, TOTAL, DINHEIRO, TROCO, DATA_EMISSAO) VALUES (:V, 'X', 1, 'CONSUMIDOR', 1, 1, 1, "
                                 ":T, 0, 0, :T, :D, :TR, CURRENT_DATE)"),
                  {{QStringLiteral("V"), codigo}, {QStringLiteral("T"), QVariant::fromValue(t)},
                   {QStringLiteral("D"), QVariant::fromValue(D(dinheiro))},
                   {QStringLiteral("TR"), QVariant::fromValue(D(dinheiro) - t)}});
        Decimal resto = t;
        for (int i = 1; i <= itens; ++i) {
            // The last item takes what is left: 3 items and a total of 5.50 give 1.00, 1.00 and
            // 3.50. With a total of 2.00 the third would be 0.00.
            const Decimal v = i < itens ? Decimal(100, 2) : resto;
            resto -= v;
            // The product must exist before the item that refers to it. produto also commits, so
            // the sale's row is already committed inside the loop. Item 101 of sale 1 would get
            // key 201, the first one of sale 2.
            produto(codigo * 100 + i, "1");
            c.execute(QStringLiteral("INSERT INTO VENDAS_DETALHE (CODIGO, FKVENDA, ITEM, ID_PRODUTO, QTD, PRECO, VALOR_ITEM, VDESCONTO, "
                                     "ACRESCIMO, TOTAL) VALUES (:C, :V, :I, :P, 1, :X, :X, 0, 0, :X)"),
                      {{QStringLiteral("C"), codigo * 100 + i}, {QStringLiteral("V"), codigo}, {QStringLiteral("I"), i},
                       {QStringLiteral("P"), codigo * 100 + i}, {QStringLiteral("X"), QVariant::fromValue(v)}});
        }
        // Holds the cash handed over, change included, not the sale's total.
        c.execute(QStringLiteral("INSERT INTO VENDAS_FPG (CODIGO, VENDAS_MASTER, ID_FORMA, TIPO, VALOR, FEZ_TEF) VALUES (:C, :V, 1, 'D', :X, 'N')"),
                  {{QStringLiteral("C"), codigo * 10}, {QStringLiteral("V"), codigo}, {QStringLiteral("X"), QVariant::fromValue(D(dinheiro))}});
        c.commit();
    }
    // The query must name its parameter :K. Trimming removes the padding of fixed-width columns,
    // so tests can compare plain text.
    QString texto(const QString &sql, int chave)
    {
        return dados->Conexao.scalar(sql, {{QStringLiteral("K"), chave}}).toString().trimmed();
    }
    int inteiro(const QString &sql, int chave) { return dados->Conexao.scalar(sql, {{QStringLiteral("K"), chave}}).toInt(); }
    QByteArray impresso()
    {
        // A file that cannot be opened gives empty bytes, so a till that printed nothing needs no
        // special case.
        QFile f(porta);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Every service of the state answered by a closed port: the authority is away.
    void autoridadeFora()
    {
        // State, model and environment must match those given to atende in SetUp, or the fake
        // would go on answering.
        for (auto s : {dfe::Servico::Autorizacao, dfe::Servico::RetAutorizacao, dfe::Servico::ConsultaProtocolo, dfe::Servico::StatusServico})
            dfe::defineEnderecoServico(QStringLiteral("SP"), dfe::Modelo::NFCe, dfe::Ambiente::Homologacao, s,
                                       QStringLiteral("https://127.0.0.1:1/ws"));
    }

    static inline apoio::Ambiente *amb_ = nullptr;
    static inline teste::Banco *banco_ = nullptr;
    // The folder is deleted with the fixture, so the printed bytes must be read within the test.
    QTemporaryDir pasta{QStringLiteral("/tmp/nfv-XXXXXX")};
    QString porta;
    std::unique_ptr<TDados> dados;
    nfce::TComponenteNFCe comp;
    QStringList dialogos;
    // Taken from the front, one per dialog of whatever title, so the order must follow the order
    // of the questions.
    QList<TRespostaDialogo> respostas;
    int perguntasDestino = 0;
};

} // namespace apoio_nfce
