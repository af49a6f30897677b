#include "FrmCadCTe.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "dfe/ClienteSefaz.h"
#include "dfe/Dacte.h"
#include "fiscal/nfe/Transportadoras.h"
#include "fiscal/nfe/ui/FrmTransportadora.h"
#include "fiscal/transport/cadastros/ui/FrmCadastrosTransporte.h"
#include "platform/db/Database.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

const char *const kUFs[] = {"AC", "AL", "AM", "AP", "BA", "CE", "DF", "ES", "GO", "MA", "MG", "MS", "MT", "PA",
                            "PB", "PE", "PI", "PR", "RJ", "RN", "RO", "RR", "RS", "SC", "SE", "SP", "TO"};

// Columns of the CT-e row typed as amounts.
const char *const kDecimais[] = {"QTD", "VALOR_CARGA", "BASE_ICMS", "ALIQUOTA_ICMS", "VALOR_SERVICO", "RECEBIDO", "VALOR_ICMS", "OUTROS_TRIBUTOS"};

QString pastaRelatoriosCTe() { return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Relatorio")); }

QString textoDecimal(const QVariant &v, int casas)
{
    if (v.isNull())
        return db::Decimal().toBrazilian(casas);
    return v.canConvert<db::Decimal>() ? v.value<db::Decimal>().toBrazilian(casas) : v.toString();
}

db::Decimal lerDecimal(const QString &t)
{
    const std::optional<db::Decimal> v = TDialogo::LerValor(t);
    return v ? *v : db::Decimal();
}

void preencher(QComboBox *c, db::Connection &cn, const QString &sql, bool vazio = true)
{
    const QVariant atual = c->currentData();
    c->blockSignals(true);
    c->clear();
    if (vazio)
        c->addItem(QString(), QVariant());
    db::Query q(cn);
    q.exec(sql);
    while (q.next())
        c->addItem(q.field(1).asString().trimmed(), q.field(0).asString().trimmed());
    q.close();
    cn.commit();
    const int i = c->findData(atual);
    c->setCurrentIndex(i >= 0 ? i : 0);
    c->blockSignals(false);
}

void escolher(QComboBox *c, const QVariant &v)
{
    const int i = v.isNull() ? 0 : c->findData(v.toString().trimmed());
    c->setCurrentIndex(i >= 0 ? i : 0);
}

} // namespace

TfrmCadCTe::TfrmCadCTe(TDados &dados, cte::TdmCTe &dm, int codigo, QWidget *pai)
    : QDialog(pai), d_(dados), dm_(dm), ed_(std::make_unique<cte::TEditorCTe>(dados, dm))
{
    setObjectName(QStringLiteral("frmCadCTe"));
    setWindowTitle(QStringLiteral("Emissão de CTe"));
    montar();
    carregarListas();
    if (codigo <= 0)
        ed_->AbrirNovo();
    else
        ed_->Abrir(codigo, true);
    carregarTela();
    ed_->TransmitirLiberado = false;
    AjustarTela();
    resize(1180, 760);
}

TfrmCadCTe::~TfrmCadCTe() = default;

QComboBox *TfrmCadCTe::lista(const QString &coluna)
{
    auto *c = new QComboBox(this);
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    c->completer()->setFilterMode(Qt::MatchContains);
    c->completer()->setCompletionMode(QCompleter::PopupCompletion);
    c->setObjectName(coluna);
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    c->setMinimumContentsLength(12);
    campos_.insert(coluna, c);
    return c;
}

QLineEdit *TfrmCadCTe::texto(const QString &coluna, bool leitura)
{
    auto *e = new QLineEdit(this);
    e->setObjectName(coluna);
    e->setReadOnly(leitura);
    campos_.insert(coluna, e);
    return e;
}

void TfrmCadCTe::montar()
{
    auto *v = new QVBoxLayout(this);
    cabecalho_ = new QWidget(this);
    auto *g = new QGridLayout(cabecalho_);
    g->setContentsMargins(0, 0, 0, 0);
    auto rot = [&](const QString &t, int l, int c) { g->addWidget(new QLabel(t, cabecalho_), l, c); };
    rot(QStringLiteral("Nº CTe"), 0, 0);
    g->addWidget(texto(QStringLiteral("NUMERO"), true), 1, 0);
    rot(QStringLiteral("Destinatário"), 0, 1);
    g->addWidget(lista(QStringLiteral("FK_DESTINATARIO")), 1, 1, 1, 2);
    rot(QStringLiteral("Transportador"), 0, 3);
    g->addWidget(lista(QStringLiteral("FKTRANSPORTADOR")), 1, 3, 1, 2);
    rot(QStringLiteral("Natureza de Operação / CFOP"), 2, 0);
    g->addWidget(lista(QStringLiteral("CFOP")), 3, 0);
    descCfop_ = new QLabel(cabecalho_);
    g->addWidget(descCfop_, 3, 1, 1, 2);
    rot(QStringLiteral("Tomador Serviço"), 2, 3);
    auto *toma = new QComboBox(this);
    toma->setObjectName(QStringLiteral("TOMADOR"));
    toma->addItem(QStringLiteral("REMETENTE"), QStringLiteral("0"));
    toma->addItem(QStringLiteral("DESTINATÁRIO"), QStringLiteral("1"));
    campos_.insert(QStringLiteral("TOMADOR"), toma);
    g->addWidget(toma, 3, 3);
    rot(QStringLiteral("Data de Emissão"), 2, 4);
    g->addWidget(texto(QStringLiteral("DATA"), true), 3, 4);
    rot(QStringLiteral("Remetente"), 4, 0);
    g->addWidget(lista(QStringLiteral("FK_REMETENTE")), 5, 0, 1, 2);
    rot(QStringLiteral("Placa Principal"), 4, 2);
    g->addWidget(lista(QStringLiteral("FK_VEICULO")), 5, 2);
    rot(QStringLiteral("Data de Entrega"), 4, 3);
    auto *entrega = texto(QStringLiteral("DATA_ENTREGA"));
    entrega->setInputMask(QStringLiteral("99/99/9999;_"));
    g->addWidget(entrega, 5, 3);
    rot(QStringLiteral("Tipo"), 4, 4);
    auto *tipo = new QComboBox(this);
    tipo->setObjectName(QStringLiteral("FINALIDADE"));
    tipo->addItem(QStringLiteral("NORMAL"), QStringLiteral("0"));
    tipo->addItem(QStringLiteral("COMPLEMENTAR"), QStringLiteral("1"));
    campos_.insert(QStringLiteral("FINALIDADE"), tipo);
    g->addWidget(tipo, 5, 4);
    rot(QStringLiteral("Origem do Carregamento"), 6, 0);
    g->addWidget(lista(QStringLiteral("CODMUNINI")), 7, 0, 1, 2);
    auto *ufIni = new QComboBox(this);
    auto *ufFim = new QComboBox(this);
    for (QComboBox *u : {ufIni, ufFim}) {
        u->addItem(QString(), QString());
        for (const char *s : kUFs)
            u->addItem(QLatin1String(s), QLatin1String(s));
    }
    ufIni->setObjectName(QStringLiteral("UFINI"));
    ufFim->setObjectName(QStringLiteral("UFFIM"));
    campos_.insert(QStringLiteral("UFINI"), ufIni);
    campos_.insert(QStringLiteral("UFFIM"), ufFim);
    g->addWidget(ufIni, 7, 2);
    rot(QStringLiteral("Destino Final do Carregamento"), 6, 3);
    g->addWidget(lista(QStringLiteral("CODMUNFIM")), 7, 3, 1, 1);
    g->addWidget(ufFim, 7, 4);
    rot(QStringLiteral("Emitente"), 8, 0);
    g->addWidget(texto(QStringLiteral("EMITENTE"), true), 9, 0, 1, 2);
    auto *avulso = new QCheckBox(QStringLiteral("Informar Documentos Avulso"), this);
    avulso->setObjectName(QStringLiteral("DOCUMENTO"));
    campos_.insert(QStringLiteral("DOCUMENTO"), avulso);
    g->addWidget(avulso, 9, 2, 1, 2);
    situacao_ = new QLabel(cabecalho_);
    g->addWidget(situacao_, 9, 4);
    for (int i = 0; i < 5; ++i)
        g->setColumnStretch(i, 1);
    v->addWidget(cabecalho_);

    auto *meio = new QHBoxLayout;
    abas_ = new QTabWidget(this);
    auto *pItens = new QWidget(abas_);
    auto *vi = new QVBoxLayout(pItens);
    vi->addWidget(new QLabel(QStringLiteral("     Clique nas teclas [CTRL + Delete] para excluir ITEM"), pItens));
    Itens = new QTableWidget(0, 6, pItens);
    Itens->setObjectName(QStringLiteral("gridItens"));
    Itens->setHorizontalHeaderLabels({QStringLiteral("Documento"), QStringLiteral("Descrição"), QStringLiteral("Chave Documento"), QStringLiteral("Preço"),
                                      QStringLiteral("Qtd."), QStringLiteral("Total")});
    Itens->setToolTip(QStringLiteral("Dê Duplo Click para Alterar os Dados Produto"));
    Itens->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    connect(Itens, &QTableWidget::cellChanged, this, [this](int l, int c) { itemEditado(l, c); });
    vi->addWidget(Itens);
    auto *bItem = new QPushButton(QStringLiteral("Incluir Item"), pItens);
    bItem->setObjectName(QStringLiteral("btnIncluirItem"));
    connect(bItem, &QPushButton::clicked, this, [this] { NovoItem(); });
    vi->addWidget(bItem, 0, Qt::AlignLeft);
    abas_->addTab(pItens, QStringLiteral("Itens"));
    auto memo = [&](const QString &col, const QString &titulo) {
        auto *m = new QPlainTextEdit(abas_);
        m->setObjectName(col);
        campos_.insert(col, m);
        abas_->addTab(m, titulo);
    };
    memo(QStringLiteral("OBS_FISCO"), QStringLiteral("Informações do Fisco"));
    memo(QStringLiteral("OBS_CONTRIBUINTE"), QStringLiteral("Informações do Contribuinte"));
    auto *pSeg = new QWidget(abas_);
    auto *vs = new QVBoxLayout(pSeg);
    seguros_ = new QTableWidget(0, 5, pSeg);
    seguros_->setHorizontalHeaderLabels({QStringLiteral("Responsável"), QStringLiteral("Nome"), QStringLiteral("Valor"), QStringLiteral("Apolice"),
                                         QStringLiteral("Averbação")});
    seguros_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    connect(seguros_, &QTableWidget::cellChanged, this, [this](int l, int c) { seguroEditado(l, c); });
    vs->addWidget(seguros_);
    auto *bSeg = new QPushButton(QStringLiteral("Incluir Seguradora"), pSeg);
    connect(bSeg, &QPushButton::clicked, this, [this] {
        try {
            lerTela();
            ed_->NovoSeguro();
            ed_->GravarSeguro();
            carregarTela();
        } catch (const std::exception &e) {
            falha(e);
        }
    });
    vs->addWidget(bSeg, 0, Qt::AlignLeft);
    abas_->addTab(pSeg, QStringLiteral("Seguradora"));
    auto *ref = texto(QStringLiteral("CHAVE_REFERENCIADA"));
    ref->setMaxLength(44);
    auto *pRef = new QWidget(abas_);
    auto *vr = new QVBoxLayout(pRef);
    vr->addWidget(new QLabel(QStringLiteral("Chave do CT-e complementado"), pRef));
    vr->addWidget(ref);
    vr->addStretch();
    abas_->addTab(pRef, QStringLiteral("Chave Referenciada"));
    meio->addWidget(abas_, 1);
    reboques_ = new QTableWidget(0, 1, this);
    reboques_->setHorizontalHeaderLabels({QStringLiteral("Reboques")});
    reboques_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    reboques_->setMaximumWidth(140);
    meio->addWidget(reboques_);
    v->addLayout(meio, 1);

    totais_ = new QTabWidget(this);
    auto *pTot = new QWidget(totais_);
    auto *gt = new QGridLayout(pTot);
    const std::pair<const char *, QString> tot[] = {{"QTD", QStringLiteral("Quantidade")},
                                                     {"METRAGEM", QStringLiteral("Unidade")},
                                                     {"VALOR_CARGA", QStringLiteral("Valor da Carga")},
                                                     {"BASE_ICMS", QStringLiteral("Base Calculo")},
                                                     {"ALIQUOTA_ICMS", QStringLiteral("Alíquota")},
                                                     {"VALOR_SERVICO", QStringLiteral("Valor do Serviço")},
                                                     {"RECEBIDO", QStringLiteral("Valor Recebido")},
                                                     {"VALOR_ICMS", QStringLiteral("Valor ICMS")},
                                                     {"OUTROS_TRIBUTOS", QStringLiteral("Outros Tributos")},
                                                     {"CST_ICMS", QStringLiteral("CST")}};
    int col = 0, lin = 0;
    for (const auto &[c, t] : tot) {
        if (col == 5) {
            col = 0;
            lin += 2;
        }
        gt->addWidget(new QLabel(t, pTot), lin, col);
        if (QLatin1String(c) == QLatin1String("METRAGEM")) {
            auto *u = new QComboBox(pTot);
            u->setObjectName(QStringLiteral("METRAGEM"));
            const char *const un[] = {"M3", "KG", "TON", "UNIDADE", "LITROS"};
            u->addItem(QString(), QString());
            for (int i = 0; i < 5; ++i)
                u->addItem(QLatin1String(un[i]), QString::number(i));
            campos_.insert(QStringLiteral("METRAGEM"), u);
            gt->addWidget(u, lin + 1, col);
        } else {
            QLineEdit *e = texto(QLatin1String(c));
            if (QLatin1String(c) == QLatin1String("CST_ICMS")) {
                e->setMaxLength(3);
                connect(e, &QLineEdit::textEdited, e, [e](const QString &s) {
                    if (s != s.toUpper())
                        e->setText(s.toUpper());
                });
            }
            if (QLatin1String(c) == QLatin1String("CST_ICMS") || QLatin1String(c) == QLatin1String("BASE_ICMS") ||
                QLatin1String(c) == QLatin1String("ALIQUOTA_ICMS"))
                connect(e, &QLineEdit::editingFinished, this, [this] {
                    if (!carregando_)
                        CalcularICMS();
                });
            gt->addWidget(e, lin + 1, col);
        }
        ++col;
    }
    totais_->addTab(pTot, QStringLiteral("Totais / Impostos"));
    v->addWidget(totais_);

    auto *b = new QHBoxLayout;
    auto botao = [&](const QString &t, auto f) {
        auto *x = new QPushButton(t, this);
        x->setAutoDefault(false);
        b->addWidget(x);
        connect(x, &QPushButton::clicked, this, f);
        return x;
    };
    bGravar = botao(QStringLiteral("F2 | Gravar"), [this] { Gravar(); });
    bTransmitir = botao(QStringLiteral("F3 | Transmitir"), [this] { Transmitir(); });
    bImprimir = botao(QStringLiteral("F4 | Imprimir"), [this] { Imprimir(); });
    bImportar = botao(QStringLiteral("F5 | Importar"), [this] { Importar(); });
    bDestinat = botao(QStringLiteral("F6 | Destinat."), [this] { Destinatarios(); });
    bTransp = botao(QStringLiteral("F7 | Transp."), [this] { Transportadoras(); });
    bVeiculos = botao(QStringLiteral("F8 | Veículos"), [this] { Veiculos(); });
    bRemet = botao(QStringLiteral("F9 | Remet."), [this] { Remetentes(); });
    b->addStretch();
    bSair = botao(QStringLiteral("F12 | Sair"), [this] {
        if (TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Tem Certeza de que deseja sair da tela?")))
            reject();
    });
    v->addLayout(b);
    auto *cfop = qobject_cast<QComboBox *>(campos_.value(QStringLiteral("CFOP")));
    connect(cfop, &QComboBox::currentIndexChanged, this, [this, cfop] { descCfop_->setText(cfop->currentText().section(QStringLiteral(" - "), 1)); });
    auto *placa = qobject_cast<QComboBox *>(campos_.value(QStringLiteral("FK_VEICULO")));
    connect(placa, &QComboBox::currentIndexChanged, this, [this] { carregarReboques(); });
}

void TfrmCadCTe::carregarListas()
{
    db::Connection &c = d_.Conexao;
    auto cb = [this](const char *n) { return qobject_cast<QComboBox *>(campos_.value(QLatin1String(n))); };
    preencher(cb("FK_DESTINATARIO"), c, QStringLiteral("select CODIGO, NOME from cte_destinatario order by NOME"));
    preencher(cb("FK_REMETENTE"), c, QStringLiteral("select CODIGO, NOME from cte_remetente order by NOME"));
    preencher(cb("FKTRANSPORTADOR"), c, QStringLiteral("select CODIGO, NOME from TRANSPORTADORA order by NOME"));
    preencher(cb("CFOP"), c, QStringLiteral("select CODIGO, CODIGO || ' - ' || COALESCE(DESCRICAO, '') from cfop where ATIVO = 'S' and TIPO = 'S' order by 1"));
    preencher(cb("FK_VEICULO"), c, QStringLiteral("select vc.PLACA, vc.PLACA || ' - ' || COALESCE(vc.DESCRICAO, '') from veiculos_cavalo vc order by vc.PLACA"));
    preencher(cb("CODMUNINI"), c, QStringLiteral("select CODIGO, DESCRICAO || ' - ' || COALESCE(UF, '') from cidade order by DESCRICAO"));
    preencher(cb("CODMUNFIM"), c, QStringLiteral("select CODIGO, DESCRICAO || ' - ' || COALESCE(UF, '') from cidade order by DESCRICAO"));
}

void TfrmCadCTe::carregarTela()
{
    carregando_ = true;
    const db::DataSet &r = ed_->Cte;
    for (auto it = campos_.constBegin(); it != campos_.constEnd(); ++it) {
        const QString col = it.key();
        if (col == u"EMITENTE" || !r.temCampo(col))
            continue;
        const QVariant v = r.valor(col);
        if (auto *cb = qobject_cast<QComboBox *>(it.value()))
            escolher(cb, v);
        else if (auto *ck = qobject_cast<QCheckBox *>(it.value()))
            ck->setChecked(v.toString().trimmed().toUpper() == u"S");
        else if (auto *m = qobject_cast<QPlainTextEdit *>(it.value()))
            m->setPlainText(v.toString());
        else if (auto *e = qobject_cast<QLineEdit *>(it.value())) {
            bool dec = false;
            for (const char *d : kDecimais)
                dec = dec || col == QLatin1String(d);
            if (dec)
                e->setText(textoDecimal(v, col == u"QTD" ? 3 : 2));
            else if (v.typeId() == QMetaType::QDate)
                e->setText(v.toDate().toString(QStringLiteral("dd/MM/yyyy")));
            else
                e->setText(v.toString().trimmed());
        }
    }
    const QVariant emp = d_.Conexao.scalar(QStringLiteral("SELECT FANTASIA FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), r.valor(QStringLiteral("FKEMPRESA"))}});
    d_.Conexao.commit();
    qobject_cast<QLineEdit *>(campos_.value(QStringLiteral("EMITENTE")))->setText(emp.toString().trimmed());
    situacao_->setText(cte::SituacaoCTe(ed_->Situacao()));
    carregando_ = false;
    carregarItens();
    carregarSeguros();
    carregarReboques();
    AjustarTela();
}

void TfrmCadCTe::lerTela()
{
    db::DataSet &r = ed_->Cte;
    if (ed_->Situacao() != u"A")
        return;
    if (!r.emEdicao())
        r.editar();
    for (auto it = campos_.constBegin(); it != campos_.constEnd(); ++it) {
        const QString col = it.key();
        if (col == u"EMITENTE" || col == u"NUMERO" || col == u"DATA" || !r.temCampo(col))
            continue;
        if (auto *cb = qobject_cast<QComboBox *>(it.value())) {
            // An editable list counts only a text that names one of its items.
            const int achado = cb->isEditable() ? cb->findText(cb->currentText()) : cb->currentIndex();
            const QVariant dado = achado >= 0 ? cb->itemData(achado) : QVariant();
            const bool numero = col != u"FK_VEICULO" && col != u"UFINI" && col != u"UFFIM" && col != u"METRAGEM" && col != u"TOMADOR";
            if (dado.isNull() || dado.toString().isEmpty())
                r.definir(col, col == u"CFOP" && !cb->currentText().trimmed().isEmpty() ? QVariant(cb->currentText().trimmed().left(4).toInt())
                                                                                         : QVariant());
            else
                r.definir(col, numero ? QVariant(dado.toString().toInt()) : dado);
        } else if (auto *ck = qobject_cast<QCheckBox *>(it.value())) {
            r.definir(col, ck->isChecked() ? QStringLiteral("S") : QStringLiteral("N"));
        } else if (auto *m = qobject_cast<QPlainTextEdit *>(it.value())) {
            r.definir(col, m->toPlainText());
        } else if (auto *e = qobject_cast<QLineEdit *>(it.value())) {
            bool dec = false;
            for (const char *d : kDecimais)
                dec = dec || col == QLatin1String(d);
            if (dec)
                r.definir(col, QVariant::fromValue(lerDecimal(e->text())));
            else if (col == u"DATA_ENTREGA") {
                const QDate dt = QDate::fromString(e->text(), QStringLiteral("dd/MM/yyyy"));
                r.definir(col, dt.isValid() ? QVariant(dt) : QVariant());
            } else
                r.definir(col, e->text().trimmed());
        }
    }
    // The origin and destination names beside their codes.
    auto nome = [this](const char *c) {
        auto *cb = qobject_cast<QComboBox *>(campos_.value(QLatin1String(c)));
        return cb->currentData().isNull() ? QString() : cb->currentText().section(QStringLiteral(" - "), 0, 0).left(40);
    };
    r.definir(QStringLiteral("MUNICIPIOINI"), nome("CODMUNINI"));
    r.definir(QStringLiteral("MINICIPIOFIM"), nome("CODMUNFIM"));
}

void TfrmCadCTe::carregarItens()
{
    carregando_ = true;
    db::DataSet &i = ed_->Itens;
    Itens->setRowCount(0);
    for (int l = 0; l < i.quantidade(); ++l) {
        Itens->insertRow(l);
        const QStringList t{i.valorNaLinha(l, QStringLiteral("NUMERO")).toString(), i.valorNaLinha(l, QStringLiteral("DESCRICAO")).toString().trimmed(),
                            i.valorNaLinha(l, QStringLiteral("CHAVE")).toString().trimmed(),
                            textoDecimal(i.valorNaLinha(l, QStringLiteral("PRECO")), 2), textoDecimal(i.valorNaLinha(l, QStringLiteral("QTD")), 3),
                            textoDecimal(i.valorNaLinha(l, QStringLiteral("TOTAL")), 2)};
        for (int c = 0; c < t.size(); ++c) {
            auto *it = new QTableWidgetItem(t[c]);
            if (c == 5)
                it->setFlags(it->flags() & ~Qt::ItemIsEditable);
            Itens->setItem(l, c, it);
        }
    }
    carregando_ = false;
}

void TfrmCadCTe::carregarSeguros()
{
    carregando_ = true;
    db::DataSet &s = ed_->Seguros;
    seguros_->setRowCount(0);
    for (int l = 0; l < s.quantidade(); ++l) {
        seguros_->insertRow(l);
        const QStringList t{s.valorNaLinha(l, QStringLiteral("RESPONSAVEL")).toString().trimmed(), s.valorNaLinha(l, QStringLiteral("NOME")).toString().trimmed(),
                            textoDecimal(s.valorNaLinha(l, QStringLiteral("VALOR_SEGURADO")), 2),
                            s.valorNaLinha(l, QStringLiteral("APOLICE")).toString().trimmed(), s.valorNaLinha(l, QStringLiteral("AVERBACAO")).toString().trimmed()};
        for (int c = 0; c < t.size(); ++c)
            seguros_->setItem(l, c, new QTableWidgetItem(t[c]));
    }
    carregando_ = false;
}

void TfrmCadCTe::carregarReboques()
{
    reboques_->setRowCount(0);
    auto *placa = qobject_cast<QComboBox *>(campos_.value(QStringLiteral("FK_VEICULO")));
    const QString p = placa->currentData().toString();
    if (p.isEmpty())
        return;
    db::Query q(d_.Conexao);
    q.exec(QStringLiteral("select PLACA from veiculos_reboque where placa_cavalo = :placa order by codigo"), {{QStringLiteral("placa"), p}});
    while (q.next()) {
        const int l = reboques_->rowCount();
        reboques_->insertRow(l);
        reboques_->setItem(l, 0, new QTableWidgetItem(q.field(0).asString().trimmed()));
    }
    q.close();
    d_.Conexao.commit();
}

void TfrmCadCTe::itemEditado(int linha, int coluna)
{
    if (carregando_)
        return;
    try {
        db::DataSet &i = ed_->Itens;
        i.irPara(linha);
        if (!i.emEdicao())
            i.editar();
        const QString t = Itens->item(linha, coluna)->text();
        switch (coluna) {
        case 0: i.definir(QStringLiteral("NUMERO"), t.trimmed().toInt()); break;
        case 1: i.definir(QStringLiteral("DESCRICAO"), t.trimmed().left(100)); break;
        case 2: i.definir(QStringLiteral("CHAVE"), t.trimmed().left(44)); break;
        case 3: i.definir(QStringLiteral("PRECO"), QVariant::fromValue(lerDecimal(t))); break;
        case 4: i.definir(QStringLiteral("QTD"), QVariant::fromValue(lerDecimal(t))); break;
        default: break;
        }
        if (coluna == 3 || coluna == 4)
            ed_->RecalcularItem();
        ed_->GravarItem();
        ed_->TransmitirLiberado = false;
        ed_->GravarLiberado = true;
        const int atual = linha;
        ed_->RecarregarFilhos();
        carregarItens();
        Itens->setCurrentCell(atual, coluna);
        AjustarTela();
    } catch (const std::exception &e) {
        falha(e);
    }
}

void TfrmCadCTe::seguroEditado(int linha, int coluna)
{
    if (carregando_)
        return;
    try {
        db::DataSet &s = ed_->Seguros;
        s.irPara(linha);
        if (!s.emEdicao())
            s.editar();
        const QString t = seguros_->item(linha, coluna)->text().trimmed();
        const char *const cols[] = {"RESPONSAVEL", "NOME", "VALOR_SEGURADO", "APOLICE", "AVERBACAO"};
        if (coluna == 0)
            s.definir(QStringLiteral("RESPONSAVEL"), t.startsWith(u'T', Qt::CaseInsensitive) ? QStringLiteral("Tomador de Serviço") : QStringLiteral("Emitente do CT-e"));
        else if (coluna == 2)
            s.definir(QStringLiteral("VALOR_SEGURADO"), QVariant::fromValue(lerDecimal(t)));
        else
            s.definir(QLatin1String(cols[coluna]), t.left(100));
        ed_->GravarSeguro();
        ed_->RecarregarFilhos();
        carregarSeguros();
    } catch (const std::exception &e) {
        falha(e);
    }
}

void TfrmCadCTe::AjustarTela()
{
    const cte::TEstadoTelaCTe e = ed_->AjustarTela();
    bGravar->setEnabled(e.gravar);
    bTransmitir->setEnabled(e.transmitir);
    bImportar->setEnabled(e.importar);
    bImprimir->setEnabled(e.imprimir);
    cabecalho_->setEnabled(e.editavel);
    totais_->setEnabled(e.editavel);
    Itens->setEditTriggers(e.editavel ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed
                                      : QAbstractItemView::NoEditTriggers);
    for (int i = 1; i < abas_->count(); ++i)
        abas_->widget(i)->setEnabled(e.editavel);
    if (auto *b = findChild<QPushButton *>(QStringLiteral("btnIncluirItem")))
        b->setEnabled(e.editavel);
}

void TfrmCadCTe::CalcularICMS()
{
    if (ed_->Situacao() != u"A")
        return;
    lerTela();
    ed_->CalcularICMS();
    qobject_cast<QLineEdit *>(campos_.value(QStringLiteral("VALOR_ICMS")))->setText(textoDecimal(ed_->Cte.valor(QStringLiteral("VALOR_ICMS")), 2));
}

void TfrmCadCTe::falha(const std::exception &e)
{
    TLog::Erro(QStringLiteral("Fiscal"), QStringLiteral("Emissão de CTe"), QString::fromUtf8(e.what()));
    TDialogo::Erro(QStringLiteral("Falha"), QString::fromUtf8(e.what()));
}

bool TfrmCadCTe::Gravar()
{
    if (!bGravar->isEnabled())
        return false;
    try {
        lerTela();
        const bool ok = ed_->Gravar();
        carregarTela();
        return ok;
    } catch (const std::exception &e) {
        falha(e);
        return false;
    }
}

void TfrmCadCTe::Transmitir()
{
    if (!bTransmitir->isEnabled())
        return;
    try {
        lerTela();
        cte::TConexaoSefazCTe &cx = cte::ConexaoSefazCTe();
        if (!cx.Cliente || !cx.Assinador)
            throw std::runtime_error("Configure os parâmetros para emissão do CTe!");
        dfe::ClienteSefaz cliente = cx.Cliente();
        ed_->Transmitir(cliente, cx.Assinador());
    } catch (const std::exception &e) {
        falha(e);
        // A row already written comes back as stored; a new one keeps what was typed.
        if (!ed_->Novo()) {
            if (ed_->Cte.emEdicao())
                ed_->Cte.cancelar();
            ed_->Abrir(ed_->Codigo(), false);
        }
    }
    carregarTela();
}

void TfrmCadCTe::Imprimir()
{
    if (!bImprimir->isEnabled())
        return;
    bImprimir->setEnabled(false);
    try {
        dm_.ConfiguraCTe(cte::kModeloCTe);
        if (ed_->Situacao() == u"T") {
            const dfe::DadosDacte d = cte::DacteDoCTe(d_, dm_.Config(), ed_->Codigo());
            dfe::gravaDactePdf(d, pastaRelatoriosCTe(), dm_.Config().pastaPdf);
            dfe::relatorioDacte(d, pastaRelatoriosCTe()).visualizar(this, QStringLiteral("DACTE"));
        }
    } catch (const std::exception &e) {
        falha(e);
    }
    AjustarTela();
}

void TfrmCadCTe::Importar()
{
    if (!bImportar->isEnabled())
        return;
    auto *cfop = qobject_cast<QComboBox *>(campos_.value(QStringLiteral("CFOP")));
    if (!ed_->PodeImportar(cfop->currentText())) {
        cfop->setFocus();
        return;
    }
    try {
        lerTela();
        TfrmImportarCTe f(d_, *ed_, this);
        f.exec();
    } catch (const std::exception &e) {
        falha(e);
    }
    carregarListas();
    if (ed_->Cte.emEdicao() || ed_->Codigo() > 0)
        carregarTela();
}

void TfrmCadCTe::NovoItem()
{
    if (ed_->Situacao() != u"A")
        return;
    try {
        lerTela();
        ed_->NovoItem();
        ed_->GravarItem();
        ed_->RecarregarFilhos();
        carregarTela();
        Itens->setCurrentCell(Itens->rowCount() - 1, 0);
        Itens->setFocus();
    } catch (const std::exception &e) {
        falha(e);
    }
}

void TfrmCadCTe::ExcluirItem()
{
    const int l = Itens->currentRow();
    if (l < 0 || ed_->Situacao() != u"A")
        return;
    try {
        ed_->Itens.irPara(l);
        if (ed_->ExcluirItem()) {
            ed_->RecarregarFilhos();
            carregarItens();
            AjustarTela();
        }
    } catch (const std::exception &e) {
        falha(e);
    }
}

void TfrmCadCTe::Destinatarios()
{
    try {
        TfrmDestinatario f(d_, this);
        f.localiza();
        f.exec();
    } catch (const std::exception &e) {
        falha(e);
    }
    carregarListas();
}

void TfrmCadCTe::Remetentes()
{
    try {
        TfrmRemetente f(d_, this);
        f.localiza();
        f.exec();
    } catch (const std::exception &e) {
        falha(e);
    }
    carregarListas();
}

void TfrmCadCTe::Veiculos()
{
    try {
        TfrmVeiculos f(d_, this);
        f.localiza();
        f.Novo();
        f.exec();
    } catch (const std::exception &e) {
        falha(e);
    }
    carregarListas();
}

void TfrmCadCTe::Transportadoras()
{
    if (!bTransp->isEnabled())
        return;
    bTransp->setEnabled(false);
    // A new carrier on the data module's shared carrier query, as the NF-e editor opens it.
    try {
        nfe::PreparaNovaTransportadora(d_, *d_.qryTransp);
        TfrmCadTransp f(d_, this);
        f.exec();
    } catch (const std::exception &e) {
        falha(e);
    }
    if (d_.qryTransp->emEdicao())
        d_.qryTransp->cancelar();
    bTransp->setEnabled(true);
    carregarListas();
}

void TfrmCadCTe::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_F2: Gravar(); return;
    case Qt::Key_F3: Transmitir(); return;
    case Qt::Key_F4: Imprimir(); return;
    case Qt::Key_F5: Importar(); return;
    case Qt::Key_F6:
        if (bDestinat->isVisible())
            Destinatarios();
        return;
    case Qt::Key_F7: Transportadoras(); return;
    case Qt::Key_F8: Veiculos(); return;
    case Qt::Key_F9: Remetentes(); return;
    case Qt::Key_F12: reject(); return;
    case Qt::Key_Escape: return;
    case Qt::Key_Delete:
        if (Itens->hasFocus()) {
            ExcluirItem();
            return;
        }
        break;
    case Qt::Key_Insert:
        if (Itens->hasFocus()) {
            NovoItem();
            return;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!qobject_cast<QPlainTextEdit *>(focusWidget())) {
            focusNextChild();
            return;
        }
        break;
    default: break;
    }
    QDialog::keyPressEvent(e);
}

// ---------------------------------------------------------------- import

TfrmImportarCTe::TfrmImportarCTe(TDados &dados, cte::TEditorCTe &editor, QWidget *pai) : QDialog(pai), d_(dados), ed_(editor)
{
    setWindowTitle(QStringLiteral(" CTe - Importar"));
    auto *g = new QGridLayout(this);
    rotulo_ = new QLabel(QStringLiteral("Empresa"), this);
    g->addWidget(rotulo_, 0, 0);
    empresa = new QComboBox(this);
    preencher(empresa, d_.Conexao, QStringLiteral("SELECT CODIGO, RAZAO FROM EMPRESA ORDER BY RAZAO"), false);
    escolher(empresa, QString::number(d_.idEmpresa));
    g->addWidget(empresa, 1, 0, 1, 2);
    caminho = new QLineEdit(this);
    g->addWidget(caminho, 1, 0);
    procurar_ = new QPushButton(QStringLiteral("..."), this);
    g->addWidget(procurar_, 1, 1);
    connect(procurar_, &QPushButton::clicked, this, [this] {
        const QString f = QFileDialog::getOpenFileName(this, QStringLiteral("XML da NF-e"), QString(), QStringLiteral("XML (*.xml)"));
        if (!f.isEmpty())
            caminho->setText(f);
    });
    g->addWidget(new QLabel(QStringLiteral("Número"), this), 2, 0);
    numero = new QLineEdit(this);
    numero->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), numero));
    g->addWidget(numero, 3, 0);
    lerXml = new QCheckBox(QStringLiteral("Ler XML"), this);
    g->addWidget(lerXml, 3, 1);
    connect(lerXml, &QCheckBox::toggled, this, [this] { AjustarModo(); });
    auto *b = new QHBoxLayout;
    auto *imp = new QPushButton(QStringLiteral("F2 Importar"), this);
    auto *sair = new QPushButton(QStringLiteral("Esc Sair"), this);
    imp->setAutoDefault(false);
    b->addWidget(imp);
    b->addWidget(sair);
    g->addLayout(b, 4, 0, 1, 2);
    connect(imp, &QPushButton::clicked, this, [this] { Importar(); });
    connect(new QShortcut(QKeySequence(Qt::Key_F2), this), &QShortcut::activated, this, [this] { Importar(); });
    connect(sair, &QPushButton::clicked, this, &QDialog::reject);
    AjustarModo();
    numero->setFocus();
}

void TfrmImportarCTe::AjustarModo()
{
    const bool xml = lerXml->isChecked();
    caminho->setVisible(xml);
    procurar_->setVisible(xml);
    empresa->setVisible(!xml);
    numero->setEnabled(!xml);
    rotulo_->setText(xml ? QStringLiteral("Caminho") : QStringLiteral("Empresa"));
}

void TfrmImportarCTe::ImportarNota()
{
    cte::TImportarCTe imp(d_, ed_);
    imp.ImportarNota(empresa->currentData().toInt(), numero->text());
    numero->clear();
    numero->setFocus();
}

void TfrmImportarCTe::ImportarXml()
{
    cte::TImportarCTe imp(d_, ed_);
    imp.ImportarXml(caminho->text());
}

void TfrmImportarCTe::Importar()
{
    try {
        if (lerXml->isChecked())
            ImportarXml();
        else
            ImportarNota();
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Fiscal"), QStringLiteral("Importação de NF-e no CT-e"), QString::fromUtf8(e.what()));
        TDialogo::Erro(QStringLiteral("Falha"), QString::fromUtf8(e.what()));
    }
    accept();
}

void TfrmImportarCTe::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_F2) {
        Importar();
        return;
    }
    QDialog::keyPressEvent(e);
}
