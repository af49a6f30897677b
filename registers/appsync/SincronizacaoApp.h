#pragma once
// The mobile sales app's database (MySQL / MariaDB): the back office pushes customers, cities,
// products and salespeople of company 1 up, and brings the orders taken in the app down as local
// quotations, registering the customers the app created on the way.
//
// Push: each step compares the app's rows with the local ones and writes only what differs, all
// of a step in one app transaction. Download: under a named lock of the app database, each person
// and each order is looked up by its app code (PESSOA.CODIGO_WEB, ORCAMENTO.CODIGO_WEB) inside the
// local transaction before it is inserted, the local work is committed, and only then the app
// row is marked. Every value sent to the app database is a bound parameter; amounts travel as
// exact decimal text. No widget here: the windows live in ui/.

#include "registers/config/ConexaoApp.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QVector>

#include <functional>

class TDados;

namespace appsync {

// The document as the import writes it: trimmed empty gives "00000000000000"; 11 digits the
// CPF form, any other count the CNPJ form, the characters taken from the stored text.
QString FormatarDocumento(const QString &documento);
// Without blanks, parentheses, commas, hyphens, dots and slashes.
QString SemPontuacao(const QString &texto);
// Empty or only zeros: never matched by document.
bool DocumentoVazio(const QString &documento);

// The app database's server and credentials from CONFIG, the sealed ones opened in memory only.
// Throws with the reason when a stored credential cannot be opened.
config::TParametrosApp ParametrosApp(TDados &d);

struct TEtapasEnvio {
    bool Clientes = true, Cidades = true, Produtos = true, Vendedores = true;
};

// Rows written by a run: on the app side and on the local side.
struct TLinhas {
    int App = 0, Local = 0;
};

struct TPedidoApp {
    qint64 Codigo = 0;
    QDate Data;
    QString Cliente;
    QString Total;   // decimal text, point as mark
};

// The name of the lock two back offices share on the app database around a download.
inline constexpr const char *kTravaBaixa = "varejo_app_baixa";

class TSincronizacaoApp {
public:
    // `dados`: the local database (its connection and shared transaction); `app`: an open app
    // connection. Both belong to the thread that runs this object.
    TSincronizacaoApp(TDados &dados, QSqlDatabase app);

    // Before each push step: 0 customers, 1 cities, 2 products, 3 salespeople; and the progress.
    std::function<void(int etapa, int progresso)> AoEtapa;
    // Named points a test may stop at ("produtos-lote", "pedido-gravado", "pessoa-gravada").
    std::function<void(const QString &ponto)> AoPonto;
    // Seconds the download waits for another back office's download to end.
    int EsperaTravaS = 60;

    // Throws std::runtime_error with the driver's text; a step that fails writes nothing.
    TLinhas Enviar(const TEtapasEnvio &etapas);
    // Imports the new customers, then the waiting orders. Throws on the first failure (the work
    // committed before it stays, and the next download goes on from there).
    TLinhas Baixar();
    // The orders waiting in the app ("A"), by date.
    QVector<TPedidoApp> PedidosAguardando();

private:
    TLinhas enviarClientes();
    TLinhas enviarCidades();
    TLinhas enviarProdutos();
    TLinhas enviarVendedores();
    TLinhas baixarPessoas();
    TLinhas baixarPedidos();
    void ponto(const QString &p);

    TDados &d_;
    QSqlDatabase app_;
};

} // namespace appsync
