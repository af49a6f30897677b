#include "checkout/DeliveryVuk.h"

#include "core/data/Dados.h"
#include "core/log/Log.h"
#include "ui/Dialogo.h"

namespace vuk {

std::function<void(int codigo, const QString &celular)> CadastroRapidoCliente;

TDeliveryVuk::TDeliveryVuk(TVendaVuk &venda, TDados &dados) : venda_(venda), dados_(dados) {}

QString TDeliveryVuk::SomenteDigitos(const QString &t)
{
    QString r;
    for (const QChar ch : t)
        if (ch >= QLatin1Char('0') && ch <= QLatin1Char('9'))
            r += ch;
    return r;
}

QString TDeliveryVuk::TelefoneSemDDD(const QString &t)
{
    const QString d = SomenteDigitos(t);
    return d.size() > 9 ? d.mid(2) : d;
}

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
    Clientes.clear();
    Cursor = 0;
    const QString digitos = TelefoneSemDDD(fone);
    if (digitos.isEmpty())
        return;
    auto limpo = [](const char *col) {
        return QStringLiteral("REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(COALESCE(%1, ''), '(', ''), ')', ''), '-', ''), ' ', ''), '.', '')")
            .arg(QLatin1String(col));
    };
    db::Query q(dados_.Conexao);
    q.exec(QStringLiteral("SELECT FIRST 50 CODIGO, FANTASIA, ENDERECO, NUMERO, BAIRRO, MUNICIPIO, UF, CEP, COMPLEMENTO, CELULAR1 "
                          "FROM PESSOA WHERE %1 LIKE :FONE OR %2 LIKE :FONE OR %3 LIKE :FONE OR %4 LIKE :FONE ORDER BY FANTASIA")
               .arg(limpo("CELULAR1"), limpo("CELULAR2"), limpo("FONE1"), limpo("WHATSAPP")),
           {{QStringLiteral("FONE"), QStringLiteral("%") + digitos + QStringLiteral("%")}});
    while (q.next()) {
        auto t = [&](int i) { return q.field(i).asString().trimmed(); };
        Clientes.push_back({int(q.field(0).asInt()), t(1), t(2), t(3), t(4), t(5), t(6), t(7), t(8), t(9)});
    }
    q.close();
    dados_.Conexao.commit();
}

TDeliveryVuk::TAcao TDeliveryVuk::edtFoneExit(const QString &fone)
{
    if (FClienteEscolhido) {
        FClienteEscolhido = false;
        return TAcao::Nada;
    }
    const QString semDDD = TelefoneSemDDD(fone);
    if (semDDD.size() < 8)
        return TAcao::Nada;
    BuscarClientePorFone(fone);
    if (MaisDeUmCliente()) {
        Cartao1 = QStringLiteral("Mais de um cliente com este número");
        Cartao2 = QStringLiteral("Escolha na lista (duplo clique) antes de lançar");
        return TAcao::Lista;
    }
    if (!Clientes.isEmpty()) {
        AbrirPedidoDoCliente();
        const TClienteFone &c = Clientes.front();
        Cartao1 = c.Fantasia;
        Cartao2 = QStringLiteral("%1, %2 - %3").arg(c.Endereco, c.Numero, c.Bairro);
        return TAcao::Pedido;
    }
    Cartao1.clear();
    Cartao2.clear();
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
    const int cliente = Clientes.value(Cursor, Clientes.front()).Codigo;
    venda_.ClienteDelivery = cliente;
    // Only this company's open delivery orders: a counter sale or another company's sale of
    // the same customer is not a delivery order.
    const int pedido = dados_.Conexao
                           .scalar(QStringLiteral("SELECT FIRST 1 CODIGO FROM VENDAS_MASTER WHERE ID_CLIENTE = :C AND SITUACAO = 'X' "
                                                  "AND TELA = 'DELIVERY' AND FKEMPRESA = :E ORDER BY CODIGO"),
                                   {{QStringLiteral("C"), cliente}, {QStringLiteral("E"), dados_.idEmpresa}})
                           .toInt();
    dados_.Conexao.commit();
    dados_.LimpaReservadasVazias(dados_.idCaixa, pedido); // the screen's empty sale is not left behind to be closed as 'F'
    if (pedido > 0)
        venda_.AbrirVenda(pedido);
    else
        venda_.inserevenda();
}

void TDeliveryVuk::EscolherClienteDaLista()
{
    if (Cursor < 0 || Cursor >= Clientes.size())
        return;
    FClienteEscolhido = true;
    const TClienteFone c = Clientes.at(Cursor);
    Clientes = {c};
    Cursor = 0;
    AbrirPedidoDoCliente();
}

bool TDeliveryVuk::BuscarFoneAposPausa(const QString &fone)
{
    if (TelefoneSemDDD(fone).size() > 3) {
        BuscarClientePorFone(fone);
        return true;
    }
    return false;
}

void TDeliveryVuk::LimparClienteDelivery()
{
    FClienteEscolhido = false;
    Clientes.clear();
    Cursor = 0;
    venda_.ClienteDelivery = 0;
    Cartao1 = QStringLiteral("Cliente não identificado");
    Cartao2 = QStringLiteral("Digite o celular ao lado para buscar o cadastro");
}

void TDeliveryVuk::CadastrarCliente(int codigo, const QString &fone)
{
    const QString digitos = SomenteDigitos(fone);
    if (digitos.size() != 10 && digitos.size() != 11)
        throw TErroVuk(QStringLiteral("Informe o celular com DDD: 11 dígitos (ou 10, se for telefone fixo). Foram digitados %1.")
                           .arg(digitos.size()));
    if (!CadastroRapidoCliente) {
        TDialogo::Informar(QStringLiteral("Atenção"), QStringLiteral("O cadastro rápido de clientes não está instalado."));
        return;
    }
    CadastroRapidoCliente(codigo, digitos);
}

TMesasVuk::TMesasVuk(TVendaVuk &venda, TDados &dados) : venda_(venda), dados_(dados) {}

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

void TMesasVuk::imgLivreDblClick()
{
    const TMesaVuk *m = Atual();
    if (!m)
        return;
    const int mesa = m->Codigo;
    venda_.MesaAtual = mesa;
    dados_.Conexao.execute(QStringLiteral("UPDATE MESAS SET SITUACAO = 'O' WHERE CODIGO = :M"), {{QStringLiteral("M"), mesa}});
    dados_.Conexao.commit();
    venda_.VendaExiste();
    if (venda_.Venda > 0) {
        dados_.Conexao.execute(QStringLiteral("UPDATE MESAS SET FK_VENDA = :V WHERE CODIGO = :M"),
                               {{QStringLiteral("V"), venda_.Venda}, {QStringLiteral("M"), mesa}});
        dados_.Conexao.commit();
    }
    AtualizarMesas();
}

void TMesasVuk::ImgOcupadoClick()
{
    const TMesaVuk *m = Atual();
    if (!m)
        return;
    venda_.MesaAtual = m->Codigo;
    int aberta = venda_.VendaAbertaAtual();
    if (aberta < 1 && m->Ocupada())
        aberta = venda_.inserevenda();
    venda_.AbrirVenda(aberta);
    if (aberta < 1)
        venda_.Venda = 0;
    AjustarPainelMesa();
}

QString TMesasVuk::Resumo() const
{
    int livres = 0;
    for (const TMesaVuk &m : Mesas)
        livres += m.Ocupada() ? 0 : 1;
    return QStringLiteral("%1 livres | %2 ocupadas").arg(livres).arg(Mesas.size() - livres);
}

int TMesasVuk::Intervalo(int segundos)
{
    return segundos <= 0 ? 0 : std::max(5, segundos);
}

int TMesasVuk::IntervaloDoTerminal(TDados &dados)
{
    try {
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
        return 0;
    }
}

bool TMesasVuk::DeveAtualizar(bool atualizando, bool abaMesas, bool modalAberto, int segundosOcioso)
{
    return !atualizando && abaMesas && !modalAberto && segundosOcioso > 2;
}

} // namespace vuk
