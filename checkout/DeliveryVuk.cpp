/*
 * Finds the delivery customer by phone and runs the restaurant tables, both steering the same
 * TVendaVuk. Typing in the phone field only sets a deadline; the timer runs the search, and
 * leaving the field searches again and decides between the list, the customer's order and the
 * quick register. A chosen customer or table is first noted in the sale object (ClienteDelivery,
 * MesaAtual), then its open sale is loaded or a new one created. The look-up results and the tiles
 * are lists with a cursor, rebuilt on every read, so pointers into them do not outlive a refresh.
 */
#include "checkout/DeliveryVuk.h"
#include "checkout/RelogioVuk.h"

#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "base/dialogo/Dialogo.h"


namespace vuk {

std::function<void(int codigo, const QString &celular)> CadastroRapidoCliente;

TDeliveryVuk::TDeliveryVuk(TVendaVuk &venda, TDados &dados) : venda_(venda), dados_(dados) {}

QString TDeliveryVuk::SomenteDigitos(const QString &t)
{
    QString r;
    // Only ASCII 0 to 9 pass; digits of other scripts, which QChar::isDigit would accept, are
    // dropped.
    for (const QChar ch : t)
        if (ch >= QLatin1Char('0') && ch <= QLatin1Char('9'))
            r += ch;
    return r;
}

QString TDeliveryVuk::TelefoneSemDDD(const QString &t)
{
    const QString d = SomenteDigitos(t);
    // "11987654321" (11 digits) becomes "987654321" and a 10-digit landline keeps its last 8. Nine
    // digits or fewer are taken as typed without an area code.
    return d.size() > 9 ? d.mid(2) : d;
}

// Removes separators only: letters and a plus sign stay and count in the length, unlike in
// SomenteDigitos.
QString TDeliveryVuk::LimparTelefone(const QString &t)
{
    QString r;
    for (const QChar ch : t)
        if (!QStringLiteral(" (),-./_").contains(ch))
            r += ch;
    return r;
}

void TDeliveryVuk::BuscarClientePorFone(const QString &fone)
{
    // The old result goes first, so a phone without digits leaves an empty list and not the
    // previous customers.
    Clientes.clear();
    Cursor = 0;
    const QString digitos = TelefoneSemDDD(fone);
    // Without this test the pattern would be "%%", which matches everybody.
    if (digitos.isEmpty())
        return;
    // Builds the SQL that strips a stored phone down as the typed one was: "(11) 98765-4321"
    // becomes "11987654321", which contains "987654321". COALESCE turns a NULL phone into an empty
    // text.
    auto limpo = [](const char *col) {
        return QStringLiteral("REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(COALESCE(%1, ''), '(', ''), ')', ''), '-', ''), ' ', ''), '.', '')")
            .arg(QLatin1String(col));
    };
    db::Query q(dados_.Conexao);
    // The area code is not compared when it was dropped from the typed number, so the same number
    // in two areas finds both people.
    q.exec(QStringLiteral("SELECT FIRST 50 CODIGO, FANTASIA, ENDERECO, NUMERO, BAIRRO, MUNICIPIO, UF, CEP, COMPLEMENTO, CELULAR1 "
                          "FROM PESSOA WHERE %1 LIKE :FONE OR %2 LIKE :FONE OR %3 LIKE :FONE OR %4 LIKE :FONE ORDER BY FANTASIA")
               .arg(limpo("CELULAR1"), limpo("CELULAR2"), limpo("FONE1"), limpo("WHATSAPP")),
           {{QStringLiteral("FONE"), QStringLiteral("%") + digitos + QStringLiteral("%")}});
    while (q.next()) {
        auto t = [&](int i) { return q.field(i).asString().trimmed(); };
        // Filled by position: the SELECT's column order must stay that of the fields in
        // TClienteFone.
        Clientes.push_back({int(q.field(0).asInt()), t(1), t(2), t(3), t(4), t(5), t(6), t(7), t(8), t(9)});
    }
    q.close();
    dados_.Conexao.commit();
}

TDeliveryVuk::TAcao TDeliveryVuk::edtFoneExit(const QString &fone)
{
    // The flag is used up here: it silences one leave after a pick, and the next one searches
    // again.
    if (FClienteEscolhido) {
        FClienteEscolhido = false;
        return TAcao::Nada;
    }
    const QString semDDD = TelefoneSemDDD(fone);
    // Eight digits, a landline without its area code, is the least that can open or register
    // anything.
    if (semDDD.size() < 8)
        return TAcao::Nada;
    BuscarClientePorFone(fone);
    // With several matches no order is opened: the sale must not go to a customer the operator did
    // not choose.
    if (MaisDeUmCliente()) {
        Cartao1 = QStringLiteral("Mais de um cliente com este número");
        Cartao2 = QStringLiteral("Escolha na lista (duplo clique) antes de lançar");
        return TAcao::Lista;
    }
    if (!Clientes.isEmpty()) {
        AbrirPedidoDoCliente();
        const TClienteFone &c = Clientes.front();
        const TCartaoCliente cartao = CartaoDoCliente(c.Codigo);
        Cartao1 = cartao.Nome;
        Cartao2 = cartao.Endereco;
        return TAcao::Pedido;
    }
    Cartao1.clear();
    Cartao2.clear();
    // More than 9 digits means the area code was typed, enough to register a new person (code 0).
    // With 8 or 9 digits the operator is asked to complete the number.
    if (SomenteDigitos(fone).size() > 9) {
        if (CadastrarClienteDelivery)
            CadastrarClienteDelivery(0);
        return TAcao::Cadastro;
    }
    Cartao1 = QStringLiteral("Cliente não encontrado");
    Cartao2 = QStringLiteral("Complete o celular com DDD para cadastrar");
    return TAcao::NaoEncontrado;
}

void TDeliveryVuk::AbrirPedidoDoCliente()
{
    if (Clientes.isEmpty())
        return;
    // A cursor outside the list falls back to the first customer.
    const int cliente = Clientes.value(Cursor, Clientes.front()).Codigo;
    venda_.ClienteDelivery = cliente;
    // Only this company's open delivery orders: a counter sale or another company's sale of
    // the same customer is not a delivery order.
    const int pedido = dados_.Conexao
                           .scalar(QStringLiteral("SELECT FIRST 1 CODIGO FROM VENDAS_MASTER WHERE ID_CLIENTE = :C AND SITUACAO = 'X' "
                                                  "AND TELA = 'DELIVERY' AND FKEMPRESA = :E ORDER BY CODIGO"),
                                   {{QStringLiteral("C"), cliente}, {QStringLiteral("E"), dados_.idEmpresa}})
                           .toInt();
    // The screen's empty sale is not left behind to be closed as 'F' later; one that already
    // holds the order's notes is kept for the operator to come back to.
    const QString notas = venda_.Venda > 0 && venda_.Venda != pedido
                              ? dados_.Conexao
                                    .scalar(QStringLiteral("SELECT OBSERVACOES FROM VENDAS_MASTER WHERE CODIGO = :V"),
                                            {{QStringLiteral("V"), venda_.Venda}})
                                    .toString()
                              : QString();
    dados_.Conexao.commit();
    // Notes made only of blanks count as none. `notas` is also empty when there is no current sale
    // or when the found order is already the current one; `pedido` is passed along with the cash
    // register's id.
    if (notas.trimmed().isEmpty())
        dados_.LimpaReservadasVazias(dados_.idCaixa, pedido);
    // 0 means the customer has no open delivery order here, so a new sale is started.
    if (pedido > 0)
        venda_.AbrirVenda(pedido);
    else
        venda_.inserevenda();
}

void TDeliveryVuk::EscolherClienteDaLista()
{
    if (Cursor < 0 || Cursor >= Clientes.size())
        return;
    // Makes the next edtFoneExit do nothing, since the order is already opened below.
    FClienteEscolhido = true;
    foneAgendado_ = false; // a search still waiting from the typing does not run after the pick
    // A copy, because the next line replaces the list it comes from. With one entry left,
    // MaisDeUmCliente turns false.
    const TClienteFone c = Clientes.at(Cursor);
    Clientes = {c};
    Cursor = 0;
    AbrirPedidoDoCliente();
}

bool TDeliveryVuk::BuscarFoneAposPausa(const QString &fone)
{
    // Needs at least 4 digits. With fewer, no search runs and the earlier result stays in
    // Clientes; the caller only hides the list.
    if (TelefoneSemDDD(fone).size() > 3) {
        BuscarClientePorFone(fone);
        return true;
    }
    return false;
}

void TDeliveryVuk::EsvaziarFone()
{
    FClienteEscolhido = false;
    Clientes.clear();
    Cursor = 0;
    venda_.ClienteDelivery = 0;
}

void TDeliveryVuk::LimparClienteDelivery()
{
    EsvaziarFone();
    // The same two texts that CartaoDoCliente gives for an unidentified customer; change them
    // together.
    Cartao1 = QStringLiteral("Cliente não identificado");
    Cartao2 = QStringLiteral("Digite o celular ao lado para buscar o cadastro");
}

void TDeliveryVuk::ValidarCelularDelivery(const QString &fone)
{
    const QString digitos = SomenteDigitos(fone);
    // Checks the count alone, after separators are dropped: "98765-4321" is refused with "Foram
    // digitados 9".
    if (digitos.size() != 10 && digitos.size() != 11)
        throw TErroVuk(QStringLiteral("Informe o celular com DDD: 11 dígitos (ou 10, se for telefone fixo). Foram digitados %1.")
                           .arg(digitos.size()));
}

QString TDeliveryVuk::CelularDaLista(const QString &celular1)
{
    const QString d = SomenteDigitos(celular1);
    // "5511987654321" has 13 digits and gives "11987654321".
    return d.size() > 11 ? d.right(11) : d;
}

qint64 TDeliveryVuk::agora() const
{
    return MilissegundosAgora(Relogio);
}

void TDeliveryVuk::edtFoneChange(const QString &fone, bool programa)
{
    if (programa)
        return;
    foneTexto_ = fone;
    foneAgendado_ = true;
    // Each change moves the deadline: keys at 1000 and 1200 ms lead to one search at 1500, not one
    // at 1300.
    prazoFone_ = agora() + PausaFoneMs;
}

TDeliveryVuk::TPausaFone TDeliveryVuk::AoTimerFone()
{
    if (!foneAgendado_ || agora() < prazoFone_)
        return TPausaFone::Esperando;
    // Cleared before the search, so a search that throws is not repeated on every tick.
    foneAgendado_ = false;
    return BuscarFoneAposPausa(foneTexto_) ? TPausaFone::Mostrar : TPausaFone::Esconder;
}

QString TDeliveryVuk::LinhaEndereco(const QString &endereco, const QString &numero, const QString &bairro, const QString &complemento)
{
    QString r;
    // The separator is written before a part, and only when something already stands in the line,
    // so missing parts leave no stray commas or dots. "Rua A", "12", no district and "Casa 2" give
    // "Rua A, 12  ·  Casa 2".
    auto juntar = [&r](const QString &parte, const QString &separador) {
        const QString t = parte.trimmed();
        if (t.isEmpty())
            return;
        if (!r.isEmpty())
            r += separador;
        r += t;
    };
    const QString ponto = QStringLiteral("  ·  ");
    juntar(endereco, QString());
    juntar(numero, QStringLiteral(", "));
    juntar(bairro, ponto);
    juntar(complemento, ponto);
    return r;
}

TDeliveryVuk::TCartaoCliente TDeliveryVuk::CartaoDoCliente(int cliente)
{
    TCartaoCliente c;
    db::Connection::ReadingScope leitura(dados_.Conexao); // reads only: nobody's work is committed here
    // The company's default customer stands for nobody in particular, so its card reads as
    // unidentified. Without a parameter row this is 0 and excludes no real customer.
    const int padrao = dados_.Conexao
                           .scalar(QStringLiteral("SELECT FIRST 1 CLIENTE_PADRAO FROM VENDAS_PARAMETROS WHERE EMPRESA = :E"),
                                   {{QStringLiteral("E"), venda_.Empresa()}})
                           .toInt();
    if (cliente > 0 && cliente != padrao) {
        db::Query q(dados_.Conexao);
        q.exec(QStringLiteral("SELECT FANTASIA, RAZAO, ENDERECO, NUMERO, BAIRRO, COMPLEMENTO FROM PESSOA WHERE CODIGO = :C"),
               {{QStringLiteral("C"), cliente}});
        // A code with no PESSOA row leaves Identificado false and falls through to the
        // unidentified texts.
        if (q.next()) {
            auto t = [&](int i) { return q.field(i).asString().trimmed(); };
            c.Identificado = true;
            // The trade name comes first; RAZAO serves when FANTASIA is blank.
            c.Nome = t(0).isEmpty() ? t(1) : t(0);
            c.Endereco = LinhaEndereco(t(2), t(3), t(4), t(5));
            if (c.Endereco.isEmpty())
                c.Endereco = QStringLiteral("Sem endereço cadastrado — a entrega vai precisar dele");
        }
        q.close();
    }
    if (!c.Identificado) {
        c.Nome = QStringLiteral("Cliente não identificado");
        c.Endereco = QStringLiteral("Digite o celular ao lado para buscar o cadastro");
    }
    return c;
}

TDeliveryVuk::TCartaoCliente TDeliveryVuk::CartaoDaVenda()
{
    // Stays 0 without an open sale, which CartaoDoCliente answers with the unidentified card. The
    // reading scope here closes before that method opens its own.
    int cliente = 0;
    if (venda_.Venda > 0) {
        db::Connection::ReadingScope leitura(dados_.Conexao);
        cliente = dados_.Conexao
                      .scalar(QStringLiteral("SELECT ID_CLIENTE FROM VENDAS_MASTER WHERE CODIGO = :V"), {{QStringLiteral("V"), venda_.Venda}})
                      .toInt();
    }
    return CartaoDoCliente(cliente);
}

int TDeliveryVuk::ClienteParaCadastro(const QString &fone)
{
    // Refused before any search, so Clientes keeps its earlier content.
    if (LimparTelefone(fone).size() <= 8)
        return -1;
    BuscarClientePorFone(fone);
    return Clientes.isEmpty() ? 0 : Clientes.front().Codigo;
}

void TDeliveryVuk::CadastrarCliente(int codigo, const QString &fone)
{
    // Checked first: an invalid phone throws TErroVuk even when no quick register is installed.
    ValidarCelularDelivery(fone);
    const QString digitos = SomenteDigitos(fone);
    // Calling an empty std::function would throw std::bad_function_call, so the operator is told
    // instead.
    if (!CadastroRapidoCliente) {
        TDialogo::Informar(QStringLiteral("Atenção"), QStringLiteral("O cadastro rápido de clientes não está instalado."));
        return;
    }
    CadastroRapidoCliente(codigo, digitos);
}

TMesasVuk::TMesasVuk(TVendaVuk &venda, TDados &dados) : venda_(venda), dados_(dados) {}

// The cursor and the sale's MesaAtual move together, so that what is opened next belongs to the
// selected tile. When the code is not found neither changes.
bool TMesasVuk::Posicionar(int codigo)
{
    for (int i = 0; i < Mesas.size(); ++i)
        if (Mesas[i].Codigo == codigo) {
            Cursor = i;
            venda_.MesaAtual = codigo;
            return true;
        }
    return false;
}

void TMesasVuk::AtualizarMesas()
{
    // The code is remembered, not the index, because tables added or removed meanwhile shift the
    // positions.
    const int antes = Atual() ? Atual()->Codigo : 0;
    Mesas.clear();
    db::Query q(dados_.Conexao);
    q.exec(QStringLiteral("SELECT CODIGO, DESCRICAO, SITUACAO, COALESCE(FK_VENDA, 0), COALESCE(TOTAL, 0), NOME FROM MESAS ORDER BY CODIGO"));
    while (q.next())
        Mesas.push_back({int(q.field(0).asInt()), q.field(1).asString().trimmed(), q.field(2).asString().trimmed(),
                         q.field(5).asString().trimmed(), int(q.field(3).asInt()), q.field(4).asDecimal()});
    q.close();
    dados_.Conexao.commit();
    Cursor = -1;
    // When the table was deleted, or none was selected yet, the first one is taken. Without tables
    // the cursor stays at -1 and Atual() answers null.
    if (!Posicionar(antes) && !Mesas.isEmpty()) {
        Cursor = 0;
        venda_.MesaAtual = Mesas.front().Codigo;
    }
    AjustarPainelMesa();
}

bool TMesasVuk::AjustarPainelMesa()
{
    return Atual() && Atual()->Ocupada();
}

bool TMesasVuk::imgLivreDblClick()
{
    const TMesaVuk *m = Atual();
    if (!m)
        return false;
    // Copied because `m` points into Mesas, which AtualizarMesas rebuilds further down.
    const int mesa = m->Codigo;
    venda_.MesaAtual = mesa;
    Editando = true;
    // Resets Editando on every way out, exceptions included; left true, it would hold back the
    // automatic refresh for good.
    struct TFimEdicao {
        bool &e;
        ~TFimEdicao() { e = false; }
    } fim{Editando};
    // The table is taken only while it is free: the row stays locked by this transaction
    // until its sale is stored, so a second terminal waits and then finds it occupied.
    int linhas = 0;
    try {
        // IS DISTINCT FROM also matches a NULL SITUACAO, which a plain <> would skip. One row
        // counted means the table is ours; 0 means it was already occupied or no longer exists.
        linhas = dados_.Conexao.execute(QStringLiteral("UPDATE MESAS SET SITUACAO = 'O' WHERE CODIGO = :M AND SITUACAO IS DISTINCT FROM 'O'"),
                                        {{QStringLiteral("M"), mesa}});
    } catch (const db::Error &e) {
        dados_.Conexao.rollback();
        // A conflict on the row means another terminal got there first and is handled as 0 rows;
        // other database errors go up to the caller.
        if (e.kind() != db::ErrorKind::UpdateConflict && e.kind() != db::ErrorKind::LockConflict)
            throw;
        linhas = 0;
    }
    if (linhas == 0) {
        dados_.Conexao.rollback();
        TLog::Aviso(QStringLiteral("VUK"), QStringLiteral("mesa ocupada por outro terminal"), QStringLiteral("mesa %1").arg(mesa));
        // Reading again shows the other terminal's change, and the click then opens that table's
        // sale. If the table has vanished, Posicionar fails and nothing is opened.
        AtualizarMesas();
        if (Posicionar(mesa))
            ImgOcupadoClick();
        return false;
    }
    try {
        const int aberta = venda_.VendaAbertaAtual();
        // A sale already open is reused, not doubled: its code is stored in the table and
        // committed together with the 'O' set above.
        if (aberta > 0) {
            venda_.AbrirVenda(aberta);
            dados_.Conexao.execute(QStringLiteral("UPDATE MESAS SET FK_VENDA = :V WHERE CODIGO = :M"),
                                   {{QStringLiteral("V"), aberta}, {QStringLiteral("M"), mesa}});
            dados_.Conexao.commit();
        } else {
            venda_.inserevenda(); // stores FK_VENDA and commits the table with its sale
        }
    } catch (...) {
        // Undoes what is not yet committed, so that a failure does not leave the table occupied
        // without a sale.
        dados_.Conexao.rollback();
        throw;
    }
    TLog::Info(QStringLiteral("VUK"), QStringLiteral("mesa ocupada"), QStringLiteral("mesa %1 | venda %2").arg(mesa).arg(venda_.Venda));
    AtualizarMesas();
    return true;
}

void TMesasVuk::ImgOcupadoClick()
{
    const TMesaVuk *m = Atual();
    if (!m)
        return;
    venda_.MesaAtual = m->Codigo;
    int aberta = venda_.VendaAbertaAtual();
    // Only an occupied table gets a new sale here; a free one is opened through imgLivreDblClick,
    // which takes the row first.
    if (aberta < 1 && m->Ocupada())
        aberta = venda_.inserevenda();
    venda_.AbrirVenda(aberta);
    // For a free table no sale may stay current, otherwise the next item could land on the sale of
    // the table selected before.
    if (aberta < 1)
        venda_.Venda = 0;
    AjustarPainelMesa();
}

QString TMesasVuk::Resumo() const
{
    qint64 ocupadas = 0, total = 0;
    try {
        db::Connection::ReadingScope leitura(dados_.Conexao);
        db::Query q(dados_.Conexao);
        q.exec(QStringLiteral("SELECT SUM(CASE WHEN SITUACAO = 'O' THEN 1 ELSE 0 END) OCUPADAS, COUNT(*) TOTAL FROM MESAS"));
        if (q.next()) {
            ocupadas = q.field(0).asInt();
            total = q.field(1).asInt();
        }
        q.close();
    } catch (const std::exception &e) {
        // A database error carries its own message(); other exceptions are logged by what().
        const auto *de = dynamic_cast<const db::Error *>(&e);
        TLog::Erro(QStringLiteral("VUK"), QStringLiteral("contador de mesas"), de ? de->message() : QString::fromUtf8(e.what()));
        ocupadas = total = 0;
    }
    // Free is whatever is not 'O', reserved tables included: 10 tables with 3 occupied read "7
    // livres · 3 ocupadas".
    return QStringLiteral("%1 livres · %2 ocupadas").arg(total - ocupadas).arg(ocupadas);
}

TMesasVuk::TPilulaMesa TMesasVuk::Pilula() const
{
    TPilulaMesa p;
    const TMesaVuk *m = Atual();
    if (!m) {
        p.Dica = QStringLiteral("Nenhuma mesa cadastrada neste sistema.");
        return p;
    }
    p.Visivel = true;
    // Only 'O' shows as occupied. A reserved table reads LIVRE here although its tile is amber, in
    // line with imgLivreDblClick, which accepts it.
    if (m->Ocupada()) {
        p.Texto = QStringLiteral("OCUPADA");
        p.Dica = QStringLiteral("Lançando nesta mesa  ·  F7 fecha a conta  ·  Ctrl+B transfere");
    } else {
        p.Texto = QStringLiteral("LIVRE");
        p.Dica = QStringLiteral("Duplo clique na mesa para abrir  ·  Ctrl+N abre pelo número");
    }
    return p;
}

int TMesasVuk::Intervalo(int segundos)
{
    // 3 becomes 5, 30 stays 30, and 0 or -1 gives 0; the floor keeps a small setting from querying
    // the tables almost constantly.
    return segundos <= 0 ? 0 : std::max(5, segundos);
}

int TMesasVuk::IntervaloDoTerminal(TDados &dados)
{
    try {
        // Both names are compared in upper case, so the case in which the terminal was registered
        // does not matter.
        const int s = dados.Conexao
                          .scalar(QStringLiteral("SELECT FIRST 1 COALESCE(SEGUNDOS_ATUALIZA_MESAS, 0) FROM VENDAS_TERMINAIS WHERE UPPER(NOME) = :N"),
                                  {{QStringLiteral("N"), dados.nometerminal.toUpper()}})
                          .toInt();
        dados.Conexao.commit();
        const int i = Intervalo(s);
        if (i > 0)
            TLog::Info(QStringLiteral("VUK"), QStringLiteral("atualizacao automatica das mesas"), QStringLiteral("ligada, a cada %1 s").arg(i));
        return i;
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("VUK"), QStringLiteral("ler SEGUNDOS_ATUALIZA_MESAS"), QString::fromUtf8(e.what()));
        // A setting that cannot be read turns the automatic refresh off; the error does not reach
        // the screen.
        return 0;
    }
}

bool TMesasVuk::DeveAtualizar(bool atualizando, bool abaMesas, bool modalAberto, int segundosOcioso, bool editando)
{
    // whole seconds of idle time: 2 means at least 2000 ms without a key or mouse event
    return !atualizando && abaMesas && !modalAberto && !editando && segundosOcioso >= 2;
}

} // namespace vuk
