#include "payment/cardservice/ui/ConsultaTransacoesSuperTEF.h"

#include "core/data/Dados.h"
#include "base/dialogo/Dialogo.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace cardservice {

QString TipoPagamentoSuperTEF(const QString &t)
{
    const QString x = t.trimmed();
    if (x == u"1")
        return QStringLiteral("Debito");
    if (x == u"2")
        return QStringLiteral("Credito");
    if (x == u"3")
        return QStringLiteral("PIX");
    if (x == u"4")
        return QStringLiteral("Voucher");
    return x;
}

std::vector<TTransacaoSuperTEF> TransacoesSuperTEF(db::Connection &c, const QDate &ini, const QDate &fim, const QString &bandeira,
                                                   const QString &status)
{
    if (!ini.isValid())
        throw std::runtime_error("Informe uma data inicial valida.");
    if (!fim.isValid())
        throw std::runtime_error("Informe uma data final valida.");
    if (ini > fim)
        throw std::runtime_error("A data final deve ser maior ou igual à data inicial.");
    db::Query q(c);
    q.exec(QStringLiteral("SELECT CODIGO, VENDAS_MASTER, NSU, VALORPAGAMENTO, BANDEIRA, TIPO_TEF, TEF_STATUS, CODIGOPAGAMENTO, "
                          "CODIGOAUTORIZACAO, REDE, DONOCARTAO, PARCELAS, DT_TEF, DT_TEF_AUTORIZADO FROM VENDAS_FPG "
                          "WHERE CODIGOPAGAMENTO > 0 AND FEZ_TEF = 'S' AND CAST(DT_TEF AS DATE) BETWEEN :INI AND :FIM "
                          "AND (CAST(:B AS VARCHAR(30)) = '' OR UPPER(BANDEIRA) = UPPER(CAST(:B AS VARCHAR(30)))) "
                          "AND (CAST(:S AS VARCHAR(30)) = '' OR UPPER(TEF_STATUS) = UPPER(CAST(:S AS VARCHAR(30)))) "
                          "ORDER BY DT_TEF DESC, CODIGO DESC"),
           {{QStringLiteral("INI"), ini}, {QStringLiteral("FIM"), fim}, {QStringLiteral("B"), bandeira.left(30)},
            {QStringLiteral("S"), status.left(30)}});
    std::vector<TTransacaoSuperTEF> r;
    while (q.next()) {
        TTransacaoSuperTEF t;
        t.Codigo = int(q.field(0).asInt());
        t.Venda = int(q.field(1).asInt());
        t.NSU = q.field(2).asString();
        t.Valor = q.field(3).asDecimal();
        t.Bandeira = q.field(4).asString();
        t.TipoPagamento = TipoPagamentoSuperTEF(q.field(5).asString());
        t.Status = q.field(6).asString();
        t.CodigoPagamento = int(q.field(7).asInt());
        t.CodigoAutorizacao = q.field(8).asString();
        t.Rede = q.field(9).asString();
        t.DonoCartao = q.field(10).asString();
        t.Parcelas = q.field(11).asString();
        t.DtTef = q.field(12).asDateTime();
        t.DtTefAutorizado = q.field(13).asDateTime();
        r.push_back(t);
    }
    return r;
}

QStringList BandeirasSuperTEF(db::Connection &c)
{
    QStringList l{QStringLiteral("Todas")};
    db::Query q(c);
    q.exec(QStringLiteral("SELECT DISTINCT BANDEIRA FROM VENDAS_FPG WHERE CODIGOPAGAMENTO > 0 AND COALESCE(TRIM(BANDEIRA), '') <> '' "
                          "ORDER BY 1"));
    while (q.next())
        l << q.field(0).asString().trimmed();
    return l;
}

QStringList DetalheTransacao(const TTransacaoSuperTEF &t, const std::optional<QJsonObject> &s)
{
    QStringList m{QStringLiteral("Resumo da transacao"), QString(),
                  QStringLiteral("ID SuperTEF: %1").arg(t.CodigoPagamento), QStringLiteral("NSU: ") + t.NSU,
                  QStringLiteral("Valor: R$ ") + t.Valor.toBrazilian(2), QStringLiteral("Bandeira: ") + t.Bandeira,
                  QStringLiteral("Tipo: ") + t.TipoPagamento, QStringLiteral("Status: ") + t.Status,
                  QStringLiteral("Autorizacao: ") + t.CodigoAutorizacao, QStringLiteral("Comprovante/ID: %1").arg(t.CodigoPagamento),
                  QStringLiteral("Rede: ") + t.Rede, QStringLiteral("Titular: ") + t.DonoCartao, QStringLiteral("Parcelas: ") + t.Parcelas};
    if (s) {
        m << QString() << QStringLiteral("Detalhes sincronizados do SuperTEF")
          << QStringLiteral("Mensagem: ") + GetJSONStringValue(*s, "payment_message");
        if (s->value("payment_order").isObject()) {
            const QJsonObject o = s->value("payment_order").toObject();
            m << QStringLiteral("Order ID: ") + GetJSONStringValue(o, "order_id") << QStringLiteral("Descricao: ") + GetJSONStringValue(o, "description")
              << QStringLiteral("POS: ") + GetJSONStringValue(o, "pos_id");
        }
        if (s->value("payment_data").isObject()) {
            const QJsonObject d = s->value("payment_data").toObject();
            m << QStringLiteral("Adquirente: ") + GetJSONStringValue(d, "acquirer_banco")
              << QStringLiteral("CNPJ adquirente: ") + GetJSONStringValue(d, "acquirer_cnpj")
              << QStringLiteral("Data autorizacao: ") + GetJSONStringValue(d, "authorization_date_time");
        }
        m << QStringLiteral("Criado em: ") + GetJSONStringValue(*s, "created_at");
    }
    return m;
}

TfrmConsultaTransacoesSuperTEF::TfrmConsultaTransacoesSuperTEF(TDados &dados, QWidget *parent) : QDialog(parent), FDados(dados)
{
    setWindowTitle(QStringLiteral("Consulta de Transacoes SuperTEF"));
    resize(980, 620);
    auto *l = new QVBoxLayout(this);
    auto *filtros = new QHBoxLayout;
    FIni = new QDateEdit(this);
    FFim = new QDateEdit(this);
    for (QDateEdit *d : {FIni, FFim}) {
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        d->setCalendarPopup(true);
    }
    FBandeira = new QComboBox(this);
    FStatus = new QComboBox(this);
    FStatus->addItems({QStringLiteral("Todos"), QStringLiteral("Solicitado"), QStringLiteral("Pago"), QStringLiteral("Cancelado"),
                       QStringLiteral("Cancelado/erro"), QStringLiteral("Recusado")});
    auto *filtrar = new QPushButton(QStringLiteral("Filtrar"), this);
    auto *sincronizar = new QPushButton(QStringLiteral("Sincronizar SuperTEF"), this);
    auto *fechar = new QPushButton(QStringLiteral("Fechar"), this);
    for (QWidget *w : {static_cast<QWidget *>(FIni), static_cast<QWidget *>(FFim), static_cast<QWidget *>(FBandeira),
                       static_cast<QWidget *>(FStatus), static_cast<QWidget *>(filtrar), static_cast<QWidget *>(sincronizar),
                       static_cast<QWidget *>(fechar)})
        filtros->addWidget(w);
    l->addLayout(filtros);
    FGrade = new QTableWidget(this);
    FGrade->setColumnCount(8);
    FGrade->setHorizontalHeaderLabels({QStringLiteral("Data"), QStringLiteral("Hora"), QStringLiteral("NSU"), QStringLiteral("Valor"),
                                       QStringLiteral("Bandeira"), QStringLiteral("Tipo"), QStringLiteral("Status"),
                                       QStringLiteral("ID SuperTEF")});
    FGrade->setSelectionBehavior(QAbstractItemView::SelectRows);
    FGrade->setEditTriggers(QAbstractItemView::NoEditTriggers);
    l->addWidget(FGrade, 3);
    FDetalhe = new QPlainTextEdit(this);
    FDetalhe->setReadOnly(true);
    l->addWidget(FDetalhe, 2);
    connect(filtrar, &QPushButton::clicked, this, [this] { Carregar(false); });
    connect(sincronizar, &QPushButton::clicked, this, [this] { Carregar(true); });
    connect(fechar, &QPushButton::clicked, this, &QDialog::accept);
    connect(FGrade, &QTableWidget::currentCellChanged, this, [this] { mostrarDetalhe(); });
    const QDate hoje = QDate::currentDate();
    FIni->setDate(QDate(hoje.year(), hoje.month(), 1));
    FFim->setDate(hoje);
}

void TfrmConsultaTransacoesSuperTEF::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (FAberto)
        return;
    FAberto = true;
    FBandeira->clear();
    FBandeira->addItems(BandeirasSuperTEF(FDados.Conexao));
    Carregar(true);
}

void TfrmConsultaTransacoesSuperTEF::Carregar(bool sincronizar)
{
    const QDate ini = FIni->date(), fim = FFim->date();
    if (ini > fim)
        throw std::runtime_error("A data final deve ser maior ou igual à data inicial.");
    if (sincronizar) {
        try {
            DMSuperTEF(FDados).SincronizarPagamentosPeriodo(ini, fim);
        } catch (const std::exception &e) {
            TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Nao foi possivel sincronizar com o SuperTEF agora.\r\n")
                                                             + QString::fromUtf8(e.what()));
        }
    }
    const QString b = FBandeira->currentIndex() <= 0 ? QString() : FBandeira->currentText();
    const QString s = FStatus->currentIndex() <= 0 ? QString() : FStatus->currentText();
    FLinhas = TransacoesSuperTEF(FDados.Conexao, ini, fim, b, s);
    FGrade->setRowCount(int(FLinhas.size()));
    for (int i = 0; i < int(FLinhas.size()); ++i) {
        const auto &t = FLinhas[size_t(i)];
        const QStringList c{t.DtTef.date().toString(QStringLiteral("dd/MM/yyyy")), t.DtTef.time().toString(QStringLiteral("hh:mm:ss")),
                            t.NSU, t.Valor.toBrazilian(2), t.Bandeira, t.TipoPagamento, t.Status,
                            QString::number(t.CodigoPagamento)};
        for (int j = 0; j < c.size(); ++j)
            FGrade->setItem(i, j, new QTableWidgetItem(c[j]));
    }
    mostrarDetalhe();
}

void TfrmConsultaTransacoesSuperTEF::mostrarDetalhe()
{
    const int i = FGrade->currentRow();
    if (i < 0 || i >= int(FLinhas.size())) {
        FDetalhe->setPlainText(QStringLiteral("Selecione uma transacao para visualizar os detalhes."));
        return;
    }
    const auto &t = FLinhas[size_t(i)];
    std::optional<QJsonObject> s;
    if (t.CodigoPagamento > 0) {
        try {
            s = DMSuperTEF(FDados).GetPaymentDetail(t.CodigoPagamento);
        } catch (...) {
            s.reset();
        }
    }
    FDetalhe->setPlainText(DetalheTransacao(t, s).join(u'\n'));
}

} // namespace cardservice
